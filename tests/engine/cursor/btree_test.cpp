#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/lib/kdb_errors.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/lib/kdb_locale.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"
#include "engine/storage/kdb_keys.h"
#include "tests/support/kdb_test_seed.h"
#include "tests/support/storage_test_util.h"

using namespace kdb;

namespace {

TKDBDigest Digest(uint8_t seed) {
  uint8_t bytes[16];
  for (size_t i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(seed + i);
  return DigestFromBytes(bytes);
}

// A table with one integer field "Code" and the record-ID pseudo field.
class TreeTable : public TKDBIndexFileOwner {
 public:
  TreeTable() {
    code.FieldNum = 1;
    code.FieldName = "Code";
    code.DataType = kdbInteger;
    code.DataSize = 4;
    code.Offset = 25;
    name.FieldNum = 2;
    name.FieldName = "Name";
    name.DataType = kdbString;
    name.DataSize = 336;
    name.Offset = 30;
    recordID.FieldNum = 0xFFFF;
    recordID.FieldName = "RecordID";
    recordID.DataType = kdbInteger;
    recordID.DataSize = 4;
    recordID.Offset = 5;
  }
  std::string TableName() const override { return "Tree"; }
  void MarkWrittenTo() override {}
  bool WrittenTo() const override { return true; }
  // Stands in for another process's change found on a cache miss: the
  // buffers are dropped and the fetch answers "retry".
  bool ReadLockForMiss(TKDBBufferReader*) override {
    if (changedMisses == 0 || file == nullptr) return true;
    --changedMisses;
    file->FreeBuffers();
    return false;
  }
  void BufferSettings(TKDBFileKind, int64_t& maxSize, int& maxCount) const override {
    maxSize = 1 << 20;
    maxCount = maxBuffers;  // small: pages leave the cache and come back from disk
  }
  TKDBDigest SignatureDigest() const override { return Digest(1); }
  TKDBDigest DefaultSignatureDigest() const override { return Digest(100); }
  int32_t IndexPageSize() const override { return pageSize; }
  const TKDBFieldDefinition* FieldDefinitionByNumber(uint16_t num) const override {
    if (num == 1) return &code;
    if (num == 2) return &name;
    if (num == 0xFFFF) return &recordID;
    return nullptr;
  }
  TKDBFieldDefinition code, name, recordID;
  int32_t pageSize = 128;
  int maxBuffers = 48;
  int changedMisses = 0;
  TKDBIndexFile* file = nullptr;
};

// Key of the non-unique index on Code: flag, value, RecordID suffix.
using Entry = std::pair<int32_t, int32_t>;  // (code, record ID = record number)

std::vector<uint8_t> KeyOf(const Entry& e) {
  std::vector<uint8_t> key(9, 0);
  key[0] = 1;
  IntegerToKey(e.first, key.data() + 1);
  IntegerToKey(e.second, key.data() + 5);
  return key;
}

Entry EntryOf(const uint8_t* key) { return {KeyToInteger(key + 1), KeyToInteger(key + 5)}; }

// Depth of the tree: pages on the leftmost path.
int TreeDepth(TKDBCursor& cursor) {
  int depth = 0;
  int32_t number = cursor.GetRootPageNumber();
  while (number != 0) {
    ++depth;
    TKDBPage* page = nullptr;
    EXPECT_TRUE(cursor.GetPage(number, page));
    number = page->IsLeaf() ? 0 : page->GetRecordNumber(1);
    cursor.PutPage(page);
  }
  return depth;
}

struct TreeFixture {
  kdbtest::TempDir dir;
  TreeTable table;
  std::unique_ptr<TKDBIndexFile> file;
  std::unique_ptr<TKDBCursor> cursor;

  explicit TreeFixture(int32_t pageSize, uint8_t compression, bool statistics = true) {
    table.pageSize = pageSize;
    file = std::make_unique<TKDBIndexFile>(table);
    file->SetFileName(dir.File("tree.idx"));
    file->CreateFile();
    file->SetIndexDefinition(0, AutomaticPrimaryIndex());
    TKDBIndexDefinition d;
    d.IndexName = "ByCode";
    d.KeySize = 9;
    d.KeyCompressionType = compression;
    d.KeyFieldCount = 1;
    d.KeyFields[0] = 1;
    d.NoKeyStatistics = !statistics;
    file->AddSecondaryIndex(d);
    cursor = std::make_unique<TKDBCursor>(*file, 1);
  }

  void Reopen() {
    cursor.reset();
    file->FlushBuffers();
    file->WriteHeader(true);
    file->WriteIndexDefinitions(true);
    file->CloseFile();
    file = std::make_unique<TKDBIndexFile>(table);
    file->SetFileName(dir.File("tree.idx"));
    file->OpenFile();
    cursor = std::make_unique<TKDBCursor>(*file, 1);
  }

  int PageType(int32_t number) {
    TKDBPage* page = nullptr;
    EXPECT_TRUE(cursor->GetPage(number, page));
    const int type = page->PageType();
    cursor->PutPage(page);
    return type;
  }

  int Depth() { return TreeDepth(*cursor); }
};

// The tree verifies, and both walks meet every model entry in order with
// its logical position and record number; searches find the positions.
void ExpectMatchesModel(TreeFixture& t, const std::set<Entry>& model, std::mt19937& rng,
                        bool statistics = true) {
  TKDBCursor& c = *t.cursor;
  const int32_t root = c.GetRootPageNumber();
  ASSERT_EQ(root == 0, model.empty());
  if (model.empty()) {
    bool retry = true;
    EXPECT_FALSE(c.GotoFirstKey(retry));
    EXPECT_FALSE(retry);
    return;
  }
  ASSERT_TRUE(c.VerifyIndexPage(root, nullptr, statistics ? int64_t(model.size()) : -1));
  bool retry = false;
  ASSERT_TRUE(c.GotoFirstKey(retry));
  std::vector<uint8_t> key(9);
  int64_t rank = 1;
  for (auto it = model.begin(); it != model.end(); ++it, ++rank) {
    c.GetCurrentKey(key.data());
    ASSERT_EQ(EntryOf(key.data()), *it) << "at rank " << rank;
    ASSERT_EQ(c.CurrentSlotRecordNumber(), it->second);
    if (statistics) {
      ASSERT_EQ(c.SequenceNumber(), rank);
    }
    const bool stepped = c.StepForward(retry);
    ASSERT_EQ(stepped, std::next(it) != model.end());
  }
  ASSERT_TRUE(c.GotoLastKey(retry));
  rank = int64_t(model.size());
  for (auto it = model.rbegin(); it != model.rend(); ++it, --rank) {
    c.GetCurrentKey(key.data());
    ASSERT_EQ(EntryOf(key.data()), *it);
    if (statistics) {
      ASSERT_EQ(c.SequenceNumber(), rank);
    }
    c.StepBackward(retry);
  }
  // A few exact searches and one for a key between entries.
  std::uniform_int_distribution<size_t> pick(0, model.size() - 1);
  for (int i = 0; i < 3; ++i) {
    const size_t r = pick(rng);
    const Entry e = *std::next(model.begin(), std::ptrdiff_t(r));
    const std::vector<uint8_t> k = KeyOf(e);
    ASSERT_TRUE(c.FindIndexKey(k.data()));
    ASSERT_TRUE(c.VerifyIndexKey(k.data(), e.second));
    ASSERT_TRUE(c.SeekKey(k.data(), false, retry));
    if (statistics) {
      ASSERT_EQ(c.SequenceNumber(), int64_t(r) + 1);
    }
  }
  // Range bounds: first key not below the begin key, last not above the end.
  {
    std::uniform_int_distribution<int32_t> codes(model.begin()->first - 2,
                                                 model.rbegin()->first + 2);
    int32_t b = codes(rng), e = codes(rng);
    const Entry lo{b, 0}, hi{e, INT32_MAX};
    c.SetBeginKey(KeyOf(lo).data());
    c.SetEndKey(KeyOf(hi).data());
    c.ActivateRange();
    c.CalcRangeSequenceNumbers();
    if (b > e) {
      EXPECT_EQ(c.BeginSequenceNumber(), 0);
      EXPECT_EQ(c.EndSequenceNumber(), 0);
    } else if (statistics) {
      const auto first = model.lower_bound(lo);
      const auto last = model.upper_bound(hi);
      EXPECT_EQ(c.BeginSequenceNumber(),
                first == model.end() ? 0 : std::distance(model.begin(), first) + 1);
      EXPECT_EQ(c.EndSequenceNumber(), std::distance(model.begin(), last));
    }
    c.ClearRange();
  }
  const Entry absent{std::next(model.begin(), std::ptrdiff_t(pick(rng)))->first, 0};
  const std::vector<uint8_t> k = KeyOf(absent);
  ASSERT_FALSE(c.FindIndexKey(k.data()));
  ASSERT_FALSE(c.SeekKey(k.data(), true, retry));
  c.GetCurrentKey(key.data());
  // Nearest stops on the leaf's last key when every key of that leaf is
  // below; one step then reaches the first key above (record IDs start at 1,
  // so one exists).
  if (EntryOf(key.data()) < absent) {
    ASSERT_TRUE(c.StepForward(retry));
    c.GetCurrentKey(key.data());
  }
  ASSERT_EQ(EntryOf(key.data()), *model.upper_bound(absent));
  if (statistics) {
    ASSERT_EQ(c.SequenceNumber(),
              int64_t(std::distance(model.begin(), model.upper_bound(absent))) + 1);
  }
}

struct RandomCase {
  const char* name;
  int32_t pageSize;
  uint8_t compression;
  int codes;     // distinct Code values: few means many duplicates
  int steps;
  bool statistics;
};

class BTreeRandom : public ::testing::TestWithParam<RandomCase> {};

TEST_P(BTreeRandom, InsertsAndDeletesKeepTheTreeInTheModelsOrder) {
  const RandomCase& rc = GetParam();
  TreeFixture t(rc.pageSize, rc.compression, rc.statistics);
  const kdbtest::TestSeed seed(1234);
  std::mt19937 rng(seed);
  std::set<Entry> model;
  int32_t nextRecord = 1;
  int maxDepth = 0;
  std::uniform_int_distribution<int> code(-rc.codes / 2, rc.codes / 2);
  for (int step = 0; step < rc.steps; ++step) {
    // Grow for the first half, shrink to nothing in the second.
    const bool grow = step < rc.steps / 2 ? (rng() % 10) < 7 : (rng() % 10) < 3;
    if (grow || model.empty()) {
      const Entry e{code(rng), nextRecord++};
      const std::vector<uint8_t> k = KeyOf(e);
      t.cursor->InsertIndexKey(k.data(), e.second);
      model.insert(e);
    } else {
      std::uniform_int_distribution<size_t> pick(0, model.size() - 1);
      const Entry e = *std::next(model.begin(), std::ptrdiff_t(pick(rng)));
      const std::vector<uint8_t> k = KeyOf(e);
      t.cursor->DeleteIndexKey(k.data());
      model.erase(e);
    }
    maxDepth = std::max(maxDepth, t.Depth());
    if (step % 7 == 0 || model.size() < 20) {
      ASSERT_NO_FATAL_FAILURE(ExpectMatchesModel(t, model, rng, rc.statistics)) << "step " << step;
    }
  }
  while (!model.empty()) {
    const std::vector<uint8_t> k = KeyOf(*model.begin());
    t.cursor->DeleteIndexKey(k.data());
    model.erase(model.begin());
  }
  ASSERT_NO_FATAL_FAILURE(ExpectMatchesModel(t, model, rng, rc.statistics));
  EXPECT_GE(maxDepth, 4) << "pages should split many levels deep";
  EXPECT_EQ(t.cursor->GetRootPageNumber(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BTreeRandom,
    ::testing::Values(RandomCase{"SmallPagesManyDuplicates", 128, icNone, 40, 20000, true},
                      RandomCase{"SmallPagesFewDuplicates", 128, icNone, 100000, 10000, true},
                      RandomCase{"CompressedLeaves", 128, icFull, 60, 12000, true},
                      RandomCase{"DuplicateByteCompression", 128, icDuplicateByte, 30, 12000, true},
                      RandomCase{"TrailingByteCompression", 128, icTrailingByte, 30, 8000, true},
                      RandomCase{"NoKeyStatistics", 128, icNone, 50, 8000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- keys near the largest a page allows ----

// A key part may take up to a third of a page's data area, so a 1,024-byte
// page holds only two or three such slots (more on a compressed leaf when
// the keys share their leading bytes). One slot is then a normal fill for an
// internal page, which reaches cases that pages holding many slots never do.
struct LongKeyCase {
  const char* name;
  uint8_t compression;
  bool unique;
  int32_t locale;  // 0: byte order; else the table's collation
  int steps;
  bool statistics = true;
};

using Key = std::vector<uint8_t>;

struct LongKeyTree {
  kdbtest::TempDir dir;
  TreeTable table;
  std::unique_ptr<TKDBIndexFile> file;
  std::unique_ptr<TKDBCursor> cursor;
  uint16_t keySize = 0;

  explicit LongKeyTree(const LongKeyCase& lc) {
    table.pageSize = 1024;
    file = std::make_unique<TKDBIndexFile>(table);
    file->SetFileName(dir.File("long.idx"));
    file->CreateFile();
    file->SetIndexDefinition(0, AutomaticPrimaryIndex());
    TKDBIndexDefinition d;
    d.IndexName = "ByName";
    d.KeyUnique = lc.unique;
    d.KeyCompressionType = lc.compression;
    d.KeyFieldCount = 1;
    d.KeyFields[0] = 2;
    d.NoKeyStatistics = !lc.statistics;
    // The field part is 337 bytes: exactly (1024 - 13) div 3.
    d.KeySize = uint16_t(table.name.DataSize + 1 + (lc.unique ? 0 : 4));
    keySize = d.KeySize;
    file->AddSecondaryIndex(d);
    cursor = std::make_unique<TKDBCursor>(*file, 1, lc.locale);
  }
};

// Orders keys as the tree does.
struct KeyLess {
  const TKDBKeyLayout* layout;
  bool operator()(const Key& a, const Key& b) const {
    return kdb::CompareKeys(*layout, a.data(), b.data(), layout->KeySize) < 0;
  }
};
using KeyModel = std::map<Key, int32_t, KeyLess>;  // key -> record number

// A name of the kind that makes neighbouring keys near-duplicates: a long
// run shared with many others, a short varying tail, sometimes accents
// (equal under a collation) and sometimes no terminating zero at all (a
// key without trailing zeros, which trailing-byte compression cannot
// shorten).
Key LongKey(std::mt19937& rng, uint16_t dataSize, bool unique, int32_t recordID) {
  Key key(dataSize + 1 + (unique ? 0 : 4), 0);
  key[0] = 1;
  static const uint16_t prefixes[] = {0, 3, 60, 250, 280, 320};
  const uint16_t prefix = prefixes[rng() % 6];
  const bool full = rng() % 8 == 0;
  const uint16_t length = full ? dataSize : uint16_t(std::min<int>(prefix + 1 + rng() % 6, dataSize - 1));
  static const char tail[] = {'a', 'A', 'b', 'B', 'e', char(0xE9), 'E', char(0xC9), 'z'};
  for (uint16_t i = 0; i < length; ++i)
    key[1 + i] = i < prefix ? uint8_t('M' + (i / 100)) : uint8_t(tail[rng() % sizeof(tail)]);
  if (!unique) IntegerToKey(recordID, key.data() + 1 + dataSize);
  return key;
}

// The tree holds exactly the model: every parent slot names its child's
// first key and counts its keys (the verifier), every key is found by a
// lookup that checks the same on its path, and a walk meets the keys in
// order with their logical positions.
void ExpectTreeHolds(LongKeyTree& t, const KeyModel& model, bool lookups, bool statistics) {
  TKDBCursor& c = *t.cursor;
  const int32_t root = c.GetRootPageNumber();
  ASSERT_EQ(root == 0, model.empty());
  if (model.empty()) return;
  ASSERT_TRUE(c.VerifyIndexPage(root, nullptr, int64_t(model.size())));
  if (!lookups) return;
  for (const auto& [key, recordNumber] : model) {
    ASSERT_TRUE(c.VerifyIndexKey(key.data(), recordNumber));
  }
  bool retry = false;
  ASSERT_TRUE(c.GotoFirstKey(retry));
  Key current(t.keySize);
  int64_t rank = 1;
  for (auto it = model.begin(); it != model.end(); ++it, ++rank) {
    c.GetCurrentKey(current.data());
    ASSERT_EQ(current, it->first) << "at rank " << rank;
    ASSERT_EQ(c.CurrentSlotRecordNumber(), it->second);
    if (statistics) {
      ASSERT_EQ(c.SequenceNumber(), rank);
    }
    ASSERT_EQ(c.StepForward(retry), std::next(it) != model.end());
  }
}

class BTreeLongKeys : public ::testing::TestWithParam<LongKeyCase> {};

TEST_P(BTreeLongKeys, MixedChangesKeepEveryParentSlotOnItsChildsFirstKey) {
  const LongKeyCase& lc = GetParam();
  const kdbtest::TestSeed seed(4242);
  std::mt19937 rng(seed);
  LongKeyTree t(lc);
  const uint16_t dataSize = t.table.name.DataSize;
  KeyModel model(KeyLess{&t.cursor->KeyLayout()});
  int32_t nextRecord = 1;
  int maxDepth = 0;
  auto freshKey = [&](int32_t recordID) {
    for (;;) {
      Key k = LongKey(rng, dataSize, lc.unique, recordID);
      if (model.count(k) == 0) return k;  // unique: no key equal under the order
    }
  };
  for (int step = 0; step < lc.steps; ++step) {
    // Grow, then change in place, then shrink to nothing.
    const int phase = step * 3 / lc.steps;
    const unsigned roll = rng() % 10;
    const bool insert = model.empty() || (phase == 0 ? roll < 7 : phase == 1 ? roll < 4 : roll < 2);
    const bool modify = !insert && phase == 1 && roll < 7;
    if (insert) {
      const int32_t r = nextRecord++;
      const Key k = freshKey(r);
      t.cursor->InsertIndexKey(k.data(), r);
      model.emplace(k, r);
    } else {
      const auto it = std::next(model.begin(), std::ptrdiff_t(rng() % model.size()));
      const Key old = it->first;
      const int32_t r = it->second;
      if (modify) {
        // A record's key changes; a non-unique key keeps its record ID suffix.
        const Key k = freshKey(r);
        t.cursor->UpdateIndexKey(old.data(), k.data(), r);
        model.erase(old);
        model.emplace(k, r);
      } else {
        t.cursor->DeleteIndexKey(old.data());
        model.erase(old);
      }
    }
    maxDepth = std::max(maxDepth, TreeDepth(*t.cursor));
    ASSERT_NO_FATAL_FAILURE(
        ExpectTreeHolds(t, model, step % 32 == 0 || model.size() < 8, lc.statistics))
        << "step " << step;
  }
  while (!model.empty()) {
    t.cursor->DeleteIndexKey(model.begin()->first.data());
    model.erase(model.begin());
    ASSERT_NO_FATAL_FAILURE(ExpectTreeHolds(t, model, model.size() < 8, lc.statistics));
  }
  EXPECT_EQ(t.cursor->GetRootPageNumber(), 0);
  EXPECT_GE(maxDepth, 4) << "pages should split many levels deep";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BTreeLongKeys,
    ::testing::Values(LongKeyCase{"NoCompression", icNone, false, 0, 1500},
                      LongKeyCase{"NoCompressionUnique", icNone, true, 0, 1500},
                      LongKeyCase{"DuplicateByte", icDuplicateByte, false, 0, 2000},
                      LongKeyCase{"DuplicateByteUnique", icDuplicateByte, true, 0, 2000},
                      LongKeyCase{"TrailingByte", icTrailingByte, false, 0, 1500},
                      LongKeyCase{"TrailingByteUnique", icTrailingByte, true, 0, 1500},
                      LongKeyCase{"Full", icFull, false, 0, 2000},
                      LongKeyCase{"FullUnique", icFull, true, 0, 2000},
                      LongKeyCase{"FullUnderACollation", icFull, false, kLocaleSpanishModern, 1000},
                      LongKeyCase{"UniqueUnderACollation", icNone, true, kLocaleSpanishModern, 800},
                      LongKeyCase{"NoKeyStatistics", icNone, false, 0, 1500, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BTree, TreeSurvivesFlushAndReopen) {
  TreeFixture t(128, icFull);
  const kdbtest::TestSeed seed(7);
  std::mt19937 rng(seed);
  std::set<Entry> model;
  for (int32_t r = 1; r <= 700; ++r) {
    const Entry e{int32_t(rng() % 50), r};
    t.cursor->InsertIndexKey(KeyOf(e).data(), r);
    model.insert(e);
  }
  for (int i = 0; i < 300; ++i) {
    const Entry e = *std::next(model.begin(), std::ptrdiff_t(rng() % model.size()));
    t.cursor->DeleteIndexKey(KeyOf(e).data());
    model.erase(e);
  }
  t.Reopen();
  ASSERT_NO_FATAL_FAILURE(ExpectMatchesModel(t, model, rng));
}

TEST(BTree, SearchesStartAgainWhenAFetchFindsTheTableChanged) {
  TreeFixture t(128, icNone);
  t.table.maxBuffers = 4;  // most fetches miss
  t.table.file = t.file.get();
  std::set<Entry> model;
  for (int32_t r = 1; r <= 300; ++r) {
    const Entry e{r % 17, r};
    t.cursor->InsertIndexKey(KeyOf(e).data(), r);
    model.insert(e);
  }
  t.file->FlushBuffers();
  for (int i = 0; i < 3; ++i) {
    const Entry e = *std::next(model.begin(), 40 * i + 5);
    t.file->FreeBuffers();
    t.table.changedMisses = 2;
    EXPECT_TRUE(t.cursor->FindIndexKey(KeyOf(e).data()));
    EXPECT_EQ(t.table.changedMisses, 0);
  }
  t.file->FreeBuffers();
  t.table.changedMisses = 1;
  t.cursor->SetBeginKey(KeyOf({3, 0}).data());
  t.cursor->SetEndKey(KeyOf({5, INT32_MAX}).data());
  t.cursor->ActivateRange();
  t.cursor->CalcRangeSequenceNumbers();
  EXPECT_EQ(t.cursor->BeginSequenceNumber(),
            std::distance(model.begin(), model.lower_bound({3, 0})) + 1);
  EXPECT_EQ(t.cursor->EndSequenceNumber(),
            std::distance(model.begin(), model.upper_bound({5, INT32_MAX})));
  // A descent that is told to start again says so to its caller.
  t.file->FreeBuffers();
  t.table.changedMisses = 1;
  bool retry = false;
  EXPECT_FALSE(t.cursor->SeekKey(KeyOf({3, 0}).data(), true, retry));
  EXPECT_TRUE(retry);
  t.file->FreeBuffers();
  t.table.changedMisses = 1;
  EXPECT_TRUE(t.cursor->VerifyIndexPage(t.cursor->GetRootPageNumber(), nullptr, 300));
}

TEST(BTree, EmptyIndexFirstInsertMakesRootLeafAndOverflowMakesRootWithTwoLeaves) {
  TreeFixture t(128, icNone);
  TKDBCursor& c = *t.cursor;
  TKDBPage* page = nullptr;
  bool retry = true;
  EXPECT_FALSE(c.GetRootPage(page, retry));
  EXPECT_FALSE(retry);
  EXPECT_FALSE(c.FindIndexKey(KeyOf({1, 1}).data()));

  c.InsertIndexKey(KeyOf({5, 1}).data(), 1);
  EXPECT_EQ(t.PageType(c.GetRootPageNumber()), ptRootExternal);

  // 115 data bytes hold 8 leaf slots of 13 bytes: the ninth splits the root.
  for (int32_t r = 2; r <= 9; ++r) c.InsertIndexKey(KeyOf({5, r}).data(), r);
  ASSERT_TRUE(c.GetRootPage(page, retry));
  EXPECT_EQ(page->PageType(), ptRoot);
  ASSERT_EQ(page->NumberOfKeys(), 2);
  EXPECT_EQ(page->GetLowerKeyCount(1), 5);
  EXPECT_EQ(page->GetLowerKeyCount(2), 4);
  const int32_t left = page->GetRecordNumber(1), right = page->GetRecordNumber(2);
  c.PutPage(page);
  EXPECT_EQ(t.PageType(left), ptExternal);
  EXPECT_EQ(t.PageType(right), ptExternal);

  // A key below every key becomes the first key of the root's first slot.
  c.InsertIndexKey(KeyOf({-3, 10}).data(), 10);
  ASSERT_TRUE(c.GetRootPage(page, retry));
  EXPECT_EQ(EntryOf(page->GetKey(1)), Entry(-3, 10));
  c.PutPage(page);
}

TEST(BTree, DeletingTheOnlyKeyFreesTheRootAndTheNextInsertReusesIt) {
  TreeFixture t(128, icNone);
  TKDBCursor& c = *t.cursor;
  c.InsertIndexKey(KeyOf({1, 1}).data(), 1);
  const int32_t root = c.GetRootPageNumber();
  c.DeleteIndexKey(KeyOf({1, 1}).data());
  EXPECT_EQ(c.GetRootPageNumber(), 0);
  EXPECT_EQ(c.GetNextFreePageNumber(), root);
  c.InsertIndexKey(KeyOf({2, 2}).data(), 2);
  EXPECT_EQ(c.GetRootPageNumber(), root);
  EXPECT_EQ(c.GetNextFreePageNumber(), root + 1);  // the chain is empty again: the file grows
}

TEST(BTree, FreedPagesAreReusedSoTheFileDoesNotGrowAcrossRefills) {
  TreeFixture t(128, icNone);
  TKDBCursor& c = *t.cursor;
  for (int round = 0; round < 3; ++round) {
    for (int32_t r = 1; r <= 400; ++r) c.InsertIndexKey(KeyOf({r % 13, r}).data(), r);
    for (int32_t r = 1; r <= 400; ++r) c.DeleteIndexKey(KeyOf({r % 13, r}).data());
    EXPECT_EQ(c.GetRootPageNumber(), 0);
  }
  const int32_t used = c.PhysicalPagesUsed();
  for (int32_t r = 1; r <= 400; ++r) c.InsertIndexKey(KeyOf({r % 13, r}).data(), r);
  EXPECT_EQ(c.PhysicalPagesUsed(), used);
}

TEST(BTree, MissingKeysAndBadTreesRaiseIndexCorrupt) {
  TreeFixture t(128, icNone);
  TKDBCursor& c = *t.cursor;
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { c.DeleteIndexKey(KeyOf({1, 1}).data()); }),
            kErrIndexCorrupt);
  c.InsertIndexKey(KeyOf({1, 1}).data(), 1);
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { c.DeleteIndexKey(KeyOf({1, 2}).data()); }),
            kErrIndexCorrupt);
  EXPECT_EQ(kdbtest::EngineCodeOf(
                [&] { c.UpdateIndexKey(KeyOf({9, 9}).data(), KeyOf({1, 3}).data(), 3); }),
            kErrIndexCorrupt);
  // A root page of the wrong type.
  TKDBPage* page = nullptr;
  ASSERT_TRUE(c.GetPage(c.GetRootPageNumber(), page));
  page->SetPageType(ptExternal);
  c.PutPage(page);
  bool retry = false;
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { c.GetRootPage(page, retry); }), kErrIndexCorrupt);
}

// The leaves of the tree in chain order, from the leftmost one.
std::vector<int32_t> Leaves(TKDBCursor& c) {
  int32_t number = c.GetRootPageNumber();
  for (;;) {
    TKDBPage* page = nullptr;
    EXPECT_TRUE(c.GetPage(number, page));
    const bool leaf = page->IsLeaf();
    const int32_t child = leaf ? 0 : page->GetRecordNumber(1);
    c.PutPage(page);
    if (leaf) break;
    number = child;
  }
  std::vector<int32_t> leaves;
  while (number != 0 && leaves.size() < 10000) {
    leaves.push_back(number);
    TKDBPage* page = nullptr;
    EXPECT_TRUE(c.GetPage(number, page));
    number = page->RightNumber();
    c.PutPage(page);
  }
  return leaves;
}

TEST(BTree, ALeafChainThatLoopsOrSkipsEndsTheWalkAndFailsVerification) {
  // The damage: a leaf's right (or left) neighbour made an earlier (later)
  // leaf. A walk along the chain would go round for ever, or skip keys.
  struct Case {
    const char* what;
    bool right;      // the right pointer is damaged (else the left one)
    int from, to;    // positions in the leaf chain
  };
  const Case cases[] = {{"right pointer back to the first leaf", true, 3, 0},
                        {"right pointer to itself", true, 2, 2},
                        {"right pointer past a leaf", true, 1, 3},
                        {"left pointer forward to a later leaf", false, 2, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TreeFixture t(128, icNone);
    TKDBCursor& c = *t.cursor;
    for (int32_t r = 1; r <= 200; ++r) c.InsertIndexKey(KeyOf({r, r}).data(), r);
    const std::vector<int32_t> leaves = Leaves(c);
    ASSERT_GT(leaves.size(), 6u);
    const int32_t root = c.GetRootPageNumber();
    ASSERT_TRUE(c.VerifyIndexPage(root, nullptr, 200));
    TKDBPage* page = nullptr;
    ASSERT_TRUE(c.GetPage(leaves[size_t(k.from)], page));
    if (k.right)
      page->SetRightNumber(leaves[size_t(k.to)]);
    else
      page->SetLeftNumber(leaves[size_t(k.to)]);
    c.PutPage(page);

    EXPECT_FALSE(c.VerifyIndexPage(root, nullptr, 200));
    // A walk in the damaged direction ends, with the index error.
    const int code = kdbtest::EngineCodeOf([&] {
      bool retry = false;
      if (k.right) {
        ASSERT_TRUE(c.GotoFirstKey(retry));
        for (int steps = 0; steps < 1000 && c.StepForward(retry); ++steps) {
        }
      } else {
        ASSERT_TRUE(c.GotoLastKey(retry));
        for (int steps = 0; steps < 1000 && c.StepBackward(retry); ++steps) {
        }
      }
    });
    EXPECT_EQ(code, kErrIndexCorrupt);
  }
}

TEST(BTree, VerificationNoticesAWrongRecordNumberOrCount) {
  TreeFixture t(128, icNone);
  TKDBCursor& c = *t.cursor;
  for (int32_t r = 1; r <= 60; ++r) c.InsertIndexKey(KeyOf({r, r}).data(), r);
  const int32_t root = c.GetRootPageNumber();
  ASSERT_TRUE(c.VerifyIndexPage(root, nullptr, 60));
  EXPECT_FALSE(c.VerifyIndexPage(root, nullptr, 61));
  EXPECT_FALSE(c.VerifyIndexKey(KeyOf({7, 7}).data(), 8));
  EXPECT_TRUE(c.VerifyIndexKey(KeyOf({7, 7}).data(), 7));
  TKDBPage* page = nullptr;
  ASSERT_TRUE(c.GetPage(root, page));
  page->SetLowerKeyCount(1, page->GetLowerKeyCount(1) + 1);
  c.PutPage(page);
  EXPECT_FALSE(c.VerifyIndexPage(root, nullptr, 61));
}

TEST(BTree, UpdateIndexKeyMovesTheKey) {
  TreeFixture t(128, icNone);
  TKDBCursor& c = *t.cursor;
  for (int32_t r = 1; r <= 30; ++r) c.InsertIndexKey(KeyOf({r, r}).data(), r);
  c.UpdateIndexKey(KeyOf({3, 3}).data(), KeyOf({100, 3}).data(), 3);
  EXPECT_FALSE(c.FindIndexKey(KeyOf({3, 3}).data()));
  EXPECT_TRUE(c.VerifyIndexKey(KeyOf({100, 3}).data(), 3));
  bool retry = false;
  ASSERT_TRUE(c.GotoLastKey(retry));
  EXPECT_EQ(c.CurrentSlotRecordNumber(), 3);
  EXPECT_EQ(c.SequenceNumber(), 30);
}

TEST(BTree, FindExactKeyIgnoresTheRecordIDSuffixOfANonUniqueIndex) {
  TreeFixture t(128, icNone);
  TKDBCursor& c = *t.cursor;
  for (int32_t r = 1; r <= 40; ++r) c.InsertIndexKey(KeyOf({r / 4, r}).data(), r);
  EXPECT_TRUE(c.FindExactKey(KeyOf({5, 999}).data()));
  EXPECT_EQ(EntryOf(c.CurrentPage()->GetKey(c.CurKeyCounter())).first, 5);
  EXPECT_FALSE(c.FindExactKey(KeyOf({50, 1}).data()));
}

TEST(BTree, ConsecutiveRecordsCountRunsOfFollowingNumbers) {
  TreeFixture t(256, icNone);
  TKDBCursor& c = *t.cursor;
  const int32_t records[] = {4, 5, 6, 9, 10};
  for (int32_t i = 0; i < 5; ++i) c.InsertIndexKey(KeyOf({i, records[i]}).data(), records[i]);
  TKDBPage* page = nullptr;
  bool retry = false;
  ASSERT_TRUE(c.GetRootPage(page, retry));
  EXPECT_EQ(c.CountConsecutiveRecords(*page, 16, 1, true), 3);
  EXPECT_EQ(c.CountConsecutiveRecords(*page, 2, 1, true), 2);
  EXPECT_EQ(c.CountConsecutiveRecords(*page, 16, 5, false), 2);
  EXPECT_EQ(c.CountConsecutiveRecords(*page, 16, 3, true), 1);
  c.PutPage(page);
}

}  // namespace

// ---- depth with the longest keys ----

// With the longest key part an internal page holds two slots. Whatever the
// order of the keys, the tree stays within a small multiple of the depth
// of a perfectly filled tree, every insert is taken, and deletes bring the
// depth down again.
struct DepthCase {
  const char* name;
  int order;  // 0 descending, 1 ascending, 2 random, 3 alternating ends
};

class BTreeDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(BTreeDepth, LongKeysKeepTheTreeLogarithmicAndDeletesShrinkIt) {
  const DepthCase& dc = GetParam();
  LongKeyCase lc{"Unique", icNone, true, 0, 0};
  LongKeyTree t(lc);
  const kdbtest::TestSeed seed(77);
  std::mt19937 rng(seed);
  const int count = 3000;
  std::vector<int> order(count);
  for (int i = 0; i < count; ++i) order[size_t(i)] = i;
  if (dc.order == 0) std::reverse(order.begin(), order.end());
  if (dc.order == 2) std::shuffle(order.begin(), order.end(), rng);
  if (dc.order == 3)
    for (int i = 0; i < count; ++i) order[size_t(i)] = i % 2 ? i / 2 : count - 1 - i / 2;
  KeyModel model(KeyLess{&t.cursor->KeyLayout()});
  auto keyOf = [&](int v) {
    Key k(t.keySize, 0);
    k[0] = 1;
    const std::string text = std::to_string(100000 + v);
    std::memset(k.data() + 1, 'K', t.keySize - 1);  // no trailing zeros at all
    std::memcpy(k.data() + t.keySize - text.size(), text.data(), text.size());
    return k;
  };
  // A perfectly filled tree of two-slot pages has log2(keys) levels; half
  // as many again is allowed.
  auto bound = [](size_t keys) { return int(std::ceil(1.5 * std::log2(double(keys) + 1))) + 2; };
  int maxDepth = 0;
  for (int i = 0; i < count; ++i) {
    const Key k = keyOf(order[size_t(i)]);
    ASSERT_NO_THROW(t.cursor->InsertIndexKey(k.data(), i + 1)) << "insert " << i;
    model.emplace(k, i + 1);
    const int depth = TreeDepth(*t.cursor);
    maxDepth = std::max(maxDepth, depth);
    ASSERT_LE(depth, bound(model.size())) << "after insert " << i << " (seed " << seed << ")";
  }
  ASSERT_NO_FATAL_FAILURE(ExpectTreeHolds(t, model, true, true));
  const int full = TreeDepth(*t.cursor);
  // Delete all but a few keys in random order: the depth follows the keys left.
  std::vector<Key> keys;
  for (const auto& [k, r] : model) keys.push_back(k);
  std::shuffle(keys.begin(), keys.end(), rng);
  for (size_t i = 0; i + 20 < keys.size(); ++i) {
    t.cursor->DeleteIndexKey(keys[i].data());
    model.erase(keys[i]);
  }
  ASSERT_NO_FATAL_FAILURE(ExpectTreeHolds(t, model, true, true));
  const int shrunk = TreeDepth(*t.cursor);
  EXPECT_LE(shrunk, bound(model.size())) << "seed " << seed;
  EXPECT_LT(shrunk, full) << "seed " << seed << " depth " << full << " then " << shrunk;
}

INSTANTIATE_TEST_SUITE_P(Orders, BTreeDepth,
                         ::testing::Values(DepthCase{"Descending", 0}, DepthCase{"Ascending", 1},
                                           DepthCase{"Random", 2}, DepthCase{"AlternatingEnds", 3}),
                         [](const auto& info) { return std::string(info.param.name); });
