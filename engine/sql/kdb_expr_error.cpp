/*
 * Carries expression errors in both directions: one function fills the engine's error context and
 * raises, the other reads code, texts and position back from a caught exception.
 */
#include "engine/sql/kdb_expr_error.h"

namespace kdb {

void RaiseExprError(uint16_t code, const std::string& dbName, const std::string& tableName,
                    const std::string& message, int32_t line, int32_t column) {
  TKDBErrorContext context;
  context.DatabaseName = dbName;
  context.TableName = tableName;
  context.Message = message;
  context.Line = line;
  context.Column = column;
  RaiseEngineError(code, context);
}

bool GetExprErrorDetail(const std::exception& e, ExprErrorDetail& out) {
  auto* x = dynamic_cast<const EKDBEngineError*>(&e);
  // Another exception type returns false and leaves out untouched.
  if (!x) return false;
  out.code = x->ErrorCode();
  out.message = x->ErrorMessage();
  out.text = x->what();
  out.line = x->ErrorLine();
  out.column = x->ErrorColumn();
  return true;
}

}  // namespace kdb
