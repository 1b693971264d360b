/*
 * Turns field values of a record into byte strings that sort like the values, and puts two such
 * strings in order. GetKeyValues walks the layout's fields and hands each to FieldValueToKey,
 * which picks an encoder by data type. CompareKeys walks the same fields in the same order, so
 * both step through a key by the widths GetFieldKeySize gives; a change there changes the
 * building, sizing and comparing of keys together. Nothing is kept between calls: the layout, the
 * record and the key buffer belong to the caller.
 */
#include "engine/storage/kdb_keys.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "engine/lib/kdb_currency.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/storage/kdb_data_file.h"

namespace kdb {

namespace {

constexpr uint8_t kTypeString = kdbString;
constexpr uint8_t kTypeDate = kdbDate;
constexpr uint8_t kTypeBoolean = kdbBoolean;
constexpr uint8_t kTypeSmallInt = kdbSmallInt;
constexpr uint8_t kTypeInteger = kdbInteger;
constexpr uint8_t kTypeFloat = kdbFloat;
constexpr uint8_t kTypeBCD = kdbBCD;
constexpr uint8_t kTypeTime = kdbTime;
constexpr uint8_t kTypeTimestamp = kdbTimeStamp;
constexpr uint8_t kTypeWord = kdbWord;
constexpr uint8_t kTypeLargeInt = kdbLargeInt;
constexpr uint16_t kBCDKeySize = 8;

// Fills from the last byte backwards, low byte first; bits above the requested width are dropped.
// For example 0x0102 in 2 bytes becomes 01 02.
void PutBigEndian(uint64_t value, int bytes, uint8_t* dest) {
  for (int i = bytes - 1; i >= 0; --i) {
    dest[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

// Assembled byte by byte, so src needs no alignment and the host's byte order does not matter: 34
// 12 gives 0x1234. Nothing is sign-extended; callers cast to the signed type of the same width.
uint64_t GetLittleEndian(const uint8_t* src, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | src[i];
  return value;
}

int CompareByteRange(const uint8_t* a, const uint8_t* b, size_t count, bool descending) {
  return CompareBytes(a, b, static_cast<uint16_t>(count), descending);
}

// Length of a zero-terminated text held in at most max bytes.
size_t BoundedLength(const uint8_t* text, size_t max) {
  const void* end = std::memchr(text, 0, max);
  return end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - text) : max;
}

// Upper-cases a key text of len characters in place under the locale.
void KeyTextUpperCase(int32_t localeID, uint8_t* text, size_t len) {
  std::string copy(reinterpret_cast<const char*>(text), len);
  LocaleUpperCase(localeID, copy);
  // The smaller size bounds the copy, so a converted text of another length cannot write past the
  // len bytes it came from.
  std::memcpy(text, copy.data(), std::min(len, copy.size()));
}

// Case-sensitive order of two zero-terminated key texts, each limited to
// length characters (0 = whole texts).
int KeyTextCompare(int32_t localeID, const uint8_t* a, const uint8_t* b, size_t length) {
  return LocaleCompareStr(localeID, reinterpret_cast<const char*>(a),
                          reinterpret_cast<const char*>(b), false, length);
}

// The stored decimal record as a currency amount (value x 10000).
int64_t KeyBCDToCurrency(const uint8_t* stored) {
  TBcd bcd;
  // Copied out because a record field need not be aligned for TBcd; stored must hold sizeof(TBcd)
  // bytes.
  std::memcpy(&bcd, stored, sizeof(TBcd));
  return BCDToCurrency(bcd).Raw();
}

}  // namespace

void IntegerToKey(int32_t value, uint8_t* dest) {
  // Flipping the sign bit moves the negatives below zero in unsigned order: -1 becomes 7F FF FF
  // FF, 0 becomes 80 00 00 00, 1 becomes 80 00 00 01.
  PutBigEndian(static_cast<uint32_t>(value) ^ 0x80000000u, 4, dest);
}

void SmallIntToKey(int16_t value, uint8_t* dest) {
  PutBigEndian(static_cast<uint16_t>(value) ^ 0x8000u, 2, dest);
}

void WordToKey(uint16_t value, uint8_t* dest) { PutBigEndian(value, 2, dest); }

void FloatToKey(uint8_t* dest, double value) {
  // -0.0 is not below zero, so it takes the same form as 0.0.
  if (value == 0.0) value = 0.0;
  // The bits of positive doubles already rise with the value, while those of negative ones rise as
  // the value falls, hence the inversion. -2.0 starts 3F FF, -1.0 starts 40 0F and 1.0 starts BF
  // F0. A NaN is not below zero, so it sorts after infinity.
  uint64_t bits = std::bit_cast<uint64_t>(value);
  bits = value < 0.0 ? ~bits : (bits | 0x8000000000000000ull);
  PutBigEndian(bits, 8, dest);
}

void CurrencyToKey(uint8_t* dest, int64_t value) {
  PutBigEndian(static_cast<uint64_t>(value) ^ 0x8000000000000000ull, 8, dest);
}

void LargeIntToKey(uint8_t* dest, int64_t value) {
  PutBigEndian(static_cast<uint64_t>(value) ^ 0x8000000000000000ull, 8, dest);
}

int32_t KeyToInteger(const uint8_t* src) {
  uint32_t v = (uint32_t(src[0]) << 24) | (uint32_t(src[1]) << 16) |
               (uint32_t(src[2]) << 8) | uint32_t(src[3]);
  return static_cast<int32_t>(v ^ 0x80000000u);
}

int32_t NegateInteger(int32_t value) {
  // Subtracting as unsigned lets the lowest value wrap to itself; negating it as signed would
  // overflow.
  return static_cast<int32_t>(0u - static_cast<uint32_t>(value));
}

uint16_t GetFieldKeySize(uint8_t dataType, uint16_t dataSize) {
  return dataType == kTypeBCD ? kBCDKeySize : dataSize;
}

// The numeric encoders write their own fixed width and ignore dataSize, so for those types
// dataSize must equal that width (BCD aside), or the next segment would start at the wrong place.
void FieldValueToKey(uint8_t dataType, uint16_t dataSize, const uint8_t* value,
                     uint8_t* key, size_t keyPos, bool caseInsensitive,
                     int32_t localeID) {
  uint8_t* dest = key + keyPos + 1;
  switch (dataType) {
    case kTypeString: {
      size_t len = BoundedLength(value, dataSize);
      // Takes the closing zero along if there is one: in a field of 5, "AB" copies 3 bytes and
      // "ABCDE" copies 5. Bytes after the zero stay behind, since leftovers there would give equal
      // texts different keys.
      std::memcpy(dest, value, std::min<size_t>(len + 1, dataSize));
      if (caseInsensitive) KeyTextUpperCase(localeID, dest, len);
      break;
    }
    case kTypeDate:
    case kTypeInteger:
    case kTypeTime:
      IntegerToKey(static_cast<int32_t>(GetLittleEndian(value, 4)), dest);
      break;
    case kTypeSmallInt:
      SmallIntToKey(static_cast<int16_t>(GetLittleEndian(value, 2)), dest);
      break;
    case kTypeBoolean:
    case kTypeWord:
      WordToKey(static_cast<uint16_t>(GetLittleEndian(value, 2)), dest);
      break;
    case kTypeFloat:
    case kTypeTimestamp:
      FloatToKey(dest, std::bit_cast<double>(GetLittleEndian(value, 8)));
      break;
    case kTypeBCD:
      // Currency has four decimals, so BCD values that differ only beyond them may share one key
      // form.
      CurrencyToKey(dest, KeyBCDToCurrency(value));
      break;
    case kTypeLargeInt:
      LargeIntToKey(dest, static_cast<int64_t>(GetLittleEndian(value, 8)));
      break;
    default:
      std::memcpy(dest, value, dataSize);
      break;
  }
}

uint16_t GetFieldKeySize(const TKDBFieldDefinition& field) {
  return GetFieldKeySize(field.DataType, field.DataSize);
}

void FieldValueToKey(const TKDBFieldDefinition& field, const uint8_t* value, uint8_t* key,
                     size_t keyPos, bool caseInsensitive, int32_t localeID) {
  FieldValueToKey(field.DataType, field.DataSize, value, key, keyPos, caseInsensitive, localeID);
}

TKDBKeyField MakeKeyField(const TKDBFieldDefinition& field, bool descending) {
  return TKDBKeyField{field.FieldNum, field.DataType, field.DataSize, field.Offset, descending};
}

// An integer and a BCD field in an index that is not unique take (4 + 1) + (8 + 1) + 4 = 18 bytes,
// whatever the BCD takes in the record.
uint16_t TKDBKeyLayout::CalcKeySize() const {
  unsigned size = 0;
  for (const TKDBKeyField& f : Fields) size += GetFieldKeySize(f.DataType, f.DataSize) + 1u;
  if (!KeyUnique) size += kRecordIDSuffixSize;
  return static_cast<uint16_t>(size);
}

// Points at the same four record bytes, from offset 5, that GetKeyValues reads for the suffix.
TKDBKeyField RecordIDKeyField() {
  return TKDBKeyField{kRecordIDFieldNum, kTypeInteger, 4, 5, false};
}

// The 16 bytes right after the RecordID, copied unchanged by FieldValueToKey's default branch.
TKDBKeyField RecordHashKeyField() {
  return TKDBKeyField{kRecordHashFieldNum, kdbBytes, 16, 9, false};
}

void GetKeyValues(const TKDBKeyLayout& layout, const uint8_t* record, uint8_t* key) {
  // The text branch writes no further than the closing zero, so the rest of its segment must be
  // zero beforehand. KeySize must cover what CalcKeySize gives, as the loop below does not check
  // it.
  std::memset(key, 0, layout.KeySize);
  size_t p = 0;
  for (const TKDBKeyField& f : layout.Fields) {
    const bool pseudo = f.FieldNum == kRecordIDFieldNum || f.FieldNum == kRecordHashFieldNum;
    // Pseudo fields have no null flag in the record: they always hold a value.
    const uint8_t* value = pseudo ? record + f.Offset : record + f.Offset + 1;
    // Flag 0 puts nulls before values in an ascending field and after them in a descending one.
    key[p] = pseudo || record[f.Offset] != 0 ? 1 : 0;
    FieldValueToKey(f.DataType, f.DataSize, value, key, p, layout.KeyCaseInsensitive,
                    layout.LocaleID);
    p += GetFieldKeySize(f.DataType, f.DataSize) + 1u;
  }
  if (!layout.KeyUnique) {
    // The suffix has no flag byte. It keeps keys with equal fields apart and orders them by
    // RecordID.
    IntegerToKey(static_cast<int32_t>(GetLittleEndian(record + 5, 4)), key + p);
  }
}

// Case-insensitive text does not rule this out, because it was upper-cased when the key was built.
bool KeysCompareAsBytes(const TKDBKeyLayout& layout) {
  if (layout.FullText) return false;
  for (const TKDBKeyField& f : layout.Fields)
    if (f.Descending || (layout.LocaleID != 0 && f.DataType == kTypeString)) return false;
  return true;
}

int CompareKeys(const TKDBKeyLayout& layout, const uint8_t* a, const uint8_t* b,
                size_t length) {
  // This branch ignores length: both keys must be whole full-text keys of 68 bytes.
  if (layout.FullText) {
    // Field number first, then the word under the locale, then the record.
    int r = CompareByteRange(a, b, 3, false);
    if (r == 0) r = KeyTextCompare(layout.LocaleID, a + 3, b + 3, kFullTextWordSize);
    if (r == 0) r = CompareByteRange(a + 64, b + 64, 4, false);
    return r;
  }
  // Without descending fields and without collated text every segment and
  // the suffix compare as plain bytes: one comparison over the whole length.
  if (KeysCompareAsBytes(layout)) return CompareKeyBytes(a, b, length);
  size_t p = 0;
  for (const TKDBKeyField& f : layout.Fields) {
    // A length that ends with a field compares only the leading fields, so keys that agree so far
    // count as equal.
    if (p >= length) return 0;
    const size_t keySize = GetFieldKeySize(f.DataType, f.DataSize);
    int r;
    if (layout.LocaleID != 0 && f.DataType == kTypeString) {
      // The flag byte is compared apart from the text, since collation applies to the text alone;
      // a null against a value is settled here.
      r = CompareByteRange(a + p, b + p, 1, f.Descending);
      if (r != 0) return r;
      const size_t l = std::min(keySize, length - p - 1);
      r = KeyTextCompare(layout.LocaleID, a + p + 1, b + p + 1, l);
      // The locale compare knows no direction, so its sign is turned here, whereas
      // CompareByteRange is told the direction.
      if (f.Descending) r = -r;
      p += l + 1;
    } else {
      const size_t s = std::min(keySize + 1, length - p);
      r = CompareByteRange(a + p, b + p, s, f.Descending);
      p += s;
    }
    if (r != 0) return r;
  }
  // Whatever follows the fields is the RecordID suffix: always ascending.
  return p < length ? CompareByteRange(a + p, b + p, length - p, false) : 0;
}

}  // namespace kdb
