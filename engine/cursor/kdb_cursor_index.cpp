// Indexes added to and deleted from an existing table, the primary index
// rebuilt after a lost index file, the text dump of a tree and its space
// statistics.
//
// Building a new index (position p) under exclusive access:
//   1. the index file is copied to its backup (index backup extension)
//   2. the definition goes in; every live record slot gets its key in p
//   3. records that break a new unique index are only noted while building;
//      they leave the table (keys of the other indexes, BLOBs, slot) once
//      every slot has been seen, so a stopped or failed build has changed
//      no record
//   4. success drops the backup; a stop by the data-lost handler, or any
//      error other than a key violation, copies the backup back and re-reads
//      headers and definitions, so the table is as it was. Such an error is
//      raised: a record left out of an index must never pass for success.
//
// Dump text of one page (CR LF line ends, titles by page type 0..3):
//   "\r\n\r\n" "Root Page # " | "Internal Page # " | "External Page # " |
//              "Root/External Page # "  page number
//   "\r\n" 30 x "=" "\r\n" "Key Count: " n "\r\n" "Total Page Size: " bytes
//   "\r\n" 30 x "=" "\r\n"
//   per slot: key bytes up to the first zero, "\r\n\r\n",
//             "Row/Page Pointer: " number, "\r\n\r\n"
//   then, for an internal page, each child in slot order.

#include <cstring>
#include <vector>

#include "engine/data/kdb_database_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/lib/kdb_strings.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"
#include "engine/storage/kdb_keys.h"
#include "engine/cursor/kdb_record_buffer.h"

namespace kdb {

namespace {

constexpr uint32_t kPageHeaderBytes = 13;


// Key size of a new definition from the table's fields; sets KeyFieldCount.
uint32_t NewKeySize(TKDBTableManager& tm, TKDBIndexDefinition& d) {
  size_t fields = 0;
  while (fields < kMaxKeyFields && d.KeyFields[fields] != 0) ++fields;
  d.KeyFieldCount = uint8_t(fields);
  return tm.IndexFile().KeyFieldPartSize(d);
}

}  // namespace

// ---- facts and events ----

int TKDBCursor::IndexCount() const { return FIndexFile ? FIndexFile->IndexCount() : 0; }

bool TKDBCursor::AutoPrimaryIndex() const { return FIndexFile && FIndexFile->AutoPrimaryIndex(); }

void TKDBCursor::DoProgress(int32_t percentDone) {
  if (OnProgress) OnProgress(percentDone);
}

void TKDBCursor::DoDataLost(uint8_t cause, const std::string& contextInfo, bool& cont,
                            bool& stopAsking) {
  if (OnDataLost) OnDataLost(cause, contextInfo, cont, stopAsking);
}

int TKDBCursor::GetProgressPercent() const {
  const int step = FDatabaseManager ? FDatabaseManager->ProgressPercent() : 1;
  return step < 1 ? 1 : step;
}

// ---- adding ----

namespace {

// What one build of a new index needs beyond the cursor.
struct TIndexBuild {
  uint8_t Pos = 0;
  bool Unique = false;
  bool SuppressKeyViolation = false;
  bool Stopped = false;
  std::vector<int32_t> Violators;
};

}  // namespace

namespace {

void BuildIndexTree(TKDBCursor& c, TIndexBuild& b) {
  if (c.PhysicalRecordsUsed() <= 0) return;
  bool cont = true, stopAsking = false;
  int32_t lastProgress = 0;
  std::vector<uint8_t> record(c.RecordSize());
  TKDBKeyBuffer key{};
  c.SetActiveIndex(kRecordNumberOrder);
  for (int32_t i = 1; i <= c.PhysicalRecordsUsed(); ++i) {
    if (!c.ReadRecord(i, false, false, record.data()))
      RaiseTableError(kErrRecordsCorrupt, c.ProperTableName());
    if (GetRecordStatus(record.data()) != kdbRecordDeleted) {
      bool violation = false;
      try {
        if (c.OnIndexBuildRecord) c.OnIndexBuildRecord(i);
        c.SetActiveIndex(b.Pos);
        key.fill(0);
        kdb::GetKeyValues(c.KeyLayout(), record.data(), key.data());
        if (b.Unique && c.KeyExists(key.data())) {
          if (!b.SuppressKeyViolation) {
            RaiseEngineError(kErrKeyViolation,
                             {.DatabaseName = c.ProperDatabaseName(),
                              .TableName = c.ProperTableName(),
                              .IndexName = b.Pos == 0 ? std::string(kPrimaryIndexName)
                                                      : c.IndexFile()->GetIndexDefinition(b.Pos).IndexName});
          }
          violation = true;
        } else {
          c.InsertIndexKey(key.data(), i);
        }
      } catch (const EKDBEngineError& e) {
        // Only a key violation may cost a record; any other error ends the
        // build and the caller puts the index file back.
        if (e.ErrorCode() != kErrKeyViolation) throw;
        if (!stopAsking) c.DoDataLost(1, e.ErrorIndexName(), cont, stopAsking);
        violation = cont;
      }
      if (!cont) {
        b.Stopped = true;
        break;
      }
      if (violation) b.Violators.push_back(i);
      c.SetActiveIndex(kRecordNumberOrder);
    }
    const int32_t used = c.PhysicalRecordsUsed();
    const int32_t percent = used > 0 ? int32_t(int64_t(i) * 100 / used) : 100;
    if (percent >= lastProgress + c.GetProgressPercent()) {
      c.DoProgress(percent);
      lastProgress = percent;
    }
  }
  if (lastProgress != 100) c.DoProgress(100);
}

}  // namespace

static void AddIndex(TKDBCursor& c, TKDBIndexDefinition& d, bool primary,
                     bool suppressKeyViolation) try {
  c.CheckTransaction();
  c.CheckExclusive();
  c.CheckNotReadOnly();
  TKDBTableManager* tm = c.TableManager();
  if (tm == nullptr || !c.IsOpen()) c.CheckError(kErrNeedExclusive);
  const uint32_t part = NewKeySize(*tm, d);
  const uint32_t pageLimit = uint32_t(c.IndexPageBufferSize()) / 3;
  const std::string label = primary ? std::string(kPrimaryIndexName) : d.IndexName;
  if (part > kMaxKeyFieldsSize || part > pageLimit || (!primary && part == 0))
    RaiseEngineError(kErrInvalidKeySize, {.DatabaseName = c.ProperDatabaseName(),
                                          .TableName = c.ProperTableName(),
                                          .IndexName = label});
  d.KeySize = uint16_t(part);
  if (!primary && !d.KeyUnique) d.KeySize = uint16_t(d.KeySize + kRecordIDSuffixSize);
  if (primary) d.KeyUnique = true;

  const uint8_t savedPos = c.IndexPos();
  TKDBDatabaseManager& db = tm->DatabaseManager();
  c.InternalBackupIndex(db);
  TIndexBuild b;
  b.Unique = d.KeyUnique;
  b.SuppressKeyViolation = suppressKeyViolation;
  auto putBack = [&] { c.UndoIndexPass(db); };
  try {
    if (primary) {
      // The pages of the automatic primary index it replaces go first.
      if (tm->AutoPrimaryIndex()) {
        c.SetActiveIndex(0);
        if (const int32_t root = c.GetRootPageNumber(); root > 0) c.FreeIndexPages(root);
      }
      tm->IndexFile().AddPrimaryIndex(d);
      b.Pos = 0;
    } else {
      tm->IndexFile().AddSecondaryIndex(d);
      b.Pos = uint8_t(tm->IndexCount());
    }
    BuildIndexTree(c, b);
    if (!b.Stopped) {
      for (int32_t n : b.Violators) c.RemoveViolatingRecord(n);
      // The new index stands only once written whole: a flush left for the
      // close would fail where nothing can put the table back.
      c.FlushBuffers(true, false, true, true, c.BlobFieldCount() > 0);
    }
  } catch (...) {
    try {
      putBack();
    } catch (...) {
    }
    try {
      c.SetActiveIndex(savedPos == kNoIndexLoaded ? kRecordNumberOrder : savedPos);
    } catch (...) {
    }
    throw;
  }
  if (b.Stopped)
    putBack();
  else
    c.InternalRestoreIndex(db, true, true);
} catch (const EKDBEngineError& e) {
  RaiseNamingTable(e, c.ProperTableName(), c.ProperDatabaseName());
}

// The new index is built; the cursor takes its index position again (its
// key layout may have moved) and starts over.
void TKDBCursor::AddIndexAndRestart(TKDBIndexDefinition& d, bool primary,
                                    bool suppressKeyViolation) {
  const uint8_t savedPos = FIndexPos;
  AddIndex(*this, d, primary, suppressKeyViolation);
  ClearRange();
  FIndexPos = kNoIndexLoaded;
  ChangeIndexPos(savedPos == kNoIndexLoaded ? 0 : savedPos);
  RefreshRangeAndFilters();
  SetToBegin();
}

void TKDBCursor::AddPrimaryIndex(TKDBIndexDefinition& newIndexDefinition, bool suppressKeyViolation,
                                 bool, bool) {
  AddIndexAndRestart(newIndexDefinition, true, suppressKeyViolation);
}

void TKDBCursor::AddSecondaryIndex(TKDBIndexDefinition& newIndexDefinition,
                                   bool suppressKeyViolation, bool, bool) {
  AddIndexAndRestart(newIndexDefinition, false, suppressKeyViolation);
}

// ---- primary index rebuild ----

void TKDBCursor::RebuildPrimaryIndex() {
  WriteLockTable();
  TKDBScopeExit unlock([&] { WriteUnlockTable(); });
  // Another process that found the index file lost at the same moment may
  // have built its keys while this one waited for the lock: built again,
  // every key would be met twice (9729). A primary index with a root holds
  // them already; an empty table has none to build.
  if (FIndexFile->GetRootPageNumber(0) != 0) return;
  TKDBScopeExit flush([&] { FlushBuffers(true, false, false, true, false); });
  // The full-text settings first, from the data file's copy: the words
  // are split by them.
  TKDBTextParamsCopy kept;
  const bool textKept = DecodeTextParamsCopy(FDataFile->TextParamsCopy(), kept) && !kept.Defaults;
  if (textKept) InstallTextParamsCopy(kept);
  RebuildIndexKeys(true);
  if (textKept) WriteTextIndexParams();
  FIndexFile->SetIndexesAreDirty(true);
}

// The keys of every index the index file defines (a lost index file made
// anew from the table's copy of its definitions holds them all), built from
// the records; two records with one key of a unique index stop it (9729):
// only a repair may take a record out of the table.
void TKDBCursor::RebuildPrimaryIndexKeys() { RebuildIndexKeys(false); }

void TKDBCursor::RebuildIndexKeys(bool everyIndex) {
  RequireDataFile();
  FDataFile->SetRecordCount(0);
  const uint8_t savedPos = FIndexPos;
  TKDBScopeExit back([&] { SetActiveIndex(savedPos == kNoIndexLoaded ? kRecordNumberOrder : savedPos); });
  std::vector<uint8_t> record(FRecordSize);
  TKDBKeyBuffer key{};
  const int indexCount = everyIndex ? IndexCount() : 0;
  for (int32_t i = 1; i <= PhysicalRecordsUsed(); ++i) {
    SetActiveIndex(kRecordNumberOrder);
    if (!ReadRecord(i, false, false, record.data()))
      RaiseTableError(kErrRecordsCorrupt, ProperTableName());
    if (GetRecordStatus(record.data()) == kdbRecordDeleted) continue;
    FDataFile->IncRecordCount();
    for (int pos = 0; pos <= indexCount; ++pos) {
      SetActiveIndex(uint8_t(pos));
      key.fill(0);
      kdb::GetKeyValues(FKeyLayout, record.data(), key.data());
      if (FKeyLayout.KeyUnique && KeyExists(key.data())) DuplicateKeyError();
      InsertIndexKey(key.data(), i);
    }
    if (!everyIndex) continue;
    const auto words = TextIndexKeysOf(record.data());
    if (!words.empty()) {
      SetActiveIndex(kTextIndexPos);
      for (const auto& k : words) InsertIndexKey(k.data(), i);
    }
  }
}

// ---- deleting ----

// Every page of the tree is found first, each once and never deeper than a
// tree goes; a damaged tree whose pointers meet or go round is reported
// before any page is freed, so the free page list never takes a page twice.
void TKDBCursor::FreeIndexPages(int32_t pageNumber) {
  std::vector<int32_t> pages{pageNumber};
  std::unordered_set<int32_t> seen{pageNumber};
  std::vector<int32_t> level{pageNumber};
  for (int depth = 1; !level.empty(); ++depth) {
    if (depth > kMaxIndexLevels) IndexCorrupt();
    std::vector<int32_t> below;
    for (const int32_t number : level) {
      TKDBPage* page = FetchForChange(number);
      const bool leaf = page->IsLeaf();
      for (uint32_t s = 1; !leaf && s <= page->NumberOfKeys(); ++s) below.push_back(page->GetRecordNumber(s));
      PutPage(page);
    }
    for (const int32_t child : below) {
      if (!seen.insert(child).second) IndexCorrupt();
      pages.push_back(child);
    }
    level = std::move(below);
  }
  for (const int32_t number : pages) {
    TKDBPage* page = FetchForChange(number);
    FreeIndexPage(page);
    PutPage(page);
  }
}

void TKDBCursor::DeleteIndexByPos(uint8_t curIndexPos, bool addPrimaryIfNeeded,
                                  bool adjustIndexDefinitions) {
  if (FTableManager == nullptr) CheckError(kErrNeedExclusive);
  const bool wasAuto = FIndexFile->AutoPrimaryIndex();
  const uint8_t savedPos = FIndexPos;
  const uint8_t restorePos = savedPos == kNoIndexLoaded ? kRecordNumberOrder : savedPos;
  if (curIndexPos > 0 || !wasAuto) {
    SetActiveIndex(curIndexPos);
    const int32_t root = GetRootPageNumber();
    if (root > 0) FreeIndexPages(root);
    SetActiveIndex(restorePos <= IndexCount() || restorePos == kRecordNumberOrder ||
                           restorePos == kTextIndexPos
                       ? restorePos
                       : uint8_t(0));
  }
  FIndexFile->DeleteIndex(curIndexPos, adjustIndexDefinitions);
  if (curIndexPos == 0 && !wasAuto && addPrimaryIfNeeded) {
    SetActiveIndex(0);
    RebuildPrimaryIndexKeys();
  }
  // A position beyond the indexes left is no longer there.
  if (restorePos != kRecordNumberOrder && restorePos != kTextIndexPos && restorePos > IndexCount())
    SetActiveIndex(0);
  else
    SetActiveIndex(restorePos);
}

void TKDBCursor::DeleteIndex(const std::string& deleteIndexName) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  if (FTableManager == nullptr || !FIsOpen) CheckError(kErrNeedExclusive);
  const std::string wanted = TrimText(deleteIndexName);
  int found = -1;
  for (int pos = 0; pos <= IndexCount() && found < 0; ++pos)
    if (CompareNamesNoCase(TrimText(FIndexFile->GetIndexDefinition(uint32_t(pos)).IndexName), wanted) == 0)
      found = pos;
  if (found < 0)
    RaiseEngineError(kErrInvalidIndexName, {.DatabaseName = ProperDatabaseName(),
                                            .TableName = ProperTableName(),
                                            .IndexName = deleteIndexName});
  ClearRange();
  DeleteIndexByPos(uint8_t(found), true, true);
  FlushBuffers(false, false, true, true, false);
  FIndexPos = kNoIndexLoaded;
  ChangeIndexPos(0);
  RefreshRangeAndFilters();
  SetToBegin();
}

void TKDBCursor::DeleteAllIndexes() {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  if (FTableManager == nullptr || !FIsOpen) CheckError(kErrNeedExclusive);
  ClearRange();
  for (int pos = IndexCount(); pos >= 0; --pos) DeleteIndexByPos(uint8_t(pos), true, true);
  FlushBuffers(false, false, true, true, false);
  FIndexPos = kNoIndexLoaded;
  ChangeIndexPos(0);
  RefreshRangeAndFilters();
  SetToBegin();
}

// ---- dump ----

void TKDBCursor::DumpIndexPage(int32_t pageNumber, bool recursive, std::string& text, int level) {
  if (level > kMaxIndexLevels) return;
  std::vector<int32_t> children;
  try {
    TKDBPage* page = nullptr;
    while (!GetPage(pageNumber, page)) {
    }
    try {
      static const char* const kTitles[] = {"Root Page # ", "Internal Page # ", "External Page # ",
                                            "Root/External Page # "};
      const uint8_t type = page->PageType();
      if (type <= ptRootExternal) text += std::string("\r\n\r\n") + kTitles[type] + std::to_string(pageNumber);
      const std::string rule(30, '=');
      text += "\r\n" + rule + "\r\n" + "Key Count: " + std::to_string(page->NumberOfKeys()) + "\r\n" +
              "Total Page Size: " + std::to_string(page->CompressedSize()) + "\r\n" + rule + "\r\n";
      const size_t keySize = page->KeySettings().KeySize;
      for (uint32_t s = 1; s <= page->NumberOfKeys(); ++s) {
        const uint8_t* k = page->GetKey(s);
        const size_t len = strnlen(reinterpret_cast<const char*>(k), keySize);
        text.append(reinterpret_cast<const char*>(k), len);
        text += "\r\n\r\nRow/Page Pointer: " + std::to_string(page->GetRecordNumber(s)) + "\r\n\r\n";
        if (!page->IsLeaf()) children.push_back(page->GetRecordNumber(s));
      }
    } catch (...) {
      PutPage(page);
      throw;
    }
    PutPage(page);
  } catch (...) {
    return;  // the text so far stays
  }
  if (recursive)
    for (int32_t child : children) DumpIndexPage(child, true, text, level + 1);
}

std::string TKDBCursor::DumpIndex(uint8_t indexPosToDump) {
  ReadLockTable();
  TKDBScopeExit unlock([&] { ReadUnlockTable(); });
  const uint8_t savedPos = FIndexPos;
  TKDBScopeExit back([&] { SetActiveIndex(savedPos); });
  SetActiveIndex(indexPosToDump);
  std::string text;
  const int32_t root = GetRootPageNumber();
  if (root > 0) DumpIndexPage(root, true, text);
  return text;
}

// ---- space statistics ----

void TKDBCursor::CollectFreeSpaceStats(int32_t pageNumber, int32_t& internalCount,
                                       int64_t& internalSpace, int32_t& externalCount,
                                       int64_t& externalSpace, int level) {
  if (level > kMaxIndexLevels) IndexCorrupt();
  TKDBPage* page = nullptr;
  while (!GetPage(pageNumber, page)) {
  }
  const int64_t bufferSize = int64_t(IndexPageSize()) - kPageHeaderBytes;
  const int64_t keys = page->NumberOfKeys();
  const bool leaf = page->IsLeaf();
  const bool packed = page->IsCompressed() && uint32_t(keys) > page->MaximumKeys();
  const int64_t compressed = page->CompressedSize();
  std::vector<int32_t> children;
  if (!leaf)
    for (uint32_t s = 1; s <= uint32_t(keys); ++s) children.push_back(page->GetRecordNumber(s));
  PutPage(page);
  if (leaf) {
    ++externalCount;
    externalSpace += packed ? bufferSize - compressed : bufferSize - keys * (KeySize() + 4);
    return;
  }
  for (int32_t child : children)
    CollectFreeSpaceStats(child, internalCount, internalSpace, externalCount, externalSpace,
                          level + 1);
  ++internalCount;
  internalSpace += bufferSize - keys * (KeySize() + 8);
}

void TKDBCursor::CollectSpaceStats(int32_t pageNumber, int32_t& internalCount,
                                   int64_t& internalSpace, int32_t& externalCount,
                                   int64_t& externalSpace, int64_t& keyCount, int level) {
  if (level > kMaxIndexLevels) IndexCorrupt();
  TKDBPage* page = nullptr;
  while (!GetPage(pageNumber, page)) {
  }
  const int64_t keys = page->NumberOfKeys();
  const bool leaf = page->IsLeaf();
  const bool compressed = page->IsCompressed();
  const int64_t size = page->CompressedSize();
  std::vector<int32_t> children;
  if (!leaf)
    for (uint32_t s = 1; s <= uint32_t(keys); ++s) children.push_back(page->GetRecordNumber(s));
  PutPage(page);
  if (leaf) {
    ++externalCount;
    externalSpace += compressed ? size : keys * (KeySize() + 4);
    keyCount += keys;
    return;
  }
  for (int32_t child : children)
    CollectSpaceStats(child, internalCount, internalSpace, externalCount, externalSpace, keyCount,
                      level + 1);
  ++internalCount;
  internalSpace += keys * (KeySize() + 8);
}

void TKDBCursor::GetIndexFreeSpaceStats(uint8_t indexPosToCheck, int32_t& internalCount,
                                        int64_t& internalSpace, int32_t& externalCount,
                                        int64_t& externalSpace) {
  internalCount = externalCount = 0;
  internalSpace = externalSpace = 0;
  ReadLockTable();
  TKDBScopeExit unlock([&] { ReadUnlockTable(); });
  const uint8_t savedPos = FIndexPos;
  TKDBScopeExit back([&] { SetActiveIndex(savedPos); });
  SetActiveIndex(indexPosToCheck);
  if (const int32_t root = GetRootPageNumber(); root > 0)
    CollectFreeSpaceStats(root, internalCount, internalSpace, externalCount, externalSpace);
}

void TKDBCursor::GetIndexSpaceStats(uint8_t indexPosToCheck, int32_t& internalCount,
                                    int64_t& internalSpace, int32_t& externalCount,
                                    int64_t& externalSpace, int64_t& keyCount) {
  internalCount = externalCount = 0;
  internalSpace = externalSpace = keyCount = 0;
  ReadLockTable();
  TKDBScopeExit unlock([&] { ReadUnlockTable(); });
  const uint8_t savedPos = FIndexPos;
  TKDBScopeExit back([&] { SetActiveIndex(savedPos); });
  SetActiveIndex(indexPosToCheck);
  if (const int32_t root = GetRootPageNumber(); root > 0)
    CollectSpaceStats(root, internalCount, internalSpace, externalCount, externalSpace, keyCount);
}

}  // namespace kdb
