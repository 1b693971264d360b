// The cursor as host of its record buffers (what the defaults, validity
// checks, identifiers, hash and computed fields need of the cursor and its
// table) and of its open BLOBs (blocks through the table's BLOB cache, record
// images, field lists). The logic itself lives in kdb_record_buffer.cpp and
// kdb_blob_buffer.cpp.

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_lock_file.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_md5.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/cursor/kdb_sql_services.h"

namespace kdb {

class TKDBCursorRecordHost : public TKDBRecordBufferHost {
 public:
  explicit TKDBCursorRecordHost(TKDBCursor& cursor) : FCursor(cursor) {}

  int PhysicalFieldCount() const override { return FCursor.PhysicalFieldCount(); }
  const TKDBFieldDefinition* PhysicalFieldDefinition(int position) const override {
    if (FCursor.FDataFile == nullptr) return nullptr;
    return FCursor.FDataFile->GetFieldDefinitionByPos(position);
  }
  int PhysicalRecordSize() const override { return FCursor.PhysicalRecordSize(); }
  int BlobFieldCount() const override { return FCursor.BlobFieldCount(); }
  std::string ProperTableName() const override { return FCursor.ProperTableName(); }
  std::string ProperDatabaseName() const override { return FCursor.ProperDatabaseName(); }

  int FieldCount() const override { return FCursor.FieldCount(); }
  const TKDBFieldDefinition* FieldDefinition(int position) const override {
    return FCursor.FieldDefinition(position);
  }
  int RecordSize() const override { return FCursor.RecordSize(); }
  int32_t LocaleID() const override { return FCursor.LocaleID(); }
  bool HasDefaultValues() const override { return FCursor.FHasDefaultValues; }
  bool HasExpressionFields() const override { return FCursor.FHasExpressionFields; }
  bool SuppressRecordIDs() const override { return FCursor.FSuppressRecordIDs; }
  bool ResultSet() const override { return FCursor.ResultSet(); }

  int32_t LastRecordID() const override { return Data().GetLastRecordID(); }
  void SetLastRecordID(int32_t value) override { Data().SetLastRecordID(value); }
  int32_t LastAutoIncID() const override { return Data().GetLastAutoIncID(); }
  void SetLastAutoIncID(int32_t value) override { Data().SetLastAutoIncID(value); }
  void SetSessionLastAutoInc(int32_t value) override {
    if (FCursor.FDatabaseManager != nullptr) FCursor.FDatabaseManager->SessionManager().SetSessionLastAutoInc(value);
  }

  void PutPhysicalFieldValue(uint16_t fieldNum, uint8_t* record, const uint8_t* value) override {
    FCursor.PutPhysicalField(fieldNum, record, value, false);
  }
  void PutExpressionFieldValue(uint16_t fieldNum, uint8_t* record, const uint8_t* value) override {
    FCursor.PutField(fieldNum, record, value, true, false);
  }
  std::vector<uint8_t> ReadBlobValue(uint16_t fieldNum, uint8_t* record) override {
    auto& blobs = FCursor.Blobs();
    const int32_t size = blobs.OpenBlob(fieldNum, record, kdbBlobRead, true, true);
    std::vector<uint8_t> value(size_t(size > 0 ? size : 0));
    try {
      if (size > 0) blobs.GetBlob(fieldNum, record, 0, value.data(), size, true);
    } catch (...) {
      blobs.FreeBlob(fieldNum, record, true, true);
      throw;
    }
    blobs.FreeBlob(fieldNum, record, true, true);
    return value;
  }

 private:
  TKDBDataFile& Data() const {
    FCursor.RequireDataFile();
    return *FCursor.FDataFile;
  }
  TKDBCursor& FCursor;
};

class TKDBCursorBlobHost : public TKDBBlobHost {
 public:
  explicit TKDBCursorBlobHost(TKDBCursor& cursor) : FCursor(cursor) {}

  std::string BlobTableName() const override { return FCursor.ProperTableName(); }
  std::string BlobDatabaseName() const override { return FCursor.ProperDatabaseName(); }
  TKDBBlobFile& BlobFile() override {
    if (FCursor.FBlobFile == nullptr) RaiseTableError(kErrBlobsCorrupt, FCursor.ProperTableName());
    return *FCursor.FBlobFile;
  }
  bool GetBlock(int32_t blockNum, bool readAhead, TKDBBlock*& block, int blockCount) override {
    return FCursor.GetBlock(blockNum, readAhead, block, blockCount);
  }
  void PutBlock(TKDBBlock* block) override { FCursor.PutBlock(block); }
  void StartRead() override { FCursor.StartRead(); }
  void ReadUnlockTable() override { FCursor.ReadUnlockTable(); }
  bool HoldsReadLock() const override {
    return FCursor.FTableManager && FCursor.FTableManager->CallerHoldsReadLock();
  }
  void ReadLockTable() override { FCursor.ReadLockTable(); }
  void ReadRecord(int32_t recordNum, uint8_t* recordBuffer) override {
    if (!FCursor.ReadRecord(recordNum, false, false, recordBuffer))
      RaiseTableError(kErrRecordsCorrupt, FCursor.ProperTableName());
  }
  int RecordSize() const override { return FCursor.RecordSize(); }
  const TKDBFieldDefinition* FieldDefinition(uint16_t fieldNum,
                                             bool usePhysicalFields) const override {
    if (usePhysicalFields)
      return FCursor.FDataFile ? FCursor.FDataFile->GetFieldDefinitionByNumber(fieldNum) : nullptr;
    for (const auto& f : FCursor.FFieldDefinitions)
      if (f && f->FieldNum == fieldNum) return f.get();
    return nullptr;
  }
  std::vector<const TKDBFieldDefinition*> FieldDefinitions(bool usePhysicalFields) const override {
    std::vector<const TKDBFieldDefinition*> list;
    if (usePhysicalFields) {
      for (int pos = 1; FCursor.FDataFile && pos <= FCursor.FDataFile->FieldCount(); ++pos)
        list.push_back(FCursor.FDataFile->GetFieldDefinitionByPos(pos));
    } else {
      for (const auto& f : FCursor.FFieldDefinitions)
        if (f) list.push_back(f.get());
    }
    return list;
  }
  int32_t GetNextBlobSignature() override {
    FCursor.RequireDataFile();
    return FCursor.FDataFile->GetNextBlobSignature();
  }
  const TKDBEngineHooks& Hooks() const override { return FCursor.FTableManager->EngineManager(); }
  bool IsTextIndexField(uint16_t fieldNum) const override { return FCursor.IsTextIndexField(fieldNum); }

 private:
  TKDBCursor& FCursor;
};

void TKDBCursor::TBlobHostDeleter::operator()(TKDBBlobHost* p) const { delete p; }
void TKDBCursor::TCursorBlobsDeleter::operator()(TKDBCursorBlobs* p) const { delete p; }

TKDBCursorBlobs& TKDBCursor::Blobs() {
  // Follows the table manager of the open cursor (a reopen may bring another).
  if (FTableManager != nullptr && FTableManager->HasBlobFields())
    FBlobFile = &FTableManager->BlobFile();
  if (!FCursorBlobs) {
    FBlobHost.reset(new TKDBCursorBlobHost(*this));
    FCursorBlobs.reset(new TKDBCursorBlobs(*FBlobHost));
  }
  return *FCursorBlobs;
}

void TKDBCursor::TRecordHostDeleter::operator()(TKDBRecordBufferHost* p) const { delete p; }
void TKDBCursor::TRecordBuffersDeleter::operator()(TKDBRecordBuffers* p) const { delete p; }

TKDBRecordBuffers& TKDBCursor::RecordBuffers() {
  if (!FRecordBuffers) {
    FRecordHost.reset(new TKDBCursorRecordHost(*this));
    FRecordBuffers.reset(new TKDBRecordBuffers(*FRecordHost));
  }
  return *FRecordBuffers;
}

// ---- records read by a move without the cache ----
//
// A move over many records (a scan) would load each of them into the cache,
// check it there and copy it out.  Instead the run of records the move is
// about to reach is copied with one read (not touching the table's mapping,
// whose first touch of each page costs more than the copy), checked against
// the checksums side by side, and each record is then copied once into the
// cursor's record when the move lands on it.  What was checked holds while
// the data file's scan serial stands: the file starts a new one whenever
// its blocks may have changed (see TKDBBufferedFile::ReadScanBlocks).

namespace {
// Records enough for the checksums of a run side by side, few enough that
// they stay in the processor's cache until they are read.
constexpr int kCursorScanWindowBytes = 64 * 1024;
// A window costs a system call: a shorter run is read through the cache
// (from the mapping where the file has one) for less.
constexpr int kCursorScanMinRun = 8;
}  // namespace

void TKDBCursor::EndScanWindow() {
  FScanFile = nullptr;
  FScanChecked.clear();
}

bool TKDBCursor::ReadScanRecord(int32_t recordNum, int direction, uint8_t* recordBuffer) {
  if (direction != 1 && direction != 2) return false;
  TKDBDataFile* data = FDataFile;
  // Checked by the one rule of a record's bytes: no BLOBs, no other digest
  // rule, not a repair or verify, which read damaged records on purpose.
  if (data == nullptr || FRepairing || FCachedUpdates || ResultSet() || BlobFieldCount() != 0) return false;
  // A shared table's records stand still only while a read bracket holds
  // its read lock (another process's change is then found, and the serial
  // renewed, when the bracket takes the lock again); outside one every read
  // goes through the cache and its lock.
  if (!data->Exclusive() && (FTableManager == nullptr || !FTableManager->BracketHoldsLock())) {
    EndScanWindow();
    return false;
  }
  const int size = PhysicalRecordSize();
  if (size <= kRecordHeaderSize || size != data->IOBlockSize() || int(FRecordSize) > size) return false;
  // A cached buffer may hold this session's change, newer than the file.
  if (recordNum < 1 || recordNum > data->IOBlocksUsed() || data->CachedBuffer(recordNum) != nullptr) return false;
  const bool inWindow = FScanFile == data && FScanSerial == data->ScanSerial() && recordNum >= FScanFirst &&
                        recordNum - FScanFirst < int32_t(FScanChecked.size());
  if (!inWindow && !OpenScanWindow(recordNum, direction)) return false;
  const size_t at = size_t(recordNum - FScanFirst);
  if (!FScanChecked[at]) return false;
  std::memcpy(recordBuffer, FScanBytes.data() + at * size_t(size), size_t(FRecordSize));
  // As a live record read through the cache: it carries its own number
  // where the file may hold an older one.
  PutLEInt32(recordBuffer + 1, recordNum);
  return true;
}

bool TKDBCursor::OpenScanWindow(int32_t recordNum, int direction) {
  EndScanWindow();
  TKDBDataFile* data = FDataFile;
  const int size = PhysicalRecordSize();
  const bool forward = direction != 2;
  const int limit = std::max(1, kCursorScanWindowBytes / size);
  // The records the move reaches next, as read-ahead would count them.
  int run = 1;
  if (IsPhysicalNavigation()) {
    if (FNavFilters) run = CountBitmapRun(FNavFilters->FFilterBitmap, recordNum, limit, forward, limit / 4 + 2);
  } else if (FCurrentPage && FCurKeyCounter >= 1 && FCurKeyCounter <= FCurrentPage->NumberOfKeys() &&
             CurrentSlotRecordNumber() == recordNum) {
    run = CountConsecutiveRecords(*FCurrentPage, limit, FCurKeyCounter, forward);
  }
  if (run < kCursorScanMinRun) return false;
  const int32_t first = std::max<int32_t>(1, forward ? recordNum : recordNum - run + 1);
  const int32_t last = std::min<int32_t>(data->IOBlocksUsed(), forward ? recordNum + run - 1 : recordNum);
  if (last - first < 1) return false;
  const int count = int(last - first + 1);
  // Counted as the read-ahead of a miss would be.
  ++FTotalReadAheads;
  FTotalSizeReadAheads += count;
  FScanBytes.resize(size_t(count) * size_t(size));
  // The serial before the read: a change the read might see renews it.
  FScanSerial = data->ScanSerial();
  const int got = data->ReadScanBlocks(first, count, FScanBytes.data());
  // The window stands even where nothing could be read: its records go
  // through the cache, and the next window reads again.
  FScanFile = data;
  FScanFirst = first;
  FScanChecked.assign(size_t(count), 0);
  std::vector<const void*> bytes;
  std::vector<int> which;
  bytes.reserve(size_t(got));
  which.reserve(size_t(got));
  for (int i = 0; i < got; ++i) {
    const uint8_t* record = FScanBytes.data() + size_t(i) * size_t(size);
    // Deleted and free slots, and records the cache holds, are read
    // through the cache.
    if (record[0] != kdbRecordLive || data->CachedBuffer(first + i) != nullptr) continue;
    bytes.push_back(record + kRecordHeaderSize);
    which.push_back(i);
  }
  if (bytes.empty()) return true;
  std::vector<TMD5Digest> digests(bytes.size());
  CalcBufferDigests(bytes.data(), bytes.size(), size_t(size - kRecordHeaderSize), digests.data());
  for (size_t k = 0; k < bytes.size(); ++k) {
    // The stored digest lies after the status, the next or original number
    // and the ID.
    const uint8_t* record = FScanBytes.data() + size_t(which[k]) * size_t(size);
    if (DigestsEqual(digests[k], DigestFromBytes(record + 9))) FScanChecked[size_t(which[k])] = 1;
  }
  return true;
}

void TKDBCursor::InitRecord(uint8_t* recordBuffer) { RecordBuffers().InitRecord(recordBuffer); }
void TKDBCursor::ClearRecord(uint8_t* recordBuffer) { RecordBuffers().ClearRecord(recordBuffer); }

}  // namespace kdb
