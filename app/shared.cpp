/*
 * Converts between flag positions and their characters, rounds money to whole cents, and finds or
 * reads a client's two-part key in a dataset. Reading and writing a flag both go through FlagChar,
 * so the two agree on the mark for a position.
 */
#include "app/shared.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace app {

char FlagChar(int position) {
  if (position >= 1 && position <= 9) return static_cast<char>('0' + position);
  if (position >= 10 && position <= 29) return static_cast<char>('a' + (position - 10));
  static const char kLast[] = "xyzABC";
  if (position >= 30 && position <= kFlagCount) return kLast[position - 30];
  throw std::out_of_range("No flag at position " + std::to_string(position));
}

bool FlagOn(const std::string& flags, int position) {
  // Rejecting a bad position here means FlagChar below cannot throw, so asking is harmless where
  // setting throws.
  if (position < 1 || position > kFlagCount || size_t(position) > flags.size()) return false;
  return flags[size_t(position) - 1] == FlagChar(position);
}

std::string WithFlag(const std::string& flags, int position, bool on) {
  // Taken first, so a position outside 1..35 throws before it can index the text.
  const char c = FlagChar(position);
  std::string out = flags;
  // Only lengthens: text beyond position 35 is kept.
  if (out.size() < size_t(kFlagCount)) out.resize(size_t(kFlagCount), '.');
  out[size_t(position) - 1] = on ? c : '.';
  return out;
}

kdb::Currency RoundCents(kdb::Currency amount) { return amount.RoundToCents(); }

kdb::Currency CentsOf(double value) {
  if (!std::isfinite(value)) throw kdb::ECurrencyOverflow();
  // The shortest fixed spelling that reads back as the same double.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) throw kdb::ECurrencyOverflow();
  const char* p = buf;
  const bool negative = *p == '-';
  if (negative) ++p;
  // Whole cents, and whether what follows the cents is half a cent or more.
  std::int64_t cents = 0;
  int decimals = -1;  // -1 before the point
  bool halfOrMore = false;
  for (; p < end; ++p) {
    if (*p == '.') {
      decimals = 0;
      continue;
    }
    const int digit = *p - '0';
    if (decimals < 2) {
      if (cents > (INT64_MAX / 100) / 10) throw kdb::ECurrencyOverflow();
      cents = cents * 10 + digit;
      if (decimals >= 0) ++decimals;
    } else {
      // The third decimal alone settles the rounding: 2.675 gives 267 cents, then the 5 makes it
      // 268.
      if (decimals == 2) halfOrMore = digit >= 5;
      ++decimals;
    }
  }
  if (decimals < 0) decimals = 0;
  // Scales values with fewer than two decimals: 7 becomes 700 cents, 7.5 becomes 750.
  for (; decimals < 2; ++decimals) cents *= 10;
  if (halfOrMore) ++cents;
  if (cents > INT64_MAX / 100) throw kdb::ECurrencyOverflow();
  // The sign returns only after rounding, so -2.675 gives -2.68; raw units are ten-thousandths,
  // hence the 100.
  return kdb::Currency::FromRaw((negative ? -cents : cents) * 100);
}

bool LocateClient(kdb::TDataSet& table, const ClientKey& key, const char* keyFields) {
  return table.Locate(keyFields, {kdb::TKDBVariant::Int64(key.Num), kdb::TKDBVariant::Integer(key.Num2)}, 0);
}

ClientKey ClientKeyOf(const kdb::TDataSet& table, const char* keyFields) {
  const std::vector<kdb::TField*> f = table.GetFieldList(keyFields);
  // Checked before indexing; keyFields must name the number first, then the sub-number.
  if (f.size() != 2) throw std::invalid_argument(std::string("A client key has two fields: ") + keyFields);
  return ClientKey{f[0]->AsLargeInt(), f[1]->AsInteger()};
}

}  // namespace app
