// Navigation over a table of records built slot by slot, compared with a
// simple model: the live records in index order (by ID, by name then ID) or
// every slot in record-number order, narrowed by range and filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cursor_nav_util.h"
#include "tests/support/kdb_test_seed.h"

using namespace kdb;
using kdbtest::NavTable;
using kdbtest::Row;

namespace {

// The two index orders map to index positions 0 and 1 in SetUp. RecordNumber uses
// kRecordNumberOrder instead and gets its own branch in the model, because it walks slots rather
// than index keys.
enum class Order { ById, ByName, RecordNumber };

// The IDs the table gives its slots 3 and 6 ((i * 37) % 1009 + 1 for i = slot - 1).
constexpr int32_t t_firstID = 2 * 37 + 1;
// Neither product reaches the modulus: 74 and 185 are both below 1009, so the IDs are 75 and 186.
constexpr int32_t t_secondID = 5 * 37 + 1;

// One parameter set for the fixture. The model applies the range only in the two index orders; a
// RecordNumber case with range set would put a range on the cursor that the expected list ignores.
struct NavCase {
  Order order;
  bool range;
  bool filter;
};

// The result becomes part of the GoogleTest test name, so it has to be unique for each case and
// hold only letters and digits. Name order with range and filter gives "ByNameRangeFilter".
std::string CaseName(const NavCase& c) {
  std::string s = c.order == Order::ById ? "ById" : c.order == Order::ByName ? "ByName" : "RecordNumber";
  if (c.range) s += "Range";
  if (c.filter) s += "Filter";
  return s;
}

// Builds the same table for each case, sets the cursor's order, range and filter, then works out
// from the plain rows which records should be visible. The tests compare the cursor with that list
// and so never take the expected order from the cursor itself. GoogleTest makes a new fixture
// object for each test and parameter, so moves or locks in one test can't reach another.
class Navigation : public ::testing::TestWithParam<NavCase> {
 protected:
  NavTable t{200, 512};
  std::vector<int32_t> expected;  // record numbers in visible order

  void SetUp() override {
    // Every fifth slot deleted, some of them in the middle of index pages.
    for (int32_t r = 3; r <= 200; r += 5) t.Delete(r);
    const NavCase c = GetParam();
    TKDBCursor& cur = t.cursor;
    cur.RefreshRangeAndFilters();
    // The order is chosen before the range is set, since the range bounds below are filled in to
    // suit the chosen index: IDs for position 0, names otherwise.
    cur.SetIndexPos(c.order == Order::ById ? 0 : c.order == Order::ByName ? 1 : kRecordNumberOrder);
    std::function<bool(const Row&)> inRange = [](const Row&) { return true; };
    if (c.range) {
      // Names "C.." up to "F.." (both ends whole names of the first field).
      std::vector<uint8_t> lo(cur.RecordSize(), 0), hi(cur.RecordSize(), 0);
      t.FillRow(lo.data(), {0, 0, "C", 0});
      t.FillRow(hi.data(), {0, 0, "Fzzz", 0});
      if (c.order == Order::ById) {
        // The IDs go in after FillRow has run, so nothing it writes to the record can replace
        // them. Both bounds are inclusive, as in the model: IDs 40 and 150 are themselves in
        // range.
        PutRecordIDForTest(lo.data(), 40);
        PutRecordIDForTest(hi.data(), 150);
        inRange = [](const Row& r) { return r.id >= 40 && r.id <= 150; };
      } else {
        // Plain string comparison, both ends included: "Dunn" passes, while "Gray" fails because G
        // sorts after F. The upper bound is "Fzzz" rather than "F" because a longer name such as
        // "Fa" sorts after "F" and would be cut off.
        inRange = [](const Row& r) { return r.name >= "C" && r.name <= "Fzzz"; };
      }
      cur.SetRange(false, lo.data(), 1, hi.data(), 1);
    }
    std::function<bool(const Row&)> keep = [](const Row&) { return true; };
    if (c.filter) {
      keep = [](const Row& r) { return r.amount % 3 != 0; };
      const uint16_t amountOffset = t.AmountOffset();
      // The filter is called long after SetUp has returned, so it captures the offset by value; a
      // reference to the local would dangle. It repeats the model's test on raw record bytes, and
      // the two must change together.
      cur.Filters().ActivateFilter(cur.Filters().AddFilter(nullptr, nullptr, [amountOffset](const uint8_t* rec) {
        int32_t v = 0;
        // The value starts one byte past the field's offset. memcpy is used because a record
        // buffer gives no promise of alignment for a four-byte integer.
        std::memcpy(&v, rec + amountOffset + 1, 4);
        return v % 3 != 0;
      }));
      // The filter was activated after the earlier refresh, so the cursor is refreshed again
      // before any test reads counts or positions.
      cur.RefreshRangeAndFilters();
    }
    if (c.order == Order::RecordNumber) {
      // Record-number order visits deleted slots too unless a filter reads them.
      for (int32_t r = 1; r <= 200; ++r) {
        const Row* row = t.RowAt(r);
        // Without a filter all 200 slots are expected, the 40 deleted ones included. With one, a
        // slot needs a live row that passes, so slot 3 is never listed.
        if (c.filter ? (row && keep(*row)) : true) expected.push_back(r);
      }
    } else {
      std::vector<Row> rows;
      for (const Row& r : t.rows)
        if (r.live && inRange(r) && keep(r)) rows.push_back(r);
      // Equal names fall back to the ID. IDs don't repeat within the table, so the order is total
      // and std::sort, which isn't stable, can give only one result.
      std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        if (c.order == Order::ByName && a.name != b.name) return a.name < b.name;
        return a.id < b.id;
      });
      for (const Row& r : rows) expected.push_back(r.recNo);
    }
    // The tests index the list directly, up to expected[7], and ask for the ninth visible record.
    // A fatal failure here stops the test body from running, so a range or filter that leaves too
    // few records can't cause an out-of-bounds read.
    ASSERT_GT(expected.size(), 10u);
  }
  // Writes the ID in the machine's own byte order at offset 5, the same place the two-record
  // filter test reads it from.
  static void PutRecordIDForTest(uint8_t* rec, int32_t id) { std::memcpy(rec + 5, &id, 4); }
};

// Walks from before the first record to past the last and back again. The return walk must yield
// the last record a second time, because EOF counts as a place after it even though the physical
// record number still names it.
TEST_P(Navigation, ForwardAndBackwardVisitTheModelsRecordsThenReportTheEnds) {
  TKDBCursor& c = t.cursor;
  // Record-number order walks every slot but counts the table's records.
  const bool allSlots = GetParam().order == Order::RecordNumber && !GetParam().filter;
  EXPECT_EQ(c.RecordCount(), allSlots ? c.TotalRecordCount() : int32_t(expected.size()));
  std::vector<uint8_t> buf(c.RecordSize());
  EXPECT_EQ(c.SetToBegin(), 0);
  EXPECT_TRUE(c.BOF());
  std::vector<int32_t> seen;
  while (c.GetNextRecord(buf.data()) == 0) seen.push_back(c.PhysicalRecordNumber());
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(c.EOF_());
  EXPECT_EQ(c.PhysicalRecordNumber(), expected.back());  // EOF stands on the last one
  // The read that fails at the end clears the caller's buffer, so the last record's bytes don't
  // linger there and pass for a new one.
  EXPECT_EQ(buf, std::vector<uint8_t>(c.RecordSize(), 0));

  seen.clear();
  while (c.GetPriorRecord(buf.data()) == 0) seen.push_back(c.PhysicalRecordNumber());
  std::reverse(seen.begin(), seen.end());
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(c.BOF());
  // At BOF the physical record number may name a record, but reading the current one reports the
  // position instead of returning data.
  EXPECT_EQ(c.GetCurrentRecord(buf.data()), kErrBOF);
}

// Skips move by visible records, so +7 from the first reaches expected[7] and -3 then reaches
// expected[4]. Overshooting clamps to the end record and sets its flag.
TEST_P(Navigation, SkipsByNStopAtTheEndsWithTheFlagSet) {
  TKDBCursor& c = t.cursor;
  c.SetToBegin();
  c.GotoFirstRecord();
  EXPECT_EQ(c.PhysicalRecordNumber(), expected[0]);
  c.SkipRecords(7);
  EXPECT_EQ(c.PhysicalRecordNumber(), expected[7]);
  c.SkipRecords(-3);
  EXPECT_EQ(c.PhysicalRecordNumber(), expected[4]);
  EXPECT_FALSE(c.BOF() || c.EOF_());
  c.SkipRecords(int32_t(expected.size()) + 5);
  EXPECT_EQ(c.PhysicalRecordNumber(), expected.back());
  EXPECT_TRUE(c.EOF_());
  EXPECT_FALSE(c.BOF());
  // From the last index, size - 1, this asks for index -6 whatever the list's size, so it must
  // stop on the first record with BOF set and EOF cleared.
  c.SkipRecords(-int32_t(expected.size()) - 5);
  EXPECT_EQ(c.PhysicalRecordNumber(), expected.front());
  EXPECT_TRUE(c.BOF());
  c.GotoLastRecord();
  EXPECT_EQ(c.PhysicalRecordNumber(), expected.back());
  // The cursor stood on this same last record with EOF set a few steps earlier. The flags
  // therefore depend on how the record was reached, not on which record it is.
  EXPECT_FALSE(c.BOF() || c.EOF_());
}

TEST_P(Navigation, RecordNumbersAndBookmarksFindTheSameRecordAgain) {
  TKDBCursor& c = t.cursor;
  const bool physical = GetParam().order == Order::RecordNumber;
  // The record number of the n-th visible record: with a filter its rank
  // among all keys, the hidden ones included.
  auto numberOf = [&](int32_t n) {
    if (physical || !GetParam().filter) return n;
    c.GotoFirstRecord();
    c.SkipRecords(n - 1);
    return c.RecordNumber();
  };
  for (int32_t n : {1, 5, int32_t(expected.size())}) {
    const int32_t number = numberOf(n);
    const bool exact = c.SetToRecordNumber(number);
    // In record-number order with a filter, the number counts visible records, not slots. Slot 3
    // is deleted, so number 5 lands on slot 6 or later.
    EXPECT_EQ(c.PhysicalRecordNumber(), expected[size_t(n - 1)]) << n;
    if (physical) {
      EXPECT_FALSE(exact);  // no logical numbers in record-number order
      EXPECT_EQ(c.RecordNumber(), 0);
    } else {
      EXPECT_TRUE(exact);
      EXPECT_EQ(c.RecordNumber(), number);
    }
  }
  c.SetToRecordNumber(numberOf(4));
  const std::vector<uint8_t> mark = c.GetBookmark();
  EXPECT_EQ(mark.size(), c.BookmarkSize());
  c.SetToRecordNumber(numberOf(9));
  const std::vector<uint8_t> later = c.GetBookmark();
  // Bookmarks compare by place in the current order: the fourth visible record sorts before the
  // ninth, and swapping the arguments flips the sign.
  EXPECT_LT(c.CompareBookmarks(mark.data(), later.data()), 0);
  EXPECT_GT(c.CompareBookmarks(later.data(), mark.data()), 0);
  EXPECT_TRUE(c.SetToBookmark(mark.data(), false));
  EXPECT_EQ(c.PhysicalRecordNumber(), expected[3]);
  std::vector<uint8_t> buf(c.RecordSize());
  EXPECT_EQ(c.GetCurrentRecord(buf.data()), 0);
  // Moving to a bookmark puts the cursor on the record itself, so the next read gives the fifth
  // record. After SetToBegin, by contrast, the next read gives the first.
  EXPECT_EQ(c.GetNextRecord(buf.data()), 0);
  EXPECT_EQ(c.PhysicalRecordNumber(), expected[4]);
}

// Keeps a plain index beside the cursor and checks record and flags after each skip. A skip from
// EOF counts from the last record: with 160 records, +10 from index 155 clamps to 159 and sets
// EOF, and -1 then gives 158. GetPriorRecord from EOF would return 159 first.
TEST_P(Navigation, RandomSkipsFollowTheModelIncludingTheEnds) {
  TKDBCursor& c = t.cursor;
  const kdbtest::TestSeed seed(7);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> step(-15, 15);
  c.GotoFirstRecord();
  int64_t at = 0;
  const int64_t last = int64_t(expected.size()) - 1;
  for (int i = 0; i < 300; ++i) {
    const int32_t k = step(rng);
    c.SkipRecords(k);
    // A zero skip is left unchecked because the formulas below would expect both flags clear,
    // while an earlier overshoot may have left one set.
    if (k == 0) continue;
    const int64_t want = at + k;
    at = std::clamp<int64_t>(want, 0, last);
    ASSERT_EQ(c.PhysicalRecordNumber(), expected[size_t(at)]) << "step " << i << " by " << k;
    ASSERT_EQ(c.EOF_(), want > last) << "step " << i;
    ASSERT_EQ(c.BOF(), want < 0) << "step " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(EachOrder, Navigation,
                         ::testing::Values(NavCase{Order::ById, false, false}, NavCase{Order::ByName, false, false},
                                           NavCase{Order::RecordNumber, false, false},
                                           NavCase{Order::ById, true, false}, NavCase{Order::ByName, true, false},
                                           NavCase{Order::ById, false, true}, NavCase{Order::ByName, true, true},
                                           NavCase{Order::RecordNumber, false, true}),
                         [](const auto& info) { return CaseName(info.param); });

// With no records both end flags hold at once, and reading the current record gives
// kErrNoCurrentRecord rather than the BOF code a filled table gives.
TEST(NavigationEdges, EmptyTableHasNoRecordAtAll) {
  NavTable t{0, 512};
  TKDBCursor& c = t.cursor;
  std::vector<uint8_t> buf(c.RecordSize(), 7);
  c.SetToBegin();
  EXPECT_TRUE(c.BOF() && c.EOF_());
  EXPECT_EQ(c.GetNextRecord(buf.data()), kErrEOF);
  EXPECT_EQ(c.GetCurrentRecord(buf.data()), kErrNoCurrentRecord);
  EXPECT_EQ(c.CloneCurrentRecord(buf.data()), kErrNoCurrentRecord);
  EXPECT_EQ(c.RecordCount(), 0);
  EXPECT_EQ(c.RecordNumber(), 0);
}

TEST(NavigationEdges, OneRecordIsReturnedOnceEachWay) {
  NavTable t{1, 512};
  TKDBCursor& c = t.cursor;
  std::vector<uint8_t> buf(c.RecordSize());
  c.SetToBegin();
  EXPECT_EQ(c.GetNextRecord(buf.data()), 0);
  EXPECT_EQ(c.GetNextRecord(buf.data()), kErrEOF);
  EXPECT_TRUE(c.EOF_());
  // Stepping back from EOF returns the only record again instead of going straight to BOF.
  EXPECT_EQ(c.GetPriorRecord(buf.data()), 0);
  EXPECT_EQ(c.PhysicalRecordNumber(), 1);
}

TEST(NavigationEdges, BookmarkOfADeletedRecordLandsOnTheNextWithNearSetOnly) {
  NavTable t{50, 512};
  TKDBCursor& c = t.cursor;
  c.SetIndexPos(0);  // by ID: IDs rise with... the model's order
  c.SetToRecordNumber(10);
  const int32_t gone = c.PhysicalRecordNumber();
  const std::vector<uint8_t> mark = c.GetBookmark();
  c.SkipRecords(1);
  // The neighbour is noted before the delete, while both records can still be reached by position.
  const int32_t next = c.PhysicalRecordNumber();
  t.Delete(gone);
  c.RefreshRangeAndFilters();
  // Going to the start first gives the failed call below something to disturb: BOF still being set
  // shows that the cursor stayed put.
  c.SetToBegin();
  EXPECT_FALSE(c.SetToBookmark(mark.data(), false));
  EXPECT_TRUE(c.BOF());  // not moved
  // A near set succeeds on the next record.
  EXPECT_TRUE(c.SetToBookmark(mark.data(), true));
  EXPECT_EQ(c.PhysicalRecordNumber(), next);
  EXPECT_FALSE(c.BOF() || c.EOF_());
}

TEST(NavigationEdges, ADetectedChangeMovesOffADeletedRecordToTheNext) {
  NavTable t{40, 512};
  TKDBCursor& c = t.cursor;
  c.SetIndexPos(1);
  c.SetToRecordNumber(12);
  const int32_t gone = c.PhysicalRecordNumber();
  c.SkipRecords(1);
  const int32_t next = c.PhysicalRecordNumber();
  c.SkipRecords(-1);
  t.Delete(gone);
  c.ForceRefresh();
  EXPECT_EQ(c.RecordCount(), 39);
  EXPECT_EQ(c.PhysicalRecordNumber(), next);
  // The record that followed was number 13. Deleting number 12 moves it down one, so the cursor is
  // on a different record with the same number.
  EXPECT_EQ(c.RecordNumber(), 12);
}

// Uses one predicate both as the filter and to work out the expected count, then reports a single
// append and a single delete to the cursor, each with the record's bytes.
TEST(NavigationEdges, OneRecordsChangeUpdatesTheFilteredCountsWithoutAFullRefresh) {
  NavTable t{30, 512};
  TKDBCursor& c = t.cursor;
  const uint16_t amountOffset = t.AmountOffset();
  auto big = [amountOffset](const uint8_t* rec) {
    int32_t v = 0;
    std::memcpy(&v, rec + amountOffset + 1, 4);
    return v >= 50;
  };
  c.Filters().ActivateFilter(c.Filters().AddFilter(nullptr, nullptr, big));
  c.RefreshRangeAndFilters();
  int32_t visible = 0;
  for (const Row& r : t.rows) visible += r.amount >= 50;
  EXPECT_EQ(c.RecordCount(), visible);
  t.Append(5000, "Zed", 90);
  std::vector<uint8_t> rec(c.RecordSize());
  c.ReadRecord(31, false, true, rec.data(), 0);
  c.RefreshRangeAndFilterUpdate(31, rec.data(), nullptr);
  EXPECT_EQ(c.RecordCount(), visible + 1);
  c.GotoLastRecord();
  EXPECT_EQ(c.PhysicalRecordNumber(), 31);  // the highest ID
  const int32_t lowest = t.rows[0].recNo;
  std::vector<uint8_t> gone(c.RecordSize());
  // The bytes are read before the delete because the refresh afterwards needs the old contents,
  // and the test needs them to tell whether the record had been counted.
  c.ReadRecord(lowest, false, true, gone.data(), 0);
  const bool wasVisible = big(gone.data());
  t.Delete(lowest);
  c.RefreshRangeAndFilterDelete(lowest, gone.data());
  EXPECT_EQ(c.RecordCount(), visible + 1 - (wasVisible ? 1 : 0));
}

TEST(NavigationEdges, AFilterLeavingTwoRecordsReturnsExactlyThoseInIndexOrder) {
  NavTable t{300, 512};
  TKDBCursor& c = t.cursor;
  c.SetIndexPos(1);
  c.Filters().ActivateFilter(c.Filters().AddFilter(nullptr, nullptr, [](const uint8_t* rec) {
    int32_t id = 0;
    std::memcpy(&id, rec + 5, 4);
    // IDs don't repeat in 300 slots, since 37 and 1009 share no factor, so exactly two records
    // match.
    return id == t_firstID || id == t_secondID;
  }));
  c.RefreshRangeAndFilters();
  EXPECT_EQ(c.RecordCount(), 2);
  std::vector<uint8_t> buf(c.RecordSize());
  std::vector<int32_t> ids;
  c.SetToBegin();
  while (c.GetNextRecord(buf.data()) == 0) {
    int32_t id = 0;
    std::memcpy(&id, buf.data() + 5, 4);
    ids.push_back(id);
  }
  // Slot 3 holds "Gray", slot 6 "Dunn": by name, slot 6 comes first.
  EXPECT_EQ(ids, (std::vector<int32_t>{t_secondID, t_firstID}));
  EXPECT_TRUE(c.EOF_());
}

TEST(NavigationEdges, CloneCopiesFieldValuesButNotIdentity) {
  NavTable t{10, 512};
  TKDBCursor& c = t.cursor;
  // Filled with 0xAA so that the zero check at the end proves the clone call cleared the leading
  // bytes, rather than finding them already zero.
  std::vector<uint8_t> clone(c.RecordSize(), 0xAA);
  c.SetToBegin();
  EXPECT_EQ(c.CloneCurrentRecord(clone.data()), 0);  // BOF: the first record
  const uint8_t* current = c.CurrentRecordBuffer();
  const auto defs = kdbtest::OrderFields();
  const size_t from = defs[0].Offset;
  EXPECT_TRUE(std::equal(clone.begin() + long(from), clone.end(), current + from));
  EXPECT_TRUE(std::all_of(clone.begin(), clone.begin() + long(from), [](uint8_t b) { return b == 0; }));
}

TEST(NavigationEdges, IndexNameSelectsCaseBlindAndRejectsUnknownNames) {
  NavTable t{20, 512};
  TKDBCursor& c = t.cursor;
  c.SetIndexName("byname");
  EXPECT_EQ(c.IndexPos(), 1);
  c.SetIndexName("");
  EXPECT_EQ(c.IndexPos(), 0);
  try {
    c.SetIndexName("NoSuchIndex");
    FAIL() << "no error";
  } catch (const EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrInvalidIndexName);
  }
  EXPECT_EQ(c.IndexPos(), 0);
}

TEST(NavigationEdges, IndexNameFollowsTheActiveIndexAcrossAReopen) {
  NavTable t{20, 512};
  TKDBCursor& c = t.cursor;
  c.SetIndexName("byname");
  // The name comes back as the index defines it, not in the lower case used to select it.
  EXPECT_EQ(c.IndexName(), "ByName");
  c.CloseCursor();
  c.OpenCursor();  // opens on the primary index
  EXPECT_EQ(c.IndexPos(), 0);
  c.SetIndexName("byname");
  EXPECT_EQ(c.IndexPos(), 1) << "the name asked for before the close must still select its index";
}

// The position is tied to the record, not to its rank, so changing between name, ID and
// record-number order must keep the physical record number.
TEST(NavigationEdges, ChangingTheIndexStaysOnTheSameRecord) {
  NavTable t{60, 512};
  TKDBCursor& c = t.cursor;
  c.SetIndexPos(1);
  c.SetToRecordNumber(17);
  const int32_t here = c.PhysicalRecordNumber();
  c.SetIndexPos(0);
  EXPECT_EQ(c.PhysicalRecordNumber(), here);
  c.SetIndexPos(kRecordNumberOrder);
  EXPECT_EQ(c.PhysicalRecordNumber(), here);
}

// The buffer passed to a locked read is input as well as output: its hash from the earlier read is
// compared with the stored record. That is why GetNextRecord fills it first.
TEST(NavigationEdges, LockedReadOfAChangedRecordRaisesRecordChanged) {
  NavTable t{5, 512};
  t.cursor.SetExclusive(false);  // the hash comparison applies to shared cursors
  TKDBCursor& c = t.cursor;
  std::vector<uint8_t> buf(c.RecordSize());
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(buf.data()), 0);
  EXPECT_EQ(c.GetCurrentRecord(buf.data(), true), 0);
  const int32_t here = c.PhysicalRecordNumber();
  EXPECT_TRUE(c.TableManager()->RecordIsLocked(here));  // pessimistic by default
  // The lock from the successful read is released by hand, so the final lock check reflects only
  // what the failed read left behind.
  c.TableManager()->UnlockRecord(here);
  std::vector<uint8_t> stale = buf;
  stale[9] ^= 0xFF;  // the hash the caller read no longer matches
  try {
    c.GetCurrentRecord(stale.data(), true);
    FAIL() << "no error";
  } catch (const EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrRecordChanged);
  }
  EXPECT_FALSE(c.TableManager()->RecordIsLocked(here));  // let go again
  EXPECT_EQ(c.PhysicalRecordNumber(), here);
}

}  // namespace
