#pragma once
// BLOB values of a cursor: the loaded value of each open BLOB field
// (TKDBBlobBuffer), the cursor's table of them (TKDBCursorBlobs), and the
// traffic between those values and the chains of blocks in the BLOB file.
//
// While a BLOB is open, the record buffer's field holds minus the buffer's
// handle instead of the first block number:
//
//   field offset   size  contents
//   +0             1     null flag: 1 a value is present, 0 null
//   +1             4     Int32 first block of the chain (0 none), or minus the handle when open
//   +5             4     Int32 BLOB signature; must equal the first block's Signature
//
// A record buffer is a slot image: bytes 1..4 hold its record number, 5..8 its
// record ID.
//
// The cursor owns one TKDBCursorBlobs and implements TKDBBlobHost for it; the
// record changes call the write-back sequence in this order for an append:
//   UpdateBlobBlocks(record, true), UpdateBlobSignatures(record),
//   WriteBlobBuffers(), UpdateBlobBlocks(record, false), FreeAllBlobs(false)
// (a modification skips the first step; a delete first calls DeleteAllBlobs).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/kdb_objects.h"
#include "engine/storage/kdb_blob_file.h"
#include "engine/storage/kdb_data_file.h"

namespace kdb {

class TKDBEngineHooks;

// What the BLOB logic needs of its cursor and the cursor's table manager.
class TKDBBlobHost {
 public:
  virtual ~TKDBBlobHost() = default;
  // Names carried by the errors raised here.
  virtual std::string BlobTableName() const = 0;
  virtual std::string BlobDatabaseName() const { return {}; }
  // The table's BLOB file (header counts, free list, block data size).
  virtual TKDBBlobFile& BlobFile() = 0;
  // A block through the table manager's BLOB cache, forward direction.  The
  // cursor keeps blockCount as the block count it requests, so that a miss
  // reads that many blocks (bounded by the cache's allowance).  False: the
  // table was changed by another process and every buffer dropped; nothing
  // is held.
  virtual bool GetBlock(int32_t blockNum, bool readAhead, TKDBBlock*& block, int blockCount) = 0;
  virtual void PutBlock(TKDBBlock* block) = 0;
  // The cursor's read bracket: read start with change detection, and the
  // table read unlock that always ends it.
  virtual void StartRead() = 0;
  virtual void ReadUnlockTable() = 0;
  // The caller holds the table read lock already (a read over several
  // records): the bracket then leaves it to the caller to give back.
  virtual bool HoldsReadLock() const { return false; }
  // Takes the table read lock (change detection) after a chain turned out to
  // be newer than the record image.
  virtual void ReadLockTable() = 0;
  // The current image of a record slot from the file (RecordSize bytes).
  virtual void ReadRecord(int32_t recordNum, uint8_t* recordBuffer) = 0;
  virtual int RecordSize() const = 0;
  // A field by number: the table's own definitions when usePhysicalFields,
  // else the cursor's field list; null when there is no such field.
  virtual const TKDBFieldDefinition* FieldDefinition(uint16_t fieldNum,
                                                     bool usePhysicalFields) const = 0;
  // Every field of the table (usePhysicalFields) or of the cursor's list.
  virtual std::vector<const TKDBFieldDefinition*> FieldDefinitions(bool usePhysicalFields) const = 0;
  // The field is a key field of the full-text index.
  virtual bool IsTextIndexField(uint16_t fieldNum) const { (void)fieldNum; return false; }
  // The data file's next BLOB signature.
  virtual int32_t GetNextBlobSignature() = 0;
  // Compression of field values (level per field).
  virtual const TKDBEngineHooks& Hooks() const = 0;
};

enum : uint8_t { kdbBlobRead = 1, kdbBlobReadWrite = 2, kdbBlobCopy = 3 };

// The loaded value of one open BLOB field.
class TKDBBlobBuffer : public TKDBHandleObject {
 public:
  TKDBBlobBuffer() = default;

  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool v) { FIsDirty = v; }
  int32_t Signature() const { return FSignature; }
  void SetSignature(int32_t v) { FSignature = v; }
  const TKDBFieldDefinition& FieldDefinition() const { return FFieldDefinition; }
  void SetFieldDefinition(const TKDBFieldDefinition& v) { FFieldDefinition = v; }
  int32_t BlockNumber() const { return FBlockNumber; }
  void SetBlockNumber(int32_t v) { FBlockNumber = v; }
  int32_t RecordNumber() const { return FRecordNumber; }
  void SetRecordNumber(int32_t v) { FRecordNumber = v; }
  uint8_t OpenMode() const { return FOpenMode; }
  void SetOpenMode(uint8_t v) { FOpenMode = v; }
  uint16_t UseCount() const { return FUseCount; }
  bool EngineAllocated() const { return FEngineAllocated; }
  void SetEngineAllocated(bool v) { FEngineAllocated = v; }

  // The current value.  Setting a different size resizes it (new bytes zero)
  // and marks it dirty.
  const std::vector<uint8_t>& Buffer() const { return FBuffer; }
  std::vector<uint8_t>& Buffer() { return FBuffer; }
  int32_t Size() const { return int32_t(FBuffer.size()); }
  void SetSize(int32_t v);
  // The value as loaded, kept for the full-text index.
  const std::vector<uint8_t>& OldBuffer() const { return FOldBuffer; }
  int32_t OldSize() const { return int32_t(FOldBuffer.size()); }

  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  void SaveBuffer() { FOldBuffer = FBuffer; }

 private:
  bool FIsDirty = false;                 // changed since loaded or written
  int32_t FSignature = 0;                // from the record, renewed before a write
  TKDBFieldDefinition FFieldDefinition;  // the BLOB field
  int32_t FBlockNumber = 0;              // first block of the chain, 0 when none
  int32_t FRecordNumber = 0;             // record the value belongs to
  std::vector<uint8_t> FBuffer;          // current value
  std::vector<uint8_t> FOldBuffer;       // value as loaded
  uint8_t FOpenMode = kdbBlobRead;       // 1 read, 2 read and write, 3 copy (never written back)
  uint16_t FUseCount = 0;                // opens not yet freed
  bool FEngineAllocated = false;         // a system open, freed by FreeAllBlobs
};

// Blocks of `dataSize` bytes that length - offset bytes need; 1 when nothing
// is left.
int CalcBlockCount(int32_t length, int32_t offset, int dataSize);

// A cursor's open BLOBs (at most 256) and its BLOB calls.  A record buffer
// passed in is RecordSize bytes of the host.
class TKDBCursorBlobs {
 public:
  static constexpr int32_t kMaxOpenBlobs = 256;

  explicit TKDBCursorBlobs(TKDBBlobHost& host);
  ~TKDBCursorBlobs();
  TKDBCursorBlobs(const TKDBCursorBlobs&) = delete;
  TKDBCursorBlobs& operator=(const TKDBCursorBlobs&) = delete;

  // ---- open BLOBs of a record buffer ----
  // Loads the field's value (or re-uses its open buffer); answers the size.
  int32_t OpenBlob(uint16_t fieldNum, uint8_t* recordBuffer, uint8_t mode, bool usePhysicalFields,
                   bool systemBlob);
  void FreeBlob(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields, bool systemBlob);
  // Answers the bytes copied.
  int32_t GetBlob(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t offset, uint8_t* buffer,
                  int32_t readBytes, bool usePhysicalFields);
  void PutBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t offset, const uint8_t* buffer,
               int32_t writeBytes, bool usePhysicalFields);
  void TruncateBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t newBytes,
                    bool usePhysicalFields);
  int32_t GetBlobSize(uint16_t fieldNum, const uint8_t* recordBuffer, bool usePhysicalFields);
  bool ValidBlobHandle(uint16_t fieldNum, const uint8_t* recordBuffer, bool usePhysicalFields);
  TKDBBlobBuffer* FindBlobBuffer(int32_t handle) const;
  int OpenBlobCount() const;
  // Every open buffer in handle order (the full-text upkeep walks the changed
  // ones of a memo field: current value and OldBuffer).
  std::vector<TKDBBlobBuffer*> OpenBuffers() const;

  // ---- record-level calls ----
  void DeleteAllBlobs(uint8_t* recordBuffer);
  void CopyBlobBlocks(const uint8_t* sourceRecordBuffer, uint8_t* destRecordBuffer,
                      bool usePhysicalFields);
  void UpdateBlobBlocks(uint8_t* recordBuffer, bool reuseBlockNumbers, bool usePhysicalFields);
  void UpdateBlobSignatures(uint8_t* recordBuffer, bool usePhysicalFields);
  // True when anything was written.
  bool WriteBlobBuffers();
  void FreeRecordBlobBuffers(uint8_t* recordBuffer, bool usePhysicalFields);
  void CancelAllBlobs(uint8_t* recordBuffer);
  void FreeAllBlobs(bool forceFree);
  void CreateBlobCopies(uint8_t* recordBuffer, bool usePhysicalFields);

  // ---- blocks ----
  // A block for a new link of a chain: the free list's head, else a block
  // appended to the file; emptied and dirty.
  void AllocateBlock(TKDBBlock*& block);
  int CalcBlockCount(int32_t length, int32_t offset) const;

 private:
  [[noreturn]] void Raise(int code) const;
  const TKDBFieldDefinition& BlobField(uint16_t fieldNum, bool usePhysicalFields) const;
  TKDBBlobBuffer& OpenBuffer(const TKDBFieldDefinition& field, const uint8_t* recordBuffer) const;
  // Loading; false when the table turned out changed.
  bool ReadBlobBuffer(TKDBBlobBuffer& blob);
  void EmptyBlobBuffer(TKDBBlobBuffer& blob);
  void WriteBlobBuffer(TKDBBlobBuffer& blob);
  void ReleaseBuffer(TKDBBlobBuffer* blob);  // out of the table and freed

  // Fetch through the host; null block on a refusal.
  bool GetBlock(int32_t blockNum, bool readAhead, TKDBBlock*& block, int blockCount);

  TKDBBlobHost& FHost;
  TKDBHandleObjects FBlobHandles;
};

}  // namespace kdb
