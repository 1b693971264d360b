// Helpers shared by the expression tests: a compact text form of a tree and
// the capture of an expression error's message and position.
#pragma once

#include <functional>
#include <string>

#include "engine/sql/kdb_expr_error.h"
#include "engine/sql/kdb_expr_token.h"

namespace kdb::test {

inline const char* OpName(TKDBExprOperator op) {
  static const char* names[] = {
      "NOTDEFINED", "ISBLANK", "NOTBLANK", "EQ", "NE", "GT", "LT", "GE", "LE", "NOT", "AND", "OR", "TUPLE",
      "FIELD", "CONST", "MINUS", "PLUS", "ADD", "SUB", "MUL", "DIV", "SUM", "RUNSUM", "COUNT", "MIN", "MAX",
      "AVG", "STDDEV", "LIKE", "IN", "SUBIN", "UPPER", "LOWER", "BETWEEN", "NOTBETWEEN", "NOTLIKE", "NOTIN",
      "NOTSUBIN", "SUBSTRING", "REPLACE", "POS", "OCCURS", "TRIMLEADING", "TRIMTRAILING", "TRIMBOTH",
      "LENGTH", "LEFT", "RIGHT", "REPEAT", "CONCAT", "CAST", "EXTRACTYEAR", "EXTRACTMONTH", "EXTRACTWEEK",
      "EXTRACTDAY", "EXTRACTDAYOFWEEK", "EXTRACTDAYOFYEAR", "EXTRACTHOUR", "EXTRACTMINUTE", "EXTRACTSECOND",
      "EXTRACTMSECOND", "MSECSYEARS", "MSECSDAYS", "MSECSHOURS", "MSECSMINS", "MSECSSECS", "MSECSMSECS", "IF",
      "COALESCE", "IFNULL", "ABS", "ROUND", "MOD", "ACOS", "ASIN", "ATAN", "ATAN2", "CEILING", "COS", "COT",
      "DEGREES", "EXP", "FLOOR", "LOG", "LOG10", "PI", "POWER", "RADIANS", "RAND", "SIGN", "SIN", "SQRT", "TAN",
      "TRUNCATE", "TEXTSEARCH", "TEXTOCCURS", "LASTAUTOINC", "IDENTCURRENT", "CUSTOMFUNC", "CURDATE", "CURTIME",
      "CURTIMESTAMP", "CURGUID", "SUBEXISTS", "NOTSUBEXISTS", "NULLIF", "CASE", "CASEOPTION", "CASERESULT",
      "LIST"};
  return names[op];
}

// Tree as text: operators by name with their operands, columns by name,
// constants by their literal (NULL constants as "NULL").
inline std::string Dump(const TKDBExprToken* t) {
  if (!t) return "-";
  switch (t->FTokenType) {
    case etFIELD:
      return t->FSourceAlias.empty() ? t->FFieldName : t->FSourceAlias + "." + t->FFieldName;
    case etCONST:
      if (t->FIsParameter) return "?";
      if (t->FIsNull && t->FTokenLiteral.empty()) return "NULL";
      return t->FTokenLiteral;
    case etUNARY:
      return std::string(OpName(t->FTokenOperator)) + "(" + Dump(t->FLeftExpToken.get()) + ")";
    case etBINARY: case etCOMPARE:
      return std::string(OpName(t->FTokenOperator)) + "(" + Dump(t->FLeftExpToken.get()) + "," +
             Dump(t->FRightExpToken.get()) + ")";
    default: {
      std::string s = std::string(OpName(t->FTokenOperator)) + "(";
      for (size_t i = 0; i < t->ArgumentCount(); ++i) s += (i ? "," : "") + Dump(t->GetArgumentExpToken(i));
      return s + ")";
    }
  }
}

// Runs fn and answers "message @line:column" of the expression error it raised,
// or "no error".
inline std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    ExprErrorDetail d;
    if (!GetExprErrorDetail(e, d)) return std::string("foreign exception: ") + e.what();
    return d.message + " @" + std::to_string(d.line) + ":" + std::to_string(d.column);
  }
  return "no error";
}

}  // namespace kdb::test
