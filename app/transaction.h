#pragma once
// One engine transaction over the tables a garment-tracking change writes,
// or the one already running (its owner commits or rolls back).

#include <string>
#include <vector>

#include "engine/dataset/kdb_session_component.h"

namespace garments {

template <class F>
auto InTransaction(kdb::TKDBDatabase& db, const std::vector<std::string>& tables, F work) {
  const bool own = !db.InTransaction();
  if (own) db.StartTransaction(tables);
  try {
    auto result = work();
    if (own) db.Commit();
    return result;
  } catch (...) {
    if (own) db.Rollback();
    throw;
  }
}

}  // namespace garments
