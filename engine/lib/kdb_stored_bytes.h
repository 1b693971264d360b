#pragma once
// Small helpers the field conversions share: a field buffer's text up to its
// terminator, a double in its stored byte order, and the ASCII upper case the
// format words and number texts compare in.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kdb::stored {

// The text between the terminator and the buffer's end is not trusted.
inline std::string_view BufferText(const char* buffer, std::size_t size) {
  const void* end = std::memchr(buffer, 0, size);
  return std::string_view(buffer, end ? static_cast<const char*>(end) - buffer : size);
}

// Doubles are stored little-endian whatever the processor.
inline void StoreDouble(char* buffer, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) buffer[i] = char(bits >> (8 * i));
}

inline double LoadDouble(const char* buffer) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= std::uint64_t(std::uint8_t(buffer[i])) << (8 * i);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// Only a-z: format words and number texts are ASCII, whatever the locale.
inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

}  // namespace kdb::stored
