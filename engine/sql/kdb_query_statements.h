// Execution of every statement kind but SELECT: INSERT, UPDATE and DELETE on
// one target table inside a transaction committed every n rows, the table
// definition and maintenance statements through the cursor's table
// operations, and the transaction statements.
#pragma once

namespace kdb {

class TKDBQueryManager;
class TKDBDatabaseManager;
class TKDBStatementHandle;

// Checks what INSERT, UPDATE and DELETE name against their target table
// (columns, value types, the column and value counts: 11949) and gives each
// "?" parameter the type of what it stands beside, before any value is
// bound. Nothing for other kinds. Optional: execution checks again.
void PrepareOtherStatement(TKDBQueryManager& query, TKDBDatabaseManager& database);

// Runs a parsed statement other than SELECT against database (the
// statement's own database; a table name with a folder names another one).
// Sets query.FRowsAffected where the statement counts rows, and
// query.FExecutionTime. Errors: 11949 for what preparation finds (unknown
// columns, value types, column and value counts), 11950 for execution
// failures, and the cursor's own errors unchanged.
void ExecuteOtherStatement(TKDBQueryManager& query, TKDBDatabaseManager& database);
// The same, firing the statement's events where they are set: progress of
// CREATE INDEX, ALTER, OPTIMIZE, EXPORT and IMPORT; stepped progress and log
// of VERIFY, REPAIR and UPGRADE; data lost of CREATE INDEX and ALTER (without
// one, CREATE INDEX refuses a record that breaks its unique key); progress
// with abort of UPDATE and DELETE, whose own transaction an abort rolls back
// to the last intermediate commit.
void ExecuteOtherStatement(TKDBQueryManager& query, TKDBDatabaseManager& database, TKDBStatementHandle* events);

}  // namespace kdb
