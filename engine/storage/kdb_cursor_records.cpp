// The cursor as host of its record buffers: what the defaults, validity
// checks, identifiers, hash and computed fields need of the cursor and its
// table. The record-buffer logic itself lives in kdb_record_buffer.cpp.

#include <stdexcept>

#include "engine/data/kdb_errors.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/storage/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_record_buffer.h"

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
  // The session does not keep a last auto-increment value of its own yet.
  void SetSessionLastAutoInc(int32_t) override {}

  void PutPhysicalFieldValue(uint16_t fieldNum, uint8_t* record, const uint8_t* value) override {
    FCursor.PutPhysicalField(fieldNum, record, value, false);
  }
  void PutExpressionFieldValue(uint16_t fieldNum, uint8_t* record, const uint8_t* value) override {
    FCursor.PutField(fieldNum, record, value, true, false);
  }
  // BLOB contents reach the record buffers once the cursor serves its BLOB
  // buffers; until then a computed field over a BLOB cannot be evaluated.
  std::vector<uint8_t> ReadBlobValue(uint16_t, uint8_t*) override {
    RaiseTableError(kErrBlobsCorrupt, FCursor.ProperTableName());
  }

 private:
  TKDBDataFile& Data() const {
    FCursor.RequireDataFile();
    return *FCursor.FDataFile;
  }
  TKDBCursor& FCursor;
};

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
