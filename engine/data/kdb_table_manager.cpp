#include "engine/data/kdb_table_manager.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <chrono>
#include <exception>
#include <utility>

#include <unistd.h>
#include <sys/stat.h>
#include <cerrno>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_os.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/data/kdb_lock_file.h"
#include "engine/data/kdb_swap_record.h"
#include "engine/lib/kdb_paths.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/lib/kdb_work_files.h"
#include "engine/storage/kdb_journal.h"

namespace kdb {

namespace {
constexpr int32_t kInitialRecordLockBits = 8192;

// A table's data file held exclusively while its files are removed or
// renamed.  Every session and workstation that has the table open holds
// the file shared, so the hold fails then with 11013, as the exclusive
// open of every other statement that needs the table to itself does; and
// kept until the files have moved, it lets no open slip in meanwhile.  A
// data file that is not there is left to the caller (11010).  Tables in
// memory need none: their files refuse to move while open.
class TExclusiveDataHold {
 public:
  TExclusiveDataHold(const TKDBTableManager& table, TKDBEngineFile& data, bool inMemory) {
    if (inMemory) return;
    FHandle = OpenFileByName(data.FileName(), true, true, false, false);
    if (FHandle != kInvalidFileHandle) return;
    const int code = OSErrorToEngineCode();
    if (code != kErrFileNotFound)
      RaiseEngineError(uint16_t(code),
                       {.DatabaseName = table.ProperDatabaseName(), .TableName = table.ProperTableName()});
  }
  ~TExclusiveDataHold() {
    if (FHandle != kInvalidFileHandle) CloseFileHandle(FHandle);  // nothing to lose on a read-only handle
  }
  TExclusiveDataHold(const TExclusiveDataHold&) = delete;
  TExclusiveDataHold& operator=(const TExclusiveDataHold&) = delete;

 private:
  TKDBFileHandle FHandle = kInvalidFileHandle;  // the data file, shared with no-one
};
}  // namespace

TKDBIndexDefinitions DefaultIndexDefinitions() {
  TKDBIndexDefinitions d{};
  d[0] = AutomaticPrimaryIndex();
  d[kIndexDefinitionCount - 1] = EmptyFullTextIndex();
  return d;
}

TKDBTableManager::TKDBTableManager(TKDBDatabaseManager& owner, std::string tableName,
                                   std::string errorTableName, bool exclusive, bool temporary,
                                   bool readOnly)
    : FDatabaseManager(owner),
      FTableName(std::move(tableName)),
      FErrorTableName(std::move(errorTableName)),
      FExclusive(exclusive),
      FReadOnly(readOnly),
      FTemporary(temporary),
      FDataPassword(&owner.SessionManager()) {
  FRecordLocks.SetBitCount(kInitialRecordLockBits);
  FTransactionRecordLocks.SetBitCount(kInitialRecordLockBits);
  FSemaphoreLocks.SetBitCount(int32_t(EngineManager().SemaphoreLockRange()));
  FDataFile = std::make_unique<TKDBDataFile>(*this);
  FIndexFile = std::make_unique<TKDBIndexFile>(*this);
  FBlobFile = std::make_unique<TKDBBlobFile>(*this);
  FDataFile->SetJournal(&FJournal);
  FIndexFile->SetJournal(&FJournal);
  FBlobFile->SetJournal(&FJournal);
}

TKDBTableManager::~TKDBTableManager() {
  try {
    CloseTable(true, false);
  } catch (...) {
  }
}

TKDBSessionManager& TKDBTableManager::SessionManager() const {
  return FDatabaseManager.SessionManager();
}

TKDBEngineManager& TKDBTableManager::EngineManager() const {
  return FDatabaseManager.EngineManager();
}

std::string TKDBTableManager::ProperDatabaseName() const {
  return FDatabaseManager.ProperDatabaseName();
}

TKDBFileRegistry& TKDBTableManager::FileRegistry() const {
  return EngineManager().FileRegistry();
}

void TKDBTableManager::Raise(uint16_t code) const {
  RaiseEngineError(code, {.DatabaseName = ProperDatabaseName(), .TableName = ProperTableName()});
}

// ---- files -------------------------------------------------------------------------

std::string TKDBTableManager::FileNameFor(const std::string& extension,
                                          const std::string& tempExtension) const {
  const auto& em = EngineManager();
  return FDatabaseManager.Directory() +
         ChangeFileExtension(FTableName, em.DataExtension, FTemporary ? tempExtension : extension);
}

void TKDBTableManager::AssignTableParams(bool useTemporaryFlag, bool isResultSet) {
  const auto& em = EngineManager();
  FDataFile->SetFileName(FileNameFor(em.DataExtension, em.DataTempExtension));
  FDataFile->SetExclusive(FExclusive);
  FDataFile->SetReadOnly(FReadOnly);
  FDataFile->SetInMemory(FDatabaseManager.InMemory());
  FDataFile->SetTemporary(useTemporaryFlag ? FTemporary : false);
  FIndexFile->SetFileName(FileNameFor(em.IndexExtension, em.IndexTempExtension));
  FIndexFile->SetExclusive(FExclusive);
  FIndexFile->SetReadOnly(FReadOnly);
  FIndexFile->SetInMemory(FDatabaseManager.InMemory());
  FIndexFile->SetTemporary(useTemporaryFlag ? FTemporary : false);
  FBlobFile->SetFileName(FileNameFor(em.BlobExtension, em.BlobTempExtension));
  FBlobFile->SetExclusive(FExclusive);
  FBlobFile->SetReadOnly(FReadOnly);
  FBlobFile->SetInMemory(FDatabaseManager.InMemory());
  FBlobFile->SetTemporary(useTemporaryFlag ? FTemporary : false);
  // A result set keeps every page of its index in the cache.
  FIndexFile->SetBufferAll(isResultSet && !FDatabaseManager.InMemory());
}

void TKDBTableManager::InitDefaultIndexDefinitions() {
  const auto defaults = DefaultIndexDefinitions();
  FIndexFile->SetIndexDefinition(0, defaults[0]);
  FIndexFile->SetIndexDefinition(kIndexDefinitionCount - 1, defaults[kIndexDefinitionCount - 1]);
}

void TKDBTableManager::RaiseOpenDamage(const std::string& what) const {
  RaiseEngineError(kErrIndexCorrupt,
                   {.DatabaseName = ProperDatabaseName(),
                    .TableName = ProperTableName(),
                    .Advice = what + "; the table was not opened: repair the table (REPAIR TABLE or kdbrepair)"});
}

// Waits for the data file's rebuild byte: its holder is making the lost
// index file again, which takes as long as reading every record. A process
// that dies gives the byte back.
void TKDBTableManager::TakeIndexRebuildLock() {
  if (FIndexRebuildLocked) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!FDataFile->LockIndexRebuild()) {
    if (std::chrono::steady_clock::now() > until) Raise(kErrTableInUse);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<int>(SessionManager().LockWait(), 5, 100)));
  }
  FIndexRebuildLocked = true;
}

void TKDBTableManager::ReleaseIndexRebuildLock() {
  if (!FIndexRebuildLocked) return;
  FIndexRebuildLocked = false;
  if (FDataFile->IsOpen()) FDataFile->UnlockIndexRebuild();
}

void TKDBTableManager::OpenIndexFile(bool refuseUnbuildable) {
  uint16_t code = 0;
  auto opened = [&]() -> bool {
    try {
      FIndexFile->OpenFile();
      return true;
    } catch (const std::exception& e) {
      code = ConvertExceptionToCode(e);
      if (FIndexFile->IsOpen()) FIndexFile->CloseFile();
      if (!IndexOpenFailureRecreates(code)) throw;
    }
    return false;
  };
  if (opened()) return;
  // A lost index file is made again by one process at a time, the holder
  // of the data file's rebuild byte; the others that found it lost wait for
  // the byte and then open the file it made. A shared open builds it under
  // a work name, keys and all, and gives it the table's name only when it
  // is whole (ClearMissingIndex), so that no process ever opens it half
  // made, and none empties a file another has filled.
  const bool onDisk = !FDatabaseManager.InMemory() && !FTemporary;
  if (onDisk) {
    TakeIndexRebuildLock();
    if (opened()) {
      ReleaseIndexRebuildLock();
      return;
    }
  }
  // Only a missing index file is made anew, with the definitions it had:
  // those of the copy the data file keeps, else those a repair recovered
  // from the index file it set aside; the opening cursor builds the keys
  // from the records.  With neither, only the automatic primary index can
  // be made, and the open says so (IndexDefinitionsFrom) for a repair to
  // refuse rather than drop the others unseen.
  std::optional<TKDBIndexDefinitionCopy> definitions = KeptIndexDefinitions();
  TIndexDefinitionsFrom from = TIndexDefinitionsFrom::Nowhere;
  if (definitions) {
    from = TIndexDefinitionsFrom::TableCopy;
  } else if (auto offered = FDatabaseManager.TakeOfferedIndexDefinitions(FTableName);
             offered && IndexDefinitionsFitFields(*offered)) {
    definitions = offered;
    from = TIndexDefinitionsFrom::SetAsideFile;
  }
  // An open that is no repair makes no file it cannot build whole: no file
  // with the record-number index alone (the primary key and every index
  // gone, duplicates let in), none it cannot write the keys of, none whose
  // words would be split by settings the table never had.  Made and kept
  // open, such a file would also pass for the table's index with every
  // other workstation.  The repair (which may find the definitions in an
  // index file it set aside) is the one to go on.
  if (refuseUnbuildable) {
    if (!definitions) RaiseOpenDamage("the index file is missing and no sound copy of its index definitions is kept");
    if (FReadOnly) RaiseOpenDamage("the index file is missing and the table cannot be written to build it again");
    TKDBTextParamsCopy text;
    if (definitions->Definitions[kFullTextIndexPos].KeyFields[0] != 0 &&
        !DecodeTextParamsCopy(FDataFile->TextParamsCopy(), text))
      RaiseOpenDamage("the index file is missing and no sound copy of its full-text settings is kept");
  }
  FMissingIndex = true;
  FIndexDefinitionsFrom = from;
  if (onDisk && !FExclusive) {
    // The work file is this process's alone until it takes the table's
    // name: its writes need no journal (a process killed meanwhile leaves
    // a work file the folder's next open removes), and a journal entry
    // naming the index file would be put back into the file published.
    FIndexFinalName = FIndexFile->FileName();
    FIndexFile->SetFileName(WorkFileName(FIndexFinalName));
    FIndexFile->SetJournal(nullptr);
  }
  FIndexFile->CreateFile();
  try {
    if (definitions) {
      InstallIndexDefinitions(*definitions);
    } else {
      InitDefaultIndexDefinitions();
    }
    FIndexFile->WriteHeader(true);
    FIndexFile->WriteIndexDefinitions(true);
  } catch (...) {
    FIndexFile->CloseFile();
    throw;
  }
  FIndexFile->CloseFile();
  FIndexFile->OpenFile();
}

bool TKDBTableManager::IndexDefinitionsFitFields(const TKDBIndexDefinitionCopy& copy) const {
  for (uint32_t pos = 0; pos < kIndexDefinitionCount; ++pos) {
    if (pos > copy.IndexCount && pos != kFullTextIndexPos) continue;
    const TKDBIndexDefinition& d = copy.Definitions[pos];
    if (pos <= copy.IndexCount && (d.KeySize == 0 || d.KeyFields[0] == 0)) return false;
    for (size_t i = 0; i < kMaxKeyFields && d.KeyFields[i] != 0; ++i)
      if (!IsPseudoField(d.KeyFields[i]) && FDataFile->GetFieldDefinitionByNumber(d.KeyFields[i]) == nullptr)
        return false;
  }
  return true;
}

void TKDBTableManager::ClearMissingIndex() {
  FMissingIndex = false;
  if (!FIndexFinalName.empty()) {
    // The keys are written (the rebuild flushed them): the file closes, and
    // takes the table's name only where no file is (an exclusive open may
    // have made one meanwhile); then it is opened under that name.
    const std::string work = FIndexFile->FileName(), final = FIndexFinalName;
    FIndexFile->CloseFile();
    FIndexFile->SetFileName(final);
    FIndexFile->SetJournal(&FJournal);
    FIndexFinalName.clear();
    const std::string nativeWork = ResolveNativePath(work), nativeFinal = ResolveNativePath(final);
    bool linked = ::link(nativeWork.c_str(), nativeFinal.c_str()) == 0;
    int error = linked ? 0 : errno;
    if (!linked && (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS)) {
      // A share that keeps no hard links (some network mounts): the file
      // is renamed into place instead. The rebuild lock keeps the other
      // workstations' rebuilds out, so only a file already there (an
      // exclusive open's) is left alone.
      struct stat there {};
      if (::stat(nativeFinal.c_str(), &there) == 0) {
        error = EEXIST;
      } else {
        linked = ::rename(nativeWork.c_str(), nativeFinal.c_str()) == 0;
        error = linked ? 0 : errno;
      }
    }
    ::unlink(nativeWork.c_str());
    if (!linked && error != EEXIST) {
      ReleaseIndexRebuildLock();
      RaiseStorageError(kErrWriteError, ProperTableName());
    }
    FIndexFile->OpenFile();
  }
  ReleaseIndexRebuildLock();
}

std::optional<TKDBIndexDefinitionCopy> TKDBTableManager::KeptIndexDefinitions() const {
  TKDBIndexDefinitionCopy kept;
  if (!DecodeIndexDefinitionCopy(FDataFile->IndexDefinitionCopy(), kept) || !IndexDefinitionsFitFields(kept))
    return std::nullopt;
  return kept;
}

TKDBIndexDefinitionCopy TKDBTableManager::CurrentIndexDefinitions() const {
  TKDBIndexDefinitionCopy copy;
  copy.IndexCount = std::min<uint8_t>(FIndexFile->IndexCount(), kMaxSecondaryIndexes);
  for (uint32_t pos = 0; pos <= copy.IndexCount; ++pos) copy.Definitions[pos] = FIndexFile->GetIndexDefinition(pos);
  copy.Definitions[kFullTextIndexPos] = FIndexFile->GetIndexDefinition(kFullTextIndexPos);
  return copy;
}

void TKDBTableManager::InstallIndexDefinitions(const TKDBIndexDefinitionCopy& copy) {
  for (uint32_t pos = 0; pos < kIndexDefinitionCount; ++pos)
    FIndexFile->SetIndexDefinition(pos, pos <= copy.IndexCount || pos == kFullTextIndexPos ? copy.Definitions[pos]
                                                                                            : TKDBIndexDefinition{});
  FIndexFile->SetIndexCount(copy.IndexCount);
}

void TKDBTableManager::RefreshIndexDefinitionCopy() {
  // Definitions made up at this open (no copy and nothing set aside to take
  // them from) are never copied: the copy would then vouch for a table that
  // lost its indexes.
  if (FIndexDefinitionsFrom == TIndexDefinitionsFrom::Nowhere) return;
  FDataFile->SetIndexDefinitionCopy(EncodeIndexDefinitionCopy(CurrentIndexDefinitions()));
  FIndexCopyChecked = true;
}

void TKDBTableManager::OpenTable(bool systemOpen, bool doHeaderChecks) {
  if (!systemOpen) IncUseCount();
  if (FIsOpen) {
    if (!systemOpen) LookForChangesAtOpen();
    return;
  }
  FMissingIndex = false;
  FIndexDefinitionsFrom = TIndexDefinitionsFrom::NotRecreated;
  FDropIndexAtClose = false;
  FIndexCopyChecked = false;
  FIsOpen = true;
  try {
    AssignTableParams(true, false);
    // A swap of this table's files that a dead process left is finished
    // before anything opens them.
    if (!FDatabaseManager.InMemory() && !FTemporary && !FReadOnly)
      FinishDeadSwap(FileRegistry(), FDataFile->FileName());
    FDataFile->OpenFile();
    OpenIndexFile(doHeaderChecks);
    const bool blob = HasBlobFields();
    if (blob) {
      FBlobFile->SetBlobBlockSize(FDataFile->BlobBlockSize());
      FBlobFile->OpenFile();
    }
    FReadOnly = FDataFile->ReadOnly() || FIndexFile->ReadOnly() || (blob && FBlobFile->ReadOnly());
    FMarkedReadOnly = FDataFile->MarkedReadOnly() || FIndexFile->MarkedReadOnly() ||
                      (blob && FBlobFile->MarkedReadOnly());
    if (FMarkedReadOnly) FReadOnly = true;
    FTableManagerLocks = (FExclusive || FMarkedReadOnly || !FDatabaseManager.LockManager())
                             ? nullptr
                             : FDatabaseManager.LockManager()->AddTable(FTableName);
    AssignJournal();
    // The open also removes an empty journal left by a session that ended
    // (or died right after a change stood); later locks leave those alone,
    // since other sessions keep theirs open from change to change.
    struct TTidy {
      bool& tidy;
      ~TTidy() { tidy = false; }
    } tidyWhileOpening{FTidyJournal};
    FTidyJournal = true;
    if (FTableManagerLocks) {
      const bool took = FTableManagerLocks->ReadLock();
      try {
        // A change torn by a dying writer is undone before the headers are
        // read, let alone checked; the definitions may have been written too.
        if (RecoverJournalLocked()) FDataFile->ReadFieldDefinitions();
        RefuseTornTable();
        ReadHeaders();
        if (doHeaderChecks) CheckHeaders();
      } catch (...) {
        if (took) FTableManagerLocks->ReadUnlock();
        throw;
      }
      if (took) FTableManagerLocks->ReadUnlock();
    } else {
      if (JournalPending() && RecoverJournal()) FDataFile->ReadFieldDefinitions();
      RefuseTornTable();
      ReadHeaders();
      if (doHeaderChecks) CheckHeaders();
    }
    // Held exclusively, whatever it writes up to a full flush is one batch.
    FJournal.SetHeld(FExclusive && !FReadOnly);
  } catch (...) {
    // A failed open gives its use back and closes what it opened, also when
    // the database would keep an unused table open.
    // (One made under a work name went with its work name at the close.)
    const bool madeIndex = FMissingIndex && FIndexFinalName.empty();
    try {
      CloseTable(true, systemOpen);
    } catch (...) {
    }
    if (FIsOpen && FUseCount == 0 && !FInTransaction) CloseFiles();
    // An index file this open made for a lost one goes with the failure:
    // left behind, it would pass for the table's index with none of its
    // keys or definitions.
    if (madeIndex && !FIndexFile->IsOpen()) {
      FMissingIndex = false;
      try {
        if (FIndexFile->Exists()) FIndexFile->DeleteFile();
      } catch (...) {
      }
    }
    throw;
  }
}

// Another cursor of this database (or a database that keeps its tables
// open) has the files open and their pages cached: found in the cache,
// they would show the new cursor the table as it was when last read,
// without what other workstations wrote since.  An open reads the data
// header under the read lock as a first open does; what changed drops
// the cached pages, and the other cursors follow at their next read.
void TKDBTableManager::LookForChangesAtOpen() {
  if (!FTableManagerLocks || FTableLock || FInTransaction || InReadBracket()) return;
  if (!FTableManagerLocks->LockStates().Empty()) return;
  ReadLockTable();
  ReadUnlockTable();
}

void TKDBTableManager::CloseTable(bool freeIfTemporary, bool systemOpen) {
  if (!FIsOpen) return;
  if (!systemOpen) DecUseCount();
  if (FInTransaction || FUseCount > 0) return;
  try {
    RollbackTransaction();
  } catch (...) {
  }
  if (FExclusive && !FReadOnly) {
    if (freeIfTemporary && FTemporary)
      FreeBuffers(true, false, false);
    else
      FlushBuffers(true, false, false, false, false);
  }
  UnlockAll(false);
  UnlockAllSemaphores();
  ReleaseBracketLock();
  FReadBracketDepth = 0;
  ReadUnlockTable();
  WriteUnlockTable();
  if (FDatabaseManager.KeepTablesOpen() && !systemOpen && !FExclusive) return;
  CloseFiles();
}

void TKDBTableManager::CloseFiles() {
  FJournal.Unassign();
  if (FIndexFile->IsOpen()) FIndexFile->CloseFile();
  if (!FIndexFinalName.empty()) {
    // A build under a work name that never finished: the work file goes.
    if (!FDatabaseManager.InMemory()) {
      std::error_code ignored;
      std::filesystem::remove(ResolveNativePath(FIndexFile->FileName()), ignored);
    }
    FIndexFile->SetFileName(FIndexFinalName);
    FIndexFile->SetJournal(&FJournal);
    FIndexFinalName.clear();
    // What goes with a failed rebuild was the work file: a file under the
    // table's name is never this open's.
    FDropIndexAtClose = false;
  }
  if (FDropIndexAtClose && !FDatabaseManager.InMemory()) {
    std::error_code ignored;  // a file left behind is made anew at the next open
    std::filesystem::remove(ResolveNativePath(FIndexFile->FileName()), ignored);
  }
  FDropIndexAtClose = false;
  ReleaseIndexRebuildLock();
  if (FBlobFile->IsOpen()) FBlobFile->CloseFile();
  if (FDataFile->IsOpen()) FDataFile->CloseFile();
  FMissingIndex = false;
  FWrittenTo = false;
  FIsOpen = false;
}

void TKDBTableManager::CreateTable(int32_t newLocaleID, uint16_t newUserMajorVersion,
                                   uint16_t newUserMinorVersion, bool newEncrypted,
                                   const std::string& newPassword, const std::string& newDescription,
                                   int32_t newIndexPageSize, int32_t newBlobBlockSize,
                                   int32_t newLastAutoIncID,
                                   const std::vector<TKDBFieldDefinition>& fieldDefinitions,
                                   uint8_t numberOfIndexes,
                                   const TKDBIndexDefinitions& indexDefinitions,
                                   bool useTemporaryFlag, bool isResultSet) {
  IncUseCount();
  FIsOpen = true;
  AssignTableParams(useTemporaryFlag, isResultSet);
  // A table on disk is made under work names and takes its own name only
  // when every file is written: a process killed on the way leaves no
  // half-made table, only work files that the next start in the folder
  // removes.
  const bool staged = !FDatabaseManager.InMemory() && !FTemporary;
  const std::array<std::string, 3> finalNames = {FDataFile->FileName(), FIndexFile->FileName(),
                                                 FBlobFile->FileName()};
  if (staged) {
    FDataFile->SetFileName(WorkFileName(finalNames[0]));
    FIndexFile->SetFileName(WorkFileName(finalNames[1]));
    FBlobFile->SetFileName(WorkFileName(finalNames[2]));
  }
  bool created = false;
  bool indexCreated = false;
  bool blobCreated = false;
  bool named = false;
  try {
    FDataFile->CreateFile();
    created = true;
    if (!staged) {
      // A journal left beside an earlier table of this name must never
      // undo anything in the new one.
      AssignJournal();
      if (FJournal.Enabled()) {
        const std::string data = ResolveNativePath(FDataFile->FileName());
        std::remove(JournalPathFor(data).c_str());
        std::remove(KeptJournalPathFor(data).c_str());
      }
    }
    TKDBDigest digest{};
    if (newEncrypted) {
      SessionManager().AddPassword(newPassword);
      digest = GetDigestForPassword(newPassword);
    }
    FDataFile->UpdateHeader(newLocaleID, newUserMajorVersion, newUserMinorVersion, newEncrypted,
                            digest, newDescription, newIndexPageSize, newBlobBlockSize,
                            newLastAutoIncID == -1 ? 0 : newLastAutoIncID);
    FDataFile->SetFieldDefinitions(int(fieldDefinitions.size()), fieldDefinitions);
    FDataFile->WriteHeader(true);
    FDataFile->WriteFieldDefinitions();
    FDataFile->InitializeBuffers();

    FIndexFile->CreateFile();
    indexCreated = true;
    FIndexFile->AddPrimaryIndex(indexDefinitions[0]);
    for (int i = 1; i <= numberOfIndexes && i < int(kIndexDefinitionCount) - 1; ++i)
      FIndexFile->AddSecondaryIndex(indexDefinitions[size_t(i)]);
    FIndexFile->SetIndexDefinition(kIndexDefinitionCount - 1, indexDefinitions[kIndexDefinitionCount - 1]);
    FIndexFile->WriteHeader(true);
    FIndexFile->WriteIndexDefinitions(true);
    FIndexFile->InitializeBuffers();
    RefreshIndexDefinitionCopy();
    // A new table's full-text settings are the engine's defaults until its
    // creator sets others (written with them at its close).
    FDataFile->SetTextParamsCopy(EncodeTextParamsCopy(TKDBTextParamsCopy{}));
    FDataFile->WriteFieldDefinitions();

    if (HasBlobFields()) {
      FBlobFile->SetBlobBlockSize(FDataFile->BlobBlockSize());
      FBlobFile->CreateFile();
      blobCreated = true;
      FBlobFile->WriteHeader(true);
      FBlobFile->InitializeBuffers();
    }
    if (staged) {
      NameCreatedFiles(finalNames, blobCreated);
      named = true;
      AssignJournal();
    }
  } catch (...) {
    // Leave no half-made table behind.
    for (TKDBBufferedFile* f : {static_cast<TKDBBufferedFile*>(FIndexFile.get()),
                                static_cast<TKDBBufferedFile*>(FBlobFile.get()),
                                static_cast<TKDBBufferedFile*>(FDataFile.get())}) {
      if (named || (f == FIndexFile.get() && !indexCreated) || (f == FDataFile.get() && !created) ||
          (f == FBlobFile.get() && !blobCreated))
        continue;
      try {
        if (f->IsOpen()) f->CloseFile();
        f->DeleteFile();
      } catch (...) {
      }
    }
    if (named) {
      try {
        CloseFiles();
      } catch (...) {
      }
    }
    if (staged) {
      FDataFile->SetFileName(finalNames[0]);
      FIndexFile->SetFileName(finalNames[1]);
      FBlobFile->SetFileName(finalNames[2]);
    }
    DecUseCount();
    FIsOpen = false;
    throw;
  }
  // Held exclusively from here, like an opened table.
  FJournal.SetHeld(!FReadOnly);
}

void TKDBTableManager::NameCreatedFiles(const std::array<std::string, 3>& finalNames, bool withBlob) {
  for (TKDBEngineFile* f : {static_cast<TKDBEngineFile*>(FIndexFile.get()),
                            static_cast<TKDBEngineFile*>(FBlobFile.get()),
                            static_cast<TKDBEngineFile*>(FDataFile.get())})
    if (f->IsOpen()) f->CloseFile();
  // A table this one replaces goes, its data file first: from then on it
  // is no table, and its other files are strays that the new ones replace.
  for (const std::string& name : finalNames) {
    TKDBEngineFile old(FileRegistry());
    old.SetFileName(name);
    if (old.Exists()) old.DeleteFile();
  }
  // So does whatever a journal of that name would undo.
  std::remove(JournalPathFor(ResolveNativePath(finalNames[0])).c_str());
  std::remove(KeptJournalPathFor(ResolveNativePath(finalNames[0])).c_str());
  // The data file last: its name is what makes the table exist.
  FIndexFile->RenameFile(finalNames[1]);
  if (withBlob) FBlobFile->RenameFile(finalNames[2]);
  FDataFile->RenameFile(finalNames[0]);
  FBlobFile->SetFileName(finalNames[2]);
  FDataFile->OpenFile();
  FIndexFile->OpenFile();
  if (withBlob) FBlobFile->OpenFile();
}

namespace {
// The journals beside a table as engine names, from its data file's
// (kdb_journal.h names them): the batch journal and the kept one.
std::array<std::string, 2> JournalNamesOf(const std::string& data) {
  const size_t at = data.find_last_of("\\/") + 1;  // npos + 1: no folder
  return {data + TKDBJournal::kExtension,
          data.substr(0, at) + "kdb-" + data.substr(at) + TKDBJournal::kKeptExtension};
}

// The names of a table's backups in a database: data, index and BLOB file.
std::array<std::string, 3> BackupFileNames(const TKDBDatabaseManager& database, const std::string& table) {
  const auto& em = database.EngineManager();
  const std::string stem = database.Directory() + ExtractBaseFileName(table, em.DataExtension);
  return {stem + em.DataBackupExtension, stem + em.IndexBackupExtension, stem + em.BlobBackupExtension};
}
}  // namespace

void TKDBTableManager::DeleteTable() {
  AssignTableParams(true, false);
  // Without its data file there is no table to delete (11010), and nothing goes.
  if (!FDataFile->Exists()) FDataFile->DeleteFile();
  TExclusiveDataHold hold(*this, *FDataFile, FDatabaseManager.InMemory());
  const std::string journal = JournalPath();
  const bool onDisk = !FDatabaseManager.InMemory();
  TKDBFileRegistry& registry = FileRegistry();
  // Each file of the table that exists (a lost index or BLOB file is no
  // reason to stop) is first set aside under a temporary name; one that
  // cannot be moved puts the others back, so the table stays whole.  On
  // disk the drop is written down first: a process killed in the middle
  // leaves it for the next open of the table or the folder to finish, so
  // that no set-aside or stray file of the table stays behind.
  std::vector<std::pair<TKDBEngineFile*, std::string>> aside;
  // One free temporary name, and a name of each file from it: the names are
  // all chosen (and recorded) before the first file moves.
  std::string stem = registry.GetTempFileName(FDatabaseManager.Directory(), ".del",
                                              FDatabaseManager.InMemory(), false);
  stem.resize(stem.size() - 4);
  // The table's backups (kept by an ALTER or an optimisation) go with it:
  // left behind, they would pass for the backups of a later table of the
  // name.  They are set aside and removed with the table's own files.
  std::vector<std::unique_ptr<TKDBEngineFile>> backups;
  for (const std::string& name : BackupFileNames(FDatabaseManager, FTableName)) {
    auto backup = std::make_unique<TKDBEngineFile>(registry);
    backup->SetFileName(name);
    backup->SetInMemory(FDatabaseManager.InMemory());
    if (backup->Exists()) backups.push_back(std::move(backup));
  }
  std::vector<TKDBEngineFile*> own{FDataFile.get(), FIndexFile.get(), FBlobFile.get()};
  for (const auto& backup : backups) own.push_back(backup.get());
  std::vector<TKDBSwapFile> planned;
  for (TKDBEngineFile* f : own)
    if (f->Exists())
      planned.push_back({f->FileName(), stem + "-" + std::to_string(planned.size()) + ".del", "", true});
  std::unique_ptr<TKDBSwapRecord> record;
  if (onDisk) {
    auto files = planned;
    for (const std::string& name : JournalNamesOf(FDataFile->FileName()))
      if (registry.FileExists(name, false, false)) files.push_back({name, name + ".del", "", true});
    record = std::make_unique<TKDBSwapRecord>(registry, FDataFile->FileName());
    record->Write(files, false, SessionManager().ForceBufferFlush());
  }
  try {
    size_t i = 0;
    for (TKDBEngineFile* f : own) {
      if (i >= planned.size() || f->FileName() != planned[i].Own) continue;
      f->RenameFile(planned[i++].Aside);
      aside.emplace_back(f, planned[i - 1].Own);
    }
  } catch (...) {
    for (auto it = aside.rbegin(); it != aside.rend(); ++it) {
      try {
        it->first->RenameFile(it->second);
      } catch (...) {
      }
    }
    if (record) record->Remove();
    AssignTableParams(true, false);
    throw;
  }
  // The table is gone once its files are aside; a file that then resists
  // removal is only a stray under a temporary name.
  for (auto& [file, original] : aside) {
    try {
      file->DeleteFile();
    } catch (...) {
    }
  }
  AssignTableParams(true, false);
  // What it could undo is gone with the table.
  if (!journal.empty()) {
    std::remove(journal.c_str());
    std::remove(KeptJournalPathFor(ResolveNativePath(FDataFile->FileName())).c_str());
  }
  if (record) record->Remove();
}

void TKDBTableManager::RenameTable(TKDBDatabaseManager& newDatabaseManager,
                                   const std::string& newTableName, bool backupExtensions,
                                   bool withBackups) {
  AssignTableParams(true, false);
  const auto& em = EngineManager();
  const std::string base = ExtractBaseFileName(newTableName, em.DataExtension);
  const struct {
    TKDBEngineFile* file;
    const std::string& extension;
    const std::string& backupExtension;
  } files[] = {{FDataFile.get(), em.DataExtension, em.DataBackupExtension},
               {FIndexFile.get(), em.IndexExtension, em.IndexBackupExtension},
               {FBlobFile.get(), em.BlobExtension, em.BlobBackupExtension}};
  // A journal beside the table goes with its data file, so that the next
  // open under the new name still undoes what it holds.
  TExclusiveDataHold hold(*this, *FDataFile, FDatabaseManager.InMemory());
  const std::string journal = FDataFile->Exists() ? JournalPath() : std::string();
  const std::string kept = journal.empty() ? std::string() : KeptJournalPathFor(ResolveNativePath(FDataFile->FileName()));
  const std::string ownData = FDataFile->FileName();
  const std::string newData = newDatabaseManager.Directory() + base + em.DataExtension;
  TKDBFileRegistry& registry = FileRegistry();
  // A rename of the table itself takes its backups along: under the new name
  // they are still the backups of the same table, and left under the old one
  // they would pass for the backups of a later table of that name.  Backups
  // the new name had (a table of that name dropped long ago) belong to no
  // table and go first, so that none passes for this table's: once the
  // rename is written down, so that a kill before that removes nothing.
  const bool inMemory = FDatabaseManager.InMemory();
  std::vector<std::pair<std::string, std::string>> backupMoves;  // own, new
  std::vector<std::string> staleBackups;
  if (withBackups && !backupExtensions && &newDatabaseManager == &FDatabaseManager) {
    const auto ownBackups = BackupFileNames(FDatabaseManager, FTableName);
    const auto newBackups = BackupFileNames(FDatabaseManager, base);
    for (size_t i = 0; i < ownBackups.size(); ++i) {
      if (CompareNamesNoCase(TrimText(ownBackups[i]), TrimText(newBackups[i])) == 0) continue;
      staleBackups.push_back(newBackups[i]);
      if (registry.FileExists(ownBackups[i], inMemory, false)) backupMoves.emplace_back(ownBackups[i], newBackups[i]);
    }
  }
  // A rename within the folder on disk (RENAME TABLE) is written down
  // first, under both names: a process killed between two of its renames
  // leaves it for the next open of either name, or of the folder, to
  // finish.  A move that is itself a step of a recorded swap is covered by
  // the swap's record.
  std::unique_ptr<TKDBSwapRecord> record;
  std::vector<std::pair<std::string, std::string>> moved;  // own, new
  if (!backupExtensions && &newDatabaseManager == &FDatabaseManager && !FDatabaseManager.InMemory() &&
      FDataFile->Exists() && !SwapRecorded(ownData) && ownData != newData) {
    std::vector<TKDBSwapFile> planned;
    for (const auto& f : files)
      planned.push_back({f.file->FileName(), newDatabaseManager.Directory() + base + f.extension, "",
                         f.file->Exists()});
    const auto ownJournals = JournalNamesOf(ownData), newJournals = JournalNamesOf(newData);
    for (size_t i = 0; i < ownJournals.size(); ++i)
      planned.push_back({ownJournals[i], newJournals[i], "", registry.FileExists(ownJournals[i], false, false)});
    for (const auto& [own, target] : backupMoves) planned.push_back({own, target, "", true});
    record = std::make_unique<TKDBSwapRecord>(registry, ownData);
    record->WriteMove(planned, newData, SessionManager().ForceBufferFlush());
  }
  for (const std::string& name : staleBackups) {
    TKDBEngineFile stale(registry);
    stale.SetFileName(name);
    stale.SetInMemory(inMemory);
    if (stale.Exists()) stale.DeleteFile();
  }
  std::string movedData;
  std::vector<std::pair<std::string, std::string>> movedBackups;  // own, new: moved without a record
  try {
    for (const auto& f : files) {
      const std::string target =
          newDatabaseManager.Directory() + base + (backupExtensions ? f.backupExtension : f.extension);
      if (f.file == FDataFile.get()) movedData = target;
      if (backupExtensions) {
        TKDBEngineFile old(FileRegistry());
        old.SetFileName(target);
        old.SetInMemory(newDatabaseManager.InMemory());
        if (old.Exists()) old.DeleteFile();
      }
      if (f.file->Exists()) {
        const std::string own = f.file->FileName();
        f.file->RenameFile(target);
        moved.emplace_back(own, target);
      }
    }
    if (!journal.empty() && !newDatabaseManager.InMemory() && FDataFile->Exists()) {
      if (record) NotifyDiskWrite(journal);
      std::rename(journal.c_str(), JournalPathFor(ResolveNativePath(movedData)).c_str());
      if (record) NotifyDiskWrite(kept);
      std::rename(kept.c_str(), KeptJournalPathFor(ResolveNativePath(movedData)).c_str());
    }
    for (const auto& [own, target] : backupMoves) {
      TKDBEngineFile backup(registry);
      backup.SetFileName(own);
      backup.SetInMemory(inMemory);
      backup.RenameFile(target);
      moved.emplace_back(own, target);
      if (!record) movedBackups.emplace_back(own, target);
    }
  } catch (...) {
    // Backups that moved without a record come back here; the table's own
    // files are put back by the caller.
    for (auto it = movedBackups.rbegin(); it != movedBackups.rend(); ++it) {
      try {
        if (registry.FileExists(it->second, inMemory, false)) registry.RenameFile(it->second, inMemory, it->first);
      } catch (...) {
      }
    }
    // Recorded, the files that moved come back here, before the record goes.
    if (record) {
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        try {
          if (registry.FileExists(it->second, false, false)) registry.RenameFile(it->second, false, it->first);
        } catch (...) {
        }
      }
      record->Remove();
      AssignTableParams(true, false);
    }
    throw;
  }
  if (record) record->Remove();
  FTableName = base;
}

void TKDBTableManager::EmptyTable() {
  if (FDataFile->IsOpen()) FDataFile->ClearHeader();
  if (FIndexFile->IsOpen()) FIndexFile->ClearHeader();
  if (FBlobFile->IsOpen()) FBlobFile->ClearHeader();
  FreeBuffers(true, false, false);
}

void TKDBTableManager::EmptyIndex() {
  if (!FIndexFile->IsOpen()) return;
  FIndexFile->ClearHeader();
  FIndexFile->FreeBuffers();
}

std::string TKDBTableManager::IndexBackupName(const TKDBDatabaseManager& databaseManager) const {
  const auto& em = EngineManager();
  return databaseManager.Directory() +
         ChangeFileExtension(FTableName, em.DataExtension, em.IndexBackupExtension);
}

std::string TKDBTableManager::PassBackupName(const TKDBDatabaseManager& databaseManager) const {
  return &databaseManager == &FDatabaseManager && !FPassBackupName.empty() ? FPassBackupName
                                                                           : IndexBackupName(databaseManager);
}

void TKDBTableManager::InternalBackupIndex(TKDBDatabaseManager& tempDatabaseManager) {
  FlushBuffers(false, false, false, false, false);
  // A copy taken beside the table (an index built in place) is a work
  // file until the pass ends: a process killed meanwhile leaves no partial
  // "<table>.ibk" that would pass for a backup, only a work file that the
  // next start in the folder removes (the table's journal puts the index
  // file back).  A copy kept as the backup takes its real name.
  FPassBackupName.clear();
  const bool beside = &tempDatabaseManager == &FDatabaseManager && !tempDatabaseManager.InMemory();
  const std::string backupName =
      beside ? WorkFileName(IndexBackupName(tempDatabaseManager)) : IndexBackupName(tempDatabaseManager);
  if (beside) FPassBackupName = backupName;
  try {
    FIndexFile->CopyToFile(backupName, 0, {}, 0);
  } catch (...) {
    FPassBackupName.clear();
    // A copy cut short (a full disk) is no copy and would only be left
    // beside the table: it goes, and the copy's own error is what the
    // caller hears (a removal that fails as well changes nothing of it).
    TKDBEngineFile partial(FileRegistry());
    partial.SetFileName(backupName);
    partial.SetInMemory(tempDatabaseManager.InMemory());
    try {
      if (partial.Exists()) partial.DeleteFile();
    } catch (const std::exception&) {
    }
    throw;
  }
}

void TKDBTableManager::InternalRestoreIndex(TKDBDatabaseManager& tempDatabaseManager,
                                            bool removeOnly, bool removeBackup) {
  const std::string backupName = PassBackupName(tempDatabaseManager);
  const bool workCopy = backupName != IndexBackupName(tempDatabaseManager);
  if (!removeOnly) {
    FIndexFile->CopyFromFile(backupName, {}, 0);
    // The data file's copy of the definitions goes back with them: a copy
    // naming an index the failed change never finished would make it again
    // should the index file be lost.
    if (FDataFile->IsOpen() && !FReadOnly) {
      RefreshIndexDefinitionCopy();
      FDataFile->WriteFieldDefinitions();
    }
  }
  TKDBEngineFile backup(FileRegistry());
  backup.SetFileName(backupName);
  backup.SetInMemory(tempDatabaseManager.InMemory());
  if (removeBackup) {
    if (backup.Exists()) backup.DeleteFile();
    if (workCopy) FPassBackupName.clear();
  } else if (workCopy) {
    // Kept: the copy takes the backup's name.
    TKDBEngineFile kept(FileRegistry());
    kept.SetFileName(IndexBackupName(tempDatabaseManager));
    if (kept.Exists()) kept.DeleteFile();
    backup.RenameFile(IndexBackupName(tempDatabaseManager));
    FPassBackupName.clear();
  } else if (&tempDatabaseManager != &FDatabaseManager && backup.Exists()) {
    // Copied first and deleted only once the copy is whole.
    backup.SetReadOnly(true);
    backup.OpenFile();
    try {
      backup.CopyToFile(IndexBackupName(FDatabaseManager), 0, {}, 0);
    } catch (...) {
      backup.CloseFile();
      throw;
    }
    backup.CloseFile();
    backup.DeleteFile();
  }
}

// ---- headers, buffers, change detection ----------------------------------------------

void TKDBTableManager::ReadHeaders() {
  FMapsSized = false;
  FDataFile->ReadHeader();
  FIndexFile->ReadHeader();
  if (BlobFileInUse()) FBlobFile->ReadHeader();
}

void TKDBTableManager::CheckHeaders() {
  FDataFile->CheckHeader();
  // The other two files are read in units these sizes give.
  if (!FDataFile->SoundFileSizes()) RaiseTableError(kErrHeaderCorrupt, ProperTableName());
  if (!FMissingIndex) {
    FIndexFile->CheckHeader();
    // A page count past the file's end would place new pages beyond it
    // (at the largest count, the next page is "table full"): the file does
    // not belong to its header, and only the repair may set the count.
    const int64_t counted = int64_t(FIndexFile->Header().NextEndingPage) - 1, held = FIndexFile->PagesTheFileHolds();
    if (counted > held)
      RaiseOpenDamage("the index header counts " + std::to_string(counted) + " page(s) and the index file holds " +
                      std::to_string(held));
    // An index file from another time than the data file (a copy put back,
    // with as many keys as there are records) would miss records and let
    // a second row in under a key already held.
    const int32_t expected = FDataFile->Header().IndexStamp;
    if (expected != 0 && expected != FIndexFile->Header().UpdateStamp)
      RaiseOpenDamage("the index file does not belong to the data file as it stands (its stamp " +
                      std::to_string(FIndexFile->Header().UpdateStamp) + ", the data file's " +
                      std::to_string(expected) + ")");
  }
  if (BlobFileInUse()) FBlobFile->CheckHeader();
}

void TKDBTableManager::FlushBuffers(bool adjustBuffers, bool forceDataHeader, bool forceIndexHeader,
                                    bool forceBlobHeader, bool forceOSFlush) {
  if (FReadOnly) return;
  if (FInTransaction) {
    UpdateHeaderStamps(forceDataHeader, forceIndexHeader, forceBlobHeader);
    return;
  }
  const bool osFlush = forceOSFlush || ForceBufferFlush();
  // Every write below is one batch of the journal: the table stands after
  // all of them or, should the process die on the way, as before any.
  FJournal.SetForceFlush(osFlush);
  TKDBJournalBatch batch(&FJournal);
  try {
    // A shared table's index pages are encoded and journaled first, so that
    // their entries and the data file's reach the journal in one write,
    // before the data file's first write.
    FJournal.BeginGathering();
    TKDBScopeExit endGathering([&] { FJournal.DropGathered(); });
    if (!FExclusive && FIndexFile->IsOpen()) FIndexFile->PrepareFlush(int(kIndexHeaderSize));
    // The data file's copy of the index definitions follows every change of
    // them, in the same batch as the definitions themselves; a table written
    // before copies were kept gets one at its first change (a flush that
    // writes nothing else, a reader's, writes no copy either).
    if (FIndexFile->IsOpen() && FDataFile->IsOpen() &&
        (FIndexFile->IndexesAreDirty() || FDataFile->FieldsAreDirty() ||
         (!FIndexCopyChecked && (FDataFile->Header().IsDirty || forceDataHeader))))
      RefreshIndexDefinitionCopy();
    // The data header carries the index header's stamp as written in the
    // same batch, so that an open can tell an index file put back from
    // another time (its key count may well agree).  The stamp the index
    // header is about to take goes with the data header written first; a
    // guess gone wrong is put right below with a second data header write.
    const bool pairStamps = FDataFile->IsOpen() && FIndexFile->IsOpen();
    bool stampGuessed = false;
    if (pairStamps && (forceIndexHeader || FIndexFile->Header().IsDirty || FIndexFile->HasWritesQueued())) {
      FDataFile->SetIndexStamp(FIndexFile->Header().UpdateStamp + 1);
      stampGuessed = true;
    }
    bool dataHeaderWritten = false;
    if (FDataFile->IsOpen()) {
      bool wrote = FDataFile->FlushBuffers(kDataHeaderSize);
      dataHeaderWritten = FDataFile->WriteHeader(forceDataHeader || wrote);
      wrote = dataHeaderWritten || wrote;
      if (FDataFile->FieldsAreDirty()) wrote = FDataFile->WriteFieldDefinitions() || wrote;
      if (wrote && osFlush) FDataFile->Flush();
    }
    bool indexHeaderWritten = false;
    if (FIndexFile->IsOpen()) {
      bool wrote = FIndexFile->FlushBuffers(int(kIndexHeaderSize));
      indexHeaderWritten = FIndexFile->WriteHeader(forceIndexHeader || wrote);
      wrote = indexHeaderWritten || wrote;
      wrote = FIndexFile->WriteIndexDefinitions(false) || wrote;
      if (wrote && osFlush) FIndexFile->Flush();
    }
    if (pairStamps && (indexHeaderWritten || stampGuessed) &&
        FDataFile->Header().IndexStamp != FIndexFile->Header().UpdateStamp) {
      FDataFile->SetIndexStamp(FIndexFile->Header().UpdateStamp);
      FDataFile->WriteHeader(true);
      dataHeaderWritten = true;
      if (osFlush) FDataFile->Flush();
    }
    bool blobHeaderWritten = false;
    if (BlobFileInUse()) {
      bool wrote = FBlobFile->FlushBuffers(kBlobHeaderSize);
      blobHeaderWritten = FBlobFile->WriteHeader(forceBlobHeader || wrote);
      wrote = blobHeaderWritten || wrote;
      if (wrote && osFlush) FBlobFile->Flush();
    }
    // Change detection reads the data header alone: it must move whenever any
    // file of the table changed.
    if (FDataFile->IsOpen() && !dataHeaderWritten && (indexHeaderWritten || blobHeaderWritten)) {
      FDataFile->WriteHeader(true);
      if (osFlush) FDataFile->Flush();
    }
    endGathering.Release();
    FJournal.EndGathering();
    batch.Commit();
  } catch (...) {
    // The journal puts the files back; the caches keep the change unwritten.
    batch.RollBack();
    RequeueWrites();
    throw;
  }
  // Every file and header is out: a table held exclusively stands here.
  FJournal.Settle();
  // Only now may clean buffers go: until the batch stood, a failure had to
  // find every written one to queue it again.
  if (adjustBuffers) AdjustAllBuffers();
}

void TKDBTableManager::AdjustAllBuffers() {
  if (FDataFile->IsOpen()) FDataFile->AdjustBuffers();
  if (FIndexFile->IsOpen()) FIndexFile->AdjustBuffers();
  if (BlobFileInUse()) FBlobFile->AdjustBuffers();
}

void TKDBTableManager::RequeueWrites() {
  if (FDataFile->IsOpen()) FDataFile->RequeueBatch();
  if (FIndexFile->IsOpen()) FIndexFile->RequeueBatch();
  if (BlobFileInUse()) FBlobFile->RequeueBatch();
}

// ---- the journal ----------------------------------------------------------------------

std::string TKDBTableManager::JournalPath() const {
  if (FDatabaseManager.InMemory() || FTemporary) return {};
  return JournalPathFor(ResolveNativePath(FDataFile->FileName()));
}

void TKDBTableManager::AssignJournal() {
  FJournal.Assign(JournalPath(), FDataFile.get(), FIndexFile.get(), FBlobFile.get());
  // Shared, a session makes its journal file once and reuses it for every
  // change; held exclusively, one batch runs from full flush to full flush
  // and the journal keeps the table's own name.
  FJournal.SetKept(!FExclusive);
}

bool TKDBTableManager::JournalPending() const {
  // The journal of a batch this session is writing is no dead writer's.
  return !FReadOnly && !FInTransaction && !FJournal.InBatch() && FJournal.Pending(FTidyJournal);
}

void TKDBTableManager::RefuseTornTable() const {
  // A session that may not write cannot undo a dead writer's change, and
  // must not show it half made.
  if (FReadOnly && FJournal.HoldsUndo()) Raise(kErrAccessDenied);
}

bool TKDBTableManager::RecoverJournal() {
  if (!JournalPending()) return false;
  FJournal.SetForceFlush(ForceBufferFlush());
  if (!FJournal.Recover()) return false;
  FreeBuffers(false, true, true);
  return true;
}

bool TKDBTableManager::RevertToLastFullFlush() {
  if (FReadOnly || FInTransaction || !FExclusive || !FJournal.HeldBatchOpen()) return false;
  // Nothing the caches hold may reach the files once they are put back.
  if (FDataFile->IsOpen()) FDataFile->FreeBuffers();
  if (FIndexFile->IsOpen()) FIndexFile->FreeBuffers();
  if (BlobFileInUse()) FBlobFile->FreeBuffers();
  FJournal.UndoHeld();
  FreeBuffers(false, true, true);
  if (FDataFile->IsOpen()) FDataFile->ReadFieldDefinitions();
  return true;
}

bool TKDBTableManager::RecoverJournalLocked() {
  bool changed = false;
  // Each round ends under the locks this session held before; a writer
  // that died in between leaves another journal.
  while (JournalPending()) {
    if (!FTableManagerLocks) return RecoverJournal() || changed;
    TKDBTableLockManager& locks = *FTableManagerLocks;
    const bool hadRead = locks.LockStates().Has(lsReadLocked);
    const bool hadWrite = locks.LockStates().Has(lsWriteLocked);
    if (hadRead) locks.ReadUnlock();
    bool tookTrans = false;
    bool recovered = false;
    try {
      if (!hadWrite) tookTrans = locks.WriteLock(true);
      try {
        recovered = RecoverJournal();
        if (recovered) changed = true;
      } catch (...) {
        if (!hadWrite) locks.WriteUnlock(tookTrans);
        throw;
      }
      if (!hadWrite) locks.WriteUnlock(tookTrans);
    } catch (...) {
      if (hadRead) locks.ReadLock();
      throw;
    }
    if (hadRead) locks.ReadLock();
    // A journal that could not be undone (it is not a dead writer's) would
    // only be found again.
    if (!recovered) break;
  }
  return changed;
}

void TKDBTableManager::UpdateHeaderStamps(bool updateDataHeader, bool updateIndexHeader,
                                          bool updateBlobHeader) {
  if (updateDataHeader && FDataFile->IsOpen()) FDataFile->UpdateHeaderStamp();
  if (updateIndexHeader && FIndexFile->IsOpen()) FIndexFile->UpdateHeaderStamp();
  if (updateBlobHeader && BlobFileInUse()) FBlobFile->UpdateHeaderStamp();
}

void TKDBTableManager::FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes) {
  // Headers read again may hide another workstation's change from the next
  // look for one.
  if (readHeaders) FMapsSized = false;
  if (FDataFile->IsOpen()) {
    FDataFile->FreeBuffers();
    if (adjustBuffers) FDataFile->AdjustBuffers();
    if (readHeaders) FDataFile->ReadHeader();
  }
  if (FIndexFile->IsOpen()) {
    FIndexFile->FreeBuffers();
    if (adjustBuffers) FIndexFile->AdjustBuffers();
    if (readHeaders) FIndexFile->ReadHeader();
    if (readIndexes) FIndexFile->ReadIndexDefinitions();
  }
  if (BlobFileInUse()) {
    FBlobFile->FreeBuffers();
    if (adjustBuffers) FBlobFile->AdjustBuffers();
    if (readHeaders) FBlobFile->ReadHeader();
  }
}

void TKDBTableManager::BeginChange() {
  try {
    if (FDataFile->IsOpen()) FDataFile->BeginChange();
    if (FIndexFile->IsOpen()) FIndexFile->BeginChange();
    if (BlobFileInUse()) FBlobFile->BeginChange();
  } catch (...) {
    EndChange();
    throw;
  }
}

void TKDBTableManager::EndChange() {
  FDataFile->EndChange();
  FIndexFile->EndChange();
  FBlobFile->EndChange();
}

void TKDBTableManager::UndoChange() {
  bool undone = true;
  for (TKDBBufferedFile* f : {static_cast<TKDBBufferedFile*>(FDataFile.get()),
                              static_cast<TKDBBufferedFile*>(FIndexFile.get()),
                              static_cast<TKDBBufferedFile*>(FBlobFile.get())})
    if (f->InChange() && !f->UndoChange()) undone = false;
  if (!undone) FreeBuffers(false, true, false);
}

void TKDBTableManager::FlushOSBuffers() {
  if (FReadOnly || ForceBufferFlush()) return;
  if (FDataFile->IsOpen()) FDataFile->Flush();
  if (FIndexFile->IsOpen()) FIndexFile->Flush();
  if (BlobFileInUse()) FBlobFile->Flush();
}

bool TKDBTableManager::PerformChangeDetection() {
  if (!FDataFile->IsOpen()) {
    FMapsSized = false;
    return false;
  }
  if (!ReadDataHeaderForChanges()) return false;
  // Another workstation changed the table, and may have cut its files.
  FMapsSized = false;
  FDataFile->FreeBuffers();
  if (FIndexFile->IsOpen()) {
    FIndexFile->ReadHeader();
    FIndexFile->FreeBuffers();
  }
  if (BlobFileInUse()) {
    FBlobFile->ReadHeader();
    FBlobFile->FreeBuffers();
  }
  return true;
}

bool TKDBTableManager::HoldsTableAgainstWriters() const {
  if (!FTableManagerLocks || !FTableManagerLocks->KeepsOthersOut()) return false;
  const TKDBLockStates& states = FTableManagerLocks->LockStates();
  // A read-only manager's write lock is no lock (WriteHold 0).
  return states.Has(lsReadLocked) ||
         (states.Has(lsWriteLocked) && FTableManagerLocks->WriteHold() != 0);
}

bool TKDBTableManager::ReadDataHeaderForChanges() {
  // Every lock taken reads the data header's stamp. Where the file is
  // mapped, measured under a lock since the last change seen from another
  // workstation, and this session's lock keeps every writer out, the
  // header comes from the mapping: the same page cache a positioned read
  // copies from, one system call fewer per lock. The header lies in the
  // file's first page, which no change of the table cuts. A file on a
  // network share is never mapped (see TKDBPhysicalFile::Remap) and is
  // read as before.
  const bool window = FMapsSized && !FMappedWindows && HoldsTableAgainstWriters();
  if (!window) return FDataFile->CheckForChanges();
  FDataFile->SetMappedWindow(true, false);
  bool changed = false;
  try {
    changed = FDataFile->CheckForChanges();
  } catch (...) {
    FDataFile->SetMappedWindow(false, false);
    throw;
  }
  FDataFile->SetMappedWindow(false, false);
  return changed;
}

bool TKDBTableManager::GetRecord(TKDBBufferReader* cursor, int32_t number, bool readAhead, int direction,
                                 TKDBRecord*& record) {
  TKDBBuffer* b = nullptr;
  const bool ok = FDataFile->GetBuffer(cursor, 0, number, readAhead, direction, b);
  record = static_cast<TKDBRecord*>(b);
  return ok;
}

bool TKDBTableManager::GetBlock(TKDBBufferReader* cursor, int32_t number, bool readAhead, int direction,
                                TKDBBlock*& block) {
  TKDBBuffer* b = nullptr;
  const bool ok = FBlobFile->GetBuffer(cursor, 0, number, readAhead, direction, b);
  block = static_cast<TKDBBlock*>(b);
  return ok;
}

// ---- table read and write locks ------------------------------------------------------

// Taking a lock re-reads the headers to see the changes of others. When that
// read fails, the lock taken for it is given back before the error goes on:
// kept, it would shut the other workstations out of the table.
template <class Take, class GiveBack>
static bool DetectChangesUnder(TKDBTableManager& tm, Take take, GiveBack giveBack) {
  if (!take()) return false;
  try {
    return tm.PerformChangeDetection();
  } catch (...) {
    try {
      giveBack();
    } catch (...) {
    }
    throw;
  }
}

namespace {
// How long a bracket keeps the read lock before it looks for waiting writers,
// and about how often it looks at the clock: every so many read operations,
// the number doubled while looks come sooner than half that and halved
// while they come later than twice that. A look costs about as much as a
// fast read, so a scan of fast reads looks rarely, and one of slow reads
// (memos, pages from the disk) still looks well within the turn.
constexpr auto kBracketTurn = std::chrono::milliseconds(2);
constexpr auto kBracketLookEvery = std::chrono::microseconds(250);
constexpr uint32_t kMostReadsBetweenLooks = 1024;
}  // namespace

bool TKDBTableManager::TakeReadLock(bool& took) {
  took = FTableManagerLocks->ReadLock();
  if (!took) return false;
  try {
    // No writer can be inside a change now: a journal is a dead one's.
    const bool recovered = RecoverJournalLocked();
    RefuseTornTable();
    return PerformChangeDetection() || recovered;
  } catch (...) {
    // Kept, the lock would shut the other workstations out of the table.
    took = false;
    try {
      FTableManagerLocks->ReadUnlock();
    } catch (...) {
    }
    throw;
  }
}

bool TKDBTableManager::CallerHoldsReadLock() const {
  if (!FTableManagerLocks) return false;
  if (InReadBracket()) return FBracketReadHeld;
  return FTableManagerLocks->LockStates().Has(lsReadLocked);
}

bool TKDBTableManager::InReadBracket() const {
  return FReadBracketDepth > 0 || FDatabaseManager.InReadBracket();
}

bool TKDBTableManager::BracketRenewalDue() {
  if (++FBracketReads < FBracketClockStride) return false;
  FBracketReads = 0;
  const auto now = std::chrono::steady_clock::now();
  const auto sinceLook = now - FBracketLookedAt;
  FBracketLookedAt = now;
  if (sinceLook < kBracketLookEvery / 2 && FBracketClockStride < kMostReadsBetweenLooks)
    FBracketClockStride *= 2;
  else if (sinceLook > kBracketLookEvery * 2 && FBracketClockStride > 1)
    FBracketClockStride /= 2;
  if (now - FBracketSince < kBracketTurn) return false;
  if (!FTableManagerLocks->WritersWaiting()) {
    FBracketSince = now;
    return false;
  }
  return true;
}

bool TKDBTableManager::RetakeBracketLock() {
  if (FBracketLocked) {
    ReleaseBracketLock();
    FTableManagerLocks->LetWritersIn();
  }
  bool took = false;
  const bool changed = TakeReadLock(took);
  if (took) {
    FBracketLocked = true;
    FBracketReads = 0;
    FBracketSince = FBracketLookedAt = std::chrono::steady_clock::now();
    SetMappedWindows(true);
  }
  return changed;
}

void TKDBTableManager::SetMappedWindows(bool open) {
  // Only while this session holds the read or the write lock, taken for
  // real: then no other workstation writes or cuts the files, and their
  // mappings read what they hold.
  if (FMappedWindows == open) return;
  if (open && FTableManagerLocks && !FTableManagerLocks->KeepsOthersOut()) return;
  FMappedWindows = open;
  // The files' sizes are asked again only after another workstation's
  // change: any other cut moves the data header's stamp (the look for
  // changes that this lock's taking made sees it), and this process drops
  // a mapping before it cuts the file itself.
  const bool measure = open && !FMapsSized;
  if (FDataFile) FDataFile->SetMappedWindow(open, measure);
  if (FIndexFile) FIndexFile->SetMappedWindow(open, measure);
  if (FBlobFile) FBlobFile->SetMappedWindow(open, measure);
  if (measure) FMapsSized = true;
}

void TKDBTableManager::LetWritersInAfterLongReads() {
  const auto now = std::chrono::steady_clock::now();
  if (now - FReadReleasedAt >= kBracketTurn) {
    FReadRunSince = now;  // a new run of reads
    return;
  }
  if (now - FReadRunSince < kBracketTurn) return;
  if (FTableManagerLocks->WritersWaiting()) FTableManagerLocks->LetWritersIn();
  FReadRunSince = std::chrono::steady_clock::now();
}

bool TKDBTableManager::ReadLockTable() {
  if (!FTableManagerLocks || FTableLock) return false;
  bool took = false;
  if (!InReadBracket()) {
    // Reads outside a bracket that follow each other at once (a sum over
    // every record and its memo, pass after pass, each pass under its own
    // read lock) give a waiting writer its turn as a bracket does: the
    // slot given back is hardly ever free long enough for a writer that
    // polls for it.
    if (FTableManagerLocks->LockStates().Empty()) LetWritersInAfterLongReads();
    const bool changed = TakeReadLock(took);
    // A lookup's leaf and record come from the mappings too, while it
    // holds the lock.
    if (took) SetMappedWindows(true);
    return changed;
  }
  // Inside a bracket: only where a read outside it would take the lock.
  if (FBracketReadHeld) return false;
  const bool changed = !FBracketLocked || BracketRenewalDue() ? RetakeBracketLock() : false;
  FBracketReadHeld = true;
  return changed;
}

bool TKDBTableManager::StartBracketRead() {
  if (!FTableManagerLocks || FTableLock || FBracketReadHeld || !InReadBracket()) return false;
  if (FBracketLocked && !BracketRenewalDue()) return false;
  return RetakeBracketLock();
}

bool TKDBTableManager::BeginReadBracket() {
  const bool first = !InReadBracket();
  ++FReadBracketDepth;
  if (!first) return false;
  try {
    return StartBracketRead();
  } catch (...) {
    --FReadBracketDepth;
    throw;
  }
}

void TKDBTableManager::ReadUnlockTable() {
  if (!FTableManagerLocks || FTableLock) return;
  if (InReadBracket()) {
    FBracketReadHeld = false;
    if (FBracketLocked) return;
  }
  const bool held = FTableManagerLocks->LockStates().Has(lsReadLocked);
  if (held) SetMappedWindows(false);
  FTableManagerLocks->ReadUnlock();
  if (held) FReadReleasedAt = std::chrono::steady_clock::now();
}

void TKDBTableManager::EndReadBracket() {
  if (FReadBracketDepth > 0) --FReadBracketDepth;
  if (!InReadBracket()) ReleaseBracketLock();
}

void TKDBTableManager::ReleaseBracketLock() {
  FBracketReadHeld = false;
  SetMappedWindows(false);
  if (!std::exchange(FBracketLocked, false)) return;
  if (FTableManagerLocks) FTableManagerLocks->ReadUnlock();
}

bool TKDBTableManager::WriteLockTable() {
  if (!FTableManagerLocks || FTableLock) return false;
  // The write range covers the bracket's read slot: giving the range back
  // would give the slot back with it, unseen.
  ReleaseBracketLock();
  // The call takes the transaction byte and the write range together, or
  // nothing when this session already holds them; what it took goes back
  // together when reading the headers or undoing a dead writer's change fails.
  const bool took = FTableManagerLocks->WriteLock(!FInTransaction);
  try {
    const bool changed = took && PerformChangeDetection();
    const bool recovered = RecoverJournal();
    // A change's reads (the pages it fetches, the records it replaces) come
    // from the mappings too; a read-only session's write lock is no lock.
    if (FTableManagerLocks->LockStates().Has(lsWriteLocked) && FTableManagerLocks->WriteHold() != 0)
      SetMappedWindows(true);
    return recovered || changed;
  } catch (...) {
    if (took) {
      try {
        FTableManagerLocks->WriteUnlock(!FInTransaction);
      } catch (...) {
      }
    }
    throw;
  }
}

void TKDBTableManager::WriteUnlockTable() {
  if (!FTableManagerLocks || FTableLock) return;
  SetMappedWindows(false);
  FTableManagerLocks->WriteUnlock(!FInTransaction);
}

// ---- record, table and semaphore locks ----------------------------------------------

void TKDBTableManager::RaiseBitCount(TKDBSparseBitmap& set, int32_t n) {
  if (set.BitCount() < n) set.SetBitCount(n);
}

void TKDBTableManager::SleepLockWait() const {
  std::this_thread::sleep_for(std::chrono::milliseconds(SessionManager().LockWait()));
}

bool TKDBTableManager::HoldsTableForChanges() const {
  if (!FTableManagerLocks) return false;
  const TKDBLockStates& states = FTableManagerLocks->LockStates();
  return states.Has(lsTransLocked) || states.Has(lsWriteLocked);
}

bool TKDBTableManager::RecordWaitWouldBlockOthers() const {
  return HoldsTableForChanges() && FTableManagerLocks->OthersWaiting();
}

bool TKDBTableManager::LockRecord(int32_t recordToLock, bool lookForChanges) {
  return LockRecordWith(recordToLock, lookForChanges && !StrictChangeDetection());
}

bool TKDBTableManager::LockRecordReading(int32_t recordToLock) {
  return LockRecordWith(recordToLock, true);
}

bool TKDBTableManager::LockRecordWith(int32_t recordToLock, bool readLock) {
  if (FTableLock || FTransactionTableLock) return false;
  if (recordToLock <= 0 || FRecordLocks.BitSet(recordToLock)) Raise(kErrRecordLocked);
  bool result = false;
  if (!CheckForTransactionRecordLock(recordToLock)) {
    if (readLock) result = ReadLockTable();
    int failures = 0;
    while (!FDataFile->LockRecord(recordToLock)) {
      ReadUnlockTable();
      // Nor a bracket's: the record's holder may be waiting to write.
      ReleaseBracketLock();
      if (++failures > SessionManager().LockRetries()) Raise(kErrRecordLocked);
      // Locks are taken table before record. A session that holds the
      // table for its changes (a transaction) and waits for a record would
      // keep every workstation that waits for the table waiting too, and
      // the record's holder may be one of them (an edit about to post):
      // it gives up at once instead, and its transaction goes back.
      if (RecordWaitWouldBlockOthers()) Raise(kErrRecordLocked);
      SleepLockWait();
      if (readLock && ReadLockTable()) result = true;
    }
  }
  RaiseBitCount(FRecordLocks, recordToLock);
  FRecordLocks.SetBit(recordToLock);
  RaiseBitCount(FTransactionRecordLocks, recordToLock);
  FTransactionRecordLocks.ClearBit(recordToLock);
  return result;
}

bool TKDBTableManager::TryLockRecord(int32_t recordToLock) {
  if (FTableLock || FTransactionTableLock) return true;
  if (recordToLock <= 0 || CheckForRecordLock(recordToLock)) Raise(kErrRecordLocked);
  if (!CheckForTransactionRecordLock(recordToLock) && !FDataFile->LockRecord(recordToLock)) return false;
  RaiseBitCount(FRecordLocks, recordToLock);
  FRecordLocks.SetBit(recordToLock);
  RaiseBitCount(FTransactionRecordLocks, recordToLock);
  FTransactionRecordLocks.ClearBit(recordToLock);
  return true;
}

bool TKDBTableManager::RecordFreeToDelete(int32_t recordToDelete, bool& lockedHere) {
  lockedHere = false;
  if (FTableLock || FTransactionTableLock) return true;
  if (recordToDelete <= 0 || CheckForRecordLock(recordToDelete)) Raise(kErrRecordLocked);
  if (CheckForTransactionRecordLock(recordToDelete)) return lockedHere = TryLockRecord(recordToDelete);
  return !FDataFile->RecordLockHeld(recordToDelete);
}

void TKDBTableManager::UnlockRecord(int32_t recordToUnlock) {
  if (FTableLock || FTransactionTableLock) return;
  if (recordToUnlock <= 0 ||
      (!CheckForRecordLock(recordToUnlock) && !CheckForTransactionRecordLock(recordToUnlock)))
    Raise(kErrUnlockTable);
  if (FInTransaction) {
    RaiseBitCount(FTransactionRecordLocks, recordToUnlock);
    FTransactionRecordLocks.SetBit(recordToUnlock);
  } else {
    if (!FDataFile->UnlockRecord(recordToUnlock)) Raise(kErrUnlockTable);
    FTransactionRecordLocks.ClearBit(recordToUnlock);
  }
  FRecordLocks.ClearBit(recordToUnlock);
}

bool TKDBTableManager::RecordIsLocked(int32_t recordNum) const {
  return recordNum != 0 && CheckForRecordLock(recordNum);
}

bool TKDBTableManager::CheckForRecordLock(int32_t recordNum) const {
  return recordNum > 0 && recordNum <= FRecordLocks.BitCount() && FRecordLocks.BitSet(recordNum);
}

bool TKDBTableManager::CheckForTransactionRecordLock(int32_t recordNum) const {
  return recordNum > 0 && recordNum <= FTransactionRecordLocks.BitCount() &&
         FTransactionRecordLocks.BitSet(recordNum);
}

bool TKDBTableManager::LockTable() {
  if (FTableLock || FRecordLocks.TotalBitsSet() > 0 || FTransactionRecordLocks.TotalBitsSet() > 0)
    Raise(kErrLockTable);
  bool result = false;
  if (!FTransactionTableLock) {
    ReleaseBracketLock();
    int failures = 0;
    while (!FDataFile->LockTable()) {
      if (++failures > SessionManager().LockRetries()) Raise(kErrLockTable);
      // As LockRecord: no wait for records while others wait for the table.
      if (RecordWaitWouldBlockOthers()) Raise(kErrLockTable);
      SleepLockWait();
    }
    if (!FTableManagerLocks || FTableManagerLocks->LockStates().Empty())
      result = DetectChangesUnder(
          *this, [] { return true; }, [&] { FDataFile->UnlockTable(); });
  }
  FTableLock = true;
  return result;
}

void TKDBTableManager::UnlockTable() {
  if (!FTableLock && !FTransactionTableLock) Raise(kErrUnlockTable);
  if (FInTransaction) {
    FTransactionTableLock = true;
  } else {
    if (!FDataFile->UnlockTable()) Raise(kErrUnlockTable);
    FTransactionTableLock = false;
  }
  FTableLock = false;
}

bool TKDBTableManager::LockSemaphore(int64_t n) {
  if (n < 1 || n > EngineManager().SemaphoreLockRange()) return false;
  int failures = 0;
  while (!FDataFile->LockSemaphore(int32_t(n))) {
    if (++failures > SessionManager().LockRetries()) return false;
    SleepLockWait();
  }
  FSemaphoreLocks.SetBit(int32_t(n));
  return true;
}

bool TKDBTableManager::UnlockSemaphore(int64_t n) {
  if (n < 1 || n > EngineManager().SemaphoreLockRange()) return false;
  if (!FDataFile->UnlockSemaphore(int32_t(n))) return false;
  FSemaphoreLocks.ClearBit(int32_t(n));
  return true;
}

void TKDBTableManager::UnlockAllSemaphores() {
  int32_t n = 0;
  while (FSemaphoreLocks.NextBitSet(n)) UnlockSemaphore(n);
}

void TKDBTableManager::UnlockAll(bool transactionLocks) {
  TKDBSparseBitmap& set = transactionLocks ? FTransactionRecordLocks : FRecordLocks;
  int32_t n = 0;
  while (set.NextBitSet(n)) UnlockRecord(n);
  if (transactionLocks ? FTransactionTableLock : FTableLock) UnlockTable();
}

// ---- transactions --------------------------------------------------------------------

void TKDBTableManager::StartTransaction() {
  if (FReadOnly || FInTransaction) return;
  ReleaseBracketLock();
  if (FExclusive) FlushBuffers(false, false, false, false, false);
  // A change torn by a dying writer is undone before the transaction reads
  // anything: from here on this session's changes wait in the caches.
  if (FDatabaseManager.RestrictedTransaction()) {
    if (FTableManagerLocks && FTableManagerLocks->TransLock()) {
      try {
        RecoverJournalLocked();
        PerformChangeDetection();
      } catch (...) {
        try {
          FTableManagerLocks->TransUnlock();
        } catch (...) {
        }
        throw;
      }
    }
  } else {
    if (FTableManagerLocks) FTableManagerLocks->MarkTransLocked();
    RecoverJournalLocked();
    PerformChangeDetection();
  }
  FInTransaction = true;
}

void TKDBTableManager::RollbackTransaction() {
  if (FReadOnly || !FInTransaction) return;
  FInTransaction = false;
  ++FRollbackSerial;
  const bool restricted = FDatabaseManager.RestrictedTransaction();
  try {
    FreeBuffers(true, true, false);
  } catch (...) {
    // The headers could not be read again, but the transaction is over all
    // the same: what it kept goes back.
    try {
      UnlockAll(true);
    } catch (...) {
    }
    try {
      if (restricted && FTableManagerLocks) FTableManagerLocks->TransUnlock();
    } catch (...) {
    }
    throw;
  }
  UnlockAll(true);
  if (restricted && FTableManagerLocks) FTableManagerLocks->TransUnlock();
}

void TKDBTableManager::CommitTransaction(bool forceFlush, bool releaseLocks) {
  if (FReadOnly || !FInTransaction) return;
  BeginCommit();
  try {
    WriteCommit(forceFlush);
  } catch (...) {
    AbandonCommit();
    throw;
  }
  EndCommit(releaseLocks);
}

void TKDBTableManager::BeginCommit() {
  FCommitLocked = false;
  if (FReadOnly || !FInTransaction) return;
  if (FDatabaseManager.RestrictedTransaction() && FTableManagerLocks) {
    ReleaseBracketLock();
    FTableManagerLocks->WriteLock(false);
    FCommitLocked = true;
  }
}

void TKDBTableManager::WriteCommit(bool forceFlush) {
  if (FReadOnly || !FInTransaction) return;
  // The flush writes only outside the transaction; the table stays in it
  // until EndCommit, so that a failure leaves it there.
  FInTransaction = false;
  try {
    FlushBuffers(false, false, false, false, forceFlush);
  } catch (...) {
    FInTransaction = true;
    throw;
  }
  FInTransaction = true;
}

void TKDBTableManager::AbandonCommit() {
  if (FReadOnly || !FInTransaction) return;
  RequeueWrites();
  if (std::exchange(FCommitLocked, false)) FTableManagerLocks->WriteUnlock(false);
}

void TKDBTableManager::EndCommit(bool releaseLocks) {
  if (FReadOnly || !FInTransaction) return;
  if (!releaseLocks) {
    if (std::exchange(FCommitLocked, false)) FTableManagerLocks->WriteUnlock(false);
    UnlockAll(true);  // kept: the transaction goes on
    return;
  }
  FInTransaction = false;
  // The records the transaction kept go back while it still holds the
  // table: whoever takes the table next finds them free, rather than
  // waiting for them while it holds the table itself.  The table goes back
  // whatever happens to the records.
  std::exception_ptr failure;
  try {
    UnlockAll(true);
  } catch (...) {
    failure = std::current_exception();
  }
  if (std::exchange(FCommitLocked, false)) FTableManagerLocks->WriteUnlock(false);
  if (FDatabaseManager.RestrictedTransaction() && FTableManagerLocks) FTableManagerLocks->TransUnlock();
  AdjustAllBuffers();
  if (failure) std::rethrow_exception(failure);
}

// ---- passwords -----------------------------------------------------------------------

void TKDBTableManager::VerifyDigest(const TKDBDigest& value) {
  auto& session = SessionManager();
  for (;;) {
    uint8_t stored[16];
    DigestToBytes(value, stored);
    if (TKDBPassword* p = session.FindPasswordByDigest(stored)) {
      FDataPassword.Copy(*p);
      return;
    }
    if (!session.AskForPassword()) Raise(kErrPasswordRequired);
  }
}

TKDBDigest TKDBTableManager::GetDigestForPassword(const std::string& value) {
  auto& session = SessionManager();
  for (;;) {
    if (TKDBPassword* p = session.GetDataPassword(value)) {
      FDataPassword.Copy(*p);
      uint8_t bytes[16];
      DigestToBytes(p->Digest(), bytes);
      EngineManager().Encrypt(p->Data(), bytes, sizeof bytes);
      return DigestFromBytes(bytes);
    }
    if (!session.AskForPassword()) Raise(kErrPasswordRequired);
  }
}

// ---- the data file's questions -------------------------------------------------------

bool TKDBTableManager::ForceBufferFlush() const { return SessionManager().ForceBufferFlush(); }

bool TKDBTableManager::StrictChangeDetection() const {
  return SessionManager().StrictChangeDetection();
}

uint64_t TKDBTableManager::CleanImageHold() const {
  return FTableManagerLocks && !FExclusive ? FTableManagerLocks->WriteHold() : 0;
}

bool TKDBTableManager::ReadLockForMiss(TKDBBufferReader*) { return !ReadLockTable(); }

int TKDBTableManager::CursorReadAheadCount(TKDBBufferReader* cursor, TKDBFileKind kind, int direction) {
  if (cursor == nullptr) return 1;
  switch (kind) {
    case TKDBFileKind::Data:
      // The run of records the cursor's walk is about to visit.
      return std::max(1, cursor->ReadAheadRecordCount(direction));
    case TKDBFileKind::Blob:
      // As many blocks as the rest of the BLOB value needs.
      return std::max(1, cursor->ReadAheadBlockCount(direction));
    case TKDBFileKind::Index:
      break;
  }
  return 1;
}

void TKDBTableManager::BufferSettings(TKDBFileKind kind, int64_t& maxSize, int& maxCount) const {
  const auto& em = EngineManager();
  switch (kind) {
    case TKDBFileKind::Data:
      maxSize = em.MaxDataBufferSize, maxCount = em.MaxDataBufferCount;
      break;
    case TKDBFileKind::Index:
      maxSize = em.MaxIndexBufferSize, maxCount = em.MaxIndexBufferCount;
      break;
    case TKDBFileKind::Blob:
      maxSize = em.MaxBlobBufferSize, maxCount = em.MaxBlobBufferCount;
      break;
  }
}

int64_t TKDBTableManager::MaximumFileSize() const { return EngineManager().MaximumFileSize(); }
int32_t TKDBTableManager::MaximumNumRecords() const { return EngineManager().MaximumNumRecords(); }

void TKDBTableManager::Encrypt(uint8_t* buffer, int size) {
  if (FDataPassword.Data()) EngineManager().Encrypt(FDataPassword.Data(), buffer, size_t(size));
}

void TKDBTableManager::Decrypt(uint8_t* buffer, int size) {
  if (FDataPassword.Data()) EngineManager().Decrypt(FDataPassword.Data(), buffer, size_t(size));
}

TKDBDigest TKDBTableManager::SignatureDigest() const {
  return EngineManager().SignatureDigest();
}

TKDBDigest TKDBTableManager::DefaultSignatureDigest() const {
  return TKDBEngineManager::DefaultSignatureDigest();
}

int64_t TKDBTableManager::RecordLockByte() const { return EngineManager().RecordLockByte(); }
int64_t TKDBTableManager::RecordLockRange() const { return EngineManager().RecordLockRange(); }
int64_t TKDBTableManager::SemaphoreLockByte() const { return EngineManager().SemaphoreLockByte(); }

}  // namespace kdb
