#include "engine/storage/kdb_blob_file.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/kdb_errors.h"

namespace kdb {

// ---- header and block header -------------------------------------------------------
// Byte offsets as laid out in kdb_blob_file.h.

namespace bhdr {
constexpr int UpdateStamp = 0, VersionNum = 8, FileSignature = 9, NextFreeBlock = 25,
              NextEndingBlock = 29, IsDirty = 33, Reserved = 34;
static_assert(Reserved + 478 == kBlobHeaderSize);
}  // namespace bhdr

namespace blk {
constexpr int PrevNumber = 0, NextNumber = 4, Length = 8, Signature = 10, TotalLength = 14;
static_assert(TotalLength + 4 == kBlockHeaderSize);
}  // namespace blk

void TKDBBlobHeader::Encode(uint8_t* p) const {
  std::memset(p, 0, kBlobHeaderSize);
  PutLEInt32(p + bhdr::UpdateStamp, UpdateStamp);
  p[bhdr::VersionNum] = VersionNum;
  DigestToBytes(FileSignature, p + bhdr::FileSignature);
  PutLEInt32(p + bhdr::NextFreeBlock, NextFreeBlock);
  PutLEInt32(p + bhdr::NextEndingBlock, NextEndingBlock);
  p[bhdr::IsDirty] = IsDirty ? 1 : 0;
}

void TKDBBlobHeader::Decode(const uint8_t* p) {
  UpdateStamp = GetLEInt32(p + bhdr::UpdateStamp);
  VersionNum = p[bhdr::VersionNum];
  FileSignature = DigestFromBytes(p + bhdr::FileSignature);
  NextFreeBlock = GetLEInt32(p + bhdr::NextFreeBlock);
  NextEndingBlock = GetLEInt32(p + bhdr::NextEndingBlock);
  IsDirty = false;
}

void TKDBBlockHeader::Encode(uint8_t* p) const {
  PutLEInt32(p + blk::PrevNumber, PrevNumber);
  PutLEInt32(p + blk::NextNumber, NextNumber);
  PutLE16(p + blk::Length, Length);
  PutLEInt32(p + blk::Signature, Signature);
  PutLEInt32(p + blk::TotalLength, TotalLength);
}

void TKDBBlockHeader::Decode(const uint8_t* p) {
  PrevNumber = GetLEInt32(p + blk::PrevNumber);
  NextNumber = GetLEInt32(p + blk::NextNumber);
  Length = GetLE16(p + blk::Length);
  Signature = GetLEInt32(p + blk::Signature);
  TotalLength = GetLEInt32(p + blk::TotalLength);
}

// ---- TKDBBlock -----------------------------------------------------------------------

namespace {
template <class T>
void SetMarking(T& field, T value, bool& dirty) {
  if (field != value) {
    field = value;
    dirty = true;
  }
}
}  // namespace

void TKDBBlock::SetLength(uint16_t v) {
  SetMarking(FHeader.Length, v, FIsDirty);
  FSize = std::min<int>(v, DataSize());  // never grows the data area
}
void TKDBBlock::SetTotalLength(int32_t v) { SetMarking(FHeader.TotalLength, v, FIsDirty); }
void TKDBBlock::SetSignature(int32_t v) { SetMarking(FHeader.Signature, v, FIsDirty); }
void TKDBBlock::SetPrevNumber(int32_t v) { SetMarking(FHeader.PrevNumber, v, FIsDirty); }
void TKDBBlock::SetNextNumber(int32_t v) { SetMarking(FHeader.NextNumber, v, FIsDirty); }

void TKDBBlock::RaiseLength() const {
  static_cast<const TKDBBlobFile&>(FBufferedFile).Raise(kErrInvalidBlobLength);
}

uint16_t TKDBBlock::GetBlockData(int offset, int lengthToGet, uint8_t* dest) const {
  if (lengthToGet < 0 || lengthToGet > DataSize()) RaiseLength();
  int n = std::min<int>(lengthToGet, FHeader.Length);
  // Never past the data area, whatever a damaged Length says.
  n = std::max(0, std::min(n, DataSize() - offset));
  if (n > 0) std::memcpy(dest, FBuffer.data() + offset, size_t(n));
  return uint16_t(n);
}

uint16_t TKDBBlock::PutBlockData(int offset, int lengthToSet, const uint8_t* source) {
  if (offset < 0 || lengthToSet < 0 || offset + lengthToSet > DataSize()) RaiseLength();
  if (lengthToSet > 0) std::memcpy(FBuffer.data() + offset, source, size_t(lengthToSet));
  SetLength(uint16_t(offset + lengthToSet));
  FIsDirty = true;
  return uint16_t(lengthToSet);
}

void TKDBBlock::TruncateBlockData(int offset) {
  if (offset < 0 || offset >= DataSize()) RaiseLength();
  SetLength(uint16_t(offset));
  std::fill(FBuffer.begin() + offset, FBuffer.end(), 0);
  FIsDirty = true;
}

void TKDBBlock::Clear() {
  FHeader = TKDBBlockHeader{};
  std::fill(FBuffer.begin(), FBuffer.end(), 0);
  FSize = 0;
  FIsDirty = true;
}

void TKDBBlock::Copy(const TKDBBuffer& toCopy) {
  TKDBBuffer::Copy(toCopy);
  if (auto* b = dynamic_cast<const TKDBBlock*>(&toCopy)) FHeader = b->FHeader;
}

void TKDBBlock::Initialize(int definitionPos) {
  TKDBBuffer::Initialize(definitionPos);
  FHeader = TKDBBlockHeader{};
  FSize = 0;
}

void TKDBBlock::Read(uint8_t* readBuffer) {
  if (!ShouldLoad()) return;
  auto& file = static_cast<TKDBBlobFile&>(FBufferedFile);
  if (file.Owner().Encrypted()) file.Owner().Decrypt(readBuffer, file.IOBlockSize());
  FHeader.Decode(readBuffer);
  std::memcpy(FBuffer.data(), readBuffer + kBlockHeaderSize, FBuffer.size());
  FSize = std::min<int>(FHeader.Length, DataSize());
  FIsDirty = false;
}

void TKDBBlock::Write(uint8_t* writeBuffer) {
  auto& file = static_cast<TKDBBlobFile&>(FBufferedFile);
  FHeader.Encode(writeBuffer);
  std::memcpy(writeBuffer + kBlockHeaderSize, FBuffer.data(), FBuffer.size());
  FWriteFlag = false;
  FIsDirty = false;
  if (file.Owner().Encrypted()) file.Owner().Encrypt(writeBuffer, file.IOBlockSize());
}

// ---- TKDBBlobFile ----------------------------------------------------------------------

TKDBBlobFile::TKDBBlobFile(TKDBDataFileOwner& owner) : TKDBBufferedFile(owner), FOwner(owner) {}

TKDBBlobFile::~TKDBBlobFile() {
  try {
    TKDBBufferedFile::CloseFile();
  } catch (...) {
  }
}

void TKDBBlobFile::Raise(int code) const {
  RaiseStorageError(code, ProperFileName(), ProperDatabaseName());
}

void TKDBBlobFile::CreateFile() {
  TKDBBufferedFile::CreateFile();
  FHeader = TKDBBlobHeader{};
  FHeader.VersionNum = kBlobVersion;
  FHeader.FileSignature = FOwner.SignatureDigest();
  FHeader.NextEndingBlock = 1;
  FHeader.IsDirty = true;
}

void TKDBBlobFile::OpenFile() {
  TKDBBufferedFile::OpenFile();
  FHeader = TKDBBlobHeader{};
  ReadHeader();
  if (FHeader.VersionNum != kBlobVersion)
    Raise(FHeader.VersionNum < 7 ? kErrTableVersion : kErrInvalidTableFile);
  if (!DigestsEqual(FHeader.FileSignature, FOwner.SignatureDigest()) &&
      !DigestsEqual(FHeader.FileSignature, FOwner.DefaultSignatureDigest()))
    Raise(kErrInvalidTableFile);
  InitializeBuffers();
}

void TKDBBlobFile::ReadHeader() {
  uint8_t bytes[kBlobHeaderSize] = {};
  ReadAt(0, bytes, kBlobHeaderSize);
  if (FOwner.Encrypted()) FOwner.Decrypt(bytes, kBlobHeaderSize);
  FHeader.Decode(bytes);
}

bool TKDBBlobFile::WriteHeader(bool forceHeader) {
  if (!forceHeader && !FHeader.IsDirty) return false;
  ++FHeader.UpdateStamp;
  uint8_t bytes[kBlobHeaderSize];
  FHeader.Encode(bytes);
  if (FOwner.Encrypted()) FOwner.Encrypt(bytes, kBlobHeaderSize);
  WriteAt(0, bytes, kBlobHeaderSize);
  FOwner.MarkWrittenTo();
  FHeader.IsDirty = false;
  return true;
}

void TKDBBlobFile::UpdateHeaderStamp() {
  ++FHeader.UpdateStamp;
  FHeader.IsDirty = true;
  FOwner.MarkWrittenTo();
}

bool TKDBBlobFile::CheckForChanges() {
  int32_t stamp = FHeader.UpdateStamp;
  ReadHeader();
  return FHeader.UpdateStamp != stamp;
}

void TKDBBlobFile::ClearHeader() {
  TKDBBufferedFile::ClearHeader();
  FHeader.VersionNum = kBlobVersion;
  FHeader.UpdateStamp = 0;
  FHeader.NextEndingBlock = 1;
  FHeader.NextFreeBlock = 0;
  FHeader.IsDirty = true;
}

bool TKDBBlobFile::IsValidFreeBlock(int32_t value) const {
  if (value == 0) return true;
  return IOBlocksUsed() > 0 && value >= 1 && value <= IOBlocksUsed();
}

std::string TKDBBlobFile::FreeBlockFault(const TKDBBlock& block, int32_t n) const {
  const std::string where = "the free BLOB block list leads to block # " + std::to_string(n);
  if (block.Signature() != 0 || block.PrevNumber() != 0 || block.TotalLength() != 0 || block.Length() != 0)
    return where + ", which is not free";
  if (!IsValidFreeBlock(block.NextNumber()) || block.NextNumber() == n)
    return where + ", whose link (" + std::to_string(block.NextNumber()) + ") leads nowhere a free block can be";
  return {};
}

void TKDBBlobFile::CheckHeader() {
  // The block count is one more than the blocks the file holds: never below 1.
  if (FHeader.NextEndingBlock < 1 || !IsValidFreeBlock(FHeader.NextFreeBlock)) Raise(kErrHeaderCorrupt);
}

bool TKDBBlobFile::RepairHeader(const TKDBLogEvent& log, bool verifyOnly) {
  bool clean = true;
  auto report = [&](const std::string& text) {
    clean = false;
    if (log) log(verifyOnly ? text : text + ", error fixed");
  };
  int64_t size = GetSize();
  int64_t rest = size > kBlobHeaderSize ? (size - kBlobHeaderSize) % FBlockSize : 0;
  if (rest != 0) {
    report("BLOB blocks not aligned on even block size boundaries");
    if (!verifyOnly) {
      WriteAt(size - rest, nullptr, 0);
      if (FOwner.ForceBufferFlush()) Flush();
    }
  }
  int64_t blocks = size > kBlobHeaderSize ? (size - kBlobHeaderSize) / FBlockSize : 0;
  if (FHeader.NextEndingBlock != blocks + 1) {
    report("Physical BLOB block count not correct");
    if (!verifyOnly) FHeader.NextEndingBlock = int32_t(blocks + 1);
  }
  if (!IsValidFreeBlock(FHeader.NextFreeBlock)) {
    report("Invalid free BLOB block pointer in header");
    if (!verifyOnly) FHeader.NextFreeBlock = 0;
  }
  if (!verifyOnly) {
    FHeader.VersionNum = kBlobVersion;
    FHeader.IsDirty = true;
  }
  return clean;
}

int32_t TKDBBlobFile::GetNextFreeBlockNumber() const {
  return FHeader.NextFreeBlock != 0 ? FHeader.NextFreeBlock : FHeader.NextEndingBlock;
}

void TKDBBlobFile::SetNextFreeBlockNumber(int32_t value) {
  if (FHeader.NextFreeBlock != value) {
    FHeader.NextFreeBlock = value;
    FHeader.IsDirty = true;
  }
}

std::unique_ptr<TKDBBuffer> TKDBBlobFile::CreateBuffer() {
  return std::make_unique<TKDBBlock>(*this);
}

void TKDBBlobFile::BuffersCorrupt() {
  Raise(kErrBlobsCorrupt);
}

void TKDBBlobFile::CheckFileFull() {
  if (FileSize() + FBlockSize > FOwner.MaximumFileSize()) Raise(kErrTableFull);
}

void TKDBBlobFile::IncIOBlocksUsed() {
  ++FHeader.NextEndingBlock;
  FHeader.IsDirty = true;
}

int TKDBBlobFile::GetReadAheadCount(TKDBBufferReader* cursor, int direction) {
  int asked = TKDBBufferedFile::GetReadAheadCount(cursor, direction);
  return std::max(1, std::min(asked, ReadAheadBuffers()));
}

}  // namespace kdb
