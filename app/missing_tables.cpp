#include "app/missing_tables.h"

#include <exception>

#include "app/schema.h"
#include "engine/dataset/kdb_table.h"

namespace app {

std::vector<std::string> CreateMissingDataTables(const std::string& sessionName, const std::string& databaseName,
                                                 std::vector<std::string>* failed) {
  std::vector<std::string> made;
  for (const TableSpec& spec : Catalogue()) {
    if (spec.store != Store::Data) continue;
    kdb::TKDBTable table(nullptr);
    table.SetSessionName(sessionName);
    table.SetDatabaseName(databaseName);
    table.SetTableName(spec.name);
    try {
      if (table.Exists()) continue;
      CreateTableFrom(spec, table);
      made.push_back(spec.name);
    } catch (const std::exception& e) {
      if (failed) failed->push_back(spec.name + ": " + e.what());
    }
  }
  return made;
}

}  // namespace app
