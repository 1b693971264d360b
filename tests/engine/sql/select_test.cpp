#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/lib/kdb_currency.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_numbers.h"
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
      // A RIGHT OUTER JOIN after other joins: the tables before it form one
      // optional side, NULL as a whole where no combination of them matches.
      {"SELECT o.OID, c.Name, p.City FROM cust c JOIN plain p ON p.ID = c.ID RIGHT OUTER JOIN ord o ON o.CustID = c.ID",
       {{"10", "Adams", "Oslo"}, {"11", "Adams", "Oslo"}, {"12", "Baker", "Rome"}, {"13", "NULL", "NULL"},
        {"14", "NULL", "NULL"}}},
      {"SELECT p.Name, c.Name, o.OID FROM cust c JOIN ord o ON o.CustID = c.ID AND o.Amount > 60 "
       "RIGHT OUTER JOIN plain p ON p.ID = c.ID",
       {{"Adams", "Adams", "10"}, {"Baker", "Baker", "12"}, {"Clark", "NULL", "NULL"}, {"Dunn", "NULL", "NULL"}}},
      {"SELECT o.OID FROM cust c JOIN plain p ON p.ID = c.ID RIGHT OUTER JOIN ord o ON o.CustID = c.ID "
       "WHERE p.City = 'Oslo'",
       {{"10"}, {"11"}}},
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
      // A NULL in the sub-select's whole numbers equals only NULL; a value
      // of another type is compared with each number.
      {"SELECT OID FROM ord WHERE CustID IN (SELECT CustID FROM ord WHERE Amount < 10)", {{"13"}}},
      {"SELECT OID FROM ord WHERE CustID NOT IN (SELECT ID FROM cust)", {{"13"}, {"14"}}},
      {"SELECT Name FROM cust WHERE ID + 0.5 IN (SELECT CustID FROM ord)", {}},
      {"SELECT Name FROM cust WHERE ID + 0.5 - 0.5 IN (SELECT CustID FROM ord)", {{"Adams"}, {"Baker"}}},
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
      // TOP without ORDER BY keeps the first distinct rows in reading order.
      {"SELECT DISTINCT City FROM cust TOP 2", {{"Oslo"}, {"Rome"}}},
      {"SELECT DISTINCT City FROM cust TOP 10", {{"Oslo"}, {"Rome"}, {"NULL"}}},
      {"SELECT DISTINCT CustID FROM ord TOP 1", {{"1"}}},
      {"SELECT DISTINCT CustID FROM ord TOP 3", {{"1"}, {"2"}, {"NULL"}}},
      {"SELECT DISTINCT c.City FROM cust c JOIN ord o ON c.ID = o.CustID TOP 5", {{"Oslo"}, {"Rome"}}},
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

int SelectCodeOf(const std::function<void()>& fn, std::string* message = nullptr) {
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
      {"SELECT LASTAUTOINC(Name) FROM cust",
       "Expected constant value but instead found Name in SELECT SQL statement"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string message;
    EXPECT_EQ(SelectCodeOf([&] { shop.Prepare(c.sql); }, &message), kdb::kErrSQLParse);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

// A String result column holds 512 characters, as a table's does: a value
// up to that is kept whole, a longer one is refused with the column's name,
// never cut without a word, in plain and in grouped rows.
TEST(Select, TextResultsLongerThanTheirColumnAreRefused) {
  SqlShop shop;
  const Rows kept = shop.Select("SELECT Name + REPEAT('x' FOR 507) AS Long FROM cust WHERE ID = 1");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0][0], "Adams" + std::string(507, 'x'));
  struct Refused {
    const char* sql;
    const char* message;
  };
  const Refused cases[] = {
      {"SELECT Name + REPEAT('x' FOR 508) AS Long FROM cust",
       "Result text too long for column Long (513 characters where it holds 512)"},
      {"SELECT REPEAT(Name FOR 200) FROM cust WHERE ID = 2",
       "Result text too long for column Expression (1000 characters where it holds 512)"},
      {"SELECT MAX(Name) + REPEAT('y' FOR 600) FROM cust",
       "Result text too long for column Expression (604 characters where it holds 512)"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string message;
    EXPECT_EQ(SelectCodeOf([&] { shop.Select(c.sql); }, &message), kdb::kErrSQLExecution);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

// LASTAUTOINC() and IDENT_CURRENT() read the named table's last issued
// auto-increment value, whichever table the statement selects from, and a
// prepared statement reads it afresh each time it runs.
TEST(Select, LastAutoIncrementValueOfANamedTable) {
  SqlShop shop;
  shop.Execute(shop.Prepare("CREATE TABLE tick (No AUTOINC, Note VARCHAR(10), PRIMARY KEY (No))"));
  for (const char* note : {"'a'", "'b'", "'c'"})
    shop.Execute(shop.Prepare(std::string("INSERT INTO tick (Note) VALUES (") + note + ")"));
  EXPECT_EQ(shop.Select("SELECT ID, LASTAUTOINC('tick'), IDENT_CURRENT('tick') + 10 FROM cust WHERE ID < 3"),
            (Rows{{"1", "3", "13"}, {"2", "3", "13"}}));
  EXPECT_EQ(shop.Select("SELECT Note FROM tick WHERE No = LASTAUTOINC('tick')"), (Rows{{"c"}}));
  EXPECT_EQ(shop.Select("SELECT LASTAUTOINC('cust') FROM cust WHERE ID = 1"), (Rows{{"0"}}));

  kdb::TKDBStatementHandle& last = shop.Prepare("SELECT LASTAUTOINC('tick') FROM cust WHERE ID = 1");
  EXPECT_EQ(RowsOf(*shop.Execute(last)), (Rows{{"3"}}));
  shop.Execute(shop.Prepare("INSERT INTO tick (Note) VALUES ('d')"));
  EXPECT_EQ(RowsOf(*shop.Execute(last)), (Rows{{"4"}}));

  // The value also serves the other statements.
  shop.Execute(shop.Prepare("UPDATE tick SET Note = 'last' WHERE No = IDENT_CURRENT('tick')"));
  EXPECT_EQ(shop.Select("SELECT Note FROM tick WHERE No = 4"), (Rows{{"last"}}));

  // A table that does not exist is named when the statement is prepared.
  try {
    shop.Prepare("SELECT LASTAUTOINC('nothere') FROM cust");
    ADD_FAILURE() << "prepared";
  } catch (const kdb::EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kdb::kErrFileNotFound) << e.what();
    EXPECT_NE(std::string(e.what()).find("nothere"), std::string::npos) << e.what();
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

  // A live request that a join, an expression, an order no index gives or
  // INTO rules out gives a canned result.
  for (const char* sql : {"SELECT c.Name FROM cust c JOIN ord o ON c.ID = o.CustID", "SELECT ID + 1 FROM cust",
                          "SELECT Name FROM cust ORDER BY Name", "SELECT City FROM cust ORDER BY City DESC",
                          "SELECT City FROM cust ORDER BY City NOCASE", "SELECT Name INTO Copy FROM cust"}) {
    SCOPED_TRACE(sql);
    EXPECT_FALSE(shop.Prepare(sql, true).IsLiveResult);
  }
  // An order an index of the table gives stays live, in that index's order.
  kdb::TKDBStatementHandle& byCity = shop.Prepare("SELECT Name, City FROM cust WHERE ID > 1 ORDER BY City", true);
  EXPECT_TRUE(byCity.IsLiveResult);
  EXPECT_EQ(RowsOf(*shop.Execute(byCity)), (Rows{{"Clark", "NULL"}, {"Duncan", "Oslo"}, {"Baker", "Rome"}}));
  EXPECT_TRUE(shop.Prepare("SELECT * FROM cust ORDER BY ID", true).IsLiveResult);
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
    // A small result lives in memory: no file is made for it.
    kdb::TKDBStatementHandle& s = shop.Prepare("SELECT Name FROM cust");
    EXPECT_EQ(RowsOf(*shop.Execute(s)).size(), 4u);
    EXPECT_EQ(dataFiles(shop.privateDir.Path()), 0);
    shop.statements.clear();
  }
  shop.Execute(shop.Prepare("SELECT Name, City INTO Memory\\Oslo FROM cust WHERE City = 'Oslo'"));
  shop.Execute(shop.Prepare("SELECT ID INTO Kept FROM cust WHERE ID > 2"));
  shop.statements.clear();
  EXPECT_EQ(shop.Select("SELECT Name FROM \"Memory\\Oslo\""), (Rows{{"Adams"}, {"Dunn"}}));
  EXPECT_EQ(shop.Select("SELECT * FROM Kept"), (Rows{{"3"}, {"4"}}));
  EXPECT_TRUE(fs::exists(shop.dir.Path() + "/Kept.dat"));
}

// A result held in memory is made again from the tables at every run of
// its statement: a change between two runs shows in the second.
TEST(Select, AResultHeldInMemoryFollowsTheTableFromRunToRun) {
  SqlShop shop;
  kdb::TKDBStatementHandle& inOslo = shop.Prepare("SELECT Name FROM cust WHERE City = 'Oslo' ORDER BY Name");
  kdb::TKDBStatementHandle& perCity =
      shop.Prepare("SELECT City, COUNT(*) FROM cust WHERE City IS NOT NULL GROUP BY City");
  EXPECT_EQ(RowsOf(*shop.Execute(inOslo)), (Rows{{"Adams"}, {"Dunn"}}));
  EXPECT_EQ(RowsOf(*shop.Execute(perCity)), (Rows{{"Oslo", "2"}, {"Rome", "1"}}));
  shop.Insert("cust", {"5", "Bell", "Oslo"});
  {
    kdb::TKDBCursor c(*shop.db);
    c.SetTableName("cust");
    c.OpenCursor();
    std::vector<uint8_t> rec(c.RecordSize()), key(c.RecordSize());
    c.ClearRecord(key.data());
    uint8_t id[4];
    kdb::PutLEInt32(id, 1);
    c.PutField(1, key.data(), id);
    ASSERT_TRUE(c.Find(false, key.data(), 1, false, 0, rec.data()));
    c.DeleteRecord(rec.data());
  }
  EXPECT_EQ(RowsOf(*shop.Execute(inOslo)), (Rows{{"Bell"}, {"Dunn"}}));
  EXPECT_EQ(RowsOf(*shop.Execute(perCity)), (Rows{{"Oslo", "2"}, {"Rome", "1"}}));
  shop.Insert("cust", {"6", "Hale", "Rome"});
  EXPECT_EQ(RowsOf(*shop.Execute(perCity)), (Rows{{"Oslo", "2"}, {"Rome", "2"}}));
}

// A result whose rows pass the memory bound (4 MB) moves to the private
// folder on the way and stays whole: plain rows, rows in an order of the
// result's own, and groups; and a second run of the statement after the
// tables changed.
TEST(Select, AResultPastTheMemoryBoundMovesToDiskWhole) {
  SqlShop shop;
  namespace fs = std::filesystem;
  auto dataFiles = [](const std::string& folder) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".dat") ++n;
    return n;
  };
  // 100 x 100 rows of over 500 bytes each: about 5 MB.
  shop.MakeTable("wide", {{"ID", kdb::kdbInteger, 0}, {"T", kdb::kdbString, 500}}, 1, 0, "");
  shop.MakeTable("nums", {{"N", kdb::kdbInteger, 0}}, 1, 0, "");
  for (int i = 1; i <= 100; ++i) {
    shop.Insert("wide", {std::to_string(i), "text " + std::to_string(i)});
    shop.Insert("nums", {std::to_string(i)});
  }
  struct Case {
    const char* sql;
    bool ordered;  // by N descending, then ID
  };
  const Case cases[] = {
      {"SELECT w.ID, n.N, w.T FROM wide w, nums n", false},
      {"SELECT w.ID, n.N, w.T FROM wide w, nums n ORDER BY n.N DESC, w.ID", true},
      {"SELECT w.ID, n.N, MAX(w.T) FROM wide w, nums n GROUP BY w.ID, n.N", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    kdb::TKDBStatementHandle& s = shop.Prepare(c.sql);
    for (int nums = 100; nums <= 101; ++nums) {
      SCOPED_TRACE(nums);
      const Rows rows = RowsOf(*shop.Execute(s));
      ASSERT_EQ(rows.size(), size_t(100 * nums));
      EXPECT_EQ(dataFiles(shop.privateDir.Path()), 1) << [&] {
        std::string names;
        for (const auto& e : fs::directory_iterator(shop.privateDir.Path())) names += e.path().filename().string() + " ";
        return names;
      }();
      std::set<std::pair<int, int>> seen;
      for (size_t i = 0; i < rows.size(); ++i) {
        const int id = std::stoi(rows[i][0]), n = std::stoi(rows[i][1]);
        EXPECT_EQ(rows[i][2], "text " + std::to_string(id));
        EXPECT_TRUE(seen.insert({id, n}).second) << id << " " << n;
        if (c.ordered && i > 0) {
          const int prevId = std::stoi(rows[i - 1][0]), prevN = std::stoi(rows[i - 1][1]);
          EXPECT_TRUE(prevN > n || (prevN == n && prevId < id)) << i;
        }
      }
      EXPECT_EQ(seen.size(), rows.size());
      if (nums == 100) shop.Insert("nums", {"101"});
    }
    shop.statements.clear();
    EXPECT_EQ(dataFiles(shop.privateDir.Path()), 0);
    // Back to 100 numbers for the next case.
    kdb::TKDBCursor n(*shop.db);
    n.SetTableName("nums");
    n.OpenCursor();
    std::vector<uint8_t> rec(n.RecordSize());
    n.SetToEnd();
    ASSERT_EQ(n.GetPriorRecord(rec.data()), 0);
    n.DeleteRecord(rec.data());
  }
}

// A result that cannot move to disk (its private folder gone) fails its
// statement with the error and stays whole in memory: the next run, with the
// folder back, moves it and answers every row.
TEST(Select, AResultThatCannotMoveToDiskFailsItsRunAndTheNextRunIsWhole) {
  SqlShop shop;
  namespace fs = std::filesystem;
  shop.MakeTable("wide", {{"ID", kdb::kdbInteger, 0}, {"T", kdb::kdbString, 500}}, 1, 0, "");
  shop.MakeTable("nums", {{"N", kdb::kdbInteger, 0}}, 1, 0, "");
  for (int i = 1; i <= 100; ++i) {
    shop.Insert("wide", {std::to_string(i), "text " + std::to_string(i)});
    shop.Insert("nums", {std::to_string(i)});
  }
  kdb::TKDBStatementHandle& s = shop.Prepare("SELECT w.ID, n.N, w.T FROM wide w, nums n ORDER BY w.ID, n.N");
  fs::remove_all(shop.privateDir.Path());
  EXPECT_NE(kdbtest::EngineCodeOf([&] { shop.Execute(s); }), 0);
  fs::create_directory(shop.privateDir.Path());
  const Rows rows = RowsOf(*shop.Execute(s));
  ASSERT_EQ(rows.size(), 10000u);
  for (size_t i = 0; i < rows.size(); ++i) {
    const int id = int(i / 100) + 1, n = int(i % 100) + 1;
    ASSERT_EQ(rows[i], (Row{std::to_string(id), std::to_string(n), "text " + std::to_string(id)})) << i;
  }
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

namespace kdbtest {
namespace {

TEST(SelectGrouping, AggregatesAndGroups) {
  SqlShop shop;
  shop.MakeTable("empty", {{"X", kdb::kdbInteger, 0}}, 0, 0, "");
  shop.MakeTable("nulls", {{"X", kdb::kdbInteger, 0}}, 0, 1, "ByX");
  shop.Insert("nulls", {std::nullopt});
  shop.Insert("nulls", {std::nullopt});
  const SelectCase cases[] = {
      {"SELECT COUNT(*), SUM(Amount), MIN(Amount), MAX(Amount), COUNT(CustID) FROM ord",
       {{"5", "255", "5", "100", "4"}}},
      {"SELECT COUNT(*) FROM cust WHERE City = 'Oslo'", {{"2"}}},
      {"SELECT COUNT(*), SUM(X), MIN(X) FROM empty", {{"0", "NULL", "NULL"}}},
      {"SELECT MIN(X), MAX(X), COUNT(X) FROM nulls", {{"NULL", "NULL", "0"}}},
      {"SELECT AVG(Amount) FROM ord WHERE OID IN (10, 11)", {{"75"}}},
      {"SELECT AVG(Amount) FROM ord WHERE OID IN (10, 12)", {{"85"}}},
      {"SELECT AVG(Amount) FROM ord WHERE OID IN (11, 13)", {{"27.5"}}},  // not cut to a whole number
      {"SELECT MIN(Name), MAX(Name) FROM cust", {{"Adams", "Dunn"}}},
      {"SELECT CustID, COUNT(*), MAX(Amount) FROM ord GROUP BY CustID",
       {{"NULL", "1", "5"}, {"1", "2", "100"}, {"2", "1", "70"}, {"9", "1", "30"}}},
      {"SELECT c.City, COUNT(o.OID) FROM cust c LEFT OUTER JOIN ord o ON c.ID = o.CustID GROUP BY c.City ORDER BY 2 DESC, 1",
       {{"Oslo", "2"}, {"Rome", "1"}, {"NULL", "0"}}},
      {"SELECT City, COUNT(*) FROM cust GROUP BY City ORDER BY City DESC TOP 1", {{"Rome", "1"}}},
      {"SELECT COUNT(*) FROM cust WHERE ID IN (SELECT CustID FROM ord)", {{"2"}}},
      // Expressions over aggregates use the groups' final values.
      {"SELECT CustID, MAX(Amount) - MIN(Amount) AS Spread FROM ord GROUP BY CustID",
       {{"NULL", "0"}, {"1", "50"}, {"2", "0"}, {"9", "0"}}},
      {"SELECT COUNT(*) * 10, COUNT(City) + 100 FROM cust", {{"40", "103"}}},
      {"SELECT MAX(Amount) - MIN(Amount) FROM ord WHERE OID > 100", {{"NULL"}}},
      // Running sums add up the groups in the result's order.
      {"SELECT City, RUNSUM(ID) FROM cust GROUP BY City", {{"NULL", "3"}, {"Oslo", "8"}, {"Rome", "10"}}},
      {"SELECT City, RUNSUM(ID) FROM cust GROUP BY City ORDER BY City DESC",
       {{"Rome", "2"}, {"Oslo", "7"}, {"NULL", "10"}}},
      // HAVING keeps the groups it holds for, reading their finished values.
      {"SELECT CustID, COUNT(*) FROM ord GROUP BY CustID HAVING COUNT(*) > 1", {{"1", "2"}}},
      {"SELECT CustID, MAX(Amount) AS Top FROM ord GROUP BY CustID HAVING MAX(Amount) < 60 AND CustID IS NOT NULL",
       {{"9", "30"}}},
      {"SELECT City, COUNT(*) FROM cust GROUP BY City HAVING COUNT(*) > 5", {}},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(shop.Select(c.sql), c.expected);
  }
}

TEST(SelectGrouping, NumericResultsAndNames) {
  SqlShop shop;
  kdb::TKDBCursor* r = shop.Execute(shop.Prepare("SELECT SUM(Amount), AVG(Amount), SUM(Amount * 2), COUNT(*) FROM ord"));
  EXPECT_EQ(ColumnNames(*r),
            (std::vector<std::string>{"Sum Of Amount", "Average Of Amount", "Sum Of Expr", "Count Of *"}));
  std::vector<uint8_t> rec(r->RecordSize()), value(16);
  ASSERT_EQ(r->GetNextRecord(rec.data()), 0);
  bool blank = true;
  r->GetField(1, rec.data(), value.data(), blank);
  EXPECT_EQ(int64_t(kdb::GetLE64(value.data())), 255);  // integers sum as large integers
  EXPECT_EQ(r->GetFieldDefinition(2)->DataType, kdb::kdbFloat);  // an average of integers
  EXPECT_EQ(FieldText(*r, 2, rec.data()), "51");
  r->GetField(3, rec.data(), value.data(), blank);
  EXPECT_EQ(int64_t(kdb::GetLE64(value.data())), 510);
}

TEST(SelectGrouping, PreparationErrors) {
  SqlShop shop;
  struct ErrorCase {
    const char* sql;
    const char* message;
  };
  const ErrorCase cases[] = {
      {"SELECT Name, COUNT(*) FROM cust",
       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing in SELECT SQL statement at "
       "line 1, column 14"},
      {"SELECT COUNT(*) FROM cust HAVING COUNT(*) > 1",
       "A GROUP BY clause must exist in order to use the HAVING clause in SELECT SQL statement"},
      {"SELECT SUM(SUM(ID)) FROM cust", "Invalid nesting of aggregate functions"},
      {"SELECT SUM(ID) + ID FROM cust", "Invalid use of non-aggregated column in expression"},
      {"SELECT City, COUNT(*) FROM cust GROUP BY Nope", "Expected column name but instead found Nope"},
      {"SELECT City, COUNT(*) FROM cust GROUP BY City HAVING SUM(ID) > 1",
       "Expression in HAVING clause not found in source columns"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string message;
    try {
      shop.Prepare(c.sql);
    } catch (const kdb::EKDBEngineError& e) {
      message = e.what();
      EXPECT_EQ(e.ErrorCode(), kdb::kErrSQLParse);
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace kdbtest

namespace kdbtest {
namespace {

std::string ReadMemo(kdb::TKDBCursor& c, uint16_t field, std::vector<uint8_t>& rec) {
  c.Blobs().OpenBlob(field, rec.data(), kdb::kdbBlobRead, false, false);
  const int32_t size = c.Blobs().GetBlobSize(field, rec.data(), false);
  std::string text(size_t(std::max(size, 0)), '\0');
  if (size > 0) c.Blobs().GetBlob(field, rec.data(), 0, reinterpret_cast<uint8_t*>(text.data()), size, false);
  c.Blobs().FreeBlob(field, rec.data(), false, false);
  return text;
}

// A canned result copies memo columns whole, long ones and NULLs included.
TEST(Select, MemoColumnsAreCopiedWhole) {
  SqlShop shop;
  shop.MakeTable("notes", {{"ID", kdb::kdbInteger, 0}, {"Note", kdb::kdbBlob, 0}}, 1, 0, "");
  const std::vector<std::string> notes = {"short", std::string(5000, 'x') + "end", ""};
  {
    kdb::TKDBCursor c(*shop.db);
    c.SetTableName("notes");
    c.OpenCursor();
    for (size_t i = 0; i < notes.size(); ++i) {
      std::vector<uint8_t> rec(c.RecordSize());
      c.InitRecord(rec.data());
      uint8_t id[4];
      kdb::PutLEInt32(id, int32_t(i + 1));
      c.PutField(1, rec.data(), id);
      if (!notes[i].empty()) {
        c.Blobs().OpenBlob(2, rec.data(), kdb::kdbBlobReadWrite, false, false);
        c.Blobs().PutBlob(2, rec.data(), 0, reinterpret_cast<const uint8_t*>(notes[i].data()),
                          int32_t(notes[i].size()), false);
      }
      c.AppendRecord(rec.data());
      if (!notes[i].empty()) c.Blobs().FreeBlob(2, rec.data(), false, false);
    }
  }
  kdb::TKDBCursor* r = shop.Execute(shop.Prepare("SELECT Note, ID FROM notes WHERE ID >= 2"));
  std::vector<uint8_t> rec(r->RecordSize());
  r->SetToBegin();
  ASSERT_EQ(r->GetNextRecord(rec.data()), 0);
  EXPECT_EQ(ReadMemo(*r, 1, rec), notes[1]);
  ASSERT_EQ(r->GetNextRecord(rec.data()), 0);
  EXPECT_EQ(FieldText(*r, 2, rec.data()), "3");
  EXPECT_EQ(ReadMemo(*r, 1, rec), "");
  EXPECT_NE(r->GetNextRecord(rec.data()), 0);
}

}  // namespace
}  // namespace kdbtest

namespace kdbtest {
namespace {

TEST(SelectSetOperations, UnionIntersectExcept) {
  SqlShop shop;
  // A = CustID of orders 10..12 = {1, 1, 2}; B = {1, 3}.
  const std::string a = "SELECT CustID FROM ord WHERE OID <= 12 ";
  const std::string b = " SELECT ID FROM cust WHERE ID IN (1, 3) ORDER BY 1";
  const struct {
    const char* op;
    Rows expected;
  } cases[] = {
      {"UNION", {{"1"}, {"2"}, {"3"}}},
      {"UNION ALL", {{"1"}, {"1"}, {"1"}, {"2"}, {"3"}}},
      {"INTERSECT", {{"1"}}},
      {"INTERSECT ALL", {{"1"}}},
      {"EXCEPT", {{"2"}}},
      {"EXCEPT ALL", {{"1"}, {"2"}}},
  };
  for (const auto& c : cases) {
    const std::string sql = a + c.op + b;
    SCOPED_TRACE(sql);
    EXPECT_EQ(shop.Select(sql), c.expected);
  }
  // NULLs take part like any value; a chain runs left to right.
  EXPECT_EQ(shop.Select("SELECT CustID FROM ord UNION SELECT ID FROM cust EXCEPT SELECT ID FROM cust WHERE ID > 2 "
                        "ORDER BY 1 DESC TOP 3"),
            (Rows{{"9"}, {"2"}, {"1"}}));
  EXPECT_EQ(shop.Select("SELECT CustID FROM ord INTERSECT ALL SELECT CustID FROM ord WHERE CustID IS NULL"),
            (Rows{{"NULL"}}));
  std::string message;
  try {
    shop.Prepare("SELECT ID, Name FROM cust UNION SELECT OID FROM ord");
  } catch (const kdb::EKDBEngineError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must "
                         "match in SELECT SQL statement"),
            std::string::npos)
      << message;
}

}  // namespace
}  // namespace kdbtest

namespace kdbtest {
namespace {

// Decimal amounts add exactly (as currency) and average to the column's
// decimals.
TEST(SelectGrouping, DecimalAmountsSumExactly) {
  SqlShop shop;
  std::vector<kdb::TKDBFieldDefinition> fields(2);
  fields[0].FieldName = "G";
  fields[0].DataType = kdb::kdbInteger;
  fields[1].FieldName = "Amt";
  fields[1].DataType = kdb::kdbBCD;
  fields[1].Decimals = 2;
  kdb::LayOutFieldDefinitions(fields);
  auto* tm = shop.db->CreateTable("money", 0, 1, 0, false, "", "", 4096, 512, -1, fields, 0,
                                  kdb::DefaultIndexDefinitions(), false, false, false);
  shop.db->CloseTable(tm, true, false, false, false);
  {
    kdb::TKDBCursor c(*shop.db);
    c.SetTableName("money");
    c.OpenCursor();
    for (auto [g, cents] : {std::pair{1, 110}, {1, 225}, {1, 300}, {2, 1}, {2, 2}}) {
      std::vector<uint8_t> rec(c.RecordSize());
      c.InitRecord(rec.data());
      uint8_t id[4];
      kdb::PutLEInt32(id, g);
      c.PutField(1, rec.data(), id);
      const kdb::TBcd bcd = kdb::CurrencyToBCD(2, kdb::Currency::FromRaw(int64_t(cents) * 100));
      c.PutField(2, rec.data(), reinterpret_cast<const uint8_t*>(&bcd));
      c.AppendRecord(rec.data());
    }
  }
  kdb::TKDBCursor* r = shop.Execute(shop.Prepare("SELECT G, SUM(Amt), AVG(Amt) FROM money GROUP BY G"));
  std::vector<uint8_t> rec(r->RecordSize()), value(64);
  auto cents = [&](uint16_t field) {
    bool blank = true;
    r->GetField(field, rec.data(), value.data(), blank);
    kdb::TBcd b;
    std::memcpy(&b, value.data(), sizeof b);
    return kdb::BCDToCurrency(b).Raw() / 100;
  };
  r->SetToBegin();
  ASSERT_EQ(r->GetNextRecord(rec.data()), 0);
  EXPECT_EQ(cents(2), 635);
  EXPECT_EQ(cents(3), 212);  // 6.35 / 3 = 2.1167, shown with 2 decimals
  ASSERT_EQ(r->GetNextRecord(rec.data()), 0);
  EXPECT_EQ(cents(2), 3);
  EXPECT_EQ(cents(3), 2);  // 0.015 to currency and then to 2 decimals, half away from zero
}

}  // namespace
}  // namespace kdbtest

namespace kdbtest {
namespace {

// STDDEV is the sample deviation (0 for one value); LIST joins the non-NULL
// texts of a group with its separator, "," by default.
TEST(SelectGrouping, DeviationAndLists) {
  SqlShop shop;
  kdb::TKDBCursor* r = shop.Execute(shop.Prepare(
      "SELECT CustID, STDDEV(Amount), LIST(CAST(OID AS VARCHAR(5)), '; ') FROM ord WHERE CustID IS NOT NULL "
      "GROUP BY CustID"));
  std::vector<uint8_t> rec(r->RecordSize()), value(16);
  auto deviation = [&] {
    bool blank = true;
    r->GetField(2, rec.data(), value.data(), blank);
    double d = -1;
    std::memcpy(&d, value.data(), sizeof d);
    return d;
  };
  r->SetToBegin();
  ASSERT_EQ(r->GetNextRecord(rec.data()), 0);
  EXPECT_EQ(FieldText(*r, 1, rec.data()), "1");
  EXPECT_NEAR(deviation(), 35.35533905932738, 1e-9);  // 100 and 50
  EXPECT_EQ(ReadMemo(*r, 3, rec), "10; 11");
  ASSERT_EQ(r->GetNextRecord(rec.data()), 0);
  EXPECT_EQ(deviation(), 0.0);  // one value
  EXPECT_EQ(ReadMemo(*r, 3, rec), "12");
  EXPECT_EQ(ColumnNames(*r), (std::vector<std::string>{"CustID", "StdDev Of Amount", "List of Expr"}));

  r = shop.Execute(shop.Prepare("SELECT LIST(City), COUNT(*) FROM cust"));
  ASSERT_EQ(r->GetNextRecord(rec.data()), 0);
  EXPECT_EQ(ReadMemo(*r, 1, rec), "Oslo,Rome,Oslo");
  EXPECT_EQ(ColumnNames(*r), (std::vector<std::string>{"List Of City", "Count Of *"}));
}

}  // namespace
}  // namespace kdbtest
