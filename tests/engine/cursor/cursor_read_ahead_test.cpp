// Read-ahead: a cursor walking its records in order has the data cache read
// them in runs (in index order and in record-number order, forwards and
// backwards), and a shared cursor still sees what another process changed in
// a record it had read ahead.  Inside a read bracket (or on an exclusive
// table) a scan reads its runs past the cache; what it read ahead gives way
// to a change this session holds in the cache and, at the next bracket, to
// another process's change.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_cursor_read.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"

using namespace kdb;

namespace {

constexpr int kRecords = 2000;

int32_t AmountOf(TKDBCursor& c, const uint8_t* rec) {
  uint8_t value[4] = {};
  bool blank = false;
  c.GetField(2, rec, value, blank);
  return GetLEInt32(value);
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

// The other workstation: this binary again, with a shared cursor on
// "orders" in the given folder. One command per line, "set <n> <amount>",
// answered "ok" or "fail <code>".
void RunWriter(const std::string& folder) {
  TKDBEngineManager engine;
  engine.Initialize("kdb.lck");
  engine.ReadLockTimeout = engine.WriteLockTimeout = engine.TransLockTimeout = 0;
  auto session = std::make_unique<TKDBSessionManager>(engine);
  auto* db = session->OpenDatabase("shop", folder, false);
  auto c = std::make_unique<TKDBCursor>(*db);
  c->SetTableName("orders");
  c->OpenCursor();
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream cmd(line);
    std::string verb;
    int32_t n = 0, amount = 0;
    cmd >> verb >> n >> amount;
    const int code = kdbtest::EngineCodeOf([&] {
      c->LoadRecordForEdit(n, false);
      std::vector<uint8_t> rec(c->CurrentRecordBuffer(), c->CurrentRecordBuffer() + c->RecordSize());
      uint8_t value[4];
      PutLEInt32(value, amount);
      c->PutField(2, rec.data(), value);
      c->ModifyRecord(rec.data());
    });
    std::cout << (code ? "fail " + std::to_string(code) : std::string("ok")) << std::endl;
  }
  c.reset();
  session.reset();
}

constexpr char kWriterFlag[] = "--kdb-read-ahead-writer";

struct WriterDispatch {
  WriterDispatch() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), {});
    const std::string flag(kWriterFlag, sizeof kWriterFlag);  // with its terminating zero
    const auto at = all.find(flag);
    if (at == std::string::npos) return;
    RunWriter(all.substr(at + flag.size()).c_str());
    std::cout.flush();
    ::_exit(0);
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

}  // namespace
