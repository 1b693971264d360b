/*
 * Exercises the process-wide file registry and the chunked copies made through engine files, using
 * disk files in a temporary directory and named in-memory files. Open and Create return an owning
 * object whose destruction closes the file, so scopes and temporaries decide when a name is free
 * again. Pattern supplies repeatable data that the copy tests write, copy, restore and compare
 * byte for byte. The registry is shared state: tests compare its count with an earlier reading,
 * and remove the in-memory files and hooks they put there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_engine_hooks.h"
#include "engine/lib/kdb_md5.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_file.h"
#include "engine/storage/kdb_file_registry.h"
#include "tests/support/storage_test_util.h"

namespace {

using kdbtest::EngineCodeOf;
using kdbtest::TempDir;

// Same size and seed give the same bytes, so a failure can be reproduced. The unsigned arithmetic
// wraps by design.
std::vector<uint8_t> Pattern(size_t n, int seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = uint32_t(seed) * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // The ramp repeats every 251 bytes, which does not divide the 65,536-byte chunk: index 65536
    // gives 25, not 0, so chunks restored in the wrong order would not compare equal.
    v[i] = uint8_t((x >> 16) % 7 == 0 ? (x >> 8) : (i % 251));  // compressible, not trivial
  }
  return v;
}

// The name and the share mode must be set before OpenFile, which acts on both.
std::unique_ptr<kdb::TKDBEngineFile> Open(const std::string& name, bool exclusive = false) {
  auto f = std::make_unique<kdb::TKDBEngineFile>();
  f->SetFileName(name);
  f->SetExclusive(exclusive);
  f->OpenFile();
  return f;
}

// The file stays open in the returned object, so tests close it before reading the result back
// from disk.
std::unique_ptr<kdb::TKDBEngineFile> Create(const std::string& name) {
  auto f = std::make_unique<kdb::TKDBEngineFile>();
  f->SetFileName(name);
  f->CreateFile();
  return f;
}

TEST(FileRegistry, OneObjectPerNameWhateverItsCase) {
  TempDir dir;
  kdbtest::WriteWholeFile(dir.File("Trans.dat"), {1, 2, 3});
  auto& reg = kdb::DefaultFileRegistry();
  // Counted relative to this value, since the registry may already hold entries from elsewhere in
  // the process.
  int before = reg.Count(false);
  auto a = Open(dir.File("Trans.dat"));
  auto b = Open(dir.File("TRANS.DAT"));  // the same file on a case-sensitive disk
  EXPECT_EQ(a->BaseFile(), b->BaseFile());
  EXPECT_EQ(a->BaseFile()->UseCount(), 2);
  EXPECT_EQ(b->GetSize(), 3);
  EXPECT_EQ(reg.Count(false), before + 1);
  a->CloseFile();
  // Two opens share one entry, so the first close just lowers the use count; the entry goes with
  // the last one.
  EXPECT_EQ(reg.Count(false), before + 1);
  b->CloseFile();
  EXPECT_EQ(reg.Count(false), before);
}

TEST(FileRegistry, EngineBackslashPathsReachTheFile) {
  TempDir dir;
  kdbtest::WriteWholeFile(dir.File("pat.dat"), {9});
  std::string enginePath = dir.Path();
  std::replace(enginePath.begin(), enginePath.end(), '/', '\\');
  auto f = Open(enginePath + "\\PAT.DAT");
  EXPECT_EQ(f->GetSize(), 1);
}

// These registry calls report by return value, 0 for success and a negative code for refusal,
// where the engine file's methods raise errors.
TEST(FileRegistry, InUseAndNameClashesAreRefused) {
  TempDir dir;
  auto& reg = kdb::DefaultFileRegistry();
  kdbtest::WriteWholeFile(dir.File("a.dat"), {1});
  kdbtest::WriteWholeFile(dir.File("b.dat"), {2});
  auto a = Open(dir.File("a.dat"));
  // Renaming onto a registered name, even from an unregistered one.
  EXPECT_EQ(reg.RenameFile(dir.File("b.dat"), false, dir.File("A.DAT")), -11013);
  EXPECT_EQ(reg.RenameFile(dir.File("a.dat"), false, dir.File("c.dat")), -11013);
  EXPECT_EQ(reg.DeleteFile(dir.File("a.dat"), false), -11013);
  kdb::TKDBFile* base = nullptr;
  EXPECT_EQ(reg.CreateFile(dir.File("a.dat"), false, base, false, false), -11013);
  a->CloseFile();
  // The same rename was refused above while the file was open; the last close is what frees the
  // name.
  EXPECT_EQ(reg.RenameFile(dir.File("a.dat"), false, dir.File("c.dat")), 0);
  EXPECT_EQ(kdbtest::ReadWholeFile(dir.File("c.dat")), std::vector<uint8_t>{1});
  EXPECT_EQ(reg.DeleteFile(dir.File("c.dat"), false), 0);
  EXPECT_FALSE(reg.FileExists(dir.File("c.dat"), false, false));
  // Unknown in-memory names.
  EXPECT_EQ(reg.RenameFile("Memory\\none", true, "Memory\\x"), -11010);
  EXPECT_EQ(reg.DeleteFile("Memory\\none", true), -11010);
  EXPECT_EQ(reg.CloseFile(nullptr, true, 1), -11010);
}

TEST(FileRegistry, TemporaryNameSkipsExistingFiles) {
  TempDir dir;
  auto& reg = kdb::DefaultFileRegistry();
  // The call returns a name without creating the file, so the test must create 0 and 1 itself to
  // make the counter move on to 2.
  std::string first = reg.GetTempFileName(dir.Path(), ".dat", false, false);
  EXPECT_EQ(first.substr(0, dir.Path().size() + 1), dir.Path() + "\\");
  EXPECT_EQ(first.substr(first.size() - 5), "0.dat");
  std::string stem = first.substr(0, first.size() - 5);
  // The returned name has a backslash after the directory; it is rebuilt with a slash for the
  // plain file helper, which does not go through the registry.
  kdbtest::WriteWholeFile(stem.substr(0, dir.Path().size()) + "/" +
                              stem.substr(dir.Path().size() + 1) + "0.dat", {});
  kdbtest::WriteWholeFile(stem.substr(0, dir.Path().size()) + "/" +
                              stem.substr(dir.Path().size() + 1) + "1.dat", {});
  EXPECT_EQ(reg.GetTempFileName(dir.Path(), ".dat", false, false), stem + "2.dat");
}

// No CloseFile is called: leaving the block destroys the object, and that close deletes the file.
TEST(FileRegistry, TemporaryDiskFileIsDeletedAtLastClose) {
  TempDir dir;
  kdbtest::WriteWholeFile(dir.File("t.tmp"), {1});
  {
    kdb::TKDBEngineFile f;
    f.SetFileName(dir.File("t.tmp"));
    f.SetTemporary(true);
    f.OpenFile();
  }
  EXPECT_FALSE(kdb::DefaultFileRegistry().FileExists(dir.File("t.tmp"), false, false));
}

TEST(FileRegistry, MemoryFileNamesByMask) {
  auto& reg = kdb::DefaultFileRegistry();
  // These files are not temporary, so they survive the end of each loop pass and must be deleted
  // at the end of the test.
  for (const char* n : {"Memory\\inv.dat", "Memory\\inv.idx", "Memory\\pat.dat"}) {
    kdb::TKDBEngineFile f;
    f.SetInMemory(true);
    f.SetFileName(n);
    f.CreateFile();
  }
  std::vector<std::string> list;
  // The first flag after the mask keeps the folder in the names, the second keeps the extension.
  // Each call replaces the list's old contents, and masks match whatever their case.
  reg.GetFileNames(true, "Memory\\*.DAT", false, false, list);
  EXPECT_EQ(list, (std::vector<std::string>{"inv", "pat"}));
  reg.GetFileNames(true, "memory\\inv.*", true, true, list);
  EXPECT_EQ(list, (std::vector<std::string>{"Memory\\inv.dat", "Memory\\inv.idx"}));
  reg.GetFileNames(true, "Memory\\pat.dat", true, false, list);
  EXPECT_EQ(list, (std::vector<std::string>{"Memory\\pat"}));
  for (const char* n : {"Memory\\inv.dat", "Memory\\inv.idx", "Memory\\pat.dat"})
    EXPECT_EQ(reg.DeleteFile(n, true), 0);
}

// ---- copies -------------------------------------------------------------------------

TEST(FileCopies, CompressedCopyHasMarkerLevelAndChunksAndRestores) {
  TempDir dir;
  auto data = Pattern(70000, 1);
  kdbtest::WriteWholeFile(dir.File("src.dat"), data);
  auto src = Open(dir.File("src.dat"));
  std::vector<uint16_t> progress;
  src->CopyToFile(dir.File("copy.dbk"), 6,
                  [&](const std::string&, uint16_t p) { progress.push_back(p); }, 10);
  auto copy = kdbtest::ReadWholeFile(dir.File("copy.dbk"));
  // Guards the fixed offsets read below: 16 marker bytes, 1 level byte and a 4-byte chunk length
  // put the first compressed byte at 21.
  ASSERT_GT(copy.size(), 21u);
  uint8_t marker[16];
  kdb::DigestToBytes(kdb::CalcStringDigest("KDB_COMP"), marker);
  EXPECT_EQ(kdb::DigestToHexString(kdb::CalcStringDigest("KDB_COMP")),
            "04B93C1DC1767B9E3B00AF4269F1F3CB");
  EXPECT_EQ(0, std::memcmp(copy.data(), marker, 16));
  EXPECT_EQ(copy[16], 6);
  // Two chunks: 65,536 and 4,464 source bytes, nothing after them.
  int32_t n1 = kdb::GetLEInt32(copy.data() + 17);
  // The second length follows the first chunk's data directly, at 21 + n1.
  int32_t n2 = kdb::GetLEInt32(copy.data() + 21 + n1);
  EXPECT_EQ(size_t(21 + n1 + 4 + n2), copy.size());
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);

  auto back = Create(dir.File("back.dat"));
  back->CopyFromFile(dir.File("copy.dbk"), nullptr, 10);
  back->CloseFile();
  EXPECT_EQ(kdbtest::ReadWholeFile(dir.File("back.dat")), data);
}

TEST(FileCopies, EmptyFileCopiesToMarkerAndLevelOnly) {
  TempDir dir;
  kdbtest::WriteWholeFile(dir.File("empty.dat"), {});
  auto src = Open(dir.File("empty.dat"));
  std::vector<uint16_t> progress;
  src->CopyToFile(dir.File("copy.dbk"), 6,
                  [&](const std::string&, uint16_t p) { progress.push_back(p); }, 1);
  EXPECT_EQ(kdbtest::ReadWholeFile(dir.File("copy.dbk")).size(), 17u);
  EXPECT_EQ(progress, (std::vector<uint16_t>{0, 100}));
  // Starts with three bytes so that a final size of 0 proves the restore cuts off old content, not
  // merely that it wrote nothing.
  kdbtest::WriteWholeFile(dir.File("back.dat"), {7, 7, 7});
  auto back = Open(dir.File("back.dat"));
  back->CopyFromFile(dir.File("copy.dbk"), nullptr, 10);
  EXPECT_EQ(back->GetSize(), 0);
}

// Level 0 writes no marker, level or chunk lengths, so the copy has exactly the source's 131,072
// bytes.
TEST(FileCopies, RawCopyIsTheBytesUnchanged) {
  TempDir dir;
  auto data = Pattern(131072, 2);  // an exact multiple of the chunk size
  kdbtest::WriteWholeFile(dir.File("src.dat"), data);
  auto src = Open(dir.File("src.dat"));
  src->CopyToFile(dir.File("copy.dbk"), 0, nullptr, 10);
  EXPECT_EQ(kdbtest::ReadWholeFile(dir.File("copy.dbk")), data);
}

// Copies written back to back into one backup file, then read back by
// skipping and copying, as backups and restores do.
TEST(FileCopies, BackToBackCopiesReadBackExactly) {
  struct Case {
    int compression;
    size_t firstSize;
  } cases[] = {
      {0, 70000}, {6, 70000},
      {6, 65536},   // an exact multiple: no empty chunk may follow
      {1, 131072},
      {6, 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto first = Pattern(c.firstSize, 3);
    auto second = Pattern(10, 4);
    kdbtest::WriteWholeFile(dir.File("one.dat"), first);
    kdbtest::WriteWholeFile(dir.File("two.dat"), second);
    {
      // Created files are held exclusively, so the block must end before the backup is opened
      // again below.
      auto backup = Create(dir.File("all.bak"));
      auto one = Open(dir.File("one.dat"));
      auto two = Open(dir.File("two.dat"));
      one->CopyTo(*backup, c.compression, nullptr, 10);
      two->CopyTo(*backup, c.compression, nullptr, 10);
    }
    auto backup = Open(dir.File("all.bak"));
    backup->Seek(0, kdb::kdbFromBeginning);
    auto secondBack = Create(dir.File("second.dat"));
    // Takes the size of the original data, not of the stored copy, and moves the backup's position
    // past the first copy. A stray empty chunk after an exact 65,536 bytes would leave the next
    // read starting at the wrong place.
    secondBack->SkipFrom(*backup, int64_t(first.size()));
    secondBack->CopyFrom(*backup, int64_t(second.size()), nullptr, 10);
    EXPECT_EQ(backup->GetPos(), backup->GetSize()) << c.compression << " " << c.firstSize;
    secondBack->CloseFile();
    EXPECT_EQ(kdbtest::ReadWholeFile(dir.File("second.dat")), second)
        << c.compression << " " << c.firstSize;

    // Reading the first copy by its size must stop where the second begins, though more data
    // follows.
    backup->Seek(0, kdb::kdbFromBeginning);
    auto firstBack = Create(dir.File("first.dat"));
    firstBack->CopyFrom(*backup, int64_t(first.size()), nullptr, 10);
    firstBack->CloseFile();
    EXPECT_EQ(kdbtest::ReadWholeFile(dir.File("first.dat")), first)
        << c.compression << " " << c.firstSize;
  }
}

TEST(FileCopies, CorruptChunkRaisesUncompressError) {
  TempDir dir;
  auto data = Pattern(1000, 5);
  kdbtest::WriteWholeFile(dir.File("src.dat"), data);
  Open(dir.File("src.dat"))->CopyToFile(dir.File("copy.dbk"), 6, nullptr, 10);
  auto copy = kdbtest::ReadWholeFile(dir.File("copy.dbk"));
  // Offsets 25 and 26 lie past the 21 bytes of marker, level and length, so the damage hits the
  // compressed data and the chunk is still found.
  copy[25] ^= 0xFF;
  copy[26] ^= 0xFF;
  kdbtest::WriteWholeFile(dir.File("copy.dbk"), copy);
  auto back = Create(dir.File("back.dat"));
  EXPECT_EQ(EngineCodeOf([&] { back->CopyFromFile(dir.File("copy.dbk"), nullptr, 10); }),
            kdb::kErrUncompress);
  // Nothing stays held: the copy can be opened exclusively afterwards.
  EXPECT_EQ(EngineCodeOf([&] { Open(dir.File("copy.dbk"), true); }), 0);
}

TEST(FileCopies, CompressionGoesThroughTheEngineHooks) {
  TempDir dir;
  kdb::TKDBEngineHooks hooks;
  int compressed = 0, uncompressed = 0;
  hooks.OnCompress = [&](const uint8_t* in, uint32_t n, uint8_t, std::vector<uint8_t>& out) {
    ++compressed;
    // Passing bytes through unchanged makes the stored chunk sizes predictable.
    out.assign(in, in + n);
  };
  hooks.OnDecompress = [&](const uint8_t* in, uint32_t n, std::vector<uint8_t>& out) {
    ++uncompressed;
    out.assign(in, in + n);
  };
  auto& reg = kdb::DefaultFileRegistry();
  reg.SetHooks(&hooks);
  auto data = Pattern(70000, 6);
  kdbtest::WriteWholeFile(dir.File("src.dat"), data);
  Open(dir.File("src.dat"))->CopyToFile(dir.File("copy.dbk"), 3, nullptr, 10);
  auto back = Create(dir.File("back.dat"));
  back->CopyFromFile(dir.File("copy.dbk"), nullptr, 10);
  back->CloseFile();
  // The registry was given a pointer to a local object, so it must be cleared before the test
  // returns.
  reg.SetHooks(nullptr);
  EXPECT_EQ(compressed, 2);
  EXPECT_EQ(uncompressed, 2);
  auto copy = kdbtest::ReadWholeFile(dir.File("copy.dbk"));
  // Marker and level, then two chunks with their lengths: 17 + 4 + 65,536 + 4 + 4,464 = 70,025
  // bytes.
  EXPECT_EQ(copy.size(), 17u + 4 + 65536 + 4 + 4464);
  EXPECT_EQ(kdbtest::ReadWholeFile(dir.File("back.dat")), data);
}

TEST(FileCopies, MissingSourceRaisesNotFound) {
  TempDir dir;
  // The target exists and is open, so the error can come only from the missing source.
  auto back = Create(dir.File("back.dat"));
  EXPECT_EQ(EngineCodeOf([&] { back->CopyFromFile(dir.File("none.dbk"), nullptr, 10); }),
            kdb::kErrFileNotFound);
}

}  // namespace
