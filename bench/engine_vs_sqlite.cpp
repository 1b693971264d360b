// The same work through the engine and through SQLite, timed side by side:
// a table with a primary key and two secondary indexes (one on Spanish
// names in CP1252, accents and ñ included), records appended one by one,
// lookups by primary key, a scan of a range of names, modifications and
// deletes. Each figure is printed with the ratio ours/SQLite.
//
// Usage: engine_vs_sqlite [record count] [--shared] [--small-cache] [--ours-only]
//                         [--lookup-passes N]
//   record count  default 200000; lookups are half of it, modifications and
//                 deletes a tenth each.
//   --shared      open our table shared (record and table locks taken for
//                 real) and let SQLite use its normal locking mode; the
//                 default is exclusive on both sides.
//   --small-cache keep our buffer cache limits at their defaults (32 KB of
//                 data and 64 KB of index buffers per table); otherwise
//                 each is given SQLite's default page cache of 2 MB.
//   --ours-only   run our side alone and print its times (for profiling).
//   --lookup-passes N  (implies --ours-only) build the table, then run the
//                 lookups N times over and stop: a profile of the lookup path
//                 alone, the append then being a small share of it.
//
// Durability on both sides is "not forced to disk": our session does not
// force a buffer flush after writes, SQLite runs with synchronous OFF and
// every statement is its own transaction (autocommit), with its default
// rollback journal. Our exclusive table keeps its changes in its caches
// until eviction or close (so the close is timed too); a shared one hands each
// change to the operating system as it ends.

#include <sqlite3.h>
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

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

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

struct Counts {
  int64_t records, lookups, modifies, deletes;
};

struct Figures {
  double create = 0, append = 0, lookup = 0, scan = 0, modify = 0, del = 0, close = 0;
  int64_t found = 0, scanned = 0;
};

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The IDs that are modified and then deleted: spread over the key range.
int32_t ModifyIdOf(int64_t k, const Counts& c) { return IdOf(k * 3 + 1, c.records); }
int32_t DeleteIdOf(int64_t k, const Counts& c) { return IdOf(k * 3 + 2, c.records); }
int32_t LookupIdOf(int64_t k, const Counts& c) { return IdOf((k * 104729) % c.records, c.records); }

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

constexpr int32_t kSqliteDefaultCacheBytes = 2048000;  // cache_size -2000

Figures RunOurs(const fs::path& dir, const Counts& c, bool exclusive, bool smallCache, int lookupPasses) {
  Figures f;
  kdb::TKDBEngineManager engine;
  if (!smallCache) {
    engine.MaxDataBufferSize = kSqliteDefaultCacheBytes;
    engine.MaxIndexBufferSize = kSqliteDefaultCacheBytes;
  }
  engine.Initialize("kdb.lck");
  auto session = std::make_unique<kdb::TKDBSessionManager>(engine);
  session->SetForceBufferFlush(false);
  auto* db = session->OpenDatabase("bench", dir.string(), false);
  const auto fields = PeopleFields();

  auto t = Clock::now();
  auto* tm = db->CreateTable("people", 0, 1, 0, false, "", "People", 4096, 512, -1, fields, 2,
                             PeopleIndexes(fields), false, false, false);
  db->CloseTable(tm, true, false, false, false);
  f.create = Seconds(t);

  {
    kdb::TKDBCursor cursor(*db);
    cursor.SetTableName("people");
    cursor.SetExclusive(exclusive);
    cursor.OpenCursor();
    std::vector<uint8_t> rec(cursor.RecordSize()), got(cursor.RecordSize());

    t = Clock::now();
    for (int64_t i = 0; i < c.records; ++i) {
      const Person p = PersonOf(i, c.records);
      cursor.InitRecord(rec.data());
      PutInt(cursor, 1, rec.data(), p.id);
      PutText(cursor, 2, rec.data(), p.name);
      PutInt(cursor, 3, rec.data(), p.amount);
      PutText(cursor, 4, rec.data(), p.note);
      cursor.AppendRecord(rec.data());
    }
    f.append = Seconds(t);

    // Lookups by primary key: find, then read the name as a caller would.
    cursor.SetIndexPos(0);
    t = Clock::now();
    char name[64];
    bool blank = false;
    for (int64_t k = 0; k < c.lookups * std::max(lookupPasses, 1); ++k) {
      cursor.InitRecord(rec.data());
      PutInt(cursor, 1, rec.data(), LookupIdOf(k % c.lookups, c));
      if (cursor.Find(false, rec.data(), 0, false, 0, got.data())) {
        cursor.GetField(2, got.data(), reinterpret_cast<uint8_t*>(name), blank);
        ++f.found;
      }
    }
    f.lookup = Seconds(t) / std::max(lookupPasses, 1);
    if (lookupPasses > 0) {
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
    t = Clock::now();
    cursor.SetRange(false, lo.data(), 1, hi.data(), 1);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(got.data()) == 0) {
      cursor.GetField(2, got.data(), reinterpret_cast<uint8_t*>(name), blank);
      ++f.scanned;
    }
    f.scan = Seconds(t);
    cursor.ResetRange();

    // Modifications: find by primary key, change the amount (an indexed
    // field) and the note.
    cursor.SetIndexPos(0);
    t = Clock::now();
    for (int64_t k = 0; k < c.modifies; ++k) {
      cursor.InitRecord(rec.data());
      PutInt(cursor, 1, rec.data(), ModifyIdOf(k, c));
      if (!cursor.Find(false, rec.data(), 0, false, 0, nullptr)) throw std::runtime_error("modify: key not found");
      cursor.LoadRecordForEdit(cursor.PhysicalRecordNumber(), true);
      std::memcpy(rec.data(), cursor.CurrentRecordBuffer(), cursor.RecordSize());
      PutInt(cursor, 3, rec.data(), int32_t(k));
      PutText(cursor, 4, rec.data(), "Modificado " + std::to_string(k));
      cursor.ModifyRecord(rec.data());
    }
    f.modify = Seconds(t);

    t = Clock::now();
    for (int64_t k = 0; k < c.deletes; ++k) {
      cursor.InitRecord(rec.data());
      PutInt(cursor, 1, rec.data(), DeleteIdOf(k, c));
      if (!cursor.Find(false, rec.data(), 0, false, 0, nullptr)) throw std::runtime_error("delete: key not found");
      cursor.LoadRecordForEdit(cursor.PhysicalRecordNumber(), false);
      std::memcpy(rec.data(), cursor.CurrentRecordBuffer(), cursor.RecordSize());
      cursor.DeleteRecord(rec.data());
    }
    f.del = Seconds(t);
    if (cursor.TotalRecordCount() != c.records - c.deletes)
      throw std::runtime_error("ours: record count after deletes is " + std::to_string(cursor.TotalRecordCount()));
    // The close writes what the table still keeps in its caches.
    t = Clock::now();
    cursor.CloseCursor();
    f.close = Seconds(t);
  }
  session.reset();
  return f;
}

// ---- SQLite ----------------------------------------------------------------

struct Db {
  sqlite3* h = nullptr;
  ~Db() { sqlite3_close(h); }
  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(h, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(std::string("sqlite: ") + m + " in " + sql);
    }
  }
};

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(Db& db, const char* sql) {
    if (sqlite3_prepare_v2(db.h, sql, -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db.h));
  }
  ~Stmt() { sqlite3_finalize(s); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  void Text(int i, const std::string& v) { sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT); }
  void Int(int i, int32_t v) { sqlite3_bind_int(s, i, v); }
  int Step() {
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
      throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(sqlite3_db_handle(s)));
    return rc;
  }
  void Done() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

Figures RunSqlite(const fs::path& file, const Counts& c, bool exclusive) {
  Figures f;
  Db db;
  if (sqlite3_open(file.c_str(), &db.h) != SQLITE_OK) throw std::runtime_error("sqlite: cannot open");
  db.Exec("PRAGMA synchronous = OFF");
  if (exclusive) db.Exec("PRAGMA locking_mode = EXCLUSIVE");

  auto t = Clock::now();
  // The names are CP1252 bytes, stored and compared as they are (BINARY).
  db.Exec("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, amount INTEGER, note TEXT)");
  db.Exec("CREATE INDEX by_name ON people(name)");
  db.Exec("CREATE INDEX by_amount ON people(amount)");
  f.create = Seconds(t);

  {
    Stmt ins(db, "INSERT INTO people (id, name, amount, note) VALUES (?, ?, ?, ?)");
    t = Clock::now();
    for (int64_t i = 0; i < c.records; ++i) {
      const Person p = PersonOf(i, c.records);
      ins.Int(1, p.id);
      ins.Text(2, p.name);
      ins.Int(3, p.amount);
      ins.Text(4, p.note);
      ins.Step();
      ins.Done();
    }
    f.append = Seconds(t);
  }
  {
    Stmt sel(db, "SELECT name FROM people WHERE id = ?");
    t = Clock::now();
    for (int64_t k = 0; k < c.lookups; ++k) {
      sel.Int(1, LookupIdOf(k, c));
      if (sel.Step() == SQLITE_ROW) {
        (void)sqlite3_column_text(sel.s, 0);
        ++f.found;
      }
      sel.Done();
    }
    f.lookup = Seconds(t);
  }
  {
    // Whole rows, as our cursor reads them.
    Stmt scan(db, "SELECT id, name, amount, note FROM people WHERE name BETWEEN ? AND ? ORDER BY name");
    t = Clock::now();
    scan.Text(1, kRangeLow);
    scan.Text(2, kRangeHigh);
    while (scan.Step() == SQLITE_ROW) {
      (void)sqlite3_column_text(scan.s, 1);
      ++f.scanned;
    }
    scan.Done();
    f.scan = Seconds(t);
  }
  {
    Stmt upd(db, "UPDATE people SET amount = ?, note = ? WHERE id = ?");
    t = Clock::now();
    for (int64_t k = 0; k < c.modifies; ++k) {
      upd.Int(1, int32_t(k));
      upd.Text(2, "Modificado " + std::to_string(k));
      upd.Int(3, ModifyIdOf(k, c));
      upd.Step();
      if (sqlite3_changes(db.h) != 1) throw std::runtime_error("sqlite: modify missed");
      upd.Done();
    }
    f.modify = Seconds(t);
  }
  {
    Stmt del(db, "DELETE FROM people WHERE id = ?");
    t = Clock::now();
    for (int64_t k = 0; k < c.deletes; ++k) {
      del.Int(1, DeleteIdOf(k, c));
      del.Step();
      if (sqlite3_changes(db.h) != 1) throw std::runtime_error("sqlite: delete missed");
      del.Done();
    }
    f.del = Seconds(t);
    t = Clock::now();
  }
  sqlite3_close(db.h);  // the statements were finalised as their block ended
  db.h = nullptr;
  f.close = Seconds(t);
  return f;
}

// ---- report ----------------------------------------------------------------

void Line(const char* what, int64_t ops, double ours, double theirs) {
  auto rate = [&](double s) { return s > 0 && ops > 0 ? double(ops) / s : 0.0; };
  std::printf("%-34s %9lld %10.3f s %10.0f/s %10.3f s %10.0f/s %8.2f\n", what, static_cast<long long>(ops), ours,
              rate(ours), theirs, rate(theirs), theirs > 0 ? ours / theirs : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  int64_t records = 200000;
  bool exclusive = true;
  bool smallCache = false;
  bool oursOnly = false;
  int lookupPasses = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--lookup-passes" && i + 1 < argc) {
      lookupPasses = std::max(1, std::atoi(argv[++i]));
      oursOnly = true;
    } else if (a == "--shared") {
      exclusive = false;
    } else if (a == "--small-cache") {
      smallCache = true;
    } else if (a == "--ours-only") {
      oursOnly = true;
    } else {
      char* end = nullptr;
      records = std::strtoll(a.c_str(), &end, 10);
      if (*end != '\0' || records < 10 || records > 10000000) {
        std::fprintf(stderr, "usage: %s [record count, 10..10000000] [--shared] [--small-cache] [--ours-only] [--lookup-passes N]\n", argv[0]);
        return 2;
      }
    }
  }
  const Counts c{records, records / 2, records / 10, records / 10};

  const fs::path root = fs::temp_directory_path() / ("kdb_bench_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "ours");
  int status = 0;
  try {
    std::printf("Engine against SQLite %s, %lld records\n", sqlite3_libversion(), static_cast<long long>(records));
    std::printf("Durability: neither side forces data to disk.\n");
    std::printf("  ours:   table opened %s, no forced buffer flush after writes\n",
                exclusive ? "exclusive" : "shared (locks taken per change)");
    if (exclusive)
      std::printf("          (an exclusive table keeps its changes in its caches until they are\n"
                  "          evicted or the table closes, so the close is timed too; reads of\n"
                  "          its files go through a read-only mapping)\n");
    else
      std::printf("          (each change reaches the operating system when it ends)\n");
    std::printf("  ours:   buffer cache per table %d bytes of data and %d of index pages\n",
                smallCache ? kdb::TKDBEngineManager().MaxDataBufferSize : kSqliteDefaultCacheBytes,
                smallCache ? kdb::TKDBEngineManager().MaxIndexBufferSize : kSqliteDefaultCacheBytes);
    std::printf("  SQLite: synchronous OFF, each statement its own transaction (autocommit),\n");
    std::printf("          rollback journal, default page cache (2 MB), locking mode %s\n\n", exclusive ? "EXCLUSIVE" : "NORMAL");

    const Figures ours = RunOurs(root / "ours", c, exclusive, smallCache, lookupPasses);
    if (oursOnly) {
      std::printf("%-34s %9s %12s %11s\n", "operation", "count", "ours", "ours");
      auto only = [](const char* what, int64_t ops, double s) {
        std::printf("%-34s %9lld %10.3f s %10.0f/s\n", what, static_cast<long long>(ops), s,
                    s > 0 ? double(ops) / s : 0.0);
      };
      only("append one by one", c.records, ours.append);
      only("lookup by primary key", c.lookups, ours.lookup);
      only("scan a range of names", ours.scanned, ours.scan);
      only("modify (find by pk, 2 fields)", c.modifies, ours.modify);
      only("delete (find by pk)", c.deletes, ours.del);
      only("close", 1, ours.close);
      std::error_code ec;
      fs::remove_all(root, ec);
      return 0;
    }
    const Figures theirs = RunSqlite(root / "sqlite.db", c, exclusive);

    std::printf("%-34s %9s %12s %11s %12s %11s %8s\n", "operation", "count", "ours", "ours", "SQLite", "SQLite",
                "ours/SQL");
    Line("create table, 1 pk + 2 indexes", 1, ours.create, theirs.create);
    Line("append one by one", c.records, ours.append, theirs.append);
    Line("lookup by primary key", c.lookups, ours.lookup, theirs.lookup);
    Line("scan a range of names", ours.scanned, ours.scan, theirs.scan);
    Line("modify (find by pk, 2 fields)", c.modifies, ours.modify, theirs.modify);
    Line("delete (find by pk)", c.deletes, ours.del, theirs.del);
    Line("close", 1, ours.close, theirs.close);
    std::printf("\nlookups found: ours %lld, SQLite %lld; names in range: ours %lld, SQLite %lld\n",
                static_cast<long long>(ours.found), static_cast<long long>(theirs.found),
                static_cast<long long>(ours.scanned), static_cast<long long>(theirs.scanned));
    if (ours.found != theirs.found || ours.scanned != theirs.scanned) {
      std::printf("MISMATCH: the two sides did not see the same records\n");
      status = 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    status = 1;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
