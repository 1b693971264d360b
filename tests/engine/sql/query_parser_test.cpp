/*
 * Exercises the SQL statement parser through its public result: statement text goes into a query
 * manager, and the tests read back the fields it filled or the error it threw. Accepted and
 * rejected statements sit in two tables, one pairing a form with a check function, the other
 * pairing a text with its exact message and position. Each parse runs on a new Parsed object,
 * which must stay alive while its fields are read. Smaller tests cover position offsets, nesting
 * depth, table name splitting and kind conversion, and a seeded random test checks that damaged
 * input still ends in a parse or an engine error.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>

#include "engine/lib/kdb_errors.h"
#include "engine/sql/kdb_query_manager.h"
#include "tests/engine/sql/expr_test_util.h"
#include "tests/support/kdb_test_seed.h"

namespace kdb {
namespace {

using test::Dump;

// One statement's parse: the parser and verifier it shares with its nested
// queries, and the top-level query manager.
struct Parsed {
  // The helpers must stay declared above query. Members are built from top to bottom and destroyed
  // in reverse, so the manager is handed finished objects and is gone before they are.
  TKDBExprParser parser;
  TKDBExprVerifier verifier;
  TKDBLocaleLookup locales;
  TKDBQueryManager query{parser, verifier, &locales};
  // This body runs after query was built. The manager was given the address of locales, so
  // callbacks assigned here are still in place for the lookups a later parse makes.
  Parsed() {
    // Two codes count as known, so LOCALE CODE 1033 is accepted below while LOCALE CODE 77 is
    // rejected.
    locales.IsValidLocale = [](int32_t id) { return id == 0 || id == 1033; };
    locales.IsValidLocaleConstant = [](const std::string& n) {
      return SameNameNoCase(n, "ANSI Standard") || SameNameNoCase(n, "English (USA)");
    };
    // An unknown name also maps to 0, which is a valid code, so a wrong name can only be caught by
    // IsValidLocaleConstant. That is how "Klingon" gets its error.
    locales.ConvertLocaleConstantToID = [](const std::string& n) {
      return SameNameNoCase(n, "English (USA)") ? 1033 : 0;
    };
  }
};

// Returns the object on the heap so that its address stays fixed: query holds a pointer to its
// sibling locales, and a move would leave that pointer behind. A parse error passes through to the
// caller as an exception.
std::unique_ptr<Parsed> ParseQuery(const std::string& sql) {
  auto p = std::make_unique<Parsed>();
  p->query.ParseStatement(sql, 1, 1, "Shop");
  return p;
}

// The detail message and its position, or "" when the statement parses.
std::string ErrorOf(const std::string& sql, int32_t line = 1, int32_t column = 1) {
  // A plain local is enough here, since the text of the error is copied out before the object goes
  // away.
  Parsed p;
  try {
    p.query.ParseStatement(sql, line, column, "Shop");
  } catch (const std::exception& e) {
    // An exception without engine detail becomes a "foreign exception" string. It matches no
    // expected text, so the calling test fails and shows what was thrown.
    ExprErrorDetail d;
    if (!GetExprErrorDetail(e, d)) return std::string("foreign exception: ") + e.what();
    // A wrong code is reported without leaving the function, so the caller still gets the message
    // to compare.
    EXPECT_EQ(d.code, kErrSQLParse) << sql;
    return d.message + " @" + std::to_string(d.line) + ":" + std::to_string(d.column);
  }
  return "";
}

// Lists the source tables in order, with the alias added only when there is one. A bare "t" in an
// expected list therefore also asserts that no alias was recorded, and "data\\cust" shows that the
// parser leaves the directory in the name.
std::vector<std::string> Tables(const TKDBQueryManager& q) {
  std::vector<std::string> out;
  for (auto& t : q.FSourceTables) out.push_back(t->FTableName + (t->FAliasName.empty() ? "" : " " + t->FAliasName));
  return out;
}

using Strings = std::vector<std::string>;

// One accepted statement with what is compared for it. The kind and both table entries are
// compared for each case; the check function adds what is special to the form.
struct FormCase {
  const char* sql;
  uint8_t kind;
  Strings tables;                 // source tables as "name alias"
  std::string resultTable;        // FResultTableName
  // May be null for forms with nothing more to verify, so it has to be tested before the call.
  std::function<void(const TKDBQueryManager&)> check;
};

// The table is only data; the loop at the end parses each entry and runs its check. To cover a new
// form, add an entry with its kind, source tables and result table name, leaving the tables empty
// for statements that fill only FResultTableName.
TEST(QueryParser, EachStatementFormParsesIntoItsKindTablesAndOptions) {
  const FormCase cases[] = {
      {"SELECT @@IDENTITY", qtSelect, {}, "", [](auto& q) { EXPECT_TRUE(q.FIdentityOnly); }},
      {"select * from t", qtSelect, {"t"}, "",
       [](auto& q) {
         EXPECT_TRUE(q.FSelectAllColumns);
         // The star is kept as an ordinary result field named "*", next to the flag, so the field
         // list is not empty for SELECT *.
         EXPECT_EQ(q.FResultFields[0]->FResultName, "*");
       }},
      {"SELECT ALL DISTINCT a, b AS x, c y, a + 1, COUNT(*) INTO \"res\" FROM [order] o, data\\cust EXCLUSIVE",
       qtSelect, {"order o", "data\\cust"}, "res",
       [](auto& q) {
         // ALL and DISTINCT are both accepted in one statement, and DISTINCT decides the outcome
         // here.
         EXPECT_TRUE(q.FDistinctResult);
         // An ASSERT is needed because the lines below index up to element 4. On failure it leaves
         // just this lambda, and the loop goes on with the next statement.
         ASSERT_EQ(q.FResultFields.size(), 5u);
         EXPECT_EQ(q.FResultFields[1]->FResultName, "x");
         // The flag tells a name derived by the parser from one that was written. Column x has AS
         // x and is not automatic, while the first column, a plain a, is.
         EXPECT_FALSE(q.FResultFields[1]->FAutoResultName);
         EXPECT_EQ(q.FResultFields[2]->FResultName, "y");
         EXPECT_TRUE(q.FResultFields[0]->FAutoResultName);
         // The sum a + 1 counts as an expression, but COUNT(*) does not: it raises the aggregate
         // flag on the query and leaves its own FIsExpression false.
         EXPECT_TRUE(q.FResultFields[3]->FIsExpression);
         EXPECT_TRUE(q.FHasExpressions);
         EXPECT_TRUE(q.FHasAggregateCalcs);
         EXPECT_FALSE(q.FResultFields[4]->FIsExpression);
         EXPECT_TRUE(q.FSourceTables[1]->FExclusive);
         // The output order counts from 1, so the table at index 1 has order 2.
         EXPECT_EQ(q.FSourceTables[1]->FOutputOrder, 2);
         // Two tables separated by a comma make a joined result, even though no JOIN is written.
         EXPECT_TRUE(q.FJoinedResult);
         // The star inside COUNT(*) must not be taken for SELECT *.
         EXPECT_FALSE(q.FSelectAllColumns);
       }},
      {"SELECT a.x FROM a LEFT OUTER JOIN b ON a.k = b.k RIGHT JOIN c cc ON cc.k = b.k INNER JOIN d ON d.k = a.k "
       "JOIN e ON TRUE",
       qtSelect, {"a", "b", "c cc", "d", "e"}, "",
       [](auto& q) {
         // Five tables give four joins, one for each JOIN keyword in the order written.
         ASSERT_EQ(q.FJoinExpressions.size(), 4u);
         EXPECT_EQ(q.FJoinExpressions[0]->FJoinType, jtLeftOuter);
         EXPECT_EQ(q.FJoinExpressions[1]->FJoinType, jtRightOuter);
         EXPECT_EQ(q.FJoinExpressions[2]->FJoinType, jtInner);
         // A bare JOIN means the same as INNER JOIN.
         EXPECT_EQ(q.FJoinExpressions[3]->FJoinType, jtInner);
         // A join points at the table it brings in. Here join 1 targets table 2, because table 0
         // comes from FROM itself. The pointer is compared, so it must be the very object in
         // FSourceTables and not a copy.
         EXPECT_EQ(q.FJoinExpressions[1]->FTargetTable, q.FSourceTables[2].get());
         // Dump prints the token tree in prefix form, so a.k = b.k reads EQ(a.k,b.k).
         EXPECT_EQ(Dump(q.FJoinExpressions[0]->FJoinTokens.get()), "EQ(a.k,b.k)");
         EXPECT_EQ(q.FResultFields[0]->FAliasName, "a");
         EXPECT_EQ(q.FResultFields[0]->FFieldName, "x");
       }},
      {"SELECT * FROM ((a JOIN b ON a.x = b.x) JOIN c ON c.x = b.x) WHERE a.y > ? GROUP BY a.y, 2 "
       "HAVING COUNT(*) > 1 ORDER BY 1 DESC, b.z ASCENDING NOCASE TOP 10 LOCALE CODE 1033 ENCRYPTED WITH 'pw' "
       "NOJOINOPTIMIZE JOINOPTIMIZECOSTS NOWHEREJOINS;",
       qtSelect, {"a", "b", "c"}, "",
       [](auto& q) {
         EXPECT_EQ(Dump(q.FWhereExpressionTokens.get()), "GT(a.y,?)");
         ASSERT_EQ(q.FGroupByFields.size(), 2u);
         EXPECT_EQ(q.FGroupByFields[0]->FAliasName, "a");
         // A number in GROUP BY is a column position and is kept in FFieldNum, while a.y in the
         // same list is kept as alias and name. ORDER BY treats its 1 the same way.
         EXPECT_EQ(q.FGroupByFields[1]->FFieldNum, 2);
         EXPECT_TRUE(q.FGroupedResult);
         EXPECT_TRUE(q.FHavingResult);
         ASSERT_EQ(q.FOrderByFields.size(), 2u);
         EXPECT_EQ(q.FOrderByFields[0]->FFieldNum, 1);
         EXPECT_TRUE(q.FOrderByFields[0]->FDescending);
         // DESC belongs to the one column it follows. The second column spells out ASCENDING and
         // stays ascending.
         EXPECT_FALSE(q.FOrderByFields[1]->FDescending);
         // NOCASE stands after the last ORDER BY column but is recorded on the query.
         EXPECT_TRUE(q.FOrderByCaseInsensitive);
         EXPECT_EQ(q.FTopRows, 10);
         EXPECT_EQ(q.FLocaleID, 1033);
         EXPECT_TRUE(q.FLocaleIDSet);
         EXPECT_TRUE(q.FEncrypted);
         EXPECT_EQ(q.FEncryptionPassword, "pw");
         // The three optimizer words can be combined, each setting its own flag, and the semicolon
         // after them ends the statement without an error.
         EXPECT_TRUE(q.FNoJoinOptimizations && q.FJoinOptimizeCosts && q.FNoWhereJoins);
       }},
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE b NOT IN (SELECT c FROM v)) LOCALE \"English (USA)\" "
       "ENCRYPTED WITH ''",
       qtSelect, {"t"}, "",
       [](auto& q) {
         ASSERT_EQ(q.FSubQueries.size(), 1u);
         const TKDBQueryManager& sub = *q.FSubQueries[0];
         // A nested query points back at the manager that contains it, so the outer object must
         // not be moved or freed while the inner one is in use.
         EXPECT_EQ(sub.FParentQuery, &q);
         EXPECT_EQ(sub.FSubSelectType, sstSubSelect);
         EXPECT_EQ(Tables(sub), Strings{"u"});
         // The text of a sub-select is cut out of the outer statement without its enclosing
         // parentheses, and it includes the text of the deeper sub-select.
         EXPECT_EQ(sub.FStatementText, "SELECT b FROM u WHERE b NOT IN (SELECT c FROM v)");
         ASSERT_EQ(sub.FOrderByFields.size(), 1u);  // ordered by its first column
         EXPECT_EQ(sub.FOrderByFields[0]->FFieldNum, 1);
         EXPECT_TRUE(sub.FAutoOrderedResult);
         ASSERT_EQ(sub.FSubQueries.size(), 1u);
         EXPECT_EQ(sub.FSubQueries[0]->FStatementText, "SELECT c FROM v");
         // Argument 0 of the IN is the column a and argument 1 is the sub-select. Its token refers
         // to the same manager that FSubQueries holds, so the condition and the list describe one
         // object.
         EXPECT_EQ(q.FWhereExpressionTokens->GetArgumentExpToken(1)->FSourceObject, &sub);
         // The automatic order is given to the query inside IN and must not spread to the outer
         // one.
         EXPECT_FALSE(q.FAutoOrderedResult);
         EXPECT_EQ(q.FLocaleID, 1033);
         // Two flags are kept because the clause can be present without encryption being on:
         // FEncryptedSet records that it was written, FEncrypted whether it takes effect.
         EXPECT_TRUE(q.FEncryptedSet);
         EXPECT_FALSE(q.FEncrypted);
         EXPECT_EQ(q.FStatementText, "SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE b NOT IN (SELECT c FROM "
                                     "v)) LOCALE \"English (USA)\" ENCRYPTED WITH ''");
       }},
      {"SELECT a FROM t UNION SELECT a FROM u UNION ALL (SELECT a FROM v TOP 2) INTERSECT SELECT a FROM w "
       "EXCEPT ALL SELECT a FROM x EXCEPT DISTINCT SELECT a FROM y INTERSECT ALL SELECT a FROM z ORDER BY 1 TOP 5",
       qtSelect, {"t"}, "",
       [](auto& q) {
         // Seven SELECTs give six entries, because the first SELECT is the outer manager itself.
         // The list is flat and in written order; INTERSECT does not group its neighbours into a
         // deeper level.
         ASSERT_EQ(q.FMergeQueries.size(), 6u);
         // ALL selects the separate variant of each operator, while DISTINCT is the default
         // spelled out. EXCEPT DISTINCT thus yields mtExcept, the plain form.
         const TKDBMergeType types[] = {mtUnion, mtUnionAll, mtIntersect, mtExceptAll, mtExcept, mtIntersectAll};
         for (size_t i = 0; i < 6; ++i) EXPECT_EQ(q.FMergeQueries[i]->FMergeType, types[i]) << i;
         // TOP 2 stands inside the parentheses and stays with that one query, whereas the closing
         // TOP 5 goes to the outer query.
         EXPECT_EQ(q.FMergeQueries[1]->FTopRows, 2);
         EXPECT_TRUE(q.FMergeQueries[1]->FUsingParentheses);
         EXPECT_EQ(Tables(*q.FMergeQueries[5]), Strings{"z"});
         EXPECT_EQ(q.FMergeQueries[5]->FParentQuery, &q);
         EXPECT_TRUE(q.FOrderedResult);  // the ORDER BY orders the whole result
         EXPECT_EQ(q.FOrderByFields.size(), 1u);
         // The trailing ORDER BY is read after the last SELECT, so this guards against it being
         // left on that query instead of the outer one.
         EXPECT_TRUE(q.FMergeQueries[5]->FOrderByFields.empty());
         // A query without TOP keeps -1, which cannot be confused with a row count that was
         // written.
         EXPECT_EQ(q.FMergeQueries[5]->FTopRows, -1);
         EXPECT_EQ(q.FTopRows, 5);
       }},
      {"(SELECT a FROM t)", qtSelect, {"t"}, "", [](auto& q) { EXPECT_TRUE(q.FUsingParentheses); }},
      {"INSERT INTO t VALUES (1, 'x', ?) COMMIT INTERVAL 500", qtInsert, {"t"}, "",
       [](auto& q) {
         ASSERT_EQ(q.FUpdateFields.size(), 1u);
         // Without a column list the target is the single entry "*", so the numbers of fields and
         // values may differ: one field against three values here.
         EXPECT_EQ(q.FUpdateFields[0]->FFieldName, "*");
         EXPECT_EQ(q.FUpdateValues.size(), 3u);
         EXPECT_EQ(q.FCommitInterval, 500);
         // The interval has its own flag, so code that must know whether it was written need not
         // guess from the number.
         EXPECT_TRUE(q.FCommitIntervalSet);
         EXPECT_FALSE(q.FCommitFlush);
       }},
      {"INSERT INTO t AS x EXCLUSIVE (a, x.b) VALUES (1, 2) COMMIT FLUSH", qtInsert, {"t x"}, "",
       [](auto& q) {
         ASSERT_EQ(q.FUpdateFields.size(), 2u);
         EXPECT_EQ(q.FUpdateFields[1]->FFieldName, "b");
         // A qualified target column is split, so x.b becomes alias x and field b.
         EXPECT_EQ(q.FUpdateFields[1]->FAliasName, "x");
         EXPECT_TRUE(q.FSourceTables[0]->FExclusive);
         EXPECT_TRUE(q.FCommitFlush);
         // FLUSH alone must not look like an interval that was given.
         EXPECT_FALSE(q.FCommitIntervalSet);
       }},
      {"INSERT INTO t (SELECT * FROM u) COMMIT INTERVAL 3 FLUSH", qtInsert, {"t"}, "",
       [](auto& q) {
         ASSERT_EQ(q.FSubQueries.size(), 1u);
         // The source SELECT of an INSERT is stored among the sub-queries. Its type separates it
         // from a SELECT inside a condition, and it asks for a live result.
         EXPECT_EQ(q.FSubQueries[0]->FSubSelectType, sstInsertSelect);
         EXPECT_TRUE(q.FSubQueries[0]->FWantLiveResult);
         EXPECT_EQ(Tables(*q.FSubQueries[0]), Strings{"u"});
         EXPECT_EQ(q.FUpdateFields[0]->FFieldName, "*");
         EXPECT_EQ(q.FCommitInterval, 3);
         EXPECT_TRUE(q.FCommitFlush);
       }},
      {"INSERT INTO t SELECT * FROM u COMMIT INTERVAL 3", qtInsert, {"t"}, "",
       [](auto& q) {
         EXPECT_EQ(Tables(*q.FSubQueries[0]), Strings{"u"});  // COMMIT is no correlation name here
         EXPECT_EQ(q.FCommitInterval, 3);
       }},
      {"UPDATE t x SET a = 1, x.b = b + ? FROM t x JOIN u ON u.k = x.k WHERE u.c = 2 COMMIT INTERVAL 10 "
       "NOJOINOPTIMIZE NOWHEREJOINS",
       qtUpdate, {"t x", "u"}, "",
       [](auto& q) {
         // The target is named again in FROM, yet the source tables hold "t x" just once, followed
         // by u. A second entry would make the table join itself.
         ASSERT_EQ(q.FUpdateFields.size(), 2u);
         EXPECT_EQ(q.FUpdateFields[1]->FAliasName, "x");
         // The right side is a full expression, so a parameter may appear inside it, while the
         // left side must be a plain column name.
         EXPECT_EQ(Dump(q.FUpdateValues[1]->FExpressionTokens.get()), "ADD(b,?)");
         EXPECT_EQ(q.FJoinExpressions.size(), 1u);
         EXPECT_TRUE(q.FHasWhereExpression);
         EXPECT_EQ(q.FCommitInterval, 10);
         EXPECT_TRUE(q.FNoJoinOptimizations && q.FNoWhereJoins);
         EXPECT_FALSE(q.FJoinOptimizeCosts);
       }},
      {"UPDATE t SET a = 1 FROM \"T.dat\" AS t EXCLUSIVE, u", qtUpdate, {"t", "u"}, "",
       [](auto& q) { EXPECT_TRUE(q.FSourceTables[0]->FExclusive); }},
      {"DELETE FROM t a JOIN u ON u.k = a.k WHERE a.x = 1 COMMIT FLUSH JOINOPTIMIZECOSTS", qtDelete, {"t a", "u"}, "",
       [](auto& q) {
         EXPECT_TRUE(q.FCommitFlush);
         EXPECT_TRUE(q.FJoinOptimizeCosts);
       }},
      {"CREATE TABLE IF NOT EXISTS \"cust\" (id INTEGER PRIMARY KEY, name VARCHAR(30) DESCRIPTION 'Name' NOT NULL "
       "UNIQUE DEFAULT 'x' MIN 'a' MAXIMUM 'z' CHARCASE UPPER COMPRESS 6, amt DECIMAL(10,2) NULLABLE "
       "DEFAULT -5, stamp TIMESTAMP DEFAULT CURRENT_TIMESTAMP, code CHAR(4), "
       "TEXT INDEX (name) STOP WORDS 'a an the' SPACE CHARS '-/' INCLUDE CHARS '#' DESCRIPTION 'Customers' "
       "INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE \"ANSI Standard\" ENCRYPTED WITH 'k' "
       "USER MINOR VERSION 3 USER MAJOR VERSION 2 LAST AUTOINC 99)",
       qtCreateTable, {}, "cust",
       [](auto& q) {
         EXPECT_TRUE(q.FOnlyIfNotExists);
         ASSERT_EQ(q.FCreateFields.size(), 5u);
         const TKDBCreateField& name = *q.FCreateFields[1];
         EXPECT_EQ(name.FFieldName, "name");
         EXPECT_EQ(name.FDataType, kDataString);
         EXPECT_EQ(name.FLength, 30);
         EXPECT_EQ(name.FDescription, "Name");
         // NOT NULL sets both flags. The amt column below shows the other case: NULLABLE leaves
         // FRequired false but still sets FRequiredSet, so an explicit choice differs from
         // silence.
         EXPECT_TRUE(name.FRequired && name.FRequiredSet);
         EXPECT_EQ(name.FDefaultValue, "x");
         EXPECT_EQ(name.FMinimumValue, "a");
         EXPECT_EQ(name.FMaximumValue, "z");
         EXPECT_EQ(name.FCharCase, 2);
         EXPECT_EQ(name.FCompression, 6);
         // Defaults are kept as text: the sign stays with the number, the string 'x' loses its
         // quotes, and CURRENT_TIMESTAMP is stored by its name.
         EXPECT_EQ(q.FCreateFields[2]->FDefaultValue, "-5");
         EXPECT_EQ(q.FCreateFields[2]->FDecimals, 2);
         EXPECT_FALSE(q.FCreateFields[2]->FRequired);
         EXPECT_TRUE(q.FCreateFields[2]->FRequiredSet);
         EXPECT_EQ(q.FCreateFields[3]->FDefaultValue, "CURRENT_TIMESTAMP");
         // Column constraints turn into index entries. PRIMARY KEY on id gives an entry without a
         // name, and UNIQUE on name gives one called after its column. The text index is held
         // apart and does not add to this count.
         ASSERT_EQ(q.FCreateIndexes.size(), 2u);
         EXPECT_EQ(q.FCreateIndexes[0]->FIndexName, "");  // the column's PRIMARY KEY
         EXPECT_EQ(q.FCreateIndexes[0]->FFieldsList[0]->FFieldName, "id");
         EXPECT_EQ(q.FCreateIndexes[1]->FIndexName, "name");
         EXPECT_TRUE(q.FCreateIndexes[1]->FUnique);
         ASSERT_TRUE(q.FCreateTextIndex);
         EXPECT_EQ(q.FCreateTextIndex->FFieldsList.size(), 1u);
         // The stop word string is split at its spaces, so 'a an the' gives three words.
         EXPECT_EQ(q.FStopWords, (Strings{"a", "an", "the"}));
         EXPECT_EQ(q.FSpaceChars, "-/");
         EXPECT_EQ(q.FIncludeChars, "#");
         EXPECT_TRUE(q.FStopWordsSet && q.FSpaceCharsSet && q.FIncludeCharsSet);
         EXPECT_EQ(q.FDescription, "Customers");
         EXPECT_EQ(q.FIndexPageSize, 8192);
         EXPECT_EQ(q.FBlobBlockSize, 1024);
         EXPECT_TRUE(q.FLocaleIDSet);
         EXPECT_TRUE(q.FEncrypted);
         // MINOR is written before MAJOR in the statement, which shows that the two may come in
         // either order.
         EXPECT_EQ(q.FUserMajorVersion, 2);
         EXPECT_EQ(q.FUserMinorVersion, 3);
         EXPECT_EQ(q.FLastAutoInc, 99);
         EXPECT_TRUE(q.FStructureAltered);
       }},
      {"CREATE TABLE t (a INTEGER, b CHAR(2), CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY (b DESC, a) COMPRESS FULL "
       "NOKEYSTATS INDEX PAGE SIZE 1024)",
       qtCreateTable, {}, "t",
       [](auto& q) {
         ASSERT_EQ(q.FCreateIndexes.size(), 1u);
         const TKDBCreateIndex& pk = *q.FCreateIndexes[0];
         // UNIQUE and NOCASE stand before PRIMARY KEY in a constraint and apply to the index, not
         // to its columns.
         EXPECT_TRUE(pk.FUnique && pk.FCaseInsensitive && pk.FNoKeyStats);
         // Compression words are stored as levels: DUPBYTE is 1, TRAILBYTE is 2 and FULL is 3, as
         // the CREATE INDEX cases below confirm for the first two.
         EXPECT_EQ(pk.FCompressionLevel, 3);
         ASSERT_EQ(pk.FFieldsList.size(), 2u);
         EXPECT_TRUE(pk.FFieldsList[0]->FDescending);
         EXPECT_FALSE(pk.FFieldsList[1]->FDescending);
         // INDEX PAGE SIZE follows the constraint without a comma but is an option of the table,
         // so the value is found on the query and not on pk.
         EXPECT_EQ(q.FIndexPageSize, 1024);
       }},
      {"CREATE TABLE t (a INTEGER DEFAULT 0, b CHAR(1) DEFAULT '0')", qtCreateTable, {}, "t", nullptr},
      {"CREATE UNIQUE NOCASE INDEX IF NOT EXISTS ix ON t (a, b DESC) COMPRESS DUPBYTE NOKEYSTATS", qtCreateIndex, {},
       "t",
       [](auto& q) {
         // UNIQUE and NOCASE are recorded twice, on the query and on its one index entry, and the
         // two must agree.
         EXPECT_TRUE(q.FUniqueIndex && q.FNoCaseIndex && q.FOnlyIfNotExists);
         ASSERT_EQ(q.FCreateIndexes.size(), 1u);
         EXPECT_EQ(q.FCreateIndexes[0]->FIndexName, "ix");
         EXPECT_TRUE(q.FCreateIndexes[0]->FUnique && q.FCreateIndexes[0]->FCaseInsensitive);
         EXPECT_EQ(q.FCreateIndexes[0]->FCompressionLevel, 1);
         EXPECT_TRUE(q.FCreateIndexes[0]->FFieldsList[1]->FDescending);
       }},
      {"CREATE INDEX ix ON t (a) COMPRESS TRAILBYTE", qtCreateIndex, {}, "t",
       [](auto& q) { EXPECT_EQ(q.FCreateIndexes[0]->FCompressionLevel, 2); }},
      {"CREATE NOCASE INDEX ix ON t (a)", qtCreateIndex, {}, "t", [](auto& q) { EXPECT_TRUE(q.FNoCaseIndex); }},
      {"ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS c INTEGER AT 1 NOT NULL, REDEFINE b newb CHAR(9) AT 2, "
       "REDEFINE COLUMN IF EXISTS d DESCRIPTION 'dd', DROP COLUMN IF EXISTS e INTEGER, DROP CONSTRAINT x PRIMARY KEY, "
       "ADD PRIMARY KEY (c), REDEFINE NOCASE PRIMARY KEY (c) DESCRIPTION 'x' NOBACKUP",
       qtAlterTable, {}, "t",
       [](auto& q) {
         EXPECT_TRUE(q.FOnlyIfExists);
         // Column actions and key actions go to separate lists. Of the seven actions four concern
         // columns and three concern keys, and each list keeps the written order.
         ASSERT_EQ(q.FCreateFields.size(), 4u);
         const TKDBCreateField& c = *q.FCreateFields[0];
         EXPECT_TRUE(c.FAddField && c.FOnlyIfNotExists && c.FRequired);
         EXPECT_EQ(c.FAtPos, 1);
         const TKDBCreateField& b = *q.FCreateFields[1];
         EXPECT_TRUE(b.FRedefineField);
         // A name standing directly after the redefined column is its new name, so "b newb
         // CHAR(9)" renames b as well as changing its type.
         EXPECT_EQ(b.FNewFieldName, "newb");
         EXPECT_EQ(b.FDataType, kDataString);
         EXPECT_EQ(b.FLength, 9);
         EXPECT_EQ(b.FAtPos, 2);
         EXPECT_TRUE(q.FCreateFields[2]->FOnlyIfExists);
         // DESCRIPTION follows d directly here and must be read as the option, not as a new column
         // name.
         EXPECT_EQ(q.FCreateFields[2]->FNewFieldName, "");
         EXPECT_EQ(q.FCreateFields[2]->FDescription, "dd");
         EXPECT_TRUE(q.FCreateFields[3]->FDropField && q.FCreateFields[3]->FOnlyIfExists);
         EXPECT_EQ(q.FCreateFields[3]->FDataType, 0);  // the type after a dropped column is not kept
         ASSERT_EQ(q.FCreateIndexes.size(), 3u);
         EXPECT_TRUE(q.FCreateIndexes[0]->FDropIndex);
         EXPECT_TRUE(q.FCreateIndexes[1]->FAddIndex);
         EXPECT_TRUE(q.FCreateIndexes[2]->FRedefineIndex && q.FCreateIndexes[2]->FCaseInsensitive);
         // DESCRIPTION after the last key action describes the table, not the key.
         EXPECT_EQ(q.FDescription, "x");
         EXPECT_TRUE(q.FNoBackups);
       }},
      {"ALTER TABLE t DESCRIPTION 'x'", qtAlterTable, {}, "t",
       [](auto& q) {
         // Table options alone make a complete ALTER TABLE, without any column action.
         EXPECT_TRUE(q.FCreateFields.empty());
         EXPECT_TRUE(q.FDescriptionSet);
       }},
      {"EMPTY TABLE IF EXISTS t", qtEmptyTable, {}, "t", [](auto& q) { EXPECT_TRUE(q.FOnlyIfExists); }},
      {"OPTIMIZE TABLE t ON ix NOBACKUP", qtOptimizeTable, {}, "t",
       [](auto& q) {
         EXPECT_EQ(q.FResultIndexName, "ix");
         EXPECT_TRUE(q.FNoBackups);
       }},
      {"OPTIMIZE TABLE t", qtOptimizeTable, {}, "t", [](auto& q) { EXPECT_EQ(q.FResultIndexName, ""); }},
      {"EXPORT TABLE t EXCLUSIVE TO \"c:\\out.csv\" DELIMITER ';x' WITH HEADERS COLUMNS (a, [b c]) "
       "DATE 'dd/mm/yyyy' TIME 'hh:mm' DECIMAL ','",
       qtExportTable, {}, "t",
       [](auto& q) {
         EXPECT_TRUE(q.FResultExclusive);
         EXPECT_EQ(q.FResultFile, "c:\\out.csv");
         // The delimiter is a single character: of the string ';x' the first one is kept.
         EXPECT_EQ(q.FDelimiter, ';');
         EXPECT_TRUE(q.FHeaders);
         // The column list is optional and has to be tested before it is dereferenced. IMPORT
         // without COLUMNS leaves it unset, which differs from an empty list.
         ASSERT_TRUE(q.FFields);
         EXPECT_EQ(*q.FFields, (Strings{"a", "b c"}));
         EXPECT_EQ(q.FDateFormat, "dd/mm/yyyy");
         EXPECT_EQ(q.FTimeFormat, "hh:mm");
         EXPECT_EQ(q.FDecSeparator, ',');
       }},
      {"IMPORT TABLE IF EXISTS t FROM [in.txt]", qtImportTable, {}, "t",
       [](auto& q) {
         EXPECT_EQ(q.FResultFile, "in.txt");
         // No option is written in this statement, so these are the defaults: a comma between
         // fields, the two formats below and a point as decimal separator.
         EXPECT_EQ(q.FDelimiter, ',');
         EXPECT_EQ(q.FDateFormat, "yyyy-mm-dd");
         EXPECT_EQ(q.FTimeFormat, "hh:mm:ss.zzz ampm");
         EXPECT_EQ(q.FDecSeparator, '.');
         EXPECT_FALSE(q.FFields);
       }},
      {"VERIFY TABLE t", qtVerifyTable, {}, "t", nullptr},
      {"REPAIR TABLE t FORCEINDEXREBUILD", qtRepairTable, {}, "t", [](auto& q) { EXPECT_TRUE(q.FForceIndexRebuild); }},
      {"UPGRADE TABLE t", qtUpgradeTable, {}, "t", nullptr},
      {"DROP TABLE IF EXISTS sub\\t", qtDropTable, {}, "sub\\t", [](auto& q) { EXPECT_TRUE(q.FOnlyIfExists); }},
      {"RENAME TABLE a TO b", qtRenameTable, {}, "a", [](auto& q) { EXPECT_EQ(q.FNewResultTableName, "b"); }},
      {"DROP INDEX t.PRIMARY", qtDropIndex, {}, "t", [](auto& q) { EXPECT_EQ(q.FResultIndexName, "PRIMARY"); }},
      {"START TRANSACTION WITH a, b", qtStartTransaction, {}, "",
       [](auto& q) {
         // The table list exists only if WITH was written, so a plain START TRANSACTION can be
         // told apart from one that names its tables.
         ASSERT_TRUE(q.FTransactionTables);
         EXPECT_EQ(*q.FTransactionTables, (Strings{"a", "b"}));
       }},
      {"START TRANSACTION", qtStartTransaction, {}, "", [](auto& q) { EXPECT_FALSE(q.FTransactionTables); }},
      {"ROLLBACK WORK", qtRollback, {}, "", nullptr},
      {"COMMIT WORK FLUSH", qtCommit, {}, "", [](auto& q) { EXPECT_TRUE(q.FCommitFlush); }},
      {"commit", qtCommit, {}, "", [](auto& q) { EXPECT_FALSE(q.FCommitFlush); }},
  };
  // A failing form does not end the loop, so one run reports all the forms that broke.
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.sql);
    // Declared outside the try block because q refers into this object until the check has
    // finished.
    std::unique_ptr<Parsed> p;
    try {
      p = ParseQuery(c.sql);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      // Nothing was parsed, so p is null and reading its fields would crash.
      continue;
    }
    const TKDBQueryManager& q = p->query;
    EXPECT_EQ(q.FQueryType, c.kind);
    EXPECT_EQ(Tables(q), c.tables);
    EXPECT_EQ(q.FResultTableName, c.resultTable);
    if (c.check) c.check(q);
  }
}

// Where a rejected statement stops, and with which message.
TEST(QueryParser, RejectedStatementsNameTheFaultAndItsPosition) {
  // Shared by the empty text and the unknown first word, which must list the same statement words
  // and differ only in "Missing" against "Expected".
  const char* const kWords =
      "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, "
      "REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";
  // "Missing" is used where the text ends too early and "Expected" where another token stands in
  // the way. The position is the start of that token, or the column just past the end: the
  // unclosed "SELECT * FROM (a JOIN b ON a.x = b.x" has 36 characters and reports column 37. Whole
  // strings are compared, so the two spaces after "found" in the "Invalid expression" messages
  // matter.
  const std::pair<const char*, std::string> cases[] = {
      {"CREATE TABLE t1 (a INTEGER, PRIMARY KEY (a) LANGUAGE \"ANSI Standard\" SORT \"Default Order\")",
       "Expected ) but instead found LANGUAGE in CREATE TABLE SQL statement @1:45"},
      {"CREATE TABLE t (a INTEGER DEFAULT \"0\")",
       "Expected default expression but instead found \"0\" in CREATE TABLE SQL statement @1:35"},
      {"CREATE TABLE t (a INTEGER MIN NULL)",
       "Expected minimum expression but instead found NULL in CREATE TABLE SQL statement @1:31"},
      {"CREATE TABLE t (a INTEGER MAX [x])",
       "Expected maximum expression but instead found [x] in CREATE TABLE SQL statement @1:31"},
      {"", std::string("Missing ") + kWords + " in SQL statement @1:1"},
      {"  WITH x", std::string("Expected ") + kWords + " but instead found WITH in SQL statement @1:3"},
      {"SELECT TOP 10 a FROM t", "Expected FROM but instead found 10 in SELECT SQL statement @1:12"},
      {"SELECT * FROM a, a", "Duplicate table or table correlation name a in SELECT SQL statement @1:15"},
      {"SELECT * FROM a JOIN b a ON a.x = 1", "Duplicate table or table correlation name a in SELECT SQL statement @1:15"},
      {"SELECT * FROM t WHERE x IN (SELECT a INTO r FROM u)",
       "Invalid expression INTO found  in SELECT SQL statement @1:38"},
      {"SELECT a FROM t UNION SELECT a INTO r FROM u",
       "Invalid expression INTO found  in SELECT SQL statement @1:32"},
      {"SELECT a FROM t ORDER BY a UNION SELECT a FROM u",
       "Expected end of statement but instead found UNION in SELECT SQL statement @1:28"},
      {"SELECT * FROM a x FULL OUTER JOIN b ON a.x = b.x",
       "Invalid expression FULL found  in SELECT SQL statement @1:19"},
      {"SELECT * FROM a JOIN b ON a.x = b.x FULL JOIN c ON a.x = c.x",
       "Invalid expression FULL found  in SELECT SQL statement @1:37"},
      {"SELECT * FROM (a JOIN b ON a.x = b.x", "Missing ) in SELECT SQL statement @1:37"},
      {"SELECT * FROM a LEFT b", "Expected JOIN but instead found b in SELECT SQL statement @1:22"},
      {"SELECT * FROM a AS 5", "Expected table correlation name but instead found 5 in SELECT SQL statement @1:20"},
      {"SELECT @ IDENTITY", "Expected @ but instead found IDENTITY in SELECT SQL statement @1:10"},
      {"SELECT @@ROWCOUNT", "Expected IDENTITY but instead found ROWCOUNT in SELECT SQL statement @1:10"},
      {"SELECT a FROM t GROUP BY UPPER(a)",
       "Expected column name, or constant value but instead found UPPER in SELECT SQL statement @1:26"},
      {"SELECT a FROM t ORDER BY 'a'",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found 'a' in SELECT SQL "
       "statement @1:26"},
      {"SELECT a FROM t GROUP BY a + 1", "Expected end of statement but instead found + in SELECT SQL statement @1:28"},
      {"SELECT a FROM t TOP x", "Expected Integer but instead found x in SELECT SQL statement @1:21"},
      {"SELECT a FROM t LOCALE CODE 77", "Expected locale code but instead found 77 in SELECT SQL statement @1:29"},
      {"SELECT a FROM t LOCALE \"Klingon\"",
       "Expected locale constant but instead found \"Klingon\" in SELECT SQL statement @1:24"},
      {"SELECT a FROM t ENCRYPTED WITH pw", "Expected String but instead found pw in SELECT SQL statement @1:32"},
      {"SELECT a FROM t x y", "Expected end of statement but instead found y in SELECT SQL statement @1:19"},
      {"(DELETE FROM t)", "Expected SELECT but instead found DELETE in SQL statement @1:2"},
      {"(SELECT a FROM t", "Missing ) in SELECT SQL statement @1:17"},
      {"CREATE VIEW v", "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement @1:8"},
      {"create unique ix", "Expected INDEX but instead found ix in SQL statement @1:15"},
      {"ALTER t", "Expected TABLE but instead found t in SQL statement @1:7"},
      {"DROP VIEW v", "Expected TABLE or INDEX but instead found VIEW in SQL statement @1:6"},
      {"START WORK", "Expected TRANSACTION but instead found WORK in SQL statement @1:7"},
      {"UPDATE t SET a = 1 COMMIT INTERVAL", "Missing Integer in UPDATE SQL statement @1:35"},
      {"UPDATE t SET a = 1 COMMIT NOW", "Expected INTERVAL and/or FLUSH but instead found NOW in UPDATE SQL statement @1:27"},
      {"UPDATE 5 SET a = 1", "Expected table name but instead found 5 in UPDATE SQL statement @1:8"},
      {"UPDATE t SET a + 1 = 2", "Expected = but instead found + in UPDATE SQL statement @1:16"},
      {"UPDATE t SET 1 = 2", "Expected column name but instead found 1 in UPDATE SQL statement @1:14"},
      {"UPDATE t SET a = 1 FROM u", "Expected UPDATE table name but instead found u in UPDATE SQL statement @1:25"},
      {"UPDATE t x SET a = 1 FROM t y",
       "Expected UPDATE table correlation name but instead found y in UPDATE SQL statement @1:29"},
      {"INSERT INTO t (a) SELECT_ 1", "Expected VALUES or SELECT but instead found SELECT_ in INSERT SQL statement @1:19"},
      {"INSERT t VALUES (1)", "Expected INTO but instead found t in INSERT SQL statement @1:8"},
      {"DELETE t", "Expected FROM but instead found t in DELETE SQL statement @1:8"},
      {"CREATE TABLE t (a INTEGER, INDEX PAGE SIZE 1024)",
       "Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement @1:34"},
      {"CREATE TABLE t (a INTEGER) INDEX PAGE SIZE 1024",
       "Expected end of statement but instead found INDEX in CREATE TABLE SQL statement @1:28"},
      {"CREATE TABLE t (a INTEGER BLOB BLOCK SIZE 1 INDEX PAGE SIZE 1024)",
       "Expected ) but instead found INDEX in CREATE TABLE SQL statement @1:45"},
      {"CREATE TABLE t (a INTEGER NOT NUL)", "Expected NULL but instead found NUL in CREATE TABLE SQL statement @1:31"},
      {"CREATE TABLE t (a CHAR(3) CHARCASE MIXED)",
       "Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE SQL statement @1:36"},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS SOME)",
       "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found SOME in CREATE TABLE SQL statement @1:53"},
      {"CREATE TABLE t (a INTEGER USER VERSION 1)",
       "Expected MAJOR or MINOR but instead found VERSION in CREATE TABLE SQL statement @1:32"},
      {"CREATE TABLE t (a INTEGER PRIMARY a)", "Expected KEY but instead found a in CREATE TABLE SQL statement @1:35"},
      {"CREATE TABLE t (a INTEGER NOBACKUP)", "Expected ) but instead found NOBACKUP in CREATE TABLE SQL statement @1:27"},
      {"CREATE INDEX ON t (a)", "Expected ON but instead found t in CREATE INDEX SQL statement @1:17"},
      {"CREATE INDEX 7 ON t (a)", "Expected index name but instead found 7 in CREATE INDEX SQL statement @1:14"},
      {"DROP INDEX t.'i'", "Expected index name but instead found 'i' in DROP INDEX SQL statement @1:14"},
      {"ALTER TABLE t MODIFY a", "Expected end of statement but instead found MODIFY in ALTER TABLE SQL statement @1:15"},
      {"ALTER TABLE t ADD a INTEGER, b INTEGER",
       "Expected end of statement but instead found b in ALTER TABLE SQL statement @1:30"},
      {"ALTER TABLE t ADD a", "Missing SQL data type in ALTER TABLE SQL statement @1:20"},
      {"RENAME TABLE a b", "Expected TO but instead found b in RENAME TABLE SQL statement @1:16"},
      {"EXPORT TABLE t TO 'f.txt'", "Expected file name but instead found 'f.txt' in EXPORT TABLE SQL statement @1:19"},
      {"IMPORT TABLE t FROM f COLUMNS (a, 'b')",
       "Expected column name but instead found 'b' in IMPORT TABLE SQL statement @1:35"},
      {"EXPORT TABLE t TO f DATE 5", "Expected date format string but instead found 5 in EXPORT TABLE SQL statement @1:26"},
      {"EXPORT TABLE t TO f TIME x", "Expected time format string but instead found x in EXPORT TABLE SQL statement @1:26"},
      {"EXPORT TABLE t TO f WITH x", "Expected HEADERS but instead found x in EXPORT TABLE SQL statement @1:26"},
      {"COMMIT WORK NOW", "Expected end of statement but instead found NOW in COMMIT SQL statement @1:13"},
  };
  // A statement that parses by mistake returns an empty string, which equals none of the expected
  // texts and so fails.
  for (const auto& [sql, expected] : cases) EXPECT_EQ(ErrorOf(sql), expected) << sql;
}

// Callers may pass a statement taken from the middle of a longer text, giving the line and column
// where it begins. Errors must point into that longer text, while FStatementText must still be cut
// from the string that was passed in.
TEST(QueryParser, ErrorsCarryTheFormattedTextAndPointIntoTheCallersWholeText) {
  Parsed p;
  try {
    p.query.ParseStatement("SELECT a\r\n  FROM t\nWHERE", 4, 10, "Shop");
    FAIL() << "parsed";
  } catch (const std::exception& e) {
    ExprErrorDetail d;
    ASSERT_TRUE(GetExprErrorDetail(e, d));
    // The full text adds a prefix and the position in words to the bare message. A search is used,
    // so the text may hold more around this part.
    EXPECT_NE(d.text.find("SQL parsing error - Missing expression in SELECT SQL statement at line 6, column 6"),
              std::string::npos)
        << d.text;
  }
  // The statement's own text follows the same offsets back to its start.
  auto q = std::make_unique<Parsed>();
  q->query.ParseStatement("  SELECT a FROM t\n WHERE b IN\n (SELECT c FROM u) ;", 3, 7, "Shop");
  EXPECT_EQ(q->query.FStatementText, "SELECT a FROM t\n WHERE b IN\n (SELECT c FROM u)");
  // The sub-select sits on a later line, where the start column no longer applies, so this checks
  // the other branch of the same conversion.
  EXPECT_EQ(q->query.FSubQueries[0]->FStatementText, "SELECT c FROM u");
}

// Sub-selects nest inside conditions: a deep chain is refused with an engine
// error instead of running the stack out.
TEST(QueryParser, DeeplyNestedSubSelectsAreRefusedNotOverflowed) {
  std::string sql = "SELECT a FROM t WHERE a IN (SELECT a FROM t";
  // The parentheses are left open on purpose. The refusal has to come at some SELECT on the way
  // down; a parser that reached the end of the text would complain about a missing parenthesis
  // instead.
  for (int i = 0; i < 20000; ++i) sql += " WHERE a IN (SELECT a FROM t";
  const std::string error = ErrorOf(sql);
  // Only the message is searched for, because its column depends on the depth at which the parser
  // gives up.
  EXPECT_NE(error.find("Invalid expression SELECT found  in SELECT SQL statement"), std::string::npos) << error;
  // A modest depth still parses.
  std::string ok = "SELECT a FROM t";
  // Each round wraps the previous statement, which gives 31 nested SELECTs with balanced
  // parentheses. A lower depth limit would break this check.
  for (int i = 0; i < 30; ++i) ok = "SELECT a FROM t WHERE a IN (" + ok + ")";
  EXPECT_EQ(ErrorOf(ok), "");
}

// The part before the last separator becomes the database, the rest the table, and a .dat ending
// is dropped in either letter case. Without a directory the database passed in is used.
TEST(SourceTable, NamesSplitIntoDatabaseTableAndDefaultAlias) {
  struct Case {
    const char* name;
    const char* alias;  // given before the name is set
    const char* database, *table, *aliasAfter;
  };
  // Forward slashes come out as backslashes and a doubled separator counts as one. A path that is
  // just the memory folder gives "Memory", but "c:\\memory" is an ordinary directory. For ".dat"
  // nothing would remain without the ending, so it stays as the table name.
  const Case cases[] = {
      {"T", "", "shop", "T", "T"},
      {"T.DAT", "", "shop", "T", "T"},
      {"data\\sub\\T.dat", "", "data\\sub", "T", "T"},
      {"data/sub/T", "x", "data\\sub", "T", "x"},
      {"\\memory\\R", "", "Memory", "R", "R"},
      {"Memory\\R.dat", "", "Memory", "R", "R"},
      {"c:\\memory\\R", "", "c:\\memory", "R", "R"},
      {"dir\\\\T", "", "dir", "T", "T"},
      {".dat", "", "shop", ".dat", ".dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKDBSourceTable t(nullptr);
    // Has to be set before the name, because SetTableName fills in the table name only where the
    // alias is still empty: x survives, while T.DAT without an alias gets T.
    t.FAliasName = c.alias;
    t.SetTableName(c.name, "shop");
    EXPECT_EQ(t.FDatabaseName, c.database);
    EXPECT_EQ(t.FTableName, c.table);
    EXPECT_EQ(t.FAliasName, c.aliasAfter);
  }
}

// Samples the mapping from internal kinds to statement types and names, including numbers outside
// the known kinds.
TEST(QueryParser, KindsConvertToThePublishedStatementTypes) {
  EXPECT_EQ(QueryTypeToStatementType(qtDropTable), stDropTable);
  EXPECT_EQ(QueryTypeToStatementType(qtCreateIndex), stCreateIndex);
  EXPECT_EQ(QueryTypeToStatementType(qtDropIndex), stDropIndex);
  EXPECT_EQ(QueryTypeToStatementType(qtAlterTable), stAlterTable);
  EXPECT_EQ(QueryTypeToStatementType(qtCommit), stCommitTransaction);
  // A number that is no known kind must fall back to the unknown type, and the name lookup below
  // does likewise for 99.
  EXPECT_EQ(QueryTypeToStatementType(200), stUnknown);
  // EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would compare addresses.
  EXPECT_STREQ(QueryTypeName(qtStartTransaction), "START TRANSACTION");
  EXPECT_STREQ(QueryTypeName(qtRestore), "RESTORE");
  EXPECT_STREQ(QueryTypeName(99), "UNKNOWN");
}

// Arbitrary and mutated statement text: every input ends in a parse or an
// engine error, never in a crash or a foreign exception.
TEST(QueryParserFuzz, ArbitraryAndMutatedStatementsEndInAParseOrAnEngineError) {
  // The seeds come close to real statements, so a small edit reaches deep into a clause before the
  // parser stops. Pure noise would mostly fail at the first word.
  const char* seeds[] = {
      "SELECT DISTINCT a AS x, COUNT(*) FROM t o LEFT OUTER JOIN u ON u.k = o.k WHERE a IN (SELECT b FROM v) "
      "GROUP BY 1 HAVING COUNT(*) > 1 ORDER BY 2 DESC NOCASE TOP 3 LOCALE CODE 0 ENCRYPTED WITH 'p' NOJOINOPTIMIZE",
      "SELECT a FROM t UNION ALL (SELECT a FROM u) EXCEPT SELECT a FROM v ORDER BY 1",
      "INSERT INTO t (a, b) VALUES (1, ?) COMMIT INTERVAL 5 FLUSH",
      "INSERT INTO t (SELECT * FROM u)",
      "UPDATE t x SET a = 1 FROM t x JOIN u ON u.k = x.k WHERE b = 2 COMMIT FLUSH NOWHEREJOINS",
      "DELETE FROM ((a JOIN b ON a.x = b.x) JOIN c ON c.x = a.x) WHERE a.y = 1",
      "CREATE TABLE t (a INTEGER PRIMARY KEY DEFAULT -1, b CHAR(5) NOT NULL CHARCASE UPPER, CONSTRAINT c "
      "PRIMARY KEY (a DESC) COMPRESS FULL NOKEYSTATS TEXT INDEX (b) STOP WORDS 'x y' DESCRIPTION 'd' "
      "INDEX PAGE SIZE 1024 USER MAJOR VERSION 1 LAST AUTOINC 5)",
      "CREATE UNIQUE INDEX IF NOT EXISTS i ON t (a, b DESC) COMPRESS NONE",
      "ALTER TABLE t ADD c INTEGER AT 1, REDEFINE b nb CHAR(3), DROP d, DROP PRIMARY KEY NOBACKUP",
      "EXPORT TABLE t TO f DELIMITER ';' WITH HEADERS COLUMNS (a) DATE 'd' TIME 't' DECIMAL ','",
      "RENAME TABLE a TO b; DROP INDEX t.i",
      "START TRANSACTION WITH a, b",
  };
  // Chosen to unsettle the scanner as well as the grammar: quotes, brackets and comments that may
  // stay open, 1E999, which is too large for a double, and 99999999999, which does not fit in 32
  // bits.
  const char* pieces[] = {"SELECT", "FROM", "WHERE", "(", ")", ",", "'", "\"", "[", "]", "@", "@@", "JOIN",
                          "ON", "UNION", "IN", "INTO", "AS", "*", "?", ";", "\n", "--", "/*", "*/", "1", "x.y",
                          "ORDER BY", "TOP", "COMMIT", "INTERVAL", "PRIMARY KEY", "DEFAULT", "TEXT INDEX", "\\",
                          "USER", "LOCALE", "ENCRYPTED WITH", "ALL", "#", "1E999", "99999999999"};
  const kdbtest::TestSeed seed(4711);
  // A single generator drives the whole test, so a given seed repeats the same inputs. Adding or
  // removing one rng() call changes all inputs after it.
  std::mt19937 rng(seed);
  for (int round = 0; round < 3000; ++round) {
    std::string text = seeds[rng() % std::size(seeds)];
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      // The position may equal the length, meaning the end of the text. Inserting, erasing and
      // cutting are all valid there, and the added 1 keeps the divisor above zero.
      const size_t at = rng() % (text.size() + 1);
      switch (rng() % 4) {
        case 0: text.insert(at, std::string(" ") + pieces[rng() % std::size(pieces)] + " "); break;
        // Removes one to eight characters; erase stops at the end of the text if fewer are left.
        case 1: text.erase(at, 1 + rng() % 8); break;
        // Overwriting needs an existing character, so the end position is skipped. The new byte
        // can be zero, which checks that text is not cut at an embedded null.
        case 2: if (at < text.size()) text[at] = char(rng() % 256); break;
        // Cuts the text off at the position. Position 0 leaves it empty, which ends the edit loop.
        default: text = text.substr(0, at); break;
      }
    }
    // Applies to rounds 0, 10, 20 and so on, 300 of the 3000. The edits made above are thrown
    // away, though their random draws are already used up.
    if (round % 10 == 0) {  // now and then pure noise
      text.clear();
      // Gives 0 to 59 bytes from 1 to 255, so the empty statement can also occur.
      for (int i = int(rng() % 60); i > 0; --i) text += char(1 + rng() % 255);
    }
    Parsed p;
    try {
      // A successful parse needs no further check; what matters is that the call returns or throws
      // an engine error.
      p.query.ParseStatement(text, 1, 1, "Shop");
    } catch (const std::exception& e) {
      ExprErrorDetail d;
      // Stops at the first foreign exception and prints the input, so the failing text can be
      // copied into a test of its own.
      ASSERT_TRUE(GetExprErrorDetail(e, d)) << text << "\n" << e.what();
      ASSERT_TRUE(d.code == kErrSQLParse) << text;
    }
  }
}

}  // namespace
}  // namespace kdb
