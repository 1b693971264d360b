#pragma once
// The query component: SQL text with named parameters, run statement by
// statement through the SQL layer's statement handles, the result of a
// SELECT shown as a dataset.
//
// The SQL text may hold several statements, each ended by ";". ExecSQL and
// Open run them one after another from the start of the text; each
// statement gets its own parameter list (values carried over by name), and
// its parse errors report line and column in the whole text. A failing
// statement stops the rest unless OnQueryError answers otherwise; a
// START TRANSACTION of the same text that is still open is then rolled
// back. Afterwards Text and Params show the first statement again.
//
// The query holds its database component while it is open or executing
// (reason 0) or prepared (reason 1); when the last reason goes the statement
// handle is freed first.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/kdb_engine_hooks.h"
#include "engine/data/kdb_params.h"
#include "engine/dataset/kdb_db_dataset.h"

namespace kdb {

class TKDBStatementHandle;
class TKDBQuery;

// What an error handler answers for a failed statement.
enum TAbortAction : std::uint8_t { aaContinue = 0, aaRetry = 1, aaAbort = 2 };

// The query's link to the data source whose current record fills its
// parameters.
class TKDBQueryDataLink : public TDataLink {
 public:
  explicit TKDBQueryDataLink(TKDBQuery& query) : FQuery(query) {}

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;
  void CheckBrowseMode() override;
  TDataSet* OwnerDataSet() const override;

 private:
  TKDBQuery& FQuery;
};

class TKDBQuery : public TKDBDBDataSet {
 public:
  explicit TKDBQuery(TComponent* owner = nullptr);
  ~TKDBQuery() override;
  std::string ClassName() const override { return "TKDBQuery"; }
  std::string EngineVersion() const;
  void SetName(const std::string& name) override;

  // ---- SQL text (a list of lines) ----
  const std::vector<std::string>& SQL() const { return FSQL; }
  // The lines joined, each ended by a line break.
  std::string SQLText() const;
  // A different text closes and unprepares the query and shows the first
  // statement's parameters; the same text again changes nothing.
  void SetSQL(const std::vector<std::string>& lines);
  void SetSQLText(const std::string& text);  // split at line breaks
  void AddSQL(const std::string& line);
  void ClearSQL();
  // The current statement as the SQL layer gets it (markers as "?").
  const std::string& Text() const { return FText; }

  // ---- parameters (of the current statement) ----
  TKDBParams& Params() { return FParams; }
  // Copies the values of same-named parameters.
  void SetParams(const TKDBParams& value) { FParams.AssignValues(value); }
  TKDBParam& ParamByName(const std::string& name) { return FParams.ParamByName(name); }
  int ParamCount() const { return FParams.Count(); }
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool value) { FParamCheck = value; }

  // ---- preparation and execution ----
  void Prepare();
  void UnPrepare();
  bool Prepared() const { return FPrepared; }
  void SetPrepared(bool value);
  // Runs every statement of the text; a SELECT as the last statement leaves
  // the query open on its result.
  void ExecSQL();
  // Copies the open result into a new table of a database.
  void SaveToTable(const std::string& newDatabaseName, const std::string& newTableName);

  // ---- data transfer on the open result (as the table component's) ----
  // The SQL console exports what a query shows to a delimited text file.
  std::int32_t ImportTable(const std::string& fileToImport, char delimiter, bool readHeaders,
                           const std::vector<std::string>& fieldsToImport, const std::string& dateFormat,
                           const std::string& timeFormat, char decSeparator);
  std::int32_t ExportTable(const std::string& exportToFile, char delimiter, bool writeHeaders,
                           const std::vector<std::string>& fieldsToExport, const std::string& dateFormat,
                           const std::string& timeFormat, char decSeparator);
  void SaveToStream(std::vector<std::uint8_t>& destStream);
  void LoadFromStream(const std::vector<std::uint8_t>& sourceStream);

  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool value) { FRequestLive = value; }
  std::int32_t MaxRowCount() const { return FMaxRowCount; }
  void SetMaxRowCount(std::int32_t value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  bool GeneratePlan() const { return FGeneratePlan; }
  void SetGeneratePlan(bool value) { FGeneratePlan = value; }
  // The plan text of the last statement run (with GeneratePlan).
  const std::string& Plan() const { return FPlan; }

  // ---- what the last run reports ----
  std::int32_t RowsAffected() const { return FRowsAffected; }  // summed over the statements
  // False when a VERIFY or REPAIR TABLE of the last run found damage
  // (mended or not) or stopped.
  bool TableSound() const { return FTableSound; }
  double ExecutionTime() const { return FExecutionTime; }      // seconds, summed
  TKDBStatementHandle* StmtHandle() const { return FStmtHandle; }
  bool ResultIsLive() const;
  std::string TableName() const;
  std::int32_t LocaleID() const;
  TSQLStatementType SQLStatementType() const;

  // ---- master parameters ----
  TDataSource* DataSource() const { return FDataLink.DataSource(); }
  // "Circular data links are not allowed" for a source that leads back here.
  void SetDataSource(TDataSource* value) { FDataLink.SetDataSource(value); }
  TDataSource* MasterDataSource() const override { return FDataLink.DataSource(); }
  // The master's fields named like a parameter, and this query's fields of
  // the same names.
  void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields);

  void SetDatabaseName(const std::string& value) override;

  // ---- events ----
  using TQueryNotifyEvent = std::function<void(TKDBQuery& sender)>;
  using TAbortProgressEvent = std::function<void(TKDBQuery& sender, std::int32_t percentDone, bool& abort)>;
  using TProgressEvent = std::function<void(TKDBQuery& sender, std::int32_t percentDone)>;
  using TSteppedProgressEvent =
      std::function<void(TKDBQuery& sender, const std::string& step, std::int32_t percentDone)>;
  using TLogEvent = std::function<void(TKDBQuery& sender, const std::string& logMessage)>;
  using TDataLostEvent = std::function<void(TKDBQuery& sender, std::uint8_t cause, const std::string& contextInfo,
                                            bool& cont, bool& stopAsking)>;
  // Action starts as aaContinue for a run and keeps the handler's last
  // answer from one failed statement to the next.
  using TAbortErrorEvent = std::function<void(TKDBQuery& sender, const std::exception& e, TAbortAction& action)>;

  TAbortProgressEvent OnQueryProgress;
  TProgressEvent OnSaveProgress;
  TQueryNotifyEvent OnGetParams, BeforeExecute, AfterExecute;
  TAbortErrorEvent OnQueryError;
  TProgressEvent OnAlterProgress, OnOptimizeProgress, OnExportProgress, OnImportProgress, OnIndexProgress;
  TProgressEvent OnLoadFromStreamProgress, OnSaveToStreamProgress;
  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TDataLostEvent OnDataLost;

 protected:
  TKDBCursor* CreateEngineCursor() override;
  // The result cursor, live or a copy, belongs to its statement.
  void DestroyEngineCursor() override {}
  bool GetCanModify() const override { return TKDBDataSet::GetCanModify() && !FReadOnly; }
  bool SetDatabaseUse(int reason, bool on) override;

 private:
  friend class TKDBQueryDataLink;
  // Reasons for holding the database component.
  enum { dbfQueryOpen = 0, dbfQueryPrepared = 1 };

  void SQLChanged();
  void CloseForDatabase();
  void ResetTextPositions();
  void ParseStatement(bool createParams);
  void SetPreparedState(bool value);
  TKDBCursor* CreateResultCursor();
  TKDBCursor* ExecuteStatements();
  // Wires the handle's events for the statement kind; answers whether the
  // statement may take parameters (SELECT, INSERT, UPDATE, DELETE).
  bool WireHandleEvents(TKDBStatementHandle& handle);
  static void UnwireHandleEvents(TKDBStatementHandle& handle);
  void BindMasterParams();
  void RefreshParams();
  // Rolls back the database's transaction when the text began one that is
  // still open.
  void RollbackOpenTransaction(bool transactionOpen);
  // The open result's cursor, out of any edit and its position given up,
  // for a data transfer call; and a progress event as that call hears it.
  TKDBCursor& TransferCursor();
  std::function<void(std::int32_t)> Progress(const TProgressEvent& event);

  TKDBStatementHandle* FStmtHandle = nullptr;  // owned by the database manager
  std::string FPlan;
  std::vector<std::string> FSQL;
  bool FGeneratePlan = false;
  bool FPrepared = false;
  TKDBParams FParams;
  std::string FText;
  // Where the next statement starts (FSQLTextPos: 1-based character), and
  // where the current one started; the Save copies let a statement run again.
  std::int32_t FSQLTextPos = 1, FSQLTextLine = 1, FSQLTextColumn = 1;
  std::int32_t FSQLLastTextLine = 1, FSQLLastTextColumn = 1;
  std::int32_t FSaveSQLTextPos = 1, FSaveSQLTextLine = 1, FSaveSQLTextColumn = 1;
  std::int32_t FSaveSQLLastTextLine = 1, FSaveSQLLastTextColumn = 1;
  TKDBQueryDataLink FDataLink;
  bool FRequestLive = false;
  std::int32_t FMaxRowCount = -1;
  std::int32_t FRowsAffected = 0;
  bool FTableSound = true;
  double FExecutionTime = 0;
  bool FParamCheck = true;
  bool FReadOnly = false;
  bool FUseExistingHandle = false;
  TKDBCursor* FResultCursor = nullptr;  // handed to the open while FUseExistingHandle
};

}  // namespace kdb
