#pragma once
// The garment tags a saved ticket prints, by the shop's tag method (the
// system row's TagSubrutine): tag layouts on the tag printer (F, B, A, 5,
// J) or raw tags in the printer's own bytes (R, C, J). Methods A and 5
// print from a list of tag rows, one per piece, built in the in-memory
// table TblinvH.

#include <optional>
#include <string>
#include <utility>

#include "app/main_window.h"
#include "counter/receipt_events.h"

namespace counter {

// The width and height in millimetres of a paper named as the printers
// name it ("Letter", "A4", ...); none for a name not known.
std::optional<std::pair<double, double>> PaperSizeMm(const std::string& name);

// Paper tags of a ticket of `toti` pieces: one per two pieces, rounded up.
int PaperTagCount(int toti);

class TTagPrinting : public app::TPosFController {
 public:
  explicit TTagPrinting(app::TPosF& pos);
  static void Install();

  // After the save's commit; saveResult 5 ("OK sin Tags") prints no tag.
  void PrintTags(int saveResult);
  // The raw tags of the ticket being printed (SavedTicketNumber).
  void SpeedButton15Click(ui::Component* Sender);
  // Pieces of the ticket whose items carry a permanent code (up-charge
  // menu above 10000): counted for this ticket's own lines.
  int PermanentPieces(int ticket);
  // The tag rows of methods A and 5 in TblinvH; returns their number.
  int BuildTagList(const std::string& method, int ticket, int toti, int permanent);
  // The tag rows the "&Tags" button prints: `count` tags of the ticket
  // and the closing rows of the method (A, R or 5).
  int BuildReprintTagList(const std::string& method, int ticket, int count);
  // One tag layout of the ticket on the tag printer (the tag list of
  // TblinvH as its rows when fromTagList); raises on a print failure.
  void PrintLayout(const char* name, int ticket, int copies, bool fromTagList);

 private:
  std::string Sys(const char* field);
  // The window's tag list, made once per run, emptied.
  kdb::TKDBTable& EmptyTagList();

  app::TPosF& pos_;
  bool listMade_ = false;
};

}  // namespace counter
