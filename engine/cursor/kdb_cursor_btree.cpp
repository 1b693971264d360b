// The B-tree of an index: page searches, descents that count logical
// positions, insert with split, delete with merge and redistribution, root
// collapse and verification.
//
// Descent path during one insert or delete: level 1 is the root; for each
// level L the cursor remembers the slot taken in the page at L
// (FIndexKeyCounters) and the number of that page's parent (FParentPages,
// 0 at the root). Lower-key counts are adjusted on the way down; splits,
// merges and redistributions replace the affected parent counts by totals.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/lib/kdb_errors.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"

namespace kdb {

namespace {

bool IsInternalType(uint8_t type) { return type == ptRoot || type == ptInternal; }

// Lead and trail bytes of every slot of a compressed leaf, and its packed size.
void RecomputeCompression(TKDBPage& page) {
  if (!page.IsCompressed()) {
    page.CalcCompressedSize();
    return;
  }
  const uint8_t type = page.KeySettings().KeyCompressionType;
  for (uint32_t s = 1; s <= page.NumberOfKeys(); ++s) {
    const uint8_t lead = type == icTrailingByte ? 0 : page.CalcLeadCount(s - 1, s);
    page.SetLeadCount(s, lead);
    if (type != icDuplicateByte) page.SetTrailCount(s, page.CalcTrailCount(s, lead));
  }
  page.CalcCompressedSize();
}

// One slot lifted out of a page: key, record or child number, count.
struct TSlotCopy {
  std::vector<uint8_t> Key;
  int32_t Number = 0;
  int32_t Count = 0;
};

TSlotCopy TakeSlot(const TKDBPage& page, uint32_t slot) {
  TSlotCopy c;
  const uint16_t k = page.KeySettings().KeySize;
  c.Key.assign(page.GetKey(slot), page.GetKey(slot) + k);
  c.Number = page.GetRecordNumber(slot);
  c.Count = page.IsLeaf() ? 1 : page.GetLowerKeyCount(slot);
  return c;
}

void PutSlot(TKDBPage& page, const TSlotCopy& c, uint32_t after) {
  page.InsertKey(c.Key.data(), after);
  page.SetRecordNumber(after, c.Number);
  if (!page.IsLeaf() && !page.KeySettings().NoKeyStatistics) page.SetLowerKeyCount(after, c.Count);
}

std::vector<TSlotCopy> TakeAll(const TKDBPage& page) {
  std::vector<TSlotCopy> all;
  for (uint32_t s = 1; s <= page.NumberOfKeys(); ++s) all.push_back(TakeSlot(page, s));
  return all;
}

void Refill(TKDBPage& page, const std::vector<TSlotCopy>& slots, size_t from, size_t to) {
  page.SetNumberOfKeys(0);
  for (size_t i = from; i < to; ++i) PutSlot(page, slots[i], uint32_t(i - from));
  RecomputeCompression(page);
  page.SetDirty(true);
}

}  // namespace

int TKDBCursor::CompareKeys(const uint8_t* a, const uint8_t* b, size_t length) const {
  if (FPlainKeys) return CompareKeyBytes(a, b, length);
  return kdb::CompareKeys(FKeyLayout, a, b, length);
}

// ---- page searches ----

bool TKDBCursor::SearchPageForKey(const TKDBPage& page, const uint8_t* key, size_t length,
                                  uint32_t& slot) {
  const uint32_t n = page.NumberOfKeys();
  if (n == 0) IndexCorrupt();
  int64_t lo = 1, hi = n;
  while (lo <= hi) {
    const int64_t mid = (lo + hi) / 2;
    const int c = CompareKeys(page.GetKey(uint32_t(mid)), key, length);
    if (c == 0) {
      slot = uint32_t(mid);
      return page.IsLeaf();
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  slot = hi >= 1 ? uint32_t(hi) : 1;
  return false;
}

namespace {

// Keys of 4 to 8 bytes that compare as plain bytes (integers, dates, short
// codes) compared as numbers: each slot is read with one 8-byte load (its
// record number follows its key, so the load stays inside the slot) and
// the search goes without a branch on the comparison, which a binary search
// mispredicts every other probe, on every page of every descent.
class TShortKeys {
 public:
  static bool Fit(size_t keySize) { return keySize >= 4 && keySize <= 8; }
  TShortKeys(const uint8_t* key, size_t keySize) : FShift(unsigned(64 - 8 * keySize)) {
    uint8_t bytes[8] = {};
    std::memcpy(bytes, key, keySize);
    FKey = Load(bytes);
  }
  uint64_t Key() const { return FKey; }
  uint64_t Load(const uint8_t* slot) const {
    uint64_t v;
    std::memcpy(&v, slot, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v >> FShift;
  }

 private:
  unsigned FShift;  // the bytes after the key
  uint64_t FKey;
};

// SearchPage's answer from the first slot whose key is not below the key
// (n + 1: none): an equal key is that slot, a leaf's nearest key too; else
// the slot before it (its subtree holds the key), 1 at least.
template <class Page>
bool PlaceSlot(const Page& page, uint32_t lowerBound, bool equal, bool nearest, uint32_t& slot, int64_t& sequence) {
  const uint32_t n = page.NumberOfKeys();
  if (equal)
    slot = lowerBound;
  else if (page.IsLeaf() && nearest)
    slot = lowerBound > n ? n : lowerBound;
  else
    slot = lowerBound > 1 ? lowerBound - 1 : 1;
  sequence += page.GetPageKeyCount(slot);
  return equal;
}

// SearchPage's binary search over a page with at least one slot, loaded or
// where its bytes lie. The keys of a page are distinct (a key that is not
// unique carries its record number), so the first key not below the search
// key is the one equal to it when there is one.
template <class Page>
bool SearchSlots(const TKDBCursor& cursor, const Page& page, const uint8_t* key, bool nearest, uint32_t& slot,
                 int64_t& sequence, size_t keySize) {
  const uint32_t n = page.NumberOfKeys();
  if (cursor.PlainKeys() && TShortKeys::Fit(keySize)) {
    const TShortKeys keys(key, keySize);
    const uint64_t wanted = keys.Key();
    uint32_t base = 1, length = n;
    while (length > 1) {
      const uint32_t half = length / 2;
      // Without a branch the next probe cannot start before this one ends
      // (a predicted branch starts one, right or wrong): both slots it may
      // be are asked for now, so that on a page outside the processor's
      // cache the next fetch is under way while this compare waits.
      const uint32_t quarter = (length - half) / 2;
      __builtin_prefetch(page.GetKey(base + quarter - 1 + (quarter == 0)));
      __builtin_prefetch(page.GetKey(base + half + quarter - 1 + (quarter == 0)));
      base += keys.Load(page.GetKey(base + half - 1)) < wanted ? half : 0;
      length -= half;
    }
    const uint64_t at = keys.Load(page.GetKey(base));
    const uint32_t lowerBound = base + (at < wanted ? 1 : 0);
    return PlaceSlot(page, lowerBound, at == wanted, nearest, slot, sequence);
  }
  int64_t lo = 1, hi = n;
  while (lo <= hi) {
    const int64_t mid = (lo + hi) / 2;
    const int c = cursor.CompareKeys(page.GetKey(uint32_t(mid)), key);
    if (c == 0) return PlaceSlot(page, uint32_t(mid), true, nearest, slot, sequence);
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return PlaceSlot(page, uint32_t(lo), false, nearest, slot, sequence);
}

}  // namespace

bool TKDBCursor::SearchPage(const TKDBPage& page, const uint8_t* key, bool nearest, uint32_t& slot,
                            int64_t& sequence) {
  if (page.NumberOfKeys() == 0) IndexCorrupt();
  return SearchSlots(*this, page, key, nearest, slot, sequence, FKeyLayout.KeySize);
}

bool TKDBCursor::SearchPage(const TKDBPackedLeaf& page, const uint8_t* key, bool nearest, uint32_t& slot,
                            int64_t& sequence) {
  if (page.NumberOfKeys() == 0) IndexCorrupt();
  return SearchSlots(*this, page, key, nearest, slot, sequence, FKeyLayout.KeySize);
}

uint32_t TKDBCursor::SearchPageForInsert(const TKDBPage& page, const uint8_t* key) {
  const uint32_t n = page.NumberOfKeys();
  if (n == 0) IndexCorrupt();
  int64_t lo = 1, hi = n;
  while (lo <= hi) {
    const int64_t mid = (lo + hi) / 2;
    const int c = CompareKeys(page.GetKey(uint32_t(mid)), key);
    if (c == 0) return uint32_t(mid);
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  // A leaf takes the new slot after the last key below it (0: first).
  if (page.IsLeaf()) return uint32_t(std::max<int64_t>(hi, 0));
  return hi >= 1 ? uint32_t(hi) : 1;
}

uint32_t TKDBCursor::SearchPageForDelete(const TKDBPage& page, const uint8_t* key) {
  uint32_t slot = 1;
  SearchPageForKey(page, key, FKeyLayout.KeySize, slot);
  return slot;
}

uint32_t TKDBCursor::SearchPageForEndKey(const TKDBPage& page, const uint8_t* key) {
  return SearchPageForDelete(page, key);
}

uint32_t TKDBCursor::SearchPageForBeginKey(const TKDBPage& page, const uint8_t* key) {
  uint32_t slot = 1;
  int64_t ignored = 0;
  SearchPage(page, key, true, slot, ignored);
  return slot;
}

namespace {

// The first / last slot of a page, loaded or where its bytes lie; false
// for a page without keys.
template <class Page>
bool FirstSlot(const Page& page, uint32_t& slot) {
  if (page.NumberOfKeys() == 0) return false;
  slot = 1;  // no key before slot 1: the sequence stays
  return true;
}

template <class Page>
bool LastSlot(const Page& page, uint32_t& slot, int64_t& sequence) {
  if (page.NumberOfKeys() == 0) return false;
  slot = page.NumberOfKeys();
  sequence += page.GetPageKeyCount(slot);
  return true;
}

}  // namespace

void TKDBCursor::FirstKeyOfPage(const TKDBPage& page, uint32_t& slot, int64_t&) {
  if (!FirstSlot(page, slot)) IndexCorrupt();
}

void TKDBCursor::LastKeyOfPage(const TKDBPage& page, uint32_t& slot, int64_t& sequence) {
  if (!LastSlot(page, slot, sequence)) IndexCorrupt();
}

void TKDBCursor::FirstKeyOfPage(const TKDBPackedLeaf& page, uint32_t& slot, int64_t&) {
  if (!FirstSlot(page, slot)) IndexCorrupt();
}

void TKDBCursor::LastKeyOfPage(const TKDBPackedLeaf& page, uint32_t& slot, int64_t& sequence) {
  if (!LastSlot(page, slot, sequence)) IndexCorrupt();
}

// ---- finding keys ----

bool TKDBCursor::FindIndexKey(const uint8_t* key) {
  for (;;) {
    TKDBPage* page = nullptr;
    bool retry = false;
    if (!GetRootPage(page, retry)) {
      if (retry) continue;
      return false;
    }
    for (;;) {
      uint32_t slot = 1;
      const bool found = SearchPageForKey(*page, key, FKeyLayout.KeySize, slot);
      if (page->IsLeaf()) {
        PutPage(page);
        return found;
      }
      const int32_t child = page->GetRecordNumber(slot);
      PutPage(page);
      if (!GetChildPage(child, page)) break;  // changed by another process: again from the root
    }
  }
}

bool TKDBCursor::FindExactKey(const uint8_t* key) {
  const size_t length = FKeyLayout.KeyUnique ? FKeyLayout.KeySize
                                             : size_t(FKeyLayout.KeySize - kRecordIDSuffixSize);
  for (;;) {
    TKDBPage* page = nullptr;
    bool retry = false;
    if (!GetRootPage(page, retry)) {
      if (retry) continue;
      return false;
    }
    for (;;) {
      uint32_t slot = 1;
      const bool found = SearchPageForKey(*page, key, length, slot);
      if (page->IsLeaf()) {
        if (found) {
          CopyToCurrentPage(*page, slot);
          FBOF = FEOF = false;
        }
        PutPage(page);
        return found;
      }
      const int32_t child = page->GetRecordNumber(slot);
      PutPage(page);
      if (!GetChildPage(child, page)) break;
    }
  }
}

void TKDBCursor::CopyToCurrentPage(const TKDBPage& page, uint32_t slot) {
  // Whoever takes a position this way sets its rank, or it is unknown.
  FRankKnown = false;
  // A copy the leaf has not changed since needs no copying again.
  if (FCurrentPage && FCurrentPage->IsUnchangedCopyOf(page)) {
    FCurKeyCounter = slot;
    return;
  }
  KeepCurrentPageForSave();
  if (!FCurrentPage) FCurrentPage = TakeSparePage();
  FCurrentPage->Copy(page);
  FCurrentPage->SetNumber(page.Number());
  FCurKeyCounter = slot;
}

// ---- saved positions ----

std::unique_ptr<TKDBPage> TKDBCursor::TakeSparePage() {
  if (FSparePage) return std::move(FSparePage);
  RequireIndexFile();
  return std::make_unique<TKDBPage>(*FIndexFile);
}

TKDBCursor::TSavedPosition TKDBCursor::SavePosition() {
  TSavedPosition saved;
  saved.Page = TakeSparePage();
  if (FCurrentPage) {
    saved.Page->Copy(*FCurrentPage);
    saved.Page->SetNumber(FCurrentPage->Number());
  }
  saved.Slot = FCurKeyCounter;
  saved.Sequence = FSequenceNumber;
  saved.BOF = FBOF;
  saved.EOF_ = FEOF;
  return saved;
}

void TKDBCursor::RestorePosition(TSavedPosition& saved) {
  CopyToCurrentPage(*saved.Page, saved.Slot);
  FSequenceNumber = saved.Sequence;
  FBOF = saved.BOF;
  FEOF = saved.EOF_;
  ReleasePosition(saved);
}

void TKDBCursor::BeginLazySave(TSavedPosition& saved) {
  if (FPendingSave != nullptr) {
    saved = SavePosition();
    return;
  }
  saved.Page.reset();
  saved.Slot = FCurKeyCounter;
  saved.Sequence = FSequenceNumber;
  saved.BOF = FBOF;
  saved.EOF_ = FEOF;
  saved.Lazy = true;
  FPendingSave = &saved;
}

void TKDBCursor::KeepCurrentPageForSave() {
  if (FPendingSave == nullptr || FPendingSave->Page || !FCurrentPage) return;
  FPendingSave->Page = std::move(FCurrentPage);
  FCurrentPage = TakeSparePage();
}

void TKDBCursor::EndLazySave(TSavedPosition& saved, bool restore) {
  if (!saved.Lazy) {
    if (!saved.Page) return;  // ended already
    if (restore)
      RestorePosition(saved);
    else
      ReleasePosition(saved);
    return;
  }
  FPendingSave = nullptr;
  saved.Lazy = false;
  if (restore) {
    FRankKnown = false;
    // The leaf copy is the saved one unless it was handed over.
    if (saved.Page) std::swap(FCurrentPage, saved.Page);
    FCurKeyCounter = saved.Slot;
    FSequenceNumber = saved.Sequence;
    FBOF = saved.BOF;
    FEOF = saved.EOF_;
  }
  ReleasePosition(saved);
}

void TKDBCursor::ReleasePosition(TSavedPosition& saved) {
  if (saved.Page && !FSparePage) FSparePage = std::move(saved.Page);
  saved.Page.reset();
}

// A leaf below the root that a lookup's descent does not find in the cache, of an
// exclusive table read through its mapping and an index without
// compression, is loaded from the mapped bytes straight into a page of the
// cursor's own. Through the cache it would take a buffer (dropping another),
// be decoded there and be copied again into the current page; and lookups
// spread over a large index rarely ask for the same leaf before the cache
// drops it. A page the cache holds is always read from the cache: it may be
// newer than the file. Nothing else can change an exclusive file, so the
// mapped bytes of a page the cache does not hold are the page. Shared
// tables keep the cache path: a miss there takes the read lock and detects
// other workstations' changes. False (and nothing held) when the page is
// not such a leaf; raises as GetChildPage does on a damaged one.
//
// An index whose leaves all fit in the cache with room to spare is the
// exception: there lookups do come back to the same leaves, and one read
// into the cache once serves every later lookup from memory instead of
// loading it from the mapping again and again.
bool TKDBCursor::LoadLeafFromMapping(int32_t pageNum, std::unique_ptr<TKDBPage>& leaf,
                                     TPackedLeafVisitor* visitor) {
  if (!FLookupRead || !FIndexFile->Exclusive()) return false;
  if (FDataFile != nullptr) {
    // One leaf slot per record, pages about two thirds full as random
    // inserts leave them; the cache keeps a quarter of its room for the
    // branch pages and whatever else the session reads.
    const TKDBPageKeySettings settings = FIndexFile->PageKeySettings(FIndexPos);
    const int64_t leafBytes = int64_t(FDataFile->RecordCount()) * (settings.KeySize + 4);
    const int64_t leaves = leafBytes * 3 / (2 * std::max(FIndexFile->BufferSize(), 1)) + 1;
    if (leaves <= int64_t(FIndexFile->BufferCapacity()) * 3 / 4) return false;
  }
  bool damaged = false;
  std::unique_ptr<TKDBPage> page = LeafFromMapping(pageNum, damaged, visitor);
  if (damaged) IndexCorrupt();
  if (!page) return false;
  leaf = std::move(page);
  return true;
}

// One descent from the root to a leaf; `pick` chooses the slot on each page
// (and adds to the sequence number), and its answer on the leaf is the
// descent's. The leaf becomes the current page.
template <class Pick>
bool TKDBCursor::DescendToLeaf(bool& retry, Pick pick) {
  retry = false;
  TKDBPage* page = nullptr;
  if (!GetRootPage(page, retry)) return false;
  int64_t sequence = 1;
  auto positionOn = [&](uint32_t slot) {
    FCurKeyCounter = slot;
    FSequenceNumber = sequence;
    FRankKnown = true;
    FBOF = FEOF = false;
  };
  // The record is what a lookup reads next, mostly: on an exclusive table
  // its bytes are asked for as soon as the leaf names it, to arrive while
  // the position is set up (the leaf copied or swapped in).
  auto fetchRecordAhead = [&](const auto& leaf, uint32_t leafSlot) {
    if (!FLookupRead || FDataFile == nullptr || !FDataFile->Exclusive()) return;
    const int32_t number = leaf.GetRecordNumber(leafSlot);
    if (number <= 0 || number > FDataFile->IOBlocksUsed()) return;
    // RefreshFoundRecord asks the data cache for the record first: a large
    // cache's table is seldom in the processor's cache for a random record.
    FDataFile->PrefetchCachedBuffer(number);
    // And its entry in the memo of sound slots, which it tests next.
    if (FTableManager != nullptr) {
      const std::vector<uint64_t>& sound = FTableManager->SoundSlotHashes();
      if (size_t(number) < sound.size()) __builtin_prefetch(&sound[size_t(number)]);
    }
    if (const uint8_t* record = FDataFile->PinMappedBlocks(number, 1)) {
      // Every line of the slot: one that starts late in a line and is
      // longer than one line spans three.
      const uintptr_t first = reinterpret_cast<uintptr_t>(record) & ~uintptr_t(63);
      const uintptr_t last = reinterpret_cast<uintptr_t>(record) + uintptr_t(FDataFile->IOBlockSize()) - 1;
      for (uintptr_t line = first; line <= last; line += 64) __builtin_prefetch(reinterpret_cast<const void*>(line));
      FDataFile->UnpinMappedBlocks();
    }
  };
  for (;;) {
    uint32_t slot = 1;
    const bool answer = pick(*page, slot, sequence);
    if (page->IsLeaf()) {
      fetchRecordAhead(*page, slot);
      CopyToCurrentPage(*page, slot);
      positionOn(slot);
      PutPage(page);
      return answer;
    }
    const int32_t child = page->GetRecordNumber(slot);
    PutPage(page);
    std::unique_ptr<TKDBPage> leaf;
    // A leaf read from the mapping is searched where its bytes lie, before
    // they are loaded into a page: the record it lands on (and what the
    // record's read looks up first) is then on its way while the page
    // loads. The loaded page would answer the same.
    struct TPickOnBytes final : TPackedLeafVisitor {
      TPickOnBytes(Pick& p, decltype(fetchRecordAhead)& f, int64_t s) : pick(p), fetch(f), sequence(s) {}
      void Visit(const TKDBPackedLeaf& bytes) override {
        answer = pick(bytes, slot, sequence);
        fetch(bytes, slot);
        picked = true;
      }
      Pick& pick;
      decltype(fetchRecordAhead)& fetch;
      int64_t sequence;
      uint32_t slot = 1;
      bool answer = false;
      bool picked = false;
    } onBytes(pick, fetchRecordAhead, sequence);
    if (CheckChildPageNumber(child) && LoadLeafFromMapping(child, leaf, &onBytes)) {
      uint32_t leafSlot = 1;
      bool leafAnswer;
      if (onBytes.picked) {
        leafSlot = onBytes.slot;
        leafAnswer = onBytes.answer;
        sequence = onBytes.sequence;
      } else {
        leafAnswer = pick(*leaf, leafSlot, sequence);
        fetchRecordAhead(*leaf, leafSlot);
      }
      // The leaf replaces the current page as CopyToCurrentPage would
      // replace its contents: a pending lazy save takes the old one.
      if (FPendingSave != nullptr && !FPendingSave->Page && FCurrentPage)
        FPendingSave->Page = std::move(FCurrentPage);
      std::swap(FCurrentPage, leaf);
      if (leaf && !FSparePage) FSparePage = std::move(leaf);
      positionOn(leafSlot);
      return leafAnswer;
    }
    if (!GetChildPage(child, page)) {
      retry = true;
      return false;
    }
  }
}

bool TKDBCursor::SeekKey(const uint8_t* key, bool nearest, bool& retry) {
  return DescendToLeaf(retry, [&](const auto& page, uint32_t& slot, int64_t& sequence) {
    return SearchPage(page, key, nearest, slot, sequence);
  });
}

bool TKDBCursor::GotoFirstKey(bool& retry) {
  return DescendToLeaf(retry, [&](const auto& page, uint32_t& slot, int64_t& sequence) {
    FirstKeyOfPage(page, slot, sequence);
    return true;
  });
}

bool TKDBCursor::GotoLastKey(bool& retry) {
  return DescendToLeaf(retry, [&](const auto& page, uint32_t& slot, int64_t& sequence) {
    LastKeyOfPage(page, slot, sequence);
    return true;
  });
}

// ---- steps ----

// Fetches a neighbour of the current leaf; retry when the fetch found the
// table changed. Whether the page is a neighbour still (another cursor may
// have emptied it meanwhile) is SiblingLinksBack's to judge.
bool TKDBCursor::GetSiblingPage(int32_t number, TKDBPage*& page, bool& retry) {
  retry = false;
  page = nullptr;
  if (number == 0) return false;
  if (!GetPage(number, page)) {
    retry = true;
    return false;
  }
  return true;
}

bool TKDBCursor::GetNextPage(TKDBPage*& page, bool& retry) {
  return GetSiblingPage(FCurrentPage ? FCurrentPage->RightNumber() : 0, page, retry) &&
         SiblingLinksBack(page, true, retry);
}

bool TKDBCursor::GetPriorPage(TKDBPage*& page, bool& retry) {
  return GetSiblingPage(FCurrentPage ? FCurrentPage->LeftNumber() : 0, page, retry) &&
         SiblingLinksBack(page, false, retry);
}

// A neighbour is a leaf with keys that links back to the leaf it was
// reached from.  When it is not, either this cursor's copy of its leaf is
// older than the tree (another cursor changed it: start again) or the chain
// is damaged: a walk along it could go round for ever (starting again would
// meet the same page) or skip keys, so it ends with the index error.
bool TKDBCursor::SiblingLinksBack(TKDBPage*& page, bool forward, bool& retry) {
  const int32_t here = FCurrentPage->Number();
  const int32_t there = page->Number();
  if ((forward ? page->LeftNumber() : page->RightNumber()) == here &&
      page->IsLeaf() && page->NumberOfKeys() != 0 && there != here)
    return true;
  PutPage(page);
  page = nullptr;
  TKDBPage* live = nullptr;
  if (!GetPage(here, live)) {
    retry = true;
    return false;
  }
  const bool stale = (forward ? live->RightNumber() : live->LeftNumber()) != there ||
                     live->NumberOfKeys() != FCurrentPage->NumberOfKeys();
  PutPage(live);
  if (stale) {
    retry = true;
    return false;
  }
  IndexCorrupt();
}

bool TKDBCursor::StepForward(bool& retry) {
  retry = false;
  if (!FCurrentPage || FCurrentPage->NumberOfKeys() == 0) return false;
  if (FCurKeyCounter < FCurrentPage->NumberOfKeys()) {
    ++FCurKeyCounter;
  } else {
    TKDBPage* next = nullptr;
    if (!GetNextPage(next, retry)) return false;
    const bool known = FRankKnown;
    CopyToCurrentPage(*next, 1);
    FRankKnown = known;
    PutPage(next);
  }
  ++FSequenceNumber;
  return true;
}

bool TKDBCursor::StepBackward(bool& retry) {
  retry = false;
  if (!FCurrentPage || FCurrentPage->NumberOfKeys() == 0) return false;
  if (FCurKeyCounter > 1) {
    --FCurKeyCounter;
  } else {
    TKDBPage* prior = nullptr;
    if (!GetPriorPage(prior, retry)) return false;
    const bool known = FRankKnown;
    CopyToCurrentPage(*prior, prior->NumberOfKeys());
    FRankKnown = known;
    PutPage(prior);
  }
  --FSequenceNumber;
  return true;
}

// ---- position ----

void TKDBCursor::GetCurrentKey(uint8_t* key) const {
  if (FCurrentPage && FCurKeyCounter >= 1 && FCurKeyCounter <= FCurrentPage->NumberOfKeys())
    std::memcpy(key, FCurrentPage->GetKey(FCurKeyCounter), FKeyLayout.KeySize);
  else
    std::memset(key, 0, FKeyLayout.KeySize);
}

int32_t TKDBCursor::CurrentSlotRecordNumber() const {
  if (FCurrentPage && FCurKeyCounter >= 1 && FCurKeyCounter <= FCurrentPage->NumberOfKeys())
    return FCurrentPage->GetRecordNumber(FCurKeyCounter);
  return 0;
}

void TKDBCursor::ClearPosition() {
  KeepCurrentPageForSave();
  if (FCurrentPage) FCurrentPage->SetNumberOfKeys(0);
  FCurKeyCounter = 0;
  FSequenceNumber = 0;
  FRankKnown = false;
  FBOF = FEOF = false;
}

// ---- insert ----

void TKDBCursor::AddKey(const uint8_t* key, int32_t recordNumber) {
  RequireIndexFile();
  const int32_t root = GetRootPageNumber();
  if (root == 0) {
    TKDBPage* page = nullptr;
    AllocatePage(page);
    page->SetPageType(ptRootExternal);
    uint32_t slot = 0;
    page->InsertKey(key, slot);
    page->SetRecordNumber(slot, recordNumber);
    page->UpdateCompression(slot, true, false);
    SetRootPageNumber(page->Number());
    PutPage(page);
    return;
  }
  FCurIndexLevel = 1;
  ClearLevelPageNumbers();
  ClearLevelKeyCounters();
  TKDBPage* page = FetchForChange(root);
  int depth = 0;
  try {
    for (;;) {
      const uint32_t slot = SearchPageForInsert(*page, key);
      SetLevelKeyCounter(slot);
      if (page->IsLeaf()) break;
      if (!page->KeySettings().NoKeyStatistics)
        page->IncLowerKeyCount(slot);
      const int32_t child = page->GetRecordNumber(slot);
      const int32_t parent = page->Number();
      PutPage(page);
      page = nullptr;
      IncIndexLevel();
      SetLevelPageNumber(parent);
      page = FetchForChange(child);
    }
    depth = FCurIndexLevel;
    InsertKeyIntoPage(page, key, 0, recordNumber);
  } catch (...) {
    PutPage(page);
    throw;
  }
  PutPage(page);
  KeepTreeShallow(depth);
}

void TKDBCursor::InsertKeyIntoPage(TKDBPage* page, const uint8_t* key, int64_t count,
                                   int32_t number) {
  uint32_t slot = GetLevelKeyCounter();
  page->InsertKey(key, slot);
  SetLevelKeyCounter(slot);
  page->SetRecordNumber(slot, number);
  if (!page->IsLeaf() && !page->KeySettings().NoKeyStatistics)
    page->SetLowerKeyCount(slot, int32_t(count));
  page->UpdateCompression(slot, true, false);
  if (slot == 1) UpdateParentKey(page, key);
  if (!page->PageDataOverflowed()) return;
  if (ShiftIntoSibling(page)) return;

  const uint8_t oldType = page->PageType();
  TKDBPage* newPage = nullptr;
  AllocatePage(newPage);
  try {
    SplitPage(page, newPage);
    if (oldType == ptRoot || oldType == ptRootExternal) {
      TKDBPage* newRoot = nullptr;
      AllocatePage(newRoot);
      newRoot->SetPageType(ptRoot);
      const bool counts = !newRoot->KeySettings().NoKeyStatistics;
      uint32_t s = 0;
      newRoot->InsertKey(page->GetKey(1), s);
      newRoot->SetRecordNumber(s, page->Number());
      if (counts) newRoot->SetLowerKeyCount(s, int32_t(page->TotalLowerKeyCount()));
      newRoot->InsertKey(newPage->GetKey(1), s);
      newRoot->SetRecordNumber(s, newPage->Number());
      if (counts) newRoot->SetLowerKeyCount(s, int32_t(newPage->TotalLowerKeyCount()));
      SetRootPageNumber(newRoot->Number());
      SetLevelKeyCounter(2);
      PutPage(newRoot);
    } else {
      const int32_t parentNum = GetLevelPageNumber();
      if (parentNum == 0) IndexCorrupt();
      TKDBPage* parent = FetchForChange(parentNum);
      DecIndexLevel();
      try {
        if (!parent->KeySettings().NoKeyStatistics)
          parent->SetLowerKeyCount(GetLevelKeyCounter(), int32_t(page->TotalLowerKeyCount()));
        std::vector<uint8_t> firstKey(newPage->GetKey(1), newPage->GetKey(1) + FKeyLayout.KeySize);
        InsertKeyIntoPage(parent, firstKey.data(), newPage->TotalLowerKeyCount(),
                          newPage->Number());
      } catch (...) {
        PutPage(parent);
        IncIndexLevel();
        throw;
      }
      PutPage(parent);
      IncIndexLevel();
    }
  } catch (...) {
    PutPage(newPage);
    throw;
  }
  PutPage(newPage);
}

// An internal page that overflows first hands one edge slot to a sibling
// under the same parent that has room, and splits only when both are full.
// With keys so long that an internal page holds two slots, splitting alone
// leaves a one-slot page beside every full one on the side that keeps
// growing, and the tree gains a level with almost every insert; with the
// shift a split happens only beside full siblings, which keeps the depth
// logarithmic for every fan-out.
bool TKDBCursor::ShiftIntoSibling(TKDBPage* page) {
  if (FCurIndexLevel <= 1 || page->PageType() != ptInternal) return false;
  const int32_t parentNum = GetLevelPageNumber();
  if (parentNum == 0) return false;
  const uint32_t pslot = FIndexKeyCounters[size_t(FCurIndexLevel - 2)];
  TKDBPage* parent = FetchForChange(parentNum);
  TKDBPage* sibling = nullptr;
  bool moved = false;
  try {
    const uint32_t pn = parent->NumberOfKeys();
    if (pslot < 1 || pslot > pn || parent->GetRecordNumber(pslot) != page->Number()) IndexCorrupt();
    const bool counts = !parent->KeySettings().NoKeyStatistics;
    for (const bool left : {true, false}) {
      if (left ? pslot <= 1 : pslot >= pn) continue;
      const uint32_t sslot = left ? pslot - 1 : pslot + 1;
      sibling = FetchForChange(parent->GetRecordNumber(sslot));
      if (sibling->PageType() != ptInternal) IndexCorrupt();
      if (sibling->NumberOfKeys() + 1 > static_cast<int64_t>(sibling->MaximumKeys())) {
        PutPage(sibling);
        sibling = nullptr;
        continue;
      }
      if (left) {
        TSlotCopy first = TakeSlot(*page, 1);
        uint32_t at = 1;
        page->DeleteKey(at);
        PutSlot(*sibling, first, sibling->NumberOfKeys());
        parent->UpdateKey(page->GetKey(1), pslot);
      } else {
        TSlotCopy last = TakeSlot(*page, page->NumberOfKeys());
        uint32_t at = page->NumberOfKeys();
        page->DeleteKey(at);
        PutSlot(*sibling, last, 0);
        parent->UpdateKey(sibling->GetKey(1), sslot);
      }
      RecomputeCompression(*page);
      RecomputeCompression(*sibling);
      page->SetDirty(true);
      sibling->SetDirty(true);
      if (counts) {
        parent->SetLowerKeyCount(pslot, int32_t(page->TotalLowerKeyCount()));
        parent->SetLowerKeyCount(sslot, int32_t(sibling->TotalLowerKeyCount()));
      }
      PutPage(sibling);
      sibling = nullptr;
      moved = true;
      break;
    }
  } catch (...) {
    PutPage(sibling);
    PutPage(parent);
    throw;
  }
  PutPage(parent);
  return moved;
}

void TKDBCursor::SplitPage(TKDBPage* page, TKDBPage* newPage) {
  const uint32_t n = page->NumberOfKeys();
  const uint32_t keep = n - n / 2;
  const bool internal = IsInternalType(page->PageType());
  const uint8_t type = internal ? ptInternal : ptExternal;
  page->SetPageType(type);
  newPage->SetPageType(type);
  std::vector<TSlotCopy> all = TakeAll(*page);
  Refill(*newPage, all, keep, n);
  // The kept slots stay as they are; only the moved ones leave.
  for (uint32_t s = n; s > keep; --s) {
    uint32_t at = s;
    page->DeleteKey(at);
  }
  RecomputeCompression(*page);

  const int32_t oldRight = page->RightNumber();
  newPage->SetRightNumber(oldRight);
  if (oldRight != 0) {
    TKDBPage* right = FetchForChange(oldRight);
    right->SetLeftNumber(newPage->Number());
    PutPage(right);
  }
  page->SetRightNumber(newPage->Number());
  newPage->SetLeftNumber(page->Number());
  page->SetDirty(true);
  newPage->SetDirty(true);

  if (page->IsCompressed()) {
    // Packed sizes differ from slot to slot: move slots until both fit.
    const uint32_t limit = page->BufferSize();
    while (page->CompressedSize() > limit && page->NumberOfKeys() > 1) {
      TSlotCopy last = TakeSlot(*page, page->NumberOfKeys());
      uint32_t at = page->NumberOfKeys();
      page->DeleteKey(at);
      PutSlot(*newPage, last, 0);
      RecomputeCompression(*page);
      RecomputeCompression(*newPage);
    }
    while (newPage->CompressedSize() > limit && newPage->NumberOfKeys() > 1 &&
           page->CompressedSize() <= limit) {
      TSlotCopy first = TakeSlot(*newPage, 1);
      uint32_t at = 1;
      newPage->DeleteKey(at);
      PutSlot(*page, first, page->NumberOfKeys());
      RecomputeCompression(*page);
      RecomputeCompression(*newPage);
    }
    if (page->CompressedSize() > limit || newPage->CompressedSize() > limit) IndexCorrupt();
  }
}

void TKDBCursor::UpdateParentKey(TKDBPage* page, const uint8_t* key) {
  (void)page;
  int raised = 0;
  std::vector<uint8_t> k(key, key + FKeyLayout.KeySize);
  while (FCurIndexLevel > 1 && GetLevelPageNumber() != 0 && GetLevelKeyCounter() <= 1) {
    const int32_t parentNum = GetLevelPageNumber();
    TKDBPage* parent = FetchForChange(parentNum);
    DecIndexLevel();
    ++raised;
    uint32_t slot = GetLevelKeyCounter();
    if (slot == 0) slot = 1;
    parent->UpdateKey(k.data(), slot);
    PutPage(parent);
  }
  while (raised-- > 0) IncIndexLevel();
}

// ---- delete ----

void TKDBCursor::DeleteIndexKey(const uint8_t* key) {
  if (!FindIndexKey(key)) IndexCorrupt();
  RemoveKey(key);
}

void TKDBCursor::UpdateIndexKey(const uint8_t* oldKey, const uint8_t* newKey,
                                int32_t recordNumber) {
  if (!FindIndexKey(oldKey)) IndexCorrupt();
  RemoveKey(oldKey);
  AddKey(newKey, recordNumber);
}

void TKDBCursor::RemoveKey(const uint8_t* key) {
  RequireIndexFile();
  const int32_t root = GetRootPageNumber();
  if (root == 0) IndexCorrupt();
  FCurIndexLevel = 1;
  ClearLevelPageNumbers();
  ClearLevelKeyCounters();
  TKDBPage* page = FetchForChange(root);
  int depth = 0;
  try {
    for (;;) {
      const uint32_t slot = SearchPageForDelete(*page, key);
      SetLevelKeyCounter(slot);
      if (page->IsLeaf()) break;
      if (!page->KeySettings().NoKeyStatistics) page->DecLowerKeyCount(slot);
      const int32_t child = page->GetRecordNumber(slot);
      const int32_t parent = page->Number();
      PutPage(page);
      page = nullptr;
      IncIndexLevel();
      SetLevelPageNumber(parent);
      page = FetchForChange(child);
    }
    if (CompareKeys(page->GetKey(GetLevelKeyCounter()), key) != 0) IndexCorrupt();
    depth = FCurIndexLevel;
    DeleteKeyFromPage(page);
  } catch (...) {
    PutPage(page);
    throw;
  }
  PutPage(page);
  KeepTreeShallow(depth);
}

// The tree's depth against the keys it holds: sibling shifts and merges
// keep it near log2 of the keys, but a tree written before them, or one that
// shrank unevenly, can be deeper. Past one and a half times a full tree's
// depth (and two levels more) the tree is built again from its own keys with
// full pages; a rebuild costs one pass over the keys, and the keys must then
// grow or shrink by a power before the next one, so inserts and deletes stay
// logarithmic on average. Only trees that count their keys are checked.
void TKDBCursor::KeepTreeShallow(int depth) {
  if (depth <= 4) return;
  const int32_t root = GetRootPageNumber();
  if (root == 0) return;
  TKDBPage* page = FetchForChange(root);
  const bool counts = !page->KeySettings().NoKeyStatistics && !page->IsLeaf();
  const int64_t keys = counts ? page->TotalLowerKeyCount() : 0;
  PutPage(page);
  if (!counts || keys <= 0) return;
  const int bound = int(std::ceil(1.5 * std::log2(double(keys) + 1))) + 2;
  if (depth > bound) CompactIndexTree();
}

void TKDBCursor::CompactIndexTree() {
  const int32_t root = GetRootPageNumber();
  if (root == 0) return;
  // The keys in order: down the leftmost path, then along the leaf chain,
  // never more pages than the file holds.
  std::vector<TSlotCopy> level;
  TKDBPage* page = FetchForChange(root);
  const int64_t expected = page->IsLeaf() ? page->NumberOfKeys() : page->TotalLowerKeyCount();
  try {
    for (int levels = 1; !page->IsLeaf(); ++levels) {
      const int32_t child = page->GetRecordNumber(1);
      PutPage(page);
      page = nullptr;
      if (levels >= kMaxIndexLevels) IndexCorrupt();
      page = FetchForChange(child);
    }
    for (;;) {
      for (uint32_t s = 1; s <= page->NumberOfKeys(); ++s) level.push_back(TakeSlot(*page, s));
      if (int64_t(level.size()) > expected) IndexCorrupt();
      const int32_t right = page->RightNumber();
      PutPage(page);
      page = nullptr;
      if (right == 0) break;
      page = FetchForChange(right);
    }
  } catch (...) {
    PutPage(page);
    throw;
  }
  if (int64_t(level.size()) != expected) IndexCorrupt();
  FreeIndexPages(root);
  SetRootPageNumber(0);
  // Bottom-up: each level's pages filled, chained, and named by the level above.
  for (bool leaves = true;; leaves = false) {
    std::vector<TSlotCopy> upper;
    TKDBPage* prior = nullptr;
    size_t i = 0;
    try {
      while (i < level.size()) {
        TKDBPage* fresh = nullptr;
        AllocatePage(fresh);
        fresh->SetPageType(leaves ? ptExternal : ptInternal);
        while (i < level.size()) {
          const uint32_t n = fresh->NumberOfKeys();
          PutSlot(*fresh, level[i], n);
          RecomputeCompression(*fresh);
          if (fresh->PageDataOverflowed() && n > 0) {
            uint32_t at = n + 1;
            fresh->DeleteKey(at);
            RecomputeCompression(*fresh);
            break;
          }
          ++i;
        }
        fresh->SetDirty(true);
        if (prior != nullptr) {
          prior->SetRightNumber(fresh->Number());
          fresh->SetLeftNumber(prior->Number());
          PutPage(prior);
        }
        prior = fresh;
        TSlotCopy named;
        named.Key.assign(fresh->GetKey(1), fresh->GetKey(1) + FKeyLayout.KeySize);
        named.Number = fresh->Number();
        named.Count = int32_t(fresh->TotalLowerKeyCount());
        upper.push_back(std::move(named));
      }
      if (upper.size() == 1) {
        prior->SetPageType(leaves ? ptRootExternal : ptRoot);
        SetRootPageNumber(prior->Number());
      }
    } catch (...) {
      PutPage(prior);
      throw;
    }
    PutPage(prior);
    if (upper.size() == 1) return;
    level = std::move(upper);
  }
}

void TKDBCursor::DeleteKeyFromPage(TKDBPage* page) {
  uint32_t slot = GetLevelKeyCounter();
  if (slot < 1 || slot > page->NumberOfKeys()) IndexCorrupt();
  page->UpdateCompression(slot, false, false);
  page->DeleteKey(slot);
  SetLevelKeyCounter(slot);
  const uint32_t n = page->NumberOfKeys();
  if (n > 0) {
    std::vector<uint8_t> k(page->GetKey(slot), page->GetKey(slot) + FKeyLayout.KeySize);
    UpdateParentKey(page, k.data());
  }
  const int32_t parentNum = FCurIndexLevel > 1 ? GetLevelPageNumber() : 0;
  const bool leaf = page->IsLeaf();

  if (parentNum == 0) {
    if (leaf) {
      if (n > 0) return;
      page->SetLeftNumber(0);
      page->SetRightNumber(0);
      FreeIndexPage(page);
      SetRootPageNumber(0);
      return;
    }
    if (n > 1) return;
    // The root's only child becomes the root. One slot is a normal fill for
    // an internal page when a page holds only two or three, so that child
    // may have a single child in turn: the collapse goes on down until the
    // root is a leaf or has two slots, and a root never keeps a lone child.
    // A root left without slots (only one that kept a lone child, as trees
    // written before this rule may, gets there) lost the index's last key.
    int32_t childNum = n == 1 ? page->GetRecordNumber(1) : 0;
    page->SetLeftNumber(0);
    page->SetRightNumber(0);
    FreeIndexPage(page);
    SetRootPageNumber(0);
    while (childNum != 0) {
      TKDBPage* child = FetchForChange(childNum);
      if (!child->IsLeaf() && child->NumberOfKeys() == 1) {
        childNum = child->GetRecordNumber(1);
        child->SetLeftNumber(0);
        child->SetRightNumber(0);
        FreeIndexPage(child);
        PutPage(child);
        continue;
      }
      if (child->NumberOfKeys() == 0) IndexCorrupt();
      child->SetPageType(child->IsLeaf() ? ptRootExternal : ptRoot);
      child->SetLeftNumber(0);
      child->SetRightNumber(0);
      SetRootPageNumber(child->Number());
      PutPage(child);
      childNum = 0;
    }
    return;
  }
  // A leaf is only ever taken out when empty. An internal page merges with
  // a sibling whenever the two fit in one page, and is rebalanced once it
  // falls below half of what it holds: no two siblings that could share a
  // page stay apart, so deletes shrink the tree as inserts grew it.
  if (leaf && n > 0) return;
  const uint32_t maximum = page->MaximumKeys();
  if (!leaf && n >= maximum) return;

  TKDBPage* parent = FetchForChange(parentNum);
  DecIndexLevel();
  TKDBPage* neighbour = nullptr;
  try {
    const uint32_t pslot = GetLevelKeyCounter();
    const uint32_t pn = parent->NumberOfKeys();
    if (n == 0 && (leaf || pn == 1)) {
      // The empty page leaves the tree. An internal page without a neighbour
      // under its parent gets here too: with keys so long that a page holds
      // two or three slots, one slot is a normal fill, so its parent may
      // have no other child; the parent then shrinks in turn (or collapses).
      const int32_t left = page->LeftNumber();
      const int32_t right = page->RightNumber();
      if (left != 0) {
        TKDBPage* l = FetchForChange(left);
        l->SetRightNumber(right);
        PutPage(l);
      }
      if (right != 0) {
        TKDBPage* r = FetchForChange(right);
        r->SetLeftNumber(left);
        PutPage(r);
      }
      page->SetLeftNumber(0);
      page->SetRightNumber(0);
      FreeIndexPage(page);
      DeleteKeyFromPage(parent);
    } else if (pn > 1) {
      const bool useLeft = pslot > 1;
      if (pslot < 1 || pslot > pn) IndexCorrupt();
      neighbour = FetchForChange(parent->GetRecordNumber(useLeft ? pslot - 1 : pslot + 1));
      const bool counts = !parent->KeySettings().NoKeyStatistics;
      const uint32_t together = n + neighbour->NumberOfKeys();
      if (together > maximum && 2 * n >= maximum) {
        PutPage(neighbour);
        neighbour = nullptr;
      } else if (together <= maximum) {
        if (useLeft) {
          MergeIntoLeftPage(page, neighbour);
          FreeIndexPage(page);
          if (counts)
            parent->SetLowerKeyCount(pslot - 1, int32_t(neighbour->TotalLowerKeyCount()));
          SetLevelKeyCounter(pslot);
        } else {
          MergeIntoRightPage(page, neighbour);
          FreeIndexPage(page);
          parent->UpdateKey(neighbour->GetKey(1), pslot + 1);
          if (counts)
            parent->SetLowerKeyCount(pslot + 1, int32_t(neighbour->TotalLowerKeyCount()));
          SetLevelKeyCounter(pslot);
        }
        PutPage(neighbour);
        neighbour = nullptr;
        DeleteKeyFromPage(parent);
      } else if (useLeft) {
        // The left neighbour keeps its first key; the page starts anew.
        BalancePages(neighbour, page, true);
        if (counts) {
          parent->SetLowerKeyCount(pslot - 1, int32_t(neighbour->TotalLowerKeyCount()));
          parent->SetLowerKeyCount(pslot, int32_t(page->TotalLowerKeyCount()));
        }
        parent->UpdateKey(page->GetKey(1), pslot);
        PutPage(neighbour);
        neighbour = nullptr;
      } else {
        BalancePages(page, neighbour, false);
        if (counts) {
          parent->SetLowerKeyCount(pslot, int32_t(page->TotalLowerKeyCount()));
          parent->SetLowerKeyCount(pslot + 1, int32_t(neighbour->TotalLowerKeyCount()));
        }
        parent->UpdateKey(neighbour->GetKey(1), pslot + 1);
        PutPage(neighbour);
        neighbour = nullptr;
        // A page that was left empty now starts with the neighbour's former
        // first key: its slot (the parent's first) takes it, and so do the
        // ancestors' slots above that name the parent's first key.
        if (std::memcmp(parent->GetKey(pslot), page->GetKey(1), FKeyLayout.KeySize) != 0) {
          std::vector<uint8_t> first(page->GetKey(1), page->GetKey(1) + FKeyLayout.KeySize);
          parent->UpdateKey(first.data(), pslot);
          UpdateParentKey(parent, first.data());
        }
      }
    }
  } catch (...) {
    PutPage(neighbour);
    PutPage(parent);
    IncIndexLevel();
    throw;
  }
  PutPage(parent);
  IncIndexLevel();
}

void TKDBCursor::MergeIntoLeftPage(TKDBPage* page, TKDBPage* neighbour) {
  std::vector<TSlotCopy> all = TakeAll(*neighbour);
  std::vector<TSlotCopy> mine = TakeAll(*page);
  all.insert(all.end(), mine.begin(), mine.end());
  Refill(*neighbour, all, 0, all.size());
  const int32_t right = page->RightNumber();
  neighbour->SetRightNumber(right);
  if (right != 0) {
    TKDBPage* r = FetchForChange(right);
    r->SetLeftNumber(neighbour->Number());
    PutPage(r);
  }
  page->SetLeftNumber(0);
  page->SetRightNumber(0);
}

void TKDBCursor::MergeIntoRightPage(TKDBPage* page, TKDBPage* neighbour) {
  std::vector<TSlotCopy> all = TakeAll(*page);
  std::vector<TSlotCopy> theirs = TakeAll(*neighbour);
  all.insert(all.end(), theirs.begin(), theirs.end());
  Refill(*neighbour, all, 0, all.size());
  const int32_t left = page->LeftNumber();
  neighbour->SetLeftNumber(left);
  if (left != 0) {
    TKDBPage* l = FetchForChange(left);
    l->SetRightNumber(neighbour->Number());
    PutPage(l);
  }
  page->SetLeftNumber(0);
  page->SetRightNumber(0);
}

void TKDBCursor::BalancePages(TKDBPage* left, TKDBPage* right, bool neighbourIsLeft) {
  std::vector<TSlotCopy> all = TakeAll(*left);
  std::vector<TSlotCopy> more = TakeAll(*right);
  all.insert(all.end(), more.begin(), more.end());
  const size_t t = all.size();
  const size_t neighbourShare = (t + 1) / 2;
  // The neighbour takes ceil(T / 2): the first slots when it is on the left.
  const size_t split = neighbourIsLeft ? neighbourShare : t - neighbourShare;
  Refill(*left, all, 0, split);
  Refill(*right, all, split, t);
}

// ---- verification ----

bool TKDBCursor::VerifyIndexKey(const uint8_t* key, int32_t recordNumber) {
  TKDBPage* page = nullptr;
  bool retry = false;
  while (!GetRootPage(page, retry)) {
    if (!retry) return false;
  }
  for (;;) {
    uint32_t slot = 1;
    const bool found = SearchPageForKey(*page, key, FKeyLayout.KeySize, slot);
    if (page->IsLeaf()) {
      const bool ok = found && page->GetRecordNumber(slot) == recordNumber;
      PutPage(page);
      return ok;
    }
    std::vector<uint8_t> slotKey(page->GetKey(slot), page->GetKey(slot) + FKeyLayout.KeySize);
    const int32_t child = page->GetRecordNumber(slot);
    PutPage(page);
    page = nullptr;
    if (child <= 0 || !FIndexFile->IsValidPageNumber(child)) return false;
    while (!GetChildPage(child, page)) {
    }
    if (page->NumberOfKeys() == 0 || CompareKeys(page->GetKey(1), slotKey.data()) != 0) {
      PutPage(page);
      return false;
    }
  }
}

bool TKDBCursor::VerifyIndexPage(int32_t pageNumber, const uint8_t* expectedFirstKey,
                                 int64_t expectedCount) {
  int leafLevel = 0;
  std::unordered_set<int32_t> seen;
  TLeafChain chain;
  if (!VerifySubtree(pageNumber, expectedFirstKey, expectedCount, 1, leafLevel, seen, chain))
    return false;
  // The whole tree's leaf chain starts at its first leaf and ends at its last.
  return pageNumber != GetRootPageNumber() || (chain.FirstLeft == 0 && chain.LastRight == 0);
}

// One page and what hangs below it. Besides keys and counts, the shape: a
// page is met once (pointers that meet or lead back up are damage), only
// the top page may be a root, and every leaf is at the same level, which
// is never deeper than a tree may go.  The leaves, met in key order, form
// the chain that walks follow: each links to the one before it and back
// (a chain that loops or skips would send a walk round or past keys).
bool TKDBCursor::VerifySubtree(int32_t pageNumber, const uint8_t* expectedFirstKey,
                               int64_t expectedCount, int level, int& leafLevel,
                               std::unordered_set<int32_t>& seen, TLeafChain& chain) {
  if (level > kMaxIndexLevels || pageNumber <= 0 || !FIndexFile->IsValidPageNumber(pageNumber))
    return false;
  if (!seen.insert(pageNumber).second) return false;
  if (FPagesReached != nullptr) FPagesReached->insert(pageNumber);
  TKDBPage* page = nullptr;
  while (!GetPage(pageNumber, page)) {
  }
  const uint32_t n = page->NumberOfKeys();
  const uint8_t type = page->PageType();
  bool ok = n > 0 && (level == 1 ? type == ptRoot || type == ptRootExternal
                                 : type == ptInternal || type == ptExternal);
  if (ok && expectedFirstKey != nullptr && CompareKeys(page->GetKey(1), expectedFirstKey) != 0)
    ok = false;
  const bool statistics = !page->KeySettings().NoKeyStatistics;
  int64_t sum = 0;
  if (ok && page->IsLeaf()) {
    if (leafLevel == 0) leafLevel = level;
    if (leafLevel != level) ok = false;
    if (chain.Last == 0) chain.FirstLeft = page->LeftNumber();
    if (chain.Last != 0 && (page->LeftNumber() != chain.Last || chain.LastRight != pageNumber)) ok = false;
    chain.Last = pageNumber;
    chain.LastRight = page->RightNumber();
    const int32_t used = FDataFile != nullptr ? PhysicalRecordsUsed() : INT32_MAX;
    for (uint32_t s = 1; s <= n && ok; ++s) {
      const int32_t r = page->GetRecordNumber(s);
      if (r < 1 || r > used) ok = false;
      if (s > 1 && CompareKeys(page->GetKey(s - 1), page->GetKey(s)) >= 0) ok = false;
    }
    sum = n;
    PutPage(page);
  } else if (ok) {
    // Copy what the recursion needs: the page goes back to the cache first.
    std::vector<TSlotCopy> slots = TakeAll(*page);
    PutPage(page);
    for (const TSlotCopy& c : slots) {
      if (!VerifySubtree(c.Number, c.Key.data(), statistics ? c.Count : -1, level + 1, leafLevel,
                         seen, chain)) {
        ok = false;
        break;
      }
      sum += c.Count;
    }
  } else {
    PutPage(page);
  }
  if (ok && statistics && expectedCount >= 0 && sum != expectedCount) ok = false;
  return ok;
}

}  // namespace kdb

namespace kdb {

// ---- range bounds ----

void TKDBCursor::SetBeginKey(const uint8_t* key) {
  FBeginBuffer.fill(0);
  std::memcpy(FBeginBuffer.data(), key, FKeyLayout.KeySize);
}

void TKDBCursor::SetEndKey(const uint8_t* key) {
  FEndBuffer.fill(0);
  std::memcpy(FEndBuffer.data(), key, FKeyLayout.KeySize);
}

void TKDBCursor::ClearRange() {
  FBeginBuffer.fill(0);
  FEndBuffer.fill(0);
  FBeginSequenceNumber = 1;
  FEndSequenceNumber = TotalRecordCount();
  FRangeInEffect = false;
}

bool TKDBCursor::CountKeysBeforeBeginKey(int64_t& begin) {
  begin = 0;
  TKDBPage* page = nullptr;
  bool retry = false;
  if (!GetRootPage(page, retry)) return !retry;
  int64_t sequence = 1;
  for (;;) {
    uint32_t slot = 1;
    SearchPage(*page, FBeginBuffer.data(), true, slot, sequence);
    if (page->IsLeaf()) break;
    const int32_t child = page->GetRecordNumber(slot);
    PutPage(page);
    if (!GetChildPage(child, page)) return false;
    (void)slot;
  }
  // Every key of that leaf is below the begin key: the first key in range,
  // if any, starts the right neighbour.
  const uint32_t slot = page->NumberOfKeys();
  const bool below = CompareKeys(page->GetKey(slot), FBeginBuffer.data()) < 0;
  if (!below) {
    begin = sequence;
    PutPage(page);
    return true;
  }
  const int32_t right = page->RightNumber();
  PutPage(page);
  if (right == 0) return true;
  TKDBPage* next = nullptr;
  if (!GetPage(right, next)) return false;
  if (next->NumberOfKeys() > 0 && CompareKeys(next->GetKey(1), FBeginBuffer.data()) >= 0)
    begin = sequence + 1;
  PutPage(next);
  return true;
}

bool TKDBCursor::CountKeysBeforeEndKey(int64_t& end) {
  end = 0;
  TKDBPage* page = nullptr;
  bool retry = false;
  if (!GetRootPage(page, retry)) return !retry;
  int64_t sequence = 1;
  uint32_t slot = 1;
  for (;;) {
    SearchPageForKey(*page, FEndBuffer.data(), FKeyLayout.KeySize, slot);
    sequence += page->GetPageKeyCount(slot);
    if (page->IsLeaf()) break;
    const int32_t child = page->GetRecordNumber(slot);
    PutPage(page);
    if (!GetChildPage(child, page)) return false;
  }
  if (CompareKeys(page->GetKey(slot), FEndBuffer.data()) <= 0) {
    end = sequence;
    PutPage(page);
    return true;
  }
  // Every key of that leaf is above the end key: the last key in range, if
  // any, ends the left neighbour.
  const int32_t left = page->LeftNumber();
  PutPage(page);
  if (left == 0) return true;
  TKDBPage* prior = nullptr;
  if (!GetPage(left, prior)) return false;
  const uint32_t n = prior->NumberOfKeys();
  if (n > 0 && CompareKeys(prior->GetKey(n), FEndBuffer.data()) <= 0) end = sequence - 1;
  PutPage(prior);
  return true;
}

void TKDBCursor::CalcRangeSequenceNumbers() {
  if (FIndexPos == kRecordNumberOrder || !FRangeInEffect || FFiltersInEffect) {
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = TotalRecordCount();
    return;
  }
  if (CompareKeys(FBeginBuffer.data(), FEndBuffer.data()) > 0) {
    FBeginSequenceNumber = FEndSequenceNumber = 0;
    return;
  }
  int64_t begin = 0, end = 0;
  while (!CountKeysBeforeBeginKey(begin) || !CountKeysBeforeEndKey(end)) {
    // Another process changed the table: both bounds are counted again.
  }
  FBeginSequenceNumber = begin;
  FEndSequenceNumber = end;
}

}  // namespace kdb
