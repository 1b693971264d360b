#pragma once
// Typed tags: the tag entry form TEnterTgF that the ticket's save shows for
// the tag layout "T". For each tag the operator types a colour, the piece
// digit and the tag number (tag 555 of 3 pieces is 3555); leaving the tag
// number takes the tag, adds it to the running list (handed to the main
// window's Label20) and starts the next one; leaving the piece digit empty
// ends the entry. The tags are handed back (TagRows) and written by the save
// with the ticket, in its transaction, in the shop's shared data folder.
//
// Opened from the tag list ("&ANADIR") the tags belong to no ticket in
// hand: the form asks for the ticket number ("# Fact") first, shows its
// client, and takes each tag for that ticket (its pieces from that ticket);
// an empty piece digit does not end the entry there, the Close button does.

#include <string>
#include <vector>

#include "app/main_window.h"
#include "garments/lots.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/touch_keys.h"

namespace garments {

class TEnterTgF : public ui::Form {
 public:
  explicit TEnterTgF(app::TPosF& pos, bool fromTagList = false);
  ~TEnterTgF() override;

  void FormShow(ui::Component* Sender);
  void wwDBEdit4Exit(ui::Component* Sender);
  void wwDBEdit2Exit(ui::Component* Sender);
  void wwDBEdit3Exit(ui::Component* Sender);

  // ---- handed back ----
  std::vector<TagRow> TagRows;

  ui::Label Label1{this, "Label1", "Color"};
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  ui::Label Label2{this, "Label2", "Tag  Pc"};
  ui::Edit wwDBEdit2{this, "wwDBEdit2"};
  ui::Label Label4{this, "Label4", "Tag #"};
  ui::Edit wwDBEdit3{this, "wwDBEdit3"};
  ui::Label Label6{this, "Label6", "# Fact"};
  ui::Edit wwDBEdit4{this, "wwDBEdit4"};
  ui::Label Label3{this, "Label3"};
  ui::Label Label5{this, "Label5"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};
  // The touch screen's keyboard: digits, letters, erase and Enter type into
  // the field that has the focus.
  ui::TouchKeys Keyboard{this, "Key", {"1234567890", "QWERTYUIOP", "ASDFGHJKL\b", "ZXCVBNM\r"}, 10, 196, 40, 36, 3};

 private:
  app::TPosF& pos_;
  const bool fromTagList_;
  // The ticket typed in "# Fact" and found among the open tickets (from the
  // tag list): its number and pieces; 0 while none.
  int ticket_ = 0, ticketPieces_ = 0;
};

}  // namespace garments
