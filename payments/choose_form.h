#pragma once
// Choosing a client's tickets to collect, `TChooseF`: the client's open
// tickets, each marked "Pickup" (stored in the ticket's Post) and "Pay"
// (Tailor); the totals that follow from the marks; and "&Cobra  F10", which
// hands the choice to the main window: a single ticket goes back to the
// invoice-number field (the pick-up collects it), several go to the
// all-selected-tickets payment form.
//
// Shown, every ticket is marked for pickup and payment except the tickets
// taken in today, which carry no mark. Under option 27 ("r") an operator
// below rank 4 cannot hand out unpaid garments: a ticket without "Pay"
// loses "Pickup" whenever its row is posted, whatever marked it.
//
// The sums are taken over the client's tickets alone; the system row is
// never touched.
//
// Opened by class name on the main window; the client is the window's
// client row (or, without one, the ticket in hand's).

#include <string>

#include "app/main_window.h"
#include "app/shared.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"

namespace payments {

class TChooseF : public ui::Form {
 public:
  explicit TChooseF(app::TPosF& pos);
  ~TChooseF() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void MarcaTodaClick(ui::Component* Sender);
  void SB2checkClick(ui::Component* Sender);
  void CobraClick(ui::Component* Sender);
  void BitBtn1Click(ui::Component* Sender);
  void CheckBox2Click(ui::Component* Sender);
  // The conveyor slots shown, with a look-up row for the owner's audit per
  // ticket not taken in today (one for the current ticket when the grid
  // was pressed); once per showing, and only where the slots are hidden.
  void SpeedButton2Click(ui::Component* Sender);  // "&Ver # Conveyor"
  void SpeedButton1Click(ui::Component* Sender);  // "Imprime # Conveyor"
  void CalcTax1Click(ui::Component* Sender);      // "Calc Tax" (F3)
  void GridClick(ui::Component* Sender);

  // ---- public results ----
  kdb::Currency prepago, prepagoST, noprepago, noprepagoST, Totalpaidv;
  int totalselect = 0;
  std::string InvNumList;  // ", n1, n2" of the tickets marked "Pay"

  kdb::TKDBTable* wwTblinvbyP;  // the client's tickets
  kdb::TDataSource* DSSelect;

  ui::Label Label1{this, "Label1", "Click en NUMERO de factura para ver detalle "};
  ui::DBGrid wwDBGSelect{this, "wwDBGSelect"};
  // Hidden editors that make "Pickup" and "Pay" tick boxes in the grid.
  ui::DBCheckBox CBPost{this, "CBPost"};
  ui::DBCheckBox CBTailor{this, "CBTailor"};
  ui::Button Cobra{this, "Cobra", "&Cobra  F10"};
  ui::Button MarcaToda{this, "MarcaToda", "Marca Todas F9"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cancel"};
  ui::CheckBox CheckBox2{this, "CheckBox2", "Ajustar Prepago a 50%"};
  ui::Label Label12{this, "Label12", "Prepago"};
  ui::Label Label8{this, "Label8"};
  ui::Label Label9{this, "Label9"};
  ui::Label Label14{this, "Label14", "Recojida"};
  ui::Label Label10{this, "Label10"};
  ui::Label Label15{this, "Label15", "Total"};
  ui::Label Label11{this, "Label11"};
  ui::Label Label11st{this, "Label11st"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Imprime # Conveyor"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "&Ver # Conveyor"};
  ui::Label LabTax{this, "LabTax", "Tax Cobrar?"};
  ui::Edit EdTax{this, "EdTax"};
  ui::Label LabTaxTotal{this, "LabTaxTotal", "Total Cobrar?"};
  ui::Edit EdTaxTotal{this, "EdTaxTotal"};
  ui::MainMenu MainMenu1{this, "MainMenu1"};
  ui::MenuItem Menu1{&MainMenu1, "Menu1", "&Menu"};
  ui::MenuItem MarcaTodas1{&Menu1, "MarcaTodas1", "Marca Todas", "F8"};
  ui::MenuItem Cobra1{&Menu1, "Cobra1", "Cobra ", "F10"};
  ui::MenuItem Cancela1{&Menu1, "Cancela1", "Cancela", "F12"};
  ui::MenuItem CalcTax1{&Menu1, "CalcTax1", "Calc Tax", "F3"};
  kdb::Currency totalchrg;  // total less deposit of the tickets marked "Cobrar?", kept as they are ticked
  int chargeCount = 0;      // how many tickets are marked "Cobrar?"

 private:
  struct Sums {
    kdb::Currency tot, tx1, tx2;
    int count = 0;
  };
  Sums Sum(const std::string& condition);
  bool Today(kdb::TDataSet& t);
  bool LowRankRule();
  void MarkStep();
  void Totals();
  // Hands one ticket back to the invoice-number field.
  void HandBack(int num, bool post, bool tailor);

  app::TPosF& pos_;
  std::unique_ptr<kdb::TComponent> parts_;  // owns the list and its source
  app::ClientKey client_;
  bool encobro_ = false;  // the handover is running
  // The main window's operator box, bound to its ticket row, was set loose
  // at the showing (the ticket table moves under it while this form is
  // open): it shows the operator signed in until the closing binds it again.
  kdb::TDataSource* operatorBoxSource_ = nullptr;
  bool ticketWasNew_ = false;  // the counter's ticket was a blank one, not yet stored, at the showing
  bool alreadyv_ = false;  // the slots were revealed for every ticket in this showing
  bool Option(int position);  // the system row's option flag at `position`
  bool SlotsHidden();
  void Reveal(bool currentOnly);
};

}  // namespace payments
