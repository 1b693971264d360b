// Find, Locate and ranges over the table of the navigation tests: results
// are checked against the rows the table was built from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "cursor_nav_util.h"
#include "engine/lib/kdb_locale.h"
#include "engine/sql/kdb_sql_install.h"
#include "engine/storage/kdb_data_types.h"
#include "tests/support/kdb_test_seed.h"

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

namespace {

using Fields = TKDBCursor::TKDBFieldDefinitionList;
using Indexes = TKDBCursor::TKDBIndexDefinitionSlots;

// "clients" under a Spanish collation: three text fields that hold the same
// name in every record. Name leads a case-sensitive index, Folded a
// case-blind one, and Plain no index, so the same Locate runs through an
// index on the first two and through the filter on the third.
struct SpanishClients {
  kdbtest::Shop shop;
  std::unique_ptr<TKDBCursor> cursor;
  static constexpr uint16_t kName = 1, kFolded = 2, kPlain = 3;

  SpanishClients() {
    Fields f;
    f.push_back(kdbtest::NamedField("Name", kdbString, 0, 12));
    f.push_back(kdbtest::NamedField("Folded", kdbString, 0, 12));
    f.push_back(kdbtest::NamedField("Plain", kdbString, 0, 12));
    for (size_t i = 0; i < f.size(); ++i) f[i].FieldNum = uint16_t(i + 1);
    Indexes x{};
    x[1] = kdbtest::NamedIndex("ByName", {kName});
    x[2] = kdbtest::NamedIndex("ByFolded", {kFolded});
    x[2].KeyCaseInsensitive = true;
    cursor = std::make_unique<TKDBCursor>(*shop.db);
    cursor->SetTableName("clients");
    cursor->SetExclusive(true);
    cursor->CreateTable(kLocaleSpanishModern, 1, 0, false, "", "Clients", 1024, 512, 0, nullptr,
                        {}, {}, false, f, 2, x, true);
    if (!cursor->IsOpen()) cursor->OpenCursor();
  }

  std::vector<uint8_t> Record(const std::string& name) {
    std::vector<uint8_t> rec(cursor->RecordSize());
    cursor->InitRecord(rec.data());
    for (uint16_t field : {kName, kFolded, kPlain})
      cursor->PutField(field, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
    return rec;
  }
  std::string Current(uint16_t field) {
    char text[16] = {};
    bool blank = false;
    cursor->GetField(field, cursor->CurrentRecordBuffer(), reinterpret_cast<uint8_t*>(text), blank);
    return text;
  }
};

// Case decides only between texts that are otherwise equal, so "oA" and
// "Oa" sort between "oa" and "oab": a search on the first two characters
// "oa", case counting, has to pass them to reach "oab".
TEST(CursorFind, PartialSearchUnderACollationPassesKeysThatDifferOnlyInCase) {
  SpanishClients t;
  TKDBCursor& c = *t.cursor;
  for (const char* name : {"oA", "Oa", "ob", "oab", "OAB"}) {
    auto rec = t.Record(name);
    c.AppendRecord(rec.data());
  }
  c.SetIndexPos(1);
  const auto wanted = t.Record("o\xE1");  // accents do not count
  EXPECT_TRUE(c.Find(false, wanted.data(), 0, false, 2, nullptr));
  EXPECT_EQ(t.Current(SpanishClients::kName), "oab");
  const auto missing = t.Record("oB");
  EXPECT_FALSE(c.Find(false, missing.data(), 0, false, 2, nullptr));
  EXPECT_EQ(t.Current(SpanishClients::kName), "ob");  // past every key: the last record
}

// Locate answers the same whether an index leads with the located field or
// the filter has to look at every record: under the table's collation
// (accents ignored), case-sensitive and case-blind, whole and partial.
TEST(CursorLocate, ThroughAnIndexAndThroughTheFilterAnswerAlikeUnderACollation) {
  SpanishClients t;
  TKDBCursor& c = *t.cursor;
  // Letters with and without accents, in both cases (CP1252).
  static const char letters[] = {'a', 'A', '\xE1', '\xC1', 'e', '\xE9', '\xC9', 'n', '\xF1',
                                 '\xD1', 'o', '\xF3', 's'};
  const kdbtest::TestSeed seed(3082);
  std::mt19937 rng(seed);
  auto randomName = [&] {
    std::string s;
    for (unsigned n = 1 + rng() % 4; n > 0; --n) s.push_back(letters[rng() % sizeof letters]);
    return s;
  };
  for (int i = 0; i < 80; ++i) {
    auto rec = t.Record(randomName());
    c.AppendRecord(rec.data());
  }
  c.SetIndexPos(0);
  // The case in point: an accented name found by its plain spelling.
  const std::string jose = "Jos\xE9";
  auto rec = t.Record(jose);
  c.AppendRecord(rec.data());
  const auto plainJose = t.Record("Jose");
  for (uint16_t field : {SpanishClients::kName, SpanishClients::kPlain}) {
    const uint16_t fields[] = {field, 0};
    EXPECT_TRUE(c.Locate(1, fields, plainJose.data(), false, 0, nullptr)) << "field " << field;
    EXPECT_EQ(t.Current(SpanishClients::kName), jose) << "field " << field;
  }

  int found = 0;
  for (int q = 0; q < 300; ++q) {
    const std::string name = randomName();
    const bool caseBlind = rng() % 2 == 0;
    const uint16_t partial = rng() % 3 == 0 ? uint16_t(1 + rng() % 3) : 0;
    SCOPED_TRACE("name \"" + name + "\"" + (caseBlind ? " case-blind" : "") + " partial " +
                 std::to_string(partial));
    const auto wanted = t.Record(name);
    const uint16_t indexed[] = {caseBlind ? SpanishClients::kFolded : SpanishClients::kName, 0};
    const uint16_t plain[] = {SpanishClients::kPlain, 0};
    uint8_t pos = 0;
    ASSERT_TRUE(c.IndexAvailableForFields(1, indexed, caseBlind, false, pos));
    ASSERT_FALSE(c.IndexAvailableForFields(1, plain, caseBlind, false, pos));
    const bool byIndex = c.Locate(1, indexed, wanted.data(), caseBlind, partial, nullptr);
    const std::string atIndex = t.Current(SpanishClients::kName);
    const bool byFilter = c.Locate(1, plain, wanted.data(), caseBlind, partial, nullptr);
    const std::string atFilter = t.Current(SpanishClients::kName);
    ASSERT_EQ(byIndex, byFilter);
    if (byIndex) {
      ++found;
      // Each found record matches the other way too.
      const auto again = t.Record(atFilter);
      EXPECT_TRUE(c.Locate(1, indexed, t.Record(atIndex).data(), caseBlind, partial, nullptr));
      EXPECT_TRUE(c.Locate(1, plain, again.data(), caseBlind, partial, nullptr));
    }
  }
  EXPECT_GT(found, 30);  // the names are short enough to meet often
}

}  // namespace

namespace {

// "orders" of the shop fixture with 5000 records, its automatic primary
// index (4096-byte pages, no compression) read through an exclusive cursor
// whose changes stay in the caches: leaves a lookup does not find in the
// cache are read from the index file's mapping. Or through a shared cursor.
struct MappedLookup {
  kdbtest::Shop shop;
  bool exclusive;
  std::unique_ptr<TKDBCursor> cursor;
  std::vector<uint8_t> rec, got;

  explicit MappedLookup(bool exclusive = true) : exclusive(exclusive) {
    kdbtest::FillOrders(*shop.db, 5000);
    shop.session->SetForceBufferFlush(false);
    Open();
  }
  ~MappedLookup() {
    if (shop.db->InTransaction()) shop.db->RollbackTransaction();
    cursor->CloseCursor();
  }
  void Open() {
    cursor = std::make_unique<TKDBCursor>(*shop.db);
    cursor->SetTableName("orders");
    cursor->SetExclusive(exclusive);
    cursor->OpenCursor();
    cursor->SetIndexPos(0);
    rec.resize(cursor->RecordSize());
    got.resize(cursor->RecordSize());
  }
  // Deletes the records and opens the table afresh, its caches empty: the
  // gaps lie in the file.
  void Delete(std::initializer_list<int32_t> ids) {
    for (int32_t id : ids) {
      ASSERT_TRUE(Find(id));
      cursor->LoadRecordForEdit(cursor->PhysicalRecordNumber(), false);
      std::memcpy(rec.data(), cursor->CurrentRecordBuffer(), cursor->RecordSize());
      cursor->DeleteRecord(rec.data());
    }
    cursor->CloseCursor();
    Open();
  }
  bool Find(int32_t id) {
    cursor->InitRecord(rec.data());
    std::memcpy(rec.data() + 5, &id, 4);
    return cursor->Find(false, rec.data(), 0, false, 0, got.data()) && FindTable::GetID(got.data()) == id;
  }
};

}  // namespace

// A leaf the cache holds changed and not yet written is the one a lookup
// reads, never the older one the file (and its mapping) still holds; a
// leaf the cache does not hold is read from the mapping without entering
// the cache.
TEST(CursorFind, ExclusiveLookupsReadLeavesTheCacheHoldsFromTheCacheAndOthersFromTheFile) {
  struct Case {
    const char* what;
    int32_t id;
    std::function<void(MappedLookup&)> change;
    bool found;
  };
  const Case cases[] = {
      {"a record deleted", 3000,
       [](MappedLookup& m) {
         ASSERT_TRUE(m.Find(3000));
         m.cursor->LoadRecordForEdit(m.cursor->PhysicalRecordNumber(), false);
         std::memcpy(m.rec.data(), m.cursor->CurrentRecordBuffer(), m.cursor->RecordSize());
         m.cursor->DeleteRecord(m.rec.data());
       },
       false},
      {"a record appended", 5001,
       [](MappedLookup& m) {
         m.cursor->InitRecord(m.rec.data());
         m.cursor->PutField(1, m.rec.data(), reinterpret_cast<const uint8_t*>("N5001"));
         m.cursor->AppendRecord(m.rec.data());
       },
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MappedLookup m;
    ASSERT_TRUE(m.Find(10));
    const int cached = m.cursor->IndexFile()->BufferCount();
    for (int32_t id : {1200, 2400, 3600, 4800}) {
      EXPECT_TRUE(m.Find(id)) << id;
      EXPECT_EQ(m.cursor->IndexFile()->BufferCount(), cached) << "the leaf of " << id << " was cached";
    }
    k.change(m);
    ASSERT_GT(m.cursor->IndexFile()->WriteListCount(), 0) << "the change was written at once";
    EXPECT_EQ(m.Find(k.id), k.found);
    // Moves from a leaf read from the mapping reach its neighbours.
    ASSERT_TRUE(m.Find(2400));
    std::vector<uint8_t> next(m.cursor->RecordSize());
    ASSERT_EQ(m.cursor->GetNextRecord(next.data()), 0);
    EXPECT_EQ(FindTable::GetID(next.data()), 2401);
    ASSERT_EQ(m.cursor->GetPriorRecord(next.data()), 0);
    ASSERT_EQ(m.cursor->GetPriorRecord(next.data()), 0);
    EXPECT_EQ(FindTable::GetID(next.data()), 2399);
  }
}

// A lookup that reads its leaf from the mapping searches the leaf's bytes
// where they lie: it lands where a search through the cache lands, on the
// same record at the same logical position, found or not, exact or
// nearest, before the first key, beside a gap and past the last key.
TEST(CursorFind, LookupsThroughMappedLeafBytesLandWhereSearchesThroughTheCacheLand) {
  MappedLookup m;
  m.Delete({1, 3, 299, 300, 2500, 2502, 4998, 5000});
  struct Landing {
    bool found;
    int32_t id;
    int64_t sequence;
    bool bof, eof;
    bool operator==(const Landing&) const = default;
  };
  const int32_t ids[] = {-5, 0, 1, 2, 3, 298, 299, 300, 301, 2500, 2501, 2502, 4997, 4998, 4999, 5000, 5001, 7000};
  auto land = [&](int32_t id, bool soft, bool withRecord) {
    // An exact search that fails keeps the position: each starts alike.
    EXPECT_TRUE(m.Find(1000));
    m.cursor->InitRecord(m.rec.data());
    std::memcpy(m.rec.data() + 5, &id, 4);
    Landing l{};
    l.found = m.cursor->Find(false, m.rec.data(), 0, soft, 0, withRecord ? m.got.data() : nullptr);
    l.id = FindTable::GetID(m.cursor->CurrentRecordBuffer());
    l.sequence = m.cursor->SequenceNumber();
    l.bof = m.cursor->BOF();
    l.eof = m.cursor->EOF_();
    return l;
  };
  // Every lookup through the mapping first: a search through the cache
  // keeps the leaves it reads there.
  std::vector<Landing> throughBytes;
  const int cached = m.cursor->IndexFile()->BufferCount();
  for (bool soft : {false, true})
    for (int32_t id : ids) throughBytes.push_back(land(id, soft, true));
  EXPECT_EQ(m.cursor->IndexFile()->BufferCount(), cached) << "a leaf was read into the cache";
  size_t i = 0;
  for (bool soft : {false, true}) {
    for (int32_t id : ids) {
      const Landing viaCache = land(id, soft, false);
      const Landing& viaBytes = throughBytes[i++];
      EXPECT_EQ(viaBytes, viaCache) << "id " << id << (soft ? " nearest" : " exact") << ": found " << viaBytes.found
                                    << "/" << viaCache.found << ", on " << viaBytes.id << "/" << viaCache.id
                                    << " at " << viaBytes.sequence << "/" << viaCache.sequence;
    }
  }
  // Keys are found, gaps are not; a nearest search lands past a gap.
  EXPECT_TRUE(throughBytes[3].found);
  EXPECT_FALSE(throughBytes[4].found);
  EXPECT_EQ(throughBytes[std::size(ids) + 4].id, 4);
}

// A leaf read from the mapping whose key count cannot be right is damage:
// the lookup raises the index error, as a leaf read into the cache does.
// The leaves are damaged in the file after the table opened, in place.
TEST(CursorFind, ALeafReadFromTheMappingWithAnImpossibleKeyCountIsIndexDamage) {
  constexpr int64_t kIndexHeaderSize = 25088;
  constexpr int64_t kPageSize = 4096;
  MappedLookup m;
  ASSERT_TRUE(m.Find(10));
  const std::string index = m.shop.dir.File("orders.idx");
  const std::vector<uint8_t> bytes = kdbtest::ReadWholeFile(index);
  std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
  int damaged = 0;
  for (int64_t at = kIndexHeaderSize; at + kPageSize <= int64_t(bytes.size()); at += kPageSize) {
    if (bytes[size_t(at)] != ptExternal) continue;
    file.seekp(at + 1);
    file.write("\xFF\xFF", 2);
    ++damaged;
  }
  file.close();
  ASSERT_GT(damaged, 1);
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { m.Find(2500); }), kErrIndexCorrupt);
}

namespace {

std::string NameIn(const uint8_t* rec) {
  const uint16_t off = kdbtest::OrderFields()[0].Offset;
  return std::string(reinterpret_cast<const char*>(rec + off + 1),
                     strnlen(reinterpret_cast<const char*>(rec + off + 1), 10));
}

// Changes the first copy of `from` in the file to `to` (as long), in place.
void PatchFile(const std::string& path, const std::string& from, const std::string& to) {
  const std::vector<uint8_t> bytes = kdbtest::ReadWholeFile(path);
  const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  ASSERT_NE(at, bytes.end()) << from;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(at - bytes.begin());
  file.write(to.data(), std::streamsize(to.size()));
}

}  // namespace

// The record a lookup lands on, on an exclusive table and a shared one: one
// the cache holds changed and not yet written (a shared table's inside a
// transaction) is read as the cache holds it; one read from the file is
// checked against its checksum (a damaged one raises 8962, never shows);
// and it carries its number, so that a change made from it goes to it.
TEST(CursorFind, LookupsReadRecordsNewerInTheCacheFromItAndCheckTheOthers) {
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    {
      SCOPED_TRACE("a record changed in the cache");
      MappedLookup m(exclusive);
      if (!exclusive) m.shop.db->StartTransaction(false, {"orders"});
      ASSERT_TRUE(m.Find(3000));
      EXPECT_EQ(NameIn(m.got.data()), "N3000");
      m.cursor->LoadRecordForEdit(m.cursor->PhysicalRecordNumber(), true);
      std::memcpy(m.rec.data(), m.cursor->CurrentRecordBuffer(), m.cursor->RecordSize());
      m.cursor->PutField(1, m.rec.data(), reinterpret_cast<const uint8_t*>("Changed"));
      m.cursor->ModifyRecord(m.rec.data());
      ASSERT_GT(m.cursor->TableManager()->DataFile().WriteListCount(), 0) << "the change was written at once";
      ASSERT_TRUE(m.Find(10));
      ASSERT_TRUE(m.Find(3000));
      EXPECT_EQ(NameIn(m.got.data()), "Changed");
    }
    {
      SCOPED_TRACE("a change made from a record read from the file");
      MappedLookup m(exclusive);
      ASSERT_TRUE(m.Find(4321));
      m.cursor->LoadRecordForEdit(m.cursor->PhysicalRecordNumber(), true);
      std::memcpy(m.rec.data(), m.cursor->CurrentRecordBuffer(), m.cursor->RecordSize());
      m.cursor->PutField(1, m.rec.data(), reinterpret_cast<const uint8_t*>("Edited"));
      m.cursor->ModifyRecord(m.rec.data());
      m.cursor->FlushBuffers(true, false, false, false, false);
      for (int32_t id : {4320, 4321, 4322}) {
        ASSERT_TRUE(m.Find(id));
        EXPECT_EQ(NameIn(m.got.data()), id == 4321 ? "Edited" : "N" + std::to_string(id));
      }
    }
    {
      SCOPED_TRACE("a record damaged in the file");
      MappedLookup m(exclusive);
      ASSERT_TRUE(m.Find(10));
      PatchFile(m.shop.dir.File("orders.dat"), std::string("N2500", 6), "N2501");
      EXPECT_EQ(kdbtest::EngineCodeOf([&] { m.Find(2500); }), kErrRecordsCorrupt);
      // Its neighbours are sound.
      EXPECT_TRUE(m.Find(2499));
    }
    {
      // A lookup that found the record sound does not vouch for it once its
      // bytes change. (A shared table's cache may still hold what a lookup
      // read, and answers from it until another workstation's change.)
      if (!exclusive) continue;
      SCOPED_TRACE("a record damaged in the file after a lookup read it");
      MappedLookup m(exclusive);
      ASSERT_TRUE(m.Find(2500));
      ASSERT_TRUE(m.Find(2500));
      PatchFile(m.shop.dir.File("orders.dat"), std::string("N2500", 6), "N2501");
      EXPECT_EQ(kdbtest::EngineCodeOf([&] { m.Find(2500); }), kErrRecordsCorrupt);
      EXPECT_TRUE(m.Find(2499));
    }
  }
}

namespace {

enum class FindDamageMove { Forward, Backward, Lookup, OnwardForward, OnwardBackward };

// Walks "orders" on its primary index from the start (or the end, or on
// from where the cursor stands), or looks up every seventh record; the
// engine code raised (0 for none; 1 when a walk met more records than the
// table has).
int FindDamageRun(TKDBCursor& c, FindDamageMove move, int records) {
  int extra = 0;
  const int code = kdbtest::EngineCodeOf([&] {
    std::vector<uint8_t> rec(c.RecordSize()), got(c.RecordSize());
    int seen = 0;
    switch (move) {
      case FindDamageMove::Lookup:
        for (int32_t id = 1; id <= records; id += 7) {
          c.InitRecord(rec.data());
          std::memcpy(rec.data() + 5, &id, 4);
          c.Find(false, rec.data(), 0, false, 0, got.data());
        }
        break;
      case FindDamageMove::Forward:
        c.SetToBegin();
        [[fallthrough]];
      case FindDamageMove::OnwardForward:
        while (c.GetNextRecord(rec.data()) == 0 && ++seen <= records) {}
        break;
      case FindDamageMove::Backward:
        c.SetToEnd();
        [[fallthrough]];
      case FindDamageMove::OnwardBackward:
        while (c.GetPriorRecord(rec.data()) == 0 && ++seen <= records) {}
        break;
    }
    if (seen > records) extra = 1;
  });
  return code != 0 ? code : extra;
}

}  // namespace

// A leaf whose header is damaged in the file while a cursor is open (its
// cache emptied): its type byte says "branch", its key count says none, or
// both. Walks both ways (from an end, and on from a record of that leaf)
// and lookups, exclusive and shared, raise the index error: starting over
// would meet the same page again, for ever. Each run is a child process (a
// copy of this one) that an alarm ends, so that a walk that never ends
// fails the test instead of holding up the suite.
TEST(CursorFind, ALeafWithADamagedHeaderIsIndexDamageToWalksAndLookups) {
  GTEST_FLAG_SET(death_test_style, "fast");
  constexpr int64_t kIndexHeaderSize = 25088;
  constexpr int64_t kPageSize = 4096;
  constexpr int kRecords = 3000;
  struct Damage {
    const char* what;
    bool branch, noKeys;
  };
  const Damage damages[] = {{"type says branch", true, false},
                            {"no keys", false, true},
                            {"type says branch, no keys", true, true}};
  const std::pair<const char*, FindDamageMove> moves[] = {
      {"forward", FindDamageMove::Forward},
      {"backward", FindDamageMove::Backward},
      {"lookups", FindDamageMove::Lookup},
      {"on forward", FindDamageMove::OnwardForward},
      {"on backward", FindDamageMove::OnwardBackward}};
  // The table is filled once; each case damages a copy of it.
  const kdbtest::TempDir filled;
  kdbtest::FillFolder(filled, [&](TKDBDatabaseManager& db) { kdbtest::FillOrders(db, kRecords); });
  // Every record is looked up once, exclusive and shared: the first record
  // (by number) on each leaf is the one a case stands on before it damages
  // that leaf.
  std::map<int32_t, int32_t> firstOnPage;
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "lookups before any damage, exclusive" : "lookups before any damage, shared");
    kdbtest::Shop shop(filled.Path());
    TKDBCursor c(*shop.db);
    c.SetTableName("orders");
    c.SetExclusive(exclusive);
    c.OpenCursor();
    c.SetIndexPos(0);
    std::vector<uint8_t> rec(c.RecordSize()), got(c.RecordSize());
    for (int32_t id = 1; id <= kRecords; ++id) {
      c.InitRecord(rec.data());
      std::memcpy(rec.data() + 5, &id, 4);
      ASSERT_TRUE(c.Find(false, rec.data(), 0, false, 0, got.data())) << id;
      const int32_t page = c.CurrentPage()->Number();
      if (exclusive)
        firstOnPage.emplace(page, id);
      else
        ASSERT_LE(firstOnPage.at(page), id) << "the same leaf either way";
    }
    c.CloseCursor();
  }
  for (const Damage& d : damages) {
    // The first leaf, one in the middle and the last: each direction meets
    // the damage both at once and after sound leaves.
    for (const char* which : {"first", "middle", "last"}) {
      for (const auto& [moveName, move] : moves) {
        for (const bool exclusive : {true, false}) {
          SCOPED_TRACE(std::string(d.what) + ", " + which + " leaf, " + moveName +
                       (exclusive ? ", exclusive" : ", shared"));
          kdbtest::Shop shop(filled.Path());
          shop.engine.MaxIndexBufferSize = 6 * 4096;
          TKDBCursor c(*shop.db);
          c.SetTableName("orders");
          c.SetExclusive(exclusive);
          c.OpenCursor();
          c.SetIndexPos(0);
          ASSERT_EQ(FindDamageRun(c, move, kRecords), 0) << "sound before the damage";
          c.FlushBuffers(true, false, false, false, false);
          const std::string index = shop.dir.File("orders.idx");
          const std::vector<uint8_t> bytes = kdbtest::ReadWholeFile(index);
          std::vector<int64_t> leaves;
          for (int64_t at = kIndexHeaderSize; at + kPageSize <= int64_t(bytes.size()); at += kPageSize)
            if (bytes[size_t(at)] == ptExternal) leaves.push_back(at);
          ASSERT_GT(leaves.size(), 4u);
          // The leaves are in key order in the file: appends fill them so.
          const int64_t at = std::string(which) == "first"  ? leaves.front()
                             : std::string(which) == "last" ? leaves.back()
                                                             : leaves[leaves.size() / 2];
          const int32_t damagedPage = int32_t((at - kIndexHeaderSize) / kPageSize + 1);
          // Stand on a record of that leaf.
          const auto first = firstOnPage.find(damagedPage);
          ASSERT_NE(first, firstOnPage.end());
          std::vector<uint8_t> rec(c.RecordSize()), got(c.RecordSize());
          c.InitRecord(rec.data());
          std::memcpy(rec.data() + 5, &first->second, 4);
          ASSERT_TRUE(c.Find(false, rec.data(), 0, false, 0, got.data()));
          ASSERT_EQ(c.CurrentPage()->Number(), damagedPage);
          {
            std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
            if (d.branch) {
              file.seekp(at);
              file.put(char(ptInternal));
            }
            if (d.noKeys) {
              file.seekp(at + 1);
              file.write("\0\0", 2);
            }
          }
          c.FreeBuffers(false, false, false);
          EXPECT_EXIT(
              {
                ::alarm(20);
                const int code = FindDamageRun(c, move, kRecords);
                std::fprintf(stderr, "raised %d\n", code);
                ::_exit(code == kErrIndexCorrupt ? 0 : 3);
              },
              ::testing::ExitedWithCode(0), "");
          c.CloseCursor();
        }
      }
    }
  }
}

// Searches over keys of every short size, on either side of the sizes that
// a descent compares as whole numbers (keys of 4 to 8 bytes that compare as
// plain bytes): a unique text key of 3 to 9 bytes and a short integer that
// is not unique (3 bytes and its record number). Every name and amount
// there is, and values between and beyond them, are searched exactly and
// nearest, and each landing is checked against the sorted values (past the
// last one a nearest search ends on the last record).
TEST(CursorFind, ShortKeysOfEverySizeLandOnTheFirstKeyNotBelowTheSearch) {
  const kdbtest::TestSeed seed(5113);
  for (uint16_t length = 1; length <= 7; ++length) {
    SCOPED_TRACE("names of " + std::to_string(length));
    kdbtest::Shop shop;
    std::vector<TKDBFieldDefinition> fields = {kdbtest::NamedField("Name", kdbString, 0, length),
                                               kdbtest::NamedField("Amount", kdbSmallInt)};
    LayOutFieldDefinitions(fields);
    kdbtest::CreateTickets(*shop.db, fields);
    TKDBCursor c(*shop.db);
    c.SetTableName("tickets");
    c.SetExclusive(true);
    c.OpenCursor();
    std::mt19937 random(seed.Derived(length));
    // Names of printable bytes from '!' on, so that '!' - 1 and '~' + 1
    // make names before and after them all.
    auto randomName = [&] {
      std::string s(length, ' ');
      for (char& ch : s) ch = char('"' + random() % 90);
      return s;
    };
    std::vector<std::string> names;
    std::vector<int16_t> amounts;
    std::vector<uint8_t> rec(c.RecordSize()), got(c.RecordSize());
    auto fill = [&](const std::string& name, int16_t amount) {
      c.InitRecord(rec.data());
      c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
      c.PutField(2, rec.data(), reinterpret_cast<const uint8_t*>(&amount));
    };
    for (int i = 0; i < 1500; ++i) {
      const std::string name = randomName();
      if (std::find(names.begin(), names.end(), name) != names.end()) continue;
      const int16_t amount = int16_t(int(random() % 601) - 300);
      fill(name, amount);
      c.AppendRecord(rec.data());
      names.push_back(name);
      amounts.push_back(amount);
    }
    std::sort(names.begin(), names.end());
    std::sort(amounts.begin(), amounts.end());
    auto currentName = [&] {
      char name[16] = {};
      bool blank = false;
      c.GetField(1, c.CurrentRecordBuffer(), reinterpret_cast<uint8_t*>(name), blank);
      return std::string(name);
    };
    auto currentAmount = [&] {
      int16_t amount = 0;
      bool blank = false;
      c.GetField(2, c.CurrentRecordBuffer(), reinterpret_cast<uint8_t*>(&amount), blank);
      return amount;
    };

    c.SetIndexName("ByName");
    EXPECT_EQ(c.PlainKeys(), true);
    std::vector<std::string> probes = names;
    for (int i = 0; i < 300; ++i) probes.push_back(randomName());
    probes.push_back(std::string(length, '!'));
    probes.push_back(std::string(length, '~'));
    for (const std::string& probe : probes) {
      const auto next = std::lower_bound(names.begin(), names.end(), probe);
      const bool there = next != names.end() && *next == probe;
      fill(probe, 0);
      EXPECT_EQ(c.Find(false, rec.data(), 0, false, 0, got.data()), there) << probe;
      if (there) EXPECT_EQ(currentName(), probe);
      EXPECT_EQ(c.Find(false, rec.data(), 0, true, 0, got.data()), there) << probe;
      EXPECT_EQ(currentName(), next == names.end() ? names.back() : *next) << probe;
    }

    c.SetIndexName("ByAmount");
    EXPECT_EQ(c.PlainKeys(), true);
    for (int probe = -302; probe <= 302; ++probe) {
      const auto next = std::lower_bound(amounts.begin(), amounts.end(), probe);
      fill("", int16_t(probe));
      const bool found = c.Find(false, rec.data(), 1, true, 0, got.data());
      EXPECT_EQ(found, next != amounts.end() && *next == probe) << probe;
      if (next == amounts.end()) {
        EXPECT_EQ(currentAmount(), amounts.back()) << probe;
        continue;
      }
      EXPECT_EQ(currentAmount(), *next) << probe;
      // The first record with that amount: none before it has it.
      if (c.GetPriorRecord(got.data()) == 0) EXPECT_LT(currentAmount(), *next) << probe;
    }
    c.CloseCursor();
  }
}

// A record slot damaged in the file (its status byte neither live nor
// deleted, its checksum, its key's bytes, or a run of bytes over its start):
// a lookup of its key, a walk of the index and a walk in record-number order
// that reach it, and a filter's count (an expression's and a callback's),
// raise the damage (8962), on an exclusive table and a shared one, and never pass over the record as if deleted or absent. A deleted
// record beside it is still passed over, and a sound neighbour still found.
TEST(CursorFind, ADamagedRecordSlotIsDamageToLookupsAndWalksNeverAbsent) {
  InstallSQLServices();  // an expression filter evaluates through the SQL layer
  constexpr int kRecords = 300;
  constexpr int32_t kDamaged = 150, kDeleted = 151;
  const auto nameOf = [](int32_t n) {
    std::string s = std::to_string(n);
    return "T" + std::string(3 - s.size(), '0') + s;
  };
  const kdbtest::TempDir filled;
  kdbtest::FillFolder(filled, [&](TKDBDatabaseManager& db) {
    kdbtest::CreateTickets(db, kdbtest::OrderFields());
    TKDBCursor c(db);
    c.SetTableName("tickets");
    c.SetExclusive(true);
    c.OpenCursor();
    std::vector<uint8_t> rec(c.RecordSize());
    for (int32_t i = 1; i <= kRecords; ++i) {
      c.InitRecord(rec.data());
      const std::string name = nameOf(i);
      c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
      c.AppendRecord(rec.data());
    }
    c.SetIndexPos(1);
    c.InitRecord(rec.data());
    const std::string gone = nameOf(kDeleted);
    c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(gone.c_str()));
    ASSERT_TRUE(c.Find(false, rec.data(), 0, false, 0, nullptr));
    c.LoadRecordForEdit(c.PhysicalRecordNumber(), false);
    std::memcpy(rec.data(), c.CurrentRecordBuffer(), c.RecordSize());
    c.DeleteRecord(rec.data());
    c.CloseCursor();
  });
  struct Damage {
    const char* what;
    int offset;  // within the slot
    std::vector<uint8_t> bytes;
  };
  const Damage damages[] = {
      {"no damage", 0, {}},
      {"status byte 0xA5", 0, {0xA5}},
      {"status byte 2", 0, {2}},
      {"checksum", 12, {0x5A}},
      {"key bytes", 26, {'X'}},
      {"a run of 0xA5 over the slot's start", 0, std::vector<uint8_t>(32, 0xA5)},
  };
  enum class Move { Lookup, IndexWalk, RecordNumberWalk, ExpressionCount, CallbackCount };
  const std::pair<const char*, Move> moves[] = {{", lookup", Move::Lookup},
                                                {", index walk", Move::IndexWalk},
                                                {", record-number walk", Move::RecordNumberWalk},
                                                {", expression filter's count", Move::ExpressionCount},
                                                {", callback filter's count", Move::CallbackCount}};
  for (const Damage& d : damages) {
    for (const auto& [moveName, move] : moves) {
      for (const bool exclusive : {true, false}) {
        SCOPED_TRACE(std::string(d.what) + moveName + (exclusive ? ", exclusive" : ", shared"));
        kdbtest::Shop shop(filled.Path());
        if (!d.bytes.empty()) {
          const std::string dat = shop.dir.File("tickets.dat");
          std::vector<uint8_t> bytes = kdbtest::ReadWholeFile(dat);
          const size_t slot = 512 + 2 * 768 + size_t(kDamaged - 1) * 48;
          ASSERT_EQ(bytes.size(), 512 + 2 * 768 + size_t(kRecords) * 48) << "slots of 48 bytes";
          ASSERT_EQ(std::string(reinterpret_cast<const char*>(&bytes[slot + 26]), 4), nameOf(kDamaged));
          std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + std::ptrdiff_t(slot + size_t(d.offset)));
          kdbtest::WriteWholeFile(dat, bytes);
        }
        TKDBCursor c(*shop.db);
        c.SetTableName("tickets");
        c.SetExclusive(exclusive);
        c.OpenCursor();
        c.SetIndexPos(move == Move::RecordNumberWalk ? kRecordNumberOrder : 1);
        std::vector<uint8_t> rec(c.RecordSize()), got(c.RecordSize());
        const auto lookup = [&](int32_t n) {
          c.InitRecord(rec.data());
          const std::string name = nameOf(n);
          c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
          return c.Find(false, rec.data(), 0, false, 0, got.data());
        };
        int seen = 0;
        const int code = kdbtest::EngineCodeOf([&] {
          if (move == Move::Lookup) {
            seen = lookup(kDamaged) ? 1 : 0;
            return;
          }
          if (move == Move::ExpressionCount || move == Move::CallbackCount) {
            c.ActivateFilter(move == Move::ExpressionCount
                                 ? c.AddFilter("UPPER(Name) >= 'T'")
                                 : c.AddFilter([](const uint8_t*) { return true; }));
            seen = c.RecordCount();
            return;
          }
          // A walk in record-number order hands out the deleted slot too,
          // marked so.
          c.SetToBegin();
          for (int moves = 0; c.GetNextRecord(got.data()) == 0 && moves <= kRecords; ++moves)
            seen += GetRecordStatus(got.data()) == kdbRecordLive ? 1 : 0;
        });
        if (d.bytes.empty()) {
          EXPECT_EQ(code, 0);
          EXPECT_EQ(seen, move == Move::Lookup ? 1 : kRecords - 1);
        } else {
          EXPECT_EQ(code, kErrRecordsCorrupt) << "records seen: " << seen;
        }
        if (move == Move::Lookup) {
          EXPECT_TRUE(lookup(kDamaged - 1));
          EXPECT_FALSE(lookup(kDeleted));
        }
        c.CloseCursor();
      }
    }
  }
}
