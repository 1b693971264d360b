/*
 * Converts one value in place inside a shared buffer, choosing the path by source type and then by
 * target type. Each path reads the source into a local before it writes the result over the same
 * bytes, so nothing may read the buffer as the old type after the first write. Text sources go
 * through a helper that picks a parser by target type. Currency-like values pass through a 64-bit
 * count of ten-thousandths on their way to or from BCD, and the boolean answer tells the caller
 * whether the value converted or a fallback was left instead.
 */
#include "engine/storage/kdb_data_convert.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/storage/kdb_data_values.h"

namespace kdb {

namespace {

// Left in the buffer when text cannot be read as a timestamp: the zero date's day number in
// milliseconds, the same scale as a date converted to a timestamp.
constexpr double kZeroTimestamp = double(kZeroDateDay) * 86400000.0;

// Stops at the first zero byte or at size, whichever comes first; a size of zero or less means the
// whole conversion buffer may be searched. The result is a copy, so the buffer can be overwritten
// afterwards.
std::string TextOf(const uint8_t* buf, int32_t size) {
  size_t n = 0;
  const size_t limit = size > 0 ? size_t(size) : size_t(kConvertBufferSize);
  while (n < limit && buf[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(buf), n);
}

// Longer text is cut so that its closing zero still lies inside the buffer.
void PutText(uint8_t* buf, const std::string& s) {
  const size_t n = std::min(s.size(), size_t(kConvertBufferSize - 1));
  std::memcpy(buf, s.data(), n);
  buf[n] = 0;
}

int64_t IntegralOf(uint8_t t, const uint8_t* b) {
  switch (t) {
    case kDataSmallInt: return GetI16(b);
    case kDataWord: return GetU16(b);
    case kDataInteger: return GetI32(b);
    default: return GetI64(b);
  }
}

// Stores v in an integral type (SmallInt, Word: 16 bits, Integer: 32,
// LargeInt: 64); a Boolean takes all bits set for any non-zero value.
void PutIntegral(uint8_t t, uint8_t* b, int64_t v) {
  switch (t) {
    case kDataSmallInt: case kDataWord: PutI16(b, int32_t(v)); break;
    case kDataInteger: PutI32(b, v); break;
    case kDataLargeInt: PutI64(b, v); break;
    case kDataBoolean: PutI16(b, v != 0 ? 0xFFFF : 0); break;
    default: break;
  }
}

// Whether a whole number fits an integral type. A number that does not is
// refused (zero and false), never cut to its low bits: 70000 as a SmallInt
// would otherwise be stored and shown as 4464.
bool FitsIntegral(uint8_t t, int64_t v) {
  switch (t) {
    case kDataSmallInt: return v >= INT16_MIN && v <= INT16_MAX;
    case kDataWord: return v >= 0 && v <= UINT16_MAX;
    case kDataInteger: return v >= INT32_MIN && v <= INT32_MAX;
    default: return true;
  }
}

// A refused number clears eight bytes whatever the target's width, so no part of the source value
// remains in them. 70000 to a Word exceeds 65535 and leaves zero and false. A Boolean target
// passes the range check for any number and stores only whether it is non-zero.
bool PutFittingIntegral(uint8_t t, uint8_t* b, int64_t v) {
  if (!FitsIntegral(t, v)) {
    PutIntegral(kDataLargeInt, b, 0);
    return false;
  }
  PutIntegral(t, b, v);
  return true;
}

// Rounds value * 10,000 to the nearest integer, halves to even.
bool FloatToCurrencyRaw(double v, int64_t& raw) {
  const double scaled = std::nearbyint(v * 10000.0);  // default rounding mode: halves to even
  // The bounds are 2^63 and -2^63 as doubles. The upper one is refused because 2^63 is one more
  // than an int64_t holds, while -2^63 itself fits; casting a value outside them would be
  // undefined.
  if (!std::isfinite(scaled) || scaled >= 9.2233720368547758e18 || scaled < -9.2233720368547758e18) return false;
  raw = int64_t(scaled);
  return true;
}

// Fixed-point text of a currency value with a given number of decimals and
// the process's decimal separator.
std::string CurrencyFixedText(int64_t raw, int decimals) {
  if (decimals > 4) decimals = 4;
  if (decimals < 0) decimals = 0;
  const bool negative = raw < 0;
  // Negating in unsigned arithmetic gives the right magnitude even for the lowest int64_t, which
  // has no positive counterpart.
  const unsigned long long mag = negative ? 0ull - static_cast<unsigned long long>(raw) : static_cast<unsigned long long>(raw);
  std::string s = std::to_string(mag / 10000);
  if (decimals > 0) {
    char frac[8];
    // The fraction is padded to four digits before it is cut, so raw 500 gives "0500" and not
    // "500". Surplus digits are dropped, not rounded: raw 12345 with 2 decimals becomes 1, the
    // separator and 23.
    std::snprintf(frac, sizeof frac, "%04u", unsigned(mag % 10000));
    s += SystemFormatSettings().DecimalSeparator;
    s.append(frac, size_t(decimals));
  }
  return negative ? "-" + s : s;
}

// Date, time, timestamp and BCD targets catch their own parse errors because each has its own
// fallback; errors from the other readers reach the outer handler.
bool ConvertFromString(uint8_t* b, int32_t fromSize, uint8_t toDecimals, int32_t toSize, uint8_t toType) {
  const std::string text = TextOf(b, fromSize);
  try {
    switch (toType) {
      case kDataDate:
        try {
          PutI32(b, DateTimeToStoredDate(SQLTextToDate(text)));
        } catch (...) {
          PutI32(b, kZeroDateDay);
          return false;
        }
        return true;
      case kDataBoolean: PutI16(b, SQLTextToBoolean(text) ? 1 : 0); return true;
      case kDataSmallInt: case kDataWord: return PutFittingIntegral(toType, b, TextToInt(text));
      case kDataInteger: PutI32(b, TextToInt(text)); return true;
      case kDataFloat: PutF64(b, SQLTextToFloat(text)); return true;
      case kDataBCD:
        try {
          CurrencyToBcd(TextToCurrency(text).Raw(), toDecimals, b);
        } catch (...) {
          std::memset(b, 0, kBCDSize);
          return false;
        }
        return true;
      case kDataBytes: case kDataVarBytes: return true;  // the text's first bytes stay
      case kDataTime:
        try {
          PutI32(b, DateTimeToStoredTime(SQLTextToTime(text)));
        } catch (...) {
          PutI32(b, 0);
          return false;
        }
        return true;
      case kDataTimestamp:
        try {
          PutF64(b, DateTimeToStoredTimestamp(SQLTextToDateTime(text)));
        } catch (...) {
          PutF64(b, kZeroTimestamp);
          return false;
        }
        return true;
      case kDataLargeInt: PutI64(b, TextToInt64(text)); return true;
      default:
        std::memset(b, 0, size_t(std::max(toSize, 0)));
        return false;
    }
  } catch (...) {
    // The integer, boolean and float readers fall back to zero.
    std::memset(b, 0, size_t(std::min(std::max(toSize, 8), kConvertBufferSize)));
    return false;
  }
}

}  // namespace

bool ConvertDataValue(uint8_t fromType, int32_t fromSize, uint8_t fromDecimals, uint8_t* b, uint8_t toDecimals,
                      int32_t toSize, uint8_t toType) {
  if (fromType == toType) {
    // toSize counts the closing zero: "ABCDEFG" of size 8 going to size 5 keeps "ABCD".
    if (fromType == kDataString && toSize > 0 && toSize < fromSize) b[toSize - 1] = 0;
    return true;
  }
  // Raw byte targets take most sources' stored bytes unchanged, which is why the type switches
  // below answer true for them without writing.
  const bool toRaw = toType == kDataBytes || toType == kDataVarBytes;
  // Shared ending for pairs without a conversion and for numbers BCD cannot take: clears the
  // target's bytes, within the buffer, and answers false.
  auto unlisted = [&] {
    std::memset(b, 0, size_t(std::min(std::max(toSize, 0), kConvertBufferSize)));
    return false;
  };
  switch (fromType) {
    case kDataString:
      return ConvertFromString(b, fromSize, toDecimals, toSize, toType);
    case kDataDate: {
      const int32_t day = GetI32(b);
      if (toType == kDataString) {
        try {
          // Thrown only to reach the handler below, so a day under 1 ends as empty text like any
          // other date that cannot be formatted.
          if (day < 1) throw EConvertError("invalid day");
          PutText(b, DateToSQLText(StoredDateToDateTime(day)));
          return true;
        } catch (...) {
          b[0] = 0;
          return false;
        }
      }
      if (toType == kDataTimestamp) {
        PutF64(b, double(day) * 86400000.0);
        return true;
      }
      if (toRaw) return true;
      return unlisted();
    }
    case kDataBoolean: {
      const bool v = GetI16(b) != 0;
      switch (toType) {
        case kDataString: PutText(b, BooleanToSQLText(v)); return true;
        case kDataSmallInt: case kDataWord: case kDataInteger: case kDataLargeInt:
          PutIntegral(toType, b, v ? 1 : 0);
          return true;
        case kDataFloat: PutF64(b, v ? 1.0 : 0.0); return true;
        // 10000 ten-thousandths make 1.
        case kDataBCD: CurrencyToBcd(v ? 10000 : 0, toDecimals, b); return true;
        default: return toRaw ? true : unlisted();
      }
    }
    case kDataSmallInt: case kDataInteger: case kDataWord: case kDataLargeInt: {
      const int64_t v = IntegralOf(fromType, b);
      switch (toType) {
        case kDataString: PutText(b, std::to_string(v)); return true;
        case kDataBoolean: case kDataSmallInt: case kDataWord: case kDataInteger: case kDataLargeInt:
          return PutFittingIntegral(toType, b, v);
        case kDataFloat: PutF64(b, double(v)); return true;
        case kDataBCD: {
          // Checked before multiplying, since v * 10000 would overflow int64_t beyond about 922
          // trillion in either direction.
          if (v > INT64_MAX / 10000 || v < INT64_MIN / 10000) return unlisted();
          CurrencyToBcd(v * 10000, toDecimals, b);
          return true;
        }
        default: return toRaw ? true : unlisted();
      }
    }
    case kDataFloat: {
      const double v = GetF64(b);
      switch (toType) {
        case kDataString: PutText(b, FloatToSQLText(v)); return true;
        // Tests the value before any truncation, so 0.5 is true although it would become 0 as an
        // integer.
        case kDataBoolean: PutIntegral(kDataBoolean, b, v != 0.0); return true;
        case kDataSmallInt: case kDataWord: case kDataInteger: case kDataLargeInt: {
          const double t = std::trunc(v);
          // Written as a negated range test so that NaN, which fails every comparison, is refused
          // too. Truncation goes toward zero: -2.7 becomes -2.
          if (!(t >= -9.2233720368547758e18 && t < 9.2233720368547758e18)) {
            PutIntegral(toType, b, 0);
            return false;
          }
          return PutFittingIntegral(toType, b, int64_t(t));
        }
        case kDataBCD: {
          int64_t raw;
          if (!FloatToCurrencyRaw(v, raw)) return unlisted();
          CurrencyToBcd(raw, toDecimals, b);
          return true;
        }
        default: return toRaw ? true : unlisted();
      }
    }
    case kDataBCD: {
      uint8_t copy[kBCDSize];
      std::memcpy(copy, b, kBCDSize);
      TBcd rec;
      std::memcpy(&rec, copy, sizeof rec);
      int64_t raw = 0;
      try {
        raw = BCDToCurrency(rec).Raw();
      } catch (...) {
        // A BCD value that cannot be read as currency still goes to raw bytes unchanged; text
        // becomes empty and other targets are cleared.
        if (toType == kDataString) {
          b[0] = 0;
          return false;
        }
        if (toRaw) return true;
        return unlisted();
      }
      switch (toType) {
        case kDataString: PutText(b, CurrencyFixedText(raw, fromDecimals)); return true;
        case kDataBoolean: PutIntegral(kDataBoolean, b, raw != 0); return true;
        case kDataSmallInt: case kDataWord: case kDataInteger: case kDataLargeInt:
          // Integer division drops the fraction toward zero: raw -15000, that is -1.5, becomes -1.
          return PutFittingIntegral(toType, b, raw / 10000);
        case kDataFloat: PutF64(b, double(raw) / 10000.0); return true;
        default: return toRaw ? true : unlisted();
      }
    }
    case kDataBytes: case kDataVarBytes:
      if (toType == kDataBlob) return unlisted();
      // A shorter target gets a zero in its last byte; otherwise the bytes stay as they are.
      if (toSize > 0 && toSize < fromSize) b[toSize - 1] = 0;
      return true;
    case kDataTime: {
      const int32_t ms = GetI32(b);
      switch (toType) {
        case kDataString: PutText(b, TimeToSQLText(StoredTimeToDateTime(ms), true)); return true;
        case kDataTimestamp:
          // A time carries no date, so the current day is added; the same time converted on
          // another day gives another timestamp.
          PutF64(b, double(DateTimeToStoredDate(Now())) * 86400000.0 + double(ms));
          return true;
        default: return toRaw ? true : unlisted();
      }
    }
    case kDataTimestamp: {
      // Rounding to whole milliseconds comes before the split, so date and time agree:
      // 86399999.9999 becomes 86400000, which is day 1 at time 0, not day 0 just before midnight.
      const double ts = std::round(GetF64(b));
      switch (toType) {
        case kDataString:
          try {
            PutText(b, DateTimeToSQLText(StoredTimestampToDateTime(ts), true));
          } catch (...) {
            b[0] = 0;
            return false;
          }
          return true;
        case kDataDate: PutI32(b, int64_t(std::floor(ts / 86400000.0))); return true;
        case kDataTime: PutI32(b, int64_t(std::fmod(ts, 86400000.0))); return true;
        default: return toRaw ? true : unlisted();
      }
    }
    default:
      return true;  // BLOB and unknown sources stay as they are
  }
  (void)fromDecimals;
}

}  // namespace kdb
