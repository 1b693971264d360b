// The cursor's life: creation, table name, open and close, change
// detection and the facts it reports about its table.

#include <cstring>
#include <exception>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_paths.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/storage/kdb_blob_file.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"
#include "engine/cursor/kdb_sql_services.h"

namespace kdb {

namespace {

constexpr size_t kMaxTableNameLength = 60;

// The file-name part of a table name: the text after the last folder or
// drive delimiter, without the data extension, at most 60 characters. A
// name from outside (a component property, an SQL statement) can therefore
// never lead the path mapper out of the database folder.
std::string BareTableName(const std::string& value, const std::string& dataExtension) {
  std::string name = value;
  const size_t delimiter = name.find_last_of("\\/:");
  if (delimiter != std::string::npos) name = name.substr(delimiter + 1);
  name = ExtractBaseFileName(name, dataExtension);
  if (name.size() > kMaxTableNameLength) name.resize(kMaxTableNameLength);
  return name;
}

}  // namespace

TKDBCursor::TKDBCursor(TKDBDatabaseManager& owner)
    : FDatabaseManager(&owner),
      FTextStopWords(std::make_unique<TKDBLocaleStringList>()) {
  owner.AddCursor(this);
}

TKDBCursor::TKDBCursor(TKDBIndexFile& indexFile, uint8_t indexPos, int32_t localeID)
    : FIndexFile(&indexFile),
      FTextStopWords(std::make_unique<TKDBLocaleStringList>()) {
  FLocaleID = localeID;
  FTableName = indexFile.TableName();
  SetActiveIndex(indexPos);
}

TKDBCursor::~TKDBCursor() {
  if (FDatabaseManager != nullptr) FDatabaseManager->RemoveCursor(this);
  try {
    CloseCursor(true);
  } catch (...) {
    // A close that fails in a destructor has nowhere to report to; the
    // cursor let go of the table all the same.
  }
}

void TKDBCursor::DetachFromDatabase() {
  try {
    CloseCursor(true);
  } catch (...) {
    FDatabaseManager = nullptr;  // closed all the same
    throw;
  }
  FDatabaseManager = nullptr;
}

// ---- names ----

void TKDBCursor::SetTableName(const std::string& value) {
  if (FIsOpen) RaiseTableError(kErrTableInUse, ProperTableName());
  if (value == FTableName) return;
  std::string ext = ".dat";
  if (FDatabaseManager != nullptr) ext = FDatabaseManager->EngineManager().DataExtension;
  // The directory always comes from the database manager.
  const std::string name = BareTableName(value, ext);
  // "." and ".." name folders, never a table.
  if (name == "." || name == "..") RaiseTableError(kErrAccessDenied, value);
  FTableName = name;
}

void TKDBCursor::SetErrorTableName(const std::string& value) {
  std::string ext = ".dat";
  if (FDatabaseManager != nullptr) ext = FDatabaseManager->EngineManager().DataExtension;
  FErrorTableName = BareTableName(value, ext);
}

std::string TKDBCursor::ProperTableName() const {
  return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

std::string TKDBCursor::ProperDatabaseName() const {
  return FDatabaseManager != nullptr ? FDatabaseManager->ProperDatabaseName() : std::string();
}

void TKDBCursor::CheckError(uint16_t code, const std::string& msg) const {
  if (code == 0) return;
  TKDBErrorContext context;
  context.Message = msg;
  context.TableName = ProperTableName();
  context.DatabaseName = ProperDatabaseName();
  RaiseEngineError(code, context);
}

// ---- open and close ----

void TKDBCursor::OpenCursor(bool initializeOnly) {
  if (FIsOpen) return;
  FreeFieldDefinitions();
  FIndexPos = kNoIndexLoaded;
  if (!initializeOnly) {
    if (FDatabaseManager == nullptr) RaiseTableError(kErrFileNotFound, ProperTableName());
    FTableManager = FDatabaseManager->OpenTable(FTableName, FErrorTableName, FExclusive,
                                                FTemporary, FResultSet, FSourceTable,
                                                FSystemOpen, !(FRepairing || FAlteringStructure));
  }
  if (FTableManager == nullptr) RaiseTableError(kErrFileNotFound, ProperTableName());
  FIsOpen = true;
  try {
    FDataFile = &FTableManager->DataFile();
    FIndexFile = &FTableManager->IndexFile();
    FReadOnly = FReadOnly || FTableManager->ReadOnly();
    FMarkedReadOnly = FTableManager->MarkedReadOnly();
    if (FMarkedReadOnly) FReadOnly = true;
    FLocaleID = FDataFile->LocaleID();
    FFieldCount = static_cast<uint16_t>(FTableManager->FieldCount());
    FRecordSize = static_cast<uint16_t>(FTableManager->RecordSize());
    SynchLastUpdateStamps();
    LoadFieldDefinitions();
    auto makeRecord = [this]() {
      std::unique_ptr<TKDBBuffer> b = FDataFile->CreateBuffer();
      std::unique_ptr<TKDBRecord> r(static_cast<TKDBRecord*>(b.release()));
      r->SetSize(FRecordSize);
      r->Initialize(0);
      return r;
    };
    FCurrentRecord = makeRecord();
    FLastRecord = makeRecord();
    FScratchRecord = makeRecord();
    FHashRecord = makeRecord();
    FCurKeyCounter = 1;
    FSequenceNumber = 1;
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = TotalRecordCount();
    FRangeInEffect = false;
    FBeginBuffer.fill(0);
    FEndBuffer.fill(0);
    FFiltersInEffect = false;
    FFilterRecordCount = 0;
    FBOF = FEOF = false;
    if (FRepairing) return;
    if (FSourceTable)
      SetActiveIndex(kRecordNumberOrder);
    else
      SetActiveIndex(0);
    // A lost index file came back with its definitions: its keys and the
    // record count are rebuilt from the data file once, by the first cursor
    // that opens the table, a read-only one too (an index file without its
    // keys would answer every lookup wrongly and pass for sound later).  A
    // rebuild that fails, or cannot be made, leaves no index file behind: it
    // goes when the table closes.
    if (FTableManager->MissingIndex()) {
      try {
        RefuseIndexesThatCannotBeBuilt();
        RebuildPrimaryIndex();
      } catch (...) {
        FTableManager->DropRecreatedIndexAtClose();
        throw;
      }
      FTableManager->ClearMissingIndex();
      FBeginSequenceNumber = 1;
      FEndSequenceNumber = TotalRecordCount();
    } else if (FTableManager->IndexDefinitionsFrom() == TKDBTableManager::TIndexDefinitionsFrom::Nowhere) {
      RefuseIndexesThatCannotBeBuilt();  // a table kept open since a refused open
    }
    if (!FAlteringStructure && !FResultSet && !FTemporary) {
      CheckIndexesHoldEveryRecord();
      KeepIndexDefinitionCopy();
    }
    // Before the first visible record: the first GetNextRecord answers the
    // first record, and record-number order has its set of slots to walk.
    RefreshRangeAndFilters();
    SetToBegin();
  } catch (...) {
    // The open's own error is the one to report.
    try {
      CloseCursor(true);
    } catch (...) {
    }
    throw;
  }
}

void TKDBCursor::RaiseOpenDamage(const std::string& what) const { FTableManager->RaiseOpenDamage(what); }

// An index file made anew at this open holds only what its definitions
// came from: an open that is no repair refuses, before the file is made,
// one it cannot build whole (see the table manager's OpenIndexFile).  An
// alteration's open makes it and is refused here (the file goes at close),
// as is an open of a table kept open since a refused one.
void TKDBCursor::RefuseIndexesThatCannotBeBuilt() const {
  if (FTableManager->IndexDefinitionsFrom() == TKDBTableManager::TIndexDefinitionsFrom::Nowhere)
    RaiseOpenDamage("the index file is missing and no sound copy of its index definitions is kept");
  if (FTableManager->ReadOnly())
    RaiseOpenDamage("the index file is missing and the table cannot be written to build it again");
  // The full-text settings lived in the lost file too: a table with a
  // full-text index opens only with the copy of them, its words split as
  // when they were indexed; a repair says what it cannot bring back.
  TKDBTextParamsCopy kept;
  if (FIndexFile->GetIndexDefinition(kTextIndexPos).KeyFields[0] != 0 &&
      !DecodeTextParamsCopy(FDataFile->TextParamsCopy(), kept))
    RaiseOpenDamage("the index file is missing and no sound copy of its full-text settings is kept");
}

// Every index other than the full-text one holds one key per record, so a
// tree with fewer keys than the data file counts records has lost some
// (an index file left without its keys, or cut back): the open fails as
// for damage rather than answer lookups without them.  It costs one page
// per index, the root, found in the cache after the first open: an empty
// root with records, or the key count a root keeps (a leaf's keys, an
// internal page's counts of keys below it).  A tree that keeps no counts is
// checked for emptiness alone.
void TKDBCursor::CheckIndexesHoldEveryRecord() {
  StartRead();
  TKDBScopeExit unlock([&] { ReadUnlockTable(); });
  for (int attempt = 0;; ++attempt) {
    const int32_t records = TotalRecordCount();
    if (records <= 0) return;
    bool retry = false;
    for (uint32_t pos = 0; pos <= uint32_t(IndexCount()) && !retry; ++pos) {
      const int32_t root = FIndexFile->GetRootPageNumber(pos);
      int64_t keys = 0;
      bool counted = true;
      if (root != 0) {
        TKDBBuffer* buffer = nullptr;
        if (!FIndexFile->GetBuffer(this, int(pos), root, false, 0, buffer)) {
          retry = true;  // another process changed the table: read it again
          break;
        }
        auto* page = static_cast<TKDBPage*>(buffer);
        counted = page->IsLeaf() || !page->KeySettings().NoKeyStatistics;
        keys = page->IsLeaf() ? int64_t(page->NumberOfKeys()) : int64_t(page->TotalLowerKeyCount());
        FIndexFile->PutBuffer(page);
      }
      if (counted && keys < records) {
        const std::string name = pos == 0 ? std::string("the primary index") : "the index " + FIndexFile->GetIndexDefinition(pos).IndexName;
        RaiseOpenDamage(name + " holds " + std::to_string(keys) + " key(s) for " + std::to_string(records) +
                        " record(s)");
      }
    }
    // The full-text index holds a key per word, not per record, so only an
    // empty tree can be told: a root page without keys (an empty index has
    // no root at all) would answer every text search with nothing.
    if (!retry && FIndexFile->GetIndexDefinition(kTextIndexPos).KeyFields[0] != 0) {
      if (const int32_t root = FIndexFile->GetRootPageNumber(kTextIndexPos); root != 0) {
        TKDBBuffer* buffer = nullptr;
        if (!FIndexFile->GetBuffer(this, int(kTextIndexPos), root, false, 0, buffer)) {
          retry = true;
        } else {
          const uint32_t keys = static_cast<TKDBPage*>(buffer)->NumberOfKeys();
          FIndexFile->PutBuffer(buffer);
          if (keys == 0) RaiseOpenDamage("the full-text index's root page holds no key");
        }
      }
    }
    if (!retry) return;
    if (attempt >= 100) IndexCorrupt();
  }
}

// A table written before the data file kept a copy of its index
// definitions and full-text settings (or whose copy is damaged) gets one at
// its first read-write open, not only at its first change, so that an index
// file lost later comes back with every index and its settings.  It is
// written under the table's write lock in one journaled batch with the data
// header, as every change of the definitions is; processes that open the
// table at once each write the same bytes in turn.  A copy that cannot fit
// is never kept, and so never written at every open.
void TKDBCursor::KeepIndexDefinitionCopy() {
  if (FReadOnly || FTableManager->ReadOnly()) return;
  if (FTableManager->IndexDefinitionsFrom() == TKDBTableManager::TIndexDefinitionsFrom::Nowhere) return;
  const bool definitionsKept = FTableManager->KeptIndexDefinitions().has_value();
  TKDBTextParamsCopy text;
  const bool textKept = DecodeTextParamsCopy(FDataFile->TextParamsCopy(), text) && FDataFile->TextParamsCopyFits();
  if (definitionsKept && textKept) return;
  const size_t room = FDataFile->IndexDefinitionCopyRoom();
  const size_t definitions = EncodeIndexDefinitionCopy(FTableManager->CurrentIndexDefinitions()).size();
  if (definitions > room) return;
  std::vector<uint8_t> textBytes;
  if (!textKept) {
    textBytes = EncodeTextParamsCopy(CurrentTextParamsCopy());
    if (textBytes.empty() || definitions + textBytes.size() > room) {
      textBytes.clear();
      if (definitionsKept) return;
    }
  }
  WriteLockTable();
  TKDBScopeExit unlock([&] { WriteUnlockTable(); });
  FTableManager->RefreshIndexDefinitionCopy();
  if (!textBytes.empty()) FDataFile->SetTextParamsCopy(textBytes);
  FlushBuffers(true, false, true, false, false);
}

void TKDBCursor::CloseCursor(bool freeIfTemporary) {
  if (!FIsOpen) return;
  // Every step runs, so that a failing one never leaves the cursor holding
  // the table; the first failure is raised at the end.
  std::exception_ptr failure;
  auto step = [&failure](const auto& action) {
    try {
      action();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  step([&] { FreeCachedUpdatesCursor(); });
  EndScanWindow();
  std::vector<uint8_t>().swap(FScanBytes);
  step([&] {
    if (FCursorBlobs) FCursorBlobs->FreeAllBlobs(true);
  });
  // Filters belong to one open period: a table opened again starts unfiltered.
  step([&] {
    if (FNavFilters) {
      FNavFilters->FreeAllFilters();
      FNavFilters->ClearFilterKeys();
    }
  });
  FFiltersInEffect = false;
  FRangeInEffect = false;
  FBeginBuffer.fill(0);
  FEndBuffer.fill(0);
  FCurrentRecord.reset();
  FLastRecord.reset();
  FScratchRecord.reset();
  FHashRecord.reset();
  FCurrentPage.reset();
  FSparePage.reset();
  FCurKeyCounter = 0;
  FSequenceNumber = FBeginSequenceNumber = FEndSequenceNumber = 0;
  FFilterRecordCount = 0;
  FCurRecordNumber = 0;
  FBOF = FEOF = false;
  step([&] { WriteTextIndexParams(); });
  FTextParamsDirty = false;
  FTextParamsRead = false;
  TKDBTableManager* tm = FTableManager;
  FTableManager = nullptr;
  FDataFile = nullptr;
  if (tm != nullptr) FIndexFile = nullptr;
  FBlobFile = nullptr;
  FIsOpen = false;
  FLocaleID = 0;
  FreeFieldDefinitions();
  FFieldCount = FRecordSize = 0;
  FHasValidityChecks = FHasDefaultValues = FHasExpressionFields = FHasAutoIncFields = false;
  OnRefreshAfterChange = nullptr;
  // The events belong to one open period.
  OnProgress = nullptr;
  OnDataLost = nullptr;
  OnSteppedProgress = nullptr;
  OnLog = nullptr;
  FIndexPos = kNoIndexLoaded;
  if (tm != nullptr && FDatabaseManager != nullptr) {
    step([&] {
      FDatabaseManager->CloseTable(tm, freeIfTemporary, FResultSet, FSourceTable, FSystemOpen);
    });
  }
  if (failure) std::rethrow_exception(failure);
}

void TKDBCursor::LoadFieldDefinitions() {
  FHasValidityChecks = FHasDefaultValues = FHasExpressionFields = FHasAutoIncFields = false;
  FFieldDefinitions.clear();
  FFieldDefinitions.resize(size_t(FFieldCount) + 1);
  for (int p = 1; p <= FFieldCount; ++p) {
    const TKDBFieldDefinition* source = FDataFile->GetFieldDefinitionByPos(p);
    if (source == nullptr) continue;
    auto copy = std::make_unique<TKDBFieldDefinition>(*source);
    if (copy->DataType == kdbInteger && copy->SubType == kdbSubAutoInc) FHasAutoIncFields = true;
    if (copy->Required || !copy->Minimum.empty() || !copy->Maximum.empty())
      FHasValidityChecks = true;
    if (!copy->Default.empty()) FHasDefaultValues = true;
    // Origins live only in the cursor's copies, never on disk.
    copy->OriginFieldNum = copy->FieldNum;
    if (!FResultSet) {
      copy->FieldOrigin = (FTableName + "." + copy->FieldName).substr(0, 100);
      if (FDatabaseManager != nullptr)
        copy->FieldDatabaseOrigin = FDatabaseManager->Directory().substr(0, 100);
    }
    FFieldDefinitions[size_t(p)] = std::move(copy);
  }
}

void TKDBCursor::FreeFieldDefinitions() { FFieldDefinitions.clear(); }

const TKDBFieldDefinition* TKDBCursor::FieldDefinition(int position) const {
  if (position < 1 || size_t(position) >= FFieldDefinitions.size()) return nullptr;
  return FFieldDefinitions[size_t(position)].get();
}

void TKDBCursor::SetActiveIndex(uint8_t indexPos) {
  FIndexPos = indexPos;
  FRankKnown = false;
  KeepCurrentPageForSave();
  FSparePage.reset();
  if (indexPos == kRecordNumberOrder || FIndexFile == nullptr) {
    FKeyLayout = TKDBKeyLayout{};
    FPlainKeys = false;
    FCurrentPage.reset();
    return;
  }
  FIndexFile->FillKeyLayout(FKeyLayout, indexPos, FLocaleID);
  FPlainKeys = KeysCompareAsBytes(FKeyLayout);
  // A change moves through every index and back, switching the index a few
  // times per record: the page copy of the index left behind is started
  // afresh for the new one (a new generation, no keys, no number) instead
  // of a new page being made, its block of memory zero-filled, each time.
  if (!FCurrentPage || &FCurrentPage->BufferedFile() != FIndexFile)
    FCurrentPage = std::make_unique<TKDBPage>(*FIndexFile);
  FCurrentPage->InitializeSettings(FIndexFile->PageKeySettings(indexPos));
  FCurrentPage->SetNumber(0);
  ClearPosition();
}

// ---- change detection ----

// The table's BLOB stamp; 0 for a table without BLOB fields.
static int32_t TableBlobStamp(TKDBTableManager& tm) {
  return tm.HasBlobFields() ? tm.LastBlobUpdateStamp() : 0;
}

bool TKDBCursor::PerformChangeDetection() const {
  if (FTableManager == nullptr || FExclusive || FMarkedReadOnly) return false;
  return FTableManager->LastDataUpdateStamp() != FLastDataUpdateStamp ||
         FTableManager->LastIndexUpdateStamp() != FLastIndexUpdateStamp ||
         TableBlobStamp(*FTableManager) != FLastBlobUpdateStamp;
}

void TKDBCursor::SynchLastUpdateStamps() {
  // Whatever changed may have moved the keys before the position.
  FRankKnown = false;
  if (FTableManager != nullptr) {
    FLastDataUpdateStamp = FTableManager->LastDataUpdateStamp();
    FLastIndexUpdateStamp = FTableManager->LastIndexUpdateStamp();
    FLastBlobUpdateStamp = TableBlobStamp(*FTableManager);
    FRollbacksSeen = FTableManager->RollbackSerial();
  } else if (FIndexFile != nullptr) {
    FLastIndexUpdateStamp = FIndexFile->LastUpdateStamp();
  }
}

bool TKDBCursor::HasActiveCallbackFilter() const {
  return FNavFilters && FNavFilters->HasActiveCallbackFilter();
}

void TKDBCursor::DetectChanges() {
  if (FNoCursorChangeDetection) return;
  if (PerformChangeDetection()) {
    SynchLastUpdateStamps();
    if (OnRefreshAfterChange) OnRefreshAfterChange();
  }
}

void TKDBCursor::StartRead() {
  if (FTableManager == nullptr) return;
  if (FTableManager->SessionManager().StrictChangeDetection()) {
    const bool changed = TryReadLockTable();
    // A callback filter decides on what it sees now, not on the stamps.
    if (changed || PerformChangeDetection() || HasActiveCallbackFilter()) {
      SynchLastUpdateStamps();
      if (OnRefreshAfterChange) OnRefreshAfterChange();
    }
  } else {
    // Inside a read bracket the operation start is where the bracket takes
    // or renews its lock; the stamps then tell whether anything changed.
    FTableManager->StartBracketRead();
    DetectChanges();
  }
}

bool TKDBCursor::TryReadLockTable() {
  if (FTableManager == nullptr || FExclusive || FMarkedReadOnly) return false;
  return FTableManager->ReadLockTable();
}

void TKDBCursor::ReadUnlockTable() {
  if (FTableManager == nullptr || FExclusive || FMarkedReadOnly) return;
  FTableManager->ReadUnlockTable();
}

void TKDBCursor::BeginReadBracket() {
  if (FTableManager != nullptr && FTableManager->BeginReadBracket()) DetectChanges();
}

void TKDBCursor::EndReadBracket() {
  if (FTableManager != nullptr) FTableManager->EndReadBracket();
}

void TKDBCursor::Refresh() {
  try {
    ReadLockTable();
  } catch (...) {
    ReadUnlockTable();
    throw;
  }
  ReadUnlockTable();
}

void TKDBCursor::ForceRefresh() {
  SynchLastUpdateStamps();
  if (OnRefreshAfterChange) OnRefreshAfterChange();
}

// ---- table facts (open cursor) ----

int32_t TKDBCursor::TotalRecordCount() const {
  return FDataFile != nullptr ? FDataFile->RecordCount() : 0;
}
int32_t TKDBCursor::PhysicalRecordsUsed() const {
  return FDataFile != nullptr ? FDataFile->IOBlocksUsed() : 0;
}
int32_t TKDBCursor::PhysicalPagesUsed() const {
  return FIndexFile != nullptr ? FIndexFile->IOBlocksUsed() : 0;
}
int64_t TKDBCursor::DataFileSize() const { return FIsOpen && FDataFile ? FDataFile->FileSize() : 0; }
int64_t TKDBCursor::IndexFileSize() const { return FIsOpen && FIndexFile ? FIndexFile->FileSize() : 0; }
int64_t TKDBCursor::BlobFileSize() const { return FIsOpen && FBlobFile ? FBlobFile->FileSize() : 0; }

// A closed cursor reads these from the table's data header on each ask.
bool TKDBCursor::ClosedHeader(TKDBDataHeader& header, std::string* password) const {
  header = TKDBDataHeader{};
  if (FDatabaseManager == nullptr || FTableName.empty()) return false;
  std::string found;
  // Reading the header changes nothing the cursor keeps.
  const_cast<TKDBCursor*>(this)->GetDataHeader(header, found);
  if (password != nullptr) *password = found;
  return true;
}

int32_t TKDBCursor::IndexPageSize() const {
  if (FDataFile != nullptr) return FDataFile->IndexPageSize();
  if (FIndexFile != nullptr) return FIndexFile->IOBlockSize();
  if (FIsOpen) return 0;
  TKDBDataHeader h;
  return ClosedHeader(h) ? h.IndexPageSize : 0;
}
int32_t TKDBCursor::IndexPageBufferSize() const {
  const int32_t size = IndexPageSize();
  return size > 0 ? size - static_cast<int32_t>(kPageHeaderSize) : 0;
}
int32_t TKDBCursor::BlobBlockSize() const {
  if (FDataFile != nullptr) return FDataFile->BlobBlockSize();
  TKDBDataHeader h;
  return !FIsOpen && ClosedHeader(h) ? h.BlobBlockSize : 0;
}
// A BLOB block keeps 18 bytes of header before its data.
int32_t TKDBCursor::BlobBlockBufferSize() const {
  const int32_t size = BlobBlockSize();
  return size > 0 ? size - 18 : 0;
}
int32_t TKDBCursor::LastAutoIncID() const {
  if (FDataFile != nullptr) return FDataFile->GetLastAutoIncID();
  TKDBDataHeader h;
  return !FIsOpen && ClosedHeader(h) ? h.LastAutoIncID : 0;
}
uint16_t TKDBCursor::UserMajorVersion() const {
  if (FDataFile != nullptr) return uint16_t(FDataFile->UserMajorVersion());
  TKDBDataHeader h;
  return !FIsOpen && ClosedHeader(h) ? h.UserMajorVersion : 0;
}
uint16_t TKDBCursor::UserMinorVersion() const {
  if (FDataFile != nullptr) return uint16_t(FDataFile->UserMinorVersion());
  TKDBDataHeader h;
  return !FIsOpen && ClosedHeader(h) ? h.UserMinorVersion : 0;
}
std::string TKDBCursor::Description() const {
  if (FDataFile != nullptr) return FDataFile->Description();
  TKDBDataHeader h;
  return !FIsOpen && ClosedHeader(h) ? h.Description : std::string();
}
double TKDBCursor::LastUpdated() const {
  if (FDataFile != nullptr) return FDataFile->LastUpdated();
  TKDBDataHeader h;
  return !FIsOpen && ClosedHeader(h) ? h.LastUpdated + double(kDateDelta) : 0;
}
bool TKDBCursor::Encrypted() const {
  if (FDataFile != nullptr) return FDataFile->Encrypted();
  TKDBDataHeader h;
  return !FIsOpen && ClosedHeader(h) && h.Encrypted;
}
std::string TKDBCursor::Password() const {
  if (FTableManager != nullptr) return FTableManager->Password();
  TKDBDataHeader h;
  std::string password;
  return !FIsOpen && ClosedHeader(h, &password) ? password : std::string();
}

}  // namespace kdb
