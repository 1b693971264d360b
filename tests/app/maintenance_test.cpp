// The maintenance work on real data folders: backups into a temporary
// folder standing for a removable drive and read back as tables, a restore
// that brings a damaged table back whole and leaves the live tables alone
// when it cannot finish, the purge's rules, a purge killed part-way (a real
// child process that dies by SIGKILL) leaving the data as it was, and the
// SQL console's statement log and export paths.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "app/maintenance.h"
#include "app/schema.h"
#include "engine/dataset/kdb_query.h"
#include "engine/storage/kdb_file.h"
#include "tests/app/support/shop_data.h"
#include "tests/app/support/table_values.h"
#include "tests/support/kdb_test_support.h"

namespace fs = std::filesystem;
using apptest::Rows;

namespace {

// The cutoff sits right beside the fixture's dates: rows of 2024-04-25 fall to the purge and rows
// of 2024-04-26, the cutoff day itself, stay. Moving it by a day changes the expected rows of
// nearly every purge check.
const double kCutoff = kdb::EncodeDate(2024, 4, 26);

int Count(apptest::ShopData& data, const std::string& table) {
  return app::CountRecordsIn(data.Database(), data.Folder(), table);
}

std::vector<std::string> Column(apptest::ShopData& data, const std::string& table, const std::string& field) {
  return apptest::ColumnValues(data, table, field);
}

// Overwrites bytes in place. Opening for both reading and writing keeps the file's content, where
// writing alone would truncate it, so the size stays the same as long as `from + length` lies
// within the file.
void Scribble(const std::string& file, std::size_t from, std::size_t length) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(from));
  for (std::size_t i = 0; i < length; ++i) f.put(char(0xA5));
}

std::string FileOf(const std::string& folder, const std::string& table) { return folder + "/" + table + ".dat"; }

// Each test gets a new instance, so a fresh shop folder and a fresh drive. A test makes its own
// target folder, backs up into it, changes or damages live tables or copies, then restores. Row
// counts tell which version of a table is in place: `pat` starts with 3 rows, `PriceL` with 2,
// `PriceT` and `ReportFile` with 1.
class Backups : public ::testing::Test {
 protected:
  void SetUp() override {
    data.With("pat", {{{"Num", "1001"}, {"LastNames", "Rivera"}},
                      {{"Num", "1002"}, {"LastNames", "Soto"}},
                      {{"Num", "1003"}, {"LastNames", "Vega"}}})
        .With("PriceT", {{{"Num", "1"}, {"Title", "Camisas"}}})
        .With("PriceL", {{{"Num", "1"}, {"MenuPosition", "1"}}, {{"Num", "1"}, {"MenuPosition", "2"}}})
        .With("ReportFile", {{{"RepName", "Recibo"}}});
    // A scratch table whose name holds "00" is never backed up.
    data.Table("pat").CopyTable(data.Folder(), "pat00", true);
  }
  std::string Drive() const { return drive.Path(); }
  kdbtest::TempDir drive;  // stands for the removable drive's mount point
  apptest::ShopData data;
};

TEST_F(Backups, EachCopyIsWrittenIntoTheWeekdayFolderAndReadsBackAsATable) {
  app::MakeWeekdayFolders(Drive());
  for (int d = 1; d <= 7; ++d) EXPECT_TRUE(fs::is_directory(Drive() + "/" + app::WeekdayFolderName(d)));
  // 16 December 2026 is a Wednesday, which pins the date-to-folder path as a whole: the date gives
  // a day number and the number gives an English folder name.
  const std::string target = Drive() + "/" + app::WeekdayFolderName(app::WeekdayOf(kdb::EncodeDate(2026, 12, 16)));
  EXPECT_EQ(target, Drive() + "/Wednesday");
  std::vector<std::string> shown;
  // The callback is told of each table as it is copied. The test keeps the source names and later
  // compares only their number with the list returned.
  const auto copied = app::BackupTables(data.Database(), target, {},
                                        [&](const std::string& from, const std::string&) { shown.push_back(from); });
  // The order is alphabetical without regard to case: a plain byte comparison would put the
  // lower-case `pat` last.
  EXPECT_EQ(copied, (std::vector<std::string>{"pat", "PriceL", "PriceT", "ReportFile"}));
  EXPECT_EQ(shown.size(), copied.size());
  for (const auto& [table, rows] : std::map<std::string, int>{{"pat", 3}, {"PriceL", 2}, {"PriceT", 1}, {"ReportFile", 1}})
    EXPECT_EQ(app::CountRecordsIn(data.Database(), target, table), rows) << table;
  EXPECT_FALSE(fs::exists(FileOf(target, "pat00")));
}

TEST_F(Backups, FiltersChooseTheTables) {
  // Each row gives a table name, whether only price tables are wanted, and the expected answers
  // for backup and for restore. The two filters differ on purpose: `pat00` is refused by a backup
  // but taken by a restore, while `ReportFile` and `REPORTF2` are backed up but not restored.
  // `pricet` and `PRICE00` show that the price test ignores case.
  struct Case {
    std::string table;
    bool pricesOnly, backup, restore;
  } cases[] = {{"pat", false, true, true},          {"pat", true, false, false},
               {"PriceL", true, true, true},        {"pricet", true, true, true},
               {"pat00", false, false, true},       {"ReportFile", false, true, false},
               {"REPORTF2", false, true, false},    {"PRICE00", true, false, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(app::BackupTakes(c.table, c.pricesOnly), c.backup) << c.table << " " << c.pricesOnly;
    EXPECT_EQ(app::RestoreTakes(c.table, c.pricesOnly), c.restore) << c.table << " " << c.pricesOnly;
  }
  const std::string target = Drive() + "/Friday";
  fs::create_directories(target);
  EXPECT_EQ(app::BackupTables(data.Database(), target, {true, false, 0}), (std::vector<std::string>{"PriceL", "PriceT"}));
}

TEST_F(Backups, OnlyRecentlyChangedTablesWhenAsked) {
  const std::string target = Drive() + "/Monday";
  fs::create_directories(target);
  const double changed = data.Table("pat").LastUpdated();
  // The limit is tried from both sides, counted from the table's own update stamp rather than the
  // real clock: 31 days after the change nothing is copied, 29 days after it all four tables are.
  // The fixture makes the tables together, so the stamp of `pat` serves for the others too.
  app::BackupOptions recent{false, true, changed + 31};
  EXPECT_TRUE(app::BackupTables(data.Database(), target, recent).empty());
  recent.today = changed + 29;
  EXPECT_EQ(app::BackupTables(data.Database(), target, recent).size(), 4u);
}

TEST_F(Backups, ARestoreBringsADamagedTableBackWhole) {
  const std::string target = Drive() + "/Tuesday";
  fs::create_directories(target);
  app::BackupTables(data.Database(), target, {});
  // The live client table is damaged: its records scribbled over.
  const std::string live = FileOf(data.Folder(), "pat");
  // Overwrites 150 bytes starting 200 before the end, so the last 50 stay intact. The file must
  // hold at least 200 bytes, or the unsigned subtraction wraps round to a huge offset.
  Scribble(live, fs::file_size(live) - 200, 150);
  EXPECT_FALSE(data.Table("pat").VerifyTable());

  // The three names take three different ways out: `pat` is restored, `Tag` has no copy in the
  // backup and is reported missing, and `ReportFile` has a copy but is skipped by the restore
  // filter, so it appears in neither list.
  const auto r = app::RestoreTables(data.Database(), target, {"pat", "ReportFile", "Tag"}, false);
  EXPECT_EQ(r.restored, std::vector<std::string>{"pat"});
  EXPECT_EQ(r.missing, std::vector<std::string>{"Tag"});
  EXPECT_TRUE(data.Table("pat").VerifyTable());
  EXPECT_EQ(Column(data, "pat", "LastNames"), (std::vector<std::string>{"Rivera", "Soto", "Vega"}));
  // No staging folder is left behind.
  for (const auto& e : fs::directory_iterator(data.Folder())) EXPECT_FALSE(e.is_directory()) << e.path();
}

TEST_F(Backups, ADamagedBackupCopyLeavesEveryLiveTableAsItWas) {
  const std::string target = Drive() + "/Thursday";
  fs::create_directories(target);
  app::BackupTables(data.Database(), target, {});
  {
    // A fourth client added after the backup makes the live table differ from its copy: 4 rows
    // mean the live table was kept, 3 would mean the copy took its place.
    kdb::TKDBTable& t = data.Open("pat");
    apptest::ShopData::Append(t, {{"Num", "1004"}, {"LastNames", "Ortiz"}});
    t.Close();
  }
  const std::string copy = FileOf(target, "PriceT");
  // Only the second table named is damaged. The copy of `pat` is good and comes first in the list,
  // so its count staying at 4 shows that one bad copy holds back the good ones as well.
  Scribble(copy, fs::file_size(copy) - 100, 80);

  EXPECT_ANY_THROW(app::RestoreTables(data.Database(), target, {"pat", "PriceT"}, false));
  EXPECT_EQ(Count(data, "pat"), 4);
  EXPECT_EQ(Column(data, "PriceT", "Title"), std::vector<std::string>{"Camisas"});
  EXPECT_TRUE(data.Table("PriceT").VerifyTable());
}

TEST_F(Backups, ATableInUseStopsTheRestoreAndPutsBackTheTablesAlreadyReplaced) {
  const std::string target = Drive() + "/Saturday";
  fs::create_directories(target);
  app::BackupTables(data.Database(), target, {});
  {
    kdb::TKDBTable& t = data.Open("pat");
    apptest::ShopData::Append(t, {{"Num", "1004"}, {"LastNames", "Ortiz"}});
    t.Close();
  }
  // Left open across the restore on purpose, unlike `pat` above, which is closed so that it can be
  // replaced. The added row takes `PriceT` from 1 to 2, so a restored copy would show in the
  // count.
  kdb::TKDBTable& priceT = data.Open("PriceT");
  apptest::ShopData::Append(priceT, {{"Num", "2"}, {"Title", "Pantalon"}});
  // PriceT stays open: it cannot be replaced; pat, done before it, goes back.
  EXPECT_ANY_THROW(app::RestoreTables(data.Database(), target, {"pat", "PriceT"}, false));
  priceT.Close();
  EXPECT_EQ(Count(data, "pat"), 4);
  EXPECT_EQ(Count(data, "PriceT"), 2);
}

TEST_F(Backups, PricesOnlyRestoresPriceTablesAndNeverTheTemplates) {
  const std::string target = Drive() + "/Sunday";
  fs::create_directories(target);
  app::BackupTables(data.Database(), target, {});
  {
    kdb::TKDBTable& t = data.Open("pat");
    apptest::ShopData::Append(t, {{"Num", "1004"}});
    t.Close();
  }
  {
    kdb::TKDBTable& t = data.Open("PriceL");
    apptest::ShopData::Append(t, {{"Num", "2"}, {"MenuPosition", "1"}});
    t.Close();
  }
  {
    kdb::TKDBTable& t = data.Open("ReportFile");
    apptest::ShopData::Append(t, {{"RepName", "Etiqueta"}});
    t.Close();
  }
  // All three tables gained a row since the backup. Only `PriceL` goes back, from 3 rows to 2;
  // `pat` keeps 4 and `ReportFile` keeps 2.
  const auto r = app::RestoreTables(data.Database(), target, {"pat", "PriceL", "ReportFile"}, true);
  EXPECT_EQ(r.restored, std::vector<std::string>{"PriceL"});
  EXPECT_EQ(Count(data, "PriceL"), 2);
  EXPECT_EQ(Count(data, "pat"), 4);
  EXPECT_EQ(Count(data, "ReportFile"), 2);
  // Without the prices-only limit `ReportFile` is still not restored, so its exclusion does not
  // depend on that flag.
  EXPECT_EQ(app::RestoreTables(data.Database(), target, {"ReportFile"}, false).restored.size(), 0u);
}

// ---- repair ----

// A repair that stopped is told in the screen's language: the engine's own
// stop line is English and only the error it quotes is kept in the Spanish
// text (message boxes put engine errors into Spanish themselves).
TEST(RepairTexts, AStoppedRepairIsToldInTheScreensLanguage) {
  // `why` is the part of `stopped` that must survive into the Spanish text. The last case does not
  // have the engine's usual sentence round it, so the whole message is the reason.
  struct Case {
    const char* stopped;
    bool partRepaired;
    const char* why;
  };
  const Case cases[] = {
      {"Unexpected error 'Data file cut short' during repair of table Oper, repair stopped and table left as it was",
       false, "Data file cut short"},
      {"Unexpected error 'Data file cut short' during repair of table Oper, repair stopped and table left "
       "part-repaired",
       true, "Data file cut short"},
      {"the index file is missing", false, "the index file is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopped);
    app::RepairOutcome o;
    o.stopped = c.stopped;
    o.leftPartRepaired = c.partRepaired;
    const std::string es = app::RepairOutcomeText("Oper", o, false);
    // `rfind` with position 0 can match only at the very start, so this asks whether the text
    // begins with the phrase.
    EXPECT_EQ(es.rfind("La tabla Oper no se pudo reparar", 0), 0u) << es;
    // The full stop right after the reason matters: it proves that nothing of the engine's English
    // sentence trails behind the quoted error.
    EXPECT_NE(es.find(std::string("se detuvo por un error inesperado: ") + c.why + "."), std::string::npos) << es;
    for (const char* english : {"Unexpected error", "during repair", "repair stopped", "table left"})
      EXPECT_EQ(es.find(english), std::string::npos) << es;
    // Compares two truths, so it fails both ways: when the phrase is absent though the table was
    // left alone, and when it is present though the table was part-repaired.
    EXPECT_EQ(es.find("quedaron como estaban") != std::string::npos, !c.partRepaired) << es;
    EXPECT_NE(app::RepairOutcomeText("Oper", o, true).find(c.stopped), std::string::npos) << "English keeps it whole";
  }
}

// ---- purge ----

// Tickets 10 (old, picked up), 11 (old, still open: saved, so in the
// history too), 12 (recent); clients 1 (old, nothing owed), 2 (old, owes),
// 3 (old, ticket 11 open), 4 (recent).
void PurgeFixture(apptest::ShopData& data) {
  data.With("hist", {{{"Num", "10"}, {"Date", "2024-01-10"}, {"Pat", "1"}},
                     {{"Num", "11"}, {"Date", "2024-02-01"}, {"Pat", "3"}},
                     {{"Num", "12"}, {"Date", "2024-04-26"}, {"Pat", "4"}}})
      .With("histl", {{{"Num", "10"}}, {{"Num", "11"}}, {{"Num", "12"}}, {{"Num", "12"}}})
      .With("inv", {{{"Num", "11"}, {"Date", "2024-02-01"}, {"Pat", "3"}}, {{"Num", "13"}, {"Date", "2024-05-01"}, {"Pat", "4"}}})
      .With("invl", {{{"Num", "11"}}, {{"Num", "13"}}, {{"Num", "99"}}})
      .With("pat", {{{"Num", "1"}, {"LastTrans", "2023-01-01"}, {"Balance", "0"}},
                    {{"Num", "2"}, {"LastTrans", "2023-01-01"}, {"Balance", "12.5"}},
                    {{"Num", "3"}, {"LastTrans", "2023-01-01"}, {"Balance", "0"}},
                    {{"Num", "4"}, {"LastTrans", "2024-05-01"}, {"Balance", "0"}}})
      .With("trans", {{{"InvNum", "10"}, {"Date", "2024-04-25"}}, {{"InvNum", "12"}, {"Date", "2024-04-26"}}})
      .With("day", {{{"Date", "2024-04-25"}}, {{"Date", "2024-04-26"}}})
      .With("PressPcs", {{{"Date", "2024-04-25"}}, {{"Date", "2024-04-27"}}})
      .With("Log", {{{"Date", "2024-04-01"}}, {{"Date", "2024-04-26"}}});
}

const std::set<app::PurgeItem> kEverything = {app::PurgeItem::History, app::PurgeItem::Payments,
                                              app::PurgeItem::Days,    app::PurgeItem::OpenTickets,
                                              app::PurgeItem::Clients, app::PurgeItem::PressedPieces,
                                              app::PurgeItem::AuditLog};

// Row counts by table, compared as a whole map before and after a purge. They show rows gained or
// lost, not changed values. `skip` leaves out a table that a test has replaced with another
// layout.
std::map<std::string, int> Counts(apptest::ShopData& data, const std::string& skip = {}) {
  std::map<std::string, int> c;
  for (const char* t : {"hist", "histl", "inv", "invl", "pat", "trans", "day", "PressPcs", "Log"})
    if (t != skip) c[t] = Count(data, t);
  return c;
}

TEST(Purge, KeepsTheDateOpenTicketLinesAndClientsWhoOweOrHaveTickets) {
  apptest::ShopData data;
  PurgeFixture(data);
  // Month and day carry no leading zero, and the quotes are part of the literal.
  EXPECT_EQ(app::PurgeDateLiteral(kCutoff), "'2024-4-26'");
  // The calls build on each other in one folder. History alone removes ticket 10 and its line;
  // ticket 12 is dated on the cutoff and stays with both its lines.
  app::PurgeData(data.Database(), kCutoff, {app::PurgeItem::History});
  // Ticket 11 is still open: its history row and line stay, old as they are.
  EXPECT_EQ(Column(data, "hist", "Num"), (std::vector<std::string>{"11", "12"}));
  EXPECT_EQ(Column(data, "histl", "Num"), (std::vector<std::string>{"11", "12", "12"}));

  // Only client 1 goes. Client 2 is kept by the balance of 12.50, client 3 by ticket 11 and client
  // 4 by the recent last transaction.
  app::PurgeData(data.Database(), kCutoff, {app::PurgeItem::Clients});
  EXPECT_EQ(Column(data, "pat", "Num"), (std::vector<std::string>{"2", "3", "4"}));

  app::PurgeData(data.Database(), kCutoff, kEverything);
  EXPECT_EQ(Column(data, "inv", "Num"), std::vector<std::string>{"13"});
  EXPECT_EQ(Column(data, "invl", "Num"), std::vector<std::string>{"13"});
  EXPECT_EQ(Column(data, "trans", "InvNum"), std::vector<std::string>{"12"});
  for (const char* t : {"day", "PressPcs", "Log"}) EXPECT_EQ(Count(data, t), 1) << t;
}

TEST(Purge, AFailingStatementLeavesEveryTableAsItWas) {
  apptest::ShopData data;
  PurgeFixture(data);
  // A log without a date: its delete, the last one, fails after the others ran.
  fs::remove(FileOf(data.Folder(), "Log"));
  fs::remove(data.Folder() + "/Log.idx");
  // Borrows the layout of `Shift` under the name `Log`, so the table exists and opens but lacks
  // the column that the purge's condition names. Both old files are removed first so that the new
  // table starts from nothing.
  app::TableSpec odd = app::TableOf("Shift");
  odd.name = "Log";
  app::CreateTableFrom(odd, data.Table("Log"));
  // Taken after `Log` was swapped, so the comparison covers only what the purge itself could have
  // changed.
  const auto before = Counts(data, "Log");
  EXPECT_ANY_THROW(app::PurgeData(data.Database(), kCutoff, kEverything));
  EXPECT_EQ(Counts(data, "Log"), before);
}

// The child: "FOLDER" first, then "purge N": purges everything, dying by
// SIGKILL right before its N-th disk write; answers "ok WRITES" when it got
// through.
int gWrites = 0, gKillAt = 0;
// Called before each disk write, so dying at write N leaves exactly N-1 writes done. SIGKILL
// cannot be caught: no destructor, rollback or flush runs in the process.
void CountWrite(const std::string&) {
  if (++gWrites == gKillAt) ::kill(::getpid(), SIGKILL);
}

// Speaks a line protocol with the parent test over standard input and output, and ends when the
// parent closes the input. Each answer uses `std::endl` because the parent waits for it and a
// buffered line would leave both sides waiting.
void RunPurger() {
  std::string folder, line;
  std::getline(std::cin, folder);
  std::cout << "ready" << std::endl;
  while (std::getline(std::cin, line)) {
    std::istringstream cmd(line);
    std::string verb;
    cmd >> verb >> gKillAt;
    std::string answer;
    try {
      apptest::ShopData data(folder);
      // The count is reset and the hook set only once the folder is open, and the hook is taken
      // off right after the purge, so writes made while opening or closing do not shift the
      // numbering that the parent relies on.
      gWrites = 0;
      kdb::SetDiskWriteHook(CountWrite);
      app::PurgeData(data.Database(), kCutoff, kEverything);
      kdb::SetDiskWriteHook(nullptr);
      answer = "ok " + std::to_string(gWrites);
    } catch (const std::exception& e) {
      answer = std::string("error ") + e.what();
    }
    std::cout << answer << std::endl;
  }
}

// The test framework runs an environment's `SetUp` before the first test, so the child does its
// work here and leaves without running any test itself.
class PurgerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RunPurger();
    // Needed because `_exit` skips the usual flushing of streams.
    std::cout.flush();
    ::_exit(0);
  }
};

// The constructor of this global object runs before `main`, early enough to register the
// environment before the tests start. The test program thus serves as its own child, switched by
// one argument. The framework takes ownership of the environment, so nothing deletes it here.
struct PurgerDispatch {
  PurgerDispatch() {
    if (kdbtest::StartedAs("--kalvo-purger")) ::testing::AddGlobalTestEnvironment(new PurgerEnvironment);
  }
} purgerDispatch;

// Works in two stages. A full purge on a spare copy tells how many writes there are and what a
// finished purge looks like; then a new child is killed at several points of that range on the
// real folder, and the counts must equal those from before each time.
TEST(Purge, APurgeKilledPartWayLeavesTheDataAsItWas) {
  kdbtest::TempDir root;
  const std::string folder = root.Path() + "/data", spare = root.Path() + "/spare";
  std::map<std::string, int> before, purged;
  fs::create_directories(folder);
  {
    apptest::ShopData data(folder);
    PurgeFixture(data);
    before = Counts(data);
  }
  // Copied only after the block above has closed the folder, so the spare starts from the finished
  // files.
  fs::copy(folder, spare);
  // How many writes a whole purge makes, and what it leaves.
  int writes = 0;
  {
    kdbtest::ScriptedChild child("--kalvo-purger");
    kdbtest::WaitReady(child, spare);
    // The answer is "ok" and the number of writes, so exactly one number is expected; an "error"
    // answer without a number stops the test here.
    const std::vector<int> n = kdbtest::NumbersOf(child.Command("purge 0"));
    ASSERT_EQ(n.size(), 1u);
    writes = n[0];
    apptest::ShopData data(spare);
    purged = Counts(data);
  }
  // With more than 4 writes every kill point below is at least 1. With fewer, `writes / 4` could
  // be 0, which never kills. For 40 writes the points are 1, 10, 20, 30 and 40.
  ASSERT_GT(writes, 4);
  // If the purge removed nothing, the comparisons below would hold whatever a killed purge did.
  ASSERT_NE(purged, before);
  // The last point dies with just one write outstanding, and even then the old data must come
  // back. All rounds share one folder, so each also starts from what the previous kill left
  // behind.
  for (int killAt : {1, writes / 4, writes / 2, 3 * writes / 4, writes}) {
    {
      kdbtest::ScriptedChild child("--kalvo-purger");
      kdbtest::WaitReady(child, folder);
      // "broken" is what the parent gets when the child dies without answering. An "ok" here would
      // mean that the kill point was never reached.
      EXPECT_EQ(child.Command("purge " + std::to_string(killAt)), "broken") << "write " << killAt;
    }
    apptest::ShopData data(folder);
    EXPECT_EQ(Counts(data), before) << "killed before write " << killAt << " of " << writes;
    for (const char* t : {"hist", "histl", "inv", "invl", "pat"}) EXPECT_TRUE(data.Table(t).VerifyTable()) << t;
  }
}

// ---- SQL console ----

TEST(SqlConsole, StatementsSplitAtSemicolonsOutsideQuotes) {
  // The quoted semicolon stays inside its statement, the line break and outer spaces are trimmed,
  // and the empty pieces between the last semicolons are dropped.
  EXPECT_EQ(app::SplitStatements(" update pat set Notes = 'a;b' ;\r\n select * from pat ; ;"),
            (std::vector<std::string>{"update pat set Notes = 'a;b'", "select * from pat"}));
  EXPECT_TRUE(app::SplitStatements(" \r\n ").empty());
}

TEST(SqlConsole, ExportsStayInTheExportFolder) {
  // An empty `path` means the name is refused. Folders are cut off at either kind of slash and
  // only the last part is placed under the export folder, so "/home/ana/rep.csv" becomes
  // "/x/rep.csv". What remains must end in .csv with something before it and hold no semicolon:
  // "../rep", ".csv" and "rep;rm.csv" all fail.
  struct Case {
    std::string typed, path;
  } cases[] = {{"rep.csv", "/x/rep.csv"},           {"/home/ana/rep.csv", "/x/rep.csv"},
               {"..\\..\\etc\\passwd.csv", "/x/passwd.csv"}, {"../rep", ""},
               {"rep;rm.csv", ""},                  {"", ""},
               {".csv", ""}};
  for (const Case& c : cases) EXPECT_EQ(app::ExportPathIn("/x", c.typed), c.path) << c.typed;
}

TEST(SqlConsole, AnOlderLogGainsTheDetailColumnAndKeepsItsRows) {
  apptest::ShopData data;
  kdb::TKDBTable& log = data.Table("Log");
  app::TableSpec old = app::TableOf("Log");
  // Drops the catalogue's last field, the detail column, to get the layout of an older log.
  old.fields.pop_back();
  app::CreateTableFrom(old, log);
  kdb::TKDBTable& open = data.Open("Log");
  apptest::ShopData::Append(open, {{"Oper", "AB"}, {"LogCode", "D"}});
  open.Close();
  app::EnsureLogDetail(data.Database());
  app::EnsureLogDetail(data.Database());  // a second time changes nothing
  // The operator "ANA" is read back below as "AN", cut to two characters, and the statement is
  // logged under the code Q. The older row keeps its values and has an empty detail.
  app::LogStatement(data.Database(), "ANA", 3, "delete from Log", kdb::EncodeDate(2026, 12, 15), 0.5);
  EXPECT_EQ(Column(data, "Log", "Oper"), (std::vector<std::string>{"AB", "AN"}));
  EXPECT_EQ(Column(data, "Log", "LogCode"), (std::vector<std::string>{"D", "Q"}));
  EXPECT_EQ(Column(data, "Log", "Detail"), (std::vector<std::string>{"", "delete from Log"}));
}

}  // namespace

namespace {

// ---- rebuild ----

TEST(Rebuild, CountsTheRowsItWouldDropBeforeDroppingThem) {
  // Each row tries one edge of the rebuild's condition. Number 1 has the same date and count as
  // number 10 yet is dropped, so the ticket number decides there; counts of 0 and 99999 are
  // accepted and -1 is not.
  apptest::ShopData data;
  data.With("hist", {{{"Num", "10"}, {"Date", "2024-01-10"}, {"Toti", "3"}},
                     {{"Num", "1"}, {"Date", "2024-01-10"}, {"Toti", "3"}},
                     {{"Num", "12"}, {"Date", "2024-01-10"}, {"Toti", "-1"}},
                     {{"Num", "13"}, {"Date", "2024-01-10"}, {"Toti", "0"}},
                     {{"Num", "14"}, {"Date", "2024-01-10"}, {"Toti", "99999"}}});
  {
    // A ticket without a piece count.
    kdb::TKDBTable& hist = data.Open("hist");
    hist.Append();
    hist.FieldByName("Num").SetAsInteger(15);
    // Clearing leaves the count null, which is not the same as 0: ticket 13 with a count of 0 is
    // kept, while this one is dropped.
    hist.FieldByName("Toti").Clear();
    hist.Post();
    hist.Close();
  }
  const app::RebuildEntry& e = app::RebuildEntries()[0];
  // The test relies on the history table being the first entry, so a reordered list stops here
  // instead of giving puzzling counts further down.
  ASSERT_EQ(e.table, "Hist");
  // The three are tickets 1, 12 and 15. The rebuild must report the same number, and a count
  // afterwards must find none left.
  EXPECT_EQ(app::CountRebuildDrops(data.Database(), e), 3);
  EXPECT_EQ(Count(data, "hist"), 6) << "counting changes nothing";
  EXPECT_EQ(app::RebuildTable(data.Database(), e), 3);
  EXPECT_EQ(Column(data, "hist", "Num"), (std::vector<std::string>{"10", "13", "14"}));
  EXPECT_TRUE(data.Table("hist").VerifyTable());
  EXPECT_EQ(app::CountRebuildDrops(data.Database(), e), 0);
}

TEST(Rebuild, EveryEntryNamesATableOfTheCatalogueAndParses) {
  apptest::ShopData data;
  for (const app::RebuildEntry& e : app::RebuildEntries()) {
    // Makes the entry's table with no rows. The count is then bound to be 0, but reaching it means
    // the entry's condition was parsed against the real columns, so a misspelt field shows up
    // here.
    data.With(app::TableOf(e.table).name);
    EXPECT_EQ(app::CountRebuildDrops(data.Database(), e), 0) << e.table;
  }
}

}  // namespace
