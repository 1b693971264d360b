#pragma once
// The workstation's settings: the INI file "Kalvo.ini" in its places, the
// values the data module takes from it at start-up, and the settings store
// from which every form reads printer names, the workstation number, the
// sales-tax service lines of "IvuConf.ini" and the mail account.
//
// Places of "Kalvo.ini" (file names match without regard to case):
//   common   <common application data>/Kalvo/Kalvo.ini
//   temp     <temporary folder>/Kalvo.ini
//   program  <program folder>/Kalvo.ini
//   system   <system config folder>/Kalvo.ini (written by the settings form,
//            read by nobody at start-up)
// The data module takes common, else temp, else program; the settings store
// takes common, else program, and never the temporary copy.
//
// The temporary copy decides the data folder. In a temporary folder that
// other users can write (/tmp), anyone could point the program at a data
// folder of their own; the copy is therefore read only when the folder is
// the user's own private one and the file is the user's own, not writable
// by others, and skipped otherwise.
//
// Keys (sections and keys match without regard to case; missing is default):
//   [Lang] Lang            language: 2 or more characters mean English    ""
//   [MyDirs] DataDir       data folder                    <program>/derova/
//   [Flushbuf] Flushbuf    kept                                           ""
//   [Printers] Invoice, Tags, TagType, PermTag, Cashdrawer, Report        ""
//   [WSID] WSId            workstation number                   "" -> "1"

#include <string>

#include "app/system_seams.h"

namespace kdb {
class TKDBDatabase;
}

namespace app {

inline constexpr const char* kIniName = "Kalvo.ini";
inline constexpr const char* kIvuConfName = "IvuConf.ini";
// Used when "IvuConf.ini" gives no endpoint (its third line is shorter than
// four characters). A reserved name that never resolves: a shop that uses
// the service sets its endpoint in the file.
inline constexpr const char* kDefaultTaxServiceEndpoint = "https://tax-service.invalid/";

// The INI file each reader takes (the program's copy when no other exists,
// whether or not it exists itself).
std::string DataModuleIniPath(const SystemSeams& sys);
std::string SettingsStoreIniPath(const SystemSeams& sys);
// The INI file a setting chosen in the program is written to: the one the
// store read when it exists; else the common one, made (from the program
// folder's copy when there is one, so nothing set there is lost) where the
// settings form makes it and every reader looks first. Throws
// std::runtime_error when it cannot be made.
std::string IniFileToWrite(const SystemSeams& sys, const std::string& storeIni);
// Where the settings form keeps its second copy.
std::string SystemIniCopyPath(const SystemSeams& sys);

// The default data folder: the program folder followed by "derova/".
std::string DefaultDataFolder(const SystemSeams& sys);

// Two or more characters mean English ("ENU"), fewer the native language.
bool IsEnglishLanguage(const std::string& lang);

// What the data module reads at start-up (effective from the next start).
struct StartupSettings {
  std::string IniPath;   // the file read
  std::string deflang;   // [Lang] Lang
  bool English = false;  // IsEnglishLanguage(deflang)
  std::string DataDir;   // the data folder to connect
  std::string flushbuf;  // [Flushbuf] Flushbuf
};
StartupSettings ReadStartupSettings(const SystemSeams& sys);

// The workstation number as written (WSIDLab, "1" when empty) and reduced to
// 1..10 (WSIDLab2): above 10 the remainder of the division by ten, 0 taken
// as 1; a text that is not a number stays as it is.
struct WorkstationLabels {
  std::string WSIDLab;
  std::string WSIDLab2;
};
WorkstationLabels WorkstationLabelsOf(const std::string& wsid);

// The settings store. Members are named as the forms read them.
class TVariablesStore {
 public:
  // Reads the INI file and "IvuConf.ini" (in the current folder). A missing
  // INI file gives the empty defaults; missing lines of "IvuConf.ini" read
  // as empty.
  void FormCreate(const SystemSeams& sys);
  // Reloads the mail account from the first row of "EmailConf" of the
  // data module's database, so from the configured data folder: the same
  // account the data module's mail component has. Any error leaves the
  // values as they are.
  void SBEmailConfClick(const kdb::TKDBDatabase& database);

  // INI
  std::string InvoicePrinter, TagPrinter, TagType, PermTagPrinter, CashDrawerPrinter, ReportPrinter;
  std::string WSIDLab, WSIDLab2;
  std::string DerovAir;  // <common application data>/Kalvo/
  std::string KalvoIni;  // the INI file read
  // "IvuConf.ini" lines 1 to 5
  std::string LabMerchID, LabPassw, LabHttp, LabIvuProc, LabPrintS;
  // mail account
  std::string eServer, eFrom, ePassword, eUserName, eFromText;
  // values forms hand to each other
  std::string LabelMaxDisc, LabelMinDisc, LabelDiscByDD;  // loyalty discounts
  std::string LabelDatabase, Label38;                     // data and program folders
  std::string OperRankLab, AlfaKcliNum, InvNumList;
  std::string Label32, Label33, Label34, Label45, Tag_Linea1v;
  int PLicon = -1;
  double PrintSize = 0;  // set by the print-size form
};

}  // namespace app
