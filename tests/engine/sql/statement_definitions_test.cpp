/*
 * Runs SQL definition statements (CREATE, ALTER, DROP and RENAME, then table maintenance, import
 * and export, and transactions) against a real database, and checks what the engine stored
 * afterwards. Every test builds its own StatementShop, sends statements through Run or ErrorOf,
 * and then reads the outcome back through column lists, row lists or a cursor on the table. Rows
 * are compared as text with the values joined by a bar and NULL spelled out. Refused statements
 * are checked twice over in many places: for their error, and for a table left as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/storage/kdb_index_file.h"
#include "tests/engine/sql/statement_shop.h"

namespace kdb {
namespace {

using kdbtest::StatementShop;
using Strings = std::vector<std::string>;

// A snapshot of what a table's cursor reports. Slot 0 of indexes is the primary index, secondary
// indexes follow from slot 1, and the full text index sits at kFullTextIndexPos. indexCount covers
// the secondary indexes alone, so a table with a primary key and a text index still reports 0.
struct Definitions {
  TKDBCursor::TKDBFieldDefinitionList fields;
  uint8_t indexCount = 0;
  TKDBCursor::TKDBIndexDefinitionSlots indexes{};
};

// Opens a cursor of its own, copies the definitions out and closes it before returning, so none is
// left open when the test runs its next statement. The result does not follow later changes: call
// it again after each ALTER or DROP.
Definitions TableDefinitions(StatementShop& shop, const std::string& table) {
  TKDBCursor c(*shop.db);
  c.SetTableName(table);
  c.OpenCursor();
  Definitions d;
  c.GetTableDefinitions(d.fields, d.indexCount, d.indexes);
  c.CloseCursor();
  return d;
}

TEST(CreateStatements, CreateTableCarriesEveryColumnAttributeAndTableOption) {
  StatementShop shop;
  shop.Run(
      "CREATE TABLE garments (Code INTEGER NOT NULL, "
      "Name VARCHAR(20) DESCRIPTION 'Garment name' NULLABLE DEFAULT 'Shirt' CHARCASE UPPER, "
      "Price DECIMAL(10,2) MIN 0 MAX 999.99, Notes MEMO COMPRESS 3, "
      "PRIMARY KEY (Code DESC) COMPRESS FULL "
      "TEXT INDEX (Name, Notes) STOP WORDS 'the a' "
      "DESCRIPTION 'Garment list' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 "
      "USER MAJOR VERSION 3 USER MINOR VERSION 7 LAST AUTOINC 40)");
  Definitions d = TableDefinitions(shop, "garments");
  ASSERT_EQ(d.fields.size(), 4u);
  EXPECT_EQ(d.fields[0].FieldName, "Code");
  EXPECT_TRUE(d.fields[0].Required);
  EXPECT_EQ(d.fields[1].DataType, kdbString);
  EXPECT_EQ(d.fields[1].Length, 20);
  EXPECT_EQ(d.fields[1].Description, "Garment name");
  EXPECT_FALSE(d.fields[1].Required);
  EXPECT_EQ(d.fields[1].Default, "Shirt");
  // CHARCASE UPPER is stored as a number, 2.
  EXPECT_EQ(d.fields[1].CharCase, 2);
  EXPECT_EQ(d.fields[2].DataType, kdbBCD);
  EXPECT_EQ(d.fields[2].Decimals, 2);
  // The limits are kept as text, so they compare as strings and MAX 999.99 comes back with the
  // digits it was written with.
  EXPECT_EQ(d.fields[2].Minimum, "0");
  EXPECT_EQ(d.fields[2].Maximum, "999.99");
  EXPECT_EQ(d.fields[3].DataType, kdbBlob);
  EXPECT_EQ(d.fields[3].Compression, 3);

  // The statement declares a primary key and a text index, yet neither adds to the count.
  EXPECT_EQ(d.indexCount, 0);
  EXPECT_EQ(d.indexes[0].KeyFieldCount, 1);
  // Key fields hold column numbers that start at 1, while the fields list starts at 0: Code is
  // fields[0] but number 1, and Notes is fields[3] but number 4.
  EXPECT_EQ(d.indexes[0].KeyFields[0], 1);
  // DESC shows in two places, the flag of the single key column and the flag of the index.
  EXPECT_TRUE(d.indexes[0].KeyDescendingFields[0]);
  EXPECT_TRUE(d.indexes[0].KeyDescending);
  EXPECT_EQ(d.indexes[0].KeyCompressionType, 3);
  EXPECT_EQ(d.indexes[kFullTextIndexPos].KeyFieldCount, 2);
  EXPECT_EQ(d.indexes[kFullTextIndexPos].KeyFields[1], 4);

  TKDBCursor c(*shop.db);
  c.SetTableName("garments");
  c.OpenCursor();
  EXPECT_EQ(c.Description(), "Garment list");
  EXPECT_EQ(c.IndexPageSize(), 8192);
  EXPECT_EQ(c.BlobBlockSize(), 1024);
  EXPECT_EQ(c.UserMajorVersion(), 3);
  EXPECT_EQ(c.UserMinorVersion(), 7);
  EXPECT_EQ(c.LastAutoIncID(), 40);
  // The stop word string is split at the space, so 'the a' gives two entries.
  EXPECT_EQ(c.TextStopWords().Count(), 2u);
  c.CloseCursor();
}

TEST(CreateStatements, IndexSlotsAndKeyColumns) {
  StatementShop shop;
  // No key: the automatic primary index on the record ID.
  shop.Run("CREATE TABLE a (x INTEGER)");
  Definitions d = TableDefinitions(shop, "a");
  EXPECT_EQ(d.indexes[0].KeyFields[0], kRecordIDFieldNum);
  EXPECT_EQ(d.indexCount, 0);

  // The primary key takes slot 0 even written after a column's UNIQUE.
  shop.Run("CREATE TABLE b (x INTEGER UNIQUE, y INTEGER, PRIMARY KEY (Y))");
  d = TableDefinitions(shop, "b");
  // The key was written as Y and the column as y: names match without regard to case, and y is
  // column number 2.
  EXPECT_EQ(d.indexes[0].KeyFields[0], 2);
  EXPECT_EQ(d.indexCount, 1);
  // The index made by a column's UNIQUE takes the name of the column.
  EXPECT_EQ(d.indexes[1].IndexName, "x");
  EXPECT_TRUE(d.indexes[1].KeyUnique);

  shop.Run("CREATE TABLE c (x INTEGER, PRIMARY KEY (RecordID))");
  // RecordID can be named as a key column although the statement does not declare it.
  EXPECT_EQ(TableDefinitions(shop, "c").indexes[0].KeyFields[0], kRecordIDFieldNum);

  EXPECT_EQ(shop.ErrorOf("CREATE TABLE e (x INTEGER, PRIMARY KEY (nope))"),
            "11949: Expected column name but instead found nope in CREATE TABLE SQL statement");
  EXPECT_EQ(shop.ErrorOf("CREATE TABLE a (x INTEGER)").substr(0, 6), "13060:");
  // With IF NOT EXISTS the statement returns 0 and the new column list is ignored: the table keeps
  // x and gains no column named other.
  EXPECT_EQ(shop.Run("CREATE TABLE IF NOT EXISTS a (other INTEGER)"), 0);
  EXPECT_EQ(shop.Columns("a"), Strings{"x"});
}

// Statements beyond the definition records' slots are refused before a
// slot past them is written.
TEST(CreateStatements, LimitsOfColumnsIndexesAndKeyColumns) {
  StatementShop shop;
  // Builds a column list for a statement: columns(2, " UNIQUE") gives "c1 SMALLINT UNIQUE, c2
  // SMALLINT UNIQUE". The attribute must bring its own leading space.
  auto columns = [](int n, const char* attribute) {
    std::string list;
    for (int i = 1; i <= n; ++i) list += (i > 1 ? ", c" : "c") + std::to_string(i) + " SMALLINT" + attribute;
    return list;
  };
  // Names the same columns as the list above, so keys(n) is valid for a table made with at least n
  // of them: keys(3) gives "c1, c2, c3".
  auto keys = [](int n) {
    std::string list;
    for (int i = 1; i <= n; ++i) list += (i > 1 ? ", c" : "c") + std::to_string(i);
    return list;
  };
  // Each count in this test is one past its limit: 1025 columns against 1024, 32 indexes against
  // 31, 129 key columns against 128.
  EXPECT_EQ(shop.ErrorOf("CREATE TABLE wide (" + columns(1025, "") + ")"),
            "11949: Maximum number of columns (1024) exceeded in CREATE TABLE SQL statement");
  EXPECT_EQ(shop.ErrorOf("CREATE TABLE many (" + columns(32, " UNIQUE") + ")"),
            "11949: Maximum number of indexes (31) exceeded in CREATE TABLE SQL statement");
  EXPECT_EQ(shop.ErrorOf("CREATE TABLE deep (" + columns(129, "") + ", PRIMARY KEY (" + keys(129) + "))"),
            "11949: Maximum number of index columns (128) exceeded in CREATE TABLE SQL statement");
  EXPECT_FALSE(shop.db->TableExists("wide", false, false));
  // 129 columns are well within the limit for a table, so the refusal that follows comes from the
  // key list alone.
  shop.Run("CREATE TABLE t (" + columns(129, "") + ")");
  EXPECT_EQ(shop.ErrorOf("CREATE INDEX x ON t (" + keys(129) + ")"),
            "11949: Maximum number of index columns (128) exceeded in CREATE INDEX SQL statement");
}

TEST(CreateStatements, CreateIndexBuildsRefusesDuplicatesAndHonoursIfNotExists) {
  StatementShop shop;
  shop.Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
  // Two rows share 'x' in b, which a plain index accepts and the unique index further down must
  // refuse.
  for (const char* v : {"(1, 'x')", "(2, 'x')", "(3, 'y')"}) shop.Run(std::string("INSERT INTO t VALUES ") + v);

  shop.Run("CREATE NOCASE INDEX ByB ON t (b DESC) COMPRESS DUPBYTE");
  Definitions d = TableDefinitions(shop, "t");
  ASSERT_EQ(d.indexCount, 1);
  EXPECT_EQ(d.indexes[1].IndexName, "ByB");
  EXPECT_TRUE(d.indexes[1].KeyCaseInsensitive);
  EXPECT_TRUE(d.indexes[1].KeyDescending);
  EXPECT_EQ(d.indexes[1].KeyCompressionType, 1);
  EXPECT_EQ(d.indexes[1].KeyFields[0], 2);

  // IF NOT EXISTS goes by the index name. This one asks for column a, but ByB exists, so it stays
  // on b, column number 2.
  EXPECT_EQ(shop.Run("CREATE INDEX IF NOT EXISTS ByB ON t (a)"), 0);
  EXPECT_EQ(TableDefinitions(shop, "t").indexes[1].KeyFields[0], 2);

  // A unique index over duplicate values fails and takes no row away.
  const std::string error = shop.ErrorOf("CREATE UNIQUE INDEX UB ON t (b)");
  // Five characters are the code's four digits and the colon; codes such as 13060 need six.
  EXPECT_EQ(error.substr(0, 5), std::to_string(kErrKeyViolation) + ":") << error;
  EXPECT_EQ(shop.Rows("t"), (Strings{"1|x", "2|x", "3|y"}));
  // Only ByB is counted, so the failed index left no entry behind.
  EXPECT_EQ(TableDefinitions(shop, "t").indexCount, 1);
}

// ---- ALTER TABLE ----

struct AlterCase {
  // Runs against a new table t with columns a INTEGER and b VARCHAR(10), holding 1|one and 2|two.
  const char* sql;
  Strings columns;      // afterwards
  Strings rows;         // afterwards
  std::string error;    // "" when the statement runs
};

TEST(AlterStatements, ColumnItemsKeepTheValuesOfTheirColumns) {
  // AT counts positions from 1. Both 0 and a position past the end place the column last, so AT 0
  // and AT 9 give the same result on two columns. Expected rows follow the new column order, which
  // shows whether the values moved with their columns: REDEFINE a AT 99 turns 1|one into one|1.
  // Adding A is a duplicate of a, since case does not count.
  const AlterCase cases[] = {
      {"ALTER TABLE t ADD c INTEGER AT 1", {"c", "a", "b"}, {"NULL|1|one", "NULL|2|two"}, ""},
      {"ALTER TABLE t ADD c INTEGER AT 0", {"a", "b", "c"}, {"1|one|NULL", "2|two|NULL"}, ""},
      {"ALTER TABLE t ADD c INTEGER AT 9", {"a", "b", "c"}, {"1|one|NULL", "2|two|NULL"}, ""},
      // A dropped column's number is not given to the new one of that name.
      {"ALTER TABLE t DROP a, ADD a INTEGER", {"b", "a"}, {"one|NULL", "two|NULL"}, ""},
      {"ALTER TABLE t REDEFINE a AT 99", {"b", "a"}, {"one|1", "two|2"}, ""},
      {"ALTER TABLE t REDEFINE b AT 1", {"b", "a"}, {"one|1", "two|2"}, ""},
      {"ALTER TABLE t REDEFINE a amount VARCHAR(5)", {"amount", "b"}, {"1|one", "2|two"}, ""},
      {"ALTER TABLE t ADD IF NOT EXISTS a INTEGER", {"a", "b"}, {"1|one", "2|two"}, ""},
      {"ALTER TABLE t DROP IF EXISTS zz", {"a", "b"}, {"1|one", "2|two"}, ""},
      {"ALTER TABLE t ADD A INTEGER", {"a", "b"}, {"1|one", "2|two"},
       "11949: Duplicate A column not allowed in ALTER TABLE SQL statement"},
      {"ALTER TABLE t DROP zz", {"a", "b"}, {"1|one", "2|two"},
       "11949: Expected column name but instead found zz in ALTER TABLE SQL statement"},
      {"ALTER TABLE t REDEFINE zz INTEGER", {"a", "b"}, {"1|one", "2|two"},
       "11949: Expected column name but instead found zz in ALTER TABLE SQL statement"},
  };
  for (const AlterCase& c : cases) {
    SCOPED_TRACE(c.sql);
    // A new shop for each case keeps one statement's changes out of the next.
    StatementShop shop;
    shop.Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
    shop.Run("INSERT INTO t VALUES (1, 'one')");
    shop.Run("INSERT INTO t VALUES (2, 'two')");
    EXPECT_EQ(shop.ErrorOf(c.sql), c.error);
    // Checked for the refused statements too, where the columns and rows must be the original
    // ones.
    EXPECT_EQ(shop.Columns("t"), c.columns);
    EXPECT_EQ(shop.Rows("t"), c.rows);
  }
}

// A change that would drop a row or a value (no data-lost event to ask) is
// refused, naming the first record and value, and the table stays as it
// was: kdbsql and the program's start-up scripts run without one.
TEST(AlterStatements, AChangeThatWouldLoseDataIsRefusedAndChangesNothing) {
  // Each statement fails on a particular row of the data below. Record 3 repeats the 'one' of
  // record 1, so b cannot become a key. In record 2, 70000 is above the SMALLINT maximum of 32767,
  // and 'three' has five characters where VARCHAR(3) takes three; 'one' just fits.
  const struct {
    const char* sql;
    uint16_t code;
    std::string names;  // beside the record
  } cases[] = {
      {"ALTER TABLE t ADD PRIMARY KEY (b)", kErrKeyViolation, "record # 3"},
      {"ALTER TABLE t REDEFINE a SMALLINT", kErrMaxValue, "record # 2): the value '70000'"},
      {"ALTER TABLE t REDEFINE b VARCHAR(3)", kErrMaxValue, "record # 2): the value 'three'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    StatementShop shop;
    shop.Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
    shop.Run("INSERT INTO t VALUES (1, 'one')");
    shop.Run("INSERT INTO t VALUES (70000, 'three')");
    shop.Run("INSERT INTO t VALUES (3, 'one')");
    std::string error;
    // EngineCodeOf takes the code from the exception, so the inner handler only copies the message
    // and passes the exception on. The bare throw keeps its original type, which throwing e would
    // cut down to std::exception.
    const int code = kdbtest::EngineCodeOf([&] {
      try {
        shop.Run(c.sql);
      } catch (const std::exception& e) {
        error = e.what();
        throw;
      }
    });
    EXPECT_EQ(code, c.code) << error;
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
    EXPECT_EQ(shop.Columns("t"), (Strings{"a", "b"}));
    EXPECT_EQ(shop.Rows("t"), (Strings{"1|one", "70000|three", "3|one"}));
    EXPECT_EQ(TableDefinitions(shop, "t").indexes[0].KeyFields[0], kRecordIDFieldNum) << "the primary key stays";
  }
}

TEST(AlterStatements, NewColumnsNumberAboveEveryExistingOne) {
  StatementShop shop;
  shop.Run("CREATE TABLE t (a INTEGER, b INTEGER, c INTEGER)");
  // Leaves the order d, a, b: the new column stands first although its number is higher than those
  // of a and b.
  shop.Run("ALTER TABLE t DROP c, ADD d INTEGER AT 1");
  // Through a second statement the numbers are renumbered by position; the
  // values followed their columns.
  shop.Run("INSERT INTO t (a, b, d) VALUES (1, 2, 4)");
  // Position 2 puts e between d and a. It has no value for the existing row, hence the NULL in
  // second place.
  shop.Run("ALTER TABLE t ADD e INTEGER AT 2");
  EXPECT_EQ(shop.Columns("t"), (Strings{"d", "e", "a", "b"}));
  EXPECT_EQ(shop.Rows("t"), Strings{"4|NULL|1|2"});
}

TEST(AlterStatements, PrimaryKeyItems) {
  StatementShop shop;
  shop.Run("CREATE TABLE own (a INTEGER, b INTEGER, PRIMARY KEY (a))");
  shop.Run("CREATE TABLE autos (a INTEGER, b INTEGER)");
  // The key of own was declared, so ADD is refused. The automatic index of autos does not count as
  // an existing key, and the same item succeeds there.
  EXPECT_EQ(shop.ErrorOf("ALTER TABLE own ADD PRIMARY KEY (b)"),
            "11949: Cannot REDEFINE an existing primary index using the ADD keyword in ALTER TABLE SQL statement");
  EXPECT_EQ(TableDefinitions(shop, "own").indexes[0].KeyFields[0], 1);

  // Dropping first in the same statement makes room for the new key, so a key can be replaced in
  // one step.
  shop.Run("ALTER TABLE own DROP PRIMARY KEY, ADD PRIMARY KEY (b)");
  EXPECT_EQ(TableDefinitions(shop, "own").indexes[0].KeyFields[0], 2);
  shop.Run("ALTER TABLE autos ADD PRIMARY KEY (b)");
  EXPECT_EQ(TableDefinitions(shop, "autos").indexes[0].KeyFields[0], 2);
  // A table is never left without a primary index here: dropping the declared key brings back the
  // automatic one on the record ID.
  shop.Run("ALTER TABLE autos DROP PRIMARY KEY");
  EXPECT_EQ(TableDefinitions(shop, "autos").indexes[0].KeyFields[0], kRecordIDFieldNum);

  shop.Run("DROP INDEX own.PRIMARY");
  EXPECT_EQ(TableDefinitions(shop, "own").indexes[0].KeyFields[0], kRecordIDFieldNum);
  // Accepted because the key was dropped just before. It puts the key on column 2, so the check
  // below can tell whether the refused REDEFINE touched it.
  shop.Run("ALTER TABLE own ADD PRIMARY KEY (b)");

  // A column's PRIMARY KEY inside REDEFINE would otherwise read as dropping
  // the primary key.
  EXPECT_NE(shop.ErrorOf("ALTER TABLE own REDEFINE a INTEGER PRIMARY KEY"), "");
  EXPECT_EQ(TableDefinitions(shop, "own").indexes[0].KeyFields[0], 2);
}

TEST(AlterStatements, TableOptionsAndIfExists) {
  StatementShop shop;
  shop.Run("CREATE TABLE t (a INTEGER, DESCRIPTION 'old' USER MAJOR VERSION 2)");
  shop.Run("INSERT INTO t VALUES (5)");
  EXPECT_EQ(shop.Run("ALTER TABLE IF EXISTS missing ADD b INTEGER"), 0);
  EXPECT_NE(shop.ErrorOf("ALTER TABLE missing ADD b INTEGER"), "");

  shop.Run("ALTER TABLE t DESCRIPTION 'new'");
  TKDBCursor c(*shop.db);
  c.SetTableName("t");
  c.OpenCursor();
  EXPECT_EQ(c.Description(), "new");
  EXPECT_EQ(c.UserMajorVersion(), 2);  // not given: kept
  c.CloseCursor();
  EXPECT_EQ(shop.Rows("t"), Strings{"5"});

  // The text index names a column that the same statement adds, so the new column must be known
  // before the index is resolved.
  shop.Run("ALTER TABLE t ADD note VARCHAR(40), TEXT INDEX (note) STOP WORDS 'the of'");
  Definitions d = TableDefinitions(shop, "t");
  EXPECT_EQ(d.indexes[kFullTextIndexPos].KeyFieldCount, 1);
  EXPECT_EQ(d.indexes[kFullTextIndexPos].KeyFields[0], 2);
  // The cursor kept its table name through the close, and opening it again reads the altered
  // definitions.
  c.OpenCursor();
  EXPECT_EQ(c.TextStopWords().Count(), 2u);
  EXPECT_EQ(c.Description(), "new");
  c.CloseCursor();
}

// ---- maintenance ----

TEST(MaintenanceStatements, EmptyDropRenameAndDropIndex) {
  StatementShop shop;
  shop.Run("CREATE TABLE t (a INTEGER, b INTEGER)");
  for (int i = 0; i < 3; ++i) shop.Run("INSERT INTO t VALUES (" + std::to_string(i) + ", 0)");
  // OPTIMIZE and EMPTY return the number of rows, 3 here, while VERIFY, REPAIR and UPGRADE return
  // 0.
  EXPECT_EQ(shop.Run("OPTIMIZE TABLE t"), 3);
  EXPECT_EQ(shop.Run("VERIFY TABLE t"), 0);
  EXPECT_EQ(shop.Run("REPAIR TABLE t FORCEINDEXREBUILD"), 0);
  EXPECT_EQ(shop.Run("UPGRADE TABLE t"), 0);
  EXPECT_EQ(shop.Run("EMPTY TABLE t"), 3);
  EXPECT_TRUE(shop.Rows("t").empty());

  shop.Run("CREATE INDEX ByB ON t (b)");
  shop.Run("DROP INDEX t.ByB");
  EXPECT_EQ(TableDefinitions(shop, "t").indexCount, 0);
  EXPECT_EQ(shop.Run("DROP INDEX IF EXISTS t.ByB"), 0);
  // Without IF EXISTS the same missing index is an error.
  EXPECT_NE(shop.ErrorOf("DROP INDEX t.ByB"), "");
  // The automatic primary index is left alone with IF EXISTS.
  EXPECT_EQ(shop.Run("DROP INDEX IF EXISTS t.PRIMARY"), 0);

  shop.Run("RENAME TABLE t TO u");
  EXPECT_FALSE(shop.db->TableExists("t", false, false));
  EXPECT_TRUE(shop.db->TableExists("u", false, false));
  shop.Run("DROP TABLE u");
  EXPECT_FALSE(shop.db->TableExists("u", false, false));
  EXPECT_EQ(shop.Run("DROP TABLE IF EXISTS u"), 0);
  EXPECT_NE(shop.ErrorOf("DROP TABLE u"), "");
}

TEST(MaintenanceStatements, ExportAndImportRoundTripThroughTheNamedFile) {
  StatementShop shop;
  shop.Run("CREATE TABLE t (a INTEGER, b VARCHAR(10), c DECIMAL(8,2))");
  shop.Run("INSERT INTO t VALUES (1, 'one', 1.5)");
  shop.Run("INSERT INTO t VALUES (2, 'two', NULL)");
  const std::string file = shop.dir.File("out.txt");
  // The column list sets the order in the file, b before a, and leaves c out. The result is the
  // number of rows written.
  EXPECT_EQ(shop.Run("EXPORT TABLE t TO \"" + file + "\" DELIMITER ';' WITH HEADERS COLUMNS (b, a)"), 2);
  std::ifstream in(file);
  std::string header;
  std::getline(in, header);
  // Only the start of the line is compared, so whatever follows the two names does not matter.
  EXPECT_EQ(header.substr(0, 3), "b;a") << header;

  shop.Run("CREATE TABLE u (a INTEGER, b VARCHAR(10), c DECIMAL(8,2))");
  // The file holds b;a while u is declared a, b, c, and no column list is given, so the values
  // must find their columns through the header. c was not exported and arrives as NULL, even for
  // the row that held 1.5.
  EXPECT_EQ(shop.Run("IMPORT TABLE u FROM \"" + file + "\" DELIMITER ';' WITH HEADERS"), 2);
  EXPECT_EQ(shop.Rows("u"), (Strings{"1|one|NULL", "2|two|NULL"}));
}

// ---- transactions ----

TEST(TransactionStatements, StartCommitAndRollback) {
  StatementShop shop;
  shop.Run("CREATE TABLE t (a INTEGER)");
  EXPECT_EQ(shop.ErrorOf("COMMIT"), "11950: No transaction in progress for shop database");
  EXPECT_EQ(shop.ErrorOf("ROLLBACK WORK"), "11950: No transaction in progress for shop database");
  shop.Run("START TRANSACTION WITH t");
  // The refused second start leaves the first transaction running: the insert that follows is
  // still undone by ROLLBACK.
  EXPECT_EQ(shop.ErrorOf("START TRANSACTION"), "11950: Transaction already in progress for shop database");
  shop.Run("INSERT INTO t VALUES (1)");
  shop.Run("ROLLBACK");
  EXPECT_TRUE(shop.Rows("t").empty());
  shop.Run("START TRANSACTION");
  shop.Run("INSERT INTO t VALUES (2)");
  shop.Run("COMMIT WORK FLUSH");
  EXPECT_FALSE(shop.db->InTransaction());
  EXPECT_EQ(shop.Rows("t"), Strings{"2"});
}

}  // namespace
}  // namespace kdb
