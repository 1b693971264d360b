// The weekly totals: the week rule on its own (a table of day rows), then
// the window over the fixture year's day rows: its week rows, last year's
// copy and the totals against sums done here, a range from the pickers
// (by closing them and by Enter), and fresh memory tables on reopening.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "reports/weekly_totals.h"
#include "tests/reports/analysis_support.h"

namespace {

using namespace reportstest;
using reports::BuildWeeks;
using reports::DayFigures;
using reports::TWeekTotF;

double Num(sys_days d) { return double(d.time_since_epoch().count()) + 25569; }

TEST(WeekRule, WeeksStartOnMondaysAndGapsFollowTheRowsAsStored) {
  const sys_days mon = sys_days{2026y / January / 5};  // a Monday
  struct Case {
    const char* name;
    std::vector<int> days;  // offsets from mon, one sale of 1 each
    std::vector<std::pair<int, int>> weeks;  // Monday offset, days summed
  };
  const Case cases[] = {
      {"before the first Monday", {-3, -2, 0, 1, 6, 7}, {{0, 3}, {7, 1}}},
      {"no Monday at all", {1, 2, 3}, {}},
      {"a gap ending on a Monday keeps an empty week", {0, 14}, {{0, 1}, {7, 0}, {14, 1}}},
      {"a gap ending mid-week skips the empty weeks", {0, 16}, {{0, 1}, {14, 1}}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<DayFigures> days;
    for (int d : c.days) days.push_back({Num(mon + std::chrono::days(d)), 1, 2, 0, 0});
    const auto weeks = BuildWeeks(days);
    ASSERT_EQ(weeks.size(), c.weeks.size()) << c.name;
    for (std::size_t i = 0; i < weeks.size(); ++i) {
      EXPECT_EQ(weeks[i].Date, Num(mon + std::chrono::days(c.weeks[i].first))) << c.name;
      EXPECT_EQ(weeks[i].TotSale, c.weeks[i].second) << c.name;
    }
  }
  // Rows before 18 February 1982 belong to no week, and a first row
  // without a date is passed over.
  const auto old = BuildWeeks({{0, 5, 0, 0, 0}, {29997, 1, 0, 0, 0}, {30004, 1, 0, 0, 0}, {30005, 1, 0, 0, 0}});
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0].Date, 30004);  // 22 February 1982, a Monday
  EXPECT_EQ(old[0].TotSale, 2);
}

std::string Dollars(long long cents) {
  std::string s = std::to_string(std::llabs(cents) / 100);
  for (int i = int(s.size()) - 3; i > 0; i -= 3) s.insert(std::size_t(i), ",");
  char c[8];
  std::snprintf(c, sizeof c, ".%02lld", std::llabs(cents) % 100);
  return std::string(cents < 0 ? "-$" : "$") + s + c;
}

class WeeklyTotals : public ::testing::Test {
 protected:
  void SetUp() override {
    data.With("day", year.DayRows());
    for (const DayRow& r : year.Day) {
      Week& w = want[r.Date - days(IsoWeekday(r.Date) - 1)];
      w.Sale += r.TotSale;
      w.In += r.TotDollarIn;
      w.Money += r.TotDollarIn + r.Prepaid + r.PayToBal;
    }
  }
  void TearDown() override {
    form.reset();
    EXPECT_TRUE(h.Problems().empty());
  }
  void Open() {
    form = std::make_unique<TWeekTotF>(reports::ReportDb{data.Table("day").SessionName(), "vovovovav"});
    form->Show();
  }
  std::vector<std::string> Dates(kdb::TDataSet& ds) {
    std::vector<std::string> v;
    for (ds.First(); !ds.Eof(); ds.Next()) v.push_back(DateText(sys_days{days(int(ds.FieldByName("Date").AsFloat()) - 25569)}));
    return v;
  }
  void ExpectTotals(sys_days from, sys_days to) {
    long long sale = 0, money = 0;
    for (const auto& [d, w] : want)
      if (d >= from && d <= to) sale += w.Sale, money += w.Money;
    EXPECT_EQ(form->Edit1.Text(), Dollars(sale));
    EXPECT_EQ(form->Edit2.Text(), Dollars(money));
    EXPECT_EQ(form->Edit3.Text(), Dollars(money - sale));
    EXPECT_NEAR(std::stod(form->Edit4.Text()), double(money) / double(sale) * 100, 1e-9);
  }
  struct Week {
    long long Sale = 0, In = 0, Money = 0;
  };
  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 20, 9, 0)};
  FixtureYear year{5};
  apptest::ShopData data;
  std::map<sys_days, Week> want;
  std::unique_ptr<TWeekTotF> form;
};

TEST_F(WeeklyTotals, WeekRowsLastYearsCopyAndTheTotalsOfEveryWeek) {
  Open();
  kdb::TDataSet& week = *form->week;
  std::size_t n = 0;
  for (week.First(); !week.Eof(); week.Next(), ++n) {
    const sys_days d{days(int(week.FieldByName("Date").AsFloat()) - 25569)};
    ASSERT_TRUE(want.count(d)) << DateText(d);
    EXPECT_EQ(std::llround(week.FieldByName("TotSale").AsFloat() * 100), want[d].Sale) << DateText(d);
    EXPECT_EQ(std::llround(week.FieldByName("TotDollarIn").AsFloat() * 100), want[d].In) << DateText(d);
    EXPECT_EQ(std::llround(week.FieldByName("DayTotal").AsFloat() * 100), want[d].Money) << DateText(d);
    EXPECT_EQ(std::llround(week.FieldByName("SaleVsIncome").AsFloat() * 100), want[d].Money - want[d].Sale);
  }
  EXPECT_EQ(n, want.size());
  std::vector<std::string> moved;
  for (const auto& [d, w] : want) moved.push_back(DateText(d + days(365)));
  EXPECT_EQ(Dates(*form->week2), moved);
  // The last week (still open when the weeks were summed) is in the totals.
  ExpectTotals(want.begin()->first, want.rbegin()->first);
  EXPECT_EQ(form->Series1.Count(), int(want.size()));
  EXPECT_EQ(form->Series3.Count(), int(want.size()));
  form->SinAno.UserClick();
  EXPECT_EQ(form->Series3.Count(), 0);
}

TEST_F(WeeklyTotals, ARangeShowsItsWeeksLastYearTwoMonthsLongerAndTheirTotals) {
  Open();
  const sys_days from = sys_days{2026y / March / 2}, to = sys_days{2026y / April / 30};
  form->wwDBDateTF.UserSetDateTime(ui::MakeDateTime(2026, 3, 2));
  // Enter in the to picker acts as a from change: the empty to date becomes today.
  form->wwDBDateTT.SetFocus();
  form->PressKey(ui::vk::Return);
  EXPECT_EQ(DateText(sys_days{std::chrono::floor<days>(form->wwDBDateTT.DateTime().time_since_epoch())}), "2026-12-20");
  PickDay(form->wwDBDateTT, to);
  std::vector<std::string> shown, lastYear;
  for (const auto& [d, w] : want) {
    if (d >= from && d <= to) shown.push_back(DateText(d));
    if (d + days(365) >= from && d + days(365) <= to + days(60)) lastYear.push_back(DateText(d + days(365)));
  }
  EXPECT_EQ(Dates(*form->week), shown);
  EXPECT_EQ(Dates(*form->week2), lastYear);
  ExpectTotals(from, to);
}

TEST_F(WeeklyTotals, ReopeningStartsFromFreshMemoryTables) {
  Open();
  form->Close();
  form.reset();
  Open();
  std::size_t n = 0;
  for (form->week->First(); !form->week->Eof(); form->week->Next()) ++n;
  EXPECT_EQ(n, want.size());
}

}  // namespace
