// TKDBQueryManager: the parsed form of one SQL statement (or of a sub-select
// or set operand inside one). ParseQuery reads the statement from the shared
// expression parser and fills the fields and item lists below; later phases
// resolve names against tables and run the statement.
//
// Grammar notes kept here because every clause routine depends on them:
// keywords match only unquoted identifiers, ignoring case; a bracketed or
// double-quoted word is always a name. Options come in fixed orders and a
// clause routine returns without effect when its keyword is absent.
//
// Every error is raised through the parser (code, position, the statement's
// context "<FIRST KEYWORDS> SQL statement"). The parser always consumes at
// least one token per loop round, so parsing any text ends.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/cursor/kdb_cursor.h"
#include "engine/lib/kdb_objects.h"

#include "engine/sql/kdb_expr_eval.h"
#include "engine/sql/kdb_expr_parser.h"
#include "engine/sql/kdb_expr_verifier.h"
#include "engine/sql/kdb_query_items.h"
#include "engine/sql/kdb_source_table.h"
#include "engine/sql/kdb_whole_number_set.h"

namespace kdb {

class TKDBStatementManager;
class TKDBDatabaseManager;
class TKDBSessionManager;

// The table a canned result lives in: its cursor and the database it was
// opened in; freeing it closes the cursor (a temporary table goes with it),
// then lets go of a database opened for it.
struct TKDBResultTable {
  TKDBResultTable() = default;
  ~TKDBResultTable();
  TKDBResultTable(const TKDBResultTable&) = delete;
  TKDBResultTable& operator=(const TKDBResultTable&) = delete;
  TKDBDatabaseManager* Database = nullptr;
  bool OwnsDatabase = false;
  std::unique_ptr<TKDBCursor> Cursor;
};

// How the LOCALE option checks its argument: by identifier or by name.
struct TKDBLocaleLookup {
  std::function<bool(int32_t)> IsValidLocale;
  std::function<bool(const std::string&)> IsValidLocaleConstant;
  std::function<int32_t(const std::string&)> ConvertLocaleConstantToID;
};

class TKDBQueryManager : public TKDBBaseObject {
 public:
  // The parser and verifier belong to the statement and are shared by every
  // query manager of it.
  TKDBQueryManager(TKDBExprParser& parser, TKDBExprVerifier& verifier, const TKDBLocaleLookup* locales = nullptr);
  ~TKDBQueryManager() override;
  TKDBQueryManager(const TKDBQueryManager&) = delete;
  TKDBQueryManager& operator=(const TKDBQueryManager&) = delete;

  // Sets the parser and verifier up for one statement text (error code 11949,
  // the database name for messages, context "SQL statement"), reads the first
  // token and parses. Line and column offsets say where the text starts
  // inside the caller's whole text. With a parameter list, it is cleared and
  // receives the constant token of every "?" in order of appearance (the
  // trees own the tokens).
  void ParseStatement(const std::string& text, int32_t lineOffset, int32_t columnOffset, const std::string& dbName,
                      std::vector<TKDBExprToken*>* constantParameters = nullptr);
  // Parses one statement at the parser's current token; does nothing when
  // the query is already open.
  void ParseQuery(TKDBQueryManager* callingQuery);

  TKDBQueryManager* AddSubQuery(std::unique_ptr<TKDBQueryManager> q);
  TKDBQueryManager* AddMergeQuery(std::unique_ptr<TKDBQueryManager> q);
  TKDBSourceTable* MasterSourceTable() const { return FSourceTables.empty() ? nullptr : FSourceTables[0].get(); }

  TKDBExprParser& FParser;
  TKDBExprVerifier& FVerifier;
  const TKDBLocaleLookup* FLocales;

  TKDBQueryManager* FParentQuery = nullptr;
  std::vector<std::unique_ptr<TKDBQueryManager>> FSubQueries, FMergeQueries;
  bool FIsOpen = false;
  uint8_t FQueryType = qtUnknown;
  bool FNoCaseIndex = false, FUniqueIndex = false, FUsingParentheses = false;
  double FExecutionTime = 0;
  bool FWantLiveResult = false;
  int32_t FRowsAffected = 0;
  // VERIFY and REPAIR TABLE: the check found nothing to report.
  bool FTableSound = true;
  int32_t FMaxNumOfRows = -1;

  bool FDistinctResult = false, FHasAggregateCalcs = false, FHasExpressions = false, FJoinedResult = false;
  bool FNoJoinOptimizations = false, FJoinOptimizeCosts = false, FNoWhereJoins = false;
  bool FHasWhereExpression = false, FHasHavingExpression = false, FOrderedResult = false,
       FAutoOrderedResult = false;
  std::vector<std::unique_ptr<TKDBOrderByField>> FOrderByFields;
  bool FOrderByCaseInsensitive = false;
  bool FGroupedResult = false;
  std::vector<std::unique_ptr<TKDBGroupByField>> FGroupByFields;
  bool FHavingResult = false;

  TKDBSubSelectType FSubSelectType = sstNone;
  TKDBMergeType FMergeType = mtNone;

  std::string FResultTableName, FNewResultTableName;
  bool FResultExclusive = false;
  std::string FResultIndexName, FResultFile;
  char FDelimiter = ',';
  bool FHeaders = false;
  std::unique_ptr<std::vector<std::string>> FFields;  // COLUMNS list, made on first use
  std::string FDateFormat = "yyyy-mm-dd";
  std::string FTimeFormat = "hh:mm:ss.zzz ampm";
  char FDecSeparator = '.';
  bool FForceIndexRebuild = false;

  std::vector<std::unique_ptr<TKDBSourceTable>> FSourceTables;
  // Tables named only inside LASTAUTOINC() or IDENT_CURRENT(): each such
  // function gets a read-only cursor on its table when it is verified, and
  // reads the table's last auto-increment value from it; a run refreshes
  // them first, so the value is the one on disk when the statement runs.
  std::vector<std::unique_ptr<TKDBSourceTable>> FExtraTables;
  void AttachExtraTable(TKDBExprToken& function);
  std::vector<std::unique_ptr<TKDBJoinExpression>> FJoinExpressions;
  std::vector<std::unique_ptr<TKDBResultField>> FResultFields;
  std::vector<std::unique_ptr<TKDBUpdateField>> FUpdateFields;
  std::vector<std::unique_ptr<TKDBUpdateValue>> FUpdateValues;
  std::vector<std::unique_ptr<TKDBCreateField>> FCreateFields;
  std::vector<std::unique_ptr<TKDBCreateIndex>> FCreateIndexes;
  std::unique_ptr<TKDBCreateIndex> FCreateTextIndex;

  TKDBExprTokenPtr FWhereExpressionTokens, FHavingExpressionTokens;

  bool FEncrypted = false;
  std::string FEncryptionPassword;
  int32_t FLocaleID = 0;
  int32_t FIndexPageSize = 4096;
  int32_t FBlobBlockSize = 512;
  std::string FDescription;
  uint16_t FUserMajorVersion = 1, FUserMinorVersion = 0;
  int32_t FLastAutoInc = -1;
  bool FNoBackups = false;
  int32_t FCommitInterval = 0;
  bool FCommitFlush = false;
  bool FEncryptedSet = false, FLocaleIDSet = false, FIndexPageSizeSet = false, FBlobBlockSizeSet = false,
       FDescriptionSet = false, FUserMajorVersionSet = false, FUserMinorVersionSet = false,
       FCommitIntervalSet = false;
  int32_t FTopRows = -1;
  int32_t FRangeStart = -1, FRangeEnd = -1;  // reserved: no clause sets them
  bool FOnlyIfExists = false, FOnlyIfNotExists = false;

  std::vector<std::string> FStopWords;
  bool FStopWordsSet = false;
  std::string FSpaceChars, FIncludeChars;  // the characters of each set, in the order given
  bool FSpaceCharsSet = false, FIncludeCharsSet = false;

  bool FSelectAllColumns = false;
  std::unique_ptr<std::vector<std::string>> FTransactionTables;  // START TRANSACTION WITH, made on first use
  std::string FStatementText;
  bool FIdentityOnly = false;
  bool FStructureAltered = false;

  // ---- preparation and execution (kdb_query_execute.cpp, kdb_query_select.cpp) ----
  // The statement this query belongs to; the statement manager sets it on
  // every query of its tree before preparing.
  TKDBStatementManager* FStatementManager = nullptr;
  // Prepares the sub-queries, the set operands, then this query by kind.
  void PrepareQuery();
  // Runs the prepared query (sub-queries and set operands first). A SELECT
  // leaves its result cursor in resultSet (null for the other kinds).
  // False when a progress handler asked to stop while rows were made.
  bool ExecuteQuery(TKDBCursor*& resultSet);
  // Engine error 11950 with the message.
  [[noreturn]] void ExecuteError(const std::string& errorMessage) const;
  // One plan entry, wrapped at 80 columns (an empty text is an empty line).
  void AddPlanLine(const std::string& text);
  bool GeneratePlan() const;
  TKDBDatabaseManager& DatabaseManager() const;
  TKDBSessionManager& SessionManager() const;
  TKDBCursor* ResultCursor() const { return FResultCursor; }
  void SaveResultToTable(const std::string& newDatabaseName, const std::string& newTableName);

  bool FLiveResult = false, FInPlaceResult = false;
  bool FSingleRowResult = false;
  TKDBResultTable FResultTable;           // a canned result's table (or nothing)
  TKDBCursor* FResultCursor = nullptr;    // FResultTable's cursor, or the live source cursor
  std::string FResultErrorName;           // "query (<name>)" for a temporary result
  // A temporary result starts in the in-memory database and moves to the
  // session's private folder once its records pass kInMemoryResultBytes.
  static constexpr int64_t kInMemoryResultBytes = int64_t(4) << 20;
  bool FResultInMemory = false;
  // A sub-select's first column, read once per execution: IN and EXISTS
  // sub-selects are answered from it. A column of whole numbers goes
  // straight into a hash set (and a flag for NULL), so that reading it and
  // IN over many rows cost one step a row. Other values are kept as their
  // stored bytes, one after another (a constant each would cost an
  // allocation of a value buffer per row), and, at the first IN that asks,
  // put into a hash set by keys that are equal exactly when the engine's
  // comparison calls the values equal (texts by their collation); a value
  // of another kind than the column's is compared one by one, with
  // constants made from those bytes the first time that happens.
  std::string FSubSelectBytes;
  std::vector<size_t> FSubSelectEnds;  // where each non-NULL value's bytes end
  mutable std::vector<TKDBExprTokenPtr> FSubSelectValues;
  // The i-th non-NULL value of the column as a constant in value.
  void SubSelectValue(size_t i, TKDBExprToken& value) const;
  TKDBWholeNumberSet FSubSelectIntegers;
  bool FSubSelectIntegral = false;  // the column is whole numbers: the set holds them
  bool FSubSelectHasNull = false;   // some row's value is NULL
  // The keys one after another, and an open-addressed table of key numbers
  // (number + 1, 0 for an empty slot; a power of two long), each beside the
  // high half of its key's hash so that a probe reads a key only when that
  // matches: one allocation for the lot rather than one a key.
  mutable std::string FSubSelectKeyBytes;
  mutable std::vector<uint32_t> FSubSelectKeyEnds;
  mutable std::vector<uint64_t> FSubSelectKeySlots;
  mutable std::string FSubSelectProbeKey;  // room for the key an IN looks up
  // Texts keep no copy of their keys: a text's slot holds the number of its
  // value, whose key is made again on the rare probe whose hash matches.
  mutable bool FSubSelectKeysText = false;
  mutable std::string FSubSelectHeldKey;
  mutable int32_t FSubSelectKeysLocale = 0;
  mutable bool FSubSelectKeysBuilt = false;
  // The slot that holds key, or the empty slot where it would go.
  // tag, when given, gets the high half of the key's hash (what a new key's
  // slot holds beside its number).
  uint64_t& SubSelectKeySlot(std::string_view key, uint64_t* tag = nullptr) const;
  void BuildSubSelectKeys(int32_t localeID) const;
  int32_t FSubSelectRows = 0;
  bool SubSelectHasRows() const { return FSubSelectRows > 0; }
  // IN over this executed sub-select: some value of its column equals value
  // under the engine's comparison (NULL equals NULL).
  bool SubSelectContains(const TKDBExprToken& value, int32_t localeID) const;

  // UPDATE ... FROM with joins and DELETE with joins (kdb_query_select.cpp).
  // The target drives the joins: its cursor, the master's, is opened for
  // changes. Preparing opens the tables, sets up the joins and verifies the
  // WHERE clause against every table.
  void PrepareJoinedChange();
  // Resolves a column of any of the statement's tables.
  bool ResolveJoinedColumn(TKDBExprToken& token) { return ResolveColumn(token); }
  // Column values of the combination being read.
  TKDBEvaluateFieldEvent JoinedRowValues() { return RowFieldValues(); }
  // Evaluates an execution tree on the combination being read.
  void EvaluateJoinedRow(TKDBExprToken& tree);
  // Places the WHERE conditions for this run (writing their plan) and calls
  // row for every qualifying combination, the target's row current on the
  // master cursor. False when row asked to stop.
  bool ReadJoinedRows(const std::function<bool()>& row);

 private:
  // SELECT (kdb_query_select.cpp).
  struct TKDBRowCondition {
    TKDBExprTokenPtr Tree;  // execution copy, rebuilt for each run
    bool AfterJoin = false; // checked on the row a join made (outer-join targets), not on the candidate
    TKDBRowCondition(TKDBExprTokenPtr tree, bool afterJoin) : Tree(std::move(tree)), AfterJoin(afterJoin) {}
    TKDBRowCondition(TKDBRowCondition&&) noexcept = default;
    TKDBRowCondition& operator=(TKDBRowCondition&&) noexcept = default;
  };
  void PrepareSelect();
  bool ExecuteSelect();
  void StartRun();
  void OpenSourceTables();
  void PrepareJoins();
  void PrepareSelectList();
  void ExpandStar(size_t position);
  void MakeResultNames();
  void OpenResultTable();
  void CreateResultTable();
  bool ResultOverMemoryBound(int64_t rows) const;
  void MoveResultToDisk();
  bool ResolveColumn(TKDBExprToken& token);
  TKDBSourceTable* TableOfCursor(const TKDBCursor* cursor) const;
  TKDBEvaluateFieldEvent RowFieldValues();
  void PlaceWhereConditions();
  void WriteJoinDescription();
  bool ProduceRows(size_t level, const std::function<bool()>& emit);
  void BuildJoinFilter(TKDBSourceTable& target);
  void PlanJoinSeek(size_t position);
  bool SeekFirstRecord(TKDBSourceTable& target);
  bool SeekNextRecord(TKDBSourceTable& target);
  bool InOuterGroup(size_t position) const;
  bool FindOrderByIndex(uint8_t& position);
  uint8_t FLiveIndexPos = 0;  // the index that orders a live result
  std::vector<bool> FGroupMatched;  // per outer join: its group found a combination for the current driving row
  TKDBExprTokenPtr JoinCondition(const TKDBSourceTable& target) const;
  bool ConditionsMet(size_t level, bool afterJoin);
  bool GenerateRows();
  void KeepTopRows();
  uint16_t FindResultColumn(const TKDBGroupByField& item, const char* clause);
  void BuildResultRecord(uint8_t* record);
  // Refuses a text value longer than its String result column holds.
  void CheckResultText(const TKDBResultField& f, size_t length) const;
  void ReadSubSelectValues();
  void StartSubSelectValues();
  void AddSubSelectValue(const uint8_t* record, std::vector<uint8_t>& value);
  bool FSubSelectCollected = false;  // the last run took the values as its rows came
  std::vector<TKDBExprToken*> FWhereConjuncts;               // the verified WHERE's AND terms
  std::vector<std::vector<TKDBRowCondition>> FConditionsAt;  // per table position, for the current run
  std::vector<TKDBExprTokenPtr> FColumnTrees;                // execution copies of expression columns
  std::map<const TKDBExprToken*, TKDBExprToken*> FSubSelectArgs;  // sub-select node -> the value it tests
  std::unique_ptr<TKDBEvaluateHooks> FRowHooks;
  int32_t FRunLocale = 0;

  // Aggregates, grouping and set operations (kdb_query_grouping.cpp).
  struct TKDBAccumulator;
  static std::string AggregateBaseName(const TKDBResultField& f);
  void SetAggregateColumn(TKDBResultField& f, TKDBExprToken& t);
  bool PrepareAggregateColumn(TKDBResultField& f);
  void AppendHiddenAggregateColumns();
  uint16_t FindResultColumnByName(const std::string& name, const std::string& alias, bool withAggregates) const;
  size_t VisibleColumnCount() const;
  void PrepareGrouping();
  void CheckGroupByColumns();
  void PrepareHaving();
  void CheckMergeQueries();
  void Accumulate(const TKDBResultField& f, TKDBAccumulator& a, const TKDBExprToken* value);
  void FinishAggregate(const TKDBResultField& f, const TKDBAccumulator& a, uint8_t* record);
  TKDBEvaluateFieldEvent ResultRecordValues();
  bool FinishGroupRecord(uint8_t* record, const std::vector<TKDBExprTokenPtr>& expressions, TKDBExprToken* having);
  void AppendGroupRecord(uint8_t* record, const std::vector<const std::string*>& lists);
  void TrimToTop();
  bool SimpleMinMaxIndex(uint8_t& indexPos) const;
  bool GenerateGroupedRows();
  void RunningSums(const std::vector<TKDBExprTokenPtr>& expressions, TKDBExprToken* having);
  bool MergeResults();
  std::vector<std::unique_ptr<TKDBResultField>> FPendingHiddenFields;  // made by aggregate expressions
  std::vector<uint16_t> FGroupColumns;                                 // result column numbers
  bool FHasRunSums = false;

 private:
  // Where the statement text starts in the caller's whole text, and the text
  // offset of the latest statement mark (shared with nested queries, which
  // move the parser's mark to their own start).
  int32_t FTextLine = 1, FTextColumn = 1;
  size_t FTextStart = 0;  // this query's first keyword
  size_t FOwnMark = 0;
  size_t* FMarkOffset = &FOwnMark;
  size_t TokenOffset() const;
  void CaptureStatementText();
  [[noreturn]] void ExpectedAt(const std::string& what, const std::string& found, int32_t line, int32_t column);
  std::unique_ptr<TKDBQueryManager> NewNestedQuery();

 private:
  // Token tests and skips over the shared parser.
  bool Is(const char* word) const { return FParser.CheckTokenSymbol(word); }
  bool IsAny(std::initializer_list<const char*> words) const;
  bool SkipWord(const char* word);
  void RequireWord(const char* word);
  void Require(char c);
  [[noreturn]] void Expected(const std::string& what);
  bool IsName() const { return FParser.TokenIsSymbol(); }
  std::string ReadName(const char* what);
  std::string ReadTableName();
  int32_t ReadInteger();
  std::string ReadString(const char* what);
  TKDBExprTokenPtr ParseColumnName(TKDBParseOptions o);

  void SetContext();
  void CheckEndOfStatement();
  void ParseSelect();
  void ParseTableList(bool insertSelect, bool forUpdate);
  TKDBSourceTable* AddSourceTable(const std::string& name, int32_t line, int32_t column);
  void ParseCorrelation(TKDBSourceTable& table, std::initializer_list<const char*> excluded, bool insertSelect);
  void CheckDuplicate(const TKDBSourceTable& table);
  void ParseJoins(int& openParens);
  void ParseWhere();
  void ParseColumnReference(TKDBGroupByField& item);
  void ParseOrderBy();
  void ParseTrailingOptions();
  void ParseSetOperations();
  void ParseLocale();
  void ParseEncrypted();
  void ParseCommitOption();
  void ParseJoinOptions();
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  void ParseCreateTable();
  void ParseColumnAttributes(TKDBCreateField& field);
  std::string ParseColumnValue(const char* what);
  void ParsePrimaryKey(bool add, bool redefine);
  void ParseIndexColumns(TKDBCreateIndex& index, bool allowEmpty);
  void ParseIndexCompression(TKDBCreateIndex& index);
  void ParseTableOptions(bool alter);
  void ParseCreateIndex();
  void ParseAlterTable();
  void ParseAlterItem();
  void ParseCreateFieldType(TKDBCreateField& field, bool required);
  void ParseIfExists();
  void ParseMaintenance();
  void ParseExportImport();
  void ParseTransaction();
  TKDBExprTokenPtr ParseSubSelect(TKDBExprParser& parser);
  void InstallParserHooks();
};

}  // namespace kdb
