// The analysis windows' rules without a screen: the weeks made of day rows,
// the amount filter made from a number only, the money and time texts, and
// the department columns of the statements.

#include <gtest/gtest.h>

#include <chrono>

#include "reports/analysis_rules.h"

namespace {

using namespace std::chrono;
using reports::BuildWeeks;
using reports::DayFigures;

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

TEST(AmountFilter, IsMadeFromTheNumberReadNeverFromTheTypedText) {
  EXPECT_EQ(reports::TotalFilterText(" 50 "), "total > 50.0000");
  EXPECT_EQ(reports::TotalFilterText("-2.5"), "total > -2.5000");
  for (const char* bad : {"", " ", "50 or 1=1", "50)", "abc", "5'0", "1e999x"})
    EXPECT_FALSE(reports::TotalFilterText(bad)) << bad;
}

TEST(PrintedTexts, MoneyAndTimesOfDay) {
  const std::pair<double, const char*> money[] = {
      {0, "$0.00"}, {1234.5, "$1,234.50"}, {-12.3, "-$12.30"}, {1234567.891, "$1,234,567.89"}, {-0.001, "$0.00"}};
  for (const auto& [v, text] : money) EXPECT_EQ(reports::CurrencyText(v), text) << v;
  const std::pair<double, const char*> times[] = {
      {0, "12:00 AM"}, {0.5, "12:00 PM"}, {17.0 / 24, "5:00 PM"}, {(9 * 60 + 5) / 1440.0, "9:05 AM"}, {45000.75, "6:00 PM"}};
  for (const auto& [v, text] : times) EXPECT_EQ(reports::AmPmTime(v), text) << v;
}

TEST(DepartmentColumns, OneTakesDepartmentsZeroAndOneTheOthersTheirOwn) {
  const std::string s = reports::DepartmentSums("m", "d", "P");
  EXPECT_NE(s.find("sum(if(d=0 or d=1 then m else 0)) as P1,"), std::string::npos);
  EXPECT_NE(s.find("sum(if(d=10 then m else 0)) as P10,"), std::string::npos);
  EXPECT_EQ(s.find("d=11"), std::string::npos);
  // View 3 names its promised-date bound apart, so both bounds get a value.
  const std::string v3 = reports::DepartmentViewStatement(3, false);
  EXPECT_NE(v3.find(":fdate2"), std::string::npos);
  EXPECT_NE(v3.find("into \"memory\\m1\""), std::string::npos);
}

}  // namespace
