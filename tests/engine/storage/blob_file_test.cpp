// The BLOB file on its own: header and block layout on disk, open checks,
// header check and repair, block data access, and the free list.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/kdb_blob_file.h"
#include "tests/engine/storage/fake_table.h"
#include "tests/support/storage_test_util.h"

using namespace kdb;
using kdbtest::EngineCodeOf;
using kdbtest::ReadWholeFile;
using kdbtest::WriteWholeFile;

namespace {

// Builds small BLOB files with 512-byte blocks, then checks them both as raw bytes and through a
// newly opened file object. Create writes a chain of blocks and closes the file, and tests reopen
// it by path, some after patching header bytes in place. The header fills the first 512 bytes, so
// block n starts at 512 * n, with 18 bytes of block header before 494 bytes of data. The block
// count in the header is one more than the number of blocks, and 0 as a block number means none.
class BlobFileTest : public ::testing::Test {
 protected:
  // Returns an object that is neither created nor opened; block size and path are set first, and
  // the caller picks CreateFile or OpenFile.
  std::unique_ptr<TKDBBlobFile> NewFile() {
    auto f = std::make_unique<TKDBBlobFile>(table);
    f->SetBlobBlockSize(512);
    f->SetFileName(path);
    return f;
  }
  // A new file with `blocks` blocks, each filled with its number.
  void Create(int blocks) {
    auto f = NewFile();
    f->CreateFile();
    for (int n = 1; n <= blocks; ++n) {
      TKDBBuffer* b = nullptr;
      // Asking for the number just past the end adds that block, so the blocks are taken in rising
      // order.
      ASSERT_TRUE(f->GetBuffer(nullptr, 0, n, false, 1, b));
      auto* block = static_cast<TKDBBlock*>(b);
      std::vector<uint8_t> data(494, uint8_t(n));
      block->PutBlockData(0, 494, data.data());
      // Links the blocks into one chain; with two blocks, block 1 points to 2 and block 2 ends
      // with 0.
      block->SetNextNumber(n < blocks ? n + 1 : 0);
      f->PutBuffer(block);
    }
    // Blocks go out first, then the header that counts them, then the file is closed, so that the
    // raw bytes can be read.
    f->FlushBuffers();
    f->WriteHeader(false);
    f->CloseFile();
  }

  kdbtest::TempDir dir;
  // Initialized from dir, so it must stay declared after it.
  std::string path = dir.File("Trans.blb");
  kdbtest::FakeTable table;
};

// Does not check the offset: four bytes from it must lie inside the vector.
int32_t LE32(const std::vector<uint8_t>& b, size_t at) { return GetLEInt32(&b[at]); }

TEST_F(BlobFileTest, CreatedFileHasHeaderAndBlocksAtTheirOffsets) {
  Create(2);
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  // Stops the test on a wrong size, since the fixed offsets below would otherwise read past the
  // end.
  ASSERT_EQ(bytes.size(), 512u + 2 * 512);
  EXPECT_EQ(LE32(bytes, 0), 1);   // stamp after one header write
  EXPECT_EQ(bytes[8], 6);         // version
  uint8_t sig[16];
  DigestToBytes(kdbtest::TestSignature(), sig);
  EXPECT_TRUE(std::equal(sig, sig + 16, bytes.begin() + 9));
  EXPECT_EQ(LE32(bytes, 25), 0);  // no free block
  EXPECT_EQ(LE32(bytes, 29), 3);  // two blocks + 1
  // Block 1 at 512: prev 0, next 2, length 494, then its data at 530.
  EXPECT_EQ(LE32(bytes, 512 + 0), 0);
  EXPECT_EQ(LE32(bytes, 512 + 4), 2);
  EXPECT_EQ(GetLE16(&bytes[512 + 8]), 494);
  EXPECT_EQ(bytes[512 + 18], 1);
  // The last data byte of block 1: 530 + 494 - 1 = 1023.
  EXPECT_EQ(bytes[1023], 1);
  // Block 2 at 1024 ends the chain.
  EXPECT_EQ(LE32(bytes, 1024 + 4), 0);
  EXPECT_EQ(bytes[1024 + 18], 2);
}

TEST_F(BlobFileTest, OpenRejectsWrongVersionAndSignature) {
  Create(0);
  std::vector<uint8_t> good = ReadWholeFile(path);
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
    int code;
  } cases[] = {
      {"older version", 8, 5, 12035},
      {"newer version", 8, 9, 12036},
      {"foreign signature", 9, 0x55, 12036},
  };
  for (const Case& c : cases) {
    // Starts again from the good bytes, so a single changed byte accounts for each code.
    std::vector<uint8_t> bytes = good;
    bytes[c.offset] = c.value;
    WriteWholeFile(path, bytes);
    auto f = NewFile();
    EXPECT_EQ(EngineCodeOf([&] { f->OpenFile(); }), c.code) << c.what;
  }
  // The unpatched bytes open again, which ties the refusals above to the patched byte.
  WriteWholeFile(path, good);
  auto f = NewFile();
  EXPECT_EQ(EngineCodeOf([&] { f->OpenFile(); }), 0);
}

TEST_F(BlobFileTest, CheckHeaderRejectsAFreePointerOutsideTheFile) {
  Create(2);
  auto f = NewFile();
  f->OpenFile();
  EXPECT_EQ(EngineCodeOf([&] { f->CheckHeader(); }), 0);
  // With two blocks the valid numbers are 1 and 2, so 3 is the first one outside. The pointer is
  // changed in memory only.
  for (int32_t bad : {3, -1}) {
    f->SetNextFreeBlockNumber(bad);
    EXPECT_EQ(EngineCodeOf([&] { f->CheckHeader(); }), 8961) << bad;
  }
  f->SetNextFreeBlockNumber(2);
  EXPECT_EQ(EngineCodeOf([&] { f->CheckHeader(); }), 0);
}

// A block count below 1 is a damaged header (the count is the blocks + 1):
// refused as corrupt, with nothing worked out from it on the way.
TEST_F(BlobFileTest, CheckHeaderRejectsABlockCountBelowOne) {
  Create(2);
  const std::vector<uint8_t> good = ReadWholeFile(path);
  for (int32_t bad : {0, -1, INT32_MIN}) {
    // With a free pointer of 0 there is no bad pointer to blame, so the count alone must cause the
    // refusal. INT32_MIN is among the counts because taking 1 from it would overflow.
    for (int32_t freeBlock : {0, 1}) {
      std::vector<uint8_t> bytes = good;
      PutLEInt32(&bytes[25], freeBlock);
      PutLEInt32(&bytes[29], bad);
      WriteWholeFile(path, bytes);
      auto f = NewFile();
      // Opening succeeds even with a damaged count; it is CheckHeader that refuses it.
      ASSERT_EQ(EngineCodeOf([&] { f->OpenFile(); }), 0);
      // Zero, not count - 1, which would be -2 for a count of -1.
      EXPECT_EQ(f->IOBlocksUsed(), 0);
      EXPECT_FALSE(f->IsValidBlockNumber(1));
      EXPECT_EQ(EngineCodeOf([&] { f->CheckHeader(); }), 8961) << bad << " " << freeBlock;
      std::vector<std::string> log;
      EXPECT_FALSE(f->RepairHeader([&](const std::string& line) { log.push_back(line); }, true));
      EXPECT_FALSE(log.empty());
    }
  }
}

TEST_F(BlobFileTest, RepairHeaderLogsAndFixesEachFinding) {
  Create(2);
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  // The file is now 1636 bytes: the header, two whole blocks and 100 bytes over. The right count
  // is therefore 3, not the 9 written below.
  bytes.resize(bytes.size() + 100, 0xEE);  // a partly written third block
  PutLEInt32(&bytes[25], 12);              // free pointer past the end
  PutLEInt32(&bytes[29], 9);               // wrong block count
  WriteWholeFile(path, bytes);

  const std::vector<std::string> findings = {
      "BLOB blocks not aligned on even block size boundaries",
      "Physical BLOB block count not correct",
      "Invalid free BLOB block pointer in header",
  };
  {
    auto f = NewFile();
    f->OpenFile();
    std::vector<std::string> log;
    EXPECT_FALSE(f->RepairHeader([&](const std::string& m) { log.push_back(m); }, true));
    // Compares the order of the findings as well as their text.
    EXPECT_EQ(log, findings);
    EXPECT_EQ(f->GetSize(), 512 + 2 * 512 + 100);  // verifying changes nothing
    EXPECT_FALSE(f->HeaderIsDirty());
  }
  {
    auto f = NewFile();
    f->OpenFile();
    std::vector<std::string> log;
    // With false it repairs, yet it still returns false because there was something to find.
    EXPECT_FALSE(f->RepairHeader([&](const std::string& m) { log.push_back(m); }, false));
    ASSERT_EQ(log.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(log[i], findings[i] + ", error fixed");
    EXPECT_EQ(f->GetSize(), 512 + 2 * 512);
    EXPECT_EQ(f->NextEndingBlock(), 3);
    EXPECT_EQ(f->Header().NextFreeBlock, 0);
    // The repair cuts the file at once but leaves the corrected header in memory, so the caller
    // has to write it.
    EXPECT_TRUE(f->HeaderIsDirty());
    f->WriteHeader(false);
    log.clear();
    EXPECT_TRUE(f->RepairHeader([&](const std::string& m) { log.push_back(m); }, true));
    EXPECT_TRUE(log.empty());
  }
}

TEST_F(BlobFileTest, BlockDataAccessIsBoundedByTheDataArea) {
  Create(1);
  auto f = NewFile();
  f->OpenFile();
  TKDBBuffer* b = nullptr;
  ASSERT_TRUE(f->GetBuffer(nullptr, 0, 1, false, 1, b));
  auto* block = static_cast<TKDBBlock*>(b);
  EXPECT_EQ(block->DataSize(), 494);
  std::vector<uint8_t> out(494);
  EXPECT_EQ(block->GetBlockData(0, 494, out.data()), 494);
  EXPECT_EQ(out[493], 1);
  block->TruncateBlockData(10);
  EXPECT_EQ(block->Length(), 10);
  // A read that fits the data area but goes past Length is shortened, not refused.
  EXPECT_EQ(block->GetBlockData(0, 100, out.data()), 10);  // only Length bytes
  // One byte more than the area holds. The write below fails in the same way, as 10 + 485 = 495.
  EXPECT_EQ(EngineCodeOf([&] { block->GetBlockData(0, 495, out.data()); }), 10029);
  EXPECT_EQ(EngineCodeOf([&] { block->PutBlockData(10, 485, out.data()); }), 10029);
  EXPECT_EQ(EngineCodeOf([&] { block->TruncateBlockData(494); }), 10029);
  f->PutBuffer(block);
}

TEST_F(BlobFileTest, SettersMarkDirtyOnlyOnChange) {
  Create(1);
  auto f = NewFile();
  f->OpenFile();
  TKDBBuffer* b = nullptr;
  ASSERT_TRUE(f->GetBuffer(nullptr, 0, 1, false, 1, b));
  auto* block = static_cast<TKDBBlock*>(b);
  // The checks below mean something only if the block comes clean from the file.
  ASSERT_FALSE(block->IsDirty());
  // The only block of the file has no neighbours, so both links already hold 0.
  block->SetNextNumber(0);  // unchanged
  block->SetPrevNumber(0);
  EXPECT_FALSE(block->IsDirty());
  block->SetSignature(42);
  EXPECT_TRUE(block->IsDirty());
  f->PutBuffer(block);
}

TEST_F(BlobFileTest, NextFreeBlockIsTheListHeadElseTheEnd) {
  Create(3);
  auto f = NewFile();
  f->OpenFile();
  // With no free block the answer is the end of the file: three blocks, so number 4.
  EXPECT_EQ(f->GetNextFreeBlockNumber(), 4);
  f->SetNextFreeBlockNumber(2);
  EXPECT_EQ(f->GetNextFreeBlockNumber(), 2);
  EXPECT_TRUE(f->HeaderIsDirty());
  // Drops the free pointer along with the blocks, so the next block is number 1 and only the
  // header remains in the file.
  f->ClearHeader();
  EXPECT_EQ(f->GetNextFreeBlockNumber(), 1);
  EXPECT_EQ(f->GetSize(), 512);
}

// A stand-in cipher applies to the header and to every block as a whole.
class EncryptedTable : public kdbtest::FakeTable {
 public:
  bool Encrypted() const override { return true; }
};

TEST(BlobFileEncryption, HeaderAndBlocksAreEncipheredAndReadBack) {
  kdbtest::TempDir dir;
  EncryptedTable table;
  std::string path = dir.File("Secret.blb");
  {
    TKDBBlobFile f(table);
    f.SetBlobBlockSize(512);
    f.SetFileName(path);
    f.CreateFile();
    TKDBBuffer* b = nullptr;
    ASSERT_TRUE(f.GetBuffer(nullptr, 0, 1, false, 1, b));
    auto* block = static_cast<TKDBBlock*>(b);
    const uint8_t text[] = "plain words";
    // sizeof counts the closing zero, 12 bytes in all, so the text read back below is a complete C
    // string.
    block->PutBlockData(0, sizeof text, text);
    block->SetTotalLength(sizeof text);
    f.PutBuffer(block);
    f.FlushBuffers();
    f.WriteHeader(false);
  }
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  EXPECT_NE(bytes[8], 6);  // the version byte is enciphered
  // The data of block 1 starts at 530, where an unenciphered file would show these five letters.
  EXPECT_EQ(std::string(bytes.begin() + 530, bytes.begin() + 535).find("plain"),
            std::string::npos);
  TKDBBlobFile f(table);
  f.SetBlobBlockSize(512);
  f.SetFileName(path);
  f.OpenFile();
  EXPECT_EQ(f.NextEndingBlock(), 2);
  TKDBBuffer* b = nullptr;
  ASSERT_TRUE(f.GetBuffer(nullptr, 0, 1, false, 1, b));
  auto* block = static_cast<TKDBBlock*>(b);
  char out[12] = {};
  EXPECT_EQ(block->GetBlockData(0, 12, reinterpret_cast<uint8_t*>(out)), 12);
  EXPECT_STREQ(out, "plain words");
  EXPECT_EQ(block->TotalLength(), 12);
  f.PutBuffer(block);
}

}  // namespace
