#pragma once
// Engine errors: the exception classes, the error codes, the message table and
// the one routine through which every engine failure is raised.
//
// Every failure the engine detects goes through `RaiseEngineError` (the engine
// manager's `RaiseError` forwards to it). The routine records the context as
// the process's last error, builds `EKDBEngineError` with the message of the
// code ("KDB Engine Error # <code> <text>") and throws it.
//
//   kdb::RaiseEngineError(kdb::kErrKeyViolation,
//                         {.TableName = "inv", .IndexName = "Primary"});
//
// Text is 8-bit (the engine's code page); names are never cut, the message
// text is cut to 254 characters.

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

#include "engine/lib/kdb_os.h"  // OSErrorToEngineCode

namespace kdb {

// ---------------------------------------------------------------------------
// Exception classes of the engine's small class library.

// Root of the engine's exceptions; the message may be set after construction.
class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }

 private:
  std::string message_;
};

// Database errors of the components (texts such as "Parameter '%s' not found").
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// The silent abort: ends an operation without a message being shown.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  using Exception::Exception;
};

// ---------------------------------------------------------------------------
// Error codes. 0 means no error.

inline constexpr std::uint16_t kErrNone = 0;

// Position and record.
inline constexpr std::uint16_t kErrBOF = 8705;
inline constexpr std::uint16_t kErrEOF = 8706;
inline constexpr std::uint16_t kErrRecordChanged = 8708;
inline constexpr std::uint16_t kErrNoCurrentRecord = 8709;
inline constexpr std::uint16_t kErrRecordNotFound = 8710;
inline constexpr std::uint16_t kErrEndOfBlob = 8711;
// Corruption and file input/output.
inline constexpr std::uint16_t kErrHeaderCorrupt = 8961;
inline constexpr std::uint16_t kErrRecordsCorrupt = 8962;
inline constexpr std::uint16_t kErrBlobsCorrupt = 8963;
inline constexpr std::uint16_t kErrIndexCorrupt = 8965;
inline constexpr std::uint16_t kErrReadError = 9217;
inline constexpr std::uint16_t kErrWriteError = 9218;
// Limits.
inline constexpr std::uint16_t kErrMaxRecordSize = 9477;
inline constexpr std::uint16_t kErrTableFull = 9479;
inline constexpr std::uint16_t kErrDatabaseFull = 9480;
inline constexpr std::uint16_t kErrTooManyFilters = 9482;
inline constexpr std::uint16_t kErrIndexLimit = 9487;
inline constexpr std::uint16_t kErrFieldLimit = 9492;
inline constexpr std::uint16_t kErrTooManyBlobs = 9494;
inline constexpr std::uint16_t kErrBlobLimit = 9498;
// Keys and field values.
inline constexpr std::uint16_t kErrKeyViolation = 9729;
inline constexpr std::uint16_t kErrMinValue = 9730;
inline constexpr std::uint16_t kErrMaxValue = 9731;
inline constexpr std::uint16_t kErrRequiredField = 9732;
// Definitions, handles, filters, rights and BLOB fields.
inline constexpr std::uint16_t kErrInvalidField = 9985;
inline constexpr std::uint16_t kErrPrimaryIndexExists = 9993;
inline constexpr std::uint16_t kErrInvalidBlobOffset = 9998;
inline constexpr std::uint16_t kErrInvalidFieldDefinition = 10000;
inline constexpr std::uint16_t kErrInvalidFieldConstraint = 10006;
inline constexpr std::uint16_t kErrIndexNameRequired = 10010;
inline constexpr std::uint16_t kErrInvalidPassword = 10015;
inline constexpr std::uint16_t kErrInvalidIndexName = 10022;
inline constexpr std::uint16_t kErrInvalidIndexFieldNumber = 10023;
inline constexpr std::uint16_t kErrInvalidKeySize = 10026;
inline constexpr std::uint16_t kErrIndexExists = 10027;
inline constexpr std::uint16_t kErrInvalidBlobLength = 10029;
inline constexpr std::uint16_t kErrInvalidBlobHandle = 10030;
inline constexpr std::uint16_t kErrTableInUse = 10031;
inline constexpr std::uint16_t kErrInvalidFieldName = 10038;
inline constexpr std::uint16_t kErrInvalidFilterHandle = 10050;
inline constexpr std::uint16_t kErrFilterError = 10051;
inline constexpr std::uint16_t kErrPasswordRequired = 10498;
inline constexpr std::uint16_t kErrInvalidBlobField = 10753;
inline constexpr std::uint16_t kErrInvalidIndexField = 12292;
inline constexpr std::uint16_t kErrTableExists = 13060;
inline constexpr std::uint16_t kErrLocaleNotInstalled = 15878;
// Locks.
inline constexpr std::uint16_t kErrLockFileReadLock = 10221;
inline constexpr std::uint16_t kErrLockFileReadUnlock = 10222;
inline constexpr std::uint16_t kErrLockFileWriteLock = 10223;
inline constexpr std::uint16_t kErrLockFileWriteUnlock = 10224;
inline constexpr std::uint16_t kErrTableReadLock = 10225;
inline constexpr std::uint16_t kErrTableReadUnlock = 10226;
inline constexpr std::uint16_t kErrTableWriteLock = 10227;
inline constexpr std::uint16_t kErrTableWriteUnlock = 10228;
inline constexpr std::uint16_t kErrTransactionLock = 10229;
inline constexpr std::uint16_t kErrTransactionUnlock = 10230;
inline constexpr std::uint16_t kErrLockTable = 10241;
inline constexpr std::uint16_t kErrUnlockTable = 10242;
inline constexpr std::uint16_t kErrLockSession = 10243;
inline constexpr std::uint16_t kErrNeedExclusive = 10253;
inline constexpr std::uint16_t kErrRecordLocked = 10258;
// Operating system.
inline constexpr std::uint16_t kErrFileNotFound = 11010;
inline constexpr std::uint16_t kErrTooManyOpenFiles = 11012;
inline constexpr std::uint16_t kErrAccessDenied = 11013;
inline constexpr std::uint16_t kErrInvalidFileHandle = 11014;
inline constexpr std::uint16_t kErrOutOfMemory = 11016;
inline constexpr std::uint16_t kErrDeviceAccessDenied = 11023;
inline constexpr std::uint16_t kErrFileMoved = 11025;
inline constexpr std::uint16_t kErrUnknownOSError = 11047;
// Remote connection and server administration (never raised by a local engine):
// 11276, 11277, 11279..11283 and 11285..11308.
inline constexpr std::uint16_t kErrRemoteFirst = 11276;
inline constexpr std::uint16_t kErrRemoteLast = 11308;
// Import, export, streams and triggers.
inline constexpr std::uint16_t kErrImportError = 11309;
inline constexpr std::uint16_t kErrExportError = 11310;
inline constexpr std::uint16_t kErrLoadStreamError = 11312;
inline constexpr std::uint16_t kErrSaveStreamError = 11313;
inline constexpr std::uint16_t kErrTriggerError = 11314;
inline constexpr std::uint16_t kErrTransactionTriggerError = 11315;
inline constexpr std::uint16_t kErrSQLTriggerError = 11316;  // no text of its own
// SQL, table version, compression.
inline constexpr std::uint16_t kErrSQLParse = 11949;
inline constexpr std::uint16_t kErrSQLExecution = 11950;
inline constexpr std::uint16_t kErrTableVersion = 12035;
inline constexpr std::uint16_t kErrInvalidTableFile = 12036;
inline constexpr std::uint16_t kErrCompress = 15001;
inline constexpr std::uint16_t kErrUncompress = 15002;

// True for the codes of the remote connection range that have an entry.
bool IsRemoteErrorCode(std::uint16_t code);
// The message format of a code ("%s"/"%u" placeholders), or nullptr when the
// table has no entry for it.
const char* ErrorFormat(std::uint16_t code);

// ---------------------------------------------------------------------------
// The context a caller knows about an error; empty strings and zeros for what
// it does not know. Members are in the order of the raise routine's arguments.
struct TKDBErrorContext {
  std::string RemoteName{};
  std::string UserName{};
  std::string DatabaseName{};
  std::string TableName{};
  std::string FieldName{};
  std::string IndexName{};
  std::string Message{};
  std::string ProcedureName{};
  std::string EventName{};
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  std::int32_t SessionID = 0;
  // The physical record a record error is about (0: none); the message
  // names it after the table.
  std::int32_t RecordNumber = 0;
  // What is wrong and what to do about it, said after the code's text
  // (damage a writer met: which list, which place, and the repair).
  std::string Advice{};
};

// The last error of the engine: the context of the last raise plus the OS and
// socket error numbers pending at that moment.
struct TKDBLastError {
  std::uint16_t Number = 0;
  std::int32_t OSNumber = 0;
  std::int32_t SocketNumber = 0;
  TKDBErrorContext Context;
};

// Builds the message text of a code from a last-error record: placeholders
// filled in table order, cut to 254 characters; "An unknown error occurred"
// for a code without an entry.
std::string BuildErrorText(std::uint16_t code, const TKDBLastError& last);

// The engine's exception. Built only by the raise routine (or from the
// process's last error), so it always carries the context of its own error.
class EKDBEngineError : public EDatabaseError {
 public:
  // Builds the exception for a code from the process's last error.
  explicit EKDBEngineError(std::uint16_t code);
  // Builds it from an explicit last-error record.
  EKDBEngineError(std::uint16_t code, const TKDBLastError& last);

  std::uint16_t ErrorCode() const { return errorCode_; }
  std::int32_t OSErrorCode() const { return osErrorCode_; }
  std::int32_t SocketErrorCode() const { return socketErrorCode_; }
  const std::string& ErrorRemoteName() const { return context_.RemoteName; }
  const std::string& ErrorUserName() const { return context_.UserName; }
  const std::string& ErrorDatabaseName() const { return context_.DatabaseName; }
  const std::string& ErrorTableName() const { return context_.TableName; }
  const std::string& ErrorFieldName() const { return context_.FieldName; }
  const std::string& ErrorIndexName() const { return context_.IndexName; }
  const std::string& ErrorMessage() const { return context_.Message; }
  const std::string& ErrorProcedureName() const { return context_.ProcedureName; }
  const std::string& ErrorEventName() const { return context_.EventName; }
  std::int32_t ErrorLine() const { return context_.Line; }
  std::int32_t ErrorColumn() const { return context_.Column; }
  std::int32_t ErrorRecordNumber() const { return context_.RecordNumber; }

 private:
  void Build(std::uint16_t code, const TKDBLastError& last);

  std::uint16_t errorCode_ = 0;
  std::int32_t osErrorCode_ = 0;
  std::int32_t socketErrorCode_ = 0;
  TKDBErrorContext context_;  // the session ID is not carried
};

// ---------------------------------------------------------------------------
// The process's error state: the last error, the pending OS and socket error
// numbers and the section that serialises raising. One per process; the engine
// manager exposes it as its last-error properties.
class TKDBErrorState {
 public:
  TKDBErrorState() = default;
  TKDBErrorState(const TKDBErrorState&) = delete;
  TKDBErrorState& operator=(const TKDBErrorState&) = delete;

  // Clears the last error, stores the new one with the pending OS and socket
  // numbers, clears those, and throws EKDBEngineError. Never returns.
  [[noreturn]] void RaiseError(std::uint16_t code, const TKDBErrorContext& context);

  // The message text of a code built from the current last error.
  std::string GetErrorString(std::uint16_t code) const;
  // The same into a caller's buffer of at least 255 bytes (zero-terminated).
  void GetErrorString(std::uint16_t code, char* msg) const;

  // Maps the calling thread's last OS error (errno) to an engine code and keeps
  // the OS number pending for the next raise.
  std::int32_t OSError();
  // Keeps an explicit OS error number pending and returns its engine code.
  std::int32_t OSError(int osErrorNumber);

  // Only the remote layer sets this; a local engine leaves it 0.
  void SetPendingSocketError(std::int32_t number) { pendingSocketError_ = number; }

  // A copy of the last error (taken under the error section).
  TKDBLastError LastError() const;

 private:
  mutable std::recursive_mutex section_;  // serialises RaiseError
  TKDBLastError last_;
  std::int32_t pendingOSError_ = 0;
  std::int32_t pendingSocketError_ = 0;
};

// The process's error state.
TKDBErrorState& EngineErrorState();

// Raises an engine error through the process's error state. Never returns.
[[noreturn]] void RaiseEngineError(std::uint16_t code, const TKDBErrorContext& context = {});
// The common case: a code with a table (or file) name.
[[noreturn]] void RaiseTableError(std::uint16_t code, const std::string& tableName);
// A damaged record: 8962 naming the table and the physical record number.
[[noreturn]] void RaiseRecordCorrupt(const std::string& tableName, std::int32_t recordNumber);
// Damage a writer refuses to write through (8962, 8963 or 8965): the text
// names the table, then says what is wrong and that the table needs a repair.
[[noreturn]] void RaiseDamageFound(std::uint16_t code, const std::string& tableName, const std::string& what);


// For a table whose maintenance writes files of its own beside it (a work
// table, a copy of its index): called while e is being handled, raises it
// again (its code and operating-system error number) naming tableName and
// databaseName instead of the file it met, since to whoever asked it is the
// table's failure. An error that already names the table, and a moved lock
// file (what to do about that is different), are raised again as they are.
[[noreturn]] void RaiseNamingTable(const EKDBEngineError& e, const std::string& tableName,
                                   const std::string& databaseName);

// Whether a code is what opening a table exclusively, or locking it, gets
// while another program has it open or locked (or its files may not be
// opened for writing): the table is in use, not damaged.
bool IsTableInUseCode(std::uint16_t code);
// What the command-line tools print after such an error.
inline constexpr const char* kTableInUseAdvice =
    "in use by another program (or its files cannot be opened for writing): close the program on every "
    "workstation and run again";

// The exception's code when it is an engine error, 11047 otherwise.
std::uint16_t ConvertExceptionToCode(const std::exception& e);
// The same for an exception in flight; non-std throwables count as 11047.
std::uint16_t ConvertExceptionToCode(const std::exception_ptr& e);

// ---------------------------------------------------------------------------
// The error event of record changes: an insert, update or delete that fails
// may be failed (0), abandoned quietly (1) or retried (2).

inline constexpr std::uint8_t kErrorTypeInsert = 0;
inline constexpr std::uint8_t kErrorTypeUpdate = 1;
inline constexpr std::uint8_t kErrorTypeDelete = 3;

inline constexpr std::uint8_t kErrorResponseFail = 0;
inline constexpr std::uint8_t kErrorResponseAbort = 1;
inline constexpr std::uint8_t kErrorResponseRetry = 2;

class TKDBSessionManager;
class TKDBDatabaseManager;
class TKDBCursor;

// The hook: ErrorType, SessionManager, DatabaseManager (its directory is the
// data directory), DataCursor, RecordNumber (-1 for an insert), RecordBuffer,
// the exception, and the response the hook may change.
using TKDBErrorEvent = std::function<void(
    std::uint8_t errorType, TKDBSessionManager* sessionManager,
    TKDBDatabaseManager* databaseManager, TKDBCursor* cursor, std::int32_t recordNumber,
    std::uint8_t* recordBuffer, const std::exception& e, std::uint8_t& response)>;

// Runs a record change under the error event protocol: before each attempt the
// response is 0; when the attempt throws an exception of the engine's class
// library (Exception) or any std::exception and `errorEvent` is set, the event
// is asked; 0 rethrows, 1 throws EAbort, 2 runs the attempt again. Other
// throwables pass unchanged. With no event the exception passes unchanged.
void RunWithErrorEvent(const std::function<void()>& attempt, const TKDBErrorEvent& errorEvent,
                       std::uint8_t errorType, TKDBSessionManager* sessionManager,
                       TKDBDatabaseManager* databaseManager, TKDBCursor* cursor,
                       std::int32_t recordNumber, std::uint8_t* recordBuffer);

}  // namespace kdb
