#include "payments/cobro_bal_form.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/operator_words.h"
#include "payments/cobro1_form.h"
#include "payments/cobro_bal_shared.h"
#include "platform/ui/dialogs.h"

namespace payments {

namespace {

using kdb::Currency;
const Currency kZero;

const char* kItems[] = {"Cash", "Debit", "Americn Express", "Master Card", "Visa", "Check", "%Card Present",
                        ";Card Present"};
const char* kNZItems[] = {"Cash", "Eftpos", "Americn Express", "Master Card", "Visa", "Check"};

const char* kPayWarning =
    "Favor de entrar la cantidad a guardarse como pagada. \r\n"
    "Escoja el metodo de pago y luego la cantidad entregada para \r\n"
    "calcular el cambio a entregar.\r\n"
    "Si el cliente no pago porque es una transaccion a credito entre pago cero (0)";
const char* kClosedDataset = "Cannot perform this operation on a closed dataset";

bool IsCardItem(int i) { return i > kCash && i != kCheck; }

}  // namespace

TcobroBalf::TcobroBalf(app::TPosF& pos) : ui::Form("TcobroBalf", "cobroBalf"), pos_(pos), card_(pos) {
  Caption = "Pago a Balance";
  // A card is asked for at most what the posting takes: the client's
  // balance less the discount (the larger of the one settled and the one
  // being typed).
  card_.Owed = [this] {
    Currency discount = ParseMoney(ENDiscount.Text());
    if (Dollar2 > discount) discount = Dollar2;
    if (discount < kZero) discount = kZero;
    const Currency balance = ClientBalance();
    const Currency owed = (balance > kZero ? balance : kZero) - discount;
    return owed > kZero ? owed : kZero;
  };
  // The posting's other refusals, before any card is charged: a payment on
  // balance hands no money out, and takes no negative discount.
  card_.Refusal = [this](Currency paid) {
    MoneyOut m;
    m.Paid = paid;
    m.HandsOut = false;
    if (std::string why = MoneyOutRefusal(m); !why.empty()) return why;
    if (ParseMoney(ENDiscount.Text()) < kZero || Dollar2 < kZero)
      return app::InScreenLanguage("El descuento no puede ser negativo en un pago a balance. Corrija el descuento.",
                                   "The discount cannot be negative on a balance payment. Correct the discount.");
    // Then every check of the posting itself, on the balance as stored now
    // (another workstation may have taken it meanwhile).
    std::string why;
    app::Guarded([&] { why = BalancePaymentRefusal(Database(), Client(), paid, Dollar2); });
    return why;
  };
  SetBounds(100, 40, 700, 644);
  struct Cell {
    ui::Label* label;
    ui::Control* edit;
    int left, top;
  } cells[] = {{&Label1, &DBEdit1, 16, 16},       {&Label2, &DBEdit2, 16, 56},      {&Label3, &ENDiscount, 16, 120},
               {&Label4, &ENBalance, 16, 168},    {&Label5, &ENPaid, 16, 216},      {&Label6, &wwDBCBPayM, 16, 264},
               {&Label7, &wwDBEdit3, 16, 312},    {&Label8, &ENChangeDue, 16, 360}, {&Label9, &Edit1, 16, 408}};
  for (const Cell& c : cells) {
    c.label->SetBounds(c.left, c.top, 110, 36);
    c.edit->SetBounds(c.left + 112, c.top, 130, 32);
    c.edit->Font.Size = 14;
  }
  wwDBEdit1.SetBounds(270, 16, 200, 28);
  wwDBEdit2.SetBounds(270, 56, 200, 28);
  for (ui::Edit* e : {&DBEdit1, &DBEdit2, &wwDBEdit1, &wwDBEdit2}) e->ReadOnly = true;
  for (ui::Edit* e : {&ENBalance, &ENChangeDue, &Edit1}) e->Enabled = false;
  wwDBLookupCombo1.SetBounds(270, 120, 140, 30);
  Edit1.Width = 180;
  wwDBLookupCombo1.Style = ui::ComboStyle::DropDownList;
  wwDBCBPayM.Style = ui::ComboStyle::DropDownList;
  wwDBCBPayM.SetBounds(128, 264, 186, 32);  // "Americn Express" whole, clear of the tender panel
  PayWarning.SetBounds(16, 448, 660, 64);
  PayWarning.Caption = kPayWarning;
  PayWarning.Visible = false;
  Panel1.SetBounds(316, 212, 370, 110);
  Panel1.Visible = false;
  {
    int i = 0;
    for (ui::SpeedButton* b : {&SBdollar, &SBVisa, &SBamx, &SBmc, &SBChk, &SBdebit}) {
      b->SetBounds(4 + i * 60, 4, 58, 24);
      ++i;
    }
    i = 0;
    for (ui::SpeedButton* b : {&Image7, &Image8, &Image9, &Image11, &Image10, &Image12}) {
      b->SetBounds(4 + i * 60, 30, 58, 74);
      ++i;
    }
    Image7.Caption = "$";
    Image8.Caption = "VISA";
    Image9.Caption = "AMEX";
    Image11.Caption = "MC";
    Image10.Caption = "CHK";
    Image12.Caption = "ATH";
  }
  LayOutTenderPad({&SBEdit8, &SBEdit9, &SBEdit5, &SBEdit7}, {&SBone, &SBfive, &SBten, &SB25},
                  {&Image1, &Image2, &Image3, &Image4, &Image5, &Image6}, 316, 330, 420, 100,
                  [this](ui::Component* s) { QuickTenderClick(s); }, [this](Currency c) { CoinClick(c); },
                  [this](int bill) { BillClick(bill); });
  RadioGroup2.Items.Add("&No");
  RadioGroup2.Items.Add("&Si");
  RadioGroup2.SetBounds(16, 520, 180, 56);
  BitBtn1.SetBounds(210, 520, 150, 56);
  BitBtn4.SetBounds(370, 520, 120, 56);
  BitBtn4.Cancel = true;
  BitBtn2.SetBounds(480, 16, 110, 30);
  SpeedButton1.SetBounds(262, 216, 50, 32);  // beside the paid box, not over it
  SpeedButton8.SetBounds(480, 50, 200, 30);
  SpeedButton33.SetBounds(600, 16, 80, 30);
  LabToken.SetBounds(500, 520, 90, 18);
  SBToken.SetBounds(500, 540, 90, 36);
  SpeedButton5.SetBounds(570, 400, 120, 60);  // its three lines whole
  SBSignature.SetBounds(700, 16, 110, 40);
  SBCobroTodos.SetBounds(820, 16, 110, 40);
  wwDBGrid1.SetBounds(700, 64, 320, 500);
  SBCC_CP.Visible = false;
  SBPrintCC.Visible = false;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component*, ui::CloseAction&) {
    groupOpen_ = false;
    // Left without posting: a card charged in this showing is voided, or
    // the operator is told it stands.
    card_.Abandon();
  };
  ENDiscount.OnEnter = [this](ui::Component* s) { ENDiscountEnter(s); };
  ENDiscount.OnExit = [this](ui::Component* s) { ENDiscountExit(s); };
  ENPaid.OnEnter = [this](ui::Component* s) { ENPaidEnter(s); };
  ENPaid.OnExit = [this](ui::Component* s) { ENPaidExit(s); };
  wwDBCBPayM.OnEnter = [this](ui::Component* s) { wwDBCBPayMEnter(s); };
  wwDBCBPayM.OnSelect = [this](ui::Component* s) { wwDBCBPayMCloseUp(s); };
  wwDBCBPayM.OnExit = [this](ui::Component* s) { wwDBCBPayMExit(s); };
  wwDBEdit3.OnEnter = [this](ui::Component* s) { wwDBEdit3Enter(s); };
  wwDBEdit3.OnExit = [this](ui::Component* s) { wwDBEdit3Exit(s); };
  wwDBEdit3.OnChange = [this](ui::Component* s) { wwDBEdit3Change(s); };
  wwDBLookupCombo1.OnEnter = [this](ui::Component*) { wwDBLookupCombo1.DroppedDown = true; };
  wwDBLookupCombo1.OnExit = [this](ui::Component*) {
    descuentofrom = pagofrom = entregadofrom = "a";
    if (FocusTarget() != &ENPaid && FocusTarget() != &BitBtn4) ENPaid.SetFocus();
  };
  BitBtn1.OnClick = [this](ui::Component* s) { BitBtn1Click(s); };
  BitBtn1.OnExit = [this](ui::Component*) { descuentofrom = pagofrom = entregadofrom = "a"; };
  BitBtn4.OnClick = [this](ui::Component*) { ModalResult = ui::mrCancel; };
  BitBtn2.OnClick = [this](ui::Component* s) { BitBtn2Click(s); };
  BitBtn2.OnExit = [this](ui::Component*) {
    if (FocusTarget() != &BitBtn4 && Client().Num < 1) BitBtn2.SetFocus();
  };
  SpeedButton1.OnClick = [this](ui::Component*) { SelectNext(); };
  SpeedButton8.OnClick = [this](ui::Component* s) { SpeedButton8Click(s); };
  SpeedButton33.OnClick = [this](ui::Component*) { pos_.SpeedButton33.UserClick(); };
  SBToken.OnClick = [this](ui::Component*) {
    wwDBCBPayM.ItemIndex = kCardPresent1;
    SelectNext();
  };
  SpeedButton5.OnClick = [this](ui::Component* s) { SpeedButton5Click(s); };
  SBSignature.OnClick = [this](ui::Component* s) { SBSignatureClick(s); };
  SBCobroTodos.OnClick = [this](ui::Component* s) { SBCobroTodosClick(s); };
  SBCC_CP.OnClick = [this](ui::Component* s) { SBCC_CPClick(s); };
  SBPrintCC.OnClick = [this](ui::Component* s) { SBPrintCCClick(s); };

  // The tender panel: the buttons set the item; the pictures beneath go on
  // with the payment.
  const std::pair<ui::SpeedButton*, int> items[] = {{&SBdollar, kCash}, {&SBVisa, kVisa}, {&SBamx, kAmex},
                                                    {&SBmc, kMasterCard}, {&SBChk, kCheck}, {&SBdebit, kDebit}};
  for (auto [b, item] : items) b->OnClick = [this, item](ui::Component*) { wwDBCBPayM.ItemIndex = item; };
  Image7.OnClick = [this](ui::Component*) {
    wwDBCBPayM.ItemIndex = kCash;
    wwDBEdit3.SetFocus();
    Dollar7 = Dollar1;
    ShowCells();
  };
  const std::pair<ui::SpeedButton*, int> cards[] = {{&Image8, kVisa}, {&Image9, kAmex}, {&Image11, kMasterCard},
                                                    {&Image12, kDebit}};
  for (auto [b, item] : cards)
    b->OnClick = [this, item](ui::Component*) {
      wwDBCBPayM.ItemIndex = item;
      ShowSuggestions(false);
      CardCheck();
      // An amount above the balance goes back to be corrected.
      if (card_.OverOwed()) ENPaid.SetFocus();
      else BitBtn1.SetFocus();
    };
  Image10.OnClick = [this](ui::Component*) {
    wwDBCBPayM.ItemIndex = kCheck;
    ShowSuggestions(false);
    BitBtn1.SetFocus();
    Dollar7 = Dollar1;
    ShowCells();
  };

  // Keys: Enter moves on; a card reader's first character starts a charge.
  ENDiscount.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k == '\r') {
      k = 0;
      SelectNext();
    } else if (k == '%' || k == ';') {
      k = 0;
      SwipeStart(false);
    }
  };
  ENPaid.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k == '\r') {
      k = 0;
      if (aprobado == "si") wwDBCBPayM.SetFocus();
    } else if (k == '%' || k == ';') {
      k = 0;
      SwipeStart(false);
    }
  };
  wwDBEdit3.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k == '?') {
      k = 0;
      wwDBCBPayM.SetFocus();
    } else if (k == '%' || k == ';') {
      k = 0;
      SwipeStart(true);
    } else if (k == '\r') {
      k = 0;
      SelectNext();
    }
  };
  wwDBCBPayM.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k == '%' || k == ';') {
      k = 0;
      wwDBCBPayM.ItemIndex = kDebit;
      SwipeStart(true);
    }
  };
  wwDBLookupCombo1.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k == '\r') {
      k = 0;
      SelectNext();
    }
  };
}

kdb::TKDBDatabase& TcobroBalf::Database() {
  app::OpenIfClosed(Pat());
  return *Pat().Database();
}

app::ClientKey TcobroBalf::Client() {
  if (!Pat().Active() || Pat().Eof()) return {};
  return app::ClientKeyOf(Pat());
}

Currency TcobroBalf::ClientBalance() {
  if (!Pat().Active() || Pat().Eof()) return kZero;
  return Pat().FieldByName("Balance").AsCurrency();
}

bool TcobroBalf::Flag(int position) { return app::FlagOn(SystemField(pos_, "Inv_Text9"), position); }

void TcobroBalf::ShowCells() {
  ENDiscount.Text = MoneyText(Dollar2);
  ENBalance.Text = MoneyText(Dollar3);
  ENPaid.Text = MoneyText(Dollar1);
  wwDBEdit3.Text = MoneyText(Dollar7);
  ENChangeDue.Text = MoneyText(Dollar5);
}

void TcobroBalf::ReadCells() {
  Dollar2 = ParseMoney(ENDiscount.Text());
  Dollar1 = ParseMoney(ENPaid.Text());
  Dollar7 = ParseMoney(wwDBEdit3.Text());
}

void TcobroBalf::ShowSuggestions(bool on) {
  for (ui::SpeedButton* b : {&SBEdit8, &SBEdit9, &SBEdit5, &SBEdit7}) b->Visible = on;
}

void TcobroBalf::ComputeSuggestions() {
  Suggestions{{&SBEdit8, &SBEdit9, &SBEdit5, &SBEdit7}}.For(ParseMoney(ENPaid.Text()));
}

void TcobroBalf::ShowWithoutTax(Currency v) {
  double rates = 0;
  app::Guarded([&] {
    kdb::TKDBTable& sys = *pos_.wwTblSys;
    app::OpenIfClosed(sys);
    sys.First();
    if (!sys.Eof()) rates = sys.FieldByName("Tax1").AsFloat() + sys.FieldByName("Tax2").AsFloat();
  });
  // Money as money: the amount without the taxes, to the cent.
  Edit1.Text = MoneyText(Currency::FromDouble(v.ToDouble() / (1 + rates)));
}

int TcobroBalf::PayMethod() { return wwDBCBPayM.ItemIndex() < 0 ? kCash : wwDBCBPayM.ItemIndex(); }

void TcobroBalf::FormShow(ui::Component*) {
  // Money is taken only in a signed-in operator's name.
  if (pos_.OperatorHolder().empty() || pos_.OperRank < 1) {
    ModalResult = ui::mrCancel;
    return;
  }
  aprobado.clear();
  card_.Reset();
  LastCard = {};
  app::Guarded([&] { app::OpenIfClosed(Pat()); });
  const app::ClientKey client = Client();
  const bool token = Pat().Active() && !Pat().Eof() && Pat().FieldByName("Statement").AsString() == "T";
  SBToken.Visible = !token;
  LabToken.Visible = !token;
  ENPaid.ReadOnly = pos_.OperRank <= 3 && Flag(8);
  SpeedButton5.Visible = pos_.OperRank >= 4;
  SBSignature.Visible = false;
  wwDBGrid1.Visible = false;
  group_.clear();
  groupOpen_ = false;
  Width = 700;
  wwDBCBPayM.Items.Clear();
  if (Flag(23))
    for (const char* m : kNZItems) wwDBCBPayM.Items.Add(m);
  else
    for (const char* m : kItems) wwDBCBPayM.Items.Add(m);
  descuentofrom = "a";
  pagofrom = entregadofrom = flag11 = flag12 = "";
  wwDBCBPayM.ItemIndex = kCash;
  wwDBLookupCombo1.Items.Clear();
  app::Guarded([&] {
    auto disc = OpenTable(Database(), "Discount");
    for (disc->First(); !disc->Eof(); disc->Next())
      wwDBLookupCombo1.Items.Add(disc->FieldByName("Key").AsString() + " " + disc->FieldByName("Desc").AsString());
  });
  if (wwDBLookupCombo1.Items.Count() > 0) wwDBLookupCombo1.ItemIndex = 0;
  RadioGroup2.ItemIndex = Flag(7) ? 0 : 1;
  ShowClientFields();
  Dollar1 = Dollar2 = Dollar5 = Dollar7 = kZero;
  Dollar3 = ClientBalance();
  ShowCells();
  ENChangeDue.Text = "";
  ShowWithoutTax(Dollar3);
  SetActiveControl(client.Num < -2 ? static_cast<ui::Control*>(&BitBtn2) : &ENDiscount);
}

void TcobroBalf::ShowClientFields() {
  const bool onRow = Pat().Active() && !Pat().Eof();
  DBEdit1.Text = std::to_string(Client().Num);
  DBEdit2.Text = MoneyText(ClientBalance());
  wwDBEdit1.Text = onRow ? Pat().FieldByName("LastNames").AsString() : "";
  wwDBEdit2.Text = onRow ? Pat().FieldByName("FirstName").AsString() : "";
}

void TcobroBalf::ENDiscountEnter(ui::Component*) {
  ShowSuggestions(false);
  pagofrom = entregadofrom = "a";
  fromCobroB = 1;
  ENDiscount.Color = ui::clYellow;
  Dollar3 = ClientBalance();
  ENBalance.Text = MoneyText(Dollar3);
  // The counter follows the client being paid for.
  if (Pat().Active() && !Pat().Eof()) {
    const app::ClientKey client = Client();
    pos_.wwDBECliNum.Text = std::to_string(client.Num);
    if (auto* second = pos_.Find<ui::Edit>("EdPatnum2")) second->Text = std::to_string(client.Num2);
  }
  ENDiscount.SelectAll();
}

void TcobroBalf::ENDiscountExit(ui::Component*) {
  ShowSuggestions(true);
  pagofrom = entregadofrom = "a";
  ENDiscount.Color = ui::clWindow;
  // A card charged in this showing stays postable: a discount may not bring
  // the balance below it (the card would have to be voided first).
  {
    const Currency typed = ParseMoney(ENDiscount.Text());
    const Currency balance = ClientBalance() > kZero ? ClientBalance() : kZero;
    const Currency after = balance - (typed > kZero ? typed : kZero);
    if (typed != Dollar2 && !card_.LeavesRoomForCharge(after > kZero ? after : kZero))
      ENDiscount.Text = MoneyText(Dollar2);
  }
  Dollar2 = ParseMoney(ENDiscount.Text());
  Dollar3 = ClientBalance() - Dollar2;
  ENBalance.Text = MoneyText(Dollar3);
  if (FocusTarget() == &BitBtn4 || FocusTarget() == &BitBtn2 || FocusTarget() == &wwDBGrid1) return;
  if (Dollar2 <= kZero) ENPaid.SetFocus();
  else wwDBLookupCombo1.SetFocus();
}

void TcobroBalf::ENPaidEnter(ui::Component*) {
  ComputeSuggestions();
  ShowSuggestions(true);
  PayWarning.Visible = true;
  Panel1.Visible = true;
  ENPaid.Color = ui::clYellow;
  fromCobroB = 2;
  ENChangeDue.Text = "";
  ENPaid.SelectAll();
}

void TcobroBalf::ENPaidExit(ui::Component*) {
  PayWarning.Visible = false;
  Panel1.Visible = false;
  descuentofrom = entregadofrom = "a";
  ENPaid.Color = ui::clWindow;
  ReadCells();
  Dollar3 = ClientBalance() - Dollar2;
  Dollar5 = Dollar7 == kZero ? kZero : Dollar7 - Dollar1;
  Dollar7 = Dollar1;
  ENBalance.Text = MoneyText(Dollar3);
  wwDBEdit3.Text = MoneyText(Dollar7);
  ENChangeDue.Text = MoneyText(Dollar5);
}

void TcobroBalf::wwDBCBPayMEnter(ui::Component*) {
  Dollar1 = ParseMoney(ENPaid.Text());
  ShowWithoutTax(Dollar1);
  ComputeSuggestions();
  ShowSuggestions(true);
  Panel1.Visible = true;
  wwDBCBPayM.ItemIndex = kCash;
  wwDBCBPayM.DroppedDown = true;
}

void TcobroBalf::wwDBCBPayMCloseUp(ui::Component*) {
  Dollar7 = Dollar1;
  wwDBEdit3.Text = MoneyText(Dollar7);
  if (PayMethod() == kCash) wwDBEdit3.SetFocus();
  else BitBtn1.SetFocus();
}

void TcobroBalf::wwDBCBPayMExit(ui::Component*) {
  Panel1.Visible = false;
  descuentofrom = pagofrom = entregadofrom = "a";
  if (FocusTarget() == &ENPaid || FocusTarget() == &BitBtn4) return;
  if (PayMethod() == kCash) {
    if (FocusTarget() != &wwDBEdit3) wwDBEdit3.SetFocus();
  } else if (FocusTarget() != &BitBtn1) {
    BitBtn1.SetFocus();
  }
}

void TcobroBalf::wwDBEdit3Enter(ui::Component*) {
  flag12.clear();
  Dollar1 = ParseMoney(ENPaid.Text());
  ShowWithoutTax(Dollar1);
  ComputeSuggestions();
  flag11.clear();
  fromCobroB = 3;
  wwDBEdit3.Color = ui::clYellow;
  wwDBEdit3.SelectAll();
}

void TcobroBalf::wwDBEdit3Change(ui::Component* s) {
  if (wwDBEdit3.Text().size() <= 2 && ActiveControl() == &wwDBEdit3) SBMenudoClick(s);
}

void TcobroBalf::wwDBEdit3Exit(ui::Component*) {
  descuentofrom = pagofrom = "a";
  Dollar7 = ParseMoney(wwDBEdit3.Text());
  Dollar5 = Dollar7 == kZero ? kZero : Dollar7 - Dollar1;
  ENChangeDue.Text = MoneyText(Dollar5);
  wwDBEdit3.Color = ui::clWindow;
  if (FocusTarget() != &ENPaid && FocusTarget() != &BitBtn1 && FocusTarget() != &BitBtn4) BitBtn1.SetFocus();
}

void TcobroBalf::SBMenudoClick(ui::Component*) {
  if (!flag11.empty() || Panel1.Visible() || SBEdit7.Caption().empty()) return;
  Suggestions{{&SBEdit8, &SBEdit9, &SBEdit5, &SBEdit7}}.TypedCents(ParseMoney(wwDBEdit3.Text()),
                                                                  ParseMoney(ENPaid.Text()));
}

void TcobroBalf::QuickTenderClick(ui::Component* Sender) {
  auto* b = dynamic_cast<ui::SpeedButton*>(Sender);
  if (!b) return;
  flag11 = "a";
  Dollar7 = ParseMoney(b->Caption());
  wwDBEdit3.Text = MoneyText(Dollar7);
  BitBtn1.SetFocus();
  Dollar5 = Dollar7 - Dollar1;
  ENChangeDue.Text = MoneyText(Dollar5);
}

void TcobroBalf::CoinClick(Currency c) {
  flag11 = "a";
  if (ActiveControl() == &wwDBEdit3) {
    Dollar7 = Suggestions{{&SBEdit8, &SBEdit9, &SBEdit5, &SBEdit7}}.Coin(ParseMoney(wwDBEdit3.Text()), c,
                                                                     flag12.empty());
    wwDBEdit3.Text = MoneyText(Dollar7);
  }
  flag12 = "a";
  Dollar1 = ParseMoney(ENPaid.Text());
  Dollar5 = Dollar7 - Dollar1;
  ENChangeDue.Text = MoneyText(Dollar5);
}

void TcobroBalf::BillClick(int bill) {
  ui::CustomEdit* target = fromCobroB == 1 ? &ENDiscount : fromCobroB == 2 ? &ENPaid : fromCobroB == 3 ? &wwDBEdit3 : nullptr;
  if (!target) return;
  std::string& restart = fromCobroB == 1 ? descuentofrom : fromCobroB == 2 ? pagofrom : entregadofrom;
  Currency value = ParseMoney(target->Text());
  if (!restart.empty()) {
    restart.clear();
    value = kZero;
    target->Text = MoneyText(value);
    if (ActiveControl() != target) target->SetFocus();
  }
  value += Currency::FromInt(bill);
  target->Text = MoneyText(value);
  ReadCells();
  if (fromCobroB == 3) {
    Dollar5 = Dollar7 == kZero ? kZero : Dollar7 - Dollar1;
    ENChangeDue.Text = MoneyText(Dollar5);
  }
}

void TcobroBalf::BitBtn2Click(ui::Component*) {
  // The main window's client look-up; its errors never stop the payment.
  app::Guarded([&] { app::ShowForm("TPatLookDlg", "Busca Cliente", app::FormContext{&pos_, {}}); });
  // The client chosen (or the same one) is the one paid for.
  ShowClientFields();
  ENDiscount.SetFocus();
}

void TcobroBalf::SpeedButton8Click(ui::Component*) {
  if (DBEdit1.Text().empty()) return;
  // The finder takes the client through its own box, shown.
  const std::string number = DBEdit1.Text();
  app::ShowForm("TTransFindF", "Transacciones", app::FormContext{&pos_, {{"EditCliNUM", number}}},
                [number](ui::Form& f) {
                  if (auto* cli = f.Find<ui::Edit>("EditCliNUM")) {
                    cli->Visible = true;
                    cli->Text = number;
                  }
                });
}

// ---- the card side ----

CardDialogIn TcobroBalf::CardIn(Currency amount) {
  CardDialogIn in;
  in.EditAmnt = MoneyText(amount);
  in.CC_Comp = SystemField(pos_, "InvoiceLetter");
  in.OperV = pos_.OperatorHolder();
  app::Guarded([&] { in.InvoiceNoV = pos_.wwTBLInv->FieldByName("Num").AsString(); });
  const app::ClientKey c = Client();
  in.patnum = c.Num;
  in.pat2num = c.Num2;
  // The stored card is charged only when the operator chose it ("Token
  // TrjCrd"), never in place of a card being swiped.
  in.CheckToken = SBToken.Visible() && PayMethod() == kCardPresent1;
  in.PayWV = PayMethod() == kCash || PayMethod() == kCheck ? "CASH" : PayMethod() == kDebit ? "ATH" : "CREDIT";
  if (pos_.VariablesF) {
    in.HttpSitev = pos_.VariablesF->LabHttp;
    in.MerchIDV = pos_.VariablesF->LabMerchID;
    in.IvuPasswV = pos_.VariablesF->LabPassw;
    in.PosIDv = pos_.VariablesF->WSIDLab2;
  }
  return in;
}

void TcobroBalf::SBCC_CPClick(ui::Component*) {
  Dollar1 = ParseMoney(ENPaid.Text());
  if (BitBtn1.Visible()) BitBtn1.SetFocus();
  // A card already approved for this amount is not charged again, and its
  // answer, used by the approval step, is not read twice.
  card_.Charge(CardIn(Dollar1), Dollar1, PayMethod());
  if (card_.DialogShown()) LastCard = card_.Last();
  // A partial authorisation shows at once what the card pays; the rest
  // stays on the balance (the card step said so).
  if (card_.Approved() && card_.ApprovedAmount() != Dollar1) {
    Dollar1 = card_.ApprovedAmount();
    ENPaid.Text = MoneyText(Dollar1);
  }
}

void TcobroBalf::SBPrintCCClick(ui::Component*) {
  CardReceipt r;
  r.Client = std::to_string(Client().Num);
  r.Amount = ReceiptAmount(LastCard, ENPaid.Text());
  aprobado = card_.ApprovalStep(LastCard, r);
}

void TcobroBalf::CardCheck() {
  if (card_.DialogRuns() && IsCardItem(PayMethod())) {
    SBCC_CPClick(this);
    SBPrintCCClick(this);
  }
  Dollar7 = Dollar1;
  wwDBEdit3.Text = MoneyText(Dollar7);
}

void TcobroBalf::SwipeStart(bool fromTendered) {
  // The rest of the swipe goes to the card dialog. The dialog is shown
  // once: a second showing after an approved charge could charge the card
  // again.
  SBCC_CPClick(this);
  const int option = LastCard.CcOption;
  SBPrintCCClick(this);
  (void)fromTendered;
  if (option >= 0 && option < wwDBCBPayM.Items.Count()) wwDBCBPayM.ItemIndex = option;
  card_.Rebook(option);
  if (aprobado == "si") ENPaid.SetFocus();
  else BitBtn1.SetFocus();
}

// ---- posting ----

void TcobroBalf::PrintBalanceReceipt(const BalancePaymentInput& in, int recNum) {
  std::string text = "Recibo\r\n";
  for (const char* f : {"Name", "Add1", "Add2", "Add3"}) text += SystemField(pos_, f) + "\r\n";
  text += "Fecha: " + DateTextOf(in.Today) + "\r\n";
  text += "Cliente: " + std::to_string(in.Client.Num) + "\r\n";
  text += "Pagado: " + MoneyText(in.Paid) + "\r\n";
  text += "Descuento: " + MoneyText(in.Discount) + "\r\n";
  text += "Empleado: " + in.Oper + "\r\n";
  text += "Entregado: " + receiptHanded_ + "\r\n";
  text += "Cambio: " + receiptChange_ + "\r\n";
  text += "Trans: " + std::to_string(recNum) + "\r\n\r\n\r\n";
  PrintPaymentReceipt(pos_, text);
}

void TcobroBalf::BitBtn1Click(ui::Component*) {
  ReadCells();
  if (TenderRefused(Dollar7)) {
    wwDBEdit3.SetFocus();
    wwDBEdit3.SelectAll();
    return;
  }
  // The money-out rule, as on every payment form: a payment on balance
  // hands nothing out.
  {
    MoneyOut m;
    m.Paid = Dollar1;
    m.HandsOut = false;
    if (!MoneyOutAgreed(m)) {
      ENPaid.SetFocus();
      return;
    }
  }
  receiptHanded_ = MoneyText(Dollar7);
  receiptChange_ = MoneyText(Dollar5);
  const app::ClientKey client = Client();
  // Only an approved charge posts a card where the dialog runs; an approval
  // left for another tender or amount is voided first.
  int method = PayMethod();
  const bool approvedBefore = card_.Approved();
  Currency amount = Dollar1;
  if (!card_.ReadyToPost(amount, method, [&] { return CardIn(Dollar1); })) {
    if (method >= 0 && method < wwDBCBPayM.Items.Count()) wwDBCBPayM.ItemIndex = method;
    // A charge that could not be voided comes back whole, to be posted.
    if (amount != Dollar1) {
      Dollar1 = Dollar7 = amount;
      ShowCells();
    }
    ENPaid.SetFocus();
    return;
  }
  const bool charged = card_.Approved();
  // A partial authorisation: only what the card was charged is paid by it;
  // the rest stays on the balance (the card step said so).
  if (charged && card_.ApprovedAmount() != Dollar1) {
    Dollar1 = card_.ApprovedAmount();
    ENPaid.Text = MoneyText(Dollar1);
  }
  if (charged && !approvedBefore) {
    // Charged now, at the posting: its receipts as at any charge.
    LastCard = card_.Last();
    SBPrintCCClick(this);
  }
  pos_.CcTrNum = std::to_string(client.Num);
  BalancePaymentInput in;
  in.Client = client;
  in.Paid = Dollar1;
  in.Discount = Dollar2;
  in.PayMethod = PayMethod();
  in.ChargedCard = charged ? card_.Last().CcOption : -1;
  const std::string reason = wwDBLookupCombo1.Text();
  in.DiscountCode = std::atoi(reason.c_str());
  if (in.DiscountCode == 0 && wwDBLookupCombo1.Items.Count() > 0)
    in.DiscountCode = std::atoi(wwDBLookupCombo1.Items[0].c_str());
  in.Oper = pos_.OperatorHolder();
  in.Wsid = WorkstationOf(pos_);
  in.Shift = ShiftOf(pos_, Database());
  in.CountActivity = pos_.VariablesF && pos_.VariablesF->LabelMinDisc == "0";
  in.CopyToTransNI = TaxServiceConfigured(pos_);
  in.Today = app::TodayNumber();
  in.TimeOfDay = app::NowTimeOfDay();
  in.claims = {&Pat()};
  PostedBalancePayment posted;
  try {
    posted = PostBalancePayment(Database(), in);
  } catch (const std::exception& e) {
    // Nothing was written: the operator corrects the amounts or cancels
    // (a card charged stays standing until then).
    ui::ShowMessage(std::string("No se pudo cobrar: ") + e.what());
    ENPaid.SetFocus();
    return;
  }
  // A payment on balance sells nothing (the sale was the tickets'): no
  // lottery request; while a tax service is configured the row keeps its
  // unsent copy, as every balance payment does.
  card_.Committed();
  app::Guarded([&] {
    Pat().Refresh();
    app::LocateClient(Pat(), client);
  });
  OpenDrawerAfterPayment(pos_, Dollar1);
  if (RadioGroup2.ItemIndex() == 1) PrintBalanceReceipt(in, posted.RecNum);
  ui::MessageDlgPos(app::InScreenLanguage("Presione Enter para continuar", "Enter to continue"),
                    ui::MsgType::Information, ui::mbOK, 200, 400);
  ModalResult = ui::mrOk;
}

// ---- the group view and the batch ----

void TcobroBalf::OpenGroup() {
  group_.clear();
  auto cc = OpenTable(Database(), "PatCC");
  auto pat = OpenTable(Database(), "pat");
  std::set<app::ClientKey> seen;
  for (cc->First(); !cc->Eof(); cc->Next()) {
    if (cc->FieldByName("CardNum").IsNull() || cc->FieldByName("CardNum").AsString().empty()) continue;
    const app::ClientKey key = app::ClientKeyOf(*cc);
    if (!seen.insert(key).second) continue;
    if (!app::LocateClient(*pat, key)) continue;
    const Currency balance = pat->FieldByName("Balance").AsCurrency();
    if (balance <= kZero) continue;
    group_.push_back({key.Num, key.Num2, pat->FieldByName("LastNames").AsString(),
                      pat->FieldByName("FirstName").AsString().substr(0, 10), balance});
  }
  std::sort(group_.begin(), group_.end(),
            [](const GroupRow& a, const GroupRow& b) { return std::pair(a.num, a.num2) < std::pair(b.num, b.num2); });
  wwDBGrid1.Items.Clear();
  for (const GroupRow& r : group_) {
    char line[128];
    std::snprintf(line, sizeof line, "%7lld %4d %-12.12s %-10.10s %10s", static_cast<long long>(r.num), r.num2,
                  r.LastName.c_str(), r.FirstName.c_str(), MoneyText(r.Balance).c_str());
    wwDBGrid1.Items.Add(line);
  }
  groupOpen_ = true;
}

void TcobroBalf::SpeedButton5Click(ui::Component*) {
  if (pos_.OperRank < 4) return;
  SBSignature.Visible = pos_.OperRank >= 5;
  try {
    OpenGroup();
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
    return;
  }
  // The stored cards' grid at the right: the widened form stays on the
  // counter's 1024-wide screen.
  Left = 0;
  Width = 1024;
  wwDBGrid1.Visible = true;
  wwDBGrid1.SetFocus();
}

void TcobroBalf::SBSignatureClick(ui::Component*) {
  // Stored cards are opened and stored from rank 4 only; the button shows
  // from 5.
  if (pos_.OperRank < 5) return;
  // The record view of every stored card, starting at the listed client.
  app::FormContext context{&pos_, {}};
  const int row = wwDBGrid1.ItemIndex();
  if (row >= 0 && std::size_t(row) < group_.size()) {
    context.args["Num"] = std::to_string(group_[std::size_t(row)].num);
    context.args["Num2"] = std::to_string(group_[std::size_t(row)].num2);
  }
  app::ShowForm("TCardInfoF", "Credit Card Info", context);
}

void TcobroBalf::SBCobroTodosClick(ui::Component*) {
  if (!groupOpen_) {
    ui::ShowMessage(kClosedDataset);
    return;
  }
  // Charging every stored card: the rank first, then the operator's word.
  if (pos_.OperRank < 4 || pos_.OperatorHolder().empty()) {
    ui::ShowMessage("Solo un operador de nivel 4 o mas puede cobrar los balances");
    return;
  }
  if (group_.empty()) return;
  Currency listed;
  for (const GroupRow& r : group_) listed += r.Balance;
  const std::string question = "Cobrar el balance de " + std::to_string(group_.size()) +
                               " clientes a su tarjeta en archivo (" + MoneyText(listed) + ")?";
  if (ui::MessageDlg(question, ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes) return;
  kdb::TKDBDatabase& db = Database();
  for (const GroupRow& row : group_) {
    const app::ClientKey key{row.num, row.num2};
    // The balance as it stands now, not as listed: a balance paid
    // meanwhile is not charged again.
    Currency owed;
    try {
      owed = CurrentBalance(db, key);
    } catch (const std::exception&) {
      continue;  // no longer a client
    }
    if (owed <= kZero) continue;
    CardDialogIn in = CardIn(owed);
    in.patnum = row.num;  // this client's stored card, not the form's client
    in.pat2num = row.num2;
    in.InvoiceNoV = std::to_string(row.num);  // sent as the reference
    in.CheckToken = true;
    in.HttpSitev.clear();                      // no lottery request in the batch
    LastCard = ChargeStoredCard(pos_, in);
    aprobado = AprobadoOf(LastCard);
    if (aprobado != "si") continue;
    const int option = LastCard.CcOption;
    if (option >= 0 && option < wwDBCBPayM.Items.Count()) wwDBCBPayM.ItemIndex = option;
    BalancePaymentInput pay;
    pay.Client = key;
    pay.Paid = owed;
    pay.PayMethod = option < 0 ? kVisa : option;
    pay.InvNum = kBatchBalanceInvNum;
    pay.CountQuarter = false;
    pay.Oper = pos_.OperatorHolder();
    pay.Wsid = WorkstationOf(pos_);
    pay.Shift = ShiftOf(pos_, db);
    pay.CountActivity = pos_.VariablesF && pos_.VariablesF->LabelMinDisc == "0";
    pay.CopyToTransNI = KeepUnsentCopy(pos_, LastCard.ivulotoOK);
    pay.Today = app::TodayNumber();
    pay.TimeOfDay = app::NowTimeOfDay();
    int recNum = 0;
    try {
      recNum = PostBalancePayment(db, pay).RecNum;
    } catch (const std::exception& e) {
      // The card was charged: say so, so that the money is entered by hand.
      ui::ShowMessage("Cargo aprobado sin registrar, cliente " + std::to_string(row.num) + ": " + e.what());
      continue;
    }
    // The receipts show the amount charged to this client.
    PrintCardReceipts(pos_, CardReceipt{SystemField(pos_, "Name"), SystemField(pos_, "Add1"),
                                        SystemField(pos_, "Add2"), std::to_string(row.num), owed, LastCard.CCNun4,
                                        LastCard.AuthCode, LastCard.RefNum, ""});
    receiptHanded_ = receiptChange_ = MoneyText(kZero);
    if (RadioGroup2.ItemIndex() == 1) PrintBalanceReceipt(pay, recNum);
  }
  app::Guarded([&] { Pat().Refresh(); });
  OpenGroup();
}

}  // namespace payments
