#pragma once
// The data file of a table (".dat"): its description and its records.
//
//   offset                          size                contents
//   0                               512                 data header, never enciphered
//   512                             FieldCount x 768    field definitions in field order; the whole
//                                                       area enciphered as one buffer when encrypted
//   512 + FieldCount x 768          RecordLength each   record slot N (N = 1 .. NextEndingRecord - 1),
//     + (N - 1) x RecordLength                          each slot enciphered by itself when encrypted
//
// The file is always exactly the header, the definitions and NextEndingRecord - 1
// slots.  The byte layouts of the header, a definition and a slot are given
// beside their encoders in kdb_data_file.cpp.
//
// Record, table and semaphore locks are byte locks at the top of the 63-bit
// offset range, where no data ever lies: record N locks byte RecordLockByte - N,
// the whole table the RecordLockRange bytes below RecordLockByte, semaphore N
// byte SemaphoreLockByte - N.  Each answers whether it got the lock; waiting and
// retrying belong to the table manager.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_md5.h"
#include "engine/storage/kdb_buffer_cache.h"
#include "engine/storage/kdb_data_types.h"

namespace kdb {

inline constexpr int kDataHeaderSize = 512;
inline constexpr int kFieldDefinitionSize = 768;
inline constexpr int kRecordHeaderSize = 25;  // status, next/original, ID, hash
inline constexpr int kDataVersion = 6;
inline constexpr int kMaxFields = 1024;
inline constexpr int kMaxBlobFields = 256;
inline constexpr int kMaxRecordLength = 65534;
inline constexpr uint16_t kRecordIDFieldNum = 0xFFFF;
inline constexpr uint16_t kRecordHashFieldNum = 0xFFFE;
// The record number and the record hash: fields every table has without defining them.
inline bool IsPseudoField(uint16_t fieldNum) {
  return fieldNum == kRecordIDFieldNum || fieldNum == kRecordHashFieldNum;
}

enum : uint8_t { kdbRecordLive = 0, kdbRecordDeleted = 1, kdbRecordCachedUpdate = 3 };

using TKDBDigest = TMD5Digest;

struct TKDBDataHeader {
  int32_t UpdateStamp = 0;
  // The index file's UpdateStamp as written in the same batch as this
  // header (0: not known): an index file with another stamp is not the one
  // this data file was last written with.
  int32_t IndexStamp = 0;
  uint8_t VersionNum = 0;
  TKDBDigest FileSignature{};
  int32_t NextFreeRecord = 0;
  int32_t NextEndingRecord = 0;
  int32_t LastRecordID = 0;
  int32_t LastAutoIncID = 0;
  int32_t RecordCount = 0;
  uint16_t RecordLength = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  int32_t BlobBlockSize = 0;
  int32_t LastBlobSignature = 0;
  int32_t IndexPageSize = 0;
  double LastUpdated = 0;  // as stored: the date-time value - 693594.0
  std::string Description;
  bool Encrypted = false;
  TKDBDigest Digest{};
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool IsDirty = false;

  void Encode(uint8_t* bytes) const;  // kDataHeaderSize bytes
  void Decode(const uint8_t* bytes);  // IsDirty is not read
};

struct TKDBFieldDefinition {
  uint16_t FieldNum = 0;
  std::string FieldName;
  std::string Description;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint16_t Length = 0;
  uint8_t Decimals = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  uint16_t Offset = 0;
  bool Required = false;
  uint8_t CharCase = 0;
  std::string Minimum, Maximum, Default;
  uint8_t Compression = 0;
  // In memory only; written as zeros and never read back.
  bool ExpressionField = false;
  void* ExpressionTokens = nullptr;
  bool Hidden = false;  // on disk
  std::string FieldOrigin;
  uint16_t OriginFieldNum = 0;
  uint16_t FieldPos = 0;
  std::string FieldDatabaseOrigin;

  void Encode(uint8_t* bytes) const;  // kFieldDefinitionSize bytes, on-disk fields only
  void Decode(const uint8_t* bytes);
};

// DataSize from the type and Length; DataDecimals from Decimals.
void SetFieldDataSize(TKDBFieldDefinition& definition);
void SetFieldDataDecimals(TKDBFieldDefinition& definition);
// Numbers the fields 1..n in order, sets their stored sizes and lays them
// out one after another behind the record header (a null-flag byte each).
void LayOutFieldDefinitions(std::vector<TKDBFieldDefinition>& definitions);

// What the data file needs of its table beyond the cache's needs.
class TKDBDataFileOwner : public TKDBBufferedFileOwner {
 public:
  // The digests of the engine's signature and of its default signature.
  virtual TKDBDigest SignatureDigest() const = 0;
  virtual TKDBDigest DefaultSignatureDigest() const = 0;
  virtual int64_t RecordLockByte() const { return INT64_MAX; }
  virtual int64_t RecordLockRange() const { return 1000000000; }
  virtual int64_t SemaphoreLockByte() const { return INT64_MAX - 1000000000; }
  virtual bool IsLocaleInstalled(int32_t localeID) const;
  // An encrypted table is opened: verify its password digest and load its
  // cipher (raises when no password matches).
  virtual void OpenEncrypted(const TKDBDigest& digest) { (void)digest; }
};

// The buffer of one record slot.
class TKDBRecord : public TKDBBuffer {
 public:
  using TKDBBuffer::TKDBBuffer;
  uint8_t Status() const { return FBuffer[0]; }
  void SetStatus(uint8_t v);
  int32_t NextFreeNumber() const;
  void SetNextFreeNumber(int32_t v);
  int32_t OriginalNumber() const { return GetLEInt32(&FBuffer[1]); }
  // Not a change of the record (a live record's number field is ignored
  // when read): the file's bytes there are kept for EncodeClean.
  void SetOriginalNumber(int32_t v) {
    const int32_t was = GetLEInt32(&FBuffer[1]);
    if (was == v) return;
    if (FFileExact && !FNumberMoved) {
      FFileNumber = was;
      FNumberMoved = true;
    }
    PutLEInt32(&FBuffer[1], v);
  }
  int32_t ID() const { return GetLEInt32(&FBuffer[5]); }
  void SetID(int32_t v);
  TKDBDigest Hash() const;
  void SetHash(const TKDBDigest& v);

  void Read(uint8_t* readBuffer) override;
  void Write(uint8_t* writeBuffer) override;
  // The record as the file holds it, on a table that is not enciphered.
  bool EncodeClean(uint8_t* out) const override;
  // A plain table's slot is loaded byte for byte.
  bool LoadsExactly() const override;

 private:
  // The file's bytes 1-4 while SetOriginalNumber has changed them since the
  // record was loaded or written.
  bool FNumberMoved = false;
  int32_t FFileNumber = 0;
};

// Log of header verification and repair, one finding per call.
using TKDBLogEvent = std::function<void(const std::string& message)>;

class TKDBDataFile : public TKDBBufferedFile {
 public:
  explicit TKDBDataFile(TKDBDataFileOwner& owner);
  ~TKDBDataFile() override;

  const TKDBDataHeader& Header() const { return FHeader; }
  void GetHeader(TKDBDataHeader& header) const { header = FHeader; }
  bool HeaderIsDirty() const { return FHeader.IsDirty; }
  void SetIndexStamp(int32_t stamp) {
    if (FHeader.IndexStamp == stamp) return;
    FHeader.IndexStamp = stamp;
    FHeader.IsDirty = true;
  }
  bool FieldsAreDirty() const { return FFieldsAreDirty; }
  const std::string& Description() const { return FHeader.Description; }
  double LastUpdated() const { return FHeader.LastUpdated + double(kDateDelta); }
  bool Encrypted() const { return FHeader.Encrypted; }
  int32_t RecordCount() const { return FHeader.RecordCount; }
  void SetRecordCount(int32_t v);
  int FieldCount() const { return FHeader.FieldCount; }
  int BlobFieldCount() const { return FHeader.BlobFieldCount; }
  int32_t BlobBlockSize() const { return FHeader.BlobBlockSize; }
  int32_t IndexPageSize() const { return FHeader.IndexPageSize; }
  int32_t LocaleID() const { return FHeader.LocaleID; }
  int UserMajorVersion() const { return FHeader.UserMajorVersion; }
  int UserMinorVersion() const { return FHeader.UserMinorVersion; }
  int VersionNum() const { return FHeader.VersionNum; }
  int RecordLength() const { return FHeader.RecordLength; }

  // Creates the file with an empty header; the caller then sets the field
  // definitions, updates the header and writes both.
  void CreateFile() override;
  // Opens and checks the file: version (12035, 12036), signature (12036),
  // field count (8961); reads the definitions.
  void OpenFile() override;
  void CloseFile() override;

  void ReadHeader() override;
  bool WriteHeader(bool forceHeader) override;
  void UpdateHeaderStamp() override;
  void ClearHeader() override;
  bool CheckForChanges() override;
  // Raises 8961 (or 15878 for a missing locale) on any inconsistency.
  bool SoundFileSizes() const;
  void CheckHeader();
  // The same checks, each finding logged and, unless verifyOnly, fixed; true
  // when nothing was found.  The record layout (field count, field sizes and
  // offsets, record length) is mended only from evidence that agrees: the
  // other definitions, the stored sizes and offsets, the record length and
  // the file's slots.  A layout that evidence cannot settle leaves
  // LayoutTrusted() false: a verification logs why, a repair logs why and
  // raises 8961 having changed nothing.  A verification mends the layout in
  // memory only (nothing is marked dirty), so that it checks the records as
  // a repair would lay them out.
  bool RepairHeader(const TKDBLogEvent& log, bool verifyOnly);
  // False after RepairHeader met a record layout it could not settle.
  bool LayoutTrusted() const { return FLayoutTrusted; }
  // The bytes of a partly written last slot a repairing RepairHeader cut
  // from the file, and the slot's number (0: nothing was cut).
  const std::vector<uint8_t>& CutSlot() const { return FCutSlot; }
  int32_t CutSlotNumber() const { return FCutSlotNumber; }

  // Installs new definitions (DataSize and Offset already laid out).
  void SetFieldDefinitions(int count, const std::vector<TKDBFieldDefinition>& definitions);
  void ReadFieldDefinitions();
  bool WriteFieldDefinitions();
  // The copy of the table's index definitions (kdb_index_file.h) this file
  // keeps: empty when it holds none.  It lives in the bytes of the field
  // definitions that are only ever in memory (486 to 767 of each, zero in
  // files written without a copy and never read back as fields), one run
  // across the definitions in field order, so that the file's layout and
  // every reader of its fields stay as they were, and the copy moves with
  // the data file wherever it goes (rename, backup, copy).  A copy longer
  // than those bytes is not kept.
  const std::vector<uint8_t>& IndexDefinitionCopy() const { return FIndexDefinitionCopy; }
  // Marks the definitions dirty when the copy changes; false when it does
  // not fit (no copy is kept then).
  bool SetIndexDefinitionCopy(const std::vector<uint8_t>& copy);
  size_t IndexDefinitionCopyRoom() const;
  // The copy of the table's full-text settings (kdb_index_file.h), kept
  // after the definitions' copy when both fit: empty when it holds none.
  const std::vector<uint8_t>& TextParamsCopy() const { return FTextParamsCopy; }
  // Marks the definitions dirty when the copy changes; false when it is
  // not kept on disk (no room beside the definitions' copy, or no such copy).
  bool SetTextParamsCopy(const std::vector<uint8_t>& copy);
  bool TextParamsCopyFits() const;
  // Replaces number, name, subtype, description, required, minimum, maximum
  // and default of the definition at a position (1-based).
  void UpdateFieldDefinitionByPos(int fieldIndex, const TKDBFieldDefinition& definition);
  // -1 and -2 give the record-ID and record-hash pseudo definitions.
  TKDBFieldDefinition* GetFieldDefinitionByPos(int fieldIndex);
  TKDBFieldDefinition* GetFieldDefinitionByNumber(int fieldNum);
  TKDBFieldDefinition* GetFieldDefinitionByName(const std::string& nameOfField);
  uint16_t GetFieldNumber(const std::string& nameOfField);

  void UpdateHeader(int32_t newLocaleID, int newUserMajorVersion, int newUserMinorVersion,
                    bool newEncrypted, const TKDBDigest& newDigest,
                    const std::string& newDescription, int32_t newIndexPageSize,
                    int32_t newBlobBlockSize, int32_t newLastAutoIncID);

  void IncRecordCount();
  void DecRecordCount();
  int32_t GetLastRecordID() const { return FHeader.LastRecordID; }
  void SetLastRecordID(int32_t v);
  int32_t GetNextRecordID();
  int32_t GetLastAutoIncID() const { return FHeader.LastAutoIncID; }
  void SetLastAutoIncID(int32_t v);
  int32_t GetNextAutoIncID();
  int32_t GetLastBlobSignature() const { return FHeader.LastBlobSignature; }
  void SetLastBlobSignature(int32_t v);
  int32_t GetNextBlobSignature();
  // The head of the free chain, else the slot an append creates.
  int32_t GetNextFreeRecordNumber() const;
  // Before an append takes slot n from the free chain: empty when the slot
  // is marked free (deleted, linking on inside the file and not to itself),
  // else what is wrong, for the refusal.  A status check, never a walk.
  std::string FreeSlotFault(const TKDBRecord& slot, int32_t n) const;
  void SetNextFreeRecordNumber(int32_t v);

  bool LockRecord(int32_t recordToLock);
  bool UnlockRecord(int32_t recordToUnlock);
  // Whether another session (of this process or another) holds the
  // record's lock or the table lock, asked without taking anything.
  bool RecordLockHeld(int32_t record);
  bool LockTable();
  bool UnlockTable();
  bool LockSemaphore(int32_t semaphoreToLock);
  bool UnlockSemaphore(int32_t semaphoreToUnlock);
  // The byte whose holder alone makes a lost index file again (a byte well
  // below the semaphores, which no other lock takes).
  bool LockIndexRebuild();
  bool UnlockIndexRebuild();

  // Per kind.
  TKDBFileKind Kind() const override { return TKDBFileKind::Data; }
  std::unique_ptr<TKDBBuffer> CreateBuffer() override;
  [[noreturn]] void BuffersCorrupt() override;
  void CheckFileFull() override;
  void IncIOBlocksUsed() override;
  int GetReadAheadBuffers() override;
  int IOBlockSize() const override { return FHeader.RecordLength; }
  int BufferSize() const override { return FHeader.RecordLength; }
  int64_t HeaderSize() const override {
    return kDataHeaderSize + int64_t(FHeader.FieldCount) * kFieldDefinitionSize;
  }
  int32_t IOBlocksUsed() const override { return FHeader.NextEndingRecord - 1; }
  int32_t LastUpdateStamp() const override { return FHeader.UpdateStamp; }
  int MRUBuffers() const override { return 4; }
  int BufferExpand() const override { return 64; }

  TKDBDataFileOwner& DataOwner() const { return FOwner; }

 protected:
  void KeepHeader() override { FKeptHeader = FHeader; }
  void RestoreHeader() override { FHeader = FKeptHeader; }

 private:
  [[noreturn]] void Raise(int code) const;
  void ClearDefinitions();
  // The layout part of RepairHeader; false when evidence does not settle it.
  bool MendLayout(const std::function<void(const std::string&, const std::string&)>& report,
                  std::vector<std::string>& reasons);
  // Whether the first fieldCount definitions, as stored, make a layout the
  // header's record length and the file's slots agree with.
  bool StoredLayoutAgrees(const std::vector<const TKDBFieldDefinition*>& defs, int fieldCount);
  // Slots of recordLength bytes after fieldCount definitions fill the file
  // exactly and as many as the header counts.
  bool SlotsAgree(int fieldCount, int recordLength);

  TKDBDataFileOwner& FOwner;
  TKDBDataHeader FHeader;                                          // the header in memory
  TKDBDataHeader FKeptHeader;                                      // as a change scope opened
  bool FFieldsAreDirty = false;                                    // definitions unwritten
  std::vector<uint8_t> FIndexDefinitionCopy;                       // see IndexDefinitionCopy
  std::vector<uint8_t> FTextParamsCopy;                            // see TextParamsCopy
  std::vector<std::unique_ptr<TKDBFieldDefinition>> FFieldDefinitions;  // position 1 first
  TKDBFieldDefinition FRecordIDField;                              // pseudo "RecordID"
  TKDBFieldDefinition FRecordHashField;                            // pseudo "RecordHash"
  bool FLayoutTrusted = true;                                      // the last RepairHeader settled it
  std::vector<uint8_t> FCutSlot;                                   // a partly written slot it cut
  int32_t FCutSlotNumber = 0;                                      // that slot's number
};

}  // namespace kdb
