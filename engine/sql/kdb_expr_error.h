// The one door through which every expression, filter and SQL error leaves:
// the code, the database and table names, the detail message and its position
// go to the engine's error routine, which builds the final text.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "engine/lib/kdb_errors.h"

namespace kdb {

constexpr uint16_t kErrFilter = kErrFilterError;   // 10051, positioned
constexpr uint16_t kErrSQLExecute = kErrSQLExecution;  // 11950

[[noreturn]] void RaiseExprError(uint16_t code, const std::string& dbName, const std::string& tableName,
                                 const std::string& message, int32_t line, int32_t column);

// What an expression error carried, read back from a caught engine error
// (for callers that re-position or re-word errors, and for tests).
struct ExprErrorDetail {
  uint16_t code = 0;
  std::string message;   // the detail message, before the error table wraps it
  std::string text;      // the full text of the exception
  int32_t line = 0;
  int32_t column = 0;
};
bool GetExprErrorDetail(const std::exception& e, ExprErrorDetail& out);

}  // namespace kdb
