/*
 * Keeps one engine instance per process behind any number of engine components, together with the
 * default engine and default session. The first component creates the instance and the last one to
 * go deletes it, along with the sessions that have no owner. The instance guards its settings
 * against change while active, finds or creates sessions by name, and fills the engine manager's
 * callback slots with handlers that look up the matching components, convert text to UTF-8 and
 * call the assigned events. Activation has its own lock, and the session list and session numbers
 * share another; both are recursive, so an event handler may call back in on the same thread.
 */
#include "engine/dataset/kdb_engine_component.h"

#include "engine/sql/kdb_sql_install.h"

#include <algorithm>

#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/dataset/kdb_dataset.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_text.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_hooks.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/lib/kdb_strings.h"

namespace kdb {

namespace {

// Created by the first TKDBEngine constructor and deleted by the destructor that brings
// g_engineCount back to 0; the default engine counts like any other.
TKDBEngineInstance* g_instance = nullptr;
int g_engineCount = 0;
TKDBEngine* g_defaultEngine = nullptr;
TKDBSession* g_defaultSession = nullptr;
// True while the default pair is being built. The TKDBEngine constructor calls
// InitializeDefaultComponents itself, at a time when g_defaultEngine is not assigned yet, so
// without this flag the two would call each other without end.
bool g_makingDefaults = false;

}  // namespace

void RaiseEngineActive() {
  throw EDatabaseError("Cannot perform this operation when the engine is active");
}

void RaiseEngineNotActive() {
  throw EDatabaseError("Cannot perform this operation when the engine is not active");
}

// ---------------------------------------------------------------------------
// TKDBEngineInstance

TKDBEngineInstance::TKDBEngineInstance() : handle_(std::make_unique<TKDBEngineManager>()) {
  // Filters, computed fields and SQL run through the SQL layer: every program
  // that has an engine component has them.
  InstallSQLServices();
  // Gives the function list the same rule as the other settings: the check it is handed raises
  // while the engine is active.
  functions_.SetInactiveCheck([this] { CheckInactive(); });
  handle_->OnGetCustomFunctions = [this](std::vector<TKDBFunctionDefinition>& definitions) {
    definitions = functions_.BuildFunctionDefinitions();
  };
  // Matches the initial engineType_ of etClient; SetEngineType keeps the two in step afterwards.
  handle_->IsServer = false;
  // The announcements always reach the instance, which turns them into the
  // events that are assigned at the time.
  handle_->OnTrigger = [this](std::uint8_t type, TKDBSessionManager* sm, TKDBDatabaseManager* dm, TKDBCursor* c,
                              std::int32_t n, std::uint8_t* rec, std::uint8_t* old) {
    RecordTrigger(type, sm, dm, c, n, rec, old);
  };
  handle_->OnError = [this](std::uint8_t type, TKDBSessionManager* sm, TKDBDatabaseManager* dm, TKDBCursor* c,
                            std::int32_t n, std::uint8_t* rec, const std::exception& e, std::uint8_t& response) {
    RecordError(type, sm, dm, c, n, rec, e, response);
  };
  handle_->OnTransactionTrigger = [this](std::uint8_t type, TKDBSessionManager* sm, TKDBDatabaseManager* dm,
                                         const std::vector<std::string>* tables) {
    TransactionTrigger(type, sm, dm, tables);
  };
  handle_->OnSQLTrigger = [this](TKDBSessionManager* sm, TKDBDatabaseManager* dm, std::uint8_t type,
                                 const std::string& sql, double seconds, std::int32_t rows) {
    StatementTrigger(sm, dm, type, sql, seconds, rows);
  };
}

TKDBEngineInstance::~TKDBEngineInstance() {
  // Shuts down while the sessions still exist, since SetActive deactivates each of them before it
  // resets the manager.
  SetActive(false);
  // Sessions without an owner belong to the engine; owned ones go with
  // their owner and only leave the list here.
  std::vector<TKDBSession*> sessions;
  {
    std::lock_guard lock(sessionSection_);
    // The walk below uses a copy, because RemoveSession erases from sessions_ and would invalidate
    // an iterator into it.
    sessions = sessions_;
  }
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    if ((*it)->Owner() == nullptr) {
      delete *it;
    } else {
      RemoveSession(*it);
      (*it)->registered_ = false;
    }
  }
  destroying_ = true;
}

bool TKDBEngineInstance::Active() const {
  std::lock_guard lock(section_);
  return handle_->Initialized();
}

// Holds section_ from the test to the end, so two threads cannot both start or stop the engine. A
// call that asks for the present state returns without firing an event.
void TKDBEngineInstance::SetActive(bool value) {
  std::lock_guard lock(section_);
  if (value == handle_->Initialized()) return;
  if (value) {
    // Fires while the engine is still inactive, so the handler can change settings that
    // CheckInactive would refuse a moment later. If it throws, the engine stays inactive.
    if (OnStartup) OnStartup(this);
    handle_->Initialize(lockFileName_);
  } else {
    std::vector<TKDBSession*> sessions;
    {
      std::lock_guard sessionLock(sessionSection_);
      // Copied so that the list lock is free again before any session is deactivated; those calls
      // can take time and may need the list themselves.
      sessions = sessions_;
    }
    // Newest session first, and before the Reset, so that the sessions close while the manager
    // they run on is still initialized. OnShutdown comes last and sees an inactive engine.
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) (*it)->SetActive(false);
    handle_->Reset();
    if (OnShutdown) OnShutdown(this);
  }
}

void TKDBEngineInstance::CheckInactive() const {
  if (Active()) RaiseEngineActive();
}

void TKDBEngineInstance::CheckActive() const {
  if (!Active()) RaiseEngineNotActive();
}

void TKDBEngineInstance::SetEngineType(TEngineType value) {
  if (value == engineType_) return;
  CheckInactive();
  engineType_ = value;
  handle_->IsServer = value == etServer;
}

void TKDBEngineInstance::SetEngineSignature(const std::string& value) {
  // Compared in the engine's encoding, the form in which the manager holds it; a raw UTF-8
  // comparison could take an unchanged signature for a new one.
  const std::string signature = ToEngineText(value);
  if (signature == handle_->Signature()) return;
  CheckInactive();
  handle_->SetSignature(signature);
}

void TKDBEngineInstance::SetFunctions(const TKDBFunctions& value) {
  // Passing the instance's own list, or one with equal content, counts as no change and is
  // accepted even while active.
  if (&value == &functions_ || value.IsEqual(functions_)) return;
  CheckInactive();
  functions_.Assign(value);
}

void TKDBEngineInstance::SetLockFileName(const std::string& value) {
  const std::string name = ToEngineText(value);
  if (name == lockFileName_) return;
  CheckInactive();
  lockFileName_ = name;
}

// Shared by the buffer setters, with field referring straight into the manager. The value is
// compared before it is raised to the minimum: a data buffer size of 4096 is stored as 8192, and
// asking for 4096 again is once more treated as a change that needs an inactive engine.
void TKDBEngineInstance::SetBuffer(std::int32_t& field, std::int32_t value, std::int32_t minimum) {
  if (value == field) return;
  CheckInactive();
  field = std::max(value, minimum);
}

// Stores the extension with a leading dot, so "abc" becomes ".abc" and an empty value becomes ".".
// The comparison comes before the dot is added, so "abc" against a stored ".abc" still needs an
// inactive engine.
void TKDBEngineInstance::SetExtension(std::string& field, const std::string& value) {
  std::string extension = ToEngineText(value);
  if (extension == field) return;
  CheckInactive();
  if (extension.empty() || extension[0] != '.') extension.insert(extension.begin(), '.');
  field = extension;
}

void TKDBEngineInstance::SetWord(std::uint16_t& field, std::uint16_t value) {
  if (value == field) return;
  CheckInactive();
  field = value;
}

void TKDBEngineInstance::SetCreateTempTablesInDatabase(bool v) {
  if (v == handle_->TempTablesInDatabase) return;
  CheckInactive();
  handle_->TempTablesInDatabase = v;
}

void TKDBEngineInstance::SetTableFilterIndexThreshhold(std::uint8_t v) {
  if (v == handle_->FilterIndexThreshhold) return;
  CheckInactive();
  // A threshold above 100 first has to pass the inactive check like any other change and is then
  // dropped without an error, leaving the old one in force.
  if (v <= 100) handle_->FilterIndexThreshhold = v;
}

void TKDBEngineInstance::SetTableMaxReadLockCount(std::uint16_t v) {
  if (v == handle_->MaxReadLockCount) return;
  CheckInactive();
  // Zero is dropped silently, after the inactive check.
  if (v != 0) handle_->MaxReadLockCount = v;
}

// ---- locales ----

bool TKDBEngineInstance::IsValidLocale(std::int32_t localeID) const {
  CheckActive();
  return handle_->IsValidLocale(localeID);
}

bool TKDBEngineInstance::IsValidLocaleConstant(const std::string& localeConstant) const {
  CheckActive();
  std::string text;
  // A constant that cannot be converted to the engine's encoding answers false here, whereas
  // ConvertLocaleConstantToID converts with ToEngineText and has no such test.
  return TryToEngineText(localeConstant, text) && handle_->IsValidLocaleConstant(text);
}

std::int32_t TKDBEngineInstance::ConvertLocaleConstantToID(const std::string& localeConstant) const {
  CheckActive();
  return handle_->ConvertLocaleConstantToID(ToEngineText(localeConstant));
}

std::string TKDBEngineInstance::ConvertIDToLocaleConstant(std::int32_t localeID) const {
  CheckActive();
  return FromEngineText(handle_->ConvertIDToLocaleConstant(localeID));
}

void TKDBEngineInstance::GetLocaleNames(std::vector<std::string>& list) const {
  CheckActive();
  // Whatever the caller had in the list is replaced. The inactive-engine error is raised before
  // this point, so on that failure the list is untouched.
  list.clear();
  for (const auto& [name, id] : handle_->GetLocaleNames()) {
    (void)id;
    list.push_back(FromEngineText(name));
  }
}

// ---- full text ----

void TKDBEngineInstance::BuildWordList(const std::string& tableName, const std::string& fieldName,
                                       const std::string& wordBuffer, TKDBStringList& wordList,
                                       const std::string& spaceChars, const std::string& includeChars,
                                       bool occurrences, bool partialWords) const {
  // Kept in a local so that the pointer and the byte count passed below describe the same
  // converted text and stay valid for the whole call; the UTF-8 length of wordBuffer may differ.
  const std::string text = ToEngineText(wordBuffer);
  handle_->BuildWordList(ToEngineText(tableName), ToEngineText(fieldName), text.c_str(), text.size(),
                         wordList, StringToCharSet(ToEngineText(spaceChars)),
                         StringToCharSet(ToEngineText(includeChars)), occurrences, partialWords);
}

void TKDBEngineInstance::GetDefaultTextIndexParams(TKDBStringList& stopWordsList, std::string& textSpaceChars,
                                                   std::string& textIncludeChars) {
  TKDBCharSet space, include;
  // Asks the storage hooks rather than the manager, so this works without an instance and whether
  // or not the engine is active.
  TKDBStorageHooks::GetDefaultTextIndexParams(stopWordsList, space, include);
  textSpaceChars = FromEngineText(CharSetToString(space));
  textIncludeChars = FromEngineText(CharSetToString(include));
}

// ---- sessions ----

void TKDBEngineInstance::AddSession(TKDBSession* session) {
  std::lock_guard lock(sessionSection_);
  // Adding a session twice is harmless: the second call leaves the list and its order alone.
  if (std::find(sessions_.begin(), sessions_.end(), session) != sessions_.end()) return;
  // The flag goes to whichever session arrives while the list is empty. It is separate from
  // g_defaultSession, which InitializeDefaultComponents sets.
  if (sessions_.empty()) session->default_ = true;
  sessions_.push_back(session);
}

void TKDBEngineInstance::RemoveSession(TKDBSession* session) {
  std::lock_guard lock(sessionSection_);
  auto it = std::find(sessions_.begin(), sessions_.end(), session);
  if (it != sessions_.end()) sessions_.erase(it);
}

int TKDBEngineInstance::SessionCount() const {
  std::lock_guard lock(sessionSection_);
  return static_cast<int>(sessions_.size());
}

TKDBSession* TKDBEngineInstance::GetSession(int index) const {
  std::lock_guard lock(sessionSection_);
  // An index out of range throws std::out_of_range. A negative one becomes a huge size_t in the
  // cast and fails the same way.
  return sessions_.at(static_cast<size_t>(index));
}

// Matches names without regard to case and answers null when none fits. An empty name stands for
// the default session, which is not created here, so that answer can be null too.
TKDBSession* TKDBEngineInstance::FindSession(const std::string& sessionName) const {
  if (sessionName.empty()) return g_defaultSession;
  std::lock_guard lock(sessionSection_);
  for (TKDBSession* s : sessions_)
    if (CompareNamesNoCase(s->SessionName(), sessionName) == 0) return s;
  return nullptr;
}

TKDBSession* TKDBEngineInstance::GetSessionByName(const std::string& sessionName) const {
  TKDBSession* s = FindSession(sessionName);
  // The raising counterpart of FindSession, for callers that cannot go on without a session.
  if (s == nullptr) throw EDatabaseError("Session name '" + sessionName + "' is not valid");
  return s;
}

void TKDBEngineInstance::GetSessionNames(std::vector<std::string>& list) const {
  std::lock_guard lock(sessionSection_);
  list.clear();
  for (TKDBSession* s : sessions_) list.push_back(s->SessionName());
}

// Finds the session or creates it, then activates it, so the caller gets an active session unless
// an exception leaves the call.
TKDBSession* TKDBEngineInstance::OpenSession(const std::string& sessionName) {
  TKDBSession* s = FindSession(sessionName);
  if (s == nullptr) {
    // The unique_ptr frees the new session if naming it throws; ownership is given up only once
    // the name is accepted.
    auto fresh = std::make_unique<TKDBSession>(nullptr);
    fresh->SetSessionName(sessionName);
    s = fresh.release();  // an owner-less session belongs to the engine
  }
  s->SetActive(true);
  return s;
}

// Hands out the lowest free number, using the index in sessionNumbers_ as the number. With {true,
// false, true} the answer is 1; with {true, true} the vector grows and the answer is 2.
int TKDBEngineInstance::AllocSessionNumber() {
  std::lock_guard lock(sessionSection_);
  for (size_t i = 0; i < sessionNumbers_.size(); ++i) {
    if (!sessionNumbers_[i]) {
      sessionNumbers_[i] = true;
      return static_cast<int>(i);
    }
  }
  sessionNumbers_.push_back(true);
  return static_cast<int>(sessionNumbers_.size() - 1);
}

void TKDBEngineInstance::FreeSessionNumber(int number) {
  std::lock_guard lock(sessionSection_);
  // A negative number, one never handed out, or a call after destroying_ is set is ignored. The
  // vector does not shrink; a freed entry waits for the next AllocSessionNumber.
  if (number < 0 || destroying_ || static_cast<size_t>(number) >= sessionNumbers_.size()) return;
  sessionNumbers_[static_cast<size_t>(number)] = false;
}

// ---- data hooks as events ----

// Each setter keeps the event and fills the engine's slot with a handler that
// calls whatever event is assigned then, or empties the slot for the
// built-in behaviour.
void TKDBEngineInstance::SetOnCryptoInit(TCryptoInitEvent event) {
  // The hook setters make no inactive check, so a hook can also be assigned while the engine is
  // active.
  onCryptoInit_ = std::move(event);
  handle_->OnCryptoInit = nullptr;
  if (onCryptoInit_)
    handle_->OnCryptoInit = [this](const void* key, std::int32_t keyLen, TKDBCryptoData& outData) {
      onCryptoInit_(this, key, keyLen, outData);
    };
}

void TKDBEngineInstance::SetOnEncryptBlock(TCryptoBlockEvent event) {
  onEncryptBlock_ = std::move(event);
  handle_->OnEncryptBlock = nullptr;
  if (onEncryptBlock_)
    handle_->OnEncryptBlock = [this](void* data, std::uint8_t* block) { onEncryptBlock_(this, data, block); };
}

void TKDBEngineInstance::SetOnDecryptBlock(TCryptoBlockEvent event) {
  onDecryptBlock_ = std::move(event);
  handle_->OnDecryptBlock = nullptr;
  if (onDecryptBlock_)
    handle_->OnDecryptBlock = [this](void* data, std::uint8_t* block) { onDecryptBlock_(this, data, block); };
}

void TKDBEngineInstance::SetOnCryptoReset(TCryptoResetEvent event) {
  onCryptoReset_ = std::move(event);
  handle_->OnCryptoReset = nullptr;
  if (onCryptoReset_) handle_->OnCryptoReset = [this](void* data) { onCryptoReset_(this, data); };
}

void TKDBEngineInstance::SetOnCompress(TCompressEvent event) {
  onCompress_ = std::move(event);
  handle_->OnCompress = nullptr;
  if (onCompress_)
    handle_->OnCompress = [this](const std::uint8_t* in, std::uint32_t inBytes, std::uint8_t level,
                                 std::vector<std::uint8_t>& out) { onCompress_(this, in, inBytes, level, out); };
}

void TKDBEngineInstance::SetOnDecompress(TDecompressEvent event) {
  onDecompress_ = std::move(event);
  handle_->OnDecompress = nullptr;
  if (onDecompress_)
    handle_->OnDecompress = [this](const std::uint8_t* in, std::uint32_t inBytes, std::vector<std::uint8_t>& out) {
      onDecompress_(this, in, inBytes, out);
    };
}

void TKDBEngineInstance::SetOnTextIndexFilter(TTextIndexFilterEvent event) {
  onTextIndexFilter_ = std::move(event);
  handle_->OnTextIndexFilter = nullptr;
  if (onTextIndexFilter_)
    handle_->OnTextIndexFilter = [this](const std::string& table, const std::string& field, std::string& text) {
      // The event works on a UTF-8 copy, and its result is converted back into the engine's
      // buffer. Without the last step the handler's changes to the text would be lost.
      std::string own = FromEngineText(text);
      onTextIndexFilter_(this, FromEngineText(table), FromEngineText(field), own);
      text = ToEngineText(own);
    };
}

void TKDBEngineInstance::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent event) {
  onTextIndexTokenFilter_ = std::move(event);
  handle_->OnTextIndexTokenFilter = nullptr;
  if (onTextIndexTokenFilter_)
    handle_->OnTextIndexTokenFilter = [this](const std::string& table, const std::string& field,
                                             const std::string& token, bool& include) {
      // The token is input only; the handler's decision travels back through include, which is the
      // engine's own variable.
      onTextIndexTokenFilter_(this, FromEngineText(table), FromEngineText(field), FromEngineText(token), include);
    };
}

void TKDBEngineInstance::SetOnCustomFunction(TCustomFunctionEvent event) {
  onCustomFunction_ = std::move(event);
  handle_->OnCustomFunction = nullptr;
  if (onCustomFunction_)
    handle_->OnCustomFunction = [this](const std::string& functionName, std::uint16_t inParamCount,
                                       const TKDBParamDefinition* inParamDefinitions,
                                       const std::uint8_t* inRecordBuffer, std::uint8_t resultDataType,
                                       std::uint8_t resultSubType, TKDBFunctionResult& result) {
      // The raw argument record is unpacked into parameters, the event fills a variant, and the
      // variant is converted to the data type and subtype the engine passed in. A handler that
      // assigns nothing leaves the variant empty.
      TKDBParams params;
      BuildCustomFunctionParams(params, inParamCount, inParamDefinitions, inRecordBuffer);
      TKDBVariant value;
      onCustomFunction_(this, FromEngineText(functionName), params, value);
      result = MarshalCustomFunctionResult(value, resultDataType, resultSubType);
    };
}

// ---- announcements as events ----

TKDBSession* TKDBEngineInstance::SessionOf(const TKDBSessionManager* sessionManager) const {
  std::lock_guard lock(sessionSection_);
  // Compares handles by identity. Sessions without a handle are skipped, so a null manager does
  // not match one of them by accident.
  for (TKDBSession* s : sessions_)
    if (s->handle_ != nullptr && s->handle_ == sessionManager) return s;
  return nullptr;
}

TKDBDatabase* TKDBEngineInstance::DatabaseOf(const TKDBSession* session, const TKDBDatabaseManager* databaseManager) {
  // Lets callers pass on the result of SessionOf unchecked: no session simply means no database
  // component.
  if (session == nullptr) return nullptr;
  for (int i = 0; i < session->DatabaseCount(); ++i)
    if (TKDBDatabase* d = session->Databases(i); d->Handle() == databaseManager) return d;
  return nullptr;
}

// Turns a record change announced by the engine into the matching event. A before event may edit
// the record, and its edits end up in the buffer being written; an after event gets the record
// without an edit being begun.
void TKDBEngineInstance::RecordTrigger(std::uint8_t triggerType, TKDBSessionManager* sessionManager,
                                       TKDBDatabaseManager* databaseManager, TKDBCursor* cursor,
                                       std::int32_t recordNumber, std::uint8_t* recordBuffer,
                                       std::uint8_t* oldRecordBuffer) {
  // The order is the trigger code: 0 and 1 are before and after insert, 2 and 3 update, 4 and 5
  // delete. The code below relies on a before event being even and its after event following
  // directly, so entries cannot be reordered on their own.
  const TTriggerEvent* events[] = {&BeforeInsertTrigger, &AfterInsertTrigger, &BeforeUpdateTrigger,
                                   &AfterUpdateTrigger,  &BeforeDeleteTrigger, &AfterDeleteTrigger};
  if (triggerType >= std::size(events) || cursor == nullptr) return;
  // The record before an update or delete keeps its own copies of its
  // BLOBs, so the events read the old values even after the change rewrote
  // or freed their chains; the cursor frees the copies after the change.
  if ((triggerType == kTriggerBeforeUpdate || triggerType == kTriggerBeforeDelete) &&
      (*events[triggerType] || *events[triggerType + 1]) && oldRecordBuffer != nullptr &&
      cursor->BlobFieldCount() > 0)
    cursor->Blobs().CreateBlobCopies(oldRecordBuffer, false);
  // Has to come after the BLOB copies. With only AfterUpdateTrigger assigned, the announcement of
  // code 2 makes the copies and then leaves here; the announcement of code 3 runs the event.
  if (!*events[triggerType]) return;
  const TTriggerEvent& event = *events[triggerType];
  TKDBSession* session = SessionOf(sessionManager);
  TKDBDatabase* database = DatabaseOf(session, databaseManager);
  const std::string table = FromEngineText(cursor->TableName());
  dataset::TKDBRecord record;
  dataset::TKDBRecord::BindRecord(record, cursor, recordNumber, recordBuffer, oldRecordBuffer, true);
  const bool before = triggerType % 2 == 0;
  if (before) dataset::TKDBRecord::BeginRecordEdit(record);
  // The wrapper is given the error code, the table and the database name to report when the event
  // fails. The database name is empty when there is no manager.
  CallTriggerEvent(
      [&] {
        try {
          event(this, session, database, table, record);
        } catch (...) {
          // Ends the edit before the exception goes on, so the record is not left in edit state.
          if (before) dataset::TKDBRecord::EndRecordEdit(record);
          throw;
        }
        // What the event assigned goes into the record being written.
        if (before) dataset::TKDBRecord::EndRecordEdit(record);
      },
      kErrTriggerError, cursor->TableName(),
      databaseManager != nullptr ? databaseManager->ProperDatabaseName() : std::string());
}

void TKDBEngineInstance::RecordError(std::uint8_t errorType, TKDBSessionManager* sessionManager,
                                     TKDBDatabaseManager* databaseManager, TKDBCursor* cursor,
                                     std::int32_t recordNumber, std::uint8_t* recordBuffer, const std::exception& e,
                                     std::uint8_t& response) {
  // Codes 0, 1 and 3 have an event; any other code leaves the pointer null and gets the fail
  // response.
  const TRecordErrorEvent* event = errorType == 0   ? &OnInsertError
                                   : errorType == 1 ? &OnUpdateError
                                   : errorType == 3 ? &OnDeleteError
                                                    : nullptr;
  std::uint8_t action = kErrorResponseFail;
  if (event != nullptr && *event && cursor != nullptr) {
    TKDBSession* session = SessionOf(sessionManager);
    dataset::TKDBRecord record;
    // No old record is bound, so the event has just the record that could not be written.
    dataset::TKDBRecord::BindRecord(record, cursor, recordNumber, recordBuffer, nullptr, true);
    dataset::TKDBRecord::BeginRecordEdit(record);
    try {
      (*event)(this, session, DatabaseOf(session, databaseManager), FromEngineText(cursor->TableName()), record, e,
               action);
    } catch (...) {
      dataset::TKDBRecord::EndRecordEdit(record);
      throw;
    }
    // Changes made for a retry are in the record that is written again.
    dataset::TKDBRecord::EndRecordEdit(record);
  }
  // Reached when the event returned or none was assigned. If the event throws, the engine's
  // response is left as it was.
  response = action;
}

void TKDBEngineInstance::TransactionTrigger(std::uint8_t triggerType, TKDBSessionManager* sessionManager,
                                            TKDBDatabaseManager* databaseManager,
                                            const std::vector<std::string>* tables) {
  // Skips the component lookups when no transaction event is assigned at all.
  if (!StartTransactionTrigger && !CommitTrigger && !RollbackTrigger) return;
  TKDBSession* session = SessionOf(sessionManager);
  TKDBDatabase* database = DatabaseOf(session, databaseManager);
  CallTriggerEvent(
      [&] {
        if (triggerType == kTriggerStartTransaction && StartTransactionTrigger) {
          std::vector<std::string> names;
          // A null list means the whole database, which the event sees as an empty list of names.
          if (tables != nullptr)
            for (const std::string& t : *tables) names.push_back(FromEngineText(t));
          StartTransactionTrigger(this, session, database, names);
        } else if (triggerType == kTriggerCommit && CommitTrigger) {
          CommitTrigger(this, session, database);
        } else if (triggerType == kTriggerRollback && RollbackTrigger) {
          RollbackTrigger(this, session, database);
        }
      },
      kErrTransactionTriggerError, std::string(),
      databaseManager != nullptr ? databaseManager->ProperDatabaseName() : std::string());
}

void TKDBEngineInstance::StatementTrigger(TKDBSessionManager* sessionManager, TKDBDatabaseManager* databaseManager,
                                          std::uint8_t statementType, const std::string& sql, double executionTime,
                                          std::int32_t rowsAffected) {
  // Tested first because this runs for every statement; without an event neither the lookups nor
  // the text conversion take place.
  if (!SQLTrigger) return;
  TKDBSession* session = SessionOf(sessionManager);
  TKDBDatabase* database = DatabaseOf(session, databaseManager);
  CallTriggerEvent(
      [&] {
        SQLTrigger(this, session, database, SQLStatementTypeFromCode(statementType), FromEngineText(sql),
                   executionTime, rowsAffected);
      },
      kErrSQLTriggerError, std::string(),
      databaseManager != nullptr ? databaseManager->ProperDatabaseName() : std::string());
}

// ---------------------------------------------------------------------------
// TKDBEngine

TKDBEngine::TKDBEngine(TComponent* owner) : TComponent(owner) {
  if (g_instance == nullptr) g_instance = new TKDBEngineInstance();
  ++g_engineCount;
  // Runs after the instance exists and this component is counted. Creating the first engine by
  // hand therefore also builds the default pair: the count goes to 1, the default engine raises it
  // to 2, and the instance lives until both are gone.
  InitializeDefaultComponents();
}

TKDBEngine::~TKDBEngine() {
  // Lets a later DefaultEngine call build a new default instead of returning a dangling pointer.
  if (this == g_defaultEngine) g_defaultEngine = nullptr;
  if (--g_engineCount == 0) {
    TKDBEngineInstance* instance = g_instance;
    // g_instance is still set during the delete, so code that runs while the sessions are torn
    // down can reach the instance through EngineInstance.
    delete instance;
    g_instance = nullptr;
    g_defaultSession = nullptr;  // freed with the instance when it had no owner
  }
}

TKDBEngineInstance& TKDBEngine::Instance() const { return *g_instance; }

bool TKDBEngine::Active() const { return Instance().Active(); }

void TKDBEngine::SetActive(bool value) {
  if (Loading()) {
    streamedActive_ = value;
    // The instance is shared, so while a component is loading the engine is stopped for the whole
    // process, even if the loaded value is true.
    Instance().SetActive(false);
    return;
  }
  Instance().SetActive(value);
}

void TKDBEngine::Loaded() {
  TComponent::Loaded();
  // Only a remembered true is applied; SetActive has already switched the engine off for false.
  if (streamedActive_) Instance().SetActive(true);
}

std::string TKDBEngine::QuotedSQLStr(const std::string& value) {
  // Quoting is done on engine text and the result converted back. The date, time, number and
  // boolean routines below convert their input but pass their output on as it is.
  return FromEngineText(QuoteSQLString(ToEngineText(value)));
}
std::string TKDBEngine::DateToAnsiStr(TDateTime value) { return DateToSQLText(value); }
std::string TKDBEngine::TimeToAnsiStr(TDateTime value, bool militaryTime) {
  return TimeToSQLText(value, militaryTime);
}
std::string TKDBEngine::DateTimeToAnsiStr(TDateTime value, bool militaryTime) {
  return DateTimeToSQLText(value, militaryTime);
}
TDateTime TKDBEngine::AnsiStrToDate(const std::string& value) { return SQLTextToDate(ToEngineText(value)); }
TDateTime TKDBEngine::AnsiStrToTime(const std::string& value) { return SQLTextToTime(ToEngineText(value)); }
TDateTime TKDBEngine::AnsiStrToDateTime(const std::string& value) {
  return SQLTextToDateTime(ToEngineText(value));
}
std::string TKDBEngine::BooleanToAnsiStr(bool value) { return BooleanToSQLText(value); }
bool TKDBEngine::AnsiStrToBoolean(const std::string& value) { return SQLTextToBoolean(ToEngineText(value)); }
std::string TKDBEngine::FloatToAnsiStr(double value) { return FloatToSQLText(value); }
double TKDBEngine::AnsiStrToFloat(const std::string& value) { return SQLTextToFloat(ToEngineText(value)); }
std::string TKDBEngine::CurrToAnsiStr(Currency value) { return CurrencyToSQLText(value); }
Currency TKDBEngine::AnsiStrToCurr(const std::string& value) { return SQLTextToCurrency(ToEngineText(value)); }

// ---------------------------------------------------------------------------
// Process-wide objects

TKDBEngineInstance* EngineInstance() { return g_instance; }

void InitializeDefaultComponents() {
  // The default engine alone decides whether there is anything to make; a missing default session
  // does not cause a new one to be built.
  if (g_defaultEngine != nullptr || g_makingDefaults) return;
  g_makingDefaults = true;
  try {
    // The engine comes first because its constructor makes sure that the instance exists before
    // the session is constructed.
    g_defaultEngine = new TKDBEngine(nullptr);
    g_defaultSession = new TKDBSession(nullptr);
    g_defaultSession->SetName("Default");
    g_defaultSession->SetSessionName("Default");
  } catch (...) {
    // Cleared on failure as well; left set, it would turn later calls into silent no-ops.
    g_makingDefaults = false;
    throw;
  }
  g_makingDefaults = false;
}

TKDBEngine* DefaultEngine() {
  InitializeDefaultComponents();
  return g_defaultEngine;
}

TKDBSession* DefaultSession() {
  InitializeDefaultComponents();
  // Null when the default session was forgotten while the default engine still exists.
  return g_defaultSession;
}

// Harmless when nothing was made, since deleting null does nothing. Afterwards the next
// DefaultEngine or DefaultSession call builds a fresh pair.
void FinalizeDefaultComponents() {
  // The "Default" session goes with the default engine even while another
  // engine keeps the instance alive: left behind, it would hold the name
  // that the next default session needs.
  delete g_defaultSession;  // forgets itself
  g_defaultSession = nullptr;
  delete g_defaultEngine;  // frees the instance (and its sessions) when it is the last engine
  g_defaultEngine = nullptr;
}

void ForgetDefaultSession(TKDBSession* session) {
  // Any other session leaves the pointer alone, so this may be called for a session without
  // knowing whether it is the default one.
  if (session == g_defaultSession) g_defaultSession = nullptr;
}

}  // namespace kdb
