#include "engine/sql/kdb_statement_params.h"

#include <algorithm>
#include <cstring>

namespace kdb {

uint16_t BindStatementParameters(const std::vector<TKDBExprToken*>& constants, uint16_t paramCount,
                                 const uint8_t* const* definitions, const uint8_t* buffer,
                                 const std::vector<std::string>* blobRefs) {
  const size_t count = std::min<size_t>(paramCount, constants.size());
  for (size_t i = 0; i < count; ++i) {
    TKDBExprToken& t = *constants[i];
    const uint8_t* def = definitions[i];
    const uint8_t type = def[164], subType = def[165];
    const uint16_t size = GetU16(def + 169);
    const uint8_t* at = buffer + GetU16(def + 172);
    t.FDataType = type;
    t.FSubType = subType;
    t.FIsNull = at[0] == 0;
    if (type != kDataBlob) {
      t.SetDataSize(size);
      t.FDataDecimals = def[171];
      if (size) std::memcpy(t.Data(), at + 1, size);
      continue;
    }
    // The bytes come from the reference list; a length beyond them is cut.
    const int32_t length = GetI32(at + 1);
    const uint32_t index = uint32_t(GetI32(at + 5));
    const std::string* bytes = blobRefs && index < blobRefs->size() ? &(*blobRefs)[index] : nullptr;
    const size_t n = bytes ? std::min<size_t>(size_t(std::max(length, 0)), bytes->size()) : 0;
    const bool memo = subType == kSubMemo;
    t.FDataDecimals = 0;
    t.SetDataSize(int32_t(n + (memo ? 1 : 0)));
    if (t.FDataSize) {
      std::memset(t.Data(), 0, size_t(t.FDataSize));
      if (n) std::memcpy(t.Data(), bytes->data(), n);
    }
  }
  return 0;
}

}  // namespace kdb
