// Field-definition look-ups and updates of the cursor, the table facts that
// issue or report identifiers, the events of maintenance, the callback
// filters' handler and the check of a record's full-text entries.

#include <string>
#include <vector>

#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_sql_services.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/lib/kdb_strings.h"
#include "engine/storage/kdb_data_file.h"

namespace kdb {

namespace {

[[noreturn]] void NoSuchField(const std::string& tableName, const std::string& field) {
  TKDBErrorContext context;
  context.TableName = tableName;
  context.FieldName = field;
  RaiseEngineError(kErrInvalidField, context);
}

}  // namespace

// ---- field definitions: the cursor's own list ----

const TKDBFieldDefinition* TKDBCursor::GetFieldDefinitionByNumber(uint16_t fieldNum) const {
  for (const auto& f : FFieldDefinitions)
    if (f && f->FieldNum == fieldNum) return f.get();
  NoSuchField(ProperTableName(), std::to_string(fieldNum));
}

const TKDBFieldDefinition* TKDBCursor::GetFieldDefinitionByPos(int fieldIndex) const {
  if (const TKDBFieldDefinition* field = FieldDefinition(fieldIndex)) return field;
  NoSuchField(ProperTableName(), std::to_string(fieldIndex));
}

void TKDBCursor::UpdateFieldDefinitionByPos(int fieldIndex, const TKDBFieldDefinition& buffer) {
  if (fieldIndex < 1 || size_t(fieldIndex) >= FFieldDefinitions.size() ||
      !FFieldDefinitions[size_t(fieldIndex)])
    NoSuchField(ProperTableName(), std::to_string(fieldIndex));
  *FFieldDefinitions[size_t(fieldIndex)] = buffer;
}

// ---- field definitions: the table's ----

const TKDBFieldDefinition* TKDBCursor::GetPhysicalFieldDefinitionByNumber(uint16_t fieldNum) const {
  RequireDataFile();
  if (const TKDBFieldDefinition* field = FDataFile->GetFieldDefinitionByNumber(fieldNum)) return field;
  NoSuchField(ProperTableName(), std::to_string(fieldNum));
}

const TKDBFieldDefinition* TKDBCursor::GetPhysicalFieldDefinitionByPos(int fieldIndex) const {
  RequireDataFile();
  if (const TKDBFieldDefinition* field = FDataFile->GetFieldDefinitionByPos(fieldIndex)) return field;
  NoSuchField(ProperTableName(), std::to_string(fieldIndex));
}

const TKDBFieldDefinition* TKDBCursor::GetPhysicalFieldDefinitionByName(
    const std::string& nameOfField) const {
  RequireDataFile();
  if (const TKDBFieldDefinition* field = FDataFile->GetFieldDefinitionByName(nameOfField)) return field;
  NoSuchField(ProperTableName(), nameOfField);
}

const TKDBFieldDefinition* TKDBCursor::GetPhysicalFieldDefinitionForFieldName(
    const std::string& nameOfField) const {
  const TKDBFieldDefinition* field = GetFieldDefinitionByName(nameOfField);
  if (field->OriginFieldNum == 0) return nullptr;
  RequireDataFile();
  return FDataFile->GetFieldDefinitionByNumber(field->OriginFieldNum);
}

uint16_t TKDBCursor::GetPhysicalFieldNumber(const std::string& nameOfField) const {
  RequireDataFile();
  if (const uint16_t number = FDataFile->GetFieldNumber(nameOfField)) return number;
  NoSuchField(ProperTableName(), nameOfField);
}

void TKDBCursor::UpdatePhysicalFieldDefinitionByPos(int fieldIndex, const TKDBFieldDefinition& buffer) {
  RequireDataFile();
  if (fieldIndex < 1 || fieldIndex > FDataFile->FieldCount())
    NoSuchField(ProperTableName(), std::to_string(fieldIndex));
  FDataFile->UpdateFieldDefinitionByPos(fieldIndex, buffer);
}

// ---- table facts ----

int32_t TKDBCursor::LocaleID() const {
  // Open (or over a bare index file): the locale taken at open.
  if (FIsOpen || FDatabaseManager == nullptr) return FLocaleID;
  TKDBDataHeader h;
  return ClosedHeader(h) ? h.LocaleID : 0;
}

std::string TKDBCursor::VersionNum() const {
  if (FDataFile != nullptr) return TKDBEngineManager::VersionToStr(uint8_t(FDataFile->VersionNum()));
  TKDBDataHeader h;
  return !FIsOpen && ClosedHeader(h) ? TKDBEngineManager::VersionToStr(h.VersionNum) : std::string();
}

int32_t TKDBCursor::PhysicalBlocksUsed() const {
  return FTableManager != nullptr && FTableManager->HasBlobFields()
             ? FTableManager->PhysicalBlocksUsed()
             : 0;
}

// Identifiers are issued only by an open table: a closed cursor answers 0,
// which no record or BLOB ever carries.
int32_t TKDBCursor::LastRecordID() const {
  return FDataFile != nullptr ? FDataFile->GetLastRecordID() : 0;
}

int32_t TKDBCursor::NextRecordID() {
  return FDataFile != nullptr ? FDataFile->GetNextRecordID() : 0;
}

int32_t TKDBCursor::LastBlobSignature() const {
  return FDataFile != nullptr ? FDataFile->GetLastBlobSignature() : 0;
}

int32_t TKDBCursor::NextBlobSignature() {
  return FDataFile != nullptr ? FDataFile->GetNextBlobSignature() : 0;
}

// ---- events ----

void TKDBCursor::DoSteppedProgress(const std::string& step, int32_t percentDone) {
  if (OnSteppedProgress) OnSteppedProgress(step, percentDone);
}

void TKDBCursor::DoLog(const std::string& logMessage) {
  if (OnLog) OnLog(logMessage);
}

// ---- filters ----

void TKDBCursor::SetFilterEventHandlers(
    const std::function<bool(const uint8_t* recordBuffer)>& filterHandler) {
  // A cursor that never had a filter has none to hand the handler to.
  if (FNavFilters) FNavFilters->SetCallbackHandlers(filterHandler);
}

// ---- full text ----

bool TKDBCursor::VerifyTextIndexEntries(const uint8_t* recordBuffer) {
  RequireIndexFile();
  RequireDataFile();
  // The words (memo words included) are gathered before the full-text
  // index becomes active: reading a memo needs nothing of the index, but the
  // caller's index must come back whatever happens.
  const std::vector<TKDBKeyBuffer> keys = TextIndexKeysOf(recordBuffer);
  if (keys.empty()) return true;
  const uint8_t saved = FIndexPos;
  TKDBScopeExit back([&] { SetActiveIndex(saved == kNoIndexLoaded ? kRecordNumberOrder : saved); });
  SetActiveIndex(kTextIndexPos);
  for (const TKDBKeyBuffer& key : keys)
    if (!FindIndexKey(key.data())) return false;
  return true;
}

}  // namespace kdb
