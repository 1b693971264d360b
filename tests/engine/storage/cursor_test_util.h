/*
 * Builds a small database on disk for a test. Constructing the fixture starts the engine, opens a
 * session and a database in a temporary folder, then creates the one table and closes it again, so
 * a test opens it for itself.
 */
#pragma once
// A data folder with an engine, a session and a database holding the table
// "orders" (a 10-character name and an integer amount), for cursor tests.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/storage/kdb_cursor.h"
#include "storage_test_util.h"

namespace kdbtest {

// Sets only names, types and the text length by hand; the layout call runs last, because it works
// from these.
inline std::vector<kdb::TKDBFieldDefinition> OrderFields() {
  std::vector<kdb::TKDBFieldDefinition> defs(2);
  defs[0].FieldName = "Name";
  defs[0].DataType = 1;
  defs[0].Length = 10;
  defs[1].FieldName = "Amount";
  defs[1].DataType = 6;
  kdb::LayOutFieldDefinitions(defs);
  return defs;
}

struct Shop {
  TempDir dir;
  kdb::TKDBEngineManager engine;
  std::unique_ptr<kdb::TKDBSessionManager> session;
  kdb::TKDBDatabaseManager* db = nullptr;

  Shop() {
    engine.Initialize("kdb.lck");
    engine.ReadLockTimeout = 0;
    engine.WriteLockTimeout = 0;
    engine.TransLockTimeout = 0;
    session = NewSession();
    db = session->OpenDatabase("shop", dir.Path(), false);
    auto* tm = db->CreateTable("orders", 0, 1, 2, false, "", "Orders of the counter", 4096, 512,
                               -1, OrderFields(), 0, kdb::DefaultIndexDefinitions(), false, false,
                               false);
    db->CloseTable(tm, true, false, false, false);
  }
  ~Shop() { session.reset(); }
  // Gives the caller a further session on the same engine; the caller owns it and should drop it
  // before the fixture goes.
  std::unique_ptr<kdb::TKDBSessionManager> NewSession() {
    auto s = std::make_unique<kdb::TKDBSessionManager>(engine);
    s->SetLockRetries(2);
    s->SetLockWait(10);
    return s;
  }
};

}  // namespace kdbtest
