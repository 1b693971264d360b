/*
 * Keeps the table managers, statement handles and cursors of one open database and runs its
 * transactions. Table managers are owned in a list sorted by name: opening or creating a table
 * looks there first and adds a manager only once its own open or create has succeeded. Closing
 * takes a manager out when nothing uses it, no transaction holds it and it need not be kept open.
 * A transaction covers either the whole database under the lock manager's lock or a named set of
 * tables, and commit writes the tables' changes as one journal group. Statement handles are owned
 * here too, while cursors are only pointed to and must be let go before the tables.
 */
#include "engine/data/kdb_database_manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>

#include "engine/data/kdb_engine_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_lock_file.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/storage/kdb_journal.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_os.h"
#include "engine/lib/kdb_paths.h"
#include "engine/lib/kdb_paths.h"
#include "engine/lib/kdb_strings.h"
#include "engine/lib/kdb_work_files.h"
#include "engine/storage/kdb_file.h"
#include "engine/storage/kdb_file_registry.h"
#include "engine/data/kdb_statement_handle.h"
#include "engine/data/kdb_swap_record.h"

namespace kdb {

namespace {
// Longest database name kept, and the length a bare table name is cut to before it is looked up
// among the open tables.
constexpr size_t kMaxNameLength = 60;
}

TKDBDatabaseManager::TKDBDatabaseManager(TKDBSessionManager& owner, const std::string& newName,
                                         const std::string& newDirectory)
    : FSessionManager(owner), FName(newName.substr(0, kMaxNameLength)), FDirectory(newDirectory) {
  // The read-only state is the lock manager's finding, so it has to be opened before FReadOnly can
  // be read from it.
  FLockManager = std::make_unique<TKDBDatabaseLockManager>(*this);
  FLockManager->Open();
  FReadOnly = FLockManager->ReadOnly();
  // A folder that is not there leaves the database read-only as one that may
  // not be written does, but a change is then refused as missing, not as
  // access denied: the one is mended by naming the right folder, the other
  // by rights.
  if (FReadOnly && !InMemory() && !FDirectory.empty()) {
    struct stat st {};
    const std::string native = ResolveNativePath(FDirectory);
    // Only a path that does not exist, or one with a plain file where a folder should be, counts
    // as missing. A stat that fails for another reason, such as lack of rights, leaves
    // FFolderMissing false, and changes are then refused as access denied.
    if (::stat(native.c_str(), &st) != 0)
      FFolderMissing = errno == ENOENT || errno == ENOTDIR;
    else
      FFolderMissing = !S_ISDIR(st.st_mode);
  }
  // What a process that died left half made in the folder goes now.
  if (!InMemory() && !FReadOnly && !FDirectory.empty()) {
    FinishDeadSwaps(EngineManager().FileRegistry(), FDirectory);
    RemoveDeadWorkFiles(ResolveNativePath(FDirectory));
  }
}

// The order matters: the rollback inside Reset still needs the tables and the lock manager, the
// statements go before the cursors are detached, and the cursors let go before the tables they use
// are freed. Errors are swallowed because an exception leaving a destructor ends the process.
TKDBDatabaseManager::~TKDBDatabaseManager() {
  try {
    Reset(false);
  } catch (...) {
  }
  // These are bare pointers into FTableManagers, so they are dropped before their owners are.
  FTransactionTableManagers.clear();
  // While this is set RemoveStatementManager returns at once, so a handle that calls it while
  // being destroyed cannot erase from the list that is being cleared.
  FFreeing = true;
  FStatementManagerList.clear();
  try {
    CloseCursors(true);
  } catch (...) {
  }
  FTableManagers.clear();
  FFreeing = false;
  FLockManager.reset();
}

TKDBEngineManager& TKDBDatabaseManager::EngineManager() const { return FSessionManager.EngineManager(); }

bool TKDBDatabaseManager::InMemory() const { return IsMemoryDatabaseName(FName); }

// Error reports give this folder text as the database, not FName.
std::string TKDBDatabaseManager::ProperDatabaseName() const {
  return RemoveTrailingBackslash(TrimText(FDirectory));
}

int TKDBDatabaseManager::ProgressPercent() const { return FSessionManager.ProgressPercent(); }

// Ends a running transaction without saving and resets every statement; with resetCursors it also
// closes all cursors and tables. FResetting is true for the whole run and is cleared on the
// failing way out too.
void TKDBDatabaseManager::Reset(bool resetCursors) {
  FResetting = true;
  try {
    RollbackTransaction();
    for (auto& handle : FStatementManagerList) handle->Reset();
    if (resetCursors) {
      // The cursors first: each gives its use of a table back before the
      // table managers go.
      CloseCursors(false);
      // Each manager leaves the list before it is closed. If its CloseTable throws, that one is
      // freed on the way out and the list holds only managers not yet tried.
      while (!FTableManagers.empty()) {
        auto tm = std::move(FTableManagers.back());
        FTableManagers.pop_back();
        tm->CloseTable(true, true);
      }
    }
  } catch (...) {
    FResetting = false;
    throw;
  }
  FResetting = false;
}

void TKDBDatabaseManager::AddCursor(TKDBDatabaseCursor* cursor) { FCursorList.push_back(cursor); }

// The handle is read from the cursor here, so the cursor must still be alive. Erasing one that is
// not in the list changes nothing.
void TKDBDatabaseManager::RemoveCursor(TKDBDatabaseCursor* cursor) {
  FSessionManager.DoRemoveCursor(cursor->Handle());
  std::erase(FCursorList, cursor);
}

void TKDBDatabaseManager::CloseCursors(bool detach) {
  std::exception_ptr failure;
  // A copy: closing one cursor may free others (a statement's own cursors).
  const std::vector<TKDBDatabaseCursor*> cursors = FCursorList;
  for (TKDBDatabaseCursor* cursor : cursors) {
    // Only the address is compared, so a cursor that was freed and taken off the list by an
    // earlier step is skipped without being touched.
    if (std::find(FCursorList.begin(), FCursorList.end(), cursor) == FCursorList.end()) continue;
    try {
      if (detach)
        cursor->DetachFromDatabase();
      else
        cursor->CloseCursor(true);
    } catch (...) {
      // One failing cursor does not stop the others; the first error is kept and thrown after the
      // loop, and later ones are dropped.
      if (!failure) failure = std::current_exception();
    }
  }
  // The list is emptied even if a cursor failed to detach, so no pointer to it outlives this call.
  if (detach) FCursorList.clear();
  if (failure) std::rethrow_exception(failure);
}

// Takes ownership. The returned pointer stays good while the list grows, since only the owning
// pointers move, and until the handle is removed or the database is destroyed.
TKDBStatementHandle* TKDBDatabaseManager::AddStatementManager(
    std::unique_ptr<TKDBStatementHandle> handle) {
  FStatementManagerList.push_back(std::move(handle));
  return FStatementManagerList.back().get();
}

// Hands ownership back to the caller, so dropping the result frees the statement. A handle that is
// not in the list gives null.
std::unique_ptr<TKDBStatementHandle> TKDBDatabaseManager::RemoveStatementManager(
    TKDBStatementHandle* handle) {
  if (FFreeing) return nullptr;
  for (auto it = FStatementManagerList.begin(); it != FStatementManagerList.end(); ++it) {
    if (it->get() == handle) {
      auto owned = std::move(*it);
      FStatementManagerList.erase(it);
      return owned;
    }
  }
  return nullptr;
}

void TKDBDatabaseManager::ListTableNames(std::vector<std::string>& tableNameList, bool) const {
  tableNameList.clear();
  // The registry lists the folder, or for "Memory" the in-memory files.
  auto& em = EngineManager();
  // The folder text is joined straight to the pattern, here and in the other file lookups, so
  // FDirectory has to bring its own trailing separator.
  em.FileRegistry().GetFileNames(InMemory(), FDirectory + "*" + em.DataExtension, false, false,
                                 tableNameList);
}

// Only outer blanks are removed; differences of case are left to CompareNamesNoCase, which must be
// used wherever two keys are compared.
std::string TKDBDatabaseManager::TableKey(const std::string& name) { return TrimText(name); }

// Binary search for the first manager whose name is not below the given one, which works only
// while the list stays sorted by this same comparison. With "Customer" and "Orders" open, "items"
// gives 1, and so does "orders", the position of the match itself.
size_t TKDBDatabaseManager::InsertPosition(const std::string& name) const {
  const std::string key = TableKey(name);
  auto it = std::lower_bound(FTableManagers.begin(), FTableManagers.end(), key,
                             [](const std::unique_ptr<TKDBTableManager>& tm, const std::string& k) {
                               return CompareNamesNoCase(TableKey(tm->TableName()), k) < 0;
                             });
  return size_t(it - FTableManagers.begin());
}

// The position alone proves nothing: it may be past the end or hold the next higher name, so the
// name there is compared again.
TKDBTableManager* TKDBDatabaseManager::FindTableManager(const std::string& tableName) const {
  const size_t pos = InsertPosition(tableName);
  if (pos < FTableManagers.size() &&
      CompareNamesNoCase(TableKey(FTableManagers[pos]->TableName()), TableKey(tableName)) == 0)
    return FTableManagers[pos].get();
  return nullptr;
}

// The place comes from the manager's own current name. No check for a duplicate is made, so
// callers look the name up first or put back a manager they took out.
void TKDBDatabaseManager::InsertTableManager(std::unique_ptr<TKDBTableManager> tm) {
  const size_t pos = InsertPosition(tm->TableName());
  FTableManagers.insert(FTableManagers.begin() + ptrdiff_t(pos), std::move(tm));
}

// Searches by address and gives the ownership to the caller; a caller that ignores the result
// frees the manager there and then.
std::unique_ptr<TKDBTableManager> TKDBDatabaseManager::ExtractTableManager(TKDBTableManager* tm) {
  for (auto it = FTableManagers.begin(); it != FTableManagers.end(); ++it) {
    if (it->get() == tm) {
      auto owned = std::move(*it);
      FTableManagers.erase(it);
      // The transaction list holds bare pointers, so the manager leaves it as well; otherwise a
      // later commit or rollback would reach a freed table.
      std::erase(FTransactionTableManagers, tm);
      return owned;
    }
  }
  return nullptr;
}

bool TKDBDatabaseManager::TableExists(const std::string& searchTableName, bool openOnly,
                                      bool isTemporary) const {
  auto& em = EngineManager();
  const std::string& ext = isTemporary ? em.DataTempExtension : em.DataExtension;
  const std::string bare = ExtractBaseFileName(searchTableName, ext).substr(0, kMaxNameLength);
  // An open table answers without a look at the disk, and with openOnly it is the only thing that
  // counts.
  if (FindTableManager(bare)) return true;
  if (openOnly) return false;
  std::string name = TrimText(searchTableName);
  // StripFileExt returns the name at its old length when the extension was not there, and only
  // then is it added: "orders" gets it, a name that already ends in it stays as it is.
  if (StripFileExt(name, ext).size() == name.size()) name += ext;
  return em.FileRegistry().FileExists(FDirectory + name, InMemory(), false);
}

std::string TKDBDatabaseManager::GetTempTableName() const {
  // The whole thread identifier: no two live threads of the machine share
  // it, so workstations filling one folder at once never pick the same name
  // (its first five digits alone are shared by neighbouring identifiers).
  // Identifiers come round again, and a process killed while it held a
  // result table leaves its files behind (an index or a journal without its
  // data file among them): a name is free only when none of them is there.
  auto& em = EngineManager();
  const std::string prefix = std::to_string(CurrentThreadIdentifier());
  const auto namesOf = [&](const std::string& base) {
    const std::string data = base + em.DataTempExtension;
    return std::array<std::string, 4>{data, base + em.IndexTempExtension,
                                      base + em.BlobTempExtension, data + TKDBJournal::kExtension};
  };
  // A disk folder is read once for every entry of this thread's prefix: a
  // missing name looked up on its own costs a read of the whole folder (its
  // case is not known), and a private folder may hold thousands of files
  // left by killed processes.
  std::vector<std::string> taken;
  // When the folder could not be listed, or the database is in memory, each name is looked up on
  // its own through the registry instead.
  const bool listed = !InMemory() && ListEntriesStartingWith(FDirectory, prefix, taken);
  const auto byName = [](const std::string& a, const std::string& b) {
    return CompareNamesNoCase(a, b) < 0;
  };
  // The binary search below needs the same order it compares with, so both use byName.
  std::sort(taken.begin(), taken.end(), byName);
  // Counts up until a base is free. For thread 4711 the bases are 47110, 47111 and so on; if only
  // an index file of 47110 is left behind, that base is passed over and 47111 is tried.
  for (int32_t n = 0;; ++n) {
    const std::string base = prefix + std::to_string(n);
    const auto names = namesOf(base);
    if (TableExists(names[0], true, true)) continue;
    const bool leftOver = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return listed ? std::binary_search(taken.begin(), taken.end(), name, byName)
                    : em.FileRegistry().FileExists(FDirectory + name, InMemory(), false);
    });
    if (!leftOver) return names[0];
  }
}

void TKDBDatabaseManager::CheckFolderThere() const {
  if (FFolderMissing)
    RaiseEngineError(kErrFileNotFound, {.DatabaseName = ProperDatabaseName(), .TableName = ProperDatabaseName()});
}

void TKDBDatabaseManager::CheckNotReadOnly(const std::string& tableName) const {
  // Has to come first: a missing folder also sets FReadOnly, and the test below would then report
  // it as access denied.
  CheckFolderThere();
  if (FReadOnly)
    RaiseEngineError(kErrAccessDenied, {.DatabaseName = ProperDatabaseName(), .TableName = tableName});
}

// ---- tables --------------------------------------------------------------------------

TKDBTableManager* TKDBDatabaseManager::OpenTable(const std::string& existingTableName,
                                                 const std::string& existingErrorTableName,
                                                 bool isExclusive, bool isTemporary, bool isResultSet,
                                                 bool isSourceTable, bool isSystemOpen,
                                                 bool doHeaderChecks) {
  CheckFolderThere();
  // True for a plain open with neither flag set, and also when both are set; a result set alone or
  // a source table alone is not counted. CloseTable uses the same test, so the count goes down for
  // the same kinds of use that raised it.
  const bool clientUse = isSourceTable == isResultSet;
  TKDBTableManager* tm = FindTableManager(existingTableName);
  if (tm) {
    // An engine-internal open takes a listed manager as it stands: no exclusive check, no further
    // open and no client use.
    if (isSystemOpen) return tm;
    if (tm->UseCount() > 0 || tm->InTransaction() || FKeepTablesOpen) {
      // Exclusive use on either side is refused while the table is in use, or while it is merely
      // kept open. A shared table with one use refuses an exclusive open; one with no uses that
      // only the running transaction holds passes this test.
      if ((tm->Exclusive() || isExclusive) && (tm->UseCount() > 0 || !tm->InTransaction()))
        RaiseEngineError(kErrAccessDenied,
                         {.DatabaseName = ProperDatabaseName(), .TableName = tm->ProperTableName()});
      tm->OpenTable(false, doHeaderChecks);
      if (clientUse) tm->IncClientUseCount();
      return tm;
    }
    // The manager is listed but idle, so it takes on the mode of this open before it is opened
    // again.
    tm->SetExclusive(isExclusive);
    tm->SetTemporary(isTemporary);
    tm->OpenTable(false, doHeaderChecks);
    if (clientUse) tm->IncClientUseCount();
    // A table opened during a whole-database transaction joins it. A restricted transaction covers
    // only the tables it was started with, and result sets stay outside either kind.
    if (FInTransaction && !FRestrictedTransaction && !isResultSet) tm->StartTransaction();
    return tm;
  }
  auto owned = std::make_unique<TKDBTableManager>(*this, TrimText(existingTableName),
                                                  existingErrorTableName, isExclusive, isTemporary,
                                                  FReadOnly);
  // The new manager is not in the list yet, so if this or the transaction start below throws, it
  // is freed and the list is unchanged.
  owned->OpenTable(isSystemOpen, doHeaderChecks);
  if (!isSystemOpen && clientUse) owned->IncClientUseCount();
  if (FInTransaction && !FRestrictedTransaction && !isResultSet) owned->StartTransaction();
  tm = owned.get();
  InsertTableManager(std::move(owned));
  return tm;
}

void TKDBDatabaseManager::CloseTable(TKDBTableManager* existing, bool freeIfTemporary,
                                     bool isResultSet, bool isSourceTable, bool isSystemOpen) {
  auto it = std::find_if(FTableManagers.begin(), FTableManagers.end(),
                         [&](const auto& p) { return p.get() == existing; });
  // A manager that is not in the list may be another database's or one
  // already freed: the error names the database alone and never looks into it.
  if (it == FTableManagers.end())
    RaiseEngineError(kErrFileNotFound, {.DatabaseName = ProperDatabaseName()});
  if (isSystemOpen) {
    existing->CloseTable(freeIfTemporary, true);
    if (existing->UseCount() == 0 && !existing->InTransaction()) ExtractTableManager(existing);
    return;
  }
  if (existing->UseCount() > 0) existing->CloseTable(freeIfTemporary, false);
  // A manager stays while it has uses, while a transaction still holds its changes, or while
  // tables are kept open and it is not exclusive. Once taken out it is freed at once, and the
  // caller's pointer must not be used again.
  if (existing->UseCount() == 0 && !existing->InTransaction() &&
      (!FKeepTablesOpen || existing->Exclusive())) {
    ExtractTableManager(existing);
  } else if (isSourceTable == isResultSet) {
    // Only a manager that stays has a client count left to lower.
    existing->DecClientUseCount();
  }
}

TKDBTableManager* TKDBDatabaseManager::CreateTable(
    const std::string& newTableName, int32_t newLocaleID, uint16_t newUserMajorVersion,
    uint16_t newUserMinorVersion, bool newEncrypted, const std::string& newPassword,
    const std::string& newDescription, int32_t newIndexPageSize, int32_t newBlobBlockSize,
    int32_t newLastAutoIncID, const std::vector<TKDBFieldDefinition>& fieldDefinitions,
    uint8_t numberOfIndexes, const std::array<TKDBIndexDefinition, 32>& indexDefinitions,
    bool isTemporary, bool useTemporaryFlag, bool isResultSet) {
  CheckNotReadOnly(newTableName);
  TKDBTableManager* tm = FindTableManager(newTableName);
  if (tm) {
    // An existing manager may be reused for the new table only if nobody uses it and no
    // transaction holds it.
    if (tm->UseCount() > 0 || tm->InTransaction())
      RaiseEngineError(kErrAccessDenied,
                       {.DatabaseName = ProperDatabaseName(), .TableName = tm->ProperTableName()});
    tm->SetExclusive(true);
    tm->SetTemporary(isTemporary);
    tm->CreateTable(newLocaleID, newUserMajorVersion, newUserMinorVersion, newEncrypted, newPassword,
                    newDescription, newIndexPageSize, newBlobBlockSize, newLastAutoIncID,
                    fieldDefinitions, numberOfIndexes, indexDefinitions, useTemporaryFlag, isResultSet);
    return tm;
  }
  auto owned = std::make_unique<TKDBTableManager>(*this, TrimText(newTableName), std::string(), true,
                                                  isTemporary, FReadOnly);
  // The manager joins the list only after the table was made, so a failed create leaves no entry
  // behind.
  owned->CreateTable(newLocaleID, newUserMajorVersion, newUserMinorVersion, newEncrypted, newPassword,
                     newDescription, newIndexPageSize, newBlobBlockSize, newLastAutoIncID,
                     fieldDefinitions, numberOfIndexes, indexDefinitions, useTemporaryFlag, isResultSet);
  tm = owned.get();
  InsertTableManager(std::move(owned));
  return tm;
}

// Makes a table that is open only because tables are kept open really close, so that its files can
// be renamed or deleted. A table in use is refused, and with keeping off there is nothing to do.
void TKDBDatabaseManager::CloseKeptTable(TKDBTableManager& tm) {
  if (tm.UseCount() > 0)
    RaiseEngineError(kErrAccessDenied,
                     {.DatabaseName = ProperDatabaseName(), .TableName = tm.ProperTableName()});
  if (!FKeepTablesOpen) return;
  // A kept-open table closes for real only while keeping is off.
  FKeepTablesOpen = false;
  try {
    tm.CloseTable(true, true);
  } catch (...) {
    // Keeping is switched on again on the failing way too; otherwise later closes would free every
    // shared table as soon as its last use ended.
    FKeepTablesOpen = true;
    throw;
  }
  FKeepTablesOpen = true;
}

void TKDBDatabaseManager::RenameTable(const std::string& existingTableName,
                                      TKDBDatabaseManager* newDatabaseManager,
                                      const std::string& newTableName, bool backupExtensions,
                                      bool withBackups) {
  CheckNotReadOnly(existingTableName);
  TKDBDatabaseManager& target = newDatabaseManager ? *newDatabaseManager : *this;
  TKDBTableManager* tm = FindTableManager(existingTableName);
  if (tm) {
    CloseKeptTable(*tm);
    // The list is sorted by name, so the manager is taken out before its name changes and put back
    // afterwards at its new place. The pointer tm stays good because owned holds the manager.
    auto owned = ExtractTableManager(tm);
    try {
      tm->RenameTable(target, newTableName, backupExtensions, withBackups);
    } catch (...) {
      InsertTableManager(std::move(owned));
      throw;
    }
    // A table that moved to another database, or was renamed with backupExtensions, no longer
    // belongs in this list; its manager is freed on return.
    if (&target == this && !backupExtensions) InsertTableManager(std::move(owned));
    return;
  }
  // A table that is not open is handled by a short-lived exclusive manager that never enters the
  // list.
  TKDBTableManager temp(*this, TrimText(existingTableName), std::string(), true, false, FReadOnly);
  temp.RenameTable(target, newTableName, backupExtensions, withBackups);
}

void TKDBDatabaseManager::DeleteTable(const std::string& existingTableName) {
  CheckNotReadOnly(existingTableName);
  TKDBTableManager* tm = FindTableManager(existingTableName);
  if (tm) {
    CloseKeptTable(*tm);
    tm->CloseTable(true, true);
    // Taken out before the delete, so that the list holds no manager for a deleted table; if the
    // delete throws, the manager is freed all the same.
    auto owned = ExtractTableManager(tm);
    owned->DeleteTable();
    return;
  }
  TKDBTableManager temp(*this, TrimText(existingTableName), std::string(), true, false, FReadOnly);
  temp.DeleteTable();
}

// ---- transactions --------------------------------------------------------------------

void TKDBDatabaseManager::FireTransactionTrigger(uint8_t type, const std::vector<std::string>* tables) {
  if (!FSuppressTriggers) EngineManager().TransactionTrigger(type, &FSessionManager, this, tables);
}

// Does nothing on a read-only database or inside a running transaction, so calls do not nest. With
// table names only those tables are locked; with an empty list the whole database is.
void TKDBDatabaseManager::StartTransaction(bool, const std::vector<std::string>& tablesList) {
  if (FReadOnly || FInTransaction) return;
  const auto& ext = EngineManager().DataExtension;
  if (!tablesList.empty()) {
    FRestrictedTransaction = true;
    try {
      for (const auto& name : tablesList) {
        const std::string bare = ExtractBaseFileName(name, ext).substr(0, kMaxNameLength);
        // Opened as an internal use, so the table is listed and can be locked without counting as
        // a client's.
        if (!FindTableManager(bare)) OpenTable(bare, std::string(), false, false, false, false, true, true);
      }
      FTransactionTableManagers.clear();
      // The open tables are walked outside and the names inside, so a table named twice, as
      // "orders" and "Orders", is entered and locked once.
      for (const auto& tm : FTableManagers) {
        for (const auto& name : tablesList) {
          const std::string bare = ExtractBaseFileName(name, ext).substr(0, kMaxNameLength);
          if (CompareNamesNoCase(tm->TableName(), bare) == 0) {
            FTransactionTableManagers.push_back(tm.get());
            break;
          }
        }
      }
      // Ascending table ID, so that no two sessions ever wait on each other in
      // a cycle; tables without an entry have nothing to take and come first.
      std::stable_sort(FTransactionTableManagers.begin(), FTransactionTableManagers.end(),
                       [](const TKDBTableManager* a, const TKDBTableManager* b) {
                         const int32_t ia = a->TableLocks() ? a->TableLocks()->TableID() : 0;
                         const int32_t ib = b->TableLocks() ? b->TableLocks()->TableID() : 0;
                         return ia < ib;
                       });
      // No read slot of a bracket is held while waiting for a transaction
      // lock: its holder may be the writer that the slot keeps waiting.
      ReleaseBracketLocks();
      for (auto* tm : FTransactionTableManagers) tm->StartTransaction();
      FInTransaction = true;
    } catch (...) {
      // Undone in reverse order. Errors here are dropped so that the caller sees the one that
      // stopped the start.
      for (auto it = FTransactionTableManagers.rbegin(); it != FTransactionTableManagers.rend(); ++it) {
        try {
          (*it)->RollbackTransaction();
        } catch (...) {
        }
      }
      FInTransaction = false;
      throw;
    }
    FireTransactionTrigger(kTriggerStartTransaction, &tablesList);
    return;
  }
  FRestrictedTransaction = false;
  ReleaseBracketLocks();
  // Taken before any table starts and outside the try block: if it fails, no table has begun and
  // there is nothing to undo.
  FLockManager->TransLockDatabase();
  try {
    for (const auto& tm : FTableManagers) tm->StartTransaction();
    FInTransaction = true;
  } catch (...) {
    for (const auto& tm : FTableManagers) {
      try {
        tm->RollbackTransaction();
      } catch (...) {
      }
    }
    try {
      FLockManager->TransUnlockDatabase();
    } catch (...) {
    }
    FInTransaction = false;
    throw;
  }
  FireTransactionTrigger(kTriggerStartTransaction, nullptr);
}

// Brackets nest, and only the end of the outermost one gives locks back: from depth 2 the call
// just goes to 1, from 1 it releases. A table still inside a bracket of its own keeps its lock.
void TKDBDatabaseManager::EndReadBracket() {
  if (FReadBracketDepth > 0) --FReadBracketDepth;
  if (FReadBracketDepth > 0) return;
  for (auto& tm : FTableManagers)
    if (!tm->InReadBracket()) tm->ReleaseBracketLock();
}

void TKDBDatabaseManager::ReleaseBracketLocks() {
  for (auto& tm : FTableManagers) tm->ReleaseBracketLock();
}

void TKDBDatabaseManager::CommitTransaction(bool forceFlush, bool releaseLocks, bool) {
  if (FReadOnly || !FInTransaction) return;
  // The tables are committed last first, as they always were.
  std::vector<TKDBTableManager*> tables;
  if (FRestrictedTransaction) {
    tables.assign(FTransactionTableManagers.rbegin(), FTransactionTableManagers.rend());
  } else {
    // Tables outside the transaction, such as result sets opened during it, are left out.
    for (auto it = FTableManagers.rbegin(); it != FTableManagers.rend(); ++it)
      if ((*it)->InTransaction()) tables.push_back(it->get());
    // The database's write range covers every read slot of its tables.
    ReleaseBracketLocks();
    FLockManager->TransWriteLockDatabase();
  }
  auto unlockDatabase = [&] {
    if (!FRestrictedTransaction) FLockManager->TransWriteUnlockDatabase();
  };
  // Every table's write lock first: the writes of all of them then stand or
  // fall together, as one group of journal batches.  Whatever fails leaves
  // every table, and the database, in the transaction with its changes
  // unwritten, so that the caller can try again or roll back.
  size_t locked = 0;
  try {
    // The counter tells the failure path how many tables hold a commit lock. If the third of three
    // fails here, locked is 2 and only the first two are abandoned.
    for (; locked < tables.size(); ++locked) tables[locked]->BeginCommit();
    std::vector<TKDBJournal*> journals;
    for (TKDBTableManager* tm : tables) journals.push_back(&tm->Journal());
    TKDBJournalGroup group(journals);
    try {
      for (TKDBTableManager* tm : tables) tm->WriteCommit(forceFlush);
      // Until this returns, a failure rolls the whole group back, so no table's changes are kept
      // without the others'.
      group.Commit();
    } catch (...) {
      try {
        group.RollBack();
      } catch (...) {
      }
      throw;
    }
  } catch (...) {
    for (size_t i = 0; i < locked; ++i) {
      try {
        tables[i]->AbandonCommit();
      } catch (...) {
      }
    }
    try {
      unlockDatabase();
    } catch (...) {
    }
    throw;
  }
  // The changes are written by now; the tables give up their commit state only after the group as
  // a whole has succeeded.
  for (TKDBTableManager* tm : tables) tm->EndCommit(releaseLocks);
  unlockDatabase();
  if (!FRestrictedTransaction && releaseLocks) FLockManager->TransUnlockDatabase();
  // With releaseLocks false the changes are saved but the transaction goes on: the locks stay,
  // FInTransaction stays true and no commit trigger fires.
  if (!releaseLocks) return;
  // The transaction is marked as ended before the trigger and the closing of idle tables, so both
  // find the database outside it.
  FInTransaction = false;
  FTransactionTableManagers.clear();
  FireTransactionTrigger(kTriggerCommit, nullptr);
  CloseUnusedTables();
}

void TKDBDatabaseManager::RollbackTransaction(bool) {
  if (FReadOnly || !FInTransaction) return;
  // Every table is rolled back and every lock given back even when one of
  // them fails; the first error goes on once the transaction has ended.
  std::exception_ptr firstError;
  auto step = [&firstError](const auto& f) {
    try {
      f();
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
    }
  };
  if (FRestrictedTransaction) {
    for (auto it = FTransactionTableManagers.rbegin(); it != FTransactionTableManagers.rend(); ++it)
      step([&] { (*it)->RollbackTransaction(); });
  } else {
    for (auto it = FTableManagers.rbegin(); it != FTableManagers.rend(); ++it)
      step([&] { (*it)->RollbackTransaction(); });
    // Run as a step of its own, so the database lock is given back even if a table's rollback
    // failed.
    step([&] { FLockManager->TransUnlockDatabase(); });
  }
  FInTransaction = false;
  FTransactionTableManagers.clear();
  if (firstError) {
    // The idle tables are still closed, but the rollback trigger does not fire; an error from the
    // closing is dropped in favour of the first.
    step([&] { CloseUnusedTables(); });
    std::rethrow_exception(firstError);
  }
  FireTransactionTrigger(kTriggerRollback, nullptr);
  CloseUnusedTables();
}

void TKDBDatabaseManager::CheckTransaction() {
  if (FInTransaction) CommitTransaction(true, true);
}

void TKDBDatabaseManager::CloseUnusedTables() {
  // Runs backwards because CloseTable may erase the entry: with three tables, removing index 2
  // leaves 0 and 1 where they were. The size is checked again each time in case a close took out
  // more than one.
  for (size_t i = FTableManagers.size(); i-- > 0;) {
    if (i >= FTableManagers.size()) continue;
    TKDBTableManager* tm = FTableManagers[i].get();
    if (tm->UseCount() == 0) CloseTable(tm, true, false, false, false);
  }
}

// Turns a file path into a message for the progress callback. The extension is what remains of the
// file name after its stripped form: "orders.dat" less "orders" leaves ".dat", and if that is the
// data extension the message is "orders (data)". Files of other kinds are not reported.
void TKDBDatabaseManager::DoSteppedProgress(const std::string& status, int percentDone) {
  const auto& em = EngineManager();
  const std::string name = ExtractBaseFileName(status);
  const std::string file = status.substr(ExtractDirectoryPath(status).size());
  const std::string ext = file.substr(StripFileExt(file).size());
  std::string message;
  if (CompareNamesNoCase(ext, em.DataExtension) == 0)
    message = name + " (data)";
  else if (CompareNamesNoCase(ext, em.IndexExtension) == 0)
    message = name + " (indexes)";
  else if (CompareNamesNoCase(ext, em.BlobExtension) == 0)
    message = name + " (BLOBs)";
  else
    return;
  if (OnSteppedProgress) OnSteppedProgress(message, percentDone);
}

// One factory for the whole program, built on the first call, so it can be used even while other
// files' static objects are still being set up.
TKDBStatementFactory& StatementFactory() {
  static TKDBStatementFactory factory;
  return factory;
}

}  // namespace kdb
