/*
 * Takes one payment for a client's picked-up tickets: it adds up what they owe, lets the clerk
 * enter payment, tender and cash handed over, then posts them together and prints a receipt.
 * FormShow loads the figures, the enter and exit handlers keep cells and amounts in step, and
 * BitBtn1Click runs the checks, the card step, the posting and the window refresh in that order.
 * The handlers share Dollar1 (paid), Dollar2 (handed over), Dollar3 (total), Dollar5 (change) and
 * Dollar7 (the most that may be paid). Several handlers read the cell text back into these amounts
 * before using them, so a new handler has to do the same or work with an old figure. card_ carries
 * a charge from the moment it is made until it is posted or the form closes.
 */
#include "payments/cobro_todas_form.h"

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/operator_words.h"
#include "payments/cobro1_form.h"
#include "payments/cobro_bal_shared.h"
#include "platform/ui/dialogs.h"

namespace payments {

namespace {

using kdb::Currency;
const Currency kTodasZero;

// The position in the list is the tender code: PayMethod returns ItemIndex as it stands, and the
// buttons set ItemIndex to kCash, kDebit and the like. Reordering or inserting an entry would book
// payments under another tender.
const char* kTodasItems[] = {"Cash", "Debit", "Americn Express", "Master Card", "Visa", "Check", "%Card Present",
                        ";Card Present", "Disc-Visa"};
// Shown instead when Flag(23) is on. The six entries keep the same positions as in the longer
// list, so the tender codes hold for both.
const char* kTodasNZItems[] = {"Cash", "Eftpos", "Americn Express", "Master Card", "Visa", "Check"};
const char* kTodasPayWarning =
    "Favor de entrar la cantidad a guardarse como pagada. \r\n"
    "Escoja el metodo de pago y luego la cantidad entregada para \r\n"
    "calcular el cambio a entregar.\r\n"
    "Si el cliente no pago porque es una transaccion a credito entre pago cero (0)";

}  // namespace

// Lays out the controls once and wires each event to its handler. Nothing about the client or the
// amounts is read here; FormShow does that at each showing.
TCobroTodasF::TCobroTodasF(app::TPosF& pos) : ui::Form("TCobroTodasF", "CobroTodasF"), pos_(pos), card_(pos) {
  Caption = "Cobro de Facturas";
  // A card is asked for at most the largest amount the selection takes.
  card_.Owed = [this] { return Dollar7; };
  // The card step gets the same refusal check that BitBtn1Click runs, so both judge an amount by
  // one rule.
  card_.Refusal = [this](Currency paid) { return PostingRefusalOf(paid); };
  SetBounds(100, 40, 720, 600);
  struct Cell {
    ui::Label* label;
    ui::Control* edit;
    int top;
  } cells[] = {{&Label1, &ENTotal, 16},   {&Label3, &ENDeposit, 64},    {&Label4, &ENPaid, 112},
               {&Label5, &wwDBCBPayM, 160}, {&Label6, &wwDBEdit1, 208}, {&Label7, &ENChangeDue, 256},
               {&Label8, &Edit1, 304}};
  for (const Cell& c : cells) {
    c.label->SetBounds(16, c.top, 100, 36);
    c.edit->SetBounds(120, c.top, 165, 34);
    c.edit->Font.Size = 14;
  }
  // Has to follow the loop, which gives each cell a width of 165. The combo then ends at 120 + 196
  // = 316, just short of Panel1 at 320.
  wwDBCBPayM.Width = 196;  // "Americn Express" whole, clear of the tender panel
  // These three cells are only written by code; the clerk types into ENPaid and wwDBEdit1.
  for (ui::Edit* e : {&ENTotal, &ENDeposit, &ENChangeDue}) e->Enabled = false;
  Edit1.ReadOnly = true;
  wwDBCBPayM.Style = ui::ComboStyle::DropDownList;
  Label2.SetBounds(16, 350, 680, 20);
  Label2.Font.Color = ui::clRed;
  Label2.Visible = false;
  PayWarning.SetBounds(16, 376, 680, 64);
  PayWarning.Caption = kTodasPayWarning;
  PayWarning.Visible = false;
  LabInvList.SetBounds(16, 444, 680, 18);
  Panel1.SetBounds(320, 150, 370, 110);
  Panel1.Visible = false;
  {
    // Buttons are 58 wide at a step of 60: the first starts at 4 and the sixth at 304, ending at
    // 362 inside the 370 of Panel1. The counter goes back to 0 for the row of pictures.
    int i = 0;
    // Each caption stands over its own picture.
    for (ui::SpeedButton* b : {&SBdollar, &SBdebit, &SBamx, &SBmc, &SBVisa, &SBChk}) b->SetBounds(4 + 60 * i++, 4, 58, 24);
    i = 0;
    for (ui::SpeedButton* b : {&Image7, &Image12, &Image9, &Image11, &Image8, &Image10})
      b->SetBounds(4 + 60 * i++, 30, 58, 74);
  }
  LayOutTenderPad({&SBEdit8, &SBEdit9, &SBEdit5, &SBEdit7}, {&SBone, &SBfive, &SBten, &SB25},
                  {&Image1, &Image2, &Image3, &Image4, &Image5, &Image6}, 320, 266, 320, 16,
                  [this](ui::Component* s) { QuickTenderClick(s); }, [this](Currency c) { CoinClick(c); },
                  [this](int bill) { BillClick(bill); });
  // The order matters: index 0 is no receipt and index 1 is a receipt, and FormShow and
  // BitBtn1Click work with those numbers.
  RadioGroup2.Items.Add("&No");
  RadioGroup2.Items.Add("&Si");
  RadioGroup2.SetBounds(16, 520, 180, 56);
  BitBtn1.SetBounds(210, 520, 150, 56);
  BitBtn4.SetBounds(370, 520, 120, 56);
  BitBtn4.Cancel = true;
  LabToken.SetBounds(500, 520, 90, 18);
  SBToken.SetBounds(500, 540, 90, 36);
  SBPrepperc.SetBounds(600, 520, 90, 56);
  SpeedButton33.SetBounds(600, 16, 90, 50);
  // "OK" whole inside the buttons' border and padding.
  SpeedButton1.SetBounds(287, 112, 31, 34);
  // Sits beside the wwDBEdit1 row (top 208), as SpeedButton1 sits beside ENPaid (top 112). Both
  // start at 287, just past the cells' right edge at 285.
  SpeedButton2.SetBounds(287, 208, 31, 34);
  SBCC_CP.Visible = false;
  SBPrintCC.Visible = false;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  ENPaid.OnEnter = [this](ui::Component* s) { ENPaidEnter(s); };
  ENPaid.OnExit = [this](ui::Component* s) { ENPaidExit(s); };
  wwDBEdit1.OnEnter = [this](ui::Component* s) { wwDBEdit1Enter(s); };
  wwDBEdit1.OnExit = [this](ui::Component* s) { wwDBEdit1Exit(s); };
  wwDBEdit1.OnChange = [this](ui::Component* s) { wwDBEdit1Change(s); };
  wwDBCBPayM.OnEnter = [this](ui::Component* s) { wwDBCBPayMEnter(s); };
  wwDBCBPayM.OnSelect = [this](ui::Component* s) { wwDBCBPayMCloseUp(s); };
  wwDBCBPayM.OnExit = [this](ui::Component* s) { wwDBCBPayMExit(s); };
  BitBtn1.OnEnter = [this](ui::Component* s) { BitBtn1Enter(s); };
  BitBtn1.OnExit = [this](ui::Component*) {
    BitBtn1.Font.Size = 8;
    BitBtn1.Font.Color = ui::clWindowText;
  };
  BitBtn4.OnEnter = [this](ui::Component*) {
    BitBtn4.Font.Size = 14;
    BitBtn4.Font.Color = ui::clYellow;
  };
  BitBtn4.OnExit = [this](ui::Component*) {
    BitBtn4.Font.Size = 8;
    BitBtn4.Font.Color = ui::clWindowText;
  };
  BitBtn1.OnClick = [this](ui::Component* s) { BitBtn1Click(s); };
  BitBtn4.OnClick = [this](ui::Component*) { ModalResult = ui::mrCancel; };
  SBPrepperc.OnClick = [this](ui::Component* s) { SBPreppercClick(s); };
  SBCC_CP.OnClick = [this](ui::Component* s) { SBCC_CPClick(s); };
  SBPrintCC.OnClick = [this](ui::Component* s) { SBPrintCCClick(s); };
  SpeedButton33.OnClick = [this](ui::Component*) { pos_.SpeedButton33.UserClick(); };
  SpeedButton1.OnClick = [this](ui::Component*) { SelectNext(); };
  SpeedButton2.OnClick = [this](ui::Component*) { SelectNext(); };
  SBToken.OnClick = [this](ui::Component*) {
    wwDBCBPayM.ItemIndex = kCardPresent1;
    SelectNext();
  };
  // Runs on a close after a posting too, which is why BitBtn1Click calls card_.Committed() before
  // it sets the result.
  OnClose = [this](ui::Component*, ui::CloseAction&) {
    // Left without posting: a card charged in this showing is voided, or
    // the operator is told it stands.
    card_.Abandon();
    app::Guarded([&] {
      if (pos_.wwTblInvbyCL->Active()) pos_.wwTblInvbyCL->SetFiltered(false);
    });
  };

  // Each button books the tender its caption names ("Check" a cheque,
  // "Debit" the debit card), whatever order the list keeps them in.
  const std::pair<ui::SpeedButton*, int> items[] = {{&SBdollar, kCash}, {&SBChk, kCheck}, {&SBamx, kAmex},
                                                    {&SBmc, kMasterCard}, {&SBVisa, kVisa}, {&SBdebit, kDebit}};
  for (auto [b, item] : items) b->OnClick = [this, item](ui::Component*) { wwDBCBPayM.ItemIndex = item; };
  // Focus moves before the change is worked out, because wwDBEdit1Enter reads Dollar1 again from
  // the paid cell and sets Dollar2 to it.
  Image7.OnClick = [this](ui::Component*) {
    wwDBCBPayM.ItemIndex = kCash;
    wwDBEdit1.SetFocus();
    Dollar7 = Dollar1;
    // Change is the cash handed over less the payment: 50.00 against 32.50 gives 17.50. It is
    // negative when too little was handed over.
    Dollar5 = Dollar2 - Dollar1;
    ENChangeDue.Text = MoneyText(Dollar5);
  };
  const std::pair<ui::SpeedButton*, int> cards[] = {
      {&Image12, kDebit}, {&Image9, kAmex}, {&Image11, kMasterCard}, {&Image8, kVisa}, {&Image10, kCheck}};
  for (auto [b, item] : cards)
    b->OnClick = [this, item](ui::Component*) {
      for (ui::SpeedButton* s : {&SBEdit8, &SBEdit9, &SBEdit5, &SBEdit7}) s->Visible = false;
      wwDBCBPayM.ItemIndex = item;
      // Where the card dialog runs (flag b, or the sales-tax service) a
      // card is charged here.
      if (CardStep::IsCard(item) && card_.DialogRuns()) {
        // The charge comes first because it fills LastCard, which SBPrintCCClick then passes to
        // the approval step.
        SBCC_CPClick(this);
        SBPrintCCClick(this);
      }
      // An amount above the selection's goes back to be corrected.
      if (card_.OverOwed()) ENPaid.SetFocus();
      else BitBtn1.SetFocus();
      Dollar5 = Dollar2 - Dollar1;
      ENChangeDue.Text = MoneyText(Dollar5);
    };

  // A card reader's first character starts a charge; Enter moves on.
  auto swipeKeys = [this](ui::Component*, char32_t& k) {
    if (k == '%' || k == ';') {
      // Zeroing the key swallows it, so the reader's start character does not end up in the
      // amount.
      k = 0;
      SwipeStart();
    } else if (k == '\r') {
      k = 0;
      SelectNext();
    }
  };
  // The element type is spelled out because the list mixes plain edits and money cells, whose
  // pointer types differ and would not be deduced to a common one.
  for (ui::CustomEdit* e : std::initializer_list<ui::CustomEdit*>{&ENTotal, &ENPaid, &wwDBEdit1}) e->OnKeyPress = swipeKeys;
  wwDBCBPayM.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k == '%' || k == ';') {
      k = 0;
      // The tender is set before the charge because CardIn derives the card type from it; kDebit
      // is sent as "ATH". A swipe in one of the amount cells keeps the tender already chosen.
      wwDBCBPayM.ItemIndex = kDebit;
      SwipeStart();
    } else if (k == '\r') {
      k = 0;
      // Cash still needs the amount handed over so that change can be worked out; other tenders go
      // straight to the posting button.
      if (PayMethod() == kCash) wwDBEdit1.SetFocus();
      else BitBtn1.SetFocus();
    }
  };
}

// The connection is taken from the ticket table, so that table is opened first if it is closed.
kdb::TKDBDatabase& TCobroTodasF::Database() {
  app::OpenIfClosed(*pos_.wwTBLInv);
  return *pos_.wwTBLInv->Database();
}

MoneyOut TCobroTodasF::MoneyOutOf(Currency paid) {
  MoneyOut m;
  m.Paid = paid;
  m.Flag7 = Flag(7);
  m.Rank = pos_.OperRank;
  return m;
}

// Used by the refusal check, the refund question and the posting itself, so all three work from
// the same figures. Total is Dollar3, the whole amount owed, while Paid is what the caller asks
// about. BitBtn1Click adds workstation, shift, date and time afterwards.
SelectedPaymentInput TCobroTodasF::SelectionInput(Currency paid) {
  SelectedPaymentInput in;
  in.Client = client_;
  in.Paid = paid;
  in.Total = Dollar3;
  in.TotalCharge = totalchrg_;
  in.Prepaid = totPrepV_;
  in.CreditVar = creditvar_;
  app::Guarded([&] { in.CurrentRoute = pos_.wwTBLInv->FieldByName("Route").AsString(); });
  in.PayMethod = PayMethod();
  in.Oper = pos_.OperatorHolder();
  return in;
}

// The money-out rule is asked first and its text wins; the database check runs only if that rule
// has no objection. An exception from the database check is turned into the refusal text, so a
// failed check stops the posting instead of letting it through.
std::string TCobroTodasF::PostingRefusalOf(Currency paid) {
  if (std::string why = MoneyOutRefusal(MoneyOutOf(paid)); !why.empty()) return why;
  std::string why;
  try {
    why = SelectedPaymentRefusal(Database(), SelectionInput(paid));
  } catch (const std::exception& e) {
    why = e.what();
  }
  return why;
}

// Returns true without asking when nothing is owed back. Otherwise only an explicit Yes lets the
// posting go on.
bool TCobroTodasF::RefundsOnAccountAgreed(Currency paid) {
  Currency owed;
  app::Guarded([&] { owed = SelectedRefundsOnAccount(Database(), SelectionInput(paid)); });
  if (!(owed > kTodasZero)) return true;
  return ui::MessageDlg(app::InScreenLanguage(
                            "No se entrega la devolucion de " + MoneyText(owed) +
                                ": queda a favor del cliente y se descuenta de su balance. Continuar?",
                            "The refund of " + MoneyText(owed) +
                                " is not handed out: it stays in the client's favour, taken off the balance. Go on?"),
                        ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes;
}

bool TCobroTodasF::Flag(int position) { return app::FlagOn(SystemField(pos_, "Inv_Text9"), position); }

// With nothing selected ItemIndex is negative and the payment counts as cash, so callers get a
// usable tender code.
int TCobroTodasF::PayMethod() { return wwDBCBPayM.ItemIndex() < 0 ? kCash : wwDBCBPayM.ItemIndex(); }

void TCobroTodasF::ShowCells() {
  ENTotal.Text = MoneyText(Dollar3);
  ENPaid.Text = MoneyText(Dollar1);
  wwDBEdit1.Text = MoneyText(Dollar2);
  ENChangeDue.Text = MoneyText(Dollar5);
}

void TCobroTodasF::SetQuickTenders() {
  Suggestions{{&SBEdit8, &SBEdit9, &SBEdit5, &SBEdit7}}.For(ParseMoney(ENPaid.Text()));
}

// Does more than test: it reads Dollar1 from the paid cell, and when that is over the limit it
// shows the warning and sends the focus back. With Dollar7 at 50.00, a payment of 50.00 passes and
// 50.01 does not. It only turns the warning on; ENPaidExit and FormShow turn it off.
bool TCobroTodasF::OverLimit() {
  Dollar1 = ParseMoney(ENPaid.Text());
  if (Dollar1 <= Dollar7) return false;
  Label2.Visible = true;
  ENPaid.SetFocus();
  return true;
}

void TCobroTodasF::FormShow(ui::Component*) {
  if (pos_.OperatorHolder().empty() || pos_.OperRank < 1) {
    ModalResult = ui::mrCancel;
    return;
  }
  // The form object can be shown again, so the answers, card and posting result of the previous
  // showing are cleared before anything is loaded.
  aprobado.clear();
  invList.clear();
  LastCard = {};
  card_.Reset();
  Posted = {};
  // The main window holds these as doubles; they are converted once here so that all later sums
  // and comparisons are done in Currency.
  totPrepV_ = Currency::FromDouble(pos_.totPrepV);
  totalchrg_ = Currency::FromDouble(pos_.totalchrg);
  totupch_ = Currency::FromDouble(pos_.totupch);
  creditvar_ = Currency::FromDouble(pos_.creditvar);

  // The client: the window's client row, or the ticket in hand's.
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  app::Guarded([&] { app::OpenIfClosed(pat); });
  // A client row with number 0 counts as no client, and the client fields of the current ticket
  // are used instead.
  if (pat.Active() && !pat.IsEmpty() && pat.FieldByName("Num").AsLargeInt() != 0)
    client_ = app::ClientKeyOf(pat);
  else
    client_ = app::ClientKeyOf(*pos_.wwTBLInv, app::kTicketClientFields);
  std::string statement;
  Currency clientBalance;
  app::Guarded([&] {
    auto p = OpenTable(Database(), "pat");
    if (app::LocateClient(*p, client_)) {
      statement = p->FieldByName("Statement").AsString();
      clientBalance = p->FieldByName("Balance").AsCurrency();
    }
  });
  SBToken.Visible = statement == "T";
  LabToken.Visible = statement == "T";
  ENPaid.ReadOnly = pos_.OperRank <= 3 && Flag(8);
  LabInvList.Caption = pos_.VariablesF ? pos_.VariablesF->InvNumList : std::string();
  // Emptied first, since a second showing would otherwise add the tenders again below the old
  // ones.
  wwDBCBPayM.Items.Clear();
  if (Flag(23))
    for (const char* m : kTodasNZItems) wwDBCBPayM.Items.Add(m);
  else
    for (const char* m : kTodasItems) wwDBCBPayM.Items.Add(m);
  SBPrepperc.Visible = totPrepV_ > kTodasZero;
  Panel1.Visible = false;
  // "a" means the next bill button starts its cell from zero instead of adding to the amount
  // already there; BillClick clears the mark after the first bill.
  Pagofrom = Entregadofrom = "a";
  flag11.clear();
  flag12.clear();
  wwDBCBPayM.ItemIndex = kCash;
  cobravar.clear();
  LabFlagNOdobleP.Caption = "";
  // Index 1 prints a receipt. It is preselected when Flag(7) is on or something is prepaid, and
  // the clerk can still change it.
  RadioGroup2.ItemIndex = Flag(7) || totPrepV_ > kTodasZero ? 1 : 0;

  // The client's picked-up tickets: what they come to, and their taxes.
  Currency pickamt, balNoTax;
  // A ticket of 100.00 with taxes of 10.50 and 1.00 and a deposit of 40.00 adds 71.50 to pickamt
  // and 60.00 to balNoTax. Having a deposit, it adds nothing to subTotal_, tax1_ and tax2_, which
  // go to the card dialog.
  subTotal_ = tax1_ = tax2_ = kTodasZero;
  app::Guarded([&] {
    auto inv = OpenTable(Database(), "inv");
    for (inv->First(); !inv->Eof(); inv->Next()) {
      if (inv->FieldByName("Pat").AsLargeInt() != client_.Num || inv->FieldByName("Pat2").AsInteger() != client_.Num2 ||
          !inv->FieldByName("Post").AsBoolean())
        continue;
      const Currency total = inv->FieldByName("Total").AsCurrency(), deposit = inv->FieldByName("Deposit").AsCurrency(),
                     t1 = inv->FieldByName("Tax1").AsCurrency(), t2 = inv->FieldByName("Tax2").AsCurrency();
      pickamt += total + t1 + t2 - deposit;
      balNoTax += total - deposit;
      if (deposit == kTodasZero) {
        subTotal_ += total;
        tax1_ += t1;
        tax2_ += t2;
      }
    }
  });
  Edit1.Text = balNoTax > Currency::FromRaw(100) ? MoneyText(balNoTax) : "";
  // Total and limit start equal. Dollar3 then stays as the amount owed for this showing, while
  // Dollar7 can be changed by SBPreppercClick or the cash picture.
  Dollar3 = Dollar7 = pickamt + totupch_;
  Dollar1 = Dollar2 = totalchrg_;
  Dollar5 = kTodasZero;
  ShowCells();
  Label2.Visible = false;
  (void)clientBalance;
  // The cast gives both branches a common type; pointers to a money cell and to a combo box have
  // none the compiler would pick.
  SetActiveControl(Flag(11) ? static_cast<ui::Control*>(&ENPaid) : &wwDBCBPayM);
}

// Starts again from the total at each entry, so an amount typed earlier is replaced. The quick
// tenders are worked out from the text before that replacement.
void TCobroTodasF::ENPaidEnter(ui::Component*) {
  SetQuickTenders();
  Panel1.Visible = true;
  PayWarning.Visible = true;
  // Tells BillClick which cell the bill buttons fill: 1 is the paid cell, 2 the cash handed over.
  fromcobrot = 1;
  Dollar1 = Dollar3;
  Currency balance;
  app::Guarded([&] {
    auto p = OpenTable(Database(), "pat");
    if (app::LocateClient(*p, client_)) balance = p->FieldByName("Balance").AsCurrency();
  });
  // Money in the client's favour pays first.
  if (balance < kTodasZero) Dollar1 = Dollar1 < -balance ? kTodasZero : Dollar1 + balance;
  ENPaid.Text = MoneyText(Dollar1);
  ENPaid.SelectAll();
}

// Hiding the warning here does not let an excess through: the enter handlers of the tender list,
// the cash cell and the posting button each call OverLimit again. The change is blanked because it
// belonged to the old payment.
void TCobroTodasF::ENPaidExit(ui::Component*) {
  PayWarning.Visible = false;
  Panel1.Visible = false;
  Label2.Visible = false;
  Entregadofrom = "a";
  ENChangeDue.Text = "";
  Dollar1 = ParseMoney(ENPaid.Text());
}

// Offers the exact payment as cash handed over, selected so that typing replaces it. When the
// payment is over the limit, the focus goes back and the cash amount stays as it was.
void TCobroTodasF::wwDBEdit1Enter(ui::Component*) {
  flag11.clear();
  flag12.clear();
  fromcobrot = 2;
  SetQuickTenders();
  if (OverLimit()) return;
  Dollar2 = Dollar1;
  wwDBEdit1.Text = MoneyText(Dollar2);
  wwDBEdit1.SelectAll();
}

void TCobroTodasF::wwDBEdit1Change(ui::Component*) {
  // Suggestions follow only the first one or two characters typed into this cell. Text set by code
  // while another control has the focus is ignored.
  if (wwDBEdit1.Text().size() > 2 || ActiveControl() != &wwDBEdit1) return;
  if (flag11 == "a" || Panel1.Visible() || SBEdit7.Caption().empty()) return;
  Suggestions{{&SBEdit8, &SBEdit9, &SBEdit5, &SBEdit7}}.TypedCents(ParseMoney(wwDBEdit1.Text()),
                                                                  ParseMoney(ENPaid.Text()));
}

// Reads both cells again, since either may have changed since the last calculation. 20.00 handed
// over for 32.50 shows -12.50 and keeps the clerk in this cell, apart from the exits listed below.
void TCobroTodasF::wwDBEdit1Exit(ui::Component*) {
  Pagofrom = "a";
  Dollar2 = ParseMoney(wwDBEdit1.Text());
  Dollar1 = ParseMoney(ENPaid.Text());
  Dollar5 = Dollar2 - Dollar1;
  ENChangeDue.Text = MoneyText(Dollar5);
  // Less than the payment handed over: the clerk stays here, unless going
  // back to the payment or cancelling.
  if (Dollar2 < Dollar1 && FocusTarget() != &ENPaid && FocusTarget() != &BitBtn4 && FocusTarget() != &wwDBCBPayM)
    wwDBEdit1.SetFocus();
}

void TCobroTodasF::wwDBCBPayMEnter(ui::Component*) {
  SetQuickTenders();
  Panel1.Visible = true;
  // Coming back to the list resets the tender to cash, so a tender chosen earlier has to be picked
  // again.
  wwDBCBPayM.ItemIndex = kCash;
  if (OverLimit()) return;
  wwDBCBPayM.DroppedDown = true;
}

void TCobroTodasF::wwDBCBPayMCloseUp(ui::Component*) { wwDBEdit1.SetFocus(); }

// From the tender list the clerk can go to the payment, the cash cell, the posting button or
// Cancel; a move to another control is redirected to the cash cell.
void TCobroTodasF::wwDBCBPayMExit(ui::Component*) {
  Panel1.Visible = false;
  Pagofrom = Entregadofrom = "a";
  if (FocusTarget() == &ENPaid || FocusTarget() == &BitBtn4) return;
  if (FocusTarget() != &wwDBEdit1 && FocusTarget() != &BitBtn1) wwDBEdit1.SetFocus();
  // The sales-tax lottery hears of the sale once it is posted (BitBtn1Click).
}

void TCobroTodasF::BitBtn1Enter(ui::Component*) {
  BitBtn1.Font.Color = ui::clYellow;
  BitBtn1.Font.Size = 14;
  // The result is not needed: OverLimit itself shows the warning and moves the focus off the
  // button.
  OverLimit();
}

void TCobroTodasF::QuickTenderClick(ui::Component* Sender) {
  auto* b = dynamic_cast<ui::SpeedButton*>(Sender);
  if (!b) return;
  // Set before the cell's text changes, because wwDBEdit1Change returns at this mark and leaves
  // the suggestions alone.
  flag11 = "a";
  Dollar2 = ParseMoney(b->Caption());
  wwDBEdit1.Text = MoneyText(Dollar2);
  BitBtn1.SetFocus();
  Dollar5 = Dollar2 - Dollar1;
  ENChangeDue.Text = MoneyText(Dollar5);
}

void TCobroTodasF::CoinClick(Currency c) {
  flag11 = "a";
  if (ActiveControl() != &wwDBEdit1) return;
  // The last argument is true for the first coin since the cell was entered, as flag12 is emptied
  // on entry and marked right after this call.
  Dollar2 = Suggestions{{&SBEdit8, &SBEdit9, &SBEdit5, &SBEdit7}}.Coin(ParseMoney(wwDBEdit1.Text()), c, flag12.empty());
  flag12 = "a";
  wwDBEdit1.Text = MoneyText(Dollar2);
  Dollar5 = Dollar2 - Dollar1;
  ENChangeDue.Text = MoneyText(Dollar5);
}

// The first bill replaces the amount shown and later ones add to it: with 45.00 in the cell,
// pressing 20 and then 5 gives 20.00 and then 25.00.
void TCobroTodasF::BillClick(int bill) {
  if (fromcobrot != 1 && fromcobrot != 2) return;
  ui::CustomEdit& target = fromcobrot == 1 ? ENPaid : wwDBEdit1;
  std::string& marker = fromcobrot == 1 ? Pagofrom : Entregadofrom;
  Currency value = ParseMoney(target.Text());
  if (!marker.empty()) {
    marker.clear();
    value = kTodasZero;
  }
  // The focus has to move before the text is written, because the cell's enter handler puts in its
  // own amount and would overwrite the new one.
  if (ActiveControl() != &target) target.SetFocus();
  value += Currency::FromInt(bill);
  target.Text = MoneyText(value);
  Dollar1 = ParseMoney(ENPaid.Text());
  Dollar2 = ParseMoney(wwDBEdit1.Text());
  if (fromcobrot == 2) {
    Dollar5 = Dollar2 - Dollar1;
    ENChangeDue.Text = MoneyText(Dollar5);
  }
}

void TCobroTodasF::SBPreppercClick(ui::Component*) {
  // The limit falls with the payment: a card charged in this showing stays
  // postable.
  if (!card_.LeavesRoomForCharge(ParseMoney(ENPaid.Text()) - totPrepV_ / 2)) return;
  // Takes half of the prepaid amount off: 80.00 with 50.00 prepaid becomes 55.00, which is also
  // the new limit. The button is then hidden, so the reduction cannot be applied twice in one
  // showing.
  Dollar1 = ParseMoney(ENPaid.Text()) - totPrepV_ / 2;
  Dollar7 = Dollar1;
  ENPaid.Text = MoneyText(Dollar1);
  SBPrepperc.Visible = false;
}

// ---- card and lottery ----

void TCobroTodasF::SBCC_CPClick(ui::Component*) {
  // Refreshed before the charge because CardIn sends Dollar1 as the amount.
  Dollar1 = ParseMoney(ENPaid.Text());
  // A card already approved for this amount is not charged again, and its
  // answer, used by the approval step, is not read twice.
  card_.Charge(CardIn(), Dollar1, PayMethod());
  // LastCard changes only if the dialog was shown; otherwise the earlier answer is kept.
  if (card_.DialogShown()) LastCard = card_.Last();
  TakeAuthorisedAmount();
}

// Asked for 60.00 and authorised for 45.00, the card leaves 45.00 in both Dollar1 and the paid
// cell. Without an approval, or with equal amounts, nothing changes.
void TCobroTodasF::TakeAuthorisedAmount() {
  // Only what the card was charged is paid by card: a partial
  // authorisation leaves the rest on the tickets (the card step said so).
  if (!card_.Approved() || ParseMoney(ENPaid.Text()) == card_.ApprovedAmount()) return;
  Dollar1 = card_.ApprovedAmount();
  ENPaid.Text = MoneyText(Dollar1);
}

// Needs Dollar1 to be current, since callers get the amount from there and not from the cell. The
// subtotal and taxes cover only picked-up tickets without a deposit, so they need not add up to
// that amount.
CardDialogIn TCobroTodasF::CardIn() {
  CardDialogIn in;
  if (pos_.VariablesF) {
    in.HttpSitev = pos_.VariablesF->LabHttp;
    in.MerchIDV = pos_.VariablesF->LabMerchID;
    in.IvuPasswV = pos_.VariablesF->LabPassw;
    in.PosIDv = pos_.VariablesF->WSIDLab2;
  }
  const int m = PayMethod();
  // Every tender other than cash, check and debit is sent as credit, including the last three
  // entries of the longer list.
  in.PayWV = m == kCash || m == kCheck ? "CASH" : m == kDebit ? "ATH" : "CREDIT";
  in.wwDBESubTot = GeneralText(subTotal_);
  in.wwDBETax1 = GeneralText(tax1_);
  in.wwDBETax2 = GeneralText(tax2_);
  in.EditAmnt = MoneyText(Dollar1);
  in.CC_Comp = SystemField(pos_, "InvoiceLetter");
  in.OperV = pos_.OperatorHolder();
  app::Guarded([&] { in.InvoiceNoV = pos_.wwTBLInv->FieldByName("Num").AsString(); });
  in.patnum = client_.Num;
  in.pat2num = client_.Num2;
  in.CheckToken = SBToken.Visible();
  return in;
}

void TCobroTodasF::SBPrintCCClick(ui::Component*) {
  CardReceipt r;
  r.Client = std::to_string(client_.Num);
  r.Amount = ParseMoney(ENPaid.Text());
  r.InvList = invList;
  aprobado = card_.ApprovalStep(LastCard, r);
}

void TCobroTodasF::SwipeStart() {
  SBCC_CPClick(this);
  // Copied before SBPrintCCClick, since the approval step uses up the answer held in LastCard.
  const int option = LastCard.CcOption;
  SBPrintCCClick(this);
  // An option outside the list leaves the tender as it is; the list can hold six or nine entries.
  if (option >= 0 && option < wwDBCBPayM.Items.Count()) wwDBCBPayM.ItemIndex = option;
  card_.Rebook(option);
  if (aprobado == "si") BitBtn1.SetFocus();
  else ENPaid.SetFocus();
}

// ---- posting ----

void TCobroTodasF::BitBtn1Click(ui::Component*) {
  // cobravar is set just before the posting and emptied only if the posting fails or the form is
  // shown anew, so a second click cannot post the same tickets twice.
  if (!cobravar.empty()) return;
  // The warning stands (the paid cell was sent back to): nothing posts.
  if (Label2.Visible() || OverLimit()) return;
  if (TenderRefused(ParseMoney(wwDBEdit1.Text()))) {
    wwDBEdit1.SetFocus();
    wwDBEdit1.SelectAll();
    return;
  }
  Dollar1 = ParseMoney(ENPaid.Text());
  // Money out of the drawer: refused where the rule refuses it, asked about
  // otherwise, before the card and the posting.
  if (!MoneyOutAgreed(MoneyOutOf(Dollar1))) {
    ENPaid.SetFocus();
    return;
  }
  // What the posting would refuse is said now, before any card is charged.
  if (std::string why = PostingRefusalOf(Dollar1); !why.empty()) {
    ui::ShowMessage(why);
    ENPaid.SetFocus();
    return;
  }
  // A refund closed with nothing handed out stays owed to the client on the
  // balance: asked first.
  if (!RefundsOnAccountAgreed(Dollar1)) {
    ENPaid.SetFocus();
    return;
  }
  // Only an approved charge posts a card where the dialog runs; an approval
  // left for another tender or amount is voided first.
  int method = PayMethod();
  // Remembered because ReadyToPost may make the charge itself; comparing before and after tells
  // whether the receipts still have to be produced.
  const bool approvedBefore = card_.Approved();
  // ReadyToPost works on copies of amount and tender, and what it leaves in them is put back into
  // the cells if it says no.
  Currency amount = Dollar1;
  if (!card_.ReadyToPost(amount, method, [&] { return CardIn(); })) {
    if (method >= 0 && method < wwDBCBPayM.Items.Count()) wwDBCBPayM.ItemIndex = method;
    // A charge that could not be voided comes back whole, to be posted.
    if (amount != Dollar1) {
      Dollar1 = amount;
      ENPaid.Text = MoneyText(Dollar1);
    }
    ENPaid.SetFocus();
    return;
  }
  TakeAuthorisedAmount();
  if (card_.Approved() && !approvedBefore) {
    // Charged now, at the posting: its receipts as at any charge.
    LastCard = card_.Last();
    SBPrintCCClick(this);
  }
  // Taken before the posting, while the ticket table and the cells still describe this sale;
  // AfterCommit needs it once the posting is done.
  const CardDialogIn sale = CardIn();
  cobravar = "a";
  Dollar2 = ParseMoney(wwDBEdit1.Text());
  Dollar5 = Dollar2 - Dollar1;
  receiptHanded_ = MoneyText(Dollar2);
  receiptChange_ = MoneyText(Dollar5);

  // Built after TakeAuthorisedAmount, so a partial authorisation posts only what the card paid.
  SelectedPaymentInput in = SelectionInput(Dollar1);
  in.Wsid = WorkstationOf(pos_);
  in.Shift = ShiftOf(pos_, Database());
  in.CountActivity = pos_.VariablesF && pos_.VariablesF->LabelMinDisc == "0";
  in.CopyToTransNI = TaxServiceConfigured(pos_);
  // Date and time are read once, and the same values go to the posting and AfterCommit; the
  // receipt prints the same date.
  in.Today = app::TodayNumber();
  in.TimeOfDay = app::NowTimeOfDay();
  in.claims = {pos_.wwTBLInv, pos_.wwTBLPat};
  try {
    Posted = PostSelectedTickets(Database(), in);
  } catch (const std::exception& e) {
    // Nothing was written: the operator may try again or cancel.
    cobravar.clear();
    ui::ShowMessage(e.what());
    return;
  }
  // Has to come before the form closes, since closing calls Abandon, and this charge now pays for
  // posted tickets.
  card_.Committed();
  card_.AfterCommit(sale, client_, in.Today, in.TimeOfDay);
  invList = Posted.InvList;
  pos_.FooterCalcFlag = "D";
  pos_.Label18.Caption = receiptHanded_;
  pos_.Label19.Caption = receiptChange_;
  pos_.NumCLHolder = std::to_string(client_.Num);
  // A posting that raised the client's balance gets a receipt even if the clerk chose No.
  if (Posted.BalanceRaised) RadioGroup2.ItemIndex = 1;

  // The window: fresh tables, a blank ticket, no operator nor client. A
  // blank ticket the window held is dropped, never posted by the refresh:
  // the only rows stored are the ones the clerk made.
  app::Guarded([&] {
    pos_.wwTBLInv->Cancel();
    pos_.wwTblInvL->Refresh();
    pos_.wwTBLInv->Refresh();
    pos_.wwTBLInv->Append();
  });
  OpenDrawerAfterPayment(pos_, Dollar1);
  if (RadioGroup2.ItemIndex() == 1) {
    std::string text = "Recibo\r\n";
    for (const char* f : {"Name", "Add1", "Add2", "Add3"}) text += SystemField(pos_, f) + "\r\n";
    text += "Fecha: " + DateTextOf(in.Today) + "\r\n";
    text += "Cliente: " + std::to_string(client_.Num) + " " + std::to_string(client_.Num2) + "\r\n";
    text += "Facturas: " + invList + "\r\n";
    text += "Pagado: " + MoneyText(Dollar1) + "\r\n";
    text += "Entregado: " + receiptHanded_ + "\r\n";
    text += "Cambio: " + receiptChange_ + "\r\n";
    // The operator comes from the posting's input, so the receipt names the one who was booked.
    text += "Empleado: " + in.Oper + "\r\n\r\n\r\n";
    PrintPaymentReceipt(pos_, text);
  }
  ui::MessageDlgPos(app::InScreenLanguage("Presione Enter para continuar", "Enter to continue"),
                    ui::MsgType::Information, ui::mbOK, 200, 400);
  app::Guarded([&] {
    pos_.wwTBLPat->Refresh();
    // A row left in edit or insert state is cancelled, so it cannot be stored later by moving off
    // it.
    if (pos_.wwTBLPat->State() != kdb::dsBrowse) pos_.wwTBLPat->Cancel();
  });
  app::Guarded([&] {
    pos_.wwDBEOperator.Text = "";
    pos_.wwDBECliNum.Text = "";
  });
  // Set last, after the receipt and the clearing of the window, so the caller sees OK only for a
  // finished payment.
  ModalResult = ui::mrOk;
}

}  // namespace payments
