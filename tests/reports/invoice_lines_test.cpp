// The history's ticket lines by date and shift, driven through the form's
// controls: the pieces of a tailoring line, the quick line filters and the
// department list, the shift range, the totals by department and by
// price-menu item against sums done here, the filter and locate dialogs on
// the lines, the logo in the print's title, the work table's life, the
// ticket a line opens and a picture of the window.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include <QImage>

#include "platform/ui/filter_dialog.h"
#include "platform/ui/testing.h"
#include "platform/report/report.h"
#include "reports/by_department.h"
#include "reports/invoice_lines.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/shop_data.h"
#include "tests/reports/filter_script.h"
#include "tests/reports/history_spy.h"
#include "tests/support/kdb_test_support.h"

namespace {

using reports::TinvlvF;
using List = std::vector<std::string>;

// Builds one ticket line as a table row, shared by the history and active-ticket fixtures. Every
// value goes in as text. The charge must parse as a number, because std::stod throws otherwise.
apptest::Row Line(int num, const char* desc, int numi, int pc1, int pc2, int dist, int menu, int opt,
                  const char* chrg, const char* extl) {
  // Ext is units times the charge, never the price in ExtLUpch: Traje is charged 12.00 against
  // 15.00, so its Ext is 12. The totals expected further down rest on this.
  const double ext = numi * std::stod(chrg);
  return {{"Num", std::to_string(num)},     {"Numi", std::to_string(numi)}, {"Desc", desc},
          {"Totpc1", std::to_string(pc1)},  {"Totpc2", std::to_string(pc2)}, {"Dist", std::to_string(dist)},
          {"MenuNum", std::to_string(menu)}, {"MenuOpt", std::to_string(opt)}, {"Chrg", chrg},
          {"ExtLUpch", extl},                {"Ext", std::to_string(ext)}};
}

// Date and Ddate get the same day, so a history ticket falls in or out of a date range the same
// way whichever of the two is compared.
apptest::Row Ticket(int num, const char* date, int shift) {
  return {{"Num", std::to_string(num)}, {"Date", date}, {"Ddate", date}, {"Shift", std::to_string(shift)}};
}

// Fixture for the history window. The members' order matters: they are destroyed in reverse, so
// the form goes before the data it reads, and the data before the headless session.
class InvoiceLines : public ::testing::Test {
 protected:
  // Tickets 301 and 302 carry the headless clock's own day, one in each shift. Ticket 303 is five
  // days older, so its line Viejo shows up only once a test widens the dates.
  void SetUp() override {
    data.With("hist", {Ticket(301, "2026-12-15", 1), Ticket(302, "2026-12-15", 2), Ticket(303, "2026-12-10", 1)})
        .With("histl", {Line(301, "Camisa", 2, 1, 0, 1, 1, 1, "5.00", "5.00"),
                        Line(301, "Traje", 1, 2, 1, 2, 2, 3, "12.00", "15.00"),   // reduced by 3
                        Line(302, "Ruedo", 3, 2, 0, 4, 9, 1, "4.00", "3.00"),     // tailoring, up-charged
                        Line(303, "Viejo", 1, 1, 0, 1, 1, 1, "5.00", "5.00")})
        .With("Department", {{{"Num", "1"}, {"Name", "LAVADO"}}, {{"Num", "2"}, {"Name", "SECO"}},
                             {{"Num", "4"}, {"Name", "SASTRE"}}})
        .With("PriceL", {{{"Num", "1"}, {"MenuPosition", "1"}, {"Description", "Camisa"}},
                         {{"Num", "2"}, {"MenuPosition", "3"}, {"Description", "Traje"}},
                         {{"Num", "9"}, {"MenuPosition", "1"}, {"Description", "Ruedo"}}});
  }
  // Shows a new window over the fixture's session. When called a second time, the new form is
  // built before the assignment destroys the old one, so for a moment both exist.
  void Open(app::TPosF* pos = nullptr, int rank = 4) {
    form = std::make_unique<TinvlvF>(reports::ReportDb{data.Table("hist").SessionName(), "vovovovav"}, pos, rank);
    form->Show();
  }
  // Walks the whole query and returns one field as text, in the query's own order. It moves the
  // cursor to the end, so a test that needs a particular current row must position the query again
  // afterwards.
  List Column(kdb::TDataSet& q, const char* field) {
    List v;
    for (q.First(); !q.Eof(); q.Next()) v.push_back(q.FieldByName(field).AsString());
    return v;
  }
  List Lines() { return Column(*form->Invlq, "desc"); }
  // The form is destroyed before the problems are read, so that anything reported while it closes
  // also fails the test.
  void TearDown() override {
    form.reset();
    EXPECT_TRUE(h.Problems().empty());
  }
  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 15, 9, 0)};
  apptest::ShopData data;
  std::unique_ptr<TinvlvF> form;
};

TEST_F(InvoiceLines, OpensOnTodaysLinesAndATailoringLineCountsOnePiecePerUnit) {
  Open();
  ASSERT_EQ(Lines(), (List{"Camisa", "Traje", "Ruedo"}));
  // With this box at its opening value, lines of both shift 1 and shift 2 are listed.
  EXPECT_EQ(form->wwDBEdit2.Text(), "30000");
  // Elsewhere the count is units times Totpc1: Camisa 2 x 1 = 2, Traje 1 x 2 = 2. Ruedo belongs to
  // department 4, tailoring, where Totpc1 is left out.
  EXPECT_EQ(Column(*form->Invlq, "toti"), (List{"2", "2", "3"}));  // Ruedo: 3 units, not 3 x 2
  EXPECT_EQ(Column(*form->Invlq, "toti2"), (List{"0", "1", "0"}));
  // The difference between charge and ExtLUpch, times the units: Traje 1 x (12 - 15) = -3, Ruedo 3
  // x (4 - 3) = 3, and Camisa 0 because both prices are 5.
  EXPECT_EQ(Column(*form->Invlq, "upch"), (List{"0", "-3", "3"}));
  EXPECT_EQ(Column(*form->Invlq, "totchrg"), (List{"10", "12", "12"}));
}

TEST_F(InvoiceLines, QuickFiltersAndTheDepartmentList) {
  Open();
  // Each pair is a radio index and the lines it must leave. Ruedo is both up-charged and
  // tailoring, hence the answer to 1 and to 2. Index 3 comes last because it brings back all three
  // lines for the department checks that follow.
  const std::pair<int, List> choices[] = {{0, {"Traje"}}, {1, {"Ruedo"}}, {2, {"Ruedo"}}, {3, {"Camisa", "Traje", "Ruedo"}}};
  for (const auto& [i, lines] : choices) {
    form->RadioGroup1.UserSelect(i);
    EXPECT_EQ(Lines(), lines) << i;
  }
  // Ticking the box is what brings up the department list. An entry is name, tab, number, and its
  // index is one less than the department: index 3 is department 4.
  form->CheckBox1.UserClick();
  ASSERT_TRUE(form->ComboBox1.Visible());
  ASSERT_EQ(form->ComboBox1.Items.Count(), 10);
  EXPECT_EQ(form->ComboBox1.Items[0], "LAVADO\t1");
  EXPECT_EQ(form->ComboBox1.Items[3], "SASTRE\t4");
  EXPECT_EQ(form->ComboBox1.Items[2], "\t3");  // no department 3: no name
  form->ComboBox1.UserSelect(3);
  EXPECT_EQ(Lines(), (List{"Ruedo"}));
  form->ComboBox1.UserSelect(0);  // departments 0 and 1 together
  EXPECT_EQ(Lines(), (List{"Camisa"}));
}

TEST_F(InvoiceLines, TheShiftRangeAndTheDatesBoundEveryPage) {
  Open();
  form->wwDBEdit1.Text = "2";
  // The new lower shift is checked after Return in the date box. Ticket 301 is in shift 1 and
  // drops out, which leaves 302's Ruedo.
  form->wwDBDateTF.SetFocus();
  form->PressKey(ui::vk::Return);
  EXPECT_EQ(Lines(), (List{"Ruedo"}));
  // A lower bound of 0 lets shift 1 back in; without it Camisa, Traje and Viejo would stay hidden
  // however wide the dates are.
  form->wwDBEdit1.Text = "0";
  form->wwDBDateTF.UserSetDateTime(ui::MakeDateTime(2026, 12, 1));
  // Opening and closing the calendar completes the choice of date as a user would. The range then
  // starts on 1 December and takes in ticket 303 of the 10th.
  form->wwDBDateTF.DroppedDown = true;
  form->wwDBDateTF.DroppedDown = false;
  List all = Lines();
  // Sorted because this test is about which lines are in the range, not about their order across
  // dates.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (List{"Camisa", "Ruedo", "Traje", "Viejo"}));
}

TEST_F(InvoiceLines, TotalsByDepartmentAndByItem) {
  Open();
  // Each department has a single line today, so its totals must equal that line's own figures: 2,
  // 2 and 3 pieces, with Ruedo again counted per unit.
  form->PageControl1.UserSelectPage(form->TabSheet2);
  EXPECT_EQ(Column(*form->Query1, "Dept"), (List{"LAVADO", "SECO", "SASTRE"}));
  EXPECT_EQ(Column(*form->Query1, "Pieces1"), (List{"2", "2", "3"}));
  EXPECT_EQ(Column(*form->Query1, "Invoiced"), (List{"10", "12", "12"}));
  form->PageControl1.UserSelectPage(form->TabSheet3);
  // The names come from PriceL, whose Num and MenuPosition match a line's MenuNum and MenuOpt:
  // Traje is menu 2, option 3 in both.
  EXPECT_EQ(Column(*form->QmenuOpt, "Description"), (List{"Camisa", "Traje", "Ruedo"}));
  // This page counts units where the department page counts pieces: one Traje is 1 here and 2
  // there.
  EXPECT_EQ(Column(*form->QmenuOpt, "Numitems"), (List{"2", "1", "3"}));
  EXPECT_EQ(Column(*form->QmenuOpt, "Ext"), (List{"10", "12", "12"}));
}

TEST_F(InvoiceLines, MasEspecificoFiltersTheLinesFromTheStartOfTheText) {
  Open();
  // The dialog's answers have to be prepared before the click, since the dialog is modal and is
  // filled in while the click is still running. Lower-case "tr" must still find Traje.
  reptest::FillFilter(h.driver, "desc", "Empieza con", "tr");
  form->BitBtn1.UserClick();
  EXPECT_EQ(Lines(), (List{"Traje"}));
  // With "=", the percent signs work as wildcards and case is ignored: Camisa and Traje contain an
  // a, Ruedo does not. Camisa's return also shows that the new filter replaces the earlier one.
  reptest::FillFilter(h.driver, "desc", "=", "%A%");
  form->BitBtn1.UserClick();
  EXPECT_EQ(Lines(), (List{"Camisa", "Traje"}));
}

TEST_F(InvoiceLines, BuscaFindsTheTextAnywhereInTheDescriptionWhateverItsCase) {
  Open();
  // Sets up an acknowledgement in advance, so the "not found" message raised inside the modal
  // dialog does not hold up the script.
  h.dialogs.AcknowledgeMessages();
  List seen;
  // The script runs while the click on BitBtn5 is in progress. It notes the current row after each
  // search, and the collected list is compared once the dialog has closed.
  h.driver.OnModal("TLocateDlg", [&](ui::Form& f) {
    auto& d = static_cast<ui::TLocateDlg&>(f);
    EXPECT_EQ(d.FieldBox.Text(), "desc");
    auto at = [&] { seen.push_back(form->Invlq->FieldByName("desc").AsString()); };
    // Camisa has no e, so the first hit is Traje, where the letter is last and in the other case;
    // the next is Ruedo.
    d.Type("E");
    d.FirstButton.UserClick();
    at();
    d.NextButton.UserClick();
    at();
    d.NextButton.UserClick();  // no more: said, and the lines stay on Ruedo
    at();
    // Emptied first so that the new search is for "amis" alone. First starts again from the top,
    // and so reaches Camisa although the cursor was on Ruedo.
    d.ValueBox.Text = "";
    d.Type("amis");
    d.FirstButton.UserClick();
    at();
    d.CloseButton.UserClick();
  });
  form->BitBtn5.UserClick();
  EXPECT_EQ(seen, (List{"Traje", "Ruedo", "Ruedo", "Camisa"}));
  // Of the four searches just one fails, so a single message is expected, quoting the text as it
  // was typed.
  ASSERT_EQ(h.dialogs.Texts().size(), 1u);
  EXPECT_EQ(h.dialogs.Texts()[0], "'E' no se encontro");
}

// The window's work table is its own: nothing of it lands in the shared
// data folder, and a window closing leaves another's table alone, whether
// that window is another of this run or another workstation's.
int WorkRows(TinvlvF& f) {
  // -1 tells a missing or closed work table apart from an open one with no rows, which gives 0.
  if (!f.TblDeptTemp || !f.TblDeptTemp->Active()) return -1;
  int n = 0;
  for (f.TblDeptTemp->First(); !f.TblDeptTemp->Eof(); f.TblDeptTemp->Next()) ++n;
  return n;
}

// The other workstation: "FOLDER" first, then "rows" (answered "ok ROWS
// MESSAGES": its window's work rows and the messages it was shown) until
// its input ends.
void RunOtherWorkstation() {
  // The folder must be the first line of input, because the shop data is opened on the parent's
  // folder before the window can be built.
  std::string folder;
  std::getline(std::cin, folder);
  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 15, 9, 0)};
  h.dialogs.AcknowledgeMessages();
  apptest::ShopData data(folder);
  TinvlvF f(reports::ReportDb{data.Table("hist").SessionName(), "vovovovav"}, nullptr, 4);
  f.Show();
  // std::endl flushes, which matters because the parent waits on this line through a pipe. The
  // same holds for each answer in the loop below.
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);)
    std::cout << "ok " << WorkRows(f) << " " << h.dialogs.Texts().size() << std::endl;
  f.Close();
}

// Runs the child's work as a global environment. GoogleTest sets these up before the first test,
// and SetUp ends the process, so the child never runs a test of its own.
class OtherWorkstationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RunOtherWorkstation();
    // _exit skips the usual flushing of streams and the static destructors, so pending output has
    // to be pushed out first.
    std::cout.flush();
    ::_exit(0);
  }
};

// The global object's constructor runs before main, early enough to register the environment.
// Without the flag it does nothing, so an ordinary run keeps its tests. GoogleTest takes ownership
// of the environment object.
struct OtherWorkstationDispatch {
  OtherWorkstationDispatch() {
    if (kdbtest::StartedAs("--invoice-lines-window"))
      ::testing::AddGlobalTestEnvironment(new OtherWorkstationEnvironment);
  }
} otherWorkstationDispatch;

TEST_F(InvoiceLines, TheWorkTableIsTheWindowsOwnAndALineOpensItsTicket) {
  h.dialogs.AcknowledgeMessages();
  // Directory iteration has no fixed order, so the names are sorted to make two listings
  // comparable.
  auto folderFiles = [&] {
    List names;
    for (const auto& e : std::filesystem::directory_iterator(data.Folder())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  // Taken before any window opens, here or in the child, so a file that either process leaves in
  // the folder shows up as a difference.
  const List before = folderFiles();
  kdbtest::ScriptedChild other("--invoice-lines-window");
  kdbtest::WaitReady(other, data.Folder());
  // Ten work rows and no messages. The child is asked again after each window here closes, and the
  // answer has to stay the same.
  ASSERT_EQ(other.Command("rows"), "ok 10 0");

  reptest::HistorySpy spy;
  Open(spy.pos);
  // A second window in this process, open at the same time as the first, checks that work tables
  // are kept apart within one run as well as between processes.
  auto second = std::make_unique<TinvlvF>(reports::ReportDb{data.Table("hist").SessionName(), "vovovovav"}, nullptr, 4);
  second->Show();
  EXPECT_EQ(WorkRows(*form), 10);
  EXPECT_EQ(WorkRows(*second), 10);
  EXPECT_EQ(folderFiles(), before) << "nothing made in the shared folder";
  // Row 2 counts from zero, so this is Ruedo, the line of ticket 302; the spy notes the ticket
  // number it is asked to open.
  form->wwDBGrid1.UserClickCell(2, 0);
  EXPECT_EQ(spy.opened, (List{"302"}));

  form->Close();
  EXPECT_EQ(WorkRows(*second), 10) << "the first window to close leaves the other's table";
  EXPECT_EQ(other.Command("rows"), "ok 10 0");
  second->Close();
  EXPECT_EQ(other.Command("rows"), "ok 10 0");
  // The streamed text is evaluated only if the check fails, so element 0 is not read when there
  // are no messages.
  EXPECT_TRUE(h.dialogs.Texts().empty()) << h.dialogs.Texts()[0];
  EXPECT_EQ(folderFiles(), before);
}

TEST_F(InvoiceLines, PrintsTheLinesWithTheirSumsFromRankFourAndExportSaysToUseThePrint) {
  // Recorded jobs outlive a single test, so earlier ones are cleared before they can be counted
  // here.
  rpt::ClearRecordedJobs();
  h.dialogs.AcknowledgeMessages();
  // At rank 3 the print button does nothing and says nothing: no job is recorded, and the one
  // message comes from the export button.
  Open(nullptr, 3);
  form->SpeedButton1.UserClick();
  form->SpeedButton2.UserClick();
  EXPECT_TRUE(rpt::RecordedJobs().empty());
  ASSERT_EQ(h.dialogs.Texts().size(), 1u);
  EXPECT_EQ(h.dialogs.Texts()[0], "Usar Imprimir reporte para exportar archivo ");
  Open(nullptr, 4);
  form->SpeedButton1.UserClick();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  const std::string text = rpt::RecordedJobs()[0].AllText();
  // 10 + 12 + 12 invoiced.
  for (const char* s : {"Reporte por Desglose Factura", "Cargos Adic", "Ruedo", "34.00", "Pagina 1 de 1"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
}

TEST_F(InvoiceLines, ThePrintCarriesTheWorkingFolderLogoInItsTitleWhenThereIsOne) {
  // The working folder belongs to the whole process, so it is remembered here and put back before
  // the checks.
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(data.Folder());
  std::vector<rpt::Document> shown;
  // Takes the place of the preview and keeps a copy of each document, so both can be examined
  // after the form has printed again.
  rpt::SetPreviewShow([&](rpt::Report&, std::shared_ptr<const rpt::Document> doc) { shown.push_back(*doc); });
  auto pictures = [](const rpt::Document& d) {
    int n = 0;
    for (const rpt::Placed& p : d.Pages.at(0).Items)
      if (p.Kind == rpt::ItemKind::Image && p.Picture && !p.Picture->empty()) ++n;
    return n;
  };
  Open();
  form->SpeedButton1.UserClick();
  QImage logo(40, 24, QImage::Format_RGB32);
  logo.fill(Qt::blue);
  ASSERT_TRUE(logo.save(QString::fromStdString(data.Folder() + "/logo.jpg"), "JPG"));
  // The same open form prints again, now with logo.jpg in place, so the logo must be looked up at
  // each print and not once when the window opens.
  form->SpeedButton1.UserClick();
  // The hook holds a reference to the local list, so it is removed before the test can end.
  rpt::SetPreviewShow({});
  std::filesystem::current_path(was);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(pictures(shown[0]), 0);
  EXPECT_EQ(pictures(shown[1]), 1);
}

TEST_F(InvoiceLines, PictureOfTheLines) {
  apptest::QtPictures qt("invoice-lines");
  Open();
  form->CheckBox1.UserClick();
  qt.Picture(*form, "invoice_lines.png", 980, 620);
  // Closes the window while the picture support, a local of this test, still exists; TearDown
  // would come too late.
  form.reset();
}

TEST_F(InvoiceLines, TheDepartmentButtonOpensTheActiveTicketsByDepartment) {
  // Both tables are created without rows, which is enough here: the test asks that the query
  // opens, not what it lists.
  data.With("inv").With("invl");
  Open();
  std::string caption;
  h.driver.OnModal("TByDepF", [&](ui::Form& f) {
    caption = f.Caption();
    EXPECT_TRUE(static_cast<reports::TByDepF&>(f).KDBQuery1->Active());
    f.ModalResult = ui::mrCancel;
  });
  form->BitBtn3.UserClick();
  // The caption is set inside the modal script, so this also fails if the report window never
  // appeared.
  EXPECT_EQ(caption, "Report x Department on Active Invoices");
}

// The active tickets' lines by department: 401 on the rack, 402 not.
class ByDepartment : public ::testing::Test {
 protected:
  // Ticket 401's filled Conv puts it on the rack. Seen from 15 December, 402 is five days old and
  // inside the week, while 403 is two weeks old and outside it.
  void SetUp() override {
    data.With("inv", {{{"Num", "401"}, {"Date", "2026-12-14"}, {"Ddate", "2026-12-16"}, {"Shift", "1"}, {"Conv", "  A-12"}},
                      {{"Num", "402"}, {"Date", "2026-12-10"}, {"Ddate", "2026-12-16"}, {"Shift", "1"}, {"Conv", ""}},
                      {{"Num", "403"}, {"Date", "2026-12-01"}, {"Ddate", "2026-12-16"}, {"Shift", "1"}, {"Conv", ""}}})
        .With("invl", {Line(401, "Camisa", 2, 1, 0, 1, 1, 1, "5.00", "4.00"), Line(401, "Blusa", 2, 1, 0, 1, 1, 2, "3.00", "3.00"),
                       Line(401, "Ruedo", 3, 2, 0, 4, 9, 1, "4.00", "3.00"),
                       Line(402, "Traje", 1, 2, 1, 2, 2, 3, "12.00", "15.00"), Line(403, "Viejo", 1, 1, 0, 1, 1, 1, "5.00", "5.00")})
        .With("Department", {{{"Num", "1"}, {"Name", "LAVADO"}}, {{"Num", "2"}, {"Name", "SECO"}},
                             {{"Num", "4"}, {"Name", "SASTRE"}}});
    rpt::ClearRecordedJobs();
  }
  // Leaves the query on its last row, and the first test reads that row's fields straight after
  // calling this.
  List Lines() {
    List v;
    for (form->KDBQuery1->First(); !form->KDBQuery1->Eof(); form->KDBQuery1->Next())
      v.push_back(form->KDBQuery1->FieldByName("desc").AsString());
    return v;
  }
  void TearDown() override {
    form.reset();
    EXPECT_TRUE(h.Problems().empty());
  }
  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 15, 9, 0)};
  apptest::ShopData data;
  std::unique_ptr<reports::TByDepF> form;
};

TEST_F(ByDepartment, OpensOnTheLastWeekByDepartmentAndFiltersOnTheRack) {
  form = std::make_unique<reports::TByDepF>(reports::ReportDb{data.Table("inv").SessionName(), "vovovovav"});
  form->Show();
  EXPECT_EQ(form->RadioGroup1.ItemIndex(), 2);
  EXPECT_EQ(Lines(), (List{"Camisa", "Blusa", "Traje", "Ruedo"}));  // by department; 403 is older than a week
  EXPECT_EQ(form->KDBQuery1->FieldByName("name").AsString(), "SASTRE");
  EXPECT_EQ(form->KDBQuery1->FieldByName("toti").AsString(), "3");  // tailoring: one piece per unit
  // The cost uses ExtLUpch and not the charge: 3 x 3.00 = 9, where the charge of 4.00 would give
  // 12.
  EXPECT_EQ(form->KDBQuery1->FieldByName("Cost").AsString(), "9");
  form->RadioGroup1.UserSelect(0);
  EXPECT_EQ(Lines(), (List{"Camisa", "Blusa", "Ruedo"}));
  form->RadioGroup1.UserSelect(1);
  EXPECT_EQ(Lines(), (List{"Traje"}));
  form->RadioGroup1.UserSelect(2);
  form->Edit2.SetFocus();
  // The change to Edit1 that follows makes the form read both bounds, so the upper one is emptied
  // first.
  form->Edit2.Text = "";
  form->Edit1.Text = "2";  // an empty upper department becomes 10
  EXPECT_EQ(form->Edit2.Text(), "10");
  EXPECT_EQ(Lines(), (List{"Traje", "Ruedo"}));
  form->Edit1.Text = "x";  // not a number: the list stays, no message
  EXPECT_EQ(Lines(), (List{"Traje", "Ruedo"}));
}

TEST_F(ByDepartment, PrintsEachDepartmentWithItsOwnSum) {
  form = std::make_unique<reports::TByDepF>(reports::ReportDb{data.Table("inv").SessionName(), "vovovovav"});
  form->Show();
  // Choice 0 prints at base price, the ExtLUpch amounts: Camisa is 2 x 4.00 = 8.00, where its
  // charge would make 10.00.
  form->RadioGroup2.UserSelect(0);
  form->BitBtn2.UserClick();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  const std::string text = rpt::RecordedJobs()[0].AllText();
  EXPECT_NE(text.find("Active Invoice By Department on Base Price"), std::string::npos) << text;
  // Department 1's two lines cost 8.00 and 6.00: its sum is 14.00.
  for (const char* s : {"LAVADO", "SECO", "SASTRE", "8.00", "6.00", "14.00", "15.00", "9.00"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
}

}  // namespace
