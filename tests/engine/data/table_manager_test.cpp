#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_lock_file.h"
#include "engine/storage/kdb_file.h"
#include "lock_file_child.h"

namespace {

using kdb::TKDBDatabaseManager;
using kdb::TKDBTableManager;
using kdbtest::DataDir;
using kdbtest::EngineCodeOf;
using kdbtest::TestEngine;

struct OpenDatabase {
  DataDir dir;
  TestEngine e;
  TKDBDatabaseManager* db = nullptr;
  OpenDatabase() {
    db = e.session->OpenDatabase("shop", dir.Path(), false);
    kdbtest::CreateTestTable(*db, "orders");
  }
  TKDBTableManager* Open(bool exclusive = false) {
    return db->OpenTable("orders", "", exclusive, false, false, false, false, true);
  }
  void Close(TKDBTableManager* tm) { db->CloseTable(tm, false, false, false, false); }
};

TEST(TableManager, CursorsOfOneDatabaseShareOneTableManager) {
  OpenDatabase d;
  auto* first = d.Open();
  auto* second = d.Open();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->UseCount(), 2);
  EXPECT_EQ(first->ClientUseCount(), 2);
  d.Close(first);
  EXPECT_TRUE(second->IsOpen());
  EXPECT_EQ(d.db->FindTableManager("ORDERS"), second);
  d.Close(second);
  EXPECT_EQ(d.db->FindTableManager("orders"), nullptr);
}

// A table manager that is not in the database's list (here another
// database's) is refused with 11010 and left as it was: the error names the
// database only, without looking into the manager.
TEST(TableManager, ClosingAnotherDatabasesTableManagerIsRefused) {
  OpenDatabase d;
  DataDir otherDir;
  TKDBDatabaseManager* other = d.e.session->OpenDatabase("branch", otherDir.Path(), false);
  kdbtest::CreateTestTable(*other, "orders");
  TKDBTableManager* foreign = other->OpenTable("orders", "", false, false, false, false, false, true);
  try {
    d.db->CloseTable(foreign, false, false, false, false);
    ADD_FAILURE() << "closed a table manager of another database";
  } catch (const kdb::EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kdb::kErrFileNotFound);
    EXPECT_EQ(e.ErrorDatabaseName(), d.db->ProperDatabaseName());
    EXPECT_EQ(e.ErrorTableName(), "");
  }
  EXPECT_EQ(other->FindTableManager("orders"), foreign);
  EXPECT_TRUE(foreign->IsOpen());
  EXPECT_EQ(foreign->UseCount(), 1);
  other->CloseTable(foreign, false, false, false, false);
  EXPECT_EQ(other->FindTableManager("orders"), nullptr);
}

TEST(TableManager, ExclusiveOpenExcludesEveryOtherOpen) {
  OpenDatabase d;
  auto* tm = d.Open(true);
  EXPECT_EQ(tm->TableLocks(), nullptr);  // no lock-file entry for an exclusive table
  EXPECT_EQ(EngineCodeOf([&] { d.Open(false); }), kdb::kErrAccessDenied);
  d.Close(tm);
  tm = d.Open(false);
  EXPECT_EQ(EngineCodeOf([&] { d.Open(true); }), kdb::kErrAccessDenied);
  d.Close(tm);
}

TEST(TableManager, RecordTableAndSemaphoreLockRules) {
  OpenDatabase d;
  auto* tm = d.Open();
  EXPECT_EQ(EngineCodeOf([&] { tm->LockRecord(0); }), kdb::kErrRecordLocked);
  EXPECT_EQ(EngineCodeOf([&] { tm->UnlockRecord(3); }), kdb::kErrUnlockTable);
  tm->LockRecord(3);
  tm->ReadUnlockTable();
  EXPECT_TRUE(tm->RecordIsLocked(3));
  EXPECT_EQ(EngineCodeOf([&] { tm->LockRecord(3); }), kdb::kErrRecordLocked);
  EXPECT_EQ(EngineCodeOf([&] { tm->LockTable(); }), kdb::kErrLockTable);
  tm->LockRecord(9000);  // beyond the first 8,192 numbers
  tm->ReadUnlockTable();
  tm->UnlockRecord(9000);
  tm->UnlockRecord(3);
  EXPECT_FALSE(tm->RecordIsLocked(3));

  tm->LockTable();
  EXPECT_FALSE(tm->LockRecord(5));  // the whole table is held already
  EXPECT_FALSE(tm->RecordIsLocked(5));
  tm->UnlockTable();
  EXPECT_EQ(EngineCodeOf([&] { tm->UnlockTable(); }), kdb::kErrUnlockTable);

  const struct {
    int64_t n;
    bool ok;
  } semaphores[] = {{0, false}, {-1, false}, {1025, false}, {1024, true}, {1, true}};
  for (const auto& c : semaphores) EXPECT_EQ(tm->LockSemaphore(c.n), c.ok) << c.n;
  EXPECT_TRUE(tm->UnlockSemaphore(1024));
  EXPECT_FALSE(tm->UnlockSemaphore(1025));
  d.Close(tm);
}

TEST(TableManager, OnlyAMissingIndexFileIsRecreated) {
  const struct {
    uint16_t code;
    bool recreate;
  } cases[] = {{kdb::kErrFileNotFound, true},
               {kdb::kErrReadError, false},
               {kdb::kErrAccessDenied, false},
               {kdb::kErrHeaderCorrupt, false},
               {kdb::kErrUnknownOSError, false}};
  for (const auto& c : cases)
    EXPECT_EQ(TKDBTableManager::IndexOpenFailureRecreates(c.code), c.recreate) << c.code;
}

TEST(TableManager, MissingIndexFileIsMadeAnewWithTheDefaultDefinitions) {
  OpenDatabase d;
  ASSERT_EQ(std::remove(d.dir.File("orders.idx").c_str()), 0);
  auto* tm = d.Open();
  EXPECT_TRUE(tm->MissingIndex());
  EXPECT_TRUE(tm->AutoPrimaryIndex());
  EXPECT_EQ(tm->IndexFile().GetIndexDefinition(0).KeyFields[0], kdb::kRecordIDFieldNum);
  EXPECT_EQ(tm->IndexFile().GetIndexDefinition(31).IndexName, "Sys Text");
  d.Close(tm);
  // Made under a work name, it takes the table's name only once a cursor
  // has built its keys: closed before that, it goes, and nothing of it is
  // left to pass for the table's index file.
  EXPECT_FALSE(std::filesystem::exists(d.dir.File("orders.idx")));
  for (const auto& e : std::filesystem::directory_iterator(d.dir.Path()))
    EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
}

TEST(TableManager, UnreadableIndexFileIsReportedAndLeftAlone) {
  // A passing read error on a shared folder must not wipe the index
  // definitions other workstations use.
  const struct {
    const char* what;
    size_t keep;      // bytes kept of the file
    int versionByte;  // -1: unchanged
    uint16_t code;
  } cases[] = {{"cut short", 100, -1, kdb::kErrReadError},
               {"unknown version", 0, 9, kdb::kErrInvalidTableFile}};
  for (const auto& c : cases) {
    OpenDatabase d;
    auto bytes = kdbtest::ReadWholeFile(d.dir.File("orders.idx"));
    if (c.keep) bytes.resize(c.keep);
    if (c.versionByte >= 0) bytes[8] = uint8_t(c.versionByte);
    {
      std::ofstream out(d.dir.File("orders.idx"), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    EXPECT_EQ(EngineCodeOf([&] { d.Open(); }), c.code) << c.what;
    EXPECT_EQ(kdbtest::ReadWholeFile(d.dir.File("orders.idx")), bytes) << c.what;
    EXPECT_EQ(d.db->FindTableManager("orders"), nullptr) << c.what;
    // Also where unused tables stay open, the failed open leaves nothing open.
    d.db->SetKeepTablesOpen(true);
    EXPECT_EQ(EngineCodeOf([&] { d.Open(); }), c.code) << c.what;
    EXPECT_EQ(d.db->FindTableManager("orders"), nullptr) << c.what;
  }
}

TEST(TableManager, EncryptedTableNeedsItsPassword) {
  OpenDatabase d;
  auto* tm = d.db->CreateTable("safe", 0, 1, 0, true, "pw", "", 4096, 512, -1, kdbtest::TwoFields(),
                               0, kdb::DefaultIndexDefinitions(), false, false, false);
  EXPECT_EQ(tm->Password(), "pw");
  d.Close(tm);
  d.e.session->DeletePassword("pw");
  EXPECT_EQ(EngineCodeOf([&] { d.db->OpenTable("safe", "", false, false, false, false, false, true); }),
            kdb::kErrPasswordRequired);
  d.e.session->AddPassword("wrong");
  int asked = 0;
  d.e.session->SetOnPassword([&] {
    if (++asked > 1) return false;
    d.e.session->AddPassword("pw");
    return true;
  });
  tm = d.db->OpenTable("safe", "", false, false, false, false, false, true);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(tm->Password(), "pw");
  d.Close(tm);
}

TEST(TableManager, LockHeldByAnotherProcessFailsAfterTheSessionsRetries) {
  OpenDatabase d;
  d.e.engine.WriteLockTimeout = 1;
  d.e.session->SetLockRetries(3);
  d.e.session->SetLockWait(50);
  auto* tm = d.Open();
  kdbtest::AppendRecord(*tm, 7);

  kdbtest::WorkstationProcess other;
  ASSERT_EQ(other.Command("open " + d.dir.Path() + " 0 10 0"), "ok");
  ASSERT_EQ(other.Command("table orders"), "ok");
  ASSERT_EQ(other.Command("lockrecord orders 1"), "ok");
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  EXPECT_EQ(EngineCodeOf([&] { tm->LockRecord(1); }), kdb::kErrRecordLocked);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3 * 50));
  EXPECT_FALSE(tm->RecordIsLocked(1));
  EXPECT_TRUE(tm->TableLocks()->LockStates().Empty());  // no read lock left behind
  ASSERT_EQ(other.Command("unlockrecord orders 1"), "ok");

  // The table's write lock: the other process waits out its timeout.
  ASSERT_EQ(other.Command("writelock orders"), "ok");
  start = Clock::now();
  EXPECT_EQ(EngineCodeOf([&] { tm->WriteLockTable(); }), kdb::kErrTableWriteLock);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));  // the tick counter is coarser
  EXPECT_TRUE(tm->TableLocks()->LockStates().Empty());
  ASSERT_EQ(other.Command("writeunlock orders"), "ok");
  EXPECT_EQ(EngineCodeOf([&] { tm->LockRecord(1); }), 0);
  tm->ReadUnlockTable();
  EXPECT_EQ(other.Command("lockrecord orders 1"), "fail 10258");
  tm->UnlockRecord(1);
  d.Close(tm);
}

TEST(TableManager, RecordUnlockedInATransactionStaysLockedUntilItEnds) {
  OpenDatabase d;
  auto* tm = d.Open();
  kdbtest::WorkstationProcess other;
  ASSERT_EQ(other.Command("open " + d.dir.Path() + " 0 10 0"), "ok");
  ASSERT_EQ(other.Command("table orders"), "ok");

  d.db->StartTransaction(false, {"orders"});
  tm->LockRecord(4);
  tm->UnlockRecord(4);
  EXPECT_FALSE(tm->RecordIsLocked(4));
  EXPECT_TRUE(tm->CheckForTransactionRecordLock(4));
  EXPECT_EQ(other.Command("lockrecord orders 4"), "fail 10258");
  tm->LockRecord(4);  // kept: no new request
  tm->UnlockRecord(4);
  d.db->CommitTransaction(false, true);
  EXPECT_FALSE(tm->CheckForTransactionRecordLock(4));
  EXPECT_EQ(other.Command("lockrecord orders 4"), "ok");
  d.Close(tm);
}

// A small data file is read with positioned reads; one past the mapping's
// minimum size has its header read from the mapping while the lock keeps
// writers out. Either way the next lock sees another process's changes.
TEST(TableManager, ChangesOfAnotherProcessAreSeenAtTheNextReadLock) {
  for (const bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "data file mapped" : "data file small");
    OpenDatabase d;
    auto* tm = d.Open();
    int32_t own = 0;
    if (mapped) {
      const std::string dataFile = d.dir.File("orders.dat");
      while (std::filesystem::file_size(dataFile) < uintmax_t(2 * kdb::TKDBPhysicalFile::kMapMinimumSize))
        kdbtest::AppendRecord(*tm, 1000 + own++);
    }
    // A lock of this session's own measures the mapping.
    tm->ReadLockTable();
    tm->ReadUnlockTable();
    EXPECT_FALSE(tm->ReadLockTable());
    tm->ReadUnlockTable();
    kdbtest::WorkstationProcess other;
    ASSERT_EQ(other.Command("open " + d.dir.Path() + " 0 10 0"), "ok");
    ASSERT_EQ(other.Command("table orders"), "ok");
    ASSERT_EQ(other.Command("append orders 1"), "ok");
    ASSERT_EQ(other.Command("append orders 2"), "ok");
    EXPECT_TRUE(tm->ReadLockTable());  // the stamp moved: buffers dropped
    EXPECT_EQ(tm->RecordCount(), own + 2);
    tm->ReadUnlockTable();
    EXPECT_FALSE(tm->ReadLockTable());  // nothing new
    tm->ReadUnlockTable();
    // And again once the mapping was measured anew after the change.
    ASSERT_EQ(other.Command("append orders 3"), "ok");
    EXPECT_TRUE(tm->WriteLockTable());
    EXPECT_EQ(tm->RecordCount(), own + 3);
    tm->WriteUnlockTable();
    EXPECT_FALSE(tm->ReadLockTable());
    tm->ReadUnlockTable();
    d.Close(tm);
  }
}

TEST(TableManager, AFlushOfTheIndexAloneMovesTheDataHeaderStamp) {
  OpenDatabase d;
  auto* tm = d.Open();
  const int32_t before = tm->LastDataUpdateStamp();
  tm->WriteLockTable();
  tm->IndexFile().SetHeaderDirty(true);
  tm->FlushBuffers(false, false, false, false, false);
  tm->WriteUnlockTable();
  EXPECT_GT(tm->LastDataUpdateStamp(), before);
  d.Close(tm);
}

TEST(TableManager, FailedCreateLeavesNoFilesBehind) {
  OpenDatabase d;
  auto indexes = kdb::DefaultIndexDefinitions();
  indexes[1] = indexes[0];  // a secondary index needs a name
  indexes[1].IndexName.clear();
  EXPECT_NE(EngineCodeOf([&] {
              d.db->CreateTable("broken", 0, 1, 0, false, "", "", 4096, 512, -1, kdbtest::TwoFields(),
                                1, indexes, false, false, false);
            }),
            0);
  EXPECT_FALSE(std::ifstream(d.dir.File("broken.dat")).good());
  EXPECT_FALSE(std::ifstream(d.dir.File("broken.idx")).good());
  EXPECT_EQ(d.db->FindTableManager("broken"), nullptr);
}

TEST(TableManager, IndexBackupPutsTheIndexBackOrMovesTheCopyBesideTheTable) {
  OpenDatabase d;
  DataDir temp;
  auto* tempDb = d.e.session->OpenDatabase("work", temp.Path(), false);
  auto* tm = d.Open();
  const auto original = kdbtest::ReadWholeFile(d.dir.File("orders.idx"));

  // A stopped rebuild: the copy replaces the changed index file and goes.
  tm->InternalBackupIndex(*tempDb);
  EXPECT_EQ(kdbtest::ReadWholeFile(temp.File("orders.ibk")), original);
  tm->IndexFile().UpdateHeaderStamp();
  tm->FlushBuffers(false, false, true, false, false);
  ASSERT_NE(kdbtest::ReadWholeFile(d.dir.File("orders.idx")), original);
  tm->InternalRestoreIndex(*tempDb, false, true);
  EXPECT_EQ(kdbtest::ReadWholeFile(d.dir.File("orders.idx")), original);
  EXPECT_FALSE(std::ifstream(temp.File("orders.ibk")).good());
  tm->FreeBuffers(false, true, true);
  EXPECT_TRUE(tm->AutoPrimaryIndex());

  // A finished rebuild that keeps backups: the copy ends beside the table.
  tm->InternalBackupIndex(*tempDb);
  tm->InternalRestoreIndex(*tempDb, true, false);
  EXPECT_EQ(kdbtest::ReadWholeFile(d.dir.File("orders.ibk")), original);
  EXPECT_FALSE(std::ifstream(temp.File("orders.ibk")).good());
  EXPECT_EQ(kdbtest::ReadWholeFile(d.dir.File("orders.idx")), original);
  // In its own directory nothing moves; RemoveBackup deletes it.
  tm->InternalRestoreIndex(*d.db, true, false);
  EXPECT_EQ(kdbtest::ReadWholeFile(d.dir.File("orders.ibk")), original);
  tm->InternalRestoreIndex(*d.db, true, true);
  EXPECT_FALSE(std::ifstream(d.dir.File("orders.ibk")).good());
  d.Close(tm);
}

}  // namespace
