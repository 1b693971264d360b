/*
 * Exercises the index file of a table: its header, its 32 definition slots, its free page list,
 * its page cache, encryption and key layout. A stub owner supplies the field definitions,
 * signatures and page size that the index file asks for, and a fixture builds a small index file
 * on top of it. Many tests change definitions through the API, save the bytes, then compare raw
 * offsets or reopen the bytes under a second owner. Others damage a header in memory and run the
 * check or the repair on it. The order is fixed where files are involved: flush pages, write
 * header and definitions, close, then read the bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_md5.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"
#include "tests/support/storage_test_util.h"

using namespace kdb;

namespace {

// Gives 16 consecutive byte values from the seed, so Digest(1) is 1..16 and Digest(100) is
// 100..115. The open test spells out the second sequence as literal bytes, so a change here has to
// be made there too.
TKDBDigest Digest(uint8_t seed) {
  uint8_t bytes[16];
  for (size_t i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(seed + i);
  return DigestFromBytes(bytes);
}

// The offset is left at 0 for fields whose record data no test reads. Key building reads the
// record at this offset, so a field used there needs a real one.
TKDBFieldDefinition Field(uint16_t num, const char* name, uint8_t type, uint8_t subType,
                          uint16_t dataSize, uint16_t offset = 0) {
  TKDBFieldDefinition f;
  f.Offset = offset;
  f.FieldNum = num;
  f.FieldName = name;
  f.DataType = type;
  f.SubType = subType;
  f.DataSize = dataSize;
  return f;
}

// A table "T" with a few fields of the kinds the index rules care about.
class IndexOwnerTable : public TKDBIndexFileOwner {
 public:
  // Name starts at 25 and takes one flag byte plus 11 data bytes, so Code starts at 25 + 12 = 37.
  // Field 6 is 400 bytes wide so that a key holding it exceeds a third of the 1024-byte page.
  // Field 0xFFFF is the record ID, the key field of the automatic primary index; it sits at offset
  // 5 with no flag byte before it in the record.
  std::map<uint16_t, TKDBFieldDefinition> fields = {
      {1, Field(1, "Name", kdbString, 0, 11, 25)},
      {2, Field(2, "Code", kdbInteger, 0, 4, 37)},
      {3, Field(3, "Notes", kdbBlob, kdbSubMemo, 8)},
      {4, Field(4, "Pic", kdbBlob, kdbSubGraphic, 8)},
      {5, Field(5, "Amount", kdbFloat, 0, 8)},
      {6, Field(6, "Big", kdbBytes, 0, 400)},
      {0xFFFF, Field(0xFFFF, "RecordID", kdbInteger, 0, 4, 5)},
  };
  int32_t pageSize = 1024;
  int writtenTo = 0;

  std::string TableName() const override { return "T"; }
  void MarkWrittenTo() override { ++writtenTo; }
  bool WrittenTo() const override { return writtenTo > 0; }
  bool ReadLockForMiss(TKDBBufferReader*) override { return true; }
  void BufferSettings(TKDBFileKind, int64_t& maxSize, int& maxCount) const override {
    maxSize = 1 << 20;
    maxCount = 64;
  }
  TKDBDigest SignatureDigest() const override { return Digest(1); }
  TKDBDigest DefaultSignatureDigest() const override { return Digest(100); }
  int32_t IndexPageSize() const override { return pageSize; }
  // An unknown number such as 77 gives nullptr, which the header check and the repair tests rely
  // on. The pointer refers into the map and stays valid as long as that entry is not erased.
  const TKDBFieldDefinition* FieldDefinitionByNumber(uint16_t num) const override {
    auto it = fields.find(num);
    return it == fields.end() ? nullptr : &it->second;
  }
};

// KeySize is not set here, so a test that needs a consistent index sets it afterwards. The size is
// one flag byte plus the data size for each key field, and 4 more bytes for the record ID if the
// index is not unique: Code alone gives 1 + 4 + 4 = 9.
TKDBIndexDefinition Secondary(const std::string& name, std::vector<uint16_t> fields,
                              bool unique = false) {
  TKDBIndexDefinition d;
  d.IndexName = name;
  d.KeyUnique = unique;
  d.KeyCompressionType = icFull;
  d.KeyFieldCount = static_cast<uint8_t>(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) d.KeyFields[i] = fields[i];
  return d;
}

// An index file as table creation leaves it: automatic primary index, the
// full-text index on Name and Notes, and a secondary index on Code.
struct IndexFileFixture : ::testing::Test {
  kdbtest::TempDir dir;
  IndexOwnerTable table;
  // Built from table, so it must be declared after it: members are destroyed in reverse order, and
  // the index file calls back into its owner while it is in use.
  TKDBIndexFile file{table};

  // Fills slots 0, 1 and 31. The result passes CheckHeader as it stands, which lets the later
  // tests put any reported error down to the one thing they changed.
  void SetUp() override {
    file.SetFileName(dir.File("t.idx"));
    file.CreateFile();
    file.SetIndexDefinition(0, AutomaticPrimaryIndex());
    TKDBIndexDefinition ft = EmptyFullTextIndex();
    ft.KeyFieldCount = 2;
    ft.KeyFields[0] = 1;
    ft.KeyFields[1] = 3;
    file.SetIndexDefinition(31, ft);
    TKDBIndexDefinition byCode = Secondary("ByCode", {2});
    // Flag byte and integer make 5, the appended record ID makes 4, because ByCode is not unique.
    byCode.KeySize = 5 + 4;
    file.AddSecondaryIndex(byCode);
  }

  // Writes header and definitions and closes the file; its bytes.
  std::vector<uint8_t> SaveAndClose() {
    file.WriteHeader(true);
    file.WriteIndexDefinitions(true);
    file.CloseFile();
    return kdbtest::ReadWholeFile(dir.File("t.idx"));
  }

  // Opens an index file holding these bytes (errors of the open propagate).
  std::unique_ptr<TKDBIndexFile> OpenWith(const std::vector<uint8_t>& bytes, IndexOwnerTable& owner) {
    kdbtest::WriteWholeFile(dir.File("u.idx"), bytes);
    auto opened = std::make_unique<TKDBIndexFile>(owner);
    opened->SetFileName(dir.File("u.idx"));
    opened->OpenFile();
    return opened;
  }

  // Encodes the current state in memory and leaves the file open. The buffer starts out as 0xAB so
  // that bytes which the two store calls fail to write do not pass for zeros.
  std::vector<uint8_t> Image() const {
    std::vector<uint8_t> image(kIndexFileHeaderSize, 0xAB);
    file.StoreHeaderImage(image.data());
    file.StoreDefinitionImage(image.data() + kIndexHeaderSize);
    return image;
  }
};

// Returns 0 if f throws nothing, so 0 doubles as the expected code for success. The two strings
// are filled from the exception and stay untouched without one. Exceptions of another type pass
// through and fail the test.
uint16_t ErrorCodeOf(const std::function<void()>& f, std::string* indexName = nullptr,
                     std::string* fieldName = nullptr) {
  try {
    f();
  } catch (const EKDBEngineError& e) {
    if (indexName) *indexName = e.ErrorIndexName();
    if (fieldName) *fieldName = e.ErrorFieldName();
    return e.ErrorCode();
  }
  return 0;
}

}  // namespace

TEST_F(IndexFileFixture, CreatedFileShowsHeaderAndDefinitionsAtTheirOffsets) {
  file.SetRootPageNumber(1, 7);
  file.SetDataRootPageNumber(31, 9);
  const auto image = SaveAndClose();
  // 512 header bytes plus 32 slots of 768 bytes: 512 + 24576 = 25088. Pages follow from there, and
  // none has been written yet.
  ASSERT_EQ(image.size(), 25088u);
  const uint8_t* h = image.data();
  EXPECT_EQ(GetLEInt32(h + 0), 1);                                 // UpdateStamp, once written
  EXPECT_EQ(h[8], 6);                                              // VersionNum
  uint8_t signature[16];
  DigestToBytes(Digest(1), signature);
  EXPECT_EQ(std::memcmp(h + 9, signature, 16), 0);                 // FileSignature
  EXPECT_EQ(GetLEInt32(h + 25), 0);                                // NextFreePage
  EXPECT_EQ(GetLEInt32(h + 29), 1);                                // NextEndingPage
  EXPECT_EQ(h[33], 1);                                             // IndexCount
  // The two root arrays hold 32 four-byte entries each: 34 + 128 = 162 is where the second begins,
  // and 162 + 128 = 290 is where it ends.
  EXPECT_EQ(GetLEInt32(h + 34 + 4 * 1), 7);                        // RootPages[1]
  EXPECT_EQ(GetLEInt32(h + 162 + 4 * 31), 9);                      // DataRootPages[31]
  for (size_t i = 4; i < 8; ++i) EXPECT_EQ(h[i], 0) << i;
  // Starts at 291 because byte 290 holds IsDirty, which is not part of the zero padding.
  for (size_t i = 291; i < 512; ++i) ASSERT_EQ(h[i], 0) << i;

  const uint8_t* primary = h + 512;
  EXPECT_EQ(primary[0], 0);                                        // empty name
  EXPECT_EQ(GetLE16(primary + 61), 5);                             // KeySize
  EXPECT_EQ(primary[128], 1);                                      // KeyUnique
  EXPECT_EQ(primary[130], 1);                                      // KeyFieldCount
  // The field numbers start at 259 with two bytes each. Room for 128 of them takes 256 bytes,
  // which puts the next member, NoKeyStatistics, at 259 + 256 = 515.
  EXPECT_EQ(GetLE16(primary + 259), 0xFFFF);                       // KeyFields[0]

  const uint8_t* byCode = h + 512 + 768;
  EXPECT_EQ(GetShortString(byCode, 60), "ByCode");
  EXPECT_EQ(GetLE16(byCode + 61), 9);
  EXPECT_EQ(byCode[128], 0);
  EXPECT_EQ(byCode[129], 3);                                       // KeyCompressionType
  EXPECT_EQ(GetLE16(byCode + 259), 2);

  // Slots 2..30 are never written.
  for (size_t i = 512 + 2 * 768; i < 512 + 31 * 768; ++i) ASSERT_EQ(h[i], 0) << i;

  const uint8_t* ft = h + 512 + 31 * 768;
  EXPECT_EQ(GetShortString(ft, 60), "Sys Text");
  EXPECT_EQ(GetLE16(ft + 61), 68);
  EXPECT_EQ(ft[129], 3);
  EXPECT_EQ(ft[130], 2);
  EXPECT_EQ(GetLE16(ft + 259), 1);
  EXPECT_EQ(GetLE16(ft + 261), 3);
  EXPECT_EQ(ft[515], 1);                                           // NoKeyStatistics
}

TEST_F(IndexFileFixture, HeaderAndDefinitionsReadBackAsWritten) {
  TKDBIndexDefinition named = Secondary("ByName", {1, 2}, true);
  // Name needs 1 + 11 and Code 1 + 4. The index is unique, so no record ID is appended and the
  // size stays 17.
  named.KeySize = 12 + 5;
  named.KeyCaseInsensitive = true;
  named.KeyDescendingFields[1] = true;
  file.AddSecondaryIndex(named);
  // Raises NextEndingPage from 1 to 51, so that root page 44 set below lies inside the file and
  // CheckHeader accepts it after reopening.
  for (int i = 0; i < 50; ++i) file.IncNextEndingPage();
  file.SetRootPageNumber(2, 44);
  auto image = SaveAndClose();
  EXPECT_GT(table.writtenTo, 0);
  image[290] = 1;  // IsDirty as stored: ignored

  IndexOwnerTable table2;
  auto opened = OpenWith(image, table2);
  TKDBIndexFile& read = *opened;
  EXPECT_FALSE(read.HeaderDirty());
  EXPECT_FALSE(read.IndexesAreDirty());
  EXPECT_EQ(read.IndexCount(), 2);
  EXPECT_EQ(read.GetRootPageNumber(2), 44);
  EXPECT_TRUE(read.AutoPrimaryIndex());
  const TKDBIndexDefinition& d = read.GetIndexDefinition(2);
  EXPECT_EQ(d.IndexName, "ByName");
  EXPECT_EQ(d.KeySize, 17);
  EXPECT_TRUE(d.KeyUnique);
  EXPECT_TRUE(d.KeyCaseInsensitive);
  EXPECT_FALSE(d.KeyDescendingFields[0]);
  EXPECT_TRUE(d.KeyDescendingFields[1]);
  EXPECT_EQ(d.KeyFields[1], 2);
  EXPECT_EQ(read.GetIndexDefinition(31).IndexName, "Sys Text");
  EXPECT_NO_THROW(read.CheckHeader());
}

TEST_F(IndexFileFixture, DefinitionSlotsAboveIndexCountAreIgnoredOnReading) {
  auto image = SaveAndClose();
  // Bytes in slot 5 although IndexCount is 1.
  uint8_t* slot5 = image.data() + kIndexHeaderSize + 5 * 768;
  // The name alone is enough: if slots were read without regard to IndexCount, IndexExists would
  // find Ghost.
  PutShortString(slot5, 60, "Ghost");
  IndexOwnerTable table2;
  auto opened = OpenWith(image, table2);
  TKDBIndexFile& read = *opened;
  EXPECT_EQ(read.GetIndexDefinition(5).IndexName, "");
  // The two lookups also show that names are matched without regard to case, as ByCode is found as
  // bycode.
  EXPECT_FALSE(read.IndexExists("Ghost"));
  EXPECT_TRUE(read.IndexExists("bycode"));
}

// Each case overwrites a few bytes of a good image at a header offset. Version 6 is the accepted
// one, and an older and a newer version give different errors. The count of 31 is one above the
// limit of 30 secondary indexes. The last case replaces the owner's signature with its default
// signature, which must open without error.
TEST_F(IndexFileFixture, OpeningChecksVersionSignatureAndIndexCount) {
  struct Case { const char* what; size_t offset; std::vector<uint8_t> bytes; uint16_t code; };
  const std::vector<Case> cases = {
      {"older version", 8, {5}, kErrTableVersion},
      {"newer version", 8, {7}, kErrInvalidTableFile},
      {"foreign signature", 9, {0xEE}, kErrInvalidTableFile},
      {"too many indexes", 33, {31}, kErrHeaderCorrupt},
      {"default signature", 9, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112,
                                113, 114, 115}, 0},
  };
  const auto good = SaveAndClose();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = good;
    std::memcpy(image.data() + c.offset, c.bytes.data(), c.bytes.size());
    IndexOwnerTable table2;
    std::unique_ptr<TKDBIndexFile> opened;
    EXPECT_EQ(ErrorCodeOf([&] { opened = OpenWith(image, table2); }), c.code);
    // OpenWith throws before the assignment happens, so the pointer stays null exactly in the
    // cases that expect an error.
    EXPECT_EQ(opened != nullptr, c.code == 0);
  }
}

TEST_F(IndexFileFixture, NewFileAllocatesPageOneAndKeepsAFreePageList) {
  // Page numbers start at 1. With NextEndingPage at 1 and no free page, the next page to use is 1
  // itself, although it does not exist yet. Page 0 passes as valid because it means that there is
  // no page.
  EXPECT_EQ(file.GetNextFreePageNumber(), 1);
  EXPECT_FALSE(file.IsValidPageNumber(1));
  EXPECT_TRUE(file.IsValidPageNumber(0));
  for (int i = 0; i < 3; ++i) file.IncNextEndingPage();  // pages 1..3 exist
  EXPECT_EQ(file.GetNextFreePageNumber(), 4);
  EXPECT_TRUE(file.IsValidPageNumber(3));
  EXPECT_FALSE(file.IsValidPageNumber(4));

  TKDBPage p2(file), p3(file);
  p2.InitializeSettings(file.PageKeySettings(1));
  p3.InitializeSettings(file.PageKeySettings(1));
  // Free pages form a last-in, first-out list linked through RightNumber. Releasing 2 links it to
  // 0, the end of the list; releasing 3 links it to 2 and makes 3 the head.
  file.ReleasePage(p2, 2);
  EXPECT_EQ(p2.RightNumber(), 0);
  file.ReleasePage(p3, 3);
  EXPECT_EQ(p3.RightNumber(), 2);
  EXPECT_EQ(file.GetNextFreePageNumber(), 3);
  // Taking a page moves the head to that page's RightNumber, here 2, so the page object passed in
  // must still hold its link. Once 2 is taken as well the list is empty, and the next number comes
  // from the end of the file again, which is 4.
  file.TakeFreePage(p3, 3, 1);
  EXPECT_EQ(file.GetNextFreePageNumber(), 2);
  EXPECT_EQ(p3.KeySettings().KeySize, 9);
  EXPECT_EQ(p3.RightNumber(), 0);  // a taken page starts with a zero header
  file.TakeFreePage(p2, 2, 1);
  EXPECT_EQ(file.GetNextFreePageNumber(), 4);
}

TEST_F(IndexFileFixture, AddingIndexesRaisesItsErrorsInOrder) {
  struct Case {
    const char* what;
    std::function<void()> add;
    uint16_t code;
    const char* indexName;
    const char* fieldName;
  };
  TKDBIndexDefinition tooMany = Secondary("Wide", {1});
  // One more than the 128 entries a definition has room for. The count is set by hand because
  // filling KeyFields with 129 numbers would write past its end.
  tooMany.KeyFieldCount = 129;
  TKDBIndexDefinition primary = Secondary("", {2});
  primary.KeySize = 5;
  const std::vector<Case> cases = {
      {"empty name", [&] { file.AddSecondaryIndex(Secondary("  ", {1})); }, kErrIndexNameRequired, "", ""},
      {"name starting with a digit", [&] { file.AddSecondaryIndex(Secondary("1idx", {1})); },
       kErrInvalidIndexName, "1idx", ""},
      {"existing name in another case", [&] { file.AddSecondaryIndex(Secondary(" BYCODE ", {1})); },
       kErrIndexExists, " BYCODE ", ""},
      {"BLOB key field", [&] { file.AddSecondaryIndex(Secondary("ByPic", {2, 4})); },
       kErrInvalidIndexField, "ByPic", "Pic"},
      {"more than 128 key fields", [&] { file.AddSecondaryIndex(tooMany); }, kErrIndexLimit, "Wide", ""},
      {"primary with a BLOB field", [&] { file.AddPrimaryIndex(Secondary("", {3})); },
       kErrInvalidIndexField, "Primary", "Notes"},
  };
  // The cases share one file, so the count staying at 1 shows that a refused index leaves nothing
  // behind. Names are trimmed and compared without case, yet the error carries " BYCODE " as it
  // was passed in. A primary index has no name of its own and is reported as Primary.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string indexName, fieldName;
    EXPECT_EQ(ErrorCodeOf(c.add, &indexName, &fieldName), c.code);
    EXPECT_EQ(indexName, c.indexName);
    EXPECT_EQ(fieldName, c.fieldName);
    EXPECT_EQ(file.IndexCount(), 1);
  }
  // A name starting with a character of code 128..254 is a valid name.
  file.AddSecondaryIndex(Secondary("\xC9tat", {1}));
  EXPECT_EQ(file.IndexCount(), 2);

  // The automatic primary index can be replaced once; then 9993.
  file.AddPrimaryIndex(primary);
  EXPECT_FALSE(file.AutoPrimaryIndex());
  // The definition was built with KeyUnique false; AddPrimaryIndex sets it.
  EXPECT_TRUE(file.GetIndexDefinition(0).KeyUnique);
  std::string indexName;
  EXPECT_EQ(ErrorCodeOf([&] { file.AddPrimaryIndex(primary); }, &indexName), kErrPrimaryIndexExists);
  EXPECT_EQ(indexName, "Primary");
  // Deleting it gives back the automatic primary index.
  file.SetRootPageNumber(0, 1);
  file.DeleteIndex(0, true);
  EXPECT_TRUE(file.AutoPrimaryIndex());
  EXPECT_EQ(file.GetIndexDefinition(0).KeySize, 5);
  EXPECT_EQ(file.GetRootPageNumber(0), 0);
}

TEST_F(IndexFileFixture, ThirtySecondaryIndexesAreTheLimitAndDeletingMovesLaterOnesDown) {
  // Adds 29 indexes to the existing ByCode, which fills positions 1 to 30; position 31 belongs to
  // the full-text index. Each root page number is 100 plus the position, so a root page can be
  // traced after a move.
  for (int i = 2; i <= 30; ++i) {
    TKDBIndexDefinition d = Secondary("Idx" + std::to_string(i), {2});
    d.KeySize = 9;
    file.AddSecondaryIndex(d);
    file.SetRootPageNumber(static_cast<uint32_t>(i), 100 + i);
  }
  EXPECT_EQ(file.IndexCount(), 30);
  EXPECT_EQ(ErrorCodeOf([&] { file.AddSecondaryIndex(Secondary("More", {2})); }), kErrIndexLimit);

  // Idx30 moves from position 30 to 29 and must bring its root page 130 along. Position 30 is then
  // cleared, and positions below the deleted one stay as they were.
  file.DeleteIndex(29, true);
  EXPECT_EQ(file.IndexCount(), 29);
  EXPECT_EQ(file.GetIndexDefinition(29).IndexName, "Idx30");
  EXPECT_EQ(file.GetRootPageNumber(29), 130);
  EXPECT_EQ(file.GetIndexDefinition(30).IndexName, "");
  EXPECT_EQ(file.GetRootPageNumber(30), 0);
  EXPECT_EQ(file.GetIndexDefinition(28).IndexName, "Idx28");

  // Without adjusting, only the index's pages go.
  file.DeleteIndex(5, false);
  EXPECT_EQ(file.GetIndexDefinition(5).IndexName, "Idx5");
  EXPECT_EQ(file.GetRootPageNumber(5), 0);
}

TEST_F(IndexFileFixture, HeaderCheckFindsEachInconsistency) {
  EXPECT_NO_THROW(file.CheckHeader());
  // Each case changes one member of an otherwise valid header or definition. The free page and
  // root page cases fail because the file has no pages: NextEndingPage is 1, so pages 1 and 2 do
  // not exist. The wide key fails because field 6 alone has 400 data bytes, and a third of a
  // 1024-byte page is 341.
  struct Case { const char* what; std::function<void(TKDBIndexHeader&, std::vector<TKDBIndexDefinition>&)> spoil; };
  const std::vector<Case> cases = {
      {"free page beyond the file", [](auto& h, auto&) { h.NextFreePage = 1; }},
      {"no page count", [](auto& h, auto&) { h.NextEndingPage = 0; }},
      {"page count at the lowest number", [](auto& h, auto&) { h.NextEndingPage = INT32_MIN; }},
      {"secondary name not an identifier", [](auto&, auto& d) { d[1].IndexName = "9x"; }},
      {"primary with a name", [](auto&, auto& d) { d[0].IndexName = "P"; }},
      {"primary not unique", [](auto&, auto& d) { d[0].KeyUnique = false; }},
      {"no key fields", [](auto&, auto& d) { d[1].KeyFieldCount = 0; }},
      {"gap in the key fields", [](auto&, auto& d) { d[1].KeyFields[2] = 1; }},
      {"unknown key field", [](auto&, auto& d) { d[1].KeyFields[0] = 77; }},
      {"BLOB key field", [](auto&, auto& d) { d[1].KeyFields[0] = 4; }},
      {"key over a third of the page", [](auto&, auto& d) { d[1].KeyFields[0] = 6; }},
      {"root page beyond the file", [](auto& h, auto&) { h.RootPages[1] = 2; }},
      {"full-text name", [](auto&, auto& d) { d[31].IndexName = "Text"; }},
      {"full-text key size", [](auto&, auto& d) { d[31].KeySize = 60; }},
      {"full-text field not text", [](auto&, auto& d) { d[31].KeyFields[1] = 2; }},
      {"full-text data root", [](auto& h, auto&) { h.DataRootPages[31] = -1; }},
  };
  const auto image = Image();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Decoding afresh for each case keeps the damage of one case out of the next.
    TKDBIndexHeader h = DecodeIndexHeader(image.data());
    std::vector<TKDBIndexDefinition> d;
    for (size_t i = 0; i < 32; ++i) d.push_back(DecodeIndexDefinition(image.data() + 512 + 768 * i));
    c.spoil(h, d);
    std::vector<uint8_t> spoiled(kIndexFileHeaderSize);
    EncodeIndexHeader(h, spoiled.data());
    for (size_t i = 0; i < 32; ++i) EncodeIndexDefinition(d[i], spoiled.data() + 512 + 768 * i);
    IndexOwnerTable table2;
    TKDBIndexFile read(table2);
    // Loads the images directly instead of through OpenFile, so that the damage reaches
    // CheckHeader and is not caught by the checks made on opening.
    read.LoadHeaderImage(spoiled.data());
    read.LoadDefinitionImage(spoiled.data() + kIndexHeaderSize);
    EXPECT_EQ(ErrorCodeOf([&] { read.CheckHeader(); }), kErrHeaderCorrupt);
  }
}

TEST_F(IndexFileFixture, RepairReportsAndMendsDefinitions) {
  // Two secondary indexes whose names differ only in case, one whose name
  // starts with a digit, and assorted damage.
  TKDBIndexDefinition a = Secondary("Idx", {1}), b = Secondary("IDX", {1, 77, 2}), c = Secondary("9x", {2});
  // Matches the fields of Idx (1 + 11 + 4), and the 9 for 9x is right as well, so neither index
  // adds a key size message to the logs.
  a.KeySize = 12 + 4;
  b.KeySize = 99;
  c.KeySize = 9;
  file.SetIndexCount(4);
  file.SetIndexDefinition(2, a);
  file.SetIndexDefinition(3, b);
  file.SetIndexDefinition(4, c);
  TKDBIndexDefinition ft = file.GetIndexDefinition(31);
  // Two faults in one definition: a field that is not text and a cleared NoKeyStatistics flag.
  // Each gets a message of its own.
  ft.KeyFields[2] = 5;  // a float in the full-text index
  ft.KeyFieldCount = 3;
  ft.NoKeyStatistics = false;
  file.SetIndexDefinition(31, ft);
  TKDBIndexDefinition bigKey = Secondary("Big", {6, 6});  // 802 bytes: over a third of the page
  // 2 * (1 + 400) for the fields plus 4 for the record ID. The messages quote 802, the size
  // without the record ID. Either figure is far above 341, a third of the page.
  bigKey.KeySize = 806;
  file.SetIndexCount(5);
  file.SetIndexDefinition(5, bigKey);
  file.SetRootPageNumber(4, 3);  // no pages in the file

  std::vector<std::string> verifyLog;
  // With true as the second argument the call reports and changes nothing; with false it also
  // mends. It returns false in both modes if it found anything, even when all of it was mended.
  EXPECT_FALSE(file.RepairHeader([&](const std::string& m) { verifyLog.push_back(m); }, true));
  const std::vector<std::string> expectedVerify = {
      "Duplicate index name for index IDX",
      "Invalid field number 77 in index IDX",
      "Invalid key size of 99 for index IDX",
      "Invalid index name for index 9x",
      "Invalid root page pointer for index 9x",
      "Invalid key size of 802 for index Big",
      "Invalid index definition for index Sys Text",
      "Invalid field type FLOAT in index Sys Text",
  };
  EXPECT_EQ(verifyLog, expectedVerify);
  EXPECT_EQ(file.GetIndexDefinition(3).IndexName, "IDX");  // verifying changes nothing
  EXPECT_EQ(file.IndexCount(), 5);

  std::vector<std::string> repairLog;
  // The repair log has two more lines than the verify log. Removing field 77 from IDX and field 5
  // from Sys Text leaves their counts of 3 too high, a mismatch that arises during the repair
  // itself.
  EXPECT_FALSE(file.RepairHeader([&](const std::string& m) { repairLog.push_back(m); }, false));
  const std::vector<std::string> expectedRepair = {
      "Duplicate index name for index IDX, error fixed",
      // Later findings name the index by its mended name.
      "Invalid field number 77 in index _IDX, error fixed and field removed from index",
      "Invalid key size of 99 for index _IDX, error fixed",
      "Invalid key field count of 3 for index _IDX, error fixed",
      "Invalid index name for index 9x, error fixed",
      "Invalid root page pointer for index _9x, error fixed",
      "Invalid key size of 802 for index Big, error fixed and index removed",
      "Invalid index definition for index Sys Text, error fixed",
      "Invalid field type FLOAT in index Sys Text, error fixed and field removed from index",
      "Invalid key field count of 3 for index Sys Text, error fixed",
  };
  EXPECT_EQ(repairLog, expectedRepair);
  EXPECT_EQ(file.IndexCount(), 4);  // "Big" removed
  const TKDBIndexDefinition& fixedB = file.GetIndexDefinition(3);
  EXPECT_EQ(fixedB.IndexName, "_IDX");
  // The fields after the removed 77 close up, so {1, 77, 2} becomes {1, 2, 0}. The key size is
  // then computed again from what is left: 12 + 5 + 4 = 21.
  EXPECT_EQ(fixedB.KeyFields[1], 2);
  EXPECT_EQ(fixedB.KeyFields[2], 0);
  EXPECT_EQ(fixedB.KeyFieldCount, 2);
  EXPECT_EQ(fixedB.KeySize, 12 + 5 + 4);
  EXPECT_EQ(file.GetIndexDefinition(4).IndexName, "_9x");
  EXPECT_EQ(file.GetIndexDefinition(31).KeyFieldCount, 2);
  EXPECT_TRUE(file.GetIndexDefinition(31).NoKeyStatistics);
  EXPECT_TRUE(file.IndexesAreDirty());

  // The root page pointer is left for the index rebuild; the rest is clean.
  file.SetRootPageNumber(4, 0);
  std::vector<std::string> again;
  EXPECT_TRUE(file.RepairHeader([&](const std::string& m) { again.push_back(m); }, true));
  EXPECT_TRUE(again.empty());
  EXPECT_NO_THROW(file.CheckHeader());
}

TEST_F(IndexFileFixture, RepairMakesABrokenPrimaryIndexTheAutomaticOne) {
  TKDBIndexDefinition p = file.GetIndexDefinition(0);
  // Field number 0 means an unused entry, so with a count of 1 the primary index has no usable key
  // field. The repair then replaces the whole definition, which also drops the name.
  p.KeyFields[0] = 0;
  p.IndexName = "Oops";
  file.SetIndexDefinition(0, p);
  std::vector<std::string> log;
  EXPECT_FALSE(file.RepairHeader([&](const std::string& m) { log.push_back(m); }, false));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "Invalid primary index definition, error fixed");
  EXPECT_TRUE(file.AutoPrimaryIndex());
  EXPECT_EQ(file.GetIndexDefinition(0).IndexName, "");
  EXPECT_NO_THROW(file.CheckHeader());
}

TEST_F(IndexFileFixture, OverlongNameIsCutOnRepair) {
  auto image = Image();
  uint8_t* slot1 = image.data() + kIndexHeaderSize + 768;
  slot1[0] = 70;  // a length byte beyond the 60 characters of the field
  // Fills exactly the 60 characters of the name. One byte more would overwrite the key size at
  // offset 61.
  std::memset(slot1 + 1, 'N', 60);
  IndexOwnerTable table2;
  TKDBIndexFile read(table2);
  read.LoadHeaderImage(image.data());
  read.LoadDefinitionImage(image.data() + kIndexHeaderSize);
  EXPECT_EQ(ErrorCodeOf([&] { read.CheckHeader(); }), kErrHeaderCorrupt);
  std::vector<std::string> log;
  read.RepairHeader([&](const std::string& m) { log.push_back(m); }, false);
  ASSERT_FALSE(log.empty());
  // rfind with position 0 can match only at the start, so this is a prefix test; the logged name
  // goes on with further N characters.
  EXPECT_EQ(log[0].rfind("Invalid index name (too long) for index NNNN", 0), 0u);
  EXPECT_EQ(read.GetIndexDefinition(1).IndexName, std::string(60, 'N'));
}

namespace {

// Fills page `number` of the index at position 1 with `count` keys through the cache.
void WritePageThroughCache(TKDBIndexFile& file, int32_t number, int count) {
  TKDBBuffer* buffer = nullptr;
  ASSERT_TRUE(file.GetBuffer(nullptr, 1, number, false, 0, buffer));
  auto* page = static_cast<TKDBPage*>(buffer);
  page->SetPageType(ptRootExternal);
  uint32_t counter = 0;
  for (int i = 0; i < count; ++i) {
    // Flag byte, four bytes of value, four bytes of record ID. Both integers are stored so that
    // byte order equals numeric order, and since neither goes down as i rises, key i ends up at
    // position i + 1. Repeated values give the compression equal leading bytes to save.
    std::vector<uint8_t> key(9, 0);
    key[0] = 1;
    IntegerToKey(i / 3, &key[1]);  // three records per value
    IntegerToKey(100 + i, &key[5]);
    // InsertKey leaves the 1-based position of the new key in counter, and the two calls below
    // work on that position.
    page->InsertKey(key.data(), counter);
    page->SetRecordNumber(counter, 500 + i);
    page->UpdateCompression(counter, true, false);
  }
  file.PutBuffer(buffer);
}

// Counterpart of WritePageThroughCache: the expected 100 + i and 500 + i must match what is stored
// there.
void ExpectPageRead(TKDBIndexFile& file, int32_t number, int count) {
  TKDBBuffer* buffer = nullptr;
  ASSERT_TRUE(file.GetBuffer(nullptr, 1, number, false, 0, buffer));
  auto* page = static_cast<TKDBPage*>(buffer);
  EXPECT_EQ(page->PageType(), ptRootExternal);
  ASSERT_EQ(page->NumberOfKeys(), count);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(KeyToInteger(page->GetKey(i + 1) + 5), 100 + i);
    EXPECT_EQ(page->GetRecordNumber(i + 1), 500 + i);
  }
  file.PutBuffer(buffer);
}

// A table whose files are enciphered: a byte-wise XOR stands in for the cipher.
class EncryptedIndexOwner : public IndexOwnerTable {
 public:
  int calls = 0;
  std::vector<int> sizes;
  bool Encrypted() const override { return true; }
  void Encrypt(uint8_t* buffer, int size) override { Flip(buffer, size); }
  void Decrypt(uint8_t* buffer, int size) override { Flip(buffer, size); }

 private:
  // XOR with a constant undoes itself, so the same code serves both directions. The sizes of both
  // are appended to one list, in call order.
  void Flip(uint8_t* buffer, int size) {
    sizes.push_back(size);
    for (int i = 0; i < size; ++i) buffer[i] ^= 0x5A;
  }
};

}  // namespace

TEST_F(IndexFileFixture, PagesGoToDiskAndBackThroughTheCache) {
  WritePageThroughCache(file, 1, 40);  // one past the last page: appended
  EXPECT_EQ(file.NextEndingPage(), 2);
  // Must come before SaveAndClose, which writes the header and definitions but not the cached
  // pages.
  EXPECT_TRUE(file.FlushBuffers());
  const auto bytes = SaveAndClose();
  ASSERT_EQ(bytes.size(), 25088u + 1024u);
  // Page n starts at 25088 + (n - 1) * 1024, so page 1 follows the definitions directly.
  const TKDBPageHeader header = DecodePageHeader(bytes.data() + 25088);
  EXPECT_EQ(header.PageType, ptRootExternal);
  EXPECT_EQ(header.NumberOfKeys, 40);
  EXPECT_GT(header.CompressedSize, 0);  // the index of the fixture is fully compressed
  // 40 entries of a 9-byte key and a 4-byte record number would take 40 * 13 = 520 bytes without
  // compression.
  EXPECT_LT(header.CompressedSize, 40 * 13);

  IndexOwnerTable table2;
  auto opened = OpenWith(bytes, table2);
  EXPECT_EQ(opened->NextEndingPage(), 2);
  ExpectPageRead(*opened, 1, 40);
  // The next OpenWith writes to the same u.idx, so this file has to let go of it first.
  opened->CloseFile();

  // A trail byte above the key size on disk: the cache reports corrupt pages.
  auto corrupt = bytes;
  // 200 is far above the key size of 9. The damage shows when the page is loaded, not when the
  // file is opened.
  corrupt[25088 + kPageHeaderSize + 1] = 200;  // the first slot's trail byte
  auto bad = OpenWith(corrupt, table2);
  TKDBBuffer* buffer = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { bad->GetBuffer(nullptr, 1, 1, false, 0, buffer); }), kErrIndexCorrupt);
  // Page 0 stands for no page, so asking the cache for it is reported as corruption too.
  EXPECT_EQ(ErrorCodeOf([&] { bad->GetBuffer(nullptr, 1, 0, false, 0, buffer); }), kErrIndexCorrupt);
}

// Held exclusively, a full cache lets the pages a walk reads once (leaves)
// go before a branch page, which every descent passes through: read before
// the leaves, the branch is still cached after more misses than the cache
// holds, while the leaf read right after it is gone.  Not forever: left
// alone through many times the cache's size of misses, it goes too.
TEST_F(IndexFileFixture, EvictionKeepsABranchPageLongerThanLeavesButNotForever) {
  file.SetExclusive(true);
  file.InitializeBuffers();
  constexpr int32_t kPages = 400;
  for (int32_t n = 1; n <= kPages; ++n) {
    TKDBBuffer* buffer = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, 1, n, false, 0, buffer));
    // Page 1 becomes the branch page and the rest become leaves. No keys are inserted, so each
    // page is marked dirty by hand for FlushBuffers to write it out.
    static_cast<TKDBPage*>(buffer)->SetPageType(n == 1 ? ptInternal : ptExternal);
    buffer->SetIsDirty(true);
    file.PutBuffer(buffer);
  }
  file.FlushBuffers();
  // Empties the cache, so that the reads below start from disk and their order alone decides what
  // stays cached.
  file.FreeBuffers();
  const int capacity = file.BufferCapacity();
  // The highest page read in the first walk is 2 + capacity * 3 / 2. With a capacity of 64 that
  // would be page 98, well inside the 400 pages.
  ASSERT_LT(capacity * 3 / 2 + 2, kPages);
  const auto read = [&](int32_t n) {
    TKDBBuffer* buffer = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, 1, n, false, 0, buffer));
    file.PutBuffer(buffer);
  };
  read(1);
  read(2);
  for (int32_t n = 3; n < 3 + capacity * 3 / 2; ++n) read(n);
  EXPECT_NE(file.CachedBuffer(1), nullptr);
  EXPECT_EQ(file.CachedBuffer(2), nullptr);
  // Four rounds over pages 2 to 400 make 1596 reads, none of them of page 1. That is long enough
  // for the branch page to lose its advantage.
  for (int round = 0; round < 4; ++round)
    for (int32_t n = 2; n <= kPages; ++n) read(n);
  EXPECT_EQ(file.CachedBuffer(1), nullptr);
  EXPECT_LE(file.BufferCount(), capacity);
}

TEST(IndexFileEncryption, HeaderDefinitionsAndPagesAreEncipheredEachAsOneUnit) {
  kdbtest::TempDir dir;
  EncryptedIndexOwner table;
  {
    TKDBIndexFile file(table);
    file.SetFileName(dir.File("e.idx"));
    file.CreateFile();
    file.SetIndexDefinition(0, AutomaticPrimaryIndex());
    TKDBIndexDefinition byCode = Secondary("ByCode", {2});
    byCode.KeySize = 9;
    file.AddSecondaryIndex(byCode);
    file.SetIndexDefinition(31, EmptyFullTextIndex());
    // Needs ByCode in position 1, because the page takes its key settings from that definition.
    WritePageThroughCache(file, 1, 10);
    file.FlushBuffers();
    file.WriteHeader(true);
    file.WriteIndexDefinitions(true);
    file.CloseFile();
  }
  // The flushed page comes first, then the header, then all 32 definitions in one piece of 32 *
  // 768 = 24576 bytes. This has to be checked before the file is reopened, since decrypting adds
  // to the same list.
  EXPECT_EQ(table.sizes, (std::vector<int>{1024, 512, 24576}));
  const auto bytes = kdbtest::ReadWholeFile(dir.File("e.idx"));
  EXPECT_EQ(bytes[8], 6 ^ 0x5A);
  EXPECT_EQ(bytes[25088], ptRootExternal ^ 0x5A);

  TKDBIndexFile file(table);
  file.SetFileName(dir.File("e.idx"));
  file.OpenFile();
  EXPECT_EQ(file.GetIndexDefinition(1).IndexName, "ByCode");
  ExpectPageRead(file, 1, 10);
}

TEST_F(IndexFileFixture, KeyLayoutOfAnIndexBuildsItsKeys) {
  TKDBIndexDefinition named = Secondary("ByNameDesc", {1, 2}, true);
  named.KeySize = 12 + 5;
  named.KeyCaseInsensitive = true;
  named.KeyDescendingFields[0] = true;
  file.AddSecondaryIndex(named);

  std::vector<uint8_t> record(48, 0);
  // The record ID is stored without a flag byte, unlike Name and Code, whose first byte is 1 when
  // a value is present. The key has a flag byte for all of them.
  PutLEInt32(&record[5], 77);            // RecordID
  record[25] = 1;                        // Name
  std::memcpy(&record[26], "abc", 3);
  record[37] = 1;                        // Code
  PutLEInt32(&record[38], -3);

  const TKDBKeyLayout byCode = file.KeyLayout(1, 0);
  EXPECT_EQ(byCode.KeySize, 9);
  EXPECT_FALSE(byCode.KeyUnique);
  std::vector<uint8_t> key(byCode.KeySize);
  GetKeyValues(byCode, record.data(), key.data());
  EXPECT_EQ(key[0], 1);
  EXPECT_EQ(KeyToInteger(&key[1]), -3);
  EXPECT_EQ(KeyToInteger(&key[5]), 77);

  const TKDBKeyLayout primary = file.KeyLayout(0, 0);
  std::vector<uint8_t> pkey(primary.KeySize);
  GetKeyValues(primary, record.data(), pkey.data());
  // The integer is stored with its high byte first and its sign bit flipped, so 77 becomes 0x80,
  // 0, 0, 77. This makes negative numbers sort below positive ones in a plain byte comparison.
  EXPECT_EQ(pkey, (std::vector<uint8_t>{1, 0x80, 0, 0, 77}));

  const TKDBKeyLayout byName = file.KeyLayout(2, kLocaleSpanishModern);
  ASSERT_EQ(byName.Fields.size(), 2u);
  EXPECT_TRUE(byName.Fields[0].Descending);
  EXPECT_EQ(byName.CalcKeySize(), file.GetIndexDefinition(2).KeySize);
  std::vector<uint8_t> nkey(byName.KeySize);
  GetKeyValues(byName, record.data(), nkey.data());
  // The case-insensitive index stores the name in upper case. The field is descending, yet its key
  // bytes are not inverted: the direction is kept in the layout, so code comparing such keys has
  // to take it from there.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&nkey[1])), "ABC");

  EXPECT_TRUE(file.KeyLayout(31, kLocaleSpanishModern).FullText);
}
