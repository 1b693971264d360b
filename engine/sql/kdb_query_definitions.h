// Table and index definitions from the items of a parsed CREATE TABLE,
// CREATE INDEX or ALTER TABLE statement: one field definition per column and
// the index slots (0 primary, 1..30 secondary, 31 full text) in the form the
// cursor's table operations take them.
//
// Errors are raised through the statement's verifier (11949, positioned at
// the offending item).
#pragma once

#include <cstdint>

#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/sql/kdb_query_manager.h"

namespace kdb {

struct TKDBTableDefinitions {
  TKDBCursor::TKDBFieldDefinitionList Fields;  // by position
  uint8_t IndexCount = 0;                      // secondary indexes
  TKDBCursor::TKDBIndexDefinitionSlots Indexes{};
};

// Limits of the definition records.
inline constexpr size_t kMaxStatementColumns = 1024;
inline constexpr size_t kMaxStatementIndexes = 31;  // slots 0 to 30

// The new table's structure from the statement alone. A PRIMARY KEY item
// takes slot 0 wherever it stands; without one the first index item does,
// and without any the automatic primary index on the record ID.
void PrepareCreateTable(TKDBQueryManager& query, TKDBTableDefinitions& out);

// The statement's one index item in slot 0, its key columns resolved against
// the open table's columns.
void PrepareCreateIndex(TKDBQueryManager& query, TKDBCursor& table, TKDBTableDefinitions& out);

// The open table's structure with the statement's items applied. Table
// options the statement did not give are read from the table into the query
// manager; FStructureAltered is set when anything changes.
void PrepareAlterTable(TKDBQueryManager& query, TKDBCursor& table, TKDBTableDefinitions& out);

}  // namespace kdb
