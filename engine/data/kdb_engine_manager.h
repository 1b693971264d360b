#pragma once
// The engine manager: the root of the engine's object graph, one per process,
// created and owned by the engine instance behind the engine component. It
// holds the engine-wide settings (file extensions, buffer limits, lock
// timeouts, lock file name, the engine signature and its digest), the limits
// and lock-byte layout computed at start-up, the locales, the session
// managers, the registry of its open files, the hooks and, through the
// process's error state, the last error.
//
// Settings may change only while the engine is inactive; the engine component
// enforces that, the manager does not check.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_engine_hooks.h"
#include "engine/lib/kdb_md5.h"
#include "engine/storage/kdb_file_registry.h"

namespace kdb {

class TKDBEngineManager;
class TKDBSessionManager;

// The engine's own signature: a fixed 10-character text whose MD5 digest
// marks every data, index and BLOB file, stream and backup. Frozen: every
// build that must open the same files uses this text.
inline constexpr char kEngineSignature[] = "KDB-ENGINE";
static_assert(sizeof(kEngineSignature) == 11, "the signature has 10 characters");

// The current table format version byte.
inline constexpr std::uint8_t kCurrentTableVersion = 6;

// The MD5 digest of a signature text.
TMD5Digest SignatureDigestOf(const std::string& text);

// A locale: ID 0 is the engine's own "ANSI Standard" order.
class TKDBLocale {
 public:
  TKDBLocale(TKDBEngineManager* owner, std::int32_t id, std::string name, std::string shortName)
      : owner_(owner), ID(id), Name(std::move(name)), ShortName(std::move(shortName)) {}

  // The 256 single-byte characters in the locale's sort order: entries 0..31
  // are the control characters in code order, entry 32 + k the character of
  // code 32..255 that sorts k-th. Built on first use.
  const std::array<std::uint8_t, 256>& GetCharMap();

 private:
  TKDBEngineManager* owner_;
  std::array<std::uint8_t, 256> charMap_{};
  std::once_flag built_;  // two threads asking at once build it once

 public:
  const std::int32_t ID;
  const std::string Name;
  const std::string ShortName;
};

// The process format settings, member by member.
struct TKDBLocaleSettings {
  std::string CurrencyString;
  std::int32_t CurrencyFormat = 0;
  std::int32_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  std::int32_t CurrencyDecimals = 2;
  char DateSeparator = '-';
  std::string ShortDateFormat;
  std::string LongDateFormat;
  char TimeSeparator = ':';
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;  // Sunday first
  std::array<std::string, 7> LongDayNames;
};

class TKDBEngineManager : public TKDBEngineHooks {
 public:
  TKDBEngineManager();
  ~TKDBEngineManager();
  TKDBEngineManager(const TKDBEngineManager&) = delete;
  TKDBEngineManager& operator=(const TKDBEngineManager&) = delete;

  // ---- Settings (read-write while inactive) ----
  bool IsServer = false;
  std::string DataExtension = ".dat";
  std::string IndexExtension = ".idx";
  std::string BlobExtension = ".blb";
  std::string DataBackupExtension = ".dbk";
  std::string IndexBackupExtension = ".ibk";
  std::string BlobBackupExtension = ".bbk";
  std::string DataUpgradeExtension = ".dup";
  std::string IndexUpgradeExtension = ".iup";
  std::string BlobUpgradeExtension = ".bup";
  std::string DataTempExtension = ".dat";
  std::string IndexTempExtension = ".idx";
  std::string BlobTempExtension = ".blb";
  bool TempTablesInDatabase = false;
  std::int32_t MaxDataBufferSize = 32768;
  std::int32_t MaxDataBufferCount = 8192;
  std::int32_t MaxIndexBufferSize = 65536;
  std::int32_t MaxIndexBufferCount = 8192;
  std::int32_t MaxBlobBufferSize = 32768;
  std::int32_t MaxBlobBufferCount = 8192;
  std::uint8_t FilterIndexThreshhold = 1;  // percent, 0..100
  std::uint16_t ReadLockTimeout = 90;      // seconds
  std::uint16_t WriteLockTimeout = 90;
  std::uint16_t TransLockTimeout = 90;
  std::uint16_t MaxReadLockCount = 100;

  const std::string& Signature() const { return signature_; }
  void SetSignature(const std::string& signature);
  const TMD5Digest& SignatureDigest() const { return signatureDigest_; }
  // The digest of the default signature, which files keep being accepted with.
  static const TMD5Digest& DefaultSignatureDigest();
  // True for the digest of the current signature and for the default one's;
  // a file header with any other digest is refused with 12036.
  bool IsKnownSignatureDigest(const TMD5Digest& digest) const;

  // ---- State set by Initialize (read-only) ----
  bool Initialized() const { return initialized_; }
  std::int64_t MaximumFileSize() const { return maximumFileSize_; }
  std::int32_t MaximumNumRecords() const { return maximumNumRecords_; }
  const std::string& LockFileName() const { return lockFileName_; }
  std::int64_t FileLockByte() const { return fileLockByte_; }
  std::int64_t RecordLockByte() const { return recordLockByte_; }
  std::int64_t FileLockRange() const { return fileLockRange_; }
  std::int64_t TransLockRange() const { return transLockRange_; }
  std::int64_t ReadLockRange() const { return readLockRange_; }
  std::int64_t WriteLockRange() const { return writeLockRange_; }
  std::int64_t TransWriteLockRange() const { return transWriteLockRange_; }
  std::int64_t RecordLockRange() const { return recordLockRange_; }
  std::int64_t SemaphoreLockRange() const { return semaphoreLockRange_; }
  std::int64_t TransLockByte() const { return transLockByte_; }
  std::int64_t ReadLockByte() const { return readLockByte_; }
  std::int64_t WriteLockByte() const { return writeLockByte_; }
  std::int64_t TransWriteLockByte() const { return transWriteLockByte_; }
  std::int64_t SemaphoreLockByte() const { return semaphoreLockByte_; }

  // Starts the engine: locales, random seed, lock file name, limits, lock
  // bytes, custom functions. The server settings of a server engine are not
  // supported here.
  void Initialize(const std::string& lockFile = "kdb.lck");
  // Stops it: sessions, custom functions, file registries and locales go; the
  // settings and the last error stay.
  void Reset();

  // A pseudo-random number 0..range-1 from the generator seeded at start-up
  // (lock slots, the SQL RAND function).
  std::uint32_t Random(std::uint32_t range);

  // ---- Locales ----
  const std::vector<std::unique_ptr<TKDBLocale>>& LocaleList() const { return locales_; }
  void PopulateLocales();
  bool IsValidLocale(std::int32_t localeID) const;
  bool IsValidLocaleConstant(const std::string& localeConstant) const;
  std::int32_t ConvertLocaleConstantToID(const std::string& localeConstant) const;
  std::string ConvertIDToLocaleConstant(std::int32_t localeID) const;
  // The locale's map, or "ANSI Standard"'s when no locale has the ID.
  const std::array<std::uint8_t, 256>& GetLocaleCharMap(std::int32_t localeID);
  // Every locale's name in list order, with its ID.
  std::vector<std::pair<std::string, std::int32_t>> GetLocaleNames() const;

  // ---- Locale settings ----
  void LockLocaleSettings() { localeSection_.lock(); }
  void UnlockLocaleSettings() { localeSection_.unlock(); }
  void GetDefaultLocaleSettings(std::int32_t localeID, TKDBLocaleSettings& settings) const;
  // Copy the process format settings (the library's, plus the currency
  // members) into the record and back. Hold the locale section around a
  // save, change and restore.
  void GetLocaleSettings(TKDBLocaleSettings& settings) const;
  void SetLocaleSettings(const TKDBLocaleSettings& newSettings);

  // ---- Table format versions ----
  static bool ValidVersion(std::uint8_t versionByte) { return versionByte < 7; }
  static std::string VersionToStr(std::uint8_t versionByte);

  // ---- Sessions: the manager owns every session manager it starts ----
  // A new session manager owned by this manager.
  TKDBSessionManager* StartSession();
  // Takes ownership of a session manager made elsewhere.
  TKDBSessionManager* StartSession(std::shared_ptr<TKDBSessionManager> sessionManager);
  void CloseSession(TKDBSessionManager* sessionManager);
  std::size_t SessionCount() const;

  // ---- Open files: this engine's own registry, with its own list locks;
  // Reset empties it.  Another engine in the process has a registry of its
  // own, so one engine's reset never frees the other's files. ----
  TKDBFileRegistry& FileRegistry() { return fileRegistry_; }

  // ---- Errors (the process's error state) ----
  [[noreturn]] void RaiseError(std::uint16_t errorCode, const std::string& errorRemoteName,
                               const std::string& errorUserName, const std::string& errorDatabaseName,
                               const std::string& errorTableName, const std::string& errorFieldName,
                               const std::string& errorIndexName, const std::string& errorMessage,
                               const std::string& errorProcedureName, const std::string& errorScheduledEventName,
                               std::int32_t errorLine, std::int32_t errorColumn, std::int32_t errorSessionID);
  [[noreturn]] void RaiseError(std::uint16_t errorCode, const TKDBErrorContext& context = {});
  void GetErrorString(std::uint16_t errorCode, char* msg) const { EngineErrorState().GetErrorString(errorCode, msg); }
  std::string GetErrorString(std::uint16_t errorCode) const { return EngineErrorState().GetErrorString(errorCode); }
  std::int32_t OSError() { return EngineErrorState().OSError(); }
  static std::uint16_t ConvertExceptionToCode(const std::exception& e) { return kdb::ConvertExceptionToCode(e); }

  std::uint16_t LastErrorNumber() const { return EngineErrorState().LastError().Number; }
  std::int32_t LastOSErrorNumber() const { return EngineErrorState().LastError().OSNumber; }
  std::int32_t LastSocketErrorNumber() const { return EngineErrorState().LastError().SocketNumber; }
  std::string LastErrorRemoteName() const { return EngineErrorState().LastError().Context.RemoteName; }
  std::string LastErrorUserName() const { return EngineErrorState().LastError().Context.UserName; }
  std::string LastErrorDatabaseName() const { return EngineErrorState().LastError().Context.DatabaseName; }
  std::string LastErrorTableName() const { return EngineErrorState().LastError().Context.TableName; }
  std::string LastErrorFieldName() const { return EngineErrorState().LastError().Context.FieldName; }
  std::string LastErrorIndexName() const { return EngineErrorState().LastError().Context.IndexName; }
  std::string LastErrorMessage() const { return EngineErrorState().LastError().Context.Message; }
  std::string LastErrorProcedureName() const { return EngineErrorState().LastError().Context.ProcedureName; }
  std::string LastErrorEventName() const { return EngineErrorState().LastError().Context.EventName; }
  std::int32_t LastErrorLine() const { return EngineErrorState().LastError().Context.Line; }
  std::int32_t LastErrorColumn() const { return EngineErrorState().LastError().Context.Column; }
  std::int32_t LastErrorSessionID() const { return EngineErrorState().LastError().Context.SessionID; }

 private:
  friend class TKDBLocale;
  void BuildCharMap(std::int32_t localeID, std::array<std::uint8_t, 256>& map) const;

  bool initialized_ = false;
  std::recursive_mutex localeSection_;  // held across a save, change and restore of the format settings
  std::vector<std::unique_ptr<TKDBLocale>> locales_;
  std::int64_t maximumFileSize_ = 0;
  std::int32_t maximumNumRecords_ = 0;
  std::string lockFileName_ = "kdb.lck";
  std::int64_t fileLockByte_ = 0, recordLockByte_ = 0, fileLockRange_ = 0, transLockRange_ = 0;
  std::int64_t readLockRange_ = 0, writeLockRange_ = 0, transWriteLockRange_ = 0, recordLockRange_ = 0;
  std::int64_t semaphoreLockRange_ = 0, transLockByte_ = 0, readLockByte_ = 0, writeLockByte_ = 0;
  std::int64_t transWriteLockByte_ = 0, semaphoreLockByte_ = 0;
  std::string signature_ = kEngineSignature;
  TMD5Digest signatureDigest_{};
  std::mutex randomSection_;
  std::mt19937 random_;
  // Declared before the sessions so that it outlives them.
  TKDBFileRegistry fileRegistry_;
  mutable std::mutex sessionSection_;
  std::vector<std::shared_ptr<TKDBSessionManager>> sessions_;
};

}  // namespace kdb
