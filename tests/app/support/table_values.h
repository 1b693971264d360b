#pragma once
// The values of one field over every record of a table of a test's data
// folder, in record order, read through a table component of its own (so
// no component of the test or the form is moved).

#include <string>
#include <vector>

#include "engine/dataset/kdb_table.h"
#include "tests/app/support/shop_data.h"

namespace apptest {

inline std::vector<std::string> ColumnValues(ShopData& data, const std::string& table, const std::string& field) {
  kdb::TKDBTable t(nullptr);
  t.SetSessionName(data.Database().SessionName());
  t.SetDatabaseName(data.Folder());
  t.SetTableName(table);
  t.Open();
  std::vector<std::string> v;
  for (t.First(); !t.Eof(); t.Next()) v.push_back(t.FieldByName(field).AsString());
  t.Close();
  return v;
}

}  // namespace apptest
