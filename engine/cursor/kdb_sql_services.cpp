/*
 * Reaches SQL statements and expressions through a table of service functions, builds index keys,
 * and keeps a cursor's filters as bitmaps of record numbers. A change of filters runs through
 * Refresh: active filters are emptied, recomputed one from another's result, joined with the range
 * into FFilterBitmap, and a small result also gets a sorted key list in FFilterKeys. Each of these
 * steps reads what the one before it left, so their order is fixed. Changes to single records
 * patch the filters' own bitmaps and the key list instead; CombineFilterBitmaps has to run
 * afterwards to carry them into FFilterBitmap.
 */
#include "engine/cursor/kdb_sql_services.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/kdb_errors.h"

namespace kdb {

namespace {

[[noreturn]] void NotAvailable(const std::string& what) {
  RaiseEngineError(kErrSQLExecution, {.Message = what + " is not available in this engine"});
}

constexpr const char* kFilterServicesMissing = "filter expressions are not available in this engine";

}  // namespace

// Built on the first call, so code that fills in services during static initialisation finds the
// table ready. Callers get the one shared object by reference. Statements, expression evaluation
// and expression filters raise an error when their entry is empty; OptimizeFilter,
// PrepareFilterTest and FilterRecords are optional and are passed over.
TKDBSQLServices& SQLServices() {
  static TKDBSQLServices services;
  return services;
}

std::unique_ptr<TKDBStatementHandle> CreateStatementHandle(TKDBDatabaseManager& owner) {
  if (!SQLServices().CreateStatementHandle) NotAvailable("SQL statement execution");
  return SQLServices().CreateStatementHandle(owner);
}

TKDBExpressionResult EvaluateFieldExpression(TKDBExprToken& tree, const std::uint8_t* recordBuffer,
                                             std::int32_t localeID, const TKDBFieldValueCallback& fieldValue) {
  if (!SQLServices().EvaluateExpression) NotAvailable("Expression evaluation");
  return SQLServices().EvaluateExpression(tree, recordBuffer, localeID, fieldValue);
}

// ---------------------------------------------------------------------------
// Key fills

namespace {

// Leaves the first compareLength bytes as the caller set them and fills the rest up to KeySize, so
// that the key becomes a lower or upper bound for the keys sharing that prefix. The buffer must
// hold KeySize bytes.
void FillKey(const TKDBKeyLayout& layout, const std::array<std::uint8_t, 256>& charMap, std::uint8_t* key,
             std::uint16_t compareLength, bool high) {
  const std::uint8_t lowChar = charMap[0], highChar = charMap[255];
  if (layout.FullText) {
    // Word part up to byte 64, then the RecordID.
    constexpr std::size_t kWordEnd = 64;
    // With compareLength 10 and KeySize 68, bytes 10 to 63 get the character fill and bytes 64 to
    // 67 get 0x00 or 0xFF.
    for (std::size_t i = compareLength; i < kWordEnd && i < layout.KeySize; ++i) key[i] = high ? highChar : lowChar;
    // The larger of the two starts keeps RecordID bytes the caller supplied when compareLength
    // reaches past 64.
    for (std::size_t i = std::max<std::size_t>(compareLength, kWordEnd); i < layout.KeySize; ++i)
      key[i] = high ? 0xFF : 0x00;
    return;
  }
  std::size_t pos = 0;
  for (const TKDBKeyField& field : layout.Fields) {
    // Every key field, the pseudo fields too, is a null-flag byte and its value.
    const std::size_t segment = 1 + GetFieldKeySize(field.DataType, field.DataSize);
    const std::size_t end = pos + segment;
    // A field wholly inside the compared prefix is left alone; one cut by it is filled from the
    // cut on. With a 5-byte segment at 0 and compareLength 3, bytes 3 and 4 are filled, and the
    // next field is filled from byte 5, null flag included.
    if (end > compareLength) {
      const bool isString = field.DataType == 1;
      // Ascending low and descending high take the lowest value; the others the highest.
      const bool lowest = high == field.Descending;
      const std::uint8_t fill = isString ? (lowest ? lowChar : highChar) : (lowest ? 0x00 : 0xFF);
      for (std::size_t i = std::max<std::size_t>(pos, compareLength); i < end; ++i) key[i] = fill;
    }
    pos = end;
  }
  // Bytes behind the last field belong to no field, so Descending has no say and only the wanted
  // end decides the fill.
  for (std::size_t i = std::max<std::size_t>(pos, compareLength); i < layout.KeySize; ++i) key[i] = high ? 0xFF : 0x00;
}

}  // namespace

// With compareLength 0 the whole key is filled, which gives the start of the index rather than of
// a prefix.
void FillLowKey(const TKDBKeyLayout& layout, const std::array<std::uint8_t, 256>& charMap, std::uint8_t* keyBuffer,
                std::uint16_t compareLength) {
  FillKey(layout, charMap, keyBuffer, compareLength, false);
}

void FillHighKey(const TKDBKeyLayout& layout, const std::array<std::uint8_t, 256>& charMap, std::uint8_t* keyBuffer,
                 std::uint16_t compareLength) {
  FillKey(layout, charMap, keyBuffer, compareLength, true);
}

// ---------------------------------------------------------------------------
// Full-text word keys

std::vector<std::uint8_t> TextIndexKey(std::uint16_t fieldNumber, const std::string& word, std::int32_t recordID,
                                       std::int32_t localeID) {
  // Layout: byte 0 is the flag 1, bytes 1 and 2 the field number, the word from byte 3, and the
  // record ID from byte 64. Zeros behind a short word make equal words give equal bytes.
  std::vector<std::uint8_t> key(kFullTextKeySize, 0);
  key[0] = 1;
  WordToKey(fieldNumber, &key[1]);
  // Words that differ only after the first kFullTextWordSize bytes end up with the same key for a
  // record.
  std::string upper = word.substr(0, kFullTextWordSize);
  LocaleUpperCase(localeID, upper);
  std::memcpy(&key[3], upper.data(), upper.size());
  // The offset must agree with kWordEnd in FillKey, or range bounds would split the key in the
  // wrong place.
  IntegerToKey(recordID, &key[64]);
  return key;
}

// The comparison is the list's own, so whether case matters here depends on stopWords.
bool IsTextIndexStopWord(const TKDBLocaleStringList& stopWords, const std::string& word) {
  return stopWords.IndexOf(word) >= 0;
}

std::vector<std::vector<std::uint8_t>> TextIndexKeys(std::uint16_t fieldNumber, const TKDBLocaleStringList& words,
                                                     const TKDBLocaleStringList& stopWords, std::int32_t recordID,
                                                     std::int32_t localeID) {
  std::vector<std::vector<std::uint8_t>> keys;
  // Repeated words are not merged: a word listed twice gives two equal keys.
  for (std::size_t i = 0; i < words.Count(); ++i)
    if (!IsTextIndexStopWord(stopWords, words.Strings(i)))
      keys.push_back(TextIndexKey(fieldNumber, words.Strings(i), recordID, localeID));
  return keys;
}

// Works out the smallest set of word changes for an edited text. Old words "red, blue" and new
// words "blue, green" under one record ID give a delete for "red" and an insert for "green".
TKDBTextIndexChanges TextIndexKeyChanges(std::uint16_t fieldNumber, const TKDBLocaleStringList& oldWords,
                                         const TKDBLocaleStringList& newWords, const TKDBLocaleStringList& stopWords,
                                         std::int32_t oldRecordID, std::int32_t newRecordID, std::int32_t localeID) {
  TKDBTextIndexChanges changes;
  // Words compare as their keys do: upper-cased under the locale.
  auto sameWordIn = [&](const std::string& w, const TKDBLocaleStringList& list) {
    // Both sides use record ID 0, so only field and word decide equality. Comparing whole keys
    // also applies the word cut, so two long words with the same stored part count as unchanged.
    const std::vector<std::uint8_t> k = TextIndexKey(fieldNumber, w, 0, localeID);
    for (std::size_t i = 0; i < list.Count(); ++i)
      if (TextIndexKey(fieldNumber, list.Strings(i), 0, localeID) == k) return true;
    return false;
  };
  // The record ID is part of the key, so when it changes, shared words must be deleted under the
  // old ID and inserted under the new one.
  const bool sameRecord = oldRecordID == newRecordID;
  for (std::size_t i = 0; i < oldWords.Count(); ++i) {
    const std::string& w = oldWords.Strings(i);
    if (IsTextIndexStopWord(stopWords, w) || (sameRecord && sameWordIn(w, newWords))) continue;
    changes.Delete.push_back(TextIndexKey(fieldNumber, w, oldRecordID, localeID));
  }
  for (std::size_t i = 0; i < newWords.Count(); ++i) {
    const std::string& w = newWords.Strings(i);
    if (IsTextIndexStopWord(stopWords, w) || (sameRecord && sameWordIn(w, oldWords))) continue;
    changes.Insert.push_back(TextIndexKey(fieldNumber, w, newRecordID, localeID));
  }
  return changes;
}

// ---------------------------------------------------------------------------
// Cursor filters

struct TKDBCursorFilters::Filter {
  // 0 means all filters in ActivateFilter, DeactivateFilter and DropFilter, so a filter must not
  // carry it as its own handle.
  std::int32_t Handle = 0;
  bool Active = false;
  TKDBFilterHandler Handler;               // a callback filter when no tokens
  std::shared_ptr<TKDBExprToken> Tokens;   // an expression filter
  // The test on a record's bytes for Tokens, made on the first record
  // tested (empty when the tree needs the whole evaluation).
  std::function<bool(const std::uint8_t*)> BytesTest;
  // Kept apart from BytesTest because an empty test is a valid outcome; without the flag such a
  // tree would be prepared again for every record.
  bool BytesTestMade = false;
  TKDBFilterOptimizeLevel OptimizeLevel = kFilterOptNone;
  // Bit n stands for record number n, counted from 1. After a recompute it holds what this filter
  // kept out of the records the earlier active filters and the range had left.
  TKDBBitmap Records;                      // the records this filter keeps
};

TKDBCursorFilters::TKDBCursorFilters(TKDBFilterHost& host) : host_(host) {}
// Defined here because destroying the owned filters needs the complete Filter type.
TKDBCursorFilters::~TKDBCursorFilters() = default;

// Raises for an unknown handle and does not return null, so callers use the result unchecked.
TKDBCursorFilters::Filter* TKDBCursorFilters::FindHandle(std::int32_t handle) {
  for (auto& f : filters_)
    if (f->Handle == handle) return f.get();
  RaiseTableError(kErrInvalidFilterHandle, host_.FilterTableName());
}

// Adds an inactive filter; no record is tested until ActivateFilter. A text wins over tokens, and
// tokens win over a handler. Errors are raised before the filter joins the list, so a failed call
// leaves the list as it was.
std::int32_t TKDBCursorFilters::AddFilter(const std::string* filterExpr, std::shared_ptr<TKDBExprToken> tokens,
                                          TKDBFilterHandler handler, bool caseInsensitive, bool noPartialMatch,
                                          TKDBCursor* cursor) {
  if (filters_.size() >= kMaxFilters) RaiseTableError(kErrTooManyFilters, host_.FilterTableName());
  auto filter = std::make_unique<Filter>();
  if (filterExpr || tokens) {
    const TKDBSQLServices& services = SQLServices();
    if (!cursor) cursor = host_.FilterCursor();
    // A text is compiled against a cursor's fields: a host without one has none.
    if (!services.EvaluateFilter || (filterExpr && (!services.CompileFilter || !cursor)))
      RaiseEngineError(kErrFilterError, {.TableName = host_.FilterTableName(), .Message = kFilterServicesMissing,
                                         .Line = 1, .Column = 1});
    filter->Tokens = filterExpr ? services.CompileFilter(cursor, *filterExpr, caseInsensitive, noPartialMatch)
                                : std::move(tokens);
    if (cursor && services.OptimizeFilter)
      filter->OptimizeLevel = TKDBFilterOptimizeLevel(services.OptimizeFilter(*cursor, *filter->Tokens, true));
  } else if (handler) {
    filter->Handler = std::move(handler);
  } else {
    RaiseEngineError(kErrFilterError, {.TableName = host_.FilterTableName(), .Message = "invalid filter specified"});
  }
  filter->Handle = nextHandle_++;
  filters_.push_back(std::move(filter));
  return filters_.back()->Handle;
}

void TKDBCursorFilters::ActivateFilter(std::int32_t handle) {
  if (handle == 0) {
    for (auto& f : filters_) f->Active = true;
  } else {
    FindHandle(handle)->Active = true;
  }
  // Must be set before Refresh, whose steps do next to nothing while it is false.
  FFiltersInEffect = true;
  const auto started = std::chrono::steady_clock::now();
  Refresh();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  // Whole milliseconds turned into seconds: 1234 ms gives 1.234, and anything under 1 ms gives 0.
  FilterExecutionTime = static_cast<double>(ms.count()) / 1000.0;
}

void TKDBCursorFilters::DeactivateFilter(std::int32_t handle) {
  if (handle == 0) {
    for (auto& f : filters_) f->Active = false;
  } else {
    FindHandle(handle)->Active = false;
  }
  // Has to come before Refresh. When nothing is in effect any more, Refresh only empties the key
  // list and leaves FFilterBitmap and FFilterRecordCount at their last values, so check
  // FFiltersInEffect before relying on them.
  UpdateFiltersInEffect();
  Refresh();
}

void TKDBCursorFilters::DropFilter(std::int32_t handle) {
  if (handle == 0) {
    filters_.clear();
  } else {
    Filter* f = FindHandle(handle);
    // The search always finds its entry, since FindHandle has already raised for an unknown
    // handle.
    filters_.erase(std::find_if(filters_.begin(), filters_.end(), [&](const auto& p) { return p.get() == f; }));
  }
  UpdateFiltersInEffect();
  Refresh();
}

// Unlike DropFilter(0) this does not call Refresh, so no records are read, and the bitmaps and key
// list keep their last contents.
void TKDBCursorFilters::FreeAllFilters() {
  filters_.clear();
  UpdateFiltersInEffect();
}

// Record-number order counts as a filter in effect even when none is active, so that FFilterBitmap
// is built for it. A range alone does not count.
void TKDBCursorFilters::UpdateFiltersInEffect() {
  FFiltersInEffect = host_.InRecordNumberOrder() ||
                     std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active; });
}

bool TKDBCursorFilters::HasActiveCallbackFilter() const {
  return std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active && !f->Tokens; });
}

// One handler replaces that of all callback filters, active or not. Nothing is recomputed, so
// existing bitmaps hold the old handler's answers until the next Refresh.
void TKDBCursorFilters::SetCallbackHandlers(const TKDBFilterHandler& handler) {
  // A callback filter must always have someone to ask, as at its creation.
  const bool anyCallback = std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return !f->Tokens; });
  if (anyCallback && !handler)
    RaiseEngineError(kErrFilterError, {.TableName = host_.FilterTableName(), .Message = "invalid filter specified"});
  for (auto& f : filters_)
    if (!f->Tokens) f->Handler = handler;
}

// Inactive filters count too. Full with none gives partial, and once the level is partial no later
// filter changes it.
TKDBFilterOptimizeLevel TKDBCursorFilters::GetFilterOptimizeLevel() const {
  if (filters_.empty()) return kFilterOptNone;
  // AND of two conditions: fully optimised only when both are; not at all
  // only when neither is.
  TKDBFilterOptimizeLevel level = filters_.front()->OptimizeLevel;
  for (std::size_t i = 1; i < filters_.size(); ++i) {
    const TKDBFilterOptimizeLevel other = filters_[i]->OptimizeLevel;
    if (level == kFilterOptFull && other == kFilterOptFull) level = kFilterOptFull;
    else if (level == kFilterOptNone && other == kFilterOptNone) level = kFilterOptNone;
    else level = kFilterOptPartial;
  }
  return level;
}

// Matters most when the table has no slots: UpdateActiveFilters then returns before recomputing,
// and old results would otherwise remain.
void TKDBCursorFilters::ResetActiveFilters() {
  if (!FFiltersInEffect) return;
  for (auto& f : filters_)
    if (f->Active) f->Records.SetBitCount(0);
}

void TKDBCursorFilters::FillAllSlots(TKDBBitmap& bitmap) const {
  bitmap.SetBitCount(std::max(0, host_.PhysicalRecordsUsed()));
  bitmap.SetBits();
}

// Tries the prepared bytes test first, then the full evaluation of the tree; a filter without
// tokens asks its handler, which AddFilter and SetCallbackHandlers keep from being empty.
bool TKDBCursorFilters::FilterAccepts(Filter& filter, const std::uint8_t* recordBuffer) {
  if (filter.Tokens) {
    if (!SQLServices().EvaluateFilter)
      RaiseEngineError(kErrFilterError, {.TableName = host_.FilterTableName(), .Message = kFilterServicesMissing,
                                         .Line = 1, .Column = 1});
    if (!filter.BytesTestMade) {
      // Set before the attempt, so preparation is tried once even if it raises or there is no
      // cursor; later records then go to EvaluateFilter.
      filter.BytesTestMade = true;
      if (TKDBCursor* cursor = host_.FilterCursor(); cursor && SQLServices().PrepareFilterTest)
        filter.BytesTest = SQLServices().PrepareFilterTest(*cursor, *filter.Tokens);
    }
    if (filter.BytesTest) return filter.BytesTest(recordBuffer);
    return SQLServices().EvaluateFilter(host_.FilterCursor(), *filter.Tokens, recordBuffer, host_.FilterLocaleID());
  }
  return filter.Handler(recordBuffer);
}

// Leaves in filter.Records the records of start that the filter accepts. The optional
// FilterRecords service takes over the whole job when there is a cursor; the loop below handles
// callbacks and the remaining cases.
void TKDBCursorFilters::RecomputeFilter(Filter& filter, const TKDBBitmap& start) {
  TKDBCursor* cursor = host_.FilterCursor();
  if (filter.Tokens && cursor && SQLServices().FilterRecords) {
    SQLServices().FilterRecords(*cursor, *filter.Tokens, start, filter.Records);
    return;
  }
  filter.Records.Assign(start);
  const std::int32_t slots = start.BitCount();
  // A full scan releases the table read lock between batches.
  const std::int32_t batch = std::max<std::int32_t>(1, slots / std::max<std::int32_t>(1, MaxReadLockCount));
  std::vector<std::uint8_t> buffer(host_.FilterRecordSize());
  std::int32_t n = 0;
  bool more = filter.Records.NextBitSet(n);
  while (more) {
    host_.BeginFilterRead();
    try {
      for (std::int32_t done = 0; more && done < batch; ++done) {
        // A record the host does not deliver is dropped without asking the filter, since the
        // buffer then holds nothing to test.
        if (!host_.ReadFilterRecordAhead(n, filter.Records, buffer.data()) || !FilterAccepts(filter, buffer.data()))
          filter.Records.ClearBit(n);
        more = filter.Records.NextBitSet(n);
      }
    } catch (...) {
      // Every BeginFilterRead needs its EndFilterRead, also when a callback or evaluator throws.
      host_.EndFilterRead();
      throw;
    }
    host_.EndFilterRead();
  }
}

void TKDBCursorFilters::UpdateActiveFilters() {
  if (!FFiltersInEffect) return;
  const std::int32_t slots = host_.PhysicalRecordsUsed();
  if (slots <= 0) return;
  FFilterBitmap.SetBitCount(slots);
  // Declared outside the branch because current may point to it throughout the loop below.
  TKDBBitmap all;
  const TKDBBitmap* current = nullptr;
  if (host_.HasRange()) {
    FRangeBitmap.SetBitCount(slots);
    // Clears bits of an earlier range before the present one is added.
    FRangeBitmap.ClearBits();
    host_.AddRangeToBitmap(FRangeBitmap);
    current = &FRangeBitmap;
  } else {
    FillAllSlots(all);
    current = &all;
  }
  // Each active filter starts from what the earlier ones kept, so that it
  // reads only records still in question.
  for (auto& f : filters_) {
    if (!f->Active) continue;
    RecomputeFilter(*f, *current);
    // Because of this chaining a later filter's bitmap lacks what an earlier one refused.
    // Switching the earlier one off therefore requires recomputing the later ones, which Refresh
    // does.
    current = &f->Records;
  }
}

void TKDBCursorFilters::CombineFilterBitmaps() {
  if (!FFiltersInEffect) return;
  const std::int32_t slots = host_.PhysicalRecordsUsed();
  if (slots <= 0) {
    FFilterBitmap.SetBitCount(0);
    FFilterRecordCount = 0;
    return;
  }
  const bool range = host_.HasRange();
  if (range) {
    FFilterBitmap.Assign(FRangeBitmap);
    FFilterBitmap.SetBitCount(slots);
  } else {
    FillAllSlots(FFilterBitmap);
  }
  bool anyActive = false;
  for (auto& f : filters_) {
    if (!f->Active) continue;
    anyActive = true;
    f->Records.SetBitCount(slots);
    // The last filter's bitmap alone would not do: single-record updates set each filter's bit by
    // that filter's own verdict, so all of them must be joined.
    FFilterBitmap.AndBits(f->Records);
  }
  // Without range or active filter the bitmap has a bit for every physical slot, so counting bits
  // would give slots rather than records; the table's own count is used.
  FFilterRecordCount = (!range && !anyActive) ? host_.TableRecordCount() : FFilterBitmap.TotalBitsSet();
}

std::vector<std::uint8_t> TKDBCursorFilters::KeyOf(const std::uint8_t* recordBuffer) const {
  const TKDBKeyLayout& layout = host_.ActiveKeyLayout();
  std::vector<std::uint8_t> key(layout.KeySize, 0);
  GetKeyValues(layout, recordBuffer, key.data());
  return key;
}

// Lists the kept records' keys in active index order when they are few enough. The list is emptied
// before the early returns, so a stale one does not survive a refresh that builds none.
void TKDBCursorFilters::BuildFilterKeys() {
  FFilterKeys.clear();
  FFilterKeyPos = 0;
  if (!FFiltersInEffect) return;
  const std::int32_t slots = host_.PhysicalRecordsUsed();
  if (slots <= 0 || host_.InRecordNumberOrder() || host_.HasRange()) return;
  const std::int64_t count = FFilterRecordCount;
  // With a threshold of 5 and 1,000 slots, 50 records pass (5,000 against 5,000) and 51 do not.
  // The 64-bit arithmetic keeps the products from overflowing on large tables.
  if (count <= 0 || count * 100 > static_cast<std::int64_t>(FilterIndexThreshhold) * slots) return;

  const TKDBKeyLayout& layout = host_.ActiveKeyLayout();
  std::vector<std::uint8_t> buffer(host_.FilterRecordSize());
  FFilterKeys.reserve(std::size_t(count));
  host_.BeginFilterRead();
  try {
    std::int32_t n = 0;
    // Runs under a single read lock, unlike RecomputeFilter. Records the host does not deliver are
    // skipped, so the list can be shorter than FFilterRecordCount.
    while (FFilterBitmap.NextBitSet(n))
      if (host_.ReadFilterKeyRecord(n, FFilterBitmap, buffer.data())) FFilterKeys.push_back(KeyOf(buffer.data()));
  } catch (...) {
    host_.EndFilterRead();
    throw;
  }
  host_.EndFilterRead();
  const auto before = [&](const auto& a, const auto& b) {
    return CompareKeys(layout, a.data(), b.data(), layout.KeySize) < 0;
  };
  // Records read in record-number order often come in key order already
  // (an index on a number given out as records are added).
  if (!std::is_sorted(FFilterKeys.begin(), FFilterKeys.end(), before))
    std::sort(FFilterKeys.begin(), FFilterKeys.end(), before);
  // The keys are built and sorted for this index; FilterKeysInUse rejects the list once another
  // one is active.
  FFilterKeyIndexPos = host_.ActiveIndexPos();
}

void TKDBCursorFilters::Refresh() {
  ResetActiveFilters();
  UpdateActiveFilters();
  CombineFilterBitmaps();
  BuildFilterKeys();
}

// Stores each active filter's verdict on one record and returns whether all of them and the range
// accept it. FFilterBitmap is not touched.
bool TKDBCursorFilters::VerifyRecordInFilters(std::int32_t recordNumber, const std::uint8_t* recordBuffer,
                                              bool deleted) {
  if (host_.PhysicalRecordsUsed() <= 0) return false;
  // In record-number order the answer is yes at once, deleted records included, and no bitmap
  // changes.
  if (host_.InRecordNumberOrder()) return true;
  auto setBit = [&](TKDBBitmap& b, bool on) {
    // A record added at the end can lie beyond the bitmap: with 100 bits and record 101 it grows
    // to 101 first.
    if (b.BitCount() < recordNumber) b.SetBitCount(recordNumber);
    if (on) b.SetBit(recordNumber);
    else b.ClearBit(recordNumber);
  };
  const bool range = host_.HasRange();
  if (deleted) {
    if (range) setBit(FRangeBitmap, false);
    for (auto& f : filters_)
      if (f->Active) setBit(f->Records, false);
    return false;
  }
  bool accepted = true;
  if (range) {
    accepted = host_.RecordInRange(recordBuffer);
    setBit(FRangeBitmap, accepted);
  }
  for (auto& f : filters_) {
    if (!f->Active) continue;
    // Asked even after an earlier refusal, because every active filter needs its own bit brought
    // up to date.
    const bool keeps = FilterAccepts(*f, recordBuffer);
    setBit(f->Records, keeps);
    accepted = accepted && keeps;
  }
  return accepted;
}

// Stores the same verdicts as VerifyRecordInFilters but gives no answer, and does so in
// record-number order too.
void TKDBCursorFilters::UpdateRecordInFilters(std::int32_t recordNumber, const std::uint8_t* recordBuffer) {
  if (!FFiltersInEffect) return;
  auto setBit = [&](TKDBBitmap& b, bool on) {
    if (b.BitCount() < recordNumber) b.SetBitCount(recordNumber);
    if (on) b.SetBit(recordNumber);
    else b.ClearBit(recordNumber);
  };
  if (host_.HasRange()) setBit(FRangeBitmap, host_.RecordInRange(recordBuffer));
  for (auto& f : filters_)
    if (f->Active) setBit(f->Records, FilterAccepts(*f, recordBuffer));
}

void TKDBCursorFilters::DeleteRecordFromFilters(std::int32_t recordNumber) {
  if (!FFiltersInEffect) return;
  if (recordNumber <= FRangeBitmap.BitCount()) FRangeBitmap.ClearBit(recordNumber);
  for (auto& f : filters_)
    if (f->Active && recordNumber <= f->Records.BitCount()) f->Records.ClearBit(recordNumber);
  // Lowered without checking whether the record was counted, so call this once per deletion and
  // for a record the filters kept. FFilterBitmap keeps its bit until the bitmaps are combined
  // again.
  if (FFilterRecordCount > 0) --FFilterRecordCount;
}

// An empty list counts as not in use. Once its last key is removed, later updates no longer add to
// it until BuildFilterKeys makes a new one.
bool TKDBCursorFilters::FilterKeysInUse() const {
  return !FFilterKeys.empty() && FFilterKeyIndexPos == host_.ActiveIndexPos();
}

// Binary search; on a miss, index is where the key would be inserted. Looking for 25 in 10, 20, 30
// compares 20, then 30, and ends with index 2.
bool TKDBCursorFilters::FindFilterKey(const std::uint8_t* key, std::size_t& index) const {
  const TKDBKeyLayout& layout = host_.ActiveKeyLayout();
  std::size_t low = 0, high = FFilterKeys.size();
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    const int c = CompareKeys(layout, FFilterKeys[mid].data(), key, layout.KeySize);
    if (c == 0) {
      index = mid;
      return true;
    }
    if (c < 0) low = mid + 1;
    else high = mid;
  }
  index = low;
  return false;
}

// Both keep the list position on the entry it stood on.
void TKDBCursorFilters::InsertFilterKey(std::vector<std::uint8_t> key) {
  std::size_t at = 0;
  if (FindFilterKey(key.data(), at)) return;  // every key is distinct: it is there already
  FFilterKeys.insert(FFilterKeys.begin() + static_cast<std::ptrdiff_t>(at), std::move(key));
  // An insert at or before the position pushes the current entry one place on: position 2 with an
  // insert at 1 becomes 3. The first key of an empty list leaves the position at 0.
  if (at <= FFilterKeyPos && FFilterKeys.size() > 1) ++FFilterKeyPos;
}

void TKDBCursorFilters::RemoveFilterKey(const std::uint8_t* key) {
  std::size_t at = 0;
  if (!FindFilterKey(key, at)) return;
  FFilterKeys.erase(FFilterKeys.begin() + static_cast<std::ptrdiff_t>(at));
  // Removing the current entry itself leaves the position on its successor, or one past the end
  // when it was the last.
  if (at < FFilterKeyPos) --FFilterKeyPos;
}

void TKDBCursorFilters::DropFilterKey(const std::uint8_t* key) {
  if (FilterKeysInUse()) RemoveFilterKey(key);
}

// Moves a changed record to its new place in the list; a null oldRecordBuffer means a new record
// with no earlier key. CombineFilterBitmaps must have run first, as FFilterBitmap decides whether
// the record goes in.
void TKDBCursorFilters::UpdateFilterKey(std::int32_t recordNumber, const std::uint8_t* recordBuffer,
                                        const std::uint8_t* oldRecordBuffer) {
  if (!FilterKeysInUse()) return;
  // The old key has to come from the old contents, since the new ones may sort elsewhere and the
  // outdated entry would stay.
  if (oldRecordBuffer != nullptr) RemoveFilterKey(KeyOf(oldRecordBuffer).data());
  if (recordNumber <= FFilterBitmap.BitCount() && FFilterBitmap.BitSet(recordNumber))
    InsertFilterKey(KeyOf(recordBuffer));
}

void TKDBCursorFilters::DeleteFilterKey(const std::uint8_t* recordBuffer) {
  if (!FilterKeysInUse()) return;
  RemoveFilterKey(KeyOf(recordBuffer).data());
}

}  // namespace kdb
