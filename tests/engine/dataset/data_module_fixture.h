#pragma once
// The program's data module in a test: engine, auto-named session
// ("KDBSession1_1") and a database component, made and loaded the way a
// stored form is, on a folder of the test's.  Each test ends with the
// module freed and no engine component left in the process.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_session_component.h"

namespace kdb {

class DataModuleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    delete module;
    module = nullptr;
    FinalizeDefaultComponents();
  }
  // whileLoading sets what a stored form carries (engine buffer sizes,
  // session lock settings) before the components are loaded; connect opens
  // the database once its folder is set.
  void MakeDataModule(const std::string& directory, const std::string& alias = "vovovovav",
                      bool connect = true, const std::function<void()>& whileLoading = {}) {
    module = new TComponent(nullptr);
    module->BeginLoading();
    engine = new TKDBEngine(module);
    engine->BeginLoading();
    engine->SetActive(true);
    session = new TKDBSession(module);
    session->SetName("KDBSession1");
    session->SetAutoSessionName(true);
    session->BeginLoading();
    session->SetActive(true);
    db = new TKDBDatabase(module);
    db->SetDatabaseName(alias);
    if (whileLoading) whileLoading();
    for (TComponent* c : {static_cast<TComponent*>(engine), static_cast<TComponent*>(session),
                          static_cast<TComponent*>(db)})
      c->Loaded();
    module->Loaded();
    db->SetDirectory(directory);
    if (connect) db->Open();
  }

  TComponent* module = nullptr;
  TKDBEngine* engine = nullptr;
  TKDBSession* session = nullptr;
  TKDBDatabase* db = nullptr;
};

// A data module with one query component on its database, re-used for each
// statement of a test.
class DataModuleQueryTest : public DataModuleTest {
 protected:
  void TearDown() override {
    delete query;
    query = nullptr;
    DataModuleTest::TearDown();
  }
  // The query, closed, with the given text.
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

  TKDBQuery* query = nullptr;
};

}  // namespace kdb
