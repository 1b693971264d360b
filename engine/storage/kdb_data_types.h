#pragma once
// The engine's field data types, the size each takes in a record slot, the
// stored form of every value, and the little-endian helpers every file layout
// of the engine encodes and decodes with.  One place, used by every engine part.
//
// Stored forms (integers little-endian; "day number" counts 0001-01-01 as 1):
//
//   DataType  SubTypes                      DataSize            stored value
//   1 string  0 varying, 31 fixed,          Length + 1          characters ended by a zero byte, rest zero
//             32 wide, 50 GUID              (32: 2*Length + 1)
//   2 date                                  4                   Int32 day number (1899-12-30 = 693,594)
//   3 BLOB    0, 22 memo, 26 graphic        8                   Int32 first block (0 none, <0 open handle),
//                                                               Int32 BLOB signature
//   4 boolean                               2                   16-bit 1 true, 0 false
//   5 smallint                              2                   Int16
//   6 integer 0, 29 auto-increment          4                   Int32
//   7 float   0, 21 money                   8                   IEEE double
//   8 BCD                                   34                  precision, sign|places, 32 packed digit bytes
//   9 bytes                                 Length              the bytes
//  10 time                                  4                   Int32 milliseconds since midnight
//  11 timestamp                             8                   double: day number x 86,400,000 + ms of day
//  12 word                                  2                   UInt16
//  15 varbytes                              Length              the bytes as the dataset layer hands them over
//  18 largeint                              8                   Int64

#include <cstdint>
#include <cstring>
#include <string>

namespace kdb {

// ---- little-endian helpers at fixed offsets -------------------------------

// Written out byte by byte (no loops): the compiler then makes each one a
// single load or store where the processor is little-endian, which it did
// not for the loops these were, run on every field and key read.
inline void PutLE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void PutLE64(uint8_t* p, uint64_t v) {
  PutLE32(p, uint32_t(v));
  PutLE32(p + 4, uint32_t(v >> 32));
}
inline uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t GetLE64(const uint8_t* p) { return uint64_t(GetLE32(p)) | uint64_t(GetLE32(p + 4)) << 32; }
inline void PutLEInt16(uint8_t* p, int16_t v) { PutLE16(p, uint16_t(v)); }
inline void PutLEInt32(uint8_t* p, int32_t v) { PutLE32(p, uint32_t(v)); }
inline void PutLEInt64(uint8_t* p, int64_t v) { PutLE64(p, uint64_t(v)); }
inline int16_t GetLEInt16(const uint8_t* p) { return int16_t(GetLE16(p)); }
inline int32_t GetLEInt32(const uint8_t* p) { return int32_t(GetLE32(p)); }
inline int64_t GetLEInt64(const uint8_t* p) { return int64_t(GetLE64(p)); }
inline void PutLEDouble(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  PutLE64(p, bits);
}
inline double GetLEDouble(const uint8_t* p) {
  uint64_t bits = GetLE64(p);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// string[n] of the file layouts: a length byte, then n bytes of characters,
// the bytes after the text zero.  Longer texts are cut to n.
inline void PutShortString(uint8_t* p, int capacity, const std::string& s) {
  size_t n = s.size() < size_t(capacity) ? s.size() : size_t(capacity);
  std::memset(p, 0, size_t(capacity) + 1);
  p[0] = uint8_t(n);
  std::memcpy(p + 1, s.data(), n);
}
inline std::string GetShortString(const uint8_t* p, int capacity) {
  size_t n = p[0] < capacity ? p[0] : size_t(capacity);
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

// ---- data types ------------------------------------------------------------

enum : uint8_t {
  kdbString = 1,
  kdbDate = 2,
  kdbBlob = 3,
  kdbBoolean = 4,
  kdbSmallInt = 5,
  kdbInteger = 6,
  kdbFloat = 7,
  kdbBCD = 8,
  kdbBytes = 9,
  kdbTime = 10,
  kdbTimeStamp = 11,
  kdbWord = 12,
  kdbVarBytes = 15,
  kdbLargeInt = 18,
};

enum : uint8_t {
  kdbSubNone = 0,
  kdbSubFixedChar = 31,
  kdbSubWideChar = 32,
  kdbSubGUID = 50,
  kdbSubMemo = 22,
  kdbSubGraphic = 26,
  kdbSubAutoInc = 29,
  kdbSubMoney = 21,
  kdbSubHash = 100,  // the record-hash pseudo field
};

inline constexpr int kBCDDataSize = 34;
inline constexpr int kMaxFieldLength = 512;      // strings, bytes, varbytes
inline constexpr int kMaxWideFieldLength = 256;  // wide strings

// The size a value of a type takes when no length is declared (function
// results and parameters).
int GetDataTypeSize(int dataType, int subType);

// DataSize of a declared field: the type's fixed size, or from its Length.
int FieldDataSizeFor(int dataType, int subType, int length);

// True when `text` is a valid default, minimum or maximum text for the type.
// An empty text is always valid.
bool IsValidFieldValue(const std::string& text, int dataType);

}  // namespace kdb
