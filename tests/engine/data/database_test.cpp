/*
 * Checks the database manager: which changes reach the files under a transaction, who is kept out
 * meanwhile, and what opening, closing, renaming, deleting and resetting leave behind. Each test
 * but the in-memory one builds a fresh Shop, an engine on a folder of its own with two tables.
 * Where it matters, the result is read by several routes: through the table manager, straight from
 * the data file, and through a WorkstationProcess driven by text commands. A disagreement between
 * these routes is often the very thing expected, as uncommitted records show in the first but not
 * in the others. Tables a test opens itself are closed only after the transaction has ended.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_lock_file.h"
#include "engine/lib/kdb_os.h"
#include "engine/cursor/kdb_sql_services.h"
#include "lock_file_child.h"

namespace {

using kdb::TKDBDatabaseManager;
using kdb::TKDBTableManager;
using kdbtest::CommittedCount;
using kdbtest::DataDir;
using kdbtest::EngineCodeOf;
using kdbtest::RecordCountOnDisk;
using kdbtest::TestEngine;

// Members are destroyed in reverse order, so the engine goes before the folder its tables live in;
// keep dir declared ahead of e.
struct Shop {
  DataDir dir;
  TestEngine e;
  TKDBDatabaseManager* db = nullptr;
  Shop() {
    db = e.session->OpenDatabase("shop", dir.Path(), false);
    kdbtest::CreateTestTable(*db, "orders");
    kdbtest::CreateTestTable(*db, "clients");
  }
  // The manager belongs to the database, not to the caller: each Open is paired with a Close, and
  // the pointer must not be used once the database has dropped the table.
  TKDBTableManager* Open(const std::string& name) {
    return db->OpenTable(name, "", false, false, false, false, false, true);
  }
  void Close(TKDBTableManager* tm) { db->CloseTable(tm, false, false, false, false); }
  std::string DataFile(const std::string& name) const { return dir.File(name + ".dat"); }
};

TEST(Database, TransactionChangesReachTheFilesOnlyAtCommit) {
  Shop s;
  auto* orders = s.Open("orders");
  kdbtest::WorkstationProcess other;
  ASSERT_EQ(other.Command("open " + s.dir.Path() + " 0 10 0"), "ok");
  ASSERT_EQ(other.Command("table orders"), "ok");

  // Naming tables makes the transaction a restricted one; an empty list, as in the rollback test,
  // takes the whole database.
  s.db->StartTransaction(false, {"orders"});
  ASSERT_TRUE(s.db->InTransaction());
  ASSERT_TRUE(s.db->RestrictedTransaction());
  kdbtest::AppendRecord(*orders, 10);
  kdbtest::AppendRecord(*orders, 11);
  EXPECT_EQ(orders->RecordCount(), 2);              // this session sees its changes
  EXPECT_EQ(RecordCountOnDisk(s.DataFile("orders")), 0);  // the file does not
  EXPECT_EQ(other.Command("count orders"), "0");    // readers are not held up
  // A writer outside the transaction meets the table's transaction byte.
  EXPECT_EQ(other.Command("writelock orders"), "fail 10227");
  EXPECT_EQ(other.Command("append orders 99"), "fail 10227");
  EXPECT_EQ(other.Command("start orders"), "fail 10229");

  // The second argument decides whether the transaction ends here: with true it is over, with
  // false, as in the interim commit test, it goes on.
  s.db->CommitTransaction(false, true);
  EXPECT_FALSE(s.db->InTransaction());
  EXPECT_EQ(RecordCountOnDisk(s.DataFile("orders")), 2);
  EXPECT_EQ(other.Command("count orders"), "2");
  EXPECT_EQ(other.Command("append orders 12"), "ok");
  // Records 10 and 11 came with the commit and 12 from the other process, which makes 3. The
  // refused append of 99 must not have left a fourth.
  EXPECT_EQ(CommittedCount(*orders), 3);
  s.Close(orders);
}

TEST(Database, RollbackLeavesTheTablesAsTheyWere) {
  Shop s;
  auto* orders = s.Open("orders");
  auto* clients = s.Open("clients");
  // Written before the transaction starts, so the rollback has to come back to one record, and not
  // merely to an empty table.
  kdbtest::AppendRecord(*orders, 1);
  // Whole files are compared, not just record counts, so that even a header byte changed by the
  // rolled back work would show.
  const auto ordersBefore = kdbtest::ReadWholeFile(s.DataFile("orders"));
  const auto clientsBefore = kdbtest::ReadWholeFile(s.DataFile("clients"));

  s.db->StartTransaction(false, {});  // the whole database
  kdbtest::AppendRecord(*orders, 2);
  kdbtest::AppendRecord(*clients, 3);
  kdbtest::WorkstationProcess other;
  ASSERT_EQ(other.Command("open " + s.dir.Path() + " 0 10 0"), "ok");
  ASSERT_EQ(other.Command("table clients"), "ok");
  EXPECT_EQ(other.Command("start"), "fail 10229");
  EXPECT_EQ(other.Command("start clients"), "fail 10229");
  EXPECT_EQ(other.Command("writelock clients"), "fail 10227");

  s.db->RollbackTransaction();
  EXPECT_FALSE(s.db->InTransaction());
  EXPECT_EQ(kdbtest::ReadWholeFile(s.DataFile("orders")), ordersBefore);
  EXPECT_EQ(kdbtest::ReadWholeFile(s.DataFile("clients")), clientsBefore);
  EXPECT_EQ(orders->RecordCount(), 1);
  EXPECT_EQ(clients->RecordCount(), 0);
  // The same command failed with 10229 while the transaction ran; its success now shows that the
  // rollback gave up the locks as well as the changes.
  EXPECT_EQ(other.Command("start clients"), "ok");
  EXPECT_EQ(other.Command("rollback"), "ok");
  s.Close(orders);
  s.Close(clients);
}

TEST(Database, RestrictedTransactionOpensUnopenedTablesAndClosesThemAfter) {
  Shop s;
  // The first two names mean the same table, once with its extension and once in other case. The
  // list must come down to two tables, without the repeat getting in its own way.
  s.db->StartTransaction(false, {"clients.dat", "CLIENTS", "orders"});
  auto* clients = s.db->FindTableManager("clients");
  ASSERT_NE(clients, nullptr);
  EXPECT_EQ(clients->UseCount(), 0);  // a system open
  EXPECT_TRUE(clients->InTransaction());
  // Taken in ascending table ID.
  auto* orders = s.db->FindTableManager("orders");
  ASSERT_NE(orders, nullptr);
  EXPECT_TRUE(clients->TableLocks()->LockStates().Has(kdb::lsTransLocked));
  EXPECT_TRUE(orders->TableLocks()->LockStates().Has(kdb::lsTransLocked));
  kdbtest::AppendRecord(*clients, 5);
  s.db->CommitTransaction(true, true);
  // Nobody but the transaction had these tables open, so its end closes them. Both pointers are
  // dead from here on, which is why the record count is taken from the file.
  EXPECT_EQ(s.db->FindTableManager("clients"), nullptr);
  EXPECT_EQ(s.db->FindTableManager("orders"), nullptr);
  EXPECT_EQ(RecordCountOnDisk(s.DataFile("clients")), 1);
}

TEST(Database, InterimCommitWritesButKeepsTheTransaction) {
  Shop s;
  auto* orders = s.Open("orders");
  s.db->StartTransaction(false, {"orders"});
  kdbtest::AppendRecord(*orders, 1);
  s.db->CommitTransaction(false, false);
  EXPECT_TRUE(s.db->InTransaction());
  EXPECT_TRUE(orders->InTransaction());
  EXPECT_EQ(RecordCountOnDisk(s.DataFile("orders")), 1);
  kdbtest::AppendRecord(*orders, 2);
  // Takes back only what came after the interim commit: the count goes from 2 to 1, not to 0.
  s.db->RollbackTransaction();
  EXPECT_EQ(RecordCountOnDisk(s.DataFile("orders")), 1);  // the interim commit stays
  EXPECT_EQ(orders->RecordCount(), 1);
  s.Close(orders);
}

TEST(Database, WholeDatabaseTransactionTakesInTablesOpenedLater) {
  Shop s;
  s.db->StartTransaction(false, {});
  auto* orders = s.Open("orders");
  EXPECT_TRUE(orders->InTransaction());
  // The third flag, false in Shop::Open, makes this a result set.
  auto* result = s.db->OpenTable("clients", "", false, false, true, false, false, true);
  EXPECT_FALSE(result->InTransaction());  // a result set stays out
  s.db->CommitTransaction(false, true);
  EXPECT_FALSE(orders->InTransaction());
  s.Close(orders);
  s.db->CloseTable(result, false, true, false, false);
}

TEST(Database, KeptOpenTablesAndMaintenanceOfTablesInUse) {
  Shop s;
  s.db->SetKeepTablesOpen(true);
  auto* orders = s.Open("orders");
  s.Close(orders);
  EXPECT_EQ(s.db->FindTableManager("orders"), orders);
  EXPECT_TRUE(orders->IsOpen());
  // The returned pointer is dropped, and the Close that follows passes orders instead. That works
  // because a kept table is handed out again as the same manager.
  EXPECT_EQ(EngineCodeOf([&] { s.Open("orders"); }), 0);
  s.Close(orders);
  // No Open is outstanding here, but the table is still kept open, and that is enough for a
  // request with the first flag set to be refused.
  EXPECT_EQ(EngineCodeOf([&] { s.db->OpenTable("orders", "", true, false, false, false, false, true); }),
            kdb::kErrAccessDenied);
  auto* clients = s.Open("clients");
  // Being in use is what forbids the deletion: clients has an Open not yet closed, while orders
  // below is merely kept open and can be deleted.
  EXPECT_EQ(EngineCodeOf([&] { s.db->DeleteTable("clients"); }), kdb::kErrAccessDenied);
  s.Close(clients);
  s.db->DeleteTable("orders");  // closed first, then deleted
  EXPECT_EQ(s.db->FindTableManager("orders"), nullptr);
  EXPECT_FALSE(s.db->TableExists("orders", false, false));
  EXPECT_TRUE(s.db->TableExists("clients.dat", false, false));
  EXPECT_TRUE(s.db->TableExists("CLIENTS", true, false));  // kept open
}

TEST(Database, TemporaryTableNamesStartWithTheThreadIdentifier) {
  Shop s;
  const std::string prefix = std::to_string(kdb::CurrentThreadIdentifier());
  // With thread identifier 1234 the first name is 12340.dat; once a table 12340 exists, the next
  // is 12341.dat.
  EXPECT_EQ(s.db->GetTempTableName(), prefix + "0.dat");
  kdbtest::CreateTestTable(*s.db, prefix + "0");
  EXPECT_EQ(s.db->GetTempTableName(), prefix + "1.dat");
}

TEST(Database, TemporaryTableNamesPassOverFilesAKilledProcessLeft) {
  // Identifiers come round again: a process killed while it held a result
  // table leaves an index, a BLOB file or a journal without its data file,
  // in whatever case another workstation's file system gave it.
  const std::string prefix = std::to_string(kdb::CurrentThreadIdentifier());
  for (const char* left : {".idx", ".blb", ".dat.jnl", ".IDX", ".Dat.Jnl", ".DAT"}) {
    SCOPED_TRACE(left);
    Shop s;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a name is asked for. The new Shop in each pass keeps one leftover from hiding the
    // effect of another.
    std::ofstream(s.dir.Path() + "/" + prefix + "0" + left) << "left by a dead process";
    EXPECT_EQ(s.db->GetTempTableName(), prefix + "1.dat");
  }
}

TEST(Database, ProgressRelayNamesTheFileKind) {
  Shop s;
  std::vector<std::string> seen;
  s.db->OnSteppedProgress = [&](const std::string& status, int) { seen.push_back(status); };
  s.db->DoSteppedProgress("\\data\\orders.DAT", 10);
  s.db->DoSteppedProgress("\\data\\orders.idx", 20);
  s.db->DoSteppedProgress("\\data\\orders.blb", 30);
  // Four calls but three reports: a file of an unknown kind is not passed on. The first call shows
  // that the extension is matched in either case.
  s.db->DoSteppedProgress("\\data\\orders.txt", 40);
  EXPECT_EQ(seen, (std::vector<std::string>{"orders (data)", "orders (indexes)", "orders (BLOBs)"}));
}

TEST(Database, InMemoryDatabaseKeepsItsTablesAndLocks) {
  kdbtest::TestEngine e;
  auto* mem = e.session->OpenDatabase("Memory", "", false);
  ASSERT_TRUE(mem->InMemory());
  ASSERT_FALSE(mem->ReadOnly());
  kdbtest::CreateTestTable(*mem, "scratch");
  std::vector<std::string> names;
  mem->ListTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"scratch"});
  auto* tm = mem->OpenTable("scratch", "", false, false, false, false, false, true);
  ASSERT_NE(tm->TableLocks(), nullptr);
  kdbtest::AppendRecord(*tm, 4);
  EXPECT_EQ(kdbtest::CommittedCount(*tm), 1);

  // A second session of the process meets this one's locks.
  auto other = std::make_unique<kdb::TKDBSessionManager>(e.engine);
  // The name differs in case and the session is another one, yet it must reach the same tables, or
  // opening scratch would fail.
  auto* mem2 = other->OpenDatabase("memory", "", false);
  auto* tm2 = mem2->OpenTable("scratch", "", false, false, false, false, false, true);
  tm->LockRecord(1);
  // Gives back the table's read lock while the record lock stays, so that what tm2 meets next is
  // the record lock.
  tm->ReadUnlockTable();
  EXPECT_EQ(EngineCodeOf([&] { tm2->LockRecord(1); }), kdb::kErrRecordLocked);
  tm->UnlockRecord(1);
  mem2->CloseTable(tm2, false, false, false, false);
  mem->CloseTable(tm, false, false, false, false);
  mem->DeleteTable("scratch");
  EXPECT_FALSE(mem->TableExists("scratch", false, false));
}

// A statement that only counts how often the database reset it.
class CountingStatement : public kdb::TKDBStatementHandle {
 public:
  // The counter lives outside the object because the database takes over the statement, and the
  // test still has to read the count.
  explicit CountingStatement(int& resets) : FResets(resets) {}
  void Reset() override { ++FResets; }
  void SetWantLiveResult(bool) override {}
  bool WantLiveResult() const override { return false; }
  void SetMaxNumOfRows(std::int32_t) override {}
  void PrepareStatement(const std::string&, std::int32_t, std::int32_t) override {}
  std::string ExecuteStatement(kdb::TKDBCursor*&, std::uint16_t, const std::uint8_t* const*,
                               const std::uint8_t*, bool) override {
    return {};
  }
  void SaveResultToTable(const std::string&, const std::string&) override {}
  std::int32_t GetLocaleID() const override { return 0; }

 private:
  int& FResets;
};

TEST(Database, ResetRollsBackAndResetsItsStatements) {
  Shop s;
  int resets = 0;
  s.db->AddStatementManager(std::make_unique<CountingStatement>(resets));
  auto* given = s.db->AddStatementManager(std::make_unique<CountingStatement>(resets));
  // Removal hands ownership back. The statement stays alive in back and shares the counter, so a
  // Reset that still reached it would make the count 2 instead of 1.
  auto back = s.db->RemoveStatementManager(given);
  EXPECT_EQ(back.get(), given);
  EXPECT_EQ(s.db->StatementManagerCount(), 1);
  auto* orders = s.Open("orders");
  s.db->StartTransaction(false, {"orders"});
  kdbtest::AppendRecord(*orders, 1);
  s.db->Reset(false);
  EXPECT_FALSE(s.db->InTransaction());
  EXPECT_EQ(RecordCountOnDisk(s.DataFile("orders")), 0);
  EXPECT_EQ(resets, 1);  // only the statement still held
  s.Close(orders);
}

TEST(Database, RenameAndDeleteMoveEveryFileOfTheTable) {
  Shop s;
  { std::ofstream(s.dir.File("orders.blb")) << "blocks"; }
  // The BLOB file was put there by hand with arbitrary text, so the rename has to find the table's
  // files by name and not by their content.
  s.db->RenameTable("orders", nullptr, "sales", false);
  for (const char* f : {"orders.dat", "orders.idx", "orders.blb"})
    EXPECT_FALSE(std::ifstream(s.dir.File(f)).good()) << f;
  for (const char* f : {"sales.dat", "sales.idx", "sales.blb"})
    EXPECT_TRUE(std::ifstream(s.dir.File(f)).good()) << f;
  auto* sales = s.Open("sales");
  EXPECT_EQ(sales->TableName(), "sales");
  // Refused because sales is open; after the Close the deletion goes through.
  EXPECT_EQ(EngineCodeOf([&] { s.db->RenameTable("sales", nullptr, "x", false); }), kdb::kErrAccessDenied);
  s.Close(sales);
  s.db->DeleteTable("sales");
  for (const char* f : {"sales.dat", "sales.idx", "sales.blb"})
    EXPECT_FALSE(std::ifstream(s.dir.File(f)).good()) << f;
}

}  // namespace
