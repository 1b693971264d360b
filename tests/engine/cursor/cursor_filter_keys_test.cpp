// Navigation with a sparse filter, where the cursor moves through the sorted
// keys of the visible records instead of walking over the filtered-out keys:
// it must give exactly what the walk gives, before and after records change
// under the filter, by this cursor, another cursor or another session.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/cursor/kdb_sql_services.h"
#include "tests/support/kdb_test_seed.h"

using namespace kdb;

namespace {

constexpr int32_t kPassBelow = 1000;  // the filter keeps amounts below this
constexpr int kRecords = 2000;
constexpr int kPassing = 14;          // under 1 percent: a key list is built
constexpr size_t kRoom = 18;          // and it stays under while records come in

// "tickets" (Name unique, Amount not unique) of a few thousand records, few
// of which have a small amount.
struct TicketTable {
  kdbtest::Shop shop;
  std::vector<TKDBFieldDefinition> fields = kdbtest::OrderFields();
  int nextName = 0;

  explicit TicketTable(std::mt19937& rng) {
    kdbtest::CreateTickets(*shop.db, fields);
    TKDBCursor loader{*shop.db};
    loader.SetTableName("tickets");
    loader.SetExclusive(true);
    loader.OpenCursor();
    std::vector<int> order(kRecords);
    for (int i = 0; i < kRecords; ++i) order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (int i = 0; i < kRecords; ++i) {
      const bool passes = order[size_t(i)] < kPassing;
      std::vector<uint8_t> rec = NewRecord(loader, NextName(rng), RandomAmount(rng, passes));
      loader.AppendRecord(rec.data(), false);
    }
    loader.CloseCursor();
  }

  std::string NextName(std::mt19937& rng) {
    // Unique, and not in the order of the appends.
    const char first = char('A' + rng() % 26);
    return std::string(1, first) + std::to_string(100000 + nextName++);
  }
  static int32_t RandomAmount(std::mt19937& rng, bool passes) {
    return passes ? int32_t(rng() % kPassBelow) : int32_t(kPassBelow + rng() % 20000);
  }
  uint16_t AmountOffset() const { return fields[1].Offset; }
  int32_t AmountOf(const uint8_t* rec) const {
    int32_t v = 0;
    std::memcpy(&v, rec + AmountOffset() + 1, 4);
    return v;
  }
  std::string NameOf(const uint8_t* rec) const {
    return std::string(reinterpret_cast<const char*>(rec + fields[0].Offset + 1));
  }
  static void SetName(TKDBCursor& c, uint8_t* rec, const std::string& name) {
    c.PutField(1, rec, reinterpret_cast<const uint8_t*>(name.c_str()));
  }
  static void SetAmount(TKDBCursor& c, uint8_t* rec, int32_t amount) {
    c.PutField(2, rec, reinterpret_cast<const uint8_t*>(&amount));
  }
  static std::vector<uint8_t> NewRecord(TKDBCursor& c, const std::string& name, int32_t amount) {
    std::vector<uint8_t> rec(size_t(c.RecordSize()));
    c.InitRecord(rec.data());
    SetName(c, rec.data(), name);
    SetAmount(c, rec.data(), amount);
    return rec;
  }
  std::function<bool(const uint8_t*)> Filter() const {
    const uint16_t offset = AmountOffset();
    return [offset](const uint8_t* rec) {
      int32_t v = 0;
      std::memcpy(&v, rec + offset + 1, 4);
      return v < kPassBelow;
    };
  }
};

// One record of the brute-force view: the whole index walked unfiltered.
struct Seen {
  int32_t recNo, number;
  std::string name;
  int32_t amount;
};

// Where a cursor stands after a call, and what the call answered.
struct State {
  int result;
  int32_t phys, number, count;
  bool bof, eof;
  bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& os, const State& s) {
  return os << "{result " << s.result << " phys " << s.phys << " number " << s.number << " count " << s.count
            << (s.bof ? " BOF" : "") << (s.eof ? " EOF" : "") << "}";
}

// The moves that are no read operations of their own, inside one (which
// first takes in what others changed).
int InRead(TKDBCursor& c, const std::function<void()>& move) {
  c.StartRead();
  move();
  c.ReadUnlockTable();
  return 0;
}

State StateOf(TKDBCursor& c, int result) {
  return {result, c.PhysicalRecordNumber(), c.RecordNumber(), c.RecordCount(), c.BOF(), c.EOF_()};
}

// A cursor on "tickets" in the given order with the filter active; its key
// list is allowed or not by the engine's threshold while it refreshes.
struct FilteredCursors {
  TicketTable& t;
  TKDBCursor listed{*t.shop.db}, walked{*t.shop.db}, writer{*t.shop.db};
  uint8_t indexPos;

  template <class F>
  auto OnListed(F f) {
    t.shop.engine.FilterIndexThreshhold = 1;
    return f();
  }
  template <class F>
  auto OnWalked(F f) {
    t.shop.engine.FilterIndexThreshhold = 0;
    return f();
  }

  FilteredCursors(TicketTable& table, uint8_t pos) : t(table), indexPos(pos) {
    for (TKDBCursor* c : {&listed, &walked, &writer}) {
      c->SetTableName("tickets");
      c->OpenCursor();
    }
    writer.SetIndexPos(indexPos);
    OnListed([&] { Open(listed); });
    OnWalked([&] { Open(walked); });
  }
  ~FilteredCursors() {
    for (TKDBCursor* c : {&listed, &walked, &writer}) c->CloseCursor();
  }
  void Open(TKDBCursor& c) {
    c.SetIndexPos(indexPos);
    c.ActivateFilter(c.AddFilter(t.Filter()));
  }

  // The same call on both cursors, which must end alike.
  void Both(const std::function<int(TKDBCursor&)>& call, const std::string& what) {
    const State a = OnListed([&] { return StateOf(listed, call(listed)); });
    const State b = OnWalked([&] { return StateOf(walked, call(walked)); });
    ASSERT_EQ(a, b) << what;
  }

  std::vector<Seen> ScanAll() {
    std::vector<Seen> all;
    std::vector<uint8_t> buf(size_t(writer.RecordSize()));
    writer.SetToBegin();
    while (writer.GetNextRecord(buf.data()) == 0)
      all.push_back({writer.PhysicalRecordNumber(), writer.RecordNumber(), t.NameOf(buf.data()), t.AmountOf(buf.data())});
    return all;
  }
  static std::vector<Seen> Visible(const std::vector<Seen>& all) {
    std::vector<Seen> v;
    for (const Seen& s : all)
      if (s.amount < kPassBelow) v.push_back(s);
    return v;
  }
  // Both cursors visit exactly the visible records, in index order; the
  // listing one through its key list, the other without one.
  // Answers the brute-force view.
  std::vector<Seen> CheckAgainstBruteForce(const std::string& when) {
    std::vector<Seen> all = ScanAll();
    const std::vector<Seen> visible = Visible(all);
    std::vector<int32_t> want;
    for (const Seen& s : visible) want.push_back(s.recNo);
    for (bool isListed : {true, false}) {
      TKDBCursor& c = isListed ? listed : walked;
      std::vector<int32_t> got;
      auto walk = [&] {
        std::vector<uint8_t> buf(size_t(c.RecordSize()));
        c.SetToBegin();
        while (c.GetNextRecord(buf.data()) == 0) got.push_back(c.PhysicalRecordNumber());
        return 0;
      };
      if (isListed) OnListed(walk); else OnWalked(walk);
      EXPECT_EQ(got, want) << when << (isListed ? " (key list)" : " (walk)");
      EXPECT_EQ(c.RecordCount(), int32_t(want.size())) << when;
    }
    EXPECT_EQ(listed.Filters().FilterKeys().size(), want.size()) << when << ": the key list is not in use";
    EXPECT_TRUE(walked.Filters().FilterKeys().empty()) << when;
    return all;
  }
};

// A search record holding the value of the index's field.
std::vector<uint8_t> SearchRecord(TKDBCursor& c, uint8_t indexPos, const Seen& s) {
  std::vector<uint8_t> rec(size_t(c.RecordSize()));
  c.InitRecord(rec.data());
  if (indexPos == 1)
    TicketTable::SetName(c, rec.data(), s.name);
  else
    TicketTable::SetAmount(c, rec.data(), s.amount);
  return rec;
}

class FilterKeyList : public ::testing::TestWithParam<uint8_t> {};

TEST_P(FilterKeyList, RandomNavigationAndChangesMatchTheWalkAndTheBruteForce) {
  const kdbtest::TestSeed seed(41);
  std::mt19937 rng(seed);
  TicketTable t(rng);
  const uint8_t indexPos = GetParam();
  FilteredCursors f(t, indexPos);
  f.CheckAgainstBruteForce("at the start");
  if (HasFailure()) return;

  std::vector<uint8_t> markListed, markWalked;
  auto pick = [&](size_t n) { return size_t(rng() % std::max<size_t>(n, 1)); };
  std::vector<Seen> all = f.ScanAll(), visible = FilteredCursors::Visible(all);
  bool absoluteNext = false;
  for (int step = 0; step < 300; ++step) {
    const std::string at = "step " + std::to_string(step);
    if (step % 10 == 4 && step > 10) {
      // The cursors found the last change again on their own; now the
      // whole view is checked.
      f.CheckAgainstBruteForce(at);
      if (HasFailure()) return;
      continue;
    }
    if (step % 10 == 9) {
      // A change under the filter, seen from a crack or a record.
      if (const int crack = int(rng() % 3); crack < 2)
        f.Both([crack](TKDBCursor& c) { return int(crack == 0 ? c.SetToBegin() : c.SetToEnd()); }, at + " crack");
      const int kind = int(rng() % 7);
      const bool room = visible.size() < kRoom;
      TKDBCursor& w = f.writer;
      if (kind == 0 || (kind == 1 && visible.empty())) {
        std::vector<uint8_t> rec = TicketTable::NewRecord(w, t.NextName(rng), TicketTable::RandomAmount(rng, room));
        w.AppendRecord(rec.data());
      } else if (kind == 1 || kind == 2 || kind == 3) {
        // In, out, or a new name (its key moves).
        const Seen s = kind == 1 || !room ? visible[pick(visible.size())] : all[pick(all.size())];
        w.LoadRecordForEdit(s.recNo, true);
        std::vector<uint8_t> rec(w.CurrentRecordBuffer(), w.CurrentRecordBuffer() + w.RecordSize());
        if (kind == 3)
          TicketTable::SetName(w, rec.data(), t.NextName(rng));
        else
          TicketTable::SetAmount(w, rec.data(), TicketTable::RandomAmount(rng, kind == 2 && room));
        w.ModifyRecord(rec.data());
      } else if (kind == 4 && !visible.empty()) {
        const Seen s = rng() % 2 ? visible[pick(visible.size())] : all[pick(all.size())];
        w.LoadRecordForEdit(s.recNo, false);
        std::vector<uint8_t> rec(w.CurrentRecordBuffer(), w.CurrentRecordBuffer() + w.RecordSize());
        w.DeleteRecord(rec.data());
      } else {
        // The listing cursor changes a record itself and keeps its sets
        // and key list by the one record instead of a full refresh.
        TKDBCursor& c = f.listed;
        absoluteNext = true;
        f.OnListed([&] {
          if (kind == 5 && room) {
            const std::string name = t.NextName(rng);
            std::vector<uint8_t> rec = TicketTable::NewRecord(c, name, TicketTable::RandomAmount(rng, true));
            c.AppendRecord(rec.data(), false);
            // Its slot, through the unfiltered cursor.
            std::vector<uint8_t> stored(size_t(w.RecordSize()));
            w.SetIndexName("ByName");
            EXPECT_TRUE(w.Find(false, rec.data(), 1, false, 0, stored.data()));
            const int32_t n = w.PhysicalRecordNumber();
            w.SetIndexPos(indexPos);
            c.RefreshRangeAndFilterUpdate(n, stored.data(), nullptr);
          } else if (kind == 5 || visible.empty()) {
            const Seen s = all[pick(all.size())];
            c.LoadRecordForEdit(s.recNo, false);
            std::vector<uint8_t> rec(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
            c.DeleteRecord(rec.data(), false);
            c.RefreshRangeAndFilterDelete(s.recNo, rec.data());
          } else {
            // A visible record moves in the index, or out of the filter.
            const Seen s = visible[pick(visible.size())];
            c.LoadRecordForEdit(s.recNo, true);
            std::vector<uint8_t> old(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
            std::vector<uint8_t> rec = old;
            if (rng() % 2)
              TicketTable::SetAmount(c, rec.data(), TicketTable::RandomAmount(rng, rng() % 2 == 0));
            else
              TicketTable::SetName(c, rec.data(), t.NextName(rng));
            c.ModifyRecord(rec.data(), true, false);
            c.RefreshRangeAndFilterUpdate(s.recNo, rec.data(), old.data());
          }
          return 0;
        });
      }
      all = f.ScanAll();
      visible = FilteredCursors::Visible(all);
      continue;
    }

    // After its own change the listing cursor stands where the change left
    // it, the other where it found its record again: first a move that
    // does not start from the position.
    static constexpr int kAbsolute[] = {0, 1, 2, 4, 5};
    const int op = absoluteNext ? kAbsolute[rng() % 5] : int(rng() % 12);
    absoluteNext = false;
    switch (op) {
      case 0:
        f.Both([](TKDBCursor& c) { return InRead(c, [&] { c.GotoFirstRecord(); }); }, at + " GotoFirstRecord");
        break;
      case 1:
        f.Both([](TKDBCursor& c) { return InRead(c, [&] { c.GotoLastRecord(); }); }, at + " GotoLastRecord");
        break;
      case 2: {
        // A record number: a visible record's own (found exactly), or any.
        const bool own = !visible.empty() && rng() % 2;
        const Seen s = own ? visible[pick(visible.size())] : Seen{};
        const int32_t value = own ? s.number : int32_t(rng() % (all.size() + 4)) - 1;
        f.Both([value](TKDBCursor& c) { return int(c.SetToRecordNumber(value)); },
               at + " SetToRecordNumber " + std::to_string(value));
        if (own) {
          ASSERT_EQ(f.listed.PhysicalRecordNumber(), s.recNo) << at;
          ASSERT_EQ(f.listed.RecordNumber(), value) << at;
        }
        break;
      }
      case 3: {
        // Find: a visible record's value, an invisible one's, soft or not.
        const bool soft = rng() % 2;
        const Seen s = !visible.empty() && rng() % 2 ? visible[pick(visible.size())] : all[pick(all.size())];
        f.Both(
            [&](TKDBCursor& c) {
              std::vector<uint8_t> rec = SearchRecord(c, indexPos, s);
              return int(c.Find(false, rec.data(), 1, soft, 0, nullptr));
            },
            at + " Find " + s.name + (soft ? " soft" : ""));
        break;
      }
      case 4:
        f.Both([](TKDBCursor& c) { return int(c.SetToBegin()) + 10 * c.GetNextRecord(nullptr); }, at + " begin+next");
        break;
      case 5:
        f.Both([](TKDBCursor& c) { return int(c.SetToEnd()) + 10 * c.GetPriorRecord(nullptr); }, at + " end+prior");
        break;
      case 6:
        f.Both([](TKDBCursor& c) { return int(c.GetNextRecord(nullptr)); }, at + " next");
        break;
      case 7:
        f.Both([](TKDBCursor& c) { return int(c.GetPriorRecord(nullptr)); }, at + " prior");
        break;
      case 8: {
        const int32_t k = int32_t(rng() % 13) - 6;
        f.Both([k](TKDBCursor& c) { return InRead(c, [&] { c.SkipRecords(k); }); }, at + " skip " + std::to_string(k));
        break;
      }
      case 9:
        markListed = f.listed.GetBookmark();
        markWalked = f.walked.GetBookmark();
        ASSERT_EQ(markListed, markWalked) << at;
        break;
      case 10:
        if (!markListed.empty()) {
          const bool near = rng() % 2;
          f.Both([&](TKDBCursor& c) {
            return int(c.SetToBookmark(&c == &f.listed ? markListed.data() : markWalked.data(), near));
          }, at + " bookmark");
        }
        break;
      case 11: {
        // A bookmark of any record, mostly one the filter hides.
        const Seen s = all[pick(all.size())];
        f.writer.SetToRecordNumber(s.number);
        const std::vector<uint8_t> mark = f.writer.GetBookmark();
        const bool near = rng() % 4 != 0;
        f.Both([&](TKDBCursor& c) { return int(c.SetToBookmark(mark.data(), near)); },
               at + " bookmark of " + std::to_string(s.recNo));
        break;
      }
    }
    if (::testing::Test::HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, FilterKeyList, ::testing::Values(uint8_t(1), uint8_t(2)),
                         [](const auto& info) { return info.param == 1 ? "ByName" : "ByAmount"; });

// The moves really go through the list: its position follows the cursor.
TEST(FilterKeyListUse, MovesFindsAndRecordNumbersStandOnTheListEntries) {
  std::mt19937 rng(5);
  TicketTable t(rng);
  FilteredCursors f(t, 1);
  TKDBCursor& c = f.listed;
  const TKDBCursorFilters& keys = c.Filters();
  t.shop.engine.FilterIndexThreshhold = 1;
  ASSERT_EQ(keys.FilterKeys().size(), size_t(kPassing));
  const std::vector<Seen> visible = FilteredCursors::Visible(f.ScanAll());
  c.GotoLastRecord();
  EXPECT_EQ(keys.FFilterKeyPos, size_t(kPassing - 1));
  c.GotoFirstRecord();
  EXPECT_EQ(keys.FFilterKeyPos, 0u);
  c.SkipRecords(5);
  EXPECT_EQ(keys.FFilterKeyPos, 5u);
  EXPECT_EQ(c.PhysicalRecordNumber(), visible[5].recNo);
  c.SkipRecords(-2);
  EXPECT_EQ(keys.FFilterKeyPos, 3u);
  EXPECT_TRUE(c.SetToRecordNumber(visible[11].number));
  EXPECT_EQ(keys.FFilterKeyPos, 11u);
  std::vector<uint8_t> rec = SearchRecord(c, 1, visible[7]);
  EXPECT_TRUE(c.Find(false, rec.data(), 1, false, 0, nullptr));
  EXPECT_EQ(keys.FFilterKeyPos, 7u);
  EXPECT_EQ(c.PhysicalRecordNumber(), visible[7].recNo);

  // Over the threshold there is no list, and the walk gives the same.
  t.shop.engine.FilterIndexThreshhold = 0;
  c.ForceRefresh();
  EXPECT_TRUE(keys.FilterKeys().empty());
  EXPECT_EQ(c.PhysicalRecordNumber(), visible[7].recNo);
}

// Another session changes records under the filter: once the cursor has
// seen the change, its rebuilt list leads it over the new visible set.
TEST(FilterKeyListUse, AnotherSessionsChangesReachTheList) {
  std::mt19937 rng(9);
  TicketTable t(rng);
  FilteredCursors f(t, 1);
  TKDBCursor& c = f.listed;
  t.shop.engine.FilterIndexThreshhold = 1;
  const std::vector<Seen> all = f.ScanAll();
  const std::vector<Seen> before = FilteredCursors::Visible(all);

  auto other = t.shop.NewSession();
  TKDBDatabaseManager* otherDb = other->OpenDatabase("shop2", t.shop.dir.Path(), false);
  TKDBCursor theirs{*otherDb};
  theirs.SetTableName("tickets");
  theirs.OpenCursor();
  auto edit = [&](int32_t recNo, const std::function<void(uint8_t*)>& change) {
    theirs.LoadRecordForEdit(recNo, true);
    std::vector<uint8_t> rec(theirs.CurrentRecordBuffer(), theirs.CurrentRecordBuffer() + theirs.RecordSize());
    change(rec.data());
    theirs.ModifyRecord(rec.data());
  };
  // One record comes in, one goes out, one moves to the front, one is deleted.
  const Seen in = *std::find_if(all.begin(), all.end(), [](const Seen& s) { return s.amount >= kPassBelow; });
  edit(in.recNo, [&](uint8_t* rec) { TicketTable::SetAmount(theirs, rec, 3); });
  edit(before[0].recNo, [&](uint8_t* rec) { TicketTable::SetAmount(theirs, rec, kPassBelow + 1); });
  edit(before[5].recNo, [&](uint8_t* rec) { TicketTable::SetName(theirs, rec, "!first"); });
  theirs.LoadRecordForEdit(before[9].recNo, false);
  std::vector<uint8_t> gone(theirs.CurrentRecordBuffer(), theirs.CurrentRecordBuffer() + theirs.RecordSize());
  theirs.DeleteRecord(gone.data());
  theirs.CloseCursor();

  c.Refresh();  // the table read lock shows the other session's change
  f.CheckAgainstBruteForce("after the other session's changes");
  const std::vector<Seen> after = FilteredCursors::Visible(f.ScanAll());
  ASSERT_EQ(after.size(), before.size() - 1);
  EXPECT_EQ(after.front().recNo, before[5].recNo);
  c.GotoLastRecord();
  EXPECT_EQ(c.Filters().FFilterKeyPos, after.size() - 1);
  EXPECT_EQ(c.PhysicalRecordNumber(), after.back().recNo);
}

}  // namespace
