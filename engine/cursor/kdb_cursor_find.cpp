// Cursor searches: Find on the active index (exact, nearest, partial),
// Locate on any fields (through an index that leads with them, else through
// a temporary filter), and the range of the active index.
//
// Nearest rule: the cursor ends on the first visible key not below the
// search key (compared over the compare length, the rest of the key filled
// with the lowest values), or on the last visible record when there is none.

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_md5.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_cursor_read.h"
#include "engine/cursor/kdb_sound_slots.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"
#include "engine/cursor/kdb_sql_services.h"

namespace kdb {

namespace {

using ReadOperation = TKDBCursorReadOperation;

constexpr uint8_t kTypeString = 1;

// True when a comparison over length bytes ends inside the text of a string
// field that compares under a collation, case counting: a search on the
// first characters of that field.
bool EndsInsideCollatedText(const TKDBKeyLayout& layout, size_t length) {
  if (layout.LocaleID == 0 || layout.KeyCaseInsensitive || layout.FullText) return false;
  size_t p = 0;
  for (const TKDBKeyField& f : layout.Fields) {
    const size_t end = p + 1 + GetFieldKeySize(f.DataType, f.DataSize);
    if (length < end) return f.DataType == kTypeString && length > p + 1;
    p = end;
  }
  return false;
}

// Whether two keys match over length bytes when case is not counted: their
// string segments compared upper-cased under the locale.
bool EqualButForCase(const TKDBKeyLayout& layout, const uint8_t* a, const uint8_t* b,
                     size_t length) {
  TKDBKeyBuffer x{}, y{};
  std::memcpy(x.data(), a, layout.KeySize);
  std::memcpy(y.data(), b, layout.KeySize);
  size_t p = 0;
  for (const TKDBKeyField& f : layout.Fields) {
    const size_t size = GetFieldKeySize(f.DataType, f.DataSize);
    if (f.DataType == kTypeString) {
      for (uint8_t* key : {x.data(), y.data()}) {
        char* text = reinterpret_cast<char*>(key + p + 1);
        std::string upper(text, strnlen(text, size));
        LocaleUpperCase(layout.LocaleID, upper);
        std::memcpy(text, upper.data(), upper.size());
      }
    }
    p += 1 + size;
  }
  return kdb::CompareKeys(layout, x.data(), y.data(), length) == 0;
}

}  // namespace

uint16_t TKDBCursor::KeyCompareLength(int fieldCount) const {
  unsigned length = 0;
  const int n = std::min<int>(fieldCount, int(FKeyLayout.Fields.size()));
  for (int i = 0; i < n; ++i)
    length += GetFieldKeySize(FKeyLayout.Fields[size_t(i)].DataType, FKeyLayout.Fields[size_t(i)].DataSize) + 1u;
  return uint16_t(length);
}

// The search of Find over a prepared key. Nearest: the first visible key not
// below the key (the range's first key when the key lies before the range);
// past every visible key the position is the last one with EOF set. Exact: a
// visible key equal over the compare length, else the position is kept.
bool TKDBCursor::FindKey(const uint8_t* key, uint16_t compareLength, bool nearest, bool keepCrack) {
  if (compareLength == 0) compareLength = FKeyLayout.KeySize;
  if (RecordCount() == 0) {
    ClearNavPosition();
    return false;
  }
  const bool wasBOF = FBOF, wasEOF = FEOF;
  // A cursor in the crack before the first (after the last) record stays
  // there when the search lands on that record: its next move then reads it
  // instead of passing over it.
  auto keepTheCrack = [&] {
    if (!keepCrack) return;
    if (wasBOF) {
      SkipRecords(-1);
      if (!FBOF) SkipRecords(1);
    } else {
      FBOF = false;
    }
    if (wasEOF) {
      SkipRecords(1);
      if (!FEOF) SkipRecords(-1);
    } else {
      FEOF = false;
    }
  };
  if (FilterKeysUsable()) {
    // Through the filter-key list: the search is in memory, the position
    // one exact descent.
    bool equal = false, pastEnd = false;
    const TFilterKeyMove move = PositionOnFilterKey([&] {
      const auto& keys = FNavFilters->FilterKeys();
      size_t index = 0;
      FNavFilters->FindFilterKey(key, index);
      pastEnd = index >= keys.size();
      if (pastEnd) {
        equal = false;
        return keys.size() - 1;
      }
      equal = CompareKeys(keys[index].data(), key, compareLength) == 0;
      if (!equal && EndsInsideCollatedText(FKeyLayout, compareLength)) {
        // As below: the keys that match but for case may hide the one
        // that matches with it.
        for (size_t i = index; i < keys.size() && EqualButForCase(FKeyLayout, keys[i].data(), key, compareLength);
             ++i) {
          if (CompareKeys(keys[i].data(), key, compareLength) == 0) {
            equal = true;
            return i;
          }
        }
      }
      return index;
    }, [&] { return nearest || equal; });
    if (move != TFilterKeyMove::NotUsed) {
      if (move == TFilterKeyMove::Cleared) return false;
      if (move == TFilterKeyMove::Positioned && pastEnd) FEOF = true;
      keepTheCrack();
      return move == TFilterKeyMove::Positioned && equal;
    }
  }
  const uint8_t* target = key;
  if (FRangeInEffect && CompareKeys(key, FBeginBuffer.data()) < 0) target = FBeginBuffer.data();
  // An exact search that fails (or raises) goes back to the position.
  TSavedPosition saved;
  BeginLazySave(saved);
  try {
    bool retry = false;
    for (;;) {
      const bool any = SeekFirstNotBelow(target, retry);
      if (retry) continue;
      bool onVisible = any && CurrentKeyVisible();
      if (any && !onVisible && KeyInRange(FCurrentPage->GetKey(FCurKeyCounter))) {
        bool reached = false;
        onVisible = StepVisible(true, reached, retry);
        if (retry) continue;
      }
      bool equal =
          onVisible && CompareKeys(FCurrentPage->GetKey(FCurKeyCounter), key, compareLength) == 0;
      if (onVisible && !equal && EndsInsideCollatedText(FKeyLayout, compareLength)) {
        // Under a collation case decides only between texts that are
        // otherwise equal, so the keys whose first characters match, case
        // and all, need not be next to each other: "oA" sorts between "oa"
        // and "oab". Walk on over the keys that match but for case.
        TSavedPosition nearestPosition = SavePosition();
        bool reached = false;
        while (!equal &&
               EqualButForCase(FKeyLayout, FCurrentPage->GetKey(FCurKeyCounter), key, compareLength) &&
               StepVisible(true, reached, retry)) {
          equal = CompareKeys(FCurrentPage->GetKey(FCurKeyCounter), key, compareLength) == 0;
        }
        if (retry) {
          ReleasePosition(nearestPosition);
          continue;
        }
        if (equal)
          ReleasePosition(nearestPosition);
        else
          RestorePosition(nearestPosition);
      }
      if (!nearest && !equal) {
        EndLazySave(saved, true);
        keepTheCrack();
        return false;
      }
      if (onVisible) {
        FBOF = FEOF = false;
      } else {
        if (!IndexGotoLast(retry)) {
          if (retry) continue;
          EndLazySave(saved, false);
          ClearNavPosition();
          return false;
        }
        FBOF = false;
        FEOF = true;
      }
      EndLazySave(saved, false);
      keepTheCrack();
      return equal;
    }
  } catch (...) {
    EndLazySave(saved, true);
    throw;
  }
}

// The record a lookup landed on, as the current record. On an exclusive
// table read through its mapping, a record the cache does not hold is
// copied from the mapped bytes straight into the current record: a lookup
// reads one record and goes elsewhere for the next, so passing it through
// the cache would only make room for it (dropping another), copy it there
// and copy it again. A record the cache holds may be newer than the file
// and is read from the cache; nothing else can change an exclusive file.
// A live record whose data does not match its checksum, and every table
// whose records need more than their bytes (BLOBs, cached updates, repair,
// results), go through the cache, which judges and reports them.
//
// A shared table's record is read the same way when the lookup holds the
// read lock already because its descent missed the index cache (taking the
// lock found another workstation's changes and dropped what the caches held
// of them): from the mapping the lock opened, or with one positioned read
// into the current record where there is none. At random over a table many
// times the cache's size, the cache hardly ever holds the next record, and
// passing it through would cost a buffer taken from another record, a copy
// there and one back. A lookup whose leaf the cache held goes on through
// the cache, where a record read again and again stays, needing neither
// lock nor read; and what the cache holds (this session's change in a
// transaction may be newer than the file) is always read from it.
void TKDBCursor::RefreshFoundRecord(int direction) {
  const int32_t number = PhysicalRecordNumber();
  const int size = PhysicalRecordSize();
  if (!FLookupRead || number <= 0 || !RecordSlotsMappable()) return RefreshCurrentRecord(direction);
  const bool shared = !FDataFile->Exclusive();
  if (shared && (FTableManager == nullptr || FTableManager->StrictChangeDetection() ||
                 !FTableManager->CallerHoldsReadLock()))
    return RefreshCurrentRecord(direction);
  if (number > FDataFile->IOBlocksUsed() || FDataFile->CachedBuffer(number) != nullptr)
    return RefreshCurrentRecord(direction);
  const uint8_t* bytes = FDataFile->PinMappedBlocks(number, 1);
  if (bytes == nullptr) {
    if (!shared || !ReadFoundSharedRecord(number, size)) RefreshCurrentRecord(direction);
    return;
  }
  bool sound = true;
  {
    struct Unpin {
      TKDBDataFile& file;
      ~Unpin() { file.UnpinMappedBlocks(); }
    } unpin{*FDataFile};
    // A status neither live nor deleted is damage, which the cache reports.
    if (bytes[0] != kdbRecordLive) {
      sound = bytes[0] == kdbRecordDeleted;
    } else {
      // A slot whose bytes hash as they did when they last matched their
      // digest is not digested again: lookups come back to the same
      // records, and the digest is the largest part of reading one.
      std::vector<uint64_t>* slots = SoundSlotsFor(number);
      uint64_t* memo = slots != nullptr ? &(*slots)[size_t(number)] : nullptr;
      const uint64_t hash = memo != nullptr ? SoundSlotHash(bytes, size_t(size)) : 0;
      if (memo == nullptr || *memo != hash) {
        sound = DigestsEqual(CalcBufferDigest(bytes + kRecordHeaderSize, size_t(size - kRecordHeaderSize)),
                             DigestFromBytes(bytes + 9));
        if (sound && memo != nullptr) *memo = hash;
      }
    }
    if (sound) std::memcpy(FCurrentRecord->Buffer(), bytes, FRecordSize);
  }
  if (!sound) return RefreshCurrentRecord(direction);
  // As a read through the cache marks the record it hands out.
  if (FCurrentRecord->Buffer()[0] != kdbRecordDeleted) PutLEInt32(FCurrentRecord->Buffer() + 1, number);
  FCurrentRecord->SetSize(FRecordSize);
  FCurrentRecord->SetNumber(number);
}

bool TKDBCursor::ReadFoundSharedRecord(int32_t number, int size) {
  // Records larger than this go through the cache.
  constexpr int kMaxDirectRecord = 4096;
  if (size > kMaxDirectRecord) return false;
  uint8_t bytes[kMaxDirectRecord];
  if (FDataFile->ReadScanBlocks(number, 1, bytes) != 1) return false;
  // A live record whose data does not match its checksum, or a slot whose
  // status is neither live nor deleted, is left to the cache, which reports
  // it.
  if (bytes[0] == kdbRecordLive
          ? !DigestsEqual(CalcBufferDigest(bytes + kRecordHeaderSize, size_t(size - kRecordHeaderSize)),
                          DigestFromBytes(bytes + 9))
          : bytes[0] != kdbRecordDeleted)
    return false;
  std::memcpy(FCurrentRecord->Buffer(), bytes, FRecordSize);
  // As a read through the cache marks the record it hands out.
  if (bytes[0] != kdbRecordDeleted) PutLEInt32(FCurrentRecord->Buffer() + 1, number);
  FCurrentRecord->SetSize(FRecordSize);
  FCurrentRecord->SetNumber(number);
  return true;
}

bool TKDBCursor::Find(bool keyProvided, const uint8_t* buffer, int searchFieldCount, bool isSoftSeek,
                      uint16_t partialLength, uint8_t* newRecordBuffer) {
  if (buffer == nullptr || IsPhysicalNavigation()) return false;
  ReadOperation read(*this);
  // Only a search that hands out its record reads it from the mapping.
  struct LookupRead {
    bool& flag;
    ~LookupRead() { flag = false; }
  } lookupRead{FLookupRead};
  FLookupRead = newRecordBuffer != nullptr;
  TKDBKeyBuffer key;  // filled below (KeySize bytes)
  if (keyProvided)
    std::memcpy(key.data(), buffer, FKeyLayout.KeySize);
  else
    GetKeyValues(buffer, key.data());
  const int fieldCount = int(FKeyLayout.Fields.size());
  bool found = false;
  uint16_t compareLength = 0;
  if ((searchFieldCount > 0 && searchFieldCount < fieldCount) || !FKeyLayout.KeyUnique ||
      (searchFieldCount == 0 && partialLength > 0)) {
    if (!FKeyLayout.KeyUnique && searchFieldCount == 0 && partialLength == 0) searchFieldCount = fieldCount;
    compareLength = uint16_t((partialLength > 0 ? partialLength + 1 : 0) + KeyCompareLength(searchFieldCount));
    FillLowKey(FKeyLayout, BuildLocaleCharMap(FLocaleID), key.data(), compareLength);
    FindKey(key.data(), compareLength, true);
    found = RecordCount() > 0 && !(FBOF && FEOF) &&
            CompareKeys(FCurrentPage->GetKey(FCurKeyCounter), key.data(), compareLength) == 0;
  } else {
    found = FindKey(key.data(), FKeyLayout.KeySize, isSoftSeek);
  }
  const bool wasEof = FEOF;
  RefreshFoundRecord();
  VerifyCurrentRecord(1);
  if (FEOF || wasEof) {
    GotoLastRecord();
    RefreshCurrentRecord(2);
    VerifyCurrentRecord(2);
  }
  if (found && !isSoftSeek) {
    TKDBKeyBuffer current;  // GetKeyValues fills KeySize bytes
    GetKeyValues(FCurrentRecord->Buffer(), current.data());
    found = !(FBOF || FEOF) &&
            CompareKeys(current.data(), key.data(), compareLength ? compareLength : FKeyLayout.KeySize) == 0;
  }
  if (newRecordBuffer) GetCurrentRecord(newRecordBuffer, false);
  return found;
}

bool TKDBCursor::CompareCurrentRecordToKey(const uint8_t* keyBuffer, uint16_t compareLength) {
  TKDBKeyBuffer current;  // GetKeyValues fills KeySize bytes
  GetKeyValues(FCurrentRecord->Buffer(), current.data());
  return CompareKeys(keyBuffer, current.data(), compareLength) == 0;
}

bool TKDBCursor::ExactFind(const uint8_t* recordBuffer, uint8_t* newRecordBuffer) {
  if (recordBuffer == nullptr || IsPhysicalNavigation()) return false;
  TKDBKeyBuffer key;  // GetKeyValues fills KeySize bytes
  GetKeyValues(recordBuffer, key.data());
  const uint16_t length = uint16_t(FKeyLayout.KeySize - (FKeyLayout.KeyUnique ? 0 : 4));
  if (!FKeyLayout.KeyUnique) FillLowKey(FKeyLayout, BuildLocaleCharMap(FLocaleID), key.data(), length);
  bool retry = false;
  bool any = false;
  TSavedPosition saved;
  BeginLazySave(saved);
  try {
    do {
      any = SeekFirstNotBelow(key.data(), retry);
      if (!retry && !(any && CompareKeys(FCurrentPage->GetKey(FCurKeyCounter), key.data(), length) == 0)) {
        EndLazySave(saved, true);
        return false;
      }
    } while (retry);
  } catch (...) {
    EndLazySave(saved, true);
    throw;
  }
  EndLazySave(saved, false);
  FBOF = FEOF = false;
  RefreshCurrentRecord(0);
  if (newRecordBuffer) std::memcpy(newRecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  return true;
}

bool TKDBCursor::CompareFind(const uint8_t* recordBuffer, int searchFieldCount) {
  if (recordBuffer == nullptr || IsPhysicalNavigation()) return false;
  TKDBKeyBuffer key;  // GetKeyValues fills KeySize bytes
  GetKeyValues(recordBuffer, key.data());
  bool result = false;
  const int fieldCount = int(FKeyLayout.Fields.size());
  if (searchFieldCount > 0 && searchFieldCount < fieldCount) {
    const uint16_t length = KeyCompareLength(searchFieldCount);
    FillLowKey(FKeyLayout, BuildLocaleCharMap(FLocaleID), key.data(), length);
    FindKey(key.data(), length, true);
    result = RecordCount() > 0 && !(FBOF && FEOF) &&
             CompareKeys(FCurrentPage->GetKey(FCurKeyCounter), key.data(), length) <= 0;
  } else {
    result = FindKey(key.data(), 0, true);
  }
  if (FEOF && !FBOF) GotoLastRecord();
  RefreshCurrentRecord(0);
  return result;
}

// ---- indexes for a list of fields ----

bool TKDBCursor::IndexAvailableForFields(uint16_t numberOfFields, const uint16_t* fields,
                                         bool isCaseInsensitive, bool matchDescending,
                                         uint8_t& indexPos) const {
  if (FIndexFile == nullptr || numberOfFields == 0) return false;
  bool stringField = false;
  for (uint16_t i = 0; i < numberOfFields; ++i) {
    const TKDBFieldDefinition* f = FieldDefinition(fields[i]);
    if (f != nullptr && f->DataType == kTypeString) stringField = true;
  }
  for (unsigned p = 0; p <= FIndexFile->IndexCount(); ++p) {
    const TKDBIndexDefinition& d = FIndexFile->GetIndexDefinition(p);
    if (d.KeyFieldCount < numberOfFields) continue;
    if (matchDescending && d.KeyDescending) continue;
    if (stringField && d.KeyCaseInsensitive != isCaseInsensitive) continue;
    bool match = true;
    for (uint16_t i = 0; i < numberOfFields && match; ++i)
      match = d.KeyFields[i] == fields[i] && !(matchDescending && d.KeyDescendingFields[i]);
    if (match) {
      indexPos = uint8_t(p);
      return true;
    }
  }
  return false;
}

// ---- Locate ----

bool TKDBCursor::Locate(uint16_t numberOfFields, const uint16_t* fields, const uint8_t* recordBuffer,
                        bool isCaseInsensitive, uint16_t lastPartialLength, uint8_t* newRecordBuffer) {
  if (recordBuffer == nullptr || numberOfFields == 0) return false;
  ReadOperation read(*this);
  const std::vector<uint8_t> bookmark = GetBookmark();
  const bool hadRecord = !(FBOF || FEOF);
  bool found = false;
  uint8_t p = 0;
  if (IndexAvailableForFields(numberOfFields, fields, isCaseInsensitive, false, p) &&
      (!FRangeInEffect || p == FIndexPos)) {
    // By index: one search on the index that leads with the fields.
    const uint8_t active = FIndexPos;
    ChangeIndexPos(p);
    try {
      TKDBKeyBuffer key;  // GetKeyValues fills KeySize bytes
      GetKeyValues(recordBuffer, key.data());
      int searchFields = lastPartialLength > 0 ? numberOfFields - 1 : numberOfFields;
      const bool partial = lastPartialLength > 0 || searchFields < int(FKeyLayout.Fields.size()) ||
                           !FKeyLayout.KeyUnique;
      uint16_t compareLength = 0;
      if (partial) {
        compareLength = uint16_t((lastPartialLength > 0 ? lastPartialLength + 1 : 0) + KeyCompareLength(searchFields));
        FillLowKey(FKeyLayout, BuildLocaleCharMap(FLocaleID), key.data(), compareLength);
        FindKey(key.data(), compareLength, true);
        found = RecordCount() > 0 && !(FBOF && FEOF) && !FEOF &&
                CompareKeys(FCurrentPage->GetKey(FCurKeyCounter), key.data(), compareLength) == 0;
      } else {
        found = FindKey(key.data(), 0, false);
      }
      const int32_t recordNumber = found ? PhysicalRecordNumber() : 0;
      if (recordNumber > 0) ReadRecord(recordNumber, false, true, FCurrentRecord->Buffer(), 0);
      ChangeIndexPos(active);
      if (found) {
        FCurRecordNumber = recordNumber;
        if (IsPhysicalNavigation()) {
          found = RecordVisible(recordNumber);
          FBOF = FEOF = !found;
          if (found) FBOF = FEOF = false;
        } else {
          TKDBKeyBuffer activeKey;  // GetKeyValues fills KeySize bytes
          GetKeyValues(FCurrentRecord->Buffer(), activeKey.data());
          found = FindKey(activeKey.data(), 0, false);
        }
      }
    } catch (...) {
      ChangeIndexPos(active);
      throw;
    }
  } else {
    // By filter: the matching records as a temporary filter.
    std::vector<const TKDBFieldDefinition*> defs;
    for (uint16_t i = 0; i < numberOfFields; ++i) {
      const TKDBFieldDefinition* f = FieldDefinition(fields[i]);
      if (f == nullptr) return false;
      defs.push_back(f);
    }
    // Records match when their keys over the located fields compare equal
    // the way an index on those fields would compare them: under the
    // table's collation, upper-cased when case-blind, and the last string
    // field over its first lastPartialLength characters. So Locate answers
    // the same whether or not an index leads with the fields.
    TKDBKeyLayout layout;
    layout.KeyUnique = true;
    layout.KeyCaseInsensitive = isCaseInsensitive;
    layout.LocaleID = FLocaleID;
    for (const TKDBFieldDefinition* f : defs) layout.Fields.push_back(MakeKeyField(*f, false));
    layout.KeySize = layout.CalcKeySize();
    size_t compareLength = layout.KeySize;
    if (lastPartialLength > 0 && defs.back()->DataType == kTypeString) {
      const size_t lastSize = GetFieldKeySize(*defs.back());
      compareLength -= lastSize - std::min<size_t>(lastPartialLength, lastSize);
    }
    auto wanted = std::make_shared<TKDBKeyBuffer>();
    kdb::GetKeyValues(layout, recordBuffer, wanted->data());
    auto matches = [layout, wanted, compareLength](const uint8_t* record) {
      TKDBKeyBuffer key;  // GetKeyValues fills KeySize bytes
      kdb::GetKeyValues(layout, record, key.data());
      return kdb::CompareKeys(layout, wanted->data(), key.data(), compareLength) == 0;
    };
    TKDBCursorFilters& filters = Filters();
    const int32_t handle = filters.AddFilter(nullptr, nullptr, matches, isCaseInsensitive);
    try {
      filters.ActivateFilter(handle);
      RefreshRangeAndFilters();
      if (RecordCount() > 0) {
        GotoFirstRecord();
        if (!(FBOF && FEOF)) {
          FBOF = FEOF = false;
          RefreshCurrentRecord(1);
          VerifyCurrentRecord(1);
          found = RecordCount() > 0 && !(FBOF || FEOF);
        }
      }
    } catch (...) {
      filters.DropFilter(handle);
      RefreshRangeAndFilters();
      throw;
    }
    filters.DropFilter(handle);
    RefreshRangeAndFilters();
  }
  if (found) {
    RefreshCurrentRecord(0);
    if (newRecordBuffer) GetCurrentRecord(newRecordBuffer, false);
    return true;
  }
  // Back to where the cursor was (the next record when that one is gone).
  if (hadRecord) {
    SetToBookmark(bookmark.data(), true);
  } else {
    SetToBegin();
  }
  return false;
}

// ---- ranges ----

void TKDBCursor::SetRange(bool keysProvided, const uint8_t* beginBuffer, int beginFieldCount,
                          const uint8_t* endBuffer, int endFieldCount) {
  if (IsPhysicalNavigation()) return;
  ReadOperation read(*this);
  const int fieldCount = int(FKeyLayout.Fields.size());
  const auto charMap = BuildLocaleCharMap(FLocaleID);
  auto makeKey = [&](const uint8_t* buffer, int count, bool high, TKDBKeyBuffer& key) {
    key.fill(0);
    if (buffer != nullptr) {
      if (keysProvided)
        std::memcpy(key.data(), buffer, FKeyLayout.KeySize);
      else
        GetKeyValues(buffer, key.data());
    }
    if ((count > 0 && count < fieldCount) || !FKeyLayout.KeyUnique) {
      const uint16_t length = KeyCompareLength(count > 0 ? count : fieldCount);
      if (high)
        FillHighKey(FKeyLayout, charMap, key.data(), length);
      else
        FillLowKey(FKeyLayout, charMap, key.data(), length);
    }
  };
  TKDBKeyBuffer begin{}, end{};
  makeKey(beginBuffer, beginFieldCount, false, begin);
  makeKey(endBuffer, endFieldCount, true, end);
  SetBeginKey(begin.data());
  SetEndKey(end.data());
  FRangeInEffect = true;
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TKDBCursor::ResetRange() {
  ReadOperation read(*this);
  ClearRange();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

}  // namespace kdb
