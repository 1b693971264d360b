#pragma once
// One page of an index file: its 13-byte header and its key slots, unpacked
// from the page's disk form (possibly compressed) into a fixed-size slot
// array, and packed back when the page is written.
//
// Page on disk (IndexPageSize bytes, integers little-endian):
//   0  1  PageType        0 root, 1 internal, 2 external (leaf), 3 root that
//                         is also a leaf, 4 full-text parameters
//   1  2  NumberOfKeys    slots in the page
//   3  4  LeftNumber      previous page of the level, 0 none
//   7  4  RightNumber     next page of the level, 0 none; on a free page the
//                         next page of the free page list
//   11 2  CompressedSize  bytes of packed slots (leaves of compressed indexes)
//   13 .. data area of BufferSize = IndexPageSize - 13 bytes: packed slots
//
// Packed slots (K = KeySize, L = lead byte, T = trail byte):
//   internal (0, 1)         key, child page (4), lower-key count (4; absent
//                           without key statistics)               K+8 / K+4
//   leaf, no compression    key, record number (4)                K+4
//   leaf, duplicate-byte    L, key[L..K-1], record number         K-L+5
//   leaf, trailing-byte     T, unique: key[0..K-T-1]; non-unique:
//                           key[0..K-T-5], key[K-4..K-1]; record  K-T+5
//   leaf, full              L, T, unique or K-L<5: key[L..K-T-1];
//                           else key[L..K-T-5], key[K-4..K-1];
//                           record number                         K-L-T+6
//   full-text parameters    BufferSize raw bytes
// L: leading bytes shared with the previous slot's key (first slot 0, its
// byte is written but ignored on reading), at most 254. T: zero bytes at the
// end of the key, counted back from the last byte (unique) or from the byte
// before the 4-byte RecordID suffix (non-unique), over at most K-L (K-L-4)
// bytes and at most 254; 0 for a non-unique key when K-L < 5. The suffix is
// always kept whole. Bytes after the last packed slot are written as zeros
// and never read.
//
// Slot in memory (K + 10 bytes):
//   0    K  key, uncompressed
//   K    4  record number (leaf) or child page number (internal)
//   K+4  4  lower-key count (internal)
//   K+8  1  lead byte (leaves of compressed indexes, else 0)
//   K+9  1  trail byte (leaves of compressed indexes, else 0)

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/storage/kdb_buffer_cache.h"

namespace kdb {

class TKDBIndexFile;

inline constexpr size_t kPageHeaderSize = 13;

enum TKDBIndexCompression : uint8_t {
  icNone = 0,
  icDuplicateByte = 1,
  icTrailingByte = 2,
  icFull = 3,
};

enum TKDBPageType : uint8_t {
  ptRoot = 0,
  ptInternal = 1,
  ptExternal = 2,
  ptRootExternal = 3,
  ptTextParams = 4,
};

struct TKDBPageHeader {
  uint8_t PageType = 0;
  uint16_t NumberOfKeys = 0;
  int32_t LeftNumber = 0;
  int32_t RightNumber = 0;
  uint16_t CompressedSize = 0;
};

void EncodePageHeader(const TKDBPageHeader& header, uint8_t* dest);
TKDBPageHeader DecodePageHeader(const uint8_t* src);

// The settings of a page's index that its slot layout depends on.
struct TKDBPageKeySettings {
  uint16_t KeySize = 0;
  bool KeyUnique = false;
  uint8_t KeyCompressionType = icNone;
  bool NoKeyStatistics = false;
};

// The buffer of one index page. Its contents (the base buffer) are the slot
// array: NumberOfKeys slots of KeySize + 10 bytes, or BufferSize raw bytes on
// a full-text parameters page.
class TKDBPage : public TKDBBuffer {
 public:
  explicit TKDBPage(TKDBIndexFile& owner);

  // Clears the header and slots and takes the key settings of the index at
  // definitionPos (128 and 255: all-zero settings, a raw buffer).
  void Initialize(int definitionPos) override;
  // Copies the slots, header and key settings of another page.
  void Copy(const TKDBBuffer& bufferToCopy) override;
  // Loads a page as read from the file (IndexPageSize bytes, decrypted in
  // place when the table is encrypted) unless the page is in use, dirty or
  // marked to skip this read. Corrupt compression bytes raise 8965.
  void Read(uint8_t* readBuffer) override;
  // Stores the page for writing: header, packed slots, zeros; enciphered
  // when the table is encrypted.
  void Write(uint8_t* writeBuffer) override;
  // What Write stores, on a table that is not enciphered.
  bool EncodeClean(uint8_t* out) const override;
  // Every change passes Changed().
  bool ExactWhileInUse() const override { return true; }
  // Branch pages: every descent of the index passes through them.
  bool KeptLonger() const override { return FHeader.PageType == ptRoot || FHeader.PageType == ptInternal; }
  // True from a Read of a shared file's page that StorePage would give back
  // byte for byte (slots of one size, nothing after them) until the page
  // changes, on a table that is not enciphered: the cache then need not
  // encode the page and compare it to learn that.
  bool LoadsExactly() const override;

  // Clears the header and slots and takes the given key settings.
  void InitializeSettings(const TKDBPageKeySettings& settings);
  const TKDBPageKeySettings& KeySettings() const { return FKeySettings; }
  // Sizes the slot array to BufferSize bytes (full-text parameter pages).
  void AllocateBuffer();

  uint32_t BufferSize() const { return FBufferSize; }
  // Raw contents for writing (full-text parameter pages); counts as a change.
  uint8_t* Buffer() {
    Changed();
    return FBuffer.data();
  }
  const uint8_t* Buffer() const { return FBuffer.data(); }

  // Change tracking. Every change of a page's contents (slots, header, key
  // settings) gives it a new generation, never one that any page had
  // before; a copy remembers the generation of what it copied (of the
  // original, when it copied a copy) until it is changed itself. So a copy
  // that IsUnchangedCopyOf a page holds exactly what the page holds now, and
  // need not be copied again.
  bool IsUnchangedCopyOf(const TKDBPage& page) const {
    return FCopyOf != 0 && FNumber == page.FNumber &&
           (FCopyOf == page.FGeneration || FCopyOf == page.FCopyOf);
  }
  void SetDirty(bool dirty) { SetIsDirty(dirty); }
  // Changes with every change of the contents (see above).
  uint64_t Generation() const { return FGeneration; }

  uint8_t PageType() const { return FHeader.PageType; }
  void SetPageType(uint8_t value);
  uint16_t NumberOfKeys() const { return FHeader.NumberOfKeys; }
  // Also resizes the slot array to NumberOfKeys slots.
  void SetNumberOfKeys(uint16_t value);
  int32_t LeftNumber() const { return FHeader.LeftNumber; }
  void SetLeftNumber(int32_t value);
  int32_t RightNumber() const { return FHeader.RightNumber; }
  void SetRightNumber(int32_t value);
  uint32_t CompressedSize() const { return FCompressedSize; }
  const TKDBPageHeader& Header() const { return FHeader; }

  bool IsLeaf() const { return FHeader.PageType == ptExternal || FHeader.PageType == ptRootExternal; }
  // Leaves of a compressed index are the only pages whose slots are packed.
  bool IsCompressed() const { return IsLeaf() && FKeySettings.KeyCompressionType != icNone; }

  int64_t TotalLowerKeyCount() const;
  uint32_t MaximumKeys() const;
  // True when the slots no longer fit the page's data area: the page must split.
  bool PageDataOverflowed() const;

  // Slots, 1-based.
  int32_t GetRecordNumber(uint32_t keyCounter) const;
  void SetRecordNumber(uint32_t keyCounter, int32_t value);
  // Keys change only through InsertKey and UpdateKey.
  const uint8_t* GetKey(uint32_t keyCounter) const { return Slot(keyCounter); }
  // Inserts a slot after keyCounter (0 = before the first) holding KeySize
  // bytes of newKey; keyCounter becomes the new slot. The caller sets its
  // record number, lower-key count and compression bytes.
  void InsertKey(const uint8_t* newKey, uint32_t& keyCounter);
  void UpdateKey(const uint8_t* newKey, uint32_t keyCounter);
  // Removes a slot; keyCounter becomes min(keyCounter, NumberOfKeys).
  void DeleteKey(uint32_t& keyCounter);
  int32_t GetLowerKeyCount(uint32_t keyCounter) const;
  void SetLowerKeyCount(uint32_t keyCounter, int32_t value);
  void IncLowerKeyCount(uint32_t keyCounter);
  void DecLowerKeyCount(uint32_t keyCounter);
  // Sum of the lower-key counts of the slots before keyCounter.
  int64_t GetPageKeyCount(uint32_t keyCounter) const;

  // Compression bytes.
  uint8_t CalcLeadCount(uint32_t previous, uint32_t slot) const;
  uint8_t CalcTrailCount(uint32_t slot, uint8_t lead) const;
  uint8_t GetLeadCount(uint32_t keyCounter) const;
  void SetLeadCount(uint32_t keyCounter, uint8_t value);
  uint8_t GetTrailCount(uint32_t keyCounter) const;
  void SetTrailCount(uint32_t keyCounter, uint8_t value);
  // Keeps the lead and trail bytes (and, unless noSizeUpdate, CompressedSize)
  // right after slot keyCounter was inserted, or before it is deleted.
  void UpdateCompression(uint32_t keyCounter, bool inserted, bool noSizeUpdate);
  void CalcCompressedSize();
  // Disk size of a slot from its stored compression bytes.
  uint32_t PackedSlotSize(uint32_t keyCounter) const;

  // Packs the slots into a data area of BufferSize bytes; false when they do
  // not fit (the page should have been split).
  bool PackSlots(uint8_t* dataArea) const;
  // Unpacks the data area for the header's NumberOfKeys; false when the
  // bytes are corrupt (a bad lead or trail byte, or slots past the area).
  bool UnpackSlots(const uint8_t* dataArea);

  // A whole page (kPageHeaderSize + BufferSize bytes), header and slots.
  // LoadPage leaves the page clean; false when the page is corrupt.
  bool LoadPage(const uint8_t* page);
  // InitializeSettings then LoadPage, without emptying the slot array
  // first: a page loaded with leaf after leaf keeps its array's room, and
  // the load writes every byte of the array it keeps, so clearing it would
  // only write it twice.
  bool LoadPage(const uint8_t* page, const TKDBPageKeySettings& settings);
  bool StorePage(uint8_t* page) const;

 private:
  uint32_t SlotSize() const { return FKeySettings.KeySize + 10u; }
  // Whether the page just loaded from `page` encodes back to those bytes,
  // judged without encoding it (false where that cannot be told so).
  bool EncodesBackTo(const uint8_t* page) const;
  // UnpackSlots for slots of `packed` bytes each on disk (no compression).
  bool UnpackFixedSlots(const uint8_t* dataArea, uint32_t packed);
  // PackSlots for slots of `packed` bytes each on disk (no compression).
  bool PackFixedSlots(uint8_t* dataArea, uint32_t packed) const;
  uint8_t* Slot(uint32_t keyCounter) { return FBuffer.data() + (keyCounter - 1) * SlotSize(); }
  const uint8_t* Slot(uint32_t keyCounter) const {
    return FBuffer.data() + (keyCounter - 1) * SlotSize();
  }
  // Resizes the slot array (the base buffer) and its logical size.
  void ResizeSlots(size_t bytes);
  bool HasCounts() const { return !IsLeaf() && !FKeySettings.NoKeyStatistics; }
  static uint64_t NewGenerationBase();
  void Changed() {
    if ((++FGeneration & 0xFFFFFFFFu) == 0) FGeneration = NewGenerationBase();
    FCopyOf = 0;
    FFileExact = false;
    FLoadedExactly = false;
  }

  uint32_t FBufferSize;              // data area bytes of the page
  TKDBPageHeader FHeader;            // header as on disk (CompressedSize kept below)
  uint32_t FCompressedSize = 0;      // packed slot bytes (may pass BufferSize before a split)
  TKDBPageKeySettings FKeySettings;  // slot layout of the page's index
  uint64_t FGeneration;              // see IsUnchangedCopyOf
  uint64_t FCopyOf = 0;              // generation copied, 0: changed since
  bool FLoadedExactly = false;       // see LoadsExactly
  // GetPageKeyCount's running sums of lower-key counts (entry i: the sum
  // over slots 1..i), valid for generation FKeyCountSumsOf only.
  mutable std::vector<int64_t> FKeyCountSums;
  mutable uint64_t FKeyCountSumsOf = 0;
};

// A leaf of an index without compression read where its bytes lie (a
// mapping), slot by slot, without loading it into a page first: a search
// through it answers as the page loaded from those bytes would (same keys,
// record numbers and key counts). The bytes must stay put while it is in
// use.
class TKDBPackedLeaf {
 public:
  // False when the bytes are not a leaf (page type 2) of such an index
  // with at least one slot, all of them within the data area.
  bool Open(const uint8_t* page, const TKDBPageKeySettings& settings, uint32_t bufferSize);

  bool IsLeaf() const { return true; }
  uint32_t NumberOfKeys() const { return FCount; }
  // Slots, 1-based, as TKDBPage's.
  const uint8_t* GetKey(uint32_t keyCounter) const { return FSlots + size_t(keyCounter - 1) * FStride; }
  int32_t GetRecordNumber(uint32_t keyCounter) const {
    uint32_t v;
    std::memcpy(&v, GetKey(keyCounter) + FKeySize, sizeof v);
    if constexpr (std::endian::native != std::endian::little) v = __builtin_bswap32(v);
    return int32_t(v);
  }
  int64_t GetPageKeyCount(uint32_t keyCounter) const { return keyCounter <= 1 ? 0 : int64_t(keyCounter) - 1; }

 private:
  const uint8_t* FSlots = nullptr;  // the first slot's key
  uint32_t FCount = 0;              // slots
  uint32_t FStride = 0;             // bytes of a slot: key and record number
  uint32_t FKeySize = 0;            // bytes of a key
};

}  // namespace kdb
