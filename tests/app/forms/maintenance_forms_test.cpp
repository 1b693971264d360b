// The maintenance forms driven through their controls, headless, on a real
// data folder: the backup form writing to a folder that stands for a
// removable drive and restoring from it, the repair form's gates and its
// one-table repair, the purge reached only with the manager's own password,
// and the SQL console's gate, statement log and exports read back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

#include "app/error_texts.h"
#include "app/form_registry.h"
#include "app/main_shell.h"
#include "app/main_window.h"
#include "app/maintenance.h"
#include "app/maintenance_forms.h"
#include "app/operators.h"
#include "app/sql_console.h"
#include "engine/storage/kdb_data_file.h"
#include "app/form_helpers.h"
#include "platform/qt/qt_bridge.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/testing.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/fake_system.h"
#include "tests/app/support/shop_data.h"
#include "tests/app/support/table_values.h"

namespace fs = std::filesystem;
using apptest::Rows;

namespace {

// A folder of the test's own (standing for a removable drive, or the export folder).
class MaintenanceFolder {
 public:
  // mkdtemp fills in the X's inside the buffer it is given, so the pattern sits in a writable
  // string and holds the real folder name once the call returns. A failure throws, because a fatal
  // test assertion cannot be used in a constructor.
  MaintenanceFolder() {
    std::string pattern = (fs::temp_directory_path() / "kalvo-drive-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
  }
  // Removes the folder with whatever the forms wrote in it. The error goes into ec and is dropped,
  // so a file that cannot be deleted does not throw out of the destructor and end the whole test
  // program.
  ~MaintenanceFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Reads a file whole, in binary, so damaged tables can be compared byte for byte. A file that is
// absent or cannot be opened gives an empty string, not an error, so a check on the contents is
// what notices it.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The shop the tests work in: a data folder with its tables, a fixed clock and a main form. A test
// signs somebody in, builds a form on *pos, queues the dialog answers in h.dialogs and then works
// the controls. The results are read from labels, from dialog texts and from the tables
// themselves.
class Maintenance : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each table starts without rows except "system", which gets one. The name is turned into a
    // std::string before the comparison, since comparing two char pointers would compare
    // addresses.
    for (const char* name : {"inv", "invl", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile",
                             "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans", "EmailCli", "Department",
                             "Loyalty", "countpc", "Attend", "PressPcs", "Log"})
      data.With(name, std::string(name) == "system" ? Rows{{{"Name", "Tintoreria"}, {"Inv_Text9", "."}}} : Rows{});
    // The two clients differ in what the tests need. 100 carries markup characters for the HTML
    // export, and its last transaction of 2024-06-30 falls after the purge test's cut-off of
    // 2024-04-26, while 101's of 2020-01-01 falls before it.
    data.With("pat", {{{"Num", "100"}, {"LastNames", "<b>Ruiz & Hijos</b>"}, {"LastTrans", "2024-06-30"}},
                      {{"Num", "101"}, {"LastNames", "Soto"}, {"LastTrans", "2020-01-01"}}});
    // Passwords are stored hashed, as the sign-in check expects them. Number is the operator's
    // rank: 5 opens the manager's work, 4 is refused most of it.
    data.With("Oper", {{{"Code", "AA"}, {"Password", app::HashOperPassword("jefe")}, {"Number", "5"}},
                       {{"Code", "BB"}, {"Password", app::HashOperPassword("caja")}, {"Number", "4"}}});
    // The weekday names the backup folder, so with this date the copies land in "Wednesday". The
    // purge form's proposed date and the canned export's range follow this clock too.
    h.clock.Set(ui::MakeDateTime(2026, 12, 16, 9, 0));  // a Wednesday
    app::RegisterMaintenanceForms();
    app::RegisterSqlConsoleForms();
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->Show();
    // Stands in for opening a file with the system's own program: the command is written down and
    // reported as successful. Just the first argument is kept, which is enough to check what would
    // have been opened.
    pos->Shell->Launch = [this](const std::string& program, const std::vector<std::string>& args) {
      launched.push_back(program + " " + (args.empty() ? "" : args[0]));
      return true;
    };
  }
  // The forms go first, while the classes they were made from are still registered and the data
  // folder still exists.
  void TearDown() override {
    ui::App().FreeForms();
    // Other suites of this binary expect these forms absent from the registry.
    for (const char* cls : {"TBackupRestF", "TRepairF", "TOptimiF", "TPurgeF", "TRepSqlF", "TSQLF1"})
      app::Forms().Unregister(cls);
    // Whatever the headless harness noted as a problem fails the test, even if the test's own
    // checks all passed.
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  // Puts the operator straight into the main form, without a password. The rank is given apart
  // from the Oper table, so a test may sign BB in at rank 3 although the table says 4. Forms
  // already open see the change at their next click.
  void SignIn(const std::string& code, int rank) {
    pos->OperatorHolder_ = code;
    pos->OperRank = rank;
  }
  // The same routine the tests use on backup folders, here pointed at the live data folder.
  int Count(const std::string& table) { return app::CountRecordsIn(data.Database(), data.Folder(), table); }
  std::vector<std::string> Column(const std::string& table, const std::string& field) {
    return apptest::ColumnValues(data, table, field);
  }

  // Declared first, so the headless environment is made before the data and destroyed after it.
  ui::ScopedHeadless h;
  apptest::ShopData data;
  // Borrowed: the application owns the main form, and TearDown frees it through FreeForms.
  app::TPosF* pos = nullptr;
  std::vector<std::string> launched;
};

// ---- backup and restore ----

TEST_F(Maintenance, BackupToADriveAndRestoreFromItThroughTheForm) {
  MaintenanceFolder drive;
  SignIn("AA", 5);
  auto f = ui::CreateForm<app::TBackupRestF>(*pos);
  // The list of drives is given by hand, so the form does not look at the machine's own. The
  // combo's index 1 picks this single drive, as an entry of its own stands before it.
  f->Drives = {drive.Path()};
  f->Show();
  EXPECT_TRUE(f->BtnRestore.Visible());
  f->RadioGroup1.UserSelect(1);  // the external drive
  EXPECT_TRUE(f->JvDriveCombo1.Visible());
  EXPECT_FALSE(f->BtnBackup.Visible()) << "no backup until a drive is chosen";
  f->JvDriveCombo1.UserSelect(1);
  // ASSERT rather than EXPECT: the click and everything after it make no sense without the button.
  ASSERT_TRUE(f->BtnBackup.Visible());
  f->BtnBackup.UserClick();
  EXPECT_EQ(f->Label1.Caption(), "Terminado");
  // The part after << is evaluated just when the check fails, so Texts()[0] is not read from an
  // empty list.
  EXPECT_TRUE(h.dialogs.Texts().empty()) << h.dialogs.Texts()[0];
  const std::string wednesday = drive.Path() + "/Wednesday";
  EXPECT_EQ(app::CountRecordsIn(data.Database(), wednesday, "pat"), 2);
  EXPECT_EQ(app::CountRecordsIn(data.Database(), wednesday, "Oper"), 2);

  // The live client table loses a row; the restore brings it back.
  {
    // One of the two clients is deleted, so the count falls to 1 and the 100 and 101 expected at
    // the end can only come from the drive's copy. The table is closed before the restore replaces
    // it.
    kdb::TKDBTable& pat = data.Open("pat");
    pat.Last();
    pat.Delete();
    pat.Close();
  }
  ASSERT_EQ(Count("pat"), 1);
  f->BtnRestore.UserClick();
  EXPECT_TRUE(f->BtnEmpty.Visible()) << "rank 5 sees the empty-table restore";
  // Indexes count from zero, so 2 is the third day. RestoreFolder turns the choice into the
  // English folder name below the chosen drive, whatever language the caption is in.
  f->RGDay.UserSelect(2);  // "Miercoles"
  EXPECT_EQ(f->RestoreFolder(), wednesday);
  // The boxes are found by caption, so the order of the list does not matter. ReportFile has no
  // rows here, which takes an empty table through the restore beside a filled one.
  for (ui::CheckBox* c : f->RestoreList())
    if (c->Caption() == "pat" || c->Caption() == "ReportFile") c->UserClick();
  ASSERT_TRUE(f->BtnRestoreMarked.Visible());
  // Answers are queued before the click, because the question opens and must be answered inside
  // UserClick.
  h.dialogs.Answer(ui::mrYes);
  f->BtnRestoreMarked.UserClick();
  EXPECT_EQ(f->Label1.Caption(), "Terminado");
  EXPECT_EQ(Column("pat", "Num"), (std::vector<std::string>{"100", "101"}));
}

// The routines' own failures are said in the screen's language: an
// empty-table folder that cannot be made (a file holds its name).
TEST_F(Maintenance, ARoutinesOwnFailureIsToldInTheScreensLanguage) {
  SignIn("AA", 5);
  // The temporary stream closes at the end of this statement, so the file is on disk, holding the
  // folder's name, before the form tries to make the folder.
  std::ofstream(data.Folder() + "/EmptyD") << "not a folder";
  auto f = ui::CreateForm<app::TBackupRestF>(*pos);
  f->Show();
  f->BtnRestore.UserClick();
  // Holds for more than one message: both of the clicks below are served by this one call.
  h.dialogs.AcknowledgeMessages();
  f->BtnEmpty.UserClick();
  // The localizer belongs to the application, not to the form. The language is switched between
  // two clicks of an open form, which shows that the text is chosen when the message is given, and
  // is then set back for the tests that follow.
  ui::App().localizer().SwitchToExt("ENU");
  f->BtnEmpty.UserClick();
  ui::App().localizer().SwitchToExt("ntv");
  EXPECT_EQ(h.dialogs.Texts(), (std::vector<std::string>{"No se pudo crear " + data.Folder() + "/EmptyD",
                                                         "Cannot create " + data.Folder() + "/EmptyD"}));
  // A folder that could not be made is not taken as the source, so there is nothing to restore
  // from by mistake.
  EXPECT_EQ(f->RestoreFolder(), "");
}

// On a folder where nothing stands in the way the form does not say that
// tables are in use or damaged, and it names the settings file where it
// is, or says there is none yet.
TEST_F(Maintenance, TheBackupFormSaysOnlyWhatHoldsOfTheFolderAndTheSettingsFile) {
  MaintenanceFolder folder;
  SignIn("AA", 5);
  app::TVariablesStore settings;
  pos->VariablesF = &settings;
  // pos outlives this test body while settings does not, so the pointer must be taken back before
  // settings is destroyed. As a destructor this also runs when an ASSERT leaves early, and being
  // declared after settings it runs before settings goes.
  struct Unset {
    app::TPosF* pos;
    ~Unset() { pos->VariablesF = nullptr; }
  } unset{pos};
  const std::string ini = folder.Path() + "/Kalvo.ini";
  // Only the path is set; no file stands there yet, which is the first of the two cases.
  settings.KalvoIni = ini;
  {
    // This form ends with its block, so the second one below is built anew with the settings file
    // in place.
    auto f = ui::CreateForm<app::TBackupRestF>(*pos);
    f->Show();
    EXPECT_FALSE(f->LabPre.Showing()) << "nothing is in use or damaged";
    EXPECT_EQ(f->Label10.Caption(), "Sin archivo de configuracion (Kalvo.ini): valores por defecto");
  }
  std::ofstream(ini) << "[MyDirs]\n";
  auto f = ui::CreateForm<app::TBackupRestF>(*pos);
  f->Show();
  EXPECT_EQ(f->Label10.Caption(), ini);
  EXPECT_FALSE(f->LabPre.Showing());
}

// The labels say what holds after each action, the second time too: the
// settings file once choosing the backup folder made it, and a failed
// restore's "No terminado" without the count of the restore before it.
TEST_F(Maintenance, TheBackupFormsLabelsSayWhatItJustDid) {
  MaintenanceFolder first, second;
  // Gives the form a settings path inside the test's own surroundings, so choosing a backup folder
  // writes there and not to the machine's settings.
  apptest::FakeSystem sys;
  SignIn("AA", 5);
  app::TVariablesStore settings;
  settings.KalvoIni = sys.CommonIni();  // not made yet
  pos->VariablesF = &settings;
  pos->System = &sys;
  // Both pointers lead to locals of this test, and TearDown still uses the main form afterwards.
  // They are cleared here, before sys and settings are destroyed.
  struct Unset {
    app::TPosF* pos;
    ~Unset() {
      pos->VariablesF = nullptr;
      pos->System = nullptr;
    }
  } unset{pos};
  auto f = ui::CreateForm<app::TBackupRestF>(*pos);
  f->Show();
  EXPECT_EQ(f->Label10.Caption(), "Sin archivo de configuracion (Kalvo.ini): valores por defecto");
  // The list holds pointers because copying a MaintenanceFolder would delete the real folder when
  // the copy is destroyed. The second pass checks the label when the settings file is already
  // there.
  for (const MaintenanceFolder* chosen : {&first, &second}) {
    h.dialogs.AnswerFile(chosen->Path());
    f->BtnBackupDir.UserClick();
    ASSERT_EQ(f->LocalRoot(), chosen->Path());
    EXPECT_EQ(f->Label10.Caption(), sys.CommonIni()) << "the file the choice was written to";
  }
  // The later choice must be the one saved, so the second folder's path is looked for in the file.
  EXPECT_NE(Slurp(sys.CommonIni()).find(second.Path()), std::string::npos);

  f->BtnBackup.UserClick();
  ASSERT_EQ(f->Label1.Caption(), "Terminado");
  f->BtnRestore.UserClick();
  f->RGDay.UserSelect(2);  // "Miercoles", today's
  for (ui::CheckBox* c : f->RestoreList())
    if (c->Caption() == "pat") c->UserClick();
  h.dialogs.Answer(ui::mrYes);
  f->BtnRestoreMarked.UserClick();
  ASSERT_EQ(f->Label1.Caption(), "Terminado");
  // One table was ticked, so the count is 1. The failed restores below must clear this value.
  EXPECT_EQ(f->Label2.Caption(), "1");
  // The backup's copy damaged: each restore of it fails, and says only that.
  {
    // Opening for both reading and writing keeps the rest of the file; writing alone would cut it
    // to nothing. The 512 bytes go over the start, where the table's header lies, and the block's
    // end closes the stream so they are on disk before the restore reads them.
    std::fstream copy(second.Path() + "/Wednesday/pat.dat", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(copy.is_open());
    copy.seekp(0);
    copy << std::string(512, char(0xA5));
  }
  // Each pass needs two answers: yes to the restore question, then OK to the engine's message. The
  // second pass starts from the labels of a failed restore, the first from those of a good one.
  for (int time = 1; time <= 2; ++time) {
    h.dialogs.Answer(ui::mrYes);
    h.dialogs.Answer(ui::mrOk);  // the engine's message
    f->BtnRestoreMarked.UserClick();
    EXPECT_EQ(f->Label1.Caption(), "No terminado") << time;
    EXPECT_EQ(f->Label2.Caption(), "") << "no count of an earlier restore, time " << time;
  }
  EXPECT_EQ(Column("pat", "Num"), (std::vector<std::string>{"100", "101"})) << "the live table stays";
}

// The two limits are separate: the restore button needs rank 4, and the empty tables behind it
// need rank 5. Rank 3 has neither, rank 4 the first alone, rank 5 both.
TEST_F(Maintenance, RestoreIsHiddenBelowRankFourAndTheEmptyTablesBelowFive) {
  struct Case {
    int rank;
    bool restore, empty;
  } cases[] = {{3, false, false}, {4, true, false}, {5, true, true}};
  h.dialogs.AcknowledgeMessages();
  for (const Case& c : cases) {
    SignIn("BB", c.rank);
    auto f = ui::CreateForm<app::TBackupRestF>(*pos);
    f->Show();
    EXPECT_EQ(f->BtnRestore.Visible(), c.restore) << c.rank;
    if (c.restore) {
      f->BtnRestore.UserClick();
      EXPECT_EQ(f->BtnEmpty.Visible(), c.empty) << c.rank;
    } else {
      // The button is hidden, so its handler is called directly with no sender. This shows that
      // the handler checks the rank itself and does not rely on the button being out of sight.
      f->RestablecerClick(nullptr);  // even reached, it refuses
      // Texts gathers what was said over all the passes, so the newest entry is the one to look
      // at.
      EXPECT_EQ(h.dialogs.Texts().back(), app::kNoAuthorizationText);
      EXPECT_FALSE(f->RGDay.Visible());
    }
    f->Close();
  }
}

// Local backups go to the user's data folder unless the shop chose a folder;
// a folder inside the program's own (which a new build replaces) or the
// data folder is refused.
TEST_F(Maintenance, LocalBackupsGoWhereTheShopChoseNeverIntoTheProgramFolder) {
  MaintenanceFolder user, chosen, config;
  SignIn("AA", 5);
  auto f = ui::CreateForm<app::TBackupRestF>(*pos);
  // The settings path and the user's folder are set before Show, so the default root and the saved
  // choice both stay in the test's folders.
  f->IniPath = config.Path() + "/Kalvo.ini";
  f->UserDataFolder = user.Path();
  f->Show();
  const std::string defaultRoot = user.Path() + "/Kalvo/Backups";
  EXPECT_EQ(f->LocalRoot(), defaultRoot);
  f->BtnBackup.UserClick();
  EXPECT_EQ(f->Label1.Caption(), "Terminado");
  EXPECT_EQ(app::CountRecordsIn(data.Database(), defaultRoot + "/Wednesday", "pat"), 2);
  EXPECT_FALSE(fs::exists(app::ProgramFolder(*pos) + "/Wednesday"));
  // Inside the program's folder or the data folder: refused, nothing kept.
  for (const std::string& bad : {app::ProgramFolder(*pos) + "/copias", data.Folder() + "/copias"}) {
    // Two answers are queued: the folder picked, then OK to the refusal. LocalRoot must keep the
    // earlier value; otherwise the next backup would go into a folder just refused.
    h.dialogs.AnswerFile(bad);
    h.dialogs.Answer(ui::mrOk);
    f->BtnBackupDir.UserClick();
    EXPECT_EQ(f->LocalRoot(), defaultRoot) << bad;
  }
  // An allowed choice after two refused ones, so it is also seen that a refusal does not block the
  // next try.
  h.dialogs.AnswerFile(chosen.Path());
  f->BtnBackupDir.UserClick();
  EXPECT_EQ(f->LocalRoot(), chosen.Path());
  f->BtnBackup.UserClick();
  EXPECT_EQ(app::CountRecordsIn(data.Database(), chosen.Path() + "/Wednesday", "Oper"), 2);
  // The restore reads the same folder (the weekday from the group's menu).
  f->BtnRestore.UserClick();
  // One item per weekday. Clicking item 2 sets the radio group to the same index, so the menu and
  // the group lead to the same folder.
  ASSERT_EQ(f->PopupMenu1.Items().size(), 7u);
  f->PopupMenu1.Items()[2]->Click();
  EXPECT_EQ(f->RGDay.ItemIndex(), 2);
  EXPECT_EQ(f->RestoreFolder(), chosen.Path() + "/Wednesday");
  // A rank-4 operator does not choose the folder.
  SignIn("BB", 4);
  // No folder is queued, only an OK: the rank is checked before the folder dialog would open.
  h.dialogs.Answer(ui::mrOk);
  f->BtnBackupDir.UserClick();
  EXPECT_EQ(h.dialogs.Texts().back(), app::kNoAuthorizationText);
}

// The empty-table restore works like the others but from a folder it makes itself: BtnEmpty puts
// rowless tables in EmptyD, and restoring a ticked one lays it over the live table. So pat ends
// with 0 rows, while Oper, not ticked, keeps its 2.
TEST_F(Maintenance, TheEmptyTableRestoreListsTheTablesItMakesAndEmptiesTheTicked) {
  SignIn("AA", 5);
  auto f = ui::CreateForm<app::TBackupRestF>(*pos);
  f->Show();
  f->BtnRestore.UserClick();
  ASSERT_TRUE(f->BtnEmpty.Visible());
  f->BtnEmpty.UserClick();
  EXPECT_EQ(f->RestoreFolder(), data.Folder() + "/EmptyD");
  // Without this flag a missing "pat" box would simply tick nothing, and the failure would show up
  // later as a wrong row count.
  bool listed = false;
  for (ui::CheckBox* c : f->RestoreList())
    if (c->Caption() == "pat") {
      listed = true;
      c->UserClick();
    }
  ASSERT_TRUE(listed);
  h.dialogs.Answer(ui::mrYes);
  f->BtnRestoreMarked.UserClick();
  EXPECT_EQ(f->Label1.Caption(), "Terminado");
  EXPECT_EQ(Count("pat"), 0);
  EXPECT_EQ(Count("Oper"), 2);
}

// The fresh-data reset: rank 5, the operator's own password and a yes, and
// then every ticket, line and payment goes while clients and prices stay.
TEST_F(Maintenance, TheFreshDataResetAsksRankPasswordAndConfirmation) {
  {
    // One ticket and one payment, so that a reset which ran too early would show as a count of 0.
    kdb::TKDBTable& inv = data.Open("inv");
    apptest::ShopData::Append(inv, {{"Num", "5001"}, {"Pat", "100"}});
    inv.Close();
    kdb::TKDBTable& trans = data.Open("trans");
    apptest::ShopData::Append(trans, {{"InvNum", "5001"}});
    trans.Close();
  }
  SignIn("BB", 4);
  auto f = ui::CreateForm<app::TRepSqlF>(*pos);
  f->Show();
  EXPECT_FALSE(f->BtnFresh.Visible());
  f->BtnShowFresh.UserClick();
  ASSERT_TRUE(f->BtnFresh.Visible());
  // A single OK is enough, as the rank is refused before any password is asked for.
  h.dialogs.Answer(ui::mrOk);
  f->BtnFresh.UserClick();  // rank 4
  // The form stays open while the operator changes, so the rank must be read at the click and not
  // when the form was made.
  SignIn("AA", 5);
  // The other operator's password: it exists in the table but is not that of the one signed in.
  h.dialogs.AnswerText("caja").Answer(ui::mrOk);
  f->BtnFresh.UserClick();  // not the operator's password
  h.dialogs.AnswerText("jefe").Answer(ui::mrNo);
  f->BtnFresh.UserClick();  // not confirmed
  EXPECT_EQ(Count("inv"), 1);
  EXPECT_EQ(Count("trans"), 1);
  // The dialogs so far, in order: 0 the refusal for rank, 1 the password question, 2 the refusal
  // of the wrong password, 3 the password question again, 4 the confirmation answered no. So 0 and
  // 2 are the refusals.
  EXPECT_EQ(h.dialogs.Texts().at(0), app::kNoAuthorizationText);
  EXPECT_EQ(h.dialogs.Texts().at(2), app::kNoAuthorizationText);
  h.dialogs.AnswerText("jefe").Answer(ui::mrYes);
  f->BtnFresh.UserClick();
  EXPECT_EQ(f->Label1.Caption(), "Procedimento terminado.");
  // Tickets and payments are gone, while clients and operators keep the 2 rows each they began
  // with.
  EXPECT_EQ(Count("inv"), 0);
  EXPECT_EQ(Count("trans"), 0);
  EXPECT_EQ(Count("pat"), 2);
  EXPECT_EQ(Count("Oper"), 2);
}

// ---- repair and purge ----

TEST_F(Maintenance, RepairIsRefusedWithoutAManagerAndMendsADamagedTable) {
  SignIn("BB", 4);
  auto f = ui::CreateForm<app::TRepairF>(*pos);
  f->Show();
  EXPECT_FALSE(f->BorraData.Visible());
  // The client table's record count is damaged.
  {
    // Only the count in the header is changed, to 99 where the table has 2 rows. The rows stay
    // whole, so a repair can find both again. Decode and Encode work on the start of the same
    // buffer, and the file is then written back at its old length.
    const std::string file = data.Folder() + "/pat.dat";
    std::string bytes = Slurp(file);
    kdb::TKDBDataHeader header;
    header.Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    header.RecordCount = 99;
    header.Encode(reinterpret_cast<std::uint8_t*>(bytes.data()));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Makes sure that the damage is seen as damage, since repairing a sound table would prove
  // nothing.
  ASSERT_FALSE(data.Table("pat").VerifyTable());
  ui::UserReplaceText(f->Edit1, "pat");
  h.dialogs.AcknowledgeMessages();
  f->BtnRepairOne.UserClick();
  EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{app::kNoAuthorizationText});
  // The empty label shows that the refusal came before the repair began.
  EXPECT_EQ(f->Label1.Caption(), "");

  SignIn("AA", 5);
  f->BtnRepairOne.UserClick();
  EXPECT_EQ(f->Label1.Caption(), "Table was corrupted");
  EXPECT_TRUE(data.Table("pat").VerifyTable());
  EXPECT_EQ(Count("pat"), 2);
  // The same table again: "valid" this time shows that the first repair was kept on disk, not just
  // reported.
  f->BtnRepairOne.UserClick();
  EXPECT_EQ(f->Label1.Caption(), "Table was valid");
  f->RadioGroup1.UserSelect(0);
  h.dialogs.Answer(ui::mrYes);
  f->BtnRepairAll.UserClick();
  EXPECT_EQ(f->Label1.Caption(), "Procedimento terminado.");
  // The counter ends at the number of tables in the list, so the run reached its end and did not
  // stop at a table it had trouble with.
  EXPECT_EQ(f->Label3.Caption(), std::to_string(app::TRepairF::TableList().size()));
}

// Joins the raw bytes of three tables into one string for a before-and-after comparison: the
// damaged one, an empty one and a filled one. The separator marks where one file ends, so bytes
// cannot shift from one table to the next unnoticed.
std::string RepairFormBytesOf(const std::string& folder) {
  std::string all;
  for (const char* t : {"pat", "inv", "Oper"}) all += Slurp(folder + "/" + t + ".dat") + "|";
  return all;
}

// "REPARA TODOS" asks first, in every mode, each time; "No" leaves every
// table as it is (a damaged one still damaged, nothing optimised); "Si"
// runs it, and the close button keeps its size and place.
TEST_F(Maintenance, RepairAllAsksFirstAndNoTouchesNothing) {
  SignIn("AA", 5);
  auto f = ui::CreateForm<app::TRepairF>(*pos);
  f->Show();
  // Taken before anything runs and compared as one vector at the end, so a change in place or size
  // is caught alike.
  const auto closeBounds = std::vector<int>{f->BitBtn1.Left(), f->BitBtn1.Top(), f->BitBtn1.Width(),
                                            f->BitBtn1.Height()};
  {
    // A damaged table is what a repair would be sure to change, so unchanged bytes afterwards show
    // that no repair ran.
    const std::string file = data.Folder() + "/pat.dat";
    std::string bytes = Slurp(file);
    kdb::TKDBDataHeader header;
    header.Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    header.RecordCount = 99;
    header.Encode(reinterpret_cast<std::uint8_t*>(bytes.data()));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  const std::string before = RepairFormBytesOf(data.Folder());
  const std::size_t tables = app::TRepairF::TableList().size();
  // The three modes and then the first again, so that an answer given once is not remembered for
  // the next click.
  for (int mode : {0, 1, 2, 0}) {
    f->RadioGroup1.UserSelect(mode);
    h.dialogs.Answer(ui::mrNo);
    f->BtnRepairAll.UserClick();
  }
  EXPECT_EQ(h.dialogs.Texts(),
            (std::vector<std::string>{app::RepairAllQuestion(0, tables), app::RepairAllQuestion(1, tables),
                                      app::RepairAllQuestion(2, tables), app::RepairAllQuestion(0, tables)}));
  // The wording is written out here once. Compared only with RepairAllQuestion, a mistake in that
  // function would agree with itself.
  EXPECT_EQ(h.dialogs.Texts()[0], "Se van a revisar " + std::to_string(tables) +
                                      " tablas y reparar las que esten danadas. Continuar?");
  EXPECT_EQ(RepairFormBytesOf(data.Folder()), before) << "no table touched";
  EXPECT_FALSE(data.Table("pat").VerifyTable());
  EXPECT_EQ(f->Label1.Caption(), "");
  EXPECT_EQ(f->Label3.Caption(), "");

  f->RadioGroup1.UserSelect(0);
  h.dialogs.Answer(ui::mrYes);
  f->BtnRepairAll.UserClick();
  EXPECT_EQ(f->Label1.Caption(), "Procedimento terminado.");
  EXPECT_TRUE(data.Table("pat").VerifyTable());
  EXPECT_EQ(Count("pat"), 2);
  EXPECT_TRUE(f->BitBtn1.Visible());
  EXPECT_EQ((std::vector<int>{f->BitBtn1.Left(), f->BitBtn1.Top(), f->BitBtn1.Width(), f->BitBtn1.Height()}),
            closeBounds) << "the close button keeps its size";
}

// Cuts the operators' table short in `folder`: no repair can finish it.
void CutOperShort(const std::string& folder) {
  // The file is read before the stream opens it, as opening with trunc empties it. The first 40
  // bytes are then put back and the rest is lost.
  const std::string bytes = Slurp(folder + "/Oper.dat");
  std::ofstream(folder + "/Oper.dat", std::ios::binary | std::ios::trunc) << bytes.substr(0, 40);
}

// An operators' table that cannot be repaired leaves nobody able to sign
// in: the repair, reached at start with nobody signed in, offers at once to
// bring it back from the newest sound backup copy ("No" touches nothing),
// and the operators of that copy sign in again.
TEST_F(Maintenance, AnOperatorsTableBeyondRepairComesBackFromTheNewestSoundBackup) {
  // The hashing cost is a setting of the whole program, not of the fixture, so it is put back to
  // Full at the end of the test.
  app::SetPasswordHashCost(app::PasswordHashCost::QuickForTests);
  MaintenanceFolder user;
  const std::string root = user.Path() + "/Kalvo/Backups";
  app::MakeWeekdayFolders(root);
  // Copies the live operators' table into a day's folder and then sets the copy's file time. The
  // copies are made moments apart, so without the set times nothing would tell an old one from a
  // new one.
  auto copyOper = [&](const std::string& day, std::filesystem::file_time_type when) {
    data.Table("Oper").CopyTable(root + "/" + day, "Oper", true);
    fs::last_write_time(root + "/" + day + "/Oper.dat", when);
  };
  const auto now = fs::file_time_type::clock::now();
  copyOper("Monday", now - std::chrono::hours(72));
  {
    // CC is added between Monday's copy and Tuesday's. Monday therefore holds two operators and
    // Tuesday three, and the codes read at the end tell which copy was used.
    kdb::TKDBTable& oper = data.Open("Oper");
    apptest::ShopData::Append(oper, {{"Code", "CC"}, {"Password", app::HashOperPassword("nueva")}, {"Number", "5"}});
    oper.Close();
  }
  copyOper("Tuesday", now - std::chrono::hours(48));
  copyOper("Thursday", now - std::chrono::hours(1));
  // Cutting rewrites the file, which moves its time from an hour ago to now. It stays the newest
  // of the three, so the search meets it before Tuesday's.
  CutOperShort(root + "/Thursday");  // the newest copy is damaged: passed over
  // Damages the live table too and keeps its bytes, so that "No" can be checked against the exact
  // state it started from.
  const std::string damaged = [&] {
    CutOperShort(data.Folder());
    return Slurp(data.Folder() + "/Oper.dat");
  }();

  SignIn("", 0);
  // A rank 4 operator is refused the repair in the test above; here nobody is signed in and the
  // rank is 0, yet the repair is let through with CanRestore set.
  pos->CanRestore = "a";  // the start found a table damaged
  auto f = ui::CreateForm<app::TRepairF>(*pos);
  // With no settings file and no drives, the user's folder is the one place left to look for
  // copies, whatever the machine has attached.
  f->IniPath.clear();
  f->UserDataFolder = user.Path();
  f->Drives.clear();
  f->Show();
  ui::UserReplaceText(f->Edit1, "Oper");
  // Plain messages are acknowledged as they come, while the question takes the queued answer, so
  // the failure message does not use up the "No".
  h.dialogs.AcknowledgeMessages();
  h.dialogs.Answer(ui::mrNo);
  f->BtnRepairOne.UserClick();
  ASSERT_FALSE(h.dialogs.Texts().empty());
  // The question comes last and the failure message first. It names Tuesday's folder, so the
  // operator can see which copy would be used before answering.
  EXPECT_EQ(h.dialogs.Texts().back(), app::OperatorsRestoreQuestion(root + "/Tuesday"))
      << ::testing::PrintToString(h.dialogs.Texts());
  EXPECT_NE(h.dialogs.Texts().front().find("La tabla Oper no se pudo reparar"), std::string::npos)
      << h.dialogs.Texts().front();
  EXPECT_EQ(h.dialogs.Texts().front().find("Unexpected error"), std::string::npos) << h.dialogs.Texts().front();
  EXPECT_EQ(Slurp(data.Folder() + "/Oper.dat"), damaged) << "no: nothing touched";

  h.dialogs.Answer(ui::mrYes);
  f->BtnRepairOne.UserClick();
  EXPECT_EQ(h.dialogs.Texts().back(), app::OperatorsRestoreQuestion(root + "/Tuesday"));
  EXPECT_TRUE(data.Table("Oper").VerifyTable());
  // Three codes, so the table came from Tuesday: Monday's copy has no CC.
  EXPECT_EQ(Column("Oper", "Code"), (std::vector<std::string>{"AA", "BB", "CC"}));
  kdb::TKDBTable& oper = data.Open("Oper");
  // CheckOperator gives the operator's rank when the password is right and nothing when it is not.
  // AA with BB's password gives nothing, so passwords are matched to their own operator.
  EXPECT_EQ(app::CheckOperator(oper, "CC", "nueva"), std::optional<int>(5)) << "its operators sign in again";
  EXPECT_EQ(app::CheckOperator(oper, "AA", "caja"), std::nullopt);
  oper.Close();
  app::SetPasswordHashCost(app::PasswordHashCost::Full);
}

// With no sound copy in any backup, the way back is the first-run set-up's:
// a new, empty operators' table and its first manager; the damaged files
// are kept aside, as they were.
TEST_F(Maintenance, AnOperatorsTableBeyondRepairWithoutABackupGetsAFirstManager) {
  app::SetPasswordHashCost(app::PasswordHashCost::QuickForTests);
  MaintenanceFolder user;
  // No copy is made in this test, so the search for a backup finds the user's folder empty.
  CutOperShort(data.Folder());
  const std::string damaged = Slurp(data.Folder() + "/Oper.dat");
  SignIn("", 0);
  pos->CanRestore = "a";
  auto f = ui::CreateForm<app::TRepairF>(*pos);
  f->IniPath.clear();
  f->UserDataFolder = user.Path();
  f->Drives.clear();
  f->Show();
  ui::UserReplaceText(f->Edit1, "Oper");
  h.dialogs.AcknowledgeMessages();
  // Answers in the order they are asked for: yes to the new table, the manager's code, the
  // password and the password once more.
  h.dialogs.Answer(ui::mrYes).AnswerText("JF").AnswerText("clave").AnswerText("clave");
  f->BtnRepairOne.UserClick();
  // Looked for anywhere in the list, since the failure message comes before the question and
  // others may follow it.
  EXPECT_NE(std::find(h.dialogs.Texts().begin(), h.dialogs.Texts().end(), app::OperatorsAnewQuestion()),
            h.dialogs.Texts().end()) << ::testing::PrintToString(h.dialogs.Texts());
  EXPECT_EQ(Column("Oper", "Code"), std::vector<std::string>{"JF"});
  // None of the answers gave a rank: the first manager gets 5 by itself, without which nobody
  // could reach the forms that need it.
  EXPECT_EQ(Column("Oper", "Number"), std::vector<std::string>{"5"});
  std::string kept;
  // The folder's name is matched by its beginning alone, as rfind with position 0 tests for a
  // prefix. If there is no such folder, kept stays empty and the comparison fails.
  for (const auto& e : fs::directory_iterator(data.Folder()))
    if (e.is_directory() && e.path().filename().string().rfind("Oper-damaged", 0) == 0)
      kept = Slurp((e.path() / "Oper.dat").string());
  EXPECT_EQ(kept, damaged) << "the damaged files kept aside";
  app::SetPasswordHashCost(app::PasswordHashCost::Full);
}

// The purge form is reached through the repair form's button, which asks for the password of the
// operator signed in. The three wrong tries include another operator's password and an empty one.
TEST_F(Maintenance, ThePurgeOpensOnlyWithTheManagersOwnPassword) {
  SignIn("AA", 5);
  auto f = ui::CreateForm<app::TRepairF>(*pos);
  f->Show();
  ASSERT_TRUE(f->BorraData.Visible());
  for (const char* wrong : {"clamp7", "caja", ""}) {
    h.dialogs.AnswerText(wrong);
    f->BorraData.UserClick();
  }
  EXPECT_TRUE(h.driver.ModalLog().empty()) << "a wrong password opens nothing";
  EXPECT_EQ(h.dialogs.Texts().size(), 3u) << "and says nothing but the question";

  h.dialogs.AnswerText("jefe");
  // The handler is set before the click because the purge form opens modally inside it. The work
  // on that form is done in the handler, and setting ModalResult at its end lets the click return.
  h.driver.OnModal("TPurgeF", [this](ui::Form& form) {
    auto& p = dynamic_cast<app::TPurgeF&>(form);
    EXPECT_TRUE(p.DateTimePicker1.Focused());
    EXPECT_TRUE(p.DateTimePicker1.DroppedDown()) << "its calendar open at once";
    // The form proposes the day 65 days back: from 16 December 2026 that is 12 October 2026. The
    // picker's day is counted from 1970, 20738 here, and adding 25569 gives 46307, the day number
    // PurgeDateLiteral works with. Both sides are compared as date texts, so the time of day plays
    // no part.
    EXPECT_EQ(app::PurgeDateLiteral(app::TodayNumber() - 65), app::PurgeDateLiteral(
        double(std::chrono::floor<std::chrono::days>(p.DateTimePicker1.DateTime()).time_since_epoch().count()) +
        25569.0));
    // Lies between the two clients' last transactions, so exactly one of them, 101, is old enough
    // to go.
    p.DateTimePicker1.UserSetDateTime(ui::MakeDateTime(2024, 4, 26));
    p.Items[4]->UserClick();  // "Clientes"
    h.dialogs.Answer(ui::mrNo);
    p.BtnPurge.UserClick();
    EXPECT_EQ(Count("pat"), 2) << "nothing before the answer";
    h.dialogs.Answer(ui::mrYes);
    p.BtnPurge.UserClick();
    EXPECT_EQ(p.LabDone.Caption(), "FINISHED");
    p.ModalResult = ui::mrOk;
  });
  f->BorraData.UserClick();
  EXPECT_EQ(h.driver.ModalLog(), std::vector<std::string>{"TPurgeF"});
  EXPECT_EQ(Column("pat", "Num"), std::vector<std::string>{"100"});
}

// Real key and mouse events, as the screen sends them.
void PurgeFormKey(QWidget* w, int key, const QString& text) {
  // sendEvent delivers at once and does not take ownership, so the events can live on the stack.
  // processEvents then lets the widgets finish what they put off before the next key.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
  QCoreApplication::processEvents();
}
void PurgeFormClick(QWidget* w, QPoint at) {
  // The last but one argument tells which buttons are held after the event: the left one on the
  // press, none on the release. The point is given in the widget's own coordinates and again in
  // the screen's.
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  QCoreApplication::processEvents();
}
// Waits in an event loop instead of sleeping, so the widgets' own timers go off during the pause,
// as they would while a user hesitates.
void PurgeFormPause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The cut-off typed in the purge form's date box, key by key on the screen
// (its calendar open, as the form opens it; whole, and in pieces with
// pauses), is the day the purge keeps from: the history before it goes,
// that day and after stay, and a ticket still open keeps its history row
// and lines, however old.
TEST_F(Maintenance, ThePurgeRunsToTheDayTypedInItsDateBox) {
  SignIn("AA", 5);
  // Made before the form, whose real widgets are fetched further down.
  apptest::QtPictures qt("kalvo_purge_png_");
  // The bar is not typed; it marks a pause. The same date is entered in one go, with a pause at
  // each slash in its place, and with pauses that leave a slash to start the next piece.
  for (const char* keys : {"19/12/2026", "19|12|2026", "19|/12|/2026"}) {
    SCOPED_TRACE(keys);
    // Ticket 30 is still open; 34 is dated the day the box used to make of the typing.
    const std::pair<const char*, Rows> tables[] = {
        {"inv", {{{"Num", "30"}, {"Date", "2026-11-02"}, {"Pat", "100"}}}},
        {"hist", {{{"Num", "30"}, {"Date", "2026-11-02"}, {"Pat", "100"}},
                  {{"Num", "31"}, {"Date", "2026-12-18"}, {"Pat", "101"}},
                  {{"Num", "32"}, {"Date", "2026-12-19"}, {"Pat", "101"}},
                  {{"Num", "33"}, {"Date", "2026-12-20"}, {"Pat", "101"}},
                  {{"Num", "34"}, {"Date", "2026-02-02"}, {"Pat", "101"}}}},
        {"histl", {{{"Num", "30"}}, {{"Num", "31"}}, {{"Num", "32"}}, {{"Num", "34"}}}}};
    for (const auto& [name, rows] : tables) {
      kdb::TKDBTable& t = data.Open(name);
      // The three passes share one data folder, so what the pass before left is cleared first.
      // First() is called each time, because the cursor has moved after a delete.
      while (t.RecordCount() > 0) {
        t.First();
        t.Delete();
      }
      for (const auto& row : rows) apptest::ShopData::Append(t, row);
      t.Close();
    }
    auto p = ui::CreateForm<app::TPurgeF>(*pos);
    p->Show();
    // Without an active window no widget has the keyboard focus, and the keys below go to whatever
    // focusWidget returns.
    QApplication::setActiveWindow(ui::qt::WindowOf(*p));
    QCoreApplication::processEvents();
    auto* box = qobject_cast<QDateTimeEdit*>(ui::qt::WidgetOf(p->DateTimePicker1));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->calendarWidget()->window()->isVisible()) << "the form opens its calendar";
    // Much shorter than the 60 ms pause, so at each bar the calendar has already accepted the
    // piece typed so far.
    box->calendarWidget()->setDateEditAcceptDelay(20);  // the calendar's own typing waits this long
    for (const char* k = keys; *k; ++k) {
      if (*k == '|') {
        PurgeFormPause(60);
        continue;
      }
      // The focus is asked for anew at each key, as typing may move it between the calendar and
      // the box. Digit key codes follow one another, so '9' gives Key_0 + 9.
      PurgeFormKey(QApplication::focusWidget(), *k == '/' ? Qt::Key_Slash : Qt::Key_0 + (*k - '0'), QString(QChar(*k)));
    }
    PurgeFormKey(QApplication::focusWidget(), Qt::Key_Return, "\r");
    QWidget* history = ui::qt::WidgetOf(*p->Items[0]);  // "Historico"
    // Near the left edge at half height, inside the check box; the next line makes sure the click
    // took.
    PurgeFormClick(history, QPoint(8, history->height() / 2));
    ASSERT_TRUE(p->Items[0]->Checked());
    h.dialogs.Answer(ui::mrYes);
    QWidget* purge = ui::qt::WidgetOf(p->BtnPurge);
    PurgeFormClick(purge, purge->rect().center());
    const std::vector<std::string> asked = h.dialogs.Texts();
    ASSERT_FALSE(asked.empty());
    // The typed 19/12/2026 must appear in the question as 2026-12-19, so a date read wrongly would
    // be seen before the answer.
    EXPECT_EQ(asked.back(), app::PurgeQuestion("2026-12-19", {app::PurgeItem::History}));
    // 31, of the 18th, and 34, of February, are before the cut-off and go. 32, of the 19th itself,
    // and 33 stay. 30 is older but still stands in inv, so its history row and its line stay too.
    // No line was made for 33, hence two lines against three rows.
    EXPECT_EQ(Column("hist", "Num"), (std::vector<std::string>{"30", "32", "33"}));
    EXPECT_EQ(Column("histl", "Num"), (std::vector<std::string>{"30", "32"}));
    EXPECT_EQ(Column("inv", "Num"), std::vector<std::string>{"30"});
    // Widgets set to be deleted later wait for an event loop that does not run here, so those
    // events are sent by hand. The next pass then starts without the old form's widgets.
    p.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The form can be opened at rank 4; it is the purge button that refuses. The refusal is the only
// text, so the purge question was not reached.
TEST_F(Maintenance, ThePurgeFormRefusesBelowRankFive) {
  SignIn("BB", 4);
  auto p = ui::CreateForm<app::TPurgeF>(*pos);
  p->Show();
  p->Items[4]->UserClick();
  h.dialogs.AcknowledgeMessages();
  p->BtnPurge.UserClick();
  EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{app::kNoAuthorizationText});
  EXPECT_EQ(Count("pat"), 2);
}

// The ticks work as a list of what is still to do. A table with nothing to drop is done and loses
// its tick, one answered "No" keeps it, and a second click then takes up just what is left.
TEST_F(Maintenance, TheRebuildShowsTheRowsItWouldDropAndDropsThemOnlyOnYes) {
  {
    kdb::TKDBTable& pat = data.Open("pat");
    // A client numbered 1 is what the rebuild counts as a row to drop; 100 and 101 are not.
    apptest::ShopData::Append(pat, {{"Num", "1"}, {"LastNames", "Sin numero"}});
    pat.Close();
  }
  SignIn("AA", 5);
  auto f = ui::CreateForm<app::TRepSqlF>(*pos);
  f->Show();
  f->Items[0]->UserClick();  // "Todas"
  // "Todas" ticks the items 1 to 7 and leaves those after them alone.
  for (std::size_t i = 1; i < f->Items.size(); ++i)
    EXPECT_EQ(f->Items[i]->Checked(), i <= 7) << f->Items[i]->Caption();
  h.dialogs.Answer(ui::mrNo);
  f->BtnRepair.UserClick();
  // One question only, for the one table that would lose rows, with their number.
  EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{app::RebuildQuestion("pat", 1)});
  EXPECT_EQ(Count("pat"), 3) << "nothing dropped on no";
  EXPECT_TRUE(f->Items[7]->Checked()) << "the clients stay ticked";
  EXPECT_FALSE(f->Items[1]->Checked()) << "the history, with nothing to drop, is done";
  EXPECT_EQ(f->Label1.Caption(), "Procedimento terminado.");
  // One answer is enough now, since only the clients are still ticked.
  h.dialogs.Answer(ui::mrYes);
  f->BtnRepair.UserClick();
  EXPECT_EQ(Column("pat", "Num"), (std::vector<std::string>{"100", "101"}));
  EXPECT_FALSE(f->Items[7]->Checked());
}

// A row the rebuild would drop is put in first, so a rebuild that ran in spite of the rank would
// bring the count from 3 down to 2.
TEST_F(Maintenance, TheRebuildIsRefusedBelowRankFiveBeforeAnythingRuns) {
  {
    kdb::TKDBTable& pat = data.Open("pat");
    apptest::ShopData::Append(pat, {{"Num", "0"}});
    pat.Close();
  }
  SignIn("BB", 4);
  auto f = ui::CreateForm<app::TRepSqlF>(*pos);
  f->Show();
  f->Items[0]->UserClick();
  h.dialogs.AcknowledgeMessages();
  f->BtnRepair.UserClick();
  EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{app::kNoAuthorizationText});
  EXPECT_EQ(Count("pat"), 3);
  EXPECT_EQ(f->Label1.Caption(), "");
}

// The texts are set directly and no repair is run: only the look of the form matters here, drawn
// at its own size.
TEST_F(Maintenance, PictureOfTheRepairForm) {
  SignIn("AA", 5);
  apptest::QtPictures pictures("maintenance");
  auto f = ui::CreateForm<app::TRepairF>(*pos);
  f->Show();
  f->Edit1.Text = "pat";
  f->Label1.Caption = "Table was valid";
  pictures.Picture(*f, "repair_form.png", f->Width(), f->Height());
}

// ---- SQL console ----

TEST_F(Maintenance, TheSqlConsoleRefusesBelowRankFiveAndRunsNothing) {
  SignIn("BB", 4);
  auto f = ui::CreateForm<app::TSQLF1>(*pos);
  // The form has not been shown, so the text is set and the button clicked through the program
  // rather than as a user. The refusal thus lies in the execution itself, not just in the form
  // closing.
  f->RichEdit1.SetText("delete from pat");
  h.dialogs.AcknowledgeMessages();
  f->BtnExec.Click();
  EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{app::kNoAuthorizationText});
  EXPECT_EQ(Count("pat"), 2);
  // A refused statement leaves no trace in the log, as the log takes only what is really run.
  EXPECT_EQ(Count("Log"), 0);
  EXPECT_EQ(f->ShowModal(), ui::mrCancel) << "the form closes itself on show";
}

// The text is split at the semicolon and each statement logged on its own under the operator's
// code, without the separator or the space after it. The grid then shows the rows of the last one.
TEST_F(Maintenance, TheSqlConsoleLogsEveryStatementAndShowsTheLastResult) {
  SignIn("AA", 5);
  auto f = ui::CreateForm<app::TSQLF1>(*pos);
  f->Show();
  // The typed keys go to the control that has the focus, so the editor is given it first.
  f->RichEdit1.SetFocus();
  f->Type("update pat set FirstName = 'Ana' where Num = 101; select Num, FirstName from pat where Num = 101");
  f->BtnExec.UserClick();
  EXPECT_TRUE(h.dialogs.Texts().empty()) << h.dialogs.Texts()[0];
  ASSERT_TRUE(f->Query().Active());
  EXPECT_EQ(f->wwDBGrid1.RowTexts(0), (std::vector<std::string>{"101", "Ana"}));
  EXPECT_EQ(Column("Log", "Detail"), (std::vector<std::string>{"update pat set FirstName = 'Ana' where Num = 101",
                                                               "select Num, FirstName from pat where Num = 101"}));
  EXPECT_EQ(Column("Log", "Oper"), (std::vector<std::string>{"AA", "AA"}));
  EXPECT_EQ(Column("Log", "LogCode"), (std::vector<std::string>{"Q", "Q"}));

  f->RichEdit1.SetText("");
  h.dialogs.AcknowledgeMessages();
  f->BtnExec.UserClick();
  ASSERT_EQ(h.dialogs.Texts().size(), 1u);
  EXPECT_NE(h.dialogs.Texts()[0].find("No SQL statement available"), std::string::npos) << h.dialogs.Texts()[0];

  // A canned button only puts its statement in the editor; nothing runs until the execute button
  // is clicked. Reading the lines as text ends the last one with a line break too.
  f->BtnCanned1.UserClick();
  EXPECT_EQ(f->RichEdit1.Lines.Text(),
            "select * from inv where num in (select invnum from trans  where date >'2010-01-01' and type <> "
            "'PP'and type <>'CC')\r\n");
}

// The engine's errors reach the console's message box in the screen's
// language, with the engine's number; the English screens keep the
// engine's own words.
TEST_F(Maintenance, TheSqlConsoleSaysTheEnginesErrorsInTheScreensLanguage) {
  // The wording is installed for the whole program, so it is taken out again at the end, along
  // with the change of language.
  app::InstallErrorWording();
  SignIn("AA", 5);
  auto f = ui::CreateForm<app::TSQLF1>(*pos);
  f->Show();
  struct Case {
    std::string sql, spanish, english;
  };
  // One error of each kind: a client number already in the table, a misspelt keyword and a table
  // that does not exist. The expected texts are parts to be found in the message, not the whole of
  // it.
  const Case cases[] = {
      {"insert into pat (Num, LastNames) values (100, 'Otro')", "Error del motor de datos # 9729: clave repetida en el indice",
       "KDB Engine Error # 9729 Duplicate key found in the index"},
      {"selec Num from pat",
       "Error del motor de datos # 11949: error de sintaxis SQL - Se esperaba SELECT, INSERT, UPDATE, DELETE, CREATE, "
       "ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, o COMMIT pero "
       "se encontro selec en la sentencia SQL en la linea 1, columna 1",
       "KDB Engine Error # 11949 SQL parsing error - Expected SELECT"},
      {"select Num from NoSuchTable", "Error del motor de datos # 11010: no existe la tabla o el respaldo",
       "KDB Engine Error # 11010 Table or backup file"},
  };
  for (const bool english : {false, true}) {
    ui::App().localizer().SwitchToExt(english ? "ENU" : "ntv");
    for (const Case& c : cases) {
      f->RichEdit1.SetText("");
      f->RichEdit1.SetFocus();
      f->Type(c.sql);
      h.dialogs.AcknowledgeMessages();
      // The texts pile up over the cases, so one more than before means that this statement gave
      // exactly one message.
      const std::size_t before = h.dialogs.Texts().size();
      f->BtnExec.UserClick();
      ASSERT_EQ(h.dialogs.Texts().size(), before + 1) << c.sql;
      const std::string said = h.dialogs.Texts().back();
      EXPECT_NE(said.find(english ? c.english : c.spanish), std::string::npos) << c.sql << "\n" << said;
      if (!english) EXPECT_EQ(said.find("KDB Engine Error"), std::string::npos) << said;
    }
  }
  ui::App().localizer().SwitchToExt("ntv");
  ui::SetMessageWording(nullptr);
  // The insert with the repeated number was tried in both languages and added no row.
  EXPECT_EQ(Count("pat"), 2);
}

// The live button is clicked before the statement runs, and the result can then be written to:
// what is typed in a cell goes to the table itself.
TEST_F(Maintenance, AfterTheLiveButtonTheResultIsEditedInTheGrid) {
  SignIn("AA", 5);
  auto f = ui::CreateForm<app::TSQLF1>(*pos);
  f->Show();
  f->BtnLive.UserClick();
  f->RichEdit1.SetText("select Num, FirstName from pat");
  f->BtnExec.UserClick();
  ASSERT_TRUE(f->Query().Active());
  // Cells count from zero, row first, so this is the first client's FirstName.
  f->wwDBGrid1.UserClickCell(0, 1);
  f->wwDBGrid1.UserEditCell("Eva");
  f->wwDBGrid1.UserClickCell(1, 1);  // leaving the row posts it
  EXPECT_EQ(Column("pat", "FirstName"), (std::vector<std::string>{"Eva", ""}));
}

// The first click on the button only shows the number box, with "0" in it; the second one runs the
// export. An emptied box means no limit by number, so the dates alone decide.
TEST_F(Maintenance, TheCannedExportWithTheNumberClearedTakesEveryTicketOfTheDatesThenEnds) {
  {
    kdb::TKDBTable& inv = data.Open("inv");
    apptest::ShopData::Append(inv, {{"Num", "7"}, {"Pat", "100"}, {"Date", "2026-12-16"}, {"Total", "10"}, {"Tax1", "1"}});
    apptest::ShopData::Append(inv, {{"Num", "8"}, {"Pat", "101"}, {"Date", "2026-12-10"}, {"Total", "20"}});
    apptest::ShopData::Append(inv, {{"Num", "9"}, {"Pat", "101"}, {"Date", "2026-12-16"}, {"Total", "5"}});
    inv.Close();
  }
  MaintenanceFolder out;
  SignIn("AA", 5);
  auto f = ui::CreateForm<app::TSQLF1>(*pos);
  f->ExportFolder = out.Path();
  f->Show();
  f->BtnZippy.UserClick();
  ASSERT_TRUE(f->EdInvn.Visible());
  EXPECT_EQ(f->EdInvn.Text(), "0");
  ui::UserReplaceText(f->EdInvn, "");
  // Of the name given, only the last part is used: the file is looked for in the export folder
  // below, not in the folder typed here.
  h.dialogs.AnswerFile("/somewhere/else/tickets.csv");
  h.dialogs.AcknowledgeMessages();
  f->BtnZippy.UserClick();
  EXPECT_EQ(f->ModalResult(), ui::mrOk) << "the program ends";
  const std::string text = Slurp(out.Path() + "/tickets.csv");
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Takes off the carriage return at the end of each line. For a line with nothing else in it the
  // search gives npos, and npos + 1 is 0, so the line becomes empty.
  for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, l.find_last_not_of("\r") + 1));
  // The heading and two tickets. Ticket 7 shows 11, its total of 10 plus 1 of tax; ticket 9 has no
  // tax and shows 5.
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0], "FNAME,LNAME,CLNUM,INVNum,TOTALPT");
  EXPECT_NE(lines[1].find(",100,7,11"), std::string::npos) << text;
  EXPECT_EQ(lines[2], ",\"Soto\",101,9,5") << "ticket 8 is before the dates";
}

TEST_F(Maintenance, TheSqlConsolesExportsReadBackEscapedAndInsideTheExportFolder) {
  MaintenanceFolder out;
  SignIn("AA", 5);
  {
    // By default in the user's data folder, never the program's.
    apptest::FakeSystem sys;
    pos->System = &sys;
    auto made = ui::CreateForm<app::TSQLF1>(*pos);
    EXPECT_EQ(made->ExportFolder, sys.CommonAppDataFolder() + "/Kalvo/export");
    made.reset();
    pos->System = nullptr;
  }
  auto f = ui::CreateForm<app::TSQLF1>(*pos);
  // This subfolder does not exist yet; the export has to make it.
  f->ExportFolder = out.Path() + "/export";
  f->Show();
  f->RichEdit1.SetText("select Num, LastNames, LastTrans from pat order by Num");
  f->BtnExec.UserClick();
  ASSERT_TRUE(f->Query().Active());

  f->BtnExport.UserClick();  // HTML
  const std::string html = Slurp(out.Path() + "/export/Rep.html");
  // The client's name holds tags and an ampersand. They must come out as text, so the escaped form
  // is looked for and the raw tag must be absent.
  EXPECT_NE(html.find("&lt;b&gt;Ruiz &amp; Hijos&lt;/b&gt;"), std::string::npos) << html;
  EXPECT_EQ(html.find("<b>Ruiz"), std::string::npos);
  EXPECT_NE(html.find("LastNames"), std::string::npos);
  EXPECT_EQ(launched, std::vector<std::string>{pos->Shell->Opener + " " + out.Path() + "/export/Rep.html"});

  f->RGExport.UserSelect(1);  // CSV
  EXPECT_TRUE(f->CBTitulo.Visible());
  // The typed name climbs out of the folder. Only "plain.csv" is kept of it, so the file still
  // lands in the export folder.
  h.dialogs.AnswerText("../../etc/plain.csv");
  h.dialogs.AcknowledgeMessages();
  f->BtnExport.UserClick();
  const std::string csv = out.Path() + "/export/plain.csv";
  EXPECT_FALSE(fs::exists(out.Path() + "/etc/plain.csv"));
  const std::string text = Slurp(csv);
  // The first line starts with a client number, so there is no heading while the titles box is
  // unticked.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1).find("100,"), 0u) << text;
  EXPECT_NE(text.find("2024-06-30"), std::string::npos) << text;
  EXPECT_EQ(f->LabCreated.Caption(), std::string(app::kCreatedFileText) + csv);

  f->CBTitulo.UserClick();
  h.dialogs.AnswerText("titled.csv");
  f->BtnExport.UserClick();
  // With the box ticked the file begins with the field names; rfind from position 0 tests for just
  // that beginning.
  EXPECT_EQ(Slurp(out.Path() + "/export/titled.csv").rfind("Num,LastNames,LastTrans", 0), 0u);
}

// The fresh-data button's long caption is read whole on the screen: each
// of its lines fits the button.
TEST_F(Maintenance, TheFreshDataButtonsCaptionFitsOnTheScreen) {
  apptest::QtPictures qt("kalvo_fresh_png_");
  SignIn("AA", 5);
  auto f = ui::CreateForm<app::TRepSqlF>(*pos);
  f->Show();
  f->BtnShowFresh.UserClick();
  QWidget* w = ui::qt::WidgetOf(f->BtnFresh);
  ASSERT_NE(w, nullptr);
  const QFontMetrics fm(w->font());
  // The caption is read through Qt's property system, so the test need not know which kind of
  // widget draws the button.
  const QStringList lines = w->property("text").toString().split('\n');
  EXPECT_EQ(lines.size(), 2);
  // Each line is measured in the button's own font, and 8 pixels of the width are left for its
  // border.
  for (const QString& line : lines)
    EXPECT_LE(fm.horizontalAdvance(line.trimmed()), w->width() - 8) << line.toStdString() << " is cut";
  EXPECT_LE(f->BtnFresh.Left() + f->BtnFresh.Width(), f->BitBtn1.Left()) << "beside the close button";
}

}  // namespace
