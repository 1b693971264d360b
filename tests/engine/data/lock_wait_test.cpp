// Waiting for a lock that another workstation holds: the wait ends with the
// lock's own error after its timeout or its retries, and it sleeps between
// tries instead of keeping a processor busy.

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_lock_file.h"
#include "lock_file_child.h"

namespace {

using kdbtest::EngineCodeOf;

double ProcessCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct WaitCase {
  const char* name;
  const char* otherHolds;  // the other workstation's command, on "orders"
  int expected;            // the error that ends the wait
  std::function<void(kdb::TKDBDatabaseManager&, kdb::TKDBTableManager&)> wait;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class LockWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(LockWait, EndsWithItsErrorAndSleepsBetweenTries) {
  const WaitCase& c = GetParam();
  kdbtest::DataDir dir;
  kdbtest::TestEngine e;
  // One second for the table locks, and 10 x 50 ms for the record lock.
  e.engine.ReadLockTimeout = 1;
  e.engine.WriteLockTimeout = 1;
  e.engine.TransLockTimeout = 1;
  e.session->SetLockRetries(10);
  e.session->SetLockWait(50);
  auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
  kdbtest::CreateTestTable(*db, "orders");
  auto* tm = db->OpenTable("orders", "", false, false, false, false, false, true);

  kdbtest::WorkstationProcess other;
  ASSERT_EQ(other.Command("open " + dir.Path() + " 2 10 0"), "ok");
  ASSERT_EQ(other.Command("table orders"), "ok");
  ASSERT_EQ(other.Command(std::string(c.otherHolds) + " orders" +
                          (std::string(c.otherHolds) == "lockrecord" ? " 1" : "")),
            "ok");

  const double cpuBefore = ProcessCpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  EXPECT_EQ(EngineCodeOf([&] { c.wait(*db, *tm); }), c.expected);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  const double cpu = ProcessCpuSeconds() - cpuBefore;
  // Waiting is sleeping: a loop that only yields keeps a core busy the whole
  // time. The bound is generous; it separates the two, not fast from slow.
  EXPECT_LT(cpu, 0.3 * wall) << "cpu " << cpu << " s over a wait of " << wall << " s";
  EXPECT_TRUE(tm->TableLocks()->LockStates().Empty());
  db->CloseTable(tm, false, false, false, false);
}

INSTANTIATE_TEST_SUITE_P(
    HeldByAnotherWorkstation, LockWait,
    ::testing::Values(
        WaitCase{"ReadWhileAnotherWrites", "writelock", kdb::kErrTableReadLock,
                 [](auto&, auto& tm) { tm.ReadLockTable(); }},
        WaitCase{"WriteWhileAnotherReads", "readlock", kdb::kErrTableWriteLock,
                 [](auto&, auto& tm) { tm.WriteLockTable(); }},
        WaitCase{"TransactionWhileAnotherWrites", "writelock", kdb::kErrTransactionLock,
                 [](auto& db, auto&) { db.StartTransaction(false, {"orders"}); }},
        WaitCase{"RecordLockedByAnother", "lockrecord", kdb::kErrRecordLocked,
                 [](auto&, auto& tm) { tm.LockRecord(1); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
