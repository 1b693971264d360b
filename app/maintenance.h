#pragma once
// The maintenance work behind the backup, repair, purge and SQL console
// forms, free of the form toolkit: copies of the data folder's tables into
// weekday folders, the restore of ticked tables, the purge of old rows and
// the console's statement log and exports.
//
// Safety rules every routine here keeps:
// - A backup copy is read back as a table (verified, opened, its records
//   counted against the source) before it counts as made.
// - A restore is all or nothing: every backup copy is staged and checked
//   before any live table is touched, the live tables are kept aside, and a
//   failure while swapping puts every live table back as it was.
// - The purge runs in one engine transaction on the configured data folder:
//   a failure or a killed process leaves the data as it was. It never drops
//   the history row or lines of a ticket still open, nor a client with a
//   balance or an open ticket.
// - Folder names taken from outside (a weekday, a mount point's choice) are
//   plain names, resolved and kept under their root.

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"

namespace app {

// A failure of a maintenance routine of its own (not the engine's), said in
// both languages: the forms show the one of the screen.
class MaintenanceError : public std::runtime_error {
 public:
  MaintenanceError(const std::string& english, std::string spanish)
      : std::runtime_error(english), spanish_(std::move(spanish)) {}
  const std::string& Spanish() const { return spanish_; }

 private:
  std::string spanish_;
};

// The folder of a database component, as the operating system names it.
std::string DataFolderOf(const kdb::TKDBDatabase& db);

// Weekday folder names by the weekday number 1 to 7 (1 = Sunday), and the
// folder of the empty tables kept inside the data folder.
std::string WeekdayFolderName(int weekday);
inline constexpr const char* kEmptyTablesFolder = "EmptyD";
// The weekday number 1 to 7 (1 = Sunday) of an engine date.
int WeekdayOf(double engineDate);
// The Spanish weekday captions "Lunes" to "Domingo" and the folder each stands for.
std::string FolderOfSpanishDay(const std::string& caption);

// A plain folder or table name: letters, digits, "_" and "-" only.
bool IsPlainName(const std::string& name);

// The tables of a folder: the names of its "*.dat" files without the
// extension, in name order (no regard to case).
std::vector<std::string> TablesIn(const std::string& folder);

// The one backup root: the weekday folders of a backup live in
// `root`/<Weekday>; a backup writes there and a restore reads there.
// Creates the seven folders when missing; throws std::runtime_error with
// "Cannot create backup directory" when one cannot be made.
void MakeWeekdayFolders(const std::string& root);

// Where local backups go: the folder the shop chose ([MyDirs] BackupDir of
// the workstation's INI file `iniPath`), else "Kalvo/Backups" in the user's
// data folder `userDataFolder`. Never the program's folder, which a new
// build or installation replaces: a chosen folder inside it (or inside the
// data folder it would copy) is not taken, and the default is used.
inline constexpr const char* kBackupDirSection = "MyDirs";
inline constexpr const char* kBackupDirKey = "BackupDir";
std::string LocalBackupRoot(const std::string& iniPath, const std::string& userDataFolder,
                            const std::string& programFolder, const std::string& dataFolder);
// Whether `folder` may hold the local backups: an absolute path outside the
// program folder and the data folder.
bool IsAcceptableBackupRoot(const std::string& folder, const std::string& programFolder, const std::string& dataFolder);

// The empty-table folder ("EmptyD" inside the data folder) made or brought
// up to date: one empty table with the catalogue's layout for each data
// table of the catalogue it lacks. Answers the tables made; throws
// std::runtime_error when the folder cannot be made.
std::vector<std::string> MakeEmptyTablesFolder(kdb::TKDBDatabase& db, const std::string& dataFolder);
inline constexpr const char* kCannotCreateBackupText = "Cannot create backup directory";

struct BackupOptions {
  bool pricesOnly = false;   // only tables whose name holds "PRICE"
  bool recentOnly = false;   // only tables changed in the last 30 days
  double today = 0;          // engine date, for recentOnly
};
// Which tables a backup copies, in order: never names holding "00"; with
// pricesOnly only names holding "PRICE" (no regard to case).
bool BackupTakes(const std::string& table, bool pricesOnly);

// Copies every table of the data folder `db` names that BackupTakes (and,
// with recentOnly, that changed within 30 days of `today`) into `target`,
// replacing an older copy; each copy is read back as a table and its
// record count compared with the source's. `progress` gets the source and
// target paths before each copy. Answers the tables copied. Engine errors
// end the routine with the engine's message; tables done before stay done.
std::vector<std::string> BackupTables(kdb::TKDBDatabase& db, const std::string& target, const BackupOptions& options,
                                      const std::function<void(const std::string&, const std::string&)>& progress = {});

// Which ticked tables a restore takes: never the report templates (names
// holding "REPORTF"); with pricesOnly only names holding "PRICE".
bool RestoreTakes(const std::string& table, bool pricesOnly);

struct RestoreResult {
  std::vector<std::string> restored;  // replaced from the backup
  std::vector<std::string> missing;   // not in the backup folder: the live table stays
};
// Replaces the ticked tables of the data folder of `db` by their copies in
// `backupFolder`. Every copy is staged and checked first; the live tables
// are kept aside while they are replaced and put back when any step fails,
// so a failure leaves the data folder as it was (and is raised again). The
// database's tables must be closed.
RestoreResult RestoreTables(kdb::TKDBDatabase& db, const std::string& backupFolder,
                            const std::vector<std::string>& ticked, bool pricesOnly);

// The newest backup copy of `table` in the weekday folders of the backup
// roots `roots` that reads back as a sound table holding at least one row:
// the weekday folder holding it, "" when there is none.
std::string NewestBackupOf(kdb::TKDBDatabase& db, const std::vector<std::string>& roots, const std::string& table);

// Puts the files of the table `table` of the data folder of `db` aside, as
// they are, in a new folder inside the data folder (answered), and makes
// the table anew, empty, with the catalogue's layout. The database's tables
// must be closed. The files are copied aside before any is removed, so
// whatever fails after, they are kept in that folder.
std::string ReplaceByEmptyTable(kdb::TKDBDatabase& db, const std::string& table);

// Record count of the table `name` in `folder`, read as a table.
int CountRecordsIn(kdb::TKDBDatabase& db, const std::string& folder, const std::string& name);

// ---- repair ----
// What one table's repair came to, read from the engine's repair log.
struct RepairOutcome {
  bool sound = false;                 // nothing was wrong
  std::string stopped;                // why the repair stopped; "" when it finished
  bool leftPartRepaired = false;      // ... its files not put back as they were
  bool textSettingsLost = false;      // the full-text settings could not be brought back
  // The index definitions were lost (no index file and no copy of them):
  // the keys are defined again from the schema catalogue; why they could
  // not be, or "" when they were.
  bool definitionsLost = false;
  std::string keysNotRestored;
  long notMended = 0;                 // findings the repair could not mend
  // What was set aside: records moved out of the table (their count and
  // the file that keeps them), an unreadable index file kept under a new
  // name, records that lost BLOB data (their count).
  long recordsMoved = 0;
  std::string movedTo;
  std::string indexSetAside;
  long blobsLost = 0;
  bool SetAnythingAside() const { return recordsMoved + blobsLost > 0 || !indexSetAside.empty(); }
  bool Whole() const { return stopped.empty() && notMended == 0; }
};
// Repairs the closed table `t` (every index rebuilt with forceIndexRebuild).
// An error that stops the repair is its outcome, not an exception.
RepairOutcome RepairWithReport(kdb::TKDBTable& t, bool forceIndexRebuild);
// What the operator is told (in English or Spanish) of a repair that did
// not finish or set something aside; "" when the table was sound or mended
// with nothing set aside.
std::string RepairOutcomeText(const std::string& table, const RepairOutcome& outcome, bool english);

// ---- purge ----
enum class PurgeItem { History, Payments, Days, OpenTickets, Clients, PressedPieces, AuditLog };
// The checklist captions, in order of PurgeItem.
const std::vector<std::string>& PurgeCaptions();
// The date literal of the purge ('2024-4-26': no leading zeros).
std::string PurgeDateLiteral(double engineDate);
// The statements one item runs; ":todate" stands for the cut-off date (rows
// dated before it go, the date itself stays).
std::vector<std::string> PurgeStatements(PurgeItem item);
// Runs the statements of the ticked items, in order, in one transaction of
// `db` (the configured data folder); an error rolls everything back and is
// raised again. Answers the rows deleted.
int PurgeData(kdb::TKDBDatabase& db, double cutoff, const std::set<PurgeItem>& items);

// ---- rebuild ----
// The tables the rebuild goes through, in order, with the rows each keeps:
// a rebuild drops every row outside these ranges (a missing piece count, a
// ticket or client number of 0 or 1, an impossible date).
struct RebuildEntry {
  std::string caption;   // the check list's entry
  std::string working;   // shown while it runs
  std::string table;
  std::string dropWhere;  // the rows the rebuild drops, NULLs included
};
const std::vector<RebuildEntry>& RebuildEntries();
// How many rows rebuilding the entry would drop; nothing is changed.
int CountRebuildDrops(kdb::TKDBDatabase& db, const RebuildEntry& entry);
// Drops those rows in one transaction of `db`, then rewrites the table
// (optimised by its primary index, the old files kept as backups). Answers
// the rows dropped.
int RebuildTable(kdb::TKDBDatabase& db, const RebuildEntry& entry);

// ---- SQL console ----
// The console's statements, one Log row each: `LogCode` "Q", the operator,
// and the statement's text in `Detail`. An older data folder's `Log` gets
// the `Detail` column first; when that cannot be done nothing runs.
inline constexpr const char* kSqlLogCode = "Q";
void EnsureLogDetail(kdb::TKDBDatabase& db);
void LogStatement(kdb::TKDBDatabase& db, const std::string& oper, int wsid, const std::string& text, double date,
                  double time);
// The text split into statements at ";" outside quotes, each trimmed; empty ones left out.
std::vector<std::string> SplitStatements(const std::string& text);

// An export file name typed by the operator, kept inside `exportFolder`:
// only its last part counts, and it must be a plain name with an
// extension; "" when it is not acceptable.
std::string ExportPathIn(const std::string& exportFolder, const std::string& typed);

}  // namespace app
