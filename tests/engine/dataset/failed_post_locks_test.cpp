// A post refused inside a transaction, then rolled back, as the program's
// forms do it: whatever the refusal (a key already taken, a value outside
// its field's limits, a required value left blank, a record another
// workstation holds), and whether the form cancels its edit before or after
// the rollback or posts it again later, the rollback must leave nothing of
// the transaction held. Afterwards the same table object, another object
// on the table and another workstation (a real process) change the table in
// transactions of their own without waiting for a lock, the rolled-back
// change is gone and the table checks whole.
//
// Once, the first count the form asked for after the rollback (a grid
// showing its rows, a cancel showing the record again) read the table anew
// and kept the read lock its page misses took: every other workstation's
// change of the table, and this program's own next save of it, waited for
// that lock and failed (10227, 10229).
//
// The engine's lock waits are one second here: a lock left behind shows as
// a refusal after that second instead of the program's ten.

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"
#include "engine/lib/kdb_errors.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "tests/engine/dataset/scripted_role.h"
#include "tests/support/kdb_test_support.h"

namespace kdb {
namespace {

using kdbtest::ScriptedChild;

constexpr char kRole[] = "--kdb-settings-workstation";
constexpr char kAlias[] = "vovovovav";
constexpr std::uint16_t kLockSeconds = 1;

// The data module of a test or of the other workstation: the engine's lock
// waits short, a record lock tried twice.
class Module : public DataModuleTest {
 public:
  void Open(const std::string& folder, TLockProtocol protocol) {
    MakeDataModule(folder, kAlias, true, [&] {
      TKDBEngineInstance& e = engine->Instance();
      e.SetTableReadLockTimeout(kLockSeconds);
      e.SetTableWriteLockTimeout(kLockSeconds);
      e.SetTableTransLockTimeout(kLockSeconds);
      session->SetLockRetryCount(2);
      session->SetLockWaitTime(5);
      session->SetLockProtocol(protocol);
    });
  }
  void Free() { TearDown(); }
  TKDBTable* Table() {
    auto* t = new TKDBTable(module);
    t->SetDatabaseName(kAlias);
    t->SetTableName("system");
    return t;
  }
  TKDBDatabase& Db() { return *db; }

 private:
  void TestBody() override {}
};

// "ok", the engine's "fail <code>", or "error <text>" for a refusal of the
// dataset layer.
std::string Outcome(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKDBEngineError& e) {
    return "fail " + std::to_string(e.ErrorCode());
  } catch (const std::exception& e) {
    return std::string("error ") + e.what();
  }
  return "ok";
}

void Find(TKDBTable& t, int id) {
  if (!t.Locate("Id", TKDBVariant::Integer(id), 0)) throw std::runtime_error("no row " + std::to_string(id));
}

void SetRow(TKDBTable& t, int id, const std::string& name, int value) {
  t.FieldByName("Id").SetAsInteger(id);
  t.FieldByName("Name").SetAsString(name);
  t.FieldByName("Value").SetAsInteger(value);
}

// A change of both kinds: row id's Value set, then row newId appended.
void EditAndAppend(TKDBTable& t, int id, int value, int newId, const std::string& name, int newValue) {
  Find(t, id);
  t.Edit();
  t.FieldByName("Value").SetAsInteger(value);
  t.Post();
  t.Append();
  SetRow(t, newId, name, newValue);
  t.Post();
}

// One change in a transaction of its own over `tables` or the whole
// database, as the program's forms write their settings (the commit written
// through): a refusal rolls it back and gives up the edit.
std::string Written(TKDBDatabase& db, TKDBTable& t, bool wholeDatabase, const std::vector<std::string>& tables,
                    const std::function<void()>& change) {
  return Outcome([&] {
    if (wholeDatabase) db.StartTransaction();
    else db.StartTransaction(tables);
    try {
      change();
      db.Commit(true);
    } catch (...) {
      db.Rollback();
      t.Cancel();
      throw;
    }
  });
}

// The other workstation, pessimistic. The first line is the folder; then,
// one per line:
//   hold <id>    begins an edit of row id and keeps it (its record lock)
//   release      gives the edit up
//   write <id>   in a transaction: row id's Value set to 13, row 100 + id
//                appended
//   whole <id>   the same in a transaction over the whole database
//   locktable    locks the whole table and unlocks it again
void RunOtherWorkstation() {
  std::string folder;
  std::getline(std::cin, folder);
  Module m;
  m.Open(folder, lpPessimistic);
  TKDBTable* held = m.Table();
  TKDBTable* writer = m.Table();
  held->Open();
  writer->Open();
  kdbtest::AnswerCommands([&](const std::string& verb, int n) {
    if (verb == "hold") return Outcome([&] {
        Find(*held, n);
        held->Edit();
      });
    if (verb == "release") return Outcome([&] { held->Cancel(); });
    if (verb == "write" || verb == "whole")
      return Written(m.Db(), *writer, verb == "whole", {"system"},
                     [&] { EditAndAppend(*writer, n, 13, 100 + n, "Other" + std::to_string(n), 6); });
    if (verb == "locktable") return Outcome([&] {
        writer->LockTable();
        writer->UnlockTable();
      });
    return std::string("unknown");
  });
  held->Close();
  writer->Close();
  m.Free();
}

const kdbtest::RoleDispatch otherWorkstation(kRole, RunOtherWorkstation);

struct Row {
  std::string name;
  int value = 0;
  bool operator==(const Row&) const = default;
};
using Rows = std::map<int, Row>;

void PrintTo(const Row& r, std::ostream* os) { *os << r.name << "/" << r.value; }

// How the post is refused. `fail` runs inside the transaction and must
// throw as `refused` says; `fix`, on a dataset still in its edit after a
// rollback alone, makes the values acceptable, and `fixed` is what the
// table then holds.
struct Refusal {
  const char* name;
  bool editBegunBefore = false;  // the edit begins before the transaction
  bool otherHoldsRow1 = false;   // the other workstation holds row 1
  TLockProtocol protocol = lpPessimistic;
  std::string refused;  // Outcome of the failing step
  std::function<void(TKDBTable&)> fail;
  std::function<void(TKDBTable&)> fix;
  std::function<void(Rows&)> fixed;
};

// Row 1 edited: its Value set to `value`, then posted.
std::function<void(TKDBTable&)> PostRow1Value(int value) {
  return [value](TKDBTable& t) {
    Find(t, 1);
    t.Edit();
    t.FieldByName("Value").SetAsInteger(value);
    t.Post();
  };
}

std::vector<Refusal> Refusals() {
  return {
      {"AppendOfATakenKey", false, false, lpPessimistic, "fail 9729",
       [](TKDBTable& t) {
         t.Append();
         SetRow(t, 2, "Dup", 1);
         t.Post();
       },
       [](TKDBTable& t) { SetRow(t, 20, "Fixed", 1); },
       [](Rows& r) { r[20] = {"Fixed", 1}; }},
      {"EditToANameAnotherRowHas", false, false, lpPessimistic, "fail 9729",
       [](TKDBTable& t) {
         Find(t, 1);
         t.Edit();
         t.FieldByName("Name").SetAsString("Printer");
         t.Post();
       },
       [](TKDBTable& t) { t.FieldByName("Name").SetAsString("Fixed"); },
       [](Rows& r) { r[1].name = "Fixed"; }},
      {"EditAboveTheFieldsMaximum", false, false, lpPessimistic, "fail 9731",
       PostRow1Value(1000),
       [](TKDBTable& t) { t.FieldByName("Value").SetAsInteger(50); },
       [](Rows& r) { r[1].value = 50; }},
      {"AppendWithoutARequiredValue", false, false, lpPessimistic, "error Field 'Id' must have a value",
       [](TKDBTable& t) {
         t.Append();
         t.FieldByName("Name").SetAsString("NoId");
         t.Post();
       },
       [](TKDBTable& t) { t.FieldByName("Id").SetAsInteger(21); }, [](Rows& r) { r[21] = {"NoId", 0}; }},
      // The edit begun on screen before the save's transaction: the row's
      // record lock is taken outside it.
      {"EditBegunBeforeTheTransaction", true, false, lpPessimistic, "fail 9731",
       [](TKDBTable& t) {
         t.FieldByName("Value").SetAsInteger(1000);
         t.Post();
       },
       [](TKDBTable& t) { t.FieldByName("Value").SetAsInteger(50); },
       [](Rows& r) { r[1].value = 50; }},
      // Pessimistic locking: the edit itself is refused, the post never
      // comes.
      {"EditOfARowAnotherWorkstationHolds", false, true, lpPessimistic, "fail 10258",
       PostRow1Value(99),
       [](TKDBTable&) {}, [](Rows&) {}},
      // Optimistic locking: the edit takes no lock, the post is refused.
      {"PostOfARowAnotherWorkstationHolds", false, true, lpOptimistic, "fail 10258",
       PostRow1Value(99),
       [](TKDBTable&) {}, [](Rows& r) { r[1].value = 99; }},
  };
}

// What the form does once the post was refused.
enum Ending { kRollbackThenCancel, kCancelThenRollback, kRollbackAndPostAgainLater };
const char* const kEndingNames[] = {"RollbackThenCancel", "CancelThenRollback", "RollbackAndPostAgainLater"};

struct Case {
  Refusal refusal;
  Ending ending;
  bool wholeDatabase;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.refusal.name << ", " << kEndingNames[c.ending] << (c.wholeDatabase ? ", whole database" : ", one table");
}

class FailedPostInATransaction : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    here.Open(dir.Path(), GetParam().refusal.protocol);
    TKDBTable* t = here.Table();
    t->FieldDefs().Add("Id", ftInteger, 0, true);
    t->FieldDefs().Add("Name", ftString, 20);
    t->FieldDefs().Add("Value", ftInteger, 0, false, "", "0", "100");
    t->IndexDefs().Add("", "Id", SetOf(ixPrimary));
    t->IndexDefs().Add("ByName", "Name", SetOf(ixUnique));
    t->CreateTable();
    t->Open();
    for (const auto& [id, row] : expected) {
      t->Append();
      SetRow(*t, id, row.name, row.value);
      t->Post();
    }
    t->Close();
    // A table the same save writes beside the settings.
    TKDBTable* lines = here.Table();
    lines->SetTableName("lines");
    lines->FieldDefs().Add("Line", ftInteger);
    lines->CreateTable();
    other = std::make_unique<ScriptedChild>(kRole);
    kdbtest::WaitReady(*other, dir.Path());
  }
  void TearDown() override {
    other.reset();
    here.Free();
  }
  static Rows Read(TKDBTable& t) {
    Rows rows;
    for (t.First(); !t.Eof(); t.Next())
      rows[t.FieldByName("Id").AsInteger()] = {t.FieldByName("Name").AsString(), t.FieldByName("Value").AsInteger()};
    return rows;
  }

  kdbtest::TempDir dir;
  Module here;
  std::unique_ptr<ScriptedChild> other;
  Rows expected{{1, {"Drawer", 10}}, {2, {"Printer", 20}}, {3, {"Tax", 30}}};
};

TEST_P(FailedPostInATransaction, LeavesNothingHeldAndNothingWritten) {
  const Case& c = GetParam();
  const Refusal& r = c.refusal;
  TKDBDatabase& db = here.Db();
  TKDBTable& form = *here.Table();
  TKDBTable& another = *here.Table();
  TKDBTable& lines = *here.Table();
  lines.SetTableName("lines");
  form.Open();
  another.Open();
  lines.Open();
  if (r.otherHoldsRow1) {
    ASSERT_EQ(other->Command("hold 1"), "ok");
  }
  if (r.editBegunBefore) {
    Find(form, 1);
    form.Edit();
  }

  // The transaction: a change that goes through, then the refused one.
  if (c.wholeDatabase) db.StartTransaction();
  else db.StartTransaction({"lines", "system"});
  TKDBTable& first = r.editBegunBefore ? another : form;
  first.Append();
  SetRow(first, 10, "Good", 5);
  ASSERT_EQ(Outcome([&] { first.Post(); }), "ok");
  EXPECT_EQ(Outcome([&] { r.fail(form); }), r.refused);
  switch (c.ending) {
    case kRollbackThenCancel:
      db.Rollback();
      form.Cancel();
      break;
    case kCancelThenRollback:
      form.Cancel();
      db.Rollback();
      break;
    case kRollbackAndPostAgainLater:
      db.Rollback();
      break;
  }
  EXPECT_FALSE(db.InTransaction());
  if (r.otherHoldsRow1) {
    ASSERT_EQ(other->Command("release"), "ok");
  }
  // The form shows its rows again (a grid asks how many there are): the
  // row appended in the transaction is gone.
  EXPECT_EQ(form.RecordCount(), 3);

  // While the form stands there, another workstation changes the table.
  EXPECT_EQ(other->Command((c.wholeDatabase ? "whole " : "write ") + std::to_string(3)), "ok");
  expected[3].value = 13;
  expected[103] = {"Other3", 6};

  // This program again. The edit kept through the rollback, posted again.
  if (form.State() == dsEdit || form.State() == dsInsert) {
    ASSERT_EQ(c.ending, kRollbackAndPostAgainLater) << "a cancel ends the edit";
    EXPECT_EQ(Written(db, form, c.wholeDatabase, {"system"}, [&] {
                r.fix(form);
                form.Post();
              }),
              "ok");
    r.fixed(expected);
  }
  // A save over both tables that writes only the other one.
  EXPECT_EQ(Written(db, lines, c.wholeDatabase, {"lines", "system"}, [&] {
              lines.Append();
              lines.FieldByName("Line").SetAsInteger(1);
              lines.Post();
            }),
            "ok");
  // The same object, then another one on the table.
  EXPECT_EQ(Written(db, form, c.wholeDatabase, {"system"}, [&] { EditAndAppend(form, 2, 22, 4, "Four", 4); }), "ok");
  EXPECT_EQ(Written(db, another, c.wholeDatabase, {"system"}, [&] { EditAndAppend(another, 1, 11, 5, "Five", 5); }),
            "ok");
  expected[2].value = 22;
  expected[4] = {"Four", 4};
  expected[1].value = 11;
  expected[5] = {"Five", 5};
  // The other workstation once more, on the row that was refused, then on
  // the whole table: no record lock of this one is left.
  EXPECT_EQ(other->Command((c.wholeDatabase ? "whole " : "write ") + std::to_string(1)), "ok");
  EXPECT_EQ(other->Command("locktable"), "ok");
  other.reset();
  expected[1].value = 13;
  expected[101] = {"Other1", 6};

  // Another workstation's change is seen once the table is read again.
  form.Refresh();
  EXPECT_EQ(Read(form), expected) << "the rolled-back rows are gone, every later change is there";
  EXPECT_EQ(lines.RecordCount(), 1);
  for (TKDBTable* t : {&form, &another, &lines}) t->Close();
  TKDBTable& check = *here.Table();
  EXPECT_TRUE(check.VerifyTable());
}
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Refusal& r : Refusals())
    for (Ending e : {kRollbackThenCancel, kCancelThenRollback, kRollbackAndPostAgainLater})
      for (bool whole : {false, true}) cases.push_back({r, e, whole});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Refusals, FailedPostInATransaction, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.refusal.name) + "_" + kEndingNames[info.param.ending] +
                                  (info.param.wholeDatabase ? "_WholeDatabase" : "_OneTable");
                         });

}  // namespace
}  // namespace kdb
