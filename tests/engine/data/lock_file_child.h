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

namespace kdbtest {

// A fresh folder under the system's temporary folder, removed with its files.
class DataDir {
 public:
  DataDir();
  ~DataDir();
  DataDir(const DataDir&) = delete;
  DataDir& operator=(const DataDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

// The engine error code `fn` raised, or 0 when it raised nothing.
int EngineCodeOf(const std::function<void()>& fn);
std::vector<uint8_t> ReadWholeFile(const std::string& path);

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
//   writelock|writeunlock|readlock|readunlock <name>
//   lockrecord|unlockrecord <name> <n>
//   append <name> <value>         count <name>
//   start [<name> ...]            commit | rollback
//   race <folder> <template> <name>  copy <template>.dat/.idx in as table
//                                 <name>, open the folder fresh, open <name>
//   tables                        the lock file's table list, re-read:
//                                 "<id>:<name> ..." in ID order
class WorkstationProcess {
 public:
  WorkstationProcess();
  ~WorkstationProcess();  // closes its input: the child ends and is reaped
  WorkstationProcess(const WorkstationProcess&) = delete;
  WorkstationProcess& operator=(const WorkstationProcess&) = delete;
  std::string Command(const std::string& line);
  // Command in two halves, so that several processes can be set going at once.
  void Send(const std::string& line);
  std::string Receive();

 private:
  int FPid = -1;
  int FToChild = -1;
  int FFromChild = -1;
};

}  // namespace kdbtest
