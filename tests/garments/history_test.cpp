// Delivered tickets brought back over a data folder built from the
// catalogue: a ticket is delivered by the pick-up's own posting, then
// reinstated, and the journal, the day row, the client and both ticket
// tables are checked against figures worked out by hand. Two workstations
// (real processes) reinstating the same tickets at once reopen each once.
// An old slot table is carried into Conv2.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <unistd.h>

#include "garments/conveyor.h"
#include "customers/accounts.h"
#include "customers/hotel_accounts.h"
#include "garments/history.h"
#include "payments/posting.h"
#include "tests/app/support/shop_data.h"
#include "tests/garments/support/old_slots.h"
#include "tests/payments/support/money_check.h"
#include "tests/support/kdb_test_support.h"

namespace {

using apptest::Row;
using apptest::Rows;
using kdb::Currency;

double Day(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return double(sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count()) + 25569.0;
}

Currency M(const char* text) { return Currency::FromDouble(std::atof(text)); }

const double kPaid = Day(2026, 1, 5), kToday = Day(2026, 1, 7);

Row Ticket(int num, int pat2 = 0) {
  return {{"Num", std::to_string(num)}, {"Pat", "5551234"}, {"Pat2", std::to_string(pat2)},
          {"PatName", "Rivera, Ana"},   {"Date", "2026-01-02"}, {"Ddate", "2026-01-06"},
          {"Oper", "AA"},               {"Total", "20.00"},   {"Tax1", "1.40"},
          {"Tax2", "0.75"},             {"Toti", "3"},        {"Wsid", "1"},
          {"Shift", "1"},               {"Color", "5"}};
}

// Open tickets `nums` (each with two lines and its history copy) of client
// 5551234 and its sub-client 1; the pick-up posts on 5 January.
void MakeShop(apptest::ShopData& data, const std::vector<int>& nums, int pat2 = 0) {
  Rows inv, invl, pats;
  for (int n : nums) {
    inv.push_back(Ticket(n, pat2));
    for (const char* desc : {"Camisa", "Pantalon"})
      invl.push_back({{"Num", std::to_string(n)}, {"Numi", "1"}, {"Desc", desc}, {"Chrg", "10.00"},
                      {"Ext", "10.00"}, {"MenuNum", "1"}});
  }
  for (int sub : {0, 1})
    pats.push_back({{"Num", "5551234"}, {"Num2", std::to_string(sub)}, {"LastNames", "Rivera"},
                    {"DollarToDate", "100"}, {"ActivityCount", "4"}, {"Balance", "0"}});
  data.With("inv", inv).With("invl", invl).With("hist", inv).With("histl", invl).With("pat", pats);
  for (const char* t : {"trans", "TransNI", "ARLi", "day"}) data.With(t);
}

payments::PaymentInput Pay(int num, const char* paid, int method, int pat2 = 0) {
  payments::PaymentInput in;
  in.InvNum = num;
  in.Paid = M(paid);
  in.Balance = M("22.15");
  in.PayMethod = method;
  in.Oper = "AA";
  in.Shift = 3;
  in.Client = {5551234, pat2};
  in.CountActivity = true;
  in.Today = kPaid;
  in.TimeOfDay = 0.5;
  return in;
}

garments::ReinstateInput Back(int num) {
  garments::ReinstateInput in;
  in.InvNum = num;
  in.Oper = "BB";
  in.Wsid = 2;
  in.CountActivity = true;
  in.Today = kToday;
  in.TimeOfDay = 0.25;
  return in;
}

std::map<std::string, std::string> Fields(kdb::TKDBTable& t, const std::vector<std::string>& names) {
  std::map<std::string, std::string> out;
  for (const std::string& f : names) out[f] = t.FieldByName(f).AsString();
  return out;
}

std::map<std::string, std::string> RowOf(apptest::ShopData& data, const std::string& table, const std::string& key,
                                         const std::vector<kdb::TKDBVariant>& value,
                                         const std::vector<std::string>& names) {
  kdb::TKDBTable& t = data.Open(table);
  std::map<std::string, std::string> out;
  if (t.Locate(key, value, 0)) out = Fields(t, names);
  t.Close();
  return out;
}
std::map<std::string, std::string> RowOf(apptest::ShopData& data, const std::string& table, int num,
                                         const std::vector<std::string>& names) {
  return RowOf(data, table, "Num", {kdb::TKDBVariant::Integer(num)}, names);
}
std::map<std::string, std::string> DayRow(apptest::ShopData& data, double date) {
  return RowOf(data, "day", "Date", {kdb::TKDBVariant::DateTime(date)},
               {"TotDollarIn", "Tax1", "Tax2", "Cash", "ATM", "CreditCard", "Prepaid", "Cntrout", "CliOut",
                "ReinstInv"});
}

int Count(apptest::ShopData& data, const std::string& table, int num = 0, const char* field = "Num") {
  kdb::TKDBTable& t = data.Open(table);
  int n = 0;
  for (t.First(); !t.Eof(); t.Next())
    if (num == 0 || t.FieldByName(field).AsInteger() == num) ++n;
  t.Close();
  return n;
}

// The journal rows of a ticket in RecNum order, the fields asked for.
std::vector<std::map<std::string, std::string>> Journal(apptest::ShopData& data, int num,
                                                        const std::vector<std::string>& names) {
  kdb::TKDBTable& t = data.Open("trans");
  std::map<int, std::map<std::string, std::string>> rows;
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName("InvNum").AsInteger() == num) rows[t.FieldByName("RecNum").AsInteger()] = Fields(t, names);
  t.Close();
  std::vector<std::map<std::string, std::string>> out;
  for (auto& [k, v] : rows) out.push_back(v);
  return out;
}

TEST(Reinstatement, DeliveredTicketComesBackWithItsPaymentReversedInItsTender) {
  // The pick-up's tender decides the day's bucket that gives the money back:
  // a cheque came into Cash, so it leaves Cash.
  struct Case {
    const char* name;
    int method;
    const char* cardType;
    const char* bucket;
  } cases[] = {
      {"cash", payments::kCash, "0", "Cash"},
      {"cheque", payments::kCheck, "1", "Cash"},
      {"debit", payments::kDebit, "5", "ATM"},
      {"visa", payments::kVisa, "4", "CreditCard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apptest::ShopData data;
    MakeShop(data, {1001}, 1);
    payments::PostFullPayment(data.Database(), Pay(1001, "22.15", c.method, 1));
    ASSERT_EQ(Count(data, "inv", 1001), 0);
    ASSERT_EQ(DayRow(data, kPaid)[c.bucket], "22.15");

    const garments::Reinstatement r = garments::Reinstate(data.Database(), Back(1001));
    EXPECT_EQ(r.result, garments::Reopened::Reinstated);
    EXPECT_TRUE(r.Posted);

    // Open again with both lines, in both tables without a paid date.
    EXPECT_EQ(RowOf(data, "inv", 1001, {"DateP", "Total", "Pat2"}),
              (std::map<std::string, std::string>{{"DateP", ""}, {"Total", "20"}, {"Pat2", "1"}}));
    EXPECT_EQ(Count(data, "invl", 1001), 2);
    EXPECT_EQ(RowOf(data, "hist", 1001, {"DateP"})["DateP"], "");
    EXPECT_EQ(Count(data, "histl", 1001), 2);

    // The reversal: the payment's money negated, dated the paid day.
    const auto journal = Journal(data, 1001, {"Date", "Pay", "Cash", "Card", "Tax1", "Tax2", "CardType", "Type",
                                              "Oper", "Wsid", "Shift", "Pat2"});
    ASSERT_EQ(journal.size(), 2u);
    const auto& rev = journal[1];
    EXPECT_EQ(rev.at("Date"), "2026-01-05");
    EXPECT_EQ(rev.at("Pay"), "-22.15");
    EXPECT_EQ(std::string(c.method == payments::kCash ? rev.at("Cash") : rev.at("Card")), "-22.15");
    EXPECT_EQ(rev.at("Tax1"), "-1.4");
    EXPECT_EQ(rev.at("Tax2"), "-0.75");
    EXPECT_EQ(rev.at("CardType"), c.cardType);
    EXPECT_EQ(rev.at("Type"), "R");
    EXPECT_EQ(rev.at("Oper"), "BB");
    EXPECT_EQ(rev.at("Wsid"), "2");
    EXPECT_EQ(rev.at("Shift"), "3");  // the payment's shift
    EXPECT_EQ(rev.at("Pat2"), "1");

    // The paid day is back to what it was, plus one reinstated ticket.
    auto day = DayRow(data, kPaid);
    for (const char* f : {"TotDollarIn", "Tax1", "Tax2", "Cash", "ATM", "CreditCard", "Cntrout", "CliOut"})
      EXPECT_EQ(day[f], "0") << f;
    EXPECT_EQ(day["ReinstInv"], "1");

    // Only the sub-client that paid loses the payment and the visit.
    auto client = RowOf(data, "pat", "Num;Num2",
                        {kdb::TKDBVariant::Integer(5551234), kdb::TKDBVariant::Integer(1)},
                        {"DollarToDate", "ActivityCount", "LastTrans"});
    EXPECT_EQ(client["DollarToDate"], "100");
    EXPECT_EQ(client["ActivityCount"], "4");
    EXPECT_EQ(client["LastTrans"], "2026-01-07");
    EXPECT_EQ(RowOf(data, "pat", 5551234, {"DollarToDate"})["DollarToDate"], "100");
  }
}

// A ticket paid in part, with a discount, or left on credit, then
// reinstated (from the history or by its number): the whole payment is undone, what it left owing on the
// client's balance and the discount included, so that the ticket, open
// again, is owed once; the money adds up after the payment and after the
// reinstatement.
TEST(Reinstatement, WhatThePaymentLeftOwingGoesWithIt) {
  struct Case {
    const char* what;
    const char* paid;
    const char* discount;
  } cases[] = {{"paid in full", "22.15", "0"}, {"paid in part", "12", "0"}, {"on credit", "0", "0"},
               {"with a discount", "17.15", "5"}};
  for (bool byNumber : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (byNumber ? ", by its number" : ""));
    apptest::ShopData data;
    MakeShop(data, {1001});
    {
      // A statement client: what a pick-up leaves unpaid is an account line.
      kdb::TKDBTable& pat = data.Open("pat");
      for (pat.First(); !pat.Eof(); pat.Next()) {
        pat.Edit();
        pat.FieldByName("Statement").SetAsString("S");
        pat.Post();
      }
      pat.Close();
    }
    const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);
    payments::PaymentInput in = Pay(1001, c.paid, payments::kCash);
    in.Discount = M(c.discount);
    in.DiscountCode = 99;
    in.CapturedTax1 = M("1.40");
    in.CapturedTax2 = M("0.75");
    in.Balance = M("22.15") - in.Discount;
    payments::PostFullPayment(data.Database(), in);
    moneycheck::ExpectMoneyAddsUp(data, before);
    EXPECT_EQ(Count(data, "ARLi", 1001, "InvNum"), M(c.paid) + M(c.discount) < M("22.15") ? 1 : 0);
    if (byNumber) {
      garments::NumberEntryInput again;
      static_cast<garments::ReinstateInput&>(again) = Back(1001);
      again.Today = kPaid;
      garments::ReinstateByNumber(data.Database(), again);
    } else {
      garments::Reinstate(data.Database(), Back(1001));
    }
    moneycheck::ExpectMoneyAddsUp(data, before);
    EXPECT_EQ(RowOf(data, "pat", 5551234, {"Balance"})["Balance"], "0") << "owed once, on the ticket";
    EXPECT_EQ(Count(data, "ARLi"), 0) << "and not on the statement";
    EXPECT_EQ(Count(data, "inv", 1001), 1);
    const auto day = RowOf(data, "day", "Date", {kdb::TKDBVariant::DateTime(kPaid)}, {"Credit", "Disc", "TotDollarIn"});
    EXPECT_EQ(day.at("Credit"), "0");
    EXPECT_EQ(day.at("Disc"), "0");
    EXPECT_EQ(day.at("TotDollarIn"), "0");
  }
}

TEST(Reinstatement, OpenOrUnknownTicketsCopyNothing) {
  apptest::ShopData data;
  MakeShop(data, {1001, 1002});
  payments::PostFullPayment(data.Database(), Pay(1002, "22.15", payments::kCash));
  EXPECT_EQ(garments::Reinstate(data.Database(), Back(1001)).result, garments::Reopened::AlreadyOpen);
  EXPECT_EQ(garments::Reinstate(data.Database(), Back(9999)).result, garments::Reopened::NotInHistory);
  EXPECT_EQ(Count(data, "inv"), 1);
  EXPECT_EQ(Count(data, "invl"), 2);
  EXPECT_EQ(Count(data, "trans"), 1);
  // Once reopened, a second reinstatement finds it open.
  EXPECT_EQ(garments::Reinstate(data.Database(), Back(1002)).result, garments::Reopened::Reinstated);
  EXPECT_EQ(garments::Reinstate(data.Database(), Back(1002)).result, garments::Reopened::AlreadyOpen);
  EXPECT_EQ(Count(data, "trans"), 2);
  EXPECT_EQ(Count(data, "invl", 1002), 2);
}

TEST(Reinstatement, WithoutPostingCopiesTheTicketAndKeepsTheMoney) {
  apptest::ShopData data;
  MakeShop(data, {1001});
  payments::PostFullPayment(data.Database(), Pay(1001, "22.15", payments::kCash));
  garments::ReinstateInput in = Back(1001);
  in.WithoutPosting = true;
  const garments::Reinstatement r = garments::Reinstate(data.Database(), in);
  EXPECT_EQ(r.result, garments::Reopened::Reinstated);
  EXPECT_FALSE(r.Posted);
  EXPECT_EQ(Count(data, "inv", 1001), 1);
  EXPECT_EQ(Count(data, "invl", 1001), 2);
  EXPECT_NE(RowOf(data, "inv", 1001, {"DateP"})["DateP"], "");
  EXPECT_NE(RowOf(data, "hist", 1001, {"DateP"})["DateP"], "");
  EXPECT_EQ(Count(data, "trans"), 1);
  EXPECT_EQ(DayRow(data, kPaid)["Cash"], "22.15");
  // The copy-only reinstatement of a typed number is the same copy.
  EXPECT_EQ(garments::CopyBack(data.Database(), 1001), garments::Reopened::AlreadyOpen);
}

TEST(Reinstatement, EachTicketReversesItsOwnLastPaymentNotItsPrepayment) {
  apptest::ShopData data;
  MakeShop(data, {1001, 1002});
  // 1001: a prepayment of 5 by debit, then the rest in cash; 1002 by Visa.
  payments::PaymentInput pre = Pay(1001, "5.00", payments::kDebit);
  pre.Balance = M("22.15");
  payments::PostPrepayment(data.Database(), pre);
  payments::PaymentInput rest = Pay(1001, "17.15", payments::kCash);
  rest.Balance = M("17.15");
  payments::PostFullPayment(data.Database(), rest);
  payments::PostFullPayment(data.Database(), Pay(1002, "22.15", payments::kVisa));

  const garments::Reinstatement a = garments::Reinstate(data.Database(), Back(1001));
  const garments::Reinstatement b = garments::Reinstate(data.Database(), Back(1002));
  EXPECT_EQ(a.Pay, M("-17.15"));
  EXPECT_EQ(a.CardType, 0);
  EXPECT_EQ(b.Pay, M("-22.15"));
  EXPECT_EQ(b.CardType, 4);
  auto day = DayRow(data, kPaid);
  EXPECT_EQ(day["Cash"], "0");
  EXPECT_EQ(day["CreditCard"], "0");
  EXPECT_EQ(day["ATM"], "5");  // the prepayment stands
  EXPECT_EQ(day["ReinstInv"], "2");
}

TEST(Reinstatement, ByNumberTakesTheBalanceOffTheTicketsTenderAndMarksToday) {
  struct Case {
    const char* name;
    double today;
    size_t journalRows;
  } cases[] = {{"paid today", kPaid, 2u}, {"paid another day", kToday, 3u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apptest::ShopData data;
    MakeShop(data, {1001});
    payments::PostFullPayment(data.Database(), Pay(1001, "22.15", payments::kDebit));
    garments::NumberEntryInput in;
    static_cast<garments::ReinstateInput&>(in) = Back(1001);
    in.Today = c.today;
    in.Shift = 7;
    const garments::Reinstatement r = garments::ReinstateByNumber(data.Database(), in);
    EXPECT_EQ(r.result, garments::Reopened::Reinstated);
    const auto journal = Journal(data, 1001, {"Date", "Pay", "Card", "Cash", "CardType", "Type", "Shift"});
    ASSERT_EQ(journal.size(), c.journalRows);
    // Color 5 (debit) is the reversal's card type.
    EXPECT_EQ(journal[1], (std::map<std::string, std::string>{{"Date", "2026-01-05"}, {"Pay", "-22.15"},
                                                              {"Card", "-22.15"}, {"Cash", "0"},
                                                              {"CardType", "5"}, {"Type", "R"}, {"Shift", "7"}}));
    if (c.journalRows == 3) {
      EXPECT_EQ(journal[2].at("Date"), "2026-01-07");
      EXPECT_EQ(journal[2].at("Pay"), "0");
      EXPECT_EQ(DayRow(data, kToday)["Cntrout"], "-1");
      EXPECT_EQ(DayRow(data, kPaid)["Cntrout"], "0");
    } else {
      EXPECT_EQ(DayRow(data, kPaid)["Cntrout"], "-1");
    }
    auto day = DayRow(data, kPaid);
    EXPECT_EQ(day["ATM"], "0");
    EXPECT_EQ(day["TotDollarIn"], "0");
    EXPECT_EQ(day["ReinstInv"], "1");
  }
}

// A history ticket without a pick-up date: one billed to an account before
// billing kept that date, and one that never left the counter. Either way
// in, the billed one gives its charge back to the account on the day it
// was billed; the other takes nothing back: no refund, no journal row and
// no day row of a day that never was.
TEST(Reinstatement, WithoutAPickUpDateTheChargesDayOrNothing) {
  for (bool byNumber : {false, true}) {
    for (bool billed : {true, false}) {
      SCOPED_TRACE(std::string(byNumber ? "by number, " : "from the list, ") + (billed ? "billed" : "never delivered"));
      apptest::ShopData data;
      MakeShop(data, {1001});
      data.With("ArInvNum", {{{"ARClient", "300"}, {"InvNum", "1001"}}})
          .With("ARmde", {{{"NumFact", "7"}, {"NumCliente", "300"}}})
          .With("Arinv")
          .With("ARnum", {{{"Invnum", "6"}}});
      {
        kdb::TKDBTable& pat = data.Open("pat");
        apptest::ShopData::Append(pat, {{"Num", "300"}, {"Num2", "0"}, {"LastNames", "Hotel Sol"}, {"Balance", "10"}});
        pat.Close();
      }
      const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);
      if (billed) {
        ASSERT_EQ(customers::PostArInvoice(data.Database(), 7, {1001}, {kPaid, 0.5, 1, 1}), 1);
      } else {
        for (const char* table : {"inv", "invl"}) {
          kdb::TKDBTable& t = data.Open(table);
          for (t.First(); !t.Eof();) t.Delete();
          t.Close();
        }
      }
      {
        kdb::TKDBTable& hist = data.Open("hist");
        ASSERT_TRUE(hist.Locate("Num", {kdb::TKDBVariant::Integer(1001)}, 0));
        hist.Edit();
        hist.FieldByName("DateP").Clear();
        hist.Post();
        hist.Close();
      }
      garments::Reinstatement r;
      if (byNumber) {
        garments::NumberEntryInput in;
        static_cast<garments::ReinstateInput&>(in) = Back(1001);
        r = garments::ReinstateByNumber(data.Database(), in);
      } else {
        r = garments::Reinstate(data.Database(), Back(1001));
      }
      EXPECT_EQ(r.result, garments::Reopened::Reinstated);
      EXPECT_EQ(Count(data, "inv", 1001), 1);
      const auto journal = Journal(data, 1001, {"Date", "Type", "Pat", "Pay", "Cash", "Credit"});
      kdb::TKDBTable& day = data.Open("day");
      for (day.First(); !day.Eof(); day.Next()) EXPECT_GE(day.FieldByName("Date").AsDateTime(), kPaid);
      day.Close();
      if (billed) {
        ASSERT_GE(journal.size(), 2u);  // the charge and its reversal
        EXPECT_EQ(journal[1], (std::map<std::string, std::string>{{"Date", "2026-01-05"}, {"Type", "R"},
                                                                  {"Pat", "300"}, {"Pay", "0"},
                                                                  {"Cash", "0"}, {"Credit", "-22.15"}}));
        EXPECT_EQ(RowOf(data, "pat", 300, {"Balance"})["Balance"], "10") << "the account owes what it owed before";
        EXPECT_EQ(RowOf(data, "pat", 5551234, {"ActivityCount"})["ActivityCount"], "4")
            << "billing counted no visit of the guest: none is taken off";
      } else {
        EXPECT_TRUE(journal.empty());
        EXPECT_EQ(Count(data, "day"), 0);
      }
      moneycheck::ExpectMoneyAddsUp(data, before);
    }
  }
}

// A deposit taken back, also one that spent the client's credit: the
// ticket's deposit (open and in its history copy), the client's credit and
// the day row come back to where they were, and the money adds up.
TEST(Prepayment, TakingADepositBackUndoesAllOfIt) {
  struct Case {
    const char* what;
    const char* clientBalance;
    bool useCredit;
  } cases[] = {{"in cash", "0", false}, {"from the client's credit", "-30", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    apptest::ShopData data;
    MakeShop(data, {1001});
    {
      kdb::TKDBTable& pat = data.Open("pat");
      for (pat.First(); !pat.Eof(); pat.Next()) {
        pat.Edit();
        pat.FieldByName("Balance").SetAsCurrency(M(c.clientBalance));
        pat.Post();
      }
      pat.Close();
    }
    const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);
    payments::PaymentInput in = Pay(1001, "5.00", payments::kCash);
    in.UseClientCredit = c.useCredit;
    const payments::PostedPayment posted = payments::PostPrepayment(data.Database(), in);
    moneycheck::ExpectMoneyAddsUp(data, before);
    EXPECT_EQ(posted.NewDeposit, c.useCredit ? M("22.15") : M("5"));
    EXPECT_TRUE(garments::RemovePrepayment(data.Database(), posted.RecNum, "BB", 2));
    moneycheck::ExpectMoneyAddsUp(data, before);
    EXPECT_EQ(RowOf(data, "inv", 1001, {"Deposit"})["Deposit"], "0");
    EXPECT_EQ(RowOf(data, "hist", 1001, {"Deposit"})["Deposit"], "0");
    EXPECT_EQ(RowOf(data, "pat", 5551234, {"Balance"})["Balance"], c.clientBalance == std::string("0") ? "0" : "-30");
    EXPECT_FALSE(garments::RemovePrepayment(data.Database(), posted.RecNum, "BB", 2)) << "once";
  }
}

TEST(Prepayment, ReversalFollowsThePrepaymentsBucketAndNeedsTheDayRow) {
  apptest::ShopData data;
  MakeShop(data, {1001});
  payments::PostPrepayment(data.Database(), Pay(1001, "10.00", payments::kCheck));
  int recNum = 0;
  {
    kdb::TKDBTable& t = data.Open("trans");
    t.First();
    recNum = t.FieldByName("RecNum").AsInteger();
    t.Close();
  }
  ASSERT_EQ(DayRow(data, kPaid)["Cash"], "10") << "a cheque counts with the cash";
  EXPECT_TRUE(garments::RemovePrepayment(data.Database(), recNum, "BB", 2));
  auto day = DayRow(data, kPaid);
  EXPECT_EQ(day["Cash"], "0");
  EXPECT_EQ(day["CreditCard"], "0");
  EXPECT_EQ(day["Prepaid"], "0");
  EXPECT_EQ(day["Tax1"], "0");
  EXPECT_EQ(RowOf(data, "inv", 1001, {"Deposit"})["Deposit"], "0");
  const auto journal = Journal(data, 1001, {"Date", "Pay", "Type", "Oper"});
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[1], (std::map<std::string, std::string>{
                            {"Date", "2026-01-05"}, {"Pay", "-10"}, {"Type", "PP"}, {"Oper", "BB"}}));
  // The reversal row itself is never reversed again.
  {
    kdb::TKDBTable& t = data.Open("trans");
    int reversal = 0;
    for (t.First(); !t.Eof(); t.Next()) reversal = std::max(reversal, t.FieldByName("RecNum").AsInteger());
    t.Close();
    EXPECT_FALSE(garments::RemovePrepayment(data.Database(), reversal, "BB", 2));
    EXPECT_EQ(Count(data, "trans"), 2);
  }

  // Without the day row nothing is written: deposit, journal and day go
  // together.
  payments::PostPrepayment(data.Database(), Pay(1001, "4.00", payments::kCash));
  {
    kdb::TKDBTable& d = data.Open("day");
    while (!d.IsEmpty()) { d.First(); d.Delete(); }
    d.Close();
  }
  const int before = Count(data, "trans");
  int last = 0;
  {
    kdb::TKDBTable& t = data.Open("trans");
    for (t.First(); !t.Eof(); t.Next()) last = std::max(last, t.FieldByName("RecNum").AsInteger());
    t.Close();
  }
  EXPECT_FALSE(garments::RemovePrepayment(data.Database(), last, "BB", 2));
  EXPECT_EQ(Count(data, "trans"), before);
  EXPECT_EQ(RowOf(data, "inv", 1001, {"Deposit"})["Deposit"], "4");
  // A row that is not a prepayment is never reversed as one.
  EXPECT_FALSE(garments::RemovePrepayment(data.Database(), 999, "BB", 2));
}

TEST(HistoryTicket, DeletingTakesItsLinesAndLeavesOthers) {
  apptest::ShopData data;
  MakeShop(data, {1001, 1002});
  EXPECT_TRUE(garments::DeleteHistoryTicket(data.Database(), 1001));
  EXPECT_FALSE(garments::DeleteHistoryTicket(data.Database(), 1001));
  EXPECT_EQ(Count(data, "hist"), 1);
  EXPECT_EQ(Count(data, "histl", 1001), 0);
  EXPECT_EQ(Count(data, "histl", 1002), 2);
}

// A voucher of three tickets posted as the hotel accounts post it; 1001
// cannot be opened again without posting while the company carries it,
// and 1002 is deleted from the history: voiding the voucher reinstates
// 1001 and 1003, and gives back the share of 1002 on a reversing row of
// its own, so that the company's balance and the day lose only what the
// journal says, and every figure is back where it stood before the voucher.
TEST(Voucher, VoidingBooksEveryShareItTakesBack) {
  apptest::ShopData data;
  MakeShop(data, {1001, 1002, 1003});
  {
    kdb::TKDBTable& pat = data.Open("pat");
    apptest::ShopData::Append(pat, {{"Num", "500"}, {"Num2", "0"}, {"LastNames", "Hotel Sol"}, {"Balance", "10"}});
    pat.Close();
    kdb::TKDBTable& day = data.Open("day");
    apptest::ShopData::Append(day, {{"Date", "2026-01-05"}, {"Credit", "3"}, {"Cntrout", "20"}, {"CliOut", "4"}});
    day.Close();
    kdb::TKDBTable& inv = data.Open("inv");
    for (inv.First(); !inv.Eof(); inv.Next()) {
      inv.Edit();
      inv.FieldByName("WhoP").SetAsLargeInt(500);
      inv.Post();
    }
    inv.Close();
  }
  data.With("CondNum", {{{"ConduceNum", "76"}}}).With("Cond").With("voucherlog");
  const auto dayBefore = RowOf(data, "day", "Date", {kdb::TKDBVariant::DateTime(kPaid)}, {"Credit", "Cntrout", "CliOut"});
  const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);
  customers::VoucherPosting post;
  post.Tickets = {1001, 1002, 1003};
  post.BillTo = 500;
  post.Rate1 = 0.07;
  post.Today = kPaid;
  post.Now = 0.5;
  const customers::PostedVoucher v = customers::PostVoucher(data.Database(), post);
  ASSERT_EQ(v.Number, 77);
  EXPECT_EQ(RowOf(data, "pat", 500, {"Balance"})["Balance"], "74.2") << "10 + 3 x (20.00 + 1.40)";
  EXPECT_EQ(garments::CopyBack(data.Database(), 1001), garments::Reopened::BilledToAccount);
  EXPECT_EQ(Count(data, "inv", 1001), 0) << "a copy would have been collected while the company carries it";
  EXPECT_TRUE(garments::DeleteHistoryTicket(data.Database(), 1002));
  {
    kdb::TKDBTable& cond = data.Open("Cond");
    apptest::ShopData::Append(cond, {{"CondNum", "78"}, {"Company", "500"}, {"Total", "9.00"}});
    cond.Close();
  }

  // An unknown voucher and one without log rows change nothing.
  for (int n : {76, 78}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(garments::VoidVoucher(data.Database(), n, Back(0)).Found);
  }
  EXPECT_EQ(Count(data, "Cond"), 2);

  const garments::VoidedVoucher voided = garments::VoidVoucher(data.Database(), 77, Back(0));
  EXPECT_TRUE(voided.Found);
  EXPECT_EQ(voided.Reinstated, (std::vector<int>{1001, 1003})) << "the deleted ticket is passed over";
  EXPECT_EQ(Count(data, "inv", 1001), 1);
  EXPECT_EQ(Count(data, "inv", 1002), 0);
  EXPECT_EQ(Count(data, "inv", 1003), 1);
  EXPECT_EQ(Count(data, "Cond", 77, "CondNum"), 0);
  EXPECT_EQ(Count(data, "Cond", 78, "CondNum"), 1);
  EXPECT_EQ(RowOf(data, "pat", 500, {"Balance"})["Balance"], "10") << "the company owes what it owed before";
  EXPECT_EQ(RowOf(data, "pat", 5551234, {"Balance"})["Balance"], "0") << "the guest was never charged";
  moneycheck::ExpectMoneyAddsUp(data, before);
  const auto day = RowOf(data, "day", "Date", {kdb::TKDBVariant::DateTime(kPaid)}, {"Credit", "Cntrout", "CliOut"});
  EXPECT_EQ(day, dayBefore);
  for (int n : {1001, 1002, 1003}) {
    const auto rows = Journal(data, n, {"Type", "Pat", "Credit", "Pay"});
    ASSERT_EQ(rows.size(), 2u) << n;
    EXPECT_EQ(rows[0].at("Type"), "A") << n;
    EXPECT_EQ(rows[1].at("Type"), "R") << n;
    EXPECT_EQ(rows[1].at("Pat"), "500") << n;
    EXPECT_EQ(rows[1].at("Credit"), "-21.4") << n;
    EXPECT_EQ(rows[1].at("Pay"), "0") << n;
  }
  // A second void finds no voucher.
  EXPECT_FALSE(garments::VoidVoucher(data.Database(), 77, Back(0)).Found);
}

// A voucher posted as the hotel accounts post it (its tickets delivered to
// the company on "A" rows), one ticket reinstated on its own, then the
// voucher voided: each ticket's reinstatement takes its share back from the
// company and the day, the voucher only the rest, so every figure is back
// where it stood and the guest is never touched.
TEST(Voucher, VoidingAPostedVoucherTakesEachShareBackOnce) {
  for (bool byNumber : {false, true}) {
    SCOPED_TRACE(byNumber ? "1001 reinstated by its number" : "1001 reinstated from the list");
    apptest::ShopData data;
    MakeShop(data, {1001, 1002});
    {
      kdb::TKDBTable& pat = data.Open("pat");
      apptest::ShopData::Append(pat, {{"Num", "500"}, {"Num2", "0"}, {"LastNames", "Hotel Sol"}, {"Balance", "10"}});
      pat.Close();
    }
    data.With("CondNum", {{{"ConduceNum", "41"}}}).With("Cond").With("voucherlog");
    {
      kdb::TKDBTable& day = data.Open("day");
      apptest::ShopData::Append(day, {{"Date", "2026-01-05"}, {"Credit", "3"}, {"Cntrout", "20"}, {"CliOut", "4"}});
      day.Close();
    }
    for (int n : {1001, 1002}) {
      kdb::TKDBTable& inv = data.Open("inv");
      ASSERT_TRUE(inv.Locate("Num", {kdb::TKDBVariant::Integer(n)}, 0));
      inv.Edit();
      inv.FieldByName("WhoP").SetAsLargeInt(500);
      inv.Post();
      inv.Close();
    }
    const auto dayBefore = DayRow(data, kPaid);
    const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);
    customers::VoucherPosting post;
    post.Tickets = {1001, 1002};
    post.BillTo = 500;
    post.Rate1 = 0.07;
    post.Today = kPaid;
    post.Now = 0.5;
    const customers::PostedVoucher v = customers::PostVoucher(data.Database(), post);
    ASSERT_EQ(v.Posted, (std::vector<int>{1001, 1002}));
    EXPECT_EQ(RowOf(data, "pat", 500, {"Balance"})["Balance"], "52.8") << "10 + 2 x (20.00 + 1.40)";
    moneycheck::ExpectMoneyAddsUp(data, before);

    // 1001 is brought back on its own first: its share goes back then, and
    // the void takes back only 1002's.
    if (byNumber) {
      garments::NumberEntryInput n;
      n.InvNum = 1001;
      n.Oper = "BB";
      n.Today = kPaid;
      n.TimeOfDay = 0.25;
      EXPECT_EQ(garments::ReinstateByNumber(data.Database(), n).result, garments::Reopened::Reinstated);
    } else {
      EXPECT_EQ(garments::Reinstate(data.Database(), Back(1001)).result, garments::Reopened::Reinstated);
    }
    EXPECT_EQ(RowOf(data, "pat", 500, {"Balance"})["Balance"], "31.4");
    moneycheck::ExpectMoneyAddsUp(data, before);
    EXPECT_EQ(RowOf(data, "pat", 5551234, {"Balance"})["Balance"], "0");
    const garments::VoidedVoucher voided = garments::VoidVoucher(data.Database(), v.Number, Back(0));
    EXPECT_EQ(voided.Reinstated, (std::vector<int>{1002}));
    EXPECT_EQ(RowOf(data, "pat", 500, {"Balance"})["Balance"], "10") << "the company owes what it owed before";
    EXPECT_EQ(RowOf(data, "pat", 5551234, {"Balance"})["Balance"], "0") << "the guest was never charged";
    moneycheck::ExpectMoneyAddsUp(data, before);
    const auto day = RowOf(data, "day", "Date", {kdb::TKDBVariant::DateTime(kPaid)}, {"Credit", "Cntrout", "CliOut", "Tax1"});
    EXPECT_EQ(day.at("Credit"), "3");
    EXPECT_EQ(day.at("Tax1"), dayBefore.at("Tax1")) << "the voucher's taxes never were the day's";
    // (the number entry also takes one piece off the day it runs)
    EXPECT_EQ(std::stoi(day.at("Cntrout")), std::stoi(dayBefore.at("Cntrout")) - (byNumber ? 1 : 0));
    EXPECT_EQ(day.at("CliOut"), dayBefore.at("CliOut"));
    // The journal: each ticket's charge and its reversal, to the company.
    for (int n : {1001, 1002}) {
      const auto rows = Journal(data, n, {"Type", "Pat", "Credit"});
      ASSERT_EQ(rows.size(), 2u) << n;
      EXPECT_EQ(rows[0].at("Type"), "A");
      EXPECT_EQ(rows[1].at("Type"), "R");
      EXPECT_EQ(rows[1].at("Pat"), "500");
      EXPECT_EQ(rows[1].at("Credit"), "-21.4");
    }
  }
}

// ---- two workstations ----

const char* kRole = "--garments-reinstating-workstation";

// The child: the folder on its first line, then "reinstate N" commands,
// each answered "done <result>" (0 reinstated, 1 open, 2 not in history).
struct Dispatch {
  Dispatch() {
    if (!kdbtest::StartedAs(kRole)) return;
    class Env : public ::testing::Environment {
      void SetUp() override {
        std::string folder;
        std::getline(std::cin, folder);
        {
          apptest::ShopData data(folder);
          std::cout << "ready" << std::endl;
          for (std::string line; std::getline(std::cin, line);) {
            const int num = std::atoi(line.c_str() + line.find(' ') + 1);
            try {
              const auto r = garments::Reinstate(data.Database(), Back(num));
              std::cout << "done " << int(r.result) << std::endl;
            } catch (const std::exception& e) {
              std::cout << "error " << e.what() << std::endl;
            }
          }
        }
        std::cout.flush();
        ::_exit(0);
      }
    };
    ::testing::AddGlobalTestEnvironment(new Env);
  }
} dispatch;

TEST(TwoWorkstations, ReinstatingTheSameTicketsAtOnceReopensEachOnce) {
  apptest::ShopData data;
  std::vector<int> nums;
  for (int n = 3001; n <= 3010; ++n) nums.push_back(n);
  MakeShop(data, nums);
  for (int n : nums) payments::PostFullPayment(data.Database(), Pay(n, "22.15", payments::kCash));
  ASSERT_EQ(DayRow(data, kPaid)["Cash"], "221.5");
  kdbtest::ScriptedChild a(kRole), b(kRole);
  kdbtest::WaitReady(a, data.Folder());
  kdbtest::WaitReady(b, data.Folder());
  for (int n : nums) {
    a.Send("reinstate " + std::to_string(n));
    b.Send("reinstate " + std::to_string(n));
    const std::string ra = a.Receive(), rb = b.Receive();
    // One reopens it; the other finds it open.
    EXPECT_TRUE((ra == "done 0" && rb == "done 1") || (ra == "done 1" && rb == "done 0")) << ra << " | " << rb;
  }
  EXPECT_EQ(Count(data, "inv"), 10);
  EXPECT_EQ(Count(data, "invl"), 20);
  EXPECT_EQ(Count(data, "trans"), 20);
  auto day = DayRow(data, kPaid);
  EXPECT_EQ(day["Cash"], "0");
  EXPECT_EQ(day["ReinstInv"], "10");
  EXPECT_EQ(day["CliOut"], "0");
}

}  // namespace

namespace {

// A slot table of the old layout: its rows go to Conv2 once each, however
// often it is asked; the present layout is left alone.
TEST(OldSlotTable, CarriedIntoConv2OnceEach) {
  apptest::ShopData data;
  garmtest::MakeOldSlotTable(data.Database(), kToday);
  EXPECT_TRUE(garments::CarryOverOldSlots(data.Database()));
  EXPECT_TRUE(garments::CarryOverOldSlots(data.Database()));
  kdb::TKDBTable& conv2 = data.Open("Conv2");
  EXPECT_EQ(conv2.RecordCount(), 2);
  EXPECT_EQ(conv2.Fields().Count(), 5);
  ASSERT_TRUE(conv2.Locate("Num", kdb::TKDBVariant::String("00013"), 0));
  EXPECT_EQ(conv2.FieldByName("InvNum").AsInteger(), 2003);
  EXPECT_EQ(conv2.FieldByName("Date").AsDateTime(), kToday);
  conv2.Close();
}

TEST(OldSlotTable, ThePresentLayoutOrNoneIsLeftAlone) {
  apptest::ShopData data;
  EXPECT_FALSE(garments::CarryOverOldSlots(data.Database()));
  data.With("Conv");
  EXPECT_FALSE(garments::CarryOverOldSlots(data.Database()));
}

}  // namespace
