// A shared change journals the before-images of what it overwrites from the
// bytes it read under its own write lock, not from a second read of the
// file.  Those images must be the file's bytes exactly: a workstation
// changes a shared table and is killed (SIGKILL) right before each of its
// writes in turn; the next process to open the table finds its files byte
// for byte as they were before the change (or the change whole, once it
// stood).  Pages the workstation had cached before it took the write lock
// are journaled from its cache, encoded as the file holds them, when they
// are clean and the table unchanged since.  Another workstation changing
// the table between two changes must not let the first take images it
// read (or cached) before that.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/storage/kdb_file.h"
#include "engine/storage/kdb_journal.h"
#include "tests/support/kdb_table_check.h"
#include "tests/support/kdb_test_support.h"

using namespace kdb;
namespace fs = std::filesystem;

namespace {

constexpr uint16_t kJournalName = 1, kJournalAmount = 2;
constexpr int kAccounts = 40;
constexpr const char* kRole = "--kdb-clean-image-writer";

std::vector<TKDBFieldDefinition> JournalFields() {
  std::vector<TKDBFieldDefinition> defs = {kdbtest::NamedField("Name", kdbString, 0, 16),
                                           kdbtest::NamedField("Amount", kdbInteger)};
  LayOutFieldDefinitions(defs);
  return defs;
}

TKDBIndexDefinitions Indexes() {
  auto defs = DefaultIndexDefinitions();
  const auto fields = JournalFields();
  defs[1].IndexName = "ByName";
  defs[1].KeyUnique = true;
  defs[1].KeyFieldCount = 1;
  defs[1].KeyFields[0] = kJournalName;
  defs[1].KeySize = uint16_t(GetFieldKeySize(fields[0]) + 1);
  defs[2].IndexName = "ByAmount";
  defs[2].KeyFieldCount = 1;
  defs[2].KeyFields[0] = kJournalAmount;
  defs[2].KeySize = uint16_t(GetFieldKeySize(fields[1]) + 1 + kRecordIDSuffixSize);
  return defs;
}

std::string JournalNameOf(int i) { return "acct" + std::to_string(100 + i); }

struct Workstation {
  TKDBEngineManager engine;
  std::unique_ptr<TKDBSessionManager> session;
  TKDBDatabaseManager* db = nullptr;
  explicit Workstation(const std::string& folder) {
    engine.Initialize("kdb.lck");
    session = std::make_unique<TKDBSessionManager>(engine);
    session->SetLockRetries(50);
    session->SetLockWait(10);
    db = session->OpenDatabase("shop", folder, false);
  }
  ~Workstation() { session.reset(); }
  std::unique_ptr<TKDBCursor> Open() {
    auto c = std::make_unique<TKDBCursor>(*db);
    c->SetTableName("accounts");
    c->OpenCursor();
    return c;
  }
};

// Record n gets a new name and amount: both its index keys move.
void Modify(TKDBCursor& c, int32_t n, const std::string& name, int32_t amount) {
  c.LoadRecordForEdit(n, true);
  std::vector<uint8_t> rec(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
  char text[17] = {};
  std::strncpy(text, name.c_str(), 16);
  c.PutField(kJournalName, rec.data(), reinterpret_cast<const uint8_t*>(text));
  uint8_t value[4];
  PutLEInt32(value, amount);
  c.PutField(kJournalAmount, rec.data(), value);
  try {
    c.ModifyRecord(rec.data());
  } catch (...) {
    c.CancelRecord();
    throw;
  }
}

void Append(TKDBCursor& c, const std::string& name, int32_t amount) {
  std::vector<uint8_t> rec(size_t(c.RecordSize()));
  c.InitRecord(rec.data());
  char text[17] = {};
  std::strncpy(text, name.c_str(), 16);
  c.PutField(kJournalName, rec.data(), reinterpret_cast<const uint8_t*>(text));
  uint8_t value[4];
  PutLEInt32(value, amount);
  c.PutField(kJournalAmount, rec.data(), value);
  c.AppendRecord(rec.data());
}

// The changes, run by the writer; each has its own marks in the table.
void RunChange(Workstation& w, TKDBCursor& c, const std::string& op) {
  if (op == "post") {
    Modify(c, 7, "zz-moved", 555);
  } else if (op == "commit") {
    w.db->StartTransaction(false, {"accounts"});
    Modify(c, 3, JournalNameOf(3), 60);
    Modify(c, 30, JournalNameOf(30), 140);
    w.db->CommitTransaction(false, true);
  } else if (op == "append") {
    Append(c, "aa-new", 9);
  } else if (op == "delete") {
    c.LoadRecordForEdit(20, true);
    std::vector<uint8_t> rec(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
    c.DeleteRecord(rec.data());
  }
}

int gWrites = 0;
int gJournalWrites = 0;
int gKillAt = 0;
void CountWrite(const std::string& path) {
  if (path.find(TKDBJournal::kKeptExtension) != std::string::npos) ++gJournalWrites;
  if (++gWrites == gKillAt) ::kill(::getpid(), SIGKILL);
}

// The writer.  Commands:
//   arm <k>     die right before the k-th write from now (0: never)
//   warm        reads the whole table and every index (outside a change)
//   <change>    answers "ok <writes> <images from memory> <images read>
//               <writes of the journal>"
//   touch <n>   gives record n a new name and amount
//   clash <n> <m>  tries to give record n the name of record m, and fails
void RunWriter() {
  std::string folder;
  std::getline(std::cin, folder);
  Workstation w(folder);
  auto c = w.Open();
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream cmd(line);
    std::string verb;
    cmd >> verb;
    if (verb == "arm") {
      cmd >> gKillAt;
      gWrites = gJournalWrites = 0;
      SetDiskWriteHook(CountWrite);
      std::cout << "ok" << std::endl;
      continue;
    }
    if (verb == "warm") {
      const kdbtest::TTableCheck check = kdbtest::CheckTable(*c);
      std::cout << (check.Whole() ? "ok" : "damaged") << std::endl;
      continue;
    }
    const TKDBJournalImageCounts before = JournalImageCounts();
    const int code = kdbtest::EngineCodeOf([&] {
      if (verb == "touch") {
        int32_t n = 0;
        cmd >> n;
        Modify(*c, n, JournalNameOf(n) + "t", 1000 + n);
      } else if (verb == "clash") {  // clash <n> <m>: record n takes m's unique name
        int32_t n = 0, m = 0;
        cmd >> n >> m;
        Modify(*c, n, JournalNameOf(m), 1);
      } else {
        RunChange(w, *c, verb);
      }
    });
    const TKDBJournalImageCounts after = JournalImageCounts();
    if (code)
      std::cout << "fail " << code << std::endl;
    else
      std::cout << "ok " << gWrites << " " << after.FromMemory - before.FromMemory << " "
                << after.FromFile - before.FromFile << " " << gJournalWrites << std::endl;
  }
  c.reset();
}

struct JournalWriterDispatch {
  JournalWriterDispatch() {
    if (!kdbtest::StartedAs(kRole)) return;
    RunWriter();
    std::cout.flush();
    ::_exit(0);
  }
} journalWriterDispatch;

using JournalFiles = std::map<std::string, std::vector<uint8_t>>;

// Every table file of the folder, by name (not the lock file).
JournalFiles TableFiles(const std::string& folder) {
  JournalFiles files;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("accounts.", 0) == 0) files[name] = kdbtest::ReadWholeFile(e.path().string());
  }
  return files;
}

// name -> amount, read by a cursor after the whole-table check.
std::map<std::string, int32_t> Contents(TKDBCursor& c, std::string& problems) {
  std::map<std::string, int32_t> t;
  const kdbtest::TTableCheck check = kdbtest::CheckTable(c);
  if (!check.Whole()) problems += check.Report();
  c.TryReadLockTable();
  kdb::TKDBScopeExit unlock([&] { c.ReadUnlockTable(); });
  std::vector<uint8_t> rec(size_t(c.RecordSize()));
  for (int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
    if (!c.ReadRecord(n, false, true, rec.data()) || GetRecordStatus(rec.data()) != kdbRecordLive)
      continue;
    char name[17] = {};
    uint8_t value[4] = {};
    bool blank = false;
    c.GetField(kJournalName, rec.data(), reinterpret_cast<uint8_t*>(name), blank);
    c.GetField(kJournalAmount, rec.data(), value, blank);
    t[name] = GetLEInt32(value);
  }
  return t;
}

// What a fresh workstation reads of the folder's table, which must be whole.
std::map<std::string, int32_t> ReadBack(const std::string& folder) {
  std::string problems;
  std::map<std::string, int32_t> now;
  Workstation reader(folder);
  EXPECT_EQ(kdbtest::EngineCodeOf([&] {
              auto c = reader.Open();
              now = Contents(*c, problems);
            }),
            0);
  EXPECT_EQ(problems, "");
  return now;
}

class JournalCleanImages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FPristine = std::make_unique<kdbtest::TempDir>();
    Workstation w(FPristine->Path());
    w.db->CloseTable(w.db->CreateTable("accounts", 0, 1, 0, false, "", "", 4096, 512, -1, JournalFields(),
                                       2, Indexes(), false, false, false),
                     true, false, false, false);
    auto c = w.Open();
    for (int i = 1; i <= kAccounts; ++i) Append(*c, JournalNameOf(i), 100 + i);
  }
  static void TearDownTestSuite() { FPristine.reset(); }
  static void Restore(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(FPristine->Path()))
      fs::copy_file(e.path(), fs::path(folder) / e.path().filename());
  }
  static std::map<std::string, int32_t> Pristine() {
    std::map<std::string, int32_t> t;
    for (int i = 1; i <= kAccounts; ++i) t[JournalNameOf(i)] = 100 + i;
    return t;
  }
  static std::unique_ptr<kdbtest::TempDir> FPristine;
};

std::unique_ptr<kdbtest::TempDir> JournalCleanImages::FPristine;

TEST_F(JournalCleanImages, KilledWriterLeavesTheFilesByteForByteAsBefore) {
  struct Case {
    const char* op;
    std::map<std::string, int32_t> after;
    // A transaction's commit writes under the database's write range,
    // whose reads are not kept: its images come from the file.
    bool imagesFromMemory;
    // The writer read the whole table before the change: every page the
    // change overwrites is in its cache, clean, and journaled from there.
    bool warm = false;
  };
  std::vector<Case> cases;
  auto post = Pristine();
  post.erase(JournalNameOf(7));
  post["zz-moved"] = 555;
  cases.push_back({"post", post, true});
  auto commit = Pristine();
  commit[JournalNameOf(3)] = 60;
  commit[JournalNameOf(30)] = 140;
  cases.push_back({"commit", commit, false});
  auto append = Pristine();
  append["aa-new"] = 9;
  cases.push_back({"append", append, true});
  cases.push_back({"post", post, true, true});
  cases.push_back({"append", append, true, true});
  auto erased = Pristine();
  erased.erase(JournalNameOf(20));
  cases.push_back({"delete", erased, true, true});

  kdbtest::TempDir dir;
  for (const Case& change : cases) {
    SCOPED_TRACE(std::string(change.op) + (change.warm ? " after reading the table" : ""));
    Restore(dir.Path());
    const JournalFiles pristine = TableFiles(dir.Path());
    int writes = 0;
    {
      kdbtest::ScriptedChild writer(kRole);
      kdbtest::WaitReady(writer, dir.Path());
      if (change.warm) {
        ASSERT_EQ(writer.Command("warm"), "ok");
      }
      ASSERT_EQ(writer.Command("arm 0"), "ok");
      const std::vector<int> counts = kdbtest::NumbersOf(writer.Command(change.op));
      ASSERT_EQ(counts.size(), 4u);
      writes = counts[0];
      // The headers (and the pages the change read) came from memory.
      if (change.imagesFromMemory) {
        EXPECT_GT(counts[1], 0) << "images from memory";
      }
      // Not even the index file's header, which the change detection under
      // the write lock does not read again, comes from the file: the header
      // read at the open still holds, nobody having written since.
      if (change.warm) {
        EXPECT_EQ(counts[2], 0) << "images read from the file";
      }
      std::cout << change.op << ": " << writes << " writes, images from memory " << counts[1]
                << ", read from the file " << counts[2] << std::endl;
    }
    ASSERT_GT(writes, 2);
    for (int k = 1; k <= writes + 1; ++k) {
      SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
      Restore(dir.Path());
      {
        kdbtest::ScriptedChild writer(kRole);
        kdbtest::WaitReady(writer, dir.Path());
        if (change.warm) {
          ASSERT_EQ(writer.Command("warm"), "ok");
        }
        ASSERT_EQ(writer.Command("arm " + std::to_string(k)), "ok");
        const std::string reply = writer.Command(change.op);
        EXPECT_EQ(reply.rfind(k <= writes ? "broken" : "ok", 0), 0u) << reply;
      }
      std::string problems;
      std::map<std::string, int32_t> now;
      {
        Workstation reader(dir.Path());
        const int code = kdbtest::EngineCodeOf([&] {
          auto c = reader.Open();
          now = Contents(*c, problems);
        });
        EXPECT_EQ(code, 0);
      }
      EXPECT_EQ(problems, "");
      const bool absent = now == Pristine();
      EXPECT_TRUE(absent || now == change.after);
      if (k > writes) {
        EXPECT_EQ(now, change.after);
      }
      // Put back, the files hold exactly what they held: every image the
      // journal took from memory was the file's.
      if (absent) {
        const JournalFiles files = TableFiles(dir.Path());
        EXPECT_EQ(files.size(), pristine.size());
        for (const auto& [name, bytes] : pristine) {
          auto it = files.find(name);
          ASSERT_NE(it, files.end()) << name;
          EXPECT_TRUE(it->second == bytes) << name << " differs from before the change";
        }
      }
    }
  }
}

// Between two changes of one workstation another one changes the same
// pages: the first must not journal images it read before that change.
// Killing it inside its next change then leaves the other's change in
// place, not the older bytes.
TEST_F(JournalCleanImages, AnotherWorkstationsChangeIsNotUndoneWithOlderImages) {
  // a reads the table, changes pages, reads them again in a change that
  // fails, b changes them, a changes them once more and is killed (armed
  // at k; 0: never) inside that change.
  auto run = [&](const std::string& folder, int k, JournalFiles& before) {
    kdbtest::ScriptedChild a(kRole);
    kdbtest::WaitReady(a, folder);
    kdbtest::ScriptedChild b(kRole);
    kdbtest::WaitReady(b, folder);
    // Every page in a's cache, clean, before any write lock.
    EXPECT_EQ(a.Command("warm"), "ok");
    EXPECT_EQ(a.Command("touch 10").rfind("ok", 0), 0u);
    // A change that fails on its unique key reads pages under its write
    // lock and writes nothing: what it read is stale once b has written.
    EXPECT_EQ(a.Command("clash 12 13").rfind("fail", 0), 0u);
    EXPECT_EQ(b.Command("touch 11").rfind("ok", 0), 0u);
    before = TableFiles(folder);
    EXPECT_EQ(a.Command("arm " + std::to_string(k)), "ok");
    return a.Command("touch 12");
  };
  kdbtest::TempDir dir;
  Restore(dir.Path());
  JournalFiles before;
  const std::vector<int> counts = kdbtest::NumbersOf(run(dir.Path(), 0, before));
  ASSERT_EQ(counts.size(), 4u);
  const int writes = counts[0];
  ASSERT_GT(writes, 2);
  for (int k = 1; k <= writes; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    Restore(dir.Path());
    EXPECT_EQ(run(dir.Path(), k, before), "broken");
    std::map<std::string, int32_t> now;
    std::string problems;
    {
      Workstation reader(dir.Path());
      EXPECT_EQ(kdbtest::EngineCodeOf([&] {
                  auto c = reader.Open();
                  now = Contents(*c, problems);
                }),
                0);
    }
    EXPECT_EQ(problems, "");
    EXPECT_EQ(now.count(JournalNameOf(10) + "t"), 1u);
    EXPECT_EQ(now.count(JournalNameOf(11) + "t"), 1u) << "the other workstation's change was lost";
    EXPECT_EQ(now.count(JournalNameOf(12)), 1u);
    const JournalFiles after = TableFiles(dir.Path());
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before) {
      auto it = after.find(name);
      ASSERT_NE(it, after.end()) << name;
      EXPECT_TRUE(it->second == bytes) << name << " differs from before the killed change";
    }
  }
}

// A shared change writes only the bytes of a page that differ from what it
// read under its write lock.  Pages another workstation changed since this
// one last held the lock must be compared with what the file holds now:
// taken against older bytes, a byte the other changed and this one puts
// back would not be written.
TEST_F(JournalCleanImages, AChangeAfterAnotherWorkstationsWritesEveryByteItChanges) {
  kdbtest::TempDir dir;
  Restore(dir.Path());
  {
    kdbtest::ScriptedChild a(kRole);
    kdbtest::WaitReady(a, dir.Path());
    kdbtest::ScriptedChild b(kRole);
    kdbtest::WaitReady(b, dir.Path());
    EXPECT_EQ(a.Command("warm"), "ok");
    EXPECT_EQ(b.Command("warm"), "ok");
    // Each takes turns on the same pages (the roots and the leaves of
    // both indexes), a change that fails among them.
    const char* const turns[][2] = {{"a", "touch 10"}, {"b", "touch 11"}, {"a", "clash 12 13"},
                                    {"b", "touch 12"}, {"a", "touch 13"}, {"b", "delete"},
                                    {"a", "append"},   {"b", "touch 14"}, {"a", "touch 15"}};
    for (const auto& turn : turns) {
      kdbtest::ScriptedChild& w = turn[0][0] == 'a' ? a : b;
      const std::string reply = w.Command(turn[1]);
      const bool fails = std::string(turn[1]).rfind("clash", 0) == 0;
      EXPECT_EQ(reply.rfind(fails ? "fail" : "ok", 0), 0u) << turn[0] << ": " << turn[1] << ": " << reply;
    }
  }
  auto expected = Pristine();
  for (int n : {10, 11, 12, 13, 14, 15}) {
    expected.erase(JournalNameOf(n));
    expected[JournalNameOf(n) + "t"] = 1000 + n;
  }
  expected.erase(JournalNameOf(20));
  expected["aa-new"] = 9;
  EXPECT_EQ(ReadBack(dir.Path()), expected);
}

// After a change is written, the cursor finds its place again under the
// same write lock without keeping images of the pages it passes.  The next
// change, under a lock of its own, journals the pages it overwrites from
// what it read into memory again, and the index header from what the last
// change wrote: nothing comes from the file.  The entries of both files
// reach the journal in one write, the cut that ends the batch the other.
TEST_F(JournalCleanImages, EachChangeAfterAnotherTakesItsImagesFromMemory) {
  kdbtest::TempDir dir;
  Restore(dir.Path());
  kdbtest::ScriptedChild writer(kRole);
  kdbtest::WaitReady(writer, dir.Path());
  ASSERT_EQ(writer.Command("warm"), "ok");
  ASSERT_EQ(writer.Command("arm 0"), "ok");
  for (const char* change : {"touch 10", "touch 11", "delete", "touch 12", "append", "touch 13"}) {
    SCOPED_TRACE(change);
    const std::vector<int> counts = kdbtest::NumbersOf(writer.Command(change));
    ASSERT_EQ(counts.size(), 4u);
    EXPECT_GT(counts[1], 0) << "images from memory";
    EXPECT_EQ(counts[2], 0) << "images read from the file";
    EXPECT_EQ(counts[3], 2) << "writes of the journal";
    ASSERT_EQ(writer.Command("arm 0"), "ok");
  }
}

// A workstation keeps its journal file open from change to change and,
// when its write lock finds the file still under its name, does not look
// again before the change writes.  A file gone from its name meanwhile
// (removed, or another put in its place) must be made again: a change
// journaled into a file no name leads to could not be undone by anybody.
TEST_F(JournalCleanImages, AKeptJournalGoneFromItsNameIsMadeAgainForTheNextChange) {
  kdbtest::TempDir dir;
  const std::string kept = KeptJournalPathFor(dir.Path() + "/accounts.dat");
  auto afterFirst = Pristine();
  afterFirst.erase(JournalNameOf(10));
  afterFirst[JournalNameOf(10) + "t"] = 1010;
  auto afterSecond = afterFirst;
  afterSecond.erase(JournalNameOf(11));
  afterSecond[JournalNameOf(11) + "t"] = 1011;
  for (const std::string how : {"removed", "replaced"}) {
    SCOPED_TRACE("the kept journal " + how);
    // The writer's first change makes the file and keeps it; then it goes,
    // and the second change is killed right before its k-th write (0: never).
    auto run = [&](int k) {
      Restore(dir.Path());
      kdbtest::ScriptedChild writer(kRole);
      kdbtest::WaitReady(writer, dir.Path());
      EXPECT_EQ(writer.Command("touch 10").rfind("ok", 0), 0u);
      EXPECT_TRUE(fs::exists(kept));
      if (how == "removed") {
        fs::remove(kept);
      } else {
        const std::string other = dir.Path() + "/other";
        kdbtest::WriteWholeFile(other, {});
        fs::rename(other, kept);
      }
      EXPECT_EQ(writer.Command("arm " + std::to_string(k)), "ok");
      return writer.Command("touch 11");
    };
    const std::vector<int> counts = kdbtest::NumbersOf(run(0));
    ASSERT_EQ(counts.size(), 4u);
    const int writes = counts[0];
    ASSERT_GT(writes, 2);
    EXPECT_EQ(ReadBack(dir.Path()), afterSecond);
    for (int k = 1; k <= writes; ++k) {
      SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
      EXPECT_EQ(run(k), "broken");
      EXPECT_EQ(ReadBack(dir.Path()), afterFirst);
    }
  }
}

}  // namespace
