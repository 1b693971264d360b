// The small classes that carry a parsed SQL statement's items, and the
// statement kinds. A query manager owns its items; each item owns its token
// trees and keeps its owner as a plain reference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/kdb_engine_hooks.h"
#include "engine/lib/kdb_objects.h"

#include "engine/sql/kdb_expr_token.h"

namespace kdb {

class TKDBQueryManager;
class TKDBSourceTable;

// Statement kinds in the query manager's own numbering (0 to 22).
enum : uint8_t {
  qtUnknown = 0, qtSelect, qtInsert, qtUpdate, qtDelete, qtCreateTable, qtAlterTable, qtEmptyTable,
  qtOptimizeTable, qtExportTable, qtImportTable, qtVerifyTable, qtRepairTable, qtUpgradeTable, qtDropTable,
  qtRenameTable, qtCreateIndex, qtDropIndex, qtStartTransaction, qtRollback, qtCommit, qtBackup, qtRestore
};

// The statement type the dataset component publishes (its order differs
// from the kinds above); its names are usable unqualified here.
using enum TSQLStatementType;

// The kind's name as messages print it ("UNKNOWN" for a kind out of range).
const char* QueryTypeName(uint8_t kind);
TSQLStatementType QueryTypeToStatementType(uint8_t kind);

enum TKDBJoinType : uint8_t { jtNone, jtInner, jtLeftOuter, jtRightOuter, jtFullOuter };
enum TKDBSubSelectType : uint8_t { sstNone, sstInsertSelect, sstSubSelect };
enum TKDBMergeType : uint8_t { mtNone, mtUnion, mtUnionAll, mtIntersect, mtIntersectAll, mtExcept, mtExceptAll };
enum TKDBResultCalculation : uint8_t {
  rcNone, rcSum, rcRunSum, rcMin, rcMax, rcAvg, rcStdDev, rcStdDevSum, rcCount, rcList
};

class TKDBQueryItem : public TKDBBaseObject {
 public:
  explicit TKDBQueryItem(TKDBQueryManager* owner) : FQueryManager(owner) {}
  TKDBQueryItem(const TKDBQueryItem&) = delete;
  TKDBQueryItem& operator=(const TKDBQueryItem&) = delete;
  TKDBQueryManager* FQueryManager;  // owner (reference)
};

class TKDBResultField : public TKDBQueryItem {
 public:
  using TKDBQueryItem::TKDBQueryItem;
  // Naming the star item also names its result column "*" unless one is set.
  void SetFieldName(const std::string& name);

  TKDBSourceTable* FSourceTable = nullptr;
  std::string FFieldName;
  uint16_t FFieldNum = 0;
  std::string FAliasName;
  uint8_t FDataType = 0, FSubType = 0;
  uint16_t FDataSize = 0;
  uint8_t FDataDecimals = 0;
  std::string FResultName;
  bool FAutoResultName = true;
  uint16_t FResultNum = 0;
  uint8_t FResultDataType = 0, FResultSubType = 0;
  uint16_t FResultDataSize = 0;
  uint8_t FResultDataDecimals = 0;
  bool FIsExpression = false;
  TKDBResultCalculation FCalculationType = rcNone;
  uint16_t FCountNum = 0, FSumNum = 0;
  bool FCountAll = false;
  std::string FListSeparator;
  bool FIsHidden = false;
  bool FIsAggregateExpression = false;
  std::string FExpressionLiteral;
  TKDBExprTokenPtr FExpressionTokens;
  std::string FResultExpressionLiteral;
  TKDBExprTokenPtr FResultExpressionTokens;
};

class TKDBUpdateField : public TKDBQueryItem {
 public:
  using TKDBQueryItem::TKDBQueryItem;
  TKDBSourceTable* FSourceTable = nullptr;
  std::string FFieldName;  // "*": every column
  uint16_t FFieldNum = 0;
  std::string FAliasName;
  uint8_t FDataType = 0, FSubType = 0;
  uint16_t FDataSize = 0;
  uint8_t FDataDecimals = 0;
  std::string FExpressionLiteral;
  TKDBExprTokenPtr FExpressionTokens;
};

class TKDBUpdateValue : public TKDBQueryItem {
 public:
  using TKDBQueryItem::TKDBQueryItem;
  std::string FExpressionLiteral;
  TKDBExprTokenPtr FExpressionTokens;
};

class TKDBCreateField : public TKDBQueryItem {
 public:
  using TKDBQueryItem::TKDBQueryItem;
  std::string FFieldName, FNewFieldName;
  uint16_t FFieldNum = 0;
  uint8_t FDataType = 0, FSubType = 0;
  uint16_t FLength = 0;
  uint8_t FDecimals = 0;
  std::string FDescription;
  bool FDescriptionSet = false;
  bool FRequired = false, FRequiredSet = false;
  uint8_t FCharCase = 0;  // 0 no change, 1 lower, 2 upper
  bool FCharCaseSet = false;
  uint8_t FCompression = 0;
  bool FCompressionSet = false;
  std::string FMinimumValue, FMaximumValue, FDefaultValue;  // kept as text
  bool FMinimumValueSet = false, FMaximumValueSet = false, FDefaultValueSet = false;
  bool FAddField = false, FRedefineField = false, FDropField = false;
  uint16_t FAtPos = 0;  // 1-based, 0 = none
  std::string FExpressionLiteral, FNewExpressionLiteral;
  TKDBExprTokenPtr FExpressionTokens, FNewExpressionTokens;
  bool FOnlyIfExists = false, FOnlyIfNotExists = false;
};

class TKDBCreateIndexField : public TKDBQueryItem {
 public:
  using TKDBQueryItem::TKDBQueryItem;
  std::string FFieldName;
  bool FDescending = false;
  std::string FExpressionLiteral;
  TKDBExprTokenPtr FExpressionTokens;
};

class TKDBCreateIndex : public TKDBQueryItem {
 public:
  using TKDBQueryItem::TKDBQueryItem;
  std::string FIndexName;  // empty: the primary index
  std::vector<std::unique_ptr<TKDBCreateIndexField>> FFieldsList;
  bool FUnique = false, FCaseInsensitive = false;
  uint8_t FCompressionLevel = 0;  // 0 none, 1 duplicate bytes, 2 trailing bytes, 3 full
  bool FNoKeyStats = false, FAddIndex = false, FRedefineIndex = false, FDropIndex = false, FTextIndex = false;
  int32_t FLine = 0, FColumn = 0;
};

class TKDBGroupByField : public TKDBQueryItem {
 public:
  using TKDBQueryItem::TKDBQueryItem;
  std::string FFieldName, FAliasName;
  uint16_t FFieldNum = 0;  // result column number, 1-based; 0 = resolve by name
  std::string FExpressionLiteral;
  TKDBExprTokenPtr FExpressionTokens;
};

class TKDBOrderByField : public TKDBGroupByField {
 public:
  using TKDBGroupByField::TKDBGroupByField;
  bool FDescending = false;
};

class TKDBJoinExpression : public TKDBQueryItem {
 public:
  using TKDBQueryItem::TKDBQueryItem;
  TKDBJoinType FJoinType = jtNone;
  TKDBSourceTable* FTargetTable = nullptr;
  TKDBExprTokenPtr FJoinTokens;  // the ON condition
};

}  // namespace kdb
