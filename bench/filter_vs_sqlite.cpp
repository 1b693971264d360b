// A cursor filter against the same WHERE in SQLite, on one table of
// records (Id, Name, Amount with an index, Price without one): an indexed
// filter (Amount BETWEEN, about 1 % of the records) and a full-scan filter
// (Price below a bound, about 1 %). Each run builds the filter and reads
// every column of every record it passes, in the order of its active index
// (Id); SQLite runs the SELECT with the same WHERE and ORDER BY Id and reads
// every column of every row (the sums the sides must agree on weigh each Id
// by its place, so the order is checked too); each side makes its
// filter or statement afresh in each run (ours parses and plans the filter,
// SQLite prepares the SELECT). Both sides get the same cache budget and read
// their files through a mapping (our table is opened exclusively, SQLite in
// exclusive locking mode, secure_delete off). Both tables are built and
// written out before the runs; in each run the sides take turns at going
// first, with the disk flushed (sync) before each. Figures are medians of
// several runs; each line prints ours, SQLite, the ratio ours / SQLite and
// its goal (below 1.0), the same ratio by processor time (steadier on a
// busy machine), and each run the load average.
//
// Usage: filter_vs_sqlite [record count] [--runs N] [--only indexed|full]
//        (default 200000 records, 5 runs, both filters; --only runs one, for a profile)

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/sql/kdb_sql_install.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_data_values.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"

namespace fs = std::filesystem;

namespace {

using bench::Db;
using bench::LoadAverage;
using bench::Median;
using bench::Spread;
using bench::Stmt;
using bench::Stopwatch;
using bench::Time;

constexpr int64_t kCacheBytes = 4 * 1024 * 1024;

struct Row {
  int32_t id, amount;
  std::string name;
  double price;
};

Row RowOf(int64_t i, int64_t n) {
  Row r;
  r.id = int32_t(i + 1);
  r.amount = int32_t((i * 7919) % n);
  r.name = "Name" + std::to_string((i * 31) % 1000);
  r.price = double((i * 104729) % n) / 100.0;
  return r;
}



struct Query {
  const char* label;
  std::string where;
};

// ---- ours ----

struct Ours {
  kdb::TKDBEngineManager engine;
  std::unique_ptr<kdb::TKDBSessionManager> session;
  kdb::TKDBDatabaseManager* db = nullptr;
  std::unique_ptr<kdb::TKDBCursor> cursor;

  Ours(const fs::path& dir, int64_t n) {
    kdb::InstallSQLServices();
    engine.MaxDataBufferSize = int32_t(kCacheBytes / 2);
    engine.MaxIndexBufferSize = int32_t(kCacheBytes / 2);
    engine.Initialize("kdb.lck");
    session = std::make_unique<kdb::TKDBSessionManager>(engine);
    session->SetForceBufferFlush(false);
    db = session->OpenDatabase("bench", dir.string(), false);
    std::vector<kdb::TKDBFieldDefinition> f(4);
    f[0].FieldName = "Id";
    f[0].DataType = kdb::kdbInteger;
    f[1].FieldName = "Name";
    f[1].DataType = kdb::kdbString;
    f[1].Length = 20;
    f[2].FieldName = "Amount";
    f[2].DataType = kdb::kdbInteger;
    f[3].FieldName = "Price";
    f[3].DataType = kdb::kdbFloat;
    kdb::LayOutFieldDefinitions(f);
    auto defs = kdb::DefaultIndexDefinitions();
    defs[0].KeyUnique = true;
    defs[0].KeyFieldCount = 1;
    defs[0].KeyFields[0] = 1;
    defs[0].KeySize = uint16_t(kdb::GetFieldKeySize(f[0]) + 1);
    defs[1].IndexName = "ByAmount";
    defs[1].KeyFieldCount = 1;
    defs[1].KeyFields[0] = 3;
    defs[1].KeySize = uint16_t(kdb::GetFieldKeySize(f[2]) + 1 + kdb::kRecordIDSuffixSize);
    auto* tm = db->CreateTable("items", 0, 1, 0, false, "", "", 4096, 512, -1, f, 1, defs, false, false, false);
    db->CloseTable(tm, true, false, false, false);
    cursor = std::make_unique<kdb::TKDBCursor>(*db);
    cursor->SetTableName("items");
    cursor->SetExclusive(true);
    cursor->OpenCursor();
    std::vector<uint8_t> rec(cursor->RecordSize());
    for (int64_t i = 0; i < n; ++i) {
      const Row r = RowOf(i, n);
      cursor->InitRecord(rec.data());
      uint8_t b[4];
      kdb::PutLEInt32(b, r.id);
      cursor->PutField(1, rec.data(), b);
      cursor->PutField(2, rec.data(), reinterpret_cast<const uint8_t*>(r.name.c_str()));
      kdb::PutLEInt32(b, r.amount);
      cursor->PutField(3, rec.data(), b);
      cursor->PutField(4, rec.data(), reinterpret_cast<const uint8_t*>(&r.price));
      cursor->AppendRecord(rec.data());
    }
    // Written out before the runs, as SQLite's load was committed.
    cursor->FlushBuffers(true, false, false, false, false);
  }
  ~Ours() {
    cursor->CloseCursor();
    cursor.reset();
    session.reset();
  }

  // Rows passed and a checksum of every column read.
  int64_t Run(const std::string& where, int64_t& sum, uint8_t& level) {
    kdb::TKDBCursor& c = *cursor;
    // One read bracket for the filter and its rows, as SQLite's statement.
    kdb::TKDBCursorReadBracket bracket(c);
    const int32_t h = c.AddFilter(where);
    c.ActivateFilter(h);
    level = c.FilterOptimizeLevel();
    std::vector<uint8_t> rec(c.RecordSize());
    uint8_t value[32];
    bool blank = false;
    int64_t rows = 0;
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == 0) {
      c.GetField(1, rec.data(), value, blank);
      sum += kdb::GetLEInt32(value) * (rows + 1);
      c.GetField(2, rec.data(), value, blank);
      sum += int64_t(std::strlen(reinterpret_cast<char*>(value)));
      c.GetField(3, rec.data(), value, blank);
      sum += kdb::GetLEInt32(value);
      double price = 0;
      c.GetField(4, rec.data(), reinterpret_cast<uint8_t*>(&price), blank);
      sum += int64_t(price * 100 + 0.5);
      ++rows;
    }
    c.DropFilter(h);
    return rows;
  }
};

// ---- SQLite ----

struct Lite {
  sqlite3* h = nullptr;
  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error("sqlite: " + m);
    }
  }
  Lite(const fs::path& file, int64_t n) {
    if (sqlite3_open(file.c_str(), &h) != SQLITE_OK) throw std::runtime_error("sqlite: cannot open");
    Exec("PRAGMA cache_size = -" + std::to_string(kCacheBytes / 1024));
    Exec("PRAGMA synchronous = OFF");
    Exec("PRAGMA locking_mode = EXCLUSIVE");
    Exec("PRAGMA mmap_size = 2147418112");
    Exec("PRAGMA secure_delete = OFF");
    Exec("CREATE TABLE items (Id INTEGER PRIMARY KEY, Name TEXT, Amount INTEGER, Price REAL)");
    Exec("CREATE INDEX ByAmount ON items (Amount)");
    Exec("BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "INSERT INTO items VALUES (?, ?, ?, ?)", -1, &st, nullptr);
    for (int64_t i = 0; i < n; ++i) {
      const Row r = RowOf(i, n);
      sqlite3_bind_int(st, 1, r.id);
      sqlite3_bind_text(st, 2, r.name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 3, r.amount);
      sqlite3_bind_double(st, 4, r.price);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec("COMMIT");
  }
  ~Lite() { sqlite3_close(h); }

  int64_t Run(const std::string& where, int64_t& sum) {
    sqlite3_stmt* st = nullptr;
    // Our cursor hands its rows out in the order of its active index (Id);
    // SQLite is asked for the same order, or it would give the indexed
    // filter's rows in Amount order and skip the work of ordering them.
    const std::string sql = "SELECT Id, Name, Amount, Price FROM items WHERE " + where + " ORDER BY Id";
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error("sqlite: " + sql);
    int64_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum += int64_t(sqlite3_column_int(st, 0)) * (rows + 1);
      sum += sqlite3_column_bytes(st, 1);
      sum += sqlite3_column_int(st, 2);
      sum += int64_t(sqlite3_column_double(st, 3) * 100 + 0.5);
      ++rows;
    }
    sqlite3_finalize(st);
    return rows;
  }
};

const char* LevelName(uint8_t level) {
  return level == 2 ? "OPTIMIZED" : level == 1 ? "PARTIALLY-OPTIMIZED" : "UN-OPTIMIZED";
}

}  // namespace

int main(int argc, char** argv) {
  int64_t n = 200000;
  int runs = 5;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else n = std::max<int64_t>(100, std::atoll(a.c_str()));
  }
  const fs::path dir = fs::temp_directory_path() / ("filter_vs_sqlite_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const int64_t lo = n / 2, hi = n / 2 + n / 100;
  const std::vector<Query> queries = {
      {"indexed filter (Amount BETWEEN)", "Amount BETWEEN " + std::to_string(lo) + " AND " + std::to_string(hi)},
      {"full-scan filter (Price <)", "Price < " + std::to_string(double(n / 100) / 100.0)},
  };
  std::printf("Set-up: %lld records (Id, Name, Amount indexed, Price not indexed), %d runs per side, medians\n",
              static_cast<long long>(n), runs);
  std::printf("        cache %lld bytes on each side (ours half data, half index pages; SQLite cache_size),\n",
              static_cast<long long>(kCacheBytes));
  std::printf("        files read through a mapping on both sides (ours exclusive, SQLite locking_mode EXCLUSIVE),\n");
  std::printf("        every column of each passing record is read on both sides, in Id order (SQLite: ORDER BY Id);\n"
              "        ratio = ours / SQLite;\n");
  std::printf("        the sides take turns at going first, the disk flushed (sync) before each; load at start %s\n",
              LoadAverage().c_str());
  int rc = 0;
  try {
    Ours ours(dir, n);
    Lite lite(dir / "lite.db", n);
    std::vector<std::string> lines;
    for (const Query& q : queries) {
      if (!only.empty() && std::string(q.label).find(only) == std::string::npos) continue;
      std::vector<double> a, b, ca, cb;
      int64_t rowsA = 0, rowsB = 0, sumA = 0, sumB = 0;
      uint8_t level = 0;
      for (int r = 0; r < runs; ++r) {
        sumA = sumB = 0;
        const std::string load = LoadAverage();
        const char* first = bench::TakeTurns(
            r,
            [&] {
              const Stopwatch t;
              rowsA = ours.Run(q.where, sumA, level);
              const Time d = t.Read();
              a.push_back(d.wall);
              ca.push_back(d.cpu);
            },
            [&] {
              const Stopwatch t;
              rowsB = lite.Run(q.where, sumB);
              const Time d = t.Read();
              b.push_back(d.wall);
              cb.push_back(d.cpu);
            });
        std::printf("%s, run %d of %d: %s first, load average %s\n", q.label, r + 1, runs, first, load.c_str());
      }
      if (rowsA != rowsB || sumA != sumB) {
        std::fprintf(stderr, "%s: the two sides disagree (%lld/%lld rows)\n", q.label, static_cast<long long>(rowsA),
                     static_cast<long long>(rowsB));
        rc = 1;
      }
      const double ma = bench::Median(a), mb = bench::Median(b);
      const double ratio = mb > 0 ? ma / mb : 0.0;
      const double cpuRatio = Median(cb) > 0 ? Median(ca) / Median(cb) : 0.0;
      char line[256];
      std::snprintf(line, sizeof line, "%-34s %8lld %12.6f %12.6f %8.2f  < 1.0 %-6s %9.2f  %s", q.label,
                    static_cast<long long>(rowsA), ma, mb, ratio, ratio < 1.0 ? "met" : "MISSED", cpuRatio,
                    LevelName(level));
      lines.push_back(line);
    }
    std::printf("\nMedians over the runs (CPU ratio: the same by processor time)\n%-34s %8s %12s %12s %8s  %-12s %9s  %s\n",
                "filter", "rows", "ours s", "SQLite s", "ratio", "goal", "CPU ratio", "level");
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::printf("load average at end: %s\n", LoadAverage().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "filter_vs_sqlite: %s\n", e.what());
    rc = 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
