// The statement parser: TKDBQueryManager::ParseQuery and its clause routines.
// Each clause routine checks for its keyword and returns without effect when
// it is absent; expressions inside clauses go to the expression grammar with
// the modifiers that say what the clause may contain.

#include <algorithm>
#include <cctype>
#include <charconv>

#include "engine/lib/kdb_errors.h"
#include "engine/sql/kdb_expr_error.h"
#include "engine/sql/kdb_query_manager.h"

namespace kdb {

namespace {

// Folds a list of modifiers into one option set, starting from 0. An empty list would therefore
// give 0, which is the value the CREATE and ALTER routines pass directly when a column name may
// carry no extras.
constexpr TKDBParseOptions Opts(std::initializer_list<TKDBParseModifiers> mods) {
  TKDBParseOptions o = 0;
  for (auto m : mods) o = WithOpt(o, m);
  return o;
}

// A select item may hold aggregates and the all-columns form, but it carries neither
// pmAllowParameters nor pmAllowSubSelects. The option set travels with the call into the grammar,
// so widening a clause means changing its constant here, not its parse routine.
const TKDBParseOptions kSelectItem =
    Opts({pmAllowAggregates, pmAllowAllFields, pmAllowExtPredicates, pmAllowTableQualifier});
const TKDBParseOptions kQualifier = Opts({pmAllowTableQualifier});
const TKDBParseOptions kJoinOn = Opts({pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier});
// The only one of these sets with pmAllowSubSelects. It leaves out pmAllowAggregates, which
// belongs to the select list and HAVING.
const TKDBParseOptions kWhere =
    Opts({pmAllowExtPredicates, pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier});
const TKDBParseOptions kHaving = Opts({pmAllowAggregates, pmAllowExtPredicates, pmAllowTableQualifier});
const TKDBParseOptions kInsertValue = Opts({pmAllowExtPredicates, pmAllowParameters});
const TKDBParseOptions kUpdateValue = Opts({pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier});

// Text for the error message only. ParseQuery does the real dispatch, so a statement keyword added
// there has to be added here too.
const char* const kStatementWords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, "
    "REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

// Walks the whole expression tree: the node itself, its left and right operands, then its
// arguments. SUM(x) + 1 is found through the left operand of the addition, although the top node
// is no aggregate. A null node counts as containing none, which lets the recursion pass absent
// children without a test.
bool ParserContainsAggregate(const TKDBExprToken* t) {
  if (!t) return false;
  switch (t->FTokenOperator) {
    case eoSUM: case eoRUNSUM: case eoCOUNT: case eoMIN: case eoMAX: case eoAVG: case eoSTDDEV: case eoLIST:
      return true;
    default:
      break;
  }
  if (ParserContainsAggregate(t->FLeftExpToken.get()) || ParserContainsAggregate(t->FRightExpToken.get())) return true;
  for (const auto& a : t->FArgumentExpTokens)
    if (ParserContainsAggregate(a.get())) return true;
  return false;
}

// A result column number given as an integer constant.
uint16_t ColumnNumber(const TKDBExprToken& t) {
  // Reads eight bytes only when both the buffer and the declared size allow it, otherwise four. A
  // buffer shorter than four bytes leaves v at 0.
  int64_t v = 0;
  if (t.FValue.size() >= 8 && t.FDataSize >= 8) v = GetI64(t.Data());
  else if (t.FValue.size() >= 4) v = GetI32(t.Data());
  // Clamping comes before the narrowing so that a bad number can't wrap round to a plausible
  // column: -1 becomes 0, and 70000 becomes 65535 instead of 4464.
  return uint16_t(std::clamp<int64_t>(v, 0, UINT16_MAX));
}

// The cast to unsigned char matters because toupper is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string UpperNoBreaks(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != '\r' && c != '\n') r += char(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

// ------------------------------------------------------------ token helpers

bool TKDBQueryManager::IsAny(std::initializer_list<const char*> words) const {
  // Only looks at the current token and never consumes it, so callers can test a word here and
  // still let SkipWord or ReadName read it.
  for (const char* w : words)
    if (Is(w)) return true;
  return false;
}

// Consumes the token only on a match. The optional clauses rest on this: a false result leaves the
// parser exactly where it was, ready for the next clause to test the same token.
bool TKDBQueryManager::SkipWord(const char* word) {
  if (!Is(word)) return false;
  FParser.NextToken();
  return true;
}

void TKDBQueryManager::RequireWord(const char* word) {
  if (!SkipWord(word)) Expected(word);
}

void TKDBQueryManager::Require(char c) { FParser.ErrorIfNotSkipToken(uint8_t(c)); }

// Reports against the current token, so callers must raise before they move on. They write no
// return after the call and count on it to throw.
void TKDBQueryManager::Expected(const std::string& what) { FParser.ExpectedExpressionError(what, false); }

// The expected-error for a token already read (the parser is past it).
void TKDBQueryManager::ExpectedAt(const std::string& what, const std::string& found, int32_t line, int32_t column) {
  // Builds the message from the caller's saved token text and position. With "UPDATE table name"
  // wanted and items found, it reads: Expected UPDATE table name but instead found items in,
  // followed by the current error context.
  RaiseExprError(FParser.FErrorCode, FParser.FErrorDBName, FParser.FErrorTableName,
                 "Expected " + what + " but instead found " + found + " in " + FParser.FErrorContext, line, column);
}

std::string TKDBQueryManager::ReadName(const char* what) {
  if (!IsName()) Expected(what);
  std::string name = FParser.TokenAsString();
  FParser.NextToken();
  return name;
}

// Accepts one name or two joined by a backslash, and returns the second form as a single string
// such as a\b. At most one backslash is read, so a third part is left as the current token for the
// caller.
std::string TKDBQueryManager::ReadTableName() {
  std::string name = ReadName("table name");
  if (FParser.CheckToken('\\')) {
    FParser.NextToken();
    name += "\\" + ReadName("table name");
  }
  return name;
}

int32_t TKDBQueryManager::ReadInteger() {
  int64_t v = 0;
  const std::string s = FParser.TokenAsString();
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole token must convert: r.ptr has to reach the end of the text. Parsing into 64 bits
  // lets 2147483648 convert and then fail the range test, instead of being cut down to a negative
  // int32_t. The token is still current here, so the error points at it.
  if (!FParser.CheckToken(6) || r.ec != std::errc() || r.ptr != s.data() + s.size() || v > INT32_MAX)
    Expected("Integer");
  FParser.NextToken();
  return int32_t(v);
}

std::string TKDBQueryManager::ReadString(const char* what) {
  if (!FParser.TokenIsString()) Expected(what);
  std::string s = FParser.TokenAsString();
  FParser.NextToken();
  return s;
}

// A column name standing alone: a primary expression that the verifier
// insists is a column.
TKDBExprTokenPtr TKDBQueryManager::ParseColumnName(TKDBParseOptions o) {
  // The grammar may return any primary expression, and the verifier then rejects whatever is not a
  // column. Callers can therefore read FFieldName and FSourceAlias from the result without testing
  // the token type.
  auto t = FParser.ParseExpression8(o);
  FVerifier.CheckFieldTokenType(*t);
  return t;
}

// ---------------------------------------------------------- set-up and dispatch

TKDBQueryManager::TKDBQueryManager(TKDBExprParser& parser, TKDBExprVerifier& verifier,
                                   const TKDBLocaleLookup* locales)
    : FParser(parser), FVerifier(verifier), FLocales(locales) {}

TKDBQueryManager::~TKDBQueryManager() = default;

// The vector takes ownership and the caller gets a plain pointer. The query lives on the heap, so
// that pointer stays good when later additions make the vector grow.
TKDBQueryManager* TKDBQueryManager::AddSubQuery(std::unique_ptr<TKDBQueryManager> q) {
  FSubQueries.push_back(std::move(q));
  return FSubQueries.back().get();
}

TKDBQueryManager* TKDBQueryManager::AddMergeQuery(std::unique_ptr<TKDBQueryManager> q) {
  FMergeQueries.push_back(std::move(q));
  return FMergeQueries.back().get();
}

void TKDBQueryManager::InstallParserHooks() {
  // The grammar meets "IN (SELECT" inside whatever query is being parsed; the
  // object context says which one that is.
  FParser.OnParseSubSelect = [](TKDBExprParser& p) {
    // The cast is valid only while FObjectContext holds a TKDBQueryManager pointer. ParseStatement
    // and ParseQuery both store this there, and ParseQuery puts the former value back when a
    // nested query ends.
    return static_cast<TKDBQueryManager*>(p.FObjectContext)->ParseSubSelect(p);
  };
}

// Entry point for a top-level statement. It resets the error fields of parser and verifier, loads
// the text, reads the first token and installs the hooks before handing over to ParseQuery, which
// expects a current token to be waiting. When constantParameters is given, it is emptied and then
// filled with the parameter tokens met along the way; these are plain pointers that the caller
// must not free.
void TKDBQueryManager::ParseStatement(const std::string& text, int32_t lineOffset, int32_t columnOffset,
                                      const std::string& dbName, std::vector<TKDBExprToken*>* constantParameters) {
  FParser.FErrorCode = kErrSQLParse;
  FParser.FErrorDBName = dbName;
  FParser.FErrorTableName.clear();
  FParser.FErrorContext = "SQL statement";
  FParser.FObjectContext = this;
  FParser.SetExpression(text, lineOffset, columnOffset);
  // TokenOffset turns line and column back into a text offset, so these must be the same offsets
  // that were given to SetExpression.
  FTextLine = lineOffset;
  FTextColumn = columnOffset;
  FParser.NextToken();
  FVerifier.ErrorCode = kErrSQLParse;
  FVerifier.ErrorDBName = dbName;
  FVerifier.ErrorTableName.clear();
  FVerifier.ErrorContext = "SQL statement";
  InstallParserHooks();
  // Clears the hook from an earlier call first, because that hook holds a pointer to the earlier
  // caller's vector.
  FParser.OnParameter = nullptr;
  if (!constantParameters) {
    ParseQuery(nullptr);
    return;
  }
  constantParameters->clear();
  FParser.OnParameter = [constantParameters](TKDBExprToken* t) { constantParameters->push_back(t); };
  try {
    ParseQuery(nullptr);
  } catch (...) {
    constantParameters->clear();  // a failed parse may have freed some of them
    throw;
  }
}

// Runs once the leading keywords are consumed, so the statement text so far is just those words.
// After "create table" the context becomes "CREATE TABLE SQL statement", and later errors from
// both parser and verifier name that kind of statement.
void TKDBQueryManager::SetContext() {
  const std::string context = UpperNoBreaks(FParser.StatementAsString()) + " SQL statement";
  FParser.FErrorContext = context;
  FVerifier.ErrorContext = context;
}

void TKDBQueryManager::CheckEndOfStatement() {
  // The text is captured while the end token is still current, which keeps a closing semicolon out
  // of FStatementText.
  CaptureStatementText();
  if (FParser.SkipToken(';') || FParser.CheckToken(0)) return;
  Expected("end of statement");
}

// Parses one query, top-level or nested, in three steps: the leading keywords settle FQueryType,
// SetContext names the statement for errors, and the switch hands the rest to the routine for that
// type. callingQuery is null for a top-level statement and otherwise becomes FParentQuery, which
// the nesting limit and the INTO check rely on. A query that is already open returns at once,
// untouched.
void TKDBQueryManager::ParseQuery(TKDBQueryManager* callingQuery) {
  if (FIsOpen) return;
  FParentQuery = callingQuery;
  // Restores the previous object context on every way out, exceptions included. Without it, a
  // second sub-select in an outer WHERE would be attached to the inner query that had just
  // finished.
  struct ContextGuard {
    void*& slot;
    void* saved;
    ~ContextGuard() { slot = saved; }
  } guard{FParser.FObjectContext, FParser.FObjectContext};
  FParser.FObjectContext = this;

  // Only a SELECT may stand in parentheses. The flag makes ParseSelect ask for the matching
  // closing one.
  if (FParser.SkipToken('(')) {
    if (!Is("SELECT")) Expected("SELECT");
    FUsingParentheses = true;
  }
  // Marked after the parenthesis and before the keyword is consumed, so the statement text begins
  // at the keyword. FTextStart must be taken at the same moment, since TokenOffset measures the
  // current token.
  FParser.MarkStatement();
  FParser.MarkExpression();
  FTextStart = TokenOffset();
  *FMarkOffset = FTextStart;
  if (SkipWord("SELECT")) {
    FQueryType = qtSelect;
  } else if (SkipWord("INSERT")) {
    FQueryType = qtInsert;
  } else if (SkipWord("UPDATE")) {
    FQueryType = qtUpdate;
  } else if (SkipWord("DELETE")) {
    FQueryType = qtDelete;
  } else if (SkipWord("CREATE")) {
    if (SkipWord("TABLE")) {
      FQueryType = qtCreateTable;
    } else if (IsAny({"INDEX", "UNIQUE", "NOCASE"})) {
      FQueryType = qtCreateIndex;
      // UNIQUE and NOCASE may come in either order before INDEX. For CREATE NOCASE UNIQUE INDEX,
      // the first test takes NOCASE, the next takes UNIQUE, and flagWord then demands INDEX. In
      // plain CREATE INDEX the word INDEX is consumed by the last branch and flagWord stays false,
      // so it is not asked for twice.
      bool flagWord = false;
      if (SkipWord("UNIQUE")) FUniqueIndex = flagWord = true;
      else if (SkipWord("NOCASE")) FNoCaseIndex = flagWord = true;
      else FParser.NextToken();  // INDEX
      if (SkipWord("UNIQUE")) FUniqueIndex = flagWord = true;
      if (SkipWord("NOCASE")) FNoCaseIndex = flagWord = true;
      if (flagWord) RequireWord("INDEX");
    } else {
      Expected("TABLE, INDEX, UNIQUE, or NOCASE");
    }
  } else if (IsAny({"ALTER", "EMPTY", "OPTIMIZE", "EXPORT", "IMPORT", "VERIFY", "REPAIR", "UPGRADE", "RENAME"})) {
    // These words share one form, keyword then TABLE. The loop only looks the type up; the keyword
    // is consumed once, after it.
    static const std::pair<const char*, uint8_t> words[] = {
        {"ALTER", qtAlterTable},   {"EMPTY", qtEmptyTable},   {"OPTIMIZE", qtOptimizeTable},
        {"EXPORT", qtExportTable}, {"IMPORT", qtImportTable}, {"VERIFY", qtVerifyTable},
        {"REPAIR", qtRepairTable}, {"UPGRADE", qtUpgradeTable}, {"RENAME", qtRenameTable}};
    for (auto& w : words)
      if (Is(w.first)) FQueryType = w.second;
    FParser.NextToken();
    RequireWord("TABLE");
  } else if (SkipWord("DROP")) {
    if (SkipWord("TABLE")) FQueryType = qtDropTable;
    else if (SkipWord("INDEX")) FQueryType = qtDropIndex;
    else Expected("TABLE or INDEX");
  } else if (SkipWord("START")) {
    RequireWord("TRANSACTION");
    FQueryType = qtStartTransaction;
  } else if (SkipWord("ROLLBACK")) {
    FQueryType = qtRollback;
  } else if (SkipWord("COMMIT")) {
    FQueryType = qtCommit;
  } else {
    Expected(kStatementWords);
  }
  SetContext();

  switch (FQueryType) {
    case qtSelect: ParseSelect(); break;
    case qtInsert: ParseInsert(); break;
    case qtUpdate: ParseUpdate(); break;
    case qtDelete: ParseDelete(); break;
    case qtCreateTable: ParseCreateTable(); break;
    case qtCreateIndex: ParseCreateIndex(); break;
    case qtAlterTable: ParseAlterTable(); break;
    case qtExportTable:
    case qtImportTable: ParseExportImport(); break;
    case qtStartTransaction:
    case qtRollback:
    case qtCommit: ParseTransaction(); break;
    default: ParseMaintenance(); break;
  }
  // Nested queries can finish without passing through CheckEndOfStatement, so their text is
  // captured here. For the rest it has already been set and must not be taken again, because the
  // semicolon may have been consumed since.
  if (FStatementText.empty()) CaptureStatementText();
}

// The text from this query's first keyword to the end of the token before
// the current one.
void TKDBQueryManager::CaptureStatementText() {
  const std::string& text = FParser.Expression();
  const size_t end = std::min(text.size(), *FMarkOffset + FParser.StatementAsString().size());
  FStatementText = end > FTextStart ? text.substr(FTextStart, end - FTextStart) : std::string();
}

// The text offset of the current token, from its line and column (the
// tokeniser counts CR LF, CR and LF as one line end each; no token spans one).
size_t TKDBQueryManager::TokenOffset() const {
  const std::string& text = FParser.Expression();
  size_t pos = 0;
  for (int32_t line = FTextLine; line < FParser.CurLine() && pos < text.size(); ++pos) {
    // Steps onto the LF of a CR LF pair so that the next test counts the pair as one line end.
    if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
    if (text[pos] == '\r' || text[pos] == '\n') ++line;
  }
  // Columns count from 1 on later lines, but on the first line they count from the column offset
  // the statement was given.
  const int32_t firstColumn = FParser.CurLine() == FTextLine ? FTextColumn : 1;
  const int64_t offset = int64_t(pos) + FParser.CurColumn() - firstColumn;
  return size_t(std::clamp<int64_t>(offset, 0, int64_t(text.size())));
}

// A nested query reads on from the same parser, so it needs the same text origin. FMarkOffset is
// copied as a pointer: each query in the tree writes the same mark offset, which
// CaptureStatementText needs after a nested query has moved the mark.
std::unique_ptr<TKDBQueryManager> TKDBQueryManager::NewNestedQuery() {
  auto q = std::make_unique<TKDBQueryManager>(FParser, FVerifier, FLocales);
  q->FTextLine = FTextLine;
  q->FTextColumn = FTextColumn;
  q->FMarkOffset = FMarkOffset;
  return q;
}

// ------------------------------------------------------------------ SELECT

TKDBExprTokenPtr TKDBQueryManager::ParseSubSelect(TKDBExprParser& parser) {
  // Each nested sub-select takes a run of parser frames on the stack.
  constexpr int kMaxQueryNesting = 64;
  // Counts this query and its ancestors, so the outermost query has depth 1. A sub-select is
  // refused once the query containing it is at depth 65. The test comes before anything is added,
  // so a refused sub-select leaves no half-built entry in FSubQueries.
  int depth = 0;
  for (const TKDBQueryManager* q = this; q; q = q->FParentQuery) ++depth;
  if (depth > kMaxQueryNesting) parser.InvalidExpressionError(false);
  TKDBQueryManager* sub = AddSubQuery(NewNestedQuery());
  sub->FSubSelectType = sstSubSelect;
  parser.MarkSaveToken();
  auto node = parser.GetNewExpToken();
  // The sub-select enters the outer expression as a constant node whose FSourceObject points at
  // the nested query. The node does not own that query; FSubQueries does, so the expression must
  // not be used after this manager is gone.
  node->FTokenType = etCONST;
  node->FTokenOperator = eoCONST;
  node->FSourceObject = sub;
  sub->ParseQuery(this);
  return node;
}

// Reads the clauses in their fixed order. The same routine serves top-level statements,
// sub-selects, the SELECT of an INSERT and the operands of UNION and its kin; FSubSelectType,
// FMergeType and FParentQuery, set before the call, decide which parts apply.
void TKDBQueryManager::ParseSelect() {
  // SELECT @@IDENTITY is a complete statement: nothing but its end may follow, and no result
  // fields are built.
  if (FParser.CheckToken('@')) {
    FParser.NextToken();
    Require('@');
    RequireWord("IDENTITY");
    FIdentityOnly = true;
    CheckEndOfStatement();
    return;
  }
  SkipWord("ALL");
  if (SkipWord("DISTINCT")) FDistinctResult = true;

  do {
    auto item = std::make_unique<TKDBResultField>(this);
    // Mark, parse, then take the literal, in that order and before AS is consumed, so that the
    // stored text is the text of this expression alone.
    FParser.MarkExpression();
    item->FExpressionTokens = FParser.ParseExpression1(kSelectItem);
    item->FExpressionLiteral = FParser.ExpressionAsString();
    TKDBExprToken& t = *item->FExpressionTokens;
    // An item falls into exactly one of three kinds. A bare column gives its name and qualifier,
    // an expression with an aggregate anywhere in it sets FHasAggregateCalcs, and only what
    // remains is marked as an expression. SUM(x) + 1 therefore does not set FIsExpression.
    if (t.FTokenType == etFIELD) {
      item->FAliasName = t.FSourceAlias;
      item->SetFieldName(t.FFieldName);
    } else if (ParserContainsAggregate(&t)) {
      FHasAggregateCalcs = true;
    } else {
      item->FIsExpression = true;
      FHasExpressions = true;
    }
    const bool as = SkipWord("AS");
    // AS is optional: in SELECT a b FROM t, b becomes the result name. INTO and FROM are kept out
    // because they start the next clause; after an explicit AS that test is skipped.
    if (as || (IsName() && !IsAny({"INTO", "FROM"}))) {
      FParser.MarkExpression();
      item->FResultExpressionTokens = ParseColumnName(kQualifier);
      item->FResultExpressionLiteral = FParser.ExpressionAsString();
      item->FResultName = item->FResultExpressionTokens->FFieldName;
      item->FAutoResultName = false;
    }
    FResultFields.push_back(std::move(item));
  } while (FParser.SkipToken(','));
  // True only for a lone, unqualified *. Both t.* and *, a leave it false.
  FSelectAllColumns = FResultFields.size() == 1 && FResultFields[0]->FFieldName == "*" &&
                      FResultFields[0]->FAliasName.empty();

  if (Is("INTO")) {
    // INTO is allowed only in the outermost query. A nested one has a parent and is refused before
    // any table name is read.
    if (FParentQuery) {
      FParser.MarkSaveToken();
      FParser.InvalidExpressionError(true);
    }
    FParser.NextToken();
    FResultTableName = ReadTableName();
    FWantLiveResult = false;
  }
  RequireWord("FROM");
  ParseTableList(FSubSelectType == sstInsertSelect, false);

  ParseWhere();
  if (SkipWord("GROUP")) {
    RequireWord("BY");
    do {
      auto g = std::make_unique<TKDBGroupByField>(this);
      ParseColumnReference(*g);
      FGroupByFields.push_back(std::move(g));
    } while (FParser.SkipToken(','));
    FGroupedResult = true;
  }
  if (SkipWord("HAVING")) {
    FHavingExpressionTokens = FParser.ParseExpression1(kHaving);
    FHasHavingExpression = FHavingResult = true;
  }
  // FMergeType is set by ParseSetOperations before it parses an operand. An operand does not read
  // ORDER BY and does not look for further set keywords; both are left to the first query, which
  // collects the operands in its own loop.
  const bool setOperand = FMergeType != mtNone;
  if (!setOperand) ParseOrderBy();
  ParseTrailingOptions();
  // The closing parenthesis is required before set keywords are looked for, so in (SELECT ...)
  // UNION (SELECT ...) each pair encloses one query.
  if (FUsingParentheses) Require(')');
  if (setOperand) return;
  // After an explicit ORDER BY a set keyword is left to the end check.
  if (!FOrderedResult) ParseSetOperations();
  if (!FOrderedResult && FSubSelectType == sstSubSelect) {
    // A sub-select is read in the order of its first column.
    auto o = std::make_unique<TKDBOrderByField>(this);
    o->FFieldNum = 1;
    o->FExpressionLiteral = "1";
    FOrderByFields.push_back(std::move(o));
    // FAutoOrderedResult tells this added order from one the user wrote; ParseOrderBy sets it to
    // false.
    FOrderedResult = FAutoOrderedResult = true;
  }
  // Only a query of type sstNone owns the end of the text. Sub-selects and the SELECT of an INSERT
  // return with the following token unread, for example the COMMIT clause that ParseInsert goes on
  // to handle.
  if (FSubSelectType == sstNone) CheckEndOfStatement();
}

// A GROUP BY or ORDER BY item: a result column's number, or a column name
// with its optional table qualifier.
void TKDBQueryManager::ParseColumnReference(TKDBGroupByField& item) {
  FParser.MarkExpression();
  item.FExpressionTokens = FParser.ParseExpression8(kQualifier);
  item.FExpressionLiteral = FParser.ExpressionAsString();
  TKDBExprToken& t = *item.FExpressionTokens;
  FVerifier.CheckFieldConstantTokenType(t);
  if (t.FTokenType == etCONST) {
    FVerifier.CheckIntegerTypes(t, false);
    item.FFieldNum = ColumnNumber(t);
  } else {
    item.FFieldName = t.FFieldName;
    item.FAliasName = t.FSourceAlias;
  }
}

void TKDBQueryManager::ParseWhere() {
  if (!SkipWord("WHERE")) return;
  FWhereExpressionTokens = FParser.ParseExpression1(kWhere);
  FHasWhereExpression = true;
}

void TKDBQueryManager::ParseOrderBy() {
  if (!SkipWord("ORDER")) return;
  RequireWord("BY");
  do {
    auto o = std::make_unique<TKDBOrderByField>(this);
    ParseColumnReference(*o);
    if (SkipWord("ASC") || SkipWord("ASCENDING")) o->FDescending = false;
    else if (SkipWord("DESC") || SkipWord("DESCENDING")) o->FDescending = true;
    FOrderByFields.push_back(std::move(o));
  } while (FParser.SkipToken(','));
  // NOCASE comes once, after the last item, and applies to the whole ORDER BY, whereas ASC and
  // DESC belong to a single item.
  if (SkipWord("NOCASE")) FOrderByCaseInsensitive = true;
  FOrderedResult = true;
  FAutoOrderedResult = false;
}

// The options are accepted only in this order: TOP, LOCALE, ENCRYPTED, then the join options.
// ParseSelect may call this twice, before the set operations and again after them, so a later
// value replaces an earlier one.
void TKDBQueryManager::ParseTrailingOptions() {
  if (SkipWord("TOP")) FTopRows = ReadInteger();
  ParseLocale();
  ParseEncrypted();
  ParseJoinOptions();
}

void TKDBQueryManager::ParseJoinOptions() {
  if (SkipWord("NOJOINOPTIMIZE")) FNoJoinOptimizations = true;
  if (SkipWord("JOINOPTIMIZECOSTS")) FJoinOptimizeCosts = true;
  if (SkipWord("NOWHEREJOINS")) FNoWhereJoins = true;
}

// Collects the operands as a flat list in written order. For a UNION ALL b EXCEPT c, the query for
// a gets two merge queries: b with mtUnionAll and c with mtExcept.
void TKDBQueryManager::ParseSetOperations() {
  bool any = false;
  while (IsAny({"UNION", "INTERSECT", "EXCEPT"})) {
    const bool u = Is("UNION"), i = Is("INTERSECT");
    FParser.NextToken();
    const bool all = SkipWord("ALL");
    // DISTINCT is the default, so the word is consumed and changes nothing.
    if (!all) SkipWord("DISTINCT");
    TKDBQueryManager* q = AddMergeQuery(NewNestedQuery());
    q->FWantLiveResult = true;
    // Must be set before ParseQuery runs, because ParseSelect reads it to know that it is parsing
    // an operand.
    q->FMergeType = u ? (all ? mtUnionAll : mtUnion) : i ? (all ? mtIntersectAll : mtIntersect)
                                                      : (all ? mtExceptAll : mtExcept);
    q->ParseQuery(this);
    any = true;
  }
  // Without a set operation, ORDER BY and the options have already been read by ParseSelect. After
  // one, an ORDER BY behind the last operand is recorded on this first query.
  if (!any) return;
  ParseOrderBy();
  ParseTrailingOptions();
}

// ------------------------------------------------------------ tables and joins

TKDBSourceTable* TKDBQueryManager::AddSourceTable(const std::string& name, int32_t line, int32_t column) {
  auto t = std::make_unique<TKDBSourceTable>(this);
  t->FTableName = name;
  t->FLine = line;
  t->FColumn = column;
  t->FOutputOrder = uint16_t(FSourceTables.size() + 1);
  FSourceTables.push_back(std::move(t));
  return FSourceTables.back().get();
}

// Without AS, a name is taken as the alias unless it is in the caller's list of clause words;
// after AS any name will do. COMMIT is held back only for INSERT ... SELECT, where a commit clause
// may follow, so a plain SELECT can still use it as an alias.
void TKDBQueryManager::ParseCorrelation(TKDBSourceTable& table, std::initializer_list<const char*> excluded,
                                        bool insertSelect) {
  if (SkipWord("AS")) {
    table.FAliasName = ReadName("table correlation name");
  } else if (IsName() && !IsAny(excluded) && !(insertSelect && Is("COMMIT"))) {
    table.FAliasName = FParser.TokenAsString();
    FParser.NextToken();
  }
  if (SkipWord("EXCLUSIVE")) table.FExclusive = true;
}

// Compares without regard to case and skips the table itself by address, as it is already in the
// list. Call it after ParseCorrelation, since the alias counts: FROM t a, t b passes, FROM t, t
// fails. The error carries the position of the earlier table.
void TKDBQueryManager::CheckDuplicate(const TKDBSourceTable& table) {
  for (const auto& other : FSourceTables)
    if (other.get() != &table && SameNameNoCase(other->CorrelationName(), table.CorrelationName()))
      FVerifier.GeneralError(other->FLine, other->FColumn,
                             "Duplicate table or table correlation name " + table.CorrelationName());
}

// Reads comma-separated tables, each with its own chain of joins. Either a comma or a join sets
// FJoinedResult. forUpdate is for UPDATE ... FROM, where FSourceTables already holds the target as
// its first entry.
void TKDBQueryManager::ParseTableList(bool insertSelect, bool forUpdate) {
  static const std::initializer_list<const char*> kSelectExcluded = {
      "EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP", "HAVING", "TOP", "RANGE",
      "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS", "NOWHEREJOINS", "UNION", "INTERSECT",
      "EXCEPT"};
  static const std::initializer_list<const char*> kChangeExcluded = {
      "EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT", "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS",
      "NOWHEREJOINS"};
  const bool change = FQueryType == qtUpdate || FQueryType == qtDelete;
  for (;;) {
    // Counts opening parentheses before the first table; ParseJoins closes them one by one after
    // its ON conditions. FROM ((a JOIN b ON ...) JOIN c ON ...) starts at 2, and each completed
    // join brings it down by 1.
    int openParens = 0;
    while (FParser.SkipToken('(')) ++openParens;
    const int32_t line = FParser.CurLine(), column = FParser.CurColumn();
    // The repeated table is checked against the target but not added again, so the target stays
    // the single entry for that table. Clearing forUpdate afterwards makes the tables that follow
    // ordinary ones.
    if (forUpdate && FSourceTables.size() == 1) {
      // UPDATE ... FROM repeats the updated table first.
      TKDBSourceTable& target = *FSourceTables[0];
      // Text and position are saved before the name is read, because a mismatch is known only once
      // the parser has moved past the token; ExpectedAt then reports the right place.
      const std::string nameText = FParser.TokenLiteralString();
      std::string name = ReadTableName();
      auto bare = [&](std::string n) {
        const std::string& ext = FParser.FDataExtension;
        // Drops a trailing data extension from both sides before comparing, so a name written with
        // the extension matches the same name without it. A name no longer than the extension is
        // left whole.
        if (n.size() > ext.size() && SameNameNoCase(n.substr(n.size() - ext.size()), ext)) n.resize(n.size() - ext.size());
        return n;
      };
      if (!SameNameNoCase(bare(name), bare(target.FTableName)))
        ExpectedAt("UPDATE table name", nameText, line, column);
      std::string alias, aliasText;
      int32_t aliasLine = 0, aliasColumn = 0;
      const bool as = SkipWord("AS");
      if (as || (IsName() && !IsAny(kChangeExcluded))) {
        aliasLine = FParser.CurLine();
        aliasColumn = FParser.CurColumn();
        aliasText = FParser.TokenLiteralString();
        alias = ReadName("table correlation name");
      }
      if (SkipWord("EXCLUSIVE")) target.FExclusive = true;
      // The alias may be left out here, but if given it must match the target's correlation name,
      // ignoring case.
      if (!alias.empty() && !SameNameNoCase(alias, target.CorrelationName()))
        ExpectedAt("UPDATE table correlation name", aliasText, aliasLine, aliasColumn);
      forUpdate = false;
    } else {
      TKDBSourceTable* t = AddSourceTable(ReadTableName(), line, column);
      ParseCorrelation(*t, change ? kChangeExcluded : kSelectExcluded, insertSelect);
      CheckDuplicate(*t);
    }
    ParseJoins(openParens);
    if (!FParser.SkipToken(',')) break;
    FJoinedResult = true;
  }
}

// Reads joins for as long as a join keyword follows. JOIN alone means an inner join, and OUTER is
// optional after LEFT and RIGHT. openParens is passed by reference and must be back at 0 by the
// end, otherwise a closing parenthesis is reported as missing.
void TKDBQueryManager::ParseJoins(int& openParens) {
  while (IsAny({"JOIN", "INNER", "LEFT", "RIGHT"})) {
    TKDBJoinType type = jtInner;
    if (SkipWord("LEFT")) {
      type = jtLeftOuter;
      SkipWord("OUTER");
    } else if (SkipWord("RIGHT")) {
      type = jtRightOuter;
      SkipWord("OUTER");
    } else {
      SkipWord("INNER");
    }
    RequireWord("JOIN");
    const int32_t line = FParser.CurLine(), column = FParser.CurColumn();
    TKDBSourceTable* t = AddSourceTable(ReadTableName(), line, column);
    // Only EXCLUSIVE and ON need keeping from the alias here, since ON must follow the joined
    // table.
    ParseCorrelation(*t, {"EXCLUSIVE", "ON"}, false);
    CheckDuplicate(*t);
    RequireWord("ON");
    auto join = std::make_unique<TKDBJoinExpression>(this);
    join->FJoinType = type;
    join->FTargetTable = t;
    join->FJoinTokens = FParser.ParseExpression1(kJoinOn);
    FJoinExpressions.push_back(std::move(join));
    FJoinedResult = true;
    while (openParens > 0 && FParser.SkipToken(')')) --openParens;
  }
  if (Is("FULL")) FParser.InvalidExpressionError(false);
  if (openParens > 0) FParser.ExpectedTokenError(')');
}

// ------------------------------------------------------------ shared options

void TKDBQueryManager::ParseLocale() {
  if (!SkipWord("LOCALE")) return;
  if (SkipWord("CODE")) {
    if (!FParser.CheckToken(6)) Expected("locale code");
    int64_t id = -1;
    const std::string s = FParser.TokenAsString();
    auto r = std::from_chars(s.data(), s.data() + s.size(), id);
    const bool fits = r.ec == std::errc() && id <= INT32_MAX;
    // Without a locale lookup, 0 is the only code accepted. The fits test comes first, so the
    // lookup never sees a number that would be cut to 32 bits.
    const bool valid = fits && (FLocales && FLocales->IsValidLocale ? FLocales->IsValidLocale(int32_t(id)) : id == 0);
    if (!valid) Expected("locale code");
    FLocaleID = int32_t(id);
  } else {
    if (!IsName()) Expected("locale constant");
    const std::string name = FParser.TokenAsString();
    // The counterpart for names: without a lookup only ANSI Standard is accepted, in either case,
    // and it maps to 0.
    const bool valid = FLocales && FLocales->IsValidLocaleConstant ? FLocales->IsValidLocaleConstant(name)
                                                                   : SameNameNoCase(name, "ANSI Standard");
    if (!valid) Expected("locale constant");
    FLocaleID = FLocales && FLocales->ConvertLocaleConstantToID ? FLocales->ConvertLocaleConstantToID(name) : 0;
  }
  // The token is consumed only after both checks, so a rejected code or name is still current when
  // the error is raised.
  FParser.NextToken();
  FLocaleIDSet = true;
}

void TKDBQueryManager::ParseEncrypted() {
  if (!SkipWord("ENCRYPTED")) return;
  RequireWord("WITH");
  FEncryptionPassword = ReadString("String");
  // FEncryptedSet records that the clause was written, while FEncrypted records whether the
  // password has any characters. The pair tells a clause with an empty password from no clause at
  // all.
  FEncrypted = !FEncryptionPassword.empty();
  FEncryptedSet = true;
}

// Accepts INTERVAL with a number, INTERVAL with a number followed by FLUSH, or FLUSH alone. COMMIT
// by itself is an error.
void TKDBQueryManager::ParseCommitOption() {
  if (!SkipWord("COMMIT")) return;
  if (SkipWord("INTERVAL")) {
    FCommitInterval = ReadInteger();
    FCommitIntervalSet = true;
    if (SkipWord("FLUSH")) FCommitFlush = true;
  } else if (SkipWord("FLUSH")) {
    FCommitFlush = true;
  } else {
    Expected("INTERVAL and/or FLUSH");
  }
}

// ------------------------------------------------------ INSERT, UPDATE, DELETE

void TKDBQueryManager::ParseInsert() {
  RequireWord("INTO");
  const int32_t line = FParser.CurLine(), column = FParser.CurColumn();
  TKDBSourceTable* target = AddSourceTable(ReadTableName(), line, column);
  if (SkipWord("AS")) {
    target->FAliasName = ReadName("table correlation name");
  } else if (IsName() && !IsAny({"EXCLUSIVE", "VALUES", "SELECT"})) {
    target->FAliasName = FParser.TokenAsString();
    FParser.NextToken();
  }
  if (SkipWord("EXCLUSIVE")) target->FExclusive = true;

  // An opening parenthesis after the table can start a column list or a bracketed SELECT, and the
  // next word decides. The parenthesis is already consumed by then, so the flag rules out VALUES
  // and later asks for the closing one.
  bool selectInParens = false;
  if (FParser.SkipToken('(')) {
    if (Is("SELECT")) {
      selectInParens = true;
    } else {
      do {
        auto f = std::make_unique<TKDBUpdateField>(this);
        FParser.MarkExpression();
        f->FExpressionTokens = ParseColumnName(kQualifier);
        f->FExpressionLiteral = FParser.ExpressionAsString();
        f->FFieldName = f->FExpressionTokens->FFieldName;
        f->FAliasName = f->FExpressionTokens->FSourceAlias;
        FUpdateFields.push_back(std::move(f));
      } while (FParser.SkipToken(','));
      Require(')');
    }
  }
  // With no column list, a single * entry stands for all columns, so FUpdateFields is not empty
  // after a successful parse.
  if (FUpdateFields.empty()) {
    auto all = std::make_unique<TKDBUpdateField>(this);
    all->FFieldName = "*";
    FUpdateFields.push_back(std::move(all));
  }
  if (!selectInParens && SkipWord("VALUES")) {
    Require('(');
    do {
      auto v = std::make_unique<TKDBUpdateValue>(this);
      FParser.MarkExpression();
      v->FExpressionTokens = FParser.ParseExpression1(kInsertValue);
      v->FExpressionLiteral = FParser.ExpressionAsString();
      FUpdateValues.push_back(std::move(v));
    } while (FParser.SkipToken(','));
    Require(')');
  } else if (Is("SELECT")) {
    TKDBQueryManager* q = AddSubQuery(NewNestedQuery());
    // The type keeps the nested SELECT from checking for the end of the statement or adding a
    // default order, and makes its table list leave COMMIT unread.
    q->FSubSelectType = sstInsertSelect;
    q->FWantLiveResult = true;
    q->ParseQuery(this);
    if (selectInParens) Require(')');
  } else {
    Expected("VALUES or SELECT");
  }
  ParseCommitOption();
  CheckEndOfStatement();
}

void TKDBQueryManager::ParseUpdate() {
  if (!IsName()) Expected("table name");
  const int32_t line = FParser.CurLine(), column = FParser.CurColumn();
  TKDBSourceTable* target = AddSourceTable(ReadTableName(), line, column);
  if (SkipWord("AS")) {
    target->FAliasName = ReadName("table correlation name");
  } else if (IsName() && !IsAny({"EXCLUSIVE", "SET"})) {
    target->FAliasName = FParser.TokenAsString();
    FParser.NextToken();
  }
  if (SkipWord("EXCLUSIVE")) target->FExclusive = true;
  RequireWord("SET");
  // Each pass adds one field and one value, so entries with the same index in FUpdateFields and
  // FUpdateValues belong to the same assignment.
  do {
    auto f = std::make_unique<TKDBUpdateField>(this);
    FParser.MarkExpression();
    f->FExpressionTokens = ParseColumnName(kQualifier);
    f->FExpressionLiteral = FParser.ExpressionAsString();
    f->FFieldName = f->FExpressionTokens->FFieldName;
    f->FAliasName = f->FExpressionTokens->FSourceAlias;
    FUpdateFields.push_back(std::move(f));
    Require('=');
    auto v = std::make_unique<TKDBUpdateValue>(this);
    FParser.MarkExpression();
    v->FExpressionTokens = FParser.ParseExpression1(kUpdateValue);
    v->FExpressionLiteral = FParser.ExpressionAsString();
    FUpdateValues.push_back(std::move(v));
  } while (FParser.SkipToken(','));
  // Runs with the target already in FSourceTables, as the forUpdate path of ParseTableList
  // expects.
  if (SkipWord("FROM")) ParseTableList(false, true);
  ParseWhere();
  ParseCommitOption();
  ParseJoinOptions();
  CheckEndOfStatement();
}

void TKDBQueryManager::ParseDelete() {
  RequireWord("FROM");
  ParseTableList(false, false);
  ParseWhere();
  ParseCommitOption();
  ParseJoinOptions();
  CheckEndOfStatement();
}

// ------------------------------------------------------------ CREATE TABLE

void TKDBQueryManager::ParseIfExists() {
  if (!SkipWord("IF")) return;
  RequireWord("EXISTS");
  FOnlyIfExists = true;
}

// Parses the type into a temporary token and copies out what the column needs. When required is
// false and no type follows, it returns with the field unchanged, which is how ALTER keeps an
// unstated type apart from a stated one.
void TKDBQueryManager::ParseCreateFieldType(TKDBCreateField& field, bool required) {
  TKDBExprToken typeToken;
  // Position and text are stored first so that the verifier can report a bad type where it was
  // written.
  typeToken.FLine = FParser.CurLine();
  typeToken.FColumn = FParser.CurColumn();
  typeToken.FTokenLiteral = FParser.TokenLiteralString();
  if (!FParser.ParseDataTypeExpression(typeToken, 0, !required)) return;
  FVerifier.VerifyDataTypeToken(typeToken);
  field.FDataType = typeToken.FDataType;
  field.FSubType = typeToken.FSubType;
  const int32_t size = typeToken.FDataSize;
  // A string's length is one less than its data size: 21 gives 20. The max keeps a size of 0 at 0,
  // which would otherwise wrap to 65535 in uint16_t. Byte types take the size as it is.
  if (field.FDataType == kDataString) field.FLength = uint16_t(std::max(size - 1, 0));
  else if (field.FDataType == kDataBytes || field.FDataType == kDataVarBytes) field.FLength = uint16_t(size);
  if (field.FDataType == kDataBCD) field.FDecimals = typeToken.FDataDecimals;
}

// Returns the value as text and evaluates nothing. A leading sign is its own token and is joined
// to the value, so - 5 and -5 both give "-5".
std::string TKDBQueryManager::ParseColumnValue(const char* what) {
  std::string sign;
  if (FParser.CheckToken('+') || FParser.CheckToken('-')) {
    sign = FParser.TokenLiteralString();
    FParser.NextToken();
  }
  const bool word = IsAny({"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_GUID", "TRUE", "FALSE"});
  if (sign.empty() && !word && !FParser.TokenIsString() && !FParser.CheckToken(6) && !FParser.CheckToken(7))
    Expected(what);
  std::string value = sign + FParser.TokenAsString();
  FParser.NextToken();
  return value;
}

// The attributes are tested once each, in this order. NOT NULL DEFAULT 0 is read in full, while in
// DEFAULT 0 NOT NULL the word NOT is left over and the caller fails on it. Each Set flag says that
// the attribute was written, which a plain value such as false or 0 could not show.
void TKDBQueryManager::ParseColumnAttributes(TKDBCreateField& field) {
  if (SkipWord("DESCRIPTION")) {
    if (FParser.CheckToken(0)) Expected("String");
    field.FDescription = FParser.TokenAsString();
    field.FDescriptionSet = true;
    FParser.NextToken();
  }
  if (SkipWord("NOT")) {
    RequireWord("NULL");
    field.FRequired = field.FRequiredSet = true;
  } else if (SkipWord("NULLABLE")) {
    field.FRequired = false;
    field.FRequiredSet = true;
  }
  if (Is("PRIMARY") || Is("UNIQUE")) {
    // A key or UNIQUE on the column becomes a one-column index in FCreateIndexes, like one
    // declared separately. UNIQUE names the index after the column, while PRIMARY KEY leaves the
    // name unset.
    auto index = std::make_unique<TKDBCreateIndex>(this);
    index->FLine = FParser.CurLine();
    index->FColumn = FParser.CurColumn();
    if (SkipWord("PRIMARY")) {
      RequireWord("KEY");
    } else {
      FParser.NextToken();
      index->FIndexName = field.FFieldName;
      index->FUnique = true;
    }
    index->FAddIndex = field.FAddField;
    auto column = std::make_unique<TKDBCreateIndexField>(this);
    column->FFieldName = field.FFieldName;
    column->FExpressionLiteral = field.FExpressionLiteral;
    // The field keeps its own tree, so the index column gets a copy instead of sharing it.
    if (field.FExpressionTokens) column->FExpressionTokens = CloneExprTokenTree(field.FExpressionTokens.get());
    index->FFieldsList.push_back(std::move(column));
    FCreateIndexes.push_back(std::move(index));
  }
  if (SkipWord("DEFAULT")) {
    field.FDefaultValue = ParseColumnValue("default expression");
    field.FDefaultValueSet = true;
  }
  if (SkipWord("MIN") || SkipWord("MINIMUM")) {
    field.FMinimumValue = ParseColumnValue("minimum expression");
    field.FMinimumValueSet = true;
  }
  if (SkipWord("MAX") || SkipWord("MAXIMUM")) {
    field.FMaximumValue = ParseColumnValue("maximum expression");
    field.FMaximumValueSet = true;
  }
  if (SkipWord("CHARCASE")) {
    if (SkipWord("UPPER")) field.FCharCase = 2;
    else if (SkipWord("LOWER")) field.FCharCase = 1;
    else if (SkipWord("NOCHANGE")) field.FCharCase = 0;
    else Expected("UPPER, LOWER, or NOCHANGE");
    field.FCharCaseSet = true;
  }
  if (SkipWord("COMPRESS")) {
    // Clamped before narrowing to eight bits: 300 becomes 255, not 44.
    field.FCompression = uint8_t(std::clamp(ReadInteger(), 0, 255));
    field.FCompressionSet = true;
  }
}

// allowEmpty lets a text index have an empty list. Elsewhere at least one column is required.
// Column names are parsed with no modifiers, so they take no table qualifier.
void TKDBQueryManager::ParseIndexColumns(TKDBCreateIndex& index, bool allowEmpty) {
  Require('(');
  if (allowEmpty && FParser.SkipToken(')')) return;
  do {
    auto column = std::make_unique<TKDBCreateIndexField>(this);
    FParser.MarkExpression();
    column->FExpressionTokens = ParseColumnName(0);
    column->FExpressionLiteral = FParser.ExpressionAsString();
    column->FFieldName = column->FExpressionTokens->FFieldName;
    if (SkipWord("ASC") || SkipWord("ASCENDING")) column->FDescending = false;
    else if (SkipWord("DESC") || SkipWord("DESCENDING")) column->FDescending = true;
    index.FFieldsList.push_back(std::move(column));
  } while (FParser.SkipToken(','));
  Require(')');
}

void TKDBQueryManager::ParseIndexCompression(TKDBCreateIndex& index) {
  if (!SkipWord("COMPRESS")) return;
  if (SkipWord("FULL")) index.FCompressionLevel = 3;
  else if (SkipWord("DUPBYTE")) index.FCompressionLevel = 1;
  else if (SkipWord("TRAILBYTE")) index.FCompressionLevel = 2;
  else if (SkipWord("NONE")) index.FCompressionLevel = 0;
  else Expected("FULL, DUPBYTE, TRAILBYTE, or NONE");
}

// Reads the key in a fixed order: CONSTRAINT with a name, UNIQUE, NOCASE, PRIMARY KEY, the
// columns, COMPRESS, NOKEYSTATS. add and redefine come from ALTER TABLE; CREATE TABLE passes false
// for both.
void TKDBQueryManager::ParsePrimaryKey(bool add, bool redefine) {
  auto index = std::make_unique<TKDBCreateIndex>(this);
  index->FLine = FParser.CurLine();
  index->FColumn = FParser.CurColumn();
  index->FAddIndex = add;
  index->FRedefineIndex = redefine;
  if (SkipWord("CONSTRAINT")) FParser.NextToken();  // the constraint's name is not kept
  if (SkipWord("UNIQUE")) index->FUnique = true;
  if (SkipWord("NOCASE")) index->FCaseInsensitive = true;
  RequireWord("PRIMARY");
  RequireWord("KEY");
  ParseIndexColumns(*index, false);
  ParseIndexCompression(*index);
  if (SkipWord("NOKEYSTATS")) index->FNoKeyStats = true;
  FCreateIndexes.push_back(std::move(index));
}

// Shared by CREATE TABLE and ALTER TABLE. Options are optional but must keep this order, as each
// is looked for once. STOP WORDS, SPACE CHARS and INCLUDE CHARS belong to TEXT INDEX and are read
// only after it.
void TKDBQueryManager::ParseTableOptions(bool alter) {
  if (Is("TEXT")) {
    auto index = std::make_unique<TKDBCreateIndex>(this);
    index->FLine = FParser.CurLine();
    index->FColumn = FParser.CurColumn();
    index->FTextIndex = true;
    FParser.NextToken();
    RequireWord("INDEX");
    ParseIndexColumns(*index, true);
    FCreateTextIndex = std::move(index);
    // Each of the three texts is a string constant.
    auto constantText = [&]() {
      auto t = FParser.ParseExpression8(0);
      FVerifier.CheckConstantTokenType(*t);
      FVerifier.CheckStringTypes(*t, false);
      // A null constant is treated as an empty string.
      return t->FIsNull ? std::string() : t->StringValue();
    };
    if (SkipWord("STOP")) {
      RequireWord("WORDS");
      const std::string words = constantText();
      // The new list replaces the old one. Runs of spaces count as one separator, so "a  the "
      // gives a and the. The Set flag is raised even when no word is found, which records a
      // deliberately empty list.
      FStopWords.clear();
      size_t i = 0;
      while (i < words.size()) {
        while (i < words.size() && words[i] == ' ') ++i;
        size_t j = i;
        while (j < words.size() && words[j] != ' ') ++j;
        if (j > i) FStopWords.push_back(words.substr(i, j - i));
        i = j;
      }
      FStopWordsSet = true;
    }
    if (SkipWord("SPACE")) {
      RequireWord("CHARS");
      FSpaceChars = constantText();
      FSpaceCharsSet = true;
    }
    if (SkipWord("INCLUDE")) {
      RequireWord("CHARS");
      FIncludeChars = constantText();
      FIncludeCharsSet = true;
    }
  }
  if (SkipWord("DESCRIPTION")) {
    if (FParser.CheckToken(0)) Expected("String");
    FDescription = FParser.TokenAsString();
    FDescriptionSet = true;
    FParser.NextToken();
  }
  if (SkipWord("INDEX")) {
    RequireWord("PAGE");
    RequireWord("SIZE");
    FIndexPageSize = ReadInteger();
    FIndexPageSizeSet = true;
  }
  if (SkipWord("BLOB")) {
    RequireWord("BLOCK");
    RequireWord("SIZE");
    FBlobBlockSize = ReadInteger();
    FBlobBlockSizeSet = true;
  }
  ParseLocale();
  ParseEncrypted();
  // Two rounds let USER MAJOR VERSION and USER MINOR VERSION appear in either order, or just one
  // of them. A third USER is left for the caller, which then reports it.
  for (int round = 0; round < 2 && SkipWord("USER"); ++round) {
    if (SkipWord("MAJOR")) {
      RequireWord("VERSION");
      FUserMajorVersion = uint16_t(std::clamp(ReadInteger(), 0, 65535));
      FUserMajorVersionSet = true;
    } else if (SkipWord("MINOR")) {
      RequireWord("VERSION");
      FUserMinorVersion = uint16_t(std::clamp(ReadInteger(), 0, 65535));
      FUserMinorVersionSet = true;
    } else {
      Expected("MAJOR or MINOR");
    }
  }
  if (SkipWord("LAST")) {
    RequireWord("AUTOINC");
    FLastAutoInc = ReadInteger();
    FStructureAltered = true;
  }
  // NOBACKUP is looked for only in ALTER TABLE; in CREATE TABLE the word stays unread and the
  // closing parenthesis check fails on it.
  if (alter && SkipWord("NOBACKUP")) FNoBackups = true;
}

void TKDBQueryManager::ParseCreateTable() {
  if (SkipWord("IF")) {
    RequireWord("NOT");
    RequireWord("EXISTS");
    FOnlyIfNotExists = true;
  }
  FResultTableName = ReadTableName();
  Require('(');
  // These words end the column list, so none of them can begin a column definition here.
  static const std::initializer_list<const char*> kListEnd = {
      "CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", "TEXT", "DESCRIPTION", "BLOB", "LOCALE", "ENCRYPTED", "USER"};
  while (!IsAny(kListEnd) && !FParser.CheckToken(')')) {
    auto field = std::make_unique<TKDBCreateField>(this);
    FParser.MarkExpression();
    field->FExpressionTokens = ParseColumnName(0);
    field->FExpressionLiteral = FParser.ExpressionAsString();
    field->FFieldName = field->FExpressionTokens->FFieldName;
    ParseCreateFieldType(*field, true);
    // The reference is taken before the pointer is moved into the list. It stays good, because
    // moving a unique_ptr does not move the field it owns.
    TKDBCreateField& f = *field;
    FCreateFields.push_back(std::move(field));
    // A comma straight after the type means there are no attributes. The loop condition then
    // decides whether a column or a table-level part follows, as in a INTEGER, PRIMARY KEY (a).
    if (FParser.SkipToken(',')) continue;
    ParseColumnAttributes(f);
    if (!FParser.SkipToken(',')) break;
  }
  if (IsAny({"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"})) ParsePrimaryKey(false, false);
  ParseTableOptions(false);
  Require(')');
  CheckEndOfStatement();
}

// ------------------------------------------------------ CREATE INDEX, ALTER TABLE

void TKDBQueryManager::ParseCreateIndex() {
  if (SkipWord("IF")) {
    RequireWord("NOT");
    RequireWord("EXISTS");
    FOnlyIfNotExists = true;
  }
  auto index = std::make_unique<TKDBCreateIndex>(this);
  index->FLine = FParser.CurLine();
  index->FColumn = FParser.CurColumn();
  index->FIndexName = ReadName("index name");
  // The flags were read by ParseQuery, as UNIQUE and NOCASE come before the word INDEX.
  index->FUnique = FUniqueIndex;
  index->FCaseInsensitive = FNoCaseIndex;
  RequireWord("ON");
  FResultTableName = ReadTableName();
  ParseIndexColumns(*index, false);
  ParseIndexCompression(*index);
  if (SkipWord("NOKEYSTATS")) index->FNoKeyStats = true;
  FCreateIndexes.push_back(std::move(index));
  CheckEndOfStatement();
}

// The ADD, REDEFINE and DROP items come first, separated by commas, and the table options follow
// the last item without one.
void TKDBQueryManager::ParseAlterTable() {
  ParseIfExists();
  FResultTableName = ReadTableName();
  while (IsAny({"ADD", "REDEFINE", "DROP"})) {
    ParseAlterItem();
    if (!FParser.SkipToken(',')) break;
  }
  ParseTableOptions(true);
  CheckEndOfStatement();
}

// Handles one ADD, REDEFINE or DROP, for a column or for the primary key. DROP is whatever is
// neither add nor redefine, and the tests below express it that way.
void TKDBQueryManager::ParseAlterItem() {
  // Words that continue a REDEFINE item and so must not be read as a new column name. Without the
  // list, REDEFINE a NOT NULL would rename a to NOT.
  static const std::initializer_list<const char*> kNotNewName = {
      "AT", "DESCRIPTION", "NOT", "NULLABLE", "DEFAULT", "MIN", "MINIMUM", "MAX", "MAXIMUM", "CHARCASE",
      "COMPRESS", "TEXT", "STOP", "SPACE", "INCLUDE", "INDEX", "BLOB", "LOCALE", "ENCRYPTED", "USER", "LAST",
      "NOBACKUP"};
  const bool add = Is("ADD"), redefine = Is("REDEFINE");
  FParser.NextToken();
  if ((add || redefine) && IsAny({"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"})) {
    ParsePrimaryKey(add, redefine);
    return;
  }
  if (!add && !redefine && IsAny({"CONSTRAINT", "PRIMARY"})) {
    if (SkipWord("CONSTRAINT")) FParser.NextToken();
    RequireWord("PRIMARY");
    RequireWord("KEY");
    auto index = std::make_unique<TKDBCreateIndex>(this);
    // Dropping the primary key is recorded as an index entry with FDropIndex set and no columns or
    // name. A constraint name, if written, is skipped.
    index->FDropIndex = true;
    FCreateIndexes.push_back(std::move(index));
    return;
  }
  auto field = std::make_unique<TKDBCreateField>(this);
  field->FAddField = add;
  field->FRedefineField = redefine;
  field->FDropField = !add && !redefine;
  SkipWord("COLUMN");
  // ADD takes IF NOT EXISTS, while REDEFINE and DROP take IF EXISTS. The two are kept in separate
  // flags on the column, apart from the table's own FOnlyIfExists.
  if (SkipWord("IF")) {
    if (add) {
      RequireWord("NOT");
      field->FOnlyIfNotExists = true;
    } else {
      field->FOnlyIfExists = true;
    }
    RequireWord("EXISTS");
  }
  FParser.MarkExpression();
  field->FExpressionTokens = ParseColumnName(0);
  field->FExpressionLiteral = FParser.ExpressionAsString();
  field->FFieldName = field->FExpressionTokens->FFieldName;
  if (field->FDropField) {
    TKDBCreateField ignored(this);  // a type after a dropped column is read and not kept
    ParseCreateFieldType(ignored, false);
  } else {
    ParseCreateFieldType(*field, add);
  }
  // A name after the redefined column that no type parse has taken is its new name, and the type
  // may follow it: REDEFINE a b INTEGER renames a to b and sets its type.
  if (redefine && IsName() && !IsAny(kNotNewName)) {
    FParser.MarkExpression();
    field->FNewExpressionTokens = ParseColumnName(0);
    field->FNewExpressionLiteral = FParser.ExpressionAsString();
    field->FNewFieldName = field->FNewExpressionTokens->FFieldName;
    ParseCreateFieldType(*field, false);
  }
  if (!field->FDropField) {
    if (SkipWord("AT")) field->FAtPos = uint16_t(std::clamp(ReadInteger(), 0, 65535));
    ParseColumnAttributes(*field);
  }
  FCreateFields.push_back(std::move(field));
}

// ------------------------------------------------- maintenance and transactions

void TKDBQueryManager::ParseMaintenance() {
  ParseIfExists();
  FResultTableName = ReadTableName();
  switch (FQueryType) {
    case qtOptimizeTable:
      if (SkipWord("ON")) FResultIndexName = ReadName("index name");
      if (SkipWord("NOBACKUP")) FNoBackups = true;
      break;
    case qtRepairTable:
      if (SkipWord("FORCEINDEXREBUILD")) FForceIndexRebuild = true;
      break;
    case qtRenameTable:
      RequireWord("TO");
      FNewResultTableName = ReadTableName();
      break;
    case qtDropIndex:
      // The index follows the table after a dot, as in DROP INDEX t.i. Without the dot,
      // FResultIndexName is not set here.
      if (FParser.SkipToken('.')) FResultIndexName = ReadName("index name");
      break;
    default:
      break;
  }
  CheckEndOfStatement();
}

void TKDBQueryManager::ParseExportImport() {
  ParseIfExists();
  FResultTableName = ReadTableName();
  if (SkipWord("EXCLUSIVE")) FResultExclusive = true;
  // The one difference between the two forms: EXPORT writes TO a file, IMPORT reads FROM one.
  RequireWord(FQueryType == qtExportTable ? "TO" : "FROM");
  FResultFile = ReadName("file name");
  // The delimiter and the decimal separator are the first character of a
  // string constant.
  auto firstChar = [&](char fallback) {
    auto t = FParser.ParseExpression8(0);
    FVerifier.CheckConstantTokenType(*t);
    FVerifier.CheckStringTypes(*t, false);
    const std::string s = t->FIsNull ? std::string() : t->StringValue();
    // An empty or null constant returns the fallback, and both callers pass the member's present
    // value, so the setting then stays as it was. Of a longer string such as "||" only the first
    // character is used.
    return s.empty() ? fallback : s[0];
  };
  if (SkipWord("DELIMITER")) FDelimiter = firstChar(FDelimiter);
  if (SkipWord("WITH")) {
    RequireWord("HEADERS");
    FHeaders = true;
  }
  if (SkipWord("COLUMNS")) {
    Require('(');
    // The list is created only when the clause appears, so a parse without COLUMNS does not
    // allocate it.
    if (!FFields) FFields = std::make_unique<std::vector<std::string>>();
    do FFields->push_back(ReadName("column name"));
    while (FParser.SkipToken(','));
    Require(')');
  }
  if (SkipWord("DATE")) FDateFormat = ReadString("date format string");
  if (SkipWord("TIME")) FTimeFormat = ReadString("time format string");
  if (SkipWord("DECIMAL")) FDecSeparator = firstChar(FDecSeparator);
  CheckEndOfStatement();
}

void TKDBQueryManager::ParseTransaction() {
  if (FQueryType == qtStartTransaction) {
    // The table list is created only for WITH, which keeps START TRANSACTION on its own apart from
    // one that names tables.
    if (SkipWord("WITH")) {
      if (!FTransactionTables) FTransactionTables = std::make_unique<std::vector<std::string>>();
      do FTransactionTables->push_back(ReadTableName());
      while (FParser.SkipToken(','));
    }
  } else {
    SkipWord("WORK");
    // FLUSH is read for COMMIT only. After ROLLBACK it stays unread and the end check rejects it.
    if (FQueryType == qtCommit && SkipWord("FLUSH")) FCommitFlush = true;
  }
  CheckEndOfStatement();
}

}  // namespace kdb
