#include "engine/sql/kdb_query_items.h"

namespace kdb {

namespace {
struct KindRow {
  const char* name;
  TSQLStatementType type;
};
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

}  // namespace kdb
