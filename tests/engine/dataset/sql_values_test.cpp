// Values of SQL expressions as the program reads them through the query
// component: CASE in every clause, NULL literals in the select list, and
// results beyond their type's range, which end the statement with the
// engine's error instead of being stored or shown wrapped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dataset/kdb_query.h"
#include "engine/lib/kdb_errors.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "tests/support/kdb_test_support.h"

namespace kdb {
namespace {

class SqlValues : public DataModuleTest {
 protected:
  void SetUp() override {
    MakeDataModule(dir.Path());
    Run("CREATE TABLE one (id INTEGER, a INTEGER, s VARCHAR(5), d DECIMAL(20,2), f FLOAT, PRIMARY KEY (id));\n"
        "INSERT INTO one (id, a, s, d, f) VALUES (1, NULL, 'x', 900000000000000, 1e308);\n"
        "INSERT INTO one (id, a, s, d, f) VALUES (2, 5, NULL, 900000000000000, 1e308);");
  }
  void TearDown() override {
    delete query;
    query = nullptr;
    DataModuleTest::TearDown();
  }
  TKDBQuery& Query(const std::string& text) {
    if (query == nullptr) {
      query = new TKDBQuery(module);
      query->SetName("Q");
      query->SetDatabaseName("vovovovav");
    }
    query->Close();
    query->SetSQLText(text);
    return *query;
  }
  void Run(const std::string& text) { Query(text).ExecSQL(); }
  // The rows of a statement, columns joined by "|", NULL for a blank value.
  std::vector<std::string> Rows(const std::string& select) {
    TKDBQuery& q = Query(select);
    q.Open();
    std::vector<std::string> rows;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i)
        row += (i ? "|" : "") + (q.Fields()[i]->IsNull() ? std::string("NULL") : q.Fields()[i]->AsString());
      rows.push_back(row);
    }
    q.Close();
    return rows;
  }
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
  TKDBQuery* query = nullptr;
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

}  // namespace
}  // namespace kdb
