// TKDBSourceTable: a table a statement reads, as the statement parser records
// it (name, correlation name, where it was named, FROM order), opened on a
// cursor of its own at preparation, with the current record of a run in its
// own buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/kdb_cursor.h"
#include "engine/lib/kdb_objects.h"
#include "engine/sql/kdb_query_items.h"

namespace kdb {

class TKDBQueryManager;

class TKDBSourceTable : public TKDBBaseObject {
 public:
  explicit TKDBSourceTable(TKDBQueryManager* owner) : FQueryManager(owner) {}
  // Closes the cursor, then lets go of a database opened for the table.
  ~TKDBSourceTable() override;
  TKDBSourceTable(const TKDBSourceTable&) = delete;
  TKDBSourceTable& operator=(const TKDBSourceTable&) = delete;

  // The correlation name, or the table name when none was given: the name
  // that must be unique among a query's tables.
  const std::string& CorrelationName() const { return FAliasName.empty() ? FTableName : FAliasName; }

  // Splits a table name as a statement writes it into database and table:
  // "dir\name.dat" (or with "/") names table "name" in database "dir"; a path
  // naming the in-memory database gives "Memory"; a bare name lives in the
  // statement's own database. The data extension is dropped and the alias,
  // when none was given, becomes the table name.
  void SetTableName(const std::string& name, const std::string& statementDatabase,
                    const std::string& dataExtension = ".dat");

  TKDBQueryManager* FQueryManager;  // owner (reference)
  std::string FDatabaseName;        // set by SetTableName
  std::string FTableName;           // "name" or "database\name" as written, until SetTableName splits it
  std::string FAliasName;           // empty when none was given
  bool FExclusive = false;
  uint16_t FOutputOrder = 0;        // 1, 2, ... in the order the statement names its tables
  int32_t FLine = 0, FColumn = 0;   // where the table name stands

  // ---- opened at preparation (kdb_source_table.cpp) ----
  // Splits the name (SetTableName) and opens the table on a cursor of its
  // own in statementDatabase, in the in-memory database or in the folder
  // its name gives: read-only unless wantLive, exclusive with EXCLUSIVE,
  // marked as a source table.
  void Open(TKDBDatabaseManager& statementDatabase, bool wantLive);
  // The cursor's field number of a column name (ignoring case), 0 for none.
  uint16_t FindField(const std::string& fieldName) const;
  // Reading one record at a time through the cursor's active filters:
  // false at the end of the table. A table positioned without a record
  // (an outer join that found none) reads every column as NULL.
  bool FirstRecord();
  bool NextRecord();
  void SetNullRecord();
  const uint8_t* CurrentRecord() const { return FNullRow ? nullptr : FCurRecordBuffer.data(); }
  int32_t CurrentRecordID() const;

  std::unique_ptr<TKDBCursor> FCursor;
  TKDBDatabaseManager* FDatabaseManager = nullptr;  // the table's database (reference)
  bool FOwnsDatabase = false;                       // opened through the session for this table
  uint16_t FJoinOrder = 0;                          // 1 = the driving table
  std::vector<uint8_t> FCurRecordBuffer;
  bool FEndOfTable = false;
  bool FNullRow = false;
  // How this table joins the tables read before it, and the ON condition
  // (it refers only to this table and those before it).
  TKDBJoinType FJoinType = jtNone;
  TKDBExprTokenPtr FJoinTokens;
  // A LEFT OUTER JOIN's optional side: this table and the tables after it
  // up to this position (a RIGHT OUTER JOIN turned round makes it longer
  // than the one table).
  size_t FOuterGroupEnd = 0;
  // The ON condition as a filter of this table's cursor, rebuilt with the
  // current values of the other tables for every driving row (0: none yet
  // in this run); its plan lines are written on first use.
  bool FJoinByFilter = false;
  // WHERE terms over this table and tables read before it, joined into the
  // ON condition for the current run (inner and cartesian joins only).
  std::vector<TKDBExprToken*> FWhereJoinTerms;
  int32_t FJoinFilterHandle = 0;
  bool FJoinPlanWritten = false;
  // An index seek in place of the join filter, planned for each run: the
  // index (FSeekIndexPos) whose leading key fields the join condition
  // equates with columns of tables read before this one; for each driving
  // row the target's rows with those key values are read from it. The
  // condition itself is checked on every row found unless the key
  // equality already is the condition (whole numbers and the like, every
  // term a key field's equality).
  struct TKDBSeekField {
    uint16_t TargetField = 0;                 // physical field of this table
    const TKDBSourceTable* Source = nullptr;  // the table read before it
    uint16_t SourceField = 0;                 // physical field of that table
  };
  std::vector<TKDBSeekField> FSeekFields;  // in key order; empty: no seek
  uint8_t FSeekIndexPos = 0;
  TKDBExprTokenPtr FSeekCheck;             // execution tree, null when not needed
  std::vector<uint8_t> FSeekRecord;        // the key values as a record of this table
  std::vector<uint8_t> FSeekKey, FSeekRowKey;
  uint16_t FSeekCompareLength = 0;
};

}  // namespace kdb
