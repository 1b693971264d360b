// Values in their stored forms: the engine data type codes under the names
// the value routines use, the little-endian helpers that read and write them,
// and small adapters between the stored forms (byte buffers) and the engine
// library's value routines. Conversions, expressions and records share them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/storage/kdb_data_types.h"

namespace kdb {

// Engine data types and subtypes, under the names the expression units use;
// the values are the storage layer's own.
enum : uint8_t {
  kDataUnknown = 0,               // NULL literal, untyped parameter
  kDataString = kdbString,        // zero-terminated bytes, size counts the zero
  kDataDate = kdbDate,            // int32 day number, 1 Jan 0001 = 1
  kDataBlob = kdbBlob,            // BLOB (in expressions: the bytes themselves)
  kDataBoolean = kdbBoolean,      // int16, 0 or 1
  kDataSmallInt = kdbSmallInt,    // int16
  kDataInteger = kdbInteger,      // int32
  kDataFloat = kdbFloat,          // double
  kDataBCD = kdbBCD,              // 34-byte BCD record
  kDataBytes = kdbBytes,          // raw bytes
  kDataTime = kdbTime,            // int32 milliseconds since midnight
  kDataTimestamp = kdbTimeStamp,  // double: day * 86400000 + ms of day
  kDataWord = kdbWord,            // uint16
  kDataVarBytes = kdbVarBytes,    // raw bytes
  kDataLargeInt = kdbLargeInt,    // int64
};

enum : uint8_t {
  kSubNone = kdbSubNone,
  kSubMoney = kdbSubMoney,        // Float
  kSubMemo = kdbSubMemo,          // BLOB
  kSubGraphic = kdbSubGraphic,    // BLOB
  kSubAutoInc = kdbSubAutoInc,    // Integer
  kSubChar = kdbSubFixedChar,     // String, fixed length
  kSubWideChar = kdbSubWideChar,  // String
  kSubGuid = kdbSubGUID,          // String
};

// Day number of 30 December 1899 (the zero date-time).
constexpr int32_t kZeroDateDay = 693594;
// Longest value text the conversions produce, with its terminating zero.
constexpr int kConvertBufferSize = 513;
constexpr int kMaxStringFieldSize = 512;
constexpr int kBCDSize = 34;

// Size a value of a type takes when no length is declared.
inline int DefaultDataTypeSize(uint8_t dataType, uint8_t subType) { return GetDataTypeSize(dataType, subType); }

// Little-endian access to stored values.
inline int16_t GetI16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int32_t GetI32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}
// One load, not eight: a filter reads a Float column of every record.
inline int64_t GetI64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return int64_t(v);
}
inline double GetF64(const uint8_t* p) {
  uint64_t v = uint64_t(GetI64(p));
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}
inline void PutI16(uint8_t* p, int32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void PutI32(uint8_t* p, int64_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint64_t(v) >> (8 * i)); }
inline void PutI64(uint8_t* p, int64_t v) { for (int i = 0; i < 8; ++i) p[i] = uint8_t(uint64_t(v) >> (8 * i)); }
inline void PutF64(uint8_t* p, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  PutI64(p, int64_t(v));
}


// Currency value (the amount times 10,000) of a stored 34-byte BCD; a
// malformed record reads as 0.
int64_t BcdToCurrency(const uint8_t* bcd);
// Writes the stored BCD (precision 32, scale 0..4) of a currency value.
void CurrencyToBcd(int64_t currency, uint8_t scale, uint8_t* bcd);

// Reads a date, time or timestamp literal into its stored form at out (4 or 8
// bytes); false, with the zero date-time's stored form written, when the text
// does not read. Other types give true and write nothing.
bool ExprParseDateTimeLiteral(const std::string& text, uint8_t type, uint8_t* out);

}  // namespace kdb
