// A data folder's files as the program and kdbsql meet them: a folder that
// is not there is said to be missing (one that may not be written is
// refused as access denied), and a dropped or renamed table leaves none of
// its backups behind under its old name.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_table.h"
#include "engine/lib/kdb_errors.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "tests/engine/dataset/kdbsql_tool.h"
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

}  // namespace
}  // namespace kdb
