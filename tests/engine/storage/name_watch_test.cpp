// The watch that spares a lock its look-ups by name: every change that can
// make a name lead elsewhere shows, nothing else does, and what it cannot
// watch it does not vouch for.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "engine/storage/kdb_journal.h"
#include "engine/storage/kdb_name_watch.h"
#include "tests/support/kdb_test_support.h"

namespace {

namespace fs = std::filesystem;
using kdbtest::TempDir;

TEST(NameWatch, EveryChangeOfTheNameOrAFolderOnItsPathShowsAndNothingElse) {
  TempDir dir;
  fs::create_directory(dir.File("shop"));
  const std::string name = dir.File("shop/kdb.lck");
  kdbtest::WriteWholeFile(name, {1});
  auto watch = kdb::TKDBNameWatch::For(name);
  if (!watch) GTEST_SKIP() << dir.Path() << " is on a file system the watch leaves alone";
  uint64_t seen = watch->Generation();
  ASSERT_NE(seen, 0u);
  struct Step {
    const char* what;
    std::function<void()> act;
    bool shows;
  };
  const Step steps[] = {
      {"another file made beside it", [&] { kdbtest::WriteWholeFile(dir.File("shop/other.dat"), {2}); }, false},
      {"the file written", [&] { kdbtest::WriteWholeFile(name, {3, 4}); }, false},
      {"another folder made beside the folder", [&] { fs::create_directory(dir.File("elsewhere")); }, false},
      {"the file removed", [&] { fs::remove(name); }, true},
      {"a file made under its name", [&] { kdbtest::WriteWholeFile(name, {5}); }, true},
      {"another file renamed over it", [&] { fs::rename(dir.File("shop/other.dat"), name); }, true},
      {"the file renamed away", [&] { fs::rename(name, dir.File("shop/moved")); }, true},
      {"a file renamed to its name", [&] { fs::rename(dir.File("shop/moved"), name); }, true},
      {"another folder put in the folder's place",
       [&] {
         fs::rename(dir.File("shop"), dir.File("old"));
         fs::create_directory(dir.File("shop"));
       },
       true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    const uint64_t now = watch->Generation();
    EXPECT_EQ(now != seen, step.shows);
    seen = now;
  }
  // The watched folder went: the watch vouches for nothing any more.
  EXPECT_EQ(watch->Generation(), 0u);
}

TEST(NameWatch, WhatItCannotWatchItDoesNotVouchFor) {
  TempDir dir;
  fs::create_directory(dir.File("real"));
  fs::create_directory_symlink(dir.File("real"), dir.File("link"));
  EXPECT_EQ(kdb::TKDBNameWatch::For("relative/kdb.lck"), nullptr);
  EXPECT_EQ(kdb::TKDBNameWatch::For(dir.File("link/kdb.lck")), nullptr);
  EXPECT_EQ(kdb::TKDBNameWatch::For(dir.File("real/../real/kdb.lck")), nullptr);
  // A forked child cannot read its parent's reports without taking them
  // from the parent: it looks names up itself.
  auto watch = kdb::TKDBNameWatch::For(dir.File("real/kdb.lck"));
  if (!watch) GTEST_SKIP() << dir.Path() << " is on a file system the watch leaves alone";
  const uint64_t before = watch->Generation();
  ASSERT_NE(before, 0u);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(watch->Generation() == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // And the parent's watch goes on as before.
  kdbtest::WriteWholeFile(dir.File("real/kdb.lck"), {1});
  const uint64_t after = watch->Generation();
  EXPECT_NE(after, 0u);
  EXPECT_NE(after, before);
}

// A kept journal found missing is not looked for again while nothing was
// made under its name; a dead writer's journal that appears after that is
// found at the next look all the same.
TEST(NameWatch, AKeptJournalMadeAfterItWasFoundMissingIsFound) {
  TempDir dir;
  const std::string data = dir.File("t.dat");
  kdbtest::WriteWholeFile(data, std::vector<uint8_t>(3000, 1));
  auto file = std::make_unique<kdb::TKDBEngineFile>();
  file->SetFileName(data);
  file->OpenFile();
  kdb::TKDBJournal journal;
  journal.Assign(kdb::JournalPathFor(data), file.get(), nullptr, nullptr);
  journal.SetKept(true);
  EXPECT_FALSE(journal.Pending(false));
  EXPECT_FALSE(journal.Pending(false));
  kdbtest::WriteWholeFile(kdb::KeptJournalPathFor(data), std::vector<uint8_t>(64, 7));
  EXPECT_TRUE(journal.Pending(false));
  journal.Unassign();
}

}  // namespace
