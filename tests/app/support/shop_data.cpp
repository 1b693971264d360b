/*
 * Builds a live database for a test on a temporary or given folder, creates and fills tables
 * there, and takes it all down again. Table components come from Table() and belong to module_, so
 * callers get references that last until the ShopData is destroyed. With() and WithMemory() run
 * through Make(), which closes its table after filling it; Open() then puts a fresh component on
 * the same table.
 */
#include "tests/app/support/shop_data.h"

#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace apptest {

namespace fs = std::filesystem;

ShopData::ShopData() : ShopData(std::string()) {}

ShopData::ShopData(const std::string& existing) {
  if (existing.empty()) {
    std::string pattern = (fs::temp_directory_path() / "kalvo-data-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary data folder");
    folder_ = pattern;
  } else {
    folder_ = existing;
    ownsFolder_ = false;
  }

  // As the data module has them: engine, an auto-named session, the database.
  module_ = new kdb::TComponent(nullptr);
  module_->BeginLoading();
  engine_ = new kdb::TKDBEngine(module_);
  engine_->SetActive(true);
  session_ = new kdb::TKDBSession(module_);
  session_->SetName("KDBSession1");
  session_->SetAutoSessionName(true);
  db_ = new kdb::TKDBDatabase(module_);
  db_->SetDatabaseName("vovovovav");
  for (kdb::TComponent* c : {static_cast<kdb::TComponent*>(engine_), static_cast<kdb::TComponent*>(session_),
                             static_cast<kdb::TComponent*>(db_)})
    c->Loaded();
  module_->Loaded();
  db_->SetDirectory(folder_);
  db_->Open();
}

ShopData::~ShopData() {
  // In-memory tables go first, while module_ still lives, because Table() needs it as owner. One
  // that fails to drop is skipped, so the rest are still tried.
  for (const std::string& name : memoryTables_) {
    try {
      kdb::TKDBTable& t = Table(name, app::Store::Memory);
      t.Close();
      t.DeleteTable();
    } catch (const std::exception&) {
    }
  }
  delete module_;
  kdb::FinalizeDefaultComponents();
  std::error_code ec;
  if (ownsFolder_) fs::remove_all(folder_, ec);
}

ShopData& ShopData::With(const std::string& table, const Rows& rows) { return Make(table, app::Store::Data, rows); }

ShopData& ShopData::WithMemory(const std::string& table, const Rows& rows) {
  return Make(table, app::Store::Memory, rows);
}

ShopData& ShopData::Make(const std::string& table, app::Store store, const Rows& rows) {
  const app::TableSpec& spec = app::TableOf(table, store);
  kdb::TKDBTable& t = Table(spec.name, store);
  app::CreateTableFrom(spec, t);
  // Noted before the rows go in, so a row that throws still leaves the table to be dropped by the
  // destructor.
  if (store == app::Store::Memory) memoryTables_.push_back(spec.name);
  if (!rows.empty()) {
    t.Open();
    for (const Row& row : rows) Append(t, row);
    t.Close();
  }
  return *this;
}

kdb::TKDBTable& ShopData::Table(const std::string& name, app::Store store) {
  auto* t = new kdb::TKDBTable(module_);
  t->SetDatabaseName(app::DatabaseNameOf(store));
  t->SetTableName(name);
  return *t;
}

kdb::TKDBTable& ShopData::Open(const std::string& name, app::Store store) {
  kdb::TKDBTable& t = Table(name, store);
  t.Open();
  return t;
}

void ShopData::Append(kdb::TKDBTable& table, const Row& row) {
  table.Append();
  try {
    for (const auto& [field, value] : row) table.FieldByName(field).SetAsString(value);
    table.Post();
  } catch (...) {
    // Takes the table out of the unfinished append, so no half-filled row stays pending, then
    // passes the error on.
    table.Cancel();
    throw;
  }
}

}  // namespace apptest
