/*
 * Keeps BLOB values in memory while they are open and stores them in the BLOB file as chains of
 * fixed-size blocks. OpenBlob loads a chain into a buffer and puts the buffer's negated handle
 * where the record kept its first block number; reading, writing and truncating then work on the
 * buffer alone. To store changes, UpdateBlobSignatures must run before WriteBlobBuffers, which
 * stamps the signature on the chain. UpdateBlobBlocks puts real block numbers back into the
 * record, and a value without a chain gets its number only in the write. Signatures let a reader
 * notice that its record image is older than the chain.
 */
#include "engine/cursor/kdb_blob_buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_set>

#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_engine_hooks.h"
#include "engine/storage/kdb_data_types.h"

namespace kdb {

namespace {

// A BLOB field in a record buffer (see kdb_blob_buffer.h).
constexpr int kNullFlag = 0, kBlockNum = 1, kSignature = 5;
// Record buffer header: record number at 1, record ID at 5.
constexpr int kRecordNumber = 1, kRecordID = 5;

// The sign tells the state: 57 is the first block of a stored chain, 0 means no chain, and -3
// means the value is open in the buffer with handle 3. Code that needs a block number has to rule
// out the negative case first.
int32_t FieldBlock(const uint8_t* record, const TKDBFieldDefinition& f) {
  return GetLEInt32(record + f.Offset + kBlockNum);
}
void SetFieldBlock(uint8_t* record, const TKDBFieldDefinition& f, int32_t v) {
  PutLEInt32(record + f.Offset + kBlockNum, v);
}
int32_t FieldSignature(const uint8_t* record, const TKDBFieldDefinition& f) {
  return GetLEInt32(record + f.Offset + kSignature);
}
void SetFieldSignature(uint8_t* record, const TKDBFieldDefinition& f, int32_t v) {
  PutLEInt32(record + f.Offset + kSignature, v);
}
void SetNullFlag(uint8_t* record, const TKDBFieldDefinition& f, bool hasValue) {
  record[f.Offset + kNullFlag] = hasValue ? 1 : 0;
}

// The blocks one chain walk has visited: a chain that comes back to one of
// them is corrupt, and following it would loop or overwrite its own data.
class TChainVisit {
 public:
  bool Visit(int32_t block) { return FSeen.insert(block).second; }

 private:
  std::unordered_set<int32_t> FSeen;
};

}  // namespace

// ---- TKDBBlobBuffer ------------------------------------------------------------------

void TKDBBlobBuffer::SetSize(int32_t v) {
  if (v < 0) v = 0;
  if (v == Size()) return;
  FBuffer.resize(size_t(v), 0);
  // A resize to 0 would keep the allocated memory; swapping with an empty vector gives it back.
  // Growth is filled with zeros, and a call that keeps the size has already returned without
  // marking the buffer dirty.
  if (v == 0) std::vector<uint8_t>().swap(FBuffer);
  FIsDirty = true;
}

// Blocks left to read from `offset`, rounded up and at least 1. With length 1000, offset 300 and
// 300 bytes a block, 700 bytes remain and (700 + 299) / 300 gives 3. The 64-bit sum keeps lengths
// near the int32 limit from wrapping.
int CalcBlockCount(int32_t length, int32_t offset, int dataSize) {
  if (length <= 0 || offset >= length || dataSize <= 0) return 1;
  int64_t rest = int64_t(length) - offset;
  return int((rest + dataSize - 1) / dataSize);
}

// ---- TKDBCursorBlobs -----------------------------------------------------------------

TKDBCursorBlobs::TKDBCursorBlobs(TKDBBlobHost& host)
    : FHost(host), FBlobHandles(kMaxOpenBlobs, false) {}

TKDBCursorBlobs::~TKDBCursorBlobs() = default;

void TKDBCursorBlobs::Raise(int code) const {
  RaiseStorageError(code, FHost.BlobTableName(), FHost.BlobDatabaseName());
}

const TKDBFieldDefinition& TKDBCursorBlobs::BlobField(uint16_t fieldNum,
                                                      bool usePhysicalFields) const {
  const TKDBFieldDefinition* f = FHost.FieldDefinition(fieldNum, usePhysicalFields);
  if (!f || f->DataType != kdbBlob) Raise(kErrInvalidField);
  return *f;
}

TKDBBlobBuffer* TKDBCursorBlobs::FindBlobBuffer(int32_t handle) const {
  return static_cast<TKDBBlobBuffer*>(FBlobHandles.FindObject(handle));
}

std::vector<TKDBBlobBuffer*> TKDBCursorBlobs::OpenBuffers() const {
  std::vector<TKDBBlobBuffer*> list;
  int32_t handle = 0;
  TKDBHandleObject* obj = nullptr;
  while (FBlobHandles.NextObject(handle, obj)) list.push_back(static_cast<TKDBBlobBuffer*>(obj));
  return list;
}

int TKDBCursorBlobs::OpenBlobCount() const {
  return int(OpenBuffers().size());
}

// Frees the buffer but knows no record: a caller that goes on using its record must first put the
// block number back, or the record is left with a handle that leads nowhere.
void TKDBCursorBlobs::ReleaseBuffer(TKDBBlobBuffer* blob) {
  FBlobHandles.RemoveObject(blob);
  delete blob;  // the table held it; removed, it is ours to free
}

TKDBBlobBuffer& TKDBCursorBlobs::OpenBuffer(const TKDBFieldDefinition& field,
                                            const uint8_t* recordBuffer) const {
  int32_t value = FieldBlock(recordBuffer, field);
  TKDBBlobBuffer* blob = value < 0 ? FindBlobBuffer(-value) : nullptr;
  if (!blob) Raise(kErrInvalidBlobHandle);
  return *blob;
}

// ---- opening and loading ----

int32_t TKDBCursorBlobs::OpenBlob(uint16_t fieldNum, uint8_t* recordBuffer, uint8_t mode,
                                  bool usePhysicalFields, bool systemBlob) {
  const TKDBFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  // Noted before StartRead, so that the guard below keeps a lock the caller already had. Being a
  // destructor, the guard also runs when loading throws.
  const bool callerLocked = FHost.HoldsReadLock();
  FHost.StartRead();
  struct Unlock {
    TKDBBlobHost& host;
    bool keep;
    ~Unlock() {
      if (!keep) host.ReadUnlockTable();
    }
  } unlock{FHost, callerLocked};

  int32_t value = FieldBlock(recordBuffer, field);
  // An open value is shared and not read again. When a read-write user opens a buffer the engine
  // allocated, the engine's use passes to that user without a second count: a count of 1 stays 1,
  // and one FreeBlob closes it.
  if (value < 0) {
    TKDBBlobBuffer* blob = FindBlobBuffer(-value);
    if (!blob) Raise(kErrInvalidBlobOffset);
    if (mode == kdbBlobReadWrite && blob->EngineAllocated() && !systemBlob)
      blob->SetEngineAllocated(false);
    else
      blob->IncUseCount();
    return blob->Size();
  }

  auto owned = std::make_unique<TKDBBlobBuffer>();
  FBlobHandles.AddObject(owned.get());
  TKDBBlobBuffer* blob = owned.release();
  try {
    blob->SetFieldDefinition(field);
    blob->SetBlockNumber(value);
    blob->SetRecordNumber(GetLEInt32(recordBuffer + kRecordNumber));
    blob->SetOpenMode(mode);
    blob->SetEngineAllocated(systemBlob);
    blob->SetSignature(FieldSignature(recordBuffer, field));
    if (!ReadBlobBuffer(*blob)) {
      // The chain is newer than this record image: take the record's current
      // chain when the slot still holds the same record.
      std::vector<uint8_t> current(size_t(FHost.RecordSize()), 0);
      FHost.ReadRecord(blob->RecordNumber(), current.data());
      if (current[0] == kdbRecordDeleted ||
          GetLEInt32(current.data() + kRecordID) != GetLEInt32(recordBuffer + kRecordID))
        Raise(kErrRecordChanged);
      int32_t block = FieldBlock(current.data(), field);
      int32_t signature = FieldSignature(current.data(), field);
      // The caller's record is brought up to date along with the buffer; with the old signature
      // left in it, the next open from this record would miss the chain again.
      SetFieldBlock(recordBuffer, field, block);
      SetFieldSignature(recordBuffer, field, signature);
      blob->SetBlockNumber(block);
      blob->SetSignature(signature);
      if (!ReadBlobBuffer(*blob)) Raise(kErrBlobsCorrupt);
    }
    blob->IncUseCount();
    if (FHost.IsTextIndexField(field.FieldNum)) blob->SaveBuffer();
    // Set once nothing more can throw, so a failed open leaves no handle of a freed buffer in the
    // record.
    SetFieldBlock(recordBuffer, field, -blob->Handle());
    SetNullFlag(recordBuffer, field, blob->Size() != 0);
    return blob->Size();
  } catch (...) {
    ReleaseBuffer(blob);
    throw;
  }
}

// False means the record image is out of date and a second try with fresh numbers may work; an
// exception for a corrupt chain means there is no point in trying again. On success the buffer
// holds the whole value, decompressed, and is not dirty.
bool TKDBCursorBlobs::ReadBlobBuffer(TKDBBlobBuffer& blob) {
  blob.Buffer().clear();
  blob.SetIsDirty(false);
  if (blob.BlockNumber() == 0) return true;

  TKDBBlobFile& file = FHost.BlobFile();
  if (!file.IsValidBlockNumber(blob.BlockNumber())) Raise(kErrBlobsCorrupt);
  TKDBBlock* block = nullptr;
  if (!GetBlock(blob.BlockNumber(), false, block, 1)) return false;
  // A changed value gets a new signature on its first block, so a difference shows that the chain
  // was rewritten after this record image was read. The table is read-locked before returning, so
  // that OpenBlob's second attempt sees record and chain agree.
  if (block->Signature() != blob.Signature()) {
    FHost.PutBlock(block);
    FHost.ReadLockTable();
    return false;
  }

  const int dataSize = file.BufferSize();
  const int32_t total = block->TotalLength();
  if (total < 0) {
    FHost.PutBlock(block);
    Raise(kErrBlobsCorrupt);
  }
  // No chain holds more than the whole file: it would end before a larger
  // total, so say so before reserving room for it.
  if (int64_t(total) > int64_t(dataSize) * file.IOBlocksUsed()) {
    FHost.PutBlock(block);
    Raise(kErrEndOfBlob);
  }
  std::vector<uint8_t> value(size_t(total), 0);
  int32_t got = 0;
  TChainVisit visited;
  visited.Visit(block->Number());
  while (block) {
    if (block->UseCount() > 1) {
      FHost.PutBlock(block);
      Raise(kErrBlobsCorrupt);
    }
    // The last block is read only in part: a total of 1000 with 400 bytes a block asks for 400,
    // 400 and 200.
    int want = std::min<int32_t>(dataSize, total - got);
    int n = block->GetBlockData(0, want, value.data() + got);
    got += n;
    int32_t next = block->NextNumber();
    FHost.PutBlock(block);
    block = nullptr;
    // Leaving the loop is not yet success: a short block or a missing link ends it as well, and
    // the comparison after the loop tells those from a full read.
    if (n < want || got >= total || next == 0) break;
    if (!file.IsValidBlockNumber(next) || !visited.Visit(next)) Raise(kErrBlobsCorrupt);
    if (!GetBlock(next, true, block, CalcBlockCount(total, got))) return false;
  }
  if (got < total) Raise(kErrEndOfBlob);
  if (blob.FieldDefinition().Compression != 0 && total > 0)
    value = FHost.Hooks().Decompress(value.data(), uint32_t(total));
  blob.Buffer() = std::move(value);
  blob.SetIsDirty(false);
  return true;
}

// ---- reading and changing an open BLOB ----

int32_t TKDBCursorBlobs::GetBlob(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t offset,
                                 uint8_t* buffer, int32_t readBytes, bool usePhysicalFields) {
  TKDBBlobBuffer& blob = OpenBuffer(BlobField(fieldNum, usePhysicalFields), recordBuffer);
  int32_t size = blob.Size();
  int32_t actual = 0;
  // A read past the end is cut short: in a value of 10 bytes, 5 bytes asked at offset 8 give 2,
  // and offset 10 gives 0. The sum is taken in 64 bits, so a large offset cannot wrap and pass the
  // test.
  if (offset >= 0 && readBytes >= 0 && int64_t(offset) + readBytes <= size)
    actual = readBytes;
  else if (offset >= 0 && offset < size)
    actual = size - offset;
  if (actual > 0) std::memcpy(buffer, blob.Buffer().data() + offset, size_t(actual));
  return actual;
}

void TKDBCursorBlobs::PutBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t offset,
                              const uint8_t* buffer, int32_t writeBytes, bool usePhysicalFields) {
  const TKDBFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  TKDBBlobBuffer& blob = OpenBuffer(field, recordBuffer);
  if (blob.OpenMode() != kdbBlobReadWrite) return;
  if (offset < 0 || writeBytes < 0 || int64_t(offset) + writeBytes > INT32_MAX)
    Raise(kErrInvalidBlobLength);
  // SetSize marks the buffer only when the length changes, so overwriting bytes in place needs the
  // flag set here. Writing 5 bytes at offset 8 of a 10-byte value grows it to 13; an offset beyond
  // the end leaves zeros in the gap.
  blob.SetIsDirty(true);
  if (int64_t(offset) + writeBytes > blob.Size()) blob.SetSize(offset + writeBytes);
  if (writeBytes > 0) std::memcpy(blob.Buffer().data() + offset, buffer, size_t(writeBytes));
  SetFieldBlock(recordBuffer, field, -blob.Handle());
  SetNullFlag(recordBuffer, field, blob.Size() != 0);
}

void TKDBCursorBlobs::TruncateBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t newBytes,
                                   bool usePhysicalFields) {
  const TKDBFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  TKDBBlobBuffer& blob = OpenBuffer(field, recordBuffer);
  if (blob.OpenMode() != kdbBlobReadWrite) return;
  if (newBytes < 0) Raise(kErrInvalidBlobLength);
  blob.SetIsDirty(true);
  blob.SetSize(newBytes);
  SetFieldBlock(recordBuffer, field, -blob.Handle());
  SetNullFlag(recordBuffer, field, blob.Size() != 0);
}

int32_t TKDBCursorBlobs::GetBlobSize(uint16_t fieldNum, const uint8_t* recordBuffer,
                                     bool usePhysicalFields) {
  return OpenBuffer(BlobField(fieldNum, usePhysicalFields), recordBuffer).Size();
}

// Answers false for a closed BLOB, where GetBlob would raise; a field that is no BLOB still
// raises.
bool TKDBCursorBlobs::ValidBlobHandle(uint16_t fieldNum, const uint8_t* recordBuffer,
                                      bool usePhysicalFields) {
  int32_t value = FieldBlock(recordBuffer, BlobField(fieldNum, usePhysicalFields));
  return value < 0 && FindBlobBuffer(-value) != nullptr;
}

void TKDBCursorBlobs::FreeBlob(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields,
                               bool systemBlob) {
  (void)systemBlob;
  const TKDBFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  TKDBBlobBuffer& blob = OpenBuffer(field, recordBuffer);
  // Pairs with an OpenBlob that raised the count. The last use puts the block number back and
  // drops the buffer without writing it, so changes to be kept have to go through WriteBlobBuffers
  // before.
  blob.DecUseCount();
  if (blob.UseCount() > 0) return;
  SetFieldBlock(recordBuffer, field, blob.BlockNumber());
  ReleaseBuffer(&blob);
}

// ---- record-level calls ----

void TKDBCursorBlobs::DeleteAllBlobs(uint8_t* recordBuffer) {
  for (const TKDBFieldDefinition* f : FHost.FieldDefinitions(true)) {
    if (f->DataType != kdbBlob) continue;
    // Each BLOB is emptied in memory and stays open and dirty; the next WriteBlobBuffers sets the
    // stored length to 0. The blocks are not given back to the free list, so a later record in the
    // slot can take them over through UpdateBlobBlocks.
    OpenBlob(f->FieldNum, recordBuffer, kdbBlobReadWrite, true, true);
    TruncateBlob(f->FieldNum, recordBuffer, 0, true);
  }
}

void TKDBCursorBlobs::CopyBlobBlocks(const uint8_t* source, uint8_t* dest, bool usePhysicalFields) {
  for (const TKDBFieldDefinition* f : FHost.FieldDefinitions(usePhysicalFields)) {
    if (f->DataType != kdbBlob) continue;
    // Eight bytes cover the block number at 1 and the signature at 5; the null flag at 0 stays as
    // `dest` has it.
    std::memcpy(dest + f->Offset + kBlockNum, source + f->Offset + kBlockNum, 8);
  }
}

void TKDBCursorBlobs::UpdateBlobBlocks(uint8_t* recordBuffer, bool reuseBlockNumbers,
                                       bool usePhysicalFields) {
  (void)usePhysicalFields;  // each buffer carries the definition it was opened with
  for (TKDBBlobBuffer* blob : OpenBuffers()) {
    if (blob->OpenMode() == kdbBlobCopy) continue;
    const TKDBFieldDefinition& f = blob->FieldDefinition();
    // A new value takes over the chain found in the slot: 57 left in the field makes
    // WriteBlobBuffer overwrite chain 57 instead of allocating. The field itself is not changed
    // here; a later call without reuse writes the number.
    if (reuseBlockNumbers && blob->BlockNumber() == 0) {
      // The chain the slot's previous occupant left, copied in beforehand.
      int32_t left = FieldBlock(recordBuffer, f);
      if (left > 0) blob->SetBlockNumber(left);
      continue;
    }
    SetFieldBlock(recordBuffer, f, blob->BlockNumber());
  }
}

void TKDBCursorBlobs::UpdateBlobSignatures(uint8_t* recordBuffer, bool usePhysicalFields) {
  (void)usePhysicalFields;
  for (TKDBBlobBuffer* blob : OpenBuffers()) {
    if (blob->OpenMode() == kdbBlobCopy || !blob->IsDirty()) continue;
    // Buffer and record get the same new signature, and the write stamps the buffer's on the first
    // block. If the two differed, the next reader would reject the chain.
    blob->SetSignature(FHost.GetNextBlobSignature());
    SetFieldSignature(recordBuffer, blob->FieldDefinition(), blob->Signature());
  }
}

bool TKDBCursorBlobs::WriteBlobBuffers() {
  bool written = false;
  bool first = true;
  int32_t recordNumber = 0;
  for (TKDBBlobBuffer* blob : OpenBuffers()) {
    if (blob->OpenMode() == kdbBlobCopy || !blob->IsDirty()) continue;
    if (first) {
      recordNumber = blob->RecordNumber();
      first = false;
    } else if (blob->RecordNumber() != recordNumber) {
      Raise(kErrBlobsCorrupt);
    }
    if (blob->Size() == 0)
      EmptyBlobBuffer(*blob);
    else
      WriteBlobBuffer(*blob);
    written = true;
  }
  return written;
}

void TKDBCursorBlobs::EmptyBlobBuffer(TKDBBlobBuffer& blob) {
  if (blob.BlockNumber() != 0) {
    if (!FHost.BlobFile().IsValidBlockNumber(blob.BlockNumber())) Raise(kErrBlobsCorrupt);
    TKDBBlock* block = nullptr;
    if (!GetBlock(blob.BlockNumber(), false, block, 1) || !block) Raise(kErrBlobsCorrupt);
    // The chain keeps its blocks and links. A length of 0 makes ReadBlobBuffer return an empty
    // value, and a later write can fill the same blocks.
    block->SetTotalLength(0);
    block->SetSignature(blob.Signature());
    FHost.PutBlock(block);
  }
  blob.SetIsDirty(false);
}

void TKDBCursorBlobs::WriteBlobBuffer(TKDBBlobBuffer& blob) {
  TKDBBlobFile& file = FHost.BlobFile();
  // The stored form; the open value itself stays readable as it was.
  std::vector<uint8_t> compressed;
  const uint8_t* data = blob.Buffer().data();
  int32_t size = blob.Size();
  if (blob.FieldDefinition().Compression != 0 && size > 0) {
    compressed = FHost.Hooks().Compress(data, uint32_t(size), blob.FieldDefinition().Compression);
    data = compressed.data();
    size = int32_t(compressed.size());
  }

  TKDBBlock* block = nullptr;
  int32_t oldTotal = 0;
  if (blob.BlockNumber() != 0) {
    if (!file.IsValidBlockNumber(blob.BlockNumber())) Raise(kErrBlobsCorrupt);
    if (!GetBlock(blob.BlockNumber(), false, block, 1) || !block) Raise(kErrBlobsCorrupt);
    oldTotal = block->TotalLength();
  } else {
    AllocateBlock(block);
    blob.SetBlockNumber(block->Number());
  }
  block->SetSignature(blob.Signature());
  block->SetTotalLength(size);

  const int dataSize = file.BufferSize();
  int32_t written = 0;
  TChainVisit visited;
  visited.Visit(block->Number());
  try {
    // Fills the chain it finds and allocates only past its end. With 400 bytes a block, 1000 bytes
    // over a one-block chain use that block and two new ones. A shorter value leaves the blocks
    // after it linked, and the total length keeps readers from going there.
    for (;;) {
      int part = std::min<int32_t>(dataSize, size - written);
      written += block->PutBlockData(0, part, data + written);
      if (written >= size) break;
      TKDBBlock* next = nullptr;
      int32_t nextNum = block->NextNumber();
      if (nextNum != 0) {
        if (!file.IsValidBlockNumber(nextNum) || !visited.Visit(nextNum)) Raise(kErrBlobsCorrupt);
        if (!GetBlock(nextNum, true, next, CalcBlockCount(oldTotal, written)) || !next)
          Raise(kErrBlobsCorrupt);
      } else {
        AllocateBlock(next);
        visited.Visit(next->Number());
      }
      // Both directions are linked while both blocks are held. From `block = next` on, the catch
      // below releases the new block and not the one already put back.
      block->SetNextNumber(next->Number());
      next->SetPrevNumber(block->Number());
      next->SetSignature(0);
      next->SetTotalLength(0);
      FHost.PutBlock(block);
      block = next;
    }
  } catch (...) {
    FHost.PutBlock(block);
    throw;
  }
  FHost.PutBlock(block);
  if (written < size) Raise(kErrEndOfBlob);
  blob.SetIsDirty(false);
}

void TKDBCursorBlobs::FreeRecordBlobBuffers(uint8_t* recordBuffer, bool usePhysicalFields) {
  for (const TKDBFieldDefinition* f : FHost.FieldDefinitions(usePhysicalFields)) {
    if (f->DataType != kdbBlob) continue;
    int32_t value = FieldBlock(recordBuffer, *f);
    TKDBBlobBuffer* blob = value < 0 ? FindBlobBuffer(-value) : nullptr;
    if (!blob) continue;
    blob->DecUseCount();
    if (blob->UseCount() > 0) {
      // The value is still in use, so the flag becomes 1 even if it is empty, because
      // CancelAllBlobs passes over fields whose flag is 0.
      SetNullFlag(recordBuffer, *f, true);
    } else {
      SetFieldBlock(recordBuffer, *f, blob->BlockNumber());
      ReleaseBuffer(blob);
    }
  }
}

void TKDBCursorBlobs::CancelAllBlobs(uint8_t* recordBuffer) {
  for (const TKDBFieldDefinition* f : FHost.FieldDefinitions(false)) {
    if (f->DataType != kdbBlob || recordBuffer[f->Offset + kNullFlag] == 0) continue;
    int32_t value = FieldBlock(recordBuffer, *f);
    TKDBBlobBuffer* blob = value < 0 ? FindBlobBuffer(-value) : nullptr;
    // A changed buffer that the engine did not allocate stays open; unchanged and engine-allocated
    // ones lose a use.
    if (blob && (!blob->IsDirty() || blob->EngineAllocated()))
      FreeBlob(f->FieldNum, recordBuffer, false, blob->EngineAllocated());
  }
}

// Ignores use counts and touches no record, so a record that still holds one of these handles must
// not be used for BLOB access afterwards.
void TKDBCursorBlobs::FreeAllBlobs(bool forceFree) {
  for (TKDBBlobBuffer* blob : OpenBuffers())
    if (forceFree || blob->EngineAllocated()) ReleaseBuffer(blob);
}

// The kdbBlobCopy mode keeps these buffers out of any change: PutBlob and TruncateBlob ignore
// them, and UpdateBlobBlocks, UpdateBlobSignatures and WriteBlobBuffers skip them.
void TKDBCursorBlobs::CreateBlobCopies(uint8_t* recordBuffer, bool usePhysicalFields) {
  for (const TKDBFieldDefinition* f : FHost.FieldDefinitions(usePhysicalFields))
    if (f->DataType == kdbBlob)
      OpenBlob(f->FieldNum, recordBuffer, kdbBlobCopy, usePhysicalFields, false);
}

// ---- blocks ----

bool TKDBCursorBlobs::GetBlock(int32_t blockNum, bool readAhead, TKDBBlock*& block,
                               int blockCount) {
  block = nullptr;
  return FHost.GetBlock(blockNum, readAhead, block, std::max(blockCount, 1));
}

// On return the block is held and cleared, and the caller has to release it with PutBlock. The
// faults found below release it before they raise.
void TKDBCursorBlobs::AllocateBlock(TKDBBlock*& block) {
  TKDBBlobFile& file = FHost.BlobFile();
  // Under the write lock of a change no retry can occur; a refusal here
  // means the cache could not give the block.
  if (!file.IsValidFreeBlock(file.Header().NextFreeBlock))
    RaiseDamageFound(kErrBlobsCorrupt, FHost.BlobTableName(),
                     "the free BLOB block list starts at block # " + std::to_string(file.Header().NextFreeBlock) +
                         ", outside the file");
  const int32_t n = file.GetNextFreeBlockNumber();
  if (!GetBlock(n, false, block, 1) || !block)
    Raise(kErrBlobsCorrupt);
  // Only a block marked free is taken: a damaged list pointing into a live
  // chain would mix two values.
  if (n == file.Header().NextFreeBlock && n != 0) {
    const std::string fault = file.FreeBlockFault(*block, n);
    if (!fault.empty()) {
      FHost.PutBlock(block);
      block = nullptr;
      RaiseDamageFound(kErrBlobsCorrupt, FHost.BlobTableName(), fault);
    }
  }
  // A free block linking outside the file would send the next allocation
  // past its end.
  if (!file.IsValidFreeBlock(block->NextNumber())) {
    FHost.PutBlock(block);
    block = nullptr;
    Raise(kErrBlobsCorrupt);
  }
  // The link has to be read before the block is cleared: with block 12 at the head linking to 30,
  // the free list starts at 30 from now on.
  file.SetNextFreeBlockNumber(block->NextNumber());
  block->Clear();
}

// Supplies the file's block size; the kdb:: prefix is needed because the plain name would find
// only this two-argument member.
int TKDBCursorBlobs::CalcBlockCount(int32_t length, int32_t offset) const {
  return kdb::CalcBlockCount(length, offset, FHost.BlobFile().BufferSize());
}

}  // namespace kdb
