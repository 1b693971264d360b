// Waiting for a lock that another workstation holds: the wait ends with the
// lock's own error after its timeout or its retries, and it sleeps between
// tries instead of keeping a processor busy.

#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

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

// Locks are tried, not queued: a workstation that ends a transaction and
// starts the next one at once used to take the table again before a waiting
// workstation's next try, time after time, until the waiter's lock timeout
// ran out (and an edit waiting to post held its record lock all that while).
// Now whoever is already waiting for the table goes first.
struct TurnCase {
  const char* name;
  const char* waiterTakes;     // the other workstation's command
  const char* waiterGivesBack;
};

void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

class WaitersTurn : public ::testing::TestWithParam<TurnCase> {};

TEST_P(WaitersTurn, ComesBeforeTheNextTransactionOfTheHolder) {
  const TurnCase& c = GetParam();
  kdbtest::DataDir dir;
  kdbtest::TestEngine e;
  e.engine.TransLockTimeout = 1;
  auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
  kdbtest::CreateTestTable(*db, "orders");
  auto* tm = db->OpenTable("orders", "", false, false, false, false, false, true);

  kdbtest::WorkstationProcess other;
  ASSERT_EQ(other.Command("open " + dir.Path() + " 2 10 10"), "ok");
  ASSERT_EQ(other.Command("table orders"), "ok");
  db->StartTransaction(false, {"orders"});
  other.Send(c.waiterTakes);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it is waiting now
  db->CommitTransaction(false, true);
  // The next transaction at once: the waiter has the table by then and keeps
  // it, so this one runs out of its (one second) timeout.
  EXPECT_EQ(EngineCodeOf([&] { db->StartTransaction(false, {"orders"}); }),
            kdb::kErrTransactionLock);
  EXPECT_EQ(other.Receive(), "ok");
  EXPECT_EQ(other.Command(c.waiterGivesBack), "ok");
  EXPECT_EQ(EngineCodeOf([&] { db->StartTransaction(false, {"orders"}); }), 0);
  db->RollbackTransaction();
  db->CloseTable(tm, false, false, false, false);
}

INSTANTIATE_TEST_SUITE_P(
    AnotherWaits, WaitersTurn,
    ::testing::Values(TurnCase{"Writer", "writelock orders", "writeunlock orders"},
                      TurnCase{"Transaction", "start orders", "rollback"},
                      TurnCase{"WholeDatabaseTransaction", "start", "rollback"}),
    [](const auto& info) { return std::string(info.param.name); });

// A workstation stopped while it waits for a table (a frozen machine,
// SIGSTOP) keeps its waiting byte without ever taking its turn.  The
// others used to give way to it for a whole second at every transaction,
// as long as it stayed stopped; now each of them finds out once that the
// waiter lets its turn go by, and goes on at its own pace.  The times are
// printed; the only bound asserted is the lock timeout, which the others'
// transactions together must stay under.
TEST(StoppedWaiter, HoldsTheOthersBackOnlyUntilItLetsItsTurnGoBy) {
  constexpr int kTimeout = 10;  // seconds, every lock
  constexpr int kRounds = 12;
  kdbtest::DataDir dir;
  kdbtest::TestEngine e;
  e.engine.ReadLockTimeout = e.engine.WriteLockTimeout = e.engine.TransLockTimeout = kTimeout;
  auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
  kdbtest::CreateTestTable(*db, "orders");
  auto* tm = db->OpenTable("orders", "", false, false, false, false, false, true);

  kdbtest::WorkstationProcess waiter, other;
  ASSERT_EQ(waiter.Command("open " + dir.Path() + " 2 10 " + std::to_string(3 * kTimeout)), "ok");
  ASSERT_EQ(waiter.Command("table orders"), "ok");
  const pid_t pid = pid_t(std::stoi(waiter.Command("pid")));
  ASSERT_EQ(other.Command("open " + dir.Path() + " 2 10 " + std::to_string(kTimeout)), "ok");
  ASSERT_EQ(other.Command("table orders"), "ok");

  db->StartTransaction(false, {"orders"});
  waiter.Send("start orders");
  // Waiting once its waiting byte is held.
  const auto since = std::chrono::steady_clock::now();
  while (!tm->TableLocks()->OthersWaiting() && std::chrono::steady_clock::now() - since < std::chrono::seconds(kTimeout))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(tm->TableLocks()->OthersWaiting());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  db->CommitTransaction(false, true);

  const auto timed = [](const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> mine, theirs;
  const auto allStart = std::chrono::steady_clock::now();
  for (int i = 1; i <= kRounds; ++i) {
    mine.push_back(timed([&] {
      EXPECT_EQ(EngineCodeOf([&] {
                  db->StartTransaction(false, {"orders"});
                  kdbtest::AppendRecord(*tm, i);
                  db->CommitTransaction(false, true);
                }),
                0);
    }));
    theirs.push_back(timed([&] {
      EXPECT_EQ(other.Command("start orders"), "ok");
      EXPECT_EQ(other.Command("append orders " + std::to_string(100 + i)), "ok");
      EXPECT_EQ(other.Command("commit"), "ok");
    }));
  }
  const double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - allStart).count();
  std::ostringstream out;
  out << "transaction times (ms) beside a stopped waiter, this workstation:";
  for (double t : mine) out << " " << int(t);
  out << "; the other:";
  for (double t : theirs) out << " " << int(t);
  std::cout << out.str() << std::endl;
  EXPECT_LT(all, double(kTimeout)) << out.str();

  // Woken again, the waiter takes its turn as any other.
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_EQ(waiter.Receive(), "ok");
  EXPECT_EQ(waiter.Command("append orders 999"), "ok");
  EXPECT_EQ(waiter.Command("commit"), "ok");
  EXPECT_EQ(kdbtest::CommittedCount(*tm), 2 * kRounds + 1);
  db->CloseTable(tm, false, false, false, false);
}

// The same beside writers that keep the table busy: the lock it waits for
// is never free for long in one stretch, so a writer that comes later, or
// one that the others have left behind, must find the stopped waiter out
// from the many short gaps it lets go by.  The late writer's transaction
// times and the busy writers' counts are printed; the bound asserted is the
// lock timeout, within which each writer must get kEach transactions done
// (held back a second at each, one got 3).
TEST(StoppedWaiter, HoldsALateWriterBesideBusyOnesBackOnlyOnce) {
  constexpr int kTimeout = 2;  // seconds, every lock
  constexpr int kBusy = 2;
  constexpr int kEach = 40;
  kdbtest::DataDir dir;
  kdbtest::TestEngine e;
  e.engine.ReadLockTimeout = e.engine.WriteLockTimeout = e.engine.TransLockTimeout = kTimeout;
  auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
  kdbtest::CreateTestTable(*db, "orders");
  auto* tm = db->OpenTable("orders", "", false, false, false, false, false, true);

  kdbtest::WorkstationProcess waiter;
  std::vector<kdbtest::WorkstationProcess> writers(kBusy + 1);
  ASSERT_EQ(waiter.Command("open " + dir.Path() + " 2 10 " + std::to_string(3 * kTimeout)), "ok");
  ASSERT_EQ(waiter.Command("table orders"), "ok");
  const pid_t pid = pid_t(std::stoi(waiter.Command("pid")));
  for (auto& w : writers) {
    ASSERT_EQ(w.Command("open " + dir.Path() + " 2 10 " + std::to_string(kTimeout)), "ok");
    ASSERT_EQ(w.Command("table orders"), "ok");
  }

  db->StartTransaction(false, {"orders"});
  waiter.Send("start orders");
  const auto since = std::chrono::steady_clock::now();
  while (!tm->TableLocks()->OthersWaiting() &&
         std::chrono::steady_clock::now() - since < std::chrono::seconds(kTimeout))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(tm->TableLocks()->OthersWaiting());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  db->CommitTransaction(false, true);

  // The busy writers go on until told to stop (past the late one's time
  // limit, so that it never finds the table quiet); the late one comes once
  // they have found the waiter out and keep the lock busy.
  const std::string stop = dir.Path() + "/stop";
  const auto busySince = std::chrono::steady_clock::now();
  for (int w = 0; w < kBusy; ++w)
    writers[size_t(w)].Send("burst orders 1000000 " + std::to_string(1000000 * (w + 1)) + " " +
                            std::to_string(kTimeout + 2) + " " + stop);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const std::string late =
      writers[kBusy].Command("burst orders " + std::to_string(kEach) + " 1 " + std::to_string(kTimeout));
  // The busy writers keep on for a while whatever the late one took.
  std::this_thread::sleep_until(busySince + std::chrono::milliseconds(1500));
  { std::ofstream(stop).put('x'); }
  std::ostringstream out;
  out << "transaction times (ms) beside a stopped waiter and " << kBusy
      << " busy writers, the late writer: " << late;
  // An answer is the times of the transactions done, or an error.
  const auto transactions = [](const std::string& answer) {
    EXPECT_EQ(answer.find_first_not_of("0123456789 "), std::string::npos) << answer;
    std::istringstream in(answer);
    size_t n = 0;
    for (std::string t; in >> t;) ++n;
    return n;
  };
  std::vector<size_t> done;
  for (int w = 0; w < kBusy; ++w) {
    done.push_back(transactions(writers[size_t(w)].Receive()));
    out << "; busy writer " << w + 1 << ": " << done.back() << " transactions";
  }
  std::cout << out.str() << std::endl;
  done.push_back(transactions(late));
  EXPECT_EQ(done.back(), size_t(kEach)) << out.str();
  for (int w = 0; w < kBusy; ++w) EXPECT_GE(done[size_t(w)], size_t(kEach)) << out.str();

  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_EQ(waiter.Receive(), "ok");
  EXPECT_EQ(waiter.Command("append orders 999"), "ok");
  EXPECT_EQ(waiter.Command("commit"), "ok");
  size_t total = 1;
  for (size_t n : done) total += n;
  EXPECT_EQ(size_t(kdbtest::CommittedCount(*tm)), total);
  db->CloseTable(tm, false, false, false, false);
}

}  // namespace
