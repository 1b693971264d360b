// Pieces that table optimisation, alteration and copy share: progress, the
// temporary database of a work table, the settings and definitions a table
// is created with again, field copies between two tables, and the swap that
// puts a finished work table in the table's place.

#include "engine/cursor/kdb_cursor_rebuild.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_swap_record.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_paths.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_file_registry.h"
#include "engine/storage/kdb_index_file.h"

namespace kdb {

// ---- progress ----

TKDBPassProgress::TKDBPassProgress(TKDBCursor& cursor, int64_t total)
    : FCursor(cursor), FTotal(total), FStep(std::max(1, cursor.GetProgressPercent())) {}

void TKDBPassProgress::Step() {
  ++FDone;
  if (FTotal <= 0) return;
  const int32_t percent = int32_t(std::min<int64_t>(FDone * 100 / FTotal, 100));
  if (percent >= FLastSent + FStep) {
    FCursor.DoProgress(percent);
    FLastSent = percent;
  }
}

void TKDBPassProgress::Finish() {
  if (FLastSent == 100) return;
  FCursor.DoProgress(100);
  FLastSent = 100;
}

// ---- the temporary database ----

TKDBTempDatabase::TKDBTempDatabase(TKDBDatabaseManager& tableDatabase)
    : FSession(tableDatabase.SessionManager()) {
  if (tableDatabase.InMemory())
    FManager = FSession.OpenDatabase("Memory", "Temp", false);
  else if (tableDatabase.EngineManager().TempTablesInDatabase)
    FManager = FSession.OpenDatabase(std::string(), tableDatabase.Directory(), false);
  else
    FManager = FSession.OpenDatabase(std::string(), FSession.PrivateDirectory(), false);
}

TKDBTempDatabase::~TKDBTempDatabase() {
  try {
    FSession.CloseDatabase(FManager);
  } catch (...) {
  }
}

// ---- settings and definitions of the open table ----

TKDBCursor::TKDBTableSettings TKDBCursor::GetTableSettings() {
  RequireDataFile();
  TKDBTableSettings s;
  s.LocaleID = LocaleID();
  s.UserMajorVersion = UserMajorVersion();
  s.UserMinorVersion = UserMinorVersion();
  s.Encrypted = Encrypted();
  s.Password = Password();
  s.Description = Description();
  s.IndexPageSize = IndexPageSize();
  s.BlobBlockSize = BlobBlockSize();
  s.LastAutoIncID = LastAutoIncID();
  s.LastRecordID = FDataFile->GetLastRecordID();
  s.StopWords = std::make_shared<TKDBLocaleStringList>(TextStopWords());
  s.SpaceChars = TextSpaceChars();
  s.IncludeChars = TextIncludeChars();
  return s;
}

void TKDBCursor::GetTableDefinitions(TKDBFieldDefinitionList& fieldDefinitions,
                                     uint8_t& numberOfIndexes,
                                     TKDBIndexDefinitionSlots& indexDefinitions) const {
  RequireIndexFile();
  fieldDefinitions.clear();
  const int count = PhysicalFieldCount();
  for (int n = 1; n <= count; ++n)
    if (const TKDBFieldDefinition* d = GetPhysicalFieldDefinition(uint16_t(n)))
      fieldDefinitions.push_back(*d);
  for (auto& d : indexDefinitions) d = TKDBIndexDefinition{};
  numberOfIndexes = uint8_t(IndexCount());
  for (int pos = 0; pos <= numberOfIndexes; ++pos)
    indexDefinitions[size_t(pos)] = FIndexFile->GetIndexDefinition(uint32_t(pos));
  indexDefinitions[kTextIndexPos] = FIndexFile->GetIndexDefinition(kTextIndexPos);
}

void TKDBCursor::SetLastIDs(int32_t lastAutoIncID, int32_t lastRecordID) {
  RequireDataFile();
  FDataFile->SetLastAutoIncID(lastAutoIncID);
  FDataFile->SetLastRecordID(lastRecordID);
}

// ---- field copies ----

void TKDBCursor::CopyFieldFrom(TKDBCursor& source, uint16_t sourceField, uint8_t* sourceRecord,
                               uint16_t field, uint8_t* record, bool sourcePhysical) {
  const TKDBFieldDefinition* from = sourcePhysical ? source.GetPhysicalFieldDefinition(sourceField)
                                                   : source.FieldDefinition(sourceField);
  const TKDBFieldDefinition* to = GetPhysicalFieldDefinition(field);
  if (from == nullptr || to == nullptr) CheckError(kErrInvalidField);
  // A field's value passes through a zeroed buffer on the stack unless it
  // is a long one: a copy a row (SELECT) costs no allocation.
  const size_t need = size_t(std::max(from->DataSize, to->DataSize)) + 8;
  uint8_t small[256];
  std::vector<uint8_t> large;
  uint8_t* value = small;
  if (need <= sizeof small) {
    std::memset(small, 0, need);
  } else {
    large.assign(need, 0);
    value = large.data();
  }
  bool blank = true;
  source.GetFieldValue(*from, sourceRecord, blank, value);
  if (blank) {
    PutFieldValue(*to, record, false, false, nullptr);
    return;
  }
  if (from->DataType != kdbBlob) {
    PutFieldValue(*to, record, false, false, value);
    return;
  }
  // A BLOB travels whole: read it out of the source, write it as a new BLOB
  // of the target record (written with the record).
  auto& sourceBlobs = source.Blobs();
  const int32_t size =
      sourceBlobs.OpenBlob(sourceField, sourceRecord, kdbBlobRead, sourcePhysical, true);
  std::vector<uint8_t> data(size_t(std::max(size, 0)));
  try {
    if (size > 0)
      sourceBlobs.GetBlob(sourceField, sourceRecord, 0, data.data(), size, sourcePhysical);
  } catch (...) {
    sourceBlobs.FreeBlob(sourceField, sourceRecord, sourcePhysical, true);
    throw;
  }
  sourceBlobs.FreeBlob(sourceField, sourceRecord, sourcePhysical, true);
  // A system open: the append that writes the record frees it.
  Blobs().OpenBlob(field, record, kdbBlobReadWrite, true, true);
  if (size > 0) Blobs().PutBlob(field, record, 0, data.data(), size, true);
}

// ---- the swap ----


void TKDBCursor::SwapInWorkTable(TKDBCursor& work, bool keepBackup) {
  if (FDatabaseManager == nullptr || work.FDatabaseManager == nullptr)
    CheckError(kErrFileNotFound);
  TKDBDatabaseManager& db = *FDatabaseManager;
  TKDBFileRegistry& registry = db.EngineManager().FileRegistry();
  const bool memory = db.InMemory();
  const auto own = TableFileNames(db, FTableName, false, false);

  // First step: the table's files leave their names. Without a backup they
  // go to a temporary name rather than away, so that they can come back if
  // the second step fails; an older backup is kept until then too.
  const std::string asideName =
      keepBackup ? FTableName
                 : ExtractBaseFileName(db.GetTempTableName(), db.EngineManager().DataExtension);
  const auto aside = TableFileNames(db, asideName, keepBackup, false);
  std::array<bool, 3> existed{};
  for (size_t i = 0; i < own.size(); ++i) existed[i] = registry.FileExists(own[i], memory, false);

  // On disk the swap is written down first, so that a process killed in
  // the middle leaves it for the next open to finish (kdb_swap_record.h).
  std::unique_ptr<TKDBSwapRecord> record;
  if (!memory && !work.FDatabaseManager->InMemory()) {
    if (keepBackup)
      for (const std::string& name : aside)
        if (registry.FileExists(name, false, false)) registry.DeleteFile(name, false);
    const auto workFiles = TableFileNames(*work.FDatabaseManager, work.FTableName, false, false);
    std::vector<TKDBSwapFile> files;
    for (size_t i = 0; i < own.size(); ++i) {
      const bool hasWork = registry.FileExists(workFiles[i], false, false);
      if (existed[i] || hasWork) files.push_back({own[i], aside[i], hasWork ? workFiles[i] : "", existed[i]});
    }
    record = std::make_unique<TKDBSwapRecord>(registry, own[0]);
    record->Write(files, keepBackup, db.SessionManager().ForceBufferFlush());
  }

  if (keepBackup)
    InternalBackupTable();
  else
    MoveTableFiles(db, asideName, false);

  // Second step: the work table takes the table's name. Should it fail, the
  // work table's files are back under its own name (the move undoes itself)
  // and the table's own files return to theirs.
  try {
    if (OnSwapWorkTable) OnSwapWorkTable(work);
    work.InternalRestoreTable(db, FTableName);
  } catch (...) {
    for (size_t i = 0; i < own.size(); ++i) {
      if (!existed[i] || registry.FileExists(own[i], memory, false)) continue;
      if (registry.FileExists(aside[i], memory, false)) registry.RenameFile(aside[i], memory, own[i]);
    }
    if (record) record->Remove();
    throw;
  }

  if (!keepBackup) {
    // The old table is no longer needed; failing to remove it loses nothing.
    for (const std::string& name : aside)
      if (registry.FileExists(name, memory, false)) registry.DeleteFile(name, memory);
  }
  if (record) record->Remove();
}

}  // namespace kdb
