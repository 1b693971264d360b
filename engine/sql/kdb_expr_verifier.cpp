/*
 * Walks a parsed expression tree from the leaves up and fills in the type, subtype, size and
 * decimals of the values its nodes will yield, raising an error with a position where operands do
 * not fit. VerifyExpression stores three switches and starts VerifyToken, which verifies a node's
 * children, tests them against the named type sets and derives the node's own type from theirs.
 * Function calls go on to VerifyFunction, and columns get their type from the OnVerifyField
 * callback. The walk also edits the tree: parameters take a type, date texts become date values,
 * and bare conditions become comparisons with TRUE. Checks read types set by earlier steps, so
 * their order matters.
 */
#include "engine/sql/kdb_expr_verifier.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/kdb_cursor.h"
#include "engine/sql/kdb_expr_error.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_values.h"

namespace kdb {

namespace {

// Named type sets.
const TKDBTypeSets kAny({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 18},
                        {kSubNone, kSubMoney, kSubMemo, kSubGraphic, kSubAutoInc, kSubChar, kSubGuid});
// The bare numbers in these sets are type codes, as the table in TypeListText pairs them: 1
// String, 2 Date, 3 BLOB, 4 Boolean, 5 SmallInt, 6 Integer, 7 Float, 8 BCD, 9 Bytes, 10 Time, 11
// Timestamp, 12 Word, 15 VarBytes, 18 LargeInt. The error texts are printed from the same sets, so
// changing a set also changes what the user reads.
const TKDBTypeSets kStringOnly({kDataString}, {kSubNone, kSubChar, kSubGuid});
const TKDBTypeSets kMemoOnly({kDataBlob}, {kSubMemo});
const TKDBTypeSets kStringOrBlobRight({kDataString, kDataBlob}, {kSubNone, kSubMemo, kSubChar, kSubGuid});
const TKDBTypeSets kBlob({kDataBlob}, {kSubNone, kSubMemo, kSubGraphic});
// Whole numbers count as truth values here. The conditions of IF and CASE and the right side of a
// comparison with a Boolean are held to this set, while NOT, AND and OR insist on kBooleanOnly.
const TKDBTypeSets kBooleanLike({4, 5, 6, 12, 18}, {kSubNone, kSubAutoInc});
const TKDBTypeSets kBooleanOnly({kDataBoolean}, {kSubNone});
const TKDBTypeSets kNumeric({5, 6, 7, 8, 12, 18}, {kSubNone, kSubMoney, kSubAutoInc});
const TKDBTypeSets kInteger({5, 6, 12, 18}, {kSubNone, kSubAutoInc});
const TKDBTypeSets kDateTime({2, 10, 11}, {kSubNone});
const TKDBTypeSets kNumericDateTime({2, 5, 6, 7, 8, 10, 11, 12, 18}, {kSubNone, kSubMoney, kSubAutoInc});
const TKDBTypeSets kStringNumericDateTime({1, 2, 5, 6, 7, 8, 10, 11, 12, 18},
                                         {kSubNone, kSubMoney, kSubAutoInc, kSubChar, kSubGuid});
const TKDBTypeSets kDateOrTimestamp({2, 11}, {kSubNone});
// Boolean is included so that an integer may be tested for equality with TRUE, which is the form
// TransformBoolean builds from a bare integer condition.
const TKDBTypeSets kIntegerRightOfEq({4, 5, 6, 7, 8, 12, 18}, {kSubNone, kSubMoney, kSubAutoInc});
const TKDBTypeSets kBytes({9, 15}, {kSubNone});
const TKDBTypeSets kTimeOnly({10}, {kSubNone});
// Names no type at all. It stands for the right side of a plain BLOB in comparisons and additions,
// so these are refused unless the operand's type is unknown and that is allowed; the message then
// expects just NULL.
const TKDBTypeSets kNothing;
// Compared with kAny this lacks Boolean and the Graphic subtype: such values can be tested for
// equality but have no order.
const TKDBTypeSets kCompareLeft({1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 15, 18},
                                {kSubNone, kSubMoney, kSubMemo, kSubAutoInc, kSubChar, kSubGuid});
const TKDBTypeSets kAddLeft({1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 18},
                            {kSubNone, kSubMoney, kSubMemo, kSubAutoInc, kSubChar, kSubGuid});
const TKDBTypeSets kAddRightOfInteger({2, 5, 6, 7, 8, 10, 11, 12, 18}, {kSubNone, kSubMoney, kSubAutoInc});
const TKDBTypeSets kSubLeft({2, 5, 6, 7, 8, 10, 11, 12, 18}, {kSubNone, kSubMoney, kSubAutoInc});
// The three sets for the right side of a subtraction follow the date rules in LookupResult: a date
// less a date or a whole number, a time less a time or a whole number, and a timestamp less any of
// these.
const TKDBTypeSets kSubRightOfDate({2, 5, 6, 12, 18}, {kSubNone, kSubAutoInc});
const TKDBTypeSets kSubRightOfTime({5, 6, 10, 12, 18}, {kSubNone, kSubAutoInc});
const TKDBTypeSets kSubRightOfTimestamp({2, 5, 6, 10, 11, 12, 18}, {kSubNone, kSubAutoInc});
const TKDBTypeSets kCastToDate({1, 2, 9, 11, 15}, {kSubNone, kSubChar});
const TKDBTypeSets kCastToNumber({1, 4, 5, 6, 7, 8, 9, 12, 15, 18}, {kSubNone, kSubMoney, kSubAutoInc, kSubChar});
const TKDBTypeSets kCastToTime({1, 9, 10, 11, 15}, {kSubNone, kSubChar});
const TKDBTypeSets kCastToTimestamp({1, 2, 9, 10, 11, 15}, {kSubNone, kSubChar});

// LargeInt is kept apart because it widens a result: two of these three types add up to an
// Integer, but one of them with a LargeInt gives a LargeInt.
bool IsIntLike(uint8_t t) { return t == kDataSmallInt || t == kDataInteger || t == kDataWord; }
bool IsIntOrLarge(uint8_t t) { return IsIntLike(t) || t == kDataLargeInt; }
bool IsAnyNumeric(uint8_t t) { return IsIntOrLarge(t) || t == kDataFloat || t == kDataBCD; }
bool IsIntegerType(uint8_t t) { return IsIntOrLarge(t); }
bool IsStringOrMemo(const TKDBExprToken& t) {
  return t.FDataType == kDataString || (t.FDataType == kDataBlob && t.FSubType == kSubMemo);
}
// A parameter without a value can look the same, with constant kind and unknown type, but it may
// still be given a type, so it does not count as a NULL literal.
bool IsNullLiteral(const TKDBExprToken* t) {
  return t && t->FTokenType == etCONST && t->FDataType == kDataUnknown && !t->FIsParameter;
}

// Result type of (left, right) without the swap.
uint8_t LookupResult(TKDBExprOperator op, uint8_t l, uint8_t r) {
  const bool numPairsMinus = op == eoSUB || op == eoMUL;
  // A result of 0 means there is no rule for this order of operands. BinaryResultType then asks
  // again with the sides exchanged, so many pairs are listed once: Integer + Date finds nothing
  // here, but Date + Integer gives Date.
  switch (op) {
    case eoADD:
      if (l == kDataString && r == kDataString) return kDataString;
      if ((l == kDataString && r == kDataBlob) || (l == kDataBlob && (r == kDataString || r == kDataBlob)))
        return kDataBlob;
      if (l == kDataDate && IsIntOrLarge(r)) return kDataDate;
      // A right type that the inner switch does not list falls out of it and reaches the final
      // return 0, because the tests in between want other left types.
      if (IsIntLike(l)) {
        if (IsIntLike(r)) return kDataInteger;
        switch (r) {
          case kDataFloat: return kDataFloat;
          case kDataBCD: return kDataBCD;
          case kDataTime: return kDataTime;
          case kDataTimestamp: return kDataTimestamp;
          case kDataLargeInt: return kDataLargeInt;
        }
      }
      if (l == kDataFloat && IsAnyNumeric(r)) return kDataFloat;
      // BCD stays BCD beside whole numbers, but a Float on either side makes the result a Float.
      if (l == kDataBCD && (IsIntOrLarge(r) || r == kDataBCD)) return kDataBCD;
      if (l == kDataBCD && r == kDataFloat) return kDataFloat;
      if (l == kDataTime && IsIntOrLarge(r)) return kDataTime;
      if (l == kDataTimestamp && IsIntOrLarge(r)) return kDataTimestamp;
      if (l == kDataLargeInt) {
        if (IsIntOrLarge(r)) return kDataLargeInt;
        switch (r) {
          case kDataDate: return kDataDate;
          case kDataFloat: return kDataFloat;
          case kDataBCD: return kDataBCD;
          case kDataTime: return kDataTime;
          case kDataTimestamp: return kDataTimestamp;
        }
      }
      return 0;
    case eoSUB: case eoMUL:
      if (!numPairsMinus) return 0;
      // Date and time rules hold for subtraction alone: Date - Date counts as an Integer,
      // Timestamp - Date as a Float. Integer - Date would also find a Date through the exchanged
      // lookup, so it is CheckBinaryTypes that refuses it, by allowing only numbers to the right
      // of a number.
      if (op == eoSUB) {
        if (l == kDataDate && r == kDataDate) return kDataInteger;
        if (l == kDataDate && IsIntOrLarge(r)) return kDataDate;
        if (l == kDataTime && IsIntOrLarge(r)) return kDataTime;
        if (l == kDataTime && r == kDataTime) return kDataInteger;
        if (l == kDataTimestamp && (r == kDataDate || r == kDataTime || r == kDataTimestamp)) return kDataFloat;
        if (l == kDataTimestamp && IsIntOrLarge(r)) return kDataTimestamp;
      }
      if (IsIntLike(l)) {
        if (IsIntLike(r)) return kDataInteger;
        if (r == kDataFloat) return kDataFloat;
        if (r == kDataBCD) return kDataBCD;
        if (r == kDataLargeInt) return kDataLargeInt;
      }
      if (l == kDataFloat && IsAnyNumeric(r)) return kDataFloat;
      if (l == kDataBCD && (IsIntOrLarge(r) || r == kDataBCD)) return kDataBCD;
      if (l == kDataBCD && r == kDataFloat) return kDataFloat;
      if (l == kDataLargeInt) {
        if (IsIntOrLarge(r)) return kDataLargeInt;
        if (r == kDataFloat) return kDataFloat;
        if (r == kDataBCD) return kDataBCD;
      }
      return 0;
    case eoDIV:
      // Dividing two whole numbers is typed as Float so that 7 / 2 can be 3.5. A BCD on either
      // side keeps the quotient BCD unless the other side is a Float.
      if (IsIntOrLarge(l) && (IsIntLike(r) || r == kDataFloat || r == kDataLargeInt)) return kDataFloat;
      if (IsIntOrLarge(l) && r == kDataBCD) return kDataBCD;
      if (l == kDataFloat && IsAnyNumeric(r)) return kDataFloat;
      if (l == kDataBCD && (IsIntOrLarge(r) || r == kDataBCD)) return kDataBCD;
      if (l == kDataBCD && r == kDataFloat) return kDataFloat;
      return 0;
    case eoMOD:
      if (IsIntLike(l) && IsIntLike(r)) return kDataInteger;
      // The remainder is a LargeInt as soon as one side is one. Float and BCD have no rule here,
      // so such pairs give 0.
      if ((IsIntLike(l) && r == kDataLargeInt) || (l == kDataLargeInt && IsIntOrLarge(r))) return kDataLargeInt;
      return 0;
    default:
      return 0;
  }
}

bool IsComparison(TKDBExprOperator op) {
  return op == eoEQ || op == eoNE || op == eoGT || op == eoLT || op == eoGE || op == eoLE;
}

}  // namespace

// Comparisons, AND and OR are Boolean whatever their operands. For arithmetic, 0 comes back when
// neither order has a rule, for example when one operand's type is still unknown, and callers must
// be ready for it.
uint8_t BinaryResultType(TKDBExprOperator op, uint8_t l, uint8_t r) {
  if (IsComparison(op) || op == eoAND || op == eoOR) return kDataBoolean;
  uint8_t t = LookupResult(op, l, r);
  return t ? t : LookupResult(op, r, l);
}

// The text test comes first: an addition with a BLOB becomes a memo. Otherwise one money operand
// is enough to make the result money, so money times an Integer stays money.
uint8_t BinaryResultSubType(TKDBExprOperator op, const TKDBExprToken& l, const TKDBExprToken& r) {
  if (op == eoADD && ((l.FDataType == kDataString && r.FDataType == kDataBlob) || l.FDataType == kDataBlob))
    return kSubMemo;
  if ((op == eoADD || op == eoSUB || op == eoMUL || op == eoDIV) && (l.FSubType == kSubMoney || r.FSubType == kSubMoney))
    return kSubMoney;
  return kSubNone;
}

// The size in bytes of types that have just one. String, Bytes and VarBytes give 0, because their
// size comes from a declaration or from a source value, and so does an unknown type.
int32_t FixedDataSize(uint8_t type) {
  switch (type) {
    case kDataDate: case kDataInteger: case kDataTime: return 4;
    case kDataBlob: case kDataFloat: case kDataTimestamp: case kDataLargeInt: return 8;
    case kDataBoolean: case kDataSmallInt: case kDataWord: return 2;
    case kDataBCD: return kBCDSize;
    default: return 0;
  }
}

// Finds the operand that stands last in the source text, by line and then by column, so that an
// error can point to the end of an expression. For a + b * c it goes right twice and answers c. It
// descends only through unary, binary and comparison nodes, so a function call answers itself and
// not its arguments; on equal positions the left side wins.
const TKDBExprToken& LastPositionToken(const TKDBExprToken& t) {
  if (t.FTokenType == etUNARY && t.FLeftExpToken) return LastPositionToken(*t.FLeftExpToken);
  if ((t.FTokenType == etBINARY || t.FTokenType == etCOMPARE) && t.FLeftExpToken && t.FRightExpToken) {
    const TKDBExprToken& a = LastPositionToken(*t.FLeftExpToken);
    const TKDBExprToken& b = LastPositionToken(*t.FRightExpToken);
    if (b.FLine > a.FLine || (b.FLine == a.FLine && b.FColumn > a.FColumn)) return b;
    return a;
  }
  return t;
}

// ---------------------------------------------------------------- errors

std::string TKDBExprVerifier::TypeListText(const TKDBTypeSets& s) {
  struct Printed {
    const char* name;
    uint8_t type;
    int sub;  // -1 = any subtype
  };
  static const Printed printed[] = {
      {"FixedChar", 1, kSubChar}, {"GUID", 1, kSubGuid},     {"String", 1, kSubNone},   {"Bytes", 9, -1},
      {"VarBytes", 15, -1},       {"Boolean", 4, -1},        {"SmallInt", 5, -1},       {"Word", 12, -1},
      {"AutoInc", 6, kSubAutoInc}, {"Integer", 6, kSubNone}, {"LargeInt", 18, -1},      {"Currency", 7, kSubMoney},
      {"Float", 7, kSubNone},     {"BCD", 8, -1},            {"Date", 2, -1},           {"Time", 10, -1},
      {"Timestamp", 11, -1},      {"Memo", 3, kSubMemo},     {"Graphic", 3, kSubGraphic}, {"BLOB", 3, kSubNone}};
  std::vector<const char*> names;
  for (auto& p : printed)
    if (s.types.test(p.type) && (p.sub < 0 || s.subTypes.test(size_t(p.sub)))) names.push_back(p.name);
  // NULL heads each list and is not counted among the names, so the "or" appears from two names
  // on: kBooleanOnly prints "NULL, Boolean", and kStringOnly prints "NULL, FixedChar, GUID, or
  // String".
  std::string text = "NULL";
  for (size_t i = 0; i < names.size(); ++i) {
    text += (names.size() >= 2 && i + 1 == names.size()) ? ", or " : ", ";
    text += names[i];
  }
  return text;
}

// Points at the token itself, because the message quotes its literal; GeneralError for a token
// points at the last operand of the subtree instead.
void TKDBExprVerifier::ExpectedTypesError(const TKDBExprToken& t, const TKDBTypeSets& expected) {
  RaiseExprError(ErrorCode, ErrorDBName, ErrorTableName,
                 "Expected " + TypeListText(expected) + " expression" + " but instead found " + t.FTokenLiteral +
                     " in " + ErrorContext,
                 t.FLine, t.FColumn);
}

// The names come out in the order of the table, not of the kinds passed in: a field or a constant
// prints as "column name, or constant value". Kinds missing from the table, such as tuples, are
// left out without notice.
void TKDBExprVerifier::ExpectedTokenTypesError(const TKDBExprToken& t, std::initializer_list<TKDBExprTokenType> kinds) {
  static const std::pair<TKDBExprTokenType, const char*> printed[] = {
      {etUNARY, "unary operator"}, {etBINARY, "binary operator"}, {etCOMPARE, "compare operator"},
      {etEXTBINARY, "extended binary operator"}, {etFIELD, "column name"}, {etCONST, "constant value"},
      {etFUNC, "function name"}};
  std::vector<const char*> names;
  for (auto& p : printed)
    if (std::find(kinds.begin(), kinds.end(), p.first) != kinds.end()) names.push_back(p.second);
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) list += (names.size() >= 2 && i + 1 == names.size()) ? ", or " : ", ";
    list += names[i];
  }
  RaiseExprError(ErrorCode, ErrorDBName, ErrorTableName,
                 "Expected " + list + " but instead found " + t.FTokenLiteral + " in " + ErrorContext, t.FLine,
                 t.FColumn);
}

void TKDBExprVerifier::ExpectedExpressionError(const TKDBExprToken& t, const std::string& expected) {
  RaiseExprError(ErrorCode, ErrorDBName, ErrorTableName,
                 "Expected " + expected + " but instead found " + t.FTokenLiteral + " in " + ErrorContext, t.FLine,
                 t.FColumn);
}

void TKDBExprVerifier::GeneralError(int32_t line, int32_t column, const std::string& message) {
  RaiseExprError(ErrorCode, ErrorDBName, ErrorTableName, message + " in " + ErrorContext, line, column);
}

// Meant for faults of a whole expression, where no single token is to blame.
void TKDBExprVerifier::GeneralError(const TKDBExprToken& t, const std::string& message) {
  const TKDBExprToken& p = LastPositionToken(t);
  GeneralError(p.FLine, p.FColumn, message);
}

// ---------------------------------------------------------------- checks

void TKDBExprVerifier::CheckTypes(TKDBExprToken& t, const TKDBTypeSets& valid, bool allowUnknown) {
  // The unknown type belongs to NULL literals and to parameters not yet typed, so this exit is
  // what lets them stand for any type when the caller allows it.
  if (allowUnknown && t.FDataType == kDataUnknown) return;
  if (!valid.Accepts(t)) ExpectedTypesError(t, valid);
}

// Accepts strings and memos through two sets instead of one. Types and subtypes are listed
// separately in a set, and a joint one would need kSubNone for strings, which together with BLOB
// also names the plain BLOB. An operand that is no string is held to the memo set, so an Integer
// is reported as "Expected NULL, Memo expression".
void TKDBExprVerifier::CheckStringTypes(TKDBExprToken& t, bool allowUnknown) {
  CheckTypes(t, t.FDataType == kDataString ? kStringOnly : kMemoOnly, allowUnknown);
}
void TKDBExprVerifier::CheckBlobTypes(TKDBExprToken& t, bool a) { CheckTypes(t, kBlob, a); }
void TKDBExprVerifier::CheckStringNumericDateTimeTypes(TKDBExprToken& t, bool a) { CheckTypes(t, kStringNumericDateTime, a); }
void TKDBExprVerifier::CheckBooleanTypes(TKDBExprToken& t, bool a) { CheckTypes(t, kBooleanLike, a); }
void TKDBExprVerifier::CheckNumericTypes(TKDBExprToken& t, bool a) { CheckTypes(t, kNumeric, a); }
void TKDBExprVerifier::CheckNumericDateTimeTypes(TKDBExprToken& t, bool a) { CheckTypes(t, kNumericDateTime, a); }
void TKDBExprVerifier::CheckIntegerTypes(TKDBExprToken& t, bool a) { CheckTypes(t, kInteger, a); }
void TKDBExprVerifier::CheckDateTimeTypes(TKDBExprToken& t, bool a) { CheckTypes(t, kDateTime, a); }

// NOT wants a real Boolean. An integer column under NOT still passes when booleans are being
// transformed, because VerifyToken has by then turned the column into "column = TRUE", whose type
// is Boolean.
void TKDBExprVerifier::CheckUnaryTypes(TKDBExprOperator op, TKDBExprToken& operand, bool allowUnknown) {
  if (op == eoNOT)
    CheckTypes(operand, kBooleanOnly, allowUnknown);
  else if (op == eoMINUS || op == eoPLUS)
    CheckTypes(operand, kNumeric, allowUnknown);
}

// Each side can lend its type to a parameter on the other side, but two parameters have nothing to
// lend, so that case is an error before any type is checked.
void TKDBExprVerifier::CheckBinaryParamTypes(TKDBExprToken& left, TKDBExprToken& right) {
  if (left.FIsParameter && right.FIsParameter) GeneralError(left, "Cannot infer parameter type");
  if (left.FIsParameter)
    left.CopyValue(right);
  else if (right.FIsParameter)
    right.CopyValue(left);
}

// Works in one direction only: a parameter on the left is filled from the argument on the right,
// and the right one is not touched.
void TKDBExprVerifier::CheckArgumentParamTypes(TKDBExprToken& left, TKDBExprToken& right) {
  if (left.FIsParameter) left.CopyValue(right);
}

void TKDBExprVerifier::CheckBinaryTypes(TKDBExprOperator op, TKDBExprToken& l, TKDBExprToken& r, bool allowUnknown,
                                        bool setupParameters) {
  // Must come before lt and the two flags below are read. They are taken once and choose the set
  // for the right side, so a parameter typed later would be judged by its old type.
  if (setupParameters) CheckBinaryParamTypes(l, r);
  auto stringOrMemoRight = [&] { CheckTypes(r, r.FDataType == kDataString ? kStringOnly : kStringOrBlobRight, allowUnknown); };
  const uint8_t lt = l.FDataType;
  const bool leftStringOrMemo = IsStringOrMemo(l);
  const bool leftPlainBlob = lt == kDataBlob && l.FSubType != kSubMemo;
  switch (op) {
    case eoEQ: case eoNE:
      // When a left operand of unknown type is allowed through here, it matches none of the
      // branches that follow, and the right side is then not checked. The other operators behave
      // the same way.
      CheckTypes(l, kAny, allowUnknown);
      // Dates and timestamps can be compared with each other, but a time only with a time.
      if (lt == kDataDate || lt == kDataTimestamp) CheckTypes(r, kDateOrTimestamp, allowUnknown);
      else if (leftPlainBlob) CheckTypes(r, kNothing, allowUnknown);
      else if (leftStringOrMemo) stringOrMemoRight();
      else if (lt == kDataBoolean) CheckTypes(r, kBooleanLike, allowUnknown);
      else if (IsIntOrLarge(lt)) CheckTypes(r, kIntegerRightOfEq, allowUnknown);
      else if (lt == kDataFloat || lt == kDataBCD) CheckTypes(r, kNumeric, allowUnknown);
      else if (lt == kDataBytes || lt == kDataVarBytes) CheckTypes(r, kBytes, allowUnknown);
      else if (lt == kDataTime) CheckTypes(r, kTimeOnly, allowUnknown);
      break;
    case eoGT: case eoLT: case eoGE: case eoLE:
      CheckTypes(l, kCompareLeft, allowUnknown);
      if (lt == kDataDate || lt == kDataTimestamp) CheckTypes(r, kDateOrTimestamp, allowUnknown);
      else if (leftPlainBlob) CheckTypes(r, kNothing, allowUnknown);
      else if (leftStringOrMemo) stringOrMemoRight();
      else if (IsAnyNumeric(lt)) CheckTypes(r, kNumeric, allowUnknown);
      else if (lt == kDataTime) CheckTypes(r, kTimeOnly, allowUnknown);
      break;
    case eoAND: case eoOR:
      // Integer conditions are not accepted as such; TransformBoolean must have made comparisons
      // of them while the operands were verified.
      CheckTypes(l, kBooleanOnly, allowUnknown);
      if (lt == kDataBoolean) CheckTypes(r, kBooleanOnly, allowUnknown);
      break;
    case eoADD:
      CheckTypes(l, kAddLeft, allowUnknown);
      // A date, time or timestamp on the left takes only a whole number on the right. The same sum
      // the other way round is covered by kAddRightOfInteger, which includes the three date types.
      if (lt == kDataDate || lt == kDataTime || lt == kDataTimestamp) CheckTypes(r, kInteger, allowUnknown);
      else if (leftPlainBlob) CheckTypes(r, kNothing, allowUnknown);
      else if (leftStringOrMemo) stringOrMemoRight();
      else if (IsIntOrLarge(lt)) CheckTypes(r, kAddRightOfInteger, allowUnknown);
      else if (lt == kDataFloat || lt == kDataBCD) CheckTypes(r, kNumeric, allowUnknown);
      break;
    case eoSUB:
      CheckTypes(l, kSubLeft, allowUnknown);
      if (lt == kDataDate) CheckTypes(r, kSubRightOfDate, allowUnknown);
      else if (IsAnyNumeric(lt)) CheckTypes(r, kNumeric, allowUnknown);
      else if (lt == kDataTime) CheckTypes(r, kSubRightOfTime, allowUnknown);
      else if (lt == kDataTimestamp) CheckTypes(r, kSubRightOfTimestamp, allowUnknown);
      break;
    case eoMUL: case eoDIV:
      CheckTypes(l, kNumeric, allowUnknown);
      if (IsAnyNumeric(lt)) CheckTypes(r, kNumeric, allowUnknown);
      break;
    case eoMOD:
      CheckTypes(l, kInteger, allowUnknown);
      if (IsIntegerType(lt)) CheckTypes(r, kInteger, allowUnknown);
      break;
    default:
      break;
  }
}

// Checks two values that must be able to stand in for each other: neighbouring results of
// COALESCE, IF or CASE, or a declared parameter type and the argument given for it. It resembles
// the equality rules, but nothing is compared here, so a plain BLOB may stand beside another BLOB.
void TKDBExprVerifier::CheckArgumentTypes(TKDBExprToken& l, TKDBExprToken& r, bool allowUnknown, bool setupParameters) {
  if (setupParameters) CheckArgumentParamTypes(l, r);
  CheckTypes(l, kAny, allowUnknown);
  const uint8_t lt = l.FDataType;
  if (lt == kDataString)
    CheckTypes(r, r.FDataType == kDataString ? kStringOnly : kStringOrBlobRight, allowUnknown);
  else if (lt == kDataDate || lt == kDataTimestamp)
    CheckTypes(r, kDateOrTimestamp, allowUnknown);
  else if (lt == kDataBlob && l.FSubType != kSubMemo)
    CheckTypes(r, kBlob, allowUnknown);
  else if (lt == kDataBlob)
    CheckTypes(r, r.FDataType == kDataString ? kStringOnly : kMemoOnly, allowUnknown);
  else if (lt == kDataBoolean)
    CheckTypes(r, kBooleanLike, allowUnknown);
  else if (IsIntOrLarge(lt))
    CheckTypes(r, kIntegerRightOfEq, allowUnknown);
  else if (lt == kDataFloat || lt == kDataBCD)
    CheckTypes(r, kNumeric, allowUnknown);
  else if (lt == kDataBytes || lt == kDataVarBytes)
    CheckTypes(r, kBytes, allowUnknown);
  else if (lt == kDataTime)
    CheckTypes(r, kTimeOnly, allowUnknown);
}

// Here dest is the CAST node itself, so its type must be set before the call. The number set holds
// no date types, so casting a Date to Integer is refused, while Boolean targets share that set and
// accept numbers and text.
void TKDBExprVerifier::CheckCastTypes(TKDBExprToken& source, TKDBExprToken& dest, bool allowUnknown) {
  CheckTypes(dest, kAny, allowUnknown);
  switch (dest.FDataType) {
    case kDataDate: CheckTypes(source, kCastToDate, allowUnknown); break;
    case kDataBoolean: case kDataSmallInt: case kDataInteger: case kDataFloat: case kDataBCD: case kDataWord:
    case kDataLargeInt:
      CheckTypes(source, kCastToNumber, allowUnknown);
      break;
    case kDataTime: CheckTypes(source, kCastToTime, allowUnknown); break;
    case kDataTimestamp: CheckTypes(source, kCastToTimestamp, allowUnknown); break;
    default: break;  // String, BLOB, Bytes, VarBytes take any source
  }
}

void TKDBExprVerifier::CheckFieldTokenType(TKDBExprToken& t) {
  if (t.FTokenType != etFIELD) ExpectedTokenTypesError(t, {etFIELD});
}
void TKDBExprVerifier::CheckConstantTokenType(TKDBExprToken& t) {
  if (t.FTokenType != etCONST) ExpectedTokenTypesError(t, {etCONST});
}
void TKDBExprVerifier::CheckFieldConstantTokenType(TKDBExprToken& t) {
  if (t.FTokenType != etFIELD && t.FTokenType != etCONST) ExpectedTokenTypesError(t, {etFIELD, etCONST});
}

// Gives a text constant the date, time or timestamp type of its partner, so that both sides hold
// the same kind of value. Callers try both orders, since either side may be the literal, and they
// do so before the type check, which would refuse a String beside a Date. Any other pair is left
// as it is.
void TKDBExprVerifier::VerifyDateTimeLiteral(TKDBExprToken& left, TKDBExprToken& right) {
  const uint8_t lt = left.FDataType;
  if (lt != kDataDate && lt != kDataTime && lt != kDataTimestamp) return;
  if (right.FTokenType != etCONST || right.FDataType != kDataString) return;
  // The empty literal is NULL: it takes the type without a text to read.
  if (!right.FIsNull) {
    // The text is copied out first because the binary value is written into the same token: 4
    // bytes for a date or time, 8 for a timestamp.
    const std::string text = right.StringValue();
    right.SetDataSize(FixedDataSize(lt));
    if (!ExprParseDateTimeLiteral(text, lt, right.Data())) ExpectedTypesError(right, kDateTime);
  }
  right.FDataType = lt;
  right.FSubType = left.FSubType;
  // The partner's own size is preferred, with the fixed size as fallback when the partner has
  // none. This also sizes the NULL literal, which skipped the block above.
  right.SetDataSize(left.FDataSize ? left.FDataSize : FixedDataSize(lt));
  right.FDataDecimals = left.FDataDecimals;
}

// Works out size and decimals of a CAST target whose type is already set. Argument 0 is the value
// to cast, 1 the length and 2 the scale; each may be absent, and a missing length falls back to
// the source's size or to 10.
void TKDBExprVerifier::VerifyDataTypeToken(TKDBExprToken& t) {
  TKDBExprToken* source = t.GetArgumentExpToken(0);
  TKDBExprToken* length = t.GetArgumentExpToken(1);
  TKDBExprToken* scale = t.GetArgumentExpToken(2);
  auto intValue = [&](TKDBExprToken& a) -> int64_t {
    VerifyToken(a, &t);
    CheckIntegerTypes(a, false);
    // A length or scale that is no constant, or is NULL, reads as 0. The range tests for String
    // and Bytes then reject it, while for a scale it means no decimals.
    if (a.FTokenType != etCONST || a.FIsNull) return 0;
    switch (a.FDataType) {
      case kDataSmallInt: return GetI16(a.Data());
      case kDataWord: return GetU16(a.Data());
      case kDataInteger: return GetI32(a.Data());
      default: return GetI64(a.Data());
    }
  };
  const std::string lengthMessage = "Length argument must be greater than 0 and less than or equal to 512";
  switch (t.FDataType) {
    case kDataString:
      if (t.FSubType == kSubGuid) {
        // A GUID has one fixed size, so a length argument is not even looked at.
        t.SetDataSize(39);
      } else if (length) {
        const int64_t n = intValue(*length);
        const int64_t chars = t.FSubType == kSubWideChar ? n * 2 : n;
        if (chars < 1 || chars > kMaxStringFieldSize) GeneralError(t.FLine, t.FColumn, lengthMessage);
        // The stored size is one more than the declared length: a length of 20 gives 21. Other
        // code relies on this extra byte, for example where two sizes are added and 1 is taken off
        // again.
        t.SetDataSize(int32_t(n + 1));
      } else {
        t.SetDataSize(source ? source->FDataSize : 10);
      }
      break;
    case kDataBytes: case kDataVarBytes: {
      // Bytes have no extra end byte, so the length is the size. The range test below applies to a
      // length taken over from the source as well as to a declared one.
      int64_t n = length ? intValue(*length) : source ? source->FDataSize : 10;
      if (n < 1 || n > kMaxStringFieldSize) GeneralError(t.FLine, t.FColumn, lengthMessage);
      t.SetDataSize(int32_t(n));
      break;
    }
    case kDataBCD:
      t.SetDataSize(kBCDSize);
      // Decimals change only when both length and scale are given. The stored size is kBCDSize in
      // either case.
      if (length && scale) {
        const int64_t s = intValue(*scale);
        if (s < 0 || s > 4)
          GeneralError(scale->FLine, scale->FColumn,
                       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0");
        t.FDataDecimals = uint8_t(s);
      }
      break;
    case kDataBlob:
      if (source) t.SetDataSize(source->FDataSize);
      break;
    default:
      t.SetDataSize(FixedDataSize(t.FDataType));
      break;
  }
}

// ---------------------------------------------------------------- walk

void TKDBExprVerifier::VerifyExpression(TKDBExprToken& e, bool transformBooleans, bool allowUnknownTypes,
                                        bool setupParameters) {
  // The switches live in members because the whole recursion reads them. The null passed as upper
  // node marks e as the root, which TransformBoolean treats as a condition.
  FTransformBooleans = transformBooleans;
  FAllowUnknownTypes = allowUnknownTypes;
  FSetupParameters = setupParameters;
  VerifyToken(e, nullptr);
}

// Turns a bare Boolean or whole number used as a condition into "value = TRUE": in active AND qty
// > 5 the left side becomes active = TRUE. It relies on the node's type and upper link, so it must
// run after both are set.
void TKDBExprVerifier::TransformBoolean(TKDBExprToken& t) {
  if (!FTransformBooleans) return;
  const uint8_t dt = t.FDataType;
  if (dt != kDataBoolean && dt != kDataSmallInt && dt != kDataInteger && dt != kDataWord && dt != kDataLargeInt) return;
  // A value counts as a condition at the root or directly under NOT, AND or OR. Under anything
  // else, such as a comparison or a function, it is an ordinary operand; that also keeps the value
  // inside a finished "value = TRUE" from being wrapped again.
  const TKDBExprToken* up = t.FUpperExpToken;
  if (up && !((up->FTokenType == etUNARY || up->FTokenType == etBINARY) &&
              (up->FTokenOperator == eoNOT || up->FTokenOperator == eoAND || up->FTokenOperator == eoOR)))
    return;
  // The node becomes "old = TRUE" in place, so that references to it stay valid.
  auto old = std::make_unique<TKDBExprToken>();
  // Position, function definition and children are carried over by hand after the copy. The
  // children are moved, not cloned, so pointers held to them stay valid too.
  old->Copy(t);
  old->FLine = t.FLine;
  old->FColumn = t.FColumn;
  old->FFunctionDefinition = t.FFunctionDefinition;
  old->FLeftExpToken = std::move(t.FLeftExpToken);
  old->FRightExpToken = std::move(t.FRightExpToken);
  old->FParamExpToken = std::move(t.FParamExpToken);
  old->FArgumentExpTokens = std::move(t.FArgumentExpTokens);
  // A moved-from vector is valid but not guaranteed to be empty, and t must not keep arguments
  // once it is a comparison.
  t.FArgumentExpTokens.clear();
  // The moved children still name t as their upper node; they now belong to old.
  for (auto* c : {old->FLeftExpToken.get(), old->FRightExpToken.get()})
    if (c) c->FUpperExpToken = old.get();
  for (auto& a : old->FArgumentExpTokens)
    if (a) a->FUpperExpToken = old.get();
  old->FUpperExpToken = &t;
  auto truth = std::make_unique<TKDBExprToken>();
  truth->FTokenType = etCONST;
  truth->FTokenLiteral = "TRUE";
  // The type and its 2 bytes are set before PutI16 writes the value into them.
  truth->SetType(kDataBoolean, 0, 2);
  PutI16(truth->Data(), 1);
  truth->FLine = t.FLine;
  truth->FColumn = t.FColumn;
  truth->FUpperExpToken = &t;
  // From here t stops being the column, constant or call it was. Its names, field number,
  // parameter and NULL marks are cleared, since they describe old now. The Boolean type set below
  // is what the parent sees when it checks its operand.
  t.FTokenType = etBINARY;
  t.FTokenOperator = eoEQ;
  t.FTokenLiteral = "=";
  t.FFieldName.clear();
  t.FSourceAlias.clear();
  t.FFieldNumber = 0;
  t.FIsParameter = false;
  t.FIsNull = false;
  t.FFunctionDefinition = nullptr;
  t.SetType(kDataBoolean, 0, 2);
  t.FLeftExpToken = std::move(old);
  t.FRightExpToken = std::move(truth);
}

// Gives a parameter the type its position calls for. A missing argument or one that is no
// parameter is left alone, so callers need not test for either.
void TKDBExprVerifier::SetupParam(TKDBExprToken* t, uint8_t type, int32_t size) {
  if (!t || !t->FIsParameter) return;
  t->FDataType = type;
  t->FSubType = 0;
  t->SetDataSize(size);
  t->FDataDecimals = 0;
}

void TKDBExprVerifier::VerifyToken(TKDBExprToken& t, TKDBExprToken* upper) {
  // Set before the children are visited, because TransformBoolean in a child looks up at this
  // node. Each pass sets the links anew, which also repairs them after a tree was edited.
  t.FUpperExpToken = upper;
  const bool au = FAllowUnknownTypes;
  switch (t.FTokenType) {
    case etUNARY: {
      TKDBExprToken& a = *t.FLeftExpToken;
      VerifyToken(a, &t);
      CheckUnaryTypes(t.FTokenOperator, a, au);
      // NOT yields a 2-byte Boolean, while a plus or minus sign keeps the type, subtype and size
      // of its operand.
      if (t.FTokenOperator == eoNOT) {
        t.FDataType = kDataBoolean;
        t.FSubType = 0;
      } else {
        t.FDataType = a.FDataType;
        t.FSubType = a.FSubType;
      }
      t.SetDataSize(t.FTokenOperator == eoNOT ? 2 : a.FDataSize);
      t.FDataDecimals = a.FDataDecimals;
      break;
    }
    case etBINARY: case etCOMPARE: {
      TKDBExprToken& l = *t.FLeftExpToken;
      TKDBExprToken& r = *t.FRightExpToken;
      VerifyToken(l, &t);
      VerifyToken(r, &t);
      // Both calls must precede the type check: a date column compared with a text constant passes
      // only once the constant has become a date.
      VerifyDateTimeLiteral(l, r);
      VerifyDateTimeLiteral(r, l);
      CheckBinaryTypes(t.FTokenOperator, l, r, au, FSetupParameters);
      // The operand types are read again here, since the check may have given a parameter its
      // type. If the pair has no rule the result is 0, and the node then keeps the size and
      // decimals it had.
      const uint8_t rt = BinaryResultType(t.FTokenOperator, l.FDataType, r.FDataType);
      t.FDataType = rt;
      t.FSubType = BinaryResultSubType(t.FTokenOperator, l, r);
      const bool texts = (l.FDataType == kDataString || l.FDataType == kDataBlob) &&
                         (r.FDataType == kDataString || r.FDataType == kDataBlob);
      if (t.FTokenOperator == eoADD && texts) {
        // Each string size counts one extra byte and the joined text needs it once: strings of 20
        // and 10 characters have sizes 21 and 11, and the sum is sized 31.
        t.SetDataSize(l.FDataSize + r.FDataSize - 1);
        t.FDataDecimals = 0;
      } else if (rt == kDataString) {
        t.SetDataSize(std::max(l.FDataSize, r.FDataSize));
        t.FDataDecimals = 0;
      } else if (rt == kDataBCD) {
        t.SetDataSize(kBCDSize);
        // The more exact side decides: 2 and 4 decimals give 4.
        t.FDataDecimals = std::max(l.FDataDecimals, r.FDataDecimals);
      } else if (rt != 0) {
        t.SetDataSize(FixedDataSize(rt));
        t.FDataDecimals = 0;
      }
      break;
    }
    case etEXTBINARY: {
      const TKDBExprOperator op = t.FTokenOperator;
      TKDBExprToken& a0 = *t.GetArgumentExpToken(0);
      if (op == eoLIKE || op == eoNOTLIKE) {
        TKDBExprToken& a1 = *t.GetArgumentExpToken(1);
        VerifyToken(a0, &t);
        VerifyToken(a1, &t);
        if (TKDBExprToken* esc = t.GetArgumentExpToken(2)) VerifyToken(*esc, &t);
        // Has to come between verifying the operands and the string checks, because an untyped
        // parameter would fail those when unknown types are not allowed. The escape argument takes
        // no part in this exchange.
        if (FSetupParameters) CheckBinaryParamTypes(a0, a1);
        CheckStringTypes(a0, au);
        CheckStringTypes(a1, au);
        if (TKDBExprToken* esc = t.GetArgumentExpToken(2)) CheckStringTypes(*esc, au);
      } else {
        // Each further argument is checked against the first as if joined to it by "=". In a
        // BETWEEN over a date column both limits are therefore turned into dates, one after the
        // other. The first argument may change as well, and later rounds then see its new type.
        VerifyToken(a0, &t);
        for (size_t i = 1; i < t.ArgumentCount(); ++i) {
          TKDBExprToken& ai = *t.GetArgumentExpToken(i);
          VerifyToken(ai, &t);
          VerifyDateTimeLiteral(a0, ai);
          VerifyDateTimeLiteral(ai, a0);
          CheckBinaryTypes(eoEQ, a0, ai, au, FSetupParameters);
        }
      }
      t.SetType(kDataBoolean, 0, 2);
      break;
    }
    case etFIELD:
      // The star has no type of its own and is skipped. Without a callback a column keeps the type
      // it already has; a callback that answers false makes the name an error.
      if (t.FFieldName != "*" && OnVerifyField) {
        if (!OnVerifyField(t)) ExpectedTokenTypesError(t, {etFIELD});
        // The callback has to come first, since it supplies the type that decides whether the
        // column can be a condition.
        TransformBoolean(t);
      }
      break;
    case etCONST:
      TransformBoolean(t);
      break;
    case etFUNC:
      VerifyFunction(t);
      break;
    default:
      break;
  }
}

// Settles the type of a function that returns one of its arguments from number s on. Neighbours
// are checked in pairs, and the result then takes its type from the widest of them.
void TKDBExprVerifier::VerifyResultArguments(TKDBExprToken& t, size_t s, const char* name, bool rewrite) {
  bool allNull = true;
  for (size_t i = s; i < t.ArgumentCount(); ++i)
    if (!IsNullLiteral(t.GetArgumentExpToken(i))) allNull = false;
  // NULL literals alone would leave the result without a type. A parameter does not count as NULL
  // here. When there is no argument from s on, the flag is still true and the error is placed at
  // the call itself.
  if (allNull) {
    TKDBExprToken* at = t.GetArgumentExpToken(s);
    GeneralError(at ? *at : t, std::string("At least one of the ") + name + " expression " +
                                   "arguments must be a non-NULL value");
  }
  // Each argument meets the next one, so a date text is converted whether its partner stands
  // before or after it. Unknown types always pass here, whatever the switch says, because a NULL
  // among the results is normal.
  for (size_t c = s; c + 1 < t.ArgumentCount(); ++c) {
    TKDBExprToken& a = *t.GetArgumentExpToken(c);
    TKDBExprToken& b = *t.GetArgumentExpToken(c + 1);
    VerifyDateTimeLiteral(a, b);
    VerifyDateTimeLiteral(b, a);
    CheckArgumentTypes(a, b, true, FSetupParameters);
  }
  const TKDBExprToken& first = *t.GetArgumentExpToken(s);
  t.FDataType = first.FDataType;
  t.FSubType = first.FSubType;
  t.SetDataSize(first.FDataSize);
  t.FDataDecimals = first.FDataDecimals;
  for (size_t i = s; i < t.ArgumentCount(); ++i) {
    const TKDBExprToken& a = *t.GetArgumentExpToken(i);
    // A larger size takes over type and all: after an Integer of 4 bytes, a Float of 8 makes the
    // result a Float. When the size is not larger, more decimals decide; on a full tie the earlier
    // argument stays.
    if (a.FDataSize > t.FDataSize || (a.FDataSize <= t.FDataSize && a.FDataDecimals > t.FDataDecimals)) {
      t.FDataType = a.FDataType;
      t.FSubType = a.FSubType;
      t.SetDataSize(a.FDataSize);
      t.FDataDecimals = a.FDataDecimals;
    }
  }
  // NULLIF asks for no rewrite, because it must add another argument before the node may be turned
  // into a comparison.
  if (rewrite) TransformBoolean(t);
}

// Works in three steps that depend on each other: parameters get a type from their position, the
// arguments are verified, and a switch then checks them and sets the result. CASE leaves early
// because its lists do this work themselves.
void TKDBExprVerifier::VerifyFunction(TKDBExprToken& t) {
  const bool au = FAllowUnknownTypes;
  const TKDBExprOperator op = t.FTokenOperator;
  if (op == eoCASE) {
    // The two lists are verified as functions of their own.
    for (size_t i = 0; i < t.ArgumentCount(); ++i)
      if (auto* a = t.GetArgumentExpToken(i)) VerifyToken(*a, &t);
    // Only the second list, the results, decides the type of a CASE; the first holds the
    // conditions.
    const TKDBExprToken& results = *t.GetArgumentExpToken(1);
    t.FDataType = results.FDataType;
    t.FSubType = results.FSubType;
    t.SetDataSize(results.FDataSize);
    t.FDataDecimals = results.FDataDecimals;
    return;
  }
  // Parameters that take their type from their position.
  auto param = [&](size_t i, uint8_t type, int32_t size) { SetupParam(t.GetArgumentExpToken(i), type, size); };
  // Runs before the arguments are verified and checked, so that the checks further down find a
  // parameter already typed. Functions missing here either infer a parameter's type from a
  // neighbouring argument or leave it unknown.
  switch (op) {
    case eoUPPER: case eoLOWER: case eoLENGTH: case eoPOS: case eoOCCURS: case eoTRIMLEADING: case eoTRIMTRAILING:
    case eoTRIMBOTH: case eoREPLACE: case eoCONCAT: case eoLASTAUTOINC: case eoIDENTCURRENT:
      for (size_t i = 0; i < t.ArgumentCount(); ++i) param(i, kDataString, 512);
      break;
    case eoSUBSTRING:
      param(0, kDataString, 512);
      param(1, kDataInteger, 4);
      param(2, kDataInteger, 4);
      break;
    case eoLEFT: case eoRIGHT: case eoREPEAT:
      param(0, kDataString, 512);
      param(1, kDataInteger, 4);
      break;
    case eoEXTRACTYEAR: case eoEXTRACTMONTH: case eoEXTRACTWEEK: case eoEXTRACTDAY: case eoEXTRACTDAYOFWEEK:
    case eoEXTRACTDAYOFYEAR: case eoEXTRACTHOUR: case eoEXTRACTMINUTE: case eoEXTRACTSECOND: case eoEXTRACTMSECOND:
      // A timestamp carries both a date and a time, so this one type serves each part that can be
      // extracted.
      param(0, kDataTimestamp, 8);
      break;
    case eoMSECSYEARS: case eoMSECSDAYS: case eoMSECSHOURS: case eoMSECSMINS: case eoMSECSSECS: case eoMSECSMSECS:
      param(0, kDataLargeInt, 8);
      break;
    case eoABS: case eoACOS: case eoASIN: case eoATAN: case eoCOS: case eoCOT: case eoDEGREES: case eoEXP: case eoLOG:
    case eoLOG10: case eoRADIANS: case eoSIN: case eoSQRT: case eoTAN: case eoCEILING: case eoFLOOR: case eoSIGN:
      param(0, kDataFloat, 8);
      break;
    case eoATAN2: case eoPOWER:
      param(0, kDataFloat, 8);
      param(1, kDataFloat, 8);
      break;
    case eoROUND: case eoTRUNCATE:
      param(0, kDataFloat, 8);
      param(1, kDataInteger, 4);
      break;
    case eoRAND:
      param(0, kDataInteger, 4);
      break;
    case eoTEXTSEARCH: case eoTEXTOCCURS:
      param(0, kDataString, 512);
      break;
    default:
      break;
  }
  // A custom function may be called with more or fewer arguments than it declares; the smaller
  // count keeps the loop inside both. Surplus arguments are not verified.
  const size_t declared = (op == eoCUSTOMFUNC && t.FFunctionDefinition)
                              ? std::min(t.ArgumentCount(), size_t(t.FFunctionDefinition->ParamCount()))
                              : t.ArgumentCount();
  for (size_t i = 0; i < declared; ++i)
    if (auto* a = t.GetArgumentExpToken(i)) VerifyToken(*a, &t);
  auto arg = [&](size_t i) -> TKDBExprToken& { return *t.GetArgumentExpToken(i); };
  auto hasArg = [&](size_t i) { return t.GetArgumentExpToken(i) != nullptr; };
  // Takes over type and size but leaves the decimals as they are. A BLOB result is marked as a
  // memo, because these functions yield text.
  auto likeArg = [&](size_t i) {
    const TKDBExprToken& a = arg(i);
    t.FDataType = a.FDataType;
    t.FSubType = a.FDataType == kDataBlob ? uint8_t(kSubMemo) : a.FSubType;
    t.SetDataSize(a.FDataSize);
  };
  auto setType = [&](uint8_t type, int32_t size, uint8_t sub = 0) {
    t.FDataType = type;
    t.FSubType = sub;
    t.SetDataSize(size);
    t.FDataDecimals = 0;
  };
  auto copyArgType = [&](const TKDBExprToken& a) {
    t.FDataType = a.FDataType;
    t.FSubType = a.FSubType;
    t.SetDataSize(a.FDataSize);
    t.FDataDecimals = a.FDataDecimals;
  };
  switch (op) {
    case eoSUM: case eoRUNSUM: case eoAVG: {
      // AVG also takes dates and times, SUM and RUNSUM only numbers. Sums of whole numbers go up
      // one type to make room for the total: SmallInt and Word to Integer, Integer to LargeInt.
      // Other types stay as they are, and an argument of unknown type gives a Float so that the
      // result has a type.
      TKDBExprToken& a = arg(0);
      if (op == eoAVG)
        CheckNumericDateTimeTypes(a, au);
      else
        CheckNumericTypes(a, au);
      // An average of whole numbers is rarely whole: 3.595 cut to 3 would be
      // a wrong value shown as right, so it is a Float (dates and times stay
      // what they are).
      if (op == eoAVG && IsIntOrLarge(a.FDataType)) setType(kDataFloat, 8);
      else if (a.FDataType == kDataSmallInt || a.FDataType == kDataWord) setType(kDataInteger, 4);
      else if (a.FDataType == kDataInteger) setType(kDataLargeInt, 8);
      else if (a.FDataType == kDataUnknown) setType(kDataFloat, 8);
      else copyArgType(a);
      break;
    }
    // The result does not depend on the argument's type, so nothing is checked.
    case eoCOUNT: setType(kDataInteger, 4); break;
    case eoMIN: case eoMAX: {
      TKDBExprToken& a = arg(0);
      CheckStringNumericDateTimeTypes(a, au);
      if (a.FDataType == kDataUnknown) {
        setType(kDataFloat, 8);
      } else {
        copyArgType(a);
        // The result is an ordinary number, not a value that a column generates, so the AutoInc
        // mark is dropped.
        if (t.FSubType == kSubAutoInc) t.FSubType = 0;
      }
      break;
    }
    case eoSTDDEV: CheckNumericTypes(arg(0), au); setType(kDataFloat, 8); break;
    case eoLIST:
      CheckStringTypes(arg(0), au);
      if (hasArg(1)) CheckStringTypes(arg(1), au);
      // The length of the joined text depends on the rows and cannot be known here, so the result
      // is a memo.
      setType(kDataBlob, 8, kSubMemo);
      break;
    case eoUPPER: case eoLOWER:
      CheckStringTypes(arg(0), au);
      likeArg(0);
      t.FDataDecimals = 0;
      break;
    case eoSUBSTRING:
      CheckStringTypes(arg(0), au);
      CheckIntegerTypes(arg(1), au);
      if (hasArg(2)) CheckIntegerTypes(arg(2), au);
      // The length argument is not used for the size: a part can be no longer than the whole, so
      // the size of the source is enough.
      likeArg(0);
      break;
    case eoREPLACE:
      for (size_t i = 0; i < 3; ++i) CheckStringTypes(arg(i), au);
      likeArg(2);
      break;
    case eoPOS: case eoOCCURS:
      CheckStringTypes(arg(0), au);
      CheckStringTypes(arg(1), au);
      setType(kDataInteger, 4);
      break;
    case eoTRIMLEADING: case eoTRIMTRAILING: case eoTRIMBOTH:
      CheckStringTypes(arg(0), au);
      CheckStringTypes(arg(1), au);
      // The text to trim is the second argument here, and the result takes its type and size from
      // it.
      likeArg(1);
      break;
    case eoLENGTH: CheckStringTypes(arg(0), au); setType(kDataInteger, 4); break;
    case eoLEFT: case eoRIGHT: case eoREPEAT: {
      CheckStringTypes(arg(0), au);
      CheckIntegerTypes(arg(1), au);
      likeArg(0);
      const TKDBExprToken& n = arg(1);
      // With a constant count the size can be worked out: a text of size 21 repeated 3 times needs
      // (21 - 1) * 3 + 1 = 61. A negative count is treated as 0 and leaves size 1. The product is
      // formed in 64 bits and limited to 16,777,216 before it is narrowed.
      if (op == eoREPEAT && n.FTokenType == etCONST && !n.FIsNull && !n.FIsParameter) {
        int64_t count = n.FDataType == kDataLargeInt ? GetI64(n.FValue.data())
                        : n.FDataType == kDataInteger ? GetI32(n.FValue.data())
                        : n.FDataType == kDataWord ? GetU16(n.FValue.data())
                                                   : GetI16(n.FValue.data());
        int64_t size = int64_t(arg(0).FDataSize - 1) * std::max<int64_t>(count, 0) + 1;
        t.SetDataSize(int32_t(std::clamp<int64_t>(size, 1, 1 << 24)));
      }
      break;
    }
    case eoCONCAT: {
      TKDBExprToken& a = arg(0);
      TKDBExprToken& b = arg(1);
      CheckStringTypes(a, au);
      CheckStringTypes(b, au);
      // Follows the rules of the + operator, so two strings give a String and a memo on either
      // side gives a memo.
      t.FDataType = BinaryResultType(eoADD, a.FDataType, b.FDataType);
      t.FSubType = BinaryResultSubType(eoADD, a, b);
      t.SetDataSize(a.FDataSize + b.FDataSize - 1);
      break;
    }
    case eoCAST: {
      TKDBExprToken& src = arg(0);
      // The target is sized first so that a bad length is reported as such.
      VerifyDataTypeToken(t);
      // A parameter or a NULL literal has no source type to object to, so it can be cast to any
      // target.
      if (!src.FIsParameter && !IsNullLiteral(&src)) CheckCastTypes(src, t, au);
      TransformBoolean(t);
      break;
    }
    case eoEXTRACTYEAR: case eoEXTRACTMONTH: case eoEXTRACTWEEK: case eoEXTRACTDAY: case eoEXTRACTDAYOFWEEK:
    case eoEXTRACTDAYOFYEAR: case eoEXTRACTHOUR: case eoEXTRACTMINUTE: case eoEXTRACTSECOND: case eoEXTRACTMSECOND: {
      TKDBExprToken& a = arg(0);
      // Elsewhere a date text takes the type of its partner, but here there is none. The text is
      // read as a date, then as a time, then as a timestamp, and the first form that fits decides.
      if (a.FTokenType == etCONST && a.FDataType == kDataString && !a.FIsNull) {
        const std::string text = a.StringValue();
        bool done = false;
        for (uint8_t type : {kDataDate, kDataTime, kDataTimestamp}) {
          // The attempts write into a buffer of their own, since a failed one may write there too
          // and the constant must stay whole for the next attempt and for the error text.
          uint8_t buf[8] = {};
          if (ExprParseDateTimeLiteral(text, type, buf)) {
            // Gives the constant room for the new value before the copy.
            a.SetType(type, 0, FixedDataSize(type));
            std::memcpy(a.Data(), buf, size_t(FixedDataSize(type)));
            done = true;
            break;
          }
        }
        if (!done) ExpectedTypesError(a, kDateTime);
      }
      CheckDateTimeTypes(a, au);
      setType(kDataInteger, 4);
      break;
    }
    case eoMSECSYEARS: case eoMSECSDAYS: case eoMSECSHOURS: case eoMSECSMINS: case eoMSECSSECS: case eoMSECSMSECS:
      CheckNumericTypes(arg(0), au);
      setType(kDataInteger, 4);
      break;
    case eoIF:
      CheckBooleanTypes(arg(0), au);
      // Argument 0 is the condition and takes no part in the result, so the results start at 1.
      VerifyResultArguments(t, 1, "IF");
      break;
    // The first argument is left out of the pairing, so its type need not agree with the others.
    case eoIFNULL: VerifyResultArguments(t, 1, "IFNULL"); break;
    case eoNULLIF: {
      VerifyResultArguments(t, 0, "NULLIF", false);
      // This argument is not parsed but made here: a Boolean constant at the position of the call.
      // It has to be in place before TransformBoolean, which may move the arguments to a new node
      // below this one; added later, it would hang on the comparison instead of on the function.
      auto cmp = std::make_unique<TKDBExprToken>();
      cmp->FTokenType = etCONST;
      cmp->SetType(kDataBoolean, 0, 2);
      cmp->FLine = t.FLine;
      cmp->FColumn = t.FColumn;
      t.SetArgumentExpToken(2, std::move(cmp));
      TransformBoolean(t);  // after the comparison argument is in place
      break;
    }
    case eoCOALESCE: VerifyResultArguments(t, 0, "COALESCE"); break;
    case eoCASEOPTION:
      // Whole numbers are accepted as conditions, as in IF. The list gets no type of its own,
      // since CASE reads its type from the results.
      for (size_t i = 0; i < t.ArgumentCount(); ++i) CheckBooleanTypes(arg(i), au);
      break;
    case eoCASERESULT: VerifyResultArguments(t, 0, "CASE..THEN"); break;
    case eoABS: CheckNumericTypes(arg(0), au); copyArgType(arg(0)); break;
    case eoROUND: case eoTRUNCATE:
      CheckNumericTypes(arg(0), au);
      if (hasArg(1)) CheckIntegerTypes(arg(1), au);
      copyArgType(arg(0));
      break;
    case eoMOD: {
      CheckIntegerTypes(arg(0), au);
      CheckIntegerTypes(arg(1), au);
      CheckBinaryTypes(eoMOD, arg(0), arg(1), au, FSetupParameters);
      // Read after the check above, which may have given a parameter its type. An Integer and a
      // LargeInt give a LargeInt of 8 bytes; an operand of unknown type gives type 0 with size 0.
      uint8_t rt = BinaryResultType(eoMOD, arg(0).FDataType, arg(1).FDataType);
      setType(rt, FixedDataSize(rt));
      break;
    }
    case eoACOS: case eoASIN: case eoATAN: case eoCOS: case eoCOT: case eoDEGREES: case eoEXP: case eoLOG: case eoLOG10:
    case eoRADIANS: case eoSIN: case eoSQRT: case eoTAN:
      CheckNumericTypes(arg(0), au);
      setType(kDataFloat, 8);
      break;
    case eoATAN2: case eoPOWER:
      CheckNumericTypes(arg(0), au);
      CheckNumericTypes(arg(1), au);
      setType(kDataFloat, 8);
      break;
    // The result is a whole number, held in a LargeInt because a Float can lie far outside the
    // range of an Integer.
    case eoCEILING: case eoFLOOR: CheckNumericTypes(arg(0), au); setType(kDataLargeInt, 8); break;
    case eoPI: setType(kDataFloat, 8); break;
    case eoRAND:
      if (hasArg(0)) CheckIntegerTypes(arg(0), au);
      setType(kDataFloat, 8);
      break;
    case eoSIGN: CheckNumericTypes(arg(0), au); setType(kDataInteger, 4); break;
    case eoTEXTSEARCH: case eoTEXTOCCURS:
      CheckStringTypes(arg(0), au);
      CheckStringTypes(arg(1), au);
      // The second argument must be a column itself; an expression that merely yields text is
      // refused. Only the search is a condition and may be rewritten as one, since the occurrence
      // count is an ordinary number.
      CheckFieldTokenType(arg(1));
      if (op == eoTEXTSEARCH) {
        setType(kDataBoolean, 2);
        TransformBoolean(t);
      } else {
        setType(kDataInteger, 4);
      }
      break;
    case eoLASTAUTOINC: case eoIDENTCURRENT:
      CheckStringTypes(arg(0), au);
      // The argument must be written as a constant, so its text is already there when the callback
      // below is asked to attach the table.
      CheckConstantTokenType(arg(0));
      setType(kDataInteger, 4);
      // A node that already has a source is not attached again when the tree is verified once
      // more.
      if (!t.FDataSource && OnAttachSourceTable) OnAttachSourceTable(t);
      break;
    case eoCUSTOMFUNC:
      if (const TKDBFunctionDefinition* def = t.FFunctionDefinition) {
        for (size_t i = 0; i < size_t(def->ParamCount()) && i < t.ArgumentCount(); ++i) {
          TKDBExprToken& a = arg(i);
          // A temporary token plays the declared parameter as the left side of the check. It takes
          // the argument's position, so that an error about it still points into the source text.
          // A declared type without a subtype gets 0.
          TKDBExprToken scratch;
          scratch.FDataType = def->ParamTypes[i];
          scratch.FSubType = i < def->ParamSubTypes.size() ? def->ParamSubTypes[i] : 0;
          scratch.FLine = a.FLine;
          scratch.FColumn = a.FColumn;
          CheckArgumentTypes(scratch, a, au, FSetupParameters);
        }
        TransformBoolean(t);
      }
      break;
    default:
      break;  // CURRENT_*, sub-select existence: as the parser set them
  }
}

bool TKDBExprVerifier::IsCaseFunction(const TKDBExprToken& t) {
  return t.FTokenType == etFUNC && (t.FTokenOperator == eoUPPER || t.FTokenOperator == eoLOWER);
}

// True for UPPER(name) but not for UPPER(a || b): the single argument must be the column itself.
bool TKDBExprVerifier::IsCaseFunctionOfColumn(const TKDBExprToken& t) {
  return IsCaseFunction(t) && t.ArgumentCount() == 1 && t.GetArgumentExpToken(0) &&
         t.GetArgumentExpToken(0)->FTokenType == etFIELD;
}

bool TKDBExprVerifier::IsTextSearchFunction(const TKDBExprToken& t) {
  return t.FTokenType == etFUNC && t.FTokenOperator == eoTEXTSEARCH;
}

// Finds the token's column in a cursor by name, ignoring case, and copies number and type into the
// token. Positions run from 1 to the count inclusive. Empty slots and fields numbered 0 are passed
// over, and the first match wins. On false the token is unchanged, so a caller can try another
// cursor.
bool BindToCursorField(TKDBCursor& cursor, TKDBExprToken& t) {
  for (int pos = 1; pos <= cursor.PhysicalFieldCount(); ++pos) {
    const TKDBFieldDefinition* f = cursor.GetPhysicalFieldDefinitionByPos(pos);
    if (!f || f->FieldNum == 0 || !SameNameNoCase(f->FieldName, t.FFieldName)) continue;
    t.FFieldNumber = f->FieldNum;
    t.FSourceAlias.clear();
    t.FDataType = f->DataType;
    t.FSubType = f->SubType;
    t.SetDataSize(f->DataSize);
    t.FDataDecimals = f->DataDecimals;
    return true;
  }
  return false;
}

}  // namespace kdb
