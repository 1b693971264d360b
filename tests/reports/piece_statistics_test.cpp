// The piece statistics over the fixture year, driven through the two
// pickers: the daily and weekly piece figures and the tailoring sales
// against sums done here, the 31-day switch, the restricted operator's
// single day, the opening from the day's close, and the printed sales and
// tax reports read back with their averages.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>

#include "reports/analysis_common.h"
#include "reports/piece_statistics.h"
#include "tests/reports/analysis_support.h"
#include "tests/reports/analysis_year.h"

namespace {

using namespace reportstest;
using reports::TPcsInfoF;

// Rebuilds the piece figures from the generated year in memory and compares them with the rows,
// grid cells, chart points and printed text of the form. SetUp writes the year to the tables, Open
// starts a form on them, the tests move its pickers, and ExpectShown walks the resulting dataset
// against Expected. The form's clock stands at 15 July 2026, so the opening range is known
// beforehand. Walking a dataset leaves its cursor at the end, which is why the tests call First
// again before they read cells or fields.
struct Pieces {
  long long First5 = 0, Last5 = 0, Total = 0;
  std::array<long long, 10> Dep{};
};

// Items 9 to 12 and everything above 21 add no pieces, so the tailoring items 900 to 999 appear in
// the money figures alone.
bool CountsPieces(int menu) { return (menu >= 1 && menu <= 8) || (menu >= 13 && menu <= 21); }

class PieceStatistics : public ::testing::Test {
 protected:
  void SetUp() override {
    year.WriteTo(data);
    rpt::InstallPreview();
  }
  // The form goes first, so that problems raised while it is torn down are counted as well.
  void TearDown() override {
    form.reset();
    EXPECT_TRUE(h.Problems().empty());
  }
  // Both flags are set before Show, so they are already in place when the form chooses its opening
  // range.
  void Open(const std::string& userv = "", const std::string& fromEOD = "") {
    form = std::make_unique<TPcsInfoF>(reports::ReportDb{data.Table("hist").SessionName(), "vovovovav"}, nullptr);
    form->userv = userv;
    form->fromEOD = fromEOD;
    form->Show();
  }
  // Keyed by date text, or by "year/week".
  std::map<std::string, Pieces> Expected(sys_days from, sys_days to, bool weekly) const {
    // A day or week without counted lines gets no entry, and ExpectShown then expects no row for
    // it.
    std::map<std::string, Pieces> out;
    for (const Line& l : year.HistLines) {
      // The date stands on the ticket, so each line is traced back to its ticket before the range
      // test.
      const Ticket& t = year.HistTicket(l.Num);
      if (t.Date < from || t.Date > to || !CountsPieces(l.Menu)) continue;
      // The year is the calendar year of the date, not the ISO year: 31 December 2025 gives
      // "2025/1" and 1 January 2026 gives "2026/1", two rows for one ISO week.
      const std::string key = weekly ? std::to_string(int(year_month_day{t.Date}.year())) + "/" + std::to_string(IsoWeek(t.Date))
                                     : DateText(t.Date);
      Pieces& p = out[key];
      const long long n = l.Numi * l.Totpc1;
      // Total also takes lines whose Dist lies outside 0 to 10, so it can exceed First5 plus
      // Last5.
      p.Total += n;
      if (l.Dist >= 0 && l.Dist <= 5) p.First5 += n;
      if (l.Dist >= 6 && l.Dist <= 10) p.Last5 += n;
      // Dist 0 and 1 share the first slot and the others move down by one: 2 goes to index 1, 10
      // to index 9. Anything else gives -1 and enters no slot.
      const int c = l.Dist == 0 || l.Dist == 1 ? 0 : l.Dist >= 2 && l.Dist <= 10 ? l.Dist - 1 : -1;
      if (c >= 0) p.Dep[std::size_t(c)] += n;
    }
    return out;
  }
  void ExpectShown(kdb::TDataSet& q, sys_days from, sys_days to, bool weekly) {
    const auto want = Expected(from, to, weekly);
    std::size_t rows = 0;
    for (q.First(); !q.Eof(); q.Next(), ++rows) {
      // Dates come back as day serials, in which 25569 is 1 January 1970: 46218 less 25569 is
      // 20649 days, or 15 July 2026.
      const std::string key = weekly ? q.FieldByName("InvYear").AsString() + "/" + q.FieldByName("InvWeek").AsString()
                                     : DateText(sys_days{days(int(q.FieldByName("InvDate").AsFloat()) - 25569)});
      // A row for an unexpected day or week stops here, before at() would throw. The row count
      // after the loop finds the opposite case, an expected key that was not shown.
      ASSERT_TRUE(want.count(key)) << key;
      const Pieces& p = want.at(key);
      EXPECT_EQ(std::llround(q.FieldByName("Total").AsFloat()), p.Total) << key;
      EXPECT_EQ(std::llround(q.FieldByName("First5D").AsFloat()), p.First5) << key;
      EXPECT_EQ(std::llround(q.FieldByName("Last5D").AsFloat()), p.Last5) << key;
      for (int k = 0; k < 10; ++k)
        EXPECT_EQ(std::llround(q.FieldByName("Dep" + std::to_string(k + 1)).AsFloat()), p.Dep[std::size_t(k)]) << key << k;
    }
    EXPECT_EQ(rows, want.size());
  }

  // Declared first and therefore destroyed last, after the form and the tables.
  ui::ScopedHeadless h{ui::MakeDateTime(2026, 7, 15, 9, 0)};
  AnalysisYear year{17};
  apptest::ShopData data;
  std::unique_ptr<TPcsInfoF> form;
};

TEST_F(PieceStatistics, OpensOnTheLastThirtyDaysWithTheirTailoringSales) {
  Open();
  const sys_days today = sys_days{2026y / July / 15};
  EXPECT_FALSE(form->Weekly());
  // Both ends count, so thirty days back means 31 calendar days, 15 June to 15 July.
  ExpectShown(*form->QDaily, today - days(30), today, false);
  std::map<std::string, long long> tailoring;
  // Summed in whole cents. The form's amounts are multiplied by 100 and rounded below, so the maps
  // can be compared exactly.
  for (const Line& l : year.HistLines) {
    const Ticket& t = year.HistTicket(l.Num);
    if (t.Date >= today - days(30) && t.Date <= today && l.Menu >= 900 && l.Menu <= 999)
      tailoring[DateText(t.Date)] += l.Chrg * l.Numi;
  }
  std::map<std::string, long long> shown;
  for (form->QTailor->First(); !form->QTailor->Eof(); form->QTailor->Next())
    shown[DateText(sys_days{days(int(form->QTailor->FieldByName("InvDate").AsFloat()) - 25569)})] =
        std::llround(form->QTailor->FieldByName("Total").AsFloat() * 100);
  EXPECT_EQ(shown, tailoring);
  // The map would hide two rows of the same date, as the later one replaces the earlier. The
  // number of points shows that each date has just one.
  EXPECT_EQ(form->Tailoring.Count(), int(tailoring.size()));
  // The daily lines and the tailoring line stand at their dates on axes
  // named in dates, not at day serial numbers.
  EXPECT_TRUE(form->DBChart1.DateAxis());
  EXPECT_TRUE(form->DBChart2.DateAxis());
  // The grid shows the days with their piece figures.
  const std::vector<std::string> titles = {"InvDate", "First5D", "Last5D", "Total", "Dep1", "Dep2", "Dep3",
                                           "Dep4", "Dep5", "Dep6", "Dep7", "Dep8", "Dep9", "Dep10"};
  ASSERT_EQ(form->wwDBGrid1.ColumnCount(), int(titles.size()));
  for (int c = 0; c < form->wwDBGrid1.ColumnCount(); ++c) EXPECT_EQ(form->wwDBGrid1.TitleText(c), titles[c]);
  // From here to the end of the test this counter hides the chrono type of the same name.
  int days = 0;
  for (form->QDaily->First(); !form->QDaily->Eof(); form->QDaily->Next()) ++days;
  ASSERT_GT(days, 0);
  EXPECT_EQ(form->wwDBGrid1.RowCount(), days);
  form->QDaily->First();
  EXPECT_EQ(form->wwDBGrid1.CellText(0, 3), form->QDaily->FieldByName("Total").AsString());
  EXPECT_FALSE(form->wwDBGrid1.CellText(0, 0).empty());
  form->QTailor->First();
  ASSERT_GT(form->Tailoring.Count(), 0);
  EXPECT_DOUBLE_EQ(form->Tailoring.Points()[0].X, form->QTailor->FieldByName("InvDate").AsFloat());
}

TEST_F(PieceStatistics, ThirtyOneDaysStayDailyAndThirtyTwoSwitchToIsoWeeks) {
  Open();
  const sys_days to = sys_days{2026y / March / 31};
  PickDay(form->wwDBDateTimePicker2, to);
  // 28 February to 31 March is a difference of 31 days, although 32 calendar days are shown. The
  // limit applies to the difference, so one day earlier, 27 February, switches to weeks.
  PickDay(form->wwDBDateTimePicker1, to - days(31));
  EXPECT_FALSE(form->Weekly());
  ExpectShown(*form->QDaily, to - days(31), to, false);
  PickDay(form->wwDBDateTimePicker1, to - days(32));
  EXPECT_TRUE(form->Weekly());
  // The grid must change its source along with the query, or it would go on showing the daily
  // rows.
  EXPECT_EQ(form->wwDBGrid1.DataSource(), form->DSWeekly.get());
  EXPECT_EQ(form->wwDBGrid1.TitleText(0), "InvWeek");
  form->QWeekly->First();
  EXPECT_EQ(form->wwDBGrid1.CellText(0, 0), form->QWeekly->FieldByName("InvWeek").AsString());
  ExpectShown(*form->QWeekly, to - days(32), to, true);
  // The whole year, across its ISO week 53 and the days before it.
  PickDay(form->wwDBDateTimePicker1, year.Year.From - days(3));
  PickDay(form->wwDBDateTimePicker2, year.Year.To);
  ExpectShown(*form->QWeekly, year.Year.From - days(3), year.Year.To, true);
}

TEST_F(PieceStatistics, ARestrictedOperatorSeesOneDayAndTheDaysCloseOpensOnToday) {
  Open("a");
  const sys_days day = sys_days{2026y / May / 4};
  PickDay(form->wwDBDateTimePicker1, day - days(40));
  // The span before the to date is pulled back decides: weeks, of one day.
  EXPECT_EQ(form->wwDBDateTimePicker2.DateTime(), form->wwDBDateTimePicker1.DateTime());
  EXPECT_TRUE(form->Weekly());
  ExpectShown(*form->QWeekly, day - days(40), day - days(40), true);
  // The to date still stands at 25 March, 40 days before the new from date. That difference is
  // negative and so not above 31, which brings the days back.
  PickDay(form->wwDBDateTimePicker1, day);
  EXPECT_FALSE(form->Weekly());
  ExpectShown(*form->QDaily, day, day, false);

  // Assigning a new form would build it before the old one is destroyed. The reset keeps the two
  // from existing together.
  form.reset();
  Open("", "a");
  EXPECT_EQ(form->wwDBDateTimePicker1.DateTime(), ui::MakeDateTime(2026, 7, 15));
  // The from picker reads today on this opening, yet the rows still begin thirty days earlier.
  ExpectShown(*form->QDaily, sys_days{2026y / July / 15} - days(30), sys_days{2026y / July / 15}, false);
  form->Close();
  // Close clears the flag, and the form object stays alive for this check because the fixture owns
  // it.
  EXPECT_EQ(form->fromEOD, "");
}

TEST_F(PieceStatistics, SalesByTicketWithAveragesAndTaxesByDayReadBack) {
  Open();
  const sys_days from = sys_days{2026y / June / 1}, to = sys_days{2026y / June / 30};
  PickDay(form->wwDBDateTimePicker2, to);
  PickDay(form->wwDBDateTimePicker1, from);
  long long total = 0, pieces = 0, count = 0, tax1 = 0;
  // Hist and HistMore run in parallel, so one index gives both halves of a ticket. Pieces come
  // from the ticket counts here, not from the lines, and CountsPieces plays no part.
  for (std::size_t i = 0; i < year.Year.Hist.size(); ++i) {
    const Ticket& t = year.Year.Hist[i];
    if (t.Date < from || t.Date > to) continue;
    ++count;
    total += t.Total + year.HistMore[i].Tax1 + year.HistMore[i].Tax2;
    pieces += t.Toti + year.HistMore[i].Toti2;
    tax1 += year.HistMore[i].Tax1;
  }
  // Guards the two averages below against a division by zero.
  ASSERT_GT(count, 0);
  // Has to be set up before the click, since it acts on the next preview to open.
  std::string pdf = SaveNextPreviewAsPdf(h, "sales");
  form->Sales.UserClick();
  std::string text = PdfTextOf(pdf);
  char avg[64];
  std::snprintf(avg, sizeof avg, "%.2f", double(pieces) / double(count));
  for (const std::string& s : {std::string("Sales by Inv Num"), std::string("AvgInv"), std::string(avg),
                              std::to_string(count), std::to_string(pieces)})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  const std::string avgInv = reports::CurrencyText(double(total) / 100 / double(count));
  EXPECT_NE(text.find(avgInv), std::string::npos) << avgInv;

  // A range without tickets: the averages keep the text they had.
  PickDay(form->wwDBDateTimePicker1, year.Year.To + days(30));
  PickDay(form->wwDBDateTimePicker2, year.Year.To + days(30));
  pdf = SaveNextPreviewAsPdf(h, "sales-empty");
  form->Sales.UserClick();
  text = PdfTextOf(pdf);
  // The same form prints both reports, so the June averages are still in its labels when the empty
  // range is printed.
  EXPECT_NE(text.find(avgInv), std::string::npos);
  EXPECT_NE(text.find(avg), std::string::npos);

  PickDay(form->wwDBDateTimePicker2, to);
  PickDay(form->wwDBDateTimePicker1, from);
  pdf = SaveNextPreviewAsPdf(h, "tax");
  form->Tax.UserClick();
  text = PdfTextOf(pdf);
  EXPECT_NE(text.find("Taxes By Hitory File"), std::string::npos);
  char t1[32];
  // Whole-number arithmetic keeps the cents exact, and the padding keeps a leading zero: 1234505
  // becomes 12345.05.
  std::snprintf(t1, sizeof t1, "%lld.%02lld", tax1 / 100, tax1 % 100);
  std::string grouped = t1;
  // Commas go in from the right: 1234567.89 gets one at position 4, then at 1. Stopping at zero
  // keeps 123.45 from starting with a comma.
  for (int i = int(grouped.find('.')) - 3; i > 0; i -= 3) grouped.insert(std::size_t(i), ",");
  EXPECT_NE(text.find(grouped), std::string::npos) << grouped;
}

}  // namespace
