/*
 * Resolves which copy of the INI file applies and turns its text, and the lines of a second text
 * file, into start-up values and the store's members. The two path functions share the same first
 * and last choice; only the start-up one tries the private temporary copy in between, so start-up
 * and FormCreate may read different files on one machine. FormCreate records its choice in
 * KalvoIni, the kind of path IniFileToWrite expects. The mail account comes from a database table
 * instead and is loaded by a separate call.
 */
#include "app/settings.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"
#include "platform/cfg/ini_file.h"

namespace app {

namespace fs = std::filesystem;

namespace {

std::string CommonIniFolder(const SystemSeams& sys) { return sys.CommonAppDataFolder() + "/Kalvo"; }

std::optional<std::string> CommonIni(const SystemSeams& sys) {
  return FindFileNoCase(CommonIniFolder(sys), kIniName);
}

std::string ProgramIni(const SystemSeams& sys) {
  // A file that is found wins; otherwise the path is built anyway, so callers get a path that may
  // not exist yet.
  if (auto p = FindFileNoCase(sys.ProgramFolder(), kIniName)) return *p;
  return sys.ProgramFolder() + "/" + kIniName;
}

// The temporary folder's copy, only where no other user can have put it.
std::optional<std::string> PrivateTempIni(const SystemSeams& sys) {
  const std::string folder = sys.TempFolder();
  // The folder first: a shared one (the machine's /tmp, thousands of
  // entries) is not read at all.
  if (!IsPrivateFolder(folder)) return std::nullopt;
  auto p = FindFileNoCase(folder, kIniName);
  if (!p || !IsPrivateFile(*p)) return std::nullopt;
  return p;
}

// The whole text as a number, as the program's conversions take it.
std::optional<long long> WholeNumber(const std::string& s) {
  long long v = 0;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  // from_chars takes a minus sign but no plus sign, so a leading plus is stepped over by hand.
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  // Overflow sets ec and trailing text leaves p short of e: "12" gives 12, while "12a", " 12" and
  // an empty text give nothing.
  if (ec != std::errc() || p != e || b == e) return std::nullopt;
  return v;
}

}  // namespace

std::string DataModuleIniPath(const SystemSeams& sys) {
  if (auto p = CommonIni(sys)) return *p;
  if (auto p = PrivateTempIni(sys)) return *p;
  return ProgramIni(sys);
}

std::string SettingsStoreIniPath(const SystemSeams& sys) {
  if (auto p = CommonIni(sys)) return *p;
  return ProgramIni(sys);
}

std::string IniFileToWrite(const SystemSeams& sys, const std::string& storeIni) {
  std::error_code ec;
  // The error_code overload makes a path that cannot be examined count as not there instead of
  // throwing.
  if (!storeIni.empty() && fs::is_regular_file(storeIni, ec)) return storeIni;
  if (auto p = CommonIni(sys)) return *p;
  const fs::path common = fs::path(CommonIniFolder(sys)) / kIniName;
  fs::create_directories(common.parent_path(), ec);
  if (!fs::is_directory(common.parent_path()))
    throw std::runtime_error("Cannot create the folder " + common.parent_path().string());
  if (auto program = FindFileNoCase(sys.ProgramFolder(), kIniName)) {
    // Without an overwrite option copy_file fails on an existing target, so a file that appears
    // after the search above is reported, not replaced.
    fs::copy_file(*program, common, ec);
    if (ec) throw std::runtime_error("Cannot copy " + *program + " to " + common.string() + ": " + ec.message());
  } else {
    std::ofstream made(common);
    if (!made) throw std::runtime_error("Cannot create " + common.string());
  }
  return common.string();
}

std::string SystemIniCopyPath(const SystemSeams& sys) { return sys.SystemConfigFolder() + "/" + kIniName; }

std::string DefaultDataFolder(const SystemSeams& sys) { return sys.ProgramFolder() + "/derova/"; }

bool IsEnglishLanguage(const std::string& lang) { return lang.size() >= 2; }

StartupSettings ReadStartupSettings(const SystemSeams& sys) {
  StartupSettings s;
  s.IniPath = DataModuleIniPath(sys);
  cfg::IniFile ini(s.IniPath);
  s.deflang = ini.ReadString("Lang", "Lang", "");
  s.English = IsEnglishLanguage(s.deflang);
  s.DataDir = ini.ReadString("MyDirs", "DataDir", DefaultDataFolder(sys));
  // Covers an empty DataDir value, so DataDir is not left empty. This path has no trailing slash,
  // while the default above has one.
  if (s.DataDir.empty()) s.DataDir = sys.ProgramFolder() + "/derova";
  s.flushbuf = ini.ReadString("Flushbuf", "Flushbuf", "");
  return s;
}

WorkstationLabels WorkstationLabelsOf(const std::string& wsid) {
  WorkstationLabels w{wsid, wsid};
  if (w.WSIDLab2.empty() || w.WSIDLab2 == "0") w.WSIDLab2 = "1";
  if (auto v = WholeNumber(w.WSIDLab2)) {
    long long n = *v;
    // 23 becomes 3; 20 becomes 0 and then 1; 10 is not above the limit and stays 10.
    if (n > 10) n %= 10;
    if (n == 0) n = 1;
    w.WSIDLab2 = std::to_string(n);
  }
  if (w.WSIDLab.empty()) w.WSIDLab = "1";
  return w;
}

void TVariablesStore::FormCreate(const SystemSeams& sys) {
  DerovAir = CommonIniFolder(sys) + "/";
  KalvoIni = SettingsStoreIniPath(sys);
  {
    cfg::IniFile ini(KalvoIni);
    TagType = ini.ReadString("Printers", "TagType", "");
    TagPrinter = ini.ReadString("Printers", "Tags", "");
    ReportPrinter = ini.ReadString("Printers", "Report", "");
    PermTagPrinter = ini.ReadString("Printers", "PermTag", "");
    InvoicePrinter = ini.ReadString("Printers", "Invoice", "");
    const WorkstationLabels w = WorkstationLabelsOf(ini.ReadString("WSID", "WSId", ""));
    WSIDLab = w.WSIDLab;
    WSIDLab2 = w.WSIDLab2;
    CashDrawerPrinter = ini.ReadString("Printers", "Cashdrawer", "");
  }

  // Without the file these five members keep the values they had.
  if (auto path = FindFileNoCase(sys.CurrentFolder(), kIvuConfName)) {
    std::ifstream in(*path, std::ios::binary);
    std::vector<std::string> lines;
    // The size test comes first, so no sixth line is read; binary mode can leave a carriage return
    // at the end, which is cut by hand.
    for (std::string line; lines.size() < 5 && std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    // A short file is not an error: the lines it lacks are empty.
    lines.resize(5);
    LabMerchID = lines[0];
    LabPassw = lines[1];
    LabHttp = lines[2].size() >= 4 ? lines[2] : std::string(kDefaultTaxServiceEndpoint);
    LabIvuProc = lines[3];
    LabPrintS = lines[4];
  }
}

void TVariablesStore::SBEmailConfClick(const kdb::TKDBDatabase& database) {
  try {
    auto conf = std::make_unique<kdb::TKDBTable>(nullptr);
    conf->SetSessionName(database.SessionName());
    conf->SetDatabaseName(database.DatabaseName());
    conf->SetTableName("EmailConf");
    conf->Open();
    conf->First();
    // All four values are read into locals first, so an error at one field leaves the old account
    // whole rather than half replaced.
    const std::string host = conf->FieldByName("Host").AsString();
    const std::string from = conf->FieldByName("From").AsString();
    const std::string password = conf->FieldByName("Password").AsString();
    const std::string user = conf->FieldByName("UserName").AsString();
    conf->Close();
    eServer = host;
    eFrom = from;
    ePassword = password;
    eUserName = user;
    eFromText = user;
  } catch (const std::exception& e) {
    // The account stays as it was; mail forms report their own failures.
    // The engine's message names the table, never the password.
    std::cerr << "EmailConf: " << e.what() << "\n";
  }
}

}  // namespace app
