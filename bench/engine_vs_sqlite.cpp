// The same work through the engine and through SQLite, set up alike and
// timed side by side: a table with a primary key and two secondary indexes
// (one on Spanish names in CP1252, accents and ñ included), records appended
// one by one, lookups by primary key, a scan of a range of names,
// modifications and deletes. Every figure is the median of several runs, each
// on fresh files, the two sides taking turns at going first with the disk
// flushed (sync) between them; it is printed with its spread, the ratio
// ours/SQLite by the wall clock and by CPU time, and the line's goal. The
// program prints what each side does, and the load average of each run,
// before the figures.
//
// Usage: engine_vs_sqlite [record count] [--runs N] [--shared] [--small-cache]
//                         [--ours-only] [--lookup-passes N] [--busy N]
//   record count  default 200000; lookups are half of it, modifications and
//                 deletes a tenth each.
//   --runs N      runs per side (default 5); each figure is their median.
//   --shared      open our table shared (read, write and record locks taken
//                 for real) and let SQLite use its normal locking mode; the
//                 default is exclusive on both sides.
//   --small-cache both sides get our default buffer cache (32 KB of data and
//                 64 KB of index pages); otherwise both get 4 MB.
//   --ours-only   run our side alone and print its times (for profiling).
//   --lookup-passes N  (implies --ours-only) build the table, then run the
//                 lookups N times over and stop: a profile of the lookup path
//                 alone, the append then being a small share of it.
//   --busy N      keep N processes spinning on this benchmark's own cores
//                 for as long as it runs (both sides alike): the figures of
//                 a busy machine. The cores are the ones it may run on, so
//                 `taskset -c 0-1 engine_vs_sqlite --busy 4` puts two
//                 spinners on each of its two cores. The output says so.
//
// Set up alike:
//   cache     the same budget: ours splits it evenly between data and index
//             pages, SQLite gets it whole as its page cache.
//   mapping   both sides read through a mapping. An exclusive table of ours
//             reads its files through a read-only mapping; a shared one reads
//             through it while it holds a read lock (lookups, the scan, a
//             change's search) and reads positioned under the write lock.
//             SQLite's mapping is on throughout in both modes, which in
//             shared mode favours SQLite (its changes read mapped pages).
//   columns   lookups and the scan read every column of each row they reach,
//             on both sides, and both sides' sums of what they read must agree.
//   durability  neither side forces anything to disk: our session forces no
//             buffer flush, SQLite runs with synchronous OFF. SQLite keeps its
//             rollback journal (journal_mode DELETE) and does not overwrite
//             freed space (secure_delete OFF, where Debian's build has it on):
//             ours never does. Every SQLite statement is its own transaction.
//             Our shared table hands each change to the operating system as it
//             ends. Our exclusive table keeps its changes in its caches until
//             eviction; each change line ends by writing out what it kept
//             (inside the line's time), so every line pays for its own
//             changes and the close has little left to do. SQLite loading all
//             records in one transaction is timed on its own extra line.
//   order     the sides take turns at going first, run by run, and the disk is
//             flushed (sync) before each side starts, so neither pays for the
//             other's write-back.
//   passes    lookups, the scan and the modifications run several passes over
//             the same keys so that no phase at the default size is too short
//             to time (see PassesFor); the close is a single operation.

#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_busy.h"
#include "bench/bench_common.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Db;
using bench::LoadAverage;
using bench::Median;
using bench::Spread;
using bench::Stmt;
using bench::Stopwatch;
using bench::Time;

// What our write path journals, for the printed set-up: the engine's table
// journal lives in its storage layer once it exists.
#if __has_include("engine/storage/kdb_journal.h")
constexpr const char* kOursJournal =
    "an undo journal beside the table, written before a change's writes reach the\n"
    "              table's files and cut to nothing after them (a shared session keeps the\n"
    "              file open from change to change); not forced to disk";
#else
constexpr const char* kOursJournal = "none (this build's write path keeps no journal)";
#endif

// ---- the work, shared by both sides ----------------------------------------

// Names in CP1252: é = E9, á = E1, í = ED, ó = F3, ú = FA, ñ = F1, Á = C1.
const char* const kFirstNames[] = {
    "Jos\xE9",  "Mar\xED" "a", "Luc\xED" "a",   "\xC1ngel",  "Ra\xFAl",  "In\xE9s",   "Sof\xED" "a",  "Andr\xE9s",
    "Ram\xF3n", "Bego\xF1" "a", "Jes\xFAs", "Ver\xF3nica", "Mart\xEDn", "Nuria", "Carmen", "I\xF1igo"};
const char* const kSurnames[] = {
    "Garc\xED" "a",   "Mart\xEDnez", "L\xF3pez",    "S\xE1nchez", "P\xE9rez",  "G\xF3mez",    "Fern\xE1ndez",
    "Mu\xF1oz",    "Ib\xE1\xF1" "ez", "N\xFA\xF1" "ez", "Rodr\xEDguez", "Dom\xEDnguez", "Pe\xF1" "a", "Casta\xF1o",
    "Ord\xF3\xF1" "ez", "Jim\xE9nez", "Ruiz",  "D\xED" "az",     "Moreno",     "\xC1lvarez"};
constexpr int kFirstCount = sizeof kFirstNames / sizeof *kFirstNames;
constexpr int kSurnameCount = sizeof kSurnames / sizeof *kSurnames;

struct Person {
  int32_t id;
  std::string name;  // "Surname Surname2, First"
  int32_t amount;
  std::string note;
};

// Record i (0-based) of n: IDs are a permutation of 1..n so the primary
// index is not filled in order.
int32_t IdOf(int64_t i, int64_t n) {
  int64_t step = 7919;  // prime, coprime with n unless n is a multiple
  while (n % step == 0) step += 2;
  return int32_t((i * step) % n + 1);
}

Person PersonOf(int64_t i, int64_t n) {
  const uint32_t h = uint32_t(i * 2654435761u);
  Person p;
  p.id = IdOf(i, n);
  p.name = std::string(kSurnames[h % kSurnameCount]) + " " + kSurnames[(h >> 8) % kSurnameCount] + ", " +
           kFirstNames[(h >> 16) % kFirstCount];
  p.amount = int32_t(h % 100000);
  p.note = "Pedido " + std::to_string(i) + " \xB7 tintorer\xED" "a";
  return p;
}

// The range of the name index that is scanned (both ends included).
const std::string kRangeLow = "G\xF3mez";
const std::string kRangeHigh = "Mu\xF1oz";

struct Work {
  int64_t records, lookups, modifies, deletes;
  int lookupPasses, scanPasses, modifyPasses;
  bool exclusive;
  int64_t dataCache, indexCache;  // our budget; SQLite gets the sum
};

// Passes chosen so that, at the default size, the faster side spends at
// least half a second in each phase (with some margin) on a quiet machine.
// A shared table's every read takes and gives back locks, so fewer passes
// are needed there.
void PassesFor(Work& w) {
  if (w.exclusive) {
    w.lookupPasses = 5;
    w.scanPasses = 15;
    w.modifyPasses = 3;
  } else {
    w.lookupPasses = 1;
    w.scanPasses = 3;
    w.modifyPasses = 1;
  }
}

// The IDs that are modified and then deleted: spread over the key range.
int32_t ModifyIdOf(int64_t k, const Work& w) { return IdOf(k * 3 + 1, w.records); }
int32_t DeleteIdOf(int64_t k, const Work& w) { return IdOf(k * 3 + 2, w.records); }
int32_t LookupIdOf(int64_t k, const Work& w) { return IdOf((k * 104729) % w.records, w.records); }
std::string ModifiedNote(int64_t k, int pass) { return "Modificado " + std::to_string(k) + "/" + std::to_string(pass); }
int32_t ModifiedAmount(int64_t k, int pass, const Work& w) { return int32_t(k + pass * w.modifies); }

// What a phase saw, the same on both sides when they did the same work: rows
// reached, and a sum over every column read (ints, and string lengths).
struct Seen {
  int64_t rows = 0, sum = 0;
  bool operator==(const Seen&) const = default;
};

// Each phase is timed by the wall clock and by the process's CPU time: on a
// machine shared with other work the wall clock also counts the time the
// process waited for a processor, the CPU time does not (nor does it count
// waiting for the disk, which neither side forces).

enum Phase { kAppend, kBulkAppend, kLookup, kScan, kModify, kDelete, kClose, kPhaseCount };

struct Figures {
  Time t[kPhaseCount];
  Seen found, scanned;
};



// ---- our engine ------------------------------------------------------------

std::vector<kdb::TKDBFieldDefinition> PeopleFields() {
  std::vector<kdb::TKDBFieldDefinition> defs(4);
  defs[0].FieldName = "Id";
  defs[0].DataType = kdb::kdbInteger;
  defs[0].Required = true;
  defs[1].FieldName = "Name";
  defs[1].DataType = kdb::kdbString;
  defs[1].Length = 40;
  defs[2].FieldName = "Amount";
  defs[2].DataType = kdb::kdbInteger;
  defs[3].FieldName = "Note";
  defs[3].DataType = kdb::kdbString;
  defs[3].Length = 40;
  kdb::LayOutFieldDefinitions(defs);
  return defs;
}

kdb::TKDBIndexDefinitions PeopleIndexes(const std::vector<kdb::TKDBFieldDefinition>& fields) {
  auto defs = kdb::DefaultIndexDefinitions();
  defs[0].IndexName = "";
  defs[0].KeyUnique = true;
  defs[0].KeyFieldCount = 1;
  defs[0].KeyFields[0] = 1;
  defs[0].KeySize = uint16_t(kdb::GetFieldKeySize(fields[0]) + 1);
  defs[1].IndexName = "ByName";
  defs[1].KeyFieldCount = 1;
  defs[1].KeyFields[0] = 2;
  defs[1].KeySize = uint16_t(kdb::GetFieldKeySize(fields[1]) + 1 + kdb::kRecordIDSuffixSize);
  defs[2].IndexName = "ByAmount";
  defs[2].KeyFieldCount = 1;
  defs[2].KeyFields[0] = 3;
  defs[2].KeySize = uint16_t(kdb::GetFieldKeySize(fields[2]) + 1 + kdb::kRecordIDSuffixSize);
  return defs;
}

void PutInt(kdb::TKDBCursor& c, uint16_t field, uint8_t* rec, int32_t v) {
  uint8_t bytes[4];
  kdb::PutLEInt32(bytes, v);
  c.PutField(field, rec, bytes);
}

void PutText(kdb::TKDBCursor& c, uint16_t field, uint8_t* rec, const std::string& v) {
  c.PutField(field, rec, reinterpret_cast<const uint8_t*>(v.c_str()));
}

// Every column of a record, read as a caller would, into the phase's sum.
void ReadRow(const kdb::TKDBCursor& c, const uint8_t* rec, Seen& seen) {
  uint8_t bytes[4];
  char text[64];
  bool blank = false;
  c.GetField(1, rec, bytes, blank);
  seen.sum += kdb::GetLEInt32(bytes);
  c.GetField(2, rec, reinterpret_cast<uint8_t*>(text), blank);
  seen.sum += int64_t(std::strlen(text));
  c.GetField(3, rec, bytes, blank);
  seen.sum += kdb::GetLEInt32(bytes);
  c.GetField(4, rec, reinterpret_cast<uint8_t*>(text), blank);
  seen.sum += int64_t(std::strlen(text));
  ++seen.rows;
}

Figures RunOurs(const fs::path& dir, const Work& w, bool lookupsOnly) {
  Figures f;
  kdb::TKDBEngineManager engine;
  engine.MaxDataBufferSize = int32_t(w.dataCache);
  engine.MaxIndexBufferSize = int32_t(w.indexCache);
  engine.Initialize("kdb.lck");
  auto session = std::make_unique<kdb::TKDBSessionManager>(engine);
  session->SetForceBufferFlush(false);
  auto* db = session->OpenDatabase("bench", dir.string(), false);
  const auto fields = PeopleFields();

  auto* tm = db->CreateTable("people", 0, 1, 0, false, "", "People", 4096, 512, -1, fields, 2,
                             PeopleIndexes(fields), false, false, false);
  db->CloseTable(tm, true, false, false, false);

  {
    kdb::TKDBCursor cursor(*db);
    cursor.SetTableName("people");
    cursor.SetExclusive(w.exclusive);
    cursor.OpenCursor();
    std::vector<uint8_t> rec(cursor.RecordSize()), got(cursor.RecordSize());
    // An exclusive table's changes wait in its caches: the line that made
    // them writes them out, as SQLite's statements wrote theirs.
    auto payChanges = [&] {
      if (w.exclusive) cursor.FlushBuffers(true, false, false, false, false);
    };

    Stopwatch t;
    for (int64_t i = 0; i < w.records; ++i) {
      const Person p = PersonOf(i, w.records);
      cursor.InitRecord(rec.data());
      PutInt(cursor, 1, rec.data(), p.id);
      PutText(cursor, 2, rec.data(), p.name);
      PutInt(cursor, 3, rec.data(), p.amount);
      PutText(cursor, 4, rec.data(), p.note);
      cursor.AppendRecord(rec.data());
    }
    payChanges();
    f.t[kAppend] = t.Read();

    // Lookups by primary key: find, then read the whole record.
    cursor.SetIndexPos(0);
    t = Stopwatch();
    for (int pass = 0; pass < w.lookupPasses; ++pass) {
      for (int64_t k = 0; k < w.lookups; ++k) {
        cursor.InitRecord(rec.data());
        PutInt(cursor, 1, rec.data(), LookupIdOf(k, w));
        if (cursor.Find(false, rec.data(), 0, false, 0, got.data())) ReadRow(cursor, got.data(), f.found);
      }
    }
    f.t[kLookup] = t.Read();
    if (lookupsOnly) {
      cursor.CloseCursor();
      session.reset();
      return f;
    }

    // A range of the name index, read front to back.
    cursor.SetIndexPos(1);
    std::vector<uint8_t> lo(cursor.RecordSize()), hi(cursor.RecordSize());
    cursor.InitRecord(lo.data());
    PutText(cursor, 2, lo.data(), kRangeLow);
    cursor.InitRecord(hi.data());
    PutText(cursor, 2, hi.data(), kRangeHigh);
    t = Stopwatch();
    for (int pass = 0; pass < w.scanPasses; ++pass) {
      // One read bracket per pass, as SQLite holds its lock per statement.
      kdb::TKDBCursorReadBracket bracket(cursor);
      cursor.SetRange(false, lo.data(), 1, hi.data(), 1);
      cursor.SetToBegin();
      while (cursor.GetNextRecord(got.data()) == 0) ReadRow(cursor, got.data(), f.scanned);
      cursor.ResetRange();
    }
    f.t[kScan] = t.Read();

    // Modifications: find by primary key, change the amount (an indexed
    // field) and the note.
    cursor.SetIndexPos(0);
    t = Stopwatch();
    for (int pass = 0; pass < w.modifyPasses; ++pass) {
      for (int64_t k = 0; k < w.modifies; ++k) {
        cursor.InitRecord(rec.data());
        PutInt(cursor, 1, rec.data(), ModifyIdOf(k, w));
        if (!cursor.Find(false, rec.data(), 0, false, 0, nullptr)) throw std::runtime_error("modify: key not found");
        cursor.LoadRecordForEdit(cursor.PhysicalRecordNumber(), true);
        std::memcpy(rec.data(), cursor.CurrentRecordBuffer(), cursor.RecordSize());
        PutInt(cursor, 3, rec.data(), ModifiedAmount(k, pass, w));
        PutText(cursor, 4, rec.data(), ModifiedNote(k, pass));
        cursor.ModifyRecord(rec.data());
      }
    }
    payChanges();
    f.t[kModify] = t.Read();

    t = Stopwatch();
    for (int64_t k = 0; k < w.deletes; ++k) {
      cursor.InitRecord(rec.data());
      PutInt(cursor, 1, rec.data(), DeleteIdOf(k, w));
      if (!cursor.Find(false, rec.data(), 0, false, 0, nullptr)) throw std::runtime_error("delete: key not found");
      cursor.LoadRecordForEdit(cursor.PhysicalRecordNumber(), false);
      std::memcpy(rec.data(), cursor.CurrentRecordBuffer(), cursor.RecordSize());
      cursor.DeleteRecord(rec.data());
    }
    payChanges();
    f.t[kDelete] = t.Read();
    if (cursor.TotalRecordCount() != w.records - w.deletes)
      throw std::runtime_error("ours: record count after deletes is " + std::to_string(cursor.TotalRecordCount()));
    // The close has only the headers left to write.
    t = Stopwatch();
    cursor.CloseCursor();
    f.t[kClose] = t.Read();
  }
  session.reset();
  return f;
}

// ---- SQLite ----------------------------------------------------------------


// Every column of the current row, as ReadRow reads ours.
void ReadRow(bench::Stmt& st, Seen& seen) {
  sqlite3_stmt* s = st.s;
  seen.sum += sqlite3_column_int(s, 0);
  seen.sum += int64_t(std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))));
  seen.sum += sqlite3_column_int(s, 2);
  seen.sum += int64_t(std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(s, 3))));
  ++seen.rows;
}

// SQLite's set-up as it answers it (printed once).
struct SqliteSetup {
  std::string journal, locking, synchronous, cache, mmap, secureDelete;
};

// The largest mapping SQLite allows; it covers the whole file at any size
// this benchmark runs.
const char* const kSqliteMapAll = "PRAGMA mmap_size = 2147418112";

// Opens a fresh SQLite file set up like our side and creates the table.
void OpenSqlite(Db& db, const fs::path& file, const Work& w, SqliteSetup* answers) {
  if (sqlite3_open(file.c_str(), &db.h) != SQLITE_OK) throw std::runtime_error("sqlite: cannot open");
  const int64_t cacheKiB = (w.dataCache + w.indexCache) / 1024;
  db.Exec("PRAGMA cache_size = -" + std::to_string(cacheKiB));
  db.Exec("PRAGMA synchronous = OFF");
  if (w.exclusive) db.Exec("PRAGMA locking_mode = EXCLUSIVE");
  // Ours never overwrites what it frees; Debian's SQLite does by default.
  db.Exec("PRAGMA secure_delete = OFF");
  // Mapped throughout, as ours maps its reads.
  const std::string mmap = db.Ask(kSqliteMapAll);
  const std::string journal = db.Ask("PRAGMA journal_mode = DELETE");
  if (answers) {
    answers->journal = journal;
    answers->mmap = mmap;
    answers->secureDelete = db.Ask("PRAGMA secure_delete");
    answers->locking = db.Ask("PRAGMA locking_mode");
    answers->synchronous = db.Ask("PRAGMA synchronous");
    answers->cache = db.Ask("PRAGMA cache_size");
  }
  // The names are CP1252 bytes, stored and compared as they are (BINARY).
  db.Exec("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, amount INTEGER, note TEXT)");
  db.Exec("CREATE INDEX by_name ON people(name)");
  db.Exec("CREATE INDEX by_amount ON people(amount)");
}

void SqliteAppend(Db& db, const Work& w) {
  Stmt ins(db, "INSERT INTO people (id, name, amount, note) VALUES (?, ?, ?, ?)");
  for (int64_t i = 0; i < w.records; ++i) {
    const Person p = PersonOf(i, w.records);
    ins.Int(1, p.id);
    ins.Text(2, p.name);
    ins.Int(3, p.amount);
    ins.Text(4, p.note);
    ins.Step();
    ins.Reset();
  }
}

Figures RunSqlite(const fs::path& file, const Work& w) {
  Figures f;
  Db db;
  OpenSqlite(db, file, w, nullptr);

  auto t = Stopwatch();
  SqliteAppend(db, w);
  f.t[kAppend] = t.Read();
  {
    Stmt sel(db, "SELECT id, name, amount, note FROM people WHERE id = ?");
    t = Stopwatch();
    for (int pass = 0; pass < w.lookupPasses; ++pass) {
      for (int64_t k = 0; k < w.lookups; ++k) {
        sel.Int(1, LookupIdOf(k, w));
        if (sel.Step() == SQLITE_ROW) ReadRow(sel, f.found);
        sel.Reset();
      }
    }
    f.t[kLookup] = t.Read();
  }
  {
    Stmt scan(db, "SELECT id, name, amount, note FROM people WHERE name BETWEEN ? AND ? ORDER BY name");
    t = Stopwatch();
    for (int pass = 0; pass < w.scanPasses; ++pass) {
      scan.Text(1, kRangeLow);
      scan.Text(2, kRangeHigh);
      while (scan.Step() == SQLITE_ROW) ReadRow(scan, f.scanned);
      scan.Reset();
    }
    f.t[kScan] = t.Read();
  }
  {
    Stmt upd(db, "UPDATE people SET amount = ?, note = ? WHERE id = ?");
    t = Stopwatch();
    for (int pass = 0; pass < w.modifyPasses; ++pass) {
      for (int64_t k = 0; k < w.modifies; ++k) {
        upd.Int(1, ModifiedAmount(k, pass, w));
        upd.Text(2, ModifiedNote(k, pass));
        upd.Int(3, ModifyIdOf(k, w));
        upd.Step();
        if (sqlite3_changes(db.h) != 1) throw std::runtime_error("sqlite: modify missed");
        upd.Reset();
      }
    }
    f.t[kModify] = t.Read();
  }
  {
    Stmt del(db, "DELETE FROM people WHERE id = ?");
    t = Stopwatch();
    for (int64_t k = 0; k < w.deletes; ++k) {
      del.Int(1, DeleteIdOf(k, w));
      del.Step();
      if (sqlite3_changes(db.h) != 1) throw std::runtime_error("sqlite: delete missed");
      del.Reset();
    }
    f.t[kDelete] = t.Read();
  }
  if (db.Ask("SELECT count(*) FROM people") != std::to_string(w.records - w.deletes))
    throw std::runtime_error("sqlite: record count after deletes is wrong");
  t = Stopwatch();
  sqlite3_close(db.h);  // the statements were finalised as their block ended
  db.h = nullptr;
  f.t[kClose] = t.Read();
  return f;
}

// The whole load as one transaction, on a file of its own.
Time RunSqliteBulk(const fs::path& file, const Work& w) {
  Db db;
  OpenSqlite(db, file, w, nullptr);
  const Stopwatch t;
  db.Exec("BEGIN");
  SqliteAppend(db, w);
  db.Exec("COMMIT");
  return t.Read();
}

// ---- report ----------------------------------------------------------------

// One figure over the runs.
struct Sample {
  std::vector<double> v;
  double Median() const { return bench::Median(v); }
  double Spread() const { return bench::Spread(v); }
};

Sample Collect(const std::vector<Figures>& runs, Phase phase, double Time::*clock) {
  Sample s;
  for (const Figures& f : runs) s.v.push_back(f.t[phase].*clock);
  return s;
}

constexpr double kShortPhase = 0.5;  // seconds; shorter phases are marked

std::string Cell(const Sample& s) {
  char b[48];
  std::snprintf(b, sizeof b, "%9.3f s%s %4.0f%%", s.Median(), s.Median() < kShortPhase ? "*" : " ", s.Spread());
  return b;
}

double Ratio(const Sample& ours, const Sample& theirs) {
  return theirs.Median() > 0 ? ours.Median() / theirs.Median() : 0.0;
}

// ours and theirs: the phase in each side's runs (theirs empty for ours
// alone); oursPhase differs from theirsPhase only for the bulk append.
// goal: the ratio the line is to stay below, or null where the line only
// puts the others in perspective.
void Line(const char* what, int64_t ops, const std::vector<Figures>& ours, Phase oursPhase,
          const std::vector<Figures>& theirs, Phase theirsPhase, const char* goal) {
  const Sample oursWall = Collect(ours, oursPhase, &Time::wall);
  if (theirs.empty()) {
    std::printf("%-34s %9lld %s %9.3f s\n", what, static_cast<long long>(ops), Cell(oursWall).c_str(),
                Collect(ours, oursPhase, &Time::cpu).Median());
    return;
  }
  const Sample theirsWall = Collect(theirs, theirsPhase, &Time::wall);
  const double ratio = Ratio(oursWall, theirsWall);
  std::string verdict = "-";
  if (goal) verdict = std::string(goal) + (ratio < std::atof(goal + 2) ? " met" : " MISSED");
  std::printf("%-34s %9lld %s %s %8.2f %8.2f  %s\n", what, static_cast<long long>(ops), Cell(oursWall).c_str(),
              Cell(theirsWall).c_str(), ratio,
              Ratio(Collect(ours, oursPhase, &Time::cpu), Collect(theirs, theirsPhase, &Time::cpu)),
              verdict.c_str());
}

// What each side does, printed before the figures. answers is null when
// our side runs alone.
void PrintSetup(const Work& w, const SqliteSetup* answers) {
  const int64_t cacheTotal = w.dataCache + w.indexCache;
  std::printf("Set up alike:\n");
  std::printf("  cache       %lld bytes on each side: ours %lld of data pages + %lld of index pages",
              static_cast<long long>(cacheTotal), static_cast<long long>(w.dataCache),
              static_cast<long long>(w.indexCache));
  if (answers)
    std::printf(";\n              SQLite a page cache of %lld KiB (cache_size %s)",
                static_cast<long long>(cacheTotal / 1024), answers->cache.c_str());
  std::printf("\n");
  if (w.exclusive)
    std::printf("  mapping     ours reads its files through a read-only mapping");
  else
    std::printf("  mapping     ours reads a shared table's files through a read-only mapping while it\n"
                "              holds a read lock (lookups, the scan, a change's search), with positioned\n"
                "              reads under the write lock");
  if (answers) std::printf(";\n              SQLite mmap_size %s throughout", answers->mmap.c_str());
  std::printf("\n");
  std::printf("  locking     ours %s",
              w.exclusive ? "opens the table exclusive"
                          : "opens the table shared (read, write and record locks per operation)");
  if (answers) std::printf(";\n              SQLite locking_mode %s", answers->locking.c_str());
  std::printf("\n");
  std::printf("  durability  nothing forced to disk: ours forces no buffer flush");
  if (answers)
    std::printf(", SQLite synchronous %s (OFF);\n"
                "              SQLite secure_delete %s (freed space not overwritten, as ours)",
                answers->synchronous.c_str(), answers->secureDelete.c_str());
  std::printf("\n");
  std::printf("  journal     ours: %s\n", kOursJournal);
  if (answers && w.exclusive)
    std::printf("              SQLite: rollback journal, journal_mode %s, not forced to disk; under\n"
                "              exclusive locking the journal file stays and its header is cleared per\n"
                "              transaction\n",
                answers->journal.c_str());
  else if (answers)
    std::printf("              SQLite: rollback journal, journal_mode %s: a journal file written per\n"
                "              transaction and deleted after it, not forced to disk\n",
                answers->journal.c_str());
  if (w.exclusive)
    std::printf("  writes      ours keeps an exclusive table's changes in its caches until they are\n"
                "              evicted; each change line ends by writing them out, inside its time");
  else
    std::printf("  writes      ours hands each change to the operating system as it ends");
  if (answers)
    std::printf(";\n              SQLite commits each statement (autocommit), and on an extra line\n"
                "              loads all records in one transaction");
  std::printf("\n");
  std::printf("  columns     lookups and the scan read every column of each row (id, name, amount, note)\n");
  std::printf("  locks       the scan: one read bracket (ours) and one statement (SQLite) per pass\n");
  if (answers)
    std::printf("  order       the sides take turns at going first; the disk is flushed (sync) before each\n");
  // The range's ends are printed in UTF-8.
  std::printf("  work        append %lld one by one; lookup %lld keys x %d pass%s;\n"
              "              scan names G\xC3\xB3mez..Mu\xC3\xB1oz x %d pass%s; modify %lld records x %d pass%s\n"
              "              (amount, an indexed field, and note); delete %lld\n\n",
              static_cast<long long>(w.records), static_cast<long long>(w.lookups), w.lookupPasses,
              w.lookupPasses == 1 ? "" : "es", w.scanPasses, w.scanPasses == 1 ? "" : "es",
              static_cast<long long>(w.modifies), w.modifyPasses, w.modifyPasses == 1 ? "" : "es",
              static_cast<long long>(w.deletes));
}

}  // namespace

int main(int argc, char** argv) {
  int64_t records = 200000;
  int runs = 5;
  bool exclusive = true;
  bool smallCache = false;
  bool oursOnly = false;
  int lookupOnlyPasses = 0;
  int busy = 0;
  auto usage = [&] {
    std::fprintf(stderr,
                 "usage: %s [record count, 10..10000000] [--runs N] [--shared] [--small-cache] [--ours-only]"
                 " [--lookup-passes N] [--busy N]\n",
                 argv[0]);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--lookup-passes" && i + 1 < argc) {
      lookupOnlyPasses = std::max(1, std::atoi(argv[++i]));
      oursOnly = true;
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
      if (runs < 1 || runs > 100) return usage();
    } else if (a == "--busy" && i + 1 < argc) {
      busy = std::atoi(argv[++i]);
      if (busy < 1 || busy > 256) return usage();
    } else if (a == "--shared") {
      exclusive = false;
    } else if (a == "--small-cache") {
      smallCache = true;
    } else if (a == "--ours-only") {
      oursOnly = true;
    } else {
      char* end = nullptr;
      records = std::strtoll(a.c_str(), &end, 10);
      if (*end != '\0' || records < 10 || records > 10000000) return usage();
    }
  }
  Work w{};
  w.records = records;
  w.lookups = records / 2;
  w.modifies = records / 10;
  w.deletes = records / 10;
  w.exclusive = exclusive;
  PassesFor(w);
  if (lookupOnlyPasses > 0) w.lookupPasses = lookupOnlyPasses;
  const kdb::TKDBEngineManager defaults;
  w.dataCache = smallCache ? defaults.MaxDataBufferSize : 2 * 1024 * 1024;
  w.indexCache = smallCache ? defaults.MaxIndexBufferSize : 2 * 1024 * 1024;

  const fs::path root = fs::temp_directory_path() / ("kdb_bench_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  int status = 0;
  try {
    std::printf("Engine against SQLite %s: %lld records, %s mode, median of %d run%s\n", sqlite3_libversion(),
                static_cast<long long>(records), exclusive ? "exclusive" : "shared", runs, runs == 1 ? "" : "s");
    std::printf("load average at start: %s\n", LoadAverage().c_str());
    bench::TBusyLoad::PrintLoad(busy, "all through the runs,\n              both sides alike");
    std::printf("\n");

    SqliteSetup answers;
    if (!oursOnly) {
      Db probe;
      OpenSqlite(probe, root / "probe.db", w, &answers);
    }
    fs::remove_all(root);
    PrintSetup(w, oursOnly ? nullptr : &answers);
    std::fflush(stdout);

    bench::TBusyLoad spinners;
    if (busy > 0 && !spinners.Start(busy)) throw std::runtime_error("cannot start the spinning processes");
    std::vector<Figures> ours, theirs;
    for (int r = 0; r < runs; ++r) {
      auto runOurs = [&] {
        ::sync();
        fs::create_directories(root / "ours");
        ours.push_back(RunOurs(root / "ours", w, lookupOnlyPasses > 0));
        fs::remove_all(root / "ours");
      };
      auto runTheirs = [&] {
        ::sync();
        theirs.push_back(RunSqlite(root / "sqlite.db", w));
        fs::remove(root / "sqlite.db");
        ::sync();
        theirs.back().t[kBulkAppend] = RunSqliteBulk(root / "bulk.db", w);
        fs::remove(root / "bulk.db");
      };
      // The sides take turns at going first.
      const bool oursFirst = oursOnly || r % 2 == 0;
      const std::string load = LoadAverage();
      if (oursFirst) runOurs();
      if (!oursOnly) runTheirs();
      if (!oursFirst) runOurs();
      std::printf("run %d of %d: %s first, load average %s at its start, %s at its end\n", r + 1, runs,
                  oursFirst ? "ours" : "SQLite", load.c_str(), LoadAverage().c_str());
      std::fflush(stdout);
    }
    spinners.Stop();
    std::printf("\n");

    const Figures& first = ours.front();
    const std::vector<Figures> none;
    const std::vector<Figures>& other = oursOnly ? none : theirs;
    if (oursOnly)
      std::printf("%-34s %9s %18s %11s\n", "operation", "count", "ours  spread", "ours CPU");
    else
      std::printf("Median time of each phase over the runs, by the wall clock, with its spread\n"
                  "((slowest - fastest) / median); * marks a phase under %.1f s. The ratios are\n"
                  "of the medians: by the wall clock, and by the process's CPU time (which leaves\n"
                  "out the time spent waiting for a processor on a busy machine).\n\n"
                  "%-34s %9s %18s %18s %8s %8s  %s\n",
                  kShortPhase, "operation", "count", "ours  spread", "SQLite  spread", "ours/SQL", "CPU", "goal");
    const char* const below1 = "< 1.0";
    Line("append one by one", w.records, ours, kAppend, other, kAppend, below1);
    if (!oursOnly) Line("append, SQLite in one transaction", w.records, ours, kAppend, other, kBulkAppend, nullptr);
    Line("lookup by primary key", first.found.rows, ours, kLookup, other, kLookup, below1);
    if (lookupOnlyPasses == 0) {
      Line("scan a range of names", first.scanned.rows, ours, kScan, other, kScan, below1);
      Line("modify (find by pk, 2 fields)", w.modifies * w.modifyPasses, ours, kModify, other, kModify, below1);
      Line("delete (find by pk)", w.deletes, ours, kDelete, other, kDelete, below1);
      Line("close (one operation)", 1, ours, kClose, other, kClose, nullptr);
    }
    if (!oursOnly) {
      std::printf("\nlookups found: ours %lld, SQLite %lld; rows in the scanned range: ours %lld, SQLite %lld\n",
                  static_cast<long long>(first.found.rows), static_cast<long long>(theirs.front().found.rows),
                  static_cast<long long>(first.scanned.rows), static_cast<long long>(theirs.front().scanned.rows));
      for (size_t r = 0; r < ours.size(); ++r) {
        if (!(ours[r].found == theirs[r].found) || !(ours[r].scanned == theirs[r].scanned)) {
          std::printf("MISMATCH: in run %zu the two sides did not read the same rows and values\n", r + 1);
          status = 1;
        }
      }
    }
    std::printf("load average at end: %s\n", LoadAverage().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    status = 1;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
