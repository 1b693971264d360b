/*
 * Turns what a scale sends into a weight and a weight into a price, and writes amounts and numbers
 * as text. A delivery is stripped to its number characters, checked to be one number, then priced.
 * The functions keep no state between calls.
 */
#include "counter/scale.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace counter {

namespace {

// Money keeps four decimals.
double Currency4(double v) { return std::round(v * 10000.0) / 10000.0; }

double Raised(double weight, const WeightPrices& p) { return weight < p.MiniWeight ? p.MiniWeight : weight; }

// A rate outside 0 to 2 is priced as rate 0, which keeps the index inside the array.
double Rate(int rate, const WeightPrices& p) { return p.UnitPrice[rate >= 0 && rate <= 2 ? rate : 0]; }

}  // namespace

std::string ScaleReplyText(std::string_view delivery) {
  std::string kept;
  for (char c : delivery)
    if (c > '+' && c < ':') kept += c;
  return kept;
}

// Checked by hand because strtod alone would take "1e5" or stop quietly at the comma of "12,5".
// ".5" and "5." pass; "-" and "." hold no digit and do not.
std::optional<double> WeightOf(const std::string& text) {
  size_t i = 0, digits = 0, points = 0;
  if (i < text.size() && text[i] == '-') ++i;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') ++digits;
    else if (text[i] == '.' && ++points == 1) continue;
    else return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  return std::strtod(text.c_str(), nullptr);
}

double PriceReading(double weight, int rate, const WeightPrices& p) {
  double total = Currency4(Raised(weight, p) * Rate(rate, p));
  return p.MinimunAmount > total ? p.MinimunAmount : total;
}

// At 2 units and 3.00 each the total is 6.00; a baseprice of 8.00 lifts it to 8.00, and a minimum
// charge of 10.00 then lifts it to 10.00.
double PriceTyped(double weight, int rate, const WeightPrices& p) {
  double total = Currency4(Raised(weight, p) * Rate(rate, p));
  if (p.baseprice > total) total = p.baseprice;
  return p.MinimunAmount > total ? p.MinimunAmount : total;
}

double PriceRateChange(double weight, int rate, const WeightPrices& p) {
  // Another rate reprices the same bag: the minimum charge holds as it
  // does for the reading itself.
  double total = Currency4(Raised(weight, p) * Rate(rate, p));
  if (p.baseprice > total) total = p.baseprice;
  return p.MinimunAmount > total ? p.MinimunAmount : total;
}

devices::LineSettings ScaleLine(int baud, const std::string& parity, int stopBits) {
  devices::LineSettings line;
  // The speed as the shop set it (the port refuses one it cannot run at);
  // none set, the scale's usual 9600.
  if (baud > 0) line.Baud = baud;
  const std::size_t first = parity.find_first_not_of(' ');
  // Only the first letter after blanks counts, in either case: " even" gives E.
  const char p = first == std::string::npos ? 'N' : char(std::toupper(static_cast<unsigned char>(parity[first])));
  line.Parity = p == 'E' || p == 'O' ? p : 'N';
  line.StopBits = stopBits;
  return line;
}

std::string CurrencyText(double amount) {
  // Cents rounded half away from zero, as money is shown ($15.625 -> $15.63).
  long long cents = std::llround(std::fabs(amount) * 100.0 + 1e-7);
  std::string whole = std::to_string(cents / 100), out;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
    out += whole[i];
  }
  char frac[8];
  std::snprintf(frac, sizeof frac, ".%02lld", cents % 100);
  // An amount that rounds to zero loses its sign: -0.004 shows as $0.00.
  return std::string(amount < 0 && cents != 0 ? "-$" : "$") + out + frac;
}

// Trailing zeros go, and a value with more than ten digits before the point turns to exponent
// form.
std::string GeneralNumber(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", value);
  return buf;
}

std::string FixedNumber(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

}  // namespace counter
