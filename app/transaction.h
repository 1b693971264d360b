#pragma once
// One engine transaction over the tables a change writes, or the one
// already running (its owner then commits or rolls back). The work's result
// is handed back; on any error the transaction is rolled back and the error
// passed on, so a change is written whole or not at all.

#include <string>
#include <type_traits>
#include <vector>

#include "engine/dataset/kdb_session_component.h"

namespace app {

// `forceFlush` has the commit write through to the disk before it returns,
// for changes another workstation must find at once.
template <class F>
auto InTransaction(kdb::TKDBDatabase& db, const std::vector<std::string>& tables, F work, bool forceFlush = false) {
  const bool own = !db.InTransaction();
  if (own) db.StartTransaction(tables);
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      if (own) db.Commit(forceFlush);
    } else {
      auto result = work();
      if (own) db.Commit(forceFlush);
      return result;
    }
  } catch (...) {
    if (own) db.Rollback();
    throw;
  }
}

}  // namespace app
