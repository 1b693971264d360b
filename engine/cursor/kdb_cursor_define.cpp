// The cursor's definition and housekeeping side: the checks every field and
// index definition list passes before a table is made from it, creating,
// emptying, renaming and deleting tables, the file moves of table
// maintenance, and the field mapping of result cursors.
//
// Limits the checks hold:
//   password (encrypted tables)    1..128 characters after trimming
//   fields                         1..1024, names 1..60 characters
//   string, bytes, varbytes Length 1..512 (wide strings 1..256)
//   index page size                1024..16384, rounded up to a multiple of 8
//   secondary indexes              at most 30
//   BLOB block size                64..65536, rounded up to a multiple of 8
//   key size                       1..4106 and at most (page size - 13) div 3,
//                                  + 4 stored for a non-unique index
//   full-text index (slot 31)      "Sys Text", KeySize 68, compression 3
//
// Failed renames: a table's three files move one after the other. When one
// move fails, the files that already moved are moved back, so a table never
// ends up split between two names or existing only as backup files.

#include <algorithm>
#include <cstring>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_engine_hooks.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/cursor/kdb_cursor_rebuild.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_md5.h"
#include "engine/lib/kdb_paths.h"
#include "engine/lib/kdb_strings.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_older_tables.h"
#include "engine/cursor/kdb_cursor_rebuild.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_file.h"
#include "engine/storage/kdb_file_registry.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"

namespace kdb {

namespace {

constexpr size_t kMaxDefinitionNameLength = 60;
constexpr size_t kMaxPasswordLength = 128;
constexpr int32_t kMinIndexPageSize = 1024;
constexpr int32_t kMaxIndexPageSize = 16384;
constexpr int32_t kMinBlobBlockSize = 64;
constexpr int32_t kMaxBlobBlockSize = 65536;
// Limit on the key fields alone. CheckIndexDefinitions tests it before adding the 4-byte record
// number, so a non-unique index may store a KeySize of up to 4110.
constexpr uint32_t kMaxKeyFieldBytes = 4106;
constexpr uint32_t kRecordIDKeyBytes = 5;     // null flag + Int32
constexpr uint32_t kRecordHashKeyBytes = 17;  // null flag + MD5 digest
constexpr uint32_t kRecordNumberSuffix = 4;   // carried by every key of a non-unique index
constexpr uint8_t kFullTextCompression = 3;
// Cuts both the "table.field" origin and the directory that SetDefaultFieldMapping stores in a
// field definition.
constexpr size_t kMaxOriginLength = 100;

// Trims first and cuts afterwards, so leading blanks don't use up the 60 characters. Names that
// agree in their first 60 characters become the same name, and the duplicate checks then reject
// them.
std::string DefinitionName(const std::string& value) {
  std::string name = TrimText(value);
  if (name.size() > kMaxDefinitionNameLength) name.resize(kMaxDefinitionNameLength);
  return name;
}

bool SameName(const std::string& a, const std::string& b) { return CompareNamesNoCase(a, b) == 0; }

bool HasDeclaredLength(uint8_t dataType) {
  return dataType == kdbString || dataType == kdbBytes || dataType == kdbVarBytes;
}

// Searches by FieldNum, not by position in the list. The pointer leads into the caller's vector
// and holds only until that vector changes.
const TKDBFieldDefinition* FindField(const std::vector<TKDBFieldDefinition>& fields, uint16_t num) {
  for (const auto& f : fields)
    if (f.FieldNum == num) return &f;
  return nullptr;
}

// Bytes one key field takes; 0 for a field the list does not hold.
uint32_t KeyFieldBytes(const std::vector<TKDBFieldDefinition>& fields, uint16_t num) {
  if (num == kRecordIDFieldNum) return kRecordIDKeyBytes;
  if (num == kRecordHashFieldNum) return kRecordHashKeyBytes;
  const TKDBFieldDefinition* f = FindField(fields, num);
  // The extra byte is the null flag, as in the two constants for the record ID and record hash
  // keys.
  return f ? GetFieldKeySize(*f) + 1u : 0u;
}

// Position 0 without key fields becomes the unique index on the record ID.
void NormalisePrimary(TKDBIndexDefinition& d) {
  // A primary index has no name of its own and must be unique, so both are forced even when the
  // caller gave key fields. The remaining settings are replaced only when there are none.
  d.IndexName.clear();
  d.KeyUnique = true;
  if (d.KeyFields[0] != 0) return;
  d.KeyDescending = false;
  d.KeyCaseInsensitive = false;
  d.KeyFieldCount = 1;
  d.KeyFields.fill(0);
  d.KeyFields[0] = kRecordIDFieldNum;
  d.KeySize = kRecordIDKeyBytes;
  d.KeyDescendingFields.fill(false);
  d.KeyCompressionType = 0;
  d.NoKeyStatistics = false;
}

// Gives error messages a name to show: slot 0 is stored without one, and the last slot may not
// have received its name yet when it is checked.
std::string IndexLabel(const TKDBIndexDefinition& d, size_t pos) {
  if (pos == 0) return kPrimaryIndexName;
  if (pos == kIndexDefinitionCount - 1) return kFullTextIndexName;
  return d.IndexName;
}

}  // namespace

// The three files of a table by name, in the order the table manager moves them.
std::array<std::string, 3> TableFileNames(const TKDBDatabaseManager& db, const std::string& base,
                                          bool backup, bool temporary) {
  // MoveTableFiles pairs the source and target arrays index by index, so all three branches must
  // keep the order data, index, BLOB. When backup is set, temporary has no effect.
  const auto& em = db.EngineManager();
  const std::string stem = db.Directory() + base;
  if (backup)
    return {stem + em.DataBackupExtension, stem + em.IndexBackupExtension,
            stem + em.BlobBackupExtension};
  if (temporary)
    return {stem + em.DataTempExtension, stem + em.IndexTempExtension, stem + em.BlobTempExtension};
  return {stem + em.DataExtension, stem + em.IndexExtension, stem + em.BlobExtension};
}


// ---- preconditions ----

void TKDBCursor::CheckTransaction() {
  if (FDatabaseManager == nullptr) return;
  // A result set that has no source table behind it skips the transaction check; an ordinary
  // table, or a result set with a source table, goes through it.
  if (!FResultSet || FSourceTable) FDatabaseManager->CheckTransaction();
}

void TKDBCursor::CheckExclusive() const {
  if (!FExclusive) CheckError(kErrNeedExclusive);
}

void TKDBCursor::CheckNotReadOnly() const {
  if (FReadOnly) CheckError(kErrAccessDenied);
}

void TKDBCursor::CheckNotOpen() const {
  if (FIsOpen) CheckError(kErrTableInUse);
}

// ---- definition checks ----

void TKDBCursor::CheckTableDefinitions(int32_t newLocaleID, bool newEncrypted,
                                       const std::string& newPassword, int32_t newIndexPageSize,
                                       int32_t newBlobBlockSize,
                                       TKDBFieldDefinitionList& fieldDefinitions,
                                       uint8_t numberOfIndexes,
                                       TKDBIndexDefinitionSlots& indexDefinitions) {
  // A password of blanks only counts as empty and is refused. For an unencrypted table the
  // password isn't looked at.
  if (newEncrypted) {
    const std::string password = TrimText(newPassword);
    if (password.empty() || password.size() > kMaxPasswordLength) CheckError(kErrInvalidPassword);
  }
  // Locale 0 is accepted without asking whether it is installed.
  if (newLocaleID != 0 && !IsLocaleInstalled(newLocaleID)) CheckError(kErrLocaleNotInstalled);
  if (fieldDefinitions.empty() || fieldDefinitions.size() > size_t(kMaxFields))
    CheckError(kErrFieldLimit);
  // CreateTable rounds the size before it comes here, so a request for 1020 arrives as 1024 and
  // passes, while 16385 arrives as 16392 and fails.
  if (newIndexPageSize < kMinIndexPageSize || newIndexPageSize > kMaxIndexPageSize)
    CheckError(kErrIndexLimit);
  if (numberOfIndexes > kMaxSecondaryIndexes) CheckError(kErrIndexLimit);
  if (newBlobBlockSize < kMinBlobBlockSize || newBlobBlockSize > kMaxBlobBlockSize)
    CheckError(kErrBlobLimit);
  // Fields go first: the index check looks up key fields in this list and measures keys from them,
  // so lengths and sizes must be settled by then.
  CheckFieldDefinitions(fieldDefinitions, true, false);
  CheckIndexDefinitions(newIndexPageSize, fieldDefinitions, numberOfIndexes, indexDefinitions);
}

// Checks and normalises in one pass, changing the caller's list: names are trimmed and cut, unused
// Length and Decimals cleared, data sizes set. The first bad field raises, which leaves the fields
// before it already normalised. With assignOffsets false the offsets stay as given, though the
// record length is still added up and checked.
void TKDBCursor::CheckFieldDefinitions(TKDBFieldDefinitionList& fieldDefinitions,
                                       bool assignOffsets, bool allowExpressions) {
  auto raise = [this](uint16_t code, const std::string& fieldName) {
    RaiseEngineError(code, {.DatabaseName = ProperDatabaseName(),
                            .TableName = ProperTableName(),
                            .FieldName = fieldName});
  };
  int32_t offset = kRecordHeaderSize;
  int blobFields = 0;
  for (size_t i = 0; i < fieldDefinitions.size(); ++i) {
    TKDBFieldDefinition& d = fieldDefinitions[i];
    d.FieldName = DefinitionName(d.FieldName);
    const std::string& name = d.FieldName;
    // The two reserved names belong to the record's built-in fields. The empty test must come
    // first, because the last test reads name[0].
    bool bad = name.empty() || SameName(name, "RecordID") || SameName(name, "RecordHash") ||
               !IsIdentifierStartChar(name[0]);
    // The other name is normalised here as well, since fields later in the list haven't had their
    // turn yet. Without that, "Total" and " total" would pass as different when the first is
    // checked.
    for (size_t j = 0; !bad && j < fieldDefinitions.size(); ++j)
      bad = j != i && SameName(DefinitionName(fieldDefinitions[j].FieldName), name);
    if (bad) raise(kErrInvalidFieldName, name);

    // Key fields refer to fields by number, so a number must be unique in the list. The two
    // built-in numbers are exempt from this test.
    if (d.FieldNum != kRecordIDFieldNum && d.FieldNum != kRecordHashFieldNum)
      for (size_t j = 0; j < fieldDefinitions.size(); ++j)
        if (j != i && fieldDefinitions[j].FieldNum == d.FieldNum)
          raise(kErrInvalidFieldDefinition, name);

    if (d.DataType == 0) raise(kErrInvalidFieldDefinition, name);
    // Only strings, bytes and varbytes carry a length from the caller; for other types it is reset
    // to 0 instead of being refused.
    if (HasDeclaredLength(d.DataType)) {
      const int maxLength = d.SubType == kdbSubWideChar ? kMaxWideFieldLength : kMaxFieldLength;
      if (d.Length < 1 || d.Length > maxLength) raise(kErrInvalidFieldDefinition, name);
    } else {
      d.Length = 0;
    }
    // Default, minimum and maximum are held as values that must be readable as the field's type;
    // one bad value among the three rejects the field.
    if (!IsValidFieldValue(d.Default, d.DataType) || !IsValidFieldValue(d.Minimum, d.DataType) ||
        !IsValidFieldValue(d.Maximum, d.DataType))
      raise(kErrInvalidFieldConstraint, name);
    // Compression levels run from 0 to 9, and a level above 0 is accepted for BLOB fields only.
    if ((d.Compression > 0 && d.DataType != kdbBlob) || d.Compression > 9)
      raise(kErrInvalidFieldDefinition, name);
    if (d.ExpressionField && !allowExpressions) raise(kErrInvalidFieldDefinition, name);
    if (d.DataType != kdbBCD) d.Decimals = 0;
    // Length and Decimals must be final before this point, and DataSize must be set before the
    // offset below is moved on.
    SetFieldDataSize(d);
    SetFieldDataDecimals(d);
    // A computed field takes no room in the stored record, so it counts neither as a BLOB nor
    // towards the record length. PlaceComputedFields gives it an offset behind the stored fields.
    if (d.ExpressionField) continue;
    if (d.DataType == kdbBlob && ++blobFields > kMaxBlobFields) CheckError(kErrBlobLimit);
    // The cast loses nothing, because the length check at the end of the previous round has
    // already bounded the offset.
    if (assignOffsets) d.Offset = uint16_t(offset);
    // Each stored field takes one byte more than its data: after a field with a DataSize of 4 the
    // next one starts 5 bytes further on.
    offset += d.DataSize + 1;
    // The slot is stored rounded up to 8 bytes; offsets are 16-bit.
    if (RoundUpToMultiple(offset, 8) > kMaxRecordLength) CheckError(kErrMaxRecordSize);
  }
}

// Checks the primary index, the secondary indexes in slots 1 to numberOfIndexes, and the full-text
// slot, and fills in their KeyFieldCount and KeySize. Unused slots between the last secondary
// index and the full-text slot are not looked at. The definitions are changed in place, so a raise
// can leave some slots normalised and others not.
void TKDBCursor::CheckIndexDefinitions(int32_t newIndexPageSize,
                                       const TKDBFieldDefinitionList& fieldDefinitions,
                                       uint8_t numberOfIndexes,
                                       TKDBIndexDefinitionSlots& indexDefinitions) {
  auto raise = [this](uint16_t code, const std::string& fieldName, const std::string& indexName) {
    RaiseEngineError(code, {.DatabaseName = ProperDatabaseName(),
                            .TableName = ProperTableName(),
                            .FieldName = fieldName,
                            .IndexName = indexName});
  };
  const uint32_t count = std::min<uint32_t>(numberOfIndexes, kMaxSecondaryIndexes);
  // A page of 4096 bytes allows (4096 - 13) / 3 = 1361 key bytes and one of 1024 allows 337. At
  // 16384 the result is 5457, so the fixed limit of 4106 is the one that counts. The test against
  // 13 keeps the unsigned value from wrapping.
  const uint32_t pageLimit = newIndexPageSize > 13 ? uint32_t(newIndexPageSize - 13) / 3 : 0;
  // Must run before the loop: a primary index without key fields would otherwise have size 0 and
  // be refused as an invalid key.
  NormalisePrimary(indexDefinitions[0]);
  for (uint32_t pos = 0; pos <= count; ++pos) {
    TKDBIndexDefinition& d = indexDefinitions[pos];
    if (pos > 0) {
      d.IndexName = DefinitionName(d.IndexName);
      if (d.IndexName.empty() || !IsIdentifierStartChar(d.IndexName[0]))
        raise(kErrInvalidIndexName, {}, d.IndexName);
      // Starts at 1 because the primary index has no name to clash with. As with fields, the other
      // name is normalised for the comparison, since later slots are still raw.
      for (uint32_t other = 1; other <= count; ++other)
        if (other != pos && SameName(DefinitionName(indexDefinitions[other].IndexName), d.IndexName))
          raise(kErrIndexExists, {}, d.IndexName);
    }
    const std::string label = IndexLabel(d, pos);
    uint32_t size = 0;
    size_t fields = 0;
    while (fields < kMaxKeyFields && d.KeyFields[fields] != 0) ++fields;
    // Key fields must be packed at the front. With 3, 0, 5 the count stops at 1, and the 5 behind
    // the gap raises an error instead of being silently ignored.
    for (size_t k = fields; k < kMaxKeyFields; ++k)
      if (d.KeyFields[k] != 0) raise(kErrInvalidIndexFieldNumber, "0", label);
    for (size_t k = 0; k < fields; ++k) {
      const uint16_t num = d.KeyFields[k];
      // The record ID and record hash aren't in the field list, so looking them up would wrongly
      // fail; KeyFieldBytes has fixed sizes for them.
      if (num != kRecordIDFieldNum && num != kRecordHashFieldNum) {
        const TKDBFieldDefinition* f = FindField(fieldDefinitions, num);
        if (f == nullptr) raise(kErrInvalidIndexFieldNumber, std::to_string(num), label);
        if (f->DataType == kdbBlob) raise(kErrInvalidIndexField, f->FieldName, label);
      }
      size += KeyFieldBytes(fieldDefinitions, num);
    }
    // Tested on the field bytes alone, before the record number is added. Size 0 means a secondary
    // index without key fields, as the primary index has been given one by now.
    if (size == 0 || size > kMaxKeyFieldBytes || size > pageLimit)
      raise(kErrInvalidKeySize, {}, label);
    // A non-unique key over one field of 20 key bytes has 20 + 1 = 21 bytes here and is stored
    // with KeySize 25.
    if (!d.KeyUnique) size += kRecordNumberSuffix;
    d.KeyFieldCount = uint8_t(fields);
    d.KeySize = uint16_t(size);
  }
  // The full-text slot is filled in for every table. Having no key fields is allowed here and
  // gives a KeyFieldCount of 0, unlike in the indexes above.
  TKDBIndexDefinition& text = indexDefinitions[kIndexDefinitionCount - 1];
  text.IndexName = kFullTextIndexName;
  text.KeySize = kFullTextKeySize;
  text.KeyCompressionType = kFullTextCompression;
  text.NoKeyStatistics = true;
  size_t fields = 0;
  while (fields < kMaxKeyFields && text.KeyFields[fields] != 0) ++fields;
  for (size_t k = fields; k < kMaxKeyFields; ++k)
    if (text.KeyFields[k] != 0) raise(kErrInvalidIndexFieldNumber, "0", kFullTextIndexName);
  for (size_t k = 0; k < fields; ++k) {
    // There is no exemption for the record ID or record hash here: each number must be found in
    // the field list, and the field must hold text, either a string or a memo BLOB.
    const TKDBFieldDefinition* f = FindField(fieldDefinitions, text.KeyFields[k]);
    if (f == nullptr)
      raise(kErrInvalidIndexFieldNumber, std::to_string(text.KeyFields[k]), kFullTextIndexName);
    if (f->DataType != kdbString && !(f->DataType == kdbBlob && f->SubType == kdbSubMemo))
      raise(kErrInvalidIndexField, f->FieldName, kFullTextIndexName);
  }
  text.KeyFieldCount = uint8_t(fields);
}

// Picks an index page size from the largest stored key, record number included: up to 256 bytes
// gives 4096, up to 512 gives 8192, anything larger 16384. It raises nothing: a key field missing
// from the list counts as 0 bytes, and the real limits are left to CheckIndexDefinitions.
int32_t TKDBCursor::GetMaxPageSize(const TKDBFieldDefinitionList& fieldDefinitions,
                                   uint8_t numberOfIndexes,
                                   const TKDBIndexDefinitionSlots& indexDefinitions) {
  // The definitions are const here, so the primary index is normalised in a copy. Without key
  // fields it then counts with its 5 record ID bytes.
  TKDBIndexDefinition primary = indexDefinitions[0];
  NormalisePrimary(primary);
  const uint32_t count = std::min<uint32_t>(numberOfIndexes, kMaxSecondaryIndexes);
  uint32_t largest = 0;
  for (uint32_t pos = 0; pos <= count; ++pos) {
    const TKDBIndexDefinition& d = pos == 0 ? primary : indexDefinitions[pos];
    uint32_t size = 0;
    for (size_t k = 0; k < kMaxKeyFields && d.KeyFields[k] != 0; ++k)
      size += KeyFieldBytes(fieldDefinitions, d.KeyFields[k]);
    if (!d.KeyUnique) size += kRecordNumberSuffix;
    largest = std::max(largest, size);
  }
  if (largest <= 256) return 4096;
  if (largest <= 512) return 8192;
  return 16384;
}

// ---- creation ----

void TKDBCursor::CreateTable(int32_t newLocaleID, uint16_t newUserMajorVersion,
                             uint16_t newUserMinorVersion, bool newEncrypted,
                             const std::string& newPassword, const std::string& newDescription,
                             int32_t newIndexPageSize, int32_t newBlobBlockSize,
                             int32_t newLastAutoIncID,
                             const TKDBLocaleStringList* newTextIndexStopWords,
                             const TCharSet& newTextIndexSpaceChars,
                             const TCharSet& newTextIndexIncludeChars, bool overwriteExisting,
                             TKDBFieldDefinitionList& fieldDefinitions, uint8_t numberOfIndexes,
                             TKDBIndexDefinitionSlots& indexDefinitions, bool leaveOpen) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  if (FIsOpen) CheckError(kErrTableInUse);
  if (FDatabaseManager == nullptr) CheckError(kErrFileNotFound);
  // Both sizes are rounded before they are checked, so the limits apply to the values that are
  // really stored: a BLOB block size of 60 becomes 64 and passes.
  newIndexPageSize = int32_t(RoundUpToMultiple(newIndexPageSize, 8));
  newBlobBlockSize = int32_t(RoundUpToMultiple(newBlobBlockSize, 8));
  CheckTableDefinitions(newLocaleID, newEncrypted, newPassword, newIndexPageSize, newBlobBlockSize,
                        fieldDefinitions, numberOfIndexes, indexDefinitions);
  // Comes after the definition checks, so a bad definition is reported before the table manager
  // creates anything. With overwriteExisting the question isn't asked at all.
  if (!overwriteExisting && FDatabaseManager->TableExists(FTableName, false, FTemporary))
    CheckError(kErrTableExists);

  FTableManager = FDatabaseManager->CreateTable(
      FTableName, newLocaleID, newUserMajorVersion, newUserMinorVersion, newEncrypted, newPassword,
      newDescription, newIndexPageSize, newBlobBlockSize, newLastAutoIncID, fieldDefinitions,
      numberOfIndexes, indexDefinitions, FTemporary, leaveOpen, FResultSet);
  // From here the cursor holds the new table; a failure closes it and the
  // files stay.
  OpenCursor(true);
  try {
    TKDBLocaleStringList stopWords(newLocaleID);
    TCharSet spaceChars, includeChars;
    // The defaults are fetched first and each of the three parameters is then replaced on its own,
    // so a caller may give just one of them.
    TKDBEngineHooks::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
    // A null pointer keeps the default stop words, whereas an empty list clears them and leaves
    // the table with none.
    if (newTextIndexStopWords != nullptr) {
      stopWords.Clear();
      for (size_t i = 0; i < newTextIndexStopWords->Count(); ++i)
        stopWords.Add(newTextIndexStopWords->Strings(i));
    }
    // An empty set means "not given" and keeps the default, so a caller can't ask for an empty set
    // this way.
    if (newTextIndexSpaceChars.any()) spaceChars = newTextIndexSpaceChars;
    if (newTextIndexIncludeChars.any()) includeChars = newTextIndexIncludeChars;
    SetTextIndexParams(&stopWords, spaceChars, includeChars);
    // Closing writes the full-text parameters into the index file.
    if (!leaveOpen) CloseCursor();
  } catch (...) {
    // An error while closing is swallowed so that the caller receives the one that made the
    // creation fail.
    try {
      CloseCursor();
    } catch (...) {
    }
    throw;
  }
}

// ---- emptying ----

void TKDBCursor::EmptyTable() {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  if (!FIsOpen || FTableManager == nullptr) CheckError(kErrNeedExclusive);
  // The full-text parameters live in index pages that emptying drops.
  GetTextIndexParams();
  // The full-text parameters read just above now live only in the cursor. The dirty mark set next
  // gets them written to the index again.
  FTableManager->EmptyTable();
  FTextParamsDirty = true;
  // The cursor's stamps, ranges and filters still describe the old contents, so they are brought
  // up to date before the cursor is placed at the start of the empty table.
  SynchLastUpdateStamps();
  RefreshRangeAndFilters();
  SetToBegin();
}

void TKDBCursor::EmptyIndex() {
  if (FTableManager == nullptr) CheckError(kErrNeedExclusive);
  FTableManager->EmptyIndex();
  // The position refers to keys that no longer exist.
  ClearPosition();
}

// ---- deletion and renaming ----

void TKDBCursor::GetDataHeader(TKDBDataHeader& header, std::string& password) {
  // Cleared first, so an empty password on return means the table isn't encrypted or no password
  // was found for it. An open cursor takes the header from its data file and never asks the user;
  // a closed one reads and checks the file itself and may ask.
  password.clear();
  TKDBSessionManager* session = FDatabaseManager ? &FDatabaseManager->SessionManager() : nullptr;
  auto findPassword = [&](const TKDBDigest& digest) -> TKDBPassword* {
    if (session == nullptr) return nullptr;
    // The session looks passwords up by the raw 16 bytes of the digest, not by the digest
    // structure in the header.
    uint8_t stored[16];
    DigestToBytes(digest, stored);
    return session->FindPasswordByDigest(stored);
  };
  if (FIsOpen && FDataFile != nullptr) {
    FDataFile->GetHeader(header);
    if (header.Encrypted)
      if (TKDBPassword* p = findPassword(header.Digest)) password = p->Password();
    return;
  }
  if (FDatabaseManager == nullptr) CheckError(kErrFileNotFound);
  const auto& em = FDatabaseManager->EngineManager();
  // Zeroed because a small older table may fill only part of the buffer; the rest then has a known
  // value.
  uint8_t bytes[kDataHeaderSize] = {};
  {
    // The file has a scope of its own, so it is closed before the loop below may ask the user for
    // a password.
    TKDBEngineFile file(FDatabaseManager->EngineManager().FileRegistry());
    file.SetFileName(FDatabaseManager->Directory() + FTableName + em.DataExtension);
    file.SetInMemory(FDatabaseManager->InMemory());
    // Opened shared, since reading the header doesn't call for sole use of the table.
    file.SetExclusive(false);
    file.SetReadOnly(false);
    file.OpenFile();
    // A file too short for a header is no table. The older header is
    // shorter, and a small older table may be shorter than today's header.
    const int64_t size = file.GetSize();
    // Two minimum sizes apply: the shorter older one before the version is known, and today's full
    // header size once the version byte shows the current layout.
    if (size < kOlderDataHeaderSize) CheckError(kErrInvalidTableFile);
    file.ReadAt(0, bytes, int(std::min<int64_t>(size, kDataHeaderSize)));
    file.CloseFile();
    // The version byte is read straight from the buffer because it decides which layout to decode.
    // The older branch returns with this engine's signature in the header and with an empty
    // password, without reaching the checks further down.
    if (bytes[8] < kDataVersion) {
      // An encrypted older table keeps its password scrambled in a way this
      // engine cannot undo: it cannot be checked, so nothing is reported.
      if (DecodeOlderDataHeader(bytes, header)) CheckError(kErrTableVersion);
      header.FileSignature = em.SignatureDigest();
      return;
    }
    if (size < kDataHeaderSize) CheckError(kErrInvalidTableFile);
  }
  // The version and signature are tested before encryption, so the user isn't asked for a password
  // to a file that isn't a table of this engine.
  header.Decode(bytes);
  if (!TKDBEngineManager::ValidVersion(header.VersionNum)) CheckError(kErrInvalidTableFile);
  if (!em.IsKnownSignatureDigest(header.FileSignature)) CheckError(kErrInvalidTableFile);
  if (!header.Encrypted) return;
  // After each answer the session's passwords are searched again, so a wrong one simply leads to
  // another question. The loop ends with a match, or with an error when AskForPassword returns
  // false or there is no session.
  for (;;) {
    if (TKDBPassword* p = findPassword(header.Digest)) {
      password = p->Password();
      return;
    }
    if (session == nullptr || !session->AskForPassword()) CheckError(kErrPasswordRequired);
  }
}

void TKDBCursor::DeleteTable() {
  CheckTransaction();
  CheckNotOpen();
  if (FDatabaseManager == nullptr) CheckError(kErrFileNotFound);
  TKDBDataHeader header;
  std::string password;
  // The header and password aren't used afterwards. The call acts as a gate: it raises for an
  // invalid table file or a missing password, before any file is removed.
  GetDataHeader(header, password);
  FDatabaseManager->DeleteTable(FTableName);
}

void TKDBCursor::RenameTable(const std::string& newTableName) {
  CheckTransaction();
  CheckNotOpen();
  if (FDatabaseManager == nullptr) CheckError(kErrFileNotFound);
  // The new name comes from outside like any table name: the same rules
  // keep it a bare name inside the database folder (a folder in it is
  // dropped; 11013 for "." or "..").
  TKDBCursor target(*FDatabaseManager);
  // Setting the name on a second cursor applies the usual name rules without disturbing this
  // cursor's own table name, which is still needed as the source.
  target.SetTableName(newTableName);
  const std::string newName = target.TableName();
  if (newName.empty()) RaiseTableError(kErrAccessDenied, newTableName);
  TKDBDataHeader header;
  std::string password;
  // As in DeleteTable, this is called for its checks, which must pass before any file moves. The
  // test that follows lets a table take its own name in other letter case, such as "orders" to
  // "ORDERS".
  GetDataHeader(header, password);
  // A rename onto another table would replace its files.
  if (!SameName(newName, FTableName) && FDatabaseManager->TableExists(newName, false, false))
    RaiseEngineError(kErrTableExists,
                     {.DatabaseName = ProperDatabaseName(), .TableName = newName});
  MoveTableFiles(*FDatabaseManager, newName, false, true);
}

void TKDBCursor::MoveTableFiles(TKDBDatabaseManager& target, const std::string& newTableName,
                                bool backupExtensions, bool withBackups) {
  TKDBFileRegistry& registry = FDatabaseManager->EngineManager().FileRegistry();
  const bool fromMemory = FDatabaseManager->InMemory();
  const bool toMemory = target.InMemory();
  const std::string base = ExtractBaseFileName(newTableName, target.EngineManager().DataExtension);
  // The source is always the table under its normal extensions; only the target side may use the
  // backup ones.
  const auto from = TableFileNames(*FDatabaseManager, FTableName, false, false);
  const auto to = TableFileNames(target, base, backupExtensions, false);
  // Noted before the move, because a table need not have all three files. Afterwards a file that
  // was never there would look just like one that had moved away.
  std::array<bool, 3> existed{};
  for (size_t i = 0; i < from.size(); ++i) existed[i] = registry.FileExists(from[i], fromMemory, false);
  try {
    FDatabaseManager->RenameTable(FTableName, &target, newTableName, backupExtensions, withBackups);
  } catch (...) {
    // Put back what moved before the failure, so the table stays whole
    // under its old name.
    for (size_t i = 0; i < from.size(); ++i) {
      // Suppose the data file moved and the index file failed: the data file is gone from its old
      // name and is put back, while the index file is still there and is skipped, so it is not
      // overwritten by whatever lies at the target.
      if (!existed[i] || registry.FileExists(from[i], fromMemory, false)) continue;
      if (!registry.FileExists(to[i], toMemory, false)) continue;
      // A rename works within one kind of storage only, so a file is put back this way when both
      // databases are on disk or both in memory.
      if (fromMemory == toMemory) {
        registry.RenameFile(to[i], toMemory, from[i]);
      }
    }
    throw;
  }
}

// ---- file moves of table maintenance ----

void TKDBCursor::InternalBackupTable() { MoveTableFiles(*FDatabaseManager, FTableName, true); }

// The table that moves is this cursor's own; the parameters name where it goes. It arrives under
// the normal extensions, not the backup ones.
void TKDBCursor::InternalRestoreTable(TKDBDatabaseManager& actualDatabaseManager,
                                      const std::string& actualTableName) {
  MoveTableFiles(actualDatabaseManager, actualTableName, false);
}

// The index copy is the table manager's: every cursor of the table shares it.
void TKDBCursor::InternalBackupIndex(TKDBDatabaseManager& tempDatabaseManager) {
  if (FTableManager == nullptr) CheckError(kErrFileNotFound);
  FTableManager->InternalBackupIndex(tempDatabaseManager);
}

void TKDBCursor::InternalRestoreIndex(TKDBDatabaseManager& tempDatabaseManager, bool removeOnly,
                                      bool removeBackup) {
  if (FTableManager == nullptr) CheckError(kErrFileNotFound);
  FTableManager->InternalRestoreIndex(tempDatabaseManager, removeOnly, removeBackup);
}

// Undoes a failed index pass with the copy that InternalBackupIndex made, so that copy must exist
// before the pass starts.
void TKDBCursor::UndoIndexPass(TKDBDatabaseManager& tempDatabaseManager) {
  if (FTableManager == nullptr) CheckError(kErrFileNotFound);
  // If the table manager can return to its last full flush, the index is already right and the
  // copy is only removed. Otherwise the copy is put back, and buffers are freed because they may
  // still hold pages of the replaced index.
  if (FTableManager->RevertToLastFullFlush()) {
    InternalRestoreIndex(tempDatabaseManager, true, true);
  } else {
    InternalRestoreIndex(tempDatabaseManager, false, true);
    FreeBuffers(false, true, true);
  }
  // Needed on both paths, since the index has changed under the cursor either way.
  SynchLastUpdateStamps();
}

// ---- field mapping of result cursors ----

void TKDBCursor::PlaceComputedFields() {
  // Computed values follow the stored record; placing again starts over.
  if (FTableManager != nullptr) FRecordSize = uint16_t(FTableManager->RecordSize());
  // Recomputed from scratch, so a mapping without computed fields turns the flag off again.
  FHasExpressionFields = false;
  // Positions count from 1; slot 0 of the array stays empty.
  for (size_t p = 1; p < FFieldDefinitions.size(); ++p) {
    TKDBFieldDefinition* d = FFieldDefinitions[p].get();
    if (d == nullptr || !d->ExpressionField) continue;
    // With a stored record of 40 bytes, computed fields of 4 and 8 data bytes get offsets 40 and
    // 45, and the record size grows to 54.
    d->Offset = FRecordSize;
    FRecordSize = uint16_t(FRecordSize + d->DataSize + 1);
    FHasExpressionFields = true;
  }
  // The cursor's record buffers must hold the computed values too.
  for (TKDBRecord* r : {FCurrentRecord.get(), FLastRecord.get(), FScratchRecord.get(),
                        FHashRecord.get()})
    if (r != nullptr && r->Size() < FRecordSize) r->SetSize(FRecordSize);
}

void TKDBCursor::SetFieldMapping(TKDBFieldDefinitionList& newFieldDefinitions) {
  // Runs before the old definitions are freed, so a list that is refused leaves the current
  // mapping in place. Offsets aren't assigned, because mapped fields keep pointing into the stored
  // record, and computed fields are allowed.
  CheckFieldDefinitions(newFieldDefinitions, false, true);
  FreeFieldDefinitions();
  FFieldCount = uint16_t(newFieldDefinitions.size());
  // One slot more than there are fields, so that position p is found at index p.
  FFieldDefinitions.resize(size_t(FFieldCount) + 1);
  for (size_t i = 0; i < newFieldDefinitions.size(); ++i)
    FFieldDefinitions[i + 1] = std::make_unique<TKDBFieldDefinition>(newFieldDefinitions[i]);
  PlaceComputedFields();
}

void TKDBCursor::SetDefaultFieldMapping() {
  // Computed fields get their place first; the loop below then only fills in where each field
  // comes from and leaves offsets alone.
  PlaceComputedFields();
  const std::string directory =
      FDatabaseManager != nullptr ? FDatabaseManager->Directory().substr(0, kMaxOriginLength)
                                  : std::string();
  for (size_t p = 1; p < FFieldDefinitions.size(); ++p) {
    TKDBFieldDefinition* d = FFieldDefinitions[p].get();
    if (d == nullptr) continue;
    // In the default mapping every field is its own origin: the cursor's table, the same field
    // number and the database's directory.
    d->FieldOrigin = (FTableName + "." + d->FieldName).substr(0, kMaxOriginLength);
    d->OriginFieldNum = d->FieldNum;
    d->FieldDatabaseOrigin = directory;
  }
}

}  // namespace kdb
