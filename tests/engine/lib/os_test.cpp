// Operating-system wrappers: files by engine name, sharing modes and
// byte-range locks between handles and processes, temporary files, the
// errno table, the clock and GUIDs.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>

#include "engine/lib/kdb_os.h"
#include "engine/lib/kdb_paths.h"

namespace kdb {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own under two names: dir_ for std::filesystem calls and
// engineDir_ for the engine functions. Tests act through one and check the effect through the
// other.
class OsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the string must be writable, and it holds
    // the real name afterwards.
    std::string tmpl = (fs::temp_directory_path() / "kdb_os_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ASSERT_TRUE(NativeToEnginePath(dir_.string(), engineDir_));
    // Name() simply appends the file name, so the separator has to be there already.
    engineDir_ = AddTrailingBackslash(engineDir_);
  }
  void TearDown() override {
    std::error_code ec;
    // Gives the owner full rights again so that the folder can be emptied. Errors go to ec, which
    // keeps the cleanup from throwing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  std::string Name(const std::string& file) const { return engineDir_ + file; }
  // The temporary stream is closed at the end of the statement, so the text is in the file when
  // this returns. An empty text still creates the file.
  void Write(const std::string& nativeName, const std::string& text) const {
    std::ofstream(dir_ / nativeName) << text;
  }
  // Runs fn in a separate process; returns its exit code.
  static int InChild(const std::function<int()>& fn) {
    const pid_t pid = fork();
    // _exit skips the exit handlers and buffers inherited from the test program. Only the exit
    // code gets back, so a failed EXPECT inside fn would go unnoticed; fn has to return its
    // verdict.
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 255 and so cannot pass for the 0 that the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
  }

  fs::path dir_;
  std::string engineDir_;
};

TEST_F(OsFiles, ReadWriteSeekTruncateThroughEngineNames) {
  const TKDBFileHandle h = CreateFileByName(Name("Pat.DAT"), false, false);
  ASSERT_NE(h, kInvalidFileHandle);
  EXPECT_EQ(WriteFileHandle(h, "hello world", 11), 11);
  // The second argument is the origin: 0 for the start, 1 for the current position, 2 for the end.
  EXPECT_EQ(SeekFileHandle(h, 0, 6), 6);
  char buf[16] = {};
  // Only 5 of the 11 bytes follow offset 6, so the read is short. The zeroed buffer supplies the
  // terminator for the string comparison.
  EXPECT_EQ(ReadFileHandle(h, buf, 16), 5);
  EXPECT_STREQ(buf, "world");
  // 11 - 6 = 5. The truncation cuts at this position and leaves "hello".
  EXPECT_EQ(SeekFileHandle(h, 2, -6), 5);
  EXPECT_TRUE(TruncateFileHandle(h));
  EXPECT_EQ(SeekFileHandle(h, 2, 0), 5);
  // 5 - 10 would lie before the start of the file.
  EXPECT_EQ(SeekFileHandle(h, 1, -10), -1);
  // 7 is not a valid origin.
  EXPECT_EQ(SeekFileHandle(h, 7, 0), -1);
  EXPECT_TRUE(FlushFileHandle(h));
  EXPECT_TRUE(CloseFileHandle(h));
  EXPECT_EQ(fs::file_size(dir_ / "Pat.DAT"), 5u);

  // Found again under any case of its name.
  EXPECT_TRUE(FileExistsByName(Name("pat.dat")));
  const TKDBFileHandle r = OpenFileByName(Name("PAT.dat"), true, false, false, false);
  ASSERT_NE(r, kInvalidFileHandle);
  EXPECT_EQ(ReadFileHandle(r, buf, 16), 5);
  EXPECT_EQ(WriteFileHandle(r, "x", 1), -1);  // opened read-only
  // Read before the handle is closed, because another system call could replace the error.
  EXPECT_EQ(OSErrorToEngineCode(), 11014);
  CloseFileHandle(r);
}

TEST_F(OsFiles, MissingFilesAndFoldersReportTheirCodes) {
  EXPECT_EQ(OpenFileByName(Name("none.dat"), false, false, false, false), kInvalidFileHandle);
  EXPECT_EQ(LastOSError(), ENOENT);
  EXPECT_EQ(OSErrorToEngineCode(), 11010);
  EXPECT_FALSE(FileExistsByName(Name("none.dat")));
  EXPECT_EQ(FileIsReadOnly(Name("none.dat")), -1);
  // A folder with a file-like name must not count as a file. A plain POSIX open for reading would
  // succeed on it, so the wrapper has to refuse it.
  fs::create_directory(dir_ / "sub.dat");
  EXPECT_FALSE(FileExistsByName(Name("sub.dat")));
  EXPECT_EQ(OpenFileByName(Name("sub.dat"), true, false, false, false), kInvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineCode(), 11013);
  EXPECT_FALSE(DeleteFileByName(Name("none.dat")));
  EXPECT_EQ(OSErrorToEngineCode(), 11010);
}

TEST_F(OsFiles, ExclusiveAndSharedOpensExcludeEachOtherInOneProcess) {
  Write("t.dat", "data");
  const std::string t = Name("t.dat");
  // The second argument asks for read-only access and the third for exclusive use.
  const TKDBFileHandle a = OpenFileByName(t, false, false, false, false);
  const TKDBFileHandle b = OpenFileByName(t, true, false, false, false);
  ASSERT_NE(a, kInvalidFileHandle);
  ASSERT_NE(b, kInvalidFileHandle);  // shared opens coexist
  EXPECT_EQ(OpenFileByName(t, false, true, false, false), kInvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineCode(), 11013);
  EXPECT_EQ(CreateFileByName(t, false, false), kInvalidFileHandle);
  // The size is still that of "data", so the sharing check has to come before any truncation.
  EXPECT_EQ(fs::file_size(dir_ / "t.dat"), 4u);  // not emptied by the refused create
  CloseFileHandle(a);
  CloseFileHandle(b);

  const TKDBFileHandle x = OpenFileByName(t, true, true, false, false);  // read-only, exclusive
  ASSERT_NE(x, kInvalidFileHandle);
  EXPECT_EQ(OpenFileByName(t, true, false, false, false), kInvalidFileHandle);
  EXPECT_EQ(OpenFileByName(t, false, true, false, false), kInvalidFileHandle);
  CloseFileHandle(x);
  // Works once all handles are closed, which shows that the refused opens left no lock behind.
  const TKDBFileHandle y = OpenFileByName(t, false, true, false, false);
  EXPECT_NE(y, kInvalidFileHandle);
  CloseFileHandle(y);
}

TEST_F(OsFiles, SharingModesHoldAgainstAnotherProcess) {
  Write("t.dat", "data");
  const std::string t = Name("t.dat");
  const TKDBFileHandle mine = OpenFileByName(t, false, true, false, false);
  ASSERT_NE(mine, kInvalidFileHandle);
  // The error code is checked inside the child, because errno belongs to the process that made the
  // call.
  EXPECT_EQ(InChild([&] {
              return OpenFileByName(t, true, false, false, false) == kInvalidFileHandle &&
                             OSErrorToEngineCode() == 11013
                         ? 0
                         : 1;
            }),
            0);
  CloseFileHandle(mine);
  // The child's handle is closed when it exits, so nothing has to be released here.
  EXPECT_EQ(InChild([&] { return OpenFileByName(t, true, false, false, false) != kInvalidFileHandle ? 0 : 1; }),
            0);
}

TEST_F(OsFiles, ByteRangeLocksConflictBetweenHandlesAndProcesses) {
  // Left empty: a range can be locked even though the file has no bytes there.
  Write("t.dat", "");
  const std::string t = Name("t.dat");
  const TKDBFileHandle a = OpenFileByName(t, false, false, false, false);
  const TKDBFileHandle b = OpenFileByName(t, false, false, false, false);
  ASSERT_NE(a, kInvalidFileHandle);
  ASSERT_NE(b, kInvalidFileHandle);
  const int64_t top = INT64_MAX;  // record locks sit at the top of the offset space
  EXPECT_TRUE(LockFileRange(a, top, 1));
  EXPECT_FALSE(LockFileRange(b, top, 1));
  // Covers top - 9 to top and so meets the byte held by a.
  EXPECT_FALSE(LockFileRange(b, top - 9, 10));
  // One byte shorter, it ends at top - 1 and just misses that lock.
  EXPECT_TRUE(LockFileRange(b, top - 9, 9));
  // The child is refused the byte at top but gets top - 100 to top - 51, which nobody holds. It
  // opens the file itself instead of using a handle inherited through fork.
  EXPECT_EQ(InChild([&] {
              const TKDBFileHandle c = OpenFileByName(t, false, false, false, false);
              return c != kInvalidFileHandle && !LockFileRange(c, top, 1) &&
                             LockFileRange(c, top - 100, 50)
                         ? 0
                         : 1;
            }),
            0);
  EXPECT_TRUE(UnlockFileRange(a, top, 1));
  EXPECT_TRUE(LockFileRange(b, top, 1));
  // An empty range is refused.
  EXPECT_FALSE(LockFileRange(a, 0, 0));
  CloseFileHandle(b);  // closing a handle releases its locks
  // This range spans both locks that b held, top - 9 to top - 1 and top, so it succeeds only if
  // closing b released the two of them.
  EXPECT_TRUE(LockFileRange(a, top - 9, 10));
  CloseFileHandle(a);
}

TEST_F(OsFiles, TemporaryFilesNeverReuseAnExistingNameOrFollowALink) {
  const std::string t = Name("k12340.dat");
  // The second argument asks for a temporary file, which must be newly created.
  const TKDBFileHandle h = CreateFileByName(t, true, false);
  ASSERT_NE(h, kInvalidFileHandle);
  // Exactly read and write for the owner, with nothing for group or others.
  EXPECT_EQ(fs::status(dir_ / "k12340.dat").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  CloseFileHandle(h);
  EXPECT_EQ(CreateFileByName(t, true, false), kInvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineCode(), 11013);

  Write("victim.dat", "keep");
  fs::create_symlink(dir_ / "victim.dat", dir_ / "k12341.dat");
  EXPECT_EQ(CreateFileByName(Name("k12341.dat"), true, false), kInvalidFileHandle);
  fs::create_symlink(dir_ / "gone.dat", dir_ / "k12342.dat");  // a link to nothing
  // The link itself takes up the name, even though its target does not exist.
  EXPECT_TRUE(FileExistsByName(Name("k12342.dat")));
  EXPECT_EQ(CreateFileByName(Name("k12342.dat"), true, false), kInvalidFileHandle);
  // Following the link would have created this file.
  EXPECT_FALSE(fs::exists(dir_ / "gone.dat"));
  std::ifstream in(dir_ / "victim.dat");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
}

TEST_F(OsFiles, MoveRefusesAnExistingTargetButAllowsACaseChange) {
  Write("a.dat", "a");
  Write("b.dat", "b");
  // B.DAT matches the existing b.dat, since names are compared without regard to case.
  EXPECT_FALSE(MoveFileByName(Name("a.dat"), Name("B.DAT")));
  EXPECT_EQ(OSErrorToEngineCode(), 11013);
  EXPECT_TRUE(MoveFileByName(Name("A.DAT"), Name("c.dat")));
  EXPECT_TRUE(fs::exists(dir_ / "c.dat"));
  EXPECT_FALSE(fs::exists(dir_ / "a.dat"));
  // The target matches an existing file here too, but it is the source itself, so the move goes
  // ahead.
  EXPECT_TRUE(MoveFileByName(Name("c.dat"), Name("C.dat")));
  EXPECT_TRUE(fs::exists(dir_ / "C.dat"));
  EXPECT_FALSE(fs::exists(dir_ / "c.dat"));
  EXPECT_TRUE(DeleteFileByName(Name("c.DAT")));
  EXPECT_FALSE(fs::exists(dir_ / "C.dat"));
}

// FileIsReadOnly has three results: 0 for writable, 1 for read-only and, as tested further up, -1
// for a missing file.
TEST_F(OsFiles, ReadOnlyMeansNoWritePermissionAtAll) {
  Write("r.dat", "r");
  EXPECT_EQ(FileIsReadOnly(Name("r.dat")), 0);
  fs::permissions(dir_ / "r.dat", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(FileIsReadOnly(Name("R.DAT")), 1);
}

TEST(OsErrors, ErrnoMapsToEngineCodes) {
  // Several errno values share one engine code, so the original error cannot be recovered from it.
  // Error 0 also yields a code, 11047, so a result from this function is no proof that something
  // failed.
  const std::pair<int, int> cases[] = {
      {ENOENT, 11010}, {ENOTDIR, 11010}, {EMFILE, 11012}, {ENFILE, 11012}, {EACCES, 11013},
      {EPERM, 11013},  {EROFS, 11013},   {EEXIST, 11013}, {EAGAIN, 11013}, {EISDIR, 11013},
      {EBADF, 11014},  {ENOMEM, 11016},  {ENODEV, 11023}, {ENXIO, 11023},  {EXDEV, 11025},
      {ENOSPC, 11047}, {EIO, 11047},     {0, 11047},
  };
  for (const auto& [error, code] : cases) EXPECT_EQ(OSErrorToEngineCode(error), code) << error;
}

TEST(OsClock, TicksWrapAndAdvance) {
  // The counter passes zero between the two readings: 0x10 - 0xFFFFFFF0 is 0x20 in unsigned 32-bit
  // arithmetic.
  EXPECT_EQ(TicksBetween(0xFFFFFFF0u, 0x10u), 0x20u);
  const uint32_t start = CurrentTickCount();
  usleep(20000);
  const uint32_t elapsed = TicksBetween(start, CurrentTickCount());
  // The sleep lasts 20 ms. The lower limit leaves room for coarse ticks and the upper one for a
  // busy machine.
  EXPECT_GE(elapsed, 15u);
  EXPECT_LT(elapsed, 5000u);
  YieldTimeSlice();
  EXPECT_EQ(CurrentThreadIdentifier(), static_cast<uint32_t>(gettid()));
}

TEST(OsGuid, RegistryFormAndUnique) {
  // The fixed 4 is the version digit of a random UUID, and 8, 9, A or B marks the standard
  // variant. Letters must be upper case.
  const std::regex form("^\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string g = NewGUIDText();
    // 32 hex digits, 4 hyphens and 2 braces.
    ASSERT_EQ(g.size(), 38u);
    EXPECT_TRUE(std::regex_match(g, form)) << g;
    seen.insert(g);
  }
  // The set drops duplicates, so 100 entries mean that no GUID came twice.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace kdb
