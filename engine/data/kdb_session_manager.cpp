/*
 * Keeps one session's passwords and its reference-counted database managers. A password is turned
 * into an MD5 digest that keys a cipher state, and that state is later tried against a table's
 * stored bytes to find the password that unlocks it. Passwords move between an active list and a
 * retired stack rather than being freed, so cipher pointers borrowed through Copy stay usable.
 * Database managers are shared by directory: OpenDatabase raises a use count and CloseDatabase
 * lowers it, so the two calls must pair up. The destructor resets the databases first and frees
 * the passwords last.
 */
#include "engine/data/kdb_session_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_paths.h"
#include "engine/lib/kdb_strings.h"

namespace kdb {

// ---- passwords ---------------------------------------------------------------------

TKDBPassword::~TKDBPassword() = default;

void TKDBPassword::Initialize(const std::string& password) {
  FPassword = password;
  FDigest = CalcStringDigest(password);
  uint8_t key[16];
  DigestToBytes(FDigest, key);
  auto& hooks = FSessionManager->EngineManager();
  // FData only points into FOwnedData, so the two must change together; the digest, not the text,
  // is the cipher key.
  FOwnedData = std::make_unique<TKDBCryptoData>(hooks.CryptoInit(key, 16));
  FData = FOwnedData->data();
}

bool TKDBPassword::CompareDigest(const uint8_t stored[16]) const {
  if (!FData) return false;
  // Decrypt works in place, so it gets a copy and the caller's stored bytes stay as they were.
  uint8_t copy[16];
  std::memcpy(copy, stored, 16);
  FSessionManager->EngineManager().Decrypt(FData, copy, 16);
  uint8_t own[16];
  DigestToBytes(FDigest, own);
  return std::memcmp(copy, own, 16) == 0;
}

void TKDBPassword::Copy(const TKDBPassword& value) {
  // The state owned so far is freed and FData then borrows the source's pointer, so the source
  // must outlive this copy or the copy must be cleared first.
  FOwnedData.reset();
  FPassword = value.FPassword;
  FDigest = value.FDigest;
  FData = value.FData;
}

void TKDBPassword::Clear() {
  FOwnedData.reset();
  FPassword.clear();
  FDigest = TMD5Digest{};
  FData = nullptr;
}

// ---- the session -------------------------------------------------------------------

std::string DefaultPrivateDirectory() {
  const std::string temp = TempDirectoryPath();
  if (temp.empty()) return {};
  const uid_t uid = getuid();
  const std::string name = "kdb-" + std::to_string(uid);
  const std::string engineDir = temp + name;
  const std::string native = EngineToNativePath(engineDir);
  // An existing entry is accepted here because an earlier run may have made the folder; the checks
  // below decide whether it can be used.
  if (mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // lstat: a link planted in the shared folder must never be followed.
  if (lstat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) return {};
  // A folder of this user with wider rights, say 0755, is narrowed to 0700; if that fails the
  // result is empty and PrivateDirectory falls back to the current directory.
  if ((st.st_mode & 0777) != 0700 && chmod(native.c_str(), 0700) != 0) return {};
  return AddTrailingBackslash(engineDir);
}

TKDBSessionManager::TKDBSessionManager(TKDBEngineManager& owner)
    : FEngineManager(owner),
      FDatabaseManagers(std::make_unique<TKDBHandleObjects>(512, false)),
      FPrivateDirectory(DefaultPrivateDirectory()) {}

TKDBSessionManager::~TKDBSessionManager() {
  // An exception must not leave a destructor, so errors from the resets are dropped and the rest
  // of the teardown still runs.
  try {
    ResetDatabases(false);
    ResetDatabases(true);
  } catch (...) {
  }
  DeleteAllPasswords();
  FDatabaseManagers.reset();
  // Cleared last, because password copies may still borrow cipher states owned by these entries.
  FPasswordStack.clear();
}

std::string TKDBSessionManager::PrivateDirectory() const {
  if (!FPrivateDirectory.empty()) return FPrivateDirectory;
  return AddTrailingBackslash(CurrentDirectoryPath());
}

void TKDBSessionManager::SetPrivateDirectory(const std::string& value) {
  const std::string v = value.empty() ? value : AddTrailingBackslash(TrimText(value));
  if (v != FPrivateDirectory) FPrivateDirectory = v;
}

// ---- passwords of the session --------------------------------------------------------

std::unique_ptr<TKDBPassword> TKDBSessionManager::TakeFromPasswordStack(const std::string& value) {
  // Searches from the most recently retired entry back; the erase invalidates the iterator, which
  // is why the function returns at once.
  for (auto it = FPasswordStack.end(); it != FPasswordStack.begin();) {
    --it;
    if ((*it)->ComparePassword(value)) {
      auto p = std::move(*it);
      FPasswordStack.erase(it);
      return p;
    }
  }
  return nullptr;
}

void TKDBSessionManager::AddPassword(const std::string& value) {
  if (value.empty() || CheckForPassword(value)) return;
  // Reviving a retired entry keeps its cipher state and the pointers borrowed from it. Adding
  // "abc", deleting it and adding it again ends with the same object in the list and none on the
  // stack.
  auto p = TakeFromPasswordStack(value);
  if (!p) {
    p = std::make_unique<TKDBPassword>(this);
    p->Initialize(value);  // an error frees the new object and passes on
  }
  FPasswordList.push_back(std::move(p));
}

void TKDBSessionManager::DeletePassword(const std::string& value) {
  for (auto it = FPasswordList.begin(); it != FPasswordList.end(); ++it) {
    // One match is enough, since AddPassword lets no duplicate into the list.
    if ((*it)->ComparePassword(value)) {
      FPasswordStack.push_back(std::move(*it));
      FPasswordList.erase(it);
      return;
    }
  }
}

void TKDBSessionManager::DeleteAllPasswords() {
  while (!FPasswordList.empty()) {
    FPasswordStack.push_back(std::move(FPasswordList.back()));
    FPasswordList.pop_back();
  }
}

bool TKDBSessionManager::CheckForPassword(const std::string& value) const {
  return GetDataPassword(value) != nullptr;
}

TKDBPassword* TKDBSessionManager::GetDataPassword(const std::string& value) const {
  for (const auto& p : FPasswordList)
    if (p->ComparePassword(value)) return p.get();
  return nullptr;
}

TKDBPassword* TKDBSessionManager::FindPasswordByDigest(const uint8_t stored[16]) const {
  for (const auto& p : FPasswordList)
    if (p->CompareDigest(stored)) return p.get();
  return nullptr;
}

bool TKDBSessionManager::AskForPassword() { return FOnPassword ? FOnPassword() : false; }

void TKDBSessionManager::SetOnPassword(TKDBPasswordEvent handler) {
  // Inside the engine the new handler is only parked. With A set, entering and then setting B
  // leaves A answering until SetInsideEngine(false) puts B in place.
  if (FInsideEngine)
    FSaveOnPassword = std::move(handler);
  else
    FOnPassword = std::move(handler);
}

void TKDBSessionManager::SetInsideEngine(bool value) {
  // A repeated true must not save again, or it would overwrite a handler parked meanwhile. Calls
  // are not counted: a single false leaves the engine state.
  if (value == FInsideEngine) return;
  FInsideEngine = value;
  if (value) {
    FSaveOnPassword = FOnPassword;
  } else {
    FOnPassword = FSaveOnPassword;
    FSaveOnPassword = nullptr;
  }
}

// ---- databases ---------------------------------------------------------------------

TKDBDatabaseManager* TKDBSessionManager::OpenDatabase(const std::string& databaseName,
                                                      const std::string& databasePath,
                                                      bool keepSharedTablesOpen, bool, bool compareNames) {
  std::string directory;
  const std::string path = TrimText(databasePath);
  // An in-memory database without a path keeps an empty directory; others fall back to the current
  // one.
  if (!IsMemoryDatabaseName(TrimText(databaseName))) {
    directory = AddTrailingBackslash(path.empty() ? CurrentDirectoryPath() : path);
  } else if (!path.empty()) {
    directory = AddTrailingBackslash(path);
  }
  int32_t handle = 0;
  TKDBHandleObject* obj = nullptr;
  while (FDatabaseManagers->NextObject(handle, obj)) {
    auto* dm = static_cast<TKDBDatabaseManager*>(obj);
    if (CompareNamesNoCase(TrimText(dm->Directory()), TrimText(directory)) != 0) continue;
    if (compareNames && CompareNamesNoCase(TrimText(dm->Name()), TrimText(databaseName)) != 0) continue;
    // A manager found here keeps its own keep-open setting; the argument applies to new ones only.
    dm->IncUseCount();
    return dm;
  }
  auto dm = std::make_unique<TKDBDatabaseManager>(*this, databaseName, directory);
  dm->SetKeepTablesOpen(keepSharedTablesOpen);
  dm->IncUseCount();
  // Ownership is released only after registration, so a throwing AddObject still frees the
  // manager.
  FDatabaseManagers->AddObject(dm.get());
  return dm.release();
}

void TKDBSessionManager::CloseDatabase(TKDBDatabaseManager* existing, bool) {
  if (!existing || existing->Handle() == 0 || existing->UseCount() == 0) return;
  existing->DecUseCount();
  // After two opens the first close takes the count from 2 to 1 and stops here; the second reaches
  // 0 and goes on, unless the manager is resetting.
  if (existing->UseCount() > 0 || existing->Resetting()) return;
  // Taking ownership first means the manager is freed even if removal or Reset throws.
  std::unique_ptr<TKDBDatabaseManager> owned(existing);
  FDatabaseManagers->RemoveObject(existing);
  owned->Reset(false);
}

void TKDBSessionManager::ResetDatabases(bool resetCursors) {
  int32_t handle = 0;
  TKDBHandleObject* obj = nullptr;
  while (FDatabaseManagers->NextObject(handle, obj))
    static_cast<TKDBDatabaseManager*>(obj)->Reset(resetCursors);
}

bool TKDBSessionManager::HasOpenDirectories() const { return DatabaseCount() > 0; }

int TKDBSessionManager::DatabaseCount() const {
  int n = 0;
  int32_t handle = 0;
  TKDBHandleObject* obj = nullptr;
  while (FDatabaseManagers->NextObject(handle, obj)) ++n;
  return n;
}

}  // namespace kdb
