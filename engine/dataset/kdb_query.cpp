// The query component.

#include "engine/dataset/kdb_query.h"

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_statement_handle.h"
#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_data_transfer.h"
#include "engine/dataset/kdb_text.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_paths.h"

namespace kdb {

namespace {

// Statement kinds of the statement handle.
enum : std::uint8_t {
  // These codes are compared with the handle's StatementType, so they have to match the values it
  // reports. A kind not listed here falls into the default branches below: no events are wired and
  // no master parameters are bound.
  kSelect = 1, kInsert = 2, kUpdate = 3, kDelete = 4, kAlterTable = 6, kOptimizeTable = 8, kExportTable = 9,
  kImportTable = 10, kVerifyTable = 11, kRepairTable = 12, kUpgradeTable = 13, kCreateIndex = 16,
  kStartTransaction = 18, kRollback = 19, kCommit = 20
};

// An empty text counts as blank too, because the search then finds nothing either.
bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// The parameters as the engine takes them: texts are the program's UTF-8
// like every other text here, and the engine compares and stores its own
// code page, so each text value (not a byte value) travels converted.
// Parameters sharing a name share one value, converted once.
TKDBPackedParams PackEngineParams(const TKDBParams& params, const std::string& owner) {
  // The conversion works on a copy, so the caller's parameters stay in UTF-8 and can be packed
  // again on the next run without being converted twice.
  TKDBParams engine(owner);
  engine.Assign(params);
  for (int i = 0; i < engine.Count(); ++i) {
    TKDBParam& p = engine[i];
    // A parameter whose ParamRef is another item shares that item's value. Skipping it keeps the
    // shared text from going through ToEngineText a second time.
    if (p.ParamRef() != &p || p.IsNull() || p.Value().kind() != TKDBVariant::vkString) continue;
    switch (p.DataType()) {
      case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: case ftParadoxOle:
      case ftDBaseOle:
        // This continues the for loop, not just the switch, so a byte value held as a string keeps
        // its exact bytes.
        continue;
      default:
        p.SetValue(TKDBVariant::String(ToEngineText(p.Value().ToString())));
    }
  }
  return engine.PackParams();
}

}  // namespace

// ---------------------------------------------------------------------------
// The master link.

void TKDBQueryDataLink::ActiveChanged() {
  // An inactive query is left alone here, since a change in the master must not open it.
  if (FQuery.Active()) FQuery.RefreshParams();
}

void TKDBQueryDataLink::RecordChanged(TField* field) {
  // A null field stands for a change of the whole record, which means new parameter values. An
  // edit of a single master field does not run the query again.
  if (field == nullptr && FQuery.Active()) FQuery.RefreshParams();
}

void TKDBQueryDataLink::CheckBrowseMode() {
  if (FQuery.Active()) FQuery.CheckBrowseMode();
}

TDataSet* TKDBQueryDataLink::OwnerDataSet() const { return &FQuery; }

// ---------------------------------------------------------------------------
// TKDBQuery

TKDBQuery::TKDBQuery(TComponent* owner) : TKDBDBDataSet(owner), FDataLink(*this) {
  FParams.SetOwnerName(Name());
}

// Closing has to happen here, while the members and overrides of this class still exist; a base
// destructor could no longer reach them. Errors are swallowed because an exception leaving a
// destructor ends the program.
TKDBQuery::~TKDBQuery() {
  SetDestroying();
  try {
    CloseForDatabase();
  } catch (...) {
  }
}

std::string TKDBQuery::EngineVersion() const { return kEngineVersion; }

// The parameter list keeps its own copy of the owner's name, so a rename has to reach both places.
void TKDBQuery::SetName(const std::string& name) {
  TKDBDBDataSet::SetName(name);
  FParams.SetOwnerName(name);
}

// ---- SQL text ----

std::string TKDBQuery::SQLText() const {
  // Each line gets a line feed, the last one included. ExecuteStatements counts these in its
  // length: the single line "SELECT 1" gives 9 characters, not 8. The parse positions refer to
  // this joined text.
  std::string text;
  for (const std::string& line : FSQL) {
    text += line;
    text += '\n';
  }
  return text;
}

void TKDBQuery::SetSQL(const std::vector<std::string>& lines) {
  // Setting the same lines again is a no-op: an open result stays open and the statement stays
  // prepared.
  if (lines == FSQL) return;
  CloseForDatabase();
  FSQL = lines;
  SQLChanged();
}

// Splits at CR, LF or CR LF and leaves the break out of the line. "a\r\nb\n" gives "a" and "b":
// the pair ends at index 2, the next line starts at 3, and the final break adds no empty line. Two
// breaks in a row do give an empty line between them.
void TKDBQuery::SetSQLText(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  SetSQL(lines);
}

void TKDBQuery::AddSQL(const std::string& line) {
  // The line is added to a copy because SetSQL compares its argument with FSQL. Appending to FSQL
  // directly would make the two equal, and the new text would never be parsed.
  std::vector<std::string> lines = FSQL;
  lines.push_back(line);
  SetSQL(lines);
}

void TKDBQuery::ClearSQL() { SetSQL({}); }

// Positions, lines and columns count from 1, so this points the next ParseStatement at the first
// statement of the text.
void TKDBQuery::ResetTextPositions() {
  FSQLTextPos = FSQLTextLine = FSQLTextColumn = 1;
  FSQLLastTextLine = FSQLLastTextColumn = 1;
}

void TKDBQuery::SQLChanged() {
  ResetTextPositions();
  // While the component is being loaded, the text is parsed against the parameters already
  // present; the list is not rebuilt, nothing is closed and no event is sent.
  if (Loading()) {
    ParseStatement(false);
    return;
  }
  CloseForDatabase();
  ParseStatement(FParamCheck);
  DataEvent(dePropertyChange);
}

// Reads the one statement that starts at FSQLTextPos into FText and moves the position behind it.
// Calling it repeatedly walks through a script; ResetTextPositions goes back to the start.
void TKDBQuery::ParseStatement(bool createParams) {
  // The start of this statement is kept so that a retry in ExecuteStatements can put the position
  // back and parse the same statement again.
  FSaveSQLTextPos = FSQLTextPos;
  FSaveSQLTextLine = FSQLTextLine;
  FSaveSQLTextColumn = FSQLTextColumn;
  FSaveSQLLastTextLine = FSQLLastTextLine;
  FSaveSQLLastTextColumn = FSQLLastTextColumn;
  const std::string text = SQLText();
  // FSQLTextPos counts from 1 and the parser's offset from 0. Position 1 becomes offset 0, and an
  // end offset of 9 is stored as position 10.
  std::size_t pos = std::size_t(FSQLTextPos - 1);
  int lastColumn = FSQLLastTextColumn, lastLine = FSQLLastTextLine;
  int column = FSQLTextColumn, line = FSQLTextLine;
  if (createParams) {
    // A fresh list for this statement; same-named values carry over.
    TKDBParams fresh(Name());
    FText = fresh.ParseSQL(text, pos, true, lastColumn, lastLine, column, line);
    fresh.AssignValues(FParams);
    FParams.Assign(fresh);
  } else {
    FText = FParams.ParseSQL(text, pos, false, lastColumn, lastLine, column, line);
  }
  FSQLTextPos = std::int32_t(pos + 1);
  FSQLTextLine = line;
  FSQLTextColumn = column;
  FSQLLastTextLine = lastLine;
  FSQLLastTextColumn = lastColumn;
}

// ---- connection and preparation ----

void TKDBQuery::SetDatabaseName(const std::string& value) {
  // A prepared statement belongs to the old database, so it is released before the name changes. A
  // name that differs just in its path separators is not a change and is accepted on an open
  // query.
  if (!Loading() && NormalizePathSeparators(value) != DatabaseName()) {
    CheckInactive();
    UnPrepare();
  }
  TKDBDBDataSet::SetDatabaseName(value);
}

// Reasons are numbered 0 to 15. When the last one held is given up, the statement handle is
// released first, while DBHandle can still reach its owner. If another reason remains, the
// database stays in use and so does the handle.
bool TKDBQuery::SetDatabaseUse(int reason, bool on) {
  if (!on && DatabaseUse(reason)) {
    bool others = false;
    for (int r = 0; r < 16; ++r)
      if (r != reason && DatabaseUse(r)) others = true;
    // The statement handle lives in the database manager: it goes before
    // the database is let go.
    if (!others) SetPreparedState(false);
  }
  return TKDBDBDataSet::SetDatabaseUse(reason, on);
}

void TKDBQuery::CloseForDatabase() {
  Close();
  UnPrepare();
}

void TKDBQuery::Prepare() {
  // The earlier state of this reason is remembered so that a failed prepare undoes just what this
  // call added. A query that already held the database as prepared keeps it.
  const bool was = SetDatabaseUse(dbfQueryPrepared, true);
  try {
    SetPreparedState(true);
  } catch (...) {
    if (!was) SetDatabaseUse(dbfQueryPrepared, false);
    throw;
  }
}

void TKDBQuery::UnPrepare() {
  // The handle is dropped explicitly because SetDatabaseUse drops it just when no other reason
  // holds the database.
  SetPreparedState(false);
  SetDatabaseUse(dbfQueryPrepared, false);
}

void TKDBQuery::SetPrepared(bool value) {
  if (value) Prepare();
  else UnPrepare();
}

// Creates or releases the statement handle. FPrepared and FStmtHandle change together and only
// after success, so a failed prepare leaves the query unprepared with no handle to clean up. A
// call for the state already in force does nothing.
void TKDBQuery::SetPreparedState(bool value) {
  // Opening counts as closed here: the open itself runs the statements.
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset", this);
  if (FPrepared == value) return;
  if (value) {
    if (IsBlank(FText)) DatabaseError("No SQL statement available", this);
    TKDBDatabaseManager& database = RequireDBHandle();
    const TKDBStatementFactory& factory = StatementFactory();
    if (!factory) DatabaseError("SQL statements are not available", this);
    // The database manager owns the handle from here on, so a failure below has to remove it there
    // instead of deleting it.
    TKDBStatementHandle* handle = database.AddStatementManager(factory(database));
    try {
      handle->SetWantLiveResult(FRequestLive);
      handle->SetMaxNumOfRows(FMaxRowCount);
      // The statement reaches the engine in its code page, as every other
      // text does; values and names come back converted once.
      handle->PrepareStatement(ToEngineText(FText), FSQLLastTextLine, FSQLLastTextColumn);
    } catch (...) {
      database.RemoveStatementManager(handle);
      throw;
    }
    FStmtHandle = handle;
  } else if (FStmtHandle != nullptr) {
    TKDBStatementHandle* handle = FStmtHandle;
    // The member is cleared before the removal, so nothing can reach the handle through this query
    // while it is being destroyed.
    FStmtHandle = nullptr;
    if (TKDBDatabaseManager* database = DBHandle()) database->RemoveStatementManager(handle);
  }
  FPrepared = value;
}

void TKDBQuery::SetMaxRowCount(std::int32_t value) {
  if (value == FMaxRowCount) return;
  FMaxRowCount = value;
  // A handle that already exists got the old limit when it was prepared, so the new one is passed
  // on. Without a handle, SetPreparedState passes it at the next prepare.
  if (FStmtHandle != nullptr) FStmtHandle->SetMaxNumOfRows(value);
}

void TKDBQuery::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  CheckInactive();
  FReadOnly = value;
}

// ---- what the statement handle tells ----

bool TKDBQuery::ResultIsLive() const { return FStmtHandle != nullptr && FStmtHandle->IsLiveResult; }

std::string TKDBQuery::TableName() const { return FStmtHandle ? FStmtHandle->TableName : std::string(); }

std::int32_t TKDBQuery::LocaleID() const { return FStmtHandle ? FStmtHandle->GetLocaleID() : 0; }

// Like the other values read from the handle, this is known just while the statement is prepared.
// After ExecSQL of a statement other than SELECT on a query that nothing else keeps in use, the
// handle is gone and the answer is stUnknown.
TSQLStatementType TKDBQuery::SQLStatementType() const {
  return FStmtHandle ? SQLStatementTypeFromCode(FStmtHandle->StatementType) : TSQLStatementType::stUnknown;
}

// ---- execution ----

void TKDBQuery::ExecSQL() {
  CheckInactive();
  SetDatabaseUse(dbfQueryOpen, true);
  try {
    TKDBCursor* cursor = CreateResultCursor();
    if (FStmtHandle != nullptr && FStmtHandle->StatementType == kSelect) {
      // The open takes the result just made instead of running again.
      FResultCursor = cursor;
      // CreateEngineCursor hands out FResultCursor while this flag is set. It is cleared on
      // success and on failure alike, so that a later Open runs the statements again instead of
      // reusing an old cursor.
      FUseExistingHandle = true;
      try {
        Open();
      } catch (...) {
        FUseExistingHandle = false;
        FResultCursor = nullptr;
        throw;
      }
      FUseExistingHandle = false;
      FResultCursor = nullptr;
    } else {
      SetDatabaseUse(dbfQueryOpen, false);
    }
  } catch (...) {
    // An error while letting the database go is swallowed so that the caller sees the error that
    // caused it.
    try {
      SetDatabaseUse(dbfQueryOpen, false);
    } catch (...) {
    }
    throw;
  }
}

// Called for an open. A plain Open runs the statements here; an open started by ExecSQL takes the
// cursor it already made.
TKDBCursor* TKDBQuery::CreateEngineCursor() {
  if (FUseExistingHandle) return FResultCursor;
  return CreateResultCursor();
}

TKDBCursor* TKDBQuery::CreateResultCursor() {
  if (FSQL.empty()) DatabaseError("No SQL statement available", this);
  return ExecuteStatements();
}

// Connects the events that fit the statement kind and returns whether the statement takes
// parameters, which is true for SELECT, INSERT, UPDATE and DELETE. The callbacks refer to the
// event members themselves and test them again at each call, so a handler cleared during the run
// is simply no longer called.
bool TKDBQuery::WireHandleEvents(TKDBStatementHandle& handle) {
  auto progress = [this](const TProgressEvent& event) {
    return [this, &event](std::int32_t percentDone) {
      if (event) event(*this, percentDone);
    };
  };
  auto stepped = [this](const TSteppedProgressEvent& event) {
    return [this, &event](const std::string& step, std::int32_t percentDone) {
      if (event) event(*this, step, percentDone);
    };
  };
  auto log = [this](const TLogEvent& event) {
    return [this, &event](const std::string& message) {
      if (event) event(*this, message);
    };
  };
  auto dataLost = [this](std::uint8_t cause, const std::string& contextInfo, bool& cont, bool& stopAsking) {
    if (OnDataLost) OnDataLost(*this, cause, contextInfo, cont, stopAsking);
  };
  switch (handle.StatementType) {
    case kSelect: case kInsert: case kUpdate: case kDelete:
      if (OnQueryProgress)
        handle.OnAbortProgress = [this](std::int32_t percentDone, bool& abort) {
          if (OnQueryProgress) OnQueryProgress(*this, percentDone, abort);
        };
      return true;
    case kAlterTable:
      if (OnAlterProgress) handle.OnProgress = progress(OnAlterProgress);
      if (OnDataLost) handle.OnDataLost = dataLost;
      break;
    case kOptimizeTable:
      if (OnOptimizeProgress) handle.OnProgress = progress(OnOptimizeProgress);
      break;
    case kExportTable:
      if (OnExportProgress) handle.OnProgress = progress(OnExportProgress);
      break;
    case kImportTable:
      if (OnImportProgress) handle.OnProgress = progress(OnImportProgress);
      break;
    case kVerifyTable:
      if (OnVerifyProgress) handle.OnSteppedProgress = stepped(OnVerifyProgress);
      if (OnVerifyLog) handle.OnLog = log(OnVerifyLog);
      break;
    case kRepairTable:
      if (OnRepairProgress) handle.OnSteppedProgress = stepped(OnRepairProgress);
      if (OnRepairLog) handle.OnLog = log(OnRepairLog);
      break;
    case kUpgradeTable:
      if (OnUpgradeProgress) handle.OnSteppedProgress = stepped(OnUpgradeProgress);
      if (OnUpgradeLog) handle.OnLog = log(OnUpgradeLog);
      break;
    case kCreateIndex:
      if (OnIndexProgress) handle.OnProgress = progress(OnIndexProgress);
      if (OnDataLost) handle.OnDataLost = dataLost;
      break;
    default:
      break;
  }
  return false;
}

// Has to follow each execution, failed or not. The handle can outlive the run, while ParamBlobRefs
// points into a local of ExecuteStatements that is gone by then.
void TKDBQuery::UnwireHandleEvents(TKDBStatementHandle& handle) {
  handle.OnAbortProgress = nullptr;
  handle.OnProgress = nullptr;
  handle.OnSteppedProgress = nullptr;
  handle.OnDataLost = nullptr;
  handle.OnLog = nullptr;
  handle.ParamBlobRefs = nullptr;
}

void TKDBQuery::RollbackOpenTransaction(bool transactionOpen) {
  if (!transactionOpen) return;
  TKDBDatabaseManager* database = DBHandle();
  // The flag is set before START TRANSACTION has run, so the database is also asked whether a
  // transaction is really open.
  if (database != nullptr && database->InTransaction()) database->RollbackTransaction();
}

// Runs the statements of the text one after another and returns the cursor of the last one. Each
// round prepares, wires the events, binds, executes and unwires, then parses the next statement.
// Rows affected and execution time add up over the script: 3 rows and then 2 give 5.
TKDBCursor* TKDBQuery::ExecuteStatements() {
  const std::int32_t length = std::int32_t(SQLText().size());
  // After a script, FText is back at the first statement while the handle still belongs to the
  // last one. Without this release, a second run would execute the last statement in place of the
  // first. A single statement keeps its handle, so repeated runs skip the prepare.
  if (FPrepared && FSQLTextPos <= length) SetPreparedState(false);
  TKDBCursor* result = nullptr;
  FRowsAffected = 0;
  FTableSound = true;
  FExecutionTime = 0;
  TAbortAction action = aaContinue;
  bool multi = false;
  bool transactionOpen = false;  // a START TRANSACTION of this text not yet ended

  try {
    for (;;) {
      try {
        try {
          SetPreparedState(true);
        } catch (...) {
          // Recorded on a failed prepare as well, since the outer handler uses it to decide
          // whether to rewind to the first statement.
          if (FSQLTextPos <= length) multi = true;
          throw;
        }
        // A position within the text means that something follows this statement. For the 9
        // characters of "SELECT 1" and its line feed, a parse up to the end gives position 10, so
        // it is not a script.
        if (FSQLTextPos <= length) multi = true;
        TKDBStatementHandle& handle = *FStmtHandle;
        const bool takesParams = WireHandleEvents(handle);
        switch (handle.StatementType) {
          case kStartTransaction: transactionOpen = true; break;
          case kRollback: case kCommit: transactionOpen = false; break;
          default: break;
        }
        try {
          if (takesParams) {
            // The program fills in its values first. The master then supplies the parameters that
            // are still unbound, so a value bound in OnGetParams wins.
            if (OnGetParams && FParams.Count() > 0) OnGetParams(*this);
            if (DataSource() != nullptr) BindMasterParams();
          }
          if (BeforeExecute) BeforeExecute(*this);
          FPlan.clear();
          const TKDBPackedParams packed = PackEngineParams(FParams, Name());
          // The engine takes an array of pointers to the definitions. The pointers lead into
          // packed, which therefore has to live until ExecuteStatement returns.
          std::vector<const std::uint8_t*> definitions;
          definitions.reserve(packed.Definitions.size());
          for (const TKDBParamDefinition& d : packed.Definitions) definitions.push_back(d.data());
          handle.ParamBlobRefs = &packed.BlobRefs;
          TKDBCursor* cursor = nullptr;
          FPlan = handle.ExecuteStatement(cursor, std::uint16_t(definitions.size()),
                                          definitions.empty() ? nullptr : definitions.data(),
                                          packed.Buffer.empty() ? nullptr : packed.Buffer.data(), FGeneratePlan);
          result = cursor;
          FRowsAffected += handle.RowsAffected;
          // One table found unsound makes the whole run unsound; later statements cannot set it
          // back to true.
          FTableSound = FTableSound && handle.TableSound;
          FExecutionTime += handle.ExecutionTime;
        } catch (...) {
          UnwireHandleEvents(handle);
          throw;
        }
        UnwireHandleEvents(handle);
      } catch (const std::exception& e) {
        // The cursor of an earlier statement must not pass for the result of the failed one.
        result = nullptr;
        if (!OnQueryError) {
          RollbackOpenTransaction(transactionOpen);
          throw;
        }
        // The handler decides: aaAbort rolls back and raises EAbort, aaRetry runs the statement
        // again, and any other answer goes on with the next statement. AfterExecute is called in
        // the last two cases too.
        OnQueryError(*this, e, action);
        if (action == aaAbort) {
          RollbackOpenTransaction(transactionOpen);
          throw EAbort();
        }
        if (action == aaRetry) {
          // The next parse reads the failed statement again.
          FSQLTextPos = FSaveSQLTextPos;
          FSQLTextLine = FSaveSQLTextLine;
          FSQLTextColumn = FSaveSQLTextColumn;
          FSQLLastTextLine = FSaveSQLLastTextLine;
          FSQLLastTextColumn = FSaveSQLLastTextColumn;
        }
      }
      if (AfterExecute) AfterExecute(*this);
      if (FSQLTextPos > length) break;
      ParseStatement(FParamCheck);
      // A rest of nothing but blanks ends the script before the handle is released, so ExecSQL can
      // still read the kind of the last statement from it.
      if (IsBlank(FText)) break;
      SetPreparedState(false);
    }
  } catch (...) {
    if (multi) {
      // The rewind must not replace the original error, so a failure in it is dropped.
      try {
        ResetTextPositions();
        ParseStatement(FParamCheck);
      } catch (...) {
      }
    }
    throw;
  }
  // A read-only cursor turns the flag on; a writable one leaves it as it was.
  if (result != nullptr && result->ReadOnly()) FReadOnly = true;
  if (multi) {
    // The position and FText go back to the first statement, so the next run starts the script
    // from the beginning.
    ResetTextPositions();
    ParseStatement(FParamCheck);
  }
  return result;
}

void TKDBQuery::SaveToTable(const std::string& newDatabaseName, const std::string& newTableName) {
  // Without an open result the call returns silently and no table is written.
  if (FStmtHandle == nullptr || !Active() || Handle() == nullptr) return;
  TKDBStatementHandle& handle = *FStmtHandle;
  if (OnSaveProgress)
    handle.OnProgress = [this](std::int32_t percentDone) {
      if (OnSaveProgress) OnSaveProgress(*this, percentDone);
    };
  // The engine takes a folder (or the in-memory database); an alias stands
  // for its database component's folder.
  std::string destination = NormalizePathSeparators(newDatabaseName);
  if (!destination.empty() && !IsMemoryDatabaseName(destination) && !IsPathName(destination)) {
    // An alias that no database component of the session answers to is passed on unchanged.
    if (TKDBDatabase* db = DBSession()->FindDatabase(destination))
      destination = IsMemoryDatabaseName(db->DatabaseName()) ? db->DatabaseName() : db->Directory();
  }
  try {
    handle.SaveResultToTable(ToEngineText(destination), ToEngineText(newTableName));
  } catch (...) {
    // The handle stays with the open query, so the save callback is removed on both ways out; it
    // would otherwise report later work as save progress.
    handle.OnProgress = nullptr;
    throw;
  }
  handle.OnProgress = nullptr;
}

// ---- master parameters ----

void TKDBQuery::BindMasterParams() {
  TDataSource* source = DataSource();
  if (source == nullptr || source->DataSet() == nullptr) return;
  TDataSet& master = *source->DataSet();
  for (int i = 0; i < FParams.Count(); ++i) {
    TKDBParam& param = FParams[i];
    // A bound parameter was given its value by the program, and the master does not overwrite it.
    if (param.Bound()) continue;
    AssignParamFromField(param, master.FieldByName(param.Name()));
    // The parameter stays unbound so that the check above lets it through on the next run. Left
    // bound, it would keep the first master record's value for good.
    param.SetBound(false);
  }
}

// Reopening runs the statements again, and BindMasterParams picks up the current master record on
// the way. Controls are disabled meanwhile so that they do not show the closed state between the
// two steps, and are enabled again on failure too.
void TKDBQuery::RefreshParams() {
  DisableControls();
  try {
    TDataSource* source = DataSource();
    TDataSet* master = source ? source->DataSet() : nullptr;
    // In dsSetKey the master's buffer holds search values, not a record, so there is nothing to
    // follow.
    if (master != nullptr && master->Active() && master->State() != dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TKDBQuery::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  TDataSource* source = DataSource();
  TDataSet* master = source ? source->DataSet() : nullptr;
  if (master == nullptr) return;
  for (int i = 0; i < FParams.Count(); ++i) {
    TField* m = master->FindField(FParams[i].Name());
    if (m == nullptr) continue;
    masterFields.push_back(m);
    // The two lists need not match by index. With parameters A and B both in the master and just B
    // in this result, masterFields gets A and B while detailFields gets B alone.
    if (TField* d = FindField(FParams[i].Name())) detailFields.push_back(d);
  }
}

// ---- data transfer ----

namespace {

// The result is read again after records were added to it, also when the
// call failed part-way.
struct TShowAddedRecords {
  TKDBQuery& query;
  ~TShowAddedRecords() {
    // This destructor also runs while an exception from the transfer is on its way, and a second
    // one leaving it would end the program.
    try {
      query.Resync();
    } catch (...) {
    }
  }
};

}  // namespace

// Common start of the transfers: the query has to be open and out of any edit before its engine
// cursor is handed over to be moved.
TKDBCursor& TKDBQuery::TransferCursor() {
  CheckActive();
  CheckBrowseMode();
  CursorPosChanged();
  return *FHandle;
}

std::function<void(std::int32_t)> TKDBQuery::Progress(const TProgressEvent& event) {
  // An empty function tells the transfer that nobody listens. Otherwise the event is copied into
  // the result, so the callback does not depend on the argument's lifetime.
  if (!event) return {};
  return [this, event](std::int32_t p) { event(*this, p); };
}

std::int32_t TKDBQuery::ImportTable(const std::string& fileToImport, char delimiter, bool readHeaders,
                                    const std::vector<std::string>& fieldsToImport, const std::string& dateFormat,
                                    const std::string& timeFormat, char decSeparator) {
  // Taken before the guard below is set up, so a query that is not open raises here without a
  // reread.
  TKDBCursor& c = TransferCursor();
  // Records added before a failure stay, and are shown too.
  TShowAddedRecords reread{*this};
  return ImportIntoCursor(c, fileToImport, delimiter, readHeaders, fieldsToImport, dateFormat, timeFormat,
                          decSeparator, Progress(OnImportProgress));
}

std::int32_t TKDBQuery::ExportTable(const std::string& exportToFile, char delimiter, bool writeHeaders,
                                    const std::vector<std::string>& fieldsToExport, const std::string& dateFormat,
                                    const std::string& timeFormat, char decSeparator) {
  TKDBCursor& c = TransferCursor();
  const std::int32_t written = ExportFromCursor(c, exportToFile, delimiter, writeHeaders, fieldsToExport, dateFormat,
                                                timeFormat, decSeparator, Progress(OnExportProgress));
  // An export adds no records, so the cursor is synchronized and the result is not read again.
  SyncCursor();
  return written;
}

void TKDBQuery::SaveToStream(std::vector<std::uint8_t>& destStream) {
  TKDBCursor& c = TransferCursor();
  destStream = SaveCursorToStream(c, Progress(OnSaveToStreamProgress));
  SyncCursor();
}

void TKDBQuery::LoadFromStream(const std::vector<std::uint8_t>& sourceStream) {
  TKDBCursor& c = TransferCursor();
  // Created after the cursor checks and destroyed when the load ends, so the reread covers a
  // partly loaded stream as well.
  TShowAddedRecords reread{*this};
  LoadCursorFromStream(c, sourceStream, Progress(OnLoadFromStreamProgress));
}

// ---------------------------------------------------------------------------
// The database component's SQL entry point (it lives here, beside the query
// it runs on).

std::int32_t TKDBDatabase::Execute(const std::string& sql, const TKDBParams* params, TKDBQuery* query) {
  // Runs the text on the caller's query or on a temporary one that is destroyed on return. To read
  // the rows of a SELECT, the caller has to pass a query; it is left open on the result.
  Open();
  std::unique_ptr<TKDBQuery> own;
  if (query == nullptr) {
    own = std::make_unique<TKDBQuery>(nullptr);
    query = own.get();
  }
  // Closed first because SetDatabaseName raises an error when an open query is moved to another
  // database.
  query->Close();
  query->SetSessionName(SessionName());
  query->SetDatabaseName(DatabaseName());
  query->SetSQLText(sql);
  // The values come after the text because setting the text parses it and can rebuild the
  // parameter list.
  if (params != nullptr) query->SetParams(*params);
  query->ExecSQL();
  // The count is a member of the query, so it is still there after ExecSQL has released the
  // statement handle.
  return query->RowsAffected();
}

}  // namespace kdb
