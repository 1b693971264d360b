#pragma once
// What the road tests share: the controllers installed once as the program
// installs them, and the rows of a table read back as field -> text.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/counter_controllers.h"
#include "tests/app/support/shop_data.h"

namespace roadtest {

using Fields = std::map<std::string, std::string>;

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
