// The write path of the buffer cache on an exclusive file: changed buffers
// wait on the write list until a flush, and a change scope can be undone
// exactly, also when the cache had to write buffers to make room inside it.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>

#include "engine/storage/kdb_data_file.h"
#include "tests/engine/storage/fake_table.h"
#include "tests/support/kdb_test_seed.h"
#include "tests/support/storage_test_util.h"

namespace {

using kdbtest::FakeTable;
using kdbtest::TempDir;

// One INTEGER field: slots of 32 bytes, the value at offset 26.
constexpr int kSlot = 32;
constexpr int kValueAt = 26;
constexpr int kSlotsAt = 512 + 768;

// An exclusive data file of `records` slots whose values are their numbers.
class ExclusiveFile {
 public:
  explicit ExclusiveFile(int records) {
    path = dir.File("scope.dat");
    kdbtest::CreateNumberedDataFile(table, path, records);
    file = std::make_unique<kdb::TKDBDataFile>(table);
    file->SetFileName(path);
    file->SetExclusive(true);
    file->OpenFile();
    // No change detection: nobody else may open an exclusive file.
  }

  static void Change(kdb::TKDBDataFile& f, int32_t n, int32_t v) {
    kdb::TKDBBuffer* b = nullptr;
    EXPECT_TRUE(f.GetBuffer(nullptr, 0, n, false, 0, b));
    b->Buffer()[kValueAt - 1] = 1;
    kdb::PutLEInt32(b->Buffer() + kValueAt, v);
    b->SetIsDirty(true);
    f.PutBuffer(b);
  }
  void Change(int32_t n, int32_t v) { Change(*file, n, v); }
  void Touch(int32_t n) {
    kdb::TKDBBuffer* b = nullptr;
    EXPECT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, b));
    file->PutBuffer(b);
  }
  int32_t Value(int32_t n) {
    kdb::TKDBBuffer* b = nullptr;
    EXPECT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, b));
    const int32_t v = kdb::GetLEInt32(b->Buffer() + kValueAt);
    file->PutBuffer(b);
    return v;
  }
  int32_t ValueOnDisk(int32_t n) {
    auto bytes = kdbtest::ReadWholeFile(path);
    if (bytes.size() < size_t(kSlotsAt + n * kSlot)) return -1;  // not in the file
    return kdb::GetLEInt32(bytes.data() + kSlotsAt + (n - 1) * kSlot + kValueAt);
  }
  // Room for `buffers` buffers only.
  void Limit(int buffers) {
    table.maxSize = buffers * kSlot;
    file->InitializeBuffers();
  }

  TempDir dir;
  FakeTable table;
  std::string path;
  std::unique_ptr<kdb::TKDBDataFile> file;
};

// Many inserts and removals in random order, so that runs of neighbouring
// slots form and break: what stays is always found, what went never is.
TEST(WritePathCache, BufferTableFindsWhatItHoldsThroughInsertsAndRemovals) {
  ExclusiveFile fx(1);
  kdb::TKDBBufferTable table;
  std::map<int32_t, kdb::TKDBBuffer*> model;
  const kdbtest::TestSeed seed(7);
  std::mt19937 random(seed);
  for (int step = 0; step < 20000; ++step) {
    const int32_t number = int32_t(random() % 300) * 64 + 1;
    if (random() % 3 != 0) {
      auto buffer = fx.file->CreateBuffer();
      kdb::TKDBBuffer* raw = buffer.get();
      const bool inserted = table.Insert(number, std::move(buffer));
      ASSERT_EQ(inserted, model.count(number) == 0);
      if (inserted) model[number] = raw;
    } else {
      auto taken = table.Take(number);
      auto it = model.find(number);
      ASSERT_EQ(taken.get(), it == model.end() ? nullptr : it->second);
      if (it != model.end()) model.erase(it);
    }
    ASSERT_EQ(table.Size(), model.size());
    if (step % 500 == 0)
      for (int32_t n = 1; n <= 300 * 64 + 1; n += 64) {
        auto it = model.find(n);
        ASSERT_EQ(table.Find(n), it == model.end() ? nullptr : it->second) << n;
      }
  }
  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(table.Find(1), nullptr);
}

TEST(WritePathCache, ExclusiveChangesWaitForTheFlushAndGoOutInNumberOrder) {
  ExclusiveFile fx(20);
  for (int32_t n : {17, 3, 12, 4, 5}) fx.Change(n, n * 10);
  EXPECT_EQ(fx.file->WriteListCount(), 5);
  EXPECT_EQ(fx.ValueOnDisk(3), 3);
  const int before = fx.file->Writes();
  EXPECT_TRUE(fx.file->FlushBuffers());
  EXPECT_EQ(fx.file->Writes() - before, 1);  // 3-5, 12 and 17, over the clean blocks between
  for (int32_t n : {17, 3, 12, 4, 5}) EXPECT_EQ(fx.ValueOnDisk(n), n * 10);
  EXPECT_EQ(fx.file->WriteListCount(), 0);
  // A changed buffer still held stays queued for the next flush.
  kdb::TKDBBuffer* held = nullptr;
  ASSERT_TRUE(fx.file->GetBuffer(nullptr, 0, 7, false, 0, held));
  fx.Change(7, 70);
  fx.Change(8, 80);
  EXPECT_TRUE(fx.file->FlushBuffers());
  EXPECT_EQ(fx.ValueOnDisk(8), 80);
  EXPECT_EQ(fx.file->WriteListCount(), 1);
  fx.file->PutBuffer(held);
  EXPECT_TRUE(fx.file->FlushBuffers());
  EXPECT_EQ(fx.ValueOnDisk(7), 70);
}

// A miss that finds no clean buffer to reuse writes the oldest quarter of
// the cache's changes and leaves the newer ones queued, so that what the
// table keeps changing is written as it ages out, not at every miss.  A
// buffer still held is not written, however old; the flush takes the rest.
TEST(WritePathCache, EvictionWritesTheOldestChangesAndLeavesTheNewerQueued) {
  ExclusiveFile fx(300);
  fx.Limit(200);
  kdb::TKDBBuffer* held = nullptr;
  ASSERT_TRUE(fx.file->GetBuffer(nullptr, 0, 1, false, 0, held));
  kdb::PutLEInt32(held->Buffer() + kValueAt, 10);
  held->SetIsDirty(true);
  for (int32_t n = 2; n <= 200; ++n) fx.Change(n, n * 10);
  ASSERT_EQ(fx.file->BufferCount(), 200);
  ASSERT_EQ(fx.file->WriteListCount(), 199);

  fx.Touch(201);
  EXPECT_EQ(fx.file->BufferCount(), 200);
  EXPECT_EQ(fx.ValueOnDisk(1), 1);
  for (int32_t n = 2; n <= 50; ++n) ASSERT_EQ(fx.ValueOnDisk(n), n * 10) << n;
  for (int32_t n = 51; n <= 200; ++n) ASSERT_EQ(fx.ValueOnDisk(n), n) << n;
  EXPECT_EQ(fx.file->WriteListCount(), 150);
  // The reused buffer was one just written; the newer changes stay cached.
  EXPECT_EQ(fx.file->CachedBuffer(2), nullptr);
  EXPECT_NE(fx.file->CachedBuffer(51), nullptr);

  fx.file->PutBuffer(held);
  EXPECT_TRUE(fx.file->FlushBuffers());
  EXPECT_EQ(fx.file->WriteListCount(), 0);
  for (int32_t n = 1; n <= 200; ++n) ASSERT_EQ(fx.ValueOnDisk(n), n * 10) << n;
}

// Earlier changes wait unwritten; the change then rewrites one of them,
// changes a clean block, appends one, and reads enough other blocks that
// the cache must write to make room.  Undone, every block and the header
// are as before it, and what reaches the file is the earlier changes only.
TEST(WritePathCache, UndoneChangeLeavesCacheAndFileAsBeforeEvenAfterEvictions) {
  for (const bool undo : {true, false}) {
    SCOPED_TRACE(undo ? "undone" : "kept");
    ExclusiveFile fx(12);
    fx.Limit(4);
    fx.Change(1, 100);
    fx.Change(2, 200);
    const int32_t blocksBefore = fx.file->IOBlocksUsed();
    const int32_t stampBefore = fx.file->LastUpdateStamp();

    fx.file->BeginChange();
    fx.Change(2, 222);              // changed before: its copy is kept
    fx.Change(5, 555);              // clean before: the file holds it
    fx.Change(13, 1300);            // appended
    fx.file->UpdateHeaderStamp();
    for (int32_t n = 6; n <= 11; ++n) fx.Touch(n);  // forces evictions
    EXPECT_EQ(fx.ValueOnDisk(1), 100);  // an earlier change made room
    EXPECT_EQ(fx.ValueOnDisk(2), 2);    // the change's buffers stay in the cache
    EXPECT_EQ(fx.ValueOnDisk(5), 5);
    EXPECT_EQ(fx.ValueOnDisk(13), -1);
    EXPECT_EQ(fx.Value(2), 222);
    EXPECT_EQ(fx.Value(5), 555);

    if (undo) {
      ASSERT_TRUE(fx.file->UndoChange());
      EXPECT_EQ(fx.file->IOBlocksUsed(), blocksBefore);
      EXPECT_EQ(fx.file->LastUpdateStamp(), stampBefore);
    }
    fx.file->EndChange();
    EXPECT_FALSE(fx.file->InChange());
    fx.file->FlushBuffers();
    const int32_t want2 = undo ? 200 : 222, want5 = undo ? 5 : 555, want13 = undo ? -1 : 1300;
    EXPECT_EQ(fx.Value(1), 100);
    EXPECT_EQ(fx.Value(2), want2);
    EXPECT_EQ(fx.Value(5), want5);
    EXPECT_EQ(fx.ValueOnDisk(1), 100);
    EXPECT_EQ(fx.ValueOnDisk(2), want2);
    EXPECT_EQ(fx.ValueOnDisk(5), want5);
    EXPECT_EQ(fx.ValueOnDisk(13), want13);
    for (int32_t n = 6; n <= 12; ++n) EXPECT_EQ(fx.ValueOnDisk(n), n);
    // The cache is back within its limit once nothing holds it.
    fx.file->AdjustBuffers();
    EXPECT_LE(fx.file->BufferCount(), 4);
  }
}

TEST(WritePathCache, BlockAppendedAgainAfterAnUndoStartsFromZero) {
  ExclusiveFile fx(3);
  fx.file->BeginChange();
  fx.Change(4, 44);
  ASSERT_TRUE(fx.file->UndoChange());
  fx.file->EndChange();
  EXPECT_EQ(fx.file->IOBlocksUsed(), 3);
  EXPECT_EQ(fx.file->CachedBuffer(4), nullptr);
  kdb::TKDBBuffer* b = nullptr;
  ASSERT_TRUE(fx.file->GetBuffer(nullptr, 0, 4, false, 0, b));
  for (int i = 0; i < kSlot; ++i) ASSERT_EQ(b->Buffer()[i], 0);
  fx.file->PutBuffer(b);
}

TEST(WritePathCache, FreeingTheBuffersInsideAScopeMakesTheUndoFail) {
  ExclusiveFile fx(3);
  fx.file->BeginChange();
  fx.Change(2, 20);
  fx.file->FreeBuffers();
  EXPECT_FALSE(fx.file->UndoChange());
  fx.file->EndChange();
  EXPECT_EQ(fx.Value(2), 2);
}

}  // namespace
