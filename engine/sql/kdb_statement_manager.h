// TKDBStatementManager: the engine side of one SQL statement. The query
// component makes one per statement of its text (through StatementFactory()),
// prepares it once, binds parameter values and executes it any number of
// times, and reads back the result cursor, the rows affected, the execution
// time and, when asked, the plan text. The statement owns the expression
// parser and verifier that every query manager of it shares, the plan lines
// and the top query manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/kdb_statement_handle.h"
#include "engine/sql/kdb_expr_parser.h"
#include "engine/sql/kdb_expr_verifier.h"
#include "engine/sql/kdb_query_manager.h"
#include "engine/sql/kdb_statement_params.h"

namespace kdb {

class TKDBDatabaseManager;
class TKDBSessionManager;

class TKDBStatementManager : public TKDBStatementHandle {
 public:
  explicit TKDBStatementManager(TKDBDatabaseManager& database);
  ~TKDBStatementManager() override;
  TKDBStatementManager(const TKDBStatementManager&) = delete;
  TKDBStatementManager& operator=(const TKDBStatementManager&) = delete;

  // Frees the query manager (its result cursor and source tables), the
  // plan and the parameter list; a new PrepareStatement starts afresh.
  void Reset() override;
  void SetWantLiveResult(bool value) override { FWantLiveResult = value; }
  bool WantLiveResult() const override { return FWantLiveResult; }
  // Also reaches the query manager when there is one.
  void SetMaxNumOfRows(std::int32_t rows) override;
  std::int32_t MaxNumOfRows() const { return FMaxNumOfRows; }

  void PrepareStatement(const std::string& sqlText, std::int32_t sqlLineOffset,
                        std::int32_t sqlColumnOffset) override;
  std::string ExecuteStatement(TKDBCursor*& resultSet, std::uint16_t paramCount,
                               const std::uint8_t* const* paramDefinitions, const std::uint8_t* recordBuffer,
                               bool genPlan) override;
  void SaveResultToTable(const std::string& newDatabaseName, const std::string& newTableName) override;
  // The result cursor's locale for a SELECT, otherwise 0.
  std::int32_t GetLocaleID() const override;

  // Binds parameter values (see BindStatementParameters); answers 0.
  std::uint16_t SetStatementParameters(std::uint16_t paramCount, const std::uint8_t* const* paramDefinitions,
                                       const std::uint8_t* recordBuffer);
  // The BLOB values the record buffer's BLOB parameters refer to by index
  // (the query component's packed parameters); none by default.
  void SetBlobValues(const std::vector<std::string>* blobValues) { FBlobValues = blobValues; }

  // Raises engine error 11950 with the message and the database's name.
  [[noreturn]] void ExecuteError(const std::string& errorMessage) const;
  // One plan entry (kept only while a plan is being generated).
  void AddPlanLine(const std::string& line) { FPlan.push_back(line); }

  TKDBDatabaseManager& DatabaseManager() const { return FDatabaseManager; }
  TKDBSessionManager& SessionManager() const;
  std::string ProperDatabaseName() const;
  int ProgressPercent() const;
  TKDBQueryManager* QueryManager() const { return FQueryManager.get(); }
  TKDBCursor* ResultCursor() const;
  bool GeneratePlan() const { return FGeneratePlan; }
  const std::vector<std::string>& Plan() const { return FPlan; }
  std::int32_t ParametersCount() const { return FParametersCount; }
  bool InplaceResult() const { return FInplaceResult; }
  bool SelectAllColumns() const { return FSelectAllColumns; }

  // Events of the query component, fired only when set.
  void DoAbortProgress(std::int32_t percentDone, bool& abort) {
    if (OnAbortProgress) OnAbortProgress(percentDone, abort);
  }
  void DoProgress(std::int32_t percentDone) {
    if (OnProgress) OnProgress(percentDone);
  }
  void DoSteppedProgress(const std::string& step, std::int32_t percentDone) {
    if (OnSteppedProgress) OnSteppedProgress(step, percentDone);
  }
  void DoDataLost(std::uint8_t cause, const std::string& contextInfo, bool& cont, bool& stopAsking) {
    if (OnDataLost) OnDataLost(cause, contextInfo, cont, stopAsking);
  }
  void DoLog(const std::string& message) {
    if (OnLog) OnLog(message);
  }

 private:
  TKDBDatabaseManager& FDatabaseManager;
  std::unique_ptr<TKDBExprParser> FExpressionParser;
  std::unique_ptr<TKDBExprVerifier> FExpressionVerifier;
  std::unique_ptr<TKDBQueryManager> FQueryManager;
  TKDBLocaleLookup FLocales;  // the engine's locales, for LOCALE clauses
  std::vector<TKDBExprToken*> FConstantParameters;  // owned by the expression trees
  std::vector<TKDBParameterType> FParameterTypes;    // their types as prepared
  const std::vector<std::string>* FBlobValues = nullptr;
  std::int32_t FParametersCount = 0;
  std::string FStatementText;
  bool FWantLiveResult = false;
  std::int32_t FMaxNumOfRows = -1;
  bool FInplaceResult = false, FSelectAllColumns = false;
  bool FGeneratePlan = false;
  std::vector<std::string> FPlan;
};

}  // namespace kdb
