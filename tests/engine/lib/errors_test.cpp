/*
 * Pins how engine errors are raised, worded and handled. RaiseEngineError turns a code and a
 * context of names into an EKDBEngineError and records the same error in EngineErrorState, so the
 * tests look at both. An operating system error is first noted through OSError and then picked up
 * by the next raise, which makes the order of those two calls matter. The last tests drive
 * RunWithErrorEvent, where a callback decides whether a failed operation is repeated, given up
 * silently or passed on to the caller.
 */
#include "engine/lib/kdb_errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace kdb {
namespace {

// Returns a copy of the raised error so that tests can inspect it after the handler has ended. The
// raise also updates EngineErrorState, so a test that wants the state of one error must read it
// before calling Catch again.
EKDBEngineError Catch(std::uint16_t code, const TKDBErrorContext& context) {
  try {
    RaiseEngineError(code, context);
  } catch (const EKDBEngineError& e) {
    return e;
  }
  // Reached only if the raise came back. The error with code 0 merely satisfies the return type;
  // the failure is already recorded.
  ADD_FAILURE() << "RaiseEngineError returned";
  return EKDBEngineError(0, {});
}

TEST(EngineErrors, DuplicateKeyCarriesCodeNamesAndFilledMessage) {
  // Context members not named here keep their defaults. Designated initializers must follow the
  // order in which the members are declared, which is why TableName comes before IndexName
  // although the message names the index first.
  EKDBEngineError e = Catch(kErrKeyViolation, {.TableName = "inv", .IndexName = "Primary"});
  EXPECT_EQ(e.ErrorCode(), 9729);
  EXPECT_EQ(e.ErrorIndexName(), "Primary");
  EXPECT_EQ(e.ErrorTableName(), "inv");
  EXPECT_STREQ(e.what(), "KDB Engine Error # 9729 Duplicate key found in the index 'Primary' of the table 'inv'");
  EXPECT_EQ(EngineErrorState().LastError().Number, 9729);
}

TEST(EngineErrors, MessagesFillPlaceholdersInTableOrder) {
  struct Case {
    std::uint16_t code;
    TKDBErrorContext context;
    const char* message;
  };
  // Each text picks the names it needs in its own order: code 10023 takes field, index, table.
  // Names that a text has no place for are dropped without complaint, as with "ignored" and the
  // out-of-memory case. A number code gets the general text when it isn't known, as 16000 does.
  const Case cases[] = {
      {kErrRecordLocked, {.TableName = "inv"}, "KDB Engine Error # 10258 Cannot lock record in the table 'inv'"},
      {kErrRecordChanged, {.TableName = "Nums"},
       "KDB Engine Error # 8708 Record has been changed or deleted by another user, session, or table cursor in the table 'Nums'"},
      {kErrInvalidIndexFieldNumber, {.TableName = "t", .FieldName = "3", .IndexName = "ByName"},
       "KDB Engine Error # 10023 Invalid field number '3' specified in the index 'ByName' for the table 't'"},
      {kErrRequiredField, {.TableName = "pat", .FieldName = "Phone"},
       "KDB Engine Error # 9732 A value must be provided for the field 'Phone' in the table 'pat'"},
      {kErrDatabaseFull, {.DatabaseName = "/data", .TableName = "ignored"},
       "KDB Engine Error # 9480 The database '/data' is full and cannot contain any more tables"},
      {kErrFilterError, {.TableName = "inv", .Message = "Expected expression", .Line = 1, .Column = 12},
       "KDB Engine Error # 10051 Filter error for the table 'inv' - Expected expression at line 1, column 12"},
      {kErrSQLParse, {.Message = "Unexpected token", .Line = 3, .Column = 7},
       "KDB Engine Error # 11949 SQL parsing error - Unexpected token at line 3, column 7"},
      {kErrTransactionTriggerError, {.DatabaseName = "vovovovav", .Message = "boom"},
       "KDB Engine Error # 11315 An error occurred during a transaction trigger on the database 'vovovovav' - boom"},
      {kErrLockSession, {.SessionID = 7}, "KDB Engine Error # 10243 Cannot lock the session (ID: 7)"},
      {kErrOutOfMemory, {.DatabaseName = "d", .TableName = "t", .FieldName = "f", .IndexName = "i"},
       "KDB Engine Error # 11016 There is insufficient operating system memory available for the current operation"},
      {kErrUncompress, {}, "KDB Engine Error # 15002 Error uncompressing data"},
      {16000, {.TableName = "x"}, "KDB Engine Error # 16000 An unknown error occurred"},
  };
  for (const Case& c : cases) {
    EKDBEngineError e = Catch(c.code, c.context);
    EXPECT_EQ(e.ErrorCode(), c.code);
    EXPECT_EQ(e.Message(), c.message);
  }
}

// Engine code joins a folder it was given in the native form and a file name
// with "\\"; messages show every file and folder in the native form alone.
// The context keeps the names as they were raised.
TEST(EngineErrors, MessagesNameFilesAndFoldersInTheNativeForm) {
  struct Case {
    std::uint16_t code;
    TKDBErrorContext context;
    const char* message;
  };
  // In the source "\\" is a single backslash, so the first name mixes both separators. A leading
  // backslash is turned as well, and a plain table name passes through unchanged.
  const Case cases[] = {
      {kErrFileNotFound, {.TableName = "/srv/shop\\orders.dat"},
       "KDB Engine Error # 11010 Table or backup file '/srv/shop/orders.dat' does not exist"},
      {kErrAccessDenied, {.TableName = "\\srv\\shop\\kdb.lck"},
       "KDB Engine Error # 11013 Access denied to table or backup file '/srv/shop/kdb.lck'"},
      {kErrLockFileWriteLock, {.DatabaseName = "\\srv\\shop"},
       "KDB Engine Error # 10223 Cannot write lock the lock file for the database '/srv/shop'"},
      {kErrRecordLocked, {.TableName = "orders"},
       "KDB Engine Error # 10258 Cannot lock record in the table 'orders'"},
  };
  for (const Case& c : cases) {
    EKDBEngineError e = Catch(c.code, c.context);
    EXPECT_EQ(e.Message(), c.message);
    // The fields are compared with the names as given, backslashes included, so code that opens or
    // matches a file by them sees what the raiser passed.
    EXPECT_EQ(e.ErrorTableName(), c.context.TableName);
    EXPECT_EQ(e.ErrorDatabaseName(), c.context.DatabaseName);
  }
}

// A named constant doesn't guarantee a text of its own. The general message then says nothing
// about the cause, so a handler has to read ErrorMessage to find it.
TEST(EngineErrors, CodeWithoutEntryKeepsItsContextNames) {
  EKDBEngineError e = Catch(kErrSQLTriggerError, {.TableName = "t", .Message = "trigger says no"});
  EXPECT_EQ(e.Message(), "KDB Engine Error # 11316 An unknown error occurred");
  EXPECT_EQ(e.ErrorMessage(), "trigger says no");
  EXPECT_EQ(e.ErrorTableName(), "t");
}

TEST(EngineErrors, LongNamesCutTheTextButNotTheFields) {
  const std::string longName(300, 'a');
  EKDBEngineError e = Catch(kErrRecordChanged, {.TableName = longName});
  const std::string prefix = "KDB Engine Error # 8708 ";
  ASSERT_EQ(e.Message().compare(0, prefix.size(), prefix), 0);
  // The limit of 254 characters applies to the filled text without the "KDB Engine Error # 8708 "
  // in front. The name alone has 300, so the cut is certain to happen.
  EXPECT_EQ(e.Message().size() - prefix.size(), 254u);
  EXPECT_EQ(e.ErrorTableName(), longName);

  char buffer[255];
  // Filling with a nonzero byte makes the length check depend on the terminator that
  // GetErrorString writes, not on a zero that happened to be there.
  std::memset(buffer, 'z', sizeof buffer);
  // No context is passed, yet the text reaches full length: the names come from the error raised
  // last, here the one with the 300-character table name.
  EngineErrorState().GetErrorString(kErrRecordChanged, buffer);
  EXPECT_EQ(std::strlen(buffer), 254u);
}

TEST(EngineErrors, SecondErrorCarriesNothingOfTheFirst) {
  // Sets every kind of detail the checks below look for, so a value left behind in the recorded
  // state would show up in the second error, which names just a table.
  Catch(kErrFilterError, {.DatabaseName = "db", .TableName = "a", .FieldName = "f", .IndexName = "i",
                          .Message = "m", .Line = 4, .Column = 5, .SessionID = 9});
  EKDBEngineError e = Catch(kErrBOF, {.TableName = "b"});
  EXPECT_EQ(e.ErrorTableName(), "b");
  EXPECT_EQ(e.ErrorDatabaseName(), "");
  EXPECT_EQ(e.ErrorFieldName(), "");
  EXPECT_EQ(e.ErrorIndexName(), "");
  EXPECT_EQ(e.ErrorMessage(), "");
  EXPECT_EQ(e.ErrorLine(), 0);
  EXPECT_EQ(e.ErrorColumn(), 0);
  EXPECT_EQ(EngineErrorState().LastError().Context.SessionID, 0);
}

TEST(EngineErrors, OSErrorMapsErrnoAndIsConsumedByTheNextRaise) {
  // The directory doesn't exist, so open fails and leaves ENOENT in errno.
  ASSERT_EQ(::open("/nonexistent-dir-kdb/none.dat", O_RDONLY), -1);
  // Without an argument, OSError works from errno, so it belongs directly after the failed call,
  // before another library call can overwrite it. It returns the engine code and keeps the number
  // for the next raise.
  EXPECT_EQ(EngineErrorState().OSError(), kErrFileNotFound);
  EKDBEngineError e = Catch(kErrFileNotFound, {.TableName = "none.dat"});
  EXPECT_EQ(e.OSErrorCode(), ENOENT);
  // Has to be read before the next Catch, which replaces the last error.
  EXPECT_EQ(EngineErrorState().LastError().OSNumber, ENOENT);
  // Consumed: the next error carries no OS number.
  EXPECT_EQ(Catch(kErrBOF, {}).OSErrorCode(), 0);

  // This form takes the number directly instead of errno. EIO has no engine code of its own, so
  // the message has to show the raw number, 5.
  EXPECT_EQ(EngineErrorState().OSError(EIO), kErrUnknownOSError);
  e = Catch(kErrUnknownOSError, {.TableName = "inv.dat"});
  EXPECT_EQ(e.Message(), "KDB Engine Error # 11047 An unknown operating system error 5 occurred with the table or backup file 'inv.dat'");

  // Several numbers share a code: a missing file and a bad path component both count as not found,
  // and EEXIST counts as access denied. EIO and ENOSPC show the fallback, 11047.
  const std::pair<int, std::uint16_t> mapping[] = {
      {ENOENT, 11010}, {ENOTDIR, 11010}, {EMFILE, 11012}, {ENFILE, 11012}, {EACCES, 11013},
      {EPERM, 11013},  {EEXIST, 11013},  {EBADF, 11014},  {ENOMEM, 11016}, {ENODEV, 11023},
      {EXDEV, 11025},  {EIO, 11047},     {ENOSPC, 11047},
  };
  for (auto [os, code] : mapping) EXPECT_EQ(OSErrorToEngineCode(os), code) << os;
}

TEST(EngineErrors, ConvertExceptionToCodeCountsForeignExceptionsAsUnknownOSError) {
  EXPECT_EQ(ConvertExceptionToCode(Catch(kErrRecordNotFound, {})), kErrRecordNotFound);
  // Only engine errors carry a code. Other exceptions, including the database layer's own
  // EDatabaseError, become the unknown operating system error.
  EXPECT_EQ(ConvertExceptionToCode(std::domain_error("division by zero")), kErrUnknownOSError);
  EXPECT_EQ(ConvertExceptionToCode(EDatabaseError("x")), kErrUnknownOSError);
  // An int isn't a std::exception, so it can be passed only as an exception_ptr. The last case
  // shows that an engine error inside such a pointer still gives its own code.
  EXPECT_EQ(ConvertExceptionToCode(std::make_exception_ptr(42)), kErrUnknownOSError);
  EXPECT_EQ(ConvertExceptionToCode(std::make_exception_ptr(Catch(kErrReadError, {}))), kErrReadError);
}

TEST(EngineErrors, TableHoldsEveryCodeWithAText) {
  int local = 0, remote = 0;
  // The counter is an int on purpose: a 16-bit one would wrap to 0 before reaching 65536 and the
  // loop would not end. Code 0 is left out.
  for (int code = 1; code < 65536; ++code) {
    if (!ErrorFormat(static_cast<std::uint16_t>(code))) continue;
    (IsRemoteErrorCode(static_cast<std::uint16_t>(code)) ? remote : local)++;
  }
  // The counts guard against entries lost or added by accident; a deliberate change to the table
  // has to change them too.
  EXPECT_EQ(local, 81);
  EXPECT_EQ(remote, 31);
}

TEST(EngineErrors, ConcurrentRaisesEachCarryTheirOwnContext) {
  // The threads only count, and the single check comes after the join, so a broken state gives one
  // failure instead of thousands of mixed ones.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop goes on changing it while the thread runs. The counter can be
    // taken by reference, since the threads are joined before it goes out of scope.
    threads.emplace_back([t, &mismatches] {
      const std::string table = "table" + std::to_string(t);
      for (int i = 0; i < 2000; ++i) {
        try {
          RaiseEngineError(kErrRecordLocked, {.TableName = table, .SessionID = t});
        } catch (const EKDBEngineError& e) {
          // Checks the field and the finished text, because a context mixed up between threads
          // could spoil either one alone.
          if (e.ErrorTableName() != table || e.Message() != "KDB Engine Error # 10258 Cannot lock record in the table '" + table + "'")
            ++mismatches;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// The error event protocol of record changes.
TEST(EngineErrorEvent, RetryRunsTheOperationAgainUntilTheEventFails) {
  int attempts = 0;
  // Two retries and then a fail mean three runs: the first attempt and one for each retry. After
  // the fail the last exception reaches the caller.
  std::vector<std::uint8_t> answers = {kErrorResponseRetry, kErrorResponseRetry, kErrorResponseFail};
  std::size_t asked = 0;
  std::vector<std::uint8_t> responsesSeenOnEntry;
  TKDBErrorEvent event = [&](std::uint8_t type, TKDBSessionManager*, TKDBDatabaseManager*, TKDBCursor*,
                             std::int32_t recordNumber, std::uint8_t*, const std::exception& e,
                             std::uint8_t& response) {
    EXPECT_EQ(type, kErrorTypeUpdate);
    EXPECT_EQ(recordNumber, 12);
    EXPECT_EQ(ConvertExceptionToCode(e), kErrRecordLocked);
    // Recorded before the answer is written, to show that each call starts from 0. Otherwise an
    // earlier retry would still be in place when a callback leaves the response alone.
    responsesSeenOnEntry.push_back(response);
    response = answers[asked++];
  };
  try {
    RunWithErrorEvent([&] { ++attempts; RaiseTableError(kErrRecordLocked, "inv"); }, event,
                      kErrorTypeUpdate, nullptr, nullptr, nullptr, 12, nullptr);
    // Returning normally after a fail answer would hide the error from the caller.
    FAIL() << "expected the last exception";
  } catch (const EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrRecordLocked);
  }
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(responsesSeenOnEntry, (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(EngineErrorEvent, AbortEndsSilentlyAndRetrySucceedsWhenTheCauseIsGone) {
  TKDBErrorEvent abort = [](std::uint8_t, TKDBSessionManager*, TKDBDatabaseManager*, TKDBCursor*,
                            std::int32_t, std::uint8_t*, const std::exception&,
                            std::uint8_t& response) { response = kErrorResponseAbort; };
  // Abort swaps the engine error for EAbort, so the caller can stop without showing a message.
  EXPECT_THROW(RunWithErrorEvent([] { RaiseTableError(kErrKeyViolation, "t"); }, abort, kErrorTypeInsert,
                                 nullptr, nullptr, nullptr, -1, nullptr),
               EAbort);

  int attempts = 0;
  TKDBErrorEvent retry = [](std::uint8_t, TKDBSessionManager*, TKDBDatabaseManager*, TKDBCursor*,
                            std::int32_t, std::uint8_t*, const std::exception&,
                            std::uint8_t& response) { response = kErrorResponseRetry; };
  // The callback always answers retry, so the loop ends only because the operation does: it fails
  // on runs 1 and 2 and succeeds on run 3, after which the call returns normally.
  RunWithErrorEvent([&] { if (++attempts < 3) RaiseTableError(kErrRecordLocked, "t"); }, retry,
                    kErrorTypeDelete, nullptr, nullptr, nullptr, 3, nullptr);
  EXPECT_EQ(attempts, 3);

  // Without an event the failure passes unchanged; other throwables are not offered to it.
  EXPECT_THROW(RunWithErrorEvent([] { RaiseTableError(kErrRecordLocked, "t"); }, {}, kErrorTypeInsert,
                                 nullptr, nullptr, nullptr, -1, nullptr),
               EKDBEngineError);
  // The retry callback is passed on purpose: if the int were offered to it, the operation would be
  // repeated forever. Instead the int leaves at once with its type unchanged.
  EXPECT_THROW(RunWithErrorEvent([] { throw 5; }, retry, kErrorTypeInsert, nullptr, nullptr, nullptr, -1,
                                 nullptr),
               int);
}

}  // namespace
}  // namespace kdb
