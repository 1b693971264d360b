// INSERT ... SELECT and conditions with sub-selects, run as the query
// component runs them.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include "tests/engine/sql/statement_shop.h"
#include "tests/support/kdb_test_seed.h"

namespace kdb {
namespace {

using kdbtest::StatementShop;
using Strings = std::vector<std::string>;

// Drives SQL text through a shop fixture on a database and compares the affected-row count, the
// error text and the rows left with expected ones. The fixed tables here hold a NULL kind and a
// NULL qty, so that the tests can show NULL matching NULL in a sub-select. Tests that change
// garments or kinds build their own shop, because expected rows depend on the starting rows. The
// wider tests compute their answers in C++ beside the inserts, with a std::set as the reference,
// and collect matching ids through a scratch table named hits.
struct GarmentShop : StatementShop {
  GarmentShop() {
    Run("CREATE TABLE garments (code INTEGER, kind VARCHAR(10), price DECIMAL(8,2), qty SMALLINT, PRIMARY KEY (code))");
    Run("CREATE TABLE kinds (kind VARCHAR(10), active BOOLEAN)");
    const char* rows[] = {"(1, 'shirt', 2.50, 3)", "(2, 'coat', 9.00, 1)", "(3, 'shirt', 2.75, NULL)",
                          "(4, 'suit', 12.00, 2)", "(5, NULL, 1.00, 7)"};
    for (const char* r : rows) Run(std::string("INSERT INTO garments VALUES ") + r);
    Run("INSERT INTO kinds VALUES ('shirt', TRUE)");
    Run("INSERT INTO kinds VALUES ('suit', FALSE)");
    Run("INSERT INTO kinds VALUES (NULL, TRUE)");
  }
};

TEST(SubQueryStatements, InsertSelectCopiesTheRowsOfItsQuery) {
  GarmentShop shop;
  // The columns differ from garments on purpose: kind holds four characters, so 'shirt' arrives as
  // 'shir', and the decimal price becomes a float that prints as 2.5 instead of 2.50.
  shop.Run("CREATE TABLE cheap (code INTEGER, kind VARCHAR(4), price FLOAT)");
  EXPECT_EQ(shop.Execute("INSERT INTO cheap SELECT code, kind, price FROM garments WHERE price < 5"), 3);
  // The column list is in another order than the table, so values must go by name: row 4 gives
  // price 12.00 * 2 = 24 and code 104, and the unlisted kind becomes NULL.
  EXPECT_EQ(shop.Execute("INSERT INTO cheap (price, code) SELECT price * 2, code + 100 FROM garments WHERE code = 4"),
            1);
  EXPECT_EQ(shop.Rows("cheap"), (Strings{"1|shir|2.5", "3|shir|2.75", "5|NULL|1", "104|NULL|24"}));
  // An empty result is no error, only a count of 0.
  EXPECT_EQ(shop.Execute("INSERT INTO cheap SELECT code, kind, price FROM garments WHERE code > 99"), 0);
}

TEST(SubQueryStatements, InsertingATableIntoItselfCopiesEachRowOnce) {
  GarmentShop shop;
  // Source and target are the same table. The query must not meet the rows being added, or the
  // count would go past 3 and the copying could feed itself.
  EXPECT_EQ(shop.Execute("INSERT INTO kinds SELECT * FROM kinds"), 3);
  EXPECT_EQ(shop.Rows("kinds"), (Strings{"shirt|True", "suit|False", "NULL|True", "shirt|True", "suit|False",
                                         "NULL|True"}));
}

TEST(SubQueryStatements, InsertSelectChecksColumnsAndValues) {
  GarmentShop shop;
  shop.Run("CREATE TABLE narrow (code SMALLINT, n INTEGER)");
  // One value for two columns, and below it two values for one listed column: both directions of
  // the mismatch give the same message.
  EXPECT_EQ(shop.ExecuteErrorOf("INSERT INTO narrow SELECT code FROM garments"),
            "11949: The number of columns must match match the number of values in INSERT SQL statement");
  EXPECT_EQ(shop.ExecuteErrorOf("INSERT INTO narrow (code) SELECT code, qty FROM garments"),
            "11949: The number of columns must match match the number of values in INSERT SQL statement");
  // Text going into a SMALLINT is refused by type. Only the first 17 characters are compared,
  // which leaves the rest of the message free to change.
  EXPECT_EQ(shop.ExecuteErrorOf("INSERT INTO narrow SELECT kind, qty FROM garments").substr(0, 17),
            "11949: Expected N");
  // A value out of the column's range stops the statement; the rows before
  // it go back with the statement's transaction.
  EXPECT_EQ(shop.ExecuteErrorOf("INSERT INTO narrow SELECT qty, code * 20000 FROM garments"), "");
  EXPECT_EQ(shop.Rows("narrow").size(), 5u);
  // Code 1 gives 20000, which fits a SMALLINT, and code 2 gives 40000, which is over 32767. So one
  // good row comes before the failure, and the size staying at 5 below shows that it was taken
  // back.
  const std::string error = shop.ExecuteErrorOf("INSERT INTO narrow SELECT code * 20000, qty FROM garments");
  const std::string head = "11950: Internal error: type mismatch between column code and constant value ";
  EXPECT_EQ(error.substr(0, head.size()), head);
  EXPECT_EQ(shop.Rows("narrow").size(), 5u);
}

TEST(SubQueryStatements, WhereConditionsWithSubSelects) {
  // Some cases select from garments while deleting from it, so the list must be the one from
  // before the first delete. In "code IN (SELECT qty ...)" code 3 matches only through row 1's qty
  // of 3, and row 1 is itself deleted because row 2 has qty 1.
  struct Case {
    const char* sql;
    int32_t rows;
    Strings codes;  // left in garments
  } cases[] = {
      // NULL = NULL holds under the engine's rules: the NULL kind is in the list.
      {"DELETE FROM garments WHERE kind IN (SELECT kind FROM kinds WHERE active)", 3, {"2", "4"}},
      {"DELETE FROM garments WHERE kind NOT IN (SELECT kind FROM kinds)", 1, {"1", "3", "4", "5"}},
      {"DELETE FROM garments WHERE code < 3 AND kind IN (SELECT kind FROM kinds WHERE kind = 'shirt')", 1,
       {"2", "3", "4", "5"}},
      {"DELETE FROM garments WHERE kind IN (SELECT kind FROM kinds WHERE kind = 'none')", 0,
       {"1", "2", "3", "4", "5"}},
      {"DELETE FROM garments WHERE kind NOT IN (SELECT kind FROM kinds WHERE kind = 'none')", 5, {}},
      // Whole numbers of another width, a NULL among them and a NULL tested.
      {"DELETE FROM garments WHERE code IN (SELECT qty FROM garments)", 3, {"4", "5"}},
      {"DELETE FROM garments WHERE qty NOT IN (SELECT code FROM garments WHERE code > 2)", 4, {"1"}},
      {"DELETE FROM garments WHERE qty IN (SELECT qty FROM garments WHERE code > 2)", 3, {"1", "2"}},
      // Whole numbers against fractions: 5 = 5.0, 2 = 2.0.
      {"DELETE FROM garments WHERE code IN (SELECT price * 2 FROM garments)", 2, {"1", "3", "4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // A fresh shop for each case, since the statement deletes from garments.
    GarmentShop shop;
    EXPECT_EQ(shop.Execute(c.sql), c.rows);
    Strings codes;
    // The code is the first column, so the text before the first '|' is enough. The codes are
    // compared unsorted, in the order in which Rows gives them.
    for (const std::string& row : shop.Rows("garments")) codes.push_back(row.substr(0, row.find('|')));
    EXPECT_EQ(codes, c.codes);
  }
  GarmentShop shop;
  // Only 'suit' is inactive, so one garment, code 4, is changed. It is the fourth row, hence index
  // 3 below, and its other columns must stay as they were.
  EXPECT_EQ(shop.Execute("UPDATE garments SET qty = 0 WHERE kind IN (SELECT kind FROM kinds WHERE NOT active)"), 1);
  EXPECT_EQ(shop.Rows("garments")[3], "4|suit|12.00|0");
}

// IN and NOT IN over columns of text, dates, timestamps, times, fractions,
// decimals and booleans answer as "=" does, NULL equal to NULL only.
TEST(SubQueryStatements, InOverEveryKindOfColumnAnswersAsEqualsDoes) {
  StatementShop shop;
  shop.Run("CREATE TABLE v (id INTEGER, s VARCHAR(10), d DATE, ts TIMESTAMP, tm TIME, f FLOAT, c DECIMAL(8,2), "
           "b BOOLEAN, PRIMARY KEY (id))");
  shop.Run("CREATE TABLE w (s VARCHAR(10), d DATE, ts TIMESTAMP, tm TIME, f FLOAT, c DECIMAL(8,2), b BOOLEAN)");
  const char* vRows[] = {
      "(1, 'shirt', '2024-01-02', '2024-01-02 00:00:00', '10:00:00', 1.5, 2.50, TRUE)",
      "(2, 'Shirt', '2024-01-03', '2024-01-02 10:30:00', '11:00:00', 0.0, 3.00, FALSE)",
      "(3, 'coats', '2024-02-01', '2024-02-01 00:00:00', '12:00:00', -2.25, 9.99, TRUE)",
      "(4, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"};
  for (const char* r : vRows) shop.Run(std::string("INSERT INTO v VALUES ") + r);
  // The timestamp has the date of v's row 1 but the time of row 2, so only row 2 may match; a
  // comparison by date alone would wrongly take row 1 as well.
  shop.Run("INSERT INTO w VALUES ('shirt', '2024-01-02', '2024-01-02 10:30:00', '10:00:00', "
           "1.5, 3.0, TRUE)");
  // 'coat' is a prefix of v's 'coats' and must not match it.
  shop.Run("INSERT INTO w VALUES ('coat', '2024-02-01', '2024-02-01 00:00:00', '11:00:00', "
           "-0.0, 9.99, NULL)");
  // This row lets id 4, which is NULL in the tested columns, be found by IN and left out by NOT
  // IN.
  shop.Run("INSERT INTO w VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  struct Case {
    const char* column;
    Strings in;  // ids whose value is in w's column
  } cases[] = {
      {"s", {"1", "4"}},        // case counts
      {"d", {"1", "3", "4"}},
      {"ts", {"2", "3", "4"}},
      {"tm", {"1", "2", "4"}},
      {"f", {"1", "2", "4"}},   // 0.0 = -0.0
      {"c", {"2", "3", "4"}},   // 3.00 = 3.0
      {"b", {"1", "3", "4"}},
  };
  // Execute reports only a count, so the matching ids are caught in a table and read back. The
  // table is dropped before returning because the next call creates it under the same name.
  auto ids = [&](const std::string& where) {
    shop.Run("CREATE TABLE hits (id INTEGER)");
    shop.Execute("INSERT INTO hits SELECT id FROM v WHERE " + where);
    Strings out = shop.Rows("hits");
    shop.Run("DROP TABLE hits");
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    const std::string col = c.column;
    EXPECT_EQ(ids(col + " IN (SELECT " + col + " FROM w)"), c.in);
    Strings out;
    // NOT IN must give exactly the ids that IN leaves out, so the expected list is derived from
    // the other one: for "s", {"1", "4"} gives {"2", "3"}.
    for (const char* id : {"1", "2", "3", "4"})
      if (std::find(c.in.begin(), c.in.end(), id) == c.in.end()) out.push_back(id);
    EXPECT_EQ(ids(col + " NOT IN (SELECT " + col + " FROM w)"), out);
  }
  // A date against a column of timestamps: equal at its midnight.
  EXPECT_EQ(ids("d IN (SELECT ts FROM w)"), (Strings{"3", "4"}));
}

// Many texts with repeats, in both tables, some differing only by case:
// IN and NOT IN over a text sub-select answer as a lookup of the exact text
// does (case counts), whatever the set's collisions and repeats.
TEST(SubQueryStatements, TextInOverManyRepeatedValuesAnswersAsALookup) {
  kdbtest::TestSeed seed(62);
  std::mt19937 random(seed);
  // One to six letters out of five. Short texts are few (5 of one letter, 25 of two), so 1500
  // draws repeat them often, while six letters allow 15625 and mostly miss. Having both cases in
  // the alphabet gives pairs such as "ab" and "Ab".
  const auto text = [&] {
    std::string s;
    for (int n = 1 + int(random() % 6); n > 0; --n) s += "abcAB"[random() % 5];
    return s;
  };
  StatementShop shop;
  shop.Run("CREATE TABLE v (id INTEGER, s VARCHAR(10), PRIMARY KEY (id))");
  shop.Run("CREATE TABLE w (s VARCHAR(10))");
  // The reference answer: std::set compares exact characters, which is the rule the engine has to
  // match.
  std::set<std::string> held;
  for (int i = 0; i < 1500; ++i) {
    const std::string s = text();
    held.insert(s);
    shop.Run("INSERT INTO w VALUES ('" + s + "')");
  }
  Strings in, out;
  for (int id = 1; id <= 400; ++id) {
    const std::string s = text();
    shop.Run("INSERT INTO v VALUES (" + std::to_string(id) + ", '" + s + "')");
    (held.count(s) != 0 ? in : out).push_back(std::to_string(id));
  }
  // Ids are sorted as text, "10" before "2". That is fine as long as the rows read back are sorted
  // the same way.
  std::sort(in.begin(), in.end());
  std::sort(out.begin(), out.end());
  // With one side empty, an engine that answers the same for every row could pass.
  ASSERT_FALSE(in.empty());
  ASSERT_FALSE(out.empty());
  for (const bool negated : {false, true}) {
    SCOPED_TRACE(negated ? "NOT IN" : "IN");
    shop.Run("CREATE TABLE hits (id INTEGER)");
    shop.Execute(std::string("INSERT INTO hits SELECT id FROM v WHERE s ") + (negated ? "NOT IN" : "IN") +
                 " (SELECT s FROM w)");
    Strings got = shop.Rows("hits");
    shop.Run("DROP TABLE hits");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, negated ? out : in);
  }
}

// Whole numbers close together (record numbers, keys) and far apart (the
// extremes of the widest type, strides, negatives), with repeats: IN and
// NOT IN over a sub-select of them answer as a lookup of the number does,
// NULL found only by NULL.
TEST(SubQueryStatements, WholeNumberInOverCloseAndFarValuesAnswersAsALookup) {
  kdbtest::TestSeed seed(85);
  // The 64-bit generator is shared by reference between both number lambdas, so the second case
  // continues the sequence where the first stopped.
  std::mt19937_64 random(seed);
  constexpr int64_t kLow = std::numeric_limits<int64_t>::min(), kHigh = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* name;
    std::function<int64_t()> number;
  } cases[] = {
      {"close together", [&] { return int64_t(random() % 3000) - 500; }},
      {"far apart", [&] {
         // With both extremes present, the distance from lowest to highest does not fit an
         // int64_t, so nothing may rely on last minus first.
         switch (random() % 4) {
           case 0: return kLow + int64_t(random() % 3);
           case 1: return kHigh - int64_t(random() % 3);
           // Steps of 2^30, from 0 up to 49 * 2^30, which leave wide gaps between neighbours.
           case 2: return int64_t(random() % 50) * 1024 * 1024 * 1024;
           default: return -int64_t(random() % 2000);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatementShop shop;
    shop.Run("CREATE TABLE v (id INTEGER, n LARGEINT, PRIMARY KEY (id))");
    shop.Run("CREATE TABLE w (n LARGEINT)");
    std::set<int64_t> held;
    for (int i = 0; i < 1200; ++i) {
      const int64_t n = c.number();
      held.insert(n);
      shop.Run("INSERT INTO w VALUES (" + std::to_string(n) + ")");
    }
    Strings in, out;
    for (int id = 1; id <= 400; ++id) {
      // The ends of the set, and just past them, are asked too.
      const int64_t first = *held.begin(), last = *held.rbegin();
      // Ids 1 and 2 must be found, and ids 3 and 4 must miss, lying just outside the held range.
      // Where an end is already the type's extreme, stepping past it would overflow, so an
      // ordinary number is drawn instead.
      const int64_t n = id == 1                       ? first
                        : id == 2                     ? last
                        : id == 3 && first != kLow    ? first - 1
                        : id == 4 && last != kHigh    ? last + 1
                                                      : c.number();
      shop.Run("INSERT INTO v VALUES (" + std::to_string(id) + ", " + std::to_string(n) + ")");
      (held.count(n) != 0 ? in : out).push_back(std::to_string(id));
    }
    // A NULL tested: not in a column without NULL, in one with it.
    shop.Run("INSERT INTO v VALUES (401, NULL)");
    // With no NULL in w yet, the NULL row belongs to NOT IN.
    out.push_back("401");
    std::sort(in.begin(), in.end());
    std::sort(out.begin(), out.end());
    ASSERT_FALSE(in.empty());
    ASSERT_FALSE(out.empty());
    auto ids = [&](const std::string& where) {
      shop.Run("CREATE TABLE hits (id INTEGER)");
      shop.Execute("INSERT INTO hits SELECT id FROM v WHERE " + where);
      Strings got = shop.Rows("hits");
      shop.Run("DROP TABLE hits");
      std::sort(got.begin(), got.end());
      return got;
    };
    EXPECT_EQ(ids("n IN (SELECT n FROM w)"), in);
    EXPECT_EQ(ids("n NOT IN (SELECT n FROM w)"), out);
    // One NULL in w may move only id 401 from one answer to the other; the numbers must answer as
    // before.
    shop.Run("INSERT INTO w VALUES (NULL)");
    in.push_back("401");
    out.erase(std::find(out.begin(), out.end(), "401"));
    // Sorting again is needed because "401" was appended and texts such as "41" come after it. The
    // erase above leaves out in order.
    std::sort(in.begin(), in.end());
    EXPECT_EQ(ids("n IN (SELECT n FROM w)"), in);
    EXPECT_EQ(ids("n NOT IN (SELECT n FROM w)"), out);
    // The same sub-select asked by DELETE, as the start-up clean-up asks it.
    EXPECT_EQ(shop.Execute("DELETE FROM v WHERE n NOT IN (SELECT n FROM w)"), int32_t(out.size()));
    Strings left;
    for (const std::string& row : shop.Rows("v")) left.push_back(row.substr(0, row.find('|')));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, in);
  }
}

TEST(SubQueryStatements, TheStatementsEventsReachTheRunningStatement) {
  GarmentShop shop;
  std::unique_ptr<TKDBStatementHandle> s = StatementFactory()(*shop.db);
  s->PrepareStatement("INSERT INTO kinds SELECT kind, active FROM kinds", 1, 1);
  std::vector<int32_t> seen;
  // Asks to stop at the first report. The handler has to be set before ExecuteStatement runs, and
  // seen must outlive that call because it is captured by reference.
  s->OnAbortProgress = [&](int32_t percent, bool& abort) {
    seen.push_back(percent);
    abort = true;
  };
  TKDBCursor* result = nullptr;
  s->ExecuteStatement(result, 0, nullptr, nullptr, false);
  EXPECT_EQ(s->RowsAffected, 0);
  // Shows that the handler really ran; the zero count and the three unchanged rows then come from
  // the abort.
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(shop.Rows("kinds").size(), 3u);
}

}  // namespace
}  // namespace kdb
