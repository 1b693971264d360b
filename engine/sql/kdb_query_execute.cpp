// The query manager's preparation and execution frame: sub-queries and set
// operands first, then the statement by kind (SELECT here and in
// kdb_query_select.cpp, every other kind through ExecuteOtherStatement), the
// execution time, and the plan's header, footer and line wrapping.

#include <charconv>
#include <chrono>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/sql/kdb_query_manager.h"
#include "engine/sql/kdb_query_statements.h"
#include "engine/sql/kdb_statement_manager.h"

namespace kdb {

namespace {

const std::string kEquals(80, '=');
const std::string kDashes(80, '-');

const char* MergeName(TKDBMergeType t) {
  switch (t) {
    case mtUnion: return "UNION";
    case mtUnionAll: return "UNION ALL";
    case mtIntersect: return "INTERSECT";
    case mtIntersectAll: return "INTERSECT ALL";
    case mtExcept: return "EXCEPT";
    case mtExceptAll: return "EXCEPT ALL";
    default: return "";
  }
}

std::string RightTrimmed(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  return s;
}

// The shortest text that reads back as the same double.
std::string ShortestDouble(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

bool IsBreakChar(char c) { return c == '\n' || c == '\r' || c == ' ' || c == ',' || c == '-'; }

// One line cut into pieces of at most 80 characters, each ending after the
// last break character that fits (or cut hard when there is none).
void WrapLine(const std::string& line, std::string& out) {
  constexpr size_t kWidth = 80;
  size_t start = 0;
  while (line.size() - start > kWidth) {
    size_t cut = 0;
    for (size_t i = start + kWidth; i > start; --i)
      if (IsBreakChar(line[i - 1])) {
        cut = i;
        break;
      }
    if (cut == 0) cut = start + kWidth;
    out += line.substr(start, cut - start);
    out += "\r\n";
    start = cut;
  }
  out += line.substr(start);
}

// While a query is prepared or run, a LASTAUTOINC() or IDENT_CURRENT() the
// verifier meets opens its table as one of the query's extra tables. The
// verifier is shared by the statement's queries, so the previous handler
// comes back afterwards.
struct TExtraTableAttacher {
  explicit TExtraTableAttacher(TKDBQueryManager& q) : v(q.FVerifier), saved(q.FVerifier.OnAttachSourceTable) {
    v.OnAttachSourceTable = [&q](TKDBExprToken& function) { q.AttachExtraTable(function); };
  }
  ~TExtraTableAttacher() { v.OnAttachSourceTable = std::move(saved); }
  TExtraTableAttacher(const TExtraTableAttacher&) = delete;
  TExtraTableAttacher& operator=(const TExtraTableAttacher&) = delete;
  TKDBExprVerifier& v;
  std::function<void(TKDBExprToken&)> saved;
};

}  // namespace

void TKDBQueryManager::AttachExtraTable(TKDBExprToken& function) {
  const TKDBExprToken* name = function.GetArgumentExpToken(0);
  if (!name || !FStatementManager) return;
  auto table = std::make_unique<TKDBSourceTable>(this);
  table->FTableName = name->StringValue();
  table->FLine = name->FLine;
  table->FColumn = name->FColumn;
  table->Open(DatabaseManager(), false);
  function.FDataSource = table->FCursor.get();
  FExtraTables.push_back(std::move(table));
}

TKDBDatabaseManager& TKDBQueryManager::DatabaseManager() const { return FStatementManager->DatabaseManager(); }

TKDBSessionManager& TKDBQueryManager::SessionManager() const { return DatabaseManager().SessionManager(); }

bool TKDBQueryManager::GeneratePlan() const { return FStatementManager && FStatementManager->GeneratePlan(); }

void TKDBQueryManager::ExecuteError(const std::string& errorMessage) const {
  FStatementManager->ExecuteError(errorMessage);
}

void TKDBQueryManager::AddPlanLine(const std::string& text) {
  if (!GeneratePlan()) return;
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find("\r\n", start);
    WrapLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start), out);
    if (end == std::string::npos) break;
    out += "\r\n";
    start = end + 2;
  }
  FStatementManager->AddPlanLine(out);
}

void TKDBQueryManager::PrepareQuery() {
  for (auto& q : FSubQueries) q->PrepareQuery();
  for (auto& q : FMergeQueries) q->PrepareQuery();
  TExtraTableAttacher extraTables(*this);
  // The other kinds check their target here (and type their parameters);
  // they open what they need when they run.
  if (FQueryType == qtSelect) PrepareSelect();
  else PrepareOtherStatement(*this, DatabaseManager());
}

bool TKDBQueryManager::ExecuteQuery(TKDBCursor*& resultSet) {
  resultSet = nullptr;
  const auto started = std::chrono::steady_clock::now();
  const bool plan = GeneratePlan();
  if (plan) {
    if (FParentQuery == nullptr) {
      AddPlanLine(kEquals);
      AddPlanLine("SQL statement (Executed with 4.47 Build 1)");
      AddPlanLine(kEquals);
    } else {
      AddPlanLine(kDashes);
      AddPlanLine(FMergeType != mtNone ? std::string(MergeName(FMergeType)) + " query" : "Sub-query");
      AddPlanLine(kDashes);
    }
    AddPlanLine("");
    AddPlanLine(RightTrimmed(FStatementText));
    AddPlanLine("");
  }
  for (auto& q : FSubQueries) {
    TKDBCursor* ignored = nullptr;
    if (!q->ExecuteQuery(ignored)) return false;
  }
  for (auto& q : FMergeQueries) {
    TKDBCursor* ignored = nullptr;
    if (!q->ExecuteQuery(ignored)) return false;
  }
  TExtraTableAttacher extraTables(*this);
  for (auto& t : FExtraTables) t->FCursor->Refresh();
  bool completed = true;
  if (FQueryType == qtSelect) {
    completed = ExecuteSelect();
    resultSet = FResultCursor;
  } else {
    ExecuteOtherStatement(*this, DatabaseManager(), FStatementManager);
  }
  FIsOpen = true;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  FExecutionTime = ms.count() > 0 ? double(ms.count()) / 1000.0 : 0.0;
  if (plan) {
    if (FParentQuery == nullptr) {
      AddPlanLine(kEquals);
      AddPlanLine(">>>>> " + std::to_string(FRowsAffected) + " rows affected in " + ShortestDouble(FExecutionTime) +
                  " seconds");
      AddPlanLine(kEquals);
    } else {
      AddPlanLine(kDashes);
      AddPlanLine("");
    }
  }
  return completed;
}

void TKDBQueryManager::SaveResultToTable(const std::string& newDatabaseName, const std::string& newTableName) {
  TKDBCursor* source = FLiveResult && MasterSourceTable() ? MasterSourceTable()->FCursor.get() : FResultCursor;
  if (!source) return;
  source->CopyTable(newDatabaseName, newTableName, false, true, true);
}

}  // namespace kdb
