// A GROUP BY with SUM over a join, through our SQL statements and through
// SQLite on the same data: headers (HID primary key, Cust) and lines (LID
// primary key, HID with an index, Amount), every line joined to its header
// through the index on lines.HID, the sums grouped by the header's customer:
//
//   SELECT h.Cust, SUM(l.Amount) FROM headers h JOIN lines l ON h.HID = l.HID
//   GROUP BY h.Cust
//
// Each side prepares the statement once and runs it several times, reading
// every result row, the sides taking turns at going first; the two sides
// must agree on the groups and the sums. The line prints ours, SQLite, the
// ratio and its goal (below 1.0), and the load average of each run.
// Then the program's start-up clean-up of lines without their header, the
// same way on both sides (every line has its header, so nothing goes):
//
//   DELETE FROM lines WHERE HID NOT IN (SELECT HID FROM headers)
//
// And a NOT IN sub-select over text: 20,000 names (people) against 60,000
// (known), a third of them found, counted on both sides:
//
//   SELECT COUNT(*) FROM people WHERE Name NOT IN (SELECT Name FROM known)
// Both get the same cache budget; our tables are read shared (as the SQL
// statements open them), SQLite runs with locking_mode EXCLUSIVE. Figures
// are medians of the runs; the ratio is ours / SQLite.
//
// Each line gives the median wall time and, beside it, the median processor
// time of the same runs (on a busy machine the wall clock also counts the
// time spent waiting for a core).
//
// Usage: groupby_vs_sqlite [line count] [--headers N] [--runs N] [--only groupby|delete|text]
//        (default 200000 lines, 20000 headers, 5 runs, all three; --only runs one, for a profile)

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_statement_handle.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/sql/kdb_sql_install.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_data_values.h"
#include "engine/storage/kdb_keys.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kCacheBytes = 4 * 1024 * 1024;
const char* const kQuery =
    "SELECT h.Cust, SUM(l.Amount) FROM headers h JOIN lines l ON h.HID = l.HID GROUP BY h.Cust";

const char* const kCleanup = "DELETE FROM lines WHERE HID NOT IN (SELECT HID FROM headers)";
const char* const kTextNotIn = "SELECT COUNT(*) FROM people WHERE Name NOT IN (SELECT Name FROM known)";
constexpr int64_t kPeople = 20000, kKnown = 60000;
// Person i's name; the known names are every third person's and others.
std::string PersonName(int64_t i) { return "Client " + std::to_string(i * 7 + 11) + " name"; }
std::string KnownName(int64_t j) { return "Client " + std::to_string(j * 7 + 11 - (j % 3 == 0 ? 0 : 1)) + " name"; }

int32_t CustOf(int64_t header, int64_t headers) { return int32_t((header * 7) % std::max<int64_t>(headers / 10, 1)); }
int32_t HeaderOf(int64_t line, int64_t headers) { return int32_t((line * 7919) % headers) + 1; }
int32_t AmountOf(int64_t line) { return int32_t((line * 37) % 1000); }

struct Answer {
  int64_t groups = 0, total = 0, weighted = 0;  // weighted: sum of Cust * its sum
  bool operator==(const Answer&) const = default;
};

// ---- ours ----

struct Ours {
  kdb::TKDBEngineManager engine;
  std::unique_ptr<kdb::TKDBSessionManager> session;
  kdb::TKDBDatabaseManager* db = nullptr;
  std::unique_ptr<kdb::TKDBStatementHandle> statement, cleanup, textNotIn;

  Ours(const fs::path& dir, const fs::path& privateDir, int64_t lines, int64_t headers) {
    kdb::InstallSQLServices();
    engine.MaxDataBufferSize = int32_t(kCacheBytes / 2);
    engine.MaxIndexBufferSize = int32_t(kCacheBytes / 2);
    engine.Initialize("kdb.lck");
    session = std::make_unique<kdb::TKDBSessionManager>(engine);
    session->SetForceBufferFlush(false);
    session->SetPrivateDirectory(privateDir.string());
    db = session->OpenDatabase("bench", dir.string(), false);
    MakeTable("headers", {"HID", "Cust"}, 0);
    MakeTable("lines", {"LID", "HID", "Amount"}, 2);
    Fill("headers", headers, [&](int64_t i, int32_t* v) {
      v[0] = int32_t(i + 1);
      v[1] = CustOf(i + 1, headers);
    });
    Fill("lines", lines, [&](int64_t i, int32_t* v) {
      v[0] = int32_t(i + 1);
      v[1] = HeaderOf(i, headers);
      v[2] = AmountOf(i);
    });
    statement = kdb::StatementFactory()(*db);
    statement->SetWantLiveResult(false);
    statement->SetMaxNumOfRows(-1);
    statement->PrepareStatement(kQuery, 1, 1);
    cleanup = kdb::StatementFactory()(*db);
    cleanup->PrepareStatement(kCleanup, 1, 1);
    for (const char* table : {"people", "known"}) {
      auto create = kdb::StatementFactory()(*db);
      create->PrepareStatement(std::string("CREATE TABLE ") + table + " (Name VARCHAR(40))", 1, 1);
      kdb::TKDBCursor* none = nullptr;
      create->ExecuteStatement(none, 0, nullptr, nullptr, false);
    }
    FillText("people", kPeople, PersonName);
    FillText("known", kKnown, KnownName);
    textNotIn = kdb::StatementFactory()(*db);
    textNotIn->SetWantLiveResult(false);
    textNotIn->PrepareStatement(kTextNotIn, 1, 1);
  }

  void FillText(const char* table, int64_t n, std::string (*name)(int64_t)) {
    kdb::TKDBCursor c(*db);
    c.SetTableName(table);
    c.SetExclusive(true);
    c.OpenCursor();
    std::vector<uint8_t> rec(c.RecordSize());
    for (int64_t i = 0; i < n; ++i) {
      c.InitRecord(rec.data());
      std::string text = name(i);
      text.resize(41, '\0');
      c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(text.data()));
      c.AppendRecord(rec.data());
    }
    c.CloseCursor();
  }

  int64_t TextNotIn() {
    kdb::TKDBCursor* r = nullptr;
    textNotIn->ExecuteStatement(r, 0, nullptr, nullptr, false);
    std::vector<uint8_t> rec(r->RecordSize());
    uint8_t count[8] = {};
    bool blank = false;
    r->SetToBegin();
    if (r->GetNextRecord(rec.data()) != 0) return -1;
    r->GetField(1, rec.data(), count, blank);
    return r->GetFieldDefinition(1)->DataType == kdb::kdbLargeInt ? kdb::GetI64(count) : kdb::GetLEInt32(count);
  }
  ~Ours() {
    textNotIn.reset();
    cleanup.reset();
    statement.reset();
    session.reset();
  }

  // Integer columns; the first is the primary key, indexed names a column
  // with a secondary index.
  void MakeTable(const char* name, std::vector<const char*> columns, uint16_t indexed) {
    std::vector<kdb::TKDBFieldDefinition> f(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
      f[i].FieldName = columns[i];
      f[i].DataType = kdb::kdbInteger;
    }
    kdb::LayOutFieldDefinitions(f);
    auto defs = kdb::DefaultIndexDefinitions();
    defs[0].KeyUnique = true;
    defs[0].KeyFieldCount = 1;
    defs[0].KeyFields[0] = 1;
    defs[0].KeySize = uint16_t(kdb::GetFieldKeySize(f[0]) + 1);
    uint8_t count = 0;
    if (indexed) {
      defs[1].IndexName = "ByHeader";
      defs[1].KeyFieldCount = 1;
      defs[1].KeyFields[0] = indexed;
      defs[1].KeySize = uint16_t(kdb::GetFieldKeySize(f[indexed - 1]) + 1 + kdb::kRecordIDSuffixSize);
      count = 1;
    }
    auto* tm = db->CreateTable(name, 0, 1, 0, false, "", "", 4096, 512, -1, f, count, defs, false, false, false);
    db->CloseTable(tm, true, false, false, false);
  }

  template <class F>
  void Fill(const char* table, int64_t n, const F& values) {
    kdb::TKDBCursor c(*db);
    c.SetTableName(table);
    c.SetExclusive(true);
    c.OpenCursor();
    std::vector<uint8_t> rec(c.RecordSize());
    int32_t v[3] = {};
    for (int64_t i = 0; i < n; ++i) {
      values(i, v);
      c.InitRecord(rec.data());
      for (int k = 0; k < c.FieldCount(); ++k) {
        uint8_t b[4];
        kdb::PutLEInt32(b, v[k]);
        c.PutField(uint16_t(k + 1), rec.data(), b);
      }
      c.AppendRecord(rec.data());
    }
    c.CloseCursor();
  }

  Answer Run() {
    kdb::TKDBCursor* r = nullptr;
    statement->ExecuteStatement(r, 0, nullptr, nullptr, false);
    Answer a;
    std::vector<uint8_t> rec(r->RecordSize());
    uint8_t cust[8], sum[8];
    bool blank = false;
    r->SetToBegin();
    while (r->GetNextRecord(rec.data()) == 0) {
      r->GetField(1, rec.data(), cust, blank);
      r->GetField(2, rec.data(), sum, blank);
      const int64_t s = kdb::GetI64(sum);
      ++a.groups;
      a.total += s;
      a.weighted += int64_t(kdb::GetLEInt32(cust)) * s;
    }
    return a;
  }

  int64_t Cleanup() {
    kdb::TKDBCursor* r = nullptr;
    cleanup->ExecuteStatement(r, 0, nullptr, nullptr, false);
    return cleanup->RowsAffected;
  }
};

// ---- SQLite ----

struct Lite {
  bench::Db db;
  Lite(const fs::path& file, int64_t lines, int64_t headers) {
    if (sqlite3_open(file.c_str(), &db.h) != SQLITE_OK) throw std::runtime_error("sqlite: cannot open");
    db.Exec("PRAGMA cache_size = -" + std::to_string(kCacheBytes / 1024));
    db.Exec("PRAGMA synchronous = OFF");
    db.Exec("PRAGMA locking_mode = EXCLUSIVE");
    db.Exec("PRAGMA secure_delete = OFF");
    db.Exec("CREATE TABLE headers (HID INTEGER PRIMARY KEY, Cust INTEGER)");
    db.Exec("CREATE TABLE lines (LID INTEGER PRIMARY KEY, HID INTEGER, Amount INTEGER)");
    db.Exec("CREATE INDEX ByHeader ON lines (HID)");
    db.Exec("CREATE TABLE people (Name TEXT)");
    db.Exec("CREATE TABLE known (Name TEXT)");
    db.Exec("BEGIN");
    {
      bench::Stmt h(db, "INSERT INTO headers VALUES (?, ?)");
      for (int64_t i = 0; i < headers; ++i) {
        h.Int(1, int32_t(i + 1));
        h.Int(2, CustOf(i + 1, headers));
        h.Step();
        h.Reset();
      }
      bench::Stmt p(db, "INSERT INTO people VALUES (?)");
      for (int64_t i = 0; i < kPeople; ++i) {
        const std::string name = PersonName(i);
        sqlite3_bind_text(p.s, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
        p.Step();
        p.Reset();
      }
      bench::Stmt k(db, "INSERT INTO known VALUES (?)");
      for (int64_t j = 0; j < kKnown; ++j) {
        const std::string name = KnownName(j);
        sqlite3_bind_text(k.s, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
        k.Step();
        k.Reset();
      }
      bench::Stmt l(db, "INSERT INTO lines VALUES (?, ?, ?)");
      for (int64_t i = 0; i < lines; ++i) {
        l.Int(1, int32_t(i + 1));
        l.Int(2, HeaderOf(i, headers));
        l.Int(3, AmountOf(i));
        l.Step();
        l.Reset();
      }
    }
    db.Exec("COMMIT");
    db.Exec("ANALYZE");
    // Prepared once, after ANALYZE, as ours is prepared once.
    query = std::make_unique<bench::Stmt>(db, kQuery);
  }

  std::unique_ptr<bench::Stmt> query;

  Answer Run() {
    bench::Stmt& s = *query;
    Answer a;
    while (s.Step() == SQLITE_ROW) {
      const int64_t sum = sqlite3_column_int64(s.s, 1);
      ++a.groups;
      a.total += sum;
      a.weighted += sqlite3_column_int64(s.s, 0) * sum;
    }
    sqlite3_reset(s.s);
    return a;
  }

  int64_t Cleanup() {
    db.Exec(kCleanup);
    return sqlite3_changes(db.h);
  }

  int64_t TextNotIn() {
    bench::Stmt s(db, kTextNotIn);
    return s.Step() == SQLITE_ROW ? sqlite3_column_int64(s.s, 0) : -1;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int64_t lines = 200000, headers = 20000;
  int runs = 5;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else if (a == "--headers" && i + 1 < argc) headers = std::max<int64_t>(10, std::atoll(argv[++i]));
    else lines = std::max<int64_t>(10, std::atoll(a.c_str()));
  }
  const fs::path dir = fs::temp_directory_path() / ("groupby_vs_sqlite_" + std::to_string(::getpid()));
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "private");
  std::printf("Set-up: %lld lines joined to %lld headers through an index on lines.HID, grouped by the header's\n",
              static_cast<long long>(lines), static_cast<long long>(headers));
  std::printf("        customer (%lld groups), SUM of the line amounts; %d runs per side, medians\n",
              static_cast<long long>(std::max<int64_t>(headers / 10, 1)), runs);
  std::printf("        cache %lld bytes on each side (ours half data, half index pages; SQLite cache_size),\n",
              static_cast<long long>(kCacheBytes));
  std::printf("        statement prepared once on each side, every result row read; ratio = ours / SQLite\n");
  std::printf("        %s\n", kQuery);
  int rc = 0;
  try {
    Ours ours(dir / "data", dir / "private", lines, headers);
    Lite lite(dir / "lite.db", lines, headers);
    std::printf("load average at start: %s\n", bench::LoadAverage().c_str());
    std::printf("%-30s %8s %12s %12s %8s %10s %8s\n", "query", "rows", "ours s", "SQLite s", "ratio", "spread %",
                "CPU ratio");
    // Runs one line: each run both sides, taking turns at going first; the
    // medians of wall and processor time.
    auto line = [&](const char* label, const char* name, auto&& runOurs, auto&& runLite, auto&& agree,
                    const int64_t& shown, const char* goal) {
      if (!only.empty() && only != name) return;
      std::vector<double> wa, wb, ca, cb;
      for (int r = 0; r < runs; ++r) {
        bench::TakeTurns(
            r,
            [&] {
              const bench::Stopwatch t;
              runOurs();
              const bench::Time d = t.Read();
              wa.push_back(d.wall);
              ca.push_back(d.cpu);
            },
            [&] {
              const bench::Stopwatch t;
              runLite();
              const bench::Time d = t.Read();
              wb.push_back(d.wall);
              cb.push_back(d.cpu);
            });
      }
      if (!agree()) rc = 1;
      const double ma = bench::Median(wa), mb = bench::Median(wb);
      const double ratio = mb > 0 ? ma / mb : 0.0;
      const double cpuRatio = bench::Median(cb) > 0 ? bench::Median(ca) / bench::Median(cb) : 0.0;
      std::printf("%-30s %8lld %12.6f %12.6f %8.2f %10.0f %8.2f  goal %s %s\n", label, static_cast<long long>(shown), ma,
                  mb, ratio, bench::Spread(wa), cpuRatio, goal, ratio < 1.0 ? "met" : "MISSED");
    };
    Answer ansA, ansB;
    line(
        "GROUP BY SUM over a join", "groupby", [&] { ansA = ours.Run(); }, [&] { ansB = lite.Run(); },
        [&] {
          if (ansA == ansB) return true;
          std::fprintf(stderr, "the two sides disagree: %lld/%lld groups, %lld/%lld total\n",
                       static_cast<long long>(ansA.groups), static_cast<long long>(ansB.groups),
                       static_cast<long long>(ansA.total), static_cast<long long>(ansB.total));
          return false;
        },
        ansA.groups, "< 1.0");
    int64_t goneA = 0, goneB = 0;
    line(
        "DELETE ... NOT IN (SELECT)", "delete", [&] { goneA += ours.Cleanup(); }, [&] { goneB += lite.Cleanup(); },
        [&] {
          if (goneA == goneB) return true;
          std::fprintf(stderr, "the two sides disagree: %lld/%lld lines deleted\n", static_cast<long long>(goneA),
                       static_cast<long long>(goneB));
          return false;
        },
        goneA, "< 1.0");
    int64_t leftA = 0, leftB = 0;
    line(
        "text NOT IN (SELECT) 20k x 60k", "text", [&] { leftA = ours.TextNotIn(); }, [&] { leftB = lite.TextNotIn(); },
        [&] {
          if (leftA == leftB) return true;
          std::fprintf(stderr, "the two sides disagree: %lld/%lld names not known\n", static_cast<long long>(leftA),
                       static_cast<long long>(leftB));
          return false;
        },
        leftA, "< 1.0");
    std::printf("load average at end: %s\n", bench::LoadAverage().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "groupby_vs_sqlite: %s\n", e.what());
    rc = 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
