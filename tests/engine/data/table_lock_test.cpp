// A table lock whose taking fails half-way gives back what it took: a lock
// kept after its error would shut every other workstation out of the table
// until this one closes it.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_lock_file.h"
#include "lock_file_child.h"

namespace {

using kdbtest::EngineCodeOf;

struct LockCase {
  const char* name;
  std::function<void(kdb::TKDBDatabaseManager&, kdb::TKDBTableManager&)> take;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockMeetingAnUnreadableHeader : public ::testing::TestWithParam<LockCase> {};

// Every lock re-reads the data header to see the changes of others; here
// that read fails, as it does on a file cut short.
TEST_P(LockMeetingAnUnreadableHeader, GivesBackWhatItTook) {
  kdbtest::DataDir dir;
  kdbtest::TestEngine e;
  auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
  kdbtest::CreateTestTable(*db, "orders");
  auto* tm = db->OpenTable("orders", "", false, false, false, false, false, true);
  kdbtest::WorkstationProcess other;
  ASSERT_EQ(other.Command("open " + dir.Path() + " 2 10 0"), "ok");
  ASSERT_EQ(other.Command("table orders"), "ok");

  const std::string dataFile = dir.File("orders.dat");
  const auto whole = kdbtest::ReadWholeFile(dataFile);
  std::filesystem::resize_file(dataFile, 100);
  EXPECT_NE(EngineCodeOf([&] { GetParam().take(*db, *tm); }), 0);
  EXPECT_TRUE(tm->TableLocks()->LockStates().Empty());
  EXPECT_FALSE(tm->TableIsLocked());
  EXPECT_FALSE(db->InTransaction());
  kdbtest::WriteWholeFile(dataFile, whole);

  // The other workstation can write to the table and lock all of it.
  EXPECT_EQ(other.Command("writelock orders"), "ok");
  EXPECT_EQ(other.Command("writeunlock orders"), "ok");
  EXPECT_EQ(other.Command("lockrecord orders 1"), "ok");
  EXPECT_EQ(other.Command("unlockrecord orders 1"), "ok");
  // And this one takes the lock now that the file reads again.
  EXPECT_EQ(EngineCodeOf([&] { GetParam().take(*db, *tm); }), 0);
  db->RollbackTransaction();
  db->CloseTable(tm, false, false, false, false);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, LockMeetingAnUnreadableHeader,
    ::testing::Values(LockCase{"Read", [](auto&, auto& tm) { tm.ReadLockTable(); }},
                      LockCase{"Write", [](auto&, auto& tm) { tm.WriteLockTable(); }},
                      LockCase{"Record", [](auto&, auto& tm) { tm.LockRecord(1); }},
                      LockCase{"WholeTable", [](auto&, auto& tm) { tm.LockTable(); }},
                      LockCase{"Transaction",
                               [](auto& db, auto&) { db.StartTransaction(false, {"orders"}); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A transaction whose commit cannot write, or whose rollback cannot read
// the headers again, still gives back the record locks it kept and its
// share of the lock file, once the caller has rolled it back.
struct EndCase {
  const char* name;
  bool restricted;
  bool commit;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class TransactionEndingInAnError : public ::testing::TestWithParam<EndCase> {};

TEST_P(TransactionEndingInAnError, GivesBackTheLocksItKept) {
  const EndCase& c = GetParam();
  kdbtest::DataDir dir;
  kdbtest::TestEngine e;
  auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
  kdbtest::CreateTestTable(*db, "orders");
  auto* tm = db->OpenTable("orders", "", false, false, false, false, false, true);
  kdbtest::WorkstationProcess other;
  ASSERT_EQ(other.Command("open " + dir.Path() + " 2 10 0"), "ok");
  ASSERT_EQ(other.Command("table orders"), "ok");

  db->StartTransaction(false, c.restricted ? std::vector<std::string>{"orders"}
                                           : std::vector<std::string>{});
  ASSERT_TRUE(tm->InTransaction());
  tm->LockRecord(1);
  tm->UnlockRecord(1);  // kept until the transaction ends
  kdbtest::AppendRecord(*tm, 5);
  ASSERT_EQ(other.Command("lockrecord orders 1"), "fail 10258");

  int code = 0;
  if (c.commit) {
    // No file may grow or be written past its first byte.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    tiny.rlim_cur = 1;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    code = EngineCodeOf([&] { db->CommitTransaction(false, true); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
  } else {
    const std::string dataFile = dir.File("orders.dat");
    const auto whole = kdbtest::ReadWholeFile(dataFile);
    std::filesystem::resize_file(dataFile, 100);
    code = EngineCodeOf([&] { db->RollbackTransaction(); });
    kdbtest::WriteWholeFile(dataFile, whole);
  }
  EXPECT_NE(code, 0);
  // A failed commit has written nothing and leaves the transaction whole,
  // its locks still kept, for the caller to roll back; a failed rollback has
  // ended it.
  EXPECT_EQ(tm->InTransaction(), c.commit);
  EXPECT_EQ(db->InTransaction(), c.commit);
  if (c.commit) {
    EXPECT_EQ(other.Command("lockrecord orders 1"), "fail 10258");
    db->RollbackTransaction();
  }
  EXPECT_EQ(other.Command("lockrecord orders 1"), "ok");
  EXPECT_EQ(other.Command("unlockrecord orders 1"), "ok");
  db->RollbackTransaction();
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(other.Command("writelock orders"), "ok");
  EXPECT_EQ(other.Command("writeunlock orders"), "ok");
  db->CloseTable(tm, false, false, false, false);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TransactionEndingInAnError,
                         ::testing::Values(EndCase{"RestrictedCommit", true, true},
                                           EndCase{"WholeDatabaseCommit", false, true},
                                           EndCase{"RestrictedRollback", true, false},
                                           EndCase{"WholeDatabaseRollback", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
