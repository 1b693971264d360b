// Lock tests use latches and flags, never measured durations. Where a test
// checks that another thread is still blocked it gives that thread a grace
// period first: a slow machine can only make such a check pass, not fail.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "engine/lib/kdb_locks.h"
#include "tests/support/kdb_test_seed.h"

using kdb::kWaitInfinite;
using kdb::TKDBCriticalSection;
using kdb::TKDBReadWriteLock;
using kdb::TKDBSemaphore;
using kdb::TKDBWaitResult;

namespace {

void Grace() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

TEST(CriticalSection, OwnerMayEnterTwiceAndOthersWaitForTheSecondLeave) {
  TKDBCriticalSection section;
  std::atomic<bool> entered{false};
  section.Enter();
  section.Enter();
  std::thread other([&] {
    section.Enter();
    entered = true;
    section.Leave();
  });
  section.Leave();
  Grace();
  EXPECT_FALSE(entered);
  section.Leave();
  other.join();
  EXPECT_TRUE(entered);
}

TEST(CriticalSection, WorksWithStandardScopeGuards) {
  TKDBCriticalSection section;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        std::lock_guard<TKDBCriticalSection> guard(section);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

TEST(Semaphore, CountsReleasesUpToItsMaximum) {
  TKDBSemaphore semaphore(0, 2);
  EXPECT_EQ(semaphore.WaitFor(0), TKDBWaitResult::wrTimeout);
  EXPECT_EQ(semaphore.WaitFor(10), TKDBWaitResult::wrTimeout);
  EXPECT_TRUE(semaphore.Release());
  EXPECT_TRUE(semaphore.Release());
  EXPECT_FALSE(semaphore.Release());  // beyond the maximum: refused
  EXPECT_EQ(semaphore.WaitFor(0), TKDBWaitResult::wrSignaled);
  EXPECT_EQ(semaphore.WaitFor(0), TKDBWaitResult::wrSignaled);
  EXPECT_EQ(semaphore.WaitFor(0), TKDBWaitResult::wrTimeout);
  EXPECT_THROW(TKDBSemaphore(3, 2), std::invalid_argument);
}

TEST(Semaphore, AnyThreadMayReleaseAWaiter) {
  TKDBSemaphore semaphore(0, 1);
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    EXPECT_EQ(semaphore.WaitFor(kWaitInfinite), TKDBWaitResult::wrSignaled);
    woke = true;
  });
  Grace();
  EXPECT_FALSE(woke);
  semaphore.Release();
  waiter.join();
  EXPECT_TRUE(woke);
}

TEST(ReadWriteLock, WriteWithoutWaitSucceedsOnlyWhenFree) {
  TKDBReadWriteLock lock;
  EXPECT_TRUE(lock.EnterWrite(0));
  EXPECT_FALSE(lock.EnterWrite(0));  // not re-entrant, not even for the holder
  bool otherGotIt = true;
  std::thread([&] { otherGotIt = lock.EnterWrite(20); }).join();
  EXPECT_FALSE(otherGotIt);
  EXPECT_TRUE(lock.LeaveWrite());
  EXPECT_TRUE(lock.EnterWrite(0));
  lock.LeaveWrite();
}

TEST(ReadWriteLock, ReadersShareAndAWriterWaitsUntilBothHaveLeft) {
  TKDBReadWriteLock lock;
  std::latch secondReaderIn(1), releaseSecondReader(1);
  std::atomic<bool> writerIn{false};

  ASSERT_TRUE(lock.EnterRead(0));  // first reader takes the write side for the group
  std::thread secondReader([&] {
    EXPECT_TRUE(lock.EnterRead(0));  // enters at once, no waiting
    secondReaderIn.count_down();
    releaseSecondReader.wait();
    lock.LeaveRead();
  });
  secondReaderIn.wait();
  std::thread writer([&] {
    EXPECT_TRUE(lock.EnterWrite(kWaitInfinite));
    writerIn = true;
    lock.LeaveWrite();
  });
  Grace();
  EXPECT_FALSE(writerIn);
  EXPECT_TRUE(lock.LeaveRead());
  Grace();
  EXPECT_FALSE(writerIn);  // one reader is still inside
  releaseSecondReader.count_down();
  secondReader.join();
  writer.join();
  EXPECT_TRUE(writerIn);
}

TEST(ReadWriteLock, TimedOutReaderLeavesNoTraceBehind) {
  TKDBReadWriteLock lock;
  std::latch writing(1), done(1);
  std::thread writer([&] {
    EXPECT_TRUE(lock.EnterWrite(kWaitInfinite));
    writing.count_down();
    done.wait();
    lock.LeaveWrite();
  });
  writing.wait();
  EXPECT_FALSE(lock.EnterRead(10));
  EXPECT_FALSE(lock.EnterRead(0));  // still counted as the first reader: waits again
  done.count_down();
  writer.join();

  // Had the failed reader stayed counted, this reader would enter without
  // taking the write side and the writer below would get in beside it.
  EXPECT_TRUE(lock.EnterRead(kWaitInfinite));
  bool writerGotIn = true;
  std::thread([&] { writerGotIn = lock.EnterWrite(20); }).join();
  EXPECT_FALSE(writerGotIn);
  lock.LeaveRead();
  EXPECT_TRUE(lock.EnterWrite(0));
  lock.LeaveWrite();
}

TEST(ReadWriteLock, WritersExcludeEveryoneAndReadersExcludeWriters) {
  TKDBReadWriteLock lock;
  std::atomic<int> readers{0}, writers{0}, violations{0};
  std::atomic<long> reads{0}, writes{0};
  std::vector<std::thread> threads;
  const kdbtest::TestSeed seed(0);
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      std::mt19937 rng(seed.Derived(uint32_t(t)));
      for (int i = 0; i < 3000; ++i) {
        if (rng() % 4 == 0) {
          kdb::TKDBWriteLockGuard guard(lock);
          if (writers.fetch_add(1) != 0 || readers.load() != 0) ++violations;
          std::this_thread::yield();
          writers.fetch_sub(1);
          ++writes;
        } else {
          kdb::TKDBReadLockGuard guard(lock);
          readers.fetch_add(1);
          if (writers.load() != 0) ++violations;
          std::this_thread::yield();
          readers.fetch_sub(1);
          ++reads;
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(violations, 0);
  EXPECT_EQ(reads + writes, 6 * 3000);
  EXPECT_TRUE(lock.EnterWrite(0));  // everything was given back
  lock.LeaveWrite();
}

}  // namespace
