// Datasets bound to a database component and a session by name.

#include "engine/dataset/kdb_db_dataset.h"

#include "engine/lib/kdb_paths.h"
#include "engine/lib/kdb_locale.h"

namespace kdb {

TKDBDBDataSet::TKDBDBDataSet(TComponent* owner) : TKDBDataSet(owner) {
  InitializeDefaultComponents();
  FSessionName = TKDBSession::AutoSessionNameFor(owner);
}

TKDBDBDataSet::~TKDBDBDataSet() {
  SetDestroying();
  try {
    Close();
  } catch (...) {
  }
  // Whatever reason is still set, the database is not held past the end.
  if (FDatabase != nullptr) {
    // Leaves a single reason set, whatever was held, so that clearing reason 0 is certain to reach
    // zero and release the database. Flags 0b0110 become 0b0001, then 0.
    FDBFlags = 1;
    try {
      SetDatabaseUse(0, false);
    } catch (...) {
    }
  }
}

void TKDBDBDataSet::SetDatabaseName(const std::string& value) {
  // A loading value is stored as given, with no separator change, no check and no event.
  if (Loading()) {
    FDatabaseName = value;
    return;
  }
  const std::string name = NormalizePathSeparators(value);
  if (name == FDatabaseName) return;
  CheckInactive();
  // CheckInactive covers an open dataset; this covers a closed one that still holds its database
  // for another reason, such as reading field definitions.
  if (FDatabase != nullptr) DatabaseError("Cannot perform this operation on an open database", this);
  FDatabaseName = name;
  DataEvent(dePropertyChange);
}

void TKDBDBDataSet::SetSessionName(const std::string& value) {
  if (Loading()) {
    FSessionName = value;
    return;
  }
  if (value == FSessionName) return;
  CheckInactive();
  FSessionName = value;
  DataEvent(dePropertyChange);
}

TKDBSession* TKDBDBDataSet::DBSession() const {
  if (FDatabase != nullptr && FDatabase->Session() != nullptr) return FDatabase->Session();
  if (TKDBEngineInstance* e = EngineInstance()) {
    if (TKDBSession* s = e->FindSession(FSessionName)) return s;
  }
  return DefaultSession();
}

// Answers the reason's previous state, so nested users can tell whether clearing it is up to them.
// Reason 2 is mask 0b0100; a reason outside 0 to 15 changes nothing and answers false.
bool TKDBDBDataSet::SetDatabaseUse(int reason, bool on) {
  if (reason < 0 || reason > 15) return false;
  const std::uint16_t bit = std::uint16_t(1u << reason);
  const bool was = (FDBFlags & bit) != 0;
  if (on) {
    if (was) return true;
    if (FDBFlags == 0) {
      TKDBSession* session = DefaultEngine()->Instance().OpenSession(FSessionName);
      // A database component of this name still listed in the default
      // session although its session name names this one belongs here.
      if (TKDBSession* def = DefaultSession(); session != def && session->FindDatabase(FDatabaseName) == nullptr)
        if (TKDBDatabase* stray = def->FindDatabase(FDatabaseName);
            stray != nullptr && CompareNamesNoCase(stray->SessionName(), session->SessionName()) == 0)
          stray->ResolveSession();
      TKDBDatabase* db = session->OpenDatabase(FDatabaseName);
      FDatabase = db;
      db->RegisterDataSet(this);
    }
    // Set after the attach, so a session or database that fails to open leaves the reason unset.
    FDBFlags = std::uint16_t(FDBFlags | bit);
  } else if (was) {
    FDBFlags = std::uint16_t(FDBFlags & ~bit);
    if (FDBFlags == 0 && FDatabase != nullptr) {
      TKDBDatabase* db = FDatabase;
      // Cleared before the database component is called, so that code run from there already sees
      // this dataset as detached.
      FDatabase = nullptr;
      db->UnregisterDataSet(this);
      if (db->Session() != nullptr) db->Session()->CloseDatabase(db);
    }
  }
  return was;
}

TKDBDatabaseManager& TKDBDBDataSet::RequireDBHandle() const {
  if (FDatabase == nullptr || FDatabase->Handle() == nullptr)
    DatabaseError("Cannot perform this operation on a closed database", this);
  return *FDatabase->Handle();
}

void TKDBDBDataSet::OpenCursor() {
  const bool was = SetDatabaseUse(dbfOpened, true);
  try {
    TKDBDataSet::OpenCursor();
  } catch (...) {
    // Undoes only what this call set; a reason that was already there belongs to an earlier
    // caller.
    if (!was) SetDatabaseUse(dbfOpened, false);
    throw;
  }
}

void TKDBDBDataSet::CloseCursor() {
  // The cursor closes while the database component is still held; releasing the reason may close
  // the database.
  TKDBDataSet::CloseCursor();
  SetDatabaseUse(dbfOpened, false);
}

}  // namespace kdb
