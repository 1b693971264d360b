/*
 * Checks what TKDBExprVerifier does to a parsed tree: it gives nodes their types, refuses operands
 * that do not fit, wraps bare conditions in comparisons with TRUE, types parameters and converts
 * date literals. VerifyText runs one text through parser and verifier against a fixed set of
 * columns and returns the tree together with the error text. Most tests are tables that pair a
 * text with the type, message or dumped tree it must give. Expected messages include the line and
 * column, so changing a case's text can move its position.
 */
#include <gtest/gtest.h>

#include "tests/engine/sql/expr_fake_record.h"
#include "tests/engine/sql/expr_test_util.h"

namespace kdb {
namespace {

using test::Dump;
using test::ErrorOf;
using test::FakeRecord;

// String sizes include the terminator: Name holds 20 characters and Code 4. Subtypes matter as
// much as types here, since Wide and Pic are refused in comparisons that a plain string or a memo
// may enter.
FakeRecord VerifierTable() {
  FakeRecord r;
  r.Add("Amount", kDataInteger, 4);
  r.Add("Qty", kDataSmallInt, 2);
  r.Add("W", kDataWord, 2);
  r.Add("Big", kDataLargeInt, 8);
  r.Add("Price", kDataFloat, 8, kSubMoney);
  r.Add("F", kDataFloat, 8);
  r.Add("Dec", kDataBCD, 34, 0, 2);
  r.Add("Name", kDataString, 21);
  r.Add("Code", kDataString, 5, kSubChar);
  r.Add("Notes", kDataBlob, 8, kSubMemo);
  r.Add("Pic", kDataBlob, 8, kSubGraphic);
  r.Add("D", kDataDate, 4);
  r.Add("T", kDataTime, 4);
  r.Add("TS", kDataTimestamp, 8);
  r.Add("Active", kDataBoolean, 2);
  r.Add("Wide", kDataString, 21, kSubWideChar);
  r.Add("By", kDataBytes, 4);
  r.Add("ID", kDataInteger, 4, kSubAutoInc);
  return r;
}

// The tree is stored before verification starts, so it can be present, and only partly typed,
// beside an error. Check error before relying on the types.
struct VerifyResult {
  TKDBExprTokenPtr tree;
  // The same text that ErrorOf returns when nothing is thrown.
  std::string error = "no error";
};

// transform rewrites bare conditions, and allowUnknown accepts operands without a type, such as
// NULL. setup changes how an untyped parameter is reported.
VerifyResult VerifyText(const std::string& text, bool transform = true, bool allowUnknown = true, bool setup = false,
                    TKDBParseOptions options = ParseOpt(pmAllowExtPredicates)) {
  // Built on the first call and shared by all later ones, which works because nothing changes it
  // after that.
  static FakeRecord record = VerifierTable();
  VerifyResult v;
  v.error = ErrorOf([&] {
    TKDBExprParser p;
    p.FErrorCode = kErrFilter;
    p.FErrorContext = "filter expression";
    p.SetExpression(text);
    p.NextToken();
    v.tree = p.ParseExpression1(options);
    TKDBExprVerifier ver;
    ver.ErrorCode = kErrFilter;
    ver.ErrorContext = "filter expression";
    ver.OnVerifyField = [&](TKDBExprToken& t) { return record.Verify(t); };
    ver.VerifyExpression(*v.tree, transform, allowUnknown, setup);
  });
  return v;
}

// Joins type, subtype, size and decimals with slashes, so Price reads 7/21/8/0.
std::string TypeOf(const TKDBExprToken& t) {
  return std::to_string(t.FDataType) + "/" + std::to_string(t.FSubType) + "/" + std::to_string(t.FDataSize) + "/" +
         std::to_string(t.FDataDecimals);
}

// Joined strings add their characters and need one terminator: Code + Code is 4 + 4 + 1 = 9, and
// REPEAT('ab' FOR 3) is 2 * 3 + 1 = 7. Qty + W widens to Integer, SUM(Amount) widens to LargeInt,
// and dividing two integers gives Float. The money subtype survives + and *, while MIN(ID) drops
// the subtype of its column. A date less a date is an Integer, a date less a number is a date
// again.
TEST(ExprVerifier, InfersResultTypesOfOperatorsAndFunctions) {
  struct Case {
    const char* text;
    const char* type;  // type/subtype/size/scale of the root
  } cases[] = {
      {"Price + 1", "7/21/8/0"},
      {"Price * Amount", "7/21/8/0"},
      {"Amount / 2", "7/0/8/0"},
      {"Amount MOD 2", "6/0/4/0"},
      {"Qty + W", "6/0/4/0"},
      {"Amount + Big", "18/0/8/0"},
      {"Dec + 1", "8/0/34/2"},
      {"Dec * F", "7/0/8/0"},
      {"D - D", "6/0/4/0"},
      {"T - T", "6/0/4/0"},
      {"TS - D", "7/0/8/0"},
      {"1 + D", "2/0/4/0"},
      {"D - 1", "2/0/4/0"},
      {"TS + 1", "11/0/8/0"},
      {"F - Amount", "7/0/8/0"},
      {"Name + 'x'", "1/0/22/0"},
      {"Code + Code", "1/0/9/0"},
      {"Name + Notes", "3/22/28/0"},
      {"-Qty", "5/0/2/0"},
      {"SUM(Qty)", "6/0/4/0"},
      {"SUM(Amount)", "18/0/8/0"},
      {"SUM(Price)", "7/21/8/0"},
      {"AVG(D)", "2/0/4/0"},
      {"MIN(ID)", "6/0/4/0"},
      {"COUNT(*)", "6/0/4/0"},
      {"STDDEV(Qty)", "7/0/8/0"},
      {"LIST(Name)", "3/22/8/0"},
      {"UPPER(Name)", "1/0/21/0"},
      {"UPPER(Notes)", "3/22/8/0"},
      {"SUBSTRING(Name FROM 2)", "1/0/21/0"},
      {"REPLACE('a' WITH 'bb' IN Name)", "1/0/21/0"},
      {"POSITION('a' IN Name)", "6/0/4/0"},
      {"TRIM(BOTH 'x' FROM Code)", "1/31/5/0"},
      {"LENGTH(Name)", "6/0/4/0"},
      {"LEFT(Name FOR 3)", "1/0/21/0"},
      {"REPEAT('ab' FOR 3)", "1/0/7/0"},
      {"CONCAT(Name WITH 'xy')", "1/0/23/0"},
      {"EXTRACT(YEAR FROM D)", "6/0/4/0"},
      {"YEARSFROMMSECS(Big)", "6/0/4/0"},
      {"IF(Active THEN 1 ELSE 2.5)", "7/0/8/0"},
      {"IFNULL(Name THEN 'a' ELSE Code)", "1/31/5/0"},
      {"COALESCE(NULL, Qty, Amount)", "6/0/4/0"},
      {"NULLIF(Amount, 0)", "6/0/4/0"},
      {"CASE WHEN Active THEN 'yes' ELSE 'no way' END", "1/0/7/0"},
      {"ABS(Dec)", "8/0/34/2"},
      {"ROUND(Price TO 2)", "7/21/8/0"},
      {"MOD(Qty, Big)", "18/0/8/0"},
      {"SQRT(Amount)", "7/0/8/0"},
      {"FLOOR(F)", "18/0/8/0"},
      {"SIGN(F)", "6/0/4/0"},
      {"TEXTOCCURS('x' IN Notes)", "6/0/4/0"},
      {"CAST(Amount AS CHAR(4))", "1/31/5/0"},
      {"CAST(Name AS VARCHAR(512))", "1/0/513/0"},
      {"CAST(Amount AS DECIMAL(10, 4))", "8/0/34/4"},
      {"CAST(Name AS BYTES(3))", "9/0/3/0"},
      {"CAST(Name AS GUID)", "1/50/39/0"},
      {"Amount > 1", "4/0/2/0"},
      {"Name LIKE 'a%'", "4/0/2/0"},
      {"Amount IN (1, 2)", "4/0/2/0"},
  };
  for (auto& c : cases) {
    // The rewrite is off so that the root keeps its own type; a condition wrapped in a comparison
    // would always read as Boolean. Aggregates have to be allowed explicitly, or SUM and its like
    // would not parse.
    auto v = VerifyText(c.text, false, true, false, ParseOpt(pmAllowExtPredicates) | ParseOpt(pmAllowAggregates));
    EXPECT_EQ(v.error, "no error") << c.text;
    // The tree is null when parsing itself failed. The check lets the remaining cases run.
    if (v.tree) {
      EXPECT_EQ(TypeOf(*v.tree), c.type) << c.text;
    }
  }
}

// The list of accepted types follows from the other operand or from the function, and the position
// is that of the refused operand. Either side can be the refused one: Active > 1 blames the column
// on the left, Name = 1 the constant on the right. A bad CAST length is reported at the CAST
// itself, a bad scale at the scale argument. WIDECHAR(257) fails too, so its limit in characters
// is below the 512 that the message names. COALESCE and IF need one argument that is not NULL, as
// their result type comes from their arguments.
TEST(ExprVerifier, ReportsTypeErrorsWithTheExpectedTypeList) {
  struct Case {
    const char* text;
    bool allowUnknown;
    const char* error;
  } cases[] = {
      {"Amount > 'abc'", true,
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead "
       "found 'abc' in filter expression @1:10"},
      {"Amount > NULL", true, "no error"},
      {"Amount > NULL", false,
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead "
       "found NULL in filter expression @1:10"},
      {"Active > 1", true,
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, LargeInt, "
       "Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but instead found Active in filter "
       "expression @1:1"},
      {"Name = 1", true,
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 1 in filter expression @1:8"},
      {"Pic = Pic", true, "Expected NULL expression but instead found Pic in filter expression @1:7"},
      {"Wide = 'a'", true,
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, "
       "LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB expression but instead found "
       "Wide in filter expression @1:1"},
      {"Amount AND Active", true, "no error"},
      {"NOT Name", true, "Expected NULL, Boolean expression but instead found Name in filter expression @1:5"},
      {"T + D", true,
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found D in filter "
       "expression @1:5"},
      {"Nothing = 1", true, "Expected column name but instead found Nothing in filter expression @1:1"},
      {"UPPER(1) = 'A'", true, "Expected NULL, Memo expression but instead found 1 in filter expression @1:7"},
      {"TEXTSEARCH('a' IN 'b')", true,
       "Expected column name but instead found 'b' in filter expression @1:19"},
      {"LASTAUTOINC(Name) > 0", true, "Expected constant value but instead found Name in filter expression @1:13"},
      {"COALESCE(NULL, NULL) = 1", true,
       "At least one of the COALESCE expression arguments must be a non-NULL value in filter expression @1:10"},
      {"IF(Active THEN NULL ELSE NULL) = 1", true,
       "At least one of the IF expression arguments must be a non-NULL value in filter expression @1:16"},
      {"CAST(Name AS VARCHAR(513)) = 'a'", true,
       "Length argument must be greater than 0 and less than or equal to 512 in filter expression @1:1"},
      {"CAST(Name AS WIDECHAR(257)) = 'a'", true,
       "Length argument must be greater than 0 and less than or equal to 512 in filter expression @1:1"},
      {"CAST(Name AS CHAR(0)) = 'a'", true,
       "Length argument must be greater than 0 and less than or equal to 512 in filter expression @1:1"},
      {"CAST(Amount AS DECIMAL(10,5)) = 1", true,
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 in filter "
       "expression @1:27"},
      {"CAST(D AS INTEGER) = 1", true,
       "Expected NULL, FixedChar, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, "
       "Currency, Float, or BCD expression but instead found D in filter expression @1:6"},
      {"CAST(Notes AS DATE) = D", true,
       "Expected NULL, FixedChar, String, Bytes, VarBytes, Date, or Timestamp expression but instead found Notes "
       "in filter expression @1:6"},
      {"EXTRACT(HOUR FROM Amount) = 1", true,
       "Expected NULL, Date, Time, or Timestamp expression but instead found Amount in filter expression @1:19"},
  };
  for (auto& c : cases) EXPECT_EQ(VerifyText(c.text, true, c.allowUnknown).error, c.error) << c.text;
}

// Conditions at the root and under AND and NOT are wrapped, integers such as Amount included. The
// condition of an IF is left bare, and an expression that is already a comparison is not wrapped
// again. The constant TRUE at the root is wrapped like a column.
TEST(ExprVerifier, RewritesBareBooleansIntoComparisonsWithTrue) {
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"Active", "EQ(Active,TRUE)"},
      {"Active AND NOT Amount", "AND(EQ(Active,TRUE),NOT(EQ(Amount,TRUE)))"},
      {"IF(Active THEN 1 ELSE 0) = 1", "EQ(IF(Active,1,0),1)"},
      {"Active = FALSE", "EQ(Active,FALSE)"},
      {"TRUE", "EQ(TRUE,TRUE)"},
      {"CAST(Amount AS BOOLEAN)", "EQ(CAST(Amount),TRUE)"},
  };
  for (auto& c : cases) {
    auto v = VerifyText(c.text);
    EXPECT_EQ(v.error, "no error") << c.text;
    EXPECT_EQ(Dump(v.tree.get()), c.tree) << c.text;
  }
  // Without the rewrite the tree stays as parsed.
  EXPECT_EQ(Dump(VerifyText("Active", false).tree.get()), "Active");
  // A bare Float is no condition; the filter layer refuses it, the verifier leaves it.
  EXPECT_EQ(Dump(VerifyText("F").tree.get()), "F");
  // VerifyExpression receives the root token, not the pointer that owns it, so the object at the
  // root turns into the comparison and its former content moves to the left child. That child's
  // upper link has to name the new parent.
  auto v = VerifyText("Active");
  EXPECT_EQ(v.tree->FLeftExpToken->FUpperExpToken, v.tree.get());
  EXPECT_EQ(v.tree->FDataType, kDataBoolean);
}

// A parameter has no type of its own. In Amount = ? it takes the Integer of the other side, but in
// ? = ? neither side can supply one, and setup decides which of two messages reports that.
TEST(ExprVerifier, TypesParametersFromTheirContext) {
  const TKDBParseOptions opts = ParseOpt(pmAllowExtPredicates) | ParseOpt(pmAllowParameters);
  EXPECT_EQ(VerifyText("? = ?", false, false, true, opts).error,
            "Cannot infer parameter type in filter expression @1:1");
  EXPECT_EQ(VerifyText("? = ?", false, false, false, opts).error,
            "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, "
            "LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB expression but instead "
            "found ? in filter expression @1:1");
  auto v = VerifyText("Amount = ?", false, false, true, opts);
  ASSERT_EQ(v.error, "no error");
  EXPECT_EQ(TypeOf(*v.tree->FRightExpToken), "6/0/4/0");
  v = VerifyText("SUBSTRING(Name FROM Amount FOR ?) = 'a'", false, true, false, opts);
  ASSERT_EQ(v.error, "no error");
  // Arguments count from 0, so index 2 is the length after FOR, which becomes an Integer even
  // though setup is off.
  EXPECT_EQ(TypeOf(*v.tree->FLeftExpToken->GetArgumentExpToken(2)), "6/0/4/0");
}

// The text has two arguments, and the verifier appends a third of type Boolean. Code that walks
// the arguments of a verified NULLIF has to expect it.
TEST(ExprVerifier, NullIfGainsAComparisonArgument) {
  auto v = VerifyText("NULLIF(Amount, 0) = 1");
  ASSERT_EQ(v.error, "no error");
  auto* n = v.tree->FLeftExpToken.get();
  ASSERT_EQ(n->ArgumentCount(), 3u);
  EXPECT_EQ(n->GetArgumentExpToken(2)->FDataType, kDataBoolean);
}

}  // namespace
}  // namespace kdb

namespace kdb {
namespace {

// A string literal beside a date, time or timestamp is replaced by the converted value during
// verification, on whichever side it stands. A text that does not convert is refused as an operand
// of the wrong type.
TEST(ExprVerifierDates, ConvertsLiteralsBesideDatesTimesAndTimestamps) {
  auto v = VerifyText("D = '2008-01-31'");
  ASSERT_EQ(v.error, "no error");
  const TKDBExprToken& lit = *v.tree->FRightExpToken;
  EXPECT_EQ(lit.FDataType, kDataDate);
  // Days are counted with 0001-01-01 as day 1.
  EXPECT_EQ(GetI32(lit.Data()), 733072);  // day number of 2008-01-31
  v = VerifyText("'10:15 PM' < T");
  ASSERT_EQ(v.error, "no error");
  // Times are milliseconds since midnight. 10:15 PM is 22 hours and 15 minutes, so 79200000 +
  // 900000 = 80100000.
  EXPECT_EQ(GetI32(v.tree->FLeftExpToken->Data()), 22 * 3600000 + 15 * 60000);
  v = VerifyText("TS >= '2010-01-01 10:00'");
  ASSERT_EQ(v.error, "no error");
  EXPECT_EQ(v.tree->FRightExpToken->FDataType, kDataTimestamp);
  // EXTRACT has no column to take a type from, so the form of the literal decides, and '10:15'
  // becomes a time.
  v = VerifyText("EXTRACT(HOUR FROM '10:15') = 10");
  ASSERT_EQ(v.error, "no error");
  EXPECT_EQ(v.tree->FLeftExpToken->GetArgumentExpToken(0)->FDataType, kDataTime);
  // The month and day are out of range, so no conversion is possible and the message quotes the
  // literal as written.
  EXPECT_EQ(VerifyText("D = '2008-13-45'").error,
            "Expected NULL, Date, Time, or Timestamp expression but instead found '2008-13-45' in filter expression "
            "@1:5");
  EXPECT_EQ(VerifyText("EXTRACT(YEAR FROM 'x') = 1").error,
            "Expected NULL, Date, Time, or Timestamp expression but instead found 'x' in filter expression @1:19");
  // Each element of the list is converted on its own, so the position is that of the second one.
  // February 30 does not exist even in the leap year 2008.
  EXPECT_EQ(VerifyText("D IN ('2008-01-01', '2008-02-30')").error,
            "Expected NULL, Date, Time, or Timestamp expression but instead found '2008-02-30' in filter expression "
            "@1:21");
  EXPECT_EQ(VerifyText("D = ''").error, "no error");
}

}  // namespace
}  // namespace kdb
