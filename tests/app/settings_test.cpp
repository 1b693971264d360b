// The workstation's settings: where "Kalvo.ini" is taken from and in which
// order, what each key gives when missing, the workstation labels, the
// language, "IvuConf.ini", the mail account of the configured data folder,
// and the system seams behind them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/system_seams.h"
#include "tests/app/support/fake_system.h"
#include "tests/app/support/shop_data.h"

namespace {

namespace fs = std::filesystem;

using apptest::FakeSystem;
using apptest::WriteFile;

// Makes a fresh store and fills it through FormCreate on each call, so a test that has just
// rewritten an INI file sees its new text and nothing from an earlier read.
app::TVariablesStore Store(const app::SystemSeams& sys) {
  app::TVariablesStore s;
  s.FormCreate(sys);
  return s;
}

TEST(WorkstationLabels, TheNumberIsKeptAsWrittenAndReducedToOneToTen) {
  // The second label of a whole number is ((n - 1) mod 10) + 1: 13 gives 3, 20 gives 1 and 10
  // stays 10. "0" is kept as the first label but gives 1 as the second. An empty text gives 1 for
  // both, and a text with a letter or a sign, such as "12a" or "-3", passes through unchanged.
  struct Case {
    const char* wsid;
    const char* lab;
    const char* lab2;
  } cases[] = {
      {"12", "12", "2"}, {"20", "20", "1"}, {"10", "10", "10"}, {"13", "13", "3"},  {"0", "0", "1"},
      {"", "1", "1"},    {"A", "A", "A"},   {"7", "7", "7"},    {"100", "100", "1"}, {"35", "35", "5"},
      {"1", "1", "1"},   {"12a", "12a", "12a"}, {"-3", "-3", "-3"},
  };
  for (const Case& c : cases) {
    const app::WorkstationLabels w = app::WorkstationLabelsOf(c.wsid);
    EXPECT_EQ(w.WSIDLab, c.lab) << "\"" << c.wsid << "\"";
    EXPECT_EQ(w.WSIDLab2, c.lab2) << "\"" << c.wsid << "\"";
  }
  // And through the INI file, key missing, section and key in any case.
  FakeSystem sys;
  EXPECT_EQ(Store(sys).WSIDLab, "1");
  EXPECT_EQ(Store(sys).WSIDLab2, "1");
  // The section and key are in lower case and the lines end in CR LF; the expected "12" also shows
  // that the carriage return does not end up in the value.
  WriteFile(sys.ProgramIni(), "[wsid]\r\nwsid=12\r\n");
  EXPECT_EQ(Store(sys).WSIDLab, "12");
  EXPECT_EQ(Store(sys).WSIDLab2, "2");
}

TEST(Language, TwoOrMoreCharactersMeanEnglish) {
  // Only the length decides, not the language named: "GR" counts as English, while the single
  // letter "E" does not.
  struct Case {
    const char* lang;
    bool english;
  } cases[] = {{"ENU", true}, {"EN", true}, {"GR", true}, {"enu", true}, {"", false}, {"E", false}};
  for (const Case& c : cases) EXPECT_EQ(app::IsEnglishLanguage(c.lang), c.english) << c.lang;
  FakeSystem sys;
  EXPECT_FALSE(app::ReadStartupSettings(sys).English);
  WriteFile(sys.ProgramIni(), "[LANG]\nlang=ENU\n");
  const app::StartupSettings s = app::ReadStartupSettings(sys);
  EXPECT_TRUE(s.English);
  EXPECT_EQ(s.deflang, "ENU");
}

TEST(IniPlaces, CommonBeatsTemporaryBeatsProgramAndTheStoreNeverReadsTheTemporaryCopy) {
  FakeSystem sys;
  WriteFile(sys.ProgramIni(), "[MyDirs]\nDataDir=/a\n[Printers]\nInvoice=PA\n[WSID]\nWSId=4\n");
  EXPECT_EQ(app::ReadStartupSettings(sys).DataDir, "/a");

  // Every key here differs from the program's copy, so each value read below tells which of the
  // two files it came from.
  WriteFile(sys.TempIni(), "[MyDirs]\nDataDir=/b\n[Printers]\nInvoice=PB\n[Lang]\nLang=ENU\n[WSID]\nWSId=6\n");
  app::StartupSettings s = app::ReadStartupSettings(sys);
  EXPECT_EQ(s.IniPath, sys.TempIni());
  EXPECT_EQ(s.DataDir, "/b");
  EXPECT_TRUE(s.English);
  // The temporary copy is still in place, yet the store gives PA and 4 from the program's file,
  // where the startup settings above gave /b from the temporary one.
  app::TVariablesStore store = Store(sys);
  EXPECT_EQ(store.InvoicePrinter, "PA");
  EXPECT_EQ(store.WSIDLab, "4");
  EXPECT_EQ(store.KalvoIni, sys.ProgramIni());

  // The file name is in lower case here, and it must still be found in the common folder.
  WriteFile(sys.CommonAppDataFolder() + "/Kalvo/kalvo.ini", "[MyDirs]\nDataDir=/c\n[Printers]\nInvoice=PC\n");
  s = app::ReadStartupSettings(sys);
  EXPECT_EQ(s.DataDir, "/c");
  // The files are not merged. The common file has no language key, so English is off although the
  // temporary copy still says ENU; in the same way the workstation label below falls back to 1
  // instead of taking the program's 4.
  EXPECT_FALSE(s.English);
  store = Store(sys);
  EXPECT_EQ(store.InvoicePrinter, "PC");
  EXPECT_EQ(store.WSIDLab, "1");
  EXPECT_EQ(store.DerovAir, sys.CommonAppDataFolder() + "/Kalvo/");
  EXPECT_EQ(app::DataModuleIniPath(sys), app::SettingsStoreIniPath(sys));
}

TEST(IniPlaces, ATemporaryCopyOthersCouldHaveWrittenIsSkipped) {
  FakeSystem sys;
  WriteFile(sys.ProgramIni(), "[MyDirs]\nDataDir=/mine\n");
  WriteFile(sys.TempIni(), "[MyDirs]\nDataDir=/someone-elses\n");
  // The starting point for the cases: unless the temporary copy is read while it is private,
  // getting "/mine" below would prove nothing about the permissions.
  ASSERT_EQ(app::ReadStartupSettings(sys).DataDir, "/someone-elses") << "a private temporary folder is read";

  struct Case {
    const char* what;
    // The modes are octal. The sticky bit in 01777 does not make a shared folder acceptable, and
    // in each row just one of the two, folder or file, is open to others.
    mode_t folder;
    mode_t file;
  } cases[] = {
      {"a folder everybody may write, as /tmp", 01777, 0600},
      {"a folder the group may write", 0770, 0600},
      {"a file everybody may write", 0700, 0666},
      {"a file the group may write", 0700, 0620},
  };
  // Both modes are set in every round, so no case inherits the permissions of the one before it.
  for (const Case& c : cases) {
    ::chmod(sys.TempFolder().c_str(), c.folder);
    ::chmod(sys.TempIni().c_str(), c.file);
    EXPECT_EQ(app::ReadStartupSettings(sys).DataDir, "/mine") << c.what;
    EXPECT_EQ(app::DataModuleIniPath(sys), sys.ProgramIni()) << c.what;
  }
  ::chmod(sys.TempFolder().c_str(), 0700);
  ::chmod(sys.TempIni().c_str(), 0600);
  // A link in the temporary folder is not the user's own file either.
  fs::remove(sys.TempIni());
  WriteFile(sys.root + "/elsewhere.ini", "[MyDirs]\nDataDir=/linked\n");
  // The ordinary file had to be removed first, since a link cannot be made over an existing name.
  // The folder is back to 0700 by now, so its mode is not what rules the copy out.
  fs::create_symlink(sys.root + "/elsewhere.ini", sys.TempIni());
  EXPECT_EQ(app::ReadStartupSettings(sys).DataDir, "/mine");
}

TEST(IniPlaces, WithNoIniAnywhereEveryKeyHasItsDefault) {
  FakeSystem sys;
  app::StartupSettings s = app::ReadStartupSettings(sys);
  // With no file found, the path still names the program's INI rather than being empty.
  EXPECT_EQ(s.IniPath, sys.ProgramIni());
  EXPECT_EQ(s.DataDir, sys.ProgramFolder() + "/derova/");
  EXPECT_EQ(s.deflang, "");
  EXPECT_FALSE(s.English);
  EXPECT_EQ(s.flushbuf, "");
  const app::TVariablesStore store = Store(sys);
  for (const std::string* v : {&store.InvoicePrinter, &store.TagPrinter, &store.TagType, &store.PermTagPrinter,
                               &store.CashDrawerPrinter, &store.ReportPrinter, &store.LabMerchID, &store.LabHttp})
    EXPECT_EQ(*v, "");
  EXPECT_EQ(store.WSIDLab, "1");
  EXPECT_EQ(store.WSIDLab2, "1");

  // A DataDir key present but empty: the program's "derova", no separator.
  WriteFile(sys.ProgramIni(), "[MyDirs]\nDataDir=\n");
  // A present but empty key is not the same as a missing one: the missing key above gave
  // "/derova/" with the closing separator, this one gives "/derova" without it.
  EXPECT_EQ(app::ReadStartupSettings(sys).DataDir, sys.ProgramFolder() + "/derova");
  EXPECT_EQ(app::SystemIniCopyPath(sys), sys.SystemConfigFolder() + "/Kalvo.ini");
}

TEST(IniKeys, EveryPrinterKeyFillsItsLabelWhateverTheCaseOfSectionAndKey) {
  FakeSystem sys;
  WriteFile(sys.ProgramIni(),
            "[printers]\r\ninvoice=Recibos\r\nTAGS=Etiquetas\r\nTagType=TM\r\nPermTag=Perm\r\n"
            "CASHDRAWER=Caja\r\nreport=Informes\r\n[Flushbuf]\r\nflushbuf=Y\r\n");
  const app::TVariablesStore s = Store(sys);
  EXPECT_EQ(s.InvoicePrinter, "Recibos");
  EXPECT_EQ(s.TagPrinter, "Etiquetas");
  EXPECT_EQ(s.TagType, "TM");
  EXPECT_EQ(s.PermTagPrinter, "Perm");
  EXPECT_EQ(s.CashDrawerPrinter, "Caja");
  EXPECT_EQ(s.ReportPrinter, "Informes");
  EXPECT_EQ(app::ReadStartupSettings(sys).flushbuf, "Y");
}

TEST(TaxServiceFile, ItsFiveLinesFillTheLabelsAndAShortFileReadsAsEmptyLines) {
  struct Case {
    const char* text;
    const char* merch;
    const char* pass;
    const char* http;
    const char* proc;
    const char* prints;
  } cases[] = {
      {"M1\r\nP1\r\nhttps://svc.example/x\r\nproc\r\nS\r\n", "M1", "P1", "https://svc.example/x", "proc", "S"},
      {"M1\nP1\nx\nproc\nN\n", "M1", "P1", app::kDefaultTaxServiceEndpoint, "proc", "N"},
      {"M1\nP1\n", "M1", "P1", app::kDefaultTaxServiceEndpoint, "", ""},
      {"M1", "M1", "", app::kDefaultTaxServiceEndpoint, "", ""},
      {"", "", "", app::kDefaultTaxServiceEndpoint, "", ""},
  };
  // Each case gets its own system and store, so a line missing from a short file cannot be filled
  // by the case before.
  for (const Case& c : cases) {
    FakeSystem sys;
    WriteFile(sys.CurrentFolder() + "/IvuConf.ini", c.text);
    app::TVariablesStore s;
    ASSERT_NO_THROW(s.FormCreate(sys)) << c.text;
    EXPECT_EQ(s.LabMerchID, c.merch) << c.text;
    EXPECT_EQ(s.LabPassw, c.pass) << c.text;
    // The third line has a fallback of its own: "x" and a missing line both give the default
    // endpoint, while the https address is kept as written. The other labels are simply empty when
    // their line is missing.
    EXPECT_EQ(s.LabHttp, c.http) << c.text;
    EXPECT_EQ(s.LabIvuProc, c.proc) << c.text;
    EXPECT_EQ(s.LabPrintS, c.prints) << c.text;
    EXPECT_EQ(s.WSIDLab, "1") << "the rest of the store is filled too";
  }
}

TEST(MailAccount, TheStoreReadsTheAccountOfTheConfiguredDataFolder) {
  apptest::ShopData data;  // the configured data folder, database "vovovovav"
  data.With("EmailConf", {{{"Host", "smtp.shop.example"}, {"From", "shop@example.com"}, {"UserName", "shop"},
                           {"Password", "12345678901234567890"}}});
  // A stale account in ".\derova" under the current folder: not the one the
  // data module uses.
  FakeSystem sys;
  // The current folder belongs to the whole process, so it is remembered here and put back before
  // the checks; otherwise later tests would run inside this test's scratch folder.
  const fs::path old = fs::current_path();
  fs::current_path(sys.CurrentFolder());
  fs::create_directories("derova");
  {
    kdb::TKDBTable& t = *new kdb::TKDBTable(&data.Module());
    t.SetDatabaseName(sys.CurrentFolder() + "/derova");
    t.SetTableName("EmailConf");
    // The table must be created from the catalogue before it can be opened, and it is closed again
    // before the store reads the account.
    app::CreateTableFrom(app::TableOf("EmailConf"), t);
    t.Open();
    apptest::ShopData::Append(t, {{"Host", "smtp.stale.example"}, {"UserName", "old"}});
    t.Close();
  }
  app::TVariablesStore s;
  // Called while the current folder still holds the stale table: a lookup relative to that folder
  // would find smtp.stale.example instead of the configured account.
  s.SBEmailConfClick(data.Database());
  fs::current_path(old);
  EXPECT_EQ(s.eServer, "smtp.shop.example");
  EXPECT_EQ(s.eFrom, "shop@example.com");
  EXPECT_EQ(s.eUserName, "shop");
  EXPECT_EQ(s.eFromText, "shop");
  EXPECT_EQ(s.ePassword, "12345678901234567890") << "the whole 20 characters";

  // A data folder without the table leaves the account as it was, silently.
  kdb::TKDBTable& conf = data.Table("EmailConf");
  // The same store is used again, so the server checked below is the one left from the first read.
  conf.DeleteTable();
  s.SBEmailConfClick(data.Database());
  EXPECT_EQ(s.eServer, "smtp.shop.example");
}

TEST(Environment, TheDrawerCodeIsReadUnderEitherSpelling) {
  FakeSystem sys;
  EXPECT_EQ(app::CashDrawerEnv(sys), std::nullopt);
  sys.env["CASHDRW"] = "E";
  EXPECT_EQ(app::CashDrawerEnv(sys), "E");
  // With both spellings set the lower-case one wins: P is read although CASHDRW still holds E.
  sys.env["cashdrw"] = "P";
  EXPECT_EQ(app::CashDrawerEnv(sys), "P");
  sys.env.erase("CASHDRW");
  EXPECT_EQ(app::CashDrawerEnv(sys), "P");
}

TEST(RealSystem, FoldersMapToTheUsersPlacesAndNeverToEtc) {
  app::RealSystem sys;
  // The program here is the test binary itself, so its folder must hold the file app_tests.
  EXPECT_TRUE(fs::exists(fs::path(sys.ProgramFolder()) / "app_tests")) << sys.ProgramFolder();
  EXPECT_EQ(sys.CurrentFolder(), fs::current_path().string());
  // Settings have one home, the common folder's "Kalvo": the settings
  // form's second copy goes inside it, never to the configuration folder.
  const char* savedData = std::getenv("XDG_DATA_HOME");
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  // The values are copied because the pointers from getenv may no longer be valid once setenv or
  // unsetenv changes the same variables.
  const std::string keepData = savedData ? savedData : "", keepConfig = savedConfig ? savedConfig : "";
  ::setenv("XDG_DATA_HOME", "/home/someone/.local/share", 1);
  ::setenv("XDG_CONFIG_HOME", "/home/someone/.config", 1);
  // Both variables are set to different folders, so the result shows that the data folder is used
  // and the configuration folder is not.
  EXPECT_EQ(sys.SystemConfigFolder(), "/home/someone/.local/share/Kalvo/system");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  // rfind with position 0 looks only at the start of the text, so npos means that the path does
  // not begin with /etc.
  EXPECT_EQ(sys.SystemConfigFolder().rfind("/etc", 0), std::string::npos) << sys.SystemConfigFolder();
  EXPECT_EQ(sys.SystemConfigFolder().find("/.config"), std::string::npos) << sys.SystemConfigFolder();
  // Only a variable that was set before is put back; one that was not set stays removed, as it was
  // found.
  if (savedData) ::setenv("XDG_DATA_HOME", keepData.c_str(), 1);
  if (savedConfig) ::setenv("XDG_CONFIG_HOME", keepConfig.c_str(), 1);
  struct stat st {};
  // The check is made only where others may write to /tmp, since on another machine the folder
  // could be private.
  if (::stat("/tmp", &st) == 0 && (st.st_mode & S_IWOTH)) {
    EXPECT_FALSE(app::IsPrivateFolder("/tmp"));
  }
}

TEST(RealSystem, TheOpenerGetsTheTargetAsOneArgumentAndNoShellRunsIt) {
  FakeSystem scratch;
  const std::string log = scratch.root + "/opened.txt";
  const std::string opener = scratch.root + "/opener.sh";
  // The script writes its argument count and first argument, so a target passed whole is logged as
  // "1|" and the target, while one split at its blanks would give a higher count.
  WriteFile(opener, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log + "'\n");
  ::chmod(opener.c_str(), 0700);
  const std::string pwned = scratch.root + "/pwned";
  // A shell would run touch here twice over, after the semicolon and inside the parentheses. The
  // file it would make must not exist afterwards.
  const std::string target = "rep file.html; touch " + pwned + " $(touch " + pwned + ")";
  EXPECT_TRUE(app::RealSystem(opener).Open(target));
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "1|" + target);
  EXPECT_FALSE(fs::exists(pwned));

  // An opener that starts but ends with status 3 counts as a failure, as does one that cannot be
  // started, so Open reports the result of the run and not just the launch.
  const std::string failing = scratch.root + "/fails.sh";
  WriteFile(failing, "#!/bin/sh\nexit 3\n");
  ::chmod(failing.c_str(), 0700);
  EXPECT_FALSE(app::RealSystem(failing).Open("x"));
  EXPECT_FALSE(app::RealSystem(scratch.root + "/no-such-opener").Open("x"));
}

}  // namespace

namespace {

// A process number that belongs to no running process: a child that has
// ended and been reaped.
pid_t DeadPid() {
  const pid_t pid = ::fork();
  // _exit leaves without running the exit handlers or flushing the output buffers copied from the
  // test program.
  if (pid == 0) ::_exit(0);
  // Until waitpid has collected the child, its number still belongs to a zombie and would not
  // count as free.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

}  // namespace

TEST(WorkFolder, PrivateToTheUserAndNeverBesideTheProgramOrInTheDataFolder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;  // relative to the machine's root
    std::string base;                        // expected, relative to the root
  };
  const Case cases[] = {
      {"private runtime folder", {{"XDG_RUNTIME_DIR", "/run"}, {"XDG_CACHE_HOME", "/cache"}}, "/run/kalvo"},
      {"runtime folder others may write", {{"XDG_RUNTIME_DIR", "/shared"}, {"XDG_CACHE_HOME", "/cache"}},
       "/cache/kalvo"},
      {"home's cache", {{"HOME", "/home"}}, "/home/.cache/kalvo"},
  };
  for (const Case& c : cases) {
    FakeSystem sys;
    // All cases have both folders, and chmod sets the modes because the process's umask may narrow
    // those of a newly made folder. Only the variables decide which folder is considered.
    fs::create_directories(sys.root + "/run");
    ::chmod((sys.root + "/run").c_str(), 0700);
    fs::create_directories(sys.root + "/shared");
    ::chmod((sys.root + "/shared").c_str(), 0777);
    for (const auto& [k, v] : c.env) sys.env[k] = sys.root + v;
    std::string path;
    {
      // The inner block ends the work folder's life before the last check. The path is kept
      // outside it, so that its removal can be tested after the destructor has run.
      app::WorkFolder work(sys);
      path = work.Path();
      EXPECT_EQ(path, sys.root + c.base + "/run-" + std::to_string(::getpid())) << c.name;
      EXPECT_TRUE(app::IsPrivateFolder(sys.root + c.base)) << c.name;
      EXPECT_TRUE(app::IsPrivateFolder(path)) << c.name;
      EXPECT_EQ(path.find(sys.ProgramFolder()), std::string::npos) << c.name;
      EXPECT_EQ(path.find(sys.CurrentFolder()), std::string::npos) << c.name;
    }
    EXPECT_FALSE(fs::exists(path)) << c.name << ": the run's folder goes with it";
  }
}

TEST(WorkFolder, FoldersOfRunsThatDiedAreRemovedAndThoseOfLiveRunsKept) {
  FakeSystem sys;
  sys.env["XDG_CACHE_HOME"] = sys.root + "/cache";
  const std::string base = sys.root + "/cache/kalvo";
  // A live run: a process that holds its folder's lock.
  int toChild[2];
  // The pipe keeps the child alive: it blocks in read until the last write end is closed. That is
  // why the child first closes its own copy of that end; otherwise it would wait on itself
  // forever.
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t live = ::fork();
  if (live == 0) {
    ::close(toChild[1]);
    const std::string dir = base + "/run-" + std::to_string(::getpid());
    fs::create_directories(dir);
    // The lock belongs to this open file in the child, so it is held until the child ends.
    const int fd = ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ::flock(fd, LOCK_EX);
    char c;
    (void)!::read(toChild[0], &c, 1);  // until the test ends
    ::_exit(0);
  }
  ::close(toChild[0]);
  const std::string liveRun = base + "/run-" + std::to_string(live);
  // Waits at most two seconds, 200 rounds of 10 ms, for the child to make its lock file.
  for (int i = 0; i < 200 && !fs::exists(liveRun + "/.lock"); ++i) ::usleep(10000);
  ::usleep(50000);  // the lock is taken right after the file is made
  // A run that was killed: its process is gone, its files are left.
  const std::string deadRun = base + "/run-" + std::to_string(DeadPid());
  WriteFile(deadRun + "/KDB1234.dat", "a temporary table");
  WriteFile(deadRun + "/.lock", "");
  // A run whose number now belongs to another program: its lock is free.
  const std::string reused = base + "/run-" + std::to_string(live == 1 ? 2 : 1);
  // Process 1 exists, so its number alone would make this folder look live. Nobody holds the lock,
  // and that is what marks it as left over.
  WriteFile(reused + "/.lock", "");
  WriteFile(reused + "/KDB9.dat", "a temporary table");
  // Not a run folder: never touched.
  WriteFile(base + "/notes.txt", "kept");
  {
    app::WorkFolder work(sys);
    // The two are the dead run and the reused number; the live run and the notes file are not
    // counted.
    EXPECT_EQ(work.StaleRemoved(), 2);
    EXPECT_FALSE(fs::exists(deadRun));
    EXPECT_FALSE(fs::exists(reused));
    EXPECT_TRUE(fs::exists(liveRun + "/.lock")) << "a live run keeps its folder";
    EXPECT_TRUE(fs::exists(base + "/notes.txt"));
  }
  ::close(toChild[1]);
  // Closing the write end above lets the child's read return, so it can exit and be collected
  // here.
  int status = 0;
  ::waitpid(live, &status, 0);
}

TEST(DataFolder, MissingOrNotAFolderIsNamedAndAWritableOneHasNoProblem) {
  FakeSystem sys;
  const std::string file = sys.root + "/a file";
  WriteFile(file, "x");
  EXPECT_EQ(app::DataFolderProblem(sys.root + "/gone"), "La carpeta de datos " + sys.root + "/gone no existe.");
  EXPECT_EQ(app::DataFolderProblem(file), "La carpeta de datos " + file + " no es una carpeta.");
  EXPECT_EQ(app::DataFolderProblem(sys.CurrentFolder()), "");
  // An empty folder afterwards means that checking for write access leaves no trial file in the
  // shop's data.
  EXPECT_TRUE(fs::is_empty(sys.CurrentFolder())) << "the write test leaves nothing behind";
}

namespace {

// The places of the user's own settings and work files, as the test
// program found them before it gave itself a home of its own.
std::vector<fs::path> RealPlaces() {
  std::vector<fs::path> homes;
  if (const char* h = std::getenv("KALVO_TEST_REAL_HOME")) homes.emplace_back(h);
  // The password database gives the user's home even when HOME has been pointed elsewhere for the
  // tests.
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) homes.emplace_back(pw->pw_dir);
  std::vector<fs::path> places;
  for (const fs::path& h : homes)
    for (const char* sub : {".local/share", ".config", ".cache", ".local/state"}) places.push_back(h / sub);
  // These are the places as they were before the test program changed its environment; an unset or
  // empty one is passed over.
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
    if (const char* v = std::getenv((std::string("KALVO_TEST_REAL_") + name).c_str()); v != nullptr && *v != '\0')
      places.emplace_back(v);
  return places;
}

bool Under(const fs::path& path, const fs::path& folder) {
  // Links are resolved first, and the end of the path need not exist. For folder /h/a, the path
  // /h/a/b gives "b" and counts as under it, /h/c gives "../c" and does not, and the folder itself
  // gives "." and does.
  const fs::path rel = fs::weakly_canonical(path).lexically_relative(fs::weakly_canonical(folder));
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// Whatever runs it (ctest, test.sh, a script or a hand), a test program has
// a home of its own: the settings file, the folder of the common settings
// and the work folder a test reaches are none of the user's.
TEST(TestHome, TheSettingsATestReachesAreNotTheUsers) {
  const app::RealSystem sys;
  // Where the settings form would make the file (not made here: with no
  // home of its own this test must not write into the user's).
  const fs::path ini = fs::path(sys.CommonAppDataFolder()) / "Kalvo" / "Kalvo.ini";
  const std::vector<fs::path> seen = {ini, app::SettingsStoreIniPath(sys), sys.CommonAppDataFolder(),
                                      sys.WorkFolderBase(), std::getenv("HOME")};
  const std::vector<fs::path> real = RealPlaces();
  // With no real places to compare against, the loops below would pass without checking anything.
  ASSERT_FALSE(real.empty());
  for (const fs::path& p : seen)
    for (const fs::path& r : real) EXPECT_FALSE(Under(p, r) || p == r) << p << " is under the user's " << r;
  // The loops compare only with subfolders of the real home, so a HOME equal to the real one would
  // get past them and is checked by itself.
  if (const char* h = std::getenv("KALVO_TEST_REAL_HOME")) EXPECT_NE(fs::path(std::getenv("HOME")), fs::path(h));
}
