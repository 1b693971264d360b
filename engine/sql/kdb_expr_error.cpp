#include "engine/sql/kdb_expr_error.h"

#include <stdexcept>

namespace kdb {
namespace {

// Stand-in for the engine error until the engine's error routine is linked in:
// it keeps the parts the error routine needs so that the switch changes no caller.
class ExprError : public std::runtime_error {
 public:
  ExprError(uint16_t code, std::string message, int32_t line, int32_t column)
      : std::runtime_error(message), code_(code), message_(std::move(message)), line_(line), column_(column) {}
  uint16_t code_;
  std::string message_;
  int32_t line_, column_;
};

}  // namespace

void RaiseExprError(uint16_t code, const std::string& /*dbName*/, const std::string& /*tableName*/,
                    const std::string& message, int32_t line, int32_t column) {
  throw ExprError(code, message, line, column);
}

bool GetExprErrorDetail(const std::exception& e, ExprErrorDetail& out) {
  auto* x = dynamic_cast<const ExprError*>(&e);
  if (!x) return false;
  out.code = x->code_;
  out.message = x->message_;
  out.text = x->what();
  out.line = x->line_;
  out.column = x->column_;
  return true;
}

}  // namespace kdb
