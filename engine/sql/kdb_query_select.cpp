// SELECT: preparation (source tables, joins, the select list, the result
// table) and execution (WHERE conditions placed on the source cursors, rows
// made by nested loops over the source tables, the canned result filled or
// the live source cursor handed back), with the plan lines of each step.
//
// The joins are read in the order the statement names its tables; each
// table joins the tables before it (a RIGHT OUTER JOIN of the first two
// tables is read the other way round, as a LEFT OUTER JOIN). A WHERE term
// on one table becomes a filter of that table's cursor, where the filter
// optimiser answers it from the indexes, unless the table is the target of
// an outer join (then it is checked on the joined row). Terms over several
// tables, sub-selects and ON conditions are checked as soon as the tables
// they name are positioned.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/cursor/kdb_sql_services.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/lib/kdb_currency.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/sql/kdb_expr_tree.h"
#include "engine/sql/kdb_filter.h"
#include "engine/sql/kdb_query_manager.h"
#include "engine/sql/kdb_statement_manager.h"
#include "engine/storage/kdb_data_convert.h"
#include "engine/storage/kdb_data_values.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"

namespace kdb {

namespace {

constexpr size_t kMaxResultColumns = 1024;
constexpr size_t kMaxNameLength = 60;
constexpr size_t kMaxOriginLength = 100;
constexpr uint16_t kRecordIDKey = 0xFFFF;

std::string Dashes(const std::string& heading) { return std::string(heading.size(), '-'); }

std::string LastChars(const std::string& s, size_t n) { return s.size() > n ? s.substr(s.size() - n) : s; }

bool IsSubSelectOperator(TKDBExprOperator op) {
  return op == eoSUBIN || op == eoNOTSUBIN || op == eoSUBEXISTS || op == eoNOTSUBEXISTS;
}

template <class F>
void WalkTree(TKDBExprToken* t, const F& visit) {
  if (!t) return;
  visit(*t);
  WalkTree(t->FLeftExpToken.get(), visit);
  WalkTree(t->FRightExpToken.get(), visit);
  for (auto& a : t->FArgumentExpTokens) WalkTree(a.get(), visit);
}

// The AND terms of a condition, left to right.
void SplitConjuncts(TKDBExprToken* t, std::vector<TKDBExprToken*>& terms) {
  if (!t) return;
  if (t->FTokenOperator == eoAND && t->FLeftExpToken && t->FRightExpToken) {
    SplitConjuncts(t->FLeftExpToken.get(), terms);
    SplitConjuncts(t->FRightExpToken.get(), terms);
    return;
  }
  terms.push_back(t);
}

const char* LevelText(TKDBOptimizeLevel level) {
  switch (level) {
    case olFull: return "OPTIMIZED";
    case olPartial: return "PARTIALLY-OPTIMIZED";
    default: return "UN-OPTIMIZED";
  }
}

void RequireBoolean(TKDBExprVerifier& verifier, TKDBExprToken& tree) {
  if (tree.FDataType != kdbBoolean) verifier.ExpectedTypesError(tree, TKDBTypeSets({kdbBoolean}, {0}));
}

// Progress of a run: one step per row of the driving table, reported at
// steps of the session's progress percentage; the handler may ask to stop.
class RowProgress {
 public:
  RowProgress(TKDBStatementManager& statement, TKDBCursor& master)
      : statement_(statement),
        master_(master),
        denominator_(std::max<int32_t>(master.RecordCount(), 1)),
        step_(std::max(statement.ProgressPercent(), 1)) {}
  // False when the handler asked to stop.
  bool Row() {
    const int32_t physical = master_.PhysicalRecordNumber();
    if (physical == lastMaster_) return true;
    lastMaster_ = physical;
    ++rows_;
    const int percent = int(std::lround(double(rows_) / denominator_ * 100.0));
    return percent < lastPercent_ + step_ || Report(std::min(percent, 100));
  }
  void Finish() {
    if (lastPercent_ != 100) Report(100);
  }

 private:
  bool Report(int percent) {
    bool abort = false;
    if (statement_.OnAbortProgress) statement_.DoAbortProgress(percent, abort);
    else statement_.DoProgress(percent);
    lastPercent_ = percent;
    return !abort;
  }
  TKDBStatementManager& statement_;
  TKDBCursor& master_;
  const int32_t denominator_;
  const int step_;
  int32_t rows_ = 0, lastMaster_ = -1;
  int lastPercent_ = 0;
};


// Arithmetic with a NULL literal operand (a + NULL, -NULL) is NULL in every
// row and has no type of its own; as a result column it takes the type of
// its typed operand, so that it can be selected like any other expression.
// A bare NULL literal stays untyped (and is refused as a column).
void TypeNullArithmetic(TKDBExprToken& t) {
  if (t.FDataType != 0) return;
  const TKDBExprToken* typed = nullptr;
  if (t.FTokenType == etBINARY &&
      (t.FTokenOperator == eoADD || t.FTokenOperator == eoSUB || t.FTokenOperator == eoMUL ||
       t.FTokenOperator == eoDIV || t.FTokenOperator == eoMOD) &&
      t.FLeftExpToken && t.FRightExpToken) {
    TypeNullArithmetic(*t.FLeftExpToken);
    TypeNullArithmetic(*t.FRightExpToken);
    typed = t.FLeftExpToken->FDataType != 0 ? t.FLeftExpToken.get() : t.FRightExpToken.get();
  } else if (t.FTokenType == etUNARY && (t.FTokenOperator == eoMINUS || t.FTokenOperator == eoPLUS) &&
             t.FLeftExpToken) {
    TypeNullArithmetic(*t.FLeftExpToken);
    typed = t.FLeftExpToken.get();
  }
  if (!typed || typed->FDataType == 0) return;
  t.FDataType = typed->FDataType;
  t.FSubType = typed->FSubType;
  t.SetDataSize(typed->FDataSize);
  t.FDataDecimals = typed->FDataDecimals;
}

}  // namespace

TKDBResultTable::~TKDBResultTable() {
  Cursor.reset();
  if (OwnsDatabase && Database) Database->SessionManager().CloseDatabase(Database);
}

// ------------------------------------------------------------------ helpers

TKDBSourceTable* TKDBQueryManager::TableOfCursor(const TKDBCursor* cursor) const {
  if (!cursor) return nullptr;
  for (const auto& t : FSourceTables)
    if (t->FCursor.get() == cursor) return t.get();
  return nullptr;
}

// Binds a column reference to a source table: with a qualifier the table
// of that correlation name, without one the first table that has the column.
bool TKDBQueryManager::ResolveColumn(TKDBExprToken& token) {
  for (const auto& t : FSourceTables) {
    if (!token.FSourceAlias.empty() && !SameNameNoCase(token.FSourceAlias, t->CorrelationName())) continue;
    TKDBCursor& c = *t->FCursor;
    for (int pos = 1; pos <= c.PhysicalFieldCount(); ++pos) {
      const TKDBFieldDefinition* f = c.GetPhysicalFieldDefinitionByPos(pos);
      if (!f || f->FieldNum == 0 || !SameNameNoCase(f->FieldName, token.FFieldName)) continue;
      token.FFieldNumber = f->FieldNum;
      token.FSourceAlias = t->CorrelationName();
      token.FDataSource = &c;
      token.FDataType = f->DataType;
      token.FSubType = f->SubType;
      token.SetDataSize(f->DataSize);
      token.FDataDecimals = f->DataDecimals;
      return true;
    }
    if (!token.FSourceAlias.empty()) return false;
  }
  return false;
}

// Column values of the current rows of the source tables; a table without
// a current row (an outer join that found nothing) gives NULL.
TKDBEvaluateFieldEvent TKDBQueryManager::RowFieldValues() {
  return [this, value = std::make_shared<std::vector<uint8_t>>()](const uint8_t*, TKDBExprToken& token) {
    TKDBSourceTable* t = TableOfCursor(token.FDataSource);
    if (!t || t->FNullRow) {
      token.FIsNull = true;
      return;
    }
    const bool present = t->FCursor->RecordBuffers().SupplyExpressionFieldValue(t->FCurRecordBuffer.data(),
                                                                                 token.FFieldNumber, *value);
    token.SetDataSize(int32_t(value->size()));
    if (!value->empty()) std::memcpy(token.Data(), value->data(), value->size());
    token.FIsNull = !present;
  };
}

// ------------------------------------------------------------- preparation

void TKDBQueryManager::PrepareSelect() {
  if (FIdentityOnly) {
    FResultInMemory = FResultTableName.empty();
    OpenResultTable();
    CreateResultTable();
    return;
  }
  if (!FGroupByFields.empty()) FDistinctResult = false;

  OpenSourceTables();
  PrepareJoins();
  PrepareSelectList();
  PrepareGrouping();

  FWhereConjuncts.clear();
  if (FWhereExpressionTokens) {
    FVerifier.OnVerifyField = [this](TKDBExprToken& t) { return ResolveColumn(t); };
    FVerifier.VerifyExpression(*FWhereExpressionTokens, true, true, true);
    RequireBoolean(FVerifier, *FWhereExpressionTokens);
    SplitConjuncts(FWhereExpressionTokens.get(), FWhereConjuncts);
  }

  const bool liveAllowed = FWantLiveResult && FResultTableName.empty() && FSourceTables.size() == 1 && !FDistinctResult &&
                           !FGroupedResult && FMergeQueries.empty() &&
                           !FHasExpressions && FTopRows < 0 && FSubQueries.empty() &&
                           FSubSelectType == sstNone && FMergeType == mtNone &&
                           (!FOrderedResult || FindOrderByIndex(FLiveIndexPos));
  if (liveAllowed) {
    FLiveResult = FInPlaceResult = true;
    TKDBSourceTable& master = *FSourceTables[0];
    if (!FSelectAllColumns) {
      TKDBCursor::TKDBFieldDefinitionList defs;
      for (const auto& f : FResultFields) {
        TKDBFieldDefinition d = *master.FCursor->GetPhysicalFieldDefinitionByNumber(f->FFieldNum);
        d.FieldName = f->FResultName.substr(0, kMaxNameLength);
        d.FieldOrigin = (master.FTableName + "." + f->FFieldName).substr(0, kMaxOriginLength);
        d.OriginFieldNum = f->FFieldNum;
        d.FieldDatabaseOrigin = master.FDatabaseName.substr(0, kMaxOriginLength);
        d.FieldNum = f->FResultNum;
        defs.push_back(d);
      }
      master.FCursor->SetFieldMapping(defs);
    }
    master.FCursor->SetIndexPos(FOrderedResult ? FLiveIndexPos : 0);
    FResultCursor = master.FCursor.get();
    return;
  }
  FResultInMemory = FResultTableName.empty();
  OpenResultTable();
  CreateResultTable();
}

// rows: the records the result holds now (its cursor's count waits for a
// refresh).
bool TKDBQueryManager::ResultOverMemoryBound(int64_t rows) const {
  if (!FResultInMemory || !FResultCursor) return false;
  return rows * FResultCursor->RecordSize() > kInMemoryResultBytes;
}

// The result grew past the bound: the same table is made in the private
// folder and the rows move there as they are, their row identifiers (the
// last key of the result's order) and BLOB values with them. A move that
// fails (a full disk) leaves the result in memory as it was and raises.
void TKDBQueryManager::MoveResultToDisk() {
  std::unique_ptr<TKDBCursor> memory = std::move(FResultTable.Cursor);
  TKDBDatabaseManager* const memoryDatabase = FResultTable.Database;
  const bool ownsMemory = FResultTable.OwnsDatabase;
  TKDBCursor* const memoryCursor = FResultCursor;
  FResultTable.Database = nullptr;
  FResultTable.OwnsDatabase = false;
  FResultInMemory = false;
  try {
    OpenResultTable();
    CreateResultTable();
    TKDBCursor& disk = *FResultCursor;
    memory->ForceRefresh();
    memory->SetIndexPos(kRecordNumberOrder);
    memory->SetToBegin();
    std::vector<uint8_t> from(memory->RecordSize()), to(disk.RecordSize());
    const uint16_t fields = uint16_t(disk.PhysicalFieldCount());
    disk.SetSuppressRecordIDs(true);
    struct TKeepIDsOff {
      TKDBCursor& c;
      ~TKeepIDsOff() { c.SetSuppressRecordIDs(false); }
    } keepIDsOff{disk};
    while (memory->GetNextRecord(from.data()) == 0) {
      // Record-number order walks every slot: only live records move.
      if (GetRecordStatus(from.data()) != 0) continue;
      disk.InitRecord(to.data());
      for (uint16_t f = 1; f <= fields; ++f) disk.CopyFieldFrom(*memory, f, from.data(), f, to.data(), true);
      PutRecordID(to.data(), GetRecordID(from.data()));
      disk.AppendRecord(to.data(), false, true, true, true);
    }
  } catch (...) {
    // The disk table goes (a temporary one with its files); the memory
    // one stays the result.
    try {
      FResultTable.Cursor.reset();
      if (FResultTable.OwnsDatabase && FResultTable.Database)
        FResultTable.Database->SessionManager().CloseDatabase(FResultTable.Database);
    } catch (...) {
    }
    FResultTable.Cursor = std::move(memory);
    FResultTable.Database = memoryDatabase;
    FResultTable.OwnsDatabase = ownsMemory;
    FResultCursor = memoryCursor;
    FResultInMemory = true;
    throw;
  }
  memory.reset();
  if (ownsMemory && memoryDatabase) memoryDatabase->SessionManager().CloseDatabase(memoryDatabase);
}

// An index of the only table whose leading key fields are the ORDER BY
// columns, in their directions and with the ORDER BY's case rule (then
// nothing or the row identifier): it gives a live result its order.
bool TKDBQueryManager::FindOrderByIndex(uint8_t& position) {
  TKDBCursor& cursor = *FSourceTables[0]->FCursor;
  std::vector<std::pair<uint16_t, bool>> keys;
  for (const auto& o : FOrderByFields) {
    const TKDBResultField& f = *FResultFields[FindResultColumn(*o, "ORDER BY") - 1];
    if (f.FIsExpression || f.FCalculationType != rcNone) return false;
    keys.emplace_back(f.FFieldNum, o->FDescending);
  }
  TKDBCursor::TKDBFieldDefinitionList fields;
  uint8_t count = 0;
  TKDBCursor::TKDBIndexDefinitionSlots indexes{};
  cursor.GetTableDefinitions(fields, count, indexes);
  bool textKey = false;
  for (const auto& k : keys)
    if (const TKDBFieldDefinition* d = cursor.GetPhysicalFieldDefinitionByNumber(k.first))
      textKey = textKey || d->DataType == kdbString;
  for (uint8_t pos = 0; pos <= count && pos < 31; ++pos) {
    const TKDBIndexDefinition& d = indexes[pos];
    const size_t n = keys.size();
    if (d.KeyFieldCount < n || d.KeyFieldCount > n + 1) continue;
    if (d.KeyFieldCount == n + 1 && d.KeyFields[n] != kRecordIDKey) continue;
    if (textKey && d.KeyCaseInsensitive != FOrderByCaseInsensitive) continue;
    bool same = true;
    for (size_t k = 0; k < n && same; ++k)
      same = d.KeyFields[k] == keys[k].first && d.KeyDescendingFields[k] == keys[k].second;
    if (!same) continue;
    position = pos;
    return true;
  }
  return false;
}

void TKDBQueryManager::OpenSourceTables() {
  uint16_t order = 1;
  // An UPDATE or DELETE changes its target through the driving table's cursor.
  const bool changing = FQueryType == qtUpdate || FQueryType == qtDelete;
  for (auto& t : FSourceTables) {
    t->Open(DatabaseManager(), FWantLiveResult || (changing && order == 1));
    t->FJoinOrder = order++;
  }
  if (!FLocaleIDSet && !FSourceTables.empty()) FLocaleID = FSourceTables[0]->FCursor->LocaleID();
}

// Each JOIN clause sets how its target joins the tables named before it.
void TKDBQueryManager::PrepareJoins() {
  FVerifier.OnVerifyField = [this](TKDBExprToken& t) { return ResolveColumn(t); };
  auto position = [this](const TKDBSourceTable* t) {
    for (size_t i = 0; i < FSourceTables.size(); ++i)
      if (FSourceTables[i].get() == t) return i;
    return size_t(0);
  };
  for (auto& join : FJoinExpressions) {
    TKDBSourceTable* target = join->FTargetTable;
    if (!target || !join->FJoinTokens) continue;
    TKDBExprToken& condition = *join->FJoinTokens;
    FVerifier.VerifyExpression(condition, true, true, true);
    RequireBoolean(FVerifier, condition);
    const size_t at = position(target);
    bool hasSource = false;
    WalkTree(&condition, [&](TKDBExprToken& n) {
      if (n.FTokenType != etFIELD) return;
      TKDBSourceTable* t = TableOfCursor(n.FDataSource);
      if (!t || t == target) return;
      if (position(t) > at)
        FVerifier.GeneralError(n.FLine, n.FColumn,
                               "Table correlation name " + t->CorrelationName() + " in JOIN clause expression is invalid");
      hasSource = true;
    });
    if (!hasSource)
      FVerifier.GeneralError(condition.FLine, condition.FColumn,
                             "JOIN clause expression for table " + target->CorrelationName() + " is invalid");
    target->FJoinType = join->FJoinType;
    target->FJoinTokens = std::move(join->FJoinTokens);
  }
  // A RIGHT OUTER JOIN reads its target first; the tables before it become
  // one optional group, the target of a LEFT OUTER JOIN: a driving row that
  // no combination of the group matches still gives one row, the group's
  // columns NULL. Its condition is checked where the last table it names
  // of the group is read.
  for (size_t i = 1; i < FSourceTables.size(); ++i) {
    TKDBSourceTable& t = *FSourceTables[i];
    if (t.FJoinType != jtRightOuter) continue;
    for (size_t j = 0; j < i; ++j)
      if (FSourceTables[j]->FJoinType == jtLeftOuter || FSourceTables[j]->FJoinType == jtRightOuter)
        FVerifier.GeneralError(t.FLine, t.FColumn, "A RIGHT OUTER JOIN after another OUTER JOIN is not available");
    size_t deepest = 0;
    WalkTree(t.FJoinTokens.get(), [&](TKDBExprToken& node) {
      if (node.FTokenType != etFIELD) return;
      for (size_t j = 0; j < i; ++j)
        if (FSourceTables[j]->FCursor.get() == node.FDataSource) deepest = std::max(deepest, j);
    });
    AndJoin(FSourceTables[deepest]->FJoinTokens, std::move(t.FJoinTokens));
    FSourceTables[0]->FJoinType = jtLeftOuter;
    t.FJoinType = jtNone;
    std::rotate(FSourceTables.begin(), FSourceTables.begin() + std::ptrdiff_t(i),
                FSourceTables.begin() + std::ptrdiff_t(i) + 1);
    FSourceTables[1]->FOuterGroupEnd = i;
  }
  for (size_t i = 0; i < FSourceTables.size(); ++i)
    if (FSourceTables[i]->FJoinType == jtLeftOuter && FSourceTables[i]->FOuterGroupEnd < i)
      FSourceTables[i]->FOuterGroupEnd = i;
  uint16_t order = 1;
  for (auto& t : FSourceTables) t->FJoinOrder = order++;
  FJoinedResult = FSourceTables.size() > 1;
}

// Stars expanded, every column resolved, typed, numbered and named.
void TKDBQueryManager::PrepareSelectList() {
  for (size_t i = 0; i < FResultFields.size(); ++i)
    if (FResultFields[i]->FFieldName == "*" && FResultFields[i]->FCalculationType == rcNone) {
      ExpandStar(i);
      --i;  // the position now holds the first expanded column (or the next item)
    }
  if (FResultFields.size() > kMaxResultColumns) {
    const TKDBExprToken& t = *FResultFields[kMaxResultColumns]->FExpressionTokens;
    FVerifier.GeneralError(t.FLine, t.FColumn,
                           "Maximum number of columns (" + std::to_string(kMaxResultColumns) + ") exceeded");
  }
  if (FSubSelectType == sstSubSelect && FResultFields.size() > 1) {
    const TKDBExprToken& t = *FResultFields[1]->FExpressionTokens;
    FVerifier.GeneralError(t.FLine, t.FColumn, "The number of columns in an IN sub-query cannot be more than 1");
  }
  FVerifier.OnVerifyField = [this](TKDBExprToken& t) { return ResolveColumn(t); };
  uint16_t number = 1;
  for (auto& f : FResultFields) {
    f->FResultNum = number++;
    TKDBExprToken& t = *f->FExpressionTokens;
    FVerifier.VerifyExpression(t, false, true, false);
    if (PrepareAggregateColumn(*f)) continue;
    if (t.FTokenType == etFIELD) {
      f->FIsExpression = false;
      f->FSourceTable = TableOfCursor(t.FDataSource);
      f->FFieldNum = t.FFieldNumber;
      f->FFieldName = t.FFieldName;
      f->FAliasName = t.FSourceAlias;
      const TKDBFieldDefinition& d = *f->FSourceTable->FCursor->GetPhysicalFieldDefinitionByNumber(t.FFieldNumber);
      f->FDataType = f->FResultDataType = d.DataType;
      f->FSubType = f->FResultSubType = d.SubType;
      f->FDataSize = f->FResultDataSize = d.DataSize;
      f->FDataDecimals = f->FResultDataDecimals = d.DataDecimals;
      continue;
    }
    f->FIsExpression = true;
    FHasExpressions = true;
    TypeNullArithmetic(t);
    uint8_t type = t.FDataType;
    int32_t size = t.FDataSize;
    if (type == 0 || t.FTokenType == etNULL) FVerifier.GeneralError(t.FLine, t.FColumn, "Invalid column expression");
    if (type == kdbString) {
      if (size > 513 || size <= 1) size = 513;
    } else if (type == kdbBytes || type == kdbVarBytes) {
      if (size > 512)
        FVerifier.GeneralError(t.FLine, t.FColumn,
                               "Maximum field size (512) exceeded for column expression " + ExpressionText(&t));
      if (size == 0) size = 512;
    } else if (type == kdbBlob) {
      FVerifier.GeneralError(t.FLine, t.FColumn, "BLOB column expressions are not available");
    }
    f->FDataType = f->FResultDataType = type;
    f->FSubType = f->FResultSubType = t.FSubType;
    f->FDataSize = f->FResultDataSize = uint16_t(size);
    f->FDataDecimals = f->FResultDataDecimals = t.FDataDecimals;
  }
  AppendHiddenAggregateColumns();
  MakeResultNames();
  if (FDistinctResult)
    for (const auto& f : FResultFields)
      if (f->FResultDataType == kdbBlob)
        FVerifier.GeneralError(f->FExpressionTokens->FLine, f->FExpressionTokens->FColumn, "Invalid DISTINCT BLOB column");
}

// The result column an ORDER BY or GROUP BY item names: by number, or by
// source column (with its qualifier) or result name; 0 never comes back.
uint16_t TKDBQueryManager::FindResultColumn(const TKDBGroupByField& item, const char* clause) {
  const TKDBExprToken* t = item.FExpressionTokens.get();
  if (item.FFieldNum != 0) {
    // Hidden columns (the parts of aggregate expressions) cannot be named.
    if (item.FFieldNum > VisibleColumnCount()) FVerifier.ExpectedExpressionError(*t, "column number");
    if (FResultFields[item.FFieldNum - 1]->FResultDataType == kdbBlob)
      FVerifier.GeneralError(t->FLine, t->FColumn, std::string("Invalid ") + clause + " BLOB column number");
    return item.FFieldNum;
  }
  for (const auto& f : FResultFields) {
    if (f->FIsHidden) continue;
    const bool plain = f->FCalculationType == rcNone && !f->FIsExpression;
    const bool match = !item.FAliasName.empty()
                           ? plain && SameNameNoCase(f->FAliasName, item.FAliasName) &&
                                 SameNameNoCase(f->FFieldName, item.FFieldName)
                           : (plain && SameNameNoCase(f->FFieldName, item.FFieldName)) ||
                                 SameNameNoCase(f->FResultName, item.FFieldName);
    if (!match) continue;
    if (f->FResultDataType == kdbBlob)
      FVerifier.GeneralError(t->FLine, t->FColumn, std::string("Invalid ") + clause + " BLOB column name");
    return f->FResultNum;
  }
  FVerifier.ExpectedExpressionError(*t, "column name");
}

void TKDBQueryManager::ExpandStar(size_t position) {
  std::unique_ptr<TKDBResultField> item = std::move(FResultFields[position]);
  FResultFields.erase(FResultFields.begin() + std::ptrdiff_t(position));
  const TKDBExprToken& star = *item->FExpressionTokens;
  if (item->FResultExpressionTokens)
    FVerifier.GeneralError(item->FResultExpressionTokens->FLine, item->FResultExpressionTokens->FColumn,
                           "Invalid use of column correlation name " + item->FResultName);
  std::vector<TKDBSourceTable*> tables;
  for (const auto& t : FSourceTables)
    if (item->FAliasName.empty() || SameNameNoCase(item->FAliasName, t->CorrelationName())) tables.push_back(t.get());
  if (tables.empty()) FVerifier.ExpectedExpressionError(star, "column name");
  std::sort(tables.begin(), tables.end(),
            [](const TKDBSourceTable* a, const TKDBSourceTable* b) { return a->FOutputOrder < b->FOutputOrder; });
  size_t at = position;
  for (TKDBSourceTable* t : tables) {
    TKDBCursor& c = *t->FCursor;
    for (int pos = 1; pos <= c.PhysicalFieldCount(); ++pos) {
      const TKDBFieldDefinition* d = c.GetPhysicalFieldDefinitionByPos(pos);
      if (!d || d->FieldNum == 0 || d->Hidden) continue;
      auto f = std::make_unique<TKDBResultField>(this);
      f->FSourceTable = t;
      f->FAliasName = t->CorrelationName();
      f->FFieldName = d->FieldName;
      f->FFieldNum = d->FieldNum;
      f->FResultName = LastChars(d->FieldName, kMaxNameLength);
      f->FAutoResultName = false;
      f->FExpressionLiteral = d->FieldName;
      auto token = std::make_unique<TKDBExprToken>();
      token->FTokenType = etFIELD;
      token->FTokenOperator = eoFIELD;
      token->FTokenLiteral = d->FieldName;
      token->FFieldName = d->FieldName;
      token->FSourceAlias = f->FAliasName;
      token->FLine = star.FLine;
      token->FColumn = star.FColumn;
      f->FExpressionTokens = std::move(token);
      FResultFields.insert(FResultFields.begin() + std::ptrdiff_t(at++), std::move(f));
    }
  }
}

// Names from AS (its last 60 characters), the column, or "Expression";
// a name equal to RecordID, RecordHash or an earlier column's (ignoring
// case) gets "_1", "_2", ... until no name clashes.
void TKDBQueryManager::MakeResultNames() {
  std::vector<std::string> bases;
  for (auto& f : FResultFields) {
    std::string base;
    if (!f->FAutoResultName && !f->FResultName.empty()) base = LastChars(f->FResultName, kMaxNameLength);
    else if (f->FCalculationType == rcList && !f->FCountAll && f->FFieldName.empty())
      base = "List of Expr";  // the one name spelt so
    else if (f->FCalculationType != rcNone) base = AggregateBaseName(*f);
    else if (!f->FIsExpression) base = f->FFieldName;
    else base = "Expression";
    bases.push_back(base);
    f->FResultName = base;
  }
  auto clashes = [&](size_t i) {
    const std::string& name = FResultFields[i]->FResultName;
    if (SameNameNoCase(name, "RecordID") || SameNameNoCase(name, "RecordHash")) return true;
    for (size_t j = 0; j < i; ++j)
      if (SameNameNoCase(name, FResultFields[j]->FResultName)) return true;
    return false;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < FResultFields.size(); ++i) {
      for (int k = 1; clashes(i); ++k) {
        const std::string suffix = "_" + std::to_string(k);
        FResultFields[i]->FResultName = LastChars(bases[i], kMaxNameLength - suffix.size()) + suffix;
        changed = true;
      }
    }
  }
}

// No INTO: a temporary table in the session's private folder. INTO a name
// with a folder: that folder ("Memory" is the in-memory database); INTO a
// bare name: the statement's own database.
void TKDBQueryManager::OpenResultTable() {
  TKDBDatabaseManager& statementDatabase = DatabaseManager();
  TKDBSessionManager& session = SessionManager();
  const std::string& dataExtension = statementDatabase.EngineManager().DataExtension;
  auto dropExtension = [](std::string name, const std::string& ext) {
    if (!ext.empty() && name.size() > ext.size() && SameNameNoCase(name.substr(name.size() - ext.size()), ext))
      name.resize(name.size() - ext.size());
    return name;
  };
  std::string tableName;
  bool temporary = false;
  std::string into = FResultTableName;
  std::replace(into.begin(), into.end(), '/', '\\');
  if (into.empty()) {
    // A result no larger than the bound lives in memory: no file is made,
    // named or removed for it. The in-memory files are the process's, and
    // the name carries the thread, as a private folder's does.
    if (FResultInMemory) {
      std::string path;
      session.DoGetPath("Memory", path);
      FResultTable.Database = session.OpenDatabase("Memory", path, false);
    } else {
      const std::string folder = session.PrivateDirectory();
      FResultTable.Database = session.OpenDatabase(folder, folder, false);
    }
    FResultTable.OwnsDatabase = true;
    tableName = dropExtension(FResultTable.Database->GetTempTableName(),
                              statementDatabase.EngineManager().DataTempExtension);
    temporary = true;
    FResultErrorName = "query (" + tableName + ")";
  } else if (const size_t slash = into.rfind('\\'); slash != std::string::npos) {
    std::string folder = into.substr(0, slash);
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    const size_t last = folder.rfind('\\');
    const std::string lastPart = last == std::string::npos ? folder : folder.substr(last + 1);
    if (SameNameNoCase(lastPart, "Memory")) {
      std::string path;
      session.DoGetPath("Memory", path);
      FResultTable.Database = session.OpenDatabase("Memory", path, false);
    } else {
      FResultTable.Database = session.OpenDatabase(folder, folder, false);
    }
    FResultTable.OwnsDatabase = true;
    tableName = dropExtension(into.substr(slash + 1), dataExtension);
  } else {
    FResultTable.Database = &statementDatabase;
    tableName = dropExtension(into, dataExtension);
  }
  auto cursor = std::make_unique<TKDBCursor>(*FResultTable.Database);
  cursor->SetTableName(tableName);
  if (temporary) cursor->SetErrorTableName(FResultErrorName);
  cursor->SetExclusive(true);
  cursor->SetTemporary(temporary);
  cursor->SetResultSet(true);
  FResultTable.Cursor = std::move(cursor);
}

void TKDBQueryManager::CreateResultTable() {
  TKDBCursor& cursor = *FResultTable.Cursor;
  TKDBCursor::TKDBFieldDefinitionList fields;
  TKDBCursor::TKDBIndexDefinitionSlots indexes = DefaultIndexDefinitions();
  if (FIdentityOnly) {
    TKDBFieldDefinition d;
    d.FieldName = "Identity";
    d.DataType = kdbInteger;
    fields.push_back(d);
  }
  for (const auto& f : FResultFields) {
    TKDBFieldDefinition d;
    if (!f->FIsExpression) {
      d = *f->FSourceTable->FCursor->GetPhysicalFieldDefinitionByNumber(f->FFieldNum);
      d.FieldOrigin = (f->FSourceTable->FTableName + "." + f->FFieldName).substr(0, kMaxOriginLength);
      d.FieldDatabaseOrigin = f->FSourceTable->FDatabaseName.substr(0, kMaxOriginLength);
      // A text column widened to hold a set operand's longer texts.
      if (d.DataType == kdbString && f->FResultDataSize > d.DataSize)
        d.Length = uint16_t(d.SubType == kdbSubWideChar ? f->FResultDataSize / 2 : f->FResultDataSize - 1);
    } else {
      d.DataType = f->FResultDataType;
      d.SubType = f->FResultSubType;
      if (d.DataType == kdbString) d.Length = uint16_t(f->FResultDataSize - 1);
      else if (d.DataType == kdbBytes || d.DataType == kdbVarBytes) d.Length = f->FResultDataSize;
      else if (d.DataType == kdbBCD) d.Decimals = f->FResultDataDecimals;
    }
    d.FieldName = f->FResultName.substr(0, kMaxNameLength);
    d.Description.clear();
    d.Required = false;
    d.CharCase = 0;
    d.Minimum.clear();
    d.Maximum.clear();
    d.Default.clear();
    d.Compression = 0;
    d.ExpressionField = false;
    d.ExpressionTokens = nullptr;
    d.Hidden = f->FIsHidden;
    fields.push_back(d);
  }
  LayOutFieldDefinitions(fields);

  // The primary index: the ORDER BY columns, else the master's primary key
  // columns that the result copies; the row identifier always ends it.
  TKDBIndexDefinition& primary = indexes[0];
  std::vector<std::pair<uint16_t, bool>> keys;
  if (FOrderedResult) {
    for (const auto& o : FOrderByFields) {
      const uint16_t column = FindResultColumn(*o, "ORDER BY");
      if (keys.size() < 127) keys.emplace_back(column, o->FDescending);
    }
  } else if (!FGroupColumns.empty()) {
    for (uint16_t column : FGroupColumns)
      if (keys.size() < 127) keys.emplace_back(column, false);
  } else if (FGroupedResult) {
    // one row: no order of its own
  } else if (TKDBSourceTable* master = MasterSourceTable()) {
    TKDBCursor::TKDBFieldDefinitionList masterFields;
    uint8_t masterIndexCount = 0;
    TKDBCursor::TKDBIndexDefinitionSlots masterIndexes{};
    master->FCursor->GetTableDefinitions(masterFields, masterIndexCount, masterIndexes);
    const TKDBIndexDefinition& mp = masterIndexes[0];
    for (size_t k = 0; k < mp.KeyFieldCount && k < kMaxKeyFields; ++k) {
      const uint16_t field = mp.KeyFields[k];
      if (field == kRecordIDKey || field == 0xFFFE) continue;
      for (const auto& f : FResultFields)
        if (!f->FIsExpression && f->FSourceTable == master && f->FFieldNum == field && f->FResultDataType != kdbBlob) {
          if (keys.size() < 127) keys.emplace_back(f->FResultNum, mp.KeyDescendingFields[k]);
          break;
        }
    }
  }
  if (!keys.empty()) {
    primary = TKDBIndexDefinition{};
    bool allDescending = true;
    for (size_t k = 0; k < keys.size(); ++k) {
      primary.KeyFields[k] = keys[k].first;
      primary.KeyDescendingFields[k] = keys[k].second;
      allDescending = allDescending && keys[k].second;
    }
    primary.KeyFields[keys.size()] = kRecordIDKey;
    primary.KeyFieldCount = uint8_t(keys.size() + 1);
    primary.KeyUnique = true;
    primary.KeyCaseInsensitive = FOrderedResult && FOrderByCaseInsensitive;
    primary.KeyDescending = FOrderedResult && allDescending;
    primary.KeyCompressionType = icFull;
  }

  int32_t blobBlockSize = FBlobBlockSize;
  for (const auto& t : FSourceTables) blobBlockSize = std::max(blobBlockSize, t->FCursor->BlobBlockSize());
  const int32_t pageSize = TKDBCursor::GetMaxPageSize(fields, 0, indexes);
  const bool encrypted = FEncrypted && !FEncryptionPassword.empty();
  TKDBSessionManager& session = SessionManager();
  const bool addPassword = encrypted && !session.CheckForPassword(FEncryptionPassword);
  if (addPassword) session.AddPassword(FEncryptionPassword);
  try {
    cursor.CreateTable(FLocaleID, FUserMajorVersion, FUserMinorVersion, encrypted, FEncryptionPassword, FDescription,
                       pageSize, blobBlockSize, 0, nullptr, {}, {}, true, fields, 0, indexes, true);
  } catch (...) {
    if (addPassword) session.DeletePassword(FEncryptionPassword);
    throw;
  }
  if (addPassword) session.DeletePassword(FEncryptionPassword);
  cursor.SetSuppressTriggers(true);
  FResultCursor = &cursor;
}

// --------------------------------------------------------------- execution

bool TKDBQueryManager::ExecuteSelect() {
  const bool plan = GeneratePlan();
  TKDBCursor& result = *FResultCursor;
  if (FIdentityOnly) {
    result.DropFilter(0);
    result.EmptyTable();
    std::vector<uint8_t> record(result.RecordSize());
    result.InitRecord(record.data());
    uint8_t value[4];
    PutLEInt32(value, SessionManager().SessionLastAutoInc());
    result.PutField(1, record.data(), value);
    result.AppendRecord(record.data(), false, true, true, true);
    result.ForceRefresh();
    result.SetIndexPos(0);
    result.SetToBegin();
    FRowsAffected = result.RecordCount();
    return true;
  }

  StartRun();

  if (plan) {
    AddPlanLine("Result Set Generation");
    AddPlanLine("---------------------");
    AddPlanLine("");
    const std::string table = MasterSourceTable()->FTableName;
    if (FLiveResult) {
      AddPlanLine("Result set will be live");
      AddPlanLine("Result set will consist of one or more rows");
      const TKDBCursor& live = *FResultCursor;
      if (live.IndexPos() == kRecordNumberOrder)
        AddPlanLine("Result set will be in physical record order for the table " + table);
      else if (live.IndexPos() == 0)
        AddPlanLine("Result set will be ordered by the primary index for the table " + table);
      else
        AddPlanLine("Result set will be ordered by the secondary index " + live.IndexName() + " for the table " +
                    table);
    } else {
      AddPlanLine("Result set will be canned");
      if (FSingleRowResult) {
        AddPlanLine("Result set will consist of one grouped row");
      } else if (FGroupedResult) {
        AddPlanLine("Result set will consist of one or more grouped rows");
        AddPlanLine("Result set will be grouped by the following column(s) using a temporary index:");
        for (uint16_t column : FGroupColumns) AddPlanLine(FResultFields[column - 1]->FResultName);
        if (FHavingExpressionTokens) {
          AddPlanLine("The expression:");
          AddPlanLine(ExpressionText(FHavingExpressionTokens.get()));
          AddPlanLine("will be applied to each grouped row in the result set after the result set is generated");
        }
      } else if (FDistinctResult) {
        AddPlanLine("Result set will consist of one or more distinct rows");
        AddPlanLine("Duplicate result set rows will be removed using a temporary index on all of the result set "
                    "columns");
      } else {
        AddPlanLine("Result set will consist of one or more rows");
      }
      if (FGroupedResult && !FSingleRowResult && !FOrderedResult)
        AddPlanLine("Result set will be ordered by the temporary index created for the grouping");
      if (!FMergeQueries.empty())
        AddPlanLine("Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT "
                    "operations, and any distinct merging will use a temporary index");
      if (FOrderedResult && !FAutoOrderedResult) {
        AddPlanLine(std::string("Result set will be ordered by the following column(s) using a ") +
                    (FOrderByCaseInsensitive ? "case-insensitive" : "case-sensitive") + " temporary index:");
        TKDBCursor::TKDBFieldDefinitionList fields;
        uint8_t count = 0;
        TKDBCursor::TKDBIndexDefinitionSlots indexes{};
        result.GetTableDefinitions(fields, count, indexes);
        for (size_t k = 0; k < indexes[0].KeyFieldCount; ++k) {
          const uint16_t field = indexes[0].KeyFields[k];
          if (field == kRecordIDKey || field == 0xFFFE || field == 0 || field > FResultFields.size()) continue;
          AddPlanLine(FResultFields[field - 1]->FResultName + (indexes[0].KeyDescendingFields[k] ? " DESC" : " ASC"));
        }
      }
    }
    AddPlanLine("");
  }

  if (!FLiveResult) {
    result.DropFilter(0);
    result.EmptyTable();
    result.SetIndexPos(FSubSelectType == sstSubSelect ? kRecordNumberOrder : 0);
  }
  PlaceWhereConditions();

  bool completed = true;
  if (FLiveResult) {
    result.SetToBegin();
    FRowsAffected = result.RecordCount();
  } else {
    FSubSelectCollected = false;
    completed = FGroupedResult ? GenerateGroupedRows() : GenerateRows();
    if (completed && !FMergeQueries.empty()) completed = MergeResults();
    if (FResultInMemory) {
      FResultCursor->ForceRefresh();
      if (ResultOverMemoryBound(FResultCursor->RecordCount())) MoveResultToDisk();
    }
    TKDBCursor& made = *FResultCursor;  // the table may have moved to disk
    made.ForceRefresh();
    made.SetIndexPos(FSubSelectType == sstSubSelect ? kRecordNumberOrder : 0);
    made.SetToBegin();
    FRowsAffected = made.RecordCount();
    if (FSubSelectType == sstSubSelect) {
      if (FSubSelectCollected)
        FRowsAffected = FSubSelectRows;
      else
        ReadSubSelectValues();
    }
  }
  return completed;
}

// Start of a run: no filter of an earlier run stays; the plan lists the
// tables.
void TKDBQueryManager::StartRun() {
  const bool plan = GeneratePlan();
  for (auto& t : FSourceTables) {
    t->FCursor->DropFilter(0);
    t->FEndOfTable = false;
    t->FNullRow = false;
    t->FJoinFilterHandle = 0;
    t->FJoinPlanWritten = false;
  }
  FRunLocale = FLocaleID;
  if (plan) {
    AddPlanLine("Tables Involved");
    AddPlanLine("---------------");
    AddPlanLine("");
  }
  for (auto& t : FSourceTables) {
    t->FCursor->Refresh();
    if (plan)
      AddPlanLine(t->FTableName + " (" + t->CorrelationName() + ") table opened " +
                  (t->FExclusive ? "exclusive" : "shared") + ", has " +
                  std::to_string(t->FCursor->TotalRecordCount()) + " rows");
  }
  if (plan) AddPlanLine("");
}

// ------------------------------------------------ UPDATE and DELETE joined

void TKDBQueryManager::PrepareJoinedChange() {
  // Reading from the right table first would take the driving place from
  // the target.
  for (const auto& join : FJoinExpressions) {
    if (join->FJoinType != jtRightOuter || !join->FTargetTable) continue;
    const TKDBSourceTable& t = *join->FTargetTable;
    FVerifier.GeneralError(t.FLine, t.FColumn, t.FTableName + " table cannot be the target of a RIGHT OUTER JOIN");
  }
  OpenSourceTables();
  PrepareJoins();
  FWhereConjuncts.clear();
  if (FWhereExpressionTokens) {
    FVerifier.OnVerifyField = [this](TKDBExprToken& t) { return ResolveColumn(t); };
    FVerifier.VerifyExpression(*FWhereExpressionTokens, true, true, true);
    if (FWhereExpressionTokens->FDataType != kdbBoolean)
      FVerifier.GeneralError(*FWhereExpressionTokens, "WHERE clause expression must be a boolean expression");
    SplitConjuncts(FWhereExpressionTokens.get(), FWhereConjuncts);
  }
}

void TKDBQueryManager::EvaluateJoinedRow(TKDBExprToken& tree) {
  EvaluateExpression(tree, nullptr, FRunLocale, RowFieldValues(), FRowHooks.get());
}

bool TKDBQueryManager::ReadJoinedRows(const std::function<bool()>& row) {
  StartRun();
  PlaceWhereConditions();
  return ProduceRows(0, row);
}

// Execution copies of the conditions for this run: WHERE terms on one table
// as filters of its cursor (or, on an outer join's target, checked on the
// joined row), everything else checked when the tables it names are read.
void TKDBQueryManager::PlaceWhereConditions() {
  const bool plan = GeneratePlan();
  const size_t n = FSourceTables.size();
  FConditionsAt.clear();
  FConditionsAt.resize(n);
  FGroupMatched.assign(n, false);
  FSubSelectArgs.clear();
  const TKDBEvaluateFieldEvent onField = RowFieldValues();
  FRowHooks = std::make_unique<TKDBEvaluateHooks>(CursorEvaluateHooks(*MasterSourceTable()->FCursor));
  FRowHooks->OnSubSelectHasRows = [this](TKDBExprToken& sub, const uint8_t*) {
    const auto* q = static_cast<const TKDBQueryManager*>(sub.FSourceObject);
    if (!q) return false;
    auto it = FSubSelectArgs.find(&sub);
    if (it == FSubSelectArgs.end()) return q->SubSelectHasRows();
    return q->SubSelectContains(*it->second, FRunLocale);
  };
  auto noteSubSelects = [this](TKDBExprToken* tree) {
    WalkTree(tree, [this](TKDBExprToken& t) {
      if ((t.FTokenOperator == eoSUBIN || t.FTokenOperator == eoNOTSUBIN) && t.ArgumentCount() >= 2 &&
          t.GetArgumentExpToken(0) && t.GetArgumentExpToken(1))
        FSubSelectArgs[t.GetArgumentExpToken(1)] = t.GetArgumentExpToken(0);
    });
  };
  auto levelOf = [this](TKDBExprToken* tree, std::set<size_t>& tables, bool& subSelect) {
    subSelect = false;
    WalkTree(tree, [&](TKDBExprToken& t) {
      if (IsSubSelectOperator(t.FTokenOperator)) subSelect = true;
      if (t.FTokenType != etFIELD) return;
      for (size_t i = 0; i < FSourceTables.size(); ++i)
        if (FSourceTables[i]->FCursor.get() == t.FDataSource) tables.insert(i);
    });
    return tables.empty() ? size_t(0) : *tables.rbegin();
  };

  struct Placed {
    TKDBExprToken* Term;
    size_t Level;
    bool Scan;  // over several tables, or with a sub-select
  };
  std::vector<Placed> terms;
  for (TKDBExprToken* term : FWhereConjuncts) {
    std::set<size_t> tables;
    bool subSelect = false;
    const size_t level = levelOf(term, tables, subSelect);
    terms.push_back({term, level, subSelect || tables.size() > 1});
  }
  // A WHERE term joining a table to tables read before it (inner or
  // cartesian join) joins that table's ON condition for this run.
  std::vector<bool> joinedTerm(terms.size(), false);
  for (auto& t : FSourceTables) t->FWhereJoinTerms.clear();
  for (size_t k = 0; k < terms.size() && !FNoWhereJoins; ++k) {
    const Placed& p = terms[k];
    TKDBSourceTable& t = *FSourceTables[p.Level];
    // Only a comparison of two plain columns is a join; anything else over
    // several tables stays a scan condition.
    const TKDBExprToken& term = *p.Term;
    const bool columnComparison =
        (term.FTokenOperator == eoEQ || term.FTokenOperator == eoNE || term.FTokenOperator == eoGT ||
         term.FTokenOperator == eoLT || term.FTokenOperator == eoGE || term.FTokenOperator == eoLE) &&
        term.FLeftExpToken && term.FRightExpToken && term.FLeftExpToken->FTokenType == etFIELD &&
        term.FRightExpToken->FTokenType == etFIELD && term.FLeftExpToken->FDataSource != term.FRightExpToken->FDataSource;
    if (!p.Scan || !columnComparison || p.Level == 0 || (t.FJoinType != jtNone && t.FJoinType != jtInner) ||
        InOuterGroup(p.Level))
      continue;
    if (t.FJoinTokens) {
      bool onSubSelect = false;
      WalkTree(t.FJoinTokens.get(), [&](TKDBExprToken& node) { onSubSelect = onSubSelect || IsSubSelectOperator(node.FTokenOperator); });
      if (onSubSelect) continue;
    }
    t.FWhereJoinTerms.push_back(p.Term);
    joinedTerm[k] = true;
  }

  // ON conditions: a filter of the target's cursor for each driving row;
  // one with a sub-select is checked on each candidate row instead.
  for (size_t i = 0; i < n; ++i) {
    TKDBSourceTable& t = *FSourceTables[i];
    t.FJoinByFilter = !t.FWhereJoinTerms.empty();
    if (!t.FJoinTokens) continue;
    bool subSelect = false;
    WalkTree(t.FJoinTokens.get(), [&](TKDBExprToken& node) { subSelect = subSelect || IsSubSelectOperator(node.FTokenOperator); });
    if (!subSelect) {
      t.FJoinByFilter = true;
      continue;
    }
    auto tree = BuildExecutionTree(*t.FJoinTokens, FRunLocale, false, false, onField);
    noteSubSelects(tree.get());
    FConditionsAt[i].emplace_back(std::move(tree), false);
  }
  for (size_t i = 1; i < n; ++i) PlanJoinSeek(i);

  std::vector<std::string> scanTexts;
  auto rowCondition = [&](const Placed& p, bool afterJoin) {
    auto tree = BuildExecutionTree(*p.Term, FRunLocale, false, false, onField);
    noteSubSelects(tree.get());
    FConditionsAt[p.Level].emplace_back(std::move(tree), afterJoin);
  };
  auto block = [&](const std::string& text, const std::string& verdict) {
    AddPlanLine("The expression:");
    AddPlanLine("");
    AddPlanLine(text);
    AddPlanLine("");
    AddPlanLine(verdict);
    AddPlanLine("");
  };
  auto heading = [&](bool optimizedOnly) {
    if (!plan || FWhereConjuncts.empty()) return;
    const std::string h = optimizedOnly ? "WHERE Clause Execution (Optimized Only)"
                                        : "WHERE Clause Execution (Optimized and Un-Optimized)";
    AddPlanLine(h);
    AddPlanLine(Dashes(h));
    AddPlanLine("");
    if (!FNoWhereJoins) {
      AddPlanLine("Optimizer will attempt to move any joins in the WHERE clause into the JOIN clause");
      AddPlanLine("Use the NOWHEREJOINS clause at the end of the SQL statement to force the optimizer to leave the "
                  "joins in the WHERE clause so that they are evaluated after the JOIN clause expressions");
      AddPlanLine("");
    }
    if (ContainsTextSearch(FWhereExpressionTokens.get())) {
      AddPlanLine("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O "
                  "costs");
      AddPlanLine("");
    }
    if (ContainsNot(FWhereExpressionTokens.get())) {
      AddPlanLine("NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the "
                  "need for an additional record scan to remove deleted records");
      AddPlanLine("");
    }
  };
  // A one-table term on table i as a filter of its cursor; the level it got.
  auto filterTerm = [&](const Placed& p, bool write) {
    TKDBSourceTable& t = *FSourceTables[p.Level];
    TKDBCursor& c = *t.FCursor;
    std::shared_ptr<TKDBExprToken> tree(
        BuildExecutionTree(*p.Term, c.LocaleID(), false, false, CursorFieldValues(c)).release());
    bool rewritten = false;
    const TKDBOptimizeLevel level = OptimizeFilterExpression(c, *tree, true, &rewritten);
    const int32_t handle = c.Filters().AddFilter(nullptr, tree, nullptr, false, false, &c);
    c.ActivateFilter(handle);
    if (write && plan)
      block(ExpressionText(p.Term), std::string(rewritten ? "has been rewritten and is " : "is ") + LevelText(level) +
                                        ", covers " + std::to_string(tree->FOptimizeCount) +
                                        " rows or index keys, costs " + std::to_string(tree->FOptimizeCost) +
                                        " bytes, and will be applied to the " + t.FTableName + " table (" +
                                        t.CorrelationName() + ") before any joins");
  };
  auto levelOn = [&](const Placed& p) {
    TKDBCursor& c = *FSourceTables[p.Level]->FCursor;
    auto tree = BuildExecutionTree(*p.Term, c.LocaleID(), false, false, CursorFieldValues(c));
    return GetExpressionOptimizeLevel(c, *tree, true);
  };

  if (FLiveResult) {
    heading(false);
    for (const Placed& p : terms) filterTerm(p, true);
    return;
  }
  // First the conditions an index answers, then the rest.
  std::vector<bool> done = joinedTerm;
  heading(true);
  for (size_t k = 0; k < terms.size(); ++k) {
    const Placed& p = terms[k];
    if (p.Scan || levelOn(p) == olNone) continue;
    TKDBSourceTable& t = *FSourceTables[p.Level];
    if (InOuterGroup(p.Level)) {
      rowCondition(p, true);
      if (plan)
        block(ExpressionText(p.Term),
              "will be applied to each candidate row in the result set as the result set is generated due to the " +
                  t.FTableName + " table (" + t.CorrelationName() + ") being the target of an OUTER join");
    } else {
      filterTerm(p, true);
    }
    done[k] = true;
  }
  if (FJoinedResult && plan) {
    AddPlanLine("Join Ordering");
    AddPlanLine("-------------");
    AddPlanLine("");
    WriteJoinDescription();
    AddPlanLine("");
    // The joins are never re-ordered: the plan says so rather than claim
    // an order was sought.
    AddPlanLine(FNoJoinOptimizations
                    ? "The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE "
                      "clause"
                    : "The joins will be executed in their declared order");
    AddPlanLine("");
  }
  heading(false);
  for (size_t k = 0; k < terms.size(); ++k) {
    if (done[k]) continue;
    const Placed& p = terms[k];
    if (p.Scan) {
      rowCondition(p, InOuterGroup(p.Level));
      scanTexts.push_back(ExpressionText(p.Term));
      continue;
    }
    TKDBSourceTable& t = *FSourceTables[p.Level];
    if (InOuterGroup(p.Level)) {
      rowCondition(p, true);
      if (plan)
        block(ExpressionText(p.Term),
              "will be applied to each candidate row in the result set as the result set is generated due to the " +
                  t.FTableName + " table (" + t.CorrelationName() + ") being the target of an OUTER join");
    } else if (FJoinedResult) {
      filterTerm(p, true);
    } else {
      rowCondition(p, false);
      if (plan)
        block(ExpressionText(p.Term), "is UN-OPTIMIZED and will be applied to each candidate row in the " +
                                          t.FTableName + " table (" + t.CorrelationName() +
                                          ") as the result set is generated");
    }
  }
  if (plan && !scanTexts.empty()) {
    std::string text;
    for (const auto& s : scanTexts) text += (text.empty() ? "" : " AND ") + s;
    AddPlanLine("Scan Expression Execution");
    AddPlanLine("-------------------------");
    AddPlanLine("");
    block(text, "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set is "
                "generated");
  }
  if (plan && FJoinedResult && FQueryType == qtSelect) {
    AddPlanLine("Join Execution");
    AddPlanLine("--------------");
    AddPlanLine("");
    if (FJoinOptimizeCosts) {
      AddPlanLine("Costs ARE being taken into account when executing this join");
      AddPlanLine("Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to stop "
                  "considering costs when optimizing this join");
    } else {
      AddPlanLine("Costs ARE NOT being taken into account when executing this join");
      AddPlanLine("Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to consider "
                  "costs when optimizing this join");
    }
    AddPlanLine("");
    for (const auto& t : FSourceTables)
      if (t->FJoinTokens && !t->FJoinByFilter) block(ExpressionText(t->FJoinTokens.get()), "is UN-OPTIMIZED");
  }
}

// The ON condition and the WHERE terms joined into it, ANDed in that order.
TKDBExprTokenPtr TKDBQueryManager::JoinCondition(const TKDBSourceTable& target) const {
  TKDBExprTokenPtr condition = CloneExprTokenTree(target.FJoinTokens.get());
  for (TKDBExprToken* term : target.FWhereJoinTerms) AndJoin(condition, CloneExprTokenTree(term));
  return condition;
}

// The target's ON condition with every column of the tables read before it
// turned into a constant of its current value, as a filter of the target's
// cursor: the filter optimiser answers it from the target's indexes.
void TKDBQueryManager::BuildJoinFilter(TKDBSourceTable& target) {
  TKDBCursor& cursor = *target.FCursor;
  TKDBExprTokenPtr tree = JoinCondition(target);
  const std::string text = GeneratePlan() && !target.FJoinPlanWritten ? ExpressionText(tree.get()) : std::string();
  const TKDBEvaluateFieldEvent onField = RowFieldValues();
  WalkTree(tree.get(), [&](TKDBExprToken& node) {
    if (node.FTokenType != etFIELD || node.FDataSource == &cursor) return;
    onField(nullptr, node);
    node.FTokenType = etCONST;
    node.FTokenOperator = eoCONST;
    node.FFieldNumber = 0;
    node.FDataSource = nullptr;
  });
  // The target's column goes to the left of each comparison.
  WalkTree(tree.get(), [](TKDBExprToken& node) {
    switch (node.FTokenOperator) {
      case eoEQ: case eoNE: case eoGT: case eoLT: case eoGE: case eoLE:
        if (node.FLeftExpToken && node.FRightExpToken && !ReferencesColumn(node.FLeftExpToken.get()) &&
            ReferencesColumn(node.FRightExpToken.get()))
          MirrorComparison(node);
        break;
      default:
        break;
    }
  });
  std::shared_ptr<TKDBExprToken> filter(
      BuildExecutionTree(*tree, cursor.LocaleID(), false, false, CursorFieldValues(cursor)).release());
  bool rewritten = false;
  const TKDBOptimizeLevel level = OptimizeFilterExpression(cursor, *filter, FJoinOptimizeCosts, &rewritten);
  if (target.FJoinFilterHandle) cursor.DropFilter(target.FJoinFilterHandle);
  target.FJoinFilterHandle = cursor.Filters().AddFilter(nullptr, filter, nullptr, false, false, &cursor);
  cursor.ActivateFilter(target.FJoinFilterHandle);
  if (target.FJoinPlanWritten || !GeneratePlan()) return;
  target.FJoinPlanWritten = true;
  if (ContainsTextSearch(tree.get())) {
    AddPlanLine("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O "
                "costs");
    AddPlanLine("");
  }
  if (ContainsNot(tree.get())) {
    AddPlanLine("NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the "
                "need for an additional record scan to remove deleted records");
    AddPlanLine("");
  }
  AddPlanLine("The expression:");
  AddPlanLine("");
  AddPlanLine(text);
  AddPlanLine("");
  std::string verdict = std::string(rewritten ? "has been rewritten and is " : "is ") + LevelText(level);
  if (FJoinOptimizeCosts)
    verdict += " and is estimated to cost " + std::to_string(filter->FOptimizeCost) + " bytes per candidate row";
  AddPlanLine(verdict);
  AddPlanLine("");
}

namespace {

// Values of the two fields compare equal exactly when the target's key
// made from the source's value does: same type, and a text no longer than
// the target's field.
bool SeekableFields(const TKDBFieldDefinition& target, const TKDBFieldDefinition& source) {
  if (target.DataType != source.DataType) return false;
  switch (target.DataType) {
    case kdbSmallInt: case kdbInteger: case kdbWord: case kdbLargeInt: case kdbDate: case kdbTime:
    case kdbTimeStamp: case kdbBoolean:
      return true;
    case kdbString:
      return target.SubType == source.SubType && (target.SubType == kdbSubNone || target.SubType == kdbSubFixedChar) &&
             source.Length <= target.Length;
    default:
      return false;
  }
}

// Equal keys of these types mean equal values and nothing else.
bool KeyEqualityIsValueEquality(uint8_t type) {
  return type == kdbSmallInt || type == kdbInteger || type == kdbWord || type == kdbLargeInt || type == kdbDate;
}

}  // namespace

// The join of the table at position as an index seek, when one of its
// indexes leads with fields that its condition (ON and the WHERE terms
// joined into it) equates with columns of tables read before it: the
// index covering the most leading fields wins, the lower position on a tie.
void TKDBQueryManager::PlanJoinSeek(size_t position) {
  TKDBSourceTable& t = *FSourceTables[position];
  t.FSeekFields.clear();
  t.FSeekCheck.reset();
  if (FNoJoinOptimizations || !t.FJoinByFilter) return;
  TKDBCursor& c = *t.FCursor;
  TKDBIndexFile* indexes = c.IndexFile();
  if (!indexes) return;
  const TKDBExprTokenPtr condition = JoinCondition(t);
  std::vector<TKDBExprToken*> terms;
  SplitConjuncts(condition.get(), terms);
  struct Equality {
    size_t Term;
    TKDBSourceTable::TKDBSeekField Field;
  };
  std::vector<Equality> equalities;
  for (size_t k = 0; k < terms.size(); ++k) {
    const TKDBExprToken& term = *terms[k];
    if (term.FTokenOperator != eoEQ || !term.FLeftExpToken || !term.FRightExpToken) continue;
    const TKDBExprToken* mine = term.FLeftExpToken.get();
    const TKDBExprToken* other = term.FRightExpToken.get();
    if (other->FDataSource == &c) std::swap(mine, other);
    if (mine->FTokenType != etFIELD || other->FTokenType != etFIELD || mine->FDataSource != &c) continue;
    const TKDBSourceTable* source = TableOfCursor(other->FDataSource);
    if (!source || source->FJoinOrder >= t.FJoinOrder) continue;
    if (mine->FFieldNumber == 0 || mine->FFieldNumber >= 0xFFFE || other->FFieldNumber == 0 ||
        other->FFieldNumber >= 0xFFFE)
      continue;
    const TKDBFieldDefinition* targetField = c.GetPhysicalFieldDefinition(mine->FFieldNumber);
    const TKDBFieldDefinition* sourceField = source->FCursor->GetPhysicalFieldDefinition(other->FFieldNumber);
    if (!targetField || !sourceField || !SeekableFields(*targetField, *sourceField)) continue;
    equalities.push_back({k, {mine->FFieldNumber, source, other->FFieldNumber}});
  }
  if (equalities.empty()) return;

  size_t bestCount = 0;
  uint8_t bestPos = 0;
  for (unsigned p = 0; p <= indexes->IndexCount() && p < kTextIndexPos; ++p) {
    const TKDBIndexDefinition& d = indexes->GetIndexDefinition(p);
    size_t count = 0;
    while (count < d.KeyFieldCount &&
           std::any_of(equalities.begin(), equalities.end(),
                       [&](const Equality& e) { return e.Field.TargetField == d.KeyFields[count]; }))
      ++count;
    if (count > bestCount) {
      bestCount = count;
      bestPos = uint8_t(p);
    }
  }
  if (bestCount == 0) return;
  const TKDBIndexDefinition& d = indexes->GetIndexDefinition(bestPos);
  std::vector<bool> used(terms.size(), false);
  bool exact = true;
  for (size_t k = 0; k < bestCount; ++k) {
    const Equality& e = *std::find_if(equalities.begin(), equalities.end(),
                                      [&](const Equality& q) { return q.Field.TargetField == d.KeyFields[k]; });
    t.FSeekFields.push_back(e.Field);
    used[e.Term] = true;
    exact = exact && KeyEqualityIsValueEquality(c.GetPhysicalFieldDefinition(e.Field.TargetField)->DataType);
  }
  exact = exact && std::all_of(used.begin(), used.end(), [](bool u) { return u; });
  if (!exact) t.FSeekCheck = BuildExecutionTree(*condition, c.LocaleID(), false, false, RowFieldValues());
  t.FSeekIndexPos = bestPos;
  c.SetIndexPos(bestPos);
  t.FSeekRecord.assign(c.RecordSize(), 0);
  t.FSeekKey.assign(kMaxKeyBufferSize, 0);
  t.FSeekRowKey.assign(kMaxKeyBufferSize, 0);
  t.FSeekCompareLength = c.KeyCompareLength(int(bestCount));
}

// The first row of the target whose key fields hold the driving row's
// values (false: none); the plan says which index answers the join.
bool TKDBQueryManager::SeekFirstRecord(TKDBSourceTable& t) {
  TKDBCursor& c = *t.FCursor;
  uint8_t* record = t.FSeekRecord.data();
  c.InitRecord(record);
  std::array<uint8_t, 2 * kMaxFieldLength> value{};
  for (const auto& f : t.FSeekFields) {
    bool blank = true;
    if (!f.Source->FNullRow)
      f.Source->FCursor->GetPhysicalField(f.SourceField, f.Source->FCurRecordBuffer.data(), value.data(), blank);
    c.PutPhysicalField(f.TargetField, record, blank ? nullptr : value.data());
  }
  c.GetKeyValues(record, t.FSeekKey.data());
  if (GeneratePlan() && !t.FJoinPlanWritten) {
    t.FJoinPlanWritten = true;
    const std::string name = c.IndexName();
    AddPlanLine("The expression:");
    AddPlanLine("");
    AddPlanLine(ExpressionText(JoinCondition(t).get()));
    AddPlanLine("");
    AddPlanLine("is OPTIMIZED as an index seek on the " + (name.empty() ? std::string("primary") : name) +
                " index of the " + t.FTableName + " table (" + t.CorrelationName() + ") for each row of the tables "
                "joined before it" + (t.FSeekCheck ? ", the expression being checked on each row found" : ""));
    AddPlanLine("");
  }
  t.FEndOfTable = false;
  if (!c.Find(false, record, int(t.FSeekFields.size()), false, 0, t.FCurRecordBuffer.data())) {
    t.FEndOfTable = true;
    t.SetNullRecord();
    return false;
  }
  if (GetRecordStatus(t.FCurRecordBuffer.data()) == 0) {
    t.FNullRow = false;
    return true;
  }
  return SeekNextRecord(t);
}

bool TKDBQueryManager::SeekNextRecord(TKDBSourceTable& t) {
  TKDBCursor& c = *t.FCursor;
  for (;;) {
    const uint16_t rc =
        c.GetNextRecordWithKey(t.FCurRecordBuffer.data(), t.FSeekKey.data(), t.FSeekCompareLength);
    if (rc != kErrEOF) c.CheckError(rc);
    if (rc == 0) c.GetKeyValues(t.FCurRecordBuffer.data(), t.FSeekRowKey.data());
    if (rc == kErrEOF || c.CompareKeys(t.FSeekRowKey.data(), t.FSeekKey.data(), t.FSeekCompareLength) != 0) {
      t.FEndOfTable = true;
      t.SetNullRecord();
      return false;
    }
    if (GetRecordStatus(t.FCurRecordBuffer.data()) != 0) continue;
    t.FNullRow = false;
    return true;
  }
}

// "The driver table is ..." and one paragraph per join, in reading order.
void TKDBQueryManager::WriteJoinDescription() {
  const TKDBSourceTable& master = *FSourceTables[0];
  std::string text = "The driver table is the " + master.FTableName + " table (" + master.CorrelationName() + ")";
  for (size_t i = 1; i < FSourceTables.size(); ++i) {
    const TKDBSourceTable& target = *FSourceTables[i];
    // The joining table: the last table before the target that the
    // condition names, else the table read just before it.
    const TKDBSourceTable* source = FSourceTables[i - 1].get();
    const TKDBExprTokenPtr condition = JoinCondition(target);
    if (condition) {
      size_t best = 0;
      bool found = false;
      WalkTree(condition.get(), [&](TKDBExprToken& t) {
        if (t.FTokenType != etFIELD) return;
        for (size_t k = 0; k < i; ++k)
          if (FSourceTables[k]->FCursor.get() == t.FDataSource && (!found || k > best)) {
            best = k;
            found = true;
          }
      });
      if (found) source = FSourceTables[best].get();
    }
    text += "\r\n\r\nThe " + source->FTableName + " table (" + source->CorrelationName() + ") is joined to the " +
            target.FTableName + " table (" + target.CorrelationName() + ") with ";
    if (!condition) {
      text += "a CARTESIAN JOIN";
    } else {
      text += std::string("the ") + (target.FJoinType == jtLeftOuter ? "LEFT OUTER JOIN" : "INNER JOIN") +
              " expression:\r\n\r\n" + ExpressionText(condition.get());
    }
  }
  AddPlanLine(text);
}

bool TKDBQueryManager::ConditionsMet(size_t level, bool afterJoin) {
  for (auto& c : FConditionsAt[level]) {
    if (c.AfterJoin != afterJoin) continue;
    EvaluateExpression(*c.Tree, nullptr, FRunLocale, RowFieldValues(), FRowHooks.get());
    if (!ConditionHolds(*c.Tree)) return false;
  }
  return true;
}

// Nested loops: every row of table level that meets its conditions, with
// every combination of the tables after it. An inner join without a match
// drops the row of the tables before it; a left outer join without one
// still gives one row, its target reading as NULL. False when emit asked
// to stop.
bool TKDBQueryManager::ProduceRows(size_t level, const std::function<bool()>& emit) {
  if (level == FSourceTables.size()) return emit();
  TKDBSourceTable& t = *FSourceTables[level];
  const bool seek = !t.FSeekFields.empty();
  if (t.FJoinByFilter && !seek) BuildJoinFilter(t);
  const bool head = t.FJoinType == jtLeftOuter;
  if (head) FGroupMatched[level] = false;
  for (bool ok = seek ? SeekFirstRecord(t) : t.FirstRecord(); ok; ok = seek ? SeekNextRecord(t) : t.NextRecord()) {
    if (seek && t.FSeekCheck) {
      EvaluateExpression(*t.FSeekCheck, nullptr, t.FCursor->LocaleID(), RowFieldValues(), FRowHooks.get());
      if (!ConditionHolds(*t.FSeekCheck)) continue;
    }
    if (!ConditionsMet(level, false)) continue;
    // An outer join's group ending here has found a combination.
    for (size_t k = 0; k <= level; ++k)
      if (FSourceTables[k]->FJoinType == jtLeftOuter && FSourceTables[k]->FOuterGroupEnd == level)
        FGroupMatched[k] = true;
    if (!ConditionsMet(level, true)) continue;
    if (!ProduceRows(level + 1, emit)) return false;
  }
  if (head && !FGroupMatched[level]) {
    const size_t end = t.FOuterGroupEnd;
    for (size_t j = level; j <= end; ++j) FSourceTables[j]->SetNullRecord();
    for (size_t j = level; j <= end; ++j)
      if (!ConditionsMet(j, true)) return true;
    if (!ProduceRows(end + 1, emit)) return false;
  }
  return true;
}

// The table at position is read inside the optional side of an outer join.
bool TKDBQueryManager::InOuterGroup(size_t position) const {
  for (size_t k = 0; k <= position && k < FSourceTables.size(); ++k) {
    const TKDBSourceTable& t = *FSourceTables[k];
    if (t.FJoinType == jtLeftOuter && position <= t.FOuterGroupEnd) return true;
  }
  return false;
}

// A String result column holds at most 512 characters, as any String column
// of a table does (the engine's field limit); a longer value, or one longer
// than a narrower column's size (a REPLACE that lengthens its source), is
// refused with the column's name rather than cut without a word: the rows
// would look whole and be wrong.
void TKDBQueryManager::CheckResultText(const TKDBResultField& f, size_t length) const {
  const size_t holds = f.FResultDataSize > 0 ? size_t(f.FResultDataSize - 1) : 0;
  if (length > holds) [[unlikely]]
    ExecuteError("Result text too long for column " + f.FResultName + " (" + std::to_string(length) +
                 " characters where it holds " + std::to_string(holds) + ")");
}

void TKDBQueryManager::BuildResultRecord(uint8_t* record) {
  TKDBCursor& result = *FResultCursor;
  result.InitRecord(record);
  for (size_t i = 0; i < FResultFields.size(); ++i) {
    TKDBResultField& f = *FResultFields[i];
    if (!f.FIsExpression) {
      TKDBSourceTable& t = *f.FSourceTable;
      if (t.FNullRow) continue;  // stays NULL
      result.CopyFieldFrom(*t.FCursor, f.FFieldNum, t.FCurRecordBuffer.data(), f.FResultNum, record, true);
      continue;
    }
    if (f.FCalculationType != rcNone || f.FIsAggregateExpression) continue;  // worked out per group
    TKDBExprToken& tree = *FColumnTrees[i];
    EvaluateExpression(tree, nullptr, FRunLocale, RowFieldValues(), FRowHooks.get());
    if (tree.FIsNull) continue;
    if (f.FResultDataType == kdbString) {
      std::vector<uint8_t> text(f.FResultDataSize, 0);
      const size_t n = strnlen(reinterpret_cast<const char*>(tree.Data()),
                               size_t(std::min<int32_t>(std::max(tree.FDataSize, 0), tree.ValueBufferSize())));
      CheckResultText(f, n);
      std::memcpy(text.data(), tree.Data(), std::min<size_t>(n, text.size() - 1));
      result.PutField(f.FResultNum, record, text.data());
    } else {
      result.PutField(f.FResultNum, record, tree.Data());
    }
  }
}

bool TKDBQueryManager::GenerateRows() {
  TKDBCursor& result = *FResultCursor;
  TKDBSourceTable& master = *FSourceTables[0];
  const TKDBEvaluateFieldEvent onField = RowFieldValues();
  FColumnTrees.clear();
  for (const auto& f : FResultFields)
    FColumnTrees.push_back(f->FIsExpression && f->FCalculationType == rcNone && !f->FIsAggregateExpression
                               ? BuildExecutionTree(*f->FExpressionTokens, FRunLocale, false, false, onField)
                               : nullptr);
  std::vector<uint8_t> record(result.RecordSize());
  const bool keepIDs = result.AutoPrimaryIndex() && FSourceTables.size() == 1;
  result.SetSuppressRecordIDs(keepIDs);
  // The result may move to disk on the way: the guard and the appends ask
  // for its cursor each time.
  struct SuppressGuard {
    TKDBCursor* const& c;
    ~SuppressGuard() {
      if (c) c->SetSuppressRecordIDs(false);
    }
  } guard{FResultCursor};
  int32_t sinceBoundCheck = 0;

  // An IN or EXISTS sub-select is only ever asked which values its first
  // column holds and whether it has rows: those are taken as the rows come,
  // and the result table, with its order, is not written at all.
  FSubSelectCollected = FSubSelectType == sstSubSelect && !FDistinctResult && FMergeQueries.empty() &&
                        FTopRows < 0 && FMaxNumOfRows < 0;
  std::vector<uint8_t> value;
  if (FSubSelectCollected) StartSubSelectValues();

  RowProgress progress(*FStatementManager, *master.FCursor);
  bool aborted = false;
  int32_t count = 0, appended = 0;
  std::set<std::array<uint32_t, 4>> seen;  // row digests of a DISTINCT result
  const auto emit = [&]() -> bool {
    if (!progress.Row()) {
      aborted = true;
      return false;
    }
    // The row limit counts every qualifying row; TOP stops reading only
    // when nothing (an order of the result's own, DISTINCT) can still
    // change which rows are the first ones.
    if (FMaxNumOfRows >= 0 && count >= FMaxNumOfRows) return false;
    if (FTopRows >= 0 && !FOrderedResult && !FDistinctResult && FMergeQueries.empty() && appended >= FTopRows)
      return false;
    ++count;
    BuildResultRecord(record.data());
    if (FSubSelectCollected) {
      AddSubSelectValue(record.data(), value);
      return true;
    }
    if (FDistinctResult) {
      const TMD5Digest hash = FResultCursor->RecordBuffers().CalcRecordHash(record.data());
      if (!seen.insert({hash.A, hash.B, hash.C, hash.D}).second) return true;
    }
    if (keepIDs) PutRecordID(record.data(), master.CurrentRecordID());
    FResultCursor->AppendRecord(record.data(), false, true, true, true);
    ++appended;
    if (FResultInMemory && ++sinceBoundCheck >= 64) {
      sinceBoundCheck = 0;
      if (ResultOverMemoryBound(appended)) {
        MoveResultToDisk();
        FResultCursor->SetSuppressRecordIDs(keepIDs);
      }
    }
    return true;
  };
  ProduceRows(0, emit);
  if (aborted) return false;
  progress.Finish();
  if (FMergeQueries.empty()) KeepTopRows();
  return true;
}

// TOP over rows in an order of the result's own: the rows past the first
// FTopRows in the result's order go (equal keys stand in reading order).
void TKDBQueryManager::KeepTopRows() {
  if (FTopRows < 0) return;
  TKDBCursor& result = *FResultCursor;
  result.ForceRefresh();
  const bool physical = !FOrderedResult && !FGroupedResult;
  result.SetIndexPos(physical ? kRecordNumberOrder : 0);
  std::vector<uint8_t> record(result.RecordSize());
  int32_t rows = result.RecordCount();
  if (physical) {
    // Record-number order walks every slot, the ones freed a step before
    // included: only a live record is the next to go.
    result.SetToEnd();
    while (rows > FTopRows && result.GetPriorRecord(record.data()) == 0) {
      if (GetRecordStatus(record.data()) != 0) continue;
      result.DeleteRecord(record.data(), false);
      --rows;
    }
    return;
  }
  for (; rows > FTopRows; --rows) {
    result.SetToEnd();
    if (result.GetPriorRecord(record.data()) != 0) break;
    result.DeleteRecord(record.data(), false);
  }
}

// ------------------------------------------------------------ sub-selects

namespace {

bool WholeNumberType(uint8_t type) {
  return type == kDataSmallInt || type == kDataWord || type == kDataInteger || type == kDataLargeInt;
}

int64_t WholeNumberAt(uint8_t type, const uint8_t* data) {
  switch (type) {
    case kDataSmallInt: return GetI16(data);
    case kDataWord: return GetU16(data);
    case kDataInteger: return GetI32(data);
    default: return GetI64(data);
  }
}

// The kinds of values whose equality a key stands for: two values of one
// kind are equal under the engine's comparison exactly when their keys are.
// Dates and timestamps are one kind (a date is its midnight).
enum class TValueKind { None, Text, DateTime, Time, Float, Currency, Boolean, Bytes };

TValueKind KindOf(uint8_t type) {
  switch (type) {
    case kDataString: case kDataBlob: return TValueKind::Text;
    case kDataDate: case kDataTimestamp: return TValueKind::DateTime;
    case kDataTime: return TValueKind::Time;
    case kDataFloat: return TValueKind::Float;
    case kDataBCD: return TValueKind::Currency;
    case kDataBoolean: return TValueKind::Boolean;
    case kDataBytes: case kDataVarBytes: return TValueKind::Bytes;
    default: return TValueKind::None;
  }
}

template <class T>
std::string KeyBytes(char tag, T value) {
  std::string key(1 + sizeof(T), tag);
  std::memcpy(key.data() + 1, &value, sizeof(T));
  return key;
}

// The key of a non-NULL value; false when it has none (a NaN).
bool ValueKey(const TKDBExprToken& v, int32_t localeID, std::string& key) {
  switch (v.FDataType) {
    case kDataString: case kDataBlob:
      key = LocaleEqualityKey(localeID, v.StringValue());
      return true;
    case kDataDate:
      key = KeyBytes('D', GetI32(v.Data()));
      return true;
    case kDataTimestamp: {
      const double ms = GetF64(v.Data());
      if (std::isnan(ms)) return false;
      // A timestamp at a midnight equals that date.
      const double days = ms / 86400000.0;
      if (std::floor(days) == days && std::fabs(days) < 2147483647.0 && double(int32_t(days)) * 86400000.0 == ms) {
        key = KeyBytes('D', int32_t(days));
        return true;
      }
      key = KeyBytes('S', ms == 0.0 ? 0.0 : ms);
      return true;
    }
    case kDataTime:
      key = KeyBytes('H', GetI32(v.Data()));
      return true;
    case kDataFloat: {
      const double d = GetF64(v.Data());
      if (std::isnan(d)) return false;
      key = KeyBytes('F', d == 0.0 ? 0.0 : d);
      return true;
    }
    case kDataBCD:
      key = KeyBytes('C', BcdToCurrency(v.Data()));
      return true;
    case kDataBoolean:
      key = KeyBytes('B', uint8_t(GetU16(v.Data()) != 0));
      return true;
    case kDataBytes: case kDataVarBytes:
      key.assign(reinterpret_cast<const char*>(v.Data()), size_t(std::max(v.FDataSize, 0)));
      return true;
    default:
      return false;
  }
}

}  // namespace

void TKDBQueryManager::StartSubSelectValues() {
  FSubSelectValues.clear();
  FSubSelectBytes.clear();
  FSubSelectEnds.clear();
  FSubSelectIntegers.Clear();
  FSubSelectHasNull = false;
  FSubSelectKeyBytes.clear();
  FSubSelectKeyEnds.clear();
  FSubSelectKeySlots.clear();
  FSubSelectKeysBuilt = false;
  FSubSelectRows = 0;
  FSubSelectIntegral = !FResultFields.empty() && WholeNumberType(FResultFields[0]->FResultDataType);
}

void TKDBQueryManager::AddSubSelectValue(const uint8_t* record, std::vector<uint8_t>& value) {
  ++FSubSelectRows;
  if (FResultFields.empty()) return;
  const TKDBResultField& f = *FResultFields[0];
  if (!FResultCursor->RecordBuffers().SupplyExpressionFieldValue(const_cast<uint8_t*>(record), f.FResultNum,
                                                                 value)) {
    FSubSelectHasNull = true;
    return;
  }
  if (FSubSelectIntegral) {
    std::array<uint8_t, 8> bytes{};
    std::memcpy(bytes.data(), value.data(), std::min(value.size(), bytes.size()));
    FSubSelectIntegers.Add(WholeNumberAt(f.FResultDataType, bytes.data()));
    return;
  }
  FSubSelectBytes.append(reinterpret_cast<const char*>(value.data()), value.size());
  FSubSelectEnds.push_back(FSubSelectBytes.size());
}

void TKDBQueryManager::ReadSubSelectValues() {
  StartSubSelectValues();
  TKDBCursor& c = *FResultCursor;
  std::vector<uint8_t> record(c.RecordSize()), value;
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == 0) AddSubSelectValue(record.data(), value);
  c.SetToBegin();
}

void TKDBQueryManager::SubSelectValue(size_t i, TKDBExprToken& value) const {
  const TKDBResultField& f = *FResultFields[0];
  const size_t start = i == 0 ? 0 : FSubSelectEnds[i - 1];
  const size_t size = FSubSelectEnds[i] - start;
  value.FTokenType = etCONST;
  value.FTokenOperator = eoCONST;
  value.SetType(f.FResultDataType, f.FResultSubType, int32_t(std::max<size_t>(size, 1)), f.FResultDataDecimals);
  if (size > 0) std::memcpy(value.Data(), FSubSelectBytes.data() + start, size);
  value.FIsNull = false;
}

uint64_t& TKDBQueryManager::SubSelectKeySlot(std::string_view key, uint64_t* tagOut) const {
  const size_t mask = FSubSelectKeySlots.size() - 1;
  const uint64_t hash = std::hash<std::string_view>()(key);
  const uint64_t tag = hash >> 32 << 32;
  if (tagOut != nullptr) *tagOut = tag;
  for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
    uint64_t& slot = FSubSelectKeySlots[at];
    if (slot == 0) return slot;
    if ((slot >> 32 << 32) != tag) continue;
    const uint32_t number = uint32_t(slot);
    if (FSubSelectKeysText) {
      const size_t i = number - 1;
      const size_t start = i == 0 ? 0 : FSubSelectEnds[i - 1];
      LocaleEqualityKeyTo(FSubSelectKeysLocale,
                          std::string_view(FSubSelectBytes).substr(start, FSubSelectEnds[i] - start),
                          FSubSelectHeldKey);
      if (FSubSelectHeldKey == key) return slot;
      continue;
    }
    const uint32_t start = number == 1 ? 0 : FSubSelectKeyEnds[number - 2];
    if (std::string_view(FSubSelectKeyBytes).substr(start, FSubSelectKeyEnds[number - 1] - start) == key) return slot;
  }
}

// Puts every value of the column into the key set; leaves it unbuilt when a
// value has no key (a NaN: the column is then compared the long way).
void TKDBQueryManager::BuildSubSelectKeys(int32_t localeID) const {
  FSubSelectKeyBytes.clear();
  FSubSelectKeyEnds.clear();
  size_t room = 16;
  while (room < FSubSelectEnds.size() * 2) room *= 2;
  FSubSelectKeySlots.assign(room, 0);
  FSubSelectKeysLocale = localeID;
  FSubSelectKeysBuilt = false;
  // A text's key is taken from its stored bytes as they are (up to the
  // first zero, as its value reads): no value is made for it.
  const bool text = KindOf(FResultFields[0]->FResultDataType) == TValueKind::Text;
  FSubSelectKeysText = text;
  std::string key;
  TKDBExprToken scratch;
  for (size_t i = 0; i < FSubSelectEnds.size(); ++i) {
    if (text) {
      const size_t start = i == 0 ? 0 : FSubSelectEnds[i - 1];
      LocaleEqualityKeyTo(localeID, std::string_view(FSubSelectBytes).substr(start, FSubSelectEnds[i] - start), key);
    } else {
      SubSelectValue(i, scratch);
      if (!ValueKey(scratch, localeID, key)) return;
    }
    uint64_t tag = 0;
    uint64_t& slot = SubSelectKeySlot(key, &tag);
    if (slot != 0) continue;
    if (text) {
      slot = tag | uint64_t(i + 1);
      continue;
    }
    FSubSelectKeyBytes += key;
    FSubSelectKeyEnds.push_back(uint32_t(FSubSelectKeyBytes.size()));
    slot = tag | uint64_t(FSubSelectKeyEnds.size());
  }
  FSubSelectKeysBuilt = true;
}

bool TKDBQueryManager::SubSelectContains(const TKDBExprToken& value, int32_t localeID) const {
  // NULL equals only NULL.
  if (value.FIsNull) return FSubSelectHasNull;
  if (!FSubSelectIntegral) {
    const TValueKind kind = FResultFields.empty() ? TValueKind::None : KindOf(FResultFields[0]->FResultDataType);
    if (kind != TValueKind::None && KindOf(value.FDataType) == kind) {
      if (FSubSelectKeySlots.empty() || FSubSelectKeysLocale != localeID) BuildSubSelectKeys(localeID);
      if (FSubSelectKeysBuilt) {
        bool keyed = true;
        if (kind == TValueKind::Text) {
          const size_t size = std::min(value.FValue.size(), size_t(std::max(value.FDataSize, 0)));
          LocaleEqualityKeyTo(localeID,
                              std::string_view(reinterpret_cast<const char*>(value.FValue.data()), size),
                              FSubSelectProbeKey);
        } else {
          keyed = ValueKey(value, localeID, FSubSelectProbeKey);
        }
        if (keyed) return SubSelectKeySlot(FSubSelectProbeKey) != 0;
      }
    }
    if (FSubSelectValues.size() != FSubSelectEnds.size()) {
      FSubSelectValues.clear();
      for (size_t i = 0; i < FSubSelectEnds.size(); ++i) {
        auto t = std::make_unique<TKDBExprToken>();
        SubSelectValue(i, *t);
        FSubSelectValues.push_back(std::move(t));
      }
    }
    TKDBExprToken outcome;
    for (const auto& v : FSubSelectValues) {
      BinaryOperation(eoEQ, value, *v, localeID, outcome);
      if (ConditionHolds(outcome)) return true;
    }
    return false;
  }
  // Whole numbers are equal exactly when their values are; any other
  // value is compared the engine's way with each.
  if (WholeNumberType(value.FDataType))
    return FSubSelectIntegers.Contains(WholeNumberAt(value.FDataType, value.Data()));
  TKDBExprToken number, outcome;
  number.FTokenType = etCONST;
  number.FTokenOperator = eoCONST;
  number.SetType(kDataLargeInt, 0, 8, 0);
  number.FIsNull = false;
  for (const int64_t v : FSubSelectIntegers.Values()) {
    PutI64(number.Data(), v);
    BinaryOperation(eoEQ, value, number, localeID, outcome);
    if (ConditionHolds(outcome)) return true;
  }
  return false;
}

}  // namespace kdb
