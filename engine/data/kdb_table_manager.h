#pragma once
// The shared state of one table inside one database manager: the table's
// files with their caches and headers, the record, table and semaphore locks
// this session holds on it, its share of the session's transaction, and the
// password that unlocks it.  Every cursor of the database on the table goes
// through the same table manager.
//
// Change detection between processes: every header write bumps that header's
// update stamp, and a flush that writes another header also writes the data
// header, so whoever takes the table read lock re-reads the 512-byte data
// header and drops every cached buffer when its stamp moved.
//
// A shared table writes every change through at once; an exclusive one keeps
// dirty buffers until close, a flush or a transaction start (or until its
// caches need the room); inside a transaction every write waits in the caches
// for the commit, and released record and table locks stay held until the
// transaction ends.  An exclusive table wraps each change in an undo scope
// of its caches (kdb_buffer_cache.h), so that a failed change is taken back
// without its earlier changes having to be written first.
//
// Every flush of the table's files is one batch of the table's journal
// (kdb_journal.h): a process that dies in the middle of it leaves the
// journal, and whoever next takes the table's write lock, takes its read
// lock or opens it, finds the journal and undoes the torn change before it
// reads anything.  A transaction's commit puts the flushes of all its
// tables into one group of batches (kdb_database_manager.h).
//
// Read brackets: a run of reads (a statement, a window of rows, a cursor's
// walk) opens a bracket on the table, or the database opens one for all its
// tables.  The first read inside takes the table read lock, undoes a dead
// writer's journal and checks the header once; the reads after it make no
// lock call, and the lock is given back when the bracket ends.  No other
// process can change the table meanwhile, so nothing needs checking.  So
// that a writer on another workstation never waits long, a bracket that has
// held the lock for a few milliseconds gives it back at the start of its next
// read operation when a writer waits, lets the writer in and takes it again
// (with the checks of a first read).  The lock is renewed only where a read
// outside any bracket would take it, so what a reader sees is never older
// than what it would see without the bracket.
//
// Record, table and semaphore locks never wait: each try that fails is
// retried LockRetries times, LockWait ms apart, and the table read lock is
// never held while sleeping, so a writer waiting for the table can finish.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/data/kdb_session_manager.h"
#include "engine/lib/kdb_bitmap.h"
#include "engine/storage/kdb_blob_file.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_journal.h"

namespace kdb {

class TKDBDatabaseManager;
class TKDBTableLockManager;
class TKDBEngineManager;

// Index definitions by position: 0 primary, 1..30 secondary, 31 full text.
using TKDBIndexDefinitions = std::array<TKDBIndexDefinition, kIndexDefinitionCount>;
// Position 0 the automatic primary index, 31 the empty full-text index.
TKDBIndexDefinitions DefaultIndexDefinitions();

class TKDBTableManager : public TKDBIndexFileOwner {
 public:
  TKDBTableManager(TKDBDatabaseManager& owner, std::string tableName, std::string errorTableName,
                   bool exclusive, bool temporary, bool readOnly);
  ~TKDBTableManager() override;
  TKDBTableManager(const TKDBTableManager&) = delete;
  TKDBTableManager& operator=(const TKDBTableManager&) = delete;

  TKDBDatabaseManager& DatabaseManager() const { return FDatabaseManager; }
  TKDBSessionManager& SessionManager() const;
  TKDBEngineManager& EngineManager() const;

  // ---- names, flags and counters ----
  std::string TableName() const override { return FTableName; }
  std::string ProperTableName() const { return FErrorTableName.empty() ? FTableName : FErrorTableName; }
  std::string ProperDatabaseName() const override;
  TKDBFileRegistry& FileRegistry() const override;
  bool IsOpen() const { return FIsOpen; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool v) { FExclusive = v; }
  bool ReadOnly() const { return FReadOnly; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool v) { FTemporary = v; }
  bool MissingIndex() const { return FMissingIndex; }
  // The opening cursor has rebuilt the indexes of a recreated index file:
  // one built under a work name takes the table's index file name now.
  void ClearMissingIndex();
  // Where the definitions of an index file made anew at this open came from.
  enum class TIndexDefinitionsFrom { NotRecreated, TableCopy, SetAsideFile, Nowhere };
  TIndexDefinitionsFrom IndexDefinitionsFrom() const { return FIndexDefinitionsFrom; }
  // The index file made anew at this open goes when the table closes, so
  // that the table is left as it was (a verification, or a rebuild that
  // failed).
  void DropRecreatedIndexAtClose() { FDropIndexAtClose = FIndexDefinitionsFrom != TIndexDefinitionsFrom::NotRecreated; }
  // The damaged-table error of an open, naming the repair (8965).
  [[noreturn]] void RaiseOpenDamage(const std::string& what) const;
  // Brings the data file's copy of the index definitions up to date.
  void RefreshIndexDefinitionCopy();
  // The definitions the data file keeps a copy of, when it keeps one whose
  // key fields the table has.
  std::optional<TKDBIndexDefinitionCopy> KeptIndexDefinitions() const;
  bool IndexDefinitionsFitFields(const TKDBIndexDefinitionCopy& copy) const;
  // The index file's definitions as they stand, and replaced by others (no
  // keys: every root goes; the caller builds the keys).
  TKDBIndexDefinitionCopy CurrentIndexDefinitions() const;
  void InstallIndexDefinitions(const TKDBIndexDefinitionCopy& copy);
  bool InTransaction() const override { return FInTransaction; }
  uint16_t UseCount() const { return FUseCount; }
  uint16_t ClientUseCount() const { return FClientUseCount; }
  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  void IncClientUseCount() { ++FClientUseCount; }
  void DecClientUseCount() {
    if (FClientUseCount > 0) --FClientUseCount;
  }
  TKDBTableLockManager* TableLocks() const { return FTableManagerLocks; }
  TKDBDataFile& DataFile() { return *FDataFile; }
  TKDBIndexFile& IndexFile() { return *FIndexFile; }
  // The BLOB file; in use only while the table has BLOB fields.
  TKDBBlobFile& BlobFile() { return *FBlobFile; }
  bool HasBlobFields() const { return FDataFile->BlobFieldCount() > 0; }
  // By record number: a hash of the whole slot as it lay when a filter's
  // pass last found it matching its checksum (0: none).  Slot bytes that
  // hash the same are taken as checked; any change to them, whoever made
  // it, changes the hash.
  std::vector<uint64_t>& SoundSlotHashes() { return FSoundSlotHashes; }
  void Reset() {}

  // ---- facts from the data header ----
  int32_t RecordCount() const { return FDataFile->RecordCount(); }
  int FieldCount() const { return FDataFile->FieldCount(); }
  int BlobFieldCount() const { return FDataFile->BlobFieldCount(); }
  double LastUpdated() const { return FDataFile->LastUpdated(); }
  int32_t LastDataUpdateStamp() const { return FDataFile->LastUpdateStamp(); }
  // Counts the transactions rolled back on the table: a cursor that saw
  // another number counts its records again (their changes are gone).
  uint32_t RollbackSerial() const { return FRollbackSerial; }
  int RecordSize() const { return FDataFile->RecordLength(); }
  int32_t LastIndexUpdateStamp() const { return FIndexFile->LastUpdateStamp(); }
  int32_t LastBlobUpdateStamp() const { return FBlobFile->LastUpdateStamp(); }
  int32_t BlobBlockSize() const { return FDataFile->BlobBlockSize(); }
  int BlobBlockBufferSize() const { return FBlobFile->BufferSize(); }
  int32_t PhysicalBlocksUsed() const { return FBlobFile->IOBlocksUsed(); }
  int IndexCount() const { return FIndexFile->IndexCount(); }
  bool AutoPrimaryIndex() const { return FIndexFile->AutoPrimaryIndex(); }
  std::string Password() const { return FDataPassword.Password(); }

  // ---- lifetime and files (through the database manager) ----
  void AssignTableParams(bool useTemporaryFlag, bool isResultSet);
  void OpenTable(bool systemOpen, bool doHeaderChecks);
  void CloseTable(bool freeIfTemporary, bool systemOpen);
  void CreateTable(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                   bool newEncrypted, const std::string& newPassword, const std::string& newDescription,
                   int32_t newIndexPageSize, int32_t newBlobBlockSize, int32_t newLastAutoIncID,
                   const std::vector<TKDBFieldDefinition>& fieldDefinitions, uint8_t numberOfIndexes,
                   const TKDBIndexDefinitions& indexDefinitions, bool useTemporaryFlag,
                   bool isResultSet);
  void DeleteTable();
  // withBackups: a rename of the table itself (RENAME TABLE), which takes
  // the table's backups along; the moves of table maintenance leave them.
  void RenameTable(TKDBDatabaseManager& newDatabaseManager, const std::string& newTableName,
                   bool backupExtensions, bool withBackups = false);
  void EmptyTable();
  void EmptyIndex();
  // Index maintenance keeps a copy of the index file to fall back on: the
  // copy is named like the table with the index backup extension and lies in
  // tempDatabaseManager's directory.  The backup writes pending buffers first.
  void InternalBackupIndex(TKDBDatabaseManager& tempDatabaseManager);
  // Unless removeOnly the copy's bytes replace the index file (the caller
  // then drops the buffers and re-reads the index header and definitions).
  // Then the copy is deleted (removeBackup) or, when it lies in another
  // database's directory, moved beside the table under the same name.
  void InternalRestoreIndex(TKDBDatabaseManager& tempDatabaseManager, bool removeOnly,
                            bool removeBackup);

  // Only a missing index file (11010) is made anew (with the definitions the
  // data file keeps a copy of): any other failure, a read error above all,
  // must not wipe the index definitions of a table that other workstations
  // use.
  static bool IndexOpenFailureRecreates(uint16_t code) { return code == 11010; }

  // ---- headers, buffers and change detection ----
  void ReadHeaders();
  void CheckHeaders();
  void FlushBuffers(bool adjustBuffers, bool forceDataHeader, bool forceIndexHeader,
                    bool forceBlobHeader, bool forceOSFlush);
  void UpdateHeaderStamps(bool updateDataHeader, bool updateIndexHeader, bool updateBlobHeader);
  void FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes);
  void FlushOSBuffers();
  // True when another process changed the table: every buffer was dropped.
  bool PerformChangeDetection();
  // This session holds the table's read or write lock for real: no other
  // process writes or cuts its files meanwhile.
  bool HoldsTableAgainstWriters() const;
  // The undo scope of one change over the table's files.  UndoChange puts
  // the caches and headers back as they were when the scope opened (when a
  // file lost its scope, by dropping every buffer and reading the headers).
  void BeginChange();
  void EndChange();
  void UndoChange();
  bool InChange() const { return FDataFile->InChange(); }

  // ---- the journal ----
  TKDBJournal& Journal() { return FJournal; }
  // Undoes the torn change a process that died in the middle of a flush left
  // beside the table.  Requires the table's write range (or its exclusive
  // open) and no transaction of this table.  True when the files changed:
  // the caches then went and the headers were read again.
  bool RecoverJournal();
  // Raises 11013 naming the table when this read-only session finds a
  // dead writer's change it cannot undo.
  void RefuseTornTable() const;
  // An open of a table whose files are open already: the changes of other
  // processes since its pages were cached are seen.
  void LookForChangesAtOpen();
  // A table held exclusively: drops every change its caches hold and puts
  // its files back as its last full flush left them, through the journal
  // (no new room needed, so a full disk cannot stop it); the headers and
  // definitions are read again.  False, nothing done, where no journal
  // keeps that flush (a table in memory or temporary, a transaction).
  bool RevertToLastFullFlush();

  // Records through the data cache; false means "changed, start again".
  bool GetRecord(TKDBBufferReader* cursor, int32_t number, bool readAhead, int direction,
                 TKDBRecord*& record);
  void PutRecord(TKDBRecord* record) { FDataFile->PutBuffer(record); }
  // BLOB blocks through the BLOB cache; false means "changed, start again".
  bool GetBlock(TKDBBufferReader* cursor, int32_t number, bool readAhead, int direction,
                TKDBBlock*& block);
  void PutBlock(TKDBBlock* block) { FBlobFile->PutBuffer(block); }
  int32_t GetNextFreeBlockNumber() const { return FBlobFile->GetNextFreeBlockNumber(); }
  void SetNextFreeBlockNumber(int32_t value) { FBlobFile->SetNextFreeBlockNumber(value); }
  void GetBlobHeader(TKDBBlobHeader& header) const { FBlobFile->GetHeader(header); }

  // ---- locks ----
  // Each answers true when taking the lock found the table changed by
  // another process (its buffers were then dropped).
  bool ReadLockTable();
  void ReadUnlockTable();
  // Read brackets (nested ones count).  EndReadBracket gives the lock back
  // once no bracket of the table or its database is open any more.
  // BeginReadBracket takes the lock at once (with the checks of a first
  // read); true when the table had changed.
  bool BeginReadBracket();
  void EndReadBracket();
  // A read operation starts inside a bracket (a cursor's, at a point where
  // it holds no buffer): takes the bracket's lock when it holds none yet,
  // and renews it when a writer waits and the lock was held long enough.
  // True when the table had changed.
  bool StartBracketRead();
  bool InReadBracket() const;
  // The bracket gives its read lock back now (the database's bracket ended,
  // or this session is about to take another lock that covers the slot).
  void ReleaseBracketLock();
  bool BracketHoldsLock() const { return FBracketLocked; }
  // The caller holds the read lock for reads of its own (a sum over several
  // records): outside a bracket the entry's read lock; inside one, a read
  // lock taken within it (the bracket's own lock is no caller's, and a
  // read there gives its turn back as any other).
  bool CallerHoldsReadLock() const;
  bool WriteLockTable();
  void WriteUnlockTable();
  // lookForChanges: the read lock taken meanwhile reads the header and
  // answers whether another session changed the table.  A change that takes
  // the write lock right after (which looks itself) passes false: the record
  // lock alone, as under strict change detection.
  bool LockRecord(int32_t recordToLock, bool lookForChanges = true);  // 10258
  // LockRecord under the table's read lock, also under strict change
  // detection, the read lock kept when it answers: no session changes the
  // table while it is held, so the record read then is the one locked.
  bool LockRecordReading(int32_t recordToLock);  // 10258
  // One try at the record's lock, never a wait: for a session that holds
  // the table's write lock already (whoever holds the record may be
  // waiting for the table). False: another session holds the record, and
  // nothing was taken; true also where the table lock covers the record.
  bool TryLockRecord(int32_t recordToLock);
  // For a delete outside a transaction that holds the table's write lock
  // already: whether it may go on without waiting for the record (false:
  // another session holds it). Nobody takes the record's slot while the
  // write lock is held, and whatever a lock taken meanwhile is for, its
  // holder reads the record under the table's lock only after the delete
  // stands: so the record's lock is only looked at, never taken and given
  // back (one call to the system instead of two). A record this session
  // keeps for its transaction is taken as TryLockRecord takes it, and
  // `lockedHere` says so.
  bool RecordFreeToDelete(int32_t recordToDelete, bool& lockedHere);
  void UnlockRecord(int32_t recordToUnlock);  // 10242
  bool RecordIsLocked(int32_t recordNum) const;
  bool CheckForRecordLock(int32_t recordNum) const;
  bool CheckForTransactionRecordLock(int32_t recordNum) const;
  bool LockTable();  // 10241
  void UnlockTable();  // 10242
  bool TableIsLocked() const { return FTableLock; }
  bool LockSemaphore(int64_t semaphoreToLock);
  bool UnlockSemaphore(int64_t semaphoreToUnlock);
  void UnlockAllSemaphores();
  void UnlockAll(bool transactionLocks);

  // ---- transactions (through the database manager) ----
  void StartTransaction();
  void RollbackTransaction();
  void CommitTransaction(bool forceFlush, bool releaseLocks);
  // The same in phases, for a commit of several tables whose writes stand
  // or fall together (the database manager's): BeginCommit takes the write
  // lock of a restricted transaction's table (on failure the table stays
  // in its transaction); WriteCommit writes the changes inside the
  // caller's journal group; EndCommit gives the locks back and leaves the
  // transaction (or keeps it, without releaseLocks).  AbandonCommit, after
  // the group was undone or a lock failed: the table stays in its
  // transaction with its changes unwritten, its write lock given back.
  void BeginCommit();
  void WriteCommit(bool forceFlush);
  void EndCommit(bool releaseLocks);
  void AbandonCommit();

  // ---- passwords ----
  void VerifyDigest(const TKDBDigest& value);   // 10498
  TKDBDigest GetDigestForPassword(const std::string& value);  // 10498

  // ---- what the data file asks of its table ----
  void MarkWrittenTo() override { FWrittenTo = true; }
  bool WrittenTo() const override { return FWrittenTo; }
  bool ForceBufferFlush() const override;
  bool StrictChangeDetection() const override;
  uint64_t CleanImageHold() const override;
  bool KeepsCleanImages() const override { return FCleanImagesPaused == 0; }
  // Pages read from the cache keep no image until the matching resume (see
  // KeepsCleanImages).  Images only spare a later write of the same hold
  // bytes that did not change; without one it writes the whole page.
  void PauseCleanImages() { ++FCleanImagesPaused; }
  void ResumeCleanImages() { --FCleanImagesPaused; }
  bool ReadLockForMiss(TKDBBufferReader* cursor) override;
  int CursorReadAheadCount(TKDBBufferReader* cursor, TKDBFileKind kind, int direction) override;
  void BufferSettings(TKDBFileKind kind, int64_t& maxSize, int& maxCount) const override;
  int64_t MaximumFileSize() const override;
  int32_t MaximumNumRecords() const override;
  bool Encrypted() const override { return FDataFile && FDataFile->Encrypted(); }
  void Encrypt(uint8_t* buffer, int size) override;
  void Decrypt(uint8_t* buffer, int size) override;
  TKDBDigest SignatureDigest() const override;
  TKDBDigest DefaultSignatureDigest() const override;
  int64_t RecordLockByte() const override;
  int64_t RecordLockRange() const override;
  int64_t SemaphoreLockByte() const override;
  void OpenEncrypted(const TKDBDigest& digest) override { VerifyDigest(digest); }
  int32_t IndexPageSize() const override { return FDataFile->IndexPageSize(); }
  const TKDBFieldDefinition* FieldDefinitionByNumber(uint16_t fieldNum) const override {
    return FDataFile->GetFieldDefinitionByNumber(fieldNum);
  }

 private:
  [[noreturn]] void Raise(uint16_t code) const;
  // CheckForChanges of the data file, from its mapping where that is safe.
  bool ReadDataHeaderForChanges();
  // refuseUnbuildable: an open other than a repair's or an alteration's,
  // which makes no index file it could not build every index of.
  void OpenIndexFile(bool refuseUnbuildable);
  void CloseFiles();
  // The BLOB file takes part (the table has BLOB fields) and is open.
  bool BlobFileInUse() const { return HasBlobFields() && FBlobFile->IsOpen(); }
  void InitDefaultIndexDefinitions();
  std::string FileNameFor(const std::string& extension, const std::string& tempExtension) const;
  std::string IndexBackupName(const TKDBDatabaseManager& databaseManager) const;
  // The index copy of the pass under way in that database: the work name
  // of one taken beside the table, else IndexBackupName.
  std::string PassBackupName(const TKDBDatabaseManager& databaseManager) const;
  // The journal's native path; empty for tables that do not outlive their
  // process (in memory, temporary).
  std::string JournalPath() const;
  void AssignJournal();
  // The last step of creating a table on disk: its files, written under
  // work names, take their own names, the data file last.
  void NameCreatedFiles(const std::array<std::string, 3>& finalNames, bool withBlob);
  // A journal waits to be undone, and this session may undo it now.
  bool JournalPending() const;
  // RecoverJournal, first taking whatever part of the write lock this
  // session does not hold (and giving it back after).
  bool RecoverJournalLocked();
  // After the journal put the files back: the caches hold the undone
  // writes as changed again.
  void RequeueWrites();
  void AdjustAllBuffers();
  static void RaiseBitCount(TKDBSparseBitmap& set, int32_t n);
  void SleepLockWait() const;
  bool LockRecordWith(int32_t recordToLock, bool readLock);
  // This session holds the table's transaction byte or write range.
  bool HoldsTableForChanges() const;
  // Waiting for a record now would hold up another session that waits for
  // this table (see LockRecord).
  bool RecordWaitWouldBlockOthers() const;
  // Takes the entry's read lock and runs the checks of a first read; took
  // tells whether this call took it.  True when the table had changed.
  bool TakeReadLock(bool& took);
  bool BracketRenewalDue();
  // Before a read lock outside a bracket: when this session has been
  // reading for a while, giving the lock back only to take it again at
  // once, waiting writers go first.
  void LetWritersInAfterLongReads();
  // Takes the read lock for the bracket (giving it back first, and letting
  // waiting writers in, when it holds it).
  bool RetakeBracketLock();
  // Opens or closes the mapped windows of the table's files.
  void SetMappedWindows(bool open);

  TKDBDatabaseManager& FDatabaseManager;    // owner
  uint16_t FUseCount = 0;                   // opens that hold the table
  uint16_t FClientUseCount = 0;             // client opens
  std::string FTableName;                   // bare table name
  std::string FErrorTableName;              // name for messages when not empty
  uint32_t FRollbackSerial = 0;             // see RollbackSerial
  std::string FPassBackupName;              // the work name of an index pass's copy beside the table
  bool FIsOpen = false;                     // the files are open
  bool FExclusive = false;                  // no lock entry, no locks between sessions
  bool FReadOnly = false;                   // no changes
  bool FMarkedReadOnly = false;             // a file nobody may write
  bool FTemporary = false;                  // temporary extensions
  TKDBTableLockManager* FTableManagerLocks = nullptr;  // lock-file entry (borrowed)
  TKDBSparseBitmap FRecordLocks;            // records this session holds locked
  TKDBSparseBitmap FTransactionRecordLocks; // released in the transaction, still held
  bool FTableLock = false;                  // the whole-table lock is held
  bool FTransactionTableLock = false;       // released in the transaction, still held
  TKDBSparseBitmap FSemaphoreLocks;         // semaphores held
  TKDBJournal FJournal;                     // before-images of the flush in progress
  bool FTidyJournal = false;                // opening: an empty journal left is removed
  bool FCommitLocked = false;               // BeginCommit took the write range
  std::unique_ptr<TKDBDataFile> FDataFile;  // the data file
  std::unique_ptr<TKDBIndexFile> FIndexFile;  // the index file
  std::unique_ptr<TKDBBlobFile> FBlobFile;  // the BLOB file (tables with BLOB fields)
  bool FMissingIndex = false;               // index file recreated at open
  TIndexDefinitionsFrom FIndexDefinitionsFrom = TIndexDefinitionsFrom::NotRecreated;
  bool FDropIndexAtClose = false;           // the recreated index file goes at close
  bool FIndexRebuildLocked = false;         // this open holds the data file's rebuild byte
  std::string FIndexFinalName;              // the index file built under a work name: its own name
  void TakeIndexRebuildLock();
  void ReleaseIndexRebuildLock();
  bool FIndexCopyChecked = false;           // the data file's copy was compared at a flush
  bool FInTransaction = false;              // part of the session's transaction
  bool FWrittenTo = false;                  // a file was written since it opened
  TKDBPassword FDataPassword;               // copy of the password that unlocks it
  int FReadBracketDepth = 0;                // read brackets open on this table
  bool FBracketLocked = false;              // a bracket holds the entry's read lock
  bool FMappedWindows = false;              // the files are read through their mappings
  // The mappings were measured against the files under a lock, and no
  // other workstation's change was seen since (see SetMappedWindows).
  bool FMapsSized = false;
  int FCleanImagesPaused = 0;               // see PauseCleanImages
  bool FBracketReadHeld = false;            // an operation inside the bracket holds it
  uint32_t FBracketReads = 0;               // operations since the clock was last read
  uint32_t FBracketClockStride = 8;         // operations between two looks at the clock
  std::chrono::steady_clock::time_point FBracketSince;  // since the lock was taken or checked
  std::chrono::steady_clock::time_point FBracketLookedAt;  // the clock's last look
  std::chrono::steady_clock::time_point FReadRunSince;   // reads outside brackets: the run began
  std::chrono::steady_clock::time_point FReadReleasedAt; // the read lock was last given back
  std::vector<uint64_t> FSoundSlotHashes;  // see SoundSlotHashes
};

}  // namespace kdb
