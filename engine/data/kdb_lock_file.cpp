#include "engine/data/kdb_lock_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_os.h"
#include "engine/lib/kdb_strings.h"
#include "engine/storage/kdb_data_types.h"

namespace kdb {

namespace {

// The table list is read and changed under locks that wait this long.
constexpr uint16_t kTableListTimeout = 90;
// How long Open keeps trying to create or open the file.  Failing turns the
// whole database read-only for the session, so a disk folder gets a window
// that a busy machine or another workstation creating the file at the same
// moment cannot run out by itself; and every window makes one attempt at least.
constexpr uint32_t kMemoryOpenWindow = 130;
constexpr uint32_t kDiskOpenWindow = 1000;
constexpr uint32_t kSlotCount = 65535;  // slots are drawn from 1..65,534

// The pause between two tries of a lock that is held elsewhere. Table locks
// are mostly held for one read or one change, so the first tries follow each
// other at once; after them the pause grows to a few milliseconds, so that a
// workstation waiting out another's long change or transaction (up to the
// whole lock timeout) sleeps instead of keeping a processor busy.
class TLockRetryPause {
 public:
  void Pause() {
    if (FYields < kYieldingTries) {
      ++FYields;
      YieldTimeSlice();
      return;
    }
    std::this_thread::sleep_for(FSleep);
    FSleep = std::min(FSleep * 2, kLongestSleep);
  }

 private:
  static constexpr int kYieldingTries = 3;
  // Short enough that a waiter takes a lock soon after it is given back
  // (each try is one system call, so this costs no processor to speak of).
  static constexpr std::chrono::microseconds kLongestSleep{1000};
  int FYields = 0;
  std::chrono::microseconds FSleep{50};
};

// Waiting bytes.  The locks of the lock file are tried, never queued, so
// after a long transaction the lock goes to whoever tries first, and the
// session that just gave it back is always first: one workstation could chain
// transaction after transaction while another waited for the whole lock
// timeout to post one edit (and its edit's record lock made those
// transactions wait out their record-lock retries one after the other).
// So whoever finds a table's transaction byte held takes one of that table's
// waiting bytes while it waits, and a newcomer that finds a waiting byte held
// does not try the transaction byte at once but joins the waiters.  The
// waiting bytes lie below the read and write ranges, where no other lock of
// the lock file is.
//
// A waiting byte counts only while its waiter takes its turn.  A live
// waiter tries the lock it waits for every millisecond or so, and takes it
// as soon as it is free; a waiter that is stopped (a frozen workstation,
// SIGSTOP) holds its byte without ever trying, and every newcomer would give
// way to it in vain, time after time.  So a session that gives way watches
// the lock while waiting bytes are held, and notes for each byte how long it
// found the lock free while the byte stayed held, and in how many separate
// gaps.  A live waiter takes the lock in the first gap it meets, or soon
// after: a byte that stays held through kWaiterTurnMs of free lock in all,
// or through kWaiterGaps gaps, belongs to a waiter that lets its turn go by.
// It is stale, and holds this session back no more until it is given back.
// A busy table may never stay free for long in one stretch (the writers that
// found the byte stale already take the lock one after the other), so the
// gaps count as well as the time, and what was found is kept from one wait
// to the next: a session that gives way for a whole window without being
// sure yet goes on from there at its next transaction.  Each session finds
// that out by itself, from the lock file alone: the workstations are
// separate machines that share nothing but the files.
constexpr int64_t kWaitSlots = 256;  // waiting bytes of one table
constexpr uint32_t kGiveWayMs = 1000;  // how long a starting transaction lets writers go first
// Far longer than a live waiter's pause between two tries, even on a busy
// machine; a stale waiter costs each session at most this much give-way, or
// kWaiterGaps looks, about a millisecond apart.
constexpr uint32_t kWaiterTurnMs = 200;
// A live waiter that loses a gap loses it to another waiter, which gives its
// byte back: it meets a few gaps at most before its turn, however many wait.
constexpr uint32_t kWaiterGaps = 40;
// The most one pause between two looks counts as free time: a session kept
// off the processor between them does not know what happened meanwhile.
constexpr uint32_t kLookSpanMs = 20;

// Writers waiting for a table's write range.  A reader that keeps its read
// slot over a bracket of reads gives it back now and then, but taking it back
// at once would leave a polling writer only a gap of microseconds.  So a
// writer that finds the range held takes one of its table's writer bytes
// while it waits, and a reader renewing its bracket that finds one held lets
// the writer in before it takes its slot again.  The writer bytes lie below
// every table's waiting bytes.
int64_t WriterWaitBase(const TKDBEngineManager& em, int32_t tableID) {
  const int64_t top = em.WriteLockByte() - em.TransWriteLockRange();
  return top - int64_t(kMaxLockFileTables + 1 + tableID) * kWaitSlots;
}
// How long a renewing reader lets waiting writers go first at most.  The
// writer needs every reader's slot at once, and a reader that a busy machine
// keeps off the processor for a while gives its slot back late: the others
// wait that long for it.  A writer that waits on somebody's long read holds
// the readers up no longer than this.
constexpr uint32_t kWriterTurnMs = 500;

}  // namespace

// ---- table entries -----------------------------------------------------------------

TKDBTableLockManager::TKDBTableLockManager(TKDBDatabaseLockManager& owner, int32_t tableID,
                                           std::string tableName)
    : FLockManager(owner), FTableID(tableID), FTableName(std::move(tableName)) {}

void TKDBTableLockManager::Raise(uint16_t code) const { FLockManager.Raise(code, FTableName); }

bool TKDBTableLockManager::KeepsOthersOut() const { return !FUnlisted && FLockManager.Locking(); }

bool TKDBTableLockManager::ReadLock() {
  if (!FLockStates.Empty()) return false;
  if (FUnlisted) {
    FLockStates.Include(lsReadLocked);
    return true;
  }
  auto& em = FLockManager.EngineManager();
  const int64_t base = em.ReadLockByte() - int64_t(FTableID) * em.ReadLockRange();
  if (!FLockManager.LockSlot(FReadLockSlot, em.ReadLockTimeout, base)) Raise(kErrTableReadLock);
  if (FLockManager.LockFileMoved()) {
    FLockManager.UnlockSlot(FReadLockSlot, base);
    FLockManager.RaiseLockFileMoved();
  }
  FLockStates.Include(lsReadLocked);
  return true;
}

void TKDBTableLockManager::ReadUnlock() {
  if (!FLockStates.Has(lsReadLocked)) return;
  if (FUnlisted) {
    FLockStates.Exclude(lsReadLocked);
    return;
  }
  auto& em = FLockManager.EngineManager();
  const int64_t base = em.ReadLockByte() - int64_t(FTableID) * em.ReadLockRange();
  if (!FLockManager.UnlockSlot(FReadLockSlot, base)) Raise(kErrTableReadUnlock);
  FLockStates.Exclude(lsReadLocked);
}

namespace {
uint64_t NextWriteHold() {
  static std::atomic<uint64_t> holds{0};
  return ++holds;
}
}  // namespace

bool TKDBTableLockManager::WriteLock(bool transLock) {
  if (FLockStates.Has(lsWriteLocked)) return false;
  if (FUnlisted) {
    const bool took = transLock && !FLockStates.Has(lsTransLocked);
    if (took) FLockStates.Include(lsTransLocked);
    FLockStates.Include(lsWriteLocked);
    return took;
  }
  auto& em = FLockManager.EngineManager();
  const int64_t transByte = em.TransLockByte() - FTableID;
  bool result = false;
  bool tookTrans = false;
  if (transLock && !FLockStates.Has(lsTransLocked)) {
    if (!FLockManager.LockTransRange(em.WriteLockTimeout, 1, transByte, FTableID, false))
      Raise(kErrTableWriteLock);
    FLockStates.Include(lsTransLocked);
    tookTrans = true;
    result = true;
  }
  const int64_t range = em.WriteLockRange();
  const int64_t rangeStart = em.WriteLockByte() - int64_t(FTableID) * range;
  if (FLockManager.LockWriteRange(em.WriteLockTimeout, range, rangeStart, FTableID)) {
    if (FLockManager.LockFileMoved()) {
      if (!FLockManager.FReadOnly) FLockManager.UnlockRange(range, rangeStart);
      if (tookTrans) {
        FLockManager.UnlockRange(1, transByte);
        FLockStates.Exclude(lsTransLocked);
      }
      FLockManager.RaiseLockFileMoved();
    }
    FLockStates.Include(lsWriteLocked);
    // A read-only manager takes no real lock: nothing it reads is kept.
    FWriteHold = FLockManager.FReadOnly ? 0 : NextWriteHold();
    return result;
  }
  // Give back only what this call took, so the states end as they began.
  if (tookTrans) {
    FLockManager.UnlockRange(1, transByte);
    FLockStates.Exclude(lsTransLocked);
  }
  Raise(kErrTableWriteLock);
}

void TKDBTableLockManager::WriteUnlock(bool transUnlock) {
  if (FUnlisted) {
    FLockStates.Exclude(lsWriteLocked);
    if (transUnlock) FLockStates.Exclude(lsTransLocked);
    return;
  }
  auto& em = FLockManager.EngineManager();
  // A change's write range and transaction byte go back together: with
  // one call to the system where the lock file holds no other lock of this
  // process between them (the write ranges of the tables listed before
  // this one and the transaction bytes of those after it lie there).
  if (transUnlock && FLockStates.Has(lsWriteLocked) && FLockStates.Has(lsTransLocked) &&
      FLockManager.UnlockRangePair(em.WriteLockByte() - int64_t(FTableID) * em.WriteLockRange(),
                                   em.TransLockByte() - FTableID)) {
    FLockStates.Exclude(lsWriteLocked);
    FLockStates.Exclude(lsTransLocked);
    FWriteHold = 0;
    return;
  }
  if (FLockStates.Has(lsWriteLocked)) {
    const int64_t range = em.WriteLockRange();
    if (!FLockManager.UnlockRange(range, em.WriteLockByte() - int64_t(FTableID) * range))
      Raise(kErrTableWriteUnlock);
    FLockStates.Exclude(lsWriteLocked);
    FWriteHold = 0;
  }
  if (transUnlock && FLockStates.Has(lsTransLocked)) {
    if (!FLockManager.UnlockRange(1, em.TransLockByte() - FTableID)) Raise(kErrTableWriteUnlock);
    FLockStates.Exclude(lsTransLocked);
  }
}

bool TKDBTableLockManager::WritersWaiting() const {
  if (FLockManager.FReadOnly) return false;
  return FLockManager.MarksHeld(WriterWaitBase(FLockManager.EngineManager(), FTableID), kWaitSlots);
}

bool TKDBTableLockManager::OthersWaiting() const {
  if (FUnlisted || !FLockManager.Locking()) return false;
  auto& em = FLockManager.EngineManager();
  const int64_t top = em.WriteLockByte() - em.TransWriteLockRange();
  const int64_t ownWaiters = top - int64_t(FTableID) * kWaitSlots;
  const int64_t wholeWaiters = top - int64_t(kMaxLockFileTables + 1) * kWaitSlots;
  return FLockManager.MarksHeld(ownWaiters, kWaitSlots) ||
         FLockManager.MarksHeld(wholeWaiters, kWaitSlots) ||
         FLockManager.MarksHeld(WriterWaitBase(em, FTableID), kWaitSlots);
}

void TKDBTableLockManager::LetWritersIn() const {
  const uint32_t start = CurrentTickCount();
  auto& em = FLockManager.EngineManager();
  TKDBDatabaseLockManager::TMarkWatch watch;
  watch.RangeLength = em.WriteLockRange();
  watch.RangeOffset = em.WriteLockByte() - int64_t(FTableID) * watch.RangeLength;
  watch.Rows = {{WriterWaitBase(em, FTableID), kWaitSlots}};
  TLockRetryPause pause;
  while (WritersWaiting() && TicksBetween(start, CurrentTickCount()) < kWriterTurnMs) {
    FLockManager.Watch(watch);
    pause.Pause();
  }
}

bool TKDBTableLockManager::TransLock() {
  if (FLockStates.Has(lsTransLocked)) return false;
  if (FUnlisted) {
    FLockStates.Include(lsTransLocked);
    return true;
  }
  auto& em = FLockManager.EngineManager();
  if (!FLockManager.LockTransRange(em.TransLockTimeout, 1, em.TransLockByte() - FTableID, FTableID,
                                     true))
    Raise(kErrTransactionLock);
  if (FLockManager.LockFileMoved()) {
    FLockManager.UnlockRange(1, em.TransLockByte() - FTableID);
    FLockManager.RaiseLockFileMoved();
  }
  FLockStates.Include(lsTransLocked);
  return true;
}

void TKDBTableLockManager::TransUnlock() {
  if (!FLockStates.Has(lsTransLocked)) return;
  if (FUnlisted) {
    FLockStates.Exclude(lsTransLocked);
    return;
  }
  auto& em = FLockManager.EngineManager();
  if (!FLockManager.UnlockRange(1, em.TransLockByte() - FTableID)) Raise(kErrTransactionUnlock);
  FLockStates.Exclude(lsTransLocked);
}

int TKDBTableLockManager::Read(const uint8_t* buffer, int available) {
  if (available < 1) RaiseEngineError(kErrReadError, {.TableName = FLockManager.LockFileName()});
  const int length = buffer[0];
  if (1 + length > available)
    RaiseEngineError(kErrReadError, {.TableName = FLockManager.LockFileName()});
  FTableName.assign(reinterpret_cast<const char*>(buffer + 1), size_t(length));
  return 1 + length;
}

int TKDBTableLockManager::StoredSize() const {
  return 1 + int(std::min<size_t>(FTableName.size(), 255));
}

int TKDBTableLockManager::Write(uint8_t* buffer) const {
  const int length = StoredSize() - 1;
  buffer[0] = uint8_t(length);
  std::memcpy(buffer + 1, FTableName.data(), size_t(length));
  return 1 + length;
}

// ---- the database's lock file ------------------------------------------------------

TKDBDatabaseLockManager::TKDBDatabaseLockManager(TKDBDatabaseManager& owner)
    : FDatabaseManager(owner),
      FLockFile(std::make_unique<TKDBEngineFile>(owner.EngineManager().FileRegistry())) {}

TKDBDatabaseLockManager::~TKDBDatabaseLockManager() {
  FTableLockManagers.clear();
  if (FLockFile) FLockFile->CloseFile();
}

TKDBEngineManager& TKDBDatabaseLockManager::EngineManager() const {
  return FDatabaseManager.EngineManager();
}

std::string TKDBDatabaseLockManager::ProperDatabaseName() const {
  return FDatabaseManager.ProperDatabaseName();
}

std::string TKDBDatabaseLockManager::LockFileName() const {
  return FDatabaseManager.Directory() + EngineManager().LockFileName();
}

void TKDBDatabaseLockManager::Raise(uint16_t code, const std::string& tableName) const {
  RaiseEngineError(code, {.DatabaseName = ProperDatabaseName(), .TableName = tableName});
}

void TKDBDatabaseLockManager::RaiseLockFileMoved() const {
  // Going on would lock alone: every session that opened the folder since
  // locks through another file.  The message names the lock file.
  RaiseEngineError(kErrFileMoved, {.DatabaseName = ProperDatabaseName(), .TableName = LockFileName()});
}

void TKDBDatabaseLockManager::Open() {
  const bool inMemory = FDatabaseManager.InMemory();
  FLockFile->SetFileName(LockFileName());
  FLockFile->SetInMemory(inMemory);
  FLockFile->SetHidden(true);
  const uint32_t window = inMemory ? kMemoryOpenWindow : kDiskOpenWindow;

  auto windowOpen = [window](uint32_t start, bool first) {
    return first || TicksBetween(start, CurrentTickCount()) < window;
  };
  TLockRetryPause pause;
  uint32_t start = CurrentTickCount();
  // Only the process that really made the file writes its first table list;
  // one that finds the file made by another waits below until it can read
  // the list, and never empties it.
  bool maker = false;
  for (bool first = true; (maker || !FLockFile->Exists()) && windowOpen(start, first);
       first = false) {
    try {
      if (!maker && !FLockFile->CreateNewFile()) break;
      maker = true;
      FLockFile->CreateFile();
      try {
        FUpdateCount = 0;
        BuildTableList();
        WriteTableList();
      } catch (...) {
        FLockFile->CloseFile();
        throw;
      }
      FLockFile->CloseFile();
      break;
    } catch (...) {
      FTableLockManagers.clear();
      pause.Pause();
    }
  }

  start = CurrentTickCount();
  pause = TLockRetryPause();
  constexpr int kMaxRebuilds = 3;
  int rebuilds = 0;
  for (bool first = true; FLockFile->Exists() && windowOpen(start, first); first = false) {
    try {
      FLockFile->SetReadOnly(false);
      FLockFile->SetExclusive(false);
      FLockFile->OpenFile();
      // Opened for reading only: this user may not write the file (a
      // workstation with read rights alone). Its read locks keep writers
      // out just as well, so it locks like every other session; it only
      // never writes the list. (A file its maker still holds is refused
      // outright and tried again, never opened read-only.)
      FReadOnly = FLockFile->MarkedReadOnly() || FLockFile->ReadOnly();
      if (!FTableLockManagers.empty()) break;
      bool unreadable = false;
      try {
        ReadLockLockFile();
        try {
          ReadTableList();
        } catch (...) {
          unreadable = true;
          ReadUnlockLockFile();
          throw;
        }
        ReadUnlockLockFile();
      } catch (...) {
        FLockFile->CloseFile();
        FTableLockManagers.clear();
        FUpdateCount = 0;
        // A process that died between making the file and writing its
        // first list leaves it empty (or cut short) for good: rebuild it
        // when nobody has it open, and open it again with a fresh window.
        if (unreadable && !FReadOnly && rebuilds < kMaxRebuilds && RebuildUnheldTableList()) {
          ++rebuilds;
          start = CurrentTickCount();
          continue;
        }
        throw;
      }
      break;
    } catch (...) {
      pause.Pause();
    }
  }

  if (!FLockFile->IsOpen()) FReadOnly = true;
}

bool TKDBDatabaseLockManager::RebuildUnheldTableList() {
  // Every session that has the database open keeps the lock file open, so
  // an exclusive open proves that no live process relies on its list.
  FLockFile->SetReadOnly(false);
  FLockFile->SetExclusive(true);
  try {
    FLockFile->OpenFile();
  } catch (...) {
    FLockFile->SetExclusive(false);
    return false;
  }
  bool rebuilt = false;
  try {
    if (!FLockFile->ReadOnly() && !FLockFile->MarkedReadOnly()) {
      // Made whole by its maker meanwhile: kept as it is.
      try {
        ReadTableList();
      } catch (...) {
        FLockFile->Seek(0, kdbFromBeginning);
        FLockFile->Write(nullptr, 0);
        FUpdateCount = 0;
        BuildTableList();
        WriteTableList();
      }
      rebuilt = true;
    }
  } catch (...) {
    rebuilt = false;
  }
  FLockFile->CloseFile();
  FLockFile->SetExclusive(false);
  // The list is read afresh once the file is open shared again.
  FTableLockManagers.clear();
  FUpdateCount = 0;
  return rebuilt;
}

TKDBTableLockManager* TKDBDatabaseLockManager::AddTable(const std::string& tableName) {
  if (FReadOnly) return FindUnwritable(tableName);
  WriteLockLockFile();
  TKDBTableLockManager* entry = nullptr;
  try {
    ReadTableList();
    const int pos = FindTable(tableName);
    if (pos >= 0) {
      entry = Table(pos);
    } else {
      CheckTableLimit();
      FTableLockManagers.push_back(std::make_unique<TKDBTableLockManager>(
          *this, int32_t(FTableLockManagers.size() + 1), tableName));
      entry = FTableLockManagers.back().get();
      try {
        WriteTableList();
      } catch (...) {
        FTableLockManagers.pop_back();
        throw;
      }
    }
  } catch (...) {
    WriteUnlockLockFile();
    throw;
  }
  WriteUnlockLockFile();
  return entry;
}

TKDBTableLockManager* TKDBDatabaseLockManager::FindUnwritable(const std::string& tableName) {
  int pos = -1;
  if (Locking()) {
    ReadLockLockFile();
    try {
      ReadTableList();
    } catch (...) {
      ReadUnlockLockFile();
      throw;
    }
    ReadUnlockLockFile();
    pos = FindTable(tableName);
  }
  if (pos >= 0 && !Table(pos)->FUnlisted) return Table(pos);
  for (const auto& e : FUnlistedTables)
    if (CompareNamesNoCase(e->TableName(), tableName) == 0) return e.get();
  FUnlistedTables.push_back(std::make_unique<TKDBTableLockManager>(*this, 0, tableName));
  FUnlistedTables.back()->FUnlisted = true;
  return FUnlistedTables.back().get();
}

int TKDBDatabaseLockManager::FindTable(const std::string& tableName) const {
  for (size_t i = 0; i < FTableLockManagers.size(); ++i)
    if (CompareNamesNoCase(FTableLockManagers[i]->TableName(), tableName) == 0) return int(i);
  return -1;
}

void TKDBDatabaseLockManager::CheckTableLimit() const {
  if (FTableLockManagers.size() >= size_t(kMaxLockFileTables)) Raise(kErrDatabaseFull);
}

void TKDBDatabaseLockManager::BuildTableList() {
  FTableLockManagers.clear();
  std::vector<std::string> names;
  FDatabaseManager.ListTableNames(names);
  // A directory listing has no stable order here: number the tables in name
  // order, so that every process that builds the list agrees.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return CompareNamesNoCase(a, b) < 0;
  });
  for (const auto& name : names) {
    if (FindTable(name) >= 0) continue;
    if (FTableLockManagers.size() >= size_t(kMaxLockFileTables)) break;
    FTableLockManagers.push_back(std::make_unique<TKDBTableLockManager>(
        *this, int32_t(FTableLockManagers.size() + 1), name));
  }
}

void TKDBDatabaseLockManager::ReadTableList() {
  if (!Locking()) return;
  FLockFile->LockFile();
  try {
    uint8_t word[4];
    FLockFile->Seek(0, kdbFromBeginning);
    FLockFile->Read(word, 4, false);
    const int32_t count = GetLEInt32(word);
    if (count != FUpdateCount) {
      FLockFile->Read(word, 4, false);
      const int32_t size = GetLEInt32(word);
      // Counted wide: a damaged size near the lowest integer must not wrap.
      const int64_t wide = int64_t(size) - 4;
      // A size the file cannot hold is a damaged list, not a reason to allocate.
      if (wide < 0 || 8 + wide > FLockFile->GetSize())
        RaiseEngineError(kErrReadError, {.TableName = LockFileName()});
      const int bytes = int(wide);
      std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
      if (bytes > 0) FLockFile->Read(buffer.data(), bytes, false);
      int pos = 0;
      int32_t id = 1;
      while (pos < bytes) {
        if (size_t(id) > FTableLockManagers.size()) {
          auto entry = std::make_unique<TKDBTableLockManager>(*this, id, std::string());
          pos += entry->Read(buffer.data() + pos, bytes - pos);
          FTableLockManagers.push_back(std::move(entry));
        } else {
          pos += FTableLockManagers[size_t(id - 1)]->StoredSize();
        }
        ++id;
      }
      // Only a list read whole counts as read.
      FUpdateCount = count;
    }
  } catch (...) {
    FLockFile->UnlockFile();
    throw;
  }
  FLockFile->UnlockFile();
}

void TKDBDatabaseLockManager::WriteTableList() {
  if (FReadOnly) return;
  FLockFile->LockFile();
  try {
    FUpdateCount = NextIdentifier(FUpdateCount);
    int32_t size = 4;
    for (const auto& e : FTableLockManagers) size += e->StoredSize();
    std::vector<uint8_t> buffer(size_t(4) + size_t(size));
    PutLEInt32(buffer.data(), FUpdateCount);
    PutLEInt32(buffer.data() + 4, size);
    int pos = 8;
    for (const auto& e : FTableLockManagers) pos += e->Write(buffer.data() + pos);
    FLockFile->Seek(0, kdbFromBeginning);
    FLockFile->Write(buffer.data(), int(buffer.size()));
    FLockFile->Flush();
  } catch (...) {
    FLockFile->UnlockFile();
    throw;
  }
  FLockFile->UnlockFile();
}

void TKDBDatabaseLockManager::ReadLockLockFile() {
  auto& em = EngineManager();
  const int64_t base = em.FileLockByte() - em.FileLockRange();
  if (!LockSlot(FLockSlot, kTableListTimeout, base)) Raise(kErrLockFileReadLock);
  if (LockFileMoved()) {
    UnlockSlot(FLockSlot, base);
    RaiseLockFileMoved();
  }
}

void TKDBDatabaseLockManager::ReadUnlockLockFile() {
  auto& em = EngineManager();
  if (!UnlockSlot(FLockSlot, em.FileLockByte() - em.FileLockRange())) Raise(kErrLockFileReadUnlock);
}

void TKDBDatabaseLockManager::WriteLockLockFile() {
  auto& em = EngineManager();
  const int64_t start = em.FileLockByte() - em.FileLockRange();
  if (!LockRange(kTableListTimeout, em.FileLockRange(), start)) Raise(kErrLockFileWriteLock);
  if (LockFileMoved()) {
    UnlockRange(em.FileLockRange(), start);
    RaiseLockFileMoved();
  }
}

void TKDBDatabaseLockManager::WriteUnlockLockFile() {
  auto& em = EngineManager();
  if (!UnlockRange(em.FileLockRange(), em.FileLockByte() - em.FileLockRange()))
    Raise(kErrLockFileWriteUnlock);
}

uint16_t TKDBDatabaseLockManager::DrawSlot() {
  return uint16_t(std::max<uint32_t>(1, EngineManager().Random(kSlotCount)));
}

bool TKDBDatabaseLockManager::LockSlot(uint16_t& slot, uint16_t timeout, int64_t base) {
  slot = DrawSlot();
  if (!Locking()) return true;
  const uint32_t start = CurrentTickCount();
  const uint64_t limit = uint64_t(timeout) * 1000;
  TLockRetryPause pause;
  for (;;) {
    if (FLockFile->LockRegion(base + slot - 1, 1, true)) return true;
    pause.Pause();
    slot = DrawSlot();
    if (uint64_t(TicksBetween(start, CurrentTickCount())) >= limit) return false;
  }
}

bool TKDBDatabaseLockManager::UnlockSlot(uint16_t slot, int64_t base) {
  if (!Locking()) return true;
  return FLockFile->LockRegion(base + slot - 1, 1, false);
}

bool TKDBDatabaseLockManager::LockRange(uint16_t timeout, int64_t length, int64_t offset) {
  if (!Locking()) return true;
  const uint32_t start = CurrentTickCount();
  const uint64_t limit = uint64_t(timeout) * 1000;
  TLockRetryPause pause;
  for (;;) {
    if (FLockFile->LockRegion(offset, length, true)) return true;
    pause.Pause();
    if (uint64_t(TicksBetween(start, CurrentTickCount())) >= limit) return false;
  }
}

bool TKDBDatabaseLockManager::RegionHeld(int64_t offset, int64_t length) const {
  return FLockFile->RegionHeld(offset, length);
}

bool TKDBDatabaseLockManager::MarksHeld(int64_t from, int64_t count) {
  if (FStaleMarks.empty()) return RegionHeld(from, count);
  // A stale byte given back is forgotten: the next waiter to take it is
  // a live one.
  for (auto it = FStaleMarks.lower_bound(from); it != FStaleMarks.end() && *it < from + count;)
    it = RegionHeld(*it, 1) ? std::next(it) : FStaleMarks.erase(it);
  return LiveMarkIn(from, from + count);
}

bool TKDBDatabaseLockManager::LiveMarkIn(int64_t from, int64_t end) {
  if (from >= end) return false;
  int64_t start = 0, length = 0;
  if (!FLockFile->HeldLockIn(from, end - from, start, length)) return false;
  if (length != 1 || start < from || !FStaleMarks.count(start)) return true;
  // Around the stale byte: each one is met once, whatever order the
  // system answers in.
  return LiveMarkIn(from, start) || LiveMarkIn(start + 1, end);
}

void TKDBDatabaseLockManager::CollectMarks(int64_t from, int64_t end, std::vector<int64_t>& marks) {
  if (from >= end) return;
  int64_t start = 0, length = 0;
  if (!FLockFile->HeldLockIn(from, end - from, start, length)) return;
  // Only waiting bytes lie in these rows; anything else is never stale.
  if (length != 1 || start < from || start >= end) return;
  marks.push_back(start);
  CollectMarks(from, start, marks);
  CollectMarks(start + 1, end, marks);
}

void TKDBDatabaseLockManager::Watch(TMarkWatch& watch) {
  if (!Locking()) return;
  const uint32_t now = CurrentTickCount();
  const bool free = !RegionHeld(watch.RangeOffset, watch.RangeLength);
  std::vector<int64_t> marks;
  for (const auto& [from, count] : watch.Rows) CollectMarks(from, from + count, marks);
  std::sort(marks.begin(), marks.end());
  const auto held = [&](int64_t mark) { return std::binary_search(marks.begin(), marks.end(), mark); };
  // A byte found given back starts afresh: the next to take it is another waiter.
  for (const auto& [from, count] : watch.Rows)
    for (auto it = FMarkEvidence.lower_bound(from); it != FMarkEvidence.end() && it->first < from + count;)
      it = held(it->first) ? std::next(it) : FMarkEvidence.erase(it);
  if (watch.Looked && free) {
    // Only bytes held at this look and the one before count the free time
    // between them: a waiter that came meanwhile may not have had its turn.
    const uint32_t ms = watch.Free ? std::min(TicksBetween(watch.LastLook, now), kLookSpanMs) : 0;
    for (int64_t mark : watch.Seen) {
      if (!held(mark)) continue;
      auto& found = FMarkEvidence[mark];
      if (!watch.Free) ++found.Gaps;
      found.FreeMs += ms;
      if (found.FreeMs >= kWaiterTurnMs || found.Gaps >= kWaiterGaps) FStaleMarks.insert(mark);
    }
  }
  watch.Looked = true;
  watch.Free = free;
  watch.LastLook = now;
  watch.Seen = std::move(marks);
}

bool TKDBDatabaseLockManager::LockWriteRange(uint16_t timeout, int64_t length, int64_t offset,
                                             int32_t tableID) {
  if (FReadOnly) return true;
  if (FLockFile->LockRegion(offset, length, true)) return true;
  return LockRangeWaiting(timeout, length, offset, WriterWaitBase(EngineManager(), tableID));
}

bool TKDBDatabaseLockManager::LockRangeWaiting(uint16_t timeout, int64_t length, int64_t offset,
                                               int64_t waitBase) {
  // A waiting byte that cannot be had (another waiter's, or somebody
  // looking at the bytes that moment) is tried again at every turn: without
  // one held, those who look would not know that anybody waits.
  const uint32_t start = CurrentTickCount();
  const uint64_t limit = uint64_t(timeout) * 1000;
  TLockRetryPause pause;
  int64_t waitByte = -1;
  bool got = false;
  for (;;) {
    for (int tries = 0; tries < 8 && waitByte < 0; ++tries) {
      const int64_t b = waitBase + int64_t(EngineManager().Random(uint32_t(kWaitSlots)));
      if (FLockFile->LockRegion(b, 1, true)) waitByte = b;
    }
    if (FLockFile->LockRegion(offset, length, true)) {
      got = true;
      break;
    }
    pause.Pause();
    if (uint64_t(TicksBetween(start, CurrentTickCount())) >= limit) break;
  }
  if (waitByte >= 0) FLockFile->LockRegion(waitByte, 1, false);
  return got;
}

bool TKDBDatabaseLockManager::LockTransRange(uint16_t timeout, int64_t length, int64_t offset,
                                            int32_t waiterID, bool giveWay) {
  if (!Locking()) return true;
  auto& em = EngineManager();
  // Table i waits on [top - i * kWaitSlots, + kWaitSlots); the whole-database
  // transaction on the range below the last table's.
  const int64_t top = em.WriteLockByte() - em.TransWriteLockRange();
  const int32_t row = waiterID > 0 ? waiterID : kMaxLockFileTables + 1;
  const int64_t ownBase = top - int64_t(row) * kWaitSlots;
  const int64_t wholeBase = top - int64_t(kMaxLockFileTables + 1) * kWaitSlots;
  const auto held = [&](int64_t from, int64_t count) { return MarksHeld(from, count); };
  // A table's newcomer gives way to that table's waiters and to a waiting
  // whole-database transaction; the whole-database transaction to everybody.
  const auto othersWaiting = [&] {
    if (waiterID <= 0) return held(wholeBase, top - wholeBase);
    // Only waiting bytes lie from the whole-database row up to this
    // table's: one look over all of them answers for both rows when none
    // is held, as is usual; a byte held there, or a stale one known, is
    // looked at row by row.
    if (FStaleMarks.empty() && !RegionHeld(wholeBase, ownBase + kWaitSlots - wholeBase)) return false;
    return held(ownBase, kWaitSlots) || held(wholeBase, kWaitSlots);
  };
  // A transaction about to start gives way for a while longer: it will want
  // record locks, and the writers waiting may hold some of them (an edit
  // waiting to post), which it would only wait out.  Bounded, so that a
  // stream of writers cannot starve it.
  if (giveWay) {
    const uint32_t start = CurrentTickCount();
    TMarkWatch watch;
    watch.RangeOffset = offset;
    watch.RangeLength = length;
    if (waiterID > 0)
      watch.Rows = {{ownBase, kWaitSlots}, {wholeBase, kWaitSlots}};
    else
      watch.Rows = {{wholeBase, top - wholeBase}};
    TLockRetryPause pause;
    while (othersWaiting() && TicksBetween(start, CurrentTickCount()) < kGiveWayMs &&
           uint64_t(TicksBetween(start, CurrentTickCount())) < uint64_t(timeout) * 1000) {
      Watch(watch);
      pause.Pause();
    }
  }
  if (!othersWaiting() && FLockFile->LockRegion(offset, length, true)) return true;

  // Join the waiters.
  return LockRangeWaiting(timeout, length, offset, ownBase);
}

bool TKDBDatabaseLockManager::UnlockRangePair(int64_t first, int64_t second) {
  if (!Locking()) return true;
  return FLockFile->UnlockRegionPair(first, second);
}

bool TKDBDatabaseLockManager::UnlockRange(int64_t length, int64_t offset) {
  if (!Locking()) return true;
  return FLockFile->LockRegion(offset, length, false);
}

void TKDBDatabaseLockManager::TransLockDatabase() {
  auto& em = EngineManager();
  if (!LockTransRange(em.TransLockTimeout, em.TransLockRange(),
                      em.TransLockByte() - em.TransLockRange(), 0, true))
    Raise(kErrTransactionLock);
  if (LockFileMoved()) {
    UnlockRange(em.TransLockRange(), em.TransLockByte() - em.TransLockRange());
    RaiseLockFileMoved();
  }
  for (auto& e : FTableLockManagers) e->FLockStates.Include(lsTransLocked);
}

void TKDBDatabaseLockManager::TransUnlockDatabase() {
  auto& em = EngineManager();
  if (!UnlockRange(em.TransLockRange(), em.TransLockByte() - em.TransLockRange()))
    Raise(kErrTransactionUnlock);
  for (auto it = FTableLockManagers.rbegin(); it != FTableLockManagers.rend(); ++it)
    (*it)->FLockStates.Exclude(lsTransLocked);
}

void TKDBDatabaseLockManager::TransWriteLockDatabase() {
  auto& em = EngineManager();
  if (!LockRange(em.WriteLockTimeout, em.TransWriteLockRange(),
                 em.WriteLockByte() - em.TransWriteLockRange()))
    Raise(kErrTransactionLock);
  if (LockFileMoved()) {
    UnlockRange(em.TransWriteLockRange(), em.WriteLockByte() - em.TransWriteLockRange());
    RaiseLockFileMoved();
  }
  for (auto& e : FTableLockManagers) e->FLockStates.Include(lsWriteLocked);
}

void TKDBDatabaseLockManager::TransWriteUnlockDatabase() {
  auto& em = EngineManager();
  if (!UnlockRange(em.TransWriteLockRange(), em.WriteLockByte() - em.TransWriteLockRange()))
    Raise(kErrTransactionUnlock);
  for (auto it = FTableLockManagers.rbegin(); it != FTableLockManagers.rend(); ++it) {
    (*it)->FLockStates.Exclude(lsWriteLocked);
    (*it)->FWriteHold = 0;
  }
}

}  // namespace kdb
