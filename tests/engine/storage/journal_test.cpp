// The journal beside a table: a batch that stands leaves its writes and no
// journal; one undone, in this process or after the process died in its
// middle, leaves every file byte for byte as it was, also when the journal's
// last entry was cut short; a commit over two tables is undone in both
// unless its marker was gone, which means it stood.  A kept journal (one
// file for batch after batch) does the same at every write and cut, and is
// never removed under a session that keeps it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/kdb_crc32.h"
#include "engine/storage/kdb_file.h"
#include "engine/storage/kdb_journal.h"
#include "tests/support/storage_test_util.h"

namespace {

namespace fs = std::filesystem;
using kdb::TKDBEngineFile;
using kdb::TKDBJournal;
using kdbtest::ReadWholeFile;
using kdbtest::TempDir;
using Bytes = std::vector<uint8_t>;

Bytes Filled(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
  return b;
}

// Two files of a "table" with their journal.
struct Table {
  std::string dataPath, indexPath, journalPath;
  std::unique_ptr<TKDBEngineFile> data, index;
  TKDBJournal journal;

  Table(const TempDir& dir, const std::string& name)
      : dataPath(dir.File(name + ".dat")),
        indexPath(dir.File(name + ".idx")),
        journalPath(kdb::JournalPathFor(dir.File(name + ".dat"))) {}
  // Fresh files of known contents.
  void Make() {
    kdbtest::WriteWholeFile(dataPath, Filled(3000, 1));
    kdbtest::WriteWholeFile(indexPath, Filled(5000, 2));
  }
  void Open(bool underWriteLock = false) {
    data = Opened(dataPath, underWriteLock);
    index = Opened(indexPath, underWriteLock);
    journal.Assign(journalPath, data.get(), index.get(), nullptr);
    data->SetJournal(&journal);
    index->SetJournal(&journal);
  }
  // Under a write lock, the file keeps what it was read holding (all of
  // it here) as its clean images.
  struct HeldFile : TKDBEngineFile {
    uint64_t CleanImageHold() const override { return 1; }
  };
  static std::unique_ptr<TKDBEngineFile> Opened(const std::string& path, bool underWriteLock = false) {
    std::unique_ptr<TKDBEngineFile> f =
        underWriteLock ? std::make_unique<HeldFile>() : std::make_unique<TKDBEngineFile>();
    f->SetFileName(path);
    f->OpenFile();
    if (underWriteLock) {
      const Bytes bytes = ReadWholeFile(path);
      EXPECT_TRUE(f->KeepCleanImage(0, bytes.data(), int(bytes.size())));
    }
    return f;
  }
  // Overwrites inside both files, one write running past the end of a file,
  // and an extension: every kind of write a flush makes.
  void Change() {
    data->WriteAt(0, Filled(512, 9).data(), 512);
    index->WriteAt(4096, Filled(2048, 8).data(), 2048);
    data->WriteAt(2900, Filled(600, 7).data(), 600);
    data->WriteAt(0, Filled(512, 6).data(), 512);
  }
  Bytes Data() const { return ReadWholeFile(dataPath); }
  Bytes Index() const { return ReadWholeFile(indexPath); }
};

// Runs `work` in a child process that dies (SIGKILL) before the `killAt`-th
// write to a disk file, or ends without closing anything when it gets that
// far: a process that died in the middle either way.
int gWrites = 0, gKillAt = 0;
void KillAtWrite(const std::string&) {
  if (++gWrites == gKillAt) ::kill(::getpid(), SIGKILL);
}
void DieInside(int killAt, const std::function<void()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    gWrites = 0;
    gKillAt = killAt;
    kdb::SetDiskWriteHook(KillAtWrite);
    work();
    ::_exit(0);
  }
  int status;
  ::waitpid(pid, &status, 0);
}

// Runs `work` with every disk write counted, none killed: the count.
int CountedWrites(const std::function<void()>& work) {
  gWrites = 0;
  gKillAt = 0;
  kdb::SetDiskWriteHook(KillAtWrite);
  work();
  kdb::SetDiskWriteHook(nullptr);
  return gWrites;
}

TEST(Journal, ABatchThatStandsKeepsItsWritesAndRemovesTheJournal) {
  TempDir dir;
  Table t(dir, "t");
  t.Make();
  t.Open();
  t.journal.BeginBatch();
  t.Change();
  EXPECT_TRUE(fs::exists(t.journalPath));
  t.journal.EndBatch(true);
  EXPECT_FALSE(fs::exists(t.journalPath));
  Bytes data = Filled(3000, 1);
  data.resize(3500);
  std::copy_n(Filled(512, 6).begin(), 512, data.begin());
  std::copy_n(Filled(600, 7).begin(), 600, data.begin() + 2900);
  EXPECT_EQ(t.Data(), data);
  EXPECT_EQ(t.Index().size(), 6144u);
}

TEST(Journal, ABatchUndoneInThisProcessLeavesEveryFileAsItWas) {
  TempDir dir;
  Table t(dir, "t");
  t.Make();
  t.Open();
  t.journal.BeginBatch();
  t.journal.BeginBatch();  // nested: the outer end decides
  t.Change();
  t.journal.EndBatch(true);
  EXPECT_TRUE(fs::exists(t.journalPath));
  t.journal.EndBatch(false);
  EXPECT_EQ(t.Data(), Filled(3000, 1));
  EXPECT_EQ(t.Index(), Filled(5000, 2));
  EXPECT_FALSE(fs::exists(t.journalPath));
}

// Each of the batch's writes in turn is the one the process dies before:
// 2 journal entries and 1 table write per table write (the first with the
// header), 4 table writes.
TEST(Journal, AProcessDyingAtAnyWriteOfABatchLeavesWhatRecoveryPutsBack) {
  for (int killAt = 1; killAt <= 9; ++killAt) {
    SCOPED_TRACE("killed before write " + std::to_string(killAt));
    TempDir dir;
    Table t(dir, "t");
    t.Make();
    DieInside(killAt, [&] {
      t.Open();
      t.journal.BeginBatch();
      t.Change();
    });
    t.Open();
    t.journal.Recover();
    EXPECT_EQ(t.Data(), Filled(3000, 1));
    EXPECT_EQ(t.Index(), Filled(5000, 2));
    EXPECT_FALSE(fs::exists(t.journalPath));
  }
}

// A flush hands the journal all its writes at once: their images (one of
// them overlapping another, one running past the end) go out in a single
// journal write before the first table write, and the writes that follow
// add nothing. Dying at any write, or undoing in this process, puts the
// file back.
// Runs a batch making `change` in a child killed before each of its first
// `kills` disk writes, then recovers: the data must be back as it was. Then
// makes it once in this process (the hook counting writes) and undoes it.
void ExpectBatchUndoneWhereverKilled(int kills, bool underWriteLock, const std::function<void(Table&)>& change) {
  for (int killAt = 1; killAt <= kills; ++killAt) {
    SCOPED_TRACE("killed before write " + std::to_string(killAt));
    TempDir dir;
    Table t(dir, "t");
    t.Make();
    DieInside(killAt, [&] {
      t.Open(underWriteLock);
      t.journal.BeginBatch();
      change(t);
    });
    t.Open();
    t.journal.Recover();
    EXPECT_EQ(t.Data(), Filled(3000, 1));
    EXPECT_FALSE(fs::exists(t.journalPath));
  }
  TempDir dir;
  Table t(dir, "t");
  t.Make();
  t.Open(underWriteLock);
  CountedWrites([&] {
    t.journal.BeginBatch();
    change(t);
    t.journal.EndBatch(false);
  });
  EXPECT_EQ(t.Data(), Filled(3000, 1));
}

TEST(Journal, WritesAnnouncedTogetherAreJournaledInOneWriteAndUndoneWhole) {
  const std::vector<std::pair<int64_t, int>> writes = {{0, 512}, {256, 512}, {1024, 512}, {2900, 600}};
  auto change = [&](Table& t) {
    t.journal.BeforeWrites(*t.data, writes);
    EXPECT_EQ(gWrites, 1);
    for (const auto& [offset, n] : writes) t.data->WriteAt(offset, Filled(size_t(n), uint8_t(n)).data(), n);
    EXPECT_EQ(gWrites, 1 + int(writes.size()));
  };
  ExpectBatchUndoneWhereverKilled(6, false, change);
}

// Writing bytes the file was read holding needs no size in the journal, but
// a later write of the batch that makes the file longer, or a cut, still
// needs the size from before the batch: without it the undo leaves the
// file longer, or cut short.  Killed at every write, and undone in this
// process.
TEST(Journal, ABatchThatFirstWritesKnownBytesStillGoesBackToItsSize) {
  struct Case {
    const char* name;
    std::function<void(Table&)> change;
  };
  const Case cases[] = {
      {"known bytes, then past the end",
       [](Table& t) {
         t.data->WriteAt(100, Filled(200, 9).data(), 200);
         t.data->WriteAt(2900, Filled(600, 7).data(), 600);
       }},
      {"known bytes announced with bytes past the end",
       [](Table& t) {
         t.journal.BeforeWrites(*t.data, {{100, 200}, {2900, 600}});
         t.data->WriteAt(100, Filled(200, 9).data(), 200);
         t.data->WriteAt(2900, Filled(600, 7).data(), 600);
       }},
      {"a cut of known bytes, then past the old end",
       [](Table& t) {
         t.journal.BeforeTruncate(*t.data, 1000);
         t.data->Seek(1000, kdb::kdbFromBeginning);
         t.data->Write(nullptr, 0);
         t.data->WriteAt(3200, Filled(100, 5).data(), 100);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectBatchUndoneWhereverKilled(7, true, c.change);
  }
}

// A process killed in the middle of appending an entry leaves it short;
// the table write it covers never happened.
TEST(Journal, AnEntryCutShortEndsTheJournal) {
  for (int cut : {1, 5, 20}) {
    SCOPED_TRACE("cut by " + std::to_string(cut));
    TempDir dir;
    Table t(dir, "t");
    t.Make();
    // Dies before the 3rd table write: its entry is the journal's last.
    DieInside(6, [&] {
      t.Open();
      t.journal.BeginBatch();
      t.Change();
    });
    fs::resize_file(t.journalPath, fs::file_size(t.journalPath) - cut);
    t.Open();
    EXPECT_TRUE(t.journal.Recover());
    EXPECT_EQ(t.Data(), Filled(3000, 1));
    EXPECT_EQ(t.Index(), Filled(5000, 2));
  }
  // A header cut short: the process died before any table write.
  TempDir dir;
  Table t(dir, "t");
  t.Make();
  kdbtest::WriteWholeFile(t.journalPath, Bytes{'K', 'D', 'B', 'J'});
  t.Open();
  EXPECT_FALSE(t.journal.Recover());
  EXPECT_FALSE(fs::exists(t.journalPath));
  EXPECT_EQ(t.Data(), Filled(3000, 1));
}

std::vector<std::string> Markers(const TempDir& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir.Path()))
    if (e.path().filename().string().rfind("kdb-commit-", 0) == 0) found.push_back(e.path());
  return found;
}

// Two tables written in one group; the process dies after both wrote,
// before the commit (the marker stands) or right after the marker went.
TEST(Journal, AGroupIsUndoneInEveryTableUnlessItsMarkerWasGone) {
  for (const bool markerGone : {false, true}) {
    SCOPED_TRACE(markerGone ? "marker gone" : "marker there");
    TempDir dir;
    Table a(dir, "a"), b(dir, "b");
    a.Make();
    b.Make();
    DieInside(0, [&] {
      a.Open();
      b.Open();
      auto* group = new kdb::TKDBJournalGroup({&a.journal, &b.journal});  // dies with the process
      (void)group;
      a.Change();
      b.Change();
      if (markerGone)
        for (const std::string& m : Markers(dir)) fs::remove(m);
    });
    ASSERT_TRUE(fs::exists(a.journalPath) && fs::exists(b.journalPath));
    EXPECT_EQ(Markers(dir).size(), markerGone ? 0u : 1u);
    const Bytes aData = a.Data(), bIndex = b.Index();
    a.Open();
    b.Open();
    a.journal.Recover();
    EXPECT_EQ(Markers(dir).size(), markerGone ? 0u : 1u);  // b's journal still needs it
    b.journal.Recover();
    EXPECT_TRUE(Markers(dir).empty());
    EXPECT_FALSE(fs::exists(a.journalPath) || fs::exists(b.journalPath));
    EXPECT_EQ(a.Data(), markerGone ? aData : Filled(3000, 1));
    EXPECT_EQ(b.Index(), markerGone ? bIndex : Filled(5000, 2));
  }
}


// A journal names its marker, and a marker its journals, by file name:
// another workstation reaches the folder by a path of its own, or the
// folder was moved after the crash.  An older build wrote whole paths;
// those journals are still undone after the folder moved.
void Put16(Bytes& out, size_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Seal32(Bytes& out) {
  const uint32_t crc = kdb::Crc32(out.data(), out.size());
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(crc >> (8 * i)));
}
// Rewrites the folder's journals and markers as an older build wrote
// them: every name a whole path in the folder.
void WriteAsOlderBuild(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    const Bytes b = ReadWholeFile(e.path());
    if (b.size() < 14) continue;
    const std::string magic(b.begin(), b.begin() + 8);
    Bytes out(b.begin(), b.begin() + 8);
    if (magic == "KDBJRNL1") {
      const size_t length = size_t(b[8] | b[9] << 8);
      if (length == 0) continue;
      const std::string path = folder + "/" + std::string(b.begin() + 10, b.begin() + 10 + long(length));
      Put16(out, path.size());
      out.insert(out.end(), path.begin(), path.end());
      Seal32(out);
      out.insert(out.end(), b.begin() + 10 + long(length) + 4, b.end());
    } else if (magic == "KDBMARK1") {
      const size_t count = size_t(b[8] | b[9] << 8);
      Put16(out, count);
      size_t at = 10;
      for (size_t i = 0; i < count; ++i) {
        const size_t length = size_t(b[at] | b[at + 1] << 8);
        const std::string path =
            folder + "/" + std::string(b.begin() + long(at) + 2, b.begin() + long(at + 2 + length));
        Put16(out, path.size());
        out.insert(out.end(), path.begin(), path.end());
        at += 2 + length;
      }
      Seal32(out);
    } else {
      continue;
    }
    kdbtest::WriteWholeFile(e.path(), out);
  }
}

TEST(Journal, AGroupKilledInAFolderIsUndoneAfterTheFolderMoved) {
  for (const bool olderBuild : {false, true}) {
    SCOPED_TRACE(olderBuild ? "paths of an older build" : "names");
    TempDir dir;
    const std::string first = dir.File("first"), moved = dir.File("moved");
    fs::create_directory(first);
    Table a(dir, "a"), b(dir, "b");
    const auto placeIn = [](Table& t, const std::string& folder, const std::string& name) {
      t.dataPath = folder + "/" + name + ".dat";
      t.indexPath = folder + "/" + name + ".idx";
      t.journalPath = kdb::JournalPathFor(t.dataPath);
    };
    placeIn(a, first, "a");
    placeIn(b, first, "b");
    a.Make();
    b.Make();
    DieInside(0, [&] {
      a.Open();
      b.Open();
      auto* group = new kdb::TKDBJournalGroup({&a.journal, &b.journal});  // dies with the process
      (void)group;
      a.Change();
      b.Change();
    });
    if (olderBuild) WriteAsOlderBuild(first);
    fs::rename(first, moved);
    placeIn(a, moved, "a");
    placeIn(b, moved, "b");
    ASSERT_TRUE(fs::exists(a.journalPath) && fs::exists(b.journalPath));
    a.Open();
    b.Open();
    a.journal.Recover();
    b.journal.Recover();
    EXPECT_EQ(a.Data(), Filled(3000, 1));
    EXPECT_EQ(a.Index(), Filled(5000, 2));
    EXPECT_EQ(b.Data(), Filled(3000, 1));
    EXPECT_EQ(b.Index(), Filled(5000, 2));
    // Neither journal nor marker is left.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(moved)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.dat", "a.idx", "b.dat", "b.idx"}));
  }
}
}  // namespace

namespace {

// ---- the kept journal: one file that serves batch after batch ---------------

// A second change, unlike the first: an overwrite of each file and an
// extension of the data file.
void ChangeAgain(Table& t) {
  t.data->WriteAt(100, Filled(50, 3).data(), 50);
  t.index->WriteAt(0, Filled(100, 4).data(), 100);
  t.data->WriteAt(3400, Filled(300, 5).data(), 300);
}

void OpenKept(Table& t) {
  t.Open();
  t.journal.SetKept(true);
}

// Two batches through one kept file, the first standing when the file is
// cut to nothing, the second writing it again from its start.  A process
// dying before any of their writes (each cut included) leaves the files as
// before the first, after it or after the second, and whoever recovers
// removes the file once no session keeps it.  Killed right after the first
// cut, it leaves the file empty: a journal that holds nothing.
TEST(Journal, AKeptJournalKilledAtAnyWriteOfTwoBatchesLeavesOneWholeState) {
  Bytes states[3][2];
  int cut1 = 0, cut2 = 0;
  {
    TempDir dir;
    Table t(dir, "t");
    t.Make();
    OpenKept(t);
    states[0][0] = t.Data();
    states[0][1] = t.Index();
    gWrites = 0;
    gKillAt = 0;
    kdb::SetDiskWriteHook(KillAtWrite);
    t.journal.BeginBatch();
    t.Change();
    t.journal.EndBatch(true);
    cut1 = gWrites;
    states[1][0] = t.Data();
    states[1][1] = t.Index();
    const std::string kept = kdb::KeptJournalPathFor(t.dataPath);
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(fs::file_size(kept), 0u);
    t.journal.BeginBatch();
    ChangeAgain(t);
    t.journal.EndBatch(true);
    cut2 = gWrites;
    kdb::SetDiskWriteHook(nullptr);
    states[2][0] = t.Data();
    states[2][1] = t.Index();
    t.journal.Unassign();
    EXPECT_FALSE(fs::exists(kept)) << "a session that ends removes the file it kept alone";
  }
  ASSERT_GT(cut2, cut1 + 2);
  for (int killAt = 1; killAt <= cut2 + 1; ++killAt) {
    SCOPED_TRACE("killed before write " + std::to_string(killAt) + " (cuts at " + std::to_string(cut1) +
                 " and " + std::to_string(cut2) + ")");
    TempDir dir;
    Table t(dir, "t");
    t.Make();
    const std::string kept = kdb::KeptJournalPathFor(t.dataPath);
    DieInside(killAt, [&] {
      OpenKept(t);
      t.journal.BeginBatch();
      t.Change();
      t.journal.EndBatch(true);
      t.journal.BeginBatch();
      ChangeAgain(t);
      t.journal.EndBatch(true);
    });
    if (killAt == cut1 + 1) {
      ASSERT_TRUE(fs::exists(kept));
      EXPECT_EQ(fs::file_size(kept), 0u);
    }
    OpenKept(t);
    EXPECT_TRUE(t.journal.Pending(true));
    // Holding a batch: killed after a batch's first journal write, before its cut.
    EXPECT_EQ(t.journal.Pending(false), (killAt >= 2 && killAt <= cut1) || (killAt >= cut1 + 2 && killAt <= cut2));
    t.journal.Recover();
    const int state = killAt <= cut1 ? 0 : killAt <= cut2 ? 1 : 2;
    EXPECT_EQ(t.Data(), states[state][0]);
    EXPECT_EQ(t.Index(), states[state][1]);
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_FALSE(t.journal.Pending(true));
  }
}

// A session that keeps the journal open between its batches learns from
// the file it holds whether a writer that died left a batch in it; should
// that file have lost its name meanwhile (the dead writer then wrote a new
// file under the name), the name is asked instead. Either way the batch is
// found and undone.
TEST(Journal, ASessionHoldingTheKeptFileFindsADeadWritersBatch) {
  int writes = 0;
  {
    TempDir dir;
    Table t(dir, "t");
    t.Make();
    OpenKept(t);
    writes = CountedWrites([&] {
      t.journal.BeginBatch();
      ChangeAgain(t);
      t.journal.EndBatch(true);
    });
  }
  ASSERT_GT(writes, 3);
  for (const bool nameLost : {false, true}) {
    // After the batch's first journal write and before its cut, the file
    // holds the batch.
    for (int killAt = 2; killAt <= writes; ++killAt) {
      SCOPED_TRACE(std::string(nameLost ? "name lost, " : "") + "killed before write " + std::to_string(killAt) +
                   " of " + std::to_string(writes));
      TempDir dir;
      Table holder(dir, "t");
      holder.Make();
      OpenKept(holder);
      holder.journal.BeginBatch();
      holder.Change();
      holder.journal.EndBatch(true);
      ASSERT_TRUE(holder.journal.HoldsKeptFile());
      const std::string kept = kdb::KeptJournalPathFor(holder.dataPath);
      if (nameLost) fs::remove(kept);
      const Bytes data = holder.Data(), index = holder.Index();
      DieInside(killAt, [&] {
        Table writer(dir, "t");
        OpenKept(writer);
        writer.journal.BeginBatch();
        ChangeAgain(writer);
        writer.journal.EndBatch(true);
      });
      ASSERT_GT(fs::file_size(kept), 0u);
      EXPECT_TRUE(holder.journal.Pending(false));
      holder.journal.Recover();
      EXPECT_EQ(holder.Data(), data);
      EXPECT_EQ(holder.Index(), index);
      EXPECT_FALSE(holder.journal.Pending(false));
    }
  }
}

// A kept file whose header was cut short (the process died while writing
// it) holds no batch: no table write followed it.
TEST(Journal, AKeptJournalWithItsHeaderCutShortIsRemovedAndUndoesNothing) {
  for (const Bytes& left : {Bytes{'K', 'D', 'B', 'J'}, Bytes{'K', 'D', 'B', 'J', 'R', 'N', 'L', '1', 0, 0, 1, 2}}) {
    TempDir dir;
    Table t(dir, "t");
    t.Make();
    const std::string kept = kdb::KeptJournalPathFor(t.dataPath);
    kdbtest::WriteWholeFile(kept, left);
    OpenKept(t);
    EXPECT_TRUE(t.journal.Pending(false));
    EXPECT_FALSE(t.journal.Recover());
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(t.Data(), Filled(3000, 1));
    EXPECT_EQ(t.Index(), Filled(5000, 2));
  }
}

// A journal under the table's own name, as a session holding the table
// exclusively or an older build leaves it, is still undone by a session
// that keeps its journal; and a kept journal left by a session that died
// is undone by one that holds the table exclusively and keeps none.
TEST(Journal, EitherJournalIsUndoneWhetherTheRecoveringSessionKeepsOneOrNot) {
  for (const bool diedKeeping : {false, true}) {
    SCOPED_TRACE(diedKeeping ? "a kept journal, undone by a session keeping none"
                             : "a journal under the table's name, undone by a session keeping one");
    TempDir dir;
    Table t(dir, "t");
    t.Make();
    const auto open = [&](bool keeping) {
      t.Open();
      t.journal.SetKept(keeping);
    };
    DieInside(6, [&] {
      open(diedKeeping);
      t.journal.BeginBatch();
      t.Change();
    });
    const std::string left = diedKeeping ? kdb::KeptJournalPathFor(t.dataPath) : t.journalPath;
    ASSERT_TRUE(fs::exists(left));
    ASSERT_GT(fs::file_size(left), 0u);
    open(!diedKeeping);
    EXPECT_TRUE(t.journal.Pending(true));
    EXPECT_TRUE(t.journal.Recover());
    EXPECT_EQ(t.Data(), Filled(3000, 1));
    EXPECT_EQ(t.Index(), Filled(5000, 2));
    EXPECT_FALSE(fs::exists(left));
  }
}

// Two sessions keep the same file.  One dies inside a batch: the other
// undoes it, and the file, which it keeps, is cut but stays, and serves
// its own next batch; a session that ends while the other keeps the file
// leaves it, and the last one to end removes it.
TEST(Journal, SessionsKeepingOneFileNeverRemoveItUnderEachOther) {
  TempDir dir;
  Table x(dir, "t");
  x.Make();
  const std::string kept = kdb::KeptJournalPathFor(x.dataPath);
  OpenKept(x);
  x.journal.BeginBatch();
  x.Change();
  x.journal.EndBatch(true);
  const Bytes afterX = x.Data();
  ASSERT_TRUE(fs::exists(kept));
  Table y(dir, "t");
  DieInside(3, [&] {
    OpenKept(y);
    y.journal.BeginBatch();
    ChangeAgain(y);
  });
  EXPECT_TRUE(x.journal.Pending(false));
  EXPECT_TRUE(x.journal.Recover());
  EXPECT_EQ(x.Data(), afterX);
  ASSERT_TRUE(fs::exists(kept)) << "removed under the session that keeps it";
  EXPECT_EQ(fs::file_size(kept), 0u);
  EXPECT_FALSE(x.journal.Pending(true));
  // Another session that only opened the table finds the file kept.
  Table z(dir, "t");
  OpenKept(z);
  EXPECT_FALSE(z.journal.Pending(true));
  // x's next batch writes the same file; one that keeps it too ends meanwhile.
  OpenKept(y);
  y.journal.BeginBatch();
  ChangeAgain(y);
  y.journal.EndBatch(true);
  x.journal.BeginBatch();
  x.Change();
  y.journal.Unassign();
  EXPECT_GT(fs::file_size(kept), 0u) << "x's batch lost its journal";
  x.journal.EndBatch(false);
  EXPECT_EQ(fs::file_size(kept), 0u);
  x.journal.Unassign();
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
