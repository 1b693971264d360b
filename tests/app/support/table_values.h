#pragma once
// The values of one field over every record of a table of a test's data
// folder, in record order, read through a table component of its own (so
// no component of the test or the form is moved).

#include <string>
#include <vector>

#include "engine/dataset/kdb_table.h"
#include "tests/app/support/shop_data.h"

namespace apptest {

// The same of a table of any folder; on the default session unless one is named.
inline std::vector<std::string> ColumnValuesIn(const std::string& folder, const std::string& table,
                                               const std::string& field, const std::string& session = {}) {
  kdb::TKDBTable t(nullptr);
  if (!session.empty()) t.SetSessionName(session);
  t.SetDatabaseName(folder);
  t.SetTableName(table);
  t.Open();
  std::vector<std::string> v;
  for (t.First(); !t.Eof(); t.Next()) v.push_back(t.FieldByName(field).AsString());
  t.Close();
  return v;
}

inline std::vector<std::string> ColumnValues(ShopData& data, const std::string& table, const std::string& field) {
  return ColumnValuesIn(data.Folder(), table, field, data.Database().SessionName());
}

}  // namespace apptest
