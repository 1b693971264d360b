// The invoice browser driven through its controls over a data folder built
// from the catalogue: what it opens on, the footers and the masked
// conveyor column by rank, each filter command (typed names with quotes
// kept as one value, typed numbers checked), the promised-date and special
// lists, the re-run after a date change, printed lists from the shipped
// templates (the recorded job, and the template's PDF read back with
// pdftotext), the export with escaped cells, the openers, and a picture.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/form_registry.h"
#include "platform/report/report.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/testing.h"
#include "reports/invoice_browser.h"
#include "reports/period_forms.h"
#include "reports/report_templates.h"
#include "tests/reports/history_spy.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/fake_system.h"
#include "tests/app/support/shop_data.h"
#include "tests/reports/filter_script.h"

namespace {

using reports::TInvvF;
using Numbers = std::vector<std::string>;

// Builds a ticket row from common defaults, with the promised date equal to the ticket date.
// Entries in more override a default or add a field: {"Oper", "B'"} replaces AA, while {"Deposit",
// "5.00"} is appended.
apptest::Row Ticket(int num, const char* date, const char* name, const char* total, int toti, int tailor = 0,
                    const char* conv = "", std::vector<std::pair<std::string, std::string>> more = {}) {
  apptest::Row r = {{"Num", std::to_string(num)}, {"Pat", "5551234"}, {"PatName", name},
                    {"Date", date},               {"Ddate", date},    {"Oper", "AA"},
                    {"Total", total},             {"TotalHL", total}, {"Toti", std::to_string(toti)},
                    {"TotTailor", std::to_string(tailor)}, {"Conv", conv}, {"Wsid", "1"}, {"Shift", "1"},
                    {"Timeout", "17:00:00"}};
  for (auto& [k, v] : more)
    for (auto& f : r)
      if (f.first == k) f.second = v;
  // Runs after the replacements and appends just the names the row still lacks, so a field is not
  // given twice.
  for (auto& [k, v] : more) {
    bool found = false;
    for (auto& f : r) found = found || f.first == k;
    if (!found) r.emplace_back(k, v);
  }
  return r;
}

// Keeps what the form asks the system to open and reports success, so nothing is really opened.
class RecordingSystem : public apptest::FakeSystem {
 public:
  bool Open(const std::string& target) const override {
    opened.push_back(target);
    return true;
  }
  // Mutable because the overridden Open is const.
  mutable std::vector<std::string> opened;
};

// SetUp fills the folder, and each test then opens the browser with the mode and rank it needs.
// Ticket numbers in the expectations refer to the rows in SetUp.
class InvoiceBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    // Today is 2026-12-15.
    const apptest::Rows tickets = {
        Ticket(101, "2026-12-08", "GARCIA", "10.00", 3, 1, ""),
        Ticket(102, "2026-12-10", "O'BRIEN <b>&", "20.00", 5, 0, "  A-12", {{"Oper", "B'"}, {"Deposit", "5.00"}}),
        Ticket(103, "2026-12-15", "RIVERA", "30.00", 2, 2, "", {{"Route", "O'R"}, {"Ddate", "2026-12-17"}}),
        Ticket(104, "2026-12-15", "SOTO", "40.00", 4, 0, "", {{"TotalHL", "45.00"}, {"Wsid", "3"}, {"Shift", "2"},
                                                              {"Ddate", "2026-12-17"}, {"Timeout", "11:00:00"}}),
        Ticket(105, "2026-12-07", "VIEJO", "50.00", 1),  // a day before the opening week
        // 105 days back, finished and not picked up; and one unfinished.
        Ticket(106, "2026-09-01", "DORMIDO", "60.00", 1, 0, "  B-3"),
        Ticket(107, "2026-09-02", "SINCONV", "60.00", 1),
    };
    data.With("inv", tickets).With("invl", {{{"Num", "103"}, {"Numi", "1"}, {"Desc", "Camisa"}, {"Totpc1", "2"},
                                             {"Ext", "30.00"}}})
        .With("hist", {Ticket(201, "2026-12-14", "HISTORIA", "70.00", 7)})
        .With("ReportFile")
        .With("trans")
        .With("day");
    kdb::TKDBTable& rf = data.Open("ReportFile");
    // The print tests load their templates from this table, so it is filled before a form opens.
    reports::StoreShippedReportTemplates(rf);
    rf.Close();
    rpt::ClearRecordedJobs();
  }
  // Mode A shows the active tickets and H the history. Below rank 4 the print button is hidden
  // before the form is shown.
  void Open(const std::string& mode = "A", int rank = 4, app::TPosF* pos = nullptr) {
    form = std::make_unique<TInvvF>(reports::ReportDb{data.Table("day").SessionName(), "vovovovav"}, pos, rank,
                                    mode, "17:00");
    form->System = &sys;
    if (rank < 4) form->SpeedButton1.Visible = false;
    form->Show();
  }
  // Reads the numbers through the data set the form shows, so an active filter and the list's
  // order both count. The cursor is left at the end.
  std::vector<std::string> Nums() {
    std::vector<std::string> v;
    kdb::TDataSet* q = form->ListShown();
    for (q->First(); !q->Eof(); q->Next()) v.push_back(q->FieldByName("Num").AsString());
    return v;
  }
  // Gives "(off)" when filtering is disabled, even if a filter text is still set.
  std::string Filter() { return form->ListShown()->Filtered() ? form->ListShown()->Filter() : "(off)"; }
  void TearDown() override {
    form.reset();
    EXPECT_TRUE(h.Problems().empty());
  }
  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 15, 9, 0)};
  apptest::ShopData data;
  RecordingSystem sys;
  std::unique_ptr<TInvvF> form;
};

TEST_F(InvoiceBrowser, OpensOnTheLastWeekWithFootersAndTheSlotShownFromRankFour) {
  Open("A", 4);
  // The week runs from December 8 to 15 with both ends included: 101 is on the first day, while
  // 105, a day earlier, is left out.
  EXPECT_EQ(Nums(), (Numbers{"101", "102", "103", "104"}));
  EXPECT_EQ(form->frombtn, 1);
  EXPECT_EQ(form->RadioGroup3.ItemIndex(), 1);
  // The footer is asked for by position, found as the distance from the first column. The lambda
  // looks at form when called, so it also works on the second form below.
  auto footer = [&](const char* f) { return form->wwDBGrid1.FooterText(form->wwDBGrid1.ColumnByName(f) - &form->wwDBGrid1.Column(0)); };
  EXPECT_EQ(footer("Total"), "$100.00");
  EXPECT_EQ(footer("Toti"), "14");
  EXPECT_EQ(footer("TotTailor"), "3");
  // Pieces less tailoring: 14 - 3 = 11.
  EXPECT_EQ(footer("Conv"), "11");  // the pieces that go on the conveyor
  EXPECT_EQ(form->wwDBEdit7.PasswordChar(), "");
  form.reset();
  Open("A", 3);
  // Rank 3 sees the slot masked and gets no total in the footer.
  EXPECT_EQ(form->wwDBEdit7.PasswordChar(), "*");
  EXPECT_EQ(footer("Total"), "");
}

TEST_F(InvoiceBrowser, FinishedStateChoiceFiltersOnTheSlot) {
  Open();
  form->RadioGroup2.UserSelect(0);
  EXPECT_EQ(Filter(), "Conv=''");
  EXPECT_EQ(Nums(), (Numbers{"101", "103", "104"}));
  EXPECT_EQ(form->RadioGroup2.Color(), ui::clYellow);
  // A slot is text with leading spaces. "  A-12" has a letter in its third place where the bound
  // still has a space, so it sorts above; an empty slot sorts below.
  form->RadioGroup2.UserSelect(1);
  EXPECT_EQ(Filter(), "Conv>'      .'");
  EXPECT_EQ(Nums(), (Numbers{"102"}));
}

TEST_F(InvoiceBrowser, TypedNamesAreOneQuotedValueAndTypedNumbersMustBeNumbers) {
  Open();
  // Operator: the first press shows the box, the second filters.
  form->BitBtn18.UserClick();
  ASSERT_TRUE(form->wwDBEdit5.Focused());
  // The closing \r is the Return key that runs the filter. The quote typed in the name is doubled
  // in the condition, which keeps it part of the value.
  form->Type("B'\r");
  EXPECT_EQ(Filter(), "oper ='B'''");
  EXPECT_EQ(Nums(), (Numbers{"102"}));
  // A text that would close the quote and add a condition stays a name.
  ui::UserReplaceText(form->wwDBEdit5, "X' or oper <> 'X");
  form->PressKey(ui::vk::Return);
  // The whole text is compared as one operator code, and no ticket has it.
  EXPECT_EQ(Nums(), Numbers{});
  // Route.
  form->BitBtn19.UserClick();
  form->Type("O'R\r");
  EXPECT_EQ(Filter(), "route ='O''R'");
  EXPECT_EQ(Nums(), (Numbers{"103"}));
  // Terminal, shift and amount take numbers only.
  form->Button2.UserClick();
  // Here one press already filters, with 1 as the value.
  form->BitBtn12.UserClick();
  EXPECT_EQ(Filter(), "wsid =1");
  ui::UserReplaceText(form->wwDBEdit2, "3");
  form->PressKey(ui::vk::Return);
  EXPECT_EQ(Nums(), (Numbers{"104"}));
  ui::UserReplaceText(form->wwDBEdit2, "1 or wsid>0");
  // The text begins with a valid number, so this shows that the whole of it must be numeric. The
  // handler is called directly, so the exception reaches the check.
  EXPECT_THROW(form->BitBtn12Click(nullptr), std::invalid_argument);
  form->BitBtn13.UserClick();
  ui::UserReplaceText(form->wwDBEdit1, "2");
  form->PressKey(ui::vk::Return);
  EXPECT_EQ(Filter(), "shift =2");
  EXPECT_EQ(Nums(), (Numbers{"104"}));
}

TEST_F(InvoiceBrowser, AmountFilterFirstOffersZeroThenFiltersAndADateChangeDropsIt) {
  Open();
  form->Button2.UserClick();
  form->BitBtn5.UserClick();
  EXPECT_EQ(form->wwDBEdit3.Text(), "0.00");
  EXPECT_EQ(form->frombtn, 9);
  // The first press only fills in 0.00 and sets frombtn to 9; the list stays unfiltered until the
  // second.
  EXPECT_EQ(Filter(), "(off)");
  form->BitBtn5.UserClick();
  EXPECT_EQ(Filter(), "total >=0.00");
  ui::UserReplaceText(form->wwDBEdit3, "25");
  form->PressKey(ui::vk::Return);
  // 25 keeps the tickets of 30.00 and 40.00. Once the filter has run, frombtn is back at 1.
  EXPECT_EQ(Nums(), (Numbers{"103", "104"}));
  EXPECT_EQ(form->frombtn, 1);
  // A new start date runs the plain list again.
  form->wwDBDateTF.SetFocus();
  // F4 opens the calendar and the second F4 closes it, with the new date set in between.
  form->PressKey(ui::vk::F4);
  form->wwDBDateTF.UserSetDateTime(ui::MakeDateTime(2026, 12, 7));
  form->PressKey(ui::vk::F4);
  EXPECT_EQ(Filter(), "(off)");
  // The earlier start brings in 105, which comes first because the rows follow the date rather
  // than the number.
  EXPECT_EQ(Nums(), (Numbers{"105", "101", "102", "103", "104"}));
}

TEST_F(InvoiceBrowser, AlteredFastAndPrepaidLists) {
  Open();
  form->Button2.UserClick();
  form->BitBtn11.UserClick();
  EXPECT_EQ(Filter(), "total < totalhl");
  // 104 is the one ticket whose total, 40.00, is below its TotalHL of 45.00.
  EXPECT_EQ(Nums(), (Numbers{"104"}));
  form->BitBtn6.UserClick();
  // Each button replaces the condition of the one before; they do not add up.
  EXPECT_EQ(Filter(), "deposit > 0.01");
  EXPECT_EQ(Nums(), (Numbers{"102"}));
  EXPECT_EQ(form->frombtn, 6);
  form->BitBtn21.UserClick();
  EXPECT_EQ(Filter(), "tailor = true");
  EXPECT_EQ(Nums(), Numbers{});
}

TEST_F(InvoiceBrowser, NotPickedUpListsThirtyToOneHundredEightyDaysBack) {
  Open();
  form->Button2.UserClick();
  // The message box is modal, so its answer is queued before the press.
  h.dialogs.Answer(ui::mrOk);
  form->BitBtn3.UserClick();
  ASSERT_FALSE(h.dialogs.Texts().empty());
  EXPECT_NE(h.dialogs.Texts().back().find("mas de 30 dias en inventario"), std::string::npos);
  // The preamble's finished-state choice (slot filled) stays on the list.
  EXPECT_EQ(Filter(), "Conv>'      .'");
  // Both 106 and 107 fall within the range, but 107 has no slot and is dropped by the filter.
  EXPECT_EQ(Nums(), (Numbers{"106"}));
  // Counted back from December 15: 180 days give June 18 and 30 days give November 15. Months and
  // days carry no leading zero.
  EXPECT_EQ(reports::FilterDateText(form->wwDBDateTF.DateTime()), "'2026-6-18'");
  EXPECT_EQ(reports::FilterDateText(form->wwDBDateTT.DateTime()), "'2026-11-15'");
}

TEST_F(InvoiceBrowser, PastDueAsksForThePromisedDateThenListsUnfinishedTicketsDueThen) {
  Open();
  form->RadioGroup3.UserSelect(0);  // today only: the due list moves the start 8 days back
  form->BitBtn2.UserClick();
  ASSERT_TRUE(form->PickDueDate.Visible());
  EXPECT_TRUE(form->PickDueDate.DroppedDown());
  form->PickDueDate.UserSetDateTime(ui::MakeDateTime(2026, 12, 17));
  // The date is set while the calendar is open; the list is checked once it has closed, as after a
  // real choice.
  form->PickDueDate.DroppedDown = false;  // the calendar closes
  // Eight days before December 15, although the range was just set to today alone.
  EXPECT_EQ(reports::FilterDateText(form->wwDBDateTF.DateTime()), "'2026-12-7'");
  EXPECT_EQ(Filter(), "Conv=''and ddate= '2026-12-17'");
  EXPECT_EQ(Nums(), (Numbers{"103", "104"}));
  // Special tickets: promised at another time than the usual 17:00.
  form->BitBtn17.UserClick();
  EXPECT_EQ(Filter(), "Conv=''and timeout <>'17:00:00' and ddate= '2026-12-17'");
  // 103 and 104 share the promised date, but 103 keeps the usual 17:00 and 104 is promised for
  // 11:00.
  EXPECT_EQ(Nums(), (Numbers{"104"}));
}

TEST_F(InvoiceBrowser, HistoryModeReadsEverySavedTicketAndPrintsWithLinesThroughTheRoutePrint) {
  std::map<std::string, std::string> args;
  app::Forms().Register("TPrtInvlDF", [&](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    args = c.args;
    auto f = std::make_unique<ui::Form>("TPrtInvlDF", "PrtInvlDF");
    f->OnShow = [p = f.get()](ui::Component*) { p->ModalResult = ui::mrOk; };
    return f;
  });
  Open("H");
  EXPECT_EQ(Nums(), (Numbers{"201"}));
  h.dialogs.Answer(ui::mrYes);
  form->SpeedButton1.UserClick();
  // The dates travel as numbers in text form and are the ends of the week shown.
  EXPECT_EQ(args["from"], std::to_string(reports::DateNumber(ui::MakeDateTime(2026, 12, 8))));
  EXPECT_EQ(args["to"], std::to_string(reports::DateNumber(ui::MakeDateTime(2026, 12, 15))));
  // The registered function refers to the local args, so it must be removed before the test
  // returns.
  app::Forms().Unregister("TPrtInvlDF");
  EXPECT_TRUE(rpt::RecordedJobs().empty());
}

TEST_F(InvoiceBrowser, PrintedListsLoadTheirTemplatesAndKeepTheListsFilter) {
  Open();
  form->RadioGroup2.UserSelect(0);
  // Answering no to the question prints the plain list; yes, further down, prints the tickets with
  // their lines from another template.
  h.dialogs.Answer(ui::mrNo);
  form->SpeedButton1.UserClick();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  const rpt::RecordedJob& job = rpt::RecordedJobs().back();
  EXPECT_EQ(job.TemplateName, "repinv");
  EXPECT_EQ(job.Device, "Screen");
  EXPECT_NE(job.AllText().find("RIVERA"), std::string::npos);
  EXPECT_EQ(job.AllText().find("O'BRIEN"), std::string::npos) << "a finished ticket is not in the list";
  // With lines: the ticket, its line, and the list's sums.
  h.dialogs.Answer(ui::mrYes);
  form->SpeedButton1.UserClick();
  ASSERT_EQ(rpt::RecordedJobs().size(), 2u);
  const std::string text = rpt::RecordedJobs().back().AllText();
  EXPECT_EQ(rpt::RecordedJobs().back().TemplateName, "InvLinesWD");
  EXPECT_NE(text.find("Camisa"), std::string::npos);
  // The sum leaves out the 20.00 of the finished ticket 102, so the filter holds for this print
  // too.
  EXPECT_NE(text.find("80.00"), std::string::npos) << text;  // 10 + 30 + 40
  form->SpeedButton6.UserClick();
  EXPECT_EQ(rpt::RecordedJobs().back().TemplateName, "ERepinv4bc");
}

TEST_F(InvoiceBrowser, TheShippedListTemplateReadsBackFromItsPdf) {
  Open();
  kdb::TKDBTable& rf = data.Open("ReportFile");
  // The template is loaded and printed to a file directly, with the form supplying just the data
  // set, so no preview is involved.
  rpt::Report rep;
  rep.LoadFromDatabase(rf, "repinv");
  rep.SetDataSet(form->ListShown());
  // The process number in the name keeps test runs at the same time from writing to one file.
  const std::string pdf = (std::filesystem::temp_directory_path() / ("repinv-" + std::to_string(::getpid()) + ".pdf")).string();
  rep.DeviceType = rpt::Device::File;
  rep.FileName = pdf;
  rep.Print();
  rf.Close();
  // The dash sends the text to standard output. If the tool cannot run, text stays empty and the
  // checks below fail.
  FILE* p = ::popen(("pdftotext -layout " + pdf + " - 2>/dev/null").c_str(), "r");
  std::string text;
  char buf[4096];
  while (p && std::fgets(buf, sizeof buf, p)) text += buf;
  if (p) ::pclose(p);
  std::filesystem::remove(pdf);
  for (const char* s : {"Facturas", "GARCIA", "O'BRIEN <b>&", "SOTO", "100.00"})
    EXPECT_NE(text.find(s), std::string::npos) << s << " in\n" << text;
}

TEST_F(InvoiceBrowser, ExportWritesEscapedCellsAndOpensThePage) {
  Open();
  form->SpeedButton8.UserClick();
  const std::string path = sys.CurrentFolder() + "/Rep.html";
  std::ifstream in(path);
  std::stringstream html;
  html << in.rdbuf();
  // The name O'BRIEN <b>& holds a quote, both angle brackets and an ampersand, so one cell covers
  // all four escapes.
  EXPECT_NE(html.str().find("O&#39;BRIEN &lt;b&gt;&amp;"), std::string::npos) << html.str().substr(0, 2000);
  EXPECT_EQ(html.str().find("<b>&"), std::string::npos);
  // Comparing the whole list also proves that the page was opened just once.
  EXPECT_EQ(sys.opened, (std::vector<std::string>{path}));
}

TEST_F(InvoiceBrowser, SummaryItemsOpenTheActiveOrHistoryMember) {
  // The real report forms are registered here, as the menu items open them by name. The queued
  // answers cancel them at once.
  reports::RegisterReportForms();
  Open("A");
  h.driver.OnModal("TInvByOperF", [](ui::Form& f) { f.ModalResult = ui::mrCancel; });
  form->PorOperador1.Click();
  form.reset();
  // The same kind of menu item leads to a THist form in history mode, where mode A led to a TInv
  // one.
  Open("H");
  h.driver.OnModal("THistByWDF", [](ui::Form& f) { f.ModalResult = ui::mrCancel; });
  form->PorDiadeSemana1.Click();
  ASSERT_EQ(h.driver.ModalLog().size(), 2u);
}

TEST_F(InvoiceBrowser, AClickOnARowOpensThatTicketsHistoryForTheCounter) {
  reptest::HistorySpy spy;
  Open("A", 4, spy.pos);
  ASSERT_EQ(Nums(), (Numbers{"101", "102", "103", "104"}));
  form->wwDBGrid1.UserClickCell(2, 0);
  // A click in another column opens the ticket of its row just the same.
  form->wwDBGrid1.UserClickCell(0, 3);
  EXPECT_EQ(spy.opened, (Numbers{"103", "101"}));
}

TEST_F(InvoiceBrowser, WithoutACounterARowClickOpensNothing) {
  reptest::HistorySpy spy;
  Open();
  form->wwDBGrid1.UserClickCell(1, 0);
  // The spy would note "?" for an opening without a counter, so an empty list means that no
  // history form was made at all.
  EXPECT_TRUE(spy.opened.empty());
}

TEST_F(InvoiceBrowser, CombinedConditionsFilterTheWholeRangeThroughTheFilterDialog) {
  Open();
  form->Button2.UserClick();
  ASSERT_TRUE(form->BitBtn14.Visible());
  std::string offered;
  // Queued before the press, because the dialog is modal. The last argument receives the field the
  // dialog offered before the script chose another.
  reptest::FillFilter(h.driver, "PatName", "Empieza con", "o'brien <", 0, &offered);
  form->BitBtn14.UserClick();
  EXPECT_EQ(offered, "Num");
  // Both sides are put in upper case, so the lower-case text finds O'BRIEN. The quote is doubled,
  // and "Empieza con" adds the closing % that lets anything follow.
  EXPECT_EQ(Filter(), "UPPER(PatName) LIKE UPPER('o''brien <%') ESCAPE '\\'");
  EXPECT_EQ(Nums(), (Numbers{"102"}));
  // The footer is summed again over the filtered rows, here ticket 102 alone.
  EXPECT_EQ(form->wwDBGrid1.ColumnByName("Total")->FooterValue, "$20.00");
}

TEST_F(InvoiceBrowser, PictureOfTheBrowser) {
  apptest::QtPictures qt("invoice-browser");
  Open();
  qt.Picture(*form, "invoice_browser.png", 1000, 659);  // with its menu bar
}

}  // namespace
