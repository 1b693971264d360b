// Values at the edges of what a column holds, through the query component
// and through kdbsql: dates, times and timestamps moved past the calendar's
// ends (refused, nothing stored), and set operations over text columns of
// unequal sizes (every operand's text arrives whole).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dataset/kdb_query.h"
#include "engine/lib/kdb_errors.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "tests/engine/dataset/kdbsql_tool.h"
#include "tests/support/kdb_test_support.h"

namespace kdb {
namespace {

using kdbtest::EngineCodeOf;

// Rows 1 and 2 sit on the last and the first day the types hold; row 3 in
// between, so that an UPDATE has changed it before it reaches an edge.
const char* const kEdgeRows =
    "CREATE TABLE edges (Num INTEGER, D DATE, T TIME, TS TIMESTAMP, PRIMARY KEY (Num));\n"
    "INSERT INTO edges VALUES (1, '9999-12-31', '23:59:59.999', '9999-12-31 23:59:59.999');\n"
    "INSERT INTO edges VALUES (2, '0001-01-01', '00:00', '0001-01-01 00:00');\n"
    "INSERT INTO edges VALUES (0, '2024-05-01', '12:00', '2024-05-01 12:00');\n";

const std::vector<std::string> kEdgeContents{
    "0|2024-05-01|12:00|2024-05-01 12:00",
    "1|9999-12-31|23:59:59.999|9999-12-31 23:59:59.999",
    "2|0001-01-01|00:00|0001-01-01 00:00",
};

const char* const kEdgeSelect =
    "SELECT Num, CAST(D AS VARCHAR(30)), CAST(T AS VARCHAR(30)), CAST(TS AS VARCHAR(40)) FROM edges ORDER BY Num";

class SqlLimits : public DataModuleQueryTest {
 protected:
  void SetUp() override { MakeDataModule(dir.Path()); }
  void Exec(const std::string& sql) { Query(sql).ExecSQL(); }
  // The one value of a statement over one row, as text.
  std::string Value(const std::string& expression, int row) {
    const auto rows = Rows("SELECT " + expression + " FROM edges WHERE Num = " + std::to_string(row));
    return rows.size() == 1 ? rows[0] : "rows: " + std::to_string(rows.size());
  }
  kdbtest::TempDir dir;
};

// Arithmetic that stays inside the types gives its value; one step past
// either end of DATE, TIME or TIMESTAMP ends the statement with 11950, as
// an overflow does, whatever the operands' order or the size of the step.
TEST_F(SqlLimits, DateAndTimeArithmeticPastTheEndsIsRefused) {
  Exec(kEdgeRows);
  const struct {
    const char* expression;
    int row;
    const char* value;  // nullptr: refused with 11950
  } cases[] = {
      {"CAST(D + 0 AS VARCHAR(10))", 1, "9999-12-31"},
      {"CAST(D - 3652058 AS VARCHAR(10))", 1, "0001-01-01"},
      {"CAST(D - 0 AS VARCHAR(10))", 2, "0001-01-01"},
      {"CAST(3652058 + D AS VARCHAR(10))", 2, "9999-12-31"},
      {"CAST(T - 1 AS VARCHAR(20))", 1, "23:59:59.998"},
      {"CAST(TS - 86399999 AS VARCHAR(30))", 1, "9999-12-31 00:00"},
      {"CAST(TS + 61000 AS VARCHAR(30))", 2, "0001-01-01 00:01:01"},
      {"D + 1", 1, nullptr},
      {"1 + D", 1, nullptr},
      {"D - 1", 2, nullptr},
      {"D - 3652059", 1, nullptr},
      {"D + 2147483647", 0, nullptr},
      {"D - 9223372036854775807", 0, nullptr},
      {"T + 1", 1, nullptr},
      {"T - 1", 2, nullptr},
      {"T + 86400000", 0, nullptr},
      {"TS + 1", 1, nullptr},
      {"TS - 1", 2, nullptr},
      {"TS + 9000000000000000", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression + std::string(" on row ") + std::to_string(c.row));
    std::string value;
    const int code = EngineCodeOf([&] { value = Value(c.expression, c.row); });
    if (c.value) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(value, c.value);
    } else {
      EXPECT_EQ(code, kErrSQLExecution) << value;
    }
  }
}

// A cast that reads bytes as a date, a time or a timestamp gives no value
// the type cannot hold: a day, a time or a moment no such column stores
// ends the statement.
TEST_F(SqlLimits, CastsOfBytesOutsideTheTypesAreRefused) {
  Exec(kEdgeRows);
  for (const char* expression : {"CAST(CAST('zzzz' AS BYTES(4)) AS DATE)", "CAST(CAST('zzzz' AS BYTES(4)) AS TIME)",
                                 "CAST(CAST('zzzzzzzz' AS BYTES(8)) AS TIMESTAMP)"}) {
    SCOPED_TRACE(expression);
    std::string value;
    EXPECT_EQ(EngineCodeOf([&] { value = Value(expression, 0); }), kErrSQLExecution) << value;
  }
  // A date cast on and back keeps its day.
  EXPECT_EQ(Value("CAST(CAST(CAST(D AS BYTES(4)) AS DATE) AS VARCHAR(10))", 1), "9999-12-31");
}

// An UPDATE that would move one row past an end stores nothing: rows it
// changed before reaching that row are as they were, and the table stays
// sound for verification.
TEST_F(SqlLimits, UpdatePastTheEndsLeavesEveryRowAsItWas) {
  Exec(kEdgeRows);
  for (const char* update : {"UPDATE edges SET D = D + 1", "UPDATE edges SET D = D - 1", "UPDATE edges SET T = T + 1",
                             "UPDATE edges SET T = T - 1", "UPDATE edges SET TS = TS + 1",
                             "UPDATE edges SET TS = TS - 1"}) {
    SCOPED_TRACE(update);
    EXPECT_EQ(EngineCodeOf([&] { Exec(update); }), kErrSQLExecution);
    EXPECT_EQ(Rows(kEdgeSelect), kEdgeContents);
  }
  TKDBQuery& verify = Query("VERIFY TABLE edges");
  verify.ExecSQL();
  EXPECT_TRUE(verify.TableSound());
}

TEST_F(SqlLimits, KdbsqlRefusesAnUpdatePastTheEndsAndStoresNothing) {
  const std::string folder = dir.Path() + "/data";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  auto run = kdbtest::RunKdbsql(kEdgeRows, dir.File("make.sql"), folder);
  ASSERT_EQ(run.status, 0) << run.output;
  run = kdbtest::RunKdbsql("UPDATE edges SET D = D + 1;\n", dir.File("update.sql"), folder);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("error at line 1, column 1: KDB Engine Error # 11950 SQL execution error - Date out of "
                            "range"),
            std::string::npos)
      << run.output;
  run = kdbtest::RunKdbsql(std::string(kEdgeSelect) + ";\nVERIFY TABLE edges;\n", dir.File("check.sql"), folder);
  EXPECT_EQ(run.status, 0) << run.output;
  std::string expected;
  for (const std::string& row : kEdgeContents) {
    std::string line = row;
    for (char& ch : line)
      if (ch == '|') ch = '\t';
    expected += line + "\n";
  }
  EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("damage"), std::string::npos) << run.output;
}

// "ñ" and "é" are two bytes each in UTF-8 and one in the engine's code page:
// the long note is 30 characters, three times the short column.
const char* const kNotes =
    "CREATE TABLE shortnotes (Num INTEGER, Note VARCHAR(10), PRIMARY KEY (Num));\n"
    "CREATE TABLE longnotes (Num INTEGER, Note VARCHAR(40), PRIMARY KEY (Num));\n"
    "INSERT INTO shortnotes VALUES (1, 'Nota 1');\n"
    "INSERT INTO shortnotes VALUES (2, 'Nota 3 ñan');\n"
    "INSERT INTO longnotes VALUES (3, 'Nota 3 ñandú para el café azul');\n";
const std::string kLongNote = "Nota 3 ñandú para el café azul";

// Whichever operand comes first, UNION and UNION ALL carry every text
// whole, also through several set operations and with a literal first;
// INTERSECT and EXCEPT compare whole texts (a long note is not the short
// note it begins with).
TEST_F(SqlLimits, SetOperationsKeepEveryOperandsTextWhole) {
  Exec(kNotes);
  const struct {
    const char* select;
    std::vector<std::string> rows;
  } cases[] = {
      {"SELECT Note FROM shortnotes UNION SELECT Note FROM longnotes ORDER BY 1",
       {"Nota 1", "Nota 3 ñan", kLongNote}},
      {"SELECT Note FROM longnotes UNION SELECT Note FROM shortnotes ORDER BY 1",
       {"Nota 1", "Nota 3 ñan", kLongNote}},
      {"SELECT Note FROM shortnotes UNION ALL SELECT Note FROM longnotes ORDER BY 1",
       {"Nota 1", "Nota 3 ñan", kLongNote}},
      {"SELECT Note FROM longnotes UNION ALL SELECT Note FROM shortnotes ORDER BY 1",
       {"Nota 1", "Nota 3 ñan", kLongNote}},
      {"SELECT 'Nota corta' FROM shortnotes WHERE Num = 1 UNION SELECT Note FROM longnotes ORDER BY 1",
       {kLongNote, "Nota corta"}},
      {"SELECT Note FROM shortnotes WHERE Num = 1 UNION SELECT Note FROM shortnotes WHERE Num = 2 "
       "UNION ALL SELECT Note FROM longnotes UNION ALL SELECT Note + ' otra vez' FROM longnotes ORDER BY 1",
       {"Nota 1", "Nota 3 ñan", kLongNote, kLongNote + " otra vez"}},
      {"SELECT Note FROM shortnotes INTERSECT SELECT Note FROM longnotes", {}},
      {"SELECT Note FROM shortnotes EXCEPT SELECT Note FROM longnotes ORDER BY 1", {"Nota 1", "Nota 3 ñan"}},
      {"SELECT Note FROM longnotes EXCEPT SELECT Note FROM shortnotes", {kLongNote}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select);
    EXPECT_EQ(Rows(c.select), c.rows);
  }
}

TEST_F(SqlLimits, KdbsqlShowsEveryUnionOperandsTextWhole) {
  const std::string folder = dir.Path() + "/data";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const auto run = kdbtest::RunKdbsql(std::string(kNotes) +
                                          "SELECT Note FROM shortnotes UNION SELECT Note FROM longnotes ORDER BY 1;\n"
                                          "SELECT Note FROM longnotes UNION ALL SELECT Note FROM shortnotes "
                                          "ORDER BY 1;\n",
                                      dir.File("union.sql"), folder);
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string rows = "Note\nNota 1\nNota 3 ñan\n" + kLongNote + "\n\n";
  EXPECT_NE(run.output.find(rows + rows), std::string::npos) << run.output;
}

}  // namespace
}  // namespace kdb
