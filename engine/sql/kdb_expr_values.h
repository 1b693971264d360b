// Small adapters between the stored forms the expression nodes hold (byte
// buffers) and the engine library's value routines.
#pragma once

#include <cstdint>
#include <string>

namespace kdb {

// Currency value (the amount times 10,000) of a stored 34-byte BCD; a
// malformed record reads as 0.
int64_t BcdToCurrency(const uint8_t* bcd);
// Writes the stored BCD (precision 32, scale 0..4) of a currency value.
void CurrencyToBcd(int64_t currency, uint8_t scale, uint8_t* bcd);

// Reads a date, time or timestamp literal into its stored form at out (4 or 8
// bytes); false, with the zero date-time's stored form written, when the text
// does not read. Other types give true and write nothing.
bool ExprParseDateTimeLiteral(const std::string& text, uint8_t type, uint8_t* out);

}  // namespace kdb
