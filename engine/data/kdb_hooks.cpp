/*
 * Runs the engine's extension points: encryption, compression, full-text word splitting, custom
 * functions, triggers and errors. A callback that is set gets the work; without one, encryption
 * uses Blowfish, compression uses zlib, texts and words pass unfiltered and the triggers do
 * nothing. Trigger and error callbacks go through InsideEngine, which marks the session for the
 * length of the call. Compression failures become engine errors, text filter failures are
 * swallowed, and what a trigger throws reaches the caller. The last part turns a custom function's
 * variant result into the engine's byte form.
 */
#include "engine/data/kdb_hooks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/sql/kdb_expr_convert.h"

#include "engine/lib/kdb_blowfish.h"

namespace kdb {

// The code is the index into the table, so the order of the entries is fixed and a new type goes
// at the end: 5 is stCreateTable, 22 is stRestore, and 23 or more gives stUnknown.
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
  return code < std::size(kByCode) ? kByCode[code] : TSQLStatementType::stUnknown;
}

// ---------------------------------------------------------------------------
// Encryption

TKDBCryptoData TKDBEngineHooks::CryptoInit(const void* key, std::int32_t keyLen) const {
  // These bytes are the data argument of the block functions and CryptoReset. Their layout belongs
  // to whoever made them, and the built-in functions read them as a TBlowfishState, so the four
  // crypto callbacks have to be set together or not at all.
  TKDBCryptoData data;
  if (OnCryptoInit) {
    OnCryptoInit(key, keyLen, data);
    return data;
  }
  // The key schedule needs at least one key byte.
  if (!key || keyLen < 1) RaiseEngineError(kErrInvalidPassword);
  // The vector's storage comes from operator new, aligned for the state's words.
  data.assign(sizeof(TBlowfishState), 0);
  auto* state = new (data.data()) TBlowfishState;
  BlowfishInitKey(*state, key, static_cast<std::size_t>(keyLen));
  return data;
}

// Works on one 8-byte block in place. The chaining value lives in data and changes with each call,
// so blocks have to go through in order, and one state cannot serve two threads at once.
void TKDBEngineHooks::EncryptBlock(void* data, std::uint8_t* block) const {
  if (OnEncryptBlock) return OnEncryptBlock(data, block);
  BlowfishEncryptCBC(*static_cast<TBlowfishState*>(data), block, block);
}

void TKDBEngineHooks::DecryptBlock(void* data, std::uint8_t* block) const {
  if (OnDecryptBlock) return OnDecryptBlock(data, block);
  BlowfishDecryptCBC(*static_cast<TBlowfishState*>(data), block, block);
}

void TKDBEngineHooks::CryptoReset(void* data) const {
  if (OnCryptoReset) return OnCryptoReset(data);
  BlowfishResetChain(*static_cast<TBlowfishState*>(data));
}

// Encrypts whole 8-byte blocks in place and leaves a shorter tail as it is: of 20 bytes, 0 to 15
// change and 16 to 19 stay. A caller that needs the full buffer encrypted passes a multiple of 8.
void TKDBEngineHooks::Encrypt(void* data, void* buffer, std::size_t bufferSize) const {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  try {
    for (std::size_t at = 0; at + 8 <= bufferSize; at += 8) EncryptBlock(data, bytes + at);
  } catch (...) {
    // The chain is reset on failure too; otherwise the next buffer would continue from the middle
    // of this one and not decrypt.
    CryptoReset(data);
    throw;
  }
  CryptoReset(data);
}

// Mirrors Encrypt, tail rule included. Each Encrypt call begins a new chain, so decryption has to
// start at the same byte; started at a later block, it would get its first block wrong.
void TKDBEngineHooks::Decrypt(void* data, void* buffer, std::size_t bufferSize) const {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  try {
    for (std::size_t at = 0; at + 8 <= bufferSize; at += 8) DecryptBlock(data, bytes + at);
  } catch (...) {
    CryptoReset(data);
    throw;
  }
  CryptoReset(data);
}

// ---------------------------------------------------------------------------
// Compression

namespace {

void ZlibCompress(const std::uint8_t* in, std::uint32_t inBytes, std::uint8_t level, std::vector<std::uint8_t>& out) {
  // compressBound gives the worst case for this input, so the output cannot run out of room.
  // compress2 then sets size to the length used. A level outside 0 to 9 is refused by zlib and
  // ends in the exception.
  uLongf size = compressBound(inBytes);
  out.resize(size);
  if (compress2(out.data(), &size, in, inBytes, level) != Z_OK) throw std::runtime_error("deflate failed");
  out.resize(size);
}

void ZlibDecompress(const std::uint8_t* in, std::uint32_t inBytes, std::vector<std::uint8_t>& out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw std::runtime_error("inflate init failed");
  struct End {
    z_stream* zs;
    ~End() { inflateEnd(zs); }
  } end{&zs};
  zs.next_in = const_cast<Bytef*>(in);
  zs.avail_in = inBytes;
  // The unpacked length is not known here, so the size is a guess that doubles when full: 1000
  // bytes in start with 4000 out, then 8000; 10 bytes in start with the minimum of 256.
  out.assign(std::max<std::size_t>(inBytes * 4u, 256u), 0);
  for (;;) {
    // Set anew on each pass because resize may move the storage. total_out counts the bytes
    // written so far, so output resumes right after them.
    zs.next_out = out.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) {
      if (zs.avail_out == 0) out.resize(out.size() * 2);
      continue;
    }
    // Z_BUF_ERROR means that no progress was possible. With the output full, more room helps; with
    // room left, the input ended before the stream did, as with a cut-off or empty input, and
    // trying again would loop forever.
    if (rc == Z_BUF_ERROR && zs.avail_out == 0) {
      out.resize(out.size() * 2);
      continue;
    }
    // A damaged or cut-off stream.
    throw std::runtime_error("inflate failed");
  }
  out.resize(zs.total_out);
}

}  // namespace

std::vector<std::uint8_t> TKDBEngineHooks::Compress(const void* inBuffer, std::uint32_t inBytes,
                                                    std::uint8_t level) const {
  std::vector<std::uint8_t> out;
  try {
    const auto* in = static_cast<const std::uint8_t*>(inBuffer);
    if (OnCompress) OnCompress(in, inBytes, level, out);
    else ZlibCompress(in, inBytes, level, out);
  } catch (const std::exception&) {
    RaiseEngineError(kErrCompress);
  }
  return out;
}

std::vector<std::uint8_t> TKDBEngineHooks::Decompress(const void* inBuffer, std::uint32_t inBytes) const {
  // Reads what Compress made, so a custom OnCompress needs an OnDecompress that understands its
  // output. A standard exception from either route, a failed allocation included, becomes
  // kErrUncompress.
  std::vector<std::uint8_t> out;
  try {
    const auto* in = static_cast<const std::uint8_t*>(inBuffer);
    if (OnDecompress) OnDecompress(in, inBytes, out);
    else ZlibDecompress(in, inBytes, out);
  } catch (const std::exception&) {
    RaiseEngineError(kErrUncompress);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Full-text words

void TKDBEngineHooks::BuildWordList(const std::string& tableName, const std::string& fieldName,
                                    const char* wordBuffer, std::size_t wordBufferSize, TKDBLocaleStringList& wordList,
                                    const TKDBCharSet& spaceChars, const TKDBCharSet& includeChars,
                                    bool occurrences, bool partialWords) const {
  // Collects characters into word until a space character ends it. With the default sets,
  // "rock-n-roll" gives rock, n and roll because the hyphen is a space character, while "don't"
  // gives dont because the apostrophe is in neither set. With occurrences on, an entry's object is
  // the word's count; otherwise it is the offset of its first character, so "big red" stores 0 and
  // 4.
  wordList.Clear();
  std::string word;
  bool hasStart = false;
  std::uint32_t start = 0;

  auto finish = [&]() {
    bool include = true;
    TextIndexTokenFilter(tableName, fieldName, word, include);
    if (include) {
      if (occurrences) {
        const std::size_t at = wordList.Add(word);
        // Relies on Add returning the index of the entry already there for a repeated word. The
        // cap keeps the count within 16 bits.
        wordList.SetObject(at, std::min<intptr_t>(wordList.Objects(at) + 1, 65535));
      } else {
        wordList.Add(word, static_cast<intptr_t>(start));
      }
    }
    word.clear();
    hasStart = false;
    start = 0;
  };

  for (std::size_t i = 0; i < wordBufferSize; ++i) {
    const auto c = static_cast<unsigned char>(wordBuffer[i]);
    // With partialWords on, an asterisk belongs to the word even though the default space set
    // holds it, so "comp*" stays whole; otherwise it ends the word after comp.
    const bool star = partialWords && c == '*';
    if (!spaceChars.test(c) || star) {
      if (includeChars.test(c) || star) {
        // Characters past the limit are dropped, not carried into a new word, so long words that
        // differ only after it become equal.
        if (word.size() < kMaxTextIndexWordLength) word += static_cast<char>(c);
        if (!occurrences && !hasStart) {
          hasStart = true;
          start = static_cast<std::uint32_t>(i);
        }
      }
      // A character in neither set is dropped without ending the word.
    } else if (!word.empty()) {
      finish();
    }
  }
  if (!word.empty()) finish();
}

TKDBCharSet TKDBEngineHooks::GetDefaultTextIndexSpaceChars() {
  TKDBCharSet set;
  // Code 0 is in neither default set, so a zero byte in a text is dropped without ending the word
  // around it.
  for (int c = 1; c <= 32; ++c) set.set(static_cast<std::size_t>(c));
  for (unsigned char c : std::string("*+,-./:;<=>\\`")) set.set(c);
  return set;
}

TKDBCharSet TKDBEngineHooks::GetDefaultTextIndexIncludeChars() {
  TKDBCharSet set;
  for (int c = 'A'; c <= 'Z'; ++c) set.set(static_cast<std::size_t>(c));
  for (int c = 'a'; c <= 'z'; ++c) set.set(static_cast<std::size_t>(c));
  for (int c = '0'; c <= '9'; ++c) set.set(static_cast<std::size_t>(c));
  set.set('_');
  for (int c = 128; c <= 254; ++c) set.set(static_cast<std::size_t>(c));
  return set;
}

void TKDBEngineHooks::GetDefaultTextIndexParams(TKDBLocaleStringList& stopWordsList, TKDBCharSet& textSpaceChars,
                                                TKDBCharSet& textIncludeChars) {
  static const char* const kStopWords[] = {"A",  "AN", "AND", "BE",   "FOR",  "HOW",  "IN",   "IS",
                                           "IT", "OF", "ON",  "OR",   "THAT", "THE",  "THIS", "TO",
                                           "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
  stopWordsList.Reserve(std::size(kStopWords));
  for (const char* w : kStopWords) stopWordsList.Add(w);
  textSpaceChars = GetDefaultTextIndexSpaceChars();
  textIncludeChars = GetDefaultTextIndexIncludeChars();
}

std::string TKDBEngineHooks::TextIndexFilter(const std::string& tableName, const std::string& fieldName,
                                             const char* inBuffer, std::size_t inBytes) const {
  std::string text(inBuffer, inBytes);
  if (!OnTextIndexFilter) return text;
  // The callback works on a copy, so if it throws halfway the untouched text can still be
  // returned.
  try {
    std::string filtered = text;
    OnTextIndexFilter(tableName, fieldName, filtered);
    return filtered;
  } catch (...) {
    return text;
  }
}

void TKDBEngineHooks::TextIndexTokenFilter(const std::string& tableName, const std::string& fieldName,
                                           const std::string& textIndexToken, bool& include) const {
  include = true;
  if (!OnTextIndexTokenFilter) return;
  try {
    OnTextIndexTokenFilter(tableName, fieldName, textIndexToken, include);
  } catch (...) {
    // Set again because the callback may have cleared it before throwing; a failing filter keeps
    // the word.
    include = true;
  }
}

// ---------------------------------------------------------------------------
// Custom functions

void TKDBEngineHooks::LoadCustomFunctions() {
  // Cleared first and filled only after the count check, so a callback that throws or declares too
  // many leaves no custom functions. The two lookups below return pointers into this vector, which
  // a new load makes invalid.
  functions_.clear();
  if (!OnGetCustomFunctions) return;
  std::vector<TKDBFunctionDefinition> definitions;
  OnGetCustomFunctions(definitions);
  if (definitions.size() > kMaxFunctionDefinitions)
    throw EDatabaseError("Too many custom functions declared (at most 1023)");
  functions_ = std::move(definitions);
}

const TKDBFunctionDefinition* TKDBEngineHooks::GetFunctionDefinitionByPos(std::size_t functionIndex) const {
  // Positions count from 1: with three functions, 3 is functions_[2], while 0 and 4 give null.
  if (functionIndex == 0 || functionIndex > functions_.size()) return nullptr;
  return &functions_[functionIndex - 1];
}

const TKDBFunctionDefinition* TKDBEngineHooks::GetFunctionDefinitionByName(const std::string& name) const {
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
  if (result.Buffer.empty()) result.Size = 0;
  return result;
}

// ---------------------------------------------------------------------------
// Triggers

template <class F>
void TKDBEngineHooks::InsideEngine(TKDBSessionManager* sessionManager, F&& call) const {
  if (!MarkInsideEngine || !sessionManager) {
    call();
    return;
  }
  // Calls can nest. The outer one finds the mark off, sets it and clears it at the end; an inner
  // one on the same session finds it on and leaves it, so the session stays marked until the
  // outermost call ends.
  const bool wasInside = MarkInsideEngine(sessionManager, true);
  try {
    call();
  } catch (...) {
    if (!wasInside) MarkInsideEngine(sessionManager, false);
    throw;
  }
  if (!wasInside) MarkInsideEngine(sessionManager, false);
}

void TKDBEngineHooks::Trigger(std::uint8_t triggerType, TKDBSessionManager* sessionManager,
                              TKDBDatabaseManager* databaseManager, TKDBCursor* cursor, std::int32_t recordNumber,
                              std::uint8_t* recordBuffer, std::uint8_t* oldRecordBuffer) const {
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
  // Without a handler, response keeps the value the caller put in, so it must be set beforehand.
  if (!OnError) return;
  InsideEngine(sessionManager, [&] {
    OnError(errorType, sessionManager, databaseManager, cursor, recordNumber, recordBuffer, e, response);
  });
}

TKDBErrorEvent TKDBEngineHooks::ErrorEvent() const {
  // An empty function lets the caller see that there is no handler. The one returned below holds
  // this object's address and must not outlive it; it goes through Error so that the session is
  // marked.
  if (!OnError) return {};
  return [this](std::uint8_t errorType, TKDBSessionManager* sessionManager, TKDBDatabaseManager* databaseManager,
                TKDBCursor* cursor, std::int32_t recordNumber, std::uint8_t* recordBuffer, const std::exception& e,
                std::uint8_t& response) {
    Error(errorType, sessionManager, databaseManager, cursor, recordNumber, recordBuffer, e, response);
  };
}

void CallTriggerEvent(const std::function<void()>& event, std::uint16_t code, const std::string& tableName,
                      const std::string& databaseName) {
  try {
    event();
  } catch (const EKDBEngineError&) {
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
  // The declared size includes the closing zero, so a size of 21 keeps 20 characters. The test for
  // 0 avoids a write before the buffer.
  if (toType == 1 && toSize > 0) buffer[toSize - 1] = 0;
  return true;
}

}  // namespace

void BuildCustomFunctionParams(TKDBParams& params, std::uint16_t inParamCount,
                               const TKDBParamDefinition* inParamDefinitions, const std::uint8_t* inRecordBuffer) {
  params.UnpackParams(inParamCount, inParamDefinitions, inRecordBuffer);
}

namespace {

// Lowest byte first whatever the machine: 0x0102 in two bytes is 02 01. Negative values arrive
// sign-extended, so -2 is FE FF.
void PutLE(std::uint8_t* p, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// BLOBs and long texts are copied as they are; other values are first written in an engine type
// that suits their kind and then converted to the declared one. An empty result stands for NULL,
// and a value that cannot be converted gives the same.
TKDBFunctionResult MarshalCustomFunctionResult(const TKDBVariant& value, std::uint8_t resultDataType,
                                               std::uint8_t resultSubType) {
  TKDBFunctionResult result;
  if (value.IsEmptyOrNull()) return result;

  const bool isText = value.kind() == TKDBVariant::vkString;
  // BLOB results, and texts too long for a string value, travel as bytes.
  if (resultDataType == 3 || (resultDataType == 1 && isText && value.ToString().size() > 512)) {
    if (!isText) return result;
    const std::string text = value.ToString();
    // With the zero, "abc" gives 4 bytes, without it 3. An empty text without the zero leaves an
    // empty buffer, the same result as for a null value.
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
  // The type and size chosen here describe the bytes in buffer, not the declared result: an
  // integer 42 for a result declared as type 7 is stored as type 6 in 4 bytes and becomes an
  // 8-byte double in the conversion below.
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
  if (!ConvertResultValue(type, size, resultDataType, toSize, buffer.data())) return result;
  result.Buffer = std::move(buffer);
  // The buffer keeps its 513 bytes; Size tells how many of them count.
  result.Size = toSize;
  return result;
}

}  // namespace kdb
