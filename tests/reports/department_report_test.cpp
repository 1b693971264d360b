// The department report over the fixture year, driven through its pickers
// and radio groups: each view's department columns, finished part and
// totals against sums done here, the promised-date work table, the pie,
// the printed table read back from its PDF, the window's picture, and the
// shell reaching every analysis window by its class name.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>

#include "platform/qt/qt_bridge.h"
#include "app/form_registry.h"
#include "reports/department_report.h"
#include "reports/due_invoices.h"
#include "reports/period_forms.h"
#include "reports/piece_statistics.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/reports/analysis_support.h"
#include "tests/reports/analysis_year.h"
#include "tests/support/picture_path.h"

namespace {

using namespace reportstest;
using reports::TDepartRepF;

// What one row of the work table should hold: Dept[k] is held against the field Pices(k+1), Done
// against the finished part and Total against Totalpc. The members start at zero, so Expected can
// add to a date's entry as soon as the map creates it.
struct Figures {
  std::array<double, 10> Dept{};
  double Done = 0, Total = 0;
};
using ByDate = std::map<std::string, Figures>;

// A rate of zero counts as 1, not as nothing: Numi 2, Totpc1 1.5 and DifRate 0 give 3.
double Weighted(const Line& l) { return l.Numi * l.Totpc1 * (l.DifRate == 0 ? 1 : l.DifRate); }
// Departments 0 and 1 share the first column and 2 to 10 take indexes 1 to 9, so department 5
// lands in Dept[4], shown as Pices5. Any other number gives -1, no column of its own.
int Column(int dist) { return dist == 0 || dist == 1 ? 0 : dist >= 2 && dist <= 10 ? dist - 1 : -1; }

class DepartmentReport : public ::testing::Test {
 protected:
  void SetUp() override {
    year.WriteTo(data);
    // Number 4 is left out on purpose for the heading test, which needs a gap between PLANCHA and
    // SASTRE.
    data.With("Department", {{{"Num", "1"}, {"Name", "LAVADO"}}, {{"Num", "2"}, {"Name", "SECO"}},
                             {{"Num", "3"}, {"Name", "PLANCHA"}}, {{"Num", "5"}, {"Name", "SASTRE"}}});
    rpt::InstallPreview();
  }
  void TearDown() override {
    // The form goes first, so that a problem raised while it is destroyed is still counted below.
    form.reset();
    EXPECT_TRUE(h.Problems().empty());
  }
  void Open() {
    form = std::make_unique<TDepartRepF>(reports::ReportDb{data.Table("hist").SessionName(), "vovovovav"});
    form->Show();
    PickDay(form->FromDatePick, from);
    PickDay(form->ToDatePick, to);
  }
  // The figures a view should show, per ticket date (or promised date).
  ByDate Expected(int view, bool pressing) const {
    ByDate out;
    // A ticket taken before the range may be promised inside it, so view 3 reads from 22 February
    // for a range starting 1 March.
    const sys_days lo = view == 3 ? from - days(7) : from;
    for (const Line& l : year.HistLines) {
      const TicketMore* m = nullptr;
      const Ticket& t = year.HistTicket(l.Num, &m);
      // The upper limit is on the ticket's date in every view; in view 3 a promised date after it
      // still gets its row.
      if (t.Date < lo || t.Date > to) continue;
      if (pressing && (l.Menu < 13 || l.Menu > 16)) continue;
      if (view == 3 && m->DDate < lo) continue;
      // Both amounts are held in hundredths. The pressing choice sums Ext, the other one Chrg
      // times Numi.
      const double money = pressing ? double(l.Ext()) / 100 : double(l.Chrg * l.Numi) / 100;
      const double w = Weighted(l);
      Figures& f = out[DateText(view == 3 ? m->DDate : t.Date)];
      const double measure = view == 0 ? money : w;
      const double whole = std::trunc(w);
      const int c = Column(l.Dist);
      // View 1 drops the fraction line by line, and only in the first column: a line of 2.5 adds 2
      // to Dept[0] but 2.5 to any other column. Its total takes 2 either way, so the columns need
      // not add up to Total. A line without a column still counts in Total and Done.
      if (c >= 0) f.Dept[std::size_t(c)] += view == 1 && c == 0 ? whole : measure;
      f.Total += view == 1 || (view == 3 && pressing) ? whole : measure;
      if (!m->Conv.empty()) f.Done += measure;
    }
    // Rows promised before the range came in only through the seven extra days and are dropped
    // here. The comparison is between texts, so DateText must give dates that sort as text.
    if (view == 3)
      for (auto it = out.begin(); it != out.end();) it = it->first < DateText(from) ? out.erase(it) : std::next(it);
    return out;
  }
  // Looks up each shown row by its date, then holds the number of rows against the number of dates
  // expected. Leaves the data set at its end.
  void ExpectShown(int view, bool pressing) {
    const ByDate want = Expected(view, pressing);
    kdb::TDataSet& ds = *form->Shown();
    std::size_t rows = 0;
    for (ds.First(); !ds.Eof(); ds.Next(), ++rows) {
      // The field counts days from 30 December 1899 and sys_days from 1 January 1970, 25569 days
      // later: 46082 becomes 20513, 1 March 2026. The int drops any time of day.
      const std::string date =
          DateText(sys_days{days(int(ds.FieldByName(view == 3 ? "Prom" : "Date").AsFloat()) - 25569)});
      auto it = want.find(date);
      ASSERT_NE(it, want.end()) << view << " " << date;
      for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(ds.FieldByName("Pices" + std::to_string(k + 1)).AsFloat(), it->second.Dept[std::size_t(k)], 0.001)
            << view << pressing << " " << date << " Pices" << k + 1;
      EXPECT_NEAR(ds.FieldByName("Totalpc").AsFloat(), it->second.Total, 0.001) << view << pressing << " " << date;
      // The finished part is compared only in these two views, each with its own field name.
      if (view == 0 || view == 3) {
        EXPECT_NEAR(ds.FieldByName(view == 0 ? "TotCompl" : "Done").AsFloat(), it->second.Done, 0.001) << date;
      }
    }
    EXPECT_EQ(rows, want.size()) << view << pressing;
  }

  ui::ScopedHeadless h{ui::MakeDateTime(2026, 6, 15, 9, 0)};
  AnalysisYear year{7};
  apptest::ShopData data;
  sys_days from = sys_days{2026y / March / 1}, to = sys_days{2026y / May / 31};
  // Declared last, so it is destroyed before the data and the headless screen it was opened on.
  std::unique_ptr<TDepartRepF> form;
};

TEST_F(DepartmentReport, EveryViewOnEveryMenuChoiceMatchesTheLinesSummedHere) {
  Open();
  for (const bool pressing : {false, true}) {
    form->wwRadioGroup2.UserSelect(pressing ? 1 : 0);
    for (int view = 0; view < 4; ++view) {
      form->wwRadioGroup1.UserSelect(view);
      ExpectShown(view, pressing);
      EXPECT_EQ(form->SpeedButton1.Visible(), view < 2);
      EXPECT_EQ(form->DBChart4.Visible(), view == 3);
    }
  }
}

TEST_F(DepartmentReport, ThePieSplitsTheRangesSalesByDepartmentWithTheirNames) {
  Open();
  std::map<int, double> want;
  for (const Line& l : year.HistLines) {
    const Ticket& t = year.HistTicket(l.Num);
    // Unlike the columns, the pie keeps each department number apart and takes every menu.
    if (t.Date >= from && t.Date <= to) want[l.Dist] += double(l.Ext()) / 100;
  }
  const auto& points = form->Series7.Points();
  ASSERT_EQ(points.size(), want.size());
  const std::map<int, std::string> names = {{1, "LAVADO"}, {2, "SECO"}, {3, "PLANCHA"}, {5, "SASTRE"}};
  double most = 0;
  for (const auto& [dist, sold] : want) most = std::max(most, sold);
  auto it = want.begin();
  int pulledOut = 0;
  // Points and map are walked side by side, so the slices must come in rising department number;
  // the size check above keeps the iterator in range.
  for (const ui::ChartPoint& p : points) {
    EXPECT_NEAR(p.Y, it->second, 0.001) << it->first;
    EXPECT_EQ(p.Label, names.count(it->first) ? names.at(it->first) : "") << it->first;
    // Only the department that sold most stands out of the pie.
    EXPECT_EQ(p.Exploded, it->second == most) << it->first;
    pulledOut += p.Exploded;
    ++it;
  }
  // The fixture year needs a single best seller: two departments tied for the most would fail here
  // or in the loop.
  EXPECT_EQ(pulledOut, 1);
}

TEST_F(DepartmentReport, AFromDateAfterTheToDateShowsNothingAndIsNotSwapped) {
  Open();
  // One day past the end: swapped, the range would run from 31 May to 1 June instead of being
  // empty.
  PickDay(form->FromDatePick, to + days(1));
  EXPECT_TRUE(form->Shown()->IsEmpty());
  EXPECT_EQ(form->Series7.Count(), 0);
}

TEST_F(DepartmentReport, GridTitlesAndPrintedHeadingsNameEachColumnsOwnDepartment) {
  Open();
  EXPECT_EQ(form->DBGrid1.Column(1).Title, "LAVADO");
  EXPECT_EQ(form->DBGrid1.Column(4).Title, "Pices4");  // no department 4
  EXPECT_EQ(form->DBGrid1.Column(5).Title, "SASTRE");
  double total = 0;
  for (const auto& [d, f] : Expected(0, false)) total += f.Total;
  // Set up before the click, since it is the next preview that gets saved.
  const std::string pdf = SaveNextPreviewAsPdf(h, "dep-rep");
  form->SpeedButton1.UserClick();
  const std::string text = PdfTextOf(pdf);
  EXPECT_NE(text.find("Dep Rep"), std::string::npos);
  // Headings by department number, blank where there is no department:
  // never another department's name over a column.
  const std::size_t start = text.rfind('\n', text.find("LAVADO")) + 1;
  // If the heading is the text's first line, rfind finds no line break and npos + 1 wraps to 0,
  // the start of the text.
  const std::string heading = text.substr(start, text.find('\n', start) - start);
  std::size_t at = heading.find("LAVADO");
  for (const char* name : {"SECO", "PLANCHA", "SASTRE", "Total"}) {
    // Each search starts after the previous name, so this checks the order of the names and not
    // just their presence.
    at = heading.find(name, at + 1);
    ASSERT_NE(at, std::string::npos) << name << "\n" << heading;
  }
  EXPECT_EQ(heading.find("SASTRE", heading.find("SASTRE") + 1), std::string::npos) << heading;
  char sum[32];
  std::snprintf(sum, sizeof sum, "%.2f", total);
  std::string grouped = sum;
  // Commas go in from the right, so the places still to come do not shift: 1234567.89 becomes
  // 1234,567.89 and then 1,234,567.89. Stopping at 0 avoids a leading comma on 123456.78.
  for (int i = int(grouped.find('.')) - 3; i > 0; i -= 3) grouped.insert(std::size_t(i), ",");
  EXPECT_NE(text.find(grouped), std::string::npos) << grouped << "\n" << text;
}

TEST_F(DepartmentReport, PictureOfTheDepartmentReport) {
  apptest::QtPictures qt("department-report");
  Open();
  ui::qt::SaveFormImage(*form, kalvotest::PicturePath("department_report.png"));
  EXPECT_TRUE(std::filesystem::exists(kalvotest::PicturePath("department_report.png")));
}

}  // namespace

namespace {

TEST(AnalysisWindows, TheShellReachesEachByClassNameWithWhatItsOpenerHandsOver) {
  ui::ScopedHeadless h;
  // Must run before the first Make, which finds the windows by the names registered here.
  reports::RegisterReportForms();
  for (const char* cls : {"TDepartRepF", "TDueInvF", "TWeekTotF", "TCliBestF", "TUpchDownF", "TClientOrdersF",
                          "TPcsInfoF", "TConvRF"}) {
    auto form = app::Forms().Make(cls, app::FormContext{nullptr, {}});
    ASSERT_NE(form, nullptr) << cls;
    EXPECT_EQ(form->ClassName(), cls);
  }
  // What the opener hands over travels as name and text pairs, and each must arrive in the
  // window's member of that name. The cast to a reference throws if Make returned another class.
  auto due = app::Forms().Make("TDueInvF", app::FormContext{nullptr, {{"deftimeo", "17:00:00"}}});
  EXPECT_EQ(dynamic_cast<reports::TDueInvF&>(*due).deftimeo, "17:00:00");
  auto pieces = app::Forms().Make("TPcsInfoF", app::FormContext{nullptr, {{"userv", "a"}, {"fromEOD", "a"}}});
  EXPECT_EQ(dynamic_cast<reports::TPcsInfoF&>(*pieces).userv, "a");
  EXPECT_EQ(dynamic_cast<reports::TPcsInfoF&>(*pieces).fromEOD, "a");
}

}  // namespace
