#pragma once
// The ticket screen's counter payments and the change of a saved ticket's
// client: the advance-payment button (the typed ticket then goes to the
// payment form in prepayment mode), the payment on the client's balance,
// the history button, and "Cambia Fac" with its dialog TChangeInvFF, which
// moves a saved ticket to another client and fills the holders the save
// uses to take the ticket's old share out of the day row.
//
// The buttons sit on the action panel Panel9, which this controller makes
// and which shows while the invoice-number field has the focus.

#include <memory>
#include <string>

#include "app/main_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace counter {

// A cursor of the window's own on `table` (owned by the window), so that
// looking something up never moves the tables the window shows.
kdb::TKDBTable& WindowTable(app::TPosF& pos, const std::string& name, const std::string& table);

// Fills the holders of the ticket on the main window (wwTBLInv and its
// lines) with its share of the day row: invtotH, TotaliHolder,
// totali2Holder, invupchtH, invdownchtH, invcuptH. Lines of menus 9 and 10
// (tailoring) count in neither up- nor down-charges, as the day row counts
// them; menus 11 and 12 count only as coupons.
void FillChangeHolders(app::TPosF& pos);

// Whether the signed-in operator may move a ticket to another client: a
// signed-in operator of rank 1 or more, rank 4 or more unless position 2 of
// Inv_Text6 holds "."; with flag 8 of Inv_Text9 always rank 4 or more.
bool MayChangeTicketClient(const app::TPosF& pos, const std::string& invText6, const std::string& invText9);

class TChangeInvFF : public ui::Form {
 public:
  explicit TChangeInvFF(app::TPosF& pos);
  void FormShow(ui::Component* Sender);
  void wwDBEdit1Exit(ui::Component* Sender);
  void Edit2KeyPress(ui::Component* Sender, char32_t& Key);
  void Edit2Exit(ui::Component* Sender);
  // "# Cliente": the client picked by last name in the look-up.
  void Button1Click(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);

  // The client chosen, once Edit2 located it.
  bool ClientChosen = false;
  std::int64_t NewNum = 0;  // a client number: ten digits with the area code
  int NewNum2 = 0;

  ui::Label Label1{this, "Label1", "# Factura"};
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "OK"};
  ui::Label Label3{this, "Label3", "# Cliente"};
  ui::Edit Edit2{this, "Edit2"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Edit Edit3{this, "Edit3"};
  ui::Button Button1{this, "Button1", "# Cliente"};
  ui::Label Label2{this, "Label2"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "OK"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "Close"};

 private:
  bool LocateClient();
  app::TPosF& pos_;
};

class TCounterPayments : public app::TPosFController {
 public:
  explicit TCounterPayments(app::TPosF& pos);
  void SBPagoAdClick(ui::Component* Sender);
  void SBPagoBClick(ui::Component* Sender);
  void SBCambiaFClick(ui::Component* Sender);
  void SBVerHisClick(ui::Component* Sender);

  ui::Panel& Panel9;
  ui::SpeedButton& SBPagoAd;
  ui::SpeedButton& SpeedButton36;  // "X": closes the panel
  ui::SpeedButton& SBCambiaF;
  ui::SpeedButton& SBReinstala;
  ui::SpeedButton& SBPagoB;
  std::unique_ptr<TChangeInvFF> ChangeInvFF;

  // Binds a controller to every main window made from now on; after
  // TPickup::Install(), whose field handlers the panel's follow.
  static void Install();

 private:
  std::string SystemText(const char* field);
  app::TPosF& pos_;
};

}  // namespace counter
