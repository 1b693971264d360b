#pragma once
// A cursor as the database manager it was made on sees it. The cursor's
// creator owns it; the database only keeps the list of its cursors, so that
// a reset can close them and a database that goes first can let them go
// before its table managers are freed under them.

#include "engine/lib/kdb_objects.h"

namespace kdb {

class TKDBDatabaseCursor : public TKDBHandleObject {
 public:
  // Gives the cursor's use of its table back; nothing for a closed cursor.
  virtual void CloseCursor(bool freeIfTemporary) = 0;
  // Closes the cursor for good: it belongs to no database any more and
  // cannot open again.
  virtual void DetachFromDatabase() = 0;
};

}  // namespace kdb
