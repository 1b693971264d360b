// A full disk under the statements that write: every one fails with an
// error naming the table (never a work file of its own), leaves no file
// behind in the data folder or the private folder, and leaves the table as
// it was, its record count included; once there is room again the same
// statement goes through.
//
// The disk is made full for this process alone: no file may be written at
// or past a given size (RLIMIT_FSIZE, with SIGXFSZ ignored, so that such a
// write fails with EFBIG as a full disk fails with ENOSPC).

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/lib/kdb_errors.h"
#include "statement_shop.h"

namespace kdbtest {
namespace {

namespace fs = std::filesystem;

// Runs fn while no file may be written at or past limit bytes.
void WithFilesLimitedTo(uintmax_t limit, const std::function<void()>& fn) {
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = rlim_t(limit);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  fn();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
}

// The files of a folder but its lock file (made at its first use).
std::vector<std::string> FilesButTheLockFile(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename() != "kdb.lck") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct FullDiskShop : StatementShop {
  FullDiskShop() {
    Execute("CREATE TABLE items (ID INTEGER, Name VARCHAR(40), Note MEMO, PRIMARY KEY (ID))");
    for (int i = 1; i <= 300; ++i)
      Execute("INSERT INTO items VALUES (" + std::to_string(i) + ", 'item " + std::to_string(i) + "', REPEAT('n' FOR " +
              std::to_string(50 + i % 200) + "))");
  }
  uintmax_t SizeOf(const char* extension) { return fs::file_size(dir.File(std::string("items") + extension)); }
  // The message of the engine error sql raises, "" when it runs.
  std::string ErrorText(const std::string& sql) {
    try {
      Execute(sql);
    } catch (const kdb::EKDBEngineError& e) {
      return e.what();
    }
    return "";
  }
  std::string Count() {
    std::unique_ptr<kdb::TKDBStatementHandle> s = kdb::StatementFactory()(*db);
    s->PrepareStatement("SELECT COUNT(*) FROM items", 1, 1);
    kdb::TKDBCursor* r = nullptr;
    s->ExecuteStatement(r, 0, nullptr, nullptr, false);
    std::vector<uint8_t> rec(r->RecordSize());
    r->SetToBegin();
    if (r->GetNextRecord(rec.data()) != 0) return "none";
    return FieldText(*r, *r->FieldDefinition(1), rec.data());
  }
  // VERIFY TABLE found nothing to report.
  bool Sound() {
    kdb::TKDBExprParser parser;
    kdb::TKDBExprVerifier verifier;
    kdb::TKDBQueryManager query(parser, verifier);
    query.ParseStatement("VERIFY TABLE items", 1, 1, db->ProperDatabaseName(), nullptr);
    kdb::PrepareOtherStatement(query, *db);
    kdb::ExecuteOtherStatement(query, *db);
    return query.FTableSound;
  }
  // The table's record count as a cursor of this session has it.
  int32_t RecordCount() {
    kdb::TKDBCursor c(*db);
    c.SetTableName("items");
    c.OpenCursor();
    const int32_t n = c.RecordCount();
    c.CloseCursor();
    return n;
  }
};

TEST(StatementDiskFull, EveryWritingStatementFailsNamingItsTableAndLeavesItAsItWas) {
  struct Case {
    const char* name;
    const char* sql;
    // The size no file may reach, from the table's files as they are.
    std::function<uintmax_t(FullDiskShop&)> limit;
  };
  const Case cases[] = {
      {"ALTER, the table written again", "ALTER TABLE items ADD COLUMN Extra INTEGER",
       [](FullDiskShop& s) { return s.SizeOf(".dat") / 2; }},
      {"ALTER, the indexes built again in place", "ALTER TABLE items TEXT INDEX (Name, Note)",
       [](FullDiskShop& s) { return s.SizeOf(".idx") + 2048; }},
      {"OPTIMIZE", "OPTIMIZE TABLE items", [](FullDiskShop& s) { return s.SizeOf(".dat") / 2; }},
      {"CREATE INDEX, no room for the index's copy", "CREATE INDEX ByName ON items (Name)",
       [](FullDiskShop&) { return uintmax_t(600); }},
      // The copy is made; the new index's pages then find no room, some as
      // the caches fill, the rest at the flush that ends the build.
      {"CREATE INDEX, no room for the new index", "CREATE INDEX ByName ON items (Name)",
       [](FullDiskShop& s) { return s.SizeOf(".idx") + 1024; }},
      {"CREATE INDEX, room for half the new index", "CREATE INDEX ByName ON items (Name)",
       [](FullDiskShop& s) { return s.SizeOf(".idx") * 3 / 2; }},
      {"INSERT", "INSERT INTO items VALUES (301, 'item 301', REPEAT('m' FOR 900))",
       [](FullDiskShop& s) { return std::min(s.SizeOf(".dat"), s.SizeOf(".blb")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FullDiskShop shop;
    const std::vector<std::string> rows = shop.Rows("items");
    const std::vector<std::string> columns = shop.Columns("items");
    const std::vector<std::string> data = FilesButTheLockFile(shop.dir.Path());
    const std::vector<std::string> work = FilesButTheLockFile(shop.privateDir.Path());
    std::string error;
    WithFilesLimitedTo(c.limit(shop), [&] { error = shop.ErrorText(c.sql); });
    EXPECT_NE(error, "") << "the statement went through";
    EXPECT_NE(error.find("'items'"), std::string::npos) << error;
    EXPECT_EQ(FilesButTheLockFile(shop.dir.Path()), data) << error;
    EXPECT_EQ(FilesButTheLockFile(shop.privateDir.Path()), work) << error;
    EXPECT_EQ(shop.Rows("items"), rows);
    EXPECT_EQ(shop.Columns("items"), columns);
    EXPECT_EQ(shop.Count(), "300");
    EXPECT_EQ(shop.RecordCount(), 300);
    EXPECT_TRUE(shop.Sound());
    // With room again, the same statement goes through.
    EXPECT_EQ(shop.ExecuteErrorOf(c.sql), "");
    EXPECT_TRUE(shop.Sound());
  }
}

// A repair that finds no room for its safety copies fails with an error
// naming the table (a repair that did not happen is never answered as
// "sound" or "repaired"), leaves no copy cut short beside it and the table
// as it was; with room again it goes through.
TEST(StatementDiskFull, ARepairWithoutRoomFailsAndLeavesTheTableAsItWas) {
  const std::pair<const char*, std::function<uintmax_t(FullDiskShop&)>> cases[] = {
      {"no room at all", [](FullDiskShop&) { return uintmax_t(0); }},
      {"no room for the data file's copy", [](FullDiskShop& s) { return s.SizeOf(".dat") / 2; }},
      {"no room for the memo file's copy", [](FullDiskShop& s) { return s.SizeOf(".blb") / 2; }},
  };
  for (const auto& [name, limit] : cases) {
    SCOPED_TRACE(name);
    FullDiskShop shop;
    const std::vector<std::string> rows = shop.Rows("items");
    const std::vector<std::string> data = FilesButTheLockFile(shop.dir.Path());
    const std::vector<std::string> work = FilesButTheLockFile(shop.privateDir.Path());
    std::string error;
    WithFilesLimitedTo(limit(shop), [&] { error = shop.ErrorText("REPAIR TABLE items"); });
    EXPECT_NE(error, "") << "the repair was reported as done";
    EXPECT_NE(error.find("'items'"), std::string::npos) << error;
    EXPECT_EQ(FilesButTheLockFile(shop.dir.Path()), data);
    EXPECT_EQ(FilesButTheLockFile(shop.privateDir.Path()), work);
    EXPECT_EQ(shop.Rows("items"), rows);
    EXPECT_EQ(shop.Count(), "300");
    EXPECT_TRUE(shop.Sound());
    EXPECT_EQ(shop.ExecuteErrorOf("REPAIR TABLE items"), "");
    EXPECT_TRUE(shop.Sound());
  }
}

// A commit that cannot be written keeps its transaction open, every change
// still waiting; rolled back, the table and its count are as before, and
// committed once there is room, they have the change.
TEST(StatementDiskFull, ACommitThatCannotBeWrittenLeavesTheRecordCountRight) {
  for (const bool rollBack : {true, false}) {
    SCOPED_TRACE(rollBack ? "rolled back" : "committed again");
    FullDiskShop shop;
    const std::vector<std::string> rows = shop.Rows("items");
    shop.Execute("START TRANSACTION");
    shop.Execute("INSERT INTO items VALUES (301, 'item 301', REPEAT('m' FOR 900))");
    shop.Execute("DELETE FROM items WHERE ID = 5");
    std::string error;
    WithFilesLimitedTo(std::min(shop.SizeOf(".dat"), shop.SizeOf(".blb")),
                       [&] { error = shop.ErrorText("COMMIT"); });
    EXPECT_NE(error.find("'items'"), std::string::npos) << error;
    ASSERT_TRUE(shop.db->InTransaction());
    EXPECT_EQ(shop.Count(), "300") << "one in, one out, still waiting";
    EXPECT_EQ(shop.RecordCount(), 300);
    shop.Execute(rollBack ? "ROLLBACK" : "COMMIT");
    EXPECT_FALSE(shop.db->InTransaction());
    if (rollBack) EXPECT_EQ(shop.Rows("items"), rows);
    EXPECT_EQ(shop.Count(), "300");
    EXPECT_EQ(shop.RecordCount(), 300);
    EXPECT_EQ(shop.ExecuteErrorOf("INSERT INTO items VALUES (302, 'item 302', NULL)"), "");
    EXPECT_EQ(shop.Count(), "301");
    EXPECT_EQ(shop.RecordCount(), 301);
    EXPECT_TRUE(shop.Sound());
  }
}

}  // namespace
}  // namespace kdbtest
