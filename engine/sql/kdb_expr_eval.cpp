/*
 * Computes an expression tree for one record, leaving each result in the token that asked for it.
 * EvaluateExpression starts a recursive walk that first evaluates the operands an operator needs,
 * fetches column values through the field callback and hands subselects, text search and custom
 * functions to optional hooks. Values are raw bytes laid out by the token's data type, and the Set
 * helpers write them and keep the NULL flag in step. Empty text and NULL are one value here, and
 * comparisons give TRUE or FALSE even with NULL. Evaluation overwrites the tokens, so one tree
 * serves one thread at a time.
 */
#include "engine/sql/kdb_expr_eval.h"

#include <cmath>
#include <cstring>
#include <random>

#include "engine/cursor/kdb_cursor.h"
#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/lib/kdb_strings.h"
#include "engine/storage/kdb_data_convert.h"
#include "engine/sql/kdb_expr_error.h"
#include "engine/storage/kdb_data_values.h"

namespace kdb {

namespace {

// One generator per thread, so that sessions on different threads never share one.
std::mt19937_64& Random() {
  // Seeded from the random device on a thread's first call, so results differ between runs unless
  // SeedExpressionRandom is called on that same thread.
  thread_local std::mt19937_64 generator(std::random_device{}());
  return generator;
}

// A result text longer than this is refused rather than allocated.
constexpr int64_t kMaxTextResult = int64_t(64) << 20;

// A BLOB counts as text whatever its subtype: it is compared by locale rules and joined by +, just
// like a string.
bool IsText(const TKDBExprToken& t) { return t.FDataType == kDataString || t.FDataType == kDataBlob; }
// Boolean is left out although it is stored as a whole number: CompareValues has its own rule for
// it, which compares truth and not size.
bool IsIntegral(uint8_t t) {
  return t == kDataSmallInt || t == kDataInteger || t == kDataWord || t == kDataLargeInt;
}
bool IsNumber(uint8_t t) { return IsIntegral(t) || t == kDataFloat || t == kDataBCD; }
bool IsComparison(TKDBExprOperator op) {
  return op == eoEQ || op == eoNE || op == eoGT || op == eoLT || op == eoGE || op == eoLE;
}

// Reads NULL as empty text. SetText does the reverse and turns empty text into NULL, so the two
// agree when a result becomes the operand of the next operator.
std::string Text(const TKDBExprToken& t) { return t.FIsNull ? std::string() : t.StringValue(); }

// A Boolean is normalised to 0 or 1, whatever non-zero value its 16 bits hold. Types without a
// whole-number reading give 0, so callers select by type first.
int64_t IntegralOf(uint8_t type, const uint8_t* v) {
  switch (type) {
    case kDataSmallInt: return GetI16(v);
    case kDataWord: return GetU16(v);
    case kDataInteger: return GetI32(v);
    case kDataLargeInt: return GetI64(v);
    case kDataBoolean: return GetI16(v) != 0;
    default: return 0;
  }
}

int64_t Int64Of(const TKDBExprToken& t) { return IntegralOf(t.FDataType, t.Data()); }

// The names are empty and the position is 0,0 because a token being computed no longer knows where
// it stood in the statement text passed to this code.
[[noreturn]] void FloatError(const char* function) {
  RaiseExprError(kErrSQLExecute, "", "", std::string("Invalid floating point operation in ") + function, 0, 0);
}

// A whole number or an amount that does not fit the type it is computed in
// ends the evaluation, as a float that overflows does: its low bits would be
// a plainly wrong value (2,000,000,000 * 2 giving -294,967,296), stored or
// compared as if right.
[[noreturn]] void OverflowError(const char* what) {
  RaiseExprError(kErrSQLExecute, "", "", std::string("Arithmetic overflow in ") + what, 0, 0);
}

// The values a DATE, TIME or TIMESTAMP holds: days from 0001-01-01 (day 1)
// to 9999-12-31, milliseconds of one day, and the milliseconds of those days.
// A value computed past either end ends the evaluation: stored, it would
// read as a date that does not exist (10000-01-04, 0000-12-28) and the table
// would be taken for damaged.
constexpr int64_t kFirstDay = 1, kLastDay = 3652059;
constexpr double kDayMs = 86400000.0;

// A DATE is counted in days but a TIMESTAMP in milliseconds that include the day number, so
// midnight of 0001-01-01 is 86,400,000 and not 0. The upper timestamp bound is the start of the
// day after the last one, exclusive, which still admits the last millisecond of 9999-12-31.
bool InDateTimeRange(uint8_t type, double v) {
  switch (type) {
    case kDataDate: return v >= double(kFirstDay) && v <= double(kLastDay);
    case kDataTime: return v >= 0 && v < kDayMs;
    case kDataTimestamp: return v >= double(kFirstDay) * kDayMs && v < double(kLastDay + 1) * kDayMs;
    default: return true;
  }
}

[[noreturn]] void DateTimeRangeError(uint8_t type, const char* what) {
  const char* range = type == kDataDate   ? "Date out of range (0001-01-01 to 9999-12-31)"
                      : type == kDataTime ? "Time out of range (00:00 to 23:59:59.999)"
                                          : "Timestamp out of range (0001-01-01 00:00 to 9999-12-31 23:59:59.999)";
  RaiseExprError(kErrSQLExecute, "", "", std::string(range) + " in " + what, 0, 0);
}

// Whether a whole number fits a type that holds whole numbers (or, for BCD,
// whole currency units).
bool FitsType(uint8_t type, __int128 v) {
  // The argument is 128 bits wide so that a caller can test a value before narrowing it. DATE and
  // TIME are checked here only for their 32-bit storage; the calendar limits are the business of
  // InDateTimeRange.
  switch (type) {
    case kDataSmallInt: return v >= INT16_MIN && v <= INT16_MAX;
    case kDataWord: return v >= 0 && v <= UINT16_MAX;
    case kDataInteger: case kDataDate: case kDataTime: return v >= INT32_MIN && v <= INT32_MAX;
    case kDataLargeInt: return v >= INT64_MIN && v <= INT64_MAX;
    // BCD values pass through a 64-bit count of ten-thousandths, so the whole units may reach
    // 922,337,203,685,477 and no further.
    case kDataBCD: return v >= INT64_MIN / 10000 && v <= INT64_MAX / 10000;
    default: return true;
  }
}

// Currency value (amount times 10,000) of a number; wide, so that a whole
// number beyond the currency range keeps its value (times 10,000 it no longer
// fits 64 bits) and the caller sees it does not fit.
__int128 CurrencyOf(const TKDBExprToken& t) {
  // Worked values: a BCD of 2.5 gives 25,000, a whole number 3 gives 30,000, and a float 0.12345
  // is scaled to 1,234.5 and rounded to a whole count of ten-thousandths.
  if (t.FDataType == kDataBCD) return BcdToCurrency(t.Data());
  if (t.FDataType == kDataFloat) {
    const double scaled = std::nearbyint(GetF64(t.Data()) * 10000.0);
    // A 128-bit integer ends near 1.7e38, and converting a larger double to it is undefined. The
    // test is written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(scaled >= -1.7e38 && scaled <= 1.7e38)) FloatError("decimal arithmetic");
    return __int128(scaled);
  }
  return __int128(Int64Of(t)) * 10000;
}

double FloatOf(const TKDBExprToken& t) { return NumericValueAsFloat(t.FDataType, t.Data()); }

// Decides conditions, AND, OR and NOT. NULL is false, and so are types not listed, text among
// them: the text '1' is not true.
bool Truth(const TKDBExprToken& t) {
  if (t.FIsNull) return false;
  switch (t.FDataType) {
    case kDataBoolean: case kDataSmallInt: case kDataWord: return GetU16(t.Data()) != 0;
    case kDataInteger: case kDataDate: case kDataTime: return GetI32(t.Data()) != 0;
    case kDataLargeInt: return GetI64(t.Data()) != 0;
    case kDataFloat: case kDataTimestamp: return GetF64(t.Data()) != 0.0;
    case kDataBCD: return BcdToCurrency(t.Data()) != 0;
    default: return false;
  }
}

// Clears the bytes as well as setting the flag, so that code reading the data without looking at
// the flag does not meet the value of an earlier row.
void SetNull(TKDBExprToken& t) {
  t.ClearValue();
  t.FIsNull = true;
}

void SetBool(TKDBExprToken& t, bool v) {
  // A Boolean is stored in 16 bits; the token may have been given less room, so it is widened
  // before the write.
  if (t.FDataSize < 2) t.SetDataSize(2);
  t.FIsNull = false;
  PutI16(t.Data(), v ? 1 : 0);
}

// Writes a text result, growing the value when it needs more room; an empty
// text is NULL.
void SetText(TKDBExprToken& t, const std::string& s) {
  // The added one is the terminating zero. The limit is tested in 64 bits before the size is
  // narrowed to int32_t below.
  if (int64_t(s.size()) + 1 > kMaxTextResult) RaiseExprError(kErrSQLExecute, "", "", "Result text too long", 0, 0);
  // The size grows but does not shrink, so a token keeps the room its longest result needed. It
  // must be resized before the value is cleared, because the zeros left by clearing also form the
  // terminator.
  if (int32_t(s.size()) + 1 > t.FDataSize) t.SetDataSize(int32_t(s.size()) + 1);
  t.ClearValue();
  if (!s.empty()) std::memcpy(t.Data(), s.data(), s.size());
  t.FIsNull = s.empty();
}

// Stores a number in the token's own type; one the type cannot hold ends
// the evaluation.
void SetInteger(TKDBExprToken& t, int64_t v) {
  // For BCD this check also protects the multiplication by 10,000 below: a value that passes can
  // be scaled without leaving 64 bits. Float and timestamp targets pass unchecked.
  if (!FitsType(t.FDataType, v)) [[unlikely]]
    OverflowError("integer arithmetic");
  t.FIsNull = false;
  switch (t.FDataType) {
    case kDataSmallInt: case kDataWord: PutI16(t.Data(), int32_t(v)); break;
    case kDataInteger: case kDataDate: case kDataTime: PutI32(t.Data(), v); break;
    case kDataLargeInt: PutI64(t.Data(), v); break;
    case kDataFloat: case kDataTimestamp: PutF64(t.Data(), double(v)); break;
    case kDataBCD: CurrencyToBcd(v * 10000, t.FDataDecimals, t.Data()); break;
    case kDataBoolean: PutI16(t.Data(), v != 0); break;
    default: break;
  }
}

// An infinite or not-a-number result is never a value: it would be stored,
// and NaN would then equal every number it is compared with.  Such a result
// ends the evaluation, and so does a float too large for the integral or
// currency type it is written to.
void SetFloat(TKDBExprToken& t, double v) {
  if (!std::isfinite(v)) FloatError("floating point arithmetic");
  t.FIsNull = false;
  switch (t.FDataType) {
    case kDataFloat: case kDataTimestamp: PutF64(t.Data(), v); break;
    case kDataBCD: {
      const double scaled = std::nearbyint(v * 10000.0);
      // The constant is two to the power 63. That value itself no longer fits int64_t, hence the
      // strict upper bound, while its negative does fit and is admitted.
      if (!(scaled >= -9.2233720368547758e18 && scaled < 9.2233720368547758e18)) FloatError("decimal arithmetic");
      CurrencyToBcd(int64_t(scaled), t.FDataDecimals, t.Data());
      break;
    }
    default:
      // Whole-number targets drop the fraction towards zero, so 3.9 becomes 3 and -3.9 becomes -3.
      // The 64-bit test has to come before the conversion; SetInteger then checks the narrower
      // width of the token's own type.
      if (!(v >= -9.2233720368547758e18 && v < 9.2233720368547758e18)) FloatError("integer arithmetic");
      SetInteger(t, int64_t(v));
      break;
  }
}

// Currency product and quotient rounded to four decimals, halves to even;
// wide, so that the caller sees a result beyond the currency range.
__int128 RoundHalfEven(__int128 num, __int128 den) {
  // Moves the sign to the numerator, so that the remainder can be compared with a positive
  // denominator and the sign of num alone tells the rounding direction.
  if (den < 0) {
    num = -num;
    den = -den;
  }
  __int128 q = num / den, r = num % den;
  if (r < 0) {
    r = -r;
  }
  // Compares twice the remainder with the denominator, which avoids halving an odd number. With
  // den 10,000, num 25,000 leaves q 2 and r 5,000, a tie on an even q, and stays 2; 35,000 leaves
  // an odd 3 and becomes 4; -35,000 becomes -4.
  if (2 * r > den || (2 * r == den && (q % 2 != 0))) q += num < 0 ? -1 : 1;
  return q;
}

// Orders two non-NULL values; false when the two cannot be ordered.
bool CompareValues(const TKDBExprToken& l, const TKDBExprToken& r, int32_t locale, bool ci, int32_t partial,
                   int& cmp) {
  // Compares instead of subtracting, so values at opposite ends of a type's range cannot overflow
  // on the way to -1, 0 or 1.
  auto sign = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
  const uint8_t lt = l.FDataType, rt = r.FDataType;
  if (IsText(l) && IsText(r)) {
    // A negative partial length is raised to 0 before the cast, since as size_t it would turn into
    // an enormous length.
    cmp = LocaleCompareStr(locale, Text(l), Text(r), ci, size_t(std::max(partial, 0)));
    return true;
  }
  // Brings a DATE to the scale of a TIMESTAMP: day 2 becomes 172,800,000, which equals a timestamp
  // at midnight of that day.
  auto msOf = [](const TKDBExprToken& t) {
    return t.FDataType == kDataDate ? double(GetI32(t.Data())) * 86400000.0 : GetF64(t.Data());
  };
  if ((lt == kDataDate || lt == kDataTimestamp) && (rt == kDataDate || rt == kDataTimestamp)) {
    cmp = (lt == kDataDate && rt == kDataDate) ? sign(GetI32(l.Data()), GetI32(r.Data())) : sign(msOf(l), msOf(r));
    return true;
  }
  if (lt == kDataTime && rt == kDataTime) {
    cmp = sign(GetI32(l.Data()), GetI32(r.Data()));
    return true;
  }
  // Compared by truth, so TRUE equals 5 as well as 1. A Boolean against a float or a BCD matches
  // no rule here and ends as not comparable.
  if ((lt == kDataBoolean && (rt == kDataBoolean || IsIntegral(rt))) || (rt == kDataBoolean && IsIntegral(lt))) {
    cmp = sign(int(Truth(l)), int(Truth(r)));
    return true;
  }
  if ((lt == kDataBytes || lt == kDataVarBytes) && (rt == kDataBytes || rt == kDataVarBytes)) {
    const int32_t n = std::min(l.FDataSize, r.FDataSize);
    int c = n > 0 ? std::memcmp(l.Data(), r.Data(), size_t(n)) : 0;
    // With an equal common part the shorter value sorts first. Lengths are the tokens' data sizes,
    // so trailing zero bytes count.
    cmp = c != 0 ? (c < 0 ? -1 : 1) : sign(l.FDataSize, r.FDataSize);
    return true;
  }
  if (IsNumber(lt) && IsNumber(rt)) {
    // The widest kind involved decides: a float on either side makes both floats, otherwise a BCD
    // makes both currency units, otherwise both stay exact 64-bit integers.
    if (lt == kDataFloat || rt == kDataFloat)
      cmp = sign(FloatOf(l), FloatOf(r));
    else if (lt == kDataBCD || rt == kDataBCD)
      cmp = sign(CurrencyOf(l), CurrencyOf(r));  // wide: a large whole number compares as itself
    else
      cmp = sign(Int64Of(l), Int64Of(r));
    return true;
  }
  return false;
}

bool CompareResult(TKDBExprOperator op, int cmp) {
  switch (op) {
    case eoEQ: return cmp == 0;
    case eoNE: return cmp != 0;
    case eoGT: return cmp > 0;
    case eoLT: return cmp < 0;
    case eoGE: return cmp >= 0;
    case eoLE: return cmp <= 0;
    default: return false;
  }
}

// The engine's NULL rules, then the value comparison.
bool Compare(TKDBExprOperator op, const TKDBExprToken& l, const TKDBExprToken& r, int32_t locale, bool ci,
             int32_t partial) {
  // Text ordering is settled before the NULL rules are reached, so a NULL text sorts below 'a',
  // whereas a NULL number is neither less nor greater than 5. The left operand's type makes this
  // choice.
  const bool ordering = op != eoEQ && op != eoNE;
  if (ordering && IsText(l)) {
    // Text ordering compares the texts, a NULL text reading as empty.
    if (!IsText(r)) return false;
    return CompareResult(op, LocaleCompareStr(locale, Text(l), Text(r), ci, size_t(std::max(partial, 0))));
  }
  // Two NULLs are equal, so =, >= and <= hold between them. With a single NULL only <> holds.
  // There is no third, unknown outcome for the callers to deal with.
  if (l.FIsNull || r.FIsNull) {
    const bool both = l.FIsNull && r.FIsNull;
    switch (op) {
      case eoEQ: return both;
      case eoNE: return !both;
      case eoGE: case eoLE: return both;
      default: return false;
    }
  }
  int cmp = 0;
  // Values of types that have no common order, such as a time and a number, count as different: <>
  // is true and the other operators are false.
  if (!CompareValues(l, r, locale, ci, partial, cmp)) return op == eoNE;
  return CompareResult(op, cmp);
}

// Computes l op r into t. The operand types pick out text joining and date arithmetic; otherwise
// the result type already set in t decides whether the work is done in float, currency units or
// 64-bit integers.
void Arithmetic(TKDBExprOperator op, const TKDBExprToken& l, const TKDBExprToken& r, TKDBExprToken& t) {
  if (op == eoADD && IsText(l) && IsText(r)) {
    SetText(t, Text(l) + Text(r));
    return;
  }
  // Comes after text joining on purpose: NULL + 'a' gives 'a', while a NULL number makes the whole
  // result NULL.
  if (l.FIsNull || r.FIsNull || t.FDataType == kDataUnknown) {
    SetNull(t);
    return;
  }
  const uint8_t lt = l.FDataType, rt = r.FDataType;
  t.FIsNull = false;
  // Dates, times and timestamps.
  if (lt == kDataDate || rt == kDataDate || lt == kDataTime || rt == kDataTime || lt == kDataTimestamp ||
      rt == kDataTimestamp) {
    auto ms = [](const TKDBExprToken& x) {
      switch (x.FDataType) {
        case kDataDate: return double(GetI32(x.Data())) * 86400000.0;
        case kDataTime: return double(GetI32(x.Data()));
        default: return GetF64(x.Data());
      }
    };
    const bool lDT = lt == kDataDate || lt == kDataTime || lt == kDataTimestamp;
    const bool rDT = rt == kDataDate || rt == kDataTime || rt == kDataTimestamp;
    if (lDT && rDT) {  // a difference
      // Two dates differ in days and two times in milliseconds. Other pairs are brought to
      // milliseconds first: a timestamp on day 2 at 01:00 (176,400,000) minus the date of day 2
      // (172,800,000) gives 3,600,000.
      if (lt == kDataDate && rt == kDataDate)
        SetInteger(t, int64_t(GetI32(l.Data())) - GetI32(r.Data()));
      else if (lt == kDataTime && rt == kDataTime)
        SetInteger(t, int64_t(GetI32(l.Data())) - GetI32(r.Data()));
      else
        SetFloat(t, ms(l) - ms(r));
      return;
    }
    const TKDBExprToken& base = lDT ? l : r;
    const __int128 n = Int64Of(lDT ? r : l);
    const __int128 delta = op == eoSUB ? -n : n;
    if (base.FDataType == kDataTimestamp) {
      // Adds the number as milliseconds, the unit of a timestamp; for a DATE base below, the same
      // number counts days.
      const double v = GetF64(base.Data()) + double(delta);
      if (t.FDataType == kDataTimestamp && !InDateTimeRange(kDataTimestamp, v))
        DateTimeRangeError(kDataTimestamp, "date and time arithmetic");
      t.FDataType == kDataTimestamp ? PutF64(t.Data(), v) : SetFloat(t, 0);
    } else {
      // Summed in 128 bits so that adding a number near the 64-bit limits cannot wrap. It must fit
      // 64 bits again before SetInteger can take it.
      const __int128 v = GetI32(base.Data()) + delta;
      if (!FitsType(kDataLargeInt, v)) OverflowError("date and time arithmetic");
      if ((t.FDataType == kDataDate || t.FDataType == kDataTime) && !InDateTimeRange(t.FDataType, double(v)))
        DateTimeRangeError(t.FDataType, "date and time arithmetic");
      SetInteger(t, int64_t(v));
    }
    return;
  }
  switch (t.FDataType) {
    case kDataFloat: {
      const double a = FloatOf(l), b = FloatOf(r);
      double v = 0;
      switch (op) {
        case eoADD: v = a + b; break;
        case eoSUB: v = a - b; break;
        case eoMUL: v = a * b; break;
        case eoDIV:
          // Division by zero gives NULL and no error, here as in the currency and whole-number
          // branches below.
          if (b == 0.0) {
            t.FIsNull = true;
            return;
          }
          v = a / b;
          break;
        default: break;
      }
      SetFloat(t, v);
      return;
    }
    case kDataBCD: {
      const __int128 a = CurrencyOf(l), b = CurrencyOf(r);
      __int128 v = 0;
      switch (op) {
        case eoADD: v = a + b; break;
        case eoSUB: v = a - b; break;
        case eoMUL: {
          __int128 product;
          // Two 64-bit amounts cannot overflow this product, but a whole number enters already
          // multiplied by 10,000 and may need some 77 bits, and two of those exceed 128.
          if (__builtin_mul_overflow(a, b, &product)) FloatError("decimal arithmetic");
          // Both factors carry the scale of 10,000, so one scale is divided out again: 1.5 * 2.5
          // is 15,000 * 25,000 = 375,000,000, and that over 10,000 gives 37,500, or 3.75.
          v = RoundHalfEven(product, 10000);
          break;
        }
        case eoDIV:
          if (b == 0) {
            t.FIsNull = true;
            return;
          }
          // The dividend is scaled once more because the division cancels the scale: 1 / 3 is
          // 100,000,000 / 30,000, rounded to 3,333, which reads as 0.3333.
          v = RoundHalfEven(a * 10000, b);
          break;
        default: break;
      }
      if (v > INT64_MAX || v < INT64_MIN) FloatError("decimal arithmetic");
      // The decimals come from the left operand when it is a BCD and otherwise from the right one.
      const uint8_t scale = l.FDataType == kDataBCD ? l.FDataDecimals : r.FDataDecimals;
      CurrencyToBcd(int64_t(v), scale, t.Data());
      return;
    }
    default: {
      // Whole numbers in 64 bits, then into the result's own width; a
      // result that either cannot hold ends the evaluation.
      const int64_t a = Int64Of(l), b = Int64Of(r);
      int64_t v = 0;
      bool overflow = false;
      switch (op) {
        case eoADD: overflow = __builtin_add_overflow(a, b, &v); break;
        case eoSUB: overflow = __builtin_sub_overflow(a, b, &v); break;
        case eoMUL: overflow = __builtin_mul_overflow(a, b, &v); break;
        case eoMOD:
          if (b == 0) {
            SetNull(t);
            return;
          }
          // Any whole number modulo -1 is 0. It is answered without dividing because the smallest
          // 64-bit number divided by -1 overflows, which is undefined and stops the process on
          // common processors.
          v = b == -1 ? 0 : a % b;
          break;
        case eoDIV:
          if (b == 0) {
            t.FIsNull = true;
            return;
          }
          // Divided as floats and then fitted to the result type: for a whole-number result 7 / 2
          // gives 3.5 and is stored as 3.
          SetFloat(t, double(a) / double(b));
          return;
        default: break;
      }
      if (overflow) [[unlikely]]
        OverflowError("integer arithmetic");
      SetInteger(t, v);
      return;
    }
  }
}

// Walks one tree for one record. It keeps the callback by reference and the hooks by pointer, so
// both must outlive it; EvaluateExpression makes sure of that by using a temporary within a single
// call.
class Evaluator {
 public:
  Evaluator(const uint8_t* record, int32_t locale, const TKDBEvaluateFieldEvent& onField,
            const TKDBEvaluateHooks* hooks)
      : record_(record), locale_(locale), onField_(onField), hooks_(hooks) {}

  void Eval(TKDBExprToken& t);

 private:
  void Function(TKDBExprToken& t);
  void Extract(TKDBExprToken& arg, TKDBExprToken& t);
  // Evaluates just the branch that was picked and converts it to the type of the result. The
  // branches not taken are not run, so an error in one of them does not surface.
  void Choose(TKDBExprToken& t, TKDBExprToken& chosen) {
    Eval(chosen);
    EvaluateCast(t, chosen);
  }

  const uint8_t* record_;
  int32_t locale_;
  const TKDBEvaluateFieldEvent& onField_;
  const TKDBEvaluateHooks* hooks_;
};

// Evaluates the node in place, children first. It runs again for every record, which is why the
// branches reset the NULL flag left by the previous one.
void Evaluator::Eval(TKDBExprToken& t) {
  // A constant keeps its flag: it tells that folding clamped its value.
  if (t.FTokenType != etCONST) t.FInvalidValue = false;
  switch (t.FTokenType) {
    case etUNARY:
      t.FIsNull = false;
      Eval(*t.FLeftExpToken);
      UnaryOperation(t.FTokenOperator, *t.FLeftExpToken, t);
      break;
    case etBINARY: {
      TKDBExprToken& l = *t.FLeftExpToken;
      TKDBExprToken& r = *t.FRightExpToken;
      t.FIsNull = false;
      if (t.FTokenOperator == eoAND || t.FTokenOperator == eoOR) {
        Eval(l);
        const bool lv = Truth(l);
        // The left side settles AND when it is false and OR when it is true. The right side is
        // then not evaluated: it raises no error, and its tokens keep whatever an earlier record
        // left in them.
        if (t.FTokenOperator == eoAND ? !lv : lv) {
          SetBool(t, lv);
          return;
        }
        Eval(r);
        SetBool(t, Truth(r));
        return;
      }
      Eval(l);
      Eval(r);
      if (t.FTokenOperator == eoADD && IsText(l) && IsText(r)) {
        // Both sizes include a terminating zero and the result needs one: sizes 11 and 21 give 31,
        // room for thirty characters and the zero. The lower bound of 1 covers operands without a
        // size.
        t.SetDataSize(std::max(l.FDataSize + r.FDataSize - 1, 1));
        t.FDataDecimals = 0;
      }
      BinaryOperation(t.FTokenOperator, l, r, locale_, t);
      break;
    }
    case etCOMPARE: {
      TKDBExprToken& l = *t.FLeftExpToken;
      TKDBExprToken& r = *t.FRightExpToken;
      t.FIsNull = false;
      Eval(l);
      Eval(r);
      // The text route is the one that passes on the node's case and partial-length settings;
      // BinaryOperation compares with neither. CompareTextTokens takes the right operand before
      // the left, hence the order r, l.
      if (IsText(l))
        CompareTextTokens(t.FTokenOperator, t.FPartialLength, t.FCaseInsensitive, locale_, t, r, l);
      else
        BinaryOperation(t.FTokenOperator, l, r, locale_, t);
      break;
    }
    case etEXTBINARY: {
      const TKDBExprOperator op = t.FTokenOperator;
      TKDBExprToken& a0 = *t.GetArgumentExpToken(0);
      t.FIsNull = false;
      if (op == eoLIKE || op == eoNOTLIKE) {
        TKDBExprToken& a1 = *t.GetArgumentExpToken(1);
        Eval(a0);
        Eval(a1);
        // Stays zero when there is no third argument or its text is empty. Of a longer text the
        // first byte counts.
        char escape = 0;
        if (TKDBExprToken* e = t.GetArgumentExpToken(2)) {
          Eval(*e);
          const std::string es = Text(*e);
          if (!es.empty()) escape = es[0];
        }
        bool match = false;
        // A NULL text or pattern does not match, so LIKE is false and NOT LIKE is true, in line
        // with the two-valued comparisons elsewhere.
        if (!a0.FIsNull && !a1.FIsNull) {
          std::string text = Text(a0), pattern = Text(a1);
          if (t.FCaseInsensitive) {
            LocaleUpperCase(locale_, text);
            LocaleUpperCase(locale_, pattern);
          }
          match = LikeMatch(locale_, text, pattern, escape);
        }
        SetBool(t, op == eoLIKE ? match : !match);
      } else if (op == eoIN || op == eoNOTIN) {
        Eval(a0);
        bool found = false;
        // Argument 0 is the value sought and the list starts at 1. The loop stops at the first
        // match, so later items are not evaluated. By the equality rule a NULL is found in a list
        // that holds a NULL.
        for (size_t i = 1; i < t.ArgumentCount() && !found; ++i) {
          TKDBExprToken& ai = *t.GetArgumentExpToken(i);
          Eval(ai);
          found = Compare(eoEQ, a0, ai, locale_, t.FCaseInsensitive, 0);
        }
        SetBool(t, op == eoIN ? found : !found);
      } else if (op == eoSUBIN || op == eoNOTSUBIN) {
        // The left value is computed first and stays in its token, and then the hook is asked
        // whether the subselect has rows. Without a hook the answer is no rows, which makes the
        // NOT form true.
        Eval(a0);
        TKDBExprToken& sub = *t.GetArgumentExpToken(1);
        const bool rows = hooks_ && hooks_->OnSubSelectHasRows ? hooks_->OnSubSelectHasRows(sub, record_) : false;
        SetBool(t, op == eoSUBIN ? rows : !rows);
      } else if (op == eoBETWEEN || op == eoNOTBETWEEN) {
        TKDBExprToken& lo = *t.GetArgumentExpToken(1);
        TKDBExprToken& hi = *t.GetArgumentExpToken(2);
        Eval(a0);
        Eval(lo);
        Eval(hi);
        // Both ends are included. With a NULL lower bound and a non-NULL number the first test is
        // false, so BETWEEN is false and NOT BETWEEN true.
        const bool in = Compare(eoGE, a0, lo, locale_, t.FCaseInsensitive, 0) &&
                        Compare(eoLE, a0, hi, locale_, t.FCaseInsensitive, 0);
        SetBool(t, op == eoBETWEEN ? in : !in);
      }
      break;
    }
    case etFIELD:
      if (!onField_)
        RaiseExprError(kErrSQLParse, "", "", "Internal error: Column \"" + t.FFieldName + "\" specified illegally",
                       0, 0);
      // The callback must set the NULL flag as well as the value, because this branch does not
      // reset the flag first.
      onField_(record_, t);
      break;
    case etFUNC:
      t.FIsNull = false;
      Function(t);
      break;
    default:
      break;  // constants keep their values; NULL and tuple nodes have none
  }
}

// Takes one part out of a date or time value; which part is told by the operator of the result
// token.
void Evaluator::Extract(TKDBExprToken& a, TKDBExprToken& t) {
  if (a.FIsNull) {
    SetNull(t);
    return;
  }
  TDateTime dt = 0;
  const bool hasDate = a.FDataType == kDataDate || a.FDataType == kDataTimestamp;
  const bool hasTime = a.FDataType == kDataTime || a.FDataType == kDataTimestamp;
  switch (a.FDataType) {
    case kDataDate: dt = StoredDateToDateTime(GetI32(a.Data())); break;
    case kDataTime: dt = StoredTimeToDateTime(GetI32(a.Data())); break;
    // A timestamp is a float, so it is rounded to a whole millisecond first; otherwise a tiny
    // computing error just below a full second could read as the second before.
    case kDataTimestamp: dt = StoredTimestampToDateTime(std::round(GetF64(a.Data()))); break;
    default: SetNull(t); return;
  }
  // Parts the source does not have stay 0: the hour of a DATE is 0, and so are the month and the
  // week of a TIME.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  if (hasDate) DecodeDate(dt, year, month, day);
  if (hasTime) DecodeTime(dt, hour, minute, second, msec);
  int64_t v = 0;
  switch (t.FTokenOperator) {
    case eoEXTRACTYEAR: v = year; break;
    case eoEXTRACTMONTH: v = month; break;
    case eoEXTRACTDAY: v = day; break;
    case eoEXTRACTHOUR: v = hour; break;
    case eoEXTRACTMINUTE: v = minute; break;
    case eoEXTRACTSECOND: v = second; break;
    case eoEXTRACTMSECOND: v = msec; break;
    case eoEXTRACTWEEK: v = hasDate ? IsoWeekNumber(dt) : 0; break;
    case eoEXTRACTDAYOFWEEK: v = hasDate ? IsoDayOfWeek(dt) : 0; break;
    case eoEXTRACTDAYOFYEAR: v = hasDate ? DayOfYearNumber(dt) : 0; break;
    default: break;
  }
  SetInteger(t, v);
}

// Each case evaluates its own arguments, since some functions must not run them all. Eval has
// already cleared the NULL flag, so a case sets it only where the result is NULL.
void Evaluator::Function(TKDBExprToken& t) {
  const TKDBExprOperator op = t.FTokenOperator;
  auto arg = [&](size_t i) -> TKDBExprToken& { return *t.GetArgumentExpToken(i); };
  // Optional arguments may be absent, which shows as a null pointer; arg dereferences without a
  // test, so has comes first for those.
  auto has = [&](size_t i) { return t.GetArgumentExpToken(i) != nullptr; };
  auto evalAll = [&] {
    for (size_t i = 0; i < t.ArgumentCount(); ++i)
      if (has(i)) Eval(arg(i));
  };
  // Evaluates an argument as a float. It returns false for NULL and then leaves x unset, so
  // callers must not read x in that case.
  auto mathArg = [&](size_t i, double& x) {
    Eval(arg(i));
    if (arg(i).FIsNull) return false;
    x = FloatOf(arg(i));
    return true;
  };
  switch (op) {
    case eoSUM: case eoRUNSUM: case eoMIN: case eoMAX: case eoAVG: case eoSTDDEV: case eoCOUNT: case eoLIST:
      // Per row an aggregate is its argument's value; the totals are the grouping's.
      evalAll();
      t.CopyValue(arg(0));
      return;
    case eoUPPER: case eoLOWER: {
      Eval(arg(0));
      std::string s = Text(arg(0));
      if (op == eoUPPER)
        LocaleUpperCase(locale_, s);
      else
        LocaleLowerCase(locale_, s);
      SetText(t, s);
      return;
    }
    case eoSUBSTRING: {
      evalAll();
      const std::string s = Text(arg(0));
      int64_t start = IntegerValueOf(arg(1).FDataType, arg(1).Data());
      // Positions count from 1. A start below 1 is moved to 1 without shortening the count, so
      // start -1 with count 3 gives the first three bytes.
      if (start < 1) start = 1;
      int64_t count = has(2) ? IntegerValueOf(arg(2).FDataType, arg(2).Data()) : int64_t(s.size());
      if (count < 0) count = 0;
      // SUBSTRING('abcdef', 3, 2) takes two bytes from offset 2, 'cd'. The test is needed because
      // substr throws when the offset lies past the end; a start of 7 gives empty text instead,
      // hence NULL.
      SetText(t, size_t(start) > s.size() ? std::string() : s.substr(size_t(start - 1), size_t(count)));
      return;
    }
    case eoREPLACE: {
      Eval(arg(2));
      Eval(arg(1));
      Eval(arg(0));
      // The arguments arrive as search text, replacement and source, in that order.
      const std::string search = Text(arg(0)), repl = Text(arg(1)), source = Text(arg(2));
      if (search.empty()) {
        SetText(t, source);
        return;
      }
      // The result length is worked out before the buffer exists, so that an oversized result is
      // refused without allocating it and the replacement gets a buffer of exactly the right size.
      const size_t n = StrReplacedLength(search.c_str(), repl.c_str(), source.c_str());
      if (int64_t(n) + 1 > kMaxTextResult) RaiseExprError(kErrSQLExecute, "", "", "Result text too long", 0, 0);
      std::vector<char> out(n + 1, 0);
      StrReplaceAll(search.c_str(), repl.c_str(), source.c_str(), out.data());
      SetText(t, std::string(out.data(), n));
      return;
    }
    case eoPOS: case eoOCCURS: {
      evalAll();
      const std::string sub = Text(arg(0)), s = Text(arg(1));
      SetInteger(t, int64_t(op == eoPOS ? StrPosition(sub.c_str(), s.c_str()) : StrOccurrences(sub.c_str(), s.c_str())));
      return;
    }
    case eoTRIMLEADING: case eoTRIMTRAILING: case eoTRIMBOTH: {
      evalAll();
      const std::string c = Text(arg(0));
      std::string s = Text(arg(1));
      // The trim character is the first argument and one byte of it is used. When it is empty the
      // text passes unchanged.
      if (!c.empty()) {
        // The trim helpers change a zero-terminated buffer in place, so they get a copy with its
        // own terminator, and the result is read back up to the new one.
        std::vector<char> buf(s.begin(), s.end());
        buf.push_back(0);
        if (op == eoTRIMLEADING)
          StrTrimLeading(buf.data(), c[0]);
        else if (op == eoTRIMTRAILING)
          StrTrimTrailing(buf.data(), c[0]);
        else
          StrTrimChar(buf.data(), c[0]);
        s = buf.data();
      }
      SetText(t, s);
      return;
    }
    case eoLENGTH:
      Eval(arg(0));
      // Counts bytes, so a character stored in several bytes counts several times. NULL gives 0,
      // because it reads as empty text.
      SetInteger(t, int64_t(Text(arg(0)).size()));
      return;
    case eoLEFT: case eoRIGHT: case eoREPEAT: {
      evalAll();
      const std::string s = Text(arg(0));
      int64_t n = IntegerValueOf(arg(1).FDataType, arg(1).Data());
      if (op == eoREPEAT) {
        if (n <= 0 || s.empty()) {
          SetNull(t);
          return;
        }
        // Tested before the memory is reserved. The count has 32 bits, so the product stays within
        // 64.
        if (int64_t(s.size()) * n + 1 > kMaxTextResult)
          RaiseExprError(kErrSQLExecute, "", "", "Result text too long", 0, 0);
        std::string r;
        r.reserve(size_t(int64_t(s.size()) * n));
        for (int64_t i = 0; i < n; ++i) r += s;
        SetText(t, r);
        return;
      }
      // A negative length becomes 0 here, since the cast to size_t would otherwise ask for the
      // whole text.
      if (n < 0) n = 0;
      if (op == eoLEFT)
        SetText(t, s.substr(0, size_t(n)));
      else
        SetText(t, size_t(n) > s.size() ? std::string() : s.substr(s.size() - size_t(n)));
      return;
    }
    case eoCONCAT:
      evalAll();
      SetText(t, Text(arg(0)) + Text(arg(1)));
      return;
    case eoCAST:
      Eval(arg(0));
      EvaluateCast(t, arg(0));
      return;
    case eoEXTRACTYEAR: case eoEXTRACTMONTH: case eoEXTRACTWEEK: case eoEXTRACTDAY: case eoEXTRACTDAYOFWEEK:
    case eoEXTRACTDAYOFYEAR: case eoEXTRACTHOUR: case eoEXTRACTMINUTE: case eoEXTRACTSECOND: case eoEXTRACTMSECOND:
      Eval(arg(0));
      Extract(arg(0), t);
      return;
    case eoMSECSYEARS: case eoMSECSDAYS: case eoMSECSHOURS: case eoMSECSMINS: case eoMSECSSECS: case eoMSECSMSECS: {
      TKDBExprToken& a = arg(0);
      Eval(a);
      if (a.FIsNull) {
        SetNull(t);
        return;
      }
      const double f = FloatOf(a);
      // Whole numbers are taken directly and not through the float, which would round values
      // beyond two to the power 53. Fractions of a float or BCD are dropped.
      const int64_t ms = a.FDataType == kDataFloat || a.FDataType == kDataBCD ? int64_t(std::trunc(f)) : Int64Of(a);
      int64_t v = 0;
      switch (op) {
        case eoMSECSYEARS: v = YearsFromMSecs(ms); break;
        case eoMSECSDAYS: v = DaysFromMSecs(ms); break;
        case eoMSECSHOURS: v = HoursFromMSecs(ms); break;
        case eoMSECSMINS: v = MinsFromMSecs(ms); break;
        case eoMSECSSECS: v = SecsFromMSecs(ms); break;
        default: v = MSecsFromMSecs(ms); break;
      }
      SetInteger(t, v);
      return;
    }
    case eoABS: {
      TKDBExprToken& a = arg(0);
      Eval(a);
      if (a.FIsNull) {
        SetNull(t);
        return;
      }
      t.CopyValue(a);
      switch (a.FDataType) {
        case kDataFloat: PutF64(t.Data(), std::fabs(GetF64(a.Data()))); break;
        case kDataBCD: {
          const int64_t c = BcdToCurrency(a.Data());
          // The lowest 64-bit value has no positive counterpart, so negating it would overflow.
          if (c == INT64_MIN) FloatError("decimal arithmetic");
          CurrencyToBcd(c < 0 ? -c : c, a.FDataDecimals, t.Data());
          break;
        }
        case kDataWord: break;
        default: {
          const int64_t v = Int64Of(a);
          if (v == INT64_MIN) OverflowError("integer arithmetic");
          // The width check in SetInteger matters here: for a SmallInt result, -32,768 would
          // become 32,768, which does not fit, and the evaluation ends.
          SetInteger(t, v < 0 ? -v : v);
        }
      }
      return;
    }
    case eoROUND: case eoTRUNCATE: {
      TKDBExprToken& a = arg(0);
      Eval(a);
      int places = 0;
      if (has(1)) {
        Eval(arg(1));
        places = IntegerValueOf(arg(1).FDataType, arg(1).Data());
      }
      if (a.FIsNull) {
        SetNull(t);
        return;
      }
      // Whole numbers need no rounding and leave with this copy, whatever the number of places;
      // float and BCD results are overwritten below.
      t.CopyValue(a);
      if (a.FDataType == kDataFloat) {
        const double x = GetF64(a.Data());
        PutF64(t.Data(), op == eoROUND ? RoundFloat(places, x) : TruncateFloat(places, x));
      } else if (a.FDataType == kDataBCD) {
        const Currency c = Currency::FromRaw(BcdToCurrency(a.Data()));
        const Currency r = op == eoROUND ? RoundCurrency(places, c) : TruncateCurrency(places, c);
        CurrencyToBcd(r.Raw(), t.FDataDecimals, t.Data());
      }
      return;
    }
    case eoMOD:
      evalAll();
      Arithmetic(eoMOD, arg(0), arg(1), t);
      return;
    // These functions answer NULL where they have no finite value, while the next two groups raise
    // an error. Moving a function between the groups changes what a query returns.
    case eoACOS: case eoASIN: case eoCOT: case eoEXP: case eoLOG: case eoLOG10: {
      double x;
      if (!mathArg(0, x)) {
        SetNull(t);
        return;
      }
      double v = 0;
      switch (op) {
        case eoACOS: v = std::acos(x); break;
        case eoASIN: v = std::asin(x); break;
        case eoCOT: v = 1.0 / std::tan(x); break;
        case eoEXP: v = std::exp(x); break;
        // Zero and negative arguments are turned into NaN by hand, so that the finite test below
        // makes them NULL. EXP(1000), which is infinite, takes the same way out.
        case eoLOG: v = x > 0 ? std::log(x) : NAN; break;
        default: v = x > 0 ? std::log10(x) : NAN; break;
      }
      // A value outside the function's domain gives NULL.
      if (!std::isfinite(v)) {
        SetNull(t);
        return;
      }
      SetFloat(t, v);
      return;
    }
    case eoATAN: case eoCOS: case eoSIN: case eoSQRT: case eoTAN: case eoDEGREES: case eoRADIANS: {
      double x;
      if (!mathArg(0, x)) {
        SetNull(t);
        return;
      }
      double v = 0;
      switch (op) {
        case eoATAN: v = std::atan(x); break;
        case eoCOS: v = std::cos(x); break;
        case eoSIN: v = std::sin(x); break;
        case eoSQRT:
          // Raised here to name SQRT in the message; the general test below would catch the NaN
          // but speak of a math function.
          if (x < 0) FloatError("SQRT");
          v = std::sqrt(x);
          break;
        case eoTAN: v = std::tan(x); break;
        case eoDEGREES: v = x * 180.0 / M_PI; break;
        default: v = x * M_PI / 180.0; break;
      }
      if (!std::isfinite(v)) FloatError("a math function");
      SetFloat(t, v);
      return;
    }
    case eoATAN2: case eoPOWER: {
      double y, x;
      // Both arguments are evaluated before either is tested for NULL. For POWER the first is the
      // base: POWER(2, 3) is 8, and POWER(0, -1) is infinite and raises the error.
      const bool a = mathArg(0, y), b = mathArg(1, x);
      if (!a || !b) {
        SetNull(t);
        return;
      }
      const double v = op == eoATAN2 ? std::atan2(y, x) : std::pow(y, x);
      if (!std::isfinite(v)) FloatError(op == eoATAN2 ? "ATAN2" : "POWER");
      SetFloat(t, v);
      return;
    }
    case eoCEILING: case eoFLOOR: {
      double x;
      if (!mathArg(0, x)) {
        SetNull(t);
        return;
      }
      // Computed over the whole 64-bit range, not only 32 bits.
      const double v = op == eoCEILING ? std::ceil(x) : std::floor(x);
      // Guards the conversion to int64_t; SetInteger then raises an error of its own when the
      // result type is narrower.
      if (!(v >= -9.2233720368547758e18 && v < 9.2233720368547758e18)) FloatError(op == eoCEILING ? "CEILING" : "FLOOR");
      SetInteger(t, int64_t(v));
      return;
    }
    case eoSIGN: {
      double x;
      if (!mathArg(0, x)) {
        SetNull(t);
        return;
      }
      SetInteger(t, x > 0 ? 1 : x < 0 ? -1 : 0);
      return;
    }
    case eoPI: SetFloat(t, 3.141592653589793); return;
    case eoRAND: {
      // With no hooks an empty function stands in, so the tests below need to look at one thing
      // only.
      const auto& engineRandom = hooks_ ? hooks_->OnRandom : std::function<uint32_t(uint32_t)>();
      if (has(0)) {
        Eval(arg(0));
        // A limit n above 0 asks for a whole number, from 0 to n - 1 with the local generator; a
        // limit of 0 or less gives 0. A NULL limit is treated as no limit, and a fraction is
        // returned.
        if (!arg(0).FIsNull) {
          const int64_t n = IntegerValueOf(arg(0).FDataType, arg(0).Data());
          if (n > 0 && engineRandom) {
            SetFloat(t, double(engineRandom(uint32_t(std::min<int64_t>(n, UINT32_MAX)))));
            return;
          }
          SetFloat(t, n > 0 ? double(std::uniform_int_distribution<int64_t>(0, n - 1)(Random())) : 0.0);
          return;
        }
      }
      if (engineRandom) {
        // The hook deals in whole numbers, so a fraction is made by dividing its answer by the
        // same limit it was given.
        constexpr uint32_t kSteps = 0x7FFFFFFFu;
        SetFloat(t, double(engineRandom(kSteps)) / double(kSteps));
        return;
      }
      SetFloat(t, std::uniform_real_distribution<double>(0.0, 1.0)(Random()));
      return;
    }
    case eoIF:
      Eval(arg(0));
      // A NULL condition counts as false and selects the third argument.
      Choose(t, Truth(arg(0)) ? arg(1) : arg(2));
      return;
    case eoIFNULL:
      Eval(arg(0));
      // Takes three arguments: the first is merely tested, and the result is the second when it is
      // NULL and the third when it is not.
      Choose(t, arg(0).FIsNull ? arg(1) : arg(2));
      return;
    case eoNULLIF: {
      Eval(arg(0));
      Eval(arg(1));
      // The third argument is a work token that receives the result of the comparison. Two NULLs
      // compare equal and give NULL; text is compared with case.
      TKDBExprToken& cmp = arg(2);
      BinaryOperation(eoEQ, arg(0), arg(1), locale_, cmp);
      if (Truth(cmp))
        SetNull(t);
      else
        EvaluateCast(t, arg(0));
      return;
    }
    case eoCOALESCE:
      // Stops at the first value that is not NULL, so the arguments after it are not evaluated.
      for (size_t i = 0; i < t.ArgumentCount(); ++i) {
        Eval(arg(i));
        if (!arg(i).FIsNull) {
          EvaluateCast(t, arg(i));
          return;
        }
      }
      SetNull(t);
      return;
    case eoCASE: {
      // Argument 0 holds the list of conditions and argument 1 the list of results, paired by
      // index. The results have one entry more, the ELSE value.
      TKDBExprToken& conditions = arg(0);
      TKDBExprToken& results = arg(1);
      for (size_t i = 0; i < conditions.ArgumentCount(); ++i) {
        TKDBExprToken& c = *conditions.GetArgumentExpToken(i);
        Eval(c);
        if (Truth(c)) {
          Choose(t, *results.GetArgumentExpToken(i));
          return;
        }
      }
      // With two conditions there are three results and the last, at index 2, applies when no
      // condition was true. The result list must therefore not be empty.
      Choose(t, *results.GetArgumentExpToken(results.ArgumentCount() - 1));
      return;
    }
    case eoTEXTSEARCH: case eoTEXTOCCURS: {
      evalAll();
      const bool occurs = op == eoTEXTOCCURS;
      int64_t v = 0;
      // The second argument goes to the hook as a token, not as text. Without a hook the count is
      // 0 and the search is false.
      if (hooks_ && hooks_->OnTextSearch) v = hooks_->OnTextSearch(Text(arg(0)), arg(1), occurs);
      if (occurs)
        SetInteger(t, v);
      else
        SetBool(t, v != 0);
      return;
    }
    case eoLASTAUTOINC: case eoIDENTCURRENT:
      if (hooks_ && hooks_->OnLastAutoInc)
        SetInteger(t, hooks_->OnLastAutoInc(t));
      else
        SetInteger(t, t.FDataSource ? t.FDataSource->LastAutoIncID() : 0);
      return;
    // The clock is read at each evaluation; nothing here holds one instant for a whole statement,
    // so rows evaluated on either side of midnight can get different dates.
    case eoCURDATE: SetInteger(t, DateTimeToStoredDate(Now())); return;
    case eoCURTIME: SetInteger(t, DateTimeToStoredTime(Now())); return;
    case eoCURTIMESTAMP: SetFloat(t, DateTimeToStoredTimestamp(Now())); return;
    case eoCURGUID: {
      std::uniform_int_distribution<int> hex(0, 15);
      static const char digits[] = "0123456789ABCDEF";
      // Draws from the random device and not from the thread's generator, so seeding that
      // generator does not make GUIDs repeat.
      std::random_device device;
      std::string g = "{";
      for (int i = 0; i < 32; ++i) {
        // The dashes fall before digits 8, 12, 16 and 20, giving groups of 8, 4, 4, 4 and 12
        // digits, 38 characters with the braces.
        if (i == 8 || i == 12 || i == 16 || i == 20) g += '-';
        int d = hex(device);
        if (i == 12) d = 4;                   // version 4
        if (i == 16) d = 8 | (d & 3);         // variant bits
        g += digits[d];
      }
      g += '}';
      SetText(t, g);
      return;
    }
    case eoSUBEXISTS: case eoNOTSUBEXISTS: {
      const bool rows = has(0) && hooks_ && hooks_->OnSubSelectHasRows ? hooks_->OnSubSelectHasRows(arg(0), record_) : false;
      SetBool(t, op == eoSUBEXISTS ? rows : !rows);
      return;
    }
    case eoCUSTOMFUNC: {
      // The arguments must hold their values before the hook runs, because it receives the
      // function token itself and reads them from there, for instance through
      // CustomFunctionArguments.
      evalAll();
      std::optional<std::vector<uint8_t>> result;
      try {
        if (hooks_ && hooks_->OnCustomFunction) result = hooks_->OnCustomFunction(t);
      } catch (...) {
        result.reset();  // a failing handler gives NULL
      }
      if (!result || result->empty()) {
        SetNull(t);
        return;
      }
      // The handler's bytes become the value as they are, and their number becomes its size, so
      // they must already be in the storage form of the result's data type.
      t.SetDataSize(int32_t(result->size()));
      std::memcpy(t.Data(), result->data(), result->size());
      t.FIsNull = false;
      return;
    }
    default:
      return;
  }
}

}  // namespace

// A BCD is read through its count of ten-thousandths, 25,000 giving 2.5. LargeInt values beyond
// two to the power 53 are rounded to the nearest float, and non-numeric types give 0.
double NumericValueAsFloat(uint8_t type, const uint8_t* v) {
  switch (type) {
    case kDataSmallInt: return GetI16(v);
    case kDataInteger: return GetI32(v);
    case kDataWord: return GetU16(v);
    case kDataLargeInt: return double(GetI64(v));
    case kDataFloat: return GetF64(v);
    case kDataBCD: return double(BcdToCurrency(v)) / 10000.0;
    default: return 0;
  }
}

int32_t IntegerValueOf(uint8_t type, const uint8_t* v) {
  switch (type) {
    case kDataSmallInt: return GetI16(v);
    case kDataInteger: return GetI32(v);
    case kDataWord: return GetU16(v);
    case kDataLargeInt: return int32_t(GetI64(v));
    default: return 0;
  }
}

// Affects the calling thread alone, as each thread has its own generator. RAND answers supplied by
// the hook are not influenced.
void SeedExpressionRandom(uint64_t seed) { Random().seed(seed); }

// Describes the arguments to a custom function's handler from the values now in the tokens, so the
// arguments must have been evaluated first.
std::vector<TKDBCustomFunctionArgument> CustomFunctionArguments(const TKDBExprToken& fn) {
  std::vector<TKDBCustomFunctionArgument> out;
  for (size_t i = 0; i < fn.ArgumentCount(); ++i) {
    const TKDBExprToken* a = fn.GetArgumentExpToken(i);
    // A missing argument is skipped but its position still counts, so the names that follow keep
    // their place in the call.
    if (!a) continue;
    TKDBCustomFunctionArgument arg;
    const std::string position = std::to_string(i + 1);
    // As second argument, column Total of alias o becomes o_Total_2 and a computed value becomes
    // Param_2. The position keeps apart two uses of the same column.
    arg.Name = a->FTokenType == etFIELD ? a->FSourceAlias + "_" + a->FFieldName + "_" + position : "Param_" + position;
    if (arg.Name.size() > 60) arg.Name.resize(60);
    arg.DataType = a->FDataType;
    arg.SubType = a->FSubType;
    arg.Size = a->FDataSize;
    arg.Decimals = a->FDataDecimals;
    arg.IsNull = a->FIsNull;
    if (a->FDataType == kDataString) {
      std::string text = a->FIsNull ? std::string() : a->StringValue();
      // Trailing spaces are dropped except for the kSubChar subtype. Text that is empty afterwards
      // is reported as NULL, the same rule as in SetText.
      if (a->FSubType != kSubChar)
        while (!text.empty() && text.back() == ' ') text.pop_back();
      arg.IsNull = text.empty();
      // Text too long for a string field is handed over as a memo sized to the text; shorter text
      // keeps the declared size and is filled up with zeros.
      if (int32_t(text.size()) > kMaxStringFieldSize) {
        arg.DataType = kDataBlob;
        arg.SubType = kSubMemo;
        arg.Size = int32_t(text.size());
        arg.Value.assign(text.begin(), text.end());
      } else {
        arg.Value.assign(size_t(std::max(a->FDataSize, 1)), 0);
        std::memcpy(arg.Value.data(), text.data(), text.size());
      }
    } else if (!a->FIsNull && a->FDataSize > 0) {
      arg.Value.assign(a->Data(), a->Data() + a->FDataSize);
    }
    out.push_back(std::move(arg));
  }
  return out;
}

void UnaryOperation(TKDBExprOperator op, const TKDBExprToken& a, TKDBExprToken& t) {
  switch (op) {
    case eoNOT:
      // NULL is not true, so NOT NULL gives TRUE.
      SetBool(t, !Truth(a));
      return;
    case eoMINUS:
      if (a.FIsNull) {
        SetNull(t);
        return;
      }
      t.FIsNull = false;
      switch (a.FDataType) {
        case kDataFloat: PutF64(t.Data(), -GetF64(a.Data())); break;
        case kDataBCD: {
          const int64_t c = BcdToCurrency(a.Data());
          if (c == INT64_MIN) FloatError("decimal arithmetic");
          CurrencyToBcd(-c, a.FDataDecimals, t.Data());
          break;
        }
        default: {
          const int64_t v = Int64Of(a);
          if (v == INT64_MIN) OverflowError("integer arithmetic");
          // Goes through the width check of the result type: negating a Word of 5 works in a
          // signed result and raises an overflow if the result is a Word itself.
          SetInteger(t, -v);
          break;
        }
      }
      return;
    case eoPLUS:
      t.CopyValue(a);
      return;
    default:
      return;
  }
}

// Works on operands that already hold their values, so AND and OR have no short cut here; the tree
// walk handles that itself before calling. Comparisons made this way respect case and use no
// partial length.
void BinaryOperation(TKDBExprOperator op, const TKDBExprToken& l, const TKDBExprToken& r, int32_t locale,
                     TKDBExprToken& t) {
  if (IsComparison(op)) {
    SetBool(t, Compare(op, l, r, locale, false, 0));
  } else if (op == eoAND) {
    SetBool(t, Truth(l) && Truth(r));
  } else if (op == eoOR) {
    SetBool(t, Truth(l) || Truth(r));
  } else {
    Arithmetic(op, l, r, t);
  }
}

bool ComparisonHolds(TKDBExprOperator op, int cmp) { return CompareResult(op, cmp); }

bool CompareExprValues(TKDBExprOperator op, const TKDBExprToken& l, const TKDBExprToken& r, int32_t locale,
                       bool caseInsensitive, int32_t partialLength) {
  return Compare(op, l, r, locale, caseInsensitive, partialLength);
}

// The right operand stands before the left in the parameter list. Swapping them at a call compiles
// without complaint and reverses <, >, <= and >=.
void CompareTextTokens(TKDBExprOperator op, int32_t partialLength, bool caseInsensitive, int32_t locale,
                       TKDBExprToken& t, const TKDBExprToken& r, const TKDBExprToken& l) {
  SetBool(t, Compare(op, l, r, locale, caseInsensitive, partialLength));
}

// The result is left in token. When an error is raised, tokens may hold a mix of new values and
// values from the previous record, so none should be read then.
void EvaluateExpression(TKDBExprToken& token, const uint8_t* record, int32_t localeID,
                        const TKDBEvaluateFieldEvent& onField, const TKDBEvaluateHooks* hooks) {
  Evaluator(record, localeID, onField, hooks).Eval(token);
}

// ---- CAST ----

namespace {

// A number cast to a whole-number type or to DECIMAL that the type cannot
// hold ends the evaluation: its low bits, or a NULL, would be a wrong value
// taken for the right one. (A text that is no number at all still casts to
// NULL.)
void CheckCastRange(const TKDBExprToken& t, const TKDBExprToken& src) {
  const uint8_t to = t.FDataType;
  if (!IsIntegral(to) && to != kDataBCD) return;
  __int128 whole = 0;  // the value in the target's units: whole numbers, or currency units for BCD
  switch (src.FDataType) {
    case kDataSmallInt: case kDataWord: case kDataInteger: case kDataLargeInt:
      whole = __int128(Int64Of(src)) * (to == kDataBCD ? 10000 : 1);
      break;
    case kDataFloat: {
      const double x = GetF64(src.Data());
      // Infinity and NaN have no size to check and are left to the conversion.
      if (!std::isfinite(x)) return;
      // A DECIMAL target is rounded at the fourth decimal and a whole-number target is cut, so
      // 3.99996 checks as 40,000 units or as 3.
      const double v = to == kDataBCD ? std::nearbyint(x * 10000.0) : std::trunc(x);
      if (!(v >= -9.2233720368547758e18 && v < 9.2233720368547758e18)) OverflowError("CAST");
      whole = __int128(v);
      break;
    }
    case kDataBCD:
      if (to == kDataBCD) return;
      // Dividing the units by 10,000 drops the decimals: 2.75 is held as 27,500 and checks as 2.
      whole = BcdToCurrency(src.Data()) / 10000;
      break;
    case kDataString: {
      if (to == kDataBCD) return;  // read as an amount by the conversion itself
      const std::string all = Text(src);
      const size_t first = all.find_first_not_of(" \t"), last = all.find_last_not_of(" \t");
      // Blank text is not an overflow; the conversion decides what becomes of it.
      if (first == std::string::npos) return;
      const std::string text = all.substr(first, last - first + 1);
      int64_t v = 0;
      if (TryTextToInt64(text, v)) {
        whole = v;
        break;
      }
      // Digits too many for any whole number: too large, not unreadable.
      const size_t digits = text[0] == '+' || text[0] == '-' ? 1 : 0;
      // A sign alone, or text with any other character among the digits, is left to the
      // conversion. Twenty nines pass this test and are reported as overflow.
      if (digits == text.size() || text.find_first_not_of("0123456789", digits) != std::string::npos) return;
      OverflowError("CAST");
    }
    default:
      return;
  }
  // For BCD the value is already in ten-thousandths, so it is held against the 64-bit range
  // itself; FitsType expects whole units and would be 10,000 times too strict.
  if (to == kDataBCD ? (whole < INT64_MIN || whole > INT64_MAX) : !FitsType(to, whole)) OverflowError("CAST");
}

}  // namespace

// Converts src to the type and size already set in t. Equal types are copied, other pairs without
// a BLOB go through ConvertDataValue, and pairs of BLOB and string are copied as bytes with a
// terminator where needed.
void EvaluateCast(TKDBExprToken& t, const TKDBExprToken& src) {
  t.FInvalidValue = false;
  if (src.FIsNull) {
    if (t.FDataType == kDataBlob && t.FDataSize <= 0) t.SetDataSize(1);
    t.ClearValue();
    t.FIsNull = true;
    return;
  }
  t.FIsNull = false;
  if (t.FDataType != kDataBlob && t.FDataType == src.FDataType) {
    // A value of the same type is its bytes as they are (the conversion
    // would leave them so): copied straight, without the conversion's
    // zeroed work buffer, which an IF chain would pay at every level of
    // every row. What follows the copy stays zero, as the work buffer's
    // padding left it; a text ends at the target's last byte below.
    t.ClearValue();
    // Copies no more than the smaller of the two sizes, capped at the conversion buffer, so a
    // String(20) cast to String(5) keeps the leading part.
    const int32_t n = std::min(std::clamp(src.FDataSize, 0, kConvertBufferSize),
                               std::clamp(t.FDataSize, 0, kConvertBufferSize));
    if (n > 0) std::memcpy(t.Data(), src.Data(), size_t(n));
    if (n == kConvertBufferSize) t.Data()[kConvertBufferSize - 1] = 0;
    if (t.FDataType == kDataString && t.FDataSize > 0) t.Data()[t.FDataSize - 1] = 0;
  } else if (t.FDataType != kDataBlob && src.FDataType != kDataBlob) {
    // Must precede the conversion, which reports failure as false and so as NULL; a number that is
    // too large has to end the evaluation instead.
    CheckCastRange(t, src);
    uint8_t work[kConvertBufferSize] = {};
    std::memcpy(work, src.Data(), size_t(std::clamp(src.FDataSize, 0, kConvertBufferSize)));
    work[kConvertBufferSize - 1] = 0;  // a longer text is read as its first 512 characters
    // Converts within work: the buffer holds the source bytes going in and the target's bytes
    // coming out, which is why the range checks below read their value from it.
    if (ConvertDataValue(src.FDataType, std::min(src.FDataSize, kConvertBufferSize), src.FDataDecimals, work,
                         t.FDataDecimals, t.FDataSize, t.FDataType)) {
      // Bytes read as a date, time or timestamp may name none (a day past
      // 9999-12-31): as a number out of range above, that ends the evaluation
      // rather than give a value no such column holds.
      if ((t.FDataType == kDataDate || t.FDataType == kDataTime) && !InDateTimeRange(t.FDataType, GetI32(work)))
        DateTimeRangeError(t.FDataType, "CAST");
      if (t.FDataType == kDataTimestamp && !InDateTimeRange(t.FDataType, GetF64(work)))
        DateTimeRangeError(t.FDataType, "CAST");
      t.ClearValue();
      std::memcpy(t.Data(), work, size_t(std::clamp(t.FDataSize, 0, kConvertBufferSize)));
      if (t.FDataType == kDataString && t.FDataSize > 0) t.Data()[t.FDataSize - 1] = 0;
    } else {
      // A value that cannot be read in the target type, such as the text 'abc' as a number,
      // becomes NULL.
      t.ClearValue();
      t.FIsNull = true;
    }
  } else if (t.FDataType == kDataString) {
    // BLOB source, String target: the leading bytes, ended by a zero.
    t.ClearValue();
    const int32_t n = std::min(src.FDataSize, t.FDataSize);
    if (n > 0) std::memcpy(t.Data(), src.Data(), size_t(n));
    if (t.FDataSize > 0) t.Data()[t.FDataSize - 1] = 0;
  } else if (t.FDataType == kDataBlob) {
    int32_t size = src.FDataSize;
    // A memo ends with a zero. Strings and memos already bring one within their size, while other
    // sources need an extra byte: 10 bytes become 11, the last of them zero.
    if (t.FSubType == kSubMemo && src.FDataType != kDataString && src.FSubType != t.FSubType) ++size;
    t.SetDataSize(size);
    t.ClearValue();
    // Copies by the source's size, not the enlarged one, so the extra byte is not read from beyond
    // the source.
    if (src.FDataSize > 0) std::memcpy(t.Data(), src.Data(), size_t(src.FDataSize));
    if (t.FSubType == kSubMemo && size > 0) t.Data()[size - 1] = 0;
  }
  // Brings a non-zero Boolean to exactly 1. It is read unsigned, so a stored -1 appears as 65,535
  // and is normalised too.
  if (t.FDataType == kDataBoolean && !t.FIsNull && GetU16(t.Data()) > 1) PutI16(t.Data(), 1);
}

}  // namespace kdb
