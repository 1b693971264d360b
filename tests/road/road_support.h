#pragma once
// What the road tests share: the controllers installed once as the program
// installs them, and the rows of a table read back as field -> text.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/schema.h"
#include "counter/receipt_templates.h"
#include "shop/counter_controllers.h"
#include "tests/app/support/shop_data.h"

namespace roadtest {

using Fields = std::map<std::string, std::string>;

// Makes each of `tables` in the data folder from the catalogue, with the
// rows given for it (by its catalogue name or the name it is listed by),
// and stores the shipped receipt layouts, as a shop's folder holds them.
inline void MakeShopTables(apptest::ShopData& data, const std::vector<const char*>& tables,
                           const std::map<std::string, apptest::Rows>& rows) {
  for (const char* name : tables) {
    const app::TableSpec& t = app::TableOf(name);
    auto it = rows.find(t.name);
    if (it == rows.end()) it = rows.find(name);
    data.With(t.name, it == rows.end() ? apptest::Rows{} : it->second);
  }
  kdb::TKDBTable& reports = data.Open("ReportFile");
  counter::StoreShippedTemplates(reports);
  reports.Close();
}

inline void InstallAsTheProgramDoes() {
  static bool done = false;
  if (!done) app::InstallCounterControllers();
  done = true;
}

// Every row of `table`, in the table's order.
inline std::vector<Fields> RowsOf(apptest::ShopData& data, const std::string& table) {
  kdb::TKDBTable& t = data.Open(table);
  std::vector<Fields> out;
  for (t.First(); !t.Eof(); t.Next()) {
    Fields r;
    for (int i = 0; i < t.FieldCount(); ++i) r[t.Fields()[i]->FieldName()] = t.Fields()[i]->AsString();
    out.push_back(r);
  }
  t.Close();
  return out;
}

// The one row whose `field` reads `value` (a failure when not exactly one).
inline Fields Only(const std::vector<Fields>& rows, const std::string& field, const std::string& value) {
  Fields found;
  int n = 0;
  for (const Fields& r : rows)
    if (r.at(field) == value) found = r, ++n;
  EXPECT_EQ(n, 1) << field << " = " << value;
  return found;
}

}  // namespace roadtest
