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
uint16_t BindStatementParameters(const std::vector<TKDBExprToken*>& constants, uint16_t paramCount,
                                 const uint8_t* const* definitions, const uint8_t* buffer,
                                 const std::vector<std::string>* blobRefs = nullptr);

}  // namespace kdb
