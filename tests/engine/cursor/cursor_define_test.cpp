/*
 * Checks how tables are created, read back, emptied, renamed, deleted, backed up and restored, and
 * where a field mapping places computed columns. CreateTable corrects the caller's field and index
 * lists in place, so after a successful call the same lists hold the trimmed names, offsets and
 * key sizes that a reopened table is compared with. A fixture test works in its own shop folder,
 * which already holds a table named orders. Renaming and deleting refuse an open cursor, while
 * emptying works on an open, exclusive one. Refused calls are compared by engine code or full
 * message, often together with a look at the files on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cursor_nav_util.h"
#include "cursor_test_util.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_file.h"
#include "engine/storage/kdb_index_file.h"

using namespace kdb;
using kdbtest::EngineCodeOf;
namespace fs = std::filesystem;

namespace {

using Fields = TKDBCursor::TKDBFieldDefinitionList;
using Indexes = TKDBCursor::TKDBIndexDefinitionSlots;

// Numbers the fields from 1 by position, as index keys and FieldDefinition expect. It has to run
// again when a list is rebuilt, because copies made by assign share one number until then.
void Number(Fields& fields) {
  for (size_t i = 0; i < fields.size(); ++i) fields[i].FieldNum = uint16_t(i + 1);
}

// Slot 0 is the primary index, slots from 1 up are the secondary ones and slot 31 is the full-text
// index. Zeroed slots count as unused, except that an empty slot 0 is turned into an index on the
// record ID.
Indexes NoIndexes() {
  Indexes slots{};
  return slots;
}

// The engine message a call raised, or "" when it raised nothing.
std::string EngineMessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const EKDBEngineError& e) {
    return e.what();
  }
  return {};
}

// A table of every data type with defaults, constraints and indexes.
Fields EveryType() {
  Fields f;
  f.push_back(kdbtest::NamedField("Code", kdbInteger));
  // The spaces around the name are trimmed by CreateTable, and the list then reads "Name"; the
  // test below relies on that correction.
  f.push_back(kdbtest::NamedField(" Name ", kdbString, 0, 40));
  f.back().Required = true;
  f.back().Default = "unknown";
  f.back().CharCase = 1;
  f.push_back(kdbtest::NamedField("Fixed", kdbString, kdbSubFixedChar, 3));
  f.push_back(kdbtest::NamedField("Wide", kdbString, kdbSubWideChar, 256));
  f.push_back(kdbtest::NamedField("Born", kdbDate));
  f.back().Default = "2020-01-31";
  f.back().Minimum = "1900-01-01";
  f.push_back(kdbtest::NamedField("Notes", kdbBlob, kdbSubMemo));
  // Compression belongs to BLOB columns, and 6 is accepted here. Among the refused cases further
  // down are compression on an integer and a level of 10.
  f.back().Compression = 6;
  f.push_back(kdbtest::NamedField("Photo", kdbBlob, kdbSubGraphic));
  f.push_back(kdbtest::NamedField("Active", kdbBoolean));
  f.back().Default = "True";
  f.push_back(kdbtest::NamedField("Shelf", kdbSmallInt));
  f.back().Minimum = "-5";
  f.back().Maximum = "5";
  f.push_back(kdbtest::NamedField("Ticket", kdbInteger, kdbSubAutoInc));
  f.push_back(kdbtest::NamedField("Weight", kdbFloat));
  f.push_back(kdbtest::NamedField("Price", kdbFloat, kdbSubMoney));
  f.back().Default = "1.5";
  f.push_back(kdbtest::NamedField("Exact", kdbBCD, 0, 99));  // a Length on BCD is dropped
  f.back().Decimals = 2;
  f.push_back(kdbtest::NamedField("Tag", kdbBytes, 0, 16));
  f.push_back(kdbtest::NamedField("Opens", kdbTime));
  f.back().Default = "08:30";
  f.push_back(kdbtest::NamedField("Stamp", kdbTimeStamp));
  f.back().Default = "CURRENT_TIMESTAMP";
  f.push_back(kdbtest::NamedField("Count", kdbWord));
  f.back().Maximum = "60000";
  f.push_back(kdbtest::NamedField("Blob2", kdbVarBytes, 0, 100));
  f.push_back(kdbtest::NamedField("Big", kdbLargeInt));
  // Lies below -2147483648, the smallest 32-bit integer, so the check of the default has to read
  // it as a 64-bit number.
  f.back().Default = "-9000000000";
  f.push_back(kdbtest::NamedField("Decimals", kdbInteger));
  f.back().Decimals = 4;  // cleared: not BCD
  Number(f);
  return f;
}

// Fills the primary slot, three secondary slots and the full-text slot. The table is created with
// an index count of 3, since slots 0 and 31 are not counted. The name given to slot 0 is dropped,
// and slot 31 gets the name "Sys Text".
Indexes EveryTypeIndexes() {
  Indexes x = NoIndexes();
  x[0] = kdbtest::NamedIndex("ignored", {1});
  x[1] = kdbtest::NamedIndex(" ByName ", {2, 1});
  x[1].KeyCaseInsensitive = true;
  x[1].KeyDescendingFields[1] = true;
  x[2] = kdbtest::NamedIndex("ByBorn", {5}, true);
  x[2].KeyDescending = true;
  x[3] = kdbtest::NamedIndex("ByHash", {kRecordHashFieldNum});
  x[31] = kdbtest::NamedIndex("", {2, 6});
  return x;
}

struct DefineTest : ::testing::Test {
  kdbtest::Shop shop;

  std::unique_ptr<TKDBCursor> Cursor(const std::string& name, bool exclusive = true) {
    auto c = std::make_unique<TKDBCursor>(*shop.db);
    c->SetTableName(name);
    c->SetExclusive(exclusive);
    return c;
  }

  // Short form of CreateTable with a BLOB block size of 1024 and the cursor left closed. fields
  // and indexes are taken by reference, because creation writes its corrections into them and
  // callers read the results from there. count covers the secondary indexes.
  void Create(const std::string& name, Fields& fields, uint8_t count, Indexes& indexes,
              bool overwrite = false, int32_t pageSize = 4096,
              const TKDBLocaleStringList* stopWords = nullptr) {
    auto c = Cursor(name);
    c->CreateTable(0, 1, 0, false, "", "", pageSize, 1024, 0, stopWords, {}, {}, overwrite, fields,
                   count, indexes, false);
  }

  bool OnDisk(const std::string& file) const { return fs::exists(shop.dir.File(file)); }
};

// ---- creation and reading back ----

TEST_F(DefineTest, TablesOfEveryTypeReadBackTheirDefinitionsAfterReopening) {
  // Creates one table with the lists above, closes it and compares what a second cursor reads from
  // the files. Since creation has already corrected fields and indexes, want holds the corrected
  // definitions, and the literal values after the loops show what the corrections were.
  Fields fields = EveryType();
  Indexes indexes = EveryTypeIndexes();
  TKDBLocaleStringList stopWords;
  stopWords.Add("the");
  stopWords.Add("shirt");
  {
    auto c = Cursor("Every");
    // After the two version numbers and the description come the index page size 8000, the BLOB
    // block size 1000 and the starting value 41 for the automatic numbers. The later 3 is the
    // number of secondary indexes.
    c->CreateTable(0, 3, 7, false, "", "All types", 8000, 1000, 41, &stopWords, {}, {}, false,
                   fields, 3, indexes, false);
    EXPECT_FALSE(c->IsOpen());
  }
  EXPECT_TRUE(OnDisk("Every.dat"));
  EXPECT_TRUE(OnDisk("Every.idx"));

  auto c = Cursor("every", false);
  c->OpenCursor();
  EXPECT_EQ(c->Description(), "All types");
  EXPECT_EQ(c->UserMajorVersion(), 3);
  EXPECT_EQ(c->UserMinorVersion(), 7);
  EXPECT_EQ(c->IndexPageSize(), 8000);  // already a multiple of 8
  EXPECT_EQ(c->BlobBlockSize(), 1000);
  EXPECT_EQ(c->LastAutoIncID(), 41);
  ASSERT_EQ(c->FieldCount(), fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    const TKDBFieldDefinition& want = fields[i];
    const TKDBFieldDefinition* got = c->FieldDefinition(int(i + 1));
    ASSERT_NE(got, nullptr);
    SCOPED_TRACE(want.FieldName);
    EXPECT_EQ(got->FieldNum, want.FieldNum);
    EXPECT_EQ(got->FieldName, want.FieldName);
    EXPECT_EQ(got->DataType, want.DataType);
    EXPECT_EQ(got->SubType, want.SubType);
    EXPECT_EQ(got->Length, want.Length);
    EXPECT_EQ(got->Decimals, want.Decimals);
    EXPECT_EQ(got->DataSize, want.DataSize);
    EXPECT_EQ(got->Offset, want.Offset);
    EXPECT_EQ(got->Required, want.Required);
    EXPECT_EQ(got->CharCase, want.CharCase);
    EXPECT_EQ(got->Default, want.Default);
    EXPECT_EQ(got->Minimum, want.Minimum);
    EXPECT_EQ(got->Maximum, want.Maximum);
    EXPECT_EQ(got->Compression, want.Compression);
  }
  // What the checks normalised is what was stored.
  EXPECT_EQ(fields[1].FieldName, "Name");
  // The first column starts right after the record header. The second lies 5 bytes further on, as
  // Code takes 4 bytes for the integer and 1 for its null flag.
  EXPECT_EQ(fields[0].Offset, kRecordHeaderSize);
  EXPECT_EQ(fields[1].Offset, kRecordHeaderSize + 5);
  // The length given for the BCD column is cleared while its two decimals stay; for the integer at
  // position 19 it is the decimals that are cleared.
  EXPECT_EQ(fields[12].Length, 0);
  EXPECT_EQ(fields[12].Decimals, 2);
  EXPECT_EQ(fields[19].Decimals, 0);

  TKDBIndexFile* file = c->IndexFile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->IndexCount(), 3);
  for (uint32_t pos : {0u, 1u, 2u, 3u, 31u}) {
    SCOPED_TRACE(pos);
    const TKDBIndexDefinition& want = indexes[pos];
    const TKDBIndexDefinition& got = file->GetIndexDefinition(pos);
    EXPECT_EQ(got.IndexName, want.IndexName);
    EXPECT_EQ(got.KeySize, want.KeySize);
    EXPECT_EQ(got.KeyUnique, want.KeyUnique);
    EXPECT_EQ(got.KeyDescending, want.KeyDescending);
    EXPECT_EQ(got.KeyCaseInsensitive, want.KeyCaseInsensitive);
    EXPECT_EQ(got.KeyFieldCount, want.KeyFieldCount);
    EXPECT_EQ(got.KeyFields, want.KeyFields);
    EXPECT_EQ(got.KeyDescendingFields, want.KeyDescendingFields);
    EXPECT_EQ(got.KeyCompressionType, want.KeyCompressionType);
    EXPECT_EQ(got.NoKeyStatistics, want.NoKeyStatistics);
  }
  EXPECT_EQ(indexes[0].IndexName, "");
  EXPECT_EQ(indexes[0].KeySize, 5);               // integer + null flag
  EXPECT_EQ(indexes[1].IndexName, "ByName");
  // Name takes 40 characters plus 2, Code 4 bytes plus its null flag, and the record number 4,
  // together 51. The record number keeps equal keys apart.
  EXPECT_EQ(indexes[1].KeySize, 42 + 5 + 4);      // non-unique: record number
  EXPECT_EQ(indexes[2].KeySize, 5);
  // 16 bytes of hash and a null flag make 17; the index is not unique, so 4 bytes of record number
  // follow.
  EXPECT_EQ(indexes[3].KeySize, 17 + 4);
  EXPECT_EQ(indexes[31].IndexName, "Sys Text");
  EXPECT_EQ(indexes[31].KeySize, 68);
  EXPECT_EQ(indexes[31].KeyCompressionType, 3);
  EXPECT_TRUE(indexes[31].NoKeyStatistics);

  const TKDBLocaleStringList& words = c->TextStopWords();
  ASSERT_EQ(words.Count(), 2u);
  EXPECT_GE(words.IndexOf("shirt"), 0);
  EXPECT_GE(words.IndexOf("the"), 0);
}

// An empty primary slot is completed by CreateTable: the key becomes the record ID, which is 4
// bytes plus a null flag. The three settings made here do not fit such an index and are
// overridden, as the checks show: it is unique, ascending and not compressed.
TEST_F(DefineTest, APrimaryWithoutKeyFieldsBecomesTheRecordIDIndex) {
  Fields fields{kdbtest::NamedField("Name", kdbString, 0, 10)};
  Number(fields);
  Indexes indexes = NoIndexes();
  indexes[0].KeyDescending = true;
  indexes[0].KeyCompressionType = 2;
  indexes[0].KeyUnique = false;
  Create("plain", fields, 0, indexes);
  EXPECT_EQ(indexes[0].KeyFields[0], kRecordIDFieldNum);
  EXPECT_EQ(indexes[0].KeyFieldCount, 1);
  EXPECT_EQ(indexes[0].KeySize, 5);
  EXPECT_TRUE(indexes[0].KeyUnique);
  EXPECT_FALSE(indexes[0].KeyDescending);
  EXPECT_EQ(indexes[0].KeyCompressionType, 0);
  auto c = Cursor("plain");
  c->OpenCursor();
  EXPECT_TRUE(c->TableManager()->AutoPrimaryIndex());
  EXPECT_EQ(c->KeySize(), 5);
}

// Sizes are rounded up to the next multiple of 8: 4093 becomes 4096 and 60 becomes 64. With the
// last argument true the same cursor can be asked for the results without opening it again.
TEST_F(DefineTest, CreationLeavesTheCursorOpenWhenAskedAndRoundsSizesToEight) {
  Fields fields{kdbtest::NamedField("Name", kdbString, 0, 10)};
  Number(fields);
  Indexes indexes = NoIndexes();
  auto c = Cursor("open");
  c->CreateTable(0, 0, 0, false, "", "", 4093, 60, 0, nullptr, {}, {}, false, fields, 0, indexes,
                 true);
  ASSERT_TRUE(c->IsOpen());
  EXPECT_EQ(c->IndexPageSize(), 4096);
  EXPECT_EQ(c->BlobBlockSize(), 64);
  EXPECT_EQ(c->TotalRecordCount(), 0);
  // The engine's default stop words when none are given.
  EXPECT_GT(c->TextStopWords().Count(), 0u);
}

TEST_F(DefineTest, AnExistingTableIsReplacedOnlyWhenOverwriting) {
  Fields fields{kdbtest::NamedField("Other", kdbInteger), kdbtest::NamedField("Second", kdbInteger)};
  Number(fields);
  auto c = Cursor("orders");
  Indexes indexes = NoIndexes();
  EXPECT_EQ(EngineMessageOf([&] {
              c->CreateTable(0, 0, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields,
                             0, indexes, false);
            }),
            "KDB Engine Error # 13060 The table 'orders' already exists");
  {
    // The inner block closes the shared cursor before the overwriting call, which needs the table
    // to itself. Until then the old definition with its two columns must be intact.
    auto check = Cursor("orders", false);
    check->OpenCursor();
    EXPECT_EQ(check->FieldCount(), 2);
    EXPECT_EQ(check->FieldDefinition(1)->FieldName, "Name");
    EXPECT_EQ(check->Description(), "Orders of the counter");
  }
  c->CreateTable(0, 0, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, true, fields, 0, indexes,
                 false);
  auto check = Cursor("orders", false);
  check->OpenCursor();
  EXPECT_EQ(check->FieldDefinition(1)->FieldName, "Other");
  EXPECT_EQ(check->Description(), "");
}

// Two conditions are checked apart: the first cursor is shared, the second is exclusive but
// read-only, so exclusive use alone is not enough. Neither attempt may leave a data file.
TEST_F(DefineTest, CreationNeedsAnExclusiveWritableCursor) {
  Fields fields{kdbtest::NamedField("Name", kdbString, 0, 10)};
  Number(fields);
  Indexes indexes = NoIndexes();
  auto shared = Cursor("t1", false);
  EXPECT_EQ(EngineMessageOf([&] {
              shared->CreateTable(0, 0, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false,
                                  fields, 0, indexes, false);
            }),
            "KDB Engine Error # 10253 The table 't1' must be opened exclusively");
  auto readOnly = Cursor("t1");
  readOnly->SetReadOnly(true);
  EXPECT_EQ(EngineCodeOf([&] {
              readOnly->CreateTable(0, 0, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false,
                                    fields, 0, indexes, false);
            }),
            kErrAccessDenied);
  EXPECT_FALSE(OnDisk("t1.dat"));
}

// ---- definition checks ----

struct DefinitionCase {
  const char* what;
  std::function<void(Fields&, Indexes&, uint8_t& count, int32_t& pageSize, int32_t& blockSize,
                     bool& encrypted, std::string& password, int32_t& locale)>
      change;
  const char* message;  // "" when the definitions pass
};

// Each case starts from the same valid definition, lets its change function alter it, and tries to
// create "parts". The whole message is compared, since it names the field, index or number found
// at fault.
TEST_F(DefineTest, EveryDefinitionFaultRaisesItsEngineMessageBeforeAnyFileIsMade) {
  const std::vector<DefinitionCase> cases = {
      {"reserved name", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         f[1].FieldName = "recordid";
       },
       "KDB Engine Error # 10038 Invalid or duplicate field name 'recordid' specified for the table 'parts'"},
      {"reserved hash name", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         // The spaces are trimmed before the name is compared and before it is put into the
         // message.
         f[1].FieldName = " RECORDHASH ";
       },
       "KDB Engine Error # 10038 Invalid or duplicate field name 'RECORDHASH' specified for the table 'parts'"},
      {"duplicate in another case", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         // Names are compared without regard to case. The message quotes 'Code', the spelling of
         // the field that came first, and not the later "CODE".
         f[1].FieldName = "CODE";
       },
       "KDB Engine Error # 10038 Invalid or duplicate field name 'Code' specified for the table 'parts'"},
      {"digit first", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         f[1].FieldName = "1st";
       },
       "KDB Engine Error # 10038 Invalid or duplicate field name '1st' specified for the table 'parts'"},
      {"blank name", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         f[1].FieldName = "   ";
       },
       "KDB Engine Error # 10038 Invalid or duplicate field name '' specified for the table 'parts'"},
      {"duplicate number", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         // Number 1 already belongs to Code, and that is the field the message names, not the one
         // that repeats the number.
         f[2].FieldNum = 1;
       },
       "KDB Engine Error # 10000 Invalid field definition specified for the field 'Code' in the table 'parts'"},
      {"no type", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) { f[1].DataType = 0; },
       "KDB Engine Error # 10000 Invalid field definition specified for the field 'Name' in the table 'parts'"},
      {"wide string 257", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         f[1].SubType = kdbSubWideChar;
         f[1].Length = 257;
       },
       "KDB Engine Error # 10000 Invalid field definition specified for the field 'Name' in the table 'parts'"},
      {"wide string 256", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         f[1].SubType = kdbSubWideChar;
         f[1].Length = 256;
       },
       ""},
      {"string 512", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) { f[1].Length = 512; },
       ""},
      {"string 513", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) { f[1].Length = 513; },
       "KDB Engine Error # 10000 Invalid field definition specified for the field 'Name' in the table 'parts'"},
      {"bytes 0", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         f[1].DataType = kdbBytes;
         f[1].Length = 0;
       },
       "KDB Engine Error # 10000 Invalid field definition specified for the field 'Name' in the table 'parts'"},
      {"bad default", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         f[0].Default = "12x";
       },
       "KDB Engine Error # 10006 Invalid default expression or min/max constraint specified for the field 'Code' in the table 'parts'"},
      {"bad maximum", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         f[0].Maximum = "3000000000";
       },
       "KDB Engine Error # 10006 Invalid default expression or min/max constraint specified for the field 'Code' in the table 'parts'"},
      {"compressed integer", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         f[0].Compression = 1;
       },
       "KDB Engine Error # 10000 Invalid field definition specified for the field 'Code' in the table 'parts'"},
      {"compression 10", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         f[2].Compression = 10;
       },
       "KDB Engine Error # 10000 Invalid field definition specified for the field 'Memo' in the table 'parts'"},
      {"computed field", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         f[0].ExpressionField = true;
       },
       "KDB Engine Error # 10000 Invalid field definition specified for the field 'Code' in the table 'parts'"},
      {"no fields", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) { f.clear(); },
       "KDB Engine Error # 9492 Maximum or minimum limits on number of fields exceeded in the table 'parts'"},
      {"1025 fields", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         // The added fields share the name X and one number, yet the message is about the count:
         // the limit is checked before the names.
         f.resize(1025, kdbtest::NamedField("X", kdbInteger));
       },
       "KDB Engine Error # 9492 Maximum or minimum limits on number of fields exceeded in the table 'parts'"},
      {"page 1000", [](auto&, auto&, auto&, auto& page, auto&, auto&, auto&, auto&) { page = 1000; },
       "KDB Engine Error # 9487 Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table 'parts'"},
      {"page 16385", [](auto&, auto&, auto&, auto& page, auto&, auto&, auto&, auto&) { page = 16385; },
       "KDB Engine Error # 9487 Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table 'parts'"},
      {"31 indexes", [](auto&, auto&, auto& count, auto&, auto&, auto&, auto&, auto&) { count = 31; },
       "KDB Engine Error # 9487 Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table 'parts'"},
      {"block 60 rounds to 64", [](auto&, auto&, auto&, auto&, auto& block, auto&, auto&, auto&) {
         block = 60;
       },
       ""},
      {"block 65537", [](auto&, auto&, auto&, auto&, auto& block, auto&, auto&, auto&) {
         block = 65537;
       },
       "KDB Engine Error # 9498 Too many BLOB fields or invalid BLOB block size specified for the table 'parts'"},
      {"password 129", [](auto&, auto&, auto&, auto&, auto&, auto& enc, auto& pw, auto&) {
         enc = true;
         pw = std::string(129, 'p');
       },
       "KDB Engine Error # 10015 Password provided for the table 'parts' is invalid"},
      {"blank password", [](auto&, auto&, auto&, auto&, auto&, auto& enc, auto& pw, auto&) {
         enc = true;
         pw = "   ";
       },
       "KDB Engine Error # 10015 Password provided for the table 'parts' is invalid"},
      {"missing locale", [](auto&, auto&, auto&, auto&, auto&, auto&, auto&, auto& locale) {
         locale = 0x7ABC;
       },
       "KDB Engine Error # 15878 The locale support for the table 'parts' is not available or installed"},
      {"index name digit", [](auto&, auto& x, auto& count, auto&, auto&, auto&, auto&, auto&) {
         x[1] = kdbtest::NamedIndex("9ByName", {2});
         count = 1;
       },
       "KDB Engine Error # 10022 Invalid secondary index name '9ByName' specified for the table 'parts'"},
      {"index names alike", [](auto&, auto& x, auto& count, auto&, auto&, auto&, auto&, auto&) {
         x[1] = kdbtest::NamedIndex("ByName", {2});
         // The names differ in a leading space and in case, and still collide after trimming. The
         // message quotes the name in the lower slot.
         x[2] = kdbtest::NamedIndex(" BYNAME", {1});
         count = 2;
       },
       "KDB Engine Error # 10027 The secondary index 'ByName' already exists for the table 'parts'"},
      {"unknown key field", [](auto&, auto& x, auto& count, auto&, auto&, auto&, auto&, auto&) {
         x[1] = kdbtest::NamedIndex("ByX", {99});
         count = 1;
       },
       "KDB Engine Error # 10023 Invalid field number '99' specified in the index 'ByX' for the table 'parts'"},
      {"gap in key fields", [](auto&, auto& x, auto&, auto&, auto&, auto&, auto&, auto&) {
         // A 0 ends the list of key fields, so a field number after it is a gap. The primary index
         // has no name of its own and appears as 'Primary' in messages.
         x[0] = kdbtest::NamedIndex("", {1, 0, 2});
       },
       "KDB Engine Error # 10023 Invalid field number '0' specified in the index 'Primary' for the table 'parts'"},
      {"BLOB key field", [](auto&, auto& x, auto& count, auto&, auto&, auto&, auto&, auto&) {
         x[1] = kdbtest::NamedIndex("ByMemo", {3});
         count = 1;
       },
       "KDB Engine Error # 12292 Invalid field 'Memo' specified for the index 'ByMemo' in the table 'parts'"},
      {"key too long for the page", [](auto& f, auto& x, auto&, auto& page, auto&, auto&, auto&, auto&) {
         // A string key takes its length plus 2, so 400 makes 402 bytes, more than the 337 that a
         // page of 1024 allows. Length 400 itself is fine for a column.
         f[1].Length = 400;
         x[0] = kdbtest::NamedIndex("", {2});
         page = 1024;  // (1024 - 13) div 3 = 337
       },
       "KDB Engine Error # 10026 Invalid key size specified in the index 'Primary' for the table 'parts'"},
      {"full text on an integer", [](auto&, auto& x, auto&, auto&, auto&, auto&, auto&, auto&) {
         // The full-text index takes strings and memos but not integers. Slot 31 is checked
         // although the index count stays 0.
         x[31] = kdbtest::NamedIndex("", {1});
       },
       "KDB Engine Error # 12292 Invalid field 'Code' specified for the index 'Sys Text' in the table 'parts'"},
      {"full text unknown field", [](auto&, auto& x, auto&, auto&, auto&, auto&, auto&, auto&) {
         x[31] = kdbtest::NamedIndex("", {2, 77});
       },
       "KDB Engine Error # 10023 Invalid field number '77' specified in the index 'Sys Text' for the table 'parts'"},
      {"record too long", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         // 130 strings of 512 characters need 66560 bytes for the text alone, more than the 65535
         // a 16-bit record size can express. Distinct names and numbers keep the other field
         // checks from answering first.
         f.assign(130, kdbtest::NamedField("", kdbString, 0, 512));
         for (size_t i = 0; i < f.size(); ++i) f[i].FieldName = "F" + std::to_string(i);
         Number(f);
       },
       "KDB Engine Error # 9477 Maximum record size exceeded in the table 'parts'"},
      {"257 BLOB fields", [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&, auto&) {
         f.assign(257, kdbtest::NamedField("", kdbBlob, kdbSubMemo));
         for (size_t i = 0; i < f.size(); ++i) f[i].FieldName = "B" + std::to_string(i);
         Number(f);
       },
       "KDB Engine Error # 9498 Too many BLOB fields or invalid BLOB block size specified for the table 'parts'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fields fields{kdbtest::NamedField("Code", kdbInteger), kdbtest::NamedField("Name", kdbString, 0, 20),
                  kdbtest::NamedField("Memo", kdbBlob, kdbSubMemo)};
    Number(fields);
    Indexes indexes = NoIndexes();
    indexes[0] = kdbtest::NamedIndex("", {1});
    uint8_t count = 0;
    int32_t page = 4096, block = 512, locale = 0;
    bool encrypted = false;
    std::string password;
    c.change(fields, indexes, count, page, block, encrypted, password, locale);
    auto cursor = Cursor("parts");
    const std::string message = EngineMessageOf([&] {
      cursor->CreateTable(locale, 0, 0, encrypted, password, "", page, block, 0, nullptr, {}, {},
                          false, fields, count, indexes, false);
    });
    EXPECT_EQ(message, c.message);
    // A refused definition must not leave half a table behind. When creation passes, the table is
    // deleted, because the next case creates "parts" again without overwriting.
    if (*c.message != 0) {
      EXPECT_FALSE(OnDisk("parts.dat"));
      EXPECT_FALSE(OnDisk("parts.idx"));
    } else {
      auto d = Cursor("parts");
      d->DeleteTable();
    }
  }
}

TEST_F(DefineTest, KeySizesAtTheLimitPassAndANonUniqueIndexStoresFourMore) {
  // On pages of 4096 a key may take (4096 - 13) div 3 = 1361 bytes.
  Fields fields{kdbtest::NamedField("A", kdbString, 0, 512), kdbtest::NamedField("B", kdbString, 0, 512),
                kdbtest::NamedField("C", kdbString, 0, 331)};
  Number(fields);
  Indexes indexes = NoIndexes();
  indexes[1] = kdbtest::NamedIndex("Wide", {1, 2, 3});
  Create("keys", fields, 1, indexes);
  // Three strings take 512 + 2, 512 + 2 and 331 + 2 bytes, exactly 1361. The 4 bytes of record
  // number come on top and are not held against the limit.
  EXPECT_EQ(indexes[1].KeySize, 1361 + 4);
  EXPECT_EQ(indexes[1].KeyFieldCount, 3);

  // One character more makes 1362, a byte over the limit. The index slots are filled in again, as
  // the first creation has written its sizes into them.
  fields[2].Length = 332;
  indexes = NoIndexes();
  indexes[1] = kdbtest::NamedIndex("Wide", {1, 2, 3});
  auto c = Cursor("keys2");
  EXPECT_EQ(EngineCodeOf([&] {
              c->CreateTable(0, 0, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields,
                             1, indexes, false);
            }),
            kErrInvalidKeySize);
}

// The steps lie at 256 and 512 key bytes. Length 250, not unique, takes 250 + 2 + 4 = 256 and
// stays on pages of 4096; 251 takes 257 and needs 8192. Likewise 506 reaches 512, while 507 passes
// it and needs 16384.
TEST_F(DefineTest, MaxPageSizeFollowsTheLargestKey) {
  struct Case {
    uint16_t length;
    bool unique;
    int32_t pageSize;
  };
  // A string of Length L takes L + 2 key bytes; non-unique keys 4 more.
  for (const Case& c : {Case{252, true, 4096}, Case{250, false, 4096}, Case{251, false, 8192},
                        Case{506, false, 8192}, Case{507, false, 16384}}) {
    SCOPED_TRACE(c.length);
    Fields fields{kdbtest::NamedField("Code", kdbInteger), kdbtest::NamedField("Name", kdbString, 0, c.length)};
    Number(fields);
    // GetMaxPageSize is called without creating a table, so nothing has worked out the data size
    // of the string yet; it is set here by hand.
    SetFieldDataSize(fields[1]);
    Indexes indexes = NoIndexes();
    indexes[1] = kdbtest::NamedIndex("ByName", {2}, c.unique);
    EXPECT_EQ(TKDBCursor::GetMaxPageSize(fields, 1, indexes), c.pageSize);
  }
  Fields fields{kdbtest::NamedField("Code", kdbInteger)};
  Number(fields);
  Indexes indexes = NoIndexes();
  indexes[1] = kdbtest::NamedIndex("Odd", {55});  // an unknown field counts nothing
  EXPECT_EQ(TKDBCursor::GetMaxPageSize(fields, 1, indexes), 4096);
}

// ---- emptying ----

TEST_F(DefineTest, EmptyTableKeepsDefinitionsAndCustomStopWords) {
  Fields fields{kdbtest::NamedField("Name", kdbString, 0, 20), kdbtest::NamedField("Memo", kdbBlob, kdbSubMemo)};
  Number(fields);
  Indexes indexes = NoIndexes();
  indexes[1] = kdbtest::NamedIndex("ByName", {1});
  indexes[31] = kdbtest::NamedIndex("", {1, 2});
  TKDBLocaleStringList words;
  words.Add("starch");
  Create("clean", fields, 1, indexes, false, 4096, &words);

  auto shared = Cursor("clean", false);
  shared->OpenCursor();
  EXPECT_EQ(EngineMessageOf([&] { shared->EmptyTable(); }),
            "KDB Engine Error # 10253 The table 'clean' must be opened exclusively");
  shared->CloseCursor();

  {
    auto c = Cursor("clean");
    c->OpenCursor();
    c->EmptyTable();
    EXPECT_EQ(c->TotalRecordCount(), 0);
    EXPECT_TRUE(c->BOF());
  }
  auto c = Cursor("clean", false);
  c->OpenCursor();
  ASSERT_EQ(c->TextStopWords().Count(), 1u);
  EXPECT_EQ(c->TextStopWords().Strings(0), "starch");
  EXPECT_EQ(c->IndexFile()->IndexCount(), 1);
  EXPECT_EQ(c->IndexFile()->GetIndexDefinition(1).IndexName, "ByName");
  EXPECT_EQ(c->FieldCount(), 2);
}

// Starts from 300 records and more than two index pages, so the test can tell that emptying gives
// up both records and pages. After closing, a second cursor checks the same on the stored table,
// independent of the counters the first cursor held.
TEST(DefineEmpty, EmptyTableDropsEveryRecordAndKeyAndStandsAtTheBeginning) {
  kdbtest::NavTable t(300, 1024);
  ASSERT_EQ(t.cursor.TotalRecordCount(), 300);
  ASSERT_GT(t.cursor.PhysicalPagesUsed(), 2);
  t.cursor.EmptyTable();
  EXPECT_EQ(t.cursor.TotalRecordCount(), 0);
  EXPECT_EQ(t.cursor.RecordCount(), 0);
  EXPECT_TRUE(t.cursor.BOF());
  std::vector<uint8_t> record(t.cursor.RecordSize());
  EXPECT_EQ(t.cursor.GetNextRecord(record.data()), kErrEOF);
  t.cursor.CloseCursor();

  TKDBCursor c(*t.db);
  c.SetTableName("orders");
  c.OpenCursor();
  EXPECT_EQ(c.TotalRecordCount(), 0);
  EXPECT_EQ(c.PhysicalRecordsUsed(), 0);
  EXPECT_LE(c.PhysicalPagesUsed(), 1);  // the full-text parameters only
  EXPECT_EQ(c.IndexFile()->IndexCount(), 1);
  c.SetIndexPos(1);
  EXPECT_EQ(c.RecordCount(), 0);
}

// ---- deletion and renaming ----

TEST_F(DefineTest, DeleteAndRenameRefuseAnOpenCursor) {
  // Both calls are refused while this very cursor has the table open, and the data file must still
  // be there after closing.
  auto c = Cursor("orders");
  c->OpenCursor();
  EXPECT_EQ(EngineMessageOf([&] { c->DeleteTable(); }),
            "KDB Engine Error # 10031 The table 'orders' is already in use");
  EXPECT_EQ(EngineCodeOf([&] { c->RenameTable("sales"); }), kErrTableInUse);
  c->CloseCursor();
  EXPECT_TRUE(OnDisk("orders.dat"));
}

TEST_F(DefineTest, RenameMovesAllThreeFilesWhateverTheLetterCase) {
  kdbtest::WriteWholeFile(shop.dir.File("orders.blb"), {1, 2, 3});
  // The table is found in spite of the case, while the new files take the spelling given to
  // RenameTable. Shared cursors are enough for renaming and deleting.
  auto c = Cursor("ORDERS", false);
  c->RenameTable("Sales");
  for (const char* gone : {"orders.dat", "orders.idx", "orders.blb"}) EXPECT_FALSE(OnDisk(gone));
  for (const char* moved : {"Sales.dat", "Sales.idx", "Sales.blb"}) EXPECT_TRUE(OnDisk(moved));
  auto d = Cursor("sales", false);
  d->OpenCursor();
  EXPECT_EQ(d->Description(), "Orders of the counter");
  d->CloseCursor();

  auto e = Cursor("SALES", false);
  e->DeleteTable();
  for (const char* gone : {"Sales.dat", "Sales.idx", "Sales.blb"}) EXPECT_FALSE(OnDisk(gone));
}

TEST_F(DefineTest, RenameRefusesAnotherTablesNameAndStaysInTheFolder) {
  Fields fields{kdbtest::NamedField("Name", kdbString, 0, 10)};
  Number(fields);
  Indexes indexes = NoIndexes();
  Create("sales", fields, 0, indexes);
  auto c = Cursor("orders", false);
  // "SALES" and "sales" count as the same table, even where the file system would keep them apart.
  EXPECT_EQ(EngineMessageOf([&] { c->RenameTable("SALES"); }),
            "KDB Engine Error # 13060 The table 'SALES' already exists");
  EXPECT_EQ(EngineCodeOf([&] { c->RenameTable(".."); }), kErrAccessDenied);
  EXPECT_TRUE(OnDisk("orders.dat"));
  // A folder in the new name is dropped: the files stay in the folder.
  c->RenameTable("sub/../../escape.dat");
  // Both the folders and the extension are cut from the new name: "sub/../../escape.dat" becomes
  // escape, which gives escape.dat and escape.idx in the shop folder.
  EXPECT_FALSE(OnDisk("orders.dat"));
  EXPECT_TRUE(OnDisk("escape.dat"));
  EXPECT_TRUE(OnDisk("escape.idx"));
  EXPECT_FALSE(fs::exists(fs::path(shop.dir.Path()).parent_path() / "escape.dat"));
}

TEST_F(DefineTest, DeleteChecksTheHeaderAndThePassword) {
  // Two files that are no tables are tried: 600 bytes of 7, and 100 zero bytes. DeleteTable checks
  // the header before it removes anything, so both must still be there.
  kdbtest::WriteWholeFile(shop.dir.File("junk.dat"), std::vector<uint8_t>(600, 7));
  kdbtest::WriteWholeFile(shop.dir.File("junk.idx"), std::vector<uint8_t>(10, 7));
  auto junk = Cursor("junk", false);
  EXPECT_EQ(EngineMessageOf([&] { junk->DeleteTable(); }),
            "KDB Engine Error # 12036 The table or backup file 'junk' is not valid");
  EXPECT_TRUE(OnDisk("junk.dat"));
  kdbtest::WriteWholeFile(shop.dir.File("stub.dat"), std::vector<uint8_t>(100, 0));
  auto stub = Cursor("stub", false);
  EXPECT_EQ(EngineCodeOf([&] { stub->DeleteTable(); }), kErrInvalidTableFile);
  EXPECT_TRUE(OnDisk("stub.dat"));

  Fields fields{kdbtest::NamedField("Name", kdbString, 0, 10)};
  Number(fields);
  Indexes indexes = NoIndexes();
  {
    auto c = Cursor("secret");
    c->CreateTable(0, 0, 0, true, "opensesame", "", 4096, 512, 0, nullptr, {}, {}, false, fields,
                   0, indexes, false);
  }
  // Takes away the passwords the session holds, so that the encrypted table is locked to it. With
  // no handler set, DeleteTable then gives kErrPasswordRequired.
  shop.session->DeleteAllPasswords();
  auto c = Cursor("secret", false);
  EXPECT_EQ(EngineCodeOf([&] { c->DeleteTable(); }), kErrPasswordRequired);
  EXPECT_TRUE(OnDisk("secret.dat"));
  int asked = 0;
  // Called when a password is missing. It adds the password to the session and returns true to
  // have the engine try again; asked counts the calls.
  shop.session->SetOnPassword([&] {
    ++asked;
    shop.session->AddPassword("opensesame");
    return true;
  });
  TKDBDataHeader header;
  std::string password;
  // One question is enough. The header is read without opening the table, and password returns the
  // one that fitted.
  c->GetDataHeader(header, password);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(password, "opensesame");
  EXPECT_TRUE(header.Encrypted);
  c->DeleteTable();
  EXPECT_FALSE(OnDisk("secret.dat"));
  EXPECT_FALSE(OnDisk("secret.idx"));
}

TEST_F(DefineTest, InMemoryTablesAreCreatedRenamedAndDeleted) {
  TKDBDatabaseManager* mem = shop.session->OpenDatabase("Memory", "", false);
  ASSERT_TRUE(mem->InMemory());
  Fields fields{kdbtest::NamedField("Name", kdbString, 0, 10)};
  Number(fields);
  Indexes indexes = NoIndexes();
  TKDBCursor c(*mem);
  c.SetTableName("scratch");
  c.SetExclusive(true);
  c.CreateTable(0, 0, 0, false, "", "kept in memory", 4096, 512, 0, nullptr, {}, {}, false, fields,
                0, indexes, false);
  EXPECT_TRUE(mem->TableExists("scratch", false, false));
  c.RenameTable("Moved");
  EXPECT_FALSE(mem->TableExists("scratch", false, false));
  TKDBCursor moved(*mem);
  moved.SetTableName("moved");
  TKDBDataHeader header;
  std::string password;
  moved.GetDataHeader(header, password);
  EXPECT_EQ(header.Description, "kept in memory");
  moved.DeleteTable();
  EXPECT_FALSE(mem->TableExists("moved", false, false));
  EXPECT_FALSE(OnDisk("moved.dat"));
}

// ---- file moves of table maintenance ----

TEST_F(DefineTest, BackupAndRestoreSwapATablesFiles) {
  auto actual = Cursor("orders");
  // Renames the files in place: orders.dat becomes orders.dbk and orders.idx becomes orders.ibk.
  // From then on there is no table named orders.
  actual->InternalBackupTable();
  EXPECT_FALSE(OnDisk("orders.dat"));
  EXPECT_TRUE(OnDisk("orders.dbk"));
  EXPECT_TRUE(OnDisk("orders.ibk"));

  Fields fields{kdbtest::NamedField("Renewed", kdbInteger)};
  Number(fields);
  Indexes indexes = NoIndexes();
  Create("work", fields, 0, indexes);
  auto work = Cursor("work");
  // Called on the work table, it moves that table's files to the name given, in the given
  // database. The backup above has freed that name.
  work->InternalRestoreTable(*shop.db, "orders");
  EXPECT_FALSE(OnDisk("work.dat"));
  EXPECT_TRUE(OnDisk("orders.dat"));
  EXPECT_TRUE(OnDisk("orders.idx"));
  auto c = Cursor("orders", false);
  c->OpenCursor();
  EXPECT_EQ(c->FieldDefinition(1)->FieldName, "Renewed");
}

TEST_F(DefineTest, AFailedMoveLeavesTheTableWholeUnderItsOldName) {
  // The index file cannot take its backup name: the data file, already
  // moved, must come back.
  fs::create_directory(shop.dir.File("orders.ibk"));
  // A folder stands where the index backup should go. A file cannot replace a folder, and with
  // something inside it the folder cannot be removed as an empty one either.
  fs::create_directory(shop.dir.File("orders.ibk") + "/keep");
  auto c = Cursor("orders");
  // orders.dat has already become orders.dbk when the index fails, so a missing orders.dbk
  // afterwards proves that the first step was undone.
  EXPECT_NE(EngineCodeOf([&] { c->InternalBackupTable(); }), 0);
  EXPECT_TRUE(OnDisk("orders.dat"));
  EXPECT_TRUE(OnDisk("orders.idx"));
  EXPECT_FALSE(OnDisk("orders.dbk"));

  // The same obstacle for renaming: the index cannot become sales.idx, so the data file has to end
  // up as orders.dat again.
  fs::create_directory(shop.dir.File("sales.idx"));
  fs::create_directory(shop.dir.File("sales.idx") + "/keep");
  EXPECT_NE(EngineCodeOf([&] { c->RenameTable("sales"); }), 0);
  EXPECT_TRUE(OnDisk("orders.dat"));
  EXPECT_TRUE(OnDisk("orders.idx"));
  EXPECT_FALSE(OnDisk("sales.dat"));
  c->OpenCursor();
  EXPECT_EQ(c->Description(), "Orders of the counter");
}

TEST_F(DefineTest, AnIndexBackupRestoresTheIndexFileAndMovesNextToTheTable) {
  kdbtest::TempDir work;
  TKDBDatabaseManager* temp = shop.session->OpenDatabase("work", work.Path(), false);
  auto c = Cursor("orders");
  c->OpenCursor();
  const auto before = kdbtest::ReadWholeFile(shop.dir.File("orders.idx"));
  // Copies rather than moves: the table stays open and keeps its index, and the copy must match
  // the bytes read before.
  c->InternalBackupIndex(*temp);
  EXPECT_TRUE(fs::exists(work.File("orders.ibk")));
  EXPECT_EQ(kdbtest::ReadWholeFile(work.File("orders.ibk")), before);

  // The index changes, then comes back from the copy; the copy is kept and
  // moves into the table's folder.
  auto damaged = before;
  // XOR with 0xFF flips all eight bits, so byte 600 is sure to differ and the restore has
  // something to repair.
  damaged[600] ^= 0xFF;
  kdbtest::WriteWholeFile(shop.dir.File("orders.idx"), damaged);
  // Writes the saved index back. With both flags false the copy is kept and moves from the work
  // folder to the table's, as the next checks show.
  c->InternalRestoreIndex(*temp, false, false);
  EXPECT_EQ(kdbtest::ReadWholeFile(shop.dir.File("orders.idx")), before);
  EXPECT_FALSE(fs::exists(work.File("orders.ibk")));
  EXPECT_TRUE(OnDisk("orders.ibk"));

  // A backup in the table's own folder is dropped when asked.
  c->InternalRestoreIndex(*shop.db, true, true);
  EXPECT_FALSE(OnDisk("orders.ibk"));
  // The index file was rewritten on disk while this cursor was open, so what it holds in its
  // buffers is given up before the table is closed.
  c->TableManager()->FreeBuffers(false, true, true);
  c->CloseCursor();
}

// ---- field mapping ----

TEST_F(DefineTest, FieldMappingPlacesComputedFieldsAfterTheRecord) {
  auto c = Cursor("orders", false);
  c->SetResultSet(true);
  c->OpenCursor();
  const uint16_t stored = c->RecordSize();
  Fields fields{kdbtest::NamedField("Name", kdbString, 0, 10), kdbtest::NamedField("Amount", kdbInteger),
                kdbtest::NamedField("Twice", kdbInteger)};
  Number(fields);
  // Stored columns come with their offsets set by the caller, and the mapping must leave them
  // alone. The third has none, as a computed column gets its place from the mapping.
  fields[0].Offset = 25;
  fields[1].Offset = 36;
  fields[2].ExpressionField = true;
  c->SetFieldMapping(fields);
  ASSERT_EQ(c->FieldCount(), 3);
  EXPECT_EQ(c->FieldDefinition(1)->Offset, 25);  // stored offsets stay
  EXPECT_EQ(c->FieldDefinition(3)->Offset, stored);
  // A computed integer takes 5 bytes, 4 for the value and 1 for the null flag.
  EXPECT_EQ(c->RecordSize(), stored + 5);
  c->SetDefaultFieldMapping();
  // The computed field is placed from the end of the stored record again; adding to the current
  // size would give stored + 10.
  EXPECT_EQ(c->RecordSize(), stored + 5);  // placing again starts over
  // The origin is made of the table name and the field name, and its number is the position in the
  // mapping.
  EXPECT_EQ(c->FieldDefinition(3)->FieldOrigin, "orders.Twice");
  EXPECT_EQ(c->FieldDefinition(3)->OriginFieldNum, 3);
  EXPECT_EQ(c->FieldDefinition(3)->FieldDatabaseOrigin, shop.db->Directory());
}

}  // namespace
