/*
 * Supplies the small engine, table and record helpers used by the tests, and a second process that
 * plays another workstation. When the test program is started with the workstation flag, a static
 * object runs a command loop instead of the tests. The loop reads one command per line from
 * standard input, carries it out on its own engine, and writes one line back, so the parent can
 * step two processes through a lock conflict in a known order. Commands rely on earlier ones: a
 * database must be opened before its tables, and a table before it is locked or changed.
 */
#include "lock_file_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_lock_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_file.h"

namespace kdbtest {

TestEngine::TestEngine() {
  engine.Initialize("kdb.lck");
  // Zero timeouts and few retries make a lock conflict show up quickly; the default write lock
  // timeout is 90.
  engine.ReadLockTimeout = 0;
  engine.WriteLockTimeout = 0;
  engine.TransLockTimeout = 0;
  session = std::make_unique<kdb::TKDBSessionManager>(engine);
  session->SetLockRetries(2);
  session->SetLockWait(10);
}

// The session refers to the engine, so it must go first, whatever the order of the members.
TestEngine::~TestEngine() { session.reset(); }

std::vector<kdb::TKDBFieldDefinition> TwoFields() {
  std::vector<kdb::TKDBFieldDefinition> defs(2);
  defs[0].FieldName = "Name";
  defs[0].DataType = 1;
  defs[0].Length = 10;
  defs[1].FieldName = "Amount";
  defs[1].DataType = 6;
  // No offsets are set by hand above, yet AppendRecord needs the one of Amount to find its place
  // in the record.
  kdb::LayOutFieldDefinitions(defs);
  return defs;
}

void CreateTestTable(kdb::TKDBDatabaseManager& db, const std::string& name) {
  auto* tm = db.CreateTable(name, 0, 1, 0, false, "", "", 4096, 512, -1, TwoFields(), 0,
                            kdb::DefaultIndexDefinitions(), false, false, false);
  // Closed straight away, so that callers open the table themselves in the mode they want.
  db.CloseTable(tm, true, false, false, false);
}

void AppendRecord(kdb::TKDBTableManager& tm, int32_t value) {
  // Held from choosing the new record's place until the flush, so two processes cannot take the
  // same block.
  tm.WriteLockTable();
  try {
    auto& data = tm.DataFile();
    kdb::TKDBRecord* record = nullptr;
    if (!tm.GetRecord(nullptr, data.IOBlocksUsed() + 1, false, 0, record)) std::abort();
    record->SetStatus(kdb::kdbRecordLive);
    record->SetID(data.GetNextRecordID());
    const auto* amount = data.GetFieldDefinitionByPos(2);
    uint8_t* p = record->Buffer() + amount->Offset;
    // A byte set to 1 comes before the value, which is why the integer starts at p + 1. The value
    // 2 is stored as 01 02 00 00 00.
    p[0] = 1;
    kdb::PutLEInt32(p + 1, value);
    record->SetIsDirty(true);
    tm.PutRecord(record);
    // The count is raised after the record is in place and before the flush, so both reach the
    // file under the same lock.
    data.IncRecordCount();
    tm.FlushBuffers(false, true, false, false, false);
  } catch (...) {
    // The lock is given back before the exception goes on, otherwise other users of the table
    // would stay shut out.
    tm.WriteUnlockTable();
    throw;
  }
  tm.WriteUnlockTable();
}

// Reads the count under a read lock, so it is not taken in the middle of another process's append.
int32_t CommittedCount(kdb::TKDBTableManager& tm) {
  tm.ReadLockTable();
  const int32_t n = tm.RecordCount();
  tm.ReadUnlockTable();
  return n;
}

int32_t RecordCountOnDisk(const std::string& dataFile) {
  const auto bytes = ReadWholeFile(dataFile);
  // A file too short to hold a header gives -1, which keeps it apart from an empty table with 0
  // records.
  if (bytes.size() < kdb::kDataHeaderSize) return -1;
  kdb::TKDBDataHeader header;
  header.Decode(bytes.data());
  return header.RecordCount;
}

// ---- the other workstation ---------------------------------------------------------

std::string TableList(kdb::TKDBDatabaseManager& db) {
  auto* locks = db.LockManager();
  if (!locks) return "no lock file";
  if (locks->ReadOnly()) return "read-only";
  // Has to come before the refresh below, which uses entry 0.
  if (locks->TableCount() == 0) return "empty";
  // Adding a listed table re-reads the list from the file.
  locks->AddTable(locks->Table(0)->TableName());
  // Each entry is "id:name " with a space after it, so a table "orders" with ID 1 gives "1:orders
  // ".
  std::string list;
  for (int i = 0; i < locks->TableCount(); ++i)
    list += std::to_string(locks->Table(i)->TableID()) + ":" + locks->Table(i)->TableName() + " ";
  return list;
}

namespace {

// Dies at once when the lock file is first written: after making it, before
// its table list is in it.
void DieAtLockFileWrite(const std::string& fileName) {
  // Compares just the end of the path, as the folder differs from test to test. SIGKILL cannot be
  // caught, so no destructor gets to tidy up the lock file.
  const std::string lockName = "kdb.lck";
  if (fileName.size() >= lockName.size() &&
      fileName.compare(fileName.size() - lockName.size(), lockName.size(), lockName) == 0)
    ::raise(SIGKILL);
}

void RunWorkstation() {
  std::unique_ptr<TestEngine> engine;
  kdb::TKDBDatabaseManager* db = nullptr;
  std::map<std::string, kdb::TKDBTableManager*> tables;
  std::string line;
  // std::endl flushes every answer; without that the parent would wait for a line still held in
  // the buffer.
  auto reply = [](const std::string& s) { std::cout << s << std::endl; };
  while (std::getline(std::cin, line)) {
    std::istringstream cmd(line);
    std::string verb, name;
    cmd >> verb;
    std::string answer = "ok";
    try {
      if (verb == "open") {
        std::string folder;
        // Read as int and narrowed afterwards, because >> into a uint8_t would take a single
        // character, '2' becoming 50.
        int retries = 0, wait = 0, timeout = 0;
        cmd >> folder >> retries >> wait >> timeout;
        engine = std::make_unique<TestEngine>();
        engine->engine.ReadLockTimeout = uint16_t(timeout);
        engine->engine.WriteLockTimeout = uint16_t(timeout);
        engine->engine.TransLockTimeout = uint16_t(timeout);
        engine->session->SetLockRetries(uint8_t(retries));
        engine->session->SetLockWait(uint16_t(wait));
        db = engine->session->OpenDatabase("shop", folder, false);
      } else if (verb == "diemakinglockfile") {
        std::string folder;
        cmd >> folder;
        engine = std::make_unique<TestEngine>();
        // Set before the database is opened, since opening it is what writes the lock file.
        kdb::SetDiskWriteHook(DieAtLockFileWrite);
        db = engine->session->OpenDatabase("shop", folder, false);
        answer = "survived";
      } else if (verb == "table") {
        cmd >> name;
        tables[name] = db->OpenTable(name, "", false, false, false, false, false, true);
      } else if (verb == "xtable") {
        cmd >> name;
        tables[name] = db->OpenTable(name, "", true, false, false, false, false, true);
      } else if (verb == "writelock") {
        cmd >> name;
        // at() raises for a table that was not opened, and the parent then gets an "error" answer
        // instead of a crash.
        tables.at(name)->WriteLockTable();
      } else if (verb == "writeunlock") {
        cmd >> name;
        tables.at(name)->WriteUnlockTable();
      } else if (verb == "readlock") {
        cmd >> name;
        tables.at(name)->ReadLockTable();
      } else if (verb == "readunlock") {
        cmd >> name;
        tables.at(name)->ReadUnlockTable();
      } else if (verb == "lockrecord" || verb == "unlockrecord") {
        int32_t n = 0;
        cmd >> name >> n;
        if (verb == "lockrecord") {
          // As a cursor does: the read bracket ends after the lock.
          tables.at(name)->LockRecord(n);
          tables.at(name)->ReadUnlockTable();
        } else
          tables.at(name)->UnlockRecord(n);
      } else if (verb == "append") {
        int32_t value = 0;
        cmd >> name >> value;
        AppendRecord(*tables.at(name), value);
      } else if (verb == "count") {
        cmd >> name;
        answer = std::to_string(CommittedCount(*tables.at(name)));
      } else if (verb == "start") {
        std::vector<std::string> list;
        while (cmd >> name) list.push_back(name);
        db->StartTransaction(false, list);
      } else if (verb == "race") {
        std::string folder, source;
        cmd >> folder >> source >> name;
        // Everything is let go from the inside out, table pointers first, then the database, then
        // the engine, so no file is open here while it is overwritten.
        tables.clear();
        if (db) engine->session->CloseDatabase(db);
        db = nullptr;
        engine.reset();
        for (const char* ext : {".dat", ".idx"}) {
          // The source is a path without extension: its .dat and .idx become folder/name.dat and
          // folder/name.idx. Each stream closes at the end of its round, so the files are complete
          // before they are opened.
          const auto bytes = ReadWholeFile(source + ext);
          std::ofstream out(folder + "/" + name + ext, std::ios::binary | std::ios::trunc);
          out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        engine = std::make_unique<TestEngine>();
        db = engine->session->OpenDatabase("shop", folder, false);
        tables[name] = db->OpenTable(name, "", false, false, false, false, false, true);
      } else if (verb == "burst") {
        // Transactions of one append each, back to back, until `count` are
        // done, `seconds` have gone by or the file `stop` (if named) is
        // there: answers each one's time in ms.
        int32_t count = 0, first = 0, seconds = 0;
        std::string stop;
        cmd >> name >> count >> first >> seconds >> stop;
        const auto begin = std::chrono::steady_clock::now();
        std::string times;
        for (int32_t i = 0; i < count; ++i) {
          // Checked between transactions, so one that has begun is always finished or fails. With
          // 0 seconds the loop ends before the first.
          if (std::chrono::steady_clock::now() - begin >= std::chrono::seconds(seconds)) break;
          if (!stop.empty() && std::filesystem::exists(stop)) break;
          const auto start = std::chrono::steady_clock::now();
          db->StartTransaction(false, {name});
          // Values run on from `first`: 100 with a count of 3 appends 100, 101 and 102.
          AppendRecord(*tables.at(name), first + i);
          db->CommitTransaction(false, true);
          const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
          // Includes the time spent waiting for locks. Fractions are cut off, so 0.9 ms is
          // reported as 0.
          times += (times.empty() ? "" : " ") + std::to_string(int(ms.count()));
        }
        answer = times;
      } else if (verb == "tables") {
        answer = TableList(*db);
      } else if (verb == "pid") {
        answer = std::to_string(::getpid());
      } else if (verb == "commit") {
        db->CommitTransaction(false, true);
      } else if (verb == "rollback") {
        db->RollbackTransaction();
      } else {
        answer = "unknown";
      }
    } catch (const kdb::EKDBEngineError& e) {
      // A failed command does not end the loop. The parent gets the engine's error number, as in
      // "fail 9729", and can send the next command.
      answer = "fail " + std::to_string(e.ErrorCode());
    } catch (const std::exception& e) {
      answer = std::string("error ") + e.what();
    }
    reply(answer);
  }
  // Reached when the parent closes the input; the tables, database and engine are released in the
  // same order as for "race".
  tables.clear();
  if (db) engine->session->CloseDatabase(db);
  engine.reset();
}

// Its constructor runs during static initialisation, before main, so a workstation process does
// not start the tests. _exit skips the usual cleanup, which is why the output is flushed by hand
// first.
struct WorkstationDispatch {
  WorkstationDispatch() {
    if (StartedAs("--kdb-workstation")) {
      RunWorkstation();
      std::cout.flush();
      ::_exit(0);
    }
  }
} workstationDispatch;

}  // namespace

}  // namespace kdbtest
