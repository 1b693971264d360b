// Entry points of the cursor that components and maintenance build on:
// field-definition look-ups (the cursor's own fields and the table's), the
// table facts that report and issue identifiers, callback-filter handlers,
// the check of a record's full-text entries, a search that keeps the cursor
// in the crack before the first or after the last record, and a copy into
// the in-memory database where the session says it lies.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/cursor/kdb_sql_services.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_keys.h"

using namespace kdb;
using kdbtest::EngineCodeOf;

namespace {

// The cast only changes the pointer's type. The bytes still belong to the caller, so the string
// must outlive the call that reads them.
const uint8_t* Text(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Reads field 1 of a record. A NULL name comes back as an empty string, and the zeroed 16-byte
// buffer leaves room for a ten-character name and its terminator.
std::string NameOf(TKDBCursor& c, const uint8_t* rec) {
  char name[16] = {};
  bool blank = false;
  c.GetField(1, rec, reinterpret_cast<uint8_t*>(name), blank);
  return blank ? std::string() : std::string(name);
}

// Builds a whole record in a local buffer and appends it. InitRecord comes before the fields are
// put, and the amount goes in as four little-endian bytes because PutField takes raw bytes. The
// cursor must already be open, since the buffer is sized from RecordSize.
void AppendOrder(TKDBCursor& c, const char* name, int32_t amount) {
  std::vector<uint8_t> rec(size_t(c.RecordSize()));
  c.InitRecord(rec.data());
  c.PutField(1, rec.data(), Text(name));
  uint8_t value[4];
  PutLEInt32(value, amount);
  c.PutField(2, rec.data(), value);
  c.AppendRecord(rec.data());
}

// "memos" (Name string 10, Notes memo; both in the full-text index) in the
// Spanish locale, opened exclusively.
struct MemoTable {
  // Declared before the cursor because members are built in order and destroyed in reverse: the
  // cursor needs the database when it is constructed and must be gone before the shop is.
  kdbtest::Shop shop;
  TKDBCursor c{*shop.db};

  MemoTable() {
    // Starts from the two order fields and turns the second into a memo. SetFieldDataSize runs
    // last because it works on the type and subtype just set.
    auto fields = kdbtest::OrderFields();
    fields[1].FieldName = "Notes";
    fields[1].DataType = kdbBlob;
    fields[1].SubType = kdbSubMemo;
    SetFieldDataSize(fields[1]);
    auto defs = DefaultIndexDefinitions();
    defs[31].KeyFieldCount = 2;
    // The key fields are field numbers: 1 is Name and 2 is Notes, so words of both columns are
    // indexed.
    defs[31].KeyFields[0] = 1;
    defs[31].KeyFields[1] = 2;
    auto* tm = shop.db->CreateTable("memos", kLocaleSpanishModern, 1, 0, false, "", "", 4096, 512, -1,
                                    fields, 0, defs, false, false, false);
    // CreateTable hands back an open table manager. It is closed here so that the cursor can then
    // open the table exclusively.
    shop.db->CloseTable(tm, true, false, false, false);
    c.SetTableName("memos");
    c.SetExclusive(true);
    c.OpenCursor();
  }

  // Writes the memo through the blob buffer first, cut to the exact length, and only then appends
  // the record that refers to it. The blob is freed after the append. An empty memo takes the same
  // path with a length of zero.
  void Append(const std::string& name, const std::string& memo) {
    std::vector<uint8_t> rec(size_t(c.RecordSize()));
    c.InitRecord(rec.data());
    c.PutField(1, rec.data(), Text(name.c_str()));
    auto& blobs = c.Blobs();
    blobs.OpenBlob(2, rec.data(), kdbBlobReadWrite, false, false);
    blobs.PutBlob(2, rec.data(), 0, Text(memo.c_str()), int32_t(memo.size()), false);
    blobs.TruncateBlob(2, rec.data(), int32_t(memo.size()), false);
    c.AppendRecord(rec.data());
    c.Blobs().FreeBlob(2, rec.data(), false, false);
  }

  // Uses EXPECT rather than ASSERT because the function returns a value, which ASSERT does not
  // allow. After a failed read the test is marked as failed but the buffer is still returned.
  std::vector<uint8_t> Record(int32_t recordNumber) {
    std::vector<uint8_t> rec(size_t(c.RecordSize()));
    EXPECT_TRUE(c.ReadRecord(recordNumber, false, false, rec.data()));
    return rec;
  }

  // The full-text key of a word of a field of a record.
  static TKDBKeyBuffer WordKey(uint16_t fieldNum, const std::string& word, int32_t recordID) {
    TKDBKeyBuffer key{};
    key[0] = 1;
    WordToKey(fieldNum, key.data() + 1);
    std::memcpy(key.data() + 3, word.data(), word.size());
    IntegerToKey(recordID, key.data() + 64);
    return key;
  }
};

TEST(CursorEntryPoints, FieldLookupsSearchTheCursorsFieldsOrTheTables) {
  kdbtest::Shop shop;
  TKDBCursor c{*shop.db};
  c.SetTableName("orders");
  c.OpenCursor();
  // A result set's own fields: renamed, reordered, one without a table origin.
  const TKDBFieldDefinition name = *c.GetPhysicalFieldDefinitionByPos(1);
  const TKDBFieldDefinition amount = *c.GetPhysicalFieldDefinitionByPos(2);
  // The list holds copies, so renaming its entries leaves the table's definitions alone.
  // OriginFieldNum links an entry back to the table: Total is the cursor's field 1 but comes from
  // table field 2, Amount.
  TKDBCursor::TKDBFieldDefinitionList mapped{amount, name, amount};
  mapped[0].FieldName = "Total";
  mapped[0].FieldNum = 1;
  mapped[0].OriginFieldNum = 2;
  mapped[1].FieldName = "Who";
  mapped[1].FieldNum = 2;
  mapped[1].OriginFieldNum = 1;
  mapped[2].FieldName = "Spare";
  mapped[2].FieldNum = 3;
  // Zero marks a field with no table origin. Asking for its origin gives a null pointer and no
  // error, unlike asking for a name the cursor does not have.
  mapped[2].OriginFieldNum = 0;
  c.SetFieldMapping(mapped);

  using Lookup = std::function<const TKDBFieldDefinition*()>;
  // Each look-up is wrapped in a function so that it runs inside EngineCodeOf, where a raised
  // error becomes a code to compare.
  struct Case {
    const char* what;
    Lookup lookup;
    std::string expected;  // the field's name; "" for none
    int code;              // the error raised instead
  };
  // The pseudo fields RecordID and RecordHash can be found by number (0xFFFF and 0xFFFE) or by
  // name, but they take no position, so physical position 3 fails in a two-field table. Name
  // look-ups ignore case. Amount fails as a cursor field name because the mapping renamed it.
  const Case cases[] = {
      {"number 1", [&] { return c.GetFieldDefinitionByNumber(1); }, "Total", 0},
      {"number 3", [&] { return c.GetFieldDefinitionByNumber(3); }, "Spare", 0},
      {"number 9", [&] { return c.GetFieldDefinitionByNumber(9); }, "", 9985},
      {"position 2", [&] { return c.GetFieldDefinitionByPos(2); }, "Who", 0},
      {"position 0", [&] { return c.GetFieldDefinitionByPos(0); }, "", 9985},
      {"position 4", [&] { return c.GetFieldDefinitionByPos(4); }, "", 9985},
      {"physical number 1", [&] { return c.GetPhysicalFieldDefinitionByNumber(1); }, "Name", 0},
      {"physical number 0xFFFF", [&] { return c.GetPhysicalFieldDefinitionByNumber(0xFFFF); }, "RecordID", 0},
      {"physical number 0xFFFE", [&] { return c.GetPhysicalFieldDefinitionByNumber(0xFFFE); }, "RecordHash", 0},
      {"physical number 3", [&] { return c.GetPhysicalFieldDefinitionByNumber(3); }, "", 9985},
      {"physical position 2", [&] { return c.GetPhysicalFieldDefinitionByPos(2); }, "Amount", 0},
      {"physical position 3", [&] { return c.GetPhysicalFieldDefinitionByPos(3); }, "", 9985},
      {"physical name", [&] { return c.GetPhysicalFieldDefinitionByName("aMOUNT"); }, "Amount", 0},
      {"physical pseudo name", [&] { return c.GetPhysicalFieldDefinitionByName("recordid"); }, "RecordID", 0},
      {"physical name of a cursor field", [&] { return c.GetPhysicalFieldDefinitionByName("Total"); }, "", 9985},
      {"origin of Total", [&] { return c.GetPhysicalFieldDefinitionForFieldName("total"); }, "Amount", 0},
      {"origin of Who", [&] { return c.GetPhysicalFieldDefinitionForFieldName("WHO"); }, "Name", 0},
      {"origin of Spare", [&] { return c.GetPhysicalFieldDefinitionForFieldName("Spare"); }, "", 0},
      {"origin of no field", [&] { return c.GetPhysicalFieldDefinitionForFieldName("Amount"); }, "", 9985},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Stays null when the look-up raises, so the error cases and the field without an origin both
    // compare as an empty name; only the code tells them apart.
    const TKDBFieldDefinition* found = nullptr;
    EXPECT_EQ(EngineCodeOf([&] { found = k.lookup(); }), k.code);
    EXPECT_EQ(found != nullptr ? found->FieldName : std::string(), k.expected);
  }
  EXPECT_EQ(c.GetPhysicalFieldNumber("amount"), 2);
  EXPECT_EQ(c.GetPhysicalFieldNumber("RecordHash"), 0xFFFE);
  EXPECT_EQ(EngineCodeOf([&] { c.GetPhysicalFieldNumber("Total"); }), 9985);
  // The message names the position that names no field.
  try {
    c.GetFieldDefinitionByPos(7);
    // Without this line the test would pass when no error is raised at all.
    ADD_FAILURE() << "no error";
  } catch (const EKDBEngineError& e) {
    EXPECT_NE(std::string(e.what()).find("'7'"), std::string::npos) << e.what();
  }
}

TEST(CursorEntryPoints, FieldUpdatesReplaceTheCursorsCopyOrTheTablesDefinition) {
  kdbtest::Shop shop;
  TKDBCursor c{*shop.db};
  c.SetTableName("orders");
  c.OpenCursor();

  // A copy is edited and handed back. Position 2 is replaced in the cursor's own list only.
  TKDBFieldDefinition mine = *c.GetFieldDefinitionByPos(2);
  mine.FieldName = "Total";
  c.UpdateFieldDefinitionByPos(2, mine);
  EXPECT_EQ(c.GetFieldDefinitionByPos(2)->FieldName, "Total");
  EXPECT_EQ(c.GetPhysicalFieldDefinitionByPos(2)->FieldName, "Amount");  // the table's stays

  TKDBFieldDefinition table = *c.GetPhysicalFieldDefinitionByPos(2);
  table.FieldName = "Sum";
  table.Description = "amount due";
  table.DataType = kdbString;  // not one of the parts an update replaces
  c.UpdatePhysicalFieldDefinitionByPos(2, table);
  // Finding the field under its new name already proves the rename, since an unknown name raises
  // an error.
  const TKDBFieldDefinition* now = c.GetPhysicalFieldDefinitionByName("sum");
  EXPECT_EQ(now->Description, "amount due");
  EXPECT_EQ(now->DataType, kdbInteger);
  EXPECT_EQ(c.GetFieldDefinitionByPos(2)->FieldName, "Total");  // the cursor's copy stays

  // The table has two fields, so 0 and 3 lie just outside the valid positions on either side.
  for (int bad : {0, 3}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(EngineCodeOf([&] { c.UpdateFieldDefinitionByPos(bad, mine); }), 9985);
    EXPECT_EQ(EngineCodeOf([&] { c.UpdatePhysicalFieldDefinitionByPos(bad, table); }), 9985);
  }
}

TEST(CursorEntryPoints, TableFactsIssueIdentifiersWhileOpenAndReadTheHeaderWhileClosed) {
  MemoTable t;
  TKDBCursor& c = t.c;
  EXPECT_EQ(c.PhysicalBlocksUsed(), 0);
  for (const char* name : {"coat", "shirt", "skirt"}) t.Append(name, std::string(3000, 'a'));
  EXPECT_EQ(c.VersionNum(), "4.00");
  EXPECT_EQ(c.LocaleID(), kLocaleSpanishModern);
  // 3,000 bytes take 7 blocks of 494 data bytes each.
  const int32_t blocks = c.PhysicalBlocksUsed();
  // Six blocks hold 2,964 bytes, 36 short of 3,000, so each memo needs a seventh; three memos make
  // 21.
  EXPECT_EQ(blocks, 3 * 7);
  t.Append("hat", std::string(3000, 'b'));
  EXPECT_EQ(c.PhysicalBlocksUsed(), blocks + 7);

  EXPECT_EQ(c.LastRecordID(), 4);
  // Issuing an identifier uses it up even though no record is appended, which is why the last ID
  // moves from 4 to 5.
  EXPECT_EQ(c.NextRecordID(), 5);
  EXPECT_EQ(c.LastRecordID(), 5);
  // This is the fifth record but gets ID 6, so record number and record ID differ from here on.
  t.Append("cap", "");
  EXPECT_EQ(GetRecordID(t.Record(5).data()), 6);  // the issued ID is never handed out again

  const int32_t signature = c.LastBlobSignature();
  // Only a lower bound is checked, so the test does not depend on how many signatures one memo
  // write uses up.
  EXPECT_GE(signature, 4);  // one per written memo
  EXPECT_EQ(c.NextBlobSignature(), signature + 1);
  EXPECT_EQ(c.LastBlobSignature(), signature + 1);

  // Once closed, the version and locale can still be read from the table, while the counters
  // answer 0. NextRecordID then issues nothing: after reopening, the last ID is still 6.
  c.CloseCursor();
  EXPECT_EQ(c.VersionNum(), "4.00");
  EXPECT_EQ(c.LocaleID(), kLocaleSpanishModern);
  EXPECT_EQ(c.PhysicalBlocksUsed(), 0);
  EXPECT_EQ(c.LastRecordID(), 0);
  EXPECT_EQ(c.NextRecordID(), 0);
  EXPECT_EQ(c.LastBlobSignature(), 0);
  c.OpenCursor();
  EXPECT_EQ(c.LastRecordID(), 6);  // the issued IDs were kept
}

TEST(CursorEntryPoints, CloseForgetsTheLogAndSteppedProgressHandlers) {
  kdbtest::Shop shop;
  TKDBCursor c{*shop.db};
  c.SetTableName("orders");
  c.OpenCursor();
  std::vector<std::string> heard;
  // Set after OpenCursor, because closing the cursor drops both handlers.
  c.OnLog = [&](const std::string& m) { heard.push_back(m); };
  c.OnSteppedProgress = [&](const std::string& step, int32_t percent) {
    heard.push_back(step + " " + std::to_string(percent));
  };
  c.DoLog("checked");
  c.DoSteppedProgress("data", 40);
  EXPECT_EQ(heard, (std::vector<std::string>{"checked", "data 40"}));
  c.CloseCursor();
  c.OpenCursor();
  // Both calls must also work with no handler set; they add nothing, so the list keeps its two
  // entries.
  c.DoLog("after reopen");
  c.DoSteppedProgress("index", 80);
  EXPECT_EQ(heard.size(), 2u);  // the handlers of the earlier open period are gone
}

TEST(CursorEntryPoints, FilterEventHandlersReplaceTheCallbackOfEveryCallbackFilter) {
  kdbtest::Shop shop;
  TKDBCursor c{*shop.db};
  c.SetTableName("orders");
  c.OpenCursor();
  for (int32_t i = 1; i <= 10; ++i) AppendOrder(c, "x", i);
  const uint16_t offset = c.GetFieldDefinitionByPos(2)->Offset;
  // Makes a filter callback that reads the amount straight from the record, one byte past the
  // field's offset. It captures by value, so it stays usable for as long as the filter keeps it.
  auto amountAbove = [offset](int32_t limit) {
    return [offset, limit](const uint8_t* rec) { return GetLEInt32(rec + offset + 1) > limit; };
  };
  c.Filters().ActivateFilter(c.Filters().AddFilter(nullptr, nullptr, amountAbove(2)));
  c.Filters().ActivateFilter(c.Filters().AddFilter(nullptr, nullptr, amountAbove(4)));
  c.RefreshRangeAndFilters();
  // A record must pass both filters. Of the amounts 1 to 10, the limit of 4 leaves 5 to 10, six
  // records; the limit of 2 alone would leave eight.
  EXPECT_EQ(c.RecordCount(), 6);

  c.SetFilterEventHandlers(amountAbove(7));
  c.RefreshRangeAndFilters();
  // Only 8, 9 and 10 exceed 7.
  EXPECT_EQ(c.RecordCount(), 3);  // both filters now ask the new handler

  // An empty handler is refused with an error and the previous one stays in place, as the
  // unchanged count shows.
  EXPECT_EQ(EngineCodeOf([&] { c.SetFilterEventHandlers(nullptr); }), 10051);
  c.RefreshRangeAndFilters();
  EXPECT_EQ(c.RecordCount(), 3);  // and still do
}

TEST(CursorEntryPoints, VerifyTextIndexEntriesFindsEveryWordOrReportsTheMissingOne) {
  struct Case {
    const char* what;
    uint16_t fieldNum;  // 0: nothing removed
    const char* word;
    bool expected;
  };
  const Case cases[] = {
      {"all words present", 0, "", true},
      {"a word of the string field gone", 1, "COAT", false},
      {"a word of the memo gone", 2, "SLEEVE", false},
      {"the word of another record gone", 2, "BUTTON", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A fresh table for each case, so a key removed in one cannot affect the next.
    MemoTable t;
    t.Append("coat", "stain on left sleeve");
    t.Append("shirt", "missing button");
    const std::vector<uint8_t> rec = t.Record(1);
    if (k.fieldNum != 0) {
      // The ID is part of the key: "button" stands in the second record, the other words in the
      // first. Removing it must not disturb the check of record 1.
      const int32_t id = std::string(k.word) == "BUTTON" ? 2 : 1;
      // DeleteIndexKey works on the active index, so the full-text index is chosen first. Index 0
      // is chosen again before the check, which gives the later IndexPos comparison a known start.
      t.c.SetActiveIndex(kTextIndexPos);
      t.c.DeleteIndexKey(MemoTable::WordKey(k.fieldNum, k.word, id).data());
    }
    t.c.SetActiveIndex(0);
    EXPECT_EQ(t.c.VerifyTextIndexEntries(rec.data()), k.expected);
    EXPECT_EQ(t.c.IndexPos(), 0);  // the caller's index comes back
  }
}

TEST(CursorEntryPoints, FindKeyWithKeepCrackStaysBeforeFirstOrAfterLast) {
  kdbtest::Shop shop;
  kdbtest::CreateTickets(*shop.db, kdbtest::OrderFields());
  TKDBCursor c{*shop.db};
  c.SetTableName("tickets");
  c.OpenCursor();
  int32_t amount = 0;
  for (const char* name : {"a", "b", "c"}) AppendOrder(c, name, ++amount);
  c.SetIndexName("ByName");

  enum Start { Begin, End };
  struct Case {
    Start start;
    const char* name;
    bool keepCrack;
    bool bof, eof;
    const char* nextRead;   // GetNextRecord from Begin, GetPriorRecord from End
  };
  // With keepCrack, a search from the beginning that finds the first record leaves BOF set, so the
  // next read returns "a" itself; without it the cursor sits on "a" and the next read gives "b".
  // The End cases mirror this with prior reads.
  const Case cases[] = {
      {Begin, "a", true, true, false, "a"},   // found the first: still before it
      {Begin, "b", true, false, false, "c"},  // found a later one: on it
      {Begin, "a", false, false, false, "b"},
      {End, "c", true, false, true, "c"},     // found the last: still after it
      {End, "b", true, false, false, "a"},
      {End, "c", false, false, false, "b"},
  };
  std::vector<uint8_t> rec(size_t(c.RecordSize()));
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.start == Begin ? "begin " : "end ") + k.name +
                 (k.keepCrack ? " keeping the crack" : ""));
    c.InitRecord(rec.data());
    c.PutField(1, rec.data(), Text(k.name));
    TKDBKeyBuffer key{};
    // The key is built from the record buffer for the ByName index chosen above.
    c.GetKeyValues(rec.data(), key.data());
    if (k.start == Begin)
      c.SetToBegin();
    else
      c.SetToEnd();
    EXPECT_TRUE(c.FindKey(key.data(), 0, true, k.keepCrack));
    EXPECT_EQ(c.BOF(), k.bof);
    EXPECT_EQ(c.EOF_(), k.eof);
    // Stops on failure because the buffer still holds the name searched for, and a failed read
    // would leave that to be compared.
    ASSERT_EQ(k.start == Begin ? c.GetNextRecord(rec.data()) : c.GetPriorRecord(rec.data()), 0);
    EXPECT_EQ(NameOf(c, rec.data()), k.nextRead);
  }
}

TEST(CursorEntryPoints, CopyIntoMemoryGoesWhereTheSessionSaysTheMemoryDatabaseLies) {
  kdbtest::Shop shop;
  TKDBCursor c{*shop.db};
  c.SetTableName("orders");
  c.OpenCursor();
  AppendOrder(c, "coat", 12);
  AppendOrder(c, "shirt", 7);
  std::string asked;
  // The hook records which database was asked about and supplies the path, sending the copy to the
  // in-memory database "Counter".
  shop.session->OnGetPath = [&](const std::string& databaseName, std::string& path) {
    asked = databaseName;
    path = "Counter";
  };
  c.CopyTable("\\Memory\\", "copied", true, false, true);
  EXPECT_EQ(asked, "Memory");

  // Opens two in-memory databases that differ only in path, to show that the copy lies in the
  // named one and not in the one with an empty path.
  TKDBDatabaseManager* counter = shop.session->OpenDatabase("Memory", "Counter", false);
  TKDBDatabaseManager* plain = shop.session->OpenDatabase("Memory", "", false);
  ASSERT_TRUE(counter->TableExists("copied", false, false));
  EXPECT_FALSE(plain->TableExists("copied", false, false));
  {
    // The inner block destroys this cursor before its database is closed below.
    TKDBCursor copy{*counter};
    copy.SetTableName("copied");
    copy.OpenCursor();
    EXPECT_EQ(copy.TotalRecordCount(), 2);
  }
  shop.session->CloseDatabase(plain);
  shop.session->CloseDatabase(counter);
}

TEST(CursorEntryPoints, SessionRelaysWithoutHooksLeaveTheirValuesAlone) {
  kdbtest::Shop shop;
  TKDBSessionManager& s = *shop.session;
  // The starting values are distinctive, so a relay that overwrote them without a hook would show.
  std::string path = "kept\\";
  uint32_t rights = 5;
  bool abort = false;
  s.DoGetPath("Memory", path);
  s.DoGetRights("shop", rights);
  s.DoCheckRights(shop.db, 1);
  s.DoProcedureProgress("step", 50, abort);
  EXPECT_EQ(path, "kept\\");
  EXPECT_EQ(rights, 5u);
  EXPECT_FALSE(abort);

  s.OnGetRights = [](const std::string&, uint32_t& r) { r = 3; };
  // The limit includes 50, the value passed below, so the hook sets abort.
  s.OnProcedureProgress = [](const std::string&, int32_t percentDone, bool& a) { a = percentDone >= 50; };
  s.OnCheckRights = [](TKDBDatabaseManager*, uint32_t right) {
    if (right != 1) RaiseEngineError(kErrPasswordRequired);
  };
  s.DoGetRights("shop", rights);
  s.DoProcedureProgress("step", 50, abort);
  EXPECT_EQ(rights, 3u);
  EXPECT_TRUE(abort);
  // The hook lets right 1 pass and raises for any other, and the error must reach the caller
  // through the relay.
  EXPECT_EQ(EngineCodeOf([&] { s.DoCheckRights(shop.db, 2); }), kErrPasswordRequired);
}

}  // namespace

TEST(CursorEntryPoints, ChoosingAnOrderBeforeTheCursorIsOpenRaisesTheEnginesError) {
  kdbtest::Shop shop;
  TKDBCursor c{*shop.db};
  c.SetTableName("orders");
  // Neither by position nor by name: the cursor has no index file yet.
  EXPECT_EQ(EngineCodeOf([&] { c.SetIndexPos(1); }), kErrIndexCorrupt);
  // Record-number order is refused as well while the cursor is closed, although it is the order
  // that navigates physically once open.
  EXPECT_EQ(EngineCodeOf([&] { c.SetIndexPos(kRecordNumberOrder); }), kErrIndexCorrupt);
  EXPECT_EQ(EngineCodeOf([&] { c.SetIndexName("ByAmount"); }), kErrIndexCorrupt);
  // Once open, the same calls choose the order.
  c.OpenCursor();
  c.SetIndexPos(kRecordNumberOrder);
  EXPECT_TRUE(c.IsPhysicalNavigation());
}
