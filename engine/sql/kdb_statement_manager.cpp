/*
 * Carries one SQL text from parsing through parameter binding to execution. PrepareStatement
 * builds the parser, verifier and query tree and collects the parameter constants;
 * SetStatementParameters writes values into those constants, and ExecuteStatement runs the tree
 * and copies its time and row counts into this object. Each new preparation, and destruction, goes
 * through Reset, which drops the previous tree.
 */
#include "engine/sql/kdb_statement_manager.h"

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/sql/kdb_statement_params.h"

namespace kdb {

namespace {

// Recurses through subqueries and merged queries, so a query at any depth points back to the same
// statement manager.
void SetStatementOnTree(TKDBQueryManager& query, TKDBStatementManager* statement) {
  query.FStatementManager = statement;
  for (auto& q : query.FSubQueries) SetStatementOnTree(*q, statement);
  for (auto& q : query.FMergeQueries) SetStatementOnTree(*q, statement);
}

}  // namespace

TKDBStatementManager::TKDBStatementManager(TKDBDatabaseManager& database) : FDatabaseManager(database) {
  // A LOCALE clause names any locale the engine knows, by name or by code.
  TKDBEngineManager& engine = database.EngineManager();
  // The three callbacks hold a reference to the engine, which must therefore outlive this object.
  FLocales.IsValidLocale = [&engine](std::int32_t id) { return engine.IsValidLocale(id); };
  FLocales.IsValidLocaleConstant = [&engine](const std::string& name) { return engine.IsValidLocaleConstant(name); };
  FLocales.ConvertLocaleConstantToID = [&engine](const std::string& name) {
    return engine.ConvertLocaleConstantToID(name);
  };
}

TKDBStatementManager::~TKDBStatementManager() { Reset(); }

void TKDBStatementManager::Reset() {
  FConstantParameters.clear();
  FParameterTypes.clear();
  // The query manager was constructed on the parser and the verifier, so it is released before
  // both.
  FQueryManager.reset();
  FExpressionVerifier.reset();
  FExpressionParser.reset();
  FPlan.clear();
  FParametersCount = 0;
}

void TKDBStatementManager::SetMaxNumOfRows(std::int32_t rows) {
  FMaxNumOfRows = rows;
  // The limit reaches an already prepared SELECT at once. Other kinds keep the -1 that
  // PrepareStatement gave them, and the stored value is used at the next preparation.
  if (FQueryManager && FQueryManager->FQueryType == qtSelect) FQueryManager->FMaxNumOfRows = rows;
}

TKDBSessionManager& TKDBStatementManager::SessionManager() const { return FDatabaseManager.SessionManager(); }

std::string TKDBStatementManager::ProperDatabaseName() const { return FDatabaseManager.ProperDatabaseName(); }

int TKDBStatementManager::ProgressPercent() const { return SessionManager().ProgressPercent(); }

TKDBCursor* TKDBStatementManager::ResultCursor() const {
  return FQueryManager ? FQueryManager->ResultCursor() : nullptr;
}

void TKDBStatementManager::PrepareStatement(const std::string& sqlText, std::int32_t sqlLineOffset,
                                            std::int32_t sqlColumnOffset) {
  Reset();
  FStatementText = sqlText;
  FExpressionParser = std::make_unique<TKDBExprParser>();
  FExpressionParser->FDataExtension = FDatabaseManager.EngineManager().DataExtension;
  // The engine's custom functions are called by name in statements as in filters.
  FExpressionParser->OnFindFunction = [engine = &FDatabaseManager.EngineManager()](const std::string& name) {
    return engine->GetFunctionDefinitionByName(name);
  };
  FExpressionVerifier = std::make_unique<TKDBExprVerifier>(this);
  FQueryManager = std::make_unique<TKDBQueryManager>(*FExpressionParser, *FExpressionVerifier, &FLocales);
  FQueryManager->ParseStatement(sqlText, sqlLineOffset, sqlColumnOffset, ProperDatabaseName(),
                                &FConstantParameters);
  // Has to follow parsing, which creates the nested queries, and comes before PrepareQuery so that
  // preparation already finds the back pointers in place.
  SetStatementOnTree(*FQueryManager, this);

  TKDBQueryManager& q = *FQueryManager;
  StatementType = q.FQueryType;
  if (q.FQueryType == qtSelect) {
    // A SELECT that names a result table is never asked for a live result, whatever the caller
    // wanted.
    q.FWantLiveResult = FWantLiveResult && q.FResultTableName.empty();
    q.FMaxNumOfRows = FMaxNumOfRows;
  } else {
    q.FWantLiveResult = true;
    q.FMaxNumOfRows = -1;
  }
  // Reads the live-result wish and row limit set just above. The flags copied below are taken only
  // after it has run.
  q.PrepareQuery();
  // What each marker stands for, before a value is bound into it.
  FParameterTypes = ParameterTypesOf(FConstantParameters);

  IsLiveResult = q.FLiveResult;
  FInplaceResult = q.FInPlaceResult;
  FSelectAllColumns = q.FSelectAllColumns;
  FParametersCount = std::int32_t(FConstantParameters.size());
  // Cleared first, so that a SELECT or a transaction statement does not keep the table name of the
  // statement prepared before it.
  TableName.clear();
  if (q.FQueryType == qtInsert || q.FQueryType == qtUpdate || q.FQueryType == qtDelete) {
    if (TKDBSourceTable* master = q.MasterSourceTable()) TableName = master->FTableName;
  } else if (q.FQueryType >= qtCreateTable && q.FQueryType <= qtDropIndex) {
    if (q.ResultCursor()) TableName = q.ResultCursor()->TableName();
  }
}

std::uint16_t TKDBStatementManager::SetStatementParameters(std::uint16_t paramCount,
                                                           const std::uint8_t* const* paramDefinitions,
                                                           const std::uint8_t* recordBuffer) {
  // The caller of ExecuteStatement hands its BLOB values through the handle.
  return BindStatementParameters(FConstantParameters, paramCount, paramDefinitions, recordBuffer,
                                 FBlobValues != nullptr ? FBlobValues : ParamBlobRefs, &FParameterTypes);
}

// Returns the plan lines when genPlan is set, otherwise an empty string. If execution throws,
// ExecutionTime, RowsAffected and TableSound still hold the values of the run before, since they
// are copied only after ExecuteQuery returns.
std::string TKDBStatementManager::ExecuteStatement(TKDBCursor*& resultSet, std::uint16_t paramCount,
                                                   const std::uint8_t* const* paramDefinitions,
                                                   const std::uint8_t* recordBuffer, bool genPlan) {
  resultSet = nullptr;
  if (!FQueryManager) ExecuteError("No SQL statement has been prepared");
  FGeneratePlan = genPlan;
  FPlan.clear();
  // With a count of 0 nothing is bound, and the parameters keep whatever they already hold.
  if (paramCount != 0) SetStatementParameters(paramCount, paramDefinitions, recordBuffer);
  {
    // One read bracket for the whole execution: each table it reads takes
    // its read lock once, not once per record.
    FDatabaseManager.BeginReadBracket();
    // Ends the bracket when ExecuteQuery throws as well. The enclosing block closes it before the
    // SQL trigger is called, so the trigger runs outside the bracket.
    TKDBScopeExit endBracket([&] { FDatabaseManager.EndReadBracket(); });
    FQueryManager->ExecuteQuery(resultSet);
  }
  ExecutionTime = FQueryManager->FExecutionTime;
  RowsAffected = FQueryManager->FRowsAffected;
  TableSound = FQueryManager->FTableSound;
  FDatabaseManager.EngineManager().SQLTrigger(&SessionManager(), &FDatabaseManager, StatementType, FStatementText,
                                              ExecutionTime, RowsAffected);
  if (!genPlan) return {};
  std::string text;
  for (size_t i = 0; i < FPlan.size(); ++i) {
    // The separator goes between lines only: three plan lines get two line breaks and none at the
    // end.
    if (i) text += "\r\n";
    text += FPlan[i];
  }
  return text;
}

void TKDBStatementManager::SaveResultToTable(const std::string& newDatabaseName, const std::string& newTableName) {
  if (FQueryManager) FQueryManager->SaveResultToTable(newDatabaseName, newTableName);
}

std::int32_t TKDBStatementManager::GetLocaleID() const {
  // 0 stands for "no locale to report": nothing prepared, a statement other than SELECT, or a
  // SELECT without a result cursor.
  if (!FQueryManager || FQueryManager->FQueryType != qtSelect || !ResultCursor()) return 0;
  return ResultCursor()->LocaleID();
}

void TKDBStatementManager::ExecuteError(const std::string& errorMessage) const {
  RaiseEngineError(kErrSQLExecution, {.DatabaseName = ProperDatabaseName(), .Message = errorMessage});
}

}  // namespace kdb
