#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <sstream>
#include <fcntl.h>
#include <unistd.h>

#include "engine/cursor/kdb_sql_services.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"
#include "engine/sql/kdb_expr_error.h"
#include "engine/sql/kdb_filter.h"
#include "tests/engine/sql/filter_table.h"
#include "tests/support/kdb_test_seed.h"

namespace kdb {
namespace {

using kdbtest::FilterShop;
using kdbtest::Item;

// Filter texts over the items table; ci: added case-insensitive.
struct FilterCase {
  const char* text;
  bool ci = false;
};

const FilterCase kFilters[] = {
    {"Amount > 500"},
    {"500 < Amount"},
    {"Amount >= 500 AND Amount < 700"},
    {"Amount = 42"},
    {"Amount <> 42"},
    {"NOT (Amount = 42)"},
    {"Amount IS NULL"},
    {"Amount IS NOT NULL"},
    {"Amount IN (1, 2, 3, 500, 999)"},
    {"Amount NOT IN (1, 2, 3, 500)"},
    {"Amount BETWEEN 100 AND 300"},
    {"Amount NOT BETWEEN 100 AND 300"},
    {"Amount BETWEEN 300 AND 100"},
    {"Amount + 0 > 500"},
    {"Amount MOD 7 = 3 AND Qty < 5"},
    {"Qty > 5"},
    {"Qty <= 3"},
    {"Qty BETWEEN 2 AND 6"},
    {"Qty IS NULL OR Qty = 0"},
    {"Price > 50.5"},
    {"Name = 'Baker'"},
    {"Name = 'Ba*'"},
    {"Name <> 'Ba*'"},
    {"Name <> 'Baker'"},
    {"Name < 'M'"},
    {"Name >= 'Fox'"},
    {"Name > 'C' AND Name < 'F'"},
    {"Name IS NULL"},
    {"Name LIKE 'Fo%'"},
    {"Name NOT LIKE 'Fo%'"},
    {"Name LIKE '%er'"},
    {"Name IN ('Adams', 'Fox', 'Nobody')"},
    {"UPPER(Name) = UPPER('baker')"},
    {"UPPER(Name) > UPPER('d')"},
    {"LOWER(Name) = LOWER('FOX')"},
    {"Name = 'fox'", true},
    {"Name = 'ba*'", true},
    {"Name > 'e'", true},
    {"LENGTH(Name) > 4"},
    {"Amount > 500 OR Name = 'Fox'"},
    {"Amount > 500 OR Price < 10"},
    {"Amount > 500 AND Price < 10"},
    {"(Amount < 100 OR Amount > 900) AND NOT (Name LIKE 'A%')"},
    {"Price < 20 AND Amount = 7"},
    {"TEXTSEARCH('red' IN Notes)"},
    {"TEXTSEARCH('bl* green' IN Notes)"},
    {"TEXTSEARCH('the' IN Notes)"},
    {"TEXTSEARCH('cat' IN Notes) AND Amount < 300"},
    {"TEXTOCCURS('red' IN Notes) >= 2"},
    {"1 = 1"},
    {"1 = 0"},
    {"CASE WHEN Amount > 500 THEN 1 ELSE 0 END = 1"},
    {"CASE Name WHEN 'Fox' THEN TRUE WHEN 'Baker' THEN TRUE ELSE FALSE END"},
    {"CASE WHEN Qty IS NULL THEN Amount ELSE Qty END > 5"},
    {"Amount = NULL"},
    {"Amount <> NULL"},
    {"Qty IN (1, NULL)"},
    {"Qty + NULL IS NULL"},
    {"Name = NULL OR Amount < 10"},
};

// What brute force says: every live record read and tested by the whole
// evaluation.
std::set<int32_t> BruteForceIDs(TKDBCursor& c, const FilterCase& f) {
  auto tree = CompileFilterExpression(c, f.text, f.ci, false);
  std::set<int32_t> ids;
  std::vector<uint8_t> rec(c.RecordSize());
  c.TryReadLockTable();
  for (int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
    c.ReadRecord(n, false, true, rec.data(), 0);
    if (GetRecordStatus(rec.data()) == 0 && EvaluateFilterRecord(c, *tree, rec.data()))
      ids.insert(kdbtest::RecordIDOf(rec.data()));
  }
  c.ReadUnlockTable();
  return ids;
}

class FilterTable {
 public:
  // Exclusive unless another session must get in.
  explicit FilterTable(uint32_t seed, int count, bool exclusive = true)
      : shop(), items(*shop.db), plain(*shop.db), rng(seed) {
    items.SetExclusive(exclusive);
    plain.SetExclusive(exclusive);
    items.SetTableName("items");
    items.OpenCursor();
    plain.SetTableName("plain");
    plain.OpenCursor();
    for (int i = 0; i < count; ++i) Append(kdbtest::RandomItem(rng));
  }
  ~FilterTable() {
    plain.CloseCursor();
    items.CloseCursor();
  }

  void Append(const Item& it) {
    for (TKDBCursor* c : {&items, &plain}) {
      std::vector<uint8_t> rec(c->RecordSize());
      kdbtest::FillItem(*c, rec.data(), it);
      c->AppendRecord(rec.data());
    }
  }

  std::set<int32_t> BruteForce(TKDBCursor& c, const FilterCase& f) { return BruteForceIDs(c, f); }

  // The cursor's view under the filter, checked in every order it has.
  void ExpectView(TKDBCursor& c, const std::set<int32_t>& expected, const std::string& what) {
    std::vector<uint8_t> orders = {kRecordNumberOrder};
    for (unsigned p = 0; p <= unsigned(c.IndexCount()); ++p) orders.push_back(uint8_t(p));
    for (uint8_t order : orders) {
      c.SetIndexPos(order);
      const std::vector<int32_t> seen = kdbtest::VisibleIDs(c);
      EXPECT_EQ(std::set<int32_t>(seen.begin(), seen.end()), expected) << what << " in order " << int(order);
      EXPECT_EQ(seen.size(), expected.size()) << what << ": a record shown twice, order " << int(order);
      EXPECT_EQ(c.RecordCount(), int32_t(expected.size())) << what << " in order " << int(order);
    }
    c.SetIndexPos(0);
  }

  FilterShop shop;
  TKDBCursor items, plain;
  std::mt19937 rng;
};

TEST(CursorFilterTexts, IndexedPlainAndBruteForceAgreeInEveryOrder) {
  kdbtest::TestSeed seed(20240611);
  FilterTable t(seed, 3000);
  for (const FilterCase& f : kFilters) {
    SCOPED_TRACE(f.text);
    const std::set<int32_t> expected = t.BruteForce(t.items, f);
    for (TKDBCursor* c : {&t.items, &t.plain}) {
      const int32_t h = c->AddFilter(f.text, f.ci);
      c->ActivateFilter(h);
      t.ExpectView(*c, expected, c == &t.items ? "indexed" : "plain");
      c->DropFilter(h);
      EXPECT_EQ(c->RecordCount(), c->TotalRecordCount());
    }
  }
}

// CASE and NULL-literal forms take exactly the records of the plain filter
// they stand for.
TEST(CursorFilterTexts, CaseAndNullFormsTakeWhatTheirPlainFormsTake) {
  kdbtest::TestSeed seed(20261215);
  FilterTable t(seed, 1200);
  const std::pair<FilterCase, FilterCase> pairs[] = {
      {{"CASE WHEN Amount > 500 THEN 1 ELSE 0 END = 1"}, {"Amount > 500"}},
      {{"CASE Name WHEN 'Fox' THEN TRUE WHEN 'Baker' THEN TRUE ELSE FALSE END"}, {"Name IN ('Fox', 'Baker')"}},
      {{"CASE WHEN Qty IS NULL THEN 0 ELSE Qty END = 0"}, {"Qty IS NULL OR Qty = 0"}},
      {{"CASE WHEN Amount < 100 THEN 'low' WHEN Amount < 900 THEN 'mid' END IS NULL"}, {"Amount >= 900 OR Amount IS NULL"}},
      {{"Amount = NULL"}, {"Amount IS NULL"}},
      {{"Name <> NULL"}, {"Name IS NOT NULL"}},
      {{"Qty IN (3, NULL)"}, {"Qty = 3 OR Qty IS NULL"}},
      {{"Amount + NULL IS NULL"}, {"1 = 1"}},
  };
  for (const auto& [form, plain] : pairs) {
    SCOPED_TRACE(form.text);
    const std::set<int32_t> expected = t.BruteForce(t.items, plain);
    EXPECT_EQ(t.BruteForce(t.items, form), expected);
    const int32_t h = t.items.AddFilter(form.text, form.ci);
    t.items.ActivateFilter(h);
    t.ExpectView(t.items, expected, "indexed");
    t.items.DropFilter(h);
  }
}

TEST(CursorFilterTexts, ViewFollowsAppendsChangesAndDeletes) {
  kdbtest::TestSeed seed(77);
  FilterTable t(seed, 1500);
  const FilterCase cases[] = {{"Amount > 900"}, {"Name = 'Fox' AND Qty > 2"},
                              {"TEXTSEARCH('green' IN Notes) OR Amount < 50"}, {"Amount = 13"}};
  for (const FilterCase& f : cases) {
    SCOPED_TRACE(f.text);
    const int32_t h = t.items.AddFilter(f.text);
    t.items.ActivateFilter(h);
    t.items.SetIndexPos(3);  // by amount: few records, the sorted key list is in use
    std::vector<uint8_t> rec(t.items.RecordSize());
    for (int step = 0; step < 60; ++step) {
      const unsigned what = t.rng() % 3;
      if (what == 0) {
        Item it = kdbtest::RandomItem(t.rng);
        std::vector<uint8_t> r(t.items.RecordSize());
        kdbtest::FillItem(t.items, r.data(), it);
        t.items.AppendRecord(r.data());
      } else {
        // A random live record by number, edited or deleted.
        int32_t n = int32_t(t.rng() % uint32_t(t.items.PhysicalRecordsUsed())) + 1;
        t.items.ReadRecord(n, false, true, rec.data(), 0);
        if (GetRecordStatus(rec.data()) != 0) continue;
        t.items.LoadRecordForEdit(n, true);
        std::vector<uint8_t> r(t.items.CurrentRecordBuffer(), t.items.CurrentRecordBuffer() + t.items.RecordSize());
        if (what == 1) {
          Item it = kdbtest::RandomItem(t.rng);
          if (t.rng() % 2) it.amount = int32_t(t.rng() % 2 ? 13 : 950);
          std::vector<uint8_t> fresh(t.items.RecordSize());
          kdbtest::FillItem(t.items, fresh.data(), it);
          // Keep the record's own header (status, ID, hash).
          std::memcpy(fresh.data(), r.data(), 25);
          t.items.ModifyRecord(fresh.data());
        } else {
          t.items.DeleteRecord(r.data());
        }
      }
      if (step % 15 == 14) {
        const std::set<int32_t> expected = t.BruteForce(t.items, f);
        const std::vector<int32_t> seen = kdbtest::VisibleIDs(t.items);
        ASSERT_EQ(std::set<int32_t>(seen.begin(), seen.end()), expected) << "after step " << step;
        ASSERT_EQ(t.items.RecordCount(), int32_t(expected.size())) << "after step " << step;
      }
    }
    t.ExpectView(t.items, t.BruteForce(t.items, f), "after the changes");
    t.items.DropFilter(h);
  }
}

// A filtered view read forwards and backwards stands on exactly the records
// the unfiltered view of the same order and range shows that pass the
// filter, with the same record numbers and bookmarks, each of which leads
// back to its record; in a table with deleted slots and with records changed
// on disk and changed only in the cache.
TEST(CursorFilterTexts, FilteredScansBothWaysMatchThePlainScan) {
  kdbtest::TestSeed seed(67);
  FilterTable t(seed, 1500);
  TKDBCursor& c = t.items;
  std::vector<uint8_t> rec(c.RecordSize());
  // Deletes some live records and sets a new price on others.
  auto change = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const int32_t n = int32_t(t.rng() % uint32_t(c.PhysicalRecordsUsed())) + 1;
      c.ReadRecord(n, false, true, rec.data(), 0);
      if (GetRecordStatus(rec.data()) != 0) continue;
      c.LoadRecordForEdit(n, i % 2 == 1);
      std::vector<uint8_t> r(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
      if (i % 2 == 0) {
        c.DeleteRecord(r.data());
        continue;
      }
      const double price = double(t.rng() % 4000) / 100.0;
      c.PutField(4, r.data(), reinterpret_cast<const uint8_t*>(&price));
      c.ModifyRecord(r.data());
    }
  };
  change(400);
  // Inside a transaction the changes stay in the cache, newer than the file.
  t.shop.db->StartTransaction(false, {});
  change(200);

  struct Stop {
    int32_t recNo, number;
    std::vector<uint8_t> mark;
    bool operator==(const Stop&) const = default;
  };
  auto here = [&] { return Stop{c.PhysicalRecordNumber(), c.RecordNumber(), c.GetBookmark()}; };
  struct Order {
    uint8_t pos;
    std::optional<std::pair<int32_t, int32_t>> amounts;  // a range over ByAmount
  };
  const Order orders[] = {{kRecordNumberOrder, {}}, {0, {}}, {1, {}}, {3, {}}, {3, std::pair<int32_t, int32_t>(200, 700)}};
  const FilterCase filters[] = {{"Price < 20"}, {"Amount BETWEEN 100 AND 300"}, {"Amount = 13"},
                                {"Price < 3 OR Amount > 990"}};
  for (const Order& o : orders) {
    c.SetIndexPos(o.pos);
    if (o.amounts) {
      std::vector<uint8_t> lo(c.RecordSize()), hi(c.RecordSize());
      c.InitRecord(lo.data());
      c.InitRecord(hi.data());
      c.PutField(2, lo.data(), reinterpret_cast<const uint8_t*>(&o.amounts->first));
      c.PutField(2, hi.data(), reinterpret_cast<const uint8_t*>(&o.amounts->second));
      c.SetRange(false, lo.data(), 1, hi.data(), 1);
    }
    // The unfiltered view with what each record holds.
    std::vector<std::pair<Stop, std::vector<uint8_t>>> all;
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == 0) all.push_back({here(), rec});
    for (const FilterCase& f : filters) {
      SCOPED_TRACE(std::string(f.text) + " in order " + std::to_string(o.pos) + (o.amounts ? " with a range" : ""));
      auto tree = CompileFilterExpression(c, f.text, false, false);
      // (Unfiltered, record-number order passes over deleted slots too.)
      // With a range the filtered view numbers its records from the start
      // of the index: the numbers are compared without a range only.
      std::vector<Stop> want;
      for (auto [stop, bytes] : all)
        if (GetRecordStatus(bytes.data()) == 0 && EvaluateFilterRecord(c, *tree, bytes.data())) {
          if (o.amounts) stop.number = 0;
          want.push_back(stop);
        }
      const int32_t h = c.AddFilter(f.text);
      c.ActivateFilter(h);
      std::vector<Stop> forward, backward;
      std::vector<int32_t> numbers;  // the filtered view's own
      auto stop = [&] {
        Stop s = here();
        if (o.amounts) s.number = 0;
        return s;
      };
      c.SetToBegin();
      while (c.GetNextRecord(rec.data()) == 0) {
        forward.push_back(stop());
        numbers.push_back(c.RecordNumber());
      }
      c.SetToEnd();
      while (c.GetPriorRecord(rec.data()) == 0) backward.push_back(stop());
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(c.RecordCount(), int32_t(want.size()));
      EXPECT_TRUE(forward == want) << forward.size() << " records forwards, " << want.size() << " wanted";
      EXPECT_TRUE(backward == want) << backward.size() << " records backwards, " << want.size() << " wanted";
      for (size_t i = 0; i < want.size() && i < numbers.size(); ++i) {
        const Stop& s = want[i];
        EXPECT_TRUE(c.SetToBookmark(s.mark.data(), false)) << "record " << s.recNo;
        EXPECT_EQ(c.PhysicalRecordNumber(), s.recNo);
        if (o.pos == kRecordNumberOrder) continue;
        EXPECT_TRUE(c.SetToRecordNumber(numbers[i])) << "number " << numbers[i];
        EXPECT_EQ(c.PhysicalRecordNumber(), s.recNo) << "number " << numbers[i];
      }
      c.DropFilter(h);
    }
    c.ResetRange();
  }
  t.shop.db->RollbackTransaction();
}

TEST(CursorFilterTexts, AnotherSessionsChangesReachTheView) {
  kdbtest::TestSeed seed(5);
  FilterTable t(seed, 800, false);  // shared: change detection on
  auto other = std::make_unique<TKDBSessionManager>(t.shop.engine);
  TKDBDatabaseManager* db = other->OpenDatabase("shop2", t.shop.dir.Path(), false);
  TKDBCursor writer(*db);
  writer.SetTableName("items");
  writer.OpenCursor();
  const FilterCase f{"Amount BETWEEN 10 AND 60"};
  t.items.ActivateFilter(t.items.AddFilter(f.text));
  {
    std::vector<uint8_t> r(writer.RecordSize());
    kdbtest::FillItem(writer, r.data(), Item{});
    writer.AppendRecord(r.data());
  }
  const std::set<int32_t> before = t.BruteForce(t.items, f);
  ASSERT_EQ(t.items.RecordCount(), int32_t(before.size()));

  std::vector<uint8_t> rec(writer.RecordSize());
  for (int i = 0; i < 20; ++i) {
    Item it = kdbtest::RandomItem(t.rng);
    it.amount = 20 + i;
    kdbtest::FillItem(writer, rec.data(), it);
    writer.AppendRecord(rec.data());
  }
  // Delete the first visible record through the other session.
  const int32_t victim = *before.begin();
  for (int32_t n = 1; n <= writer.PhysicalRecordsUsed(); ++n) {
    writer.ReadRecord(n, false, true, rec.data(), 0);
    if (GetRecordStatus(rec.data()) == 0 && kdbtest::RecordIDOf(rec.data()) == victim) {
      writer.LoadRecordForEdit(n, true);
      std::vector<uint8_t> r(writer.CurrentRecordBuffer(), writer.CurrentRecordBuffer() + writer.RecordSize());
      writer.DeleteRecord(r.data());
      break;
    }
  }
  const std::set<int32_t> after = t.BruteForce(t.items, f);
  EXPECT_EQ(after.size(), before.size() + 20 - 1);
  const std::vector<int32_t> seen = kdbtest::VisibleIDs(t.items);
  EXPECT_EQ(std::set<int32_t>(seen.begin(), seen.end()), after);
  writer.CloseCursor();
}

// A table of every stored type the quick record test reads, in a locale
// whose collation orders accents and case its own way; every field NULL now
// and then.
struct TypedTable {
  static constexpr uint16_t kName = 1, kDay = 2, kAt = 3, kClock = 4, kDues = 5, kMoney = 6, kBig = 7, kFlag = 8,
                            kSmall = 9;
  FilterShop shop{kLocaleSpanishModern};
  TKDBCursor c{*shop.db};
  std::mt19937 rng;

  TypedTable(uint32_t seed, int count, bool exclusive) : rng(seed) {
    std::vector<TKDBFieldDefinition> f(9);
    const std::pair<const char*, uint8_t> kinds[] = {{"Name", kdbString}, {"Day", kdbDate},    {"At", kdbTimeStamp},
                                                     {"Clock", kdbTime},  {"Dues", kdbBCD},     {"Money", kdbFloat},
                                                     {"Big", kdbLargeInt}, {"Flag", kdbBoolean}, {"Small", kdbWord}};
    for (size_t i = 0; i < f.size(); ++i) {
      f[i].FieldName = kinds[i].first;
      f[i].DataType = kinds[i].second;
    }
    f[0].Length = 20;
    f[4].Decimals = 2;
    LayOutFieldDefinitions(f);
    auto* tm = shop.db->CreateTable("typed", kLocaleSpanishModern, 1, 0, false, "", "", 4096, 512, -1, f, 0,
                                    DefaultIndexDefinitions(), false, false, false);
    shop.db->CloseTable(tm, true, false, false, false);
    c.SetTableName("typed");
    c.SetExclusive(exclusive);
    c.OpenCursor();
    static const char* names[] = {"Ávila", "avila", "Avila", "ÁVILA", "Núñez", "nuñez", "Nunez", "Öberg",
                                  "école", "Ecole", "Zapata", "zapata", "Ñandú", "N", "a", "Æsir"};
    std::vector<uint8_t> rec(c.RecordSize());
    for (int i = 0; i < count; ++i) {
      c.InitRecord(rec.data());
      auto put = [&](uint16_t field, const void* v) {
        if (rng() % 8 != 0) c.PutField(field, rec.data(), static_cast<const uint8_t*>(v));
      };
      put(kName, names[rng() % 16]);
      const int32_t day = 738930 + int32_t(rng() % 40);  // about February and March 2024
      put(kDay, &day);
      const double at = double(day) * 86400000.0 + double(rng() % 4) * 21600000.0;
      put(kAt, &at);
      const int32_t clock = int32_t(rng() % 24) * 3600000;
      put(kClock, &clock);
      uint8_t sum[34] = {};
      CurrencyToBcd((int64_t(rng() % 4000) - 2000) * 25, 2, sum);  // -5.00 .. 4.9975, in quarters of a cent
      put(kDues, sum);
      const double money = double(rng() % 400) / 8.0 - 10.0;  // -10 .. 39.875 in eighths
      put(kMoney, &money);
      const int64_t big = (rng() % 2 ? 3000000000LL : -1LL) * int64_t(rng() % 3);
      put(kBig, &big);
      const int16_t flag = int16_t(rng() % 2);
      put(kFlag, &flag);
      const uint16_t small = uint16_t(rng() % 3 == 0 ? 65535 : rng() % 200);
      put(kSmall, &small);
      c.AppendRecord(rec.data());
    }
    // Written out, so that each scan may start from an empty cache.
    c.FlushBuffers(true, false, false, false, false);
  }
  ~TypedTable() { c.CloseCursor(); }

  std::set<int32_t> BruteForce(const FilterCase& f) { return BruteForceIDs(c, f); }

  // The filter's view after a scan from cold.
  std::set<int32_t> Scanned(const FilterCase& f) {
    c.FreeBuffers(false, false, false);
    TKDBCursorReadBracket bracket(c);
    const int32_t h = c.AddFilter(f.text, f.ci);
    c.ActivateFilter(h);
    const std::vector<int32_t> seen = kdbtest::VisibleIDs(c);
    c.DropFilter(h);
    return {seen.begin(), seen.end()};
  }
};

// A full scan decides comparisons of columns with constants (and with each
// other) on the record's bytes: it takes exactly what the whole evaluation
// takes, for every stored type, NULLs, accents, case and partial texts.
TEST(CursorFilterTexts, ScansOnTheRecordsBytesTakeWhatTheEvaluationTakes) {
  const FilterCase filters[] = {
      {"Name = 'Ávila'"}, {"Name < 'N'"}, {"Name >= 'nuñez'"}, {"Name = 'nuñez'", true}, {"Name > 'Ñ'", true},
      {"Name = 'Áv*'"}, {"Name <> 'áv*'", true}, {"Name BETWEEN 'a' AND 'O'"}, {"Name IN ('Núñez', 'zapata')"},
      {"Name IN ('núñez', 'ZAPATA')", true}, {"Name IS NULL"}, {"Name = NULL"}, {"Name <> NULL"},
      {"Day < CAST('2024-03-01' AS DATE)"}, {"Day = CAST('2024-02-29' AS DATE)"}, {"Day IS NULL"},
      {"At > CAST('2024-03-01 12:00:00' AS TIMESTAMP)"}, {"Day >= At"}, {"At = Day"}, {"Day <> NULL"},
      {"Clock < CAST('12:00:00' AS TIME)"}, {"Clock BETWEEN CAST('06:00:00' AS TIME) AND CAST('18:00:00' AS TIME)"},
      {"Dues > 1"}, {"Dues = 2.5"}, {"Dues < -1.25"}, {"Dues BETWEEN -0.5 AND 0.75"}, {"Dues IN (0, 1.25, 3)"},
      {"Dues NOT IN (0, 1.25, 3)"}, {"Dues = NULL"}, {"Money < 20"}, {"Money >= 12.5"}, {"20 > Money"},
      {"Money BETWEEN 1 AND 2.5"}, {"Money NOT BETWEEN 1 AND 2.5"}, {"Money IN (1, 2.5, 39)"}, {"Money = Dues"},
      {"Money < Dues"}, {"Money > 4.9975"}, {"Big > 3000000000"}, {"Big = -1"}, {"Big < 0"}, {"Flag = TRUE"},
      {"Flag <> FALSE"}, {"Flag = 1"}, {"Small < 100"}, {"Small = 65535"}, {"Small >= -1"},
      {"Money < 20 AND NOT (Dues > 1) OR Flag = TRUE"}, {"NOT (Name = 'Ávila' OR Day IS NULL)"},
      {"Money < 20 AND Name LIKE 'Á%'"}, {"Money * 2 < 20"},
      // (A constant first is turned round only at the top.)
      {"20 > Money AND Flag = TRUE"}, {"1 < Dues OR 100 >= Small"}, {"NOT (CAST('2024-03-01' AS DATE) <= Day)"},
  };
  for (bool exclusive : {true, false}) {
    kdbtest::TestSeed seed(2026);
    TypedTable t(seed, 3000, exclusive);
    for (const FilterCase& f : filters) {
      SCOPED_TRACE(std::string(f.text) + (f.ci ? " (case-insensitive)" : "") +
                   (exclusive ? ", exclusive" : ", shared"));
      const std::set<int32_t> expected = t.BruteForce(f);
      EXPECT_EQ(t.Scanned(f), expected);
    }
  }
}

// Another workstation on the filter shop's folder, for the parent's filter
// scans to see its changes.  Commands, one a line, each answered "ok" or
// "fail <code>":
//   open <folder>     price <record number> <price>     delete <record number>
void RunFilterWriter() {
  std::unique_ptr<TKDBEngineManager> engine;
  std::unique_ptr<TKDBSessionManager> session;
  std::unique_ptr<TKDBCursor> c;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream cmd(line);
    std::string verb;
    cmd >> verb;
    const int code = kdbtest::EngineCodeOf([&] {
      int32_t n = 0;
      if (verb == "open") {
        std::string folder;
        cmd >> folder;
        engine = std::make_unique<TKDBEngineManager>();
        engine->Initialize("kdb.lck");
        session = std::make_unique<TKDBSessionManager>(*engine);
        c = std::make_unique<TKDBCursor>(*session->OpenDatabase("shop", folder, false));
        c->SetTableName("plain");
        c->OpenCursor();
      } else if (verb == "price") {
        double price = 0;
        cmd >> n >> price;
        c->LoadRecordForEdit(n, true);
        std::vector<uint8_t> r(c->CurrentRecordBuffer(), c->CurrentRecordBuffer() + c->RecordSize());
        c->PutField(4, r.data(), reinterpret_cast<const uint8_t*>(&price));
        c->ModifyRecord(r.data());
      } else if (verb == "delete") {
        cmd >> n;
        c->LoadRecordForEdit(n, true);
        std::vector<uint8_t> r(c->CurrentRecordBuffer(), c->CurrentRecordBuffer() + c->RecordSize());
        c->DeleteRecord(r.data());
      }
    });
    std::cout << (code ? "fail " + std::to_string(code) : std::string("ok")) << std::endl;
  }
  if (c) c->CloseCursor();
  c.reset();
  session.reset();
}

struct FilterWriterDispatch {
  FilterWriterDispatch() {
    if (!kdbtest::StartedAs("--kdb-filter-writer")) return;
    RunFilterWriter();
    std::cout.flush();
    ::_exit(0);
  }
} filterWriterDispatch;

// Records changed only in the cache (an exclusive table's, not yet written)
// are tested as they stand there, also where the scan looks its cache up
// once at its start; a pass after another workstation changed the file sees
// its changes.
TEST(CursorFilterTexts, ScansSeeChangesNewerInTheCacheAndAnotherWorkstations) {
  const FilterCase cheap{"Price < 20"}, exact{"Price = 12345"};
  auto setPrice = [](TKDBCursor& w, int32_t n, double price) {
    w.LoadRecordForEdit(n, true);
    std::vector<uint8_t> r(w.CurrentRecordBuffer(), w.CurrentRecordBuffer() + w.RecordSize());
    w.PutField(4, r.data(), reinterpret_cast<const uint8_t*>(&price));
    w.ModifyRecord(r.data());
  };
  auto scanned = [](TKDBCursor& c, const FilterCase& f) {
    // Inside a bracket a shared table is read through its mapping.
    TKDBCursorReadBracket bracket(c);
    const int32_t h = c.AddFilter(f.text);
    c.ActivateFilter(h);
    const std::vector<int32_t> seen = kdbtest::VisibleIDs(c);
    c.DropFilter(h);
    return std::set<int32_t>(seen.begin(), seen.end());
  };
  kdbtest::TestSeed seed(911);
  {
    FilterTable t(seed, 3000, true);
    TKDBCursor& c = t.plain;  // no index on Price: every filter scans
    c.FlushBuffers(true, false, false, false, false);
    // A first pass remembers every slot as checked.
    ASSERT_EQ(scanned(c, cheap), t.BruteForce(c, cheap));
    c.FreeBuffers(false, false, false);
    for (int32_t n = 100; n <= 2900; n += 700) setPrice(c, n, 12345);  // out of cheap, into exact
    for (int32_t n = 101; n <= 2901; n += 700) setPrice(c, n, 1);      // into cheap
    TKDBBitmap cached;
    ASSERT_TRUE(c.UnwrittenRecordNumbers(cached, c.PhysicalRecordsUsed()))
        << "the cache holds too much for the scan to look it up once";
    for (const FilterCase& f : {cheap, exact}) {
      SCOPED_TRACE(std::string(f.text) + " with changes not yet written");
      const std::set<int32_t> want = t.BruteForce(c, f);
      EXPECT_FALSE(want.empty());
      EXPECT_EQ(scanned(c, f), want);
    }
  }
  FilterTable t(seed, 3000, false);  // shared: change detection on
  TKDBCursor& c = t.plain;
  ASSERT_EQ(scanned(c, cheap), t.BruteForce(c, cheap));
  // Another workstation changes prices and deletes a record in the file.
  {
    kdbtest::ScriptedChild writer("--kdb-filter-writer");
    ASSERT_EQ(writer.Command("open " + t.shop.dir.Path()), "ok");
    for (int32_t n = 50; n <= 2950; n += 300)
      ASSERT_EQ(writer.Command("price " + std::to_string(n) + (n % 600 == 50 ? " 12345" : " 2")), "ok");
    ASSERT_EQ(writer.Command("delete 7"), "ok");
  }
  for (const FilterCase& f : {cheap, exact}) {
    SCOPED_TRACE(std::string(f.text) + " after another workstation's changes");
    const std::set<int32_t> want = t.BruteForce(c, f);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(scanned(c, f), want);
  }
}

// A filter's pass over an exclusive table tests the records where they lie
// in the file's mapping and remembers which slots matched their checksums.
// A slot whose bytes change in the file afterwards is digested again: the
// next pass stops at it with 8962 naming it, whether the filter then keeps
// a sorted key list of its few records or walks the index; mended, the
// slot passes again. A walk under a filter whose pass found a slot sound
// reads it again where its bytes changed since, and a passed record read
// for its key is handed out as a read through the cache gives it, a damaged
// one raising there too.
TEST(CursorFilterTexts, APassDigestsASlotChangedInTheFileAgain) {
  kdbtest::TestSeed seed(4242);
  FilterTable t(seed, 3000, true);
  TKDBCursor& c = t.plain;  // no index on Price: every filter scans
  c.FlushBuffers(true, false, false, false, false);
  TKDBDataFile& data = c.TableManager()->DataFile();
  const int size = c.PhysicalRecordSize();
  const std::string path = t.shop.dir.Path() + "/plain.dat";
  // The filter's view, or the error that stopped it and its record.
  int32_t at = 0;
  auto pass = [&](const FilterCase& f, std::set<int32_t>& seen) {
    c.FreeBuffers(false, false, false);  // every record from the mapping
    at = 0;
    TKDBCursorReadBracket bracket(c);
    const int32_t h = c.AddFilter(f.text);
    const int code = kdbtest::EngineCodeOf([&] {
      try {
        c.ActivateFilter(h);
        const std::vector<int32_t> ids = kdbtest::VisibleIDs(c);
        seen = std::set<int32_t>(ids.begin(), ids.end());
      } catch (const EKDBEngineError& e) {
        at = e.ErrorRecordNumber();
        throw;
      }
    });
    c.DropFilter(h);
    return code;
  };
  // One byte of a slot's field data turned over in the file, or put back.
  auto turnOver = [&](int32_t slot) {
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const off_t at = off_t(data.HeaderSize()) + off_t(slot - 1) * size + kRecordHeaderSize + 2;
    uint8_t b = 0;
    ASSERT_EQ(::pread(fd, &b, 1, at), 1);
    b ^= 0x10;
    ASSERT_EQ(::pwrite(fd, &b, 1, at), 1);
    ::close(fd);
  };
  // "Price < 0.5": under 1 % of the records, read again for a key list;
  // "Price < 20": a walk over the index.
  for (const FilterCase& f : {FilterCase{"Price < 0.5"}, FilterCase{"Price < 20"}}) {
    SCOPED_TRACE(f.text);
    const std::set<int32_t> want = t.BruteForce(c, f);
    ASSERT_FALSE(want.empty());
    std::set<int32_t> seen;
    ASSERT_EQ(pass(f, seen), 0);
    ASSERT_EQ(seen, want);
    ASSERT_EQ(pass(f, seen), 0) << "a pass on what the first one remembered";
    ASSERT_EQ(seen, want);
    // Slots that pass and one that does not, each damaged on its own.
    std::vector<int32_t> slots;
    std::vector<uint8_t> rec(c.RecordSize());
    for (int32_t n = 1; n <= c.PhysicalRecordsUsed() && slots.size() < 2; ++n) {
      ASSERT_TRUE(c.ReadRecord(n, false, true, rec.data()));
      if (want.count(kdbtest::RecordIDOf(rec.data()))) slots.push_back(n);
    }
    for (int32_t n = c.PhysicalRecordsUsed(); n >= 1; --n) {
      ASSERT_TRUE(c.ReadRecord(n, false, true, rec.data()));
      if (!want.count(kdbtest::RecordIDOf(rec.data()))) {
        slots.push_back(n);
        break;
      }
    }
    std::map<int32_t, int32_t> ids;
    for (const int32_t slot : slots) {
      ASSERT_TRUE(c.ReadRecord(slot, false, true, rec.data()));
      ids[slot] = kdbtest::RecordIDOf(rec.data());
    }
    auto slotID = [&](int32_t slot) { return ids[slot]; };
    for (const int32_t slot : slots) {
      SCOPED_TRACE("slot " + std::to_string(slot));
      // Damaged after the pass, under the filter the pass built: the walk
      // reads the slot again.
      {
        TKDBCursorReadBracket bracket(c);
        const int32_t h = c.AddFilter(f.text);
        c.ActivateFilter(h);
        turnOver(slot);
        c.FreeBuffers(false, false, false);
        const int code = kdbtest::EngineCodeOf([&] {
          try {
            kdbtest::VisibleIDs(c);
          } catch (const EKDBEngineError& e) {
            at = e.ErrorRecordNumber();
            throw;
          }
        });
        EXPECT_EQ(code, want.count(slotID(slot)) ? kErrRecordsCorrupt : 0) << "the walk";
        if (code != 0) EXPECT_EQ(at, slot);
        c.FreeBuffers(false, false, false);
        kdbtest::EngineCodeOf([&] { c.DropFilter(h); });
      }
      EXPECT_EQ(pass(f, seen), kErrRecordsCorrupt);
      EXPECT_EQ(at, slot);
      // Read for its key, the damaged slot raises as a read through the
      // cache does.
      TKDBBitmap all;
      all.SetBitCount(c.PhysicalRecordsUsed());
      all.SetBits();
      c.FreeBuffers(false, false, false);
      {
        TKDBCursorReadBracket bracket(c);
        EXPECT_EQ(kdbtest::EngineCodeOf([&] { c.ReadPassRecord(slot, all, rec.data()); }), kErrRecordsCorrupt);
        c.EndMappedPass();
      }
      turnOver(slot);
      ASSERT_EQ(pass(f, seen), 0) << "mended";
      EXPECT_EQ(seen, want);
      // Sound, it reads for its key as through the cache, its own number
      // with it where the file holds another (a live slot's number field
      // is ignored when read, and lies outside its checksum).
      {
        const int fd = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        const uint8_t other[4] = {0x44, 0x33, 0x22, 0x11};
        const off_t number = off_t(data.HeaderSize()) + off_t(slot - 1) * size + 1;
        ASSERT_EQ(::pwrite(fd, other, 4, number), 4);
        ::close(fd);
      }
      std::vector<uint8_t> mapped(c.RecordSize(), 0xEE);
      {
        TKDBCursorReadBracket bracket(c);
        c.FreeBuffers(false, false, false);
        c.ReadPassRecord(slot, all, mapped.data());
        c.EndMappedPass();
      }
      c.ReadRecord(slot, false, true, rec.data());
      EXPECT_EQ(mapped, rec);
      EXPECT_EQ(GetLEInt32(mapped.data() + 1), slot);
    }
  }
}

// A filtered walk in index order over an exclusive table reads the leaves
// its index cache does not hold straight from the file. It must hand out
// what a walk through the cache hands out (a shared twin of the table, whose
// walk never reads the file that way): with leaves and records newer in the
// cache than in the file, deleted slots, and changes and appends made
// through the cursor on the way; and a damaged leaf raises the index error
// as the walk through the cache does.
// Above 1 % of the records the walk passes over the keys the filter hides;
// below, it moves from key to key of the filter's sorted key list.
class FilteredWalkPastTheIndexCache : public testing::TestWithParam<const char*> {};

TEST_P(FilteredWalkPastTheIndexCache, HandsOutWhatTheCacheHolds) {
  const char* kFilter = GetParam();
  struct Side {
    FilterShop shop;
    TKDBCursor c;
    explicit Side(bool exclusive) : shop(), c(*shop.db) {
      // A handful of index pages: most leaves are never in the cache.
      if (exclusive) shop.engine.MaxIndexBufferSize = 6 * 4096;
      shop.session->SetForceBufferFlush(false);
      c.SetExclusive(exclusive);
      c.SetTableName("plain");
      c.OpenCursor();
    }
    ~Side() { c.CloseCursor(); }
    void Append(const Item& it) {
      std::vector<uint8_t> rec(c.RecordSize());
      kdbtest::FillItem(c, rec.data(), it);
      c.AppendRecord(rec.data());
    }
    void SetPrice(int32_t n, double price) {
      c.LoadRecordForEdit(n, true);
      std::vector<uint8_t> r(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
      c.PutField(4, r.data(), reinterpret_cast<const uint8_t*>(&price));
      c.ModifyRecord(r.data());
    }
    void Delete(int32_t n) {
      c.LoadRecordForEdit(n, true);
      std::vector<uint8_t> r(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
      c.DeleteRecord(r.data());
    }
    int IndexMisses() { return c.TableManager()->IndexFile().CacheMisses(); }
  };
  kdbtest::TestSeed seed(6701);
  Side fast(true), twin(false);
  std::mt19937 rng(seed);
  for (int i = 0; i < 12000; ++i) {
    const Item it = kdbtest::RandomItem(rng);
    fast.Append(it);
    twin.Append(it);
  }
  fast.c.FlushBuffers(true, false, false, false, false);
  fast.c.FreeBuffers(false, false, false);

  // Both ways through the filtered view; and where the walk read its leaves.
  struct Walk {
    std::vector<int32_t> forward, backward, numbers;  // numbers: the view's own, forwards
    int misses = 0;
  };
  auto walk = [](Side& s) {
    Walk w;
    std::vector<uint8_t> rec(s.c.RecordSize());
    const int before = s.IndexMisses();
    s.c.SetToBegin();
    while (s.c.GetNextRecord(rec.data()) == 0) {
      w.forward.push_back(kdbtest::RecordIDOf(rec.data()));
      w.numbers.push_back(s.c.RecordNumber());
    }
    w.misses = s.IndexMisses() - before;
    s.c.SetToEnd();
    while (s.c.GetPriorRecord(rec.data()) == 0) w.backward.push_back(kdbtest::RecordIDOf(rec.data()));
    std::reverse(w.backward.begin(), w.backward.end());
    return w;
  };
  auto expectAlike = [&](const std::string& what) {
    SCOPED_TRACE(what);
    const Walk a = walk(fast), b = walk(twin);
    std::vector<int32_t> want;
    for (int32_t id : BruteForceIDs(twin.c, {kFilter})) want.push_back(id);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(b.forward, want) << "the walk through the cache";
    EXPECT_EQ(a.forward, b.forward);
    EXPECT_EQ(a.backward, b.forward);
    EXPECT_EQ(a.numbers, b.numbers);
    EXPECT_EQ(fast.c.RecordCount(), twin.c.RecordCount());
    return a;
  };
  const int32_t hf = fast.c.AddFilter(kFilter), ht = twin.c.AddFilter(kFilter);
  fast.c.ActivateFilter(hf);
  twin.c.ActivateFilter(ht);
  const int leaves = int(fast.c.TableManager()->IndexFile().IOBlocksUsed());
  EXPECT_EQ(std::string(kFilter) == "Price < 0.5", fast.c.Filters().FilterKeysInUse()) << "the key list";
  expectAlike("as written");
  // (The first walk maps the grown file.)
  EXPECT_LT(walk(fast).misses, leaves / 4) << "the walk read its leaves through the cache";

  // Newer in the cache than in the file: appended records (on leaves the
  // file does not have yet), deleted slots and changed prices.
  for (int i = 0; i < 300; ++i) {
    Item it = kdbtest::RandomItem(rng);
    it.price = i % 3 == 0 ? 1.5 : 50.0;
    fast.Append(it);
    twin.Append(it);
  }
  for (int32_t n = 37; n <= 11000; n += 397) {
    fast.Delete(n);
    twin.Delete(n);
  }
  for (int32_t n = 41; n <= 11000; n += 211) {
    const double price = n % 2 ? 0.5 : 99.0;
    fast.SetPrice(n, price);
    twin.SetPrice(n, price);
  }
  expectAlike("with changes only in the cache");

  // Changes through the cursor on the way: the record it stands on leaves
  // the view, or is deleted.
  auto changeOnTheWay = [&](Side& s) {
    std::vector<int32_t> seen;
    std::vector<uint8_t> rec(s.c.RecordSize());
    s.c.SetToBegin();
    for (int step = 0; s.c.GetNextRecord(rec.data()) == 0; ++step) {
      seen.push_back(kdbtest::RecordIDOf(rec.data()));
      if (step == 5 || step == 40) {
        const double price = 70;
        s.c.GetCurrentRecord(rec.data(), true);
        s.c.PutField(4, rec.data(), reinterpret_cast<const uint8_t*>(&price));
        s.c.ModifyRecord(rec.data());
      } else if (step == 20) {
        s.c.GetCurrentRecord(rec.data(), true);
        s.c.DeleteRecord(rec.data());
      }
    }
    return seen;
  };
  const std::vector<int32_t> fastSeen = changeOnTheWay(fast), twinSeen = changeOnTheWay(twin);
  EXPECT_GT(twinSeen.size(), 41u);
  EXPECT_EQ(fastSeen, twinSeen) << "changes through the cursor during the walk";
  expectAlike("after the changes through the cursor");

  // A damaged leaf in the file: the walk that reads it from the file raises
  // what the walk through the cache raises.
  fast.c.FlushBuffers(true, false, false, false, false);
  fast.c.DropFilter(hf);
  std::vector<int32_t> pages;
  {
    std::vector<uint8_t> rec(fast.c.RecordSize());
    fast.c.SetToBegin();
    for (int i = 0; fast.c.GetNextRecord(rec.data()) == 0; ++i)
      if (i % 2000 == 1000) pages.push_back(fast.c.CurrentPage()->Number());
  }
  ASSERT_GE(pages.size(), 3u);
  const std::string idx = fast.shop.dir.Path() + "/plain.idx";
  struct Damage {
    const char* what;
    size_t at;       // offset in the page
    uint8_t bytes[2];
  };
  const Damage damages[] = {{"an impossible key count", 1, {0xFF, 0x7F}},
                            {"a left link to another page", 3, {0x01, 0x00}}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    const int32_t page = pages[1];
    const off_t offset = off_t(kIndexFileHeaderSize) + off_t(page - 1) * 4096 + off_t(d.at);
    const int fd = ::open(idx.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    uint8_t kept[2];
    ASSERT_EQ(::pread(fd, kept, 2, offset), 2);
    ASSERT_EQ(::pwrite(fd, d.bytes, 2, offset), 2);
    std::vector<uint8_t> rec(fast.c.RecordSize());
    auto walkCode = [&](bool filtered) {
      fast.c.FreeBuffers(false, false, false);
      const int32_t h = filtered ? fast.c.AddFilter("Price < 1000") : 0;
      if (filtered) fast.c.ActivateFilter(h);
      const int code = kdbtest::EngineCodeOf([&] {
        fast.c.SetToBegin();
        while (fast.c.GetNextRecord(rec.data()) == 0) {
        }
      });
      if (filtered) fast.c.DropFilter(h);
      return code;
    };
    const int plain = walkCode(false);
    EXPECT_EQ(plain, kErrIndexCorrupt);
    EXPECT_EQ(walkCode(true), plain);
    ASSERT_EQ(::pwrite(fd, kept, 2, offset), 2);
    ::close(fd);
    fast.c.FreeBuffers(false, false, false);
    EXPECT_EQ(walkCode(true), 0) << "mended";
  }
}

INSTANTIATE_TEST_SUITE_P(CursorFilterTexts, FilteredWalkPastTheIndexCache, testing::Values("Price < 2", "Price < 0.5"));

// ---- the optimiser ----

struct LevelCase {
  const char* text;
  bool ci;
  TKDBOptimizeLevel level;
};

TEST(FilterOptimizer, LevelsOfTheDocumentedShapes) {
  FilterTable t(3, 300);
  const LevelCase cases[] = {
      {"Amount > 5", false, olFull},
      {"5 < Amount", false, olFull},
      {"Amount + 0 > 5", false, olNone},
      {"Name = 'AB*'", false, olFull},
      {"Name <> 'AB*'", false, olPartial},
      {"Name = 'x'", true, olFull},     // the case-insensitive index serves it
      {"Amount = 3", true, olFull},
      {"Price > 1 OR Amount > 1", false, olNone},
      {"Amount > 1 AND Price > 1", false, olPartial},
      {"NOT (Amount = 1)", false, olPartial},
      {"Amount IN (1, 2)", false, olFull},
      {"Amount BETWEEN 1 AND 9", false, olFull},
      {"Name LIKE 'Ba%'", false, olFull},
      {"Name LIKE '%a'", false, olNone},
      {"TEXTSEARCH('red' IN Notes)", false, olFull},
      {"1 = 1", false, olFull},
      {"UPPER(Name) = UPPER('x')", false, olFull},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.text);
    const int32_t h = t.items.AddFilter(c.text, c.ci);
    EXPECT_EQ(t.items.FilterOptimizeLevel(), c.level);
    t.plain.DropFilter(0);
    const int32_t hp = t.plain.AddFilter(c.text, c.ci);
    EXPECT_EQ(t.plain.FilterOptimizeLevel(), std::string(c.text) == "1 = 1" ? olFull : olNone)
        << "without indexes";
    t.plain.DropFilter(hp);
    t.items.DropFilter(h);
  }
}

TEST(FilterOptimizer, CheaperConditionMovesToTheFrontAndCountsFollowTheKeys) {
  FilterTable t(11, 400);
  TKDBCursor& c = t.items;
  // The unindexed condition on the left, the index-answered one on the right.
  auto tree = CompileFilterExpression(c, "Price < 1000 AND Amount = 3", false, false);
  bool rewritten = false;
  EXPECT_EQ(OptimizeFilterExpression(c, *tree, true, &rewritten), olPartial);
  EXPECT_TRUE(rewritten);
  EXPECT_EQ(tree->FLeftExpToken->FOptimizeLevel, olFull) << "the indexed condition goes first";
  // Two conditions of equal cost and level stay as written.
  tree = CompileFilterExpression(c, "Amount = 3 AND Amount = 3", false, false);
  OptimizeFilterExpression(c, *tree, true, &rewritten);
  EXPECT_FALSE(rewritten);
  // An estimate is the number of keys in the range.
  for (const char* text : {"Amount > 500", "Amount <= 10", "Name < 'M'", "Name = 'Ba*'", "Qty > 5"}) {
    SCOPED_TRACE(text);
    tree = CompileFilterExpression(c, text, false, false);
    OptimizeFilterExpression(c, *tree, true);
    EXPECT_EQ(size_t(tree->FOptimizeCount), t.BruteForce(c, {text}).size());
  }
}

}  // namespace
}  // namespace kdb
