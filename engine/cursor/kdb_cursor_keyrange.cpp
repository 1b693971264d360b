// Key ranges of the filter optimiser: choosing an index for a column,
// counting the keys between two bounds from the lower-key counts of the
// B-tree, and marking their record numbers; then the full-text search over
// the words of one value and over the full-text index.
//
// A bound is a key compared over its first bytes only (the null flag, or the
// null flag and a few characters of a text), so no artificial neighbour key
// has to be built: "above 5" is "the first key whose leading bytes compare
// above those of 5", found by the same comparison the index orders by.

#include <algorithm>
#include <cstring>

#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_cursor_read.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/data/kdb_engine_hooks.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"

namespace kdb {

// ---- the active index kept over other work ----

TKDBCursor::TKDBIndexRestore::TKDBIndexRestore(TKDBCursor& cursor)
    : c_(cursor), indexPos_(cursor.FIndexPos), slot_(cursor.FCurKeyCounter), sequence_(cursor.FSequenceNumber),
      bof_(cursor.FBOF), eof_(cursor.FEOF) {
  if (c_.FCurrentPage && c_.FCurrentPage->NumberOfKeys() > 0 && c_.FIndexFile) {
    page_ = std::make_unique<TKDBPage>(*c_.FIndexFile);
    page_->Copy(*c_.FCurrentPage);
    page_->SetNumber(c_.FCurrentPage->Number());
  }
}

TKDBCursor::TKDBIndexRestore::~TKDBIndexRestore() {
  if (c_.FIndexPos != indexPos_) c_.SetActiveIndex(indexPos_);
  if (page_) {
    c_.CopyToCurrentPage(*page_, slot_);
  } else {
    c_.ClearPosition();
    c_.FCurKeyCounter = slot_;
  }
  c_.FSequenceNumber = sequence_;
  c_.FBOF = bof_;
  c_.FEOF = eof_;
}

// ---- choosing the index ----

bool TKDBCursor::ChangeToIndexForFields(uint16_t fieldNum, bool caseInsensitive, bool anyIndex) {
  if (FIndexFile == nullptr || fieldNum == 0) return false;
  const TKDBFieldDefinition* field = nullptr;
  for (int pos = 1; pos <= PhysicalFieldCount(); ++pos) {
    const TKDBFieldDefinition* f = GetPhysicalFieldDefinitionByPos(pos);
    if (f && f->FieldNum == fieldNum) field = f;
  }
  const bool isString = field && field->DataType == kdbString;
  int best = -1;
  uint16_t bestSize = 0;
  for (unsigned p = 0; p <= FIndexFile->IndexCount(); ++p) {
    const TKDBIndexDefinition& d = FIndexFile->GetIndexDefinition(p);
    if (d.KeyFieldCount == 0 || d.KeyFields[0] != fieldNum) continue;
    if (!anyIndex && isString && d.KeyCaseInsensitive != caseInsensitive) continue;
    if (best < 0 || d.KeySize < bestSize) {
      best = int(p);
      bestSize = d.KeySize;
    }
  }
  if (best < 0) return false;
  if (FIndexPos != uint8_t(best)) SetActiveIndex(uint8_t(best));
  return true;
}

bool TKDBCursor::ActiveIndexKeepsStatistics() const {
  if (FIndexFile == nullptr || FIndexPos == kRecordNumberOrder || FIndexPos == kNoIndexLoaded) return false;
  return !FIndexFile->GetIndexDefinition(FIndexPos).NoKeyStatistics;
}

int TKDBCursor::CompareKeyPrefix(const uint8_t* a, const uint8_t* b, size_t length) const {
  if (!FKeyLayout.FullText) return kdb::CompareKeys(FKeyLayout, a, b, length);
  // Null flag and field number, then as many characters of the word as the
  // length reaches, then the record ID.
  int r = std::memcmp(a, b, std::min<size_t>(3, length));
  if (r != 0 || length <= 3) return (r > 0) - (r < 0);
  const size_t chars = std::min<size_t>(length - 3, kFullTextWordSize);
  r = LocaleCompareStr(FKeyLayout.LocaleID, reinterpret_cast<const char*>(a + 3),
                       reinterpret_cast<const char*>(b + 3), false, chars);
  if (r != 0 || length <= 64) return (r > 0) - (r < 0);
  r = std::memcmp(a + 64, b + 64, std::min<size_t>(length - 64, 4));
  return (r > 0) - (r < 0);
}

// ---- counting ----

bool TKDBCursor::CountKeysBelow(const uint8_t* key, size_t length, bool orEqual, int64_t& count) {
  count = 0;
  auto below = [&](const uint8_t* k) {
    const int c = CompareKeyPrefix(k, key, length);
    return orEqual ? c <= 0 : c < 0;
  };
  TKDBPage* page = nullptr;
  bool retry = false;
  if (!GetRootPage(page, retry)) return !retry;
  for (;;) {
    // The last slot whose (first) key is below: the keys of the slots before
    // it are all below, those after it none.
    uint32_t lo = 1, hi = page->NumberOfKeys(), last = 0;
    while (lo <= hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (below(page->GetKey(mid))) {
        last = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    if (page->IsLeaf()) {
      count += last;
      PutPage(page);
      return true;
    }
    if (last == 0) {
      PutPage(page);
      return true;
    }
    count += page->GetPageKeyCount(last);
    const int32_t child = page->GetRecordNumber(last);
    PutPage(page);
    if (!GetChildPage(child, page)) return false;
  }
}

int32_t TKDBCursor::CountKeysInRange(const TKDBKeyBound& low, const TKDBKeyBound& high, bool skipNulls) {
  if (!ActiveIndexKeepsStatistics()) return 0;
  const uint8_t nonNull = FKeyLayout.FullText ? 0 : 1;
  for (;;) {
    // Positions are counted as keys before: [first, end).
    int64_t first = 0, end = 0, nullFirst = 0, nullEnd = 0;
    bool ok = true;
    if (low.Key) ok = CountKeysBelow(low.Key, low.Length, !low.Inclusive, first);
    if (ok && high.Key) ok = CountKeysBelow(high.Key, high.Length, high.Inclusive, end);
    else if (ok) ok = CountKeysBelow(&nonNull, 0, true, end);  // every key
    if (ok && skipNulls && !FKeyLayout.FullText) {
      const uint8_t nullKey = 0;
      ok = CountKeysBelow(&nullKey, 1, false, nullFirst) && CountKeysBelow(&nullKey, 1, true, nullEnd);
    }
    if (!ok) continue;  // another process changed the index: count again
    int64_t n = std::max<int64_t>(0, end - first);
    if (skipNulls) n -= std::max<int64_t>(0, std::min(end, nullEnd) - std::max(first, nullFirst));
    return int32_t(std::clamp<int64_t>(n, 0, INT32_MAX));
  }
}

// ---- marking ----

bool TKDBCursor::SeekLowBound(const TKDBKeyBound& low, bool& retry) {
  retry = false;
  if (!low.Key) return GotoFirstKey(retry);
  // Down to the leaf that may hold the first key not below the bound.
  TKDBPage* page = nullptr;
  if (!GetRootPage(page, retry)) return false;
  for (;;) {
    uint32_t lo = 1, hi = page->NumberOfKeys(), last = 0;
    while (lo <= hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (CompareKeyPrefix(page->GetKey(mid), low.Key, low.Length) < 0) {
        last = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    if (page->IsLeaf()) {
      CopyToCurrentPage(*page, std::max<uint32_t>(last, 1));
      PutPage(page);
      break;
    }
    const int32_t child = page->GetRecordNumber(std::max<uint32_t>(last, 1));
    PutPage(page);
    if (!GetChildPage(child, page)) {
      retry = true;
      return false;
    }
  }
  // Forward to the first key that passes the bound.
  for (;;) {
    const int c = CompareKeyPrefix(FCurrentPage->GetKey(FCurKeyCounter), low.Key, low.Length);
    if (low.Inclusive ? c >= 0 : c > 0) return true;
    if (!StepForward(retry)) return false;
  }
}

void TKDBCursor::ScanKeyRange(const TKDBKeyBound& low, const TKDBKeyBound& high, bool skipNulls,
                              TKDBBitmap& bitmap) {
  if (bitmap.BitCount() < PhysicalRecordsUsed()) bitmap.SetBitCount(PhysicalRecordsUsed());
  for (;;) {
    bool retry = false;
    std::vector<int32_t> numbers;
    if (SeekLowBound(low, retry)) {
      do {
        const uint8_t* key = FCurrentPage->GetKey(FCurKeyCounter);
        if (high.Key) {
          const int c = CompareKeyPrefix(key, high.Key, high.Length);
          if (high.Inclusive ? c > 0 : c >= 0) break;
        }
        if (skipNulls && !FKeyLayout.FullText && key[0] == 0) continue;
        numbers.push_back(CurrentSlotRecordNumber());
      } while (StepForward(retry));
    }
    if (retry) continue;  // another process changed the index: walk again
    for (int32_t n : numbers) {
      if (n > bitmap.BitCount()) bitmap.SetBitCount(n);
      bitmap.SetBit(n);
    }
    return;
  }
}

// ---- full-text search ----

std::vector<std::string> TKDBCursor::TextSearchWords(uint16_t fieldNum, const std::string& searchText) {
  std::vector<std::string> words;
  const TKDBFieldDefinition* field = GetPhysicalFieldDefinitionByNumber(fieldNum);
  const auto& hooks = FTableManager->EngineManager();
  TKDBLocaleStringList list(FLocaleID);
  hooks.BuildWordList(ProperTableName(), field->FieldName, searchText.data(), searchText.size(), list,
                      TextSpaceChars(), TextIncludeChars(), true, true);
  const TKDBLocaleStringList& stops = TextStopWords();
  for (size_t i = 0; i < list.Count(); ++i) {
    std::string w = list.Strings(i);
    const bool prefix = !w.empty() && w.back() == '*';
    if (prefix) {
      // A run of stars ends the prefix at its first one.
      w.erase(w.find('*'));
    } else if (stops.IndexOf(w) >= 0) {
      continue;
    }
    if (w.find('*') != std::string::npos) w.erase(w.find('*'));
    if (w.empty() && !prefix) continue;
    LocaleUpperCase(FLocaleID, w);
    if (w.size() > kFullTextWordSize - 1) w.resize(kFullTextWordSize - 1);
    words.push_back(prefix ? w + "*" : w);
  }
  return words;
}

std::map<std::string, int32_t> TKDBCursor::TextWordCounts(uint16_t fieldNum, const char* value, size_t length) {
  std::map<std::string, int32_t> counts;
  if (length == 0) return counts;
  const TKDBFieldDefinition* field = GetPhysicalFieldDefinitionByNumber(fieldNum);
  const auto& hooks = FTableManager->EngineManager();
  const std::string text = hooks.TextIndexFilter(ProperTableName(), field->FieldName, value, length);
  TKDBLocaleStringList list(FLocaleID);
  hooks.BuildWordList(ProperTableName(), field->FieldName, text.c_str(), text.size(), list, TextSpaceChars(),
                      TextIncludeChars(), true, false);
  // Stop words are left out as the index leaves them out, so that a prefix
  // finds the same records with and without the index.
  const TKDBLocaleStringList& stops = TextStopWords();
  for (size_t i = 0; i < list.Count(); ++i) {
    std::string w = list.Strings(i);
    if (w.empty() || stops.IndexOf(w) >= 0) continue;
    LocaleUpperCase(FLocaleID, w);
    if (w.size() > kFullTextWordSize - 1) w.resize(kFullTextWordSize - 1);
    counts[w] += int32_t(list.Objects(i));
  }
  return counts;
}

namespace {

bool StartsWith(int32_t localeID, const std::string& word, const std::string& prefix) {
  if (word.size() < prefix.size()) return false;
  return LocaleCompareStr(localeID, word.c_str(), prefix.c_str(), true, prefix.size()) == 0;
}

// The full-text index's key range of one search word of a field: a whole
// word compares with the zero after it, a prefix ("wor*") without.
struct TWordBound {
  TWordBound(uint16_t fieldNum, const std::string& searchWord) : Key(kFullTextKeySize, 0) {
    const bool prefix = searchWord.back() == '*';
    const size_t length = searchWord.size() - (prefix ? 1 : 0);
    Key[0] = 1;
    WordToKey(fieldNum, &Key[1]);
    std::memcpy(&Key[3], searchWord.data(), length);
    Bound = TKDBCursor::TKDBKeyBound{Key.data(), uint16_t(3 + length + (prefix ? 0 : 1)), true};
  }
  TWordBound(const TWordBound&) = delete;
  TWordBound& operator=(const TWordBound&) = delete;
  std::vector<uint8_t> Key;
  TKDBCursor::TKDBKeyBound Bound{};
};

}  // namespace

bool TKDBCursor::TextSearch(uint16_t fieldNum, const std::string& searchText, const char* value, size_t length) {
  const std::vector<std::string> words = TextSearchWords(fieldNum, searchText);
  if (words.empty()) return true;
  const std::map<std::string, int32_t> counts = TextWordCounts(fieldNum, value, length);
  for (const std::string& w : words) {
    bool found = false;
    if (w.back() == '*') {
      const std::string prefix = w.substr(0, w.size() - 1);
      for (const auto& [word, n] : counts)
        if (StartsWith(FLocaleID, word, prefix)) found = true;
    } else {
      found = counts.count(w) > 0;
    }
    if (!found) return false;
  }
  return true;
}

int32_t TKDBCursor::TextOccurs(uint16_t fieldNum, const std::string& searchText, const char* value, size_t length) {
  std::vector<std::string> words = TextSearchWords(fieldNum, searchText);
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  const std::map<std::string, int32_t> counts = TextWordCounts(fieldNum, value, length);
  int64_t total = 0;
  for (const std::string& w : words) {
    if (w.back() == '*') {
      const std::string prefix = w.substr(0, w.size() - 1);
      for (const auto& [word, n] : counts)
        if (StartsWith(FLocaleID, word, prefix)) total += n;
    } else if (auto it = counts.find(w); it != counts.end()) {
      total += it->second;
    }
  }
  return int32_t(std::min<int64_t>(total, INT32_MAX));
}

void TKDBCursor::BuildTextSearchBitmap(uint16_t fieldNum, const std::string& searchText, TKDBBitmap& bitmap) {
  const int32_t slots = PhysicalRecordsUsed();
  bitmap.SetBitCount(slots);
  const std::vector<std::string> words = TextSearchWords(fieldNum, searchText);
  TKDBIndexRestore keep(*this);
  if (FIndexPos != kTextIndexPos) SetActiveIndex(kTextIndexPos);
  if (words.empty()) {
    // Nothing to look for: every live record, as the record test answers.
    bitmap.ClearBits();
    for (int32_t n = 1; n <= slots; ++n) {
      std::vector<uint8_t> buffer(RecordSize());
      ReadRecord(n, false, true, buffer.data(), 1);
      if (GetRecordStatus(buffer.data()) == 0) bitmap.SetBit(n);
    }
    return;
  }
  bool first = true;
  for (const std::string& w : words) {
    const TWordBound word(fieldNum, w);
    const TKDBKeyBound& bound = word.Bound;
    TKDBBitmap one;
    one.SetBitCount(slots);
    ScanKeyRange(bound, bound, false, one);
    one.SetBitCount(slots);
    if (first) bitmap.Assign(one);
    else bitmap.AndBits(one);
    first = false;
  }
  bitmap.SetBitCount(slots);
}

int32_t TKDBCursor::GetTextSearchOptimizationCount(uint16_t fieldNum, const std::string& searchText) {
  const std::vector<std::string> words = TextSearchWords(fieldNum, searchText);
  if (words.empty()) return PhysicalRecordsUsed();
  TKDBIndexRestore keep(*this);
  if (FIndexPos != kTextIndexPos) SetActiveIndex(kTextIndexPos);
  int32_t smallest = INT32_MAX;
  for (const std::string& w : words) {
    const TWordBound word(fieldNum, w);
    smallest = std::min(smallest, CountKeysInRange(word.Bound, word.Bound, false));
  }
  return smallest;
}

}  // namespace kdb
