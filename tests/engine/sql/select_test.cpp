#include <gtest/gtest.h>

#include <filesystem>

#include "engine/lib/kdb_errors.h"
#include "tests/engine/sql/sql_shop.h"

namespace kdbtest {
namespace {

struct SelectCase {
  const char* sql;
  Rows expected;
};

// Canned SELECTs over the shop, each compared with the rows it must give in
// the result's order (the master's primary key, else reading order).
TEST(Select, RowsOfCannedSelects) {
  SqlShop shop;
  const SelectCase cases[] = {
      // One table, a WHERE that an index answers and the same on a table
      // without indexes.
      {"SELECT Name FROM cust WHERE City = 'Oslo'", {{"Adams"}, {"Dunn"}}},
      {"SELECT Name FROM plain WHERE City = 'Oslo'", {{"Adams"}, {"Dunn"}}},
      {"SELECT Name FROM cust WHERE City = 'Oslo' AND ID > 1", {{"Dunn"}}},
      {"SELECT Name FROM plain WHERE City = 'Oslo' AND ID > 1", {{"Dunn"}}},
      {"SELECT Name FROM cust WHERE City IS NULL OR Name = 'Baker'", {{"Baker"}, {"Clark"}}},
      {"SELECT Name FROM plain WHERE City IS NULL OR Name = 'Baker'", {{"Baker"}, {"Clark"}}},
      {"SELECT Name FROM cust WHERE 1 = 0", {}},
      // Inner joins, with and without matches.
      {"SELECT c.Name, o.Amount FROM cust c JOIN ord o ON c.ID = o.CustID",
       {{"Adams", "100"}, {"Adams", "50"}, {"Baker", "70"}}},
      {"SELECT c.Name, o.Amount FROM cust c INNER JOIN ord o ON o.CustID = c.ID WHERE c.City = 'Rome'",
       {{"Baker", "70"}}},
      {"SELECT c.Name FROM cust c JOIN ord o ON c.ID = o.CustID WHERE c.City = 'Nowhere'", {}},
      {"SELECT c.Name, o.OID FROM cust c, ord o WHERE c.ID = o.CustID AND o.Amount < 80",
       {{"Adams", "11"}, {"Baker", "12"}}},
      // Left outer joins: a driving row without a match still gives a row.
      {"SELECT c.Name, o.Amount FROM cust c LEFT OUTER JOIN ord o ON c.ID = o.CustID",
       {{"Adams", "100"}, {"Adams", "50"}, {"Baker", "70"}, {"Clark", "NULL"}, {"Dunn", "NULL"}}},
      // A WHERE term on the outer join's target is checked after the join.
      {"SELECT c.Name FROM cust c LEFT OUTER JOIN ord o ON c.ID = o.CustID WHERE o.OID IS NULL",
       {{"Clark"}, {"Dunn"}}},
      {"SELECT c.Name, o.Amount FROM cust c LEFT JOIN ord o ON c.ID = o.CustID WHERE o.Amount > 60",
       {{"Adams", "100"}, {"Baker", "70"}}},
      // Right outer join: every ord row, cust NULL where none matches
      // (a NULL CustID and a CustID no customer has).
      {"SELECT c.Name, o.OID FROM cust c RIGHT OUTER JOIN ord o ON c.ID = o.CustID",
       {{"Adams", "10"}, {"Adams", "11"}, {"Baker", "12"}, {"NULL", "13"}, {"NULL", "14"}}},
      // NULLs in join columns follow the engine's rule NULL = NULL.
      {"SELECT a.Name, b.Name FROM cust a JOIN cust b ON a.City = b.City WHERE a.ID < b.ID", {{"Adams", "Dunn"}}},
      {"SELECT a.Name, b.Name FROM cust a JOIN cust b ON a.City = b.City WHERE a.Name = 'Clark'",
       {{"Clark", "Clark"}}},
      {"SELECT a.Name, b.Name FROM cust a JOIN plain b ON b.City = a.City WHERE a.Name = 'Clark'",
       {{"Clark", "Clark"}}},
      {"SELECT a.Name FROM cust a JOIN plain b ON a.City = b.City AND a.ID = b.ID",
       {{"Adams"}, {"Baker"}, {"Clark"}, {"Dunn"}}},
      // Sub-selects.
      {"SELECT Name FROM cust WHERE ID IN (SELECT CustID FROM ord)", {{"Adams"}, {"Baker"}}},
      {"SELECT Name FROM cust WHERE ID NOT IN (SELECT CustID FROM ord)", {{"Clark"}, {"Dunn"}}},
      {"SELECT Name FROM cust WHERE ID IN (SELECT CustID FROM ord WHERE Amount > 1000)", {}},
      {"SELECT Name FROM cust WHERE ID NOT IN (SELECT CustID FROM ord WHERE Amount > 1000)",
       {{"Adams"}, {"Baker"}, {"Clark"}, {"Dunn"}}},
      // Ordering, expressions, a row limit.
      {"SELECT Name FROM cust ORDER BY Name DESC", {{"Dunn"}, {"Clark"}, {"Baker"}, {"Adams"}}},
      {"SELECT Name, ID * 10 AS Ten FROM cust WHERE ID <= 2", {{"Adams", "10"}, {"Baker", "20"}}},
      {"SELECT OID FROM ord TOP 2", {{"10"}, {"11"}}},
      // TOP over an order of the result's own keeps the first rows in that
      // order, equal keys in reading order.
      {"SELECT Amount FROM ord ORDER BY Amount DESC TOP 2", {{"100"}, {"70"}}},
      {"SELECT City, Name FROM cust ORDER BY City TOP 3", {{"NULL", "Clark"}, {"Oslo", "Adams"}, {"Oslo", "Dunn"}}},
      {"SELECT City, Name FROM cust ORDER BY City DESC TOP 2", {{"Rome", "Baker"}, {"Oslo", "Adams"}}},
      // DISTINCT compares whole rows, NULLs included.
      {"SELECT DISTINCT City FROM cust", {{"Oslo"}, {"Rome"}, {"NULL"}}},
      {"SELECT DISTINCT City FROM cust ORDER BY City", {{"NULL"}, {"Oslo"}, {"Rome"}}},
      {"SELECT DISTINCT o.CustID FROM cust c RIGHT OUTER JOIN ord o ON c.ID = o.CustID ORDER BY 1 DESC",
       {{"9"}, {"2"}, {"1"}, {"NULL"}}},
      {"SELECT DISTINCT City FROM cust ORDER BY City TOP 2", {{"NULL"}, {"Oslo"}}},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(shop.Select(c.sql), c.expected);
  }
}

TEST(Select, ResultColumnNamesAreUnique) {
  SqlShop shop;
  kdb::TKDBCursor* r = shop.Execute(shop.Prepare("SELECT Name, Name, ID AS RecordID, ID + 1 FROM cust"));
  EXPECT_EQ(ColumnNames(*r), (std::vector<std::string>{"Name", "Name_1", "RecordID_1", "Expression"}));
  r = shop.Execute(shop.Prepare("SELECT * FROM cust c, ord"));
  EXPECT_EQ(ColumnNames(*r), (std::vector<std::string>{"ID", "Name", "City", "OID", "CustID", "Amount"}));
}

}  // namespace
}  // namespace kdbtest

namespace kdbtest {
namespace {

int CodeOf(const std::function<void()>& fn, std::string* message = nullptr) {
  try {
    fn();
  } catch (const kdb::EKDBEngineError& e) {
    if (message) *message = e.ErrorMessage();
    return e.ErrorCode();
  }
  return 0;
}

TEST(Select, PreparationErrorsNameTheStatementAndPosition) {
  SqlShop shop;
  struct ErrorCase {
    const char* sql;
    const char* message;
  };
  const ErrorCase cases[] = {
      {"SELECT Nope FROM cust", "Expected column name but instead found Nope in SELECT SQL statement"},
      {"SELECT x.* FROM cust", "Expected column name but instead found x.* in SELECT SQL statement"},
      {"SELECT NULL FROM cust", "Invalid column expression in SELECT SQL statement"},
      {"SELECT Name FROM cust WHERE ID IN (SELECT CustID, OID FROM ord)",
       "The number of columns in an IN sub-query cannot be more than 1 in SELECT SQL statement"},
      {"SELECT c.Name FROM cust c JOIN ord o ON o.Amount = 5",
       "JOIN clause expression for table o is invalid in SELECT SQL statement"},
      {"SELECT c.Name FROM cust c JOIN ord o ON o.CustID = p.ID JOIN plain p ON p.ID = c.ID",
       "Table correlation name p in JOIN clause expression is invalid in SELECT SQL statement"},
      {"SELECT Name FROM cust ORDER BY 3", "Expected column number but instead found 3 in SELECT SQL statement"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string message;
    EXPECT_EQ(CodeOf([&] { shop.Prepare(c.sql); }, &message), kdb::kErrSQLParse);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST(Select, RowLimitAndReExecution) {
  SqlShop shop;
  EXPECT_EQ(RowsOf(*shop.Execute(shop.Prepare("SELECT ID FROM cust", false, 0))), Rows{});
  EXPECT_EQ(RowsOf(*shop.Execute(shop.Prepare("SELECT ID FROM cust", false, 3))), (Rows{{"1"}, {"2"}, {"3"}}));
  kdb::TKDBStatementHandle& s = shop.Prepare("SELECT Name FROM cust WHERE City = 'Oslo'", false, -1);
  EXPECT_EQ(RowsOf(*shop.Execute(s)), (Rows{{"Adams"}, {"Dunn"}}));
  EXPECT_EQ(s.RowsAffected, 2);
  shop.Insert("cust", {"5", "Evans", "Oslo"});
  EXPECT_EQ(RowsOf(*shop.Execute(s)), (Rows{{"Adams"}, {"Dunn"}, {"Evans"}}));
  EXPECT_EQ(s.RowsAffected, 3);
}

TEST(Select, LiveResultIsTheSourceCursorAndCanBeEdited) {
  SqlShop shop;
  kdb::TKDBStatementHandle& s = shop.Prepare("SELECT * FROM cust WHERE City = 'Oslo'", true);
  EXPECT_TRUE(s.IsLiveResult);
  EXPECT_EQ(s.StatementType, 1);
  kdb::TKDBCursor* r = shop.Execute(s);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(RowsOf(*r), (Rows{{"1", "Adams", "Oslo"}, {"4", "Dunn", "Oslo"}}));
  // Change the second row through the result cursor: the table has it.
  std::vector<uint8_t> rec(r->RecordSize());
  r->SetToBegin();
  ASSERT_EQ(r->GetNextRecord(rec.data()), 0);
  ASSERT_EQ(r->GetNextRecord(rec.data()), 0);
  r->LoadRecordForEdit(r->PhysicalRecordNumber(), true);
  r->PutField(2, rec.data(), reinterpret_cast<const uint8_t*>("Duncan"));
  r->ModifyRecord(rec.data());
  EXPECT_EQ(shop.Select("SELECT Name FROM cust WHERE ID = 4"), (Rows{{"Duncan"}}));

  // A live request that a join, an expression, an order or INTO rules out
  // gives a canned result.
  for (const char* sql : {"SELECT c.Name FROM cust c JOIN ord o ON c.ID = o.CustID", "SELECT ID + 1 FROM cust",
                          "SELECT Name FROM cust ORDER BY Name", "SELECT Name INTO Copy FROM cust"}) {
    SCOPED_TRACE(sql);
    EXPECT_FALSE(shop.Prepare(sql, true).IsLiveResult);
  }
  // The live result of a column list shows those columns only.
  kdb::TKDBCursor* names = shop.Execute(shop.Prepare("SELECT Name AS Who FROM cust WHERE ID < 3", true));
  EXPECT_EQ(ColumnNames(*names), std::vector<std::string>{"Who"});
  EXPECT_EQ(RowsOf(*names), (Rows{{"Adams"}, {"Baker"}}));
}

TEST(Select, ResultTablesGoWhereIntoSaysAndTemporaryOnesGoAway) {
  SqlShop shop;
  namespace fs = std::filesystem;
  auto dataFiles = [](const std::string& folder) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".dat") ++n;
    return n;
  };
  {
    kdb::TKDBStatementHandle& s = shop.Prepare("SELECT Name FROM cust");
    shop.Execute(s);
    EXPECT_EQ(dataFiles(shop.privateDir.Path()), 1);
    shop.statements.clear();
    EXPECT_EQ(dataFiles(shop.privateDir.Path()), 0);
  }
  shop.Execute(shop.Prepare("SELECT Name, City INTO Memory\\Oslo FROM cust WHERE City = 'Oslo'"));
  shop.Execute(shop.Prepare("SELECT ID INTO Kept FROM cust WHERE ID > 2"));
  shop.statements.clear();
  EXPECT_EQ(shop.Select("SELECT Name FROM \"Memory\\Oslo\""), (Rows{{"Adams"}, {"Dunn"}}));
  EXPECT_EQ(shop.Select("SELECT * FROM Kept"), (Rows{{"3"}, {"4"}}));
  EXPECT_TRUE(fs::exists(shop.dir.Path() + "/Kept.dat"));
}

TEST(Select, IdentityIsTheSessionsLastAutoIncrement) {
  SqlShop shop;
  shop.session->SetSessionLastAutoInc(41);
  kdb::TKDBCursor* r = shop.Execute(shop.Prepare("SELECT @@IDENTITY"));
  EXPECT_EQ(ColumnNames(*r), std::vector<std::string>{"Identity"});
  EXPECT_EQ(RowsOf(*r), (Rows{{"41"}}));
}

}  // namespace
}  // namespace kdbtest
