#include "counter/pickup.h"

#include <cctype>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/operator_words.h"
#include "counter/counter_log.h"
#include "counter/counter_payments.h"
#include "counter/invoice_numbering.h"
#include "counter/save_totals.h"
#include "engine/dataset/kdb_query.h"
#include "platform/ui/dialogs.h"

namespace counter {

namespace {

// The refusals in the screen's language (the shop's Spanish words on a
// Spanish screen).
std::string TicketLockedText() {
  return app::InScreenLanguage("Factura esta siendo usada por otro terminal. Favor de trabajar en otra factura.",
                               "The ticket is in use at another workstation. Please work on another ticket.");
}
std::string ClientLockedEnterText() {
  return app::InScreenLanguage("Cliente esta siendo usado en otro terminal. Trabaje con otro cliente. Eninv",
                               "The client is in use at another workstation. Work with another client. Eninv");
}
std::string ClientLockedExitText() {
  return app::InScreenLanguage("Cliente es usado por otro terminal use otro cliente.006",
                               "The client is used by another workstation, use another client.006");
}
std::string SignInFirstText() {
  return app::InScreenLanguage("Entre su codigo de operador antes de cobrar.",
                               "Enter your operator code before taking a payment.");
}

std::string MoneyFooter(kdb::Currency c) {
  const std::int64_t cents = c.RoundToCents().Raw() / 100;
  const std::int64_t a = cents < 0 ? -cents : cents;
  std::string whole = std::to_string(a / 100);
  for (int i = int(whole.size()) - 3; i > 0; i -= 3) whole.insert(std::size_t(i), ",");
  char dec[8];
  std::snprintf(dec, sizeof dec, ".%02lld", static_cast<long long>(a % 100));
  return (cents < 0 ? "-$" : "$") + whole + dec;
}

int Number(const std::string& text) {
  if (text.empty() || text.size() > 9) return 0;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
  return std::stoi(text);
}

}  // namespace

OpenTicketSums SumOpenTickets(kdb::TKDBDatabase& db, const app::ClientKey& client) {
  kdb::TKDBQuery q(nullptr);
  q.SetSessionName(db.SessionName());
  q.SetDatabaseName(db.DatabaseName());
  q.SetSQL({"select sum(total+tax1+tax2-deposit)  calsbalance, sum(total) totptaxs, sum(deposit) as deposit",
            "from inv", "where ", "pat = :patv", "and ", "pat2 = :pat2v"});
  q.ParamByName("patv").SetAsLargeInt(client.Num);
  q.ParamByName("pat2v").SetAsInteger(client.Num2);
  q.Open();
  OpenTicketSums s;
  s.Balance = q.FieldByName("calsbalance").AsCurrency();
  s.Total = q.FieldByName("totptaxs").AsCurrency();
  s.Deposit = q.FieldByName("deposit").AsCurrency();
  q.Close();
  return s;
}

bool ValidPriceTableName(const std::string& name) {
  if (name.size() > 10) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

void AskPriceTable(app::TPosF& pos) {
  // Another price list changes what every line of the ticket costs: a
  // manager's decision, not a clerk's.
  if (pos.OperRank < kPriceTableRank) {
    ui::ShowMessage(PriceTableRankText());
    return;
  }
  const std::string table = ui::InputBox("Change Price", "Price Table", "");
  // The name becomes part of a table path: plain names only.
  if (ValidPriceTableName(table))
    pos.PriceTable = table;
  else
    ui::ShowMessage(app::InScreenLanguage("Tabla de precios no valida", "Not a valid price table"));
}

TAboutPickupF::TAboutPickupF(const std::string& className, const std::string& caption,
                             const std::vector<std::string>& lines)
    : ui::Form(className, className.substr(1)) {
  Caption = caption;
  SetBounds(200, 150, 620, 60 + 20 * int(lines.size()) + 50);
  std::string text;
  for (const std::string& l : lines) text += (text.empty() ? "" : "\r\n") + l;
  Label1.Caption = text;
  Label1.WordWrap = true;
  Label1.SetBounds(12, 12, 596, 20 * int(lines.size()) + 20);
  BitBtn1.SetBounds(520, 20 * int(lines.size()) + 50, 88, 30);
  BitBtn1.ModalResult = ui::mrOk;
}

TPickup::TPickup(app::TPosF& pos) : pos_(pos) {
  histByNum_ = &WindowTable(pos, "pickupHistByNum", "Hist");
  if (!pos.wwDBGrid3.ColumnByName("Deposit")) pos.wwDBGrid3.AddColumn("Deposit", "Deposito", 90).DisplayFormat = "#,##0.00";
  pos.wwDBEInvNum.CharCase = ui::CharCase::Upper;
  pos.wwDBEInvNum.OnEnter = [this](ui::Component* s) { wwDBEInvNumEnter(s); };
  pos.wwDBEInvNum.OnExit = [this](ui::Component* s) { wwDBEInvNumExit(s); };
  pos.wwDBEInvNum.OnKeyDown = [this](ui::Component* s, ui::KeyCode& k, ui::ShiftState sh) {
    wwDBEInvNumKeyDown(s, k, sh);
  };
  pos.EntreNumFactura1.OnClick = [this](ui::Component* s) { EntreNumFactura1Click(s); };
  pos.ConNumeroFactura1.OnClick = [this](ui::Component* s) { ConNumeroFactura1Click(s); };
  pos.SinNumeroFactura1.OnClick = [this](ui::Component* s) { SinNumeroFactura1Click(s); };
  // "Cargos Adicionales" of the tickets menu has no action of its own: the
  // up-charge pad is where charges are added.
  pos.CargosAdicionales1.OnClick = [](ui::Component*) {};
}

void TPickup::Install() {
  app::Forms().Register("TAboutPickupF", [](const app::FormContext&) {
    return std::make_unique<TAboutPickupF>(
        "TAboutPickupF", "Informacion de como cobrar",
        std::vector<std::string>{"Esto es solo una pantalla informativa. ",
                                 "Escriba el n\u00famero de la factura a cobrar en el espacio # Factura y luego ",
                                 "oprima ENTER, TAB o de un click sobre el bot\u00f3n  ENTER que se ",
                                 "encuentra en la pantalla."});
  });
  app::Forms().Register("TAboutPickup2F", [](const app::FormContext&) {
    return std::make_unique<TAboutPickupF>(
        "TAboutPickup2F", "Informacion de como Cobrar sin n\u00famero de factura",
        std::vector<std::string>{
            "Esto es solo una pantalla informativa", "Tecle o busque el n\u00famero del cliente a cobrarle. ",
            "Una vez aparezca el cliente en pantalla, el listado de facturas pendientes a ser recojidas le ",
            "aparecer\u00e1 en la pantalla. Solo tiene que dar un click sobre el listado y la computadora le ",
            "permitir\u00e1 escojer cual o cuales desea cobrar. Seleccione dando un click o marcandolas con ",
            "la barra espaciadora sobre el cuadro de check mark. A las seleccionadas podr\u00e1 aplicarle el ",
            "pago."});
  });
  app::TPosFBinders().push_back(
      [](app::TPosF& pos) -> std::unique_ptr<app::TPosFController> { return std::make_unique<TPickup>(pos); });
}

bool TPickup::Claim(kdb::TKDBTable& t, const std::string& message, bool retryOnce) {
  for (int attempt = 0;; ++attempt) {
    try {
      t.Edit();
      return true;
    } catch (const std::exception&) {
      // Held by another workstation (the engine's lock error): look again
      // once, as the row may have been let go meanwhile.
      if (retryOnce && attempt == 0) {
        Guarded([&] { t.Refresh(); });
        continue;
      }
      ui::ShowMessage(message);
      Guarded([&] { t.Cancel(); });
      return false;
    }
  }
}

bool TPickup::ClaimClient(const app::ClientKey& client, const std::string& message) {
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  app::OpenIfClosed(pat);
  pat.Cancel();
  pat.Refresh();
  // The client number is the telephone: ten digits, 64 bits. Cut to 32 bits
  // it finds no client, and the claim would pass without holding anyone.
  const bool found = client.Num2 != 0 ? app::LocateClient(pat, client)
                                      : pat.Locate("Num", kdb::TKDBVariant::Int64(client.Num), 0);
  if (!found) return true;
  return Claim(pat, message, false);
}

void TPickup::BlankTicket() {
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  app::OpenIfClosed(inv);
  inv.Cancel();
  inv.Append();
}

void TPickup::wwDBEInvNumEnter(ui::Component*) {
  // The ticket's number waits for the client being typed: the client's
  // claim below would drop the unstored row and all that was typed. The
  // client is finished (and stored or not, as the operator answers at its
  // end) or the ticket cancelled.
  if (NewClientBeingTyped(pos_)) {
    BackToNewClient(pos_);
    return;
  }
  pos_.fromCobro1.clear();
  pos_.SBMenu.Enabled = true;  // left disabled by the client's number
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  app::OpenIfClosed(inv);
  const app::ClientKey client = app::ClientKeyOf(inv, app::kTicketClientFields);
  Guarded([&] {
    Footers = SumOpenTickets(*inv.Database(), client);
    if (auto* c = pos_.wwDBGrid3.ColumnByName("Deposit")) c->FooterValue = MoneyFooter(Footers.Deposit);
    if (auto* c = pos_.wwDBGrid3.ColumnByName("Total")) c->FooterValue = MoneyFooter(Footers.Total);
    if (auto* c = pos_.wwDBGrid3.ColumnByName("Num")) c->FooterValue = MoneyFooter(Footers.Balance);
  });
  pos_.FastTicket2.clear();
  pos_.FastTicket3.clear();
  pos_.AreaCombo.Text = "";
  if (pos_.ChangeInv == "A") return;
  Guarded([&] { pos_.FillUpch.Click(); });
  pos_.FooterCalcFlag.clear();
  if (client.Num != 0 && !ClaimClient(client, ClientLockedEnterText())) {
    pos_.wwDBEOperator.SetFocus();
    return;
  }
  // The number keys work from this field, whether or not the menus the
  // last ticket's lines shut are open again yet.
  pos_.SBCreaNF6.Enabled = true;
  pos_.CreaOtro1.Enabled = true;
  pos_.CreaFact1.Enabled = true;
  pos_.fromwhereflag = "I";
  pos_.wwDBEInvNum.Color = ui::clYellow;
  // The ticket's operator is the one signed in (the field is bound to the
  // ticket, which the client's choice may have renewed); the number button
  // that follows moves on to the due date.
  if (pos_.wwDBEOperator.Text().empty()) pos_.wwDBEOperator.Text = pos_.OperatorHolder_;
  pos_.wwDbdatet.Enabled = true;
  if (pos_.justone == "1") {
    pos_.justone.clear();
    Guarded([&] { app::OpenIfClosed(*pos_.wwTblInvbyCL); });
    pos_.SelectNext();
  }
}

void TPickup::wwDBEInvNumExit(ui::Component*) {
  // Sent back to the client being typed (above): nothing to look up.
  if (NewClientBeingTyped(pos_)) return;
  ui::Control* target = pos_.FocusTarget();
  pos_.wwDBEInvNum.Color = ui::clWindow;
  pos_.CreaOtro1.Enabled = true;
  pos_.SBCreaNF6.Enabled = false;
  pos_.CreaFact1.Enabled = false;
  Guarded([&] {
    app::OpenIfClosed(*pos_.wwTblInvbyCL);
    pos_.PrepaidQty = pos_.wwTblInvbyCL->RecordCount();
  });
  const std::string text = pos_.wwDBEInvNum.Text();
  if (!text.empty()) pos_.CcTrNum = text;
  pos_.FooterCalcFlag = "D";
  if (target == &pos_.wwDBGrid3 || target == &pos_.wwDBECliNum || target == &pos_.wwDBEOperator) return;
  if (text.empty()) {
    pos_.wwDBEInvNum.SetFocus();
    return;
  }
  const int n = Number(text);
  if (n <= 0) {
    // Told, never refused in silence: the operator sees why the field
    // keeps the focus.
    ui::ShowMessage(app::InScreenLanguage("Numero de factura no valido: " + text + ". Entre de 1 a 9 digitos, mayor que 0.",
                                          "Not a ticket number: " + text + ". Type 1 to 9 digits, above 0."));
    pos_.wwDBEInvNum.SetFocus();
    return;
  }
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  app::OpenIfClosed(inv);
  const std::string name = inv.FieldByName("PatName").AsString();
  const std::string route = !pos_.RouteDef.empty() ? pos_.RouteDef : inv.FieldByName("Route").AsString();
  const std::int64_t typedClient = inv.FieldByName("Pat").AsLargeInt();
  pos_.InvVar1 = std::to_string(n);
  pos_.TimerDateDTDropdw.Enabled = false;
  inv.Cancel();
  // An unknown number never puts another ticket in edit.
  if (inv.Locate("Num", kdb::TKDBVariant::Integer(n), 0)) {
    if (!Claim(inv, TicketLockedText(), true)) {
      // Off the other workstation's ticket, so that coming back into the
      // field does not reach for its client.
      BlankTicket();
      pos_.wwDBEInvNum.SetFocus();
      return;
    }
    Collect(n);
    return;
  }

  // Not open: delivered, or a new ticket of a pre-printed book.
  app::OpenIfClosed(*histByNum_);
  histByNum_->Refresh();
  if (histByNum_->Locate("Num", kdb::TKDBVariant::Integer(n), 0)) {
    BlankTicket();
    app::OpenIfClosed(*pos_.wwTblHist);
    pos_.wwTblHist->Locate("Num", kdb::TKDBVariant::Integer(n), 0);
    app::ShowForm("THistInvF", "Historial de Facturas", app::FormContext{&pos_, {{"Num", std::to_string(n)}}});
    pos_.wwDBEOperator.SetFocus();
    return;
  }
  // A number another counter holds for a ticket not saved yet is not
  // started again here: the two tickets' lines would mix. Lines a dead
  // counter left on it are not taken into the new ticket.
  if (TInvoiceNumbering* numbering = NumberingOf(pos_); numbering && !numbering->HoldForNewTicket(n)) {
    BlankTicket();
    pos_.wwDBEOperator.Text = pos_.OperatorHolder_;
    ui::ShowMessage(TicketLockedText());
    pos_.wwDBEInvNum.SetFocus();
    return;
  }
  BlankTicket();
  // The operator field is bound to the ticket, and a blank ticket empties
  // it: the new number's ticket shows the operator signed in, never what
  // the field showed of another ticket's row.
  pos_.wwDBEOperator.Text = pos_.OperatorHolder_;
  inv.FieldByName("Num").SetAsInteger(n);
  if (typedClient != 0) {
    inv.FieldByName("Pat").SetAsLargeInt(typedClient);
    if (pos_.ChangeInv != "A") {
      inv.FieldByName("PatName").SetAsString(name);
      inv.FieldByName("Route").SetAsString(route);
      if (text == "99") {
        pos_.SpeedButton24.Click();
        pos_.Button2.Click();
      }
    } else if (inv.FieldByName("Conv").AsString() != "FAST") {
      inv.FieldByName("PatName").SetAsString(pos_.INVPATHOLDER);
    }
  } else {
    pos_.wwDBECliNum.SetFocus();
  }
}

void TPickup::Collect(int n) {
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  const bool fast = inv.FieldByName("Conv").AsString() == "FAST";
  if (fast) {
    pos_.FastTicket3 = "a";
    pos_.ChangeInv = "A";
    pos_.timeholder1 = inv.FieldByName("Timeout").AsDateTime();
    pos_.ddateholder1 = inv.FieldByName("Ddate").AsDateTime();
    // The save takes the ticket's old share out of the day row: the
    // holders must be this ticket's, not a previous change's.
    FillChangeHolders(pos_);
  }
  const app::ClientKey client = app::ClientKeyOf(inv, app::kTicketClientFields);
  if (!ClaimClient(client, ClientLockedExitText())) {
    // The ticket is let go before the operator field prepares the next one
    // (the other way round, the cancel would drop the new blank ticket and
    // leave the operator field on this ticket's row).
    inv.Cancel();
    pos_.wwDBEOperator.SetFocus();
    return;
  }
  if (pos_.ChangeInv == "A") {
    inv.FieldByName("TotalHL").SetAsCurrency(inv.FieldByName("Total").AsCurrency());
    if (!fast) inv.FieldByName("PatName").SetAsString(pos_.INVPATHOLDER);
    return;
  }
  // Money is taken only in a signed-in operator's name.
  if (pos_.OperatorHolder().empty()) {
    inv.Cancel();
    Guarded([&] { pos_.wwTBLPat->Cancel(); });
    ui::ShowMessage(SignInFirstText());
    pos_.wwDBEOperator.SetFocus();
    return;
  }
  pos_.InvVar1 = std::to_string(n);
  const double due = inv.FieldByName("Ddate").AsDateTime();
  const int result = app::ShowForm("Tcobro1F", "Cobro", app::FormContext{&pos_, {}});
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  if (pos_.VoidF == "V" || result == ui::mrYes || result == ui::mrOk) {
    RecountPending({due});
    // Voided or delivered: the posting removed the ticket with its lines;
    // a prepayment wrote the deposit and the history copy. Either way the
    // claims are let go and a blank ticket waits for the next client.
    Guarded([&] { pat.Cancel(); });
    inv.Cancel();
    inv.Refresh();
    inv.FlushBuffers();
    Guarded([&] { pos_.wwTblInvbyCL->Refresh(); });
    Guarded([&] { pos_.wwTblInvL->FlushBuffers(); });
    BlankTicket();
    pos_.wwDBEOperator.SetFocus();
    return;
  }
  // Cancelled (or no payment form): the ticket and client are let go, the
  // client stays located, the fields are empty for the next number.
  pos_.wwDbdatet.Enabled = false;
  inv.Cancel();
  Guarded([&] { pat.Cancel(); });
  BlankTicket();
  if (pos_.changeAfterPayment) {
    // "Cambia Factura" on the payment form: the ticket goes to another client.
    pos_.changeAfterPayment = false;
    pos_.wwDBEInvNum.Text = std::to_string(n);
    pos_.Cambia1.Click();
    if (pos_.ChangeInv != "A") pos_.wwDBEOperator.SetFocus();
    return;
  }
  pos_.wwDBEInvNum.SetFocus();
}

void TPickup::wwDBEInvNumKeyDown(ui::Component*, ui::KeyCode& Key, ui::ShiftState Shift) {
  // Ctrl pressed on its own asks for the price table; Ctrl with a letter
  // is the field's own editing (select all, copy, paste), never a box.
  if (Shift == ui::ssCtrl && Key == ui::vk::Control) {
    AskPriceTable(pos_);
    return;
  }
  if (Shift & ui::ssCtrl) return;
  if (Key == ui::vk::End) {
    pos_.OperRank = 0;
    pos_.OperatorHolder_.clear();
    pos_.wwDBEOperator.Text = "";
    pos_.wwDBEOperator.SetFocus();
    Key = 0;
    return;
  }
  if (Key == ui::vk::Down && pos_.wwDBGrid3.Visible()) {
    if (!pos_.wwDBEInvNum.Text().empty()) {
      BlankTicket();
      pos_.wwDBEInvNum.Text = "";
    }
    // The tickets chosen may be delivered: the due dates of the client's
    // open tickets are counted again afterwards.
    std::vector<double> dues;
    Guarded([&] {
      kdb::TKDBTable& open = *pos_.wwTblInvbyCL;
      app::OpenIfClosed(open);
      for (open.First(); !open.Eof(); open.Next()) dues.push_back(open.FieldByName("Ddate").AsDateTime());
    });
    app::ShowForm("TChooseF", "Escoje Facturas", app::FormContext{&pos_, {}});
    RecountPending(dues);
  }
}

void TPickup::RecountPending(const std::vector<double>& dues) {
  // The pending pieces count the open tickets only: a delivered (or voided)
  // ticket's pieces leave its due date at once, not at the next rebuild.
  // The delivery is already stored; a count that fails here is logged and
  // mended by the next rebuild.
  try {
    RecountPromisedDays(*pos_.dmCountpc, *pos_.wwKDBQuery1, dues, app::TodayNumber());
  } catch (const std::exception& e) {
    LogCounterError(std::string("pending pieces after a delivery: ") + e.what());
  }
  Guarded([&] { pos_.ShowPromisedPieces(); });
}

void TPickup::EntreNumFactura1Click(ui::Component*) { pos_.wwDBEInvNum.FocusIfCan(); }

void TPickup::ConNumeroFactura1Click(ui::Component*) {
  if (pos_.OperRank < 3) return;
  app::ShowForm("TAboutPickupF", "Recoger con numero", app::FormContext{&pos_, {}});
  pos_.wwDBEInvNum.FocusIfCan();
}

void TPickup::SinNumeroFactura1Click(ui::Component*) {
  // (The plain visual style the old screens switched to here has no
  // counterpart: the program has one style.)
  if (pos_.OperRank < 3) return;
  app::ShowForm("TAboutPickup2F", "Recoger sin numero", app::FormContext{&pos_, {}});
  pos_.wwDBECliNum.FocusIfCan();
}

}  // namespace counter
