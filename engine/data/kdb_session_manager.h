#pragma once
// One engine session: it owns the session's database managers (one per
// directory), holds the passwords of encrypted tables, and carries the
// settings its table managers and cursors read (lock retries and wait, lock
// protocol, change detection, buffer flushing, progress steps, private
// directory).  Used by one thread at a time.
//
// A password keeps its text, the MD5 digest of the text and the cipher state
// keyed by that digest.  Retired passwords stay alive until the session ends,
// because table managers hold copies that refer to their cipher state.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/data/kdb_engine_hooks.h"
#include "engine/lib/kdb_md5.h"
#include "engine/lib/kdb_objects.h"

namespace kdb {

class TKDBEngineManager;
class TKDBSessionManager;
class TKDBDatabaseManager;

enum TLockProtocol : uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

class TKDBPassword : public TKDBBaseObject {
 public:
  explicit TKDBPassword(TKDBSessionManager* owner) : FSessionManager(owner) {}
  ~TKDBPassword() override;
  TKDBPassword(const TKDBPassword&) = delete;
  TKDBPassword& operator=(const TKDBPassword&) = delete;

  // Stores the text, its digest, and the cipher state the crypto hook builds
  // from the digest's 16 bytes.
  void Initialize(const std::string& password);
  // True when decrypting the 16 stored bytes with this cipher yields this
  // password's own digest: the password unlocks the table.
  bool CompareDigest(const uint8_t stored[16]) const;
  bool ComparePassword(const std::string& value) const { return FPassword == value; }
  // Takes over text, digest and a reference to Value's cipher state (not owned).
  void Copy(const TKDBPassword& value);
  // Back to no password (a copy drops its reference).
  void Clear();

  const std::string& Password() const { return FPassword; }
  const TMD5Digest& Digest() const { return FDigest; }
  // The cipher state, null when none.
  void* Data() const { return FData; }
  bool OwnsData() const { return bool(FOwnedData); }

 private:
  TKDBSessionManager* FSessionManager;       // owner
  std::string FPassword;                     // the text
  TMD5Digest FDigest{};                      // MD5 of the text
  void* FData = nullptr;                     // cipher state in use (owned or borrowed)
  std::unique_ptr<TKDBCryptoData> FOwnedData;  // the state this object owns
};

using TKDBPasswordEvent = std::function<bool()>;

class TKDBSessionManager : public TKDBBaseObject {
 public:
  explicit TKDBSessionManager(TKDBEngineManager& owner);
  ~TKDBSessionManager() override;
  TKDBSessionManager(const TKDBSessionManager&) = delete;
  TKDBSessionManager& operator=(const TKDBSessionManager&) = delete;

  TKDBEngineManager& EngineManager() const { return FEngineManager; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& v) { FName = v; }

  // ---- Settings: each setter stores only a changed value ----
  // The stored directory, or the current directory when it is empty.
  std::string PrivateDirectory() const;
  void SetPrivateDirectory(const std::string& value);
  uint16_t Progress() const { return FProgress; }
  void SetProgress(uint16_t v) { FProgress = v; }
  int ProgressPercent() const { return FProgress == 0 ? 100 : 100 / FProgress; }
  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool v) { FForceBufferFlush = v; }
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool v) { FStrictChangeDetection = v; }
  uint8_t LockRetries() const { return FLockRetries; }
  void SetLockRetries(uint8_t v) { FLockRetries = v; }
  uint16_t LockWait() const { return FLockWait; }
  void SetLockWait(uint16_t v) { FLockWait = v; }
  TLockProtocol LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol v) { FLockProtocol = v; }
  bool IsRemote() const { return false; }
  bool IsServer() const { return false; }
  // The last auto-increment value this session's appends issued (what
  // LASTAUTOINC and SELECT @@IDENTITY answer); 0 before the first.
  int32_t SessionLastAutoInc() const { return FSessionLastAutoInc; }
  void SetSessionLastAutoInc(int32_t v) { FSessionLastAutoInc = v; }

  // ---- Passwords ----
  void AddPassword(const std::string& value);
  void DeletePassword(const std::string& value);
  void DeleteAllPasswords();
  bool CheckForPassword(const std::string& value) const;
  TKDBPassword* GetDataPassword(const std::string& value) const;
  TKDBPassword* FindPasswordByDigest(const uint8_t stored[16]) const;
  bool AskForPassword();
  int PasswordCount() const { return int(FPasswordList.size()); }
  int RetiredPasswordCount() const { return int(FPasswordStack.size()); }

  const TKDBPasswordEvent& OnPassword() const { return FOnPassword; }
  void SetOnPassword(TKDBPasswordEvent handler);
  bool InsideEngine() const { return FInsideEngine; }
  void SetInsideEngine(bool value);

  // ---- Databases ----
  // The session's database manager of a directory (names and directories
  // compare trimmed, without regard to case), or a new one.
  TKDBDatabaseManager* OpenDatabase(const std::string& databaseName, const std::string& databasePath,
                                    bool keepSharedTablesOpen, bool noRemoteCall = false,
                                    bool compareNames = false);
  void CloseDatabase(TKDBDatabaseManager* existing, bool noRemoteCall = false);
  void ResetDatabases(bool resetCursors);
  bool HasOpenDirectories() const;
  int DatabaseCount() const;

  // ---- Relays to the server side and to the components ----
  std::function<void(int32_t handle)> OnRemoveStatementManager;
  std::function<void(int32_t handle)> OnRemoveCursor;
  void DoRemoveStatementManager(int32_t handle) {
    if (OnRemoveStatementManager) OnRemoveStatementManager(handle);
  }
  void DoRemoveCursor(int32_t handle) {
    if (OnRemoveCursor) OnRemoveCursor(handle);
  }
  // The directory of a database known by name (the in-memory database's
  // among others); path stays as it is without a hook.
  std::function<void(const std::string& databaseName, std::string& path)> OnGetPath;
  // The rights held on a database (a set of right bits) and the check of
  // one right, which raises when it is not held.
  std::function<void(const std::string& databaseName, uint32_t& rights)> OnGetRights;
  std::function<void(TKDBDatabaseManager* databaseManager, uint32_t rightToCheck)> OnCheckRights;
  // Progress of a stored procedure; setting abort asks it to stop.
  std::function<void(const std::string& status, int32_t percentDone, bool& abort)> OnProcedureProgress;
  void DoGetPath(const std::string& databaseName, std::string& path) {
    if (OnGetPath) OnGetPath(databaseName, path);
  }
  void DoGetRights(const std::string& databaseName, uint32_t& rights) {
    if (OnGetRights) OnGetRights(databaseName, rights);
  }
  void DoCheckRights(TKDBDatabaseManager* databaseManager, uint32_t rightToCheck) {
    if (OnCheckRights) OnCheckRights(databaseManager, rightToCheck);
  }
  void DoProcedureProgress(const std::string& status, int32_t percentDone, bool& abort) {
    if (OnProcedureProgress) OnProcedureProgress(status, percentDone, abort);
  }

 private:
  std::unique_ptr<TKDBPassword> TakeFromPasswordStack(const std::string& value);

  TKDBEngineManager& FEngineManager;                        // owner
  std::string FName;                                        // session name
  std::unique_ptr<TKDBHandleObjects> FDatabaseManagers;     // owned, at most 512
  std::string FPrivateDirectory;                            // temporary tables go here
  uint16_t FProgress = 20;                                  // progress steps
  std::vector<std::unique_ptr<TKDBPassword>> FPasswordList;   // active passwords
  std::vector<std::unique_ptr<TKDBPassword>> FPasswordStack;  // retired, freed at the end
  bool FForceBufferFlush = false;                           // flush to disk after writes
  bool FStrictChangeDetection = false;                      // readers hold the read lock
  uint8_t FLockRetries = 15;                                // record/semaphore lock retries
  uint16_t FLockWait = 100;                                 // ms between retries
  TLockProtocol FLockProtocol = lpPessimistic;
  bool FInsideEngine = false;                               // inside engine callbacks
  int32_t FSessionLastAutoInc = 0;                          // last auto-increment issued here
  std::recursive_mutex FSessionLock;
  TKDBPasswordEvent FOnPassword;
  TKDBPasswordEvent FSaveOnPassword;
};

// The default private directory: a folder of this user's own under the
// system's temporary folder, created with mode 0700 and refused when it is a
// link or belongs to someone else (the temporary folder is shared with other
// users).  Engine form with a trailing "\"; empty when none can be made.
std::string DefaultPrivateDirectory();

}  // namespace kdb
