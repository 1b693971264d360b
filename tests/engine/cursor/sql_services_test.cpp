/*
 * Tests cursor filters, the error raised when no SQL layer is present, the filling of partial
 * keys, and text index keys. The filter tests need no table on disk: FakeTable answers the
 * questions TKDBCursorFilters asks of its host, and its public members set the view and record
 * what the filters did. A test sets the order or range first, then adds and activates filters, and
 * last reads the bitmap and record count. The key tests work on bytes alone and check single
 * offsets.
 */
#include "engine/cursor/kdb_sql_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_engine_hooks.h"
#include "engine/sql/kdb_expr_token.h"

namespace kdb {
namespace {

// A table of records held in memory: each record is a null flag and an
// INTEGER at offset 0; the active index is on that field.
class FakeTable : public TKDBFilterHost {
 public:
  explicit FakeTable(std::vector<std::int32_t> values, std::vector<bool> deleted = {})
      : values_(std::move(values)), deleted_(std::move(deleted)) {
    // A deleted list that is short or left out is padded with false, so each value has a flag and
    // the two vectors can share an index.
    deleted_.resize(values_.size(), false);
    // One flag byte and the four bytes of the INTEGER, the same size as a record here.
    layout_.KeySize = 5;
    layout_.Fields.push_back({1, 6, 4, 0, false});
  }

  std::string FilterTableName() const override { return "t"; }
  std::int32_t FilterLocaleID() const override { return 0; }
  std::int32_t PhysicalRecordsUsed() const override { return static_cast<std::int32_t>(values_.size()); }
  std::int32_t TableRecordCount() const override {
    return static_cast<std::int32_t>(std::count(deleted_.begin(), deleted_.end(), false));
  }
  bool InRecordNumberOrder() const override { return recordNumberOrder; }
  bool HasRange() const override { return static_cast<bool>(range); }
  // Bit numbers are record numbers and start at 1, so values_[0] sets bit 1. Deleted slots are
  // left out. The range function must be set, since calling an empty std::function throws;
  // HasRange tells the caller whether it is.
  void AddRangeToBitmap(TKDBBitmap& bitmap) override {
    for (std::size_t i = 0; i < values_.size(); ++i)
      if (!deleted_[i] && range(values_[i])) bitmap.SetBit(static_cast<std::int32_t>(i + 1));
  }
  bool RecordInRange(const std::uint8_t* record) override { return range(Value(record)); }
  std::size_t FilterRecordSize() const override { return 5; }
  bool ReadFilterRecord(std::int32_t n, std::uint8_t* buffer) override {
    // Counted before the deleted check, so a read of a deleted slot counts too. That makes the
    // counter a measure of slots visited, not of records returned.
    ++reads;
    if (deleted_[static_cast<std::size_t>(n - 1)]) return false;
    Fill(values_[static_cast<std::size_t>(n - 1)], buffer);
    return true;
  }
  // The counter holds the locks open at the moment, not how many were taken; zero after a call
  // means each begin had its end.
  void BeginFilterRead() override { ++readLocks; }
  void EndFilterRead() override { --readLocks; }
  std::uint8_t ActiveIndexPos() const override { return recordNumberOrder ? 255 : 1; }
  const TKDBKeyLayout& ActiveKeyLayout() const override { return layout_; }

  static void Fill(std::int32_t v, std::uint8_t* buffer) {
    buffer[0] = 1;
    // The value starts at offset 1, which is not aligned for a 32-bit integer, so it is copied
    // bytewise here and in Value.
    std::memcpy(buffer + 1, &v, 4);
  }
  static std::int32_t Value(const std::uint8_t* record) {
    std::int32_t v;
    std::memcpy(&v, record + 1, 4);
    return v;
  }

  bool recordNumberOrder = false;
  std::function<bool(std::int32_t)> range;
  int reads = 0;
  int readLocks = 0;

 private:
  std::vector<std::int32_t> values_;
  std::vector<bool> deleted_;
  TKDBKeyLayout layout_;
};

// Passes n back in as the place to search on from, and takes the bit found out of it. Starting
// from 0 lets record 1 be found first.
std::vector<std::int32_t> SetBits(const TKDBBitmap& b) {
  std::vector<std::int32_t> out;
  std::int32_t n = 0;
  while (b.NextBitSet(n)) out.push_back(n);
  return out;
}

TEST(CursorFilters, RecordNumberOrderVisitsEverySlotAndCountsLiveRecords) {
  FakeTable table({1, 2, 3, 4}, {false, true, false, false});
  table.recordNumberOrder = true;
  TKDBCursorFilters filters(table);
  // No filter was added: record-number order is enough to put the filters in effect.
  filters.UpdateFiltersInEffect();
  EXPECT_TRUE(filters.FFiltersInEffect);
  filters.Refresh();
  // The bitmap and the count differ on purpose: deleted slot 2 keeps its bit, while the count
  // takes in the three live records only.
  EXPECT_EQ(SetBits(filters.FFilterBitmap), (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(filters.FFilterRecordCount, 3);
  EXPECT_TRUE(filters.VerifyRecordInFilters(2, nullptr, true)) << "every slot passes in record-number order";
}

TEST(CursorFilters, CallbackFilterKeepsAcceptedRecordsAndDropRestoresTheView) {
  FakeTable table({5, 3, 9, 1, 7, 2, 8, 6, 4, 10}, {false, false, false, false, false, false, false, false, true, false});
  TKDBCursorFilters filters(table);
  filters.FilterIndexThreshhold = 30;
  const std::int32_t h = filters.AddFilter(nullptr, nullptr, [](const std::uint8_t* r) {
    const std::int32_t v = FakeTable::Value(r);
    return v == 9 || v == 2 || v == 4;  // 4 is in a deleted slot
  });
  EXPECT_GE(h, 1);
  EXPECT_FALSE(filters.FFiltersInEffect) << "not active until activated";

  filters.ActivateFilter(h);
  EXPECT_TRUE(filters.FFiltersInEffect);
  EXPECT_TRUE(filters.HasActiveCallbackFilter());
  EXPECT_EQ(filters.FFilterRecordCount, 2);
  // Values 9 and 2 sit in records 3 and 6. Record 9 holds 4, which the callback would accept, but
  // its slot is deleted.
  EXPECT_EQ(SetBits(filters.FFilterBitmap), (std::vector<std::int32_t>{3, 6}));
  EXPECT_EQ(table.readLocks, 0) << "every read lock released";
  // Few enough visible records: their keys are kept in index order.
  ASSERT_TRUE(filters.FilterKeysInUse());
  ASSERT_EQ(filters.FilterKeys().size(), 2u);
  // In a key the integer is stored high byte first with its sign bit flipped, so 2 becomes 80 00
  // 00 02 and plain byte comparison sorts negative values before positive ones. Record 6 (value 2)
  // comes before record 3 (value 9), which shows key order rather than record order.
  EXPECT_EQ(filters.FilterKeys()[0], (std::vector<std::uint8_t>{1, 0x80, 0, 0, 2}));
  EXPECT_EQ(filters.FilterKeys()[1], (std::vector<std::uint8_t>{1, 0x80, 0, 0, 9}));

  // Upkeep: an edited record leaves the filter, another joins it.
  std::uint8_t rec[5];
  FakeTable::Fill(1, rec);
  EXPECT_FALSE(filters.VerifyRecordInFilters(4, rec, false));
  // The verdict follows the buffer passed in, not the stored record: record 1 still holds 5 in the
  // table, yet passes with 9.
  FakeTable::Fill(9, rec);
  EXPECT_TRUE(filters.VerifyRecordInFilters(1, rec, false));
  EXPECT_FALSE(filters.VerifyRecordInFilters(1, rec, true)) << "a deleted record is never visible";

  // Deactivating keeps the filter defined under its handle; dropping it removes it, and the handle
  // is refused from then on.
  filters.DeactivateFilter(h);
  EXPECT_FALSE(filters.FFiltersInEffect);
  EXPECT_EQ(filters.FilterCount(), 1u);
  filters.DropFilter(h);
  EXPECT_EQ(filters.FilterCount(), 0u);
  EXPECT_THROW(filters.ActivateFilter(h), EKDBEngineError);
}

TEST(CursorFilters, RangeAndFilterCombine) {
  FakeTable table({5, 3, 9, 1, 7, 2, 8, 6});
  table.range = [](std::int32_t v) { return v >= 3 && v <= 8; };
  TKDBCursorFilters filters(table);
  filters.ActivateFilter(filters.AddFilter(nullptr, nullptr, [](const std::uint8_t* r) {
    return FakeTable::Value(r) % 2 == 0;
  }));
  // The range is inclusive at both ends, so 5, 3, 7, 8 and 6 are in it. Of these the filter keeps
  // 8 and 6, in records 7 and 8. Record 6 holds 2, which is even but outside the range.
  EXPECT_EQ(SetBits(filters.FRangeBitmap), (std::vector<std::int32_t>{1, 2, 5, 7, 8}));
  EXPECT_EQ(SetBits(filters.FFilterBitmap), (std::vector<std::int32_t>{7, 8}));
  EXPECT_EQ(filters.FFilterRecordCount, 2);
  EXPECT_FALSE(filters.FilterKeysInUse()) << "no key list with a range";
  // The filter read only the records inside the range.
  EXPECT_EQ(table.reads, 5);
}

TEST(CursorFilters, LimitsAndMissingExpressionServicesAreEngineErrors) {
  FakeTable table({1});
  TKDBCursorFilters filters(table);
  try {
    filters.AddFilter(nullptr, nullptr, nullptr);
    FAIL();
  } catch (const EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrFilterError);
    EXPECT_EQ(e.ErrorMessage(), "invalid filter specified");
  }
  const std::string expr = "Amount > 5";
  try {
    filters.AddFilter(&expr, nullptr, nullptr);
    FAIL();
  } catch (const EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrFilterError);
    EXPECT_EQ(e.ErrorTableName(), "t");
  }
  EXPECT_EQ(filters.FilterCount(), 0u) << "a failing filter adds nothing";
  // Adding exactly 64 succeeds only because the two failed attempts above took up no place; the
  // next one is over the limit.
  for (int i = 0; i < 64; ++i) filters.AddFilter(nullptr, nullptr, [](const std::uint8_t*) { return true; });
  try {
    filters.AddFilter(nullptr, nullptr, [](const std::uint8_t*) { return true; });
    FAIL();
  } catch (const EKDBEngineError& e) {
    EXPECT_STREQ(e.what(), "KDB Engine Error # 9482 Too many filters defined for the table 't'");
  }
}

TEST(SQLServices, CallsWithoutTheSQLLayerRaiseAClearError) {
  // The error can be seen only while the service function is unset, so a build that installs it
  // skips the test.
  if (SQLServices().EvaluateExpression) GTEST_SKIP() << "the SQL layer is installed";
  try {
    TKDBExprToken token;
    EvaluateFieldExpression(token, nullptr, 0, {});
    FAIL();
  } catch (const EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrSQLExecution);
  }
}

TEST(KeyFills, FillTheRestOfAKeyWithItsLowestOrHighestValues) {
  // INTEGER ascending, then a 10-character string descending, not unique.
  TKDBKeyLayout layout;
  layout.Fields.push_back({1, 6, 4, 0, false});
  layout.Fields.push_back({2, 1, 11, 5, true});
  layout.KeyUnique = false;
  layout.KeySize = layout.CalcKeySize();
  // The string part takes one byte more than its length of 11, and a key that is not unique ends
  // in a 4-byte RecordID: offsets 0 to 4, 5 to 16 and 17 to 20.
  ASSERT_EQ(layout.KeySize, 5 + 12 + 4);
  std::array<std::uint8_t, 256> map{};
  for (int i = 0; i < 256; ++i) map[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  map[255] = 0xFE;  // a locale whose highest character is not 255

  std::vector<std::uint8_t> low(layout.KeySize, 0xAA), high(layout.KeySize, 0xAA);
  // Filling starts at offset 3, in the middle of the integer, so the 0xAA bytes before it stand
  // for a key prefix that must survive.
  FillLowKey(layout, map, low.data(), 3);
  FillHighKey(layout, map, high.data(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(low[static_cast<std::size_t>(i)], 0xAA);
  EXPECT_EQ(low[3], 0x00);
  EXPECT_EQ(high[3], 0xFF);
  EXPECT_EQ(low[5], 0xFE) << "a descending string starts from the locale's highest character";
  EXPECT_EQ(high[5], 0x00);
  EXPECT_EQ(low[16], 0xFE);
  // The suffix sorts ascending even after a descending field, so the low key returns to 0x00 here.
  EXPECT_EQ(low[17], 0x00) << "RecordID suffix";
  EXPECT_EQ(high[20], 0xFF);
}

TEST(TextIndexWords, KeysSkipStopWordsAndUpdatesTouchOnlyChangedWords) {
  TKDBLocaleStringList stop;
  TKDBCharSet space, include;
  TKDBEngineHooks::GetDefaultTextIndexParams(stop, space, include);
  // The key holds the field number, then the word in upper case from offset 3, and the record ID
  // in the last four bytes, encoded as an INTEGER is: 7 gives 80 00 00 07.
  const std::vector<std::uint8_t> key = TextIndexKey(3, "caf\xE9", 7, 1033);
  ASSERT_EQ(key.size(), 68u);
  EXPECT_EQ(key[0], 1);
  EXPECT_EQ(key[2], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&key[3])), "CAF\xC9");
  EXPECT_EQ(key[64], 0x80);
  EXPECT_EQ(key[67], 7);

  TKDBEngineHooks hooks;
  auto split = [&](const std::string& text) {
    TKDBLocaleStringList words;
    words.SetSorted(false);
    hooks.BuildWordList("t", "f", text.data(), text.size(), words, space, include, false, false);
    return words;
  };
  // "the" is a stop word and gets no key, which leaves two.
  EXPECT_EQ(TextIndexKeys(3, split("the red shirt"), stop, 7, 0).size(), 2u);
  // "shirt" is in both texts under the same record ID, so its key stays and only the words that
  // differ are touched.
  const TKDBTextIndexChanges same = TextIndexKeyChanges(3, split("red shirt"), split("blue shirt"), stop, 7, 7, 0);
  ASSERT_EQ(same.Delete.size(), 1u);
  ASSERT_EQ(same.Insert.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&same.Delete[0][3])), "RED");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&same.Insert[0][3])), "BLUE");
  // The words are equal, but each key ends in the record ID, so going from 7 to 8 replaces both
  // keys.
  const TKDBTextIndexChanges moved = TextIndexKeyChanges(3, split("red shirt"), split("red shirt"), stop, 7, 8, 0);
  EXPECT_EQ(moved.Delete.size(), 2u);
  EXPECT_EQ(moved.Insert.size(), 2u);
}

}  // namespace
}  // namespace kdb
