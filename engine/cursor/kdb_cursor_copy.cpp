// Optimisation (a table rewritten in the order of one index, without the
// space of its deleted records) and copy (a table's visible fields and
// records into a new table of another name or database).

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/data/kdb_database_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_paths.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_cursor_rebuild.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/cursor/kdb_record_buffer.h"

namespace kdb {

namespace {


// Creates the work or destination table with the settings of the source.
void CreateLike(TKDBCursor& target, const TKDBCursor::TKDBTableSettings& s,
                TKDBCursor::TKDBFieldDefinitionList& fields, uint8_t numberOfIndexes,
                TKDBCursor::TKDBIndexDefinitionSlots& indexes, bool leaveOpen) {
  target.CreateTable(s.LocaleID, s.UserMajorVersion, s.UserMinorVersion, s.Encrypted, s.Password,
                     s.Description, s.IndexPageSize, s.BlobBlockSize, s.LastAutoIncID,
                     s.StopWords.get(), s.SpaceChars, s.IncludeChars, true, fields,
                     numberOfIndexes, indexes, leaveOpen);
}

// A work table that did not make it: closed and its files removed, so a
// failed operation leaves nothing behind in the temporary folder.
void DropWorkTable(TKDBCursor& work, TKDBDatabaseManager& db) {
  try {
    work.CloseCursor();
  } catch (...) {
  }
  try {
    if (db.TableExists(work.TableName(), false, false)) db.DeleteTable(work.TableName());
  } catch (...) {
  }
}

// Target cursors write without record IDs of their own, triggers or an
// index to keep a position in.
void PrepareTarget(TKDBCursor& target) {
  target.SetSuppressRecordIDs(true);
  target.SetSuppressTriggers(true);
  target.SetIndexPos(kRecordNumberOrder);
}

}  // namespace

int32_t TKDBCursor::OptimizeTable(const std::string& optimizeIndexName, bool suppressBackups,
                                  bool /*sendProgress*/) try {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  OpenCursor();
  TKDBScopeExit closeTable([this] { CloseCursor(); });
  if (optimizeIndexName.empty())
    SetIndexPos(0);
  else
    SetIndexName(optimizeIndexName);

  TKDBTempDatabase temp(*FDatabaseManager);
  TKDBCursor work(temp.Manager());
  TKDBFieldDefinitionList fields;
  uint8_t numberOfIndexes = 0;
  TKDBIndexDefinitionSlots indexes{};
  GetTableDefinitions(fields, numberOfIndexes, indexes);
  const TKDBTableSettings settings = GetTableSettings();
  work.SetTableName(temp.Manager().GetTempTableName());
  work.SetErrorTableName(FTableName);
  work.SetTemporary(false);
  work.SetExclusive(true);
  CreateLike(work, settings, fields, numberOfIndexes, indexes, true);
  // Only while the table is whole under its own name: after a failed swap
  // whose undo failed too, the work table may be the newest copy there is.
  TKDBScopeExit dropWork([&] {
    if (FDatabaseManager->TableExists(FTableName, false, false))
      DropWorkTable(work, temp.Manager());
  });
  PrepareTarget(work);

  int32_t written = 0;
  TKDBPassProgress progress(*this, TotalRecordCount());
  std::vector<uint8_t> record(size_t(RecordSize()) + 8, 0);
  std::vector<uint8_t> out(size_t(work.RecordSize()) + 8, 0);
  const int fieldCount = PhysicalFieldCount();
  for (GotoFirstRecord(); !FEOF; SkipRecords(1)) {
    if (!ReadRecord(PhysicalRecordNumber(), false, false, record.data())) continue;
    work.InitRecord(out.data());
    for (int f = 1; f <= fieldCount; ++f)
      work.CopyFieldFrom(*this, uint16_t(f), record.data(), uint16_t(f), out.data());
    PutRecordID(out.data(), GetRecordID(record.data()));
    work.AppendRecord(out.data(), false, true, true, true, false);
    ++written;
    progress.Step();
  }
  work.SetLastIDs(settings.LastAutoIncID, settings.LastRecordID);
  work.CloseCursor();
  closeTable.Release();
  CloseCursor();

  SwapInWorkTable(work, !suppressBackups);
  dropWork.Release();
  progress.Finish();
  return written;
} catch (const EKDBEngineError& e) {
  RaiseNamingTable(e, ProperTableName(), ProperDatabaseName());
}

void TKDBCursor::CopyTable(const std::string& newDatabaseName, const std::string& newTableName,
                           bool copyIndexes, bool /*sendProgress*/, bool copyData) {
  CheckTransaction();
  if (!FIsOpen) CheckError(kErrFileNotFound);
  // Writers of the source wait until the copy ends; the lock goes after the
  // destination database was closed.
  ReadLockTable();
  TKDBScopeExit unlock([this] { ReadUnlockTable(); });

  std::string name = newDatabaseName;
  while (!name.empty() && name.back() == '\\') name.pop_back();
  TKDBSessionManager& session = FDatabaseManager->SessionManager();
  TKDBDatabaseManager* destination = FDatabaseManager;
  if (!name.empty()) {
    if (IsMemoryDatabaseName(name)) {
      while (!name.empty() && name.front() == '\\') name.erase(name.begin());
      // The session knows where its in-memory database lies; without that
      // the copy would land in another in-memory folder than the one the
      // session's components see.
      std::string path;
      session.DoGetPath(name, path);
      destination = session.OpenDatabase(name, path, false);
    } else {
      destination = session.OpenDatabase(std::string(), name, false);
    }
  } else {
    destination->IncUseCount();
  }
  TKDBScopeExit closeDestination([&] { session.CloseDatabase(destination); });

  // The visible fields, computed ones as stored fields; key fields follow
  // the fields to their new positions.
  TKDBFieldDefinitionList fields;
  std::vector<uint16_t> newPosition(size_t(FieldCount()) + 1, 0);
  std::vector<uint16_t> sourceOf;
  for (uint16_t p = 1; p <= FieldCount(); ++p) {
    const TKDBFieldDefinition* d = FieldDefinition(p);
    if (d == nullptr || d->Hidden) continue;
    TKDBFieldDefinition copy = *d;
    copy.ExpressionField = false;
    copy.ExpressionTokens = nullptr;
    copy.FieldNum = uint16_t(fields.size() + 1);
    fields.push_back(copy);
    newPosition[p] = copy.FieldNum;
    sourceOf.push_back(p);
  }

  TKDBIndexDefinitionSlots indexes{};
  uint8_t numberOfIndexes = 0;
  if (copyIndexes) {
    RequireIndexFile();
    int copied = 0;
    for (int pos = 0; pos <= IndexCount(); ++pos) {
      TKDBIndexDefinition d = FIndexFile->GetIndexDefinition(uint32_t(pos));
      bool usable = true;
      for (size_t k = 0; k < kMaxKeyFields && d.KeyFields[k] != 0; ++k) {
        const uint16_t f = d.KeyFields[k];
        if (f == kRecordIDFieldNum || f == kRecordHashFieldNum) continue;
        // A key over a field that does not travel (hidden, or not there)
        // cannot be built in the copy.
        if (f > FieldCount() || newPosition[f] == 0) {
          usable = false;
          break;
        }
        d.KeyFields[k] = newPosition[f];
      }
      if (!usable) continue;
      indexes[size_t(copied++)] = d;
    }
    numberOfIndexes = uint8_t(std::max(copied - 1, 0));
    indexes[kTextIndexPos] = FIndexFile->GetIndexDefinition(kTextIndexPos);
  }

  const TKDBTableSettings settings = GetTableSettings();
  TKDBCursor target(*destination);
  target.SetTableName(newTableName);
  target.SetErrorTableName(FTableName);
  target.SetExclusive(true);
  CreateLike(target, settings, fields, numberOfIndexes, indexes, copyData);
  if (!copyData) return;
  TKDBScopeExit closeTarget([&] { target.CloseCursor(); });
  PrepareTarget(target);

  TKDBPassProgress progress(*this, RecordCount());
  std::vector<uint8_t> record(size_t(RecordSize()) + 8, 0);
  std::vector<uint8_t> out(size_t(target.RecordSize()) + 8, 0);
  for (GotoFirstRecord(); !FEOF; SkipRecords(1)) {
    std::fill(record.begin(), record.end(), 0);
    if (!ReadRecord(PhysicalRecordNumber(), false, false, record.data())) continue;
    if (GetRecordStatus(record.data()) == kdbRecordDeleted) continue;
    // The copy gets checksums of its own, so a slot the read did not vouch
    // for (any status but live) must match its stored checksum here, or its
    // damage would come out of the copy looking sound.
    if (GetRecordStatus(record.data()) != kdbRecordLive && !FRepairing) {
      const TMD5Digest digest = RecordBuffers().CalcRecordHash(record.data());
      const TMD5Digest stored = GetRecordHash(record.data());
      if (digest.A != stored.A || digest.B != stored.B || digest.C != stored.C || digest.D != stored.D)
        RaiseRecordCorrupt(ProperTableName(), PhysicalRecordNumber());
    }
    if (FHasExpressionFields) RecordBuffers().CalcExpressionFields(record.data());
    target.InitRecord(out.data());
    for (size_t k = 0; k < sourceOf.size(); ++k)
      target.CopyFieldFrom(*this, sourceOf[k], record.data(), uint16_t(k + 1), out.data(), false);
    PutRecordID(out.data(), GetRecordID(record.data()));
    // The checksum is the target's own: its fields may be laid out apart
    // from the source's (a mapping, computed or hidden columns), and the
    // target's readers check each record against it.
    target.AppendRecord(out.data(), false, true, true, true, false);
    progress.Step();
  }
  progress.Finish();
  target.SetLastIDs(settings.LastAutoIncID, settings.LastRecordID);
  closeTarget.Release();
  target.CloseCursor();
}

}  // namespace kdb
