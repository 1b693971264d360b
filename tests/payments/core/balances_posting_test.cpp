// Payments on a client's balance and payments of a client's marked tickets,
// posted over a data folder built from the catalogue, each checked row by
// row: the client, the journal and its unsent copy, the day row, and for
// the tickets their history copy, deposit and deletion. A refused or failed
// posting leaves every table as it was.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "payments/posting.h"
#include "tests/payments/support/money_check.h"
#include "tests/app/support/shop_data.h"

namespace {

using apptest::Row;
using apptest::Rows;
using kdb::Currency;

double Day(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return double(sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count()) + 25569.0;
}

Currency M(const std::string& text) { return Currency::FromDouble(std::stod(text)); }

Row Client(int num, int num2, const char* balance) {
  return {{"Num", std::to_string(num)}, {"Num2", std::to_string(num2)}, {"LastNames", "Rivera"},
          {"FirstName", "Ana"},        {"Balance", balance},           {"DollarToDate", "100"},
          {"DollarQuarter", "10"},     {"ActivityCount", "4"},         {"DiscountAmount", "1"}};
}

void MakeShop(apptest::ShopData& data, const Rows& clients, const Rows& tickets = {}, const Rows& lines = {}) {
  data.With("pat", clients).With("trans").With("TransNI").With("day").With("inv", tickets).With("invl", lines)
      .With("hist").With("histl").With("ARLi").With("Shift", {{{"Number", "3"}}});
}

std::map<std::string, std::string> Fields(apptest::ShopData& data, const std::string& table, int row,
                                          const std::vector<std::string>& names) {
  kdb::TKDBTable& t = data.Open(table);
  std::map<std::string, std::string> out;
  t.First();
  for (int i = 0; i < row && !t.Eof(); ++i) t.Next();
  if (!t.Eof())
    for (const std::string& n : names) out[n] = t.FieldByName(n).AsString();
  t.Close();
  return out;
}

int Count(apptest::ShopData& data, const std::string& table) {
  kdb::TKDBTable& t = data.Open(table);
  const int n = t.RecordCount();
  t.Close();
  return n;
}

payments::BalancePaymentInput Pay(const char* paid, const char* discount, int method = payments::kCash) {
  payments::BalancePaymentInput in;
  in.Client = {5551234, 0};
  in.Paid = M(paid);
  in.Discount = M(discount);
  in.PayMethod = method;
  in.DiscountCode = 2;
  in.Oper = "AA";
  in.Wsid = 2;
  in.Shift = 3;
  in.CountActivity = true;
  in.Today = Day(2026, 1, 5);
  in.TimeOfDay = 0.5;
  return in;
}

TEST(BalancePayment, ClientJournalAndDayRowTakeTheCashPayment) {
  apptest::ShopData data;
  MakeShop(data, {Client(5551234, 0, "50")});
  const auto posted = payments::PostBalancePayment(data.Database(), Pay("20", "0"));
  EXPECT_EQ(posted.OldBalance, M("50"));
  EXPECT_EQ(posted.NewBalance, M("30"));
  EXPECT_EQ(Fields(data, "pat", 0, {"Balance", "DollarToDate", "DollarQuarter", "ActivityCount", "LastTrans",
                                    "DiscountAmount"}),
            (std::map<std::string, std::string>{{"Balance", "30"},
                                                {"DollarToDate", "120"},
                                                {"DollarQuarter", "30"},
                                                {"ActivityCount", "5"},
                                                {"LastTrans", "2026-01-05"},
                                                {"DiscountAmount", "1"}}));
  EXPECT_EQ(Fields(data, "trans", 0,
                   {"InvNum", "Pay", "Disc", "Cash", "Card", "CardType", "Type", "Pat", "Pat2", "Oper", "Wsid",
                    "Shift", "Discl", "Credit", "Tax1", "Date"}),
            (std::map<std::string, std::string>{{"InvNum", "99999999"}, {"Pay", "20"},     {"Disc", "0"},
                                                {"Cash", "20"},         {"Card", "0"},     {"CardType", "0"},
                                                {"Type", "Ba"},         {"Pat", "5551234"}, {"Pat2", "0"},
                                                {"Oper", "AA"},         {"Wsid", "2"},     {"Shift", "3"},
                                                {"Discl", "0"},         {"Credit", "0"},   {"Tax1", "0"},
                                                {"Date", "2026-01-05"}}));
  EXPECT_EQ(Fields(data, "day", 0, {"Date", "PayToBal", "Cash", "ATM", "CreditCard", "Disc", "NonCashCrd"}),
            (std::map<std::string, std::string>{{"Date", "2026-01-05"}, {"PayToBal", "20"}, {"Cash", "20"},
                                                {"ATM", "0"},           {"CreditCard", "0"}, {"Disc", "0"},
                                                {"NonCashCrd", "0"}}));
  EXPECT_EQ(Count(data, "TransNI"), 0);
}

TEST(BalancePayment, EachTenderGoesToItsColumnCardTypeAndBucket) {
  struct Case {
    int method;
    int charged;
    const char* cash;
    const char* card;
    const char* cardType;
    const char* bucket;
  } cases[] = {
      {payments::kCash, -1, "10", "0", "0", "Cash"},
      {payments::kDebit, -1, "0", "10", "5", "ATM"},
      {payments::kAmex, -1, "0", "10", "2", "CreditCard"},
      {payments::kMasterCard, -1, "0", "10", "3", "CreditCard"},
      {payments::kVisa, -1, "0", "10", "4", "CreditCard"},
      {payments::kCheck, -1, "0", "10", "1", "Cash"},
      // Card present: the charged card's type, so the day's tender split
      // finds the money again; Visa (the item's value) when none came back.
      {payments::kCardPresent1, payments::kMasterCard, "0", "10", "3", "CreditCard"},
      {payments::kCardPresent2, -1, "0", "10", "4", "CreditCard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    apptest::ShopData data;
    MakeShop(data, {Client(5551234, 0, "50")});
    auto in = Pay("10", "0", c.method);
    in.ChargedCard = c.charged;
    payments::PostBalancePayment(data.Database(), in);
    EXPECT_EQ(Fields(data, "trans", 0, {"Cash", "Card", "CardType"}),
              (std::map<std::string, std::string>{{"Cash", c.cash}, {"Card", c.card}, {"CardType", c.cardType}}));
    auto day = Fields(data, "day", 0, {"Cash", "ATM", "CreditCard"});
    for (auto& [bucket, value] : day) EXPECT_EQ(value, bucket == c.bucket ? "10" : "0") << bucket;
  }
}

TEST(BalancePayment, ADiscountIsRecordedWithItsReasonAndTheUnsentCopy) {
  apptest::ShopData data;
  MakeShop(data, {Client(5551234, 1, "50")});
  auto in = Pay("0", "15");
  in.Client = {5551234, 1};
  in.CopyToTransNI = true;
  const auto posted = payments::PostBalancePayment(data.Database(), in);
  EXPECT_EQ(posted.NewBalance, M("35"));
  EXPECT_EQ(Fields(data, "pat", 0, {"Balance", "DiscountAmount"}),
            (std::map<std::string, std::string>{{"Balance", "35"}, {"DiscountAmount", "16"}}));
  EXPECT_EQ(Fields(data, "trans", 0, {"Pay", "Disc", "Discl", "Pat2"}),
            (std::map<std::string, std::string>{{"Pay", "0"}, {"Disc", "15"}, {"Discl", "2"}, {"Pat2", "1"}}));
  EXPECT_EQ(Fields(data, "TransNI", 0, {"InvNum", "Pay", "Disc", "Discl", "Pat2", "Type"}),
            (std::map<std::string, std::string>{
                {"InvNum", "99999999"}, {"Pay", "0"}, {"Disc", "15"}, {"Discl", "2"}, {"Pat2", "1"}, {"Type", "Ba"}}));
  // A credit of 15 taking 50 to 35: 15 - 35 is below zero, so nothing goes
  // to the non-cash credit; the day row's discount holds the 15.
  EXPECT_EQ(Fields(data, "day", 0, {"Disc", "NonCashCrd", "PayToBal"}),
            (std::map<std::string, std::string>{{"Disc", "15"}, {"NonCashCrd", "0"}, {"PayToBal", "0"}}));
}

TEST(BalancePayment, AmountsAboveTheBalanceOrNegativeAreRefusedAndNothingIsWritten) {
  struct Case {
    const char* balance;
    const char* paid;
    const char* discount;
  } cases[] = {
      {"50", "50.01", "0"},  // more than owed
      {"10", "0", "15"},     // a credit beyond the balance
      {"50", "-5", "0"},     // a negative payment
      {"50", "5", "-5"},     // a negative discount would raise the balance
      {"0", "1", "0"},       // nothing owed
      {"-5", "1", "0"},      // the client is in credit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.paid) + " + " + c.discount + " on " + c.balance);
    apptest::ShopData data;
    MakeShop(data, {Client(5551234, 0, c.balance)});
    EXPECT_THROW(payments::PostBalancePayment(data.Database(), Pay(c.paid, c.discount)), payments::EBalanceAmount);
    EXPECT_EQ(Fields(data, "pat", 0, {"Balance"})["Balance"], std::to_string(std::stoi(c.balance)));
    EXPECT_EQ(Count(data, "trans"), 0);
    EXPECT_EQ(Count(data, "day"), 0);
  }
}

// The posting holds a card charge to the balance as it stands too: the
// form checked it before the card was asked, and a charge that another
// workstation's payment overtook is the form's to void or to tell of, never
// a balance below zero.
TEST(BalancePayment, ACardChargeAboveTheBalanceIsRefusedToo) {
  apptest::ShopData data;
  MakeShop(data, {Client(5551234, 0, "0")});
  auto in = Pay("25.50", "0", payments::kVisa);
  in.InvNum = payments::kBatchBalanceInvNum;
  in.CountQuarter = false;
  EXPECT_THROW(payments::PostBalancePayment(data.Database(), in), payments::EBalanceAmount);
  EXPECT_EQ(Fields(data, "pat", 0, {"Balance"})["Balance"], "0");
  EXPECT_EQ(Count(data, "trans"), 0);
  EXPECT_EQ(Count(data, "day"), 0);
}

TEST(BalancePayment, AMissingClientIsRefused) {
  apptest::ShopData data;
  MakeShop(data, {Client(5551234, 0, "50")});
  auto in = Pay("10", "0");
  in.Client = {5551234, 3};
  EXPECT_THROW(payments::PostBalancePayment(data.Database(), in), payments::EBalanceAmount);
  EXPECT_EQ(Count(data, "trans"), 0);
}

// ---- the client's marked tickets ----

Row Ticket(int num, const char* total, const char* tax1, bool post, bool tailor, const char* deposit = "0",
           int toti = 2) {
  return {{"Num", std::to_string(num)}, {"Pat", "5551234"},  {"Pat2", "0"},         {"Total", total},
          {"Tax1", tax1},              {"Tax2", "0"},        {"Deposit", deposit},  {"Toti", std::to_string(toti)},
          {"Post", post ? "True" : "False"}, {"Tailor", tailor ? "True" : "False"}, {"Route", "R1"},
          {"Date", "2026-01-02"}};
}

// One line for each ticket, charged its Total: the lines make the ticket's
// Total, as the save stores them.
Rows LinesOf(std::initializer_list<std::pair<int, const char*>> tickets) {
  Rows rows;
  for (const auto& [n, total] : tickets)
    rows.push_back({{"Num", std::to_string(n)}, {"Numi", "1"}, {"Desc", "Camisa"}, {"Chrg", total}, {"Ext", total}});
  return rows;
}

payments::SelectedPaymentInput Selection(const char* paid, const char* total, const char* totalchrg,
                                         const char* prepaid = "0", const char* credit = "0") {
  payments::SelectedPaymentInput in;
  in.Client = {5551234, 0};
  in.Paid = M(paid);
  in.Total = M(total);
  in.TotalCharge = M(totalchrg);
  in.Prepaid = M(prepaid);
  in.CreditVar = M(credit);
  in.CurrentRoute = "R9";
  in.Oper = "AA";
  in.Wsid = 2;
  in.Shift = 3;
  in.Today = Day(2026, 1, 5);
  in.TimeOfDay = 0.5;
  return in;
}

TEST(SelectedTickets, PickedAndPaidTicketsShareThePaymentInOrder) {
  // Balances 30 and 20, paid 40: 30 and 10, the second owes 10.
  apptest::ShopData data;
  MakeShop(data, {Client(5551234, 0, "0")},
           {Ticket(1001, "30", "0", true, true), Ticket(1002, "20", "0", true, true), Ticket(1003, "9", "0", false, false)},
           LinesOf({{1001, "30"}, {1002, "20"}, {1003, "9"}}));
  const auto out = payments::PostSelectedTickets(data.Database(), Selection("40", "50", "50"));
  EXPECT_EQ(out.InvList, ", 1001, 1002");
  EXPECT_EQ(out.Pieces, 4);
  EXPECT_EQ(out.Tickets, 2);
  EXPECT_TRUE(out.BalanceRaised);
  const std::vector<std::string> cols = {"InvNum", "Pay", "Credit", "Cash", "Pat", "Route", "Type"};
  EXPECT_EQ(Fields(data, "trans", 0, cols),
            (std::map<std::string, std::string>{{"InvNum", "1001"}, {"Pay", "30"}, {"Credit", "0"}, {"Cash", "30"},
                                                {"Pat", "5551234"}, {"Route", "R1"}, {"Type", ""}}));
  EXPECT_EQ(Fields(data, "trans", 1, cols),
            (std::map<std::string, std::string>{{"InvNum", "1002"}, {"Pay", "10"}, {"Credit", "10"}, {"Cash", "10"},
                                                {"Pat", "5551234"}, {"Route", "R1"}, {"Type", ""}}));
  EXPECT_EQ(Fields(data, "pat", 0, {"Balance", "DollarToDate"}),
            (std::map<std::string, std::string>{{"Balance", "10"}, {"DollarToDate", "140"}}));
  EXPECT_EQ(Fields(data, "day", 0, {"TotDollarIn", "Cash", "Cntrout", "CliOut", "Credit", "Prepaid"}),
            (std::map<std::string, std::string>{{"TotDollarIn", "40"}, {"Cash", "40"}, {"Cntrout", "4"},
                                                {"CliOut", "2"}, {"Credit", "10"}, {"Prepaid", "0"}}));
  // The picked-up tickets and their lines are gone; the unmarked one stays.
  EXPECT_EQ(Count(data, "inv"), 1);
  EXPECT_EQ(Count(data, "invl"), 1);
  EXPECT_EQ(Fields(data, "hist", 0, {"Num", "DateP"})["DateP"].substr(0, 10), "2026-01-05");
  EXPECT_EQ(Count(data, "hist"), 2);
}

TEST(SelectedTickets, PrepaidTicketsKeepTheirGarmentsAndTakeADeposit) {
  // One picked and paid (10 + 0.70), one prepaid (20 + 1.40), paid in full.
  apptest::ShopData data;
  MakeShop(data, {Client(5551234, 0, "0")},
           {Ticket(1001, "10", "0.70", true, true), Ticket(1002, "20", "1.40", false, true)},
           LinesOf({{1001, "10"}, {1002, "20"}}));
  auto in = Selection("32.10", "32.10", "32.10", "21.40");
  in.PayMethod = payments::kDebit;
  in.CopyToTransNI = true;
  const auto out = payments::PostSelectedTickets(data.Database(), in);
  EXPECT_EQ(out.InvList, ", 1001, 1002");
  EXPECT_FALSE(out.BalanceRaised);
  EXPECT_EQ(Fields(data, "trans", 1, {"InvNum", "Pay", "Type", "Tax1", "Card", "CardType", "Route"}),
            (std::map<std::string, std::string>{{"InvNum", "1002"}, {"Pay", "21.4"}, {"Type", "PP"}, {"Tax1", "1.4"},
                                                {"Card", "21.4"}, {"CardType", "5"}, {"Route", "R9"}}));
  EXPECT_EQ(Fields(data, "inv", 0, {"Num", "Deposit"}),
            (std::map<std::string, std::string>{{"Num", "1002"}, {"Deposit", "21.4"}}));
  EXPECT_EQ(Count(data, "invl"), 1);
  EXPECT_EQ(Count(data, "TransNI"), 2);
  EXPECT_EQ(Fields(data, "day", 0, {"TotDollarIn", "Prepaid", "ATM", "Tax1", "Credit"}),
            (std::map<std::string, std::string>{
                {"TotDollarIn", "10.7"}, {"Prepaid", "21.4"}, {"ATM", "32.1"}, {"Tax1", "2.1"}, {"Credit", "0"}}));
}

TEST(SelectedTickets, NothingPaidPostsEveryTicketWithPayZero) {
  // One picked up on credit, one prepaid, a payment of 0.
  apptest::ShopData data;
  MakeShop(data, {Client(5551234, 0, "5")},
           {Ticket(1001, "10", "0.70", true, false), Ticket(1002, "20", "1.40", false, true)},
           LinesOf({{1001, "10"}, {1002, "20"}}));
  const auto out = payments::PostSelectedTickets(data.Database(), Selection("0", "21.40", "21.40", "21.40", "10.70"));
  EXPECT_EQ(Fields(data, "trans", 0, {"InvNum", "Pay", "Tax1", "Type"}),
            (std::map<std::string, std::string>{{"InvNum", "1002"}, {"Pay", "0"}, {"Tax1", "0"}, {"Type", "PP"}}));
  // The credit ticket leaves with its taxes recorded, in the journal row as
  // in the day row.
  EXPECT_EQ(Fields(data, "trans", 1, {"InvNum", "Pay", "Credit", "Tax1"}),
            (std::map<std::string, std::string>{{"InvNum", "1001"}, {"Pay", "0"}, {"Credit", "10.7"}, {"Tax1", "0.7"}}));
  EXPECT_EQ(Fields(data, "inv", 0, {"Num", "Deposit"}),
            (std::map<std::string, std::string>{{"Num", "1002"}, {"Deposit", "0"}}));
  EXPECT_EQ(Fields(data, "day", 0, {"Tax1", "Credit", "CliOut"}),
            (std::map<std::string, std::string>{{"Tax1", "0.7"}, {"Credit", "10.7"}, {"CliOut", "1"}}));
  // Only the delivered ticket is owed: the prepaid one still owes on itself.
  EXPECT_EQ(Fields(data, "pat", 0, {"Balance"})["Balance"], "15.7");
  EXPECT_EQ(out.InvList, ", 1002");
}

// Every path of a selection, with what a shop holds (each open ticket has
// its history copy): one ticket picked up and paid (10.00 + 0.70), one
// paid in advance (20.00 + 1.40), one picked up on credit (5.00 + 0.35);
// the chooser proposes 32.10. Whatever is paid, the journal, the tickets'
// deposits, the client's balance and the day row agree.
TEST(SelectedTickets, EveryPaymentOfASelectionAddsUp) {
  struct Case {
    const char* what;
    const char* paid;
    const char* prepaidPay;  // the prepaid ticket's journal Pay (and deposit)
    const char* prepaidTax;  // its journal Tax1
    const char* creditPay;   // the credit ticket's journal Pay
    const char* owed;        // the client's balance after (from 5.00)
    const char* dayTax1;
    const char* dayCredit;
  } cases[] = {
      {"as proposed", "32.10", "21.4", "1.4", "0", "10.35", "2.45", "5.35"},
      // Less than proposed: the prepaid ticket takes what is left after the
      // picked-up one; the client owes only the delivered credit ticket.
      {"short of the prepayment", "20", "9.3", "1.4", "0", "10.35", "2.45", "5.35"},
      // More than proposed: the rest pays the credit ticket.
      {"the credit ticket paid too", "37.45", "21.4", "1.4", "5.35", "5", "2.45", "0"},
      // Nothing: each delivered ticket is owed, the prepaid one keeps its
      // taxes for its pick-up.
      {"nothing", "0", "0", "0", "0", "21.05", "1.05", "16.05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    apptest::ShopData data;
    const Rows tickets = {Ticket(1001, "10", "0.70", true, true), Ticket(1002, "20", "1.40", false, true),
                          Ticket(1003, "5", "0.35", true, false)};
    MakeShop(data, {Client(5551234, 0, "5")}, tickets, LinesOf({{1001, "10"}, {1002, "20"}, {1003, "5"}}));
    kdb::TKDBTable& hist = data.Open("hist");
    for (const Row& t : tickets) apptest::ShopData::Append(hist, t);
    hist.Close();
    const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);
    // As the chooser hands them over: Dollar3 = what the picked-up tickets
    // owe + the prepaid part; totalchrg = picked and paid + prepaid.
    payments::PostSelectedTickets(data.Database(), Selection(c.paid, "37.45", "32.10", "21.40", "5.35"));
    moneycheck::ExpectMoneyAddsUp(data, before);
    std::map<int, std::map<std::string, std::string>> rows;
    kdb::TKDBTable& t = data.Open("trans");
    for (t.First(); !t.Eof(); t.Next())
      for (const char* f : {"Pay", "Tax1", "Credit", "Type"})
        rows[t.FieldByName("InvNum").AsInteger()][f] = t.FieldByName(f).AsString();
    t.Close();
    EXPECT_EQ(rows[1001]["Tax1"], "0.7");
    EXPECT_EQ(rows[1002]["Pay"], c.prepaidPay);
    EXPECT_EQ(rows[1002]["Tax1"], c.prepaidTax);
    EXPECT_EQ(rows[1003]["Pay"], c.creditPay);
    EXPECT_EQ(rows[1003]["Tax1"], "0.35");
    EXPECT_EQ(Fields(data, "inv", 0, {"Deposit"})["Deposit"], c.prepaidPay);
    EXPECT_EQ(Fields(data, "pat", 0, {"Balance"})["Balance"], c.owed);
    EXPECT_EQ(Fields(data, "day", 0, {"Tax1", "Credit"}),
              (std::map<std::string, std::string>{{"Tax1", c.dayTax1}, {"Credit", c.dayCredit}}));
  }
}

TEST(SelectedTickets, MoneyNoTicketTakesIsRefused) {
  // 50 handed over on one ticket of 10: 40 would be in the drawer with no
  // journal row.
  apptest::ShopData data;
  MakeShop(data, {Client(5551234, 0, "0")}, {Ticket(1001, "10", "0", true, true)}, LinesOf({{1001, "10"}}));
  EXPECT_THROW(payments::PostSelectedTickets(data.Database(), Selection("50", "10", "10")), std::runtime_error);
  EXPECT_EQ(Count(data, "trans"), 0);
  EXPECT_EQ(Count(data, "day"), 0);
  EXPECT_EQ(Count(data, "inv"), 1);
}

TEST(SelectedTickets, AFailingStepLeavesEverythingAsItWas) {
  apptest::ShopData data;
  MakeShop(data, {Client(5551234, 0, "0")}, {Ticket(1002, "5", "0", true, true), Ticket(1001, "10", "0", true, true)},
           LinesOf({{1001, "10"}, {1002, "5"}}));
  // The history copy of the second ticket is held in edit elsewhere: the
  // first step fails after the first ticket was written.
  kdb::TKDBTable& held = data.Open("hist");
  apptest::ShopData::Append(held, {{"Num", "1002"}});
  ASSERT_TRUE(held.Locate("Num", kdb::TKDBVariant::Integer(1002), 0));
  held.Edit();
  EXPECT_THROW(
      {
        try {
          payments::PostSelectedTickets(data.Database(), Selection("10", "10", "10"));
        } catch (const std::exception& e) {
          EXPECT_EQ(std::string(e.what()).rfind("Post Error on Pick and pay", 0), 0u) << e.what();
          throw;
        }
      },
      std::exception);
  held.Cancel();
  held.Close();
  EXPECT_FALSE(data.Database().InTransaction());
  EXPECT_EQ(Count(data, "trans"), 0);
  EXPECT_EQ(Count(data, "inv"), 2);
  EXPECT_EQ(Count(data, "invl"), 2);
  EXPECT_EQ(Count(data, "day"), 0);
  EXPECT_EQ(Count(data, "hist"), 1);
  EXPECT_EQ(Fields(data, "pat", 0, {"DollarToDate"})["DollarToDate"], "100");
}

}  // namespace
