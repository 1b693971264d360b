/*
 * Checks the form of a table file byte by byte, and how a damaged one is refused or repaired. Many
 * of the tests write a small table with one file object and then read its raw bytes, change some
 * of them, or open it with a second object, so that what is checked has passed through the disk.
 * The offsets follow one sum: a 512-byte header, 768 bytes for each field definition, then the
 * record slots. Some tests of limits, counters and slot properties use an object that has no file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_datetime.h"
#include "engine/storage/kdb_data_file.h"
#include "tests/engine/storage/fake_table.h"
#include "tests/support/storage_test_util.h"

namespace {

using kdbtest::EngineCodeOf;
using kdbtest::FakeTable;
using kdbtest::Field;
using kdbtest::LaidOut;
using kdbtest::TempDir;

// Fields STRING(10), INTEGER, BLOB: record length 25 + 12 + 5 + 9 = 51 -> 56.
std::vector<kdb::TKDBFieldDefinition> ThreeFields() {
  // Each field takes one byte in front of its data. Name starts at 25 and takes 1 + 11, Num starts
  // at 37 and takes 1 + 4, Notes starts at 42 and takes 1 + 8, which ends at 51; the slot is
  // rounded up to a multiple of 8. Many expected offsets below rest on these numbers.
  return LaidOut({Field(0, "Name", kdb::kdbString, 10, 0), Field(0, "Num", kdb::kdbInteger, 0, 0),
                  Field(0, "Notes", kdb::kdbBlob, 0, 0, kdb::kdbSubMemo)});
}

// Creates a table file the way the table manager does, with `records` slots.
void CreateTable(FakeTable& table, const std::string& path,
                 const std::vector<kdb::TKDBFieldDefinition>& defs, int records = 0) {
  kdb::TKDBDataFile f(table);
  f.SetFileName(path);
  f.CreateFile();
  f.SetFieldDefinitions(int(defs.size()), defs);
  // These arguments come back in the header bytes that the layout test reads: 1 and 2 at 193 and
  // 195, false at 172, the description at 71, 4096 at 59 and 512 at 51.
  f.UpdateHeader(0, 1, 2, false, kdb::TKDBDigest{}, "Transactions", 4096, 512, 0);
  f.WriteHeader(true);
  f.WriteFieldDefinitions();
  f.InitializeBuffers();
  for (int i = 1; i <= records; ++i) {
    kdb::TKDBBuffer* b = nullptr;
    // Asking for the block one past the last appends a zeroed slot, so the loop needs no separate
    // call to grow the file. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(f.GetBuffer(nullptr, 0, f.IOBlocksUsed() + 1, false, 0, b));
    auto* r = static_cast<kdb::TKDBRecord*>(b);
    r->SetStatus(kdb::kdbRecordLive);
    r->SetID(f.GetNextRecordID());
    f.IncRecordCount();
    // The slot must be released before the flush below, which fails on a changed block that is
    // still held.
    f.PutBuffer(b);
  }
  f.FlushBuffers();
  // The first header write came before the slots existed. This second one stores the record count
  // and last record ID that the loop raised in memory.
  f.WriteHeader(true);
  f.CloseFile();
}

TEST(DataFileLayout, CreatedFileHasHeaderDefinitionsAndSlotsAtTheirOffsets) {
  TempDir dir;
  FakeTable table;
  std::string path = dir.File("trans.dat");
  // A fixed clock, noon on 5 March 2024, makes the time stamp in the header predictable. It is set
  // back right after the file is made so that later tests see the real time.
  kdb::SetClock([] { return kdb::EncodeDate(2024, 3, 5) + 0.5; });
  CreateTable(table, path, ThreeFields(), 1);
  kdb::SetClock(nullptr);

  auto bytes = kdbtest::ReadWholeFile(path);
  // Header, three definitions and one slot: 512 + 2304 + 56 = 2872 bytes.
  ASSERT_EQ(bytes.size(), 512u + 3 * 768 + 56);
  const uint8_t* p = bytes.data();
  // Header.
  EXPECT_EQ(kdb::GetLEInt32(p + 0), 2);  // two header writes
  EXPECT_EQ(p[8], 6);
  uint8_t sig[16];
  kdb::DigestToBytes(kdbtest::TestSignature(), sig);
  EXPECT_EQ(0, std::memcmp(p + 9, sig, 16));
  EXPECT_EQ(kdb::GetLEInt32(p + 25), 0);   // NextFreeRecord
  // One more than the number of slots: with a single slot in the file, the next append is number
  // 2.
  EXPECT_EQ(kdb::GetLEInt32(p + 29), 2);   // NextEndingRecord
  EXPECT_EQ(kdb::GetLEInt32(p + 33), 1);   // LastRecordID
  EXPECT_EQ(kdb::GetLEInt32(p + 41), 1);   // RecordCount
  EXPECT_EQ(kdb::GetLE16(p + 45), 56);     // RecordLength
  EXPECT_EQ(kdb::GetLE16(p + 47), 3);      // FieldCount
  EXPECT_EQ(kdb::GetLE16(p + 49), 1);      // BlobFieldCount
  EXPECT_EQ(kdb::GetLEInt32(p + 51), 512); // BlobBlockSize
  EXPECT_EQ(kdb::GetLEInt32(p + 59), 4096);
  // Stored as the date-time value less 693594.
  EXPECT_DOUBLE_EQ(kdb::GetLEDouble(p + 63) + 693594.0, kdb::EncodeDate(2024, 3, 5) + 0.5);
  // Texts are stored with a length byte in front: 12 at offset 71, then the twelve characters from
  // 72. The field names below have the same form, the length at 2 and the text from 3.
  EXPECT_EQ(p[71], 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 72), 12), "Transactions");
  EXPECT_EQ(p[172], 0);
  EXPECT_EQ(kdb::GetLE16(p + 193), 1);
  EXPECT_EQ(kdb::GetLE16(p + 195), 2);
  for (int i = 198; i < 512; ++i) ASSERT_EQ(p[i], 0) << i;
  // Definitions.
  struct {
    const char* name;
    int type, length, dataSize, offset;
  } expected[] = {{"Name", 1, 10, 11, 25}, {"Num", 6, 0, 4, 37}, {"Notes", 3, 0, 8, 42}};
  for (int i = 0; i < 3; ++i) {
    const uint8_t* d = p + 512 + i * 768;
    // Field numbers in the file count from 1, while the array here counts from 0.
    EXPECT_EQ(kdb::GetLE16(d + 0), i + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 3), d[2]), expected[i].name);
    EXPECT_EQ(d[164], expected[i].type);
    EXPECT_EQ(kdb::GetLE16(d + 166), expected[i].length);
    EXPECT_EQ(kdb::GetLE16(d + 169), expected[i].dataSize);
    EXPECT_EQ(kdb::GetLE16(d + 172), expected[i].offset);
    EXPECT_EQ(d[165], i == 2 ? kdb::kdbSubMemo : 0);
  }
  // The slot.
  const uint8_t* slot = p + 512 + 3 * 768;
  EXPECT_EQ(slot[0], 0);                      // live
  EXPECT_EQ(kdb::GetLEInt32(slot + 5), 1);    // record ID
}

TEST(DataFileLayout, DefinitionsRoundTripAndLookupsIgnoreCase) {
  TempDir dir;
  FakeTable table;
  auto defs = ThreeFields();
  defs[0].Default = "none";
  defs[0].Required = true;
  defs[0].Description = "client name";
  CreateTable(table, dir.File("t.dat"), defs);
  // A second object on the closed file, so the values below come from the stored definitions and
  // not from the vector they were written from.
  kdb::TKDBDataFile f(table);
  f.SetFileName(dir.File("t.dat"));
  f.OpenFile();
  EXPECT_EQ(f.FieldCount(), 3);
  EXPECT_EQ(f.Description(), "Transactions");
  auto* name = f.GetFieldDefinitionByName("NAME");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Default, "none");
  EXPECT_TRUE(name->Required);
  EXPECT_EQ(name->Description, "client name");
  EXPECT_EQ(name->FieldPos, 1);
  EXPECT_EQ(f.GetFieldDefinitionByNumber(3)->FieldName, "Notes");
  // The record ID and the record hash answer to field names too. Their numbers are -1 and -2 as
  // unsigned 16-bit values, and the same -1 and -2 serve as positions further down. Ordinary
  // fields count from 1, which leaves 0 to mean that no field has the name.
  EXPECT_EQ(f.GetFieldNumber("recordid"), 0xFFFF);
  EXPECT_EQ(f.GetFieldNumber("RECORDHASH"), 0xFFFE);
  EXPECT_EQ(f.GetFieldNumber("num"), 2);
  EXPECT_EQ(f.GetFieldNumber("missing"), 0);
  EXPECT_EQ(f.GetFieldDefinitionByPos(-1)->Offset, 5);
  EXPECT_EQ(f.GetFieldDefinitionByPos(-2)->DataSize, 16);
  EXPECT_EQ(f.GetFieldDefinitionByName("nothing"), nullptr);
  f.CheckHeader();  // a sound file passes
}

TEST(DataFileOpen, BadVersionSignatureOrCountIsRefused) {
  // Each case overwrites a few bytes of a sound file at one offset and expects the open to fail
  // with the given code. The version byte is normally 6, so 4 is older and 9 newer. The field
  // count is little-endian: 01 04 reads as 0x0401. A foreign signature gives the same code as a
  // newer version.
  struct Case {
    const char* what;
    int offset;
    std::vector<uint8_t> bytes;
    int code;
  } cases[] = {
      {"older version", 8, {4}, 12035},
      {"newer version", 8, {9}, 12036},
      {"foreign signature", 9, {0xAA, 0xBB}, 12036},
      {"too many fields", 47, {0x01, 0x04}, 8961},  // 1025
  };
  for (const auto& c : cases) {
    TempDir dir;
    FakeTable table;
    std::string path = dir.File("t.dat");
    CreateTable(table, path, ThreeFields());
    auto bytes = kdbtest::ReadWholeFile(path);
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + c.offset);
    kdbtest::WriteWholeFile(path, bytes);
    kdb::TKDBDataFile f(table);
    f.SetFileName(path);
    EXPECT_EQ(EngineCodeOf([&] { f.OpenFile(); }), c.code) << c.what;
  }
}

TEST(DataFileOpen, DefaultSignatureIsAccepted) {
  TempDir dir;
  FakeTable table;
  std::string path = dir.File("t.dat");
  CreateTable(table, path, ThreeFields());
  auto bytes = kdbtest::ReadWholeFile(path);
  // Replaces the signature the file was created with by the table's default one; the open takes
  // either. A result of 0 from EngineCodeOf means that no engine error was raised.
  kdb::DigestToBytes(table.DefaultSignatureDigest(), bytes.data() + 9);
  kdbtest::WriteWholeFile(path, bytes);
  kdb::TKDBDataFile f(table);
  f.SetFileName(path);
  EXPECT_EQ(EngineCodeOf([&] { f.OpenFile(); }), 0);
}

TEST(DataFileDefinitions, RecordLengthAndBlobLimits) {
  FakeTable table;
  kdb::TKDBDataFile f(table);
  EXPECT_EQ(EngineCodeOf([&] { f.SetFieldDefinitions(3, ThreeFields()); }), 0);
  EXPECT_EQ(f.RecordLength(), 56);

  std::vector<kdb::TKDBFieldDefinition> blobs;
  for (int i = 0; i < 256; ++i)
    blobs.push_back(Field(0, "B" + std::to_string(i), kdb::kdbBlob, 0, 0));
  // Laid out again after each change to the list, since every added field needs an offset. At 9
  // bytes a BLOB, 256 of them give 25 + 2304 = 2329 bytes, far below the record size limit, so it
  // is the number of BLOBs that decides here.
  blobs = LaidOut(blobs);
  EXPECT_EQ(EngineCodeOf([&] { f.SetFieldDefinitions(256, blobs); }), 0);
  blobs.push_back(Field(0, "B256", kdb::kdbBlob, 0, 0));
  blobs = LaidOut(blobs);
  EXPECT_EQ(EngineCodeOf([&] { f.SetFieldDefinitions(257, blobs); }), kdb::kErrBlobLimit);

  // 25 + (L + 1): 65,528 fits exactly, 65,529 before rounding does not.
  auto wide = [](int length) {
    // The offset is given by hand because there is just one field. 25 + 1 + 65502 = 65528 is
    // already a multiple of 8. One byte more would round up to 65536, which the 16-bit record
    // length in the header cannot hold.
    kdb::TKDBFieldDefinition d = Field(1, "Raw", kdb::kdbBytes, uint16_t(length), 25);
    return std::vector<kdb::TKDBFieldDefinition>{d};
  };
  EXPECT_EQ(EngineCodeOf([&] { f.SetFieldDefinitions(1, wide(65502)); }), 0);
  EXPECT_EQ(f.RecordLength(), 65528);
  EXPECT_EQ(EngineCodeOf([&] { f.SetFieldDefinitions(1, wide(65503)); }), kdb::kErrMaxRecordSize);
}

TEST(DataFileCounters, ClearHeaderEmptiesTheTable) {
  TempDir dir;
  FakeTable table;
  std::string path = dir.File("t.dat");
  CreateTable(table, path, ThreeFields(), 3);
  kdb::TKDBDataFile f(table);
  f.SetFileName(path);
  f.SetExclusive(true);
  f.OpenFile();
  EXPECT_EQ(f.RecordCount(), 3);
  // Clearing resets the counters, and once the header is written the file ends right after its
  // definitions: the three slots are gone but the fields stay. Numbering of slots and record IDs
  // then starts again from 1.
  f.ClearHeader();
  f.WriteHeader(true);
  EXPECT_EQ(f.GetSize(), 512 + 3 * 768);
  EXPECT_EQ(f.GetNextFreeRecordNumber(), 1);
  EXPECT_EQ(f.GetNextRecordID(), 1);
  EXPECT_EQ(f.RecordCount(), 0);
}

TEST(DataFileCounters, IdentifiersWrapToOne) {
  FakeTable table;
  kdb::TKDBDataFile f(table);
  // One below the largest 32-bit value: the first call reaches 2147483647, and the next goes to 1
  // instead of overflowing to a negative number or giving 0.
  f.SetLastRecordID(2147483646);
  EXPECT_EQ(f.GetNextRecordID(), 2147483647);
  EXPECT_EQ(f.GetNextRecordID(), 1);
  f.SetLastAutoIncID(2147483647);
  EXPECT_EQ(f.GetNextAutoIncID(), 1);
  f.SetLastBlobSignature(2147483647);
  EXPECT_EQ(f.GetNextBlobSignature(), 1);
  // With a free slot recorded, its number is handed out instead of the end of the file.
  f.SetNextFreeRecordNumber(7);
  EXPECT_EQ(f.GetNextFreeRecordNumber(), 7);
}

TEST(DataFileLocks, RecordTableAndSemaphoreBytes) {
  TempDir dir;
  FakeTable table;
  std::string path = dir.File("t.dat");
  CreateTable(table, path, ThreeFields(), 1);
  kdb::TKDBDataFile f(table);
  f.SetFileName(path);
  f.OpenFile();
  kdb::TKDBEngineFile probe;  // another session on the same file
  probe.SetFileName(path);
  probe.OpenFile();

  // Locks are single bytes near the top of the 64-bit range, far beyond any data. Record n is at
  // 9223372036854775807 - n, so record 5 ends in 802 and record 4 in 803. The last argument of
  // LockRegion takes the lock when true and releases it when false.
  ASSERT_TRUE(f.LockRecord(5));
  EXPECT_FALSE(probe.LockRegion(9223372036854775802LL, 1, true));
  EXPECT_TRUE(probe.LockRegion(9223372036854775803LL, 1, true));  // record 4
  EXPECT_FALSE(f.LockTable());  // a record of the table is held
  EXPECT_TRUE(probe.LockRegion(9223372036854775803LL, 1, false));
  EXPECT_TRUE(f.UnlockRecord(5));

  // Both record locks had to be released first. The table lock covers the record bytes down to
  // 9223372036854775807 - 1000000000, and the semaphores start one byte below that, so a semaphore
  // can still be taken while the table is locked.
  ASSERT_TRUE(f.LockTable());
  EXPECT_FALSE(probe.LockRegion(9223372035854775807LL, 1, true));  // the lowest record byte
  EXPECT_TRUE(probe.LockRegion(9223372035854775806LL, 1, true));   // semaphore 1, below it
  // The probe has held this byte since the line above, so semaphore 1 is refused while its
  // neighbour 2 is still free.
  EXPECT_FALSE(f.LockSemaphore(1));
  EXPECT_TRUE(f.LockSemaphore(2));
  EXPECT_TRUE(f.UnlockTable());
  EXPECT_TRUE(f.LockRecord(1));
}

TEST(DataFileTypes, ValidDefaultTexts) {
  // The keywords are accepted in either case and must suit the type: a date can fill a time stamp,
  // but a time cannot fill a date. 70000 is over the limits of both 16-bit types, 32767 and 65535.
  // A BLOB takes only an empty default, and a decimal needs a point, not a comma.
  struct {
    const char* text;
    int type;
    bool valid;
  } cases[] = {
      {"current_timestamp", kdb::kdbTimeStamp, true},
      {"CURRENT_DATE", kdb::kdbDate, true},
      {"CURRENT_DATE", kdb::kdbTimeStamp, true},
      {"CURRENT_TIME", kdb::kdbDate, false},
      {"2024-03-05", kdb::kdbDate, true},
      {"2024-13-05", kdb::kdbDate, false},
      {"70000", kdb::kdbInteger, true},
      {"70000", kdb::kdbSmallInt, false},
      {"70000", kdb::kdbWord, false},
      {"-1", kdb::kdbSmallInt, true},
      {"-1", kdb::kdbWord, false},
      {"x", kdb::kdbBlob, false},
      {"", kdb::kdbBlob, true},
      {"true", kdb::kdbBoolean, true},
      {"yes", kdb::kdbBoolean, false},
      {"12.5", kdb::kdbFloat, true},
      {"12,5", kdb::kdbFloat, false},
      {"anything", kdb::kdbString, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kdb::IsValidFieldValue(c.text, c.type), c.valid) << c.text << " " << c.type;
}

TEST(DataFileTypes, StoredSizes) {
  // The fourth number is the size for the given length, the fifth the size for the type alone,
  // where no length is known. A string needs one byte more than its text: 10 gives 11, and 21 with
  // two-byte characters. Bytes and VarBytes add nothing to their length.
  struct {
    int type, sub, length, dataSize, defaultSize;
  } cases[] = {
      {kdb::kdbString, 0, 10, 11, 513},     {kdb::kdbString, kdb::kdbSubWideChar, 10, 21, 256},
      {kdb::kdbString, kdb::kdbSubGUID, 38, 39, 39}, {kdb::kdbDate, 0, 0, 4, 4},
      {kdb::kdbBlob, 0, 0, 8, 513},         {kdb::kdbBoolean, 0, 0, 2, 2},
      {kdb::kdbSmallInt, 0, 0, 2, 2},       {kdb::kdbInteger, 0, 0, 4, 4},
      {kdb::kdbFloat, 0, 0, 8, 8},          {kdb::kdbBCD, 0, 0, 34, 34},
      {kdb::kdbBytes, 0, 16, 16, 513},      {kdb::kdbTime, 0, 0, 4, 4},
      {kdb::kdbTimeStamp, 0, 0, 8, 8},      {kdb::kdbWord, 0, 0, 2, 2},
      {kdb::kdbVarBytes, 0, 30, 30, 513},   {kdb::kdbLargeInt, 0, 0, 8, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kdb::FieldDataSizeFor(c.type, c.sub, c.length), c.dataSize) << c.type;
    EXPECT_EQ(kdb::GetDataTypeSize(c.type, c.sub), c.defaultSize) << c.type;
  }
}

// ---- check and repair ------------------------------------------------------------

struct RepairFixture {
  // The order of the members matters: path is built from dir, and file is made on table, so each
  // has to be declared after what it uses. Destruction runs the other way round, file first.
  TempDir dir;
  FakeTable table;
  std::string path = dir.File("t.dat");
  std::unique_ptr<kdb::TKDBDataFile> file;
  std::vector<std::string> log;

  void Open() {
    // The assignment destroys any earlier object before the new one opens the file. That makes a
    // second call start again from the bytes on disk and drops whatever was changed only in
    // memory.
    file = std::make_unique<kdb::TKDBDataFile>(table);
    file->SetFileName(path);
    file->SetExclusive(true);
    file->OpenFile();
  }
  bool Run(bool verifyOnly) {
    // Cleared so that the log holds the messages of one run only. The result is true only when
    // nothing was found, so a repair that fixes everything still returns false and a second run is
    // needed to see true.
    log.clear();
    return file->RepairHeader([&](const std::string& m) { log.push_back(m); }, verifyOnly);
  }
  void Patch(int offset, std::vector<uint8_t> bytes) {
    // Works on the file itself and not on an open object, so the tests call it before Open. The
    // bytes replace existing ones and must lie inside the file; it never grows.
    auto all = kdbtest::ReadWholeFile(path);
    std::copy(bytes.begin(), bytes.end(), all.begin() + offset);
    kdbtest::WriteWholeFile(path, all);
  }
};

TEST(DataFileRepair, NameWithADigitFirstIsReportedThenRenamed) {
  RepairFixture fx;
  auto defs = ThreeFields();
  defs[1].FieldName = "1abc";
  CreateTable(fx.table, fx.path, defs, 2);
  fx.Open();
  EXPECT_EQ(EngineCodeOf([&] { fx.file->CheckHeader(); }), kdb::kErrHeaderCorrupt);
  EXPECT_FALSE(fx.Run(true));
  EXPECT_EQ(fx.log, std::vector<std::string>{
                        "Invalid field name (first character) for field 1abc in table header"});
  EXPECT_FALSE(fx.Run(false));
  EXPECT_EQ(fx.log, std::vector<std::string>{"Invalid field name (first character) for field 1abc "
                                             "in table header, error fixed"});
  EXPECT_EQ(fx.file->GetFieldDefinitionByPos(2)->FieldName, "_1abc");
  // The repair has changed only the definitions in memory. The caller has to write them and the
  // header for the new name to reach the file.
  fx.file->WriteFieldDefinitions();
  fx.file->WriteHeader(false);
  EXPECT_TRUE(fx.Run(true));
  fx.file->CheckHeader();
}

TEST(DataFileRepair, FieldFindingsHaveTheirTexts) {
  RepairFixture fx;
  auto defs = ThreeFields();
  // The fields were laid out before this change and are not laid out again. Num still starts at
  // 37, which leaves Name 12 bytes: one in front and 11 of data, the room for ten characters. That
  // is how the true length can still be found.
  defs[0].Length = 600;                         // too long a string (its records hold ten characters)
  defs[1].FieldName = "name";                   // repeats the first name
  defs[1].Default = "abc";                      // not an integer
  defs[1].Decimals = 2;                         // not a BCD
  defs[2].Length = 5;                           // a BLOB has no length
  CreateTable(fx.table, fx.path, defs);
  fx.Open();
  EXPECT_FALSE(fx.Run(true));
  EXPECT_EQ(fx.log, (std::vector<std::string>{
                        "Invalid field length for field Name in table header (600)",
                        "Invalid field name (duplicate) for field name in table header",
                        "Invalid default value for field name in table header",
                        "Invalid field decimals for field name in table header",
                        "Invalid field length for field Notes in table header",
                    }));
  // A verification lays the header out again in memory only: the repair
  // starts from the file.
  fx.Open();
  EXPECT_FALSE(fx.Run(false));
  EXPECT_EQ(fx.log.front(), "Invalid field length for field Name in table header (600), error fixed");
  // The length the records were written with, never one that would move
  // every field after it.
  EXPECT_EQ(fx.file->GetFieldDefinitionByPos(1)->Length, 10);
  EXPECT_EQ(fx.file->GetFieldDefinitionByPos(2)->Offset, 37);
  // A repaired duplicate must pass the next check: the number in front gets a "_".
  EXPECT_EQ(fx.file->GetFieldDefinitionByPos(2)->FieldName, "_2name");
  EXPECT_EQ(fx.file->GetFieldDefinitionByPos(2)->Default, "");
  EXPECT_EQ(fx.file->GetFieldDefinitionByPos(3)->Length, 0);
  // Checks the repaired definitions as they stand in memory, since nothing has been written here.
  // Each replacement value must itself pass the rules that found the fault.
  EXPECT_TRUE(fx.Run(true)) << ::testing::PrintToString(fx.log);
}

TEST(DataFileRepair, MisalignedFileIsCutAndCountsSet) {
  RepairFixture fx;
  CreateTable(fx.table, fx.path, ThreeFields(), 3);
  auto all = kdbtest::ReadWholeFile(fx.path);
  // Three full slots of 56 bytes and 3 bytes over make 171 bytes after the definitions, so there
  // are still three whole slots and a remainder that has to go.
  all.insert(all.end(), {1, 2, 3});  // a partly written slot
  kdbtest::WriteWholeFile(fx.path, all);
  // With three slots the right value is 4. The free record pointer below is wrong for the same
  // reason: slot 7 does not exist.
  fx.Patch(29, {9, 0, 0, 0});        // NextEndingRecord
  fx.Patch(25, {7, 0, 0, 0});        // NextFreeRecord beyond the slots
  fx.Open();
  EXPECT_FALSE(fx.Run(true));
  EXPECT_EQ(fx.log, (std::vector<std::string>{
                        "Physical records not aligned on even record size boundaries",
                        "Physical record count not correct",
                        "Invalid next free record pointer",
                    }));
  EXPECT_FALSE(fx.Run(false));
  EXPECT_EQ(fx.log[0], "Physical records not aligned on even record size boundaries, error fixed");
  EXPECT_EQ(fx.file->GetSize(), 512 + 3 * 768 + 3 * 56);
  EXPECT_EQ(fx.file->IOBlocksUsed(), 3);
  EXPECT_EQ(fx.file->BlobFieldCount(), 1);
  EXPECT_TRUE(fx.Run(true));
}

// A header whose record layout the evidence cannot settle is reported and,
// by a repair, left exactly as it was (8961): a field of unknown type, a
// length over the limit that the records themselves hold, a BLOB count the
// types disagree with.
TEST(DataFileRepair, AHeaderTheEvidenceCannotSettleIsLeftAsItWas) {
  // define changes the fields before the file is created, patches overwrite bytes afterwards, and
  // reason is the message expected in the log.
  struct Case {
    const char* what;
    std::function<void(std::vector<kdb::TKDBFieldDefinition>&)> define;
    std::vector<std::pair<int, std::vector<uint8_t>>> patches;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"an unknown type", [](auto& d) { d[1].DataType = 0; }, {},
       "Invalid field data type (Unknown) for field Num in table header (0)"},
      {"a length over the limit the records hold",
       [](auto& d) {
         d[0].Length = 600;
         // Unlike the repair test above, the fields are laid out again, so the offsets and the
         // slots really have room for 600 characters. Nothing in the file points to a shorter
         // length.
         d = LaidOut(d);
       },
       {}, "Invalid field length for field Name in table header (600): the records hold values of that length"},
      {"a BLOB count the types disagree with", [](auto&) {}, {{49, {0, 0}}},
       "Invalid BLOB field count in table header (0): the field types give 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RepairFixture fx;
    auto defs = ThreeFields();
    c.define(defs);
    CreateTable(fx.table, fx.path, defs, 2);
    for (const auto& [at, bytes] : c.patches) fx.Patch(at, bytes);
    // Taken after the patches, so the comparison at the end is with the damaged file and not with
    // a sound one.
    const auto before = kdbtest::ReadWholeFile(fx.path);
    fx.Open();
    EXPECT_FALSE(fx.Run(true));
    EXPECT_FALSE(fx.file->LayoutTrusted());
    EXPECT_NE(std::find(fx.log.begin(), fx.log.end(), c.reason), fx.log.end()) << ::testing::PrintToString(fx.log);
    // Here the repair raises an error instead of returning false. The messages were passed on one
    // by one as they were found, so the log can still be searched afterwards.
    EXPECT_EQ(EngineCodeOf([&] { fx.Run(false); }), kdb::kErrHeaderCorrupt);
    EXPECT_NE(std::find(fx.log.begin(), fx.log.end(), c.reason + ", error cannot be fixed"), fx.log.end())
        << ::testing::PrintToString(fx.log);
    EXPECT_FALSE(fx.file->HeaderIsDirty());
    EXPECT_FALSE(fx.file->FieldsAreDirty());
    // Closed before the bytes are compared, so that anything written on closing would show up as a
    // difference.
    fx.file->CloseFile();
    EXPECT_EQ(kdbtest::ReadWholeFile(fx.path), before);
  }
}

}  // namespace

namespace {

TEST(DataFileRecords, EncryptedTableEnciphersDefinitionsAndSlotsButNotTheHeader) {
  TempDir dir;
  FakeTable table;
  std::string path = dir.File("secret.dat");
  {
    kdb::TKDBDataFile f(table);
    f.SetFileName(path);
    f.CreateFile();
    auto defs = ThreeFields();
    f.SetFieldDefinitions(3, defs);
    // Encryption is switched on here, before the definitions are written, because they are the
    // first part of the file to be enciphered.
    f.UpdateHeader(0, 0, 0, true, kdb::CalcStringDigest("pw"), "", 4096, 512, 0);
    f.WriteHeader(true);
    f.WriteFieldDefinitions();
    f.InitializeBuffers();
    kdb::TKDBBuffer* b = nullptr;
    ASSERT_TRUE(f.GetBuffer(nullptr, 0, 1, false, 0, b));
    static_cast<kdb::TKDBRecord*>(b)->SetID(77);
    f.PutBuffer(b);
    f.FlushBuffers();
    f.WriteHeader(true);
  }
  auto bytes = kdbtest::ReadWholeFile(path);
  EXPECT_EQ(bytes[8], 6);                          // header plain
  EXPECT_EQ(bytes[172], 1);
  // The fake table's cipher turns each byte over with 0xA5, so the expected values can be worked
  // out by hand. This is the first letter of the first field name, after its two-byte number and
  // length byte.
  EXPECT_EQ(bytes[512 + 3], 'N' ^ 0xA5);           // definitions enciphered
  // 2816 is 512 + 3 * 768, where the first slot begins, and the record ID is at byte 5 of it. Its
  // four bytes are each combined with 0xA5, hence the repeated pattern.
  EXPECT_EQ(kdb::GetLEInt32(bytes.data() + 2816 + 5), 77 ^ int32_t(0xA5A5A5A5));

  kdb::TKDBDataFile f(table);
  f.SetFileName(path);
  f.OpenFile();
  EXPECT_EQ(f.GetFieldDefinitionByPos(1)->FieldName, "Name");
  kdb::TKDBBuffer* b = nullptr;
  ASSERT_TRUE(f.GetBuffer(nullptr, 0, 1, false, 0, b));
  EXPECT_EQ(static_cast<kdb::TKDBRecord*>(b)->ID(), 77);
  f.PutBuffer(b);
}

TEST(DataFileRecords, SlotPropertiesAndWhatMarksThemChanged) {
  FakeTable table;
  kdb::TKDBDataFile f(table);
  f.SetFieldDefinitions(3, ThreeFields());
  // The returned owner must outlive r, which only points into it. No file is needed, but the
  // definitions are, as they give the slot its size.
  auto buffer = f.CreateBuffer();
  auto* r = static_cast<kdb::TKDBRecord*>(buffer.get());
  r->Initialize(0);
  r->SetOriginalNumber(12);
  EXPECT_FALSE(r->IsDirty());
  EXPECT_EQ(r->NextFreeNumber(), 0);  // a live slot has no chain link
  // Setting the status marks the slot as changed, which setting the number above did not. The free
  // link and the original number are one stored value: it reads as a link only while the slot is
  // deleted, so 12 appears now and a link of 3 changes the original number too.
  r->SetStatus(kdb::kdbRecordDeleted);
  EXPECT_TRUE(r->IsDirty());
  EXPECT_EQ(r->NextFreeNumber(), 12);
  r->SetNextFreeNumber(3);
  EXPECT_EQ(r->OriginalNumber(), 3);
  kdb::TKDBDigest h = kdb::CalcStringDigest("x");
  r->SetHash(h);
  EXPECT_TRUE(kdb::DigestsEqual(r->Hash(), h));
  EXPECT_EQ(r->Size(), 56);
}

TEST(DataFileRecords, InMemoryTableKeepsItsRecordsAfterClosing) {
  FakeTable table;
  const std::string name = "Memory\\work.dat";
  {
    kdb::TKDBDataFile f(table);
    f.SetInMemory(true);
    f.SetFileName(name);
    f.CreateFile();
    f.SetFieldDefinitions(3, ThreeFields());
    f.WriteHeader(true);
    f.WriteFieldDefinitions();
    f.InitializeBuffers();
    for (int i = 1; i <= 3; ++i) {
      kdb::TKDBBuffer* b = nullptr;
      ASSERT_TRUE(f.GetBuffer(nullptr, 0, i, false, 0, b));
      // The status is not set, because an appended slot is all zeros and 0 means live.
      static_cast<kdb::TKDBRecord*>(b)->SetID(i * 10);
      f.PutBuffer(b);
    }
    f.FlushBuffers();
    f.WriteHeader(true);
  }
  kdb::TKDBDataFile f(table);
  f.SetInMemory(true);
  f.SetFileName(name);
  f.OpenFile();
  EXPECT_EQ(f.IOBlocksUsed(), 3);
  EXPECT_EQ(f.GetSize(), 512 + 3 * 768 + 3 * 56);
  f.CheckHeader();
  kdb::TKDBBuffer* b = nullptr;
  ASSERT_TRUE(f.GetBuffer(nullptr, 0, 2, false, 0, b));
  EXPECT_EQ(static_cast<kdb::TKDBRecord*>(b)->ID(), 20);
  f.PutBuffer(b);
  f.CloseFile();
  // The contents outlive the objects that used them, so they are deleted here to keep them from a
  // later test in the same process.
  f.DeleteFile();
}

}  // namespace

namespace {

// The free chain as the cursor keeps it: a deleted slot gets status 1 and the
// old head in bytes 1-4 and becomes the head; an append takes the head.
TEST(DataFileRecords, FreeChainIsLastInFirstOutOnDisk) {
  TempDir dir;
  FakeTable table;
  std::string path = dir.File("t.dat");
  CreateTable(table, path, ThreeFields(), 4);
  kdb::TKDBDataFile f(table);
  f.SetFileName(path);
  f.OpenFile();
  auto remove = [&](int32_t n) {
    kdb::TKDBBuffer* b = nullptr;
    ASSERT_TRUE(f.GetBuffer(nullptr, 0, n, false, 0, b));
    auto* r = static_cast<kdb::TKDBRecord*>(b);
    r->SetStatus(kdb::kdbRecordDeleted);
    // The old head has to be read before the next line replaces it. From an empty chain, removing
    // 2 stores link 0 and head 2; removing 3 then stores link 2 and head 3.
    r->SetNextFreeNumber(f.Header().NextFreeRecord);
    f.SetNextFreeRecordNumber(n);
    f.DecRecordCount();
    f.PutBuffer(b);
  };
  remove(2);
  remove(3);
  f.FlushBuffers();
  f.WriteHeader(true);
  auto bytes = kdbtest::ReadWholeFile(path);
  const size_t slots = 512 + 3 * 768;
  EXPECT_EQ(kdb::GetLEInt32(bytes.data() + 25), 3);  // the head
  // Slot n begins (n - 1) * 56 bytes after the definitions, so this is the status byte of slot 3.
  EXPECT_EQ(bytes[slots + 2 * 56], 1);
  EXPECT_EQ(kdb::GetLEInt32(bytes.data() + slots + 2 * 56 + 1), 2);  // slot 3 -> 2
  EXPECT_EQ(kdb::GetLEInt32(bytes.data() + slots + 1 * 56 + 1), 0);  // slot 2 ends it
  EXPECT_EQ(kdb::GetLEInt32(bytes.data() + 41), 2);

  std::vector<int32_t> taken;
  for (int i = 0; i < 3; ++i) {
    const bool fromChain = f.Header().NextFreeRecord != 0;
    int32_t n = f.GetNextFreeRecordNumber();
    taken.push_back(n);
    kdb::TKDBBuffer* b = nullptr;
    ASSERT_TRUE(f.GetBuffer(nullptr, 0, n, false, 0, b));
    auto* r = static_cast<kdb::TKDBRecord*>(b);
    // The link must be read before the slot becomes live, since a live slot reports 0. Otherwise
    // taking slot 3 would set the head to 0 and slot 2 would be lost from the chain.
    if (fromChain) f.SetNextFreeRecordNumber(r->NextFreeNumber());
    r->SetStatus(kdb::kdbRecordLive);
    f.PutBuffer(b);
  }
  // Taking 3 makes 2 the head and taking 2 leaves the chain empty, so the third number comes from
  // the end of the file, one past its four slots.
  EXPECT_EQ(taken, (std::vector<int32_t>{3, 2, 5}));
}

}  // namespace
