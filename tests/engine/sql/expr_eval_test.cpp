/*
 * Takes SQL expressions from text to value and compares the result, as text, with tables of
 * expected answers. Eval parses an expression, verifies it against the columns of a fake record,
 * evaluates it and hands the result to Show, while Check runs a whole table through Eval. The
 * remaining tests drive the parser, verifier, evaluator or value converter directly where they
 * need a callback, an error position or a raw buffer. The clock, the format settings and the
 * random seed are not part of Eval's own state, so the tests that need particular values set them
 * before evaluating.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/storage/kdb_data_convert.h"
#include "engine/sql/kdb_expr_eval.h"
#include "engine/storage/kdb_data_values.h"
#include "tests/engine/sql/expr_fake_record.h"
#include "tests/engine/sql/expr_test_util.h"
#include "tests/support/kdb_test_seed.h"

namespace kdb {
namespace {

using test::ErrorOf;
using test::FakeRecord;

// Builds the one row that the expressions read. Qty, NoName, Flag and F are null, so there is a
// null number, text, boolean and float to test with. The expected values in the tables below
// depend on the values set here.
FakeRecord Record() {
  FakeRecord r;
  r.Add("Amount", kDataInteger, 4);
  r.Add("Qty", kDataSmallInt, 2);
  r.Add("W", kDataWord, 2);
  r.Add("Big", kDataLargeInt, 8);
  r.Add("Price", kDataFloat, 8, kSubMoney);
  r.Add("Dec", kDataBCD, 34, 0, 2);
  r.Add("Name", kDataString, 21);
  r.Add("NoName", kDataString, 21);
  r.Add("Code", kDataString, 11, kSubChar);
  r.Add("D", kDataDate, 4);
  r.Add("T", kDataTime, 4);
  r.Add("TS", kDataTimestamp, 8);
  r.Add("Active", kDataBoolean, 2);
  r.Add("Flag", kDataBoolean, 2);
  r.Add("F", kDataFloat, 8);
  r.SetInt("Amount", 10);
  r.SetNull("Qty");
  r.SetInt("W", 65535);
  r.SetInt("Big", 5000000000LL);
  r.SetFloat("Price", 2.5);
  // The column first gets its 34 bytes, and CurrencyToBcd then writes straight into them, so the
  // order matters. The amount is scaled by 10000: 12345000 is 1234.5.
  r.SetBytes("Dec", std::vector<uint8_t>(34));
  CurrencyToBcd(12345000, 2, r.Find("Dec")->value.data());
  r.SetString("Name", "Smith");
  r.SetNull("NoName");
  r.SetString("Code", "abcdefghij");
  r.SetInt("D", DateTimeToStoredDate(EncodeDate(2010, 1, 1)));
  // A time is stored as milliseconds since midnight, so this is 10:00:05.007. The engine writes
  // the milliseconds without leading zeros, which is why the tables expect 10:00:05.7.
  r.SetInt("T", 10 * 3600000 + 5007);
  r.SetFloat("TS", DateTimeToStoredTimestamp(EncodeDate(2010, 1, 1) + EncodeTime(10, 0, 0, 0)));
  r.SetInt("Active", 1);
  r.SetNull("Flag");
  r.SetNull("F");
  return r;
}

// The value of a token as text: NULL, texts quoted, others in the engine's forms.
std::string Show(const TKDBExprToken& t) {
  // Null is settled before the data is touched, so the bytes of a null token are never decoded.
  if (t.FIsNull) return "NULL";
  const uint8_t* v = t.Data();
  switch (t.FDataType) {
    case kDataString: case kDataBlob: return "'" + t.StringValue() + "'";
    // A boolean takes 16 bits, and anything but zero is shown as TRUE.
    case kDataBoolean: return GetI16(v) ? "TRUE" : "FALSE";
    case kDataSmallInt: return std::to_string(GetI16(v));
    case kDataWord: return std::to_string(GetU16(v));
    case kDataInteger: return std::to_string(GetI32(v));
    case kDataLargeInt: return std::to_string(GetI64(v));
    case kDataFloat: return FloatToSQLText(GetF64(v));
    // BcdToCurrency gives the amount as a whole number scaled by 10000, so it has to be wrapped as
    // a raw value and not converted as a plain number.
    case kDataBCD: return "BCD " + CurrencyToSQLText(Currency::FromRaw(BcdToCurrency(v)));
    case kDataDate: return DateToSQLText(StoredDateToDateTime(GetI32(v)));
    case kDataTime: return TimeToSQLText(StoredTimeToDateTime(GetI32(v)), true);
    case kDataTimestamp: return DateTimeToSQLText(StoredTimestampToDateTime(GetF64(v)), true);
    default: return "type " + std::to_string(t.FDataType);
  }
}

// The outcome of one evaluation. The value stays empty when a step fails, and fetches counts how
// often a column was read from the record.
struct Evaluated {
  std::string value;
  std::string error = "no error";
  int fetches = 0;
};

Evaluated Eval(const std::string& text, const TKDBEvaluateHooks* hooks = nullptr) {
  // Each call gets its own record, so the fetch count belongs to this expression alone.
  FakeRecord record = Record();
  Evaluated out;
  // The value is set by the last step, so it is filled only if parsing, verifying and evaluating
  // all succeeded. The fetch count is copied afterwards and is also there for a failed expression.
  out.error = ErrorOf([&] {
    TKDBExprParser p;
    p.FErrorCode = kErrSQLParse;
    p.FErrorContext = "SELECT SQL statement";
    p.SetExpression(text);
    // This loads the first token, which ParseExpression1 starts from.
    p.NextToken();
    auto tree = p.ParseExpression1(ParseOpt(pmAllowExtPredicates) | ParseOpt(pmAllowAggregates));
    TKDBExprVerifier ver;
    ver.ErrorCode = kErrSQLParse;
    ver.ErrorContext = "SELECT SQL statement";
    // The verifier learns the type of each column through this callback, so the record must know
    // every column that an expression names.
    ver.OnVerifyField = [&](TKDBExprToken& t) { return record.Verify(t); };
    ver.VerifyExpression(*tree, false, true, false);
    // The evaluator leaves its result in the root token of the tree, which is what Show reads. The
    // row pointer can be null because the fake record ignores it and fills the token by itself.
    EvaluateExpression(*tree, nullptr, kLocaleEnglishUSA,
                       [&](const uint8_t*, TKDBExprToken& t) { record.Fetch(t); }, hooks);
    out.value = Show(*tree);
  });
  out.fetches = record.fetches;
  return out;
}

struct Case {
  const char* text;
  const char* value;
};

void Check(const Case* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // A failing row doesn't stop the loop, so one run reports all wrong rows, each with its
    // expression.
    auto r = Eval(cases[i].text);
    EXPECT_EQ(r.error, "no error") << cases[i].text;
    EXPECT_EQ(r.value, cases[i].value) << cases[i].text;
  }
}

// Comparisons give TRUE or FALSE here even where standard SQL would give unknown. Null equals null
// and also the empty text, differs from any value, and a null boolean counts as false. Null text
// sorts before other text, yet both 5 > NULL and 5 < NULL are FALSE. Arithmetic with null gives
// NULL, but joining texts treats null as empty, so 'ab' + NoName is 'ab'.
TEST(ExprEval, NullComparisonsFollowTheEngineRules) {
  const Case cases[] = {
      {"NULL = NULL", "TRUE"},        {"NULL <> NULL", "FALSE"},      {"5 > NULL", "FALSE"},
      {"5 < NULL", "FALSE"},          {"NULL >= NULL", "TRUE"},       {"NULL <= NULL", "TRUE"},
      {"NULL > NULL", "FALSE"},       {"Qty = NULL", "TRUE"},         {"Qty IS NULL", "TRUE"},
      {"Amount IS NOT NULL", "TRUE"}, {"Qty <> 1", "TRUE"},           {"Qty >= 1", "FALSE"},
      {"Qty = Flag", "TRUE"},         {"NOT Flag", "TRUE"},           {"Flag OR Active", "TRUE"},
      {"NoName > 'a'", "FALSE"},      {"NoName < 'a'", "TRUE"},       {"NoName = ''", "TRUE"},
      {"Name > 'Sm'", "TRUE"},        {"Name = 'smith'", "FALSE"},    {"Price * Qty", "NULL"},
      {"'ab' + NoName", "'ab'"},      {"NoName + NoName", "NULL"},    {"NoName LIKE 'a%'", "FALSE"},
      {"NoName NOT LIKE 'a%'", "TRUE"}, {"Qty IN (1, NULL)", "TRUE"}, {"Qty BETWEEN NULL AND NULL", "TRUE"},
  };
  Check(cases, std::size(cases));
}

// A null Flag counts as false and settles the AND, just as a true left operand settles the OR. The
// single fetch in each case is the left operand.
TEST(ExprEval, AndStopsAtAFalseLeftOperand) {
  auto r = Eval("Flag AND Amount = 10");
  EXPECT_EQ(r.value, "FALSE");
  EXPECT_EQ(r.fetches, 1);  // Amount was never read
  r = Eval("Active OR Amount = 10");
  EXPECT_EQ(r.value, "TRUE");
  EXPECT_EQ(r.fetches, 1);
}

// Division always works in fractions for plain numbers, so 7 / 2 is 3.5, while dividing by zero
// gives NULL and not an error. The result of MOD takes the sign of its left operand: -7 MOD 2 is
// -1 and 7 MOD -2 is 1. Adding 1 to the word 65535 gives 65536, so the sum is not held in a word.
TEST(ExprEval, ArithmeticOfNumbersDatesAndTimes) {
  // The unit depends on the types. Numbers added to a date are days, and numbers added to a time
  // or timestamp are milliseconds. The difference of two dates is in days, but TS - D is in
  // milliseconds: ten hours are 36000000.
  const Case cases[] = {
      {"7 / 2", "3.5"},
      {"7 MOD 0", "NULL"},
      {"7 / 0", "NULL"},
      {"-7 MOD 2", "-1"},
      {"7 MOD -2", "1"},
      {"Amount * 3 - 1", "29"},
      {"Amount * 214748364", "2147483640"},
      {"-2147483647 - 1", "-2147483648"},
      {"Big * 2", "10000000000"},
      {"Price + 1", "3.5"},
      {"Dec + 1", "BCD 1235.5"},
      {"Dec * 2", "BCD 2469"},
      {"Dec / 3", "BCD 411.5"},
      {"-Dec", "BCD -1234.5"},
      {"-Amount", "-10"},
      {"W + 1", "65536"},
      {"D + 1", "2010-01-02"},
      {"1 + D", "2010-01-02"},
      {"D - 1", "2009-12-31"},
      {"D - CAST('2009-12-25' AS DATE)", "7"},
      {"T + 1000", "10:00:06.7"},
      {"T - T", "0"},
      {"(TS + 1) - TS", "1"},
      {"TS + 1001", "2010-01-01 10:00:01.1"},
      {"TS - TS", "0"},
      {"TS - D", "36000000"},
      {"'ab' + 'cd'", "'abcd'"},
      {"Name || '!'", "'Smith!'"},
  };
  Check(cases, std::size(cases));
}

// Operands of different types are compared by value. Texts beside a date are read as dates, a date
// beside a timestamp counts as midnight, so TS at 10:00 is greater than D, and TRUE equals 1.
TEST(ExprEval, LikeInAndBetween) {
  const Case cases[] = {
      {"'abc' LIKE 'a%c'", "TRUE"},
      {"'aXbc' LIKE 'a_bc'", "TRUE"},
      {"'50%' LIKE '50\\%' ESCAPE '\\'", "TRUE"},
      {"'abc' LIKE 'AB%'", "FALSE"},
      {"Name LIKE '%it%'", "TRUE"},
      {"Amount IN (1, 10, 100)", "TRUE"},
      {"Amount NOT IN (1, 100)", "TRUE"},
      {"Name IN ('Jones', 'Smith')", "TRUE"},
      {"Amount BETWEEN 10 AND 20", "TRUE"},
      {"Amount BETWEEN 11 AND 20", "FALSE"},
      {"Amount NOT BETWEEN 11 AND 20", "TRUE"},
      {"D BETWEEN '2009-12-31' AND '2010-01-01'", "TRUE"},
      {"TS > D", "TRUE"},
      {"Active = 1", "TRUE"},
      {"Price = 2.5", "TRUE"},
      {"Dec = 1234.5", "TRUE"},
      {"Dec > Amount", "TRUE"},
      {"Big > Amount", "TRUE"},
  };
  Check(cases, std::size(cases));
}

// A function whose result would be an empty text gives NULL. A start of 0 in SUBSTRING works like
// 1. RIGHT with a count beyond the length gives NULL while LEFT gives the whole text, and REPEAT
// with 0 gives NULL although StrRepeat alone would give one copy.
TEST(ExprEval, StringFunctionsAtTheirBounds) {
  // The sharp s, DF, has no capital in the code page and stays as it is under UPPER, while E9
  // becomes C9. The literals are split after DF because the e that follows is itself a hex digit.
  const Case cases[] = {
      {"SUBSTRING('abcdef' FROM 0 FOR 2)", "'ab'"},
      {"SUBSTRING('abcdef' FROM 3)", "'cdef'"},
      {"SUBSTRING('abc' FROM 5)", "NULL"},
      {"SUBSTRING('abc' FROM 2 FOR -1)", "NULL"},
      {"RIGHT('abc' FOR 5)", "NULL"},
      {"RIGHT('abc' FOR 2)", "'bc'"},
      {"LEFT('abc' FOR 5)", "'abc'"},
      {"LEFT('abc' FOR -1)", "NULL"},
      {"POSITION('c' IN 'abcabc')", "3"},
      {"POSITION('x' IN NoName)", "0"},
      {"OCCURS('aa' IN 'aaaa')", "2"},
      {"LENGTH(NULL)", "0"},
      {"LENGTH(Name)", "5"},
      {"REPEAT('ab' FOR 3)", "'ababab'"},
      {"REPEAT('ab' FOR 0)", "NULL"},
      {"REPLACE('a' WITH 'xyz' IN 'banana')", "'bxyznxyznxyz'"},
      {"REPLACE('an' WITH '' IN 'an')", "NULL"},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", "'a'"},
      {"TRIM(LEADING 'x' FROM 'xxaxx')", "'axx'"},
      {"RTRIM('a  ')", "'a'"},
      {"ALLTRIM('   ')", "NULL"},
      {"UPPER('stra\xDF" "e \xE9')", "'STRA\xDF" "E \xC9'"},
      {"LOWER(Name)", "'smith'"},
      {"CONCAT(Name WITH 'son')", "'Smithson'"},
  };
  Check(cases, std::size(cases));
}

// January 1, 2010 was a Friday. It is day 5 when Monday is 1, and by ISO rules it still belongs to
// week 53 of the year before.
TEST(ExprEval, DateTimeAndMathFunctions) {
  // The long sum is 365 days, one day and one hour in milliseconds. Each function returns only its
  // own part of the split, hence 1 year, 1 day and 1 hour. ROUND takes halves away from zero, so
  // -2.5 becomes -3, and CEILING works beyond 32 bits.
  const Case cases[] = {
      {"EXTRACT(WEEK FROM D)", "53"},
      {"EXTRACT(YEAR FROM D)", "2010"},
      {"EXTRACT(DAYOFWEEK FROM D)", "5"},
      {"EXTRACT(DAYOFYEAR FROM D + 40)", "41"},
      {"EXTRACT(HOUR FROM D)", "0"},
      {"EXTRACT(MSECOND FROM T)", "7"},
      {"EXTRACT(WEEK FROM T)", "0"},
      {"EXTRACT(HOUR FROM TS)", "10"},
      {"YEARSFROMMSECS(31536000000 + 86400000 + 3600000)", "1"},
      {"DAYSFROMMSECS(31536000000 + 86400000 + 3600000)", "1"},
      {"HOURSFROMMSECS(31536000000 + 86400000 + 3600000)", "1"},
      {"ROUND(-2.5)", "-3"},
      {"ROUND(2.345 TO 2)", "2.35"},
      {"ROUND(Amount)", "10"},
      {"TRUNC(-2.7)", "-2"},
      {"CEILING(2.1)", "3"},
      {"FLOOR(-2.1)", "-3"},
      {"CEILING(5000000000.5)", "5000000001"},
      {"ABS(-5)", "5"},
      {"ABS(-Dec)", "BCD 1234.5"},
      {"SIGN(-0.5)", "-1"},
      {"SQRT(16)", "4"},
      {"POWER(2 TO 10)", "1024"},
      {"ACOS(2)", "NULL"},
      {"LOG(0)", "NULL"},
      {"LOG10(1000)", "3"},
      {"PI", "3.14159265358979"},
      {"MOD(17, 5)", "2"},
  };
  Check(cases, std::size(cases));
  // A negative square root ends the evaluation with an error, whereas ACOS(2) and LOG(0) in the
  // table give NULL.
  EXPECT_EQ(Eval("SQRT(-1)").error, "Invalid floating point operation in SQRT @0:0");
}

TEST(ExprEval, ConditionalFunctionsEvaluateOnlyTheChosenBranch) {
  // A CASE without a matching WHEN and without ELSE gives NULL. A null condition, as in IF(Flag
  // ...), takes the ELSE branch.
  const Case cases[] = {
      {"COALESCE(NULL, 2, 3)", "2"},
      {"COALESCE(Qty, Amount)", "10"},
      {"NULLIF(5, 5)", "NULL"},
      {"NULLIF(5, 6)", "5"},
      {"NULLIF(Qty, NULL)", "NULL"},
      {"IF(Active THEN 'yes' ELSE 'no')", "'yes'"},
      {"IF(Flag THEN 1 ELSE 2.5)", "2.5"},
      {"IFNULL(Qty THEN 'none' ELSE 'some')", "'none'"},
      {"CASE Amount WHEN 1 THEN 'one' WHEN 10 THEN 'ten' END", "'ten'"},
      {"CASE Amount WHEN 1 THEN 'one' END", "NULL"},
      {"CASE WHEN Amount > 5 THEN 1 ELSE 2 END", "1"},
  };
  Check(cases, std::size(cases));
  // The later arguments are never read.
  auto r = Eval("COALESCE(NULL, 2, Amount)");
  EXPECT_EQ(r.value, "2");
  EXPECT_EQ(r.fetches, 0);
  r = Eval("IF(Active THEN 1 ELSE Amount)");
  // The one fetch is the condition Active. Amount in the branch not taken is left unread.
  EXPECT_EQ(r.fetches, 1);
}

TEST(ExprEval, CastsConvertOrGiveNull) {
  // The two DECIMAL(10,4) rows show that exact halves go to the even digit: 1.03125 is 10312.5
  // ten-thousandths and becomes 1.0312, while 1.09375 is 10937.5 and becomes 1.0938. Both values
  // are exact in binary, so no conversion error blurs the result.
  const Case cases[] = {
      {"CAST('2008-02-30' AS DATE)", "NULL"},
      {"CAST('2008-02-29' AS DATE)", "2008-02-29"},
      {"CAST('32767' AS SMALLINT)", "32767"},
      {"CAST('-32768' AS SMALLINT)", "-32768"},
      {"CAST(2.5 AS INTEGER)", "2"},
      {"CAST(-2.7 AS INTEGER)", "-2"},
      {"CAST(12 AS BOOLEAN)", "TRUE"},
      {"CAST(TRUE AS VARCHAR(10))", "'True'"},
      {"CAST('true' AS BOOLEAN)", "TRUE"},
      {"CAST('yes' AS BOOLEAN)", "NULL"},
      {"CAST(T AS VARCHAR(20))", "'10:00:05.7'"},
      {"CAST(Code AS CHAR(4))", "'abcd'"},
      {"CAST(1234.5 AS VARCHAR(20))", "'1234.5'"},
      {"CAST(Dec AS VARCHAR(20))", "'1234.50'"},
      {"CAST(TS AS VARCHAR(30))", "'2010-01-01 10:00'"},
      {"CAST(TS AS DATE)", "2010-01-01"},
      {"CAST(TS AS TIME)", "10:00"},
      {"CAST(D AS TIMESTAMP)", "2010-01-01 00:00"},
      {"CAST(1.03125 AS DECIMAL(10,4))", "BCD 1.0312"},
      {"CAST(1.09375 AS DECIMAL(10,4))", "BCD 1.0938"},
      {"CAST('12.5' AS FLOAT)", "12.5"},
      {"CAST('abc' AS INTEGER)", "NULL"},
      {"CAST(NULL AS INTEGER)", "NULL"},
      {"CAST(Big AS LARGEINT)", "5000000000"},
      {"CAST(65535.9 AS WORD)", "65535"},
      {"CAST(Dec AS SMALLINT)", "1234"},
  };
  Check(cases, std::size(cases));
}

// Whole-number, amount and CAST arithmetic whose result its type cannot hold
// ends the evaluation with the execution error, as a float overflow does,
// instead of giving the low bits as the value; amounts compare with large
// whole numbers exactly.
TEST(ExprEval, OverflowEndsTheEvaluation) {
  // Each kind of arithmetic names itself in its error, so the expected text also shows which part
  // of the evaluator noticed the overflow.
  const char* kInteger = "Arithmetic overflow in integer arithmetic @0:0";
  const char* kDecimal = "Invalid floating point operation in decimal arithmetic @0:0";
  const char* kCast = "Arithmetic overflow in CAST @0:0";
  // A day number beyond 32 bits is past the calendar's end before that.
  const char* kDate = "Date out of range (0001-01-01 to 9999-12-31) in date and time arithmetic @0:0";
  // W * W is 4294836225, beyond a signed 32-bit integer, and the smallest 64-bit number has no
  // positive counterpart for negation or ABS. An amount is scaled by 10000, so 1844674407370956
  // becomes 18446744073709560000. That is 8384 above 2 to the 64th, and its low bits alone would
  // pass for the amount 0.8384.
  const std::pair<const char*, const char*> cases[] = {
      {"2000000000 * 2", kInteger},
      {"2147483647 + 1", kInteger},
      {"-2147483647 - 2", kInteger},
      {"Amount * 300000000", kInteger},
      {"W * W", kInteger},
      {"Big * 5000000000", kInteger},
      {"9223372036854775807 + Amount", kInteger},
      {"-9223372036854775807 - Amount", kInteger},
      {"-(-9223372036854775807 - 1)", kInteger},
      {"ABS(-9223372036854775807 - 1)", kInteger},
      {"D + 3000000000", kDate},
      {"Dec + 1844674407370956", kDecimal},
      {"Dec - 1844674407370956", kDecimal},
      {"Dec * 922337203685477", kDecimal},
      {"CAST('70000' AS SMALLINT)", kCast},
      {"CAST(W AS SMALLINT)", kCast},
      {"CAST(-1 AS WORD)", kCast},
      {"CAST(Big AS INTEGER)", kCast},
      {"CAST(1E30 AS LARGEINT)", kCast},
      {"CAST(Dec * 100 AS SMALLINT)", kCast},
      {"CAST(Big * 1000000 AS DECIMAL(20,2))", kCast},
      {"CAST('99999999999999999999' AS LARGEINT)", kCast},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(Eval(text).error, error) << text;
  // These rows stay inside the limits or only compare. If the large number were cut to its low
  // bits, 0.8384, the first comparison would wrongly be FALSE. Big * 1000000000 is 5 * 10^18,
  // still below the 64-bit limit of about 9.22 * 10^18.
  const Case values[] = {
      {"Dec < 1844674407370956", "TRUE"},
      {"Dec > -1844674407370956", "TRUE"},
      {"Dec = 1844674407370956", "FALSE"},
      {"9223372036854775807 - Amount", "9223372036854775797"},
      {"Big * 1000000000", "5000000000000000000"},
      {"Dec + 922337203685", "BCD 922337204919.5"},
  };
  Check(values, std::size(values));
}

TEST(ExprEval, TimeCastToTimestampTakesTodaysDate) {
  // The clock's 15:00 differs from the time in T, so the expected text shows that only the date is
  // taken from the clock.
  SetClock([] { return EncodeDate(2024, 3, 5) + EncodeTime(15, 0, 0, 0); });
  auto r = Eval("CAST(T AS TIMESTAMP)");
  SetClock(nullptr);
  EXPECT_EQ(r.value, "2024-03-05 10:00:05.7");
}

TEST(ExprEval, ColumnWithoutCallbackIsAnInternalError) {
  // The token is built by hand and skips parsing and verification, so evaluation reaches a column
  // with no callback to read it.
  TKDBExprToken t;
  t.FTokenType = etFIELD;
  t.FFieldName = "Amount";
  EXPECT_EQ(ErrorOf([&] { EvaluateExpression(t, nullptr, 0, nullptr); }),
            "Internal error: Column \"Amount\" specified illegally @0:0");
}

TEST(ExprEval, HooksAnswerSubSelectsTextSearchAndCustomFunctions) {
  TKDBEvaluateHooks hooks;
  // The hook returns a count, and its last argument tells whether occurrences are wanted. For this
  // column it answers 2 for TEXTOCCURS and 1 for TEXTSEARCH, where the count becomes TRUE.
  hooks.OnTextSearch = [](const std::string& words, TKDBExprToken& column, bool occurs) -> int64_t {
    return words == "cat" && column.StringValue() == "Smith" ? (occurs ? 2 : 1) : 0;
  };
  EXPECT_EQ(Eval("TEXTSEARCH('cat' IN Name)", &hooks).value, "TRUE");
  EXPECT_EQ(Eval("TEXTOCCURS('cat' IN Name)", &hooks).value, "2");
  // Without hooks a text search finds nothing and gives FALSE instead of failing.
  EXPECT_EQ(Eval("TEXTSEARCH('cat' IN Name)").value, "FALSE");
}

// ConvertDataValue works in place: the buffer holds the source value before the call and the
// result after it. On failure it returns false and leaves a blank value of the target type, so
// callers must check the return value to tell a refused value from a real zero.
TEST(ExprConvert, ConvertDataValueTableAndFallbacks) {
  uint8_t b[kConvertBufferSize];
  auto text = [&](const char* s) {
    // The whole buffer is cleared so that no bytes of the previous result remain behind the new
    // text.
    std::memset(b, 0, sizeof b);
    std::strcpy(reinterpret_cast<char*>(b), s);
  };
  text("2008-02-30");
  EXPECT_FALSE(ConvertDataValue(kDataString, 11, 0, b, 0, 4, kDataDate));
  // The blank value of a date is kZeroDateDay and not the number 0. For a timestamp it is the same
  // day times 86400000, the milliseconds in a day.
  EXPECT_EQ(GetI32(b), kZeroDateDay);
  text("bad");
  EXPECT_FALSE(ConvertDataValue(kDataString, 4, 0, b, 0, 8, kDataTimestamp));
  EXPECT_EQ(GetF64(b), double(kZeroDateDay) * 86400000.0);
  text("1.5");
  EXPECT_TRUE(ConvertDataValue(kDataString, 4, 0, b, 2, 34, kDataBCD));
  // The amount 1.5 is 15000 because the raw form is scaled by 10000.
  EXPECT_EQ(BcdToCurrency(b), 15000);
  text("x");
  EXPECT_FALSE(ConvertDataValue(kDataString, 2, 0, b, 0, 8, kDataBlob));
  EXPECT_EQ(b[0], 0);
  // A number too large for a whole-number type is refused, never cut to
  // its low bits.
  PutI32(b, 70000);
  // The low 16 bits of 70000 would be 4464. The refused conversion leaves 0 instead.
  EXPECT_FALSE(ConvertDataValue(kDataInteger, 4, 0, b, 0, 2, kDataWord));
  EXPECT_EQ(GetU16(b), 0);
  text("70000");
  EXPECT_FALSE(ConvertDataValue(kDataString, 6, 0, b, 0, 2, kDataSmallInt));
  PutI64(b, int64_t(1) << 40);
  // The low 32 bits of 2 to the 40th are all zero, so a cut value would look just like the blank
  // one, and only the return value shows the refusal.
  EXPECT_FALSE(ConvertDataValue(kDataLargeInt, 8, 0, b, 0, 4, kDataInteger));
  PutF64(b, -1.0);
  EXPECT_FALSE(ConvertDataValue(kDataFloat, 8, 0, b, 0, 2, kDataWord));
  PutI32(b, 65535);
  EXPECT_TRUE(ConvertDataValue(kDataInteger, 4, 0, b, 0, 2, kDataWord));
  EXPECT_EQ(GetU16(b), 65535);
  PutI16(b, 5);
  EXPECT_TRUE(ConvertDataValue(kDataSmallInt, 2, 0, b, 0, 2, kDataBoolean));
  // A true boolean is stored with all 16 bits set, whatever nonzero number it came from.
  EXPECT_EQ(GetU16(b), 0xFFFF);
  PutF64(b, 1e30);
  EXPECT_FALSE(ConvertDataValue(kDataFloat, 8, 0, b, 0, 4, kDataInteger));
  EXPECT_EQ(GetI32(b), 0);
  PutI32(b, 0x64636261);
  EXPECT_TRUE(ConvertDataValue(kDataInteger, 4, 0, b, 0, 4, kDataBytes));
  // The value's lowest byte, 0x61, comes first in the buffer, and that is the letter a.
  EXPECT_EQ(b[0], 'a');
}

}  // namespace
}  // namespace kdb

namespace kdb {
namespace {

TEST(ExprEval, CustomFunctionsGetTheirArgumentsAndGiveNullOnFailure) {
  TKDBEvaluateHooks hooks;
  std::vector<TKDBCustomFunctionArgument> seen;
  TKDBFunctionDefinition def;
  def.FunctionName = "TWICE";
  def.ResultType = kDataInteger;
  def.ParamTypes = {kDataInteger, kDataString};
  def.ParamSubTypes = {0, 0};
  // Repeats the steps of Eval with two additions: the parser gets OnFindFunction before it reads
  // the text, so it can recognize TWICE, and the evaluator gets the hooks. Both def and hooks are
  // captured by reference, so assigning a new handler between calls changes what the next run
  // does.
  auto run = [&](const std::string& text) {
    FakeRecord record = Record();
    TKDBExprParser p;
    p.OnFindFunction = [&](const std::string& n) { return SameNameNoCase(n, "TWICE") ? &def : nullptr; };
    p.SetExpression(text);
    p.NextToken();
    auto tree = p.ParseExpression1(ParseOpt(pmAllowExtPredicates));
    TKDBExprVerifier v;
    v.OnVerifyField = [&](TKDBExprToken& t) { return record.Verify(t); };
    v.VerifyExpression(*tree, false, true, false);
    EvaluateExpression(*tree, nullptr, 0, [&](const uint8_t*, TKDBExprToken& t) { record.Fetch(t); }, &hooks);
    return tree->FIsNull ? std::string("NULL") : std::to_string(GetI32(tree->Data()));
  };
  hooks.OnCustomFunction = [&](TKDBExprToken& fn) -> std::optional<std::vector<uint8_t>> {
    // The arguments are kept outside the handler so that they can be checked after the run has
    // ended and its tree is gone.
    seen = CustomFunctionArguments(fn);
    std::vector<uint8_t> out(4);
    // The handler returns the raw bytes of the declared result type, here the four bytes of an
    // integer.
    PutI32(out.data(), GetI32(fn.GetArgumentExpToken(0)->Data()) * 2);
    return out;
  };
  EXPECT_EQ(run("TWICE(Amount, 'ab  ')"), "20");
  ASSERT_EQ(seen.size(), 2u);
  // An argument that is a column is named after it, with its position counted from 1. The literal
  // in second place is called Param_2.
  EXPECT_EQ(seen[0].Name, "_Amount_1");
  EXPECT_EQ(seen[1].Name, "Param_2");
  // Trailing blanks are removed before the handler sees the text, so 'ab  ' arrives as "ab".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen[1].Value.data())), "ab");
  EXPECT_EQ(run("TWICE(Amount, '   ')"), "20");
  // A text of blanks alone has nothing left after trimming and is passed as null, but the function
  // is still called.
  EXPECT_TRUE(seen[1].IsNull);
  hooks.OnCustomFunction = [](TKDBExprToken&) -> std::optional<std::vector<uint8_t>> { return std::nullopt; };
  EXPECT_EQ(run("TWICE(1, 'x')"), "NULL");
  hooks.OnCustomFunction = [](TKDBExprToken&) -> std::optional<std::vector<uint8_t>> {
    // An exception in a handler doesn't leave the evaluator. It gives NULL, the same as a handler
    // that returns no value.
    throw std::runtime_error("handler failed");
  };
  EXPECT_EQ(run("TWICE(1, 'x')"), "NULL");
}

TEST(ExprEval, ErrorsCarryTheEngineTextWithTableAndPosition) {
  TKDBExprParser p;
  p.FErrorCode = kErrFilter;
  p.FErrorTableName = "T";
  p.FErrorContext = "filter expression";
  p.SetExpression("x = 'abc");
  try {
    p.NextToken();
    p.ParseExpression1(ParseOpt(pmAllowExtPredicates));
    // This line is reached only when nothing was thrown. Without it the test would pass if the
    // parser accepted the bad text.
    FAIL() << "no error";
  } catch (const EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrFilter);
    // The unclosed quote is the fifth character of the text, and the error points to where the
    // literal starts, not to the end of the text.
    EXPECT_NE(std::string(e.what()).find("Filter error for the table 'T' - Expected ' but instead found 'ab in filter "
                                         "expression at line 1, column 5"),
              std::string::npos)
        << e.what();
  }
  p.FErrorCode = kErrSQLParse;
  p.FErrorContext = "SELECT SQL statement";
  p.SetExpression("a +\n\n   )", 1, 8);
  try {
    p.NextToken();
    p.ParseExpression1(0);
    FAIL() << "no error";
  } catch (const EKDBEngineError& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "SQL parsing error - Expected expression but instead found ) in SELECT SQL statement at line 3, "
                  "column 4"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace kdb

namespace kdb {
namespace {

TEST(ExprEval, FloatTextUsesAPointAndDecimalTextTheConfiguredSeparator) {
  // The separator is shared by the whole program, so it is put back before the checks and later
  // tests see the old one.
  const char saved = SystemFormatSettings().DecimalSeparator;
  SystemFormatSettings().DecimalSeparator = ',';
  auto f = Eval("CAST(1234.5 AS VARCHAR(20))");
  auto d = Eval("CAST(Dec AS VARCHAR(20))");
  auto back = Eval("CAST('12,25' AS DECIMAL(10,2))");
  SystemFormatSettings().DecimalSeparator = saved;
  // A float keeps its point whatever the setting. A decimal is written with the configured
  // separator and its full two places, and reading '12,25' follows the setting too.
  EXPECT_EQ(f.value, "'1234.5'");
  EXPECT_EQ(d.value, "'1234,50'");
  EXPECT_EQ(back.value, "BCD 12.25");
}

TEST(ExprVerifierSizes, CharTargetWithoutLengthTakesTheSourceSize) {
  TKDBExprVerifier v;
  TKDBExprToken cast;
  cast.FTokenType = etFUNC;
  cast.FTokenOperator = eoCAST;
  cast.FDataType = kDataString;
  cast.FSubType = kSubChar;
  auto source = std::make_unique<TKDBExprToken>();
  // The target has no length of its own, so the size 8 of the source is what the cast ends up
  // with.
  source->SetType(kDataString, 0, 8);
  cast.SetArgumentExpToken(0, std::move(source));
  v.VerifyDataTypeToken(cast);
  EXPECT_EQ(cast.FDataSize, 8);
  TKDBExprToken bare;
  bare.FDataType = kDataString;
  v.VerifyDataTypeToken(bare);
  // Without a length and without a source to take it from, the size falls back to 10.
  EXPECT_EQ(bare.FDataSize, 10);
}

}  // namespace
}  // namespace kdb

namespace kdb {
namespace {

TEST(ExprEval, CastOfAVeryLongTextReadsItsFirstCharacters) {
  std::string longText = "REPEAT('1234567890' FOR 100)";
  // The source has 1000 characters, and the result is cut to the 20 that the target allows.
  EXPECT_EQ(Eval("LENGTH(CAST(" + longText + " AS VARCHAR(20)))").value, "20");
  // A thousand digits are a number no whole-number type holds.
  EXPECT_EQ(Eval("CAST(" + longText + " AS INTEGER)").error, "Arithmetic overflow in CAST @0:0");
  // The added x makes the text something other than a number, so the cast gives NULL instead of
  // the overflow error.
  EXPECT_EQ(Eval("CAST(" + longText + "+'x' AS INTEGER)").value, "NULL");
}

}  // namespace
}  // namespace kdb

namespace kdb {
namespace {

TEST(ExprEval, RandomNumbersStayInTheirRangeAndRepeatWithTheSeed) {
  const kdbtest::TestSeed seed(7);
  SeedExpressionRandom(seed);
  const std::string first = Eval("RAND(RANGE 1000)").value;
  // Seeding again with the same value restarts the sequence, so the first number drawn must
  // repeat.
  SeedExpressionRandom(seed);
  EXPECT_EQ(Eval("RAND(RANGE 1000)").value, first);
  for (int i = 0; i < 200; ++i) {
    const double r = std::stod(Eval("RAND").value);
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
    const double n = std::stod(Eval("RAND(RANGE 3)").value);
    // The range is exclusive at the top: RANGE 3 gives whole numbers from 0 to 2.
    EXPECT_TRUE(n == 0 || n == 1 || n == 2);
  }
}

}  // namespace
}  // namespace kdb
