// Indexes added to and deleted from a table of records: the new tree holds
// every live record in key order, unique violations cost only the violating
// records (or nothing when the build is stopped), a build that fails for any
// other reason leaves the table exactly as it was, and the dump and space
// statistics describe the tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/lib/kdb_errors.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"
#include "engine/cursor/kdb_record_buffer.h"

using namespace kdb;

namespace {

// Holds a cursor on the shop's "orders" table, with helpers that change records and read them back
// by slot or by index. The tests change the table or its indexes, then call ExpectConsistent, and
// often Reopen and check again, so that the result must also hold for a freshly opened table. The
// shop is declared before the cursor because the cursor needs its database and must be destroyed
// first.
struct Orders {
  kdbtest::Shop shop;
  TKDBCursor c{*shop.db};
  Orders() { Open(); }
  // Exclusive is the default because adding or deleting an index is refused without it. Name and
  // mode are set before the open.
  void Open(bool exclusive = true) {
    c.SetTableName("orders");
    c.SetExclusive(exclusive);
    c.OpenCursor();
  }
  // Closing also drops the cursor's OnProgress and OnDataLost handlers, so a test that needs them
  // afterwards has to set them again.
  void Reopen(bool exclusive = true) {
    c.CloseCursor();
    Open(exclusive);
  }
  void Append(const std::string& name, int32_t amount) {
    std::vector<uint8_t> rec(c.RecordSize());
    c.InitRecord(rec.data());
    c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
    uint8_t value[4];
    PutLEInt32(value, amount);
    c.PutField(2, rec.data(), value);
    c.AppendRecord(rec.data());
  }
  // Takes a slot number. The slot remains in the table, marked as not live, and the later records
  // keep their numbers.
  void Delete(int32_t n) {
    c.LoadRecordForEdit(n, false);
    std::vector<uint8_t> rec(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
    c.DeleteRecord(rec.data());
  }
  // Names of the live records in slot order.
  std::vector<std::string> SlotNames() {
    std::vector<std::string> names;
    std::vector<uint8_t> rec(c.RecordSize());
    // Slots count from 1, and deleted ones are still read, so the status has to be checked before
    // a name is taken.
    for (int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
      EXPECT_TRUE(c.ReadRecord(n, false, true, rec.data()));
      if (GetRecordStatus(rec.data()) == kdbRecordLive) names.push_back(NameOf(rec.data()));
    }
    return names;
  }
  std::string NameOf(const uint8_t* rec) {
    // The field holds 10 characters, so the zeroed 16 bytes always leave a terminator behind the
    // name.
    char name[16] = {};
    bool blank = false;
    c.GetField(1, rec, reinterpret_cast<uint8_t*>(name), blank);
    return blank ? std::string() : std::string(name);
  }
  // Names in the order of the named index.
  std::vector<std::string> IndexOrder(const std::string& indexName) {
    // From record-number order, so that the name is looked up afresh.
    c.SetIndexPos(kRecordNumberOrder);
    c.SetIndexName(indexName);
    std::vector<std::string> names;
    std::vector<uint8_t> rec(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == 0) names.push_back(NameOf(rec.data()));
    return names;
  }
  // Every index holds exactly one key per live record, pointing at it, and
  // its tree verifies.
  void ExpectConsistent() {
    const uint8_t saved = c.IndexPos();
    std::vector<uint8_t> rec(c.RecordSize());
    int32_t live = 0;
    // Position 0 is the primary index and the secondary ones follow from 1, hence the <= in the
    // loop.
    for (int pos = 0; pos <= c.IndexCount(); ++pos) {
      c.SetActiveIndex(uint8_t(pos));
      live = 0;
      for (int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
        ASSERT_TRUE(c.ReadRecord(n, false, true, rec.data()));
        if (GetRecordStatus(rec.data()) != kdbRecordLive) continue;
        ++live;
        // KeyLayout belongs to the active index, so the position must be set before the key is
        // built. The record number passed to VerifyIndexKey makes the check cover the pointer as
        // well as the key.
        TKDBKeyBuffer key{};
        GetKeyValues(c.KeyLayout(), rec.data(), key.data());
        EXPECT_TRUE(c.VerifyIndexKey(key.data(), n)) << "index " << pos << " record " << n;
      }
      // Each key was found above; the count given here also catches surplus keys, such as those
      // left by a deleted record. With no live record the index has no tree, and its root page
      // number is 0.
      if (live > 0)
        EXPECT_TRUE(c.VerifyIndexPage(c.GetRootPageNumber(), nullptr, live)) << "index " << pos;
      else
        EXPECT_EQ(c.GetRootPageNumber(), 0) << "index " << pos;
    }
    EXPECT_EQ(c.TotalRecordCount(), live);
    c.SetActiveIndex(saved);
  }
};

TKDBIndexDefinition NameIndex(const std::string& name, bool unique) {
  TKDBIndexDefinition d;
  d.IndexName = name;
  d.KeyUnique = unique;
  d.KeyFields[0] = 1;
  return d;
}

// KeyUnique keeps its default, which has to allow duplicates: the violation test puts five records
// with amount 1 into this index.
TKDBIndexDefinition AmountIndex(const std::string& name) {
  TKDBIndexDefinition d;
  d.IndexName = name;
  d.KeyFields[0] = 2;
  return d;
}

// Spreads the names so that append order is not key order: 7919 % 997 is 940, so i = 1 gives N1940
// and i = 2 gives N1883. As 997 is prime, 997 consecutive values of i give different names. The
// number always has four digits, so text order equals number order.
std::string Name(int i) { return "N" + std::to_string(1000 + (i * 7919) % 997); }

}  // namespace

TEST(CursorIndex, SecondaryIndexOverRecordsWalksInKeyOrderAndSurvivesReopen) {
  Orders t;
  std::vector<std::string> expected;
  for (int i = 1; i <= 400; ++i) {
    t.Append(Name(i), i);
    expected.push_back(Name(i));
  }
  for (int n = 3; n <= 400; n += 9) t.Delete(n);  // deleted slots are skipped
  expected.clear();
  // Records were appended from 1 up, so i is also the slot number, and the names of slots 3, 12,
  // 21 up to 399 are left out: 45 of 400, leaving 355.
  for (int i = 1; i <= 400; ++i)
    if ((i - 3) % 9 != 0 || i < 3) expected.push_back(Name(i));
  std::sort(expected.begin(), expected.end());

  std::vector<int32_t> progress;
  t.c.OnProgress = [&](int32_t p) { progress.push_back(p); };
  auto d = NameIndex("ByName", false);
  t.c.AddSecondaryIndex(d, false);
  // The name takes 12 bytes of key, and this index, which allows duplicates, has 4 more: 16 in
  // all. AddSecondaryIndex writes the size back into the definition it was given.
  EXPECT_EQ(d.KeySize, 11 + 1 + 4);
  EXPECT_EQ(t.c.IndexCount(), 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  t.ExpectConsistent();
  EXPECT_EQ(t.IndexOrder("ByName"), expected);

  t.Reopen();
  EXPECT_EQ(t.c.IndexCount(), 1);
  t.ExpectConsistent();
  EXPECT_EQ(t.IndexOrder("ByName"), expected);
  // The new index is kept up by later changes.
  t.Append("AAA", 1);
  // "AAA" sorts before any name starting with N, so putting it in front keeps the expected list
  // sorted.
  expected.insert(expected.begin(), "AAA");
  EXPECT_EQ(t.IndexOrder("ByName"), expected);
  t.ExpectConsistent();
}

TEST(CursorIndex, IndexOverDeletedRecordsOnlyIsEmptyAndReportsCompletionOnce) {
  Orders t;
  for (int i = 1; i <= 5; ++i) t.Append(Name(i), i);
  for (int n = 1; n <= 5; ++n) t.Delete(n);
  std::vector<int32_t> progress;
  t.c.OnProgress = [&](int32_t p) { progress.push_back(p); };
  auto d = AmountIndex("ByAmount");
  t.c.AddSecondaryIndex(d, false);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // An index with no keys must not report its end twice, once for the records and once more for
  // the build.
  EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 1);
  EXPECT_EQ(t.c.DumpIndex(1), "");
  t.ExpectConsistent();
}

// Codes A, B, A, C, B against a new unique index.
struct ViolationCase {
  const char* what;
  // Passed to AddSecondaryIndex. When true, the violating records are still removed but the
  // handler is not called.
  bool suppress;
  int stopAtEvent;  // 0: the handler lets every violation go (or no handler)
  bool handler;
  std::vector<std::string> left;
  // Counts secondary indexes: 2 when Codes was built beside ByAmount, 1 when the build was stopped
  // and only ByAmount is left.
  int indexCount;
  int events;
};

class UniqueViolations : public ::testing::TestWithParam<ViolationCase> {};

// The repeats are in slots 3 (A) and 5 (B), which gives two events. The names left must read A, B,
// C in slot order, which only works if slots 1, 2 and 4 stay: the first holder of a key is kept
// and the later one goes.
TEST_P(UniqueViolations, RemoveViolatingRecordsOrLeaveEverythingWhenStopped) {
  const ViolationCase& v = GetParam();
  Orders t;
  for (const char* s : {"A", "B", "A", "C", "B"}) t.Append(s, 1);
  // An index that exists beforehand shows that a removed record also loses its keys there, and
  // that a stopped build leaves that index whole.
  auto amount = AmountIndex("ByAmount");
  t.c.AddSecondaryIndex(amount, false);
  int events = 0;
  if (v.handler)
    t.c.OnDataLost = [&](uint8_t cause, const std::string& info, bool& cont, bool&) {
      ++events;
      EXPECT_EQ(cause, 1);
      EXPECT_EQ(info, "Codes");
      // Events count from 1, so a stopAtEvent of 0 never matches and the build goes on. In the
      // case that stops at the second event, the record of the first one must be there again too.
      if (events == v.stopAtEvent) cont = false;
    };
  auto d = NameIndex("Codes", true);
  t.c.AddSecondaryIndex(d, v.suppress);
  EXPECT_EQ(events, v.events) << v.what;
  EXPECT_EQ(t.SlotNames(), v.left) << v.what;
  EXPECT_EQ(t.c.IndexCount(), v.indexCount) << v.what;
  EXPECT_EQ(t.c.TotalRecordCount(), int32_t(v.left.size()));
  t.ExpectConsistent();
  t.Reopen();
  EXPECT_EQ(t.c.IndexCount(), v.indexCount);
  t.ExpectConsistent();
}

// The suppressed case also asks to stop at event 1; it ends with a complete index and no events
// only because the handler is never reached.
INSTANTIATE_TEST_SUITE_P(
    CursorIndex, UniqueViolations,
    ::testing::Values(
        ViolationCase{"no handler", false, 0, false, {"A", "B", "C"}, 2, 0},
        ViolationCase{"handler goes on", false, 0, true, {"A", "B", "C"}, 2, 2},
        ViolationCase{"stop at first", false, 1, true, {"A", "B", "A", "C", "B"}, 1, 1},
        ViolationCase{"stop at second", false, 2, true, {"A", "B", "A", "C", "B"}, 1, 2},
        ViolationCase{"suppressed", true, 1, true, {"A", "B", "C"}, 2, 0}));

// Any failure but a key violation stops the build; the index file comes
// back from its backup and no record is touched.
struct FaultCase {
  const char* what;
  // Chooses what the build callback throws: an engine error with a code, or a plain
  // std::runtime_error that the engine did not raise.
  bool engineError;
  bool withViolation;
};

class BuildFailure : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BuildFailure, LeavesTheTableAsItWas) {
  const FaultCase& f = GetParam();
  Orders t;
  // With a violation, record 20 repeats the name of record 10. The other names differ, so this is
  // the only duplicate.
  for (int i = 1; i <= 200; ++i) t.Append(f.withViolation && i == 20 ? Name(10) : Name(i), i);
  auto amount = AmountIndex("ByAmount");
  t.c.AddSecondaryIndex(amount, false);
  const std::string dumpBefore = t.c.DumpIndex(1);
  const auto namesBefore = t.SlotNames();
  int dataLost = 0;
  t.c.OnDataLost = [&](uint8_t, const std::string&, bool&, bool&) { ++dataLost; };
  // The fault comes at record 150, after the duplicate at 20 has been met and before the last
  // record, 200, so there is half-done work to undo.
  t.c.OnIndexBuildRecord = [&](int32_t n) {
    if (n != 150) return;
    if (f.engineError) RaiseTableError(kErrRecordsCorrupt, "orders");
    throw std::runtime_error("disk went away");
  };
  auto d = NameIndex("Codes", true);
  if (f.engineError)
    EXPECT_EQ(kdbtest::EngineCodeOf([&] { t.c.AddSecondaryIndex(d, false); }), kErrRecordsCorrupt);
  else
    EXPECT_THROW(t.c.AddSecondaryIndex(d, false), std::runtime_error);
  // The callback has to go, or the second attempt further down would fail at record 150 again.
  t.c.OnIndexBuildRecord = nullptr;
  // The violation was reported before the fault, yet the checks that follow want its record back:
  // 200 records and the same names.
  EXPECT_EQ(dataLost, f.withViolation ? 1 : 0);
  EXPECT_EQ(t.c.IndexCount(), 1);
  EXPECT_EQ(t.SlotNames(), namesBefore);
  EXPECT_EQ(t.c.TotalRecordCount(), 200);
  EXPECT_EQ(t.c.DumpIndex(1), dumpBefore);
  t.ExpectConsistent();
  t.Reopen();
  EXPECT_EQ(t.c.IndexCount(), 1);
  EXPECT_EQ(t.SlotNames(), namesBefore);
  t.ExpectConsistent();
  // The same index goes in once nothing fails.
  t.c.AddSecondaryIndex(d, false);
  EXPECT_EQ(t.c.IndexCount(), 2);
  // This time the build runs to its end, so record 20 is really removed and 199 records remain.
  EXPECT_EQ(t.c.TotalRecordCount(), f.withViolation ? 199 : 200);
  t.ExpectConsistent();
}

INSTANTIATE_TEST_SUITE_P(CursorIndex, BuildFailure,
                         ::testing::Values(FaultCase{"engine error", true, false},
                                           FaultCase{"other exception", false, false},
                                           FaultCase{"after a violation", true, true}));

TEST(CursorIndex, AddingChecksAccessAndKeySize) {
  Orders t;
  t.Append("A", 1);
  auto tooLong = NameIndex("Wide", false);
  // That makes 1536 bytes of key against a limit of 4083 / 3 = 1361.
  for (size_t k = 0; k < 128; ++k) tooLong.KeyFields[k] = 1;  // 128 x 12 bytes > (4096 - 13) / 3
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { t.c.AddSecondaryIndex(tooLong, false); }), kErrInvalidKeySize);
  auto empty = NameIndex("Empty", false);
  // With the first key field set to 0 there is nothing to index, and this gives the same error as
  // a key that is too long.
  empty.KeyFields[0] = 0;
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { t.c.AddSecondaryIndex(empty, false); }), kErrInvalidKeySize);
  auto primary = NameIndex("", true);
  for (size_t k = 0; k < 128; ++k) primary.KeyFields[k] = 1;
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { t.c.AddPrimaryIndex(primary, false); }), kErrInvalidKeySize);
  EXPECT_EQ(t.c.IndexCount(), 0);
  // The refused primary index must not have replaced the automatic one.
  EXPECT_TRUE(t.c.AutoPrimaryIndex());
  t.ExpectConsistent();

  t.Reopen(false);
  auto d = NameIndex("ByName", false);
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { t.c.AddSecondaryIndex(d, false); }), kErrNeedExclusive);
  // No index is called ByName, yet the answer is about access: exclusive use is checked before the
  // name is looked up.
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { t.c.DeleteIndex("ByName"); }), kErrNeedExclusive);
}

TEST(CursorIndex, PrimaryIndexAddedAndDeletedLeavesAnAutomaticPrimaryOverEveryRecord) {
  Orders t;
  // i % 50 gives 50 different names for 120 records, so no more than 50 records can stay under a
  // unique key.
  for (int i = 1; i <= 120; ++i) t.Append(Name(i % 50), i);  // names repeat: removed by the add
  auto d = NameIndex("", true);
  t.c.AddPrimaryIndex(d, true);
  EXPECT_FALSE(t.c.AutoPrimaryIndex());
  const int32_t kept = t.c.TotalRecordCount();
  EXPECT_LT(kept, 120);
  t.ExpectConsistent();
  auto names = t.SlotNames();
  std::sort(names.begin(), names.end());
  // After sorting, equal names would be neighbours, so finding no such pair means that each name
  // is left once.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());

  t.c.DeleteIndex("  ");  // a blank name is the primary index
  EXPECT_TRUE(t.c.AutoPrimaryIndex());
  EXPECT_EQ(t.c.TotalRecordCount(), kept);
  t.ExpectConsistent();
  // The automatic primary index itself stays.
  const std::string dump = t.c.DumpIndex(0);
  // The dump is taken before and after, so a rebuild that changed the tree would show, not just a
  // lost index.
  t.c.DeleteIndex("");
  EXPECT_TRUE(t.c.AutoPrimaryIndex());
  EXPECT_EQ(t.c.DumpIndex(0), dump);
  t.Reopen();
  t.ExpectConsistent();
}

TEST(CursorIndex, DeleteByNameByPositionAndAll) {
  Orders t;
  for (int i = 1; i <= 150; ++i) t.Append(Name(i), i % 5);
  for (const char* n : {"One", "Two", "Three"}) {
    // One is over the amount; Two and Three are over the name. They take positions 1, 2 and 3 in
    // that order.
    auto d = n[0] == 'T' ? NameIndex(n, false) : AmountIndex(n);
    t.c.AddSecondaryIndex(d, false);
  }
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { t.c.DeleteIndex("Four"); }), kErrInvalidIndexName);
  // The name is matched without regard to case or outer blanks. Three then moves down from
  // position 3 to 2.
  t.c.DeleteIndex(" two ");
  EXPECT_EQ(t.c.IndexCount(), 2);
  EXPECT_EQ(t.c.IndexFile()->GetIndexDefinition(2).IndexName, "Three");
  t.ExpectConsistent();

  // Position 1 is One; Three moves down again, so a position is only good until the next deletion.
  t.c.DeleteIndexByPos(1, true, true);
  EXPECT_EQ(t.c.IndexCount(), 1);
  EXPECT_EQ(t.c.IndexFile()->GetIndexDefinition(1).IndexName, "Three");
  t.ExpectConsistent();

  auto again = AmountIndex("Again");
  t.c.AddSecondaryIndex(again, false);
  t.c.DeleteAllIndexes();
  EXPECT_EQ(t.c.IndexCount(), 0);
  EXPECT_TRUE(t.c.AutoPrimaryIndex());
  t.ExpectConsistent();
  // The freed pages serve the next index; the file does not grow.
  const int32_t pages = t.c.IndexFile()->NextEndingPage();
  auto last = NameIndex("Last", false);
  t.c.AddSecondaryIndex(last, false);
  EXPECT_EQ(t.c.IndexFile()->NextEndingPage(), pages);
  t.Reopen();
  EXPECT_EQ(t.c.IndexCount(), 1);
  t.ExpectConsistent();
}

TEST(CursorIndex, DumpTextAndSpaceStatistics) {
  Orders t;
  t.Append("PEAR", 1);
  t.Append("APPLE", 2);
  auto d = NameIndex("ByName", true);
  t.c.AddSecondaryIndex(d, false);
  const std::string rule(30, '=');
  const std::string expected = "\r\n\r\nRoot/External Page # " +
                               std::to_string(t.c.IndexFile()->Header().RootPages[1]) + "\r\n" +
                               // An uncompressed page keeps no packed size.
                               rule + "\r\nKey Count: 2\r\nTotal Page Size: 0\r\n" + rule +
                               "\r\n\x01" "APPLE\r\n\r\nRow/Page Pointer: 2\r\n\r\n"
                               "\x01PEAR\r\n\r\nRow/Page Pointer: 1\r\n\r\n";
  EXPECT_EQ(t.c.DumpIndex(1), expected);

  // The -1 values show whether each result is really written, since 0 is a correct answer for the
  // internal pages.
  int32_t ic = -1, ec = -1;
  int64_t is = -1, es = -1, keys = -1;
  t.c.GetIndexFreeSpaceStats(1, ic, is, ec, es);
  EXPECT_EQ(ic, 0);
  EXPECT_EQ(is, 0);
  EXPECT_EQ(ec, 1);
  // Two slots of a 12-byte key and a 4-byte pointer use 32 bytes, which leaves 4096 - 13 - 32 =
  // 4051 free.
  EXPECT_EQ(es, 4096 - 13 - 2 * (12 + 4));
  t.c.GetIndexSpaceStats(1, ic, is, ec, es, keys);
  EXPECT_EQ(ic, 0);
  EXPECT_EQ(ec, 1);
  EXPECT_EQ(es, 2 * (12 + 4));
  EXPECT_EQ(keys, 2);

  // A tree of several levels: every key counted once, internal pages too.
  for (int i = 1; i <= 800; ++i) t.Append("K" + std::to_string(10000 + i), i);
  t.c.GetIndexSpaceStats(1, ic, is, ec, es, keys);
  // The 800 new names and the first two records make 802. Only leaf keys are counted, not the
  // entries of internal pages.
  EXPECT_EQ(keys, 802);
  EXPECT_GE(ic, 1);
  EXPECT_GE(ec, 2);
  const std::string dump = t.c.DumpIndex(1);
  // Searching backwards from position 0 can only match at the start, so this tests how the dump
  // begins: the root is no longer a leaf.
  EXPECT_EQ(dump.rfind("\r\n\r\nRoot Page # ", 0), 0u);
  EXPECT_NE(dump.find("External Page # "), std::string::npos);
  size_t rows = 0;
  for (size_t p = dump.find("Row/Page Pointer: "); p != std::string::npos;
       p = dump.find("Row/Page Pointer: ", p + 1))
    ++rows;
  // Each page except the root is the child of one slot, so there are ic + ec - 1 child slots. With
  // one root over three leaves, that is 3 rows on top of the 802 keys.
  EXPECT_EQ(int64_t(rows), keys + (ec - 1) + ic);  // leaf keys plus one slot per child page
}

TEST(CursorIndex, LostIndexFileGetsItsPrimaryIndexBackAndTheRecordsRecounted) {
  Orders t;
  for (int i = 1; i <= 90; ++i) t.Append(Name(i), i);
  // Slots 5, 15 up to 85 are nine records, leaving 81 of 90. A rebuild that counted slots instead
  // of live records would give 90.
  for (int n = 5; n <= 90; n += 10) t.Delete(n);
  t.c.CloseCursor();
  std::string path = t.shop.dir.Path();
  if (!path.empty() && path.back() != '/') path += '/';
  // The cursor is closed before the file is removed. The test stops here if the removal fails, as
  // the index would not be missing then.
  ASSERT_EQ(std::remove((path + "orders.idx").c_str()), 0);
  t.Open();  // the opening cursor rebuilds the primary index from the records
  EXPECT_FALSE(t.c.TableManager()->MissingIndex());
  EXPECT_EQ(t.c.TotalRecordCount(), 81);
  EXPECT_EQ(t.c.RecordCount(), 81);
  t.ExpectConsistent();
  // A second open finds the index file in place, so the rebuilt index and the count must have been
  // stored.
  t.Reopen();
  EXPECT_EQ(t.c.TotalRecordCount(), 81);
  t.ExpectConsistent();
}
