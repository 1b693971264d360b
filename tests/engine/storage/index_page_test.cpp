#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"
#include "engine/storage/kdb_keys.h"
#include "tests/engine/storage/page_test_util.h"
#include "tests/support/kdb_test_seed.h"

using namespace kdb;

namespace {

constexpr uint32_t kPageSize = 1024;
constexpr uint32_t kBufferSize = kPageSize - kPageHeaderSize;

using Key = std::vector<uint8_t>;

// An index file object whose pages are kPageSize (or another size) bytes.
struct PageFile {
  explicit PageFile(int32_t pageSize = kPageSize) : table(pageSize), file(table) {}
  kdbtest::PageTable table;
  TKDBIndexFile file;
};

PageFile& DefaultPageFile() {
  static PageFile f;
  return f;
}

// Keys shaped like real ones: a string segment (shared prefixes, trailing
// zeros), an integer segment and, for a non-unique index, the RecordID suffix.
std::vector<Key> MakeSortedKeys(int count, uint16_t keySize, bool unique, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<Key> keys;
  const int fieldPart = unique ? keySize : keySize - 4;  // at least 5
  for (int i = 0; i < count; ++i) {
    Key key(keySize, 0);
    key[0] = 1;
    const int textLen = fieldPart >= 8 ? static_cast<int>(gen() % static_cast<uint32_t>(fieldPart - 6)) : 0;
    for (int c = 0; c < textLen; ++c) key[1 + c] = static_cast<uint8_t>('A' + gen() % 3);
    IntegerToKey(static_cast<int32_t>(gen() % (fieldPart >= 8 ? 4 : 100000)), &key[fieldPart - 4]);
    if (!unique) IntegerToKey(i + 1, &key[fieldPart]);
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

TKDBPageKeySettings Settings(uint16_t keySize, bool unique, uint8_t compression,
                             bool noStats = false) {
  return TKDBPageKeySettings{keySize, unique, compression, noStats};
}

// Fills a leaf the way the B-tree does: one insert at a time, in random
// positions, keeping the compression bytes as it goes, until every key is in
// or the page reports itself full (the key that overflowed it comes out
// again, as a split would take it). Returns the keys placed, in page order.
// A compressed slot can take more room than a plain one (a key without
// trailing zeros costs its trail byte), so how many fit depends on the keys.
std::vector<Key> FillLeaf(TKDBPage& page, const std::vector<Key>& keys, uint32_t seed) {
  page.SetPageType(ptRootExternal);
  std::vector<size_t> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  std::vector<size_t> placed;  // indexes of keys in page order
  for (size_t idx : order) {
    const auto it = std::lower_bound(placed.begin(), placed.end(), idx);
    uint32_t counter = static_cast<uint32_t>(it - placed.begin());
    page.InsertKey(keys[idx].data(), counter);
    page.SetRecordNumber(counter, static_cast<int32_t>(1000 + idx));
    page.UpdateCompression(counter, true, false);
    if (page.PageDataOverflowed()) {
      page.UpdateCompression(counter, false, false);
      page.DeleteKey(counter);
      EXPECT_FALSE(page.PageDataOverflowed());
      break;
    }
    placed.insert(it, idx);
  }
  std::vector<Key> inPage;
  for (size_t idx : placed) inPage.push_back(keys[idx]);
  return inPage;
}

void ExpectSameSlots(const TKDBPage& a, const TKDBPage& b) {
  ASSERT_EQ(a.NumberOfKeys(), b.NumberOfKeys());
  const uint16_t k = a.KeySettings().KeySize;
  for (uint32_t i = 1; i <= a.NumberOfKeys(); ++i) {
    SCOPED_TRACE("slot " + std::to_string(i));
    EXPECT_EQ(Key(a.GetKey(i), a.GetKey(i) + k), Key(b.GetKey(i), b.GetKey(i) + k));
    EXPECT_EQ(a.GetRecordNumber(i), b.GetRecordNumber(i));
    EXPECT_EQ(a.GetLowerKeyCount(i), b.GetLowerKeyCount(i));
    EXPECT_EQ(a.GetLeadCount(i), b.GetLeadCount(i));
    EXPECT_EQ(a.GetTrailCount(i), b.GetTrailCount(i));
  }
}

std::vector<uint8_t> Store(const TKDBPage& page) {
  std::vector<uint8_t> bytes(kPageSize, 0xEE);
  EXPECT_TRUE(page.StorePage(bytes.data()));
  return bytes;
}

}  // namespace

TEST(IndexPage, HeaderBytesAtTheirOffsets) {
  TKDBPageHeader h{3, 0x0102, 0x03040506, -2, 0x0708};
  uint8_t bytes[kPageHeaderSize];
  EncodePageHeader(h, bytes);
  const std::vector<uint8_t> expected = {3, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03,
                                         0xFE, 0xFF, 0xFF, 0xFF, 0x08, 0x07};
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + kPageHeaderSize), expected);
  const TKDBPageHeader back = DecodePageHeader(bytes);
  EXPECT_EQ(back.PageType, 3);
  EXPECT_EQ(back.NumberOfKeys, 0x0102);
  EXPECT_EQ(back.LeftNumber, 0x03040506);
  EXPECT_EQ(back.RightNumber, -2);
  EXPECT_EQ(back.CompressedSize, 0x0708);
}

// Every compression mode, unique and non-unique: a leaf of 50 keys packs to
// slots of the documented sizes, CompressedSize is their sum, and unpacking
// gives back the same slots.
TEST(IndexPage, LeavesInEveryCompressionModeUnpackToTheSameSlots) {
  const kdbtest::TestSeed seed(7);
  for (uint8_t compression : {icNone, icDuplicateByte, icTrailingByte, icFull}) {
    for (bool unique : {true, false}) {
      SCOPED_TRACE("compression " + std::to_string(compression) + (unique ? " unique" : " non-unique"));
      const uint16_t k = unique ? 14 : 16;
      const auto keys = MakeSortedKeys(50, k, unique, seed.Derived(7 + compression));
      TKDBPage page(DefaultPageFile().file);
      page.InitializeSettings(Settings(k, unique, compression));
      const auto placed = FillLeaf(page, keys, seed.Derived(99));
      const uint32_t n = static_cast<uint32_t>(placed.size());
      ASSERT_EQ(page.NumberOfKeys(), n);
      ASSERT_GE(n, 40u);  // plain slots of 20 bytes: 50 fit in 1011
      for (uint32_t i = 1; i <= n; ++i) {
        ASSERT_EQ(Key(page.GetKey(i), page.GetKey(i) + k), placed[i - 1]);
      }

      uint32_t sum = 0;
      for (uint32_t i = 1; i <= n; ++i) {
        const uint32_t l = page.GetLeadCount(i), t = page.GetTrailCount(i);
        const uint32_t expected[] = {k + 4u, k - l + 5, k - t + 5, k - l - t + 6};
        EXPECT_EQ(page.PackedSlotSize(i), expected[compression]);
        if (compression == icNone) { EXPECT_EQ(l + t, 0u); }
        if (compression == icTrailingByte) { EXPECT_EQ(l, 0u); }
        if (compression == icDuplicateByte) { EXPECT_EQ(t, 0u); }
        sum += page.PackedSlotSize(i);
      }
      EXPECT_EQ(page.GetLeadCount(1), 0);
      if (compression == icNone) {
        EXPECT_EQ(page.CompressedSize(), 0u);
      } else {
        EXPECT_EQ(page.CompressedSize(), sum);
        if (compression != icTrailingByte) {
          EXPECT_LT(sum, n * (k + 4u));  // the keys share bytes
        }
      }

      const auto bytes = Store(page);
      EXPECT_EQ(DecodePageHeader(bytes.data()).CompressedSize, compression == icNone ? 0 : sum);
      TKDBPage loaded(DefaultPageFile().file);
      loaded.InitializeSettings(Settings(k, unique, compression));
      ASSERT_TRUE(loaded.LoadPage(bytes.data()));
      EXPECT_FALSE(loaded.IsDirty());
      ExpectSameSlots(page, loaded);
      EXPECT_EQ(loaded.CompressedSize(), page.CompressedSize());
      // Bytes after the last slot are zeros.
      const uint32_t used = compression == icNone ? n * (k + 4u) : sum;
      EXPECT_TRUE(std::all_of(bytes.begin() + kPageHeaderSize + used, bytes.end(),
                              [](uint8_t b) { return b == 0; }));
    }
  }
}

TEST(IndexPage, DeletesKeepCompressionBytesAndSizeRight) {
  const kdbtest::TestSeed seed(11);
  for (uint8_t compression : {icDuplicateByte, icTrailingByte, icFull}) {
    for (bool unique : {true, false}) {
      SCOPED_TRACE("compression " + std::to_string(compression) + (unique ? " unique" : " non-unique"));
      const uint16_t k = 22;
      const auto keys = MakeSortedKeys(60, k, unique, seed.Derived(3));
      TKDBPage page(DefaultPageFile().file);
      page.InitializeSettings(Settings(k, unique, compression));
      FillLeaf(page, keys, seed.Derived(5));
      std::mt19937 gen(seed);
      while (page.NumberOfKeys() > 5) {
        uint32_t counter = 1 + gen() % page.NumberOfKeys();
        page.UpdateCompression(counter, false, false);
        page.DeleteKey(counter);
      }
      const uint32_t kept = page.CompressedSize();
      page.CalcCompressedSize();
      EXPECT_EQ(page.CompressedSize(), kept);
      // Bytes equal to those a fresh fill would compute.
      for (uint32_t i = 1; i <= page.NumberOfKeys(); ++i) {
        const uint8_t lead = compression == icTrailingByte ? 0 : page.CalcLeadCount(i - 1, i);
        EXPECT_EQ(page.GetLeadCount(i), lead);
        if (compression != icDuplicateByte) { EXPECT_EQ(page.GetTrailCount(i), page.CalcTrailCount(i, lead)); }
      }
      TKDBPage loaded(DefaultPageFile().file);
      loaded.InitializeSettings(Settings(k, unique, compression));
      ASSERT_TRUE(loaded.LoadPage(Store(page).data()));
      ExpectSameSlots(page, loaded);
    }
  }
}

TEST(IndexPage, InternalPagesRoundTripWithAndWithoutKeyStatistics) {
  const kdbtest::TestSeed seed(4);
  for (bool noStats : {false, true}) {
    const uint16_t k = 13;
    const auto keys = MakeSortedKeys(20, k, false, seed);
    TKDBPage page(DefaultPageFile().file);
    page.InitializeSettings(Settings(k, false, icFull, noStats));  // internal pages are never compressed
    page.SetPageType(ptInternal);
    uint32_t counter = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      page.InsertKey(keys[i].data(), counter);
      page.SetRecordNumber(counter, static_cast<int32_t>(100 + i));
      page.SetLowerKeyCount(counter, static_cast<int32_t>(i + 1));
      page.UpdateCompression(counter, true, false);
    }
    EXPECT_EQ(page.CompressedSize(), 0u);
    EXPECT_EQ(page.PackedSlotSize(1), noStats ? k + 4u : k + 8u);
    EXPECT_EQ(page.TotalLowerKeyCount(), noStats ? 0 : 210);
    EXPECT_EQ(page.GetPageKeyCount(4), noStats ? 0 : 1 + 2 + 3);
    TKDBPage loaded(DefaultPageFile().file);
    loaded.InitializeSettings(Settings(k, false, icFull, noStats));
    ASSERT_TRUE(loaded.LoadPage(Store(page).data()));
    ExpectSameSlots(page, loaded);
  }
}

TEST(IndexPage, LeafCountsEveryKeyAsOne) {
  TKDBPage page(DefaultPageFile().file);
  page.InitializeSettings(Settings(5, true, icNone));
  EXPECT_EQ(page.GetLowerKeyCount(1), 0);  // empty page
  EXPECT_EQ(page.GetRecordNumber(1), 0);
  page.SetPageType(ptExternal);
  const kdbtest::TestSeed seed(1);
  ASSERT_EQ(FillLeaf(page, MakeSortedKeys(10, 5, true, seed), seed.Derived(2)).size(), 10u);
  page.SetLowerKeyCount(3, 77);  // no counts on a leaf
  EXPECT_EQ(page.GetLowerKeyCount(3), 1);
  EXPECT_EQ(page.TotalLowerKeyCount(), 10);
  EXPECT_EQ(page.GetPageKeyCount(4), 3);
}

TEST(IndexPage, InsertAndDeleteMoveSlots) {
  TKDBPage page(DefaultPageFile().file);
  page.InitializeSettings(Settings(5, true, icNone));
  page.SetPageType(ptExternal);
  const uint8_t a[5] = {1, 0, 0, 0, 1}, b[5] = {1, 0, 0, 0, 2}, c[5] = {1, 0, 0, 0, 3};
  uint32_t counter = 0;
  page.InsertKey(c, counter);
  EXPECT_EQ(counter, 1u);
  counter = 0;
  page.InsertKey(a, counter);
  page.InsertKey(b, counter);
  EXPECT_EQ(counter, 2u);
  EXPECT_EQ(page.GetKey(3)[4], 3);
  counter = 3;
  page.DeleteKey(counter);
  EXPECT_EQ(counter, 2u);
  counter = 1;
  page.DeleteKey(counter);
  EXPECT_EQ(counter, 1u);
  EXPECT_EQ(page.GetKey(1)[4], 2);
  page.DeleteKey(counter);
  EXPECT_EQ(counter, 0u);
  EXPECT_EQ(page.NumberOfKeys(), 0);
}

TEST(IndexPage, MaximumKeysAndFullPageReport) {
  TKDBPage leaf(DefaultPageFile().file);
  leaf.InitializeSettings(Settings(5, true, icNone));
  leaf.SetPageType(ptRootExternal);
  EXPECT_EQ(leaf.MaximumKeys(), 112u);  // 1011 div 9
  const kdbtest::TestSeed seed(8);
  const auto keys = MakeSortedKeys(113, 5, true, seed);
  uint32_t counter = 0;
  for (int i = 0; i < 112; ++i) leaf.InsertKey(keys[i].data(), counter);
  EXPECT_FALSE(leaf.PageDataOverflowed());
  leaf.InsertKey(keys[112].data(), counter);
  EXPECT_TRUE(leaf.PageDataOverflowed());
  // An overflowed page cannot be written: it has to be split first.
  std::vector<uint8_t> bytes(kPageSize);
  EXPECT_FALSE(leaf.StorePage(bytes.data()));

  TKDBPage internal(DefaultPageFile().file);
  internal.InitializeSettings(Settings(5, true, icNone));
  internal.SetPageType(ptRoot);
  EXPECT_EQ(internal.MaximumKeys(), 77u);  // 1011 div 13
  internal.InitializeSettings(Settings(5, true, icNone, true));
  EXPECT_EQ(internal.MaximumKeys(), 112u);
}

TEST(IndexPage, CompressedLeafIsFullWhenItsPackedBytesPassTheDataArea) {
  const uint16_t k = 40;
  TKDBPage page(DefaultPageFile().file);
  page.InitializeSettings(Settings(k, false, icFull));
  page.SetPageType(ptExternal);
  // Equal keys but for the suffix pack small, so far more than MaximumKeys fit.
  Key key(k, 0);
  key[0] = 1;
  std::memset(&key[1], 'Q', 30);
  uint32_t counter = 0;
  int added = 0;
  while (!page.PageDataOverflowed()) {
    IntegerToKey(++added, &key[k - 4]);
    page.InsertKey(key.data(), counter);
    page.UpdateCompression(counter, true, false);
  }
  EXPECT_GT(page.CompressedSize(), kBufferSize);
  EXPECT_GT(static_cast<uint32_t>(added), page.MaximumKeys());
  uint32_t last = page.NumberOfKeys();
  page.UpdateCompression(last, false, false);
  page.DeleteKey(last);
  EXPECT_FALSE(page.PageDataOverflowed());
  TKDBPage loaded(DefaultPageFile().file);
  loaded.InitializeSettings(Settings(k, false, icFull));
  ASSERT_TRUE(loaded.LoadPage(Store(page).data()));
  ExpectSameSlots(page, loaded);
}

TEST(IndexPage, EqualLongKeysKeepALeadOf254) {
  const uint16_t k = 300;
  PageFile bigPages(kPageSize * 4);
  TKDBPage page(bigPages.file);
  page.InitializeSettings(Settings(k, false, icDuplicateByte));
  page.SetPageType(ptExternal);
  Key key(k, 'x');
  uint32_t counter = 0;
  for (int i = 1; i <= 3; ++i) {
    IntegerToKey(i, &key[k - 4]);
    page.InsertKey(key.data(), counter);
    page.UpdateCompression(counter, true, false);
  }
  EXPECT_EQ(page.GetLeadCount(1), 0);
  EXPECT_EQ(page.GetLeadCount(2), 254);
  EXPECT_EQ(page.PackedSlotSize(2), k - 254u + 5);
}

TEST(IndexPage, FirstSlotIsReadWithLeadZeroWhateverByteIsStored) {
  const uint16_t k = 12;
  const kdbtest::TestSeed seed(21);
  for (uint8_t compression : {icDuplicateByte, icFull}) {
    TKDBPage page(DefaultPageFile().file);
    page.InitializeSettings(Settings(k, true, compression));
    FillLeaf(page, MakeSortedKeys(8, k, true, seed), seed.Derived(3));
    auto bytes = Store(page);
    bytes[kPageHeaderSize] = 9;  // the first slot's lead byte
    TKDBPage loaded(DefaultPageFile().file);
    loaded.InitializeSettings(Settings(k, true, compression));
    ASSERT_TRUE(loaded.LoadPage(bytes.data()));
    ExpectSameSlots(page, loaded);
  }
}

TEST(IndexPage, CorruptCompressionBytesOrSlotCountAreRefused) {
  const uint16_t k = 12;
  TKDBPage page(DefaultPageFile().file);
  page.InitializeSettings(Settings(k, true, icFull));
  const kdbtest::TestSeed seed(21);
  FillLeaf(page, MakeSortedKeys(8, k, true, seed), seed.Derived(3));
  const auto good = Store(page);
  const uint32_t firstSize = page.PackedSlotSize(1);
  struct Patch { size_t offset; uint8_t value; };
  struct Case { const char* what; std::vector<Patch> patches; };
  const size_t second = kPageHeaderSize + firstSize;
  const std::vector<Case> cases = {
      {"lead above key size", {{second, k + 1}}},
      {"trail above key size", {{kPageHeaderSize + 1, k + 1}}},
      {"lead plus trail above key size", {{second, 6}, {second + 1, 7}}},
      {"more slots than the page holds", {{1, 0xFF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = good;
    for (const Patch& p : c.patches) bytes[p.offset] = p.value;
    TKDBPage loaded(DefaultPageFile().file);
    loaded.InitializeSettings(Settings(k, true, icFull));
    EXPECT_FALSE(loaded.LoadPage(bytes.data()));
  }
  TKDBPage plain(DefaultPageFile().file);
  plain.InitializeSettings(Settings(k, true, icNone));
  auto bytes = good;
  bytes[1] = 200;  // 200 x 16 bytes cannot fit in 1011
  bytes[2] = 0;
  EXPECT_FALSE(plain.LoadPage(bytes.data()));
}

TEST(IndexPage, TextParameterPageKeepsItsRawBuffer) {
  TKDBPage page(DefaultPageFile().file);
  page.InitializeSettings(TKDBPageKeySettings{});
  page.SetPageType(ptTextParams);
  page.AllocateBuffer();
  page.SetRightNumber(17);
  std::vector<uint8_t> raw(kPageSize);
  ASSERT_TRUE(page.StorePage(raw.data()));
  raw[kPageHeaderSize + 5] = 0x5A;
  TKDBPage loaded(DefaultPageFile().file);
  loaded.InitializeSettings(TKDBPageKeySettings{});
  ASSERT_TRUE(loaded.LoadPage(raw.data()));
  EXPECT_EQ(loaded.RightNumber(), 17);
  EXPECT_EQ(Store(loaded), raw);
}

// The kinds of page whose slots all have one size on disk.
struct FixedSlotKind {
  const char* what;
  uint8_t type;
  bool noStats;
};
const FixedSlotKind kFixedSlotKinds[] = {{"leaf", ptExternal, false},
                                         {"branch with key counts", ptInternal, false},
                                         {"branch without key counts", ptInternal, true}};

// Pages whose slots all have one size on disk (branch pages, leaves without
// compression) load by whole-slot copies of several widths. For every width
// (below 8 bytes, 8 to 16, 17 to 32, above 32) and every such kind of page,
// a load gives the slots that were stored, and a page object that held
// another page before (a cache buffer being reused) ends up byte for byte
// like a fresh one: nothing of what it held shows through in the parts of a
// slot the disk form leaves out (a leaf's count, the lead and trail bytes).
TEST(IndexPage, FixedSizeSlotsLoadTheSameIntoAFreshOrAReusedPage) {
  const kdbtest::TestSeed seed(31);
  for (uint16_t k : {2, 5, 10, 20, 30, 46}) {
    for (const FixedSlotKind& kind : kFixedSlotKinds) {
      SCOPED_TRACE("key size " + std::to_string(k) + ", " + kind.what);
      const TKDBPageKeySettings settings = Settings(k, true, icNone, kind.noStats);
      std::mt19937 gen(seed.Derived(k));
      TKDBPage page(DefaultPageFile().file);
      page.InitializeSettings(settings);
      page.SetPageType(kind.type);
      // Distinct sorted keys of random bytes, as many as fit up to 40.
      const size_t count = std::min<size_t>(40, page.MaximumKeys());
      std::vector<Key> keys;
      while (keys.size() < count) {
        Key key(k);
        for (uint8_t& b : key) b = static_cast<uint8_t>(gen());
        keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
      }
      uint32_t counter = 0;
      for (size_t i = 0; i < keys.size(); ++i) {
        page.InsertKey(keys[i].data(), counter);
        page.SetRecordNumber(counter, static_cast<int32_t>(gen()));
        page.SetLowerKeyCount(counter, static_cast<int32_t>(1 + gen() % 5000));
      }
      ASSERT_FALSE(page.PageDataOverflowed());
      const auto bytes = Store(page);

      // What a page held before: a branch with counts and more slots, every
      // byte of them set.
      TKDBPage other(DefaultPageFile().file);
      other.InitializeSettings(Settings(k, true, icNone));
      other.SetPageType(ptInternal);
      const Key ones(k, 0xFF);
      counter = 0;
      while (other.NumberOfKeys() < other.MaximumKeys()) {
        other.InsertKey(ones.data(), counter);
        other.SetRecordNumber(counter, -1);
        other.SetLowerKeyCount(counter, -1);
      }
      const auto otherBytes = Store(other);

      TKDBPage fresh(DefaultPageFile().file);
      fresh.InitializeSettings(settings);
      ASSERT_TRUE(fresh.LoadPage(bytes.data()));
      ExpectSameSlots(page, fresh);
      EXPECT_EQ(Store(fresh), bytes);

      TKDBPage reused(DefaultPageFile().file);
      reused.InitializeSettings(settings);
      ASSERT_TRUE(reused.LoadPage(otherBytes.data()));
      ASSERT_TRUE(reused.LoadPage(bytes.data()));
      ExpectSameSlots(page, reused);
      ASSERT_EQ(reused.Size(), fresh.Size());
      EXPECT_EQ(0, std::memcmp(reused.Buffer(), fresh.Buffer(), size_t(fresh.Size())));
    }
  }
}

// Slots of one size go to disk as the layout says, built here byte by byte:
// key, record or child number, the lower-key count where the page keeps
// one, slot after slot, then zeros to the end of the page, whatever the
// destination held before. Key sizes cover slots of under 8, 8 to 16, 17
// to 32 and over 32 bytes on disk; a page holding fewer slots than it did
// (whose memory past them is stale), an empty page and a full one included.
TEST(IndexPage, FixedSizeSlotsStoreAsTheLayoutSays) {
  const kdbtest::TestSeed seed(37);
  for (uint16_t k : {2, 5, 10, 12, 20, 28, 30, 46}) {
    for (const FixedSlotKind& kind : kFixedSlotKinds) {
      std::mt19937 gen(seed.Derived(k * 4u + kind.type + kind.noStats));
      TKDBPage page(DefaultPageFile().file);
      page.InitializeSettings(Settings(k, true, icNone, kind.noStats));
      page.SetPageType(kind.type);
      const uint32_t most = page.MaximumKeys();
      for (uint32_t wanted : {0u, 1u, 7u, most, most / 2}) {
        SCOPED_TRACE("key size " + std::to_string(k) + ", " + kind.what + ", " + std::to_string(wanted) + " keys");
        // Slots at random places, then deleted at random down to `wanted`
        // (the last round shrinks a full page to half).
        while (page.NumberOfKeys() < wanted) {
          Key key(k);
          for (uint8_t& b : key) b = static_cast<uint8_t>(gen());
          uint32_t counter = static_cast<uint32_t>(gen() % (page.NumberOfKeys() + 1u));
          page.InsertKey(key.data(), counter);
          page.SetRecordNumber(counter, static_cast<int32_t>(gen()));
          page.SetLowerKeyCount(counter, static_cast<int32_t>(gen()));
        }
        while (page.NumberOfKeys() > wanted) {
          uint32_t counter = 1 + static_cast<uint32_t>(gen() % page.NumberOfKeys());
          page.DeleteKey(counter);
        }
        ASSERT_EQ(page.NumberOfKeys(), wanted);
        ASSERT_FALSE(page.PageDataOverflowed());

        std::vector<uint8_t> expected(kPageSize, 0);
        TKDBPageHeader header{kind.type, static_cast<uint16_t>(wanted), 0, 0, 0};
        EncodePageHeader(header, expected.data());
        uint8_t* out = expected.data() + kPageHeaderSize;
        for (uint32_t i = 1; i <= wanted; ++i) {
          std::memcpy(out, page.GetKey(i), k);
          out += k;
          PutLEInt32(out, page.GetRecordNumber(i));
          out += 4;
          if (kind.type == ptInternal && !kind.noStats) {
            PutLEInt32(out, page.GetLowerKeyCount(i));
            out += 4;
          }
        }
        EXPECT_EQ(Store(page), expected);
      }
    }
  }
}

// A page just loaded says it loads exactly only when encoding it gives
// back the very bytes it came from (the cache then keeps those bytes for
// the journal without encoding and comparing the page): for slots of one
// size with nothing after them; not with a stray byte after the last
// slot, a packed size in the header of a page that packs nothing, nor for
// a compressed leaf (left to the comparison); and no more once changed.
TEST(IndexPage, APageLoadsExactlyOnlyWhenItEncodesBackToItsBytes) {
  const kdbtest::TestSeed seed(41);
  struct Case {
    const char* what;
    uint8_t compression;
    uint8_t type;
    std::function<void(std::vector<uint8_t>&, const TKDBPage&)> damage;
    bool exact;  // encodes back to its bytes
  };
  const auto none = [](std::vector<uint8_t>&, const TKDBPage&) {};
  const std::vector<Case> cases = {
      {"a plain leaf", icNone, ptExternal, none, true},
      {"a branch", icNone, ptInternal, none, true},
      {"a leaf with a byte after its last slot", icNone, ptExternal,
       [](std::vector<uint8_t>& b, const TKDBPage& p) {
         b[kPageHeaderSize + p.NumberOfKeys() * (p.KeySettings().KeySize + 4u) + 3] = 1;
       },
       false},
      {"a leaf with the last byte of the page set", icNone, ptExternal,
       [](std::vector<uint8_t>& b, const TKDBPage&) { b.back() = 1; }, false},
      {"a branch with a packed size in its header", icNone, ptInternal,
       [](std::vector<uint8_t>& b, const TKDBPage&) { b[11] = 7; }, false},
      {"a compressed leaf", icFull, ptExternal, none, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint16_t k = 12;
    const TKDBPageKeySettings settings = Settings(k, true, c.compression);
    TKDBPage page(DefaultPageFile().file);
    page.InitializeSettings(settings);
    if (c.type == ptExternal) {
      FillLeaf(page, MakeSortedKeys(30, k, true, seed), seed.Derived(1));
    } else {
      page.SetPageType(c.type);
      const auto keys = MakeSortedKeys(30, k, true, seed);
      uint32_t counter = 0;
      for (size_t i = 0; i < keys.size(); ++i) {
        page.InsertKey(keys[i].data(), counter);
        page.SetRecordNumber(counter, int32_t(i + 2));
        page.SetLowerKeyCount(counter, int32_t(i + 1));
      }
    }
    std::vector<uint8_t> bytes = Store(page);
    c.damage(bytes, page);
    // Loaded as the cache of a shared file loads it.
    ASSERT_FALSE(DefaultPageFile().file.Exclusive());
    TKDBPage loaded(DefaultPageFile().file);
    loaded.InitializeSettings(settings);
    loaded.Read(bytes.data());
    std::vector<uint8_t> encoded(kPageSize, 0);
    ASSERT_TRUE(loaded.EncodeClean(encoded.data()));
    EXPECT_EQ(encoded == bytes, c.exact);
    // A compressed leaf encodes back too, but is left to the comparison.
    EXPECT_EQ(loaded.LoadsExactly(), c.exact && c.compression == icNone);
    loaded.SetRecordNumber(1, 99);
    EXPECT_FALSE(loaded.LoadsExactly());
  }
}
