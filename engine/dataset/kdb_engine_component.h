#pragma once
// The engine component and the one engine instance behind every engine
// component of the process; the default engine and default session.
//
// Settings change only while the engine is inactive; a change while active
// raises "Cannot perform this operation when the engine is active". Setting a
// value equal to the stored one is always allowed. Buffer values below their
// minimum are raised to it, extensions get a leading ".", a filter threshold
// above 100 and a read-lock count of 0 are ignored.
//
// Text: names and the SQL literal routines speak UTF-8 on this side.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/data/kdb_custom_functions.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_params.h"
#include "engine/dataset/kdb_classes.h"
#include "engine/lib/kdb_currency.h"
#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_locale.h"

namespace kdb {

class TKDBSession;
class TKDBDatabase;
namespace dataset {
class TKDBRecord;
}

enum TEngineType : std::uint8_t { etClient = 0, etServer = 1 };

inline constexpr const char* kEngineVersion = "4.47 Build 1";

using TNotifyEvent = std::function<void(void* sender)>;

// The public string list of the word-list call.
class TKDBStringList : public TKDBLocaleStringList {
 public:
  using TKDBLocaleStringList::TKDBLocaleStringList;
};

class TKDBEngineInstance {
 public:
  TKDBEngineInstance();
  ~TKDBEngineInstance();
  TKDBEngineInstance(const TKDBEngineInstance&) = delete;
  TKDBEngineInstance& operator=(const TKDBEngineInstance&) = delete;

  TKDBEngineManager& Handle() { return *handle_; }

  bool Active() const;
  void SetActive(bool value);

  // ---- Settings ----
  TEngineType EngineType() const { return engineType_; }
  void SetEngineType(TEngineType value);
  std::string EngineSignature() const { return handle_->Signature(); }
  void SetEngineSignature(const std::string& value);
  TKDBFunctions& Functions() { return functions_; }
  void SetFunctions(const TKDBFunctions& value);
  bool FilterRecordCounts() const { return filterRecordCounts_; }
  void SetFilterRecordCounts(bool value) { filterRecordCounts_ = value; }
  const std::string& LockFileName() const { return lockFileName_; }
  void SetLockFileName(const std::string& value);

  std::int32_t MaxTableDataBufferSize() const { return handle_->MaxDataBufferSize; }
  void SetMaxTableDataBufferSize(std::int32_t v) { SetBuffer(handle_->MaxDataBufferSize, v, 8192); }
  std::int32_t MaxTableDataBufferCount() const { return handle_->MaxDataBufferCount; }
  void SetMaxTableDataBufferCount(std::int32_t v) { SetBuffer(handle_->MaxDataBufferCount, v, 16); }
  std::int32_t MaxTableIndexBufferSize() const { return handle_->MaxIndexBufferSize; }
  void SetMaxTableIndexBufferSize(std::int32_t v) { SetBuffer(handle_->MaxIndexBufferSize, v, 32768); }
  std::int32_t MaxTableIndexBufferCount() const { return handle_->MaxIndexBufferCount; }
  void SetMaxTableIndexBufferCount(std::int32_t v) { SetBuffer(handle_->MaxIndexBufferCount, v, 8); }
  std::int32_t MaxTableBlobBufferSize() const { return handle_->MaxBlobBufferSize; }
  void SetMaxTableBlobBufferSize(std::int32_t v) { SetBuffer(handle_->MaxBlobBufferSize, v, 8192); }
  std::int32_t MaxTableBlobBufferCount() const { return handle_->MaxBlobBufferCount; }
  void SetMaxTableBlobBufferCount(std::int32_t v) { SetBuffer(handle_->MaxBlobBufferCount, v, 32); }

  const std::string& TableDataExtension() const { return handle_->DataExtension; }
  void SetTableDataExtension(const std::string& v) { SetExtension(handle_->DataExtension, v); }
  const std::string& TableIndexExtension() const { return handle_->IndexExtension; }
  void SetTableIndexExtension(const std::string& v) { SetExtension(handle_->IndexExtension, v); }
  const std::string& TableBlobExtension() const { return handle_->BlobExtension; }
  void SetTableBlobExtension(const std::string& v) { SetExtension(handle_->BlobExtension, v); }
  const std::string& TableDataBackupExtension() const { return handle_->DataBackupExtension; }
  void SetTableDataBackupExtension(const std::string& v) { SetExtension(handle_->DataBackupExtension, v); }
  const std::string& TableIndexBackupExtension() const { return handle_->IndexBackupExtension; }
  void SetTableIndexBackupExtension(const std::string& v) { SetExtension(handle_->IndexBackupExtension, v); }
  const std::string& TableBlobBackupExtension() const { return handle_->BlobBackupExtension; }
  void SetTableBlobBackupExtension(const std::string& v) { SetExtension(handle_->BlobBackupExtension, v); }
  const std::string& TableDataUpgradeExtension() const { return handle_->DataUpgradeExtension; }
  void SetTableDataUpgradeExtension(const std::string& v) { SetExtension(handle_->DataUpgradeExtension, v); }
  const std::string& TableIndexUpgradeExtension() const { return handle_->IndexUpgradeExtension; }
  void SetTableIndexUpgradeExtension(const std::string& v) { SetExtension(handle_->IndexUpgradeExtension, v); }
  const std::string& TableBlobUpgradeExtension() const { return handle_->BlobUpgradeExtension; }
  void SetTableBlobUpgradeExtension(const std::string& v) { SetExtension(handle_->BlobUpgradeExtension, v); }
  const std::string& TableDataTempExtension() const { return handle_->DataTempExtension; }
  void SetTableDataTempExtension(const std::string& v) { SetExtension(handle_->DataTempExtension, v); }
  const std::string& TableIndexTempExtension() const { return handle_->IndexTempExtension; }
  void SetTableIndexTempExtension(const std::string& v) { SetExtension(handle_->IndexTempExtension, v); }
  const std::string& TableBlobTempExtension() const { return handle_->BlobTempExtension; }
  void SetTableBlobTempExtension(const std::string& v) { SetExtension(handle_->BlobTempExtension, v); }

  bool CreateTempTablesInDatabase() const { return handle_->TempTablesInDatabase; }
  void SetCreateTempTablesInDatabase(bool v);
  std::uint8_t TableFilterIndexThreshhold() const { return handle_->FilterIndexThreshhold; }
  void SetTableFilterIndexThreshhold(std::uint8_t v);
  std::uint16_t TableReadLockTimeout() const { return handle_->ReadLockTimeout; }
  void SetTableReadLockTimeout(std::uint16_t v) { SetWord(handle_->ReadLockTimeout, v); }
  std::uint16_t TableWriteLockTimeout() const { return handle_->WriteLockTimeout; }
  void SetTableWriteLockTimeout(std::uint16_t v) { SetWord(handle_->WriteLockTimeout, v); }
  std::uint16_t TableTransLockTimeout() const { return handle_->TransLockTimeout; }
  void SetTableTransLockTimeout(std::uint16_t v) { SetWord(handle_->TransLockTimeout, v); }
  std::uint16_t TableMaxReadLockCount() const { return handle_->MaxReadLockCount; }
  void SetTableMaxReadLockCount(std::uint16_t v);

  // ---- Locales (the engine must be active) ----
  bool IsValidLocale(std::int32_t localeID) const;
  bool IsValidLocaleConstant(const std::string& localeConstant) const;
  std::int32_t ConvertLocaleConstantToID(const std::string& localeConstant) const;
  std::string ConvertIDToLocaleConstant(std::int32_t localeID) const;
  void GetLocaleNames(std::vector<std::string>& list) const;

  // ---- Full text; the character sets are strings of their members ----
  void BuildWordList(const std::string& tableName, const std::string& fieldName,
                     const std::string& wordBuffer, TKDBStringList& wordList,
                     const std::string& spaceChars, const std::string& includeChars,
                     bool occurrences, bool partialWords) const;
  static void GetDefaultTextIndexParams(TKDBStringList& stopWordsList, std::string& textSpaceChars,
                                        std::string& textIncludeChars);

  // ---- Sessions ----
  void AddSession(TKDBSession* session);
  void RemoveSession(TKDBSession* session);
  int SessionCount() const;
  TKDBSession* GetSession(int index) const;
  TKDBSession* GetSessionByName(const std::string& sessionName) const;
  TKDBSession* FindSession(const std::string& sessionName) const;
  void GetSessionNames(std::vector<std::string>& list) const;
  TKDBSession* OpenSession(const std::string& sessionName);
  int AllocSessionNumber();
  void FreeSessionNumber(int number);

  TNotifyEvent OnStartup;
  TNotifyEvent OnShutdown;

  // ---- The engine's announcements as events (every engine component's) ----
  // Each gets the instance as sender and the session and database components
  // that run on the engine's session and database (null where none does).
  // Record triggers get the table and the record: before a change it can be
  // edited, and what the event assigns is written; an exception other than
  // an engine error becomes engine error 11314 naming the table.
  using TTriggerEvent = std::function<void(void* sender, TKDBSession* session, TKDBDatabase* database,
                                           const std::string& tableName, dataset::TKDBRecord& record)>;
  // A failed insert, update or delete: the record as it was to be written
  // (editable before a retry) and the error; action starts as fail (0) and
  // may become abort (1) or retry (2).
  using TRecordErrorEvent =
      std::function<void(void* sender, TKDBSession* session, TKDBDatabase* database, const std::string& tableName,
                         dataset::TKDBRecord& record, const std::exception& error, std::uint8_t& action)>;
  // Transactions: the tables of a restricted transaction at its start (none
  // for the whole database); exceptions become engine error 11315.
  using TStartTransactionEvent = std::function<void(void* sender, TKDBSession* session, TKDBDatabase* database,
                                                    const std::vector<std::string>& tables)>;
  using TTransactionEvent = std::function<void(void* sender, TKDBSession* session, TKDBDatabase* database)>;
  // After every statement run: its kind, text, seconds and rows affected;
  // exceptions become engine error 11316.
  using TSQLTriggerEvent =
      std::function<void(void* sender, TKDBSession* session, TKDBDatabase* database, TSQLStatementType statementType,
                         const std::string& sql, double executionTime, std::int32_t rowsAffected)>;
  TTriggerEvent BeforeInsertTrigger, AfterInsertTrigger, BeforeUpdateTrigger, AfterUpdateTrigger,
      BeforeDeleteTrigger, AfterDeleteTrigger;
  TRecordErrorEvent OnInsertError, OnUpdateError, OnDeleteError;
  TStartTransactionEvent StartTransactionTrigger;
  TTransactionEvent CommitTrigger, RollbackTrigger;
  TSQLTriggerEvent SQLTrigger;

  // ---- The data hooks as events ----
  // Assigning one fills the engine's matching slot with a handler that calls
  // it (the instance as sender); clearing it empties the slot, so the engine
  // goes back to its built-in cipher, zlib or word rules. Texts of the two
  // text-index events are UTF-8 on this side.
  using TCryptoInitEvent =
      std::function<void(void* sender, const void* key, std::int32_t keyLen, TKDBCryptoData& outData)>;
  using TCryptoBlockEvent = std::function<void(void* sender, void* data, std::uint8_t* blockBuffer)>;
  using TCryptoResetEvent = std::function<void(void* sender, void* data)>;
  using TCompressEvent = std::function<void(void* sender, const std::uint8_t* inBuffer, std::uint32_t inBytes,
                                            std::uint8_t level, std::vector<std::uint8_t>& outBuffer)>;
  using TDecompressEvent = std::function<void(void* sender, const std::uint8_t* inBuffer, std::uint32_t inBytes,
                                              std::vector<std::uint8_t>& outBuffer)>;
  using TTextIndexFilterEvent = std::function<void(void* sender, const std::string& tableName,
                                                   const std::string& fieldName, std::string& textToIndex)>;
  using TTextIndexTokenFilterEvent =
      std::function<void(void* sender, const std::string& tableName, const std::string& fieldName,
                         const std::string& textIndexToken, bool& include)>;
  // A custom SQL function call: its arguments as parameters named after the
  // declaration (NULL where the argument is), the result starting empty; an
  // empty or NULL result is SQL NULL.
  using TCustomFunctionEvent = std::function<void(void* sender, const std::string& functionName,
                                                  TKDBParams& functionParams, TKDBVariant& result)>;
  const TCryptoInitEvent& OnCryptoInit() const { return onCryptoInit_; }
  void SetOnCryptoInit(TCryptoInitEvent event);
  const TCryptoBlockEvent& OnEncryptBlock() const { return onEncryptBlock_; }
  void SetOnEncryptBlock(TCryptoBlockEvent event);
  const TCryptoBlockEvent& OnDecryptBlock() const { return onDecryptBlock_; }
  void SetOnDecryptBlock(TCryptoBlockEvent event);
  const TCryptoResetEvent& OnCryptoReset() const { return onCryptoReset_; }
  void SetOnCryptoReset(TCryptoResetEvent event);
  const TCompressEvent& OnCompress() const { return onCompress_; }
  void SetOnCompress(TCompressEvent event);
  const TDecompressEvent& OnDecompress() const { return onDecompress_; }
  void SetOnDecompress(TDecompressEvent event);
  const TTextIndexFilterEvent& OnTextIndexFilter() const { return onTextIndexFilter_; }
  void SetOnTextIndexFilter(TTextIndexFilterEvent event);
  const TTextIndexTokenFilterEvent& OnTextIndexTokenFilter() const { return onTextIndexTokenFilter_; }
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent event);
  const TCustomFunctionEvent& OnCustomFunction() const { return onCustomFunction_; }
  void SetOnCustomFunction(TCustomFunctionEvent event);

  // Raises the active-engine error when the engine is active.
  void CheckInactive() const;

 private:
  // The instance's handlers of the engine manager's slots.
  void RecordTrigger(std::uint8_t triggerType, TKDBSessionManager* sessionManager,
                     TKDBDatabaseManager* databaseManager, TKDBCursor* cursor, std::int32_t recordNumber,
                     std::uint8_t* recordBuffer, std::uint8_t* oldRecordBuffer);
  void RecordError(std::uint8_t errorType, TKDBSessionManager* sessionManager, TKDBDatabaseManager* databaseManager,
                   TKDBCursor* cursor, std::int32_t recordNumber, std::uint8_t* recordBuffer,
                   const std::exception& e, std::uint8_t& response);
  void TransactionTrigger(std::uint8_t triggerType, TKDBSessionManager* sessionManager,
                          TKDBDatabaseManager* databaseManager, const std::vector<std::string>* tables);
  void StatementTrigger(TKDBSessionManager* sessionManager, TKDBDatabaseManager* databaseManager,
                        std::uint8_t statementType, const std::string& sql, double executionTime,
                        std::int32_t rowsAffected);
  // The components that run on an engine session and database.
  TKDBSession* SessionOf(const TKDBSessionManager* sessionManager) const;
  static TKDBDatabase* DatabaseOf(const TKDBSession* session, const TKDBDatabaseManager* databaseManager);

  void SetBuffer(std::int32_t& field, std::int32_t value, std::int32_t minimum);
  void SetExtension(std::string& field, const std::string& value);
  void SetWord(std::uint16_t& field, std::uint16_t value);
  void CheckActive() const;

  TCryptoInitEvent onCryptoInit_;
  TCryptoBlockEvent onEncryptBlock_, onDecryptBlock_;
  TCryptoResetEvent onCryptoReset_;
  TCompressEvent onCompress_;
  TDecompressEvent onDecompress_;
  TTextIndexFilterEvent onTextIndexFilter_;
  TTextIndexTokenFilterEvent onTextIndexTokenFilter_;
  TCustomFunctionEvent onCustomFunction_;

  std::unique_ptr<TKDBEngineManager> handle_;
  mutable std::recursive_mutex section_;
  bool destroying_ = false;
  TEngineType engineType_ = etClient;
  std::vector<TKDBSession*> sessions_;
  mutable std::recursive_mutex sessionSection_;
  std::vector<bool> sessionNumbers_;
  TKDBFunctions functions_;
  bool filterRecordCounts_ = true;
  std::string lockFileName_ = "kdb.lck";
};

// The engine component: a front of the process's engine instance, created
// with the first engine component and freed with the last.
class TKDBEngine : public TComponent {
 public:
  explicit TKDBEngine(TComponent* owner = nullptr);
  ~TKDBEngine() override;
  std::string ClassName() const override { return "TKDBEngine"; }

  TKDBEngineInstance& Instance() const;
  // While loading, Active is only remembered; Loaded applies it.
  bool Active() const;
  void SetActive(bool value);
  void Loaded() override;
  bool StoreActive = true;
  std::string EngineVersion() const { return kEngineVersion; }
  int SessionCount() const { return Instance().SessionCount(); }
  TKDBSession* Sessions(int index) const { return Instance().GetSession(index); }

  // ---- SQL literals (UTF-8 in and out) ----
  static std::string QuotedSQLStr(const std::string& value);
  static std::string DateToAnsiStr(TDateTime value);
  static std::string TimeToAnsiStr(TDateTime value, bool militaryTime);
  static std::string DateTimeToAnsiStr(TDateTime value, bool militaryTime);
  static TDateTime AnsiStrToDate(const std::string& value);
  static TDateTime AnsiStrToTime(const std::string& value);
  static TDateTime AnsiStrToDateTime(const std::string& value);
  static std::string BooleanToAnsiStr(bool value);
  static bool AnsiStrToBoolean(const std::string& value);
  static std::string FloatToAnsiStr(double value);
  static double AnsiStrToFloat(const std::string& value);
  static std::string CurrToAnsiStr(Currency value);
  static Currency AnsiStrToCurr(const std::string& value);

 private:
  bool streamedActive_ = false;
};

// Process-wide objects. The default engine and the "Default" session are
// made on first use (or by InitializeDefaultComponents) and freed by
// FinalizeDefaultComponents (tests reset the process with it).
TKDBEngineInstance* EngineInstance();  // nullptr while no engine component exists
TKDBEngine* DefaultEngine();
TKDBSession* DefaultSession();
void InitializeDefaultComponents();
void FinalizeDefaultComponents();

// The active-engine and inactive-engine errors.
[[noreturn]] void RaiseEngineActive();
[[noreturn]] void RaiseEngineNotActive();

}  // namespace kdb
