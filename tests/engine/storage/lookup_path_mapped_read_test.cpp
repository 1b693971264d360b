// Reads of an exclusively opened disk file through its read mapping: what a
// read returns must always be what the file holds now, after writes in the
// middle, past the end and after the file was cut short.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/kdb_file.h"
#include "tests/support/storage_test_util.h"

namespace {

using kdbtest::TempDir;

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = uint8_t(i * 7 + seed + (i >> 9));
  return v;
}

std::vector<uint8_t> ReadBack(kdb::TKDBEngineFile& f, int64_t at, int size, int& got) {
  std::vector<uint8_t> v(size_t(size), 0xEE);
  f.Seek(at, kdb::kdbFromBeginning);
  got = f.Read(v.data(), size, true);
  return v;
}

kdb::TKDBPhysicalFile& Physical(kdb::TKDBEngineFile& f) {
  auto* p = dynamic_cast<kdb::TKDBPhysicalFile*>(f.BaseFile());
  if (!p) throw std::runtime_error("not a disk file");
  return *p;
}

// Writes the bytes as a new file and opens it again shared.
void OpenShared(kdb::TKDBEngineFile& f, const std::string& path, const std::vector<uint8_t>& bytes) {
  {
    kdb::TKDBEngineFile c;
    c.SetFileName(path);
    c.CreateFile();
    c.WriteAt(0, bytes.data(), int(bytes.size()));
    c.CloseFile();
  }
  f.SetFileName(path);
  f.SetExclusive(false);
  f.OpenFile();
}

TEST(LookupPathMappedRead, ReadsFollowWritesAndCutsOfAnExclusiveFile) {
  TempDir dir;
  kdb::TKDBEngineFile f;
  f.SetFileName(dir.File("mapped.dat"));
  f.CreateFile();  // exclusive
  const int size = int(kdb::TKDBPhysicalFile::kMapMinimumSize) * 3;
  std::vector<uint8_t> expect = Pattern(size_t(size), 1);
  f.WriteAt(0, expect.data(), size);

  int got = 0;
  EXPECT_EQ(ReadBack(f, 1000, 120, got), std::vector<uint8_t>(expect.begin() + 1000, expect.begin() + 1120));
  ASSERT_TRUE(Physical(f).Mapped());

  // A write in the middle is seen at once.
  const std::vector<uint8_t> middle = Pattern(4096, 9);
  f.WriteAt(70000, middle.data(), 4096);
  std::copy(middle.begin(), middle.end(), expect.begin() + 70000);
  EXPECT_EQ(ReadBack(f, 69000, 6000, got), std::vector<uint8_t>(expect.begin() + 69000, expect.begin() + 75000));

  // Growth past the mapping: every read stays right while the mapping
  // catches up, across the end of the mapping too.
  for (int k = 0; k < 100; ++k) {
    const std::vector<uint8_t> more = Pattern(1000, uint8_t(k));
    f.WriteAt(int64_t(expect.size()), more.data(), 1000);
    expect.insert(expect.end(), more.begin(), more.end());
    const int64_t at = int64_t(expect.size()) - 1500;
    ASSERT_EQ(ReadBack(f, at, 1500, got), std::vector<uint8_t>(expect.begin() + at, expect.end())) << k;
    ASSERT_EQ(got, 1500);
  }

  // Cut short: a read past the new end is short, never a crash, and bytes
  // written again afterwards are read back.
  f.Seek(5000, kdb::kdbFromBeginning);
  f.Write(nullptr, 0);
  ReadBack(f, 150000, 100, got);
  EXPECT_EQ(got, 0);
  std::vector<uint8_t> tail = ReadBack(f, 4900, 200, got);
  EXPECT_EQ(got, 100);
  EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 100, expect.begin() + 4900));
  const std::vector<uint8_t> again = Pattern(size_t(size), 5);
  f.WriteAt(0, again.data(), size);
  for (int k = 0; k < 70; ++k) ReadBack(f, 100000, 10, got);  // enough to map again
  EXPECT_EQ(ReadBack(f, 100000, 5000, got), std::vector<uint8_t>(again.begin() + 100000, again.begin() + 105000));
  f.CloseFile();
}

TEST(LookupPathMappedRead, SharedFileIsNeverMapped) {
  TempDir dir;
  const std::string path = dir.File("shared.dat");
  const std::vector<uint8_t> bytes = Pattern(size_t(kdb::TKDBPhysicalFile::kMapMinimumSize) * 2, 3);
  kdb::TKDBEngineFile f;
  OpenShared(f, path, bytes);
  int got = 0;
  for (int k = 0; k < 200; ++k)
    ASSERT_EQ(ReadBack(f, 70000 + k, 50, got), std::vector<uint8_t>(bytes.begin() + 70000 + k, bytes.begin() + 70050 + k));
  EXPECT_FALSE(Physical(f).Mapped());
  f.CloseFile();
}

// A shared file is read from its mapping only inside a window (while the
// caller holds the lock that keeps other writers out); each window checks
// the size once, so what another writer changed, grew or cut between two
// windows is read right and a cut never faults.
TEST(LookupPathMappedRead, SharedFileIsReadFromItsMappingInsideAWindow) {
  TempDir dir;
  const std::string path = dir.File("window.dat");
  std::vector<uint8_t> bytes = Pattern(size_t(kdb::TKDBPhysicalFile::kMapMinimumSize) * 2, 3);
  auto otherWriter = [&](int64_t at, const std::vector<uint8_t>& data) {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(at);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  };
  kdb::TKDBEngineFile f;
  OpenShared(f, path, bytes);
  int got = 0;
  f.SetMappedWindow(true, true);
  EXPECT_TRUE(Physical(f).Mapped());
  EXPECT_EQ(ReadBack(f, 70000, 500, got), std::vector<uint8_t>(bytes.begin() + 70000, bytes.begin() + 70500));
  f.SetMappedWindow(false, false);

  // Changed and grown by another writer between two windows.
  const std::vector<uint8_t> changed = Pattern(3000, 77);
  otherWriter(70100, changed);
  std::copy(changed.begin(), changed.end(), bytes.begin() + 70100);
  const std::vector<uint8_t> grown = Pattern(100000, 11);
  otherWriter(int64_t(bytes.size()), grown);
  bytes.insert(bytes.end(), grown.begin(), grown.end());
  f.SetMappedWindow(true, true);
  EXPECT_EQ(ReadBack(f, 70000, 4000, got), std::vector<uint8_t>(bytes.begin() + 70000, bytes.begin() + 74000));
  const int64_t late = int64_t(bytes.size()) - 5000;
  EXPECT_EQ(ReadBack(f, late, 5000, got), std::vector<uint8_t>(bytes.begin() + late, bytes.end()));
  // This process's own writes past the mapping are read with a call.
  const std::vector<uint8_t> own = Pattern(2000, 21);
  f.WriteAt(int64_t(bytes.size()), own.data(), int(own.size()));
  bytes.insert(bytes.end(), own.begin(), own.end());
  EXPECT_EQ(ReadBack(f, int64_t(bytes.size()) - 3000, 3000, got),
            std::vector<uint8_t>(bytes.end() - 3000, bytes.end()));
  f.SetMappedWindow(false, false);

  // Cut short by another writer between windows: a read past the new end is
  // short, never a bus error.
  ASSERT_EQ(::truncate(path.c_str(), 70000), 0);
  f.SetMappedWindow(true, true);
  ReadBack(f, 150000, 100, got);
  EXPECT_EQ(got, 0);
  std::vector<uint8_t> tail = ReadBack(f, 69900, 200, got);
  EXPECT_EQ(got, 100);
  EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 100, bytes.begin() + 69900));
  f.SetMappedWindow(false, false);
  f.CloseFile();
}

// A window opened without measuring keeps the mapping as it was (its
// opener knows no other process cut the file since): bytes another writer
// added past it are read with calls, again and again, and still read right
// once the mapping has grown over them.
TEST(LookupPathMappedRead, AWindowNotMeasuredReadsWhatGrewPastItsMapping) {
  TempDir dir;
  const std::string path = dir.File("grown.dat");
  std::vector<uint8_t> bytes = Pattern(size_t(kdb::TKDBPhysicalFile::kMapMinimumSize) * 2, 5);
  kdb::TKDBEngineFile f;
  OpenShared(f, path, bytes);
  int got = 0;
  f.SetMappedWindow(true, true);
  EXPECT_TRUE(Physical(f).Mapped());
  f.SetMappedWindow(false, false);
  const std::vector<uint8_t> grown = Pattern(50000, 13);
  {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(int64_t(bytes.size()));
    out.write(reinterpret_cast<const char*>(grown.data()), std::streamsize(grown.size()));
  }
  bytes.insert(bytes.end(), grown.begin(), grown.end());
  f.SetMappedWindow(true, false);
  for (int k = 0; k < 200; ++k) {
    const int64_t at = int64_t(bytes.size()) - 50000 + k * 97;
    ASSERT_EQ(ReadBack(f, at, 300, got), std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + 300))
        << "read " << k;
  }
  f.SetMappedWindow(false, false);
  f.CloseFile();
}

}  // namespace
