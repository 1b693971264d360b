// A table's index file lost (or left without its keys): every kind of open,
// the copy of the index definitions and full-text settings the data file
// keeps, and the index header's page count against the file's size.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "tests/support/kdb_table_check.h"
#include "tests/support/kdb_test_support.h"

using namespace kdb;

namespace lost_index_test {

namespace fs = std::filesystem;

// "t": Id (primary key), Name (unique index ByName), Note (full-text index
// with the stop word "zz" only, so that "the" and "a" are searched).
const char* const kMakeTable =
    "CREATE TABLE t (Id INTEGER, Name VARCHAR(10), Note VARCHAR(40), PRIMARY KEY (Id) "
    "TEXT INDEX (Note) STOP WORDS 'zz');\n"
    "CREATE UNIQUE INDEX ByName ON t (Name);\n"
    "INSERT INTO t VALUES (1, 'a', 'the cat');\n"
    "INSERT INTO t VALUES (2, 'b', 'the dog');\n"
    "INSERT INTO t VALUES (3, 'c', 'a cat');\n"
    "INSERT INTO t VALUES (4, 'd', 'a dog')";
constexpr int kFields = 3;

struct Folder {
  kdbtest::TempDir dir;
  std::string Dat() const { return dir.File("t.dat"); }
  std::string Idx() const { return dir.File("t.idx"); }
};

// The engine of this process on the folder itself.
struct Engine {
  TKDBEngineManager engine;
  std::unique_ptr<TKDBSessionManager> session;
  TKDBDatabaseManager* db = nullptr;
  explicit Engine(const Folder& f) {
    engine.Initialize("kdb.lck");
    session = std::make_unique<TKDBSessionManager>(engine);
    session->SetLockRetries(20);
    session->SetLockWait(10);
    db = session->OpenDatabase("shop", f.dir.Path(), false);
  }
  ~Engine() { session.reset(); }
};

// Runs a command line; its exit status and what it printed.
std::pair<int, std::string> Run(const Folder& f, const std::string& command) {
  const std::string out = f.dir.File("out-" + std::to_string(::getpid()) + ".txt");
  const int status = std::system((command + " > '" + out + "' 2>&1").c_str());
  const auto bytes = kdbtest::ReadWholeFile(out);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(bytes.begin(), bytes.end())};
}

std::pair<int, std::string> Sql(const Folder& f, const std::string& statements, const std::string& name = "s.sql") {
  const std::string script = f.dir.File(name);
  const std::string text = statements + ";\n";
  kdbtest::WriteWholeFile(script, std::vector<uint8_t>(text.begin(), text.end()));
  return Run(f, std::string(KDBSQL_PATH) + " '" + script + "' '" + f.dir.Path() + "'");
}

std::pair<int, std::string> RepairTool(const Folder& f) {
  return Run(f, std::string(KDBREPAIR_PATH) + " '" + f.dir.Path() + "' t");
}

// The one number a "SELECT COUNT(*)" printed, or -1.
int CountOf(const Folder& f, const std::string& where) {
  const auto [status, text] = Sql(f, "SELECT COUNT(*) FROM t WHERE " + where);
  if (status != 0) return -1;
  const auto line = text.find('\n');
  return line == std::string::npos ? -1 : std::atoi(text.c_str() + line + 1);
}

// The bytes 486..767 of each field definition, one run.
std::vector<uint8_t> SpareOf(const std::vector<uint8_t>& dat) {
  std::vector<uint8_t> spare;
  for (int i = 0; i < kFields; ++i) {
    const size_t at = kDataHeaderSize + size_t(i) * kFieldDefinitionSize;
    spare.insert(spare.end(), dat.begin() + std::ptrdiff_t(at + 486), dat.begin() + std::ptrdiff_t(at + kFieldDefinitionSize));
  }
  return spare;
}
void PutSpare(std::vector<uint8_t>& dat, const std::vector<uint8_t>& spare) {
  for (int i = 0; i < kFields; ++i) {
    const size_t at = kDataHeaderSize + size_t(i) * kFieldDefinitionSize;
    std::copy(spare.begin() + i * 282, spare.begin() + (i + 1) * 282, dat.begin() + std::ptrdiff_t(at + 486));
  }
}

// What the data file keeps: a sound copy of the definitions, of the settings.
struct Kept {
  bool Definitions = false;
  bool Text = false;
  TKDBTextParamsCopy Settings;
};
Kept KeptIn(const Folder& f) {
  const auto spare = SpareOf(kdbtest::ReadWholeFile(f.Dat()));
  Kept kept;
  const size_t length = IndexDefinitionCopyLength(spare.data(), spare.size());
  TKDBIndexDefinitionCopy definitions;
  kept.Definitions = DecodeIndexDefinitionCopy({spare.begin(), spare.begin() + std::ptrdiff_t(length)}, definitions);
  if (kept.Definitions) {
    const size_t text = TextParamsCopyLength(spare.data() + length, spare.size() - length);
    kept.Text = DecodeTextParamsCopy({spare.begin() + std::ptrdiff_t(length), spare.begin() + std::ptrdiff_t(length + text)},
                                     kept.Settings);
  }
  return kept;
}

enum class Copy { kKept, kNone, kDamaged, kNoSettings };
const char* CopyName(Copy c) {
  return c == Copy::kKept ? "copy kept" : c == Copy::kNone ? "no copy" : c == Copy::kDamaged ? "copy damaged" : "no settings kept";
}

// The data file as a table written before copies were kept, with its copy
// damaged (a byte of the definitions turned: the CRC no longer holds), or
// with the definitions' copy alone.
void SetCopy(const Folder& f, Copy c) {
  auto dat = kdbtest::ReadWholeFile(f.Dat());
  auto spare = SpareOf(dat);
  const size_t length = IndexDefinitionCopyLength(spare.data(), spare.size());
  ASSERT_GT(length, 0u);
  if (c == Copy::kNone) std::fill(spare.begin(), spare.end(), uint8_t(0));
  if (c == Copy::kDamaged) spare[length - 3] ^= 0x40;
  if (c == Copy::kNoSettings) std::fill(spare.begin() + std::ptrdiff_t(length), spare.end(), uint8_t(0));
  PutSpare(dat, spare);
  kdbtest::WriteWholeFile(f.Dat(), dat);
}

void MakeTable(const Folder& f) {
  const auto [status, text] = Sql(f, kMakeTable, "make.sql");
  ASSERT_EQ(status, 0) << text;
}

// The table answers as it was made: every lookup by an index finds its row,
// a second key of an index is refused, text searches split by its settings
// ("the" is no stop word), and a verification finds it sound.
void ExpectWhole(const Folder& f, int rows = 4) {
  EXPECT_EQ(CountOf(f, "Id = 3"), 1);
  EXPECT_EQ(CountOf(f, "Name = 'b'"), 1);
  EXPECT_EQ(CountOf(f, "TEXTSEARCH('the' IN Note)"), 2);
  EXPECT_EQ(Sql(f, "INSERT INTO t VALUES (1, 'x', 'y')").first, 1);
  EXPECT_EQ(Sql(f, "INSERT INTO t VALUES (9, 'a', 'y')").first, 1);
  EXPECT_EQ(CountOf(f, "Id > 0"), rows);
  const auto [status, text] = Sql(f, "VERIFY TABLE t");
  EXPECT_EQ(status, 0) << text;
}

// The ways a program opens a table: a cursor for changes, a read-only one,
// and kdbsql's SELECT and INSERT (each a process of its own).
enum class Open { kPlain, kReadOnly, kSelect, kInsert };
const char* OpenName(Open o) {
  return o == Open::kPlain ? "plain cursor" : o == Open::kReadOnly ? "read-only cursor" : o == Open::kSelect ? "kdbsql SELECT" : "kdbsql INSERT";
}

// The open's error text ("" when it opened).
std::string OpenBy(const Folder& f, Open how) {
  if (how == Open::kSelect || how == Open::kInsert) {
    const auto [status, text] =
        Sql(f, how == Open::kSelect ? "SELECT COUNT(*) FROM t WHERE Id = 2" : "INSERT INTO t VALUES (5, 'e', 'an owl')");
    if (status == 0 && how == Open::kSelect) EXPECT_NE(text.find("\n1\n"), std::string::npos) << text;
    return status == 0 ? std::string() : text;
  }
  Engine s(f);
  TKDBCursor c(*s.db);
  c.SetTableName("t");
  c.SetReadOnly(how == Open::kReadOnly);
  std::string error;
  try {
    c.OpenCursor();
    EXPECT_EQ(c.TotalRecordCount(), 4);
    c.CloseCursor();
  } catch (const EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrIndexCorrupt);
    error = e.what();
  }
  return error;
}

// A lost index file, opened every way, for a table with its copy, without
// one and with a damaged one: with the copy every open builds every index
// and its keys again (a read-only open too) and the table is whole; without
// a sound copy every open fails with the damaged-table error naming the
// repair, leaves no index file behind and changes nothing, and a repair
// gives the rows back and says the definitions were lost.
TEST(LostIndexFile, EveryOpenBuildsEveryIndexOrFailsNamingTheRepair) {
  for (const Copy copy : {Copy::kKept, Copy::kNone, Copy::kDamaged}) {
    for (const Open how : {Open::kPlain, Open::kReadOnly, Open::kSelect, Open::kInsert}) {
      SCOPED_TRACE(std::string(CopyName(copy)) + ", " + OpenName(how));
      Folder f;
      MakeTable(f);
      if (copy != Copy::kKept) SetCopy(f, copy);
      fs::remove(f.Idx());
      const auto dat = kdbtest::ReadWholeFile(f.Dat());
      const std::string error = OpenBy(f, how);
      if (copy == Copy::kKept) {
        EXPECT_EQ(error, "");
        if (how == Open::kInsert) ASSERT_EQ(Sql(f, "DELETE FROM t WHERE Id = 5").first, 0);
        ExpectWhole(f);
        continue;
      }
      EXPECT_NE(error.find("the index file is missing and no sound copy of its index definitions is kept; the table "
                           "was not opened: repair the table (REPAIR TABLE or kdbrepair)"),
                std::string::npos)
          << error;
      EXPECT_FALSE(fs::exists(f.Idx()));
      EXPECT_EQ(kdbtest::ReadWholeFile(f.Dat()), dat);
      // The repair gives the rows back, under the automatic primary index
      // alone, and says what was lost; kdbsql's REPAIR TABLE the same.
      const auto [status, text] = how == Open::kInsert ? Sql(f, "REPAIR TABLE t") : RepairTool(f);
      EXPECT_EQ(status, how == Open::kInsert ? 1 : 3) << text;
      EXPECT_NE(text.find(std::string(how == Open::kInsert ? "table repaired" : "t: repaired") +
                          " with losses: the index definitions were lost\n"),
                std::string::npos)
          << text;
      EXPECT_TRUE(fs::exists(f.Idx()));
      EXPECT_EQ(CountOf(f, "Id > 0"), 4);
      EXPECT_EQ(CountOf(f, "Name = 'c'"), 1);
      EXPECT_EQ(Sql(f, "VERIFY TABLE t").first, 0);
    }
  }
}

// A refused open makes no index file at all, also for a database that
// keeps its tables open: such a file, with the record-number index alone,
// would pass for the table's index with another workstation (an empty
// table's at once, its rows then taken without a primary key).
TEST(LostIndexFile, ARefusedOpenLeavesNoIndexFileForAnotherWorkstation) {
  Folder f;
  const auto [status, text] = Sql(f,
                                  "CREATE TABLE t (Id INTEGER, Name VARCHAR(10), Note VARCHAR(40), PRIMARY KEY (Id));\n"
                                  "CREATE UNIQUE INDEX ByName ON t (Name)",
                                  "empty.sql");
  ASSERT_EQ(status, 0) << text;
  SetCopy(f, Copy::kNone);
  fs::remove(f.Idx());
  Engine s(f);
  s.db->SetKeepTablesOpen(true);
  TKDBCursor c(*s.db);
  c.SetTableName("t");
  EXPECT_EQ(kdbtest::EngineCodeOf([&] { c.OpenCursor(); }), kErrIndexCorrupt);
  EXPECT_FALSE(fs::exists(f.Idx()));
  // Another workstation meanwhile is refused the same way.
  EXPECT_NE(OpenBy(f, Open::kInsert).find("no sound copy of its index definitions"), std::string::npos);
  EXPECT_FALSE(fs::exists(f.Idx()));
}

// The repair of a lost index file: the definitions and the full-text
// settings come back from the copy ("the" still searched: 2 rows, not the 4
// the engine's default stop words give).  Without the settings' copy the
// repair says what it lost, "repaired with losses", with a failing status;
// a plain open of such a table (which has a full-text index) is refused.
TEST(LostIndexFile, TheFullTextSettingsComeBackOrTheRepairSaysTheyWereLost) {
  for (const Copy copy : {Copy::kKept, Copy::kNoSettings}) {
    for (const bool tool : {true, false}) {
      SCOPED_TRACE(std::string(CopyName(copy)) + (tool ? ", kdbrepair" : ", REPAIR TABLE"));
      Folder f;
      MakeTable(f);
      EXPECT_TRUE(KeptIn(f).Text);
      EXPECT_EQ(KeptIn(f).Settings.StopWords, std::vector<std::string>{"zz"});
      if (copy != Copy::kKept) SetCopy(f, copy);
      fs::remove(f.Idx());
      if (copy == Copy::kNoSettings) {
        const std::string error = OpenBy(f, Open::kSelect);
        EXPECT_NE(error.find("no sound copy of its full-text settings is kept"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(f.Idx()));
      }
      const auto [status, text] = tool ? RepairTool(f) : Sql(f, "REPAIR TABLE t");
      if (copy == Copy::kKept) {
        EXPECT_EQ(status, 0) << text;
        EXPECT_NE(text.find("Full-text settings taken from the copy kept in the data file"), std::string::npos) << text;
        EXPECT_EQ(text.find("with losses"), std::string::npos) << text;
        ExpectWhole(f);
      } else {
        EXPECT_EQ(status, tool ? 3 : 1) << text;
        EXPECT_NE(text.find(std::string(tool ? "t: repaired" : "table repaired") +
                            " with losses: the full-text settings (stop words, space and include characters) could "
                            "not be recovered, the engine's defaults installed"),
                  std::string::npos)
            << text;
        EXPECT_EQ(CountOf(f, "TEXTSEARCH('the' IN Note)"), 4);  // "the" now a stop word
        EXPECT_EQ(CountOf(f, "Name = 'b'"), 1);
      }
    }
  }
}

// A plain open of a table whose lost index file comes back from the copy
// brings back its full-text settings as well.
TEST(LostIndexFile, APlainOpenBringsBackTheFullTextSettings) {
  Folder f;
  MakeTable(f);
  fs::remove(f.Idx());
  EXPECT_EQ(CountOf(f, "TEXTSEARCH('the' IN Note)"), 2);
  EXPECT_EQ(CountOf(f, "TEXTSEARCH('cat' IN Note)"), 2);
  const auto [status, text] = Sql(f, "VERIFY TABLE t");
  EXPECT_EQ(status, 0) << text;
}

// An index file whose trees hold fewer keys than the data file holds
// records (the index file of the table as it stood before its rows, put
// back; a primary index alone left empty) is never taken as sound: every
// open fails naming the repair, a verification finds it, and the repair
// builds the keys again.
TEST(LostIndexFile, AnIndexFileShortOfKeysIsNeverTakenAsSound) {
  Folder f;
  {
    const auto [status, text] = Sql(f,
                                    "CREATE TABLE t (Id INTEGER, Name VARCHAR(10), Note VARCHAR(40), PRIMARY KEY (Id) "
                                    "TEXT INDEX (Note) STOP WORDS 'zz');\n"
                                    "CREATE UNIQUE INDEX ByName ON t (Name)",
                                    "empty.sql");
    ASSERT_EQ(status, 0) << text;
  }
  const auto emptyIndex = kdbtest::ReadWholeFile(f.Idx());
  ASSERT_EQ(Sql(f, "INSERT INTO t VALUES (1, 'a', 'the cat');\nINSERT INTO t VALUES (2, 'b', 'the dog');\n"
                   "INSERT INTO t VALUES (3, 'c', 'a cat');\nINSERT INTO t VALUES (4, 'd', 'a dog')")
                .first,
            0);
  const auto whole = kdbtest::ReadWholeFile(f.Idx());
  for (const Open how : {Open::kPlain, Open::kReadOnly, Open::kSelect, Open::kInsert}) {
    SCOPED_TRACE(OpenName(how));
    kdbtest::WriteWholeFile(f.Idx(), emptyIndex);
    const std::string error = OpenBy(f, how);
    // Found by the stamp the data file keeps of its index file's, and
    // without it (a table written before the stamp) by the key count.
    EXPECT_NE(error.find("the index file does not belong to the data file as it stands"), std::string::npos) << error;
    EXPECT_NE(error.find("; the table was not opened: repair the table (REPAIR TABLE or kdbrepair)"), std::string::npos)
        << error;
    auto dat = kdbtest::ReadWholeFile(f.Dat());
    const auto withStamp = dat;
    PutLEInt32(&dat[198], 0);
    kdbtest::WriteWholeFile(f.Dat(), dat);
    const std::string unstamped = OpenBy(f, how);
    EXPECT_NE(unstamped.find("the primary index holds 0 key(s) for 4 record(s); the table was not opened: repair the "
                             "table (REPAIR TABLE or kdbrepair)"),
              std::string::npos)
        << unstamped;
    kdbtest::WriteWholeFile(f.Dat(), withStamp);
  }
  kdbtest::WriteWholeFile(f.Idx(), emptyIndex);
  const auto [verifyStatus, verifyText] = Sql(f, "VERIFY TABLE t");
  EXPECT_EQ(verifyStatus, 1) << verifyText;
  EXPECT_NE(verifyText.find("damage: Indexes do not match record data and are invalid"), std::string::npos) << verifyText;
  const auto [status, text] = RepairTool(f);
  EXPECT_EQ(status, 0) << text;
  ExpectWhole(f);
  // The index file as it stood before the repair is another time's now.
  kdbtest::WriteWholeFile(f.Idx(), whole);
  EXPECT_NE(OpenBy(f, Open::kPlain).find("does not belong to the data file"), std::string::npos);
}

// A table written before copies were kept gets the copy of its definitions
// and full-text settings at its first read-write open, with nothing
// changed in it; a read-only open writes nothing.  Its index file lost
// after that comes back whole at a plain open.
TEST(LostIndexFile, TheFirstReadWriteOpenKeepsTheCopy) {
  for (const Copy copy : {Copy::kNone, Copy::kDamaged, Copy::kNoSettings}) {
    SCOPED_TRACE(CopyName(copy));
    Folder f;
    MakeTable(f);
    SetCopy(f, copy);
    const auto dat = kdbtest::ReadWholeFile(f.Dat());
    EXPECT_EQ(OpenBy(f, Open::kReadOnly), "");
    EXPECT_EQ(OpenBy(f, Open::kSelect), "");
    EXPECT_EQ(kdbtest::ReadWholeFile(f.Dat()), dat);
    EXPECT_EQ(OpenBy(f, Open::kPlain), "");
    const Kept kept = KeptIn(f);
    EXPECT_TRUE(kept.Definitions);
    EXPECT_TRUE(kept.Text);
    EXPECT_EQ(kept.Settings.StopWords, std::vector<std::string>{"zz"});
    // Written once: a second open finds it and writes nothing.
    const auto after = kdbtest::ReadWholeFile(f.Dat());
    EXPECT_EQ(OpenBy(f, Open::kPlain), "");
    EXPECT_EQ(kdbtest::ReadWholeFile(f.Dat()), after);
    fs::remove(f.Idx());
    ExpectWhole(f);
  }
}

// Several processes open a table written before copies were kept, each for
// changes, at once (kdbsql inserting rows, and this process opening it over
// and over): the copy each writes under the table's locks comes out whole,
// every row is there, the table verifies sound, and its index file lost
// afterwards comes back with every index.
TEST(LostIndexFile, ProcessesOpeningAtOnceKeepOneSoundCopy) {
  Folder f;
  MakeTable(f);
  SetCopy(f, Copy::kNone);
  constexpr int kWriters = 3, kRows = 5;
  std::string command;
  for (int w = 0; w < kWriters; ++w) {
    std::string script;
    for (int r = 0; r < kRows; ++r) {
      const int id = 100 + w * 10 + r;
      script += "INSERT INTO t VALUES (" + std::to_string(id) + ", 'n" + std::to_string(id) + "', 'w');\n";
    }
    const std::string name = f.dir.File("w" + std::to_string(w) + ".sql");
    kdbtest::WriteWholeFile(name, std::vector<uint8_t>(script.begin(), script.end()));
    command += std::string(KDBSQL_PATH) + " '" + name + "' '" + f.dir.Path() + "' > '" + name + ".out' 2>&1 & ";
  }
  // The writers start together, in a shell of their own, while this
  // process opens the table for changes over and over.
  std::thread writers([&] { EXPECT_EQ(std::system((command + "wait").c_str()), 0); });
  {
    Engine s(f);
    for (int i = 0; i < 20; ++i) {
      TKDBCursor c(*s.db);
      c.SetTableName("t");
      try {
        c.OpenCursor();
        c.CloseCursor();
      } catch (const EKDBEngineError& e) {
        // Only a lock held a moment too long by another process may refuse it.
        EXPECT_TRUE(IsTableInUseCode(e.ErrorCode())) << e.what();
      }
    }
  }
  writers.join();
  for (int w = 0; w < kWriters; ++w) {
    const auto out = kdbtest::ReadWholeFile(f.dir.File("w" + std::to_string(w) + ".sql.out"));
    const std::string text(out.begin(), out.end());
    // A refused lock is what a busy table may answer; never damage.
    EXPECT_EQ(text.find("8965"), std::string::npos) << text;
    EXPECT_EQ(text.find("8961"), std::string::npos) << text;
    EXPECT_EQ(text.find("error"), std::string::npos) << text;
  }
  EXPECT_EQ(CountOf(f, "Id > 0"), 4 + kWriters * kRows);
  const Kept kept = KeptIn(f);
  EXPECT_TRUE(kept.Definitions);
  EXPECT_TRUE(kept.Text);
  const auto [status, text] = Sql(f, "VERIFY TABLE t");
  EXPECT_EQ(status, 0) << text;
  const int before = CountOf(f, "Id > 0");
  fs::remove(f.Idx());
  EXPECT_EQ(CountOf(f, "Id > 0"), before);
  EXPECT_EQ(CountOf(f, "Name = 'b'"), 1);
  EXPECT_EQ(Sql(f, "INSERT INTO t VALUES (9, 'a', 'y')").first, 1);
  EXPECT_EQ(CountOf(f, "TEXTSEARCH('the' IN Note)"), 2);
}

// Processes open a table whose index file was lost, at once: each either
// answers rightly or is refused for a moment, never answers from a file
// without its keys nor meets keys another built, and the table is whole
// afterwards.
TEST(LostIndexFile, ProcessesOpeningALostIndexFileAtOnceNeverAnswerWithoutKeys) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Folder f;
    MakeTable(f);
    fs::remove(f.Idx());
    const std::string script = f.dir.File("q.sql");
    const std::string query = "SELECT COUNT(*) FROM t WHERE Name = 'c';\n";
    kdbtest::WriteWholeFile(script, std::vector<uint8_t>(query.begin(), query.end()));
    std::string command;
    for (int p = 0; p < 4; ++p)
      command += std::string(KDBSQL_PATH) + " '" + script + "' '" + f.dir.Path() + "' > '" + f.dir.File("q" + std::to_string(p)) +
                 "' 2>&1 & ";
    ASSERT_EQ(std::system((command + "wait").c_str()), 0);
    for (int p = 0; p < 4; ++p) {
      const auto out = kdbtest::ReadWholeFile(f.dir.File("q" + std::to_string(p)));
      const std::string text(out.begin(), out.end());
      const bool answered = text.find("Count Of *\n1\n") != std::string::npos;
      EXPECT_TRUE(answered || text.find("error at line 1") != std::string::npos) << text;
      EXPECT_EQ(text.find("Count Of *\n0\n"), std::string::npos) << text;
      EXPECT_EQ(text.find("9729"), std::string::npos) << text;
    }
    ExpectWhole(f);
  }
}

// The index file damaged past reading, three times over: each repair sets
// it aside under a name of its own (the first ones kept, byte for byte) and
// makes the table whole again, whether by kdbrepair or REPAIR TABLE.
TEST(RepeatedRepair, ATableRepairsAnyNumberOfTimes) {
  for (const bool tool : {true, false}) {
    SCOPED_TRACE(tool ? "kdbrepair" : "REPAIR TABLE");
    Folder f;
    MakeTable(f);
    std::vector<std::vector<uint8_t>> damaged;
    for (int round = 1; round <= 3; ++round) {
      SCOPED_TRACE("repair " + std::to_string(round));
      auto idx = kdbtest::ReadWholeFile(f.Idx());
      idx[8] = 0;  // the version byte: the file cannot be read at all
      kdbtest::WriteWholeFile(f.Idx(), idx);
      damaged.push_back(idx);
      const auto [status, text] = tool ? RepairTool(f) : Sql(f, "REPAIR TABLE t");
      EXPECT_EQ(status, 0) << text;
      EXPECT_NE(text.find("setting it aside as"), std::string::npos) << text;
      ExpectWhole(f);
    }
    EXPECT_EQ(kdbtest::ReadWholeFile(f.Idx() + ".damaged"), damaged[0]);
    EXPECT_EQ(kdbtest::ReadWholeFile(f.Idx() + ".damaged.2"), damaged[1]);
    EXPECT_EQ(kdbtest::ReadWholeFile(f.Idx() + ".damaged.3"), damaged[2]);
  }
}

// One byte of the full-text settings page changed (the stop word "zz"
// made "zy"): a verification finds it against the checksummed copy the
// data file keeps, and the repair takes the copy's settings, never writes
// the damaged ones over it, and leaves text searches answering as before.
TEST(DamagedTextSettings, TheRepairTakesTheSoundCopy) {
  for (const bool tool : {true, false}) {
    SCOPED_TRACE(tool ? "kdbrepair" : "REPAIR TABLE");
    Folder f;
    MakeTable(f);
    auto idx = kdbtest::ReadWholeFile(f.Idx());
    const int32_t page = GetLEInt32(&idx[162 + 4 * 31]);
    ASSERT_GT(page, 0);
    const size_t at = kIndexFileHeaderSize + size_t(page - 1) * 4096;
    ASSERT_LE(at + 4096, idx.size());
    const std::string pageText(idx.begin() + std::ptrdiff_t(at), idx.begin() + std::ptrdiff_t(at + 4096));
    const size_t word = pageText.find("zz");
    ASSERT_NE(word, std::string::npos);
    idx[at + word + 1] = 'y';
    kdbtest::WriteWholeFile(f.Idx(), idx);
    const auto [verifyStatus, verifyText] = Sql(f, "VERIFY TABLE t");
    EXPECT_EQ(verifyStatus, 1) << verifyText;
    EXPECT_NE(verifyText.find("Full-text settings differ from the copy kept in the data file"), std::string::npos)
        << verifyText;
    const auto [status, text] = tool ? RepairTool(f) : Sql(f, "REPAIR TABLE t");
    EXPECT_NE(text.find("error fixed: the settings taken from the copy"), std::string::npos) << text;
    EXPECT_EQ(text.find("with losses"), std::string::npos) << text;
    EXPECT_EQ(KeptIn(f).Settings.StopWords, std::vector<std::string>{"zz"});
    const auto mended = kdbtest::ReadWholeFile(f.Idx());
    EXPECT_NE(std::string(mended.begin(), mended.end()).find("zz"), std::string::npos);
    ExpectWhole(f);
  }
}

// Three pages at the end of the index file that no tree, setting or free
// list reaches (the header counting them): VERIFY names them leaked, the
// repair builds the pages anew, and the table verifies clean after.
TEST(IndexHeaderPageCount, LeakedPagesAreFoundAndMended) {
  Folder f;
  MakeTable(f);
  auto idx = kdbtest::ReadWholeFile(f.Idx());
  idx.resize(idx.size() + 3 * 4096, 0);
  PutLEInt32(&idx[29], GetLEInt32(&idx[29]) + 3);
  kdbtest::WriteWholeFile(f.Idx(), idx);
  const auto [verifyStatus, verifyText] = Sql(f, "VERIFY TABLE t");
  EXPECT_EQ(verifyStatus, 1) << verifyText;
  EXPECT_NE(verifyText.find("damage: 3 index page(s) leaked"), std::string::npos) << verifyText;
  const auto [status, text] = RepairTool(f);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("3 index page(s) leaked: no index, full-text setting or free page list reaches them, error fixed"),
            std::string::npos)
      << text;
  ExpectWhole(f);
}

// The full-text index's root page zeroed: no open takes the table (a text
// search would answer nothing where LIKE finds rows), each names the
// repair, and the repair builds the words again.
TEST(LostIndexFile, AFullTextRootWithoutKeysIsNeverTakenAsSound) {
  Folder f;
  MakeTable(f);
  auto idx = kdbtest::ReadWholeFile(f.Idx());
  const int32_t root = GetLEInt32(&idx[34 + 4 * 31]);
  ASSERT_GT(root, 0);
  std::fill(idx.begin() + std::ptrdiff_t(kIndexFileHeaderSize + size_t(root - 1) * 4096),
            idx.begin() + std::ptrdiff_t(kIndexFileHeaderSize + size_t(root) * 4096), uint8_t(0));
  kdbtest::WriteWholeFile(f.Idx(), idx);
  for (const Open how : {Open::kPlain, Open::kReadOnly, Open::kSelect}) {
    SCOPED_TRACE(OpenName(how));
    const std::string error = OpenBy(f, how);
    EXPECT_NE(error.find("the full-text index's root page holds no key; the table was not opened: repair the table"),
              std::string::npos)
        << error;
  }
  const auto [status, text] = RepairTool(f);
  EXPECT_EQ(status, 0) << text;
  ExpectWhole(f);
}

// The index file copied back from two statements earlier (a record deleted
// and another added since: the key count is the same): no open takes it,
// each names the repair, VERIFY finds it, and the repair makes the keys
// agree with the records again (the record added found, its key held).
TEST(StaleIndexFile, AnIndexFileFromAnotherTimeIsRefusedAtOpen) {
  Folder f;
  MakeTable(f);
  const auto earlier = kdbtest::ReadWholeFile(f.Idx());
  ASSERT_EQ(Sql(f, "DELETE FROM t WHERE Id = 4").first, 0);
  ASSERT_EQ(Sql(f, "INSERT INTO t VALUES (5, 'e', 'an owl')").first, 0);
  kdbtest::WriteWholeFile(f.Idx(), earlier);
  for (const Open how : {Open::kPlain, Open::kReadOnly, Open::kSelect, Open::kInsert}) {
    SCOPED_TRACE(OpenName(how));
    const std::string error = OpenBy(f, how);
    EXPECT_NE(error.find("the index file does not belong to the data file as it stands"), std::string::npos) << error;
    EXPECT_NE(error.find("repair the table"), std::string::npos) << error;
  }
  const auto [verifyStatus, verifyText] = Sql(f, "VERIFY TABLE t");
  EXPECT_EQ(verifyStatus, 1) << verifyText;
  const auto [status, text] = RepairTool(f);
  EXPECT_EQ(status, 0) << text;
  EXPECT_EQ(CountOf(f, "Id = 5"), 1);
  EXPECT_EQ(CountOf(f, "Id > 0"), 4);
  EXPECT_EQ(Sql(f, "INSERT INTO t VALUES (5, 'x', 'y')").first, 1);
  EXPECT_EQ(Sql(f, "VERIFY TABLE t").first, 0);
}

// ---- workstations that find the index file lost at once -----------------------

int gStationWrites = 0;
int gStationKillAt = 0;
void CountStationWrite(const std::string&) {
  if (++gStationWrites == gStationKillAt) ::kill(::getpid(), SIGKILL);
}

// A workstation on the folder, keeping "t" open as the program does.
// Commands, one per line:
//   arm <k>      die right before the k-th write from now (0: never)
//   open         opens the table and keeps it: "ok" or "fail <code> <text>"
//   insert <id>  a row with that Id: "ok" or "fail <code>"
//   check        the table as this workstation sees it, under its read
//                lock: "ok <rows>" or "bad <what is wrong>"
void RunStation(const std::string& folder) {
  TKDBEngineManager engine;
  engine.Initialize("kdb.lck");
  auto session = std::make_unique<TKDBSessionManager>(engine);
  session->SetLockRetries(100);
  session->SetLockWait(20);
  TKDBDatabaseManager* db = session->OpenDatabase("shop", folder, false);
  std::unique_ptr<TKDBCursor> c;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream cmd(line);
    std::string verb;
    cmd >> verb;
    std::string answer = "ok";
    try {
      if (verb == "arm") {
        cmd >> gStationKillAt;
        gStationWrites = 0;
        SetDiskWriteHook(CountStationWrite);
      } else if (verb == "open") {
        c = std::make_unique<TKDBCursor>(*db);
        c->SetTableName("t");
        c->OpenCursor();
      } else if (verb == "insert") {
        int32_t id = 0;
        cmd >> id;
        std::vector<uint8_t> rec(size_t(c->RecordSize()));
        c->InitRecord(rec.data());
        uint8_t value[4];
        PutLEInt32(value, id);
        c->PutField(1, rec.data(), value);
        char name[11] = {};
        std::snprintf(name, sizeof name, "n%d", id);
        c->PutField(2, rec.data(), reinterpret_cast<const uint8_t*>(name));
        char note[41] = "a new row";
        c->PutField(3, rec.data(), reinterpret_cast<const uint8_t*>(note));
        c->AppendRecord(rec.data());
      } else if (verb == "check") {
        const kdbtest::TTableCheck check = kdbtest::CheckTable(*c);
        answer = check.Whole() ? "ok " + std::to_string(check.LiveRecords) : "bad " + check.Report();
        for (char& ch : answer)
          if (ch == '\n') ch = ' ';
      }
    } catch (const EKDBEngineError& e) {
      answer = "fail " + std::to_string(e.ErrorCode()) + " " + e.what();
      if (verb == "open") c.reset();
    } catch (const std::exception& e) {
      answer = std::string("fail 0 ") + e.what();
    }
    std::cout << answer << std::endl;
  }
  c.reset();
  session.reset();
}

struct StationDispatch {
  StationDispatch() {
    kdbtest::RunRoleIfStartedAs("--kdb-lost-index-station", RunStation);
  }
} stationDispatch;

// Workstations (2, 4 and 8 processes) open the table at one moment after
// its index file was lost, and keep it open: one of them makes the file
// again, keys and all, and the others open that file. In some rounds one
// of them is killed at a random write of its open. Every open of the sound
// table succeeds (but the killed one's), each workstation then adds a row
// and finds every live record under its keys and no count above its index
// walk, and the table afterwards is whole and verifies sound. Seeded from
// KDB_TEST_SEED (fixed by default), printed on failure.
TEST(LostIndexFile, WorkstationsHoldingTheTableOpenRebuildItOnce) {
  const char* seedText = std::getenv("KDB_TEST_SEED");
  const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 20261218u;
  SCOPED_TRACE("KDB_TEST_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  // A workstation killed is written to no more: its pipe says so, no signal.
  const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
  TKDBScopeExit pipeBack([&] { std::signal(SIGPIPE, oldPipe); });
  // The table with a few hundred rows, so that making its keys takes a while.
  Folder pristine;
  MakeTable(pristine);
  {
    std::string rows;
    for (int i = 0; i < 400; ++i)
      rows += "INSERT INTO t VALUES (" + std::to_string(1000 + i) + ", 'r" + std::to_string(i) + "', 'the row " +
              std::to_string(i) + "');\n";
    const auto [status, text] = Sql(pristine, rows.substr(0, rows.size() - 2), "rows.sql");
    ASSERT_EQ(status, 0) << text.substr(0, 400);
  }
  int rounds = 0, kills = 0, refused = 0, bad = 0;
  std::string findings;
  for (const int stations : {2, 4, 8}) {
    for (int round = 0; round < 6; ++round) {
      const bool killing = round % 2 == 1;
      ++rounds;
      Folder f;
      for (const auto& e : fs::directory_iterator(pristine.dir.Path()))
        if (e.path().extension() != ".txt" && e.path().extension() != ".sql")
          fs::copy_file(e.path(), fs::path(f.dir.Path()) / e.path().filename());
      fs::remove(f.Idx());
      std::vector<std::unique_ptr<kdbtest::ScriptedChild>> children;
      for (int p = 0; p < stations; ++p)
        children.push_back(std::make_unique<kdbtest::ScriptedChild>("--kdb-lost-index-station", f.dir.Path()));
      const int victim = killing ? int(random() % unsigned(stations)) : -1;
      if (killing) {
        ++kills;
        ASSERT_EQ(children[size_t(victim)]->Command("arm " + std::to_string(1 + random() % 40)), "ok");
      }
      const std::string where = std::to_string(stations) + " stations, round " + std::to_string(round) + ": ";
      for (auto& child : children) child->Send("open");
      std::vector<bool> open(size_t(stations), false);
      for (int p = 0; p < stations; ++p) {
        const std::string answer = children[size_t(p)]->Receive();
        open[size_t(p)] = answer == "ok";
        if (p == victim && answer == "broken") continue;
        if (!open[size_t(p)]) {
          ++refused;
          findings += where + "open refused: " + answer + "\n";
        }
      }
      for (int p = 0; p < stations; ++p) {
        if (!open[size_t(p)]) continue;
        const std::string inserted = children[size_t(p)]->Command("insert " + std::to_string(5000 + p));
        if (p == victim && inserted == "broken") continue;
        if (inserted != "ok") findings += where + "insert: " + inserted + "\n";
      }
      for (int p = 0; p < stations; ++p) {
        if (!open[size_t(p)]) continue;
        const std::string checked = children[size_t(p)]->Command("check");
        if (p == victim && checked == "broken") continue;
        if (checked.rfind("ok ", 0) != 0) {
          ++bad;
          findings += where + "check: " + checked + "\n";
        }
      }
      children.clear();
      Engine s(f);
      {
        TKDBCursor c(*s.db);
        c.SetTableName("t");
        const int code = kdbtest::EngineCodeOf([&] {
          c.OpenCursor();
          const kdbtest::TTableCheck check = kdbtest::CheckTable(c);
          if (!check.Whole()) {
            ++bad;
            findings += where + "afterwards: " + check.Report() + "\n";
          }
          c.CloseCursor();
        });
        if (code != 0) {
          ++refused;
          findings += where + "afterwards refused: " + std::to_string(code) + "\n";
        }
      }
      TKDBCursor verify(*s.db);
      verify.SetTableName("t");
      verify.SetExclusive(true);
      std::string log;
      verify.OnLog = [&](const std::string& line) { log += line + "\n"; };
      if (!verify.RepairTable(true, false, false, false, false, false)) findings += where + "verify: " + log + "\n";
      for (const auto& e : fs::directory_iterator(f.dir.Path()))
        if (e.path().filename().string().find(".~") != std::string::npos && !killing)
          findings += where + "work file left: " + e.path().filename().string() + "\n";
    }
  }
  std::cout << "[ figures  ] " << rounds << " rounds, " << kills << " with a kill, " << refused << " opens refused, "
            << bad << " checks failed\n";
  EXPECT_EQ(findings, "");
}

// An index header whose page count is above the pages the file holds (far
// above: the largest number; a little: three more): every open refuses the
// table naming the repair, a verification finds it, through the engine and
// kdbsql, the repair sets the count to the file's, and the table then
// takes rows as before.
TEST(IndexHeaderPageCount, ACountAboveTheFileIsFoundAndMended) {
  struct Case {
    const char* what;
    std::function<int32_t(int32_t)> count;  // from the file's pages
  };
  const std::vector<Case> cases = {{"far above", [](int32_t) { return INT32_MAX; }},
                                   {"a little above", [](int32_t pages) { return pages + 1 + 3; }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    MakeTable(f);
    auto idx = kdbtest::ReadWholeFile(f.Idx());
    const int32_t pages = int32_t((idx.size() - kIndexFileHeaderSize) / 4096);
    PutLEInt32(&idx[29], c.count(pages));
    kdbtest::WriteWholeFile(f.Idx(), idx);
    // Every open refuses the table, naming the repair, never "table full"
    // later on.
    for (const Open how : {Open::kPlain, Open::kReadOnly, Open::kInsert}) {
      SCOPED_TRACE(OpenName(how));
      const std::string error = OpenBy(f, how);
      EXPECT_NE(error.find("the index header counts " + std::to_string(int64_t(c.count(pages)) - 1) +
                           " page(s) and the index file holds " + std::to_string(pages) +
                           "; the table was not opened: repair the table"),
                std::string::npos)
          << error;
    }
    EXPECT_EQ(kdbtest::ReadWholeFile(f.Idx()), idx);
    {
      Engine s(f);
      TKDBCursor cursor(*s.db);
      cursor.SetTableName("t");
      cursor.SetExclusive(true);
      std::vector<std::string> log;
      cursor.OnLog = [&](const std::string& line) { log.push_back(line); };
      EXPECT_FALSE(cursor.RepairTable(true, false, true, true, false, false));
      bool found = false;
      for (const auto& line : log)
        found = found || line.rfind("Physical index page count of " + std::to_string(int64_t(c.count(pages)) - 1) +
                                        " not correct, the file holds " + std::to_string(pages),
                                    0) == 0;
      EXPECT_TRUE(found);
    }
    const auto [verifyStatus, verifyText] = Sql(f, "VERIFY TABLE t");
    EXPECT_EQ(verifyStatus, 1) << verifyText;
    EXPECT_NE(verifyText.find("damage: Physical index page count of"), std::string::npos) << verifyText;
    const auto [status, text] = RepairTool(f);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("not correct, the file holds " + std::to_string(pages) + ", error fixed"), std::string::npos) << text;
    const auto mended = kdbtest::ReadWholeFile(f.Idx());
    EXPECT_EQ(int64_t(GetLEInt32(&mended[29])) - 1, int64_t((mended.size() - kIndexFileHeaderSize) / 4096));
    std::string inserts;
    for (int i = 0; i < 60; ++i) inserts += "INSERT INTO t VALUES (" + std::to_string(100 + i) + ", 'r" + std::to_string(i) + "', 'x');\n";
    const auto [insertStatus, insertText] = Sql(f, inserts.substr(0, inserts.size() - 2), "many.sql");
    EXPECT_EQ(insertStatus, 0) << insertText.substr(0, 400);
    ExpectWhole(f, 64);
  }
}

}  // namespace lost_index_test
