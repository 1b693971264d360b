#pragma once
// A data folder with an engine, a session and a database holding the table
// "orders" (a 10-character name and an integer amount), for cursor tests.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_keys.h"
#include "tests/support/storage_test_util.h"

namespace kdbtest {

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

// A field definition by name, type, subtype and length (sizes follow from
// them when the table is created).
inline kdb::TKDBFieldDefinition NamedField(const std::string& name, uint8_t type,
                                           uint8_t subType = 0, uint16_t length = 0) {
  kdb::TKDBFieldDefinition d;
  d.FieldName = name;
  d.DataType = type;
  d.SubType = subType;
  d.Length = length;
  return d;
}

// An index definition over the given field numbers.
inline kdb::TKDBIndexDefinition NamedIndex(const std::string& name,
                                           const std::vector<uint16_t>& keyFields,
                                           bool unique = false) {
  kdb::TKDBIndexDefinition d;
  d.IndexName = name;
  for (size_t i = 0; i < keyFields.size(); ++i) d.KeyFields[i] = keyFields[i];
  d.KeyUnique = unique;
  return d;
}

// "tickets" with the given two fields (a name and an amount): a unique
// index ByName on the first, ByAmount (not unique) on the second, and the
// automatic primary index.
inline void CreateTickets(kdb::TKDBDatabaseManager& db,
                          const std::vector<kdb::TKDBFieldDefinition>& fields) {
  auto defs = kdb::DefaultIndexDefinitions();
  defs[1].IndexName = "ByName";
  defs[1].KeyUnique = true;
  defs[1].KeyFieldCount = 1;
  defs[1].KeyFields[0] = 1;
  defs[1].KeySize = uint16_t(kdb::GetFieldKeySize(fields[0]) + 1);
  defs[2].IndexName = "ByAmount";
  defs[2].KeyFieldCount = 1;
  defs[2].KeyFields[0] = 2;
  defs[2].KeySize = uint16_t(kdb::GetFieldKeySize(fields[1]) + 1 + kdb::kRecordIDSuffixSize);
  auto* tm = db.CreateTable("tickets", 0, 1, 0, false, "", "Tickets", 4096, 512, -1, fields, 2,
                            defs, false, false, false);
  db.CloseTable(tm, true, false, false, false);
}

// Appends `records` records to "orders" through an exclusive cursor:
// names N1, N2, ... and amounts 1, 2, ... in slot and record-ID order.
inline void FillOrders(kdb::TKDBDatabaseManager& db, int records) {
  kdb::TKDBCursor c(db);
  c.SetTableName("orders");
  c.SetExclusive(true);
  c.OpenCursor();
  std::vector<uint8_t> rec(c.RecordSize());
  for (int i = 1; i <= records; ++i) {
    c.InitRecord(rec.data());
    const std::string name = "N" + std::to_string(i);
    c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
    uint8_t value[4];
    kdb::PutLEInt32(value, i);
    c.PutField(2, rec.data(), value);
    c.AppendRecord(rec.data());
  }
  c.CloseCursor();
}

struct Shop {
  TempDir dir;
  kdb::TKDBEngineManager engine;
  std::unique_ptr<kdb::TKDBSessionManager> session;
  kdb::TKDBDatabaseManager* db = nullptr;

  Shop() {
    Open();
    auto* tm = db->CreateTable("orders", 0, 1, 2, false, "", "Orders of the counter", 4096, 512,
                               -1, OrderFields(), 0, kdb::DefaultIndexDefinitions(), false, false,
                               false);
    db->CloseTable(tm, true, false, false, false);
  }
  // A shop whose folder starts as a copy of `folder`'s table files (one that
  // FillFolder made): a test that damages its table in many ways fills
  // it once and damages a fresh copy each time.
  explicit Shop(const std::string& folder) {
    namespace fs = std::filesystem;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file() && e.path().filename() != "kdb.lck")
        fs::copy_file(e.path(), fs::path(dir.Path()) / e.path().filename());
    Open();
  }
  ~Shop() { session.reset(); }
  void Open() {
    engine.Initialize("kdb.lck");
    engine.ReadLockTimeout = 0;
    engine.WriteLockTimeout = 0;
    engine.TransLockTimeout = 0;
    session = NewSession();
    db = session->OpenDatabase("shop", dir.Path(), false);
  }
  std::unique_ptr<kdb::TKDBSessionManager> NewSession() {
    auto s = std::make_unique<kdb::TKDBSessionManager>(engine);
    s->SetLockRetries(2);
    s->SetLockWait(10);
    return s;
  }
};

// A folder holding a shop's tables as `fill` left them, every file written
// and closed: Shop(folder) starts from a copy of it.
inline void FillFolder(const TempDir& folder,
                       const std::function<void(kdb::TKDBDatabaseManager&)>& fill) {
  namespace fs = std::filesystem;
  Shop shop;
  fill(*shop.db);
  shop.session.reset();
  for (const auto& e : fs::directory_iterator(shop.dir.Path()))
    if (e.is_regular_file() && e.path().filename() != "kdb.lck")
      fs::copy_file(e.path(), fs::path(folder.Path()) / e.path().filename());
}

}  // namespace kdbtest
