// Read-ahead: a cursor walking its records in order has the data cache read
// them in runs (in index order and in record-number order, forwards and
// backwards), and a shared cursor still sees what another process changed in
// a record it had read ahead.  Inside a read bracket (or on an exclusive
// table) a scan reads its runs past the cache; what it read ahead gives way
// to a change this session holds in the cache and, at the next bracket, to
// another process's change.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <functional>
#include <vector>

#include "cursor_test_util.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_cursor_read.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/lib/kdb_errors.h"
#include "tests/support/kdb_test_support.h"

using namespace kdb;

namespace {

constexpr int kRecords = 2000;

// One bit of the amount (the second field) of record `record` turned over
// in the table's data file.
void TurnOverAnAmountBit(const std::string& path, int32_t record) {
  std::vector<uint8_t> bytes = kdbtest::ReadWholeFile(path);
  TKDBDataHeader h;
  h.Decode(bytes.data());
  TKDBFieldDefinition amount;
  amount.Decode(bytes.data() + kDataHeaderSize + kFieldDefinitionSize);
  bytes[kDataHeaderSize + size_t(h.FieldCount) * kFieldDefinitionSize + size_t(record - 1) * h.RecordLength +
        amount.Offset + 2] ^= 0x40;
  kdbtest::WriteWholeFile(path, bytes);
}

int32_t AmountOf(TKDBCursor& c, const uint8_t* rec) {
  uint8_t value[4] = {};
  bool blank = false;
  c.GetField(2, rec, value, blank);
  return GetLEInt32(value);
}

// A scan in one read bracket, either way, until the engine refuses a record:
// the error's code and record, and how many records were handed out before
// it, each shown to `check` with its place in the scan.
struct DamagedScan {
  uint16_t code = 0;
  int32_t at = 0;
  size_t sound = 0;
};

DamagedScan ScanToDamage(TKDBCursor& c, bool forward, const std::function<void(const uint8_t*, size_t)>& check) {
  DamagedScan scan;
  std::vector<uint8_t> rec(c.RecordSize());
  scan.code = kdbtest::EngineCodeOf([&] {
    try {
      TKDBCursorReadBracket bracket(c);
      if (forward) c.SetToBegin(); else c.SetToEnd();
      while ((forward ? c.GetNextRecord(rec.data()) : c.GetPriorRecord(rec.data())) == 0) check(rec.data(), scan.sound++);
    } catch (const EKDBEngineError& e) {
      scan.at = e.ErrorRecordNumber();
      throw;
    }
  });
  return scan;
}


// "orders" holding kRecords records whose amounts are 1, 2, ... in slot and
// record-ID order, written through an exclusive cursor that is then opened
// again as asked.
struct ScanTable {
  kdbtest::Shop shop;
  TKDBCursor c{*shop.db};
  explicit ScanTable(bool exclusive) {
    kdbtest::FillOrders(*shop.db, kRecords);
    c.SetTableName("orders");
    c.SetExclusive(exclusive);
    c.OpenCursor();
  }
  // Physical reads of the data file so far.
  int DataReads() { return c.TableManager()->DataFile().Reads(); }
  // Every record leaves the data cache (written ones are on disk).
  void DropCachedRecords() { c.TableManager()->DataFile().FreeBuffers(); }
};

TEST(CursorReadAhead, AScanInOrderReadsRecordsInRuns) {
  struct Case {
    bool exclusive, recordNumberOrder, forward;
  };
  for (const Case k : {Case{false, false, true}, Case{false, false, false}, Case{false, true, true},
                       Case{false, true, false}, Case{true, false, true}, Case{true, true, false}}) {
    SCOPED_TRACE(std::string(k.exclusive ? "exclusive, " : "shared, ") +
                 (k.recordNumberOrder ? "record-number order, " : "index order, ") +
                 (k.forward ? "forward" : "backward"));
    ScanTable t(k.exclusive);
    if (k.recordNumberOrder) t.c.SetIndexPos(kRecordNumberOrder);
    t.DropCachedRecords();
    const int before = t.DataReads();
    if (k.forward)
      t.c.SetToBegin();
    else
      t.c.SetToEnd();
    std::vector<uint8_t> rec(t.c.RecordSize());
    int32_t expected = k.forward ? 1 : kRecords;
    int seen = 0;
    while ((k.forward ? t.c.GetNextRecord(rec.data()) : t.c.GetPriorRecord(rec.data())) == 0) {
      ASSERT_EQ(AmountOf(t.c, rec.data()), expected);
      expected += k.forward ? 1 : -1;
      ++seen;
    }
    EXPECT_EQ(seen, kRecords);
    // One read per record before; runs of many records now.
    EXPECT_LE(t.DataReads() - before, kRecords / 20);
  }
}

// ---- another process changes a record this cursor read ahead ----

// The other workstation: this binary again, with shared cursors in the
// given folder. One command per line, "set <n> <amount> [table]" (the
// second field of record n; "orders" unless named), answered "ok" or
// "fail <code>".
void RunWriter(const std::string& folder) {
  TKDBEngineManager engine;
  engine.Initialize("kdb.lck");
  engine.ReadLockTimeout = engine.WriteLockTimeout = engine.TransLockTimeout = 0;
  auto session = std::make_unique<TKDBSessionManager>(engine);
  auto* db = session->OpenDatabase("shop", folder, false);
  std::map<std::string, std::unique_ptr<TKDBCursor>> cursors;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream cmd(line);
    std::string verb, table;
    int32_t n = 0, amount = 0;
    cmd >> verb >> n >> amount >> table;
    if (table.empty()) table = "orders";
    auto& c = cursors[table];
    const int code = kdbtest::EngineCodeOf([&] {
      if (!c) {
        c = std::make_unique<TKDBCursor>(*db);
        c->SetTableName(table);
        c->OpenCursor();
      }
      c->LoadRecordForEdit(n, false);
      std::vector<uint8_t> rec(c->CurrentRecordBuffer(), c->CurrentRecordBuffer() + c->RecordSize());
      uint8_t value[4];
      PutLEInt32(value, amount);
      c->PutField(2, rec.data(), value);
      c->ModifyRecord(rec.data());
    });
    std::cout << (code ? "fail " + std::to_string(code) : std::string("ok")) << std::endl;
  }
  cursors.clear();
  session.reset();
}

constexpr char kWriterFlag[] = "--kdb-read-ahead-writer";

struct WriterDispatch {
  WriterDispatch() {
    kdbtest::RunRoleIfStartedAs(kWriterFlag, RunWriter);
  }
} writerDispatch;

TEST(CursorReadAhead, ASharedCursorSeesAChangeToARecordItReadAhead) {
  struct Case {
    bool recordNumberOrder, strict;
  };
  for (const Case k : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(std::string(k.recordNumberOrder ? "record-number order" : "index order") +
                 (k.strict ? ", strict change detection" : ""));
    const bool recordNumberOrder = k.recordNumberOrder;
    ScanTable t(false);
    t.shop.session->SetStrictChangeDetection(k.strict);
    if (recordNumberOrder) t.c.SetIndexPos(kRecordNumberOrder);
    t.DropCachedRecords();
    t.c.SetToBegin();
    std::vector<uint8_t> rec(t.c.RecordSize());
    for (int32_t i = 1; i <= 3; ++i) {
      ASSERT_EQ(t.c.GetNextRecord(rec.data()), 0);
      ASSERT_EQ(AmountOf(t.c, rec.data()), i);
    }
    // Record 10 came in with the first read.
    ASSERT_NE(t.c.TableManager()->DataFile().CachedBuffer(10), nullptr);

    kdbtest::ScriptedChild other(kWriterFlag, t.shop.dir.Path());
    ASSERT_EQ(other.Command("set 10 9999"), "ok");
    for (int32_t i = 4; i <= 12; ++i) {
      ASSERT_EQ(t.c.GetNextRecord(rec.data()), 0);
      EXPECT_EQ(AmountOf(t.c, rec.data()), i == 10 ? 9999 : i) << "record " << i;
    }
  }
}

// A change another process makes to a record ahead of a scan, between two
// brackets, is what the scan reads there, in both orders and directions.
TEST(CursorReadAhead, AScanInBracketsSeesAnotherProcesssChangeAheadOfIt) {
  struct Case {
    bool recordNumberOrder, forward;
  };
  for (const Case k : {Case{false, true}, Case{true, true}, Case{false, false}, Case{true, false}}) {
    SCOPED_TRACE(std::string(k.recordNumberOrder ? "record-number order" : "index order") +
                 (k.forward ? ", forward" : ", backward"));
    ScanTable t(false);
    if (k.recordNumberOrder) t.c.SetIndexPos(kRecordNumberOrder);
    t.DropCachedRecords();
    std::vector<uint8_t> rec(t.c.RecordSize());
    auto step = [&] { return k.forward ? t.c.GetNextRecord(rec.data()) : t.c.GetPriorRecord(rec.data()); };
    const int32_t changed = k.forward ? 10 : kRecords - 9;
    int32_t expected = k.forward ? 1 : kRecords;
    {
      TKDBCursorReadBracket bracket(t.c);
      if (k.forward)
        t.c.SetToBegin();
      else
        t.c.SetToEnd();
      for (int i = 0; i < 3; ++i, expected += k.forward ? 1 : -1) {
        ASSERT_EQ(step(), 0);
        ASSERT_EQ(AmountOf(t.c, rec.data()), expected);
      }
    }
    // The scan read on past the cache.
    ASSERT_EQ(t.c.TableManager()->DataFile().CachedBuffer(changed), nullptr);

    kdbtest::ScriptedChild other(kWriterFlag, t.shop.dir.Path());
    ASSERT_EQ(other.Command("set " + std::to_string(changed) + " 9999"), "ok");
    TKDBCursorReadBracket bracket(t.c);
    for (int i = 0; i < 9; ++i, expected += k.forward ? 1 : -1) {
      ASSERT_EQ(step(), 0);
      EXPECT_EQ(AmountOf(t.c, rec.data()), expected == changed ? 9999 : expected) << "record " << expected;
    }
  }
}

// Inside one bracket a walk in index order keeps its copy of the leaf while
// the cached leaf stands unchanged; a key another cursor of this session
// adds just ahead, or takes away, changes the leaf, and the walk meets the
// leaf as it is now, in either direction, and also where the walk does not
// look for changes when it starts a read (the leaf then tells by itself).
TEST(CursorReadAhead, AWalkInABracketMeetsThisSessionsChangeToItsLeaf) {
  struct Case {
    bool forward, detects;
    const char* added;    // sorts right after the fifth name the walk meets
    const char* removed;  // a few names further on
  };
  for (const Case k : {Case{true, true, "N10010", "N1004"}, Case{false, true, "N9945", "N992"},
                       Case{true, false, "N10010", "N1004"}, Case{false, false, "N9945", "N992"}}) {
    SCOPED_TRACE(std::string(k.forward ? "forward" : "backward") + (k.detects ? "" : ", no change detection"));
    // "tickets" by its unique index on the names N1 .. N2000.
    kdbtest::Shop shop;
    kdbtest::CreateTickets(*shop.db, kdbtest::OrderFields());
    auto open = [&](TKDBCursor& c, bool exclusive) {
      c.SetTableName("tickets");
      c.SetExclusive(exclusive);
      c.OpenCursor();
      c.SetIndexName("ByName");
    };
    std::vector<uint8_t> rec;
    auto put = [&](TKDBCursor& c, const std::string& name) {
      c.InitRecord(rec.data());
      c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
      c.AppendRecord(rec.data());
    };
    {
      TKDBCursor fill(*shop.db);
      open(fill, true);
      rec.resize(fill.RecordSize());
      for (int i = 1; i <= kRecords; ++i) put(fill, "N" + std::to_string(i));
    }
    TKDBCursor walk(*shop.db);
    open(walk, false);
    walk.SetNoCursorChangeDetection(!k.detects);
    auto nameOf = [&] {
      char name[16] = {};
      bool blank = false;
      walk.GetField(1, rec.data(), reinterpret_cast<uint8_t*>(name), blank);
      return std::string(name);
    };
    auto step = [&] { return k.forward ? walk.GetNextRecord(rec.data()) : walk.GetPriorRecord(rec.data()); };
    auto start = [&] { k.forward ? walk.SetToBegin() : walk.SetToEnd(); };
    std::vector<std::string> met;
    {
      TKDBCursorReadBracket bracket(walk);
      start();
      for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(step(), 0);
        met.push_back(nameOf());
      }
      TKDBCursor other(*shop.db);
      open(other, false);
      put(other, k.added);
      other.ClearRecord(rec.data());
      other.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(k.removed));
      ASSERT_TRUE(other.Find(false, rec.data(), 1, false, 0, rec.data()));
      other.DeleteRecord(rec.data());
      for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(step(), 0);
        met.push_back(nameOf());
      }
    }
    // What a walk from the start meets now.
    std::vector<std::string> now;
    start();
    while (now.size() < met.size() && step() == 0) now.push_back(nameOf());
    EXPECT_EQ(met, now);
    EXPECT_EQ(met[5], k.added);
    EXPECT_EQ(std::count(met.begin(), met.end(), std::string(k.removed)), 0);
  }
}

// A scan past the cache hands out each slot exactly as a read through the
// cache does: a live record with its own number in bytes 1-4, a deleted
// slot as it lies (its next free number there), in either order and mode.
TEST(CursorReadAhead, AScanPastTheCacheReadsWhatTheCacheWould) {
  for (bool exclusive : {false, true}) for (bool recordNumberOrder : {false, true}) {
    SCOPED_TRACE(std::string(exclusive ? "exclusive, " : "shared, ") +
                 (recordNumberOrder ? "record-number order" : "index order"));
    kdbtest::Shop shop;
    kdbtest::FillOrders(*shop.db, kRecords);
    {
      // Deleted slots, and live records whose slots held others before.
      TKDBCursor w(*shop.db);
      w.SetTableName("orders");
      w.OpenCursor();
      for (int32_t n : {5, 7, 300, 301, 1999}) {
        w.LoadRecordForEdit(n, false);
        std::vector<uint8_t> row(w.CurrentRecordBuffer(), w.CurrentRecordBuffer() + w.RecordSize());
        w.DeleteRecord(row.data());
      }
      w.CloseCursor();
    }
    TKDBCursor c(*shop.db);
    c.SetTableName("orders");
    c.SetExclusive(exclusive);
    c.OpenCursor();
    if (recordNumberOrder) c.SetIndexPos(kRecordNumberOrder);
    c.FreeBuffers(false, false, false);
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> scanned;
    {
      TKDBCursorReadBracket bracket(c);
      std::vector<uint8_t> rec(c.RecordSize());
      c.SetToBegin();
      while (c.GetNextRecord(rec.data()) == 0) scanned.emplace_back(c.PhysicalRecordNumber(), rec);
    }
    // No miss loaded the records: they were read past the cache.
    EXPECT_LT(c.TableManager()->DataFile().CacheMisses(), 5);
    EXPECT_EQ(scanned.size(), size_t(recordNumberOrder ? kRecords : kRecords - 5));
    int deletedSeen = 0;
    for (const auto& [number, bytes] : scanned) {
      std::vector<uint8_t> direct(c.RecordSize());
      ASSERT_TRUE(c.ReadRecord(number, false, true, direct.data()));
      ASSERT_EQ(bytes, direct) << "record " << number;
      if (GetRecordStatus(bytes.data()) == kdbRecordDeleted) ++deletedSeen;
    }
    EXPECT_EQ(deletedSeen, recordNumberOrder ? 5 : 0);
  }
}

// A scan in key order over records that lie in key order reads on past
// each leaf, several leaves a read: a record damaged in the file far ahead
// of the first leaf, or at the end, still stops the scan with 8962 at
// itself, either way and in either mode, every record before it sound and
// in order.
TEST(CursorReadAhead, AScanReadingOnPastItsLeavesStopsAtADamagedRecord) {
  const kdbtest::TempDir filled;
  kdbtest::FillFolder(filled, [](TKDBDatabaseManager& db) { kdbtest::FillOrders(db, kRecords); });
  for (int32_t damaged : {1500, kRecords})
    for (bool exclusive : {false, true}) for (bool forward : {true, false}) {
      SCOPED_TRACE("record " + std::to_string(damaged) + (exclusive ? ", exclusive" : ", shared") +
                   (forward ? ", forward" : ", backward"));
      kdbtest::Shop shop(filled.Path());
      TurnOverAnAmountBit(shop.dir.Path() + "/orders.dat", damaged);
      TKDBCursor c(*shop.db);
      c.SetTableName("orders");
      c.SetExclusive(exclusive);
      c.OpenCursor();
      c.FreeBuffers(false, false, false);
      const DamagedScan scan = ScanToDamage(c, forward, [&](const uint8_t* r, size_t sound) {
        EXPECT_EQ(AmountOf(c, r), forward ? int32_t(sound) + 1 : kRecords - int32_t(sound));
      });
      const uint16_t code = scan.code;
      const int32_t at = scan.at;
      const int32_t sound = int32_t(scan.sound);
      EXPECT_EQ(code, kErrRecordsCorrupt);
      EXPECT_EQ(at, damaged);
      EXPECT_EQ(sound, forward ? damaged - 1 : kRecords - damaged);
      c.CloseCursor();
    }
}

// A change this session holds in the cache (an exclusive table keeps its
// writes until it closes) is newer than the file: a scan that read the
// record's slot ahead before the change reads the change.
TEST(CursorReadAhead, AScanReadsAChangeTheCacheHoldsOverWhatItReadAhead) {
  for (bool recordNumberOrder : {false, true}) {
    SCOPED_TRACE(recordNumberOrder ? "record-number order" : "index order");
    ScanTable t(true);
    if (recordNumberOrder) t.c.SetIndexPos(kRecordNumberOrder);
    t.DropCachedRecords();
    std::vector<uint8_t> rec(t.c.RecordSize());
    t.c.SetToBegin();
    for (int32_t i = 1; i <= 3; ++i) {
      ASSERT_EQ(t.c.GetNextRecord(rec.data()), 0);
      ASSERT_EQ(AmountOf(t.c, rec.data()), i);
    }
    ASSERT_EQ(t.c.TableManager()->DataFile().CachedBuffer(10), nullptr);
    const std::vector<uint8_t> third = t.c.GetBookmark();
    t.c.LoadRecordForEdit(10, false);
    std::vector<uint8_t> row(t.c.CurrentRecordBuffer(), t.c.CurrentRecordBuffer() + t.c.RecordSize());
    uint8_t value[4];
    PutLEInt32(value, 9999);
    t.c.PutField(2, row.data(), value);
    t.c.ModifyRecord(row.data());
    ASSERT_TRUE(t.c.TableManager()->DataFile().CachedBuffer(10)->IsDirty());
    ASSERT_TRUE(t.c.SetToBookmark(third.data(), false));
    for (int32_t i = 4; i <= 12; ++i) {
      ASSERT_EQ(t.c.GetNextRecord(rec.data()), 0);
      EXPECT_EQ(AmountOf(t.c, rec.data()), i == 10 ? 9999 : i) << "record " << i;
    }
  }
}

// ---- scattered records: a secondary index whose keys lead all over the file ----
//
// A scan by such an index reaches no run of consecutive records: it gathers
// the records of the leaf's next keys from the table's mapping instead.

constexpr int kScattered = 3000;  // a file large enough to be mapped

// Slot i's name: name order visits runs of `run` consecutive slots, the
// runs in the order of a permutation.
std::string ScatteredNameOf(int i, int run = 1) {
  const int j = i - 1;
  char text[16];
  std::snprintf(text, sizeof text, "K%05d", int((int64_t(j / run) * 7919) % (kScattered / run)) * run + j % run);
  return text;
}

// "scattered": Name (unique index ByName) and Amount, the slot's number;
// the records listed are then deleted.
void FillScattered(TKDBDatabaseManager& db, const std::vector<int32_t>& deleted, int run = 1) {
  std::vector<TKDBFieldDefinition> fields = {kdbtest::NamedField("Name", kdbString, 0, 10),
                                             kdbtest::NamedField("Amount", kdbInteger)};
  LayOutFieldDefinitions(fields);
  auto defs = DefaultIndexDefinitions();
  defs[1] = kdbtest::NamedIndex("ByName", {1}, true);
  defs[1].KeyFieldCount = 1;
  defs[1].KeySize = uint16_t(GetFieldKeySize(fields[0]) + 1);
  auto* tm = db.CreateTable("scattered", 0, 1, 0, false, "", "", 4096, 512, -1, fields, 1, defs, false, false,
                            false);
  db.CloseTable(tm, true, false, false, false);
  TKDBCursor c(db);
  c.SetTableName("scattered");
  c.SetExclusive(true);
  c.OpenCursor();
  std::vector<uint8_t> rec(c.RecordSize());
  for (int i = 1; i <= kScattered; ++i) {
    c.InitRecord(rec.data());
    const std::string name = ScatteredNameOf(i, run);
    c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
    uint8_t value[4];
    PutLEInt32(value, i);
    c.PutField(2, rec.data(), value);
    c.AppendRecord(rec.data());
  }
  for (int32_t n : deleted) {
    c.LoadRecordForEdit(n, false);
    std::vector<uint8_t> row(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
    c.DeleteRecord(row.data());
  }
  c.CloseCursor();
}

// A cursor on "scattered" in name order, nothing cached.
struct ScatteredTable {
  kdbtest::Shop shop;
  TKDBCursor c{*shop.db};
  explicit ScatteredTable(bool exclusive, const std::vector<int32_t>& deleted = {}, int run = 1) {
    FillScattered(*shop.db, deleted, run);
    c.SetTableName("scattered");
    c.SetExclusive(exclusive);
    c.OpenCursor();
    c.SetIndexName("ByName");
    c.FreeBuffers(false, false, false);
  }
  std::string NameOf(const uint8_t* rec) {
    char text[16] = {};
    bool blank = false;
    c.GetField(1, rec, reinterpret_cast<uint8_t*>(text), blank);
    return text;
  }
  // Every name, in name order (`forward`) or the other way.
  static std::vector<std::string> NamesInOrder(bool forward = true) {
    std::vector<std::string> names;
    for (int i = 1; i <= kScattered; ++i) names.push_back(ScatteredNameOf(i));
    std::sort(names.begin(), names.end());
    if (!forward) std::reverse(names.begin(), names.end());
    return names;
  }
  // The record named `name` (the slot whose name it is).
  // The names are worked out once: a scan asks this of every record it
  // reads, and a search through them all each time made the scan tests
  // spend most of their time here.
  static int32_t SlotNamed(const std::string& name) {
    static const std::map<std::string, int32_t> slots = [] {
      std::map<std::string, int32_t> m;
      for (int i = 1; i <= kScattered; ++i) m.emplace(ScatteredNameOf(i), i);
      return m;
    }();
    const auto it = slots.find(name);
    return it == slots.end() ? 0 : it->second;
  }
};

// Moves both ways over scattered records (alone, or in runs of consecutive
// ones between them), with and without a range, over deleted records: each
// move hands out the record a read through the cache gives, in name order,
// turning back in the middle of what was gathered.
TEST(CursorReadAhead, MovesOverScatteredRecordsReadWhatTheCacheWould) {
  const std::vector<int32_t> deleted = {5, 7, 300, 301, 1999, 2500};
  for (int run : {1, 5}) for (bool exclusive : {false, true}) for (bool ranged : {false, true}) {
    SCOPED_TRACE(std::string(exclusive ? "exclusive" : "shared") + (ranged ? ", a range" : "") + ", runs of " +
                 std::to_string(run));
    ScatteredTable t(exclusive, deleted, run);
    std::vector<std::string> names;
    for (int i = 1; i <= kScattered; ++i)
      if (std::find(deleted.begin(), deleted.end(), i) == deleted.end()) names.push_back(ScatteredNameOf(i, run));
    std::sort(names.begin(), names.end());
    if (ranged) {
      names.erase(std::remove_if(names.begin(), names.end(),
                                 [](const std::string& n) { return n < "K00500" || n > "K02500"; }),
                  names.end());
      std::vector<uint8_t> lo(t.c.RecordSize()), hi(t.c.RecordSize());
      t.c.InitRecord(lo.data());
      t.c.PutField(1, lo.data(), reinterpret_cast<const uint8_t*>("K00500"));
      t.c.InitRecord(hi.data());
      t.c.PutField(1, hi.data(), reinterpret_cast<const uint8_t*>("K02500"));
      t.c.SetRange(false, lo.data(), 1, hi.data(), 1);
    }
    // Forward 40, back 25 (turning inside the records gathered), forward to
    // the end, back 300 from there.
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> seen;
    std::vector<size_t> places;
    {
      TKDBCursorReadBracket bracket(t.c);
      std::vector<uint8_t> rec(t.c.RecordSize());
      int64_t place = -1;
      auto move = [&](bool forward) {
        const uint16_t code = forward ? t.c.GetNextRecord(rec.data()) : t.c.GetPriorRecord(rec.data());
        if (code != 0) return false;
        place += forward ? 1 : -1;
        seen.emplace_back(t.c.PhysicalRecordNumber(), rec);
        places.push_back(size_t(place));
        return true;
      };
      t.c.SetToBegin();
      for (int i = 0; i < 40; ++i) ASSERT_TRUE(move(true));
      for (int i = 0; i < 25; ++i) ASSERT_TRUE(move(false));
      while (move(true)) {
      }
      // Past the end: the next move back lands on the last record.
      place = int64_t(names.size());
      for (int i = 0; i < 300; ++i) ASSERT_TRUE(move(false));
    }
    // Read past the cache, not through it.
    EXPECT_LT(t.c.TableManager()->DataFile().CacheMisses(), 20);
    ASSERT_EQ(seen.size(), 40 + 25 + (names.size() - 15) + 300);
    for (size_t k = 0; k < seen.size(); ++k) {
      const auto& [number, bytes] = seen[k];
      ASSERT_EQ(t.NameOf(bytes.data()), names[places[k]]) << "move " << k;
      std::vector<uint8_t> direct(t.c.RecordSize());
      ASSERT_TRUE(t.c.ReadRecord(number, false, true, direct.data()));
      ASSERT_EQ(bytes, direct) << "record " << number << ", move " << k;
    }
  }
}

// A change this session holds in the cache (an exclusive table keeps its
// writes) is newer than what a scan over scattered records gathered
// before it: the scan reads the change.
TEST(CursorReadAhead, AScanOverScatteredRecordsReadsAChangeTheCacheHolds) {
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    ScatteredTable t(true);
    std::vector<uint8_t> rec(t.c.RecordSize());
    auto step = [&] { return forward ? t.c.GetNextRecord(rec.data()) : t.c.GetPriorRecord(rec.data()); };
    const std::vector<std::string> names = ScatteredTable::NamesInOrder(forward);
    if (forward) t.c.SetToBegin(); else t.c.SetToEnd();
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(step(), 0);
      ASSERT_EQ(t.NameOf(rec.data()), names[size_t(i)]);
    }
    // The sixth record was gathered with the first, past the cache.
    const int32_t changed = ScatteredTable::SlotNamed(names[5]);
    ASSERT_EQ(t.c.TableManager()->DataFile().CachedBuffer(changed), nullptr);
    const std::vector<uint8_t> third = t.c.GetBookmark();
    t.c.LoadRecordForEdit(changed, false);
    std::vector<uint8_t> row(t.c.CurrentRecordBuffer(), t.c.CurrentRecordBuffer() + t.c.RecordSize());
    uint8_t value[4];
    PutLEInt32(value, 9999);
    t.c.PutField(2, row.data(), value);
    t.c.ModifyRecord(row.data());
    ASSERT_TRUE(t.c.TableManager()->DataFile().CachedBuffer(changed)->IsDirty());
    ASSERT_TRUE(t.c.SetToBookmark(third.data(), false));
    for (size_t i = 3; i < 12; ++i) {
      ASSERT_EQ(step(), 0);
      ASSERT_EQ(t.NameOf(rec.data()), names[i]);
      const int32_t slot = ScatteredTable::SlotNamed(names[i]);
      EXPECT_EQ(AmountOf(t.c, rec.data()), slot == changed ? 9999 : slot) << names[i];
    }
  }
}

// Another process's change to a record a scan over scattered records
// gathered ahead, made between two brackets, is what the scan reads there.
TEST(CursorReadAhead, AScanOverScatteredRecordsInBracketsSeesAnotherProcesssChange) {
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    ScatteredTable t(false);
    std::vector<uint8_t> rec(t.c.RecordSize());
    auto step = [&] { return forward ? t.c.GetNextRecord(rec.data()) : t.c.GetPriorRecord(rec.data()); };
    const std::vector<std::string> names = ScatteredTable::NamesInOrder(forward);
    const int32_t changed = ScatteredTable::SlotNamed(names[5]);
    {
      TKDBCursorReadBracket bracket(t.c);
      if (forward) t.c.SetToBegin(); else t.c.SetToEnd();
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(step(), 0);
        ASSERT_EQ(t.NameOf(rec.data()), names[size_t(i)]);
      }
    }
    ASSERT_EQ(t.c.TableManager()->DataFile().CachedBuffer(changed), nullptr);
    kdbtest::ScriptedChild other(kWriterFlag, t.shop.dir.Path());
    ASSERT_EQ(other.Command("set " + std::to_string(changed) + " 9999 scattered"), "ok");
    TKDBCursorReadBracket bracket(t.c);
    for (size_t i = 3; i < 12; ++i) {
      ASSERT_EQ(step(), 0);
      ASSERT_EQ(t.NameOf(rec.data()), names[i]);
      const int32_t slot = ScatteredTable::SlotNamed(names[i]);
      EXPECT_EQ(AmountOf(t.c, rec.data()), slot == changed ? 9999 : slot) << names[i];
    }
  }
}

// A damaged record among the scattered records a scan gathers stops it with
// 8962 at itself, either way and in either mode; every record before it
// reads as sound.
TEST(CursorReadAhead, AScanOverScatteredRecordsStopsAtADamagedOne) {
  const std::vector<std::string> names = ScatteredTable::NamesInOrder();
  // The table is filled once; each case damages a copy of it.
  const kdbtest::TempDir filled;
  kdbtest::FillFolder(filled, [](TKDBDatabaseManager& db) { FillScattered(db, {}); });
  // Near the start (the first name's slot 1 is read by the open itself),
  // inside, the last one.
  for (size_t place : {size_t(1), size_t(1500), size_t(kScattered - 1)})
    for (bool exclusive : {false, true}) for (bool forward : {true, false}) {
      const int32_t damaged = ScatteredTable::SlotNamed(names[place]);
      SCOPED_TRACE(names[place] + (exclusive ? ", exclusive" : ", shared") + (forward ? ", forward" : ", backward"));
      kdbtest::Shop shop(filled.Path());
      TurnOverAnAmountBit(shop.dir.Path() + "/scattered.dat", damaged);
      TKDBCursor c(*shop.db);
      c.SetTableName("scattered");
      c.SetExclusive(exclusive);
      c.OpenCursor();
      c.SetIndexName("ByName");
      c.FreeBuffers(false, false, false);
      const DamagedScan scan = ScanToDamage(c, forward, [&](const uint8_t* r, size_t sound) {
        const size_t expected = forward ? sound : kScattered - 1 - sound;
        EXPECT_EQ(AmountOf(c, r), ScatteredTable::SlotNamed(names[expected]));
      });
      const uint16_t code = scan.code;
      const int32_t at = scan.at;
      const size_t sound = scan.sound;
      EXPECT_EQ(code, kErrRecordsCorrupt);
      EXPECT_EQ(at, damaged);
      EXPECT_EQ(sound, forward ? place : kScattered - 1 - place);
      if (sound > 100) {
        EXPECT_LT(c.TableManager()->DataFile().CacheMisses(), 20);
      }
      c.CloseCursor();
    }
}

}  // namespace
