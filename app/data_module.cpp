#include "app/data_module.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <set>

#include "app/error_texts.h"
#include "app/operator_words.h"
#include "platform/cfg/ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/clock.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/localizer.h"
#include "app/missing_tables.h"
#include "app/operator_words.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockQuestion =
    "The record you are trying to edit is currently locked, do you want to try to edit this record again?";

// The record-locked and record-changed codes of the engine.
constexpr std::uint16_t kRecordLocked = 10258;
constexpr std::uint16_t kRecordChanged = 8708;

bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  const fs::path pa = fs::weakly_canonical(fs::path(a), ec1);
  const fs::path pb = fs::weakly_canonical(fs::path(b), ec2);
  auto text = [](fs::path p) {
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  return text(ec1 ? fs::path(a) : pa) == text(ec2 ? fs::path(b) : pb);
}

// The whole text as an integer, as the program's conversions take it;
// anything else is the conversion error the program shows.
int StrToInt(const std::string& s) {
  int v = 0;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || b == e) throw kdb::Exception("'" + s + "' is not a valid integer value");
  return v;
}

std::string DataModuleUpper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsOff(std::string v) {
  for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
  return v == "0" || v == "no" || v == "false";
}

// A table on a folder, for the probes: closed again however the probe ends.
class ProbeTable {
 public:
  ProbeTable(kdb::TKDBSession& session, const std::string& folder, const std::string& table) {
    t_.SetSessionName(session.SessionName());
    t_.SetDatabaseName(folder);
    t_.SetTableName(table);
  }
  ~ProbeTable() {
    try {
      t_.Close();
    } catch (...) {
      // Ignored: closing a probe that may never have opened.
    }
  }
  kdb::TKDBTable& operator*() { return t_; }

 private:
  kdb::TKDBTable t_;
};

}  // namespace

std::string RepairCommand(const std::string& programFolder, const std::string& dataFolder, const std::string& table) {
  std::string tool = "kdbrepair";
  for (const fs::path& p : {fs::path(programFolder) / "kdbrepair", fs::path(programFolder) / ".." / "tools" / "kdbrepair"}) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) {
      tool = p.lexically_normal().string();
      break;
    }
  }
  auto quoted = [](const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  return quoted(tool) + " " + quoted(dataFolder) + " " + quoted(table);
}

std::string RepairFromMenuText() {
  return InScreenLanguage(
      "Cierre el programa en las demas estaciones y repare desde el menu Procesos, \"Repara Archivos\", "
      "\"REPARA TODOS\" (o la tabla sola con \"Repara este archivo\").",
      "Close the program on the other workstations and repair from the menu Procesos, \"Repara Archivos\", "
      "\"REPARA TODOS\" (or the table alone with \"Repara este archivo\").");
}

std::string TableProblemText(const std::string& table, const std::string& dataFolder, const std::string& why,
                             const std::string& programFolder) {
  if (ui::App().localizer().English())
    return "The table " + table + " of the data folder " + dataFolder + " cannot be opened: " + why +
           "\nNothing was changed. " + RepairFromMenuText() + "\nFrom a terminal:\n" +
           RepairCommand(programFolder, dataFolder, table);
  return "La tabla " + table + " de la carpeta de datos " + dataFolder + " no se puede abrir: " + why +
         "\nNo se ha cambiado nada. " + RepairFromMenuText() + "\nDesde una terminal:\n" +
         RepairCommand(programFolder, dataFolder, table);
}

bool RepairableEngineCode(int code) {
  static const std::set<int> codes = {kdb::kErrEndOfBlob,   kdb::kErrHeaderCorrupt,     kdb::kErrRecordsCorrupt,
                                      kdb::kErrBlobsCorrupt, kdb::kErrIndexCorrupt,      kdb::kErrReadError,
                                      kdb::kErrWriteError,   kdb::kErrInvalidBlobOffset, kdb::kErrInvalidIndexFieldNumber,
                                      kdb::kErrInvalidBlobLength,
                                      // A scribbled header reads as a file of another kind or
                                      // version: the table cannot be used until it is repaired.
                                      kdb::kErrInvalidTableFile};
  return codes.count(code) != 0;
}

std::string DamagedTableText(const std::exception& e, const std::string& dataFolder, const std::string& programFolder,
                             const std::string& table) {
  const auto* engine = dynamic_cast<const kdb::EKDBEngineError*>(&e);
  if (engine == nullptr || !RepairableEngineCode(engine->ErrorCode())) return {};
  std::string name = engine->ErrorTableName().empty() ? table : engine->ErrorTableName();
  // The engine may name the table by its file; the repair takes the table's name.
  name = fs::path(name).stem().string();
  return TableProblemText(name.empty() ? std::string("?") : name, dataFolder, ScreenErrorText(e), programFolder);
}

std::vector<DamagedTable> DamagedTables(kdb::TKDBSession& session, const std::string& folder,
                                        const std::string& programFolder, FolderColumnTypes* columns) {
  std::vector<DamagedTable> damaged;
  for (const TableSpec& spec : Catalogue()) {
    if (spec.store != Store::Data) continue;
    ProbeTable t(session, folder, spec.name);
    try {
      if (!(*t).Exists()) continue;
      (*t).Open();
      (*t).First();  // a damaged index shows only once it is read
      if (columns != nullptr) {
        std::map<std::string, kdb::TFieldType>& types = (*columns)[spec.name];
        for (int i = 0; i < (*t).FieldCount(); ++i) {
          const kdb::TField* f = (*t).Fields()[i];
          types[DataModuleUpper(f->FieldName())] = f->DataType();
        }
      }
    } catch (const std::exception& e) {
      if (std::string text = DamagedTableText(e, folder, programFolder, spec.name); !text.empty())
        damaged.push_back({spec.name, text});
    }
  }
  return damaged;
}

std::string OperatorErrorText(const std::exception& e, const std::string& dataFolder,
                              const std::string& programFolder) {
  const auto* engine = dynamic_cast<const kdb::EKDBEngineError*>(&e);
  if (engine == nullptr) return ScreenErrorText(e);
  // Damage a repair mends names the table and the repair command.
  if (!dataFolder.empty())
    if (std::string damaged = DamagedTableText(e, dataFolder, programFolder); !damaged.empty()) return damaged;
  switch (engine->ErrorCode()) {
    case kdb::kErrLockFileReadLock:
    case kdb::kErrLockFileWriteLock:
    case kdb::kErrTableReadLock:
    case kdb::kErrTableWriteLock:
    case kdb::kErrTransactionLock: {
      const std::string seconds = std::to_string(kTableLockTimeoutSeconds);
      if (EnglishScreens()) {
        const std::string what = engine->ErrorTableName().empty()
                                     ? "the data folder " + engine->ErrorDatabaseName()
                                     : "the table " + engine->ErrorTableName();
        return "Another workstation has been holding " + what + " for more than " + seconds +
               " seconds, so this one stopped waiting; nothing was changed. Try again. If it keeps "
               "happening, a workstation may have stopped or frozen while it held the table: close the "
               "program there (or restart that machine).\n(" +
               e.what() + ")";
      }
      const std::string what = engine->ErrorTableName().empty()
                                   ? "la carpeta de datos " + engine->ErrorDatabaseName()
                                   : "la tabla " + engine->ErrorTableName();
      return "Otra estacion tiene ocupada " + what + " desde hace mas de " + seconds +
             " segundos; esta dejo de esperar y no cambio nada. Intente de nuevo. Si se repite, puede que "
             "una estacion se haya detenido o congelado con la tabla ocupada: cierre el programa alli (o "
             "reinicie esa maquina).\n(" +
             ScreenErrorText(e) + ")";
    }
    case kdb::kErrFileMoved:
      if (engine->ErrorTableName().ends_with(".lck"))
        return InScreenLanguage(
                   "El archivo de bloqueos " + engine->ErrorTableName() +
                       " fue borrado o cambiado mientras el programa corria; esta estacion ya no puede "
                       "separar sus cambios de los de las otras y dejo de cambiar los datos. Cierre el "
                       "programa en todas las estaciones y abralo de nuevo.\n(",
                   "The lock file " + engine->ErrorTableName() +
                       " was removed or replaced while the program was running, so this workstation can no "
                       "longer keep its changes apart from the other workstations' and has stopped changing "
                       "the data. Close the program on every workstation and start it again.\n(") +
               ScreenErrorText(e) + ")";
      break;
    default:
      break;
  }
  // Any other engine error leads with what it is; its own text names the
  // table and the engine's number for the shop's support.
  return EnglishScreens() ? "Database error: " + std::string(e.what()) : ScreenErrorText(e);
}

EShiftRowMissing::EShiftRowMissing(int workstation)
    : std::runtime_error(InScreenLanguage(
          "Falta la fila de turno de la estacion " + std::to_string(workstation) +
              " en la tabla Shift; no se cambio el turno. Cierre el programa y abralo de nuevo: al abrir se "
              "crean las filas que faltan.",
          "The shift row of workstation " + std::to_string(workstation) +
              " is missing from the Shift table; the shift was not changed. Close the program and start it "
              "again: the start makes the rows that are missing.")) {}

std::string WeekDayLabel(kdb::TDateTime date, const std::string& deflang) {
  static const char* const kSpanish[] = {"Do", "Lu", "Ma", "Mi", "Ju", "Vi", "Sa"};
  static const char* const kEnglish[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
  std::string upper = deflang;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // Day 0 of the date count (1899-12-30) was a Saturday.
  const long long count = static_cast<long long>(std::floor(date));
  const int dow = static_cast<int>(((count + 6) % 7 + 7) % 7);
  using namespace std::chrono;
  const year_month_day ymd{sys_days{year{1899} / December / 30} + days{count}};
  return std::string(upper == "ENU" ? kEnglish[dow] : kSpanish[dow]) + "." +
         std::to_string(unsigned(ymd.day()));
}

TDM1::TDM1(const SystemSeams& sys, std::vector<std::string> args, SqlDatabaseFactory sql)
    : sys_(sys), args_(std::move(args)), sqlFactory_(std::move(sql)), module_(std::make_unique<kdb::TComponent>(nullptr)) {
  if (!sqlFactory_) throw std::invalid_argument("The data module needs a way to run SQL");
  module_->SetName("DM1");
  module_->BeginLoading();
  KDBEngine1 = new kdb::TKDBEngine(module_.get());
  KDBEngine1->SetName("KDBEngine1");
  // Set before the engine starts (only then may they change).
  if (kdb::TKDBEngineInstance& engine = KDBEngine1->Instance(); !engine.Active()) {
    engine.SetTableReadLockTimeout(kTableLockTimeoutSeconds);
    engine.SetTableWriteLockTimeout(kTableLockTimeoutSeconds);
    engine.SetTableTransLockTimeout(kTableLockTimeoutSeconds);
  }
  KDBEngine1->SetActive(true);
  KDBSession1 = new kdb::TKDBSession(module_.get());
  KDBSession1->SetName("KDBSession1");
  KDBSession1->SetAutoSessionName(true);
  Database1 = new kdb::TKDBDatabase(module_.get());
  Database1->SetName("Database1");
  Database1->SetDatabaseName(kDataDatabase);
  for (kdb::TComponent* c : {static_cast<kdb::TComponent*>(KDBEngine1), static_cast<kdb::TComponent*>(KDBSession1),
                             static_cast<kdb::TComponent*>(Database1)})
    c->Loaded();
  module_->Loaded();

  wwTblTrans = Table("wwTblTrans", "Trans.Dat");
  wwTbliCNum = Table("wwTbliCNum", "SysNum.Dat");
  wwTblHelp = Table("wwTblHelp", "Help.dat");
  wwTblHelp->SetReadOnly(true);
  TblClasif = Table("TblClasif", "Clasif.dat");
  TblOper = Table("TblOper", "Oper.Dat");
  TblOper->SetReadOnly(true);
  TblSystemINum = Table("TblSystemINum", "SysINum.Dat");
  TblShift = Table("TblShift", "Shift.dat");
  TblTag = Table("TblTag", "Tag.DAT");
  TblReports = Table("TblReports", "ReportFile.DAT");
  wwTblCntpc = Table("wwTblCntpc", "countpc.dat");
  KDBTable1 = Table("KDBTable1", "countpc");
  TblLoyalty = Table("TblLoyalty", "Loyalty");
  TblDept = Table("TblDept", "Department");
  TblConf = Table("TblConf", "EmailConf");
  TblArInvNum = Table("TblArInvNum", "ArInvNum");
  TblInvNumF6 = Table("TblInvNumF6", "InvNumF6");
  TblConvVw = Table("TblConvVw", "ConvVw");
  TblPcProd = Table("TblPcProd", "pcProduc");
  TblPat = Table("TblPat", "pat");
  TblInv = Table("TblInv", "inv");
  Tblinvl = Table("Tblinvl", "invl");
  TBLSystem = Table("TBLSystem", "system");
  TblZip = Table("TblZip", "Zip");
  TblBal = Table("TblBal", "Balance");
  TblCdrwC = Table("TblCdrwC", "CashDrwCode");
  TblRouteCl = Table("TblRouteCl", "RouteCl");
  TblInvlMem2 = Table("TblInvlMem2", "invlmem2", "Memory");
  TblAltMsg = Table("TblAltMsg", "AltMsg", "Memory");

  auto query = [&](const char* name, std::vector<std::string> lines) {
    auto* q = new kdb::TKDBQuery(module_.get());
    q->SetName(name);
    q->SetDatabaseName(kDataDatabase);
    q->SetSQL(lines);
    return q;
  };
  QInvlSumary = query("QInvlSumary", {"select num,menunum,dist, sum(numi) qty, d.name, PT.Title ,sum(numi*totpc1) pcs, "
                                      "sum(chrg*numi), sum(ext)",
                                      "from invl,department D,pricet PT", "where ", "invl.menunum = PT.num", "and",
                                      "invl.dist = d.num", "and", "invl.num = :invnumv", "and", "menunum <>9",
                                      "and ", "numi is not null", "group by dist,menunum"});
  QDelInvlMem2 = query("QDelInvlMem2", {"delete from \"memory\\invlmem2.dat\""});
  QInsInvlMem2 = query("QInsInvlMem2",
                       {"insert into \"memory\\invlmem2.dat\"", "select * from invl ", "where ", "num = :invnumv"});
  Sql1 = query("Sql1", {});

  auto source = [&](const char* name, kdb::TDataSet* ds) {
    auto* s = new kdb::TDataSource(module_.get());
    s->SetName(name);
    s->SetDataSet(ds);
    return s;
  };
  DSSystem = source("DSSystem", TBLSystem);
  DSShift = source("DSShift", TblShift);
  wwDSHelp = source("wwDSHelp", wwTblHelp);
  wwDSCntPc = source("wwDSCntPc", wwTblCntpc);
  DSInv = source("DSInv", TblInv);

  // The invoice lines of the current ticket that carry an up-charge menu.
  TblPcProd->SetIndexName("InvNum");
  Tblinvl->SetIndexName("Num");
  Tblinvl->SetMasterSource(DSInv);
  Tblinvl->SetMasterFields("Num");
  Tblinvl->SetFilter("UpchMenu>0");
  Tblinvl->SetFiltered(true);

  wwTblCntpc->AddField("WeekDay", kdb::ftString, 8, kdb::fkCalculated);
  wwTblCntpc->AddField("TotalpcC", kdb::ftInteger, 0, kdb::fkCalculated);
  wwTblCntpc->OnCalcFields = [this](kdb::TDataSet& ds) { CountpcCalcFields(ds); };
  wwTblCntpc->AfterOpen = [this](kdb::TDataSet&) { CountpcAfterOpen(); };

  TblSystemINum->OnEditError = [this](kdb::TDataSet& ds, kdb::EDatabaseError& e, kdb::TDataAction& a) {
    TblSystemINumEditError(ds, e, a);
  };
}

TDM1::~TDM1() {
  sql_.reset();
  try {
    Database1->Close();
  } catch (...) {
    // Ignored: the program is ending, and a database that will not close
    // has nothing left to lose here.
  }
  module_.reset();
}

kdb::TKDBTable* TDM1::Table(const std::string& name, const std::string& tableName, const std::string& database) {
  auto* t = new kdb::TKDBTable(module_.get());
  t->SetName(name);
  t->SetDatabaseName(database);
  t->SetTableName(tableName);
  return t;
}

SqlDatabase& TDM1::Sql() {
  if (!sql_) sql_ = sqlFactory_(*KDBSession1, kDataDatabase);
  return *sql_;
}

namespace {

// Names the tables start-up could not make; the forms that need them say so
// again.
void DataModuleTellTablesNotMade(const std::string& folder, const std::vector<std::string>& failed) {
  if (failed.empty()) return;
  std::string text = "Tablas que no se pudieron crear en " + folder + ":";
  for (const std::string& f : failed) text += "\n" + f;
  ui::ShowMessage(text);
}

}  // namespace

void TDM1::DataModuleCreate() {
  // 1. The folder for the session's temporary tables: private to this
  // user and this run, never beside the program or in the data folder,
  // where other users or workstations would see it. Folders left by runs
  // that were killed are removed when it is made.
  if (!work_) {
    try {
      work_ = std::make_unique<WorkFolder>(sys_);
    } catch (const std::exception&) {
      throw kdb::Exception("Cannot create Temp directory");
    }
  }

  // 2, 3. The program and default data folders.
  RunDir = sys_.ProgramFolder() + "/";
  DefaultDataDir = DefaultDataFolder(sys_);

  // 4.
  if (!args_.empty() && args_[0] == "d") ui::ShowMessage("datadir info " + DefaultDataDir);

  // 7 (read first: it only reads). The INI file's final choice, and what
  // start-up reads from it; KALVO_DATA, when set, names the data folder in
  // place of the INI file (how a shop's folder is given to the program on
  // this system).
  const StartupSettings settings = ReadStartupSettings(sys_);
  std::string dataFolder = settings.DataDir;
  if (auto env = sys_.Env("KALVO_DATA"); env && !env->empty()) dataFolder = *env;

  // 5, 6. Old journal and client tables of the default folder. When it is
  // the data folder too, its damage check and upgrade come once, below:
  // every table of it was otherwise opened and read twice at each start.
  const bool defaultIsDataFolder = SameFolder(dataFolder, DefaultDataDir);
  if (!defaultIsDataFolder) UpgradeFolder(DefaultDataDir);

  const cfg::IniFile ini(settings.IniPath);
  const bool verifyCertificate = !IsOff(ini.ReadString("Mail", "VerifyServerCertificate", ""));

  // 8.
  sql_.reset();
  Database1->Close();

  // 9. Language.
  deflang_ = settings.deflang;
  ui::App().localizer().SwitchToExt(settings.English ? ui::Localizer::kEnglish : ui::Localizer::kNative);

  // 10. Data folder.
  DataDir = dataFolder;
  // A folder that is missing or cannot take a file is named at once: the
  // engine would only report a table it cannot find, or let the program
  // seem to store what never reaches the disk.
  if (const std::string problem = DataFolderProblem(DataDir, EnglishScreens()); !problem.empty()) throw EStartStopped(problem);
  // A table the engine cannot read is noted, and the start goes on
  // without it: the main window names it and its repair from the menu, and
  // keeps it closed. Nothing touches it meanwhile (an upgrade would only
  // add its own failures, and a table made again would drop its rows).
  FolderColumnTypes columns;
  DamagedAtStart = DamagedTables(*KDBSession1, DataDir, sys_.ProgramFolder(), &columns);
  // The folder the program will work on gets the same upgrades as the
  // default one (this is the default one's, when it is the data folder): a
  // shop whose INI file names another folder would otherwise keep its old
  // tables for ever. A folder with a damaged table waits for its repair.
  if (DamagedAtStart.empty()) UpgradeFolder(DataDir, true, &columns);
  Database1->SetDirectory(DataDir);

  // 11. Private folder for the session's temporary tables.
  KDBSession1->SetPrivateDir(work_->Path());

  // 12.
  Database1->Open();
  flushbuf = settings.flushbuf;
  // The counters and the system row are opened below and read as their
  // first row: one lost from the folder is made again, with that row,
  // before anything opens it (the rest of the missing tables come last).
  {
    std::vector<std::string> failed;
    CreateMissingOneRowTables(KDBSession1->SessionName(), Database1->DatabaseName(), &failed);
    DataModuleTellTablesNotMade(DataDir, failed);
  }

  // Tables found damaged stay closed; the rest open as ever.
  auto open = [this](kdb::TKDBTable* t) {
    if (!IsDamaged(t->TableName())) t->Open();
  };

  // 13.
  TblReports->Close();
  TblReports->SetDatabaseName(wwTblTrans->DatabaseName());
  open(TblReports);

  // 14. A folder waiting for a repair is not cleaned up.
  if (DamagedAtStart.empty()) WeeklyPurge();

  // 15.
  open(wwTbliCNum);
  open(wwTblTrans);
  open(wwTblHelp);
  open(TblClasif);

  // 16.
  if (!IsDamaged(TblDept->TableName())) OpenDepartment();

  // 17.
  wwTblCntpc->Close();
  wwTblCntpc->SetSessionName(TblOper->SessionName());
  wwTblCntpc->SetDatabaseName(TblOper->DatabaseName());
  open(KDBTable1);
  open(wwTblCntpc);

  // 18.
  open(TblOper);
  open(TblShift);
  if (TblShift->Active()) FillShift();

  // 19.
  open(TblSystemINum);

  // 20.
  if (!IsDamaged(TblTag->TableName())) OpenTag();

  // 21. The ticket-summary copy of a ticket's lines.
  if (!TblInvlMem2->Exists()) CreateTableFrom(TableOf("invlmem2", Store::Memory), *TblInvlMem2);

  // 22.
  LoadMailAccount(verifyCertificate);

  // 23. Tables the catalogue gained since the folder was made; last, so
  // that a table with its own way of being made (the departments) gets it.
  // One that cannot be made is named; the forms that need it say so again.
  std::vector<std::string> failed;
  CreateMissingDataTables(KDBSession1->SessionName(), Database1->DatabaseName(), &failed);
  DataModuleTellTablesNotMade(DataDir, failed);
}

void TDM1::UpgradeFolder(const std::string& folder, bool checked, const FolderColumnTypes* columns) {
  // Where there is no such folder there is nothing to upgrade (a program
  // that works on another folder has no "derova" beside it).
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  // A folder with a damaged table is not restructured: the start names the
  // table and its repair once the data folder is known.
  if (!checked && !DamagedTables(*KDBSession1, folder, sys_.ProgramFolder()).empty()) return;
  std::unique_ptr<SqlDatabase> db = sqlFactory_(*KDBSession1, folder);
  auto show = [](const std::string& text) { ui::ShowMessage(text); };
  // A column's type as the damage check found it, when it opened the
  // table; null when it did not (the probe then opens the table itself).
  // Each upgrade below changes only the columns it names, so what the check
  // noted of the others still holds after it.
  auto noted = [&](const std::string& table) -> const std::map<std::string, kdb::TFieldType>* {
    if (columns == nullptr) return nullptr;
    const auto it = columns->find(table);
    return it == columns->end() ? nullptr : &it->second;
  };
  auto probe = [&](const std::string& table, const std::string& field) {
    return [this, &folder, &noted, table, field] {
      if (const auto* types = noted(table)) return types->count(DataModuleUpper(field)) != 0;
      ProbeTable t(*KDBSession1, folder, table);
      (*t).Open();
      return (*t).FindField(field) != nullptr;
    };
  };
  for (const Upgrade* u : {&QAlterTra(), &QAlterPat()})
    ProbeAndUpgrade(*db, *u, probe(u->probeTable, u->probeField), show);
  // Ten-digit client numbers need 64-bit columns; an older folder's are
  // widened in place, every row kept. A table another workstation holds
  // fails the widening: said, and tried again at the next start.
  try {
    WidenClientNumbers(*db, [&](const std::string& table, const std::string& field) {
      if (const auto* types = noted(table)) {
        const auto it = types->find(DataModuleUpper(field));
        return it == types->end() ? kdb::ftUnknown : it->second;
      }
      ProbeTable t(*KDBSession1, folder, table);
      if (!(*t).Exists()) return kdb::ftUnknown;
      (*t).Open();
      const kdb::TField* f = (*t).FindField(field);
      return f ? f->DataType() : kdb::ftUnknown;
    });
  } catch (const std::exception& e) {
    show(InScreenLanguage("Problema al reestructurar los numeros de cliente: ",
                          "Problem on restructure of the client numbers: ") +
         e.what());
  }
  // Template names longer than the old ten characters.
  try {
    ProbeTable reports(*KDBSession1, folder, "ReportFile");
    (*reports).Open();
    WidenByTestValue(*db, *reports, QAlterRepName(), 20);
  } catch (const std::exception&) {
    // No ReportFile here yet, or it is held: the next start tries again.
  }
}

void TDM1::WeeklyPurge() {
  // The exclusive open is the test that no other workstation runs: the
  // clean-up runs only on the first workstation started on a Tuesday.
  bool first = true;
  try {
    TblLoyalty->Close();
    TblLoyalty->SetExclusive(true);
    TblLoyalty->Open();
  } catch (const std::exception&) {
    // Another workstation holds the table: the clean-up is not this one's
    // to run, which is no failure.
    first = false;
  }
  const auto today = std::chrono::floor<std::chrono::days>(ui::App().clock().Now());
  if (first && std::chrono::weekday(today) == std::chrono::Tuesday)
    Logged("weekly clean-up of ticket lines",
           [&] { Sql().ExecSQL("delete\nfrom invl\nwhere num not in\n(select num from inv)"); });
  TblLoyalty->Close();
  TblLoyalty->SetExclusive(false);
  TblLoyalty->Open();
}

void TDM1::OpenDepartment() {
  // Only a table that is not there is made: one that exists but cannot be
  // opened (damaged, locked, its index missing) holds the shop's names and
  // capacities, and its creation script would drop it.
  try {
    TblDept->Open();
    return;
  } catch (const std::exception& e) {
    if (TblDept->Exists())
      throw kdb::Exception(TableProblemText(TblDept->TableName(), DataDir, e.what(), sys_.ProgramFolder()));
  }
  CreateDepartment();
}

void TDM1::CreateDepartment() {
  RunCreationScript(Sql(), QCreateDept());
  TblDept->Open();
  // Names from the first Clasif row, capacities from the second, the
  // total's capacity from the third. Each value is converted before its row
  // is begun, so a bad capacity leaves no half-made row behind.
  TblClasif->First();
  std::vector<std::string> names;
  for (int n = 1; n <= 10; ++n) names.push_back(TblClasif->FieldByName("Clasif" + std::to_string(n)).AsString());
  TblClasif->Next();
  for (int n = 1; n <= 10; ++n) {
    const int pieces = StrToInt(TblClasif->FieldByName("Clasif" + std::to_string(n)).AsString());
    TblDept->Append();
    TblDept->FieldByName("Num").SetAsInteger(n);
    TblDept->FieldByName("Name").SetAsString(names[n - 1]);
    TblDept->FieldByName("Pieces").SetAsInteger(pieces);
    TblDept->Post();
  }
  TblClasif->Next();
  const int total = StrToInt(TblClasif->FieldByName("Clasif1").AsString());
  TblDept->Append();
  TblDept->FieldByName("Num").SetAsInteger(11);
  TblDept->FieldByName("Name").SetAsString("Total");
  TblDept->FieldByName("Pieces").SetAsInteger(total);
  TblDept->Post();
}

bool TDM1::IsDamaged(const std::string& table) const {
  const std::string stem = DataModuleUpper(fs::path(table).stem().string());
  return std::any_of(DamagedAtStart.begin(), DamagedAtStart.end(),
                     [&](const DamagedTable& d) { return DataModuleUpper(d.name) == stem; });
}

void TDM1::CountpcAfterOpen() {
  // The labels come from the departments; a damaged one leaves them as they are.
  if (IsDamaged(TblClasif->TableName()) || IsDamaged(TblDept->TableName())) return;
  if (!TblClasif->Active()) TblClasif->Open();
  if (!TblDept->Active()) TblDept->Open();
  for (int n = 1; n <= 10; ++n) {
    // Without the row the label takes the name of the row the table is on.
    TblDept->Locate("Num", kdb::TKDBVariant::Integer(n), 0);
    kdb::TField* f = wwTblCntpc->FindField("Pices" + std::to_string(n));
    if (f != nullptr) f->SetDisplayLabel(TblDept->FieldByName("Name").AsString());
  }
  TblClasif->Close();
}

void TDM1::CountpcCalcFields(kdb::TDataSet& ds) {
  const kdb::TField& date = ds.FieldByName("DDate");
  ds.FieldByName("WeekDay").SetAsString(date.IsNull() ? std::string() : WeekDayLabel(date.AsDateTime(), deflang_));
  int total = 0;
  for (int n = 1; n <= 10; ++n) total += ds.FieldByName("Pices" + std::to_string(n)).AsInteger();
  ds.FieldByName("TotalpcC").SetAsInteger(total);
}

void TDM1::FillShift() {
  while (TblShift->RecordCount() < kShiftRows) {
    TblShift->Append();
    TblShift->FieldByName("Number").SetAsInteger(1);
    TblShift->Post();
  }
}

void TDM1::LocateShiftRow(int workstation) {
  if (!TblShift->Locate("RecNum", kdb::TKDBVariant::Integer(workstation), 0)) throw EShiftRowMissing(workstation);
}

void TDM1::OpenTag() {
  // A Tag table without LotNum is an old one: the column is added and the
  // table opened again. A table that cannot be opened is left as it is and
  // named.
  try {
    TblTag->Open();
  } catch (const std::exception& e) {
    throw kdb::Exception(TableProblemText(TblTag->TableName(), DataDir, e.what(), sys_.ProgramFolder()));
  }
  if (TblTag->FindField(QAlterTag().probeField) != nullptr) return;
  TblTag->Close();
  for (const std::string& s : QAlterTag().statements) Sql().ExecSQL(s);
  TblTag->Open();
}

void TDM1::LoadMailAccount(bool verifyCertificate) {
  IdSMTP1.VerifyServerCertificate = verifyCertificate;
  try {
    TblConf->Close();
    TblConf->Open();
    TblConf->First();
    IdSMTP1.Host = TblConf->FieldByName("Host").AsString();
    IdSMTP1.Port = TblConf->FieldByName("FillerN").AsInteger();
    IdSMTP1.UserName = TblConf->FieldByName("UserName").AsString();
    IdSMTP1.Password = TblConf->FieldByName("Password").AsString();
    IdSMTP1.HeloName.clear();
    // A password column cut to fewer than 20 characters is an old, narrow
    // table; the probe row is cancelled, so the account row never changes.
    std::string probe;
    for (int i = 0; i < 7; ++i) probe += "1234567890";
    if (TestValueWidth(*TblConf, "Password", probe) < 20) {
      TblConf->Close();
      for (const std::string& s : QAlterEConf().statements) Sql().ExecSQL(s);
    }
  } catch (const std::exception& e) {
    // The account stays as far as it was read; mail reports its own
    // failures when it is sent.
    LogProgramError("mail account", e.what());
  }
}

void TDM1::TblSystemINumEditError(kdb::TDataSet&, kdb::EDatabaseError& e, kdb::TDataAction& action) {
  action = kdb::daAbort;
  auto* engine = dynamic_cast<kdb::EKDBEngineError*>(&e);
  if (engine == nullptr) return;
  if (engine->ErrorCode() == kRecordLocked || engine->ErrorCode() == kRecordChanged) {
    if (ui::MessageDlg(kLockQuestion, ui::MsgType::Warning, ui::mbYesNo) == ui::mrYes) action = kdb::daRetry;
    return;
  }
  ui::MessageDlg(engine->what(), ui::MsgType::Error, ui::mbOK);
}

}  // namespace app
