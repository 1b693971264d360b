#include "app/missing_tables.h"

#include <exception>

#include "app/schema.h"
#include "engine/dataset/kdb_table.h"

namespace app {

namespace {

// Makes the data tables of the catalogue that the database lacks, all of
// them or only those `wanted` answers true for.
template <class Wanted>
std::vector<std::string> MissingTablesMakeThose(const std::string& sessionName, const std::string& databaseName,
                                                std::vector<std::string>* failed, Wanted wanted) {
  std::vector<std::string> made;
  for (const TableSpec& spec : Catalogue()) {
    if (spec.store != Store::Data || !wanted(spec.name)) continue;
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

}  // namespace

std::vector<std::string> CreateMissingDataTables(const std::string& sessionName, const std::string& databaseName,
                                                 std::vector<std::string>* failed) {
  return MissingTablesMakeThose(sessionName, databaseName, failed, [](const std::string&) { return true; });
}

std::vector<std::string> CreateMissingOneRowTables(const std::string& sessionName, const std::string& databaseName,
                                                   std::vector<std::string>* failed) {
  return MissingTablesMakeThose(sessionName, databaseName, failed, [](const std::string& name) {
    for (const std::string& t : OneRowSettingsTables())
      if (t == name) return true;
    return false;
  });
}

void SetOneRowDefaults(const std::string& table, kdb::TKDBTable& t) {
  // A table of an older layout may lack a field: its row is still made.
  auto set = [&](const char* field, const std::string& value) {
    if (kdb::TField* f = t.FindField(field)) f->SetAsString(value);
  };
  if (table == "system") {
    // The 80 mm roll receipt, no cash drawer until the shop names one,
    // seven-digit client numbers (the list's first choice) and one shift
    // for every workstation (what the counter does with no choice made).
    set("InvoiceForm", "T");
    set("CashDrawer", "N");
    set("AreaCode", "99");
    set("PrintInvOnTop", "N");
  }
  // The counters hold the last number handed out: the first client and the
  // first ticket of either series are number 1.
  if (table == "SysNum") {
    set("ClientNum", "0");
    set("InvNum", "0");
  }
  if (table == "SysINum") set("InvNum", "0");
  if (table == "InvNumF6") set("Num", "0");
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
          SetOneRowDefaults(name, table);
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
