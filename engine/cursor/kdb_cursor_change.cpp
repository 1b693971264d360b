// Record changes of the cursor (append, modify, delete), single field values
// in record buffers, and the record, table and semaphore locks and buffer
// flushes it forwards to its table manager.
//
// One change, outside a transaction:
//   before-trigger -> table write lock -> record lock -> build the record in
//   the scratch buffer (auto-increment, validity, record ID, hash) -> unique
//   key checks -> write slot, counters and every index -> flush ->
//   after-trigger -> release record lock, write lock.
// Nothing reaches the caches before the unique-key checks pass. From the
// first write on, a failure takes the change back while the write lock is
// still held, so the table is as it was before the change and a retry from
// the error event starts clean: a shared table (which wrote its earlier
// changes through) drops every dirty buffer and re-reads the headers; an
// exclusive one, whose earlier changes may still wait in the caches, undoes
// the change scope its caches kept (kdb_buffer_cache.h). Inside a
// transaction the failed change stays in the caches until the rollback
// drops it.

#include <algorithm>
#include <cstring>
#include <exception>
#include <set>
#include <utility>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"
#include "engine/cursor/kdb_record_buffer.h"

namespace kdb {

namespace {

constexpr uint8_t kFixedLengthSubType = 31;


// The record hashes stored in two record buffers (16 bytes at offset 9).
bool SameRecordHash(const uint8_t* a, const uint8_t* b) { return std::memcmp(a + 9, b + 9, 16) == 0; }

// The undo scope an exclusive table's change runs in, opened by
// EnterChangeWriteLock: closed when the change stands (before the after
// trigger, which may change the table again) or when the attempt ends.
class TChangeScope {
 public:
  TChangeScope(TKDBTableManager* tableManager, bool opened) : FTableManager(opened ? tableManager : nullptr) {}
  ~TChangeScope() {
    try {
      Close();
    } catch (...) {
    }
  }
  TChangeScope(const TChangeScope&) = delete;
  TChangeScope& operator=(const TChangeScope&) = delete;
  void Close() {
    if (TKDBTableManager* t = std::exchange(FTableManager, nullptr)) t->EndChange();
  }

 private:
  TKDBTableManager* FTableManager;
};

}  // namespace

// ---- helpers ----

bool TKDBCursor::InTransaction() const {
  return FTableManager != nullptr && FTableManager->InTransaction();
}

bool TKDBCursor::Pessimistic() const {
  return FDatabaseManager == nullptr ||
         FDatabaseManager->SessionManager().LockProtocol() == lpPessimistic;
}

void TKDBCursor::FireTrigger(uint8_t triggerType, int32_t recordNumber, uint8_t* recordBuffer,
                             uint8_t* oldRecordBuffer) {
  if (FSuppressTriggers || FDatabaseManager == nullptr) return;
  auto& session = FDatabaseManager->SessionManager();
  session.EngineManager().Trigger(triggerType, &session, FDatabaseManager, this, recordNumber,
                                  recordBuffer, oldRecordBuffer);
}

void TKDBCursor::RunChange(uint8_t errorType, int32_t recordNumber, uint8_t* recordBuffer,
                           const std::function<void()>& attempt) {
  // A change moves the keys under the position: its rank is found afresh.
  FRankKnown = false;
  TKDBErrorEvent event;
  TKDBSessionManager* session = nullptr;
  if (FDatabaseManager != nullptr) {
    session = &FDatabaseManager->SessionManager();
    if (!FSuppressTriggers) event = session->EngineManager().ErrorEvent();
  }
  RunWithErrorEvent(attempt, event, errorType, session, FDatabaseManager, this, recordNumber,
                    recordBuffer);
}

void TKDBCursor::DiscardFailedChange() {
  if (FTableManager == nullptr || InTransaction()) return;
  if (FTableManager->InChange())
    FTableManager->UndoChange();
  else
    FTableManager->FreeBuffers(false, true, false);
  SynchLastUpdateStamps();
  // Values the failed attempt wrote into now dropped blocks go out again.
  if (FCursorBlobs)
    for (TKDBBlobBuffer* blob : FCursorBlobs->OpenBuffers())
      if (blob->OpenMode() == kdbBlobReadWrite) blob->SetIsDirty(true);
}

void TKDBCursor::DuplicateKeyError() const {
  TKDBErrorContext context;
  context.TableName = ProperTableName();
  context.DatabaseName = ProperDatabaseName();
  context.IndexName = FIndexPos == 0 ? std::string(kPrimaryIndexName)
                                     : FIndexFile->GetIndexDefinition(FIndexPos).IndexName;
  RaiseEngineError(kErrKeyViolation, context);
}

void TKDBCursor::CheckUniqueKeys(const uint8_t* newRecord, const uint8_t* oldRecord) {
  TKDBKeyBuffer key{}, oldKey{};
  const int count = FIndexFile->IndexCount();
  for (int pos = 0; pos <= count; ++pos) {
    SetActiveIndex(uint8_t(pos));
    if (!FKeyLayout.KeyUnique || FKeyLayout.KeySize == 0) continue;
    key.fill(0);
    kdb::GetKeyValues(FKeyLayout, newRecord, key.data());
    if (oldRecord != nullptr) {
      oldKey.fill(0);
      kdb::GetKeyValues(FKeyLayout, oldRecord, oldKey.data());
      if (CompareKeys(key.data(), oldKey.data()) == 0) continue;
    }
    if (KeyExists(key.data())) DuplicateKeyError();
  }
}

void TKDBCursor::RefreshAfterLock(bool changed) {
  if (changed || PerformChangeDetection()) {
    SynchLastUpdateStamps();
    if (OnRefreshAfterChange) OnRefreshAfterChange();
  }
}

// The triggers get FLastRecord as the old record; BLOBs a trigger opened
// there (and left open) end with the change, which then empties FLastRecord.
void TKDBCursor::FreeLastRecordBlobs() {
  if (FSuppressTriggers || !FCursorBlobs || !FLastRecord || BlobFieldCount() == 0) return;
  FCursorBlobs->FreeRecordBlobBuffers(FLastRecord->Buffer(), false);
}

uint8_t* TKDBCursor::LastRecordBuffer() { return FLastRecord ? FLastRecord->Buffer() : nullptr; }

void TKDBCursor::LoadRecordForEdit(int32_t recordNum, bool lockIt) {
  RequireDataFile();
  const bool locking = lockIt && Pessimistic();
  {
    TKDBScopeExit endRead([&] { ReadUnlockTable(); });
    // Every way out without an edit gives the record back, a record found
    // deleted as much as a failed read, and before the read lock goes: a
    // lock left on a free slot, even for a moment, refuses the append of a
    // workstation that takes the slot again meanwhile.
    if (locking) LockRecordForEdit(recordNum);
    TKDBScopeExit unlockRecord([&] {
      if (locking) UnlockRecord(recordNum);
    });
    StartRead();
    bool ok = ReadRecord(recordNum, false, true, FCurrentRecord->Buffer());
    if (ok && GetRecordStatus(FCurrentRecord->Buffer()) == kdbRecordDeleted) ok = false;
    if (!ok) RaiseTableError(kErrRecordNotFound, ProperTableName());
    FCurRecordNumber = recordNum;
    FBOF = FEOF = false;
    if (!IsPhysicalNavigation()) RepositionByKey();
    unlockRecord.Release();
    endRead.Release();
    ReadUnlockTable();
  }
  FCurrentRecord->SetNumber(recordNum);
  FLastRecord->CopyBuffer(FCurrentRecord->Buffer());
  FLastRecord->SetNumber(recordNum);
}

int32_t TKDBCursor::ChangeRecordNumber(const TKDBRecord& record) const {
  // A cached-updates copy keeps the number of the table's record in the
  // buffer: the slot it changes is the one it read.
  if (FCachedUpdates && record.Number() > 0) return record.Number();
  const int32_t stored = GetRecordNo(record.Buffer());
  return stored > 0 ? stored : record.Number();
}

void TKDBCursor::FinishChange(uint8_t savedIndex, bool refreshFilter) {
  if (FIndexPos != savedIndex) SetActiveIndex(savedIndex);
  if (refreshFilter) {
    // The change is written: finding the place again only reads, and the
    // pages it passes need no image for a write (a shared table's write
    // lock is still held, under which each page first read keeps one).
    TKDBTableManager* const tableManager = FTableManager;
    if (tableManager) tableManager->PauseCleanImages();
    TKDBScopeExit resume([&] {
      if (tableManager) tableManager->ResumeCleanImages();
    });
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
  }
}

// ---- full-text words ----

// The words of a string field of the full-text index as its keys hold them:
// filtered, upper-cased, at most 60 characters, no stop words.
std::set<std::string> TKDBCursor::TextIndexWords(const TKDBFieldDefinition& field,
                                                 const uint8_t* record) {
  if (record == nullptr || record[field.Offset] == 0) return {};
  const char* value = reinterpret_cast<const char*>(record + field.Offset + 1);
  return TextWordsOf(field, value, strnlen(value, field.DataSize));
}

std::set<std::string> TKDBCursor::TextWordsOf(const TKDBFieldDefinition& field, const char* value,
                                              size_t length) {
  std::set<std::string> words;
  if (length == 0) return words;
  const auto& hooks = FTableManager->EngineManager();
  const std::string text = hooks.TextIndexFilter(ProperTableName(), field.FieldName, value, length);
  TKDBLocaleStringList list(FLocaleID);
  hooks.BuildWordList(ProperTableName(), field.FieldName, text.c_str(), text.size(), list,
                      TextSpaceChars(), TextIncludeChars(), true, false);
  std::set<std::string> stopWords;
  const TKDBLocaleStringList& stops = TextStopWords();
  for (size_t i = 0; i < stops.Count(); ++i) {
    std::string w = stops.Strings(i);
    LocaleUpperCase(FLocaleID, w);
    stopWords.insert(w);
  }
  for (size_t i = 0; i < list.Count(); ++i) {
    std::string w = list.Strings(i);
    bool include = true;
    hooks.TextIndexTokenFilter(ProperTableName(), field.FieldName, w, include);
    if (!include || w.empty()) continue;
    LocaleUpperCase(FLocaleID, w);
    if (w.size() > kFullTextWordSize - 1) w.resize(kFullTextWordSize - 1);
    if (stopWords.count(w) == 0) words.insert(w);
  }
  return words;
}

bool TKDBCursor::IsTextIndexField(uint16_t fieldNum) const {
  if (FIndexFile == nullptr || fieldNum == 0) return false;
  const TKDBIndexDefinition& text = FIndexFile->GetIndexDefinition(kTextIndexPos);
  for (int i = 0; i < text.KeyFieldCount && i < 128 && text.KeyFields[size_t(i)] != 0; ++i)
    if (text.KeyFields[size_t(i)] == fieldNum) return true;
  return false;
}

// Memo values live in BLOB buffers that the change writes and frees before
// the index keys move, so their words are taken first.
void TKDBCursor::CollectMemoWords() {
  FMemoWords.clear();
  if (FIndexFile == nullptr || FTableManager == nullptr || !FCursorBlobs) return;
  auto isKeyField = [&](uint16_t fieldNum) { return IsTextIndexField(fieldNum); };
  for (TKDBBlobBuffer* blob : FCursorBlobs->OpenBuffers()) {
    const TKDBFieldDefinition& field = blob->FieldDefinition();
    if (blob->OpenMode() == kdbBlobCopy || !blob->IsDirty()) continue;
    if (field.DataType != kdbBlob || field.SubType != kdbSubMemo) continue;
    const uint16_t number = field.OriginFieldNum != 0 && !isKeyField(field.FieldNum) ? field.OriginFieldNum
                                                                                      : field.FieldNum;
    if (!isKeyField(number)) continue;
    TMemoWords words;
    words.FieldNum = number;
    words.Old = TextWordsOf(field, reinterpret_cast<const char*>(blob->OldBuffer().data()),
                            blob->OldBuffer().size());
    words.New = TextWordsOf(field, reinterpret_cast<const char*>(blob->Buffer().data()), blob->Buffer().size());
    FMemoWords.push_back(std::move(words));
  }
}

bool TKDBCursor::UpdateTextIndexEntries(const uint8_t* oldRecord, const uint8_t* newRecord,
                                        int32_t recordNumber) {
  std::vector<TMemoWords> memoWords;
  memoWords.swap(FMemoWords);
  if (FIndexFile == nullptr || FTableManager == nullptr) return false;
  const TKDBIndexDefinition& text = FIndexFile->GetIndexDefinition(kTextIndexPos);
  if (text.KeyFieldCount == 0) return false;
  bool changed = false;
  SetActiveIndex(kTextIndexPos);
  for (int i = 0; i < text.KeyFieldCount && text.KeyFields[size_t(i)] != 0; ++i) {
    const TKDBFieldDefinition* field =
        FDataFile->GetFieldDefinitionByNumber(text.KeyFields[size_t(i)]);
    if (field == nullptr) continue;
    std::set<std::string> before, after;
    if (field->DataType == kdbString) {
      before = TextIndexWords(*field, oldRecord);
      after = TextIndexWords(*field, newRecord);
    } else if (field->DataType == kdbBlob && field->SubType == kdbSubMemo) {
      // Only a changed memo moves its words.
      for (auto& memo : memoWords)
        if (memo.FieldNum == field->FieldNum) {
          if (oldRecord) before.insert(memo.Old.begin(), memo.Old.end());
          if (newRecord) after.insert(memo.New.begin(), memo.New.end());
        }
      if (before.empty() && after.empty()) continue;
    } else {
      continue;
    }
    auto keyOf = [&](const std::string& word, const uint8_t* record) {
      TKDBKeyBuffer key{};
      key[0] = 1;
      WordToKey(field->FieldNum, key.data() + 1);
      std::memcpy(key.data() + 3, word.data(), word.size());
      IntegerToKey(GetRecordID(record), key.data() + 64);
      return key;
    };
    const bool sameID = oldRecord && newRecord && GetRecordID(oldRecord) == GetRecordID(newRecord);
    for (const auto& w : before)
      if (!sameID || after.count(w) == 0) {
        DeleteIndexKey(keyOf(w, oldRecord).data());
        changed = true;
      }
    for (const auto& w : after)
      if (!sameID || before.count(w) == 0) {
        InsertIndexKey(keyOf(w, newRecord).data(), recordNumber);
        changed = true;
      }
  }
  return changed;
}

// ---- append ----

void TKDBCursor::CheckWritable() {
  if (FReadOnly || FMarkedReadOnly) RaiseTableError(kErrAccessDenied, ProperTableName());
  if (FDatabaseManager != nullptr) FDatabaseManager->CheckNotReadOnly(ProperTableName());
}

bool TKDBCursor::LockChangeRecord(int32_t n) {
  if (!LocksApply() || FTableManager == nullptr || FTableManager->CheckForRecordLock(n)) return false;
  // The record alone: the write lock the change takes next reads the header
  // and refreshes after another session's changes, and the change reads the
  // record again under it, so a read lock to look first would only repeat
  // that (a lock, the header and the journal looked at once more).
  FTableManager->LockRecord(n, false);
  return true;
}

// A delete of a record that another workstation deleted already must not
// lock the slot it freed, not even while it waits for the table to find
// out: an append holding the table that takes the slot meanwhile would be
// refused (it does not wait for a record while others wait for its table).
// Under the read lock no append can take the slot, so the record is locked
// and looked at under it, and a slot found free is given back before the
// read lock goes.
bool TKDBCursor::LockRecordToDelete(int32_t n) {
  if (!LocksApply() || FTableManager == nullptr || FTableManager->CheckForRecordLock(n)) return false;
  FTableManager->LockRecordReading(n);
  bool found = false, live = false;
  try {
    found = ReadRecord(n, false, true, FScratchRecord->Buffer());
    live = found && GetRecordStatus(FScratchRecord->Buffer()) != kdbRecordDeleted;
    if (!live) FTableManager->UnlockRecord(n);
  } catch (...) {
    // The read's failure is what the caller must hear; a lock that cannot
    // be given back now goes with the session at the latest.
    try {
      FTableManager->UnlockRecord(n);
    } catch (...) {
    }
    try {
      ReadUnlockTable();
    } catch (...) {
    }
    throw;
  }
  ReadUnlockTable();
  if (!found) RaiseTableError(kErrRecordNotFound, ProperTableName());
  if (!live) RaiseTableError(kErrRecordChanged, ProperTableName());
  return true;
}

// Locks are taken table before record by a session that holds the table
// (a transaction, an append's new slot), and a change outside one takes
// its record first, holding no table while it waits for it: so no session
// waits for a record while holding the table that the record's holder
// waits for.
// Takes the table write lock for one change unless a transaction holds it
// (then only detects changes); answers whether a transaction is running.
// An exclusive table opens the undo scope of its caches for the change (the
// caller closes it); with forced buffer flushes its earlier changes are
// written first, as they always were.
bool TKDBCursor::EnterChangeWriteLock() {
  const bool inTransaction = InTransaction();
  if (inTransaction) {
    DetectChanges();
    return true;
  }
  // A read lock left by an earlier read (a record lock takes one) would
  // keep this session from the write lock.
  ReadUnlockTable();
  WriteLockTable();
  if (FExclusive) {
    try {
      if (FTableManager->ForceBufferFlush()) FTableManager->FlushBuffers(false, false, false, false, false);
      FTableManager->BeginChange();
    } catch (...) {
      WriteUnlockTable();
      throw;
    }
  }
  return false;
}

void TKDBCursor::AppendRecord(uint8_t* recordBuffer, bool refreshFilter, bool setRecordHash,
                              bool skipKeyChecks, bool skipAutoInc, bool copyRecordNo) {
  RequireDataFile();
  CheckWritable();
  const size_t size = FRecordSize;
  // The slot number the insert used names no edit afterwards: a cancel must
  // not take it for the record of one.
  TKDBScopeExit forgetSlot([&] { FLastRecord->SetNumber(0); });
  RunChange(kErrorTypeInsert, -1, recordBuffer, [&] {
    std::memset(FLastRecord->Buffer(), 0, size);
    FireTrigger(kTriggerBeforeInsert, -1, recordBuffer, FLastRecord->Buffer());
    const bool inTransaction = EnterChangeWriteLock();
    TKDBScopeExit writeUnlock([&] {
      if (!inTransaction) WriteUnlockTable();
    });
    TChangeScope changeScope(FTableManager, FExclusive && !inTransaction);
    const int32_t n = GetNextFreeRecordNumber();
    FLastRecord->SetNumber(n);
    LockRecord(n);
    TKDBScopeExit recordUnlock([&] { UnlockRecord(n); });
    const uint8_t savedIndex = FIndexPos;
    TKDBScopeExit restoreIndex([&] {
      if (FIndexPos != savedIndex) SetActiveIndex(savedIndex);
    });

    uint8_t* scratch = FScratchRecord->Buffer();
    std::memset(scratch, 0, size);
    FScratchRecord->SetNumber(n);
    std::memcpy(scratch, recordBuffer, size);
    if (!copyRecordNo) PutRecordNo(scratch, 0);
    auto& buffers = RecordBuffers();
    if (FHasAutoIncFields && !skipAutoInc) buffers.SetAutoIncFields(scratch, false);
    if (FHasValidityChecks) buffers.CheckRecordValidity(scratch);
    buffers.SetRecordID(scratch, false);
    // The checksum is always the digest of the data written: a hash carried
    // over (a stream, a cached record a handler corrected) that no longer
    // matches would make the record read as damaged.
    (void)setRecordHash;
    PutRecordHash(scratch, buffers.CalcRecordHash(scratch));
    if (!skipKeyChecks) CheckUniqueKeys(scratch, nullptr);

    // From here on the table changes: a failure drops it all.
    bool blobWritten = false;
    try {
      TKDBRecord* slot = nullptr;
      AllocateRecord(slot);
      try {
        if (BlobFieldCount() > 0) {
          auto& blobs = Blobs();
          // A deleted record's chains stay with its slot: the new values
          // are written into them, so a freed slot's blocks are not lost.
          blobs.CopyBlobBlocks(slot->Buffer(), scratch, false);
          blobs.UpdateBlobBlocks(scratch, true, false);
          blobs.UpdateBlobSignatures(scratch, false);
          CollectMemoWords();
          blobWritten = blobs.WriteBlobBuffers();
          blobs.UpdateBlobBlocks(scratch, false, false);
          blobs.FreeAllBlobs(false);
        }
        PutRecordStatus(scratch, FCachedUpdates ? kdbRecordCachedUpdate : kdbRecordLive);
        slot->CopyBuffer(scratch);
        FDataFile->IncRecordCount();
        if (FHasAutoIncFields) buffers.SetAutoIncFields(scratch, true);
        buffers.SetRecordID(scratch, true);
        TKDBKeyBuffer key{};
        const int count = FIndexFile->IndexCount();
        for (int pos = 0; pos <= count; ++pos) {
          SetActiveIndex(uint8_t(pos));
          key.fill(0);
          kdb::GetKeyValues(FKeyLayout, scratch, key.data());
          InsertIndexKey(key.data(), n);
        }
        UpdateTextIndexEntries(nullptr, scratch, n);
      } catch (...) {
        PutRecord(slot);
        throw;
      }
      PutRecord(slot);
      FCurrentRecord->CopyBuffer(scratch);
      FCurrentRecord->SetNumber(n);
      FCurRecordNumber = n;
      PutRecordNo(recordBuffer, n);
      FlushBuffers(false, false, true, true, blobWritten);
    } catch (...) {
      DiscardFailedChange();
      throw;
    }
    changeScope.Close();
    FireTrigger(kTriggerAfterInsert, n, FCurrentRecord->Buffer(), FLastRecord->Buffer());
    FinishChange(savedIndex, refreshFilter);
  });
  std::memset(FLastRecord->Buffer(), 0, size);
}

// ---- modify ----

void TKDBCursor::ModifyRecord(uint8_t* recordBuffer, bool unlockIt, bool refreshFilter,
                              bool skipKeyChecks) {
  RequireDataFile();
  CheckWritable();
  const size_t size = FRecordSize;
  const int32_t n = ChangeRecordNumber(*FLastRecord);
  if (n <= 0) RaiseTableError(kErrNoCurrentRecord, ProperTableName());
  RunChange(kErrorTypeUpdate, n, recordBuffer, [&] {
    FireTrigger(kTriggerBeforeUpdate, n, recordBuffer, FLastRecord->Buffer());
    TKDBScopeExit releaseOldBlobs([&] { FreeLastRecordBlobs(); });
    // The record before the table (see EnterChangeWriteLock), given back
    // before it.
    bool lockedHere = !Pessimistic() && !FExclusive && LockChangeRecord(n);
    const auto recordUnlock = [&] {
      if (std::exchange(lockedHere, false)) UnlockRecord(n);
    };
    TKDBScopeExit recordUnlockFirst(recordUnlock);
    const bool inTransaction = EnterChangeWriteLock();
    TKDBScopeExit writeUnlock([&] {
      if (!inTransaction) WriteUnlockTable();
    });
    TKDBScopeExit recordUnlockLast(recordUnlock);
    TChangeScope changeScope(FTableManager, FExclusive && !inTransaction);
    // The record as it stands now, whoever changed it since the edit began.
    if (!ReadRecord(n, false, true, FCurrentRecord->Buffer()))
      RaiseTableError(kErrRecordNotFound, ProperTableName());
    FCurrentRecord->SetNumber(n);
    // A slot that no longer holds the record the edit read (deleted, or
    // deleted and taken again by an append, here or on another workstation)
    // is never written, whatever lock the caller holds: written, a free slot
    // would turn live while still on the free chain (the count one short and
    // the next append into it refused), and a taken one would lose the record
    // now in it. Only the unchanged-contents test is the optimistic
    // protocol's own.
    const uint8_t* now = FCurrentRecord->Buffer();
    const int32_t readID = FCachedUpdates ? 0 : GetRecordID(FLastRecord->Buffer());
    const bool gone = GetRecordStatus(now) == kdbRecordDeleted || (readID != 0 && GetRecordID(now) != readID);
    if (gone || (!Pessimistic() && !FExclusive && !SameRecordHash(FLastRecord->Buffer(), now)))
      RaiseTableError(kErrRecordChanged, ProperTableName());
    const uint8_t savedIndex = FIndexPos;
    TKDBScopeExit restoreIndex([&] {
      if (FIndexPos != savedIndex) SetActiveIndex(savedIndex);
    });

    uint8_t* scratch = FScratchRecord->Buffer();
    std::memset(scratch, 0, size);
    FScratchRecord->SetNumber(n);
    std::memcpy(scratch, recordBuffer, size);
    auto& buffers = RecordBuffers();
    if (FHasValidityChecks) buffers.CheckRecordValidity(scratch);
    if (!FSuppressRecordIDs) PutRecordID(scratch, GetRecordID(FCurrentRecord->Buffer()));
    if (!FCachedUpdates) PutRecordHash(scratch, buffers.CalcRecordHash(scratch));
    if (!skipKeyChecks) CheckUniqueKeys(scratch, FCurrentRecord->Buffer());

    bool blobWritten = false;
    try {
      if (BlobFieldCount() > 0) {
        auto& blobs = Blobs();
        blobs.UpdateBlobSignatures(scratch, false);
        CollectMemoWords();
        blobWritten = blobs.WriteBlobBuffers();
        blobs.UpdateBlobBlocks(scratch, false, false);
        blobs.FreeAllBlobs(false);
      }
      TKDBRecord* slot = nullptr;
      if (!GetRecord(n, false, false, slot) && !GetRecord(n, false, false, slot))
        RaiseTableError(kErrRecordsCorrupt, ProperTableName());
      bool indexChanged = false;
      try {
        PutRecordStatus(scratch, FCachedUpdates ? kdbRecordCachedUpdate : kdbRecordLive);
        slot->CopyBuffer(scratch);
        buffers.SetRecordID(scratch, true);
        TKDBKeyBuffer oldKey{}, newKey{};
        const int count = FIndexFile->IndexCount();
        for (int pos = 0; pos <= count; ++pos) {
          SetActiveIndex(uint8_t(pos));
          oldKey.fill(0);
          newKey.fill(0);
          kdb::GetKeyValues(FKeyLayout, FCurrentRecord->Buffer(), oldKey.data());
          kdb::GetKeyValues(FKeyLayout, scratch, newKey.data());
          if (CompareKeys(oldKey.data(), newKey.data()) == 0) continue;
          UpdateIndexKey(oldKey.data(), newKey.data(), n);
          indexChanged = true;
        }
        if (UpdateTextIndexEntries(FCurrentRecord->Buffer(), scratch, n)) indexChanged = true;
      } catch (...) {
        PutRecord(slot);
        throw;
      }
      PutRecord(slot);
      FCurrentRecord->CopyBuffer(scratch);
      FlushBuffers(false, false, true, indexChanged, blobWritten);
    } catch (...) {
      DiscardFailedChange();
      // The cursor's copy follows the table back.
      ReadRecord(n, false, true, FCurrentRecord->Buffer());
      throw;
    }
    changeScope.Close();
    FireTrigger(kTriggerAfterUpdate, n, scratch, FLastRecord->Buffer());
    FinishChange(savedIndex, refreshFilter);
    if (unlockIt && Pessimistic() && LocksApply() && FTableManager->CheckForRecordLock(n))
      UnlockRecord(n);
  });
  std::memset(FLastRecord->Buffer(), 0, size);
  FLastRecord->SetNumber(0);
}

// ---- delete ----

void TKDBCursor::DeleteRecord(uint8_t* recordBuffer, bool refreshFilter) {
  RequireDataFile();
  CheckWritable();
  const size_t size = FRecordSize;
  const int32_t n = ChangeRecordNumber(*FCurrentRecord);
  if ((FBOF && FEOF) || n <= 0) {
    std::memset(recordBuffer, 0, size);
    RaiseTableError(kErrNoCurrentRecord, ProperTableName());
  }
  RunChange(kErrorTypeDelete, n, recordBuffer, [&] {
    FLastRecord->CopyBuffer(FCurrentRecord->Buffer());
    FLastRecord->SetNumber(n);
    FireTrigger(kTriggerBeforeDelete, n, FCurrentRecord->Buffer(), FLastRecord->Buffer());
    TKDBScopeExit releaseOldBlobs([&] { FreeLastRecordBlobs(); });
    // A lock this session held before the delete (an edit's, or one taken
    // by hand) goes with the record: left on the free slot it would refuse
    // every append that takes the slot again.
    bool lockedHere = false;
    bool deleted = false;
    const auto recordUnlock = [&] {
      const bool held = std::exchange(lockedHere, false);
      if (held || (std::exchange(deleted, false) && LocksApply() && FTableManager->CheckForRecordLock(n)))
        UnlockRecord(n);
    };
    TKDBScopeExit recordUnlockFirst(recordUnlock);
    // Outside a transaction the record's lock is looked at once under the
    // write lock (see RecordFreeToDelete): no append can take its slot
    // while that is held, and the record is read and checked under it
    // below. Only a record another session holds sends the delete the long
    // way: the table given back, the record waited for (see
    // EnterChangeWriteLock) and looked at under the read lock, then the
    // table again.
    bool inTransaction = InTransaction();
    bool tableHeld = false;
    if (!inTransaction && LocksApply() && !FTableManager->CheckForRecordLock(n)) {
      EnterChangeWriteLock();
      try {
        tableHeld = FTableManager->RecordFreeToDelete(n, lockedHere);
      } catch (...) {
        WriteUnlockTable();
        throw;
      }
      if (!tableHeld) WriteUnlockTable();
    }
    if (!tableHeld) {
      lockedHere = LockRecordToDelete(n);
      inTransaction = EnterChangeWriteLock();
    }
    TKDBScopeExit writeUnlock([&] {
      if (!inTransaction) WriteUnlockTable();
    });
    TChangeScope changeScope(FTableManager, FExclusive && !inTransaction);
    TKDBScopeExit recordUnlockLast(recordUnlock);
    if (!ReadRecord(n, false, true, FCurrentRecord->Buffer()))
      RaiseTableError(kErrRecordNotFound, ProperTableName());
    FCurrentRecord->SetNumber(n);
    // A slot already free is never freed again (another cursor of an
    // exclusive table may have deleted it): it would enter the free chain
    // twice.
    if (GetRecordStatus(FCurrentRecord->Buffer()) == kdbRecordDeleted ||
        (!FExclusive && !SameRecordHash(recordBuffer, FCurrentRecord->Buffer())))
      RaiseTableError(kErrRecordChanged, ProperTableName());
    const uint8_t savedIndex = FIndexPos;
    TKDBScopeExit restoreIndex([&] {
      if (FIndexPos != savedIndex) SetActiveIndex(savedIndex);
    });

    bool blobWritten = false;
    try {
      TKDBRecord* slot = nullptr;
      if (!GetRecord(n, false, false, slot) && !GetRecord(n, false, false, slot))
        RaiseTableError(kErrRecordsCorrupt, ProperTableName());
      try {
        slot->CopyBuffer(FCurrentRecord->Buffer());
        TKDBKeyBuffer key{};
        const int count = FIndexFile->IndexCount();
        for (int pos = 0; pos <= count; ++pos) {
          SetActiveIndex(uint8_t(pos));
          key.fill(0);
          kdb::GetKeyValues(FKeyLayout, FCurrentRecord->Buffer(), key.data());
          DeleteIndexKey(key.data());
        }
        FDataFile->DecRecordCount();
        FMemoWords.clear();
        if (BlobFieldCount() > 0) {
          auto& blobs = Blobs();
          blobs.DeleteAllBlobs(slot->Buffer());
          CollectMemoWords();
          blobs.UpdateBlobSignatures(slot->Buffer(), true);
          blobWritten = blobs.WriteBlobBuffers();
          blobs.UpdateBlobBlocks(slot->Buffer(), false, true);
          blobs.FreeAllBlobs(false);
        }
        UpdateTextIndexEntries(FCurrentRecord->Buffer(), nullptr, n);
        AddFreeRecord(slot);
        slot->CopyToBuffer(FCurrentRecord->Buffer());
      } catch (...) {
        PutRecord(slot);
        throw;
      }
      PutRecord(slot);
      FlushBuffers(false, false, true, true, blobWritten);
      deleted = true;
    } catch (...) {
      DiscardFailedChange();
      ReadRecord(n, false, true, FCurrentRecord->Buffer());
      throw;
    }
    changeScope.Close();
    std::memset(FScratchRecord->Buffer(), 0, size);
    FScratchRecord->SetNumber(n);
    FireTrigger(kTriggerAfterDelete, n, FScratchRecord->Buffer(), FLastRecord->Buffer());
    FinishChange(savedIndex, refreshFilter);
  });
  std::memset(FLastRecord->Buffer(), 0, size);
  FLastRecord->SetNumber(0);
}

void TKDBCursor::CancelRecord() {
  // The record the edit began on (locked by GetCurrentRecord or
  // LoadRecordForEdit, and kept by a failed post); without an edit, the
  // current record.
  int32_t n = FLastRecord ? FLastRecord->Number() : 0;
  if (n <= 0) n = FCurrentRecord ? FCurrentRecord->Number() : 0;
  if (Pessimistic() && n > 0 && LocksApply() && FTableManager != nullptr &&
      FTableManager->CheckForRecordLock(n))
    UnlockRecord(n);
  if (FLastRecord) {
    std::memset(FLastRecord->Buffer(), 0, FRecordSize);
    FLastRecord->SetNumber(0);
  }
}

// ---- another cursor's record ----

void TKDBCursor::SetToCursor(TKDBCursor& sourceCursor) {
  StartRead();
  TKDBScopeExit endRead([&] { ReadUnlockTable(); });
  const uint8_t* source = sourceCursor.CurrentRecordBuffer();
  bool found = false;
  if (IsPhysicalNavigation()) {
    const int32_t n = sourceCursor.PhysicalRecordNumber();
    if (n > 0 && RecordVisible(n)) {
      FCurRecordNumber = n;
      FBOF = FEOF = false;
      RefreshCurrentRecord(0);
      found = GetRecordStatus(FCurrentRecord->Buffer()) != kdbRecordDeleted;
    }
  } else {
    TKDBKeyBuffer key{};
    kdb::GetKeyValues(FKeyLayout, source, key.data());
    found = FindKey(key.data(), 0, false);
    RefreshCurrentRecord(0);
    VerifyCurrentRecord(0);
    if (found) {
      TKDBKeyBuffer current{};
      kdb::GetKeyValues(FKeyLayout, FCurrentRecord->Buffer(), current.data());
      found = !(FBOF && FEOF) && CompareKeys(current.data(), key.data()) == 0;
    }
  }
  if (!found) RaiseTableError(kErrRecordNotFound, ProperTableName());
}

// ---- field definitions ----

const TKDBFieldDefinition* TKDBCursor::FindFieldDefinition(uint16_t fieldNum) const {
  const TKDBFieldDefinition* field = nullptr;
  if (FAlteringStructure) {
    for (const auto& f : FFieldDefinitions)
      if (f && f->FieldNum == fieldNum) field = f.get();
  } else {
    field = FieldDefinition(fieldNum);
  }
  if (field == nullptr) {
    TKDBErrorContext context;
    context.TableName = ProperTableName();
    context.FieldName = std::to_string(fieldNum);
    RaiseEngineError(kErrInvalidField, context);
  }
  return field;
}

const TKDBFieldDefinition* TKDBCursor::GetPhysicalFieldDefinition(uint16_t fieldNum) const {
  RequireDataFile();
  const TKDBFieldDefinition* field = FAlteringStructure
                                         ? FDataFile->GetFieldDefinitionByNumber(fieldNum)
                                         : FDataFile->GetFieldDefinitionByPos(fieldNum);
  if (field == nullptr) {
    TKDBErrorContext context;
    context.TableName = ProperTableName();
    context.FieldName = std::to_string(fieldNum);
    RaiseEngineError(kErrInvalidField, context);
  }
  return field;
}

const TKDBFieldDefinition* TKDBCursor::GetFieldDefinitionByName(const std::string& nameOfField) const {
  for (const auto& f : FFieldDefinitions)
    if (f && CompareNamesNoCase(f->FieldName, nameOfField) == 0) return f.get();
  TKDBErrorContext context;
  context.TableName = ProperTableName();
  context.FieldName = nameOfField;
  RaiseEngineError(kErrInvalidField, context);
}

bool TKDBCursor::FieldExists(const std::string& nameOfField) const {
  for (const auto& f : FFieldDefinitions)
    if (f && CompareNamesNoCase(f->FieldName, nameOfField) == 0) return true;
  return false;
}

int TKDBCursor::PhysicalFieldCount() const { return FDataFile ? FDataFile->FieldCount() : 0; }
int TKDBCursor::PhysicalRecordSize() const { return FDataFile ? FDataFile->RecordLength() : 0; }
int TKDBCursor::BlobFieldCount() const { return FDataFile ? FDataFile->BlobFieldCount() : 0; }

// ---- field values ----

void TKDBCursor::GetFieldValue(const TKDBFieldDefinition& field, const uint8_t* recordBuffer,
                               bool& isBlank, uint8_t* fieldBuffer) const {
  size_t bytes = 0;
  const uint8_t* value = FieldValueIn(field, recordBuffer, isBlank, bytes);
  if (fieldBuffer != nullptr) std::memcpy(fieldBuffer, value, bytes);
}

void TKDBCursor::PutFieldValue(const TKDBFieldDefinition& field, uint8_t* recordBuffer,
                               bool blobEmpty, bool writeToExpressions,
                               const uint8_t* fieldBuffer) {
  if (IsPseudoField(field.FieldNum)) return;
  if (field.ExpressionField && !writeToExpressions) return;
  uint8_t* flag = recordBuffer + field.Offset;
  uint8_t* data = flag + 1;
  if (fieldBuffer == nullptr) {
    *flag = 0;
    if (field.DataType != kdbBlob) std::memset(data, 0, field.DataSize);
  } else if (field.DataType == kdbString) {
    // The text (up to its zero or the field's room) goes straight into the
    // field, zero-filled behind it, then is trimmed and cased in place.
    const size_t limit = field.DataSize > 0 ? field.DataSize - 1u : 0u;
    size_t length = strnlen(reinterpret_cast<const char*>(fieldBuffer), limit);
    std::memmove(data, fieldBuffer, length);
    std::memset(data + length, 0, size_t(field.DataSize) - length);
    if (field.SubType != kFixedLengthSubType && !FSuppressFieldTrimming)
      while (length > 0 && data[length - 1] == ' ') data[--length] = 0;
    if (field.CharCase == 1)
      LocaleLowerCase(FLocaleID, reinterpret_cast<char*>(data));
    else if (field.CharCase == 2)
      LocaleUpperCase(FLocaleID, reinterpret_cast<char*>(data));
    *flag = length == 0 ? 0 : 1;
  } else if (field.DataType == kdbBlob) {
    std::memcpy(data, fieldBuffer, 4);
    if (GetLEInt32(data) < 0) *flag = blobEmpty ? 0 : 1;
  } else {
    std::memcpy(data, fieldBuffer, field.DataSize);
    if (field.DataType == kdbBoolean && (data[0] != 0 || data[1] != 0)) {
      data[0] = 1;
      data[1] = 0;
    }
    *flag = 1;
  }
  if (!field.ExpressionField && FHasExpressionFields)
    RecordBuffers().CalcExpressionFields(recordBuffer);
}

void TKDBCursor::GetPhysicalField(uint16_t fieldNum, const uint8_t* recordBuffer,
                                  uint8_t* fieldBuffer, bool& isBlank) const {
  GetFieldValue(*GetPhysicalFieldDefinition(fieldNum), recordBuffer, isBlank, fieldBuffer);
}

void TKDBCursor::PutField(uint16_t fieldNum, uint8_t* recordBuffer, const uint8_t* fieldBuffer,
                          bool writeToExpressions, bool blobEmpty) {
  PutFieldValue(*GetFieldDefinition(fieldNum), recordBuffer, blobEmpty, writeToExpressions,
                fieldBuffer);
}

void TKDBCursor::PutPhysicalField(uint16_t fieldNum, uint8_t* recordBuffer,
                                  const uint8_t* fieldBuffer, bool blobEmpty) {
  PutFieldValue(*GetPhysicalFieldDefinition(fieldNum), recordBuffer, blobEmpty, false,
                fieldBuffer);
}

// ---- locks ----

void TKDBCursor::LockRecord(int32_t recordToLock) {
  if (!LocksApply() || FTableManager == nullptr) return;
  if (recordToLock == 0) recordToLock = FCurrentRecord ? FCurrentRecord->Number() : 0;
  const bool changed = FTableManager->LockRecord(recordToLock);
  // Locking reads the table's header under the read lock; it is not kept,
  // so that other processes can write meanwhile (a no-op under the write lock).
  ReadUnlockTable();
  RefreshAfterLockOrGiveItBack(recordToLock, changed);
}

void TKDBCursor::LockRecordForEdit(int32_t recordToLock) {
  if (!LocksApply() || FTableManager == nullptr) return;
  const bool changed = FTableManager->LockRecordReading(recordToLock);
  RefreshAfterLockOrGiveItBack(recordToLock, changed);
}

void TKDBCursor::RefreshAfterLockOrGiveItBack(int32_t lockedRecord, bool changed) {
  try {
    RefreshAfterLock(changed);
  } catch (...) {
    // The refresh after another's change failed: the lock fails as a
    // whole, and neither the record nor a read lock the refresh took stays.
    try {
      FTableManager->UnlockRecord(lockedRecord);
    } catch (...) {
    }
    try {
      ReadUnlockTable();
    } catch (...) {
    }
    throw;
  }
}

void TKDBCursor::UnlockRecord(int32_t recordToUnlock, bool) {
  if (!LocksApply() || FTableManager == nullptr) return;
  if (recordToUnlock == 0) recordToUnlock = FCurrentRecord ? FCurrentRecord->Number() : 0;
  FTableManager->UnlockRecord(recordToUnlock);
}

bool TKDBCursor::RecordIsLocked() const {
  if (FTableManager == nullptr || !FCurrentRecord) return false;
  return FTableManager->RecordIsLocked(FCurrentRecord->Number());
}

bool TKDBCursor::TableIsLocked() const {
  return FTableManager != nullptr && FTableManager->TableIsLocked();
}

void TKDBCursor::LockTable() {
  if (!LocksApply() || FTableManager == nullptr) return;
  RefreshAfterLock(FTableManager->LockTable());
}

void TKDBCursor::UnlockTable() {
  if (!LocksApply() || FTableManager == nullptr) return;
  FTableManager->UnlockTable();
}

void TKDBCursor::WriteLockTable() {
  if (!LocksApply() || FTableManager == nullptr) return;
  RefreshAfterLock(FTableManager->WriteLockTable());
}

void TKDBCursor::WriteUnlockTable() {
  if (!LocksApply() || FTableManager == nullptr) return;
  FTableManager->WriteUnlockTable();
}

void TKDBCursor::ReadLockTable() {
  if (!LocksApply() || FTableManager == nullptr) return;
  const bool changed = FTableManager->ReadLockTable();
  RefreshAfterLock(changed || HasActiveCallbackFilter());
}

bool TKDBCursor::LockSemaphore(int64_t semaphoreToLock) {
  if (!LocksApply() || FTableManager == nullptr) return true;
  return FTableManager->LockSemaphore(semaphoreToLock);
}

bool TKDBCursor::UnlockSemaphore(int64_t semaphoreToUnlock) {
  if (!LocksApply() || FTableManager == nullptr) return true;
  return FTableManager->UnlockSemaphore(semaphoreToUnlock);
}

// ---- buffers ----

void TKDBCursor::FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes) {
  if (FTableManager != nullptr) FTableManager->FreeBuffers(adjustBuffers, readHeaders, readIndexes);
}

void TKDBCursor::FlushBuffers(bool forceFlush, bool adjustBuffers, bool forceDataHeader,
                              bool forceIndexHeader, bool forceBlobHeader) {
  if (FTableManager == nullptr) return;
  if (forceFlush || !FExclusive)
    FTableManager->FlushBuffers(adjustBuffers, forceDataHeader, forceIndexHeader, forceBlobHeader,
                                false);
  else
    FTableManager->UpdateHeaderStamps(forceDataHeader, forceIndexHeader, forceBlobHeader);
  SynchLastUpdateStamps();
}

void TKDBCursor::FlushOSBuffers() {
  if (FTableManager != nullptr) FTableManager->FlushOSBuffers();
}

}  // namespace kdb
