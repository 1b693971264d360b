/*
 * Exercises the opening and closing of table cursors: what an open cursor reports, how a table
 * name is reduced, how changes made elsewhere are noticed, and what survives a close and reopen.
 * Each test builds its own shop fixture, so none relies on another's files. Expected refusals are
 * mostly checked by error code through a helper that runs the call. The tests of stored keys and
 * stop words write inside an inner scope, so that the exclusive cursor is gone before a second
 * cursor opens the same table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/lib/kdb_errors.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"
#include "engine/lib/kdb_locale.h"
#include "engine/storage/kdb_index_page.h"

using namespace kdb;
using kdbtest::EngineCodeOf;

namespace {

// The engine joins the database folder, given here in the native form, and
// a table's file name with "\\"; an error naming the file shows one native
// path.
TEST(CursorOpen, ErrorNamesATableFileAsOneNativePath) {
  kdbtest::Shop shop;
  TKDBCursor cursor(*shop.db);
  cursor.SetTableName("ghost");
  // Caught by hand because the message text is checked as well as the code. ADD_FAILURE does not
  // throw by default, so a deletion that wrongly succeeds is reported without entering the
  // handler.
  try {
    cursor.DeleteTable();
    ADD_FAILURE() << "deleted a table that does not exist";
  } catch (const EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrFileNotFound);
    EXPECT_EQ(e.Message(), "KDB Engine Error # 11010 Table or backup file '" + shop.dir.Path() +
                               "/ghost.dat' does not exist");
  }
}

TEST(CursorOpen, OpenReportsTheTableFactsAndCloseReleasesTheTable) {
  kdbtest::Shop shop;
  TKDBCursor cursor(*shop.db);
  cursor.SetTableName("orders");
  cursor.OpenCursor();
  ASSERT_TRUE(cursor.IsOpen());
  TKDBTableManager* tm = shop.db->FindTableManager("orders");
  ASSERT_NE(tm, nullptr);
  EXPECT_EQ(cursor.TableManager(), tm);
  EXPECT_EQ(cursor.FieldCount(), 2);
  ASSERT_NE(cursor.FieldDefinition(2), nullptr);
  EXPECT_EQ(cursor.FieldDefinition(2)->FieldName, "Amount");
  EXPECT_EQ(cursor.FieldDefinition(2)->FieldOrigin, "orders.Amount");
  // Field numbers start at 1, so with two fields number 3 is the first one past the end and yields
  // null rather than an error.
  EXPECT_EQ(cursor.FieldDefinition(3), nullptr);
  EXPECT_EQ(cursor.RecordSize(), tm->RecordSize());
  EXPECT_EQ(cursor.IndexPageSize(), 4096);
  // Less than the full page is usable: 4096 - 4083 leaves 13 bytes aside here, and 512 - 494
  // leaves 18 in a blob block.
  EXPECT_EQ(cursor.IndexPageBufferSize(), 4083);
  EXPECT_EQ(cursor.BlobBlockSize(), 512);
  EXPECT_EQ(cursor.BlobBlockBufferSize(), 494);
  EXPECT_EQ(cursor.Description(), "Orders of the counter");
  EXPECT_EQ(cursor.UserMajorVersion(), 1);
  EXPECT_EQ(cursor.UserMinorVersion(), 2);
  EXPECT_EQ(cursor.TotalRecordCount(), 0);
  EXPECT_FALSE(cursor.Encrypted());
  EXPECT_EQ(cursor.IndexPos(), 0);  // the primary index
  EXPECT_EQ(cursor.KeySize(), 5);
  EXPECT_FALSE(cursor.IsPhysicalNavigation());
  EXPECT_EQ(cursor.LastDataUpdateStamp(), tm->LastDataUpdateStamp());
  EXPECT_EQ(cursor.LastIndexUpdateStamp(), tm->LastIndexUpdateStamp());

  cursor.CloseCursor();
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_EQ(cursor.TableManager(), nullptr);
  EXPECT_EQ(cursor.FieldDefinition(1), nullptr);
  // This was the only cursor on the table, so closing it also removes the table manager from the
  // database; tm is not used after this.
  EXPECT_EQ(shop.db->FindTableManager("orders"), nullptr);
  cursor.CloseCursor();  // closing a closed cursor does nothing
}

TEST(CursorOpen, SourceTableOpensInRecordNumberOrder) {
  kdbtest::Shop shop;
  TKDBCursor cursor(*shop.db);
  cursor.SetTableName("orders");
  cursor.SetSourceTable(true);
  cursor.OpenCursor();
  EXPECT_TRUE(cursor.IsPhysicalNavigation());
}

TEST(CursorOpen, AFailedOpenLeavesTheCursorClosedAndReusable) {
  kdbtest::Shop shop;
  TKDBCursor cursor(*shop.db);
  cursor.SetTableName("missing");
  EXPECT_EQ(EngineCodeOf([&] { cursor.OpenCursor(); }), kErrFileNotFound);
  EXPECT_FALSE(cursor.IsOpen());
  // The failed open must not leave a table manager registered. The same cursor then accepts
  // another name, which it would refuse while open.
  EXPECT_EQ(shop.db->TableManagerCount(), 0);
  cursor.SetTableName("orders");
  cursor.OpenCursor();
  EXPECT_TRUE(cursor.IsOpen());
}

TEST(CursorOpen, TableNameKeepsTheBareNameAndDropsAnyFolder) {
  kdbtest::Shop shop;
  // The expected values show the steps: everything up to the last slash, backslash or drive colon
  // goes, then a final .dat or .DAT, while .txt stays, and the rest is cut to 60 characters.
  // "a\\.." comes down to ".." and is refused.
  struct Case {
    std::string value;
    std::string stored;  // empty: refused with 11013
  };
  // The folder always comes from the database: whatever folder a name
  // carries is dropped, so no name reaches outside the database folder.
  const std::vector<Case> cases = {
      {"orders", "orders"},
      {"sub\\Orders.DAT", "Orders"},
      {"Orders.dat", "Orders"},
      {"Orders.txt", "Orders.txt"},
      {std::string(70, 'x'), std::string(60, 'x')},
      {"C:\\data\\Customer.DAT", "Customer"},
      {"C:orders.dat", "orders"},
      {"..\\secrets", "secrets"},
      {"../secrets", "secrets"},
      {"sub/../../x", "x"},
      {"/etc/passwd", "passwd"},
      {"\\\\server\\share\\t", "t"},
      {"..", ""},
      {"a\\..", ""},
      {".", ""},
  };
  for (const Case& c : cases) {
    TKDBCursor cursor(*shop.db);
    if (c.stored.empty()) {
      EXPECT_EQ(EngineCodeOf([&] { cursor.SetTableName(c.value); }), kErrAccessDenied) << c.value;
      // The cursor is new for each case, so an empty name here shows that the refused value was
      // not stored even in part.
      EXPECT_EQ(cursor.TableName(), "") << c.value;
    } else {
      cursor.SetTableName(c.value);
      EXPECT_EQ(cursor.TableName(), c.stored) << c.value;
    }
  }
  // A name with a folder opens the table of the database's own folder.
  TKDBCursor cursor(*shop.db);
  cursor.SetTableName("..\\elsewhere\\orders.DAT");
  cursor.OpenCursor();
  EXPECT_EQ(cursor.TableManager(), shop.db->FindTableManager("orders"));
  // Renaming an open cursor is refused and must leave the old name in place, since the cursor
  // still works on that table.
  EXPECT_EQ(EngineCodeOf([&] { cursor.SetTableName("other"); }), kErrTableInUse);
  EXPECT_EQ(cursor.TableName(), "orders");
}

// Raises the table's record count and writes the data header, as a change
// through one session does.
void ChangeTable(TKDBTableManager& tm) {
  // The header is written while the write lock is still held, so a session that locks the table
  // next finds the new count on disk. Only the count changes; no record is stored.
  tm.WriteLockTable();
  tm.DataFile().IncRecordCount();
  tm.FlushBuffers(false, true, false, false, false);
  tm.WriteUnlockTable();
}

TEST(CursorOpen, ChangeDetectionFollowsTheStampsOfOtherCursorsAndSessions) {
  kdbtest::Shop shop;
  auto otherSession = shop.NewSession();
  // A second session over the same folder gets its own table manager, so it stands in for another
  // user, while a and sibling share one.
  TKDBDatabaseManager* otherDb = otherSession->OpenDatabase("shop2", shop.dir.Path(), false);

  TKDBCursor a(*shop.db), sibling(*shop.db), b(*otherDb);
  for (TKDBCursor* c : {&a, &sibling, &b}) {
    c->SetTableName("orders");
    c->OpenCursor();
  }
  int refreshedA = 0, refreshedSibling = 0, refreshedB = 0;
  a.OnRefreshAfterChange = [&] { ++refreshedA; };
  sibling.OnRefreshAfterChange = [&] { ++refreshedSibling; };
  b.OnRefreshAfterChange = [&] { ++refreshedB; };
  ASSERT_NE(a.TableManager(), b.TableManager());
  EXPECT_EQ(a.TableManager(), sibling.TableManager());

  ChangeTable(*a.TableManager());
  // Cursors sharing the table manager see it from its stamps alone.
  EXPECT_TRUE(sibling.PerformChangeDetection());
  // Starting a read after the change runs the refresh callback and takes over the new stamps,
  // which is why the next detection reports nothing. Each StartRead here is paired with a
  // ReadUnlockTable.
  sibling.StartRead();
  EXPECT_EQ(refreshedSibling, 1);
  EXPECT_FALSE(sibling.PerformChangeDetection());
  sibling.ReadUnlockTable();
  // The other session learns of it through the table read lock.
  EXPECT_FALSE(b.PerformChangeDetection());
  b.StartRead();
  b.ReadUnlockTable();
  EXPECT_EQ(refreshedB, 0);
  // The bracketed read above did not run b's callback. Refresh does, and it brings the cursor's
  // stamp level with its manager's.
  b.Refresh();
  EXPECT_EQ(refreshedB, 1);
  EXPECT_EQ(b.TotalRecordCount(), 1);
  EXPECT_EQ(b.LastDataUpdateStamp(), b.TableManager()->LastDataUpdateStamp());
  // The change was made on the table manager, not through cursor a, so a has to detect it like the
  // others.
  a.DetectChanges();
  EXPECT_EQ(refreshedA, 1);
  b.Refresh();
  EXPECT_EQ(refreshedB, 1);  // nothing new
}

TEST(CursorOpen, ExclusiveCursorNeverDetectsChanges) {
  kdbtest::Shop shop;
  TKDBCursor a(*shop.db), b(*shop.db);
  a.SetTableName("orders");
  a.SetExclusive(true);
  a.OpenCursor();
  // Both cursors belong to the same session, so exclusive use shuts out siblings as well as other
  // sessions.
  EXPECT_EQ(EngineCodeOf([&] {
              b.SetTableName("orders");
              b.OpenCursor();
            }),
            kErrAccessDenied);
  ChangeTable(*a.TableManager());
  EXPECT_FALSE(a.PerformChangeDetection());
}

TEST(CursorOpen, KeysInsertedThroughAnOpenCursorAreThereAfterReopening) {
  kdbtest::Shop shop;
  std::vector<std::vector<uint8_t>> keys;
  {
    TKDBCursor cursor(*shop.db);
    cursor.SetTableName("orders");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    // Only the index is filled. The record buffer is scratch space in which the ID at byte 5
    // changes, and each key is paired with a record number equal to its ID.
    for (int32_t id = 1; id <= 500; ++id) {
      PutLEInt32(record.data() + 5, id);
      std::vector<uint8_t> key(cursor.KeySize());
      GetKeyValues(cursor.KeyLayout(), record.data(), key.data());
      cursor.InsertIndexKey(key.data(), id);
      keys.push_back(key);
    }
    // Deleting a key that was never inserted must fail; the 500 real keys are checked after
    // reopening.
    EXPECT_EQ(EngineCodeOf([&] { cursor.DeleteIndexKey(std::vector<uint8_t>(5, 0xEE).data()); }),
              kErrIndexCorrupt);
    cursor.TableManager()->FlushBuffers(false, false, true, false, false);
  }
  TKDBCursor cursor(*shop.db);
  cursor.SetTableName("orders");
  cursor.OpenCursor();
  // More than one page is in use, so the checks below cover a tree with several pages and not just
  // a single leaf.
  EXPECT_GT(cursor.PhysicalPagesUsed(), 1);
  // The keys name records the data file does not hold: verification says so.
  EXPECT_FALSE(cursor.VerifyIndexPage(cursor.GetRootPageNumber(), nullptr, 500));
  bool retry = false;
  ASSERT_TRUE(cursor.GotoLastKey(retry));
  EXPECT_EQ(cursor.SequenceNumber(), 500);
  EXPECT_EQ(cursor.CurrentSlotRecordNumber(), 500);
  // Samples every 37th key, from i = 0 to 481. Element i belongs to record i + 1, so i = 37 is
  // looked up with record 38.
  for (size_t i = 0; i < keys.size(); i += 37) {
    EXPECT_TRUE(cursor.VerifyIndexKey(keys[i].data(), int32_t(i + 1)));
  }
  cursor.ReadUnlockTable();
}

}  // namespace

namespace {

TEST(CursorTextParams, DefaultsWithoutAChainAndStopWordsOverManyPagesAfterReopening) {
  kdbtest::Shop shop;
  TKDBLocaleStringList words;
  {
    TKDBCursor cursor(*shop.db);
    cursor.SetTableName("orders");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    EXPECT_EQ(cursor.TextStopWords().Count(), 22u);
    EXPECT_TRUE(cursor.TextSpaceChars().test(' '));
    // 300 words of 20 characters need two parameter pages of 4,083 bytes.
    for (int i = 0; i < 300; ++i) {
      // "stopword1000" has 12 characters and is padded with q to 20. Counting from 1000 keeps the
      // digits at four, so resizing cuts none off and the words stay distinct.
      std::string w = "stopword" + std::to_string(1000 + i);
      w.resize(20, 'q');
      words.Add(w);
    }
    TKDBCursor::TCharSet space, include;
    // 200 and 255 lie above the ASCII range, and 255 is the highest value a byte can hold, so the
    // sets must keep their upper half when stored.
    space.set(' ').set(';').set(200);
    include.set('a').set('_').set(255);
    cursor.SetTextIndexParams(&words, space, include);
    EXPECT_EQ(cursor.TextStopWords().Count(), 300u);  // what was set, before close
  }
  TKDBCursor cursor(*shop.db);
  cursor.SetTableName("orders");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  const TKDBLocaleStringList& read = cursor.TextStopWords();
  ASSERT_EQ(read.Count(), 300u);
  for (size_t i = 0; i < read.Count(); ++i) ASSERT_EQ(read.Strings(i), words.Strings(i));
  const TKDBCursor::TCharSet space = cursor.TextSpaceChars();
  // An exact count shows that the stored set replaced the default one instead of being merged with
  // it.
  EXPECT_EQ(space.count(), 3u);
  EXPECT_TRUE(space.test(200));
  EXPECT_TRUE(cursor.TextIncludeChars().test(255));
  TKDBPage* page = nullptr;
  ASSERT_TRUE(cursor.GetTextParamsPage(page));
  // A nonzero right number means the words continue on a further page. The page obtained above is
  // handed back with PutPage once it has been examined.
  EXPECT_NE(page->RightNumber(), 0);
  cursor.PutPage(page);
}

}  // namespace
