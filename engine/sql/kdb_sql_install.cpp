/*
 * Fits this layer's expression and filter functions to the signatures the cursor's services
 * expect. Some entries are those functions themselves, others are small lambdas that deal with a
 * missing cursor or narrow a result. Evaluation over a record goes through EvaluateOverRecord,
 * which turns the caller's field callback into the evaluator's field event and hands back the root
 * token's value.
 */
#include "engine/sql/kdb_sql_install.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/kdb_sql_services.h"
#include "engine/lib/kdb_errors.h"
#include "engine/sql/kdb_expr_eval.h"
#include "engine/sql/kdb_filter.h"
#include "engine/sql/kdb_statement_manager.h"

namespace kdb {

namespace {

TKDBExpressionResult EvaluateOverRecord(TKDBExprToken& tree, const std::uint8_t* recordBuffer, std::int32_t localeID,
                                        const TKDBFieldValueCallback& fieldValue) {
  std::vector<std::uint8_t> value;
  const TKDBEvaluateFieldEvent onField = [&](const std::uint8_t*, TKDBExprToken& token) {
    // Without a callback, value stays empty and every field reads as NULL with size 0.
    const bool present = fieldValue && fieldValue(token.FFieldNumber, value);
    token.SetDataSize(std::int32_t(value.size()));
    if (!value.empty()) std::memcpy(token.Data(), value.data(), value.size());
    token.FIsNull = !present;
  };
  EvaluateExpression(tree, recordBuffer, localeID, onField);
  TKDBExpressionResult result;
  result.IsNull = tree.FIsNull;
  result.DataType = tree.FDataType;
  // Keeps the reported size within the token's buffer: with a 20-byte buffer, a size of -1 gives 0
  // and 50 gives 20.
  result.DataSize = std::min(std::max(tree.FDataSize, 0), tree.ValueBufferSize());
  result.DataDecimals = tree.FDataDecimals;
  // This points into the tree's own buffer and is no copy, so use it before the tree is evaluated
  // again or freed.
  result.Data = tree.Data();
  return result;
}

}  // namespace

void InstallSQLServices() {
  TKDBSQLServices& services = SQLServices();
  services.EvaluateExpression = EvaluateOverRecord;
  services.CompileFilter = [](TKDBCursor* cursor, const std::string& filterExpr, bool caseInsensitive,
                              bool noPartialMatch) -> std::shared_ptr<TKDBExprToken> {
    if (!cursor)
      RaiseEngineError(kErrFilterError, {.Message = "invalid filter specified"});
    return CompileFilterExpression(*cursor, filterExpr, caseInsensitive, noPartialMatch);
  };
  services.EvaluateFilter = [](TKDBCursor* cursor, TKDBExprToken& tree, const std::uint8_t* recordBuffer,
                               std::int32_t localeID) {
    if (cursor) return EvaluateFilterRecord(*cursor, tree, recordBuffer);
    EvaluateExpression(tree, recordBuffer, localeID, nullptr);
    // Without a cursor, the result is read as a two-byte boolean: bytes 1,0 pass and 0,0 do not.
    // NULL or an empty result counts as not passing.
    return !tree.FIsNull && tree.FDataSize > 0 && (tree.Data()[0] | tree.Data()[1]) != 0;
  };
  services.OptimizeFilter = [](TKDBCursor& cursor, TKDBExprToken& tree, bool costs) {
    return std::uint8_t(OptimizeFilterExpression(cursor, tree, costs));
  };
  services.FilterRecords = BuildFilterRecords;
  services.PrepareFilterTest = PrepareFilterRecordTest;
  const auto makeStatement = [](TKDBDatabaseManager& database) -> std::unique_ptr<TKDBStatementHandle> {
    return std::make_unique<TKDBStatementManager>(database);
  };
  services.CreateStatementHandle = makeStatement;
  StatementFactory() = makeStatement;
}

}  // namespace kdb
