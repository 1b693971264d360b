// The day's close without a screen: the figures of the journal, the day
// row, the drawer count, the shift reset, paid-outs and payment-type
// corrections, on a real data folder. Free of Qt (runs in the sanitizer
// build too).

#include <gtest/gtest.h>

#include <array>

#include "app/shifts.h"
#include "payments/cash_out.h"
#include "payments/count.h"
#include "payments/end_of_day.h"
#include "payments/recl.h"
#include "tests/app/support/shop_data.h"

namespace {

using apptest::Row;
using apptest::Rows;
using kdb::Currency;
using payments::AmountText;

const double kToday = 46027;  // 2026-01-05

Currency M(double v) { return Currency::FromDouble(v); }

// Pay goes under Cash for card type 0 and under Card for any other type, so Cash + Card equals Pay
// on every row built here. The correction test relies on that. Type and Route are left out of the
// row when not given.
Row Trans(const char* date, const char* pay, int cardType, const char* type = "", const char* oper = "AA",
          int wsid = 1, int shift = 1, const char* route = nullptr) {
  Row r = {{"Date", date},
           {"InvNum", "1000"},
           {"Pay", pay},
           {"Oper", oper},
           {"Wsid", std::to_string(wsid)},
           {"Shift", std::to_string(shift)},
           {"CardType", std::to_string(cardType)},
           {cardType == 0 ? "Cash" : "Card", pay}};
  if (*type) r.push_back({"Type", type});
  if (route) r.push_back({"Route", route});
  return r;
}

TEST(DayEndCore, FilterBoxesTakeNumbersOnly) {
  const struct {
    const char* text;
    // An empty optional means the text is refused. That covers a sign, quotes, anything after the
    // digits, and a number too large for an int such as 9999999999; blanks around a number are
    // dropped.
    std::optional<int> value;
  } cases[] = {{"", 0},           {"0", 0},           {" 12 ", 12},       {"3", 3},
               {"3;delete", {}},  {"1 or 1=1", {}},   {"-1", {}},         {"'3'", {}},
               {"9999999999", {}}, {"3)", {}}};
  for (const auto& c : cases) EXPECT_EQ(payments::ParseFilterNumber(c.text), c.value) << c.text;
}

// Wide paper takes its height from the box if the box is shown, and a box that is not a positive
// number gives 0. Narrow paper ignores both and grows with the rows, 11 inches plus a sixth of an
// inch each: 3 rows make 11.5 and 12 rows make 13.
TEST(DayEndCore, TheOperatorPrintsPaperHeight) {
  struct Case {
    bool shown;
    const char* box;
    bool narrow;
    int rows;
    double inches;
  } cases[] = {{false, "14", false, 0, 0},    {true, "14", false, 0, 14},  {true, "9.5", false, 0, 9.5},
               {true, "14x", false, 0, 0},    {true, "", false, 0, 0},     {true, "-3", false, 0, 0},
               {true, "14", true, 3, 11.5},   {false, "14", true, 0, 11},  {false, "", true, 12, 13}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(payments::OperatorPrintInches(c.shown, c.box, c.narrow, c.rows), c.inches)
        << c.box << " " << c.narrow << " " << c.rows;
}

TEST(DayEndCore, CountTotalsAndVoucherSums) {
  std::array<long long, 13> counts{};
  // With nothing counted, the first amount (10) is still taken off, so the net goes below zero and
  // is not held at 0.
  const payments::CountTotals empty = payments::ComputeCount(counts, M(10), M(0), Currency());
  EXPECT_EQ(AmountText(empty.K), "0.00");
  EXPECT_EQ(AmountText(empty.Neto), "-10.00");
  counts[4] = 2;  // 2 x 20.00
  counts[7] = 3;  // 3 x 1.00
  counts[9] = 4;  // 4 x 0.25
  // The bills are 2 x 20 + 3 x 1 = 43 and the coins 4 x 0.25 = 1. The second amount, 5, is added
  // to make 49, and the first, 10, comes off to leave 39.
  const payments::CountTotals k = payments::ComputeCount(counts, M(10), M(5), Currency());
  EXPECT_EQ(AmountText(k.Bills), "43.00");
  EXPECT_EQ(AmountText(k.Coins), "1.00");
  EXPECT_EQ(AmountText(k.Total), "49.00");
  EXPECT_EQ(AmountText(k.Neto), "39.00");
  EXPECT_EQ(payments::CountOf(""), 0);
  EXPECT_EQ(payments::CountOf("12"), 12);

  // S adds up all the vouchers whatever their kind, and Sq just those of kind 1: of 20, 40 and 15
  // the sums are 75 and 20.
  const struct {
    std::vector<payments::Voucher> vouchers;
    const char *s, *sq;
  } cases[] = {{{{M(20), 1}, {M(40), 4}, {M(15), 5}}, "75.00", "20.00"},
               {{{M(5), 0}, {M(20), 1}, {M(1), 3}}, "26.00", "20.00"},
               {{{M(40), 3}, {M(15), 5}}, "55.00", "0.00"},
               {{}, "0.00", "0.00"}};
  for (const auto& c : cases) {
    const payments::VoucherSums v = payments::SumVouchers(c.vouchers);
    EXPECT_EQ(AmountText(v.S), c.s);
    EXPECT_EQ(AmountText(v.Sq), c.sq);
  }
}

// Today's six journal rows come to 121, the figure most tests start from. Yesterday's 100 is there
// to be left alone, and today has no day row yet, so a posting has to create it.
class DayEndData : public ::testing::Test {
 protected:
  void SetUp() override {
    data.With("trans", {Trans("2026-01-05", "30", 0), Trans("2026-01-05", "20", 1), Trans("2026-01-05", "15", 5),
                        Trans("2026-01-05", "40", 4, "", "BB", 2, 2, "12"), Trans("2026-01-05", "7", 6, "PP"),
                        Trans("2026-01-05", "9", 0, "Ba", "BB", 2, 2), Trans("2026-01-04", "100", 0)})
        .With("day", {{{"Date", "2026-01-04"}, {"Cash", "100"}}})
        .With("Shift")
        .With("Log")
        .With("CashOut")
        .With("hist", {{{"Num", "1"}, {"Date", "2026-01-05"}, {"Total", "12"}},
                       {{"Num", "2"}, {"Date", "2026-01-05"}, {"Total", "8"}},
                       {{"Num", "3"}, {"Date", "2025-11-01"}, {"Total", "50"}}});
    kdb::TKDBTable& shift = data.Open("Shift");
    // The shift numbers run from 3 to 12, so no workstation starts at 1 and one missed by a reset
    // would show.
    for (int i = 1; i <= 10; ++i) apptest::ShopData::Append(shift, {{"Number", std::to_string(i + 2)}});
    shift.Close();
  }
  kdb::TKDBDatabase& db() { return data.Database(); }
  apptest::ShopData data;
};

TEST_F(DayEndData, TheSplitPutsEveryTenderInTheDayRowAndTouchesNoOtherDay) {
  const payments::TenderSplit s = payments::PostPaymentSplit(db(), kToday);
  EXPECT_EQ(AmountText(s.Total), "121.00");
  kdb::TKDBTable& day = data.Open("day");
  ASSERT_TRUE(day.Locate("Date", kdb::TKDBVariant::DateTime(kToday), 0));
  // Cash and cheques 30 + 9 + 20; debit 15; cards 40 and card present 7.
  EXPECT_EQ(AmountText(day.FieldByName("Cash").AsCurrency()), "59.00");
  EXPECT_EQ(AmountText(day.FieldByName("ATM").AsCurrency()), "15.00");
  EXPECT_EQ(AmountText(day.FieldByName("CreditCard").AsCurrency()), "47.00");
  // Prepaid repeats the 7 of the PP row, which is in CreditCard as well. The day's total is
  // therefore 59 + 15 + 47 = 121, without this field.
  EXPECT_EQ(AmountText(day.FieldByName("Prepaid").AsCurrency()), "7.00");
  ASSERT_TRUE(day.Locate("Date", kdb::TKDBVariant::DateTime(kToday - 1), 0));
  EXPECT_EQ(AmountText(day.FieldByName("Cash").AsCurrency()), "100.00");
  // Two rows mean that today's was added beside yesterday's, whose cash was checked just above.
  EXPECT_EQ(day.RecordCount(), 2);
  day.Close();
  const payments::DayFigures f = payments::RecalculateDay(db(), kToday);
  // Collected for tickets is 30 + 20 + 15 + 40 = 105. The 9 paid on a balance and the prepaid 7
  // stay out of it, though both are in the split's 121.
  EXPECT_EQ(AmountText(f.Cobrado), "105.00");
  EXPECT_EQ(AmountText(f.PagoABal), "9.00");
}

TEST_F(DayEndData, CountScopesSelectOperatorShiftTerminalAndRoute) {
  // A scope is an operator switch with its name, then from-to pairs for shift, terminal and route,
  // then the workstation used for T. The wide pairs (0 to 10000, up to "ZZZZZZ") let everything
  // through. Ending the route at blanks drops the 40 of route 12, so 121 becomes 81; operator BB
  // has 40 + 9 = 49.
  const struct {
    const char* name;
    payments::CountScope scope;
    const char* jt;
  } cases[] = {
      {"all", {false, "", 0, 10000, 0, 10000, "", "ZZZZZZ", 1}, "121.00"},
      {"shop only (no route)", {false, "", 0, 10000, 0, 10000, "", "  ", 1}, "81.00"},
      {"route 12", {false, "", 0, 10000, 0, 10000, "12", "12", 1}, "40.00"},
      {"operator BB", {true, "BB", 0, 10000, 0, 10000, "", "ZZZZZZ", 1}, "49.00"},
      {"last shift 1", {false, "", 1, 1, 0, 10000, "", "ZZZZZZ", 1}, "72.00"},
      {"this terminal 2", {false, "", 0, 10000, 2, 2, "", "ZZZZZZ", 2}, "49.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(AmountText(payments::CountJournal(db(), kToday, c.scope).Jt), c.jt) << c.name;
  // T is the workstation's journal, every operator.
  EXPECT_EQ(AmountText(payments::CountJournal(db(), kToday, cases[3].scope).T), "72.00");
}

TEST_F(DayEndData, TheShiftResetSetsEveryWorkstationAndLeavesAJournalRow) {
  // The result is the shift that was closed at workstation 7: its row was seeded with 7 + 2 = 9.
  // The journal row is then looked up under that terminal and that old shift, not under the new
  // shift 1.
  EXPECT_EQ(payments::ResetShifts(db(), true, 7, "AA", kToday, 0.5), 9);
  for (int ws = 1; ws <= 10; ++ws) EXPECT_EQ(app::WorkstationShift(db(), true, ws), 1) << ws;
  const auto rows = payments::JournalOf(db(), kToday, {7, 9, ""});
  ASSERT_EQ(rows.size(), 1u);
  // The invoice number and the type "S" tell this row apart from a payment.
  EXPECT_EQ(rows[0].InvNum, 9999999);
  EXPECT_EQ(rows[0].Type, "S");
}

TEST_F(DayEndData, ACorrectionAppendsTwoRowsAndKeepsTheJournalWhole) {
  const auto before = payments::JournalOf(db(), kToday);
  const int cash = before[0].RecNum;
  // The refused calls run before the one that works, so the count of two new rows below also
  // proves that they wrote nothing. Rank 3 is too low where rank 4 is enough; 8 is no payment
  // type, and 424242 no record.
  EXPECT_THROW(payments::CorrectPaymentType(db(), {cash, 4, 3, 0.5}), payments::ERankTooLow);
  EXPECT_THROW(payments::CorrectPaymentType(db(), {cash, 8, 5, 0.5}), std::invalid_argument);
  EXPECT_THROW(payments::CorrectPaymentType(db(), {424242, 4, 5, 0.5}), std::invalid_argument);
  // The row is cash already, so there is nothing to correct: the answer is false, without an
  // exception.
  EXPECT_FALSE(payments::CorrectPaymentType(db(), {cash, 0, 5, 0.5}));
  EXPECT_TRUE(payments::CorrectPaymentType(db(), {cash, 4, 4, 0.5}));
  const auto after = payments::JournalOf(db(), kToday);
  ASSERT_EQ(after.size(), before.size() + 2);
  // The old row is as it was; the new ones move 30 from cash to Visa.
  EXPECT_EQ(after[0].CardType, 0);
  EXPECT_EQ(AmountText(after[0].Pay), "30.00");
  const payments::TenderSplit s = payments::SplitOf(after);
  // One new row takes 30 out of cash (39 - 30 = 9) and the other puts it on cards (40 + 30 = 70).
  // They cancel out, which is why the total stays at 121.
  EXPECT_EQ(AmountText(s.Cash), "9.00");
  EXPECT_EQ(AmountText(s.Cards), "70.00");
  EXPECT_EQ(AmountText(s.Total), "121.00");
  // This must hold for the row with the negative amount too, or later splits would no longer add
  // up to what was paid.
  for (const payments::JournalRow& r : after) EXPECT_EQ(r.Cash + r.Card, r.Pay) << r.RecNum;
}

TEST_F(DayEndData, SalesAreRepostedForThirtyDaysOnly) {
  // One day is reposted, today, with 12 + 8 = 20. The ticket of 2025-11-01 is 65 days old, so it
  // is passed over and gets no day row, which the count of two confirms.
  EXPECT_EQ(payments::RepostSales(db(), kToday), 1);
  kdb::TKDBTable& day = data.Open("day");
  ASSERT_TRUE(day.Locate("Date", kdb::TKDBVariant::DateTime(kToday), 0));
  EXPECT_EQ(AmountText(day.FieldByName("TotSale").AsCurrency()), "20.00");
  EXPECT_EQ(day.RecordCount(), 2);
}

TEST_F(DayEndData, PaidOutsAndCountPrintsAreKeptForTheRecord) {
  payments::PostCashOut(db(), {"gas station", M(12.5), "ab", "AA", 1, 3, kToday, 0.5});
  // An operator of blanks counts as none. The exception comes before anything is stored, as the
  // single CashOut row below shows.
  EXPECT_THROW(payments::PostCashOut(db(), {"taxi", M(5), "", "  ", 1, 3, kToday, 0.5}), payments::ENoOperator);
  kdb::TKDBTable& out = data.Open("CashOut");
  ASSERT_EQ(out.RecordCount(), 1);
  out.First();
  EXPECT_EQ(out.FieldByName("Description").AsString(), "GAS STATION");
  EXPECT_EQ(out.FieldByName("Type").AsString(), "AB");
  out.Close();
  // The month and the day are written without leading zeros in this filter.
  EXPECT_EQ(payments::CashOutDayFilter(kToday), "date = '2026-1-5'");
  // Prints are numbered by operator and day: BB starts at 1 beside AA, the second print of AA is
  // 2, and the next day starts at 1 again.
  EXPECT_EQ(payments::RecordCountPrint(db(), kToday, "AA", 1, 3, 0.5), 1);
  EXPECT_EQ(payments::RecordCountPrint(db(), kToday, "BB", 1, 3, 0.5), 1);
  EXPECT_EQ(payments::RecordCountPrint(db(), kToday, "AA", 1, 3, 0.6), 2);
  EXPECT_EQ(payments::RecordCountPrint(db(), kToday + 1, "AA", 1, 3, 0.6), 1);
  // Four prints leave four log rows, so the paid-out posted above adds none.
  EXPECT_EQ(payments::LogRows(db()).size(), 4u);
}

}  // namespace
