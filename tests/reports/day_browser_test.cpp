// The day browser driven through its controls over a fixture year of day
// rows: the opening period and footers against sums done here, the preset
// periods, an open-ended and an inverted period, the day report by rank
// with its totals, the export, and the day reports' menu.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/report/report.h"
#include "platform/ui/testing.h"
#include "reports/day_browser.h"
#include "reports/invoice_browser.h"
#include "reports/period_forms.h"
#include "tests/app/support/fake_system.h"
#include "tests/reports/filter_script.h"
#include "tests/reports/fixture_year.h"

namespace {

using namespace reportstest;
using reports::TDayVF;

// Notes what would be opened and reports success, so no browser starts. The list is mutable
// because Open is const in the base class.
class DayRecordingSystem : public apptest::FakeSystem {
 public:
  bool Open(const std::string& target) const override {
    opened.push_back(target);
    return true;
  }
  mutable std::vector<std::string> opened;
};

class DayBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    year_.WriteTo(data);
    // The day report prints this name and address in its heading, and a test looks for them.
    data.With("system", {{{"Name", "Tintoreria Sol"}, {"Add1", "Calle 1"}, {"Add2", "San Juan"}}});
    rpt::ClearRecordedJobs();
  }
  void Open(int rank = 4) {
    rank_ = rank;
    form = std::make_unique<TDayVF>(reports::ReportDb{data.Table("day").SessionName(), "vovovovav"},
                                    [this] { return rank_; });
    // Given before Show() and before any export, so that files are opened through the recorder.
    form->System = &sys;
    form->Show();
  }
  // Leaves the table's cursor at the end, so a test that reads a row afterwards must call First()
  // again.
  int Rows() {
    int n = 0;
    for (form->wwTable1->First(); !form->wwTable1->Eof(); form->wwTable1->Next()) ++n;
    return n;
  }
  std::string Footer(const char* field) {
    for (int i = 0; i < form->wwDBGrid1.ColumnCount(); ++i)
      if (form->wwDBGrid1.Column(i).FieldName == field) return form->wwDBGrid1.FooterText(i);
    // Differs from an empty footer, so a column that is missing cannot pass for one without a sum.
    return "?";
  }
  // The period's sums, done here.
  struct Sums {
    long long sale = 0, paid = 0, net = 0, in = 0, out = 0, prepaid = 0;
  };
  // Counts both end days. If from is later than to, all sums stay 0.
  Sums SumsOver(sys_days from, sys_days to) {
    Sums s;
    for (const DayRow& r : year_.Day)
      if (r.Date >= from && r.Date <= to) {
        s.sale += r.TotSale;
        s.paid += r.TotDollarIn + r.Prepaid + r.PayToBal;
        s.net += r.TotDollarIn + r.Prepaid + r.PayToBal;  // the fixture's day rows carry no taxes
        s.in += r.ItemQty;
        s.out += r.Cntrout;
      }
    return s;
  }
  // For amounts that are not negative. A comma goes before a digit when the number of digits left
  // divides by 3: 1234567 cents are "12345" dollars and give "$12,345.67".
  static std::string Dollars(long long cents) {
    std::string digits = std::to_string(cents / 100), grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
      grouped += digits[i];
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, ".%02lld", cents % 100);
    return "$" + grouped + tail;
  }
  void TearDown() override {
    form.reset();
    EXPECT_TRUE(h.Problems().empty());
  }
  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 20, 9, 0)};
  FixtureYear year_{11};
  apptest::ShopData data;
  DayRecordingSystem sys;
  int rank_ = 4;
  std::unique_ptr<TDayVF> form;
};

// Must be the same day as the clock in the fixture, from which the form counts its periods.
const sys_days kToday = sys_days{year{2026} / December / 20};

TEST_F(DayBrowser, OpensOnTheLastYearWithWhitePickersAndTheFootersOfThePeriod) {
  Open();
  // Three days of 2025 and the 354 days of 2026 up to 20 December.
  EXPECT_EQ(Rows(), 357);  // the fixture's day rows begin on 2025-12-29
  EXPECT_EQ(form->wwDBDateTF.Color(), ui::clWhite);
  // Reaches back to 20 December 2025, before the first day row, so the start of the data sets the
  // count.
  const Sums s = SumsOver(kToday - days(365), kToday);
  EXPECT_EQ(Footer("TotSale"), Dollars(s.sale));
  EXPECT_EQ(Footer("ToTPaid"), Dollars(s.paid));
  // The footer under the Date column carries the net sum, not a date.
  EXPECT_EQ(Footer("Date"), Dollars(s.net));
  EXPECT_EQ(Footer("ItemQty"), std::to_string(s.in));
  EXPECT_EQ(Footer("Cntrout"), std::to_string(s.out));
  // The calculated total paid of a row.
  form->wwTable1->First();
  const double paid = form->wwTable1->FieldByName("TotDollarIn").AsFloat() +
                      form->wwTable1->FieldByName("Prepaid").AsFloat() + form->wwTable1->FieldByName("PayToBal").AsFloat();
  EXPECT_NEAR(form->wwTable1->FieldByName("ToTPaid").AsFloat(), paid, 1e-9);
}

TEST_F(DayBrowser, MasEspecificoFiltersWithinTheDatesAndEmptiesTheFootersForGood) {
  Open();
  form->RadioGroup1.UserSelect(1);
  // 30 days back with both ends counted, from 20 November to 20 December.
  ASSERT_EQ(Rows(), 31);
  // The date is entered day first: 10 December.
  reptest::FillFilter(h.driver, "Date", ">=", "10/12/2026");
  form->BitBtn1.UserClick();
  EXPECT_FALSE(form->wwDBDateTF.Visible());
  EXPECT_FALSE(form->Label2.Visible());
  EXPECT_EQ(Rows(), 11);  // the 10th to the 20th: the conditions and the pickers' dates together
  EXPECT_EQ(Footer("TotSale"), "");
  EXPECT_EQ(form->NOsum, "N");
  // Choosing another preset does not bring the sums back once NOsum is "N".
  form->RadioGroup1.UserSelect(2);
  EXPECT_EQ(Footer("TotSale"), "");
}

TEST_F(DayBrowser, PresetPeriodsCountBothEndsAndPaintThePickers) {
  Open();
  form->RadioGroup1.UserSelect(2);
  // From 13 to 20 December: seven days back plus today.
  EXPECT_EQ(Rows(), 8);
  EXPECT_EQ(form->wwDBDateTF.Color(), ui::clYellow);
  EXPECT_EQ(Footer("TotSale"), Dollars(SumsOver(kToday - days(7), kToday).sale));
  form->RadioGroup1.UserSelect(1);
  EXPECT_EQ(Rows(), 31);
}

TEST_F(DayBrowser, AnEmptyToDateOpensThePeriodAndAnInvertedOneShowsNothing) {
  Open();
  form->RadioGroup1.UserSelect(2);
  form->wwDBDateTT.DateTime = ui::DateTime{};
  // Setting DateTime alone does not refresh the list; closing the calendar does, so the test opens
  // and closes it.
  form->wwDBDateTT.DroppedDown = true;
  form->wwDBDateTT.DroppedDown = false;  // the to picker's calendar closes
  EXPECT_EQ(Rows(), 8 + 14);            // to the last day row, 2027-01-03
  // Now the period ends on 1 December but still begins on the 13th.
  form->wwDBDateTT.DateTime = ui::MakeDateTime(2026, 12, 1);
  form->wwDBDateTT.DroppedDown = true;
  form->wwDBDateTT.DroppedDown = false;
  EXPECT_EQ(Rows(), 0);
  // A period without rows shows zero sums, unlike the filtered list, whose footers are blank.
  EXPECT_EQ(Footer("TotSale"), "$0.00");
  EXPECT_EQ(Footer("ItemQty"), "0");
}

TEST_F(DayBrowser, TheDayReportPrintsFromRankFourWithItsTotals) {
  Open(3);
  form->RadioGroup1.UserSelect(2);
  form->SpeedButton1.UserClick();
  // Rank 3 gets no report at all, not even on the screen.
  EXPECT_TRUE(rpt::RecordedJobs().empty());
  // Closes the first form before another is opened on the same tables.
  form.reset();
  Open(4);
  form->RadioGroup1.UserSelect(2);
  form->SpeedButton1.UserClick();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  const rpt::RecordedJob& job = rpt::RecordedJobs().back();
  EXPECT_EQ(job.Device, "Screen");
  EXPECT_NEAR(job.PaperWidth, 279.4, 0.01);
  const std::string text = job.AllText();
  const Sums s = SumsOver(kToday - days(7), kToday);
  for (const std::string& want : {std::string("Tintoreria Sol"), std::string("San Juan"), Dollars(s.paid),
                                  Dollars(s.net)})
    EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
}

TEST_F(DayBrowser, ExportOverwritesRepHtmlAndOpensIt) {
  Open();
  form->RadioGroup1.UserSelect(2);
  form->SpeedButton2.UserClick();
  // The second export is the longer one. If it were added to the first file, the rows counted
  // below would exceed one year's.
  form->RadioGroup1.UserSelect(0);
  form->SpeedButton2.UserClick();
  std::ifstream in(sys.CurrentFolder() + "/rep.html");
  std::stringstream html;
  html << in.rdbuf();
  std::size_t rows = 0;
  // Counts opening row tags only, as "</tr" does not contain "<tr".
  for (std::size_t at = html.str().find("<tr"); at != std::string::npos; at = html.str().find("<tr", at + 1)) ++rows;
  EXPECT_EQ(rows, 358u);  // the titles and the last year's 357 rows, not both exports
  EXPECT_EQ(sys.opened.size(), 2u);
}

TEST_F(DayBrowser, TheMenuOpensEachDayReportOnItsOwnPeriod) {
  Open();
  EXPECT_EQ(form->PorSemanas1.Count(), 7);
  std::string from;
  h.driver.OnModal("TSalesByWF", [&](ui::Form& f) {
    // The cast to a reference throws if the menu opens a form of another kind. The date is read
    // while the form is open, and the form is then cancelled.
    from = reports::FilterDateText(dynamic_cast<reports::TPeriodReportF&>(f).wwDBDateTF.DateTime());
    f.ModalResult = ui::mrCancel;
  });
  form->PorSemanas1.Item(0)->Click();
  // The filter text writes month and day without leading zeros.
  EXPECT_EQ(from, "'2026-11-8'");  // 42 days back
  h.dialogs.Answer(ui::mrOk);
  // The button opens no report; it only tells the user to go to the menu.
  form->SpeedButton3.UserClick();
  EXPECT_EQ(h.dialogs.Texts().back(), "Favor de usar el menu extremo izquierdo superior");
}

}  // namespace
