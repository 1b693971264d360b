/*
 * Turns an engine error code plus the details of a failure into readable text and a thrown
 * EKDBEngineError. The Raise functions fill a context and hand it to the one shared error state,
 * which records it as the last error, adds the pending operating system and socket numbers and
 * throws. The text comes from a sorted table whose placeholders are filled from that record, so
 * the state must be complete before the exception is built. An OSError call has to come before the
 * raise that should carry its number. The remaining functions classify caught exceptions or let an
 * event decide between retry, abort and failure.
 */
#include "engine/lib/kdb_errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "engine/lib/kdb_paths.h"

namespace kdb {

namespace {

// Which last-error field fills each placeholder, in order.
enum class Arg : std::uint8_t { Table, Field, Index, Database, Message, Line, Column, SessionID, OSNumber };

// A row's format must hold exactly argCount placeholders, in the order of args. Unused slots of
// args are zero, which is also Arg::Table, so argCount alone tells how many count. Four is the
// limit, reached by code 10051 with table, message, line and column; a fifth placeholder needs a
// larger array.
struct ErrorEntry {
  std::uint16_t code;
  const char* format;
  Arg args[4];
  std::uint8_t argCount;
};

// The message table. Sorted by code for the binary search below.
constexpr ErrorEntry kErrorTable[] = {
    {8705, "Beginning of table '%s' unexpectedly encountered", {Arg::Table}, 1},
    {8706, "End of table '%s' unexpectedly encountered", {Arg::Table}, 1},
    {8708, "Record has been changed or deleted by another user, session, or table cursor in the table '%s'", {Arg::Table}, 1},
    {8709, "No current record in the table '%s'", {Arg::Table}, 1},
    {8710, "Record not found in the table '%s'", {Arg::Table}, 1},
    {8711, "End of BLOB field in the table '%s' reached prematurely", {Arg::Table}, 1},
    {8961, "Header information corrupt in the table '%s'", {Arg::Table}, 1},
    {8962, "Data record buffers corrupt in the table '%s'", {Arg::Table}, 1},
    {8963, "BLOB block buffers corrupt in the table '%s'", {Arg::Table}, 1},
    {8965, "Index page buffers corrupt in the table '%s'", {Arg::Table}, 1},
    {9217, "Error reading from the table or backup file '%s'", {Arg::Table}, 1},
    {9218, "Error writing to the table or backup file '%s'", {Arg::Table}, 1},
    {9477, "Maximum record size exceeded in the table '%s'", {Arg::Table}, 1},
    {9479, "The table '%s' is full and cannot contain any more data", {Arg::Table}, 1},
    {9480, "The database '%s' is full and cannot contain any more tables", {Arg::Database}, 1},
    {9482, "Too many filters defined for the table '%s'", {Arg::Table}, 1},
    {9487, "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table '%s'", {Arg::Table}, 1},
    {9492, "Maximum or minimum limits on number of fields exceeded in the table '%s'", {Arg::Table}, 1},
    {9494, "Too many BLOBs opened in the table '%s'", {Arg::Table}, 1},
    {9498, "Too many BLOB fields or invalid BLOB block size specified for the table '%s'", {Arg::Table}, 1},
    {9729, "Duplicate key found in the index '%s' of the table '%s'", {Arg::Index, Arg::Table}, 2},
    {9730, "The value for the field '%s' in the table '%s' is below the minimum allowable value", {Arg::Field, Arg::Table}, 2},
    {9731, "The value for the field '%s' in the table '%s' is above the maximum allowable value", {Arg::Field, Arg::Table}, 2},
    {9732, "A value must be provided for the field '%s' in the table '%s'", {Arg::Field, Arg::Table}, 2},
    {9985, "Invalid field number or name '%s' specified for the table '%s'", {Arg::Field, Arg::Table}, 2},
    {9993, "A primary index is already defined for the table '%s' and cannot be added again", {Arg::Table}, 1},
    {9998, "Invalid BLOB offset into the table '%s' specified", {Arg::Table}, 1},
    {10000, "Invalid field definition specified for the field '%s' in the table '%s'", {Arg::Field, Arg::Table}, 2},
    {10006, "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'", {Arg::Field, Arg::Table}, 2},
    {10010, "The secondary index name is missing or not specified for the table '%s'", {Arg::Table}, 1},
    {10015, "Password provided for the table '%s' is invalid", {Arg::Table}, 1},
    {10022, "Invalid secondary index name '%s' specified for the table '%s'", {Arg::Index, Arg::Table}, 2},
    {10023, "Invalid field number '%s' specified in the index '%s' for the table '%s'", {Arg::Field, Arg::Index, Arg::Table}, 3},
    {10026, "Invalid key size specified in the index '%s' for the table '%s'", {Arg::Index, Arg::Table}, 2},
    {10027, "The secondary index '%s' already exists for the table '%s'", {Arg::Index, Arg::Table}, 2},
    {10029, "Invalid BLOB length in the table '%s'", {Arg::Table}, 1},
    {10030, "Invalid BLOB handle for the table '%s' specified", {Arg::Table}, 1},
    {10031, "The table '%s' is already in use", {Arg::Table}, 1},
    {10038, "Invalid or duplicate field name '%s' specified for the table '%s'", {Arg::Field, Arg::Table}, 2},
    {10050, "Invalid filter handle specified for the table '%s'", {Arg::Table}, 1},
    {10051, "Filter error for the table '%s' - %s at line %u, column %u", {Arg::Table, Arg::Message, Arg::Line, Arg::Column}, 4},
    {10221, "Cannot read lock the lock file for the database '%s'", {Arg::Database}, 1},
    {10222, "Cannot read unlock the lock file for the database '%s'", {Arg::Database}, 1},
    {10223, "Cannot write lock the lock file for the database '%s'", {Arg::Database}, 1},
    {10224, "Cannot write unlock the lock file for the database '%s'", {Arg::Database}, 1},
    {10225, "Cannot read lock the table '%s'", {Arg::Table}, 1},
    {10226, "Cannot read unlock the table '%s'", {Arg::Table}, 1},
    {10227, "Cannot write lock the table '%s'", {Arg::Table}, 1},
    {10228, "Cannot write unlock the table '%s'", {Arg::Table}, 1},
    {10229, "Transaction cannot lock the database '%s'", {Arg::Database}, 1},
    {10230, "Transaction cannot unlock the database '%s'", {Arg::Database}, 1},
    {10241, "Cannot lock the table '%s'", {Arg::Table}, 1},
    {10242, "Cannot unlock the table or record in the table '%s'", {Arg::Table}, 1},
    {10243, "Cannot lock the session (ID: %u)", {Arg::SessionID}, 1},
    {10253, "The table '%s' must be opened exclusively", {Arg::Table}, 1},
    {10258, "Cannot lock record in the table '%s'", {Arg::Table}, 1},
    {10498, "Insufficient rights to the table '%s', a password is required", {Arg::Table}, 1},
    {10753, "Invalid BLOB field '%s' specified for the table '%s'", {Arg::Field, Arg::Table}, 2},
    {11010, "Table or backup file '%s' does not exist", {Arg::Table}, 1},
    {11012, "Too many operating system files open while attempting to open the table '%s'", {Arg::Table}, 1},
    {11013, "Access denied to table or backup file '%s'", {Arg::Table}, 1},
    {11014, "Invalid operating system file handle for the table '%s'", {Arg::Table}, 1},
    {11016, "There is insufficient operating system memory available for the current operation", {}, 0},
    {11023, "Access denied to logical operating system device for the table '%s'", {Arg::Table}, 1},
    {11025, "The table or backup file '%s' has been moved", {Arg::Table}, 1},
    {11047, "An unknown operating system error %u occurred with the table or backup file '%s'", {Arg::OSNumber, Arg::Table}, 2},
    {11309, "An error occurred during the import into the table '%s' - %s", {Arg::Table, Arg::Message}, 2},
    {11310, "An error occurred during the export from the table '%s' - %s", {Arg::Table, Arg::Message}, 2},
    {11312, "An error occurred during the loading of a stream into the table '%s' - %s", {Arg::Table, Arg::Message}, 2},
    {11313, "An error occurred during the saving of the table '%s' to a stream - %s", {Arg::Table, Arg::Message}, 2},
    {11314, "An error occurred during a trigger on the table '%s' - %s", {Arg::Table, Arg::Message}, 2},
    {11315, "An error occurred during a transaction trigger on the database '%s' - %s", {Arg::Database, Arg::Message}, 2},
    {11949, "SQL parsing error - %s at line %u, column %u", {Arg::Message, Arg::Line, Arg::Column}, 3},
    {11950, "SQL execution error - %s", {Arg::Message}, 1},
    {12035, "The table '%s' is not the correct version", {Arg::Table}, 1},
    {12036, "The table or backup file '%s' is not valid", {Arg::Table}, 1},
    {12292, "Invalid field '%s' specified for the index '%s' in the table '%s'", {Arg::Field, Arg::Index, Arg::Table}, 3},
    {13060, "The table '%s' already exists", {Arg::Table}, 1},
    {15001, "Error compressing data", {}, 0},
    {15002, "Error uncompressing data", {}, 0},
    {15878, "The locale support for the table '%s' is not available or installed", {Arg::Table}, 1},
};

// Compares each code with the one before it. Because equal codes fail as well, this also rules out
// two rows for one code, of which the binary search could only ever find the first.
constexpr bool TableIsSorted() {
  for (std::size_t i = 1; i < std::size(kErrorTable); ++i)
    if (kErrorTable[i - 1].code >= kErrorTable[i].code) return false;
  return true;
}
static_assert(TableIsSorted(), "the error table must stay sorted by code");
// Adding or removing a row breaks the build until this number is changed with it, so a row cannot
// vanish or slip in unnoticed.
static_assert(std::size(kErrorTable) == 81, "81 codes carry a text of their own");

// A local engine never raises the remote codes; one plain text serves them all.
constexpr const char* kRemoteErrorText = "A remote connection or server administration error occurred";
constexpr const char* kUnknownErrorText = "An unknown error occurred";
constexpr std::size_t kMaxErrorText = 254;

// Finds the first row whose code is not less than the one asked for, then checks for equality,
// since a gap lands on the next row: 8707 stops at 8708 and gives nullptr. A code above 15878
// stops at the end of the table, which must be tested before the row is read.
const ErrorEntry* FindEntry(std::uint16_t code) {
  auto it = std::lower_bound(std::begin(kErrorTable), std::end(kErrorTable), code,
                             [](const ErrorEntry& e, std::uint16_t c) { return e.code < c; });
  if (it != std::end(kErrorTable) && it->code == code) return &*it;
  return nullptr;
}

// Table and database names may be files and folders: the messages show them
// in the native form, whatever mix of forms the raiser was handed.
std::string ArgText(Arg arg, const TKDBLastError& last) {
  const TKDBErrorContext& c = last.Context;
  switch (arg) {
    case Arg::Table: return MessagePathName(c.TableName);
    case Arg::Field: return c.FieldName;
    case Arg::Index: return c.IndexName;
    case Arg::Database: return MessagePathName(c.DatabaseName);
    case Arg::Message: return c.Message;
    // "%u" shows the number unsigned.
    case Arg::Line: return std::to_string(static_cast<std::uint32_t>(c.Line));
    case Arg::Column: return std::to_string(static_cast<std::uint32_t>(c.Column));
    case Arg::SessionID: return std::to_string(static_cast<std::uint32_t>(c.SessionID));
    case Arg::OSNumber: return std::to_string(static_cast<std::uint32_t>(last.OSNumber));
  }
  // Reached only by a value outside the enumeration; the placeholder then becomes empty text.
  return {};
}

}  // namespace

// The two codes left out have no row in the table either, so they end up with the unknown-error
// text and a null ErrorFormat.
bool IsRemoteErrorCode(std::uint16_t code) {
  return code >= kErrRemoteFirst && code <= kErrRemoteLast && code != 11278 && code != 11284;
}

// Returns the raw format with its placeholders unfilled, or nullptr when the code is neither in
// the table nor remote; callers must test for that. The table is asked first, so a row of its own
// wins over the shared remote text.
const char* ErrorFormat(std::uint16_t code) {
  if (const ErrorEntry* e = FindEntry(code)) return e->format;
  if (IsRemoteErrorCode(code)) return kRemoteErrorText;
  return nullptr;
}

// Builds the text in three steps: the filled format, then the physical record number if positive,
// then the advice after a colon. The length limit is applied last, so when the text is too long it
// is the end, usually the advice, that is lost.
std::string BuildErrorText(std::uint16_t code, const TKDBLastError& last) {
  std::string text;
  if (const ErrorEntry* entry = FindEntry(code)) {
    // Each placeholder is "%s" or "%u"; fill them in order from the entry's list.
    std::uint8_t next = 0;
    for (const char* p = entry->format; *p; ++p) {
      if (p[0] == '%' && (p[1] == 's' || p[1] == 'u') && next < entry->argCount) {
        text += ArgText(entry->args[next++], last);
        ++p;
      } else {
        text += *p;
      }
    }
  } else if (IsRemoteErrorCode(code)) {
    text = kRemoteErrorText;
  } else {
    text = kUnknownErrorText;
  }
  if (last.Context.RecordNumber > 0)
    text += " (physical record # " + std::to_string(last.Context.RecordNumber) + ")";
  if (!last.Context.Advice.empty()) text += ": " + last.Context.Advice;
  if (text.size() > kMaxErrorText) text.resize(kMaxErrorText);
  return text;
}

// ---------------------------------------------------------------------------

EKDBEngineError::EKDBEngineError(std::uint16_t code) {
  // Takes its details from the last recorded error, whatever code that was raised with, and
  // records nothing itself. Use the other constructor when the details belong to a different
  // error.
  Build(code, EngineErrorState().LastError());
}

EKDBEngineError::EKDBEngineError(std::uint16_t code, const TKDBLastError& last) { Build(code, last); }

void EKDBEngineError::Build(std::uint16_t code, const TKDBLastError& last) {
  errorCode_ = code;
  context_ = last.Context;
  // Only the exception's own copy loses the session number. The text below is built from last, so
  // code 10243 still shows the ID.
  context_.SessionID = 0;
  osErrorCode_ = last.OSNumber;
  socketErrorCode_ = last.SocketNumber;
  // The prefix with the code is added after the cut to 254 characters, so the whole message can be
  // longer than that.
  SetMessage("KDB Engine Error # " + std::to_string(code) + " " + BuildErrorText(code, last));
}

// ---------------------------------------------------------------------------

void TKDBErrorState::RaiseError(std::uint16_t code, const TKDBErrorContext& context) {
  // Held until the exception leaves, so that two threads never mix their
  // clear-store-construct steps.
  std::lock_guard<std::recursive_mutex> guard(section_);
  // Starts from an empty record so that no field of an earlier error shows up in this one.
  last_ = TKDBLastError{};
  last_.Number = code;
  last_.OSNumber = pendingOSError_;
  last_.SocketNumber = pendingSocketError_;
  last_.Context = context;
  // The pending numbers belong to one raise only. Without this reset, the next error with no
  // system failure behind it would report the old number.
  pendingOSError_ = 0;
  pendingSocketError_ = 0;
  throw EKDBEngineError(code, last_);
}

std::string TKDBErrorState::GetErrorString(std::uint16_t code) const {
  std::lock_guard<std::recursive_mutex> guard(section_);
  return BuildErrorText(code, last_);
}

// The caller's buffer must hold at least 255 bytes: up to 254 of text and the terminating zero.
void TKDBErrorState::GetErrorString(std::uint16_t code, char* msg) const {
  const std::string text = GetErrorString(code);  // already at most 254 characters
  std::memcpy(msg, text.data(), text.size());
  msg[text.size()] = '\0';
}

// Reads errno, so call it straight after the failed system call; a library call in between may
// overwrite the number.
std::int32_t TKDBErrorState::OSError() { return OSError(errno); }

// Does two things: keeps the number for the next RaiseError, and returns the engine code that
// stands for it, for the caller to raise. Nothing is thrown here.
std::int32_t TKDBErrorState::OSError(int osErrorNumber) {
  std::lock_guard<std::recursive_mutex> guard(section_);
  pendingOSError_ = osErrorNumber;
  return OSErrorToEngineCode(osErrorNumber);
}

TKDBLastError TKDBErrorState::LastError() const {
  std::lock_guard<std::recursive_mutex> guard(section_);
  return last_;
}

TKDBErrorState& EngineErrorState() {
  // Created on first use, which the language makes thread-safe, so errors can be raised even while
  // other static objects are still being set up.
  static TKDBErrorState state;
  return state;
}

void RaiseEngineError(std::uint16_t code, const TKDBErrorContext& context) {
  EngineErrorState().RaiseError(code, context);
}

void RaiseTableError(std::uint16_t code, const std::string& tableName) {
  TKDBErrorContext context;
  context.TableName = tableName;
  EngineErrorState().RaiseError(code, context);
}

// The record number reaches the message only when it is above zero; 12 adds " (physical record #
// 12)".
void RaiseRecordCorrupt(const std::string& tableName, std::int32_t recordNumber) {
  TKDBErrorContext context;
  context.TableName = tableName;
  context.RecordNumber = recordNumber;
  EngineErrorState().RaiseError(kErrRecordsCorrupt, context);
}

void RaiseDamageFound(std::uint16_t code, const std::string& tableName, const std::string& what) {
  TKDBErrorContext context;
  context.TableName = tableName;
  // Keep the description short: the text is cut at 254 characters from the end, where the repair
  // hint stands.
  context.Advice = what + "; the change was refused: repair the table (REPAIR TABLE or kdbrepair)";
  EngineErrorState().RaiseError(code, context);
}

// Raises a caught error again under the same code but with the given table and database names,
// keeping the other details copied below. Call it only inside the handler that caught e: the bare
// throw passes on the exception being handled and ends the program if there is none. Errors that
// already name this table, or report a moved file, go on unchanged.
void RaiseNamingTable(const EKDBEngineError& e, const std::string& tableName, const std::string& databaseName) {
  if (e.ErrorCode() == kErrFileMoved || e.ErrorTableName() == tableName) throw;
  TKDBErrorContext context;
  context.RemoteName = e.ErrorRemoteName();
  context.UserName = e.ErrorUserName();
  context.DatabaseName = databaseName;
  context.TableName = tableName;
  context.FieldName = e.ErrorFieldName();
  context.IndexName = e.ErrorIndexName();
  context.Message = e.ErrorMessage();
  context.ProcedureName = e.ErrorProcedureName();
  context.EventName = e.ErrorEventName();
  context.Line = e.ErrorLine();
  context.Column = e.ErrorColumn();
  context.RecordNumber = e.ErrorRecordNumber();
  // RaiseError takes the system number only from the pending slot, so it is put back there first.
  // The engine code returned is ignored, because e's own code is raised.
  if (e.OSErrorCode() != 0) EngineErrorState().OSError(e.OSErrorCode());
  EngineErrorState().RaiseError(e.ErrorCode(), context);
}

bool IsTableInUseCode(std::uint16_t code) {
  switch (code) {
    case kErrTableInUse:
    case kErrAccessDenied:
    case kErrTableReadLock:
    case kErrTableWriteLock:
    case kErrLockTable:
      return true;
    default:
      return false;
  }
}

// Any exception that is not an engine error, whatever its type, counts as the unknown operating
// system error.
std::uint16_t ConvertExceptionToCode(const std::exception& e) {
  if (auto* engineError = dynamic_cast<const EKDBEngineError*>(&e)) return engineError->ErrorCode();
  return kErrUnknownOSError;
}

// A stored exception shows its type only when thrown, hence the rethrow and immediate catch. A
// null pointer, or something thrown that is not a std::exception, falls through to the unknown
// code; the exception itself does not escape.
std::uint16_t ConvertExceptionToCode(const std::exception_ptr& e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ConvertExceptionToCode(ex);
  } catch (...) {
  }
  return kErrUnknownOSError;
}

// ---------------------------------------------------------------------------

void RunWithErrorEvent(const std::function<void()>& attempt, const TKDBErrorEvent& errorEvent,
                       std::uint8_t errorType, TKDBSessionManager* sessionManager,
                       TKDBDatabaseManager* databaseManager, TKDBCursor* cursor,
                       std::int32_t recordNumber, std::uint8_t* recordBuffer) {
  // Runs until attempt succeeds or an exception leaves. There is no limit on retries, so the event
  // must eventually stop asking for them, and attempt must be able to start over after a partial
  // failure.
  for (;;) {
    // Set anew on each pass, so an event that leaves the response alone means failure, even after
    // an earlier retry.
    std::uint8_t response = kErrorResponseFail;
    try {
      attempt();
      return;
    } catch (const std::exception& e) {
      if (!errorEvent) throw;
      errorEvent(errorType, sessionManager, databaseManager, cursor, recordNumber, recordBuffer, e,
                 response);
      if (response == kErrorResponseRetry) continue;
      if (response == kErrorResponseAbort) throw EAbort();
      // Fail, or any response value not handled above, passes on the original exception with its
      // full type, which throwing e by name would reduce to std::exception.
      throw;
    }
  }
}

}  // namespace kdb
