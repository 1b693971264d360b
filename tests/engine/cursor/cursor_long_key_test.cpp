// An index whose key is near the largest the table's page size allows, on a
// field whose values are near-duplicates, through the cursor's record
// changes: appends, then deletes and changes in random order. Such a page
// holds two or three slots, so internal pages run empty and take slots from
// their neighbours, which pages of short keys never do.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_index_page.h"
#include "engine/storage/kdb_keys.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "tests/support/kdb_test_seed.h"

using namespace kdb;

namespace {

using Fields = TKDBCursor::TKDBFieldDefinitionList;
using Indexes = TKDBCursor::TKDBIndexDefinitionSlots;

constexpr uint16_t kLabelLength = 320;  // key part 322 of the 337 a 1,024-byte page allows

struct Garments {
  kdbtest::Shop shop;
  std::unique_ptr<TKDBCursor> cursor;

  explicit Garments(uint8_t compression) {
    Fields f;
    f.push_back(kdbtest::NamedField("Label", kdbString, 0, kLabelLength));
    f.push_back(kdbtest::NamedField("Qty", kdbInteger));
    for (size_t i = 0; i < f.size(); ++i) f[i].FieldNum = uint16_t(i + 1);
    Indexes x{};
    x[1] = kdbtest::NamedIndex("ByLabel", {1});
    x[1].KeyCompressionType = compression;
    cursor = std::make_unique<TKDBCursor>(*shop.db);
    cursor->SetTableName("garments");
    cursor->SetExclusive(true);
    cursor->CreateTable(0, 1, 0, false, "", "Garments", 1024, 512, 0, nullptr, {}, {}, false, f,
                        1, x, true);
    if (!cursor->IsOpen()) cursor->OpenCursor();
  }

  std::vector<uint8_t> Record(const std::string& label, int32_t qty) {
    std::vector<uint8_t> rec(cursor->RecordSize());
    cursor->InitRecord(rec.data());
    cursor->PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(label.c_str()));
    uint8_t value[4];
    PutLEInt32(value, qty);
    cursor->PutField(2, rec.data(), value);
    return rec;
  }
  void Append(const std::string& label, int32_t qty) {
    auto rec = Record(label, qty);
    cursor->AppendRecord(rec.data());
  }
  void Modify(int32_t n, const std::string& label, int32_t qty) {
    cursor->LoadRecordForEdit(n, true);
    auto rec = Record(label, qty);
    std::memcpy(rec.data(), cursor->CurrentRecordBuffer(), kRecordHeaderSize);
    cursor->ModifyRecord(rec.data());
  }
  void Delete(int32_t n) {
    cursor->LoadRecordForEdit(n, false);
    std::vector<uint8_t> rec(cursor->CurrentRecordBuffer(),
                             cursor->CurrentRecordBuffer() + cursor->RecordSize());
    cursor->DeleteRecord(rec.data());
  }
};

// Labels that share all but their last few characters.
std::string NearDuplicateLabel(std::mt19937& rng) {
  std::string label(kLabelLength - 4, 'S');
  for (int i = 0; i < 3; ++i) label.push_back(char('a' + rng() % 26));
  return label;
}

std::string LabelOf(TKDBCursor& c, const uint8_t* rec) {
  std::vector<char> label(kLabelLength + 1, 0);
  bool blank = false;
  c.GetField(1, rec, reinterpret_cast<uint8_t*>(label.data()), blank);
  return blank ? std::string() : std::string(label.data());
}

// Both indexes hold one key per live record, every parent slot names its
// child's first key (the verifier), and a key lookup finds each record.
void ExpectIndexesHold(Garments& g, const std::map<int32_t, std::string>& live) {
  TKDBCursor& c = *g.cursor;
  std::vector<uint8_t> rec(c.RecordSize());
  for (uint8_t pos = 0; pos <= 1; ++pos) {
    SCOPED_TRACE("index " + std::to_string(pos));
    c.SetActiveIndex(pos);
    ASSERT_TRUE(c.VerifyIndexPage(c.GetRootPageNumber(), nullptr, int64_t(live.size())));
    for (const auto& [n, label] : live) {
      ASSERT_TRUE(c.ReadRecord(n, false, true, rec.data()));
      TKDBKeyBuffer key{};
      GetKeyValues(c.KeyLayout(), rec.data(), key.data());
      ASSERT_TRUE(c.VerifyIndexKey(key.data(), n)) << "record " << n;
    }
  }
  c.SetIndexPos(1);
  std::vector<uint8_t> found(c.RecordSize());
  for (const auto& [n, label] : live) {
    const auto wanted = g.Record(label, 0);
    ASSERT_TRUE(c.ExactFind(wanted.data(), found.data())) << "record " << n;
    ASSERT_EQ(LabelOf(c, found.data()), label) << "record " << n;
  }
}

TEST(CursorLongKeys, AppendsDeletesAndChangesOfNearDuplicatesKeepTheIndexSound) {
  for (uint8_t compression : {icNone, icFull}) {
    SCOPED_TRACE("compression " + std::to_string(compression));
    const kdbtest::TestSeed seed(2026);
    std::mt19937 rng(seed);
    Garments g(compression);
    std::map<int32_t, std::string> live;  // record number -> label
    for (int32_t n = 1; n <= 250; ++n) {
      const std::string label = NearDuplicateLabel(rng);
      g.Append(label, n);
      live[n] = label;
    }
    for (int i = 0; i < 250; ++i) {
      const auto it = std::next(live.begin(), std::ptrdiff_t(rng() % live.size()));
      if (rng() % 2 == 0) {
        g.Delete(it->first);
        live.erase(it);
      } else {
        const std::string label = NearDuplicateLabel(rng);
        g.Modify(it->first, label, i);
        it->second = label;
      }
      if (i % 10 == 0) {
        g.cursor->SetActiveIndex(1);
        ASSERT_TRUE(g.cursor->VerifyIndexPage(g.cursor->GetRootPageNumber(), nullptr,
                                              int64_t(live.size())))
            << "after change " << i;
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectIndexesHold(g, live));
  }
}

}  // namespace
