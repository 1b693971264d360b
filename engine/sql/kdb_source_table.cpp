/*
 * Opens one table of a statement on its own cursor and steps through its records, keeping the
 * current one in a single buffer. Open has to run before any reading, as it creates the cursor and
 * sizes the buffer to its record size. FirstRecord rewinds and hands over to NextRecord, which
 * ends either on a record or, past the last one, on the zeroed null row.
 */
#include "engine/sql/kdb_source_table.h"

#include "engine/cursor/kdb_record_buffer.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_data_file.h"

namespace kdb {

TKDBSourceTable::~TKDBSourceTable() {
  // The cursor was built on *FDatabaseManager, so it must be gone before that database is closed.
  // The statement's own database is left open, because FOwnsDatabase is set only where Open went
  // through the session.
  FJoinTokens.reset();
  FCursor.reset();
  if (FOwnsDatabase && FDatabaseManager) FDatabaseManager->SessionManager().CloseDatabase(FDatabaseManager);
}

void TKDBSourceTable::Open(TKDBDatabaseManager& statementDatabase, bool wantLive) {
  TKDBSessionManager& session = statementDatabase.SessionManager();
  SetTableName(FTableName, statementDatabase.Name(), statementDatabase.EngineManager().DataExtension);
  if (SameNameNoCase(FDatabaseName, statementDatabase.Name())) {
    FDatabaseManager = &statementDatabase;
  } else if (SameNameNoCase(FDatabaseName, "Memory")) {
    std::string path;
    session.DoGetPath("Memory", path);
    FDatabaseManager = session.OpenDatabase("Memory", path, statementDatabase.KeepTablesOpen());
    FOwnsDatabase = true;
  } else {
    FDatabaseManager = session.OpenDatabase(FDatabaseName, FDatabaseName, statementDatabase.KeepTablesOpen());
    FOwnsDatabase = true;
  }
  FCursor = std::make_unique<TKDBCursor>(*FDatabaseManager);
  FCursor->SetTableName(FTableName);
  FCursor->SetReadOnly(!wantLive);
  FCursor->SetExclusive(FExclusive);
  FCursor->SetSourceTable(true);
  FCursor->OpenCursor();
  FCurRecordBuffer.assign(FCursor->RecordSize(), 0);
}

uint16_t TKDBSourceTable::FindField(const std::string& fieldName) const {
  // Field numbers start at 1, which leaves 0 free to mean "not found".
  if (!FCursor) return 0;
  for (uint16_t i = 1; i <= FCursor->FieldCount(); ++i) {
    const TKDBFieldDefinition* d = FCursor->FieldDefinition(i);
    if (d && SameNameNoCase(d->FieldName, fieldName)) return i;
  }
  return 0;
}

bool TKDBSourceTable::FirstRecord() {
  FCursor->SetToBegin();
  // NextRecord only ever sets this flag, so a second pass over the table needs it cleared here.
  FEndOfTable = false;
  return NextRecord();
}

bool TKDBSourceTable::NextRecord() {
  for (;;) {
    const uint16_t rc = FCursor->GetNextRecord(FCurRecordBuffer.data());
    if (rc == kErrEOF) {
      FEndOfTable = true;
      SetNullRecord();
      return false;
    }
    FCursor->CheckError(rc);
    // Records with a non-zero status are passed over, so one call may read several records before
    // it returns.
    if (GetRecordStatus(FCurRecordBuffer.data()) != 0) continue;
    FNullRow = false;
    return true;
  }
}

void TKDBSourceTable::SetNullRecord() {
  FNullRow = true;
  std::fill(FCurRecordBuffer.begin(), FCurRecordBuffer.end(), uint8_t(0));
}

int32_t TKDBSourceTable::CurrentRecordID() const { return FNullRow ? 0 : GetRecordID(FCurRecordBuffer.data()); }

}  // namespace kdb
