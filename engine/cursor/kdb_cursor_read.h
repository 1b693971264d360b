#pragma once
// The read bracket of a cursor operation, for the cursor's own code: change
// detection at the start, the table read lock released at the end, also when
// the operation raises.

#include "engine/cursor/kdb_cursor.h"

namespace kdb {

struct TKDBCursorReadOperation {
  TKDBCursor& c;
  explicit TKDBCursorReadOperation(TKDBCursor& cursor) : c(cursor) {
    c.InstallNavigationRefresh();
    try {
      c.StartRead();
    } catch (...) {
      // The refresh after a change may fail with the read lock already
      // taken; no destructor runs for a bracket that never opened.
      try {
        c.ReadUnlockTable();
      } catch (...) {
      }
      throw;
    }
  }
  ~TKDBCursorReadOperation() {
    try {
      c.ReadUnlockTable();
    } catch (...) {
    }
  }
  TKDBCursorReadOperation(const TKDBCursorReadOperation&) = delete;
  TKDBCursorReadOperation& operator=(const TKDBCursorReadOperation&) = delete;
};

}  // namespace kdb
