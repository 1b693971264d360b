#pragma once
// The program's data module in a test: engine, auto-named session
// ("KDBSession1_1") and a database component, made and loaded the way a
// stored form is, on a folder of the test's.  Each test ends with the
// module freed and no engine component left in the process.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/dataset/kdb_engine_component.h"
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

}  // namespace kdb
