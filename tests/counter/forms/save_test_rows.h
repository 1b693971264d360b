// Rows of a table of a test's data folder, as "field -> text" maps in
// record order, for comparing what a save wrote field by field.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/app/support/shop_data.h"

namespace savetest {

inline std::vector<std::map<std::string, std::string>> RowsOf(apptest::ShopData& data, const std::string& table) {
  kdb::TKDBTable& t = data.Open(table);
  std::vector<std::map<std::string, std::string>> out;
  for (t.First(); !t.Eof(); t.Next()) {
    std::map<std::string, std::string> r;
    for (int i = 0; i < t.FieldCount(); ++i) r[t.Fields()[i]->FieldName()] = t.Fields()[i]->AsString();
    out.push_back(r);
  }
  t.Close();
  return out;
}

}  // namespace savetest
