/*
 * Checks the low-level parts of a cursor against small tables: block arithmetic, read-ahead
 * lengths, free chains of records and blocks, page lookups and the index level counter. Most tests
 * open an exclusive cursor on the orders table through one shared fixture, then drive the cursor's
 * internal calls directly. Records, pages and blocks are fetched or allocated, changed while held,
 * and handed back with the matching put call before the next step. Expected numbers depend on what
 * earlier steps left in the table, so the order of statements within a test matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cursor_test_util.h"
#include "tests/engine/storage/fake_table.h"
#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_blob_file.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_page.h"

using namespace kdb;

namespace {

TEST(CursorAccess, BlockCountsForLengthsAndOffsets) {
  struct Case {
    int64_t length, offset;
    int32_t blocks;
  };
  // With 494 bytes per block, 988 bytes fill exactly two blocks and 989 need a third. Starting at
  // offset 10 leaves 990 bytes of 1000, still three blocks. Nothing left to transfer, as in 0 from
  // 0 or 100 from 100, counts as one block, not zero.
  const Case cases[] = {{0, 0, 1},   {100, 100, 1}, {1000, 0, 3},  {494, 0, 1},
                        {495, 0, 2}, {1000, 10, 3}, {988, 0, 2},   {989, 0, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(TKDBCursor::CalcBlockCount(c.length, c.offset, 494), c.blocks)
        << c.length << " from " << c.offset;
}

// The cursor is built from the shop's database, so shop must stay declared before it: members are
// constructed in this order and destroyed in reverse.
struct OpenOrders {
  kdbtest::Shop shop;
  TKDBCursor cursor{*shop.db};
  OpenOrders() {
    cursor.SetTableName("orders");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
  }
};

TEST(CursorAccess, RecordNumberReadAheadPassesShortGapsOnly) {
  OpenOrders t;
  TKDBCursor& c = t.cursor;
  c.SetActiveIndex(kRecordNumberOrder);
  TKDBBitmap& bits = c.FilterBitmap();
  bits.SetBitCount(20);
  auto visible = [&](int from, int to) {
    for (int r = from; r <= to; ++r) bits.SetBit(r);
  };
  // Records 11 and 12 form a gap of two. A run of 16 from record 1 crosses it to reach 16, and the
  // run from 20 in the other direction crosses it too.
  visible(1, 10);
  visible(13, 20);
  c.SetCurRecordNumber(1);
  EXPECT_EQ(c.CalcPhysicalReadAhead(16, 1), 16);
  c.SetCurRecordNumber(20);
  EXPECT_EQ(c.CalcPhysicalReadAhead(16, 2), 16);
  c.SetCurRecordNumber(17);
  EXPECT_EQ(c.CalcPhysicalReadAhead(16, 1), 4);  // the set ends at 20

  bits.ClearBits();
  visible(1, 4);
  // The gap is now ten records, 5 to 14, so the run from 1 ends at record 4.
  visible(15, 20);
  c.SetCurRecordNumber(1);
  EXPECT_EQ(c.CalcPhysicalReadAhead(16, 1), 4);

  // The caches get at least the dataset's read-ahead and the counters grow.
  c.SetReadAheadRecords(10);
  // The bitmap alone would give 4; the dataset's setting of 10 raises it. The totals below show
  // that only this call is counted, not the CalcPhysicalReadAhead calls above.
  EXPECT_EQ(c.CalcRecordReadAhead(16, 1), 10);
  EXPECT_EQ(c.TotalReadAheads(), 1);
  EXPECT_EQ(c.TotalSizeReadAheads(), 10);
}

// A filtered pass loads in runs only records the filter passes: reading
// in index order stops a run at a record the filter hides, and a pass over
// a filter's candidates reads on through the candidates ahead.
TEST(CursorAccess, FilteredReadAheadLoadsOnlyRecordsThatPass) {
  kdbtest::Shop shop;
  kdbtest::FillOrders(*shop.db, 400);
  TKDBCursor c(*shop.db);
  c.SetTableName("orders");
  c.SetExclusive(true);
  c.OpenCursor();
  auto amountOf = [&c](const uint8_t* rec) {
    uint8_t value[4];
    bool blank = false;
    c.GetField(2, rec, value, blank);
    return GetLEInt32(value);
  };
  // Amounts are the record numbers: 1-5 and 396-400 pass.
  c.ActivateFilter(c.AddFilter([&](const uint8_t* rec) {
    const int32_t amount = amountOf(rec);
    return amount <= 5 || amount > 395;
  }));
  // Dropping the buffers makes the pass start with cache misses; records still cached would not
  // add to the read-ahead total.
  c.FreeBuffers(false, false, false);
  const int64_t before = c.TotalSizeReadAheads();
  std::vector<uint8_t> rec(c.RecordSize());
  std::vector<int32_t> seen;
  c.SetToBegin();
  while (c.GetNextRecord(rec.data()) == 0) seen.push_back(amountOf(rec.data()));
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5, 396, 397, 398, 399, 400}));
  // Two runs of five; the cache would allow far longer ones (the whole leaf
  // holds consecutive record numbers).
  EXPECT_EQ(c.TotalSizeReadAheads() - before, 10);

  // A pass over candidates 1-5 and 40-42 loads 1-5 on its first miss.
  c.FreeBuffers(false, false, false);
  TKDBBitmap candidates;
  candidates.SetBitCount(400);
  // Records 6 to 39 are not candidates, so the run starting at 1 stops after five records and
  // never reaches 40.
  for (int32_t r : {1, 2, 3, 4, 5, 40, 41, 42}) candidates.SetBit(r);
  const int64_t passBefore = c.TotalSizeReadAheads();
  ASSERT_TRUE(c.ReadRecordAhead(1, candidates, rec.data()));
  EXPECT_EQ(amountOf(rec.data()), 1);
  EXPECT_EQ(c.TotalSizeReadAheads() - passBefore, 5);
  c.CloseCursor();
}

TEST(CursorAccess, FreedRecordsAreReusedInReverseOrder) {
  OpenOrders t;
  TKDBCursor& c = t.cursor;
  for (int32_t expected = 1; expected <= 5; ++expected) {
    TKDBRecord* record = nullptr;
    c.AllocateRecord(record);
    EXPECT_EQ(record->Number(), expected);
    EXPECT_EQ(record->OriginalNumber(), expected);
    record->SetStatus(kdbRecordLive);
    record->SetHash(c.RecordBuffers().CalcRecordHash(record->Buffer()));
    c.PutRecord(record);
  }
  EXPECT_EQ(c.PhysicalRecordsUsed(), 5);
  for (int32_t n : {2, 3, 4}) {
    TKDBRecord* record = nullptr;
    ASSERT_TRUE(c.GetRecord(n, false, true, record));
    c.AddFreeRecord(record);
    EXPECT_EQ(record->Status(), kdbRecordDeleted);
    c.PutRecord(record);
  }
  // Freeing 2, 3, 4 puts each at the head of the chain, so 4 comes back first. Once the chain is
  // empty, the next number is one past the five records used.
  for (int32_t expected : {4, 3, 2, 6}) {
    TKDBRecord* record = nullptr;
    c.AllocateRecord(record);
    EXPECT_EQ(record->Number(), expected);
    c.PutRecord(record);
  }
  // The first freed record of an empty chain ends it.
  TKDBRecord* record = nullptr;
  ASSERT_TRUE(c.GetRecord(5, false, true, record));
  c.AddFreeRecord(record);
  EXPECT_EQ(record->NextFreeNumber(), 0);
  c.PutRecord(record);
  EXPECT_EQ(c.GetNextFreeRecordNumber(), 5);

  // The filler byte ensures the status and number checked below were really written by the read.
  std::vector<uint8_t> copy(c.RecordSize(), 0xAA);
  ASSERT_TRUE(c.ReadRecord(1, false, true, copy.data()));
  EXPECT_EQ(copy[0], kdbRecordLive);
  EXPECT_EQ(GetLEInt32(copy.data() + 1), 1);
}

TEST(CursorAccess, EmptyIndexAndMissingTextParametersAnswerWithoutPages) {
  OpenOrders t;
  TKDBCursor& c = t.cursor;
  TKDBPage* page = nullptr;
  // Starts as true so that the check below proves the call cleared it.
  bool retry = true;
  EXPECT_FALSE(c.GetRootPage(page, retry));
  EXPECT_FALSE(retry);
  EXPECT_EQ(page, nullptr);
  EXPECT_FALSE(c.GetTextParamsPage(page));

  // A parameter chain whose first page is not a parameter page is corrupt.
  c.AllocatePage(page);
  page->SetPageType(ptExternal);
  const int32_t number = page->Number();
  c.PutPage(page);
  c.SetTextParamsPageNumber(number);
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { c.GetTextParamsPage(page); }), kErrIndexCorrupt);
}

TEST(CursorAccess, DescentLevelsStopAtTheDeepestTree) {
  OpenOrders t;
  TKDBCursor& c = t.cursor;
  // The level starts at 1, so one step fewer than the maximum reaches the deepest level; the next
  // step must raise the error.
  for (int i = 1; i < kMaxIndexLevels; ++i) c.IncIndexLevel();
  EXPECT_EQ(c.CurIndexLevel(), kMaxIndexLevels);
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { c.IncIndexLevel(); }), kErrIndexCorrupt);
  // More steps down than there are levels, to show that the count stays at 1.
  for (int i = 0; i < kMaxIndexLevels + 3; ++i) c.DecIndexLevel();
  EXPECT_EQ(c.CurIndexLevel(), 1);
}

}  // namespace


namespace {

TEST(CursorAccess, BlocksComeFromTheFreeChainBeforeTheFileGrows) {
  OpenOrders t;
  TKDBCursor& c = t.cursor;
  kdbtest::FakeTable owner;
  TKDBBlobFile blobs(owner);
  blobs.SetBlobBlockSize(512);
  blobs.SetFileName(t.shop.dir.File("orders_blocks.blb"));
  blobs.CreateFile();
  c.SetBlobFile(&blobs);
  for (int32_t expected = 1; expected <= 3; ++expected) {
    TKDBBlock* block = nullptr;
    c.AllocateBlock(block);
    EXPECT_EQ(block->Number(), expected);
    EXPECT_EQ(c.ReadAheadBlocks(), 1);
    block->SetNextNumber(0);
    c.PutBlock(block);
  }
  // Blocks 2 and then 1 on the free chain.
  TKDBBlock* block = nullptr;
  // The last argument replaces the read-ahead of 1 that allocation left behind.
  ASSERT_TRUE(c.GetBlock(2, false, block, 5));
  EXPECT_EQ(c.ReadAheadBlocks(), 5);
  block->SetNextNumber(1);
  c.PutBlock(block);
  // The chain runs 2, 1 and ends there, because block 1 still has the next number 0 from the loop
  // above. The third allocation therefore extends the file to block 4.
  c.SetNextFreeBlockNumber(2);
  for (int32_t expected : {2, 1, 4}) {
    c.AllocateBlock(block);
    EXPECT_EQ(block->Number(), expected);
    c.PutBlock(block);
  }
  // Allocation without a blob file must raise an error. Detaching also matters because blobs is
  // declared after the cursor and is destroyed before it.
  c.SetBlobFile(nullptr);
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { c.AllocateBlock(block); }), kErrBlobsCorrupt);
}

}  // namespace
