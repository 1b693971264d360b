/*
 * Builds expression texts with a seeded recursive generator and runs 20000 of them against one
 * fake record whose columns cover ten data types. Column names in the texts resolve through the
 * record's Verify, and its Fetch later supplies values both to the execution copy and to the tree
 * it was built from. A round counts as evaluated only when it reaches its end without an
 * exception, and an exception is accepted only if expression error detail can be read from it.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/lib/kdb_locale.h"
#include "engine/sql/kdb_expr_tree.h"
#include "tests/engine/sql/expr_fake_record.h"
#include "tests/engine/sql/expr_test_util.h"
#include "tests/support/kdb_test_seed.h"

namespace kdb {
namespace {

using test::FakeRecord;

// Random expressions built from the language's own pieces go through the
// whole pipeline (parse, verify, execution copy, evaluate): each must end in a
// value or in an engine error, never in a crash, a hang or a foreign exception.
TEST(ExprFuzz, RandomExpressionsThroughThePipelineEndInAValueOrAnEngineError) {
  FakeRecord record;
  record.Add("a", kDataInteger, 4);
  record.Add("s", kDataString, 21);
  record.Add("d", kDataDate, 4);
  record.Add("t", kDataTime, 4);
  record.Add("ts", kDataTimestamp, 8);
  record.Add("f", kDataFloat, 8);
  record.Add("b", kDataBoolean, 2);
  record.Add("n", kDataSmallInt, 2);
  record.Add("m", kDataBlob, 8, kSubMemo);
  record.Add("c", kDataBCD, 34, 0, 2);
  record.SetInt("a", 7);
  record.SetString("s", "Smith");
  record.SetInt("d", 733072);
  record.SetInt("t", 3600000);
  // ts holds d's value 733072 multiplied by 86400000, the milliseconds in a day, so both columns
  // carry the same day.
  record.SetFloat("ts", 733072.0 * 86400000.0);
  record.SetFloat("f", -2.5);
  record.SetInt("b", 1);
  record.SetNull("n");
  record.SetBytes("m", {'m', 'e', 'm', 'o', 0});
  record.SetBytes("c", std::vector<uint8_t>(34));

  const char* operands[] = {"a", "s", "d", "t", "ts", "f", "b", "n", "m", "c", "1", "0", "-3", "2.5", "'x'",
                            "'2010-01-01'", "'10:00'", "''", "NULL", "TRUE", "#65", "2147483648", "1E300"};
  const char* binary[] = {" + ", " - ", " * ", " / ", " MOD ", " = ", " <> ", " < ", " >= ", " AND ", " OR ",
                          " || "};
  const char* functions[] = {"UPPER(", "LOWER(", "LENGTH(", "ABS(", "ROUND(", "SQRT(", "FLOOR(", "SIGN(",
                             "LTRIM(", "EXTRACT(WEEK FROM ", "YEARSFROMMSECS(", "CAST(", "COALESCE(", "LOG(",
                             "SUBSTRING(", "LEFT(", "REPEAT(", "POSITION(", "IF(", "NULLIF(", "TRUNC(", "EXP("};
  const kdbtest::TestSeed seed(2024);
  std::mt19937 rng(seed);
  // A std::function is used because the body calls itself by name, which a lambda held in an auto
  // variable cannot do.
  std::function<std::string(int)> expr = [&](int depth) -> std::string {
    // From depth 4 on only operands are picked, which ends the recursion; at lower depths picks 0
    // and 1 out of six also end a branch.
    const int pick = depth > 3 ? 0 : int(rng() % 6);
    switch (pick) {
      case 0: case 1:
        return operands[rng() % std::size(operands)];
      case 2:
        return expr(depth + 1) + binary[rng() % std::size(binary)] + expr(depth + 1);
      case 3: {
        std::string f = functions[rng() % std::size(functions)];
        std::string body = expr(depth + 1);
        if (f == "CAST(") return f + body + " AS " + (rng() % 2 ? "VARCHAR(5))" : "INTEGER)");
        if (f == "SUBSTRING(") return f + body + " FROM " + expr(depth + 1) + ")";
        if (f == "LEFT(" || f == "REPEAT(") return f + body + " FOR " + expr(depth + 1) + ")";
        if (f == "POSITION(") return f + body + " IN " + expr(depth + 1) + ")";
        if (f == "IF(") return f + body + " THEN " + expr(depth + 1) + " ELSE " + expr(depth + 1) + ")";
        if (f == "NULLIF(" || f == "COALESCE(") return f + body + ", " + expr(depth + 1) + ")";
        // The remaining functions close after one argument; EXTRACT fits here because its table
        // entry already ends in WEEK FROM.
        return f + body + ")";
      }
      case 4:
        return "(" + expr(depth + 1) + ")";
      default:
        return expr(depth + 1) + (rng() % 2 ? " LIKE 'S%'" : " IN (1, 'a', NULL)");
    }
  };
  int evaluated = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = expr(0);
    try {
      TKDBExprParser p;
      p.FErrorCode = kErrFilter;
      p.FErrorContext = "filter expression";
      p.SetExpression(text);
      p.NextToken();
      auto tree = p.ParseExpression1(ParseOpt(pmAllowExtPredicates));
      TKDBExprVerifier v;
      v.ErrorCode = kErrFilter;
      v.ErrorContext = "filter expression";
      v.OnVerifyField = [&](TKDBExprToken& t) { return record.Verify(t); };
      // Together with round % 3 below, six consecutive rounds cover all four combinations of the
      // two switches: round 0 sets both, round 2 only this one, round 3 only the other and round 1
      // neither.
      v.VerifyExpression(*tree, round % 2 == 0, true, false);
      auto onField = [&](const uint8_t*, TKDBExprToken& t) { record.Fetch(t); };
      auto exec = BuildExecutionTree(*tree, kLocaleEnglishUSA, round % 3 == 0, false, onField);
      // The column callback ignores its buffer argument and reads the fake record, so null can
      // stand for the row. When no execution tree comes back, only the original tree is evaluated.
      if (exec) EvaluateExpression(*exec, nullptr, kLocaleEnglishUSA, onField);
      EvaluateExpression(*tree, nullptr, 0, onField);
      ++evaluated;
    } catch (const std::exception& e) {
      ExprErrorDetail d;
      ASSERT_TRUE(GetExprErrorDetail(e, d)) << text << " -> " << e.what();
    }
  }
  EXPECT_GT(evaluated, 2000);  // the generator reaches evaluation, not only errors
}

}  // namespace
}  // namespace kdb
