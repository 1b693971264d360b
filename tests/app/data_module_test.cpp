// Start-up: the data module's creation steps on temporary data folders (the
// folder chosen, old tables upgraded, Department made from Clasif, the Shift
// rows, the Tuesday clean-up, the promised-pieces labels, the mail account,
// the lock question of the invoice series), the main block, and the starter
// data folder.

#include "app/data_module.h"
#include "app/error_texts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "shop/startup.h"
#include "platform/report/expression.h"
#include "platform/report/store.h"
#include "platform/report/template.h"
#include "platform/ui/application.h"
#include "platform/ui/localizer.h"
#include "platform/ui/testing.h"
#include "tests/app/support/sql_log.h"
#include "tests/app/support/fake_system.h"
#include "tests/app/support/shop_data.h"

namespace {

namespace fs = std::filesystem;
using apptest::Row;
using apptest::Rows;

using apptest::FakeSystem;
using apptest::WriteFile;

// The calendar days matter: the start's clean-up of orphan ticket lines runs on a Tuesday, so Make
// uses this Monday unless told otherwise and the other tests keep the lines they fill in. 5
// January 2026 is a Monday, which the day-label test also relies on for "Lu.5" and "Mo.5".
const ui::DateTime kMonday = ui::MakeDateTime(2026, 1, 5, 9, 0);
const ui::DateTime kTuesday = ui::MakeDateTime(2026, 1, 6, 9, 0);

// Gives each test a starter data folder under the fake system's root, an INI file naming it, and
// helpers to change its tables before the start is run. The usual path is Make, then Fill or
// Remake, then DataModuleCreate or MainBlock; tests that run MainBlock release dm first, because
// the main block makes a data module of its own.
class DataModuleStart : public ::testing::Test {
 protected:
  void SetUp() override {
    data = sys.root + "/data";
    // MakeStarterDataFolder works with an engine, session and database of its own, so the default
    // components are finalized afterwards and the module under test starts without leftovers from
    // them. Neither h nor dm exists yet; a test has to call Make before it uses Tab, Fill, Remake
    // or Count.
    app::MakeStarterDataFolder(data);
    kdb::FinalizeDefaultComponents();
    ConfigureDataDir(data);
  }
  void TearDown() override {
    // The module goes first, while the headless application it was made under still exists. This
    // also matters for sqlLog: it is declared after dm, so plain member destruction would end the
    // log before the module whose statements are written to it.
    dm.reset();
    kdb::FinalizeDefaultComponents();
    // A test that never called Make has no headless application, hence the check. The problems
    // have to be read before h is released, as they are kept by it.
    if (h) {
      EXPECT_TRUE(h->Problems().empty()) << ::testing::PrintToString(h->Problems());
    }
    h.reset();
  }

  // Replaces the whole INI file, so settings of an earlier call are gone. `more` is put right
  // after the [MyDirs] section and has to open with its own section line, as in
  // "[Lang]\nLang=ENU\n"; without one its keys would fall under [MyDirs].
  void ConfigureDataDir(const std::string& folder, const std::string& more = {}) {
    WriteFile(sys.ProgramFolder() + "/Kalvo.ini", "[MyDirs]\nDataDir=" + folder + "\n" + more);
  }

  // The module, made (not yet created) at the given time.
  app::TDM1& Make(ui::DateTime now = kMonday, std::vector<std::string> args = {}) {
    // Releases in the reverse order of making. h is reset by hand before the new one is assigned,
    // because make_unique would otherwise build the second headless application while the first
    // still exists. A reference returned by an earlier Make is dead after this, and so are the
    // dialog answers queued on the old h.
    dm.reset();
    kdb::FinalizeDefaultComponents();
    h.reset();
    h = std::make_unique<ui::ScopedHeadless>(now);
    // DataModuleCreate is left to the test, so that it can damage, remake or fill tables through
    // the module's session before the start looks at them.
    dm = std::make_unique<app::TDM1>(sys, std::move(args), Factory());
    return *dm;
  }
  // The statements really run: LoggedSql wraps the normal query database and notes them in sqlLog,
  // which lets a test assert both the result and that nothing was executed. The lambda keeps
  // `this`, so whatever holds the factory must be gone before the fixture is.
  app::SqlDatabaseFactory Factory() {
    return [this](kdb::TKDBSession& s, const std::string& db) {
      return std::make_unique<apptest::LoggedSql>(app::QuerySqlDatabase(s, db), &sqlLog);
    };
  }

  // A table of a folder through the module's session (the module must exist).
  std::unique_ptr<kdb::TKDBTable> Tab(const std::string& name, const std::string& folder = {}) {
    // The table comes back closed, since callers also use it to delete a table or to ask whether
    // it exists. It takes its session by name from dm, so it has to be released or closed before
    // dm is reset or made again.
    auto t = std::make_unique<kdb::TKDBTable>(nullptr);
    t->SetSessionName(dm->KDBSession1->SessionName());
    t->SetDatabaseName(folder.empty() ? data : folder);
    t->SetTableName(name);
    return t;
  }
  // Adds to the rows already there. In a starter folder Department holds its total, so filling one
  // department gives two rows; a test that needs an exact content calls Remake first.
  void Fill(const std::string& name, const Rows& rows) {
    auto t = Tab(name);
    t->Open();
    for (const Row& r : rows) apptest::ShopData::Append(*t, r);
  }
  // Makes the table again with the catalogue layout changed by `edit`.
  void Remake(const std::string& name, const std::function<void(app::TableSpec&)>& edit) {
    // Works on a copy of the catalogue's entry, so an edit such as dropping the last field leaves
    // the catalogue as it is for the start that follows. All rows are lost with the old table;
    // calling it with an edit that does nothing is how tests empty a table.
    app::TableSpec spec = app::TableOf(name);
    edit(spec);
    auto t = Tab(name);
    t->DeleteTable();
    app::CreateTableFrom(spec, *t);
  }
  // Counts through a newly opened table, not through one of the module's own, so a filter, range
  // or position there cannot influence the number.
  int Count(const std::string& name) {
    auto t = Tab(name);
    t->Open();
    return t->RecordCount();
  }

  // Stands in for the system: its root holds the program folder and the data folders, and its env
  // map is what the start reads as environment variables.
  FakeSystem sys;
  // The folder that Tab, Fill, Remake and Count work on by default. Tests that move to another
  // folder assign it, and must write the INI file to match, because the module finds its folder
  // from the INI and the environment and not from here.
  std::string data;
  std::unique_ptr<ui::ScopedHeadless> h;
  std::unique_ptr<app::TDM1> dm;
  // Grows over all modules of one test: Make does not clear it. A test that wants to see what a
  // second start executes clears it before that start.
  std::vector<std::string> sqlLog;
};

// Compares the folder with the catalogue table by table: same number of fields, same names and
// types in the same order, and then the row count. Make is called for its session alone; the
// creation steps are not run, so what is read is what MakeStarterDataFolder left.
TEST_F(DataModuleStart, StarterFolderHoldsEveryCatalogueTableAndOnlyTheOneRowTablesHaveARow) {
  Make();
  for (const app::TableSpec& spec : app::Catalogue()) {
    if (spec.store != app::Store::Data) continue;
    auto t = Tab(spec.name);
    t->Open();
    // An ASSERT, because the loop below indexes the table's fields by the catalogue's positions
    // and would run past the end of a shorter table.
    ASSERT_EQ(t->FieldCount(), int(spec.fields.size())) << spec.name;
    for (size_t i = 0; i < spec.fields.size(); ++i) {
      EXPECT_EQ(t->Fields()[int(i)]->FieldName(), spec.fields[i].name) << spec.name;
      EXPECT_EQ(t->Fields()[int(i)]->DataType(), spec.fields[i].type) << spec.name << "." << spec.fields[i].name;
    }
    const auto& one = app::OneRowTables();
    // ReportFile holds the layouts the program ships; PriceL the coupon
    // line, Department the shop's total and PriceDTax its tax row
    // (starter_layouts_test.cpp).
    const bool starterRow = spec.name == "PriceL" || spec.name == "Department" || spec.name == "PriceDTax";
    if (spec.name != "ReportFile") {
      // The conditional binds weaker than ||, so this reads as (one-row table or starter row) ? 1
      // : 0. A table added to StarterRows in the startup code has to be named in starterRow above
      // too, or it fails here with 1 against 0.
      EXPECT_EQ(t->RecordCount(), std::find(one.begin(), one.end(), spec.name) != one.end() || starterRow ? 1 : 0)
          << spec.name;
    }
  }
  // A folder that holds tables is never made over.
  EXPECT_THROW(app::MakeStarterDataFolder(data), std::runtime_error);
  // The refusal has to come before anything is written: a second pass over the folder would have
  // appended another row here and given 2.
  EXPECT_EQ(Count("system"), 1);
}

// Each case states what the two INI files and the environment hold and which folder must win. The
// order that comes out is KALVO_DATA, then the common INI, then the program's INI, then the derova
// folder beside the program.
TEST_F(DataModuleStart, ChoosesTheDataFolderFromTheIniFilesAndTheEnvironment) {
  struct Case {
    const char* name;
    std::string programIni, commonIni, env;
    std::string expected;
  };
  const std::string program = sys.ProgramFolder();
  const std::string x = sys.root + "/x";
  const Case cases[] = {
      {"no INI file", "", "", "", program + "/derova/"},
      {"program INI", "[MyDirs]\nDataDir=" + x + "/prog\n", "", "", x + "/prog"},
      {"common INI wins", "[MyDirs]\nDataDir=" + x + "/prog\n", "[MyDirs]\nDataDir=" + x + "/common\n", "",
       x + "/common"},
      {"key present but empty", "[MyDirs]\nDataDir=\n", "", "", program + "/derova"},
      {"KALVO_DATA names it", "[MyDirs]\nDataDir=" + x + "/prog\n", "", x + "/env", x + "/env"},
  };
  // The candidate folders have to exist, since a missing data folder ends the start with a message
  // of its own, as a later test shows. They are left without tables on purpose.
  for (const char* d : {"/prog", "/common", "/env"}) fs::create_directories(x + d);
  fs::create_directories(program + "/derova");
  for (const Case& c : cases) {
    // Clears both INI files and the environment, so that a case sees its own settings and not
    // those of the case before it.
    fs::remove(program + "/Kalvo.ini");
    fs::remove_all(sys.CommonAppDataFolder() + "/Kalvo");
    if (!c.programIni.empty()) WriteFile(program + "/Kalvo.ini", c.programIni);
    if (!c.commonIni.empty()) WriteFile(sys.CommonAppDataFolder() + "/Kalvo/Kalvo.ini", c.commonIni);
    sys.env.clear();
    if (!c.env.empty()) sys.env["KALVO_DATA"] = c.env;
    app::TDM1& m = Make();
    // The empty default folder has nothing to upgrade: its messages pass.
    h->dialogs.AcknowledgeMessages();
    // The folders hold no tables: the first open fails after the choice.
    EXPECT_ANY_THROW(m.DataModuleCreate()) << c.name;
    // DataDir is already set when the open fails, which is what makes the choice observable here.
    // The string is compared exactly: without an INI file the default ends in a slash, while a key
    // that is present but empty gives the same folder without one.
    EXPECT_EQ(m.DataDir, c.expected) << c.name;
  }
}

TEST_F(DataModuleStart, NoTempFolderEndsTheCreationBeforeAnythingElse) {
  // The cache variable names a plain file, so no folder can be made beneath it whatever rights the
  // test runs with. An empty DataDir and an unconnected database afterwards prove that the
  // temporary folder is dealt with before the data folder is chosen.
  sys.env["XDG_CACHE_HOME"] = sys.root + "/cache-file";
  std::ofstream(sys.root + "/cache-file") << "a file where the cache folder should be";
  app::TDM1& m = Make();
  try {
    m.DataModuleCreate();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Cannot create Temp directory");
  }
  EXPECT_EQ(m.DataDir, "");
  EXPECT_FALSE(m.Database1->Connected());
}

// The argument is information only. The box names the default folder, with its closing slash,
// while the module goes on to open the folder the INI names. One answer is queued for the one box
// that is expected.
TEST_F(DataModuleStart, ArgumentDShowsTheDefaultFolderEvenWhenTheIniNamesAnother) {
  app::TDM1& m = Make(kMonday, {"d"});
  h->dialogs.Answer(ui::mrOk);
  m.DataModuleCreate();
  ASSERT_EQ(h->dialogs.Texts().size(), 1u);
  EXPECT_EQ(h->dialogs.Texts()[0], "datadir info " + sys.ProgramFolder() + "/derova/");
  EXPECT_EQ(m.DataDir, data);
}

TEST_F(DataModuleStart, MissingDepartmentIsMadeFromClasif) {
  Make();
  // The starter's Department has to be gone altogether: the module makes the table from Clasif
  // when it is missing, and an existing table, even with the total alone, is left as it is.
  Tab("Department")->DeleteTable();
  // Clasif is read by row position. The first row holds the ten department names, the second their
  // capacities, and the third the shop's total in its first column. So column 2 gives department
  // 2, "Pantalon" with 25, and the 300 of the third row becomes department 11.
  Fill("Clasif", {{{"Clasif1", "Camisas"}, {"Clasif2", "Pantalon"}, {"Clasif10", "Otros"}},
                  {{"Clasif1", "40"}, {"Clasif2", "25"}, {"Clasif3", "0"}, {"Clasif4", "0"}, {"Clasif5", "0"},
                   {"Clasif6", "0"}, {"Clasif7", "0"}, {"Clasif8", "0"}, {"Clasif9", "0"}, {"Clasif10", "7"}},
                  {{"Clasif1", "300"}}});
  dm->DataModuleCreate();
  kdb::TKDBTable& dept = *dm->TblDept;
  // Ten departments and the total, though the first row names three: a column without a name still
  // gets its department, such as number 3 with an empty name and 0 pieces.
  ASSERT_EQ(dept.RecordCount(), 11);
  const std::vector<std::tuple<int, std::string, int>> expected = {
      {1, "Camisas", 40}, {2, "Pantalon", 25}, {3, "", 0}, {10, "Otros", 7}, {11, "Total", 300}};
  for (const auto& [num, name, pieces] : expected) {
    ASSERT_TRUE(dept.Locate("Num", kdb::TKDBVariant::Integer(num), 0)) << num;
    EXPECT_EQ(dept.FieldByName("Name").AsString(), name) << num;
    EXPECT_EQ(dept.FieldByName("Pieces").AsInteger(), pieces) << num;
  }
  // The promised-pieces columns are labelled by department.
  EXPECT_EQ(dm->wwTblCntpc->FieldByName("Pices1").DisplayLabel(), "Camisas");
  EXPECT_EQ(dm->wwTblCntpc->FieldByName("Pices2").DisplayLabel(), "Pantalon");
}

// Reads the files of one table into a map from file name to raw bytes, so two calls can be
// compared with == to prove that nothing was touched. The stem is cut at the last dot:
// "Department" finds Department.dat and Department.idx, while Department.idx.damaged has the stem
// "Department.idx" and needs a call of its own. Case counts.
std::map<std::string, std::string> FilesOf(const std::string& folder, const std::string& stem) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().stem() != stem) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    out[e.path().filename().string()] = ss.str();
  }
  return out;
}

// Follows a damaged table through its whole life: noted at the start, left byte for byte as it
// was, repaired with the very tool the message names, and then opened by a normal start.
TEST_F(DataModuleStart, ADamagedDepartmentIsKeptAsItIsNamedAndRepairableNeverMadeAgain) {
  Make();
  Rows rows;
  for (int n = 1; n <= 10; ++n)  // the starter holds 11, the total
    rows.push_back({{"Num", std::to_string(n)}, {"Name", "Depto " + std::to_string(n)}, {"Pieces", std::to_string(10 * n)}});
  Fill("Department", rows);
  // A decoy. If the start treated the damaged table as a missing one, it would build Department
  // from these rows and the names "Depto n" would be replaced by "Otro".
  Fill("Clasif", {{{"Clasif1", "Otro"}}, {{"Clasif1", "1"}}, {{"Clasif1", "1"}}});
  // The module and the engine's components have to let go of the files before the index is
  // overwritten behind their back.
  dm.reset();
  kdb::FinalizeDefaultComponents();
  // The index overwritten with noise of its own length.
  const std::string idx = data + "/Department.idx";
  // The size is read in a statement of its own, before the stream below opens the file and
  // truncates it; read afterwards it would be 0.
  const auto size = fs::file_size(idx);
  std::string noise(size, '\0');
  // A fixed seed makes the noise the same on each run, so a failure can be repeated. It must not
  // be 0: the shifts and exclusive ors below would then yield 0 for ever.
  std::uint32_t x = 0x2545F491u;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = char(x);
  }
  std::ofstream(idx, std::ios::binary | std::ios::trunc) << noise;
  const auto before = FilesOf(data, "Department");
  // Guards the comparison further down: with an empty map on both sides it would pass without
  // proving anything. The two files are the table's data and its index.
  ASSERT_EQ(before.size(), 2u);

  Make();
  // The start goes on without it: noted, named with its repair, kept closed.
  dm->DataModuleCreate();
  // DataModuleCreate returns normally here. A damaged table is listed in DamagedAtStart with its
  // message, unlike a table held by another workstation, which makes the creation throw.
  ASSERT_EQ(dm->DamagedAtStart.size(), 1u);
  EXPECT_EQ(dm->DamagedAtStart[0].name, "Department");
  EXPECT_TRUE(dm->IsDamaged(dm->TblDept->TableName()));
  EXPECT_FALSE(dm->TblDept->Active());
  {
    const std::string text = dm->DamagedAtStart[0].text;
    EXPECT_NE(text.find("La tabla Department de la carpeta de datos " + data + " no se puede abrir: "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("No se ha cambiado nada"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Repara Archivos\""), std::string::npos) << text;
    EXPECT_NE(text.find("kdbrepair' '" + data + "' 'Department'"), std::string::npos) << text;
  }
  // Not one statement may mention the table, neither an upgrade nor a copy from Clasif; a
  // statement run against a damaged table could make the loss final.
  EXPECT_TRUE(std::none_of(sqlLog.begin(), sqlLog.end(),
                           [](const std::string& s) { return s.find("Department") != std::string::npos; }))
      << ::testing::PrintToString(sqlLog);
  dm.reset();
  kdb::FinalizeDefaultComponents();
  EXPECT_EQ(FilesOf(data, "Department"), before) << "every file kept byte for byte";

  // The repair the message names brings every row back.
  const std::string repair = std::string("'") + KDBREPAIR_PROGRAM + "' '" + data + "' Department > /dev/null";
  // The paths are quoted for the shell because the folder's name comes from the system's temporary
  // folder. Exit status 0 is the tool's success; the test after next relies on a nonzero one for a
  // refusal.
  ASSERT_EQ(std::system(repair.c_str()), 0);
  EXPECT_EQ(FilesOf(data, "Department.idx")["Department.idx.damaged"], noise) << "the damaged index is kept aside";
  Make();
  auto dept = Tab("Department");
  dept->Open();
  ASSERT_EQ(dept->RecordCount(), 11);
  // Rows 1 to 10 come from the Fill above, with pieces of ten times the number; row 11 is the
  // starter's total with its 1000. Checking each of them shows that the repair lost and mixed up
  // nothing.
  for (int n = 1; n <= 11; ++n) {
    ASSERT_TRUE(dept->Locate("Num", kdb::TKDBVariant::Integer(n), 0)) << n;
    EXPECT_EQ(dept->FieldByName("Name").AsString(), n == 11 ? "Total" : "Depto " + std::to_string(n));
    EXPECT_EQ(dept->FieldByName("Pieces").AsInteger(), n == 11 ? 1000 : 10 * n);
  }
  dept->Close();
  dm->DataModuleCreate();
  EXPECT_EQ(dm->TblDept->RecordCount(), 11);
}

// Separates a busy table from a broken one: the creation fails with a message naming the table,
// and neither rebuilds it nor marks it for repair.
TEST_F(DataModuleStart, ADepartmentHeldByAnotherWorkstationIsNamedAndKept) {
  Make();
  Fill("Department", {{{"Num", "1"}, {"Name", "Camisas"}, {"Pieces", "40"}}});
  Make();
  // Held exclusively elsewhere (a repair or a backup running).
  kdb::TKDBTable held(nullptr);
  // No session name is set, so this table does not share the module's session and its hold counts
  // as another user's. Exclusive has to be set before the open; an ordinary shared open would let
  // the module in.
  held.SetDatabaseName(data);
  held.SetTableName("Department");
  held.SetExclusive(true);
  held.Open();
  try {
    dm->DataModuleCreate();
    ADD_FAILURE() << "a table held elsewhere opened";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("La tabla Department de la carpeta de datos"), std::string::npos) << e.what();
  }
  EXPECT_EQ(held.RecordCount(), 2) << "the starter's total and the shop's department";
  held.Close();
  EXPECT_EQ(Count("Department"), 2);
}

// A workstation that stops while it holds a table keeps this one waiting
// for seconds, not the engine's ninety: then the operator reads what
// happened and what to do. A lock file removed or replaced under the
// program is said in words too; other errors keep their own text.
TEST_F(DataModuleStart, LockWaitsGiveUpWithinSecondsAndSaySo) {
  app::TDM1& m = Make();
  // The constructor alone must have set the limits, as DataModuleCreate is not called. They have
  // to be in place before the first table is opened, or that open could still wait for the
  // engine's own time.
  EXPECT_EQ(m.KDBEngine1->Instance().TableReadLockTimeout(), app::kTableLockTimeoutSeconds);
  EXPECT_EQ(m.KDBEngine1->Instance().TableWriteLockTimeout(), app::kTableLockTimeoutSeconds);
  EXPECT_EQ(m.KDBEngine1->Instance().TableTransLockTimeout(), app::kTableLockTimeoutSeconds);
  EXPECT_LE(app::kTableLockTimeoutSeconds, 15);
  // Builds the error by hand with the context the engine would fill in, so the wording is tested
  // without a real wait of several seconds.
  const auto textOf = [&](std::uint16_t code, const std::string& table) {
    kdb::TKDBLastError last;
    last.Context.TableName = table;
    last.Context.DatabaseName = data;
    return app::OperatorErrorText(kdb::EKDBEngineError(code, last));
  };
  for (const std::uint16_t code : {kdb::kErrTableReadLock, kdb::kErrTableWriteLock, kdb::kErrTransactionLock}) {
    const std::string text = textOf(code, "Tickets");
    EXPECT_NE(text.find("Otra estacion tiene ocupada la tabla Tickets desde hace mas de 10 segundos"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("no cambio nada. Intente de nuevo."), std::string::npos) << text;
  }
  // For this error the table name in the context carries the path of the lock file, and the
  // message has to show that path.
  const std::string moved = textOf(kdb::kErrFileMoved, data + "/kdb.lck");
  EXPECT_NE(moved.find("El archivo de bloqueos " + data + "/kdb.lck fue borrado o cambiado"), std::string::npos)
      << moved;
  EXPECT_NE(moved.find("Cierre el programa en todas las estaciones"), std::string::npos) << moved;
  const kdb::EKDBEngineError other(kdb::kErrKeyViolation, {});
  // The context is empty, hence the empty quotes. An engine error without special wording still
  // gets its number and a Spanish sentence, whereas an exception from outside the engine, as
  // below, passes through unchanged.
  EXPECT_EQ(app::OperatorErrorText(other), "Error del motor de datos # 9729: clave repetida en el indice '' de la tabla ''");
  const std::runtime_error plain("plain");
  EXPECT_EQ(app::OperatorErrorText(plain), "plain");
}

// What the engine and the system say in English reaches the Spanish
// screens in Spanish, with the engine's and the system's numbers, also
// inside a sentence of the program's own; the English screens keep it.
TEST(ErrorWords, EngineAndSystemErrorsAreSaidInTheScreensLanguage) {
  ui::ScopedHeadless h;
  kdb::TKDBLastError last;
  last.Context.TableName = "inv";
  last.Context.FieldName = "Pat";
  last.Context.RecordNumber = 12;
  const kdb::EKDBEngineError required(kdb::kErrRequiredField, last);
  // Zero stands for no record: the message for `required` ends in "(registro fisico # 12)", and
  // the one built from here on has no such part.
  last.Context.RecordNumber = 0;
  last.Context.Advice = "a key points past the end of the file; the change was refused: repair the table (REPAIR TABLE or kdbrepair)";
  const kdb::EKDBEngineError damaged(kdb::kErrIndexCorrupt, last);
  std::string copyError;
  try {
    // Takes the text from a real failing copy, because its wording belongs to the C++ library and
    // would be fragile to write down. The source does not exist, so the system reports error 2 and
    // nothing is created under /tmp.
    std::filesystem::copy_file("/nonexistent-kalvo/a.txt", "/tmp/kalvo-never.txt");
  } catch (const std::exception& e) {
    copyError = e.what();
  }
  ASSERT_FALSE(copyError.empty());
  // Pairs of what is thrown and what the Spanish screen says. They cover an engine error inside a
  // sentence of the program, an engine number without a known text, system errors with their
  // numbers, and a sentence that holds nothing to translate and must come back unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {std::string("No se pudo cobrar: ") + required.what(),
       "No se pudo cobrar: Error del motor de datos # 9732: hay que dar un valor al campo 'Pat' de la tabla 'inv' "
       "(registro fisico # 12)"},
      {damaged.what(),
       "Error del motor de datos # 8965: las paginas de indice de la tabla 'inv' estan danadas: a key points past the "
       "end of the file; se rechazo el cambio: repare la tabla (REPAIR TABLE o kdbrepair)"},
      {"KDB Engine Error # 65000 An unknown error occurred", "Error del motor de datos # 65000: error desconocido"},
      {"No se pudo abrir /x/y: Permission denied", "No se pudo abrir /x/y: Permiso denegado (error del sistema 13)"},
      {"Sin lugar: No space left on device.", "Sin lugar: No queda espacio en el dispositivo (error del sistema 28)."},
      {copyError, "Error del sistema de archivos: no se pudo copiar el archivo: No existe el archivo o la carpeta "
                  "(error del sistema 2) [/nonexistent-kalvo/a.txt] [/tmp/kalvo-never.txt]"},
      {"Field 'Numx' not found", "No se encontro el campo 'Numx'"},
      {"Nada que cambiar", "Nada que cambiar"},
      {"No se envio el correo: \"\" is not a mail address.", "No se envio el correo: \"\" no es una direccion de correo."},
  };
  for (const auto& [english, spanish] : cases) {
    EXPECT_EQ(app::WordsOfErrors(english), spanish);
    // The same text is asked for again with English screens, where it has to come back as it is.
    // Switching back to "ntv" is part of the step: without it the next pair would be compared in
    // English.
    ui::App().localizer().SwitchToExt("ENU");
    EXPECT_EQ(app::WordsOfErrors(english), english);
    ui::App().localizer().SwitchToExt("ntv");
  }
  EXPECT_EQ(app::ScreenErrorText(required), app::WordsOfErrors(required.what()));
}

// The report layer's own errors, as it throws them (a calculation's formula
// that cannot be read or worked out, a damaged or newer template), reach the
// Spanish screens in Spanish with the names and numbers they carry; the
// English screens keep them.
TEST(ErrorWords, TheReportLayersErrorsAreSaidInTheScreensLanguage) {
  ui::ScopedHeadless h;
  // Runs the work and hands back the text of its error. When nothing is thrown the fixed words
  // come back, so a formula that is suddenly accepted fails the comparison and does not slip
  // through.
  const auto thrown = [](const std::function<void()>& work) {
    try {
      work();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("nothing thrown");
  };
  // Two field readers for the formulas: one answers the number 0 for any name, which makes "1 /
  // Ext" a division by zero; the other answers the text "x", which makes arithmetic on "Desc"
  // fail.
  const auto number = [](const std::string&) { return rpt::ExprValue{false, 0, {}}; };
  const auto text = [](const std::string&) { return rpt::ExprValue{true, 0, "x"}; };
  // The English side is produced by the report code itself where it can be, so a changed message
  // there shows up here. Positions count from 1 and may lie just past the end: "Ext *" has five
  // characters and the missing value is reported at 6, "'abc" has four and is reported at 5.
  const std::pair<std::string, std::string> cases[] = {
      {thrown([] { rpt::Expression("Ext *"); }), "formula \"Ext *\": falta un valor en el caracter 6"},
      {thrown([] { rpt::Expression("(Ext + 1"); }), "formula \"(Ext + 1\": falta \")\" en el caracter 9"},
      {thrown([] { rpt::Expression("'abc"); }), "formula \"'abc\": el texto no esta cerrado en el caracter 5"},
      {thrown([] { rpt::Expression("Ext # 2"); }), "formula \"Ext # 2\": \"#\" inesperado en el caracter 5"},
      {thrown([&] { rpt::Expression("1 / Ext").Evaluate(number); }), "formula \"1 / Ext\": una division por cero"},
      {thrown([&] { rpt::Expression("Desc * 2").Evaluate(text); }), "formula \"Desc * 2\": cuentas con un texto"},
      {thrown([&] { rpt::Expression("-Desc").Evaluate(text); }), "formula \"-Desc\": un texto no puede ser negativo"},
      {thrown([] { rpt::ParseTemplate("{\"format\": 99, \"bands\": []}", "Recibo"); }),
       "La plantilla de reporte \"Recibo\" tiene el formato 99, mas nuevo que el que lee este programa (..."},
      {thrown([] { rpt::ParseTemplate("{\"format\": 0, \"bands\": []}", "Recibo"); }),
       "La plantilla de reporte \"Recibo\" esta danada: version de formato 0"},
      {thrown([] { rpt::ParseTemplate("{\"format\": 1}", "Recibo"); }),
       "La plantilla de reporte \"Recibo\" esta danada: no tiene bandas"},
      {"Report \"Recibo\" has no band \"Logo\"", "El reporte \"Recibo\" no tiene la banda \"Logo\""},
      {"Report \"Recibo\": item \"Total\": field \"Ext\" holds no BMP, JPEG or PNG picture",
       "Reporte \"Recibo\": elemento \"Total\": el campo \"Ext\" no tiene una imagen BMP, JPEG o PNG"},
      {"Code 128 bar code with no data", "Codigo de barras Code 128 sin datos"},
      {"The print job \"Recibo\" could not be written", "El trabajo de impresion \"Recibo\" no se pudo escribir"},
  };
  for (const auto& [english, spanish] : cases) {
    const std::string said = app::WordsOfErrors(english);
    // "..." stands for what follows as the engine or the template gives it.
    if (spanish.ends_with("...")) EXPECT_EQ(said.substr(0, spanish.size() - 3), spanish.substr(0, spanish.size() - 3)) << english;
    else EXPECT_EQ(said, spanish) << english;
    ui::App().localizer().SwitchToExt("ENU");
    EXPECT_EQ(app::WordsOfErrors(english), english);
    ui::App().localizer().SwitchToExt("ntv");
  }
}

// The SQL executor's and the filters' details, inside the engine's errors,
// reach the Spanish screens whole in Spanish, the names, keywords and
// positions kept.
TEST(ErrorWords, TheSqlExecutorsAndFiltersDetailsAreSaidInSpanish) {
  ui::ScopedHeadless h;
  // Each pair has the engine's prefix with its number and then the detail. Table and column names,
  // SQL words such as CAST and UPDATE, and the line and column numbers have to survive; the rest
  // of the sentence is translated, also when two expected things are joined by "or".
  const std::pair<const char*, const char*> cases[] = {
      {"KDB Engine Error # 11950 SQL execution error - Transaction already in progress for vovo database",
       "Error del motor de datos # 11950: error al ejecutar SQL - Ya hay una transaccion en curso en la base de datos vovo"},
      {"KDB Engine Error # 11950 SQL execution error - Invalid floating point operation in decimal arithmetic",
       "Error del motor de datos # 11950: error al ejecutar SQL - Operacion de punto flotante no valida en aritmetica "
       "decimal"},
      {"KDB Engine Error # 11950 SQL execution error - Result text too long",
       "Error del motor de datos # 11950: error al ejecutar SQL - Texto del resultado demasiado largo"},
      {"KDB Engine Error # 11950 SQL execution error - Result text too long for column Notes (600 characters where "
       "it holds 512)",
       "Error del motor de datos # 11950: error al ejecutar SQL - Texto del resultado demasiado largo para la columna "
       "Notes (600 caracteres donde caben 512)"},
      {"KDB Engine Error # 11950 SQL execution error - Arithmetic overflow in integer arithmetic",
       "Error del motor de datos # 11950: error al ejecutar SQL - Desbordamiento aritmetico en aritmetica entera"},
      {"KDB Engine Error # 11950 SQL execution error - Arithmetic overflow in CAST",
       "Error del motor de datos # 11950: error al ejecutar SQL - Desbordamiento aritmetico en CAST"},
      {"KDB Engine Error # 11950 SQL execution error - The text 'abc' of parameter 2 is not a value of the type it is "
       "compared with or stored into",
       "Error del motor de datos # 11950: error al ejecutar SQL - El texto 'abc' del parametro 2 no es un valor del tipo "
       "con que se compara o en que se guarda"},
      {"KDB Engine Error # 11950 SQL execution error - No target table in UPDATE statement",
       "Error del motor de datos # 11950: error al ejecutar SQL - No hay tabla de destino en la sentencia UPDATE"},
      {"KDB Engine Error # 10051 Filter error for the table 'inv' - filter expression must be a boolean expression at "
       "line 0, column 0",
       "Error del motor de datos # 10051: error de filtro en la tabla 'inv' - la expresion del filtro debe ser booleana "
       "en la linea 0, columna 0"},
      {"KDB Engine Error # 10051 Filter error for the table 'inv' - Expected expression but instead found ) in filter "
       "expression at line 1, column 5",
       "Error del motor de datos # 10051: error de filtro en la tabla 'inv' - Se esperaba expresion pero se encontro ) "
       "en la expresion del filtro en la linea 1, columna 5"},
      {"KDB Engine Error # 11949 SQL parsing error - Expected binary operator, or compare operator but instead found "
       "Desc in UPDATE SQL statement at line 2, column 3",
       "Error del motor de datos # 11949: error de sintaxis SQL - Se esperaba operador binario, o operador de comparacion "
       "pero se encontro Desc en la sentencia SQL UPDATE en la linea 2, columna 3"},
  };
  for (const auto& [english, spanish] : cases) {
    EXPECT_EQ(app::WordsOfErrors(english), spanish);
    ui::App().localizer().SwitchToExt("ENU");
    EXPECT_EQ(app::WordsOfErrors(english), english);
    ui::App().localizer().SwitchToExt("ntv");
  }
}

TEST_F(DataModuleStart, TheRepairToolLeavesATableInUseAsItIs) {
  Make();
  Fill("Oper", {{{"Code", "AA"}, {"Number", "5"}}});
  auto oper = Tab("Oper");
  // Holding the table open through the module's session is what the repair tool has to notice. The
  // files are read after the open, so that anything the open itself writes is not taken for the
  // tool's work.
  oper->Open();  // a workstation still runs
  const auto before = FilesOf(data, "Oper");
  const std::string repair = std::string("'") + KDBREPAIR_PROGRAM + "' '" + data + "' Oper > /dev/null";
  EXPECT_NE(std::system(repair.c_str()), 0);
  EXPECT_EQ(FilesOf(data, "Oper"), before);
  EXPECT_EQ(oper->RecordCount(), 1);
}

// Runs the whole main block on a data folder that is missing or is a plain file. The start must
// end with one message, in the language of the INI, before any window is made.
TEST_F(DataModuleStart, AnUnusableDataFolderEndsTheStartNamingTheFolder) {
  struct Case {
    const char* name;
    std::string folder;
    std::string says;
    std::string lang;  // the INI's language; the screens speak it
  };
  WriteFile(sys.root + "/plain-file", "x");
  const Case cases[] = {
      {"missing", sys.root + "/no such folder", "La carpeta de datos " + sys.root + "/no such folder no existe.", ""},
      {"a file", sys.root + "/plain-file", "La carpeta de datos " + sys.root + "/plain-file no es una carpeta.", ""},
      {"missing, English", sys.root + "/no such folder",
       "The data folder " + sys.root + "/no such folder does not exist.", "ENU"},
      {"a file, English", sys.root + "/plain-file", "The data folder " + sys.root + "/plain-file is not a folder.",
       "ENU"},
  };
  for (const Case& c : cases) {
    // The INI keeps naming the good folder and carries the language; the bad folder comes in
    // through KALVO_DATA, which wins. That way the program's settings can still be read although
    // the data folder cannot.
    ConfigureDataDir(data, c.lang.empty() ? "" : "[Lang]\nLang=" + c.lang + "\n");
    // Called for the new headless application, which starts without messages from the previous
    // case. The module it makes is dropped at once, since MainBlock creates its own.
    Make();
    dm.reset();
    kdb::FinalizeDefaultComponents();
    sys.env["KALVO_DATA"] = c.folder;
    h->dialogs.AcknowledgeMessages();
    std::ostringstream out;
    app::StartupContext ctx{sys, {}, Factory(), &out};
    EXPECT_EQ(app::MainBlock(ctx), app::kFailedStart) << c.name;
    // The full list is compared, so a second message, for instance from a form created after the
    // failed data module, would fail the test.
    EXPECT_EQ(h->dialogs.Texts(), std::vector<std::string>{c.says}) << c.name << ": one message, nothing else";
    EXPECT_NE(out.str().find(c.says), std::string::npos) << c.name;
    EXPECT_EQ(app::PosF, nullptr) << c.name << ": no form works on a folder it cannot use";
    EXPECT_FALSE(fs::exists(c.folder + "/ReportFile.dat")) << c.name;
    // Also needed after a failed start: DM1 is set before its creation handler runs, so the module
    // exists and has to be freed before the next case makes another.
    app::EndMainBlock();
  }
}

TEST_F(DataModuleStart, AStartWithoutAMainWindowEndsWithAFailureStatus) {
  Make();
  dm.reset();
  kdb::FinalizeDefaultComponents();
  std::ostringstream out;
  app::StartupContext ctx{sys, {}, Factory(), &out};
  // The list is cut to its first entry, the data module, so all creations succeed and still no
  // main form exists. This is a different way out of MainBlock from the one for an unusable
  // folder, with the same exit code.
  EXPECT_EQ(app::MainBlock(ctx, {app::LongLivedForms().front()}), app::kFailedStart);
  EXPECT_NE(out.str().find("The main window could not be made"), std::string::npos) << out.str();
  app::EndMainBlock();
}

// A table the engine cannot open is noted before anything touches it: the
// main window opens, one message names the table and its repair from the
// menu, no restructuring is attempted, and the table stays closed.
TEST_F(DataModuleStart, ADamagedClientsIndexIsNamedOnceAndTheMainWindowOpens) {
  // The whole index scribbled over, or only its header (the first 64 bytes);
  // and the whole index of the default folder beside the program as data
  // folder, whose tables the start checks once, not twice, and still before
  // anything upgrades them.
  struct Case {
    const char* name;
    std::size_t damaged;
    std::string folder;
  };
  const Case cases[] = {{"the whole index", 0, data},
                        {"its header only", 64, sys.root + "/data-header"},
                        {"the default folder's whole index", 0, sys.ProgramFolder() + "/derova"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t damaged = c.damaged;
    if (c.folder != data) {
      // A folder of its own.
      data = c.folder;
      // The case for another folder needs its own starter tables, and the INI has to follow
      // `data`, or the module would start on the folder of the case before.
      app::MakeStarterDataFolder(data);
      kdb::FinalizeDefaultComponents();
      ConfigureDataDir(data);
    }
    Make();
    Fill("pat", {{{"Num", "5551234"}, {"LastNames", "GARCIA"}}});
    Fill("Oper", {{{"Code", "AA"}, {"Password", "x"}, {"Number", "5"}}});  // no first operator asked
    dm.reset();
    kdb::FinalizeDefaultComponents();
    fs::path idx;
    // Looks the index up without regard to case, since the file's name on disk need not be written
    // as the table name is here. An empty path afterwards means that nothing was found and the
    // test stops before it writes anywhere.
    for (const auto& e : fs::directory_iterator(data)) {
      std::string name = e.path().filename().string();
      for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      if (name == "pat.idx") idx = e.path();
    }
    ASSERT_FALSE(idx.empty());
    if (damaged == 0) {
      std::ofstream(idx, std::ios::binary | std::ios::trunc) << std::string(fs::file_size(idx), '\xA5');
    } else {
      // Opened for reading and writing, so the file is not truncated: with 64, bytes 0 to 63 are
      // overwritten and the rest of the index and its length stay as they were.
      std::fstream f(idx, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(0);
      f << std::string(damaged, '\xA5');
    }
    Make();
    dm.reset();
    kdb::FinalizeDefaultComponents();
    // One answer for the one message that is expected.
    h->dialogs.Answer(ui::mrOk);
    std::ostringstream out;
    app::StartupContext ctx{sys, {}, Factory(), &out};
    EXPECT_NE(app::MainBlock(ctx, app::LongLivedForms()), app::kFailedStart) << out.str();
    // Picks out the messages that name this table in this folder. Exactly one is allowed, which
    // catches both a start that stays silent and one that checks the folder twice.
    std::vector<std::string> naming;
    for (const std::string& t : h->dialogs.Texts())
      if (t.find("La tabla pat de la carpeta de datos " + data + " no se puede abrir: ") != std::string::npos)
        naming.push_back(t);
    ASSERT_EQ(naming.size(), 1u) << ::testing::PrintToString(h->dialogs.Texts());
    EXPECT_NE(naming[0].find("\"Repara Archivos\""), std::string::npos) << naming[0];
    ASSERT_NE(app::PosF, nullptr) << "the main window opens";
    EXPECT_EQ(app::PosF->CanRestore, "a");
    EXPECT_FALSE(app::PosF->wwTBLPat->Active()) << "kept closed until repaired";
    // An upgrade would begin with an ALTER statement. The log is not cleared between the cases, so
    // this holds for all the starts made so far.
    EXPECT_TRUE(std::none_of(sqlLog.begin(), sqlLog.end(),
                             [](const std::string& s) { return s.find("ALTER") != std::string::npos; }))
        << ::testing::PrintToString(sqlLog);
    app::EndMainBlock();
  }
}

// A folder made before the drawer report shipped gets it at start; the
// layouts the shop keeps stay as they are.
TEST_F(DataModuleStart, TheStartAddsTheCounterLayoutsAnOlderFolderLacks) {
  Make();
  std::string shopsCoupon;
  {
    // The block ends the life of this table before dm is reset; a table still open on the folder
    // would be in the way of the start below.
    auto reports = Tab("ReportFile");
    reports->Open();
    // Takes one shipped layout out, which makes the folder look older than the program. The coupon
    // is changed as a shop would change it, to show that a layout is added when its name is
    // missing and not when its content differs.
    ASSERT_TRUE(rpt::DeleteStoredTemplate(*reports, "cashd"));
    rpt::Template coupon = rpt::ParseTemplate(rpt::StoredTemplateText(*reports, "Coupon"), "Coupon");
    coupon.Title = "Cupon de la tienda";
    shopsCoupon = rpt::TemplateToJson(coupon);
    rpt::StoreTemplate(*reports, "Coupon", shopsCoupon, coupon.Title);
  }
  dm.reset();
  kdb::FinalizeDefaultComponents();
  h->dialogs.AcknowledgeMessages();
  h->dialogs.Cancel();  // the main window's question for a first operator
  std::ostringstream out;
  app::StartupContext ctx{sys, {}, Factory(), &out};
  // The note about an added layout goes to the standard error output, so it is captured around the
  // main block alone. It is the sign that the layout came from this start.
  testing::internal::CaptureStderr();
  EXPECT_EQ(app::MainBlock(ctx), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("layout \"cashd\" added to " + data), std::string::npos) << log;
  app::EndMainBlock();
  Make();
  auto reports = Tab("ReportFile");
  reports->Open();
  // Compared as text with what was stored, not merely by title, so even a rewritten but equal
  // template would be noticed.
  EXPECT_EQ(rpt::StoredTemplateText(*reports, "Coupon"), shopsCoupon);
  EXPECT_NO_THROW(rpt::StoredTemplateText(*reports, "cashd"));
}

// An error escaping the data module's creation is shown and the other forms are still made, in
// contrast to an unusable data folder, which ends the start. The bad value is "muchas" as the
// capacity of department 1 in Clasif's second row.
TEST_F(DataModuleStart, ABadCapacityIsShownAndTheNextFormsAreStillCreated) {
  Make();
  // Without this the module would not read Clasif at all and the bad capacity would go unnoticed.
  Tab("Department")->DeleteTable();
  Fill("Clasif", {{{"Clasif1", "Camisas"}}, {{"Clasif1", "muchas"}}, {{"Clasif1", "300"}}});
  dm.reset();
  kdb::FinalizeDefaultComponents();

  h->dialogs.AcknowledgeMessages();
  h->dialogs.Cancel();  // the main window's question for a first operator
  std::ostringstream out;
  app::StartupContext ctx{sys, {}, Factory(), &out};
  // The list stays in creation order as forms are added to it.
  for (size_t i = 1; i < app::LongLivedForms().size(); ++i)
    EXPECT_LT(app::LongLivedForms()[i - 1].order, app::LongLivedForms()[i].order);
  EXPECT_EQ(app::LongLivedForms().front().className, "TDM1");
  EXPECT_EQ(app::MainBlock(ctx), 0);
  // Stops here when no message came, as the next line reads the first one. It is the first because
  // the data module is created before the windows that may ask something.
  ASSERT_FALSE(h->dialogs.Texts().empty());
  EXPECT_EQ(h->dialogs.Texts()[0], "'muchas' no es un numero entero valido") << "in the screen's language";
  // The pointer is set before the creation handler runs, so it stays valid after the failure, and
  // the main window can still be told the data folder.
  EXPECT_NE(app::DM1, nullptr);
  EXPECT_NE(app::VariablesF, nullptr) << "the settings store is created after the failing data module";
  EXPECT_EQ(ui::App().Title, "Corvane");
  EXPECT_EQ(ui::App().StyleName(), ui::kAquaLightSlate);
  ASSERT_NE(app::PosF, nullptr) << out.str();
  EXPECT_EQ(ui::App().MainForm, app::PosF);
  EXPECT_TRUE(app::PosF->Visible()) << "shown by the message loop";
  EXPECT_EQ(app::PosF->VariablesF, app::VariablesF);
  EXPECT_EQ(app::PosF->DataFolder, app::DM1->DataDir);
  EXPECT_NE(app::OperPasswf, nullptr);
  // The splash form is gone.
  for (ui::Form* f : ui::App().Forms()) EXPECT_NE(f->ClassName(), "TSplashF");
  app::EndMainBlock();
}

TEST_F(DataModuleStart, ASecondRunOfTheCreationFindsEverythingInPlace) {
  // The counter's reconnect runs the creation handler again.
  Make();
  dm->DataModuleCreate();
  // Drops what the first run executed; from here the log shows the second run alone.
  sqlLog.clear();
  dm->DataModuleCreate();
  EXPECT_TRUE(sqlLog.empty()) << ::testing::PrintToString(sqlLog);
  EXPECT_EQ(dm->TblShift->RecordCount(), app::kShiftRows);
  EXPECT_EQ(dm->TblDept->RecordCount(), 1) << "the starter's total, nothing made again";
  dm->TblInvlMem2->Open();
  // The field count is taken from the catalogue's memory tables, not the data tables, hence the
  // second argument. Opening it after two creations shows that the memory table was neither lost
  // nor given its fields twice.
  EXPECT_EQ(dm->TblInvlMem2->FieldCount(), int(app::TableOf("invlmem2", app::Store::Memory).fields.size()));
  dm->TblInvlMem2->SetIndexName("NumMnD");
  EXPECT_EQ(dm->TblInvlMem2->IndexFieldCount(), 3);
}

// Ticket 100 has two lines and ticket 200 one. The statements copy the lines of one ticket into
// the memory table and then group them by department and price menu.
TEST_F(DataModuleStart, TicketSummaryStatementsCopyAndGroupOneTicketsLines) {
  Make();
  Fill("Department", {{{"Num", "1"}, {"Name", "Camisas"}}});
  Fill("PriceT", {{{"Num", "1"}, {"Title", "Lavado"}}});
  Fill("invl", {{{"Num", "100"}, {"Numi", "2"}, {"Totpc1", "1"}, {"Dist", "1"}, {"MenuNum", "1"}, {"Chrg", "5"},
                 {"Ext", "10"}},
                {{"Num", "100"}, {"Numi", "1"}, {"Totpc1", "2"}, {"Dist", "1"}, {"MenuNum", "1"}, {"Chrg", "3"},
                 {"Ext", "3"}},
                {{"Num", "200"}, {"Numi", "1"}, {"Totpc1", "1"}, {"Dist", "1"}, {"MenuNum", "1"}, {"Chrg", "9"}}});
  dm->DataModuleCreate();
  // Done twice in the order the counter needs, delete and then insert. Without the delete the
  // second pass would leave four lines, and the summary would count the ticket double.
  for (int run = 0; run < 2; ++run) {
    dm->QDelInvlMem2->ExecSQL();
    dm->QInsInvlMem2->ParamByName("invnumv").SetAsInteger(100);
    dm->QInsInvlMem2->ExecSQL();
  }
  dm->TblInvlMem2->Open();
  EXPECT_EQ(dm->TblInvlMem2->RecordCount(), 2) << "the ticket's lines, once";
  dm->QInvlSumary->Close();
  dm->QInvlSumary->ParamByName("invnumv").SetAsInteger(100);
  dm->QInvlSumary->Open();
  // One row, because both lines share Dist 1 and MenuNum 1. The pieces fit Numi times Totpc1 added
  // up, 2 x 1 + 1 x 2 = 4; adding Totpc1 alone would give 3.
  ASSERT_EQ(dm->QInvlSumary->RecordCount(), 1);
  EXPECT_EQ(dm->QInvlSumary->FieldByName("qty").AsInteger(), 3);
  EXPECT_EQ(dm->QInvlSumary->FieldByName("pcs").AsInteger(), 4);
  EXPECT_EQ(dm->QInvlSumary->FieldByName("name").AsString(), "Camisas");
}

TEST_F(DataModuleStart, ShiftGetsTenRowsAndAMissingRowIsAnError) {
  struct Case {
    int before, after;
  };
  // An empty table is filled up to ten rows, one with two rows gets the eight it lacks, and one
  // with twelve is not cut down.
  for (const Case c : {Case{0, 10}, Case{2, 10}, Case{12, 12}}) {
    Make();
    Remake("Shift", [](app::TableSpec&) {});
    Fill("Shift", Rows(size_t(c.before), Row{{"Number", "4"}}));
    dm->DataModuleCreate();
    EXPECT_EQ(dm->TblShift->RecordCount(), c.after) << c.before;
    // With an empty table row 10 is looked up, one of those the start made, and its Number is 1.
    // Otherwise it is the last of the rows filled in before, whose 4 shows that filling up did not
    // overwrite them.
    dm->LocateShiftRow(c.before == 0 ? 10 : c.before);
    EXPECT_EQ(dm->TblShift->FieldByName("Number").AsInteger(), c.before == 0 ? 1 : 4);
  }
  dm->LocateShiftRow(3);
  // The module is the one from the last case, with twelve rows, so 13 is the first number that is
  // missing. The error must not move the table, or the caller would go on with a different shift's
  // row.
  EXPECT_THROW(dm->LocateShiftRow(13), app::EShiftRowMissing);
  EXPECT_EQ(dm->TblShift->FieldByName("RecNum").AsInteger(), 3) << "the current row is left alone";
}

// The clean-up needs two things at once: the day is Tuesday, and no other workstation has the
// guard table open. Each case after the first takes away one of them and expects both lines to
// stay.
TEST_F(DataModuleStart, TuesdayCleanUpRemovesOrphanLinesOnlyOnTheFirstWorkstation) {
  struct Case {
    const char* name;
    ui::DateTime now;
    bool otherWorkstation;
    int linesLeft;
  };
  const Case cases[] = {
      {"Tuesday", kTuesday, false, 1},
      {"Monday", kMonday, false, 2},
      {"Tuesday, another workstation running", kTuesday, true, 2},
  };
  for (const Case& c : cases) {
    Make(c.now);
    Remake("inv", [](app::TableSpec&) {});
    Remake("invl", [](app::TableSpec&) {});
    Fill("inv", {{{"Num", "100"}}});
    Fill("invl", {{{"Num", "100"}, {"Desc", "Camisa"}}, {{"Num", "200"}, {"Desc", "orphan"}}});
    // Another workstation: a session of its own holding the guard table.
    kdb::TKDBSession other(nullptr);
    // The guard works between sessions, so the other workstation needs one with a name of its own;
    // a table in the module's session would not count as someone else's.
    other.SetSessionName("OtherWorkstation");
    other.Open();
    kdb::TKDBTable guard(nullptr);
    guard.SetSessionName("OtherWorkstation");
    guard.SetDatabaseName(data);
    guard.SetTableName("Loyalty");
    if (c.otherWorkstation) guard.Open();
    dm->DataModuleCreate();
    // Closed before anything is counted and before the next case makes its module; it is harmless
    // where the guard was not opened.
    guard.Close();
    EXPECT_EQ(Count("invl"), c.linesLeft) << c.name;
    // Whatever the outcome, the module ends with the guard table open and shared. Left exclusive,
    // it would shut out the next workstation that starts.
    EXPECT_TRUE(dm->TblLoyalty->Active()) << c.name;
    EXPECT_FALSE(dm->TblLoyalty->Exclusive()) << c.name;
  }
}

TEST_F(DataModuleStart, PromisedPiecesDayLabelsInBothLanguages) {
  struct Case {
    const char* lang;
    const char* weekDay;
    bool englishScreens;
  };
  // The two uses of the setting differ. "EN" and "ENU" in any case turn the screens English, but
  // the day label turns English for "ENU" alone: "EN" has English screens and still "Lu.5". A lone
  // "E" changes neither.
  const Case cases[] = {{"", "Lu.5", false}, {"E", "Lu.5", false}, {"EN", "Lu.5", true},
                        {"ENU", "Mo.5", true}, {"enu", "Mo.5", true}};
  for (const Case& c : cases) {
    ConfigureDataDir(data, std::string("[Lang]\nLang=") + c.lang + "\n");
    Make();
    Remake("countpc", [](app::TableSpec&) {});
    Fill("countpc", {{{"DDate", "2026-01-05"}, {"Pices1", "2"}, {"Pices2", "3"}, {"Pices10", "4"}}});
    dm->DataModuleCreate();
    dm->wwTblCntpc->First();
    EXPECT_EQ(dm->wwTblCntpc->FieldByName("WeekDay").AsString(), c.weekDay) << c.lang;
    // The calculated total adds the departments' columns, those left empty counting as nothing: 2
    // + 3 + 4 = 9. Column 10 is filled on purpose, to show that the sum reaches the last one.
    EXPECT_EQ(dm->wwTblCntpc->FieldByName("TotalpcC").AsInteger(), 9) << c.lang;
    EXPECT_EQ(ui::App().localizer().English(), c.englishScreens) << c.lang;
  }
  // The two ends of the week, where a day index that is off by one would show: 11 January 2026 is
  // a Sunday and the 17th a Saturday.
  EXPECT_EQ(app::WeekDayLabel(kdb::EncodeDate(2026, 1, 11), ""), "Do.11");
  EXPECT_EQ(app::WeekDayLabel(kdb::EncodeDate(2026, 1, 17), "ENU"), "Sa.17");
}

TEST_F(DataModuleStart, TheLanguageSettingSwitchesTheMainWindowsTexts) {
  // The ticket-number label is the text the program has in both languages
  // (the English receipts are chosen by it).
  for (const auto& [lang, label] : {std::pair<std::string, std::string>{"ENU", "Invoice"}, {"", "Factura"}}) {
    ConfigureDataDir(data, "[Lang]\nLang=" + lang + "\n");
    Make();
    dm.reset();
    kdb::FinalizeDefaultComponents();
    h->dialogs.AcknowledgeMessages();
    h->dialogs.Cancel();  // the question for a first operator
    std::ostringstream out;
    app::StartupContext ctx{sys, {}, Factory(), &out};
    EXPECT_EQ(app::MainBlock(ctx), 0) << lang;
    ASSERT_NE(app::PosF, nullptr) << out.str();
    // "Invoice" comes from the text that RegisterEnglishTexts gives the localizer, and "Factura"
    // is the form's own caption. MainBlock has to register the text before it creates the window
    // for this to hold.
    EXPECT_EQ(app::PosF->Label3.Caption(), label) << lang;
    app::EndMainBlock();
  }
}

TEST_F(DataModuleStart, LockOnTheInvoiceSeriesAsksToRetry) {
  struct Case {
    std::vector<int> answers;
  };
  // Each Yes leads to another try and another question, and the No ends it. So the answers Yes,
  // Yes, No must produce exactly three messages, and a single No one.
  for (const Case& c : {Case{{ui::mrNo}}, Case{{ui::mrYes, ui::mrYes, ui::mrNo}}}) {
    Make();
    dm->DataModuleCreate();
    // One retry with the shortest wait, so that each try fails quickly while the other session
    // keeps the row.
    dm->KDBSession1->SetLockRetryCount(1);
    dm->KDBSession1->SetLockWaitTime(1);
    kdb::TKDBSession other(nullptr);
    other.SetSessionName("OtherWorkstation");
    other.Open();
    kdb::TKDBTable series(nullptr);
    series.SetSessionName("OtherWorkstation");
    series.SetDatabaseName(data);
    series.SetTableName("SysINum");
    series.Open();
    // Edit is what locks the row for the other session; the open alone would not stop the module's
    // edit.
    series.Edit();
    for (int a : c.answers) h->dialogs.Answer(a);
    dm->TblSystemINum->First();
    // EAbort is the quiet exception: the operator has already answered the question, so no further
    // error box is due. The table must be back in browse state, not half way into an edit.
    EXPECT_THROW(dm->TblSystemINum->Edit(), kdb::EAbort);
    EXPECT_EQ(dm->TblSystemINum->State(), kdb::dsBrowse);
    const auto texts = h->dialogs.Texts();
    ASSERT_EQ(texts.size(), c.answers.size());
    for (const std::string& t : texts)
      EXPECT_EQ(t, "The record you are trying to edit is currently locked, do you want to try to edit this record "
                   "again?");
    // Gives the row lock back before the next case makes a new module on the same folder.
    series.Cancel();
    series.Close();
  }
}

TEST_F(DataModuleStart, LegacyConfiguredFolderIsUpgradedOnceAndTheAccountRowIsKept) {
  Make();
  // The columns that later versions of the tables added stand last in the catalogue, so dropping
  // the last field gives the older layout.
  Remake("trans", [](app::TableSpec& s) { s.fields.pop_back(); });  // no Route
  Remake("pat", [](app::TableSpec& s) { s.fields.pop_back(); });    // no CredLimit
  Remake("Tag", [](app::TableSpec& s) { s.fields.pop_back(); });    // no LotNum
  Remake("EmailConf", [](app::TableSpec& s) {
    for (auto& f : s.fields)
      if (f.name == "From" || f.name == "UserName" || f.name == "Password") f.size = 10;
  });
  // The account row is written while the columns are still 10 wide, with values that fit. It has
  // to come through the widening to 50 and 20 and then be read into the mail settings, where
  // FillerN is the port.
  Fill("EmailConf", {{{"Host", "smtp.shop"}, {"FillerN", "587"}, {"UserName", "tienda"}, {"Password", "clave"}}});
  Fill("trans", {{{"Date", "2026-01-02"}, {"InvNum", "7"}, {"Type", "PP"}}});

  dm->DataModuleCreate();
  EXPECT_NE(dm->wwTblTrans->FindField("Route"), nullptr);
  EXPECT_EQ(dm->wwTblTrans->RecordCount(), 1);
  EXPECT_NE(dm->TblTag->FindField("LotNum"), nullptr);
  {
    auto pat = Tab("pat");
    pat->Open();
    EXPECT_NE(pat->FindField("CredLimit"), nullptr);
    pat->Close();
    auto conf = Tab("EmailConf");
    conf->Open();
    EXPECT_EQ(conf->FieldByName("From").Size(), 50);
    EXPECT_EQ(conf->FieldByName("UserName").Size(), 50);
    EXPECT_EQ(conf->FieldByName("Password").Size(), 20);
    EXPECT_EQ(conf->RecordCount(), 1);
    EXPECT_EQ(conf->FieldByName("Password").AsString(), "clave");
  }
  EXPECT_EQ(dm->IdSMTP1.Host, "smtp.shop");
  EXPECT_EQ(dm->IdSMTP1.Port, 587);
  EXPECT_EQ(dm->IdSMTP1.UserName, "tienda");
  EXPECT_TRUE(dm->IdSMTP1.VerifyServerCertificate);
  // Proves that the log does see the upgrade's statements; otherwise the empty log after the
  // second start would mean nothing.
  EXPECT_FALSE(sqlLog.empty());

  // A second start finds nothing to do.
  sqlLog.clear();
  Make();
  dm->DataModuleCreate();
  EXPECT_TRUE(sqlLog.empty()) << ::testing::PrintToString(sqlLog);
  EXPECT_EQ(Count("EmailConf"), 1);
}

// The default folder beside the program as the data folder: checked and
// upgraded once per start, as any other data folder.
TEST_F(DataModuleStart, TheDefaultFolderAsDataFolderIsUpgradedOnce) {
  // Moves the helpers to the default folder. The INI is emptied as well, because the one from
  // SetUp still names the other folder and would win.
  data = sys.ProgramFolder() + "/derova";
  app::MakeStarterDataFolder(data);
  kdb::FinalizeDefaultComponents();
  WriteFile(sys.ProgramFolder() + "/Kalvo.ini", "");
  Make();
  Remake("trans", [](app::TableSpec& s) { s.fields.pop_back(); });  // no Route
  Remake("pat", [](app::TableSpec& s) { s.fields.pop_back(); });    // no CredLimit
  dm->DataModuleCreate();
  // Compared in normal form, since the default folder may be written with a different slash from
  // the path put together here.
  EXPECT_EQ(fs::path(dm->DataDir).lexically_normal(), fs::path(data + "/").lexically_normal());
  EXPECT_NE(dm->wwTblTrans->FindField("Route"), nullptr);
  {
    auto pat = Tab("pat");
    pat->Open();
    EXPECT_NE(pat->FindField("CredLimit"), nullptr);
  }
  const auto alters = std::count_if(sqlLog.begin(), sqlLog.end(),
                                    [](const std::string& q) { return q.find("ALTER") != std::string::npos; });
  // One statement for Route in trans and one for CredLimit in pat. The default folder is also the
  // data folder here, and handling it once in each role must not run the upgrade twice.
  EXPECT_EQ(alters, 2) << ::testing::PrintToString(sqlLog);
  EXPECT_TRUE(h->dialogs.Texts().empty()) << ::testing::PrintToString(h->dialogs.Texts());

  sqlLog.clear();
  Make();
  dm->DataModuleCreate();
  EXPECT_TRUE(sqlLog.empty()) << ::testing::PrintToString(sqlLog);
}

// Client numbers of ten digits: an older folder's 32-bit client columns are
// widened at the start, every row kept, whether the table has one such column
// or two; the columns the check found wide already are left alone, and a
// second start finds nothing to do.
TEST_F(DataModuleStart, NarrowClientNumbersAreWidenedOnceKeepingTheRows) {
  Make();
  // Makes an edit for Remake that turns the named fields back into 32-bit integers. The lambda
  // copies the initializer list, which does not copy the array behind it, so the result has to be
  // used within the same statement, as the two calls below do.
  auto narrow = [](std::initializer_list<const char*> fields) {
    return [fields](app::TableSpec& s) {
      for (auto& f : s.fields)
        for (const char* name : fields)
          if (f.name == name) f.type = kdb::ftInteger;
    };
  };
  Remake("Birthday", narrow({"Num"}));
  Remake("inv", narrow({"Pat", "WhoP"}));
  Fill("Birthday", {{{"Num", "5551234"}, {"Num2", "1"}, {"BMonth", "3"}, {"BDay", "9"}}});
  Fill("inv", {{{"Num", "7"}, {"Pat", "5551234"}, {"WhoP", "5550000"}}});

  dm->DataModuleCreate();
  const auto alters = [&] {
    return std::count_if(sqlLog.begin(), sqlLog.end(),
                         [](const std::string& q) { return q.find("ALTER") != std::string::npos; });
  };
  // One statement per narrow column: Num in Birthday, and Pat and WhoP in inv. Columns that were
  // already wide add none.
  EXPECT_EQ(alters(), 3) << ::testing::PrintToString(sqlLog);
  {
    auto birthday = Tab("Birthday");
    birthday->Open();
    EXPECT_EQ(birthday->FieldByName("Num").DataType(), kdb::ftLargeint);
    EXPECT_EQ(birthday->RecordCount(), 1);
    EXPECT_EQ(birthday->FieldByName("Num").AsString(), "5551234");
    auto inv = Tab("inv");
    inv->Open();
    EXPECT_EQ(inv->FieldByName("Pat").DataType(), kdb::ftLargeint);
    EXPECT_EQ(inv->FieldByName("WhoP").DataType(), kdb::ftLargeint);
    EXPECT_EQ(inv->FieldByName("WhoP").AsString(), "5550000");
  }

  sqlLog.clear();
  Make();
  dm->DataModuleCreate();
  EXPECT_EQ(alters(), 0) << ::testing::PrintToString(sqlLog);
}

// The check stays on unless the setting clearly says no. An empty value counts as not set, so a
// key left without a value does not turn it off.
TEST_F(DataModuleStart, OnlyAnExplicitSettingTurnsOffCertificateChecks) {
  const std::pair<const char*, bool> cases[] = {{"", true}, {"1", true}, {"yes", true}, {"0", false}, {"No", false},
                                                {"false", false}};
  for (const auto& [value, verify] : cases) {
    ConfigureDataDir(data, std::string("[Mail]\nVerifyServerCertificate=") + value + "\n");
    Make();
    dm->DataModuleCreate();
    EXPECT_EQ(dm->IdSMTP1.VerifyServerCertificate, verify) << value;
  }
}

}  // namespace

namespace {

TEST_F(DataModuleStart, ANarrowEmailColumnIsWidenedOnceAndNoRowIsLeftBehind) {
  Make();
  // Picks the field by its position in the catalogue, so a column put in before Email would make
  // this narrow the wrong one.
  Remake("EmailCli", [](app::TableSpec& s) { s.fields[2].size = 30; });  // Email
  Fill("EmailCli", {{{"Num", "5551234"}, {"Email", "ana@example.org"}}});
  // Uses the module's session directly, without running the creation. As a local of the test it is
  // gone before TearDown releases dm.
  auto sql = Factory()(*dm->KDBSession1, data);
  // The first pass finds the column 30 wide and widens it, the second finds 50 and must answer
  // false. The 40 passed below lies between the two sizes, so it tells them apart.
  for (bool widened : {true, false}) {
    auto t = Tab("EmailCli");
    t->Open();
    EXPECT_EQ(app::WidenByTestValue(*sql, *t, app::QAlterEmail(), 40), widened);
    // Closed and opened again so that the size is read from the table on disk and not from the
    // fields of the earlier open. The record count of 1 then shows that the check added no row of
    // its own.
    t->Close();
    t->Open();
    EXPECT_EQ(t->FieldByName("Email").Size(), 50);
    EXPECT_EQ(t->RecordCount(), 1);
    EXPECT_EQ(t->FieldByName("Email").AsString(), "ana@example.org");
  }
}

}  // namespace

namespace {

TEST_F(DataModuleStart, ReportNamesAreWidenedOnceKeepingTheTemplates) {
  Make();
  Remake("ReportFile", [](app::TableSpec& s) { s.fields[0].size = 10; });  // RepName as it was
  // "ETMT88SUMA" fills the old width of 10 exactly, so a name cut by one character during the
  // widening would no longer be found.
  Fill("ReportFile", {{{"RepName", "ETMT88SUMA"}, {"Report", "{\"format\": 1}"}}, {{"RepName", "CASHD"}}});
  // Counts over the whole log, which is not cleared in this test. The count must therefore still
  // be 1 after the second start, not 0.
  auto redefines = [this] {
    return std::count_if(sqlLog.begin(), sqlLog.end(),
                         [](const std::string& s) { return s.find("REDEFINE \"RepName\"") != std::string::npos; });
  };
  dm->DataModuleCreate();
  EXPECT_EQ(redefines(), 1);
  {
    auto t = Tab("ReportFile");
    t->Open();
    EXPECT_EQ(t->FieldByName("RepName").Size(), 20);
    // Two rows and no more: the shipped layouts are added by the main block's step for the data
    // module, not by DataModuleCreate itself.
    ASSERT_EQ(t->RecordCount(), 2);
    ASSERT_TRUE(t->Locate("RepName", kdb::TKDBVariant::String("ETMT88SUMA"), 0));
    EXPECT_EQ(t->FieldByName("Report").AsString(), "{\"format\": 1}");
    // Twelve characters, which the old column could not hold; finding the name again shows that it
    // was stored whole.
    apptest::ShopData::Append(*t, {{"RepName", "Einv40generi"}});
    ASSERT_TRUE(t->Locate("RepName", kdb::TKDBVariant::String("Einv40generi"), 0));
  }
  Make();
  dm->DataModuleCreate();
  EXPECT_EQ(redefines(), 1) << "a wide column is left alone";
}

}  // namespace

TEST_F(DataModuleStart, TablesAddedToTheCatalogueSinceTheFolderWasMadeAreMadeEmptyAndNoOtherIsTouched) {
  Make();
  // A folder from before these tables: the ones the catalogue holds go.
  std::vector<std::string> gone;
  for (const std::string name : {"CCLog", "CashOut", "CountCC", "TraSt"}) {
    // Names that the catalogue does not hold are passed over, so the list may run ahead of it.
    // CCLog has to be among those it holds, as the checks below use it by name.
    if (!app::FindTable(name)) continue;
    Tab(name)->DeleteTable();
    gone.push_back(name);
  }
  ASSERT_FALSE(gone.empty());
  Fill("Clasif", {{{"Clasif1", "Camisas"}}});
  ASSERT_FALSE(Tab("CCLog")->Exists());

  dm->DataModuleCreate();
  for (const std::string& name : gone) {
    auto t = Tab(name);
    ASSERT_TRUE(t->Exists()) << name;
    t->Open();
    // The new tables must have the catalogue's fields and be empty; the start makes the table and
    // puts no rows of its own in it.
    EXPECT_EQ(t->FieldCount(), int(app::TableOf(name).fields.size())) << name;
    EXPECT_EQ(t->RecordCount(), 0) << name;
  }
  // What the folder held stays as it was.
  EXPECT_EQ(Count("Clasif"), 1);
  EXPECT_EQ(Count("system"), 1);
  // The next start finds them in place and keeps what they hold.
  Fill("CCLog", {{{"InvNum", "977"}}});
  dm->DataModuleCreate();
  EXPECT_EQ(Count("CCLog"), 1);
}
