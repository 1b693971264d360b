// Hotel accounts over a data folder built from the catalogue: the voucher
// arithmetic against sums worked out by hand; the list conditions as the
// engine reads them; a voucher posting with every row it writes, and one
// that fails part-way leaving every table as it was; voucher numbers taken
// by two workstations (real processes) at once; the bill-to change that
// leaves other companies' marks alone; and the month's pieces.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "customers/hotel_accounts.h"
#include "engine/dataset/kdb_query.h"
#include "tests/app/support/shop_data.h"
#include "tests/payments/support/money_check.h"
#include "tests/support/kdb_test_support.h"

namespace {

using apptest::Rows;
using customers::Currency;
using Fields = std::map<std::string, std::string>;

// std::stod throws on text that does not start with a number, so the amounts in the tables below
// may not be left empty. An empty percent goes through ParsePercent instead.
Currency Money(const char* text) { return Currency::FromDouble(std::stod(text)); }
std::string Text(Currency c) { return c.ToString(); }

// Days are whole numbers here, so day arithmetic is plain subtraction: 46096 - 14 = 46082 is
// 2026-03-01, which the month's pieces test uses.
constexpr double k20260315 = 46096;  // 2026-03-15 as the engine keeps dates

// Takes a snapshot of a table as text, one map per row in the order the engine gives them; nothing
// is sorted. The refresh comes before the first read so that rows written through other table
// objects are seen.
std::vector<Fields> RowsOf(apptest::ShopData& data, const std::string& table) {
  kdb::TKDBTable& t = data.Open(table);
  t.Refresh();
  std::vector<Fields> out;
  for (t.First(); !t.Eof(); t.Next()) {
    Fields r;
    // The key is the field name as the table spells it and map lookup is case-sensitive. The tests
    // read with at(), so a wrong name throws instead of comparing as an empty value.
    for (int i = 0; i < t.FieldCount(); ++i) r[t.Fields()[i]->FieldName()] = t.Fields()[i]->AsString();
    out.push_back(r);
  }
  t.Close();
  return out;
}

TEST(VoucherMath, SumsAsWorkedOutByHand) {
  // The percent is in points ("10") while the two rates are fractions (0.07). Expected amounts are
  // compared as text, and ToString drops trailing zeros, so 99.90 has to be written "99.9".
  struct Case {
    const char *sub, *percent;
    double rate1, rate2;
    bool noTax;
    const char *discount, *net, *tax1, *tax2, *total;
  } cases[] = {
      // 10 % of 100.00: 90.00 net, 7 % and 4 % of it.
      {"100", "10", 0.07, 0.04, false, "10", "90", "6.3", "3.6", "99.9"},
      // 12.5 % of 200.00.
      {"200", "12.5", 0, 0, false, "25", "175", "0", "0", "175"},
      // 5 % of 10.05 is 0.5025 -> 0.50; 9.55 x 7 % = 0.6685 -> 0.67 (half away from zero).
      {"10.05", "5", 0.07, 0, false, "0.5", "9.55", "0.67", "0", "10.22"},
      // 5 % of 0.10 is 0.005 -> 0.01.
      {"0.1", "5", 0, 0, false, "0.01", "0.09", "0", "0", "0.09"},
      // A rate of five decimals is taken whole: 100 x 8.875 % = 8.875 -> 8.88.
      {"100", "", 0.08875, 0, false, "0", "100", "8.88", "0", "108.88"},
      // Without taxes both are 0.
      {"100", "10", 0.07, 0.04, true, "10", "90", "0", "0", "90"},
      // A credit voucher rounds away from zero too.
      {"-10.05", "5", 0, 0, false, "-0.5", "-9.55", "0", "0", "-9.55"},
  };
  for (const Case& c : cases) {
    const auto p = customers::ParsePercent(c.percent);
    // Stops the test before *p is read, since dereferencing an empty optional is undefined.
    ASSERT_TRUE(p) << c.percent;
    const customers::VoucherSums s = customers::VoucherMath(Money(c.sub), *p, c.rate1, c.rate2, c.noTax);
    const std::string what = std::string(c.sub) + " at " + c.percent;
    EXPECT_EQ(Text(s.Discount), c.discount) << what;
    EXPECT_EQ(Text(s.Net), c.net) << what;
    EXPECT_EQ(Text(s.Tax1), c.tax1) << what;
    EXPECT_EQ(Text(s.Tax2), c.tax2) << what;
    EXPECT_EQ(Text(s.Total), c.total) << what;
  }
}

TEST(HotelTexts, TypedNumbersAreCheckedBeforeTheyReachAFilter) {
  // An empty percent is valid and means no discount, unlike an empty account number, which is
  // refused below.
  EXPECT_EQ(customers::ParsePercent("").value(), Currency());
  EXPECT_EQ(customers::ParsePercent(" 12.5 ").value(), Money("12.5"));
  // Refused input gives an empty optional, never a partly read number: "1,5" does not become 1 and
  // "5%" does not become 5. A minus sign is refused too, so a negative voucher can only come from
  // its subtotal.
  for (const char* bad : {"1,5", "abc", "5%", ".", "1.23456", "-3"}) EXPECT_FALSE(customers::ParsePercent(bad)) << bad;
  EXPECT_EQ(customers::ParseAccountNumber(" 500 ").value(), 500);
  EXPECT_EQ(customers::ParseAccountNumber("2147483647").value(), 2147483647);
  // Ten digits: a telephone with its area code, past the 32-bit range.
  EXPECT_EQ(customers::ParseAccountNumber("7875551234").value(), 7875551234LL);
  // The largest ten-digit number still passes, while the eleven nines in the next list do not. The
  // result therefore needs a 64-bit type all the way to the caller.
  EXPECT_EQ(customers::ParseAccountNumber("9999999999").value(), 9999999999LL);
  for (const char* bad : {"99999999999", "", "5 0", "5'", "-1"})
    EXPECT_FALSE(customers::ParseAccountNumber(bad)) << bad;

  // The quotes are part of the literal, and month and day carry no leading zeros. VoucherCondition
  // puts this text in as it stands.
  EXPECT_EQ(customers::CutOffLiteral(2024, 3, 5), "'2024-3-5'");
  // The account number goes in bare and the route in quotes. An empty part is left out together
  // with its "and", as the next case shows.
  EXPECT_EQ(customers::TicketCondition("500", "3", false), "WhoP=500 and route='3'");
  EXPECT_EQ(customers::TicketCondition("", "3", false), "route='3'");
  EXPECT_EQ(customers::TicketCondition("500", "", true), "WhoP=500 and Conv<>''");
  // Unfit input empties the whole condition; the result is not a filter built from whatever part
  // could be used.
  EXPECT_EQ(customers::TicketCondition("500' or 1=1", "3' or '1'='1", false), "");
  // The answer is read from the condition text itself, so this check has to stay in step with the
  // wording TicketCondition produces.
  EXPECT_TRUE(customers::HasFinishedCondition("WhoP=500 and Conv<>''"));
  EXPECT_FALSE(customers::HasFinishedCondition("WhoP=500"));
  // The last argument adds the filler test, which leaves out vouchers already marked 'A' by
  // MarkVouchersInvoiced. The cut-off day itself is included.
  EXPECT_EQ(customers::VoucherCondition("500", "", customers::CutOffLiteral(2024, 3, 5), true),
            "company=500 and Date<='2024-3-5' and filler<>'A'");
  EXPECT_EQ(customers::VoucherCondition("", "3", "", false), "Depart='3'");
}

TEST(HotelTexts, TheEngineReadsTheVoucherConditions) {
  apptest::ShopData data;
  // Each row differs for one reason: voucher 1 is plain, 2 is five days later, 3 is already
  // invoiced and 4 belongs to another company. Vouchers 1 and 2 have no Filler at all, so the
  // cases also pin down that the engine counts an unset Filler as different from 'A'.
  data.With("Cond", {{{"CondNum", "1"}, {"Company", "500"}, {"Date", "2024-03-01"}, {"Total", "120"}, {"Depart", "3"}},
                     {{"CondNum", "2"}, {"Company", "500"}, {"Date", "2024-03-06"}, {"Total", "80"}, {"Depart", "3"}},
                     {{"CondNum", "3"}, {"Company", "500"}, {"Date", "2024-03-02"}, {"Total", "9"}, {"Filler", "A"}},
                     {{"CondNum", "4"}, {"Company", "600"}, {"Date", "2024-03-01"}, {"Total", "7"}}});
  kdb::TKDBTable& cond = data.Open("Cond");
  // Moving the cut-off from the 5th to the 6th brings in voucher 2, dated exactly the 6th.
  // Dropping the open-only flag then brings in voucher 3.
  const struct {
    std::string filter;
    std::vector<int> vouchers;
  } cases[] = {
      {customers::VoucherCondition("500", "", customers::CutOffLiteral(2024, 3, 5), true), {1}},
      {customers::VoucherCondition("500", "", customers::CutOffLiteral(2024, 3, 6), true), {1, 2}},
      {customers::VoucherCondition("500", "", customers::CutOffLiteral(2024, 3, 6), false), {1, 2, 3}},
      {customers::VoucherCondition("", "3", "", true), {1, 2}},
  };
  for (const auto& c : cases) {
    // One table object serves every case, so each filter replaces the one before, and First() has
    // to follow it to start from the new set of rows.
    cond.SetFilter(c.filter);
    cond.SetFiltered(true);
    std::vector<int> got;
    for (cond.First(); !cond.Eof(); cond.Next()) got.push_back(cond.FieldByName("CondNum").AsInteger());
    // Only the set of vouchers matters here, so the engine's row order is taken out of the
    // comparison.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.vouchers) << c.filter;
  }
}

// Two open tickets of company 500 (60.00 and 40.00 with both taxes, 5.00
// deposit on the first), one of company 600; the first already has its
// history row and lines from the save, the second none.
void VoucherShop(apptest::ShopData& data, const char* lastVoucher = "41") {
  auto ticket = [](const char* num, const char* whop, const char* total, const char* t1, const char* t2,
                   const char* dep, const char* toti) {
    return apptest::Row{{"Num", num},   {"Pat", "5551234"}, {"WhoP", whop},   {"Route", "3"},  {"Total", total},
                        {"Tax1", t1},   {"Tax2", t2},       {"Deposit", dep}, {"Toti", toti},  {"Conv", "12"},
                        {"Date", "2026-03-10"}, {"PatName", "Rest ANA"}};
  };
  // The two tickets of company 500 add up to 100.00, which keeps the sums easy to follow. Ticket
  // 1003 must come through every posting untouched.
  data.With("inv", {ticket("1001", "500", "60", "4.2", "2.4", "5", "3"), ticket("1002", "500", "40", "2.8", "1.6", "0", "2"),
                    ticket("1003", "600", "9", "0", "0", "0", "1")});
  data.With("invl",
            {{{"Num", "1001"}, {"Numi", "2"}, {"Desc", "Camisa"}, {"Chrg", "20"}, {"Ext", "40"}, {"Totpc1", "1"}},
             {{"Num", "1001"}, {"Numi", "1"}, {"Desc", "Traje"}, {"Chrg", "20"}, {"Ext", "20"}, {"Totpc1", "1"}},
             {{"Num", "1002"}, {"Numi", "2"}, {"Desc", "Sabana"}, {"Chrg", "20"}, {"Ext", "40"}, {"Totpc1", "1"}},
             {{"Num", "1003"}, {"Numi", "1"}, {"Desc", "Blusa"}, {"Chrg", "9"}, {"Ext", "9"}, {"Totpc1", "1"}}});
  // Ticket 1002 has no row here on purpose: the posting must update the history row of 1001 but
  // add one for 1002.
  data.With("hist", {{{"Num", "1001"}, {"WhoP", "500"}, {"Total", "60"}, {"Deposit", "5"}, {"Conv", ""}},
                     {{"Num", "1003"}, {"WhoP", "600"}, {"Total", "9"}, {"Conv", ""}}});
  data.With("histl", {{{"Num", "1001"}, {"Numi", "2"}, {"Desc", "Camisa"}, {"Chrg", "20"}, {"Ext", "40"}},
                      {{"Num", "1001"}, {"Numi", "1"}, {"Desc", "Traje"}, {"Chrg", "20"}, {"Ext", "20"}}});
  // The balance here and the day's counters below start above zero, so a posting that overwrites
  // them instead of adding to them gives a different result.
  data.With("pat", {{{"Num", "500"}, {"Num2", "0"}, {"FirstName", "HOTEL"}, {"LastNames", "SOL"}, {"Balance", "10"},
                     {"Statement", "H"}}});
  data.With("day", {{{"Date", "2026-03-15"}, {"Credit", "1"}, {"Cntrout", "1"}, {"CliOut", "1"}}});
  // Holds the last number used, not the next one: with 41 here the voucher posted is 42.
  data.With("CondNum", {{{"ConduceNum", lastVoucher}}});
  for (const char* t : {"Cond", "trans", "voucherlog"}) data.With(t);
}

// The common posting request. It is returned by value, so a test can change single fields without
// affecting the others.
customers::VoucherPosting TwoTickets() {
  customers::VoucherPosting in;
  in.Tickets = {1001, 1002};
  in.BillTo = 500;
  in.Percent = Money("10");
  in.Rate1 = 0.07;
  in.Rate2 = 0.04;
  in.Today = k20260315;
  in.Now = 0.5;
  // The shift differs from any voucher number posted here, so a journal row that took the wrong
  // one of the two would show.
  in.Shift = 3;
  return in;
}

TEST(VoucherPosting, ChargesTheCompanyAndMovesTheTicketsToTheHistory) {
  apptest::ShopData data;
  VoucherShop(data);
  // The baseline has to be taken after the shop is filled and before the posting, because the
  // check afterwards compares the tables against it.
  const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);
  // The table is opened only to reach its database, which is what PostVoucher works on.
  kdb::TKDBTable& anchor = data.Open("pat");
  const customers::PostedVoucher v = customers::PostVoucher(*anchor.Database(), TwoTickets());
  anchor.Close();
  moneycheck::ExpectMoneyAddsUp(data, before);
  EXPECT_EQ(v.Number, 42);
  // 100.00 less 10 %: 90.00; taxes 6.30 and 3.60: 99.90; less the 5.00
  // deposit the guest paid: the company owes 94.90, in every place.
  EXPECT_EQ(Text(v.Sums.Total), "99.9");
  EXPECT_EQ(Text(v.Sums.Deposits), "5");
  EXPECT_EQ(Text(v.Sums.Due), "94.9");
  EXPECT_EQ(v.Posted, (std::vector<int>{1001, 1002}));
  EXPECT_EQ(Text(v.Money), "94.9");

  const auto cond = RowsOf(data, "Cond");
  // Stops the test before cond[0] is read, as indexing an empty vector is undefined.
  ASSERT_EQ(cond.size(), 1u);
  // The voucher row stores what the company still owes, 94.90 after the deposit, and not the 99.90
  // of Sums.Total.
  const Fields wantCond = {{"CondNum", "42"}, {"Company", "500"}, {"Depart", "3"}, {"Total", "94.9"},
                           {"Filler2", "5"},  {"Date", "2026-03-15"}};
  for (const auto& [f, value] : wantCond) EXPECT_EQ(cond[0].at(f), value) << f;
  EXPECT_EQ(RowsOf(data, "CondNum")[0].at("ConduceNum"), "42");

  const auto trans = RowsOf(data, "trans");
  ASSERT_EQ(trans.size(), 2u);
  // Keyed by ticket number, so the checks do not depend on the order in which the journal rows
  // were written.
  std::map<std::string, std::string> credit, tax;
  for (const Fields& t : trans) {
    EXPECT_EQ(t.at("Type"), "A");
    EXPECT_EQ(t.at("Oper"), "**");
    EXPECT_EQ(t.at("Pat"), "500");
    EXPECT_EQ(t.at("Shift"), "3") << "the shift, not the voucher number";
    credit[t.at("InvNum")] = t.at("Credit");
    tax[t.at("InvNum")] = t.at("Tax1") + "/" + t.at("Tax2");
  }
  // 60.00 less 6.00 = 54.00, taxes 3.78 and 2.16, less the 5.00 deposit;
  // the last ticket takes the rest of the voucher's net and taxes.
  EXPECT_EQ(credit["1001"], "54.94");
  // 36.00 + 2.52 + 1.44 = 39.96, and 54.94 + 39.96 = 94.90. Giving the rest to the last ticket
  // keeps the journal equal to the voucher even when the shares per ticket round unevenly.
  EXPECT_EQ(credit["1002"], "39.96");
  EXPECT_EQ(tax["1001"], "3.78/2.16");
  EXPECT_EQ(tax["1002"], "2.52/1.44");

  for (const Fields& h : RowsOf(data, "hist")) {
    if (h.at("Num") == "1003") continue;  // another company's, still open
    EXPECT_EQ(h.at("Conv"), "42") << h.at("Num");
    EXPECT_EQ(h.at("DateP"), "2026-03-15") << h.at("Num");
    EXPECT_EQ(h.at("WhoP"), "500") << h.at("Num");
  }
  // Two rows were there before and the posting adds the one for ticket 1002.
  EXPECT_EQ(RowsOf(data, "hist").size(), 3u);
  std::map<std::string, int> histLines;
  for (const Fields& l : RowsOf(data, "histl")) ++histLines[l.at("Num")];
  EXPECT_EQ(histLines["1001"], 2) << "the saved lines are not copied twice";
  // This line can only come from invl, where the posting deletes it, so it has to be taken over
  // before that delete.
  EXPECT_EQ(histLines["1002"], 1) << "a ticket without history lines keeps its lines";

  const auto inv = RowsOf(data, "inv");
  ASSERT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv[0].at("Num"), "1003");
  const auto invl = RowsOf(data, "invl");
  ASSERT_EQ(invl.size(), 1u) << "every line of a posted ticket goes";
  EXPECT_EQ(invl[0].at("Num"), "1003");

  const Fields day = RowsOf(data, "day")[0];
  // The 1 already there plus 94.90. The pieces and clients below are added to their starting 1 in
  // the same way.
  EXPECT_EQ(day.at("Credit"), "95.9");
  EXPECT_EQ(day.at("Cntrout"), "6");
  EXPECT_EQ(day.at("CliOut"), "3") << "one client out per ticket";
  // 10.00 + 94.90: the balance rises by the amount due, the same figure as in the voucher row, the
  // journal and the day.
  EXPECT_EQ(RowsOf(data, "pat")[0].at("Balance"), "104.9");

  // The voucher's own figures are in the second of the two log rows, so the size is asserted
  // before log[1] is read.
  const auto log = RowsOf(data, "voucherlog");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].at("VoucherNum"), "42");
  EXPECT_EQ(log[1].at("TotalVoucher"), "94.9");
  EXPECT_EQ(log[1].at("PcOut"), "5");
  EXPECT_EQ(log[1].at("CliOut"), "2");
}

TEST(VoucherPosting, EdgeCasesOfTheJournalAndTheVoucherRow) {
  // Without taxes the journal takes total less deposit and no taxes; from
  // voucher 32650 on the journal's Shift stays empty; an assigned
  // department wins; an empty list records nothing.
  {
    apptest::ShopData data;
    // The last number used is 32649, so this posting gets 32650.
    VoucherShop(data, "32649");
    customers::VoucherPosting in = TwoTickets();
    in.NoTax = true;
    in.AssignDepart = "77";
    const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);
    kdb::TKDBTable& anchor = data.Open("pat");
    const auto v = customers::PostVoucher(*anchor.Database(), in);
    anchor.Close();
    moneycheck::ExpectMoneyAddsUp(data, before);
    EXPECT_EQ(v.Number, 32650);
    EXPECT_EQ(Text(v.Sums.Total), "90");
    // 100.00 less 10 % is 90.00, less the 5.00 deposit is 85.00. The taxes stored on the tickets
    // themselves (4.20 and 2.40 on the first) play no part.
    EXPECT_EQ(Text(v.Sums.Due), "85");
    std::map<std::string, std::string> credit;
    for (const Fields& t : RowsOf(data, "trans")) {
      credit[t.at("InvNum")] = t.at("Credit");
      EXPECT_EQ(t.at("Shift"), "3") << "a large voucher number changes nothing";
      // Without taxes the field is left empty, which is not the same text as "0".
      EXPECT_EQ(t.at("Tax1"), "");
    }
    // 60.00 - 6.00 - 5.00 = 49.00 here and 40.00 - 4.00 = 36.00 for the other ticket, together the
    // 85.00 due.
    EXPECT_EQ(credit["1001"], "49") << "the discounted total less the deposit";
    EXPECT_EQ(credit["1002"], "36");
    EXPECT_EQ(RowsOf(data, "Cond")[0].at("Depart"), "77");
    EXPECT_EQ(RowsOf(data, "Cond")[0].at("Total"), "85");
    EXPECT_EQ(RowsOf(data, "pat")[0].at("Balance"), "95") << "no taxes";
  }
  {
    // A list with no ticket still open (none listed, or every one taken
    // meanwhile) posts no voucher and uses no number.
    for (const std::vector<int>& tickets : {std::vector<int>{}, std::vector<int>{4040}}) {
      // Each list gets a fresh shop, so the second round cannot pass or fail because of what the
      // first one left behind.
      apptest::ShopData data;
      VoucherShop(data);
      customers::VoucherPosting in = TwoTickets();
      in.Tickets = tickets;
      kdb::TKDBTable& anchor = data.Open("pat");
      // Nothing to post is reported by an exception, not by an empty result, so a caller has to be
      // ready to catch it.
      EXPECT_THROW(customers::PostVoucher(*anchor.Database(), in), std::runtime_error);
      anchor.Close();
      EXPECT_TRUE(RowsOf(data, "Cond").empty());
      EXPECT_TRUE(RowsOf(data, "trans").empty());
      EXPECT_EQ(RowsOf(data, "CondNum").at(0).at("ConduceNum"), "41") << "the number stays unused";
      EXPECT_EQ(RowsOf(data, "inv").size(), 3u);
    }
  }
}

TEST(HotelInvoice, MarksTheListedVouchersOnce) {
  apptest::ShopData data;
  data.With("Cond", {{{"CondNum", "1"}, {"Company", "500"}, {"Total", "120"}, {"Filler2", "9"}},
                     {{"CondNum", "2"}, {"Company", "500"}, {"Total", "80"}, {"Filler2", "4"}},
                     {{"CondNum", "3"}, {"Company", "500"}, {"Total", "5"}, {"Filler2", "1"}}});
  kdb::TKDBTable& anchor = data.Open("Cond");
  // The unknown voucher 99 is skipped without an error. The return value counts the rows really
  // marked, 2, and not the 3 numbers asked for.
  EXPECT_EQ(customers::MarkVouchersInvoiced(*anchor.Database(), {1, 2, 99}, 41), 2);
  anchor.Close();
  const auto rows = RowsOf(data, "Cond");
  // Marking replaces what Filler2 held (9 and 4) with the invoice number 41. The "A" is what the
  // open-only voucher condition filters out.
  EXPECT_EQ(rows[0].at("Filler") + "|" + rows[0].at("Filler2"), "A|41");
  EXPECT_EQ(rows[1].at("Filler") + "|" + rows[1].at("Filler2"), "A|41");
  EXPECT_EQ(rows[2].at("Filler") + "|" + rows[2].at("Filler2"), "|1");
}

// A hotel invoice with no voucher to mark records nothing and uses no AR
// number; one that marks vouchers records the operator who confirmed it.
TEST(HotelInvoice, AnInvoiceWithoutVouchersUsesNoNumber) {
  apptest::ShopData data;
  data.With("Cond", {{{"CondNum", "1"}, {"Company", "500"}, {"Total", "120"}}})
      .With("ARnum", {{{"Invnum", "43"}}})
      .With("Arinv");
  kdb::TKDBTable& anchor = data.Open("Cond");
  customers::HotelInvoiceRecord record;
  record.BillTo = 500;
  record.Operator = "MG";
  // An empty list and a list whose only voucher does not exist must end the same way.
  for (const std::vector<int>& vouchers : {std::vector<int>{}, std::vector<int>{77}})
    EXPECT_THROW(customers::InvoiceVouchers(*anchor.Database(), vouchers, 44, record), std::runtime_error);
  EXPECT_TRUE(RowsOf(data, "Arinv").empty());
  EXPECT_EQ(RowsOf(data, "ARnum").at(0).at("Invnum"), "43");
  record.Total = kdb::Currency::FromDouble(120);
  // The call runs on the same database as the two refused ones, so those must leave it fit for
  // further work.
  EXPECT_EQ(customers::InvoiceVouchers(*anchor.Database(), {1}, 44, record), 1);
  anchor.Close();
  const auto arinv = RowsOf(data, "Arinv");
  ASSERT_EQ(arinv.size(), 1u);
  EXPECT_EQ(arinv[0].at("NumFact") + "|" + arinv[0].at("Total") + "|" + arinv[0].at("Operador"), "44|120|MG");
  // The stored number moves to 44, the invoice number passed in, only now that a voucher was
  // marked.
  EXPECT_EQ(RowsOf(data, "ARnum").at(0).at("Invnum"), "44");
}

TEST(BillToChange, MovesOnlyTheTickedTicketsOfTheCompany) {
  apptest::ShopData data;
  data.With("inv", {{{"Num", "1"}, {"WhoP", "500"}, {"Selected", "Yes"}},
                    {{"Num", "2"}, {"WhoP", "500"}, {"Selected", "No"}},
                    // another workstation's pick-up mark on another company's ticket
                    {{"Num", "3"}, {"WhoP", "600"}, {"Selected", "Yes"}}});
  data.With("hist", {{{"Num", "1"}, {"WhoP", "500"}}, {{"Num", "2"}, {"WhoP", "500"}}, {{"Num", "3"}, {"WhoP", "600"}}});
  kdb::TKDBTable& anchor = data.Open("inv");
  kdb::TKDBDatabase& db = *anchor.Database();
  // The arguments are the old and the new company, and the result is the number of tickets moved.
  // Ticket 2 lacks the tick and ticket 3 the company, so only ticket 1 meets both conditions.
  EXPECT_EQ(customers::ChangeBillTo(db, 500, 700), 1);
  auto who = [&](const char* table) {
    std::string s;
    for (const Fields& r : RowsOf(data, table)) s += r.at("Num") + ":" + r.at("WhoP") + " ";
    return s;
  };
  EXPECT_EQ(who("inv"), "1:700 2:500 3:600 ");
  // The history has to follow by ticket number: ticket 2 is under company 500 there as well, yet
  // it stays.
  EXPECT_EQ(who("hist"), "1:700 2:500 3:600 ");
  // Clearing the ticks of company 500 leaves company 600's mark.
  customers::ClearCompanyTicks(db, 700);
  std::string marks;
  for (const Fields& r : RowsOf(data, "inv")) marks += r.at("Selected") + " ";
  // Ticket 1 belongs to 700 by now, which is why the clearing is asked for that company. The "Yes"
  // left over is ticket 3 of company 600.
  EXPECT_EQ(marks, "No No Yes ");
  // With nothing ticked nothing moves.
  EXPECT_EQ(customers::ChangeBillTo(db, 700, 800), 0);
  // Company 700 does own ticket 1, but its tick is cleared, so owning a ticket is not enough to
  // move it.
  EXPECT_EQ(who("inv"), "1:700 2:500 3:600 ");
  anchor.Close();
}

TEST(HotelOrders, PiecesOfTheMonthByDepartmentAndCompany) {
  apptest::ShopData data;
  // Tickets 1 and 2 count: 150 + 100 = 250. Each of the others misses by one thing: 3 is from
  // February, 4 is another company's and 5 has another route.
  data.With("hist", {{{"Num", "1"}, {"WhoP", "500"}, {"Route", "3"}, {"Toti", "150"}, {"Date", "2026-03-02"}},
                     {{"Num", "2"}, {"WhoP", "500"}, {"Route", "3"}, {"Toti", "100"}, {"Date", "2026-03-14"}},
                     {{"Num", "3"}, {"WhoP", "500"}, {"Route", "3"}, {"Toti", "70"}, {"Date", "2026-02-27"}},
                     {{"Num", "4"}, {"WhoP", "600"}, {"Route", "3"}, {"Toti", "9"}, {"Date", "2026-03-03"}},
                     {{"Num", "5"}, {"WhoP", "500"}, {"Route", "4"}, {"Toti", "8"}, {"Date", "2026-03-03"}}});
  kdb::TKDBTable& anchor = data.Open("hist");
  const double march1 = k20260315 - 14;
  EXPECT_EQ(customers::MonthPieces(*anchor.Database(), 500, "3", march1), std::optional<int>(250));
  // A company with no matching tickets gives no value at all, so a caller can tell it from a count
  // of 0.
  EXPECT_EQ(customers::MonthPieces(*anchor.Database(), 700, "3", march1), std::nullopt);
  anchor.Close();
}

}  // namespace
