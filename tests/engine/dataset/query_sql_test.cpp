// The query component running real SQL on a data folder of a data module:
// scripts that make and fill tables, parameters of every kind the program
// binds (a long text among them), live and copied results, errors placed in
// the whole text, the script's own transaction, results saved to a table.

#include <gtest/gtest.h>

#include "tests/support/kdb_test_support.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_table.h"
#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_data_file.h"
#include "tests/engine/data/lock_file_child.h"
#include "tests/engine/dataset/data_module_fixture.h"

namespace kdb {
namespace {

using kdbtest::ErrorOf;

class QuerySQL : public DataModuleQueryTest {
 protected:
  void SetUp() override { MakeDataModule(dir.Path()); }
  // "orders": Num (key), Name, Amount, Notes; rows 1, 2, 3.
  void MakeOrders() {
    TKDBQuery& q = Query(
        "CREATE TABLE orders (Num INTEGER, Name VARCHAR(20), Amount MONEY, Notes MEMO, PRIMARY KEY (Num));\n"
        "INSERT INTO orders (Num, Name, Amount) VALUES (1, 'one', 10);\n"
        "INSERT INTO orders (Num, Name, Amount) VALUES (2, 'two', 20);\n"
        "INSERT INTO orders (Num, Name, Amount) VALUES (3, 'three', 30);");
    q.ExecSQL();
    ASSERT_EQ(q.RowsAffected(), 3);
  }

  kdbtest::DataDir dir;
};

TEST_F(QuerySQL, ParametersOfEveryKindTheProgramBindsReachTheTable) {
  MakeOrders();
  const std::string longText(600, 'x');  // travels as a BLOB value
  TKDBQuery& q = Query("INSERT INTO orders (Num, Name, Amount, Notes) VALUES (:num, :name, :amount, :notes)");
  q.ParamByName("num").SetAsInteger(4);
  q.ParamByName("name").SetAsString("four");
  q.ParamByName("amount").SetAsCurrency(12.5);
  q.ParamByName("notes").SetAsString(longText);
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), 1);
  EXPECT_EQ(Rows("SELECT Num, Name, Amount, Notes FROM orders WHERE Num = 4"),
            (std::vector<std::string>{"4|four|12.5|" + longText}));

  Query("UPDATE orders SET Amount = Amount + :add WHERE Num <= :upTo");
  q.ParamByName("add").SetAsInteger(1);
  q.ParamByName("upTo").SetAsInteger(2);
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), 2);
  Query("SELECT Num, Amount FROM orders WHERE Name = :n");
  q.ParamByName("n").SetAsString("two");
  q.Open();
  EXPECT_EQ(q.FieldByName("Amount").AsString(), "21");
}

// Text parameters are the program's UTF-8 like the statement's own
// literals: they are stored and compared as the engine's code page, so a
// name with accents bound as a parameter finds the rows its literal finds,
// and a character the code page lacks is refused rather than stored.
TEST_F(QuerySQL, TextParametersWithAccentsMatchTheStoredText) {
  TKDBQuery& q = Query(
      "CREATE TABLE clients (Num INTEGER, LastNames CHARACTER(20), PRIMARY KEY (Num));\n"
      "INSERT INTO clients VALUES (1, 'GARCÍA');\n"
      "INSERT INTO clients VALUES (2, 'MUÑOZ');\n"
      "INSERT INTO clients VALUES (3, 'ZAPATA');");
  q.ExecSQL();
  Query("INSERT INTO clients VALUES (4, :name)");
  q.ParamByName("name").SetAsString("PÉREZ");
  q.ExecSQL();
  EXPECT_EQ(Rows("SELECT Num FROM clients WHERE LastNames = 'PÉREZ'"), (std::vector<std::string>{"4"}));

  struct Case {
    const char* sql;
    const char* value;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"SELECT Num, LastNames FROM clients WHERE LastNames = :v ORDER BY Num", "MUÑOZ", {"MUÑOZ"}},
      {"SELECT Num, LastNames FROM clients WHERE LastNames <= :v ORDER BY Num", "MUÑOZ", {"GARCÍA", "MUÑOZ"}},
      {"SELECT Num, LastNames FROM clients WHERE LastNames > :v ORDER BY Num", "MUÑOZ", {"ZAPATA", "PÉREZ"}},
      {"SELECT Num, LastNames FROM clients WHERE LastNames LIKE :v ORDER BY Num", "%Í%", {"GARCÍA"}},
      {"SELECT Num, LastNames FROM clients WHERE LastNames IN (:v, 'ZAPATA') ORDER BY Num", "PÉREZ", {"ZAPATA", "PÉREZ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TKDBQuery& s = Query(c.sql);
    s.ParamByName("v").SetAsString(c.value);
    s.Open();
    std::vector<std::string> rows;
    for (s.First(); !s.Eof(); s.Next()) rows.push_back(s.FieldByName("LastNames").AsString());
    s.Close();
    EXPECT_EQ(rows, c.rows);
  }

  Query("INSERT INTO clients VALUES (5, :name)");
  q.ParamByName("name").SetAsString("WAŁĘSA");
  EXPECT_NE(ErrorOf([&] { q.ExecSQL(); }), "no error");
  EXPECT_EQ(Rows("SELECT Num FROM clients WHERE Num = 5"), std::vector<std::string>{});
}

TEST_F(QuerySQL, ALiveResultEditsTheTableACopiedOneDoesNot) {
  MakeOrders();
  for (bool live : {true, false}) {
    TKDBQuery& q = Query("SELECT Num, Name FROM orders WHERE Num = 2");
    q.SetRequestLive(live);
    q.Open();
    EXPECT_EQ(q.ResultIsLive(), live);
    // A copy may be edited or not; either way the table keeps its row.
    if (live || q.CanModify()) {
      q.Edit();
      q.FieldByName("Name").SetAsString(live ? "live" : "copy");
      q.Post();
    }
    q.Close();
    EXPECT_EQ(Rows("SELECT Name FROM orders WHERE Num = 2"), (std::vector<std::string>{"live"})) << live;
  }
}

TEST_F(QuerySQL, AParseErrorIsPlacedInTheWholeTextAndStopsTheRest) {
  MakeOrders();
  TKDBQuery& q = Query("DELETE FROM orders WHERE Num = 1;\nUPDATE orders SET Name = 'x' WHERE Num = 2;\n  SELEC * FROM orders;\nDELETE FROM orders;");
  const std::string error = ErrorOf([&] { q.ExecSQL(); });
  EXPECT_NE(error.find("11949"), std::string::npos) << error;
  EXPECT_NE(error.find("at line 3, column 3"), std::string::npos) << error;
  EXPECT_EQ(Rows("SELECT Num, Name FROM orders"), (std::vector<std::string>{"2|x", "3|three"}));
}

// A comment opened after the last ";" and never closed is no part of the
// statement before it: that one runs, and the comment is reported where it
// stands.
TEST_F(QuerySQL, AnUnclosedCommentAfterTheLastStatementIsReportedWhereItStands) {
  MakeOrders();
  TKDBQuery& q = Query("DELETE FROM orders WHERE Num = 1;\nDELETE FROM orders WHERE Num = 2;\n  /* never closed\n");
  const std::string error = ErrorOf([&] { q.ExecSQL(); });
  EXPECT_NE(error.find("11949"), std::string::npos) << error;
  EXPECT_NE(error.find("at line 3, column 3"), std::string::npos) << error;
  EXPECT_EQ(Rows("SELECT Num FROM orders"), (std::vector<std::string>{"3"}));
}

TEST_F(QuerySQL, AScriptThatFailsInsideItsTransactionLeavesNothingOfIt) {
  MakeOrders();
  TKDBQuery& q = Query(
      "START TRANSACTION;\n"
      "DELETE FROM orders WHERE Num = 1;\n"
      "INSERT INTO orders (Num, Name) VALUES (2, 'duplicate');\n"
      "COMMIT;");
  const std::string error = ErrorOf([&] { q.ExecSQL(); });
  EXPECT_NE(error.find("9729"), std::string::npos) << error;
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(Rows("SELECT Num FROM orders"), (std::vector<std::string>{"1", "2", "3"}));

  Query("START TRANSACTION;\nDELETE FROM orders WHERE Num = 1;\nCOMMIT;\nINSERT INTO orders (Num) VALUES (2);");
  EXPECT_NE(ErrorOf([&] { q.ExecSQL(); }).find("9729"), std::string::npos);
  EXPECT_EQ(Rows("SELECT Num FROM orders"), (std::vector<std::string>{"2", "3"})) << "committed before the failure";
}

TEST_F(QuerySQL, AResultSavedToATableIsATableOfItsOwn) {
  MakeOrders();
  TKDBQuery& q = Query("SELECT Num, Name FROM orders WHERE Num >= 2");
  q.Open();
  q.SaveToTable("vovovovav", "bigorders");
  q.Close();
  TKDBTable saved(module);
  saved.SetDatabaseName("vovovovav");
  saved.SetTableName("bigorders");
  saved.Open();
  EXPECT_EQ(saved.RecordCount(), 2);
  EXPECT_EQ(saved.FieldCount(), 2);
  saved.Close();
}

// The SQL console's export: what a query shows goes to a delimited text
// file, and its stream image into another result; records come in through a
// live result. Each call reports its progress; a closed query refuses them.
TEST_F(QuerySQL, AResultIsExportedImportedAndStreamed) {
  MakeOrders();
  TKDBQuery& q = Query("SELECT Num, Name FROM orders WHERE Num > 1");
  q.Open();
  std::vector<std::int32_t> progress;
  q.OnExportProgress = [&](TKDBQuery&, std::int32_t p) { progress.push_back(p); };
  const std::string file = dir.Path() + "/out.csv";
  EXPECT_EQ(q.ExportTable(file, ',', true, {}, "yyyy-mm-dd", "hh:nn", '.'), 2);
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("two"), std::string::npos) << text;
  EXPECT_NE(text.find("three"), std::string::npos) << text;
  EXPECT_EQ(text.find("one"), std::string::npos) << text;
  std::vector<std::uint8_t> image;
  q.SaveToStream(image);
  EXPECT_FALSE(image.empty());
  q.Close();
  EXPECT_THROW(q.ExportTable(file, ',', true, {}, "", "", '.'), EDatabaseError);

  Query("CREATE TABLE copies (Num INTEGER, Name VARCHAR(20))").ExecSQL();
  TKDBQuery& live = Query("SELECT * FROM copies");
  live.SetRequestLive(true);
  live.Open();
  ASSERT_TRUE(live.ResultIsLive());
  bool loaded = false;
  live.OnLoadFromStreamProgress = [&](TKDBQuery&, std::int32_t p) { loaded = loaded || p == 100; };
  live.LoadFromStream(image);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(live.RecordCount(), 2);
  EXPECT_EQ(live.ImportTable(file, ',', true, {}, "yyyy-mm-dd", "hh:nn", '.'), 2);
  EXPECT_EQ(live.RecordCount(), 4);
  live.Close();
  live.SetRequestLive(false);
  EXPECT_EQ(Rows("SELECT Num, Name FROM copies ORDER BY Num, Name"),
            (std::vector<std::string>{"2|two", "2|two", "3|three", "3|three"}));
}

// The database component runs SQL of its own, on its own query or a given
// one, with parameter values, and tells the rows affected.
TEST_F(QuerySQL, TheDatabaseRunsSqlAndTellsTheRowsAffected) {
  MakeOrders();
  EXPECT_EQ(db->Execute("UPDATE orders SET Name = 'x' WHERE Num < 3"), 2);
  TKDBParams params;
  params.CreateParam(ftInteger, "num").SetAsInteger(3);
  TKDBQuery& mine = Query("SELECT 1 FROM orders");
  EXPECT_EQ(db->Execute("DELETE FROM orders WHERE Num = :num", &params, &mine), 1);
  EXPECT_EQ(mine.DatabaseName(), db->DatabaseName());
  EXPECT_EQ(Rows("SELECT Num, Name FROM orders"), (std::vector<std::string>{"1|x", "2|x"}));
}

TEST_F(QuerySQL, RepairAndVerifyTellWhetherTheTableWasSoundAndARebuildKeepsEveryKey) {
  // 200 rows whose long secondary key descends as the rows are added, on
  // small index pages: every key must be in the index again after the
  // forced rebuild, and the statement tells that the table was sound.
  Query("CREATE TABLE big (Num INTEGER, Name VARCHAR(300), PRIMARY KEY (Num) INDEX PAGE SIZE 1024);\n"
        "CREATE INDEX ByName ON big (Name);")
      .ExecSQL();
  for (int i = 0; i < 200; ++i) {
    const std::string name = std::string(290, 'x') + std::to_string(1000 - i);
    Query("INSERT INTO big (Num, Name) VALUES (" + std::to_string(i) + ", '" + name + "')").ExecSQL();
  }
  TKDBQuery& repair = Query("REPAIR TABLE big FORCEINDEXREBUILD");
  repair.ExecSQL();
  EXPECT_TRUE(repair.TableSound());
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM big WHERE Name >= 'x'"), std::vector<std::string>{"200"});
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM big WHERE Name > ''"), std::vector<std::string>{"200"});
  TKDBQuery& verify = Query("VERIFY TABLE big");
  verify.ExecSQL();
  EXPECT_TRUE(verify.TableSound());
  {
    TKDBTable t(module);
    t.SetDatabaseName("vovovovav");
    t.SetTableName("big");
    t.SetIndexName("ByName");
    t.Open();
    int rows = 0;
    for (t.First(); !t.Eof(); t.Next()) ++rows;
    EXPECT_EQ(rows, 200) << "every row through the rebuilt index";
    t.Close();
  }

  // Damage: the repair answers that it found some (and mended it).
  query->Close();
  {
    std::vector<uint8_t> data = kdbtest::ReadWholeFile(dir.File("big.dat"));
    TKDBDataHeader header;
    header.Decode(data.data());
    header.RecordCount = 99;
    header.Encode(data.data());
    kdbtest::WriteWholeFile(dir.File("big.dat"), data);
  }
  TKDBQuery& again = Query("VERIFY TABLE big");
  again.ExecSQL();
  EXPECT_FALSE(again.TableSound());
  TKDBQuery& mend = Query("REPAIR TABLE big");
  mend.ExecSQL();
  EXPECT_FALSE(mend.TableSound()) << "damage was found";
}

}  // namespace
// A parameter set as text meets a date, time, timestamp or number column:
// it is read as that type, as a literal of the statement is, in every kind
// of statement alike (it used to match nothing in SELECT, silently, and be
// refused in DELETE and INSERT while UPDATE read it); text that is no such
// value is refused alike, naming the parameter, and changes nothing.
TEST_F(QuerySQL, TextParametersAreReadAsTheTypeTheyMeetInEveryStatement) {
  struct Case {
    const char* column;
    const char* text;     // a value of row 1
    const char* literal;  // the same as the statement would write it
    const char* wrong;    // text that is no such value
  };
  const Case cases[] = {
      {"d", "2026-03-05", "'2026-03-05'", "2026-13-45"},
      {"ts", "2026-03-05 10:20:30", "'2026-03-05 10:20:30'", "yesterday"},
      {"t", "10:20:30", "'10:20:30'", "25:61:00"},
      {"i", "42", "42", "forty-two"},
      {"n", "12.5", "12.5", "12,5x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    TKDBQuery& q = Query(
        "DROP TABLE IF EXISTS kinds;\n"
        "CREATE TABLE kinds (k INTEGER, d DATE, ts TIMESTAMP, t TIME, i INTEGER, n DECIMAL(10,2), PRIMARY KEY (k));\n"
        "INSERT INTO kinds VALUES (1, '2026-03-05', '2026-03-05 10:20:30', '10:20:30', 42, 12.5);\n"
        "INSERT INTO kinds VALUES (2, '2026-03-06', '2026-03-06 11:00:00', '11:00:00', 43, 13.75);");
    q.ExecSQL();
    const std::string col = c.column;
    const auto rowsWith = [&](const std::string& sql, const std::string& text) {
      TKDBQuery& s = Query(sql);
      s.ParamByName("p").SetAsString(text);
      std::vector<std::string> rows;
      s.Open();
      for (s.First(); !s.Eof(); s.Next()) rows.push_back(s.FieldByName("k").AsString());
      s.Close();
      return rows;
    };
    const auto changed = [&](const std::string& sql, const std::string& text) {
      TKDBQuery& s = Query(sql);
      s.ParamByName("p").SetAsString(text);
      s.ExecSQL();
      return s.RowsAffected();
    };
    EXPECT_EQ(rowsWith("SELECT k FROM kinds WHERE " + col + " = :p", c.text), (std::vector<std::string>{"1"}));
    EXPECT_EQ(rowsWith("SELECT k FROM kinds WHERE " + col + " <> :p", c.text), (std::vector<std::string>{"2"}));
    EXPECT_EQ(changed("UPDATE kinds SET k = 11 WHERE " + col + " = :p", c.text), 1);
    EXPECT_EQ(changed("INSERT INTO kinds (k, " + col + ") VALUES (7, :p)", c.text), 1);
    EXPECT_EQ(changed("UPDATE kinds SET " + col + " = :p WHERE k = 2", c.text), 1);
    // Stored as the literal stores it.
    EXPECT_EQ(Rows("SELECT k FROM kinds WHERE " + col + " = " + c.literal + " ORDER BY k"),
              (std::vector<std::string>{"2", "7", "11"}));
    EXPECT_EQ(changed("DELETE FROM kinds WHERE " + col + " = :p", c.text), 3);
    EXPECT_EQ(Rows("SELECT k FROM kinds"), std::vector<std::string>{});

    // Refused alike, and nothing changes.
    EXPECT_EQ(changed("INSERT INTO kinds (k, " + col + ") VALUES (1, :p)", ""), 1);  // empty text: NULL
    EXPECT_EQ(Rows("SELECT k FROM kinds WHERE " + col + " IS NULL"), (std::vector<std::string>{"1"}));
    for (const std::string& sql : {"SELECT k FROM kinds WHERE " + col + " = :p",
                                   "UPDATE kinds SET k = 3 WHERE " + col + " <> :p",
                                   "DELETE FROM kinds WHERE " + col + " = :p",
                                   "INSERT INTO kinds (k, " + col + ") VALUES (4, :p)",
                                   "UPDATE kinds SET " + col + " = :p"}) {
      SCOPED_TRACE(sql);
      TKDBQuery& s = Query(sql);
      s.ParamByName("p").SetAsString(c.wrong);
      const std::string error = ErrorOf([&] {
        if (sql.rfind("SELECT", 0) == 0)
          s.Open();
        else
          s.ExecSQL();
      });
      EXPECT_NE(error.find("11950"), std::string::npos) << error;
      EXPECT_NE(error.find("parameter 1"), std::string::npos) << error;
      s.Close();
      EXPECT_EQ(Rows("SELECT k FROM kinds WHERE " + col + " IS NULL"), (std::vector<std::string>{"1"}));
    }
  }
}

}  // namespace kdb
