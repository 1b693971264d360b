// The engine library routines the expression units use (BCD and currency,
// text forms of dates, times and numbers, locale comparison, LIKE), reached
// through this one header so that each unit names them the same way.
#pragma once

#include <cstdint>
#include <string>

namespace kdb {

// Currency: the value times 10,000 as a 64-bit integer.
int64_t BcdToCurrency(const uint8_t* bcd);
void CurrencyToBcd(int64_t currency, uint8_t scale, uint8_t* bcd);

}  // namespace kdb

namespace kdb {

// Reads a date, time or timestamp literal into its stored form at out (4 or 8
// bytes); false, with the zero date-time's stored form written, when the text
// does not read. Other types give true and write nothing.
bool ExprParseDateTimeLiteral(const std::string& text, uint8_t type, uint8_t* out);

}  // namespace kdb
