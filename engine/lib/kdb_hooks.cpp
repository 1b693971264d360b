/*
 * Default encryption, compression and full-text word splitting for stored data, where a callback
 * that is set takes the place of the built-in code for its step. CryptoInit makes the cipher
 * state, Encrypt and Decrypt run it over a buffer in 8-byte blocks, and CryptoReset ends each
 * buffer. Failures of Compress and Decompress reach the caller as engine errors. BuildWordList
 * cuts text into words and passes each through TextIndexTokenFilter before listing it; exceptions
 * from the two text callbacks are swallowed.
 */
#include "engine/lib/kdb_hooks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_numbers.h"

#include "engine/lib/kdb_blowfish.h"

namespace kdb {

// ---------------------------------------------------------------------------
// Encryption

TKDBCryptoData TKDBStorageHooks::CryptoInit(const void* key, std::int32_t keyLen) const {
  TKDBCryptoData data;
  // The callback fills data in its own layout, while the built-in block and reset routines cast
  // that memory to TBlowfishState. The crypto callbacks therefore have to be set as a group.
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

void TKDBStorageHooks::EncryptBlock(void* data, std::uint8_t* block) const {
  if (OnEncryptBlock) return OnEncryptBlock(data, block);
  BlowfishEncryptCBC(*static_cast<TBlowfishState*>(data), block, block);
}

void TKDBStorageHooks::DecryptBlock(void* data, std::uint8_t* block) const {
  if (OnDecryptBlock) return OnDecryptBlock(data, block);
  BlowfishDecryptCBC(*static_cast<TBlowfishState*>(data), block, block);
}

void TKDBStorageHooks::CryptoReset(void* data) const {
  if (OnCryptoReset) return OnCryptoReset(data);
  BlowfishResetChain(*static_cast<TBlowfishState*>(data));
}

// Works in place. Only whole blocks are processed: with 20 bytes the loop runs at 0 and 8, and
// bytes 16 to 19 stay as they were.
void TKDBStorageHooks::Encrypt(void* data, void* buffer, std::size_t bufferSize) const {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  try {
    for (std::size_t at = 0; at + 8 <= bufferSize; at += 8) EncryptBlock(data, bytes + at);
  } catch (...) {
    // Reset on failure too, so a buffer abandoned halfway does not carry its chain into the next
    // one.
    CryptoReset(data);
    throw;
  }
  CryptoReset(data);
}

void TKDBStorageHooks::Decrypt(void* data, void* buffer, std::size_t bufferSize) const {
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
  // compressBound gives the worst-case size, so the output fits in one call; compress2 then sets
  // size to the bytes written. A level above 9 is rejected by zlib and ends as kErrCompress.
  uLongf size = compressBound(inBytes);
  out.resize(size);
  if (compress2(out.data(), &size, in, inBytes, level) != Z_OK) throw std::runtime_error("deflate failed");
  out.resize(size);
}

void ZlibDecompress(const std::uint8_t* in, std::uint32_t inBytes, std::vector<std::uint8_t>& out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw std::runtime_error("inflate init failed");
  // Releases the inflate state on every exit, including the throws below and a failed resize.
  struct End {
    z_stream* zs;
    ~End() { inflateEnd(zs); }
  } end{&zs};
  zs.next_in = const_cast<Bytef*>(in);
  zs.avail_in = inBytes;
  // The unpacked size is not known beforehand, so this is a first guess that doubles when full:
  // 100 bytes in start with 400 out, then 800; 10 bytes in start with 256.
  out.assign(std::max<std::size_t>(inBytes * 4u, 256u), 0);
  for (;;) {
    // Recomputed on each pass because resize may move the storage; total_out marks where the
    // output continues.
    zs.next_out = out.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) {
      if (zs.avail_out == 0) out.resize(out.size() * 2);
      continue;
    }
    // No progress with the output full only means more room is needed. With room left, the input
    // ended before the stream did, and the throw below keeps the loop from spinning.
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

std::vector<std::uint8_t> TKDBStorageHooks::Compress(const void* inBuffer, std::uint32_t inBytes,
                                                    std::uint8_t level) const {
  std::vector<std::uint8_t> out;
  try {
    const auto* in = static_cast<const std::uint8_t*>(inBuffer);
    if (OnCompress) OnCompress(in, inBytes, level, out);
    else ZlibCompress(in, inBytes, level, out);
  } catch (const std::exception&) {
    // Any std::exception, even an engine error thrown by the callback, becomes this one code;
    // other throwables pass through.
    RaiseEngineError(kErrCompress);
  }
  return out;
}

std::vector<std::uint8_t> TKDBStorageHooks::Decompress(const void* inBuffer, std::uint32_t inBytes) const {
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

void TKDBStorageHooks::BuildWordList(const std::string& tableName, const std::string& fieldName,
                                    const char* wordBuffer, std::size_t wordBufferSize, TKDBLocaleStringList& wordList,
                                    const TKDBCharSet& spaceChars, const TKDBCharSet& includeChars,
                                    bool occurrences, bool partialWords) const {
  // With the default sets, "foo-bar, baz" gives foo, bar and baz with offsets 0, 4 and 9, while
  // "don't" becomes "dont". Case folding and stop words are not handled in this loop.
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
        // The entry's object holds the count, held at 65535. It adds up only if Add returns the
        // index of an entry already present.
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
    // An asterisk is a separator by default; for partial words it stays in the word, as in
    // "data*".
    const bool star = partialWords && c == '*';
    if (!spaceChars.test(c) || star) {
      if (includeChars.test(c) || star) {
        // Characters beyond the limit are dropped but the word goes on, so a long word is listed
        // once by its leading part.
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
  // The last word may have no separator after it.
  if (!word.empty()) finish();
}

TKDBCharSet TKDBStorageHooks::GetDefaultTextIndexSpaceChars() {
  TKDBCharSet set;
  // Starts at 1, so a zero byte is in neither default set and does not end a word.
  for (int c = 1; c <= 32; ++c) set.set(static_cast<std::size_t>(c));
  for (unsigned char c : std::string("*+,-./:;<=>\\`")) set.set(c);
  return set;
}

TKDBCharSet TKDBStorageHooks::GetDefaultTextIndexIncludeChars() {
  TKDBCharSet set;
  for (int c = 'A'; c <= 'Z'; ++c) set.set(static_cast<std::size_t>(c));
  for (int c = 'a'; c <= 'z'; ++c) set.set(static_cast<std::size_t>(c));
  for (int c = '0'; c <= '9'; ++c) set.set(static_cast<std::size_t>(c));
  set.set('_');
  for (int c = 128; c <= 254; ++c) set.set(static_cast<std::size_t>(c));
  return set;
}

void TKDBStorageHooks::GetDefaultTextIndexParams(TKDBLocaleStringList& stopWordsList, TKDBCharSet& textSpaceChars,
                                                TKDBCharSet& textIncludeChars) {
  static const char* const kStopWords[] = {"A",  "AN", "AND", "BE",   "FOR",  "HOW",  "IN",   "IS",
                                           "IT", "OF", "ON",  "OR",   "THAT", "THE",  "THIS", "TO",
                                           "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
  // The words are appended to what the list already holds, whereas both character sets are
  // replaced.
  stopWordsList.Reserve(std::size(kStopWords));
  for (const char* w : kStopWords) stopWordsList.Add(w);
  textSpaceChars = GetDefaultTextIndexSpaceChars();
  textIncludeChars = GetDefaultTextIndexIncludeChars();
}

std::string TKDBStorageHooks::TextIndexFilter(const std::string& tableName, const std::string& fieldName,
                                             const char* inBuffer, std::size_t inBytes) const {
  std::string text(inBuffer, inBytes);
  if (!OnTextIndexFilter) return text;
  try {
    // The callback edits a copy, so if it throws, the untouched text is returned.
    std::string filtered = text;
    OnTextIndexFilter(tableName, fieldName, filtered);
    return filtered;
  } catch (...) {
    return text;
  }
}

void TKDBStorageHooks::TextIndexTokenFilter(const std::string& tableName, const std::string& fieldName,
                                           const std::string& textIndexToken, bool& include) const {
  include = true;
  if (!OnTextIndexTokenFilter) return;
  try {
    OnTextIndexTokenFilter(tableName, fieldName, textIndexToken, include);
  } catch (...) {
    // Discards a false set before the throw: a failing filter keeps the word.
    include = true;
  }
}

const TKDBStorageHooks& BuiltInStorageHooks() {
  struct BuiltIn final : TKDBStorageHooks {};
  // Built once on first use and shared by all callers, hence const.
  static const BuiltIn hooks;
  return hooks;
}

}  // namespace kdb
