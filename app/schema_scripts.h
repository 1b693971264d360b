#pragma once
// The statements that create the shop's tables and bring old tables up to
// date, all generated from the schema catalogue (schema.h), so a table made
// by a script has the layout every form expects.
//
// How a creation script is written:
//   - names in double quotes, each statement ended by ";";
//   - "CREATE TABLE" and the quoted name, a line "(", one indented line per
//     column: quoted name, type (CHARACTER(n) fixed, VARCHAR(n) variable,
//     INTEGER, SMALLINT, AUTOINC, MONEY, FLOAT, BOOLEAN, DATE, TIME, MEMO,
//     BLOB) and, when the column has one, DEFAULT with its value quoted;
//   - the key line "PRIMARY KEY ("Num") COMPRESS FULL" (NONE when the key is
//     not compressed), the locale line, "USER MAJOR VERSION 1" where the
//     script has it, and ");";
//   - one "CREATE [NOCASE] INDEX" statement per secondary index.
// The locale is the engine's "ANSI Standard", the locale every table made
// from the catalogue has, so a rebuilt table sorts its case-insensitive
// indexes exactly as the table it replaces.
//
// A script never loses a table. Each table is first created under a
// scratch name (the table's name followed by "__new") with its indexes;
// only when every table of the script was created is each old table renamed
// aside, the new one renamed into its place and the old one dropped. When
// any creation fails the scratch tables are dropped and the old tables stay
// as they were, rows included, and the error is raised. Running a script
// twice leaves the same (empty) tables.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/schema.h"
#include "engine/dataset/kdb_session_component.h"

namespace app {

// What running SQL needs of a database: statements run one text at a time
// (each may hold several statements ended by ";", run in order, the first
// failure raising), and whether a table exists.
class SqlDatabase {
 public:
  virtual ~SqlDatabase() = default;
  virtual void ExecSQL(const std::string& text) = 0;
  virtual bool TableExists(const std::string& table) = 0;
};

// Statements run through the query component on a database of the session:
// one of its database names ("vovovovav") or a folder path.
std::unique_ptr<SqlDatabase> QuerySqlDatabase(kdb::TKDBSession& session, const std::string& databaseOrFolder);

inline constexpr const char* kScriptComment = "/* SQL-92 Table Creation Script with KDB Extensions */";
inline constexpr const char* kNewSuffix = "__new";
inline constexpr const char* kOldSuffix = "__old";

// The SQL type of a catalogue field ("CHARACTER(15)", "MONEY"...).
std::string SqlTypeOf(const FieldSpec& field);
// "CREATE TABLE" statement for the layout under `name` (ifNotExists adds
// "IF NOT EXISTS", as the conventional text has it).
std::string CreateTableStatement(const TableSpec& spec, const std::string& name, bool userVersion,
                                 bool ifNotExists = false);
// One statement per secondary index of the layout, on table `name`.
std::vector<std::string> CreateIndexStatements(const TableSpec& spec, const std::string& name);

// One table of a script: the name the script writes and the layout.
struct ScriptTable {
  std::string name;         // as the script spells it ("Hist", "Invl")
  const TableSpec* spec;    // the catalogue layout
  bool userVersion = false; // "USER MAJOR VERSION 1"
};

struct CreationScript {
  std::string component;  // the component that holds it ("CreateHsql")
  bool comment = false;   // begins with the comment line
  std::vector<ScriptTable> tables;

  // The whole script in the conventional form: for each table
  // "DROP TABLE IF EXISTS", "CREATE TABLE IF NOT EXISTS" and its indexes.
  // This is the text a reader sees; RunCreationScript runs the same
  // creation statements under the scratch name, then swaps.
  std::string Text() const;
};

// The rebuild scripts, in the order of the rebuild form's list.
const std::vector<CreationScript>& RebuildScripts();
// The fresh-data script: Conv, day, Hist, histl, inv, Invl, Tag, Trans.
const CreationScript& CreateNewData();
// The departments table.
const CreationScript& QCreateDept();
// The e-mail tables of the client form: EmailCli, EmailConf.
const CreationScript& CreateEFilesQ();
// Every script above, by component name; nullptr when none.
const CreationScript* FindScript(const std::string& component);

// Runs a script as described at the top of this file. Throws the error of
// the statement that failed; the tables are then as before.
void RunCreationScript(SqlDatabase& db, const CreationScript& script);

// Puts back a table an interrupted swap left renamed aside: when `table`
// is missing and its "__old" copy exists, the copy takes its name again;
// a leftover "__new" table is dropped. Runs at the start of every script.
void RecoverInterruptedSwap(SqlDatabase& db, const std::string& table);

// ---- upgrades of old data folders ----

// A statement that brings an old table up to date, the check that says it
// is needed, and the message shown when it fails.
struct Upgrade {
  std::string component;     // "QAlterTra"
  std::string probeTable;    // the table whose field is looked for ("trans"); empty: none
  std::string probeField;    // the field whose absence triggers the upgrade
  std::vector<std::string> statements;  // run one after another
  std::string notFoundText;  // the probe could not be opened
  std::string failedText;    // the upgrade failed
};

const Upgrade& QAlterTra();   // trans.Route
const Upgrade& QAlterPat();   // pat.CredLimit
const Upgrade& QAlterTag();   // Tag.LotNum
// The three widenings of the mail-account table, run when its password
// column reads back shorter than 20 characters.
const Upgrade& QAlterEConf();
// Widenings of EmailCli found by a test value (see WidenByTestValue).
const Upgrade& QAlterEmail();     // Email to 50
const Upgrade& QAlterEmailSMS();  // Flag1 to 50
// ReportFile.RepName to the catalogue's 20, found by a test value of 20
// characters (see WidenByTestValue); the templates stay.
const Upgrade& QAlterRepName();

// Client numbers are the clients' telephones with their area code (ten
// digits), so every catalogue column holding one is 64-bit. An older
// folder keeps them in 32-bit columns: each such column of each table the
// folder has is redefined in place, every row kept. `typeInFolder` answers
// a field's type in the folder's table (ftUnknown when the table or the
// field is not there). Answers the widened columns as "table.field"; a
// statement that fails raises.
std::vector<std::string> WidenClientNumbers(
    SqlDatabase& db, const std::function<kdb::TFieldType(const std::string& table, const std::string& field)>& typeInFolder);

// Probing a column before altering a table: `openProbe` opens the probe
// and answers whether the field exists (throws when the probe cannot be
// opened at all). Outcome of one probe:
enum class ProbeOutcome { Present, Altered, ProbeFailed, AlterFailed };
// Runs the probe; when the field is missing runs the upgrade's statements
// on `db`. Messages go to `show` (the not-found and failed texts).
ProbeOutcome ProbeAndUpgrade(SqlDatabase& db, const Upgrade& upgrade,
                             const std::function<bool()>& openProbe,
                             const std::function<void(const std::string&)>& show);

// Widening by test value: appends a row to the open table, writes `value`
// into `field` and reads it back, then cancels the row (no row is ever
// left behind). Answers the number of characters that came back.
int TestValueWidth(kdb::TKDBTable& table, const std::string& field, const std::string& value);
// The whole widening: a test value of `testLength` characters goes into the
// upgrade's field of the open table; when fewer come back the table is
// closed and the upgrade's statements run on `db` (their failure raises).
// Answers whether the column was widened.
bool WidenByTestValue(SqlDatabase& db, kdb::TKDBTable& table, const Upgrade& upgrade, int testLength);

}  // namespace app
