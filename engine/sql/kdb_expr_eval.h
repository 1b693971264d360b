// Evaluation of a verified expression tree for one record: every token's value
// and null flag is written bottom-up and the result is left in the root.
//
// NULL follows the engine's own rules, not three-valued logic: NULL = NULL is
// TRUE, "<" and ">" with a NULL side are FALSE, ">=" and "<=" are TRUE when
// both sides are NULL; arithmetic with NULL gives NULL (text + NULL keeps the
// text); a NULL Boolean counts as false. Division and MOD by zero give NULL.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/kdb_expr_token.h"

namespace kdb {

// Fills a column token's value and null flag from the current record.
using TKDBEvaluateFieldEvent = std::function<void(const uint8_t* recordData, TKDBExprToken& fieldToken)>;

// What the evaluation asks of its surroundings besides column values. Every
// hook is optional; without one the documented default applies.
struct TKDBEvaluateHooks {
  // IN / NOT IN over a sub-select and EXISTS: whether the sub-select (the
  // argument's source object) has a row for the current record. Default: none.
  std::function<bool(TKDBExprToken& subSelect, const uint8_t* record)> OnSubSelectHasRows;
  // TEXTSEARCH (occurs false) and TEXTOCCURS (occurs true) on the column's
  // cursor: the search words, the column token (its value evaluated). Default:
  // FALSE and 0.
  std::function<int64_t(const std::string& words, TKDBExprToken& column, bool occurs)> OnTextSearch;
  // LASTAUTOINC / IDENT_CURRENT. Default: the last auto-increment value of
  // the table whose cursor verification attached to the token, 0 without one.
  std::function<int32_t(TKDBExprToken& function)> OnLastAutoInc;
  // A custom function with its arguments evaluated: the result value in the
  // function's stored form, or none for NULL. A raising handler gives NULL.
  std::function<std::optional<std::vector<uint8_t>>(TKDBExprToken& function)> OnCustomFunction;
  // RAND: a number from 0 to range - 1 of the engine's generator. Default:
  // the calling thread's own generator.
  std::function<uint32_t(uint32_t range)> OnRandom;
};

// One argument of a custom function as its parameter record carries it.
struct TKDBCustomFunctionArgument {
  std::string Name;       // "<alias>_<column>_<position>" for a column, else "Param_<position>"; at most 60
  uint8_t DataType = 0;   // a String of more than 512 characters goes as a memo BLOB
  uint8_t SubType = 0;
  int32_t Size = 0;       // stored size
  uint8_t Decimals = 0;
  bool IsNull = true;
  std::vector<uint8_t> Value;  // stored form
};
// The evaluated arguments of a custom function token, in order: a String
// (other than CHAR) loses its trailing blanks and an empty text is NULL.
std::vector<TKDBCustomFunctionArgument> CustomFunctionArguments(const TKDBExprToken& function);

// Evaluates the tree below token for one record under a locale.
void EvaluateExpression(TKDBExprToken& token, const uint8_t* record, int32_t localeID,
                        const TKDBEvaluateFieldEvent& onField, const TKDBEvaluateHooks* hooks = nullptr);

// The operator table for two evaluated operands into result (also used for the
// comparisons inside IN, BETWEEN and NULLIF).
void BinaryOperation(TKDBExprOperator op, const TKDBExprToken& left, const TKDBExprToken& right, int32_t localeID,
                     TKDBExprToken& result);
void UnaryOperation(TKDBExprOperator op, const TKDBExprToken& operand, TKDBExprToken& result);
// One comparison (= .. <=) of two evaluated values by the rules above, as a
// comparison node, BETWEEN (>= and <=) and IN (=) decide it; caseInsensitive
// and partialLength matter for texts only.
bool CompareExprValues(TKDBExprOperator op, const TKDBExprToken& left, const TKDBExprToken& right, int32_t localeID,
                       bool caseInsensitive = false, int32_t partialLength = 0);
// Whether = .. <= holds for two values that order as cmp (below, at or
// above 0).
bool ComparisonHolds(TKDBExprOperator op, int cmp);
// = and <> of a text against a text for comparison tokens, honouring the
// partial length and the case flag.
void CompareTextTokens(TKDBExprOperator op, int32_t partialLength, bool caseInsensitive, int32_t localeID,
                       TKDBExprToken& result, const TKDBExprToken& right, const TKDBExprToken& left);

double NumericValueAsFloat(uint8_t type, const uint8_t* value);
int32_t IntegerValueOf(uint8_t type, const uint8_t* value);

// Seeds the calling thread's generator behind RAND (seeded from the system's
// random source when first used).
void SeedExpressionRandom(uint64_t seed);

// Sets the CAST token's value from its (evaluated) source token, converting
// to the CAST token's type, size and scale; a source that does not convert
// gives NULL.
void EvaluateCast(TKDBExprToken& castToken, const TKDBExprToken& source);

}  // namespace kdb
