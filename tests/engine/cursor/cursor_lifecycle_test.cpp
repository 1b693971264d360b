// The cursor's life around its table: a fresh open stands before the first
// record, a close lets go of everything the open period made, the database
// manager knows its cursors so that neither a reset nor the end of the
// database leaves one holding a freed table, and change detection follows
// every stamp of the table and every callback filter.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/lib/kdb_errors.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/cursor/kdb_sql_services.h"

using namespace kdb;
using kdbtest::EngineCodeOf;

namespace {

std::string LifecycleNameOf(TKDBCursor& c, const uint8_t* rec) {
  char name[16] = {};
  bool blank = false;
  c.GetField(1, rec, reinterpret_cast<uint8_t*>(name), blank);
  return blank ? std::string() : std::string(name);
}

int32_t AmountOf(const TKDBCursor& c, const uint8_t* rec) {
  return GetLEInt32(rec + c.FieldDefinition(2)->Offset + 1);
}

// "orders" of the shop with the given names, appended in this order (so
// record IDs and slot numbers follow it), amounts 10, 20, 30, ...
void FillOrders(kdbtest::Shop& shop, const std::vector<std::string>& names) {
  TKDBCursor c(*shop.db);
  c.SetTableName("orders");
  c.OpenCursor();
  int32_t amount = 0;
  for (const std::string& name : names) {
    std::vector<uint8_t> rec(c.RecordSize());
    c.InitRecord(rec.data());
    c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
    uint8_t value[4];
    PutLEInt32(value, amount += 10);
    c.PutField(2, rec.data(), value);
    c.AppendRecord(rec.data());
  }
}

// The names a cursor's GetNextRecord answers from where it stands.
std::vector<std::string> NextNames(TKDBCursor& c) {
  std::vector<std::string> names;
  std::vector<uint8_t> rec(c.RecordSize());
  while (c.GetNextRecord(rec.data()) == 0) names.push_back(LifecycleNameOf(c, rec.data()));
  return names;
}

// A filter that lets through the records whose amount is above limit.
std::function<bool(const uint8_t*)> AmountAbove(TKDBCursor& c, const int32_t& limit) {
  return [&c, &limit](const uint8_t* rec) { return AmountOf(c, rec) > limit; };
}

// ---- a fresh open ----

TEST(CursorLifecycle, FreshCursorStandsBeforeTheFirstRecordInEitherOrder) {
  kdbtest::Shop shop;
  FillOrders(shop, {"Ann", "Bob", "Cid"});
  for (const bool sourceTable : {false, true}) {
    SCOPED_TRACE(sourceTable ? "record-number order" : "primary index");
    TKDBCursor c(*shop.db);
    c.SetTableName("orders");
    c.SetSourceTable(sourceTable);
    c.OpenCursor();
    EXPECT_EQ(c.IsPhysicalNavigation(), sourceTable);
    EXPECT_TRUE(c.BOF());
    EXPECT_FALSE(c.EOF_());
    EXPECT_EQ(c.RecordCount(), 3);
    EXPECT_EQ(NextNames(c), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
  }
}

TEST(CursorLifecycle, FreshCursorOnAnEmptyTableHasNoRecord) {
  kdbtest::Shop shop;
  TKDBCursor c(*shop.db);
  c.SetTableName("orders");
  c.OpenCursor();
  EXPECT_TRUE(c.BOF());
  EXPECT_TRUE(c.EOF_());
  std::vector<uint8_t> rec(c.RecordSize(), 0xAA);
  EXPECT_EQ(c.GetNextRecord(rec.data()), kErrEOF);
  EXPECT_EQ(c.GetCurrentRecord(rec.data()), kErrNoCurrentRecord);
}

// ---- the database knows its cursors ----

TEST(CursorLifecycle, CursorsRegisterWithTheirDatabaseAndTellTheSessionWhenTheyGo) {
  kdbtest::Shop shop;
  int removed = 0;
  shop.session->OnRemoveCursor = [&](int32_t) { ++removed; };
  EXPECT_EQ(shop.db->CursorCount(), 0);
  {
    TKDBCursor a(*shop.db), b(*shop.db);
    EXPECT_EQ(shop.db->CursorCount(), 2);
  }
  EXPECT_EQ(shop.db->CursorCount(), 0);
  EXPECT_EQ(removed, 2);
}

// A cursor left open while its database resets or goes: the database's end
// (closing the database, ending the session) takes the cursor's table with
// it, so the cursor must be closed and let go first; a reset with cursors
// closes it and it can open again.
TEST(CursorLifecycle, ResetOrEndOfTheDatabaseClosesItsOpenCursors) {
  enum class End { ResetWithCursors, ResetSession, CloseDatabase, EndSession };
  for (const End end : {End::ResetWithCursors, End::ResetSession, End::CloseDatabase, End::EndSession}) {
    SCOPED_TRACE(int(end));
    kdbtest::Shop shop;
    FillOrders(shop, {"Ann", "Bob"});
    TKDBCursor c(*shop.db);
    c.SetTableName("orders");
    c.OpenCursor();
    switch (end) {
      case End::ResetWithCursors: shop.db->Reset(true); break;
      case End::ResetSession: shop.session->ResetDatabases(true); break;
      case End::CloseDatabase: shop.session->CloseDatabase(shop.db); break;
      case End::EndSession: shop.session.reset(); break;
    }
    ASSERT_FALSE(c.IsOpen());
    EXPECT_EQ(c.TableManager(), nullptr);
    c.CloseCursor();  // nothing left to close
    if (end == End::ResetWithCursors || end == End::ResetSession) {
      EXPECT_EQ(shop.db->TableManagerCount(), 0);
      c.OpenCursor();
      EXPECT_EQ(NextNames(c), (std::vector<std::string>{"Ann", "Bob"}));
    } else {
      // It belongs to no database any more.
      EXPECT_EQ(EngineCodeOf([&] { c.OpenCursor(); }), kErrFileNotFound);
    }
  }
}

TEST(CursorLifecycle, ResetWithoutCursorsLeavesThemOpen) {
  kdbtest::Shop shop;
  FillOrders(shop, {"Ann"});
  TKDBCursor c(*shop.db);
  c.SetTableName("orders");
  c.OpenCursor();
  shop.db->Reset(false);
  EXPECT_TRUE(c.IsOpen());
  EXPECT_EQ(NextNames(c), std::vector<std::string>{"Ann"});
}

// ---- close lets go of the open period ----

TEST(CursorLifecycle, CloseDropsFiltersSoTheTableComesBackWhole) {
  kdbtest::Shop shop;
  FillOrders(shop, {"Ann", "Bob", "Cid"});
  TKDBCursor c(*shop.db);
  c.SetTableName("orders");
  c.OpenCursor();
  c.Filters().ActivateFilter(c.Filters().AddFilter(nullptr, nullptr, [](const uint8_t*) { return false; }));
  c.RefreshRangeAndFilters();
  c.SetToBegin();
  EXPECT_EQ(c.RecordCount(), 0);
  EXPECT_TRUE(NextNames(c).empty());
  c.CloseCursor();
  EXPECT_EQ(c.Filters().FilterCount(), 0u);
  c.OpenCursor();
  EXPECT_FALSE(c.FiltersInEffect());
  EXPECT_EQ(c.RecordCount(), 3);
  EXPECT_EQ(NextNames(c), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
}

TEST(CursorLifecycle, CloseFreesOpenBlobsAndForgetsTheEventHandlers) {
  kdbtest::Shop shop;
  auto fields = kdbtest::OrderFields();
  fields[1].FieldName = "Notes";
  fields[1].DataType = kdbBlob;
  SetFieldDataSize(fields[1]);
  auto* tm = shop.db->CreateTable("notes", 0, 1, 0, false, "", "", 4096, 512, -1, fields, 0,
                                  DefaultIndexDefinitions(), false, false, false);
  shop.db->CloseTable(tm, true, false, false, false);
  TKDBCursor c(*shop.db);
  c.SetTableName("notes");
  c.OpenCursor();
  std::vector<uint8_t> rec(c.RecordSize());
  c.InitRecord(rec.data());
  c.Blobs().OpenBlob(2, rec.data(), kdbBlobReadWrite, false, false);
  const uint8_t text[] = "left open";
  c.Blobs().PutBlob(2, rec.data(), 0, text, int32_t(sizeof text), false);
  ASSERT_EQ(c.Blobs().OpenBlobCount(), 1);
  c.OnProgress = [](int32_t) {};
  c.OnDataLost = [](uint8_t, const std::string&, bool&, bool&) {};
  c.CloseCursor();
  EXPECT_EQ(c.Blobs().OpenBlobCount(), 0);
  EXPECT_FALSE(c.OnProgress);
  EXPECT_FALSE(c.OnDataLost);
  c.OpenCursor();
  EXPECT_EQ(c.Blobs().OpenBlobCount(), 0);
}

// ---- change detection ----

TEST(CursorLifecycle, AChangedBlobStampIsAChange) {
  kdbtest::Shop shop;
  auto fields = kdbtest::OrderFields();
  fields[1].DataType = kdbBlob;
  SetFieldDataSize(fields[1]);
  auto* created = shop.db->CreateTable("notes", 0, 1, 0, false, "", "", 4096, 512, -1, fields, 0,
                                       DefaultIndexDefinitions(), false, false, false);
  shop.db->CloseTable(created, true, false, false, false);
  TKDBCursor c(*shop.db);
  c.SetTableName("notes");
  c.OpenCursor();
  TKDBTableManager& tm = *c.TableManager();
  EXPECT_EQ(c.LastBlobUpdateStamp(), tm.LastBlobUpdateStamp());
  EXPECT_FALSE(c.PerformChangeDetection());
  int refreshed = 0;
  c.OnRefreshAfterChange = [&] { ++refreshed; };
  tm.UpdateHeaderStamps(false, false, true);  // only the BLOB file changed
  EXPECT_TRUE(c.PerformChangeDetection());
  c.DetectChanges();
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(c.LastBlobUpdateStamp(), tm.LastBlobUpdateStamp());
  EXPECT_FALSE(c.PerformChangeDetection());
}

// A callback filter decides on what it sees when asked, which no stamp
// tells: every trip through the read lock (and, with strict change
// detection, every read) decides its records again.
TEST(CursorLifecycle, ReadLockDecidesCallbackFiltersAgain) {
  enum class Trip { ReadLock, Refresh, StrictRead };
  for (const Trip trip : {Trip::ReadLock, Trip::Refresh, Trip::StrictRead}) {
    SCOPED_TRACE(int(trip));
    kdbtest::Shop shop;
    FillOrders(shop, {"Ann", "Bob", "Cid"});
    shop.session->SetStrictChangeDetection(trip == Trip::StrictRead);
    TKDBCursor c(*shop.db);
    c.SetTableName("orders");
    c.OpenCursor();
    int32_t limit = 15;
    c.Filters().ActivateFilter(c.Filters().AddFilter(nullptr, nullptr, AmountAbove(c, limit)));
    c.RefreshRangeAndFilters();
    EXPECT_EQ(c.RecordCount(), 2);
    limit = 25;
    switch (trip) {
      case Trip::ReadLock:
        c.ReadLockTable();
        c.ReadUnlockTable();
        break;
      case Trip::Refresh: c.Refresh(); break;
      case Trip::StrictRead: c.SetToBegin(); break;
    }
    EXPECT_EQ(c.RecordCount(), 1);
    c.SetToBegin();
    EXPECT_EQ(NextNames(c), std::vector<std::string>{"Cid"});
  }
}

}  // namespace
