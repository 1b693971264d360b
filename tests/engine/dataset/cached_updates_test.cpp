// Cached updates through the table component: the dataset edits a private
// copy while the table stays as it was for everyone else; applying writes
// exactly the copy's changes, cancelling writes nothing, and a change that
// fails goes to the error handler, whose answer decides what happens.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"
#include "engine/lib/kdb_errors.h"
#include "tests/support/kdb_test_support.h"

namespace kdb {
namespace {

class CachedUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    module = new TComponent(nullptr);
    module->BeginLoading();
    engine = new TKDBEngine(module);
    engine->SetActive(true);
    for (const char* name : {"Shop", "Other"}) {
      auto* s = new TKDBSession(module);
      s->SetSessionName(name);
      s->SetLockRetryCount(2);
      s->SetLockWaitTime(5);
    }
    db = new TKDBDatabase(module);
    db->SetSessionName("Shop");
    db->SetDatabaseName("shop");
    for (int i = 0; i < module->ComponentCount(); ++i) module->Components(i)->Loaded();
    module->Loaded();
    db->SetDirectory(dir.Path());
    db->Open();
    table = Table("Shop");
    table->FieldDefs().Add("Num", ftInteger, 0, true);
    table->FieldDefs().Add("Name", ftString, 20);
    table->IndexDefs().Add("", "Num", SetOf(ixPrimary));
    table->IndexDefs().Add("ByName", "Name", SetOf(ixCaseInsensitive));
    table->CreateTable();
    table->Open();
    for (int n = 1; n <= 5; ++n) AppendRow(*table, n, "N" + std::to_string(n));
    table->First();
    other = Table("Other");
    other->Open();
  }
  void TearDown() override {
    delete module;
    FinalizeDefaultComponents();
  }
  // A table component on "orders" in the given session.
  TKDBTable* Table(const std::string& sessionName) {
    auto* t = new TKDBTable(module);
    t->SetSessionName(sessionName);
    if (sessionName == "Shop") t->SetDatabaseName("shop");
    else t->SetDatabaseName(dir.Path());
    t->SetTableName("orders");
    return t;
  }
  static void AppendRow(TKDBTable& t, int num, const std::string& name) {
    t.Append();
    t.FieldByName("Num").SetAsInteger(num);
    t.FieldByName("Name").SetAsString(name);
    t.Post();
  }
  static bool Find(TKDBTable& t, int num) { return t.Locate("Num", TKDBVariant::Integer(num), 0); }
  static void Rename(TKDBTable& t, int num, const std::string& name) {
    ASSERT_TRUE(Find(t, num));
    t.Edit();
    t.FieldByName("Name").SetAsString(name);
    t.Post();
  }
  static void Remove(TKDBTable& t, int num) {
    ASSERT_TRUE(Find(t, num));
    t.Delete();
  }
  // Num -> Name of every record the table shows.
  static std::map<int, std::string> Rows(TKDBTable& t) {
    std::map<int, std::string> out;
    for (t.First(); !t.Eof(); t.Next())
      out[t.FieldByName("Num").AsInteger()] = t.FieldByName("Name").AsString();
    return out;
  }
  // What another workstation sees now.
  std::map<int, std::string> OtherRows() {
    other->Refresh();
    return Rows(*other);
  }
  // The same changes in the copy each time: 2 renamed, 3 deleted, 9 added,
  // 10 added and deleted again.
  void ChangeTheCopy() {
    Rename(*table, 2, "X2");
    Remove(*table, 3);
    AppendRow(*table, 9, "N9");
    AppendRow(*table, 10, "N10");
    Remove(*table, 10);
  }

  kdbtest::TempDir dir;
  TComponent* module = nullptr;
  TKDBEngine* engine = nullptr;
  TKDBDatabase* db = nullptr;
  TKDBTable* table = nullptr;
  TKDBTable* other = nullptr;
  const std::map<int, std::string> original{{1, "N1"}, {2, "N2"}, {3, "N3"}, {4, "N4"}, {5, "N5"}};
};

TEST_F(CachedUpdates, ApplyWritesExactlyTheChangesOfTheCopy) {
  // A free slot at the front: the copy's slots are numbered unlike the
  // table's records.
  Remove(*table, 1);
  std::map<int, std::string> before = original;
  before.erase(1);
  table->BeginCachedUpdates();
  ASSERT_TRUE(table->CachingUpdates());
  ChangeTheCopy();
  const std::map<int, std::string> changed{{2, "X2"}, {4, "N4"}, {5, "N5"}, {9, "N9"}};
  EXPECT_EQ(Rows(*table), changed);
  EXPECT_EQ(OtherRows(), before) << "the table changed before the apply";

  table->ApplyCachedUpdates();
  EXPECT_FALSE(table->CachingUpdates());
  EXPECT_EQ(OtherRows(), changed);
  EXPECT_EQ(other->RecordCount(), 4);
  EXPECT_EQ(Rows(*table), changed);
  // The table works on as before: its own changes reach the other session.
  Rename(*table, 9, "Y9");
  EXPECT_EQ(OtherRows().at(9), "Y9");
}

TEST_F(CachedUpdates, CancelAndCloseWriteNothing) {
  const std::vector<std::pair<const char*, std::function<void(TKDBTable&)>>> endings = {
      {"cancel", [](TKDBTable& t) { t.CancelCachedUpdates(); }},
      {"close", [](TKDBTable& t) { t.Close(); t.Open(); }},
  };
  for (const auto& [name, end] : endings) {
    SCOPED_TRACE(name);
    table->BeginCachedUpdates();
    ChangeTheCopy();
    end(*table);
    EXPECT_FALSE(table->CachingUpdates());
    EXPECT_EQ(OtherRows(), original);
    EXPECT_EQ(Rows(*table), original);
  }
}

TEST_F(CachedUpdates, ASecondBeginKeepsTheCopyAndARangeComesBackAfterwards) {
  table->SetRange({TKDBVariant::Integer(2)}, {TKDBVariant::Integer(4)});
  table->BeginCachedUpdates();
  EXPECT_EQ(table->RecordCount(), 3) << "the copy holds the records the table showed";
  Rename(*table, 3, "X3");
  table->BeginCachedUpdates();
  ASSERT_TRUE(Find(*table, 3));
  EXPECT_EQ(table->FieldByName("Name").AsString(), "X3");
  table->CancelCachedUpdates();
  EXPECT_TRUE(table->Ranged());
  EXPECT_EQ(Rows(*table), (std::map<int, std::string>{{2, "N2"}, {3, "N3"}, {4, "N4"}}));
  table->CancelCachedUpdates();  // not caching: nothing happens
}

TEST_F(CachedUpdates, DeletingARecordChangedMeanwhileFailsAndTheHandlerDecides) {
  struct Case {
    const char* name;
    std::vector<TUpdateAction> answers;  // one per call; the last repeats
    int error;                           // expected engine error code, -1 for the silent abort
    bool restApplied;                    // the change after the failing one reached the table
  };
  const Case cases[] = {
      {"no handler", {}, kErrRecordChanged, false},
      {"fail", {uaFail}, kErrRecordChanged, false},
      {"abort", {uaAbort}, -1, false},
      {"skip", {uaSkip}, 0, true},
      {"retry, then skip", {uaRetry, uaSkip}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    SetUp();
    struct Call {
      TUpdateType type;
      std::string theirs;
      int code;
    };
    std::vector<Call> calls;
    if (!c.answers.empty())
      table->OnCachedUpdateError = [&](TKDBDataSet&, dataset::TKDBRecord& record, const std::exception& e,
                                       TUpdateType type, TUpdateAction& action) {
        const auto* engineError = dynamic_cast<const EKDBEngineError*>(&e);
        // A deleted record brings no values; the old record is the table's.
        calls.push_back({type, record.FieldByName("Name").OldValue().ToString(),
                         engineError ? int(engineError->ErrorCode()) : 0});
        action = c.answers[std::min(calls.size(), c.answers.size()) - 1];
      };
    table->BeginCachedUpdates();
    Remove(*table, 2);
    Rename(*table, 4, "X4");  // a later slot than 2: applied after it
    Rename(*other, 2, "Theirs");

    int error = 0;
    try {
      table->ApplyCachedUpdates();
    } catch (const EKDBEngineError& e) {
      error = e.ErrorCode();
    } catch (const EAbort&) {
      error = -1;
    }
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(table->CachingUpdates());
    const auto rows = OtherRows();
    EXPECT_EQ(rows.at(2), "Theirs") << "a record changed meanwhile must survive";
    EXPECT_EQ(rows.at(4), c.restApplied ? "X4" : "N4");

    const size_t expectedCalls = c.answers.empty() ? 0 : c.answers.size();
    ASSERT_EQ(calls.size(), expectedCalls);
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].type, utDelete);
      EXPECT_EQ(calls[i].theirs, "Theirs");
      EXPECT_EQ(calls[i].code, kErrRecordChanged);
    }
  }
}

TEST_F(CachedUpdates, AHandlerCorrectsAFailingInsertAndRetries) {
  int calls = 0;
  table->OnCachedUpdateError = [&](TKDBDataSet&, dataset::TKDBRecord& record, const std::exception&,
                                   TUpdateType type, TUpdateAction& action) {
    EXPECT_EQ(type, utInsert);
    ++calls;
    record.FieldByName("Num").SetAsInteger(8);
    action = uaRetry;
  };
  table->BeginCachedUpdates();
  AppendRow(*table, 7, "Mine");
  AppendRow(*other, 7, "Theirs");  // takes the key first
  table->ApplyCachedUpdates();
  EXPECT_EQ(calls, 1) << "the corrected record went in on the retry";
  const auto rows = OtherRows();
  EXPECT_EQ(rows.at(7), "Theirs");
  EXPECT_EQ(rows.at(8), "Mine");
  EXPECT_EQ(rows.size(), 7u);
}

}  // namespace
}  // namespace kdb
