/*
 * Copies stored bytes into and out of the library's value types, so callers handle plain buffers.
 */
#include "engine/storage/kdb_data_values.h"

#include <cstring>
#include <vector>

#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_numbers.h"

namespace kdb {

int64_t BcdToCurrency(const uint8_t* bcd) {
  TBcd b;
  std::memcpy(&b, bcd, sizeof b);
  try {
    return BCDToCurrency(b).Raw();
  } catch (const std::exception&) {
    return 0;
  }
}

void CurrencyToBcd(int64_t currency, uint8_t scale, uint8_t* bcd) {
  // Currency carries four decimals, so a larger scale is cut to 4.
  TBcd b = CurrencyToBCD(scale > 4 ? 4 : scale, Currency::FromRaw(currency));
  std::memcpy(bcd, &b, sizeof b);
}

bool ExprParseDateTimeLiteral(const std::string& text, uint8_t type, uint8_t* out) {
  if (type != kDataDate && type != kDataTime && type != kDataTimestamp) return true;
  // The parser replaces the text with the value in place; at least 16 bytes leave room for 8 even
  // when the text is shorter.
  std::vector<char> buffer(std::max<size_t>(text.size() + 1, 16), 0);
  std::memcpy(buffer.data(), text.data(), text.size());
  const bool ok = ParseDateTimeLiteral(buffer.data(), buffer.size(), type);
  std::memcpy(out, buffer.data(), type == kDataTimestamp ? 8 : 4);
  return ok;
}

}  // namespace kdb
