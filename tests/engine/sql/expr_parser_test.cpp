/*
 * Checks the expression parser from text to tree without verifying or evaluating anything. Texts
 * go through one helper that prepares a parser and returns the tree. The tests then compare its
 * compact dump, read single node fields, or compare the message and position of the error that was
 * raised. Most cases sit in tables, where a failed row is reported with its text and the loop goes
 * on. Functions, parameters and sub-selects that the parser cannot resolve alone are supplied
 * through hooks on a parser owned by the test.
 */
#include <gtest/gtest.h>

#include "engine/sql/kdb_expr_parser.h"
#include "tests/engine/sql/expr_test_util.h"

namespace kdb {
namespace {

using test::Dump;
using test::ErrorOf;

constexpr TKDBParseOptions kFilter = ParseOpt(pmAllowExtPredicates);
// Sets the low six option bits. The tests use it where aggregates, a bare *, ? parameters or
// sub-selects must parse, all of which kFilter refuses.
constexpr TKDBParseOptions kAll = 0x3f;

// Parses one expression and leaves any text after it unread, so success does not mean that the
// whole text was consumed. Pass a parser in use when hooks must be set or its state read
// afterwards; otherwise a local one serves, and the returned tree outlives it.
TKDBExprTokenPtr Parse(const std::string& text, TKDBParseOptions options = kFilter, TKDBExprParser* use = nullptr) {
  TKDBExprParser local;
  TKDBExprParser& p = use ? *use : local;
  p.FErrorCode = kErrFilter;
  p.FErrorContext = "filter expression";
  p.SetExpression(text, 1, 1);
  // Loads the first token, which ParseExpression1 expects to be current when it starts.
  p.NextToken();
  return p.ParseExpression1(options);
}

// Each row fixes how operators group: AND binds tighter than OR, and a - b - c groups from the
// left as SUB(SUB(a,b),c). Several spellings share one node, so || becomes ADD and IS NULL becomes
// EQ with a NULL constant. In NOT NOT a the second NOT is dumped without parentheses, which shows
// that it was taken as a leaf and that a stayed unread. A CASE without ELSE gains a NULL result at
// the end.
TEST(ExprParser, BuildsTreesWithThePrecedenceOfTheLanguage) {
  struct Case {
    const char* text;
    TKDBParseOptions options;
    const char* tree;
  } cases[] = {
      {"a = 1 OR b = 2 AND c = 3", kFilter, "OR(EQ(a,1),AND(EQ(b,2),EQ(c,3)))"},
      {"a - b - c", kFilter, "SUB(SUB(a,b),c)"},
      {"a + b * c - d / e MOD f", kFilter, "SUB(ADD(a,MUL(b,c)),MOD(DIV(d,e),f))"},
      {"NOT a = 1 AND b", kFilter, "AND(NOT(EQ(a,1)),b)"},
      {"NOT NOT a", kFilter, "NOT(NOT)"},
      {"Amount >< 0", kFilter, "NE(Amount,0)"},
      {"Amount < > 0", kFilter, "NE(Amount,0)"},
      {"a <= 1", kFilter, "LE(a,1)"},
      {"a >= 1", kFilter, "GE(a,1)"},
      {"a = 1 = 2", kFilter, "EQ(a,1)"},  // comparisons do not chain; the rest is left
      {"-a * +b", kFilter, "MUL(MINUS(a),PLUS(b))"},
      {"a || 'x'", kFilter, "ADD(a,'x')"},
      {"a BETWEEN 1 AND 2 AND b NOT BETWEEN 3 AND 4", kFilter,
       "AND(BETWEEN(a,1,2),NOTBETWEEN(b,3,4))"},
      {"Name LIKE 'A%' ESCAPE '\\'", kFilter, "LIKE(Name,'A%','\\')"},
      {"Name NOT LIKE 'A%'", kFilter, "NOTLIKE(Name,'A%')"},
      {"x IN (1, 2, 3) OR y NOT IN ('a')", kFilter, "OR(IN(x,1,2,3),NOTIN(y,'a'))"},
      {"x IS NULL AND y IS NOT NULL", kFilter, "AND(EQ(x,NULL),NE(y,NULL))"},
      {"[Left] = \" Right \"", kFilter, "EQ(Left,Right)"},
      {"t.a = T2.DAT.b", ParseOpt(pmAllowTableQualifier), "EQ(t.a,T2.DAT)"},
      {"\"Trans.dat\".Amount", ParseOpt(pmAllowTableQualifier), "Trans.Amount"},
      {"COUNT(*)", kAll, "COUNT(*)"},
      {"t.*", kAll, "t.*"},
      {"SUM(a * 2) + LIST(b, ';')", kAll, "ADD(SUM(MUL(a,2)),LIST(b,';'))"},
      {"SUBSTRING(s FROM 2 FOR 3) + SUBSTRING(s, 1)", kFilter,
       "ADD(SUBSTRING(s,2,3),SUBSTRING(s,1))"},
      {"REPLACE('a' WITH 'b' IN s)", kFilter, "REPLACE('a','b',s)"},
      {"TRIM(LEADING 'x' FROM s) = LTRIM(s)", kFilter, "EQ(TRIMLEADING('x',s),TRIMLEADING( ,s))"},
      {"EXTRACT(DAYOFWEEK FROM d)", kFilter, "EXTRACTDAYOFWEEK(d)"},
      {"ROUND(a TO 2) + TRUNC(b) + MOD(a, b) + POWER(a TO 2)", kFilter,
       "ADD(ADD(ADD(ROUND(a,2),TRUNCATE(b)),MOD(a,b)),POWER(a,2))"},
      {"IF(a LIKE 'x%' THEN 1 ELSE 2)", 0, "IF(LIKE(a,'x%'),1,2)"},
      {"IFNULL(a, 1, 2) + NULLIF(a, 1) + COALESCE(a, b, 3)", kFilter,
       "ADD(ADD(IFNULL(a,1,2),NULLIF(a,1)),COALESCE(a,b,3))"},
      {"PI + PI() + RAND + RAND() + RAND(RANGE 10) + RAND(5)", kFilter,
       "ADD(ADD(ADD(ADD(ADD(PI(),PI()),RAND()),RAND()),RAND(10)),RAND(5))"},
      {"CURRENT_DATE - CURRENT_DATE()", kFilter, "SUB(CURDATE(),CURDATE())"},
      {"TEXTSEARCH('cat' IN Notes)", kFilter, "TEXTSEARCH('cat',Notes)"},
      {"CASE x WHEN 1 THEN 'a' END", kFilter, "CASE(CASEOPTION(EQ(x,1)),CASERESULT('a',NULL))"},
      {"CASE WHEN a THEN 1 WHEN b THEN 2 ELSE 3 END", kFilter, "CASE(CASEOPTION(a,b),CASERESULT(1,2,3))"},
      {"CAST(a AS VARCHAR(10))", kFilter, "CAST(a,10)"},
      {"a = ?", kAll, "EQ(a,?)"},
      {"x = TRUE OR y = FALSE OR z = NULL", kFilter, "OR(OR(EQ(x,TRUE),EQ(y,FALSE)),EQ(z,NULL))"},
  };
  for (auto& c : cases) {
    std::string got;
    // An error leaves got empty, so the check on err comes first and shows the parser's message as
    // the cause.
    std::string err = ErrorOf([&] { got = Dump(Parse(c.text, c.options).get()); });
    EXPECT_EQ(err, "no error") << c.text;
    EXPECT_EQ(got, c.tree) << c.text;
  }
}

// Messages are compared to the letter, including the double blank in "found  in". At the end of
// the text the wording is "Missing", and the column is one past the last character: "(a = 1" has
// six characters and reports 1:7. A wrong token is reported at its own start instead. CR LF counts
// as one line break, so the 2 on the third line of its row ends at column 4 and the error stands
// at 3:5.
TEST(ExprParser, ReportsExactMessagesAndPositions) {
  struct Case {
    const char* text;
    TKDBParseOptions options;
    const char* error;
  } cases[] = {
      {"", kFilter, "Missing expression in filter expression @1:1"},
      {"   ", kFilter, "Missing expression in filter expression @1:4"},
      {"Name LIKE 'A%'", 0, "Invalid expression LIKE found  in filter expression @1:6"},
      {"Name NOT LIKE 'A%'", 0, "Invalid expression NOT LIKE found  in filter expression @1:6"},
      {"a IS NOT NULL", 0, "Invalid expression IS NOT NULL found  in filter expression @1:3"},
      {"a IS 5", kFilter, "Expected NULL or NOT but instead found 5 in filter expression @1:6"},
      {"a IS NOT 5", kFilter, "Expected NULL but instead found 5 in filter expression @1:10"},
      {"a NOT 5", kFilter, "Expected expression but instead found 5 in filter expression @1:7"},
      {"a BETWEEN 1 OR 2", kFilter, "Expected AND but instead found OR in filter expression @1:13"},
      {"a | b", kFilter, "Expected | but instead found b in filter expression @1:5"},
      {"#256", kFilter, "Expected character constant but instead found #256 in filter expression @1:1"},
      {"#", kFilter, "Expected character constant but instead found # in filter expression @1:1"},
      {"1.2.3", kFilter, "Expected numeric expression but instead found 1.2.3 in filter expression @1:1"},
      {"CAST(a AS CHAR)", kFilter, "Expected ( but instead found ) in filter expression @1:15"},
      {"CAST(a AS STRING)", kFilter, "Expected SQL data type but instead found STRING in filter expression @1:11"},
      {"Left = 1", kFilter, "Expected ( but instead found = in filter expression @1:6"},
      {"Left", kFilter, "Missing ( in filter expression @1:5"},
      {"LEFT(s 2)", kFilter, "Expected FOR or , but instead found 2 in filter expression @1:8"},
      {"TRIM(s)", kFilter, "Expected LEADING, TRAILING, or BOTH but instead found s in filter expression @1:6"},
      {"EXTRACT(CENTURY FROM d)", kFilter,
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND but instead "
       "found CENTURY in filter expression @1:9"},
      {"NULLIF(a 1)", kFilter, "Expected , but instead found 1 in filter expression @1:10"},
      {"IF(a 1)", kFilter, "Expected THEN or , but instead found 1 in filter expression @1:6"},
      {"CASE x 1", kFilter, "Expected WHEN but instead found 1 in filter expression @1:8"},
      {"CASE WHEN a 1", kFilter, "Expected THEN but instead found 1 in filter expression @1:13"},
      {"CASE WHEN a THEN 1", kFilter, "Missing END in filter expression @1:19"},
      {"SUM(a)", kFilter, "Invalid expression SUM found  in filter expression @1:1"},
      {"*", kFilter, "Invalid expression * found  in filter expression @1:1"},
      {"a = ?", kFilter, "Invalid expression ? found  in filter expression @1:5"},
      {"t.a", kFilter, "Invalid expression . found  in filter expression @1:2"},
      {"t.(", ParseOpt(pmAllowTableQualifier), "Expected identifier but instead found ( in filter expression @1:3"},
      {"t.*", ParseOpt(pmAllowTableQualifier), "Invalid expression * found  in filter expression @1:3"},
      {"* + 1", kAll, "Invalid expression + found  in filter expression @1:3"},
      {"x IN (SELECT a FROM t)", kFilter, "Invalid expression SELECT found  in filter expression @1:7"},
      {"(a = 1", kFilter, "Missing ) in filter expression @1:7"},
      {"a = (1 +\r\n  \n   2", kFilter, "Missing ) in filter expression @3:5"},
      {"a = 1 AND\n\n  b = ", kFilter, "Missing expression in filter expression @3:7"},
      {"a = 1 AND\r\n  (b = 2 OR\r\n   c LIKE)", kFilter,
       "Expected expression but instead found ) in filter expression @3:10"},
      {"- - 5", kFilter, "Expected expression but instead found - in filter expression @1:3"},
  };
  for (auto& c : cases) EXPECT_EQ(ErrorOf([&] { Parse(c.text, c.options); }), c.error) << c.text;
}

TEST(ExprParser, SetsLiteralsTypesAndValuesOfNodes) {
  auto t = Parse("Amount < > 0");
  EXPECT_EQ(t->FTokenLiteral, "< >");
  EXPECT_EQ(t->FLine, 1);
  // A comparison node takes the position of its operator, not of its left operand: Amount fills
  // columns 1 to 6, and < follows the blank at 8.
  EXPECT_EQ(t->FColumn, 8);
  EXPECT_EQ(t->FDataType, kDataBoolean);

  t = Parse("a NOT LIKE 'x' ");
  EXPECT_EQ(t->FTokenLiteral, "NOT LIKE");
  // The literal is cut from the source text as written, so the two blanks after IS survive.
  EXPECT_EQ(Parse("a IS  NOT NULL")->FTokenLiteral, "IS  NOT NULL");
  EXPECT_EQ(Parse("t . a", ParseOpt(pmAllowTableQualifier))->FTokenLiteral, "t . a");
  EXPECT_EQ(Parse("-5")->FTokenLiteral, "-5");

  // Whole numbers take the smallest type that holds them: 2147483647 is the largest 32-bit value,
  // so one more needs 8 bytes, and a number beyond 9223372036854775807 falls back to a float. A
  // decimal point or an exponent gives a float whatever the value, as 5. and 1E3 show.
  struct Num {
    const char* text;
    uint8_t type;
    int32_t size;
  } nums[] = {{"2147483647", kDataInteger, 4}, {"2147483648", kDataLargeInt, 8},
              {"9223372036854775807", kDataLargeInt, 8}, {"12345678901234567890", kDataFloat, 8},
              {"1.5", kDataFloat, 8}, {"5.", kDataFloat, 8}, {"1E3", kDataFloat, 8}};
  for (auto& n : nums) {
    auto c = Parse(n.text);
    EXPECT_EQ(c->FDataType, n.type) << n.text;
    EXPECT_EQ(c->FDataSize, n.size) << n.text;
  }
  EXPECT_EQ(GetI64(Parse("2147483648")->Data()), 2147483648LL);
  EXPECT_DOUBLE_EQ(GetF64(Parse("1E3")->Data()), 1000.0);

  auto a = Parse("#65");
  EXPECT_EQ(a->StringValue(), "A");
  // String sizes include the terminator, so one character gives 2.
  EXPECT_EQ(a->FDataSize, 2);
  auto e = Parse("''");
  EXPECT_TRUE(e->FIsNull);
  EXPECT_EQ(e->FDataType, kDataString);
  auto s = Parse("'it''s'");
  // The doubled quote collapses in the value, giving four characters and a size of 5, while the
  // literal keeps the quotes as typed.
  EXPECT_EQ(s->StringValue(), "it's");
  EXPECT_EQ(s->FDataSize, 5);
  EXPECT_EQ(s->FTokenLiteral, "'it''s'");

  auto tr = Parse("TRUE");
  EXPECT_EQ(tr->FDataType, kDataBoolean);
  EXPECT_EQ(GetI16(tr->Data()), 1);

  auto lt = Parse("LTRIM(s)");
  // LTRIM is built as a leading trim with two arguments, and the parser adds a single blank as the
  // first. The assertion stops the test before the arguments are read by index.
  ASSERT_EQ(lt->ArgumentCount(), 2u);
  EXPECT_EQ(lt->GetArgumentExpToken(0)->FTokenLiteral, " ");
  EXPECT_EQ(lt->GetArgumentExpToken(0)->FDataSize, 2);

  // Result types and sizes of these functions are already set by the parser, before a verifier has
  // seen the tree.
  EXPECT_EQ(Parse("LENGTH(s)")->FDataType, kDataInteger);
  EXPECT_EQ(Parse("CEIL(x)")->FDataType, kDataLargeInt);
  EXPECT_EQ(Parse("CURRENT_GUID")->FDataSize, 39);
}

// The operand x + 1 appears once in the text but is needed in every EQ. Each comparison owns its
// left child, so each branch must get its own copy; a shared node would have two owners. With two
// WHEN branches there are two conditions and three results, the last one standing for ELSE.
TEST(ExprParser, CaseWithOperandComparesADeepCopyForEveryBranch) {
  auto t = Parse("CASE x + 1 WHEN 1 THEN 'a' WHEN 2 THEN 'b' END");
  auto* cond = t->GetArgumentExpToken(0);
  auto* res = t->GetArgumentExpToken(1);
  ASSERT_EQ(cond->ArgumentCount(), 2u);
  ASSERT_EQ(res->ArgumentCount(), 3u);
  EXPECT_EQ(Dump(cond), "CASEOPTION(EQ(ADD(x,1),1),EQ(ADD(x,1),2))");
  EXPECT_NE(cond->GetArgumentExpToken(0)->FLeftExpToken.get(), cond->GetArgumentExpToken(1)->FLeftExpToken.get());
  // The comparison has no operator in the source text, so its literal is supplied by the parser.
  EXPECT_EQ(cond->GetArgumentExpToken(0)->FTokenLiteral, "=");
  auto* last = res->GetArgumentExpToken(2);
  EXPECT_TRUE(last->FIsNull);
  EXPECT_EQ(last->FTokenLiteral, "NULL");
}

// Argument 0 is the value to cast; arguments 1 and 2 carry the numbers in parentheses, so
// NUMERIC(10, 2) gives 10 and 2. A number left out has no argument node, which Dump prints as "-".
TEST(ExprParser, DataTypeExpressionsCarryTypeAndSizeArguments) {
  struct Case {
    const char* text;
    uint8_t type, sub;
    const char* a1;
    const char* a2;
  } cases[] = {
      {"CAST(a AS CHAR(10))", kDataString, kSubChar, "10", "-"},
      {"CAST(a AS varchar(3))", kDataString, 0, "3", "-"},
      {"CAST(a AS DECIMAL)", kDataBCD, 0, "-", "-"},
      {"CAST(a AS NUMERIC(10, 2))", kDataBCD, 0, "10", "2"},
      {"CAST(a AS MONEY)", kDataFloat, kSubMoney, "-", "-"},
      {"CAST(a AS INTEGER IDENTITY)", kDataInteger, kSubAutoInc, "-", "-"},
      {"CAST(a AS GUID)", kDataString, kSubGuid, "-", "-"},
      {"CAST(a AS MEMO)", kDataBlob, kSubMemo, "-", "-"},
      {"CAST(a, BOOL)", kDataBoolean, 0, "-", "-"},
      {"CAST(a AS VARBINARY(4))", kDataVarBytes, 0, "4", "-"},
  };
  for (auto& c : cases) {
    auto t = Parse(c.text);
    EXPECT_EQ(t->FDataType, c.type) << c.text;
    EXPECT_EQ(t->FSubType, c.sub) << c.text;
    EXPECT_EQ(Dump(t->GetArgumentExpToken(1)), c.a1) << c.text;
    EXPECT_EQ(Dump(t->GetArgumentExpToken(2)), c.a2) << c.text;
  }
}

TEST(ExprParser, HooksSupplyCustomFunctionsParametersAndSubSelects) {
  TKDBFunctionDefinition def;
  def.FunctionName = "DOUBLEIT";
  def.ResultType = kDataInteger;
  // Two parameter types mean that a call must have two arguments, which the one-argument call
  // below relies on to fail.
  def.ParamTypes = {kDataInteger, kDataString};  // parameters: integer, string
  def.ParamSubTypes = {0, 0};
  std::vector<TKDBExprToken*> params;
  TKDBExprParser p;
  p.OnFindFunction = [&](const std::string& n) { return SameNameNoCase(n, "DoubleIt") ? &def : nullptr; };
  p.OnParameter = [&](TKDBExprToken* t) { params.push_back(t); };
  int subQuery = 0;
  // Stands in for a query parser: it must consume the tokens of the sub-select but leave the
  // closing parenthesis for the caller. The loop also stops at token 0, the end of the text, since
  // otherwise a missing parenthesis would keep it running. The node is made a field so that Dump
  // prints it as sub.
  p.OnParseSubSelect = [&](TKDBExprParser& parser) {
    parser.FObjectContext = &subQuery;
    auto node = parser.GetNewExpToken();
    node->FTokenType = etFIELD;
    node->FFieldName = "sub";
    while (!parser.CheckToken(')') && !parser.CheckToken(0)) parser.NextToken();
    return node;
  };
  auto t = Parse("doubleit(?, 'x') IN (SELECT a FROM t) AND b = ?", kAll, &p);
  EXPECT_EQ(Dump(t.get()), "AND(SUBIN(CUSTOMFUNC(?,'x'),sub),EQ(b,?))");
  // One ? is inside the function's argument list and the other after AND, so the hook is reached
  // from nested and top-level places alike.
  EXPECT_EQ(params.size(), 2u);
  EXPECT_EQ(p.FObjectContext, nullptr);  // the sub-select's context was put back
  // The literal covers the whole query text up to the parenthesis, although the hook does not set
  // it.
  EXPECT_EQ(t->FLeftExpToken->GetArgumentExpToken(1)->FTokenLiteral, "SELECT a FROM t");
  auto* f = t->FLeftExpToken->GetArgumentExpToken(0);
  // The node keeps a pointer to the definition rather than a copy, so def must outlive the tree.
  EXPECT_EQ(f->FFunctionDefinition, &def);
  EXPECT_EQ(f->FDataSize, 4);
  // After the single argument a comma is due for the second one, and the closing parenthesis found
  // instead is the eleventh character.
  EXPECT_EQ(ErrorOf([&] { Parse("doubleit(1)", kAll, &p); }), "Expected , but instead found ) in filter expression @1:11");
  // A built-in name always wins over a custom function of the same name.
  p.OnFindFunction = [&](const std::string&) { return &def; };
  EXPECT_EQ(Dump(Parse("LEFT([s] FOR 2)", kAll, &p).get()), "LEFT(s,2)");
}

// The limit is not only about parentheses. A chain of + groups from the left, so every operator
// adds one level to the tree, and 5000 of them are refused although the text looks flat. A chain
// of 1000 must still parse, which puts the limit for such chains between the two.
TEST(ExprParser, RefusesNestingBeyondTheStackLimit) {
  std::string deep(5000, '(');
  deep += "1";
  EXPECT_NE(ErrorOf([&] { Parse(deep); }), "no error");
  std::string chain = "a";
  for (int i = 0; i < 5000; ++i) chain += " + a";
  EXPECT_NE(ErrorOf([&] { Parse(chain); }), "no error");
  std::string fine = "a";
  for (int i = 0; i < 1000; ++i) fine += " + a";
  EXPECT_EQ(ErrorOf([&] { Parse(fine); }), "no error");
}

}  // namespace
}  // namespace kdb
