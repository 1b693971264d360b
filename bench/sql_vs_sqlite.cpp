// Small SQL statements as the program runs them, through the query
// component, against SQLite's prepared statements on the same data:
//
//   point    SELECT Num, Name, Amount FROM clients WHERE Num = :n
//            (one row found by its primary key)
//   join     SELECT c.Name, l.LID, l.Amount FROM clients c JOIN lines l
//            ON c.Num = l.Num WHERE c.Num = :n   (a client's lines, 5 rows)
//   groupby  SELECT Num, COUNT(*), SUM(Amount) FROM lines
//            WHERE Num BETWEEN :a AND :b GROUP BY Num   (10 groups of 5)
//
// Each statement is run over and over with a
// new parameter value (ours: set the parameter, Open, read every field of
// every row, Close; SQLite: bind, step through the rows, read every column,
// reset). The sides take turns at going first, run by run; a line prints the
// median wall time of one statement on each side, the ratio ours / SQLite,
// the median processor-time ratio and the goal. Both sides must read the
// same rows and sums.
//
// Set up alike:
//   sharing   our tables are opened shared, as the program opens them; SQLite
//             runs in its normal locking mode.
//   mapping   ours reads a shared table through its mapping while it holds a
//             lock; SQLite's mmap_size covers its file.
//   cache     4 MB on each side (ours half data, half index pages).
//   durability neither side forces anything to disk (our session forces no
//             buffer flush; SQLite synchronous OFF, journal_mode DELETE).
//   columns   every column each statement names is read, on both sides.
//
// Each statement is timed prepared once ("once") and prepared afresh for
// each run ("each": our query's text set and opened without Prepare, as the
// program's forms do, its Close letting the statement go; SQLite's
// sqlite3_prepare_v2 and sqlite3_finalize around each run).
//
// Usage: sql_vs_sqlite [clients] [--runs N] [--statements N] [--only point|join|groupby]
//                      [--prep once|each] [--closed-tables] [--busy N]
//        (default 100000 clients with 5 lines each, 5 runs, 2000 statements a run)

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_busy.h"
#include "bench/bench_common.h"
#include "bench/bench_data_module.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_text.h"
#include "engine/lib/kdb_numbers.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kCacheBytes = 4 * 1024 * 1024;
constexpr int kLinesPerClient = 5;
constexpr int kGroupSpan = 10;

const char* const kPointOurs = "SELECT Num, Name, Amount FROM clients WHERE Num = :n";
const char* const kPointLite = "SELECT Num, Name, Amount FROM clients WHERE Num = ?1";
const char* const kJoinOurs =
    "SELECT c.Name, l.LID, l.Amount FROM clients c JOIN lines l ON c.Num = l.Num WHERE c.Num = :n";
const char* const kJoinLite =
    "SELECT c.Name, l.LID, l.Amount FROM clients c JOIN lines l ON c.Num = l.Num WHERE c.Num = ?1";
const char* const kGroupOurs =
    "SELECT Num, COUNT(*), SUM(Amount) FROM lines WHERE Num BETWEEN :a AND :b GROUP BY Num";
const char* const kGroupLite =
    "SELECT Num, COUNT(*), SUM(Amount) FROM lines WHERE Num BETWEEN ?1 AND ?2 GROUP BY Num";

std::string NameOf(std::int64_t i) { return "Cliente Peña " + std::to_string(i); }
std::int32_t AmountOf(std::int64_t i) { return std::int32_t((i * 37) % 1000); }
// The key a statement of a run asks for: spread over the table.
std::int32_t KeyOf(std::int64_t k, std::int64_t clients) { return std::int32_t((k * 7919) % clients + 1); }

struct Seen {
  std::int64_t rows = 0, sum = 0;
  bool operator==(const Seen&) const = default;
};

// ---- ours: the program's data module and query components ----

struct Ours : bench::DataModule {
  explicit Ours(const fs::path& dir)
      : bench::DataModule(dir, [](kdb::TKDBEngine& engine) {
          engine.Instance().SetMaxTableDataBufferSize(std::int32_t(kCacheBytes / 2));
          engine.Instance().SetMaxTableIndexBufferSize(std::int32_t(kCacheBytes / 2));
        }) {}

  void Build(std::int64_t clients) {
    {
      std::unique_ptr<kdb::TKDBTable> t(NewTable("clients"));
      t->FieldDefs().Add("Num", kdb::ftInteger, 0, true);
      t->FieldDefs().Add("Name", kdb::ftString, 40);
      t->FieldDefs().Add("Amount", kdb::ftInteger);
      t->IndexDefs().Add("", "Num", kdb::SetOf(kdb::ixPrimary));
      t->CreateTable();
    }
    {
      std::unique_ptr<kdb::TKDBTable> t(NewTable("lines"));
      t->FieldDefs().Add("LID", kdb::ftInteger, 0, true);
      t->FieldDefs().Add("Num", kdb::ftInteger);
      t->FieldDefs().Add("Amount", kdb::ftInteger);
      t->IndexDefs().Add("", "LID", kdb::SetOf(kdb::ixPrimary));
      t->IndexDefs().Add("ByClient", "Num", 0);
      t->CreateTable();
    }
    std::uint8_t bytes[4];
    {
      kdb::TKDBCursor c(*db->Handle());
      c.SetTableName("clients");
      c.SetExclusive(true);
      c.OpenCursor();
      std::vector<std::uint8_t> rec(c.RecordSize());
      for (std::int64_t i = 1; i <= clients; ++i) {
        c.InitRecord(rec.data());
        kdb::PutLEInt32(bytes, std::int32_t(i));
        c.PutField(1, rec.data(), bytes);
        c.PutField(2, rec.data(), reinterpret_cast<const std::uint8_t*>(kdb::ToEngineText(NameOf(i)).c_str()));
        kdb::PutLEInt32(bytes, AmountOf(i));
        c.PutField(3, rec.data(), bytes);
        c.AppendRecord(rec.data());
      }
      c.CloseCursor();
    }
    {
      // A client's lines lie apart, as tickets' lines do.
      kdb::TKDBCursor c(*db->Handle());
      c.SetTableName("lines");
      c.SetExclusive(true);
      c.OpenCursor();
      std::vector<std::uint8_t> rec(c.RecordSize());
      const std::int64_t lines = clients * kLinesPerClient;
      for (std::int64_t i = 1; i <= lines; ++i) {
        c.InitRecord(rec.data());
        kdb::PutLEInt32(bytes, std::int32_t(i));
        c.PutField(1, rec.data(), bytes);
        kdb::PutLEInt32(bytes, std::int32_t((i - 1) % clients + 1));
        c.PutField(2, rec.data(), bytes);
        kdb::PutLEInt32(bytes, AmountOf(i));
        c.PutField(3, rec.data(), bytes);
        c.AppendRecord(rec.data());
      }
      c.CloseCursor();
    }
  }

  std::unique_ptr<kdb::TKDBQuery> Query(const char* sql, bool prepare) {
    auto q = std::make_unique<kdb::TKDBQuery>(nullptr);
    {
      // The data module's session (it names itself).
      std::unique_ptr<kdb::TKDBTable> t(NewTable("clients"));
      q->SetSessionName(t->SessionName());
    }
    q->SetDatabaseName("vovovovav");
    q->SetSQLText(sql);
    if (prepare) q->Prepare();
    return q;
  }
};

// Reads every field of every row the open query holds into seen.
void ReadAll(kdb::TKDBQuery& q, Seen& seen) {
  const int fields = q.FieldCount();
  for (q.First(); !q.Eof(); q.Next()) {
    ++seen.rows;
    for (int f = 0; f < fields; ++f) {
      kdb::TField& field = *q.Fields().Fields(f);
      if (field.DataType() == kdb::ftString) seen.sum += std::int64_t(field.AsString().size());
      else seen.sum += field.AsLargeInt();
    }
  }
}

// ---- SQLite ----

struct Lite {
  bench::Db db;
  Lite(const fs::path& file, std::int64_t clients) {
    if (sqlite3_open(file.c_str(), &db.h) != SQLITE_OK) throw std::runtime_error("sqlite: cannot open");
    db.Exec("PRAGMA cache_size = -" + std::to_string(kCacheBytes / 1024));
    db.Exec("PRAGMA synchronous = OFF");
    db.Exec("PRAGMA mmap_size = 2147418112");
    db.Exec("PRAGMA journal_mode = DELETE");
    db.Exec("PRAGMA secure_delete = OFF");
    db.Exec("CREATE TABLE clients (Num INTEGER PRIMARY KEY, Name TEXT, Amount INTEGER)");
    db.Exec("CREATE TABLE lines (LID INTEGER PRIMARY KEY, Num INTEGER, Amount INTEGER)");
    db.Exec("CREATE INDEX ByClient ON lines (Num)");
    db.Exec("BEGIN");
    {
      bench::Stmt c(db, "INSERT INTO clients VALUES (?, ?, ?)");
      for (std::int64_t i = 1; i <= clients; ++i) {
        c.Int(1, std::int32_t(i));
        c.Text(2, NameOf(i));
        c.Int(3, AmountOf(i));
        c.Step();
        c.Reset();
      }
      bench::Stmt l(db, "INSERT INTO lines VALUES (?, ?, ?)");
      for (std::int64_t i = 1; i <= clients * kLinesPerClient; ++i) {
        l.Int(1, std::int32_t(i));
        l.Int(2, std::int32_t((i - 1) % clients + 1));
        l.Int(3, AmountOf(i));
        l.Step();
        l.Reset();
      }
    }
    db.Exec("COMMIT");
    db.Exec("ANALYZE");
  }
};

void ReadAll(bench::Stmt& s, Seen& seen) {
  while (s.Step() == SQLITE_ROW) {
    ++seen.rows;
    for (int c = 0; c < sqlite3_column_count(s.s); ++c) {
      if (sqlite3_column_type(s.s, c) == SQLITE_TEXT) {
        // Our side hands text out as the same UTF-8.
        seen.sum += sqlite3_column_bytes(s.s, c);
      } else {
        seen.sum += sqlite3_column_int64(s.s, c);
      }
    }
  }
  s.Reset();
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t clients = 100000;
  int runs = 5, statements = 2000, busy = 0;
  std::string only, prep;
  bool closedTables = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--statements" && i + 1 < argc) statements = std::max(1, std::atoi(argv[++i]));
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else if (a == "--closed-tables") closedTables = true;
    else if (a == "--prep" && i + 1 < argc) prep = argv[++i];
    else if (a == "--busy" && i + 1 < argc) busy = std::max(0, std::atoi(argv[++i]));
    else clients = std::max<std::int64_t>(kGroupSpan * 2, std::atoll(a.c_str()));
  }
  const fs::path dir = fs::temp_directory_path() / ("sql_vs_sqlite_" + std::to_string(::getpid()));
  fs::create_directories(dir / "data");
  std::printf("Set-up: %lld clients with %d lines each; %d statements a run, %d runs per side, medians\n",
              static_cast<long long>(clients), kLinesPerClient, statements, runs);
  std::printf("        cache %lld bytes on each side (ours half data, half index pages; SQLite cache_size),\n",
              static_cast<long long>(kCacheBytes));
  std::printf("        our tables shared and SQLite in its normal locking, both reading through a mapping,\n");
  std::printf("        neither forcing data to disk; each statement prepared once, every column of every row\n");
  std::printf("        read; times are of one statement; ratio = ours / SQLite\n");
  int rc = 0;
  try {
    Ours ours(dir / "data");
    ours.Build(clients);
    Lite lite(dir / "lite.db", clients);
    // The program's forms keep their tables open through table components,
    // so a statement finds its tables open; --closed-tables opens and
    // closes them with every statement.
    std::vector<std::unique_ptr<kdb::TKDBTable>> held;
    if (!closedTables)
      for (const char* name : {"clients", "lines"}) {
        held.emplace_back(ours.NewTable(name));
        held.back()->Open();
      }
    std::printf("our tables %s\n", closedTables ? "closed between statements (--closed-tables)"
                                               : "held open by a table component each, as the program's forms do");
    bench::TBusyLoad load;
    load.Start(busy);
    bench::TBusyLoad::PrintLoad(load.Count(), "all through the runs");
    std::printf("load average at start: %s\n", bench::LoadAverage().c_str());
    std::printf("%-22s %-5s %6s %12s %12s %8s %10s %8s\n", "statement", "prep.", "rows", "ours ms", "SQLite ms", "ratio",
                "spread %", "CPU ratio");
    struct Case {
      const char* name;
      const char* label;
      const char* ours;
      const char* lite;
      double goal;  // 0: none
    };
    const Case cases[] = {
        {"point", "point SELECT by key", kPointOurs, kPointLite, 3.0},
        {"join", "small join (5 rows)", kJoinOurs, kJoinLite, 0.0},
        {"groupby", "GROUP BY (10 groups)", kGroupOurs, kGroupLite, 0.0},
    };
    for (const bool once : {true, false})
    for (const Case& c : cases) {
      if (!only.empty() && only != c.name) continue;
      if (!prep.empty() && prep != (once ? "once" : "each")) continue;
      // Prepared once, or for each statement, as the program does when it
      // sets a query's text and opens it (its Close lets the statement go).
      auto q = ours.Query(c.ours, once);
      std::unique_ptr<bench::Stmt> kept;
      if (once) kept = std::make_unique<bench::Stmt>(lite.db, c.lite);
      const bool range = std::string(c.name) == "groupby";
      std::vector<double> wa, wb, ca, cb;
      Seen seenA, seenB;
      for (int r = 0; r < runs; ++r) {
        bench::TakeTurns(
            r,
            [&] {
              const bench::Stopwatch t;
              for (int k = 0; k < statements; ++k) {
                const std::int32_t key = KeyOf(k, clients - kGroupSpan);
                if (range) {
                  q->ParamByName("a").SetAsInteger(key);
                  q->ParamByName("b").SetAsInteger(key + kGroupSpan - 1);
                } else {
                  q->ParamByName("n").SetAsInteger(key);
                }
                q->Open();
                ReadAll(*q, seenA);
                q->Close();
              }
              const bench::Time d = t.Read();
              wa.push_back(d.wall / statements * 1000);
              ca.push_back(d.cpu / statements * 1000);
            },
            [&] {
              const bench::Stopwatch t;
              for (int k = 0; k < statements; ++k) {
                const std::int32_t key = KeyOf(k, clients - kGroupSpan);
                std::unique_ptr<bench::Stmt> fresh;
                if (!once) fresh = std::make_unique<bench::Stmt>(lite.db, c.lite);
                bench::Stmt& s = once ? *kept : *fresh;
                s.Int(1, key);
                if (range) s.Int(2, key + kGroupSpan - 1);
                ReadAll(s, seenB);
              }
              const bench::Time d = t.Read();
              wb.push_back(d.wall / statements * 1000);
              cb.push_back(d.cpu / statements * 1000);
            });
      }
      if (!(seenA == seenB)) {
        std::fprintf(stderr, "%s: the two sides disagree: %lld/%lld rows, %lld/%lld sum\n", c.name,
                     static_cast<long long>(seenA.rows), static_cast<long long>(seenB.rows),
                     static_cast<long long>(seenA.sum), static_cast<long long>(seenB.sum));
        rc = 1;
      }
      const double ma = bench::Median(wa), mb = bench::Median(wb);
      const double ratio = mb > 0 ? ma / mb : 0.0;
      const double cpuRatio = bench::Median(cb) > 0 ? bench::Median(ca) / bench::Median(cb) : 0.0;
      char goal[40] = "no goal";
      if (c.goal > 0)
        std::snprintf(goal, sizeof goal, "goal < %.1f %s", c.goal, ratio < c.goal ? "met" : "MISSED");
      std::printf("%-22s %-5s %6lld %12.4f %12.4f %8.2f %10.0f %8.2f  %s\n", c.label, once ? "once" : "each",
                  static_cast<long long>(seenA.rows / std::max(1, runs * statements)), ma, mb, ratio,
                  bench::Spread(wa), cpuRatio, goal);
    }
    std::printf("load average at end: %s\n", bench::LoadAverage().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sql_vs_sqlite: %s\n", e.what());
    rc = 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
