// Searches that may fail keep the cursor's position by setting its leaf copy
// aside and putting it back; the pages involved are reused from search to
// search. These tests drive long mixes of hits and misses over a tree of many
// leaves and check, after every search, that the position is the one the
// model says and that moving from it walks the right neighbours (which only
// works when the leaf copy put back is the right one, whole).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "cursor_nav_util.h"

using namespace kdb;
using kdbtest::NavTable;
using kdbtest::Row;

namespace {

struct PositionTable : NavTable {
  std::map<int32_t, int32_t> byID;  // live ID -> record number

  PositionTable() : NavTable(400, 512) {
    for (int32_t r = 5; r <= 400; r += 7) Delete(r);
    cursor.RefreshRangeAndFilters();
    for (const Row& r : rows)
      if (r.live) byID[r.id] = r.recNo;
  }
  std::vector<uint8_t> KeyRecord(int32_t id) {
    std::vector<uint8_t> b(cursor.RecordSize());
    FillRow(b.data(), Row{0, id, "", 0, true});
    return b;
  }
  static int32_t IDOf(const uint8_t* rec) {
    int32_t id = 0;
    std::memcpy(&id, rec + 5, 4);
    return id;
  }
  // The live IDs before and after id in index order (0 when none).
  int32_t NextID(int32_t id) const {
    auto it = byID.upper_bound(id);
    return it == byID.end() ? 0 : it->first;
  }
  int32_t PriorID(int32_t id) const {
    auto it = byID.lower_bound(id);
    return it == byID.begin() ? 0 : std::prev(it)->first;
  }
  // From the current position one step each way and back: the IDs met.
  void ExpectNeighbours(int32_t id, int step) {
    std::vector<uint8_t> got(cursor.RecordSize());
    const int32_t next = NextID(id), prior = PriorID(id);
    if (next != 0) {
      ASSERT_EQ(cursor.GetNextRecord(got.data()), 0) << "step " << step;
      EXPECT_EQ(IDOf(got.data()), next) << "step " << step;
      ASSERT_EQ(cursor.GetPriorRecord(got.data()), 0) << "step " << step;
      EXPECT_EQ(IDOf(got.data()), id) << "step " << step;
    }
    if (prior != 0) {
      ASSERT_EQ(cursor.GetPriorRecord(got.data()), 0) << "step " << step;
      EXPECT_EQ(IDOf(got.data()), prior) << "step " << step;
      ASSERT_EQ(cursor.GetNextRecord(got.data()), 0) << "step " << step;
      EXPECT_EQ(IDOf(got.data()), id) << "step " << step;
    }
  }
};

TEST(ReadPathPosition, MissedFindsKeepTheLastFoundRecordAndItsLeafAcrossManySearches) {
  PositionTable t;
  TKDBCursor& c = t.cursor;
  c.SetIndexPos(0);
  std::vector<uint8_t> got(c.RecordSize());
  int32_t current = 0;
  // IDs jump around the whole key range so that hits and misses land on
  // different leaves; deleted IDs and IDs beyond the table miss.
  uint32_t h = 12345;
  for (int step = 0; step < 300; ++step) {
    h = h * 1103515245u + 12345u;
    int32_t id = int32_t((h >> 8) % 1100) + 1;
    const bool live = t.byID.count(id) != 0;
    const bool found = c.Find(false, t.KeyRecord(id).data(), 0, false, 0, got.data());
    ASSERT_EQ(found, live) << "step " << step << " id " << id;
    if (found) {
      current = id;
      EXPECT_EQ(PositionTable::IDOf(got.data()), id) << "step " << step;
      EXPECT_EQ(c.PhysicalRecordNumber(), t.byID[id]) << "step " << step;
    } else if (current != 0) {
      EXPECT_EQ(c.PhysicalRecordNumber(), t.byID[current]) << "step " << step << " missed " << id;
    }
    if (current != 0 && step % 5 == 0) t.ExpectNeighbours(current, step);
  }
  ASSERT_NE(current, 0);
}

TEST(ReadPathPosition, ExactFindOfAMissingKeyPutsBackTheLeafAfterAStepAcrossPages) {
  PositionTable t;
  TKDBCursor& c = t.cursor;
  c.SetIndexPos(0);
  std::vector<uint8_t> got(c.RecordSize());
  // Walk to a record whose successor sits on the next leaf, so that the
  // position's leaf copy has just been replaced by a step.
  c.SetToBegin();
  int32_t crossed = 0;
  int32_t lastPage = 0;
  while (c.GetNextRecord(got.data()) == 0) {
    const int32_t page = c.CurrentPage()->Number();
    if (lastPage != 0 && page != lastPage) {
      crossed = PositionTable::IDOf(got.data());
      break;
    }
    lastPage = page;
  }
  ASSERT_NE(crossed, 0) << "the table must span several leaves";
  const int32_t page = c.CurrentPage()->Number();

  // A deleted ID misses through ExactFind and Find alike.
  int32_t gone = 0;
  for (const Row& r : t.rows)
    if (!r.live) gone = r.id;
  ASSERT_NE(gone, 0);
  EXPECT_FALSE(c.ExactFind(t.KeyRecord(gone).data(), got.data()));
  EXPECT_EQ(c.CurrentPage()->Number(), page);
  EXPECT_EQ(PositionTable::IDOf(c.CurrentRecordBuffer()), crossed);
  t.ExpectNeighbours(crossed, 0);
  EXPECT_FALSE(c.Find(false, t.KeyRecord(gone).data(), 0, false, 0, got.data()));
  EXPECT_EQ(c.CurrentPage()->Number(), page);
  t.ExpectNeighbours(crossed, 1);

  // A hit moves; a miss after it stays on the hit.
  const int32_t other = t.byID.rbegin()->first;
  EXPECT_TRUE(c.ExactFind(t.KeyRecord(other).data(), got.data()));
  EXPECT_EQ(PositionTable::IDOf(got.data()), other);
  EXPECT_FALSE(c.ExactFind(t.KeyRecord(gone).data(), got.data()));
  EXPECT_EQ(PositionTable::IDOf(c.CurrentRecordBuffer()), other);
  t.ExpectNeighbours(other, 2);
}

TEST(ReadPathPosition, SearchesAfterAChangeOfIndexUseThatIndexsLeaves) {
  PositionTable t;
  TKDBCursor& c = t.cursor;
  std::vector<uint8_t> got(c.RecordSize());
  c.SetIndexPos(0);
  const int32_t someID = t.byID.begin()->first;
  ASSERT_TRUE(c.Find(false, t.KeyRecord(someID).data(), 0, false, 0, got.data()));
  EXPECT_FALSE(c.Find(false, t.KeyRecord(2000).data(), 0, false, 0, got.data()));
  // On the name index (keys of another size) a miss and a hit behave alike.
  c.SetIndexPos(1);
  std::vector<uint8_t> name(c.RecordSize());
  t.FillRow(name.data(), Row{0, 0, "Evans", 0, true});
  ASSERT_TRUE(c.Find(false, name.data(), 0, false, 0, got.data()));
  const int32_t onEvans = c.PhysicalRecordNumber();
  t.FillRow(name.data(), Row{0, 0, "Nobody", 0, true});
  EXPECT_FALSE(c.ExactFind(name.data(), got.data()));
  EXPECT_EQ(c.PhysicalRecordNumber(), onEvans);
  // And back on the primary index, the old position's pages are not reused
  // for the new one by mistake.
  c.SetIndexPos(0);
  ASSERT_TRUE(c.Find(false, t.KeyRecord(someID).data(), 0, false, 0, got.data()));
  EXPECT_FALSE(c.Find(false, t.KeyRecord(2000).data(), 0, false, 0, got.data()));
  EXPECT_EQ(PositionTable::IDOf(c.CurrentRecordBuffer()), someID);
  t.ExpectNeighbours(someID, 0);
}

}  // namespace
