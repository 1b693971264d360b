// The period report family's statements over a fixture year, each member's
// rows and totals against the same aggregation done here in plain C++; the
// member table itself; and the window picture's bitmap layout.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "engine/dataset/kdb_query.h"
#include "reports/period_members.h"
#include "reports/window_image.h"
#include "tests/reports/fixture_year.h"
#include "tests/support/kdb_test_seed.h"

namespace {

using namespace reportstest;
using reports::FindPeriodMember;
using reports::PeriodMember;
using reports::PeriodMembers;

using Result = std::map<std::string, std::vector<double>>;  // key -> totals

// Cuts trailing blanks only, and a text of nothing but blanks becomes empty. RunMember passes each
// key through it, so a padded text still equals the bare one that Expected builds.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// What a member's statement gives: the first column as the key, the others
// as numbers; and the keys in result order.
struct Ran {
  // The map sorts its keys as text, so "10" comes before "2". The order the statement returned
  // survives only in Keys and Ordered, which hold one entry per row in step with each other.
  Result Rows;
  std::vector<std::string> Keys;
  std::vector<std::vector<double>> Ordered;
};

// Runs one statement with both dates bound and splits each row into its key, from the first
// column, and its totals, from the rest. The statement must carry the parameters Fdate and Tdate.
Ran RunMember(apptest::ShopData& data, const std::string& sql, sys_days from, sys_days to) {
  kdb::TKDBQuery q;
  q.SetSessionName(data.Table("day").SessionName());
  q.SetDatabaseName("vovovovav");
  q.SetSQLText(sql);
  // A date goes in as the number of days since 30 December 1899, the zero day of Delphi's
  // TDateTime; 1 January 2026 becomes 46023.
  q.ParamByName("Fdate").SetAsDate(double((from - sys_days{year{1899} / December / 30}).count()));
  q.ParamByName("Tdate").SetAsDate(double((to - sys_days{year{1899} / December / 30}).count()));
  q.Open();
  Ran r;
  for (q.First(); !q.Eof(); q.Next()) {
    const std::string key = Trim(q.Fields()[0]->AsString());
    std::vector<double> v;
    for (int i = 1; i < q.FieldCount(); ++i) v.push_back(q.Fields()[i]->AsFloat());
    // Rows keeps one entry per key, so a second row with the same key would replace the first and
    // hide a grouping error. This check reports it, and the reading goes on.
    EXPECT_FALSE(r.Rows.count(key)) << "key " << key << " twice";
    r.Rows[key] = v;
    r.Keys.push_back(key);
    r.Ordered.push_back(v);
  }
  q.Close();
  return r;
}

// The same aggregation in plain C++.
struct Expectation {
  Result Rows;
  // The first values given for a key set the width of its row, and later ones are added column by
  // column. Each call for a key must therefore pass the same number of values.
  void Add(const std::string& key, const std::vector<double>& values) {
    auto& row = Rows[key];
    if (row.empty()) row.assign(values.size(), 0.0);
    for (std::size_t i = 0; i < values.size(); ++i) row[i] += values[i];
  }
};

// The fixture keeps money in whole cents and the statements give it in units, so 1050 becomes
// 10.5.
double M(long long cents) { return double(cents) / 100.0; }

// Walks tickets, journal and day rows in turn and adds only where the member's name matches, so
// one function serves the whole table. A name without a branch gives an empty result, which the
// comparing test refuses.
Result Expected(const std::string& cls, const FixtureYear& y) {
  Expectation e;
  auto in = [&](sys_days d) { return d >= y.From && d <= y.To; };
  // This is a prefix test: rfind from position 0 can match only at the start. Other names get the
  // active tickets, which add nothing for the journal and day members since no branch below
  // matches them.
  const bool history = cls.rfind("THist", 0) == 0;
  const std::vector<Ticket>& tickets = history ? y.Hist : y.Inv;
  for (const Ticket& t : tickets) {
    if (!in(t.Date)) continue;
    // The 1.0 adds up to the number of tickets. The values stand in the order of the statement's
    // columns, because the comparison goes by position.
    const std::vector<double> all{M(t.Total), double(t.Toti), 1.0};
    if (cls == "THistByOperF") e.Add(t.Oper, all);
    // This member has no ticket count column, so it takes two values; a third would fail the width
    // check in the comparison.
    if (cls == "TInvByOperF") e.Add(t.Oper, {M(t.Total), double(t.Toti)});
    if (cls == "THistByTermF" || cls == "TInvByTermF") e.Add(std::to_string(t.Wsid), all);
    if (cls == "THistByShiftF" || cls == "TInvByShiftF") e.Add(std::to_string(t.Shift), all);
    if (cls == "THistByHourF" || cls == "TInvByHourF") e.Add(std::to_string(t.Hour), {M(t.Total)});
    if (cls == "THistByWDF" || cls == "TInvByWDF") e.Add(std::to_string(IsoWeekday(t.Date)), {M(t.Total)});
  }
  for (const Journal& j : y.Trans) {
    if (!in(j.Date)) continue;
    // The fourth value is the sum of the first three, taken per journal row, so its total equals
    // the three column totals together.
    const std::vector<double> pay{M(j.Pay), M(j.Tax1), M(j.Tax2), M(j.Pay + j.Tax1 + j.Tax2)};
    if (cls == "TPaymtByOperF") e.Add(j.Oper, pay);
    if (cls == "TRepByTermF") e.Add(std::to_string(j.Wsid), pay);
    if (cls == "TTransByShiftF") e.Add(std::to_string(j.Shift), pay);
    if (cls == "TRepDiscByOperF") e.Add(j.Oper, {M(j.Disc)});
    // Counts the rows of type C only. An operator without one gets no key here, so a zero row from
    // the statement would fail the comparison of row counts.
    if (cls == "TInvChngByOperF" && j.Type == "C") e.Add(j.Oper, {1.0});
    if (cls == "TTransByHourF") e.Add(std::to_string(j.Hour), {M(j.Pay)});
    if (cls == "TTransByWDF") e.Add(std::to_string(IsoWeekday(j.Date)), {M(j.Pay)});
  }
  struct Measure {
    const char* Stem;
    std::function<std::vector<double>(const DayRow&)> Values;
  };
  // Seven stems with three suffixes each give the 21 names of the day members.
  const Measure measures[] = {
      {"TSalesBy", [](const DayRow& r) { return std::vector<double>{M(r.TotSale)}; }},
      {"TDayPBy", [](const DayRow& r) { return std::vector<double>{M(r.TotDollarIn + r.Prepaid + r.PayToBal)}; }},
      {"TDayPcBy", [](const DayRow& r) { return std::vector<double>{double(r.ItemQty)}; }},
      {"TDayPcOBy", [](const DayRow& r) { return std::vector<double>{double(r.Cntrout)}; }},
      {"TDayInvBy", [](const DayRow& r) { return std::vector<double>{double(r.Cliin)}; }},
      {"TDayInvPBy", [](const DayRow& r) { return std::vector<double>{double(r.Cntrout)}; }},
      {"TDayIvPBy", [](const DayRow& r) { return std::vector<double>{double(r.Cliin), double(r.CliOut)}; }},
  };
  for (const Measure& m : measures) {
    for (const char* suffix : {"WDF", "WF", "MF"}) {
      // The whole name must match, so at most one stem and suffix pair adds anything: TDayPcByWF
      // is TDayPcBy with WF.
      if (cls != std::string(m.Stem) + suffix) continue;
      for (const DayRow& r : y.Day) {
        if (!in(r.Date)) continue;
        const std::string s = suffix;
        // WDF groups by weekday, WF by ISO week and MF by month. The key carries no year, so equal
        // week or month numbers from two years would share a row.
        const int bucket = s == "WDF" ? IsoWeekday(r.Date) : s == "WF" ? IsoWeek(r.Date) : Month(r.Date);
        e.Add(std::to_string(bucket), m.Values(r));
      }
    }
  }
  return e.Rows;
}

class PeriodStatements : public ::testing::Test {
 protected:
  void SetUp() override { year_.WriteTo(data_); }
  // Must stay above year_: members are built in the order they are declared, and year_ is built
  // from this seed.
  kdbtest::TestSeed seed_{20261215};
  FixtureYear year_{seed_};
  apptest::ShopData data_;
};

// Equal row counts together with every expected key being found mean that both sides hold exactly
// the same keys, so an extra row fails as surely as a lost one.
TEST_F(PeriodStatements, EveryMemberAgreesWithTheSameSumsDoneByHand) {
  int compared = 0;
  for (const PeriodMember& m : PeriodMembers()) {
    if (m.ClassName == "THistByChanginvF") continue;  // single rows, below
    SCOPED_TRACE(m.ClassName);
    const Ran got = RunMember(data_, m.Sql, year_.From, year_.To);
    const Result want = Expected(m.ClassName, year_);
    // Without this, a member that Expected does not know would pass whenever its statement gave no
    // rows either.
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.Rows.size(), want.size());
    for (const auto& [key, values] : want) {
      auto it = got.Rows.find(key);
      ASSERT_NE(it, got.Rows.end()) << "no row " << key;
      ASSERT_EQ(it->second.size(), values.size()) << key;
      for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(it->second[i], values[i], 1e-6) << key << " #" << i;
    }
    ++compared;
  }
  // The 39 members less the one skipped: 10 over tickets, 7 over the journal and 21 over day rows.
  // A new member changes this count and needs a branch in Expected.
  EXPECT_EQ(compared, 38);
}

TEST_F(PeriodStatements, TheFixtureHoldsRowsOnBothEndsAndJustOutside) {
  // The comparison above means something for the ends only if they occur.
  auto has = [&](sys_days d) {
    return std::any_of(year_.Hist.begin(), year_.Hist.end(), [&](const Ticket& t) { return t.Date == d; });
  };
  EXPECT_TRUE(has(year_.From));
  EXPECT_TRUE(has(year_.To));
  // A ticket one day outside either end shows up a statement whose range is a day too wide, since
  // its sums would then be too large.
  EXPECT_TRUE(has(year_.From - days(1)));
  EXPECT_TRUE(has(year_.To + days(1)));
}

TEST_F(PeriodStatements, HourZeroAndWeekFiftyThreeCarryTheirTotals) {
  // 2026 has an ISO week 53 (28 to 31 December in the period): its row
  // holds that week's sales, as week 52's holds its own.
  double week53 = 0;
  for (const DayRow& r : year_.Day)
    if (r.Date >= year_.From && r.Date <= year_.To && IsoWeek(r.Date) == 53) week53 += M(r.TotSale);
  // The fixture must have sales in that week, or the check of the row would prove nothing.
  ASSERT_GT(week53, 0.0);
  const Ran sales = RunMember(data_, FindPeriodMember("TSalesByWF")->Sql, year_.From, year_.To);
  // Stops the test here if the row is missing, because at() below would throw.
  ASSERT_TRUE(sales.Rows.count("53"));
  EXPECT_NEAR(sales.Rows.at("53")[0], week53, 1e-6);
  ASSERT_TRUE(sales.Rows.count("52"));
  EXPECT_GT(sales.Rows.at("52")[0], 0.0);
  // Tickets between 00:00 and 00:59 make an hour-0 row of their totals.
  double hour0 = 0;
  for (const Ticket& t : year_.Hist)
    if (t.Date >= year_.From && t.Date <= year_.To && t.Hour == 0) hour0 += M(t.Total);
  ASSERT_GT(hour0, 0.0);
  const Ran hours = RunMember(data_, FindPeriodMember("THistByHourF")->Sql, year_.From, year_.To);
  ASSERT_TRUE(hours.Rows.count("0"));
  EXPECT_NEAR(hours.Rows.at("0")[0], hour0, 1e-6);
}

TEST_F(PeriodStatements, OrderedMembersAscendByTheirTotal) {
  // The number is the position of the sorting total after the key. For TPaymtByOperF, 3 is the
  // payment with both taxes added; the others sort by their first total.
  const std::pair<const char*, int> ordered[] = {{"THistByOperF", 0}, {"THistByTermF", 0}, {"THistByShiftF", 0},
                                                 {"TInvByTermF", 0},  {"TInvByShiftF", 0},  {"TPaymtByOperF", 3},
                                                 {"TRepByTermF", 0},  {"TRepDiscByOperF", 0}, {"TInvChngByOperF", 0}};
  for (const auto& [cls, column] : ordered) {
    SCOPED_TRACE(cls);
    const Ran r = RunMember(data_, FindPeriodMember(cls)->Sql, year_.From, year_.To);
    // With fewer than two rows the loop would compare nothing and pass.
    ASSERT_GT(r.Ordered.size(), 1u);
    for (std::size_t i = 1; i < r.Ordered.size(); ++i)
      EXPECT_LE(r.Ordered[i - 1][std::size_t(column)], r.Ordered[i][std::size_t(column)]);
  }
}

TEST_F(PeriodStatements, ChangedInvoicesListEveryHistoryTicketByDateOperatorNumber) {
  // Pointers into year_.Hist, which stays unchanged during the test, so sorting them leaves the
  // fixture's own order alone.
  std::vector<const Ticket*> want;
  for (const Ticket& t : year_.Hist)
    if (t.Date >= year_.From && t.Date <= year_.To) want.push_back(&t);
  std::sort(want.begin(), want.end(), [](const Ticket* a, const Ticket* b) {
    return std::tie(a->Date, a->Oper, a->Num) < std::tie(b->Date, b->Oper, b->Num);
  });
  // The query is read directly because this test needs fields by name and rows in their order,
  // without RunMember's demand for unique keys.
  kdb::TKDBQuery q;
  q.SetSessionName(data_.Table("day").SessionName());
  q.SetDatabaseName("vovovovav");
  q.SetSQLText(FindPeriodMember("THistByChanginvF")->Sql);
  q.ParamByName("Fdate").SetAsDate(double((year_.From - sys_days{year{1899} / December / 30}).count()));
  q.ParamByName("Tdate").SetAsDate(double((year_.To - sys_days{year{1899} / December / 30}).count()));
  q.Open();
  std::size_t i = 0;
  for (q.First(); !q.Eof(); q.Next(), ++i) {
    // Ends the test before want is read past its end when the statement gives too many rows; the
    // count after the loop catches too few.
    ASSERT_LT(i, want.size());
    EXPECT_EQ(q.FieldByName("Num").AsInteger(), want[i]->Num);
    // The reduction is TotalHL less Total: 1200 and 1000 cents give 2.00.
    EXPECT_NEAR(q.FieldByName("Rebajas").AsFloat(), M(want[i]->TotalHL - want[i]->Total), 1e-6);
    EXPECT_NEAR(q.FieldByName("Primer_total").AsFloat(), M(want[i]->TotalHL), 1e-6);
  }
  EXPECT_EQ(i, want.size());
}

// The dates are passed the wrong way round on purpose. This member's window has check C, which
// leaves a to date before the from date standing, so the statement itself must cope with it.
TEST_F(PeriodStatements, AnInvertedPeriodGivesNoRows) {
  const Ran r = RunMember(data_, FindPeriodMember("TDayPcByWDF")->Sql, year_.To, year_.From);
  EXPECT_TRUE(r.Rows.empty());
}

TEST(PeriodMembersTable, ThirtyNineMembersWithTheirPeriodsChecksAndCaptions) {
  ASSERT_EQ(PeriodMembers().size(), 39u);
  std::vector<std::string> names;
  for (const PeriodMember& m : PeriodMembers()) names.push_back(m.ClassName);
  std::sort(names.begin(), names.end());
  // std::unique finds only neighbouring duplicates, hence the sort before it; it returns the end
  // when there are none.
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  struct Case {
    const char* Cls;
    // Days the from picker starts before today: with today at 15 December, 7 gives 8 December and
    // 42 gives 3 November.
    int Days;
    reports::ToCheck Check;
    bool Focus;
    const char* Caption;
  };
  using reports::ToCheck;
  const Case cases[] = {
      {"THistByOperF", 0, ToCheck::A, false, "HistByOperF"},   {"THistByWDF", 7, ToCheck::A, false, "HistByWDF"},
      {"THistByChanginvF", 30, ToCheck::A, false, "HistByChanginvF"},
      {"TPaymtByOperF", 0, ToCheck::A, true, "PaymtbyOperF"},  {"TTransByHourF", 7, ToCheck::A, false, "TransByHourF"},
      {"TSalesByWF", 42, ToCheck::A, true, "SalesByWF"},       {"TDayPByWDF", 7, ToCheck::B, true, "DayPByWDF"},
      {"TDayPcByWDF", 7, ToCheck::C, false, "DayPcByWDF"},     {"TDayInvPByMF", 42, ToCheck::C, false, "DayInvPByMF"},
      {"TDayIvPByWF", 7, ToCheck::C, true, "DayIvPByWF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Cls);
    const PeriodMember* m = FindPeriodMember(c.Cls);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->DefaultDays, c.Days);
    EXPECT_EQ(m->Check, c.Check);
    EXPECT_EQ(m->FocusFrom, c.Focus);
    EXPECT_EQ(m->Caption, c.Caption);
  }
  // With FromOnly, Enter in the to picker leaves the dates alone, while in the from picker it
  // applies the close-up rules.
  EXPECT_EQ(FindPeriodMember("TInvByOperF")->Enter, reports::EnterKeys::FromOnly);
  EXPECT_EQ(FindPeriodMember("TDayPByWF")->Enter, reports::EnterKeys::None);
  EXPECT_EQ(FindPeriodMember("TDayPByWF")->Print, reports::PrintKind::FormScale);
  EXPECT_EQ(FindPeriodMember("TDayInvPByWDF")->Enter, reports::EnterKeys::WholeWindow);
  EXPECT_NE(FindPeriodMember("TInvChngByOperF")->Sql.find("trans.type = 'C'"), std::string::npos);
}

TEST(PeriodMembersTable, BucketValueTakesEveryBucketThenZero) {
  // Both bounds belong to the range and a value outside it counts as zero, so a lower bound of 1
  // would lose the hour 0.
  EXPECT_EQ(reports::BucketValue("E", 1, 3, "v"), "if(E between 1 and 3, v, 0)");
  // The members' buckets reach the hour 0 and the ISO week 53.
  EXPECT_NE(FindPeriodMember("THistByHourF")->Sql.find("between 0 and 23, Hist.total"), std::string::npos);
  EXPECT_NE(FindPeriodMember("TSalesByWF")->Sql.find("between 1 and 53, "), std::string::npos);
}

TEST(PeriodMembersTable, RecoveryFactorOnlyWhenMoreThanOneInvoiceWasMade) {
  // One invoice or none gives an empty text, and the window then leaves its label as it was.
  EXPECT_EQ(reports::RecoveryFactorText(1, 1), "");
  EXPECT_EQ(reports::RecoveryFactorText(0, 0), "");
  EXPECT_EQ(reports::RecoveryFactorText(2, 1), "50");
  // The percentage is collected over made, written with 15 significant digits.
  EXPECT_EQ(reports::RecoveryFactorText(3, 1), "33.3333333333333");
}

TEST(WindowBitmap, RowsArePaddedToFourBytesAndStoredBottomUp) {
  // Widths 1 to 6 need 1, 2, 3, 0, 1 and 2 bytes of padding, so each possible amount occurs.
  for (int width = 1; width <= 6; ++width) {
    SCOPED_TRACE(width);
    const int height = 3;
    std::vector<std::uint32_t> px(std::size_t(width * height));
    // Each pixel carries its own position: red holds y, green holds x and blue is 7, so a swapped
    // channel or row shows.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) px[std::size_t(y * width + x)] = 0xFF000000u | std::uint32_t(y << 16 | x << 8 | 7);
    const auto dib = reports::BitmapAsDib(width, height, px);
    // Rounds the three bytes per pixel up to a multiple of four: width 2 has 6 bytes and takes 8.
    const int stride = (width * 3 + 3) / 4 * 4;
    ASSERT_EQ(dib.size(), std::size_t(40 + stride * height));
    // Reads four bytes with the lowest first. The top byte is widened to unsigned before the
    // shift, which could otherwise overflow an int.
    auto u32 = [&](int at) { return dib[at] | dib[at + 1] << 8 | dib[at + 2] << 16 | std::uint32_t(dib[at + 3]) << 24; };
    EXPECT_EQ(u32(0), 40u);
    EXPECT_EQ(u32(4), std::uint32_t(width));
    // A positive height in a bitmap header means that the rows are stored bottom up.
    EXPECT_EQ(u32(8), std::uint32_t(height));
    EXPECT_EQ(dib[14], 24);
    EXPECT_EQ(u32(20), std::uint32_t(stride * height));  // the image size counts the padding
    // The top row of the picture is the last row stored; blue, green, red.
    const std::size_t top = 40 + std::size_t(stride * (height - 1));
    // The last pixel of the top row, so x is width - 1 and y is 0; a wrong stride would read some
    // other pixel here.
    EXPECT_EQ(dib[top + 3 * (width - 1)], 7);
    EXPECT_EQ(dib[top + 3 * (width - 1) + 1], width - 1);
    EXPECT_EQ(dib[top + 3 * (width - 1) + 2], 0);
    EXPECT_EQ(dib[40 + 2], 2);  // the bottom row (y = 2) first
  }
  const auto bmp = reports::DibAsBmpFile(reports::BitmapAsDib(2, 1, {0, 0}));
  EXPECT_EQ(bmp[0], 'B');
  // The pixels start after the 14 byte file header and the 40 byte bitmap header. One row of two
  // pixels takes 6 bytes padded to 8, which makes 62 in all.
  EXPECT_EQ(bmp[10], 54);
  EXPECT_EQ(bmp.size(), 14u + 40u + 8u);
}

TEST(WindowBitmap, PrinterSizesOfThePicture) {
  const auto normal = reports::StretchedPictureSize(false, 300);
  // At 300 dots per inch 900 dots are 3 inches, or 76.2 mm; the larger size doubles both sides.
  EXPECT_EQ(normal.PrinterWidth, 900);
  EXPECT_EQ(normal.PrinterHeight, 1200);
  EXPECT_NEAR(normal.WidthMm, 76.2, 1e-9);
  const auto larger = reports::StretchedPictureSize(true, 300);
  EXPECT_EQ(larger.PrinterWidth, 1800);
  EXPECT_EQ(larger.PrinterHeight, 2400);
  // Screen pixels count as 96 to the inch: 960 are 10 inches, so 3000 dots or 254 mm.
  const auto screen = reports::ScreenScaledPictureSize(960, 480, 300);
  EXPECT_EQ(screen.PrinterWidth, 3000);
  EXPECT_NEAR(screen.WidthMm, 254.0, 1e-9);
}

}  // namespace
