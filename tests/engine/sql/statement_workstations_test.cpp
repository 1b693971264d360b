// Data-changing statements from several processes on one data folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "tests/engine/sql/statement_shop.h"

namespace kdb {
namespace {

// The other workstation: this binary again, with its own engine and session
// on the folder. Each input line is a statement, answered "@ok <rows>" or
// "@fail <code>"; the line "vanish" ends the process at once, with whatever
// it holds open and uncommitted.
void RunSqlWorkstation(const std::string& folder) {
  TKDBEngineManager engine;
  engine.Initialize("kdb.lck");
  engine.ReadLockTimeout = engine.WriteLockTimeout = engine.TransLockTimeout = 20;
  InstallSQLServices();
  auto session = std::make_unique<TKDBSessionManager>(engine);
  // Up to 10 s of lock waits: these tests guard lost changes and name
  // clashes between workstations, not how long a loaded machine makes a
  // reader wait.
  session->SetLockRetries(250);
  session->SetLockWait(40);
  TKDBDatabaseManager* db = session->OpenDatabase("shop", folder, false);
  std::string line;
  std::unique_ptr<TKDBCursor> held;
  while (std::getline(std::cin, line)) {
    if (line == "vanish") ::_exit(0);
    // "hold <table>" keeps a cursor on the table open; "release" closes it.
    if (line.rfind("hold ", 0) == 0 || line == "release") {
      const int code = kdbtest::EngineCodeOf([&] {
        held.reset();
        if (line == "release") return;
        held = std::make_unique<TKDBCursor>(*db);
        held->SetTableName(line.substr(5));
        held->OpenCursor();
      });
      std::cout << (code ? "@fail " + std::to_string(code) : std::string("@ok 0")) << std::endl;
      continue;
    }
    int32_t rows = 0;
    const int code = kdbtest::EngineCodeOf([&] {
      std::unique_ptr<TKDBStatementHandle> statement = StatementFactory()(*db);
      statement->PrepareStatement(line, 1, 1);
      TKDBCursor* result = nullptr;
      statement->ExecuteStatement(result, 0, nullptr, nullptr, false);
      rows = statement->RowsAffected;
    });
    std::cout << (code ? "@fail " + std::to_string(code) : "@ok " + std::to_string(rows)) << std::endl;
  }
  held.reset();
  session.reset();
}

// The child starts its loop once every static object of the program is
// made (the SQL layer's tables among them), from the test run's set-up;
// the test framework's own lines before it are passed over by the parent.
class SqlWorkstationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    kdbtest::RunRoleIfStartedAs("--kdb-sql-workstation", RunSqlWorkstation);
  }
};

const auto* const sqlWorkstationEnvironment = ::testing::AddGlobalTestEnvironment(new SqlWorkstationEnvironment);

// The first row of a result.
std::vector<uint8_t> FirstRow(TKDBCursor& c) {
  std::vector<uint8_t> rec(c.RecordSize());
  c.SetToBegin();
  if (c.GetNextRecord(rec.data()) != 0) ADD_FAILURE() << "no row";
  return rec;
}

class Workstation : public kdbtest::ScriptedChild {
 public:
  explicit Workstation(const std::string& folder) : ScriptedChild("--kdb-sql-workstation", folder) {}
  std::string Receive() {
    for (;;) {
      const std::string line = ScriptedChild::Receive();
      if (line == "broken") return line;
      if (!line.empty() && line[0] == '@') return line.substr(1);
    }
  }
  std::string Command(const std::string& line) {
    Send(line);
    return Receive();
  }
};

TEST(StatementWorkstations, ConcurrentUpdatesLoseNoIncrement) {
  kdbtest::StatementShop shop;
  shop.Run("CREATE TABLE counters (k INTEGER, n INTEGER, PRIMARY KEY (k))");
  for (int k = 1; k <= 5; ++k) shop.Run("INSERT INTO counters VALUES (" + std::to_string(k) + ", 0)");
  shop.db->Reset(true);

  constexpr int kRounds = 15;
  Workstation a(shop.dir.Path()), b(shop.dir.Path());
  for (int i = 0; i < kRounds; ++i) {
    // Both set going before either answer is read.
    a.Send("UPDATE counters SET n = n + 1");
    b.Send(i % 3 == 0 ? "UPDATE counters SET n = n + 1 WHERE k > 0 COMMIT INTERVAL 2"
                      : "UPDATE counters SET n = n + 1");
    EXPECT_EQ(a.Receive(), "ok 5");
    EXPECT_EQ(b.Receive(), "ok 5");
  }
  const std::string n = std::to_string(2 * kRounds);
  EXPECT_EQ(shop.Rows("counters"), (std::vector<std::string>{"1|" + n, "2|" + n, "3|" + n, "4|" + n, "5|" + n}));
}

// A joined UPDATE reads the values it writes inside its own transaction:
// two workstations adding through a join lose nothing.
TEST(StatementWorkstations, ConcurrentJoinedUpdatesLoseNoIncrement) {
  kdbtest::StatementShop shop;
  shop.Run("CREATE TABLE counters (k INTEGER, n INTEGER, PRIMARY KEY (k))");
  shop.Run("CREATE TABLE steps (k INTEGER, step INTEGER)");
  for (int k = 1; k <= 5; ++k) {
    shop.Run("INSERT INTO counters VALUES (" + std::to_string(k) + ", 0)");
    shop.Run("INSERT INTO steps VALUES (" + std::to_string(k) + ", " + std::to_string(k) + ")");
  }
  shop.db->Reset(true);

  constexpr int kRounds = 15;
  const std::string sql = "UPDATE counters SET n = counters.n + s.step FROM counters JOIN steps s ON s.k = counters.k";
  Workstation a(shop.dir.Path()), b(shop.dir.Path());
  for (int i = 0; i < kRounds; ++i) {
    a.Send(sql);
    b.Send(i % 3 == 0 ? sql + " COMMIT INTERVAL 2" : sql);
    EXPECT_EQ(a.Receive(), "ok 5");
    EXPECT_EQ(b.Receive(), "ok 5");
  }
  std::vector<std::string> expected;
  for (int k = 1; k <= 5; ++k) expected.push_back(std::to_string(k) + "|" + std::to_string(2 * kRounds * k));
  EXPECT_EQ(shop.Rows("counters"), expected);
}

TEST(StatementWorkstations, AWorkstationGoneInsideItsTransactionLeavesNothingBehind) {
  kdbtest::StatementShop shop;
  shop.Run("CREATE TABLE counters (k INTEGER, n INTEGER, PRIMARY KEY (k))");
  for (int k = 1; k <= 5; ++k) shop.Run("INSERT INTO counters VALUES (" + std::to_string(k) + ", 0)");
  shop.db->Reset(true);
  {
    Workstation gone(shop.dir.Path());
    EXPECT_EQ(gone.Command("START TRANSACTION"), "ok 0");
    EXPECT_EQ(gone.Command("UPDATE counters SET n = 99 COMMIT INTERVAL 2"), "ok 5");
    EXPECT_EQ(gone.Command("DELETE FROM counters WHERE k = 1"), "ok 1");
    gone.Send("vanish");
  }
  // Its changes are gone and its locks too: another workstation changes
  // the table at once.
  Workstation next(shop.dir.Path());
  EXPECT_EQ(next.Command("UPDATE counters SET n = n + 1 WHERE k <= 2"), "ok 2");
  EXPECT_EQ(shop.Rows("counters"), (std::vector<std::string>{"1|1", "2|1", "3|0", "4|0", "5|0"}));
}

// DROP TABLE and RENAME TABLE need the table to themselves, as every other
// statement that changes a table's files does: while another workstation
// (or another session of this program) has it open they are refused with
// 11013 and the table stays whole and in use; once it is closed they run.
TEST(StatementWorkstations, DropAndRenameRefuseATableOpenElsewhere) {
  const std::vector<std::string> statements = {"DROP TABLE counters", "RENAME TABLE counters TO tallies"};
  for (const std::string& sql : statements) {
    for (const bool sameProgram : {false, true}) {
      SCOPED_TRACE(sql + (sameProgram ? ", another session of this program" : ", another workstation"));
      kdbtest::StatementShop shop;
      shop.Run("CREATE TABLE counters (k INTEGER, n INTEGER, PRIMARY KEY (k))");
      shop.Run("INSERT INTO counters VALUES (1, 0)");
      shop.db->Reset(true);
      const auto present = [&](const std::string& name) {
        return std::filesystem::exists(shop.dir.File(name + ".dat"));
      };
      std::unique_ptr<Workstation> other;
      std::unique_ptr<TKDBSessionManager> session;
      std::unique_ptr<TKDBCursor> open;
      if (sameProgram) {
        session = std::make_unique<TKDBSessionManager>(shop.engine);
        open = std::make_unique<TKDBCursor>(*session->OpenDatabase("shop", shop.dir.Path(), false));
        open->SetTableName("counters");
        open->OpenCursor();
      } else {
        other = std::make_unique<Workstation>(shop.dir.Path());
        ASSERT_EQ(other->Command("hold counters"), "ok 0");
      }
      EXPECT_EQ(shop.ErrorOf(sql).substr(0, 6), "11013:");
      EXPECT_TRUE(present("counters"));
      EXPECT_FALSE(present("tallies"));
      if (other) EXPECT_EQ(other->Command("INSERT INTO counters VALUES (2, 0)"), "ok 1");
      EXPECT_EQ(shop.Rows("counters").size(), other ? 2u : 1u);
      open.reset();
      session.reset();
      if (other) EXPECT_EQ(other->Command("release"), "ok 0");
      EXPECT_EQ(shop.ErrorOf(sql), "");
      EXPECT_FALSE(present("counters"));
      EXPECT_EQ(present("tallies"), sql.rfind("RENAME", 0) == 0);
    }
  }
}

// Result tables of workstations running at once never take one another's
// temporary names, though each of them keeps them in the same private folder.
TEST(StatementWorkstations, ResultTablesOfWorkstationsAtOnceNeverCollide) {
  kdbtest::StatementShop shop;
  shop.Run("CREATE TABLE counters (k INTEGER, n INTEGER, PRIMARY KEY (k))");
  for (int k = 1; k <= 5; ++k) shop.Run("INSERT INTO counters VALUES (" + std::to_string(k) + ", " + std::to_string(k % 2) + ")");
  shop.db->Reset(true);
  constexpr int kRounds = 40;
  std::vector<std::unique_ptr<Workstation>> stations;
  for (int i = 0; i < 4; ++i) stations.push_back(std::make_unique<Workstation>(shop.dir.Path()));
  for (int round = 0; round < kRounds; ++round) {
    for (auto& w : stations) w->Send("SELECT DISTINCT n FROM counters ORDER BY n DESC");
    for (auto& w : stations) {
      const std::string answer = w->Receive();
      EXPECT_EQ(answer.substr(0, 2), "ok") << "round " << round << ": " << answer;
    }
  }
}

// Another workstation's change shows in this one's next statement: a
// statement prepared once and run again, and one made afresh, while this
// workstation keeps the table open (as the program's forms do) and its
// results in memory.
TEST(StatementWorkstations, TheNextStatementSeesAnotherWorkstationsChange) {
  kdbtest::StatementShop shop;
  shop.Run("CREATE TABLE counters (k INTEGER, n INTEGER, PRIMARY KEY (k))");
  for (int k = 1; k <= 5; ++k) shop.Run("INSERT INTO counters VALUES (" + std::to_string(k) + ", 0)");
  TKDBCursor held(*shop.db);
  held.SetTableName("counters");
  held.OpenCursor();
  std::unique_ptr<TKDBStatementHandle> prepared = StatementFactory()(*shop.db);
  prepared->PrepareStatement("SELECT n FROM counters WHERE k = 3", 1, 1);
  const auto runPrepared = [&] {
    TKDBCursor* r = nullptr;
    prepared->ExecuteStatement(r, 0, nullptr, nullptr, false);
    return kdbtest::StatementShop::FieldText(*r, *r->FieldDefinition(1), FirstRow(*r).data());
  };
  const auto runFresh = [&](const std::string& sql) {
    std::unique_ptr<TKDBStatementHandle> s = StatementFactory()(*shop.db);
    s->PrepareStatement(sql, 1, 1);
    TKDBCursor* r = nullptr;
    s->ExecuteStatement(r, 0, nullptr, nullptr, false);
    return std::pair(r->RecordCount(), kdbtest::StatementShop::FieldText(*r, *r->FieldDefinition(1),
                                                                         FirstRow(*r).data()));
  };
  EXPECT_EQ(runPrepared(), "0");
  Workstation other(shop.dir.Path());
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(other.Command("UPDATE counters SET n = n + 1 WHERE k = 3"), "ok 1");
    EXPECT_EQ(runPrepared(), std::to_string(round));
    EXPECT_EQ(runFresh("SELECT n FROM counters WHERE k = 3").second, std::to_string(round));
    ASSERT_EQ(other.Command("INSERT INTO counters VALUES (" + std::to_string(100 + round) + ", 0)"), "ok 1");
    EXPECT_EQ(runFresh("SELECT COUNT(*) FROM counters").second, std::to_string(5 + round));
  }
  ASSERT_EQ(other.Command("DELETE FROM counters WHERE k = 3"), "ok 1");
  TKDBCursor* r = nullptr;
  prepared->ExecuteStatement(r, 0, nullptr, nullptr, false);
  EXPECT_EQ(r->RecordCount(), 0);
}

}  // namespace
}  // namespace kdb
