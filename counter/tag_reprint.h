#pragma once
// The counter's "&Tags" button: the tags of a ticket printed again. With
// the lot or typed-tag methods it opens the tag list; with no ticket number
// typed it shows the notice (whose "Corta tags" feeds and cuts a blank tag
// on the raw tag printer); otherwise it asks how many tags ("Cuantos
// Tags?") and prints that many by the shop's tag method: the raw tags of
// method "C", the tag layouts of "F", "B" and "J", the tag list of "A",
// "R" and "5". Beside it, "Reimprime Ultima factura" reprints the last
// ticket made.

#include <string>

#include "app/main_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"
#include "platform/ui/touch_keys.h"

namespace counter {

// "Cuantos Tags?": one to three digits, OK or Close, typed or touched.
class TReprintTF : public ui::Form {
 public:
  TReprintTF();
  ui::Label Label1{this, "Label1", "Numero de tags a imprimir:"};
  ui::Label Label2{this, "Label2", "Debe entrar el numero de factura primero"};
  ui::Edit Edit1{this, "Edit1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "OK"};
  ui::BitBtn BitBtn3{this, "BitBtn3", "Close"};
  // For a counter without a keyboard: digits, erase and Enter into the count.
  ui::TouchKeys Keypad{this, "Key", {"789", "456", "123", "0\b\r"}, 70, 120, 50, 44, 3};
};

// The notice shown when no ticket number was typed.
class TNoInvNDlgF : public ui::Form {
 public:
  TNoInvNDlgF();
  ui::Label Label1{this, "Label1", "Favor de entrar el Numero factura primero"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};
  ui::BitBtn BtnCorta{this, "BtnCorta", "Corta tags"};
};

class TTagReprint : public app::TPosFController {
 public:
  explicit TTagReprint(app::TPosF& pos);
  static void Install();
  void SBTagsClick(ui::Component* Sender);
  // Feeds and cuts a blank tag on the raw tag printer.
  void SpeedButton31Click(ui::Component* Sender);

  // "&Tags" and the reprint of the last ticket made ("Reimprime Ultima
  // factura"), in the window's ticket menu: its row of ticket buttons has
  // no room left.
  ui::MenuItem* SBTags = nullptr;
  ui::MenuItem* SBReprintLastInv = nullptr;
  void SBReprintLastInvClick(ui::Component* Sender);

 private:
  void PrintCount(int ticket, int count);
  app::TPosF& pos_;
  // The open tickets by number, apart from the window's cursor.
  kdb::TKDBTable* invByNum_ = nullptr;
};

}  // namespace counter
