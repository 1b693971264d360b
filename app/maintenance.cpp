#include "app/maintenance.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

#include "app/schema.h"
#include "app/trim.h"
#include "platform/cfg/ini_file.h"
#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_repair_log.h"
#include "engine/dataset/kdb_table.h"

namespace app {

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool Holds(const std::string& name, const char* part) { return Upper(name).find(part) != std::string::npos; }

// A closed table component on `name` in `folder` (a path) of the session of `db`.
std::unique_ptr<kdb::TKDBTable> TableIn(kdb::TKDBDatabase& db, const std::string& folder, const std::string& name) {
  auto t = std::make_unique<kdb::TKDBTable>(nullptr);
  t->SetSessionName(db.SessionName());
  t->SetDatabaseName(folder);
  t->SetTableName(name);
  return t;
}

// The name as the folder spells it ("Pat" for "pat.dat" when the file is
// "Pat.DAT"), or "" when the folder has no such table.
std::string FileTableName(const std::string& folder, const std::string& name) {
  for (const std::string& t : TablesIn(folder))
    if (Upper(t) == Upper(name)) return t;
  return {};
}

// A fresh folder beside the data folder's tables for a restore's staging;
// its name cannot be a table's (tables are "*.dat" files, never folders).
// No name comes back within a run: the engine keeps knowing the lock file of
// a folder it worked in after the folder is gone, and takes a new folder of
// the same name for that lock file moved.
std::string FreshFolder(const std::string& parent, const std::string& stem) {
  static std::atomic<unsigned> made{0};
  for (;;) {
    fs::path p = fs::path(parent) / (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
    std::error_code ec;
    if (fs::create_directory(p, ec)) return p.string();
    if (ec)
      throw MaintenanceError("Cannot create folder " + p.string() + ": " + ec.message(),
                             "No se pudo crear la carpeta " + p.string() + ": " + ec.message());
  }
}

// Copies the files of the table `name` (its data, index and BLOB files,
// whatever their case) from one folder to another, byte for byte.
void CopyTableFiles(const std::string& from, const std::string& to, const std::string& name) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(from, ec)) {
    if (!e.is_regular_file() || Upper(e.path().stem().string()) != Upper(name)) continue;
    fs::copy_file(e.path(), fs::path(to) / e.path().filename(), fs::copy_options::overwrite_existing);
  }
}

// Deletes the live table `name` of `folder`, whose files are already kept
// aside. A table too damaged for the engine to delete it (its header
// unreadable, the file cut short) is removed file by file; any other
// refusal (the table in use at another workstation) stands.
void DeleteLiveTable(kdb::TKDBDatabase& db, const std::string& folder, const std::string& name) {
  try {
    TableIn(db, folder, name)->DeleteTable();
  } catch (const kdb::EKDBEngineError& e) {
    static const std::set<int> damaged = {kdb::kErrInvalidTableFile, kdb::kErrHeaderCorrupt, kdb::kErrReadError,
                                          kdb::kErrRecordsCorrupt,   kdb::kErrIndexCorrupt,  kdb::kErrBlobsCorrupt,
                                          kdb::kErrEndOfBlob};
    if (!damaged.count(e.ErrorCode())) throw;
    for (const auto& f : fs::directory_iterator(folder))
      if (f.is_regular_file() && Upper(f.path().stem().string()) == Upper(name)) fs::remove(f.path());
  }
}

// The copy of `name` in `folder` read back as a table: sound and with `expected` records.
void CheckCopy(kdb::TKDBDatabase& db, const std::string& folder, const std::string& name, int expected) {
  auto t = TableIn(db, folder, name);
  if (!t->VerifyTable())
    throw MaintenanceError("The copy of " + name + " in " + folder + " is damaged",
                           "La copia de " + name + " en " + folder + " esta danada");
  const int n = CountRecordsIn(db, folder, name);
  if (n != expected)
    throw MaintenanceError("The copy of " + name + " in " + folder + " holds " + std::to_string(n) +
                               " records, not " + std::to_string(expected),
                           "La copia de " + name + " en " + folder + " tiene " + std::to_string(n) +
                               " registros, no " + std::to_string(expected));
}

}  // namespace

std::string DataFolderOf(const kdb::TKDBDatabase& db) {
  // The engine keeps folder names with backslashes.
  std::string folder = db.Directory();
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return folder;
}

std::string WeekdayFolderName(int weekday) {
  static const char* names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  if (weekday < 1 || weekday > 7) throw std::out_of_range("weekday " + std::to_string(weekday));
  return names[weekday - 1];
}

int WeekdayOf(double engineDate) {
  // Day 0 (1899-12-30) was a Saturday.
  const long long d = static_cast<long long>(std::floor(engineDate));
  return int(((d % 7) + 7 + 6) % 7) + 1;
}

std::string FolderOfSpanishDay(const std::string& caption) {
  static const std::pair<const char*, const char*> days[] = {
      {"Lunes", "Monday"},  {"Martes", "Tuesday"}, {"Miercoles", "Wednesday"}, {"Jueves", "Thursday"},
      {"Viernes", "Friday"}, {"Sabado", "Saturday"}, {"Domingo", "Sunday"}};
  for (const auto& [es, en] : days)
    if (caption == es) return en;
  return {};
}

bool IsPlainName(const std::string& name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

std::vector<std::string> TablesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (!e.is_regular_file()) continue;
    const fs::path p = e.path();
    if (Upper(p.extension().string()) == ".DAT") names.push_back(p.stem().string());
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
  return names;
}

void MakeWeekdayFolders(const std::string& root) {
  for (int d = 1; d <= 7; ++d) {
    std::error_code ec;
    const fs::path p = fs::path(root) / WeekdayFolderName(d);
    fs::create_directories(p, ec);
    if (!fs::is_directory(p)) throw std::runtime_error(kCannotCreateBackupText);
  }
}

namespace {

// `inner` is `outer` or lies under it (both made absolute, "." and ".."
// resolved, links followed where the folders exist).
bool FolderWithin(const std::string& inner, const std::string& outer) {
  if (outer.empty()) return false;
  std::error_code e1, e2;
  const fs::path in = fs::weakly_canonical(fs::absolute(inner), e1);
  const fs::path out = fs::weakly_canonical(fs::absolute(outer), e2);
  if (e1 || e2) return false;
  auto i = in.begin();
  for (auto o = out.begin(); o != out.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == in.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

bool IsAcceptableBackupRoot(const std::string& folder, const std::string& programFolder,
                            const std::string& dataFolder) {
  if (folder.empty() || !fs::path(folder).is_absolute()) return false;
  return !FolderWithin(folder, programFolder) && !FolderWithin(folder, dataFolder);
}

std::string LocalBackupRoot(const std::string& iniPath, const std::string& userDataFolder,
                            const std::string& programFolder, const std::string& dataFolder) {
  if (!iniPath.empty()) {
    std::error_code ec;
    if (fs::exists(iniPath, ec)) {
      const std::string chosen = cfg::IniFile(iniPath).ReadString(kBackupDirSection, kBackupDirKey, "");
      if (IsAcceptableBackupRoot(chosen, programFolder, dataFolder)) return chosen;
    }
  }
  return (fs::path(userDataFolder) / "Kalvo" / "Backups").string();
}

std::vector<std::string> MakeEmptyTablesFolder(kdb::TKDBDatabase& db, const std::string& dataFolder) {
  const fs::path folder = fs::path(dataFolder) / kEmptyTablesFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder))
    throw MaintenanceError("Cannot create " + folder.string(), "No se pudo crear " + folder.string());
  std::vector<std::string> made;
  for (const TableSpec& spec : Catalogue()) {
    if (spec.store != Store::Data) continue;
    auto t = TableIn(db, folder.string(), spec.name);
    if (t->Exists()) continue;
    CreateTableFrom(spec, *t);
    made.push_back(spec.name);
  }
  return made;
}

bool BackupTakes(const std::string& table, bool pricesOnly) {
  if (table.find("00") != std::string::npos) return false;
  return !pricesOnly || Holds(table, "PRICE");
}

int CountRecordsIn(kdb::TKDBDatabase& db, const std::string& folder, const std::string& name) {
  auto t = TableIn(db, folder, name);
  t->SetReadOnly(true);
  t->Open();
  const int n = t->RecordCount();
  t->Close();
  return n;
}

std::vector<std::string> BackupTables(kdb::TKDBDatabase& db, const std::string& target, const BackupOptions& options,
                                      const std::function<void(const std::string&, const std::string&)>& progress) {
  const std::string data = DataFolderOf(db);
  std::vector<std::string> copied;
  for (const std::string& name : TablesIn(data)) {
    if (!BackupTakes(name, options.pricesOnly)) continue;
    auto source = TableIn(db, data, name);
    if (options.recentOnly && source->LastUpdated() < options.today - 30) continue;
    if (progress) progress((fs::path(data) / name).string(), (fs::path(target) / name).string());
    // The source is counted before and after the copy: a table changed
    // meanwhile by another workstation is reported, not taken for a bad copy.
    const int before = CountRecordsIn(db, data, name);
    if (auto old = TableIn(db, target, name); old->Exists()) old->DeleteTable();
    source->CopyTable(target, name, true);
    CheckCopy(db, target, name, before);
    copied.push_back(name);
  }
  return copied;
}

bool RestoreTakes(const std::string& table, bool pricesOnly) {
  if (Holds(table, "REPORTF")) return false;
  return !pricesOnly || Holds(table, "PRICE");
}

RestoreResult RestoreTables(kdb::TKDBDatabase& db, const std::string& backupFolder,
                            const std::vector<std::string>& ticked, bool pricesOnly) {
  const std::string data = DataFolderOf(db);
  RestoreResult result;
  std::vector<std::string> names;  // as the backup folder spells them
  for (const std::string& t : ticked) {
    if (!RestoreTakes(t, pricesOnly)) continue;
    const std::string inBackup = FileTableName(backupFolder, t);
    if (inBackup.empty()) {
      result.missing.push_back(t);
      continue;
    }
    names.push_back(inBackup);
  }
  if (names.empty()) return result;

  const std::string staging = FreshFolder(data, "restore-staging");
  const std::string kept = FreshFolder(data, "restore-kept");
  // The session keeps knowing these folders after they go (the next
  // restore stages in folders of new names). Its other connections are
  // left alone: tables of the program still point at them.
  struct Cleanup {
    std::string a, b;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(a, ec);
      if (!b.empty()) fs::remove_all(b, ec);
    }
  } cleanup{staging, kept};

  // 1. Every copy staged and read back before anything live is touched.
  for (const std::string& n : names) {
    const int count = CountRecordsIn(db, backupFolder, n);
    TableIn(db, backupFolder, n)->CopyTable(staging, n, true);
    CheckCopy(db, staging, n, count);
  }
  // 2. The live tables kept aside file by file, as they are (a damaged
  // table is put back damaged rather than lost).
  std::vector<std::string> live(names.size());  // the live table's own spelling, "" when absent
  for (std::size_t i = 0; i < names.size(); ++i) {
    live[i] = FileTableName(data, names[i]);
    if (!live[i].empty()) CopyTableFiles(data, kept, live[i]);
  }
  // 3. The swap; any failure puts back every live table touched so far.
  std::size_t done = 0;
  try {
    for (; done < names.size(); ++done) {
      if (!live[done].empty()) DeleteLiveTable(db, data, live[done]);
      TableIn(db, staging, names[done])->CopyTable(data, names[done], true);
    }
  } catch (...) {
    for (std::size_t i = 0; i <= done && i < names.size(); ++i) {
      try {
        if (i == done && !live[i].empty() && !FileTableName(data, live[i]).empty()) continue;  // never deleted
        if (auto t = TableIn(db, data, names[i]); t->Exists()) t->DeleteTable();
        if (!live[i].empty()) CopyTableFiles(kept, data, live[i]);
      } catch (...) {
        // The kept files stay in their folder for the operator to bring back.
        cleanup.b.clear();
      }
    }
    throw;
  }
  result.restored = names;
  return result;
}

std::string NewestBackupOf(kdb::TKDBDatabase& db, const std::vector<std::string>& roots, const std::string& table) {
  std::string best;
  fs::file_time_type bestTime{};
  for (const std::string& root : roots) {
    for (int d = 1; d <= 7; ++d) {
      const std::string folder = (fs::path(root) / WeekdayFolderName(d)).string();
      const std::string name = FileTableName(folder, table);
      if (name.empty()) continue;
      std::error_code ec;
      const auto when = fs::last_write_time(fs::path(folder) / (name + ".dat"), ec);
      if (ec || (!best.empty() && when <= bestTime)) continue;
      try {
        if (!TableIn(db, folder, name)->VerifyTable() || CountRecordsIn(db, folder, name) == 0) continue;
      } catch (const std::exception&) {
        continue;  // a damaged copy is no way back
      }
      best = folder;
      bestTime = when;
    }
  }
  return best;
}

std::string ReplaceByEmptyTable(kdb::TKDBDatabase& db, const std::string& table) {
  const std::string data = DataFolderOf(db);
  const std::string aside = FreshFolder(data, table + "-damaged");
  const std::string live = FileTableName(data, table);
  if (!live.empty()) {
    CopyTableFiles(data, aside, live);
    for (const auto& e : fs::directory_iterator(data))
      if (e.is_regular_file() && Upper(e.path().stem().string()) == Upper(live)) fs::remove(e.path());
  }
  CreateTableFrom(TableOf(table), *TableIn(db, data, table));
  return aside;
}

// ---- repair ----

RepairOutcome RepairWithReport(kdb::TKDBTable& t, bool forceIndexRebuild) {
  RepairOutcome out;
  kdb::TKDBRepairSummary log;
  const auto before = t.OnRepairLog;
  t.OnRepairLog = [&log](auto&, const std::string& line) { log.Note(line); };
  std::string error;
  try {
    out.sound = t.RepairTable(forceIndexRebuild);
  } catch (const std::exception& e) {
    error = e.what();
  }
  t.OnRepairLog = before;
  // A stop is a line of the log, the files put back as they were.
  out.stopped = error.empty() ? log.StopLine : error;
  out.sound = out.sound && out.stopped.empty();
  out.leftPartRepaired = error.empty() && log.LeftPartRepaired;
  out.textSettingsLost = log.TextSettingsLost;
  out.definitionsLost = log.DefinitionsLost && out.stopped.empty();
  if (out.definitionsLost) {
    // The engine gave the rows back under its record-number key alone: the
    // program knows the keys of each of its tables, and defines them again.
    const TableSpec* spec = FindTable(t.TableName());
    if (spec == nullptr) out.keysNotRestored = "the table is not one of the program's";
    for (const IndexSpec& i : spec ? spec->indexes : std::vector<IndexSpec>{}) {
      kdb::TIndexOptions options = 0;
      if (i.primary) options |= kdb::SetOf(kdb::ixPrimary);
      if (i.unique) options |= kdb::SetOf(kdb::ixUnique);
      if (i.noCase) options |= kdb::SetOf(kdb::ixCaseInsensitive);
      try {
        t.AddIndex(i.name, i.fields, options, {}, i.compressed ? kdb::icFull : kdb::icNone);
      } catch (const std::exception& e) {
        out.keysNotRestored += std::string(out.keysNotRestored.empty() ? "" : "; ") +
                               (i.primary ? std::string("Primary") : i.name) + ": " + e.what();
      }
    }
  }
  out.notMended = log.NotMended;
  out.recordsMoved = log.RecordsMoved;
  out.movedTo = log.MovedTo;
  out.indexSetAside = log.IndexSetAside;
  out.blobsLost = log.BlobsLost;
  return out;
}

namespace {

// Why a repair stopped: the error the engine's stop line quotes
// ("Unexpected error '<why>' during repair of table T, repair stopped and
// table left as it was"), or the text as it is. The Spanish screens say
// the rest of that line in their own words.
std::string RepairStopReason(const std::string& stopped) {
  static const std::string head = "Unexpected error '";
  if (stopped.rfind(head, 0) != 0) return stopped;
  const auto end = stopped.rfind("' during ");
  if (end == std::string::npos || end < head.size()) return stopped;
  return stopped.substr(head.size(), end - head.size());
}

}  // namespace

std::string RepairOutcomeText(const std::string& table, const RepairOutcome& outcome, bool english) {
  std::string text;
  const std::string why = RepairStopReason(outcome.stopped);
  if (!outcome.stopped.empty() && outcome.leftPartRepaired)
    text = english ? "The table " + table + " could not be repaired and its files could not be put back as they "
                         "were: it is left part-repaired: " + outcome.stopped +
                         ". Restore it from a backup (Procesos, \"Backups\")."
                   : "La tabla " + table + " no se pudo reparar y sus archivos no se pudieron dejar como estaban: "
                         "quedo reparada solo en parte. La reparacion se detuvo por un error inesperado: " + why +
                         ". Restablezcala de un backup (Procesos, \"Backups\").";
  else if (!outcome.stopped.empty())
    text = english ? "The table " + table + " could not be repaired; its files were left as they were: " +
                         outcome.stopped + ". Restore it from a backup (Procesos, \"Backups\")."
                   : "La tabla " + table + " no se pudo reparar; sus archivos quedaron como estaban. La reparacion "
                         "se detuvo por un error inesperado: " + why +
                         ". Restablezcala de un backup (Procesos, \"Backups\").";
  else if (outcome.notMended > 0)
    text = english ? "The table " + table + " was repaired only in part: " + std::to_string(outcome.notMended) +
                         " finding(s) could not be mended."
                   : "La tabla " + table + " se reparo solo en parte: " + std::to_string(outcome.notMended) +
                         " problema(s) no se pudieron corregir.";
  if (outcome.SetAnythingAside()) {
    if (text.empty())
      text = english ? "The table " + table + " was repaired." : "La tabla " + table + " fue reparada.";
    text += english ? " Set aside:" : " Se aparto:";
    if (!outcome.indexSetAside.empty())
      text += english ? "\n- its index file, which could not be read, kept as " + outcome.indexSetAside +
                            " (the indexes were built again from the records)"
                      : "\n- su archivo de indices, que no se podia leer, guardado como " + outcome.indexSetAside +
                            " (los indices se hicieron de nuevo con los registros)";
    if (outcome.recordsMoved > 0)
      text += english ? "\n- " + std::to_string(outcome.recordsMoved) +
                            " damaged record(s), taken out of the table and kept in " + outcome.movedTo
                      : "\n- " + std::to_string(outcome.recordsMoved) +
                            " registro(s) danado(s), sacados de la tabla y guardados en " + outcome.movedTo;
    if (outcome.blobsLost > 0)
      text += english ? "\n- " + std::to_string(outcome.blobsLost) + " record(s) kept with part of their notes lost"
                      : "\n- " + std::to_string(outcome.blobsLost) +
                            " registro(s) conservados con parte de sus notas perdida";
  }
  if (outcome.definitionsLost) {
    if (text.empty())
      text = english ? "The table " + table + " was repaired." : "La tabla " + table + " fue reparada.";
    if (outcome.keysNotRestored.empty())
      text += english ? "\n- Its index definitions were lost with its index file; its keys were defined again from "
                        "the program's own"
                      : "\n- Sus definiciones de indices se perdieron con su archivo de indices; sus llaves se "
                        "definieron de nuevo con las del programa";
    else
      text += english ? "\n- Lost: its index definitions, and its keys could not be defined again: " +
                            outcome.keysNotRestored
                      : "\n- Se perdio: sus definiciones de indices, y sus llaves no se pudieron definir de nuevo: " +
                            outcome.keysNotRestored;
  }
  if (outcome.textSettingsLost && outcome.stopped.empty()) {
    if (text.empty())
      text = english ? "The table " + table + " was repaired." : "La tabla " + table + " fue reparada.";
    text += english ? "\n- Lost: its full-text search settings (stop words, space and include characters) could "
                      "not be recovered, the engine's defaults installed"
                    : "\n- Se perdio: la configuracion de la busqueda de texto (palabras excluidas, separadores y "
                      "caracteres incluidos) no se pudo recuperar; se pusieron los valores de fabrica";
  }
  return text;
}

// ---- purge ----

const std::vector<std::string>& PurgeCaptions() {
  static const std::vector<std::string> c = {"Historico",  "Transacciones (pagos)", "Resumen de Dias",
                                             "Facturas Activas", "Clientes", "Piezas Por Empleados",
                                             "Archivos Auditoria"};
  return c;
}

std::string PurgeDateLiteral(double engineDate) {
  // Civil date of the engine's day number (days since 1899-12-30).
  const long long z = static_cast<long long>(std::floor(engineDate)) - 25569 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2);
  return "'" + std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d) + "'";
}

std::vector<std::string> PurgeStatements(PurgeItem item) {
  switch (item) {
    case PurgeItem::History:
      // The history keeps the tickets dated on or after the date, and every
      // ticket still open in `inv`, whatever its date: a saved ticket's row
      // and lines are in the history from its save on, and only its pick-up
      // would write them again. A line goes only when its ticket is neither
      // in the kept history nor still open.
      return {"delete from hist where date < :todate and num not in (select num from inv)",
              "delete from histl where num not in (select num from hist) and num not in (select num from inv)"};
    case PurgeItem::Payments:
      return {"delete from trans where date < :todate"};
    case PurgeItem::Days:
      return {"delete from Day where Day.date < :todate"};
    case PurgeItem::OpenTickets:
      return {"delete from Inv where Inv.date < :todate",
              "delete from invl where num not in (select num from inv)"};
    case PurgeItem::Clients:
      // A client who owes or is owed money, or has a ticket still open, stays.
      return {"delete from pat where pat.LastTrans < :todate and (pat.Balance = 0 or pat.Balance is null) "
              "and pat.num not in (select pat from inv)"};
    case PurgeItem::PressedPieces:
      return {"delete from PressPcs where date < :todate"};
    case PurgeItem::AuditLog:
      return {"delete from Log where date < :todate"};
  }
  return {};
}

namespace {

std::vector<std::string> PurgeTables(PurgeItem item) {
  switch (item) {
    case PurgeItem::History: return {"hist", "histl", "inv"};
    case PurgeItem::Payments: return {"trans"};
    case PurgeItem::Days: return {"day"};
    case PurgeItem::OpenTickets: return {"inv", "invl"};
    case PurgeItem::Clients: return {"pat", "inv"};
    case PurgeItem::PressedPieces: return {"PressPcs"};
    case PurgeItem::AuditLog: return {"Log"};
  }
  return {};
}

}  // namespace

int PurgeData(kdb::TKDBDatabase& db, double cutoff, const std::set<PurgeItem>& items) {
  std::vector<std::string> tables;
  for (PurgeItem i : items)
    for (const std::string& t : PurgeTables(i))
      if (std::find(tables.begin(), tables.end(), t) == tables.end()) tables.push_back(t);
  if (tables.empty()) return 0;
  int deleted = 0;
  db.StartTransaction(tables);
  try {
    kdb::TKDBQuery q(nullptr);
    q.SetSessionName(db.SessionName());
    q.SetDatabaseName(db.DatabaseName());
    for (PurgeItem i : items) {
      for (const std::string& s : PurgeStatements(i)) {
        q.SetSQLText(s);
        if (s.find(":todate") != std::string::npos) q.ParamByName("todate").SetAsDate(cutoff);
        q.ExecSQL();
        deleted += q.RowsAffected();
        q.Close();
      }
    }
    db.Commit(true);
  } catch (...) {
    if (db.InTransaction()) db.Rollback();
    throw;
  }
  return deleted;
}

// ---- rebuild ----

const std::vector<RebuildEntry>& RebuildEntries() {
  static const std::vector<RebuildEntry> entries = {
      {"Historico", "Trabajando en Historico", "Hist",
       "toti is null or toti < 0 or toti > 99999 or num is null or num <= 1"},
      {"Linea del Historico", "Trabajando en Lineas Historico", "histl",
       "totpc1 is null or totpc1 < 0 or totpc1 > 99999 or num is null or num <= 1"},
      {"Facturas Activas", "Trabajando en Fac. Activas", "inv",
       "toti is null or toti < 0 or toti > 99999 or num is null or num <= 1"},
      {"Lineas Facturas Activas", "Trabajando en lineas Fac Activ", "Invl",
       "totpc1 is null or totpc1 < 0 or totpc1 > 99999 or num is null or num <= 1"},
      {"Resumen de Dias", "Trabajando en Day", "day",
       "date is null or date <= '1901-01-01' or date >= '2099-01-01'"},
      {"Transacciones", "Trabajando en Trans", "Trans",
       "date is null or date <= '1901-01-01' or date >= '2099-01-01' or invnum is null or invnum <= 1"},
      {"Clientes", "Trabajando en Clientes", "pat", "num is null or num <= 1 or num > 999999999"},
  };
  return entries;
}

namespace {

int RunCounted(kdb::TKDBDatabase& db, const std::string& sql, bool select) {
  kdb::TKDBQuery q(nullptr);
  q.SetSessionName(db.SessionName());
  q.SetDatabaseName(db.DatabaseName());
  q.SetSQLText(sql);
  q.ExecSQL();
  const int n = select ? q.FieldByName("n").AsInteger() : q.RowsAffected();
  q.Close();
  return n;
}

}  // namespace

int CountRebuildDrops(kdb::TKDBDatabase& db, const RebuildEntry& entry) {
  return RunCounted(db, "select count(*) as n from " + entry.table + " where " + entry.dropWhere, true);
}

int RebuildTable(kdb::TKDBDatabase& db, const RebuildEntry& entry) {
  int dropped = 0;
  db.StartTransaction({entry.table});
  try {
    dropped = RunCounted(db, "delete from " + entry.table + " where " + entry.dropWhere, false);
    db.Commit(true);
  } catch (...) {
    if (db.InTransaction()) db.Rollback();
    throw;
  }
  TableIn(db, db.DatabaseName(), entry.table)->OptimizeTable("", false);
  return dropped;
}

// ---- SQL console ----

void EnsureLogDetail(kdb::TKDBDatabase& db) {
  auto log = TableIn(db, db.DatabaseName(), "Log");
  if (!log->Exists()) {
    CreateTableFrom(TableOf("Log"), *log);
    return;
  }
  log->FieldDefs().Update();
  if (log->FieldDefs().IndexOf("Detail") >= 0) return;
  log->IndexDefs().Update();
  // The rows keep every value; the new column starts empty.
  log->FieldDefs().Add(0, "Detail", kdb::ftMemo);
  log->AlterTable();
}

void LogStatement(kdb::TKDBDatabase& db, const std::string& oper, int wsid, const std::string& text, double date,
                  double time) {
  auto log = TableIn(db, db.DatabaseName(), "Log");
  log->Open();
  log->Append();
  log->FieldByName("Date").SetAsDateTime(date);
  log->FieldByName("Time").SetAsDateTime(time);
  log->FieldByName("Oper").SetAsString(oper.substr(0, 2));
  log->FieldByName("LogCode").SetAsString(kSqlLogCode);
  log->FieldByName("Wsid").SetAsInteger(wsid);
  log->FieldByName("Detail").SetAsString(text);
  log->Post();
  log->Close();
}

std::vector<std::string> SplitStatements(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  char quote = 0;
  auto flush = [&] {
    if (std::string statement = cfg::TrimSpace(cur); !statement.empty()) out.push_back(std::move(statement));
    cur.clear();
  };
  for (char c : text) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      flush();
      continue;
    }
    cur += c;
  }
  flush();
  return out;
}

std::string ExportPathIn(const std::string& exportFolder, const std::string& typed) {
  std::string name = typed;
  const auto cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  if (!IsPlainName(name.substr(0, dot)) || !IsPlainName(name.substr(dot + 1))) return {};
  return (fs::path(exportFolder) / name).string();
}

}  // namespace app
