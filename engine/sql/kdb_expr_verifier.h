// TKDBExprVerifier: checks a parsed expression tree before it is evaluated.
// Walks the tree bottom-up, checks operand and argument types, writes the data
// type, subtype, size and scale of every operator and function node, types
// query parameters from their context, converts string literals standing beside
// a date, time or timestamp, sizes CAST targets and (on request) rewrites a bare
// boolean or integer condition into "= TRUE". Every failure raises ErrorCode
// with the offending token's position and a message ending " in " + ErrorContext.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "engine/lib/kdb_objects.h"

#include "engine/sql/kdb_expr_token.h"

namespace kdb {

// A pair of sets over data type codes and subtype codes; a token passes when
// its type is in the first and its subtype (0 = none) in the second.
struct TKDBTypeSets {
  std::bitset<256> types;
  std::bitset<256> subTypes;
  TKDBTypeSets() = default;
  TKDBTypeSets(std::initializer_list<uint8_t> t, std::initializer_list<uint8_t> s) {
    for (auto v : t) types.set(v);
    for (auto v : s) subTypes.set(v);
  }
  bool Accepts(const TKDBExprToken& t) const { return types.test(t.FDataType) && subTypes.test(t.FSubType); }
};

class TKDBExprVerifier : public TKDBBaseObject {
 public:
  explicit TKDBExprVerifier(void* owner = nullptr) : FOwner(owner) {}
  TKDBExprVerifier(const TKDBExprVerifier&) = delete;
  TKDBExprVerifier& operator=(const TKDBExprVerifier&) = delete;

  // Verifies the whole tree below expression, changing it in place. Filters
  // call it with (true, true, false).
  void VerifyExpression(TKDBExprToken& expression, bool transformBooleans, bool allowUnknownTypes,
                        bool setupParameters);

  // Type checks; each raises the type error on failure.
  void CheckTypes(TKDBExprToken& t, const TKDBTypeSets& valid, bool allowUnknown);
  void CheckStringTypes(TKDBExprToken& t, bool allowUnknown);
  void CheckBlobTypes(TKDBExprToken& t, bool allowUnknown);
  void CheckStringNumericDateTimeTypes(TKDBExprToken& t, bool allowUnknown);
  void CheckBooleanTypes(TKDBExprToken& t, bool allowUnknown);
  void CheckNumericTypes(TKDBExprToken& t, bool allowUnknown);
  void CheckNumericDateTimeTypes(TKDBExprToken& t, bool allowUnknown);
  void CheckIntegerTypes(TKDBExprToken& t, bool allowUnknown);
  void CheckDateTimeTypes(TKDBExprToken& t, bool allowUnknown);
  void CheckUnaryTypes(TKDBExprOperator op, TKDBExprToken& operand, bool allowUnknown);
  void CheckBinaryTypes(TKDBExprOperator op, TKDBExprToken& left, TKDBExprToken& right, bool allowUnknown,
                        bool setupParameters);
  void CheckArgumentTypes(TKDBExprToken& left, TKDBExprToken& right, bool allowUnknown, bool setupParameters);
  void CheckCastTypes(TKDBExprToken& source, TKDBExprToken& dest, bool allowUnknown);
  void CheckBinaryParamTypes(TKDBExprToken& left, TKDBExprToken& right);
  void CheckArgumentParamTypes(TKDBExprToken& left, TKDBExprToken& right);
  void CheckFieldTokenType(TKDBExprToken& t);
  void CheckConstantTokenType(TKDBExprToken& t);
  void CheckFieldConstantTokenType(TKDBExprToken& t);
  // Sizes and checks a data-type token (CAST target, column definition).
  void VerifyDataTypeToken(TKDBExprToken& t);
  // Converts a String constant on the right into the left's date-time type.
  void VerifyDateTimeLiteral(TKDBExprToken& left, TKDBExprToken& right);

  [[noreturn]] void ExpectedTypesError(const TKDBExprToken& t, const TKDBTypeSets& expected);
  [[noreturn]] void ExpectedTokenTypesError(const TKDBExprToken& t, std::initializer_list<TKDBExprTokenType> kinds);
  [[noreturn]] void ExpectedExpressionError(const TKDBExprToken& t, const std::string& expected);
  [[noreturn]] void GeneralError(int32_t line, int32_t column, const std::string& message);
  [[noreturn]] void GeneralError(const TKDBExprToken& t, const std::string& message);

  static bool IsCaseFunction(const TKDBExprToken& t);
  static bool IsCaseFunctionOfColumn(const TKDBExprToken& t);
  static bool IsTextSearchFunction(const TKDBExprToken& t);
  // Text of a type list as the messages print it ("NULL, Date, Time, or Timestamp").
  static std::string TypeListText(const TKDBTypeSets& sets);

  void* FOwner;
  uint16_t ErrorCode = 0;
  std::string ErrorDBName;
  std::string ErrorTableName;
  std::string ErrorContext;
  // Resolves a column: writes its type, subtype, size and scale into the token
  // and answers false when there is no such column.
  std::function<bool(TKDBExprToken&)> OnVerifyField;
  // Attaches the source table named by a LASTAUTOINC or IDENT_CURRENT constant.
  std::function<void(TKDBExprToken&)> OnAttachSourceTable;

 private:
  void VerifyToken(TKDBExprToken& t, TKDBExprToken* upper);
  void VerifyFunction(TKDBExprToken& t);
  void VerifyResultArguments(TKDBExprToken& t, size_t start, const char* name, bool rewrite = true);
  void TransformBoolean(TKDBExprToken& t);
  void SetupParam(TKDBExprToken* t, uint8_t type, int32_t size);

  bool FTransformBooleans = false;
  bool FAllowUnknownTypes = false;
  bool FSetupParameters = false;
};

// Result type and subtype of a binary operator over two operand types (0 when
// the pair has no result).
uint8_t BinaryResultType(TKDBExprOperator op, uint8_t left, uint8_t right);
uint8_t BinaryResultSubType(TKDBExprOperator op, const TKDBExprToken& left, const TKDBExprToken& right);
// Stored size of a value of a fixed-size type (0 for strings and unknown).
int32_t FixedDataSize(uint8_t type);
// The last leaf of a tree: where a general error about it is reported.
const TKDBExprToken& LastPositionToken(const TKDBExprToken& t);

class TKDBCursor;
// Binds a column token to the cursor's stored field of that name (case
// aside): its number, type, size and decimals, the alias dropped. False,
// and the token untouched, when no stored field has the name.
bool BindToCursorField(TKDBCursor& cursor, TKDBExprToken& t);

}  // namespace kdb
