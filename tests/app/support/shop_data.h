#pragma once
// A data folder for the program's tests: a temporary folder holding just
// the tables a test names, created from the schema catalogue, with just the
// rows it gives, opened through a data module's real engine, session
// ("KDBSession1_1") and database ("vovovovav") components. No fake database.
//
//   apptest::ShopData data;
//   data.With("pat", {{{"Num", "5551234"}, {"LastNames", "Rivera"}}})
//       .With("inv");
//   kdb::TKDBTable& pat = data.Open("pat");
//
// Values are given as text, as TField::SetAsString takes them (dates
// "2026-01-05", times "09:30:00", booleans "True"/"False"). One ShopData at
// a time per process: the session is the data module's auto-named one.

#include <string>
#include <utility>
#include <vector>

#include "app/schema.h"
#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"

namespace apptest {

using Row = std::vector<std::pair<std::string, std::string>>;  // field, value
using Rows = std::vector<Row>;

class ShopData {
 public:
  // A fresh temporary data folder; the database is open on it.
  ShopData();
  // The data folder `existing` (another process's, say), opened as it is
  // and left in place.
  explicit ShopData(const std::string& existing);
  // Closes and frees the components, drops the in-memory tables made, and
  // removes the folder.
  ~ShopData();
  ShopData(const ShopData&) = delete;
  ShopData& operator=(const ShopData&) = delete;

  const std::string& Folder() const { return folder_; }
  kdb::TComponent& Module() { return *module_; }
  kdb::TKDBDatabase& Database() { return *db_; }

  // Creates the catalogue table in the data folder (or in "Memory") and
  // appends the rows, in order. Throws when the table is not in the
  // catalogue or a value does not fit its field.
  ShopData& With(const std::string& table, const Rows& rows = {});
  ShopData& WithMemory(const std::string& table, const Rows& rows = {});

  // A new, closed table component of the module on the table.
  kdb::TKDBTable& Table(const std::string& name, app::Store store = app::Store::Data);
  // The same, opened.
  kdb::TKDBTable& Open(const std::string& name, app::Store store = app::Store::Data);

  // Appends one row to an open table.
  static void Append(kdb::TKDBTable& table, const Row& row);

 private:
  ShopData& Make(const std::string& table, app::Store store, const Rows& rows);

  std::string folder_;
  kdb::TComponent* module_ = nullptr;  // owns the components below and every table made
  kdb::TKDBEngine* engine_ = nullptr;
  kdb::TKDBSession* session_ = nullptr;
  kdb::TKDBDatabase* db_ = nullptr;
  bool ownsFolder_ = true;
  std::vector<std::string> memoryTables_;  // to drop: "Memory" outlives the folder
};

}  // namespace apptest
