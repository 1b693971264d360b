// BLOB values through a cursor's BLOB calls: storing and reading back values
// of every size, compressed and not, across a close and reopen; chain reuse;
// damaged chains; and the rules of open buffers.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/kdb_engine_hooks.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "tests/engine/storage/fake_table.h"
#include "tests/support/storage_test_util.h"

using namespace kdb;
using kdbtest::EngineCodeOf;
using kdbtest::ReadWholeFile;
using kdbtest::WriteWholeFile;

namespace {

// Both BLOB fields fit: each takes nine bytes, a null flag, a four-byte block number and a
// four-byte signature, so they cover 25 to 33 and 34 to 42.
constexpr int kRecordSize = 48;
constexpr uint16_t kPlain = 1, kMemo = 2;  // a BLOB at 25, a compressed memo at 34

// The cursor side for the tests: one BLOB file over a fake table, records
// kept in a map, fields fixed.
class TestHost : public TKDBBlobHost {
 public:
  explicit TestHost(const std::string& path) : FPath(path) {
    FFields.push_back(kdbtest::Field(kPlain, "Picture", kdbBlob, 0, 25));
    FFields.push_back(kdbtest::Field(kMemo, "Notes", kdbBlob, 0, 34, 22));
    // Index 1 is the memo, so only that field is stored compressed.
    FFields[1].Compression = 6;
  }
  void Create() { NewFile()->CreateFile(); }
  void Open() { NewFile()->OpenFile(); }
  // Writes what is cached, as a flush of the table does.
  void Flush() {
    // Tests read the file straight from disk after a store, so the cached blocks and the header
    // both have to go out.
    file->FlushBuffers();
    file->WriteHeader(false);
  }
  // Flushes first, so nothing cached is lost, and leaves `file` null: Open or Create must run
  // before BlobFile or GetBlock is used again.
  void Close() {
    Flush();
    file->CloseFile();
    file.reset();
  }

  std::string BlobTableName() const override { return "Trans"; }
  TKDBBlobFile& BlobFile() override { return *file; }
  // Fetches a single block whatever blockCount says; the count is only passed to the fake table
  // and recorded, so a test can check the read-ahead asked for. A block obtained here is given
  // back with PutBlock.
  bool GetBlock(int32_t blockNum, bool readAhead, TKDBBlock*& block, int blockCount) override {
    table.readAhead = blockCount;
    blockCounts.push_back(blockCount);
    TKDBBuffer* b = nullptr;
    bool ok = file->GetBuffer(nullptr, 0, blockNum, readAhead, 1, b);
    block = static_cast<TKDBBlock*>(b);
    ++fetches;
    return ok;
  }
  void PutBlock(TKDBBlock* block) override { file->PutBuffer(block); }
  // StartRead raises `reads` and ReadUnlockTable lowers it, so zero means that starts and unlocks
  // balance. ReadLockTable counts separately and never touches it.
  void StartRead() override { ++reads; }
  void ReadUnlockTable() override { --reads; }
  void ReadLockTable() override { ++readLocks; }
  void ReadRecord(int32_t recordNum, uint8_t* recordBuffer) override {
    // A number not in the map gets a new entry here, and the resize fills it with zeros, so an
    // unknown slot reads as an all-zero record.
    std::vector<uint8_t>& r = records[recordNum];
    r.resize(kRecordSize);
    std::copy(r.begin(), r.end(), recordBuffer);
  }
  int RecordSize() const override { return kRecordSize; }
  const TKDBFieldDefinition* FieldDefinition(uint16_t fieldNum, bool) const override {
    for (const auto& f : FFields)
      if (f.FieldNum == fieldNum) return &f;
    return nullptr;
  }
  // The pointers lead into FFields, which stays valid because the vector is filled in the
  // constructor and not changed after.
  std::vector<const TKDBFieldDefinition*> FieldDefinitions(bool) const override {
    std::vector<const TKDBFieldDefinition*> list;
    for (const auto& f : FFields) list.push_back(&f);
    return list;
  }
  // Counts up from 1, so two stores of the same field get different signatures; the stale-record
  // test depends on that.
  int32_t GetNextBlobSignature() override { return ++lastSignature; }
  const TKDBEngineHooks& Hooks() const override { return FHooks; }

  kdbtest::FakeTable table;
  // Declared after the table it is built over, so the file is destroyed first.
  std::unique_ptr<TKDBBlobFile> file;
  std::map<int32_t, std::vector<uint8_t>> records;  // slot images by number
  int32_t lastSignature = 0;
  int reads = 0, readLocks = 0, fetches = 0;
  std::vector<int> blockCounts;  // read-ahead asked at each fetch

 private:
  // Every Create and Open starts from a new file object, so no block cached by the previous one
  // survives. A block of 512 bytes has an 18-byte header, which leaves the 494 data bytes the
  // tests count with.
  TKDBBlobFile* NewFile() {
    file = std::make_unique<TKDBBlobFile>(table);
    file->SetBlobBlockSize(512);
    file->SetFileName(FPath);
    return file.get();
  }
  std::string FPath;
  std::vector<TKDBFieldDefinition> FFields;
  TKDBEngineHooks FHooks;
};

// The i / 494 term adds one for each block of data, so the bytes do not simply repeat every 256.
// With seed 0, byte 494 is 3458 + 1 = 3459, kept as 131. Raising the seed by one shifts every byte
// by 13, which tells the values of different records apart.
std::vector<uint8_t> Pattern(size_t n, int seed = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 7 + size_t(seed) * 13 + i / 494) & 0xFF);
  return v;
}

// A record slot image with its number and ID.
std::vector<uint8_t> NewRecord(int32_t number, int32_t id) {
  // Zeros leave both fields null, with block number 0 for no chain and signature 0.
  std::vector<uint8_t> r(kRecordSize, 0);
  PutLEInt32(&r[1], number);
  PutLEInt32(&r[5], id);
  return r;
}

// The block number follows the null flag. In a closed field it is the first block of the chain, or
// 0 for none; while the field is open it holds the buffer's handle, negated.
int32_t FieldBlock(const std::vector<uint8_t>& r, int offset) { return GetLEInt32(&r[offset + 1]); }

class BlobBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { host.Create(); }

  // Stores a value in a field of a record as a modification does, and keeps
  // the written slot image.
  void Store(std::vector<uint8_t>& record, uint16_t field, const std::vector<uint8_t>& value) {
    blobs.OpenBlob(field, record.data(), kdbBlobReadWrite, true, false);
    // PutBlob alone would leave the tail of a longer old value behind, so the value is cut to
    // nothing first.
    blobs.TruncateBlob(field, record.data(), 0, true);
    blobs.PutBlob(field, record.data(), 0, value.data(), int32_t(value.size()), true);
    // Comes before the write, so that the first block on disk and the record carry the same
    // signature.
    blobs.UpdateBlobSignatures(record.data(), true);
    blobs.WriteBlobBuffers();
    blobs.UpdateBlobBlocks(record.data(), false, true);
    // Not reached when an earlier step throws, so tests that expect Store to fail free the buffers
    // themselves.
    blobs.FreeAllBlobs(true);
    host.Flush();
    // Kept only after the block number and signature are final; this is the image ReadRecord hands
    // out as the current one.
    host.records[GetLEInt32(&record[1])] = record;
  }
  // Asks for ten bytes more than the size the open reported, to prove that GetBlob stops at the
  // end of the value. The record is not const because opening writes a handle into it.
  std::vector<uint8_t> Load(std::vector<uint8_t>& record, uint16_t field) {
    int32_t size = blobs.OpenBlob(field, record.data(), kdbBlobRead, true, false);
    std::vector<uint8_t> out(size_t(size) + 10);
    int32_t got = blobs.GetBlob(field, record.data(), 0, out.data(), size + 10, true);
    EXPECT_EQ(got, size);
    out.resize(size_t(got));
    blobs.FreeBlob(field, record.data(), true, false);
    return out;
  }
  void Reopen() {
    // The buffers work through the host's file, so they go before Close resets it. The record
    // images in the map outlive the reopen.
    blobs.FreeAllBlobs(true);
    host.Close();
    host.Open();
  }

  // The order of these members matters: the path comes from the directory, the host opens that
  // path, and the blobs work on the host.
  kdbtest::TempDir dir;
  std::string path = dir.File("Trans.blb");
  TestHost host{path};
  TKDBCursorBlobs blobs{host};
};

// Sizes sit around the 494-byte block limit: 494 fits one block, 495 needs two, and 20000 is 40
// full blocks (19760 bytes) plus 240 bytes, so 41.
TEST_F(BlobBufferTest, ValuesOfEverySizeReadBackWholeAfterReopen) {
  struct Case {
    size_t size;
    uint16_t field;
    int32_t plainBlocks;  // blocks used by the uncompressed field
  } cases[] = {
      {0, kPlain, 0},    {1, kPlain, 1},     {494, kPlain, 1},    {495, kPlain, 2},
      {1000, kPlain, 3}, {20000, kPlain, 41}, {0, kMemo, 0},      {1, kMemo, 0},
      {494, kMemo, 0},   {1000, kMemo, 0},   {200000, kMemo, 0},
  };
  // Serves as record number, ID and pattern seed, so the second loop must walk the cases in the
  // same order to rebuild each expected value.
  int32_t number = 0;
  std::vector<std::vector<uint8_t>> stored;
  for (const Case& c : cases) {
    ++number;
    std::vector<uint8_t> record = NewRecord(number, number);
    int32_t before = host.file->NextEndingBlock();
    Store(record, c.field, Pattern(c.size, number));
    // The block count of the memo depends on how well zlib does, so only the plain field is
    // checked.
    if (c.field == kPlain) {
      EXPECT_EQ(host.file->NextEndingBlock() - before, c.plainBlocks) << c.size;
    }
    // An empty value is stored as null, with flag 0; any other size sets the flag to 1.
    EXPECT_EQ(record[c.field == kPlain ? 25 : 34], c.size ? 1 : 0) << "null flag " << c.size;
  }
  Reopen();
  number = 0;
  for (const Case& c : cases) {
    ++number;
    std::vector<uint8_t> record = host.records[number];
    EXPECT_EQ(Load(record, c.field), Pattern(c.size, number))
        << c.size << " bytes in field " << c.field;
  }
  EXPECT_EQ(blobs.OpenBlobCount(), 0);
  EXPECT_EQ(host.reads, 0);  // every read start ended
}

TEST_F(BlobBufferTest, CompressedFieldStoresTheZlibFormAndItsLength) {
  std::vector<uint8_t> record = NewRecord(1, 1);
  std::vector<uint8_t> text(5000, 'a');
  Store(record, kMemo, text);
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  ASSERT_GE(bytes.size(), 1024u);
  // The first block starts at 512, after the file header, and its total length is at 14. It counts
  // the stored, compressed bytes, not the 5,000 of the value.
  int32_t total = GetLEInt32(&bytes[512 + 14]);
  EXPECT_GT(total, 0);
  EXPECT_LT(total, 494);  // 5,000 equal bytes shrink into one block
  EXPECT_EQ(bytes[512 + 18], 0x78);  // a zlib stream header
  EXPECT_EQ(Load(record, kMemo), text);
}

// Only the first block carries the signature and the total length; the others hold 0 in both
// places. A link of 0 ends the chain on either side, and the third block keeps 1000 - 988 = 12
// bytes.
TEST_F(BlobBufferTest, ChainLayoutOnDiskAndReuseOnShrinkAndGrow) {
  std::vector<uint8_t> record = NewRecord(1, 1);
  Store(record, kPlain, Pattern(1000));
  int32_t signature = GetLEInt32(&record[25 + 5]);
  EXPECT_EQ(FieldBlock(record, 25), 1);
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 512u + 3 * 512);
  EXPECT_EQ(GetLEInt32(&bytes[29]), 4);  // NextEndingBlock
  struct Block {
    int32_t prev, next;
    uint16_t length;
    int32_t signature, total;
  } expected[] = {{0, 2, 494, signature, 1000}, {1, 3, 494, 0, 0}, {2, 0, 12, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    const uint8_t* p = &bytes[size_t(512 + i * 512)];
    EXPECT_EQ(GetLEInt32(p), expected[i].prev) << i;
    EXPECT_EQ(GetLEInt32(p + 4), expected[i].next) << i;
    EXPECT_EQ(GetLE16(p + 8), expected[i].length) << i;
    EXPECT_EQ(GetLEInt32(p + 10), expected[i].signature) << i;
    EXPECT_EQ(GetLEInt32(p + 14), expected[i].total) << i;
  }

  // Shrinking neither cuts the file nor unlinks blocks 2 and 3. The total length in the first
  // block says where the value ends, not the end of the chain.
  Store(record, kPlain, Pattern(10, 5));
  bytes = ReadWholeFile(path);
  EXPECT_EQ(bytes.size(), 512u + 3 * 512);
  EXPECT_EQ(GetLE16(&bytes[512 + 8]), 10);
  EXPECT_EQ(GetLEInt32(&bytes[512 + 14]), 10);
  EXPECT_EQ(GetLEInt32(&bytes[512 + 4]), 2);  // the rest stays linked
  EXPECT_EQ(Load(record, kPlain), Pattern(10, 5));

  Store(record, kPlain, Pattern(1000, 6));
  EXPECT_EQ(ReadWholeFile(path).size(), 512u + 3 * 512);  // no new block
  Reopen();
  // Forgets the earlier fetches, so that only those made by the next Load are compared.
  host.blockCounts.clear();
  EXPECT_EQ(Load(record, kPlain), Pattern(1000, 6));
  // The first block alone, then read-ahead for the bytes still missing.
  EXPECT_EQ(host.blockCounts, (std::vector<int>{1, 2, 1}));
}

TEST_F(BlobBufferTest, EmptyingKeepsTheChainWithTotalLengthZero) {
  std::vector<uint8_t> record = NewRecord(1, 1);
  Store(record, kPlain, Pattern(700));
  Store(record, kPlain, {});
  EXPECT_EQ(record[25], 0);             // null
  EXPECT_EQ(FieldBlock(record, 25), 1);  // the chain stays with the slot
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  EXPECT_EQ(GetLEInt32(&bytes[512 + 14]), 0);
  // Emptying also gives a new signature, and the record and the chain must still agree on it.
  EXPECT_EQ(GetLEInt32(&bytes[512 + 10]), GetLEInt32(&record[25 + 5]));
  EXPECT_TRUE(Load(record, kPlain).empty());
}

TEST_F(BlobBufferTest, FreedBlocksAreReusedBeforeTheFileGrows) {
  std::vector<uint8_t> a = NewRecord(1, 1);
  Store(a, kPlain, Pattern(1400));  // blocks 1, 2, 3
  Reopen();
  // Blocks 2 and 3 become a free list: 2 -> 3, and the chain of A ends at 1.
  // Free blocks are marked free, as the repair that makes the list writes
  // them: nothing of a chain left in them.
  host.file->SetNextFreeBlockNumber(2);
  {
    TKDBBlock* b = nullptr;
    ASSERT_TRUE(host.GetBlock(1, false, b, 1));
    // Makes A a whole one-block value of 494 bytes. Were the old total of 1400 left in place, the
    // chain would be too short for it.
    b->SetNextNumber(0);
    b->SetTotalLength(494);
    host.PutBlock(b);
    for (const int32_t n : {2, 3}) {
      ASSERT_TRUE(host.GetBlock(n, false, b, 1));
      b->Initialize(0);
      // Links 2 to 3 and ends the free list at 3.
      b->SetNextNumber(n == 2 ? 3 : 0);
      b->SetIsDirty(true);
      host.PutBlock(b);
    }
  }
  host.Flush();
  std::vector<uint8_t> b = NewRecord(2, 2);
  Store(b, kPlain, Pattern(1400, 2));  // takes 2, 3, then grows by one
  EXPECT_EQ(FieldBlock(b, 25), 2);
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  // Header, the three old blocks and one new one: 1400 bytes need three blocks, and the free list
  // gave two.
  EXPECT_EQ(bytes.size(), 512u + 4 * 512);
  EXPECT_EQ(GetLEInt32(&bytes[25]), 0);  // the free list is used up
  EXPECT_EQ(GetLEInt32(&bytes[512 + 512 + 4]), 3);   // 2 -> 3
  EXPECT_EQ(GetLEInt32(&bytes[512 + 1024 + 4]), 4);  // 3 -> 4
  EXPECT_EQ(GetLEInt32(&bytes[512 + 1536]), 3);      // 4 <- 3
  Reopen();
  EXPECT_EQ(Load(b, kPlain), Pattern(1400, 2));
  std::vector<uint8_t> head = Pattern(1400);
  // A kept only block 1, so its first 494 bytes are what must come back.
  head.resize(494);
  EXPECT_EQ(Load(a, kPlain), head);
}

// Block 3 heads the free list but links to 99, while the file ends at block 3. Ten bytes need just
// that one block, yet the store is refused, and neither the list head nor the end of the file has
// moved.
TEST_F(BlobBufferTest, AFreeListLinkOutsideTheFileIsReported) {
  std::vector<uint8_t> a = NewRecord(1, 1);
  Store(a, kPlain, Pattern(1000));  // blocks 1, 2, 3
  host.file->SetNextFreeBlockNumber(3);
  {
    TKDBBlock* b = nullptr;
    ASSERT_TRUE(host.GetBlock(3, false, b, 1));
    b->SetNextNumber(99);
    host.PutBlock(b);
  }
  std::vector<uint8_t> other = NewRecord(2, 2);
  EXPECT_EQ(EngineCodeOf([&] { Store(other, kPlain, Pattern(10)); }), 8963);
  blobs.FreeAllBlobs(true);
  EXPECT_EQ(host.file->NextEndingBlock(), 4);
  EXPECT_EQ(host.file->Header().NextFreeBlock, 3);
}

// Offset 512 + 512 + 4 is the next link of block 2, and 512 + 14 is the total length in block 1.
// With link 0 the chain holds 988 of its 1400 bytes. The link back to 1 would supply enough
// blocks, but one of them twice.
TEST_F(BlobBufferTest, DamagedChainsAreReported) {
  std::vector<uint8_t> record = NewRecord(1, 1);
  Store(record, kPlain, Pattern(1400));  // blocks 1 -> 2 -> 3
  Reopen();
  host.Close();
  const std::vector<uint8_t> good = ReadWholeFile(path);
  struct Case {
    const char* what;
    size_t offset;  // an Int32 in the file
    int32_t value;
    int code;
  } cases[] = {
      {"link past the end", 512 + 512 + 4, 99, 8963},
      {"negative link", 512 + 512 + 4, -2, 8963},
      {"link back into the chain", 512 + 512 + 4, 1, 8963},
      {"chain ends early", 512 + 512 + 4, 0, 8711},
      {"total beyond the file", 512 + 14, 1 << 30, 8711},
  };
  for (const Case& c : cases) {
    // Each case starts from the undamaged bytes, so only one number is wrong at a time.
    std::vector<uint8_t> bytes = good;
    PutLEInt32(&bytes[c.offset], c.value);
    WriteWholeFile(path, bytes);
    host.Open();
    std::vector<uint8_t> r = record;
    EXPECT_EQ(EngineCodeOf([&] { blobs.OpenBlob(kPlain, r.data(), kdbBlobRead, true, false); }),
              c.code)
        << c.what;
    EXPECT_EQ(blobs.OpenBlobCount(), 0) << c.what;  // a failed open leaves nothing open
    // The failed open leaves the block number in the record, not a handle.
    EXPECT_EQ(FieldBlock(r, 25), 1) << c.what;
    EXPECT_EQ(host.reads, 0) << c.what;
    // Closes without the flush that host.Close makes; the next round writes the whole file again.
    host.file->CloseFile();
  }
  // A record naming a block past the end never grows the file.
  WriteWholeFile(path, good);
  host.Open();
  std::vector<uint8_t> r = record;
  // Block 4 is one past the last block, 3, and equals NextEndingBlock, the very number the next
  // new block would get.
  PutLEInt32(&r[26], 4);
  EXPECT_EQ(EngineCodeOf([&] { blobs.OpenBlob(kPlain, r.data(), kdbBlobRead, true, false); }),
            8963);
  EXPECT_EQ(host.file->NextEndingBlock(), 4);
}

// The stale image has an old signature that no longer matches the first block. The open then takes
// the read lock once and reads the record again: the same ID 7 brings the current signature into
// the image, while a deleted slot or another ID fails with 8708.
TEST_F(BlobBufferTest, AStaleRecordImageFollowsTheCurrentChainOrFails) {
  std::vector<uint8_t> record = NewRecord(1, 7);
  Store(record, kPlain, Pattern(600, 1));
  std::vector<uint8_t> stale = record;
  Store(record, kPlain, Pattern(600, 2));  // new signature in the chain
  ASSERT_NE(GetLEInt32(&stale[30]), GetLEInt32(&record[30]));

  std::vector<uint8_t> r = stale;
  EXPECT_EQ(blobs.OpenBlob(kPlain, r.data(), kdbBlobRead, true, false), 600);
  EXPECT_EQ(host.readLocks, 1);
  EXPECT_EQ(GetLEInt32(&r[30]), GetLEInt32(&record[30]));
  std::vector<uint8_t> out(600);
  blobs.GetBlob(kPlain, r.data(), 0, out.data(), 600, true);
  EXPECT_EQ(out, Pattern(600, 2));
  blobs.FreeBlob(kPlain, r.data(), true, false);

  // Byte 0 of a slot image is its status.
  host.records[1][0] = kdbRecordDeleted;
  r = stale;
  EXPECT_EQ(EngineCodeOf([&] { blobs.OpenBlob(kPlain, r.data(), kdbBlobRead, true, false); }),
            8708);
  host.records[1] = NewRecord(1, 8);  // the slot now holds another record
  r = stale;
  EXPECT_EQ(EngineCodeOf([&] { blobs.OpenBlob(kPlain, r.data(), kdbBlobRead, true, false); }),
            8708);
  EXPECT_EQ(blobs.OpenBlobCount(), 0);
}

TEST_F(BlobBufferTest, OpenBuffersFollowTheirModesAndUseCounts) {
  std::vector<uint8_t> record = NewRecord(1, 1);
  Store(record, kPlain, Pattern(100));
  const std::vector<uint8_t> saved = record;

  // Read mode ignores writes; reading at the end gives nothing.
  EXPECT_EQ(blobs.OpenBlob(kPlain, record.data(), kdbBlobRead, true, false), 100);
  std::vector<uint8_t> junk(50, 0xFF);
  blobs.PutBlob(kPlain, record.data(), 0, junk.data(), 50, true);
  blobs.TruncateBlob(kPlain, record.data(), 0, true);
  EXPECT_EQ(blobs.GetBlobSize(kPlain, record.data(), true), 100);
  uint8_t out[200];
  EXPECT_EQ(blobs.GetBlob(kPlain, record.data(), 100, out, 10, true), 0);
  EXPECT_EQ(blobs.GetBlob(kPlain, record.data(), 95, out, 10, true), 5);
  EXPECT_EQ(blobs.GetBlob(kPlain, record.data(), 200, out, 10, true), 0);
  // The handle is the negated block number field, and the ignored writes must not have marked the
  // buffer as changed.
  EXPECT_FALSE(blobs.FindBlobBuffer(-FieldBlock(record, 25))->IsDirty());

  // A second open shares the buffer; the first free keeps it.
  int32_t handle = -FieldBlock(record, 25);
  // A positive handle makes the stored number negative, which is how an open field differs from
  // one holding a block number.
  EXPECT_GT(handle, 0);
  EXPECT_EQ(blobs.OpenBlob(kPlain, record.data(), kdbBlobRead, true, false), 100);
  EXPECT_EQ(blobs.OpenBlobCount(), 1);
  blobs.FreeBlob(kPlain, record.data(), true, false);
  EXPECT_TRUE(blobs.ValidBlobHandle(kPlain, record.data(), true));
  blobs.FreeBlob(kPlain, record.data(), true, false);
  EXPECT_EQ(blobs.OpenBlobCount(), 0);
  EXPECT_EQ(record, saved);  // block number and null flag as they were

  // Calls on a field that is not open, and a handle that is gone.
  EXPECT_FALSE(blobs.ValidBlobHandle(kPlain, record.data(), true));
  EXPECT_EQ(EngineCodeOf([&] { blobs.GetBlobSize(kPlain, record.data(), true); }), 10030);
  std::vector<uint8_t> gone = record;
  // Puts back the handle of a buffer already freed: opening through it fails with 9998, while
  // asking for the size gives 10030, as for a field that is not open.
  PutLEInt32(&gone[26], -handle);
  EXPECT_EQ(EngineCodeOf([&] { blobs.OpenBlob(kPlain, gone.data(), kdbBlobRead, true, false); }),
            9998);
  EXPECT_EQ(EngineCodeOf([&] { blobs.GetBlobSize(kPlain, gone.data(), true); }), 10030);

  // Writing past the end fills the gap with zeros.
  blobs.OpenBlob(kPlain, record.data(), kdbBlobReadWrite, true, false);
  // The value has 100 bytes, so writing ten at 150 makes it 160 long. Bytes 100 to 149 become
  // zeros, seen below as out[0] to out[49], and out[50] is the first byte written.
  blobs.PutBlob(kPlain, record.data(), 150, junk.data(), 10, true);
  EXPECT_EQ(blobs.GetBlobSize(kPlain, record.data(), true), 160);
  EXPECT_EQ(blobs.GetBlob(kPlain, record.data(), 100, out, 60, true), 60);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[49], 0);
  EXPECT_EQ(out[50], 0xFF);
  blobs.FreeAllBlobs(true);
}

// The changed buffers written together must belong to one record; here two records have one
// changed byte each, and the write fails with 8963.
TEST_F(BlobBufferTest, ChangedBuffersOfTwoRecordsAreRefused) {
  std::vector<uint8_t> a = NewRecord(1, 1), b = NewRecord(2, 2);
  uint8_t x = 1;
  blobs.OpenBlob(kPlain, a.data(), kdbBlobReadWrite, true, false);
  blobs.PutBlob(kPlain, a.data(), 0, &x, 1, true);
  blobs.OpenBlob(kPlain, b.data(), kdbBlobReadWrite, true, false);
  blobs.PutBlob(kPlain, b.data(), 0, &x, 1, true);
  EXPECT_EQ(EngineCodeOf([&] { blobs.WriteBlobBuffers(); }), 8963);
  blobs.FreeAllBlobs(true);
}

// A value of 900 bytes takes two blocks, 494 and 406, so the file ends at block 3 before and after
// the append.
TEST_F(BlobBufferTest, AnAppendReusesTheChainItsSlotLeft) {
  std::vector<uint8_t> old = NewRecord(1, 1);
  Store(old, kPlain, Pattern(900));
  // Delete: the value is emptied, the chain stays with the slot.
  blobs.DeleteAllBlobs(old.data());
  blobs.UpdateBlobSignatures(old.data(), true);
  blobs.WriteBlobBuffers();
  blobs.UpdateBlobBlocks(old.data(), false, true);
  blobs.FreeAllBlobs(false);
  EXPECT_EQ(blobs.OpenBlobCount(), 0);
  EXPECT_EQ(FieldBlock(old, 25), 1);

  // Append into the slot: a new value in a fresh record buffer.
  std::vector<uint8_t> fresh = NewRecord(1, 2);
  blobs.OpenBlob(kPlain, fresh.data(), kdbBlobReadWrite, true, true);
  std::vector<uint8_t> value = Pattern(900, 3);
  blobs.PutBlob(kPlain, fresh.data(), 0, value.data(), 900, true);
  // Hands the old slot's chain to the new record before the write, so that the value goes into
  // blocks 1 and 2 again and adds none.
  blobs.CopyBlobBlocks(old.data(), fresh.data(), true);
  blobs.UpdateBlobBlocks(fresh.data(), true, true);
  blobs.UpdateBlobSignatures(fresh.data(), true);
  EXPECT_TRUE(blobs.WriteBlobBuffers());
  blobs.UpdateBlobBlocks(fresh.data(), false, true);
  blobs.FreeAllBlobs(false);
  host.Flush();
  EXPECT_EQ(FieldBlock(fresh, 25), 1);
  EXPECT_EQ(host.file->NextEndingBlock(), 3);  // no block added
  EXPECT_EQ(Load(fresh, kPlain), value);
}

TEST_F(BlobBufferTest, AValuePastTheMaximumFileSizeIsRefused) {
  // Room for the header and two blocks. The 988 bytes of the first record fill both exactly, so a
  // single byte more needs a third block and is refused with 9479.
  host.table.maxFileSize = 512 + 2 * 512;
  std::vector<uint8_t> record = NewRecord(1, 1);
  // EngineCodeOf gives 0 here because the store succeeds.
  EXPECT_EQ(EngineCodeOf([&] { Store(record, kPlain, Pattern(988)); }), 0);
  std::vector<uint8_t> other = NewRecord(2, 2);
  EXPECT_EQ(EngineCodeOf([&] { Store(other, kPlain, Pattern(1)); }), 9479);
  blobs.FreeAllBlobs(true);
  EXPECT_EQ(host.file->NextEndingBlock(), 3);
}

TEST_F(BlobBufferTest, DamagedCompressedDataIsReported) {
  std::vector<uint8_t> record = NewRecord(1, 1);
  Store(record, kMemo, std::vector<uint8_t>(3000, 'b'));
  Reopen();
  host.Close();
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  // Spares the block header and the two bytes of the zlib header, and changes the twenty bytes
  // after them. The chain itself stays sound, so the error comes from unpacking the data.
  for (size_t i = 512 + 18 + 2; i < 512 + 40; ++i) bytes[i] ^= 0x5A;
  WriteWholeFile(path, bytes);
  host.Open();
  EXPECT_EQ(EngineCodeOf([&] { blobs.OpenBlob(kMemo, record.data(), kdbBlobRead, true, false); }),
            15002);
  EXPECT_EQ(blobs.OpenBlobCount(), 0);
}

// The limit counts open buffers even when the fields are null, as all of these are.
TEST_F(BlobBufferTest, AtMost256BlobsAreOpenAtOnce) {
  std::vector<std::vector<uint8_t>> records;
  for (int i = 1; i <= 257; ++i) records.push_back(NewRecord(i, i));
  for (int i = 0; i < 256; ++i)
    blobs.OpenBlob(kPlain, records[size_t(i)].data(), kdbBlobRead, true, false);
  EXPECT_EQ(blobs.OpenBlobCount(), 256);
  std::vector<uint8_t> last = records[256];
  EXPECT_THROW(blobs.OpenBlob(kPlain, last.data(), kdbBlobRead, true, false), std::runtime_error);
  // The refused open leaves the record untouched.
  EXPECT_EQ(last, records[256]);
  // Closing one record's buffer makes room for another. Nothing was written, so its block number
  // returns to 0.
  blobs.FreeRecordBlobBuffers(records[0].data(), true);
  EXPECT_EQ(FieldBlock(records[0], 25), 0);
  blobs.OpenBlob(kPlain, last.data(), kdbBlobRead, true, false);
  EXPECT_EQ(blobs.OpenBlobCount(), 256);
  blobs.FreeAllBlobs(true);
}

// The result is never below 1, even with nothing left (100, 100) or an offset past the end (1000,
// 1200). For 989 from 494, 495 bytes are left, one more than a block holds, so 2.
TEST(BlobBlockCount, CountsBlocksForTheBytesLeft) {
  struct Case {
    int32_t length, offset;
    int expected;
  } cases[] = {{0, 0, 1}, {100, 100, 1}, {1000, 0, 3}, {988, 0, 2}, {989, 494, 2}, {1000, 1200, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(CalcBlockCount(c.length, c.offset, 494), c.expected) << c.length << "," << c.offset;
}

}  // namespace
