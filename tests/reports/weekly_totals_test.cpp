// The weekly totals window over the fixture year's day rows: its week
// rows, last year's copy and the totals against sums done here, a range
// from the pickers (by closing them and by Enter), and fresh memory tables
// on reopening.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/qt/qt_bridge.h"
#include "reports/weekly_totals.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/support/picture_path.h"
#include "tests/reports/analysis_support.h"

namespace {

using namespace reportstest;
using reports::TWeekTotF;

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
  // A range without any week: nothing summed, and no ratio left over from
  // the range shown before beside the empty totals.
  PickDay(form->wwDBDateTF, sys_days{2030y / January / 7});
  PickDay(form->wwDBDateTT, sys_days{2030y / January / 31});
  EXPECT_TRUE(Dates(*form->week).empty());
  EXPECT_EQ(form->Edit1.Text(), Dollars(0));
  EXPECT_EQ(form->Edit2.Text(), Dollars(0));
  EXPECT_EQ(form->Edit4.Text(), "");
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

// The chart's lines stand at their Mondays on an axis named in dates, not
// at day serial numbers; the picture shows it.
TEST_F(WeeklyTotals, TheChartPlacesTheWeeksAtTheirDatesOnADateAxis) {
  apptest::QtPictures qt("weekly-totals");
  Open();
  EXPECT_TRUE(form->DBChart1.DateAxis());
  kdb::TDataSet& week = *form->week;
  week.First();
  ASSERT_FALSE(week.Eof());
  ASSERT_GT(form->Series1.Count(), 0);
  EXPECT_DOUBLE_EQ(form->Series1.Points()[0].X, week.FieldByName("Date").AsFloat());
  const std::string path = kalvotest::PicturePath("weekly_totals.png");
  ui::qt::SaveFormImage(*form, path);
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
