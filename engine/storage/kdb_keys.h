#pragma once
// Index keys: order-preserving byte forms of field values, and the one routine
// that compares two keys of an index.
//
// A key is KeySize bytes: per key field a null-flag byte (1 = value, 0 = null)
// followed by the field's value in key form, then, for an index that is not
// unique, the record's RecordID as a 4-byte suffix. Every numeric form is
// big-endian and arranged so that plain unsigned byte comparison gives the
// order of the values; only string fields under a locale (collation) and
// descending fields (sign reversed) need more than a byte comparison.
//
// Key form by data type (the value is read from the record with its DataSize):
//   1 string            zero-terminated text up to and including its zero,
//                        upper-cased under the locale for a case-insensitive
//                        index; the rest of the segment stays zero
//   2 date, 6 integer,   IntegerToKey: 32-bit big-endian, top bit flipped
//   10 time
//   5 smallint           SmallIntToKey: 16-bit big-endian, top bit flipped
//   4 boolean, 12 word   WordToKey: 16-bit big-endian, unchanged
//   7 float, 11 stamp    FloatToKey: big-endian double; not below zero: top
//                        bit set; below zero: every bit inverted
//   8 BCD                CurrencyToKey of the value as currency (8 bytes)
//   18 largeint          LargeIntToKey: 64-bit big-endian, top bit flipped
//   9, 15 and others     the stored bytes unchanged
//
// Full-text key ("Sys Text", 68 bytes):
//   0  1   1
//   1  2   field number, WordToKey
//   3  61  the word, zero-padded, upper-cased under the table's locale
//   64 4   RecordID, IntegerToKey

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kdb {

struct TKDBFieldDefinition;

// The field part of a key (everything but the RecordID suffix) is at most this long.
inline constexpr uint16_t kMaxKeyFieldsSize = 4106;
// Room for the largest key of any index, suffix included.
inline constexpr size_t kMaxKeyBufferSize = kMaxKeyFieldsSize + 4;
inline constexpr uint16_t kRecordIDSuffixSize = 4;
// The full-text index and its key layout.
inline constexpr uint8_t kFullTextIndexPos = 31;
inline constexpr uint16_t kFullTextKeySize = 68;
inline constexpr uint16_t kFullTextWordSize = 61;

// Encoders: write the key form of a value at dest.
void IntegerToKey(int32_t value, uint8_t* dest);
void SmallIntToKey(int16_t value, uint8_t* dest);
void WordToKey(uint16_t value, uint8_t* dest);
void FloatToKey(uint8_t* dest, double value);
void CurrencyToKey(uint8_t* dest, int64_t value);
void LargeIntToKey(uint8_t* dest, int64_t value);
// Reads back an IntegerToKey form (the RecordID suffix of a non-unique key).
int32_t KeyToInteger(const uint8_t* src);
// Arithmetic negative (a BLOB field holds an open BLOB handle negated).
int32_t NegateInteger(int32_t value);

// Bytes a field takes in a key after its null flag: 8 for BCD, else DataSize.
uint16_t GetFieldKeySize(uint8_t dataType, uint16_t dataSize);
uint16_t GetFieldKeySize(const TKDBFieldDefinition& field);

// Writes the key form of the value at key + keyPos + 1, after the segment's
// null-flag byte (the caller writes that byte). Requires: the segment bytes
// are zero (key buffers are zero-filled before they are built).
void FieldValueToKey(uint8_t dataType, uint16_t dataSize, const uint8_t* value,
                     uint8_t* key, size_t keyPos, bool caseInsensitive,
                     int32_t localeID);
void FieldValueToKey(const TKDBFieldDefinition& field, const uint8_t* value, uint8_t* key,
                     size_t keyPos, bool caseInsensitive, int32_t localeID);

// One key field of an index as the key code needs it.
struct TKDBKeyField {
  uint16_t FieldNum = 0;    // field number, or one of the pseudo field numbers
  uint8_t DataType = 0;     // engine data type of the field
  uint16_t DataSize = 0;    // bytes of the value in the record
  uint16_t Offset = 0;      // record offset of the null-flag byte (pseudo: of the value)
  bool Descending = false;  // this field sorts in descending order
};
// The key field of a field definition (pseudo fields included).
TKDBKeyField MakeKeyField(const TKDBFieldDefinition& field, bool descending);

// The key layout of one index of one table: what building and comparing its
// keys needs. The cursor keeps one for its active index.
struct TKDBKeyLayout {
  uint16_t KeySize = 0;            // whole key, RecordID suffix included
  bool KeyUnique = true;           // false: keys end with the RecordID suffix
  bool KeyCaseInsensitive = false; // string keys stored upper-cased
  bool FullText = false;           // the "Sys Text" index (position 31)
  int32_t LocaleID = 0;            // table's locale; 0 = plain byte order
  std::vector<TKDBKeyField> Fields;

  // Key size the fields (and suffix) take: sum of key sizes + 1, + 4 when not unique.
  uint16_t CalcKeySize() const;
};

// The pseudo field descriptions (no null-flag byte in the record).
TKDBKeyField RecordIDKeyField();
TKDBKeyField RecordHashKeyField();

// Builds the key of a record buffer for the layout into key (KeySize bytes).
void GetKeyValues(const TKDBKeyLayout& layout, const uint8_t* record, uint8_t* key);

// True when keys of the layout order as plain bytes (no descending field, no
// text under a locale, not the full-text index): CompareKeys is then the sign
// of memcmp.
bool KeysCompareAsBytes(const TKDBKeyLayout& layout);

// Order of key a against key b over their first length bytes: -1, 0 or 1.
int CompareKeys(const TKDBKeyLayout& layout, const uint8_t* a, const uint8_t* b,
                size_t length);

namespace keys_detail {
// Bytes [0, n) of p as a big-endian number, n a constant of 1 to 8: its
// order is the order of the bytes.
template <size_t N>
inline uint64_t LoadBigEndian(const uint8_t* p) {
  // The sizes the compares use load in one instruction and swap; a byte
  // loop is left as a loop by the compiler, one load per byte.
  if constexpr (std::endian::native == std::endian::little && (N == 2 || N == 4 || N == 8)) {
    if constexpr (N == 8) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      return __builtin_bswap64(v);
    } else if constexpr (N == 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return __builtin_bswap32(v);
    } else {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return __builtin_bswap16(v);
    }
  }
  uint64_t v = 0;
  for (size_t i = 0; i < N; ++i) v = (v << 8) | p[i];
  return v;
}
template <size_t N>
inline int CompareWindows(const uint8_t* a, const uint8_t* b, size_t length) {
  // The first N bytes, then the last N: where the first agree, any byte
  // the two windows share agrees too, so the last window decides by the
  // first byte that differs after them.
  uint64_t x = LoadBigEndian<N>(a), y = LoadBigEndian<N>(b);
  if (x == y) {
    x = LoadBigEndian<N>(a + length - N);
    y = LoadBigEndian<N>(b + length - N);
  }
  return (x > y) - (x < y);
}
}  // namespace keys_detail

// The sign of memcmp over length bytes, without a call for the short keys a
// B-tree search compares again and again (integers, dates, short codes).
// Reads no byte outside [0, length) of either key.
inline int CompareKeyBytes(const uint8_t* a, const uint8_t* b, size_t length) {
  using namespace keys_detail;
  if (length > 16) {
    const int r = std::memcmp(a, b, length);
    return (r > 0) - (r < 0);
  }
  if (length > 8) return CompareWindows<8>(a, b, length);
  if (length >= 4) return CompareWindows<4>(a, b, length);
  if (length >= 2) return CompareWindows<2>(a, b, length);
  if (length == 1) return (a[0] > b[0]) - (a[0] < b[0]);
  return 0;
}

}  // namespace kdb
