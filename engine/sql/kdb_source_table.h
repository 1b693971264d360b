// TKDBSourceTable: a table a statement reads, as the statement parser records
// it (name, correlation name, where it was named, FROM order). Opening and
// reading the table and its joins come with preparation and execution.
#pragma once

#include <cstdint>
#include <string>

#include "engine/lib/kdb_objects.h"

namespace kdb {

class TKDBQueryManager;

class TKDBSourceTable : public TKDBBaseObject {
 public:
  explicit TKDBSourceTable(TKDBQueryManager* owner) : FQueryManager(owner) {}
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
};

}  // namespace kdb
