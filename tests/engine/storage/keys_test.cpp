/*
 * Checks that index keys built from record bytes sort as the field values do. Helpers fill a
 * TestRecord by hand in the stored little-endian form, OneFieldLayout describes the field to
 * index, and KeyOf turns the two into key bytes. The encoding tests compare those bytes with
 * written-out ones; the order tests feed pairs of keys to CompareKeys and compare its -1, 0 or 1
 * with an order worked out from the values, from memcmp or from LocaleCompareStr. A layout's
 * KeySize must be set after its fields and flags and before a key is made, because it sizes the
 * buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/lib/kdb_locale.h"
#include "engine/storage/kdb_keys.h"
#include "tests/support/kdb_test_seed.h"

using namespace kdb;

namespace {

// The RecordID lies in bytes 5 to 8 and the hash bytes read by the record-hash pseudo field in 9
// to 24, so the first field begins right after them.
constexpr uint16_t kFieldOffset = 25;  // first field's null flag in a record

// Takes ints so that values such as 0xFF can be listed without a cast; each is cut to its low
// byte, so only 0 to 255 come back unchanged.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  return std::vector<uint8_t>(list.begin(), list.end());
}

// Least significant byte first: 258 in 4 bytes gives 02 01 00 00. Signed callers cast to the
// unsigned type of the same width first, and bytes may not exceed 8, as a shift by 64 or more is
// undefined.
void PutLE(uint8_t* dest, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) dest[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A record buffer with one stored field and a RecordID.
struct TestRecord {
  // Starts all zero, so a new record's field is null until SetNull(false), and a short text copied
  // into the 64 value bytes is already zero-terminated.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kFieldOffset + 1 + 64, 0);
  void SetRecordID(int32_t id) { PutLE(&bytes[5], static_cast<uint32_t>(id), 4); }
  uint8_t* Value() { return &bytes[kFieldOffset + 1]; }
  // The stored flag says "has a value", the reverse of the argument. The value bytes stay as they
  // are, so a test that wants a null as writers store it must zero them itself.
  void SetNull(bool isNull) { bytes[kFieldOffset] = isNull ? 0 : 1; }
};

// KeySize comes last because CalcKeySize works from the fields and KeyUnique: a 4-byte integer
// gives 1 + 4 = 5 when unique and 9 when not, with 4 more for the RecordID. Locale 0 leaves
// strings in byte order.
TKDBKeyLayout OneFieldLayout(uint8_t type, uint16_t size, bool descending, bool unique = true,
                             int32_t locale = 0) {
  TKDBKeyLayout layout;
  layout.Fields.push_back(TKDBKeyField{1, type, size, kFieldOffset, descending});
  layout.KeyUnique = unique;
  layout.LocaleID = locale;
  layout.KeySize = layout.CalcKeySize();
  return layout;
}

// The 0xCC filling makes a key byte that GetKeyValues leaves unwritten show up in a comparison
// instead of passing for a zero.
std::vector<uint8_t> KeyOf(const TKDBKeyLayout& layout, TestRecord& rec) {
  std::vector<uint8_t> key(layout.KeySize, 0xCC);
  GetKeyValues(layout, rec.bytes.data(), key.data());
  return key;
}

// Packs a currency amount (value x 10000) as the stored 34-byte decimal.
void CurrencyToStoredBCD(int64_t amount, uint8_t* bcd) {
  // The digits are OR-ed in below, so the bytes must start at zero. As an example, -12345
  // (-1.2345) becomes 05 84 12 34 50 and then zeros: five digits, scale 4 with the sign bit, two
  // digits to a byte.
  std::memset(bcd, 0, 34);
  const bool negative = amount < 0;
  // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude does not fit a
  // signed 64-bit integer.
  uint64_t v = negative ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
  std::string digits = std::to_string(v);
  // With four decimals, at least five digits are needed to have one before the point; zero is
  // stored as 00000.
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  bcd[0] = static_cast<uint8_t>(digits.size());
  bcd[1] = static_cast<uint8_t>(4 | (negative ? 0x80 : 0));
  for (size_t i = 0; i < digits.size(); ++i) {
    const uint8_t d = static_cast<uint8_t>(digits[i] - '0');
    // Even positions go to the high half of a byte, so an odd count leaves the last low half zero.
    bcd[2 + i / 2] |= (i % 2 == 0) ? static_cast<uint8_t>(d << 4) : d;
  }
}

// memcmp promises only the sign of its result, while CompareKeys is expected to return exactly -1,
// 0 or 1.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

TEST(KeyEncoding, ValueFormsMatchTheDocumentedBytes) {
  uint8_t buf[8];
  // The sign bit is flipped and the high byte comes first, so comparing unsigned bytes follows
  // signed order: INT32_MIN becomes all zeros and 0 becomes 80 00 00 00. The 16-bit and 64-bit
  // signed forms work the same way.
  IntegerToKey(5, buf);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), Bytes({0x80, 0, 0, 5}));
  IntegerToKey(INT32_MIN, buf);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), Bytes({0, 0, 0, 0}));
  SmallIntToKey(-1, buf);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 2), Bytes({0x7F, 0xFF}));
  // An unsigned word has no sign bit to flip; only its byte order changes.
  WordToKey(0x1234, buf);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 2), Bytes({0x12, 0x34}));
  // LargeIntToKey and FloatToKey take the buffer first, unlike the shorter integer forms above.
  LargeIntToKey(buf, 1);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), Bytes({0x80, 0, 0, 0, 0, 0, 0, 1}));
  FloatToKey(buf, 1.0);  // 3FF0... with the top bit set
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), Bytes({0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
  // Among negative doubles a larger magnitude has larger bits, so inverting them all turns that
  // order round and also clears the top bit, which puts negatives below positives.
  FloatToKey(buf, -1.0);  // BFF0... with every bit inverted
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), Bytes({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(KeyToInteger(std::array<uint8_t, 4>{0x80, 0, 0, 7}.data()), 7);
  EXPECT_EQ(NegateInteger(12), -12);
}

TEST(KeyEncoding, IntegerSegmentsOfValueNullAndMinimum) {
  TKDBKeyLayout layout = OneFieldLayout(6, 4, false);
  TestRecord rec;
  rec.SetNull(false);
  PutLE(rec.Value(), 5, 4);
  EXPECT_EQ(KeyOf(layout, rec), Bytes({1, 0x80, 0, 0, 5}));
  rec.SetNull(true);
  PutLE(rec.Value(), 0, 4);
  const auto nullKey = KeyOf(layout, rec);
  // A null still carries the encoding of its zeroed value bytes, so its key is not all zeros; the
  // leading 0 marks it as null.
  EXPECT_EQ(nullKey, Bytes({0, 0x80, 0, 0, 0}));
  rec.SetNull(false);
  PutLE(rec.Value(), 0x80000000u, 4);
  const auto minKey = KeyOf(layout, rec);
  EXPECT_EQ(minKey, Bytes({1, 0, 0, 0, 0}));
  // The minimum's value bytes are lower than the null's (00 against 80), so only the leading flag
  // byte puts the value above the null.
  EXPECT_EQ(CompareKeys(layout, minKey.data(), nullKey.data(), layout.KeySize), 1);
}

TEST(KeyEncoding, ZeroAndNegativeZeroFloatsGiveOneKeyAndNegativesSortBelow) {
  uint8_t pz[8], nz[8], a[8], b[8];
  FloatToKey(pz, 0.0);
  FloatToKey(nz, -0.0);
  // Inverting the bits of -0.0 would give 7F FF and so on, just below the 80 00 of 0.0, so equal
  // values would get two keys unless zero is treated on its own.
  EXPECT_EQ(std::memcmp(pz, nz, 8), 0);
  FloatToKey(a, -1.5);
  FloatToKey(b, -0.5);
  EXPECT_LT(std::memcmp(a, b, 8), 0);
  EXPECT_LT(std::memcmp(b, pz, 8), 0);
}

TEST(KeyEncoding, BCDOfPrecisionZeroEncodesLikeZero) {
  TKDBKeyLayout layout = OneFieldLayout(8, 34, false);
  // The 34 stored bytes shrink to an 8-byte form behind the flag byte.
  EXPECT_EQ(layout.KeySize, 9);
  TestRecord zero, empty;
  zero.SetNull(false);
  empty.SetNull(false);
  CurrencyToStoredBCD(0, zero.Value());
  std::memset(empty.Value(), 0, 34);
  empty.Value()[5] = 0x99;  // digits without a precision are not read
  EXPECT_EQ(KeyOf(layout, zero), KeyOf(layout, empty));
}

TEST(KeyEncoding, StringKeyCopiesTextAndZeroFillsTheRest) {
  TKDBKeyLayout layout = OneFieldLayout(1, 8, false);
  layout.KeyCaseInsensitive = true;
  TestRecord rec;
  rec.SetNull(false);
  std::memcpy(rec.Value(), "abc\0zzzz", 8);  // bytes after the zero are not part of the text
  // One flag byte and 8 of text. If the leftover z bytes were copied, two records with the same
  // text could get different keys.
  EXPECT_EQ(KeyOf(layout, rec), Bytes({1, 'A', 'B', 'C', 0, 0, 0, 0, 0}));
}

TEST(KeyEncoding, RecordIDSuffixAndPseudoFields) {
  TKDBKeyLayout layout;
  layout.Fields = {RecordIDKeyField(), RecordHashKeyField()};
  layout.KeyUnique = false;
  layout.KeySize = layout.CalcKeySize();
  // The RecordID segment takes a flag and 4 bytes, the hash a flag and 16, and the suffix of a
  // non-unique key 4 more without a flag.
  EXPECT_EQ(layout.KeySize, 5 + 17 + 4);
  TestRecord rec;
  rec.SetRecordID(258);
  for (int i = 0; i < 16; ++i) rec.bytes[9 + i] = static_cast<uint8_t>(i);
  const auto key = KeyOf(layout, rec);
  // 258 is 0x0102, so after the flag come 80 00 01 02.
  EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.begin() + 5), Bytes({1, 0x80, 0, 1, 2}));
  EXPECT_EQ(key[5], 1);
  EXPECT_EQ(key[6 + 15], 15);
  // The suffix starts at 5 + 17 = 22 and uses the same integer form as a field, so KeyToInteger
  // reads it back.
  EXPECT_EQ(KeyToInteger(&key[22]), 258);
}

// For every type: random values (negatives, extremes and nulls included) give
// keys whose order under CompareKeys, and under memcmp for ascending keys, is
// the order of the values, ascending and descending.
struct TypeCase {
  const char* name;
  uint8_t type;
  // The width in the record, not in the key: the decimal case stores 34 bytes but its key segment
  // holds 8 after the flag.
  uint16_t size;
  // Writes a random value into the record and returns it as a comparable double-free form.
  std::function<long double(std::mt19937_64&, uint8_t*)> make;
};

TEST(KeyOrder, KeysSortInTheOrderOfTheirValuesForEveryNumericType) {
  const std::vector<TypeCase> cases = {
      {"integer", 6, 4, [](std::mt19937_64& g, uint8_t* v) {
         int32_t x = static_cast<int32_t>(g());
         if (g() % 8 == 0) x = (g() % 2) ? INT32_MIN : INT32_MAX;
         // Folding a quarter of the values into -99 to 99 makes ties and close neighbours of both
         // signs likely; the remainder keeps the sign of x.
         if (g() % 4 == 0) x %= 100;
         PutLE(v, static_cast<uint32_t>(x), 4);
         return static_cast<long double>(x);
       }},
      {"date", 2, 4, [](std::mt19937_64& g, uint8_t* v) {
         int32_t x = static_cast<int32_t>(g() % 3652059) + 1;  // 0001-01-01 .. 9999-12-31
         PutLE(v, static_cast<uint32_t>(x), 4);
         return static_cast<long double>(x);
       }},
      {"time", 10, 4, [](std::mt19937_64& g, uint8_t* v) {
         int32_t x = static_cast<int32_t>(g() % 86400000);
         PutLE(v, static_cast<uint32_t>(x), 4);
         return static_cast<long double>(x);
       }},
      {"smallint", 5, 2, [](std::mt19937_64& g, uint8_t* v) {
         int16_t x = static_cast<int16_t>(g());
         PutLE(v, static_cast<uint16_t>(x), 2);
         return static_cast<long double>(x);
       }},
      {"word", 12, 2, [](std::mt19937_64& g, uint8_t* v) {
         uint16_t x = static_cast<uint16_t>(g());
         PutLE(v, x, 2);
         return static_cast<long double>(x);
       }},
      {"boolean", 4, 2, [](std::mt19937_64& g, uint8_t* v) {
         uint16_t x = static_cast<uint16_t>(g() % 2);
         PutLE(v, x, 2);
         return static_cast<long double>(x);
       }},
      {"largeint", 18, 8, [](std::mt19937_64& g, uint8_t* v) {
         int64_t x = static_cast<int64_t>(g());
         if (g() % 4 == 0) x %= 1000;
         // Chosen after the folding, so the extremes stay as they are here.
         if (g() % 16 == 0) x = (g() % 2) ? INT64_MIN : INT64_MAX;
         PutLE(v, static_cast<uint64_t>(x), 8);
         // Where long double has a 64-bit mantissa, as with GCC on x86, it holds each 64-bit
         // integer exactly; a plain double would merge INT64_MAX with its neighbours and give a
         // wrong expected order.
         return static_cast<long double>(x);
       }},
      {"float", 7, 8, [](std::mt19937_64& g, uint8_t* v) {
         std::uniform_real_distribution<double> d(-1e6, 1e6);
         double x = d(g);
         switch (g() % 8) {
           // Scales by 2^-300 up to 2^299, so that the exponent bits decide many comparisons and
           // not just the mantissa.
           case 0: x = std::ldexp(x, static_cast<int>(g() % 600) - 300); break;
           // The two zeros are equal as values, so the expected result for such a pair is 0 and
           // their keys must match.
           case 1: x = (g() % 2) ? 0.0 : -0.0; break;
           case 2: x = std::round(x); break;
           default: break;
         }
         PutLE(v, std::bit_cast<uint64_t>(x), 8);
         return static_cast<long double>(x);
       }},
      {"timestamp", 11, 8, [](std::mt19937_64& g, uint8_t* v) {
         // The largest sum is about 3.2e14, far below 2^53, so each timestamp is an exact whole
         // number in a double.
         double x = static_cast<double>(g() % 3652059 + 1) * 86400000.0 + static_cast<double>(g() % 86400000);
         PutLE(v, std::bit_cast<uint64_t>(x), 8);
         return static_cast<long double>(x);
       }},
      {"currency (BCD)", 8, 34, [](std::mt19937_64& g, uint8_t* v) {
         int64_t x = static_cast<int64_t>(g() % 2000000001) - 1000000000;
         // Gives -19900 to 19900, that is -1.99 to 1.99, where signs change and amounts repeat.
         if (g() % 4 == 0) x = (x % 200) * 100;  // whole cents around zero
         CurrencyToStoredBCD(x, v);
         return static_cast<long double>(x);
       }},
  };
  const kdbtest::TestSeed seed(20261214);
  std::mt19937_64 gen(seed);
  for (const TypeCase& tc : cases) {
    for (bool descending : {false, true}) {
      SCOPED_TRACE(std::string(tc.name) + (descending ? " descending" : " ascending"));
      TKDBKeyLayout layout = OneFieldLayout(tc.type, tc.size, descending);
      struct Item { bool isNull; long double value; std::vector<uint8_t> key; };
      std::vector<Item> items;
      for (int i = 0; i < 400; ++i) {
        TestRecord rec;
        const bool isNull = gen() % 10 == 0;
        // A value is drawn for a null too; it is then wiped from the record, and the copy kept in
        // the item is ignored when the expected order is worked out.
        long double value = tc.make(gen, rec.Value());
        if (isNull) std::memset(rec.Value(), 0, tc.size);  // writers zero a null's bytes
        rec.SetNull(isNull);
        items.push_back({isNull, value, KeyOf(layout, rec)});
      }
      for (size_t i = 0; i < items.size(); ++i) {
        // Starting at i compares each key with itself, which must give 0; the step of 7 keeps the
        // work to some 11,600 pairs per case and direction.
        for (size_t j = i; j < items.size(); j += 7) {
          const Item& a = items[i];
          const Item& b = items[j];
          int expected;
          // A null against a value gives 0 - 1 = -1, a value against a null 1, and two nulls 0.
          if (a.isNull || b.isNull) expected = int(b.isNull) - int(a.isNull);
          else expected = a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
          // Nulls are reversed along with the values, so they come last in a descending field.
          if (descending) expected = -expected;
          ASSERT_EQ(CompareKeys(layout, a.key.data(), b.key.data(), layout.KeySize), expected)
              << "values " << double(a.value) << " / " << double(b.value);
          // The reversal of a descending field is made by CompareKeys and not in the key bytes, so
          // memcmp can stand in for it only on ascending keys.
          if (!descending) {
            ASSERT_EQ(Sign(std::memcmp(a.key.data(), b.key.data(), layout.KeySize)), expected);
          }
        }
      }
    }
  }
}

TEST(KeyOrder, NonUniqueKeysWithEqualValuesFollowRecordIDEvenWhenDescending) {
  TKDBKeyLayout layout = OneFieldLayout(6, 4, true, /*unique=*/false);
  EXPECT_EQ(layout.KeySize, 9);
  TestRecord r1, r2;
  for (TestRecord* r : {&r1, &r2}) {
    r->SetNull(false);
    PutLE(r->Value(), 42, 4);
  }
  r1.SetRecordID(7);
  r2.SetRecordID(300);
  const auto k1 = KeyOf(layout, r1);
  const auto k2 = KeyOf(layout, r2);
  // The field values tie, so the RecordID suffix decides, and it stays ascending (7 before 300)
  // although the field is descending.
  EXPECT_EQ(CompareKeys(layout, k1.data(), k2.data(), layout.KeySize), -1);
  EXPECT_EQ(CompareKeys(layout, k2.data(), k1.data(), layout.KeySize), 1);
  // Over the field part alone they are equal.
  EXPECT_EQ(CompareKeys(layout, k1.data(), k2.data(), 5), 0);
}

TEST(KeyOrder, NullSortsAfterEveryValueInADescendingField) {
  TKDBKeyLayout layout = OneFieldLayout(6, 4, true);
  TestRecord value, null;
  value.SetNull(false);
  // The lowest integer is the last value of a descending field, so a null that sorts after it
  // sorts after the others too.
  PutLE(value.Value(), 0x80000000u, 4);
  null.SetNull(true);
  EXPECT_EQ(CompareKeys(layout, KeyOf(layout, null).data(), KeyOf(layout, value).data(),
                        layout.KeySize), 1);
}

TEST(KeyOrder, PartialLengthComparesOnlyLeadingBytes) {
  TKDBKeyLayout layout;
  layout.Fields = {TKDBKeyField{1, 6, 4, kFieldOffset, false},
                   TKDBKeyField{2, 6, 4, kFieldOffset + 5, true}};
  layout.KeySize = layout.CalcKeySize();
  // These keys are written out by hand as two 5-byte segments, so the record offsets above play no
  // part. a and b first differ at byte 4, the last of the first segment; a and c only at byte 9,
  // the last of the second.
  const auto a = Bytes({1, 0x80, 0, 1, 0x10, 1, 0x80, 0, 0, 1});
  const auto b = Bytes({1, 0x80, 0, 1, 0x20, 1, 0x80, 0, 0, 2});
  EXPECT_EQ(CompareKeys(layout, a.data(), b.data(), 4), 0);   // ends inside the first segment
  EXPECT_EQ(CompareKeys(layout, a.data(), b.data(), 5), -1);
  const auto c = Bytes({1, 0x80, 0, 1, 0x10, 1, 0x80, 0, 0, 2});
  EXPECT_EQ(CompareKeys(layout, a.data(), c.data(), 5), 0);
  EXPECT_EQ(CompareKeys(layout, a.data(), c.data(), 10), 1);  // second field descending
}

// The byte comparison of plain keys gives the sign of memcmp for every
// length, whichever byte is the first to differ and whichever way, with
// the bytes after it, and the bytes around the keys, set at random. The
// keys lie at the very end of their buffers, so that a read past them
// shows under the address checker.
TEST(KeyOrder, ByteComparisonMatchesMemcmpAtEveryLengthAndPosition) {
  const kdbtest::TestSeed seed(17);
  std::mt19937 gen(seed);
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t differ = 0; differ <= length; ++differ) {  // differ == length: equal
      for (int round = 0; round < 4; ++round) {
        std::vector<uint8_t> a(length), b(length);
        for (size_t i = 0; i < length; ++i) a[i] = b[i] = static_cast<uint8_t>(gen());
        // The redraw makes sure that this byte differs. The random bytes after it often point the
        // other way, so a comparison that let a later byte decide would fail.
        if (differ < length) {
          while (b[differ] == a[differ]) b[differ] = static_cast<uint8_t>(gen());
          for (size_t i = differ + 1; i < length; ++i) b[i] = static_cast<uint8_t>(gen());
        }
        // An empty vector may return a null pointer, which memcmp must not be given even for
        // length 0.
        const int expected = length == 0 ? 0 : std::memcmp(a.data(), b.data(), length);
        const int sign = (expected > 0) - (expected < 0);
        SCOPED_TRACE("length " + std::to_string(length) + ", first difference at " + std::to_string(differ));
        EXPECT_EQ(CompareKeyBytes(a.data(), b.data(), length), sign);
        EXPECT_EQ(CompareKeyBytes(b.data(), a.data(), length), -sign);
        // Over a shorter length only the bytes before it count.
        if (length > 0) {
          // When the only difference is in the last byte, leaving that byte out must make the keys
          // equal.
          const size_t part = length - 1;
          const int r = part == 0 ? 0 : std::memcmp(a.data(), b.data(), part);
          EXPECT_EQ(CompareKeyBytes(a.data(), b.data(), part), (r > 0) - (r < 0));
        }
      }
    }
  }
}

TEST(KeyOrder, StringsWithoutLocaleCompareAsBytes) {
  TKDBKeyLayout layout = OneFieldLayout(1, 11, false);
  auto make = [&](const char* s) {
    TestRecord rec;
    rec.SetNull(false);
    // Copies at most 10 of the 11 bytes, so the zero that ends the text remains.
    std::strncpy(reinterpret_cast<char*>(rec.Value()), s, 10);
    return KeyOf(layout, rec);
  };
  const auto ab = make("ab"), abc = make("abc"), b = make("b"), upper = make("B");
  // The zero after "ab" is lower than the c of "abc", so a prefix sorts first; below, B (0x42)
  // comes before a (0x61).
  EXPECT_EQ(CompareKeys(layout, ab.data(), abc.data(), layout.KeySize), -1);
  EXPECT_EQ(CompareKeys(layout, abc.data(), b.data(), layout.KeySize), -1);
  EXPECT_EQ(CompareKeys(layout, upper.data(), ab.data(), layout.KeySize), -1);
}

namespace {

std::vector<uint8_t> StringKey(const TKDBKeyLayout& layout, const std::string& text, bool isNull = false) {
  TestRecord rec;
  rec.SetNull(isNull);
  // There is no length check: the text must fit the record's 64 value bytes, and callers keep it
  // shorter than the field so that a zero ends it.
  if (!isNull) std::memcpy(rec.Value(), text.data(), text.size());
  return KeyOf(layout, rec);
}

}  // namespace

// Accented texts under a locale: keys order as the locale orders the texts
// (accents ignored), nulls first, reversed in a descending field.
TEST(KeyOrder, AccentedStringsSortByTheLocaleCollation) {
  // Accented letters are single bytes here, so picking byte by byte always gives whole letters.
  const std::string alphabet = "aAe\xE9\xC9nN\xF1\xD1o\xF3u\xFC z-";
  const kdbtest::TestSeed seed(1214);
  std::mt19937 gen(seed);
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    TKDBKeyLayout layout = OneFieldLayout(1, 13, descending, true, kLocaleSpanishModern);
    struct Item { bool isNull; std::string text; std::vector<uint8_t> key; };
    std::vector<Item> items;
    for (int i = 0; i < 300; ++i) {
      std::string text;
      // 1 to 12 characters, which leaves room for the closing zero in the 13-byte field.
      const int len = 1 + static_cast<int>(gen() % 12);
      for (int c = 0; c < len; ++c) text += alphabet[gen() % alphabet.size()];
      const bool isNull = gen() % 12 == 0;
      items.push_back({isNull, text, StringKey(layout, text, isNull)});
    }
    for (size_t i = 0; i < items.size(); ++i) {
      for (size_t j = i; j < items.size(); j += 3) {
        const Item& a = items[i];
        const Item& b = items[j];
        int expected;
        if (a.isNull || b.isNull) {
          expected = int(b.isNull) - int(a.isNull);
          if (a.isNull && b.isNull) expected = 0;
        } else {
          // The collation function itself is the yardstick: this shows that the keys agree with
          // it, not that its order is right for the language.
          expected = LocaleCompareStr(kLocaleSpanishModern, a.text, b.text, false);
        }
        if (descending) expected = -expected;
        ASSERT_EQ(CompareKeys(layout, a.key.data(), b.key.data(), layout.KeySize), expected)
            << a.text << " / " << b.text;
      }
    }
  }
}

TEST(KeyOrder, LocaleDecidesAccentsAndCaseOfStringKeys) {
  const std::string arbol = "\xE1rbol", barco = "barco";
  TKDBKeyLayout plain = OneFieldLayout(1, 11, false);
  TKDBKeyLayout spanish = OneFieldLayout(1, 11, false, true, kLocaleSpanishModern);
  auto cmp = [](const TKDBKeyLayout& l, const std::string& a, const std::string& b) {
    // The temporary keys live until the end of the full expression, so their data pointers stay
    // valid during the call.
    return CompareKeys(l, StringKey(l, a).data(), StringKey(l, b).data(), l.KeySize);
  };
  EXPECT_EQ(cmp(spanish, arbol, barco), -1);
  EXPECT_EQ(cmp(plain, arbol, barco), 1);  // byte order puts accented letters last
  // Texts that differ only in accents are the same key under a locale (a
  // unique index calls them duplicates), and different without one.
  EXPECT_EQ(cmp(spanish, "resume", "r\xE9sum\xE9"), 0);
  EXPECT_NE(cmp(plain, "resume", "r\xE9sum\xE9"), 0);
  // Case-sensitive under a locale: different, ordered by the collation.
  EXPECT_NE(cmp(spanish, "abc", "ABC"), 0);
  EXPECT_EQ(cmp(spanish, "abc", "ABC"), LocaleCompareStr(kLocaleSpanishModern, "abc", "ABC", false));
  // Case-insensitive: the key holds the upper-cased text, so both are equal.
  TKDBKeyLayout folded = spanish;
  folded.KeyCaseInsensitive = true;
  EXPECT_EQ(cmp(folded, "abc", "ABC"), 0);
  EXPECT_EQ(StringKey(folded, "\xE9t\xE9")[1], 0xC9);  // é upper-cases to É
  // A partial length inside the text compares a prefix.
  const auto a = StringKey(spanish, "caf\xE9 solo"), b = StringKey(spanish, "cafe con");
  // Five bytes are the flag and four letters, and those differ only in the accent. Over the whole
  // key the next words decide, solo after con.
  EXPECT_EQ(CompareKeys(spanish, a.data(), b.data(), 5), 0);
  EXPECT_EQ(CompareKeys(spanish, a.data(), b.data(), spanish.KeySize), 1);
}

TEST(KeyOrder, FullTextKeysCompareFieldThenWordThenRecord) {
  TKDBKeyLayout layout;
  layout.FullText = true;
  layout.KeySize = kFullTextKeySize;
  layout.LocaleID = kLocaleSpanishModern;
  auto key = [](uint16_t field, const std::string& word, int32_t id) {
    // The word may fill bytes 3 to 63, as the record number starts at 64; the zeros behind a
    // shorter word end it.
    std::vector<uint8_t> k(kFullTextKeySize, 0);
    k[0] = 1;
    WordToKey(field, &k[1]);
    std::memcpy(&k[3], word.data(), word.size());
    IntegerToKey(id, &k[64]);
    return k;
  };
  auto cmp = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return CompareKeys(layout, a.data(), b.data(), 3);  // the length is not used
  };
  // The field number decides first, although ZETA sorts after ALFA.
  EXPECT_EQ(cmp(key(1, "ZETA", 1), key(2, "ALFA", 1)), -1);
  // By bytes 0xC1 would follow B, and the record numbers 9 and 1 point the other way too, so only
  // the collation of the word gives -1.
  EXPECT_EQ(cmp(key(2, "\xC1RBOL", 9), key(2, "BARCO", 1)), -1);
  // The words are equal under the locale, so record 3 comes before record 7; a byte comparison
  // would put the accented word last.
  EXPECT_EQ(cmp(key(2, "CAF\xC9", 3), key(2, "CAFE", 7)), -1);
  EXPECT_EQ(cmp(key(2, "CAFE", 7), key(2, "CAFE", 7)), 0);
}
