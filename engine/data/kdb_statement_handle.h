#pragma once
// The statement handle: one SQL statement on a database manager. The
// database manager keeps its statements' handles; the SQL layer derives its
// statement manager from this class, and the query component talks to it
// through these calls only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kdb {

class TKDBCursor;
class TKDBDatabaseManager;

class TKDBStatementHandle {
 public:
  virtual ~TKDBStatementHandle() = default;

  virtual void Reset() = 0;
  virtual void SetWantLiveResult(bool value) = 0;
  virtual bool WantLiveResult() const = 0;
  virtual void SetMaxNumOfRows(std::int32_t rows) = 0;  // -1: no limit
  // Parses one statement; errors raise 11949 with the line and column
  // offset by where the statement starts in the caller's text.
  virtual void PrepareStatement(const std::string& sqlText, std::int32_t sqlLineOffset,
                                std::int32_t sqlColumnOffset) = 0;
  // Runs the prepared statement with ParamCount parameter definitions (768
  // bytes each) and their values in recordBuffer; a SELECT leaves its result
  // cursor (owned by the statement) in resultSet. Returns the plan text when
  // genPlan is set.
  virtual std::string ExecuteStatement(TKDBCursor*& resultSet, std::uint16_t paramCount,
                                       const std::uint8_t* const* paramDefinitions, const std::uint8_t* recordBuffer,
                                       bool genPlan) = 0;
  virtual void SaveResultToTable(const std::string& newDatabaseName, const std::string& newTableName) = 0;
  virtual std::int32_t GetLocaleID() const = 0;

  // Read by the query component after each call.
  std::uint8_t StatementType = 0;  // 1 SELECT .. 22 RESTORE, 0 none
  std::string TableName;
  std::int32_t RowsAffected = 0;
  // VERIFY and REPAIR TABLE: the check found nothing to report (a repair
  // that mended damage, or stopped, answers false).
  bool TableSound = true;
  double ExecutionTime = 0;        // seconds
  bool IsLiveResult = false;

  // The BLOB values the parameter buffer of the next ExecuteStatement
  // refers to by index (see kdb_params.h); set by the caller for the length
  // of that call, none otherwise.
  const std::vector<std::string>* ParamBlobRefs = nullptr;

  // Events the query component sets before and clears after each execution.
  std::function<void(std::int32_t percentDone, bool& abort)> OnAbortProgress;
  std::function<void(std::int32_t percentDone)> OnProgress;
  std::function<void(const std::string& status, std::int32_t percentDone)> OnSteppedProgress;
  std::function<void(std::uint8_t cause, const std::string& contextInfo, bool& cont, bool& stopAsking)> OnDataLost;
  std::function<void(const std::string& logMessage)> OnLog;
};

// Makes a statement for a database. The SQL layer fills this slot when its
// services are installed at engine start; until then it is empty and the
// query component reports that SQL is not available.
using TKDBStatementFactory = std::function<std::unique_ptr<TKDBStatementHandle>(TKDBDatabaseManager& database)>;
TKDBStatementFactory& StatementFactory();

}  // namespace kdb
