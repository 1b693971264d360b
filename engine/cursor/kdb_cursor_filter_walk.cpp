// A filtered walk over the active index. Most keys a filter hides are
// passed over in one tight loop over the current leaf's slots, testing each
// record number against the visible-record set; a step leaves the leaf only
// at its end. On an exclusive table a neighbouring leaf that the index
// cache does not hold is loaded straight from the file's mapped bytes into
// the cursor's own page, instead of being read into the cache (dropping
// another page), decoded there and copied again: a filter over a large
// index passes over each leaf once, and the cache would only churn.
//
// What the walk does is what StepForward / StepBackward one key at a time
// do: the same slot, sequence number and rank at every answer. Anything the
// quick leaf load does not vouch for (a page the cache holds, which may be
// newer than the file; a shared table; an enciphered or compressed index; a
// page that is not a leaf, is empty, fails to decode or does not link back)
// is left to the plain step, which raises what it always raised.

#include <bit>
#include <cstring>

#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_sql_services.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"

namespace kdb {

namespace {

int32_t FilterWalkFromLittleEndian(int32_t v) {
  if constexpr (std::endian::native == std::endian::little) return v;
  return int32_t(__builtin_bswap32(uint32_t(v)));
}

}  // namespace

std::unique_ptr<TKDBPage> TKDBCursor::LeafFromMapping(int32_t number, bool& damaged, TPackedLeafVisitor* visitor) {
  damaged = false;
  if (FIndexFile == nullptr || !FIndexFile->Exclusive() || FIndexFile->CachedBuffer(number) != nullptr) return nullptr;
  const TKDBPageKeySettings settings = FIndexFile->PageKeySettings(FIndexPos);
  if (settings.KeyCompressionType != icNone || settings.KeySize == 0) return nullptr;
  const uint8_t* bytes = FIndexFile->PinMappedBlocks(number, 1);
  if (bytes == nullptr) return nullptr;
  struct Unpin {
    TKDBIndexFile& file;
    ~Unpin() { file.UnpinMappedBlocks(); }
  } unpin{*FIndexFile};
  // Branch pages stay in the cache, where every descent finds them.
  if (bytes[0] != ptExternal) return nullptr;
  if (visitor != nullptr) {
    TKDBPackedLeaf packed;
    if (packed.Open(bytes, settings, uint32_t(FIndexFile->BufferSize()))) visitor->Visit(packed);
  }
  std::unique_ptr<TKDBPage> leaf = TakeSparePage();
  const bool loaded = leaf->LoadPage(bytes, settings);
  leaf->SetNumber(number);
  if (!loaded || leaf->NumberOfKeys() == 0) {
    FSparePage = std::move(leaf);
    damaged = true;
    return nullptr;
  }
  return leaf;
}

bool TKDBCursor::LoadNeighbourLeafFromMapping(bool forward) {
  if (!FCurrentPage) return false;
  const int32_t here = FCurrentPage->Number();
  const int32_t number = forward ? FCurrentPage->RightNumber() : FCurrentPage->LeftNumber();
  if (number <= 0 || number == here) return false;
  // A damaged leaf is left to the plain step, which raises for it.
  bool damaged = false;
  std::unique_ptr<TKDBPage> leaf = LeafFromMapping(number, damaged);
  if (!leaf) return false;
  if ((forward ? leaf->LeftNumber() : leaf->RightNumber()) != here) {
    FSparePage = std::move(leaf);
    return false;
  }
  // The leaf replaces the current page as CopyToCurrentPage would replace
  // its contents: a pending lazy save takes the old one.
  if (FPendingSave != nullptr && !FPendingSave->Page && FCurrentPage) FPendingSave->Page = std::move(FCurrentPage);
  std::swap(FCurrentPage, leaf);
  if (leaf && !FSparePage) FSparePage = std::move(leaf);
  FMappedLeaf = {FCurrentPage.get(), FCurrentPage->Generation(), number, FIndexFile, FIndexFile->ScanSerial()};
  return true;
}

bool TKDBCursor::CurrentLeafFromMappingStands() const {
  const TMappedLeaf& m = FMappedLeaf;
  return m.Page != nullptr && FCurrentPage.get() == m.Page && m.Page->Generation() == m.Generation &&
         m.Page->Number() == m.Number && FIndexFile != nullptr && m.File == FIndexFile &&
         FIndexFile->Exclusive() && FIndexFile->ScanSerial() == m.Serial &&
         FIndexFile->CachedBuffer(m.Number) == nullptr;
}

bool TKDBCursor::StepVisibleFiltered(bool forward, bool& reachedKey, bool& retry) {
  reachedKey = false;
  for (;;) {
    TKDBPage* page = FCurrentPage.get();
    const uint32_t count = page ? page->NumberOfKeys() : 0;
    uint32_t k = FCurKeyCounter;
    if (count != 0 && k >= 1 && k <= count) {
      // The rest of this leaf, read as the steps would read it. Nothing in
      // the loop changes the filters, so their set is taken once.
      const bool filtered = FFiltersInEffect;
      const TKDBBitmap* bits = filtered && FNavFilters ? &FNavFilters->FFilterBitmap : nullptr;
      const int32_t bitCount = bits ? bits->BitCount() : 0;
      const uint32_t start = k;
      const uint32_t end = forward ? count : 1;
      // Each slot's record number follows its key (see kdb_index_page.h).
      const size_t keySize = page->KeySettings().KeySize;
      while (k != end) {
        k = forward ? k + 1 : k - 1;
        if (FRangeInEffect && !KeyInRange(page->GetKey(k))) {
          FCurKeyCounter = k;
          FSequenceNumber += int64_t(k) - int64_t(start);
          reachedKey = true;
          retry = false;
          return false;
        }
        bool visible = !filtered;
        if (bits) {
          int32_t number;
          std::memcpy(&number, page->GetKey(k) + keySize, sizeof number);
          number = FilterWalkFromLittleEndian(number);
          visible = number >= 1 && number <= bitCount && bits->BitSet(number);
        }
        if (visible) {
          FCurKeyCounter = k;
          FSequenceNumber += int64_t(k) - int64_t(start);
          retry = false;
          return true;
        }
      }
      FCurKeyCounter = k;
      FSequenceNumber += int64_t(k) - int64_t(start);
    }
    // One plain step: past the leaf's edge, or from a position the loop
    // does not read.
    bool moved;
    if (count != 0 && FCurKeyCounter == (forward ? count : 1) && LoadNeighbourLeafFromMapping(forward)) {
      FCurKeyCounter = forward ? 1 : FCurrentPage->NumberOfKeys();
      FSequenceNumber += forward ? 1 : -1;
      retry = false;
      moved = true;
    } else {
      moved = forward ? StepForward(retry) : StepBackward(retry);
    }
    if (!moved) return false;
    if (!KeyInRange(FCurrentPage->GetKey(FCurKeyCounter))) {
      reachedKey = true;
      return false;
    }
    if (RecordVisible(CurrentSlotRecordNumber())) return true;
  }
}

// A sparse filter's key list moves mostly to the current leaf or the next
// few: those are read from the file as the walk reads them, and the rank
// is carried on as PositionOnKeyNearby carries it.
bool TKDBCursor::PositionOnKeyAlongMappedLeaves(const uint8_t* key) {
  constexpr int kMaxLeaves = 8;
  if ((FBOF && FEOF) || !FRankKnown || FIndexFile == nullptr || !FIndexFile->Exclusive()) return false;
  if (!FCurrentPage || !FCurrentPage->IsLeaf() || FIndexFile->GetIndexDefinition(FIndexPos).NoKeyStatistics)
    return false;
  const uint32_t keys = FCurrentPage->NumberOfKeys();
  if (keys == 0 || FCurKeyCounter < 1 || FCurKeyCounter > keys) return false;
  // The copy must still be the leaf: else the rank may be stale too.
  if (!CurrentLeafFromMappingStands()) {
    TKDBPage* page = nullptr;
    if (FIndexFile->CachedBuffer(FCurrentPage->Number()) == nullptr || !GetPage(FCurrentPage->Number(), page))
      return false;
    const bool same = page->IsLeaf() && page->NumberOfKeys() == keys && FCurrentPage->IsUnchangedCopyOf(*page);
    PutPage(page);
    if (!same) return false;
  }
  if (CompareKeys(key, FCurrentPage->GetKey(1)) < 0) return false;
  uint32_t slot = 1;
  int64_t ignored = 0;
  if (CompareKeys(key, FCurrentPage->GetKey(keys)) <= 0) {
    if (!SearchPage(*FCurrentPage, key, false, slot, ignored)) return false;
    FSequenceNumber += int64_t(slot) - int64_t(FCurKeyCounter);
    FCurKeyCounter = slot;
    return true;
  }
  // The rank of the last key passed.
  int64_t rank = FSequenceNumber + (int64_t(keys) - FCurKeyCounter);
  for (int leaf = 0;; ++leaf) {
    // Once the position has left its leaf a failure leaves the rank unknown,
    // for a descent to find the key.
    if (leaf == kMaxLeaves || !LoadNeighbourLeafFromMapping(true)) {
      if (leaf > 0) FRankKnown = false;
      return false;
    }
    FCurKeyCounter = 1;
    const uint32_t n = FCurrentPage->NumberOfKeys();
    if (CompareKeys(key, FCurrentPage->GetKey(n)) <= 0) break;
    rank += n;
  }
  if (!SearchPage(*FCurrentPage, key, false, slot, ignored)) {
    FRankKnown = false;
    return false;
  }
  FCurKeyCounter = slot;
  FSequenceNumber = rank + slot;
  return true;
}

}  // namespace kdb
