// Find, Locate and ranges over the table of the navigation tests: results
// are checked against the rows the table was built from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cursor_nav_util.h"

using namespace kdb;
using kdbtest::NavTable;
using kdbtest::Row;

namespace {

struct FindTable : NavTable {
  explicit FindTable(bool nameDescending = false) : NavTable(120, 512, nameDescending) {
    for (int32_t r = 4; r <= 120; r += 9) Delete(r);
    cursor.RefreshRangeAndFilters();
  }
  std::vector<uint8_t> Buffer(const Row& r) {
    std::vector<uint8_t> b(cursor.RecordSize());
    FillRow(b.data(), r);
    return b;
  }
  std::string CurrentName() {
    std::vector<uint8_t> b(cursor.RecordSize());
    if (cursor.GetCurrentRecord(b.data()) != 0) return "<none>";
    const uint16_t off = kdbtest::OrderFields()[0].Offset;
    return std::string(reinterpret_cast<const char*>(b.data() + off + 1),
                       strnlen(reinterpret_cast<const char*>(b.data() + off + 1), 10));
  }
  int32_t CurrentID() { return GetID(cursor.CurrentRecordBuffer()); }
  static int32_t GetID(const uint8_t* rec) {
    int32_t id = 0;
    std::memcpy(&id, rec + 5, 4);
    return id;
  }
  // The live row with the lowest ID among those with the name.
  int32_t FirstIDOf(const std::string& name) const {
    int32_t best = 0;
    for (const Row& r : rows)
      if (r.live && r.name == name && (best == 0 || r.id < best)) best = r.id;
    return best;
  }
  int32_t LiveCount() const {
    int32_t n = 0;
    for (const Row& r : rows) n += r.live;
    return n;
  }
};

TEST(CursorFind, NonUniqueIndexFindsTheFirstRecordOfAValueOrTheNextValue) {
  FindTable t;
  TKDBCursor& c = t.cursor;
  c.SetIndexPos(1);
  std::vector<uint8_t> got(c.RecordSize());
  struct Case {
    std::string name;
    bool soft;
    uint16_t partial;
    bool found;
    std::string endsOn;
  };
  const Case cases[] = {
      {"Dunn", false, 0, true, "Dunn"},   {"Dunn", true, 0, true, "Dunn"},
      {"Dx", true, 0, false, "Evans"},    {"Fo", false, 2, true, "Fox"},
      {"Fa", false, 2, false, "Fox"},     {"Zz", true, 0, false, "Hill"},
  };
  for (const Case& k : cases) {
    c.SetToBegin();
    const auto buf = t.Buffer({0, 0, k.name, 0});
    EXPECT_EQ(c.Find(false, buf.data(), 0, k.soft, k.partial, got.data()), k.found) << k.name;
    EXPECT_EQ(t.CurrentName(), k.endsOn) << k.name;
    EXPECT_FALSE(c.EOF_()) << k.name;  // past the last key: on the last record
    EXPECT_EQ(FindTable::GetID(got.data()), t.CurrentID()) << k.name;
    if (k.found && k.partial == 0) {
      EXPECT_EQ(t.CurrentID(), t.FirstIDOf(k.name)) << k.name;
    }
  }
  EXPECT_FALSE(c.Find(false, nullptr, 0, false, 0, nullptr));
}

TEST(CursorFind, DescendingIndexSoftFindEndsOnTheNextKeyInItsOrder) {
  FindTable t(true);
  TKDBCursor& c = t.cursor;
  c.SetIndexPos(1);
  std::vector<uint8_t> buf(c.RecordSize());
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(buf.data()), 0);
  EXPECT_EQ(t.CurrentName(), "Hill");  // highest name first
  EXPECT_FALSE(c.Find(false, t.Buffer({0, 0, "Dx", 0}).data(), 0, true, 0, nullptr));
  EXPECT_EQ(t.CurrentName(), "Dunn");
  EXPECT_TRUE(c.Find(false, t.Buffer({0, 0, "Baker", 0}).data(), 0, false, 0, nullptr));
  EXPECT_EQ(t.CurrentID(), t.FirstIDOf("Baker"));
}

TEST(CursorFind, UniqueIndexExactFindKeepsThePositionWhenMissingAndSoftFindMovesOn) {
  FindTable t;
  TKDBCursor& c = t.cursor;
  c.SetIndexPos(0);
  const Row& some = t.rows[32];
  ASSERT_TRUE(some.live);
  std::vector<uint8_t> got(c.RecordSize());
  EXPECT_TRUE(c.Find(false, t.Buffer(some).data(), 0, false, 0, got.data()));
  EXPECT_EQ(c.PhysicalRecordNumber(), some.recNo);
  EXPECT_EQ(FindTable::GetID(got.data()), some.id);

  // A deleted record's ID: exact leaves the cursor, soft goes to the next ID.
  const Row& gone = t.rows[3];
  ASSERT_FALSE(gone.live);
  EXPECT_FALSE(c.Find(false, t.Buffer(gone).data(), 0, false, 0, nullptr));
  EXPECT_EQ(c.PhysicalRecordNumber(), some.recNo);
  EXPECT_FALSE(c.Find(false, t.Buffer(gone).data(), 0, true, 0, nullptr));
  int32_t next = 0;
  for (const Row& r : t.rows)
    if (r.live && r.id > gone.id && (next == 0 || r.id < next)) next = r.id;
  EXPECT_EQ(t.CurrentID(), next);
}

TEST(CursorFind, ExactFindIgnoresTheRangeAndLeavesTheCursorWhenMissing) {
  FindTable t;
  TKDBCursor& c = t.cursor;
  c.SetIndexPos(1);
  const auto lo = t.Buffer({0, 0, "Adams", 0}), hi = t.Buffer({0, 0, "Baker", 0});
  c.SetRange(false, lo.data(), 1, hi.data(), 1);
  c.SetToBegin();
  std::vector<uint8_t> got(c.RecordSize());
  ASSERT_EQ(c.GetNextRecord(got.data()), 0);
  const int32_t start = c.PhysicalRecordNumber();
  EXPECT_FALSE(c.ExactFind(t.Buffer({0, 0, "Nobody", 0}).data(), got.data()));
  EXPECT_EQ(c.PhysicalRecordNumber(), start);
  EXPECT_TRUE(c.ExactFind(t.Buffer({0, 0, "Hill", 0}).data(), got.data()));
  EXPECT_EQ(FindTable::GetID(got.data()), t.FirstIDOf("Hill"));
  TKDBKeyBuffer hill{};
  c.GetKeyValues(t.Buffer({0, 0, "Hill", 0}).data(), hill.data());
  EXPECT_TRUE(c.CompareCurrentRecordToKey(hill.data(), uint16_t(c.KeySize() - 4)));
  EXPECT_FALSE(c.CompareCurrentRecordToKey(hill.data(), c.KeySize()));  // record IDs differ
}

TEST(CursorFind, SearchesStayInsideTheRange) {
  FindTable t;
  TKDBCursor& c = t.cursor;
  c.SetIndexPos(1);
  const auto lo = t.Buffer({0, 0, "Clark", 0}), hi = t.Buffer({0, 0, "Evans", 0});
  c.SetRange(false, lo.data(), 1, hi.data(), 1);
  int32_t inRange = 0;
  for (const Row& r : t.rows) inRange += r.live && r.name >= "Clark" && r.name <= "Evans";
  EXPECT_EQ(c.RecordCount(), inRange);
  EXPECT_FALSE(c.Find(false, t.Buffer({0, 0, "Adams", 0}).data(), 0, true, 0, nullptr));
  EXPECT_EQ(t.CurrentName(), "Clark");
  EXPECT_FALSE(c.Find(false, t.Buffer({0, 0, "Gray", 0}).data(), 0, true, 0, nullptr));
  EXPECT_EQ(t.CurrentName(), "Evans");
  EXPECT_TRUE(c.Find(false, t.Buffer({0, 0, "Dunn", 0}).data(), 0, false, 0, nullptr));

  // Begin above end: nothing visible.
  c.SetRange(false, hi.data(), 1, lo.data(), 1);
  EXPECT_EQ(c.RecordCount(), 0);
  c.ResetRange();
  EXPECT_EQ(c.RecordCount(), t.LiveCount());
  EXPECT_EQ(c.RecordCount(), c.TotalRecordCount());
}

TEST(CursorFind, RangeOfKeysProvidedWithLowAndHighFills) {
  FindTable t;
  TKDBCursor& c = t.cursor;
  c.SetIndexPos(1);
  // Keys of the first field only: the fills open the record-ID suffix.
  TKDBKeyBuffer lo{}, hi{};
  c.GetKeyValues(t.Buffer({0, 0, "Baker", 0}).data(), lo.data());
  c.GetKeyValues(t.Buffer({0, 0, "Baker", 0}).data(), hi.data());
  c.SetRange(true, lo.data(), 0, hi.data(), 0);
  int32_t bakers = 0;
  for (const Row& r : t.rows) bakers += r.live && r.name == "Baker";
  EXPECT_EQ(c.RecordCount(), bakers);
  std::vector<uint8_t> buf(c.RecordSize());
  c.SetToBegin();
  int32_t seen = 0;
  while (c.GetNextRecord(buf.data()) == 0) {
    EXPECT_EQ(t.CurrentName(), "Baker");
    ++seen;
  }
  EXPECT_EQ(seen, bakers);
}

TEST(CursorLocate, ByIndexAndByFilterFindTheFirstVisibleMatch) {
  FindTable t;
  TKDBCursor& c = t.cursor;
  c.SetIndexPos(0);
  std::vector<uint8_t> got(c.RecordSize());
  const uint16_t byName[] = {1, 0};
  // Name leads the ByName index: one search there, then back in ID order.
  EXPECT_TRUE(c.Locate(1, byName, t.Buffer({0, 0, "Gray", 0}).data(), false, 0, got.data()));
  EXPECT_EQ(c.IndexPos(), 0);
  EXPECT_EQ(t.CurrentID(), t.FirstIDOf("Gray"));
  EXPECT_EQ(FindTable::GetID(got.data()), t.FirstIDOf("Gray"));

  // Amount leads no index: a temporary filter; the first match in ID order.
  const Row& target = t.rows[50];
  int32_t firstID = 0;
  for (const Row& r : t.rows)
    if (r.live && r.amount == target.amount && (firstID == 0 || r.id < firstID)) firstID = r.id;
  const uint16_t byAmount[] = {2, 0};
  EXPECT_TRUE(c.Locate(1, byAmount, t.Buffer({0, 0, "", target.amount}).data(), false, 0, nullptr));
  EXPECT_EQ(t.CurrentID(), firstID);
  EXPECT_FALSE(c.FiltersInEffect());  // the temporary filter is gone
  EXPECT_EQ(c.RecordCount(), t.LiveCount());

  // No match: the cursor stays on the record it was on.
  const int32_t before = c.PhysicalRecordNumber();
  EXPECT_FALSE(c.Locate(1, byAmount, t.Buffer({0, 0, "", 5000}).data(), false, 0, nullptr));
  EXPECT_EQ(c.PhysicalRecordNumber(), before);
  EXPECT_FALSE(c.Locate(1, byName, t.Buffer({0, 0, "Nobody", 0}).data(), false, 0, nullptr));
  EXPECT_EQ(c.PhysicalRecordNumber(), before);
}

TEST(CursorLocate, CaseBlindAndPartialNamesGoThroughTheFilter) {
  FindTable t;
  TKDBCursor& c = t.cursor;
  c.SetIndexPos(0);
  uint8_t pos = 0;
  const uint16_t byName[] = {1, 0};
  EXPECT_TRUE(c.IndexAvailableForFields(1, byName, false, false, pos));
  EXPECT_EQ(pos, 1);
  EXPECT_FALSE(c.IndexAvailableForFields(1, byName, true, false, pos));  // ByName is case-sensitive
  EXPECT_TRUE(c.Locate(1, byName, t.Buffer({0, 0, "grAY", 0}).data(), true, 0, nullptr));
  EXPECT_EQ(t.CurrentID(), t.FirstIDOf("Gray"));
  EXPECT_TRUE(c.Locate(1, byName, t.Buffer({0, 0, "hi", 0}).data(), true, 2, nullptr));
  EXPECT_EQ(t.CurrentID(), t.FirstIDOf("Hill"));
  // Partial through the index (case-sensitive).
  EXPECT_TRUE(c.Locate(1, byName, t.Buffer({0, 0, "Ev", 0}).data(), false, 2, nullptr));
  EXPECT_EQ(t.CurrentID(), t.FirstIDOf("Evans"));
}

TEST(CursorLocate, RecordNumberOrderLocatesTheLowestSlotByFilterAndTheIndexsFirstByIndex) {
  FindTable t;
  TKDBCursor& c = t.cursor;
  c.SetIndexPos(kRecordNumberOrder);
  const Row& target = t.rows[60];
  int32_t firstSlot = 0;
  for (const Row& r : t.rows)
    if (r.live && r.amount == target.amount) {
      firstSlot = r.recNo;
      break;
    }
  const uint16_t byAmount[] = {2, 0};
  EXPECT_TRUE(c.Locate(1, byAmount, t.Buffer({0, 0, "", target.amount}).data(), false, 0, nullptr));
  EXPECT_EQ(c.PhysicalRecordNumber(), firstSlot);
  // Through the name index the first record is the first in that index.
  const uint16_t byName[] = {1, 0};
  EXPECT_TRUE(c.Locate(1, byName, t.Buffer({0, 0, "Clark", 0}).data(), false, 0, nullptr));
  EXPECT_EQ(t.CurrentID(), t.FirstIDOf("Clark"));
  EXPECT_EQ(c.IndexPos(), kRecordNumberOrder);
}

}  // namespace
