/*
 * Checks how a session manages passwords, settings and open databases, each time on a fresh engine
 * with its own session. Passwords are looked up by text or by digest, and deleted ones are set
 * aside for reuse. Databases are shared by folder and counted, so each open needs a matching
 * close.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/lib/kdb_paths.h"
#include "lock_file_child.h"

namespace {

using kdbtest::DataDir;
using kdbtest::TestEngine;

TEST(Session, PasswordListKeepsOneEntryPerTextAndReusesRetiredOnes) {
  TestEngine e;
  auto& s = *e.session;
  s.AddPassword("");
  EXPECT_EQ(s.PasswordCount(), 0);
  s.AddPassword("secret");
  s.AddPassword("secret");
  s.AddPassword("Secret");
  EXPECT_EQ(s.PasswordCount(), 2);  // case counts

  kdb::TKDBPassword* first = s.GetDataPassword("secret");
  ASSERT_NE(first, nullptr);
  // Deleting retires the object instead of freeing it, and an unknown text is ignored.
  s.DeletePassword("secret");
  s.DeletePassword("not there");
  EXPECT_FALSE(s.CheckForPassword("secret"));
  EXPECT_EQ(s.RetiredPasswordCount(), 1);
  s.AddPassword("secret");
  EXPECT_EQ(s.GetDataPassword("secret"), first);  // the very same object again
  EXPECT_EQ(s.RetiredPasswordCount(), 0);

  s.DeleteAllPasswords();
  EXPECT_EQ(s.PasswordCount(), 0);
  EXPECT_EQ(s.RetiredPasswordCount(), 2);
}

TEST(Session, StoredDigestMatchesOnlyItsOwnPassword) {
  TestEngine e;
  auto& s = *e.session;
  s.AddPassword("alpha");
  s.AddPassword("beta");
  kdb::TKDBPassword* beta = s.GetDataPassword("beta");
  // A table stores its password's digest enciphered with that password.
  uint8_t stored[16];
  // Encrypt works in place, turning the plain digest bytes into the stored form that CompareDigest
  // expects.
  kdb::DigestToBytes(beta->Digest(), stored);
  e.engine.Encrypt(beta->Data(), stored, 16);
  EXPECT_TRUE(beta->CompareDigest(stored));
  EXPECT_FALSE(s.GetDataPassword("alpha")->CompareDigest(stored));
  EXPECT_EQ(s.FindPasswordByDigest(stored), beta);

  // A copy refers to the cipher without owning it.
  kdb::TKDBPassword copy(&s);
  // The copy leans on beta's cipher data, so beta has to outlive it.
  copy.Copy(*beta);
  EXPECT_FALSE(copy.OwnsData());
  EXPECT_TRUE(copy.CompareDigest(stored));
}

TEST(Session, PasswordHandlerIsKeptAsideInsideTheEngine) {
  TestEngine e;
  auto& s = *e.session;
  EXPECT_FALSE(s.AskForPassword());
  int asked = 0;
  s.SetOnPassword([&] {
    ++asked;
    return true;
  });
  EXPECT_TRUE(s.AskForPassword());
  s.SetInsideEngine(true);
  s.SetOnPassword(nullptr);  // stored aside while inside
  EXPECT_TRUE(s.AskForPassword());
  s.SetInsideEngine(false);
  // Leaving the engine puts the pending null handler into effect. Without a handler the answer is
  // false, so the count stays at 2.
  EXPECT_FALSE(s.AskForPassword());
  EXPECT_EQ(asked, 2);
}

TEST(Session, SettingsAndProgressPercent) {
  TestEngine e;
  auto& s = *e.session;
  // The percentage is 100 divided by the steps, rounded down: 100 / 3 gives 33. Zero steps give
  // 100 instead of a division by zero.
  const struct {
    uint16_t steps;
    int percent;
  } cases[] = {{20, 5}, {3, 33}, {0, 100}, {1, 100}};
  for (const auto& c : cases) {
    s.SetProgress(c.steps);
    EXPECT_EQ(s.ProgressPercent(), c.percent) << c.steps;
  }
  s.SetPrivateDirectory("");
  EXPECT_EQ(s.PrivateDirectory(), kdb::AddTrailingBackslash(kdb::CurrentDirectoryPath()));
  s.SetPrivateDirectory("  /var/tmp/work ");
  EXPECT_EQ(s.PrivateDirectory(), "/var/tmp/work\\");
}

TEST(Session, DefaultPrivateDirectoryIsTheUsersOwnFolder) {
  TestEngine e;
  const std::string dir = e.session->PrivateDirectory();
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(dir.back(), '\\');
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a folder would fail the directory check.
  // The folder must be the user's own and closed to everyone else.
  ASSERT_EQ(::lstat(kdb::EngineToNativePath(dir).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
}

TEST(Session, OneDatabaseManagerPerDirectory) {
  DataDir dir;
  TestEngine e;
  auto& s = *e.session;
  auto* a = s.OpenDatabase("shop", dir.Path(), false);
  std::string upper = dir.Path();
  for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // Folders compare without regard to case, trimmed, with or without "\".
  auto* b = s.OpenDatabase("other", "  " + upper + "\\ ", false);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->UseCount(), 2);
  EXPECT_EQ(a->Name(), "shop");
  // With the last argument true, both calls share one manager, but not the one held in "a", so the
  // count rises to 2.
  EXPECT_EQ(s.OpenDatabase("other", dir.Path(), false, false, true), s.OpenDatabase("other", dir.Path(), false, false, true));
  EXPECT_EQ(s.DatabaseCount(), 2);

  // "a" was opened twice, so the first close only lowers its use count and the second removes it.
  s.CloseDatabase(a);
  EXPECT_EQ(s.DatabaseCount(), 2);
  s.CloseDatabase(a);
  EXPECT_EQ(s.DatabaseCount(), 1);

  // The name "Memory" with an empty folder gives an in-memory database, which has no directory.
  auto* mem = s.OpenDatabase("Memory", "", false);
  EXPECT_TRUE(mem->InMemory());
  EXPECT_EQ(mem->Directory(), "");
}

}  // namespace
