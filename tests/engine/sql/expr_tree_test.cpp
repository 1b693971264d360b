/*
 * Checks what becomes of a verified filter: the execution tree built from it, its evaluation
 * against a record, and the helpers that clone, compare, join and print trees. Verified parses and
 * types a text, Build derives the execution tree from that, and Passes evaluates it. Both building
 * and evaluation fetch column values from a FakeRecord through a callback, so a test changes the
 * record between calls to Passes and keeps the same tree.
 */
#include <gtest/gtest.h>

#include "engine/lib/kdb_locale.h"
#include "engine/sql/kdb_expr_tree.h"
#include "tests/engine/sql/expr_fake_record.h"
#include "tests/engine/sql/expr_test_util.h"

namespace kdb {
namespace {

using test::Dump;
using test::FakeRecord;

// The narrow integer columns let constants fall out of range, and D gives string literals a date
// to be converted for. Sizes of strings include the terminator, so Name holds 20 characters.
FakeRecord Table() {
  FakeRecord r;
  r.Add("Name", kDataString, 21);
  r.Add("Qty", kDataSmallInt, 2);
  r.Add("WordCol", kDataWord, 2);
  r.Add("Amount", kDataInteger, 4);
  r.Add("D", kDataDate, 4);
  return r;
}

// Columns are resolved through record.Verify. The three flags switch on the rewriting of bare
// conditions, accept operands of unknown type and leave setup off.
TKDBExprTokenPtr Verified(const std::string& text, FakeRecord& record, TKDBParseOptions extra = 0) {
  TKDBExprParser p;
  p.FErrorCode = kErrFilter;
  p.FErrorContext = "filter expression";
  p.SetExpression(text);
  // ParseExpression1 starts at the current token, so the first one has to be read beforehand.
  p.NextToken();
  auto tree = p.ParseExpression1(ParseOpt(pmAllowExtPredicates) | extra);
  TKDBExprVerifier v;
  v.ErrorCode = kErrFilter;
  v.ErrorContext = "filter expression";
  v.OnVerifyField = [&](TKDBExprToken& t) { return record.Verify(t); };
  v.VerifyExpression(*tree, true, true, false);
  return tree;
}

// Keeps the source tree beside the execution tree, so that a test can see that building the second
// left the first alone.
struct Built {
  TKDBExprTokenPtr tree;
  TKDBExprTokenPtr exec;
};

// ci asks for case-insensitive comparison, and noPartial makes a trailing star an ordinary
// character.
Built Build(const std::string& text, FakeRecord& record, bool ci = false, bool noPartial = false) {
  Built b;
  b.tree = Verified(text, record);
  b.exec = BuildExecutionTree(*b.tree, kLocaleEnglishUSA, ci, noPartial,
                              [&](const uint8_t*, TKDBExprToken& t) { record.Fetch(t); });
  return b;
}

// The record pointer can be null because the callback ignores it and reads from the FakeRecord. A
// NULL result does not pass, just as a false one does not.
bool Passes(TKDBExprToken& exec, FakeRecord& record) {
  EvaluateExpression(exec, nullptr, kLocaleEnglishUSA, [&](const uint8_t*, TKDBExprToken& t) { record.Fetch(t); });
  return !exec.FIsNull && GetI16(exec.Data()) != 0;
}

TEST(ExprTree, TrailingStarIsAPartialMatchInEveryFilter) {
  FakeRecord r = Table();
  auto b = Build("Name = 'Sm*'", r);
  ASSERT_EQ(b.exec->FTokenType, etCOMPARE);
  // The star is dropped from the constant and the length of what remains is kept: 'Sm*' leaves
  // "Sm" and 2. A name shorter than that, such as "S", cannot match.
  EXPECT_EQ(b.exec->FPartialLength, 2);
  EXPECT_EQ(b.exec->FRightExpToken->StringValue(), "Sm");
  for (const char* name : {"Smith", "Sm", "Smythe"}) {
    r.SetString("Name", name);
    EXPECT_TRUE(Passes(*b.exec, r)) << name;
  }
  for (const char* name : {"S", "Jones", "sm"}) {
    r.SetString("Name", name);
    EXPECT_FALSE(Passes(*b.exec, r)) << name;
  }
  // <> takes the rest.
  auto ne = Build("Name <> 'Sm*'", r);
  r.SetString("Name", "Jones");
  EXPECT_TRUE(Passes(*ne.exec, r));
  // Switched off, the star is an ordinary character.
  auto off = Build("Name = 'Sm*'", r, false, true);
  EXPECT_EQ(off.exec->FPartialLength, 0);
  r.SetString("Name", "Smith");
  EXPECT_FALSE(Passes(*off.exec, r));
  r.SetString("Name", "Sm*");
  EXPECT_TRUE(Passes(*off.exec, r));
  // A star that is not trailing is an ordinary character.
  auto mid = Build("Name = 'S*h'", r);
  // The node stays a general binary operator, where the trailing star above turned it into
  // etCOMPARE.
  EXPECT_EQ(mid.exec->FTokenType, etBINARY);
  // '*' alone takes every record, NULL names included.
  auto all = Build("Name = '*'", r);
  // The column is gone from the tree, so a NULL name has nothing left to turn into a NULL result.
  EXPECT_EQ(Dump(all.exec.get()), "EQ(TRUE,TRUE)");
  r.SetNull("Name");
  EXPECT_TRUE(Passes(*all.exec, r));
  // Case-insensitive filters compare without regard to case.
  auto ci = Build("Name = 'sm*'", r, true);
  EXPECT_TRUE(ci.exec->FCaseInsensitive);
  r.SetString("Name", "SMITH");
  EXPECT_TRUE(Passes(*ci.exec, r));
}

// Only a pattern made of plain text followed by unescaped % signs is rewritten. 'Sm\%' has no
// wildcard left and stays a LIKE, while 'Sm\%%' becomes the prefix Sm%, three characters long once
// the escape is removed. NOT LIKE is rewritten in the same way.
TEST(ExprTree, LikePrefixBecomesAPartialComparison) {
  FakeRecord r = Table();
  struct Case {
    const char* text;
    bool rewritten;
    const char* prefix;
  } cases[] = {
      {"Name LIKE 'Sm%'", true, "Sm"},
      {"Name LIKE 'Sm\\%' ESCAPE '\\'", false, ""},
      {"Name LIKE 'Sm\\%%' ESCAPE '\\'", true, "Sm%"},
      {"Name LIKE 'S_m%'", false, ""},
      {"Name LIKE '%m'", false, ""},
      {"Name NOT LIKE 'Sm%%'", true, "Sm"},
  };
  for (auto& c : cases) {
    auto b = Build(c.text, r);
    EXPECT_EQ(b.exec->FTokenType == etCOMPARE, c.rewritten) << c.text;
    if (c.rewritten) {
      EXPECT_EQ(b.exec->FRightExpToken->StringValue(), c.prefix) << c.text;
      EXPECT_EQ(b.exec->FPartialLength, int32_t(std::string(c.prefix).size())) << c.text;
    }
  }
  auto b = Build("Name LIKE 'Sm\\%%' ESCAPE '\\'", r);
  r.SetString("Name", "Sm%x");
  EXPECT_TRUE(Passes(*b.exec, r));
  r.SetString("Name", "Smx");
  EXPECT_FALSE(Passes(*b.exec, r));
  // Without any text before the wildcards the whole predicate becomes a constant comparison, as
  // with '*' alone.
  EXPECT_EQ(Dump(Build("Name LIKE '%%'", r).exec.get()), "EQ(TRUE,TRUE)");
}

// A constant takes the type of the column beside it. One out of range is clamped to the nearest
// limit and marked by FInvalidValue: 70000 becomes 32767 for a SmallInt, and -1 becomes 0 for a
// Word. Losing a fraction, as 2.5 does on its way to 2, does not set the mark.
TEST(ExprTree, FoldsConstantsIntoTheColumnType) {
  FakeRecord r = Table();
  auto b = Build("Qty > 70000", r);
  // Refers into b.exec, so it must not be used after b is assigned again below.
  const TKDBExprToken& c = *b.exec->FRightExpToken;
  EXPECT_EQ(c.FDataType, kDataSmallInt);
  EXPECT_EQ(GetI16(c.Data()), 32767);
  EXPECT_TRUE(c.FInvalidValue);
  b = Build("WordCol > -1", r);
  EXPECT_EQ(GetU16(b.exec->FRightExpToken->Data()), 0);
  EXPECT_TRUE(b.exec->FRightExpToken->FInvalidValue);
  b = Build("Amount = 2.5", r);
  EXPECT_EQ(b.exec->FRightExpToken->FDataType, kDataInteger);
  EXPECT_EQ(GetI32(b.exec->FRightExpToken->Data()), 2);
  EXPECT_FALSE(b.exec->FRightExpToken->FInvalidValue);
  b = Build("Amount = -(2 + 3)", r);
  EXPECT_EQ(GetI32(b.exec->FRightExpToken->Data()), -5);
  b = Build("NOT (1 = 2)", r);
  EXPECT_EQ(b.exec->FTokenType, etCONST);
  EXPECT_EQ(GetI16(b.exec->Data()), 1);
  b = Build("D > '2010-01-01'", r);
  EXPECT_EQ(b.exec->FRightExpToken->FDataType, kDataDate);
  // The clamped constant keeps its flag through evaluation.
  b = Build("Qty > 70000", r);
  r.SetInt("Qty", 5);
  EXPECT_FALSE(Passes(*b.exec, r));
  // The same tree is evaluated for record after record, so evaluation must leave the mark in
  // place.
  EXPECT_TRUE(b.exec->FRightExpToken->FInvalidValue);
}

// The two UPPER calls give way to one case-insensitive comparison, with the constant side already
// worked out as SMITH.
TEST(ExprTree, UpperAgainstUpperIgnoresCase) {
  FakeRecord r = Table();
  auto b = Build("UPPER(Name) = UPPER('smith')", r);
  EXPECT_EQ(b.exec->FTokenType, etCOMPARE);
  EXPECT_TRUE(b.exec->FCaseInsensitive);
  EXPECT_EQ(b.exec->FRightExpToken->StringValue(), "SMITH");
  r.SetString("Name", "sMiTh");
  EXPECT_TRUE(Passes(*b.exec, r));
}

TEST(ExprTree, ExecutionTreeSharesNothingWithItsSource) {
  FakeRecord r = Table();
  auto b = Build("Amount + 1 > 2 * 3 AND Name IN ('a', 'b')", r);
  EXPECT_EQ(Dump(b.exec.get()), "AND(GT(ADD(Amount,1),2 * 3),IN(Name,'a','b'))");
  // Dump prints the folded constant as its source text, 2 * 3, so the value has to be read from
  // its data.
  EXPECT_EQ(GetI32(b.exec->FLeftExpToken->FRightExpToken->Data()), 6);
  EXPECT_EQ(Dump(b.tree.get()), "AND(GT(ADD(Amount,1),MUL(2,3)),IN(Name,'a','b'))");
  // The upper link must lead to the parent in the execution tree, not to the one in the source
  // tree.
  EXPECT_EQ(b.exec->FLeftExpToken->FUpperExpToken, b.exec.get());
}

TEST(ExprTree, CloneCompareAndEdit) {
  FakeRecord r = Table();
  auto tree = Verified("Amount > 5 AND Name LIKE 'a%' OR D IS NULL", r);
  auto clone = CloneExprTokenTree(tree.get());
  EXPECT_TRUE(SameExprTokenTree(tree.get(), clone.get()));
  // OR is the root, so this path goes through AND and > to the constant 5. Only its value bytes
  // change, which shows that the comparison of trees looks at values too.
  clone->FLeftExpToken->FLeftExpToken->FRightExpToken->Data()[0] = 6;
  EXPECT_FALSE(SameExprTokenTree(tree.get(), clone.get()));

  auto cmp = Verified("5 < Amount", r);
  MirrorComparison(*cmp);
  EXPECT_EQ(ExpressionText(cmp.get()), "Amount > 5");

  // Joining to an empty list stores the expression itself, with no AND around it. Later ones nest
  // to the left, so the order of joining is the order of the conditions.
  TKDBExprTokenPtr list;
  AndJoin(list, Verified("Amount = 1", r));
  EXPECT_EQ(ExpressionText(list.get()), "Amount = 1");
  AndJoin(list, Verified("Qty = 2", r));
  AndJoin(list, Verified("D IS NULL", r));
  EXPECT_EQ(Dump(list.get()), "AND(AND(EQ(Amount,1),EQ(Qty,2)),EQ(D,NULL))");

  EXPECT_TRUE(ReferencesColumn(tree.get()));
  EXPECT_FALSE(ContainsNot(tree.get()));
  EXPECT_EQ(FirstColumnToken(tree.get())->FFieldName, "Amount");
  auto agg = Verified("SUM(Amount) + Qty", r, ParseOpt(pmAllowAggregates));
  EXPECT_TRUE(ContainsAggregate(agg.get()));
  EXPECT_TRUE(ReferencesColumnOutsideAggregate(agg.get()));
  // The root passed here is SUM itself, so Amount counts as inside the aggregate. In the full tree
  // it is Qty that stands outside.
  EXPECT_FALSE(ReferencesColumnOutsideAggregate(agg->FLeftExpToken.get()));

  EXPECT_EQ(AggregateOperator("count"), eoCOUNT);
  EXPECT_EQ(AggregateOperator("total"), eoNOTDEFINED);
}

// The text is put together from the tree, so it can differ from the source: FROM, FOR and AS
// between arguments turn into commas, and ESCAPE is dropped before its character.
TEST(ExprTree, ExpressionTextOfEveryShape) {
  FakeRecord r = Table();
  struct Case {
    const char* text;
    const char* rendered;
  } cases[] = {
      {"Amount IN (1, 2)", "Amount IN (1 , 2)"},
      {"TRIM(BOTH 'x' FROM Name) = 'a'", "TRIM(BOTH 'x',Name) = 'a'"},
      {"Amount NOT BETWEEN 1 AND 9", "Amount NOT BETWEEN 1 AND 9"},
      {"Name LIKE 'a%' ESCAPE '\\'", "Name LIKE 'a%' '\\'"},
      {"NOT Amount < > 3", "NOT Amount < > 3"},
      {"CAST(Amount AS VARCHAR(10)) = 'a'", "CAST(Amount,VARCHAR(10)) = 'a'"},
      {"EXTRACT(YEAR FROM D) = 2010", "EXTRACT(YEAR,D) = 2010"},
      {"SUBSTRING(Name FROM 2 FOR 3) = 'a'", "SUBSTRING(Name,2,3) = 'a'"},
      {"-Amount > 1", "-Amount > 1"},
  };
  for (auto& c : cases) EXPECT_EQ(ExpressionText(Verified(c.text, r).get()), c.rendered) << c.text;
  EXPECT_EQ(ExpressionText(nullptr), "");
}

TEST(ExprTree, PrefixPatterns) {
  struct Case {
    const char* pattern;
    char escape;
    bool prefix;
  } cases[] = {{"Sm*", 0, true},   {"*", 0, true},       {"***", 0, true},     {"", 0, false},
               {"*Sm", 0, false},  {"S*m*", 0, false},   {"Sm", 0, false},     {"Sm**", 0, true},
               {"Sm\\*", '\\', false}, {"Sm\\**", '\\', true}, {"S\\*m*", '\\', true}};
  for (auto& c : cases) EXPECT_EQ(IsPrefixPattern(c.pattern, '*', c.escape), c.prefix) << c.pattern;
}

}  // namespace
}  // namespace kdb

namespace kdb {
namespace {

// The empty third argument in the dump is the one the verifier adds. With Qty 1, NULLIF returns 1,
// which equals TRUE; with Qty 0 it returns NULL, and the filter rejects the record.
TEST(ExprTree, BooleanNullIfAtTheRootKeepsItsComparisonArgument) {
  FakeRecord r = Table();
  auto b = Build("NULLIF(Qty, 0)", r);
  EXPECT_EQ(Dump(b.tree.get()), "EQ(NULLIF(Qty,0,),TRUE)");
  r.SetInt("Qty", 1);
  EXPECT_TRUE(Passes(*b.exec, r));
  r.SetInt("Qty", 0);
  EXPECT_FALSE(Passes(*b.exec, r));
}

}  // namespace
}  // namespace kdb
