#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_file.h"
#include "engine/storage/kdb_file_registry.h"
#include "tests/support/storage_test_util.h"

namespace {

using kdbtest::ChildProcess;
using kdbtest::EngineCodeOf;
using kdbtest::TempDir;

// An open engine file on a fresh disk file of the given size.
std::unique_ptr<kdb::TKDBEngineFile> OpenDiskFile(const std::string& path, bool exclusive = false) {
  auto f = std::make_unique<kdb::TKDBEngineFile>();
  f->SetFileName(path);
  f->SetExclusive(exclusive);
  f->OpenFile();
  return f;
}

std::unique_ptr<kdb::TKDBEngineFile> CreateDiskFile(const std::string& path) {
  auto f = std::make_unique<kdb::TKDBEngineFile>();
  f->SetFileName(path);
  f->CreateFile();
  return f;
}

// ---- byte-range lock list ----------------------------------------------------

struct LockCase {
  int64_t offset, length;
  bool expected;
};

void CheckLockRules(kdb::TKDBFile& f) {
  ASSERT_TRUE(f.Lock(100, 10));
  const LockCase cases[] = {
      {105, 1, false},  // inside
      {109, 5, false},  // overlaps the last byte
      {100, 1, false},  // same start
      {95, 6, false},   // overlaps the first byte
      {110, 5, true},   // right behind
      {90, 10, true},   // right before
  };
  for (const auto& c : cases)
    EXPECT_EQ(f.Lock(c.offset, c.length), c.expected) << c.offset << "," << c.length;
  // Released by start offset alone, whatever length is given.
  EXPECT_TRUE(f.Unlock(100, 99));
  EXPECT_FALSE(f.Unlock(100, 10));
  EXPECT_TRUE(f.Lock(100, 10));
}

TEST(FileLocks, OverlappingRangesFailOnMemoryFile) {
  kdb::TKDBMemoryFile f("Memory\\t.dat");
  f.CreateNew();
  CheckLockRules(f);
}

TEST(FileLocks, OverlappingRangesFailOnDiskFile) {
  TempDir dir;
  auto f = CreateDiskFile(dir.File("t.dat"));
  CheckLockRules(*f->BaseFile());
}

TEST(FileLocks, LocksAtTheTopOfTheOffsetRangeWork) {
  TempDir dir;
  auto f = CreateDiskFile(dir.File("t.dat"));
  const int64_t top = INT64_MAX;
  EXPECT_TRUE(f->LockRegion(top, 1, true));
  EXPECT_TRUE(f->LockRegion(top - 1000000000, 1000000000, true));
  EXPECT_FALSE(f->LockRegion(top - 5, 1, true));
  EXPECT_FALSE(f->LockRegion(top - 5, 10, true));  // past the end of the offset space
  EXPECT_FALSE(f->LockRegion(-1, 1, true));
  EXPECT_TRUE(f->LockRegion(top, 1, false));
}

TEST(FileLocks, TwoSessionsOfOneProcessExcludeEachOther) {
  TempDir dir;
  CreateDiskFile(dir.File("t.dat"));
  auto a = OpenDiskFile(dir.File("t.dat"));
  auto b = OpenDiskFile(dir.File("t.dat"));
  ASSERT_EQ(a->BaseFile(), b->BaseFile());
  const int64_t record5 = INT64_MAX - 5;
  EXPECT_TRUE(a->LockRegion(record5, 1, true));
  EXPECT_FALSE(b->LockRegion(record5, 1, true));
  EXPECT_TRUE(a->LockRegion(record5, 1, false));
  EXPECT_TRUE(b->LockRegion(record5, 1, true));
  EXPECT_FALSE(a->LockRegion(record5, 1, true));
}

TEST(FileLocks, LockOfAnotherProcessIsRefusedUntilItClosesTheFile) {
  TempDir dir;
  std::string path = dir.File("t.dat");
  CreateDiskFile(path);
  const int64_t record5 = INT64_MAX - 5;
  ChildProcess child;
  ASSERT_EQ(child.Command("open " + path + " shared"), "ok");
  ASSERT_EQ(child.Command("lock " + std::to_string(record5) + " 1"), "ok");

  auto mine = OpenDiskFile(path);
  EXPECT_FALSE(mine->LockRegion(record5, 1, true));
  EXPECT_FALSE(mine->LockRegion(record5 - 10, 11, true));  // any overlap
  EXPECT_TRUE(mine->LockRegion(record5 - 1, 1, true));     // the neighbour is free
  EXPECT_EQ(child.Command("lock " + std::to_string(record5 - 1) + " 1"), "fail");

  ASSERT_EQ(child.Command("close"), "ok");
  EXPECT_TRUE(mine->LockRegion(record5, 1, true));
}

// Whether a range is held is asked without taking it: it answers what a
// lock would be refused for, by a session of this process or another
// process, and leaves the range free for whoever locks it meanwhile.
TEST(FileLocks, ARangeIsSeenHeldByAnySessionOrProcessWithoutBeingTaken) {
  TempDir dir;
  std::string path = dir.File("t.dat");
  CreateDiskFile(path);
  const int64_t base = INT64_MAX - 1000;
  auto a = OpenDiskFile(path);
  auto b = OpenDiskFile(path);
  ChildProcess child;
  ASSERT_EQ(child.Command("open " + path + " shared"), "ok");
  ASSERT_TRUE(b->LockRegion(base + 10, 1, true));
  ASSERT_EQ(child.Command("lock " + std::to_string(base + 20) + " 1"), "ok");
  struct Case {
    const char* what;
    int64_t offset, length;
    bool held;
  };
  const Case cases[] = {
      {"free", base, 10, false},
      {"another session's byte", base + 5, 10, true},
      {"another process's byte", base + 15, 10, true},
      {"between the two", base + 11, 9, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(a->RegionHeld(c.offset, c.length), c.held) << c.what;
    // What a lock says agrees, and the look took nothing.
    EXPECT_EQ(child.Command("lock " + std::to_string(c.offset) + " " + std::to_string(c.length)),
              c.held ? "fail" : "ok")
        << c.what;
    if (!c.held) {
      ASSERT_EQ(child.Command("unlock " + std::to_string(c.offset) + " " + std::to_string(c.length)), "ok");
    }
  }
  ASSERT_EQ(child.Command("close"), "ok");
  EXPECT_FALSE(a->RegionHeld(base + 15, 10));
  ASSERT_TRUE(b->LockRegion(base + 10, 1, false));
  EXPECT_FALSE(a->RegionHeld(base, 30));
}

// Two ranges given back together leave every other lock of the process
// held, whether it lies between them or not, and free both for another
// process; a pair not both held gives nothing back.
TEST(FileLocks, APairGivenBackTogetherFreesThoseTwoAlone) {
  TempDir dir;
  std::string path = dir.File("t.dat");
  CreateDiskFile(path);
  const int64_t base = INT64_MAX - 100000;
  auto mine = OpenDiskFile(path);
  ChildProcess child;
  ASSERT_EQ(child.Command("open " + path + " shared"), "ok");
  const auto childTakes = [&](int64_t offset, int64_t length) {
    const std::string range = std::to_string(offset) + " " + std::to_string(length);
    const bool took = child.Command("lock " + range) == "ok";
    if (took) EXPECT_EQ(child.Command("unlock " + range), "ok");
    return took;
  };
  for (const bool between : {false, true}) {
    SCOPED_TRACE(between ? "another lock between them" : "nothing between them");
    ASSERT_TRUE(mine->LockRegion(base, 65535, true));
    ASSERT_TRUE(mine->LockRegion(base + 69630, 1, true));
    if (between) ASSERT_TRUE(mine->LockRegion(base + 66000, 1, true));
    ASSERT_TRUE(mine->LockRegion(base + 70000, 1, true));
    EXPECT_FALSE(mine->UnlockRegionPair(base, base + 100));  // the second is not held
    EXPECT_FALSE(childTakes(base + 10, 1));
    EXPECT_TRUE(mine->UnlockRegionPair(base, base + 69630));
    EXPECT_TRUE(childTakes(base, 65535));
    EXPECT_TRUE(childTakes(base + 69630, 1));
    EXPECT_EQ(childTakes(base + 66000, 1), !between);
    EXPECT_FALSE(childTakes(base + 70000, 1));
    // Both left the list as well: taken again, and given back one by one.
    EXPECT_TRUE(mine->LockRegion(base, 65535, true));
    EXPECT_TRUE(mine->LockRegion(base, 65535, false));
    if (between) ASSERT_TRUE(mine->LockRegion(base + 66000, 1, false));
    ASSERT_TRUE(mine->LockRegion(base + 70000, 1, false));
    EXPECT_FALSE(mine->LockRegion(base + 69630, 1, false));
  }
  ASSERT_EQ(child.Command("close"), "ok");
}

TEST(FileLocks, ClosingAnotherUsersHandleKeepsTheLocks) {
  // Sessions of this process share the file; one closing its handle must not
  // drop what the other holds, also for other processes.
  TempDir dir;
  std::string path = dir.File("t.dat");
  CreateDiskFile(path);
  auto a = OpenDiskFile(path);
  auto b = OpenDiskFile(path);
  ASSERT_TRUE(a->LockRegion(1000, 1, true));
  b->CloseFile();
  ChildProcess child;
  ASSERT_EQ(child.Command("open " + path + " shared"), "ok");
  EXPECT_EQ(child.Command("lock 1000 1"), "fail");
}

// ---- share modes ---------------------------------------------------------------

TEST(FileSharing, ExclusiveOpenIsRefusedWhileAnotherProcessHoldsTheFile) {
  TempDir dir;
  std::string path = dir.File("t.dat");
  CreateDiskFile(path);
  ChildProcess child;
  ASSERT_EQ(child.Command("open " + path + " shared"), "ok");
  EXPECT_EQ(EngineCodeOf([&] { OpenDiskFile(path, true); }), kdb::kErrAccessDenied);
  EXPECT_EQ(EngineCodeOf([&] { OpenDiskFile(path, false); }), 0);
  ASSERT_EQ(child.Command("close"), "ok");
  EXPECT_EQ(EngineCodeOf([&] { OpenDiskFile(path, true); }), 0);
}

TEST(FileSharing, AnExclusiveHolderKeepsOtherProcessesOut) {
  TempDir dir;
  std::string path = dir.File("t.dat");
  auto mine = CreateDiskFile(path);
  const char data[] = "keep me";
  mine->Write(data, 7);
  mine->CloseFile();
  mine = OpenDiskFile(path, true);
  ChildProcess child;
  EXPECT_EQ(child.Command("open " + path + " shared"), "fail 11013");
  EXPECT_EQ(child.Command("open " + path + " exclusive"), "fail 11013");
  // Creating the file anew while it is held must neither succeed nor empty it.
  EXPECT_EQ(child.Command("create " + path + " x"), "fail 11013");
  EXPECT_EQ(mine->GetSize(), 7);
}

TEST(FileSharing, RegistryRefusesExclusiveConflictsInOneProcess) {
  TempDir dir;
  std::string path = dir.File("t.dat");
  CreateDiskFile(path);
  auto shared = OpenDiskFile(path);
  EXPECT_EQ(EngineCodeOf([&] { OpenDiskFile(path, true); }), kdb::kErrAccessDenied);
  shared.reset();
  auto excl = OpenDiskFile(path, true);
  EXPECT_EQ(EngineCodeOf([&] { OpenDiskFile(path, false); }), kdb::kErrAccessDenied);
}

// ---- opening -------------------------------------------------------------------

TEST(FileOpen, MissingFileRaisesNotFoundNamingTheFile) {
  TempDir dir;
  try {
    OpenDiskFile(dir.File("none.dat"));
    FAIL() << "no error";
  } catch (const kdb::EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kdb::kErrFileNotFound);
    EXPECT_EQ(e.ErrorTableName(), dir.File("none.dat"));
    EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
  }
}

TEST(FileOpen, ReadOnlyAttributeGivesReadOnlyAndMarkedReadOnly) {
  TempDir dir;
  std::string path = dir.File("ro.dat");
  CreateDiskFile(path);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  auto f = OpenDiskFile(path);
  EXPECT_TRUE(f->ReadOnly());
  EXPECT_TRUE(f->MarkedReadOnly());
  auto g = OpenDiskFile(dir.File("ro.dat"));
  EXPECT_TRUE(g->ReadOnly());
}

TEST(FileOpen, SecondOpenSharesTheBaseFileWithANewHandle) {
  TempDir dir;
  std::string path = dir.File("t.dat");
  CreateDiskFile(path);
  auto a = OpenDiskFile(path);
  auto b = OpenDiskFile(path);
  EXPECT_EQ(a->BaseFile(), b->BaseFile());
  EXPECT_EQ(a->Handle(), 1);
  EXPECT_EQ(b->Handle(), 2);
  EXPECT_EQ(a->BaseFile()->UseCount(), 2);
}

// ---- reading and writing ---------------------------------------------------------

TEST(FileIO, EachHandleKeepsItsOwnPosition) {
  for (bool inMemory : {true, false}) {
    TempDir dir;
    std::string name = inMemory ? "Memory\\pos.dat" : dir.File("pos.dat");
    kdb::TKDBEngineFile a, b;
    a.SetInMemory(inMemory);
    a.SetFileName(name);
    a.CreateFile();
    a.Write("abcdef", 6);
    a.CloseFile();  // created files are held exclusively
    a.OpenFile();
    b.SetInMemory(inMemory);
    b.SetFileName(name);
    b.OpenFile();
    a.Seek(4, kdb::kdbFromBeginning);
    char c[2] = {};
    b.Read(c, 2, false);
    EXPECT_EQ(std::string(c, 2), "ab") << inMemory;
    a.Read(c, 2, false);
    EXPECT_EQ(std::string(c, 2), "ef") << inMemory;
    b.CloseFile();
    a.CloseFile();
    if (inMemory) a.DeleteFile();
  }
}

TEST(FileIO, StringsAreCutTo255Characters) {
  TempDir dir;
  auto f = CreateDiskFile(dir.File("s.dat"));
  f->WriteString(std::string(300, 'x'));
  EXPECT_EQ(f->GetSize(), 256);
  f->Seek(0, kdb::kdbFromBeginning);
  std::string back;
  EXPECT_EQ(f->ReadString(back, false), 255);
  EXPECT_EQ(back, std::string(255, 'x'));
}

TEST(FileIO, GetSizeLeavesThePosition) {
  TempDir dir;
  auto f = CreateDiskFile(dir.File("s.dat"));
  f->Write("0123456789", 10);
  f->Seek(3, kdb::kdbFromBeginning);
  EXPECT_EQ(f->GetSize(), 10);
  EXPECT_EQ(f->GetPos(), 3);
}

TEST(FileIO, ShortReadRaisesUnlessAllowed) {
  TempDir dir;
  auto f = CreateDiskFile(dir.File("s.dat"));
  f->Write("abc", 3);
  f->Seek(0, kdb::kdbFromBeginning);
  char buf[10];
  EXPECT_EQ(EngineCodeOf([&] { f->Read(buf, 10, false); }), kdb::kErrReadError);
  f->Seek(0, kdb::kdbFromBeginning);
  EXPECT_EQ(f->Read(buf, 10, true), 3);
}

TEST(FileIO, ZeroLengthWriteSetsTheEndOfFile) {
  for (bool inMemory : {true, false}) {
    TempDir dir;
    kdb::TKDBEngineFile f;
    f.SetInMemory(inMemory);
    f.SetFileName(inMemory ? "Memory\\z.dat" : dir.File("z.dat"));
    f.CreateFile();
    f.Write("0123456789", 10);
    f.Seek(-3, kdb::kdbFromEnd);
    f.Write(nullptr, 0);
    EXPECT_EQ(f.GetSize(), 7) << inMemory;
    f.Seek(12, kdb::kdbFromBeginning);
    f.Write(nullptr, 0);  // extends with zeros
    f.Seek(0, kdb::kdbFromBeginning);
    char buf[12];
    ASSERT_EQ(f.Read(buf, 12, false), 12);
    EXPECT_EQ(std::string(buf, 7), "0123456");
    EXPECT_EQ(std::string(buf + 7, 5), std::string(5, '\0')) << inMemory;
    f.CloseFile();
    if (inMemory) f.DeleteFile();
  }
}

// ---- clean images ---------------------------------------------------------------

// A file whose hold the test sets, as its table's write lock does.
class HeldImageFile : public kdb::TKDBEngineFile {
 public:
  uint64_t hold = 0;
  uint64_t CleanImageHold() const override { return hold; }
  // Creates the file with `size` bytes, byte i being pattern(i).
  template <class Pattern>
  std::vector<uint8_t> CreateWith(const std::string& path, size_t size, Pattern pattern) {
    SetFileName(path);
    CreateFile();
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = pattern(i);
    Write(bytes.data(), int(bytes.size()));
    return bytes;
  }
};

// What a shared flush writes is cut to the bytes that differ from the
// images read under the same hold: every differing byte must fall inside
// the span, and images of another hold, or from before a write, must
// never be taken for what the file holds.
TEST(FileCleanImages, TheChangedSpanHoldsEveryDifferingByteOfImagesOfThisHoldOnly) {
  TempDir dir;
  HeldImageFile f;
  const std::vector<uint8_t> file = f.CreateWith(dir.File("c.dat"), 64, [](size_t i) { return uint8_t('a' + i % 26); });
  f.hold = 1;
  uint8_t scratch[32];
  // Read in two pieces: a span may have to join them.
  f.ReadAt(0, scratch, 32);
  f.ReadAt(32, scratch, 32);
  struct Case {
    const char* what;
    int64_t offset;
    int length;
    std::vector<int> changed;  // positions within the write
    bool known;
    int first, count;
  };
  const Case cases[] = {
      {"nothing differs", 8, 40, {}, true, 0, 0},
      {"the first byte", 8, 40, {0}, true, 0, 1},
      {"the last byte", 8, 40, {39}, true, 39, 1},
      {"bytes in both pieces", 8, 40, {20, 30}, true, 20, 11},
      {"the whole range", 0, 64, {0, 63}, true, 0, 64},
      {"past what was read", 40, 40, {1}, false, 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes(size_t(c.length), 0);
    for (int i = 0; i < c.length; ++i)
      bytes[size_t(i)] = c.offset + i < 64 ? file[size_t(c.offset + i)] : uint8_t(0);
    for (int at : c.changed) bytes[size_t(at)] ^= 0xFF;
    int first = -1, count = -1;
    EXPECT_EQ(f.ChangedSpan(c.offset, bytes.data(), c.length, first, count), c.known);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(count, c.count);
  }
  int first = -1, count = -1;
  // Another hold: another process may have written the file since.
  f.hold = 2;
  EXPECT_FALSE(f.ChangedSpan(8, file.data() + 8, 40, first, count));
  EXPECT_EQ(count, 40);
  // A write of this file leaves no image standing.
  f.ReadAt(0, scratch, 32);
  EXPECT_TRUE(f.ChangedSpan(0, file.data(), 32, first, count));
  f.Seek(60, kdb::kdbFromBeginning);
  f.Write("zzzz", 4);
  EXPECT_FALSE(f.ChangedSpan(0, file.data(), 32, first, count));
  // No hold: nothing is known.
  f.hold = 0;
  EXPECT_FALSE(f.ChangedSpan(0, file.data(), 32, first, count));
  f.CloseFile();
}

// Room for an image filled in place stands as the file's bytes once filled;
// room given back leaves nothing standing, and none is given outside a hold.
TEST(FileCleanImages, RoomFilledInPlaceStandsAndRoomGivenBackDoesNot) {
  TempDir dir;
  HeldImageFile f;
  f.SetFileName(dir.File("r.dat"));
  f.CreateFile();
  const std::string text = "0123456789abcdefghijklmnopqrstuv";
  f.Write(text.data(), int(text.size()));
  uint8_t out[16];
  EXPECT_EQ(f.CleanImageRoom(0, 16), nullptr);  // no hold
  f.hold = 1;
  uint8_t* room = f.CleanImageRoom(0, 16);
  ASSERT_NE(room, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(room[i], 0) << i;
  std::memcpy(room, text.data(), 16);
  ASSERT_TRUE(f.TakeCleanImage(4, out, 8));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), text.substr(4, 8));
  // A second room given back: its range is not known, the first still is.
  room = f.CleanImageRoom(16, 16);
  ASSERT_NE(room, nullptr);
  f.DropNewestCleanImage();
  EXPECT_FALSE(f.TakeCleanImage(16, out, 8));
  int first = -1, count = -1;
  EXPECT_FALSE(f.ChangedSpan(8, text.data() + 8, 16, first, count));
  EXPECT_TRUE(f.TakeCleanImage(0, out, 16));
  // The room is reused for the next image, zeroed again.
  room = f.CleanImageRoom(16, 16);
  ASSERT_NE(room, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(room[i], 0) << i;
  std::memcpy(room, text.data() + 16, 16);
  ASSERT_TRUE(f.TakeCleanImage(8, out, 16));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 16), text.substr(8, 16));
  f.CloseFile();
}

// A page's worth compared in strides: a differing byte at either side of
// every stride's edge, alone or with another far off, still bounds the span.
TEST(FileCleanImages, TheChangedSpanOfAPageFindsBytesAtEveryStrideEdge) {
  TempDir dir;
  HeldImageFile f;
  const std::vector<uint8_t> file = f.CreateWith(dir.File("p.dat"), 4096, [](size_t i) { return uint8_t(i * 31 + 7); });
  f.hold = 1;
  std::vector<uint8_t> scratch(2048);
  f.ReadAt(0, scratch.data(), 2048);
  f.ReadAt(2048, scratch.data(), 2048);
  const std::vector<std::vector<int>> changes = {
      {0},    {7},    {8},    {63},   {64},         {65},        {127},      {128},
      {2047}, {2048}, {4031}, {4032}, {4088},       {4095},      {5, 4090},  {64, 127},
      {100, 163}, {1000, 1001}, {0, 4095}, {3000, 3071}, {4033, 4094},
  };
  for (const auto& changed : changes) {
    std::vector<uint8_t> bytes(file);
    int lowest = int(bytes.size()), highest = -1;
    for (int at : changed) {
      bytes[size_t(at)] ^= 0x5A;
      lowest = std::min(lowest, at);
      highest = std::max(highest, at);
    }
    SCOPED_TRACE("first changed " + std::to_string(lowest) + ", last " + std::to_string(highest));
    int first = -1, count = -1;
    ASSERT_TRUE(f.ChangedSpan(0, bytes.data(), int(bytes.size()), first, count));
    EXPECT_EQ(first, lowest);
    EXPECT_EQ(count, highest - lowest + 1);
  }
  f.CloseFile();
}

// ---- memory files ---------------------------------------------------------------

TEST(MemoryFile, ChunksGrowInStepsAndAreKeptWhenTruncated) {
  kdb::TKDBMemoryFile f("Memory\\m.dat");
  int h = f.CreateNew();
  std::vector<uint8_t> data(70000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  EXPECT_EQ(f.Write(h, data.data(), 70000), 70000);
  EXPECT_EQ(f.FileBufferSize(), 131072);
  // A read across the chunk boundary returns the bytes written.
  std::vector<uint8_t> back(1000);
  f.Seek(h, 65000, kdb::kdbFromBeginning);
  EXPECT_EQ(f.Read(h, back.data(), 1000), 1000);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 65000));
  // Reading past the end returns what there is; starting past it, nothing.
  f.Seek(h, 69990, kdb::kdbFromBeginning);
  EXPECT_EQ(f.Read(h, back.data(), 100), 10);
  f.Seek(h, 70001, kdb::kdbFromBeginning);
  EXPECT_EQ(f.Read(h, back.data(), 100), 0);
  f.Seek(h, 10, kdb::kdbFromBeginning);
  f.Write(h, nullptr, 0);
  EXPECT_EQ(f.GetFileSize(), 10);
  EXPECT_EQ(f.FileBufferSize(), 131072);
}

TEST(MemoryFile, PermanentFileOutlivesItsLastCloseAndTemporaryDoesNot) {
  auto& reg = kdb::DefaultFileRegistry();
  {
    kdb::TKDBEngineFile f;
    f.SetInMemory(true);
    f.SetFileName("Memory\\keep.dat");
    f.CreateFile();
    f.Write("xyz", 3);
  }
  kdb::TKDBEngineFile g;
  g.SetInMemory(true);
  g.SetFileName("MEMORY\\KEEP.DAT");
  ASSERT_TRUE(g.Exists());
  g.OpenFile();
  EXPECT_EQ(g.GetSize(), 3);
  g.CloseFile();
  g.DeleteFile();
  EXPECT_FALSE(g.Exists());
  EXPECT_EQ(EngineCodeOf([&] { g.OpenFile(); }), kdb::kErrFileNotFound);
  {
    kdb::TKDBEngineFile t;
    t.SetInMemory(true);
    t.SetTemporary(true);
    t.SetFileName("Memory\\tmp.dat");
    t.CreateFile();
  }
  int pos;
  EXPECT_FALSE(reg.FindFile("Memory\\tmp.dat", true, pos));
}

}  // namespace
