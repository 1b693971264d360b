#include "engine/sql/kdb_expr_values.h"

#include <cstring>

namespace kdb {

// BCD record: precision, sign (bit 7) and places (bits 0-5), then 32 bytes of
// packed digits, high nibble first. Interim adapter until the engine library's
// currency routines are linked in here.
int64_t BcdToCurrency(const uint8_t* bcd) {
  const int precision = bcd[0];
  if (precision == 0) return 0;
  const int places = bcd[1] & 0x3f;
  const bool negative = (bcd[1] & 0x80) != 0;
  __int128 v = 0;
  for (int i = 0; i < precision && i < 64; ++i) {
    const uint8_t b = bcd[2 + i / 2];
    v = v * 10 + ((i % 2 == 0) ? (b >> 4) : (b & 0x0f));
  }
  // Scale to four decimals, truncating extra places.
  for (int p = places; p < 4; ++p) v *= 10;
  for (int p = 4; p < places; ++p) v /= 10;
  return int64_t(negative ? -v : v);
}

void CurrencyToBcd(int64_t currency, uint8_t scale, uint8_t* bcd) {
  std::memset(bcd, 0, 34);
  if (scale > 4) scale = 4;
  bool negative = currency < 0;
  unsigned __int128 v = negative ? (unsigned __int128)(-(__int128)currency) : (unsigned __int128)currency;
  for (int p = scale; p < 4; ++p) v /= 10;  // drop places beyond the scale
  bcd[0] = 32;
  bcd[1] = uint8_t(scale | (negative && v != 0 ? 0x80 : 0));
  for (int i = 31; i >= 0; --i) {
    const uint8_t digit = uint8_t(v % 10);
    v /= 10;
    if (i % 2 == 0)
      bcd[2 + i / 2] |= uint8_t(digit << 4);
    else
      bcd[2 + i / 2] |= digit;
  }
}

}  // namespace kdb

namespace kdb {
bool ExprParseDateTimeLiteral(const std::string&, uint8_t, uint8_t*) { return false; }  // interim
}  // namespace kdb
