#include "counter/counter_payments.h"

#include <algorithm>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/shared.h"
#include "app/trim.h"
#include "platform/ui/dialogs.h"
#include "counter/counter_log.h"

namespace counter {

namespace {

const char* kDepositWarning =
    "*******************Advertencia************************* \r\nEsta factura ha recibido pagos. Los cambios\r\n"
    "que haga no pueden alterar la informacion de\r\nde los impuestos. No se va a reconcer impuestos\r\n"
    "adicionales a esta factura. Recomendamos haga\r\nnueva factura para agregar cargos adicionales. ";

using app::Trim;

}  // namespace

kdb::TKDBTable& WindowTable(app::TPosF& pos, const std::string& name, const std::string& table) {
  auto* t = new kdb::TKDBTable(pos.parts_.get());
  t->SetName(name);
  t->SetSessionName("KDBSession1_1");
  t->SetDatabaseName("vovovovav");
  t->SetTableName(table);
  return *t;
}

void FillChangeHolders(app::TPosF& pos) {
  kdb::TKDBTable& inv = *pos.wwTBLInv;
  pos.invtotH = inv.FieldByName("Total").AsCurrency().ToDouble();
  pos.TotaliHolder = inv.FieldByName("Toti").AsInteger();
  pos.totali2Holder = inv.FieldByName("Toti2").AsInteger();
  kdb::Currency up, down, coupons;
  // A cursor of its own: the line grid stays where it is.
  static int made = 0;
  kdb::TKDBTable& lines = WindowTable(pos, "changeLines" + std::to_string(++made), "InvL.dat");
  lines.SetIndexFieldNames("Num");
  app::OpenIfClosed(lines);
  const int num = inv.FieldByName("Num").AsInteger();
  lines.SetRange({kdb::TKDBVariant::Integer(num)}, {kdb::TKDBVariant::Integer(num)});
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const int menu = lines.FieldByName("MenuNum").AsInteger();
    const std::int64_t count = lines.FieldByName("Numi").AsInteger();
    const kdb::Currency chrg = lines.FieldByName("Chrg").AsCurrency();
    const kdb::Currency base = lines.FieldByName("ExtLUpch").AsCurrency();
    if (menu == 11 || menu == 12) {
      coupons += chrg * count;
    } else if (menu != 9 && menu != 10 && base != kdb::Currency()) {
      if (chrg > base) up += (chrg - base) * count;
      else if (chrg < base) down += (base - chrg) * count;
    }
  }
  pos.invupchtH = up.ToDouble();
  pos.invdownchtH = down.ToDouble();
  pos.invcuptH = coupons.ToDouble();
}

bool MayChangeTicketClient(const app::TPosF& pos, const std::string& invText6, const std::string& invText9) {
  // Nobody signed in moves a ticket; the rank is the signed-in operator's,
  // never a label's text.
  if (pos.OperatorHolder_.empty() || pos.OperRank < 1) return false;
  const bool lowRanksAllowed = invText6.size() >= 2 && invText6[1] == '.';
  if (!lowRanksAllowed && pos.OperRank < 4) return false;
  if (app::FlagOn(invText9, 8) && pos.OperRank < 4) return false;
  return true;
}

// ---- the dialog ----

TChangeInvFF::TChangeInvFF(app::TPosF& pos) : ui::Form("TChangeInvFF", "ChangeInvFF"), pos_(pos) {
  Caption = "ChangeInvFF";
  SetBounds(260, 180, 460, 300);
  Label1.SetBounds(16, 16, 80, 20);
  wwDBEdit1.SetBounds(100, 12, 120, 28);
  wwDBEdit1.CharCase = ui::CharCase::Upper;
  wwDBEdit1.MaxLength = 6;
  SpeedButton1.SetBounds(230, 12, 50, 28);
  Label3.SetBounds(16, 56, 80, 20);
  Edit2.SetBounds(100, 52, 120, 28);
  Edit2.MaxLength = 10;  // a client number is the telephone with its area code
  Edit1.SetBounds(230, 52, 50, 28);
  Edit1.Enabled = false;
  Button1.SetBounds(290, 52, 90, 28);
  Button1.TabStop = false;
  Button1.OnClick = [this](ui::Component* s) { Button1Click(s); };
  Edit3.SetBounds(16, 92, 420, 28);
  Edit3.ReadOnly = true;
  Edit3.TabStop = false;
  Label2.SetBounds(16, 128, 420, 100);
  Label2.Caption = kDepositWarning;
  Label2.WordWrap = true;
  BitBtn1.SetBounds(100, 236, 100, 40);
  BitBtn1.ModalResult = ui::mrOk;
  BitBtn2.SetBounds(240, 236, 100, 40);
  BitBtn2.ModalResult = ui::mrCancel;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  wwDBEdit1.OnEnter = [this](ui::Component*) { SpeedButton1.Visible = true; };
  wwDBEdit1.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k == '\r') {
      k = 0;
      SelectNext();
    }
  };
  SpeedButton1.OnClick = [this](ui::Component*) { SelectNext(); };
  wwDBEdit1.OnExit = [this](ui::Component* s) { wwDBEdit1Exit(s); };
  Edit2.OnKeyPress = [this](ui::Component* s, char32_t& k) { Edit2KeyPress(s, k); };
  Edit2.OnExit = [this](ui::Component* s) { Edit2Exit(s); };
  Edit3.OnKeyPress = [](ui::Component*, char32_t& k) {
    if (k == '\r') k = 0;
  };
}

void TChangeInvFF::FormShow(ui::Component*) {
  Label2.Visible = false;
  Edit1.Text = "";
  Edit2.Text = "";
  Edit3.Text = "";
  ClientChosen = false;
  SpeedButton1.Visible = true;
  app::OpenIfClosed(*pos_.wwTblPatL);
  app::OpenIfClosed(*pos_.wwTBLPat);
  BitBtn1.Visible = false;
  SetActiveControl(&wwDBEdit1);
}

void TChangeInvFF::wwDBEdit1Exit(ui::Component*) {
  if (FocusTarget() == &BitBtn2) return;
  SpeedButton1.Visible = false;
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  app::OpenIfClosed(inv);
  inv.Cancel();
  inv.Refresh();
  const std::string text = wwDBEdit1.Text();
  int n = 0;
  try {
    n = text.empty() ? 0 : std::stoi(text);
  } catch (const std::exception&) {
  }
  if (n <= 0 || !inv.Locate("Num", kdb::TKDBVariant::Integer(n), 0)) {
    inv.Append();
    Label2.Visible = false;
    Edit3.Text = "Factura no existe en inventario";
    Edit2.Text = "";
    wwDBEdit1.SetFocus();
    return;
  }
  Label2.Visible = inv.FieldByName("Deposit").AsCurrency() > kdb::Currency();
  kdb::TKDBTable& hist = *pos_.wwTblHist;
  app::OpenIfClosed(hist);
  hist.Refresh();
  // A ticket moves to another client only with its history copy (written
  // by the save).
  if (hist.Locate("Num", kdb::TKDBVariant::Integer(n), 0)) {
    BitBtn1.Enabled = true;
    Edit3.Text = inv.FieldByName("PatName").AsString();
    Edit2.Text = inv.FieldByName("Pat").AsString();
    Edit1.Text = inv.FieldByName("Pat2").AsString();
    BitBtn1.Visible = true;
    Edit2.SetFocus();
  } else {
    hist.Cancel();
    Edit3.Text = " History Inf. Not found";
    wwDBEdit1.Text = "";
    wwDBEdit1.SetFocus();
  }
}

bool TChangeInvFF::LocateClient() {
  kdb::TKDBTable& patl = *pos_.wwTblPatL;
  app::OpenIfClosed(patl);
  std::int64_t num = 0;  // ten digits with the area code
  int num2 = 0;
  try {
    num = Edit2.Text().empty() ? 0 : std::stoll(Edit2.Text());
    num2 = Edit1.Text().empty() ? 0 : std::stoi(Edit1.Text());
  } catch (const std::exception&) {
    return false;
  }
  if (num == 0) return false;
  const bool found = num2 != 0 ? app::LocateClient(patl, {num, num2})
                               : patl.Locate("Num", kdb::TKDBVariant::Int64(num), 0);
  if (!found || patl.FieldByName("Num").AsLargeInt() != num || (num2 != 0 && patl.FieldByName("Num2").AsInteger() != num2))
    return false;
  Edit3.Text = Trim(patl.FieldByName("LastNames").AsString()) + ", " + patl.FieldByName("FirstName").AsString();
  NewNum = num;
  NewNum2 = patl.FieldByName("Num2").AsInteger();
  Edit1.Text = std::to_string(NewNum2);
  ClientChosen = true;
  BitBtn1.Visible = true;
  return true;
}

void TChangeInvFF::Edit2KeyPress(ui::Component*, char32_t& Key) {
  if (Key != '\r') return;
  Key = 0;
  if (!LocateClient()) Edit2.SetFocus();
}

void TChangeInvFF::Button1Click(ui::Component*) {
  if (app::ShowForm("TPatLookDlg", "Busca Cliente", app::FormContext{&pos_, {}}) != ui::mrOk) return;
  kdb::TKDBTable& patl = *pos_.wwTblPatL;
  if (!patl.Active() || patl.IsEmpty()) return;
  Edit2.Text = patl.FieldByName("Num").AsString();
  Edit1.Text = patl.FieldByName("Num2").AsString();
  if (!LocateClient()) Edit2.SetFocus();
}

void TChangeInvFF::Edit2Exit(ui::Component*) {
  ui::Control* t = FocusTarget();
  if (t == &wwDBEdit1 || t == &BitBtn2 || t == &Button1) return;
  if (!LocateClient()) Edit2.SetFocus();
}

void TChangeInvFF::FormClose(ui::Component*, ui::CloseAction&) {
  if (pos_.wwDBEInvNum.Text().empty()) pos_.wwDBEInvNum.Text = wwDBEdit1.Text();
  if (Edit2.Text().empty() || !ClientChosen) return;
  Guarded([&] { pos_.wwTBLPat->Locate("Num;Num2", {kdb::TKDBVariant::Int64(NewNum), kdb::TKDBVariant::Integer(NewNum2)}, 0); });
  pos_.INVPATHOLDER = Edit3.Text();
}

// ---- the controller ----

TCounterPayments::TCounterPayments(app::TPosF& pos)
    : Panel9(pos.Panel9),
      SBPagoAd(Panel9.Add<ui::SpeedButton>("SBPagoAd", "&Pago Adel ")),
      SpeedButton36(Panel9.Add<ui::SpeedButton>("SpeedButton36", "X")),
      SBCambiaF(Panel9.Add<ui::SpeedButton>("SBCambiaF", "Cambia Fac")),
      SBReinstala(Panel9.Add<ui::SpeedButton>("SBReinstala", "&Facturas ")),
      SBPagoB(Panel9.Add<ui::SpeedButton>("SBPagoB", "Pago Balance")),
      pos_(pos) {
  // Two rows of buttons, the route or store choice beside them and the
  // close box at the end; above the pads' pages, never over their tabs.
  Panel9.SetBounds(553, 84, 400, 70);
  SpeedButton36.SetBounds(376, 2, 22, 22);
  SpeedButton36.OnClick = [this](ui::Component*) { Panel9.Visible = false; };
  Panel9.Visible = false;
  SBPagoAd.SetBounds(2, 2, 118, 32);
  SBCambiaF.SetBounds(122, 2, 118, 32);
  SBReinstala.SetBounds(2, 36, 118, 32);
  SBPagoB.SetBounds(122, 36, 118, 32);
  SBPagoB.Visible = false;
  auto pagoAd = [this](ui::Component* s) { SBPagoAdClick(s); };
  auto cambia = [this](ui::Component* s) { SBCambiaFClick(s); };
  auto pagoB = [this](ui::Component* s) { SBPagoBClick(s); };
  SBPagoAd.OnClick = pagoAd;
  pos.PagoAdelantado1.OnClick = pagoAd;
  SBCambiaF.OnClick = cambia;
  pos.Cambia1.OnClick = cambia;
  SBPagoB.OnClick = pagoB;
  pos.PagoDeuda1.OnClick = pagoB;
  pos.PagoaBalance1.OnClick = pagoB;
  // The client's debt, shown in the bottom strip by the client's panel,
  // leads to the payment on the balance like the menu items.
  if (auto* debt = pos.Find<ui::Label>("DeudaScr2")) debt->OnClick = pagoB;
  SBReinstala.OnClick = [this](ui::Component* s) { SBVerHisClick(s); };
  // The action panel shows while the invoice-number field has the focus.
  auto enter = pos.wwDBEInvNum.OnEnter;
  pos.wwDBEInvNum.OnEnter = [this, enter](ui::Component* s) {
    if (enter) enter(s);
    if (pos_.ChangeInv != "A") {
      Panel9.Visible = true;
      Panel9.BringToFront();  // over whatever the window made after it
    }
  };
  auto exit = pos.wwDBEInvNum.OnExit;
  pos.wwDBEInvNum.OnExit = [this, exit](ui::Component* s) {
    Panel9.Visible = false;
    if (exit) exit(s);
  };
}

void TCounterPayments::Install() {
  app::TPosFBinders().push_back([](app::TPosF& pos) -> std::unique_ptr<app::TPosFController> {
    return std::make_unique<TCounterPayments>(pos);
  });
}

std::string TCounterPayments::SystemText(const char* field) {
  kdb::TKDBTable& sys = *pos_.wwTblSys;
  app::OpenIfClosed(sys);
  sys.First();
  return sys.Eof() ? std::string() : sys.FieldByName(field).AsString();
}

void TCounterPayments::SBPagoAdClick(ui::Component*) {
  // An advance payment starts between tickets, from the number field.
  // While a ticket is written its operator and number fields are shut (the
  // menus' unlock can come after a quick clerk reached the lines): nothing
  // starts, and no mark is left for the ticket's own payment form later.
  if (pos_.wwDBEInvNum.Text().empty()) {
    if (pos_.wwDBEOperator.Text().empty()) {
      pos_.wwDBEOperator.FocusIfCan();
    } else if (pos_.wwDBEInvNum.FocusIfCan()) {
      pos_.wwDBEInvNum.Color = ui::clSilver;
    }
    return;
  }
  // The payment starts as the number field is left: a closed field (a
  // ticket in hand) starts none.
  const bool inField = pos_.ActiveControl() == &pos_.wwDBEInvNum;
  if (!inField && !pos_.wwDBEInvNum.CanFocus()) return;
  pos_.wwDBEInvNum.Color = ui::clWindow;
  pos_.fromwhereflag = "SBPagoAd";
  if (!inField) pos_.wwDBEInvNum.SetFocus();
  pos_.SelectNext();
}

void TCounterPayments::SBPagoBClick(ui::Component*) {
  Guarded([&] {
    app::OpenIfClosed(*pos_.wwTBLPat);
    app::OpenIfClosed(*pos_.wwTblPatL);
  });
  if (pos_.OperRank > 0 && !pos_.OperatorHolder_.empty())
    app::ShowForm("TcobroBalf", "Pago a Balance", app::FormContext{&pos_, {}});
}

void TCounterPayments::SBVerHisClick(ui::Component*) {
  if (pos_.OperRank < 5 || pos_.OperatorHolder_.empty()) return;
  app::ShowForm("THistInvF", "Historial de Facturas", app::FormContext{&pos_, {}});
  pos_.wwDBEOperator.FocusIfCan();
}

void TCounterPayments::SBCambiaFClick(ui::Component*) {
  if (!MayChangeTicketClient(pos_, SystemText("Inv_Text6"), SystemText("Inv_Text9"))) return;
  if (!ChangeInvFF) ChangeInvFF = std::make_unique<TChangeInvFF>(pos_);
  const std::string typed = pos_.wwDBEInvNum.Text();
  if (!typed.empty()) ChangeInvFF->wwDBEdit1.Text = typed;
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  app::OpenIfClosed(inv);
  inv.Cancel();
  inv.Append();
  app::OpenIfClosed(*pos_.wwTblHist);
  if (pos_.OperRank == 1) return;
  const int result = ChangeInvFF->ShowModal();
  if (result != ui::mrOk || !ChangeInvFF->ClientChosen || inv.State() == kdb::dsInsert) {
    inv.Cancel();
    inv.Append();
    pos_.Button3.Enabled = true;
    pos_.wwDBEOperator.FocusIfCan();
    pos_.wwDbdatet.Color = ui::clWhite;
    return;
  }
  // The ticket on screen now belongs to the chosen client; the save takes
  // its old share out of the day row with the holders.
  inv.Edit();
  inv.FieldByName("Pat").SetAsLargeInt(ChangeInvFF->NewNum);
  inv.FieldByName("Pat2").SetAsInteger(ChangeInvFF->NewNum2);
  inv.FieldByName("PatName").SetAsString(pos_.INVPATHOLDER);
  pos_.ChangeInv = "A";
  FillChangeHolders(pos_);
  pos_.wwDBECliNum.Enabled = false;
  pos_.EntreNumFactura1.Enabled = false;
  pos_.wwDBEInvNum.Enabled = false;
  // The changed ticket goes on to its due day. The payment form it may
  // come from ("Cambia Factura") leaves its mark, which sends the due day
  // back to the operator as after a payment: the change just chosen would
  // be dropped there.
  pos_.fromCobro1.clear();
  pos_.wwDbdatet.Enabled = true;
  pos_.wwDbdatet.SetFocus();
}

}  // namespace counter
