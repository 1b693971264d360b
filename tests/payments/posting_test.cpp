// The three postings over a data folder built from the catalogue, each
// checked row by row against amounts worked out by hand: the journal, the
// day row, the client, the history copy, the account line, the lines and
// the open ticket. A posting that fails part-way leaves every table as it
// was.

#include <gtest/gtest.h>

#include <chrono>

#include "payments/posting.h"
#include "tests/payments/support/money_check.h"
#include "tests/payments/support/payment_shop.h"

namespace {

using kdb::Currency;
using paytest::RowOf;

// Runs full payments, deposits and voids against small shops built on the spot and compares the
// stored rows with expected figures. OneTicket describes a shop around ticket 1001, Make writes it
// to the data folder, and Input prepares the payment that a posting then applies. The shop has to
// be written before anything is posted. Tables are read back afterwards as text, so expected
// amounts are strings without trailing zeros, such as "2.5" for 2.50. The later tests make a
// posting fail and check that nothing of it stays behind.
double Day(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  // Days since 1970-01-01 moved to the day numbers the tables use: 2026-01-05 is day 20458, and
  // 20458 + 25569 = 46027.
  return double(sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count()) + 25569.0;
}

// Amounts are written as text and read by the payments parser, so no figure in these tests starts
// out as a rounded double.
Currency PostingMoney(const char* text) { return payments::ParseMoney(text); }

// `balance` is what the form claims is owed, which need not match the ticket; the refusal cases
// depend on being able to set the two apart.
payments::PaymentInput Input(int num, const char* paid, const char* balance, int method = payments::kCash) {
  payments::PaymentInput in;
  in.InvNum = num;
  in.Paid = PostingMoney(paid);
  in.Balance = PostingMoney(balance);
  in.PayMethod = method;
  in.Oper = "AA";
  in.Wsid = 1;
  in.Shift = 3;
  // Must be the client whose row the tests read back, or the balance checks would look at a client
  // the posting never touched.
  in.Client = {5551234, 0};
  // The day row, the client's last transaction and the pick-up date are all checked against this
  // date.
  in.Today = Day(2026, 1, 5);
  in.TimeOfDay = 0.5;
  return in;
}

// Ticket 1001 with two lines of 2 and 1 pieces, which is why Toti is 3. Tests count 2 rows in the
// line tables, so a change to the lines here changes their expectations too.
paytest::Shop OneTicket(const std::string& total, const std::string& tax1, const std::string& deposit = "0",
                        const std::string& statement = "") {
  paytest::Ticket t = paytest::MakeTicket(1001, total, tax1, deposit);
  t.Toti = 3;
  t.Route = "R1";
  t.Lines = {paytest::Line{2, "Camisa", "5.00"}, paytest::Line{1, "Pantalon", "10.00"}};
  return paytest::ShopOf({t}, "0", statement);
}

// The ticket comes to 20.00 + 2.15 = 22.15. Paying 10 leaves 12.15, which must appear as the
// journal's credit, as the client's new balance and, for the statement client, on the account
// line.
TEST(FullPayment, JournalDayClientAndHistoryFollowTheTender) {
  // Ticket 20.00 + 2.15 tax, 3 pieces. Each case pays by one tender.
  struct Case {
    const char* name;
    const char* paid;
    int method;
    // "S" marks a statement client. The two Visa cases differ only in this, so they show that it
    // alone decides whether an account line is written.
    const char* statement;
    // journal
    const char* cash;
    // A check goes into the journal's Card column with card type 1, although the day row counts it
    // under Cash.
    const char* card;
    const char* cardType;
    const char* credit;
    // day bucket that grows
    const char* bucket;
    // The client starts at 0, so the balance afterwards is just what this payment left unpaid.
    const char* balance;  // client's balance after
    bool arLine;
  } cases[] = {
      {"cash in full", "22.15", payments::kCash, "", "22.15", "0", "0", "0", "Cash", "0", false},
      {"part by Visa, statement client", "10", payments::kVisa, "S", "0", "10", "4", "12.15", "CreditCard", "12.15",
       true},
      {"part by Visa, counter client", "10", payments::kVisa, "", "0", "10", "4", "12.15", "CreditCard", "12.15", false},
      {"debit", "22.15", payments::kDebit, "", "0", "22.15", "5", "0", "ATM", "0", false},
      {"check", "22.15", payments::kCheck, "", "0", "22.15", "1", "0", "Cash", "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case: the day row and the row counts below are expected to hold one
    // posting only.
    apptest::ShopData data;
    OneTicket("20.00", "2.15", "0", c.statement).Make(data);
    payments::PaymentInput in = Input(1001, c.paid, "22.15", c.method);
    const payments::PostedPayment p = payments::PostFullPayment(data.Database(), in);

    auto trans = RowOf(data, "trans", "InvNum", 1001,
                       {"Pay", "Cash", "Card", "CardType", "Credit", "Type", "Tax1", "Discl", "Route", "Shift", "Oper"});
    // The std::string matters: comparing two char pointers with == would compare addresses, not
    // text.
    EXPECT_EQ(trans["Pay"], std::string(c.paid) == "10" ? "10" : "22.15");
    EXPECT_EQ(trans["Cash"], c.cash);
    EXPECT_EQ(trans["Card"], c.card);
    EXPECT_EQ(trans["CardType"], c.cardType);
    EXPECT_EQ(trans["Credit"], c.credit);
    EXPECT_EQ(trans["Type"], "");
    // The whole tax is recorded even when only 10 of the 22.15 is paid.
    EXPECT_EQ(trans["Tax1"], "2.15");
    EXPECT_EQ(trans["Discl"], "0");
    EXPECT_EQ(trans["Route"], "R1");
    EXPECT_EQ(trans["Shift"], "3");
    EXPECT_EQ(trans["Oper"], "AA");

    kdb::TKDBTable& d = data.Open("day");
    ASSERT_TRUE(d.Locate("Date", kdb::TKDBVariant::DateTime(Day(2026, 1, 5)), 0));
    // The day starts without a row, so after one posting its totals equal that single payment.
    EXPECT_EQ(d.FieldByName("TotDollarIn").AsString(), trans["Pay"]);
    EXPECT_EQ(d.FieldByName(c.bucket).AsString(), trans["Pay"]);
    EXPECT_EQ(d.FieldByName("CliOut").AsInteger(), 1);
    // Counts pieces, not tickets: Toti is 3.
    EXPECT_EQ(d.FieldByName("Cntrout").AsInteger(), 3);
    EXPECT_EQ(d.FieldByName("Credit").AsString(), c.credit);
    EXPECT_EQ(d.FieldByName("Tax1").AsString(), "2.15");
    d.Close();

    auto pat = RowOf(data, "pat", "Num", 5551234, {"Balance", "DollarToDate", "LastTrans"});
    EXPECT_EQ(pat["Balance"], c.balance);
    EXPECT_EQ(pat["DollarToDate"], trans["Pay"]);
    EXPECT_EQ(pat["LastTrans"], "2026-01-05");
    EXPECT_EQ(paytest::CountRows(data, "ARLi"), c.arLine ? 1 : 0);
    if (c.arLine) {
      auto ar = RowOf(data, "ARLi", "InvNum", 1001, {"Total", "Client", "Toti", "RecNumT"});
      EXPECT_EQ(ar["Total"], "12.15");
      EXPECT_EQ(ar["Client"], "5551234");
      EXPECT_EQ(ar["Toti"], "3");
      // Ties the account line to the record number the posting returned.
      EXPECT_EQ(ar["RecNumT"], std::to_string(p.RecNum));
    }
    // Delivered: out of the open tickets with its lines, in the history
    // with its pick-up date.
    EXPECT_TRUE(RowOf(data, "inv", "Num", 1001, {"Num"}).empty());
    EXPECT_TRUE(RowOf(data, "invl", "Num", 1001, {"Num"}).empty());
    // Only the date part is compared. A missing date reads as empty text, which fails the
    // comparison without throwing.
    EXPECT_EQ(RowOf(data, "hist", "Num", 1001, {"DateP"})["DateP"].substr(0, 10), "2026-01-05");
    // The history keeps both lines after they have left the open ticket.
    EXPECT_EQ(paytest::CountRows(data, "histl"), 2);
  }
}

// The tax recorded depends on the discount code and on any earlier deposit. Journal and day row
// are checked separately because both must follow the same decision.
TEST(FullPayment, DiscountCodesAndDepositsDecideTheTaxesRecorded) {
  struct Case {
    const char* name;
    const char* deposit;
    const char* discount;
    int code;
    // The code after posting: a discount entered with code 0 is settled as 1, while the other
    // codes here come back unchanged.
    int settledCode;
    const char* journalTax;  // the journal's Tax1
    const char* dayTax;      // the day's Tax1
  } cases[] = {
      {"no discount", "0", "0", 0, 0, "2.15", "2.15"},
      {"discount without a code gets code 1, no taxes", "0", "2", 0, 1, "0", "0"},
      {"code 2 is without taxes", "0", "2", 2, 2, "0", "0"},
      {"code 99 keeps the captured taxes", "0", "2", 99, 99, "2.15", "2.15"},
      {"a deposit took the taxes already", "5", "0", 0, 0, "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apptest::ShopData data;
    OneTicket("20.00", "2.15", c.deposit).Make(data);
    // Pays exactly the form's balance of 10. That stays below what the ticket owes in every case,
    // at least 22.15 - 5 = 17.15, so the overpayment refusal does not interfere.
    payments::PaymentInput in = Input(1001, "10", "10");
    in.Discount = PostingMoney(c.discount);
    in.DiscountCode = c.code;
    // Set in every case, so the zero rows also show that captured taxes are ignored there; with
    // these inputs only code 99 uses them in spite of a discount.
    in.CapturedTax1 = PostingMoney("2.15");
    const payments::PostedPayment p = payments::PostFullPayment(data.Database(), in);
    EXPECT_EQ(p.DiscountCode, c.settledCode);
    auto trans = RowOf(data, "trans", "InvNum", 1001, {"Tax1", "Discl", "Disc"});
    EXPECT_EQ(trans["Tax1"], c.journalTax);
    EXPECT_EQ(trans["Discl"], std::to_string(c.settledCode));
    EXPECT_EQ(trans["Disc"], std::string(c.discount) == "0" ? "0" : c.discount);
    kdb::TKDBTable& d = data.Open("day");
    ASSERT_TRUE(d.Locate("Date", kdb::TKDBVariant::DateTime(Day(2026, 1, 5)), 0));
    EXPECT_EQ(d.FieldByName("Tax1").AsString(), c.dayTax);
    d.Close();
  }
}

TEST(Prepayment, DepositOnTicketAndHistoryTaxesOnTheFirstOnly) {
  apptest::ShopData data;
  OneTicket("20.00", "2.50").Make(data);
  payments::PaymentInput first = Input(1001, "10", "22.50", payments::kCheck);
  const payments::PostedPayment a = payments::PostPrepayment(data.Database(), first);
  EXPECT_EQ(a.NewDeposit, PostingMoney("10"));
  const payments::PostedPayment b = payments::PostPrepayment(data.Database(), Input(1001, "5", "12.50"));
  EXPECT_EQ(b.NewDeposit, PostingMoney("15"));

  kdb::TKDBTable& t = data.Open("trans");
  std::vector<std::string> seen;
  for (t.First(); !t.Eof(); t.Next())
    seen.push_back(t.FieldByName("Type").AsString() + " " + t.FieldByName("Pay").AsString() + " tax " +
                   t.FieldByName("Tax1").AsString() + " type " + t.FieldByName("CardType").AsString());
  t.Close();
  // Expected in posting order. Both rows are of type PP, and the trailing number is the tender: 1
  // for the check, 0 for cash.
  EXPECT_EQ(seen, (std::vector<std::string>{"PP 10 tax 2.5 type 1", "PP 5 tax 0 type 0"}));
  // The ticket stays open with its deposit; the history copy agrees.
  EXPECT_EQ(RowOf(data, "inv", "Num", 1001, {"Deposit"})["Deposit"], "15");
  auto hist = RowOf(data, "hist", "Num", 1001, {"Deposit", "Total", "DateP"});
  EXPECT_EQ(hist["Deposit"], "15");
  // Still blank, since a deposit does not deliver the ticket.
  EXPECT_EQ(hist["DateP"], "");
  EXPECT_EQ(paytest::CountRows(data, "invl"), 2) << "lines stay with the open ticket";
  kdb::TKDBTable& d = data.Open("day");
  ASSERT_TRUE(d.Locate("Date", kdb::TKDBVariant::DateTime(Day(2026, 1, 5)), 0));
  EXPECT_EQ(d.FieldByName("Prepaid").AsString(), "15");
  EXPECT_EQ(d.FieldByName("CreditCard").AsString(), "0");
  EXPECT_EQ(d.FieldByName("Cash").AsString(), "15") << "a prepayment by check is counted with the cash, as at a pick-up";
  EXPECT_EQ(d.FieldByName("Tax1").AsString(), "2.5");
  // Deposits are counted in Prepaid and must leave this total alone.
  EXPECT_EQ(d.FieldByName("TotDollarIn").AsString(), "0");
  d.Close();
}

TEST(Prepayment, TheClientsCreditPaysTheRestAndNeverTheChange) {
  apptest::ShopData data;
  paytest::Shop shop = OneTicket("20.00", "0");
  // A negative balance is money the shop owes the client, here 8.00.
  shop.clients[0].Balance = "-8";
  shop.Make(data);
  payments::PaymentInput in = Input(1001, "10", "20");
  // After 10 in cash, 10 of the 20 is still owed. The credit of 8 fits within that and is used up:
  // the deposit becomes 10 + 8 = 18 and the client's balance returns to 0.
  in.UseClientCredit = true;
  const payments::PostedPayment p = payments::PostPrepayment(data.Database(), in);
  EXPECT_EQ(p.CreditUsed, PostingMoney("8"));
  EXPECT_EQ(p.NewDeposit, PostingMoney("18"));
  EXPECT_EQ(RowOf(data, "trans", "InvNum", 1001, {"Credit"})["Credit"], "-8");
  EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"Balance"})["Balance"], "0");
}

// The void corrects the day of the sale, not the day it is posted. Sales drop by the ticket's
// 20.00 without its 1.40 of tax: 50 - 20 = 30.
TEST(Void, TakesTheSaleOutOfItsDayAndRemovesEveryLine) {
  apptest::ShopData data;
  paytest::Shop shop = OneTicket("20.00", "1.40");
  shop.tickets[0].Conv = "A12";
  // Adds to the pieces taken back: 3 + 1 = 4, so the day's quantity goes from 10 to 6.
  shop.tickets[0].Toti2 = 1;
  // Dated 2026-01-02, three days before the posting date, so a void booked on the wrong day would
  // leave these figures untouched.
  shop.extra["day"] = {{{"Date", "2026-01-02"}, {"TotSale", "50"}, {"ItemQty", "10"}}};
  // Lines of another ticket around this ticket's lines.
  shop.tickets.push_back(paytest::MakeTicket(1002, "3.00", "0"));
  shop.Make(data);
  payments::PostVoid(data.Database(), Input(1001, "0", "0"));
  kdb::TKDBTable& d = data.Open("day");
  ASSERT_TRUE(d.Locate("Date", kdb::TKDBVariant::DateTime(Day(2026, 1, 2)), 0));
  EXPECT_EQ(d.FieldByName("TotSale").AsString(), "30");
  EXPECT_EQ(d.FieldByName("Disc").AsString(), "20");
  EXPECT_EQ(d.FieldByName("ItemQty").AsInteger(), 6);
  d.Close();
  auto trans = RowOf(data, "trans", "InvNum", 1001, {"Type", "Pay", "Disc"});
  EXPECT_EQ(trans["Type"], "V");
  EXPECT_EQ(trans["Disc"], "20");
  auto hist = RowOf(data, "hist", "Num", 1001, {"Conv", "DateP"});
  // The earlier Conv text is kept behind the VOID mark.
  EXPECT_EQ(hist["Conv"], "VOID A12");
  EXPECT_EQ(hist["DateP"].substr(0, 10), "2026-01-05");
  EXPECT_TRUE(RowOf(data, "inv", "Num", 1001, {"Num"}).empty());
  EXPECT_TRUE(RowOf(data, "invl", "Num", 1001, {"Num"}).empty());
  EXPECT_EQ(paytest::CountRows(data, "invl"), 1) << "the other ticket's line stays";
}

TEST(Posting, AFailurePartWayLeavesEveryTableAsItWas) {
  // The client's row is held in edit elsewhere: the posting fails when it
  // reaches the client, after the journal, the account line and the
  // history were written.
  apptest::ShopData data;
  // A statement client paying in part is due an account line as well, which gives the rollback one
  // more table to undo.
  OneTicket("20.00", "2.15", "0", "S").Make(data);
  kdb::TKDBTable& held = data.Open("pat");
  ASSERT_TRUE(held.Locate("Num", kdb::TKDBVariant::Integer(5551234), 0));
  // The edit stays open on this separate handle until Cancel, so the posting cannot change the
  // same row meanwhile.
  held.Edit();
  EXPECT_ANY_THROW(payments::PostFullPayment(data.Database(), Input(1001, "10", "22.15", payments::kVisa)));
  held.Cancel();
  held.Close();
  // A transaction left open would also get in the way of the second attempt below.
  EXPECT_FALSE(data.Database().InTransaction());
  EXPECT_EQ(paytest::CountRows(data, "trans"), 0);
  EXPECT_EQ(paytest::CountRows(data, "ARLi"), 0);
  // The day row is created by the posting itself, so after the failure not even an empty one may
  // remain.
  EXPECT_EQ(paytest::CountRows(data, "day"), 0);
  EXPECT_EQ(RowOf(data, "inv", "Num", 1001, {"Num"})["Num"], "1001") << "still open";
  EXPECT_EQ(RowOf(data, "hist", "Num", 1001, {"DateP"})["DateP"], "") << "not delivered";
  EXPECT_EQ(paytest::CountRows(data, "invl"), 2);
  EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"DollarToDate"})["DollarToDate"], "0");
  // Let go, the same payment posts whole.
  payments::PostFullPayment(data.Database(), Input(1001, "10", "22.15", payments::kVisa));
  EXPECT_EQ(paytest::CountRows(data, "trans"), 1);
  EXPECT_EQ(paytest::CountRows(data, "ARLi"), 1);
}

// The postings take no more than the ticket owes, whatever the form let
// through: 50 on 21.40 would leave a negative Credit (a debt of -28.60) and
// a client balance that disagrees with the money taken. Refused whole;
// the amount owed itself posts.
TEST(Posting, MoreThanTheTicketOwesIsRefusedAndNothingIsWritten) {
  struct Case {
    const char* name;
    bool prepayment;
    const char* deposit;
    const char* discount;
    const char* paid;
    const char* balance;  // what the form says is owed
    // In these rows this is the smaller of the form's balance and the ticket's total less deposit
    // and discount: with a discount of 5, 21.40 - 5 = 16.40; with a form balance of 10, just 10.
    const char* owed;     // what posts
  } cases[] = {
      {"full payment above the ticket", false, "0", "0", "50", "50", "21.4"},
      {"full payment above the form's balance", false, "0", "0", "21.40", "10", "10"},
      {"full payment above the balance after the discount", false, "0", "5", "21.40", "21.40", "16.4"},
      {"full payment above the balance after the deposit", false, "15", "0", "21.40", "21.40", "6.4"},
      {"deposit above the ticket", true, "0", "0", "21.41", "50", "21.4"},
      {"second deposit above the rest", true, "15", "0", "10", "10", "6.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apptest::ShopData data;
    OneTicket("20.00", "1.40", c.deposit).Make(data);
    // Taken before any posting, because some cases start with a deposit of 15 that no journal row
    // accounts for.
    const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);
    payments::PaymentInput in = Input(1001, c.paid, c.balance, payments::kVisa);
    in.Discount = PostingMoney(c.discount);
    // Captures `in` by reference, so the second call posts the corrected amounts set further down.
    auto post = [&] {
      return c.prepayment ? payments::PostPrepayment(data.Database(), in) : payments::PostFullPayment(data.Database(), in);
    };
    // The exact type matters: any other exception would mean the posting failed for a reason other
    // than the amount.
    EXPECT_THROW(post(), payments::EPaymentAboveOwed);
    EXPECT_FALSE(data.Database().InTransaction());
    for (const char* table : {"trans", "day", "ARLi", "TransNI"}) EXPECT_EQ(paytest::CountRows(data, table), 0) << table;
    // The deposit must read as it did at the start; 15 plus part of the refused money would show a
    // half-undone posting.
    EXPECT_EQ(RowOf(data, "inv", "Num", 1001, {"Deposit"})["Deposit"], c.deposit) << "still open as it was";
    EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"Balance"})["Balance"], "0");
    in.Paid = PostingMoney(c.owed);
    // Keeps the form's balance from falling below the amount paid, which would get the retry
    // refused like the second case.
    in.Balance = PostingMoney(c.balance) < in.Paid ? in.Paid : PostingMoney(c.balance);
    const payments::PostedPayment p = post();
    if (!c.prepayment) {
      EXPECT_EQ(p.Credit, in.Balance - in.Paid);
    }
    moneycheck::ExpectMoneyAddsUp(data, before);
  }
}

// The first payment takes the ticket out of the open ones, so an identical second one finds
// nothing to pay and must throw without adding a journal row.
TEST(Posting, ATicketNoLongerOpenIsNeverPaid) {
  apptest::ShopData data;
  OneTicket("20.00", "2.15").Make(data);
  payments::PostFullPayment(data.Database(), Input(1001, "22.15", "22.15"));
  EXPECT_THROW(payments::PostFullPayment(data.Database(), Input(1001, "22.15", "22.15")), payments::ETicketGone);
  EXPECT_EQ(paytest::CountRows(data, "trans"), 1);
}

}  // namespace
