#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_lock_file.h"
#include "engine/storage/kdb_file.h"
#include "lock_file_child.h"

namespace {

using kdb::TKDBDatabaseManager;
using kdbtest::DataDir;
using kdbtest::EngineCodeOf;
using kdbtest::ReadWholeFile;
using kdbtest::TestEngine;

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> v;
  for (int x : values) v.push_back(uint8_t(x));
  return v;
}

void Append(std::vector<uint8_t>& v, const std::string& name) {
  v.push_back(uint8_t(name.size()));
  v.insert(v.end(), name.begin(), name.end());
}

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(LockFile, BytesAfterOpeningTwoTablesFollowTheLayout) {
  DataDir dir;
  TestEngine e;
  auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
  // A fresh file for an empty folder: update count 1, size 4, no entries.
  EXPECT_EQ(ReadWholeFile(dir.File("kdb.lck")), Bytes({1, 0, 0, 0, 4, 0, 0, 0}));
  kdbtest::CreateTestTable(*db, "orders");
  kdbtest::CreateTestTable(*db, "Clients");
  // Creating opens exclusively: no entry yet.
  EXPECT_EQ(ReadWholeFile(dir.File("kdb.lck")).size(), 8u);

  auto* orders = db->OpenTable("orders", "", false, false, false, false, false, true);
  auto* clients = db->OpenTable("Clients", "", false, false, false, false, false, true);
  std::vector<uint8_t> expected = Bytes({3, 0, 0, 0, 4 + 7 + 8, 0, 0, 0});
  Append(expected, "orders");
  Append(expected, "Clients");
  EXPECT_EQ(ReadWholeFile(dir.File("kdb.lck")), expected);
  ASSERT_NE(orders->TableLocks(), nullptr);
  EXPECT_EQ(orders->TableLocks()->TableID(), 1);
  EXPECT_EQ(clients->TableLocks()->TableID(), 2);

  // A second session of the process finds the same IDs, also under another case.
  auto other = std::make_unique<kdb::TKDBSessionManager>(e.engine);
  auto* db2 = other->OpenDatabase("shop", dir.Path(), false);
  auto* entry = db2->LockManager()->AddTable("CLIENTS");
  EXPECT_EQ(entry->TableID(), 2);
  EXPECT_EQ(ReadWholeFile(dir.File("kdb.lck")), expected);
  db->CloseTable(orders, false, false, false, false);
  db->CloseTable(clients, false, false, false, false);
}

TEST(LockFile, NewFileListsTheFolderTablesInNameOrder) {
  DataDir dir;
  Touch(dir.File("beta.dat"));
  Touch(dir.File("Alpha.DAT"));
  Touch(dir.File("gamma.txt"));
  TestEngine e;
  e.session->OpenDatabase("shop", dir.Path(), false);
  std::vector<uint8_t> expected = Bytes({1, 0, 0, 0, 4 + 6 + 5, 0, 0, 0});
  Append(expected, "Alpha");
  Append(expected, "beta");
  EXPECT_EQ(ReadWholeFile(dir.File("kdb.lck")), expected);
}

TEST(LockFile, ExistingListIsReadAndOnlyAppendedTo) {
  DataDir dir;
  std::vector<uint8_t> file = Bytes({7, 0, 0, 0, 4 + 2 + 3, 0, 0, 0});
  Append(file, "a");
  Append(file, "bb");
  {
    std::ofstream out(dir.File("kdb.lck"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  TestEngine e;
  auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
  auto* lm = db->LockManager();
  ASSERT_FALSE(lm->ReadOnly());
  EXPECT_EQ(lm->TableCount(), 2);
  EXPECT_EQ(lm->AddTable("BB")->TableID(), 2);
  EXPECT_EQ(ReadWholeFile(dir.File("kdb.lck")), file);  // nothing new: not rewritten
  EXPECT_EQ(lm->AddTable("c")->TableID(), 3);
  auto after = ReadWholeFile(dir.File("kdb.lck"));
  ASSERT_EQ(after.size(), file.size() + 2);
  EXPECT_EQ(after[0], 8);  // update count advanced
  EXPECT_EQ(after[4], 4 + 2 + 3 + 2);
}

TEST(LockFile, EightByteFileIsAnEmptyListAndTheListHoldsAtMost4096Tables) {
  DataDir dir;
  TestEngine e;
  auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
  EXPECT_EQ(db->LockManager()->TableCount(), 0);
  e.session->CloseDatabase(db);

  // A list one short of full, written as another workstation left it.
  std::vector<uint8_t> entries;
  for (int i = 1; i < 4096; ++i) Append(entries, "t" + std::to_string(i));
  const uint32_t size = uint32_t(4 + entries.size());
  std::vector<uint8_t> file = Bytes({9, 0, 0, 0, int(size & 0xFF), int(size >> 8), 0, 0});
  for (uint8_t b : entries) file.push_back(b);
  {
    std::ofstream out(dir.File("kdb.lck"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  db = e.session->OpenDatabase("shop", dir.Path(), false);
  auto* lm = db->LockManager();
  EXPECT_EQ(lm->TableCount(), 4095);
  EXPECT_EQ(lm->AddTable("last")->TableID(), 4096);
  EXPECT_EQ(EngineCodeOf([&] { lm->AddTable("one-too-many"); }), kdb::kErrDatabaseFull);
  EXPECT_EQ(lm->AddTable("T17")->TableID(), 17);  // listed names still open
  EXPECT_EQ(ReadWholeFile(dir.File("kdb.lck")).size(), file.size() + 5);
}

TEST(LockFile, SessionsOfOneProcessExcludeEachOtherLikeProcesses) {
  DataDir dir;
  TestEngine e;
  auto* db1 = e.session->OpenDatabase("shop", dir.Path(), false);
  auto other = std::make_unique<kdb::TKDBSessionManager>(e.engine);
  auto* db2 = other->OpenDatabase("shop", dir.Path(), false);
  auto* a = db1->LockManager()->AddTable("orders");
  auto* b = db2->LockManager()->AddTable("orders");
  ASSERT_EQ(a->TableID(), b->TableID());

  // Readers share the table.
  EXPECT_TRUE(a->ReadLock());
  EXPECT_FALSE(a->ReadLock());  // held already
  EXPECT_TRUE(b->ReadLock());
  // A writer waits for every reader.
  b->ReadUnlock();
  EXPECT_EQ(EngineCodeOf([&] { b->WriteLock(true); }), kdb::kErrTableWriteLock);
  EXPECT_TRUE(b->LockStates().Empty());  // the transaction byte was given back
  a->ReadUnlock();
  EXPECT_TRUE(b->WriteLock(true));
  EXPECT_FALSE(b->WriteLock(true));
  EXPECT_EQ(EngineCodeOf([&] { a->ReadLock(); }), kdb::kErrTableReadLock);
  EXPECT_TRUE(a->LockStates().Empty());
  b->WriteUnlock(true);
  EXPECT_TRUE(b->LockStates().Empty());

  // A table in another session's transaction refuses writers outside it.
  EXPECT_TRUE(a->TransLock());
  EXPECT_EQ(EngineCodeOf([&] { b->WriteLock(true); }), kdb::kErrTableWriteLock);
  EXPECT_TRUE(b->LockStates().Empty());
  EXPECT_TRUE(b->ReadLock());  // readers are not held up
  b->ReadUnlock();
  a->TransUnlock();

  // The database transaction range covers every table's transaction byte.
  db1->LockManager()->TransLockDatabase();
  EXPECT_TRUE(a->LockStates().Has(kdb::lsTransLocked));
  EXPECT_EQ(EngineCodeOf([&] { b->TransLock(); }), kdb::kErrTransactionLock);
  EXPECT_EQ(EngineCodeOf([&] { db2->LockManager()->TransLockDatabase(); }), kdb::kErrTransactionLock);
  db1->LockManager()->TransUnlockDatabase();
  EXPECT_TRUE(a->LockStates().Empty());
  EXPECT_TRUE(b->TransLock());
  b->TransUnlock();
}

TEST(LockFile, UnwritableLockFileMakesTheDatabaseReadOnly) {
  DataDir dir;
  TestEngine e;
  {
    auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
    kdbtest::CreateTestTable(*db, "orders");
    e.session->CloseDatabase(db);
  }
  ASSERT_EQ(::chmod(dir.File("kdb.lck").c_str(), 0444), 0);
  const auto before = ReadWholeFile(dir.File("kdb.lck"));
  auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
  ASSERT_TRUE(db->ReadOnly());
  auto* entry = db->LockManager()->AddTable("new");
  EXPECT_TRUE(entry->ReadLock());
  EXPECT_TRUE(entry->WriteLock(true));
  entry->WriteUnlock(true);
  db->LockManager()->TransLockDatabase();
  db->LockManager()->TransUnlockDatabase();
  EXPECT_EQ(ReadWholeFile(dir.File("kdb.lck")), before);
  EXPECT_EQ(EngineCodeOf([&] {
              db->CreateTable("other", 0, 1, 0, false, "", "", 4096, 512, -1, kdbtest::TwoFields(),
                              0, kdb::DefaultIndexDefinitions(), false, false, false);
            }),
            kdb::kErrAccessDenied);
  EXPECT_EQ(EngineCodeOf([&] { db->DeleteTable("orders"); }), kdb::kErrAccessDenied);
  db->StartTransaction(false, {});
  EXPECT_FALSE(db->InTransaction());
}

TEST(LockFile, LockFileThatCannotBeMadeLeavesTheDatabaseReadOnly) {
  DataDir dir;
  ASSERT_EQ(::mkdir(dir.File("kdb.lck").c_str(), 0700), 0);  // a folder in its place
  TestEngine e;
  auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
  EXPECT_TRUE(db->ReadOnly());
  EXPECT_EQ(EngineCodeOf([&] { kdbtest::CreateTestTable(*db, "orders"); }), kdb::kErrAccessDenied);
}

// Lock files whose list cannot be read: an empty one (its maker died before
// writing), one cut short inside the counts, one whose size claims far more
// than the file holds (nothing may be allocated for it), one whose size is
// the lowest integer (no arithmetic on it may wrap).
const std::vector<std::vector<uint8_t>> kUnreadableLists = {
    {},
    {1, 0, 0},
    {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 'a'},
    {1, 0, 0, 0, 0x00, 0x00, 0x00, 0x80, 1, 'a'},
};

void WriteLockFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(LockFile, UnreadableListNobodyHoldsIsRebuiltFromTheFolder) {
  for (size_t i = 0; i < kUnreadableLists.size(); ++i) {
    SCOPED_TRACE(i);
    DataDir dir;
    {
      TestEngine e;
      auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
      kdbtest::CreateTestTable(*db, "press");
      kdbtest::CreateTestTable(*db, "mangle");
      e.session->CloseDatabase(db);
    }
    WriteLockFile(dir.File("kdb.lck"), kUnreadableLists[i]);
    TestEngine e;
    auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
    ASSERT_FALSE(db->ReadOnly());
    EXPECT_EQ(kdbtest::TableList(*db), "1:mangle 2:press ");
    std::vector<uint8_t> expected = Bytes({1, 0, 0, 0, 17, 0, 0, 0});
    Append(expected, "mangle");
    Append(expected, "press");
    EXPECT_EQ(ReadWholeFile(dir.File("kdb.lck")), expected);
    EXPECT_EQ(EngineCodeOf([&] { kdbtest::CreateTestTable(*db, "wash"); }), 0);
  }
}

TEST(LockFile, UnreadableListAnotherOpenHoldsIsLeftAlone) {
  DataDir dir;
  WriteLockFile(dir.File("kdb.lck"), kUnreadableLists[0]);
  // Another open of the file (as another workstation's session has) shows
  // that someone alive may still be writing it: nothing is rebuilt.
  kdb::TKDBEngineFile holder;
  holder.SetFileName(dir.File("kdb.lck"));
  holder.OpenFile();
  TestEngine e;
  auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
  EXPECT_TRUE(db->ReadOnly());
  holder.CloseFile();
  EXPECT_TRUE(ReadWholeFile(dir.File("kdb.lck")).empty());
}

TEST(LockFile, ProcessKilledRightAfterMakingTheFileLeavesADatabaseOthersCanWrite) {
  DataDir dir;
  {
    TestEngine e;
    auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
    kdbtest::CreateTestTable(*db, "orders");
    e.session->CloseDatabase(db);
  }
  ASSERT_EQ(std::remove(dir.File("kdb.lck").c_str()), 0);
  {
    kdbtest::WorkstationProcess doomed;
    EXPECT_EQ(doomed.Command("diemakinglockfile " + dir.Path()), "broken");
  }
  ASSERT_TRUE(kdb::TKDBPhysicalFile::DiskFileExists(dir.File("kdb.lck")));
  ASSERT_TRUE(ReadWholeFile(dir.File("kdb.lck")).empty());

  kdbtest::WorkstationProcess survivor;
  ASSERT_EQ(survivor.Command("open " + dir.Path() + " 2 10 0"), "ok");
  EXPECT_EQ(survivor.Command("tables"), "1:orders ");
  ASSERT_EQ(survivor.Command("table orders"), "ok");
  EXPECT_EQ(survivor.Command("append orders 7"), "ok");
  EXPECT_EQ(survivor.Command("count orders"), "1");
}

TEST(LockFile, ReaderInAnotherProcessWaitsForTheWriterThenFails) {
  DataDir dir;
  TestEngine e;
  e.engine.ReadLockTimeout = 1;
  auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
  kdbtest::CreateTestTable(*db, "orders");
  auto* tm = db->OpenTable("orders", "", false, false, false, false, false, true);

  kdbtest::WorkstationProcess other;
  ASSERT_EQ(other.Command("open " + dir.Path() + " 2 10 0"), "ok");
  ASSERT_EQ(other.Command("table orders"), "ok");
  ASSERT_EQ(other.Command("writelock orders"), "ok");
  EXPECT_EQ(EngineCodeOf([&] { tm->ReadLockTable(); }), kdb::kErrTableReadLock);
  EXPECT_TRUE(tm->TableLocks()->LockStates().Empty());
  ASSERT_EQ(other.Command("writeunlock orders"), "ok");
  EXPECT_EQ(EngineCodeOf([&] { tm->ReadLockTable(); }), 0);
  // Now the other process's writer meets this reader.
  EXPECT_EQ(other.Command("writelock orders"), "fail 10227");
  tm->ReadUnlockTable();
  EXPECT_EQ(other.Command("writelock orders"), "ok");
  db->CloseTable(tm, false, false, false, false);
}

// The lock file removed, or replaced by another, while sessions have it
// open: a process started afterwards makes a fresh one and locks through
// it, so a session still on the old file would lock alone. It refuses
// every lock instead, naming the lock file, and holds nothing after.
TEST(LockFile, SessionRefusesToLockOnceItsLockFileIsGoneOrReplaced) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    DataDir dir;
    TestEngine e;
    auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
    kdbtest::CreateTestTable(*db, "orders");
    kdbtest::CreateTestTable(*db, "other");
    auto* tm = db->OpenTable("orders", "", false, false, false, false, false, true);
    const std::string lockFile = dir.File("kdb.lck");
    ASSERT_EQ(::unlink(lockFile.c_str()), 0);
    // Replaced: another file (an empty table list) under its name.
    if (replaced) kdbtest::WriteWholeFile(lockFile, Bytes({1, 0, 0, 0, 4, 0, 0, 0}));

    kdbtest::WorkstationProcess later;
    ASSERT_EQ(later.Command("open " + dir.Path() + " 2 10 0"), "ok");
    ASSERT_EQ(later.Command("table orders"), "ok");
    ASSERT_EQ(later.Command("writelock orders"), "ok");

    std::string message;
    const auto codeOf = [&](const std::function<void()>& f) {
      try {
        f();
      } catch (const kdb::EKDBEngineError& err) {
        message = err.what();
        return int(err.ErrorCode());
      }
      return 0;
    };
    EXPECT_EQ(codeOf([&] { tm->ReadLockTable(); }), kdb::kErrFileMoved);
    EXPECT_NE(message.find("kdb.lck"), std::string::npos) << message;
    EXPECT_EQ(codeOf([&] { tm->WriteLockTable(); }), kdb::kErrFileMoved);
    EXPECT_EQ(codeOf([&] { db->StartTransaction(false, {"orders"}); }), kdb::kErrFileMoved);
    EXPECT_FALSE(db->InTransaction());
    EXPECT_TRUE(tm->TableLocks()->LockStates().Empty());
    EXPECT_EQ(codeOf([&] { db->OpenTable("other", "", false, false, false, false, false, true); }),
              kdb::kErrFileMoved);
    EXPECT_EQ(later.Command("writeunlock orders"), "ok");
    // The session that came later locks on as usual.
    EXPECT_EQ(later.Command("append orders 3"), "ok");
    EXPECT_EQ(later.Command("count orders"), "1");
    db->CloseTable(tm, false, false, false, false);
  }
}

// A workstation stopped (SIGSTOP: a debugger, a frozen machine) while it
// holds a table keeps the others waiting for as long as their lock
// timeout and no longer; they fail with the lock's error, hold nothing,
// and lock again once it goes on and lets go.
TEST(LockFile, StoppedHolderKeepsOthersWaitingOnlyForTheirTimeout) {
  DataDir dir;
  TestEngine e;
  e.engine.ReadLockTimeout = e.engine.WriteLockTimeout = e.engine.TransLockTimeout = 2;
  auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
  kdbtest::CreateTestTable(*db, "orders");
  auto* tm = db->OpenTable("orders", "", false, false, false, false, false, true);

  kdbtest::WorkstationProcess holder;
  ASSERT_EQ(holder.Command("open " + dir.Path() + " 2 10 0"), "ok");
  ASSERT_EQ(holder.Command("table orders"), "ok");
  ASSERT_EQ(holder.Command("writelock orders"), "ok");
  const pid_t pid = pid_t(std::stol(holder.Command("pid")));
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  using Clock = std::chrono::steady_clock;
  const struct {
    const char* what;
    std::function<void()> lock;
    int code;
  } waits[] = {
      {"read", [&] { tm->ReadLockTable(); }, kdb::kErrTableReadLock},
      {"write", [&] { tm->WriteLockTable(); }, kdb::kErrTableWriteLock},
      {"transaction", [&] { db->StartTransaction(false, {"orders"}); }, kdb::kErrTransactionLock},
  };
  for (const auto& w : waits) {
    SCOPED_TRACE(w.what);
    const auto before = Clock::now();
    EXPECT_EQ(EngineCodeOf(w.lock), w.code);
    const double seconds = std::chrono::duration<double>(Clock::now() - before).count();
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 3.5);
    EXPECT_TRUE(tm->TableLocks()->LockStates().Empty());
  }
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  ASSERT_EQ(holder.Command("writeunlock orders"), "ok");
  EXPECT_EQ(EngineCodeOf([&] { tm->WriteLockTable(); }), 0);
  tm->WriteUnlockTable();
  db->CloseTable(tm, false, false, false, false);
}

void CopyTableFiles(const std::string& from, const std::string& to) {
  for (const char* ext : {".dat", ".idx"}) {
    const auto bytes = ReadWholeFile(from + ext);
    std::ofstream out(to + ext, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
}

TEST(LockFile, ProcessesRacingToMakeTheFileAgreeOnOneCompleteTableList) {
  // Each racer adds a table of its own just before it opens the folder, so
  // the two would build different lists: the file must hold one list that
  // nobody emptied after another process had read or extended it.
  DataDir source;
  {
    TestEngine e;
    auto* db = e.session->OpenDatabase("shop", source.Path(), false);
    for (const char* name : {"mangle", "press", "wash", "template"})
      kdbtest::CreateTestTable(*db, name);
    e.session->CloseDatabase(db);
  }
  std::vector<std::unique_ptr<DataDir>> folders;  // outlive the racers' open databases
  kdbtest::WorkstationProcess first, second;
  for (int round = 0; round < 40; ++round) {
    folders.push_back(std::make_unique<DataDir>());
    const DataDir& dir = *folders.back();
    for (const char* name : {"mangle", "press", "wash"})
      CopyTableFiles(source.File(name), dir.File(name));
    first.Send("race " + dir.Path() + " " + source.File("template") + " a1");
    second.Send("race " + dir.Path() + " " + source.File("template") + " a2");
    ASSERT_EQ(first.Receive(), "ok") << round;
    ASSERT_EQ(second.Receive(), "ok") << round;
    first.Send("tables");
    second.Send("tables");
    const std::string list = first.Receive();
    EXPECT_EQ(second.Receive(), list) << round;
    for (const char* name : {"a1", "a2", "mangle", "press", "wash"})
      EXPECT_NE(list.find(std::string(":") + name + " "), std::string::npos) << round << " " << list;
    // A newcomer reads the same list from the file.
    TestEngine e;
    auto* db = e.session->OpenDatabase("shop", dir.Path(), false);
    EXPECT_EQ(kdbtest::TableList(*db), list) << round;
    e.session->CloseDatabase(db);
  }
}

}  // namespace
