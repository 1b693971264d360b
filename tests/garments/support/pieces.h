#pragma once
// The pieces of each line of a ticket's lines table (invl or histl) as a
// fixture needs them: `match` pieces for the lines described `desc`,
// `otherwise` for the rest.

#include <string>

#include "tests/app/support/shop_data.h"

namespace garmtest {

inline void SetLinePieces(apptest::ShopData& data, const std::string& table, const std::string& desc, int match,
                          int otherwise) {
  kdb::TKDBTable& l = data.Open(table);
  for (l.First(); !l.Eof(); l.Next()) {
    l.Edit();
    l.FieldByName("Totpc1").SetAsInteger(l.FieldByName("Desc").AsString() == desc ? match : otherwise);
    l.Post();
  }
  l.Close();
}

}  // namespace garmtest
