// The cursor as host of its record buffers (what the defaults, validity
// checks, identifiers, hash and computed fields need of the cursor and its
// table) and of its open BLOBs (blocks through the table's BLOB cache, record
// images, field lists). The logic itself lives in kdb_record_buffer.cpp and
// kdb_blob_buffer.cpp.

#include <stdexcept>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_lock_file.h"
#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/cursor/kdb_record_buffer.h"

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

void TKDBCursor::InitRecord(uint8_t* recordBuffer) { RecordBuffers().InitRecord(recordBuffer); }
void TKDBCursor::ClearRecord(uint8_t* recordBuffer) { RecordBuffers().ClearRecord(recordBuffer); }

}  // namespace kdb
