#pragma once
// The data module: the database engine, the session "KDBSession1_1", the
// database "vovovovav" that stands for the data folder, the mail account and
// the tables every form shares. Its creation handler finds the INI file and
// the data folder, upgrades old tables, connects, clears orphan ticket lines
// once a week, opens the shared tables (making Department and the Shift rows
// when missing) and loads the mail account.
//
// SQL statements (upgrades, the weekly clean-up, table creation) run through
// the SqlDatabase the module is given for a database name or folder; see
// schema_scripts.h.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/schema_scripts.h"
#include "app/settings.h"
#include "app/system_seams.h"
#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"

namespace app {

inline constexpr const char* kDataDatabase = "vovovovav";
inline constexpr int kShiftRows = 10;  // workstations are numbered 1 to 10

// The mail account. Sending belongs to the forms that mail; they verify the
// server's certificate unless VerifyServerCertificate is off, which only the
// INI key [Mail] VerifyServerCertificate set to 0, No or False does.
struct MailAccount {
  std::string Host;
  int Port = 465;
  std::string UserName;
  std::string Password;
  std::string HeloName;  // cleared at start-up
  bool VerifyServerCertificate = true;
};

// Makes the SqlDatabase for a database name of the module's session or a
// folder path.
using SqlDatabaseFactory = std::function<std::unique_ptr<SqlDatabase>(kdb::TKDBSession& session,
                                                                      const std::string& databaseOrFolder)>;

// Raised when a workstation's shift row is missing: the shift is never
// written into whatever row happens to be current.
class EShiftRowMissing : public std::runtime_error {
 public:
  explicit EShiftRowMissing(int workstation);
};

// A start that cannot go on: the data folder is missing or cannot be
// written. The main block shows the text and ends the program with a
// failure status, creating no further forms (they would only fail on the
// same folder, or seem to store what is never stored).
class EStartStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The repair command for a table of a data folder, ready to be typed in a
// terminal: the engine's repair tool (beside the program, or in the tools
// folder of a build) with the folder and the table.
std::string RepairCommand(const std::string& programFolder, const std::string& dataFolder, const std::string& table);
// What the program says of a table that exists but cannot be opened: which
// table, why (the engine's own words: damaged, locked, index missing), that
// nothing was changed, and how to repair it: from the program's menu
// ("Procesos", "Repara Archivos", "REPARA TODOS"), or with the command.
std::string TableProblemText(const std::string& table, const std::string& dataFolder, const std::string& why,
                             const std::string& programFolder);
// How a damaged table is repaired from the program, in the screen's language.
std::string RepairFromMenuText();

// Engine errors a repair mends: a damaged header, index, record or BLOB file.
bool RepairableEngineCode(int code);
// TableProblemText for an engine error a repair mends, naming the table the
// engine names (or `table` when it names none); empty for any other error.
std::string DamagedTableText(const std::exception& e, const std::string& dataFolder, const std::string& programFolder,
                             const std::string& table = std::string());
// The column types of a folder's tables as they were opened: table name
// (as the catalogue spells it), then column name in upper case.
using FolderColumnTypes = std::map<std::string, std::map<std::string, kdb::TFieldType>>;

// A table the engine cannot open because it is damaged: its name as the
// catalogue spells it, and its TableProblemText.
struct DamagedTable {
  std::string name;
  std::string text;
};
// The catalogue's tables present in a folder that the engine cannot open
// because they are damaged. A table held by another workstation is not
// damaged and is not listed. With `columns`, the column types of every table
// that opened are noted there too, so that the upgrades' probes need not
// open each table again.
std::vector<DamagedTable> DamagedTables(kdb::TKDBSession& session, const std::string& folder,
                                        const std::string& programFolder, FolderColumnTypes* columns = nullptr);

// How long a workstation waits for a table that another one holds before
// it gives up and says so, in seconds (the engine's table read, write and
// transaction lock waits). Short enough for a counter: a workstation that
// stops while it holds a table (a frozen machine, a debugger) keeps the
// others waiting no longer than this.
inline constexpr std::uint16_t kTableLockTimeoutSeconds = 10;

// What the operator is told, in the screen's language, of an error that
// reached the screen: damage a repair mends (named with its repair, when
// the data folder is given), a wait for a table that gave up, and a lock
// file removed or replaced while the program ran are said in plain words
// with what to do; any other engine error leads with what it is; other
// errors keep their own text.
std::string OperatorErrorText(const std::exception& e, const std::string& dataFolder = std::string(),
                              const std::string& programFolder = std::string());

class TDM1 {
 public:
  // sys: the machine; args: the command-line arguments after the program
  // name; sql: how statements reach a database (required).
  TDM1(const SystemSeams& sys, std::vector<std::string> args, SqlDatabaseFactory sql);
  ~TDM1();
  TDM1(const TDM1&) = delete;
  TDM1& operator=(const TDM1&) = delete;

  // The creation handler. An error escaping it ends the remaining steps; the
  // caller shows it (the main block) and goes on.
  void DataModuleCreate();

  // Edit errors of the invoice-number series: a lock asks whether to try
  // again ("Yes" retries), any other engine error is shown and the edit
  // dropped, other errors drop it silently.
  static void TblSystemINumEditError(kdb::TDataSet& dataSet, kdb::EDatabaseError& e, kdb::TDataAction& action);

  // The tables of the data folder found damaged by the last creation, as
  // the catalogue spells them. The start goes on without them: none is
  // opened, upgraded or made again (the folder is not restructured at all
  // until they are repaired), and the main window names them and offers
  // the repair.
  std::vector<DamagedTable> DamagedAtStart;
  // Whether `table` ("pat", "Trans.Dat", a path) is one of them.
  bool IsDamaged(const std::string& table) const;

  // Positions TblShift on the workstation's row (RecNum = workstation);
  // EShiftRowMissing when there is none. TblShift must be open.
  void LocateShiftRow(int workstation);

  kdb::TComponent& Module() { return *module_; }
  SqlDatabase& Sql();  // on Database1

  // Components, named as the forms name them.
  kdb::TKDBEngine* KDBEngine1 = nullptr;
  kdb::TKDBSession* KDBSession1 = nullptr;
  kdb::TKDBDatabase* Database1 = nullptr;
  kdb::TKDBTable *wwTblTrans = nullptr, *wwTbliCNum = nullptr, *wwTblHelp = nullptr, *TblClasif = nullptr,
                 *TblOper = nullptr, *TblSystemINum = nullptr, *TblShift = nullptr, *TblTag = nullptr,
                 *TblReports = nullptr, *wwTblCntpc = nullptr, *KDBTable1 = nullptr, *TblLoyalty = nullptr,
                 *TblDept = nullptr, *TblConf = nullptr, *TblArInvNum = nullptr, *TblInvNumF6 = nullptr,
                 *TblConvVw = nullptr, *TblPcProd = nullptr, *TblPat = nullptr, *TblInv = nullptr,
                 *Tblinvl = nullptr, *TBLSystem = nullptr, *TblZip = nullptr, *TblBal = nullptr,
                 *TblCdrwC = nullptr, *TblRouteCl = nullptr, *TblInvlMem2 = nullptr, *TblAltMsg = nullptr;
  // The ticket summary's statements: its groups of the ticket's lines
  // (parameter invnumv), and the in-memory copy of those lines emptied and
  // filled again; and an empty scratch query others give a text.
  kdb::TKDBQuery *QInvlSumary = nullptr, *QDelInvlMem2 = nullptr, *QInsInvlMem2 = nullptr, *Sql1 = nullptr;
  kdb::TDataSource *DSSystem = nullptr, *DSShift = nullptr, *wwDSHelp = nullptr, *wwDSCntPc = nullptr,
                   *DSInv = nullptr;
  MailAccount IdSMTP1;

  std::string RunDir;    // the program folder, with a trailing separator
  std::string flushbuf;  // [Flushbuf] Flushbuf, kept
  // The folders of the last creation: the default data folder and the one
  // connected.
  std::string DefaultDataDir, DataDir;

 private:
  kdb::TKDBTable* Table(const std::string& name, const std::string& tableName,
                        const std::string& database = kDataDatabase);
  // `checked`: the folder's tables were just read for damage (each
  // table's open and first record cost the start its time; once is enough),
  // and `columns` holds the column types that check found.
  void UpgradeFolder(const std::string& folder, bool checked = false, const FolderColumnTypes* columns = nullptr);
  void WeeklyPurge();
  void CreateDepartment();
  void CountpcAfterOpen();
  void CountpcCalcFields(kdb::TDataSet& ds);
  void FillShift();
  void OpenTag();
  void OpenDepartment();
  void LoadMailAccount(bool verifyCertificate);

  const SystemSeams& sys_;
  std::vector<std::string> args_;
  SqlDatabaseFactory sqlFactory_;
  std::unique_ptr<kdb::TComponent> module_;  // owns every component above
  std::unique_ptr<SqlDatabase> sql_;         // on Database1, made on first use
  std::string deflang_;                      // [Lang] Lang
  std::unique_ptr<WorkFolder> work_;         // the session's private folder
};

// The weekday labels of countpc: "Lu.14" (Spanish) or "Mo.14" (English,
// only for a language value equal to "ENU" in any case).
std::string WeekDayLabel(kdb::TDateTime date, const std::string& deflang);

}  // namespace app
