// Cursor upkeep beyond the plain record changes: the words of a memo field
// in the full-text index follow its record through append, modify and delete;
// a session remembers the last auto-increment value its own appends issued.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"

using namespace kdb;

namespace {

// "memos": Name (string 10) and Notes (memo), both in the full-text index.
struct GapsMemoTable {
  // The shop comes first because the cursor is built from its database. Members are destroyed in
  // reverse order, so the cursor goes before the database it uses.
  kdbtest::Shop shop;
  TKDBCursor c{*shop.db};

  GapsMemoTable() {
    // Field numbers count from 1, so fields[1] is field 2 of the table. Its size is set again only
    // after the type has changed to memo.
    auto fields = kdbtest::OrderFields();
    fields[1].FieldName = "Notes";
    fields[1].DataType = kdbBlob;
    fields[1].SubType = kdbSubMemo;
    SetFieldDataSize(fields[1]);
    auto defs = DefaultIndexDefinitions();
    // Slot 31 holds the full-text index, and its two key fields are given by field number: 1 for
    // Name, 2 for Notes.
    defs[31].KeyFieldCount = 2;
    defs[31].KeyFields[0] = 1;
    defs[31].KeyFields[1] = 2;
    auto* tm = shop.db->CreateTable("memos", 0, 1, 0, false, "", "", 4096, 512, -1, fields, 0, defs,
                                    false, false, false);
    shop.db->CloseTable(tm, true, false, false, false);
    c.SetTableName("memos");
    c.OpenCursor();
  }

  // Puts the text at offset 0 and then cuts the BLOB to the new length, so a shorter text does not
  // keep the tail of a longer one. The BLOB is left open on purpose: the caller stores the record
  // first and frees it afterwards.
  void PutMemo(std::vector<uint8_t>& rec, const std::string& text) {
    auto& blobs = c.Blobs();
    blobs.OpenBlob(2, rec.data(), kdbBlobReadWrite, false, false);
    blobs.PutBlob(2, rec.data(), 0, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()),
                  false);
    blobs.TruncateBlob(2, rec.data(), int32_t(text.size()), false);
  }

  // In a new table the first append becomes record 1 and the second record 2; the tests rely on
  // this when they name records by number. The memo buffer is freed only after AppendRecord has
  // run.
  void Append(const std::string& name, const std::string& memo) {
    std::vector<uint8_t> rec(size_t(c.RecordSize()));
    c.InitRecord(rec.data());
    c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
    PutMemo(rec, memo);
    c.AppendRecord(rec.data());
    c.Blobs().FreeBlob(2, rec.data(), false, false);
  }

  // The edits go into a copy, so the cursor's own buffer still holds the record as it was loaded
  // when ModifyRecord is called.
  void ModifyMemo(int32_t recordNum, const std::string& memo) {
    c.LoadRecordForEdit(recordNum, true);
    std::vector<uint8_t> rec(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
    PutMemo(rec, memo);
    c.ModifyRecord(rec.data());
    c.Blobs().FreeBlob(2, rec.data(), false, false);
  }

  void Delete(int32_t recordNum) {
    c.LoadRecordForEdit(recordNum, false);
    std::vector<uint8_t> rec(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
    c.DeleteRecord(rec.data());
  }

  // Builds the full key by hand: byte 0 is 1, bytes 1 and 2 hold the field number, the word starts
  // at byte 3 and the record ID at byte 64. The gap stays zero, and a word may take at most 61
  // bytes before it would run into the ID. Words are passed in upper case although the texts are
  // lower case.
  bool Has(uint16_t fieldNum, const std::string& word, int32_t recordID) {
    TKDBKeyBuffer key{};
    key[0] = 1;
    WordToKey(fieldNum, key.data() + 1);
    std::memcpy(key.data() + 3, word.data(), word.size());
    IntegerToKey(recordID, key.data() + 64);
    c.SetActiveIndex(kTextIndexPos);
    const bool found = c.FindIndexKey(key.data());
    // Goes back to the primary index whatever was active before, so later record changes do not
    // start from the text index.
    c.SetActiveIndex(0);
    return found;
  }
};

TEST(CursorGaps, MemoWordsFollowTheirRecordThroughAppendModifyDelete) {
  GapsMemoTable t;
  t.Append("coat", "stain on left sleeve");
  t.Append("shirt", "missing button");
  EXPECT_TRUE(t.Has(2, "STAIN", 1));
  EXPECT_TRUE(t.Has(2, "SLEEVE", 1));
  EXPECT_TRUE(t.Has(1, "COAT", 1));
  EXPECT_TRUE(t.Has(2, "BUTTON", 2));
  EXPECT_FALSE(t.Has(2, "BUTTON", 1));
  EXPECT_FALSE(t.Has(1, "STAIN", 1));  // the memo's words are keyed by the memo field

  // STAIN is in both the old and the new text, so it must outlive the change, while SLEEVE and
  // LEFT occur only in the old one and must go.
  t.ModifyMemo(1, "wine stain on collar");
  EXPECT_FALSE(t.Has(2, "SLEEVE", 1));
  EXPECT_FALSE(t.Has(2, "LEFT", 1));
  EXPECT_TRUE(t.Has(2, "STAIN", 1));
  EXPECT_TRUE(t.Has(2, "WINE", 1));
  EXPECT_TRUE(t.Has(2, "COLLAR", 1));
  EXPECT_TRUE(t.Has(2, "BUTTON", 2));
  EXPECT_TRUE(t.Has(1, "COAT", 1));

  // Record 2 is deleted first, so that record 1 can show that its own words stay.
  t.Delete(2);
  EXPECT_FALSE(t.Has(2, "BUTTON", 2));
  EXPECT_FALSE(t.Has(2, "MISSING", 2));
  EXPECT_FALSE(t.Has(1, "SHIRT", 2));
  EXPECT_TRUE(t.Has(2, "WINE", 1));

  t.Delete(1);
  EXPECT_FALSE(t.Has(2, "WINE", 1));
  EXPECT_FALSE(t.Has(2, "STAIN", 1));
  EXPECT_FALSE(t.Has(1, "COAT", 1));
}

TEST(CursorGaps, UntouchedMemoKeepsItsWordsWhenOtherFieldsChange) {
  GapsMemoTable t;
  t.Append("coat", "torn lining");
  t.c.LoadRecordForEdit(1, true);
  // The memo is never opened here; ModifyRecord gets the Notes bytes just as they were loaded,
  // with only Name replaced.
  std::vector<uint8_t> rec(t.c.CurrentRecordBuffer(), t.c.CurrentRecordBuffer() + t.c.RecordSize());
  t.c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>("jacket"));
  t.c.ModifyRecord(rec.data());
  EXPECT_TRUE(t.Has(2, "TORN", 1));
  EXPECT_TRUE(t.Has(2, "LINING", 1));
  EXPECT_TRUE(t.Has(1, "JACKET", 1));
  EXPECT_FALSE(t.Has(1, "COAT", 1));
}

TEST(CursorGaps, SessionRemembersTheLastAutoIncrementItsAppendsIssued) {
  kdbtest::Shop shop;
  auto fields = kdbtest::OrderFields();
  fields[1].SubType = kdbSubAutoInc;
  auto* tm = shop.db->CreateTable("counted", 0, 1, 0, false, "", "", 4096, 512, -1, fields, 0,
                                  DefaultIndexDefinitions(), false, false, false);
  shop.db->CloseTable(tm, true, false, false, false);
  auto other = shop.NewSession();
  auto* otherDb = other->OpenDatabase("shop", shop.dir.Path(), false);
  TKDBCursor mine{*shop.db}, theirs{*otherDb};
  for (TKDBCursor* c : {&mine, &theirs}) {
    c->SetTableName("counted");
    c->OpenCursor();
  }
  // A null amount leaves the number to the table. With skipAutoInc set, the amount given by the
  // caller is kept.
  auto append = [](TKDBCursor& c, const uint8_t* amount, bool skipAutoInc) {
    std::vector<uint8_t> rec(size_t(c.RecordSize()));
    c.InitRecord(rec.data());
    c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>("x"));
    c.PutField(2, rec.data(), amount);
    c.AppendRecord(rec.data(), true, true, false, skipAutoInc);
  };
  EXPECT_EQ(shop.session->SessionLastAutoInc(), 0);
  append(mine, nullptr, false);
  append(mine, nullptr, false);
  const int32_t issued = mine.LastAutoIncID();
  EXPECT_NE(issued, 0);
  EXPECT_EQ(shop.session->SessionLastAutoInc(), issued);
  EXPECT_EQ(other->SessionLastAutoInc(), 0);  // another session's appends are not its own

  // The counter belongs to the table and is shared by both sessions, so this append gets issued +
  // 1, while the first session still remembers its own last number.
  append(theirs, nullptr, false);
  EXPECT_EQ(other->SessionLastAutoInc(), issued + 1);
  EXPECT_EQ(shop.session->SessionLastAutoInc(), issued);

  uint8_t fifty[4];
  PutLEInt32(fifty, 50);  // a value given by the caller moves the counter and the session's value
  append(mine, fifty, true);
  EXPECT_EQ(shop.session->SessionLastAutoInc(), 50);
  mine.CloseCursor();
  theirs.CloseCursor();
}

TEST(CursorGaps, ClosedCursorReportsTableFactsFromTheDataHeader) {
  kdbtest::Shop shop;
  auto* tm = shop.db->CreateTable("facts", 0, 3, 7, false, "", "Coats and jackets", 8192, 1024, 41,
                                  kdbtest::OrderFields(), 0, DefaultIndexDefinitions(), false, false,
                                  false);
  shop.db->CloseTable(tm, true, false, false, false);
  TKDBCursor c{*shop.db};
  EXPECT_EQ(c.IndexPageSize(), 0);  // no table named yet
  EXPECT_EQ(c.Description(), "");
  c.SetTableName("facts");
  c.OpenCursor();
  // Holds the answers by value, so those taken while the table was open can be compared after the
  // close. The initializer below fills the members by position and must keep their order.
  struct Facts {
    int32_t pageSize, pageBuffer, blockSize, blockBuffer, lastAutoInc;
    uint16_t major, minor;
    std::string description;
    double lastUpdated;
    bool encrypted;
    std::string password;
  };
  auto facts = [&] {
    return Facts{c.IndexPageSize(), c.IndexPageBufferSize(), c.BlobBlockSize(), c.BlobBlockBufferSize(),
                 c.LastAutoIncID(), c.UserMajorVersion(), c.UserMinorVersion(), c.Description(),
                 c.LastUpdated(), c.Encrypted(), c.Password()};
  };
  const Facts open = facts();
  EXPECT_EQ(open.pageSize, 8192);
  EXPECT_EQ(open.blockSize, 1024);
  EXPECT_EQ(open.major, 3);
  EXPECT_EQ(open.minor, 7);
  EXPECT_EQ(open.description, "Coats and jackets");
  c.CloseCursor();
  // The same getters are now asked with no table open. Buffer sizes and the last auto-increment
  // value have no fixed expectation; they only have to match the open answers.
  const Facts closed = facts();
  EXPECT_EQ(closed.pageSize, open.pageSize);
  EXPECT_EQ(closed.pageBuffer, open.pageBuffer);
  EXPECT_EQ(closed.blockSize, open.blockSize);
  EXPECT_EQ(closed.blockBuffer, open.blockBuffer);
  EXPECT_EQ(closed.lastAutoInc, open.lastAutoInc);
  EXPECT_EQ(closed.major, 3);
  EXPECT_EQ(closed.minor, 7);
  EXPECT_EQ(closed.description, "Coats and jackets");
  EXPECT_NE(closed.lastUpdated, 0.0);
  EXPECT_FALSE(closed.encrypted);
  EXPECT_EQ(closed.password, "");

  c.SetTableName("nosuchtable");
  EXPECT_ANY_THROW(c.Description());  // a missing table is an error, not zeros
}

TEST(CursorGaps, TableSizeIsTheSumOfItsFilesAndGrowsWithRecords) {
  GapsMemoTable t;
  const int64_t before = t.c.TableSize();
  EXPECT_EQ(before, t.c.DataFileSize() + t.c.IndexFileSize() + t.c.BlobFileSize());
  EXPECT_GT(t.c.DataFileSize(), 0);
  EXPECT_GT(t.c.IndexFileSize(), 0);
  // Twenty memos of 3000 bytes are 60000 bytes of text, and the BLOB file must be larger than
  // that.
  for (int i = 0; i < 20; ++i) t.Append("item", std::string(3000, 'a'));
  EXPECT_GT(t.c.BlobFileSize(), 60000);  // the memos live in the BLOB file
  EXPECT_GT(t.c.TableSize(), before);
  EXPECT_EQ(t.c.TableSize(), t.c.DataFileSize() + t.c.IndexFileSize() + t.c.BlobFileSize());
  t.c.CloseCursor();
  // Unlike the header facts in the test above, the size is not looked up for a closed cursor: it
  // is 0.
  EXPECT_EQ(t.c.TableSize(), 0);
}

}  // namespace
