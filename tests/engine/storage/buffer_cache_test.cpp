#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_file.h"
#include "engine/storage/kdb_journal.h"
#include "tests/engine/storage/fake_table.h"
#include "tests/support/storage_test_util.h"

namespace {

int gFlushWrites = 0, gFlushKillAt = 0;
void KillAtFlushWrite(const std::string&) {
  if (++gFlushWrites == gFlushKillAt) ::kill(::getpid(), SIGKILL);
}

using kdbtest::ChildProcess;
using kdbtest::EngineCodeOf;
using kdbtest::FakeTable;
using kdbtest::Field;
using kdbtest::LaidOut;
using kdbtest::TempDir;

// One INTEGER field: slots of 32 bytes, the value at offset 26.
constexpr int kSlot = 32;
constexpr int kValueAt = 26;

// A data file of `records` slots whose values are their numbers, opened
// shared or exclusively.
class CacheFixture {
 public:
  explicit CacheFixture(int records, bool exclusive = false) {
    path = dir.File("cache.dat");
    kdbtest::CreateNumberedDataFile(table, path, records);
    file = std::make_unique<kdb::TKDBDataFile>(table);
    file->SetFileName(path);
    file->SetExclusive(exclusive);
    file->OpenFile();
    table.file = file.get();
  }

  static void SetValue(kdb::TKDBBuffer* b, int32_t v) {
    auto* r = static_cast<kdb::TKDBRecord*>(b);
    r->SetID(v);
    r->Buffer()[kValueAt - 1] = 1;
    kdb::PutLEInt32(r->Buffer() + kValueAt, v);
    r->SetIsDirty(true);
  }
  static int32_t Value(kdb::TKDBBuffer* b) { return kdb::GetLEInt32(b->Buffer() + kValueAt); }

  kdb::TKDBBuffer* Get(int32_t n, bool readAhead = false, int direction = 0) {
    kdb::TKDBBuffer* b = nullptr;
    EXPECT_TRUE(file->GetBuffer(nullptr, 0, n, readAhead, direction, b));
    return b;
  }
  // Fetches and releases a block so that it is cached.
  void Touch(int32_t n) { file->PutBuffer(Get(n)); }
  // Changes a block and queues it.
  void Change(int32_t n, int32_t v) {
    kdb::TKDBBuffer* b = Get(n);
    SetValue(b, v);
    file->PutBuffer(b);
  }
  std::vector<int32_t> Cached() {
    std::vector<int32_t> out;
    for (int n = 1; n <= file->IOBlocksUsed() + 1; ++n)
      if (file->CachedBuffer(n)) out.push_back(n);
    return out;
  }
  int32_t ValueOnDisk(int32_t n) {
    auto bytes = kdbtest::ReadWholeFile(path);
    return kdb::GetLEInt32(bytes.data() + 512 + 768 + (n - 1) * kSlot + kValueAt);
  }

  TempDir dir;
  FakeTable table;
  std::string path;
  std::unique_ptr<kdb::TKDBDataFile> file;
};

TEST(BufferCache, AppendedBlockIsZeroedAndCountedAtOnce) {
  CacheFixture fx(3);
  int64_t sizeBefore = fx.file->GetSize();
  int readsBefore = fx.file->Reads();
  kdb::TKDBBuffer* b = fx.Get(4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Number(), 4);
  EXPECT_EQ(b->UseCount(), 1);
  for (int i = 0; i < kSlot; ++i) ASSERT_EQ(b->Buffer()[i], 0);
  EXPECT_EQ(fx.file->IOBlocksUsed(), 4);
  EXPECT_EQ(fx.file->Reads(), readsBefore);      // nothing read
  EXPECT_EQ(fx.file->GetSize(), sizeBefore);     // nothing written yet
  CacheFixture::SetValue(b, 44);
  fx.file->PutBuffer(b);
  EXPECT_TRUE(fx.file->FlushBuffers());
  EXPECT_EQ(fx.file->GetSize(), sizeBefore + kSlot);
  EXPECT_EQ(fx.ValueOnDisk(4), 44);
}

TEST(BufferCache, AppendBeyondTheEngineLimitsIsRefused) {
  CacheFixture fx(3);
  fx.table.maxRecords = 3;
  kdb::TKDBBuffer* b = nullptr;
  EXPECT_EQ(EngineCodeOf([&] { fx.file->GetBuffer(nullptr, 0, 4, false, 0, b); }),
            kdb::kErrTableFull);
  EXPECT_EQ(fx.file->IOBlocksUsed(), 3);
  fx.table.maxRecords = 10;
  fx.table.maxFileSize = fx.file->FileSize() - 1;
  EXPECT_EQ(EngineCodeOf([&] { fx.file->GetBuffer(nullptr, 0, 4, false, 0, b); }),
            kdb::kErrTableFull);
}

TEST(BufferCache, BlockZeroIsCorrupt) {
  CacheFixture fx(1);
  kdb::TKDBBuffer* b = nullptr;
  EXPECT_EQ(EngineCodeOf([&] { fx.file->GetBuffer(nullptr, 0, 0, false, 0, b); }),
            kdb::kErrRecordsCorrupt);
}

TEST(BufferCache, FlushWritesEachRunOfAdjacentBlocksOnce) {
  // Queued 9, 6, 5: both write in number order; a shared file 5-6 in one
  // write and 9 in another, an exclusive one 5-6 and 9 joined over the
  // clean 7 and 8.
  struct {
    bool exclusive;
    int writes;
  } cases[] = {{false, 2}, {true, 1}};
  for (const auto& c : cases) {
    CacheFixture fx(10, c.exclusive);
    fx.Touch(5);
    fx.Touch(6);
    fx.Touch(9);
    fx.Change(9, 90);
    fx.Change(6, 60);
    fx.Change(5, 50);
    int before = fx.file->Writes();
    EXPECT_TRUE(fx.file->FlushBuffers());
    EXPECT_EQ(fx.file->Writes() - before, c.writes) << c.exclusive;
    EXPECT_EQ(fx.ValueOnDisk(5), 50);
    EXPECT_EQ(fx.ValueOnDisk(6), 60);
    EXPECT_EQ(fx.ValueOnDisk(9), 90);
    EXPECT_EQ(fx.file->WriteListCount(), 0);
    EXPECT_FALSE(fx.file->FlushBuffers());  // nothing left
  }
}

TEST(BufferCache, ExclusiveFileJoinsNearbyChangesOverTheBlocksBetween) {
  // Changed 2, 4, 7 and 200 (past the gap an exclusive file joins over);
  // between them a block cached clean (3), blocks not cached (5, 6) and a
  // block changed in the cache but held (the caller's), whose change is not
  // in this flush: the file keeps each of their bytes as they were.  A file
  // large enough to be mapped copies them from its mapping; a small one
  // writes each stretch on its own.
  for (const bool large : {false, true}) {
    CacheFixture fx(large ? 4000 : 300, true);
    fx.Touch(3);
    for (int32_t n : {2, 4, 7, 200}) fx.Change(n, n + 1000);
    kdb::TKDBBuffer* held = fx.Get(6);
    CacheFixture::SetValue(held, 6000);
    auto* physical = dynamic_cast<kdb::TKDBPhysicalFile*>(fx.file->BaseFile());
    ASSERT_NE(physical, nullptr);
    EXPECT_EQ(physical->Mapped(), large);
    int before = fx.file->Writes();
    EXPECT_TRUE(fx.file->FlushBuffers());
    EXPECT_EQ(fx.file->Writes() - before, 2) << large;
    for (int32_t n : {2, 4, 7, 200}) EXPECT_EQ(fx.ValueOnDisk(n), n + 1000) << n << " " << large;
    for (int32_t n : {1, 3, 5, 6, 8, 199, 201}) EXPECT_EQ(fx.ValueOnDisk(n), n) << n << " " << large;
    fx.file->PutBuffer(held);
    EXPECT_TRUE(fx.file->FlushBuffers());
    EXPECT_EQ(fx.ValueOnDisk(6), 6000) << large;
    EXPECT_EQ(fx.ValueOnDisk(5), 5) << large;
  }
}

// A joined write journals the changed blocks alone: a process killed before
// any of the flush's writes (the journal's, the joined one, the one past the
// gap) leaves a file that recovery puts back byte for byte.
TEST(BufferCache, AJoinedWriteKilledAtAnyPointIsUndoneWhole) {
  for (int killAt = 1; killAt <= 4; ++killAt) {
    SCOPED_TRACE("killed before write " + std::to_string(killAt));
    CacheFixture fx(4000, true);
    const std::vector<uint8_t> before = kdbtest::ReadWholeFile(fx.path);
    kdb::TKDBJournal journal;
    journal.Assign(kdb::JournalPathFor(fx.path), fx.file.get(), nullptr, nullptr);
    fx.file->SetJournal(&journal);
    const pid_t pid = ::fork();
    if (pid == 0) {
      gFlushWrites = 0;
      gFlushKillAt = killAt;
      kdb::SetDiskWriteHook(KillAtFlushWrite);
      journal.BeginBatch();
      fx.Touch(3);
      for (int32_t n : {2, 4, 7, 200}) fx.Change(n, n + 1000);
      fx.file->FlushBuffers();
      ::_exit(gFlushWrites == 3 ? 0 : 1);  // the journal's write, the joined one, 200's
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (killAt == 4) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fx.file->FreeBuffers();
    EXPECT_EQ(journal.Recover(), killAt > 1);  // killed before its first write, nothing to undo
    EXPECT_EQ(kdbtest::ReadWholeFile(fx.path), before);
  }
}

TEST(BufferCache, AdjacentChangesMergeIntoOneWrite) {
  CacheFixture fx(10);
  for (int n = 3; n <= 7; ++n) fx.Touch(n);
  for (int n = 3; n <= 7; ++n) fx.Change(n, n * 100);
  int before = fx.file->Writes();
  fx.file->FlushBuffers();
  EXPECT_EQ(fx.file->Writes() - before, 1);
  for (int n = 3; n <= 7; ++n) EXPECT_EQ(fx.ValueOnDisk(n), n * 100);
}

TEST(BufferCache, ReadAheadStopsAtCachedBlocksAndTheFileEnds) {
  struct {
    int direction;
    int cachedFirst;  // 0 for none
    std::vector<int32_t> expected;
  } cases[] = {
      {1, 7, {3, 4, 5, 6, 7}},    // forward to the cached block 7
      {1, 0, {3, 4, 5, 6, 7, 8, 9, 10}},
      {2, 0, {1, 2, 3}},          // backward never before block 1
      {2, 1, {1, 2, 3}},          // backward from the cached block 1
  };
  for (const auto& c : cases) {
    CacheFixture fx(10);
    fx.table.readAhead = 8;
    if (c.cachedFirst) fx.Touch(c.cachedFirst);
    int reads = fx.file->Reads();
    kdb::TKDBBuffer* b = fx.Get(3, true, c.direction);
    EXPECT_EQ(b->Number(), 3);
    EXPECT_EQ(CacheFixture::Value(b), 3);
    fx.file->PutBuffer(b);
    EXPECT_EQ(fx.file->Reads() - reads, 1);
    EXPECT_EQ(fx.Cached(), c.expected) << c.direction << " " << c.cachedFirst;
  }
}

// A block read ahead stands in for a miss of its own: in a shared file its
// first use takes the read lock (and so sees another process's change since
// the read); later uses, and an exclusive file, take none.
TEST(BufferCache, BlocksReadAheadTakeTheReadLockOnFirstUseInASharedFile) {
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    CacheFixture fx(10, exclusive);
    fx.table.readAhead = 8;
    fx.file->PutBuffer(fx.Get(3, true, 1));
    const int reads = fx.file->Reads();
    int locks = fx.table.readLocks;
    fx.Touch(4);
    fx.Touch(4);
    EXPECT_EQ(fx.table.readLocks - locks, exclusive ? 0 : 1);
    EXPECT_EQ(fx.file->Reads(), reads);
    if (exclusive) continue;

    // Another process rewrites slot 6 and moves the header's update stamp.
    ChildProcess other;
    ASSERT_EQ(other.Command("open " + fx.path + " shared"), "ok");
    const int slot6 = 512 + 768 + 5 * kSlot + kValueAt;
    ASSERT_EQ(other.Command("write " + std::to_string(slot6) + " 7 4"), "ok");
    ASSERT_EQ(other.Command("write 0 9 4"), "ok");
    ASSERT_EQ(other.Command("close"), "ok");
    kdb::TKDBBuffer* b = nullptr;
    EXPECT_FALSE(fx.file->GetBuffer(nullptr, 0, 6, false, 0, b));
    EXPECT_EQ(fx.table.changesSeen, 1);
    b = fx.Get(6);
    EXPECT_EQ(CacheFixture::Value(b), 0x07070707);
    fx.file->PutBuffer(b);
  }
}

TEST(BufferCache, ChangeByAnotherProcessDropsTheBuffersAndBlocksAreReadAgain) {
  CacheFixture fx(4);
  kdb::TKDBBuffer* b = fx.Get(2);
  EXPECT_EQ(CacheFixture::Value(b), 2);
  fx.file->PutBuffer(b);

  // Another process rewrites slot 2 and moves the header's update stamp.
  ChildProcess other;
  ASSERT_EQ(other.Command("open " + fx.path + " shared"), "ok");
  const int slot2 = 512 + 768 + kSlot + kValueAt;
  ASSERT_EQ(other.Command("write " + std::to_string(slot2) + " 7 4"), "ok");
  ASSERT_EQ(other.Command("write 0 9 4"), "ok");
  ASSERT_EQ(other.Command("close"), "ok");

  // A hit does not look at the disk; the next miss does, finds the stamp
  // moved, drops everything and asks the caller to start again.
  kdb::TKDBBuffer* again = nullptr;
  ASSERT_TRUE(fx.file->GetBuffer(nullptr, 0, 2, false, 0, again));
  EXPECT_EQ(CacheFixture::Value(again), 2);
  fx.file->PutBuffer(again);
  kdb::TKDBBuffer* miss = nullptr;
  EXPECT_FALSE(fx.file->GetBuffer(nullptr, 0, 3, false, 0, miss));
  EXPECT_EQ(miss, nullptr);
  EXPECT_EQ(fx.table.changesSeen, 1);
  EXPECT_EQ(fx.file->BufferCount(), 0);
  EXPECT_EQ(fx.file->LastUpdateStamp(), 0x09090909);

  ASSERT_TRUE(fx.file->GetBuffer(nullptr, 0, 2, false, 0, again));
  EXPECT_EQ(CacheFixture::Value(again), 0x07070707);
  fx.file->PutBuffer(again);
}

TEST(BufferCache, BufferLimitFollowsTheSettings) {
  CacheFixture fx(1);
  struct {
    int64_t size;
    int count;
    int expected;
  } cases[] = {
      {98304, 24576, 98304 / kSlot},  // bytes decide
      {98304, 10, 10},                // the count caps
      {10, 100, 1},                   // at least one
  };
  for (const auto& c : cases) {
    fx.table.maxSize = c.size;
    fx.table.maxCount = c.count;
    EXPECT_EQ(fx.file->GetMaxBuffers(), c.expected);
    fx.file->InitializeBuffers();
    // A data file reads ahead up to a quarter of its cache.
    EXPECT_EQ(fx.file->ReadAheadBuffers(), std::max(c.expected / 4, 1));
  }
}

TEST(BufferCache, SharedFileReusesTheLeastRecentlyUsedBuffer) {
  CacheFixture fx(10);
  fx.table.maxSize = 4 * kSlot;
  fx.file->InitializeBuffers();
  ASSERT_EQ(fx.file->BufferCapacity(), 4);
  for (int n = 1; n <= 8; ++n) fx.Touch(n);
  EXPECT_LE(fx.file->BufferCount(), 5);
  EXPECT_NE(fx.file->CachedBuffer(8), nullptr);
  EXPECT_EQ(fx.file->CachedBuffer(1), nullptr);
  kdb::TKDBBuffer* b = fx.Get(1);  // read again correctly
  EXPECT_EQ(CacheFixture::Value(b), 1);
  fx.file->PutBuffer(b);
}

TEST(BufferCache, InATransactionChangedBlocksStayCachedBeyondTheLimit) {
  for (bool exclusive : {false, true}) {
    CacheFixture fx(10, exclusive);
    fx.table.maxSize = 2 * kSlot;
    fx.file->InitializeBuffers();
    fx.table.inTransaction = true;
    fx.table.written = true;
    for (int n = 1; n <= 8; ++n) {
      kdb::TKDBBuffer* b = fx.Get(n);
      CacheFixture::SetValue(b, n + 1000);
      fx.file->PutBuffer(b);
    }
    EXPECT_EQ(fx.file->Writes(), 0) << exclusive;
    EXPECT_EQ(fx.file->BufferCount(), 8);
    EXPECT_GE(fx.file->BufferCapacity(), 8);
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(fx.ValueOnDisk(n), n);
    // Commit writes them; rollback (freeing the buffers) would drop them.
    fx.table.inTransaction = false;
    EXPECT_TRUE(fx.file->FlushBuffers());
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(fx.ValueOnDisk(n), n + 1000);
    fx.file->AdjustBuffers();
    EXPECT_LE(fx.file->BufferCount(), 2);
  }
}

TEST(BufferCache, FreeBuffersDropsUnwrittenChanges) {
  CacheFixture fx(3);
  fx.Touch(2);
  fx.Change(2, 99);
  fx.file->FreeBuffers();
  EXPECT_EQ(fx.file->WriteListCount(), 0);
  EXPECT_FALSE(fx.file->FlushBuffers());
  EXPECT_EQ(fx.ValueOnDisk(2), 2);
  kdb::TKDBBuffer* b = fx.Get(2);
  EXPECT_EQ(CacheFixture::Value(b), 2);
  fx.file->PutBuffer(b);
}

TEST(BufferCache, HeldBufferAtFlushIsCorrupt) {
  CacheFixture fx(3);
  fx.Touch(2);
  fx.Change(2, 5);
  kdb::TKDBBuffer* held = fx.Get(2);
  EXPECT_EQ(EngineCodeOf([&] { fx.file->FlushBuffers(); }), kdb::kErrRecordsCorrupt);
  EXPECT_EQ(fx.file->WriteListCount(), 0);  // emptied on failure too
  fx.file->PutBuffer(held);
}

}  // namespace
