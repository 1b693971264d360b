#pragma once
// The index file of a table: its header, the definitions of up to 32 indexes
// and the pages of every index's B-tree, all pages of one size.
//
// File layout (integers little-endian):
//   0       512      header (TKDBIndexHeader)
//   512     24,576   definition area: 32 slots of 768 bytes, slot n at 512 + 768 n
//   25,088  ...      page N (N = 1, 2, ...) at 25,088 + (N - 1) x IndexPageSize
// When the table is encrypted the header, the whole definition area and each
// page are each enciphered as one unit.
//
// Header (512 bytes):
//   0    4    UpdateStamp     + 1 at every header write; other processes
//                             notice changes by it
//   4    4    reserved, zero
//   8    1    VersionNum      6
//   9    16   FileSignature   MD5 digest of the engine signature
//   25   4    NextFreePage    head of the free page list, 0 when empty
//   29   4    NextEndingPage  pages in the file + 1
//   33   1    IndexCount      secondary indexes, 0..30
//   34   128  RootPages       32 x Int32: root page per definition position
//   162  128  DataRootPages   32 x Int32: only position 31 is used (first page
//                             of the full-text parameter chain)
//   290  1    IsDirty         in memory only; ignored and cleared on reading
//   291  221  reserved, zero
//
// Index definition (768 bytes):
//   0    61   IndexName            length byte + 60 characters
//   61   2    KeySize
//   63   1    KeyForeign           reserved, zero
//   64   1    KeyForeignRule       reserved, zero
//   65   61   KeyForeignTable      reserved, zero
//   126  1    KeyDescending
//   127  1    KeyCaseInsensitive   string keys stored upper-cased
//   128  1    KeyUnique
//   129  1    KeyCompressionType   0 none, 1 duplicate-byte, 2 trailing-byte, 3 full
//   130  1    KeyFieldCount        1..128
//   131  128  KeyDescendingFields  one Boolean per key field position
//   259  256  KeyFields            128 x UInt16, 0 ends a shorter list;
//                                  0xFFFF RecordID, 0xFFFE RecordHash
//   515  1    NoKeyStatistics      internal pages carry no lower-key counts
//   516  1    IndexChanged
//   517  1    RemoveIndex          set by the header repair: drop this index
//   518  250  reserved, zero
//
// Definition positions: 0 the primary index, 1..IndexCount the secondary
// indexes in the order they were added, 31 the full-text index "Sys Text".
// Only 0..IndexCount and 31 are read from or written to the file.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/kdb_buffer_cache.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_page.h"
#include "engine/storage/kdb_keys.h"

namespace kdb {

inline constexpr size_t kIndexHeaderSize = 512;
inline constexpr size_t kIndexDefinitionSize = 768;
inline constexpr size_t kIndexDefinitionCount = 32;
inline constexpr size_t kIndexDefinitionAreaSize = kIndexDefinitionSize * kIndexDefinitionCount;
inline constexpr size_t kIndexFileHeaderSize = kIndexHeaderSize + kIndexDefinitionAreaSize;
static_assert(kIndexFileHeaderSize == 25088);
inline constexpr uint8_t kIndexFileVersion = 6;
inline constexpr uint8_t kMaxSecondaryIndexes = 30;
inline constexpr size_t kMaxKeyFields = 128;
inline constexpr size_t kMaxIndexNameLength = 60;
inline constexpr const char* kFullTextIndexName = "Sys Text";
inline constexpr const char* kPrimaryIndexName = "Primary";

using TKDBKeyFields = std::array<uint16_t, kMaxKeyFields>;
using TKDBDescendingKeyFields = std::array<bool, kMaxKeyFields>;

struct TKDBIndexHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = 0;
  TKDBDigest FileSignature{};
  int32_t NextFreePage = 0;
  int32_t NextEndingPage = 0;
  uint8_t IndexCount = 0;
  std::array<int32_t, kIndexDefinitionCount> RootPages{};
  std::array<int32_t, kIndexDefinitionCount> DataRootPages{};
  bool IsDirty = false;
};

void EncodeIndexHeader(const TKDBIndexHeader& header, uint8_t* dest);
// IsDirty is not taken from the bytes: a header read is clean.
TKDBIndexHeader DecodeIndexHeader(const uint8_t* src);

struct TKDBIndexDefinition {
  std::string IndexName;  // as stored; a corrupt length byte may make it longer than 60
  uint16_t KeySize = 0;
  bool KeyDescending = false;
  bool KeyCaseInsensitive = false;
  bool KeyUnique = false;
  uint8_t KeyCompressionType = icNone;
  uint8_t KeyFieldCount = 0;
  TKDBDescendingKeyFields KeyDescendingFields{};
  TKDBKeyFields KeyFields{};
  bool NoKeyStatistics = false;
  bool IndexChanged = false;
  bool RemoveIndex = false;
};

void EncodeIndexDefinition(const TKDBIndexDefinition& definition, uint8_t* dest);
TKDBIndexDefinition DecodeIndexDefinition(const uint8_t* src);

// The automatic primary index of a table without primary key fields: a
// unique index on RecordID.
TKDBIndexDefinition AutomaticPrimaryIndex();
// The full-text index definition with no key fields.
TKDBIndexDefinition EmptyFullTextIndex();

// A compact copy of a table's index definitions, kept by the data file
// (TKDBDataFile::IndexDefinitionCopy) so that a lost or unreadable index
// file can be made again with every index it had: a repair that could only
// bring back the automatic primary index would drop the primary key and
// every secondary and full-text index without a word.  The bytes carry a
// mark, their length and a CRC-32, so that a copy that is not there (a
// table written before copies were kept) or was damaged is never taken.
struct TKDBIndexDefinitionCopy {
  uint8_t IndexCount = 0;  // secondary indexes, positions 1..IndexCount
  std::array<TKDBIndexDefinition, kIndexDefinitionCount> Definitions{};
};
// The copy of definitions 0..indexCount and the full-text one.
std::vector<uint8_t> EncodeIndexDefinitionCopy(const TKDBIndexDefinitionCopy& copy);
// False when the bytes are no whole copy (mark, length or CRC wrong, or
// a definition that could not be a stored one).
bool DecodeIndexDefinitionCopy(const std::vector<uint8_t>& bytes, TKDBIndexDefinitionCopy& copy);
// The length of the copy that starts at bytes (mark and length read; 0 when
// there is no mark), so that a reader knows how much to take.
size_t IndexDefinitionCopyLength(const uint8_t* bytes, size_t available);

// The table's full-text settings (stop words, space and include
// characters), kept by the data file right after the copy of the index
// definitions: they live in parameter pages of the index file, and a lost
// index file would otherwise bring back the engine's defaults, so that text
// searches would answer differently.  Marked, sized and CRC-checked as the
// definitions' copy; a reader that knows only that copy ignores it.
struct TKDBTextParamsCopy {
  bool Defaults = true;  // the table keeps no parameter pages: the engine's defaults
  std::vector<std::string> StopWords;
  std::array<uint8_t, 32> SpaceChars{};
  std::array<uint8_t, 32> IncludeChars{};
  bool operator==(const TKDBTextParamsCopy&) const = default;
};
// Empty when a stop word is longer than the copy can hold (255 bytes).
std::vector<uint8_t> EncodeTextParamsCopy(const TKDBTextParamsCopy& copy);
bool DecodeTextParamsCopy(const std::vector<uint8_t>& bytes, TKDBTextParamsCopy& copy);
size_t TextParamsCopyLength(const uint8_t* bytes, size_t available);

// What the index file asks of the table that owns it (the table manager)
// beyond what the data file asks.
class TKDBIndexFileOwner : public TKDBDataFileOwner {
 public:
  // The table's page size (IndexPageSize, kept in the data header).
  virtual int32_t IndexPageSize() const = 0;
  // The field with that number (pseudo fields included), null when the
  // table has no such field.
  virtual const TKDBFieldDefinition* FieldDefinitionByNumber(uint16_t fieldNum) const = 0;
};

// Receives the findings of a header verification or repair.
using TKDBIndexLog = TKDBLogEvent;

// The index file: its header and definitions, read and written by the file
// itself, and its pages, held by the buffer cache as TKDBPage buffers.
class TKDBIndexFile : public TKDBBufferedFile {
 public:
  explicit TKDBIndexFile(TKDBIndexFileOwner& owner);
  ~TKDBIndexFile() override;

  TKDBIndexFileOwner& Owner() const { return FOwner; }

  // Creates the file: zero header and definitions, version 6, the engine's
  // signature, no pages; header dirty.
  void CreateFile() override;
  // Opens and checks the file: version (12035, 12036), signature (12036),
  // index count (8961); reads the definitions.
  void OpenFile() override;
  // Clears the definitions, then closes.
  void CloseFile() override;

  void ReadHeader() override;
  // Only when forced or dirty: stamp + 1, write, true.
  bool WriteHeader(bool forceHeader) override;
  void UpdateHeaderStamp() override;
  // Empties the file of pages: version 6, stamp 0, no pages, no free pages,
  // no roots; dirty. The definitions stay.
  void ClearHeader() override;
  // Re-reads the header: whether another process changed it.
  bool CheckForChanges() override;
  void ReadIndexDefinitions();
  // Only when forced or dirty; true when written.
  bool WriteIndexDefinitions(bool force);

  // Byte images of the header (kIndexHeaderSize) and of the definition area
  // (kIndexDefinitionAreaSize), as stored: enciphered when the table is.
  void LoadHeaderImage(const uint8_t* image);
  void StoreHeaderImage(uint8_t* image) const;
  void LoadDefinitionImage(const uint8_t* image);
  void StoreDefinitionImage(uint8_t* image) const;

  const TKDBIndexHeader& Header() const { return FHeader; }
  void GetHeader(TKDBIndexHeader& header) const { header = FHeader; }
  bool HeaderDirty() const { return FHeader.IsDirty; }
  void SetHeaderDirty(bool dirty) { FHeader.IsDirty = dirty; }
  bool IndexesAreDirty() const { return FIndexesAreDirty; }
  void SetIndexesAreDirty(bool dirty) { FIndexesAreDirty = dirty; }

  int32_t GetRootPageNumber(uint32_t indexPos) const;
  void SetRootPageNumber(uint32_t indexPos, int32_t value);
  int32_t GetDataRootPageNumber(uint32_t indexPos) const;
  void SetDataRootPageNumber(uint32_t indexPos, int32_t value);
  // The page an allocation takes next: the head of the free list, else the end.
  int32_t GetNextFreePageNumber() const;
  void SetNextFreePageNumber(int32_t value);
  int32_t NextEndingPage() const { return FHeader.NextEndingPage; }
  // One more page at the end of the file (the cache appended one).
  void IncNextEndingPage();
  // 0, or a page of the file.
  bool IsValidPageNumber(int32_t pageNumber) const;

  // The free page list. TakeFreePage: page pageNumber was fetched for an
  // allocation; the list moves on and the page is set up for the index at
  // definitionPos. ReleasePage puts a page at the head of the list.
  void TakeFreePage(TKDBPage& page, int32_t pageNumber, uint32_t definitionPos);
  // Before a page is taken from the free list: empty when it is marked free
  // (no keys, not full-text parameters, no index's root, linking on inside
  // the file and not to itself), else what is wrong.  No walk.
  std::string FreePageFault(const TKDBPage& page, int32_t pageNumber) const;
  std::string FreePageFault(const TKDBPageHeader& page, int32_t pageNumber) const;
  // The header of page n as the file holds it, for a walk of the free list
  // by a verification (the table held exclusively, nothing changed yet): a
  // page is read without the key settings of whatever index it may be in.
  TKDBPageHeader PageHeaderOnDisk(int32_t pageNumber);
  void ReleasePage(TKDBPage& page, int32_t pageNumber);

  uint8_t IndexCount() const { return FHeader.IndexCount; }
  void SetIndexCount(uint8_t value);
  bool AutoPrimaryIndex() const;

  const TKDBIndexDefinition& GetIndexDefinition(uint32_t indexPos) const;
  // The slot layout of pages of the index at a position (128 and 255: none).
  TKDBPageKeySettings PageKeySettings(uint32_t indexPos) const;
  void SetIndexDefinition(uint32_t indexPos, const TKDBIndexDefinition& definition);
  void UpdateIndexDefinition(uint32_t indexPos, const TKDBIndexDefinition& definition);
  void ClearIndexDefinitions();
  // Raise 9993, 9487, 12292 (index name "Primary").
  void AddPrimaryIndex(const TKDBIndexDefinition& definition);
  // Raise 9487, 10010, 10022, 10027, 12292.
  void AddSecondaryIndex(const TKDBIndexDefinition& definition);
  // The caller has released the index's pages.
  void DeleteIndex(uint32_t indexPos, bool adjustIndexDefinitions);
  bool IndexExists(const std::string& name) const;

  // Raises 8961 at the first inconsistency of header and definitions.
  void CheckHeader() const;
  // Reports each inconsistency through log and, unless verifyOnly, mends it.
  // True when nothing was found.
  bool RepairHeader(const TKDBIndexLog& log, bool verifyOnly);
  // The whole pages the file holds after its header and definitions.
  int64_t PagesTheFileHolds();

  // The key field part (without the RecordID suffix) of a definition; fields
  // the table does not have count 0.
  uint32_t KeyFieldPartSize(const TKDBIndexDefinition& definition) const;
  // The key layout of the index at a position, for building and comparing
  // its keys under the table's locale.
  TKDBKeyLayout KeyLayout(uint32_t indexPos, int32_t localeID) const;
  // The same into a layout already there, its field list's memory reused
  // (a cursor switches indexes a few times for every change).
  void FillKeyLayout(TKDBKeyLayout& layout, uint32_t indexPos, int32_t localeID) const;

  // Per kind.
  TKDBFileKind Kind() const override { return TKDBFileKind::Index; }
  std::unique_ptr<TKDBBuffer> CreateBuffer() override;
  [[noreturn]] void BuffersCorrupt() override;
  void CheckFileFull() override;
  void IncIOBlocksUsed() override { IncNextEndingPage(); }
  int GetReadAheadBuffers() override { return 1; }
  int GetReadAheadCount(TKDBBufferReader*, int) override { return 1; }
  int IOBlockSize() const override { return FOwner.IndexPageSize(); }
  int BufferSize() const override {
    return std::max(FOwner.IndexPageSize() - static_cast<int>(kPageHeaderSize), 0);
  }
  int64_t HeaderSize() const override { return static_cast<int64_t>(kIndexFileHeaderSize); }
  // A damaged header's count below 1 counts no page (CheckHeader refuses it).
  int32_t IOBlocksUsed() const override { return FHeader.NextEndingPage > 0 ? FHeader.NextEndingPage - 1 : 0; }
  int32_t LastUpdateStamp() const override { return FHeader.UpdateStamp; }
  int MRUBuffers() const override { return 2; }
  int BufferExpand() const override { return 4; }

 private:
  [[noreturn]] void Raise(uint16_t code, const std::string& indexName = {},
                          const std::string& fieldName = {}) const;
  void CheckNoBlobKeyField(const TKDBIndexDefinition& definition, const std::string& indexName) const;
  // A new file's header; the definitions zeroed.
  void InitializeNew();
  // IndexCount, never beyond the 30 positions there are (a damaged header
  // may say more).
  uint32_t SecondaryCount() const {
    return std::min<uint32_t>(FHeader.IndexCount, kMaxSecondaryIndexes);
  }
  // Checks a header just read: version, signature, index count.
  void CheckOpenedHeader() const;
  void KeepHeader() override { FKeptHeader = FHeader; }
  void RestoreHeader() override { FHeader = FKeptHeader; }

  TKDBIndexFileOwner& FOwner;                 // the table the file belongs to
  TKDBIndexHeader FHeader;                    // header as read or to be written
  TKDBIndexHeader FKeptHeader;                // as a change scope opened
  std::array<TKDBIndexDefinition, kIndexDefinitionCount> FIndexDefinitions;
  bool FIndexesAreDirty = false;              // the definition area must be written
};

}  // namespace kdb
