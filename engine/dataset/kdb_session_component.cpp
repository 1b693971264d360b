#include "engine/dataset/kdb_session_component.h"

#include <algorithm>

#include "engine/dataset/kdb_text.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_paths.h"

namespace kdb {

void ForgetDefaultSession(TKDBSession* session);  // kdb_engine_component.cpp

namespace {

[[noreturn]] void Fail(const std::string& message) { throw EDatabaseError(message); }

TKDBEngineInstance& Instance() {
  InitializeDefaultComponents();
  return *EngineInstance();
}

// A name that is a directory rather than a database name.
bool IsPathLikeName(const std::string& name) {
  return IsPathName(name) || name.find(".\\") != std::string::npos;
}

std::string EnginePath(const std::string& utf8) { return ToEngineText(NormalizePathSeparators(utf8)); }

}  // namespace

// ---------------------------------------------------------------------------
// TKDBSession

TKDBSession::TKDBSession(TComponent* owner) : TComponent(owner) {
  InitializeDefaultComponents();
  if (owner != nullptr) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      auto* other = dynamic_cast<TKDBSession*>(owner->Components(i));
      if (other != nullptr && other != this && other->autoSessionName_) Fail("This auto-session already exists");
    }
  }
  // Result and work tables go to a folder of this user's own, never to the
  // shared temporary folder where other users' tables would meet them.
  privateDir_ = FromEngineText(DefaultPrivateDirectory());
  if (EngineInstance() != nullptr) {
    EngineInstance()->AddSession(this);
    registered_ = true;
  }
}

TKDBSession::~TKDBSession() {
  SetDestroying();
  StopSession();
  DestroyComponents();  // temporary databases
  {
    std::lock_guard lock(databaseSection_);
    for (TKDBDatabase* db : databases_) db->session_ = nullptr;
    databases_.clear();
  }
  if (registered_ && EngineInstance() != nullptr) {
    EngineInstance()->FreeSessionNumber(sessionNumber_);
    EngineInstance()->RemoveSession(this);
  }
  ForgetDefaultSession(this);
}

void TKDBSession::SetActive(bool value) {
  if (Loading()) {
    streamedActive_ = value;
    return;
  }
  if (value == Active()) return;
  if (value)
    StartSession();
  else
    StopSession();
}

TKDBSessionManager* TKDBSession::Handle() {
  SetActive(true);
  return handle_;
}

void TKDBSession::StartSession() {
  TKDBEngineInstance& instance = Instance();
  instance.SetActive(true);
  if (OnStartup) OnStartup(this);
  if (sessionName_.empty()) Fail("Session name is missing");
  TKDBSession* defaultSession = DefaultSession();
  if (defaultSession != nullptr && defaultSession != this) defaultSession->SetActive(true);
  try {
    TKDBSessionManager* sm = instance.Handle().StartSession();
    handle_ = sm;
    sm->SetName(ToEngineText(sessionName_) + "_" + std::to_string(sessionNumber_));
    sm->SetPrivateDirectory(EnginePath(privateDir_));
    sm->SetStrictChangeDetection(strictChangeDetection_);
    sm->SetForceBufferFlush(forceBufferFlush_);
    sm->SetLockRetries(lockRetryCount_);
    sm->SetLockWait(lockWaitTime_);
    sm->SetLockProtocol(lockProtocol_);
    sm->SetProgress(progressSteps_);
    sm->SetOnPassword([this] { return GetPassword(); });
    sm->SetInsideEngine(true);
  } catch (...) {
    StopSession();
    throw;
  }
}

void TKDBSession::StopSession() {
  {
    std::lock_guard lock(databaseSection_);
    std::vector<TKDBDatabase*> dbs = databases_;
    for (auto it = dbs.rbegin(); it != dbs.rend(); ++it) {
      if ((*it)->temporary_ && !(*it)->Destroying())
        delete *it;
      else
        (*it)->Close();
    }
  }
  if (handle_ != nullptr) {
    TKDBSessionManager* sm = handle_;
    handle_ = nullptr;
    if (EngineInstance() != nullptr) EngineInstance()->Handle().CloseSession(sm);
    if (OnShutdown) OnShutdown(this);
  }
}

void TKDBSession::CheckInactive() const {
  if (Active()) Fail("Cannot perform this operation on an active session");
}

void TKDBSession::SetAutoSessionName(bool value) {
  if (value == autoSessionName_) return;
  if (value) {
    CheckInactive();
    if (Owner() != nullptr) {
      for (int i = 0; i < Owner()->ComponentCount(); ++i) {
        auto* other = dynamic_cast<TKDBSession*>(Owner()->Components(i));
        if (other != nullptr && other != this) Fail("The active auto-session can be the only active session");
      }
    }
    sessionNumber_ = Instance().AllocSessionNumber();
    autoSessionName_ = true;
    UpdateAutoSessionName();
  } else {
    Instance().FreeSessionNumber(sessionNumber_);
    sessionNumber_ = -1;
    autoSessionName_ = false;
  }
}

void TKDBSession::UpdateAutoSessionName() {
  updatingAutoSessionName_ = true;
  try {
    SetSessionName(Name() + "_" + std::to_string(sessionNumber_ + 1));
  } catch (...) {
    updatingAutoSessionName_ = false;
    throw;
  }
  updatingAutoSessionName_ = false;
  SpreadAutoSessionName();
}

void TKDBSession::SpreadAutoSessionName() {
  if (Owner() == nullptr) return;
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    auto* user = dynamic_cast<TKDBSessionUser*>(Owner()->Components(i));
    if (user != nullptr && user->SessionName() != sessionName_) user->SetSessionName(sessionName_);
  }
}

std::string TKDBSession::AutoSessionNameFor(const TComponent* owner) {
  if (owner == nullptr) return std::string();
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    auto* s = dynamic_cast<TKDBSession*>(owner->Components(i));
    if (s != nullptr && s->autoSessionName_) return s->sessionName_;
  }
  return std::string();
}

void TKDBSession::SetSessionName(const std::string& value) {
  if (value == sessionName_) return;
  if (autoSessionName_ && !updatingAutoSessionName_)
    Fail("Cannot perform this operation on the active auto-session");
  CheckInactive();
  if (!value.empty()) {
    TKDBSession* other = Instance().FindSession(value);
    if (other != nullptr && other != this) Fail("Session name '" + value + "' already exists");
  }
  sessionName_ = value;
}

void TKDBSession::SetName(const std::string& name) {
  TComponent::SetName(name);
  if (autoSessionName_) UpdateAutoSessionName();
}

void TKDBSession::Loaded() {
  TComponent::Loaded();
  if (autoSessionName_) SpreadAutoSessionName();
  if (streamedActive_) SetActive(true);
}

void TKDBSession::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opInsert && autoSessionName_) {
    auto* user = dynamic_cast<TKDBSessionUser*>(component);
    if (user != nullptr && user->SessionName() != sessionName_) user->SetSessionName(sessionName_);
  }
}

void TKDBSession::SetPrivateDir(const std::string& value) {
  if (value == privateDir_) return;
  const std::string enginePath = EnginePath(value);  // refuse a folder the engine cannot name
  privateDir_ = value;
  if (handle_ != nullptr) handle_->SetPrivateDirectory(enginePath);
}

void TKDBSession::SetProgressSteps(std::uint16_t value) {
  if (value > 100 || value == progressSteps_) return;
  progressSteps_ = value;
  if (handle_ != nullptr) handle_->SetProgress(value);
}

void TKDBSession::SetLockRetryCount(std::uint8_t value) {
  if (value == lockRetryCount_) return;
  lockRetryCount_ = value;
  if (handle_ != nullptr) handle_->SetLockRetries(value);
}

void TKDBSession::SetLockWaitTime(std::uint16_t value) {
  if (value == lockWaitTime_) return;
  lockWaitTime_ = value;
  if (handle_ != nullptr) handle_->SetLockWait(value);
}

void TKDBSession::SetLockProtocol(TLockProtocol value) {
  if (value == lockProtocol_) return;
  lockProtocol_ = value;
  if (handle_ != nullptr) handle_->SetLockProtocol(value);
}

void TKDBSession::SetStrictChangeDetection(bool value) {
  if (value == strictChangeDetection_) return;
  strictChangeDetection_ = value;
  if (handle_ != nullptr) handle_->SetStrictChangeDetection(value);
}

void TKDBSession::SetForceBufferFlush(bool value) {
  if (value == forceBufferFlush_) return;
  forceBufferFlush_ = value;
  if (handle_ != nullptr) handle_->SetForceBufferFlush(value);
}

// ---- databases ----

void TKDBSession::AddDatabase(TKDBDatabase* database) {
  std::lock_guard lock(databaseSection_);
  if (std::find(databases_.begin(), databases_.end(), database) == databases_.end())
    databases_.push_back(database);
}

void TKDBSession::RemoveDatabase(TKDBDatabase* database) {
  std::lock_guard lock(databaseSection_);
  auto it = std::find(databases_.begin(), databases_.end(), database);
  if (it != databases_.end()) databases_.erase(it);
}

int TKDBSession::DatabaseCount() const {
  std::lock_guard lock(databaseSection_);
  return static_cast<int>(databases_.size());
}

TKDBDatabase* TKDBSession::Databases(int index) const {
  std::lock_guard lock(databaseSection_);
  return databases_.at(static_cast<size_t>(index));
}

TKDBDatabase* TKDBSession::FindDatabase(const std::string& databaseName) const {
  const std::string name = NormalizePathSeparators(databaseName);
  std::lock_guard lock(databaseSection_);
  for (TKDBDatabase* db : databases_)
    if (CompareNamesNoCase(db->databaseName_, name) == 0) return db;
  return nullptr;
}

TKDBDatabase* TKDBSession::OpenDatabase(const std::string& databaseName) {
  // A session or database on its way out closes its datasets, and their
  // events (a grid's footer, a detail following its master) may reach for
  // it again: a dataset let in then would hold it past its end.
  if (Destroying()) Fail("Cannot perform this operation on a closed database");
  const std::string name = NormalizePathSeparators(databaseName);
  TKDBDatabase* db = FindDatabase(name);
  if (db != nullptr && db->Destroying()) Fail("Cannot perform this operation on a closed database");
  SetActive(true);
  std::unique_ptr<TKDBDatabase> fresh;
  if (db == nullptr) {
    fresh = std::make_unique<TKDBDatabase>(this);
    db = fresh.get();
    db->temporary_ = true;
    db->sessionName_ = sessionName_;
    db->SetSession(this);
    db->SetDatabaseName(name);
    if (IsPathLikeName(name) && !IsMemoryDatabaseName(name)) db->SetDirectory(name);
    db->keepConnection_ = KeepConnections;
  }
  db->Open();
  fresh.release();  // the session owns it now
  ++db->refCount_;
  return db;
}

void TKDBSession::CloseDatabase(TKDBDatabase* database) {
  if (database == nullptr) return;
  if (database->refCount_ > 0) --database->refCount_;
  if (database->refCount_ == 0 && !database->keepConnection_) {
    if (database->temporary_) {
      if (!database->Destroying()) delete database;
    } else {
      database->Close();
    }
  }
}

void TKDBSession::DropConnections() {
  std::vector<TKDBDatabase*> dbs;
  {
    std::lock_guard lock(databaseSection_);
    dbs = databases_;
  }
  for (auto it = dbs.rbegin(); it != dbs.rend(); ++it)
    if ((*it)->temporary_ && (*it)->refCount_ == 0) delete *it;
}

void TKDBSession::GetDatabaseNames(std::vector<std::string>& list) const {
  list.clear();
  {
    std::lock_guard lock(databaseSection_);
    for (TKDBDatabase* db : databases_)
      if (!db->temporary_) list.push_back(db->databaseName_);
  }
  std::sort(list.begin(), list.end(),
            [](const std::string& a, const std::string& b) { return CompareNamesNoCase(a, b) < 0; });
}

void TKDBSession::GetTableNames(const std::string& databaseName, std::vector<std::string>& list) {
  TKDBDatabase* db = OpenDatabase(databaseName);
  std::vector<std::string> names;
  try {
    db->Handle()->ListTableNames(names);
  } catch (...) {
    CloseDatabase(db);
    throw;
  }
  CloseDatabase(db);
  list.clear();
  for (const std::string& n : names) list.push_back(FromEngineText(n));
}

// ---- passwords ----

void TKDBSession::AddPassword(const std::string& password) {
  if (!Active()) Fail("Cannot perform this operation on an inactive session");
  handle_->AddPassword(ToEngineText(password));
}

void TKDBSession::RemovePassword(const std::string& password) {
  if (!Active()) Fail("Cannot perform this operation on an inactive session");
  handle_->DeletePassword(ToEngineText(password));
}

void TKDBSession::RemoveAllPasswords() {
  if (!Active()) Fail("Cannot perform this operation on an inactive session");
  handle_->DeleteAllPasswords();
}

bool TKDBSession::GetPassword() {
  if (OnPassword) {
    bool continueAsking = false;
    OnPassword(this, continueAsking);
    return continueAsking;
  }
  return false;  // a library never prompts by itself
}

// ---------------------------------------------------------------------------
// TKDBDatabase

TKDBDatabase::TKDBDatabase(TComponent* owner) : TComponent(owner) {
  InitializeDefaultComponents();
  sessionName_ = TKDBSession::AutoSessionNameFor(owner);
}

TKDBDatabase::~TKDBDatabase() {
  SetDestroying();
  DoDisconnect();
  if (session_ != nullptr) session_->RemoveDatabase(this);
}

void TKDBDatabase::CheckClosed() const {
  if (Connected()) Fail("Cannot perform this operation on an open database");
}

void TKDBDatabase::CheckOpen() const {
  if (!Connected()) Fail("Cannot perform this operation on a closed database");
}

void TKDBDatabase::SetSession(TKDBSession* session) {
  if (session == session_) return;
  if (session_ != nullptr) session_->RemoveDatabase(this);
  session_ = session;
  if (session_ != nullptr) session_->AddDatabase(this);
}

void TKDBDatabase::SetConnected(bool value) {
  if (Loading()) {
    streamedConnected_ = value;
    return;
  }
  if (value == Connected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TKDBDatabase::DoConnect() {
  if (Connected()) return;
  if (databaseName_.empty() && !temporary_) Fail("Database name is missing");
  TKDBSession* session = Instance().FindSession(sessionName_);
  if (session == nullptr) Fail("Session name '" + sessionName_ + "' is not valid");
  SetSession(session);
  try {
    ValidateName(databaseName_);
  } catch (...) {
    databaseName_.clear();
    throw;
  }
  session->SetActive(true);
  const std::string name = ToEngineText(StripPathBackslashes(databaseName_));
  std::string path;
  if (IsMemoryDatabaseName(name))
    session->handle_->DoGetPath(name, path);
  else
    path = EnginePath(directory_);
  handle_ = session->handle_->OpenDatabase(name, path, keepTablesOpen_, false, false);
}

void TKDBDatabase::DoDisconnect() {
  CloseDataSets();
  if (handle_ != nullptr) {
    TKDBDatabaseManager* db = handle_;
    handle_ = nullptr;
    if (session_ != nullptr && session_->handle_ != nullptr) session_->handle_->CloseDatabase(db);
  }
  refCount_ = 0;
}

void TKDBDatabase::Loaded() {
  TComponent::Loaded();
  if (streamedConnected_) SetConnected(true);
}

void TKDBDatabase::SetDatabaseName(const std::string& value) {
  const std::string name = NormalizePathSeparators(value);
  if (Loading()) {
    databaseName_ = name;
    return;
  }
  if (name == databaseName_) return;
  CheckClosed();
  if (!temporary_ && IsPathLikeName(name)) Fail("Database name '" + name + "' is not valid");
  ValidateName(name);
  databaseName_ = name;
}

void TKDBDatabase::ValidateName(const std::string& name) {
  if (name.empty()) return;
  TKDBSession* session = session_ != nullptr ? session_ : Instance().FindSession(sessionName_);
  if (session == nullptr) return;
  TKDBDatabase* other = session->FindDatabase(name);
  if (other == nullptr || other == this) return;
  if (other->temporary_ && other->refCount_ == 0) {
    delete other;
    return;
  }
  Fail("Database name '" + name + "' already exists");
}

bool TKDBDatabase::ResolveSession() {
  if (Connected()) return false;
  TKDBSession* named = Instance().FindSession(sessionName_);
  if (named == nullptr || named == session_ || named->FindDatabase(databaseName_) != nullptr) return false;
  SetSession(named);
  return true;
}

void TKDBDatabase::SetDirectory(const std::string& value) {
  const std::string dir = RemoveTrailingBackslashes(NormalizePathSeparators(value));
  if (Loading()) {
    directory_ = dir;
    return;
  }
  if (dir == directory_) return;
  CheckClosed();
  directory_ = dir;
}

void TKDBDatabase::SetSessionName(const std::string& value) {
  if (Loading()) {
    sessionName_ = value;
    return;
  }
  if (value == sessionName_) return;
  CheckClosed();
  sessionName_ = value;
}

void TKDBDatabase::SetKeepConnection(bool value) {
  if (value == keepConnection_) return;
  keepConnection_ = value;
  if (!value && refCount_ == 0) Close();
}

void TKDBDatabase::SetKeepTablesOpen(bool value) {
  if (value == keepTablesOpen_) return;
  CheckClosed();
  keepTablesOpen_ = value;
}

// ---- transactions ----

void TKDBDatabase::StartTransaction(const std::vector<std::string>& tables) {
  CheckOpen();
  if (handle_->InTransaction()) Fail("Database '" + databaseName_ + "' already has an active transaction");
  std::vector<std::string> engineTables;
  engineTables.reserve(tables.size());
  for (const std::string& t : tables) engineTables.push_back(ToEngineText(t));
  if (OnStartTransaction) OnStartTransaction(this);
  handle_->StartTransaction(false, engineTables);
}

void TKDBDatabase::Commit(bool forceFlush) {
  CheckOpen();
  if (!handle_->InTransaction()) Fail("Database '" + databaseName_ + "' has no active transaction");
  handle_->CommitTransaction(forceFlush, true);
  if (OnCommit) OnCommit(this);
}

namespace {

std::vector<std::string> ToEngineTexts(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const std::string& t : list) out.push_back(ToEngineText(t));
  return out;
}

// Points the database manager's relays at a pair of events for one call.
class BackupRelays {
 public:
  BackupRelays(TKDBDatabaseManager& db, void* sender, const TKDBDatabase::TProgressEvent& progress,
               const TKDBDatabase::TLogEvent& log)
      : FDatabase(db) {
    if (progress)
      db.OnSteppedProgress = [sender, progress](const std::string& status, int percent) {
        progress(sender, FromEngineText(status), percent);
      };
    if (log)
      db.OnLog = [sender, log](const std::string& message) { log(sender, FromEngineText(message)); };
  }
  ~BackupRelays() {
    FDatabase.OnSteppedProgress = nullptr;
    FDatabase.OnLog = nullptr;
  }
  BackupRelays(const BackupRelays&) = delete;
  BackupRelays& operator=(const BackupRelays&) = delete;

 private:
  TKDBDatabaseManager& FDatabase;
};

}  // namespace

bool TKDBDatabase::Backup(const std::string& backupName, const std::string& backupDescription,
                          uint8_t compression, const std::vector<std::string>& backupTables) {
  CheckOpen();
  BackupRelays relays(*handle_, this, OnBackupProgress, OnBackupLog);
  return handle_->Backup(ToEngineText(backupName), ToEngineText(backupDescription), compression,
                         ToEngineTexts(backupTables));
}

bool TKDBDatabase::BackupInfo(const std::string& backupName, std::string& backupDescription,
                              double& backupDateTime, std::vector<std::string>& backupTables) {
  CheckOpen();
  std::string description;
  std::vector<std::string> tables;
  const bool ok = handle_->BackupInfo(ToEngineText(backupName), description, backupDateTime, tables);
  backupDescription = FromEngineText(description);
  backupTables.clear();
  for (const std::string& t : tables) backupTables.push_back(FromEngineText(t));
  return ok;
}

bool TKDBDatabase::Restore(const std::string& backupName, const std::vector<std::string>& backupTables) {
  CheckOpen();
  BackupRelays relays(*handle_, this, OnRestoreProgress, OnRestoreLog);
  return handle_->Restore(ToEngineText(backupName), ToEngineTexts(backupTables));
}

void TKDBDatabase::Rollback() {
  CheckOpen();
  if (!handle_->InTransaction()) Fail("Database '" + databaseName_ + "' has no active transaction");
  handle_->RollbackTransaction();
  if (OnRollback) OnRollback(this);
}

// ---- datasets ----

void TKDBDatabase::RegisterDataSet(TKDBDatabaseDataSet* dataSet) {
  if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) dataSets_.push_back(dataSet);
}

void TKDBDatabase::UnregisterDataSet(TKDBDatabaseDataSet* dataSet) {
  auto it = std::find(dataSets_.begin(), dataSets_.end(), dataSet);
  if (it != dataSets_.end()) dataSets_.erase(it);
}

void TKDBDatabase::CloseDataSets() {
  std::vector<TKDBDatabaseDataSet*> sets = dataSets_;
  for (auto it = sets.rbegin(); it != sets.rend(); ++it) (*it)->CloseDataSet();
}

}  // namespace kdb
