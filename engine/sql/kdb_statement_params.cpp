#include "engine/sql/kdb_statement_params.h"

#include <algorithm>
#include <cstring>

#include "engine/sql/kdb_expr_error.h"
#include "engine/sql/kdb_expr_verifier.h"
#include "engine/storage/kdb_data_convert.h"
#include "engine/storage/kdb_data_values.h"

namespace kdb {

namespace {

bool ConvertsFromText(uint8_t type) {
  switch (type) {
    case kDataDate: case kDataTime: case kDataTimestamp:
    case kDataSmallInt: case kDataWord: case kDataInteger: case kDataLargeInt:
    case kDataFloat: case kDataBCD:
      return true;
    default:
      return false;
  }
}

// A text value of marker `number` (1-based) read as the prepared type.
void ConvertTextParameter(TKDBExprToken& t, const TKDBParameterType& to, size_t number) {
  const std::string text = t.FIsNull ? std::string() : t.StringValue();
  const int32_t size = to.Size > 0 ? to.Size : FixedDataSize(to.DataType);
  if (text.empty()) {
    t.SetType(to.DataType, to.SubType, size, to.Decimals);
    t.FIsNull = true;
    return;
  }
  // Room for the longest text any value becomes, as the conversion wants.
  std::vector<uint8_t> value(std::max<size_t>(513, text.size() + 1), 0);
  bool ok = false;
  if (to.DataType == kDataDate || to.DataType == kDataTime || to.DataType == kDataTimestamp) {
    ok = ExprParseDateTimeLiteral(text, to.DataType, value.data());
  } else {
    std::memcpy(value.data(), text.data(), text.size());
    ok = ConvertDataValue(kDataString, int32_t(text.size() + 1), 0, value.data(), to.Decimals, size,
                          to.DataType);
  }
  if (!ok)
    RaiseExprError(kErrSQLExecute, std::string(), std::string(),
                   "The text '" + text + "' of parameter " + std::to_string(number) +
                       " is not a value of the type it is compared with or stored into",
                   t.FLine, t.FColumn);
  t.SetType(to.DataType, to.SubType, size, to.Decimals);
  t.FIsNull = false;
  std::memcpy(t.Data(), value.data(), size_t(size));
}

}  // namespace

std::vector<TKDBParameterType> ParameterTypesOf(const std::vector<TKDBExprToken*>& constants) {
  std::vector<TKDBParameterType> types;
  for (const TKDBExprToken* t : constants)
    types.push_back(t ? TKDBParameterType{t->FDataType, t->FSubType, t->FDataDecimals, t->FDataSize}
                      : TKDBParameterType{});
  return types;
}

uint16_t BindStatementParameters(const std::vector<TKDBExprToken*>& constants, uint16_t paramCount,
                                 const uint8_t* const* definitions, const uint8_t* buffer,
                                 const std::vector<std::string>* blobRefs,
                                 const std::vector<TKDBParameterType>* prepared) {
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
      if (type == kDataString && prepared && i < prepared->size() && ConvertsFromText((*prepared)[i].DataType))
        ConvertTextParameter(t, (*prepared)[i], i + 1);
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
