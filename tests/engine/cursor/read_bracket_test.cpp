// Read brackets between processes: a shared reader takes the table read lock
// once per bracket, yet sees at its next bracket what another workstation
// wrote, lets a writer in within a bounded wait while it scans without end,
// and leaves no lock behind when it is killed inside a bracket.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cursor_test_util.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/data/kdb_lock_file.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_data_types.h"

using namespace kdb;

namespace {

constexpr int kBracketRecords = 3000;

int32_t BracketAmountOf(TKDBCursor& c, const uint8_t* rec) {
  uint8_t value[4] = {};
  bool blank = false;
  c.GetField(2, rec, value, blank);
  return GetLEInt32(value);
}

void SetAmount(TKDBCursor& c, int32_t n, int32_t amount) {
  c.LoadRecordForEdit(n, false);
  std::vector<uint8_t> rec(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
  uint8_t value[4];
  PutLEInt32(value, amount);
  c.PutField(2, rec.data(), value);
  c.ModifyRecord(rec.data());
}

// The amount of record 1 seen by a scan in record order, and whether the
// other records were all there as written.
int32_t Scan(TKDBCursor& c, std::vector<uint8_t>& rec, bool& whole) {
  c.SetToBegin();
  int32_t first = 0, seen = 0;
  while (c.GetNextRecord(rec.data()) == 0) {
    const int32_t amount = BracketAmountOf(c, rec.data());
    if (++seen == 1) first = amount;
    else if (amount != seen) whole = false;
  }
  if (seen != kBracketRecords) whole = false;
  return first;
}

// ---- the other workstation ----
// This binary again, with a shared cursor on "orders" in the given folder
// and long lock timeouts.  One command per line:
//   set <n> <amount>    changes a record; "ok" or "fail <code>"
//   scan <ms>           one bracket, scanning in record order until ms have
//                       passed: "<scans> <highest amount of record 1> whole|torn"
//   hold                opens a bracket and reads: "inside"
//   die                 kills itself (SIGKILL), the bracket still open
void RunWorkstation(const std::string& folder) {
  TKDBEngineManager engine;
  engine.Initialize("kdb.lck");
  engine.ReadLockTimeout = engine.WriteLockTimeout = engine.TransLockTimeout = 20;
  auto session = std::make_unique<TKDBSessionManager>(engine);
  auto* db = session->OpenDatabase("shop", folder, false);
  auto c = std::make_unique<TKDBCursor>(*db);
  c->SetTableName("orders");
  c->OpenCursor();
  c->SetIndexPos(kRecordNumberOrder);
  std::vector<uint8_t> rec(c->RecordSize());
  std::unique_ptr<TKDBCursor> notes;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream cmd(line);
    std::string verb;
    int32_t a = 0, b = 0;
    cmd >> verb >> a >> b;
    std::string answer;
    const int code = kdbtest::EngineCodeOf([&] {
      if (verb == "set") {
        SetAmount(*c, a, b);
        answer = "ok";
      } else if (verb == "scan") {
        TKDBCursorReadBracket bracket(*c);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(a);
        int scans = 0;
        int32_t highest = 0;
        bool whole = true;
        do {
          highest = std::max(highest, Scan(*c, rec, whole));
          ++scans;
        } while (std::chrono::steady_clock::now() < until);
        answer = std::to_string(scans) + " " + std::to_string(highest) + (whole ? " whole" : " torn");
      } else if (verb == "memos" || verb == "memopasses") {
        // Every record of "notes" and its memo, pass after pass until ms
        // have passed: "memos" inside one bracket, "memopasses" each pass
        // under a read lock of its own (a sum over the records).
        // Answers "<passes> <memos read>".
        if (!notes) {
          notes = std::make_unique<TKDBCursor>(*db);
          notes->SetTableName("notes");
          notes->OpenCursor();
          notes->SetIndexPos(kRecordNumberOrder);
        }
        std::vector<uint8_t> row(notes->RecordSize());
        std::unique_ptr<TKDBCursorReadBracket> bracket;
        if (verb == "memos") bracket = std::make_unique<TKDBCursorReadBracket>(*notes);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(a);
        int passes = 0, memos = 0;
        do {
          if (!bracket) notes->TryReadLockTable();
          if (bracket) notes->SetToBegin();
          for (int32_t n = 1; bracket ? notes->GetNextRecord(row.data()) == 0 : n <= notes->PhysicalRecordsUsed();
               ++n) {
            if (!bracket &&
                (!notes->ReadRecord(n, false, true, row.data()) || GetRecordStatus(row.data()) != kdbRecordLive))
              continue;
            const int32_t size = notes->Blobs().OpenBlob(3, row.data(), kdbBlobRead, false, false);
            std::vector<uint8_t> memo(size_t(std::max(size, 0)));
            notes->Blobs().GetBlob(3, row.data(), 0, memo.data(), size, false);
            notes->Blobs().FreeBlob(3, row.data(), false, false);
            ++memos;
          }
          if (!bracket) notes->ReadUnlockTable();
          ++passes;
        } while (std::chrono::steady_clock::now() < until);
        answer = std::to_string(passes) + " " + std::to_string(memos);
      } else if (verb == "hold") {
        c->BeginReadBracket();
        c->SetToBegin();
        c->GetNextRecord(rec.data());
        answer = "inside";
      } else if (verb == "die") {
        ::kill(::getpid(), SIGKILL);
      }
    });
    std::cout << (code ? "fail " + std::to_string(code) : answer) << std::endl;
  }
  notes.reset();
  c.reset();
  session.reset();
}

constexpr char kWorkstationFlag[] = "--kdb-read-bracket-workstation";

struct WorkstationDispatch {
  WorkstationDispatch() {
    kdbtest::RunRoleIfStartedAs(kWorkstationFlag, RunWorkstation);
  }
} workstationDispatch;

// A shared cursor on the filled "orders" in record order, in this process.
struct Reader {
  kdbtest::Shop shop;
  TKDBCursor c{*shop.db};
  std::vector<uint8_t> rec;
  Reader() {
    kdbtest::FillOrders(*shop.db, kBracketRecords);
    shop.engine.ReadLockTimeout = shop.engine.WriteLockTimeout = shop.engine.TransLockTimeout = 20;
    c.SetTableName("orders");
    c.OpenCursor();
    c.SetIndexPos(kRecordNumberOrder);
    rec.resize(size_t(c.RecordSize()));
  }
  bool HoldsReadLock() { return c.TableManager()->TableLocks()->LockStates().Has(lsReadLocked); }
};

TEST(ReadBracket, TakesTheLockOnceAndGivesItBackAtItsEnd) {
  Reader r;
  bool whole = true;
  {
    TKDBCursorReadBracket outer(r.c);
    EXPECT_EQ(Scan(r.c, r.rec, whole), 1);
    EXPECT_TRUE(r.HoldsReadLock());
    {
      TKDBCursorReadBracket inner(r.c);
      Scan(r.c, r.rec, whole);
    }
    // The inner bracket's end leaves the outer one's lock alone.
    EXPECT_TRUE(r.HoldsReadLock());
  }
  EXPECT_TRUE(whole);
  EXPECT_FALSE(r.HoldsReadLock());
  // Outside any bracket a scan keeps no lock either.
  Scan(r.c, r.rec, whole);
  EXPECT_FALSE(r.HoldsReadLock());
}

TEST(ReadBracket, AWritersChangeIsSeenAtTheNextBracket) {
  Reader r;
  kdbtest::ScriptedChild other(kWorkstationFlag, r.shop.dir.Path());
  bool whole = true;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      // Every record is in this process's cache after the first scan.
      TKDBCursorReadBracket bracket(r.c);
      EXPECT_EQ(Scan(r.c, r.rec, whole), round == 1 ? 1 : 1000 + round - 1);
      Scan(r.c, r.rec, whole);
    }
    ASSERT_EQ(other.Command("set 1 " + std::to_string(1000 + round)), "ok");
    TKDBCursorReadBracket bracket(r.c);
    EXPECT_EQ(Scan(r.c, r.rec, whole), 1000 + round);
  }
  EXPECT_TRUE(whole);
}

// A reader that scans a table over and over in key order reads it, from
// the third scan on, from the table's mapping, and takes the records it
// digested before as sound while their bytes stand; each bracket still sees
// what another workstation changed before it, in every scan of it.
TEST(ReadBracket, ScansOverAndOverSeeEveryChangeOfAnotherWorkstation) {
  Reader r;
  r.c.SetIndexPos(0);
  kdbtest::ScriptedChild other(kWorkstationFlag, r.shop.dir.Path());
  bool whole = true;
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(other.Command("set 1 " + std::to_string(2000 + round)), "ok");
    TKDBCursorReadBracket bracket(r.c);
    for (int scan = 1; scan <= 3; ++scan) EXPECT_EQ(Scan(r.c, r.rec, whole), 2000 + round) << "scan " << scan;
  }
  EXPECT_TRUE(whole);
}

// A lookup by key in a bracket of its own sees another workstation's
// change of the record it reads, whether this process's cache held the
// record (read by a scan) or not, and keeps no lock after it.
TEST(ReadBracket, ALookupSeesAnotherWorkstationsChangeAtOnce) {
  Reader r;
  bool whole = true;
  {
    TKDBCursorReadBracket bracket(r.c);
    Scan(r.c, r.rec, whole);
  }
  r.c.SetIndexPos(0);  // the record IDs
  kdbtest::ScriptedChild other(kWorkstationFlag, r.shop.dir.Path());
  std::vector<uint8_t> key(r.rec.size());
  auto lookup = [&](int32_t id) {
    TKDBCursorReadBracket bracket(r.c);
    r.c.InitRecord(key.data());
    std::memcpy(key.data() + 5, &id, 4);
    EXPECT_TRUE(r.c.Find(false, key.data(), 0, false, 0, r.rec.data())) << id;
    return BracketAmountOf(r.c, r.rec.data());
  };
  for (const int32_t id : {1, 1, 1500, 1500, kBracketRecords}) {
    SCOPED_TRACE("record " + std::to_string(id));
    const int32_t before = lookup(id);
    const int32_t after = before + 7;
    ASSERT_EQ(other.Command("set " + std::to_string(id) + " " + std::to_string(after)), "ok");
    EXPECT_EQ(lookup(id), after);
    EXPECT_FALSE(r.HoldsReadLock());
  }
}

// Three workstations scan without end, each inside one bracket for seconds;
// a writer's every change still gets in soon and is seen by the scanners.
TEST(ReadBracket, AWriterWaitsBrieflyForReadersScanningInOneBracket) {
  Reader r;
  constexpr int kScanners = 3;
  constexpr int kChanges = 40;
  constexpr int kBracketMs = 12000;
  std::vector<std::unique_ptr<kdbtest::ScriptedChild>> scanners;
  for (int i = 0; i < kScanners; ++i) {
    scanners.push_back(std::make_unique<kdbtest::ScriptedChild>(kWorkstationFlag, r.shop.dir.Path()));
    scanners.back()->Send("scan " + std::to_string(kBracketMs));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // they are scanning now
  std::chrono::duration<double, std::milli> longest{0};
  for (int k = 1; k <= kChanges; ++k) {
    const auto before = std::chrono::steady_clock::now();
    SetAmount(r.c, 1, 5000 + k);
    longest = std::max(longest, std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - before));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::cout << "longest wait of a change: " << longest.count() << " ms\n";
  // Without the readers letting it in, a change waits out a whole bracket;
  // half a bracket leaves room for a machine loaded many times over (a wait
  // of five seconds was seen with every core busy five times over).
  EXPECT_LT(longest.count(), kBracketMs / 2.0);
  for (auto& s : scanners) {
    std::istringstream answer(s->Receive());
    int scans = 0;
    int32_t highest = 0;
    std::string whole;
    answer >> scans >> highest >> whole;
    EXPECT_GT(scans, 1);
    // Inside its one bracket each scanner saw the writer's changes.
    EXPECT_GT(highest, 5000);
    EXPECT_EQ(whole, "whole");
  }
}

// The same with readers that read every record's memo inside their one
// bracket: reading a memo gives the writer its turn as reading a record
// does, and never keeps the bracket from handing over.
TEST(ReadBracket, AWriterWaitsBrieflyForReadersOfMemos) {
  Reader r;
  {
    std::vector<TKDBFieldDefinition> fields = {kdbtest::NamedField("Name", kdbString, 0, 10),
                                               kdbtest::NamedField("Amount", kdbInteger),
                                               kdbtest::NamedField("Note", kdbBlob, kdbSubMemo)};
    LayOutFieldDefinitions(fields);
    r.shop.db->CloseTable(r.shop.db->CreateTable("notes", 0, 1, 0, false, "", "", 4096, 512, -1, fields, 0,
                                                 DefaultIndexDefinitions(), false, false, false),
                          true, false, false, false);
    TKDBCursor fill(*r.shop.db);
    fill.SetTableName("notes");
    fill.OpenCursor();
    std::vector<uint8_t> rec(fill.RecordSize());
    for (int i = 1; i <= 300; ++i) {
      fill.InitRecord(rec.data());
      uint8_t value[4];
      PutLEInt32(value, i);
      fill.PutField(2, rec.data(), value);
      const std::string note(size_t(300 + 7 * i), char('a' + i % 26));
      fill.Blobs().OpenBlob(3, rec.data(), kdbBlobReadWrite, false, false);
      fill.Blobs().PutBlob(3, rec.data(), 0, reinterpret_cast<const uint8_t*>(note.data()),
                           int32_t(note.size()), false);
      fill.AppendRecord(rec.data());
      fill.Blobs().FreeBlob(3, rec.data(), false, false);
    }
  }
  TKDBCursor notes(*r.shop.db);
  notes.SetTableName("notes");
  notes.OpenCursor();
  for (const char* how : {"memos", "memopasses"}) {
    SCOPED_TRACE(how);
    constexpr int kScanners = 3;
    std::vector<std::unique_ptr<kdbtest::ScriptedChild>> scanners;
    for (int i = 0; i < kScanners; ++i) {
      scanners.push_back(std::make_unique<kdbtest::ScriptedChild>(kWorkstationFlag, r.shop.dir.Path()));
      scanners.back()->Send(std::string(how) + " 4000");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // they are reading now
    // Single changes, and transactions of two (a transfer), in turn: a
    // transaction waits for the readers at each of its changes.
    std::chrono::duration<double, std::milli> longest{0}, longestTransfer{0};
    for (int k = 1; k <= 30; ++k) {
      const auto before = std::chrono::steady_clock::now();
      SetAmount(notes, 1 + k % 300, 5000 + k);
      longest = std::max(longest, std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - before));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const auto start = std::chrono::steady_clock::now();
      r.shop.db->StartTransaction(false, {"notes"});
      SetAmount(notes, 1 + (k + 100) % 300, 6000 + k);
      SetAmount(notes, 1 + (k + 200) % 300, 7000 + k);
      r.shop.db->CommitTransaction(false, true);
      longestTransfer = std::max(longestTransfer, std::chrono::duration<double, std::milli>(
                                                      std::chrono::steady_clock::now() - start));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::cout << how << ": longest wait of a change: " << longest.count()
              << " ms, longest transaction of two changes: " << longestTransfer.count() << " ms\n";
    EXPECT_LT(longestTransfer.count(), 2000.0);
    // Kept out by the readers, a change waits out a whole bracket (four
    // seconds), or pass after pass of theirs.
    EXPECT_LT(longest.count(), 2000.0);
    for (auto& s : scanners) {
      std::istringstream answer(s->Receive());
      int passes = 0, memos = 0;
      answer >> passes >> memos;
      EXPECT_GT(passes, 1);
      EXPECT_GE(memos, passes * 300);
    }
  }
}

TEST(ReadBracket, AWorkstationKilledInsideABracketLeavesNoLock) {
  Reader r;
  kdbtest::ScriptedChild other(kWorkstationFlag, r.shop.dir.Path());
  ASSERT_EQ(other.Command("hold"), "inside");
  r.shop.engine.WriteLockTimeout = 0;
  auto* tm = r.c.TableManager();
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { tm->WriteLockTable(); }), kErrTableWriteLock);
  other.Command("die");
  r.shop.engine.WriteLockTimeout = 5;
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { tm->WriteLockTable(); }), 0);
  tm->WriteUnlockTable();
}

}  // namespace
