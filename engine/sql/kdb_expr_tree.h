// Services on whole expression trees besides parsing, verifying and
// evaluating: the execution copy that filters and the SQL executor evaluate
// (constant folding, case-insensitive and partial comparisons, LIKE-prefix
// rewriting), folding a constant into a column's type, tree predicates and
// editing for the optimiser and planner, and the text of a tree.
#pragma once

#include <string>

#include "engine/sql/kdb_expr_eval.h"
#include "engine/sql/kdb_expr_token.h"

namespace kdb {

// A new tree for evaluation. caseInsensitive and noPartialCompare are the
// filter options (SQL passes both false).
TKDBExprTokenPtr BuildExecutionTree(const TKDBExprToken& tree, int32_t localeID, bool caseInsensitive,
                                    bool noPartialCompare, const TKDBEvaluateFieldEvent& onField);

// Evaluates a column-free expression now and answers a constant holding its
// value in the type of columnSide (texts keep their own type; NULL stays NULL);
// InvalidValue is set when the value had to be clamped.
TKDBExprTokenPtr EvaluateConstantFor(const TKDBExprToken& columnSide, TKDBExprToken& constant,
                                     const uint8_t* record, int32_t localeID, const TKDBEvaluateFieldEvent& onField);

// Converts a value into another type for comparison with a column, clamping
// out-of-range values to the nearest limit (clamped = true). Pairs without a
// rule leave the destination zero.
void ConvertClamped(uint8_t fromType, const uint8_t* from, uint8_t toType, bool& clamped, uint8_t* to,
                    uint8_t toDecimals);

// True when pattern is a prefix pattern: not empty and either wildcards only,
// or not starting with one and with its unescaped wildcards forming one run
// at the end. escape 0 = none.
bool IsPrefixPattern(const std::string& pattern, char wildcard, char escape);

// Tree predicates.
bool ReferencesColumn(const TKDBExprToken* t);
bool ContainsConstant(const TKDBExprToken* t);
bool ContainsNot(const TKDBExprToken* t);
bool ContainsAggregate(const TKDBExprToken* t);
// A condition's evaluated value is true (a null or an empty value is not).
bool ConditionHolds(const TKDBExprToken& t);
bool ReferencesColumnOutsideAggregate(const TKDBExprToken* t);
bool ContainsTextSearch(const TKDBExprToken* t);
TKDBExprToken* FirstColumnToken(TKDBExprToken* t);

// Tree editing.
TKDBExprOperator MirrorOperator(TKDBExprOperator op);  // > <, >= <= exchanged
void SwapOperands(TKDBExprToken& t);
void MirrorComparison(TKDBExprToken& t);                // swap operands and mirror the operator
// Two owned subtrees change places (and upper links).
void ExchangeSubtrees(TKDBExprTokenPtr& a, TKDBExprTokenPtr& b);
// Adds a condition to a conjunction: the first becomes the list, each further
// one a new AND with the list on the left.
void AndJoin(TKDBExprTokenPtr& list, TKDBExprTokenPtr condition);

// The text of a tree as plans and messages print it.
std::string ExpressionText(const TKDBExprToken* t);

// The aggregate operator of a name (ignoring case), eoNOTDEFINED otherwise.
TKDBExprOperator AggregateOperator(const std::string& name);

}  // namespace kdb
