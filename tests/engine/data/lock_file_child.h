#pragma once
// Helpers of the lock, session, database and table manager tests: a data
// folder per test, an engine with one session on it, and another process
// running this test binary as a second workstation on the same folder.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "tests/support/kdb_test_support.h"

namespace kdbtest {

using DataDir = TempDir;

// An initialised engine with one session; lock timeouts and retries short.
struct TestEngine {
  TestEngine();
  ~TestEngine();
  kdb::TKDBEngineManager engine;
  std::unique_ptr<kdb::TKDBSessionManager> session;
};

// A table of two fields (a 10-character string and an integer).
std::vector<kdb::TKDBFieldDefinition> TwoFields();
// Creates the table through `db` and closes it again.
void CreateTestTable(kdb::TKDBDatabaseManager& db, const std::string& name);
// Appends a record whose integer field holds `value`, as a cursor would:
// under the table write lock, written through unless a transaction runs.
void AppendRecord(kdb::TKDBTableManager& tm, int32_t value);
// The committed record count as another reader sees it (read lock taken).
int32_t CommittedCount(kdb::TKDBTableManager& tm);
// The record count stored in a data file on disk.
int32_t RecordCountOnDisk(const std::string& dataFile);

// The lock file's table list as the database's lock manager holds it after
// re-reading it: "<id>:<name> " for each table in ID order.
std::string TableList(kdb::TKDBDatabaseManager& db);

// Another process on the same data folder.  One command per line, one reply
// line each: "ok", "fail <code>", or a number.
//   open <folder> <retries> <waitms> <locktimeout>
//   table <name>                  open it shared
//   xtable <name>                 open it exclusively
//   writelock|writeunlock|readlock|readunlock <name>
//   lockrecord|unlockrecord <name> <n>
//   append <name> <value>         count <name>
//   start [<name> ...]            commit | rollback
//   race <folder> <template> <name>  copy <template>.dat/.idx in as table
//                                 <name>, open the folder fresh, open <name>
//   diemakinglockfile <folder>    open the folder and be killed (SIGKILL)
//                                 at the first write of the lock file
//   tables                        the lock file's table list, re-read:
//                                 "<id>:<name> ..." in ID order
//   pid                           the process's ID
class WorkstationProcess : public ScriptedChild {
 public:
  WorkstationProcess() : ScriptedChild("--kdb-workstation") {}
};

}  // namespace kdbtest
