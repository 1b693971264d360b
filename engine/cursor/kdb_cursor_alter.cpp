// Table alteration: a table takes new settings, fields and indexes and keeps
// its records. The cheapest way the changes allow is taken:
//
//   what changed                                   way
//   encryption, password (exact), page size,       records: every live record is
//   block size, locale, number of fields, a        rewritten into a work table in
//   field's storage or constraints, a plain        the temporary database, which
//   integer turned auto-increment                  then takes the table's place
//   number of indexes, an index's keys, the        indexes: the index file is
//   full-text stop words or character sets         rebuilt in place, its copy kept
//                                                  in the temporary database
//   anything else (names, descriptions, letter     definitions: only the stored
//   case of default and limit texts, user          definitions and the data header
//   versions, description, last auto-increment)    are rewritten
//
// Fields are matched by FieldNum: a new definition receives the values of
// the table's field with the same number; any other number starts empty.
// Afterwards the fields are numbered 1..n in their new order.
//
// Data that does not fit the new structure is reported through OnDataLost
// (cause, context, Continue, StopAsking) and dropped; Continue False stops
// the alteration and leaves the table as it was.  Without a handler nothing
// is dropped in silence: the first record or value that would be lost stops
// the alteration, and the error names it (a field the new definitions leave
// out is asked for, not lost).
//
// Choices beyond the plain rules:
//   - a value whose conversion would not fit the new field (70000 in a
//     smallint, or as text in a string of 3) is a conversion loss, never a
//     wrapped-around or cut number; a string or memo into a shorter string
//     keeps what fits, and what it leaves out is a conversion loss too;
//   - the work table is created already numbered 1..n, so that the keys of
//     its full-text index carry the final field numbers;
//   - records that break a rebuilt unique index leave the table only after
//     the whole index pass succeeded; a stopped pass, or one that fails,
//     puts the index file back and has changed no record;
//   - a record append into the work table that fails for any reason other
//     than a key or validity check (the disk, a hook) ends the rebuild with
//     that error rather than leaving records out of an alteration that
//     reports success; the table stays untouched and the work table goes.

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "engine/data/kdb_database_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/lib/kdb_strings.h"
#include "engine/storage/kdb_data_convert.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_cursor_rebuild.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"
#include "engine/cursor/kdb_record_buffer.h"

namespace kdb {

namespace {

// Room for any value a conversion makes (the longest text and its zero).
constexpr size_t kValueBufferSize = 1024;
// A memo becomes at most this many characters of a string.
constexpr size_t kMemoToStringBytes = 512;


bool SameTextNoCase(const std::string& a, const std::string& b) {
  return CompareNamesNoCase(a, b) == 0;
}

size_t KeyFieldsIn(const TKDBIndexDefinition& d) {
  size_t n = 0;
  while (n < kMaxKeyFields && d.KeyFields[n] != 0) ++n;
  return n;
}

const TKDBFieldDefinition* FindByNumber(const std::vector<TKDBFieldDefinition>& fields,
                                        uint16_t fieldNum) {
  for (const auto& f : fields)
    if (f.FieldNum == fieldNum) return &f;
  return nullptr;
}

bool IsIntegral(uint8_t type) {
  return type == kdbSmallInt || type == kdbWord || type == kdbInteger || type == kdbLargeInt;
}

// Whether a value of another type (stored form in value) converts to a
// number the integer type can hold. Types that do not convert to a number
// at all are left to the conversion itself.
bool FitsIntegerType(const TKDBFieldDefinition& from, const uint8_t* value, uint8_t toType) {
  if (!IsIntegral(toType) || toType == kdbLargeInt || from.DataType == toType) return true;
  if (from.DataType != kdbString && from.DataType != kdbFloat && from.DataType != kdbBCD &&
      !IsIntegral(from.DataType))
    return true;
  std::vector<uint8_t> wide(kValueBufferSize, 0);
  std::memcpy(wide.data(), value, std::min<size_t>(from.DataSize, kValueBufferSize - 1));
  if (!ConvertDataValue(from.DataType, from.DataSize, from.DataDecimals, wide.data(), 0, 8,
                        kdbLargeInt))
    return true;  // the conversion to the new type fails by itself
  const int64_t v = GetLEInt64(wide.data());
  switch (toType) {
    case kdbSmallInt: return v >= INT16_MIN && v <= INT16_MAX;
    case kdbWord: return v >= 0 && v <= UINT16_MAX;
    case kdbInteger: return v >= INT32_MIN && v <= INT32_MAX;
    default: return true;
  }
}

// A full-text key: flag, field number, word, record ID.
TKDBKeyBuffer TextKey(uint16_t fieldNum, const std::string& word, int32_t recordID) {
  TKDBKeyBuffer key{};
  key[0] = 1;
  WordToKey(fieldNum, key.data() + 1);
  std::memcpy(key.data() + 3, word.data(), std::min<size_t>(word.size(), kFullTextWordSize - 1));
  IntegerToKey(recordID, key.data() + 64);
  return key;
}

}  // namespace

struct TKDBCursor::TAlterSettings {
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0, UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  int32_t IndexPageSize = 0, BlobBlockSize = 0;
  int32_t LastAutoIncID = 0;   // -1 resolved to the table's
  int32_t LastRecordID = 0;    // the table's
  TKDBLocaleStringList StopWords;
  TCharSet SpaceChars, IncludeChars;
  bool StopWordsChanged = false, CharSetsChanged = false;
  bool SuppressBackups = false;
};

// ---- change tests ----

bool TKDBCursor::FieldDefinitionChanged(const TKDBFieldDefinition& current,
                                        const TKDBFieldDefinition& next) {
  if (current.FieldNum != next.FieldNum || current.DataType != next.DataType ||
      current.DataSize != next.DataSize || current.DataDecimals != next.DataDecimals ||
      current.Required != next.Required || current.CharCase != next.CharCase ||
      current.Compression != next.Compression)
    return true;
  // A plain integer turned auto-increment needs its blank values numbered.
  if (current.DataType == next.DataType && next.SubType == kdbSubAutoInc &&
      current.SubType == kdbSubNone)
    return true;
  return !SameTextNoCase(current.Default, next.Default) ||
         !SameTextNoCase(current.Minimum, next.Minimum) ||
         !SameTextNoCase(current.Maximum, next.Maximum);
}

bool TKDBCursor::IndexDefinitionChanged(const TKDBIndexDefinition& current,
                                        const TKDBIndexDefinition& next,
                                        const TKDBFieldDefinitionList& newFieldDefinitions) const {
  if (current.KeySize != next.KeySize || current.KeyFieldCount != next.KeyFieldCount ||
      current.KeyCaseInsensitive != next.KeyCaseInsensitive ||
      current.KeyUnique != next.KeyUnique ||
      current.KeyCompressionType != next.KeyCompressionType ||
      current.NoKeyStatistics != next.NoKeyStatistics)
    return true;
  for (size_t i = 0; i < kMaxKeyFields && next.KeyFields[i] != 0; ++i) {
    const uint16_t num = next.KeyFields[i];
    const TKDBFieldDefinition* nextField = nullptr;
    if (!IsPseudoField(num)) {
      nextField = FindByNumber(newFieldDefinitions, num);
      if (nextField == nullptr)
        RaiseEngineError(kErrInvalidField, {.DatabaseName = ProperDatabaseName(),
                                            .TableName = ProperTableName(),
                                            .FieldName = std::to_string(num)});
    }
    if (num != current.KeyFields[i] ||
        next.KeyDescendingFields[i] != current.KeyDescendingFields[i])
      return true;
    if (nextField != nullptr) {
      const TKDBFieldDefinition* field = FieldDefinition(current.KeyFields[i]);
      if (field == nullptr || FieldDefinitionChanged(*field, *nextField)) return true;
    }
  }
  return false;
}

// ---- renumbering ----

void TKDBCursor::MapIndexKeyFields(TKDBIndexDefinition& definition) const {
  RequireDataFile();
  for (size_t i = 0; i < kMaxKeyFields && definition.KeyFields[i] != 0; ++i)
    for (int pos = 1; pos <= FDataFile->FieldCount(); ++pos)
      if (FDataFile->GetFieldDefinitionByPos(pos)->FieldNum == definition.KeyFields[i]) {
        definition.KeyFields[i] = uint16_t(pos);
        break;
      }
}

void TKDBCursor::RenumberFields() {
  RequireDataFile();
  RequireIndexFile();
  auto remap = [&](uint32_t pos) {
    TKDBIndexDefinition d = FIndexFile->GetIndexDefinition(pos);
    MapIndexKeyFields(d);
    FIndexFile->UpdateIndexDefinition(pos, d);
  };
  for (uint32_t pos = 0; pos <= uint32_t(IndexCount()); ++pos) remap(pos);
  remap(kTextIndexPos);
  for (int pos = 1; pos <= FDataFile->FieldCount(); ++pos) {
    TKDBFieldDefinition d = *FDataFile->GetFieldDefinitionByPos(pos);
    d.FieldNum = uint16_t(pos);
    FDataFile->UpdateFieldDefinitionByPos(pos, d);
  }
  LoadFieldDefinitions();
}

// ---- header ----

void TKDBCursor::UpdateDataHeader(int32_t newLocaleID, uint16_t newUserMajorVersion,
                                  uint16_t newUserMinorVersion, bool newEncrypted,
                                  const std::string& newPassword,
                                  const std::string& newDescription, int32_t newIndexPageSize,
                                  int32_t newBlobBlockSize, int32_t newLastAutoIncID) {
  if (FTableManager == nullptr) CheckError(kErrNeedExclusive);
  TKDBDigest digest{};
  if (newEncrypted) digest = FTableManager->GetDigestForPassword(newPassword);
  FTableManager->DataFile().UpdateHeader(newLocaleID, newUserMajorVersion, newUserMinorVersion,
                                         newEncrypted, digest, newDescription, newIndexPageSize,
                                         newBlobBlockSize, newLastAutoIncID);
}

// ---- the alteration ----

void TKDBCursor::AlterTable(int32_t newLocaleID, uint16_t newUserMajorVersion,
                            uint16_t newUserMinorVersion, bool newEncrypted,
                            const std::string& newPassword, const std::string& newDescription,
                            int32_t newIndexPageSize, int32_t newBlobBlockSize,
                            int32_t newLastAutoIncID,
                            const TKDBLocaleStringList* newTextIndexStopWords,
                            const TCharSet& newTextIndexSpaceChars,
                            const TCharSet& newTextIndexIncludeChars, bool suppressBackups, bool,
                            bool, TKDBFieldDefinitionList& fieldDefinitions,
                            uint8_t numberOfIndexes, TKDBIndexDefinitionSlots& indexDefinitions) try {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  if (FDatabaseManager == nullptr) CheckError(kErrFileNotFound);
  newIndexPageSize = int32_t(RoundUpToMultiple(newIndexPageSize, 8));
  newBlobBlockSize = int32_t(RoundUpToMultiple(newBlobBlockSize, 8));
  CheckTableDefinitions(newLocaleID, newEncrypted, newPassword, newIndexPageSize, newBlobBlockSize,
                        fieldDefinitions, numberOfIndexes, indexDefinitions);
  FAlterRefused = false;
  // A loss that stopped the alteration (no handler to ask) is its error.
  const auto raiseRefused = [this] {
    if (!FAlterRefused) return;
    FAlterRefused = false;
    RaiseEngineError(FAlterLoss.Code,
                     {.DatabaseName = ProperDatabaseName(), .TableName = ProperTableName(),
                      .FieldName = FAlterLoss.Field, .IndexName = FAlterLoss.Index,
                      .RecordNumber = FAlterLoss.Record,
                      .Advice = (FAlterLoss.Value.empty() ? std::string("the record")
                                                          : "the value " + FAlterLoss.Value) +
                                " would be lost by the change; the table is left as it was"});
  };

  OpenCursor();
  TKDBScopeExit close([&] {
    if (FIsOpen) CloseCursor();
  });
  SetIndexPos(kRecordNumberOrder);
  TKDBTempDatabase temp(*FDatabaseManager);

  const TKDBTableSettings current = GetTableSettings();
  TAlterSettings s;
  s.LocaleID = newLocaleID;
  s.UserMajorVersion = newUserMajorVersion;
  s.UserMinorVersion = newUserMinorVersion;
  s.Encrypted = newEncrypted;
  s.Password = newPassword;
  s.Description = newDescription;
  s.IndexPageSize = newIndexPageSize;
  s.BlobBlockSize = newBlobBlockSize;
  s.LastAutoIncID = newLastAutoIncID == -1 ? current.LastAutoIncID : newLastAutoIncID;
  s.LastRecordID = current.LastRecordID;
  s.SuppressBackups = suppressBackups;
  s.StopWords.SetLocaleID(newLocaleID);
  const TKDBLocaleStringList* stops =
      newTextIndexStopWords != nullptr ? newTextIndexStopWords : current.StopWords.get();
  if (stops != nullptr)
    for (size_t i = 0; i < stops->Count(); ++i) s.StopWords.Add(stops->Strings(i));
  s.SpaceChars = newTextIndexSpaceChars.any() ? newTextIndexSpaceChars : current.SpaceChars;
  s.IncludeChars = newTextIndexIncludeChars.any() ? newTextIndexIncludeChars : current.IncludeChars;
  const TKDBLocaleStringList noWords(newLocaleID);
  s.StopWordsChanged = !LocaleStringListsEqual(
      newLocaleID, s.StopWords, current.StopWords ? *current.StopWords : noWords);
  s.CharSetsChanged = s.SpaceChars != current.SpaceChars || s.IncludeChars != current.IncludeChars;

  bool rebuild = newEncrypted != Encrypted() || newPassword != Password() ||
                 newIndexPageSize != IndexPageSize() || newBlobBlockSize != BlobBlockSize() ||
                 newLocaleID != LocaleID() ||
                 fieldDefinitions.size() != size_t(PhysicalFieldCount());
  for (size_t i = 0; !rebuild && i < fieldDefinitions.size(); ++i)
    rebuild = FieldDefinitionChanged(*FDataFile->GetFieldDefinitionByPos(int(i) + 1),
                                     fieldDefinitions[i]);
  if (rebuild) {
    AlterRecords(s, temp.Manager(), fieldDefinitions, numberOfIndexes, indexDefinitions);
    if (FIsOpen) CloseCursor();
    raiseRefused();
    return;
  }
  bool indexWork = numberOfIndexes != IndexCount() || s.StopWordsChanged || s.CharSetsChanged;
  for (int pos = 0; !indexWork && pos <= IndexCount(); ++pos)
    indexWork = IndexDefinitionChanged(FIndexFile->GetIndexDefinition(uint32_t(pos)),
                                       indexDefinitions[size_t(pos)], fieldDefinitions);
  if (!indexWork)
    indexWork = IndexDefinitionChanged(FIndexFile->GetIndexDefinition(kTextIndexPos),
                                       indexDefinitions[kTextIndexPos], fieldDefinitions);
  if (indexWork) {
    AlterIndexes(s, temp.Manager(), fieldDefinitions, numberOfIndexes, indexDefinitions);
    if (FIsOpen) CloseCursor();
    raiseRefused();
    return;
  }
  AlterDefinitionsOnly(s, fieldDefinitions, numberOfIndexes, indexDefinitions);
} catch (const EKDBEngineError& e) {
  RaiseNamingTable(e, ProperTableName(), ProperDatabaseName());
}

void TKDBCursor::AlterDataLost(uint8_t cause, const std::string& contextInfo, const TAlterLoss& loss,
                               bool& cont, bool& stopAsking) {
  if (OnDataLost) {
    if (!stopAsking) DoDataLost(cause, contextInfo, cont, stopAsking);
    return;
  }
  if (cause == dlFieldDeletion) return;
  FAlterLoss = loss;
  FAlterRefused = true;
  cont = false;
}

// ---- definitions only ----

void TKDBCursor::AlterDefinitionsOnly(const TAlterSettings& s,
                                      TKDBFieldDefinitionList& fieldDefinitions,
                                      uint8_t numberOfIndexes,
                                      TKDBIndexDefinitionSlots& indexDefinitions) {
  for (size_t i = 0; i < fieldDefinitions.size(); ++i)
    FDataFile->UpdateFieldDefinitionByPos(int(i) + 1, fieldDefinitions[i]);
  for (uint32_t pos = 0; pos <= numberOfIndexes; ++pos)
    FIndexFile->UpdateIndexDefinition(pos, indexDefinitions[pos]);
  UpdateDataHeader(s.LocaleID, s.UserMajorVersion, s.UserMinorVersion, s.Encrypted, s.Password,
                   s.Description, s.IndexPageSize, s.BlobBlockSize, s.LastAutoIncID);
  FlushBuffers(true, false, true, true, false);
}

// ---- index work ----

void TKDBCursor::EmptyIndexTree(uint8_t indexPos) {
  SetActiveIndex(indexPos);
  if (const int32_t root = GetRootPageNumber(); root > 0) FreeIndexPages(root);
  SetRootPageNumber(0);
}

std::vector<TKDBKeyBuffer> TKDBCursor::TextIndexKeysOf(const uint8_t* record) {
  std::vector<TKDBKeyBuffer> keys;
  const TKDBIndexDefinition& text = FIndexFile->GetIndexDefinition(kTextIndexPos);
  const int32_t recordID = GetRecordID(record);
  for (size_t i = 0; i < KeyFieldsIn(text); ++i) {
    const TKDBFieldDefinition* field = FDataFile->GetFieldDefinitionByNumber(text.KeyFields[i]);
    if (field == nullptr || record[field->Offset] == 0) continue;
    std::set<std::string> words;
    if (field->DataType == kdbString) {
      words = TextIndexWords(*field, record);
    } else if (field->DataType == kdbBlob && field->SubType == kdbSubMemo) {
      std::vector<uint8_t> copy(record, record + FRecordSize);
      auto& blobs = Blobs();
      const int32_t size = blobs.OpenBlob(field->FieldNum, copy.data(), kdbBlobRead, true, true);
      std::vector<char> value(size_t(std::max(size, 0)));
      try {
        if (size > 0)
          blobs.GetBlob(field->FieldNum, copy.data(), 0, reinterpret_cast<uint8_t*>(value.data()),
                        size, true);
      } catch (...) {
        blobs.FreeBlob(field->FieldNum, copy.data(), true, true);
        throw;
      }
      blobs.FreeBlob(field->FieldNum, copy.data(), true, true);
      // An empty memo (a chain of total length 0) has no words and no bytes
      // to measure.
      if (!value.empty())
        words = TextWordsOf(*field, value.data(), strnlen(value.data(), value.size()));
    }
    for (const auto& w : words) keys.push_back(TextKey(field->FieldNum, w, recordID));
  }
  return keys;
}

void TKDBCursor::RemoveViolatingRecord(int32_t recordNumber) {
  std::vector<uint8_t> record(FRecordSize);
  if (!ReadRecord(recordNumber, false, false, record.data()))
    RaiseTableError(kErrRecordsCorrupt, ProperTableName());
  // Memo words are read before the record's BLOBs go.
  const std::vector<TKDBKeyBuffer> textKeys = TextIndexKeysOf(record.data());
  const uint8_t saved = FIndexPos;
  TKDBScopeExit back([&] { SetActiveIndex(saved == kNoIndexLoaded ? kRecordNumberOrder : saved); });
  TKDBKeyBuffer key{};
  for (int pos = 0; pos <= IndexCount(); ++pos) {
    SetActiveIndex(uint8_t(pos));
    key.fill(0);
    kdb::GetKeyValues(FKeyLayout, record.data(), key.data());
    // A unique key may stand for another record (the one this record
    // collided with); only this record's own key goes.
    const bool own = FKeyLayout.KeyUnique
                         ? FindExactKey(key.data()) && CurrentSlotRecordNumber() == recordNumber
                         : FindIndexKey(key.data());
    if (own) DeleteIndexKey(key.data());
  }
  if (!textKeys.empty()) {
    SetActiveIndex(kTextIndexPos);
    for (const auto& k : textKeys)
      if (FindIndexKey(k.data())) DeleteIndexKey(k.data());
  }
  TKDBRecord* slot = nullptr;
  if (!GetRecord(recordNumber, false, false, slot) && !GetRecord(recordNumber, false, false, slot))
    RaiseTableError(kErrRecordsCorrupt, ProperTableName());
  try {
    FDataFile->DecRecordCount();
    if (BlobFieldCount() > 0) {
      auto& blobs = Blobs();
      blobs.DeleteAllBlobs(slot->Buffer());
      blobs.UpdateBlobSignatures(slot->Buffer(), true);
      blobs.WriteBlobBuffers();
      blobs.UpdateBlobBlocks(slot->Buffer(), false, true);
      blobs.FreeAllBlobs(false);
    }
    AddFreeRecord(slot);
  } catch (...) {
    PutRecord(slot);
    throw;
  }
  PutRecord(slot);
}

bool TKDBCursor::AlterIndexes(const TAlterSettings& s, TKDBDatabaseManager& tempDatabase,
                              TKDBFieldDefinitionList& fieldDefinitions, uint8_t numberOfIndexes,
                              TKDBIndexDefinitionSlots& indexDefinitions) {
  InternalBackupIndex(tempDatabase);
  auto putBack = [&] {
    UndoIndexPass(tempDatabase);
    // Unwritten full-text parameters belong to the pass that is undone.
    FTextParamsDirty = false;
    FTextParamsRead = false;
  };
  bool stopped = false;
  std::vector<int32_t> violators;
  TKDBPassProgress progress(*this, PhysicalRecordsUsed());
  try {
    std::array<bool, kIndexDefinitionCount> marked{};
    const int before = IndexCount();
    if (numberOfIndexes < before) {
      for (int pos = before; pos > numberOfIndexes; --pos) DeleteIndexByPos(uint8_t(pos), false, true);
    } else {
      for (int pos = numberOfIndexes; pos > before; --pos) {
        FIndexFile->SetIndexDefinition(uint32_t(pos), indexDefinitions[size_t(pos)]);
        marked[size_t(pos)] = true;
      }
    }
    for (int pos = 0; pos <= std::min<int>(IndexCount(), numberOfIndexes); ++pos) {
      if (!IndexDefinitionChanged(FIndexFile->GetIndexDefinition(uint32_t(pos)),
                                  indexDefinitions[size_t(pos)], fieldDefinitions))
        continue;
      marked[size_t(pos)] = true;
      EmptyIndexTree(uint8_t(pos));
      FIndexFile->SetIndexDefinition(uint32_t(pos), indexDefinitions[size_t(pos)]);
    }
    const bool textChanged =
        s.StopWordsChanged || s.CharSetsChanged ||
        IndexDefinitionChanged(FIndexFile->GetIndexDefinition(kTextIndexPos),
                               indexDefinitions[kTextIndexPos], fieldDefinitions);
    if (textChanged) {
      marked[kTextIndexPos] = true;
      EmptyIndexTree(kTextIndexPos);
      FIndexFile->SetIndexDefinition(kTextIndexPos, indexDefinitions[kTextIndexPos]);
    }
    FIndexFile->SetIndexCount(numberOfIndexes);

    if (std::find(marked.begin(), marked.end(), true) != marked.end()) {
      if (textChanged) SetTextIndexParams(&s.StopWords, s.SpaceChars, s.IncludeChars);
      bool cont = true, stopAsking = false;
      std::vector<uint8_t> record(FRecordSize);
      TKDBKeyBuffer key{};
      const int32_t used = PhysicalRecordsUsed();
      for (int32_t n = 1; n <= used; ++n) {
        SetActiveIndex(kRecordNumberOrder);
        if (!ReadRecord(n, false, false, record.data()))
          RaiseTableError(kErrRecordsCorrupt, ProperTableName());
        if (GetRecordStatus(record.data()) == kdbRecordDeleted) {
          progress.Step();
          continue;
        }
        bool lost = false;
        try {
          for (int pos = 0; pos <= numberOfIndexes; ++pos) {
            if (!marked[size_t(pos)]) continue;
            SetActiveIndex(uint8_t(pos));
            if (!FKeyLayout.KeyUnique) continue;
            key.fill(0);
            kdb::GetKeyValues(FKeyLayout, record.data(), key.data());
            if (KeyExists(key.data())) DuplicateKeyError();
          }
          for (int pos = 0; pos <= numberOfIndexes; ++pos) {
            if (!marked[size_t(pos)]) continue;
            SetActiveIndex(uint8_t(pos));
            key.fill(0);
            kdb::GetKeyValues(FKeyLayout, record.data(), key.data());
            InsertIndexKey(key.data(), n);
          }
          if (textChanged) {
            const auto words = TextIndexKeysOf(record.data());
            SetActiveIndex(kTextIndexPos);
            for (const auto& k : words) InsertIndexKey(k.data(), n);
          }
        } catch (const EKDBEngineError& e) {
          lost = true;
          if (e.ErrorCode() == kErrKeyViolation)
            AlterDataLost(dlKeyViolation, e.ErrorIndexName(),
                          {kErrKeyViolation, {}, e.ErrorIndexName(), {}, n}, cont, stopAsking);
          else
            AlterDataLost(dlUnknown, {}, {e.ErrorCode(), {}, {}, {}, n}, cont, stopAsking);
        } catch (...) {
          lost = true;
          AlterDataLost(dlUnknown, {}, {kErrRecordsCorrupt, {}, {}, {}, n}, cont, stopAsking);
        }
        if (!cont) {
          stopped = true;
          break;
        }
        // The record leaves the table once the pass is through; whatever
        // keys it got meanwhile go with it.
        if (lost) violators.push_back(n);
        progress.Step();
      }
    }
    if (!stopped) {
      for (int32_t n : violators) RemoveViolatingRecord(n);
      // Written whole (the definitions flush everything) before the copy
      // goes: a failure up to here puts the table back.
      AlterDefinitionsOnly(s, fieldDefinitions, numberOfIndexes, indexDefinitions);
    }
  } catch (...) {
    try {
      putBack();
    } catch (...) {
    }
    throw;
  }
  if (stopped) {
    putBack();
  } else {
    InternalRestoreIndex(tempDatabase, true, s.SuppressBackups);
    FlushBuffers(true, false, true, true, BlobFieldCount() > 0);
  }
  SetActiveIndex(kRecordNumberOrder);
  progress.Finish();
  return !stopped;
}

// ---- rebuild into a work table ----

void TKDBCursor::AlterRecords(const TAlterSettings& s, TKDBDatabaseManager& tempDatabase,
                              TKDBFieldDefinitionList& fieldDefinitions, uint8_t numberOfIndexes,
                              TKDBIndexDefinitionSlots& indexDefinitions) {
  // The work table is made with its final numbering: field i is number i
  // and the key fields name positions.
  TKDBFieldDefinitionList workFields = fieldDefinitions;
  TKDBIndexDefinitionSlots workIndexes = indexDefinitions;
  auto positionOf = [&](uint16_t fieldNum) -> uint16_t {
    for (size_t i = 0; i < fieldDefinitions.size(); ++i)
      if (fieldDefinitions[i].FieldNum == fieldNum) return uint16_t(i + 1);
    return 0;
  };
  for (size_t slot = 0; slot < kIndexDefinitionCount; ++slot) {
    if (slot > numberOfIndexes && slot != kTextIndexPos) continue;
    auto& d = workIndexes[slot];
    for (size_t k = 0; k < kMaxKeyFields && d.KeyFields[k] != 0; ++k)
      if (!IsPseudoField(d.KeyFields[k]))
        if (const uint16_t p = positionOf(d.KeyFields[k]); p != 0) d.KeyFields[k] = p;
  }
  for (size_t i = 0; i < workFields.size(); ++i) workFields[i].FieldNum = uint16_t(i + 1);

  TKDBSessionManager& session = tempDatabase.SessionManager();
  bool addedPassword = false;
  TKDBScopeExit dropPassword([&] {
    if (addedPassword) session.DeletePassword(s.Password);
  });
  if (s.Encrypted && !session.CheckForPassword(s.Password)) {
    session.AddPassword(s.Password);
    addedPassword = true;
  }

  TKDBCursor work(tempDatabase);
  work.SetTableName(tempDatabase.GetTempTableName());
  work.SetErrorTableName(FTableName);
  work.SetTemporary(false);
  work.SetExclusive(true);
  work.SetAlteringStructure(true);
  bool created = false;
  // A rebuild that fails leaves no work table behind; the table itself has
  // not been touched.
  TKDBScopeExit dropWork([&] {
    if (work.IsOpen()) work.CloseCursor();
    if (created) work.DeleteTable();
  });
  work.CreateTable(s.LocaleID, s.UserMajorVersion, s.UserMinorVersion, s.Encrypted, s.Password,
                   s.Description, s.IndexPageSize, s.BlobBlockSize, s.LastAutoIncID, &s.StopWords,
                   s.SpaceChars, s.IncludeChars, true, workFields, numberOfIndexes, workIndexes,
                   true);
  created = true;
  work.SetSuppressRecordIDs(true);
  work.SetSuppressTriggers(true);
  work.SetIndexPos(kRecordNumberOrder);

  // Where each field of the table goes (0: nowhere).
  std::vector<uint16_t> target(size_t(PhysicalFieldCount()) + 1, 0);
  for (int p = 1; p <= PhysicalFieldCount(); ++p)
    target[size_t(p)] = positionOf(FDataFile->GetFieldDefinitionByPos(p)->FieldNum);

  bool cont = true, stopAsking = false;
  int32_t current = 0;  // the record being rewritten
  auto lose = [&](uint8_t cause, const std::string& context, uint16_t code = kErrMaxValue,
                  const std::string& shown = {}) {
    TAlterLoss loss{code, context, {}, shown, current};
    if (cause == dlKeyViolation) loss = {kErrKeyViolation, {}, context, {}, current};
    AlterDataLost(cause, context, loss, cont, stopAsking);
  };
  // A value as the error shows it: its text, quoted, at most 60 characters.
  auto shownValue = [&](const TKDBFieldDefinition& from, const uint8_t* data) {
    std::vector<uint8_t> text(kValueBufferSize, 0);
    std::memcpy(text.data(), data, std::min<size_t>(from.DataSize, kValueBufferSize - 1));
    if (from.DataType != kdbString &&
        !ConvertDataValue(from.DataType, from.DataSize, from.DataDecimals, text.data(), 0, 255, kdbString))
      return std::string();
    std::string v(reinterpret_cast<const char*>(text.data()), strnlen(reinterpret_cast<const char*>(text.data()), 255));
    if (v.size() > 60) v = v.substr(0, 57) + "...";
    return "'" + v + "'";
  };
  const int32_t used = PhysicalRecordsUsed();
  TKDBPassProgress progress(*this, used);
  std::vector<uint8_t> source(FRecordSize), dest(work.RecordSize());
  std::vector<uint8_t> value(kValueBufferSize);
  auto& sourceBlobs = Blobs();
  auto& workBlobs = work.Blobs();
  for (int32_t n = 1; n <= used && cont; ++n) {
    current = n;
    if (!ReadRecord(n, false, false, source.data()))
      RaiseTableError(kErrRecordsCorrupt, ProperTableName());
    if (GetRecordStatus(source.data()) == kdbRecordDeleted) {
      progress.Step();
      continue;
    }
    TKDBScopeExit closeBlobs([&] {
      sourceBlobs.FreeAllBlobs(true);
      workBlobs.FreeAllBlobs(true);
    });
    work.InitRecord(dest.data());
    for (int p = 1; p <= PhysicalFieldCount() && cont; ++p) {
      const TKDBFieldDefinition& from = *FDataFile->GetFieldDefinitionByPos(p);
      if (from.Hidden) continue;
      const uint16_t to = target[size_t(p)];
      if (to == 0) {
        lose(dlFieldDeletion, from.FieldName);
        continue;
      }
      const TKDBFieldDefinition& into = *work.GetFieldDefinition(to);
      if (source[from.Offset] == 0) {
        work.PutField(to, dest.data(), nullptr);
        continue;
      }
      const uint8_t* data = source.data() + from.Offset + 1;
      if (from.DataType == kdbBlob && into.DataType == kdbBlob) {
        work.CopyFieldFrom(*this, uint16_t(p), source.data(), to, dest.data());
      } else if (from.DataType == kdbBlob) {
        work.PutField(to, dest.data(), nullptr);
        if (from.SubType != kdbSubMemo || into.DataType != kdbString) {
          lose(dlFieldConversion, from.FieldName);
          continue;
        }
        // A memo gives a string its first characters; the string keeps what fits.
        std::fill(value.begin(), value.end(), 0);
        const int32_t size = sourceBlobs.OpenBlob(from.FieldNum, source.data(), kdbBlobRead, true, true);
        if (size > 0)
          sourceBlobs.GetBlob(from.FieldNum, source.data(), 0, value.data(),
                              int32_t(std::min<size_t>(size_t(size), kMemoToStringBytes)), true);
        sourceBlobs.FreeBlob(from.FieldNum, source.data(), true, true);
        const size_t memoLength = strnlen(reinterpret_cast<const char*>(value.data()),
                                          std::min<size_t>(size_t(std::max(size, 0)), kMemoToStringBytes));
        if (size_t(std::max(size, 0)) > kMemoToStringBytes || memoLength + 1 > size_t(into.DataSize)) {
          TKDBFieldDefinition asString = from;
          asString.DataType = kdbString;
          asString.DataSize = uint16_t(std::min<size_t>(memoLength + 1, kValueBufferSize - 1));
          // Let go, the string keeps what fits.
          lose(dlFieldConversion, from.FieldName, kErrMaxValue, shownValue(asString, value.data()));
        }
        work.PutField(to, dest.data(), value.data());
      } else if (into.DataType == kdbBlob) {
        // The value's bytes become the BLOB: a string up to its end.
        const size_t length = from.DataType == kdbString
                                  ? strnlen(reinterpret_cast<const char*>(data), from.DataSize)
                                  : size_t(from.DataSize);
        workBlobs.OpenBlob(to, dest.data(), kdbBlobReadWrite, true, false);
        workBlobs.PutBlob(to, dest.data(), 0, data, int32_t(length), true);
      } else {
        std::fill(value.begin(), value.end(), 0);
        std::memcpy(value.data(), data, std::min<size_t>(from.DataSize, value.size() - 1));
        bool fits = FitsIntegerType(from, data, into.DataType) &&
                    ConvertDataValue(from.DataType, from.DataSize, from.DataDecimals, value.data(),
                                     into.DataDecimals, into.DataSize, into.DataType);
        // A number or date written as text must fit whole; a string cut
        // to a shorter one loses what it leaves out.
        if (fits && into.DataType == kdbString && from.DataType != kdbString)
          fits = strnlen(reinterpret_cast<const char*>(value.data()), value.size()) <
                 size_t(into.DataSize);
        const bool cut = fits && into.DataType == kdbString && from.DataType == kdbString &&
                         strnlen(reinterpret_cast<const char*>(data), from.DataSize) >= size_t(into.DataSize);
        if (fits) {
          // Let go, a cut string keeps what fits.
          if (cut) lose(dlFieldConversion, from.FieldName, kErrMaxValue, shownValue(from, data));
          work.PutField(to, dest.data(), value.data());
        } else {
          work.PutField(to, dest.data(), nullptr);
          lose(dlFieldConversion, from.FieldName, kErrMaxValue, shownValue(from, data));
        }
      }
    }
    if (!cont) break;
    PutRecordID(dest.data(), GetRecordID(source.data()));
    try {
      work.AppendRecord(dest.data(), false, true, false, false, false);
    } catch (const EKDBEngineError& e) {
      // Key and validity failures are data that does not fit the new
      // structure: the record is reported and left out. Any other failure
      // (the disk, a hook) says nothing about the record, and leaving
      // records out for it would lose data while the alteration succeeds.
      workBlobs.FreeAllBlobs(true);
      switch (e.ErrorCode()) {
        case kErrKeyViolation: lose(dlKeyViolation, e.ErrorIndexName()); break;
        case kErrMinValue:
        case kErrMaxValue:
        case kErrRequiredField: lose(dlValidityCheckFail, e.ErrorFieldName(), e.ErrorCode()); break;
        default: throw;
      }
    }
    progress.Step();
  }

  if (!cont) {
    // Stopped: the work table goes, the table stays as it was.
    progress.Finish();
    return;
  }
  work.RenumberFields();
  work.SetLastIDs(std::max(work.LastAutoIncID(), s.LastAutoIncID), s.LastRecordID);
  work.CloseCursor();
  CloseCursor();
  SwapInWorkTable(work, !s.SuppressBackups && !FDatabaseManager->InMemory());
  created = false;
  progress.Finish();
}

}  // namespace kdb
