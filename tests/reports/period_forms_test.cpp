// The report windows of the period family driven through their controls
// over data folders built from the catalogue: default periods, the pickers'
// close-up rules and Enter keys, grids and charts against hand-computed
// rows, the made-and-collected footers, the history twin, the summary
// menu's gate, the registration the menus rely on, printing the window's
// picture (the PDF's image read back with pdfimages), and pictures of two
// windows with their charts for the documentation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/form_registry.h"
#include "platform/report/report.h"
#include "platform/ui/testing.h"
#include "reports/period_forms.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/reports/fixture_year.h"

namespace {

using namespace reportstest;
using reports::FindPeriodMember;
using reports::TPeriodReportF;

std::vector<std::vector<std::string>> GridRows(ui::DBGrid& g) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < g.RowCount(); ++i) rows.push_back(g.RowTexts(i));
  return rows;
}

std::string PickerDate(const ui::DateTimePicker& p) {
  return DateText(floor<days>(sys_days{} + (p.DateTime().time_since_epoch())));
}

class PeriodWindows : public ::testing::Test {
 protected:
  void Open(const std::string& cls) {
    form = std::make_unique<TPeriodReportF>(*FindPeriodMember(cls), reports::ReportDb{Session(), "vovovovav"});
    form->Show();
  }
  std::string Session() { return data.Table("day").SessionName(); }
  // The user picks a date in a picker's calendar and closes it.
  void Pick(ui::DateTimePicker& p, int y, int m, int d) {
    p.SetFocus();
    form->PressKey(ui::vk::F4);
    p.UserSetDateTime(ui::MakeDateTime(y, m, d));
    form->PressKey(ui::vk::F4);
  }
  void TearDown() override {
    form.reset();
    EXPECT_TRUE(h.Problems().empty());
  }
  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 15, 9, 0)};
  apptest::ShopData data;
  std::unique_ptr<TPeriodReportF> form;
};

apptest::Row Hist(int num, const char* date, const char* time, const char* oper, const char* total, int wsid = 1) {
  return {{"Num", std::to_string(num)}, {"Pat", "1"},          {"Date", date},
          {"TimeIn", time},             {"Oper", oper},        {"Total", total},
          {"TotalHL", total},           {"Toti", "2"},         {"Wsid", std::to_string(wsid)}};
}

TEST_F(PeriodWindows, EachMemberOpensOnItsDefaultPeriod) {
  data.With("hist").With("inv").With("trans").With("day");
  const std::pair<const char*, const char*> cases[] = {
      {"THistByOperF", "2026-12-15"}, {"THistByWDF", "2026-12-08"}, {"THistByChanginvF", "2026-11-15"},
      {"TSalesByWF", "2026-11-03"},   {"TDayPByWDF", "2026-12-08"}, {"TTransByHourF", "2026-12-08"}};
  for (const auto& [cls, from] : cases) {
    SCOPED_TRACE(cls);
    Open(cls);
    EXPECT_EQ(PickerDate(form->wwDBDateTF), from);
    EXPECT_EQ(PickerDate(form->wwDBDateTT), "2026-12-15");
    EXPECT_EQ(form->Caption(), FindPeriodMember(cls)->Caption);
    EXPECT_TRUE(form->Q1->Active());
    form.reset();
  }
  Open("TPaymtByOperF");
  EXPECT_TRUE(form->wwDBDateTF.Focused());
  EXPECT_EQ(form->Caption(), "PaymtbyOperF");
}

TEST_F(PeriodWindows, HourRowsAndBarsCountTheHourTheTicketCameIn) {
  data.With("hist", {Hist(1, "2026-12-15", "00:30:00", "AA", "10.00"), Hist(2, "2026-12-15", "17:30:00", "AA", "20.00"),
                     Hist(3, "2026-12-14", "17:10:00", "AA", "99.00")});
  Open("THistByHourF");
  EXPECT_EQ(GridRows(form->wwDBGrid1), (std::vector<std::vector<std::string>>{{"0", "10"}, {"17", "20"}}));
  ASSERT_EQ(form->Series1.Count(), 2);
  EXPECT_EQ(form->Series1.Kind(), ui::SeriesKind::HorizBar);
  EXPECT_EQ(form->Series1.Point(1).Y, 20.0);
  // A day earlier in the from picker: its ticket joins the 17 o'clock row.
  Pick(form->wwDBDateTF, 2026, 12, 14);
  EXPECT_EQ(GridRows(form->wwDBGrid1), (std::vector<std::vector<std::string>>{{"0", "10"}, {"17", "119"}}));
}

// Every hourly member counts what came in between 00:00 and 00:59 in the
// hour-0 row, and every weekly member counts the days of an ISO week 53
// (28 December 2026 to 3 January 2027) in the row of week 53, both read
// off the grid and the chart as the operator sees them.
TEST_F(PeriodWindows, HourZeroAndWeekFiftyThreeRowsCarryTheirTotals) {
  data.With("inv", {{{"Num", "1"}, {"Pat", "1"}, {"Date", "2026-12-15"}, {"TimeIn", "00:30:00"}, {"Total", "50.00"}},
                    {{"Num", "2"}, {"Pat", "1"}, {"Date", "2026-12-15"}, {"TimeIn", "09:05:00"}, {"Total", "4.00"}}});
  data.With("hist", {Hist(1, "2026-12-15", "00:30:00", "AA", "50.00"), Hist(2, "2026-12-15", "09:05:00", "AA", "4.00")});
  data.With("trans", {{{"Date", "2026-12-15"}, {"Time", "00:30:00"}, {"InvNum", "1"}, {"Pay", "50.00"}},
                      {{"Date", "2026-12-15"}, {"Time", "09:05:00"}, {"InvNum", "2"}, {"Pay", "4.00"}}});
  // Week 53 runs into January; 4 January 2027 is week 1 of 2027.
  auto day = [](const char* date, const char* money, const char* count) {
    return apptest::Row{{"Date", date}, {"TotSale", money}, {"TotDollarIn", money}, {"ItemQty", count},
                        {"Cntrout", count}, {"Cliin", count}, {"CliOut", count}};
  };
  data.With("day", {day("2026-12-27", "5.00", "1"), day("2026-12-29", "70.00", "7"), day("2027-01-02", "30.00", "3"),
                    day("2027-01-04", "9.00", "2")});
  const std::vector<std::vector<std::string>> hourRows{{"0", "50"}, {"9", "4"}};
  const std::vector<std::vector<std::string>> weekMoney{{"52", "5"}, {"53", "100"}, {"1", "9"}};
  const std::vector<std::vector<std::string>> weekCount{{"52", "1"}, {"53", "10"}, {"1", "2"}};
  const std::vector<std::vector<std::string>> weekTwo{{"52", "1", "1"}, {"53", "10", "10"}, {"1", "2", "2"}};
  struct Case {
    const char* Cls;
    bool Hourly;
    const std::vector<std::vector<std::string>>* Rows;
  };
  const Case cases[] = {
      {"TInvByHourF", true, &hourRows},    {"THistByHourF", true, &hourRows},   {"TTransByHourF", true, &hourRows},
      {"TSalesByWF", false, &weekMoney},   {"TDayPByWF", false, &weekMoney},    {"TDayPcByWF", false, &weekCount},
      {"TDayPcOByWF", false, &weekCount},  {"TDayInvByWF", false, &weekCount},  {"TDayInvPByWF", false, &weekCount},
      {"TDayIvPByWF", false, &weekTwo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Cls);
    Open(c.Cls);
    if (!c.Hourly) {
      Pick(form->wwDBDateTF, 2026, 12, 27);
      Pick(form->wwDBDateTT, 2027, 1, 4);
    } else {
      Pick(form->wwDBDateTF, 2026, 12, 15);
    }
    auto rows = GridRows(form->wwDBGrid1);
    // The order of the rows is the engine's grouping order; the rows are
    // what counts.
    std::vector<std::vector<std::string>> want = *c.Rows;
    std::sort(rows.begin(), rows.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(rows, want);
    // The chart's bar of hour 0 / week 53 has the same height.
    const double height = std::stod((*c.Rows)[c.Hourly ? 0 : 1][1]);
    bool found = false;
    for (int i = 0; i < form->Series1.Count(); ++i)
      if (form->Series1.Point(i).Y == height) found = true;
    EXPECT_TRUE(found) << "no bar of " << height;
    form.reset();
  }
}

TEST_F(PeriodWindows, FromPickerLaterThanToMakesAOneDayPeriod) {
  data.With("hist", {Hist(1, "2026-12-15", "10:00:00", "AA", "10.00"), Hist(2, "2026-12-20", "10:00:00", "B'", "5.00"),
                     Hist(3, "2026-12-21", "10:00:00", "B'", "7.00")});
  Open("THistByOperF");
  EXPECT_EQ(GridRows(form->wwDBGrid1), (std::vector<std::vector<std::string>>{{"AA", "10", "2", "1"}}));
  Pick(form->wwDBDateTF, 2026, 12, 20);
  EXPECT_EQ(PickerDate(form->wwDBDateTT), "2026-12-20");
  // An operator code holding a quote is a group like any other.
  EXPECT_EQ(GridRows(form->wwDBGrid1), (std::vector<std::vector<std::string>>{{"B'", "5", "2", "1"}}));
  ASSERT_EQ(form->Series1.Count(), 1);
  EXPECT_EQ(form->Series1.Point(0).Label, "B'");
}

TEST_F(PeriodWindows, ToPickerVariantsCheckOrNot) {
  data.With("day", {{{"Date", "2026-12-10"}, {"ItemQty", "4"}, {"TotDollarIn", "3.00"}},
                    {{"Date", "2026-12-15"}, {"ItemQty", "6"}, {"TotDollarIn", "5.00"}}});
  // C: a to date before the from date is left as it is: no rows.
  Open("TDayPcByWDF");
  EXPECT_EQ(form->wwDBGrid1.RowCount(), 2);
  Pick(form->wwDBDateTT, 2026, 12, 1);
  EXPECT_EQ(PickerDate(form->wwDBDateTT), "2026-12-01");
  EXPECT_EQ(form->wwDBGrid1.RowCount(), 0);
  EXPECT_EQ(form->Series1.Count(), 0);
  form.reset();
  // B: the period becomes the from day.
  Open("TDayPByWDF");
  Pick(form->wwDBDateTT, 2026, 12, 1);
  EXPECT_EQ(PickerDate(form->wwDBDateTT), "2026-12-08");
  EXPECT_EQ(form->wwDBGrid1.RowCount(), 0);
  Pick(form->wwDBDateTF, 2026, 12, 10);
  EXPECT_EQ(GridRows(form->wwDBGrid1), (std::vector<std::vector<std::string>>{{"4", "3"}}));  // a Thursday
}

TEST_F(PeriodWindows, EnterInAPickerRunsTheFromPickersRules) {
  data.With("hist").With("inv");
  Open("THistByOperF");
  form->wwDBDateTF.DateTime = ui::MakeDateTime(2026, 12, 20);
  form->wwDBDateTT.SetFocus();
  form->PressKey(ui::vk::Return);
  EXPECT_EQ(PickerDate(form->wwDBDateTT), "2026-12-20");
  form.reset();
  // The active operators' window has no key handler on its to picker.
  Open("TInvByOperF");
  form->wwDBDateTF.DateTime = ui::MakeDateTime(2026, 12, 20);
  form->wwDBDateTT.SetFocus();
  form->PressKey(ui::vk::Return);
  EXPECT_EQ(PickerDate(form->wwDBDateTT), "2026-12-15");
  form->wwDBDateTF.SetFocus();
  form->PressKey(ui::vk::Return);
  EXPECT_EQ(PickerDate(form->wwDBDateTT), "2026-12-20");
}

TEST_F(PeriodWindows, MadeAndCollectedFootersAndRecoveryFactor) {
  data.With("day", {{{"Date", "2026-12-14"}, {"Cliin", "2"}, {"CliOut", "1"}},
                    {{"Date", "2026-12-15"}, {"Cliin", "1"}, {"CliOut", "1"}}});
  Open("TDayIvPByWDF");
  EXPECT_EQ(form->wwDBGrid1.FooterText(1), "3");
  EXPECT_EQ(form->wwDBGrid1.FooterText(2), "2");
  EXPECT_EQ(form->Label5.Caption(), "66.6666666666667");
  EXPECT_EQ(form->DBChart1.SeriesAt(1).Count(), 2);
  // One invoice made: no percentage; the label keeps what it showed.
  Pick(form->wwDBDateTF, 2026, 12, 15);
  EXPECT_EQ(form->wwDBGrid1.FooterText(1), "1");
  EXPECT_EQ(form->Label5.Caption(), "66.6666666666667");
  // A period without day rows leaves the footers empty.
  Pick(form->wwDBDateTF, 2026, 12, 16);
  Pick(form->wwDBDateTT, 2026, 12, 17);
  EXPECT_EQ(form->wwDBGrid1.FooterText(1), "");
  EXPECT_EQ(form->wwDBGrid1.FooterText(2), "");
}

TEST_F(PeriodWindows, TheActiveTerminalWindowOpensItsHistoryTwinOnToday) {
  data.With("inv").With("hist", {Hist(1, "2026-12-15", "10:00:00", "AA", "10.00", 3)});
  Open("TInvByTermF");
  Pick(form->wwDBDateTF, 2026, 12, 1);
  Pick(form->wwDBDateTT, 2026, 12, 5);
  std::string from, rows;
  h.driver.OnModal("THistByTermF", [&](ui::Form& f) {
    auto& twin = dynamic_cast<TPeriodReportF&>(f);
    from = PickerDate(twin.wwDBDateTF);
    rows = twin.wwDBGrid1.RowCount() == 1 ? twin.wwDBGrid1.RowTexts(0)[0] : "?";
    twin.BitBtn2.UserClick();
  });
  form->Button1.UserClick();
  EXPECT_EQ(from, "2026-12-15");
  EXPECT_EQ(rows, "3");
}

TEST_F(PeriodWindows, SummaryMenuOpensJournalWindowsOnlyFromRankFour) {
  data.With("trans");
  int rank = 3;
  reports::TTransSumGrF menu(reports::ReportDb{Session(), "vovovovav"}, [&] { return rank; });
  menu.Show();
  menu.BitBtn1.UserClick();
  EXPECT_TRUE(h.driver.ModalLog().empty());
  EXPECT_TRUE(h.dialogs.Shown().empty());
  rank = 4;
  h.driver.OnModal("TPaymtByOperF", [](ui::Form& f) { f.ModalResult = ui::mrCancel; });
  menu.BitBtn1.UserClick();
  ASSERT_EQ(h.driver.ModalLog().size(), 1u);
  EXPECT_EQ(menu.BitBtn7.Caption(), "Cobros Por Turno");
}

TEST_F(PeriodWindows, TheMenusReachEveryRealWindow) {
  reports::RegisterReportForms();
  for (const reports::PeriodMember& m : reports::PeriodMembers()) EXPECT_TRUE(app::Forms().Has(m.ClassName)) << m.ClassName;
  EXPECT_TRUE(app::Forms().Has("TTransSumGrF"));
}

// Printing goes through the Qt bridge for the window's picture.
class PeriodPrinting : public PeriodWindows {
 protected:
  void SetUp() override {
    rpt::ClearRecordedJobs();
    saved = rpt::GetPrinterSubmit();
    rpt::SetPrinterSubmit([this](const std::string& queue, const std::string& pdf, const std::string&, int copies) {
      if (fail) throw rpt::ReportError("The printer \"" + queue + "\" is not available.");
      buttonsShown = form->BitBtn1.Visible() || form->BitBtn2.Visible();
      queues.push_back(queue);
      pdfs.push_back(pdf);
      EXPECT_EQ(copies, 1);
    });
  }
  void TearDown() override {
    rpt::SetPrinterSubmit(saved);
    PeriodWindows::TearDown();
  }
  // The size of each picture in a PDF, as pdfimages lists it.
  static std::vector<std::pair<int, int>> ImageSizes(const std::string& pdf) {
    const auto path = std::filesystem::temp_directory_path() / ("period-" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(path, std::ios::binary) << pdf;
    std::vector<std::pair<int, int>> sizes;
    FILE* p = ::popen(("pdfimages -list " + path.string() + " 2>/dev/null").c_str(), "r");
    char line[512];
    int n = 0;
    while (p && std::fgets(line, sizeof line, p)) {
      if (++n <= 2) continue;  // the heading lines
      std::istringstream in(line);
      int page = 0, num = 0, w = 0, hgt = 0;
      std::string type;
      in >> page >> num >> type >> w >> hgt;
      if (w > 0) sizes.emplace_back(w, hgt);
    }
    if (p) ::pclose(p);
    std::filesystem::remove(path);
    return sizes;
  }
  rpt::PrinterSubmit saved;
  std::vector<std::string> queues, pdfs;
  bool fail = false, buttonsShown = true;
};

TEST_F(PeriodPrinting, CancelPrintsNothingAndConfirmPrintsThePictureWithoutButtons) {
  apptest::QtPictures qt("period-print");
  data.With("hist", {Hist(1, "2026-12-15", "10:00:00", "AA", "10.00")}).With("inv").With("day");
  Open("THistByOperF");
  h.dialogs.Cancel();
  form->BitBtn1.UserClick();
  EXPECT_TRUE(pdfs.empty());
  EXPECT_TRUE(form->BitBtn1.Visible());
  EXPECT_TRUE(form->BitBtn2.Visible());

  h.dialogs.AnswerPrinter("counter", 1);
  form->BitBtn1.UserClick();
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_EQ(queues[0], "counter");
  EXPECT_FALSE(buttonsShown) << "the buttons are not in the picture";
  EXPECT_TRUE(form->BitBtn1.Visible());
  EXPECT_TRUE(form->BitBtn2.Visible());
  ASSERT_FALSE(rpt::RecordedJobs().empty());
  EXPECT_EQ(rpt::RecordedJobs().back().TemplateName, "Window: HistByOperF");
  EXPECT_EQ(ImageSizes(pdfs[0]), (std::vector<std::pair<int, int>>{{900, 1200}}));

  // The form-scaled members print at the window's size on screen.
  form.reset();
  Open("TDayPByWF");
  h.dialogs.AnswerPrinter("counter", 1);
  form->BitBtn1.UserClick();
  ASSERT_EQ(pdfs.size(), 2u);
  EXPECT_EQ(ImageSizes(pdfs[1]), (std::vector<std::pair<int, int>>{{760 * 300 / 96, 540 * 300 / 96}}));
}

TEST_F(PeriodPrinting, AFailedPrintLeavesTheButtonsShown) {
  apptest::QtPictures qt("period-print-fail");
  data.With("inv");
  Open("TInvByOperF");
  fail = true;
  h.dialogs.AnswerPrinter("gone", 1);
  try {
    form->BitBtn1.UserClick();
  } catch (const std::exception&) {
  }
  EXPECT_TRUE(form->BitBtn1.Visible());
  EXPECT_TRUE(form->BitBtn2.Visible());
  EXPECT_TRUE(form->Button1.Visible());
}

TEST_F(PeriodWindows, PicturesOfTwoWindowsWithTheirCharts) {
  apptest::QtPictures qt("period-pictures");
  FixtureYear year(7);
  year.WriteTo(data);
  const std::pair<const char*, const char*> windows[] = {{"TSalesByMF", "report_sales_by_month.png"},
                                                         {"TDayIvPByWF", "report_made_collected_by_week.png"}};
  for (const auto& [cls, file] : windows) {
    Open(cls);
    Pick(form->wwDBDateTF, 2026, 1, 1);
    Pick(form->wwDBDateTT, 2026, 12, 31);
    EXPECT_GT(form->Series1.Count(), 10);
    // Each bar is named by its bucket (the month, the week), not by its place.
    form->Q1->First();
    EXPECT_EQ(form->Series1.Point(0).Label,
              form->Q1->FieldByName(std::string(cls) == "TSalesByMF" ? "Mes" : "Semana").AsString());
    qt.Picture(*form, file, 760, 540);
    form.reset();
  }
}

}  // namespace
