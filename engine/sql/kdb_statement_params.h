// Binding a statement's parameter values. The parser makes one NULL constant
// token for each "?" of a statement, in order of appearance, and collects them
// in a list; before each execution the caller's values go into those tokens,
// so every expression tree sees the new value where its marker stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/kdb_expr_token.h"

namespace kdb {

// Binds parameter i (0 .. min(paramCount, constants) - 1) from its 768-byte
// definition (type +164, subtype +165, size +169, decimals +171, offset +172)
// and the value buffer: at the offset a null byte (0 = NULL) and the value.
// A BLOB value there is an Int32 length and a UInt32 index into blobRefs;
// a memo gets a closing zero byte (data size = length + 1). Parameters beyond
// the statement's are ignored; constants without a value keep theirs.
// Answers 0.
//
// Parameters are converted to the types of what they meet: prepared is the
// type each marker was given when the statement was prepared (the column it
// is compared with or stored into; see ParameterTypesOf).  A text value
// bound where a date, time, timestamp or number was found is read as such,
// the way a literal of the statement is, in every kind of statement alike;
// text that does not read so is refused (11950, naming the parameter), and
// empty text is NULL, as the empty literal is.
struct TKDBParameterType {
  uint8_t DataType = 0;  // kDataUnknown: nothing to convert to
  uint8_t SubType = 0;
  uint8_t Decimals = 0;
  int32_t Size = 0;
};
std::vector<TKDBParameterType> ParameterTypesOf(const std::vector<TKDBExprToken*>& constants);

uint16_t BindStatementParameters(const std::vector<TKDBExprToken*>& constants, uint16_t paramCount,
                                 const uint8_t* const* definitions, const uint8_t* buffer,
                                 const std::vector<std::string>* blobRefs = nullptr,
                                 const std::vector<TKDBParameterType>* prepared = nullptr);

}  // namespace kdb
