#include "engine/sql/kdb_query_statements.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/cursor/kdb_sql_services.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_statement_handle.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_paths.h"
#include "engine/storage/kdb_data_convert.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/sql/kdb_expr_error.h"
#include "engine/sql/kdb_expr_tree.h"
#include "engine/sql/kdb_filter.h"
#include "engine/sql/kdb_query_definitions.h"
#include "engine/sql/kdb_query_manager.h"

namespace kdb {

namespace {

[[noreturn]] void ExecuteError(TKDBDatabaseManager& db, const std::string& message) {
  RaiseExprError(kErrSQLExecute, db.ProperDatabaseName(), std::string(), message, 0, 0);
}

// ------------------------------------------------------------ named tables

// A table as a statement names it: "name" in the statement's database, or
// "folder\name" in the database of that folder ("Memory" for the in-memory
// one), which stays open for the statement's run.
class TStatementTable {
 public:
  TStatementTable(TKDBDatabaseManager& database, const std::string& name) : FDatabase(&database) {
    TKDBSourceTable parsed(nullptr);
    parsed.SetTableName(name, std::string(), database.EngineManager().DataExtension);
    FName = parsed.FTableName;
    if (!parsed.FDatabaseName.empty()) {
      TKDBSessionManager& session = database.SessionManager();
      const bool memory = parsed.FDatabaseName == "Memory";
      const std::string path = memory ? std::string() : NormalizePathSeparators(parsed.FDatabaseName);
      FOpened = session.OpenDatabase(memory ? "Memory" : path, path, false);
      FDatabase = FOpened;
    }
  }
  ~TStatementTable() {
    if (FOpened) FOpened->SessionManager().CloseDatabase(FOpened);
  }
  TStatementTable(const TStatementTable&) = delete;
  TStatementTable& operator=(const TStatementTable&) = delete;

  TKDBDatabaseManager& Database() const { return *FDatabase; }
  const std::string& Name() const { return FName; }
  bool Exists() const { return FDatabase->TableExists(FName, false, false); }
  // A closed cursor on the table, flagged for a maintenance call.
  std::unique_ptr<TKDBCursor> Cursor(bool exclusive) const {
    auto c = std::make_unique<TKDBCursor>(*FDatabase);
    c->SetTableName(FName);
    c->SetExclusive(exclusive);
    c->SetTemporary(false);
    c->SetResultSet(false);
    return c;
  }

 private:
  TKDBDatabaseManager* FDatabase;
  TKDBDatabaseManager* FOpened = nullptr;
  std::string FName;
};

// Closes a cursor when the statement leaves, also on an error.
// Closes a statement's cursor when the statement ends.  A close that fails
// (its flush found the disk full) is the statement's failure when the
// statement itself went through; while another error is on its way out,
// that one is what the caller hears.
struct TCloseCursor {
  TKDBCursor& c;
  const int unwinding = std::uncaught_exceptions();
  ~TCloseCursor() noexcept(false) {
    if (std::uncaught_exceptions() == unwinding) {
      if (c.IsOpen()) c.CloseCursor();
      return;
    }
    try {
      if (c.IsOpen()) c.CloseCursor();
    } catch (...) {
    }
  }
};

// The verifier's column resolver for the length of one preparation step.
struct TVerifyFields {
  TKDBExprVerifier& v;
  std::function<bool(TKDBExprToken&)> saved;
  TVerifyFields(TKDBExprVerifier& verifier, std::function<bool(TKDBExprToken&)> resolver)
      : v(verifier), saved(std::move(verifier.OnVerifyField)) {
    v.OnVerifyField = std::move(resolver);
  }
  ~TVerifyFields() { v.OnVerifyField = std::move(saved); }
};

// The statement's events on a cursor's long operations; each answers
// whether the cursor should send what it wired.
bool WireProgress(TKDBCursor& c, TKDBStatementHandle* ev) {
  if (!ev || !ev->OnProgress) return false;
  c.OnProgress = [ev](int32_t percentDone) { ev->OnProgress(percentDone); };
  return true;
}
bool WireSteppedProgress(TKDBCursor& c, TKDBStatementHandle* ev) {
  if (!ev || !ev->OnSteppedProgress) return false;
  c.OnSteppedProgress = [ev](const std::string& step, int32_t percentDone) { ev->OnSteppedProgress(step, percentDone); };
  return true;
}
bool WireLog(TKDBCursor& c, TKDBStatementHandle* ev) {
  if (!ev || !ev->OnLog) return false;
  c.OnLog = [ev](const std::string& message) { ev->OnLog(message); };
  return true;
}
bool WireDataLost(TKDBCursor& c, TKDBStatementHandle* ev) {
  if (!ev || !ev->OnDataLost) return false;
  c.OnDataLost = [ev](uint8_t cause, const std::string& info, bool& cont, bool& stopAsking) {
    ev->OnDataLost(cause, info, cont, stopAsking);
  };
  return true;
}

// ------------------------------------------------------------ definitions

TKDBCursor::TCharSet CharSetOf(const std::string& chars) {
  TKDBCursor::TCharSet set;
  for (char ch : chars) set.set(static_cast<unsigned char>(ch));
  return set;
}

TKDBLocaleStringList StopWordsOf(const TKDBQueryManager& q) {
  TKDBLocaleStringList words(q.FLocaleID);
  for (const std::string& w : q.FStopWords) words.Add(w);
  return words;
}

void CreateTableStatement(TKDBQueryManager& q, TKDBDatabaseManager& database) {
  TStatementTable table(database, q.FResultTableName);
  if (q.FOnlyIfNotExists && table.Exists()) return;
  TKDBTableDefinitions defs;
  PrepareCreateTable(q, defs);
  auto c = table.Cursor(true);
  c->SetSystemOpen(false);
  const bool textSettings = q.FStopWordsSet || q.FSpaceCharsSet || q.FIncludeCharsSet;
  const TKDBLocaleStringList stopWords = StopWordsOf(q);
  c->CreateTable(q.FLocaleID, q.FUserMajorVersion, q.FUserMinorVersion, q.FEncrypted, q.FEncryptionPassword,
                 q.FDescription, q.FIndexPageSize, q.FBlobBlockSize, q.FLastAutoInc,
                 textSettings ? &stopWords : nullptr, CharSetOf(q.FSpaceChars), CharSetOf(q.FIncludeChars), false,
                 defs.Fields, defs.IndexCount, defs.Indexes, false);
}

bool IndexNamed(TKDBCursor& c, const std::string& name) {
  TKDBCursor::TKDBFieldDefinitionList fields;
  TKDBCursor::TKDBIndexDefinitionSlots slots;
  uint8_t count = 0;
  c.GetTableDefinitions(fields, count, slots);
  for (int pos = 0; pos <= count; ++pos)
    if (SameNameNoCase(slots[size_t(pos)].IndexName, name)) return true;
  return false;
}

void CreateIndexStatement(TKDBQueryManager& q, TKDBDatabaseManager& database, TKDBStatementHandle* ev) {
  TStatementTable table(database, q.FResultTableName);
  if (q.FCreateIndexes.empty()) return;
  {
    auto shared = table.Cursor(false);
    shared->OpenCursor();
    TCloseCursor close{*shared};
    if (q.FOnlyIfNotExists && IndexNamed(*shared, q.FCreateIndexes.front()->FIndexName)) return;
  }
  auto c = table.Cursor(true);
  c->SetSystemOpen(false);
  c->OpenCursor();
  TCloseCursor close{*c};
  TKDBTableDefinitions defs;
  PrepareCreateIndex(q, *c, defs);
  // A record that breaks a new unique index stops the build with the key
  // violation, unless the statement's data-lost event lets it go; it is
  // never taken out of the table without one.
  bool refused = false;
  const bool progress = WireProgress(*c, ev);
  c->OnDataLost = [&refused, ev](uint8_t cause, const std::string& info, bool& cont, bool& stopAsking) {
    if (ev && ev->OnDataLost) ev->OnDataLost(cause, info, cont, stopAsking);
    else cont = false;
    if (!cont) refused = true;
  };
  c->AddSecondaryIndex(defs.Indexes[0], false, progress, true);
  if (refused)
    RaiseEngineError(kErrKeyViolation, {.DatabaseName = c->ProperDatabaseName(),
                                        .TableName = c->ProperTableName(),
                                        .IndexName = defs.Indexes[0].IndexName});
}

void AlterTableStatement(TKDBQueryManager& q, TKDBDatabaseManager& database, TKDBStatementHandle* ev) {
  TStatementTable table(database, q.FResultTableName);
  if (q.FOnlyIfExists && !table.Exists()) return;
  TKDBTableDefinitions defs;
  {
    auto c = table.Cursor(true);
    c->OpenCursor();
    TCloseCursor close{*c};
    PrepareAlterTable(q, *c, defs);
  }
  if (!q.FStructureAltered) return;
  auto c = table.Cursor(true);
  c->SetSystemOpen(false);
  const TKDBLocaleStringList stopWords = StopWordsOf(q);
  const bool progress = WireProgress(*c, ev);
  const bool dataLost = WireDataLost(*c, ev);
  c->AlterTable(q.FLocaleID, q.FUserMajorVersion, q.FUserMinorVersion, q.FEncrypted, q.FEncryptionPassword,
                q.FDescription, q.FIndexPageSize, q.FBlobBlockSize, q.FLastAutoInc,
                q.FStopWordsSet ? &stopWords : nullptr, CharSetOf(q.FSpaceChars), CharSetOf(q.FIncludeChars),
                q.FNoBackups, progress, dataLost, defs.Fields, defs.IndexCount, defs.Indexes);
}

void EmptyTableStatement(TKDBQueryManager& q, TKDBDatabaseManager& database) {
  TStatementTable table(database, q.FResultTableName);
  if (q.FOnlyIfExists && !table.Exists()) return;
  auto c = table.Cursor(true);
  c->OpenCursor();
  TCloseCursor close{*c};
  const int32_t count = c->TotalRecordCount();
  c->EmptyTable();
  q.FRowsAffected = count;
}

void OptimizeTableStatement(TKDBQueryManager& q, TKDBDatabaseManager& database, TKDBStatementHandle* ev) {
  TStatementTable table(database, q.FResultTableName);
  if (q.FOnlyIfExists && !table.Exists()) return;
  auto c = table.Cursor(true);
  const bool progress = WireProgress(*c, ev);
  q.FRowsAffected = c->OptimizeTable(q.FResultIndexName, q.FNoBackups, progress);
}

// The file of EXPORT and IMPORT is used as the statement names it, with
// "\" read as a folder separator; it goes to the engine's file layer only.
void TransferStatement(TKDBQueryManager& q, TKDBDatabaseManager& database, TKDBStatementHandle* ev,
                       bool exporting) {
  TStatementTable table(database, q.FResultTableName);
  if (q.FOnlyIfExists && !table.Exists()) return;
  auto c = table.Cursor(q.FResultExclusive);
  c->OpenCursor();
  TCloseCursor close{*c};
  TKDBCursor::TKDBFieldPointers fields;
  if (q.FFields && !q.FFields->empty()) {
    for (const std::string& name : *q.FFields) fields.push_back(c->GetFieldDefinitionByName(name));
  } else {
    for (int pos = 1; pos <= c->FieldCount(); ++pos) {
      const TKDBFieldDefinition* d = c->FieldDefinition(pos);
      if (d && !d->Hidden) fields.push_back(d);
    }
  }
  if (fields.size() > kMaxStatementColumns - 1) fields.resize(kMaxStatementColumns - 1);
  const std::string file = NormalizePathSeparators(q.FResultFile);
  const bool progress = WireProgress(*c, ev);
  q.FRowsAffected = exporting ? c->ExportTable(file, q.FDelimiter, fields, q.FDateFormat, q.FTimeFormat,
                                               q.FDecSeparator, q.FHeaders, progress)
                              : c->ImportTable(file, q.FDelimiter, fields, q.FDateFormat, q.FTimeFormat,
                                               q.FDecSeparator, q.FHeaders, progress);
}

void CheckTableStatement(TKDBQueryManager& q, TKDBDatabaseManager& database, TKDBStatementHandle* ev) {
  TStatementTable table(database, q.FResultTableName);
  if (q.FOnlyIfExists && !table.Exists()) return;
  auto c = table.Cursor(true);
  const bool progress = WireSteppedProgress(*c, ev);
  const bool log = WireLog(*c, ev);
  switch (q.FQueryType) {
    case qtVerifyTable: q.FTableSound = c->RepairTable(true, false, progress, log, false, false); break;
    case qtRepairTable:
      q.FTableSound = c->RepairTable(false, false, progress, log, q.FForceIndexRebuild, false);
      break;
    default: c->UpgradeTable(progress, log); break;
  }
}

void DropTableStatement(TKDBQueryManager& q, TKDBDatabaseManager& database) {
  TStatementTable table(database, q.FResultTableName);
  if (q.FOnlyIfExists && !table.Exists()) return;
  table.Cursor(true)->DeleteTable();
}

void RenameTableStatement(TKDBQueryManager& q, TKDBDatabaseManager& database) {
  TStatementTable table(database, q.FResultTableName);
  if (q.FOnlyIfExists && !table.Exists()) return;
  TKDBSourceTable target(nullptr);
  target.SetTableName(q.FNewResultTableName, std::string(), database.EngineManager().DataExtension);
  table.Cursor(true)->RenameTable(target.FTableName);
}

void DropIndexStatement(TKDBQueryManager& q, TKDBDatabaseManager& database) {
  TStatementTable table(database, q.FResultTableName);
  if (q.FOnlyIfExists && !table.Exists()) return;
  auto c = table.Cursor(true);
  c->OpenCursor();
  TCloseCursor close{*c};
  if (SameNameNoCase(q.FResultIndexName, "PRIMARY")) {
    if (q.FOnlyIfExists && c->AutoPrimaryIndex()) return;
    c->DeleteIndex(std::string());
  } else {
    if (q.FOnlyIfExists && !IndexNamed(*c, q.FResultIndexName)) return;
    c->DeleteIndex(q.FResultIndexName);
  }
}

// ------------------------------------------------------------ transactions

void TransactionStatement(TKDBQueryManager& q, TKDBDatabaseManager& database) {
  const std::string name = database.Name();
  if (q.FQueryType == qtStartTransaction) {
    if (database.InTransaction()) ExecuteError(database, "Transaction already in progress for " + name + " database");
    database.StartTransaction(false, q.FTransactionTables ? *q.FTransactionTables : std::vector<std::string>());
    return;
  }
  if (!database.InTransaction()) ExecuteError(database, "No transaction in progress for " + name + " database");
  if (q.FQueryType == qtRollback) database.RollbackTransaction();
  else database.CommitTransaction(q.FCommitFlush, true);
}

// ------------------------------------------------------------ data changes

// One target column with its value: the verified value tree and the copy
// that is evaluated.
struct TTargetColumn {
  const TKDBFieldDefinition* Field = nullptr;
  TKDBExprTokenPtr Verified;
  TKDBExprTokenPtr Execution;
};

bool IsIntegral(uint8_t type) {
  return type == kdbSmallInt || type == kdbWord || type == kdbInteger || type == kdbLargeInt;
}

// The value of a token as text, for messages.
std::string ValueText(const TKDBExprToken& v) {
  if (v.FIsNull) return "NULL";
  if (v.FDataType == kdbString) return v.StringValue();
  std::vector<uint8_t> buf(size_t(std::max<int32_t>(v.FDataSize, kConvertBufferSize)) + 16, 0);
  std::memcpy(buf.data(), v.Data(), size_t(std::min<int32_t>(v.FDataSize, v.ValueBufferSize())));
  if (!ConvertDataValue(v.FDataType, v.FDataSize, v.FDataDecimals, buf.data(), 0, kConvertBufferSize, kdbString))
    return v.FTokenLiteral;
  return std::string(reinterpret_cast<const char*>(buf.data()));
}

// A number fits the column's integral type. Storing by the conversion
// table alone keeps only the low bits, so '70000' would land in a SMALLINT
// as 4464: such a value is refused instead.
bool FitsIntegral(const TKDBExprToken& v, const TKDBFieldDefinition& f) {
  if (!IsIntegral(f.DataType) || v.FDataType == f.DataType) return true;
  if (v.FDataType == kdbBoolean) return true;
  std::vector<uint8_t> buf(size_t(std::max<int32_t>(v.FDataSize, kConvertBufferSize)) + 16, 0);
  std::memcpy(buf.data(), v.Data(), size_t(std::min<int32_t>(v.FDataSize, v.ValueBufferSize())));
  if (!ConvertDataValue(v.FDataType, v.FDataSize, v.FDataDecimals, buf.data(), 0, 8, kdbFloat)) return false;
  double d = 0;
  std::memcpy(&d, buf.data(), sizeof d);
  if (!std::isfinite(d)) return false;
  const double t = std::trunc(d);
  switch (f.DataType) {
    case kdbSmallInt: return t >= -32768.0 && t <= 32767.0;
    case kdbWord: return t >= 0.0 && t <= 65535.0;
    case kdbInteger: return t >= -2147483648.0 && t <= 2147483647.0;
    default: return t >= -9.2233720368547758e18 && t < 9.2233720368547758e18;
  }
}

// Writes an evaluated value into a field of the target record.
void StoreValue(TKDBCursor& c, TKDBDatabaseManager& db, const TKDBFieldDefinition& f, const TKDBExprToken& v,
                uint8_t* record, const char* statement) {
  const uint16_t field = f.FieldNum;
  if (f.DataType == kdbBlob) {
    TKDBCursorBlobs& blobs = c.Blobs();
    blobs.OpenBlob(field, record, kdbBlobReadWrite, true, true);
    blobs.TruncateBlob(field, record, 0, true);
    if (!v.FIsNull) {
      const bool text = v.FDataType == kdbString || (v.FDataType == kdbBlob && v.FSubType == kdbSubMemo);
      int32_t n = std::min<int32_t>(v.FDataSize, v.ValueBufferSize());
      if (text) n = int32_t(::strnlen(reinterpret_cast<const char*>(v.Data()), size_t(std::max(n, 0))));
      if (n > 0) blobs.PutBlob(field, record, 0, v.Data(), n, true);
    }
    return;
  }
  if (v.FIsNull) {
    c.PutField(field, record, nullptr);
    return;
  }
  std::vector<uint8_t> buf(size_t(std::max<int32_t>(f.DataSize, kConvertBufferSize)) + 16, 0);
  std::memcpy(buf.data(), v.Data(),
              size_t(std::clamp<int32_t>(std::min(v.FDataSize, v.ValueBufferSize()), 0, kConvertBufferSize)));
  if (!FitsIntegral(v, f) ||
      !ConvertDataValue(v.FDataType, v.FDataSize, v.FDataDecimals, buf.data(), f.DataDecimals, f.DataSize,
                        f.DataType))
    ExecuteError(db, "Internal error: type mismatch between column " + f.FieldName + " and constant value " +
                         ValueText(v) + " in " + statement + " statement");
  if (f.DataType == kdbString && f.DataSize > 0) buf[size_t(f.DataSize - 1)] = 0;
  c.PutField(field, record, buf.data());
}

// The names a column qualifier may give the target: its table name and its
// correlation name.
struct TTargetNames {
  std::string Table, Alias;
  bool Named(const std::string& qualifier) const {
    return qualifier.empty() || SameNameNoCase(qualifier, Table) || (!Alias.empty() && SameNameNoCase(qualifier, Alias));
  }
};

// Name resolution of the target table's columns for the verifier; a
// qualifier must name the target.
std::function<bool(TKDBExprToken&)> TargetColumns(TKDBCursor& c, const TTargetNames& target) {
  return [&c, &target](TKDBExprToken& t) {
    return target.Named(t.FSourceAlias) && BindToCursorField(c, t);
  };
}

// Target columns of INSERT and UPDATE with their values, verified against
// the target (values of INSERT ... VALUES see no columns). Preparing, the
// statement's own trees are verified, which gives each "?" parameter the
// type of what it stands beside; executing, a copy of each (holding the
// bound values) is verified and made ready for evaluation.
// The target columns the statement names ("*": every visible column), each
// with the column item it came from.
std::vector<TTargetColumn> TargetFields(TKDBQueryManager& q, TKDBCursor& c, const TTargetNames& target,
                                        std::vector<const TKDBUpdateField*>& named) {
  TKDBExprVerifier& verifier = q.FVerifier;
  std::vector<TTargetColumn> columns;
  named.clear();
  for (auto& f : q.FUpdateFields) {
    if (f->FFieldName == "*") {
      for (int pos = 1; pos <= c.FieldCount(); ++pos) {
        const TKDBFieldDefinition* d = c.FieldDefinition(pos);
        if (!d || d->Hidden) continue;
        TTargetColumn col;
        col.Field = c.GetPhysicalFieldDefinitionByName(d->FieldName);
        columns.push_back(std::move(col));
        named.push_back(f.get());
      }
      continue;
    }
    const TKDBExprToken* token = f->FExpressionTokens.get();
    if (!target.Named(f->FAliasName)) {
      bool other = false;
      for (auto& s : q.FSourceTables)
        if (SameNameNoCase(s->CorrelationName(), f->FAliasName)) other = true;
      if (other && token) verifier.GeneralError(*token, "Only columns from the table being updated can be assigned a value");
      if (token) verifier.ExpectedTokenTypesError(*token, {etFIELD});
    }
    const TKDBFieldDefinition* d = c.FieldExists(f->FFieldName) ? c.GetPhysicalFieldDefinitionByName(f->FFieldName)
                                                                : nullptr;
    if (!d) {
      if (token) verifier.ExpectedTokenTypesError(*token, {etFIELD});
      TKDBExprToken t;
      t.FTokenLiteral = f->FFieldName;
      verifier.ExpectedTokenTypesError(t, {etFIELD});
    }
    TTargetColumn col;
    col.Field = d;
    columns.push_back(std::move(col));
    named.push_back(f.get());
  }
  return columns;
}

// The column token a value is checked against.
void ColumnToken(const TKDBFieldDefinition& f, TKDBExprToken& column) {
  column.FTokenType = etFIELD;
  column.FTokenOperator = eoFIELD;
  column.FFieldName = f.FieldName;
  column.FTokenLiteral = f.FieldName;
  column.FFieldNumber = f.FieldNum;
  column.FDataType = f.DataType;
  column.FSubType = f.SubType;
  column.SetDataSize(f.DataSize);
  column.FDataDecimals = f.DataDecimals;
}

// With joined, the values see the columns of every table of the statement
// and are worked out on the combination being read.
std::vector<TTargetColumn> ResolveTargetColumns(TKDBQueryManager& q, TKDBCursor& c, const TTargetNames& target,
                                                bool valuesSeeColumns, bool preparing, bool joined = false) {
  TKDBExprVerifier& verifier = q.FVerifier;
  std::vector<const TKDBUpdateField*> named;
  std::vector<TTargetColumn> columns = TargetFields(q, c, target, named);
  const size_t values = q.FUpdateValues.size();
  if (columns.size() != values) {
    const std::string message = "The number of columns must match match the number of values";
    if (columns.size() > values) {
      const TKDBExprToken* t = named[values]->FExpressionTokens.get();
      if (t) verifier.GeneralError(*t, message);
      const TKDBExprToken* v = values ? q.FUpdateValues.back()->FExpressionTokens.get() : nullptr;
      if (v) verifier.GeneralError(*v, message);
      verifier.GeneralError(0, 0, message);
    }
    verifier.GeneralError(*q.FUpdateValues[columns.size()]->FExpressionTokens, message);
  }

  std::function<bool(TKDBExprToken&)> columnsSeen = [](TKDBExprToken&) { return false; };
  if (joined) columnsSeen = [&q](TKDBExprToken& t) { return q.ResolveJoinedColumn(t); };
  else if (valuesSeeColumns) columnsSeen = TargetColumns(c, target);
  TVerifyFields resolver(verifier, std::move(columnsSeen));
  for (size_t i = 0; i < columns.size(); ++i) {
    TTargetColumn& col = columns[i];
    TKDBExprToken* value = q.FUpdateValues[i]->FExpressionTokens.get();
    if (!preparing) {
      col.Verified = CloneExprTokenTree(value);
      value = col.Verified.get();
    }
    verifier.VerifyExpression(*value, false, true, preparing);
    TKDBExprToken column;
    ColumnToken(*col.Field, column);
    // A parameter standing alone takes its column's type.
    if (preparing && value->FIsParameter && value->FDataType == kDataUnknown)
      value->SetType(column.FDataType, column.FSubType, column.FDataSize, column.FDataDecimals);
    verifier.VerifyDateTimeLiteral(column, *value);
    verifier.CheckArgumentTypes(column, *value, true, preparing);
    if (!preparing)
      col.Execution = BuildExecutionTree(*value, c.LocaleID(), false, false,
                                         joined ? q.JoinedRowValues() : CursorFieldValues(c));
  }
  return columns;
}

// The transaction of a data change: the statement's own when the database
// has none running (committed every Interval rows and at the end, rolled
// back on failure), else the caller's, which the statement never commits,
// ends or rolls back, so that the caller's ROLLBACK takes back every row.
class TChangeTransaction {
 public:
  TChangeTransaction(TKDBQueryManager& q, TKDBDatabaseManager& db, TKDBCursor& c, const std::string& table)
      : FDatabase(db), FCursor(c), FFlush(q.FCommitFlush) {
    if (db.InTransaction()) return;
    if (q.FCommitIntervalSet) {
      FInterval = q.FCommitInterval;
    } else {
      const TKDBEngineManager& engine = db.EngineManager();
      const int32_t size = std::max(c.PhysicalRecordSize(), 1);
      FInterval = std::min(2 * engine.MaxDataBufferSize / size, engine.MaxDataBufferCount);
    }
    db.StartTransaction(false, {table});
    FOwn = true;
  }
  ~TChangeTransaction() {
    if (!FOwn) return;
    try {
      FDatabase.RollbackTransaction();
    } catch (...) {
    }
  }
  TChangeTransaction(const TChangeTransaction&) = delete;
  TChangeTransaction& operator=(const TChangeTransaction&) = delete;

  // One more row changed. An interval of 0 (written, or the default for a
  // record longer than two data buffers) means no intermediate commit.
  void RowChanged() {
    ++FRows;
    if (!FOwn || FInterval <= 0 || FRows % FInterval != 0) return;
    FDatabase.CommitTransaction(FFlush, false);
    FCursor.SynchLastUpdateStamps();
    FCommittedRows = FRows;
  }
  void Finish() {
    if (!FOwn) return;
    FDatabase.CommitTransaction(FFlush, true);
    FOwn = false;
  }
  // Stopped by the statement's progress event: its own transaction goes
  // back to the last intermediate commit.
  void Abandon() {
    if (!FOwn) return;
    FOwn = false;
    FDatabase.RollbackTransaction();
    FRows = FCommittedRows;
  }
  int32_t Rows() const { return FRows; }

 private:
  TKDBDatabaseManager& FDatabase;
  TKDBCursor& FCursor;
  bool FFlush;
  bool FOwn = false;
  int32_t FInterval = 0;
  int32_t FRows = 0, FCommittedRows = 0;
};

// Progress with abort over the rows of a data change, in the session's
// steps.
class TAbortProgress {
 public:
  TAbortProgress(TKDBDatabaseManager& db, TKDBStatementHandle* ev)
      : FEvents(ev), FStep(std::max(db.SessionManager().ProgressPercent(), 1)) {}
  // Before row done of total: true when the event asked to stop.
  bool Stopped(int32_t done, int32_t total) {
    Report(total > 0 ? int(int64_t(done) * 100 / total) : 0);
    return FAborted;
  }
  void Done() { Report(100); }
  bool Aborted() const { return FAborted; }

 private:
  void Report(int percent) {
    if (FAborted || !FEvents || !FEvents->OnAbortProgress || percent == FLast) return;
    if (percent < FLast + FStep && percent != 100) return;
    FLast = percent;
    bool abort = false;
    FEvents->OnAbortProgress(percent, abort);
    FAborted = abort;
  }
  TKDBStatementHandle* FEvents;
  int FStep;
  int FLast = 0;
  bool FAborted = false;
};

struct TTarget {
  std::unique_ptr<TStatementTable> Table;
  std::unique_ptr<TKDBCursor> Cursor;
};

// Writes one record of a data change: a failure lets the record's BLOB
// buffers (and, for a record loaded for change, its lock) go before it
// passes on.
template <class F>
void WriteRecord(TKDBCursor& c, uint8_t* record, bool loadedForChange, F write) {
  try {
    write();
  } catch (...) {
    try {
      c.Blobs().CancelAllBlobs(record);
      if (loadedForChange) c.CancelRecord();
    } catch (...) {
    }
    throw;
  }
}

// The end of a change over many rows: a stop through progress gives up what
// the last intermediate commit did not keep; otherwise the statement's
// transaction ends. Either way the rows changed are counted.
void EndRowChanges(TKDBQueryManager& q, TChangeTransaction& transaction, TAbortProgress& progress) {
  if (progress.Aborted()) {
    transaction.Abandon();
  } else {
    transaction.Finish();
    progress.Done();
  }
  q.FRowsAffected = transaction.Rows();
}

TTarget OpenTarget(TKDBQueryManager& q, TKDBDatabaseManager& database, const char* statement) {
  if (q.FSourceTables.empty()) ExecuteError(database, std::string("No target table in ") + statement + " statement");
  if (q.FSourceTables.size() > 1)
    ExecuteError(database, std::string("Joined tables are not available in ") + statement + " statement");
  const TKDBSourceTable& target = *q.FSourceTables[0];
  TTarget t;
  t.Table = std::make_unique<TStatementTable>(database, target.FTableName);
  t.Cursor = t.Table->Cursor(target.FExclusive);
  t.Cursor->OpenCursor();
  return t;
}


void InsertValues(TKDBQueryManager& q, TKDBDatabaseManager& database) {
  TTarget t = OpenTarget(q, database, "INSERT");
  TKDBCursor& c = *t.Cursor;
  TCloseCursor close{c};
  const TTargetNames names{t.Table->Name(), q.FSourceTables[0]->FAliasName};
  std::vector<TTargetColumn> columns = ResolveTargetColumns(q, c, names, false, false);
  std::vector<uint8_t> record(c.RecordSize());
  c.InitRecord(record.data());
  const TKDBEvaluateHooks hooks = CursorEvaluateHooks(c);
  const TKDBEvaluateFieldEvent fields = CursorFieldValues(c);
  WriteRecord(c, record.data(), false, [&] {
    for (TTargetColumn& col : columns) {
      EvaluateExpression(*col.Execution, nullptr, c.LocaleID(), fields, &hooks);
      StoreValue(c, t.Table->Database(), *col.Field, *col.Execution, record.data(), "INSERT");
    }
    c.AppendRecord(record.data());
  });
  q.FRowsAffected = 1;
}

template <class F>
void StatementWalkTree(TKDBExprToken* t, const F& visit) {
  if (!t) return;
  visit(*t);
  StatementWalkTree(t->FLeftExpToken.get(), visit);
  StatementWalkTree(t->FRightExpToken.get(), visit);
  for (auto& a : t->FArgumentExpTokens) StatementWalkTree(a.get(), visit);
}

bool IsSubSelect(const TKDBExprToken& t) {
  return t.FTokenOperator == eoSUBIN || t.FTokenOperator == eoNOTSUBIN || t.FTokenOperator == eoSUBEXISTS ||
         t.FTokenOperator == eoNOTSUBEXISTS;
}

// The evaluation context of a condition on the target: the cursor's own,
// and IN and EXISTS sub-selects answered from the rows their query made
// before the statement ran.
struct TConditionHooks {
  TKDBEvaluateHooks Hooks;
  // The cursor's column values, made once for every record the condition
  // is tested on.
  TKDBEvaluateFieldEvent Fields;
  std::map<const TKDBExprToken*, const TKDBExprToken*> Tested;  // sub-select node -> the value IN tests
  int32_t Locale = 0;

  TConditionHooks(TKDBCursor& c, TKDBExprToken* tree)
      : Hooks(CursorEvaluateHooks(c)), Fields(CursorFieldValues(c)), Locale(c.LocaleID()) {
    StatementWalkTree(tree, [this](TKDBExprToken& t) {
      if ((t.FTokenOperator == eoSUBIN || t.FTokenOperator == eoNOTSUBIN) && t.ArgumentCount() >= 2 &&
          t.GetArgumentExpToken(0) && t.GetArgumentExpToken(1))
        Tested[t.GetArgumentExpToken(1)] = t.GetArgumentExpToken(0);
    });
    Hooks.OnSubSelectHasRows = [this](TKDBExprToken& sub, const uint8_t*) {
      const auto* q = static_cast<const TKDBQueryManager*>(sub.FSourceObject);
      if (!q) return false;
      auto it = Tested.find(&sub);
      if (it == Tested.end()) return q->SubSelectHasRows();
      return q->SubSelectContains(*it->second, Locale);
    };
  }
  TConditionHooks(const TConditionHooks&) = delete;
  TConditionHooks& operator=(const TConditionHooks&) = delete;
};

// The numbers of the records the cursor shows in record-number order, which
// presents free and deleted slots too: only live records count.
std::vector<int32_t> LiveRecords(TKDBCursor& c) {
  std::vector<int32_t> records;
  std::vector<uint8_t> buf(c.RecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(buf.data()) == 0)
    if (GetRecordStatus(buf.data()) != kdbRecordDeleted) records.push_back(c.PhysicalRecordNumber());
  return records;
}

// Verifies a WHERE condition against the target's columns (parameters
// typed only when preparing).
void VerifyWhere(TKDBQueryManager& q, TKDBCursor& c, const TTargetNames& names, TKDBExprToken& where,
                 bool preparing) {
  {
    TVerifyFields resolver(q.FVerifier, TargetColumns(c, names));
    q.FVerifier.VerifyExpression(where, true, true, preparing);
  }
  if (where.FDataType != kdbBoolean)
    q.FVerifier.GeneralError(where, "WHERE clause expression must be a boolean expression");
}

// The WHERE condition still holds for the record as it is now.
bool StillQualifies(TKDBCursor& c, TKDBExprToken* condition, const TConditionHooks& hooks, const uint8_t* record) {
  if (!condition) return true;
  EvaluateExpression(*condition, record, c.LocaleID(), hooks.Fields, &hooks.Hooks);
  return ConditionHolds(*condition);
}

// The records of the target that may pass the WHERE condition, in record
// number order; a condition without sub-selects becomes a filter of the
// target cursor, so that its indexes answer it where they can (each record
// is checked again when it is changed).
std::vector<int32_t> QualifyingRecords(TKDBQueryManager& q, TKDBCursor& c, const TTargetNames& names,
                                       TKDBExprTokenPtr& condition) {
  c.SetIndexPos(kRecordNumberOrder);
  if (q.FWhereExpressionTokens) {
    TKDBExprTokenPtr where = CloneExprTokenTree(q.FWhereExpressionTokens.get());
    VerifyWhere(q, c, names, *where, false);
    condition = BuildExecutionTree(*where, c.LocaleID(), false, false, CursorFieldValues(c));
    bool subSelects = false;
    StatementWalkTree(where.get(), [&](TKDBExprToken& t) { subSelects = subSelects || IsSubSelect(t); });
    if (subSelects) {
      // A sub-select cannot be part of a filter of the cursor: the
      // condition is checked on each record as the scan reads it (and once
      // more on the record loaded for the change).
      const TConditionHooks hooks(c, condition.get());
      std::vector<int32_t> records;
      std::vector<uint8_t> buf(c.RecordSize());
      c.SetToBegin();
      while (c.GetNextRecord(buf.data()) == 0)
        if (GetRecordStatus(buf.data()) != kdbRecordDeleted && StillQualifies(c, condition.get(), hooks, buf.data()))
          records.push_back(c.PhysicalRecordNumber());
      return records;
    }
    std::shared_ptr<TKDBExprToken> filterTree(
        BuildExecutionTree(*where, c.LocaleID(), false, false, CursorFieldValues(c)).release());
    c.TryReadLockTable();
    int32_t handle = 0;
    try {
      handle = c.Filters().AddFilter(nullptr, filterTree, nullptr, false, false, &c);
    } catch (...) {
      c.ReadUnlockTable();
      throw;
    }
    c.ReadUnlockTable();
    c.ActivateFilter(handle);
  }
  std::vector<int32_t> records = LiveRecords(c);
  c.DropFilter(0);
  return records;
}

void JoinedUpdateOrDelete(TKDBQueryManager& q, TKDBStatementHandle* ev, bool deleting);

void UpdateOrDeleteRows(TKDBQueryManager& q, TKDBDatabaseManager& database, TKDBStatementHandle* ev,
                        bool deleting) {
  if (q.FSourceTables.size() > 1) {
    // The joined tables are opened when the statement is prepared.
    if (!q.MasterSourceTable()->FCursor)
      ExecuteError(database, std::string(deleting ? "DELETE" : "UPDATE") + " statement has not been prepared");
    return JoinedUpdateOrDelete(q, ev, deleting);
  }
  const char* statement = deleting ? "DELETE" : "UPDATE";
  TTarget t = OpenTarget(q, database, statement);
  TKDBCursor& c = *t.Cursor;
  TCloseCursor close{c};
  const TTargetNames names{t.Table->Name(), q.FSourceTables[0]->FAliasName};
  std::vector<TTargetColumn> columns;
  if (!deleting) columns = ResolveTargetColumns(q, c, names, true, false);
  TKDBExprTokenPtr condition;
  const std::vector<int32_t> records = QualifyingRecords(q, c, names, condition);

  const TConditionHooks conditionHooks(c, condition.get());
  TChangeTransaction transaction(q, t.Table->Database(), c, t.Table->Name());
  const TKDBEvaluateHooks hooks = CursorEvaluateHooks(c);
  const TKDBEvaluateFieldEvent fields = CursorFieldValues(c);
  std::vector<uint8_t> old(c.RecordSize()), record(c.RecordSize());
  TAbortProgress progress(database, ev);
  for (size_t i = 0; i < records.size(); ++i) {
    const int32_t number = records[i];
    if (progress.Stopped(int32_t(i), int32_t(records.size()))) break;
    c.LoadRecordForEdit(number, !deleting);
    std::memcpy(old.data(), c.CurrentRecordBuffer(), old.size());
    if (!StillQualifies(c, condition.get(), conditionHooks, old.data())) {
      c.CancelRecord();
      continue;
    }
    record = old;
    WriteRecord(c, record.data(), true, [&] {
      if (deleting) {
        c.DeleteRecord(record.data());
      } else {
        // Every value sees the row as it was before the statement changed it.
        for (TTargetColumn& col : columns) {
          EvaluateExpression(*col.Execution, old.data(), c.LocaleID(), fields, &hooks);
          StoreValue(c, t.Table->Database(), *col.Field, *col.Execution, record.data(), statement);
        }
        c.ModifyRecord(record.data());
      }
    });
    transaction.RowChanged();
  }
  EndRowChanges(q, transaction, progress);
}

// A copy of an evaluated value.
void CopyValue(const TKDBExprToken& from, TKDBExprToken& to) {
  to.SetType(from.FDataType, from.FSubType, std::max<int32_t>(from.FDataSize, 1), from.FDataDecimals);
  to.ClearValue();
  const int32_t n = std::clamp<int32_t>(std::min(from.FDataSize, from.ValueBufferSize()), 0, to.ValueBufferSize());
  if (n > 0) std::memcpy(to.Data(), from.Data(), size_t(n));
  to.FIsNull = from.FIsNull;
}

// UPDATE ... FROM with joins and DELETE with joins. The target drives the
// joins; every qualifying combination is read first, giving its target row
// and, for UPDATE, the SET values worked out on that combination (each
// value sees the rows as they were before the statement). Then the target
// rows are changed in that order: an UPDATE row met by several combinations
// is written once for each, so the last combination's values stay, and each
// write counts; a DELETE row goes once. The statement's transaction covers
// the reading too, so no other workstation changes the target in between.
void JoinedUpdateOrDelete(TKDBQueryManager& q, TKDBStatementHandle* ev, bool deleting) {
  const char* statement = deleting ? "DELETE" : "UPDATE";
  TKDBSourceTable& target = *q.MasterSourceTable();
  TKDBCursor& c = *target.FCursor;
  TKDBDatabaseManager& database = *target.FDatabaseManager;
  const TTargetNames names{target.FTableName, target.FAliasName};
  std::vector<TTargetColumn> columns;
  if (!deleting) columns = ResolveTargetColumns(q, c, names, true, false, true);

  struct TChange {
    int32_t Record;
    std::vector<TKDBExprToken> Values;
  };
  std::vector<TChange> changes;
  std::set<int32_t> deleted;
  TChangeTransaction transaction(q, database, c, target.FTableName);
  q.ReadJoinedRows([&]() {
    const int32_t number = c.PhysicalRecordNumber();
    if (deleting) {
      if (deleted.insert(number).second) changes.push_back({number, {}});
      return true;
    }
    TChange change{number, std::vector<TKDBExprToken>(columns.size())};
    for (size_t i = 0; i < columns.size(); ++i) {
      q.EvaluateJoinedRow(*columns[i].Execution);
      CopyValue(*columns[i].Execution, change.Values[i]);
    }
    changes.push_back(std::move(change));
    return true;
  });

  c.DropFilter(0);
  c.SetIndexPos(kRecordNumberOrder);
  std::vector<uint8_t> record(c.RecordSize());
  TAbortProgress progress(database, ev);
  for (size_t i = 0; i < changes.size(); ++i) {
    if (progress.Stopped(int32_t(i), int32_t(changes.size()))) break;
    c.LoadRecordForEdit(changes[i].Record, !deleting);
    std::memcpy(record.data(), c.CurrentRecordBuffer(), record.size());
    WriteRecord(c, record.data(), true, [&] {
      if (deleting) {
        c.DeleteRecord(record.data());
      } else {
        for (size_t k = 0; k < columns.size(); ++k)
          StoreValue(c, database, *columns[k].Field, changes[i].Values[k], record.data(), statement);
        c.ModifyRecord(record.data());
      }
    });
    transaction.RowChanged();
  }
  EndRowChanges(q, transaction, progress);
}

// INSERT ... SELECT: the rows the sub-query made (it ran before the
// statement), each appended to the target with its visible columns as the
// values.
void InsertSelect(TKDBQueryManager& q, TKDBDatabaseManager& database, TKDBStatementHandle* ev) {
  TKDBQueryManager& sub = *q.FSubQueries.front();
  if (!sub.FResultCursor) ExecuteError(database, "The SELECT of the INSERT SQL statement has not run");
  TTarget t = OpenTarget(q, database, "INSERT");
  TKDBCursor& c = *t.Cursor;
  TCloseCursor close{c};
  const TTargetNames names{t.Table->Name(), q.FSourceTables[0]->FAliasName};
  std::vector<const TKDBUpdateField*> named;
  std::vector<TTargetColumn> columns = TargetFields(q, c, names, named);
  std::vector<const TKDBResultField*> results;
  for (const auto& f : sub.FResultFields)
    if (!f->FIsHidden) results.push_back(f.get());
  TKDBExprVerifier& verifier = q.FVerifier;
  if (columns.size() != results.size()) {
    const std::string message = "The number of columns must match match the number of values";
    const TKDBExprToken* at = columns.size() > results.size() ? named[results.size()]->FExpressionTokens.get()
                                                              : results[columns.size()]->FExpressionTokens.get();
    if (at) verifier.GeneralError(*at, message);
    verifier.GeneralError(q.FSourceTables[0]->FLine, q.FSourceTables[0]->FColumn, message);
  }
  std::vector<TKDBExprToken> values(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    const TKDBResultField& r = *results[i];
    TKDBExprToken& v = values[i];
    v.FTokenType = etCONST;
    v.FTokenOperator = eoCONST;
    v.FTokenLiteral = r.FResultName;
    if (r.FExpressionTokens) {
      v.FLine = r.FExpressionTokens->FLine;
      v.FColumn = r.FExpressionTokens->FColumn;
    }
    v.SetType(r.FResultDataType, r.FResultSubType, std::max<int32_t>(r.FResultDataSize, 1), r.FResultDataDecimals);
    TKDBExprToken column;
    ColumnToken(*columns[i].Field, column);
    verifier.CheckArgumentTypes(column, v, true, false);
  }

  TKDBCursor& rc = *sub.FResultCursor;
  TChangeTransaction transaction(q, t.Table->Database(), c, t.Table->Name());
  TAbortProgress progress(database, ev);
  std::vector<uint8_t> row(rc.RecordSize()), record(c.RecordSize()), value;
  const int32_t total = rc.RecordCount();
  int32_t done = 0;
  rc.SetToBegin();
  while (rc.GetNextRecord(row.data()) == 0) {
    if (GetRecordStatus(row.data()) == kdbRecordDeleted) continue;
    if (progress.Stopped(done++, total)) break;
    c.InitRecord(record.data());
    WriteRecord(c, record.data(), false, [&] {
      for (size_t i = 0; i < columns.size(); ++i) {
        TKDBExprToken& v = values[i];
        const bool present = rc.RecordBuffers().SupplyExpressionFieldValue(row.data(), results[i]->FResultNum, value);
        v.SetDataSize(int32_t(std::max<size_t>(value.size(), 1)));
        v.ClearValue();
        if (!value.empty()) std::memcpy(v.Data(), value.data(), value.size());
        v.FIsNull = !present;
        StoreValue(c, t.Table->Database(), *columns[i].Field, v, record.data(), "INSERT");
      }
      c.AppendRecord(record.data());
    });
    transaction.RowChanged();
  }
  rc.SetToBegin();
  EndRowChanges(q, transaction, progress);
}

// Messages name this statement, not the sub-query parsed last (the parser
// leaves the shared verifier with the context of the last query it read).
void OwnErrorContext(TKDBQueryManager& q) {
  if (q.FQueryType != qtInsert && q.FQueryType != qtUpdate && q.FQueryType != qtDelete) return;
  q.FVerifier.ErrorContext = std::string(QueryTypeName(q.FQueryType)) + " SQL statement";
  q.FParser.FErrorContext = q.FVerifier.ErrorContext;
}

}  // namespace

void PrepareOtherStatement(TKDBQueryManager& q, TKDBDatabaseManager& database) {
  if (q.FQueryType != qtInsert && q.FQueryType != qtUpdate && q.FQueryType != qtDelete) return;
  OwnErrorContext(q);
  if (q.FSourceTables.size() > 1 && q.FQueryType != qtInsert) {
    q.PrepareJoinedChange();
    TKDBSourceTable& target = *q.MasterSourceTable();
    const TTargetNames names{target.FTableName, target.FAliasName};
    if (q.FQueryType == qtUpdate) ResolveTargetColumns(q, *target.FCursor, names, true, true, true);
    return;
  }
  if (q.FSourceTables.size() != 1) return;
  TTarget t = OpenTarget(q, database, QueryTypeName(q.FQueryType));
  TKDBCursor& c = *t.Cursor;
  TCloseCursor close{c};
  const TTargetNames names{t.Table->Name(), q.FSourceTables[0]->FAliasName};
  if (q.FQueryType == qtUpdate || (q.FQueryType == qtInsert && q.FSubQueries.empty()))
    ResolveTargetColumns(q, c, names, q.FQueryType == qtUpdate, true);
  if (q.FWhereExpressionTokens) VerifyWhere(q, c, names, *q.FWhereExpressionTokens, true);
}

void ExecuteOtherStatement(TKDBQueryManager& q, TKDBDatabaseManager& database) {
  ExecuteOtherStatement(q, database, nullptr);
}

void ExecuteOtherStatement(TKDBQueryManager& q, TKDBDatabaseManager& database, TKDBStatementHandle* events) {
  const auto started = std::chrono::steady_clock::now();
  OwnErrorContext(q);
  switch (q.FQueryType) {
    case qtInsert:
      if (q.FSubQueries.empty()) InsertValues(q, database);
      else InsertSelect(q, database, events);
      break;
    case qtUpdate: UpdateOrDeleteRows(q, database, events, false); break;
    case qtDelete: UpdateOrDeleteRows(q, database, events, true); break;
    case qtCreateTable: CreateTableStatement(q, database); break;
    case qtCreateIndex: CreateIndexStatement(q, database, events); break;
    case qtAlterTable: AlterTableStatement(q, database, events); break;
    case qtEmptyTable: EmptyTableStatement(q, database); break;
    case qtOptimizeTable: OptimizeTableStatement(q, database, events); break;
    case qtExportTable: TransferStatement(q, database, events, true); break;
    case qtImportTable: TransferStatement(q, database, events, false); break;
    case qtVerifyTable:
    case qtRepairTable:
    case qtUpgradeTable: CheckTableStatement(q, database, events); break;
    case qtDropTable: DropTableStatement(q, database); break;
    case qtRenameTable: RenameTableStatement(q, database); break;
    case qtDropIndex: DropIndexStatement(q, database); break;
    case qtStartTransaction:
    case qtRollback:
    case qtCommit: TransactionStatement(q, database); break;
    default: ExecuteError(database, std::string("Invalid statement kind ") + QueryTypeName(q.FQueryType));
  }
  q.FExecutionTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace kdb
