#pragma once
// Record buffers: what a cursor does to and with the in-memory image of a
// record apart from storing it - a new record's defaults, required fields and
// value limits, record IDs and auto-increment values, the record hash, and the
// computed (expression) fields of a result cursor.
//
// A record buffer is laid out exactly like a record slot of the data file:
//
//   offset  size  contents                                           accessors
//   0       1     status: 0 live, 1 deleted, 3 cached-updates        GetRecordStatus / PutRecordStatus
//   1       4     live: its own record number; deleted: next free    GetRecordNo / PutRecordNo
//   5       4     record ID (Int32), unique within the table          GetRecordID / PutRecordID
//   9       16    record hash (MD5, see CalcRecordHash)               GetRecordHash / PutRecordHash
//   25      ...   per field at its Offset: null flag (1 value,
//                 0 blank), then DataSize bytes of stored value
//   ...     pad   zero up to the record size (a multiple of 8)
//
// A BLOB field's 8 data bytes are the first block (or minus an open handle)
// and, at data offset 4, the BLOB's signature.
//
// The cursor owns one TKDBRecordBuffers and implements TKDBRecordBufferHost
// for it; the cursor's methods of the same names forward here.  Nothing here
// takes a lock: SetRecordID and SetAutoIncFields change the table's counters
// and must run under the table's write lock (or inside a transaction).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/lib/kdb_md5.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"

namespace kdb {

class TKDBExprToken;

// ---- the fixed header of a record buffer ----------------------------------

inline uint8_t GetRecordStatus(const uint8_t* record) { return record[0]; }
inline void PutRecordStatus(uint8_t* record, uint8_t status) { record[0] = status; }
inline int32_t GetRecordNo(const uint8_t* record) { return GetLEInt32(record + 1); }
inline void PutRecordNo(uint8_t* record, int32_t recordNo) { PutLEInt32(record + 1, recordNo); }
inline int32_t GetRecordID(const uint8_t* record) { return GetLEInt32(record + 5); }
inline void PutRecordID(uint8_t* record, int32_t recordID) { PutLEInt32(record + 5, recordID); }
inline TMD5Digest GetRecordHash(const uint8_t* record) { return DigestFromBytes(record + 9); }
inline void PutRecordHash(uint8_t* record, const TMD5Digest& hash) { DigestToBytes(hash, record + 9); }

// Kinds of a value limit for CheckFieldBound.
enum : int { kdbBoundMinimum = 1, kdbBoundMaximum = 2 };

// The stored form of a default or limit text for a field (the engine's SQL
// literal forms; "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP" and
// "CURRENT_GUID" in any case read the clock or make a new GUID).  Strings give
// the text with its terminating zero; every other type DataSize bytes.  False,
// and nothing stored, for a type that takes no such text (BLOB, bytes,
// varbytes).  A text that does not convert raises EConvertError.
bool TextToFieldValue(const TKDBFieldDefinition& field, const std::string& text,
                      std::vector<uint8_t>& value);

// What the record-buffer logic needs of its cursor and the cursor's table.
// Field positions are 1-based.  The "physical" fields are the table's own;
// the cursor's fields differ from them only for a result cursor, whose
// computed fields lie after the physical record.
class TKDBRecordBufferHost {
 public:
  virtual ~TKDBRecordBufferHost() = default;

  // ---- the table ----
  virtual int PhysicalFieldCount() const = 0;
  virtual const TKDBFieldDefinition* PhysicalFieldDefinition(int position) const = 0;
  virtual int PhysicalRecordSize() const = 0;
  virtual int BlobFieldCount() const = 0;
  // Names carried by the validity errors.
  virtual std::string ProperTableName() const = 0;
  virtual std::string ProperDatabaseName() const { return {}; }

  // ---- the cursor ----
  virtual int FieldCount() const = 0;
  virtual const TKDBFieldDefinition* FieldDefinition(int position) const = 0;
  virtual int RecordSize() const = 0;  // FRecordSize
  virtual int32_t LocaleID() const = 0;
  virtual bool HasDefaultValues() const = 0;     // FHasDefaultValues
  virtual bool HasExpressionFields() const = 0;  // FHasExpressionFields
  virtual bool SuppressRecordIDs() const = 0;    // FSuppressRecordIDs
  virtual bool ResultSet() const = 0;            // FResultSet

  // ---- the table's counters (data header) and the session's LASTAUTOINC ----
  virtual int32_t LastRecordID() const = 0;
  virtual void SetLastRecordID(int32_t value) = 0;
  virtual int32_t LastAutoIncID() const = 0;
  virtual void SetLastAutoIncID(int32_t value) = 0;
  virtual void SetSessionLastAutoInc(int32_t value) = 0;

  // ---- the cursor's field writes ----
  // PutPhysicalField(fieldNum, record, value, BlobEmpty false): value is the
  // stored form (a string zero-terminated); the field gets trimmed, cased and
  // flagged as the cursor's field writes do.
  virtual void PutPhysicalFieldValue(uint16_t fieldNum, uint8_t* record, const uint8_t* value) = 0;
  // PutField(fieldNum, record, value, WriteToExpressions true, BlobEmpty
  // false) on a computed field; value null makes it blank.
  virtual void PutExpressionFieldValue(uint16_t fieldNum, uint8_t* record, const uint8_t* value) = 0;

  // ---- BLOBs ----
  // The whole content of a non-blank BLOB field of record (opened for
  // reading, read and freed again, also on error).  Opening may put a handle
  // into the record's field for the duration; it is restored on free.
  virtual std::vector<uint8_t> ReadBlobValue(uint16_t fieldNum, uint8_t* record) = 0;
};

// The record-buffer calls of one cursor.  Buffers passed in are the host's
// RecordSize bytes (CalcRecordHash reads the physical part only).
class TKDBRecordBuffers {
 public:
  explicit TKDBRecordBuffers(TKDBRecordBufferHost& host) : FHost(host) {}
  TKDBRecordBuffers(const TKDBRecordBuffers&) = delete;
  TKDBRecordBuffers& operator=(const TKDBRecordBuffers&) = delete;

  // RecordSize zero bytes.
  void ClearRecord(uint8_t* recordBuffer) const;
  // A new record: zeros, then each physical field's default (not BLOBs).
  // Conversion errors of default texts propagate.
  void InitRecord(uint8_t* recordBuffer);
  // Raises 9732 for the first required field that is blank, 9730 / 9731 for
  // the first value below its minimum / above its maximum (field and table
  // names in the error).  A blank string is checked as the empty string;
  // other blank values have no limits.  The buffer is not changed.
  void CheckRecordValidity(const uint8_t* recordBuffer);
  // True when value (the stored form of a dataType value; a string
  // zero-terminated) keeps the limit boundText of the kind.  Types without
  // limits pass.
  bool CheckFieldBound(const std::string& boundText, int kind, uint8_t dataType,
                       const uint8_t* value) const;

  // Before a write (increment false): unless record IDs are suppressed, the
  // buffer's record ID := the one after the table's LastRecordID (2,147,483,647
  // is followed by 1); the counter stays.  After the write (increment true):
  // the counter := the buffer's ID when the counter stood at 2,147,483,647,
  // else the larger of the two.
  void SetRecordID(uint8_t* recordBuffer, bool increment);
  // The same for every auto-increment field against LastAutoIncID, where
  // only a blank field is given a value; after the write the session's
  // LASTAUTOINC becomes the table's counter.
  void SetAutoIncFields(uint8_t* recordBuffer, bool increment);

  // The MD5 digest of the record's field data.  BLOB contents never take part
  // (their signatures detect their changes); in a table with BLOB fields and
  // in a result cursor only the non-BLOB, non-hidden fields are digested.
  TMD5Digest CalcRecordHash(const uint8_t* recordBuffer);
  // The digest of the fields' own bytes, BLOB and hidden fields left out:
  // the rule of result sets and of tables with BLOB fields.
  TMD5Digest CalcFieldsHash(const uint8_t* recordBuffer);

  // Evaluates every computed field of the cursor into the buffer (blank for
  // a NULL result).  Nothing without computed fields or while a field value
  // is being supplied.  Evaluator errors propagate.
  void CalcExpressionFields(uint8_t* recordBuffer);
  // The evaluator's field callback: the physical field of that number, read
  // from recordBuffer into value (strings and memos with their terminating
  // zero; a blank memo is the empty string, another blank BLOB an empty
  // value); false when the field is blank.  Nothing while already supplying.
  bool SupplyExpressionFieldValue(uint8_t* recordBuffer, uint16_t fieldNumber, std::vector<uint8_t>& value);
  bool CalculatingFields() const { return FCalculatingFields; }

  // A BLOB field's signature and null flag, the field by number among the
  // physical fields (usePhysicalFields) or the cursor's fields; 9985 when
  // no such field exists.
  int32_t GetBlobSignature(uint16_t fieldNum, const uint8_t* recordBuffer,
                           bool usePhysicalFields) const;
  void PutBlobSignature(uint16_t fieldNum, uint8_t* recordBuffer, int32_t blobSignature,
                        bool usePhysicalFields) const;
  void ResetBlobNull(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields) const;

 private:
  const TKDBFieldDefinition& FieldByNumber(uint16_t fieldNum, bool usePhysicalFields) const;

  TKDBRecordBufferHost& FHost;
  std::vector<uint8_t> FHashRecord;  // the record as digested when fields are left out
  bool FCalculatingFields = false;   // a field value is being supplied to the evaluator
};

}  // namespace kdb
