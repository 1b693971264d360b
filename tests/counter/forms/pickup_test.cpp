// Pick-up through the main window's invoice-number field, its menu items
// and its buttons, over saved tickets as the save leaves them: delivery,
// prepayment from the advance-payment button, cancel, quick tickets
// reopened, delivered and unknown numbers, the client's open-ticket
// footers, the sign-in gate, the typed price table, and the change of a
// ticket's client with its gates and day-row holders.

#include <gtest/gtest.h>

#include "app/form_registry.h"
#include "counter/counter_payments.h"
#include "counter/pickup.h"
#include "payments/cobro1_form.h"
#include "payments/lot4_form.h"
#include "tests/payments/support/payment_shop.h"

namespace {

using paytest::RowOf;
using payments::Tcobro1F;

// Amounts go in as text and the piece count is set to 2 for every ticket built here. A test that
// needs another count, client, line list or conveyor text overwrites it on the returned copy
// before the shop is made.
paytest::Ticket SavedTicket(int num, const char* total, const char* tax1, const char* deposit = "0") {
  paytest::Ticket t = paytest::MakeTicket(num, total, tax1, deposit);
  t.Toti = 2;
  return t;
}

paytest::Shop ShopWith(std::vector<paytest::Ticket> tickets) { return paytest::ShopOf(std::move(tickets)); }

class Pickup : public paytest::CounterTest {};

TEST_F(Pickup, APaidTicketLeavesTheOpenTicketsAndABlankTicketFollows) {
  Open(ShopWith({SavedTicket(2001, "10.00", "0.70")}));
  // Answers and modal handlers are queued before the key press, because the payment form and its
  // message run inside that press and return before the next line of the test.
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  // The checks in the handler would be skipped silently if the form never opened, so this flag
  // proves that they ran.
  bool shown = false;
  h.driver.OnModal("Tcobro1F", [&](ui::Form& f) {
    shown = true;
    // The ticket and its client are claimed while the form is up.
    EXPECT_EQ(pos->wwTBLInv->State(), kdb::dsEdit);
    EXPECT_EQ(pos->wwTBLPat->State(), kdb::dsEdit);
    dynamic_cast<Tcobro1F&>(f).BitBtn1.UserClick();
  });
  pos->EntreNumFactura1.Click();
  EXPECT_TRUE(pos->wwDBEInvNum.Focused());
  pos->Type("2001");
  // Typing the digits is not enough: leaving the field starts the lookup, and the whole payment
  // takes place before this call returns.
  pos->PressKey(ui::vk::Tab);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(RowOf(data, "inv", "Num", 2001, {"Num"}).empty());
  // The first ten characters are the date, so whatever follows it in DateP cannot upset the
  // comparison.
  EXPECT_EQ(RowOf(data, "hist", "Num", 2001, {"DateP"})["DateP"].substr(0, 10), "2026-01-05");
  // The window is ready for the next customer: a blank ticket is being inserted, the old client's
  // row is no longer in edit and the focus is back on the operator.
  EXPECT_EQ(pos->wwTBLInv->State(), kdb::dsInsert);
  EXPECT_NE(pos->wwTBLPat->State(), kdb::dsEdit) << "the client is let go";
  EXPECT_TRUE(pos->wwDBEOperator.Focused());
}

TEST_F(Pickup, AdvancePaymentButtonTakesADepositKeptOnTicketAndHistoryAlike) {
  Open(ShopWith({SavedTicket(2001, "40.00", "2.80")}));
  h.dialogs.AnswerText("");    // no comment line
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  auto& pay = *paytest::ControllerOf<counter::TCounterPayments>(*pos);
  h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& f = dynamic_cast<Tcobro1F&>(form);
    EXPECT_TRUE(f.BitBtnPrepago.Visible()) << "opened in prepayment mode";
    EXPECT_FALSE(f.BitBtn1.Visible());
    f.ENpaid.Text = "15";
    f.BitBtnPrepago.UserClick();
  });
  pos->wwDBEInvNum.SetFocus();
  EXPECT_TRUE(pay.Panel9.Visible()) << "the action panel shows with the field";
  pos->Type("2001");
  // No Tab is sent first. The number is still just typed text when the button is pressed, and the
  // button has to pick it up from there.
  pay.SBPagoAd.UserClick();
  EXPECT_EQ(pos->PrepaidAmnt, 15.0);
  EXPECT_EQ(pos->fromwhereflag, "") << "cleared by the payment form";
  const std::vector<std::string> fields = {"Num", "Pat", "Total", "Tax1", "Tax2", "Deposit", "Toti", "Date", "Ddate"};
  // The same field list is read from both tables and compared as a whole. Checking the deposit
  // alone would miss a total, tax, count or date that drifted apart between the ticket and its
  // history copy.
  auto inv = RowOf(data, "inv", "Num", 2001, fields);
  EXPECT_EQ(inv["Deposit"], "15");
  EXPECT_EQ(inv, RowOf(data, "hist", "Num", 2001, fields));
}

TEST_F(Pickup, TheAdvancePaymentButtonWithoutANumberOnlyPointsAtTheField) {
  Open(ShopWith({}));
  auto& pay = *paytest::ControllerOf<counter::TCounterPayments>(*pos);
  pos->wwDBEOperator.SetFocus();
  pos->Type("AA");
  pos->wwDBEInvNum.SetFocus();
  pay.SBPagoAd.UserClick();
  EXPECT_TRUE(pos->wwDBEInvNum.Focused());
  EXPECT_EQ(pos->wwDBEInvNum.Color(), ui::clSilver);
  // The flag stays at "I" because no payment form has run to clear it, unlike the deposit test
  // above, where it ends up empty.
  EXPECT_EQ(pos->fromwhereflag, "I");
}

TEST_F(Pickup, CancellingLetsTheTicketAndClientGoAndEmptiesTheFields) {
  Open(ShopWith({SavedTicket(2001, "10.00", "0.70")}));
  // The handler presses cancel and nothing else, so whatever is released afterwards is released by
  // the cancel path itself.
  h.driver.OnModal("Tcobro1F", [](ui::Form& f) { dynamic_cast<Tcobro1F&>(f).BitBtn4.UserClick(); });
  paytest::TypeTicketNumber(*pos, 2001);
  EXPECT_EQ(RowOf(data, "inv", "Num", 2001, {"Num"})["Num"], "2001");
  EXPECT_NE(pos->wwTBLPat->State(), kdb::dsEdit);
  EXPECT_EQ(pos->wwTBLInv->State(), kdb::dsInsert);
  EXPECT_EQ(pos->wwDBECliNum.Text(), "");
  EXPECT_TRUE(pos->wwDBEInvNum.Focused());
  // Nothing holds the ticket any more: another cursor may take it.
  kdb::TKDBTable& other = data.Open("inv");
  ASSERT_TRUE(other.Locate("Num", kdb::TKDBVariant::Integer(2001), 0));
  // Edit on a second cursor would fail if the window still held the row, which a check of the
  // window's own table state could not show. The Cancel after it gives the row up again.
  EXPECT_NO_THROW(other.Edit());
  other.Cancel();
}

TEST_F(Pickup, NoPaymentWithNobodySignedIn) {
  // The empty operator and rank 0 open the counter with nobody signed in.
  Open(ShopWith({SavedTicket(2001, "10.00", "0.70")}), "", 0);
  h.dialogs.Answer(ui::mrOk);
  paytest::TypeTicketNumber(*pos, 2001);
  EXPECT_EQ(h.dialogs.Texts().back(), "Entre su codigo de operador antes de cobrar.");
  EXPECT_TRUE(h.driver.ModalLog().empty()) << "the payment form is never shown";
  EXPECT_EQ(RowOf(data, "inv", "Num", 2001, {"Num"})["Num"], "2001");
  EXPECT_NE(pos->wwTBLInv->State(), kdb::dsEdit);
  EXPECT_TRUE(pos->wwDBEOperator.Focused());
  // The payment form asked directly refuses too.
  pos->InvVar1 = "2001";
  // The gate is tested twice: the counter refuses before showing the form, and here the form
  // refuses by itself when opened with a ticket number already in InvVar1. The cancel result and
  // the empty trans table show that no payment was booked.
  EXPECT_EQ(app::ShowForm("Tcobro1F", "Cobro", app::FormContext{pos, {}}), ui::mrCancel);
  EXPECT_EQ(paytest::CountRows(data, "trans"), 0);
}

// On an English screen the counter's refusals are English.
TEST_F(Pickup, WithNobodySignedInAnEnglishScreenIsToldInEnglish) {
  // The language belongs to the application, not to this fixture, so it outlives the test. The
  // guard object below puts the native one back in its destructor, even on an early exit;
  // otherwise later tests that expect Spanish texts would fail.
  ui::App().localizer().SwitchToExt(ui::Localizer::kEnglish);
  struct Native {
    ~Native() { ui::App().localizer().SwitchToExt(ui::Localizer::kNative); }
  } native;
  Open(ShopWith({SavedTicket(2001, "10.00", "0.70")}), "", 0);
  h.dialogs.Answer(ui::mrOk);
  paytest::TypeTicketNumber(*pos, 2001);
  EXPECT_EQ(h.dialogs.Texts().back(), "Enter your operator code before taking a payment.");
  EXPECT_TRUE(h.driver.ModalLog().empty());
}

TEST_F(Pickup, AQuickTicketIsReopenedWithItsOwnHolders) {
  paytest::Ticket fast = SavedTicket(2002, "12.00", "0");
  fast.Conv = "FAST";
  fast.Toti = 4;
  // The values of a line are quantity, name, charged price, base price and menu number. The three
  // lines cover an up-charge, a coupon with a negative price, and tailoring that must be left out
  // of the up-charge sum.
  fast.Lines = {paytest::Line{2, "Camisa", "3.00", "2.50", 1}, paytest::Line{1, "Cupon", "-1.00", "0", 11},
                paytest::Line{1, "Ruedo", "8.00", "5.00", 10}};
  Open(ShopWith({fast}));
  // Left over from an earlier change of client.
  pos->invupchtH = 99;
  // The stale 99s show that the holders are set afresh and not added to: adding would give 103
  // pieces here and an up-charge of 100.
  pos->TotaliHolder = 99;
  paytest::TypeTicketNumber(*pos, 2002);
  EXPECT_TRUE(h.driver.ModalLog().empty()) << "no payment form for a quick ticket";
  EXPECT_EQ(pos->ChangeInv, "A");
  EXPECT_EQ(pos->FastTicket3, "a");
  EXPECT_EQ(pos->wwTBLInv->State(), kdb::dsEdit);
  EXPECT_DOUBLE_EQ(pos->ddateholder1, pos->wwTBLInv->FieldByName("Ddate").AsDateTime());
  EXPECT_DOUBLE_EQ(pos->TotaliHolder, 4);
  // If the tailoring line were counted, its 8.00 - 5.00 would raise the sum from 1.0 to 4.0.
  EXPECT_DOUBLE_EQ(pos->invupchtH, 1.0) << "2 x (3.00 - 2.50); tailoring (menu 10) is not an up-charge";
  EXPECT_DOUBLE_EQ(pos->invcuptH, -1.0);
  EXPECT_DOUBLE_EQ(pos->invtotH, 12.0);
  EXPECT_EQ(pos->wwTBLInv->FieldByName("TotalHL").AsString(), "12");
}

TEST_F(Pickup, DeliveredAndUnknownNumbers) {
  struct Case {
    const char* name;
    int num;
    const char* client;  // typed into the client field first ("" none)
    bool historyForm;
    bool focusClient;
  } cases[] = {
      {"delivered: the history form, a blank ticket", 1500, "", true, false},
      {"unknown with a client: a new ticket with the number", 3000, "5551234", false, false},
      {"unknown without a client: asks for the client", 3001, "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder and window, so a ticket or focus left by one case cannot
    // decide the next.
    apptest::ShopData& folder = Fresh();
    // Ticket 2001 is never touched. It gives the row count at the end a baseline of 1, so a stray
    // write of 3000 or 3001 would show up as 2.
    paytest::Shop shop = ShopWith({SavedTicket(2001, "10.00", "0")});
    shop.delivered = {SavedTicket(1500, "5.00", "0")};
    shop.Make(folder);
    app::TPosF& w = paytest::OpenCounter();
    if (c.historyForm) h.dialogs.Answer(ui::mrOk);  // the history form is not in this version yet
    if (*c.client) {
      w.wwDBECliNum.SetFocus();
      w.Type(c.client);
    }
    paytest::TypeTicketNumber(w, c.num);
    EXPECT_TRUE(h.driver.ModalLog().empty());
    kdb::TKDBTable& inv = *w.wwTBLInv;
    EXPECT_EQ(inv.State(), kdb::dsInsert);
    // A delivered number must not be carried into the blank ticket, which stays at 0, while an
    // unknown number is kept as the number of the new ticket.
    EXPECT_EQ(inv.FieldByName("Num").AsInteger(), c.historyForm ? 0 : c.num);
    if (*c.client) {
      EXPECT_EQ(inv.FieldByName("Pat").AsString(), c.client);
    }
    EXPECT_EQ(w.wwDBECliNum.Focused(), c.focusClient);
    if (c.historyForm) {
      EXPECT_TRUE(w.wwDBEOperator.Focused());
      EXPECT_EQ(w.wwTblHist->FieldByName("Num").AsInteger(), 1500);
    }
    // The new ticket exists just as a pending insert in the window's cursor at this point; the
    // table itself still has its one row.
    EXPECT_EQ(paytest::CountRows(folder, "inv"), 1) << "nothing written";
  }
}

TEST_F(Pickup, AnEmptyFieldKeepsTheFocusUnlessGoingToTheOperatorOrClient) {
  Open(ShopWith({}));
  pos->wwDBEInvNum.SetFocus();
  // Moving to the grid with the number field empty is turned back, while the operator field
  // further down is let through.
  pos->wwDBGrid1.SetFocus();
  EXPECT_TRUE(pos->wwDBEInvNum.Focused());
  pos->wwDBEOperator.SetFocus();
  EXPECT_TRUE(pos->wwDBEOperator.Focused());
}

TEST_F(Pickup, TheFootersSumTheClientsOpenTickets) {
  paytest::Ticket a = SavedTicket(2001, "10.00", "0.70", "5");
  paytest::Ticket b = SavedTicket(2002, "20.00", "1.40");
  paytest::Ticket other = SavedTicket(2003, "99.00", "1");
  // This ticket belongs to someone else. If the filter on the client failed, its 99.00 would push
  // the total from 30.00 to 129.00.
  other.Pat = 7777777;
  Open(ShopWith({a, b, other}));
  pos->wwDBECliNum.SetFocus();
  pos->Type("5551234");
  pos->wwDBEInvNum.SetFocus();
  const auto& f = paytest::ControllerOf<counter::TPickup>(*pos)->Footers;
  EXPECT_EQ(f.Total, kdb::Currency::FromInt(30));
  EXPECT_EQ(f.Deposit, kdb::Currency::FromInt(5));
  // Balance is totals plus tax less deposits: 30.00 + 2.10 - 5.00 = 27.10.
  EXPECT_EQ(f.Balance, payments::ParseMoney("27.10"));
  EXPECT_EQ(pos->wwDBGrid3.ColumnByName("Total")->FooterValue, "$30.00");
  EXPECT_EQ(pos->wwDBGrid3.ColumnByName("Deposit")->FooterValue, "$5.00");
  // The balance has no column of its own and is shown in the footer under Num.
  EXPECT_EQ(pos->wwDBGrid3.ColumnByName("Num")->FooterValue, "$27.10");
}

TEST_F(Pickup, ATypedPriceTableMustBeAPlainName) {
  // Below rank 4 nobody is asked for a price table.
  Open(ShopWith({}), "BB", 3);
  pos->wwDBEInvNum.SetFocus();
  h.dialogs.Answer(ui::mrOk);
  pos->PressKey(ui::vk::Control, ui::ssCtrl);
  EXPECT_EQ(h.dialogs.Shown().back().text, counter::PriceTableRankText());
  EXPECT_EQ(pos->PriceTable, "");
  // The rank is fixed when the shop is opened, so the second half starts over with a rank 4
  // operator.
  Fresh();
  Open(ShopWith({}), "CC", 4);
  pos->wwDBEInvNum.SetFocus();
  // A name with dots and a slash is refused with a message and leaves PriceTable empty. The next
  // try, with PT_2, is accepted without a message, so no further button answer is queued for it.
  h.dialogs.AnswerText("../x");
  h.dialogs.Answer(ui::mrOk);
  pos->PressKey(ui::vk::Control, ui::ssCtrl);
  EXPECT_EQ(pos->PriceTable, "");
  h.dialogs.AnswerText("PT_2");
  pos->PressKey(ui::vk::Control, ui::ssCtrl);
  EXPECT_EQ(pos->PriceTable, "PT_2");
  EXPECT_TRUE(counter::ValidPriceTableName("ABC"));
  EXPECT_FALSE(counter::ValidPriceTableName("a/b"));
  // Eleven letters are refused for length alone, since ABC shows that plain letters are fine.
  EXPECT_FALSE(counter::ValidPriceTableName("ABCDEFGHIJK"));
}

TEST_F(Pickup, APrepaymentInALotShopAsksForTheTagsAfterwards) {
  paytest::Ticket t = SavedTicket(2001, "20.00", "0");
  // 5 and 2 add up to the 7 pieces of the ticket. The tag form asks for 2 tags for them, and 2 Tag
  // rows are expected at the end.
  t.Toti = 5;
  t.Toti2 = 2;
  paytest::Shop shop = ShopWith({t});
  // This setting is what makes the shop a lot shop; without it the ticket would follow the
  // ordinary prepayment path.
  shop.system.push_back({"TagSubrutine", "P"});
  Open(shop);
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  h.driver.OnModal("Tcobro1F", [](ui::Form& form) {
    auto& f = dynamic_cast<Tcobro1F&>(form);
    f.ENpaid.Text = "10";
    f.BitBtnPrepago.UserClick();  // no comment question in a lot shop
  });
  // Both handlers are needed up front, since the tag form opens within the same menu click once
  // the payment form has closed.
  h.driver.OnModal("TLot4F", [](ui::Form& d) {
    EXPECT_EQ(dynamic_cast<payments::TLot4F&>(d).LabNumT.Caption(), "2") << "7 pieces";
    dynamic_cast<payments::TLot4F&>(d).SpeedButton11.UserClick();  // YELLOW
    d.Type("300\r");
  });
  pos->wwDBEInvNum.SetFocus();
  pos->Type("2001");
  pos->PagoAdelantado1.Click();  // the menu item (F11)
  EXPECT_EQ(paytest::CountRows(data, "Tag"), 2);
  EXPECT_EQ(RowOf(data, "Tag", "TagNum", 301, {"InvNum", "Color"}),
            (std::map<std::string, std::string>{{"InvNum", "2001"}, {"Color", "Y"}}));
}

TEST_F(Pickup, ChangeTicketFromThePaymentFormRunsAfterItCloses) {
  Open(ShopWith({SavedTicket(2001, "10.00", "0")}));
  // The payment form is left through its change-ticket button, and the dialog that follows must
  // already hold the same number. Two forms in the modal log and no trans row show that the change
  // replaced the payment.
  h.driver.OnModal("Tcobro1F", [](ui::Form& f) { dynamic_cast<Tcobro1F&>(f).SpeedButton6.UserClick(); });
  h.driver.OnModal("TChangeInvFF", [](ui::Form& f) {
    EXPECT_EQ(dynamic_cast<counter::TChangeInvFF&>(f).wwDBEdit1.Text(), "2001");
    dynamic_cast<counter::TChangeInvFF&>(f).BitBtn2.UserClick();
  });
  paytest::TypeTicketNumber(*pos, 2001);
  EXPECT_EQ(h.driver.ModalLog().size(), 2u);
  EXPECT_EQ(paytest::CountRows(data, "trans"), 0);
}

// ---- changing a ticket's client ----

TEST_F(Pickup, WhoMayChangeATicketsClient) {
  // Inv_Text6 position 2, Inv_Text9 position 8, operator, rank -> dialog shown.
  struct Case {
    // Positions count from one. A 2 in position 2 of the first text, or an 8 in position 8 of the
    // second, raises the needed rank to 4. With neither mark rank 3 is enough and rank 0 is not,
    // and an empty operator is refused even at rank 3.
    const char* text6;
    const char* text9;
    const char* oper;
    int rank;
    bool allowed;
  } cases[] = {
      {"12.......", ".........", "AA", 3, false}, {"12.......", ".........", "AA", 4, true},
      {"..", ".........", "AA", 3, true},         {"..", ".......8.", "AA", 3, false},
      {"..", ".......8.", "AA", 4, true},         {"..", ".........", "", 3, false},  // nobody signed in
      {"..", ".........", "AA", 0, false},
  };
  // The rule reads just the operator and the rank from the window, so a bare form without an
  // opened shop is enough.
  app::TPosF probe;
  for (const Case& c : cases) {
    probe.OperatorHolder_ = c.oper;
    probe.OperRank = c.rank;
    EXPECT_EQ(counter::MayChangeTicketClient(probe, c.text6, c.text9), c.allowed)
        << c.text6 << " " << c.text9 << " " << c.oper << " " << c.rank;
  }
}

TEST_F(Pickup, ChangingTheClientFillsTheHoldersAndReopensTheTicket) {
  paytest::Ticket t = SavedTicket(2001, "16.00", "1.12", "2");
  t.Toti = 4;
  t.Toti2 = 1;
  // Saco is charged below its base price, 4.00 against 4.50, and feeds the down-charge; Camisa and
  // Vestido feed the up-charge. Counting the last two lines by mistake would add 3.00 and 1.00 and
  // turn 4.0 into 8.0.
  t.Lines = {paytest::Line{2, "Camisa", "3.00", "2.50", 1}, paytest::Line{1, "Saco", "4.00", "4.50", 2},
             paytest::Line{1, "Vestido", "9.00", "6.00", 3}, paytest::Line{2, "Cupon", "-1.00", "0", 12},
             paytest::Line{1, "Ruedo", "8.00", "5.00", 9}, paytest::Line{1, "Zipper", "2.00", "1.00", 10}};
  paytest::Shop shop = ShopWith({t});
  paytest::Client other;
  other.Num = 7654321;
  // The trailing blanks are deliberate: the name must come out as "Perez, Luis", with the padding
  // trimmed before the comma.
  other.LastNames = "Perez   ";
  other.FirstName = "Luis";
  shop.clients.push_back(other);
  Open(shop);
  auto& pay = *paytest::ControllerOf<counter::TCounterPayments>(*pos);
  h.driver.OnModal("TChangeInvFF", [&](ui::Form& form) {
    auto& d = dynamic_cast<counter::TChangeInvFF&>(form);
    EXPECT_EQ(d.wwDBEdit1.Text(), "2001");
    d.PressKey(ui::vk::Return);  // leaves the ticket number
    EXPECT_TRUE(d.Label2.Visible()) << "a ticket with a deposit shows the warning";
    EXPECT_TRUE(d.Edit2.Focused());
    EXPECT_EQ(d.Edit2.Text(), "5551234");
    // The dialog fills in the present client, so the field is emptied first to let the typed
    // number stand alone.
    d.Edit2.Text = "";
    d.Type("7654321\r");
    EXPECT_EQ(d.Edit3.Text(), "Perez, Luis");
    EXPECT_TRUE(d.BitBtn1.Visible());
    d.BitBtn1.UserClick();
  });
  pos->wwDBEInvNum.SetFocus();
  pos->Type("2001");
  pay.SBCambiaF.UserClick();
  EXPECT_EQ(pos->ChangeInv, "A");
  kdb::TKDBTable& inv = *pos->wwTBLInv;
  // The row is still in edit, so the checks below read the new client from the window's cursor,
  // not from a saved row.
  EXPECT_EQ(inv.State(), kdb::dsEdit);
  EXPECT_EQ(inv.FieldByName("Pat").AsInteger(), 7654321);
  EXPECT_EQ(inv.FieldByName("PatName").AsString(), "Perez, Luis");
  EXPECT_EQ(pos->INVPATHOLDER, "Perez, Luis");
  EXPECT_DOUBLE_EQ(pos->invtotH, 16.0);
  EXPECT_DOUBLE_EQ(pos->TotaliHolder, 4);
  EXPECT_DOUBLE_EQ(pos->totali2Holder, 1);
  // Up: 2 x 0.50 + 3.00; down: 0.50; coupons: 2 x -1.00; menus 9 and 10 in neither.
  EXPECT_DOUBLE_EQ(pos->invupchtH, 4.0);
  EXPECT_DOUBLE_EQ(pos->invdownchtH, 0.5);
  EXPECT_DOUBLE_EQ(pos->invcuptH, -2.0);
  // The number field is locked while the reopened ticket is being changed, and work goes on at the
  // date field.
  EXPECT_FALSE(pos->wwDBEInvNum.Enabled());
  EXPECT_TRUE(pos->wwDbdatet.Focused());
}

TEST_F(Pickup, TheChangeDialogRefusesUnknownTicketsAndTicketsWithoutHistory) {
  paytest::Shop shop = ShopWith({SavedTicket(2001, "10.00", "0")});
  // The shop is made by hand instead of through Open, because the extra row has to be in the table
  // before the counter window opens.
  shop.Make(data);
  // An open ticket that was never saved has no history copy.
  kdb::TKDBTable& inv = data.Open("inv");
  // Appending to inv alone leaves hist without a row for 2009, which is the state the second
  // refusal needs.
  apptest::ShopData::Append(inv, paytest::TicketRow(SavedTicket(2009, "1.00", "0")));
  inv.Close();
  pos = &paytest::OpenCounter();
  h.driver.OnModal("TChangeInvFF", [&](ui::Form& form) {
    auto& d = dynamic_cast<counter::TChangeInvFF&>(form);
    d.Type("4444\r");
    EXPECT_EQ(d.Edit3.Text(), "Factura no existe en inventario");
    EXPECT_TRUE(d.wwDBEdit1.Focused());
    // After the unknown number the test clears the field itself; after the missing history the
    // dialog is expected to have emptied it.
    d.wwDBEdit1.Text = "";
    d.Type("2009\r");
    EXPECT_EQ(d.Edit3.Text(), " History Inf. Not found");
    EXPECT_EQ(d.wwDBEdit1.Text(), "");
    EXPECT_FALSE(d.BitBtn1.Visible());
    d.BitBtn2.UserClick();
  });
  pos->Cambia1.Click();  // the menu item (F8)
  // Leaving the dialog without a valid ticket must not start a change: the flag stays empty and
  // the window keeps its blank ticket.
  EXPECT_EQ(pos->ChangeInv, "");
  EXPECT_EQ(pos->wwTBLInv->State(), kdb::dsInsert);
}

}  // namespace
