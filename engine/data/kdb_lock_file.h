#pragma once
// The lock file of a database directory ("kdb.lck" by default) and the lock
// managers that take the locks between sessions and processes.
//
// The file's contents are the directory's table list; every table any session
// of any process has opened shared keeps a permanent 1-based position there,
// its table ID.  Entries are only ever appended (at most 4096).
//
//   offset  width     contents (little-endian, written whole on every change)
//   0       Int32     update count: 1 for a fresh file, then NextIdentifier
//   4       Int32     size = 4 + sum over the entries of (1 + name length)
//   8       size - 4  entries: a length byte, then that many characters
//
// Far beyond the end of the file lie the lock bytes (never written).  With
// k = table ID and s = a slot drawn at random from 1..65,534:
//
//   table list read       FileLockByte - FileLockRange + s - 1      1 byte
//   table list write      FileLockByte - FileLockRange              FileLockRange
//   table k transaction   TransLockByte - k                         1 byte
//   database transaction  TransLockByte - TransLockRange            TransLockRange
//   table k read          ReadLockByte - k x ReadLockRange + s - 1  1 byte
//   table k write         WriteLockByte - k x WriteLockRange        WriteLockRange
//   database write        WriteLockByte - TransWriteLockRange       TransWriteLockRange
//   table k writer waits  below the transaction waiting bytes       1 byte of 256
//
// A table's write range covers all its read slots, and the database write
// range covers every table's write range, so a writer waits for readers.
// Every lock is a poll: try, yield, try again until the timeout.
//
// A lock file that cannot be created or opened in time leaves the manager
// read-only with no locks: every lock then succeeds at once.  One that is
// open but may not be written (a read-only session) also leaves it
// read-only, but its locks are real (read locks through the read-only
// handle, which keep writers out just as well): the list is read, never
// written, and a table it does not list takes no locks.
// A list that cannot be read (its maker died before writing it) is written
// anew from the folder's tables when no session anywhere has the file open.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/kdb_file.h"

namespace kdb {

class TKDBDatabaseManager;
class TKDBDatabaseLockManager;
class TKDBEngineManager;

inline constexpr int kMaxLockFileTables = 4096;

enum TKDBLockState : uint8_t { lsReadLocked = 0, lsWriteLocked = 1, lsTransLocked = 2 };

// A set of lock states in one byte.
class TKDBLockStates {
 public:
  bool Has(TKDBLockState s) const { return (FBits >> s) & 1u; }
  void Include(TKDBLockState s) { FBits = uint8_t(FBits | (1u << s)); }
  void Exclude(TKDBLockState s) { FBits = uint8_t(FBits & ~(1u << s)); }
  bool Empty() const { return FBits == 0; }
  uint8_t Bits() const { return FBits; }
  bool operator==(const TKDBLockStates&) const = default;

 private:
  uint8_t FBits = 0;
};

// One table's entry: takes and releases that table's locks for this session.
// Lock failures raise the engine error and leave the states as they were.
class TKDBTableLockManager {
 public:
  TKDBTableLockManager(TKDBDatabaseLockManager& owner, int32_t tableID, std::string tableName);
  TKDBTableLockManager(const TKDBTableLockManager&) = delete;
  TKDBTableLockManager& operator=(const TKDBTableLockManager&) = delete;

  int32_t TableID() const { return FTableID; }
  const std::string& TableName() const { return FTableName; }
  const TKDBLockStates& LockStates() const { return FLockStates; }

  // True when this call took the read slot; false when any lock is held
  // already (a write or transaction lock shields reads).  10225.
  bool ReadLock();
  void ReadUnlock();  // 10226
  // True only when this call took the transaction byte (transLock asked);
  // false when the write lock was held already.  10227.
  bool WriteLock(bool transLock);
  void WriteUnlock(bool transUnlock);  // 10228
  // While this session holds the write range: a number no other hold of any
  // table in this process shares; 0 otherwise.  What a file read under one
  // hold is stays what the file holds until the hold ends or this session
  // writes it: no-one else can write the table in between.
  uint64_t WriteHold() const { return FWriteHold; }
  // Whether this session's locks on the table are taken for real, so that
  // holding one keeps other workstations' writers out.
  bool KeepsOthersOut() const;
  // A writer of another session waits for the table's write range.
  bool WritersWaiting() const;
  // Waits (briefly, bounded) until no writer waits for the write range any
  // more: a reader that just gave its slot back lets them in first.
  void LetWritersIn() const;
  // Another session waits for this table: for its transaction byte (or
  // the whole database's) or for its write range.
  bool OthersWaiting() const;
  bool TransLock();                    // 10229; false when held already
  void TransUnlock();                  // 10230
  // A whole-database transaction holds every table's transaction byte through
  // the database range; a table joining it is marked without a lock of its own.
  void MarkTransLocked() { FLockStates.Include(lsTransLocked); }

  // The entry's name from / into a lock-file buffer (length byte, characters;
  // at most 255 characters are written).  Read answers the bytes used.
  int Read(const uint8_t* buffer, int available);
  int Write(uint8_t* buffer) const;
  int StoredSize() const;

 private:
  friend class TKDBDatabaseLockManager;
  [[noreturn]] void Raise(uint16_t code) const;

  TKDBDatabaseLockManager& FLockManager;  // owner
  int32_t FTableID;                       // 1-based position in the list
  std::string FTableName;                 // bare table name
  TKDBLockStates FLockStates;             // what this session holds on the table
  uint16_t FReadLockSlot = 0;             // the drawn read slot
  uint64_t FWriteHold = 0;                // see WriteHold
  // A table a read-only session found missing from the list: no writer
  // has it open shared, and this session cannot list it, so its locks
  // succeed at once.
  bool FUnlisted = false;
};

class TKDBDatabaseLockManager {
 public:
  explicit TKDBDatabaseLockManager(TKDBDatabaseManager& owner);
  ~TKDBDatabaseLockManager();
  TKDBDatabaseLockManager(const TKDBDatabaseLockManager&) = delete;
  TKDBDatabaseLockManager& operator=(const TKDBDatabaseLockManager&) = delete;

  // Opens or creates the lock file; never raises (a failure leaves the manager
  // read-only).
  void Open();
  // The entry of a table name (case-insensitive), appended to the file when it
  // is not listed yet.  9480 when the list is full.
  TKDBTableLockManager* AddTable(const std::string& tableName);
  // 0-based position of the entry, -1 when absent.
  int FindTable(const std::string& tableName) const;
  void CheckTableLimit() const;

  void TransLockDatabase();         // 10229
  void TransUnlockDatabase();       // 10230
  void TransWriteLockDatabase();    // 10229
  void TransWriteUnlockDatabase();  // 10230

  std::string ProperDatabaseName() const;
  bool ReadOnly() const { return FReadOnly; }
  int TableCount() const { return int(FTableLockManagers.size()); }
  TKDBTableLockManager* Table(int index) const { return FTableLockManagers[size_t(index)].get(); }
  int32_t UpdateCount() const { return FUpdateCount; }
  std::string LockFileName() const;
  TKDBEngineManager& EngineManager() const;

 private:
  friend class TKDBTableLockManager;

  // AddTable of a read-only manager: the listed entry, else an unlisted one.
  TKDBTableLockManager* FindUnwritable(const std::string& tableName);
  void BuildTableList();
  // Opens the lock file exclusively and, when its list cannot be read,
  // writes it anew from the folder's tables.  False when another session
  // or process has the file open (or it cannot be written).
  bool RebuildUnheldTableList();
  void ReadTableList();
  void WriteTableList();
  void ReadLockLockFile();
  void ReadUnlockLockFile();
  void WriteLockLockFile();
  void WriteUnlockLockFile();
  bool LockSlot(uint16_t& slot, uint16_t timeout, int64_t base);
  bool UnlockSlot(uint16_t slot, int64_t base);
  bool LockRange(uint16_t timeout, int64_t length, int64_t offset);
  bool UnlockRange(int64_t length, int64_t offset);
  // UnlockRange of two ranges by their starts (see TKDBFile::UnlockPair):
  // false, and nothing released, unless this session holds both.
  bool UnlockRangePair(int64_t first, int64_t second);
  // LockRange for a table's write range, holding one of the table's writer
  // bytes while it waits.
  bool LockWriteRange(uint16_t timeout, int64_t length, int64_t offset, int32_t tableID);
  // LockRange holding one of the waiting bytes from waitBase on while it waits.
  bool LockRangeWaiting(uint16_t timeout, int64_t length, int64_t offset, int64_t waitBase);
  // Somebody else holds a lock on part of the region.
  bool RegionHeld(int64_t offset, int64_t length) const;
  // Somebody waits: a waiting byte in [from, from + count) is held, and is
  // not one this session found left by a waiter that no longer takes its
  // turn (see the waiting bytes in the source).
  bool MarksHeld(int64_t from, int64_t count);
  // The waiting bytes held in [from, end), added to marks.
  void CollectMarks(int64_t from, int64_t end, std::vector<int64_t>& marks);
  bool LiveMarkIn(int64_t from, int64_t end);
  // What a session giving waiters their turn watches: the range they wait
  // for, and the rows of their waiting bytes (first byte, count).
  struct TMarkWatch {
    int64_t RangeOffset = 0, RangeLength = 0;
    std::vector<std::pair<int64_t, int64_t>> Rows;
    bool Looked = false;        // a look was made
    bool Free = false;          // the range was free at the last look
    uint32_t LastLook = 0;      // when
    std::vector<int64_t> Seen;  // the waiting bytes held at the last look
  };
  // One look: waiting bytes held all through the time the range was found
  // free for long enough in all, or in many separate gaps, are taken for
  // stale.
  void Watch(TMarkWatch& watch);
  // LockRange for a transaction byte or range, taken in turn with those
  // already waiting for it (see the waiting bytes in the source).
  // WaiterID names the waiting bytes: a table's ID, or 0 for the
  // whole-database transaction, which gives way to the waiters of every table.
  // GiveWay: a transaction about to start lets the waiters go first.
  bool LockTransRange(uint16_t timeout, int64_t length, int64_t offset, int32_t waiterID,
                      bool giveWay);
  uint16_t DrawSlot();
  [[noreturn]] void Raise(uint16_t code, const std::string& tableName = {}) const;
  // The lock file open here is no longer the one the folder's name leads
  // to (removed, or replaced by another): the locks taken through it are
  // seen by nobody who opened the folder since.  Checked after every lock
  // is taken; the caller gives back what it took and raises 11025 naming
  // the lock file.
  bool LockFileMoved() const { return Locking() && !FLockFile->StillUnderItsName(); }
  [[noreturn]] void RaiseLockFileMoved() const;

  TKDBDatabaseManager& FDatabaseManager;  // owner: directory, in-memory flag, names
  std::unique_ptr<TKDBEngineFile> FLockFile;  // the lock file
  int32_t FUpdateCount = 0;               // last read from or written to the file
  uint16_t FLockSlot = 0;                 // slot of the table-list read lock
  std::vector<std::unique_ptr<TKDBTableLockManager>> FTableLockManagers;  // [i]: ID i + 1
  std::vector<std::unique_ptr<TKDBTableLockManager>> FUnlistedTables;     // read-only only
  bool FReadOnly = false;                 // the list is never written
  // Waiting bytes held by a waiter that did not take its turn when it had
  // it (stopped, or gone without its locks going yet); forgotten once free.
  std::set<int64_t> FStaleMarks;
  // What the looks found while a waiting byte stayed held: how long the
  // range it waits for was seen free, and in how many separate gaps.
  // Kept from one wait to the next, forgotten once the byte is seen free.
  struct TMarkEvidence {
    uint32_t FreeMs = 0;
    uint32_t Gaps = 0;
  };
  std::map<int64_t, TMarkEvidence> FMarkEvidence;
  // The lock file is open and its locks are taken (also when read-only).
  bool Locking() const { return FLockFile && FLockFile->IsOpen(); }
};

}  // namespace kdb
