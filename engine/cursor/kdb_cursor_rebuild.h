#pragma once
// Helpers that table optimisation, alteration and copy share: progress of a
// pass thinned to the session's step, and the temporary database a work
// table is built in.

#include <array>
#include <cstdint>
#include <string>

namespace kdb {

class TKDBCursor;
class TKDBDatabaseManager;
class TKDBSessionManager;

// The three files of a table by name (data, index, BLOB), in the order the
// table manager moves them: under the normal, backup or temporary extensions.
std::array<std::string, 3> TableFileNames(const TKDBDatabaseManager& db, const std::string& base,
                                          bool backup, bool temporary);

// Progress of one pass over total items, reported on the cursor the
// operation was called on. Step after each item: percent = k / total * 100
// fires once it reached the last percent sent plus the session's step.
// Finish sends 100 unless that was sent already.
class TKDBPassProgress {
 public:
  TKDBPassProgress(TKDBCursor& cursor, int64_t total);
  void Step();
  void Finish();
  int32_t LastSent() const { return FLastSent; }

 private:
  TKDBCursor& FCursor;
  int64_t FTotal;
  int64_t FDone = 0;
  int32_t FLastSent = 0;
  int32_t FStep;
};

// The database a work table of the cursor's table is built in: the
// in-memory database for a table in memory, the table's own folder when the
// engine keeps temporary tables in the database, otherwise the session's
// private folder. Opened here, closed by the destructor (also on failure).
class TKDBTempDatabase {
 public:
  explicit TKDBTempDatabase(TKDBDatabaseManager& tableDatabase);
  ~TKDBTempDatabase();
  TKDBTempDatabase(const TKDBTempDatabase&) = delete;
  TKDBTempDatabase& operator=(const TKDBTempDatabase&) = delete;
  TKDBDatabaseManager& Manager() const { return *FManager; }

 private:
  TKDBSessionManager& FSession;
  TKDBDatabaseManager* FManager = nullptr;
};

}  // namespace kdb
