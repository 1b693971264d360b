// Aggregates, GROUP BY, HAVING, TOP over groups, and UNION, INTERSECT and
// EXCEPT, each compared with the rows it must give in the result's order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_data_values.h"
#include "tests/engine/sql/sql_shop.h"

namespace kdbtest {
namespace {

// A value of any type the grouping produces, as text ("NULL" when blank).
std::string ValueText(kdb::TKDBCursor& c, uint16_t field, const uint8_t* rec) {
  const kdb::TKDBFieldDefinition& d = *c.GetFieldDefinition(field);
  if (d.DataType == kdb::kdbBlob) {
    auto* r = const_cast<uint8_t*>(rec);
    kdb::TKDBCursorBlobs& blobs = c.Blobs();
    blobs.OpenBlob(field, r, kdb::kdbBlobRead, true, false);
    const int32_t n = blobs.GetBlobSize(field, r, true);
    std::string s(size_t(std::max(n, 0)), '\0');
    if (n > 0) blobs.GetBlob(field, r, 0, reinterpret_cast<uint8_t*>(s.data()), n, true);
    blobs.FreeBlob(field, r, true, false);
    return n > 0 ? s : "NULL";
  }
  std::vector<uint8_t> buf(1024, 0);
  bool blank = true;
  c.GetField(field, rec, buf.data(), blank);
  if (blank) return "NULL";
  char text[64];
  switch (d.DataType) {
    case kdb::kdbSmallInt: return std::to_string(kdb::GetI16(buf.data()));
    case kdb::kdbInteger: return std::to_string(kdb::GetI32(buf.data()));
    case kdb::kdbLargeInt: return std::to_string(kdb::GetI64(buf.data()));
    case kdb::kdbFloat:
      std::snprintf(text, sizeof text, "%.8g", kdb::GetF64(buf.data()));
      return text;
    case kdb::kdbBCD:
      std::snprintf(text, sizeof text, "%.4f", double(kdb::BcdToCurrency(buf.data())) / 10000.0);
      return text;
    case kdb::kdbString: return std::string(reinterpret_cast<const char*>(buf.data()));
    default: return FieldText(c, field, rec);
  }
}

Rows AllRows(kdb::TKDBCursor& c) {
  Rows rows;
  std::vector<uint8_t> rec(c.RecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(rec.data()) == 0) {
    Row row;
    for (uint16_t f = 1; f <= c.FieldCount(); ++f)
      if (!c.GetFieldDefinition(f)->Hidden) row.push_back(ValueText(c, f, rec.data()));
    rows.push_back(row);
  }
  c.SetToBegin();
  return rows;
}

int CodeOf(const std::function<void()>& fn, std::string* message) {
  try {
    fn();
  } catch (const kdb::EKDBEngineError& e) {
    *message = e.ErrorMessage();
    return e.ErrorCode();
  }
  return 0;
}

// The shop plus small tables for the numeric aggregates and the set
// operations: a.x = 1, 1, 2; b.x = 1, 3; b2.x = 1, 1; s.x (SMALLINT) = 2, 7;
// num (g, i, f, m NUMERIC(10,2)).
struct GroupShop : SqlShop {
  GroupShop() {
    for (const char* sql :
         {"CREATE TABLE a (x INTEGER)", "CREATE TABLE b (x INTEGER)", "CREATE TABLE b2 (x INTEGER)",
          "CREATE TABLE s (x SMALLINT)", "CREATE TABLE num (g VARCHAR(5), i INTEGER, f FLOAT, m NUMERIC(10,2))",
          "CREATE TABLE e (x INTEGER)", "CREATE TABLE n (x INTEGER)", "CREATE INDEX ByX ON n (x)",
          "INSERT INTO n (x) VALUES (NULL)", "INSERT INTO n (x) VALUES (NULL)", "INSERT INTO a (x) VALUES (1)", "INSERT INTO a (x) VALUES (1)",
          "INSERT INTO a (x) VALUES (2)", "INSERT INTO b (x) VALUES (1)", "INSERT INTO b (x) VALUES (3)",
          "INSERT INTO b2 (x) VALUES (1)", "INSERT INTO b2 (x) VALUES (1)", "INSERT INTO s (x) VALUES (2)",
          "INSERT INTO s (x) VALUES (7)", "INSERT INTO num VALUES ('p', 1, 1.0, 1.25)",
          "INSERT INTO num VALUES ('p', 2, 2.0, 2.50)", "INSERT INTO num VALUES ('q', NULL, NULL, NULL)",
          "INSERT INTO num VALUES ('r', 5, 4.0, 0.01)", "INSERT INTO num VALUES ('r', 4, NULL, 0.02)",
          "INSERT INTO num VALUES ('r', 6, 1.0, 0.02)"})
      Execute(Prepare(sql));
  }
  // The rows of a statement; an engine error as one row holding its text.
  Rows Rows_(const std::string& sql) {
    try {
      return AllRows(*Execute(Prepare(sql)));
    } catch (const kdb::EKDBEngineError& e) {
      return {{std::to_string(e.ErrorCode()) + " " + e.ErrorMessage()}};
    }
  }
};

struct Case {
  const char* sql;
  Rows expected;
};

// ord: (OID CustID Amount) (10 1 100) (11 1 50) (12 2 70) (13 NULL 5) (14 9 30)
// cust: (ID Name City) (1 Adams Oslo) (2 Baker Rome) (3 Clark NULL) (4 Dunn Oslo)
TEST(SelectAggregates, AggregatesAndGroups) {
  GroupShop shop;
  const Case cases[] = {
      // One grouped row, with and without source rows.
      {"SELECT COUNT(*), SUM(Amount), MIN(Amount), MAX(Amount), AVG(Amount) FROM ord", {{"5", "255", "5", "100", "51"}}},
      {"SELECT COUNT(*), SUM(Amount), COUNT(Amount), MAX(Amount) FROM ord WHERE Amount > 1000",
       {{"0", "NULL", "0", "NULL"}}},
      {"SELECT COUNT(*), 'x' FROM cust", {{"4", "x"}}},
      {"SELECT COUNT(*) FROM ord", {{"5"}}},
      {"SELECT COUNT(*) FROM e", {{"0"}}},
      // MIN over NULLs only: NULL, with an index on the column (CustID) and without (City).
      {"SELECT MIN(CustID) FROM ord WHERE OID = 13", {{"NULL"}}},
      {"SELECT MIN(City), MAX(City) FROM cust WHERE ID = 3", {{"NULL", "NULL"}}},
      {"SELECT MIN(Name), MAX(Name) FROM cust", {{"Adams", "Dunn"}}},
      // Alone over an indexed column: read from the ends of the index.
      {"SELECT MIN(CustID) FROM ord", {{"1"}}},
      {"SELECT MAX(CustID) FROM ord", {{"9"}}},
      {"SELECT MIN(x) FROM n", {{"NULL"}}},
      {"SELECT MAX(x) FROM n", {{"NULL"}}},
      {"SELECT MIN(x) FROM e", {{"NULL"}}},
      // Groups in the order of the grouping columns, the NULL group first.
      {"SELECT CustID, COUNT(*), SUM(Amount) FROM ord GROUP BY CustID",
       {{"NULL", "1", "5"}, {"1", "2", "150"}, {"2", "1", "70"}, {"9", "1", "30"}}},
      {"SELECT City, COUNT(ID), COUNT(City) FROM cust GROUP BY City",
       {{"NULL", "1", "0"}, {"Oslo", "2", "2"}, {"Rome", "1", "1"}}},
      {"SELECT City, COUNT(*) FROM cust GROUP BY 1", {{"NULL", "1"}, {"Oslo", "2"}, {"Rome", "1"}}},
      {"SELECT CustID, COUNT(*) FROM ord WHERE Amount > 1000 GROUP BY CustID", {}},
      // A grouped join.
      {"SELECT c.Name, SUM(o.Amount) FROM cust c JOIN ord o ON c.ID = o.CustID GROUP BY c.Name",
       {{"Adams", "150"}, {"Baker", "70"}}},
      {"SELECT c.City, COUNT(o.OID) FROM cust c LEFT OUTER JOIN ord o ON c.ID = o.CustID GROUP BY c.City",
       {{"NULL", "0"}, {"Oslo", "2"}, {"Rome", "1"}}},
      // HAVING on finished groups; none qualifying gives no row.
      {"SELECT CustID, SUM(Amount) AS Total FROM ord GROUP BY CustID HAVING SUM(Amount) > 60",
       {{"1", "150"}, {"2", "70"}}},
      {"SELECT CustID, COUNT(*) FROM ord GROUP BY CustID HAVING COUNT(*) > 1 AND CustID = 1", {{"1", "2"}}},
      {"SELECT CustID, SUM(Amount) FROM ord GROUP BY CustID HAVING SUM(Amount) > 1000", {}},
      // Ordered by an aggregate, and TOP over the groups.
      {"SELECT CustID, SUM(Amount) AS Total FROM ord GROUP BY CustID ORDER BY Total DESC",
       {{"1", "150"}, {"2", "70"}, {"9", "30"}, {"NULL", "5"}}},
      {"SELECT CustID, SUM(Amount) AS Total FROM ord GROUP BY CustID ORDER BY 2 TOP 2", {{"NULL", "5"}, {"9", "30"}}},
      {"SELECT CustID, COUNT(*) FROM ord GROUP BY CustID TOP 1", {{"NULL", "1"}}},
      // Expressions over aggregates.
      {"SELECT CustID, SUM(Amount) * 2 AS Twice, MAX(Amount) - MIN(Amount) AS Spread FROM ord GROUP BY CustID",
       {{"NULL", "10", "0"}, {"1", "300", "50"}, {"2", "140", "0"}, {"9", "60", "0"}}},
      {"SELECT SUM(Amount) / COUNT(*) FROM ord", {{"51"}}},
      // LIST: NULLs add nothing; the separator of the second argument.
      {"SELECT City, LIST(Name) FROM cust GROUP BY City", {{"NULL", "Clark"}, {"Oslo", "Adams,Dunn"}, {"Rome", "Baker"}}},
      {"SELECT LIST(City, '; ') FROM cust", {{"Oslo; Rome; Oslo"}}},
      // Running sums in the order of the groups.
      {"SELECT CustID, RUNSUM(Amount) FROM ord GROUP BY CustID",
       {{"NULL", "5"}, {"1", "155"}, {"2", "225"}, {"9", "255"}}},
      {"SELECT CustID, RUNSUM(Amount) FROM ord GROUP BY CustID HAVING CustID > 1", {{"2", "225"}, {"9", "255"}}},
      // Numbers: AVG of integers and floats alike is not cut to a whole
      // number; STDDEV is the sample deviation, 0 for one value; BCD sums and
      // averages exactly.
      {"SELECT g, AVG(i), AVG(f), STDDEV(f), SUM(m), AVG(m) FROM num GROUP BY g",
       {{"p", "1.5", "1.5", "0.70710678", "3.7500", "1.8800"},
        {"q", "NULL", "NULL", "NULL", "NULL", "NULL"},
        {"r", "5", "2.5", "2.1213203", "0.0500", "0.0200"}}},
      {"SELECT STDDEV(f) FROM num WHERE i = 5", {{"0"}}},
      {"SELECT SUM(x), AVG(x) FROM s", {{"9", "4.5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(shop.Rows_(c.sql), c.expected);
  }
}

TEST(SelectAggregates, ColumnNames) {
  GroupShop shop;
  kdb::TKDBCursor* r = shop.Execute(
      shop.Prepare("SELECT CustID, SUM(Amount), SUM(Amount * 2), COUNT(*), AVG(Amount) AS Mean, LIST(UPPER(Name)) "
                   "FROM ord o JOIN cust c ON c.ID = o.CustID GROUP BY CustID"));
  std::vector<std::string> visible;
  for (const std::string& n : ColumnNames(*r))
    if (!r->GetFieldDefinitionByName(n)->Hidden) visible.push_back(n);
  EXPECT_EQ(visible, (std::vector<std::string>{"CustID", "Sum Of Amount", "Sum Of Expr", "Count Of *", "Mean",
                                               "List of Expr"}));
}

TEST(SelectAggregates, SetOperations) {
  GroupShop shop;
  const Case cases[] = {
      {"SELECT x FROM a UNION SELECT x FROM b ORDER BY 1", {{"1"}, {"2"}, {"3"}}},
      {"SELECT x FROM a UNION ALL SELECT x FROM b ORDER BY 1", {{"1"}, {"1"}, {"1"}, {"2"}, {"3"}}},
      {"SELECT x FROM a INTERSECT SELECT x FROM b", {{"1"}}},
      {"SELECT x FROM a INTERSECT ALL SELECT x FROM b", {{"1"}}},
      {"SELECT x FROM a INTERSECT ALL SELECT x FROM b2", {{"1"}, {"1"}}},
      {"SELECT x FROM a EXCEPT SELECT x FROM b", {{"2"}}},
      {"SELECT x FROM a EXCEPT ALL SELECT x FROM b ORDER BY 1", {{"1"}, {"2"}}},
      {"SELECT x FROM a EXCEPT ALL SELECT x FROM b2", {{"2"}}},
      // Empty operands.
      {"SELECT x FROM a UNION SELECT x FROM e ORDER BY 1", {{"1"}, {"2"}}},
      {"SELECT x FROM e UNION ALL SELECT x FROM b ORDER BY 1", {{"1"}, {"3"}}},
      {"SELECT x FROM a INTERSECT SELECT x FROM e", {}},
      {"SELECT x FROM a EXCEPT SELECT x FROM e ORDER BY 1", {{"1"}, {"2"}}},
      // Several operations from left to right, ordered and cut at the end.
      {"SELECT x FROM a UNION SELECT x FROM b EXCEPT SELECT x FROM b2 ORDER BY 1", {{"2"}, {"3"}}},
      {"SELECT x FROM a UNION ALL SELECT x FROM b UNION ALL SELECT x FROM b2 ORDER BY 1 DESC TOP 3",
       {{"3"}, {"2"}, {"1"}}},
      // A SMALLINT operand converted into the INTEGER column.
      {"SELECT x FROM a UNION SELECT x FROM s ORDER BY 1", {{"1"}, {"2"}, {"7"}}},
      // NULL rows compare equal; a grouped operand.
      {"SELECT City FROM cust UNION SELECT City FROM plain ORDER BY 1", {{"NULL"}, {"Oslo"}, {"Rome"}}},
      {"SELECT CustID FROM ord INTERSECT SELECT CustID FROM ord GROUP BY CustID ORDER BY 1",
       {{"NULL"}, {"1"}, {"2"}, {"9"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(shop.Rows_(c.sql), c.expected);
  }
}

// An average of whole numbers of every width comes out whole where it is
// not (719 / 200 = 3.595, once cut to 3), and a total, an amount or a CAST
// beyond its type ends the statement with 11950 instead of a wrapped value
// (which a WHERE would then compare as if right).
TEST(SelectAggregates, ExactAveragesAndOverflowRefused) {
  GroupShop shop;
  shop.Execute(shop.Prepare("CREATE TABLE w (s SMALLINT, i INTEGER, l LARGEINT, u WORD)"));
  for (int k = 0; k < 200; ++k) {
    const std::string v = k < 119 ? "4" : "3";
    shop.Execute(shop.Prepare("INSERT INTO w VALUES (" + v + ", " + v + ", " + v + ", " + v + ")"));
  }
  EXPECT_EQ(shop.Rows_("SELECT AVG(s), AVG(i), AVG(l), AVG(u) FROM w"), (Rows{{"3.595", "3.595", "3.595", "3.595"}}));
  EXPECT_EQ(shop.Rows_("SELECT AVG(s) * 2 FROM w"), (Rows{{"7.19"}}));
  shop.Execute(shop.Prepare("CREATE TABLE big (l LARGEINT)"));
  shop.Execute(shop.Prepare("INSERT INTO big VALUES (9000000000000000000)"));
  shop.Execute(shop.Prepare("INSERT INTO big VALUES (8000000000000000000)"));

  const std::string kInteger = "11950 Arithmetic overflow in integer arithmetic";
  const std::string kDecimal = "11950 Invalid floating point operation in decimal arithmetic";
  const std::string kCast = "11950 Arithmetic overflow in CAST";
  const std::string kSum = "11950 Arithmetic overflow in SUM";
  struct Refused {
    const char* sql;
    const std::string& error;
  };
  const Refused refused[] = {
      {"SELECT 2000000000 * 2 FROM a", kInteger},
      {"SELECT x * 2000000000 FROM a", kInteger},
      {"SELECT l + l FROM big", kInteger},
      {"SELECT g FROM num WHERE i * 2147483647 > 0", kInteger},
      {"SELECT m + 1844674407370956 FROM num", kDecimal},
      {"SELECT g FROM num WHERE m - 1844674407370956 < 0", kDecimal},
      {"SELECT CAST('70000' AS SMALLINT) FROM a", kCast},
      {"SELECT SUM(l) FROM big", kSum},
      {"SELECT l, RUNSUM(l) FROM big GROUP BY l", kSum},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.sql);
    const Rows rows = shop.Rows_(c.sql);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 1u);
    EXPECT_EQ(rows[0][0].substr(0, c.error.size()), c.error);
  }
  // An amount compares with a whole number beyond the currency range as
  // the number it is.
  EXPECT_EQ(shop.Rows_("SELECT g FROM num WHERE m < 1844674407370956"),
            (Rows{{"p"}, {"p"}, {"r"}, {"r"}, {"r"}}));
  EXPECT_EQ(shop.Rows_("SELECT g FROM num WHERE m > 1844674407370956"), Rows{});
  // A value written through an overflow never lands.
  EXPECT_EQ(shop.Rows_("INSERT INTO a (x) VALUES (2000000000 * 2)")[0][0].substr(0, kInteger.size()), kInteger);
  EXPECT_EQ(shop.Rows_("SELECT COUNT(*) FROM a"), (Rows{{"3"}}));
}

TEST(SelectAggregates, ReExecutionStartsAfresh) {
  GroupShop shop;
  kdb::TKDBStatementHandle& s = shop.Prepare("SELECT CustID, SUM(Amount) FROM ord GROUP BY CustID HAVING CustID = 2");
  EXPECT_EQ(AllRows(*shop.Execute(s)), (Rows{{"2", "70"}}));
  shop.Insert("ord", {"15", "2", "1"});
  EXPECT_EQ(AllRows(*shop.Execute(s)), (Rows{{"2", "71"}}));
  kdb::TKDBStatementHandle& count = shop.Prepare("SELECT COUNT(*) FROM ord");
  EXPECT_EQ(AllRows(*shop.Execute(count)), (Rows{{"6"}}));
  shop.Insert("ord", {"16", "2", "1"});
  EXPECT_EQ(AllRows(*shop.Execute(count)), (Rows{{"7"}}));
  kdb::TKDBStatementHandle& u = shop.Prepare("SELECT x FROM a UNION SELECT x FROM b ORDER BY 1");
  EXPECT_EQ(AllRows(*shop.Execute(u)).size(), 3u);
  EXPECT_EQ(AllRows(*shop.Execute(u)).size(), 3u);
}

// A stop asked through progress ends the reading: the single grouped row
// is not made, groups made so far stay without HAVING.
TEST(SelectAggregates, StoppedThroughProgress) {
  GroupShop shop;
  struct Case {
    const char* sql;
    size_t stopAfter;  // progress reports let through
    Rows expected;
  };
  const Case cases[] = {
      {"SELECT COUNT(*) FROM ord WHERE Amount > 0", 0, {}},
      {"SELECT COUNT(*) FROM ord WHERE Amount > 0", 99, {{"5"}}},
      {"SELECT CustID, COUNT(*) FROM ord GROUP BY CustID HAVING COUNT(*) > 1", 2, {{"1", "2"}}},
      {"SELECT CustID, COUNT(*) FROM ord GROUP BY CustID HAVING COUNT(*) > 1", 99, {{"1", "2"}}},
      {"SELECT CustID, COUNT(*) FROM ord GROUP BY CustID HAVING COUNT(*) > 1", 1, {{"1", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    kdb::TKDBStatementHandle& s = shop.Prepare(c.sql);
    size_t reports = 0;
    s.OnAbortProgress = [&](int32_t, bool& abort) { abort = ++reports > c.stopAfter; };
    EXPECT_EQ(AllRows(*shop.Execute(s)), c.expected);
  }
}

// INSERT .. SELECT takes grouped rows and the rows of a set operation.
TEST(SelectAggregates, InsertFromGroupedAndMergedRows) {
  GroupShop shop;
  shop.Execute(shop.Prepare("INSERT INTO e SELECT SUM(x) FROM a"));
  shop.Execute(shop.Prepare("INSERT INTO e SELECT x FROM b EXCEPT SELECT x FROM b2"));
  EXPECT_EQ(shop.Rows_("SELECT x FROM e ORDER BY 1"), (Rows{{"3"}, {"4"}}));
}

TEST(SelectAggregates, PreparationErrors) {
  GroupShop shop;
  struct ErrorCase {
    const char* sql;
    const char* message;
  };
  const ErrorCase cases[] = {
      {"SELECT Name, COUNT(*) FROM cust",
       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing in SELECT SQL statement"},
      {"SELECT COUNT(*) FROM cust HAVING COUNT(*) > 1", "A GROUP BY clause must exist in order to use the HAVING clause"},
      {"SELECT SUM(SUM(ID)) FROM cust", "Invalid nesting of aggregate functions"},
      {"SELECT SUM(ID) + ID FROM cust", "Invalid use of non-aggregated column in expression"},
      {"SELECT City, COUNT(*) FROM cust GROUP BY City HAVING SUM(ID) > 1",
       "Expression in HAVING clause not found in source columns"},
      {"SELECT City, COUNT(*) FROM cust GROUP BY Name", "Expected column name but instead found Name"},
      {"SELECT City, COUNT(*) FROM cust GROUP BY 3", "Expected column number but instead found 3"},
      // The hidden parts of an aggregate expression are no result columns.
      {"SELECT SUM(ID) * 2 FROM cust ORDER BY 2", "Expected column number but instead found 2"},
      {"SELECT SUM(ID) * 2 FROM cust ORDER BY \"Sum Of ID\"", "Expected column name"},
      {"SELECT x FROM a UNION SELECT x, x FROM b",
       "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match"},
      {"SELECT LIST(Name) FROM cust UNION SELECT LIST(City) FROM cust",
       "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries containing "
       "BLOB columns"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string message;
    EXPECT_EQ(CodeOf([&] { shop.Prepare(c.sql); }, &message), kdb::kErrSQLParse);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  // With ALL a BLOB column may be merged.
  EXPECT_EQ(shop.Rows_("SELECT LIST(Name) FROM cust WHERE ID < 3 UNION ALL SELECT LIST(City) FROM cust WHERE ID = 2"),
            (Rows{{"Adams,Baker"}, {"Rome"}}));
}

}  // namespace
}  // namespace kdbtest
