// Cursor navigation: the active order, the position over visible records
// (inside the range, passing the active filters), moves by one or many
// records, record numbers, bookmarks and the current record.
//
// Position, in index order: the copy of the leaf page, the slot on it and
// the key's rank among all keys; in record-number order: the slot number.
// BOF means "before the first visible record" (the position is that record),
// EOF "after the last"; both set means there is no visible record.

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_cursor_read.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/cursor/kdb_sql_services.h"

namespace kdb {

namespace {

// The filter machinery's view of its cursor.
class CursorFilterHost final : public TKDBFilterHost {
 public:
  explicit CursorFilterHost(TKDBCursor& cursor) : c_(cursor) {}
  std::string FilterTableName() const override { return c_.ProperTableName(); }
  std::int32_t FilterLocaleID() const override { return c_.LocaleID(); }
  std::int32_t PhysicalRecordsUsed() const override { return c_.PhysicalRecordsUsed(); }
  std::int32_t TableRecordCount() const override { return c_.TotalRecordCount(); }
  bool InRecordNumberOrder() const override { return c_.IsPhysicalNavigation(); }
  bool HasRange() const override { return c_.RangeInEffect() && !c_.IsPhysicalNavigation(); }
  void AddRangeToBitmap(TKDBBitmap& bitmap) override { c_.AddKeyRangeToBitmap(bitmap); }
  bool RecordInRange(const std::uint8_t* recordBuffer) override { return c_.RecordInRange(recordBuffer); }
  std::size_t FilterRecordSize() const override { return c_.RecordSize(); }
  bool ReadFilterRecord(std::int32_t recordNumber, std::uint8_t* buffer) override {
    c_.ReadRecord(recordNumber, false, true, buffer, 1);
    return GetRecordStatus(buffer) == 0;
  }
  bool ReadFilterRecordAhead(std::int32_t recordNumber, const TKDBBitmap& ahead, std::uint8_t* buffer) override {
    c_.ReadRecordAhead(recordNumber, ahead, buffer);
    return GetRecordStatus(buffer) == 0;
  }
  // A pass over the passed records finds them in the table's mapping, where
  // the filter's pass checked them a moment ago: a sparse filter's records
  // would each load into the cache, be digested there and be pushed out by
  // the next ones.
  bool ReadFilterKeyRecord(std::int32_t recordNumber, const TKDBBitmap& ahead, std::uint8_t* buffer) override {
    c_.ReadPassRecord(recordNumber, ahead, buffer);
    return GetRecordStatus(buffer) == 0;
  }
  void BeginFilterRead() override { c_.TryReadLockTable(); }
  void EndFilterRead() override {
    c_.EndMappedPass();
    c_.ReadUnlockTable();
  }
  std::uint8_t ActiveIndexPos() const override { return c_.IndexPos(); }
  const TKDBKeyLayout& ActiveKeyLayout() const override { return c_.KeyLayout(); }
  TKDBCursor* FilterCursor() override { return &c_; }

 private:
  TKDBCursor& c_;
};

using ReadOperation = TKDBCursorReadOperation;

}  // namespace

TKDBCursorFilters& TKDBCursor::Filters() {
  if (!FNavFilters) {
    FNavFilterHost = std::make_shared<CursorFilterHost>(*this);
    FNavFilters = std::make_shared<TKDBCursorFilters>(*FNavFilterHost);
  }
  // The engine's setting decides which filters are sparse enough for a key list.
  if (FDatabaseManager != nullptr)
    FNavFilters->FilterIndexThreshhold = FDatabaseManager->EngineManager().FilterIndexThreshhold;
  return *FNavFilters;
}

void TKDBCursor::InstallNavigationRefresh() {
  if (OnRefreshAfterChange) return;
  OnRefreshAfterChange = [this] {
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
  };
}

// ---- order ----

void TKDBCursor::ChangeIndexPos(uint8_t value) {
  if (value == FIndexPos) return;
  SetActiveIndex(value);
  if (value == kRecordNumberOrder) FFiltersInEffect = true;
}

// Derived from the active position, so that whatever set it (open, index
// building, a change of order) the name never goes stale.
std::string TKDBCursor::IndexName() const {
  if (FIndexPos == kRecordNumberOrder || FIndexPos == kNoIndexLoaded || FIndexFile == nullptr)
    return std::string();
  return FIndexFile->GetIndexDefinition(FIndexPos).IndexName;
}

void TKDBCursor::SetIndexPos(uint8_t value) {
  // A cursor not open yet has no order to change (as for SetIndexName).
  RequireIndexFile();
  if (value == FIndexPos) return;
  ReadOperation read(*this);
  const int32_t recordNumber = PhysicalRecordNumber();
  const bool bof = FBOF, eof = FEOF;
  ClearRange();
  FBeginSequenceNumber = 1;
  FEndSequenceNumber = TotalRecordCount();
  ChangeIndexPos(value);
  Filters().UpdateFiltersInEffect();
  RefreshRangeAndFilters();
  // The new order finds the same record again through its buffer's key.
  if (recordNumber > 0 && !bof && !eof) {
    ReadRecord(recordNumber, false, true, FCurrentRecord->Buffer(), 0);
    if (IsPhysicalNavigation()) FCurRecordNumber = recordNumber;
  }
  RepositionCurrentRecord();
  if (bof && !eof) SkipRecords(-1);
}

void TKDBCursor::SetIndexName(const std::string& value) {
  auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
  };
  if (!IsPhysicalNavigation() && same(value, IndexName())) return;
  RequireIndexFile();
  for (unsigned p = 0; p <= FIndexFile->IndexCount(); ++p) {
    if (same(FIndexFile->GetIndexDefinition(p).IndexName, value)) {
      SetIndexPos(uint8_t(p));
      return;
    }
  }
  RaiseEngineError(kErrInvalidIndexName,
{.TableName = ProperTableName(), .IndexName = value});
}

// ---- counts and numbers ----

int32_t TKDBCursor::RecordCount() const {
  // The session's transaction was rolled back since the count was taken:
  // what it appended or deleted is gone, and the count is taken again at
  // once rather than at the next read (it stayed one off until then).
  // The count is asked outside any read as often as inside one (a form
  // showing its record after the rollback), and the refresh reads the
  // table again: a page it misses takes the table's read lock. A lock the
  // caller did not hold already is given back, or it would stay until some
  // later read happened to end: every workstation's writer, and this
  // session's own next commit of the table, would wait for it and fail.
  if (FIsOpen && FTableManager != nullptr && FTableManager->RollbackSerial() != FRollbacksSeen) {
    auto* self = const_cast<TKDBCursor*>(this);
    const bool callerReads = FTableManager->CallerHoldsReadLock();
    TKDBScopeExit endRead([&] {
      if (!callerReads) self->ReadUnlockTable();
    });
    self->ForceRefresh();
  }
  if (FFiltersInEffect) return FFilterRecordCount;
  if (FBeginSequenceNumber > 0 && FEndSequenceNumber > 0 && FEndSequenceNumber >= FBeginSequenceNumber)
    return int32_t(FEndSequenceNumber - FBeginSequenceNumber + 1);
  return 0;
}

int32_t TKDBCursor::RecordNumber() const {
  if (RecordCount() == 0 || FSequenceNumber <= 0 || IsPhysicalNavigation()) return 0;
  return int32_t(FSequenceNumber - FBeginSequenceNumber + 1);
}

int32_t TKDBCursor::PhysicalRecordNumber() const {
  if (RecordCount() == 0) return 0;
  return IsPhysicalNavigation() ? FCurRecordNumber : CurrentSlotRecordNumber();
}

void TKDBCursor::RefreshRangeAndFilters() {
  FRankKnown = false;
  if (FRangeFilterUpdating) return;
  FRangeFilterUpdating = true;
  try {
    TKDBCursorFilters& f = Filters();
    f.UpdateFiltersInEffect();
    FFiltersInEffect = f.FFiltersInEffect;
    CalcRangeSequenceNumbers();
    if (FFiltersInEffect) {
      f.FFilterKeyIndexPos = FIndexPos;
      f.Refresh();
      FFilterRecordCount = f.FFilterRecordCount;
    } else {
      FFilterRecordCount = 0;
    }
  } catch (...) {
    FRangeFilterUpdating = false;
    throw;
  }
  FRangeFilterUpdating = false;
}

void TKDBCursor::RefreshRangeAndFilterUpdate(int32_t recordUpdated, const uint8_t* recordBuffer,
                                             const uint8_t* oldRecordBuffer) {
  FRankKnown = false;
  CalcRangeSequenceNumbers();
  if (!FFiltersInEffect) return;
  TKDBCursorFilters& f = Filters();
  f.UpdateRecordInFilters(recordUpdated, recordBuffer);
  f.CombineFilterBitmaps();
  if (recordBuffer != nullptr) f.UpdateFilterKey(recordUpdated, recordBuffer, oldRecordBuffer);
  FFilterRecordCount = f.FFilterRecordCount;
}

void TKDBCursor::RefreshRangeAndFilterDelete(int32_t recordDeleted, const uint8_t* recordBuffer) {
  FRankKnown = false;
  CalcRangeSequenceNumbers();
  if (!FFiltersInEffect) return;
  TKDBCursorFilters& f = Filters();
  f.DeleteRecordFromFilters(recordDeleted);
  f.CombineFilterBitmaps();
  if (recordBuffer != nullptr) f.DeleteFilterKey(recordBuffer);
  FFilterRecordCount = f.FFilterRecordCount;
}

// ---- visibility ----

void TKDBCursor::ClearNavPosition() {
  ClearPosition();
  FBeginSequenceNumber = FEndSequenceNumber = 0;
  FFilterRecordCount = 0;
  FCurRecordNumber = 0;
  FBOF = FEOF = true;
}

bool TKDBCursor::RecordVisible(int32_t recordNumber) const {
  if (!FFiltersInEffect) return true;
  if (!FNavFilters) return false;
  const TKDBBitmap& bits = FNavFilters->FFilterBitmap;
  return recordNumber >= 1 && recordNumber <= bits.BitCount() && bits.BitSet(recordNumber);
}

bool TKDBCursor::KeyInRange(const uint8_t* key) const {
  if (!FRangeInEffect) return true;
  return CompareKeys(key, FBeginBuffer.data()) >= 0 && CompareKeys(key, FEndBuffer.data()) <= 0;
}

bool TKDBCursor::CurrentKeyVisible() const {
  if (!FCurrentPage || FCurKeyCounter < 1 || FCurKeyCounter > FCurrentPage->NumberOfKeys()) return false;
  return KeyInRange(FCurrentPage->GetKey(FCurKeyCounter)) && RecordVisible(CurrentSlotRecordNumber());
}

void TKDBCursor::GetKeyValues(const uint8_t* recordBuffer, uint8_t* keyBuffer) const {
  kdb::GetKeyValues(FKeyLayout, recordBuffer, keyBuffer);
}

bool TKDBCursor::RecordInRange(const uint8_t* recordBuffer) {
  if (!FRangeInEffect || IsPhysicalNavigation()) return true;
  TKDBKeyBuffer key;  // GetKeyValues fills KeySize bytes
  GetKeyValues(recordBuffer, key.data());
  return KeyInRange(key.data());
}

// ---- B-tree walks for navigation ----

// One key in a direction, passing over keys the filters hide; a key outside
// the range stops the step with reachedKey set (the position stands there).
bool TKDBCursor::StepVisible(bool forward, bool& reachedKey, bool& retry) {
  if (FFiltersInEffect) return StepVisibleFiltered(forward, reachedKey, retry);
  reachedKey = false;
  for (;;) {
    const bool moved = forward ? StepForward(retry) : StepBackward(retry);
    if (!moved) return false;
    if (!KeyInRange(FCurrentPage->GetKey(FCurKeyCounter))) {
      reachedKey = true;
      return false;
    }
    if (RecordVisible(CurrentSlotRecordNumber())) return true;
  }
}

// The first key not below key; false when every key is below it (the
// position then stands on the last key) or the index is empty.
bool TKDBCursor::SeekFirstNotBelow(const uint8_t* key, bool& retry) {
  SeekKey(key, true, retry);
  if (retry || !FCurrentPage || FCurrentPage->NumberOfKeys() == 0) return false;
  if (CompareKeys(FCurrentPage->GetKey(FCurKeyCounter), key) >= 0) return true;
  if (!StepForward(retry)) return false;
  return CompareKeys(FCurrentPage->GetKey(FCurKeyCounter), key) >= 0;
}

bool TKDBCursor::IndexGotoFirst(bool& retry) {
  retry = false;
  if (FRangeInEffect) {
    if (!SeekFirstNotBelow(FBeginBuffer.data(), retry)) return false;
  } else if (!GotoFirstKey(retry)) {
    return false;
  }
  if (CurrentKeyVisible()) return true;
  if (!KeyInRange(FCurrentPage->GetKey(FCurKeyCounter))) return false;
  bool reached = false;
  return StepVisible(true, reached, retry);
}

bool TKDBCursor::IndexGotoLast(bool& retry) {
  retry = false;
  if (FRangeInEffect) {
    const bool found = SeekFirstNotBelow(FEndBuffer.data(), retry);
    if (retry || !FCurrentPage || FCurrentPage->NumberOfKeys() == 0) return false;
    if (found && CompareKeys(FCurrentPage->GetKey(FCurKeyCounter), FEndBuffer.data()) > 0 &&
        !StepBackward(retry))
      return false;
  } else if (!GotoLastKey(retry)) {
    return false;
  }
  if (CurrentKeyVisible()) return true;
  if (!KeyInRange(FCurrentPage->GetKey(FCurKeyCounter))) return false;
  bool reached = false;
  return StepVisible(false, reached, retry);
}

void TKDBCursor::GotoFirstRecord() {
  if (RecordCount() == 0) return ClearNavPosition();
  if (IsPhysicalNavigation()) {
    const TKDBBitmap& bits = Filters().FFilterBitmap;
    int32_t r = 0;
    if (bits.NextBitSet(r)) {
      FBOF = FEOF = false;
      FSequenceNumber = 0;
      FCurRecordNumber = r;
      return;
    }
    return ClearNavPosition();
  }
  if (PositionOnFilterKey([] { return size_t(0); }) != TFilterKeyMove::NotUsed) return;
  bool retry = false;
  for (;;) {
    const bool ok = IndexGotoFirst(retry);
    if (retry) continue;
    if (!ok) return ClearNavPosition();
    FBOF = FEOF = false;
    return;
  }
}

void TKDBCursor::GotoLastRecord() {
  if (RecordCount() == 0) return ClearNavPosition();
  if (IsPhysicalNavigation()) {
    const TKDBBitmap& bits = Filters().FFilterBitmap;
    int32_t r = std::min(bits.BitCount(), PhysicalRecordsUsed()) + 1;
    if (bits.PriorBitSet(r)) {
      FBOF = FEOF = false;
      FSequenceNumber = 0;
      FCurRecordNumber = r;
      return;
    }
    return ClearNavPosition();
  }
  if (PositionOnFilterKey([this] { return FNavFilters->FilterKeys().size() - 1; }) != TFilterKeyMove::NotUsed)
    return;
  bool retry = false;
  for (;;) {
    const bool ok = IndexGotoLast(retry);
    if (retry) continue;
    if (!ok) return ClearNavPosition();
    FBOF = FEOF = false;
    return;
  }
}

bool TKDBCursor::IndexSkip(int32_t count, bool& retry) {
  retry = false;
  FSteppingLeaves = true;
  TKDBScopeExit stepped([this] { FSteppingLeaves = false; });
  // The leaf may have changed since it was copied: take it afresh (the copy
  // stays when the leaf is unchanged).
  if (CurrentLeafFromMappingStands() || CurrentLeafFromCacheStands()) {
    // As the copy of an unchanged leaf stands below.
    FRankKnown = false;
    FCurKeyCounter = std::min<uint32_t>(FCurKeyCounter, FCurrentPage->NumberOfKeys());
  } else {
    TKDBPage* page = nullptr;
    if (!GetPage(FCurrentPage->Number(), page)) {
      retry = true;
      return false;
    }
    if (page->NumberOfKeys() == 0 || !page->IsLeaf()) {
      PutPage(page);
      retry = true;
      return false;
    }
    CopyToCurrentPage(*page, std::min<uint32_t>(FCurKeyCounter, page->NumberOfKeys()));
    PutPage(page);
  }
  const bool forward = count > 0;
  for (int64_t i = 0, n = count > 0 ? count : -int64_t(count); i < n; ++i) {
    bool reached = false;
    if (StepVisible(forward, reached, retry)) {
      FBOF = FEOF = false;
      continue;
    }
    if (retry) return false;
    if (reached || !CurrentKeyVisible()) {
      if (!StepVisible(!forward, reached, retry)) {
        if (retry) return false;
        ClearNavPosition();
        return true;
      }
    }
    if (forward) {
      FEOF = true;
      FBOF = false;
    } else {
      FBOF = true;
      FEOF = false;
    }
    break;
  }
  return true;
}

bool TKDBCursor::CurrentLeafFromCacheStands() const {
  if (!FCurrentPage || !FCurrentPage->IsLeaf() || FCurrentPage->NumberOfKeys() == 0 || FIndexFile == nullptr ||
      FIndexFile->InChange())
    return false;
  if (!FIndexFile->Exclusive() && (FTableManager == nullptr || !FTableManager->BracketHoldsLock())) return false;
  // A page the cache loaded or changed since has a new generation.
  const TKDBBuffer* cached = FIndexFile->CachedBuffer(FCurrentPage->Number());
  return cached != nullptr && FCurrentPage->IsUnchangedCopyOf(static_cast<const TKDBPage&>(*cached));
}

void TKDBCursor::SkipRecords(int32_t count) {
  if (count == 0) return;
  // A step to the next or prior key of the same leaf, on a walk that no
  // filter or range cuts, over a leaf copy that still stands: the whole
  // move below (a saved position, the step loop) would find just that.
  if ((count == 1 || count == -1) && !FFiltersInEffect && !FRangeInEffect && !FBOF && !FEOF && FCurrentPage &&
      FCurKeyCounter >= 1 && (count > 0 ? FCurKeyCounter < FCurrentPage->NumberOfKeys() : FCurKeyCounter > 1) &&
      !IsPhysicalNavigation() && FTableManager != nullptr && FTableManager->RollbackSerial() == FRollbacksSeen &&
      (CurrentLeafFromMappingStands() || CurrentLeafFromCacheStands())) {
    FRankKnown = false;
    FCurKeyCounter = uint32_t(int64_t(FCurKeyCounter) + count);
    FSequenceNumber += count;
    return;
  }
  if (RecordCount() == 0) return ClearNavPosition();
  if (IsPhysicalNavigation()) {
    const TKDBBitmap& bits = Filters().FFilterBitmap;
    const int step = count > 0 ? 1 : -1;
    int64_t wanted = count > 0 ? count : -int64_t(count);
    // Word by word through the filter's bitmap, not bit by bit.
    int32_t r = std::clamp(FCurRecordNumber, 0, bits.BitCount() + 1);
    while (wanted > 0) {
      if (!(step > 0 ? bits.NextBitSet(r) : bits.PriorBitSet(r))) break;
      FCurRecordNumber = r;
      --wanted;
    }
    // A complete move stands on a record: neither flag holds any more (a
    // BOF kept after a forward move would send the next read back to the
    // first record).
    FBOF = wanted > 0 && count < 0;
    FEOF = wanted > 0 && count > 0;
    return;
  }
  for (;;) {
    if (!FCurrentPage || FCurrentPage->NumberOfKeys() == 0) RepositionByKey();
    if (FBOF && FEOF) return;
    // (Asked first: the move's function objects cost an allocation a step.)
    if (FilterKeysUsable() && FilterKeySkip(count)) return;
    TSavedPosition saved;
    BeginLazySave(saved);
    bool retry = false;
    bool done = false;
    try {
      done = IndexSkip(count, retry) && !retry;
    } catch (...) {
      EndLazySave(saved, true);
      throw;
    }
    if (done) {
      EndLazySave(saved, false);
      return;
    }
    // Another process changed the table: find the record again and start
    // the whole move over.
    EndLazySave(saved, true);
    RepositionByKey();
  }
}

// ---- the filter-key list ----

bool TKDBCursor::FilterKeysUsable() const {
  return FFiltersInEffect && !FRangeInEffect && !IsPhysicalNavigation() && FNavFilters &&
         FNavFilters->FilterKeysInUse();
}

bool TKDBCursor::PositionOnKey(const uint8_t* key, bool& retry) {
  // The descent keeps the position as it was unless it reaches a leaf.
  const bool found = SeekKey(key, false, retry);
  return found && !retry;
}

bool TKDBCursor::PositionOnKeyNearby(const uint8_t* key, bool& retry) {
  // A sparse filter's moves land mostly on the position's leaf or its next
  // neighbours; a whole descent for each of them fetches the upper pages
  // again and again.  The rank is carried on from the position's, so only
  // an index that keeps key counts is walked (without them a descent's rank
  // is its own).
  constexpr int kMaxLeaves = 8;
  retry = false;
  if ((FBOF && FEOF) || !FRankKnown) return false;
  if (!FCurrentPage || !FCurrentPage->IsLeaf() || FIndexFile == nullptr ||
      FIndexFile->GetIndexDefinition(FIndexPos).NoKeyStatistics)
    return false;
  const uint32_t keys = FCurrentPage->NumberOfKeys();
  if (keys == 0 || FCurKeyCounter < 1 || FCurKeyCounter > keys) return false;
  TKDBPage* page = nullptr;
  // A fetch that finds the table changed is the caller's to handle, as a
  // descent's would be.
  if (!GetPage(FCurrentPage->Number(), page)) {
    retry = true;
    return false;
  }
  // The copy must still be the leaf: else the rank may be stale too.
  if (!page->IsLeaf() || page->NumberOfKeys() != keys || !FCurrentPage->IsUnchangedCopyOf(*page)) {
    PutPage(page);
    return false;
  }
  const bool forward = CompareKeys(key, page->GetKey(keys)) > 0;
  const bool backward = !forward && CompareKeys(key, page->GetKey(1)) < 0;
  // The rank of the key before the page's first one (forward: of the last
  // key passed; backward: of the first key of the page).
  int64_t rank = forward ? FSequenceNumber + (int64_t(keys) - FCurKeyCounter)
                         : FSequenceNumber - (int64_t(FCurKeyCounter) - 1);
  for (int leaf = 0; forward || backward; ++leaf) {
    const int32_t from = page->Number();
    const int32_t to = forward ? page->RightNumber() : page->LeftNumber();
    PutPage(page);
    page = nullptr;
    if (leaf == kMaxLeaves || to <= 0 || !FIndexFile->IsValidPageNumber(to)) return false;
    if (!GetPage(to, page)) {
      retry = true;
      return false;
    }
    const uint32_t n = page->NumberOfKeys();
    // A neighbour that does not link back, or is no leaf, is left to the
    // descent, which tells a change from damage.
    if (!page->IsLeaf() || n == 0 || (forward ? page->LeftNumber() : page->RightNumber()) != from) {
      PutPage(page);
      return false;
    }
    if (forward) {
      if (CompareKeys(key, page->GetKey(n)) <= 0) break;
      rank += n;
    } else {
      rank -= n;
      if (CompareKeys(key, page->GetKey(1)) >= 0) break;
    }
  }
  uint32_t slot = 1;
  int64_t ignored = 0;
  const bool found = SearchPage(*page, key, false, slot, ignored);
  if (found) {
    const bool moved = forward || backward;
    const int64_t sequence = moved ? (forward ? rank + slot : rank + slot - 1)
                                   : FSequenceNumber + (int64_t(slot) - FCurKeyCounter);
    CopyToCurrentPage(*page, slot);
    FSequenceNumber = sequence;
    FRankKnown = true;
  }
  PutPage(page);
  return found;
}

TKDBCursor::TFilterKeyMove TKDBCursor::PositionOnFilterKey(const std::function<size_t()>& pick,
                                                           const std::function<bool()>& proceed) {
  for (;;) {
    if (!FilterKeysUsable()) return TFilterKeyMove::NotUsed;
    const size_t index = pick();
    if (proceed && !proceed()) return TFilterKeyMove::Kept;
    bool retry = false;
    const uint8_t* key = FNavFilters->FilterKeys()[index].data();
    bool found = PositionOnKeyAlongMappedLeaves(key);
    if (!found) found = PositionOnKeyNearby(key, retry);
    if (!found && !retry) found = PositionOnKey(key, retry);
    if (retry) {
      // Another process changed the table: its keys are read again.
      FNavFilters->BuildFilterKeys();
      continue;
    }
    if (!found) {
      ClearNavPosition();
      return TFilterKeyMove::Cleared;
    }
    FNavFilters->FFilterKeyPos = index;
    FBOF = FEOF = false;
    return TFilterKeyMove::Positioned;
  }
}

bool TKDBCursor::FilterKeyIndexOfPosition(size_t& index) {
  TKDBKeyBuffer key;  // KeySize bytes filled below
  if (FCurrentPage && FCurKeyCounter >= 1 && FCurKeyCounter <= FCurrentPage->NumberOfKeys())
    GetCurrentKey(key.data());
  else
    GetKeyValues(FCurrentRecord->Buffer(), key.data());
  // Normally the position is the entry it was left on; whatever else moved
  // it (a bookmark, a search, a list built anew) is found by its key.
  const auto& keys = FNavFilters->FilterKeys();
  const size_t at = FNavFilters->FFilterKeyPos;
  if (at < keys.size() && CompareKeys(keys[at].data(), key.data()) == 0) {
    index = at;
    return true;
  }
  return FNavFilters->FindFilterKey(key.data(), index);
}

bool TKDBCursor::FilterKeySkip(int32_t count) {
  bool bof = false, eof = false;
  const TFilterKeyMove move = PositionOnFilterKey([&] {
    const int64_t last = int64_t(FNavFilters->FilterKeys().size()) - 1;
    size_t index = 0;
    const bool onEntry = FilterKeyIndexOfPosition(index);
    // Off the list the position lies between index - 1 and index.
    const int64_t target = int64_t(index) + count - (onEntry || count < 0 ? 0 : 1);
    eof = target > last;
    bof = target < 0;
    return size_t(std::clamp<int64_t>(target, 0, last));
  });
  if (move == TFilterKeyMove::NotUsed) return false;
  if (move == TFilterKeyMove::Positioned) {
    FBOF = bof;
    FEOF = eof;
  }
  return true;
}

bool TKDBCursor::FilterKeyReposition(bool bof, bool eof) {
  TKDBKeyBuffer key;  // GetKeyValues fills KeySize bytes
  GetKeyValues(FCurrentRecord->Buffer(), key.data());
  bool pastEnd = false;
  size_t last = 0;
  const TFilterKeyMove move = PositionOnFilterKey([&] {
    // The first visible key not below the record's key: its own when it
    // still passes, else the next one, else the last.
    last = FNavFilters->FilterKeys().size() - 1;
    size_t index = 0;
    FNavFilters->FindFilterKey(key.data(), index);
    pastEnd = index > last;
    return pastEnd ? last : index;
  });
  if (move == TFilterKeyMove::NotUsed) return false;
  if (move == TFilterKeyMove::Cleared) return true;
  const size_t at = FNavFilters->FFilterKeyPos;
  if (pastEnd) {
    FEOF = eof;
  } else if (bof) {
    // A crack stays where it was when nothing visible lies beyond it.
    FBOF = at == 0;
  } else if (eof) {
    FEOF = at == last;
  }
  return true;
}

void TKDBCursor::DropInvisibleRecord() {
  TKDBCursorFilters& f = Filters();
  f.CombineFilterBitmaps();
  FFilterRecordCount = f.FFilterRecordCount;
  if (IsPhysicalNavigation() || !FCurrentPage || FCurKeyCounter < 1 ||
      FCurKeyCounter > FCurrentPage->NumberOfKeys())
    return;
  // The list holds the key the index holds, which is where the position is.
  TKDBKeyBuffer key;  // GetCurrentKey fills KeySize bytes
  GetCurrentKey(key.data());
  f.DropFilterKey(key.data());
}

void TKDBCursor::GotoFilteredRecordNumber(int32_t value) {
  if (RecordCount() == 0) return ClearNavPosition();
  // A record number is a rank among all keys of the range, visible or not.
  auto numberHere = [this] { return FSequenceNumber - FBeginSequenceNumber + 1; };
  for (;;) {
    if (!FilterKeysUsable()) break;
    // Bisection over the entries' ranks for the first one not below value.
    const auto& keys = FNavFilters->FilterKeys();
    int64_t low = 0, high = int64_t(keys.size()) - 1, best = -1, probed = -1;
    bool retry = false, missing = false;
    while (low <= high) {
      const int64_t middle = (low + high) / 2;
      if (!PositionOnKey(keys[size_t(middle)].data(), retry)) {
        missing = !retry;
        break;
      }
      probed = middle;
      const int64_t number = numberHere();
      if (number >= value) {
        best = middle;
        if (number == value) break;
        high = middle - 1;
      } else {
        low = middle + 1;
      }
    }
    if (retry) {
      FNavFilters->BuildFilterKeys();
      continue;
    }
    if (missing) return ClearNavPosition();  // an entry whose key the index does not hold
    const bool pastEnd = best < 0;
    const size_t target = pastEnd ? keys.size() - 1 : size_t(best);
    if (int64_t(target) != probed) {
      const TFilterKeyMove move = PositionOnFilterKey([target] { return target; });
      if (move == TFilterKeyMove::NotUsed) break;
      if (move == TFilterKeyMove::Cleared) return;
    }
    FNavFilters->FFilterKeyPos = target;
    FBOF = target == 0 && numberHere() > value;
    FEOF = pastEnd;
    return;
  }
  // Over the B-tree: below the first visible record's number the first one
  // with BOF, above the last one's the last with EOF; else by the
  // lower-key counts to the rank and on to the next visible key.
  GotoFirstRecord();
  if (FBOF && FEOF) return;
  if (value < numberHere()) {
    FBOF = true;
    return;
  }
  GotoLastRecord();
  if (FBOF && FEOF) return;
  if (value >= numberHere()) {
    FEOF = value > numberHere();
    return;
  }
  for (;;) {
    bool retry = false;
    if (!GotoSequenceNumber(FBeginSequenceNumber + value - 1, retry)) {
      if (retry) continue;
      return ClearNavPosition();
    }
    FBOF = FEOF = false;
    if (CurrentKeyVisible()) return;
    bool reached = false;
    if (StepVisible(true, reached, retry)) return;
    if (retry) continue;
    GotoLastRecord();
    if (!(FBOF && FEOF)) FEOF = true;
    return;
  }
}

// ---- moves ----

uint16_t TKDBCursor::SetToBegin() {
  ReadOperation read(*this);
  GotoFirstRecord();
  RefreshCurrentRecord(1);
  VerifyCurrentRecord(1);
  if (!(FBOF && FEOF)) {
    SkipRecords(-1);
    FBOF = true;
    FEOF = false;
    RefreshCurrentRecord(2);
  }
  return 0;
}

uint16_t TKDBCursor::SetToEnd() {
  ReadOperation read(*this);
  GotoLastRecord();
  RefreshCurrentRecord(2);
  VerifyCurrentRecord(2);
  if (!(FBOF && FEOF)) {
    SkipRecords(1);
    FEOF = true;
    FBOF = false;
    RefreshCurrentRecord(1);
  }
  return 0;
}

// The record a forward move landed on, read into recordBuffer (zeros and
// 8706 past the end).
uint16_t TKDBCursor::ReadMovedForward(uint8_t* recordBuffer) {
  RefreshCurrentRecord(1);
  VerifyCurrentRecord(1);
  if (FEOF) {
    if (recordBuffer) std::memset(recordBuffer, 0, FRecordSize);
    return kErrEOF;
  }
  if (recordBuffer) std::memcpy(recordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  return 0;
}

uint16_t TKDBCursor::GetNextRecord(uint8_t* recordBuffer) {
  ReadOperation read(*this);
  if (FBOF)
    GotoFirstRecord();
  else
    SkipRecords(1);
  return ReadMovedForward(recordBuffer);
}

uint16_t TKDBCursor::GetNextRecordWithKey(uint8_t* recordBuffer, const uint8_t* key, uint16_t length) {
  if (IsPhysicalNavigation()) return GetNextRecord(recordBuffer);
  ReadOperation read(*this);
  if (FBOF)
    GotoFirstRecord();
  else
    SkipRecords(1);
  if (!FEOF && !FBOF) {
    TKDBKeyBuffer current;  // GetCurrentKey fills KeySize bytes
    GetCurrentKey(current.data());
    if (CompareKeys(current.data(), key, length) != 0) {
      // Back on the record read last, whose copy the cursor still holds.
      SkipRecords(-1);
      if (recordBuffer) std::memset(recordBuffer, 0, FRecordSize);
      return kErrEOF;
    }
  }
  return ReadMovedForward(recordBuffer);
}

uint16_t TKDBCursor::GetPriorRecord(uint8_t* recordBuffer) {
  ReadOperation read(*this);
  if (FEOF)
    GotoLastRecord();
  else
    SkipRecords(-1);
  RefreshCurrentRecord(2);
  VerifyCurrentRecord(2);
  if (FBOF) {
    if (recordBuffer) std::memset(recordBuffer, 0, FRecordSize);
    return kErrBOF;
  }
  if (recordBuffer) std::memcpy(recordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  return 0;
}

bool TKDBCursor::GotoSequenceNumber(int64_t sequence, bool& retry) {
  retry = false;
  if (FIndexFile == nullptr || FIndexFile->GetIndexDefinition(FIndexPos).NoKeyStatistics) return false;
  TKDBPage* page = nullptr;
  if (!GetRootPage(page, retry)) return false;
  int64_t rank = 1;  // rank of the first key below the page
  for (;;) {
    const uint32_t n = page->NumberOfKeys();
    if (n == 0) {
      PutPage(page);
      IndexCorrupt();
    }
    if (page->IsLeaf()) {
      const int64_t slot = std::clamp<int64_t>(sequence - rank + 1, 1, n);
      CopyToCurrentPage(*page, uint32_t(slot));
      FSequenceNumber = rank + slot - 1;
      PutPage(page);
      return true;
    }
    uint32_t slot = n;
    for (uint32_t i = 1; i <= n; ++i) {
      const int64_t below = page->GetLowerKeyCount(i);
      if (i == n || rank + below > sequence) {
        slot = i;
        break;
      }
      rank += below;
    }
    const int32_t child = page->GetRecordNumber(slot);
    PutPage(page);
    if (!GetChildPage(child, page)) {
      retry = true;
      return false;
    }
  }
}

bool TKDBCursor::SetToRecordNumber(int32_t value) {
  ReadOperation read(*this);
  const bool counted = !IsPhysicalNavigation() && FIndexFile != nullptr &&
                       !FIndexFile->GetIndexDefinition(FIndexPos).NoKeyStatistics;
  if (FFiltersInEffect && counted) {
    GotoFilteredRecordNumber(value);
  } else if (GotoFirstRecord(); !(FBOF && FEOF)) {
    if (IsPhysicalNavigation() || FFiltersInEffect) {
      if (value > 1) SkipRecords(value - 1);
    } else {
      // Straight to the rank through the lower-key counts; inside the range
      // numbers every key is visible.
      const int64_t target = std::clamp<int64_t>(FBeginSequenceNumber + value - 1, FBeginSequenceNumber,
                                                 FEndSequenceNumber);
      bool retry = false;
      bool ok = false;
      do {
        ok = GotoSequenceNumber(target, retry);
      } while (retry);
      if (!ok && target > FSequenceNumber) SkipRecords(int32_t(target - FSequenceNumber));
      FBOF = value < 1;
      FEOF = value > RecordCount();
    }
  }
  RefreshCurrentRecord(1);
  VerifyCurrentRecord(1);
  return RecordNumber() == value;
}

// ---- current record ----

const uint8_t* TKDBCursor::CurrentRecordBuffer() const { return FCurrentRecord->Buffer(); }

// The current record's buffer carries the number of the record it holds,
// so that locking or unlocking "the current record" means that record.
void TKDBCursor::RefreshCurrentRecord(int direction) {
  const int32_t number = PhysicalRecordNumber();
  if (number != 0) {
    // A filtered walk's records were found sound by the filter's pass a
    // moment ago: a sparse filter's would each be loaded into the cache,
    // digested again and pushed out by the next ones.
    if ((direction == 0 || !ReadScanRecord(number, direction, FCurrentRecord->Buffer())) &&
        (!FFiltersInEffect || !ReadSoundMappedRecord(number, FCurrentRecord->Buffer())))
      ReadRecord(number, true, true, FCurrentRecord->Buffer(), direction);
    FCurrentRecord->SetSize(FRecordSize);
  } else {
    FCurrentRecord->Initialize(0);
  }
  FCurrentRecord->SetNumber(number);
}

void TKDBCursor::SetCurrentRecord(int32_t recNumber) {
  if (recNumber < 1 || recNumber > PhysicalRecordsUsed()) {
    FCurrentRecord->Initialize(0);
    FCurrentRecord->SetNumber(0);
    return;
  }
  ReadOperation read(*this);
  FCurRecordNumber = recNumber;
  ReadRecord(recNumber, false, true, FCurrentRecord->Buffer(), 0);
  FCurrentRecord->SetNumber(recNumber);
  FBOF = FEOF = false;
}

void TKDBCursor::VerifyCurrentRecord(int direction) {
  if (FBOF && FEOF) return;
  // With no filter and no range every key of the index is visible: a
  // position on a key of its leaf stands as it is (the walk below would
  // find so at its first look).
  if (!FFiltersInEffect && !FRangeInEffect && !IsPhysicalNavigation() && !(direction != 2 ? FEOF : FBOF) &&
      FCurrentPage && FCurKeyCounter >= 1 && FCurKeyCounter <= FCurrentPage->NumberOfKeys())
    return;
  auto visible = [&]() {
    if (IsPhysicalNavigation()) return RecordVisible(FCurRecordNumber);
    if (!CurrentKeyVisible()) return false;
    // A record the filters let through must still pass them with what it
    // holds now (another cursor may have changed it).
    if (FFiltersInEffect && FNavFilters) {
      if (FNavFilters->VerifyRecordInFilters(PhysicalRecordNumber(), FCurrentRecord->Buffer(),
                                             GetRecordStatus(FCurrentRecord->Buffer()) == 1))
        return true;
      DropInvisibleRecord();
      return false;
    }
    return true;
  };
  const bool forward = direction != 2;
  for (int pass = 0; pass < 2; ++pass) {
    const bool dirForward = pass == 0 ? forward : !forward;
    for (;;) {
      if (dirForward ? FEOF : FBOF) break;
      if (visible()) {
        if (pass == 1) {
          if (forward)
            FEOF = true;
          else
            FBOF = true;
        }
        return;
      }
      const int32_t before = PhysicalRecordNumber();
      const bool wasBof = FBOF, wasEof = FEOF;
      SkipRecords(dirForward ? 1 : -1);
      RefreshCurrentRecord(dirForward ? 1 : 2);
      if (FBOF && FEOF) return;
      if (PhysicalRecordNumber() == before && FBOF == wasBof && FEOF == wasEof) break;
    }
  }
  FBOF = FEOF = true;
}

void TKDBCursor::RepositionByKey() {
  if (RecordCount() == 0) return ClearNavPosition();
  const bool bof = FBOF, eof = FEOF;
  if (FilterKeyReposition(bof, eof)) return;
  TKDBKeyBuffer key;  // GetKeyValues fills KeySize bytes
  GetKeyValues(FCurrentRecord->Buffer(), key.data());
  bool retry = false;
  for (;;) {
    bool found = SeekFirstNotBelow(key.data(), retry);
    if (retry) continue;
    if (!FCurrentPage || FCurrentPage->NumberOfKeys() == 0) return ClearNavPosition();
    FBOF = FEOF = false;
    if (!found || !CurrentKeyVisible()) {
      bool reached = false;
      if (found && KeyInRange(FCurrentPage->GetKey(FCurKeyCounter)) && StepVisible(true, reached, retry))
        break;
      if (retry) continue;
      // Past the last visible key: the last one.
      bool ok = IndexGotoLast(retry);
      if (retry) continue;
      if (!ok) return ClearNavPosition();
      if (eof) FEOF = true;
      return;
    }
    break;
  }
  if (bof) {
    // At BOF it stays there when no visible key lies before.
    bool reached = false;
    if (!StepVisible(false, reached, retry)) {
      if (reached || !CurrentKeyVisible()) StepVisible(true, reached, retry);
      FBOF = true;
    } else {
      StepVisible(true, reached, retry);
    }
  } else if (eof) {
    bool reached = false;
    if (!StepVisible(true, reached, retry)) {
      if (reached || !CurrentKeyVisible()) StepVisible(false, reached, retry);
      FEOF = true;
    } else {
      StepVisible(false, reached, retry);
    }
  }
}

void TKDBCursor::RepositionCurrentRecord() {
  if (IsPhysicalNavigation()) {
    FSequenceNumber = 0;
    if (RecordCount() == 0) {
      ClearNavPosition();
    } else {
      const TKDBBitmap& bits = Filters().FFilterBitmap;
      int32_t found = 0;
      int32_t r = std::max(1, FCurRecordNumber) - 1;
      if (bits.NextBitSet(r)) found = r;
      r = std::min(FCurRecordNumber, bits.BitCount()) + 1;
      if (found == 0 && bits.PriorBitSet(r)) found = r;
      if (found == 0)
        ClearNavPosition();
      else
        FCurRecordNumber = found;
    }
    RefreshCurrentRecord(0);
  } else {
    RepositionByKey();
    // The record the cursor stands on after a change is read as a lookup
    // reads its record: the next change goes elsewhere as often as not, and
    // passing the record through the cache would only push another out.
    struct LookupRead {
      bool& flag;
      bool was;
      ~LookupRead() { flag = was; }
    } lookupRead{FLookupRead, std::exchange(FLookupRead, true)};
    RefreshFoundRecord(0);
  }
  VerifyCurrentRecord(0);
}

uint16_t TKDBCursor::GetCurrentRecord(uint8_t* recordBuffer, bool lockIt) {
  const int32_t number = PhysicalRecordNumber();
  if (lockIt && recordBuffer && number != 0 && !(FBOF || FEOF)) {
    // Locking the record and reading it again may take the table read lock
    // (a lock re-reads the header, a cache miss reads the table); it is given
    // back on every way out, or every other workstation's change would wait
    // for as long as the user edits.
    TKDBScopeExit endRead([&] { ReadUnlockTable(); });
    std::memcpy(FLastRecord->Buffer(), FCurrentRecord->Buffer(), FRecordSize);
    const bool pessimistic =
        FTableManager != nullptr && FTableManager->SessionManager().LockProtocol() == lpPessimistic;
    // 10258 when another holds it; the read lock stays until the record is
    // read again and, found gone, given back (see LockRecordForEdit).
    if (pessimistic) LockRecordForEdit(number);
    FLastRecord->SetNumber(number);  // the edit's record, for its post or cancel
    try {
      // The caller's copy carries the hash it read; a different stored hash,
      // or a deleted slot, means someone else got there first. The record is
      // read again so that the comparison sees what is stored now.
      RefreshCurrentRecord(0);
      if (!FExclusive && (std::memcmp(recordBuffer + 9, FCurrentRecord->Buffer() + 9, 16) != 0 ||
                          GetRecordStatus(FCurrentRecord->Buffer()) == 1))
        RaiseTableError(kErrRecordChanged, ProperTableName());
    } catch (...) {
      // No edit begins: the record is free again.
      if (pessimistic) {
        try {
          UnlockRecord(number);
        } catch (...) {
        }
      }
      FLastRecord->SetNumber(0);
      throw;
    }
  }
  uint16_t result = 0;
  if (FBOF && FEOF)
    result = kErrNoCurrentRecord;
  else if (FBOF)
    result = kErrBOF;
  else if (FEOF)
    result = kErrEOF;
  if (recordBuffer) {
    if (result != 0)
      std::memset(recordBuffer, 0, FRecordSize);
    else
      std::memcpy(recordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  }
  return result;
}

uint16_t TKDBCursor::CloneCurrentRecord(uint8_t* recordBuffer) {
  ReadOperation read(*this);
  RefreshCurrentRecord(0);
  VerifyCurrentRecord(0);
  if (FBOF && FEOF) return kErrNoCurrentRecord;
  if (recordBuffer == nullptr) return 0;
  std::memset(recordBuffer, 0, FRecordSize);
  uint8_t* source = FCurrentRecord->Buffer();
  for (uint16_t n = 1; n <= FFieldCount; ++n) {
    const TKDBFieldDefinition* field = GetFieldDefinition(n);
    if (field == nullptr) continue;
    std::vector<uint8_t> value(size_t(field->DataSize) + 8, 0);
    bool blank = true;
    GetFieldValue(*field, source, blank, value.data());
    if (blank) continue;
    if (field->DataType == kdbBlob) {
      // The whole source BLOB into a new BLOB of the new record.
      const int32_t size = Blobs().OpenBlob(n, source, kdbBlobRead, false, false);
      std::vector<uint8_t> data(size_t(std::max(size, 0)));
      try {
        if (size > 0) Blobs().GetBlob(n, source, 0, data.data(), size, false);
      } catch (...) {
        Blobs().FreeBlob(n, source, false, false);
        throw;
      }
      Blobs().FreeBlob(n, source, false, false);
      Blobs().OpenBlob(n, recordBuffer, kdbBlobReadWrite, false, false);
      if (size > 0) Blobs().PutBlob(n, recordBuffer, 0, data.data(), size, false);
      continue;
    }
    if (field->DataType == kdbInteger && field->SubType == kdbSubAutoInc) continue;
    PutFieldValue(*field, recordBuffer, false, false, value.data());
  }
  return 0;
}

// ---- bookmarks ----

std::vector<uint8_t> TKDBCursor::GetBookmark() const {
  std::vector<uint8_t> bookmark(BookmarkSize(), 0);
  GetBookmark(bookmark.data());
  return bookmark;
}

void TKDBCursor::GetBookmark(uint8_t* bookmark) const {
  // Each branch fills all BookmarkSize bytes (a record number, or a key).
  if (IsPhysicalNavigation()) {
    PutLEInt32(bookmark, FCurRecordNumber);
  } else if (!(FBOF && FEOF)) {
    GetCurrentKey(bookmark);
  } else {
    std::memset(bookmark, 0, BookmarkSize());
  }
}

bool TKDBCursor::RecordNumberAndBookmark(int32_t& recordNumber, uint8_t* bookmark, uint16_t room) const {
  recordNumber = RecordNumber();
  if (BookmarkSize() > room) return false;
  GetBookmark(bookmark);
  return true;
}

bool TKDBCursor::SetToBookmark(const uint8_t* bookmark, bool nearSet) {
  ReadOperation read(*this);
  if (IsPhysicalNavigation()) {
    const int32_t r = GetLEInt32(bookmark);
    if (!RecordVisible(r)) {
      if (!nearSet) return false;
      FCurRecordNumber = r;
      RepositionCurrentRecord();
      return true;
    }
    FCurRecordNumber = r;
    FBOF = FEOF = false;
    RefreshCurrentRecord(0);
    return true;
  }
  if (RecordCount() == 0) {
    ClearNavPosition();
    return nearSet;
  }
  // A nearest search: lands on the next key when the bookmark's record is gone.
  TSavedPosition saved = SavePosition();
  bool retry = false;
  bool found = false;
  do {
    found = SeekFirstNotBelow(bookmark, retry);
  } while (retry);
  const bool exact = found && CompareKeys(FCurrentPage->GetKey(FCurKeyCounter), bookmark) == 0 &&
                     CurrentKeyVisible();
  if (!exact && !nearSet) {
    RestorePosition(saved);
    return false;
  }
  ReleasePosition(saved);
  FBOF = FEOF = false;
  if (!found) FEOF = true;
  RefreshCurrentRecord(0);
  VerifyCurrentRecord(0);
  if (!(FBOF && FEOF) && FEOF) {
    GotoLastRecord();
    RefreshCurrentRecord(0);
  }
  // A near set always succeeds: it stands on the bookmark's record or the
  // next visible one (callers that must know use it without nearSet).
  return nearSet || exact;
}

int TKDBCursor::CompareBookmarks(const uint8_t* a, const uint8_t* b) const {
  if (IsPhysicalNavigation()) {
    const int32_t x = GetLEInt32(a), y = GetLEInt32(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  return CompareKeys(a, b);
}

// ---- the range set for the filter machinery ----

void TKDBCursor::AddKeyRangeToBitmap(TKDBBitmap& bitmap) {
  if (IsPhysicalNavigation() || !FRangeInEffect) return;
  if (bitmap.BitCount() < PhysicalRecordsUsed()) bitmap.SetBitCount(PhysicalRecordsUsed());
  // Walks on a copy of the position so that the cursor stays where it is.
  const auto savedPage = std::make_unique<TKDBPage>(*FIndexFile);
  const bool hadPage = FCurrentPage && FCurrentPage->NumberOfKeys() > 0;
  if (hadPage) {
    savedPage->Copy(*FCurrentPage);
    savedPage->SetNumber(FCurrentPage->Number());
  }
  const uint32_t slot = FCurKeyCounter;
  const int64_t sequence = FSequenceNumber;
  const bool bof = FBOF, eof = FEOF;
  for (;;) {
    bool retry = false;
    std::vector<int32_t> numbers;
    if (SeekFirstNotBelow(FBeginBuffer.data(), retry)) {
      do {
        if (CompareKeys(FCurrentPage->GetKey(FCurKeyCounter), FEndBuffer.data()) > 0) break;
        numbers.push_back(CurrentSlotRecordNumber());
      } while (StepForward(retry));
    }
    if (retry) continue;
    for (int32_t n : numbers) {
      if (n > bitmap.BitCount()) bitmap.SetBitCount(n);
      bitmap.SetBit(n);
    }
    break;
  }
  if (hadPage) {
    CopyToCurrentPage(*savedPage, slot);
  } else if (FCurrentPage) {
    KeepCurrentPageForSave();
    FCurrentPage->SetNumberOfKeys(0);
  }
  FCurKeyCounter = slot;
  FSequenceNumber = sequence;
  FBOF = bof;
  FEOF = eof;
}

}  // namespace kdb
