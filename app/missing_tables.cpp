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
  FillEmptyOneRowTables(sessionName, databaseName, failed);
  return made;
}

const std::vector<std::string>& OneRowSettingsTables() {
  static const std::vector<std::string> tables = {"system", "SysNum", "SysINum", "InvNumF6", "Balance"};
  return tables;
}

std::vector<std::string> FillEmptyOneRowTables(const std::string& sessionName, const std::string& databaseName,
                                               std::vector<std::string>* failed) {
  std::vector<std::string> filled;
  for (const std::string& name : OneRowSettingsTables()) {
    kdb::TKDBTable table(nullptr);
    table.SetSessionName(sessionName);
    table.SetDatabaseName(databaseName);
    table.SetTableName(name);
    try {
      if (!table.Exists()) continue;
      table.Open();
      if (table.IsEmpty()) {
        table.LockTable();
        table.Refresh();
        if (table.IsEmpty()) {
          table.Append();
          table.Post();
          filled.push_back(name);
        }
        table.UnlockTable();
      }
      table.Close();
    } catch (const std::exception& e) {
      if (table.Active() && table.State() != kdb::dsBrowse) table.Cancel();
      if (failed) failed->push_back(name + ": " + e.what());
    }
  }
  return filled;
}

}  // namespace app
