#pragma once
// Money as the engine and the program keep it: a 64-bit integer holding the
// value x 10,000 (four decimal places), never a binary float. Arithmetic is
// exact; where a result has more than four decimals it is rounded half away
// from zero, and overflow raises ECurrencyOverflow instead of wrapping.
//
// TBcd is the 34-byte decimal record a DECIMAL field stores; the
// conversions between it and currency live with the number routines
// (CurrencyToBCD, BCDToCurrency in kdb_numbers.h).

#include <compare>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kdb {

class ECurrencyOverflow : public std::overflow_error {
 public:
  ECurrencyOverflow() : std::overflow_error("Currency overflow") {}
};

class Currency {
 public:
  static constexpr std::int64_t kScale = 10000;

  constexpr Currency() = default;
  // The stored form: the value x 10,000.
  static constexpr Currency FromRaw(std::int64_t raw) { return Currency(raw); }
  static Currency FromInt(std::int64_t units);
  // Rounded half away from zero to four decimals; NaN, infinities and values
  // outside the range raise ECurrencyOverflow.
  static Currency FromDouble(double value);

  constexpr std::int64_t Raw() const { return raw_; }
  double ToDouble() const { return double(raw_) / double(kScale); }

  // Rounded half away from zero / cut toward zero to Decimals places
  // (0..4; more counts as 4, fewer than 0 as 0).
  Currency RoundTo(int decimals) const;
  Currency TruncateTo(int decimals) const;
  // The program's rule for amounts: half away from zero to cents.
  Currency RoundToCents() const { return RoundTo(2); }

  // Plain text: "-" for negatives, "." as decimal separator, at most four
  // decimals and no trailing zeros ("12.5", "-0.0001", "3").
  std::string ToString() const;

  Currency operator-() const;
  Currency& operator+=(Currency other);
  Currency& operator-=(Currency other);
  friend Currency operator+(Currency a, Currency b) { return a += b; }
  friend Currency operator-(Currency a, Currency b) { return a -= b; }
  // Products and quotients keep four decimals, rounded half away from zero.
  friend Currency operator*(Currency a, Currency b);
  friend Currency operator*(Currency a, std::int64_t n);
  friend Currency operator*(std::int64_t n, Currency a) { return a * n; }
  // Division by zero raises std::domain_error.
  friend Currency operator/(Currency a, std::int64_t n);
  friend Currency operator/(Currency a, Currency b);

  friend constexpr bool operator==(Currency a, Currency b) = default;
  friend constexpr auto operator<=>(Currency a, Currency b) = default;

 private:
  constexpr explicit Currency(std::int64_t raw) : raw_(raw) {}
  std::int64_t raw_ = 0;  // the value x 10,000
};

// The decimal record: precision (number of digits), sign and places (bit 7
// negative, bit 6 unused, bits 0-5 decimal places) and up to 64 digits packed
// two a byte, high nibble first; the last `places` of the `precision` digits
// are decimals. Every byte is a byte of the stored form, in this order.
struct TBcd {
  std::uint8_t Precision = 0;
  std::uint8_t SignSpecialPlaces = 0;
  std::uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34, "the stored form of a DECIMAL value is 34 bytes");

}  // namespace kdb
