// Record and table locks of edits as workstations use them: an edit held
// open, or ended by a cancel, a failed post or a delete, leaves nothing
// locked that another process needs; and a transaction meeting edits on the
// same records ends every wait within the record lock retries.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cursor_test_util.h"
#include "engine/lib/kdb_errors.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "tests/support/kdb_table_check.h"

using namespace kdb;

namespace {

using kdbtest::EngineCodeOf;

void PutName(TKDBCursor& c, std::vector<uint8_t>& rec, const std::string& name) {
  c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
}

std::vector<uint8_t> Ticket(TKDBCursor& c, const std::string& name, int32_t amount) {
  std::vector<uint8_t> rec(c.RecordSize());
  c.InitRecord(rec.data());
  PutName(c, rec, name);
  uint8_t value[4];
  PutLEInt32(value, amount);
  c.PutField(2, rec.data(), value);
  return rec;
}

std::string LockNameOf(TKDBCursor& c, const uint8_t* rec) {
  char name[16] = {};
  bool blank = false;
  c.GetField(1, rec, reinterpret_cast<uint8_t*>(name), blank);
  return blank ? std::string() : std::string(name);
}

// ---- the other workstation ----

// This binary again, with its own engine, session and cursor on "tickets".
// One command per line, answered "ok" or "fail <code>":
//   open <folder> <lock timeout s> <record lock retries> <wait ms>
//   append <name>     edit <n> (locked)     post <name>     cancel
//   delete <n>        writelock | writeunlock
//   start | commit | rollback    (a transaction on "tickets")
void RunWorkstation() {
  std::unique_ptr<TKDBEngineManager> engine;
  std::unique_ptr<TKDBSessionManager> session;
  TKDBDatabaseManager* db = nullptr;
  std::unique_ptr<TKDBCursor> c;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream cmd(line);
    std::string verb, name;
    cmd >> verb;
    const int code = EngineCodeOf([&] {
      if (verb == "open") {
        std::string folder;
        int timeout = 0, retries = 0, wait = 0;
        cmd >> folder >> timeout >> retries >> wait;
        engine = std::make_unique<TKDBEngineManager>();
        engine->Initialize("kdb.lck");
        engine->ReadLockTimeout = engine->WriteLockTimeout = engine->TransLockTimeout =
            uint16_t(timeout);
        session = std::make_unique<TKDBSessionManager>(*engine);
        session->SetLockRetries(uint8_t(retries));
        session->SetLockWait(uint16_t(wait));
        db = session->OpenDatabase("shop", folder, false);
        c = std::make_unique<TKDBCursor>(*db);
        c->SetTableName("tickets");
        c->OpenCursor();
      } else if (verb == "append") {
        cmd >> name;
        auto rec = Ticket(*c, name, 1);
        c->AppendRecord(rec.data());
      } else if (verb == "edit") {
        int32_t n = 0;
        cmd >> n;
        c->LoadRecordForEdit(n, true);
      } else if (verb == "post") {
        cmd >> name;
        std::vector<uint8_t> rec(c->CurrentRecordBuffer(), c->CurrentRecordBuffer() + c->RecordSize());
        PutName(*c, rec, name);
        c->ModifyRecord(rec.data());
      } else if (verb == "cancel") {
        c->CancelRecord();
      } else if (verb == "delete") {
        int32_t n = 0;
        cmd >> n;
        c->LoadRecordForEdit(n, false);
        std::vector<uint8_t> rec(c->CurrentRecordBuffer(), c->CurrentRecordBuffer() + c->RecordSize());
        c->DeleteRecord(rec.data());
      } else if (verb == "writelock") {
        c->WriteLockTable();
      } else if (verb == "writeunlock") {
        c->WriteUnlockTable();
      } else if (verb == "start") {
        db->StartTransaction(false, {"tickets"});
      } else if (verb == "commit") {
        db->CommitTransaction(false, true);
      } else if (verb == "rollback") {
        db->RollbackTransaction();
      }
    });
    std::cout << (code ? "fail " + std::to_string(code) : std::string("ok")) << std::endl;
  }
  c.reset();
  session.reset();
}

struct WorkstationDispatch {
  WorkstationDispatch() {
    if (!kdbtest::StartedAs("--kdb-cursor-workstation")) return;
    RunWorkstation();
    std::cout.flush();
    ::_exit(0);
  }
} workstationDispatch;

class Workstation : public kdbtest::ScriptedChild {
 public:
  // Lock timeouts of 0 make a blocked table lock fail at once.
  explicit Workstation(const std::string& folder, int lockTimeout = 0, int retries = 2,
                       int waitMs = 10)
      : ScriptedChild("--kdb-cursor-workstation") {
    EXPECT_EQ(Command("open " + folder + " " + std::to_string(lockTimeout) + " " +
                      std::to_string(retries) + " " + std::to_string(waitMs)),
              "ok");
  }
};

// ---- this workstation ----

struct Counter {
  kdbtest::Shop shop;
  TKDBCursor cursor{*shop.db};
  Counter() {
    kdbtest::CreateTickets(*shop.db, kdbtest::OrderFields());
    cursor.SetTableName("tickets");
    cursor.OpenCursor();
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
      auto rec = Ticket(cursor, name, 1);
      cursor.AppendRecord(rec.data());
    }
  }

  // The edit as a dataset starts it: move to the record in index order,
  // then read it again with its lock. Answers the error code.
  int BeginEdit(int32_t n, std::vector<uint8_t>& rec) {
    rec.assign(cursor.RecordSize(), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(rec.data()) == 0 && cursor.PhysicalRecordNumber() != n) {
    }
    EXPECT_EQ(cursor.PhysicalRecordNumber(), n);
    return EngineCodeOf([&] { cursor.GetCurrentRecord(rec.data(), true); });
  }
  int Post(std::vector<uint8_t>& rec, const std::string& name) {
    PutName(cursor, rec, name);
    return EngineCodeOf([&] { cursor.ModifyRecord(rec.data()); });
  }
  int DeleteCurrent() {
    std::vector<uint8_t> rec(cursor.RecordSize());
    EXPECT_EQ(cursor.GetCurrentRecord(rec.data()), 0);
    return EngineCodeOf([&] { cursor.DeleteRecord(rec.data()); });
  }
  std::string NameAt(int32_t n) {
    std::vector<uint8_t> rec(cursor.RecordSize());
    cursor.TryReadLockTable();  // sees what other processes wrote
    const bool read = cursor.ReadRecord(n, false, true, rec.data());
    cursor.ReadUnlockTable();
    if (!read || GetRecordStatus(rec.data()) != kdbRecordLive) return "(none)";
    return LockNameOf(cursor, rec.data());
  }
};

TEST(CursorLocks, EditHeldOpenLeavesOtherWorkstationsFreeToChangeTheTable) {
  Counter t;
  Workstation other(t.shop.dir.Path());
  // The other's change makes this workstation read the table afresh when it
  // locks the record for its edit.
  ASSERT_EQ(other.Command("append Delta"), "ok");
  std::vector<uint8_t> rec;
  ASSERT_EQ(t.BeginEdit(2, rec), 0);
  EXPECT_TRUE(t.cursor.RecordIsLocked());

  // While the user edits, the others append, post and delete.
  EXPECT_EQ(other.Command("append Echo"), "ok");
  EXPECT_EQ(other.Command("edit 1"), "ok");
  EXPECT_EQ(other.Command("post Alpha2"), "ok");
  EXPECT_EQ(other.Command("delete 3"), "ok");
  // Only the edited record is held.
  EXPECT_EQ(other.Command("edit 2"), "fail 10258");

  EXPECT_EQ(t.Post(rec, "Bravo2"), 0);
  EXPECT_EQ(other.Command("edit 2"), "ok");
  EXPECT_EQ(other.Command("cancel"), "ok");
  EXPECT_EQ(t.NameAt(1), "Alpha2");
  EXPECT_EQ(t.NameAt(2), "Bravo2");
}

TEST(CursorLocks, EditOfARecordChangedMeanwhileIsRefusedAndHoldsNothing) {
  Counter t;
  Workstation other(t.shop.dir.Path());
  std::vector<uint8_t> rec;
  t.BeginEdit(2, rec);
  t.cursor.CancelRecord();
  // The other changes the record after this workstation read it.
  ASSERT_EQ(other.Command("edit 2"), "ok");
  ASSERT_EQ(other.Command("post Bravo2"), "ok");
  EXPECT_EQ(EngineCodeOf([&] { t.cursor.GetCurrentRecord(rec.data(), true); }), kErrRecordChanged);
  EXPECT_FALSE(t.cursor.RecordIsLocked());
  EXPECT_EQ(other.Command("append Delta"), "ok");
  EXPECT_EQ(other.Command("edit 2"), "ok");
  EXPECT_EQ(other.Command("post Bravo3"), "ok");
}

// How an edit of record 2 ends before the user cancels it.
struct EditEnd {
  const char* name;
  int postError;  // 0: cancelled without a post
  std::function<void(Counter&, Workstation&)> before;
};

void PrintTo(const EditEnd& e, std::ostream* os) { *os << e.name; }

class CancelAfter : public ::testing::TestWithParam<EditEnd> {};

TEST_P(CancelAfter, FreesTheRecordForAnotherWorkstationAtOnce) {
  const EditEnd& end = GetParam();
  Counter t;
  Workstation other(t.shop.dir.Path());
  // Navigation of this cursor, another's change and a read of another
  // record come between the edits, as they do at a counter.
  std::vector<uint8_t> rec;
  ASSERT_EQ(t.BeginEdit(1, rec), 0);
  ASSERT_EQ(t.Post(rec, "Alpha2"), 0);
  ASSERT_EQ(other.Command("append Delta"), "ok");

  ASSERT_EQ(t.BeginEdit(2, rec), 0);
  if (end.before) end.before(t, other);
  if (end.postError != 0) {
    EXPECT_EQ(t.Post(rec, "Charlie"), end.postError);
  }
  t.cursor.CancelRecord();
  EXPECT_FALSE(t.cursor.RecordIsLocked());
  EXPECT_EQ(other.Command("writeunlock"), "ok");
  EXPECT_EQ(other.Command("edit 2"), "ok");
  EXPECT_EQ(other.Command("post Bravo2"), "ok");
  EXPECT_EQ(t.NameAt(2), "Bravo2");
}

INSTANTIATE_TEST_SUITE_P(
    Edits, CancelAfter,
    ::testing::Values(
        EditEnd{"NoPost", 0, nullptr},
        EditEnd{"DuplicateKey", kErrKeyViolation, nullptr},
        EditEnd{"TriggerRefusal", 20000,
                [](Counter& t, Workstation&) {
                  t.shop.engine.OnTrigger = [](uint8_t type, auto*, auto*, auto*, int32_t,
                                               uint8_t*, uint8_t*) {
                    if (type == kTriggerBeforeUpdate) RaiseEngineError(20000);
                  };
                }},
        EditEnd{"TableWriteLockedElsewhere", kErrTableWriteLock,
                [](Counter&, Workstation& other) {
                  EXPECT_EQ(other.Command("writelock"), "ok");
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// An edit posted without its record's lock onto a record another workstation
// deleted meanwhile (or deleted, and whose slot an append took again) is
// refused with 8708, whatever the lock protocol: the freed slot stays free
// and on the free chain, the count stays right, a record that took the slot
// keeps what it holds, and appends go on on both workstations.
TEST(CursorLocks, AnEditPostedOntoARecordDeletedElsewhereIsRefused) {
  struct Case {
    const char* name;
    TLockProtocol protocol;
    bool slotTakenAgain;
  };
  const Case cases[] = {
      {"pessimistic, the slot left free", lpPessimistic, false},
      {"pessimistic, the slot taken again", lpPessimistic, true},
      {"optimistic, the slot left free", lpOptimistic, false},
      {"optimistic, the slot taken again", lpOptimistic, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Counter t;
    t.shop.session->SetLockProtocol(c.protocol);
    Workstation other(t.shop.dir.Path());
    std::vector<uint8_t> rec(t.cursor.RecordSize());
    t.cursor.SetToBegin();
    while (t.cursor.GetNextRecord(rec.data()) == 0 && t.cursor.PhysicalRecordNumber() != 2) {
    }
    ASSERT_EQ(t.cursor.PhysicalRecordNumber(), 2);
    t.cursor.LoadRecordForEdit(2, false);  // the edit holds no lock
    rec.assign(t.cursor.CurrentRecordBuffer(), t.cursor.CurrentRecordBuffer() + t.cursor.RecordSize());
    ASSERT_EQ(other.Command("delete 2"), "ok");
    if (c.slotTakenAgain) ASSERT_EQ(other.Command("append Delta"), "ok");

    // The amount changes, no key: nothing but the slot's state stops it.
    uint8_t amount[4];
    PutLEInt32(amount, 7);
    t.cursor.PutField(2, rec.data(), amount);
    EXPECT_EQ(EngineCodeOf([&] { t.cursor.ModifyRecord(rec.data()); }), kErrRecordChanged);
    EXPECT_FALSE(t.cursor.TableManager()->CheckForRecordLock(2));
    EXPECT_EQ(t.NameAt(2), c.slotTakenAgain ? "Delta" : "(none)");
    EXPECT_EQ(other.Command("append Echo"), "ok");
    auto more = Ticket(t.cursor, "Foxtrot", 1);
    EXPECT_EQ(EngineCodeOf([&] { t.cursor.AppendRecord(more.data()); }), 0);
    const kdbtest::TTableCheck check = kdbtest::CheckTable(t.cursor);
    EXPECT_TRUE(check.Whole()) << check.Report();
    EXPECT_EQ(check.LiveRecords, c.slotTakenAgain ? 5 : 4);
    EXPECT_EQ(t.cursor.TotalRecordCount(), check.LiveRecords);
  }
}

// A delete only looks at its record's lock under the write lock, taking
// none: a record that another workstation, or another session of this
// process, holds for an edit is still never deleted under that edit. The
// delete waits out its retries and is refused, the edit posts, and once it
// is given back the delete goes through and leaves no lock behind.
TEST(CursorLocks, ADeleteNeverGoesThroughARecordHeldForAnEdit) {
  for (const bool sameProcess : {false, true}) {
    SCOPED_TRACE(sameProcess ? "held by another session of this process" : "held by another workstation");
    Counter t;
    std::unique_ptr<Workstation> other;
    std::unique_ptr<TKDBSessionManager> session;
    std::unique_ptr<TKDBCursor> editor;
    std::vector<uint8_t> edited;
    if (sameProcess) {
      session = t.shop.NewSession();
      editor = std::make_unique<TKDBCursor>(*session->OpenDatabase("shop", t.shop.dir.Path(), false));
      editor->SetTableName("tickets");
      editor->OpenCursor();
      edited.assign(editor->RecordSize(), 0);
      editor->SetToBegin();
      while (editor->GetNextRecord(edited.data()) == 0 && editor->PhysicalRecordNumber() != 2) {
      }
      ASSERT_EQ(EngineCodeOf([&] { editor->GetCurrentRecord(edited.data(), true); }), 0);
    } else {
      other = std::make_unique<Workstation>(t.shop.dir.Path());
      ASSERT_EQ(other->Command("edit 2"), "ok");
    }
    std::vector<uint8_t> rec(t.cursor.RecordSize());
    t.cursor.SetToBegin();
    while (t.cursor.GetNextRecord(rec.data()) == 0 && t.cursor.PhysicalRecordNumber() != 2) {
    }
    ASSERT_EQ(t.cursor.PhysicalRecordNumber(), 2);
    EXPECT_EQ(EngineCodeOf([&] { t.cursor.DeleteRecord(rec.data()); }), kErrRecordLocked);
    EXPECT_FALSE(t.cursor.TableManager()->CheckForRecordLock(2));
    EXPECT_EQ(t.NameAt(2), "Bravo");
    if (sameProcess) {
      PutName(*editor, edited, "Bravo2");
      ASSERT_EQ(EngineCodeOf([&] { editor->ModifyRecord(edited.data()); }), 0);
    } else {
      ASSERT_EQ(other->Command("post Bravo2"), "ok");
    }
    EXPECT_EQ(t.NameAt(2), "Bravo2");
    t.cursor.SetToBegin();
    while (t.cursor.GetNextRecord(rec.data()) == 0 && t.cursor.PhysicalRecordNumber() != 2) {
    }
    ASSERT_EQ(t.cursor.PhysicalRecordNumber(), 2);
    EXPECT_EQ(EngineCodeOf([&] { t.cursor.DeleteRecord(rec.data()); }), 0);
    EXPECT_EQ(t.NameAt(2), "(none)");
    EXPECT_FALSE(t.cursor.TableManager()->CheckForRecordLock(2));
    // Nothing stays locked: the slot is free for the next append anywhere.
    if (sameProcess) {
      auto fresh = Ticket(*editor, "Delta", 1);
      EXPECT_EQ(EngineCodeOf([&] { editor->AppendRecord(fresh.data()); }), 0);
      editor->CloseCursor();
    } else {
      EXPECT_EQ(other->Command("append Delta"), "ok");
    }
    EXPECT_EQ(t.NameAt(2), "Delta");
  }
}

TEST(CursorLocks, SlotOfADeletedRecordIsFreeForTheNextAppend) {
  Counter t;
  Workstation other(t.shop.dir.Path());
  std::vector<uint8_t> rec;

  // Edited, cancelled, then deleted: the other's append takes the slot.
  ASSERT_EQ(t.BeginEdit(2, rec), 0);
  t.cursor.CancelRecord();
  ASSERT_EQ(t.DeleteCurrent(), 0);
  EXPECT_EQ(t.cursor.GetNextFreeRecordNumber(), 2);
  EXPECT_EQ(other.Command("append Delta"), "ok");
  EXPECT_EQ(t.NameAt(2), "Delta");

  // Locked by this workstation, then deleted: the lock goes with the
  // record, and the slot takes the next append of either workstation.
  ASSERT_EQ(t.BeginEdit(3, rec), 0);
  ASSERT_EQ(t.DeleteCurrent(), 0);
  EXPECT_EQ(other.Command("append Echo"), "ok");
  EXPECT_EQ(t.NameAt(3), "Echo");
  ASSERT_EQ(t.BeginEdit(1, rec), 0);
  ASSERT_EQ(t.DeleteCurrent(), 0);
  auto foxtrot = Ticket(t.cursor, "Foxtrot", 1);
  EXPECT_EQ(EngineCodeOf([&] { t.cursor.AppendRecord(foxtrot.data()); }), 0);
  EXPECT_EQ(t.NameAt(1), "Foxtrot");
}

// An edit of a record another workstation deleted meanwhile fails, and
// leaves no lock on the free slot: the next append into it goes through.
TEST(CursorLocks, EditOfARecordDeletedMeanwhileHoldsNothing) {
  Counter t;
  Workstation other(t.shop.dir.Path());
  ASSERT_EQ(other.Command("delete 2"), "ok");
  EXPECT_EQ(EngineCodeOf([&] { t.cursor.LoadRecordForEdit(2, true); }), kErrRecordNotFound);
  EXPECT_FALSE(t.cursor.TableManager()->CheckForRecordLock(2));
  EXPECT_EQ(other.Command("append Delta"), "ok");
  EXPECT_EQ(t.NameAt(2), "Delta");
}

// An edit of a record another workstation deleted meanwhile never holds
// the freed slot's lock where an append can meet it: the lock is taken
// under the table's read lock and given back before that goes.  (An
// append holding the table that takes the slot waits for no record while
// others wait for the table, and was refused with 10258.)  The moment
// looked at is the refresh after the lock, when the edit holds the record
// and has not yet read it again; another workstation appends then, its
// record-lock retries set to none.
struct EditEntry {
  const char* name;
  int expected;  // the edit's refusal
  std::function<void(Counter&, std::vector<uint8_t>&)> begin;
};
void PrintTo(const EditEntry& e, std::ostream* os) { *os << e.name; }
class EditOfADeletedRecord : public ::testing::TestWithParam<EditEntry> {};

TEST_P(EditOfADeletedRecord, NeverHoldsItsFreedSlotWhereAnAppendMeetsIt) {
  Counter t;
  t.shop.engine.ReadLockTimeout = t.shop.engine.WriteLockTimeout = t.shop.engine.TransLockTimeout = 5;
  Workstation deleter(t.shop.dir.Path()), appender(t.shop.dir.Path(), 5, 0);
  std::vector<uint8_t> rec(t.cursor.RecordSize());
  t.cursor.SetToBegin();
  while (t.cursor.GetNextRecord(rec.data()) == 0 && t.cursor.PhysicalRecordNumber() != 2) {
  }
  ASSERT_EQ(deleter.Command("delete 2"), "ok");
  bool sent = false;
  t.cursor.OnRefreshAfterChange = [&] {
    if (std::exchange(sent, true)) return;
    appender.Send("append Delta");
    // Time for the append to reach the slot; the outcome does not hang on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  EXPECT_EQ(EngineCodeOf([&] { GetParam().begin(t, rec); }), GetParam().expected);
  t.cursor.OnRefreshAfterChange = nullptr;
  ASSERT_TRUE(sent);
  EXPECT_EQ(appender.Receive(), "ok");
  EXPECT_FALSE(t.cursor.TableManager()->CheckForRecordLock(2));
  EXPECT_EQ(t.NameAt(2), "Delta");
}

INSTANTIATE_TEST_SUITE_P(
    CursorLocks, EditOfADeletedRecord,
    ::testing::Values(
        EditEntry{"CurrentRecord", kErrRecordChanged,
                  [](Counter& t, std::vector<uint8_t>& rec) { t.cursor.GetCurrentRecord(rec.data(), true); }},
        EditEntry{"LoadForEdit", kErrRecordNotFound,
                  [](Counter& t, std::vector<uint8_t>&) { t.cursor.LoadRecordForEdit(2, true); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A delete of a record another workstation deleted already locks not the
// slot it freed, not even while it waits for the table: an append of a
// workstation holding the table takes that slot meanwhile and goes through
// (it used to be refused with 10258: it waits for no record while others
// wait for its table).  The delete then finds another record there.
TEST(CursorLocks, DeleteOfARecordDeletedElsewhereLeavesItsFreedSlotToAppends) {
  Counter t;
  t.shop.engine.ReadLockTimeout = t.shop.engine.WriteLockTimeout = t.shop.engine.TransLockTimeout = 5;
  Workstation deleter(t.shop.dir.Path()), holder(t.shop.dir.Path(), 5);
  std::vector<uint8_t> rec(t.cursor.RecordSize());
  t.cursor.SetToBegin();
  while (t.cursor.GetNextRecord(rec.data()) == 0 && t.cursor.PhysicalRecordNumber() != 2) {
  }
  ASSERT_EQ(deleter.Command("delete 2"), "ok");
  ASSERT_EQ(holder.Command("writelock"), "ok");
  int deleteCode = -1;
  std::thread deleting([&] { deleteCode = EngineCodeOf([&] { t.cursor.DeleteRecord(rec.data()); }); });
  // Time for the delete to reach its wait for the table; the outcome does
  // not hang on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(holder.Command("append Delta"), "ok");
  EXPECT_EQ(holder.Command("writeunlock"), "ok");
  deleting.join();
  EXPECT_EQ(deleteCode, kErrRecordChanged);
  EXPECT_FALSE(t.cursor.TableManager()->CheckForRecordLock(2));
  EXPECT_EQ(t.NameAt(2), "Delta");
  // Seen gone before it locks anything, it is refused at once.
  t.cursor.SetToBegin();
  while (t.cursor.GetNextRecord(rec.data()) == 0 && t.cursor.PhysicalRecordNumber() != 3) {
  }
  ASSERT_EQ(deleter.Command("delete 3"), "ok");
  EXPECT_EQ(EngineCodeOf([&] { t.cursor.DeleteRecord(rec.data()); }), kErrRecordChanged);
  EXPECT_FALSE(t.cursor.TableManager()->CheckForRecordLock(3));
  EXPECT_EQ(holder.Command("append Echo"), "ok");
  EXPECT_EQ(t.NameAt(3), "Echo");
}

// A delete, or a post without record locks, takes its record's lock with no
// look at the table first: the write lock it takes next is where it sees
// what another workstation did since it read the record.  A record changed
// or deleted meanwhile is refused, another record's change is kept, and
// nothing stays locked either way.
TEST(CursorLocks, AChangeSeesUnderItsWriteLockWhatAnotherWorkstationDidSinceItsRead) {
  struct Case {
    const char* what;
    bool optimistic;
    bool post;  // else a delete
    std::vector<std::string> others;
    int code;
    std::vector<std::string> names;  // in index order afterwards
  };
  const std::vector<Case> cases = {
      {"a delete of a record changed meanwhile", false, false, {"edit 2", "post Bravo2"}, kErrRecordChanged,
       {"Alpha", "Bravo2", "Charlie"}},
      {"a delete of a record deleted meanwhile", false, false, {"delete 2"}, kErrRecordChanged,
       {"Alpha", "Charlie"}},
      {"a delete after another record was added", false, false, {"append Delta"}, 0,
       {"Alpha", "Charlie", "Delta"}},
      {"a post of a record changed meanwhile", true, true, {"edit 2", "post Bravo2"}, kErrRecordChanged,
       {"Alpha", "Bravo2", "Charlie"}},
      {"a post after another record was added", true, true, {"append Delta"}, 0,
       {"Alpha", "Bravo3", "Charlie", "Delta"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Counter t;
    if (k.optimistic) t.shop.session->SetLockProtocol(lpOptimistic);
    Workstation other(t.shop.dir.Path());
    std::vector<uint8_t> rec;
    ASSERT_EQ(t.BeginEdit(2, rec), 0);
    if (!k.post) t.cursor.CancelRecord();
    // This workstation's cache still holds the table as it read it.
    for (const std::string& command : k.others) ASSERT_EQ(other.Command(command), "ok");
    const int code = k.post ? t.Post(rec, "Bravo3") : EngineCodeOf([&] { t.cursor.DeleteRecord(rec.data()); });
    EXPECT_EQ(code, k.code);
    EXPECT_FALSE(t.cursor.TableManager()->CheckForRecordLock(2));
    std::vector<std::string> names;
    t.cursor.TryReadLockTable();
    t.cursor.SetToBegin();
    while (t.cursor.GetNextRecord(rec.data()) == 0) names.push_back(LockNameOf(t.cursor, rec.data()));
    t.cursor.ReadUnlockTable();
    EXPECT_EQ(names, k.names);
    // The other workstation may edit and delete what is left.
    EXPECT_EQ(other.Command("edit 1"), "ok");
    EXPECT_EQ(other.Command("cancel"), "ok");
    EXPECT_EQ(other.Command("delete 1"), "ok");
  }
}

// Locks are taken table before record: a transaction (which holds its
// table) that meets a record whose holder waits for that table gives up
// at once instead of waiting out its retries while every workstation
// waits for it; and a change outside a transaction waits for its record
// holding no table, so the record's holder posts meanwhile.
TEST(CursorLocks, NoWaitForARecordHoldsUpTheWorkstationsWaitingForTheTable) {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  {
    SCOPED_TRACE("a transaction meets an edit waiting to post");
    Counter t;
    t.shop.engine.ReadLockTimeout = t.shop.engine.WriteLockTimeout = t.shop.engine.TransLockTimeout = 5;
    t.shop.session->SetLockRetries(15);  // the defaults: 15 x 100 ms
    t.shop.session->SetLockWait(100);
    Workstation other(t.shop.dir.Path(), 5, 15, 100);
    std::vector<uint8_t> rec;
    ASSERT_EQ(other.Command("edit 1"), "ok");
    t.shop.db->StartTransaction(false, {"tickets"});
    other.Send("post Alpha2");  // waits for the transaction's table
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto before = Clock::now();
    EXPECT_EQ(t.BeginEdit(1, rec), kErrRecordLocked);
    const double waited = ms(Clock::now() - before);
    t.shop.db->RollbackTransaction();
    const auto posting = Clock::now();
    EXPECT_EQ(other.Receive(), "ok");
    std::cout << "the transaction gave up after " << waited << " ms; the post then took "
              << ms(Clock::now() - posting) << " ms\n";
    // Waiting out the retries would take a second and a half.
    EXPECT_LT(waited, 700.0);
    EXPECT_EQ(t.NameAt(1), "Alpha2");
  }
  {
    SCOPED_TRACE("a delete meets an edit about to post");
    Counter t;
    t.shop.engine.ReadLockTimeout = t.shop.engine.WriteLockTimeout = t.shop.engine.TransLockTimeout = 5;
    t.shop.session->SetLockRetries(15);
    t.shop.session->SetLockWait(100);
    Workstation other(t.shop.dir.Path(), 5, 15, 100);
    ASSERT_EQ(other.Command("edit 2"), "ok");
    std::vector<uint8_t> rec(t.cursor.RecordSize());
    t.cursor.SetToBegin();
    while (t.cursor.GetNextRecord(rec.data()) == 0 && t.cursor.PhysicalRecordNumber() != 2) {
    }
    int deleteCode = -1;
    std::thread deleting([&] { deleteCode = EngineCodeOf([&] { t.cursor.DeleteRecord(rec.data()); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the delete waits for record 2
    const auto before = Clock::now();
    EXPECT_EQ(other.Command("post Bravo2"), "ok");
    const double posted = ms(Clock::now() - before);
    deleting.join();
    std::cout << "the post took " << posted << " ms beside the waiting delete\n";
    // Kept from the table until the delete's retries ran out: 1.5 s.
    EXPECT_LT(posted, 700.0);
    // The delete then found the record changed under it.
    EXPECT_EQ(deleteCode, kErrRecordChanged);
    EXPECT_EQ(t.NameAt(2), "Bravo2");
  }
}

// A read that fails after it took the table read lock (here: the index,
// read again after another's change, is cut short) gives the lock back.
TEST(CursorLocks, ReadFailingAfterItTookTheReadLockGivesItBack) {
  Counter t;
  t.shop.session->SetStrictChangeDetection(true);  // every read takes the lock
  Workstation other(t.shop.dir.Path());
  const std::string dataFile = t.shop.dir.File("tickets.dat");
  const std::string indexFile = t.shop.dir.File("tickets.idx");
  const auto data = kdbtest::ReadWholeFile(dataFile), index = kdbtest::ReadWholeFile(indexFile);
  auto damaged = data;
  PutLEInt32(damaged.data(), GetLEInt32(damaged.data()) + 1);  // the data header's stamp
  kdbtest::WriteWholeFile(dataFile, damaged);
  kdbtest::WriteWholeFile(indexFile, std::vector<uint8_t>(index.begin(), index.begin() + 512));
  EXPECT_NE(EngineCodeOf([&] { t.cursor.SetToBegin(); }), 0);
  kdbtest::WriteWholeFile(dataFile, data);
  kdbtest::WriteWholeFile(indexFile, index);
  EXPECT_EQ(other.Command("writelock"), "ok");
  EXPECT_EQ(other.Command("writeunlock"), "ok");
}

// An edit whose lock finds the table changed and then fails to read it
// again holds neither the record nor the table read lock.
TEST(CursorLocks, EditFailingAfterItLockedTheRecordHoldsNothing) {
  for (const bool byNumber : {false, true}) {
    SCOPED_TRACE(byNumber ? "LoadRecordForEdit" : "GetCurrentRecord");
    Counter t;
    Workstation other(t.shop.dir.Path());
    std::vector<uint8_t> rec;
    ASSERT_EQ(t.BeginEdit(2, rec), 0);
    t.cursor.CancelRecord();
    const std::string dataFile = t.shop.dir.File("tickets.dat");
    const std::string indexFile = t.shop.dir.File("tickets.idx");
    const auto data = kdbtest::ReadWholeFile(dataFile), index = kdbtest::ReadWholeFile(indexFile);
    auto damaged = data;
    PutLEInt32(damaged.data(), GetLEInt32(damaged.data()) + 1);  // the data header's stamp
    kdbtest::WriteWholeFile(dataFile, damaged);
    kdbtest::WriteWholeFile(indexFile, std::vector<uint8_t>(index.begin(), index.begin() + 512));
    EXPECT_NE(EngineCodeOf([&] {
                if (byNumber)
                  t.cursor.LoadRecordForEdit(2, true);
                else
                  t.cursor.GetCurrentRecord(rec.data(), true);
              }),
              0);
    kdbtest::WriteWholeFile(dataFile, data);
    kdbtest::WriteWholeFile(indexFile, index);
    EXPECT_EQ(other.Command("edit 2"), "ok");
    EXPECT_EQ(other.Command("post Bravo2"), "ok");
  }
}

// Copying the current record for a new one reads it again, from the table
// when the cache dropped it, and gives back the read lock that took.
TEST(CursorLocks, CopyOfTheCurrentRecordLeavesTheTableFree) {
  Counter t;
  Workstation other(t.shop.dir.Path());
  std::vector<uint8_t> rec;
  ASSERT_EQ(t.BeginEdit(2, rec), 0);
  t.cursor.CancelRecord();
  ASSERT_EQ(other.Command("append Delta"), "ok");
  TKDBCursor second{*t.shop.db};  // shares the table's caches
  second.SetTableName("tickets");
  second.OpenCursor();
  second.Refresh();  // sees the change and drops the cached records
  std::vector<uint8_t> copy(t.cursor.RecordSize());
  ASSERT_EQ(t.cursor.CloneCurrentRecord(copy.data()), 0);
  EXPECT_EQ(LockNameOf(t.cursor, copy.data()), "Bravo");
  EXPECT_EQ(other.Command("append Echo"), "ok");
}

// With lock timeouts of a few seconds, a table lock that is never given
// back shows as 10227 or 10229; record conflicts must end in 10258 after
// the retries instead.
TEST(CursorLocks, TransactionsAndEditsOnTheSameRecordsWaitOnlyForTheRetries) {
  Counter t;
  t.shop.engine.ReadLockTimeout = t.shop.engine.WriteLockTimeout = t.shop.engine.TransLockTimeout = 3;
  Workstation other(t.shop.dir.Path(), 3, 3, 20);
  std::vector<uint8_t> rec;

  // This workstation edits record 1 while the other's transaction changes
  // record 2, meets the edit on record 1 and commits.
  ASSERT_EQ(other.Command("append Delta"), "ok");
  ASSERT_EQ(t.BeginEdit(1, rec), 0);
  EXPECT_EQ(other.Command("start"), "ok");
  EXPECT_EQ(other.Command("edit 2"), "ok");
  EXPECT_EQ(other.Command("post Bravo2"), "ok");
  EXPECT_EQ(other.Command("edit 1"), "fail 10258");
  EXPECT_EQ(other.Command("commit"), "ok");
  EXPECT_EQ(t.Post(rec, "Alpha2"), 0);

  // The transaction holds the records it changed until it ends.
  EXPECT_EQ(other.Command("start"), "ok");
  EXPECT_EQ(other.Command("edit 1"), "ok");
  EXPECT_EQ(other.Command("post Alpha3"), "ok");
  EXPECT_EQ(t.BeginEdit(1, rec), kErrRecordLocked);
  EXPECT_EQ(other.Command("commit"), "ok");
  // A copy read from this workstation's cache before the commit is refused
  // once (8708); the edit then starts on the committed record.
  int code = t.BeginEdit(1, rec);
  if (code == kErrRecordChanged) code = t.BeginEdit(1, rec);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(LockNameOf(t.cursor, rec.data()), "Alpha3");
  EXPECT_EQ(t.Post(rec, "Alpha4"), 0);

  // An edit held here while the other appends and this workstation starts
  // a transaction at the same time: neither waits for the other's timeout.
  ASSERT_EQ(other.Command("append Echo"), "ok");
  ASSERT_EQ(t.BeginEdit(2, rec), 0);
  other.Send("append Foxtrot");
  EXPECT_EQ(EngineCodeOf([&] { t.shop.db->StartTransaction(false, {"tickets"}); }), 0);
  EXPECT_EQ(t.Post(rec, "Bravo3"), 0);
  EXPECT_EQ(EngineCodeOf([&] { t.shop.db->CommitTransaction(false, true); }), 0);
  EXPECT_EQ(other.Receive(), "ok");
  EXPECT_EQ(t.NameAt(1), "Alpha4");
  EXPECT_EQ(t.NameAt(2), "Bravo3");
}


// What the two command-line tools say of a table another workstation merely
// has open: in use, never damaged, and nothing of it touched; once that
// workstation has let go, the same table is sound.
struct ToolRun {
  int status = -1;
  std::string printed;
};

ToolRun RunTool(const std::string& commandLine, const std::string& outFile) {
  ToolRun r;
  const int raw = std::system((commandLine + " > '" + outFile + "' 2>&1").c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  const auto bytes = kdbtest::ReadWholeFile(outFile);
  r.printed.assign(bytes.begin(), bytes.end());
  return r;
}

TEST(CursorLocks, BothToolsCallATableAnotherWorkstationHasOpenInUse) {
  kdbtest::TempDir data, out;
  {
    Counter t;  // the table made and filled, then copied to a folder of its own
    t.cursor.CloseCursor();
    for (const auto& e : std::filesystem::directory_iterator(t.shop.dir.Path()))
      if (e.path().filename().string().rfind("tickets", 0) == 0)
        kdbtest::WriteWholeFile(data.File(e.path().filename().string()), kdbtest::ReadWholeFile(e.path().string()));
  }
  const auto filesOf = [&] {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const auto& e : std::filesystem::directory_iterator(data.Path()))
      if (e.path().filename().string().rfind("tickets", 0) == 0)
        files.emplace_back(e.path().filename().string(), kdbtest::ReadWholeFile(e.path().string()));
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto script = [&](const std::string& name, const std::string& text) {
    const std::string path = out.File(name);
    kdbtest::WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
    return std::string(KDBSQL_PATH) + " '" + path + "' '" + data.Path() + "'";
  };
  const std::string verify = script("verify.sql", "VERIFY TABLE tickets;\n");
  const std::string repair = script("repair.sql", "REPAIR TABLE tickets;\n");
  const std::string repairTool = std::string(KDBREPAIR_PATH) + " '" + data.Path() + "' tickets";
  {
    Workstation holder(data.Path());  // a program that has the table open, nothing more
    const auto before = filesOf();
    for (const std::string& sql : {verify, repair}) {
      SCOPED_TRACE(sql);
      const ToolRun r = RunTool(sql, out.File("sql.txt"));
      EXPECT_EQ(r.status, 1) << r.printed;
      EXPECT_NE(r.printed.find("error at line 1, column 1: "), std::string::npos) << r.printed;
      EXPECT_NE(r.printed.find("\ntickets: in use by another program"), std::string::npos) << r.printed;
      for (const char* never : {"damage:", "table sound", "table repaired", "repaired:"})
        EXPECT_EQ(r.printed.find(never), std::string::npos) << never << "\n" << r.printed;
    }
    const ToolRun r = RunTool(repairTool, out.File("repair.txt"));
    EXPECT_EQ(r.status, 1) << r.printed;
    EXPECT_NE(r.printed.find("tickets: in use by another program"), std::string::npos) << r.printed;
    for (const char* never : {"damaged", "not repaired", "tickets: sound", "tickets: repaired"})
      EXPECT_EQ(r.printed.find(never), std::string::npos) << never << "\n" << r.printed;
    EXPECT_EQ(filesOf(), before) << "every file of the table as it was, none added";
    EXPECT_EQ(holder.Command("append Golf"), "ok") << "the holder goes on working";
  }
  const ToolRun v = RunTool(verify, out.File("sql.txt"));
  EXPECT_EQ(v.status, 0) << v.printed;
  EXPECT_EQ(v.printed.find("damage:"), std::string::npos) << v.printed;
  const ToolRun r = RunTool(repairTool, out.File("repair.txt"));
  EXPECT_EQ(r.status, 0) << r.printed;
  EXPECT_NE(r.printed.find("tickets: sound"), std::string::npos) << r.printed;
}

}  // namespace
