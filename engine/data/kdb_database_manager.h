#pragma once
// One open database of one session: a directory on disk, or the in-memory
// database "Memory".  It owns the directory's lock manager and one table
// manager per open (or kept-open) table, and runs the database's
// transactions.
//
// Two kinds of transaction:
//   restricted      names its tables; each one's transaction byte in the lock
//                   file is taken, in ascending table ID, for the whole
//                   transaction, so two restricted transactions never wait on
//                   each other in a cycle;
//   whole database  holds the lock file's whole transaction range and takes
//                   in every table manager, also those opened while it runs
//                   (result sets excepted).
// Changes wait in the table caches until commit, which writes them under the
// tables' write locks; rollback drops them.  A commit takes the write locks
// of all its tables first and writes them as one group of journal batches
// (kdb_journal.h): the whole commit stands or none of it, also when the
// process dies in its middle, and a commit that fails leaves the
// transaction open with its changes unwritten.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/data/kdb_database_cursor.h"
#include "engine/lib/kdb_objects.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"

namespace kdb {

class TKDBEngineManager;
class TKDBSessionManager;
class TKDBDatabaseLockManager;
class TKDBTableManager;
class TKDBStatementHandle;

class TKDBDatabaseManager : public TKDBHandleObject {
 public:
  // Opens the directory's lock file (local sessions); a lock file that cannot
  // be opened leaves the database read-only.
  TKDBDatabaseManager(TKDBSessionManager& owner, const std::string& newName,
                      const std::string& newDirectory);
  ~TKDBDatabaseManager() override;

  TKDBSessionManager& SessionManager() const { return FSessionManager; }
  TKDBEngineManager& EngineManager() const;
  const std::string& Name() const { return FName; }
  const std::string& Directory() const { return FDirectory; }
  bool ReadOnly() const { return FReadOnly; }
  bool KeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool v) { FKeepTablesOpen = v; }
  bool InMemory() const;
  std::string ProperDatabaseName() const;
  TKDBDatabaseLockManager* LockManager() const { return FLockManager.get(); }
  uint16_t UseCount() const { return FUseCount; }
  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  bool Resetting() const { return FResetting; }
  bool InTransaction() const { return FInTransaction; }
  bool RestrictedTransaction() const { return FRestrictedTransaction; }
  bool SuppressTriggers() const { return FSuppressTriggers; }
  void SetSuppressTriggers(bool v) { FSuppressTriggers = v; }
  int ProgressPercent() const;

  // A read bracket over every table of the database (an SQL statement's
  // execution): each table keeps its read lock from its first read inside
  // until the last bracket ends (see kdb_table_manager.h).
  void BeginReadBracket() { ++FReadBracketDepth; }
  void EndReadBracket();
  bool InReadBracket() const { return FReadBracketDepth > 0; }
  // Every table's bracket gives its read lock back (before this session
  // waits for a lock that a reader's slot could keep from its holder).
  void ReleaseBracketLocks();

  // Rolls back a running transaction, resets every statement handle and,
  // with resetCursors, closes every cursor and then every table manager.
  void Reset(bool resetCursors);

  // The cursors created on this database (their creators own them). Each
  // registers itself when made and leaves when freed; removal tells the
  // session first. Cursors still registered when the database goes are
  // closed and let go, so none is left holding a freed table manager.
  void AddCursor(TKDBDatabaseCursor* cursor);
  void RemoveCursor(TKDBDatabaseCursor* cursor);
  int CursorCount() const { return int(FCursorList.size()); }

  // SQL statement handles created on this database, owned by it until they
  // are removed (given back to the caller) or the database is freed.
  TKDBStatementHandle* AddStatementManager(std::unique_ptr<TKDBStatementHandle> handle);
  std::unique_ptr<TKDBStatementHandle> RemoveStatementManager(TKDBStatementHandle* handle);
  int StatementManagerCount() const { return int(FStatementManagerList.size()); }

  // Bare names (no path, no extension) of the directory's data files.
  void ListTableNames(std::vector<std::string>& tableNameList, bool partialDirectory = false) const;
  bool HasOpenTables() const { return !FTableManagers.empty(); }
  int TableManagerCount() const { return int(FTableManagers.size()); }
  TKDBTableManager* TableManagerAt(int i) const { return FTableManagers[size_t(i)].get(); }
  TKDBTableManager* FindTableManager(const std::string& tableName) const;
  bool TableExists(const std::string& searchTableName, bool openOnly, bool isTemporary) const;
  std::string GetTempTableName() const;
  // 11010 naming the folder when the database's folder does not exist.
  void CheckFolderThere() const;
  // 11013; 11010 naming the folder when the database is read-only because
  // its folder does not exist.
  void CheckNotReadOnly(const std::string& tableName) const;

  TKDBTableManager* OpenTable(const std::string& existingTableName,
                              const std::string& existingErrorTableName, bool isExclusive,
                              bool isTemporary, bool isResultSet, bool isSourceTable,
                              bool isSystemOpen, bool doHeaderChecks);
  void CloseTable(TKDBTableManager* existing, bool freeIfTemporary, bool isResultSet,
                  bool isSourceTable, bool isSystemOpen);
  TKDBTableManager* CreateTable(const std::string& newTableName, int32_t newLocaleID,
                                uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                                bool newEncrypted, const std::string& newPassword,
                                const std::string& newDescription, int32_t newIndexPageSize,
                                int32_t newBlobBlockSize, int32_t newLastAutoIncID,
                                const std::vector<TKDBFieldDefinition>& fieldDefinitions,
                                uint8_t numberOfIndexes,
                                const std::array<TKDBIndexDefinition, 32>& indexDefinitions,
                                bool isTemporary, bool useTemporaryFlag, bool isResultSet);
  // withBackups: the table's own rename, its backups going along (see
  // TKDBTableManager::RenameTable).
  void RenameTable(const std::string& existingTableName, TKDBDatabaseManager* newDatabaseManager,
                   const std::string& newTableName, bool backupExtensions, bool withBackups = false);
  void DeleteTable(const std::string& existingTableName);

  // An empty list starts a whole-database transaction.
  void StartTransaction(bool noRemoteCall, const std::vector<std::string>& tablesList);
  void CommitTransaction(bool forceFlush, bool releaseLocks, bool noRemoteCall = false);
  void RollbackTransaction(bool noRemoteCall = false);
  // Commits a running transaction (before maintenance, backup and restore).
  void CheckTransaction();
  void CloseUnusedTables();

  // Backup files (kdb_database_backup.cpp): the data, index and BLOB files
  // of listed tables, raw or compressed, behind a header naming them.  A
  // backup is written under a temporary name and takes the given name only
  // when complete.  A restore checks the whole file and every name it would
  // create before writing, and puts back what it overwrote when it fails.
  // Neither raises: failures are logged and answered false.
  bool Backup(const std::string& backupName, const std::string& backupDescription,
              uint8_t compression, const std::vector<std::string>& backupTables);
  bool BackupInfo(const std::string& backupName, std::string& backupDescription,
                  double& backupDateTime, std::vector<std::string>& backupTables);
  bool Restore(const std::string& backupName, const std::vector<std::string>& backupTables);

  // Index definitions a repair recovered from an index file it set aside,
  // for the next open of that table that has to make its index file anew
  // (taken once; the table's own copy, when it holds one, comes first).
  void OfferIndexDefinitions(const std::string& tableName, const TKDBIndexDefinitionCopy& copy) {
    FOfferedDefinitions = {TableKey(tableName), copy};
  }
  void WithdrawIndexDefinitions() { FOfferedDefinitions.reset(); }
  std::optional<TKDBIndexDefinitionCopy> TakeOfferedIndexDefinitions(const std::string& tableName) {
    if (!FOfferedDefinitions || FOfferedDefinitions->first != TableKey(tableName)) return std::nullopt;
    auto copy = FOfferedDefinitions->second;
    FOfferedDefinitions.reset();
    return copy;
  }

  // Progress relay of backup and restore: a file name becomes "name (data)",
  // "name (indexes)" or "name (BLOBs)".
  std::function<void(const std::string& status, int percentDone)> OnSteppedProgress;
  std::function<void(const std::string& message)> OnLog;
  void DoSteppedProgress(const std::string& status, int percentDone);
  void DoLog(const std::string& message) {
    if (OnLog) OnLog(message);
  }

 private:
  static std::string TableKey(const std::string& name);
  size_t InsertPosition(const std::string& name) const;
  void InsertTableManager(std::unique_ptr<TKDBTableManager> tm);
  std::unique_ptr<TKDBTableManager> ExtractTableManager(TKDBTableManager* tm);
  // Before a table's files move or go: 11013 while a cursor uses it; a
  // table kept open for the next use closes its files.
  void CloseKeptTable(TKDBTableManager& tm);
  void FireTransactionTrigger(uint8_t type, const std::vector<std::string>* tables);
  // Closes every registered cursor (with detach also lets it go); all are
  // closed before the first failure is raised.
  void CloseCursors(bool detach);

  TKDBSessionManager& FSessionManager;                 // owner
  std::string FName;                                   // at most 60 characters
  std::string FDirectory;                              // trailing "\"; empty for "Memory"
  bool FReadOnly = false;                              // from the lock manager
  bool FFolderMissing = false;                         // read-only for want of its folder
  int FReadBracketDepth = 0;                           // read brackets open over all tables
  bool FKeepTablesOpen = false;                        // shared tables stay open when unused
  std::unique_ptr<TKDBDatabaseLockManager> FLockManager;
  bool FFreeing = false;                               // an owned list is being freed
  std::vector<std::unique_ptr<TKDBTableManager>> FTableManagers;  // sorted by name
  std::vector<TKDBTableManager*> FTransactionTableManagers;       // restricted transaction
  std::vector<std::unique_ptr<TKDBStatementHandle>> FStatementManagerList;  // SQL statements
  std::vector<TKDBDatabaseCursor*> FCursorList;        // registered, not owned
  uint16_t FUseCount = 0;
  bool FResetting = false;
  bool FInTransaction = false;
  std::optional<std::pair<std::string, TKDBIndexDefinitionCopy>> FOfferedDefinitions;
  bool FRestrictedTransaction = false;
  bool FSuppressTriggers = false;
};

}  // namespace kdb
