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
