/*
 * Checks what INSERT, UPDATE and DELETE leave in a table, how many rows they report, and which
 * changes survive when a statement fails, is stopped or runs inside the caller's transaction.
 * Tests build a new shop, run SQL on it and compare the rows read back as text, with '|' between
 * the columns. Plain statements mostly go through Run, or through RunWith when event callbacks are
 * needed; joined ones go through Execute or a handle from StatementFactory, because their tables
 * must be opened by a prepare step first. Several tests share one device: CAST(txt AS INTEGER) *
 * 10000 succeeds row by row until k = 4 gives 40000, more than a SMALLINT holds.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/engine/sql/statement_shop.h"

namespace kdb {
namespace {

using kdbtest::StatementShop;
using Strings = std::vector<std::string>;

// "items": a key, a name, a small number, a text that holds numbers and a
// memo; ten rows with k = 1..10.
struct ItemShop : StatementShop {
  ItemShop() {
    Run("CREATE TABLE items (k INTEGER, name VARCHAR(10), qty SMALLINT, txt VARCHAR(10), note MEMO, "
        "PRIMARY KEY (k))");
    // qty is k * 10 and txt is k as text, so row 1 reads back as "1|n1|10|1|NULL". The memo is
    // left out of the column list and stays NULL. Many expected lists below depend on these exact
    // values.
    for (int k = 1; k <= 10; ++k)
      Run("INSERT INTO items (k, name, qty, txt) VALUES (" + std::to_string(k) + ", 'n" + std::to_string(k) +
          "', " + std::to_string(k * 10) + ", '" + std::to_string(k) + "')");
  }
  // Picks one column out of the row texts. The index counts from 0, is passed as text, and must be
  // below the column count: past the last bar, find gives npos and the + 1 wraps the start back to
  // 0.
  std::vector<std::string> Column(const std::string& sqlColumnIndex) {
    const size_t index = std::stoul(sqlColumnIndex);
    std::vector<std::string> out;
    for (const std::string& row : Rows("items")) {
      size_t start = 0;
      // Moves start to just behind the next bar, once per column skipped. For "1|n1|10|1|NULL" and
      // index 2 it goes 0, 2, 5, and the text from 5 up to the bar at 7 is "10".
      for (size_t i = 0; i < index; ++i) start = row.find('|', start) + 1;
      // The last column has no bar behind it; find then gives npos, the length becomes huge, and
      // substr stops at the end of the row.
      out.push_back(row.substr(start, row.find('|', start) - start));
    }
    return out;
  }
};

TEST(ChangeStatements, InsertStoresValuesDefaultsAndConversions) {
  StatementShop shop;
  shop.Run("CREATE TABLE t (a INTEGER, b VARCHAR(5) DEFAULT 'dflt', c DATE, d FLOAT, m MEMO)");
  // 1 + 2 is computed to 3, the eight letters are cut to the five that VARCHAR(5) holds, the date
  // text becomes a DATE, and the integer 7 goes into a FLOAT.
  EXPECT_EQ(shop.Run("INSERT INTO t VALUES (1 + 2, 'abcdefgh', '2024-02-29', 7, 'long text')"), 1);
  // The column list is in another order than the table, so values must be matched by name. Here a
  // is NULL because it was given so, b takes its default, and c and m have no default and become
  // NULL.
  EXPECT_EQ(shop.Run("INSERT INTO t (d, a) VALUES (2.5, NULL)"), 1);
  EXPECT_EQ(shop.Rows("t"), (Strings{"3|abcde|2024-02-29|7|long text", "NULL|dflt|NULL|2.5|NULL"}));
}

TEST(ChangeStatements, PreparationErrorsNameTheOffendingItem) {
  StatementShop shop;
  // No row ever gets into this table, so the UPDATE errors below must come from checking the
  // statement and not from evaluating a row.
  shop.Run("CREATE TABLE t (a INTEGER, b INTEGER)");
  EXPECT_EQ(shop.ErrorOf("INSERT INTO t (a, b) VALUES (1, 2, 3)"),
            "11949: The number of columns must match match the number of values in INSERT SQL statement");
  EXPECT_EQ(shop.ErrorOf("INSERT INTO t (a, b) VALUES (1)"),
            "11949: The number of columns must match match the number of values in INSERT SQL statement");
  EXPECT_EQ(shop.ErrorOf("INSERT INTO t (a, zz) VALUES (1, 2)"),
            "11949: Expected column name but instead found zz in INSERT SQL statement");
  EXPECT_EQ(shop.ErrorOf("UPDATE t SET a = zz"),
            "11949: Expected column name but instead found zz in UPDATE SQL statement");
  // Only the first 17 characters are compared, which leaves the rest of the message open.
  EXPECT_EQ(shop.ErrorOf("UPDATE t SET a = 'abc'").substr(0, 17), "11949: Expected N");
  EXPECT_TRUE(shop.Rows("t").empty());
}

TEST(ChangeStatements, UpdateAndDeleteChangeTheRowsTheirWhereSelects) {
  ItemShop shop;
  // k 8, 9 and 10 qualify, so qty goes from 80, 90, 100 to 81, 91, 101.
  EXPECT_EQ(shop.Run("UPDATE items SET name = 'big', qty = qty + 1 WHERE k > 7"), 3);
  EXPECT_EQ(shop.Column("1"), (Strings{"n1", "n2", "n3", "n4", "n5", "n6", "n7", "big", "big", "big"}));
  EXPECT_EQ(shop.Column("2"), (Strings{"10", "20", "30", "40", "50", "60", "70", "81", "91", "101"}));
  // A WHERE that selects nothing is a success with a count of 0, not an error.
  EXPECT_EQ(shop.Run("UPDATE items SET name = 'none' WHERE k > 70"), 0);
  // Three rows are named 'big' and k = 1 adds a fourth, which leaves k 2 to 7 for the DELETE
  // without WHERE below.
  EXPECT_EQ(shop.Run("DELETE FROM items WHERE name = 'big' OR k = 1"), 4);
  EXPECT_EQ(shop.Column("0"), (Strings{"2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(shop.Run("DELETE FROM items"), 6);
  EXPECT_TRUE(shop.Rows("items").empty());
}

TEST(ChangeStatements, EveryValueSeesTheRowAsItWas) {
  ItemShop shop;
  // The swap works only if both values are read from the old row. Were the assignments applied one
  // after the other, txt would receive the name just written: row 1 would end with "1" in both
  // columns instead of "1" and "n1".
  shop.Run("UPDATE items SET name = txt, txt = name, qty = qty + k WHERE k <= 2");
  EXPECT_EQ(shop.Rows("items")[0], "1|1|11|n1|NULL");
  EXPECT_EQ(shop.Rows("items")[1], "2|2|22|n2|NULL");
}

TEST(ChangeStatements, AKeyChangeMovingRowsAheadUpdatesEachRowOnce) {
  ItemShop shop;
  // k is the primary key, so adding 1000 moves a row ahead of a scan in key order. If the
  // statement met such a row again it would add another 1000; the count of 10 and the keys 1001 to
  // 1010 rule that out.
  EXPECT_EQ(shop.Run("UPDATE items SET k = k + 1000"), 10);
  EXPECT_EQ(shop.Column("0"),
            (Strings{"1001", "1002", "1003", "1004", "1005", "1006", "1007", "1008", "1009", "1010"}));
  // The opposite direction: 1006 to 1010 move back to 6 to 10, behind the rows that were not
  // selected.
  EXPECT_EQ(shop.Run("UPDATE items SET k = k - 1000 WHERE k > 1005"), 5);
  // The changed rows are still listed in their old places, after 1005, so Rows does not list in
  // key order. Tests that index into Rows or Column rely on this.
  EXPECT_EQ(shop.Column("0"), (Strings{"1001", "1002", "1003", "1004", "1005", "6", "7", "8", "9", "10"}));
}

TEST(ChangeStatements, UpdateWritesAndEmptiesMemos) {
  ItemShop shop;
  // The memo was NULL until now, so this writes a first value, built from another column of the
  // same row. The second UPDATE then has an existing memo to empty.
  shop.Run("UPDATE items SET note = 'pressed ' + name WHERE k = 3");
  EXPECT_EQ(shop.Rows("items")[2], "3|n3|30|3|pressed n3");
  shop.Run("UPDATE items SET note = NULL WHERE k = 3");
  EXPECT_EQ(shop.Rows("items")[2], "3|n3|30|3|NULL");
}

// Several rows written by one statement each get memo blocks of their own:
// a value left open after one append used to hand its blocks to the next.
TEST(ChangeStatements, MemosOfEveryRowWrittenByOneStatementAreKeptApart) {
  StatementShop shop;
  shop.Run("CREATE TABLE m (k INTEGER, note MEMO, PRIMARY KEY (k))");
  shop.Run("INSERT INTO m VALUES (1, 'one')");
  shop.Run("INSERT INTO m VALUES (2, 'two')");
  // The statement reads the table it is writing to. A count of 2 shows that the new rows 11 and 12
  // are not picked up again as source rows.
  EXPECT_EQ(shop.Execute("INSERT INTO m SELECT k + 10, note FROM m"), 2);
  // Lengthening the copies would also show up in rows 1 and 2 if they shared memo blocks with
  // them.
  EXPECT_EQ(shop.Run("UPDATE m SET note = note + '!' WHERE k > 10"), 2);
  EXPECT_EQ(shop.Rows("m"), (std::vector<std::string>{"1|one", "2|two", "11|one!", "12|two!"}));
}

// A number outside its column's range is refused rather than stored with
// its high bits cut off ('70000' would become 4464 in a SMALLINT).
TEST(ChangeStatements, OutOfRangeNumbersRaiseTheConversionError) {
  struct Case {
    const char* sql;
    const char* column;     // "" when the value fits
    const char* statement;
  } cases[] = {
      {"UPDATE items SET qty = CAST('70000' AS INTEGER) WHERE k = 1", "qty", "UPDATE"},
      {"UPDATE items SET qty = 40000 WHERE k = 1", "qty", "UPDATE"},
      {"UPDATE items SET qty = CAST(txt AS INTEGER) * 10000 WHERE k = 4", "qty", "UPDATE"},
      {"UPDATE items SET qty = -32769 WHERE k = 1", "qty", "UPDATE"},
      {"UPDATE items SET qty = 1E30 WHERE k = 1", "qty", "UPDATE"},
      {"INSERT INTO items (k, qty) VALUES (11, 70000)", "qty", "INSERT"},
      {"INSERT INTO items (k, qty) VALUES (3000000000, 1)", "k", "INSERT"},
      {"UPDATE items SET qty = -32768 WHERE k = 1", "", ""},
      {"UPDATE items SET qty = 32767.9 WHERE k = 1", "", ""},
  };
  // Each case gets a new shop, so a value stored by one cannot hide a failure in the next. The two
  // accepted cases mark the edges: -32768 is the lowest SMALLINT, and 32767.9 passes although it
  // lies above 32767, so a fraction alone does not make a number too large.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ItemShop shop;
    const std::string error = shop.ErrorOf(c.sql);
    if (std::string(c.column).empty()) {
      EXPECT_EQ(error, "");
      continue;
    }
    // Only the beginning and end of the message are compared. The value between them is left open,
    // since its spelling depends on the case, as with 1E30.
    const std::string head =
        std::string("11950: Internal error: type mismatch between column ") + c.column + " and constant value ";
    const std::string tail = std::string(" in ") + c.statement + " statement";
    EXPECT_EQ(error.substr(0, head.size()), head);
    // Without this stop, a message shorter than tail would make the subtraction below wrap around,
    // and substr would throw instead of reporting a plain test failure.
    ASSERT_GE(error.size(), tail.size());
    EXPECT_EQ(error.substr(error.size() - tail.size()), tail);
    // Ten rows means that a refused INSERT added nothing, and the first row shows that a refused
    // UPDATE left the old value in place.
    EXPECT_EQ(shop.Rows("items").size(), 10u);
    EXPECT_EQ(shop.Rows("items")[0], "1|n1|10|1|NULL");
  }
  ItemShop shop;
  // Here the whole message is compared: it must show 70000, the value as computed, and not what
  // would remain of it in 16 bits.
  EXPECT_EQ(shop.ErrorOf("UPDATE items SET qty = CAST('70000' AS INTEGER) WHERE k = 1"),
            "11950: Internal error: type mismatch between column qty and constant value 70000 in UPDATE statement");
  shop.Run("UPDATE items SET qty = -32768 WHERE k = 1");
  EXPECT_EQ(shop.Rows("items")[0], "1|n1|-32768|1|NULL");
}

// txt holds k as text; SET qty = txt * 10000 fails on the row where that
// leaves the SMALLINT range (k = 4: 40000), after three rows changed.
TEST(ChangeStatements, AFailureOutsideATransactionKeepsOnlyCommittedIntervals) {
  {
    ItemShop shop;
    EXPECT_NE(shop.ErrorOf("UPDATE items SET qty = CAST(txt AS INTEGER) * 10000"), "");
    // Rows 1 to 3 had been given 10000, 20000 and 30000 before row 4 failed. With no interval
    // reached, they return to 10, 20 and 30.
    EXPECT_EQ(shop.Column("2"), (Strings{"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}));
  }
  {
    ItemShop shop;
    EXPECT_NE(shop.ErrorOf("UPDATE items SET qty = CAST(txt AS INTEGER) * 10000 COMMIT INTERVAL 2"), "");
    // Rows 1 and 2 were committed as one interval. Row 3 was written in the next one, which the
    // failure on row 4 takes back, so it shows 30 again.
    EXPECT_EQ(shop.Column("2"), (Strings{"10000", "20000", "30", "40", "50", "60", "70", "80", "90", "100"}));
    EXPECT_FALSE(shop.db->InTransaction());
  }
}

TEST(ChangeStatements, AFailureInsideATransactionLeavesNothingOnceRolledBack) {
  ItemShop shop;
  shop.Run("START TRANSACTION");
  shop.Run("INSERT INTO items (k, qty) VALUES (11, 1)");
  // With an interval of 1 this DELETE would commit after its single row if it owned the
  // transaction. Row 10 coming back after the ROLLBACK proves that it did not.
  EXPECT_EQ(shop.Run("DELETE FROM items WHERE k = 10 COMMIT INTERVAL 1"), 1);
  // Intermediate commits never commit the caller's transaction.
  EXPECT_NE(shop.ErrorOf("UPDATE items SET qty = CAST(txt AS INTEGER) * 10000 COMMIT INTERVAL 2"), "");
  // The failed statement leaves the transaction open; ending it stays the caller's task.
  EXPECT_TRUE(shop.db->InTransaction());
  shop.Run("ROLLBACK");
  EXPECT_EQ(shop.Column("0"), (Strings{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  EXPECT_EQ(shop.Column("2"), (Strings{"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}));
}

TEST(ChangeStatements, CommitIntervalZeroMeansNoIntermediateCommit) {
  ItemShop shop;
  // Interval 0 must not be taken as "commit after 0 rows" or used as a divisor; the statement
  // simply runs through its ten rows.
  EXPECT_EQ(shop.Run("UPDATE items SET qty = 1 COMMIT INTERVAL 0"), 10);
  EXPECT_EQ(shop.Run("DELETE FROM items WHERE k > 5 COMMIT INTERVAL 0 FLUSH"), 5);
  EXPECT_EQ(shop.Column("2"), (Strings{"1", "1", "1", "1", "1"}));
  EXPECT_FALSE(shop.db->InTransaction());
  // Failing with interval 0 takes the whole statement back.
  EXPECT_NE(shop.ErrorOf("UPDATE items SET qty = CAST(txt AS INTEGER) * 10000 COMMIT INTERVAL 0"), "");
  // The rows before the failing k = 4 had been written and are back at 1, which shows that no
  // commit happened on the way.
  EXPECT_EQ(shop.Column("2"), (Strings{"1", "1", "1", "1", "1"}));
}

TEST(ChangeStatements, AnOpenTransactionIsNeitherCommittedNorEnded) {
  ItemShop shop;
  shop.Run("START TRANSACTION");
  EXPECT_EQ(shop.Run("UPDATE items SET name = 'x'"), 10);
  EXPECT_TRUE(shop.db->InTransaction());
  shop.Run("ROLLBACK");
  // The old name can return only if the UPDATE did not commit by itself. The second half repeats
  // the statement with COMMIT to show that the change does last then.
  EXPECT_EQ(shop.Column("1")[0], "n1");
  shop.Run("START TRANSACTION");
  shop.Run("UPDATE items SET name = 'x'");
  shop.Run("COMMIT");
  EXPECT_EQ(shop.Column("1")[9], "x");
}

TEST(ChangeStatements, BoundParametersReachValuesAndConditions) {
  ItemShop shop;
  // Parameters arrive in the order of their question marks: p[0] is the text and p[1] the number.
  // A parameter counts as NULL until its flag is cleared, so setting the value alone is not
  // enough. ASSERT_EQ leaves only this lambda when it fails, not the test.
  auto bind = [](std::vector<TKDBExprToken*>& p) {
    ASSERT_EQ(p.size(), 2u);
    p[0]->SetType(kdbString, 0, 0);
    p[0]->SetStringValue("bound");
    p[0]->FIsNull = false;
    p[1]->SetType(kdbInteger, 0, 4);
    PutI32(p[1]->Data(), 4);
    p[1]->FIsNull = false;
  };
  // The bound 4 makes the condition k < 4, hence three rows, with n4 as the first name left alone.
  EXPECT_EQ(shop.Run("UPDATE items SET name = ? WHERE k < ?", bind), 3);
  EXPECT_EQ(shop.Column("1")[2], "bound");
  EXPECT_EQ(shop.Column("1")[3], "n4");
  // Here the same number stands inside an expression: 4 + 100 gives the key 104. That row is
  // deleted again further down.
  EXPECT_EQ(shop.Run("INSERT INTO items (name, k) VALUES (?, ? + 100)", bind), 1);
  EXPECT_EQ(shop.Rows("items").back(), "104|bound|NULL|NULL|NULL");

  // Preparing gives a parameter standing alone its column's type, and one
  // in an expression the type of what it stands beside.
  {
    TKDBExprParser parser;
    TKDBExprVerifier verifier;
    TKDBQueryManager query(parser, verifier);
    std::vector<TKDBExprToken*> p;
    // p receives raw pointers to the statement's parameter tokens, which the test reads and writes
    // but does not free.
    query.ParseStatement("UPDATE items SET name = ?, qty = qty + ? WHERE k = ?", 1, 1, shop.db->ProperDatabaseName(),
                         &p);
    PrepareOtherStatement(query, *shop.db);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0]->FDataType, kdbString);
    // One more than the declared length of VARCHAR(10).
    EXPECT_EQ(p[0]->FDataSize, 11);
    // In qty + ? the parameter takes SMALLINT from qty beside it, while k = ? below takes INTEGER
    // from k.
    EXPECT_EQ(p[1]->FDataType, kdbSmallInt);
    EXPECT_EQ(p[2]->FDataType, kdbInteger);
    EXPECT_TRUE(p[0]->FIsNull);
  }

  // One prepared statement, run again with other values.
  TKDBExprParser parser;
  TKDBExprVerifier verifier;
  TKDBQueryManager query(parser, verifier);
  std::vector<TKDBExprToken*> p;
  query.ParseStatement("DELETE FROM items WHERE k = ?", 1, 1, shop.db->ProperDatabaseName(), &p);
  PrepareOtherStatement(query, *shop.db);
  // The second 2 finds its row already deleted, so its count is 0. That also shows that the count
  // starts afresh with each run instead of adding up.
  const std::pair<int32_t, int32_t> runs[] = {{104, 1}, {2, 1}, {2, 0}};  // value, rows deleted
  for (auto [k, rows] : runs) {
    // The prepare step has typed the parameter as INTEGER after k, so four bytes can be written
    // into its data directly. The statement is neither parsed nor prepared again between the runs.
    PutI32(p[0]->Data(), k);
    p[0]->FIsNull = false;
    ExecuteOtherStatement(query, *shop.db);
    EXPECT_EQ(query.FRowsAffected, rows) << k;
  }
  EXPECT_EQ(shop.Column("0"), (Strings{"1", "3", "4", "5", "6", "7", "8", "9", "10"}));
}

// The default interval is what two data buffers hold: here three records,
// so a failure on the fourth row keeps the first three.
TEST(ChangeStatements, TheDefaultCommitIntervalFollowsTheDataBufferSize) {
  ItemShop shop;
  // This cursor is opened only to learn the record size, from which the buffer limits below are
  // computed, and is closed before the statements run.
  TKDBCursor c(*shop.db);
  c.SetTableName("items");
  c.OpenCursor();
  const int32_t size = c.PhysicalRecordSize();
  c.CloseCursor();
  shop.engine.MaxDataBufferSize = size * 3 / 2;
  EXPECT_NE(shop.ErrorOf("UPDATE items SET qty = CAST(txt AS INTEGER) * 10000"), "");
  // 10000, 20000 and 30000 fill one interval of three and are committed; the failure on k = 4
  // comes after that and has nothing else to take back.
  EXPECT_EQ(shop.Column("2"), (Strings{"10000", "20000", "30000", "40", "50", "60", "70", "80", "90", "100"}));
  // A record longer than two data buffers gives an interval of 0: no
  // intermediate commit.
  shop.engine.MaxDataBufferSize = size / 4;
  EXPECT_EQ(shop.Run("UPDATE items SET name = 'z'"), 10);
  EXPECT_EQ(shop.Column("1")[9], "z");
}

TEST(ChangeStatements, TablesOfOtherFoldersAndOfTheMemoryDatabase) {
  StatementShop shop;
  kdbtest::TempDir other;
  const std::string t = "\"" + other.Path() + "/away\"";
  shop.Run("CREATE TABLE " + t + " (a INTEGER)");
  EXPECT_EQ(shop.Run("INSERT INTO " + t + " VALUES (7)"), 1);
  EXPECT_EQ(shop.Run("UPDATE " + t + " SET a = a + 1"), 1);
  EXPECT_TRUE(std::filesystem::exists(other.File("away.dat")));
  // The table was made in the folder named by the quoted path, so the shop's own database must not
  // list it.
  EXPECT_FALSE(shop.db->TableExists("away", false, false));
  shop.Run("DROP TABLE " + t);
  EXPECT_FALSE(std::filesystem::exists(other.File("away.dat")));

  // In SQL the name reads Memory\kept; the doubled backslash is C++ escaping.
  shop.Run("CREATE TABLE Memory\\kept (a INTEGER)");
  EXPECT_EQ(shop.Run("INSERT INTO Memory\\kept VALUES (1)"), 1);
  EXPECT_EQ(shop.Run("DELETE FROM Memory\\kept"), 1);
  EXPECT_FALSE(shop.db->TableExists("kept", false, false));
}

}  // namespace
}  // namespace kdb

namespace kdb {
namespace {

// The statement's events as a statement manager would carry them.
class Events : public TKDBStatementHandle {
 public:
  // The overrides do nothing because RunWith parses and executes the statement itself. It passes
  // this object along only for the callbacks a test has set on it.
  void Reset() override {}
  void SetWantLiveResult(bool) override {}
  bool WantLiveResult() const override { return true; }
  void SetMaxNumOfRows(std::int32_t) override {}
  void PrepareStatement(const std::string&, std::int32_t, std::int32_t) override {}
  std::string ExecuteStatement(TKDBCursor*&, std::uint16_t, const std::uint8_t* const*, const std::uint8_t*,
                               bool) override {
    return {};
  }
  void SaveResultToTable(const std::string&, const std::string&) override {}
  std::int32_t GetLocaleID() const override { return 0; }
};

// Parses and executes without a prepare step. That is enough for the single-table and maintenance
// statements here, but a joined statement throws, as a test further down expects. The result is
// the row count the query holds after the run.
int32_t RunWith(StatementShop& shop, const std::string& sql, Events& events) {
  TKDBExprParser parser;
  TKDBExprVerifier verifier;
  TKDBQueryManager query(parser, verifier);
  query.ParseStatement(sql, 1, 1, shop.db->ProperDatabaseName());
  ExecuteOtherStatement(query, *shop.db, &events);
  return query.FRowsAffected;
}

TEST(StatementEvents, AbortedChangesGoBackToTheLastIntermediateCommit) {
  struct Case {
    const char* sql;
    int32_t rows;
    Strings qty;
  } cases[] = {
      {"UPDATE items SET qty = 0", 0, {"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}},
      {"UPDATE items SET qty = 0 COMMIT INTERVAL 2", 4, {"0", "0", "0", "0", "50", "60", "70", "80", "90", "100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ItemShop shop;
    Events events;
    std::vector<int32_t> seen;
    // At 50 percent five of the ten rows are written. Without an interval all five go back and the
    // count is 0; with an interval of 2, rows 1 to 4 are committed, only row 5 goes back, and the
    // count is 4.
    events.OnAbortProgress = [&](int32_t percent, bool& abort) {
      seen.push_back(percent);
      abort = percent >= 50;  // before the sixth of ten rows
    };
    EXPECT_EQ(RunWith(shop, c.sql, events), c.rows);
    // No further report may follow the one that asked for the stop.
    EXPECT_EQ(seen.back(), 50);
    EXPECT_EQ(shop.Column("2"), c.qty);
    EXPECT_FALSE(shop.db->InTransaction());
  }
  ItemShop shop;
  Events events;
  std::vector<int32_t> seen;
  // This callback leaves the abort flag alone, so the statement runs to its end and its last
  // report is 100.
  events.OnAbortProgress = [&](int32_t percent, bool&) { seen.push_back(percent); };
  EXPECT_EQ(RunWith(shop, "DELETE FROM items WHERE k > 5", events), 5);
  EXPECT_EQ(seen.back(), 100);
}

TEST(StatementEvents, MaintenanceReportsThroughTheStatementsEvents) {
  ItemShop shop;
  Events events;
  std::vector<int32_t> progress;
  std::vector<std::string> steps;
  std::vector<uint8_t> causes;
  events.OnProgress = [&](int32_t percent) { progress.push_back(percent); };
  events.OnSteppedProgress = [&](const std::string& step, int32_t) { steps.push_back(step); };
  // Setting cont to false refuses to go on after the reported loss, which turns the report into an
  // error of the statement.
  events.OnDataLost = [&](uint8_t cause, const std::string&, bool& cont, bool&) {
    causes.push_back(cause);
    cont = false;
  };
  EXPECT_EQ(RunWith(shop, "EXPORT TABLE items TO \"" + shop.dir.File("items.txt") + "\"", events), 10);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  RunWith(shop, "VERIFY TABLE items", events);
  EXPECT_FALSE(steps.empty());

  // A refused key violation fails the statement; the rows stay.
  shop.Run("UPDATE items SET name = 'same' WHERE k <= 2");
  const int code = kdbtest::EngineCodeOf([&] { RunWith(shop, "CREATE UNIQUE INDEX ByName ON items (name)", events); });
  EXPECT_EQ(code, kErrKeyViolation);
  // One entry means that nothing more was reported after the refusal.
  EXPECT_EQ(causes, std::vector<uint8_t>{1});
  EXPECT_EQ(shop.Rows("items").size(), 10u);
}


// items joined to "moves": k 2 and 5 once, k 3 twice (record order -1 then
// 7), k 42 matches nothing; label NULL on k 5.
struct MoveShop : ItemShop {
  MoveShop() {
    // Without a primary key the table can hold k 3 twice, which the joined tests need for a row
    // that is met more than once.
    Run("CREATE TABLE moves (k INTEGER, delta INTEGER, label VARCHAR(10))");
    Run("INSERT INTO moves VALUES (2, 5, 'a')");
    Run("INSERT INTO moves VALUES (3, -1, 'b')");
    Run("INSERT INTO moves VALUES (3, 7, 'c')");
    Run("INSERT INTO moves VALUES (5, 9, NULL)");
    Run("INSERT INTO moves VALUES (42, 1, 'z')");
  }
};

TEST(JoinedChanges, UpdateFromJoinsWritesEachCombinationsValues) {
  struct Case {
    const char* sql;
    // Counts written combinations, not distinct rows. In the first case k 2 and 5 match once and k
    // 3 twice, giving 4; k 3 first gets 'b' and -1, then 'c' and 7. In the LEFT OUTER case k 1 to
    // 4 give 1 + 1 + 2 + 1 = 5.
    int32_t rows;
    // In the self-join k 8 takes n9 and k 9 takes n10, while k 10 has no successor and keeps its
    // name. In the second case only the deltas 5 and -1 are below 6, so 20 becomes 25 and 30
    // becomes 29.
    Strings names, qty;
  } cases[] = {
      // A row met twice is written twice: the last combination's values stay.
      {"UPDATE items SET name = m.label, qty = m.delta FROM items JOIN moves m ON m.k = items.k", 4,
       {"n1", "a", "c", "n4", "NULL", "n6", "n7", "n8", "n9", "n10"},
       {"10", "5", "7", "40", "9", "60", "70", "80", "90", "100"}},
      // WHERE on the joined table, the target's own columns in the values
      // (as they were before the statement).
      {"UPDATE items x SET qty = x.qty + m.delta FROM items x INNER JOIN moves m ON x.k = m.k WHERE m.delta < 6", 2,
       {"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10"},
       {"10", "25", "29", "40", "50", "60", "70", "80", "90", "100"}},
      // An outer join gives NULL where nothing matches; the WHERE on the
      // target limits the rows.
      {"UPDATE items SET name = m.label FROM items LEFT OUTER JOIN moves m ON m.k = items.k WHERE items.k <= 4", 5,
       {"NULL", "a", "c", "NULL", "n5", "n6", "n7", "n8", "n9", "n10"},
       {"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}},
      // A WHERE comparison of the two tables joins them.
      {"UPDATE items SET qty = 0 FROM items, moves m WHERE m.k = items.k AND m.label > 'b'", 1,
       {"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10"},
       {"10", "20", "0", "40", "50", "60", "70", "80", "90", "100"}},
      {"UPDATE items SET name = nxt.name FROM items JOIN items nxt ON nxt.k = items.k + 1 WHERE items.k > 7", 2,
       {"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n9", "n10", "n10"},
       {"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}},
      {"UPDATE items SET qty = 0 FROM items JOIN moves m ON m.k = items.k WHERE m.k > 100", 0,
       {"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10"},
       {"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    MoveShop shop;
    EXPECT_EQ(shop.Execute(c.sql), c.rows);
    EXPECT_EQ(shop.Column("1"), c.names);
    EXPECT_EQ(shop.Column("2"), c.qty);
    // The joined table is only read, so its five rows must still be there.
    EXPECT_EQ(shop.Rows("moves").size(), 5u);
    EXPECT_FALSE(shop.db->InTransaction());
  }
}

TEST(JoinedChanges, DeleteWithJoinsRemovesEachQualifyingRowOnce) {
  struct Case {
    const char* sql;
    // Unlike the UPDATE cases, this counts distinct rows: k 3 matches two rows of moves but can be
    // deleted only once, so the first case gives 3 and not 4.
    int32_t rows;
    Strings keys;
  } cases[] = {
      {"DELETE FROM items JOIN moves m ON m.k = items.k", 3, {"1", "4", "6", "7", "8", "9", "10"}},
      {"DELETE FROM items i JOIN moves m ON m.k = i.k WHERE m.label = 'c'", 1,
       {"1", "2", "4", "5", "6", "7", "8", "9", "10"}},
      // The rows without a match.
      {"DELETE FROM items LEFT OUTER JOIN moves m ON m.k = items.k WHERE m.k IS NULL", 7, {"2", "3", "5"}},
      {"DELETE FROM items, moves m WHERE m.k = items.k AND m.delta < 0", 1,
       {"1", "2", "4", "5", "6", "7", "8", "9", "10"}},
      // Joined to itself: the rows that have a successor.
      {"DELETE FROM items JOIN items nxt ON nxt.k = items.k + 1", 9, {"10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    MoveShop shop;
    EXPECT_EQ(shop.Execute(c.sql), c.rows);
    EXPECT_EQ(shop.Column("0"), c.keys);
    EXPECT_EQ(shop.Rows("moves").size(), 5u);
  }
}

TEST(JoinedChanges, RefusalsAndFailures) {
  MoveShop shop;
  EXPECT_EQ(shop.ExecuteErrorOf("DELETE FROM items RIGHT OUTER JOIN moves m ON m.k = items.k"),
            "11949: moves table cannot be the target of a RIGHT OUTER JOIN in DELETE SQL statement");
  EXPECT_EQ(shop.ExecuteErrorOf("UPDATE items SET m.delta = 0 FROM items JOIN moves m ON m.k = items.k"),
            "11949: Only columns from the table being updated can be assigned a value in UPDATE SQL statement");
  // Run without being prepared, the joined tables are not open.
  Events events;
  EXPECT_THROW(RunWith(shop, "DELETE FROM items JOIN moves m ON m.k = items.k", events), std::exception);
  EXPECT_EQ(shop.Rows("items").size(), 10u);
  // k 5 takes 36000, out of the SMALLINT range, after k 2 and 3 were
  // written: the statement's own transaction takes them back.
  EXPECT_EQ(shop.ExecuteErrorOf("UPDATE items SET qty = m.delta * 4000 FROM items JOIN moves m ON m.k = items.k"),
            "11950: Internal error: type mismatch between column qty and constant value 36000 in UPDATE statement");
  // Before k 5 failed, k 2 had been given 20000 and k 3 first -4000, then 28000. Each of these
  // fits a SMALLINT, so only the rollback can explain the old values.
  EXPECT_EQ(shop.Column("2"), (Strings{"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}));
  EXPECT_FALSE(shop.db->InTransaction());
  // Inside the caller's transaction, the rows written before the failure go
  // with its ROLLBACK.
  shop.Execute("START TRANSACTION");
  // Only k 2 has delta 5. With it gone, the UPDATE below first writes k 3 and then fails on k 5,
  // so the ROLLBACK has both a deletion and changed values to undo.
  EXPECT_EQ(shop.Execute("DELETE FROM items JOIN moves m ON m.k = items.k WHERE m.delta = 5"), 1);
  EXPECT_NE(shop.ExecuteErrorOf("UPDATE items SET qty = m.delta * 4000 FROM items JOIN moves m ON m.k = items.k "
                                "COMMIT INTERVAL 1"),
            "");
  EXPECT_TRUE(shop.db->InTransaction());
  shop.Execute("ROLLBACK");
  EXPECT_EQ(shop.Column("0"), (Strings{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  EXPECT_EQ(shop.Column("2"), (Strings{"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}));
}

// A prepared joined statement run again sees the rows as they are then.
TEST(JoinedChanges, APreparedStatementRunsAgain) {
  MoveShop shop;
  // Declared after shop, so the handle is destroyed before the database it was made for.
  std::unique_ptr<TKDBStatementHandle> s = StatementFactory()(*shop.db);
  s->PrepareStatement("UPDATE items SET qty = qty + 1 FROM items JOIN moves m ON m.k = items.k WHERE m.delta > 0",
                      1, 1);
  TKDBCursor* result = nullptr;
  s->ExecuteStatement(result, 0, nullptr, nullptr, false);
  EXPECT_EQ(s->RowsAffected, 3);
  // The first run raised k 2, 3 and 5, whose deltas are above 0. Without the row for k 2 the
  // second run reaches only k 3 and 5, so those end at +2 and k 2 at +1.
  shop.Execute("DELETE FROM moves WHERE k = 2");
  s->ExecuteStatement(result, 0, nullptr, nullptr, false);
  EXPECT_EQ(s->RowsAffected, 2);
  EXPECT_EQ(shop.Column("2"), (Strings{"10", "21", "32", "40", "52", "60", "70", "80", "90", "100"}));
}


// Stopped through progress before the third of four combinations' changes:
// what the last intermediate commit kept stays.
TEST(JoinedChanges, AStopGoesBackToTheLastIntermediateCommit) {
  struct Case {
    const char* sql;
    int32_t rows;
    Strings qty;
  } cases[] = {
      {"UPDATE items SET qty = 0 FROM items JOIN moves m ON m.k = items.k", 0,
       {"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}},
      {"UPDATE items SET qty = 0 FROM items JOIN moves m ON m.k = items.k COMMIT INTERVAL 2", 2,
       {"10", "0", "0", "40", "50", "60", "70", "80", "90", "100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    MoveShop shop;
    std::unique_ptr<TKDBStatementHandle> s = StatementFactory()(*shop.db);
    std::vector<int32_t> seen;
    // Two of the four combinations are done at 50 percent: k 2 and the first match of k 3. An
    // interval of 2 has just committed them, so both stay at 0; without an interval they go back.
    s->OnAbortProgress = [&](int32_t percent, bool& abort) {
      seen.push_back(percent);
      abort = percent >= 50;
    };
    s->PrepareStatement(c.sql, 1, 1);
    TKDBCursor* result = nullptr;
    s->ExecuteStatement(result, 0, nullptr, nullptr, false);
    EXPECT_EQ(s->RowsAffected, c.rows);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 50);
    EXPECT_EQ(shop.Column("2"), c.qty);
    EXPECT_FALSE(shop.db->InTransaction());
  }
}

}  // namespace
}  // namespace kdb
