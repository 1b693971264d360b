/*
 * Does overflow-checked arithmetic on money held as whole ten-thousandths. Operands are widened to
 * 128 bits first, so a sum, product or scaled dividend is exact before DivRound rounds it and
 * Checked narrows it back or throws. FromDouble tests its range in floating point instead.
 */
#include "engine/lib/kdb_currency.h"

#include <cmath>
#include <limits>

namespace kdb {
namespace {

using Wide = __int128;

constexpr std::int64_t kPow10[] = {1, 10, 100, 1000, 10000};

Currency Checked(Wide v) {
  if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min())
    throw ECurrencyOverflow();
  return Currency::FromRaw(std::int64_t(v));
}

// n / d rounded half away from zero (d > 0).
Wide DivRound(Wide n, Wide d) {
  // C++ division truncates, so r takes the sign of n. The step away from zero follows n because q
  // may be 0: -5 / 10 gives q 0, r -5 and the result -1.
  const Wide q = n / d, r = n % d;
  const Wide twice = (r < 0 ? -r : r) * 2;
  if (twice >= d) return n < 0 ? q - 1 : q + 1;
  return q;
}

int ClampDecimals(int decimals) { return decimals < 0 ? 0 : decimals > 4 ? 4 : decimals; }

}  // namespace

Currency Currency::FromInt(std::int64_t units) { return Checked(Wide(units) * kScale); }

Currency Currency::FromDouble(double value) {
  if (!std::isfinite(value)) throw ECurrencyOverflow();
  // long double keeps the product exact enough that a value written with four
  // decimals (1.2345) does not fall to the wrong side of a half.
  const long double scaled = static_cast<long double>(value) * kScale;
  const long double rounded = scaled < 0 ? std::ceil(scaled - 0.5L) : std::floor(scaled + 0.5L);
  // The upper bound is 2^63 itself and is excluded: the cast would be undefined from there on.
  if (rounded >= 9223372036854775808.0L || rounded < -9223372036854775808.0L) throw ECurrencyOverflow();
  return Currency(static_cast<std::int64_t>(rounded));
}

Currency Currency::RoundTo(int decimals) const {
  // Two decimals give unit 100: raw 12350 (1.2350) becomes 124 * 100 = 12400. Rounding near the
  // ends of the range can overflow, hence Checked.
  const std::int64_t unit = kPow10[4 - ClampDecimals(decimals)];
  return Checked(DivRound(raw_, unit) * unit);
}

Currency Currency::TruncateTo(int decimals) const {
  const std::int64_t unit = kPow10[4 - ClampDecimals(decimals)];
  return Currency(raw_ / unit * unit);
}

std::string Currency::ToString() const {
  const bool negative = raw_ < 0;
  // Negating as unsigned gives the lowest raw value its magnitude 2^63, which has no signed 64-bit
  // form.
  unsigned long long mag = negative ? 0ull - static_cast<unsigned long long>(raw_) : static_cast<unsigned long long>(raw_);
  std::string s = std::to_string(mag / kScale);
  unsigned frac = unsigned(mag % kScale);
  if (frac) {
    char digits[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                      char('0' + frac % 10), 0};
    int len = 4;
    while (digits[len - 1] == '0') --len;
    s += '.';
    s.append(digits, len);
  }
  return negative ? "-" + s : s;
}

Currency Currency::operator-() const { return Checked(-Wide(raw_)); }
Currency& Currency::operator+=(Currency other) { return *this = Checked(Wide(raw_) + other.raw_); }
Currency& Currency::operator-=(Currency other) { return *this = Checked(Wide(raw_) - other.raw_); }

// Both factors carry the scale, so one is divided out: 1.5 * 2 is 15000 * 20000 / 10000 = 30000.
Currency operator*(Currency a, Currency b) { return Checked(DivRound(Wide(a.raw_) * b.raw_, Currency::kScale)); }
Currency operator*(Currency a, std::int64_t n) { return Checked(Wide(a.raw_) * n); }

Currency operator/(Currency a, std::int64_t n) {
  if (n == 0) throw std::domain_error("Division by zero");
  if (n < 0) return Checked(DivRound(-Wide(a.raw_), -Wide(n)));
  return Checked(DivRound(a.raw_, n));
}

Currency operator/(Currency a, Currency b) {
  if (b.raw_ == 0) throw std::domain_error("Division by zero");
  Wide n = Wide(a.raw_) * Currency::kScale, d = b.raw_;
  // DivRound needs a positive divisor, so both signs flip together.
  if (d < 0) n = -n, d = -d;
  return Checked(DivRound(n, d));
}

}  // namespace kdb
