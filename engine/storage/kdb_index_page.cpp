#include "engine/storage/kdb_index_page.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "engine/lib/kdb_strings.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_index_file.h"

namespace kdb {

namespace {

// Equal leading bytes of a and b, at most n and at most 254.
uint32_t CommonPrefix(const uint8_t* a, const uint8_t* b, uint32_t n) {
  return static_cast<uint32_t>(CommonPrefixLength(a, b, n));
}

// Zero bytes counted backwards from last (inclusive), at most n and at most 254.
uint32_t TrailingZeros(const uint8_t* last, uint32_t n) {
  return static_cast<uint32_t>(TrailingZeroCount(last, n));
}

// A little-endian 32-bit slot field in one unaligned load (the byte-wise
// form costs a loop per value in the sums over a page's slots).
inline int32_t LoadLEInt32(const uint8_t* p) {
  if constexpr (std::endian::native != std::endian::little) return GetLEInt32(p);
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Generations of pages: each page starts at its own multiple of 2^32 and
// counts its changes below it, so no two pages ever share a generation.
std::atomic<uint64_t> gPageGenerationBases{0};

}  // namespace

uint64_t TKDBPage::NewGenerationBase() {
  return (gPageGenerationBases.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

void EncodePageHeader(const TKDBPageHeader& header, uint8_t* dest) {
  dest[0] = header.PageType;
  PutLE16(dest + 1, header.NumberOfKeys);
  PutLEInt32(dest + 3, header.LeftNumber);
  PutLEInt32(dest + 7, header.RightNumber);
  PutLE16(dest + 11, header.CompressedSize);
}

TKDBPageHeader DecodePageHeader(const uint8_t* src) {
  TKDBPageHeader h;
  h.PageType = src[0];
  h.NumberOfKeys = GetLE16(src + 1);
  h.LeftNumber = GetLEInt32(src + 3);
  h.RightNumber = GetLEInt32(src + 7);
  h.CompressedSize = GetLE16(src + 11);
  return h;
}

TKDBPage::TKDBPage(TKDBIndexFile& owner)
    : TKDBBuffer(owner),
      FBufferSize(static_cast<uint32_t>(std::max(owner.BufferSize(), 0))),
      FGeneration(NewGenerationBase()) {
  ResizeSlots(0);
}

void TKDBPage::ResizeSlots(size_t bytes) {
  Changed();
  FBuffer.resize(bytes, 0);
  FSize = static_cast<int>(bytes);
}

void TKDBPage::Initialize(int definitionPos) {
  InitializeSettings(
      static_cast<TKDBIndexFile&>(FBufferedFile).PageKeySettings(static_cast<uint32_t>(definitionPos)));
  FWriteFlag = false;
  FReadFlag = false;
}

void TKDBPage::InitializeSettings(const TKDBPageKeySettings& settings) {
  Changed();
  FHeader = TKDBPageHeader{};
  FCompressedSize = 0;
  FKeySettings = settings;
  // Pages without key settings hold raw bytes (full-text parameters).
  if (settings.KeySize == 0) {
    AllocateBuffer();
  } else {
    ResizeSlots(0);
  }
  FIsDirty = false;
}

void TKDBPage::Copy(const TKDBBuffer& bufferToCopy) {
  const auto& other = static_cast<const TKDBPage&>(bufferToCopy);
  Changed();
  FCopyOf = other.FCopyOf != 0 ? other.FCopyOf : other.FGeneration;
  FIsDirty = other.FIsDirty;
  FNumber = other.FNumber;
  FHeader = other.FHeader;
  FCompressedSize = other.FCompressedSize;
  FKeySettings = other.FKeySettings;
  FBuffer = other.FBuffer;
  FSize = other.FSize;
}

void TKDBPage::AllocateBuffer() {
  ResizeSlots(0);
  ResizeSlots(FBufferSize);
}

void TKDBPage::Read(uint8_t* readBuffer) {
  if (!ShouldLoad()) return;
  auto& file = static_cast<TKDBIndexFile&>(FBufferedFile);
  if (file.TableManager().Encrypted()) file.TableManager().Decrypt(readBuffer, file.IOBlockSize());
  if (!LoadPage(readBuffer)) {
    // Leave no half-read slots behind in the cache.
    InitializeSettings(FKeySettings);
    file.BuffersCorrupt();
  }
  // Only a shared file's cache asks (see LoadsExactly).
  if (!file.Exclusive()) FLoadedExactly = EncodesBackTo(readBuffer);
}

void TKDBPage::Write(uint8_t* writeBuffer) {
  auto& file = static_cast<TKDBIndexFile&>(FBufferedFile);
  if (!StorePage(writeBuffer)) file.BuffersCorrupt();
  if (file.TableManager().Encrypted()) file.TableManager().Encrypt(writeBuffer, file.IOBlockSize());
  FWriteFlag = false;
  FIsDirty = false;
}

bool TKDBPage::EncodeClean(uint8_t* out) const {
  const auto& file = static_cast<const TKDBIndexFile&>(FBufferedFile);
  return !file.TableManager().Encrypted() && StorePage(out);
}

void TKDBPage::SetPageType(uint8_t value) {
  Changed();
  if (FHeader.PageType != value) {
    FHeader.PageType = value;
    FIsDirty = true;
  }
}

void TKDBPage::SetNumberOfKeys(uint16_t value) {
  Changed();
  if (FHeader.NumberOfKeys != value) {
    FHeader.NumberOfKeys = value;
    FIsDirty = true;
  }
  // A full-text parameters page keeps its raw buffer.
  if (FHeader.PageType != ptTextParams) ResizeSlots(static_cast<size_t>(value) * SlotSize());
}

void TKDBPage::SetLeftNumber(int32_t value) {
  Changed();
  if (FHeader.LeftNumber != value) {
    FHeader.LeftNumber = value;
    FIsDirty = true;
  }
}

void TKDBPage::SetRightNumber(int32_t value) {
  Changed();
  if (FHeader.RightNumber != value) {
    FHeader.RightNumber = value;
    FIsDirty = true;
  }
}

int64_t TKDBPage::TotalLowerKeyCount() const {
  if (IsLeaf()) return FHeader.NumberOfKeys;
  int64_t total = 0;
  for (uint32_t i = 1; i <= FHeader.NumberOfKeys; ++i) total += GetLowerKeyCount(i);
  return total;
}

uint32_t TKDBPage::MaximumKeys() const {
  const uint32_t k = FKeySettings.KeySize;
  return HasCounts() ? FBufferSize / (k + 8) : FBufferSize / (k + 4);
}

bool TKDBPage::PageDataOverflowed() const {
  if (IsCompressed()) return FCompressedSize > FBufferSize;
  return FHeader.NumberOfKeys > MaximumKeys();
}

int32_t TKDBPage::GetRecordNumber(uint32_t keyCounter) const {
  if (FHeader.NumberOfKeys == 0) return 0;
  return LoadLEInt32(Slot(keyCounter) + FKeySettings.KeySize);
}

void TKDBPage::SetRecordNumber(uint32_t keyCounter, int32_t value) {
  Changed();
  if (FHeader.NumberOfKeys == 0) return;
  PutLEInt32(Slot(keyCounter) + FKeySettings.KeySize, value);
  FIsDirty = true;
}


void TKDBPage::InsertKey(const uint8_t* newKey, uint32_t& keyCounter) {
  Changed();
  const uint32_t slotSize = SlotSize();
  const size_t at = static_cast<size_t>(keyCounter) * slotSize;
  FBuffer.insert(FBuffer.begin() + static_cast<std::ptrdiff_t>(at), slotSize, 0);
  FSize = static_cast<int>(FBuffer.size());
  std::memcpy(FBuffer.data() + at, newKey, FKeySettings.KeySize);
  ++FHeader.NumberOfKeys;
  ++keyCounter;
  FIsDirty = true;
}

void TKDBPage::UpdateKey(const uint8_t* newKey, uint32_t keyCounter) {
  Changed();
  std::memcpy(Slot(keyCounter), newKey, FKeySettings.KeySize);
  FIsDirty = true;
}

void TKDBPage::DeleteKey(uint32_t& keyCounter) {
  Changed();
  const uint32_t slotSize = SlotSize();
  const size_t at = static_cast<size_t>(keyCounter - 1) * slotSize;
  FBuffer.erase(FBuffer.begin() + static_cast<std::ptrdiff_t>(at),
                FBuffer.begin() + static_cast<std::ptrdiff_t>(at + slotSize));
  FSize = static_cast<int>(FBuffer.size());
  --FHeader.NumberOfKeys;
  keyCounter = std::min<uint32_t>(keyCounter, FHeader.NumberOfKeys);
  FIsDirty = true;
}

int32_t TKDBPage::GetLowerKeyCount(uint32_t keyCounter) const {
  if (FHeader.NumberOfKeys == 0) return 0;
  if (IsLeaf()) return 1;
  return LoadLEInt32(Slot(keyCounter) + FKeySettings.KeySize + 4);
}

void TKDBPage::SetLowerKeyCount(uint32_t keyCounter, int32_t value) {
  Changed();
  if (FHeader.NumberOfKeys == 0 || !HasCounts()) return;
  PutLEInt32(Slot(keyCounter) + FKeySettings.KeySize + 4, value);
  FIsDirty = true;
}

void TKDBPage::IncLowerKeyCount(uint32_t keyCounter) {
  if (FHeader.NumberOfKeys == 0 || !HasCounts()) return;
  SetLowerKeyCount(keyCounter, GetLowerKeyCount(keyCounter) + 1);
}

void TKDBPage::DecLowerKeyCount(uint32_t keyCounter) {
  if (FHeader.NumberOfKeys == 0 || !HasCounts()) return;
  SetLowerKeyCount(keyCounter, GetLowerKeyCount(keyCounter) - 1);
}

int64_t TKDBPage::GetPageKeyCount(uint32_t keyCounter) const {
  if (keyCounter <= 1) return 0;
  if (IsLeaf()) return keyCounter - 1;
  const uint32_t count = std::min<uint32_t>(keyCounter - 1, FHeader.NumberOfKeys);
  // The running sums of this generation of the page, extended as far as
  // asked: the upper pages of an index are asked again and again.
  if (FKeyCountSumsOf != FGeneration) {
    FKeyCountSums.assign(1, 0);
    FKeyCountSumsOf = FGeneration;
  }
  if (count >= FKeyCountSums.size()) {
    // The counts sit at the same place in every slot: one strided walk.
    const uint32_t stride = SlotSize();
    uint32_t done = uint32_t(FKeyCountSums.size() - 1);
    const uint8_t* at = FBuffer.data() + FKeySettings.KeySize + 4 + size_t(done) * stride;
    int64_t total = FKeyCountSums.back();
    FKeyCountSums.reserve(FHeader.NumberOfKeys + 1u);
    for (; done < count; ++done, at += stride) FKeyCountSums.push_back(total += LoadLEInt32(at));
  }
  return FKeyCountSums[count];
}

uint8_t TKDBPage::CalcLeadCount(uint32_t previous, uint32_t slot) const {
  if (previous == 0) return 0;
  return static_cast<uint8_t>(CommonPrefix(Slot(previous), Slot(slot), FKeySettings.KeySize));
}

uint8_t TKDBPage::CalcTrailCount(uint32_t slot, uint8_t lead) const {
  const uint32_t k = FKeySettings.KeySize;
  const uint8_t* key = Slot(slot);
  if (FKeySettings.KeyUnique) return static_cast<uint8_t>(TrailingZeros(key + k - 1, k - lead));
  if (k < lead + 5u) return 0;
  return static_cast<uint8_t>(TrailingZeros(key + k - 5, k - lead - 4));
}

uint8_t TKDBPage::GetLeadCount(uint32_t keyCounter) const {
  return Slot(keyCounter)[FKeySettings.KeySize + 8];
}
void TKDBPage::SetLeadCount(uint32_t keyCounter, uint8_t value) {
  Changed();
  Slot(keyCounter)[FKeySettings.KeySize + 8] = value;
}
uint8_t TKDBPage::GetTrailCount(uint32_t keyCounter) const {
  return Slot(keyCounter)[FKeySettings.KeySize + 9];
}
void TKDBPage::SetTrailCount(uint32_t keyCounter, uint8_t value) {
  Changed();
  Slot(keyCounter)[FKeySettings.KeySize + 9] = value;
}

uint32_t TKDBPage::PackedSlotSize(uint32_t keyCounter) const {
  const uint32_t k = FKeySettings.KeySize;
  if (!IsLeaf()) return HasCounts() ? k + 8 : k + 4;
  const uint32_t l = GetLeadCount(keyCounter);
  const uint32_t t = GetTrailCount(keyCounter);
  switch (FKeySettings.KeyCompressionType) {
    case icDuplicateByte: return k - l + 5;
    case icTrailingByte: return k - t + 5;
    case icFull: return k - l - t + 6;
    default: return k + 4;
  }
}

void TKDBPage::UpdateCompression(uint32_t a, bool inserted, bool noSizeUpdate) {
  Changed();
  if (!IsCompressed()) {
    FCompressedSize = 0;
    return;
  }
  const uint32_t n = FHeader.NumberOfKeys;
  const uint8_t type = FKeySettings.KeyCompressionType;
  auto add = [&](uint32_t slot) { if (!noSizeUpdate) FCompressedSize += PackedSlotSize(slot); };
  auto sub = [&](uint32_t slot) { if (!noSizeUpdate) FCompressedSize -= PackedSlotSize(slot); };
  // Recomputes the bytes of slot s against the slot before it (prev).
  auto recompute = [&](uint32_t s, uint32_t prev) {
    const uint8_t lead = type == icTrailingByte ? 0 : CalcLeadCount(prev, s);
    SetLeadCount(s, lead);
    if (type != icDuplicateByte) SetTrailCount(s, CalcTrailCount(s, lead));
  };
  if (inserted) {
    recompute(a, a - 1);
    add(a);
    if (type != icTrailingByte && a < n) {
      sub(a + 1);
      recompute(a + 1, a);
      add(a + 1);
    }
  } else {
    sub(a);
    if (type != icTrailingByte && a < n) {
      sub(a + 1);
      recompute(a + 1, a - 1);
      add(a + 1);
    }
  }
  FIsDirty = true;
}

void TKDBPage::CalcCompressedSize() {
  Changed();
  FCompressedSize = 0;
  if (!IsCompressed()) return;
  for (uint32_t i = 1; i <= FHeader.NumberOfKeys; ++i) FCompressedSize += PackedSlotSize(i);
}

bool TKDBPage::PackSlots(uint8_t* dataArea) const {
  if (FHeader.PageType == ptTextParams) {
    std::memset(dataArea, 0, FBufferSize);
    std::memcpy(dataArea, FBuffer.data(), std::min<size_t>(FBuffer.size(), FBufferSize));
    return true;
  }
  const uint32_t k = FKeySettings.KeySize;
  const uint8_t type = IsCompressed() ? FKeySettings.KeyCompressionType : uint8_t{icNone};
  const bool unique = FKeySettings.KeyUnique;
  uint32_t pos = 0;
  const bool leaf = IsLeaf();
  const uint32_t branchSize = HasCounts() ? k + 8 : k + 4;
  // Only the bytes behind the last slot are zeroed, once the slots are in.
  const auto zeroRest = [&] { std::memset(dataArea + pos, 0, FBufferSize - pos); };
  if (!leaf || type == icNone) {
    // Slots of one size, copied as they lie in memory.
    if (PackFixedSlots(dataArea, leaf ? k + 4 : branchSize)) return true;
    zeroRest();
    return false;
  }
  for (uint32_t i = 1; i <= FHeader.NumberOfKeys; ++i) {
    const uint8_t* slot = Slot(i);
    const uint32_t l = GetLeadCount(i);
    const uint32_t t = GetTrailCount(i);
    // PackedSlotSize, from the counts just read.
    uint32_t size = leaf ? k + 4 : branchSize;
    if (leaf && type == icDuplicateByte) size = k - l + 5;
    if (leaf && type == icTrailingByte) size = k - t + 5;
    if (leaf && type == icFull) size = k - l - t + 6;
    if (pos + size > FBufferSize) {
      zeroRest();
      return false;
    }
    uint8_t* out = dataArea + pos;
    auto put = [&](const uint8_t* src, uint32_t count) {
      std::memcpy(out, src, count);
      out += count;
    };
    if (!IsLeaf()) {
      put(slot, HasCounts() ? k + 8 : k + 4);
    } else if (type == icNone) {
      put(slot, k + 4);
    } else if (type == icDuplicateByte) {
      *out++ = static_cast<uint8_t>(l);
      put(slot + l, k - l);
      put(slot + k, 4);
    } else if (type == icTrailingByte) {
      *out++ = static_cast<uint8_t>(t);
      if (unique) {
        put(slot, k - t);
      } else {
        put(slot, k - t - 4);
        put(slot + k - 4, 4);
      }
      put(slot + k, 4);
    } else {
      *out++ = static_cast<uint8_t>(l);
      *out++ = static_cast<uint8_t>(t);
      if (unique || k - l < 5) {
        put(slot + l, k - l - t);
      } else {
        put(slot + l, k - l - t - 4);
        put(slot + k - 4, 4);
      }
      put(slot + k, 4);
    }
    pos += size;
  }
  zeroRest();
  return true;
}

bool TKDBPage::UnpackSlots(const uint8_t* dataArea) {
  Changed();
  const uint32_t n = FHeader.NumberOfKeys;
  if (FHeader.PageType == ptTextParams) {
    FBuffer.assign(dataArea, dataArea + FBufferSize);
    FSize = static_cast<int>(FBuffer.size());
    return true;
  }
  // Every packed slot takes at least 5 bytes: more slots than that cannot
  // be in the page, and are not worth allocating for.
  const uint32_t minSlot = !IsLeaf() ? (HasCounts() ? FKeySettings.KeySize + 8u : FKeySettings.KeySize + 4u)
                                     : (IsCompressed() ? 5u : FKeySettings.KeySize + 4u);
  if (static_cast<uint64_t>(n) * minSlot > FBufferSize) return false;
  if (!IsCompressed()) return UnpackFixedSlots(dataArea, minSlot);
  ResizeSlots(0);
  ResizeSlots(static_cast<size_t>(n) * SlotSize());
  const uint32_t k = FKeySettings.KeySize;
  const uint8_t type = IsCompressed() ? FKeySettings.KeyCompressionType : uint8_t{icNone};
  const bool unique = FKeySettings.KeyUnique;
  uint32_t pos = 0;
  // Takes count bytes of the data area; false when they run past its end.
  auto take = [&](uint8_t* dest, uint32_t count) {
    if (pos + count > FBufferSize) return false;
    std::memcpy(dest, dataArea + pos, count);
    pos += count;
    return true;
  };
  for (uint32_t i = 1; i <= n; ++i) {
    uint8_t* slot = Slot(i);
    if (!IsLeaf()) {
      if (!take(slot, HasCounts() ? k + 8 : k + 4)) return false;
      continue;
    }
    if (type == icNone) {
      if (!take(slot, k + 4)) return false;
      continue;
    }
    uint8_t lt[2] = {0, 0};
    uint32_t l = 0, t = 0;
    if (type == icDuplicateByte || type == icFull) {
      if (!take(lt, 1)) return false;
      l = i == 1 ? 0 : lt[0];  // the first slot shares nothing, whatever was written
    }
    if (type == icTrailingByte || type == icFull) {
      if (!take(lt + 1, 1)) return false;
      t = lt[1];
    }
    if (l > k || t > k || l + t > k) return false;
    // A non-unique key keeps its 4-byte suffix apart from the trailing zeros.
    const bool splitSuffix = !unique && (type == icTrailingByte || k - l >= 5);
    if (splitSuffix && l + t + 4 > k) return false;
    if (l > 0) std::memcpy(slot, Slot(i - 1), l);
    bool ok;
    if (type == icDuplicateByte) {
      ok = take(slot + l, k - l);
    } else if (splitSuffix) {
      ok = take(slot + l, k - l - t - 4) && take(slot + k - 4, 4);
    } else {
      ok = take(slot + l, k - l - t);
    }
    if (!ok || !take(slot + k, 4)) return false;
    SetLeadCount(i, static_cast<uint8_t>(l));
    SetTrailCount(i, static_cast<uint8_t>(t));
  }
  // Every slot took exactly its packed size: no second pass to add them up.
  FCompressedSize = IsCompressed() ? pos : 0;
  return true;
}

// Slots of one size on disk (branch pages, and leaves of an index without
// compression) lie side by side: each is copied whole into its memory slot
// and the rest of that slot (a leaf's lower-key count, the lead and trail
// bytes) zeroed, as the general path's cleared array leaves it. Every byte
// of the array is written, so it is not cleared first; the copies have a
// fixed size the compiler lays out inline, where the general path calls a
// copy per field of every slot. A lookup loads one leaf this way per miss.
bool TKDBPage::UnpackFixedSlots(const uint8_t* dataArea, uint32_t packed) {
  const uint32_t n = FHeader.NumberOfKeys;
  const uint32_t stride = SlotSize();
  // The tail after the packed bytes is 2 or 6 bytes of a slot of at least
  // 10: one 8-byte store of zeros ending at the slot's end covers it, and
  // the copy that follows writes the packed bytes over its front.
  ResizeSlots(static_cast<size_t>(n) * stride);
  FCompressedSize = 0;
  uint8_t* out = FBuffer.data();
  const uint8_t* in = dataArea;
  constexpr uint8_t kZeros[8] = {};
  if (packed >= 8 && packed <= 16) {
    for (uint32_t i = 0; i < n; ++i, out += stride, in += packed) {
      std::memcpy(out + stride - 8, kZeros, 8);
      std::memcpy(out, in, 8);
      std::memcpy(out + packed - 8, in + packed - 8, 8);
    }
  } else if (packed > 16 && packed <= 32) {
    for (uint32_t i = 0; i < n; ++i, out += stride, in += packed) {
      std::memcpy(out + stride - 8, kZeros, 8);
      std::memcpy(out, in, 16);
      std::memcpy(out + packed - 16, in + packed - 16, 16);
    }
  } else {
    for (uint32_t i = 0; i < n; ++i, out += stride, in += packed) {
      std::memcpy(out + stride - 8, kZeros, 8);
      std::memcpy(out, in, packed);
    }
  }
  return true;
}

// The reverse of UnpackFixedSlots: each slot's first `packed` bytes side by
// side, in copies of a fixed size the compiler lays out inline (a page
// written out costs one call per slot otherwise), then zeros to the end of
// the area.
bool TKDBPage::PackFixedSlots(uint8_t* dataArea, uint32_t packed) const {
  const uint32_t n = FHeader.NumberOfKeys;
  const size_t used = size_t(n) * packed;
  if (used > FBufferSize) return false;
  const uint32_t stride = SlotSize();
  const uint8_t* in = FBuffer.data();
  uint8_t* out = dataArea;
  if (packed >= 8 && packed <= 16) {
    for (uint32_t i = 0; i < n; ++i, in += stride, out += packed) {
      std::memcpy(out, in, 8);
      std::memcpy(out + packed - 8, in + packed - 8, 8);
    }
  } else if (packed > 16 && packed <= 32) {
    for (uint32_t i = 0; i < n; ++i, in += stride, out += packed) {
      std::memcpy(out, in, 16);
      std::memcpy(out + packed - 16, in + packed - 16, 16);
    }
  } else {
    for (uint32_t i = 0; i < n; ++i, in += stride, out += packed) std::memcpy(out, in, packed);
  }
  std::memset(dataArea + used, 0, FBufferSize - used);
  return true;
}

bool TKDBPage::LoadPage(const uint8_t* page) {
  Changed();
  FHeader = DecodePageHeader(page);
  FCompressedSize = FHeader.CompressedSize;
  const bool ok = UnpackSlots(page + kPageHeaderSize);
  FIsDirty = false;
  return ok;
}

bool TKDBPage::LoadPage(const uint8_t* page, const TKDBPageKeySettings& settings) {
  FKeySettings = settings;
  return LoadPage(page);
}

// Slots of one size are kept byte for byte and the header is written back
// from what it decoded to, with no packed size: such a page, just loaded,
// encodes back to the bytes it came from when they have no packed size
// either and nothing but zeros after the last slot, which StorePage writes.
bool TKDBPage::EncodesBackTo(const uint8_t* page) const {
  if (IsCompressed() || FHeader.PageType == ptTextParams || FHeader.CompressedSize != 0) return false;
  const size_t used = size_t(FHeader.NumberOfKeys) * (FKeySettings.KeySize + (HasCounts() ? 8u : 4u));
  if (used > FBufferSize) return false;
  const uint8_t* tail = page + kPageHeaderSize + used;
  const size_t rest = FBufferSize - used;
  return rest == 0 || (tail[0] == 0 && std::memcmp(tail, tail + 1, rest - 1) == 0);
}

bool TKDBPackedLeaf::Open(const uint8_t* page, const TKDBPageKeySettings& settings, uint32_t bufferSize) {
  const TKDBPageHeader header = DecodePageHeader(page);
  if (header.PageType != ptExternal || settings.KeyCompressionType != icNone || settings.KeySize == 0) return false;
  const uint32_t stride = settings.KeySize + 4u;
  if (header.NumberOfKeys == 0 || uint64_t(header.NumberOfKeys) * stride > bufferSize) return false;
  FSlots = page + kPageHeaderSize;
  FCount = header.NumberOfKeys;
  // Every slot is asked for at once: a search through bytes that are not
  // in the processor's cache would otherwise wait for them one probe after
  // another, and the page load that follows a search reads them all.
  const size_t used = kPageHeaderSize + size_t(FCount) * stride;
  for (size_t at = 64; at < used; at += 64) __builtin_prefetch(page + at);
  FStride = stride;
  FKeySize = settings.KeySize;
  return true;
}

bool TKDBPage::LoadsExactly() const {
  const auto& file = static_cast<const TKDBIndexFile&>(FBufferedFile);
  return FLoadedExactly && !file.TableManager().Encrypted();
}

bool TKDBPage::StorePage(uint8_t* page) const {
  TKDBPageHeader header = FHeader;
  header.CompressedSize = static_cast<uint16_t>(IsCompressed() ? FCompressedSize : 0);
  EncodePageHeader(header, page);
  return PackSlots(page + kPageHeaderSize);
}

}  // namespace kdb
