// Verification and repair of tables whose files were damaged by hand.

#include <gtest/gtest.h>
#include <filesystem>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "blob_census_util.h"
#include "cursor_test_util.h"
#include "engine/storage/kdb_file.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_blob_file.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/sql/kdb_sql_install.h"
#include "tests/support/kdb_test_support.h"

using namespace kdb;

namespace {

constexpr uint16_t kVerifyName = 1, kAmount = 2, kVerifyNote = 3;
constexpr int kVerifyRecords = 5;
constexpr int kBlockSize = 512;
constexpr int kBlockData = kBlockSize - kBlockHeaderSize;  // 494

std::string VerifyNameOf(int i) { return "Item" + std::to_string(i); }

// Three blocks' worth of a note, different for each record.
std::vector<uint8_t> VerifyNoteOf(int i) {
  std::vector<uint8_t> note(1200);
  for (size_t k = 0; k < note.size(); ++k) note[k] = uint8_t(k * 3 + size_t(i) * 17);
  return note;
}

// A new record of "items" holding ItemN and the amount N * 10.
std::vector<uint8_t> NewItemRecord(TKDBCursor& c, int i) {
  std::vector<uint8_t> rec(c.RecordSize());
  c.InitRecord(rec.data());
  char text[11] = {};
  std::strncpy(text, VerifyNameOf(i).c_str(), 10);
  c.PutField(kVerifyName, rec.data(), reinterpret_cast<const uint8_t*>(text));
  uint8_t value[4];
  PutLEInt32(value, i * 10);
  c.PutField(kAmount, rec.data(), value);
  return rec;
}

// "items": Name (unique index ByName), Amount (index ByAmount), Note (BLOB);
// records Item1..Item5 with amounts 10..50 and their notes.
void CreateItems(kdbtest::Shop& s, uint8_t noteCompression = 0) {
  std::vector<TKDBFieldDefinition> fields = {kdbtest::NamedField("Name", kdbString, 0, 10),
                                             kdbtest::NamedField("Amount", kdbInteger),
                                             kdbtest::NamedField("Note", kdbBlob)};
  fields[2].Compression = noteCompression;
  LayOutFieldDefinitions(fields);
  auto defs = DefaultIndexDefinitions();
  defs[1] = kdbtest::NamedIndex("ByName", {kVerifyName}, true);
  defs[1].KeyFieldCount = 1;
  defs[1].KeySize = uint16_t(GetFieldKeySize(fields[0]) + 1);
  defs[2] = kdbtest::NamedIndex("ByAmount", {kAmount});
  defs[2].KeyFieldCount = 1;
  defs[2].KeySize = uint16_t(GetFieldKeySize(fields[1]) + 1 + kRecordIDSuffixSize);
  auto* tm = s.db->CreateTable("items", 0, 1, 0, false, "", "", 4096, kBlockSize, -1, fields, 2,
                               defs, false, false, false);
  s.db->CloseTable(tm, true, false, false, false);
  TKDBCursor c(*s.db);
  c.SetTableName("items");
  c.OpenCursor();
  for (int i = 1; i <= kVerifyRecords; ++i) {
    std::vector<uint8_t> rec = NewItemRecord(c, i);
    const auto note = VerifyNoteOf(i);
    c.Blobs().OpenBlob(kVerifyNote, rec.data(), kdbBlobReadWrite, false, false);
    c.Blobs().PutBlob(kVerifyNote, rec.data(), 0, note.data(), int32_t(note.size()), false);
    c.AppendRecord(rec.data());
    c.Blobs().FreeBlob(kVerifyNote, rec.data(), false, false);
  }
  c.CloseCursor();
}

// What a reader finds: name -> amount and note ("null" note: empty vector
// with a flag).
struct Item {
  int32_t Amount = 0;
  bool NoteNull = true;
  std::vector<uint8_t> Note;
  bool operator==(const Item&) const = default;
};

std::map<std::string, Item> ReadItems(kdbtest::Shop& s) {
  TKDBCursor c(*s.db);
  c.SetTableName("items");
  c.OpenCursor();
  std::map<std::string, Item> items;
  std::vector<uint8_t> rec(c.RecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(rec.data()) == 0) {
    char name[11] = {};
    uint8_t value[4] = {};
    bool blank = false;
    c.GetField(kVerifyName, rec.data(), reinterpret_cast<uint8_t*>(name), blank);
    Item item;
    c.GetField(kAmount, rec.data(), value, blank);
    item.Amount = GetLEInt32(value);
    const TKDBFieldDefinition* note = c.GetFieldDefinition(kVerifyNote);
    item.NoteNull = rec[note->Offset] == 0;
    if (!item.NoteNull) {
      const int32_t size = c.Blobs().OpenBlob(kVerifyNote, rec.data(), kdbBlobRead, false, false);
      item.Note.resize(size_t(size));
      c.Blobs().GetBlob(kVerifyNote, rec.data(), 0, item.Note.data(), size, false);
      c.Blobs().FreeBlob(kVerifyNote, rec.data(), false, false);
    }
    items[name] = item;
  }
  c.CloseCursor();
  return items;
}

std::map<std::string, Item> Expected() {
  std::map<std::string, Item> items;
  for (int i = 1; i <= kVerifyRecords; ++i) items[VerifyNameOf(i)] = {i * 10, false, VerifyNoteOf(i)};
  return items;
}

// A verification (or repair) with its log.
struct Check {
  bool Result = false;
  std::vector<std::string> Log;
  bool Has(const std::string& text) const {
    for (const auto& line : Log)
      if (line == text) return true;
    return false;
  }
  std::string Text() const {
    std::string all;
    for (const auto& line : Log) all += line + "\n";
    return all;
  }
};

Check CheckTable(kdbtest::Shop& s, bool verifyOnly, bool force = false, bool recover = false) {
  Check check;
  TKDBCursor c(*s.db);
  c.SetTableName("items");
  c.SetExclusive(true);
  c.OnLog = [&](const std::string& line) { check.Log.push_back(line); };
  check.Result = c.RepairTable(verifyOnly, false, true, true, force, recover);
  return check;
}

// The files as bytes, changed in place.
struct Files {
  std::string Folder;
  std::string Path(const char* ext) const { return Folder + "/items" + ext; }
  void Change(const char* ext, const std::function<void(std::vector<uint8_t>&)>& edit) const {
    auto bytes = kdbtest::ReadWholeFile(Path(ext));
    edit(bytes);
    kdbtest::WriteWholeFile(Path(ext), bytes);
  }
  TKDBDataHeader DataHeader() const {
    TKDBDataHeader h;
    h.Decode(kdbtest::ReadWholeFile(Path(".dat")).data());
    return h;
  }
  size_t SlotOffset(int n) const {
    const TKDBDataHeader h = DataHeader();
    return kDataHeaderSize + size_t(h.FieldCount) * kFieldDefinitionSize +
           size_t(n - 1) * h.RecordLength;
  }
  size_t FieldOffset(uint16_t field) const {
    TKDBFieldDefinition d;
    d.Decode(kdbtest::ReadWholeFile(Path(".dat")).data() + kDataHeaderSize +
             size_t(field - 1) * kFieldDefinitionSize);
    return d.Offset;
  }
  // Gives slot n the checksum of its data as it now stands, as the engine
  // digests it (the fields' bytes behind the header, the BLOB field left
  // out): damage no checksum can see.
  void Reseal(std::vector<uint8_t>& b, int n) const {
    const size_t slot = SlotOffset(n);
    const size_t length = size_t(DataHeader().RecordLength);
    std::vector<uint8_t> hashed(b.begin() + long(slot), b.begin() + long(slot + length));
    std::fill(hashed.begin() + FieldOffset(kVerifyNote), hashed.begin() + FieldOffset(kVerifyNote) + 9, uint8_t(0));
    std::fill(hashed.begin(), hashed.begin() + kRecordHeaderSize, uint8_t(0));
    DigestToBytes(CalcBufferDigest(hashed.data() + kRecordHeaderSize, length - kRecordHeaderSize), &b[slot + 9]);
  }
  // The first block of record n's note.
  int32_t NoteBlock(int n) const {
    const auto bytes = kdbtest::ReadWholeFile(Path(".dat"));
    return GetLEInt32(&bytes[SlotOffset(n) + FieldOffset(kVerifyNote) + 1]);
  }
  static size_t BlockOffset(int32_t block) {
    return kBlobHeaderSize + size_t(block - 1) * kBlockSize;
  }
  // The blocks of record n's note, in chain order.
  std::vector<int32_t> NoteChain(int n) const {
    const auto bytes = kdbtest::ReadWholeFile(Path(".blb"));
    std::vector<int32_t> chain;
    for (int32_t b = NoteBlock(n); b != 0 && chain.size() < 10;
         b = GetLEInt32(&bytes[BlockOffset(b) + 4]))
      chain.push_back(b);
    return chain;
  }
};

struct Case {
  const char* what;
  std::function<void(const Files&)> damage;
  // Lines verification and repair must log.
  std::vector<std::string> verifyLines, repairLines;
  // The records a reader finds after the repair.
  std::function<void(std::map<std::string, Item>&)> survivors;
  // The notes are stored compressed.
  bool compressed = false;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"record count in the data header",
       [](const Files& f) {
         f.Change(".dat", [](std::vector<uint8_t>& b) {
           TKDBDataHeader h;
           h.Decode(b.data());
           h.RecordCount = 99;
           h.Encode(b.data());
         });
       },
       {"Invalid total record count of 99"},
       {"Invalid total record count of 99, error fixed"},
       [](std::map<std::string, Item>&) {}},
      {"record ID of slot 2 repeats slot 1's",
       [](const Files& f) {
         f.Change(".dat", [&](std::vector<uint8_t>& b) { PutLEInt32(&b[f.SlotOffset(2) + 5], 1); });
       },
       {"Record ID 1 for physical record # 2 is invalid"},
       {"Record ID 1 for physical record # 2 is invalid, error fixed"},
       [](std::map<std::string, Item>&) {}},
      {"a byte of record 3's name",
       [](const Files& f) {
         f.Change(".dat", [&](std::vector<uint8_t>& b) {
           b[f.SlotOffset(3) + f.FieldOffset(kVerifyName) + 1] = 'J';  // "Item3" -> "Jtem3"
         });
       },
       {"Checksum for physical record # 3 (logical record ID of 3) is invalid and the data is "
        "most likely corrupted",
        "Indexes do not match record data and are invalid"},
       // The damaged record leaves the table for the kept file, with its note.
       {"Checksum for physical record # 3 (logical record ID of 3) is invalid and the data is "
        "most likely corrupted, record moved to {lost}",
        "1 record(s) moved out of the table to {lost}: physical record # 3",
        "Indexes do not match record data and are invalid, starting to fix indexes",
        "Invalid indexes fixed"},
       [](std::map<std::string, Item>& items) { items.erase("Item3"); }},
      {"a page of zeros over record 2's slot",
       [](const Files& f) {
         f.Change(".dat", [&](std::vector<uint8_t>& b) {
           const size_t length = size_t(f.DataHeader().RecordLength);
           std::fill(b.begin() + long(f.SlotOffset(2)), b.begin() + long(f.SlotOffset(2) + length), uint8_t(0));
         });
       },
       {"Physical record # 2 holds nothing but zeros"},
       {"Physical record # 2 holds nothing but zeros, error fixed and slot freed, listed in {lost}",
        "1 record(s) moved out of the table to {lost}: physical record # 2",
        "Invalid total record count of 5, error fixed"},
       [](std::map<std::string, Item>& items) { items.erase("Item2"); }},
      {"a record's name made equal to another's (unique index)",
       [](const Files& f) {
         f.Change(".dat", [&](std::vector<uint8_t>& b) {
           b[f.SlotOffset(4) + f.FieldOffset(kVerifyName) + 5] = '2';  // "Item4" -> "Item2"
           f.Reseal(b, 4);
         });
       },
       {"Indexes do not match record data and are invalid"},
       {"Error rebuilding index keys for physical record # 4 (logical record ID of 4), error "
        "fixed and record moved to {lost}",
        "1 record(s) moved out of the table to {lost}: physical record # 4",
        "Invalid indexes fixed"},
       [](std::map<std::string, Item>& items) { items.erase("Item4"); }},
      {"an index page",
       [](const Files& f) {
         f.Change(".idx", [](std::vector<uint8_t>& b) {
           const int32_t root = GetLEInt32(&b[34 + 4 * 1]);  // ByName's root
           std::memset(&b[kIndexFileHeaderSize + size_t(root - 1) * 4096], 0, 4096);
         });
       },
       {"Indexes do not match record data and are invalid"},
       {"Indexes do not match record data and are invalid, starting to fix indexes",
        "Invalid indexes fixed"},
       [](std::map<std::string, Item>&) {}},
      {"the key compression byte of an index definition",
       [](const Files& f) {
         f.Change(".idx", [](std::vector<uint8_t>& b) { b[512 + 768 * 2 + 129] = 90; });
       },
       {"Invalid key compression type of 90 for index ByAmount",
        "Indexes do not match record data and are invalid"},
       {"Invalid key compression type of 90 for index ByAmount, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes",
        "Invalid indexes fixed"},
       [](std::map<std::string, Item>&) {}},
      {"a root page whose child leads back to the root",
       [](const Files& f) {
         f.Change(".idx", [](std::vector<uint8_t>& b) {
           // ByName's root made an internal page of one slot naming itself.
           const int32_t root = GetLEInt32(&b[34 + 4 * 1]);
           uint8_t* page = &b[kIndexFileHeaderSize + size_t(root - 1) * 4096];
           page[0] = 0;  // root with children
           page[1] = 1;
           page[2] = 0;
           const size_t keySize = 12;  // flag and ten characters, the unique key
           PutLEInt32(page + 13 + keySize, root);
           PutLEInt32(page + 13 + keySize + 4, kVerifyRecords);
         });
       },
       {"Indexes do not match record data and are invalid"},
       {"Indexes do not match record data and are invalid, starting to fix indexes",
        "Invalid indexes fixed"},
       [](std::map<std::string, Item>&) {}},
      {"the free block pointer of the BLOB header",
       [](const Files& f) {
         f.Change(".blb", [](std::vector<uint8_t>& b) { PutLEInt32(&b[25], 9999); });
       },
       {"Invalid free BLOB block pointer in header"},
       {"Invalid free BLOB block pointer in header, error fixed"},
       [](std::map<std::string, Item>&) {}},
      {"a note's first block past the BLOB file",
       [](const Files& f) {
         f.Change(".dat", [&](std::vector<uint8_t>& b) {
           PutLEInt32(&b[f.SlotOffset(2) + f.FieldOffset(kVerifyNote) + 1], 9999);
         });
       },
       {"Invalid BLOB offset into BLOB file for physical record # 2 (logical record ID of 2)"},
       {"Invalid BLOB offset into BLOB file for physical record # 2(logical record ID of 2), "
        "error fixed"},
       [](std::map<std::string, Item>& items) {
         items["Item2"].NoteNull = true;
         items["Item2"].Note.clear();
       }},
      {"a chain that links back to its first block",
       [](const Files& f) {
         const auto chain = f.NoteChain(1);
         ASSERT_EQ(chain.size(), 3u);
         f.Change(".blb", [&](std::vector<uint8_t>& b) {
           PutLEInt32(&b[Files::BlockOffset(chain.back()) + 4], chain.front());
         });
       },
       {"Recursive intra-block pointer in BLOB file for physical record # 1 (logical record ID "
        "of 1)"},
       {"Recursive intra-block pointer in BLOB file for physical record # 1 (logical record ID "
        "of 1), error fixed"},
       [](std::map<std::string, Item>&) {}},
      {"a link to a block past the BLOB file",
       [](const Files& f) {
         const auto chain = f.NoteChain(5);
         ASSERT_EQ(chain.size(), 3u);
         f.Change(".blb", [&](std::vector<uint8_t>& b) {
           PutLEInt32(&b[Files::BlockOffset(chain.back()) + 4], 5000);
         });
       },
       {"Invalid intra-block pointer in BLOB file for physical record # 5 (logical record ID of "
        "5)"},
       {"Invalid intra-block pointer in BLOB file for physical record # 5 (logical record ID of "
        "5), error fixed"},
       [](std::map<std::string, Item>&) {}},
      {"a BLOB file cut inside record 3's note",
       [](const Files& f) {
         const auto chain = f.NoteChain(3);
         ASSERT_EQ(chain.size(), 3u);
         f.Change(".blb", [&](std::vector<uint8_t>& b) { b.resize(Files::BlockOffset(chain[1]) + 100); });
       },
       {"Invalid intra-block pointer in BLOB file for physical record # 3 (logical record ID of "
        "3)"},
       {"Invalid intra-block pointer in BLOB file for physical record # 3 (logical record ID of "
        "3), error fixed"},
       // Record 3 keeps its first block; the notes stored after it are gone.
       [](std::map<std::string, Item>& items) {
         items["Item3"].Note.resize(kBlockData);
         items["Item4"].NoteNull = items["Item5"].NoteNull = true;
         items["Item4"].Note.clear();
         items["Item5"].Note.clear();
       }},
      {"a block's length",
       [](const Files& f) {
         const auto chain = f.NoteChain(3);
         ASSERT_EQ(chain.size(), 3u);
         f.Change(".blb", [&](std::vector<uint8_t>& b) {
           b[Files::BlockOffset(chain[1]) + 8] = 7;
           b[Files::BlockOffset(chain[1]) + 9] = 0;
         });
       },
       {"Invalid block size in BLOB file for physical record # 3 (logical record ID of 3)"},
       {"Invalid block size in BLOB file for physical record # 3 (logical record ID of 3), "
        "error fixed"},
       [](std::map<std::string, Item>&) {}},
      {"a chain cut short of its total length",
       [](const Files& f) {
         const auto chain = f.NoteChain(4);
         ASSERT_EQ(chain.size(), 3u);
         f.Change(".blb", [&](std::vector<uint8_t>& b) {
           PutLEInt32(&b[Files::BlockOffset(chain[1]) + 4], 0);
         });
       },
       {"BLOB size mismatch in BLOB file for physical record # 4 (logical record ID of 4)"},
       {"BLOB size mismatch in BLOB file for physical record # 4 (logical record ID of 4), "
        "error fixed: the value is cut from 1200 to 988 bytes, 212 bytes of it lost",
        "1 record(s) kept with BLOB data cut short or emptied, the rest of it lost: physical record # 4"},
       // The note keeps what its chain still holds.
       [](std::map<std::string, Item>& items) { items["Item4"].Note.resize(2 * kBlockData); }},
      {"a compressed note cut short",
       [](const Files& f) {
         const auto chain = f.NoteChain(2);
         ASSERT_EQ(chain.size(), 1u);
         f.Change(".blb", [&](std::vector<uint8_t>& b) {
           uint8_t* total = &b[Files::BlockOffset(chain[0]) + 14];
           PutLEInt32(total, GetLEInt32(total) / 2);
         });
       },
       {"Invalid block size in BLOB file for physical record # 2 (logical record ID of 2)"},
       // What is left cannot be uncompressed: the note is lost, and said so.
       {"BLOB field Note of physical record # 2 (logical record ID of 2) cannot be read, error fixed "
        "and the field set to NULL",
        "1 record(s) lost a memo that could not be read: physical record # 2"},
       [](std::map<std::string, Item>& items) {
         items["Item2"].NoteNull = true;
         items["Item2"].Note.clear();
       },
       true},
  };
  return cases;
}

TEST(CursorVerify, SoundTableVerifiesAndRepairsWithoutFindings) {
  kdbtest::Shop s;
  CreateItems(s);
  const auto before = kdbtest::ReadWholeFile(s.dir.File("items.dat"));
  for (bool verifyOnly : {true, false}) {
    SCOPED_TRACE(verifyOnly);
    const Check check = CheckTable(s, verifyOnly);
    EXPECT_TRUE(check.Result) << check.Text();
    ASSERT_EQ(check.Log.size(), 2u) << check.Text();
    const std::string what = verifyOnly ? "Verification" : "Repair";
    EXPECT_EQ(check.Log[0].rfind(what + " of table items started at ", 0), 0u) << check.Log[0];
    EXPECT_EQ(check.Log[1].rfind(what + " of table items completed at ", 0), 0u) << check.Log[1];
  }
  EXPECT_EQ(ReadItems(s), Expected());
  EXPECT_EQ(CheckTable(s, true).Result, true);
}

TEST(CursorVerify, EachDamageIsReportedThenMended) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    kdbtest::Shop s;
    CreateItems(s, c.compressed ? 6 : 0);
    Files files{s.dir.Path()};
    c.damage(files);
    const auto damaged = std::vector<std::vector<uint8_t>>{
        kdbtest::ReadWholeFile(files.Path(".dat")), kdbtest::ReadWholeFile(files.Path(".idx")),
        kdbtest::ReadWholeFile(files.Path(".blb"))};

    const Check verify = CheckTable(s, true);
    EXPECT_FALSE(verify.Result);
    for (const auto& line : c.verifyLines) EXPECT_TRUE(verify.Has(line)) << line << "\n" << verify.Text();
    // A verification changes nothing.
    EXPECT_EQ(kdbtest::ReadWholeFile(files.Path(".dat")), damaged[0]);
    EXPECT_EQ(kdbtest::ReadWholeFile(files.Path(".idx")), damaged[1]);
    EXPECT_EQ(kdbtest::ReadWholeFile(files.Path(".blb")), damaged[2]);

    const Check repair = CheckTable(s, false);
    EXPECT_FALSE(repair.Result);
    const std::string lost = files.Path(".lost");
    bool movesOut = false;
    for (std::string line : c.repairLines) {
      if (const size_t at = line.find("{lost}"); at != std::string::npos) {
        line.replace(at, 6, lost);
        movesOut = true;
      }
      EXPECT_TRUE(repair.Has(line)) << line << "\n" << repair.Text();
    }
    // What a repair takes out is kept beside the table, never dropped.
    EXPECT_EQ(std::filesystem::exists(lost), movesOut);
    if (movesOut) {
      const auto kept = kdbtest::ReadWholeFile(lost);
      const std::string text(kept.begin(), kept.end());
      EXPECT_NE(text.find("# items repair at "), std::string::npos) << text;
      EXPECT_NE(text.find("\nrecord "), std::string::npos) << text;
      // A slot of zeros had no note to keep.
      if (text.find("slot held nothing but zeros") == std::string::npos)
        EXPECT_NE(text.find("\nfield Note "), std::string::npos) << text;
    }

    // One repair leaves a table that verifies clean.
    const Check again = CheckTable(s, true);
    EXPECT_TRUE(again.Result) << again.Text();
    auto expected = Expected();
    c.survivors(expected);
    EXPECT_EQ(ReadItems(s), expected);
    // Every block belongs somewhere again, and one repair was enough.
    {
      TKDBCursor cursor(*s.db);
      cursor.SetTableName("items");
      cursor.OpenCursor();
      cursor.Blobs();  // the BLOB file opens with the first use of the table's BLOBs
      const kdbtest::BlobCensus census = kdbtest::TakeBlobCensus(cursor);
      cursor.CloseCursor();
      EXPECT_TRUE(census.Faults.empty()) << census.Text();
      EXPECT_EQ(census.Live + census.Deleted + census.Free, census.Blocks) << census.Text();
    }
    const Check second = CheckTable(s, false);
    EXPECT_TRUE(second.Result) << second.Text();
  }
}

int gRepairWrites = 0;
int gRepairFailAt = 0;
void FailRepairWrite(const std::string& fileName) {
  if (++gRepairWrites == gRepairFailAt) RaiseStorageError(kErrWriteError, fileName);
}

TEST(CursorVerify, ARepairThatStopsPartWayPutsTheTableBackAsItWas) {
  // A damaged table (a record's name byte, so that the indexes are rebuilt)
  // and a repair whose k-th write fails, for every k: the repair fails with
  // the write error naming the table (it did not happen, whatever the table
  // holds), says the table was left as it was, and it was, to the byte.
  int writes = 0;
  {
    kdbtest::Shop s;
    CreateItems(s);
    Files files{s.dir.Path()};
    files.Change(".dat", [&](std::vector<uint8_t>& b) { b[files.SlotOffset(2) + files.FieldOffset(kVerifyName) + 1] = 'J'; });
    gRepairWrites = 0;
    gRepairFailAt = 0;
    SetDiskWriteHook(FailRepairWrite);
    CheckTable(s, false);
    SetDiskWriteHook(nullptr);
    writes = gRepairWrites;
  }
  ASSERT_GT(writes, 2);
  for (int k = 1; k <= writes; ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(writes) + " fails");
    kdbtest::Shop s;
    CreateItems(s);
    Files files{s.dir.Path()};
    files.Change(".dat", [&](std::vector<uint8_t>& b) { b[files.SlotOffset(2) + files.FieldOffset(kVerifyName) + 1] = 'J'; });
    const auto before = std::vector<std::vector<uint8_t>>{
        kdbtest::ReadWholeFile(files.Path(".dat")), kdbtest::ReadWholeFile(files.Path(".idx")),
        kdbtest::ReadWholeFile(files.Path(".blb"))};
    gRepairWrites = 0;
    gRepairFailAt = k;
    SetDiskWriteHook(FailRepairWrite);
    Check repair;
    uint16_t error = 0;
    std::string errorTable;
    try {
      TKDBCursor c(*s.db);
      c.SetTableName("items");
      c.SetExclusive(true);
      c.OnLog = [&](const std::string& line) { repair.Log.push_back(line); };
      repair.Result = c.RepairTable(false, false, true, true, false, false);
    } catch (const EKDBEngineError& e) {
      error = e.ErrorCode();
      errorTable = e.ErrorTableName();
    }
    SetDiskWriteHook(nullptr);
    EXPECT_EQ(error, kErrWriteError) << repair.Text();
    EXPECT_EQ(errorTable, "items");
    bool leftAsItWas = false;
    for (const auto& line : repair.Log)
      if (line.find("repair stopped and table left as it was") != std::string::npos) leftAsItWas = true;
    EXPECT_TRUE(leftAsItWas) << repair.Text();
    EXPECT_EQ(kdbtest::ReadWholeFile(files.Path(".dat")), before[0]);
    EXPECT_EQ(kdbtest::ReadWholeFile(files.Path(".idx")), before[1]);
    EXPECT_EQ(kdbtest::ReadWholeFile(files.Path(".blb")), before[2]);
    // Nothing of the repair stays beside the table.
    for (const auto& e : std::filesystem::directory_iterator(s.dir.Path())) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find(".~"), std::string::npos) << name;
      EXPECT_EQ(name.find(".swp"), std::string::npos) << name;
      EXPECT_EQ(name.find(".jnl"), std::string::npos) << name;
    }
  }
}

TEST(CursorVerify, DeletedSlotGoesBackOnTheFreeChainOrIsRecovered) {
  for (bool recover : {false, true}) {
    SCOPED_TRACE(recover);
    kdbtest::Shop s;
    CreateItems(s);
    {
      TKDBCursor c(*s.db);
      c.SetTableName("items");
      c.OpenCursor();
      std::vector<uint8_t> rec(c.RecordSize());
      c.SetToBegin();
      c.GetNextRecord(rec.data());
      ASSERT_EQ(c.GetNextRecord(rec.data()), 0);
      c.DeleteRecord(rec.data());
      c.CloseCursor();
    }
    Files files{s.dir.Path()};
    // A free chain lost: the deleted slot is known only by its status.
    files.Change(".dat", [](std::vector<uint8_t>& b) {
      TKDBDataHeader h;
      h.Decode(b.data());
      h.NextFreeRecord = 0;
      h.Encode(b.data());
    });
    const Check repair = CheckTable(s, false, false, recover);
    auto expected = Expected();
    if (recover) {
      EXPECT_FALSE(repair.Result);
      EXPECT_TRUE(repair.Has("Record count adjusted to reflect undeleted records")) << repair.Text();
      EXPECT_FALSE(repair.Has("Indexes do not match record data and are invalid, starting to fix indexes")) << repair.Text();
      EXPECT_EQ(files.DataHeader().NextFreeRecord, 0);
      EXPECT_EQ(files.DataHeader().RecordCount, kVerifyRecords);
      // Its note went with the delete.
      expected["Item2"].NoteNull = true;
      expected["Item2"].Note.clear();
    } else {
      EXPECT_TRUE(repair.Result) << repair.Text();
      EXPECT_EQ(files.DataHeader().NextFreeRecord, 2);
      expected.erase("Item2");
    }
    EXPECT_TRUE(CheckTable(s, true).Result);
    EXPECT_EQ(ReadItems(s), expected);
  }
}

// A record whose data no longer matches its checksum is damage every reader
// is told of: the scan stops at it with 8962 naming the table and the slot,
// instead of handing the damaged values on; the records before it read as
// they were, and verification still reads it to report it.
TEST(CursorVerify, AReadOfARecordThatFailsItsChecksumRaisesNamingIt) {
  kdbtest::Shop s;
  CreateItems(s);
  Files files{s.dir.Path()};
  files.Change(".dat", [&](std::vector<uint8_t>& b) {
    b[files.SlotOffset(3) + files.FieldOffset(kAmount) + 2] ^= 0x40;
  });
  TKDBCursor c(*s.db);
  c.SetTableName("items");
  c.OpenCursor();
  std::vector<uint8_t> rec(c.RecordSize());
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(rec.data()), 0);
  ASSERT_EQ(c.GetNextRecord(rec.data()), 0);
  try {
    c.GetNextRecord(rec.data());
    ADD_FAILURE() << "the damaged record was read as sound";
  } catch (const EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrRecordsCorrupt);
    EXPECT_EQ(e.ErrorTableName(), "items");
    EXPECT_EQ(e.ErrorRecordNumber(), 3);
    EXPECT_NE(std::string(e.what()).find("'items' (physical record # 3)"), std::string::npos) << e.what();
  }
  // A direct read of the slot by number too.
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { c.ReadRecord(3, false, false, rec.data()); }), kErrRecordsCorrupt);
  EXPECT_TRUE(c.ReadRecord(4, false, false, rec.data()));
  c.CloseCursor();
  const Check verify = CheckTable(s, true);
  EXPECT_TRUE(verify.Has("Checksum for physical record # 3 (logical record ID of 3) is invalid and the "
                         "data is most likely corrupted"))
      << verify.Text();
}

// "items" without a BLOB field (its records are digested as they lie),
// count records Item1.. with amounts 10, 20, ...
void CreatePlainItems(kdbtest::Shop& s, int count) {
  std::vector<TKDBFieldDefinition> fields = {kdbtest::NamedField("Name", kdbString, 0, 10),
                                             kdbtest::NamedField("Amount", kdbInteger)};
  LayOutFieldDefinitions(fields);
  auto* tm = s.db->CreateTable("items", 0, 1, 0, false, "", "", 4096, kBlockSize, -1, fields, 0,
                               DefaultIndexDefinitions(), false, false, false);
  s.db->CloseTable(tm, true, false, false, false);
  TKDBCursor c(*s.db);
  c.SetTableName("items");
  c.OpenCursor();
  for (int i = 1; i <= count; ++i) {
    std::vector<uint8_t> rec = NewItemRecord(c, i);
    c.AppendRecord(rec.data());
  }
  c.CloseCursor();
}

// Items as CreatePlainItems makes them, one bit of one record's amount
// turned over in the file (in byte `byte` of the stored field, 1 .. 4 the
// value's).
void CreateItemsWithADamagedAmount(kdbtest::Shop& s, int count, int damaged, int byte) {
  CreatePlainItems(s, count);
  Files files{s.dir.Path()};
  files.Change(".dat", [&](std::vector<uint8_t>& b) {
    b[files.SlotOffset(damaged) + files.FieldOffset(kAmount) + size_t(byte)] ^= 0x40;
  });
}

// Records loaded together in a run are checked together; a damaged one at
// the start, inside or at the end of a run still stops a scan at itself
// with 8962, and every record before it reads as sound.
TEST(CursorVerify, ADamagedRecordAmongRecordsReadAheadStopsTheScanAtIt) {
  constexpr int kRecords = 80;
  for (int damaged : {1, 3, 40, kRecords - 1, kRecords}) {
    SCOPED_TRACE("damaged slot " + std::to_string(damaged));
    kdbtest::Shop s;
    CreateItemsWithADamagedAmount(s, kRecords, damaged, 2);
    TKDBCursor c(*s.db);
    c.SetTableName("items");
    int sound = 0;
    uint16_t code = 0;
    int32_t at = 0;
    try {
      // The open reads the first record already.
      c.OpenCursor();
      std::vector<uint8_t> rec(c.RecordSize());
      c.SetToBegin();
      while (c.GetNextRecord(rec.data()) == 0) {
        uint8_t value[4] = {};
        bool blank = false;
        c.GetField(kAmount, rec.data(), value, blank);
        EXPECT_EQ(GetLEInt32(value), (sound + 1) * 10);
        ++sound;
      }
    } catch (const EKDBEngineError& e) {
      code = e.ErrorCode();
      at = e.ErrorRecordNumber();
    }
    EXPECT_EQ(code, kErrRecordsCorrupt);
    EXPECT_EQ(at, damaged);
    EXPECT_EQ(sound, damaged - 1);
    // The records were read in runs, not one by one.
    if (damaged > 1) EXPECT_GT(c.TotalSizeReadAheads(), 2 * int64_t(c.TotalReadAheads()));
    c.CloseCursor();
  }
}

// A cursor on "items" (CreateItemsWithADamagedAmount, the amount's highest
// byte turned) opened as asked, its cache cold: the open read the first
// records into it.
void OpenColdOnDamagedItems(kdbtest::Shop& s, TKDBCursor& c, int count, int damaged, bool exclusive) {
  CreateItemsWithADamagedAmount(s, count, damaged, 3);
  c.SetTableName("items");
  c.SetExclusive(exclusive);
  c.OpenCursor();
  c.FreeBuffers(false, false, false);
}

// The engine error code f raises (0: none) and the record it names.
uint16_t RecordErrorOf(const std::function<void()>& f, int32_t& at) {
  return kdbtest::EngineCodeOf([&] {
    try {
      f();
    } catch (const EKDBEngineError& e) {
      at = e.ErrorRecordNumber();
      throw;
    }
  });
}

// A cursor opened as asked on "items" (CreatePlainItems, count records);
// the place in the data file of the highest byte of slot `slot`'s amount.
size_t OpenOnPlainItems(kdbtest::Shop& s, TKDBCursor& c, int count, bool exclusive, int slot) {
  CreatePlainItems(s, count);
  Files files{s.dir.Path()};
  c.SetTableName("items");
  c.SetExclusive(exclusive);
  c.OpenCursor();
  return files.SlotOffset(slot) + files.FieldOffset(kAmount) + 3;
}

// Turns a bit of the byte at `at` in the file where it lies (the file
// neither rewritten nor cut, as a bare write by another program would).
bool TurnABitInPlace(const std::string& path, size_t at) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (f == nullptr) return false;
  bool done = std::fseek(f, long(at), SEEK_SET) == 0;
  const int byte = done ? std::fgetc(f) : EOF;
  done = done && byte != EOF && std::fseek(f, long(at), SEEK_SET) == 0 && std::fputc(byte ^ 0x40, f) != EOF;
  return std::fclose(f) == 0 && done;
}

// A filter's full scan tests records where they lie in the table's mapping;
// a damaged one still stops it with 8962 at itself, even where its damaged
// value would fail the filter and so pass unseen.
TEST(CursorVerify, AFilterScanStopsAtADamagedRecord) {
  InstallSQLServices();
  constexpr int kRecords = 3000;  // a file large enough to be mapped
  for (int damaged : {3, 1500, kRecords}) for (bool exclusive : {false, true}) {
    SCOPED_TRACE("damaged slot " + std::to_string(damaged) + (exclusive ? ", exclusive" : ", shared"));
    kdbtest::Shop s;
    // Amounts are 10 .. 30000: the damaged one becomes a billion more.
    TKDBCursor c(*s.db);
    OpenColdOnDamagedItems(s, c, kRecords, damaged, exclusive);
    int32_t at = 0;
    const uint16_t code = RecordErrorOf([&] {
      // A shared table is read through its mapping inside a bracket.
      TKDBCursorReadBracket bracket(c);
      c.ActivateFilter(c.AddFilter("Amount < 100000"));
    }, at);
    EXPECT_EQ(code, kErrRecordsCorrupt);
    EXPECT_EQ(at, damaged);
    c.CloseCursor();
  }
}

// A pass remembers which slots matched their checksums; a slot damaged
// after that (here by a bare write into the file, which no change detection
// sees) is checked again and stops the next pass, where a sound one does not.
TEST(CursorVerify, AFilterScanChecksAgainASlotDamagedAfterAnEarlierScan) {
  InstallSQLServices();
  constexpr int kRecords = 3000;
  for (int damaged : {1, 1500, kRecords}) for (bool exclusive : {false, true}) {
    SCOPED_TRACE("damaged slot " + std::to_string(damaged) + (exclusive ? ", exclusive" : ", shared"));
    kdbtest::Shop s;
    TKDBCursor c(*s.db);
    const size_t at = OpenOnPlainItems(s, c, kRecords, exclusive, damaged);
    Files files{s.dir.Path()};
    auto scan = [&] {
      c.FreeBuffers(false, false, false);
      TKDBCursorReadBracket bracket(c);
      const int32_t h = c.AddFilter("Amount < 100000");
      c.ActivateFilter(h);
      const int32_t count = c.RecordCount();
      c.DropFilter(h);
      return count;
    };
    // Twice over sound slots: the second scan takes them as remembered.
    ASSERT_EQ(scan(), kRecords);
    ASSERT_EQ(scan(), kRecords);
    ASSERT_TRUE(TurnABitInPlace(files.Path(".dat"), at));
    int32_t where = 0;
    const uint16_t code = kdbtest::EngineCodeOf([&] {
      try {
        scan();
      } catch (const EKDBEngineError& e) {
        where = e.ErrorRecordNumber();
        throw;
      }
    });
    EXPECT_EQ(code, kErrRecordsCorrupt);
    EXPECT_EQ(where, damaged);
    c.CloseCursor();
  }
}

// A scan inside a read bracket, or over an exclusive table, checks the run
// of records it reads ahead past the cache; a damaged one among them still
// stops it with 8962 at itself, moving either way, and every record before
// it reads as sound.
TEST(CursorVerify, AScanPastTheCacheStopsAtADamagedRecord) {
  constexpr int kRecords = 3000;
  for (int damaged : {3, 1500, kRecords}) for (bool exclusive : {false, true}) for (bool forward : {true, false}) {
    SCOPED_TRACE("damaged slot " + std::to_string(damaged) + (exclusive ? ", exclusive" : ", shared") +
                 (forward ? ", forward" : ", backward"));
    kdbtest::Shop s;
    TKDBCursor c(*s.db);
    OpenColdOnDamagedItems(s, c, kRecords, damaged, exclusive);
    std::vector<uint8_t> rec(c.RecordSize());
    int sound = 0;
    int32_t at = 0;
    const uint16_t code = RecordErrorOf([&] {
      TKDBCursorReadBracket bracket(c);
      if (forward) c.SetToBegin(); else c.SetToEnd();
      while ((forward ? c.GetNextRecord(rec.data()) : c.GetPriorRecord(rec.data())) == 0) {
        uint8_t value[4] = {};
        bool blank = false;
        c.GetField(kAmount, rec.data(), value, blank);
        EXPECT_EQ(GetLEInt32(value), (forward ? sound + 1 : kRecords - sound) * 10);
        ++sound;
      }
    }, at);
    EXPECT_EQ(code, kErrRecordsCorrupt);
    EXPECT_EQ(at, damaged);
    EXPECT_EQ(sound, forward ? damaged - 1 : kRecords - damaged);
    // The sound records were read past the cache: no miss loaded them.
    if (sound > 100) EXPECT_LT(c.TableManager()->DataFile().CacheMisses(), 5);
    c.CloseCursor();
  }
}

// A table scanned over and over is digested once: later scans take a slot
// whose bytes hash as they did when it matched its checksum, and from the
// third scan on read the records from the table's mapping. A slot damaged
// after that (by a bare write into the file, which no change detection
// sees) is still checked again and stops the next scan at itself, whichever
// way it moves.
TEST(CursorVerify, AScanOverAndOverStillStopsAtASlotDamagedSinceTheLastScan) {
  constexpr int kRecords = 3000;
  for (int damaged : {1, 1500, kRecords}) for (bool exclusive : {false, true}) for (bool forward : {true, false}) {
    SCOPED_TRACE("damaged slot " + std::to_string(damaged) + (exclusive ? ", exclusive" : ", shared") +
                 (forward ? ", forward" : ", backward"));
    kdbtest::Shop s;
    TKDBCursor c(*s.db);
    const size_t at = OpenOnPlainItems(s, c, kRecords, exclusive, damaged);
    Files files{s.dir.Path()};
    c.FreeBuffers(false, false, false);
    std::vector<uint8_t> rec(c.RecordSize());
    auto scan = [&] {
      TKDBCursorReadBracket bracket(c);
      int sound = 0;
      if (forward) c.SetToBegin(); else c.SetToEnd();
      while ((forward ? c.GetNextRecord(rec.data()) : c.GetPriorRecord(rec.data())) == 0) {
        uint8_t value[4] = {};
        bool blank = false;
        c.GetField(kAmount, rec.data(), value, blank);
        EXPECT_EQ(GetLEInt32(value), (forward ? sound + 1 : kRecords - sound) * 10);
        ++sound;
      }
      return sound;
    };
    for (int pass = 1; pass <= 4; ++pass) ASSERT_EQ(scan(), kRecords) << "scan " << pass;
    ASSERT_TRUE(TurnABitInPlace(files.Path(".dat"), at));
    int32_t where = 0;
    const uint16_t code = RecordErrorOf([&] { scan(); }, where);
    EXPECT_EQ(code, kErrRecordsCorrupt);
    EXPECT_EQ(where, damaged);
    c.CloseCursor();
  }
}

TEST(CursorVerify, PreconditionsComeFirst) {
  kdbtest::Shop s;
  CreateItems(s);
  TKDBCursor c(*s.db);
  c.SetTableName("items");
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { c.RepairTable(true, false, true, true, false, false); }),
            kErrNeedExclusive);
  c.OpenCursor();
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { c.RepairTable(true, false, true, true, false, false); }),
            kErrTableInUse);
}

}  // namespace

namespace {

// Damage that leaves the table unreadable as a whole: a verification answers
// with findings and never raises; a repair mends nothing it cannot read and
// leaves the files as they were, saying why.
struct UnreadableCase {
  const char* what;
  std::function<void(const Files&)> damage;
};

// A damage made by changing the data file's header.
std::function<void(const Files&)> DataHeader(std::function<void(TKDBDataHeader&)> edit) {
  return [edit](const Files& f) {
    f.Change(".dat", [&](std::vector<uint8_t>& b) {
      TKDBDataHeader h;
      h.Decode(b.data());
      edit(h);
      h.Encode(b.data());
    });
  };
}

TEST(CursorVerify, DamageThatStopsTheOpenIsReportedNotRaised) {
  const std::vector<UnreadableCase> cases = {
      {"a data file cut inside its field definitions",
       [](const Files& f) { f.Change(".dat", [](std::vector<uint8_t>& b) { b.resize(kDataHeaderSize + 100); }); }},
      {"a data file cut inside its header",
       [](const Files& f) { f.Change(".dat", [](std::vector<uint8_t>& b) { b.resize(300); }); }},
      {"a zero record length", DataHeader([](TKDBDataHeader& h) { h.RecordLength = 0; })},
      {"a zero index page size", DataHeader([](TKDBDataHeader& h) { h.IndexPageSize = 0; })},
      {"a zero BLOB block size", DataHeader([](TKDBDataHeader& h) { h.BlobBlockSize = 0; })},
      {"an index file cut inside its definitions",
       [](const Files& f) { f.Change(".idx", [](std::vector<uint8_t>& b) { b.resize(2000); }); }},
      {"a BLOB file cut inside its header",
       [](const Files& f) { f.Change(".blb", [](std::vector<uint8_t>& b) { b.resize(100); }); }},
      // Found by fuzzing: verification read fields where the stored
      // offsets put them, far past the record (the sanitizer build aborted).
      {"a field offset far past the record",
       [](const Files& f) {
         f.Change(".dat", [](std::vector<uint8_t>& b) {
           for (uint16_t field : {kAmount, kVerifyNote}) {
             TKDBFieldDefinition d;
             uint8_t* at = b.data() + kDataHeaderSize + size_t(field - 1) * kFieldDefinitionSize;
             d.Decode(at);
             d.Offset = field == kAmount ? 0xFFF0 : 0x7FFF;
             d.Encode(at);
           }
         });
       }},
  };
  for (const UnreadableCase& c : cases) {
    SCOPED_TRACE(c.what);
    kdbtest::Shop s;
    CreateItems(s);
    Files files{s.dir.Path()};
    c.damage(files);
    const auto damaged = std::vector<std::vector<uint8_t>>{
        kdbtest::ReadWholeFile(files.Path(".dat")), kdbtest::ReadWholeFile(files.Path(".idx")),
        kdbtest::ReadWholeFile(files.Path(".blb"))};
    Check verify;
    EXPECT_NO_THROW(verify = CheckTable(s, true));
    EXPECT_FALSE(verify.Result);
    // The start line, at least one finding, the completion line.
    EXPECT_GE(verify.Log.size(), 3u) << verify.Text();
    Check repair;
    EXPECT_NO_THROW(repair = CheckTable(s, false));
    EXPECT_FALSE(repair.Result);
    Check again;
    EXPECT_NO_THROW(again = CheckTable(s, true));
    if (!again.Result) {
      // Not mended: then nothing was touched.
      EXPECT_EQ(kdbtest::ReadWholeFile(files.Path(".dat")), damaged[0]);
      EXPECT_EQ(kdbtest::ReadWholeFile(files.Path(".idx")), damaged[1]);
      EXPECT_EQ(kdbtest::ReadWholeFile(files.Path(".blb")), damaged[2]);
    }
  }
}

}  // namespace

namespace {

// Runs a command line in a shell; answers its exit status (-1 when it did
// not exit) and what it printed.
std::pair<int, std::string> RunTool(const kdbtest::Shop& s, const std::string& command) {
  const std::string out = s.dir.File("tool-out.txt");
  const int status = std::system((command + " > '" + out + "' 2>&1").c_str());
  const auto bytes = kdbtest::ReadWholeFile(out);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(bytes.begin(), bytes.end())};
}

// kdbsql running one statement on the shop's folder.
std::pair<int, std::string> RunSql(const kdbtest::Shop& s, const std::string& statement) {
  const std::string script = s.dir.File("tool.sql");
  const std::string text = statement + ";\n";
  kdbtest::WriteWholeFile(script, std::vector<uint8_t>(text.begin(), text.end()));
  return RunTool(s, std::string(KDBSQL_PATH) + " '" + script + "' '" + s.dir.Path() + "'");
}

std::pair<int, std::string> RunRepairTool(const kdbtest::Shop& s) {
  return RunTool(s, std::string(KDBREPAIR_PATH) + " '" + s.dir.Path() + "' items");
}

// Both tools on a table with each kind of damage: the SQL REPAIR and the
// repair tool each say "repaired" and exit 0, and the table then verifies
// clean; on a sound table both say "sound". The tools run as processes of
// their own, with the test's session closed on the folder.
TEST(CursorVerify, BothToolsRepairEachDamageAndSaySo) {
  {
    SCOPED_TRACE("a sound table");
    kdbtest::Shop s;
    CreateItems(s);
    const auto [sqlStatus, sqlText] = RunSql(s, "REPAIR TABLE items");
    EXPECT_EQ(sqlStatus, 0) << sqlText;
    EXPECT_NE(sqlText.find("table sound"), std::string::npos) << sqlText;
    const auto [toolStatus, toolText] = RunRepairTool(s);
    EXPECT_EQ(toolStatus, 0) << toolText;
    EXPECT_NE(toolText.find("items: sound\n"), std::string::npos) << toolText;
  }
  for (const Case& c : Cases()) {
    for (const bool sql : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (sql ? ", REPAIR TABLE through kdbsql" : ", kdbrepair"));
      kdbtest::Shop s;
      CreateItems(s, c.compressed ? 6 : 0);
      c.damage(Files{s.dir.Path()});
      const auto [verifyStatus, verifyText] = RunSql(s, "VERIFY TABLE items");
      EXPECT_EQ(verifyStatus, 1) << verifyText;
      EXPECT_NE(verifyText.find("damage: "), std::string::npos) << verifyText;
      const auto [status, text] = sql ? RunSql(s, "REPAIR TABLE items") : RunRepairTool(s);
      // A repair that took records out or lost BLOB data counts them on its
      // last line and says so in its status.
      const bool lost = text.find(" record(s) moved out of the table to ") != std::string::npos ||
                        text.find(" record(s) kept with BLOB data cut short") != std::string::npos ||
                        text.find(" record(s) lost a memo") != std::string::npos;
      EXPECT_EQ(status, lost ? (sql ? 1 : 3) : 0) << text;
      EXPECT_NE(text.find(sql ? (lost ? "table repaired, " : "table repaired\n") : (lost ? "items: repaired, " : "items: repaired\n")),
                std::string::npos)
          << text;
      const auto [againStatus, againText] = RunSql(s, "VERIFY TABLE items");
      EXPECT_EQ(againStatus, 0) << againText;
      EXPECT_EQ(againText.find("damage: "), std::string::npos) << againText;
    }
  }
}

// kdbsql runs VERIFY TABLE: a sound table prints no finding and the script
// ends with status 0; a damaged one prints each finding and ends with 1.
TEST(CursorVerify, TheSqlToolPrintsAVerificationsFindingsAndFailsOnDamage) {
  for (const bool damage : {false, true}) {
    SCOPED_TRACE(damage);
    kdbtest::Shop s;
    CreateItems(s);
    Files files{s.dir.Path()};
    if (damage)
      files.Change(".idx", [](std::vector<uint8_t>& b) { b[512 + 768 * 2 + 129] = 90; });
    const std::string script = s.dir.File("verify.sql");
    const std::string text = "VERIFY TABLE items;\n";
    kdbtest::WriteWholeFile(script, std::vector<uint8_t>(text.begin(), text.end()));
    const std::string out = s.dir.File("out.txt");
    const std::string command = std::string(KDBSQL_PATH) + " '" + script + "' '" + s.dir.Path() +
                                "' > '" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    const auto bytes = kdbtest::ReadWholeFile(out);
    const std::string printed(bytes.begin(), bytes.end());
    ASSERT_TRUE(WIFEXITED(status)) << printed;
    EXPECT_EQ(WEXITSTATUS(status), damage ? 1 : 0) << printed;
    EXPECT_EQ(printed.find("damage: Invalid key compression type of 90 for index ByAmount") !=
                  std::string::npos,
              damage)
        << printed;
  }
}

}  // namespace

namespace {

// ---- header damage: mended from agreeing evidence, or refused untouched ----

// Byte `at` of field definition `field` in the data file.
size_t DefByte(int field, int at) { return kDataHeaderSize + size_t(field - 1) * kFieldDefinitionSize + size_t(at); }

// Rows Item(from)..Item(to) with their amounts and no note.
void AddPlainItems(kdbtest::Shop& s, int from, int to) {
  TKDBCursor c(*s.db);
  c.SetTableName("items");
  c.OpenCursor();
  for (int i = from; i <= to; ++i) {
    std::vector<uint8_t> rec = NewItemRecord(c, i);
    c.AppendRecord(rec.data());
  }
  c.CloseCursor();
}

std::map<std::string, Item> ExpectedWith(int extraRows) {
  auto items = Expected();
  for (int i = kVerifyRecords + 1; i <= kVerifyRecords + extraRows; ++i) items[VerifyNameOf(i)] = {i * 10, true, {}};
  return items;
}

struct TableBytes {
  std::vector<uint8_t> Data, Index, Blob;
  bool operator==(const TableBytes&) const = default;
};

TableBytes BytesOf(const Files& f) {
  return {kdbtest::ReadWholeFile(f.Path(".dat")), kdbtest::ReadWholeFile(f.Path(".idx")),
          kdbtest::ReadWholeFile(f.Path(".blb"))};
}

struct HeaderCase {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> damage;  // on the data file's bytes
  bool mended;          // mended with every row kept; otherwise refused, the files unchanged
  std::string finding;  // what the verification says (the start of a line)
  int extraRows = 0;    // rows beyond the five, for a field count the file must hold
};

const std::vector<HeaderCase>& HeaderCases() {
  static const std::vector<HeaderCase> cases = {
      {"field 2's type byte set to 200", [](auto& b) { b[DefByte(2, 164)] = 200; }, false,
       "Invalid field data type (Unknown) for field Amount in table header (200)"},
      {"field 2's type made a float (eight bytes where the records hold four)",
       [](auto& b) { b[DefByte(2, 164)] = kdbFloat; }, false,
       "Field Amount in table header does not agree with the record layout"},
      {"field 3's type made a float (the BLOB's eight bytes read as a number)",
       [](auto& b) { b[DefByte(3, 164)] = kdbFloat; }, false, "Invalid BLOB field count in table header (1)"},
      {"field 1's length 10 made 30", [](auto& b) { PutLE16(&b[DefByte(1, 166)], 30); }, true,
       "Invalid field length for field Name in table header (30)"},
      {"field 1's length made 0", [](auto& b) { PutLE16(&b[DefByte(1, 166)], 0); }, true,
       "Invalid field length for field Name in table header (0)"},
      {"field 1's length made 600", [](auto& b) { PutLE16(&b[DefByte(1, 166)], 600); }, true,
       "Invalid field length for field Name in table header (600)"},
      {"field 1's subtype made wide", [](auto& b) { b[DefByte(1, 165)] = kdbSubWideChar; }, false,
       "Field Name in table header does not agree with the record layout"},
      {"field 1's subtype set to 200", [](auto& b) { b[DefByte(1, 165)] = 200; }, false,
       "Invalid field subtype for field Name in table header (200)"},
      {"field 2's subtype set to 200 (plain or auto-increment?)", [](auto& b) { b[DefByte(2, 165)] = 200; }, false,
       "Invalid field subtype for field Amount in table header (200)"},
      {"field 2's size 4 made 9", [](auto& b) { PutLE16(&b[DefByte(2, 169)], 9); }, true,
       "Invalid field size for field Amount in table header (9)"},
      {"field 2's offset 37 made 40, inside the record", [](auto& b) { PutLE16(&b[DefByte(2, 172)], 40); }, true,
       "Invalid field offset for field Amount in table header"},
      {"field 2's decimals", [](auto& b) { b[DefByte(2, 168)] = 3; }, true,
       "Invalid field decimals for field Amount in table header"},
      {"field 2's number", [](auto& b) { PutLE16(&b[DefByte(2, 0)], 7); }, true,
       "Invalid field number for field Amount in table header"},
      {"the field count 3 made 2", [](auto& b) { PutLE16(&b[47], 2); }, true,
       "Invalid field count in table header (2)"},
      {"the field count 3 made 4", [](auto& b) { PutLE16(&b[47], 4); }, true,
       "Invalid field count in table header (4)", 60},
      {"the field count 3 made 200", [](auto& b) { PutLE16(&b[47], 200); }, true,
       "Invalid field count in table header (200)", 2800},
      {"the record length 56 made 64", [](auto& b) { PutLE16(&b[45], 64); }, true,
       "Invalid physical record length in table header"},
      {"the record length 56 made 48", [](auto& b) { PutLE16(&b[45], 48); }, true,
       "Invalid physical record length in table header"},
  };
  return cases;
}

bool HasLineStarting(const Check& check, const std::string& start) {
  for (const auto& line : check.Log)
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

// Each damage of the data file's header, repaired through the API, kdbsql
// and kdbrepair: either mended with every row kept (and the table then
// verifies clean), or refused with the three files byte for byte as they
// were; a verification names the header and never calls a record damaged.
TEST(CursorVerify, HeaderDamageIsMendedFromAgreeingEvidenceOrRefusedUntouched) {
  enum Way { kApi, kSql, kTool };
  for (const HeaderCase& c : HeaderCases()) {
    for (const Way way : {kApi, kSql, kTool}) {
      SCOPED_TRACE(std::string(c.what) + (way == kApi ? ", API" : way == kSql ? ", kdbsql" : ", kdbrepair"));
      kdbtest::Shop s;
      CreateItems(s);
      if (c.extraRows > 0) AddPlainItems(s, kVerifyRecords + 1, kVerifyRecords + c.extraRows);
      Files files{s.dir.Path()};
      files.Change(".dat", c.damage);
      const TableBytes damaged = BytesOf(files);

      const Check verify = CheckTable(s, true);
      EXPECT_FALSE(verify.Result);
      EXPECT_TRUE(HasLineStarting(verify, c.finding)) << verify.Text();
      EXPECT_FALSE(HasLineStarting(verify, "Checksum for")) << verify.Text();
      EXPECT_EQ(HasLineStarting(verify, "Table header cannot be trusted"), !c.mended) << verify.Text();
      EXPECT_TRUE(BytesOf(files) == damaged) << "a verification wrote to the files";

      bool refused = false;
      if (way == kApi) {
        const Check repair = CheckTable(s, false);
        EXPECT_FALSE(repair.Result);
        refused = HasLineStarting(repair, "Unexpected error") &&
                  repair.Text().find("repair stopped and table left as it was") != std::string::npos;
        EXPECT_EQ(refused, !c.mended) << repair.Text();
      } else if (way == kSql) {
        const auto [status, text] = RunSql(s, "REPAIR TABLE items");
        refused = text.find("repair stopped: ") != std::string::npos;
        EXPECT_EQ(refused, !c.mended) << text;
        EXPECT_EQ(status, c.mended ? 0 : 1) << text;
        if (c.mended) EXPECT_NE(text.find("table repaired\n"), std::string::npos) << text;
      } else {
        const auto [status, text] = RunRepairTool(s);
        refused = text.find("items: not repaired") != std::string::npos;
        EXPECT_EQ(refused, !c.mended) << text;
        EXPECT_EQ(status, c.mended ? 0 : 1) << text;
        if (c.mended) EXPECT_NE(text.find("items: repaired\n"), std::string::npos) << text;
        // Nothing about this damage is the index file's: it is never set aside.
        EXPECT_EQ(text.find("setting it aside"), std::string::npos) << text;
      }
      if (c.mended) {
        EXPECT_EQ(ReadItems(s), ExpectedWith(c.extraRows));
        const Check again = CheckTable(s, true);
        EXPECT_TRUE(again.Result) << again.Text();
      } else {
        EXPECT_TRUE(BytesOf(files) == damaged) << "a refused repair changed the files";
        EXPECT_FALSE(std::filesystem::exists(files.Path(".lost")));
      }
    }
  }
}

// ---- free lists ----

// Deletes the records of the given physical numbers (1-based, in record-ID order).
void DeleteItems(kdbtest::Shop& s, const std::vector<int>& which) {
  TKDBCursor c(*s.db);
  c.SetTableName("items");
  c.OpenCursor();
  std::vector<uint8_t> rec(c.RecordSize());
  for (int n : which) {
    c.SetToBegin();
    for (int i = 0; i < n; ++i) ASSERT_EQ(c.GetNextRecord(rec.data()), 0);
    // Earlier deletes moved the later rows up by one each.
    c.DeleteRecord(rec.data());
  }
  c.CloseCursor();
}

// Appends Item(i) for each i; answers the engine code of the first refusal (0: none).
int AppendItems(kdbtest::Shop& s, const std::vector<int>& which, bool withNote, std::string* message = nullptr) {
  TKDBCursor c(*s.db);
  c.SetTableName("items");
  c.OpenCursor();
  int code = 0;
  for (int i : which) {
    try {
      std::vector<uint8_t> rec = NewItemRecord(c, i);
      if (withNote) {
        const auto note = VerifyNoteOf(i);
        c.Blobs().OpenBlob(kVerifyNote, rec.data(), kdbBlobReadWrite, false, false);
        c.Blobs().PutBlob(kVerifyNote, rec.data(), 0, note.data(), int32_t(note.size()), false);
      }
      c.AppendRecord(rec.data());
      if (withNote) c.Blobs().FreeBlob(kVerifyNote, rec.data(), false, false);
    } catch (const EKDBEngineError& e) {
      code = e.ErrorCode();
      if (message) *message = e.what();
      break;
    }
  }
  c.CloseCursor();
  return code;
}

// Each free list damaged so that it leads to something live: the
// verification finds it (the walk ends, whatever loops), a writer refuses
// to take it with an error naming the table and the repair and leaves every
// live row as it was, and a repair makes the list anew.
TEST(CursorVerify, DamagedFreeListsAreFoundByVerifyAndRefusedByWriters) {
  struct FreeListCase {
    const char* what;
    std::function<void(kdbtest::Shop&, const Files&)> damage;
    std::string finding;
    std::function<int(kdbtest::Shop&, std::string&)> write;  // answers the refusal's code
    int code;
    std::map<std::string, Item> rowsAfterWrite;
  };
  auto without = [](std::vector<int> gone) {
    auto items = Expected();
    for (int i : gone) items.erase(VerifyNameOf(i));
    return items;
  };
  const std::vector<FreeListCase> cases = {
      {"the record free chain made to loop",
       [](kdbtest::Shop& s, const Files& f) {
         DeleteItems(s, {2, 3});  // Item2 (slot 2), then Item4 (slot 4): the chain 4 -> 2
         f.Change(".dat", [&](auto& b) { PutLEInt32(&b[f.SlotOffset(2) + 1], 4); });  // 4 -> 2 -> 4
       },
       "Free record chain loops back to physical record # 4",
       [](kdbtest::Shop& s, std::string& m) { return AppendItems(s, {6, 7, 8}, false, &m); }, kErrRecordsCorrupt,
       [&] {
         auto items = without({2, 4});
         items["Item6"] = {60, true, {}};
         items["Item7"] = {70, true, {}};
         return items;
       }()},
      {"the record free chain led to a live record",
       [](kdbtest::Shop& s, const Files& f) {
         DeleteItems(s, {2});
         f.Change(".dat", [&](auto& b) { PutLEInt32(&b[f.SlotOffset(2) + 1], 3); });
       },
       "Free record chain leads to physical record # 3, which is not free",
       [](kdbtest::Shop& s, std::string& m) { return AppendItems(s, {6, 7}, false, &m); }, kErrRecordsCorrupt,
       [&] {
         auto items = without({2});
         items["Item6"] = {60, true, {}};
         return items;
       }()},
      {"the BLOB free list led into a live note",
       [](kdbtest::Shop&, const Files& f) {
         const auto chain = f.NoteChain(1);
         f.Change(".blb", [&](auto& b) { PutLEInt32(&b[25], chain[1]); });
       },
       "Free BLOB block list leads to block # ",
       [](kdbtest::Shop& s, std::string& m) { return AppendItems(s, {6}, true, &m); }, kErrBlobsCorrupt, Expected()},
  };
  for (const FreeListCase& c : cases) {
    SCOPED_TRACE(c.what);
    kdbtest::Shop s;
    CreateItems(s);
    Files files{s.dir.Path()};
    c.damage(s, files);
    const Check verify = CheckTable(s, true);
    EXPECT_FALSE(verify.Result);
    EXPECT_TRUE(HasLineStarting(verify, c.finding)) << verify.Text();
    std::string message;
    EXPECT_EQ(c.write(s, message), c.code);
    EXPECT_NE(message.find("'items'"), std::string::npos) << message;
    EXPECT_NE(message.find("repair the table"), std::string::npos) << message;
    EXPECT_EQ(ReadItems(s), c.rowsAfterWrite);
    const Check repair = CheckTable(s, false);
    EXPECT_FALSE(repair.Result);
    const Check again = CheckTable(s, true);
    EXPECT_TRUE(again.Result) << again.Text();
    EXPECT_EQ(ReadItems(s), c.rowsAfterWrite);
  }
}

// The index free page list pointed at the primary index's root: the
// verification says so, CREATE INDEX (which takes pages for the new index)
// is refused with the primary index whole, and a repair makes the list anew.
TEST(CursorVerify, AnIndexFreeListLeadingToARootIsFoundAndRefused) {
  kdbtest::Shop s;
  CreateItems(s);
  Files files{s.dir.Path()};
  files.Change(".idx", [](std::vector<uint8_t>& b) { PutLEInt32(&b[25], GetLEInt32(&b[34])); });
  const Check verify = CheckTable(s, true);
  EXPECT_FALSE(verify.Result);
  EXPECT_TRUE(HasLineStarting(verify, "Free index page list leads to page # ")) << verify.Text();
  const auto [status, text] = RunSql(s, "CREATE INDEX ByNameAmount ON items (Name, Amount)");
  EXPECT_EQ(status, 1) << text;
  EXPECT_NE(text.find("Index page buffers corrupt in the table 'items'"), std::string::npos) << text;
  EXPECT_NE(text.find("repair the table"), std::string::npos) << text;
  EXPECT_EQ(ReadItems(s), Expected());
  const Check repair = CheckTable(s, false);
  EXPECT_FALSE(repair.Result);
  EXPECT_TRUE(CheckTable(s, true).Result);
  const auto [againStatus, againText] = RunSql(s, "CREATE INDEX ByNameAmount ON items (Name, Amount)");
  EXPECT_EQ(againStatus, 0) << againText;
  EXPECT_EQ(ReadItems(s), Expected());
}

// ---- what a repair drops is counted ----

size_t LostRecordsIn(const Files& f) {
  if (!std::filesystem::exists(f.Path(".lost"))) return 0;
  const auto bytes = kdbtest::ReadWholeFile(f.Path(".lost"));
  const std::string text(bytes.begin(), bytes.end());
  size_t count = 0;
  for (size_t at = text.find("# items repair at"); at != std::string::npos; at = text.find("# items repair at", at + 1))
    ++count;
  return count;
}

// A record a repair takes out of the table goes to items.lost, is counted
// in the log, and on kdbrepair's last line and in its status; a record with
// a status byte that is neither live nor deleted is one of them.  Damage
// across the middle of the data file loses no record unseen: the rows left
// and the records kept add up to the rows there were.
TEST(CursorVerify, EveryRecordARepairDropsIsKeptAndCounted) {
  {
    SCOPED_TRACE("a garbage status byte");
    kdbtest::Shop s;
    CreateItems(s);
    Files files{s.dir.Path()};
    files.Change(".dat", [&](auto& b) { b[files.SlotOffset(3)] = 0x5A; });
    const Check verify = CheckTable(s, true);
    EXPECT_TRUE(verify.Has("Invalid status (90) for physical record # 3 (logical record ID of 3)")) << verify.Text();
    const auto [status, text] = RunRepairTool(s);
    EXPECT_EQ(status, 3) << text;
    EXPECT_NE(text.find("items: repaired, 1 record(s) moved to " + files.Path(".lost") + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("1 record(s) moved out of the table to"), std::string::npos) << text;
    EXPECT_EQ(LostRecordsIn(files), 1u);
    auto items = Expected();
    items.erase("Item3");
    EXPECT_EQ(ReadItems(s), items);
    EXPECT_TRUE(CheckTable(s, true).Result);
  }
  {
    SCOPED_TRACE("256 bytes overwritten in the middle of the data file");
    kdbtest::Shop s;
    CreateItems(s);
    AddPlainItems(s, kVerifyRecords + 1, 40);
    Files files{s.dir.Path()};
    files.Change(".dat", [&](auto& b) {
      const size_t middle = files.SlotOffset(20) + 13;
      for (size_t i = 0; i < 256; ++i) b[middle + i] = uint8_t(0xA5 ^ i);
    });
    const auto [status, text] = RunRepairTool(s);
    EXPECT_EQ(status, 3) << text;
    const size_t rows = ReadItems(s).size();
    const size_t lost = LostRecordsIn(files);
    EXPECT_GT(lost, 0u) << text;
    EXPECT_EQ(rows + lost, 40u) << text;
    EXPECT_NE(text.find("items: repaired, " + std::to_string(lost) + " record(s) moved to "), std::string::npos) << text;
    EXPECT_TRUE(CheckTable(s, true).Result);
  }
  {
    SCOPED_TRACE("a slot written in part only at the end of the data file");
    kdbtest::Shop s;
    CreateItems(s);
    Files files{s.dir.Path()};
    files.Change(".dat", [](auto& b) { b.insert(b.end(), {0, 0, 0, 0, 0, 7, 0, 0, 0, 9}); });
    const auto [status, text] = RunRepairTool(s);
    EXPECT_NE(text.find("Physical record # 6 was written in part only (10 bytes), its bytes moved to " +
                        files.Path(".lost")),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("items: repaired, 1 record(s) moved to "), std::string::npos) << text;
    EXPECT_EQ(status, 3) << text;
    EXPECT_EQ(LostRecordsIn(files), 1u);
    EXPECT_EQ(ReadItems(s), Expected());
  }
}

// A note whose chain was cut is kept shortened, and the repair says how
// much of it was lost, with the record; kdbsql and kdbrepair count it on
// their last line and in their status.
TEST(CursorVerify, TextLostFromACutNoteIsSaid) {
  for (const bool sql : {false, true}) {
    SCOPED_TRACE(sql ? "kdbsql" : "kdbrepair");
    kdbtest::Shop s;
    CreateItems(s);
    Files files{s.dir.Path()};
    const auto chain = files.NoteChain(4);
    ASSERT_EQ(chain.size(), 3u);
    files.Change(".blb", [&](auto& b) { PutLEInt32(&b[Files::BlockOffset(chain[1]) + 4], 0); });
    const auto [status, text] = sql ? RunSql(s, "REPAIR TABLE items") : RunRepairTool(s);
    EXPECT_NE(text.find("BLOB size mismatch in BLOB file for physical record # 4 (logical record ID of 4), error "
                        "fixed: the value is cut from 1200 to 988 bytes, 212 bytes of it lost"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("1 record(s) kept with BLOB data cut short or emptied, the rest of it lost: physical record # 4"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(sql ? "table repaired, 1 record(s) with BLOB data lost\n"
                            : "items: repaired, 1 record(s) with BLOB data lost\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(status, sql ? 1 : 3) << text;
  }
}

}  // namespace

namespace {

// Two free blocks (or pages) added at the end of the file, each marked free
// as the repair writes them, the list made to loop: first -> second -> first.
void AddLoopingFreeBlocks(const Files& f) {
  f.Change(".blb", [](std::vector<uint8_t>& b) {
    const int32_t first = GetLEInt32(&b[29]);  // NextEndingBlock
    b.resize(b.size() + 2 * kBlockSize, 0);
    PutLEInt32(&b[Files::BlockOffset(first) + 4], first + 1);
    PutLEInt32(&b[Files::BlockOffset(first + 1) + 4], first);
    PutLEInt32(&b[25], first);
    PutLEInt32(&b[29], first + 2);
  });
}

void AddLoopingFreePages(const Files& f) {
  f.Change(".idx", [](std::vector<uint8_t>& b) {
    const int32_t first = GetLEInt32(&b[29]);  // NextEndingPage
    b.resize(b.size() + 2 * 4096, 0);
    auto page = [&](int32_t n) { return kIndexFileHeaderSize + size_t(n - 1) * 4096; };
    PutLEInt32(&b[page(first) + 7], first + 1);
    PutLEInt32(&b[page(first + 1) + 7], first);
    PutLEInt32(&b[25], first);
    PutLEInt32(&b[29], first + 2);
  });
}

// A BLOB free list and an index free page list that loop: the verification
// walks each to its end and says where it loops; a writer takes each free
// block once and refuses the one the loop hands out again, every live row
// left whole; a repair makes both lists anew.
TEST(CursorVerify, LoopingBlobAndPageFreeListsAreFoundAndRefused) {
  {
    SCOPED_TRACE("BLOB free list");
    kdbtest::Shop s;
    CreateItems(s);
    Files files{s.dir.Path()};
    const int32_t first = GetLEInt32(&kdbtest::ReadWholeFile(files.Path(".blb"))[29]);
    AddLoopingFreeBlocks(files);
    const Check verify = CheckTable(s, true);
    EXPECT_FALSE(verify.Result);
    EXPECT_TRUE(verify.Has("Free BLOB block list loops back to block # " + std::to_string(first))) << verify.Text();
    std::string message;
    // A note of three blocks: the two free ones, then the first again.
    EXPECT_EQ(AppendItems(s, {6}, true, &message), kErrBlobsCorrupt);
    EXPECT_NE(message.find("the free BLOB block list leads to block # " + std::to_string(first) + ", which is not free"),
              std::string::npos)
        << message;
    EXPECT_EQ(ReadItems(s), Expected());
    EXPECT_FALSE(CheckTable(s, false).Result);
    EXPECT_TRUE(CheckTable(s, true).Result);
    EXPECT_EQ(AppendItems(s, {6}, true), 0);
    auto items = Expected();
    items["Item6"] = {60, false, VerifyNoteOf(6)};
    EXPECT_EQ(ReadItems(s), items);
  }
  {
    SCOPED_TRACE("index free page list");
    kdbtest::Shop s;
    CreateItems(s);
    Files files{s.dir.Path()};
    const int32_t first = GetLEInt32(&kdbtest::ReadWholeFile(files.Path(".idx"))[29]);
    AddLoopingFreePages(files);
    const Check verify = CheckTable(s, true);
    EXPECT_FALSE(verify.Result);
    EXPECT_TRUE(verify.Has("Free index page list loops back to page # " + std::to_string(first))) << verify.Text();
    // (A writer's refusal of a page that is not free: the root case above.)
    const Check repair = CheckTable(s, false);
    EXPECT_TRUE(repair.Has("Free index page list loops back to page # " + std::to_string(first) + ", error fixed"))
        << repair.Text();
    EXPECT_FALSE(repair.Result);
    EXPECT_EQ(ReadItems(s), Expected());
    EXPECT_TRUE(CheckTable(s, true).Result);
  }
}

// ---- a lost or unreadable index file ----

enum class Way { kApi, kSql, kTool };
const char* WayName(Way way) { return way == Way::kApi ? "API" : way == Way::kSql ? "kdbsql" : "kdbrepair"; }

struct Repaired {
  bool Stopped = false;  // the repair stopped, the table left as it was
  int Status = 0;        // the tool's exit status (the API: 0 or 1)
  std::string Text;
};

Repaired RepairBy(kdbtest::Shop& s, Way way) {
  if (way == Way::kApi) {
    const Check c = CheckTable(s, false);
    const bool stopped = c.Text().find("repair stopped") != std::string::npos;
    return {stopped, stopped ? 1 : 0, c.Text()};
  }
  const auto [status, text] = way == Way::kSql ? RunSql(s, "REPAIR TABLE items") : RunRepairTool(s);
  const bool stopped = text.find(way == Way::kSql ? "repair stopped: " : "items: not repaired") != std::string::npos;
  // One outcome: a repair that stopped, leaving the table as it was, never
  // also says it repaired.
  EXPECT_FALSE((stopped || text.find("left as it was") != std::string::npos) &&
               text.find(way == Way::kSql ? "table repaired" : "items: repaired") != std::string::npos)
      << text;
  return {stopped, status, text};
}

// The secondary indexes by name, as the program opens the table.
std::vector<std::string> IndexNamesOf(kdbtest::Shop& s) {
  TKDBCursor c(*s.db);
  c.SetTableName("items");
  c.OpenCursor();
  std::vector<std::string> names;
  for (const char* name : {"ByName", "ByAmount"}) {
    try {
      c.SetIndexName(name);
      names.push_back(c.IndexName());
    } catch (const EKDBEngineError&) {
    }
  }
  c.CloseCursor();
  return names;
}

// The data file without the copy of its index definitions, as a table
// written before copies were kept.
void DropDefinitionCopy(const Files& f) {
  f.Change(".dat", [](std::vector<uint8_t>& b) {
    for (size_t field = 0; field < 3; ++field) {
      const size_t at = kDataHeaderSize + field * kFieldDefinitionSize;
      std::fill(b.begin() + std::ptrdiff_t(at + 486), b.begin() + std::ptrdiff_t(at + kFieldDefinitionSize), uint8_t(0));
    }
  });
}

struct IndexFileDamage {
  const char* what;
  std::function<void(const Files&)> damage;
  bool setAside;  // the file is there, unreadable: kept as items.idx.damaged
};

std::vector<IndexFileDamage> IndexFileDamages() {
  auto change = [](std::function<void(std::vector<uint8_t>&)> edit) {
    return [edit](const Files& f) { f.Change(".idx", edit); };
  };
  return {
      {"lost", [](const Files& f) { std::filesystem::remove(f.Path(".idx")); }, false},
      {"emptied", change([](std::vector<uint8_t>& b) { b.clear(); }), true},
      {"cut inside its header", change([](std::vector<uint8_t>& b) { b.resize(300); }), true},
      {"cut inside its definitions", change([](std::vector<uint8_t>& b) { b.resize(2000); }), true},
      {"its header zeroed", change([](std::vector<uint8_t>& b) { std::fill(b.begin(), b.begin() + 512, uint8_t(0)); }), true},
  };
}

// Each damage, repaired through each way: the indexes come back with the
// definitions the table keeps a copy of (the primary index, ByName and
// ByAmount, not only the automatic record-number one), the repair says
// "repaired" once and never that it stopped, the table verifies clean,
// keeps every row and refuses a second "Item1" (ByName is unique).
TEST(CursorVerify, ALostOrUnreadableIndexFileComesBackWithEveryIndex) {
  for (const IndexFileDamage& c : IndexFileDamages()) {
    for (const Way way : {Way::kApi, Way::kSql, Way::kTool}) {
      SCOPED_TRACE(std::string(c.what) + ", " + WayName(way));
      kdbtest::Shop s;
      CreateItems(s);
      Files files{s.dir.Path()};
      c.damage(files);
      const auto damaged = kdbtest::ReadWholeFile(files.Path(".idx"));
      const Repaired r = RepairBy(s, way);
      EXPECT_FALSE(r.Stopped) << r.Text;
      EXPECT_EQ(r.Status, 0) << r.Text;
      EXPECT_NE(r.Text.find("Index file made anew: its 3 index definition(s) taken from the copy kept in the data file"),
                std::string::npos)
          << r.Text;
      if (way == Way::kSql) EXPECT_NE(r.Text.find("table repaired\n"), std::string::npos) << r.Text;
      if (way == Way::kTool) EXPECT_NE(r.Text.find("items: repaired\n"), std::string::npos) << r.Text;
      EXPECT_EQ(std::filesystem::exists(files.Path(".idx") + std::string(".damaged")), c.setAside);
      if (c.setAside) EXPECT_EQ(kdbtest::ReadWholeFile(files.Path(".idx") + std::string(".damaged")), damaged);
      EXPECT_EQ(IndexNamesOf(s), (std::vector<std::string>{"ByName", "ByAmount"}));
      const Check again = CheckTable(s, true);
      EXPECT_TRUE(again.Result) << again.Text();
      EXPECT_EQ(ReadItems(s), Expected());
      EXPECT_EQ(AppendItems(s, {1}, false), kErrKeyViolation);
    }
  }
}

// A table that keeps no copy of its index definitions: an index file set
// aside whose definitions are whole gives them back; one that holds none,
// or is not there at all, leaves nothing to build the indexes from: the
// repair gives every row back under the automatic primary index and says
// the definitions were lost ("repaired with losses", a failing status),
// never a plain "repaired".  A verification says so too and leaves no
// index file behind.
TEST(CursorVerify, IndexDefinitionsThatCannotBeRecoveredAreSaidLost) {
  for (const IndexFileDamage& c : IndexFileDamages()) {
    for (const Way way : {Way::kApi, Way::kSql, Way::kTool}) {
      SCOPED_TRACE(std::string(c.what) + ", " + WayName(way));
      kdbtest::Shop s;
      CreateItems(s);
      Files files{s.dir.Path()};
      DropDefinitionCopy(files);
      c.damage(files);
      const bool recoverable = std::string(c.what) == "its header zeroed";
      const bool indexThere = std::filesystem::exists(files.Path(".idx"));
      const TableBytes before = BytesOf(files);
      const Check verify = CheckTable(s, true);
      EXPECT_FALSE(verify.Result);
      EXPECT_EQ(std::filesystem::exists(files.Path(".idx")), indexThere);
      const Repaired r = RepairBy(s, way);
      EXPECT_FALSE(r.Stopped) << r.Text;
      EXPECT_EQ(r.Status, recoverable || way == Way::kApi ? 0 : way == Way::kTool ? 3 : 1) << r.Text;
      if (recoverable) {
        EXPECT_NE(r.Text.find("Index file made anew: its 3 index definition(s) taken from the index file set aside"),
                  std::string::npos)
            << r.Text;
        EXPECT_EQ(IndexNamesOf(s), (std::vector<std::string>{"ByName", "ByAmount"}));
        EXPECT_TRUE(CheckTable(s, true).Result);
        EXPECT_EQ(AppendItems(s, {1}, false), kErrKeyViolation);
      } else {
        (void)before;
        EXPECT_NE(r.Text.find("Index definitions lost: "), std::string::npos) << r.Text;
        if (way != Way::kApi)
          EXPECT_NE(r.Text.find(std::string(way == Way::kSql ? "table repaired" : "items: repaired") +
                                " with losses: the index definitions were lost"),
                    std::string::npos)
              << r.Text;
        EXPECT_EQ(ReadItems(s), Expected());
        EXPECT_TRUE(CheckTable(s, true).Result);
      }
    }
  }
}

// A live record whose status byte alone reads "deleted" (it is on no free
// chain).  While the primary index holds its key, the record is live: a
// repair keeps it, every row stays.  With the index file lost as well only
// the record count says a record is missing: the repair cannot tell it was
// live, leaves it deleted and keeps it in items.lost, counted on the last
// line and in the status, never dropping it unseen.
TEST(CursorVerify, ALiveRecordMarkedDeletedIsKeptOrCountedAsLost) {
  {
    SCOPED_TRACE("the indexes still hold it");
    kdbtest::Shop s;
    CreateItems(s);
    Files files{s.dir.Path()};
    files.Change(".dat", [&](auto& b) { b[files.SlotOffset(3)] = 1; });
    const Check verify = CheckTable(s, true);
    EXPECT_FALSE(verify.Result);
    EXPECT_TRUE(verify.Has("Physical record # 3 (logical record ID of 3) is marked deleted, but the indexes hold it "
                           "as a live record"))
        << verify.Text();
    const auto [status, text] = RunRepairTool(s);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("is marked deleted, but the indexes hold it as a live record, error fixed and record kept"),
              std::string::npos)
        << text;
    EXPECT_EQ(ReadItems(s), Expected());
    EXPECT_EQ(LostRecordsIn(files), 0u);
    EXPECT_TRUE(CheckTable(s, true).Result);
  }
  for (const Way way : {Way::kApi, Way::kSql, Way::kTool}) {
    SCOPED_TRACE(std::string("the index file lost too, ") + WayName(way));
    kdbtest::Shop s;
    CreateItems(s);
    Files files{s.dir.Path()};
    files.Change(".dat", [&](auto& b) { b[files.SlotOffset(3)] = 1; });
    std::filesystem::remove(files.Path(".idx"));
    const Repaired r = RepairBy(s, way);
    EXPECT_FALSE(r.Stopped) << r.Text;
    EXPECT_NE(r.Text.find("Physical record # 3 (logical record ID of 3) is marked deleted but on no free chain, "
                          "while the record count counts 1 live record(s) more than the table holds, record copied to " +
                          files.Path(".lost")),
              std::string::npos)
        << r.Text;
    if (way == Way::kSql) EXPECT_EQ(r.Status, 1) << r.Text;
    if (way == Way::kTool) {
      EXPECT_EQ(r.Status, 3) << r.Text;
      EXPECT_NE(r.Text.find("items: repaired, 1 record(s) moved to " + files.Path(".lost") + "\n"), std::string::npos)
          << r.Text;
    }
    EXPECT_EQ(LostRecordsIn(files), 1u);
    auto items = Expected();
    items.erase("Item3");
    EXPECT_EQ(ReadItems(s), items);
    EXPECT_TRUE(CheckTable(s, true).Result);
  }
}

// A field type swapped in the data file for another of the same size
// (Amount, an INTEGER holding 10..50, read as a DATE: every value a day of
// the first century; then holding -5..-1, which no DATE stores): a
// verification says the definition does not match the records, and a
// repair, which cannot tell the type the records were written with, says it
// could not mend it: never "sound" or plainly "repaired", and a failing
// status from both tools.
TEST(CursorVerify, AFieldTypeTheRecordsContradictIsFoundAndNotCalledSound) {
  struct SwapCase {
    const char* what;
    int firstAmount;  // Amounts are firstAmount + 0..4 before the swap
    const char* finding;
  };
  const std::vector<SwapCase> cases = {
      {"days of the first century", 10, "Field Amount is defined as DATE, but every one of its 5 values is a date before the year 100"},
      {"day numbers no date has", -5, "Field Amount is defined as DATE, but 5 of its 5 values are not valid DATE values"},
  };
  for (const SwapCase& c : cases) {
    for (const Way way : {Way::kApi, Way::kSql, Way::kTool}) {
      SCOPED_TRACE(std::string(c.what) + ", " + WayName(way));
      kdbtest::Shop s;
      CreateItems(s);
      Files files{s.dir.Path()};
      files.Change(".dat", [&](auto& b) {
        for (int n = 1; n <= kVerifyRecords; ++n) {
          PutLEInt32(&b[files.SlotOffset(n) + files.FieldOffset(kAmount) + 1], c.firstAmount + n - 1);
          files.Reseal(b, n);
        }
        b[kDataHeaderSize + size_t(kAmount - 1) * kFieldDefinitionSize + 164] = kdbDate;
      });
      const Check verify = CheckTable(s, true);
      EXPECT_FALSE(verify.Result);
      EXPECT_TRUE(verify.Has(std::string(c.finding) + ": its definition does not match the records")) << verify.Text();
      const Repaired r = RepairBy(s, way);
      EXPECT_NE(r.Text.find(std::string(c.finding) +
                            ": its definition does not match the records, not mended: the type they were written with "
                            "cannot be told"),
                std::string::npos)
          << r.Text;
      if (way != Way::kApi) EXPECT_EQ(r.Status, 1) << r.Text;
      if (way == Way::kSql) EXPECT_NE(r.Text.find("table repaired in part, 1 finding(s) not mended"), std::string::npos) << r.Text;
      if (way == Way::kTool) {
        EXPECT_NE(r.Text.find("items: repaired in part, 1 finding(s) not mended\n"), std::string::npos) << r.Text;
        EXPECT_EQ(r.Text.find("items: sound"), std::string::npos) << r.Text;
      }
    }
  }
}

// Tables whose DATE, TIME, TIMESTAMP and BOOLEAN fields hold what the
// program stores (today's dates, times of day, a null, both truth values)
// verify clean: the type check flags no sound table.
TEST(CursorVerify, SoundDateTimeAndBooleanValuesAreNoFinding) {
  kdbtest::Shop s;
  const auto [status, text] = RunSql(
      s,
      "CREATE TABLE days (Day DATE, Taken TIME, Stamp TIMESTAMP, Paid BOOLEAN);\n"
      "INSERT INTO days VALUES ('2026-12-17', '09:30:00', '2026-12-17 09:30:00', TRUE);\n"
      "INSERT INTO days VALUES ('1999-01-01', '00:00:00', '1999-01-01 23:59:59', FALSE);\n"
      "INSERT INTO days VALUES (NULL, '23:59:59', NULL, NULL);\n"
      "VERIFY TABLE days");
  EXPECT_EQ(status, 0) << text;
  EXPECT_EQ(text.find("damage: "), std::string::npos) << text;
}

// The program opens tables by index name: a table whose index file was lost
// opens with every index it had, built from the rows by the first open.
// Rows that break a unique index stop that open (only a repair takes a row
// out of the table) and leave no half-built index file behind: the repair
// then keeps the second row in items.lost and the table opens again.
TEST(CursorVerify, AnOpenMakesALostIndexFileAgainWithEveryIndex) {
  {
    SCOPED_TRACE("sound rows");
    kdbtest::Shop s;
    CreateItems(s);
    Files files{s.dir.Path()};
    std::filesystem::remove(files.Path(".idx"));
    EXPECT_EQ(IndexNamesOf(s), (std::vector<std::string>{"ByName", "ByAmount"}));
    EXPECT_EQ(ReadItems(s), Expected());
    EXPECT_TRUE(CheckTable(s, true).Result);
    EXPECT_EQ(AppendItems(s, {2}, false), kErrKeyViolation);
  }
  {
    SCOPED_TRACE("two rows of one name");
    kdbtest::Shop s;
    CreateItems(s);
    Files files{s.dir.Path()};
    files.Change(".dat", [&](auto& b) {
      std::memcpy(&b[files.SlotOffset(2) + files.FieldOffset(kVerifyName) + 1], "Item1", 5);
      files.Reseal(b, 2);
    });
    std::filesystem::remove(files.Path(".idx"));
    TKDBCursor c(*s.db);
    c.SetTableName("items");
    EXPECT_EQ(kdbtest::EngineCodeOf([&] { c.OpenCursor(); }), kErrKeyViolation);
    EXPECT_FALSE(std::filesystem::exists(files.Path(".idx")));
    const auto [status, text] = RunRepairTool(s);
    EXPECT_EQ(status, 3) << text;
    EXPECT_EQ(LostRecordsIn(files), 1u);
    EXPECT_EQ(IndexNamesOf(s), (std::vector<std::string>{"ByName", "ByAmount"}));
    EXPECT_TRUE(CheckTable(s, true).Result);
  }
}

// The copy of the index definitions follows every change of them made
// through SQL (indexes created and dropped, a column added, which rewrites
// the table): the index file lost after them comes back with the primary
// key and the indexes as they last stood.
TEST(CursorVerify, TheDefinitionCopyFollowsEveryIndexChange) {
  kdbtest::Shop s;
  const auto [made, madeText] = RunSql(
      s,
      "CREATE TABLE t (Id INTEGER, Name VARCHAR(10), Note VARCHAR(20), PRIMARY KEY (Id));\n"
      "CREATE INDEX ByName ON t (Name);\n"
      "CREATE INDEX Gone ON t (Note);\n"
      "INSERT INTO t VALUES (1, 'a', 'x');\n"
      "INSERT INTO t VALUES (2, 'b', 'y');\n"
      "ALTER TABLE t ADD Extra INTEGER;\n"
      "CREATE UNIQUE INDEX ByNote ON t (Note);\n"
      "DROP INDEX t.Gone;\n"
      "INSERT INTO t VALUES (3, 'a', 'z', NULL)");
  ASSERT_EQ(made, 0) << madeText;
  // A unique index the rows break is refused, and leaves no trace in the
  // copy: the repair makes no such index and takes no row out.
  const auto [refusedIndex, refusedText] = RunSql(s, "CREATE UNIQUE INDEX Twice ON t (Name)");
  ASSERT_EQ(refusedIndex, 1) << refusedText;
  std::filesystem::remove(s.dir.File("t.idx"));
  const auto [status, text] = RunTool(s, std::string(KDBREPAIR_PATH) + " '" + s.dir.Path() + "' t");
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("Index file made anew: its 3 index definition(s) taken from the copy kept in the data file"),
            std::string::npos)
      << text;
  {
    TKDBCursor c(*s.db);
    c.SetTableName("t");
    c.OpenCursor();
    EXPECT_EQ(c.IndexCount(), 2);
    EXPECT_NO_THROW(c.SetIndexName("ByName"));
    EXPECT_NO_THROW(c.SetIndexName("ByNote"));
    EXPECT_THROW(c.SetIndexName("Gone"), EKDBEngineError);
    EXPECT_THROW(c.SetIndexName("Twice"), EKDBEngineError);
    EXPECT_EQ(c.TotalRecordCount(), 3);
    c.CloseCursor();
  }
  for (const char* refused : {"INSERT INTO t VALUES (1, 'c', 'w', NULL)", "INSERT INTO t VALUES (4, 'c', 'x', NULL)"}) {
    SCOPED_TRACE(refused);
    const auto [insertStatus, insertText] = RunSql(s, refused);
    EXPECT_EQ(insertStatus, 1) << insertText;
  }
  const auto [verifyStatus, verifyText] = RunSql(s, "VERIFY TABLE t");
  EXPECT_EQ(verifyStatus, 0) << verifyText;
}

// An index definition damaged in the index file (ByAmount's key field made
// a field the table does not have, which alone would see the index dropped):
// the definitions differ from the copy the data file keeps, a verification
// says so, and a repair takes the copy's, keeping the index.
TEST(CursorVerify, ADamagedIndexDefinitionIsTakenFromTheCopy) {
  kdbtest::Shop s;
  CreateItems(s);
  Files files{s.dir.Path()};
  files.Change(".idx", [](std::vector<uint8_t>& b) { PutLE16(&b[512 + 768 * 2 + 259], 99); });
  const Check verify = CheckTable(s, true);
  EXPECT_FALSE(verify.Result);
  EXPECT_TRUE(verify.Has("Index definitions differ from the copy kept in the data file")) << verify.Text();
  const Check repair = CheckTable(s, false);
  EXPECT_TRUE(repair.Has("Index definitions differ from the copy kept in the data file, error fixed: the definitions "
                         "taken from the copy"))
      << repair.Text();
  EXPECT_EQ(IndexNamesOf(s), (std::vector<std::string>{"ByName", "ByAmount"}));
  EXPECT_EQ(ReadItems(s), Expected());
  const Check again = CheckTable(s, true);
  EXPECT_TRUE(again.Result) << again.Text();
}

}  // namespace
