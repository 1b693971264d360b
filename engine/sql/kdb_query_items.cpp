/*
 * Translates statement kinds to message names and published statement types, and stores the names
 * given to result fields and source tables. Both kind lookups index one shared table after a range
 * check. The two setters also fill a result name or alias that is still empty.
 */
#include "engine/sql/kdb_query_items.h"

#include <algorithm>

#include "engine/sql/kdb_source_table.h"

namespace kdb {

namespace {
struct KindRow {
  const char* name;
  TSQLStatementType type;
};
// Row order must follow the qt constants, since the kind itself is the index: qtDelete is 4, so
// row 4 holds DELETE.
constexpr KindRow kKinds[] = {
    {"UNKNOWN", stUnknown},           {"SELECT", stSelect},
    {"INSERT", stInsert},             {"UPDATE", stUpdate},
    {"DELETE", stDelete},             {"CREATE TABLE", stCreateTable},
    {"ALTER TABLE", stAlterTable},    {"EMPTY TABLE", stEmptyTable},
    {"OPTIMIZE TABLE", stOptimizeTable}, {"EXPORT TABLE", stExportTable},
    {"IMPORT TABLE", stImportTable},  {"VERIFY TABLE", stVerifyTable},
    {"REPAIR TABLE", stRepairTable},  {"UPGRADE TABLE", stUpgradeTable},
    {"DROP TABLE", stDropTable},      {"RENAME TABLE", stRenameTable},
    {"CREATE INDEX", stCreateIndex},  {"DROP INDEX", stDropIndex},
    {"START TRANSACTION", stStartTransaction}, {"ROLLBACK", stRollbackTransaction},
    {"COMMIT", stCommitTransaction},  {"BACKUP", stBackup},
    {"RESTORE", stRestore}};
// Catches a missing or extra row, but not two rows swapped.
static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == 23);
}  // namespace

const char* QueryTypeName(uint8_t kind) { return kind <= qtRestore ? kKinds[kind].name : kKinds[0].name; }

TSQLStatementType QueryTypeToStatementType(uint8_t kind) {
  return kind <= qtRestore ? kKinds[kind].type : stUnknown;
}

void TKDBResultField::SetFieldName(const std::string& name) {
  FFieldName = name;
  if (name == "*" && FResultName.empty()) FResultName = "*";
}

void TKDBSourceTable::SetTableName(const std::string& name, const std::string& statementDatabase,
                                   const std::string& dataExtension) {
  std::string n = name;
  std::replace(n.begin(), n.end(), '/', '\\');
  auto dropExtension = [&](std::string s) {
    const size_t e = dataExtension.size();
    // The strict size test keeps a name that consists of the extension alone from becoming empty.
    if (e && s.size() > e && SameNameNoCase(s.substr(s.size() - e), dataExtension)) s.resize(s.size() - e);
    return s;
  };
  const size_t slash = n.rfind('\\');
  if (slash == std::string::npos) {
    FTableName = dropExtension(n);
    FDatabaseName = statementDatabase;
  } else {
    FTableName = dropExtension(n.substr(slash + 1));
    std::string path = n.substr(0, slash);
    while (!path.empty() && path.back() == '\\') path.pop_back();
    const size_t first = path.find_first_not_of('\\');
    const std::string bare = first == std::string::npos ? std::string() : path.substr(first);
    // With extension ".dat", "/memory/Orders.dat" gives table "Orders" in "Memory"; other paths
    // keep their leading backslashes, which network paths need.
    FDatabaseName = SameNameNoCase(bare, "Memory") ? "Memory" : path;
  }
  // An alias already set survives a later renaming.
  if (FAliasName.empty()) FAliasName = FTableName;
}

}  // namespace kdb
