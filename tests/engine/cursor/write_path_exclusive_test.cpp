// An exclusive table keeps its changes in the caches until it is closed (or
// the caches need the room), and a change that fails in the middle of its
// writes is taken back exactly: the table is then, in the caches and later
// on disk, what it would have been had the change never been tried.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cursor_test_util.h"
#include "engine/lib/kdb_errors.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"
#include "engine/cursor/kdb_record_buffer.h"

using namespace kdb;

namespace {

// "tickets": Name (string 10, unique index ByName) and Amount (integer,
// index ByAmount that is not unique), with the automatic primary index.
void CreateTickets(TKDBDatabaseManager& db) { kdbtest::CreateTickets(db, kdbtest::OrderFields()); }

using TLive = std::map<int32_t, std::pair<std::string, int32_t>>;

// One exclusive table in its own folder, with caches of the given sizes.
struct ExclusiveTickets {
  kdbtest::Shop shop;
  TKDBCursor cursor{*shop.db};

  ExclusiveTickets(int32_t dataCacheBytes, int32_t indexCacheBytes) {
    shop.engine.MaxDataBufferSize = dataCacheBytes;
    shop.engine.MaxIndexBufferSize = indexCacheBytes;
    CreateTickets(*shop.db);
    cursor.SetTableName("tickets");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
  }
  std::vector<uint8_t> Ticket(const std::string& name, int32_t amount) {
    std::vector<uint8_t> rec(cursor.RecordSize());
    cursor.InitRecord(rec.data());
    cursor.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
    uint8_t value[4];
    PutLEInt32(value, amount);
    cursor.PutField(2, rec.data(), value);
    return rec;
  }
  void Append(const std::string& name, int32_t amount) {
    auto rec = Ticket(name, amount);
    cursor.AppendRecord(rec.data());
  }
  void Modify(int32_t n, const std::string& name, int32_t amount) {
    cursor.LoadRecordForEdit(n, true);
    auto rec = Ticket(name, amount);
    std::memcpy(rec.data(), cursor.CurrentRecordBuffer(), kRecordHeaderSize);
    cursor.ModifyRecord(rec.data());
  }
  void Delete(int32_t n) {
    cursor.LoadRecordForEdit(n, false);
    std::vector<uint8_t> rec(cursor.CurrentRecordBuffer(),
                             cursor.CurrentRecordBuffer() + cursor.RecordSize());
    cursor.DeleteRecord(rec.data());
  }
  // The work both tables do: enough to fill small caches several times.
  void EarlierWork() {
    for (int i = 1; i <= 400; ++i) Append("N" + std::to_string(1000 + i), i % 13);
    for (int i = 3; i <= 400; i += 7) Modify(i, "M" + std::to_string(1000 + i), i % 5 + 20);
    for (int i = 10; i <= 400; i += 11) Delete(i);
  }
  void LaterWork() {
    for (int i = 1; i <= 30; ++i) Append("L" + std::to_string(1000 + i), i);
    Modify(2, "Later", 77);
  }
  // Takes a record's ByAmount key out (as a damaged index would have it) or
  // puts it back, without writing anything.
  void ChangeAmountKey(int32_t n, bool remove) {
    std::vector<uint8_t> rec(cursor.RecordSize());
    ASSERT_TRUE(cursor.ReadRecord(n, false, true, rec.data()));
    cursor.WriteLockTable();
    cursor.SetActiveIndex(2);
    TKDBKeyBuffer key{};
    GetKeyValues(cursor.KeyLayout(), rec.data(), key.data());
    if (remove)
      cursor.DeleteIndexKey(key.data());
    else
      cursor.InsertIndexKey(key.data(), n);
    cursor.FlushBuffers(false, false, true, true, false);
    cursor.SetActiveIndex(0);
    cursor.WriteUnlockTable();
  }
  TLive Live() {
    TLive live;
    std::vector<uint8_t> rec(cursor.RecordSize());
    for (int32_t n = 1; n <= cursor.PhysicalRecordsUsed(); ++n) {
      EXPECT_TRUE(cursor.ReadRecord(n, false, true, rec.data()));
      if (GetRecordStatus(rec.data()) != kdbRecordLive) continue;
      char name[16] = {};
      uint8_t amount[4] = {};
      bool blank = false;
      cursor.GetField(1, rec.data(), reinterpret_cast<uint8_t*>(name), blank);
      cursor.GetField(2, rec.data(), amount, blank);
      live[n] = {name, GetLEInt32(amount)};
    }
    return live;
  }
  std::vector<uint8_t> File(const std::string& extension) {
    return kdbtest::ReadWholeFile(shop.db->Directory() + "tickets" + extension);
  }
};

// The bytes of a table file apart from what says when it was written: the
// update stamp (both headers) and the date-time of the data header.
std::vector<uint8_t> Comparable(std::vector<uint8_t> bytes, bool data) {
  if (bytes.size() >= 512) {
    std::memset(bytes.data(), 0, 4);
    if (data) std::memset(bytes.data() + 63, 0, 8);
  }
  return bytes;
}

struct TCaches {
  int32_t DataBytes, IndexBytes;
  bool Written;  // the earlier work is written before the failures
};

class WritePathExclusive : public ::testing::TestWithParam<TCaches> {};

TEST_P(WritePathExclusive, FailedChangesAfterManyOtherChangesLeaveNoTrace) {
  const TCaches caches = GetParam();
  ExclusiveTickets tried(caches.DataBytes, caches.IndexBytes),
      untried(caches.DataBytes, caches.IndexBytes);
  constexpr int32_t kDamaged = 101;
  for (ExclusiveTickets* t : {&tried, &untried}) {
    t->EarlierWork();
    if (caches.Written) t->cursor.FlushBuffers(true, false, false, false, false);
    t->ChangeAmountKey(kDamaged, true);
  }
  const TLive before = tried.Live();
  ASSERT_EQ(before, untried.Live());

  // Each fails at the ByAmount key, after the record and the other indexes
  // were rewritten.
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { tried.Modify(kDamaged, "Changed", 55); }), kErrIndexCorrupt);
  tried.cursor.CancelRecord();
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { tried.Delete(kDamaged); }), kErrIndexCorrupt);
  EXPECT_EQ(tried.Live(), before);
  EXPECT_EQ(tried.cursor.TotalRecordCount(), untried.cursor.TotalRecordCount());

  for (ExclusiveTickets* t : {&tried, &untried}) {
    t->ChangeAmountKey(kDamaged, false);
    t->LaterWork();
    t->Delete(kDamaged);
    t->cursor.CloseCursor();
  }
  EXPECT_EQ(Comparable(tried.File(".dat"), true), Comparable(untried.File(".dat"), true));
  EXPECT_EQ(Comparable(tried.File(".idx"), false), Comparable(untried.File(".idx"), false));

  tried.cursor.OpenCursor();
  TLive expected = before;
  expected.erase(kDamaged);
  const TLive after = tried.Live();
  EXPECT_EQ(after.size(), expected.size() + 30);
  for (const auto& [n, record] : expected) {
    if (n == 2) continue;  // changed by the later work
    EXPECT_EQ(after.at(n), record) << n;
  }
}

// Large caches holding everything unwritten, and caches of a few buffers
// that keep writing earlier changes to make room (the undo then works from
// copies and from the file alike).
INSTANTIATE_TEST_SUITE_P(CacheSizes, WritePathExclusive,
                         ::testing::Values(TCaches{2048000, 2048000, false},
                                           TCaches{256, 3 * 4096, false},
                                           TCaches{256, 3 * 4096, true}));

std::vector<uint8_t> Pattern(size_t n, int seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 7 + size_t(seed) * 31 + i / 200) & 0xFF);
  return v;
}

// A record whose BLOB value was rewritten before its change failed keeps
// its old value, also when the BLOB cache had to make room meanwhile.
TEST(WritePathExclusive, FailedChangeOfARecordWithABlobKeepsTheOldValue) {
  for (const int32_t blobCacheBytes : {2048000, 1024}) {
    SCOPED_TRACE(blobCacheBytes);
    kdbtest::Shop shop;
    shop.engine.MaxBlobBufferSize = blobCacheBytes;
    auto fields = kdbtest::OrderFields();
    fields[1].FieldName = "Notes";
    fields[1].DataType = kdbBlob;
    SetFieldDataSize(fields[1]);
    auto defs = DefaultIndexDefinitions();
    defs[1].IndexName = "ByName";
    defs[1].KeyFieldCount = 1;
    defs[1].KeyFields[0] = 1;
    defs[1].KeySize = uint16_t(GetFieldKeySize(fields[0]) + 1 + kRecordIDSuffixSize);
    auto* tm = shop.db->CreateTable("notes", 0, 1, 0, false, "", "", 4096, 512, -1, fields, 1, defs,
                                    false, false, false);
    shop.db->CloseTable(tm, true, false, false, false);
    TKDBCursor c{*shop.db};
    c.SetTableName("notes");
    c.SetExclusive(true);
    c.OpenCursor();

    auto blobOf = [&](int32_t n) {
      c.LoadRecordForEdit(n, false);
      std::vector<uint8_t> rec(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
      const int32_t size = c.Blobs().OpenBlob(2, rec.data(), kdbBlobRead, false, false);
      std::vector<uint8_t> value(size_t(std::max(size, 0)));
      if (size > 0) {
        EXPECT_EQ(c.Blobs().GetBlob(2, rec.data(), 0, value.data(), size, false), size);
      }
      c.Blobs().FreeBlob(2, rec.data(), false, false);
      c.CancelRecord();
      return value;
    };
    auto expectAll = [&] {
      for (int i = 1; i <= 12; ++i) EXPECT_EQ(blobOf(i), Pattern(1500, i)) << i;
    };
    for (int i = 1; i <= 12; ++i) {
      std::vector<uint8_t> rec(c.RecordSize());
      c.InitRecord(rec.data());
      const std::string name = "R" + std::to_string(i);
      c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
      const auto value = Pattern(1500, i);
      c.Blobs().OpenBlob(2, rec.data(), kdbBlobReadWrite, false, false);
      c.Blobs().PutBlob(2, rec.data(), 0, value.data(), int32_t(value.size()), false);
      c.AppendRecord(rec.data());
      c.Blobs().FreeBlob(2, rec.data(), false, false);
    }
    const int32_t freeBlock = c.GetNextFreeBlockNumber();

    // Record 7's name key goes missing; its change then fails at that index,
    // after its new value was written.
    std::vector<uint8_t> old(c.RecordSize());
    ASSERT_TRUE(c.ReadRecord(7, false, true, old.data()));
    TKDBKeyBuffer nameKey{};
    c.SetActiveIndex(1);
    GetKeyValues(c.KeyLayout(), old.data(), nameKey.data());
    c.DeleteIndexKey(nameKey.data());
    c.SetActiveIndex(0);
    c.LoadRecordForEdit(7, true);
    std::vector<uint8_t> rec(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
    c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>("Changed"));
    const auto longer = Pattern(4000, 99);
    c.Blobs().OpenBlob(2, rec.data(), kdbBlobReadWrite, false, false);
    c.Blobs().PutBlob(2, rec.data(), 0, longer.data(), int32_t(longer.size()), false);
    EXPECT_EQ(kdbtest::EngineCodeOf([&] { c.ModifyRecord(rec.data()); }), kErrIndexCorrupt);
    c.Blobs().FreeBlob(2, rec.data(), false, false);
    c.CancelRecord();
    EXPECT_EQ(c.GetNextFreeBlockNumber(), freeBlock);
    expectAll();

    c.SetActiveIndex(1);
    c.InsertIndexKey(nameKey.data(), 7);
    c.SetActiveIndex(0);
    c.CloseCursor();
    c.OpenCursor();
    expectAll();
  }
}

}  // namespace

// After a delete the cursor stands on the next record by key.  Where the
// cache holds a change of that record not yet written, the cursor shows the
// change; where it does not, the record is read from the file without taking
// a cache buffer, which another record would have had to give up.
TEST(WritePathExclusive, TheRecordADeleteMovesOnToIsTheNewestAndLeavesTheCacheAlone) {
  ExclusiveTickets t(1 << 20, 1 << 20);
  for (int i = 1; i <= 3000; ++i) t.Append("N" + std::to_string(10000 + i), i);
  t.cursor.CloseCursor();  // everything written, the caches empty
  t.cursor.OpenCursor();
  t.cursor.SetIndexPos(1);  // ByName
  const auto current = [&] {
    char name[11] = {};
    uint8_t amount[4] = {};
    bool blank = false;
    t.cursor.GetField(1, t.cursor.CurrentRecordBuffer(), reinterpret_cast<uint8_t*>(name), blank);
    t.cursor.GetField(2, t.cursor.CurrentRecordBuffer(), amount, blank);
    return std::make_pair(std::string(name), GetLEInt32(amount));
  };
  t.Modify(2001, "N12001", 7777);
  t.Delete(2000);
  EXPECT_EQ(current(), std::make_pair(std::string("N12001"), 7777));
  t.Delete(2500);
  EXPECT_EQ(current(), std::make_pair(std::string("N12501"), 2501));
  EXPECT_EQ(t.cursor.TableManager()->DataFile().CachedBuffer(2501), nullptr);
  t.cursor.CloseCursor();
}
