// Several workstations (real processes) taking numbers from one counter row
// as the program does: edit the row under its record lock, add one, post,
// flush; an edit refused because the row is locked or was changed since it
// was read is tried again.  Each number must go to exactly one of them, in
// order, and none may get stuck, also while the machine is busy and when one
// of them is killed in the middle of a write.
//
// KDB_TEST_SEED (a number) chooses where the killed workstation dies; it is
// printed on failure.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/lib/kdb_errors.h"
#include "tests/engine/dataset/dataset_test_util.h"
#include "tests/engine/dataset/scripted_role.h"
#include "tests/support/kdb_table_check.h"
#include "tests/support/kdb_test_support.h"

namespace kdb {
namespace {

using kdbtest::ScriptedChild;

constexpr char kRole[] = "--kdb-counter-workstation";
constexpr int kStart = 1000;
// Consecutive refusals one take lives with.  A row changed since it was
// read is read again by the refused edit, so the retry starts from what is
// stored: only another workstation winning every race in between could
// refuse it again, never this many times.  Far more than a loaded machine
// needs, far fewer than a retry that can never succeed reaches in a moment.
constexpr int kMostChanged = 2000;
constexpr int kMostLocked = 2000;

// The workstation.  The first line is the folder; then, one per line:
//   take <n>   n numbers: "ok <number> ..." or "fail <code> after <k>"
//   die <w>    takes numbers until it is killed right before its w-th write
//   add <n>    appends n lines of order 2: "ok <n>"
void RunWorkstation() {
  std::string folder;
  std::getline(std::cin, folder);
  TKDBEngineManager engine;
  engine.Initialize("kdb.lck");
  engine.ReadLockTimeout = engine.WriteLockTimeout = engine.TransLockTimeout = 60;
  auto session = std::make_unique<TKDBSessionManager>(engine);
  session->SetLockRetries(20);
  session->SetLockWait(5);
  auto* db = session->OpenDatabase("shop", folder, false);
  kdbtest::TableDataSet counter(*db, "lines");
  counter.Open();
  int changed = 0, locked = 0;
  counter.OnEditError = [&](TDataSet&, EDatabaseError& e, TDataAction& action) {
    action = daFail;
    auto* engineError = dynamic_cast<EKDBEngineError*>(&e);
    if (engineError == nullptr) return;
    if (engineError->ErrorCode() == kErrRecordChanged && ++changed <= kMostChanged) action = daRetry;
    if (engineError->ErrorCode() == kErrRecordLocked && ++locked <= kMostLocked) action = daRetry;
  };
  auto take = [&] {
    changed = locked = 0;
    counter.First();
    counter.Edit();
    const int next = counter.FieldByName("Qty").AsInteger() + 1;
    counter.FieldByName("Qty").SetAsInteger(next);
    counter.Post();
    counter.FlushBuffers();
    return next;
  };
  kdbtest::AnswerCommands([&](const std::string& verb, int n) {
    std::string answer = "ok";
    int done = 0;
    const int code = kdbtest::EngineCodeOf([&] {
      if (verb == "take") {
        for (; done < n; ++done) answer += " " + std::to_string(take());
      } else if (verb == "add") {
        // n lines of order 2 appended and written out, the table left open.
        kdbtest::TableDataSet lines(*db, "lines");
        lines.Open();
        for (; done < n; ++done) {
          lines.Append();
          lines.FieldByName("OrderNo").SetAsInteger(2);
          lines.FieldByName("Qty").SetAsInteger(done);
          lines.Post();
        }
        lines.FlushBuffers();
        answer += " " + std::to_string(done);
      } else if (verb == "die") {
        kdbtest::ArmKillAtDiskWrite(n);
        for (;;) take();
      }
    });
    if (code != 0) answer = "fail " + std::to_string(code) + " after " + std::to_string(done);
    return answer;
  });
  counter.Close();
}

const kdbtest::RoleDispatch workstationDispatch(kRole, RunWorkstation);

std::unique_ptr<ScriptedChild> StartWorkstation(const std::string& folder) {
  auto child = std::make_unique<ScriptedChild>(kRole);
  child->Send(folder);
  // What the test binary prints before its workstation starts comes first.
  for (std::string line; line != "ready";) {
    line = child->Receive();
    if (line == "broken") {
      ADD_FAILURE() << "the workstation did not start";
      break;
    }
  }
  return child;
}

// The numbers of a "take" answer ("ok 1001 1002 ...").
std::vector<int> Numbers(const std::string& answer) { return kdbtest::NumbersOf(answer); }

// The folder's "lines" holding the one counter row at kStart.
struct CounterFolder {
  kdbtest::DataFolder d;
  CounterFolder() {
    kdbtest::TableDataSet t(*d.db, "lines");
    t.Open();
    t.Append();
    t.FieldByName("OrderNo").SetAsInteger(1);
    t.FieldByName("Qty").SetAsInteger(kStart);
    t.Post();
    t.Close();
  }
  int Value() {
    kdbtest::TableDataSet t(*d.db, "lines");
    t.Open();
    t.First();
    const int v = t.FieldByName("Qty").AsInteger();
    EXPECT_EQ(t.RecordCount(), 1);
    t.Close();
    return v;
  }
  std::string Check() {
    TKDBCursor c(*d.db);
    c.SetTableName("lines");
    c.OpenCursor();
    const kdbtest::TTableCheck check = kdbtest::CheckTable(c);
    c.CloseCursor();
    return check.Whole() ? "whole" : check.Report();
  }
};

unsigned Seed() {
  const char* text = std::getenv("KDB_TEST_SEED");
  return text ? unsigned(std::strtoul(text, nullptr, 10)) : 20261215u;
}

TEST(CounterWorkstations, EveryNumberGoesToOneWorkstationInOrder) {
  CounterFolder f;
  constexpr int kEach = 150;
  std::vector<std::unique_ptr<ScriptedChild>> ws;
  for (int i = 0; i < 3; ++i) ws.push_back(StartWorkstation(f.d.dir.Path()));
  for (auto& w : ws) w->Send("take " + std::to_string(kEach));
  std::set<int> all;
  for (auto& w : ws) {
    const std::string answer = w->Receive();
    const std::vector<int> got = Numbers(answer);
    ASSERT_EQ(got.size(), size_t(kEach)) << answer.substr(0, 200);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    all.insert(got.begin(), got.end());
  }
  EXPECT_EQ(all.size(), size_t(3 * kEach)) << "a number handed out twice";
  EXPECT_EQ(*all.begin(), kStart + 1);
  EXPECT_EQ(*all.rbegin(), kStart + 3 * kEach);
  ws.clear();
  EXPECT_EQ(f.Value(), kStart + 3 * kEach);
  EXPECT_EQ(f.Check(), "whole");
}

TEST(CounterWorkstations, OneKilledInTheMiddleOfAWriteStopsNobody) {
  const unsigned seed = Seed();
  SCOPED_TRACE("KDB_TEST_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 3; ++round) {
    CounterFolder f;
    constexpr int kEach = 100;
    auto a = StartWorkstation(f.d.dir.Path()), b = StartWorkstation(f.d.dir.Path());
    auto dying = StartWorkstation(f.d.dir.Path());
    const int at = int(std::uniform_int_distribution<int>(5, 400)(random));
    SCOPED_TRACE("killed before write " + std::to_string(at));
    dying->Send("die " + std::to_string(at));
    a->Send("take " + std::to_string(kEach));
    b->Send("take " + std::to_string(kEach));
    EXPECT_EQ(dying->Receive(), "broken");
    const std::string answerA = a->Receive(), answerB = b->Receive();
    const std::vector<int> gotA = Numbers(answerA), gotB = Numbers(answerB);
    ASSERT_EQ(gotA.size(), size_t(kEach)) << answerA.substr(0, 200);
    ASSERT_EQ(gotB.size(), size_t(kEach)) << answerB.substr(0, 200);
    std::set<int> all(gotA.begin(), gotA.end());
    all.insert(gotB.begin(), gotB.end());
    EXPECT_EQ(all.size(), size_t(2 * kEach)) << "a number handed out twice";
    EXPECT_TRUE(std::is_sorted(gotA.begin(), gotA.end()) && std::is_sorted(gotB.begin(), gotB.end()));
    // The killed one's numbers lie among these too; its torn change is gone.
    const int last = f.Value();
    EXPECT_GE(last, kStart + 2 * kEach);
    EXPECT_GT(*all.begin(), kStart);
    EXPECT_LE(*all.rbegin(), last);
    // The survivors go on from where the counter stands.
    a->Send("take 3");
    EXPECT_EQ(Numbers(a->Receive()), (std::vector<int>{last + 1, last + 2, last + 3}));
    a.reset();
    b.reset();
    dying.reset();
    EXPECT_EQ(f.Check(), "whole");
  }
}

// What another workstation wrote is what this process reads next: a
// cursor opened beside one that has the table open and cached, in the same
// session or another, and one opened where the database kept the table's
// files open since its last use.  The cursor that stays open sees it at its
// next refresh, as the engine's change detection promises.
TEST(CounterWorkstations, RowsAnotherWorkstationWroteAreSeenByEveryOpenHere) {
  CounterFolder f;
  auto count = [](kdbtest::TableDataSet& t) {
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) ++n;
    return n;
  };
  auto other = StartWorkstation(f.d.dir.Path());
  kdbtest::TableDataSet first(*f.d.db, "lines");
  first.Open();
  ASSERT_EQ(count(first), 1);
  auto secondSession = f.d.NewSession();
  auto* secondDb = secondSession->OpenDatabase("shop", f.d.dir.Path(), false);
  auto keepingSession = f.d.NewSession();
  auto* keepingDb = keepingSession->OpenDatabase("shop", f.d.dir.Path(), true);
  {
    kdbtest::TableDataSet kept(*keepingDb, "lines");
    kept.Open();
    ASSERT_EQ(count(kept), 1);
  }
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(other->Command("add 4"), "ok 4");
    const int expected = 1 + 4 * round;
    {
      kdbtest::TableDataSet again(*f.d.db, "lines");
      again.Open();
      EXPECT_EQ(again.RecordCount(), expected) << "opened once more in the session that has it open";
      EXPECT_EQ(count(again), expected);
    }
    kdbtest::TableDataSet beside(*secondDb, "lines");
    beside.Open();
    EXPECT_EQ(count(beside), expected) << "opened in a second session";
    kdbtest::TableDataSet kept(*keepingDb, "lines");
    kept.Open();
    EXPECT_EQ(kept.RecordCount(), expected) << "opened where the files were kept open";
    EXPECT_EQ(count(kept), expected);
    first.Refresh();
    EXPECT_EQ(count(first), expected) << "the cursor open throughout, refreshed";
  }
}

}  // namespace
}  // namespace kdb
