#include "payments/cobro1_form.h"

#include "app/shifts.h"
#include "app/operator_words.h"

#include <cmath>
#include <cstdio>
#include <filesystem>


#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/print_failures.h"
#include "app/raw_printing.h"
#include "app/system_seams.h"
#include "app/drawer_report.h"
#include "app/drawer.h"
#include "payments/cobro_bal_shared.h"
#include "payments/end_of_day_reports.h"
#include "platform/devices/device_log.h"
#include "platform/ui/clipboard.h"
#include "platform/devices/spooler.h"
#include "platform/ui/dialogs.h"

namespace payments {

namespace {

using kdb::Currency;
const Currency kZero;
const Currency kCent = Currency::FromRaw(100);

const char* kPayMethods[] = {"Cash", "Debit", "American Express", "Master Card", "Visa", "Check", "%Card Present",
                             ";Card Present"};
const char* kNZPayMethods[] = {"Cash", "Eftpos", "Americn Express", "Master Card", "Visa", "Check"};

const char* kPayWarning =
    "Favor de entrar la cantidad a guardarse como pagada. \r\n"
    "Escoja el metodo de pago y luego la cantidad entregada para \r\n"
    "calcular el cambio a entregar.\r\n"
    "Si el cliente no pago porque es una transaccion a credito entre pago cero (0)";
const char* kTaxRefusal = "No Puede pagar menos que el total de Tax. Escoja Cancel para continuar sin pagar";
const char* kVoidRefusal = "Deposit >0 void prepayment first";
const char* kCashShort = "El efectivo entregado es menor que el pago. Entre la cantidad entregada.";

Currency Max0(Currency c) { return c < kZero ? kZero : c; }

// A refund ticket (negative total) owes the client money: its balance is
// that amount as a negative figure, the one its posting hands out at most,
// and the amount the paid cell starts at. 0 for a sale.
Currency RefundBalanceOf(const kdb::TKDBTable& inv) { return -RefundOwedOf(TicketMoneyOf(inv)); }

std::string PlainFloatText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

}  // namespace

std::string MoneyText(Currency c) {
  const std::int64_t cents = c.RoundToCents().Raw() / 100;
  const std::int64_t a = cents < 0 ? -cents : cents;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(a / 100),
                static_cast<long long>(a % 100));
  return buf;
}

Currency ParseMoney(const std::string& text) {
  // The one money rule: a cell's keys were refused by it already, so what
  // it refuses here is no amount (never "12,50" as 1,250.00).
  const app::TypedMoney m = app::ReadTypedMoney(text, app::kSignedMoney);
  return m.Ok ? m.Value : kZero;
}

bool TenderRefused(Currency handedOver) {
  // Cash handed over the counter is bills and coins in the clerk's hand. The
  // money cells and the day row's columns hold ten digits with two decimals
  // (99,999,999.99), and the day row adds every tender of the day into them:
  // an amount of 100,000.00 or more is no hand-over at a shop's counter but
  // a slip of the keys (a digit too many), which would show a change of the
  // same size and open the drawer for it. Below that limit a thousand
  // tenders of a day still fit the day's columns.
  const Currency most = Currency::FromInt(100000) - kCent;
  if (!(handedOver > most)) return false;
  ui::ShowMessage(app::InScreenLanguage(
      "La cantidad entregada (" + MoneyText(handedOver) + ") no es posible: el maximo es " + MoneyText(most) +
          ". Entre la cantidad entregada.",
      "The amount handed over (" + MoneyText(handedOver) + ") is not possible: at most " + MoneyText(most) +
          ". Enter the amount handed over."));
  return true;
}

QuickTenders QuickTendersFor(Currency v) {
  QuickTenders q;
  q.Exact = v;
  const std::int64_t whole = v.Raw() / Currency::kScale;
  const bool isWhole = v.Raw() % Currency::kScale == 0;
  const std::int64_t n = whole + 1;
  q.Whole = isWhole ? v : Currency::FromInt(n);
  std::int64_t five = n % 5 == 0 ? n + 1 : n;
  while (five % 5 != 0) ++five;
  q.Five = Currency::FromInt(five);
  std::int64_t ten = five + 5;
  if (ten % 10 != 0) ten += 5;
  q.Ten = Currency::FromInt(ten);
  return q;
}

Currency DueDateDiscount(double percent, Currency balance) {
  // percent x balance, as whole cents (the integer part), raised to a
  // multiple of 5 cents.
  std::int64_t cents = static_cast<std::int64_t>(percent * balance.ToDouble() + 1e-9);
  if (cents % 5 != 0) cents += 5 - cents % 5;
  return Currency::FromRaw(cents * 100);
}

Tcobro1F::Tcobro1F(app::TPosF& pos) : ui::Form("Tcobro1F", "cobro1F"), pos_(pos), card_(pos) {
  // The title says what the form is for; shops that hand out lots of tags
  // see the ticket's colour and lot there instead (at showing).
  Caption = app::InScreenLanguage("Cobro de factura", "Ticket payment");
  // A card is asked for at most the ticket's balance after the discount
  // (the larger of the discount settled and the one being typed), as the
  // paid cell's own check allows; a refund ticket owes nothing.
  card_.Owed = [this] {
    Currency discount = ParseMoney(ENDiscount.Text());
    if (Dollar2 > discount) discount = Dollar2;
    return Max0(InvMoney("Total") - InvMoney("Deposit") - discount + InvMoney("Tax1") + InvMoney("Tax2"));
  };
  card_.Refusal = [this](Currency paid) { return PostingRefusalOf(paid); };
  SetBounds(120, 40, 760, 640);
  struct Cell {
    ui::Label* label;
    ui::CustomEdit* edit;
    int left, top;
  } cells[] = {{&Label1, &ENTotal, 16, 16},    {&Label4, &Edit4, 16, 64},     {&Label5, &Edit2, 16, 112},
               {&Label6, &Edit1, 16, 160},     {&Label7, &Edit3, 16, 208},    {&Label9, &Edit6, 16, 256},
               {&Label10, &Edit5, 16, 304},    {&Label2, &ENDiscount, 220, 16}, {&Label3, &ENBalance, 220, 112},
               {&Label11, &ENpaid, 220, 160},  {&Label13, &wwDBEdit1, 220, 256}, {&Label14, &ENChangeDue, 220, 304}};
  // The boxes take what the labels leave: amounts of five figures and
  // their cents show whole at the boxes' large font.
  for (const Cell& c : cells) {
    c.label->SetBounds(c.left, c.top, 84, 18);
    c.edit->SetBounds(c.left + 84, c.top, 116, 30);
    c.edit->Font.Size = 14;
  }
  for (ui::Edit* e : {&ENTotal, &ENBalance, &ENDeposit, &ENChangeDue}) e->Enabled = false;
  for (ui::Edit* e : {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6, &wwDBEdit2}) e->ReadOnly = true;
  ENDeposit.SetBounds(304, 356, 116, 30);
  ENDeposit.Font.Size = 14;
  LabelDeposit.SetBounds(220, 356, 100, 18);
  LabelCode.SetBounds(220, 64, 100, 18);
  wwDBLookupCombo1.SetBounds(320, 64, 100, 30);
  wwDBLookupCombo1.Style = ui::ComboStyle::DropDownList;
  // The method's box takes the row up to the tender panel, its font the
  // size that shows "American Express" whole there.
  Label12.SetBounds(220, 208, 44, 18);
  wwDBCBPayM.SetBounds(266, 208, 170, 30);
  wwDBCBPayM.Style = ui::ComboStyle::DropDownList;
  wwDBCBPayM.Font.Size = 11;
  for (const char* m : kPayMethods) wwDBCBPayM.Items.Add(m);
  Panel1.SetBounds(440, 16, 300, 180);
  {
    int i = 0;
    for (ui::SpeedButton* b : {&SBEdit8, &SBEdit9, &SBEdit5, &SBEdit7}) {
      b->SetBounds(8 + (i % 2) * 144, 6 + (i / 2) * 38, 136, 34);
      b->Font.Size = 14;
      b->OnClick = [this](ui::Component* s) { QuickTenderClick(s); };
      ++i;
    }
    i = 0;
    const Currency coins[] = {Currency::FromRaw(100), Currency::FromRaw(500), Currency::FromRaw(1000),
                              Currency::FromRaw(2500)};
    for (ui::SpeedButton* b : {&SBone, &SBfive, &SBten, &SB25}) {
      b->SetBounds(8 + i * 72, 84, 66, 34);
      const Currency c = coins[i];
      b->OnClick = [this, c](ui::Component*) { CoinClick(c); };
      ++i;
    }
    // The pay-method pictures, in the order they stand on the panel.
    i = 0;
    const std::pair<ui::SpeedButton*, int> methods[] = {{&Image7, kCash},      {&Image8, kVisa},
                                                        {&Image9, kAmex},      {&Image11, kMasterCard},
                                                        {&Image12, kDebit},    {&Image10, kCheck}};
    for (const auto& [b, method] : methods) {
      b->SetBounds(4 + i * 49, 124, 46, 50);
      const int m = method;
      b->OnClick = [this, m](ui::Component*) { PayPictureClick(m); };
      ++i;
    }
    i = 0;
    const int bills[] = {1, 5, 10, 20, 50, 100};
    for (ui::SpeedButton* b : {&Bill1, &Bill5, &Bill10, &Bill20, &Bill50, &Bill100}) {
      b->SetBounds(440 + (i % 3) * 100, 210 + (i / 3) * 46, 94, 40);
      const int bill = bills[i];
      b->OnClick = [this, bill](ui::Component*) { BillClick(bill); };
      ++i;
    }
  }
  RadioGroup2.Items.Add("&No");
  RadioGroup2.Items.Add("&Si");
  RadioGroup2.SetBounds(16, 352, 180, 60);
  RGPayBal.Items.Add("Si");
  RGPayBal.Items.Add("No");
  RGPayBal.SetBounds(440, 356, 180, 60);
  RGPayBal.Visible = false;
  wwDBEdit2.SetBounds(440, 310, 120, 30);
  OtraFacst.SetBounds(16, 420, 380, 18);  // clear of SpeedButton11
  Label15.SetBounds(600, 310, 140, 18);
  BitBtn1.SetBounds(16, 460, 200, 60);
  BitBtnPrepago.SetBounds(16, 460, 200, 60);
  BitBtn4.SetBounds(230, 460, 180, 60);
  BitBtn4.Cancel = true;
  SBVoid.SetBounds(420, 460, 90, 60);
  SpeedButton5.SetBounds(520, 460, 110, 60);
  SBPrepPercent.SetBounds(640, 460, 100, 24);
  SpeedButton6.SetBounds(640, 486, 100, 34);  // two lines
  SpeedButton10.SetBounds(422, 16, 16, 30);
  BitBtn1.Font.Size = 8;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  ENDiscount.OnEnter = [this](ui::Component* s) { ENDiscountEnter(s); };
  ENDiscount.OnExit = [this](ui::Component* s) { ENDiscountExit(s); };
  ENpaid.OnEnter = [this](ui::Component* s) { ENpaidEnter(s); };
  ENpaid.OnExit = [this](ui::Component* s) { ENpaidExit(s); };
  wwDBCBPayM.OnEnter = [this](ui::Component* s) { wwDBCBPayMEnter(s); };
  wwDBCBPayM.OnSelect = [this](ui::Component* s) { wwDBCBPayMCloseUp(s); };
  wwDBCBPayM.OnExit = [this](ui::Component* s) { wwDBCBPayMExit(s); };
  wwDBEdit1.OnEnter = [this](ui::Component* s) { wwDBEdit1Enter(s); };
  wwDBEdit1.OnExit = [this](ui::Component* s) { wwDBEdit1Exit(s); };
  BitBtn1.OnEnter = [this](ui::Component* s) { BitBtn1Enter(s); };
  BitBtn1.OnExit = [this](ui::Component*) {
    BitBtn1.Font.Size = 8;
    BitBtn1.Font.Color = ui::clWindowText;
  };
  BitBtn1.OnClick = [this](ui::Component* s) { BitBtn1Click(s); };
  BitBtnPrepago.OnClick = [this](ui::Component* s) { BitBtnPrepagoClick(s); };
  BitBtn4.OnClick = [this](ui::Component* s) { BitBtn4Click(s); };
  SBVoid.OnClick = [this](ui::Component* s) { SBVoidClick(s); };
  SpeedButton5.OnClick = [this](ui::Component* s) { SpeedButton5Click(s); };
  SBPrepPercent.OnClick = [this](ui::Component* s) { SBPrepPercentClick(s); };
  SpeedButton10.OnClick = [this](ui::Component* s) { SpeedButton10Click(s); };
  SpeedButton6.OnClick = [this](ui::Component*) {
    pos_.changeAfterPayment = true;
    ModalResult = ui::mrCancel;
  };
  // Enter in the amount edits moves on; the key is swallowed. A card
  // reader's first character in the paid or handed-over cell starts the
  // card path (";" swallowed; "?" in the handed-over cell goes back to the
  // pay method).
  for (ui::Control* c : std::initializer_list<ui::Control*>{&ENDiscount, &ENpaid, &wwDBEdit1, &wwDBLookupCombo1})
    c->OnKeyPress = [this, c](ui::Component*, char32_t& k) {
      if (k == '\r') {
        k = 0;
        SelectNext();
      } else if ((k == '%' || k == ';') && (c == &ENpaid || c == &wwDBEdit1)) {
        k = 0;  // the reader's keys go to the card dialog
        SwipeStart(false);
      } else if (k == '?' && c == &wwDBEdit1) {
        k = 0;
        wwDBCBPayM.SetFocus();
      }
    };
  wwDBCBPayM.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k != '%' && k != ';') return;
    k = 0;
    SwipeStart(true);
  };
  // Wide enough for their captions in the form's font.
  SBShowCnv.SetBounds(564, 310, 80, 28);
  SpeedButton4.SetBounds(648, 310, 104, 28);
  SBToken.SetBounds(440, 420, 110, 28);
  // Three lines each, between the row of the pay buttons and the touch
  // keys: beside "Token Trj Cred" they would reach into "% calc".
  SpeedButton33.SetBounds(520, 524, 110, 46);
  SpeedButton7.SetBounds(640, 524, 100, 46);
  // A second copy of the program, started as the main window starts it.
  SpeedButton33.OnClick = [this](ui::Component*) { pos_.SpeedButton33.UserClick(); };
  SpeedButton7.OnClick = [](ui::Component*) {};
  SBShowCnv.OnClick = [this](ui::Component* s) { SBShowCnvClick(s); };
  SpeedButton4.OnClick = [this](ui::Component* s) { SpeedButton4Click(s); };
  SBToken.OnClick = [this](ui::Component* s) { SBTokenClick(s); };
  SpeedButton3.SetBounds(422, 160, 16, 30);
  SpeedButton3.Hint = "Copia el pago";
  SpeedButton3.OnClick = [this](ui::Component* s) { SpeedButton3Click(s); };
  SpeedButton11.SetBounds(400, 420, 16, 30);
  Image16.SetBounds(560, 356, 190, 60);
  Image16.Stretch = true;
  Image16.Visible = false;
  SpeedButton11.OnClick = [this](ui::Component*) { Image16.Visible = true; };
  if (ui::SpeedButton* back = Keyboard1.KeyOf('\b')) back->Caption = "<-";
  // The menu's keys: F10 to the visible posting button, F8 to the amount
  // paid, F9 to the amount handed over; F12 has no action.
  Cobro1.OnClick = [this](ui::Component*) {
    if (BitBtnPrepago.Visible()) BitBtnPrepago.SetFocus();
    else BitBtn1.SetFocus();
  };
  Pagado1.OnClick = [this](ui::Component*) { ENpaid.SetFocus(); };
  Menu = &MainMenu1;
  Entregado1.OnClick = [this](ui::Component*) { wwDBEdit1.SetFocus(); };
}

void Tcobro1F::SwipeStart(bool fromList) {
  Dollar1 = ParseMoney(ENpaid.Text());
  // Swiped into the list, Debit is chosen before the dialog; otherwise the
  // reader stands for a card present. A card swiped into this program is
  // read by the card dialog, whatever the dispatch of a chosen tender.
  if (fromList) wwDBCBPayM.ItemIndex = kDebit;
  const int method = fromList ? kDebit : kCardPresent1;
  const bool approved = card_.Charge(TicketDialogInput(pos_, Dollar1, method), Dollar1, method);
  const int option = card_.Last().CcOption;
  if (approved && CardStep::IsCard(option) && option < wwDBCBPayM.Items.Count()) {
    wwDBCBPayM.ItemIndex = option;
    card_.Rebook(option);
  }
  if (approved) {
    TakeAuthorisedAmount();
    RGPayBal.Visible = false;
    RGPayBal.ItemIndex = 1;
    if (BitBtnPrepago.Visible()) BitBtnPrepago.SetFocus();
    else BitBtn1.SetFocus();
  } else {
    ENpaid.SetFocus();
  }
}

void Tcobro1F::SBShowCnvClick(ui::Component*) {
  wwDBEdit2.Font.Color = ui::clBlack;
  // Each look at a hidden slot leaves its row for the owner's audit, also
  // when the payment is then posted.
  try {
    kdb::TKDBDatabase& db = Database();
    const int ws = pos_.VariablesF && !pos_.VariablesF->WSIDLab.empty() ? std::atoi(pos_.VariablesF->WSIDLab.c_str()) : 1;
    int shift = 0;
    app::Guarded([&] { shift = app::WorkstationShift(db, app::ShiftsPerWorkstation(pos_), ws); });
    auto look = OpenTable(db, "ConvVw");
    look->Append();
    look->FieldByName("Date").SetAsDateTime(app::TodayNumber() + app::NowTimeOfDay());
    look->FieldByName("Pat").SetAsLargeInt(Inv().FieldByName("Pat").AsLargeInt());
    look->FieldByName("Pat2").SetAsInteger(Inv().FieldByName("Pat2").AsInteger());
    look->FieldByName("Oper").SetAsString(pos_.OperatorHolder());
    look->FieldByName("Time").SetAsDateTime(app::NowTimeOfDay());
    look->FieldByName("Wsid").SetAsInteger(ws);
    look->FieldByName("Shift").SetAsInteger(shift);
    look->Post();
  } catch (const std::exception& e) {
    ui::ShowMessage("Proble with TConvVw call support: " + std::string(e.what()));
  }
  if (wwDBCBPayM.ItemIndex() == kCash) wwDBCBPayM.SetFocus();
}

void Tcobro1F::SpeedButton4Click(ui::Component*) {
  ListReport r;
  r.Name = "ConvLabel";
  r.Title = "Conveyor";
  r.Columns = {{"Factura", 40}, {"Conveyor", 60}};
  r.Rows = {{Inv().FieldByName("Num").AsString(), Inv().FieldByName("Conv").AsString()}};
  const std::string printer = pos_.VariablesF ? pos_.VariablesF->InvoicePrinter : std::string();
  try {
    PrintListReport(Database(), r, printer);
  } catch (const std::exception& e) {
    devices::LogDeviceError(std::string("conveyor label: ") + e.what());
    ui::ShowMessage(app::PrintFailureText("No se imprimio el numero de conveyor", "The conveyor label was not printed",
                                          pos_.InvVar1, printer, e));
  }
}

void Tcobro1F::SpeedButton3Click(ui::Component*) { ui::TheClipboard().SetText(ENpaid.Text()); }

void Tcobro1F::SBTokenClick(ui::Component*) {
  wwDBCBPayM.ItemIndex = kCardPresent1;
  SelectNext();
}

std::string Tcobro1F::SystemText(const char* field) {
  kdb::TKDBTable& sys = *pos_.wwTblSys;
  app::OpenIfClosed(sys);
  sys.First();
  return sys.Eof() ? std::string() : sys.FieldByName(field).AsString();
}

bool Tcobro1F::Flag(int position) { return app::FlagOn(SystemText("Inv_Text9"), position); }

kdb::TKDBDatabase& Tcobro1F::Database() {
  app::OpenIfClosed(Inv());
  return *Inv().Database();
}

void Tcobro1F::ShowCells() {
  ENDiscount.Text = MoneyText(Dollar2);
  // A sale's balance is what is still due, never below 0; a refund's is what
  // the shop owes the client, below 0 (the figure beside its negative total).
  ENBalance.Text = MoneyText(InvMoney("Total") < kZero ? RefundBalanceOf(Inv()) : Dollar3);
  ENDeposit.Text = MoneyText(Dollar4);
  ENpaid.Text = MoneyText(Dollar1);
  wwDBEdit1.Text = MoneyText(Dollar7);
  ENChangeDue.Text = MoneyText(Dollar5);
  receiptHanded = MoneyText(Dollar7);
  receiptChange = MoneyText(Dollar5);
}

void Tcobro1F::ApplyClientCredit() {
  // Money in the client's favour pays first.
  // The part of the credit taken as the discount is spent there: only the
  // rest pays (else the client's credit would pay twice).
  const Currency credit = -clientBalance - creditAsDiscount;
  if (credit > kZero) Dollar1 = Dollar1 < credit ? kZero : Dollar1 - credit;
}

void Tcobro1F::FormShow(ui::Component*) {
  // Money is taken only in a signed-in operator's name.
  if (pos_.OperatorHolder().empty()) {
    ModalResult = ui::mrCancel;
    return;
  }
  pos_.fromCobro1 = "C";
  Edit5.Text = "";
  // The one-dollar bill's picture of the shop's own currency, when it has one.
  {
    std::error_code ec;
    const std::string bill = "icons/bill1usa.bmp";
    if (std::filesystem::is_regular_file(bill, ec)) Bill1.Glyph = std::filesystem::absolute(bill, ec).string();
  }
  SBVoid.Visible = pos_.OperRank == 5;
  pos_.VoidF.clear();
  cobravar.clear();
  taxRefused_ = false;
  card_.Reset();
  tax1v = tax2v = kZero;
  // The pay methods (flag "n": the list of another country).
  if (app::FlagOn(SystemText("Inv_Text9"), 23) && wwDBCBPayM.Items[1].find("Eftpos") == std::string::npos) {
    wwDBCBPayM.Items.Clear();
    for (const char* m : kNZPayMethods) wwDBCBPayM.Items.Add(m);
  }
  const bool flag8 = Flag(8);
  ENDiscount.Enabled = pos_.OperRank > 3 || !flag8;
  ENpaid.ReadOnly = flag8 && pos_.OperRank <= 3;
  SBPrepPercent.Visible = false;
  firstTouchDiscount = firstTouchPaid = firstTouchHanded = true;
  Panel1.Visible = false;
  RadioGroup2.ItemIndex = Flag(7) ? 1 : 0;
  Label15.Caption = "";
  // The slot is hidden (flag 9) until "Ver # Conv"; the token button is for
  // clients whose card is kept by the gateway.
  SBShowCnv.Visible = Flag(9);
  // Hidden in the edit's own colour (white for the window colour, which a
  // font may draw as text colour).
  const ui::Color slotBack = wwDBEdit2.Color() == ui::clWindow ? ui::clWhite : wwDBEdit2.Color();
  wwDBEdit2.Font.Color = Flag(9) ? slotBack : ui::clBlack;
  wwDBLookupCombo1.Enabled = false;
  wwDBLookupCombo1.Items.Clear();
  app::Guarded([&] {
    auto disc = OpenTable(Database(), "Discount");
    for (disc->First(); !disc->Eof(); disc->Next())
      wwDBLookupCombo1.Items.Add(disc->FieldByName("Key").AsString() + " " + disc->FieldByName("Desc").AsString());
  });
  OtraFacst.Visible = pos_.wwTblInvbyCL->Active() && pos_.wwTblInvbyCL->RecordCount() >= 2;
  wwDBCBPayM.ItemIndex = 0;

  // The ticket.
  kdb::TKDBTable& inv = Inv();
  app::OpenIfClosed(inv);
  const int num = std::atoi(pos_.InvVar1.c_str());
  if (inv.FieldByName("Num").AsInteger() != num || inv.State() == kdb::dsInsert) {
    if (inv.State() == kdb::dsInsert) inv.Cancel();
    inv.Refresh();
    if (!inv.Locate("Num", kdb::TKDBVariant::Integer(num), 0)) {
      ui::ShowMessage("Factura no existe en inventario");
      ModalResult = ui::mrCancel;
      return;
    }
  }
  wwDBEdit2.Text = inv.FieldByName("Conv").AsString();
  Dollar2 = kZero;
  const Currency total = InvMoney("Total"), deposit = InvMoney("Deposit"), tax1 = InvMoney("Tax1"),
                 tax2 = InvMoney("Tax2");
  Edit1.Text = MoneyText(Currency::FromInt(inv.FieldByName("TotTailor").AsInteger()));
  Edit3.Text = MoneyText(total - Currency::FromInt(inv.FieldByName("TotTailor").AsInteger()));
  // A refund shows its subtotal as it is, below 0 like its total.
  Edit4.Text = MoneyText(total > deposit || total < kZero ? total - deposit : kZero);
  Edit6.Text = MoneyText(deposit);
  Edit2.Text = MoneyText(tax1 + tax2);
  ENTotal.Text = MoneyText(total - deposit + tax1 + tax2);
  Dollar4 = deposit;
  Dollar3 = Max0(total - deposit);
  Dollar1 = Dollar3;
  clientBalance = kZero;
  creditAsDiscount = kZero;
  SBToken.Visible = false;
  app::Guarded([&] {
    auto pat = OpenTable(Database(), "pat");
    if (app::LocateClient(*pat, app::ClientKeyOf(inv, app::kTicketClientFields))) {
      clientBalance = pat->FieldByName("Balance").AsCurrency();
      SBToken.Visible = pat->FieldByName("Statement").AsString() == "T";
    }
  });
  ApplyClientCredit();
  Dollar7 = Dollar1;
  Dollar5 = kZero;

  // The due-date discount.
  const bool prepayFlow = pos_.fromwhereflag == "SBPagoAd";
  if (!prepayFlow && pos_.VariablesF) {
    const double p = std::atof(pos_.VariablesF->LabelDiscByDD.c_str());
    if (p > 0 && std::floor(inv.FieldByName("Ddate").AsDateTime()) == app::TodayNumber()) {
      Dollar2 = DueDateDiscount(p, total - deposit);
      wwDBLookupCombo1.Text = "99";
    }
  }

  BitBtnPrepago.Visible = false;
  BitBtn1.Visible = true;
  Caption = app::InScreenLanguage("Cobro de factura", "Ticket payment");
  // Shops that hand out lots of tags see the ticket's colour and lot.
  if (SystemText("TagSubrutine") == "P") {
    app::Guarded([&] {
      auto tags = OpenTable(Database(), "Tag");
      if (tags->Locate("InvNum", kdb::TKDBVariant::Integer(num), 0))
        Caption = tags->FieldByName("Color").AsString() + "-" + tags->FieldByName("LotNum").AsString();
    });
  }
  if (total >= kZero && prepayFlow) SpeedButton5Click(this);
  ShowCells();
  RecomputeAfterDiscount();
  if (total < kZero) pos_.justone2.clear();
  if (pos_.justone2 == "P") {
    SpeedButton5Click(this);
    pos_.justone2.clear();
  }
  if (pos_.justonenopay == "a") Dollar1 = kZero;
  if (total < kZero) {
    Dollar1 = RefundBalanceOf(Inv());
    Dollar5 = Dollar1;
  }
  Dollar7 = Dollar1;
  ShowCells();
  RGPayBal.ItemIndex = 1;
  if (PrepaymentMode() && clientBalance < kZero &&
      ui::MessageDlg("Usar Balace del Cliente?", ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes)
    RGPayBal.ItemIndex = 0;
  fromCobro1 = 2;
  SetActiveControl(&ENpaid);
}

void Tcobro1F::RecomputeAfterDiscount() {
  const Currency total = InvMoney("Total"), deposit = InvMoney("Deposit"), tax1 = InvMoney("Tax1"),
                 tax2 = InvMoney("Tax2");
  firstTouchPaid = firstTouchHanded = true;
  if (Dollar2 > kZero) wwDBLookupCombo1.Enabled = true;
  const Currency cap = total > deposit ? total - deposit : kZero;
  if (Dollar3 < Dollar2) Dollar2 = cap;
  Dollar3 = Max0(Dollar3);
  Currency taxes = tax1 + tax2;
  if (Dollar2 != kZero && deposit < kZero) {
    taxes = kZero;
  } else if (Dollar2 != kZero) {
    tax1v = tax1;
    tax2v = tax2;
  }
  Edit2.Text = MoneyText(taxes);
  ENTotal.Text = MoneyText(total - deposit + taxes);
  Dollar4 = deposit;
  Dollar3 = Max0(total - deposit - Dollar2 + tax1 + tax2);
  Dollar1 = Dollar3;
  ApplyClientCredit();
  Dollar7 = Dollar1;
  if (Dollar2 == kZero) wwDBLookupCombo1.Text = "0";
  if (total < kZero) {
    Dollar1 = RefundBalanceOf(Inv());
    Dollar5 = Dollar1;
  }
  ShowCells();
}

void Tcobro1F::ENDiscountEnter(ui::Component*) {
  fromCobro1 = 1;
  Dollar3 = Max0(InvMoney("Total") - InvMoney("Deposit") + InvMoney("Tax1") + InvMoney("Tax2"));
  ENBalance.Text = MoneyText(InvMoney("Total") < kZero ? RefundBalanceOf(Inv()) : Dollar3);
  ENDiscount.SelectAll();
}

void Tcobro1F::ENDiscountExit(ui::Component*) {
  // A card charged in this showing stays postable: a discount may not bring
  // the balance below it (the card would have to be voided first).
  {
    const Currency typed = ParseMoney(ENDiscount.Text());
    const Currency after =
        Max0(InvMoney("Total") - InvMoney("Deposit") - typed + InvMoney("Tax1") + InvMoney("Tax2"));
    if (typed != Dollar2 && !card_.LeavesRoomForCharge(after)) {
      ENDiscount.Text = MoneyText(Dollar2);
      return;
    }
  }
  Dollar2 = ParseMoney(ENDiscount.Text());
  // A discount typed below the credit taken uses only that much of it.
  if (creditAsDiscount > Dollar2) creditAsDiscount = Max0(Dollar2);
  if (Dollar3 < Dollar2) {
    const Currency total = InvMoney("Total"), deposit = InvMoney("Deposit");
    Dollar2 = total > deposit ? total - deposit : kZero;
  }
  if (Dollar3 < Dollar2) {
    ENDiscount.SetFocus();
    return;
  }
  RecomputeAfterDiscount();
  if (Dollar2 != kZero && wwDBLookupCombo1.Text() != "99" && FocusTarget() != &wwDBLookupCombo1) {
    wwDBLookupCombo1.Enabled = true;
    if (wwDBLookupCombo1.ItemIndex() < 0 && wwDBLookupCombo1.Items.Count() > 0) wwDBLookupCombo1.ItemIndex = 0;
  }
}

void Tcobro1F::ENpaidEnter(ui::Component*) {
  SetQuickTenders();
  Panel1.Visible = true;
  fromCobro1 = 2;
  if (Flag(8) && pos_.OperRank < 4) ENDiscount.Enabled = false;
  if (!Flag(11)) ENpaid.SelectAll();
  ENChangeDue.Text = "";
  if (InvMoney("Total") < kZero) {
    Dollar1 = RefundBalanceOf(Inv());
    ENChangeDue.Text = MoneyText(Dollar1);
  }
}

void Tcobro1F::ENpaidExit(ui::Component*) {
  Dollar1 = ParseMoney(ENpaid.Text());
  firstTouchDiscount = firstTouchHanded = true;
  // Cancel is always within reach, whatever the cell holds; the posting
  // button refuses a negative amount itself, when pressed.
  if (FocusTarget() == &BitBtn4) return;
  // The posting buttons say it themselves when pressed: a click on one is
  // never swallowed by the cell's refusal.
  if (FocusTarget() != &BitBtn1 && FocusTarget() != &BitBtnPrepago && NegativeRefused()) return;
  // (an amount the money-out rule refuses is said with its own reason by
  // the posting button)
  if (Dollar1 > Dollar3 && MoneyOutRefusal(MoneyOutOf(Dollar1)).empty()) {
    ui::ShowMessage(kPayWarning);
    ENpaid.SetFocus();
    if (!Flag(11)) ENpaid.SelectAll();
    return;
  }
  Dollar7 = Dollar1;
  wwDBEdit1.Text = MoneyText(Dollar7);
}

MoneyOut Tcobro1F::MoneyOutOf(Currency paid) {
  MoneyOut m;
  m.Paid = paid;
  m.Refund = InvMoney("Total") < kZero;
  m.RefundOwes = RefundOwedOf(TicketMoneyOf(Inv()));
  m.Deposit = PrepaymentMode();
  m.Flag7 = Flag(7);
  m.Rank = pos_.OperRank;
  return m;
}

bool Tcobro1F::NegativeRefused() {
  // The form stays open and the amount goes back to be corrected, with
  // the reason.
  const std::string why = MoneyOutRefusal(MoneyOutOf(ParseMoney(ENpaid.Text())));
  if (why.empty()) return false;
  ui::ShowMessage(why);
  ENpaid.SetFocus();
  ENpaid.SelectAll();
  return true;
}

bool Tcobro1F::BelowTaxes(Currency paid) {
  const Currency taxes = InvMoney("Tax1") + InvMoney("Tax2");
  return InvMoney("Total") > kCent && paid != kZero && taxes > paid + Currency::FromRaw(10);
}

std::string Tcobro1F::PostingRefusalOf(Currency paid) {
  if (std::string why = MoneyOutRefusal(MoneyOutOf(paid)); !why.empty()) return why;
  if (PrepaymentMode() && BelowTaxes(paid)) return kTaxRefusal;
  return PostingRefusal(TicketMoneyOf(Inv()), paid, Dollar2, Dollar3, !PrepaymentMode());
}

void Tcobro1F::wwDBCBPayMEnter(ui::Component*) {
  double rates = 0;
  app::Guarded([&] {
    kdb::TKDBTable& sys = *pos_.wwTblSys;
    sys.First();
    rates = sys.FieldByName("Tax1").AsFloat() + sys.FieldByName("Tax2").AsFloat();
  });
  // Money as money: the amount without the taxes, to the cent.
  Edit5.Text = MoneyText(Currency::FromDouble(Dollar1.ToDouble() / (1 + rates)));
  Dollar7 = Dollar1;
  Dollar5 = kZero;
  Panel1.Visible = true;
  wwDBCBPayM.Font.Size = 24;
  SetQuickTenders();
  // The list opens to be chosen from: Enter or a click on a method closes
  // it and moves on (cash to the amount handed over).
  wwDBCBPayM.DroppedDown = true;
}

void Tcobro1F::wwDBCBPayMCloseUp(ui::Component*) {
  if (wwDBCBPayM.ItemIndex() == kCash) wwDBEdit1.SetFocus();
  else if (BitBtnPrepago.Visible()) BitBtnPrepago.SetFocus();
  else BitBtn1.SetFocus();
}

void Tcobro1F::wwDBCBPayMExit(ui::Component*) {
  wwDBCBPayM.Font.Size = 14;
  firstTouchDiscount = firstTouchPaid = firstTouchHanded = true;
  const int method = wwDBCBPayM.ItemIndex();
  // A card tender goes through the card dialog where the dispatch runs it
  // (flag b or the sales-tax service); elsewhere the shop's own terminal
  // took the card.
  if (CardStep::IsCard(method) && card_.DialogRuns()) {
    if (!DispatchCard(Dollar1, method)) ENpaid.SetFocus();
    else {
      RGPayBal.Visible = false;
      RGPayBal.ItemIndex = 1;
    }
  }
}

void Tcobro1F::PayPictureClick(int method) {
  Dollar1 = ParseMoney(ENpaid.Text());
  wwDBCBPayM.ItemIndex = method;
  if (method == kCash) {
    Dollar7 = Dollar1;
    wwDBEdit1.Text = MoneyText(Dollar7);
    Panel1.Visible = false;
    wwDBEdit1.SetFocus();
    return;
  }
  // A card is charged here, as when the list is left on it.
  if (!DispatchCard(Dollar1, method)) {
    ENpaid.SetFocus();
    return;
  }
  for (ui::SpeedButton* b : {&SBEdit8, &SBEdit9, &SBEdit5, &SBEdit7}) b->Visible = false;
  if (BitBtnPrepago.Visible()) BitBtnPrepago.SetFocus();
  else BitBtn1.SetFocus();
}

bool Tcobro1F::DispatchCard(Currency amount, int method) {
  // Where the dispatch stops (flag b off, no sales-tax service) the shop's
  // own terminal takes the card: nothing is asked of a gateway.
  if (!CardStep::IsCard(method) || !card_.DialogRuns()) return true;
  if (!card_.Charge(TicketDialogInput(pos_, amount, method), amount, method)) return false;
  TakeAuthorisedAmount();
  return true;
}

void Tcobro1F::TakeAuthorisedAmount() {
  // Only what the card was charged is paid by card: a partial
  // authorisation leaves the rest owing (the card step said so).
  if (!card_.Approved() || ParseMoney(ENpaid.Text()) == card_.ApprovedAmount()) return;
  Dollar1 = card_.ApprovedAmount();
  Dollar7 = Dollar1;
  Dollar5 = kZero;
  ENpaid.Text = MoneyText(Dollar1);
  wwDBEdit1.Text = MoneyText(Dollar7);
  ENChangeDue.Text = MoneyText(Dollar5);
}

bool Tcobro1F::CardReady(Currency amount) {
  int method = wwDBCBPayM.ItemIndex();
  const Currency asked = amount;
  const bool ready = card_.ReadyToPost(amount, method, [&] { return TicketDialogInput(pos_, amount, method); });
  if (!ready) {
    if (method != wwDBCBPayM.ItemIndex() && method >= 0 && method < wwDBCBPayM.Items.Count())
      wwDBCBPayM.ItemIndex = method;
    // A charge that could not be voided comes back whole: its amount in
    // the paid cell, so that the next "Cobro" posts the money taken.
    if (amount != asked) {
      Dollar1 = Dollar7 = amount;
      Dollar5 = kZero;
      ENpaid.Text = MoneyText(Dollar1);
      wwDBEdit1.Text = MoneyText(Dollar7);
      ENChangeDue.Text = MoneyText(Dollar5);
    }
    ENpaid.SetFocus();
  }
  return ready;
}

void Tcobro1F::SetQuickTenders() {
  const QuickTenders q = QuickTendersFor(ParseMoney(ENpaid.Text()));
  SBEdit8.Caption = PlainFloatText(q.Exact.ToDouble());
  SBEdit9.Caption = PlainFloatText(q.Whole.ToDouble());
  SBEdit5.Caption = PlainFloatText(q.Five.ToDouble());
  SBEdit7.Caption = PlainFloatText(q.Ten.ToDouble());
  for (ui::SpeedButton* b : {&SBEdit8, &SBEdit9, &SBEdit5, &SBEdit7}) b->Visible = true;
}

void Tcobro1F::wwDBEdit1Enter(ui::Component*) {
  flag12 = false;
  if (wwDBCBPayM.ItemIndex() == kCash) SetQuickTenders();
  fromCobro1 = 3;
  Dollar7 = Dollar1;
  wwDBEdit1.Text = MoneyText(Dollar7);
  wwDBEdit1.SelectAll();
}

void Tcobro1F::wwDBEdit1Exit(ui::Component*) {
  firstTouchDiscount = firstTouchPaid = true;
  Dollar7 = ParseMoney(wwDBEdit1.Text());
  Dollar5 = Dollar7 - Dollar1;
  ENChangeDue.Text = MoneyText(Dollar5);
}

void Tcobro1F::BitBtn1Enter(ui::Component*) {
  BitBtn1.Font.Color = ui::clYellow;
  BitBtn1.Font.Size = 18;
  Dollar5 = Dollar7 - Dollar1;
  ENChangeDue.Text = MoneyText(Dollar5);
}

void Tcobro1F::QuickTenderClick(ui::Component* Sender) {
  auto* b = dynamic_cast<ui::SpeedButton*>(Sender);
  if (!b) return;
  Dollar7 = ParseMoney(b->Caption());
  wwDBEdit1.Text = MoneyText(Dollar7);
  Dollar5 = Dollar7 - Dollar1;
  ENChangeDue.Text = MoneyText(Dollar5);
  if (BitBtn1.Visible()) BitBtn1.SetFocus();
  else BitBtnPrepago.SetFocus();
}

void Tcobro1F::CoinClick(Currency c) {
  if (ActiveControl() != &wwDBEdit1) return;
  Dollar7 = ParseMoney(wwDBEdit1.Text());
  ui::SpeedButton* tenders[] = {&SBEdit8, &SBEdit9, &SBEdit5, &SBEdit7};
  if (!flag12) {
    // The first coin replaces the cents.
    Dollar7 = Currency::FromInt(Dollar7.Raw() / Currency::kScale) + c;
    for (ui::SpeedButton* b : tenders)
      b->Caption = PlainFloatText((Currency::FromInt(ParseMoney(b->Caption()).Raw() / Currency::kScale) + c).ToDouble());
  } else {
    Dollar7 += c;
    for (ui::SpeedButton* b : tenders) b->Caption = PlainFloatText((ParseMoney(b->Caption()) + c).ToDouble());
  }
  flag12 = true;
  wwDBEdit1.Text = MoneyText(Dollar7);
  Dollar5 = Dollar7 - Dollar1;
  ENChangeDue.Text = MoneyText(Dollar5);
}

void Tcobro1F::BillClick(int bill) {
  ui::CustomEdit* target = fromCobro1 == 1 ? &ENDiscount : fromCobro1 == 2 ? &ENpaid : fromCobro1 == 3 ? &wwDBEdit1 : nullptr;
  if (!target) return;
  bool* marker = fromCobro1 == 1 ? &firstTouchDiscount : fromCobro1 == 2 ? &firstTouchPaid : &firstTouchHanded;
  Currency value = *marker ? kZero : ParseMoney(target->Text());
  *marker = false;
  value += Currency::FromInt(bill);
  if (fromCobro1 == 1) Dollar2 = value;
  if (fromCobro1 == 2) Dollar1 = value;
  if (fromCobro1 == 3) Dollar7 = value;
  target->Text = MoneyText(value);
  target->SetFocus();
  Dollar5 = Dollar7 - Dollar1;
  ENChangeDue.Text = MoneyText(Dollar5);
}

void Tcobro1F::SpeedButton5Click(ui::Component*) {
  BitBtn1.Visible = false;
  BitBtnPrepago.Visible = true;
  SBPrepPercent.Visible = true;
}

void Tcobro1F::SBPrepPercentClick(ui::Component*) {
  Dollar1 = ParseMoney(ENpaid.Text()) / 2;
  Dollar7 = Dollar1;
  ENpaid.Text = MoneyText(Dollar1);
  wwDBEdit1.Text = MoneyText(Dollar7);
  SBPrepPercent.Visible = false;
}

void Tcobro1F::SpeedButton10Click(ui::Component*) {
  if (clientBalance >= kZero) return;
  Currency credit = -clientBalance;
  const Currency total = InvMoney("Total");
  if (credit > total) credit = total;
  Dollar2 = credit;
  creditAsDiscount = credit;
  ENDiscount.Text = MoneyText(Dollar2);
  ENDiscount.Enabled = true;
  ENDiscount.SetFocus();
}

PaymentInput Tcobro1F::Input(bool keepUnsentCopy) {
  // Edits being typed into count as left.
  Dollar1 = ParseMoney(ENpaid.Text());
  PaymentInput in;
  kdb::TKDBTable& inv = Inv();
  in.InvNum = inv.FieldByName("Num").AsInteger();
  in.Paid = Dollar1;
  in.Discount = Dollar2;
  in.Balance = Dollar3;
  in.PayMethod = wwDBCBPayM.ItemIndex();
  in.DiscountCode = std::atoi(wwDBLookupCombo1.Text().c_str());
  in.CapturedTax1 = tax1v;
  in.CapturedTax2 = tax2v;
  in.Oper = pos_.OperatorHolder();
  const std::string wsid = pos_.VariablesF ? pos_.VariablesF->WSIDLab : std::string();
  in.Wsid = wsid.empty() ? 1 : std::atoi(wsid.c_str());
  app::Guarded([&] { in.Shift = app::WorkstationShift(Database(), app::ShiftsPerWorkstation(pos_), in.Wsid); });
  in.Client = app::ClientKeyOf(inv, app::kTicketClientFields);
  in.CountActivity = pos_.VariablesF && pos_.VariablesF->LabelMinDisc == "0";
  in.UseClientCredit = RGPayBal.ItemIndex() == 0;
  in.CreditAsDiscount = Dollar2 < creditAsDiscount ? Max0(Dollar2) : creditAsDiscount;
  in.Today = app::TodayNumber();
  in.TimeOfDay = app::NowTimeOfDay();
  in.claims = {pos_.wwTBLInv, pos_.wwTBLPat};
  // The sale waits for the tax service in TransNI until the service has
  // taken it, which is asked only once the posting committed.
  in.CopyToTransNI = keepUnsentCopy && TaxServiceConfigured(pos_);
  return in;
}

void Tcobro1F::OpenDrawer() {
  if (Dollar1 <= kCent) return;
  OpenCashDrawer(pos_, SystemText("CashDrawer"), SystemText("InvoiceForm"));
}

void OpenCashDrawer(app::TPosF& pos, const std::string& code, const std::string& invoiceForm) {
  if (code == "N") return;
  static const app::RealSystem real;
  counter::DrawerButton b{pos.System ? *pos.System : real,
                          pos.OperatorHolder(),
                          code,
                          invoiceForm,
                          pos.VariablesF ? pos.VariablesF->CashDrawerPrinter : std::string(),
                          pos.DM ? pos.DM->TblCdrwC : nullptr,
                          [&pos] { app::PrintDrawerReport(pos); },
                          &app::UsbDrawer(),
                          {},
                          // The payment is written: the operator is told why the drawer stayed shut.
                          [](const std::string& printer, const std::exception& e) {
                            ui::ShowMessage(app::DrawerFailureText(printer, e));
                          }};
  // The drawer never stops a payment that is already written.
  try {
    counter::SBCajaRegClick(b);
  } catch (const std::exception& e) {
    devices::LogDeviceError(std::string("cash drawer: ") + e.what());
  }
}

void Tcobro1F::PrintReceipt(bool prepayment, const PostedPayment& posted) {
  if (RadioGroup2.ItemIndex() != 1) return;
  const std::string printer = pos_.VariablesF ? pos_.VariablesF->InvoicePrinter : std::string();
  // The receipt's layout is stored under its name ("Recibo"; the wide one
  // of the laser letter "ReciboL"), so a shop may design its own.
  const bool wide = SystemText("InvoiceForm") == "L";
  ListReport r;
  r.Name = wide ? "ReciboL" : "Recibo";
  r.Title = "Recibo";
  for (const char* f : {"Name", "Add1", "Add2", "Add3"})
    if (const std::string line = SystemText(f); !line.empty()) r.Heading.push_back(line);
  r.Columns = {{"", 25}, {"", 50}};
  char time[16];
  const double t = app::NowTimeOfDay() * 24 * 3600;
  std::snprintf(time, sizeof time, "%02d:%02d", int(t) / 3600, int(t) / 60 % 60);
  r.Rows = {{"Fecha", DateTextOf(app::TodayNumber())},
            {"Num Fac", pos_.InvVar1 + (prepayment ? "  PP" : "")},
            {"Cliente", std::to_string(Inv().FieldByName("Pat").AsLargeInt())},
            {"Pagado", MoneyText(Dollar1)},
            {"Descuento", MoneyText(Dollar2)},
            {"Empleado", pos_.OperatorHolder()},
            {"Hora", time},
            {"Entregado", receiptHanded},
            {"Cambio", receiptChange},
            {"Trans", std::to_string(posted.RecNum)}};
  r.PaperWidth = wide ? 241.3 : 88.9;
  // One slip: the paper is 88.9 mm long, or as long as the heading and the
  // rows need (the change is never left for a second page). Title band,
  // heading lines, one line a row, the closing band and the margins.
  const double needed = 2 * 6.35 + 10 + (r.Heading.empty() ? 0 : 5.0 * double(r.Heading.size()) + 1) +
                        5.0 * double(r.Rows.size()) + 2;
  r.PaperHeight = std::max(88.9, needed);
  // A dead printer never undoes a payment that is written.
  try {
    std::unique_ptr<kdb::TKDBTable> layouts = OpenReportFile(Database());
    PrintListReport(Database(), r, printer, layouts.get());
  } catch (const std::exception& e) {
    TellPaymentNotPrinted("No se imprimio el recibo del pago de la factura " + pos_.InvVar1,
                          "The payment receipt of ticket " + pos_.InvVar1 + " was not printed", printer, e);
  }
}

void Tcobro1F::AfterPosting(const PaymentInput& in, const CardDialogIn& sale) {
  if (card_.Approved() && CardStep::IsCard(in.PayMethod)) {
    const CardDialogOut& out = card_.Last();
    PrintCardReceipts(pos_, CardReceipt{SystemField(pos_, "Name"), SystemField(pos_, "Add1"), SystemField(pos_, "Add2"),
                                        std::to_string(in.Client.Num), ReceiptAmount(out, MoneyText(in.Paid)),
                                        out.CCNun4, out.AuthCode, out.RefNum, std::to_string(in.InvNum)});
  }
  card_.Committed();
  card_.AfterCommit(sale, in.Client, in.Today, in.TimeOfDay);
}

void Tcobro1F::AfterCommit(bool) {
  pos_.Label18.Caption = receiptHanded;
  pos_.Label19.Caption = receiptChange;
  // The posting wrote the client's balance through its own cursor: the
  // counter's row is read again, or the next edit of it (a client field
  // clicked) is refused as changed by another cursor. A row the clerk is
  // typing into is left as it is.
  app::Guarded([&] {
    if (pos_.wwTBLPat->Active() && pos_.wwTBLPat->State() == kdb::dsBrowse) pos_.wwTBLPat->Refresh();
  });
  OpenDrawer();
}

bool Tcobro1F::CashShort(Currency paid) {
  // Cash handed over below the amount paid would leave the drawer short by
  // a negative change: the operator enters what was handed over first.
  if (wwDBCBPayM.ItemIndex() != 0 || !(paid > kZero) || !(Dollar7 < paid)) return false;
  ui::ShowMessage(kCashShort);
  wwDBEdit1.SetFocus();
  return true;
}

bool Tcobro1F::HandedOverRefused() {
  if (!TenderRefused(ParseMoney(wwDBEdit1.Text()))) return false;
  wwDBEdit1.SetFocus();
  wwDBEdit1.SelectAll();
  return true;
}

void Tcobro1F::BitBtn1Click(ui::Component*) {
  if (!cobravar.empty()) return;
  cobravar = "a";
  pos_.borraXtotN = "F";
  Dollar7 = ParseMoney(wwDBEdit1.Text());
  Dollar5 = Dollar7 - ParseMoney(ENpaid.Text());
  receiptHanded = MoneyText(Dollar7);
  receiptChange = MoneyText(Dollar5);
  // Money out of the drawer is refused where the rule refuses it and asked
  // about otherwise, before the card, the posting and the drawer.
  if (NegativeRefused() || !MoneyOutAgreed(MoneyOutOf(ParseMoney(ENpaid.Text())))) {
    cobravar.clear();
    ENpaid.SetFocus();
    return;
  }
  if (CashShort(ParseMoney(ENpaid.Text())) || HandedOverRefused()) {
    cobravar.clear();
    return;
  }
  // A card tender is posted on an approval for this very amount, asked for
  // now when the pay-method list did not get one.
  if (!CardReady(ParseMoney(ENpaid.Text()))) {
    cobravar.clear();
    return;
  }
  TakeAuthorisedAmount();
  Label15.Caption = "c1";
  PostedPayment posted;
  PaymentInput in;
  CardDialogIn sale;
  try {
    in = Input();
    sale = TicketDialogInput(pos_, in.Paid, in.PayMethod);
    posted = PostFullPayment(Database(), in);
  } catch (const std::exception& e) {
    // Nothing was written: the operator may try again or cancel.
    cobravar.clear();
    ui::ShowMessage(std::string("No se pudo cobrar: ") + e.what());
    return;
  }
  AfterCommit(false);
  PrintReceipt(false, posted);
  AfterPosting(in, sale);
  ui::MessageDlgPos(app::InScreenLanguage("Presione Enter para continuar", "Enter to continue"),
                    ui::MsgType::Information, ui::mbOK, 200, 400);
  ModalResult = ui::mrOk;
}

void Tcobro1F::BitBtnPrepagoClick(ui::Component*) {
  if (!cobravar.empty()) {
    // Left inert by the taxes' refusal: a press says why again, never
    // nothing.
    if (taxRefused_) ui::ShowMessage(kTaxRefusal);
    return;
  }
  Dollar7 = ParseMoney(wwDBEdit1.Text());
  Dollar1 = ParseMoney(ENpaid.Text());
  Dollar5 = Dollar7 - Dollar1;
  receiptHanded = MoneyText(Dollar7);
  receiptChange = MoneyText(Dollar5);
  // Every refusal comes before anything is asked (the comment, the card):
  // a negative deposit with its own reason, the form left as it was.
  if (NegativeRefused()) return;
  if (BelowTaxes(Dollar1)) {
    // The operator can only cancel: the posting buttons stay inert.
    cobravar = "a";
    taxRefused_ = true;
    ui::ShowMessage(kTaxRefusal);
    return;
  }
  if (const std::string why = PostingRefusal(TicketMoneyOf(Inv()), Dollar1, Dollar2, Dollar3, false); !why.empty()) {
    ui::ShowMessage(why);
    ENpaid.SetFocus();
    return;
  }
  if (CashShort(Dollar1) || HandedOverRefused()) return;
  cobravar = "a";
  std::string comment;
  // The question is the box's own label too: without a window manager
  // there is no title bar to read it in.
  if (SystemText("TagSubrutine") != "P")
    comment = ui::InputBox("Comentario adicional en factura",
                           app::InScreenLanguage("Comentario adicional en factura", "Additional comment on the ticket"),
                           "");
  if (!CardReady(Dollar1)) {
    cobravar.clear();
    return;
  }
  TakeAuthorisedAmount();
  PaymentInput in = Input();
  in.Comment = comment;
  const CardDialogIn sale = TicketDialogInput(pos_, in.Paid, in.PayMethod);
  PostedPayment posted;
  try {
    posted = PostPrepayment(Database(), in);
  } catch (const std::exception& e) {
    cobravar.clear();
    ui::ShowMessage(std::string("No se pudo cobrar: ") + e.what());
    return;
  }
  pos_.PrepaidAmnt = posted.NewDeposit.ToDouble();
  AfterCommit(true);
  PrintReceipt(true, posted);
  AfterPosting(in, sale);
  ui::MessageDlgPos(app::InScreenLanguage("Presione Enter para continuar", "Enter to continue"),
                    ui::MsgType::Information, ui::mbOK, 200, 400);
  ModalResult = ui::mrYes;
}

void Tcobro1F::SBVoidClick(ui::Component*) {
  // The button shows for rank 5 only; the handler asks again.
  if (pos_.OperRank != 5 || pos_.OperatorHolder().empty()) return;
  if (InvMoney("Deposit") > kZero) {
    ui::ShowMessage(kVoidRefusal);
    return;
  }
  // The void deletes the ticket and its lines for every workstation: it is
  // asked for first, as every deleting action is.
  PaymentInput in = Input(false);
  const std::string num = std::to_string(in.InvNum);
  if (ui::MessageDlg(app::InScreenLanguage("Anular la factura " + num + "?", "Void ticket " + num + "?"),
                     ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
    return;
  // Nothing was sold: the void is not a sale for the tax lottery.
  try {
    PostVoid(Database(), in);
  } catch (const std::exception& e) {
    ui::ShowMessage(std::string("No se pudo anular: ") + e.what());
    return;
  }
  pos_.VoidF = "V";
  Close();
}

void Tcobro1F::BitBtn4Click(ui::Component*) {
  pos_.Label18.Caption = "";
  pos_.Label19.Caption = "";
  if (Inv().Active() && Inv().State() == kdb::dsEdit && Inv().Modified()) Inv().Cancel();
  pos_.justone = "C";
  ModalResult = ui::mrCancel;
}

void Tcobro1F::FormClose(ui::Component*, ui::CloseAction&) {
  // Closed without posting (Cancel, Esc, "Cambia Factura"): a card charged
  // in this showing is voided, or the operator is told it stands.
  card_.Abandon();
  pos_.fromwhereflag.clear();
  // The tag count follows the deposit question whatever its answer: a
  // ticket saved without a deposit needs its tags as much as one with.
  if (SystemText("TagSubrutine") == "P" && PrepaymentMode()) {
    const int pieces = Inv().FieldByName("Toti").AsInteger() + Inv().FieldByName("Toti2").AsInteger();
    try {
      app::FormContext ctx{&pos_, {{"NumPcs", std::to_string(pieces)}, {"InvNum", pos_.InvVar1}}};
      app::ShowForm("TLot4F", "Lotes", ctx);
    } catch (const std::exception& e) {
      // The tags of this ticket were not all written: say why.
      ui::ShowMessage("Problem with Lot4 routine call support: " + std::string(e.what()));
    }
  }
  BitBtnPrepago.Visible = false;
  BitBtn1.Visible = true;
}

}  // namespace payments
