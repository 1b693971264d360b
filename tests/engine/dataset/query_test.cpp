// The query component on a data module, with a scripted statement handle in
// the SQL layer's slot: cutting a script into statements with their line and
// column, named parameters, results opened or not, preparation and the
// database it holds, the error event and the transaction of a script, the
// master link. The statement handle understands a tiny language of its own:
//   SELECT <table> [READONLY]   the table's records as a result
//   UPDATE <n> ...              changes nothing, reports n rows
//   FAIL <n> ...                fails its first n runs (counted per text),
//                               then reports 1 row
//   BAD ...                     does not parse
//   START TRANSACTION / COMMIT / ROLLBACK act on the database.

#include <gtest/gtest.h>

#include "tests/support/kdb_test_support.h"

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/kdb_cursor.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_statement_handle.h"
#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_table.h"
#include "engine/lib/kdb_errors.h"
#include "tests/engine/data/lock_file_child.h"
#include "tests/engine/dataset/data_module_fixture.h"

namespace kdb {
namespace {

using kdbtest::ErrorOf;

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n;");
  return s.substr(b, e - b + 1);
}

// What the statement handles saw, shared by all of them.
struct StatementLog {
  struct Prepare {
    std::string text;
    int line, column;
    bool live;
    int maxRows;
  };
  std::vector<Prepare> prepares;
  std::vector<std::string> executed;                            // trimmed texts
  std::vector<std::map<std::string, std::string>> parameters;   // per run: name -> value text
  std::map<std::string, int> runs;                              // per trimmed text
  std::vector<int> maxRowsSet;
  std::string savedTo;
  int liveHandles = 0;
};
StatementLog* gLog = nullptr;

class ScriptedStatement : public TKDBStatementHandle {
 public:
  explicit ScriptedStatement(TKDBDatabaseManager& database) : database_(database) { ++gLog->liveHandles; }
  ~ScriptedStatement() override {
    Reset();
    --gLog->liveHandles;
  }
  void Reset() override {
    if (result_ && result_->IsOpen()) result_->CloseCursor();
    result_.reset();
  }
  void SetWantLiveResult(bool value) override { live_ = value; }
  bool WantLiveResult() const override { return live_; }
  void SetMaxNumOfRows(std::int32_t rows) override {
    maxRows_ = rows;
    gLog->maxRowsSet.push_back(rows);
  }
  void PrepareStatement(const std::string& sqlText, std::int32_t line, std::int32_t column) override {
    gLog->prepares.push_back({sqlText, line, column, live_, maxRows_});
    std::istringstream in(Trim(sqlText));
    in >> word_;
    for (auto& c : word_) c = char(std::toupper(static_cast<unsigned char>(c)));
    in >> arg_;
    if (word_ == "BAD") throw EDatabaseError("cannot parse at line " + std::to_string(line));
    static const std::map<std::string, std::uint8_t> kinds = {
        {"SELECT", 1}, {"UPDATE", 3}, {"FAIL", 3}, {"ALTER", 6}, {"START", 18}, {"ROLLBACK", 19}, {"COMMIT", 20}};
    StatementType = kinds.at(word_);
    TableName = word_ == "SELECT" ? arg_ : std::string();
    text_ = Trim(sqlText);
  }
  std::string ExecuteStatement(TKDBCursor*& resultSet, std::uint16_t paramCount,
                               const std::uint8_t* const* paramDefinitions, const std::uint8_t* recordBuffer,
                               bool genPlan) override {
    std::vector<TKDBParamDefinition> defs(paramCount);
    for (int i = 0; i < paramCount; ++i) std::copy_n(paramDefinitions[i], 768, defs[size_t(i)].begin());
    TKDBParams params;
    params.UnpackParams(paramCount, defs.data(), recordBuffer, ParamBlobRefs);
    std::map<std::string, std::string> values;
    for (int i = 0; i < params.Count(); ++i)
      values[params[i].Name()] = params[i].IsNull() ? "NULL" : params[i].AsString();
    gLog->parameters.push_back(values);
    gLog->executed.push_back(text_);
    const int run = ++gLog->runs[text_];
    RowsAffected = 0;
    ExecutionTime = 0.5;
    resultSet = nullptr;
    if (word_ == "SELECT") {
      Reset();
      result_ = std::make_unique<TKDBCursor>(database_);
      result_->SetTableName(arg_);
      result_->SetReadOnly(text_.find("READONLY") != std::string::npos);
      result_->OpenCursor();
      result_->SetResultSet(true);
      resultSet = result_.get();
      IsLiveResult = live_;
    } else if (word_ == "UPDATE") {
      RowsAffected = std::stoi(arg_);
      if (OnAbortProgress) {
        bool abort = false;
        OnAbortProgress(50, abort);
      }
    } else if (word_ == "FAIL") {
      if (run <= std::stoi(arg_)) throw EDatabaseError("failed run " + std::to_string(run) + " of " + text_);
      RowsAffected = 1;
    } else if (word_ == "ALTER") {
      if (OnProgress) OnProgress(100);
    } else if (word_ == "START") {
      database_.StartTransaction(false, {});
    } else if (word_ == "COMMIT") {
      database_.CommitTransaction(false, true);
    } else if (word_ == "ROLLBACK") {
      database_.RollbackTransaction();
    }
    return genPlan ? "plan of " + text_ : std::string();
  }
  void SaveResultToTable(const std::string& newDatabaseName, const std::string& newTableName) override {
    if (OnProgress) OnProgress(100);
    gLog->savedTo = newDatabaseName + "|" + newTableName;
  }
  std::int32_t GetLocaleID() const override { return 0; }

 private:
  TKDBDatabaseManager& database_;
  bool live_ = false;
  std::int32_t maxRows_ = -1;
  std::string word_, arg_, text_;
  std::unique_ptr<TKDBCursor> result_;
};

class QueryComponent : public DataModuleTest {
 protected:
  void SetUp() override {
    gLog = &log;
    MakeDataModule(dir.Path());
    savedFactory = StatementFactory();
    StatementFactory() = [](TKDBDatabaseManager& d) { return std::make_unique<ScriptedStatement>(d); };
    // "orders": Num integer (primary), Name string(20); Num 1..3.
    TKDBTable t(module);
    t.SetDatabaseName("vovovovav");
    t.SetTableName("orders");
    t.FieldDefs().Add("Num", ftInteger, 0, true);
    t.FieldDefs().Add("Name", ftString, 20);
    t.IndexDefs().Add("", "Num", SetOf(ixPrimary));
    t.CreateTable();
    t.Open();
    for (int n = 1; n <= 3; ++n) {
      t.Append();
      t.FieldByName("Num").SetAsInteger(n);
      t.FieldByName("Name").SetAsString("N" + std::to_string(n));
      t.Post();
    }
    t.Close();
  }
  void TearDown() override {
    delete query;
    query = nullptr;
    StatementFactory() = savedFactory;
    DataModuleTest::TearDown();
    EXPECT_EQ(log.liveHandles, 0) << "a statement handle outlived its query";
    gLog = nullptr;
  }
  TKDBQuery& Query(const std::string& text) {
    if (query == nullptr) {
      query = new TKDBQuery(module);
      query->SetName("Q1");
      query->SetDatabaseName("vovovovav");
    }
    query->SetSQLText(text);
    return *query;
  }
  int Handles() const { return db->Handle() ? db->Handle()->StatementManagerCount() : 0; }

  StatementLog log;
  TKDBStatementFactory savedFactory;
  TKDBQuery* query = nullptr;
  kdbtest::DataDir dir;
};

TEST_F(QueryComponent, AScriptRunsStatementByStatementWithTheirPositionsAndShowsTheFirstAfterwards) {
  TKDBQuery& q = Query("UPDATE 2 :a; UPDATE 3 :b; UPDATE 1;\n  UPDATE 4\n  :a;");
  EXPECT_EQ(q.Text(), "UPDATE 2 ?; ");
  q.ParamByName("a").SetAsInteger(7);
  // A parameter without a value cannot be sent; the handler fills those.
  q.OnGetParams = [](TKDBQuery& sender) {
    for (int i = 0; i < sender.ParamCount(); ++i)
      if (sender.Params()[i].DataType() == ftUnknown) sender.Params()[i].SetAsInteger(0);
  };
  q.ExecSQL();

  struct Expected {
    const char* text;
    int line, column;
    std::map<std::string, std::string> params;
  };
  // Each statement has its own list; a value goes on to the next
  // statement's list only by name, so a does not reach the fourth statement
  // across the lists between.
  const std::vector<Expected> expected = {{"UPDATE 2 ?; ", 1, 1, {{"a", "7"}}},
                                          {"UPDATE 3 ?; ", 1, 14, {{"b", "0"}}},
                                          {"UPDATE 1;\n  ", 1, 27, {}},
                                          {"UPDATE 4\n  ?;\n", 2, 3, {{"a", "0"}}}};
  ASSERT_EQ(log.prepares.size(), expected.size());
  ASSERT_EQ(log.parameters.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log.prepares[i].text, expected[i].text) << i;
    EXPECT_EQ(log.prepares[i].line, expected[i].line) << i;
    EXPECT_EQ(log.prepares[i].column, expected[i].column) << i;
    EXPECT_EQ(log.parameters[i], expected[i].params) << i;
  }
  EXPECT_EQ(q.RowsAffected(), 10);
  EXPECT_DOUBLE_EQ(q.ExecutionTime(), 2.0);

  EXPECT_EQ(q.Text(), "UPDATE 2 ?; ");
  ASSERT_EQ(q.ParamCount(), 1);
  EXPECT_EQ(q.Params()[0].Name(), "a");
  EXPECT_FALSE(q.Active());
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(Handles(), 0);
  EXPECT_EQ(q.Database(), nullptr) << "a query that is not open lets its database go";
}

TEST_F(QueryComponent, ParametersAreFoundByNameAndLaterOnesFilledByOnGetParams) {
  TKDBQuery& q = Query("UPDATE 1 :CustNo, :Day;\nUPDATE 1 :CUSTNO, :Extra;");
  EXPECT_EQ(ErrorOf([&] { q.ParamByName("zz"); }), "Q1: Parameter 'zz' not found");
  q.ParamByName("custno").SetAsInteger(42);
  q.ParamByName("day").SetAsString("lunes");
  std::vector<std::string> seen;
  q.OnGetParams = [&](TKDBQuery& sender) {
    seen.push_back(sender.Text());
    if (TKDBParam* p = sender.Params().FindParam("extra")) p->SetAsString("x");
  };
  q.ExecSQL();
  ASSERT_EQ(log.parameters.size(), 2u);
  EXPECT_EQ(log.parameters[0], (std::map<std::string, std::string>{{"CustNo", "42"}, {"Day", "lunes"}}));
  // The value comes over with the first statement's parameter (its name too).
  EXPECT_EQ(log.parameters[1], (std::map<std::string, std::string>{{"CustNo", "42"}, {"Extra", "x"}}));
  EXPECT_EQ(seen.size(), 2u);
  // After the run the first statement's list again, its values kept.
  EXPECT_EQ(q.ParamByName("CustNo").AsInteger(), 42);
}

TEST_F(QueryComponent, ASelectLastLeavesTheQueryOpenOnItsResultOtherwiseItIsClosed) {
  TKDBQuery& q = Query("UPDATE 1;\nSELECT orders;");
  q.ExecSQL();
  ASSERT_TRUE(q.Active());
  EXPECT_EQ(q.SQLStatementType(), TSQLStatementType::stSelect);
  EXPECT_EQ(q.TableName(), "orders");
  std::vector<int> nums;
  for (q.First(); !q.Eof(); q.Next()) nums.push_back(q.FieldByName("Num").AsInteger());
  EXPECT_EQ(nums, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Handles(), 1) << "the open result keeps its statement";
  q.Close();
  EXPECT_EQ(Handles(), 0);
  EXPECT_EQ(q.Database(), nullptr);

  // Open runs the statements too; the last one must give a result.
  Query("SELECT orders;");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 3);
  q.Close();
  Query("SELECT orders; UPDATE 1;");
  EXPECT_EQ(ErrorOf([&] { q.Open(); }), "Q1: Error creating table handle");
  EXPECT_EQ(log.executed.back(), "UPDATE 1") << "the statements ran before the open failed";
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(Handles(), 0);
  EXPECT_EQ(q.Database(), nullptr);
}

TEST_F(QueryComponent, RequestLiveMaxRowCountAndAReadOnlyResultReachTheirPlaces) {
  TKDBQuery& q = Query("SELECT orders READONLY;");
  q.SetRequestLive(true);
  q.SetMaxRowCount(2);
  q.Prepare();
  ASSERT_EQ(log.prepares.size(), 1u);
  EXPECT_TRUE(log.prepares[0].live);
  EXPECT_EQ(log.prepares[0].maxRows, 2);
  q.SetMaxRowCount(5);
  EXPECT_EQ(log.maxRowsSet.back(), 5) << "a prepared statement gets the new limit at once";
  q.ExecSQL();
  EXPECT_TRUE(q.ResultIsLive());
  EXPECT_TRUE(q.ReadOnly()) << "a read-only result makes the query read-only";
  EXPECT_FALSE(q.CanModify());
  EXPECT_EQ(ErrorOf([&] { q.UnPrepare(); }), "Q1: Cannot perform this operation on an open dataset");
  EXPECT_EQ(ErrorOf([&] { q.SetReadOnly(false); }), "Q1: Cannot perform this operation on an open dataset");
  q.Close();
  EXPECT_TRUE(q.Prepared()) << "Prepare holds the statement past the close";
  EXPECT_EQ(Handles(), 1);
  q.UnPrepare();
  EXPECT_EQ(Handles(), 0);
  EXPECT_EQ(q.Database(), nullptr);
}

TEST_F(QueryComponent, APreparedStatementRunsAgainWithoutParsingUntilTheTextChanges) {
  TKDBQuery& q = Query("UPDATE 2 :x;");
  q.Prepare();
  q.ParamByName("x").SetAsInteger(1);
  q.ExecSQL();
  q.ParamByName("x").SetAsInteger(2);
  q.ExecSQL();
  EXPECT_EQ(log.prepares.size(), 1u);
  ASSERT_EQ(log.parameters.size(), 2u);
  EXPECT_EQ(log.parameters[1].at("x"), "2");
  EXPECT_TRUE(q.Prepared());

  q.SetSQLText("UPDATE 2 :x;");
  EXPECT_TRUE(q.Prepared()) << "the same text again changes nothing";
  EXPECT_EQ(q.ParamByName("x").AsInteger(), 2);
  q.SetSQLText("UPDATE 3 :x;");
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(Handles(), 0);
  EXPECT_EQ(q.Database(), nullptr);

  // A multi-statement text is prepared afresh each run.
  q.SetSQLText("UPDATE 1; UPDATE 2;");
  q.Prepare();
  q.ExecSQL();
  q.ExecSQL();
  EXPECT_EQ(log.prepares.size(), 1u + 1u + 2u + 2u);
  EXPECT_EQ(Handles(), 1) << "one statement, the last one, stays prepared";
  q.UnPrepare();
  EXPECT_EQ(Handles(), 0);
}

TEST_F(QueryComponent, WhatFailsToRunOrToParseStopsTheRestWithoutAHandler) {
  TKDBQuery& q = Query("UPDATE 1;\nFAIL 9;\nUPDATE 5;");
  EXPECT_EQ(ErrorOf([&] { q.ExecSQL(); }), "failed run 1 of FAIL 9");
  EXPECT_EQ(log.executed, (std::vector<std::string>{"UPDATE 1", "FAIL 9"}));
  EXPECT_EQ(q.Text(), "UPDATE 1;\n") << "the first statement is shown again";
  EXPECT_EQ(Handles(), 0);
  EXPECT_EQ(q.Database(), nullptr);

  log.executed.clear();
  Query("UPDATE 1;\n  BAD x;\nUPDATE 5;");
  EXPECT_EQ(ErrorOf([&] { q.ExecSQL(); }), "cannot parse at line 2");
  EXPECT_EQ(log.executed, (std::vector<std::string>{"UPDATE 1"}));
  EXPECT_EQ(Handles(), 0);

  EXPECT_EQ(ErrorOf([&] { Query("").ExecSQL(); }), "Q1: No SQL statement available");
  EXPECT_EQ(ErrorOf([&] { Query("   ").ExecSQL(); }), "Q1: No SQL statement available");
  EXPECT_EQ(q.Database(), nullptr);
}

TEST_F(QueryComponent, TheErrorEventContinuesRetriesOrAbortsAndAfterExecuteFollowsEachStatement) {
  struct Case {
    const char* name;
    std::vector<TAbortAction> answers;  // one per call; the last repeats
    std::vector<std::string> executed;
    const char* error;
    int rows;
  };
  const std::vector<Case> cases = {
      {"continue", {aaContinue}, {"FAIL 1", "UPDATE 5"}, "no error", 5},
      {"retry once then leave Action alone", {aaRetry}, {"FAIL 1", "FAIL 1", "UPDATE 5"}, "no error", 6},
      {"abort", {aaAbort}, {"FAIL 1"}, "Operation aborted", 0},
  };
  for (const Case& c : cases) {
    log = StatementLog{};
    delete query;
    query = nullptr;
    TKDBQuery& q = Query("FAIL 1;\nUPDATE 5;");
    int calls = 0, after = 0;
    std::vector<TAbortAction> actionsSeen;
    q.OnQueryError = [&](TKDBQuery&, const std::exception& e, TAbortAction& action) {
      EXPECT_STREQ(e.what(), "failed run 1 of FAIL 1") << c.name;
      actionsSeen.push_back(action);
      if (size_t(calls) < c.answers.size()) action = c.answers[size_t(calls)];
      ++calls;
    };
    q.AfterExecute = [&](TKDBQuery&) { ++after; };
    EXPECT_EQ(ErrorOf([&] { q.ExecSQL(); }), c.error) << c.name;
    EXPECT_EQ(log.executed, c.executed) << c.name;
    EXPECT_EQ(calls, 1) << c.name;
    EXPECT_EQ(actionsSeen.front(), aaContinue) << c.name;
    EXPECT_EQ(after, c.answers[0] == aaAbort ? 0 : int(c.executed.size())) << c.name;
    EXPECT_EQ(q.RowsAffected(), c.rows) << c.name;
    EXPECT_EQ(Handles(), 0) << c.name;
  }
}

TEST_F(QueryComponent, AFailingScriptRollsBackOnlyTheTransactionItStarted) {
  TKDBQuery& q = Query("START TRANSACTION;\nUPDATE 1;\nFAIL 1;\nCOMMIT;");
  EXPECT_EQ(ErrorOf([&] { q.ExecSQL(); }), "failed run 1 of FAIL 1");
  EXPECT_FALSE(db->InTransaction()) << "the script's transaction is rolled back";

  // A transaction the program started stays for the program to end.
  db->StartTransaction();
  Query("UPDATE 1;\nFAIL 1;");
  log.runs.clear();
  EXPECT_EQ(ErrorOf([&] { q.ExecSQL(); }), "failed run 1 of FAIL 1");
  EXPECT_TRUE(db->InTransaction());
  db->Rollback();

  // Committed in the script: nothing left to roll back, the later failure
  // leaves the program's next transaction alone too.
  Query("START TRANSACTION;\nCOMMIT;\nFAIL 1;");
  log.runs.clear();
  q.BeforeExecute = [&](TKDBQuery& sender) {
    if (sender.SQLStatementType() == TSQLStatementType::stUpdate && !db->InTransaction()) db->StartTransaction();
  };
  EXPECT_EQ(ErrorOf([&] { q.ExecSQL(); }), "failed run 1 of FAIL 1");
  EXPECT_TRUE(db->InTransaction());
  db->Rollback();

  // An abort answer rolls back as well.
  Query("START TRANSACTION;\nFAIL 1;");
  q.BeforeExecute = nullptr;
  log.runs.clear();
  q.OnQueryError = [](TKDBQuery&, const std::exception&, TAbortAction& action) { action = aaAbort; };
  EXPECT_EQ(ErrorOf([&] { q.ExecSQL(); }), "Operation aborted");
  EXPECT_FALSE(db->InTransaction());
}

TEST_F(QueryComponent, EventsOfTheStatementReachTheQueryOnlyWhileItRuns) {
  TKDBQuery& q = Query("UPDATE 3;\nALTER orders;");
  std::vector<std::string> heard;
  q.OnQueryProgress = [&](TKDBQuery&, std::int32_t pct, bool&) { heard.push_back("query " + std::to_string(pct)); };
  q.OnAlterProgress = [&](TKDBQuery&, std::int32_t pct) { heard.push_back("alter " + std::to_string(pct)); };
  q.BeforeExecute = [&](TKDBQuery& sender) {
    heard.push_back("before " + std::to_string(int(sender.SQLStatementType())));
  };
  q.SetGeneratePlan(true);
  q.Prepare();
  q.ExecSQL();
  EXPECT_EQ(heard, (std::vector<std::string>{"before 3", "query 50", "before 7", "alter 100"}));
  EXPECT_EQ(q.Plan(), "plan of ALTER orders");
  ASSERT_NE(q.StmtHandle(), nullptr);
  EXPECT_FALSE(q.StmtHandle()->OnProgress) << "the events are cleared after the run";
  EXPECT_FALSE(q.StmtHandle()->OnAbortProgress);
  q.UnPrepare();
}

TEST_F(QueryComponent, SaveToTableCopiesTheOpenResult) {
  TKDBQuery& q = Query("SELECT orders;");
  int progress = -1;
  q.OnSaveProgress = [&](TKDBQuery&, std::int32_t pct) { progress = pct; };
  q.SaveToTable("Memory", "copy");
  EXPECT_EQ(log.savedTo, "") << "nothing to save while closed";
  q.Open();
  q.SaveToTable("Memory", "copy");
  EXPECT_EQ(log.savedTo, "Memory|copy");
  EXPECT_EQ(progress, 100);
  EXPECT_FALSE(q.StmtHandle()->OnProgress);
}

TEST_F(QueryComponent, AMasterRecordFillsTheParametersThatWereNotSet) {
  TKDBTable master(module);
  master.SetDatabaseName("vovovovav");
  master.SetTableName("orders");
  master.Open();
  TDataSource source(nullptr);
  source.SetDataSet(&master);

  TKDBQuery& q = Query("SELECT orders :Num :Name;");
  q.SetDataSource(&source);
  q.Open();
  ASSERT_EQ(log.parameters.size(), 1u);
  EXPECT_EQ(log.parameters.back(), (std::map<std::string, std::string>{{"Name", "N1"}, {"Num", "1"}}));
  master.Next();
  ASSERT_EQ(log.parameters.size(), 2u) << "moving the master runs the query again";
  EXPECT_EQ(log.parameters.back(), (std::map<std::string, std::string>{{"Name", "N2"}, {"Num", "2"}}));
  EXPECT_TRUE(q.Active());

  q.ParamByName("Name").SetAsString("fixed");
  master.Next();
  EXPECT_EQ(log.parameters.back(), (std::map<std::string, std::string>{{"Name", "fixed"}, {"Num", "3"}}))
      << "a parameter set by the program keeps its value";
  std::vector<TField*> masterFields, detailFields;
  q.GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 2u);
  EXPECT_EQ(masterFields[0], master.FindField("Num"));
  ASSERT_EQ(detailFields.size(), 2u);
  EXPECT_EQ(detailFields[1], q.FindField("Name"));

  // The query's own data source cannot become its master.
  TDataSource own(nullptr);
  own.SetDataSet(&q);
  EXPECT_EQ(ErrorOf([&] { q.SetDataSource(&own); }), "Circular data links are not allowed");
  q.Close();
  master.Close();
}

}  // namespace
}  // namespace kdb
