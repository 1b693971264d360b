// SELECT with aggregates, GROUP BY, HAVING, TOP over grouped rows, and the
// set operations UNION, INTERSECT and EXCEPT.
//
// Groups are gathered in memory while the source rows are read: each group
// keeps the record of its first row (plain and expression columns) and one
// accumulator per aggregate column. When the reading ends every group is
// finished (averages, deviations, lists), its aggregate expressions and
// HAVING are worked out on the finished record, and it is appended to the
// result table, whose primary index orders the groups. Running sums follow
// that order, so with RUNSUM the groups are appended first and then read
// back in index order and written again with the running totals.
//
// Set operations compare whole result records by their MD5 digest (every
// column, hidden ones and NULL flags included). The rows of an operand are
// converted into this query's column types and appended, or decide which of
// this result's rows go.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/sql/kdb_expr_error.h"
#include "engine/sql/kdb_expr_tree.h"
#include "engine/sql/kdb_query_manager.h"
#include "engine/sql/kdb_statement_manager.h"
#include "engine/storage/kdb_data_convert.h"

namespace kdb {

namespace {

constexpr size_t kMaxGroupColumns = 1024;
constexpr size_t kMaxGroupKeyFields = 127;  // room for the row identifier in the index key

bool IsAggregate(TKDBExprOperator op) {
  switch (op) {
    case eoSUM: case eoRUNSUM: case eoCOUNT: case eoMIN: case eoMAX: case eoAVG: case eoSTDDEV: case eoLIST:
      return true;
    default:
      return false;
  }
}

TKDBResultCalculation CalculationOf(TKDBExprOperator op) {
  switch (op) {
    case eoSUM: return rcSum;
    case eoRUNSUM: return rcRunSum;
    case eoCOUNT: return rcCount;
    case eoMIN: return rcMin;
    case eoMAX: return rcMax;
    case eoAVG: return rcAvg;
    case eoSTDDEV: return rcStdDev;
    case eoLIST: return rcList;
    default: return rcNone;
  }
}

template <class F>
void Walk(TKDBExprToken* t, const F& visit) {
  if (!t) return;
  visit(*t);
  Walk(t->FLeftExpToken.get(), visit);
  Walk(t->FRightExpToken.get(), visit);
  for (auto& a : t->FArgumentExpTokens) Walk(a.get(), visit);
}

// The first aggregate below t (t itself not counted).
TKDBExprToken* NestedAggregate(TKDBExprToken& t) {
  TKDBExprToken* found = nullptr;
  auto look = [&](TKDBExprToken* sub) {
    Walk(sub, [&](TKDBExprToken& n) {
      if (!found && IsAggregate(n.FTokenOperator)) found = &n;
    });
  };
  look(t.FLeftExpToken.get());
  look(t.FRightExpToken.get());
  for (auto& a : t.FArgumentExpTokens) look(a.get());
  return found;
}

bool IsFloatKind(uint8_t type) { return type == kdbFloat || type == kdbTimeStamp; }

int64_t IntegralValue(uint8_t type, const uint8_t* v) {
  switch (type) {
    case kdbSmallInt: return GetI16(v);
    case kdbWord: return GetU16(v);
    case kdbLargeInt: return GetI64(v);
    default: return GetI32(v);  // integer, date, time
  }
}

// Adds one row's value to a running total.  A float total that overflows,
// or a currency or whole-number total beyond 64 bits, ends the statement with
// the evaluation's error rather than storing infinity or a wrapped amount.
void AddToTotal(uint8_t type, const uint8_t* v, double& real, int64_t& whole) {
  if (IsFloatKind(type)) {
    real += GetF64(v);
    if (!std::isfinite(real))
      RaiseExprError(kErrSQLExecute, "", "", "Invalid floating point operation in SUM", 0, 0);
  } else if (type == kdbBCD) {
    if (__builtin_add_overflow(whole, BcdToCurrency(v), &whole))
      RaiseExprError(kErrSQLExecute, "", "", "Invalid floating point operation in SUM", 0, 0);
  } else if (__builtin_add_overflow(whole, IntegralValue(type, v), &whole)) {
    RaiseExprError(kErrSQLExecute, "", "", "Arithmetic overflow in SUM", 0, 0);
  }
}

// Writes a whole-number total in its column's type; one the type cannot hold
// ends the statement (a SUM of SMALLINTs is an INTEGER, which 70,000 rows
// of 32,767 overflow).
void PutWholeTotal(uint8_t out, uint8_t* buf, int64_t v) {
  bool fits = true;
  switch (out) {
    case kdbSmallInt: fits = v >= INT16_MIN && v <= INT16_MAX; break;
    case kdbWord: fits = v >= 0 && v <= UINT16_MAX; break;
    case kdbLargeInt: break;
    default: fits = v >= INT32_MIN && v <= INT32_MAX; break;  // integer, date, time
  }
  if (!fits) RaiseExprError(kErrSQLExecute, "", "", "Arithmetic overflow in SUM", 0, 0);
  switch (out) {
    case kdbSmallInt: case kdbWord: PutI16(buf, int32_t(v)); break;
    case kdbLargeInt: PutI64(buf, v); break;
    default: PutI32(buf, v); break;
  }
}

double FloatValue(uint8_t type, const uint8_t* v) {
  if (IsFloatKind(type)) return GetF64(v);
  if (type == kdbBCD) return double(BcdToCurrency(v)) / 10000.0;
  return double(IntegralValue(type, v));
}

// Currency units divided by a count, rounded to the unit with ties to even.
int64_t DivideCurrency(int64_t value, int64_t count) {
  int64_t q = value / count, r = value % count;
  const int64_t twice = 2 * (r < 0 ? -r : r);
  if (twice > count || (twice == count && (q % 2) != 0)) q += (value < 0) ? -1 : 1;
  return q;
}

struct TDigestKey {
  std::array<uint32_t, 4> v;
  bool operator<(const TDigestKey& o) const { return v < o.v; }
};

TDigestKey DigestOf(TKDBCursor& c, const uint8_t* record) {
  const TMD5Digest d = c.RecordBuffers().CalcRecordHash(record);
  return {{d.A, d.B, d.C, d.D}};
}

}  // namespace

// ------------------------------------------------------------- preparation

std::string TKDBQueryManager::AggregateBaseName(const TKDBResultField& f) {
  const std::string name = f.FFieldName.empty() ? std::string("Expr") : f.FFieldName;
  switch (f.FCalculationType) {
    case rcSum: return "Sum Of " + name;
    case rcRunSum: return "Running Sum Of " + name;
    case rcMin: return "Min Of " + name;
    case rcMax: return "Max Of " + name;
    case rcAvg: return "Average Of " + name;
    case rcStdDev: return "StdDev Of " + name;
    case rcCount: return "Count Of " + name;
    case rcList: return f.FFieldName.empty() ? std::string("List of Expr") : "List Of " + name;
    default: return name;
  }
}

// A column that is one aggregate function over its (verified) argument.
void TKDBQueryManager::SetAggregateColumn(TKDBResultField& f, TKDBExprToken& t) {
  if (TKDBExprToken* inner = NestedAggregate(t)) FVerifier.GeneralError(*inner, "Invalid nesting of aggregate functions");
  f.FCalculationType = CalculationOf(t.FTokenOperator);
  f.FIsExpression = true;
  if (f.FCalculationType == rcRunSum) FHasRunSums = true;
  TKDBExprToken* arg = t.GetArgumentExpToken(0);
  if (arg && arg->FTokenType == etFIELD) {
    f.FCountAll = arg->FFieldName == "*";
    f.FFieldName = arg->FFieldName;
    f.FAliasName = arg->FSourceAlias;
    if (!f.FCountAll) {
      f.FSourceTable = TableOfCursor(arg->FDataSource);
      f.FFieldNum = arg->FFieldNumber;
    }
  }
  if (arg && !f.FCountAll) {
    f.FDataType = arg->FDataType;
    f.FSubType = arg->FSubType;
    f.FDataSize = uint16_t(std::clamp<int32_t>(arg->FDataSize, 0, 513));
    f.FDataDecimals = arg->FDataDecimals;
  }
  f.FResultDataType = t.FDataType;
  f.FResultSubType = t.FSubType;
  int32_t size = t.FDataSize;
  if (t.FDataType == kdbString && (size > 513 || size <= 1)) size = 513;
  f.FResultDataSize = uint16_t(std::clamp<int32_t>(size, 0, 513));
  f.FResultDataDecimals = t.FDataDecimals;
  if (f.FCalculationType == rcList) {
    f.FListSeparator = ",";
    if (TKDBExprToken* sep = t.GetArgumentExpToken(1)) {
      TKDBExprTokenPtr copy = BuildExecutionTree(*sep, FLocaleID, false, false, RowFieldValues());
      EvaluateExpression(*copy, nullptr, FLocaleID, [](const uint8_t*, TKDBExprToken& c) { c.FIsNull = true; });
      f.FListSeparator = copy->FIsNull ? std::string() : copy->StringValue();
    }
  }
}

// Called for every select-list column after it was verified: true when the
// column holds an aggregate (it is then prepared here).
bool TKDBQueryManager::PrepareAggregateColumn(TKDBResultField& f) {
  TKDBExprToken& t = *f.FExpressionTokens;
  if (!ContainsAggregate(&t)) return false;
  if (IsAggregate(t.FTokenOperator)) {
    SetAggregateColumn(f, t);
    return true;
  }
  // An expression over aggregates: each aggregate is worked out in a hidden
  // column, and the expression reads the finished values from the record.
  std::function<void(TKDBExprToken*)> outside = [&](TKDBExprToken* n) {
    if (!n || IsAggregate(n->FTokenOperator)) return;
    if (n->FTokenType == etFIELD) FVerifier.GeneralError(*n, "Invalid use of non-aggregated column in expression");
    outside(n->FLeftExpToken.get());
    outside(n->FRightExpToken.get());
    for (auto& a : n->FArgumentExpTokens) outside(a.get());
  };
  outside(&t);
  f.FIsExpression = f.FIsAggregateExpression = true;
  std::function<void(TKDBExprToken&)> replace = [&](TKDBExprToken& n) {
    if (IsAggregate(n.FTokenOperator)) {
      auto hidden = std::make_unique<TKDBResultField>(this);
      hidden->FIsHidden = true;
      hidden->FExpressionLiteral = ExpressionText(&n);
      hidden->FExpressionTokens = CloneExprTokenTree(&n);
      hidden->FResultNum = uint16_t(FResultFields.size() + FPendingHiddenFields.size() + 1);
      SetAggregateColumn(*hidden, *hidden->FExpressionTokens);
      n.FTokenType = etFIELD;
      n.FTokenOperator = eoFIELD;
      n.FFieldName = hidden->FExpressionLiteral;
      n.FSourceAlias.clear();
      n.FFieldNumber = hidden->FResultNum;
      n.FDataSource = nullptr;
      n.FArgumentExpTokens.clear();
      FPendingHiddenFields.push_back(std::move(hidden));
      return;
    }
    if (n.FLeftExpToken) replace(*n.FLeftExpToken);
    if (n.FRightExpToken) replace(*n.FRightExpToken);
    for (auto& a : n.FArgumentExpTokens)
      if (a) replace(*a);
  };
  replace(t);
  uint8_t type = t.FDataType;
  int32_t size = t.FDataSize;
  if (type == kdbString && (size > 513 || size <= 1)) size = 513;
  if (type == kdbBlob) FVerifier.GeneralError(t, "BLOB column expressions are not available");
  f.FDataType = f.FResultDataType = type;
  f.FSubType = f.FResultSubType = t.FSubType;
  f.FDataSize = f.FResultDataSize = uint16_t(std::clamp<int32_t>(size, 0, 513));
  f.FDataDecimals = f.FResultDataDecimals = t.FDataDecimals;
  return true;
}

void TKDBQueryManager::AppendHiddenAggregateColumns() {
  for (auto& h : FPendingHiddenFields) FResultFields.push_back(std::move(h));
  FPendingHiddenFields.clear();
}

// The result column an ORDER BY, GROUP BY or HAVING name stands for: plain
// columns by source name (and alias when given), any column by result name.
uint16_t TKDBQueryManager::FindResultColumnByName(const std::string& name, const std::string& alias,
                                            bool withAggregates) const {
  for (const auto& f : FResultFields) {
    if (f->FIsHidden) continue;
    const bool calculated = f->FCalculationType != rcNone || f->FIsAggregateExpression;
    if (calculated && !withAggregates) continue;
    if (!alias.empty()) {
      if (!calculated && SameNameNoCase(f->FAliasName, alias) && SameNameNoCase(f->FFieldName, name))
        return f->FResultNum;
      continue;
    }
    if ((!calculated && SameNameNoCase(f->FFieldName, name)) || SameNameNoCase(f->FResultName, name))
      return f->FResultNum;
  }
  return 0;
}

size_t TKDBQueryManager::VisibleColumnCount() const {
  size_t n = 0;
  for (const auto& f : FResultFields)
    if (!f->FIsHidden) ++n;
  return n;
}

// After the select list: the single grouped row, the grouping columns,
// HAVING, and the checks of the set operands against this query.
void TKDBQueryManager::PrepareGrouping() {
  const TKDBResultField* firstCalculated = nullptr;
  bool plain = false;
  for (const auto& f : FResultFields) {
    if (f->FIsHidden) continue;
    if (f->FCalculationType != rcNone || f->FIsAggregateExpression) {
      if (!firstCalculated) firstCalculated = f.get();
    } else if (!f->FIsExpression || ReferencesColumn(f->FExpressionTokens.get())) {
      plain = true;
    }
  }
  if (FGroupByFields.empty()) {
    if (FHavingExpressionTokens)
      FVerifier.GeneralError(*FHavingExpressionTokens, "A GROUP BY clause must exist in order to use the HAVING clause");
    if (firstCalculated && plain)
      FVerifier.GeneralError(*firstCalculated->FExpressionTokens,
                             "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
    if (firstCalculated) FSingleRowResult = FGroupedResult = true;
  } else {
    FGroupedResult = true;
    FDistinctResult = false;
    CheckGroupByColumns();
  }
  if (FHavingExpressionTokens) PrepareHaving();
  CheckMergeQueries();
}

void TKDBQueryManager::CheckGroupByColumns() {
  FGroupColumns.clear();
  const size_t visible = VisibleColumnCount();
  for (size_t i = 0; i < FGroupByFields.size(); ++i) {
    TKDBGroupByField& g = *FGroupByFields[i];
    const TKDBExprToken* t = g.FExpressionTokens.get();
    if (i == kMaxGroupColumns && t)
      FVerifier.GeneralError(*t, "Maximum number of GROUP BY columns (" + std::to_string(kMaxGroupColumns) +
                                     ") exceeded");
    uint16_t column = 0;
    if (g.FFieldNum != 0) {
      if (g.FFieldNum <= visible) column = g.FFieldNum;
      else if (t) FVerifier.ExpectedExpressionError(*t, "column number");
    } else {
      column = FindResultColumnByName(g.FFieldName, g.FAliasName, false);
      if (column == 0 && t) FVerifier.ExpectedExpressionError(*t, "column name");
    }
    if (column == 0) continue;
    if (FResultFields[column - 1]->FResultDataType == kdbBlob && t)
      FVerifier.GeneralError(*t, g.FFieldNum != 0 ? "Invalid GROUP BY BLOB column number"
                                                  : "Invalid GROUP BY BLOB column name");
    g.FFieldNum = column;
    if (std::find(FGroupColumns.begin(), FGroupColumns.end(), column) == FGroupColumns.end())
      FGroupColumns.push_back(column);
  }
}

// HAVING reads finished group rows: each aggregate in it must be one of the
// result's aggregate columns, each other column a result column.
void TKDBQueryManager::PrepareHaving() {
  TKDBExprToken& having = *FHavingExpressionTokens;
  FVerifier.OnVerifyField = [this](TKDBExprToken& t) { return ResolveColumn(t); };
  std::function<void(TKDBExprToken&)> bind = [&](TKDBExprToken& n) {
    if (IsAggregate(n.FTokenOperator)) {
      FVerifier.VerifyExpression(n, false, false, false);
      const std::string text = ExpressionText(&n);
      const TKDBResultField* match = nullptr;
      for (const auto& f : FResultFields)
        if (f->FCalculationType != rcNone && f->FExpressionTokens &&
            SameNameNoCase(ExpressionText(f->FExpressionTokens.get()), text)) {
          match = f.get();
          break;
        }
      if (!match) FVerifier.GeneralError(n, "Expression in HAVING clause not found in source columns");
      n.FTokenType = etFIELD;
      n.FTokenOperator = eoFIELD;
      n.FFieldName = match->FResultName;
      n.FSourceAlias.clear();
      n.FFieldNumber = match->FResultNum;
      n.FDataSource = nullptr;
      n.FArgumentExpTokens.clear();
      return;
    }
    if (n.FTokenType == etFIELD) {
      const uint16_t column = FindResultColumnByName(n.FFieldName, n.FSourceAlias, true);
      if (column == 0) FVerifier.ExpectedExpressionError(n, "column name");
      n.FFieldNumber = column;
      n.FDataSource = nullptr;
      return;
    }
    if (n.FLeftExpToken) bind(*n.FLeftExpToken);
    if (n.FRightExpToken) bind(*n.FRightExpToken);
    for (auto& a : n.FArgumentExpTokens)
      if (a) bind(*a);
  };
  bind(having);
  // The second pass types every column by the result column it reads.
  FVerifier.OnVerifyField = [this](TKDBExprToken& t) {
    if (t.FFieldNumber == 0 || t.FFieldNumber > FResultFields.size()) return false;
    const TKDBResultField& f = *FResultFields[t.FFieldNumber - 1];
    t.FDataType = f.FResultDataType;
    t.FSubType = f.FResultSubType;
    t.SetDataSize(f.FResultDataType == kdbBlob ? 8 : f.FResultDataSize);
    t.FDataDecimals = f.FResultDataDecimals;
    return true;
  };
  FVerifier.VerifyExpression(having, true, true, false);
  if (having.FDataType != kdbBoolean) FVerifier.ExpectedTypesError(having, TKDBTypeSets({kdbBoolean}, {0}));
}

void TKDBQueryManager::CheckMergeQueries() {
  const size_t visible = VisibleColumnCount();
  bool hasBlobs = false;
  for (const auto& f : FResultFields)
    if (!f->FIsHidden && f->FResultDataType == kdbBlob) hasBlobs = true;
  for (const auto& m : FMergeQueries) {
    if (m->FResultFields.empty()) continue;
    TKDBExprToken& at = *m->FResultFields[0]->FExpressionTokens;
    if (m->VisibleColumnCount() != visible)
      FVerifier.GeneralError(at, "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT "
                                 "operation must match");
    const bool all = m->FMergeType == mtUnionAll || m->FMergeType == mtIntersectAll || m->FMergeType == mtExceptAll;
    if (hasBlobs && !all)
      FVerifier.GeneralError(at, "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause "
                                 "on queries containing BLOB columns");
    for (size_t k = 0; k < visible; ++k) {
      TKDBResultField& mine = *FResultFields[k];
      TKDBResultField& theirs = *m->FResultFields[k];
      if (mine.FResultDataType == kdbBlob || theirs.FResultDataType == kdbBlob) {
        if (mine.FResultDataType != theirs.FResultDataType)
          FVerifier.GeneralError(*theirs.FExpressionTokens, "The types of the columns in queries involved in a "
                                                            "UNION, INTERSECT, or EXCEPT operation must match");
        continue;
      }
      TKDBExprToken left, right;
      left.SetType(mine.FResultDataType, mine.FResultSubType, std::max<int32_t>(mine.FResultDataSize, 1),
                   mine.FResultDataDecimals);
      right.SetType(theirs.FResultDataType, theirs.FResultSubType, std::max<int32_t>(theirs.FResultDataSize, 1),
                    theirs.FResultDataDecimals);
      right.FLine = theirs.FExpressionTokens->FLine;
      right.FColumn = theirs.FExpressionTokens->FColumn;
      FVerifier.CheckArgumentTypes(left, right, false, false);
      // The rows of every operand land in this query's result columns: a
      // text column takes the widest operand's size, so that a longer text
      // of a later operand arrives whole (cut to the first operand's size it
      // would look whole and be wrong, and INTERSECT or EXCEPT would match
      // texts that only begin alike).
      if (mine.FResultDataType == kdbString && theirs.FResultDataType == kdbString &&
          theirs.FResultDataSize > mine.FResultDataSize)
        mine.FResultDataSize = theirs.FResultDataSize;
    }
  }
}

// ---------------------------------------------------------------- grouping

// What one aggregate column has gathered for one group.
struct TKDBQueryManager::TKDBAccumulator {
  bool Has = false;       // a non-NULL value was seen
  int64_t Whole = 0;      // integral sums, BCD sums in currency units
  double Real = 0;        // float sums; STDDEV: the sum
  double Squares = 0;     // STDDEV: the sum of squares
  int64_t Count = 0;      // COUNT, and the count of AVG and STDDEV
  std::string Text;       // LIST
  TKDBExprTokenPtr Best;  // MIN and MAX
};

void TKDBQueryManager::Accumulate(const TKDBResultField& f, TKDBAccumulator& a, const TKDBExprToken* value) {
  if (f.FCalculationType == rcCount) {
    if (f.FCountAll || (value && !value->FIsNull)) ++a.Count;
    return;
  }
  if (!value || value->FIsNull) return;
  const uint8_t type = value->FDataType;
  switch (f.FCalculationType) {
    case rcSum: case rcRunSum: case rcAvg:
      AddToTotal(type, value->Data(), a.Real, a.Whole);
      ++a.Count;
      break;
    case rcStdDev: {
      const double x = FloatValue(type, value->Data());
      a.Real += x;
      a.Squares += x * x;
      ++a.Count;
      break;
    }
    case rcMin: case rcMax: {
      if (!a.Best) {
        a.Best = std::make_unique<TKDBExprToken>();
        a.Best->CopyValue(*value);
        break;
      }
      TKDBExprToken outcome;
      BinaryOperation(f.FCalculationType == rcMin ? eoLT : eoGT, *value, *a.Best, FRunLocale, outcome);
      if (ConditionHolds(outcome)) a.Best->CopyValue(*value);
      break;
    }
    case rcList: {
      const std::string s = value->StringValue();
      if (a.Has && !f.FListSeparator.empty()) a.Text += f.FListSeparator;
      a.Text += s;
      break;
    }
    default:
      break;
  }
  a.Has = true;
}

// Writes an accumulator's final value into its column of a group record
// (LIST columns are written when the record is appended).
void TKDBQueryManager::FinishAggregate(const TKDBResultField& f, const TKDBAccumulator& a, uint8_t* record) {
  TKDBCursor& result = *FResultCursor;
  std::array<uint8_t, 1024> buf{};
  const uint8_t out = f.FResultDataType;
  auto putNumber = [&](int64_t whole, double real) {
    switch (out) {
      case kdbFloat: case kdbTimeStamp: PutF64(buf.data(), real); break;
      case kdbBCD: CurrencyToBcd(whole, f.FResultDataDecimals, buf.data()); break;
      default: PutWholeTotal(out, buf.data(), whole); break;
    }
    result.PutField(f.FResultNum, record, buf.data());
  };
  const uint8_t in = f.FDataType;
  switch (f.FCalculationType) {
    case rcCount:
      PutI32(buf.data(), a.Count);
      result.PutField(f.FResultNum, record, buf.data());
      return;
    case rcSum: case rcRunSum:
      if (!a.Has) break;
      if (IsFloatKind(in)) putNumber(int64_t(a.Real), a.Real);
      else putNumber(a.Whole, double(a.Whole) / (in == kdbBCD ? 10000.0 : 1.0));
      return;
    case rcAvg:
      if (!a.Has || a.Count == 0) break;
      if (IsFloatKind(in)) putNumber(0, a.Real / double(a.Count));
      else if (in == kdbBCD) putNumber(DivideCurrency(a.Whole, a.Count), 0);
      else if (out == kdbFloat)  // whole numbers: the exact quotient, rounded once
        putNumber(0, double(static_cast<long double>(a.Whole) / static_cast<long double>(a.Count)));
      else putNumber(a.Whole / a.Count, double(a.Whole / a.Count));
      return;
    case rcStdDev: {
      if (!a.Has) break;
      const double n = double(a.Count);
      const double v = a.Count <= 1 ? 0.0 : std::sqrt(std::max(0.0, (a.Squares - a.Real * a.Real / n) / (n - 1)));
      putNumber(0, v);
      return;
    }
    case rcMin: case rcMax:
      if (!a.Best) break;
      std::memcpy(buf.data(), a.Best->Data(), size_t(std::clamp<int32_t>(a.Best->ValueBufferSize(), 0, 1023)));
      if (out == kdbString && f.FResultDataSize > 0) buf[std::min<size_t>(f.FResultDataSize - 1, 1023)] = 0;
      result.PutField(f.FResultNum, record, buf.data());
      return;
    default:
      return;
  }
  result.PutField(f.FResultNum, record, nullptr);
}

// Reads a column of a result record for HAVING and aggregate expressions.
TKDBEvaluateFieldEvent TKDBQueryManager::ResultRecordValues() {
  return [this, value = std::make_shared<std::vector<uint8_t>>()](const uint8_t* record, TKDBExprToken& token) {
    const bool present = FResultCursor->RecordBuffers().SupplyExpressionFieldValue(const_cast<uint8_t*>(record),
                                                                                   token.FFieldNumber, *value);
    token.SetDataSize(int32_t(std::max<size_t>(value->size(), 1)));
    if (!value->empty()) std::memcpy(token.Data(), value->data(), value->size());
    token.FIsNull = !present;
  };
}

// Aggregate expressions from the finished values, then HAVING: false when
// the group does not qualify.
bool TKDBQueryManager::FinishGroupRecord(uint8_t* record, const std::vector<TKDBExprTokenPtr>& expressions,
                                         TKDBExprToken* having) {
  const TKDBEvaluateFieldEvent onField = ResultRecordValues();
  TKDBCursor& result = *FResultCursor;
  for (size_t i = 0; i < FResultFields.size(); ++i) {
    if (!expressions[i]) continue;
    const TKDBResultField& f = *FResultFields[i];
    TKDBExprToken& tree = *expressions[i];
    EvaluateExpression(tree, record, FRunLocale, onField);
    if (tree.FIsNull) {
      result.PutField(f.FResultNum, record, nullptr);
      continue;
    }
    std::vector<uint8_t> buf(size_t(std::max<int32_t>(f.FResultDataSize, 8)) + 8, 0);
    const size_t n = f.FResultDataType == kdbString
                         ? strnlen(reinterpret_cast<const char*>(tree.Data()),
                                   size_t(std::clamp<int32_t>(tree.FDataSize, 0, tree.ValueBufferSize())))
                         : size_t(std::clamp<int32_t>(tree.ValueBufferSize(), 0, int32_t(buf.size())));
    if (f.FResultDataType == kdbString) CheckResultText(f, n);
    std::memcpy(buf.data(), tree.Data(), std::min(n, buf.size() - 1));
    if (f.FResultDataType == kdbString && f.FResultDataSize > 0) buf[f.FResultDataSize - 1] = 0;
    result.PutField(f.FResultNum, record, buf.data());
  }
  if (!having) return true;
  EvaluateExpression(*having, record, FRunLocale, onField);
  return ConditionHolds(*having);
}

void TKDBQueryManager::AppendGroupRecord(uint8_t* record, const std::vector<const std::string*>& lists) {
  TKDBCursor& result = *FResultCursor;
  for (size_t i = 0; i < FResultFields.size(); ++i) {
    if (!lists[i]) continue;
    const uint16_t field = FResultFields[i]->FResultNum;
    TKDBCursorBlobs& blobs = result.Blobs();
    // Opened as the engine's own, so the append writes it and lets it go.
    blobs.OpenBlob(field, record, kdbBlobReadWrite, true, true);
    if (!lists[i]->empty())
      blobs.PutBlob(field, record, 0, reinterpret_cast<const uint8_t*>(lists[i]->data()), int32_t(lists[i]->size()),
                    true);
  }
  result.AppendRecord(record, false, true, true, true);
}

// The result's rows past the first FTopRows in its primary-index order go.
void TKDBQueryManager::TrimToTop() {
  if (FTopRows < 0) return;
  TKDBCursor& result = *FResultCursor;
  result.ForceRefresh();
  result.SetIndexPos(0);
  std::vector<uint8_t> record(result.RecordSize());
  for (int32_t rows = result.RecordCount(); rows > FTopRows; --rows) {
    result.SetToEnd();
    if (result.GetPriorRecord(record.data()) != 0) break;
    result.DeleteRecord(record.data(), false);
  }
}

// MIN or MAX alone of a plain column of one table without conditions, with
// an ascending index whose first key field is that column.
bool TKDBQueryManager::SimpleMinMaxIndex(uint8_t& indexPos) const {
  if (!FSingleRowResult || FResultFields.size() != 1 || FSourceTables.size() != 1 || !FWhereConjuncts.empty() ||
      !FSubQueries.empty() || FMaxNumOfRows >= 0)
    return false;
  const TKDBResultField& f = *FResultFields[0];
  if ((f.FCalculationType != rcMin && f.FCalculationType != rcMax) || f.FSourceTable != FSourceTables[0].get() ||
      f.FFieldNum == 0)
    return false;
  const TKDBExprToken* arg = f.FExpressionTokens->GetArgumentExpToken(0);
  if (!arg || arg->FTokenType != etFIELD) return false;
  const uint16_t field = f.FFieldNum;
  return FSourceTables[0]->FCursor->IndexAvailableForFields(1, &field, false, true, indexPos);
}

bool TKDBQueryManager::GenerateGroupedRows() {
  TKDBCursor& result = *FResultCursor;
  TKDBSourceTable& master = *FSourceTables[0];
  const TKDBEvaluateFieldEvent onField = RowFieldValues();
  const size_t columns = FResultFields.size();
  // Execution copies: plain expression columns (for the row record) and
  // the arguments of the aggregate columns.
  FColumnTrees.clear();
  std::vector<TKDBExprTokenPtr> arguments(columns), expressions(columns);
  std::vector<size_t> aggregates;
  for (size_t i = 0; i < columns; ++i) {
    const TKDBResultField& f = *FResultFields[i];
    const bool calculated = f.FCalculationType != rcNone;
    FColumnTrees.push_back(f.FIsExpression && !calculated && !f.FIsAggregateExpression
                               ? BuildExecutionTree(*f.FExpressionTokens, FRunLocale, false, false, onField)
                               : nullptr);
    if (calculated) {
      aggregates.push_back(i);
      const TKDBExprToken* arg = f.FExpressionTokens->GetArgumentExpToken(0);
      if (arg && !f.FCountAll) arguments[i] = BuildExecutionTree(*arg, FRunLocale, false, false, onField);
    }
    if (f.FIsAggregateExpression)
      expressions[i] = BuildExecutionTree(*f.FExpressionTokens, FRunLocale, false, false, ResultRecordValues());
  }
  TKDBExprTokenPtr having =
      FHavingExpressionTokens ? BuildExecutionTree(*FHavingExpressionTokens, FRunLocale, false, false,
                                                   ResultRecordValues())
                              : nullptr;

  struct Group {
    std::vector<uint8_t> Record;
    std::vector<TKDBAccumulator> Sums;
  };
  std::vector<Group> groups;
  std::unordered_map<std::string, size_t> byKey;
  std::vector<uint8_t> record(result.RecordSize()), value(1024);
  std::string key;
  auto groupKey = [&](const uint8_t* rec) {
    key.clear();
    for (uint16_t column : FGroupColumns) {
      const TKDBFieldDefinition& d = *result.GetPhysicalFieldDefinitionByNumber(column);
      bool blank = true;
      value.assign(std::max<size_t>(d.DataSize, 1) + 1, 0);
      result.GetField(column, rec, value.data(), blank);
      if (blank) {
        key.push_back('\0');
        continue;
      }
      key.push_back('\1');
      const size_t n = d.DataType == kdbString ? strnlen(reinterpret_cast<const char*>(value.data()), d.DataSize)
                                               : size_t(d.DataSize);
      key.append(reinterpret_cast<const char*>(value.data()), n);
      key.push_back('\0');
    }
  };

  const int32_t denominator = std::max<int32_t>(master.FCursor->RecordCount(), 1);
  const int step = std::max(FStatementManager->ProgressPercent(), 1);
  int32_t masterRows = 0, lastMaster = -1, count = 0;
  int lastPercent = 0;
  bool aborted = false;
  auto reportProgress = [&](int percent) {
    bool abort = false;
    if (FStatementManager->OnAbortProgress) FStatementManager->DoAbortProgress(percent, abort);
    else FStatementManager->DoProgress(percent);
    lastPercent = percent;
    return !abort;
  };
  const auto emit = [&]() -> bool {
    const int32_t physical = master.FCursor->PhysicalRecordNumber();
    if (physical != lastMaster) {
      lastMaster = physical;
      ++masterRows;
      const int percent = int(std::lround(double(masterRows) / denominator * 100.0));
      if (percent >= lastPercent + step && !reportProgress(std::min(percent, 100))) {
        aborted = true;
        return false;
      }
    }
    if (FMaxNumOfRows >= 0 && count >= FMaxNumOfRows) return false;
    ++count;
    BuildResultRecord(record.data());
    groupKey(record.data());
    auto [it, added] = byKey.try_emplace(key, groups.size());
    if (added) groups.push_back({record, std::vector<TKDBAccumulator>(columns)});
    Group& g = groups[it->second];
    for (size_t i : aggregates) {
      TKDBExprToken* arg = arguments[i].get();
      if (arg) EvaluateExpression(*arg, nullptr, FRunLocale, onField, FRowHooks.get());
      Accumulate(*FResultFields[i], g.Sums[i], arg);
    }
    return true;
  };
  // COUNT(*) alone over one table without conditions reads no row: the
  // master cursor knows its record count.
  const bool countOnly = FSingleRowResult && columns == 1 && FResultFields[0]->FCountAll && FSourceTables.size() == 1 &&
                         FWhereConjuncts.empty() && FSubQueries.empty() && FMaxNumOfRows < 0;
  if (countOnly) {
    result.InitRecord(record.data());
    groups.push_back({record, std::vector<TKDBAccumulator>(columns)});
    groups.back().Sums[0].Count = master.FCursor->RecordCount();
  } else if (uint8_t indexPos = 0; SimpleMinMaxIndex(indexPos)) {
    // MIN or MAX of an indexed column: the first value that is not NULL
    // from the low or the high end of the index.
    const TKDBResultField& f = *FResultFields[0];
    TKDBCursor& c = *master.FCursor;
    const uint8_t oldIndex = c.IndexPos();
    std::vector<uint8_t> row(c.RecordSize()), bytes;
    result.InitRecord(record.data());
    groups.push_back({record, std::vector<TKDBAccumulator>(columns)});
    c.SetIndexPos(indexPos);
    const bool fromLow = f.FCalculationType == rcMin;
    if (fromLow) c.SetToBegin();
    else c.SetToEnd();
    while ((fromLow ? c.GetNextRecord(row.data()) : c.GetPriorRecord(row.data())) == 0) {
      if (!c.RecordBuffers().SupplyExpressionFieldValue(row.data(), f.FFieldNum, bytes)) continue;
      auto value = std::make_unique<TKDBExprToken>();
      value->SetType(f.FDataType, f.FSubType, int32_t(std::max<size_t>(bytes.size(), 1)), f.FDataDecimals);
      if (!bytes.empty()) std::memcpy(value->Data(), bytes.data(), bytes.size());
      value->FIsNull = false;
      groups.back().Sums[0].Best = std::move(value);
      break;
    }
    c.SetIndexPos(oldIndex);
  } else {
    ProduceRows(0, emit);
  }
  if (!aborted && lastPercent != 100) reportProgress(100);
  // One grouped row even without any source row: counts 0, the rest NULL;
  // none at all when the reading was stopped.
  if (FSingleRowResult && aborted) groups.clear();
  if (FSingleRowResult && groups.empty() && !aborted) {
    result.InitRecord(record.data());
    groups.push_back({record, std::vector<TKDBAccumulator>(columns)});
  }

  result.SetSuppressRecordIDs(false);
  std::vector<const std::string*> lists(columns, nullptr);
  const bool finishLater = FHasRunSums && !aborted;
  for (Group& g : groups) {
    for (size_t i : aggregates) {
      FinishAggregate(*FResultFields[i], g.Sums[i], g.Record.data());
      lists[i] = FResultFields[i]->FCalculationType == rcList && g.Sums[i].Has ? &g.Sums[i].Text : nullptr;
    }
    if (!finishLater && !FinishGroupRecord(g.Record.data(), expressions, aborted ? nullptr : having.get()))
      continue;
    AppendGroupRecord(g.Record.data(), lists);
  }
  groups.clear();
  if (aborted) return false;
  if (finishLater) RunningSums(expressions, having.get());
  if (FMergeQueries.empty()) TrimToTop();
  return true;
}

// Running sums over the groups in the result's order: the groups are read
// back in that order and written again, each RUNSUM column holding the total
// of its column up to and including the row.
void TKDBQueryManager::RunningSums(const std::vector<TKDBExprTokenPtr>& expressions, TKDBExprToken* having) {
  TKDBCursor& result = *FResultCursor;
  result.ForceRefresh();
  result.SetIndexPos(0);
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint8_t> record(result.RecordSize());
  result.SetToBegin();
  while (result.GetNextRecord(record.data()) == 0) rows.push_back(record);
  result.EmptyTable();
  std::vector<TKDBAccumulator> totals(FResultFields.size());
  std::vector<uint8_t> buf(1024);
  const std::vector<const std::string*> lists(FResultFields.size(), nullptr);
  for (auto& row : rows) {
    for (size_t i = 0; i < FResultFields.size(); ++i) {
      const TKDBResultField& f = *FResultFields[i];
      if (f.FCalculationType != rcRunSum) continue;
      bool blank = true;
      std::fill(buf.begin(), buf.end(), 0);
      result.GetField(f.FResultNum, row.data(), buf.data(), blank);
      if (blank) continue;
      TKDBAccumulator& a = totals[i];
      const bool had = a.Has;
      const uint8_t out = f.FResultDataType;
      AddToTotal(out, buf.data(), a.Real, a.Whole);
      a.Has = true;
      if (!had) continue;
      if (IsFloatKind(out)) PutF64(buf.data(), a.Real);
      else if (out == kdbBCD) CurrencyToBcd(a.Whole, f.FResultDataDecimals, buf.data());
      else PutWholeTotal(out, buf.data(), a.Whole);
      result.PutField(f.FResultNum, row.data(), buf.data());
    }
    if (!FinishGroupRecord(row.data(), expressions, having)) continue;
    result.AppendRecord(row.data(), false, true, true, true);
  }
}

// ------------------------------------------------------------ set operations

bool TKDBQueryManager::MergeResults() {
  TKDBCursor& result = *FResultCursor;
  const size_t visible = VisibleColumnCount();
  std::vector<uint8_t> mine(result.RecordSize()), buf(1024);
  for (const auto& m : FMergeQueries) {
    TKDBCursor& source = *m->FResultCursor;
    const TKDBMergeType type = m->FMergeType;
    const bool distinct = type == mtUnion || type == mtIntersect || type == mtExcept;

    // This result's rows in its order with their digests and row
    // identifiers; the rows of a distinct operation keep one copy of each.
    result.ForceRefresh();
    result.SetIndexPos(0);
    std::vector<TDigestKey> rows;
    std::vector<int32_t> ids;  // record numbers
    std::vector<bool> drop;
    std::set<TDigestKey> present;
    result.SetToBegin();
    while (result.GetNextRecord(mine.data()) == 0) {
      const TDigestKey d = DigestOf(result, mine.data());
      const bool repeated = !present.insert(d).second;
      rows.push_back(d);
      ids.push_back(result.PhysicalRecordNumber());
      drop.push_back(distinct && repeated);
    }

    // The operand's rows, converted into this result's columns.
    std::map<TDigestKey, int32_t> theirs;
    std::vector<uint8_t> other(source.RecordSize()), record(result.RecordSize());
    source.ForceRefresh();
    source.SetIndexPos(kRecordNumberOrder);
    source.SetToBegin();
    while (source.GetNextRecord(other.data()) == 0) {
      result.InitRecord(record.data());
      for (size_t k = 0; k < visible; ++k) {
        const TKDBResultField& to = *FResultFields[k];
        const TKDBResultField& from = *m->FResultFields[k];
        const TKDBFieldDefinition& td = *result.GetPhysicalFieldDefinitionByNumber(to.FResultNum);
        const TKDBFieldDefinition& fd = *source.GetPhysicalFieldDefinitionByNumber(from.FResultNum);
        if (td.DataType == fd.DataType && td.DataSize == fd.DataSize && td.Decimals == fd.Decimals) {
          result.CopyFieldFrom(source, from.FResultNum, other.data(), to.FResultNum, record.data(), true);
          continue;
        }
        bool blank = true;
        std::fill(buf.begin(), buf.end(), 0);
        source.GetField(from.FResultNum, other.data(), buf.data(), blank);
        if (blank) continue;
        if (!ConvertDataValue(fd.DataType, fd.DataSize, fd.Decimals, buf.data(), td.Decimals, td.DataSize,
                              td.DataType))
          ExecuteError("Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation");
        if (td.DataType == kdbString && td.DataSize > 0) buf[std::min<size_t>(td.DataSize - 1, buf.size() - 1)] = 0;
        result.PutField(to.FResultNum, record.data(), buf.data());
      }
      const TDigestKey d = DigestOf(result, record.data());
      switch (type) {
        case mtUnion:
          if (!present.insert(d).second) break;
          [[fallthrough]];
        case mtUnionAll:
          result.AppendRecord(record.data(), false, true, true, true);
          break;
        default:
          ++theirs[d];
          break;
      }
    }

    // INTERSECT keeps, EXCEPT drops, the rows the operand also has; the ALL
    // forms pair the rows off one by one.
    if (type != mtUnion && type != mtUnionAll) {
      for (size_t r = 0; r < rows.size(); ++r) {
        if (drop[r]) continue;
        auto it = theirs.find(rows[r]);
        const bool matched = it != theirs.end() && it->second > 0;
        if (matched && (type == mtIntersectAll || type == mtExceptAll)) --it->second;
        const bool intersect = type == mtIntersect || type == mtIntersectAll;
        drop[r] = intersect ? !matched : matched;
      }
    }
    // By record number: the rows appended above take new ones.
    for (size_t r = 0; r < rows.size(); ++r) {
      if (!drop[r]) continue;
      result.LoadRecordForEdit(ids[r], false);
      std::memcpy(mine.data(), result.CurrentRecordBuffer(), mine.size());
      result.DeleteRecord(mine.data(), false);
    }
    result.ForceRefresh();
  }
  TrimToTop();
  return true;
}

}  // namespace kdb
