// Upgrade of tables written in the older file formats, built here byte by
// byte, to the current format.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/lib/kdb_currency.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/storage/kdb_blob_file.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"
#include "engine/storage/kdb_file.h"
#include "tests/support/kdb_table_check.h"

using namespace kdb;
namespace fs = std::filesystem;

namespace {

// Row count shared by the writer and the checks: the expected record totals, index orders and last
// BLOB signature (3 * 2 = 6) below assume three rows.
constexpr int kSlots = 3;
constexpr int kOlderBlockSize = 64;
// Each block spends 18 bytes on its header: previous block, next block, bytes used, signature and
// total value size. That leaves 64 - 18 = 46 bytes for data.
constexpr int kOlderBlockData = kOlderBlockSize - 18;
// Field numbers count from 1 and must follow the order of the list in Fields(); the slot offsets
// are looked up with the number minus one.
constexpr uint16_t kNum = 1, kName = 2, kPrice = 3, kNote = 4, kPic = 5, kReserved = 6, kStamp = 7;

// The first letter runs backwards while the record number rises: Citem1, Bitem2, Aitem3. An index
// on the name therefore has to return the records as 3, 2, 1, which cannot be mistaken for slot
// order.
std::string NameOf(int i) { return std::string(1, char('D' - i)) + "item" + std::to_string(i); }
// Prices as an older table keeps them: digits, then the number of decimals.
int64_t ScaledPrice(int i) { return (int64_t(i) * 1000 + 25) * 10 + 2; }  // i0.25
// The bytes depend on both position and record, so a chain joined in the wrong order or given to
// the wrong record shows up. For record 1 the first block starts with 31 and the second, at k =
// 46, with 322 + 31 = 353, stored as 97.
std::vector<uint8_t> NoteOf(int i) {
  std::vector<uint8_t> note(100 + size_t(i));  // three blocks of 46 bytes
  for (size_t k = 0; k < note.size(); ++k) note[k] = uint8_t(k * 7 + size_t(i) * 31);
  return note;
}
// Record 2 has no picture.
std::vector<uint8_t> PicOf(int i) { return i == 2 ? std::vector<uint8_t>{} : std::vector<uint8_t>(10, uint8_t(i)); }

// Writes a length byte followed by the characters, with no terminator. The caller must leave room
// for size + 1 bytes, and a length over 255 would not fit the length byte.
void PutString(uint8_t* p, const std::string& s) {
  p[0] = uint8_t(s.size());
  std::memcpy(p + 1, s.data(), s.size());
}

struct OlderField {
  std::string Name;
  uint8_t Type, SubType, Length, Decimals;
  std::string Default;
};

// The table has traps among its plain fields: a name that is now reserved, a BLOB subtype the
// upgrade has to turn into 0, and a default in the old spelling "now".
const std::vector<OlderField>& Fields() {
  static const std::vector<OlderField> f = {
      {"Num", kdbInteger, 0, 0, 0, ""},
      {"Name", kdbString, 0, 10, 0, ""},
      {"Price", kdbBCD, 0, 0, 2, "1.5"},
      {"Note", kdbBlob, kdbSubMemo, 0, 0, ""},
      {"Pic", kdbBlob, 9, 0, 0, ""},  // an unknown BLOB subtype
      {"recordid", kdbInteger, 0, 0, 0, ""},
      {"Stamp", kdbTimeStamp, 0, 0, 0, "now"},
  };
  return f;
}

// The value bytes of a field in an older slot.
int OlderWidth(const OlderField& f, int version) {
  // Up to version 3 a slot keeps only a 4-byte block reference; from version 4 on a 4-byte
  // signature follows it.
  if (f.Type == kdbBlob) return version <= 3 ? 4 : 8;
  // Up to version 4 a price is a 64-bit scaled integer. Version 5 already stores a TBcd, so its
  // width comes from SetFieldDataSize like that of the remaining types.
  if (f.Type == kdbBCD && version <= 4) return 8;
  TKDBFieldDefinition d;
  d.DataType = f.Type;
  d.SubType = f.SubType;
  d.Length = f.Length;
  d.Decimals = f.Decimals;
  SetFieldDataSize(d);
  return d.DataSize;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
// A file that cannot be opened reads as an empty vector rather than an error, so a missing file
// shows up only when the expected bytes are not empty.
std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Describes one table for WriteOlderTable. The defaults give a complete version 3 table, and a
// test names just the members it wants different.
struct OlderTable {
  int Version = 3;
  bool Encrypted = false;
  bool WithIndex = true;
  bool ShortBlobFile = false;  // the BLOB file stops after its first block
};

// Writes "old" in the older format: three records, a primary index on Num,
// a secondary one on Name, two BLOB fields.
void WriteOlderTable(const fs::path& dir, const OlderTable& t) {
  const int v = t.Version;
  // Version 3 widened the field definitions from 265 to 768 bytes and the index definitions from
  // 76 to 120, which moves several members inside them. Every "wide" choice below follows from
  // this.
  const bool wide = v >= 3;
  const int defSize = wide ? 768 : 265;
  const auto& fields = Fields();
  std::vector<uint16_t> offsets;
  // Fields start after a 9-byte slot header, so Num lies at offset 9. Each field then takes one
  // flag byte plus its value width.
  int recordLength = 9;
  for (const auto& f : fields) {
    offsets.push_back(uint16_t(recordLength));
    recordLength += 1 + OlderWidth(f, v);
  }
  recordLength += 3;  // older slots may carry a few spare bytes

  // BLOB file: values one after another in chains of blocks.
  auto ref = [&](int block) { return v <= 4 ? (block == 0 ? 0 : 512 + (block - 1) * kOlderBlockSize) : block; };
  // The first 512 bytes are the file header. They are filled in after the slots are built, because
  // the next free block is known only then.
  std::vector<uint8_t> blob(512, 0);
  int nextBlock = 1;
  // Splits a value over as many blocks as it needs and returns the number of the first. Blocks are
  // appended in number order, which is what makes the offsets computed by ref() correct: block 2
  // really starts at 512 + 64 = 576.
  auto storeBlob = [&](const std::vector<uint8_t>& value, int32_t signature) {
    const int first = nextBlock;
    // Rounds up: the 101 bytes of note 1 give (101 + 45) / 46 = 3 blocks, holding 46, 46 and 9
    // bytes. A 10-byte picture takes one.
    const int count = int((value.size() + kOlderBlockData - 1) / kOlderBlockData);
    for (int b = 0; b < count; ++b) {
      std::vector<uint8_t> block(kOlderBlockSize, 0);
      const int number = nextBlock++;
      const size_t from = size_t(b) * kOlderBlockData;
      const size_t n = std::min<size_t>(kOlderBlockData, value.size() - from);
      // Zero marks both ends of the chain. In version 3, block 2 of note 1 points back to 512 and
      // on to 640; in version 5 the same links are the block numbers 1 and 3.
      PutLEInt32(&block[0], b == 0 ? 0 : ref(number - 1));
      PutLEInt32(&block[4], b + 1 < count ? ref(number + 1) : 0);
      PutLE16(&block[8], uint16_t(n));
      // Only the first block carries the signature and the total size; later blocks leave these
      // eight bytes zero.
      if (b == 0) {
        PutLEInt32(&block[10], signature);
        PutLEInt32(&block[14], int32_t(value.size()));
      }
      std::memcpy(&block[18], value.data() + from, n);
      blob.insert(blob.end(), block.begin(), block.end());
    }
    return first;
  };

  std::vector<uint8_t> slots;
  for (int n = 1; n <= kSlots; ++n) {
    std::vector<uint8_t> slot(size_t(recordLength), 0);
    PutLEInt32(&slot[5], n);  // record ID
    // Points at the field's flag byte, where 1 means a value is present; the value starts one byte
    // later. Fields left untouched keep flag 0, so Stamp is null in every record.
    auto at = [&](uint16_t field) { return &slot[offsets[field - 1]]; };
    at(kNum)[0] = 1;
    PutLEInt32(at(kNum) + 1, n * 100);
    at(kName)[0] = 1;
    std::memcpy(at(kName) + 1, NameOf(n).data(), NameOf(n).size());
    at(kPrice)[0] = 1;
    if (v <= 4) PutLEInt64(at(kPrice) + 1, ScaledPrice(n));
    else {
      const TBcd bcd = CurrencyToBCD(2, ScaledDigitsToCurrency(ScaledPrice(n)));
      std::memcpy(at(kPrice) + 1, &bcd, sizeof bcd);
    }
    int k = 0;
    for (uint16_t field : {kNote, kPic}) {
      // Counts before the empty check, so a missing picture still uses up its number. Record 2
      // skips signature 4, and record 3 gets 5 and 6.
      ++k;
      const auto value = field == kNote ? NoteOf(n) : PicOf(n);
      if (value.empty()) continue;
      const int32_t signature = (n - 1) * 2 + k;
      // Formats up to version 3 have no signature in the slot, so the block gets 0 as well. The
      // upgrade has to produce the numbers itself, and the version test expects the same ones as
      // for versions 4 and 5.
      const int first = storeBlob(value, v <= 3 ? 0 : signature);
      at(field)[0] = 1;
      PutLEInt32(at(field) + 1, ref(first));
      if (v >= 4) PutLEInt32(at(field) + 5, signature);
    }
    // The user's own "recordid" holds -n while the slot header holds n, so confusing the two
    // during the upgrade would change the value.
    at(kReserved)[0] = 1;
    PutLEInt32(at(kReserved) + 1, -n);
    slots.insert(slots.end(), slot.begin(), slot.end());
  }
  PutLEInt32(&blob[0], 7);
  PutLEInt32(&blob[9], 0);
  // Reference to the first block past the end. The three records use 3 + 1, 3 and 3 + 1 blocks, so
  // nextBlock is 12: stored as 512 + 11 * 64 = 1216 up to version 4, and as 12 in version 5.
  PutLEInt32(&blob[13], ref(nextBlock));
  // Cuts the file to 576 bytes, exactly where the second block of note 1 would begin, so following
  // that chain runs off the end.
  if (t.ShortBlobFile) blob.resize(512 + kOlderBlockSize);

  std::vector<uint8_t> data(127, 0);
  PutLEInt32(&data[0], 11);
  PutLEInt32(&data[4], kOlderBlockSize);
  data[8] = uint8_t(v);
  PutLEInt32(&data[13], kSlots + 1);
  PutLEInt32(&data[17], kSlots);
  PutLE16(&data[21], uint16_t(recordLength));
  PutLE16(&data[23], uint16_t(fields.size()));
  PutLE16(&data[25], 2);
  PutString(&data[35], "Older stock");
  // Sets the flag alone; the slots stay in plain form. That is enough for tests in which the table
  // must be refused because of its header.
  data[86] = t.Encrypted ? 1 : 0;
  PutLE16(&data[103], 1033);
  PutLE16(&data[107], 3);
  PutLE16(&data[109], 4);
  PutLEInt32(&data[112], v >= 4 ? kSlots * 2 : 0);
  for (size_t i = 0; i < fields.size(); ++i) {
    std::vector<uint8_t> def(size_t(defSize), 0);
    const auto& f = fields[i];
    PutLE16(&def[0], uint16_t(i + 1));
    PutString(&def[2], f.Name);
    def[84] = f.Type;
    def[85] = f.SubType;
    def[86] = f.Length;
    def[87] = f.Decimals;
    // Wide definitions hold the decimals a second time, which pushes the slot offset from byte 88
    // to 90 and the default text from 194 to 196.
    if (wide) def[89] = f.Decimals;
    PutLE16(&def[wide ? 90 : 88], offsets[i]);
    // The newest older format already wrote defaults in today's form.
    PutString(&def[wide ? 196 : 194],
              v == 5 && f.Default == "now" ? std::string("CURRENT_TIMESTAMP") : f.Default);
    data.insert(data.end(), def.begin(), def.end());
  }
  // The slots follow the header and the seven definitions directly: at 127 + 7 * 768 = 5503 in a
  // wide file, and at 127 + 7 * 265 = 1982 in a narrow one.
  data.insert(data.end(), slots.begin(), slots.end());
  WriteFile(dir / "old.dat", data);
  WriteFile(dir / "old.blb", blob);

  if (!t.WithIndex) return;
  // Only definitions are written, with no keys behind them, so the index orders checked after an
  // upgrade have to come from the records themselves.
  std::vector<uint8_t> index(size_t(wide ? 4096 : 2560), 0);
  PutLEInt32(&index[0], 5);
  index[13] = 1;
  const int idxSize = wide ? 120 : 76;
  TKDBFieldDefinition num, name;
  num.DataType = kdbInteger;
  SetFieldDataSize(num);
  name.DataType = kdbString;
  name.Length = 10;
  SetFieldDataSize(name);
  // Key sizes add one byte to the field's key size. The index on Name is not unique, so its keys
  // also carry the record ID suffix.
  struct { std::string Name; uint16_t Field, KeySize; bool Unique; } defs[2] = {
      {"", kNum, uint16_t(GetFieldKeySize(num) + 1), true},
      {"ByName", kName, uint16_t(GetFieldKeySize(name) + 1 + kRecordIDSuffixSize), false}};
  for (int i = 0; i < 2; ++i) {
    uint8_t* p = &index[14 + size_t(i) * idxSize];
    PutString(p, defs[i].Name);
    // The key size grew from one byte to two in the wide layout, which shifts the unique flag, the
    // field count and the field number after it.
    if (wide) PutLE16(p + 31, defs[i].KeySize);
    else p[31] = uint8_t(defs[i].KeySize);
    p[wide ? 35 : 34] = defs[i].Unique ? 1 : 0;
    p[wide ? 37 : 35] = 1;
    PutLE16(p + (wide ? 54 : 36), defs[i].Field);
  }
  WriteFile(dir / "old.idx", index);
}

struct Upgrade {
  std::vector<std::string> Log;
  bool Has(const std::string& line) const {
    return std::find(Log.begin(), Log.end(), line) != Log.end();
  }
};

// Upgrades through a cursor that is never opened here and collects the log lines. Engine errors
// pass through to the caller, and the log collected so far is then lost. The optional callback
// lets a test throw from inside the upgrade.
Upgrade RunUpgrade(kdbtest::Shop& s, const std::string& table,
                   std::function<void()> onSwapped = nullptr) {
  Upgrade u;
  TKDBCursor c(*s.db);
  c.SetTableName(table);
  c.SetExclusive(true);
  c.OnLog = [&](const std::string& line) { u.Log.push_back(line); };
  c.OnUpgradeSwapped = std::move(onSwapped);
  c.UpgradeTable(true, true);
  return u;
}

std::set<std::string> FilesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::vector<uint8_t> ReadBlob(TKDBCursor& c, uint16_t field, uint8_t* rec) {
  // The flag byte is tested first because a null field has no BLOB to open. The empty result
  // matches what PicOf returns for record 2.
  if (rec[c.GetFieldDefinition(field)->Offset] == 0) return {};
  const int32_t size = c.Blobs().OpenBlob(field, rec, kdbBlobRead, false, false);
  std::vector<uint8_t> value(static_cast<size_t>(size));
  c.Blobs().GetBlob(field, rec, 0, value.data(), size, false);
  c.Blobs().FreeBlob(field, rec, false, false);
  return value;
}

class UpgradeVersions : public ::testing::TestWithParam<int> {};

// Upgrades one older version, then checks the kept files, the header facts, both index orders,
// every stored value and BLOB, and finally runs a repair pass over the result.
TEST_P(UpgradeVersions, EveryRecordFieldIndexAndBlobSurvives) {
  const int version = GetParam();
  kdbtest::Shop s;
  const fs::path dir = s.dir.Path();
  WriteOlderTable(dir, {.Version = version});
  const auto olderData = ReadFileBytes(dir / "old.dat");

  const Upgrade u = RunUpgrade(s, "old");
  EXPECT_TRUE(u.Has("Field name 'recordid' is a reserved field name and has been changed to "
                    "'_recordid'"));
  EXPECT_TRUE(u.Has("3 records of old upgraded to latest table version 4.00"));
  // The older files stay, unchanged, under the upgrade extensions.
  EXPECT_EQ(ReadFileBytes(dir / "old.dup"), olderData);
  EXPECT_TRUE(fs::exists(dir / "old.iup"));
  EXPECT_TRUE(fs::exists(dir / "old.bup"));
  // No work file is left behind.
  EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"kdb.lck", "orders.dat", "orders.idx", "old.dat",
                                                 "old.idx", "old.blb", "old.dup", "old.iup",
                                                 "old.bup"}));

  TKDBCursor c(*s.db);
  c.SetTableName("old");
  c.OpenCursor();
  EXPECT_EQ(c.Description(), "Older stock");
  EXPECT_EQ(c.UserMajorVersion(), 3);
  EXPECT_EQ(c.LocaleID(), MakeLocaleID(1033, 0));
  EXPECT_EQ(c.GetFieldDefinition(kReserved)->FieldName, "_recordid");
  EXPECT_EQ(c.GetFieldDefinition(kPic)->SubType, 0);
  EXPECT_EQ(c.GetFieldDefinition(kStamp)->Default, "CURRENT_TIMESTAMP");
  EXPECT_EQ(c.GetFieldDefinition(kPrice)->Default, "1.5");
  EXPECT_EQ(c.TotalRecordCount(), kSlots);
  // Secondary index order: names run backwards to the record order.
  c.SetIndexName("ByName");
  std::vector<uint8_t> rec(c.RecordSize());
  std::vector<int> order;
  c.SetToBegin();
  while (c.GetNextRecord(rec.data()) == 0) {
    uint8_t value[4] = {};
    bool blank = false;
    c.GetField(kNum, rec.data(), value, blank);
    // Num holds n * 100, so the division recovers the record number, from which every other
    // expected value is computed.
    const int n = GetLEInt32(value) / 100;
    order.push_back(n);
    char name[11] = {};
    c.GetField(kName, rec.data(), reinterpret_cast<uint8_t*>(name), blank);
    EXPECT_EQ(std::string(name), NameOf(n));
    TBcd bcd{};
    c.GetField(kPrice, rec.data(), reinterpret_cast<uint8_t*>(&bcd), blank);
    EXPECT_EQ(BCDToCurrency(bcd), ScaledDigitsToCurrency(ScaledPrice(n))) << "record " << n;
    c.GetField(kReserved, rec.data(), value, blank);
    EXPECT_EQ(GetLEInt32(value), -n);
    EXPECT_EQ(ReadBlob(c, kNote, rec.data()), NoteOf(n)) << "record " << n;
    EXPECT_EQ(ReadBlob(c, kPic, rec.data()), PicOf(n)) << "record " << n;
    // Signatures: counted from the slots in the oldest formats, kept after.
    const uint8_t* note = rec.data() + c.GetFieldDefinition(kNote)->Offset;
    const uint8_t* pic = rec.data() + c.GetFieldDefinition(kPic)->Offset;
    // After the flag byte and the 4-byte block reference, the signature lies at offset 5 of the
    // field. Record 3 must show 5 for its note and 6 for its picture.
    EXPECT_EQ(GetLEInt32(note + 5), (n - 1) * 2 + 1);
    if (n != 2) {
      EXPECT_EQ(GetLEInt32(pic + 5), (n - 1) * 2 + 2);
    }
  }
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  // The primary index runs in the order of Num.
  c.SetIndexName("");
  order.clear();
  c.SetToBegin();
  while (c.GetNextRecord(rec.data()) == 0) order.push_back(GetLEInt32(&rec[c.GetFieldDefinition(kNum)->Offset + 1]));
  EXPECT_EQ(order, (std::vector<int>{100, 200, 300}));
  EXPECT_EQ(c.LastBlobSignature(), kSlots * 2);
  // The reading cursor has to let go of the table before the next one asks for it exclusively.
  c.CloseCursor();

  TKDBCursor check(*s.db);
  check.SetTableName("old");
  check.SetExclusive(true);
  std::vector<std::string> log;
  check.OnLog = [&](const std::string& line) { log.push_back(line); };
  EXPECT_TRUE(check.RepairTable(true, false, false, true, false, false))
      << ::testing::PrintToString(log);
}

// The range covers each change of layout: 0 to 2 use narrow definitions, 3 wide ones, 4 adds
// signatures, and 5 uses block numbers and TBcd prices.
INSTANTIATE_TEST_SUITE_P(OlderFormats, UpgradeVersions, ::testing::Values(0, 1, 2, 3, 4, 5));

// An older table that came without its index file keeps its records, but
// the indexes it had are known nowhere: the repair that ends the upgrade
// gives the rows back under the automatic primary index and its log says
// the definitions were lost (the caller defines the keys again).
TEST(Upgrade, TableWithoutIndexFileIsUpgradedSayingItsIndexesWereLost) {
  kdbtest::Shop s;
  WriteOlderTable(fs::path(s.dir.Path()), {.Version = 3, .WithIndex = false});
  const Upgrade u = RunUpgrade(s, "old");
  EXPECT_FALSE(fs::exists(fs::path(s.dir.Path()) / "old.iup"));
  bool said = false;
  for (const std::string& line : u.Log) said = said || line.rfind("Index definitions lost: ", 0) == 0;
  EXPECT_TRUE(said) << ::testing::PrintToString(u.Log);
  TKDBCursor c(*s.db);
  c.SetTableName("old");
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { c.OpenCursor(); }), 0);
  EXPECT_GT(c.TotalRecordCount(), 0);
  c.CloseCursor();
}

TEST(Upgrade, CurrentTableIsLeftAlone) {
  kdbtest::Shop s;
  // The shop's constructor made "orders" through the engine itself, so it is already in the
  // current format. The upgrade must return without an error, log one line and write nothing.
  const auto before = ReadFileBytes(fs::path(s.dir.Path()) / "orders.dat");
  const Upgrade u = RunUpgrade(s, "orders");
  EXPECT_EQ(u.Log, (std::vector<std::string>{
                       "orders is already at the highest table version of 4.00, upgrade aborted"}));
  EXPECT_EQ(ReadFileBytes(fs::path(s.dir.Path()) / "orders.dat"), before);
  EXPECT_FALSE(fs::exists(fs::path(s.dir.Path()) / "orders.dup"));
}

// Whatever stops an upgrade before its end leaves the older table exactly
// as it was, with no work file left over.
TEST(Upgrade, RefusedOrFailedUpgradeLeavesTheOlderTableAsItWas) {
  struct Case {
    const char* What;
    OlderTable Table;
    bool FailSwap;
    uint16_t Code;
  } cases[] = {
      {"encrypted", {.Version = 4, .Encrypted = true}, false, kErrTableVersion},
      {"BLOB file cut short", {.Version = 2, .ShortBlobFile = true}, false, kErrReadError},
      {"swap fails", {.Version = 5}, true, kErrAccessDenied},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.What);
    kdbtest::Shop s;
    const fs::path dir = s.dir.Path();
    WriteOlderTable(dir, k.Table);
    const auto files = FilesIn(dir);
    std::map<std::string, std::vector<uint8_t>> bytes;
    for (const auto& f : files) bytes[f] = ReadFileBytes(dir / f);
    try {
      // The callback raises the error from within the upgrade, so this case covers taking back
      // work that had already begun. The other two cases fail on the table's own contents.
      RunUpgrade(s, "old", k.FailSwap ? std::function<void()>([] {
        RaiseTableError(kErrAccessDenied, "old");
      })
                                      : nullptr);
      ADD_FAILURE() << "the upgrade went through";
    } catch (const EKDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), k.Code) << e.what();
    }
    // The list of names catches leftover or missing files, and the loop after it compares
    // contents, including those of "orders", which the upgrade has no business with.
    EXPECT_EQ(FilesIn(dir), files);
    for (const auto& f : files) EXPECT_EQ(ReadFileBytes(dir / f), bytes[f]) << f;
  }
}

TEST(Upgrade, ClosedOlderTableReportsItsHeaderFacts) {
  kdbtest::Shop s;
  WriteOlderTable(fs::path(s.dir.Path()), {.Version = 1});
  TKDBCursor c(*s.db);
  c.SetTableName("old");
  TKDBDataHeader h;
  std::string password;
  c.GetDataHeader(h, password);
  EXPECT_EQ(h.VersionNum, 1);
  EXPECT_EQ(h.Description, "Older stock");
  EXPECT_EQ(h.UserMinorVersion, 4);
  EXPECT_EQ(h.LocaleID, MakeLocaleID(1033, 0));
  EXPECT_EQ(h.BlobBlockSize, kOlderBlockSize);
  EXPECT_EQ(h.FieldCount, Fields().size());

  // Rewrites the files under the same cursor, so the second call has to read the header from disk
  // again to notice the flag.
  WriteOlderTable(fs::path(s.dir.Path()), {.Version = 1, .Encrypted = true});
  try {
    c.GetDataHeader(h, password);
    ADD_FAILURE() << "an encrypted older header was reported";
  } catch (const EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrTableVersion);
  }
}

TEST(Upgrade, ConstraintTextsTakeTodaysForms) {
  TKDBEngineManager em;
  TKDBLocaleSettings saved, settings;
  em.GetLocaleSettings(saved);
  // The format settings are the process's: the other tests get theirs back.
  struct Restore {
    // The guard holds references. It is declared after both objects, so it is destroyed before
    // them and the settings are put back even when a check throws.
    TKDBEngineManager& Engine;
    TKDBLocaleSettings& Saved;
    ~Restore() { Engine.SetLocaleSettings(Saved); }
  } restore{em, saved};
  em.GetDefaultLocaleSettings(0, settings);  // yyyy-mm-dd, hh:mm
  em.SetLocaleSettings(settings);
  // Old keywords match in any letter case and are replaced by their own meaning, not by the
  // field's type: "DATE" on a timestamp becomes CURRENT_DATE. Numbers lose trailing zeros, while
  // unknown words and empty texts pass through unchanged.
  const struct {
    std::string Text;
    uint8_t Type;
    std::string Expected;
  } cases[] = {
      {"date", kdbDate, "CURRENT_DATE"},
      {"2024-03-05", kdbDate, "2024-03-05"},
      {"Time", kdbTime, "CURRENT_TIME"},
      {"NoW", kdbTimeStamp, "CURRENT_TIMESTAMP"},
      {"DATE", kdbTimeStamp, "CURRENT_DATE"},
      {"2.50", kdbFloat, "2.5"},
      {"3.1000", kdbBCD, "3.1"},
      {"today", kdbDate, "today"},
      {"abc", kdbString, "abc"},
      {"", kdbFloat, ""},
  };
  for (const auto& k : cases)
    EXPECT_EQ(TKDBCursor::UpgradeConstraintText(k.Text, k.Type), k.Expected) << k.Text;
  EXPECT_ANY_THROW(TKDBCursor::UpgradeConstraintText("x1", kdbFloat));
}

// ---- a workstation killed in the middle of an upgrade ----

int gUpgradeWrites = 0;
int gUpgradeKillAt = 0;

// SIGKILL runs no destructors or exit handlers, so the files stay as they were at that moment. The
// counter is raised before the comparison and so starts at 1, which is why a target of 0 never
// fires.
void CountUpgradeWrite(const std::string&) {
  if (++gUpgradeWrites == gUpgradeKillAt) ::kill(::getpid(), SIGKILL);
}

// This binary again: "upgrade <k>" upgrades "old" in the folder, dying right
// before its k-th write, rename or removal (0: never); answers "ok <writes>".
struct UpgradeWriterDispatch {
  // Runs while globals are being constructed, before main. In a normal test run the flag is absent
  // and it returns at once; in the child it serves commands from standard input and never reaches
  // the tests.
  UpgradeWriterDispatch() {
    if (!kdbtest::StartedAs("--kdb-upgrade-writer")) return;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), {});
    // Arguments in /proc/self/cmdline are separated by NUL bytes. The length 21 takes in the
    // flag's 20 characters and its NUL, so the folder starts right behind it, and c_str() ends it
    // at the next NUL.
    const std::string flag("--kdb-upgrade-writer\0", 21);
    const std::string folder = all.substr(all.find(flag) + flag.size()).c_str();
    TKDBEngineManager engine;
    engine.Initialize("kdb.lck");
    auto session = std::make_unique<TKDBSessionManager>(engine);
    TKDBDatabaseManager* db = session->OpenDatabase("shop", folder, false);
    std::string line;
    while (std::getline(std::cin, line)) {
      // Skips the 8 characters of "upgrade " to reach the number.
      gUpgradeKillAt = std::stoi(line.substr(8));
      gUpgradeWrites = 0;
      // Set after the engine and the database are open, so their writes are left out of the first
      // count and step 1 belongs to the upgrade.
      SetDiskWriteHook(CountUpgradeWrite);
      TKDBCursor c(*db);
      c.SetTableName("old");
      c.SetExclusive(true);
      const int code = kdbtest::EngineCodeOf([&] { c.UpgradeTable(false, false); });
      std::cout << (code ? "fail " + std::to_string(code) : "ok " + std::to_string(gUpgradeWrites))
                << std::endl;
    }
    // _exit skips destructors, so the session must be closed by hand first.
    session.reset();
    ::_exit(0);
  }
} upgradeWriterDispatch;

// Killed at any step, the upgrade leaves the older table exactly as it was
// (to be upgraded again) or the upgraded one whole; never a mix, and no
// work file or record once the engine has opened the folder again.
TEST(Upgrade, KilledAtEachStepLeavesTheOlderTableOrTheUpgradedOne) {
  kdbtest::TempDir dir;
  WriteOlderTable(dir.Path(), {.Version = 3});
  std::map<std::string, std::vector<uint8_t>> older;
  for (const std::string& name : FilesIn(dir.Path())) older[name] = ReadFileBytes(fs::path(dir.Path()) / name);
  // Empties the folder completely, lock file and work files included, so each round starts from
  // the same older table whatever the last one left.
  auto putBack = [&] {
    for (const std::string& name : FilesIn(dir.Path())) fs::remove(fs::path(dir.Path()) / name);
    for (const auto& [name, bytes] : older) WriteFile(fs::path(dir.Path()) / name, bytes);
  };
  int writes = 0;
  {
    kdbtest::ScriptedChild writer("--kdb-upgrade-writer", dir.Path());
    // A run that is never killed tells how many steps there are to interrupt. The check for more
    // than 5 keeps the loop below from passing with hardly anything tested.
    const std::string reply = writer.Command("upgrade 0");
    ASSERT_EQ(reply.rfind("ok ", 0), 0u) << reply;
    writes = std::stoi(reply.substr(3));
  }
  ASSERT_GT(writes, 5);
  int upgraded = 0, untouched = 0;
  // The last round, writes + 1, asks for a step that is never reached, so that upgrade must finish
  // and report the same count.
  for (int k = 1; k <= writes + 1; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    putBack();
    {
      kdbtest::ScriptedChild writer("--kdb-upgrade-writer", dir.Path());
      EXPECT_EQ(writer.Command("upgrade " + std::to_string(k)),
                k <= writes ? "broken" : "ok " + std::to_string(writes));
    }
    // Opening the folder again is part of the test: leftovers of the killed run have to be gone
    // after it, so the file checks must stay below this point.
    TKDBEngineManager engine;
    engine.Initialize("kdb.lck");
    auto session = std::make_unique<TKDBSessionManager>(engine);
    TKDBDatabaseManager* db = session->OpenDatabase("shop", dir.Path(), false);
    for (const std::string& name : FilesIn(dir.Path())) {
      EXPECT_EQ(name.find(".~"), std::string::npos) << name;
      EXPECT_EQ(name.find(".swp"), std::string::npos) << name;
    }
    // The upgrade keeps the older data file as old.dup, so its presence after reopening tells a
    // finished upgrade from one that was undone.
    if (!fs::exists(fs::path(dir.Path()) / "old.dup")) {
      ++untouched;
      for (const auto& [name, bytes] : older)
        if (name != "kdb.lck") {
          EXPECT_EQ(ReadFileBytes(fs::path(dir.Path()) / name), bytes) << name;
        }
      continue;
    }
    ++upgraded;
    TKDBCursor c(*db);
    c.SetTableName("old");
    c.OpenCursor();
    EXPECT_EQ(c.RecordCount(), kSlots);
    const kdbtest::TTableCheck check = kdbtest::CheckTable(c);
    EXPECT_TRUE(check.Whole()) << check.Report();
    c.CloseCursor();
    c.SetExclusive(true);
    EXPECT_TRUE(c.RepairTable(true, false, false, false, false, false));
  }
  // A kill before any counted step, even the last, must bring the older table back; only the round
  // that was not killed ends upgraded.
  EXPECT_EQ(untouched, writes);
  EXPECT_EQ(upgraded, 1);
}

}  // namespace
