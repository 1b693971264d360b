// The main window as a container, created and shown through the headless
// driver on data folders built from the catalogue: the flag strings, the
// strong-password latch, the due-time list, a table that fails to open, the
// e-mail column probes, the receipt template, the backup question, the
// hint pauses, the operator and category buttons, the counter's hooks, and
// a picture of the window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QFontMetrics>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <unistd.h>

#include "app/main_window.h"
#include "app/settings.h"
#include "app/schema.h"
#include "platform/qt/qt_bridge.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"

namespace {

namespace fs = std::filesystem;
using apptest::Rows;

// A data folder with the tables the window opens, rows as given (the
// system row and one operator unless told), tables in `missing` left out.
struct Folder {
  // A table named in rows is filled from there, one named in missing is not made at all, and the
  // others are made empty. The system and Oper tables get a default row when the caller gives
  // none, so a test has to spell out just the rows it is about.
  explicit Folder(std::map<std::string, Rows> rows = {}, std::set<std::string> missing = {}) {
    // Both flag strings are filled in, because the window writes a default into an empty Inv_Text9
    // and most tests are not about that.
    if (!rows.count("system")) rows["system"] = {{{"Name", "Tintoreria"}, {"Inv_Text9", "123"}, {"Inv_Text6", "."}}};
    // With an operator present the window does not take the folder for a new shop and ask for a
    // first operator's code and password.
    if (!rows.count("Oper")) rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}};
    // The tables the window opens, its own and the data module's it reads.
    for (const char* name : {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile",
                             "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Oper",
                             "Department", "Loyalty", "countpc"}) {
      // The lookups below use the name from the catalogue, so the keys in rows and missing must be
      // spelled as the catalogue spells them.
      const app::TableSpec& t = app::TableOf(name);
      if (missing.count(t.name)) continue;
      auto it = rows.find(t.name);
      data.With(t.name, it == rows.end() ? Rows{} : it->second);
    }
  }
  // Reads a value through a table of the folder's own and not through the window's, so a test sees
  // what was posted and not what the window still holds in an edit. Rows count from 1, and the
  // table is closed again after the reading.
  std::string Field(const std::string& table, const std::string& field, int row = 1) {
    kdb::TKDBTable& t = data.Open(table);
    t.SetRecNo(row);
    std::string v = t.FieldByName(field).AsString();
    t.Close();
    return v;
  }
  // Tests that need a table with other columns, such as EmailCli with old widths, leave it out of
  // the constructor and build it through this member before the window opens.
  apptest::ShopData data;
};

// The usual order in a test is a Folder, then Open, then the checks. A test that must set
// something on the window before it is shown, such as a hook or a settings store, creates the form
// itself and calls Show afterwards.
class MainWindow : public ::testing::Test {
 protected:
  // Makes and shows the window on `folder` with the clock at `now`.
  app::TPosF& Open(ui::DateTime now = ui::MakeDateTime(2026, 1, 5, 9, 0)) {
    // The clock is set before the form is made, since the due date, the backup question and the
    // new day row all depend on it.
    h.clock.Set(now);
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->Show();
    return *pos;
  }
  void TearDown() override {
    // The forms go first, so a problem that turns up while they are being freed is still in the
    // list read below.
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  // One headless scope serves the whole test, so the dialog texts add up over the cases of a loop.
  // Tests that open the window several times note the count beforehand or look at the last text.
  ui::ScopedHeadless h;
  // The application owns the form. After FreeForms this pointer is stale until the next window is
  // made.
  app::TPosF* pos = nullptr;
};

TEST_F(MainWindow, EmptyFlagStringsDefaultedAndPosted) {
  Folder f({{"system", {{{"Inv_Text9", ""}, {"Inv_Text6", "......"}}}}});
  Open();
  // The value is read back from the table, so the default has to be posted and not just held by
  // the window.
  EXPECT_EQ(f.Field("system", "Inv_Text9"), app::kDefaultFlags);
  EXPECT_EQ(f.Field("system", "Inv_Text6"), "......") << "a flag string in use is kept";
  EXPECT_FALSE(pos->Timer2.Enabled());
}

TEST_F(MainWindow, HeartbeatTimerByTheSixthFlag) {
  // The 6 stands at the sixth position of Inv_Text6, after five dots, and that turns on Timer2.
  // The test before this one has a dot in that place and finds the timer off.
  Folder f({{"system", {{{"Inv_Text9", "1"}, {"Inv_Text6", ".....6"}}}}});
  Open();
  EXPECT_TRUE(pos->Timer2.Enabled());
  EXPECT_FALSE(pos->Timer1.Enabled());
  EXPECT_TRUE(pos->TimerScrolTxt.Enabled());
}

TEST_F(MainWindow, NothingMoreWhilePaymentFormDrivesTheWindow) {
  Folder f({{"system", {{{"Inv_Text9", ""}}}}});
  h.clock.Set(ui::MakeDateTime(2026, 1, 5, 9, 0));
  pos = &ui::App().CreateForm<app::TPosF>();
  // This has to be set between making the form and showing it, which is why Open is not used. The
  // empty flag string then stays empty, although the same row is given its default in an ordinary
  // showing.
  pos->fromCobro1 = "C";
  pos->Show();
  EXPECT_EQ(f.Field("system", "Inv_Text9"), "");
}

// An operator whose Number is 6 switches the strong-password mode on, and the window records it as
// 99 in Wsid7 of the first day row. The second day row keeps its 0.
TEST_F(MainWindow, StrongPasswordLatchedInTheFirstDayRow) {
  Folder f({{"Oper", {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}},
                      {{"Code", "ZZ"}, {"Password", "Y"}, {"Number", "6"}}}},
            {"day", {{{"Date", "2026-01-02"}}, {{"Date", "2026-01-03"}}}}});
  Open();
  EXPECT_EQ(pos->strongPass, "S");
  EXPECT_EQ(f.Field("day", "Wsid7"), "99");
  EXPECT_EQ(f.Field("day", "Wsid7", 2), "0");
  ui::App().FreeForms();

  // The rank-6 operator goes; the mode stays.
  kdb::TKDBTable& oper = f.data.Open("Oper");
  // Delete works on the current row, so the test stops here if ZZ is not found, and does not
  // remove AA instead.
  ASSERT_TRUE(oper.Locate("Code", kdb::TKDBVariant::String("ZZ"), 0));
  oper.Delete();
  oper.Close();
  // With ZZ gone just the operator with Number 5 is left, so the S can come only from the 99
  // stored in the day table.
  Open();
  EXPECT_EQ(pos->strongPass, "S");
}

// The counterpart of the latch: the default operator has Number 5, so the day row keeps 0 and the
// mode stays empty.
TEST_F(MainWindow, NoStrongPasswordWithoutRankSix) {
  Folder f({{"day", {{{"Date", "2026-01-02"}}}}});
  Open();
  EXPECT_EQ(pos->strongPass, "");
  EXPECT_EQ(f.Field("day", "Wsid7"), "0");
}

TEST_F(MainWindow, DueTimeList) {
  Folder f({{"system", {{{"Inv_Text9", "1"}, {"Inv_Text6", "."}, {"DueHour", "17:30:00"}}}}});
  Open();
  // The list holds the whole hours from 8 to 21 and two half hours, 16:30 and 17:30, sixteen
  // entries in all.
  const std::vector<std::string> expected = {"8:00:00",  "9:00:00",  "10:00:00", "11:00:00", "12:00:00", "13:00:00",
                                             "14:00:00", "15:00:00", "16:00:00", "16:30:00", "17:00:00", "17:30:00",
                                             "18:00:00", "19:00:00", "20:00:00", "21:00:00"};
  std::vector<std::string> items;
  for (int i = 0; i < pos->wwDBComboBox2.Items.Count(); ++i) items.push_back(pos->wwDBComboBox2.Items[i]);
  EXPECT_EQ(items, expected);
  EXPECT_EQ(pos->wwDBComboBox2.Items.IndexOf("18:30:00"), -1) << "the preset value is not an item";
  // Positions count from 0: 8:00 to 16:00 take 0 to 8, 16:30 is 9, 17:00 is 10, and so the DueHour
  // of 17:30 from the system row is 11.
  EXPECT_EQ(pos->indexoftime, 11);
  // The clock stands at nine in the morning of the 5th, and the due date is the 6th with no time
  // of day.
  EXPECT_EQ(pos->wwDbdatet.DateTime(), ui::MakeDateTime(2026, 1, 6)) << "due tomorrow";
}

TEST_F(MainWindow, TableThatFailsToOpenMarksTheDataForRepairOthersStillOpen) {
  Folder f({}, {"Birthday"});
  // The answer must be waiting before the window opens, because the message comes up during Open.
  h.dialogs.Answer(ui::mrOk);
  Open();
  // Named with the engine's reason and the repair to run; no menu that is not there.
  ASSERT_EQ(h.dialogs.Texts().size(), 1u);
  const std::string text = h.dialogs.Texts()[0];
  EXPECT_EQ(text.rfind("TblBirthday: La tabla Birthday", 0), 0u) << text;
  EXPECT_NE(text.find("kdbrepair"), std::string::npos) << text;
  EXPECT_EQ(text.find("Process>"), std::string::npos) << text;
  // This mark is empty when all tables open, as a later test shows, so a single failed table is
  // enough to set it.
  EXPECT_EQ(pos->CanRestore, "a");
  // The loop shows that opening goes on past the failure. Two tables are left out: the missing
  // one, and wwTblinvRB, about which this test makes no claim.
  for (kdb::TKDBTable* t : pos->WorkingTables())
    if (t != pos->TblBirthday && t != pos->wwTblinvRB) {
      EXPECT_TRUE(t->Active()) << t->Name();
    }
}

TEST_F(MainWindow, InventoryGridShowsOpenTicketsOnlyOfTheChosenClient) {
  // Two clients with one ticket each let the test tell the three possible outcomes apart: no rows,
  // the right client's ticket, or somebody else's.
  Folder f({{"pat", {{{"Num", "5550001"}, {"Num2", "0"}}, {{"Num", "5550002"}, {"Num2", "0"}}}},
            {"inv", {{{"Num", "100"}, {"Pat", "5550001"}, {"Pat2", "0"}},
                     {{"Num", "101"}, {"Pat", "5550002"}, {"Pat2", "0"}}}}});
  Open();
  EXPECT_EQ(pos->wwDBGrid3.RowCount(), 0) << "no client chosen, yet the first client's tickets show";
  // The client is chosen: the ticket takes the number the client field
  // holds, and the client table stands on that client.
  ASSERT_TRUE(pos->wwTBLPat->Locate("Num", kdb::TKDBVariant::Integer(5550002), 0));
  // Both halves are needed for the grid to fill: the client table was moved to the client above,
  // and here the waiting ticket takes the same number.
  pos->wwTBLInv->FieldByName("Pat").SetAsInteger(5550002);
  ASSERT_EQ(pos->wwDBGrid3.RowCount(), 1);
  EXPECT_EQ(pos->wwDBGrid3.RowTexts(0)[0], "101");
  // The next ticket starts without a client: the grid is empty again.
  pos->wwTBLInv->Cancel();
  // The ticket that named the client was cancelled, and the new one has no client number. The grid
  // goes back to no rows although the client table has not been moved.
  pos->wwTBLInv->Insert();
  EXPECT_EQ(pos->wwDBGrid3.RowCount(), 0);
}

TEST_F(MainWindow, AllTablesOpenNothingToRepair) {
  Folder f;
  Open();
  EXPECT_EQ(pos->CanRestore, "");
  EXPECT_TRUE(pos->wwTBLInv->Active());
  // The window leaves its ticket table in the middle of an insert, so code working on it starts
  // from an unposted row.
  EXPECT_EQ(pos->wwTBLInv->State(), kdb::dsInsert) << "a new ticket waits";
  EXPECT_TRUE(pos->TblinvH->Active()) << "the in-memory ticket copy";
}

// Opening the window looks at the widths of two columns, Email and Flag1, and rebuilds the table
// when one is the old size. An Email width of 30 or a Flag1 width of 20 becomes 50, with a message
// for the operator, while 40 and 50 in Email stay as they are.
TEST_F(MainWindow, EmailColumnsProbedAndWidenedNoRowWritten) {
  struct Case {
    int emailWidth, flagWidth;
    std::vector<std::string> messages;
    int emailAfter, flagAfter;
  } cases[] = {
      {30, 50, {"EMail file restructured. Please exit the program and reenter"}, 50, 50},
      {40, 50, {}, 40, 50},  // narrower than 50 but not the old 30: left alone
      {50, 20, {"SMS EMail file restructured. Please exit the program and reenter"}, 50, 50},
      {50, 50, {}, 50, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("email " + std::to_string(c.emailWidth) + " flag " + std::to_string(c.flagWidth));
    // EmailCli is left out here, because the catalogue's own definition would not have the widths
    // of the case.
    Folder f({}, {"EmailCli"});
    kdb::TKDBTable& e = f.data.Table("EmailCli");
    e.FieldDefs().Add("Num", kdb::ftInteger);
    e.FieldDefs().Add("Num2", kdb::ftInteger);
    e.FieldDefs().Add("Email", kdb::ftString, c.emailWidth);
    e.FieldDefs().Add("Flag1", kdb::ftString, c.flagWidth);
    e.IndexDefs().Add("NumK", "Num;Num2", 0);
    e.CreateTable();
    // One answer is queued for each message expected, so the cases without a message leave no
    // answer waiting for the next window.
    for (std::size_t i = 0; i < c.messages.size(); ++i) h.dialogs.Answer(ui::mrOk);
    // Texts from earlier cases are still in the list, so the messages of this case are the ones
    // after this count.
    const std::size_t before = h.dialogs.Texts().size();
    Open();
    const std::vector<std::string> all = h.dialogs.Texts();
    const std::vector<std::string> shown(all.begin() + long(before), all.end());
    EXPECT_EQ(shown, c.messages);
    // The window is freed before the test opens the table itself to read the new widths.
    ui::App().FreeForms();
    e.Open();
    EXPECT_EQ(e.FieldByName("Email").Size(), c.emailAfter);
    EXPECT_EQ(e.FieldByName("Flag1").Size(), c.flagAfter);
    // The table was made empty, so a row found here would be one left behind by the probing.
    EXPECT_EQ(e.RecordCount(), 0);
    e.Close();
  }
}

// The choice is a plain function of the printer type, two settings texts, a top value and the
// language, so no window or folder is needed. English puts an E before the name for types I, Z and
// L, as in zebra and Ezebra. A top of 25 becomes a left margin of 2.5, and the cases with a top of
// 0 give -1.
TEST(ReceiptTemplate, ByPrinterTypeAndLanguage) {
  struct Case {
    const char* form;
    const char* add3;
    const char* text1;
    int top;
    bool english;
    const char* name;
    double height, margin;
    // Type A gives no template name and asks to be handled as type T. Type T itself gives no name
    // either, but leaves this false.
    bool asT;
  } cases[] = {
      {"X", "", "", 0, false, "eposx", 0, -1, false},
      {"X", "a**", "", 0, true, "Eposx2", 0, -1, false},
      {"A", "", "", 0, false, "", 0, -1, true},
      {"I", "", "", 0, false, "inv40TMi", 0, -1, false},
      {"I", "", "", 0, true, "Einv40TMi", 0, -1, false},
      {"Z", "", "", 0, false, "zebra", 5.625, -1, false},
      {"Z", "", "", 0, true, "Ezebra", 5.625, -1, false},
      {"L", "", "", 0, false, "Lazer", 0, -1, false},
      {"L", "", "", 25, true, "ELazer", 0, 2.5, false},
      {"L", "", "x...", 0, false, "Lazer_5/16", 0, -1, false},
      {"L", "", "...", 0, false, "Lazer", 0, -1, false},  // "..." must come after the first position
      {"T", "", "", 0, false, "", 0, -1, false},
  };
  for (const auto& c : cases) {
    const app::ReceiptChoice r = app::ChooseReceiptTemplate(c.form, c.add3, c.text1, c.top, c.english);
    SCOPED_TRACE(std::string(c.form) + " '" + c.text1 + "' english " + std::to_string(c.english));
    EXPECT_EQ(r.TemplateName, c.name);
    EXPECT_EQ(r.PaperHeight, c.height);
    EXPECT_EQ(r.LeftMargin, c.margin);
    EXPECT_EQ(r.TreatAsT, c.asT);
  }
}

// This ties the function tested above to the window: the printer type comes from InvoiceForm in
// the system row, and the Z there gives the same name and height as in the table of cases.
TEST_F(MainWindow, ReceiptTemplateChosenFromTheSystemRow) {
  Folder f({{"system", {{{"Inv_Text9", "1"}, {"Inv_Text6", "."}, {"InvoiceForm", "Z"}}}}});
  Open();
  EXPECT_EQ(pos->ppReport1.TemplateName, "zebra");
  EXPECT_EQ(pos->ppReport1.PaperHeight, 5.625);
  EXPECT_EQ(pos->ppReport1.Picture, "logoprt.bmp");
}

// Four things have to agree before the question is asked: the day is one of the backup days, here
// Wednesday or Friday, this workstation hosts the data, the day table has no row for today, and
// the window is being shown. Each case that expects silence breaks one of the first three.
TEST_F(MainWindow, BackupQuestionOnlyOnItsDaysAtTheWorkstationHostingTheData) {
  struct Case {
    ui::DateTime now;
    bool hosts;        // this workstation's setting
    bool defaultDir;   // the data folder is the one beside the program
    bool todayRow;
    bool asked;
  } cases[] = {
      {ui::MakeDateTime(2026, 1, 7, 9, 0), true, true, false, true},    // Wednesday
      {ui::MakeDateTime(2026, 1, 9, 9, 0), true, false, false, true},   // Friday, a folder of the shop's choosing
      {ui::MakeDateTime(2026, 1, 8, 9, 0), true, true, false, false},   // Thursday
      {ui::MakeDateTime(2026, 1, 7, 9, 0), true, true, true, false},    // the day has begun
      {ui::MakeDateTime(2026, 1, 7, 9, 0), false, true, false, false},  // another workstation hosts the data
  };
  // The process number keeps the settings files of parallel runs apart, and the loop below writes
  // this one anew for each case.
  const std::string ini = (fs::temp_directory_path() / ("kalvo_hosts_" + std::to_string(::getpid()) + ".ini")).string();
  for (const auto& c : cases) {
    // The row of 2 January is in the folder in all the cases, so an empty day table plays no part
    // in the result.
    Rows day = {{{"Date", "2026-01-02"}}};
    if (c.todayRow) day.push_back({{"Date", c.now == ui::MakeDateTime(2026, 1, 7, 9, 0) ? "2026-01-07" : "2026-01-09"}});
    Folder f({{"day", day}});
    std::ofstream(ini, std::ios::trunc) << "[MyDirs]\r\nHostsDataFolder=" << (c.hosts ? "Yes" : "No") << "\r\n";
    app::TVariablesStore store;
    store.KalvoIni = ini;
    // An answer is queued just for the cases that should ask, and No lets the showing carry on
    // without the backups item.
    if (c.asked) h.dialogs.Answer(ui::mrNo);
    const std::size_t before = h.dialogs.Texts().size();
    h.clock.Set(c.now);
    pos = &ui::App().CreateForm<app::TPosF>();
    // The store and the folder flag are read during the showing, so they are set on the form
    // before Show.
    pos->VariablesF = &store;
    pos->LocalDefaultFolder = c.defaultDir;
    pos->Show();
    EXPECT_EQ(h.dialogs.Texts().size() - before, c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(h.dialogs.Texts().back(), "Make Backup");
    }
    ui::App().FreeForms();
  }
  fs::remove(ini);
}

// The backups item ends the program when its form closes: nothing more is
// asked of the shop. (A new folder, without an operator, is not asked for
// a backup: its first operator comes first.)
TEST_F(MainWindow, BackupAnsweredYesRunsTheBackupsItemAndAsksNothingMore) {
  Folder f({{"Oper", Rows{{{"Code", "AA"}, {"Password", "x"}, {"Number", "5"}}}}});
  h.clock.Set(ui::MakeDateTime(2026, 1, 7, 9, 0));
  pos = &ui::App().CreateForm<app::TPosF>();
  // There is no settings store in this test, so the place of the data folder decides whether this
  // workstation hosts the data.
  pos->DataFolder = f.data.Folder();  // on this machine's own disk: it hosts the data
  int backups = 0;
  // The handler stands in for the real item and closes the window while Show is still running, so
  // the rest of the showing has to cope with a window that is already closed.
  pos->Backups1.OnClick = [&](ui::Component*) {
    ++backups;
    pos->Close();
  };
  h.dialogs.Answer(ui::mrYes);
  pos->Show();
  EXPECT_EQ(backups, 1);
  // The whole list is compared, so a question asked after the window had closed would show up
  // here.
  EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{"Make Backup"});
  EXPECT_FALSE(pos->Visible());
}

// The pause changes from one showing to the next: 2000 at the first, 7000 at the second and 2000
// again at the third, all with the same window and an empty history.
TEST_F(MainWindow, HintPauses) {
  auto histRows = [](int n) {
    Rows r;
    for (int i = 1; i <= n; ++i) r.push_back({{"Num", std::to_string(i)}});
    return r;
  };
  {
    Folder f;
    Open();
    EXPECT_EQ(ui::App().HintPause, 2000) << "the first showing overrides the short-history pause";
    EXPECT_FALSE(pos->Hints1.Checked());
    // Hiding and showing the same form runs the showing code again without making a new window,
    // which is what moves the pause along.
    pos->Hide();
    pos->Show();
    EXPECT_EQ(ui::App().HintPause, 7000);
    pos->Hide();
    pos->Show();
    EXPECT_EQ(ui::App().HintPause, 2000);
    EXPECT_TRUE(pos->wwDBGrid1.ShowHint());
    // The inner loop cuts the hint at its line ends: b is the start of a line, e its end, and the
    // next line starts at e + 2, past the carriage return and the line feed. The last line has no
    // line end, so e becomes the size of the text and the loop stops after it.
    for (const std::string& line : {pos->Button2.Hint(), pos->wwDBGrid1.Hint()})
      for (std::size_t b = 0, e; b < line.size(); b = e + 2) {
        e = line.find("\r\n", b);
        if (e == std::string::npos) e = line.size();
        EXPECT_LE(e - b, 44u) << "hint lines wrapped at 42: " << line;
      }
    ui::App().FreeForms();
  }
  // The two counts sit on either side of the limit: with 300 history rows the grid still shows its
  // hint, with 301 it does not.
  for (int n : {300, 301}) {
    Folder f({{"hist", histRows(n)}});
    Open();
    EXPECT_EQ(pos->wwDBGrid1.ShowHint(), n == 300) << n << " history rows";
    ui::App().FreeForms();
  }
}

// Price menus have odd numbers, and menu 2i + 1 belongs to button i: menu 1 goes to button 0, menu
// 3 to button 1 and menu 21 to button 10. A button whose menu has no row stays without a title.
TEST_F(MainWindow, OperatorAndCategoryButtonsDepartmentsAndCounterHooks) {
  Folder f({{"Oper", {{{"Code", "MA"}, {"Password", "X"}, {"Number", "2"}},
                      {{"Code", "AA"}, {"Password", "Y"}, {"Number", "5"}}}},
            {"PriceT", {{{"Num", "1"}, {"Title", "Camisas"}}, {{"Num", "3"}, {"Title", "Pantalones"}},
                        {{"Num", "21"}, {"Title", "Alteraciones"}}}},
            {"Department", {{{"Num", "1"}, {"Name", "Lavado"}, {"Pieces", "40"}},
                            {{"Num", "11"}, {"Name", "Total"}, {"Pieces", "90"}}}},
            {"countpc", {{{"DDate", "2026-01-05"}, {"DateAlfa1", "Lu 05"}, {"Totalpc", "12"}, {"Pices1", "4"}, {"Pices3", "5"}},
                         {{"DDate", "2026-01-06"}, {"DateAlfa1", "Ma 06"}, {"Totalpc", "30"}}}}});
  h.clock.Set(ui::MakeDateTime(2026, 1, 5, 9, 0));
  pos = &ui::App().CreateForm<app::TPosF>();
  std::vector<std::string> hooks;
  // The four buttons are used as hooks that the showing presses itself. Replacing their handlers
  // before Show records which ones ran and in what order.
  for (ui::SpeedButton* b : {&pos->SBLoadWarning, &pos->FillUpch, &pos->SBSetCuponTriger, &pos->SpeedButton1})
    b->OnClick = [&hooks, b](ui::Component*) { hooks.push_back(b->Name()); };
  pos->Show();
  EXPECT_EQ(pos->TBOperb[0]->Caption(), "MA") << "in the table's order";
  EXPECT_EQ(pos->TBOperb[1]->Caption(), "AA");
  EXPECT_EQ(pos->TBOperb[2]->Caption(), "");
  EXPECT_EQ(pos->TMButtons[0]->Caption(), "Camisas");
  EXPECT_EQ(pos->TMButtons[1]->Caption(), "Pantalones");
  EXPECT_EQ(pos->TMButtons[10]->Caption(), "Alteraciones");
  for (int i = 2; i < 10; ++i)
    EXPECT_EQ(pos->TMButtons[std::size_t(i)]->Caption(), "") << "no menu " << 2 * i + 1 << ": no title";
  // Department 1 puts its 40 pieces at index 1 of the array, while the row numbered 11 carries the
  // shop's total and goes to totalpcp.
  EXPECT_EQ(pos->totalpcpN[1], 40);
  EXPECT_EQ(pos->totalpcp, 90);
  EXPECT_EQ(pos->StringGrid1[0][1], "Lavado");
  EXPECT_EQ(pos->StringGrid1[0][12], "WeekDay");
  // The order matters as well as the names, since the vectors are compared element by element.
  // SpeedButton1 is the recount, and it appears once because the first row of countpc is dated
  // today.
  EXPECT_EQ(hooks, (std::vector<std::string>{"SBLoadWarning", "FillUpch", "SBSetCuponTriger", "SpeedButton1"}))
      << "countpc is current: recounted once, at the end";
  // The chart: all departments' pieces in red, the counted pieces in lime.
  ASSERT_EQ(pos->Series2.Count(), 2);
  EXPECT_EQ(pos->Series2.Point(1).Label, "Ma 06");
  EXPECT_EQ(pos->Series2.Point(1).Y, 30);
  ASSERT_EQ(pos->Series1.Count(), 2);
  // The 9 is Pices1 and Pices3 of the first row added together, 4 + 5. The 12 in Totalpc of that
  // row belongs to the other series.
  EXPECT_EQ(pos->Series1.Point(0).Y, 9) << "the departments' pieces of the first day";
  EXPECT_EQ(pos->DBChart1.Title[0], "Piezas Pendientes");
}

TEST_F(MainWindow, FirstStartWithoutOperatorsAndAnOldPasswordColumn) {
  // Oper is left out so that the test can build it below with a password column of 9 characters
  // and no rows.
  Folder f({}, {"Oper"});
  kdb::TKDBTable& old = f.data.Table("Oper");
  old.FieldDefs().Add("Code", kdb::ftString, 2);
  old.FieldDefs().Add("Password", kdb::ftString, 9);
  old.FieldDefs().Add("Number", kdb::ftInteger);
  old.CreateTable();
  // The first start asks for a code and then for the password twice, so three texts wait in that
  // order.
  h.dialogs.AnswerText("jr").AnswerText("clave").AnswerText("clave");
  Open();
  EXPECT_EQ(pos->TBOperb[0]->Caption(), "JR");
  kdb::TKDBTable& oper = f.data.Open("Oper");
  EXPECT_EQ(oper.FieldByName("Password").Size(), app::kOperPasswordWidth) << "widened before use";
  // The first operator of a shop is given 5, although nobody was asked for a rank.
  EXPECT_EQ(oper.FieldByName("Number").AsInteger(), 5);
  // The password was typed in small letters and is matched here in capitals, so case does not
  // count. The Hash result says that the column holds a hash and not the text typed.
  EXPECT_EQ(app::MatchOperPassword(oper.FieldByName("Password").AsString(), "CLAVE"), app::PasswordMatch::Hash);
  oper.Close();
}

TEST_F(MainWindow, PictureOnAFixtureDataFolder) {
  // The fixture's headless driver is set aside for the whole test and must come back before
  // TearDown runs, so it is kept in a local until the last line.
  auto headless = ui::App().SetDriver(ui::qt::MakeDriver());
  ui::App().SetStyle(ui::kAquaLightSlate);
  {
    Folder f({{"Oper", {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}},
                        {{"Code", "MA"}, {"Password", "Y"}, {"Number", "2"}}}},
              {"PriceT", {{{"Num", "1"}, {"Title", "Camisas"}}, {{"Num", "3"}, {"Title", "Pantalones"}},
                          {{"Num", "5"}, {"Title", "Trajes"}}, {{"Num", "7"}, {"Title", "Vestidos"}},
                          {{"Num", "9"}, {"Title", "Alteraciones"}}, {{"Num", "11"}, {"Title", "Ropa de Cama"}},
                          {{"Num", "21"}, {"Title", "Cortinas Sala"}}}},
              {"countpc", {{{"DDate", "2026-01-05"}, {"DateAlfa1", "Lu.05"}, {"Totalpc", "12"}, {"Pices1", "20"}},
                           {{"DDate", "2026-01-06"}, {"DateAlfa1", "Ma.06"}, {"Totalpc", "30"}, {"Pices1", "41"}},
                           {{"DDate", "2026-01-07"}, {"DateAlfa1", "Mi.07"}, {"Totalpc", "8"}, {"Pices1", "15"}}}}});
    Open();
    // Every category title fits its button, on two lines where it has a
    // blank and one line would need a small font; the buttons without a
    // menu are blank.
    const std::vector<std::string> titles = {"Camisas", "Pantalones", "Trajes", "Vestidos", "Alteraciones",
                                             "Ropa de\nCama", "", "", "", "", "Cortinas\nSala"};
    // The place in the list is the button's number: menu 11, Ropa de Cama, is at 5 and menu 21,
    // Cortinas Sala, is at 10. Menus 13 to 19 have no row, which leaves places 6 to 9 blank.
    for (std::size_t i = 0; i < titles.size(); ++i) {
      ui::SpeedButton& b = *pos->TMButtons[i];
      EXPECT_EQ(b.Caption(), titles[i]);
      QWidget* w = ui::qt::WidgetOf(b);
      ASSERT_NE(w, nullptr);
      // The measure uses the font the widget really ended up with, so a title that was made
      // smaller to fit is judged at its reduced size.
      const QFontMetrics fm(w->font());
      // A title on two lines is measured line by line, and the longest line must leave 8 pixels of
      // the button's width free.
      for (const QString& line : w->property("text").toString().split('\n'))
        EXPECT_LE(fm.horizontalAdvance(line), w->width() - 8) << line.toStdString() << " is cut";
      EXPECT_GE(w->font().pointSize(), 7);
    }
    // Between tickets the operator buttons are on top, where a click
    // reaches them, and cover none of the left strip's client buttons.
    ASSERT_TRUE(pos->PanelOper.Visible());
    QWidget* top = ui::qt::WidgetOf(*pos);
    ASSERT_NE(top, nullptr);
    for (int i : {0, 1}) {
      QWidget* b = ui::qt::WidgetOf(*pos->TBOperb[std::size_t(i)]);
      ASSERT_NE(b, nullptr);
      EXPECT_TRUE(b->isVisibleTo(top));
      const QPoint centre = b->mapTo(top, b->rect().center());
      // Qt returns the topmost visible child at that point. It may be a widget inside the button
      // and not the button itself, so the check below accepts both.
      QWidget* hit = top->childAt(centre);
      EXPECT_TRUE(hit == b || b->isAncestorOf(hit))
          << "operator button " << i + 1 << " is covered by a " << (hit ? hit->metaObject()->className() : "nothing");
    }
    const QRect panel = ui::qt::WidgetOf(pos->PanelOper)->geometry();
    for (QWidget* w : top->findChildren<QWidget*>()) {
      // Geometry is relative to the parent, so the rectangles can be compared only between widgets
      // with the same parent as the panel. Hidden widgets and the panel itself are passed over
      // too.
      if (!w->isVisibleTo(top) || w->parentWidget() != ui::qt::WidgetOf(pos->PanelOper)->parentWidget() ||
          w == ui::qt::WidgetOf(pos->PanelOper))
        continue;
      if (w->geometry().left() < 100)  // the left strip
        EXPECT_FALSE(w->geometry().intersects(panel)) << w->geometry().left() << "," << w->geometry().top();
    }
    const char* keep = std::getenv("KALVO_KEEP_FORM_PNG");
    // Without a folder named in the environment the picture goes to a temporary one that is
    // removed again below.
    const fs::path dir = keep ? fs::path(keep) : fs::temp_directory_path() / ("kalvo_pos_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "main_window.png").string();
    ui::qt::SaveFormImage(*pos, path);
    QImage img(QString::fromStdString(path));
    ASSERT_FALSE(img.isNull());
    EXPECT_GE(img.width(), 1024);
    std::set<QRgb> colours;
    for (int y = 0; y < img.height(); y += 3)
      for (int x = 0; x < img.width(); x += 3) colours.insert(img.pixel(x, y));
    EXPECT_GT(colours.size(), 10u) << "not a blank picture";
    if (!keep) fs::remove_all(dir);
    // The window was made under the Qt driver and is freed while that driver is still in place,
    // before the headless one returns.
    ui::App().FreeForms();
  }
  ui::App().SetDriver(std::move(headless));
}

}  // namespace

namespace {

// The extra recount needs both conditions: at least seven rows in countpc and a first row dated
// before today. Seven rows from the 4th give two recounts, while six rows, or seven starting
// today, give just the final one.
TEST_F(MainWindow, StalePromisedPiecesRecountedBeforeTheFinalRecount) {
  struct Case {
    int rows;
    const char* firstDate;
    int recounts;
  } cases[] = {{7, "2026-01-04", 2}, {6, "2026-01-04", 1}, {7, "2026-01-05", 1}};
  for (const Case& c : cases) {
    Rows count;
    // The first row takes the date of the case and the others run through the 5th to the 8th: i =
    // 1 gives the 6th, i = 3 the 8th and i = 4 the 5th again. None of them is before today, so the
    // first row alone can make the count stale.
    for (int i = 0; i < c.rows; ++i)
      count.push_back({{"DDate", i == 0 ? c.firstDate : "2026-01-0" + std::to_string(5 + i % 4)}});
    Folder f({{"countpc", count}});
    h.clock.Set(ui::MakeDateTime(2026, 1, 5, 9, 0));
    pos = &ui::App().CreateForm<app::TPosF>();
    int recounts = 0;
    pos->SpeedButton1.OnClick = [&](ui::Component*) { ++recounts; };
    pos->Show();
    EXPECT_EQ(recounts, c.recounts) << c.rows << " rows from " << c.firstDate;
    ui::App().FreeForms();
  }
}

// With the fee switched on, the showing adds a row for today when the last day is recent and not
// today itself. From the 5th, a last row of the 3rd leads to a new row and one of the 2nd does
// not. The final case has a recent day but no B in its flags, so nothing is added.
TEST_F(MainWindow, StockingFeeDayRow) {
  // Thirty-three dots put the B at the 34th position of the flag string.
  const std::string flag34 = std::string(33, '.') + "B";
  struct Case {
    std::string flags;
    const char* lastDay;
    bool appended;
  } cases[] = {{flag34, "2026-01-03", true},     // two days ago
               {flag34, "2026-01-02", false},    // three days ago: the shop was closed
               {flag34, "2026-01-05", false},    // today's row exists
               {".", "2026-01-04", false}};      // the fee is off
  for (const Case& c : cases) {
    Folder f({{"system", {{{"Inv_Text9", c.flags}, {"Inv_Text6", "."}}}}, {"day", {{{"Date", c.lastDay}}}}});
    h.clock.Set(ui::MakeDateTime(2026, 1, 5, 9, 0));
    pos = &ui::App().CreateForm<app::TPosF>();
    // The state of the day table is noted at the moment the charge runs. It must be dsInsert,
    // meaning that the charge works on the new row before it is posted.
    std::vector<int> chargedOnState;
    pos->SBLCharge.OnClick = [&](ui::Component*) { chargedOnState.push_back(pos->wwTblDay->State()); };
    pos->Show();
    // The window is freed first, and the day table is then read through the folder's own table, so
    // the row must really have been posted.
    ui::App().FreeForms();
    kdb::TKDBTable& day = f.data.Open("day");
    EXPECT_EQ(day.RecordCount(), c.appended ? 2 : 1) << c.lastDay;
    EXPECT_EQ(chargedOnState, c.appended ? std::vector<int>{kdb::dsInsert} : std::vector<int>{}) << c.lastDay;
    if (c.appended) {
      day.Last();
      // Dates are held as days counted from 30 December 1899. The first of January 2026 is day
      // 46023, so the fifth is 46027.
      EXPECT_EQ(day.FieldByName("Date").AsDateTime(), 46027.0) << "2026-01-05";
    }
    day.Close();
  }
}

}  // namespace

namespace {

// The showing copies folder names and loyalty discounts into the settings store. The second pass
// runs without the Loyalty table and expects a message in place of the discounts, while the two
// folder labels are filled in as before.
TEST_F(MainWindow, SettingsStoreLabelsAndLoyalty) {
  for (bool withLoyalty : {true, false}) {
    std::set<std::string> missing;
    if (!withLoyalty) missing.insert("Loyalty");
    Folder f({{"Loyalty", {{{"MaxDisc", "15"}, {"MinDisc", "5"}, {"RegDisc", "10"}}}}}, missing);
    app::TVariablesStore store;
    store.CashDrawerPrinter = "";
    h.clock.Set(ui::MakeDateTime(2026, 1, 5, 9, 0));
    pos = &ui::App().CreateForm<app::TPosF>();
    // The store and the two folder names are given before Show, because the labels are filled from
    // them during the showing.
    pos->VariablesF = &store;
    pos->DataFolder = f.data.Folder();
    pos->ProgramFolder = "/opt/kalvo";
    if (!withLoyalty) h.dialogs.Answer(ui::mrOk);
    pos->Show();
    EXPECT_EQ(store.Label38, "/opt/kalvo");
    EXPECT_EQ(store.LabelDatabase, f.data.Folder());
    EXPECT_EQ(pos->ppReportCdrw.PrinterName, "cashdrw") << "no drawer printer set";
    if (withLoyalty) {
      EXPECT_EQ(store.LabelMaxDisc, "15");
      EXPECT_EQ(store.LabelMinDisc, "5");
      EXPECT_EQ(store.LabelDiscByDD, "10");
    } else {
      // The list runs over both passes, so the message is looked for at its end.
      EXPECT_EQ(h.dialogs.Texts().back(), "Problems on Loyalty file");
    }
    ui::App().FreeForms();
  }
}

}  // namespace

namespace {

// The query takes the rows of menu 51 in the order of MenuPosition. Rojo is written first with
// position 2 and Azul second with position 1, so the expected order cannot come from the order of
// the rows. Camisa belongs to menu 3 and stays out.
TEST_F(MainWindow, ColourListOpenedFromPriceMenu51) {
  Folder f({{"PriceL", {{{"Num", "51"}, {"MenuPosition", "2"}, {"Description", "Rojo"}},
                        {{"Num", "51"}, {"MenuPosition", "1"}, {"Description", "Azul"}},
                        {{"Num", "51"}, {"MenuPosition", "3"}, {"Description", "."}},  // not above "."
                        {{"Num", "3"}, {"MenuPosition", "1"}, {"Description", "Camisa"}}}}});
  Open();
  kdb::TKDBQuery& q = *pos->wwQuery3;
  ASSERT_TRUE(q.Active());
  std::vector<std::string> colours;
  for (q.First(); !q.Eof(); q.Next()) colours.push_back(q.FieldByName("Description").AsString());
  EXPECT_EQ(colours, (std::vector<std::string>{"Azul", "Rojo"}));
}

}  // namespace

namespace {

TEST_F(MainWindow, PasswordDialogWorksOnTheMainWindow) {
  Folder f({{"day", {{{"Date", "2026-01-02"}}}}});
  Open();
  // The test puts an operator and a rank on the window by hand, so that the caption and the reset
  // of the rank have something to show.
  pos->OperatorHolder_ = "AA";
  pos->OperRank = 5;
  auto dlg = ui::CreateForm<app::TOperPasswf>();
  // The action must be registered before ShowModal, which does not return until the dialog ends.
  // The return character after 12 is what closes it with OK.
  h.driver.OnModal("TOperPasswf", [](ui::Form& d) { d.Type("12\r"); });
  // OK does not mean that the password matched: the folder's operator AA has X stored, and 12 was
  // typed. The text stays in the edit for the caller, and the rank has dropped from 5 to 0.
  EXPECT_EQ(dlg->ShowModal(), ui::mrOk);
  EXPECT_EQ(dlg->Caption(), "Entre Contrasena de operador : AA");
  EXPECT_EQ(pos->OperRank, 0);
  EXPECT_TRUE(dlg->Memo1.Visible()) << "one day row: a new installation";
  EXPECT_EQ(dlg->MaskEdit1.Text(), "12");
}

}  // namespace
