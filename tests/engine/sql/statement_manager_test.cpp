#include <gtest/gtest.h>

#include <array>

#include "engine/lib/kdb_errors.h"
#include "engine/sql/kdb_statement_manager.h"
#include "tests/engine/sql/sql_shop.h"

namespace kdbtest {
namespace {

// Parameter values in the engine form: 768-byte definitions and one buffer
// holding each value behind its null byte.
struct Params {
  std::vector<std::array<uint8_t, 768>> defs;
  std::vector<uint8_t> buffer;
  void AddInt(std::optional<int32_t> v) {
    std::array<uint8_t, 768> d{};
    d[164] = kdb::kdbInteger;
    kdb::PutI16(d.data() + 169, 4);
    kdb::PutI16(d.data() + 172, int32_t(buffer.size()));
    defs.push_back(d);
    buffer.push_back(v ? 1 : 0);
    uint8_t b[4] = {0x55, 0x55, 0x55, 0x55};  // junk behind a NULL
    if (v) kdb::PutLEInt32(b, *v);
    buffer.insert(buffer.end(), b, b + 4);
  }
  std::vector<const uint8_t*> Pointers() const {
    std::vector<const uint8_t*> p;
    for (auto& d : defs) p.push_back(d.data());
    return p;
  }
};

Rows RunWith(kdb::TKDBStatementHandle& s, const Params& p) {
  kdb::TKDBCursor* r = nullptr;
  const auto pointers = p.Pointers();
  s.ExecuteStatement(r, uint16_t(p.defs.size()), pointers.data(), p.buffer.data(), false);
  return RowsOf(*r);
}

TEST(StatementManager, ParametersBindInOrderAndExtraOnesAreIgnored) {
  SqlShop shop;
  kdb::TKDBStatementHandle& s = shop.Prepare("SELECT Name FROM cust WHERE ID >= ? AND ID <= ?");
  EXPECT_EQ(static_cast<kdb::TKDBStatementManager&>(s).ParametersCount(), 2);
  Params p;
  p.AddInt(2);
  p.AddInt(3);
  p.AddInt(1);  // a third value the statement has no marker for
  EXPECT_EQ(RunWith(s, p), (Rows{{"Baker"}, {"Clark"}}));
  // One value: the second marker keeps the value it had.
  Params first;
  first.AddInt(1);
  EXPECT_EQ(RunWith(s, first), (Rows{{"Adams"}, {"Baker"}, {"Clark"}}));
  // A NULL value binds as NULL whatever bytes follow its null byte: under
  // the engine's rules ID >= NULL holds for no row.
  Params nulls;
  nulls.AddInt(std::nullopt);
  nulls.AddInt(4);
  EXPECT_EQ(RunWith(s, nulls), Rows{});
}

TEST(StatementManager, LiveRequestAndRowLimitReachOnlyASelect) {
  SqlShop shop;
  auto& live = static_cast<kdb::TKDBStatementManager&>(shop.Prepare("SELECT Name FROM cust", true, 2));
  EXPECT_TRUE(live.QueryManager()->FWantLiveResult);
  EXPECT_EQ(live.QueryManager()->FMaxNumOfRows, 2);
  auto& select = static_cast<kdb::TKDBStatementManager&>(shop.Prepare("SELECT Name FROM cust", false, 2));
  EXPECT_FALSE(select.QueryManager()->FWantLiveResult);
  select.SetMaxNumOfRows(1);
  EXPECT_EQ(select.QueryManager()->FMaxNumOfRows, 1);
  EXPECT_EQ(RowsOf(*shop.Execute(select)), (Rows{{"Adams"}}));

  auto& other = static_cast<kdb::TKDBStatementManager&>(shop.Prepare("DELETE FROM cust", false, 2));
  EXPECT_TRUE(other.QueryManager()->FWantLiveResult);
  EXPECT_EQ(other.QueryManager()->FMaxNumOfRows, -1);
  EXPECT_EQ(other.StatementType, 4);
}

TEST(StatementManager, PlanTextOnlyWhenAskedAndTriggerAfterEachExecution) {
  SqlShop shop;
  std::vector<std::string> seen;
  shop.engine.OnSQLTrigger = [&](kdb::TKDBSessionManager*, kdb::TKDBDatabaseManager* db, uint8_t type,
                                 const std::string& sql, double, int32_t rows) {
    seen.push_back(db->Name() + "|" + std::to_string(type) + "|" + sql + "|" + std::to_string(rows));
  };
  kdb::TKDBStatementHandle& s = shop.Prepare("SELECT Name FROM cust WHERE City = 'Oslo'");
  std::string plan = "untouched";
  shop.Execute(s, nullptr);
  kdb::TKDBCursor* r = nullptr;
  EXPECT_EQ(s.ExecuteStatement(r, 0, nullptr, nullptr, false), "");
  shop.Execute(s, &plan);
  EXPECT_NE(plan.find("SQL statement (Executed with 4.47 Build 1)"), std::string::npos);
  EXPECT_EQ(seen, std::vector<std::string>(3, "shop|1|SELECT Name FROM cust WHERE City = 'Oslo'|2"));
}

TEST(StatementManager, OtherKindsRunAndCountTheirRows) {
  SqlShop shop;
  const Rows before = shop.Select("SELECT Name FROM cust WHERE ID <> 1");
  kdb::TKDBStatementHandle& s = shop.Prepare("DELETE FROM cust WHERE ID = 1");
  EXPECT_EQ(shop.Execute(s), nullptr);
  EXPECT_EQ(s.RowsAffected, 1);
  EXPECT_EQ(shop.Select("SELECT Name FROM cust"), before);
}

TEST(StatementManager, ParseErrorsPointIntoTheCallersText) {
  SqlShop shop;
  auto statement = kdb::StatementFactory()(*shop.db);
  try {
    statement->PrepareStatement("SELECT Name\nFROM cust WHERE Nope = 1", 3, 5);
    FAIL() << "no error";
  } catch (const kdb::EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kdb::kErrSQLParse);
    EXPECT_EQ(e.ErrorLine(), 4);
    EXPECT_EQ(e.ErrorColumn(), 17);
  }
  // The statement stays usable for a new text.
  statement->PrepareStatement("SELECT Name FROM cust WHERE ID = 2", 1, 1);
  EXPECT_EQ(RowsOf(*shop.Execute(*statement)), (Rows{{"Baker"}}));
}

}  // namespace
}  // namespace kdbtest

namespace kdbtest {
namespace {

// Progress follows the driving table's rows in steps of the session's
// progress percentage; a handler that asks to stop ends the run with the
// rows made so far.
TEST(StatementManager, ProgressStepsAndAbort) {
  SqlShop shop;
  kdb::TKDBStatementHandle& s = shop.Prepare("SELECT OID FROM ord");
  std::vector<int32_t> seen;
  s.OnProgress = [&](int32_t percent) { seen.push_back(percent); };
  EXPECT_EQ(RowsOf(*shop.Execute(s)).size(), 5u);
  EXPECT_EQ(seen, (std::vector<int32_t>{20, 40, 60, 80, 100}));

  seen.clear();
  s.OnAbortProgress = [&](int32_t percent, bool& abort) {
    seen.push_back(percent);
    abort = percent >= 60;
  };
  EXPECT_EQ(RowsOf(*shop.Execute(s)), (Rows{{"10"}, {"11"}}));
  EXPECT_EQ(seen, (std::vector<int32_t>{20, 40, 60}));

  // Grouping reports the same way; a stop keeps the groups made so far.
  kdb::TKDBStatementHandle& grouped = shop.Prepare("SELECT OID, COUNT(*) FROM ord GROUP BY OID");
  seen.clear();
  grouped.OnProgress = [&](int32_t percent) { seen.push_back(percent); };
  EXPECT_EQ(RowsOf(*shop.Execute(grouped)).size(), 5u);
  EXPECT_EQ(seen, (std::vector<int32_t>{20, 40, 60, 80, 100}));
  grouped.OnAbortProgress = [&](int32_t percent, bool& abort) { abort = percent >= 60; };
  EXPECT_EQ(RowsOf(*shop.Execute(grouped)), (Rows{{"10", "1"}, {"11", "1"}}));
}

}  // namespace
}  // namespace kdbtest

namespace kdbtest {
namespace {

// Statements kept by their database (as the query component keeps them) go
// with the session, results and source tables in other databases included.
TEST(StatementManager, SessionEndFreesStatementsItKeeps) {
  SqlShop shop;
  shop.Execute(shop.Prepare("SELECT Name, City INTO \"Memory\\Copy\" FROM cust"));
  shop.statements.clear();  // an INTO table stays its statement's, exclusively, while it lives
  for (const char* sql : {"SELECT c.Name FROM \"Memory\\Copy\" c JOIN cust k ON k.Name = c.Name",
                          "SELECT * FROM cust WHERE ID > 1", "SELECT ID INTO Kept FROM cust"}) {
    kdb::TKDBStatementHandle* s = shop.db->AddStatementManager(kdb::StatementFactory()(*shop.db));
    s->SetWantLiveResult(true);
    s->PrepareStatement(sql, 1, 1);
    kdb::TKDBCursor* r = nullptr;
    s->ExecuteStatement(r, 0, nullptr, nullptr, false);
    ASSERT_NE(r, nullptr);
  }
  shop.statements.clear();
  shop.session.reset();
  SUCCEED();
}

}  // namespace
}  // namespace kdbtest
