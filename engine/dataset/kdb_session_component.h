#pragma once
// The session component (one engine session) and the database component (one
// data directory opened in a session, with transactions).
//
// Names and directories are UTF-8 on this side; "/" is stored as "\".
// Datasets that name a database and session (tables, queries) implement
// TKDBSessionUser so that an auto-named session can hand them its name, and
// register with their database component as TKDBDatabaseDataSet so that it
// can close them.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/dataset/kdb_classes.h"
#include "engine/dataset/kdb_engine_component.h"

namespace kdb {

class TKDBDatabase;
class TKDBQuery;
class TKDBParams;

enum TSessionType : std::uint8_t { stLocal = 0, stRemote = 1 };

// A component that names a session (databases, datasets).
class TKDBSessionUser {
 public:
  virtual ~TKDBSessionUser() = default;
  virtual const std::string& SessionName() const = 0;
  virtual void SetSessionName(const std::string& value) = 0;
};

// A dataset that works on a database component.
class TKDBDatabaseDataSet {
 public:
  virtual ~TKDBDatabaseDataSet() = default;
  virtual void CloseDataSet() = 0;
};

using TPasswordEvent = std::function<void(void* sender, bool& continueAsking)>;

class TKDBSession : public TComponent {
 public:
  explicit TKDBSession(TComponent* owner = nullptr);
  ~TKDBSession() override;
  std::string ClassName() const override { return "TKDBSession"; }

  std::string EngineVersion() const { return kEngineVersion; }
  bool Active() const { return handle_ != nullptr; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // The session manager; reading it starts the session.
  TKDBSessionManager* Handle();

  bool AutoSessionName() const { return autoSessionName_; }
  void SetAutoSessionName(bool value);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& value);
  int SessionNumber() const { return sessionNumber_; }
  bool IsDefault() const { return default_; }
  bool KeepConnections = true;
  bool StoreActive = true;
  TSessionType SessionType = stLocal;

  const std::string& PrivateDir() const { return privateDir_; }
  void SetPrivateDir(const std::string& value);
  std::uint16_t ProgressSteps() const { return progressSteps_; }
  void SetProgressSteps(std::uint16_t value);
  std::uint8_t LockRetryCount() const { return lockRetryCount_; }
  void SetLockRetryCount(std::uint8_t value);
  std::uint16_t LockWaitTime() const { return lockWaitTime_; }
  void SetLockWaitTime(std::uint16_t value);
  TLockProtocol LockProtocol() const { return lockProtocol_; }
  void SetLockProtocol(TLockProtocol value);
  bool StrictChangeDetection() const { return strictChangeDetection_; }
  void SetStrictChangeDetection(bool value);
  bool ForceBufferFlush() const { return forceBufferFlush_; }
  void SetForceBufferFlush(bool value);

  TNotifyEvent OnStartup;
  TNotifyEvent OnShutdown;
  TPasswordEvent OnPassword;

  int DatabaseCount() const;
  TKDBDatabase* Databases(int index) const;
  TKDBDatabase* OpenDatabase(const std::string& databaseName);
  void CloseDatabase(TKDBDatabase* database);
  TKDBDatabase* FindDatabase(const std::string& databaseName) const;
  void DropConnections();
  void GetDatabaseNames(std::vector<std::string>& list) const;
  void GetTableNames(const std::string& databaseName, std::vector<std::string>& list);

  void AddPassword(const std::string& password);
  void RemovePassword(const std::string& password);
  void RemoveAllPasswords();
  bool GetPassword();

  void SetName(const std::string& name) override;
  void Loaded() override;

  // The session name of the auto-named session on `owner` ("" when none):
  // what a dataset or database made on that owner starts with.
  static std::string AutoSessionNameFor(const TComponent* owner);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TKDBDatabase;
  friend class TKDBEngineInstance;
  void StartSession();
  void StopSession();
  void CheckInactive() const;
  void UpdateAutoSessionName();
  void SpreadAutoSessionName();
  void AddDatabase(TKDBDatabase* database);
  void RemoveDatabase(TKDBDatabase* database);

  TKDBSessionManager* handle_ = nullptr;
  std::vector<TKDBDatabase*> databases_;
  mutable std::recursive_mutex databaseSection_;
  bool streamedActive_ = false;
  bool default_ = false;
  bool autoSessionName_ = false;
  bool updatingAutoSessionName_ = false;
  std::string sessionName_;
  int sessionNumber_ = -1;
  std::string privateDir_;
  std::uint16_t progressSteps_ = 20;
  std::uint8_t lockRetryCount_ = 15;
  std::uint16_t lockWaitTime_ = 100;
  TLockProtocol lockProtocol_ = lpPessimistic;
  bool strictChangeDetection_ = false;
  bool forceBufferFlush_ = false;
  bool registered_ = false;
};

class TKDBDatabase : public TComponent, public TKDBSessionUser {
 public:
  explicit TKDBDatabase(TComponent* owner = nullptr);
  ~TKDBDatabase() override;
  std::string ClassName() const override { return "TKDBDatabase"; }

  std::string EngineVersion() const { return kEngineVersion; }
  bool Connected() const { return handle_ != nullptr; }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  TKDBDatabaseManager* Handle() const { return handle_; }
  TKDBSession* Session() const { return session_; }
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool value) { temporary_ = value; }
  bool InTransaction() const { return handle_ != nullptr && handle_->InTransaction(); }

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& value);
  const std::string& Directory() const { return directory_; }
  void SetDirectory(const std::string& value);
  const std::string& SessionName() const override { return sessionName_; }
  void SetSessionName(const std::string& value) override;
  bool KeepConnection() const { return keepConnection_; }
  void SetKeepConnection(bool value);
  bool KeepTablesOpen() const { return keepTablesOpen_; }
  void SetKeepTablesOpen(bool value);
  bool StoreConnected = true;

  // Connection events.
  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
  // Transaction events.
  TNotifyEvent OnStartTransaction, OnCommit, OnRollback;

  // Tables: UTF-8 names; empty means the whole database.
  void StartTransaction(const std::vector<std::string>& tables = {});
  void Commit(bool forceFlush = false);
  void Rollback();

  // Backup files of the open database (names and texts in UTF-8): while a
  // call runs its progress and log reach these events.  The calls answer
  // false and log the reason instead of raising.
  using TProgressEvent = std::function<void(void* sender, const std::string& status, int percentDone)>;
  using TLogEvent = std::function<void(void* sender, const std::string& message)>;
  TProgressEvent OnBackupProgress, OnRestoreProgress;
  TLogEvent OnBackupLog, OnRestoreLog;
  bool Backup(const std::string& backupName, const std::string& backupDescription,
              uint8_t compression, const std::vector<std::string>& backupTables);
  bool BackupInfo(const std::string& backupName, std::string& backupDescription,
                  double& backupDateTime, std::vector<std::string>& backupTables);
  bool Restore(const std::string& backupName, const std::vector<std::string>& backupTables);

  void RegisterDataSet(TKDBDatabaseDataSet* dataSet);
  void UnregisterDataSet(TKDBDatabaseDataSet* dataSet);
  int DataSetCount() const { return static_cast<int>(dataSets_.size()); }
  TKDBDatabaseDataSet* GetDataSet(int index) const { return dataSets_.at(static_cast<size_t>(index)); }
  void CloseDataSets();

  // Runs an SQL text on this database through the given query component
  // (closed first and pointed at this database) or a query of its own;
  // params, when given, supply the values of same-named parameters.
  // Answers the rows the statements affected.
  std::int32_t Execute(const std::string& sql, const TKDBParams* params = nullptr, TKDBQuery* query = nullptr);

  void ValidateName(const std::string& name);
  // A closed database listed in another session than the one its session
  // name names moves to that session, when it exists and has no database of
  // this name. Answers whether it moved.
  bool ResolveSession();
  int RefCount() const { return refCount_; }
  void Loaded() override;

 private:
  friend class TKDBSession;
  void DoConnect();
  void DoDisconnect();
  void CheckClosed() const;
  void CheckOpen() const;
  void SetSession(TKDBSession* session);

  bool keepConnection_ = true;
  bool keepTablesOpen_ = false;
  bool temporary_ = false;
  int refCount_ = 0;
  TKDBDatabaseManager* handle_ = nullptr;
  TKDBSession* session_ = nullptr;
  std::string sessionName_;
  std::string databaseName_;
  std::string directory_;
  std::vector<TKDBDatabaseDataSet*> dataSets_;
  bool streamedConnected_ = false;
};

}  // namespace kdb
