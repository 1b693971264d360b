#pragma once
// The BLOB file of a table (".blb"): BLOB values stored as chains of blocks.
//
//   offset                          size            contents
//   0                               512             BLOB header (TKDBBlobHeader)
//   512 + (N - 1) x BlobBlockSize   BlobBlockSize   block N (N = 1 .. NextEndingBlock - 1)
//
// BlobBlockSize comes from the data header and is handed to the file before it
// is opened or created.  When the table is encrypted, the header and every
// block are each enciphered whole by the table's cipher.
//
// Header (512 bytes, little-endian):
//   0    4    UpdateStamp      + 1 at every header write
//   4    4    reserved, zero
//   8    1    VersionNum       6
//   9    16   FileSignature    MD5 digest of the engine signature
//   25   4    NextFreeBlock    head of the free block list, 0 when empty
//   29   4    NextEndingBlock  blocks in the file + 1
//   33   1    IsDirty          written as it stands, ignored when read
//   34   478  reserved, zero
//
// Block: an 18-byte block header, then BlobBlockSize - 18 data bytes.
//   0    4    PrevNumber       previous block of the chain, 0 for a first block
//   4    4    NextNumber       next block of the chain, 0 at its end; in a free
//                              block the next free block
//   8    2    Length           data bytes used in this block
//   10   4    Signature        first block: the BLOB's signature, else 0
//   14   4    TotalLength      first block: bytes of the whole stored value
//                              (after compression), else 0
//
// A value is a chain: data fills each block's data area in order.  A chain may
// be longer than its value; the blocks after TotalLength bytes stay linked for
// reuse.  An empty value has no chain or a chain with TotalLength 0.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/kdb_buffer_cache.h"
#include "engine/storage/kdb_data_file.h"

namespace kdb {

inline constexpr int kBlobHeaderSize = 512;
inline constexpr int kBlockHeaderSize = 18;
inline constexpr uint8_t kBlobVersion = 6;

struct TKDBBlobHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = 0;
  TKDBDigest FileSignature{};
  int32_t NextFreeBlock = 0;
  int32_t NextEndingBlock = 0;
  bool IsDirty = false;

  void Encode(uint8_t* bytes) const;  // kBlobHeaderSize bytes
  void Decode(const uint8_t* bytes);  // IsDirty is not read
};

struct TKDBBlockHeader {
  int32_t PrevNumber = 0;
  int32_t NextNumber = 0;
  uint16_t Length = 0;
  int32_t Signature = 0;
  int32_t TotalLength = 0;

  void Encode(uint8_t* bytes) const;  // kBlockHeaderSize bytes
  void Decode(const uint8_t* bytes);
};

// One block of the BLOB file: its header and its data area (the buffer's
// bytes).  Every setter marks the block dirty only when the value changes.
class TKDBBlock : public TKDBBuffer {
 public:
  using TKDBBuffer::TKDBBuffer;

  const TKDBBlockHeader& Header() const { return FHeader; }
  uint16_t Length() const { return FHeader.Length; }
  void SetLength(uint16_t v);  // also the buffer's logical size
  int32_t TotalLength() const { return FHeader.TotalLength; }
  void SetTotalLength(int32_t v);
  int32_t Signature() const { return FHeader.Signature; }
  void SetSignature(int32_t v);
  int32_t PrevNumber() const { return FHeader.PrevNumber; }
  void SetPrevNumber(int32_t v);
  int32_t NextNumber() const { return FHeader.NextNumber; }
  void SetNextNumber(int32_t v);
  int DataSize() const { return int(FBuffer.size()); }

  // Copies the smaller of lengthToGet and Length bytes from the data area at
  // offset; answers the count.  lengthToGet above the data area raises 10029.
  uint16_t GetBlockData(int offset, int lengthToGet, uint8_t* dest) const;
  // Copies lengthToSet bytes into the data area at offset; Length := offset +
  // lengthToSet.  Past the data area raises 10029.
  uint16_t PutBlockData(int offset, int lengthToSet, const uint8_t* source);
  // Length := offset and the data from offset on zeroed; an offset not inside
  // the data area raises 10029.
  void TruncateBlockData(int offset);
  // Header and data zero, marked dirty: a block taken for a new link.
  void Clear();

  void Copy(const TKDBBuffer& toCopy) override;
  void Initialize(int definitionPos) override;
  void Read(uint8_t* readBuffer) override;
  void Write(uint8_t* writeBuffer) override;

 private:
  [[noreturn]] void RaiseLength() const;
  TKDBBlockHeader FHeader;
};

class TKDBBlobFile : public TKDBBufferedFile {
 public:
  // The owner supplies the signature digests, the cipher and the settings.
  explicit TKDBBlobFile(TKDBDataFileOwner& owner);
  ~TKDBBlobFile() override;

  // The block size of the table (from its data header); set before the file
  // is opened or created, and never while blocks are cached.
  void SetBlobBlockSize(int32_t blockSize) { FBlockSize = blockSize; }
  int32_t BlobBlockSize() const { return FBlockSize; }

  const TKDBBlobHeader& Header() const { return FHeader; }
  void GetHeader(TKDBBlobHeader& header) const { header = FHeader; }
  bool HeaderIsDirty() const { return FHeader.IsDirty; }
  int32_t NextEndingBlock() const { return FHeader.NextEndingBlock; }

  // Empty header: version 6, the engine's signature, no blocks; dirty.
  void CreateFile() override;
  // Opens, reads and checks version (12035 below 7, else 12036) and signature
  // (12036).
  void OpenFile() override;

  void ReadHeader() override;
  bool WriteHeader(bool forceHeader) override;
  void UpdateHeaderStamp() override;
  // No blocks, no free list, stamp 0, version 6; dirty.
  void ClearHeader() override;
  bool CheckForChanges() override;
  // Raises 8961 when the free list head is not a block of the file.
  void CheckHeader();
  // Findings logged one by one (with ", error fixed" when repaired); true when
  // nothing was found.  Unless verifyOnly the header becomes version 6, dirty.
  bool RepairHeader(const TKDBLogEvent& log, bool verifyOnly);

  // The head of the free list, else the block an append creates.
  int32_t GetNextFreeBlockNumber() const;
  void SetNextFreeBlockNumber(int32_t value);
  // 0, or a block inside the file.
  bool IsValidFreeBlock(int32_t value) const;
  // Before a write takes block n from the free list: empty when the block
  // is marked free (no signature, length, total or previous block, linking
  // on inside the file and not to itself), else what is wrong.  A free
  // block is written so by the repair that makes the list; every block of a
  // live chain has a signature (its first) or a previous block.
  std::string FreeBlockFault(const TKDBBlock& block, int32_t n) const;
  // A block number a chain may link to.
  bool IsValidBlockNumber(int32_t value) const { return value >= 1 && value <= IOBlocksUsed(); }

  // Per kind.
  TKDBFileKind Kind() const override { return TKDBFileKind::Blob; }
  std::unique_ptr<TKDBBuffer> CreateBuffer() override;
  [[noreturn]] void BuffersCorrupt() override;
  void CheckFileFull() override;
  void IncIOBlocksUsed() override;
  int GetReadAheadCount(TKDBBufferReader* cursor, int direction) override;
  int IOBlockSize() const override { return FBlockSize; }
  int BufferSize() const override { return FBlockSize - kBlockHeaderSize; }
  int64_t HeaderSize() const override { return kBlobHeaderSize; }
  // A damaged header's count below 1 (which CheckHeader refuses) counts no
  // block: the count is worked out before the header is judged, and 1 less
  // than the smallest count would not be a number.
  int32_t IOBlocksUsed() const override { return FHeader.NextEndingBlock > 0 ? FHeader.NextEndingBlock - 1 : 0; }
  int32_t LastUpdateStamp() const override { return FHeader.UpdateStamp; }
  int MRUBuffers() const override { return 4; }
  int BufferExpand() const override { return 32; }

  TKDBDataFileOwner& Owner() const { return FOwner; }
  [[noreturn]] void Raise(int code) const;

 protected:
  void KeepHeader() override { FKeptHeader = FHeader; }
  void RestoreHeader() override { FHeader = FKeptHeader; }
  // A block's Copy leaves the bytes past its length: its changed blocks are
  // written when a change scope opens instead of copied.
  bool CopiesWholeBuffers() const override { return false; }

 private:
  TKDBDataFileOwner& FOwner;
  TKDBBlobHeader FHeader;
  TKDBBlobHeader FKeptHeader;  // as a change scope opened
  int32_t FBlockSize = 512;
};

}  // namespace kdb
