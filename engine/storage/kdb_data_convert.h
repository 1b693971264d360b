// The engine's single table of value conversions between data types, in
// place: CAST, storing expression results into result and target columns,
// ALTER TABLE rewriting records, and text import and export all use it.
#pragma once

#include <cstdint>

#include "engine/storage/kdb_data_values.h"

namespace kdb {

// Converts the value in buffer from one type, size and scale to another, in
// place. The buffer holds at least 513 bytes (the longest text a value of any
// type becomes, with its zero). A String result is written whole with its
// zero; the caller cuts it to the destination size. Never raises: a value that
// does not convert leaves the documented fallback value and answers false,
// and so does a number too large for the whole-number type it goes to.
bool ConvertDataValue(uint8_t fromType, int32_t fromSize, uint8_t fromDecimals, uint8_t* buffer,
                      uint8_t toDecimals, int32_t toSize, uint8_t toType);

}  // namespace kdb
