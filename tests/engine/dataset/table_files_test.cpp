// A data folder's files as the program and kdbsql meet them: a folder that
// is not there is said to be missing (one that may not be written is
// refused as access denied), and a dropped or renamed table leaves none of
// its backups behind under its old name.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/kdb_cursor.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_table.h"
#include "engine/lib/kdb_errors.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "tests/engine/dataset/kdbsql_tool.h"
#include "tests/engine/dataset/scripted_role.h"
#include "tests/support/kdb_test_support.h"

namespace kdb {
namespace {

namespace fs = std::filesystem;
using kdbtest::EngineCodeOf;
using kdbtest::ErrorOf;

// The files of the folder whose names begin with `table` and a dot, sorted.
std::vector<std::string> FilesOf(const std::string& folder, const std::string& table) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(table + ".", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Named(const std::string& table, std::vector<std::string> extensions) {
  for (std::string& e : extensions) e = table + e;
  std::sort(extensions.begin(), extensions.end());
  return extensions;
}

const std::vector<std::string> kTableFiles{".blb", ".dat", ".idx"};
const std::vector<std::string> kWithBackups{".bbk", ".blb", ".dat", ".dbk", ".ibk", ".idx"};

// A table with a memo, filled and altered once: its files and the backups
// of the ALTER.
const char* const kNotesTable =
    "CREATE TABLE notes (Num INTEGER, Note MEMO, PRIMARY KEY (Num));\n"
    "INSERT INTO notes VALUES (1, 'before the change');\n"
    "ALTER TABLE notes ADD Extra INTEGER;\n";

class TableFiles : public DataModuleQueryTest {
 protected:
  void Connect(const std::string& folder) { MakeDataModule(folder); }
  void Exec(const std::string& sql) { Query(sql).ExecSQL(); }
  TKDBTable& Table(const std::string& name) {
    auto* t = new TKDBTable(module);
    t->SetDatabaseName("vovovovav");
    t->SetTableName(name);
    return *t;
  }
  kdbtest::TempDir dir;
};

// ---- a folder that is not there -----------------------------------------------------

// Every change or read in a folder that does not exist is refused as
// missing (11010, naming the folder), never as access denied.
TEST_F(TableFiles, AMissingFolderIsSaidToBeMissing) {
  const std::string folder = dir.Path() + "/gone";
  Connect(folder);
  const struct {
    const char* what;
    std::function<void()> run;
  } cases[] = {
      {"CREATE TABLE", [&] { Exec("CREATE TABLE t (a INTEGER)"); }},
      {"DROP TABLE", [&] { Exec("DROP TABLE t"); }},
      {"RENAME TABLE", [&] { Exec("RENAME TABLE t TO u"); }},
      {"the table's CreateTable",
       [&] {
         TKDBTable& t = Table("t");
         t.FieldDefs().Add("a", ftInteger);
         t.CreateTable();
       }},
      {"SELECT", [&] { Query("SELECT * FROM t").Open(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string message;
    EXPECT_EQ(EngineCodeOf([&] {
                try {
                  c.run();
                } catch (const std::exception& e) {
                  message = e.what();
                  throw;
                }
              }),
              kErrFileNotFound);
    EXPECT_NE(message.find(folder), std::string::npos) << message;
    EXPECT_NE(message.find("does not exist"), std::string::npos) << message;
  }
  EXPECT_FALSE(fs::exists(folder));
}

// A folder this user may not write is refused as access denied: the tool
// runs as another user (nobody) when the test runs as the superuser, whom
// no folder's rights stop.
TEST_F(TableFiles, KdbsqlSaysAFolderIsMissingAndAFolderItMayNotWriteIsDenied) {
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string missing = dir.Path() + "/gone";
  auto run = kdbtest::RunKdbsql("CREATE TABLE t (a INTEGER);\n", dir.File("make.sql"), missing);
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("no folder " + missing), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Access denied"), std::string::npos) << run.output;

  const std::string closed = dir.Path() + "/closed";
  ASSERT_EQ(::mkdir(closed.c_str(), 0755), 0);
  const bool superuser = ::geteuid() == 0;
  if (!superuser) ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
  run = kdbtest::RunKdbsql("CREATE TABLE t (a INTEGER);\n", dir.File("make.sql"), closed, superuser ? 65534 : -1);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("KDB Engine Error # 11013 Access denied"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::is_empty(closed));
}

// ---- backups of a dropped or renamed table ------------------------------------------

// DROP TABLE and the table component's DeleteTable take the table's backups
// with it: a later table of the name starts with none.
TEST_F(TableFiles, DropLeavesNoBackupsBehind) {
  Connect(dir.Path());
  for (const bool component : {false, true}) {
    SCOPED_TRACE(component ? "DeleteTable" : "DROP TABLE");
    Exec(kNotesTable);
    ASSERT_EQ(FilesOf(dir.Path(), "notes"), Named("notes", kWithBackups));
    if (component)
      Table("notes").DeleteTable();
    else
      Exec("DROP TABLE notes");
    EXPECT_TRUE(FilesOf(dir.Path(), "notes").empty());
    Exec("CREATE TABLE notes (Num INTEGER, Note MEMO, PRIMARY KEY (Num))");
    EXPECT_EQ(FilesOf(dir.Path(), "notes"), Named("notes", kTableFiles));
    Exec("DROP TABLE notes");
  }
}

// RENAME TABLE and the table component's RenameTable take the backups along
// under the new name, unchanged (they stay this table's backups), and
// backups the new name had from a table dropped before go: none of them
// passes for this table's.
TEST_F(TableFiles, RenameTakesTheBackupsAlong) {
  Connect(dir.Path());
  for (const bool component : {false, true}) {
    SCOPED_TRACE(component ? "RenameTable" : "RENAME TABLE");
    Exec(kNotesTable);
    const auto dataBackup = kdbtest::ReadWholeFile(dir.File("notes.dbk"));
    kdbtest::WriteWholeFile(dir.File("kept.ibk"), {'o', 'l', 'd'});
    if (component)
      Table("notes").RenameTable("kept");
    else
      Exec("RENAME TABLE notes TO kept");
    EXPECT_TRUE(FilesOf(dir.Path(), "notes").empty());
    EXPECT_EQ(FilesOf(dir.Path(), "kept"), Named("kept", kWithBackups));
    EXPECT_EQ(kdbtest::ReadWholeFile(dir.File("kept.dbk")), dataBackup);
    EXPECT_NE(kdbtest::ReadWholeFile(dir.File("kept.ibk")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(Rows("SELECT Num, Note FROM kept"), (std::vector<std::string>{"1|before the change"}));
    Exec("DROP TABLE kept");
    EXPECT_TRUE(FilesOf(dir.Path(), "kept").empty());
  }
  // A table without backups renamed onto a name with stale ones.
  Exec("CREATE TABLE plain (Num INTEGER, PRIMARY KEY (Num))");
  kdbtest::WriteWholeFile(dir.File("other.dbk"), {'o', 'l', 'd'});
  Exec("RENAME TABLE plain TO other");
  EXPECT_EQ(FilesOf(dir.Path(), "other"), Named("other", {".dat", ".idx"}));
}

TEST_F(TableFiles, KdbsqlDropAndRenameLeaveNoBackupsBehind) {
  const std::string folder = dir.Path() + "/data";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  auto run = kdbtest::RunKdbsql(std::string(kNotesTable) + "RENAME TABLE notes TO kept;\n", dir.File("rename.sql"),
                                folder);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(FilesOf(folder, "notes").empty());
  EXPECT_EQ(FilesOf(folder, "kept"), Named("kept", kWithBackups));
  run = kdbtest::RunKdbsql("DROP TABLE kept;\n" + std::string(kNotesTable) + "DROP TABLE notes;\n",
                           dir.File("drop.sql"), folder);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(FilesOf(folder, "kept").empty());
  EXPECT_TRUE(FilesOf(folder, "notes").empty());
}

// ---- a drop or rename killed part-way ---------------------------------------------

// A workstation that drops or renames "notes" (to "kept") and is killed
// right before a chosen write, rename or removal on disk.  The first line is
// the folder; then, one per line:
//   arm <k>          dies before its k-th write from now on (0: never)
//   rename | drop    the table's own rename or drop: "ok <writes>" or
//                    "fail <code>"
constexpr char kMoverRole[] = "--kdb-backup-mover";

void RunMover() {
  std::string folder;
  std::getline(std::cin, folder);
  TKDBEngineManager engine;
  engine.Initialize("kdb.lck");
  auto session = std::make_unique<TKDBSessionManager>(engine);
  TKDBDatabaseManager* db = session->OpenDatabase("shop", folder, false);
  kdbtest::AnswerCommands([&](const std::string& verb, int n) -> std::string {
    if (verb == "arm") {
      kdbtest::ArmKillAtDiskWrite(n);
      return "ok";
    }
    const int code = EngineCodeOf([&] {
      TKDBCursor c(*db);
      c.SetTableName("notes");
      if (verb == "rename")
        c.RenameTable("kept");
      else
        c.DeleteTable();
    });
    return code != 0 ? "fail " + std::to_string(code) : "ok " + std::to_string(kdbtest::DiskWritesSinceArmed());
  });
  session->CloseDatabase(db);
}

const kdbtest::RoleDispatch moverDispatch(kMoverRole, RunMover);

// The folder's files apart from the lock file.
std::vector<std::string> FolderFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename() != "kdb.lck") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Killed before each of its writes, renames and removals, a rename leaves
// the table with all its backups under exactly one name, and a drop leaves
// all of them or none, once the folder is next opened (kdbsql, another
// process, opens it); nothing set aside stays behind.
TEST_F(TableFiles, DropOrRenameKilledAtEachStepKeepsTheBackupsWithTheTable) {
  const std::string pristine = dir.Path() + "/pristine", folder = dir.Path() + "/data";
  ASSERT_EQ(::mkdir(pristine.c_str(), 0755), 0);
  ASSERT_EQ(kdbtest::RunKdbsql(kNotesTable, dir.File("make.sql"), pristine).status, 0);
  const auto restore = [&] {
    fs::remove_all(folder);
    fs::copy(pristine, folder);
  };
  for (const std::string op : {"rename", "drop"}) {
    restore();
    int writes = 0;
    {
      kdbtest::ScriptedChild mover(kMoverRole);
      kdbtest::WaitReady(mover, folder);
      ASSERT_EQ(mover.Command("arm 0"), "ok");
      const std::vector<int> counted = kdbtest::NumbersOf(mover.Command(op));
      ASSERT_EQ(counted.size(), 1u);
      writes = counted[0];
    }
    ASSERT_GE(writes, 4);
    int whole = 0, done = 0;
    for (int k = 1; k <= writes; ++k) {
      SCOPED_TRACE(op + " killed before write " + std::to_string(k) + " of " + std::to_string(writes));
      restore();
      {
        kdbtest::ScriptedChild mover(kMoverRole);
        kdbtest::WaitReady(mover, folder);
        ASSERT_EQ(mover.Command("arm " + std::to_string(k)), "ok");
        EXPECT_EQ(mover.Command(op), "broken");
      }
      const auto run = kdbtest::RunKdbsql("", dir.File("open.sql"), folder);
      EXPECT_EQ(run.status, 0) << run.output;
      const auto files = FolderFiles(folder);
      auto expected = Named("notes", kWithBackups);
      if (files == expected) {
        ++whole;
        continue;
      }
      ++done;
      expected = op == "rename" ? Named("kept", kWithBackups) : std::vector<std::string>{};
      EXPECT_EQ(files, expected);
    }
    EXPECT_GT(whole, 0);
    EXPECT_GT(done, 0);
  }
}

}  // namespace
}  // namespace kdb
