/*
 * Routes engine events and custom SQL function calls to handlers held in optional slots, and turns
 * what those handlers give back into forms the engine can use. The function list has to be loaded
 * before lookups by position or name find anything, and pointers from those lookups lead into that
 * list. Triggers, statement notices and errors share one wrapper that marks the session as busy
 * inside a callback; custom function calls carry no session and run without the mark. The free
 * functions at the end serve the handler side: they wrap foreign exceptions as engine errors,
 * unpack call arguments and encode a variant result as typed bytes.
 */
#include "engine/data/kdb_engine_hooks.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/kdb_numbers.h"
#include "engine/storage/kdb_data_convert.h"
#include "engine/storage/kdb_data_values.h"

namespace kdb {

// The position in the table is the internal code, which is numbered differently from the enum, so
// a plain cast would give wrong kinds for codes 6 to 17. Code 6, for example, yields stAlterTable,
// whose enum value is 7, while stCreateIndex, enum value 6, sits at code 16.
TSQLStatementType SQLStatementTypeFromCode(std::uint8_t code) {
  static constexpr TSQLStatementType kByCode[] = {
      TSQLStatementType::stUnknown,          TSQLStatementType::stSelect,
      TSQLStatementType::stInsert,           TSQLStatementType::stUpdate,
      TSQLStatementType::stDelete,           TSQLStatementType::stCreateTable,
      TSQLStatementType::stAlterTable,       TSQLStatementType::stEmptyTable,
      TSQLStatementType::stOptimizeTable,    TSQLStatementType::stExportTable,
      TSQLStatementType::stImportTable,      TSQLStatementType::stVerifyTable,
      TSQLStatementType::stRepairTable,      TSQLStatementType::stUpgradeTable,
      TSQLStatementType::stDropTable,        TSQLStatementType::stRenameTable,
      TSQLStatementType::stCreateIndex,      TSQLStatementType::stDropIndex,
      TSQLStatementType::stStartTransaction, TSQLStatementType::stRollbackTransaction,
      TSQLStatementType::stCommitTransaction, TSQLStatementType::stBackup,
      TSQLStatementType::stRestore,
  };
  // The table has 23 entries, so codes from 23 up fall back to stUnknown instead of reading past
  // its end.
  return code < std::size(kByCode) ? kByCode[code] : TSQLStatementType::stUnknown;
}

// ---------------------------------------------------------------------------
// Custom functions

void TKDBEngineHooks::LoadCustomFunctions() {
  // Cleared before anything can fail: with no slot, a handler that throws, or too long a list, no
  // functions remain from an earlier load.
  functions_.clear();
  if (!OnGetCustomFunctions) return;
  std::vector<TKDBFunctionDefinition> definitions;
  OnGetCustomFunctions(definitions);
  if (definitions.size() > kMaxFunctionDefinitions)
    throw EDatabaseError("Too many custom functions declared (at most 1023)");
  // Replaces the list's storage, so definition pointers handed out before a reload must not be
  // kept.
  functions_ = std::move(definitions);
}

const TKDBFunctionDefinition* TKDBEngineHooks::GetFunctionDefinitionByPos(std::size_t functionIndex) const {
  // The index is unsigned, so 0 needs its own test: the subtraction below would wrap around to a
  // huge position.
  if (functionIndex == 0 || functionIndex > functions_.size()) return nullptr;
  return &functions_[functionIndex - 1];
}

const TKDBFunctionDefinition* TKDBEngineHooks::GetFunctionDefinitionByName(const std::string& name) const {
  // A linear search in load order, which is why the earlier of two names differing only in case
  // hides the later one.
  for (const TKDBFunctionDefinition& d : functions_)
    if (CompareNamesNoCase(d.FunctionName, name) == 0) return &d;
  return nullptr;
}

TKDBFunctionResult TKDBEngineHooks::CustomFunction(const std::string& functionName, std::uint16_t inParamCount,
                                                   const TKDBParamDefinition* inParamDefinitions,
                                                   const std::uint8_t* inRecordBuffer, std::uint8_t resultDataType,
                                                   std::uint8_t resultSubType) const {
  TKDBFunctionResult result;
  if (OnCustomFunction)
    OnCustomFunction(functionName, inParamCount, inParamDefinitions, inRecordBuffer, resultDataType,
                     resultSubType, result);
  // An empty buffer is what marks NULL, so a size the handler set without supplying bytes is reset
  // to agree with it.
  if (result.Buffer.empty()) result.Size = 0;
  return result;
}

// ---------------------------------------------------------------------------
// Triggers

template <class F>
void TKDBEngineHooks::InsideEngine(TKDBSessionManager* sessionManager, F&& call) const {
  // Without a session or an installed marker there is nothing to mark, yet the callback still has
  // to run.
  if (!MarkInsideEngine || !sessionManager) {
    call();
    return;
  }
  // The previous mark decides who clears it. If a trigger's handler causes a second trigger on the
  // same session, the inner call gets true back and leaves the mark alone; the outer one got false
  // and clears it when it ends. Clearing it in the inner call would leave the rest of the outer
  // handler unmarked.
  const bool wasInside = MarkInsideEngine(sessionManager, true);
  try {
    call();
  } catch (...) {
    // The mark must also come off when the handler throws, or the session would stay marked after
    // the callback has ended.
    if (!wasInside) MarkInsideEngine(sessionManager, false);
    throw;
  }
  if (!wasInside) MarkInsideEngine(sessionManager, false);
}

void TKDBEngineHooks::Trigger(std::uint8_t triggerType, TKDBSessionManager* sessionManager,
                              TKDBDatabaseManager* databaseManager, TKDBCursor* cursor, std::int32_t recordNumber,
                              std::uint8_t* recordBuffer, std::uint8_t* oldRecordBuffer) const {
  // Tested before the wrapper, so an empty slot costs no marking. The record buffers go out as
  // writable pointers, so the caller sees whatever the handler writes into them.
  if (!OnTrigger) return;
  InsideEngine(sessionManager, [&] {
    OnTrigger(triggerType, sessionManager, databaseManager, cursor, recordNumber, recordBuffer, oldRecordBuffer);
  });
}

void TKDBEngineHooks::TransactionTrigger(std::uint8_t triggerType, TKDBSessionManager* sessionManager,
                                         TKDBDatabaseManager* databaseManager,
                                         const std::vector<std::string>* tables) const {
  if (!OnTransactionTrigger) return;
  InsideEngine(sessionManager, [&] { OnTransactionTrigger(triggerType, sessionManager, databaseManager, tables); });
}

void TKDBEngineHooks::SQLTrigger(TKDBSessionManager* sessionManager, TKDBDatabaseManager* databaseManager,
                                 std::uint8_t statementType, const std::string& sql, double executionTime,
                                 std::int32_t rowsAffected) const {
  if (!OnSQLTrigger) return;
  InsideEngine(sessionManager, [&] {
    OnSQLTrigger(sessionManager, databaseManager, statementType, sql, executionTime, rowsAffected);
  });
}

void TKDBEngineHooks::Error(std::uint8_t errorType, TKDBSessionManager* sessionManager,
                            TKDBDatabaseManager* databaseManager, TKDBCursor* cursor, std::int32_t recordNumber,
                            std::uint8_t* recordBuffer, const std::exception& e, std::uint8_t& response) const {
  // With no handler, response keeps the value the caller put in it, so the caller must set its
  // default beforehand.
  if (!OnError) return;
  InsideEngine(sessionManager, [&] {
    OnError(errorType, sessionManager, databaseManager, cursor, recordNumber, recordBuffer, e, response);
  });
}

TKDBErrorEvent TKDBEngineHooks::ErrorEvent() const {
  if (!OnError) return {};
  // Goes through Error rather than handing out OnError itself, so the session gets marked here
  // too. The lambda holds this, so the hooks object must outlive the returned function.
  return [this](std::uint8_t errorType, TKDBSessionManager* sessionManager, TKDBDatabaseManager* databaseManager,
                TKDBCursor* cursor, std::int32_t recordNumber, std::uint8_t* recordBuffer, const std::exception& e,
                std::uint8_t& response) {
    Error(errorType, sessionManager, databaseManager, cursor, recordNumber, recordBuffer, e, response);
  };
}

void CallTriggerEvent(const std::function<void()>& event, std::uint16_t code, const std::string& tableName,
                      const std::string& databaseName) {
  try {
    // An empty event throws std::bad_function_call here, which is then wrapped like any other
    // standard exception.
    event();
  } catch (const EKDBEngineError&) {
    // This clause has to come before the general one, because handlers are tried in order and an
    // engine error should keep its own code and context.
    throw;
  } catch (const std::exception& e) {
    TKDBErrorContext context;
    context.TableName = tableName;
    context.DatabaseName = databaseName;
    context.Message = e.what();
    RaiseEngineError(code, context);
  }
}

// ---------------------------------------------------------------------------
// The component's custom function handler

namespace {

// Converts a function result in place to the declared type (4 decimals on
// both sides); a text is cut to the declared size.
bool ConvertResultValue(std::uint8_t fromType, std::uint16_t fromSize, std::uint8_t toType, std::uint16_t toSize,
                        std::uint8_t* buffer) {
  if (!ConvertDataValue(fromType, fromSize, 4, buffer, 4, toSize, toType)) return false;
  // The declared size counts the terminator: with a size of 20, byte 19 is set to zero and at most
  // 19 characters remain. The test for 0 avoids writing in front of the buffer.
  if (toType == 1 && toSize > 0) buffer[toSize - 1] = 0;
  return true;
}

}  // namespace

void BuildCustomFunctionParams(TKDBParams& params, std::uint16_t inParamCount,
                               const TKDBParamDefinition* inParamDefinitions, const std::uint8_t* inRecordBuffer) {
  params.UnpackParams(inParamCount, inParamDefinitions, inRecordBuffer);
}

namespace {

void PutLE(std::uint8_t* p, std::uint64_t v, int bytes) {
  // Shifting gives low byte first on any host. Negative numbers arrive as two's complement, so -2
  // in two bytes becomes FE FF.
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

TKDBFunctionResult MarshalCustomFunctionResult(const TKDBVariant& value, std::uint8_t resultDataType,
                                               std::uint8_t resultSubType) {
  TKDBFunctionResult result;
  if (value.IsEmptyOrNull()) return result;

  const bool isText = value.kind() == TKDBVariant::vkString;
  // BLOB results, and texts too long for a string value, travel as bytes.
  if (resultDataType == 3 || (resultDataType == 1 && isText && value.ToString().size() > 512)) {
    // Only type 3 can get here without a text, and such a value is answered as NULL rather than
    // converted.
    if (!isText) return result;
    const std::string text = value.ToString();
    // The terminator is counted in Size: a 600-character text for type 1 gives 601. It also keeps
    // an empty text apart from NULL, since one byte remains in the buffer; without it the buffer
    // stays empty and reads as NULL.
    const bool zeroTerminated = resultDataType == 1 || resultSubType == 22;
    result.Buffer.assign(text.begin(), text.end());
    if (zeroTerminated) result.Buffer.push_back(0);
    result.Size = static_cast<std::uint32_t>(result.Buffer.size());
    if (result.Buffer.empty()) result.Size = 0;
    return result;
  }

  std::vector<std::uint8_t> buffer(513, 0);
  std::uint8_t type = 0;
  std::uint16_t size = 0;
  // Each case writes the value in the engine type closest to the variant's own kind, whatever type
  // was declared; the conversion comes afterwards. An integer 7 for a result declared as type 7 is
  // first stored as type 6, bytes 07 00 00 00, and then converted to an 8-byte double.
  switch (value.kind()) {
    case TKDBVariant::vkSmallInt: case TKDBVariant::vkByte:
      type = 5, size = 2;
      PutLE(buffer.data(), static_cast<std::uint64_t>(value.ToInt64()), 2);
      break;
    case TKDBVariant::vkInteger:
      type = 6, size = 4;
      PutLE(buffer.data(), static_cast<std::uint64_t>(value.ToInt64()), 4);
      break;
    case TKDBVariant::vkSingle: case TKDBVariant::vkDouble: {
      type = 7, size = 8;
      const double d = value.ToDouble();
      std::memcpy(buffer.data(), &d, 8);
      break;
    }
    case TKDBVariant::vkCurrency:
      type = 8, size = 34;
      CurrencyUnitsToEngineBCD(value.ToCurrencyUnits(), buffer.data());
      break;
    case TKDBVariant::vkDateTime: {
      type = 11, size = 8;
      const double ms = DateTimeToEngineTimeStamp(value.ToDateTime());
      std::memcpy(buffer.data(), &ms, 8);
      break;
    }
    case TKDBVariant::vkBoolean:
      type = 4, size = 2;
      PutLE(buffer.data(), NormalizeBoolean(value.ToBoolean() ? 1 : 0), 2);
      break;
    case TKDBVariant::vkInt64:
      type = 18, size = 8;
      PutLE(buffer.data(), static_cast<std::uint64_t>(value.ToInt64()), 8);
      break;
    case TKDBVariant::vkString: {
      const std::string text = value.ToString();
      type = 1, size = static_cast<std::uint16_t>(text.size() + 1);
      std::memcpy(buffer.data(), text.data(), text.size());
      break;
    }
    default:
      return result;  // a kind without an engine form: NULL
  }

  const auto toSize = static_cast<std::uint16_t>(DefaultDataTypeSize(resultDataType, resultSubType));
  // The buffer is moved into the result only after this succeeds, so a failed conversion returns
  // the still empty result, which means NULL.
  if (!ConvertResultValue(type, size, resultDataType, toSize, buffer.data())) return result;
  result.Buffer = std::move(buffer);
  // The moved buffer keeps its full working length of 513 bytes, so here Size, not Buffer.size(),
  // tells how many bytes belong to the value.
  result.Size = toSize;
  return result;
}

}  // namespace kdb
