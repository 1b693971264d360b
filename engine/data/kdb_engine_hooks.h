#pragma once
// Engine hooks: the storage hooks (encryption, compression, full-text words)
// plus the custom SQL functions and the announcements of record changes,
// transactions and statements. Each hook is a slot that is either empty (the
// engine does the built-in thing, or nothing) or filled (the slot decides).
// The engine manager carries one TKDBEngineHooks; the engine component fills
// the slots.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/data/kdb_custom_functions.h"
#include "engine/data/kdb_params.h"
#include "engine/lib/kdb_hooks.h"
#include "engine/lib/kdb_locale.h"

namespace kdb {

class TKDBSessionManager;
class TKDBDatabaseManager;
class TKDBCursor;

// Statement kinds as the query component shows them.
enum class TSQLStatementType : std::uint8_t {
  stUnknown = 0, stSelect = 1, stInsert = 2, stUpdate = 3, stDelete = 4, stCreateTable = 5,
  stCreateIndex = 6, stAlterTable = 7, stEmptyTable = 8, stOptimizeTable = 9, stExportTable = 10,
  stImportTable = 11, stVerifyTable = 12, stRepairTable = 13, stUpgradeTable = 14, stDropIndex = 15,
  stDropTable = 16, stRenameTable = 17, stStartTransaction = 18, stRollbackTransaction = 19,
  stCommitTransaction = 20, stBackup = 21, stRestore = 22
};
// Translates the statement handle's internal kind (1..22); anything else is stUnknown.
TSQLStatementType SQLStatementTypeFromCode(std::uint8_t code);

// Record trigger types.
inline constexpr std::uint8_t kTriggerBeforeInsert = 0;
inline constexpr std::uint8_t kTriggerAfterInsert = 1;
inline constexpr std::uint8_t kTriggerBeforeUpdate = 2;
inline constexpr std::uint8_t kTriggerAfterUpdate = 3;
inline constexpr std::uint8_t kTriggerBeforeDelete = 4;
inline constexpr std::uint8_t kTriggerAfterDelete = 5;
// Transaction trigger types.
inline constexpr std::uint8_t kTriggerStartTransaction = 0;
inline constexpr std::uint8_t kTriggerCommit = 1;
inline constexpr std::uint8_t kTriggerRollback = 2;

// The result of a custom function: no buffer means NULL.
struct TKDBFunctionResult {
  std::uint32_t Size = 0;
  std::vector<std::uint8_t> Buffer;
  bool IsNull() const { return Buffer.empty(); }
};

class TKDBEngineHooks : public TKDBStorageHooks {
 public:
  TKDBEngineHooks() = default;

  // ---- Slots ----
  std::function<void(const std::string& functionName, std::uint16_t inParamCount,
                     const TKDBParamDefinition* inParamDefinitions, const std::uint8_t* inRecordBuffer,
                     std::uint8_t resultDataType, std::uint8_t resultSubType, TKDBFunctionResult& result)>
      OnCustomFunction;
  std::function<void(std::vector<TKDBFunctionDefinition>& functionDefinitions)> OnGetCustomFunctions;
  std::function<void(std::uint8_t triggerType, TKDBSessionManager* sessionManager,
                     TKDBDatabaseManager* dataDirectory, TKDBCursor* dataCursor, std::int32_t recordNumber,
                     std::uint8_t* recordBuffer, std::uint8_t* oldRecordBuffer)>
      OnTrigger;
  TKDBErrorEvent OnError;
  std::function<void(std::uint8_t triggerType, TKDBSessionManager* sessionManager,
                     TKDBDatabaseManager* dataDirectory, const std::vector<std::string>* tables)>
      OnTransactionTrigger;
  std::function<void(TKDBSessionManager* sessionManager, TKDBDatabaseManager* dataDirectory,
                     std::uint8_t statementType, const std::string& sql, double executionTime,
                     std::int32_t rowsAffected)>
      OnSQLTrigger;
  // Marks a session manager as inside an engine callback (inside = true) or not,
  // returning the previous mark. Installed by the session layer; without it
  // the callbacks run unmarked.
  std::function<bool(TKDBSessionManager* sessionManager, bool inside)> MarkInsideEngine;

  // ---- Custom functions ----
  // Loads the definitions through OnGetCustomFunctions (engine start).
  void LoadCustomFunctions();
  void FreeCustomFunctions() { functions_.clear(); }
  std::uint16_t FunctionCount() const { return static_cast<std::uint16_t>(functions_.size()); }
  // Position from 1; nullptr for 0 or beyond the count.
  const TKDBFunctionDefinition* GetFunctionDefinitionByPos(std::size_t functionIndex) const;
  // The first definition with that name, without regard to case.
  const TKDBFunctionDefinition* GetFunctionDefinitionByName(const std::string& nameOfFunction) const;
  TKDBFunctionResult CustomFunction(const std::string& functionName, std::uint16_t inParamCount,
                                    const TKDBParamDefinition* inParamDefinitions,
                                    const std::uint8_t* inRecordBuffer, std::uint8_t resultDataType,
                                    std::uint8_t resultSubType) const;

  // ---- Triggers and the error event: nothing without a slot ----
  void Trigger(std::uint8_t triggerType, TKDBSessionManager* sessionManager, TKDBDatabaseManager* databaseManager,
               TKDBCursor* cursor, std::int32_t recordNumber, std::uint8_t* recordBuffer,
               std::uint8_t* oldRecordBuffer) const;
  void TransactionTrigger(std::uint8_t triggerType, TKDBSessionManager* sessionManager,
                          TKDBDatabaseManager* databaseManager, const std::vector<std::string>* tables) const;
  void SQLTrigger(TKDBSessionManager* sessionManager, TKDBDatabaseManager* databaseManager,
                  std::uint8_t statementType, const std::string& sql, double executionTime,
                  std::int32_t rowsAffected) const;
  void Error(std::uint8_t errorType, TKDBSessionManager* sessionManager, TKDBDatabaseManager* databaseManager,
             TKDBCursor* cursor, std::int32_t recordNumber, std::uint8_t* recordBuffer, const std::exception& e,
             std::uint8_t& response) const;
  // The error event as the record-change loop (RunWithErrorEvent) takes it:
  // empty when no hook is installed.
  TKDBErrorEvent ErrorEvent() const;

 private:
  template <class F>
  void InsideEngine(TKDBSessionManager* sessionManager, F&& call) const;

  std::vector<TKDBFunctionDefinition> functions_;
};

// Runs one of the component's trigger events: an exception that is not an
// engine error becomes engine error `code` (11314 record triggers, 11315
// transaction triggers, 11316 statement triggers) carrying its message and
// the table or database name; engine errors and other throwables pass.
void CallTriggerEvent(const std::function<void()>& event, std::uint16_t code, const std::string& tableName,
                      const std::string& databaseName);

// The engine component's custom function handler, in two halves.
// The arguments of a call as a parameter list: one parameter per definition,
// named and typed after it, NULL when its null-flag byte is 0.
void BuildCustomFunctionParams(TKDBParams& params, std::uint16_t inParamCount,
                               const TKDBParamDefinition* inParamDefinitions, const std::uint8_t* inRecordBuffer);
// The engine form of a handler's result for the declared result type; NULL
// when the result is empty or null or does not convert.
TKDBFunctionResult MarshalCustomFunctionResult(const TKDBVariant& result, std::uint8_t resultDataType,
                                               std::uint8_t resultSubType);

}  // namespace kdb
