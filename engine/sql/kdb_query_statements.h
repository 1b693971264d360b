// The statements other than SELECT: data changes, table definitions and
// maintenance, transactions. The query manager's execution hands every such
// statement, parsed and prepared, to this one entry.
#pragma once

namespace kdb {

class TKDBQueryManager;
class TKDBDatabaseManager;

// Runs the statement of query (its kind is query.FQueryType) on database.
void ExecuteOtherStatement(TKDBQueryManager& query, TKDBDatabaseManager& database);

}  // namespace kdb
