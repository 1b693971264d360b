#include "engine/sql/kdb_query_statements.h"

#include <string>

#include "engine/data/kdb_database_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/sql/kdb_query_manager.h"

namespace kdb {

void ExecuteOtherStatement(TKDBQueryManager& query, TKDBDatabaseManager& database) {
  RaiseEngineError(kErrSQLExecution, {.DatabaseName = database.ProperDatabaseName(),
                                      .Message = std::string(QueryTypeName(query.FQueryType)) +
                                                 " statements are not available"});
}

}  // namespace kdb
