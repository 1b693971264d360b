#pragma once
// Storage hooks: the one place through which the engine enciphers,
// compresses and splits text into full-text words. Each hook is a slot that
// is either empty (the engine does the built-in thing: Blowfish-CBC, zlib,
// the default word rules) or filled (the slot decides). The file layer sees
// only these; the engine manager's hooks (engine/data/kdb_engine_hooks.h)
// add custom functions, triggers and the error event on top.

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"

namespace kdb {

// A 256-bit set of character codes.
using TKDBCharSet = std::bitset<256>;

// The longest word the full-text index keeps.
inline constexpr std::size_t kMaxTextIndexWordLength = 61;

// The cipher state returned by CryptoInit; its owner (the password) keeps it.
using TKDBCryptoData = std::vector<std::uint8_t>;

class TKDBStorageHooks {
 public:
  TKDBStorageHooks() = default;
  TKDBStorageHooks(const TKDBStorageHooks&) = delete;
  TKDBStorageHooks& operator=(const TKDBStorageHooks&) = delete;

  // ---- Slots ----
  std::function<void(const void* key, std::int32_t keyLen, TKDBCryptoData& outData)> OnCryptoInit;
  std::function<void(void* data, std::uint8_t* blockBuffer)> OnEncryptBlock;
  std::function<void(void* data, std::uint8_t* blockBuffer)> OnDecryptBlock;
  std::function<void(void* data)> OnCryptoReset;
  std::function<void(const std::uint8_t* inBuffer, std::uint32_t inBytes, std::uint8_t level,
                     std::vector<std::uint8_t>& outBuffer)>
      OnCompress;
  std::function<void(const std::uint8_t* inBuffer, std::uint32_t inBytes, std::vector<std::uint8_t>& outBuffer)>
      OnDecompress;
  std::function<void(const std::string& tableName, const std::string& fieldName, std::string& textToIndex)>
      OnTextIndexFilter;
  std::function<void(const std::string& tableName, const std::string& fieldName,
                     const std::string& textIndexToken, bool& include)>
      OnTextIndexTokenFilter;
  // ---- Encryption ----
  // A new cipher state for the key (the engine passes a password's 16-byte digest).
  TKDBCryptoData CryptoInit(const void* key, std::int32_t keyLen) const;
  void EncryptBlock(void* data, std::uint8_t* blockBuffer) const;
  void DecryptBlock(void* data, std::uint8_t* blockBuffer) const;
  void CryptoReset(void* data) const;
  // Whole buffers in place: every whole 8-byte block in one chain, the last
  // size mod 8 bytes left plain, the chain reset afterwards (also on failure).
  void Encrypt(void* data, void* buffer, std::size_t bufferSize) const;
  void Decrypt(void* data, void* buffer, std::size_t bufferSize) const;

  // ---- Compression (zlib streams); failures raise 15001 and 15002 ----
  std::vector<std::uint8_t> Compress(const void* inBuffer, std::uint32_t inBytes, std::uint8_t level) const;
  std::vector<std::uint8_t> Decompress(const void* inBuffer, std::uint32_t inBytes) const;

  // ---- Full-text words ----
  // Splits a text into words. The list is cleared first; each word carries its
  // start position (an unsorted list) or, with Occurrences, its count (a
  // sorted list, which ignores duplicates).
  void BuildWordList(const std::string& tableName, const std::string& fieldName, const char* wordBuffer,
                     std::size_t wordBufferSize, TKDBLocaleStringList& wordList, const TKDBCharSet& spaceChars,
                     const TKDBCharSet& includeChars, bool occurrences, bool partialWords) const;
  // Appends the 22 default stop words (the list is not cleared) and gives the two default sets.
  static void GetDefaultTextIndexParams(TKDBLocaleStringList& stopWordsList, TKDBCharSet& textSpaceChars,
                                        TKDBCharSet& textIncludeChars);
  static TKDBCharSet GetDefaultTextIndexSpaceChars();
  static TKDBCharSet GetDefaultTextIndexIncludeChars();
  // The text to index after the filter hook; the input itself without a hook
  // or when the hook raises.
  std::string TextIndexFilter(const std::string& tableName, const std::string& fieldName, const char* inBuffer,
                              std::size_t inBytes) const;
  void TextIndexTokenFilter(const std::string& tableName, const std::string& fieldName,
                            const std::string& textIndexToken, bool& include) const;

 protected:
  ~TKDBStorageHooks() = default;
};

// The built-in hooks (every slot empty), for files that no engine owns.
const TKDBStorageHooks& BuiltInStorageHooks();

}  // namespace kdb
