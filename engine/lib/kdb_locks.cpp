#include "engine/lib/kdb_locks.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace kdb {

// ---- critical section ------------------------------------------------------

struct TKDBCriticalSection::Impl {
  std::recursive_mutex Mutex;
};

TKDBCriticalSection::TKDBCriticalSection() : FHandle(std::make_unique<Impl>()) {}
TKDBCriticalSection::~TKDBCriticalSection() = default;

void TKDBCriticalSection::Enter() { FHandle->Mutex.lock(); }
void TKDBCriticalSection::Leave() { FHandle->Mutex.unlock(); }

// ---- semaphore ---------------------------------------------------------------

// A mutex and condition variable rather than a standard counting semaphore:
// the maximum count is a run-time value and a release beyond it must be
// refused, not undefined.
struct TKDBSemaphore::Impl {
  std::mutex Mutex;
  std::condition_variable Signal;
  int32_t Count = 0;
  int32_t MaxCount = 1;
};

TKDBSemaphore::TKDBSemaphore(int32_t AInitialCount, int32_t AMaxCount) : FHandle(std::make_unique<Impl>()) {
  if (AMaxCount < 1 || AInitialCount < 0 || AInitialCount > AMaxCount)
    throw std::invalid_argument("Invalid semaphore counts");
  FHandle->Count = AInitialCount;
  FHandle->MaxCount = AMaxCount;
}

TKDBSemaphore::~TKDBSemaphore() = default;

bool TKDBSemaphore::Release() {
  {
    std::lock_guard<std::mutex> guard(FHandle->Mutex);
    if (FHandle->Count >= FHandle->MaxCount) return false;
    ++FHandle->Count;
  }
  FHandle->Signal.notify_one();
  return true;
}

TKDBWaitResult TKDBSemaphore::WaitFor(uint32_t Timeout) {
  std::unique_lock<std::mutex> guard(FHandle->Mutex);
  auto available = [this] { return FHandle->Count > 0; };
  if (Timeout == kWaitInfinite) {
    FHandle->Signal.wait(guard, available);
  } else if (!FHandle->Signal.wait_for(guard, std::chrono::milliseconds(Timeout), available)) {
    return TKDBWaitResult::wrTimeout;
  }
  --FHandle->Count;
  return TKDBWaitResult::wrSignaled;
}

// ---- readers/writer lock -------------------------------------------------------

TKDBReadWriteLock::TKDBReadWriteLock()
    : FReadSemaphore(std::make_unique<TKDBSemaphore>(1, 1)),
      FWriteSemaphore(std::make_unique<TKDBSemaphore>(1, 1)) {}

TKDBReadWriteLock::~TKDBReadWriteLock() {
  // The write semaphore goes first, then the read semaphore.
  FWriteSemaphore.reset();
  FReadSemaphore.reset();
}

namespace {
// Holds the read semaphore for the few steps that touch the reader count and
// gives it back on every path.
class ReaderCountGuard {
 public:
  explicit ReaderCountGuard(TKDBSemaphore& Semaphore) : FSemaphore(Semaphore) { FSemaphore.WaitFor(kWaitInfinite); }
  ~ReaderCountGuard() { FSemaphore.Release(); }
  ReaderCountGuard(const ReaderCountGuard&) = delete;
  ReaderCountGuard& operator=(const ReaderCountGuard&) = delete;

 private:
  TKDBSemaphore& FSemaphore;
};
}  // namespace

bool TKDBReadWriteLock::EnterRead(uint32_t Timeout) {
  ReaderCountGuard guard(*FReadSemaphore);
  ++FReaderCount;
  if (FReaderCount == 1) {
    // The first reader takes the write semaphore for the whole group.
    if (FWriteSemaphore->WaitFor(Timeout) != TKDBWaitResult::wrSignaled) {
      --FReaderCount;
      return false;
    }
  }
  return true;
}

bool TKDBReadWriteLock::LeaveRead() {
  ReaderCountGuard guard(*FReadSemaphore);
  --FReaderCount;
  if (FReaderCount == 0) FWriteSemaphore->Release();
  return true;
}

bool TKDBReadWriteLock::EnterWrite(uint32_t Timeout) {
  return FWriteSemaphore->WaitFor(Timeout) == TKDBWaitResult::wrSignaled;
}

bool TKDBReadWriteLock::LeaveWrite() {
  FWriteSemaphore->Release();
  return true;
}

}  // namespace kdb
