#pragma once
// In-process locks of the engine: a re-entrant critical section, a counting
// semaphore with timed waits, and a readers/writer lock built from two
// semaphores. They synchronise threads of one process only; workstations
// coordinate through the lock file and byte-range locks instead.
//
// Every lock is taken on the caller's thread; none of these classes starts a
// thread. Lock order is the callers' business.

#include <cstdint>
#include <memory>

#include "engine/lib/kdb_objects.h"

namespace kdb {

// Wait times are in milliseconds; this value means "no limit".
inline constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

// How a wait ended. Callers treat everything but wrSignaled as "not obtained".
// wrAbandoned cannot happen here (semaphores have no owner) but is kept so the
// four outcomes stay distinguishable.
enum class TKDBWaitResult { wrSignaled, wrAbandoned, wrTimeout, wrError };

// Mutual exclusion, re-entrant for the owning thread: a thread that holds the
// section may enter again and must leave as often as it entered.
// Also BasicLockable (lock/unlock), so std::lock_guard and std::scoped_lock can
// pair Enter with Leave on every path.
class TKDBCriticalSection : public TKDBBaseObject {
 public:
  TKDBCriticalSection();
  ~TKDBCriticalSection() override;
  TKDBCriticalSection(const TKDBCriticalSection&) = delete;
  TKDBCriticalSection& operator=(const TKDBCriticalSection&) = delete;

  // Waits (no time limit) until the section is free, then takes it.
  void Enter();
  // Requires: the calling thread holds the section.
  void Leave();

  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> FHandle;  // the OS-level section
};

// Unnamed counting semaphore. It has no owner: any thread may release it.
class TKDBSemaphore : public TKDBBaseObject {
 public:
  // Requires: 0 <= AInitialCount <= AMaxCount, AMaxCount >= 1.
  TKDBSemaphore(int32_t AInitialCount, int32_t AMaxCount);
  ~TKDBSemaphore() override;
  TKDBSemaphore(const TKDBSemaphore&) = delete;
  TKDBSemaphore& operator=(const TKDBSemaphore&) = delete;

  // Count + 1. A release that would pass the maximum count changes nothing and
  // returns false.
  bool Release();
  // Waits until the count is above 0 (at most Timeout ms; kWaitInfinite: no
  // limit; 0: only a test), then takes one.
  TKDBWaitResult WaitFor(uint32_t Timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> FHandle;
};

// Readers/writer lock. Readers share it: the first reader takes the write
// semaphore for the whole group and the last one gives it back, so a writer
// waits until no reader is left; while readers hold it further readers enter
// without waiting (readers are preferred). NOT re-entrant: a thread that holds
// the write lock and asks again for either lock waits for itself.
class TKDBReadWriteLock : public TKDBBaseObject {
 public:
  TKDBReadWriteLock();
  ~TKDBReadWriteLock() override;
  TKDBReadWriteLock(const TKDBReadWriteLock&) = delete;
  TKDBReadWriteLock& operator=(const TKDBReadWriteLock&) = delete;

  // Takes a shared lock; the first reader waits up to Timeout ms for the
  // writer to leave. False: not obtained (and nothing held).
  bool EnterRead(uint32_t Timeout);
  // Gives a shared lock back; always true.
  bool LeaveRead();
  // Takes the exclusive lock within Timeout ms; true when obtained.
  bool EnterWrite(uint32_t Timeout);
  // Releases the exclusive lock; always true.
  bool LeaveWrite();

 private:
  std::unique_ptr<TKDBSemaphore> FReadSemaphore;   // guards FReaderCount
  std::unique_ptr<TKDBSemaphore> FWriteSemaphore;  // held by the writer or the readers as a group
  int32_t FReaderCount = 0;                        // threads holding a read lock
};

// Scope guards for waits without a time limit (the engine's file lists).
class TKDBReadLockGuard {
 public:
  explicit TKDBReadLockGuard(TKDBReadWriteLock& Lock) : FLock(Lock) { FLock.EnterRead(kWaitInfinite); }
  ~TKDBReadLockGuard() { FLock.LeaveRead(); }
  TKDBReadLockGuard(const TKDBReadLockGuard&) = delete;
  TKDBReadLockGuard& operator=(const TKDBReadLockGuard&) = delete;

 private:
  TKDBReadWriteLock& FLock;
};

class TKDBWriteLockGuard {
 public:
  explicit TKDBWriteLockGuard(TKDBReadWriteLock& Lock) : FLock(Lock) { FLock.EnterWrite(kWaitInfinite); }
  ~TKDBWriteLockGuard() { FLock.LeaveWrite(); }
  TKDBWriteLockGuard(const TKDBWriteLockGuard&) = delete;
  TKDBWriteLockGuard& operator=(const TKDBWriteLockGuard&) = delete;

 private:
  TKDBReadWriteLock& FLock;
};

}  // namespace kdb
