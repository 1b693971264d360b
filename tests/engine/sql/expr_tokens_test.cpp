/*
 * Checks how TKDBExprParser cuts filter text into tokens, covering their codes, literal text,
 * unquoted values and positions, and how TKDBExprToken sizes its buffer and presents its type.
 * Scan runs a parser to the end of a text and copies out each token, and Codes turns that list
 * into one string that a table of cases can compare. Scanning errors come out as exceptions, whose
 * message ErrorOf returns for comparison. The last test feeds random text through scanner and
 * parser together.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/sql/kdb_expr_parser.h"
#include "tests/engine/sql/expr_test_util.h"
#include "tests/support/kdb_test_seed.h"

namespace kdb {
namespace {

using test::ErrorOf;

// The parser exposes just its current token, so each one is copied before NextToken moves on.
// literal keeps the quotes as written, value has them undone.
struct Scanned {
  int code;
  std::string literal;
  std::string value;
};

// An unterminated quote, bracket or comment throws out of the loop, so a caller gets either the
// full token list or the exception. FErrorContext supplies the words that precede the position in
// the message.
std::vector<Scanned> Scan(const std::string& text) {
  TKDBExprParser p;
  p.FErrorCode = kErrFilter;
  p.FErrorContext = "filter expression";
  p.SetExpression(text, 1, 1);
  std::vector<Scanned> out;
  while (p.NextToken() != 0) out.push_back({p.Token(), p.TokenLiteralString(), p.TokenAsString()});
  return out;
}

// Each token is followed by a space, so every expected string ends in one: "12+5" gives "6:12 43:+
// 6:5 ".
std::string Codes(const std::string& text) {
  std::string s;
  for (auto& t : Scan(text)) s += std::to_string(t.code) + ":" + t.literal + " ";
  return s;
}

// Punctuation is reported as its own ASCII code, so <> arrives as two tokens, 60 and 62. A sign
// belongs to a number only after an exponent letter: 12E+5 is one token, 12-3 is three. A number
// with a digit in front keeps later points, so 1.2.3 stays whole while .5.5 splits in two.
TEST(ExprTokens, ScansCommentsNumbersNamesAndPunctuation) {
  struct Case {
    const char* text;
    const char* codes;
  } cases[] = {
      {"abc--x", "1:abc "},
      {"a/*x*/b", "1:a 1:b "},
      {"a /* line\n two */ b", "1:a 1:b "},
      {"12E+5", "7:12E+5 "},
      {"12+5", "6:12 43:+ 6:5 "},
      {"12-3", "6:12 45:- 6:3 "},
      {"1.2.3", "7:1.2.3 "},
      {".5", "7:.5 "},
      {"5.", "7:5. "},
      {".5.5", "7:.5 7:.5 "},
      {"1e5 2E-3", "7:1e5 7:2E-3 "},
      {"#", "5:# "},
      {"#65", "5:#65 "},
      {"x!$@y _a \xE9t\xE9", "1:x!$@y 1:_a 1:\xE9t\xE9 "},
      {"a<>b", "1:a 60:< 62:> 1:b "},
      {"(?,*)|", "40:( 63:? 44:, 42:* 41:) 124:| "},
      // A number written directly before a keyword stays the number.
      {"1ELSE 2END 3e", "6:1 1:ELSE 6:2 1:END 6:3 1:e "},
      {"[a b] \"AND\" 'x'", "2:[a b] 4:\"AND\" 3:'x' "},
  };
  for (auto& c : cases) EXPECT_EQ(Codes(c.text), c.codes) << c.text;
}

// A doubled single quote shrinks to one in all three quoting forms, not just between single
// quotes. Blanks inside brackets belong to the name and are kept.
TEST(ExprTokens, TokenValueUndoesQuoting) {
  auto t = Scan("'it''s' [ a b ] \"x\"\"y''z\" [a''b]");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].value, "it's");
  EXPECT_EQ(t[1].value, " a b ");
  EXPECT_EQ(t[2].value, "x\"y'z");
  EXPECT_EQ(t[3].value, "a'b");
}

TEST(ExprTokens, KeywordInBracketsOrQuotesIsNeverTheKeyword) {
  TKDBExprParser p;
  for (const char* text : {"[AND]", "\"AND\"", "'AND'"}) {
    p.SetExpression(text);
    p.NextToken();
    EXPECT_FALSE(p.CheckTokenSymbol("AND")) << text;
  }
  p.SetExpression("and");
  p.NextToken();
  EXPECT_TRUE(p.CheckTokenSymbol("AND"));
}

TEST(ExprTokens, CountsLinesAndColumns) {
  TKDBExprParser p;
  p.SetExpression("a\r\n\rb\n  c", 1, 1);
  p.NextToken();
  EXPECT_EQ(p.CurLine(), 1);
  EXPECT_EQ(p.CurColumn(), 1);
  p.NextToken();
  EXPECT_EQ(p.TokenLiteralString(), "b");
  EXPECT_EQ(p.CurLine(), 3);
  EXPECT_EQ(p.CurColumn(), 1);
  p.NextToken();
  EXPECT_EQ(p.CurLine(), 4);
  EXPECT_EQ(p.CurColumn(), 3);
  // The first line counts from the offset given; later lines from 1.
  p.SetExpression("  x\ny", 5, 10);
  p.NextToken();
  EXPECT_EQ(p.CurLine(), 5);
  // Start column 10 plus the two leading blanks gives 12.
  EXPECT_EQ(p.CurColumn(), 12);
  p.NextToken();
  EXPECT_EQ(p.CurLine(), 6);
  EXPECT_EQ(p.CurColumn(), 1);
}

// Quoted and bracketed texts lose their last character in the message, so 'abc is reported as 'ab,
// while an open comment is reported whole. A line break ends a double-quoted text, which is why y
// is missing from the second message.
TEST(ExprTokens, UnterminatedTextsReportTheirTextWithoutTheLastCharacter) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"x = 'abc", "Expected ' but instead found 'ab in filter expression @1:5"},
      {"x = \"abc\ny", "Expected \" but instead found \"ab in filter expression @1:5"},
      {"[abc", "Expected ] but instead found [ab in filter expression @1:1"},
      // A comment never closed is placed where it opens, on whatever line.
      {"a /* never closed", "Expected / but instead found /* never closed in filter expression @1:3"},
      {"a\n  /* never\nclosed", "Expected / but instead found /* never\nclosed in filter expression @2:3"},
      {"/* x", "Expected / but instead found /* x in filter expression @1:1"},
  };
  for (auto& c : cases) EXPECT_EQ(ErrorOf([&] { Scan(c.text); }), c.error) << c.text;
}

TEST(ExprTokens, ValueBufferFollowsTheSizingRule) {
  TKDBExprToken t;
  EXPECT_EQ(t.ValueBufferSize(), 1024);
  t.SetDataSize(100);
  EXPECT_EQ(t.ValueBufferSize(), 1024);
  t.SetDataSize(2000);
  EXPECT_EQ(t.ValueBufferSize(), 2000);
  // A buffer above 1024 bytes is not shrunk while the new size is still above 1024, so 2000 stays.
  // The calls depend on each other and cannot be reordered.
  t.SetDataSize(1500);
  EXPECT_EQ(t.ValueBufferSize(), 2000);
  t.SetDataSize(100);
  EXPECT_EQ(t.ValueBufferSize(), 1024);
  t.SetDataSize(0);
  EXPECT_EQ(t.ValueBufferSize(), 0);
}

// The limit is 512 characters; the reported size of 513 includes the terminator. One character
// more and the field is presented as a memo, whose size is 8 whatever the text length.
TEST(ExprTokens, FieldViewPresentsLongStringsAsMemo) {
  TKDBExprToken t;
  t.FDataType = kDataString;
  t.SetStringValue(std::string(512, 'x'));
  EXPECT_EQ(t.GetFieldDataType(), kDataString);
  EXPECT_EQ(t.GetFieldDataSize(), 513);
  t.SetStringValue(std::string(513, 'x'));
  EXPECT_EQ(t.GetFieldDataType(), kDataBlob);
  EXPECT_EQ(t.GetFieldSubType(), kSubMemo);
  EXPECT_EQ(t.GetFieldDataSize(), 8);
}

// Arbitrary text, including control bytes and unbalanced quotes, must end in a
// tree or in an expression error, never in a crash or a hang.
TEST(ExprTokens, RandomTextNeverCrashesOrHangs) {
  const kdbtest::TestSeed seed(12345);
  std::mt19937 rng(seed);
  // The literal is split after \xff because a hex escape takes in all hex digits that follow, and
  // the next character is an E.
  const std::string alphabet =
      "abcXYZ019_.,;:()[]'\"#*+-/<>=?|!$@ \t\r\n\x01\x7f\x80\xff"
      "E e ANDORNOTLIKEINISNULLBETWEENCASEWHENTHENELSEENDCASTASCHAR(SUBSTRING(IF(";
  const char* words[] = {"AND ", "OR ", "NOT ", "LIKE ", "IN (", "IS NULL ", "BETWEEN ", "CASE ", "WHEN ",
                         "THEN ", "ELSE ", "END ", "CAST(", " AS ", "CHAR(", "SUBSTRING(", "IF(", "TRIM(",
                         "EXTRACT(", "COUNT(*)", "--", "/*", "*/", "'", "\"", "[", "]", "#", "1E", "1.2.",
                         "SELECT ", "?", "t.", "COALESCE(", "ROUND(", "RAND(RANGE "};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int len = int(rng() % 40);
    for (int i = 0; i < len; ++i) {
      // One step in three adds a whole word, so that the text gets past the scanner into keyword
      // and function parsing.
      if (rng() % 3 == 0)
        text += words[rng() % (sizeof(words) / sizeof(words[0]))];
      else
        text += alphabet[rng() % alphabet.size()];
    }
    TKDBExprParser p;
    p.FErrorCode = kErrSQLParse;
    p.FErrorContext = "SELECT SQL statement";
    // Sets the six lowest option bits. Odd rounds parse with all of them, even rounds with the
    // extended predicates alone.
    const TKDBParseOptions all = 0x3f;
    try {
      p.SetExpression(text);
      p.NextToken();
      auto tree = p.ParseExpression1(round % 2 ? all : ParseOpt(pmAllowExtPredicates));
      ASSERT_NE(tree, nullptr);
    } catch (const std::exception& e) {
      ExprErrorDetail d;
      // An exception of another kind, such as one from the standard library, fails here, and the
      // assertion ends the test at the first such text.
      ASSERT_TRUE(GetExprErrorDetail(e, d)) << "text: " << text << " -> " << e.what();
    }
  }
}

}  // namespace
}  // namespace kdb
