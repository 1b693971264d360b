// Two workstations starting on one data folder, as real processes: the
// weekly clean-up of orphan ticket lines runs only on a workstation that
// finds no other one running.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/data_module.h"
#include "app/operators.h"
#include "shop/startup.h"
#include "platform/ui/testing.h"
#include "tests/app/support/quick_hashes.h"
#include "tests/app/support/shop_data.h"
#include "tests/support/kdb_test_support.h"

namespace {

namespace fs = std::filesystem;

// The machine of one workstation: its folders under `root`.
class FolderSystem : public app::SystemSeams {
 public:
  explicit FolderSystem(std::string root) : root_(std::move(root)) {}
  std::string ProgramFolder() const override { return root_ + "/program"; }
  std::string CommonAppDataFolder() const override { return root_ + "/common"; }
  std::string TempFolder() const override { return root_ + "/tmp"; }
  std::string SystemConfigFolder() const override { return root_ + "/config"; }
  std::string CurrentFolder() const override { return root_ + "/cwd"; }
  std::optional<std::string> Env(const std::string&) const override { return std::nullopt; }
  bool Open(const std::string&) const override { return false; }

 private:
  std::string root_;
};

app::SqlDatabaseFactory Sql() { return app::QuerySqlDatabase; }

// A workstation of its own: "start ROOT YEAR MONTH DAY" runs the data
// module's start-up on that machine and date and keeps it running until the
// input ends.
void RunWorkstation() {
  // Which workstation writes the first manager is checked here, not the
  // hash of its password.
  apptest::QuickPasswordHashes quick;
  std::unique_ptr<ui::ScopedHeadless> h;
  std::unique_ptr<FolderSystem> sys;
  std::unique_ptr<app::TDM1> dm;
  std::unique_ptr<kdb::TKDBTable> oper;
  // The test runner has printed its own lines before this one.
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream cmd(line);
    std::string verb, answer = "ok";
    cmd >> verb;
    try {
      if (verb == "start") {
        std::string root;
        int y = 0, m = 0, d = 0;
        cmd >> root >> y >> m >> d;
        h = std::make_unique<ui::ScopedHeadless>(ui::MakeDateTime(y, m, d, 9, 0));
        h->dialogs.AcknowledgeMessages();
        sys = std::make_unique<FolderSystem>(root);
        dm = std::make_unique<app::TDM1>(*sys, std::vector<std::string>{}, Sql());
        dm->DataModuleCreate();
      } else if (verb == "oper") {
        // "oper FOLDER": the operators table of that folder, open and
        // writable; answers how many rows it holds.
        std::string folder;
        cmd >> folder;
        oper.reset();
        kdb::FinalizeDefaultComponents();
        oper = std::make_unique<kdb::TKDBTable>(nullptr);
        oper->SetDatabaseName(folder);
        oper->SetTableName("Oper");
        oper->Open();
        answer = std::to_string(oper->RecordCount());
      } else if (verb == "close") {
        oper.reset();
        kdb::FinalizeDefaultComponents();
      } else if (verb == "first-manager") {
        // "first-manager CODE PASSWORD": writes the first manager unless
        // one exists by then; answers "stored" or "there".
        std::string code, password;
        cmd >> code >> password;
        answer = app::StoreFirstOperator(*oper, code, password) == app::FirstOperatorResult::Stored ? "stored"
                                                                                                   : "there";
      } else {
        answer = "unknown";
      }
    } catch (const std::exception& e) {
      answer = std::string("error ") + e.what();
    }
    std::cout << answer << std::endl;
  }
  oper.reset();
  dm.reset();
  kdb::FinalizeDefaultComponents();
}

// The workstation runs once the program's statics are all made (the SQL
// layer's among them): from the test environment's set-up, before any test.
class WorkstationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RunWorkstation();
    std::cout.flush();
    ::_exit(0);
  }
};

struct WorkstationDispatch {
  WorkstationDispatch() {
    if (kdbtest::StartedAs("--kalvo-workstation")) ::testing::AddGlobalTestEnvironment(new WorkstationEnvironment);
  }
} workstationDispatch;

TEST(Workstations, OnlyTheFirstWorkstationStartedOnATuesdayRemovesOrphanLines) {
  kdbtest::TempDir root;
  const std::string data = root.Path() + "/data";
  for (const char* w : {"/one", "/two"}) {
    fs::create_directories(root.Path() + w + "/program");
    fs::create_directories(root.Path() + w + "/cwd");
    std::ofstream(root.Path() + w + "/program/Kalvo.ini") << "[MyDirs]\nDataDir=" << data << "\n";
  }
  app::MakeStarterDataFolder(data);
  kdb::FinalizeDefaultComponents();

  ui::ScopedHeadless h(ui::MakeDateTime(2026, 1, 6, 9, 0));  // a Tuesday
  FolderSystem here(root.Path() + "/two");
  auto lines = [&](const std::function<void(app::TDM1&)>& fill) {
    app::TDM1 dm(here, {}, Sql());
    fill(dm);
    kdb::TKDBTable t(nullptr);
    t.SetSessionName(dm.KDBSession1->SessionName());
    t.SetDatabaseName(data);
    t.SetTableName("invl");
    t.Open();
    const int n = t.RecordCount();
    t.Close();
    return n;
  };
  auto orphans = [&](app::TDM1& dm) {
    kdb::TKDBTable inv(nullptr), invl(nullptr);
    for (kdb::TKDBTable* t : {&inv, &invl}) {
      t->SetSessionName(dm.KDBSession1->SessionName());
      t->SetDatabaseName(data);
    }
    inv.SetTableName("inv");
    invl.SetTableName("invl");
    inv.Open();
    if (inv.RecordCount() == 0) apptest::ShopData::Append(inv, {{"Num", "100"}});
    invl.Open();
    apptest::ShopData::Append(invl, {{"Num", "100"}});
    apptest::ShopData::Append(invl, {{"Num", "200"}});
  };

  // The first workstation of the day cleans up.
  ASSERT_EQ(lines(orphans), 2);
  kdb::FinalizeDefaultComponents();
  kdbtest::ScriptedChild first("--kalvo-workstation");
  for (std::string l; l != "ready";) {
    l = first.Receive();
    ASSERT_NE(l, "broken");
  }
  ASSERT_EQ(first.Command("start " + root.Path() + "/one 2026 1 6"), "ok");
  EXPECT_EQ(lines([](app::TDM1&) {}), 1);
  kdb::FinalizeDefaultComponents();

  // A second one, started while the first runs, leaves new orphans alone.
  ASSERT_EQ(lines(orphans), 3);
  kdb::FinalizeDefaultComponents();
  {
    app::TDM1 second(here, {}, Sql());
    second.DataModuleCreate();
  }
  kdb::FinalizeDefaultComponents();
  EXPECT_EQ(lines([](app::TDM1&) {}), 3);
  kdb::FinalizeDefaultComponents();
  EXPECT_TRUE(h.Problems().empty()) << ::testing::PrintToString(h.Problems());
}

using kdbtest::WaitReady;

TEST(Workstations, TwoWorkstationsCreatingTheFirstManagerAtOnceMakeOne) {
  // Both have found the table empty and asked their manager for a code and
  // a password; then both write at the same moment. Several rounds on one
  // folder, emptied between them.
  apptest::QuickPasswordHashes quick;
  kdbtest::TempDir root;
  const std::string data = root.Path() + "/data";
  app::MakeStarterDataFolder(data);
  kdb::FinalizeDefaultComponents();
  kdbtest::ScriptedChild one("--kalvo-workstation"), two("--kalvo-workstation");
  WaitReady(one);
  WaitReady(two);
  for (int round = 0; round < 8; ++round) {
    ASSERT_EQ(one.Command("oper " + data), "0");
    ASSERT_EQ(two.Command("oper " + data), "0");
    const std::string pass1 = "ONE" + std::to_string(round), pass2 = "TWO" + std::to_string(round);
    one.Send("first-manager MG " + pass1);
    two.Send("first-manager MG " + pass2);
    std::vector<std::string> answers = {one.Receive(), two.Receive()};
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"stored", "there"})) << "round " << round;
    ASSERT_EQ(one.Command("close"), "ok");
    ASSERT_EQ(two.Command("close"), "ok");

    kdb::TKDBTable oper(nullptr);
    oper.SetDatabaseName(data);
    oper.SetTableName("Oper");
    oper.Open();
    EXPECT_EQ(oper.RecordCount(), 1) << "round " << round;
    oper.First();
    EXPECT_EQ(oper.FieldByName("Code").AsString(), "MG");
    EXPECT_EQ(oper.FieldByName("Number").AsInteger(), app::kManagerRank);
    const std::string stored = oper.FieldByName("Password").AsString();
    EXPECT_NE(app::MatchOperPassword(stored, pass1) == app::PasswordMatch::Hash,
              app::MatchOperPassword(stored, pass2) == app::PasswordMatch::Hash)
        << "the one row holds one workstation's password";
    oper.Close();
    oper.EmptyTable();
    kdb::FinalizeDefaultComponents();
  }
}

}  // namespace
