// The program's own level of work timed three ways: through the table
// component (the dataset layer over the cursor), through the cursor alone,
// and through SQLite's C API with prepared statements. Two phases:
//   scan   every record in primary-key order, reading three fields of each
//          (number, name, amount); the component takes its field objects by
//          FieldByName once, before the loop, and reads them as the forms do
//          (AsInteger, AsString in UTF-8).
//   edit   records found by primary key, two fields changed (the amount and
//          the name), posted; one change per edit (SQLite: one UPDATE, its
//          own transaction).
// The component's overhead is the ratio component / cursor (the aim is at
// most 1.5); component / SQLite is to stay within 1.2 for the scan. Each
// figure is the median of several runs on fresh files; in each run the
// component and the cursor take turns at going first, and so do ours and
// SQLite, the disk flushed (sync) before each side. Each run prints the load
// average.
//
// Usage: component_vs_sqlite [records] [edits] [--runs N] [--scans N]
//   records  default 200000; edits default 20000 (0: the scans alone); runs default 5;
//   scans    whole-table scans in each timed scan pass, default 20, the same on
//            every side (a single scan is over too soon to time steadily).
//
// Set up alike:
//   sharing   our table is opened shared (record and table locks taken for
//             real, every change handed to the operating system as it ends);
//             SQLite runs in its normal locking mode.
//   mapping   both sides read through a mapping: ours reads a shared table
//             through one while it holds a read lock (the scan's bracket, an
//             edit's search) and with positioned reads under the write lock;
//             a scan reads a part of the file with positioned reads the
//             first two times and from the mapping after that; SQLite maps
//             throughout, which favours it on the edits.
//   checks    ours checks each record it reads against the digest stored
//             with it, unless its slot's bytes hash as they did when they
//             last matched it (the table's memo of sound slots, which a scan
//             over and over finds filled); SQLite checks nothing per row.
//   cache     the same budget on every side: ours splits it evenly between
//             data and index pages (the component and the cursor share the
//             engine and its settings), SQLite gets it whole as page cache.
//   durability neither side forces anything to disk: our session forces no
//             buffer flush, SQLite runs with synchronous OFF and its rollback
//             journal (journal_mode DELETE), not overwriting freed space
//             (secure_delete OFF, as ours).
//   text      the names hold accented letters: our side stores them in the
//             engine's code page and the component hands them out as UTF-8;
//             SQLite stores the UTF-8 as it is.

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

#include "bench/bench_common.h"
#include "bench/bench_data_module.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"
#include "engine/dataset/kdb_text.h"
#include "engine/lib/kdb_numbers.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Db;
using bench::Median;
using bench::Spread;
using bench::Stmt;
using bench::Stopwatch;
using bench::Time;

constexpr std::int64_t kCacheBytes = 4 * 1024 * 1024;

struct Work {
  std::int64_t records = 200000;
  std::int64_t edits = 20000;
  // Scans of the whole table in one timed pass: one scan of 200,000 rows
  // lasts well under a tenth of a second, too short to time on a shared
  // machine; every side scans as many times.
  int scans = 20;
};

// UTF-8 as the program hands it over.
std::string NameOf(std::int64_t i) { return "Cliente Peña " + std::to_string(i); }
std::int32_t AmountOf(std::int64_t i) { return std::int32_t(i % 1000); }
std::int32_t EditIdOf(std::int64_t k, const Work& w) { return std::int32_t((k * 7919) % w.records + 1); }
std::string EditedName(std::int64_t k) { return "Editado José " + std::to_string(k); }

struct Seen {
  std::int64_t sum = 0, rows = 0;
};




enum Side { kComponent, kCursor, kSqlite, kSideCount };
enum Phase { kScan, kEdit, kPhaseCount };

struct Run {
  Time t[kSideCount][kPhaseCount];
  Seen scanned[kSideCount];
};

// ---- our engine: a data module as the program has it ----------------------

struct DataModule : bench::DataModule {
  explicit DataModule(const fs::path& dir)
      : bench::DataModule(dir, [](kdb::TKDBEngine& engine) {
          engine.Instance().SetMaxTableDataBufferSize(std::int32_t(kCacheBytes / 2));
          engine.Instance().SetMaxTableIndexBufferSize(std::int32_t(kCacheBytes / 2));
        }) {}
  kdb::TKDBTable* Table() { return NewTable("clients"); }
};

// The table and its records, written through the cursor (not timed).
void BuildOurs(DataModule& m, const Work& w) {
  kdb::TKDBTable* t = m.Table();
  t->FieldDefs().Add("Num", kdb::ftInteger, 0, true);
  t->FieldDefs().Add("Name", kdb::ftString, 40);
  t->FieldDefs().Add("Amount", kdb::ftInteger);
  t->FieldDefs().Add("Note", kdb::ftString, 40);
  t->IndexDefs().Add("", "Num", kdb::SetOf(kdb::ixPrimary));
  t->IndexDefs().Add("ByName", "Name", 0);
  t->CreateTable();
  delete t;
  kdb::TKDBCursor c(*m.db->Handle());
  c.SetTableName("clients");
  c.SetExclusive(true);
  c.OpenCursor();
  std::vector<std::uint8_t> rec(c.RecordSize());
  std::uint8_t bytes[4];
  for (std::int64_t i = 1; i <= w.records; ++i) {
    c.InitRecord(rec.data());
    kdb::PutLEInt32(bytes, std::int32_t(i));
    c.PutField(1, rec.data(), bytes);
    c.PutField(2, rec.data(), reinterpret_cast<const std::uint8_t*>(kdb::ToEngineText(NameOf(i)).c_str()));
    kdb::PutLEInt32(bytes, AmountOf(i));
    c.PutField(3, rec.data(), bytes);
    c.PutField(4, rec.data(), reinterpret_cast<const std::uint8_t*>("nota"));
    c.AppendRecord(rec.data());
  }
  c.CloseCursor();
}

void ScanComponent(DataModule& m, const Work& w, Run& r) {
  std::unique_ptr<kdb::TKDBTable> t(m.Table());
  t->Open();
  kdb::TField& num = t->FieldByName("Num");
  kdb::TField& name = t->FieldByName("Name");
  kdb::TField& amount = t->FieldByName("Amount");
  Seen& seen = r.scanned[kComponent];
  Stopwatch sw;
  for (int pass = 0; pass < w.scans; ++pass) {
    // Each loop is one window of rows, as the program's report loops are.
    kdb::TDataSetReadWindow window(*t);
    for (t->First(); !t->Eof(); t->Next()) {
      seen.sum += num.AsInteger();
      seen.sum += std::int64_t(name.AsString().size());
      seen.sum += amount.AsInteger();
      ++seen.rows;
    }
  }
  r.t[kComponent][kScan] = sw.Read();
}

void EditComponent(DataModule& m, const Work& w, Run& r) {
  std::unique_ptr<kdb::TKDBTable> t(m.Table());
  t->Open();
  kdb::TField& name = t->FieldByName("Name");
  kdb::TField& amount = t->FieldByName("Amount");
  ::sync();
  Stopwatch sw;
  for (std::int64_t k = 0; k < w.edits; ++k) {
    if (!t->FindKey({kdb::TKDBVariant::Integer(EditIdOf(k, w))})) throw std::runtime_error("component: key not found");
    t->Edit();
    amount.SetAsInteger(std::int32_t(k));
    name.SetAsString(EditedName(k));
    t->Post();
  }
  r.t[kComponent][kEdit] = sw.Read();
}

void ScanCursor(DataModule& m, const Work& w, Run& r) {
  kdb::TKDBCursor c(*m.db->Handle());
  c.SetTableName("clients");
  c.OpenCursor();
  std::vector<std::uint8_t> rec(c.RecordSize());
  std::uint8_t bytes[4];
  char text[64];
  bool blank = false;
  Seen& seen = r.scanned[kCursor];
  Stopwatch sw;
  for (int pass = 0; pass < w.scans; ++pass) {
    kdb::TKDBCursorReadBracket bracket(c);
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == 0) {
      c.GetField(1, rec.data(), bytes, blank);
      seen.sum += kdb::GetLEInt32(bytes);
      c.GetField(2, rec.data(), reinterpret_cast<std::uint8_t*>(text), blank);
      seen.sum += std::int64_t(kdb::FromEngineText(text).size());
      c.GetField(3, rec.data(), bytes, blank);
      seen.sum += kdb::GetLEInt32(bytes);
      ++seen.rows;
    }
  }
  r.t[kCursor][kScan] = sw.Read();
  c.CloseCursor();
}

void EditCursor(DataModule& m, const Work& w, Run& r) {
  kdb::TKDBCursor c(*m.db->Handle());
  c.SetTableName("clients");
  c.OpenCursor();
  std::vector<std::uint8_t> rec(c.RecordSize()), key(c.RecordSize());
  std::uint8_t bytes[4];
  // The steps the dataset takes: find, read and lock, change, post.
  ::sync();
  Stopwatch sw;
  for (std::int64_t k = 0; k < w.edits; ++k) {
    c.ClearRecord(key.data());
    kdb::PutLEInt32(bytes, EditIdOf(k, w));
    c.PutField(1, key.data(), bytes);
    if (!c.Find(false, key.data(), 1, false, 0, rec.data())) throw std::runtime_error("cursor: key not found");
    if (const std::uint16_t code = c.GetCurrentRecord(rec.data(), true)) c.CheckError(code);
    kdb::PutLEInt32(bytes, std::int32_t(k));
    c.PutField(3, rec.data(), bytes);
    c.PutField(2, rec.data(), reinterpret_cast<const std::uint8_t*>(kdb::ToEngineText(EditedName(k)).c_str()));
    c.ModifyRecord(rec.data(), true, true, false);
  }
  r.t[kCursor][kEdit] = sw.Read();
  c.CloseCursor();
}

// ---- SQLite ------------------------------------------------------------------



void RunSqlite(const fs::path& file, const Work& w, Run& r) {
  Db db;
  if (sqlite3_open(file.c_str(), &db.h) != SQLITE_OK) throw std::runtime_error("sqlite: cannot open");
  db.Exec("PRAGMA cache_size = -" + std::to_string(kCacheBytes / 1024));
  db.Exec("PRAGMA synchronous = OFF");
  db.Exec("PRAGMA mmap_size = 2147418112");
  db.Exec("PRAGMA journal_mode = DELETE");
  db.Exec("PRAGMA secure_delete = OFF");
  db.Exec("CREATE TABLE clients (num INTEGER PRIMARY KEY, name TEXT, amount INTEGER, note TEXT)");
  db.Exec("CREATE INDEX by_name ON clients(name)");
  {
    db.Exec("BEGIN");
    Stmt ins(db, "INSERT INTO clients VALUES (?1, ?2, ?3, 'nota')");
    for (std::int64_t i = 1; i <= w.records; ++i) {
      const std::string n = NameOf(i);
      sqlite3_bind_int(ins.s, 1, int(i));
      sqlite3_bind_text(ins.s, 2, n.data(), int(n.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(ins.s, 3, AmountOf(i));
      ins.Step();
      ins.Reset();
    }
    db.Exec("COMMIT");
  }
  Seen& seen = r.scanned[kSqlite];
  ::sync();
  Stopwatch sw;
  {
    // Prepared once, as ours opens its table once; each scan its own read
    // transaction, as each of ours is one read bracket.
    Stmt scan(db, "SELECT num, name, amount FROM clients ORDER BY num");
    for (int pass = 0; pass < w.scans; ++pass) {
      while (scan.Step() == SQLITE_ROW) {
        seen.sum += sqlite3_column_int(scan.s, 0);
        seen.sum += std::int64_t(std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(scan.s, 1))));
        seen.sum += sqlite3_column_int(scan.s, 2);
        ++seen.rows;
      }
      scan.Reset();
    }
  }
  r.t[kSqlite][kScan] = sw.Read();
  ::sync();
  sw = Stopwatch();
  {
    Stmt upd(db, "UPDATE clients SET amount = ?1, name = ?2 WHERE num = ?3");
    for (std::int64_t k = 0; k < w.edits; ++k) {
      const std::string n = EditedName(k);
      sqlite3_bind_int(upd.s, 1, int(k));
      sqlite3_bind_text(upd.s, 2, n.data(), int(n.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(upd.s, 3, EditIdOf(k, w));
      upd.Step();
      if (sqlite3_changes(db.h) != 1) throw std::runtime_error("sqlite: key not found");
      upd.Reset();
    }
  }
  r.t[kSqlite][kEdit] = sw.Read();
}

// ---- figures -------------------------------------------------------------------



std::vector<double> Column(const std::vector<Run>& runs, Side s, Phase p, double Time::*clock) {
  std::vector<double> v;
  for (const Run& r : runs) v.push_back(r.t[s][p].*clock);
  return v;
}

// Goals: component / cursor at most 1.5; component / SQLite within
// sqliteGoal (0: none).
void Line(const char* what, std::int64_t ops, const std::vector<Run>& runs, Phase p, double sqliteGoal) {
  double med[kSideCount], cpu[kSideCount];
  std::printf("%-22s %8lld", what, static_cast<long long>(ops));
  for (int s = 0; s < kSideCount; ++s) {
    const auto wall = Column(runs, Side(s), p, &Time::wall);
    med[s] = Median(wall);
    cpu[s] = Median(Column(runs, Side(s), p, &Time::cpu));
    std::printf("  %8.3f s %4.0f%%", med[s], Spread(wall));
  }
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  const double toCursor = ratio(med[kComponent], med[kCursor]), toSqlite = ratio(med[kComponent], med[kSqlite]);
  char goal[64];
  if (sqliteGoal > 0)
    std::snprintf(goal, sizeof goal, "%s; <= %.1f %s", toCursor <= 1.5 ? "met" : "MISSED", sqliteGoal,
                  toSqlite <= sqliteGoal ? "met" : "MISSED");
  else
    std::snprintf(goal, sizeof goal, "%s; -", toCursor <= 1.5 ? "met" : "MISSED");
  std::printf("   %6.2f %6.2f   %6.2f %6.2f  <= 1.5 %s\n", toCursor, ratio(cpu[kComponent], cpu[kCursor]), toSqlite,
              ratio(cpu[kComponent], cpu[kSqlite]), goal);
}

// The processor time of the same, whose spread a loaded machine moves far
// less than the wall time's.
void CpuLine(const char* what, const std::vector<Run>& runs, Phase p) {
  std::printf("%-22s %8s", what, "");
  for (int s = 0; s < kSideCount; ++s) {
    const auto cpu = Column(runs, Side(s), p, &Time::cpu);
    std::printf("  %8.3f s %4.0f%%", Median(cpu), Spread(cpu));
  }
  std::printf("\n");
}

// Component / SQLite run by run: the sides' times of one run share its
// load, so the ratio holds steadier than either time.
void RatioLine(const char* what, const std::vector<Run>& runs, Phase p) {
  std::vector<double> wall, cpu;
  for (const Run& r : runs) {
    if (r.t[kSqlite][p].wall > 0) wall.push_back(r.t[kComponent][p].wall / r.t[kSqlite][p].wall);
    if (r.t[kSqlite][p].cpu > 0) cpu.push_back(r.t[kComponent][p].cpu / r.t[kSqlite][p].cpu);
  }
  std::printf("%-22s component/SQLite run by run: wall %.2f (spread %.0f%%), CPU %.2f (spread %.0f%%)\n", what,
              Median(wall), Spread(wall), Median(cpu), Spread(cpu));
}

}  // namespace

int main(int argc, char** argv) {
  Work w;
  int runs = 5;
  int position = 0;
  auto usage = [&] {
    std::fprintf(stderr, "usage: %s [records, 10..10000000] [edits] [--runs N] [--scans N]\n", argv[0]);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--scans" && i + 1 < argc) {
      w.scans = std::atoi(argv[++i]);
      if (w.scans < 1 || w.scans > 1000) return usage();
      continue;
    }
    if (a == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
      if (runs < 1 || runs > 100) return usage();
      continue;
    }
    char* end = nullptr;
    const long long v = std::strtoll(a.c_str(), &end, 10);
    // No edits (0) times the scans alone.
    if (*end != '\0' || v < (position == 1 ? 0 : 1)) return usage();
    if (position == 0) w.records = v;
    else if (position == 1) w.edits = v;
    else return usage();
    ++position;
  }
  if (w.records < 10 || w.records > 10000000) return usage();

  std::printf("Component level: %lld records, %lld edits, %d scans a pass, median of %d runs on fresh files,\n"
              "        sides taking turns.\n",
              static_cast<long long>(w.records), static_cast<long long>(w.edits), w.scans, runs);
  std::printf("Set-up: cache %lld bytes on each side (ours: half data, half index pages; SQLite: page cache);\n"
              "        our table opened shared, session forcing no flush; SQLite normal locking, synchronous 0 (OFF),\n"
              "        journal_mode delete, secure_delete off, each UPDATE its own transaction;\n"
              "        mapping: ours maps while it holds a read lock (the scan, from its third pass over the\n"
              "        same bytes; an edit's search), SQLite maps throughout; the disk flushed (sync) before\n"
              "        each side; ours checks a record's digest unless its slot's bytes hash as when they\n"
              "        last matched it, SQLite checks nothing per row;\n"
              "        scan: 3 fields of each row in primary-key order (component: FieldByName once, then the\n"
              "        field objects, names as UTF-8), the table opened (SQLite: the statement prepared) once\n"
              "        and scanned again in each pass, each scan one read bracket (SQLite: its own read\n"
              "        transaction); edit: find by primary key, 2 fields, post.\n",
              static_cast<long long>(kCacheBytes));
  std::vector<Run> all;
  const fs::path base = fs::temp_directory_path() / ("kdb_component_bench_" + std::to_string(::getpid()));
  try {
    for (int run = 0; run < runs; ++run) {
      Run r;
      fs::remove_all(base);
      fs::create_directories(base / "ours");
      const std::string load = bench::LoadAverage();
      // Ours and SQLite take turns at going first.
      const bool sqliteFirst = run % 2 == 1;
      if (sqliteFirst) RunSqlite(base / "sqlite.db", w, r);
      {
        DataModule m(base / "ours");
        BuildOurs(m, w);
        ::sync();
        // Component and cursor take turns going first.
        // Both scans read the records as built; the edits follow.
        if (run % 2 == 0) {
          ScanComponent(m, w, r);
          ScanCursor(m, w, r);
          EditComponent(m, w, r);
          EditCursor(m, w, r);
        } else {
          ScanCursor(m, w, r);
          ScanComponent(m, w, r);
          EditCursor(m, w, r);
          EditComponent(m, w, r);
        }
      }
      if (!sqliteFirst) RunSqlite(base / "sqlite.db", w, r);
      std::printf("run %d of %d: %s first, load average %s\n", run + 1, runs, sqliteFirst ? "SQLite" : "ours",
                  load.c_str());
      std::fflush(stdout);
      for (int s = 1; s < kSideCount; ++s)
        if (r.scanned[s].sum != r.scanned[0].sum || r.scanned[s].rows != r.scanned[0].rows)
          throw std::runtime_error("the sides read different data");
      all.push_back(r);
    }
  } catch (const std::exception& e) {
    fs::remove_all(base);
    std::fprintf(stderr, "component_vs_sqlite: %s\n", e.what());
    return 1;
  }
  fs::remove_all(base);
  std::printf("\nMedian wall time (spread), then component/cursor and component/SQLite by wall and CPU time\n");
  std::printf("%-22s %8s  %16s  %16s  %16s   %13s   %13s  %s\n", "phase", "count", "component", "cursor", "SQLite",
              "comp/cursor", "comp/SQLite", "goal: comp/cursor; comp/SQLite");
  Line("scan, 3 fields", w.records * w.scans, all, kScan, 1.2);
  Line("edit with post", w.edits, all, kEdit, 0);
  std::printf("Median processor time (spread)\n");
  CpuLine("scan, 3 fields", all, kScan);
  CpuLine("edit with post", all, kEdit);
  RatioLine("scan, 3 fields", all, kScan);
  std::printf("load average at end: %s\n", bench::LoadAverage().c_str());
  return 0;
}
