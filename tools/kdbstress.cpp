// kdbstress: several workstations on one shared table, as a shop runs them.
//
// The driver makes a data folder with the table "stress" (a unique name, an
// amount, an edit counter and a note whose bytes follow from name and
// counter), fills it, and starts N worker processes for a given time.  Each
// worker edits, appends, deletes and moves amounts between two records in a
// transaction, in random order, the way the dataset components drive the
// engine (navigate, read, lock the current record, post or cancel), and
// logs every attempt.  Optionally the driver kills a random worker now and
// then (SIGKILL) and starts it again.  At the end the driver checks the
// table against the logs:
//   - the whole-table check: records, free chain, every index one key per
//     live record, BLOB chains, no orphaned BLOB block;
//   - the amounts add up to what the logged deletes left (transfers move
//     amounts, never make or lose them);
//   - the records are those the logged appends and deletes left;
//   - every record's edit counter equals its logged edits (no lost update)
//     and its note is the one its counter wrote;
// and prints per worker the operations per second, the error codes met and
// the longest stall (the longest single operation).  An operation a killed
// worker had begun may or may not have happened: either is accepted.
//
// Exit status: 0 consistent and no stall beyond the limit, 1 inconsistent,
// 2 a stall beyond the limit, 3 a usage or setup error.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_keys.h"
#include "tests/support/kdb_table_check.h"

using namespace kdb;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTable = "stress";
constexpr uint16_t kName = 1, kAmount = 2, kCounter = 3, kNote = 4;
constexpr int32_t kStartAmount = 1000;

struct Options {
  int Processes = 4;
  int Seconds = 60;
  int Records = 200;
  int KillEveryMs = 0;         // the driver kills a worker at random times; 0: never
  int KillWrites = 0;          // a worker kills itself before a random write; 0: never
  int StallLimitMs = 0;        // 0: the session's record-lock retry window, doubled
  uint64_t Seed = 1;
  std::string Folder;          // empty: a fresh one under the temporary folder
  bool Keep = false;
  bool IgnoreOrphans = false;  // count orphaned BLOB blocks without judging them
  bool DirectEdits = false;    // lock records through LoadRecordForEdit instead
  bool Optimistic = false;     // the sessions lock records only while a change is written
  bool CheckOnly = false;      // check the table of a finished run (--folder) against its logs
  int Worker = -1;             // >= 0 in a worker process
  int64_t Deadline = 0;        // monotonic ms, workers only
};

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Usage() {
  std::fprintf(stderr,
               "usage: kdbstress [--processes N] [--seconds S] [--records R]\n"
               "                 [--kill-every MS] [--kill-writes N] [--stall-limit MS]\n"
               "                 [--seed N] [--folder DIR] [--keep] [--ignore-orphans]\n"
               "                 [--direct-edits] [--optimistic] [--check]\n"
               "  --kill-every MS   the driver kills a random worker about every MS ms\n"
               "  --kill-writes N   each worker kills itself right before one write to disk\n"
               "                    in about every N (inside its changes, where it hurts)\n"
               "  --direct-edits    lock records for edits through LoadRecordForEdit\n"
               "                    instead of the current-record path of the datasets\n"
               "  --optimistic      sessions lock a record only while its change is written\n"
               "                    (the default locks it from the start of an edit)\n"
               "  --ignore-orphans  count orphaned BLOB blocks without judging them\n"
               "  --check           only check the table of a finished run in --folder\n"
               "                    (with its --processes and --records) against its logs\n"
               "Killed workers are started again until the time is up.\n");
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&](auto& value) {
      if (i + 1 >= argc) return false;
      std::istringstream in(argv[++i]);
      in >> value;
      return !in.fail();
    };
    bool ok = true;
    if (a == "--processes") ok = next(o.Processes);
    else if (a == "--seconds") ok = next(o.Seconds);
    else if (a == "--records") ok = next(o.Records);
    else if (a == "--kill-every") ok = next(o.KillEveryMs);
    else if (a == "--kill-writes") ok = next(o.KillWrites);
    else if (a == "--stall-limit") ok = next(o.StallLimitMs);
    else if (a == "--seed") ok = next(o.Seed);
    else if (a == "--folder") ok = next(o.Folder);
    else if (a == "--worker") ok = next(o.Worker);
    else if (a == "--deadline") ok = next(o.Deadline);
    else if (a == "--keep") o.Keep = true;
    else if (a == "--ignore-orphans") o.IgnoreOrphans = true;
    else if (a == "--direct-edits") o.DirectEdits = true;
    else if (a == "--optimistic") o.Optimistic = true;
    else if (a == "--check") o.CheckOnly = true;
    else ok = false;
    if (!ok) return false;
  }
  return o.Processes > 0 && o.Seconds > 0 && o.Records > 1;
}

// ---- the table -------------------------------------------------------------------

std::vector<TKDBFieldDefinition> Fields() {
  std::vector<TKDBFieldDefinition> defs(4);
  defs[0].FieldName = "Name";
  defs[0].DataType = kdbString;
  defs[0].Length = 20;
  defs[1].FieldName = "Amount";
  defs[1].DataType = kdbInteger;
  defs[2].FieldName = "Counter";
  defs[2].DataType = kdbInteger;
  defs[3].FieldName = "Note";
  defs[3].DataType = kdbBlob;
  defs[3].SubType = kdbSubMemo;
  LayOutFieldDefinitions(defs);
  return defs;
}

std::vector<uint8_t> NoteFor(const std::string& name, int32_t counter, size_t length) {
  const std::string unit = name + "#" + std::to_string(counter) + ";";
  std::vector<uint8_t> note(length);
  for (size_t i = 0; i < length; ++i) note[i] = uint8_t(unit[i % unit.size()]);
  return note;
}

struct Workstation {
  TKDBEngineManager Engine;
  std::unique_ptr<TKDBSessionManager> Session;
  TKDBDatabaseManager* Db = nullptr;
  std::unique_ptr<TKDBCursor> Cursor;
  explicit Workstation(const std::string& folder, bool open = true, bool optimistic = false) {
    Engine.Initialize("kdb.lck");
    Session = std::make_unique<TKDBSessionManager>(Engine);
    if (optimistic) Session->SetLockProtocol(lpOptimistic);
    Db = Session->OpenDatabase("stress", folder, false);
    if (!open) return;
    Cursor = std::make_unique<TKDBCursor>(*Db);
    Cursor->SetTableName(kTable);
    Cursor->OpenCursor();
  }
  ~Workstation() {
    Cursor.reset();
    Session.reset();
  }
};

std::string NameOf(TKDBCursor& c, const uint8_t* rec) {
  char name[24] = {};
  bool blank = false;
  c.GetField(kName, rec, reinterpret_cast<uint8_t*>(name), blank);
  return name;
}

int32_t IntOf(TKDBCursor& c, const uint8_t* rec, uint16_t field) {
  uint8_t value[4] = {};
  bool blank = false;
  c.GetField(field, rec, value, blank);
  return GetLEInt32(value);
}

void PutInt(TKDBCursor& c, uint8_t* rec, uint16_t field, int32_t v) {
  uint8_t value[4];
  PutLEInt32(value, v);
  c.PutField(field, rec, value);
}

void PutName(TKDBCursor& c, uint8_t* rec, const std::string& name) {
  char text[21] = {};
  std::strncpy(text, name.c_str(), 20);
  c.PutField(kName, rec, reinterpret_cast<const uint8_t*>(text));
}

// The note opens in the record buffer; the caller frees it.
void WriteNote(TKDBCursor& c, uint8_t* rec, const std::vector<uint8_t>& note) {
  c.Blobs().OpenBlob(kNote, rec, kdbBlobReadWrite, false, false);
  c.Blobs().PutBlob(kNote, rec, 0, note.data(), int32_t(note.size()), false);
  c.Blobs().TruncateBlob(kNote, rec, int32_t(note.size()), false);
}

void CreateTable(const std::string& folder, int records) {
  Workstation w(folder, false);
  const auto fields = Fields();
  auto defs = DefaultIndexDefinitions();
  defs[1].IndexName = "ByName";
  defs[1].KeyUnique = true;
  defs[1].KeyFieldCount = 1;
  defs[1].KeyFields[0] = kName;
  defs[1].KeySize = uint16_t(GetFieldKeySize(fields[0]) + 1);
  defs[2].IndexName = "ByAmount";
  defs[2].KeyFieldCount = 1;
  defs[2].KeyFields[0] = kAmount;
  defs[2].KeySize = uint16_t(GetFieldKeySize(fields[1]) + 1 + kRecordIDSuffixSize);
  w.Db->CloseTable(w.Db->CreateTable(kTable, 0, 1, 0, false, "", "", 4096, 512, -1, fields, 2, defs,
                                     false, false, false),
                   true, false, false, false);
  TKDBCursor c(*w.Db);
  c.SetTableName(kTable);
  c.OpenCursor();
  std::mt19937 random(12345);
  for (int i = 1; i <= records; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "r%05d", i);
    std::vector<uint8_t> rec(size_t(c.RecordSize()));
    c.InitRecord(rec.data());
    PutName(c, rec.data(), name);
    PutInt(c, rec.data(), kAmount, kStartAmount);
    PutInt(c, rec.data(), kCounter, 0);
    WriteNote(c, rec.data(), NoteFor(name, 0, 100 + random() % 1500));
    c.AppendRecord(rec.data());
    c.Blobs().FreeBlob(kNote, rec.data(), false, false);
  }
}

// ---- a worker --------------------------------------------------------------------

// One line per event, appended with one write (a killed worker loses none
// that it finished):
//   S <pid>                            a worker process starts
//   T <op> <args>                      right before the call that changes the table
//   R <start ms> <ms> <op> <code>      the attempt's end; code 0 is success
// A T line that no R line of the same process ends belongs to a process
// that was killed: its change may or may not have happened.
class WorkerLog {
 public:
  explicit WorkerLog(const std::string& path)
      : FDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
  ~WorkerLog() {
    if (FDescriptor >= 0) ::close(FDescriptor);
  }
  void Line(const std::string& line) {
    const std::string l = line + "\n";
    if (::write(FDescriptor, l.data(), l.size()) != ssize_t(l.size())) std::abort();
  }

 private:
  int FDescriptor;
};

class Worker {
 public:
  Worker(const Options& o, WorkerLog& log)
      : FOptions(o),
        FLog(log),
        FWorkstation(o.Folder, true, o.Optimistic),
        FRandom(o.Seed * 1000003 + uint64_t(o.Worker) * 7919 + uint64_t(::getpid())) {}

  void Run() {
    uint64_t seq = 0;
    while (NowMs() < FOptions.Deadline) {
      const unsigned pick = FRandom() % 100;
      const int64_t start = NowMs();
      std::string op;
      int code = 0;
      try {
        if (pick < 40) {
          op = "edit";
          Edit();
        } else if (pick < 70) {
          op = "xfer";
          Transfer();
        } else if (pick < 85) {
          op = "append";
          Append(++seq);
        } else {
          op = "delete";
          Delete();
        }
      } catch (const EKDBEngineError& e) {
        code = e.ErrorCode();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "worker %d: %s\n", FOptions.Worker, e.what());
        code = 1;
      }
      Tidy();
      FLog.Line("R " + std::to_string(start) + " " + std::to_string(NowMs() - start) + " " + op +
                " " + std::to_string(code));
    }
  }

 private:
  TKDBCursor& C() { return *FWorkstation.Cursor; }

  // After any attempt: no open note, no lock, no transaction left.
  void Tidy() {
    try {
      if (!FOpenNote.empty()) C().Blobs().FreeBlob(kNote, FOpenNote.data(), false, false);
    } catch (...) {
    }
    FOpenNote.clear();
    try {
      if (FEditing) C().CancelRecord();
    } catch (...) {
    }
    FEditing = false;
    try {
      if (FWorkstation.Db->InTransaction()) FWorkstation.Db->RollbackTransaction();
    } catch (...) {
    }
  }

  // A random live record, read as a grid shows it; the code of "no
  // current record" when the table is empty or changed under the move.
  void PickRecord(std::vector<uint8_t>& rec) {
    TKDBCursor& c = C();
    const int32_t count = c.RecordCount();
    if (count <= 0) RaiseTableError(kErrNoCurrentRecord, kTable);
    c.SetToRecordNumber(int32_t(FRandom() % uint32_t(count)) + 1);
    rec.assign(size_t(c.RecordSize()), 0);
    if (const uint16_t r = c.GetCurrentRecord(rec.data(), false)) RaiseTableError(r, kTable);
  }

  // Locks the current record for an edit, the way a dataset's Edit does.
  void BeginEdit(std::vector<uint8_t>& rec) {
    TKDBCursor& c = C();
    FEditing = true;
    if (FOptions.DirectEdits) {
      c.LoadRecordForEdit(c.PhysicalRecordNumber(), true);
      std::vector<uint8_t> now(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
      if (std::memcmp(now.data() + 9, rec.data() + 9, 16) != 0)
        RaiseTableError(kErrRecordChanged, kTable);
      rec = now;
    } else {
      const uint16_t r = c.GetCurrentRecord(rec.data(), true);
      if (r != 0) RaiseTableError(r, kTable);
    }
  }

  void Post(std::vector<uint8_t>& rec) {
    C().ModifyRecord(rec.data());
    FEditing = false;
  }

  void Edit() {
    std::vector<uint8_t> rec;
    PickRecord(rec);
    BeginEdit(rec);
    TKDBCursor& c = C();
    const std::string name = NameOf(c, rec.data());
    const int32_t counter = IntOf(c, rec.data(), kCounter) + 1;
    PutInt(c, rec.data(), kCounter, counter);
    FOpenNote = rec;
    WriteNote(c, FOpenNote.data(), NoteFor(name, counter, 50 + FRandom() % 2500));
    FLog.Line("T edit " + name + " " + std::to_string(counter));
    Post(FOpenNote);
  }

  void Transfer() {
    TKDBDatabaseManager& db = *FWorkstation.Db;
    db.StartTransaction(false, {kTable});
    std::vector<uint8_t> a, b;
    PickRecord(a);
    BeginEdit(a);
    const std::string from = NameOf(C(), a.data());
    const int32_t x = int32_t(1 + FRandom() % 50);
    PutInt(C(), a.data(), kAmount, IntOf(C(), a.data(), kAmount) - x);
    Post(a);
    PickRecord(b);
    BeginEdit(b);
    const std::string to = NameOf(C(), b.data());
    PutInt(C(), b.data(), kAmount, IntOf(C(), b.data(), kAmount) + x);
    Post(b);
    FLog.Line("T xfer " + from + " " + to + " " + std::to_string(x));
    db.CommitTransaction(false, true);
  }

  void Append(uint64_t seq) {
    TKDBCursor& c = C();
    char name[24];
    std::snprintf(name, sizeof name, "w%dp%ds%" PRIu64, FOptions.Worker, int(::getpid() % 100000), seq);
    std::vector<uint8_t> rec(size_t(c.RecordSize()));
    c.InitRecord(rec.data());
    PutName(c, rec.data(), name);
    PutInt(c, rec.data(), kAmount, 0);
    PutInt(c, rec.data(), kCounter, 0);
    FOpenNote = rec;
    WriteNote(c, FOpenNote.data(), NoteFor(name, 0, 50 + FRandom() % 2500));
    FLog.Line(std::string("T append ") + name);
    c.AppendRecord(FOpenNote.data());
  }

  void Delete() {
    std::vector<uint8_t> rec;
    PickRecord(rec);
    TKDBCursor& c = C();
    const std::string name = NameOf(c, rec.data());
    FLog.Line("T delete " + name + " " + std::to_string(IntOf(c, rec.data(), kAmount)));
    c.DeleteRecord(rec.data());
  }

  const Options& FOptions;
  WorkerLog& FLog;
  Workstation FWorkstation;
  std::mt19937_64 FRandom;
  std::vector<uint8_t> FOpenNote;  // the record buffer whose note is open
  bool FEditing = false;           // a record is locked for an edit
};

// The writes to disk left before this worker kills itself.
int gWritesLeft = 0;

void KillAtWrite(const std::string&) {
  if (--gWritesLeft == 0) ::kill(::getpid(), SIGKILL);
}

int RunWorker(const Options& o) {
  WorkerLog log(o.Folder + "/worker-" + std::to_string(o.Worker) + ".log");
  log.Line("S " + std::to_string(::getpid()));
  if (o.KillWrites > 0) {
    std::mt19937 random(uint32_t(o.Seed * 31 + uint64_t(::getpid())));
    gWritesLeft = 1 + int(random() % uint32_t(2 * o.KillWrites));
    SetDiskWriteHook(KillAtWrite);
  }
  try {
    Worker w(o, log);
    w.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "worker %d stopped: %s\n", o.Worker, e.what());
    return 1;
  }
  return 0;
}

// ---- the driver ------------------------------------------------------------------

pid_t StartWorker(const Options& o, int index, int64_t deadline) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const std::string idx = std::to_string(index), dl = std::to_string(deadline),
                    seed = std::to_string(o.Seed);
  std::vector<const char*> argv = {"kdbstress", "--worker", idx.c_str(), "--folder", o.Folder.c_str(),
                                   "--deadline", dl.c_str(), "--seed", seed.c_str()};
  if (o.DirectEdits) argv.push_back("--direct-edits");
  if (o.Optimistic) argv.push_back("--optimistic");
  const std::string killWrites = std::to_string(o.KillWrites);
  if (o.KillWrites > 0) {
    argv.push_back("--kill-writes");
    argv.push_back(killWrites.c_str());
  }
  argv.push_back(nullptr);
  ::execv("/proc/self/exe", const_cast<char* const*>(argv.data()));
  ::_exit(127);
}

struct WorkerFigures {
  std::map<std::string, int> Done;   // op -> successes
  std::map<int, int> Errors;         // code -> count
  int64_t First = -1, Last = 0;      // first start, last end (ms)
  int64_t LongestMs = 0;
  std::string LongestOp;
  int Uncertain = 0;                 // begun by a killed process, outcome unknown
};

struct Expectation {
  std::set<std::string> Appended, Deleted;           // logged successes
  std::set<std::string> MaybeAppended, MaybeDeleted;  // begun, outcome unknown
  int64_t DeletedAmount = 0;
  std::vector<int64_t> MaybeDeletedAmounts;
  std::map<std::string, int32_t> Edits;      // successful edits per name
  std::map<std::string, int32_t> MaybeEdits; // unknown ones per name
};

void ReadLog(const std::string& path, WorkerFigures& f, Expectation& e) {
  std::ifstream in(path);
  std::string line, pending;
  // An attempt that ended with an error changed nothing (the engine takes
  // a failed change back); one without an end belongs to a killed process.
  enum { kDone, kFailed, kUnknown };
  auto settle = [&](int outcome) {
    if (pending.empty() || outcome == kFailed) {
      pending.clear();
      return;
    }
    const bool done = outcome == kDone;
    std::istringstream t(pending);
    std::string tag, op, name;
    t >> tag >> op >> name;
    if (op == "edit") {
      ++(done ? e.Edits : e.MaybeEdits)[name];
    } else if (op == "append") {
      (done ? e.Appended : e.MaybeAppended).insert(name);
    } else if (op == "delete") {
      int64_t amount = 0;
      t >> amount;
      if (done) {
        e.Deleted.insert(name);
        e.DeletedAmount += amount;
      } else {
        e.MaybeDeleted.insert(name);
        e.MaybeDeletedAmounts.push_back(amount);
      }
    }
    pending.clear();
  };
  auto pendingOp = [&] {
    std::istringstream t(pending);
    std::string tag, op;
    t >> tag >> op;
    return op;
  };
  while (std::getline(in, line)) {
    if (line.rfind("S ", 0) == 0) {  // the process before this one was killed
      if (!pending.empty()) {
        ++f.Uncertain;
        settle(kUnknown);
      }
      continue;
    }
    if (line.rfind("T ", 0) == 0) {
      if (!pending.empty()) {  // the process died between the two lines
        ++f.Uncertain;
        settle(kUnknown);
      }
      pending = line;
      continue;
    }
    std::istringstream r(line);
    std::string tag, op;
    int64_t start = 0, ms = 0;
    int code = 0;
    if (!(r >> tag >> start >> ms >> op >> code) || tag != "R") continue;
    if (!pending.empty() && pendingOp() != op) {  // not this attempt's: a killed one's
      ++f.Uncertain;
      settle(kUnknown);
    }
    settle(code == 0 ? kDone : kFailed);
    if (f.First < 0) f.First = start;
    f.Last = std::max(f.Last, start + ms);
    if (code == 0)
      ++f.Done[op];
    else
      ++f.Errors[code];
    if (ms > f.LongestMs) {
      f.LongestMs = ms;
      f.LongestOp = op;
    }
  }
  if (!pending.empty()) {
    ++f.Uncertain;
    settle(kUnknown);
  }
}

int RunDriver(Options o) {
  bool made = false;
  if (o.CheckOnly && o.Folder.empty()) {
    Usage();
    return 3;
  }
  if (o.Folder.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "kdbstress.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      return 3;
    }
    o.Folder = tmpl;
    made = true;
  } else {
    fs::create_directories(o.Folder);
  }
  {
    Workstation probe(o.Folder, false);
    const int stallLimit =
        o.StallLimitMs > 0 ? o.StallLimitMs
                           : 2 * probe.Session->LockRetries() * probe.Session->LockWait();
    o.StallLimitMs = stallLimit;
  }
  std::string killing;
  if (o.KillEveryMs > 0) killing += ", a kill every ~" + std::to_string(o.KillEveryMs) + " ms";
  if (o.KillWrites > 0) killing += ", a kill before one write in ~" + std::to_string(o.KillWrites);
  if (!o.CheckOnly)
    std::printf("kdbstress: %d processes, %d s, %d records, folder %s%s\n", o.Processes, o.Seconds,
                o.Records, o.Folder.c_str(), killing.c_str());
  try {
    if (!o.CheckOnly) CreateTable(o.Folder, o.Records);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "setup failed: %s\n", e.what());
    return 3;
  }

  const int64_t deadline = NowMs() + int64_t(o.Seconds) * 1000;
  std::vector<pid_t> pids(size_t(o.Processes));
  int kills = 0, failedWorkers = 0, running = o.CheckOnly ? 0 : o.Processes;
  for (int i = 0; i < running; ++i) pids[size_t(i)] = StartWorker(o, i, deadline);
  // Reap the workers; one killed before the time is up starts again.
  std::mt19937 random(uint32_t(o.Seed));
  int64_t nextKill = o.KillEveryMs > 0 ? NowMs() + o.KillEveryMs / 2 + random() % uint32_t(o.KillEveryMs) : 0;
  while (running > 0) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      const auto it = std::find(pids.begin(), pids.end(), pid);
      if (it == pids.end()) continue;
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      if (killed) ++kills;
      if (killed && NowMs() < deadline - 200) {
        *it = StartWorker(o, int(it - pids.begin()), deadline);
      } else {
        if (!killed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) ++failedWorkers;
        *it = -1;
        --running;
      }
      continue;
    }
    if (nextKill > 0 && NowMs() >= nextKill) {
      if (NowMs() < deadline - 500) {
        const size_t victim = random() % pids.size();
        if (pids[victim] > 0) ::kill(pids[victim], SIGKILL);
        nextKill = NowMs() + o.KillEveryMs / 2 + random() % uint32_t(o.KillEveryMs);
      } else {
        nextKill = 0;
      }
    }
    ::usleep(5000);
  }

  // The figures and what the table must hold.
  std::vector<WorkerFigures> figures(size_t(o.Processes));
  Expectation e;
  for (int i = 0; i < o.Processes; ++i)
    ReadLog(o.Folder + "/worker-" + std::to_string(i) + ".log", figures[size_t(i)], e);

  std::vector<std::string> problems;
  int32_t liveRecords = 0, orphans = 0;
  try {
    Workstation w(o.Folder);
    TKDBCursor& c = *w.Cursor;
    const kdbtest::TTableCheck check = kdbtest::CheckTable(c);
    liveRecords = check.LiveRecords;
    orphans = check.OrphanBlocks;
    for (const std::string& p : check.Problems)
      if (!(o.IgnoreOrphans && p.find("orphaned") != std::string::npos)) problems.push_back(p);
    // Every record as the logs left it.
    std::set<std::string> expected;
    for (int i = 1; i <= o.Records; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "r%05d", i);
      expected.insert(name);
    }
    expected.insert(e.Appended.begin(), e.Appended.end());
    for (const std::string& n : e.Deleted) expected.erase(n);
    int64_t sum = 0;
    std::set<std::string> seen;
    c.TryReadLockTable();
    std::vector<uint8_t> rec(size_t(c.RecordSize()));
    for (int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
      if (!c.ReadRecord(n, false, true, rec.data()) || GetRecordStatus(rec.data()) == kdbRecordDeleted)
        continue;
      const std::string name = NameOf(c, rec.data());
      const int32_t counter = IntOf(c, rec.data(), kCounter);
      sum += IntOf(c, rec.data(), kAmount);
      seen.insert(name);
      const int32_t edits = e.Edits.count(name) ? e.Edits.at(name) : 0;
      const int32_t maybe = e.MaybeEdits.count(name) ? e.MaybeEdits.at(name) : 0;
      if (counter < edits || counter > edits + maybe)
        problems.push_back(name + ": counter " + std::to_string(counter) + " after " +
                           std::to_string(edits) + " logged edits" +
                           (maybe ? " (+" + std::to_string(maybe) + " unknown)" : ""));
      const int32_t size = c.Blobs().OpenBlob(kNote, rec.data(), kdbBlobRead, false, false);
      std::vector<uint8_t> note(static_cast<size_t>(std::max(size, 0)));
      c.Blobs().GetBlob(kNote, rec.data(), 0, note.data(), size, false);
      c.Blobs().FreeBlob(kNote, rec.data(), false, false);
      if (note != NoteFor(name, counter, note.size()))
        problems.push_back(name + ": the note is not the one its counter wrote");
    }
    c.ReadUnlockTable();
    for (const std::string& n : expected)
      if (!seen.count(n) && !e.MaybeDeleted.count(n)) problems.push_back(n + ": missing");
    for (const std::string& n : seen)
      if (!expected.count(n) && !e.MaybeAppended.count(n)) problems.push_back(n + ": should not exist");
    // Each unknown delete may have taken its amount with it.
    const int64_t want = int64_t(o.Records) * kStartAmount - e.DeletedAmount;
    bool sumOk = false;
    const size_t unknown = std::min<size_t>(e.MaybeDeletedAmounts.size(), 16);
    for (uint32_t mask = 0; mask < (1u << unknown) && !sumOk; ++mask) {
      int64_t less = 0;
      for (size_t k = 0; k < unknown; ++k)
        if (mask & (1u << k)) less += e.MaybeDeletedAmounts[k];
      sumOk = sum == want - less;
    }
    if (!sumOk)
      problems.push_back("amounts add up to " + std::to_string(sum) + ", the logs leave " +
                         std::to_string(want));
  } catch (const std::exception& ex) {
    problems.push_back(std::string("checking the table: ") + ex.what());
  }

  // The report.
  int64_t longest = 0;
  std::map<int, int> allErrors;
  std::printf("\n%-8s %9s %7s %7s %7s %7s %9s %11s  %s\n", "worker", "ops/s", "edit", "xfer",
              "append", "delete", "errors", "longest ms", "uncertain");
  for (int i = 0; i < o.Processes; ++i) {
    const WorkerFigures& f = figures[size_t(i)];
    int done = 0, errors = 0;
    for (const auto& [op, n] : f.Done) done += n;
    for (const auto& [code, n] : f.Errors) {
      errors += n;
      allErrors[code] += n;
    }
    const double seconds = f.First >= 0 ? double(std::max<int64_t>(f.Last - f.First, 1)) / 1000.0 : 1.0;
    auto count = [&](const char* op) { return f.Done.count(op) ? f.Done.at(op) : 0; };
    std::printf("%-8d %9.1f %7d %7d %7d %7d %9d %11" PRId64 "  %d\n", i, done / seconds, count("edit"),
                count("xfer"), count("append"), count("delete"), errors, f.LongestMs, f.Uncertain);
    longest = std::max(longest, f.LongestMs);
  }
  std::printf("\nerror codes met:");
  if (allErrors.empty()) std::printf(" none");
  for (const auto& [code, n] : allErrors) std::printf(" %d x%d", code, n);
  std::printf("\nlongest stall: %" PRId64 " ms (limit %d ms)\n", longest, o.StallLimitMs);
  std::printf("workers killed: %d; workers that ended badly: %d\n", kills, failedWorkers);
  std::printf("table: %d live records, %d orphaned BLOB blocks%s\n", liveRecords, orphans,
              o.IgnoreOrphans && orphans ? " (not judged)" : "");
  if (problems.empty()) {
    std::printf("consistent: every check passed\n");
  } else {
    std::printf("INCONSISTENT: %zu findings\n", problems.size());
    for (size_t i = 0; i < problems.size() && i < 40; ++i) std::printf("  %s\n", problems[i].c_str());
  }
  const int status = !problems.empty() || failedWorkers > 0 ? 1 : longest > o.StallLimitMs ? 2 : 0;
  if (made && !o.Keep && status == 0) {
    std::error_code ec;
    fs::remove_all(o.Folder, ec);
  } else if (status != 0) {
    std::printf("the folder stays for inspection: %s\n", o.Folder.c_str());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    Usage();
    return 0;
  }
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    Usage();
    return 3;
  }
  return o.Worker >= 0 ? RunWorker(o) : RunDriver(o);
}
