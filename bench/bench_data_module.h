#pragma once
// The program's data module as the benchmarks make it: the engine, an
// auto-named session that forces no buffer flush, and the database
// "vovovovav" open on a folder. `tune` sets the engine before it starts
// (buffer sizes). Freed with every engine component.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"

namespace bench {

struct DataModule {
  std::unique_ptr<kdb::TComponent> module;
  kdb::TKDBDatabase* db = nullptr;
  explicit DataModule(const std::filesystem::path& dir, const std::function<void(kdb::TKDBEngine&)>& tune = {}) {
    module = std::make_unique<kdb::TComponent>(nullptr);
    auto* engine = new kdb::TKDBEngine(module.get());
    if (tune) tune(*engine);
    engine->SetActive(true);
    auto* session = new kdb::TKDBSession(module.get());
    session->SetName("KDBSession1");
    session->SetAutoSessionName(true);
    session->SetForceBufferFlush(false);
    db = new kdb::TKDBDatabase(module.get());
    db->SetDatabaseName("vovovovav");
    db->SetDirectory(dir.string());
    db->Open();
  }
  ~DataModule() {
    module.reset();
    kdb::FinalizeDefaultComponents();
  }
  DataModule(const DataModule&) = delete;
  DataModule& operator=(const DataModule&) = delete;
  // A table component of the module (owned by it) on `name`.
  kdb::TKDBTable* NewTable(const std::string& name) {
    auto* t = new kdb::TKDBTable(module.get());
    t->SetDatabaseName("vovovovav");
    t->SetTableName(name);
    return t;
  }
};

}  // namespace bench
