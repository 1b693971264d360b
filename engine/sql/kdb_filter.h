// Cursor filters on the SQL side: a filter text becomes an execution tree
// (parsed, checked, a constant-first comparison turned round), the optimiser
// decides per node whether an index answers it and at what cost, and the
// evaluator builds the set of passing records from index key ranges where it
// can and by reading and testing records where it cannot.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/lib/kdb_bitmap.h"
#include "engine/sql/kdb_expr_eval.h"
#include "engine/sql/kdb_expr_token.h"

namespace kdb {

class TKDBCursor;

// Parse, check and execution copy of a filter text for a cursor; errors are
// engine error 10051 with the cursor's table name.
TKDBExprTokenPtr CompileFilterExpression(TKDBCursor& cursor, const std::string& filterExpr, bool caseInsensitive,
                                         bool noPartialMatch);

// The evaluation context of a cursor: its field values (BLOBs read whole),
// full-text search, custom functions of the engine and the engine's random
// generator.
TKDBEvaluateFieldEvent CursorFieldValues(TKDBCursor& cursor);
TKDBEvaluateHooks CursorEvaluateHooks(TKDBCursor& cursor);

// True when the record passes the tree.
bool EvaluateFilterRecord(TKDBCursor& cursor, TKDBExprToken& tree, const uint8_t* recordBuffer);
// What EvaluateFilterRecord answers, decided on the record's bytes for the
// common filters (comparisons, BETWEEN and IN of columns and constants,
// joined by AND, OR and NOT); empty for any other tree. It holds the cursor
// and points into the tree: it lives no longer than either.
std::function<bool(const uint8_t* recordBuffer)> PrepareFilterRecordTest(TKDBCursor& cursor, TKDBExprToken& tree);

// Level combination of two operands.
TKDBOptimizeLevel EvaluateAndOptimizeLevels(TKDBOptimizeLevel left, TKDBOptimizeLevel right);
TKDBOptimizeLevel EvaluateOrOptimizeLevels(TKDBOptimizeLevel left, TKDBOptimizeLevel right);

// Level, and with costs estimated count and cost, of every node below tree.
TKDBOptimizeLevel GetExpressionOptimizeLevel(TKDBCursor& cursor, TKDBExprToken& tree, bool costs);
// The better of two nodes for the front of an AND.
const TKDBExprToken& CompareCosts(const TKDBExprToken& left, const TKDBExprToken& right, bool useCosts);
// Puts the cheaper operand of every AND first; true when the tree changed.
bool RewriteExpression(TKDBExprToken& tree, bool useCosts);
// Levels, then the rewrite and the levels again when it changed the tree.
TKDBOptimizeLevel OptimizeFilterExpression(TKDBCursor& cursor, TKDBExprToken& tree, bool costs,
                                           bool* rewritten = nullptr);

// The records among candidates that pass the tree (sized to the table's
// record slots). A record another session changed or deleted while it is
// tested (8708) is left out.
void BuildFilterRecords(TKDBCursor& cursor, TKDBExprToken& tree, const TKDBBitmap& candidates,
                        TKDBBitmap& records);

}  // namespace kdb
