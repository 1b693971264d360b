/*
 * Converts numbers and booleans between text, binary and packed decimal forms. Decimal text goes
 * through one intermediate: ParseDecimal splits it into sign, digits and power of ten, and
 * DecimalToDouble or DecimalToCurrency then builds the value. Packed records and digit-scaled
 * integers use the same intermediate on their way to Currency, so they share its rounding and
 * range check. The SQL forms write a point, while the platform forms use the separator in the
 * shared SystemFormatSettings, which is looked up at call time. The Try and IsValid functions
 * report bad text by returning false; the plain converters throw EConvertError.
 */
#include "engine/lib/kdb_numbers.h"
#include "engine/lib/kdb_stored_bytes.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kdb {

using stored::AsciiUpper;
using stored::BufferText;
using stored::LoadDouble;
using stored::StoreDouble;


// Throws instead of returning, so callers place it last on a failure path. For "abc" and "boolean"
// the message is: 'abc' is not a valid boolean.
void RaiseConvert(const char* what, std::string_view s) {
  std::string msg = "'";
  msg.append(s);
  msg += "' is not a valid ";
  msg += what;
  throw EConvertError(msg);
}

namespace {

// The two data type codes that ParseImportNumber and FormatExportNumber convert; they leave a
// buffer of another type untouched and report success.
constexpr std::uint8_t kTypeFloat = 7;
constexpr std::uint8_t kTypeBcd = 8;

// Used for currency failures too, so both kinds of bad text give the same message.
constexpr const char* kFloatWhat = "floating point value";

bool IsBlank(char c) { return c == ' '; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Works on its own copy, so the caller's text stays intact for an error message.
std::string ReplaceChar(std::string s, char from, char to) {
  if (from != to)
    for (char& c : s)
      if (c == from) c = to;
  return s;
}

// A decimal number split into its parts: sign, the significant digits and the
// power of ten that scales them (value = digits x 10^exponent).
struct DecimalText {
  bool negative = false;
  std::string digits;  // without leading zeros; empty for zero
  long exponent = 0;
};

// The platform's float syntax: blanks around, optional sign, digits with at
// most one separator (at least one digit), optional exponent E[+|-]digits.
bool ParseDecimal(std::string_view s, char separator, DecimalText& out) {
  // Expects a freshly constructed `out`: digits are appended to what is there, and the sign is
  // assigned only when the text has one. After a failure `out` may be partly filled.
  std::size_t i = 0, n = s.size();
  while (i < n && IsBlank(s[i])) ++i;
  while (n > i && IsBlank(s[n - 1])) --n;
  if (i < n && (s[i] == '+' || s[i] == '-')) out.negative = s[i++] == '-';
  bool any_digit = false, seen_sep = false;
  long frac_digits = 0;
  for (; i < n; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      // Leading zeros are dropped, but those after the separator still count as fraction digits.
      // "0.0150" gives digits 150 and four fraction digits, so exponent -4; stripping the trailing
      // zero makes it 15 x 10^-3.
      if (!(out.digits.empty() && c == '0')) out.digits += c;
      if (seen_sep) ++frac_digits;
    } else if (c == separator && !seen_sep) {
      seen_sep = true;
    } else {
      break;
    }
  }
  // Rejects an empty or blank text, a lone sign or separator, and an exponent with no number
  // before it.
  if (!any_digit) return false;
  long exp = 0;
  if (i < n && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    bool exp_neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) exp_neg = s[i++] == '-';
    // "1E" and "1E+" end here: an exponent mark needs at least one digit after it.
    if (i >= n) return false;
    // The exponent stops growing once it has reached 100000, so a long run of digits can't
    // overflow it. The remaining digits are still consumed, and the value is by then far outside
    // the range of a double or a Currency unless a comparably long mantissa offsets it.
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
      if (exp < 100000) exp = exp * 10 + (s[i] - '0');
    if (exp_neg) exp = -exp;
  }
  // Whatever stopped the scan early, such as a second separator, a letter or an inner blank, makes
  // the whole text invalid.
  if (i != n) return false;
  out.exponent = exp - frac_digits;
  while (!out.digits.empty() && out.digits.back() == '0') {  // 1.50000 is 15 x 10^-1
    out.digits.pop_back();
    ++out.exponent;
  }
  return true;
}

bool DecimalToDouble(const DecimalText& d, double& out) {
  if (d.digits.empty()) {
    out = 0.0;
    return true;
  }
  // The digits are handed over as an integer with an exponent, for example "15e-3". The text
  // therefore holds no separator, and from_chars does a single correctly rounded conversion.
  const std::string text = d.digits + "e" + std::to_string(d.exponent);
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars reports overflow and underflow with the same code. Exponent plus digit count gives
  // the position of the leading digit, which tells the two apart: positive means too large,
  // otherwise too small.
  if (r.ec == std::errc::result_out_of_range) {
    // underflow reads as zero; overflow is not a value
    if (d.exponent + long(d.digits.size()) > 0) return false;
    v = 0.0;
  } else if (r.ec != std::errc()) {
    return false;
  }
  out = d.negative ? -v : v;
  return true;
}

// Exact: the digits scaled to four decimals, rounded half away from zero.
bool DecimalToCurrency(const DecimalText& d, Currency& out) {
  if (d.digits.empty()) {
    out = Currency();
    return true;
  }
  // For 1.23456 the digits are 123456 with exponent -5, so shift is -1 and int_len is 5. The loop
  // yields 12345, the next digit 6 rounds it up to 12346, and the result is 1.2346.
  const long shift = d.exponent + 4;  // power of ten of the last digit, in units of 0.0001
  const long int_len = long(d.digits.size()) + shift;  // digits that stand for whole units of 0.0001
  // The first digit is never zero, so 20 digits mean at least 10^19, beyond the 64-bit range.
  // Stopping here also keeps the loop short and the 128-bit accumulator from overflowing.
  if (int_len > 19) return false;
  unsigned __int128 raw = 0;
  for (long k = 0; k < int_len; ++k) raw = raw * 10 + (k < long(d.digits.size()) ? d.digits[k] - '0' : 0);
  // Only the first cut digit decides. With int_len 0, as for 0.00005, that is the first digit and
  // the result is 0.0001; with a negative int_len the value is below half a unit and stays zero.
  if (int_len >= 0 && int_len < long(d.digits.size()) && d.digits[int_len] >= '5') raw += 1;
  // The negative side reaches one unit further, as two's complement does; the negation below is
  // done in 128 bits so that this extreme value survives it.
  const unsigned __int128 limit = d.negative ? (unsigned __int128)(1) << 63 : ((unsigned __int128)(1) << 63) - 1;
  if (raw > limit) return false;
  out = Currency::FromRaw(d.negative ? std::int64_t(-(__int128)raw) : std::int64_t(raw));
  return true;
}

// The general float form with the given separator (see the header).
std::string GeneralFloatText(double x, char separator) {
  // NaN, the infinities and zero are settled first, because the code below relies on the fixed
  // layout of a finite number. Negative zero is written as "0".
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  if (x == 0) return "0";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", x);  // d.dddddddddddddde[+-]xx, 15 significant digits
  std::string_view t(buf);
  const bool negative = t[0] == '-';
  if (negative) t.remove_prefix(1);
  std::string digits;
  digits += t[0];
  digits.append(t.substr(2, 14));
  // After the sign, the layout is one digit, the point, 14 digits and the "e", so the signed
  // exponent starts at offset 17.
  const int exp10 = std::atoi(buf + (negative ? 1 : 0) + 17);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int point = exp10 + 1;  // digits before the decimal point
  std::string s = negative ? "-" : "";
  // Plain notation covers 0.0001 up to 15 integer digits. 1e14 is written out in full, 1e15
  // becomes "1E15", and 0.00001 becomes "1E-5".
  if (point > 15 || point < -3) {
    s += digits[0];
    if (digits.size() > 1) {
      s += separator;
      s.append(digits, 1);
    }
    s += 'E';
    if (exp10 < 0) s += '-';
    s += std::to_string(exp10 < 0 ? -exp10 : exp10);
  } else if (point <= 0) {
    s += '0';
    s += separator;
    s.append(std::size_t(-point), '0');
    s += digits;
  } else {
    // Digits 12 with point 4 are padded to "1200"; digits 1234 with point 2 are split into
    // "12.34".
    if (int(digits.size()) <= point) {
      s += digits;
      s.append(std::size_t(point) - digits.size(), '0');
    } else {
      s.append(digits, 0, std::size_t(point));
      s += separator;
      s.append(digits, std::size_t(point));
    }
  }
  return s;
}

std::string CurrencyTextWith(Currency value, char separator) {
  return ReplaceChar(value.ToString(), '.', separator);
}

// Accepts only the given separator. With a comma as separator "1.5" raises an error here, whereas
// SQLTextToFloat reads it.
double FloatFromText(std::string_view s, char separator) {
  DecimalText d;
  double v = 0;
  if (!ParseDecimal(s, separator, d) || !DecimalToDouble(d, v)) RaiseConvert(kFloatWhat, s);
  return v;
}

Currency CurrencyFromText(std::string_view s, char separator) {
  DecimalText d;
  Currency v;
  if (!ParseDecimal(s, separator, d) || !DecimalToCurrency(d, v)) RaiseConvert(kFloatWhat, s);
  return v;
}

// The terminator must fit as well. A text that is too long is not cut short: the buffer becomes an
// empty string, or stays untouched when its size is zero.
bool StoreText(char* buffer, std::size_t size, const std::string& text) {
  if (text.size() + 1 > size) {
    if (size) buffer[0] = 0;
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// Writes 34 bytes: precision, the sign and places byte, then the 32 fraction bytes. LoadBcd reads
// the same layout, so the two must change together.
void StoreBcd(char* buffer, const TBcd& b) {
  buffer[0] = char(b.Precision);
  buffer[1] = char(b.SignSpecialPlaces);
  std::memcpy(buffer + 2, b.Fraction, 32);
}

TBcd LoadBcd(const char* buffer) {
  TBcd b;
  b.Precision = std::uint8_t(buffer[0]);
  b.SignSpecialPlaces = std::uint8_t(buffer[1]);
  std::memcpy(b.Fraction, buffer + 2, 32);
  return b;
}

}  // namespace

// Returns a reference to the one shared instance, so a change made through it affects later
// conversions that use the system separator.
FormatSettings& SystemFormatSettings() {
  static FormatSettings settings;
  return settings;
}

// --- Engine text forms -------------------------------------------------------

std::string BooleanToSQLText(bool b) { return b ? "True" : "False"; }

// Ignores case but not blanks: " true" is an error.
bool SQLTextToBoolean(std::string_view s) {
  if (EqualsNoCase(s, "TRUE")) return true;
  if (EqualsNoCase(s, "FALSE")) return false;
  RaiseConvert("boolean", s);
}

std::string FloatToSQLText(double x) { return GeneralFloatText(x, '.'); }

// The "." is swapped for the system separator first, so that a text written
// with the system separator reads as well.
double SQLTextToFloat(std::string_view s) {
  const char sep = SystemFormatSettings().DecimalSeparator;
  // With a comma as separator both "1.5" and "1,5" read as 1.5, while "1.234,5" ends up with two
  // separators and is rejected. The error message quotes the text as given.
  const std::string t = ReplaceChar(std::string(s), '.', sep);
  DecimalText d;
  double v = 0;
  if (!ParseDecimal(t, sep, d) || !DecimalToDouble(d, v)) RaiseConvert(kFloatWhat, s);
  return v;
}

std::string CurrencyToSQLText(Currency value) { return value.ToString(); }

Currency SQLTextToCurrency(std::string_view s) {
  const char sep = SystemFormatSettings().DecimalSeparator;
  const std::string t = ReplaceChar(std::string(s), '.', sep);
  DecimalText d;
  Currency v;
  if (!ParseDecimal(t, sep, d) || !DecimalToCurrency(d, v)) RaiseConvert(kFloatWhat, s);
  return v;
}

// --- Platform forms --------------------------------------------------------------

std::string IntToText(std::int32_t n) { return std::to_string(n); }
std::string Int64ToText(std::int64_t n) { return std::to_string(n); }

// Skips leading blanks only; a trailing blank makes the text invalid. `out` is written on success
// alone.
bool TryTextToInt64(std::string_view s, std::int64_t& out) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  unsigned __int128 v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + unsigned(s[i] - '0');
    // Checked after each digit, so the accumulator stays far from overflowing however long the
    // text is. A magnitude of exactly 2^63 passes here because it is valid with a minus sign; the
    // check after the loop refuses it without one.
    if (v > ((unsigned __int128)(1) << 63)) return false;
  }
  if (!negative && v > ((unsigned __int128)(1) << 63) - 1) return false;
  out = negative ? std::int64_t(-(__int128)v) : std::int64_t(v);
  return true;
}

bool TryTextToInt(std::string_view s, std::int32_t& out) {
  std::int64_t v;
  if (!TryTextToInt64(s, v) || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max())
    return false;
  out = std::int32_t(v);
  return true;
}

std::int32_t TextToInt(std::string_view s) {
  std::int32_t v;
  if (!TryTextToInt(s, v)) RaiseConvert("integer value", s);
  return v;
}

std::int64_t TextToInt64(std::string_view s) {
  std::int64_t v;
  if (!TryTextToInt64(s, v)) RaiseConvert("integer value", s);
  return v;
}

std::string FloatToText(double x) { return GeneralFloatText(x, SystemFormatSettings().DecimalSeparator); }
double TextToFloat(std::string_view s) { return FloatFromText(s, SystemFormatSettings().DecimalSeparator); }
std::string CurrencyToText(Currency value) { return CurrencyTextWith(value, SystemFormatSettings().DecimalSeparator); }
Currency TextToCurrency(std::string_view s) { return CurrencyFromText(s, SystemFormatSettings().DecimalSeparator); }

// --- Validity --------------------------------------------------------------------

bool IsValidInteger(std::string_view s) {
  std::int32_t v;
  return TryTextToInt(s, v);
}

bool IsValidLargeInt(std::string_view s) {
  std::int64_t v;
  return TryTextToInt64(s, v);
}

bool IsValidWord(std::string_view s) {
  std::int32_t v;
  return TryTextToInt(s, v) && v >= 0 && v <= 65535;
}

bool IsValidSmallInt(std::string_view s) {
  std::int32_t v;
  return TryTextToInt(s, v) && v >= -32768 && v <= 32767;
}

bool IsValidBooleanText(std::string_view s) { return EqualsNoCase(s, "TRUE") || EqualsNoCase(s, "FALSE"); }

// Runs the real conversion and drops the value, so validity can't drift from what SQLTextToFloat
// accepts.
bool IsValidFloat(std::string_view s) {
  try {
    SQLTextToFloat(s);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

bool IsValidCurrency(std::string_view s) {
  try {
    SQLTextToCurrency(s);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// --- Rounding --------------------------------------------------------------------

namespace {
// Up to the clamp of 20 the power is exact, so the scaling factor itself adds no error.
long double Pow10L(int n) {
  long double p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}
int ClampFloatDecimals(int d) { return d < 0 ? 0 : d > 20 ? 20 : d; }
}  // namespace

// Computed in extended precision, as the stored values were.
double RoundFloat(int decimals, double x) {
  if (x == 0) return 0;
  const long double p = Pow10L(ClampFloatDecimals(decimals));
  const long double scaled = static_cast<long double>(x) * p;
  // Adding a half away from zero and then truncating rounds ties outward: 0.25 to one decimal
  // scales to 2.5, becomes 3.0 and gives 0.3, and -0.25 gives -0.3.
  return double(std::trunc(scaled < 0 ? scaled - 0.5L : scaled + 0.5L) / p);
}

double TruncateFloat(int decimals, double x) {
  if (x == 0) return 0;
  const long double p = Pow10L(ClampFloatDecimals(decimals));
  // Cuts toward zero for both signs: -0.29 to one decimal gives -0.2.
  return double(std::trunc(static_cast<long double>(x) * p) / p);
}

Currency RoundCurrency(int decimals, Currency value) { return value.RoundTo(decimals); }
Currency TruncateCurrency(int decimals, Currency value) { return value.TruncateTo(decimals); }

// --- Decimal record --------------------------------------------------------------

TBcd CurrencyToBCD(int scale, Currency value) {
  // The record has 32 digits in total and `scale` of them are decimals, so a larger scale leaves
  // nowhere to put the integer part.
  if (scale < 0 || scale > 32) throw EConvertError("Invalid BCD scale " + std::to_string(scale));
  const Currency v = scale < 4 ? value.RoundTo(scale) : value;
  const std::int64_t raw = v.Raw();
  // The sign is taken after rounding, so a negative value that rounds to zero gets no sign bit.
  const bool negative = raw < 0;
  // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose magnitude
  // doesn't fit the signed type.
  const unsigned long long mag = negative ? 0ull - static_cast<unsigned long long>(raw) : static_cast<unsigned long long>(raw);
  // the value as whole digits and four decimals
  std::string whole = std::to_string(mag / 10000);
  char four[5];
  std::snprintf(four, sizeof four, "%04u", unsigned(mag % 10000));
  std::string frac(four);
  if (scale < 4)
    frac.resize(std::size_t(scale));  // the cut digits are zeros after rounding
  else
    frac.append(std::size_t(scale - 4), '0');
  // A zero integer part takes no digits. Otherwise 0.5 at scale 32, which leaves no integer
  // digits, would count as an overflow.
  if (whole == "0") whole.clear();
  const std::size_t int_digits = std::size_t(32 - scale);
  if (whole.size() > int_digits) throw EConvertError("BCD overflow");
  const std::string digits = std::string(int_digits - whole.size(), '0') + whole + frac;  // 32 digits

  TBcd b;
  b.Precision = 32;
  b.SignSpecialPlaces = std::uint8_t(scale) | (negative ? 0x80 : 0);
  // Two digits share a byte, the first in the high half. 12.35 at scale 2 ends in the digits 1235,
  // which land as 0x12 and 0x35 in the last two bytes. The OR needs Fraction to start out as
  // zeros.
  for (std::size_t i = 0; i < 32; ++i) {
    const std::uint8_t nib = std::uint8_t(digits[i] - '0');
    b.Fraction[i / 2] |= (i % 2 == 0) ? std::uint8_t(nib << 4) : nib;
  }
  return b;
}

Currency BCDToCurrency(const TBcd& b) {
  if (b.Precision == 0) return Currency();
  // 32 fraction bytes hold at most 64 digits, so this check also keeps the loop inside the array.
  if (b.Precision > 64) throw EConvertError("Invalid BCD value");
  DecimalText d;
  d.negative = (b.SignSpecialPlaces & 0x80) != 0;
  // The top bit is the sign and the low six bits are the number of decimals. Decimals past the
  // fourth are rounded by DecimalToCurrency.
  d.exponent = -long(b.SignSpecialPlaces & 0x3F);
  for (int i = 0; i < b.Precision; ++i) {
    const std::uint8_t byte = b.Fraction[i / 2];
    const unsigned nib = (i % 2 == 0) ? byte >> 4 : byte & 15;
    if (nib > 9) throw EConvertError("Invalid BCD value");
    // Leading zeros are skipped because DecimalToCurrency judges the size of the number by its
    // digit count.
    if (!(d.digits.empty() && nib == 0)) d.digits += char('0' + nib);
  }
  Currency v;
  if (!DecimalToCurrency(d, v)) throw EConvertError("BCD overflow");
  return v;
}

// The last decimal digit of `n` is the number of decimals and the rest is the number itself: 12342
// is 1234 with 2 places, so 12.34, and -12342 is -12.34.
Currency ScaledDigitsToCurrency(std::int64_t n) {
  const bool negative = n < 0;
  const unsigned long long mag = negative ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  DecimalText d;
  d.negative = negative;
  d.exponent = -long(mag % 10);
  const unsigned long long body = mag / 10;
  if (body) d.digits = std::to_string(body);
  Currency v;
  if (!DecimalToCurrency(d, v)) {
    // the text this stands for, for the message
    std::string digits = std::to_string(body);
    const std::size_t places = std::size_t(mag % 10);
    if (digits.size() < places) digits.insert(0, places - digits.size(), '0');
    if (places) digits.insert(digits.size() - places, 1, SystemFormatSettings().DecimalSeparator);
    if (digits.front() == SystemFormatSettings().DecimalSeparator) digits.insert(0, 1, '0');
    RaiseConvert(kFloatWhat, (negative ? "-" : "") + digits);
  }
  return v;
}

// --- Import and export of numbers --------------------------------------------------

bool ParseImportNumber(char* buffer, std::size_t bufferSize, std::uint8_t dataType, int scale,
                       char decimalChar) {
  if (dataType != kTypeFloat && dataType != kTypeBcd) return true;
  const std::size_t need = dataType == kTypeFloat ? 8 : sizeof(TBcd);
  if (bufferSize < need) return false;
  const char sep = SystemFormatSettings().DecimalSeparator;
  // Takes a copy of the text, since the binary result is written over the same buffer.
  const std::string text = ReplaceChar(std::string(BufferText(buffer, bufferSize)), decimalChar, sep);
  try {
    if (dataType == kTypeFloat) {
      StoreDouble(buffer, FloatFromText(text, sep));
    } else {
      StoreBcd(buffer, CurrencyToBCD(scale, CurrencyFromText(text, sep)));
    }
    return true;
  } catch (const EConvertError&) {
  } catch (const ECurrencyOverflow&) {
  }
  // Reached after a failed conversion: the buffer still gets a well-formed zero of its type, so
  // the caller finds a number there instead of the old text. A buffer that is too small was turned
  // away earlier, unchanged.
  if (dataType == kTypeFloat) {
    StoreDouble(buffer, 0.0);
  } else {
    TBcd zero;
    zero.Precision = 32;
    // A scale outside 0 to 32 may be the very reason for the failure, so it is replaced by 0 here.
    zero.SignSpecialPlaces = std::uint8_t(scale >= 0 && scale <= 32 ? scale : 0);
    StoreBcd(buffer, zero);
  }
  return false;
}

bool FormatExportNumber(char* buffer, std::size_t bufferSize, std::uint8_t dataType, char decimalChar) {
  if (dataType != kTypeFloat && dataType != kTypeBcd) return true;
  const std::size_t need = dataType == kTypeFloat ? 8 : sizeof(TBcd);
  std::string text;
  bool ok = bufferSize >= need;
  if (ok) {
    try {
      // The text is built completely before StoreText overwrites the buffer it was read from. A
      // packed record with a bad digit or too large a value throws and ends as an empty string
      // with a false result.
      text = dataType == kTypeFloat ? FloatToText(LoadDouble(buffer)) : CurrencyToText(BCDToCurrency(LoadBcd(buffer)));
      text = ReplaceChar(std::move(text), SystemFormatSettings().DecimalSeparator, decimalChar);
    } catch (const EConvertError&) {
      ok = false;
    }
  }
  if (!ok) {
    if (bufferSize) buffer[0] = 0;
    return false;
  }
  return StoreText(buffer, bufferSize, text);
}

}  // namespace kdb
