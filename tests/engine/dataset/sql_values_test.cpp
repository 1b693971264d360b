// Values of SQL expressions as the program reads them through the query
// component: CASE in every clause, NULL literals in the select list, and
// results beyond their type's range, which end the statement with the
// engine's error instead of being stored or shown wrapped.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_table.h"
#include "engine/lib/kdb_errors.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "tests/support/kdb_test_support.h"

namespace kdb {
namespace {

class SqlValues : public DataModuleQueryTest {
 protected:
  void SetUp() override {
    MakeDataModule(dir.Path());
    Run("CREATE TABLE one (id INTEGER, a INTEGER, s VARCHAR(5), d DECIMAL(20,2), f FLOAT, PRIMARY KEY (id));\n"
        "INSERT INTO one (id, a, s, d, f) VALUES (1, NULL, 'x', 900000000000000, 1e308);\n"
        "INSERT INTO one (id, a, s, d, f) VALUES (2, 5, NULL, 900000000000000, 1e308);");
  }
  void Run(const std::string& text) { Query(text).ExecSQL(); }
  // The engine error code a statement ends with; 0 when it runs.
  int ErrorCode(const std::string& text) {
    try {
      TKDBQuery& q = Query(text);
      q.ExecSQL();
      if (q.Active()) q.Close();
    } catch (const EKDBEngineError& e) {
      return e.ErrorCode();
    }
    return 0;
  }

  kdbtest::TempDir dir;
};

TEST_F(SqlValues, CaseIsEvaluatedInEveryClause) {
  EXPECT_EQ(Rows("SELECT CASE WHEN id = 1 THEN 'a' ELSE 'b' END AS c FROM one"),
            (std::vector<std::string>{"a", "b"}));
  // CASE x WHEN v form, no ELSE (NULL), constant branches of other types.
  EXPECT_EQ(Rows("SELECT CASE id WHEN 2 THEN 'two' END, CASE WHEN 1 = 1 THEN 5 ELSE 6 END FROM one"),
            (std::vector<std::string>{"NULL|5", "two|5"}));
  EXPECT_EQ(Rows("SELECT id FROM one WHERE CASE WHEN a IS NULL THEN TRUE ELSE FALSE END"),
            (std::vector<std::string>{"1"}));
  Run("UPDATE one SET s = CASE WHEN id = 2 THEN 'z' ELSE s END");
  Run("INSERT INTO one (id, s) VALUES (3, CASE WHEN 1 = 2 THEN 'no' ELSE 'yes' END)");
  EXPECT_EQ(Rows("SELECT id, s FROM one"), (std::vector<std::string>{"1|x", "2|z", "3|yes"}));
}

TEST_F(SqlValues, NullLiteralsInTheSelectList) {
  EXPECT_EQ(Rows("SELECT a IS NULL, a IS NOT NULL, a = NULL, a IN (1, NULL), a + NULL, -NULL + a, s + NULL "
                 "FROM one"),
            (std::vector<std::string>{"True|False|True|True|NULL|NULL|NULL",
                                      "False|True|False|False|NULL|NULL|NULL"}));
  EXPECT_EQ(Rows("SELECT SUM(IF(a IS NULL THEN 1 ELSE 0)) FROM one"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Rows("SELECT COALESCE(a, NULL, 7), NULLIF(a, NULL), CASE WHEN a IS NULL THEN NULL ELSE a END FROM one"),
            (std::vector<std::string>{"7|NULL|NULL", "5|5|5"}));
  // A column that is nothing but NULL has no type to be made with.
  EXPECT_EQ(ErrorCode("SELECT NULL FROM one"), kErrSQLParse);
}

TEST_F(SqlValues, ResultsBeyondTheirTypeEndTheStatement) {
  struct Case {
    const char* sql;
    int code;
  };
  const Case cases[] = {
      {"SELECT d * 2 FROM one", kErrSQLExecution},
      {"SELECT d + d FROM one", kErrSQLExecution},
      {"SELECT SUM(d) FROM one", kErrSQLExecution},
      {"SELECT RUNSUM(d) FROM one", kErrSQLExecution},
      {"SELECT f * 10 FROM one", kErrSQLExecution},
      {"SELECT f + f FROM one", kErrSQLExecution},
      {"SELECT SUM(f) FROM one", kErrSQLExecution},
      {"UPDATE one SET f = f * f", kErrSQLExecution},
      {"UPDATE one SET d = d * 1000", kErrSQLExecution},
      {"INSERT INTO one (id, f) VALUES (9, 1e308 * 10)", kErrSQLExecution},
      // In range: no error.
      {"SELECT d * 1, f / 10 FROM one", 0},
      {"SELECT SUM(a), SUM(f / 10) FROM one", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(ErrorCode(c.sql), c.code);
  }
  // Nothing of the refused changes was stored.
  EXPECT_EQ(Rows("SELECT id, d, f FROM one"),
            (std::vector<std::string>{"1|900000000000000|1E308", "2|900000000000000|1E308"}));
}

TEST_F(SqlValues, StoredValuesReadAsTheDayOrAmountTheyAre) {
  Run("CREATE TABLE kept (id INTEGER, m MONEY, t TIME, dt DATE, ts TIMESTAMP);\n"
      "INSERT INTO kept VALUES (1, 1e15, '00:00', '9999-12-31', '9999-12-31 23:00');\n"
      "INSERT INTO kept VALUES (2, 12.5, '12:30:01', '0001-01-01', '0001-01-01 00:00');");
  // Dates and timestamps moved inside the calendar; past its ends they are
  // refused (the SQL limits tests).
  EXPECT_EQ(Rows("SELECT m, t, dt - 1, ts - 1 FROM kept WHERE id = 1"),
            (std::vector<std::string>{"1E15|00:00|9999-12-30|9999-12-31 22:59:59.999"}));
  EXPECT_EQ(Rows("SELECT m, t, dt + 1, ts + 3600000 FROM kept WHERE id = 2"),
            (std::vector<std::string>{"12.5|12:30:01|0001-01-02|0001-01-01 01:00"}));
  TKDBQuery& q = Query("SELECT m FROM kept WHERE id = 1");
  q.Open();
  EXPECT_EQ(q.Fields()[0]->AsFloat(), 1e15);
  EXPECT_THROW(q.Fields()[0]->AsCurrency(), EConvertError);  // beyond the currency range
  q.Close();
}

// Every setter of a field refuses a value its type cannot hold, with the
// conversion error, and leaves the value being edited as it was.
TEST_F(SqlValues, FieldSettersRefuseValuesTheirTypeCannotHold) {
  Run("CREATE TABLE nums (id INTEGER, sm SMALLINT, w WORD, i INTEGER, f FLOAT, b DECIMAL(20,4), PRIMARY KEY (id));\n"
      "INSERT INTO nums VALUES (1, 7, 7, 7, 7, 7);");
  TKDBTable table(module);
  table.SetDatabaseName("vovovovav");
  table.SetTableName("nums");
  table.Open();
  struct Case {
    const char* field;
    std::function<void(TField&)> set;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"sm", [](TField& f) { f.SetAsInteger(70000); }},
      {"sm", [](TField& f) { f.SetAsInteger(-32769); }},
      {"sm", [](TField& f) { f.SetAsString("40000"); }},
      {"w", [](TField& f) { f.SetAsInteger(-1); }},
      {"w", [](TField& f) { f.SetAsLargeInt(65536); }},
      {"w", [](TField& f) { f.SetValue(TKDBVariant::Double(-0.6)); }},
      {"i", [](TField& f) { f.SetAsFloat(1e12); }},
      {"i", [](TField& f) { f.SetAsString("99999999999"); }},
      {"i", [](TField& f) { f.SetAsLargeInt(int64_t(1) << 40); }},
      {"i", [nan](TField& f) { f.SetAsFloat(nan); }},
      {"i", [](TField& f) { f.SetAsFloat(1e300); }},
      {"f", [nan](TField& f) { f.SetAsFloat(nan); }},
      {"f", [](TField& f) { f.SetAsFloat(HUGE_VAL); }},
      {"f", [](TField& f) { f.SetValue(TKDBVariant::Double(-HUGE_VAL)); }},
      {"b", [](TField& f) { f.SetAsFloat(1e300); }},
      {"b", [nan](TField& f) { f.SetAsFloat(nan); }},
  };
  table.Edit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TField& f = table.FieldByName(c.field);
    EXPECT_THROW(c.set(f), EConvertError);
    EXPECT_EQ(f.AsString(), "7");
  }
  // The edges themselves are values.
  table.FieldByName("sm").SetAsInteger(-32768);
  table.FieldByName("w").SetAsInteger(65535);
  table.FieldByName("i").SetAsFloat(2147483647.0);
  table.Post();
  EXPECT_EQ(Rows("SELECT sm, w, i FROM nums"), (std::vector<std::string>{"-32768|65535|2147483647"}));
  // A large integer read as a 32-bit one does not wrap either.
  Run("CREATE TABLE big (n LARGEINT);\nINSERT INTO big VALUES (99999999999);");
  TKDBQuery& q = Query("SELECT n FROM big");
  q.Open();
  EXPECT_THROW(q.Fields()[0]->AsInteger(), EConvertError);
  EXPECT_EQ(q.Fields()[0]->AsLargeInt(), 99999999999);
  q.Close();
}

}  // namespace
}  // namespace kdb
