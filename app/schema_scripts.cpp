/*
 * Turns catalogue layouts into SQL text and runs it against an SqlDatabase. Small string helpers
 * build column, key and index clauses; the creation statements are assembled from them, and both
 * the readable script text and the actual rebuild use those same statements. A rebuild goes
 * through recovery, scratch creation, moving the old tables aside, moving the new ones in and
 * dropping the old copies, in that order. Upgrades pair a probe field with ALTER statements, also
 * generated from the catalogue. Scripts and upgrades are function-local statics, built on first
 * call and then shared by reference.
 */
#include "app/schema_scripts.h"

#include <stdexcept>

#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_table.h"

namespace app {

namespace {

// Doubles a quote inside the name so that it cannot end the identifier early: a"b becomes "a""b".
std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// A default as the engine's SQL takes a string constant.
std::string QuotedValue(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    out += c;
    // An apostrophe in the default is doubled for the same reason: O'K is written 'O''K'.
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Cuts at each ";" and keeps empty pieces. For "Num;Date" the first find gives 3, so "Num" is
// taken and start becomes 4; the next find gives npos, so the rest, "Date", is taken and the loop
// breaks. An empty input yields one empty name, not an empty list.
std::vector<std::string> SplitFields(const std::string& fields) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= fields.size()) {
    const size_t end = fields.find(';', start);
    out.push_back(fields.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// "Num;Date" becomes ("Num","Date"), used for the primary key and for secondary indexes alike.
// Field order is kept, since it is the sort order of the key.
std::string ColumnList(const std::string& fields) {
  std::string out = "(";
  bool first = true;
  for (const std::string& f : SplitFields(fields)) {
    if (!first) out += ",";
    out += Quoted(f);
    first = false;
  }
  return out + ")";
}

// The default is always written as a quoted string, also for numeric and boolean columns, because
// FieldSpec holds it as text. An empty def writes no DEFAULT clause.
std::string ColumnLine(const FieldSpec& f) {
  std::string line = Quoted(f.name) + " " + SqlTypeOf(f);
  if (!f.def.empty()) line += " DEFAULT " + QuotedValue(f.def);
  return line;
}

// The statements that hold the scripts' tables, by catalogue name.
ScriptTable Tab(const std::string& written, const std::string& catalogueName, bool userVersion = false) {
  // Keeps a pointer to the catalogue's own layout, not a copy, so the catalogue must stay in place
  // as long as the script does. An unknown name throws std::out_of_range here, when the script is
  // first built.
  return ScriptTable{written, &TableOf(catalogueName), userVersion};
}

// The first name of each pair is the spelling written into the SQL, the second is the catalogue
// lookup, which ignores case. The flag after the component name asks for the leading comment line.
std::vector<CreationScript> BuildRebuildScripts() {
  return {
      {"CreateHsql", false, {Tab("Hist", "hist")}},
      {"CreateH2sql", false, {Tab("Hist2", "Hist2")}},
      {"CreateIsql", false, {Tab("inv", "inv")}},
      {"Createi2sql", false, {Tab("inv2", "inv2")}},
      {"CreateHLsql", false, {Tab("histl", "histl")}},
      {"CreateHL2sql", false, {Tab("histl2", "histl2")}},
      {"CreateInvl", false, {Tab("Invl", "invl")}},
      {"CreateInvl2", true, {Tab("invl2", "invl2")}},
      {"CreatePat", false, {Tab("pat", "pat")}},
      {"CreatePat2", false, {Tab("pat2", "pat2")}},
      {"CreateTrans", false, {Tab("Trans", "trans")}},
      {"CreateTrans2", false, {Tab("Trans2", "Trans2")}},
      {"CreateDay", false, {Tab("day", "day")}},
      {"CreateDay2", false, {Tab("day2", "day2")}},
      {"CreatePricel", true, {Tab("pricel", "PriceL", true)}},
      {"CreatePricel2", true, {Tab("pricel2", "PriceL2", true)}},
      {"CreatePriceT", false, {Tab("PriceT", "PriceT")}},
      {"CreatePriceT2", false, {Tab("PriceT2", "PriceT2")}},
  };
}

// Renames `from` to `to` through SQL.
void Rename(SqlDatabase& db, const std::string& from, const std::string& to) {
  db.ExecSQL("RENAME TABLE " + Quoted(from) + " TO " + Quoted(to) + ";");
}

// A missing table is no error here, so recovery and cleanup can call this without first asking
// whether the table exists.
void DropIfExists(SqlDatabase& db, const std::string& table) {
  db.ExecSQL("DROP TABLE IF EXISTS " + Quoted(table) + ";");
}

// Best effort while an error is already on its way out.
template <class F>
void Quietly(F f) {
  // Swallowing the error lets the remaining cleanup steps run, and the caller's later "throw;"
  // still raises the original error, because this handler has ended by then.
  try {
    f();
  } catch (...) {
  }
}

class QuerySql : public SqlDatabase {
 public:
  QuerySql(std::string session, std::string database) : session_(std::move(session)), database_(std::move(database)) {}
  void ExecSQL(const std::string& text) override {
    // A fresh component for each call, so no statement text or open state carries over from one
    // statement to the next, and a failure leaves nothing to reset.
    kdb::TKDBQuery q(nullptr);
    q.SetSessionName(session_);
    q.SetDatabaseName(database_);
    q.SetSQLText(text);
    q.ExecSQL();
    q.Close();
  }
  bool TableExists(const std::string& table) override {
    kdb::TKDBTable t(nullptr);
    t.SetSessionName(session_);
    t.SetDatabaseName(database_);
    t.SetTableName(table);
    return t.Exists();
  }

 private:
  std::string session_;   // the session's name
  std::string database_;  // a database name of the session, or a folder
};

}  // namespace

std::unique_ptr<SqlDatabase> QuerySqlDatabase(kdb::TKDBSession& session, const std::string& databaseOrFolder) {
  return std::make_unique<QuerySql>(session.SessionName(), databaseOrFolder);
}

// A type outside this list throws instead of yielding a guess, so a layout with an unsupported
// field cannot produce a statement. Only the two string types carry a length.
std::string SqlTypeOf(const FieldSpec& f) {
  switch (f.type) {
    case kdb::ftFixedChar: return "CHARACTER(" + std::to_string(f.size) + ")";
    case kdb::ftString: return "VARCHAR(" + std::to_string(f.size) + ")";
    case kdb::ftInteger: return "INTEGER";
    case kdb::ftLargeint: return "LARGEINT";
    case kdb::ftSmallint: return "SMALLINT";
    case kdb::ftAutoInc: return "AUTOINC";
    case kdb::ftCurrency: return "MONEY";
    case kdb::ftFloat: return "FLOAT";
    case kdb::ftBoolean: return "BOOLEAN";
    case kdb::ftDate: return "DATE";
    case kdb::ftTime: return "TIME";
    case kdb::ftDateTime: return "TIMESTAMP";
    case kdb::ftMemo: return "MEMO";
    case kdb::ftBlob: return "BLOB";
    default: break;
  }
  throw std::invalid_argument("No SQL type for field '" + f.name + "'");
}

std::string CreateTableStatement(const TableSpec& spec, const std::string& name, bool userVersion,
                                 bool ifNotExists) {
  std::string s = std::string("CREATE TABLE ") + (ifNotExists ? "IF NOT EXISTS " : "") + Quoted(name) + "\n(\n";
  // Every column line ends with a comma, the last one too, because the key line normally follows
  // it. The keyless branch below takes that last comma out: the text then ends in ",\n", so the
  // comma sits at size - 2. With no columns that position would hold the opening bracket, hence
  // the check for empty fields.
  for (const FieldSpec& f : spec.fields) s += "  " + ColumnLine(f) + ",\n";
  if (const IndexSpec* key = spec.Primary())
    s += "PRIMARY KEY " + ColumnList(key->fields) + (key->compressed ? " COMPRESS FULL" : " COMPRESS NONE") + "\n";
  else if (!spec.fields.empty())
    // Without a key the column list ends at its last column.
    s.erase(s.size() - 2, 1);
  s += "LOCALE \"ANSI Standard\"\n";
  if (userVersion) s += "USER MAJOR VERSION 1\n";
  s += ");";
  return s;
}

// The primary key is skipped because CreateTableStatement already wrote it. Only the table name
// varies with the argument; index names come unchanged from the layout, so a table built under a
// scratch name has its final index names before it is renamed.
std::vector<std::string> CreateIndexStatements(const TableSpec& spec, const std::string& name) {
  std::vector<std::string> out;
  for (const IndexSpec& i : spec.indexes) {
    if (i.primary) continue;
    std::string s = "CREATE ";
    if (i.unique) s += "UNIQUE ";
    if (i.noCase) s += "NOCASE ";
    s += "INDEX " + Quoted(i.name) + " ON " + Quoted(name) + " " + ColumnList(i.fields);
    s += i.compressed ? " COMPRESS FULL;" : ";";
    out.push_back(s);
  }
  return out;
}

std::string CreationScript::Text() const {
  std::string s;
  if (comment) s += std::string(kScriptComment) + "\n\n";
  bool first = true;
  for (const ScriptTable& t : tables) {
    // Each statement already ends its own line, so this extra break leaves one blank line between
    // two tables.
    if (!first) s += "\n";
    first = false;
    s += "DROP TABLE IF EXISTS " + Quoted(t.name) + ";\n";
    s += CreateTableStatement(*t.spec, t.name, t.userVersion, true) + "\n";
    for (const std::string& i : CreateIndexStatements(*t.spec, t.name)) s += i + "\n";
  }
  return s;
}

// Built once on first call, so references and pointers into the list, such as those FindScript
// returns, stay valid.
const std::vector<CreationScript>& RebuildScripts() {
  static const std::vector<CreationScript> scripts = BuildRebuildScripts();
  return scripts;
}

const CreationScript& CreateNewData() {
  static const CreationScript script{
      "CreateNewData",
      true,
      {Tab("Conv", "Conv", true), Tab("day", "day", true), Tab("Hist", "hist", true), Tab("histl", "histl", true),
       Tab("inv", "inv", true), Tab("Invl", "invl", true), Tab("Tag", "Tag", true), Tab("Trans", "trans", true)}};
  return script;
}

const CreationScript& QCreateDept() {
  static const CreationScript script{"QCreateDept", false, {Tab("Department", "Department", true)}};
  return script;
}

const CreationScript& CreateEFilesQ() {
  static const CreationScript script{
      "CreateEFilesQ", true, {Tab("EmailCli", "EmailCli", true), Tab("EmailConf", "EmailConf", true)}};
  return script;
}

// The comparison is exact, case included, unlike the catalogue lookups. The rebuild list is
// searched first, then the three single scripts.
const CreationScript* FindScript(const std::string& component) {
  for (const CreationScript& s : RebuildScripts())
    if (s.component == component) return &s;
  for (const CreationScript* s : {&CreateNewData(), &QCreateDept(), &CreateEFilesQ()})
    if (s->component == component) return s;
  return nullptr;
}

// The copy is renamed back only while the real name is free; an existing table is never replaced
// by its "__old" copy. The "__new" table must go because RunCreationScript creates its scratch
// tables without IF NOT EXISTS, so a leftover would collide with them.
void RecoverInterruptedSwap(SqlDatabase& db, const std::string& table) {
  const std::string old = table + kOldSuffix;
  if (!db.TableExists(table) && db.TableExists(old)) Rename(db, old, table);
  DropIfExists(db, table + kNewSuffix);
}

// No rows are copied: the new tables start empty, and the old rows survive only in the "__old"
// copies until the last loop.
void RunCreationScript(SqlDatabase& db, const CreationScript& script) {
  for (const ScriptTable& t : script.tables) RecoverInterruptedSwap(db, t.name);

  // Every table under its scratch name first; the old tables are untouched.
  size_t created = 0;
  try {
    for (const ScriptTable& t : script.tables) {
      const std::string scratch = t.name + kNewSuffix;
      // Counted before the statement runs, so the table that failed is cleaned up as well. It may
      // already exist if its creation worked and one of its indexes failed.
      ++created;
      db.ExecSQL(CreateTableStatement(*t.spec, scratch, t.userVersion));
      for (const std::string& index : CreateIndexStatements(*t.spec, scratch)) db.ExecSQL(index);
    }
  } catch (...) {
    for (size_t i = 0; i < created; ++i) Quietly([&] { DropIfExists(db, script.tables[i].name + kNewSuffix); });
    throw;
  }

  // The old tables aside. A table another workstation holds open refuses
  // the rename: then the ones already moved go back and nothing changes.
  std::vector<bool> movedAside(script.tables.size(), false);
  try {
    for (size_t i = 0; i < script.tables.size(); ++i) {
      const std::string& name = script.tables[i].name;
      // A folder without this table has nothing to set aside. Its flag stays false, so the later
      // steps neither restore nor drop an "__old" copy for it.
      if (!db.TableExists(name)) continue;
      Rename(db, name, name + kOldSuffix);
      // Set only after the rename succeeded. If the third of three renames fails, the flags are
      // true, true, false, and just the first two are renamed back.
      movedAside[i] = true;
    }
  } catch (...) {
    for (size_t i = 0; i < script.tables.size(); ++i) {
      const std::string& name = script.tables[i].name;
      if (movedAside[i]) Quietly([&] { Rename(db, name + kOldSuffix, name); });
      // Dropped for every table, moved or not, since all scratch tables exist by this point.
      Quietly([&] { DropIfExists(db, name + kNewSuffix); });
    }
    throw;
  }

  // The new tables into place; the old copies go last.
  for (size_t i = 0; i < script.tables.size(); ++i) {
    const std::string& name = script.tables[i].name;
    try {
      Rename(db, name + kNewSuffix, name);
    } catch (...) {
      if (movedAside[i]) Quietly([&] { Rename(db, name + kOldSuffix, name); });
      throw;
    }
  }
  // Dropping waits until every new table has its name, so no old rows are deleted while a rename
  // can still fail.
  for (size_t i = 0; i < script.tables.size(); ++i)
    if (movedAside[i]) DropIfExists(db, script.tables[i].name + kOldSuffix);
}

// ---- upgrades ----

namespace {

// The field must exist in the catalogue table, since the result of Field is used without a null
// check. The column arrives with its catalogue type and default.
std::string AddColumn(const std::string& table, const std::string& catalogueTable, const std::string& field) {
  const FieldSpec* f = TableOf(catalogueTable).Field(field);
  return "ALTER TABLE " + Quoted(table) + " ADD " + ColumnLine(*f) + ";";
}

// Writes the field's name as the catalogue spells it and its type, with no DEFAULT clause, unlike
// AddColumn. The new width therefore follows the catalogue. The field must exist there, as for
// AddColumn.
std::string RedefineColumn(const std::string& table, const std::string& catalogueTable, const std::string& field) {
  const FieldSpec* f = TableOf(catalogueTable).Field(field);
  return "ALTER TABLE " + Quoted(table) + " REDEFINE " + Quoted(f->name) + " " + SqlTypeOf(*f) + ";";
}

}  // namespace

const Upgrade& QAlterTra() {
  static const Upgrade u{"QAlterTra",
                         "trans",
                         "Route",
                         {AddColumn("Trans", "trans", "Route")},
                         "could not find trans to restructure",
                         "Problem on restructure Trans file"};
  return u;
}

const Upgrade& QAlterPat() {
  static const Upgrade u{"QAlterPat",
                         "Pat",
                         "CredLimit",
                         {AddColumn("Pat", "pat", "CredLimit")},
                         "could not find Client file to restructure",
                         "Problem on restructure Client file"};
  return u;
}

const Upgrade& QAlterTag() {
  static const Upgrade u{"QAlterTag", "", "LotNum", {AddColumn("Tag", "Tag", "LotNum")}, "", ""};
  return u;
}

// One probe field stands for all three columns: Password alone decides, and the statements then
// run in this order, stopping at the first that fails.
const Upgrade& QAlterEConf() {
  static const Upgrade u{"QAlterEConf",
                         "",
                         "Password",
                         {RedefineColumn("EmailConf", "EmailConf", "From"),
                          RedefineColumn("EmailConf", "EmailConf", "UserName"),
                          RedefineColumn("EmailConf", "EmailConf", "Password")},
                         "",
                         ""};
  return u;
}

const Upgrade& QAlterEmail() {
  static const Upgrade u{"QAlterEmail", "", "Email", {RedefineColumn("EmailCli", "EmailCli", "Email")}, "",
                         "EMail file restructured. Please exit the program and reenter"};
  return u;
}

const Upgrade& QAlterEmailSMS() {
  static const Upgrade u{"QAlterEmailSMS", "", "Flag1", {RedefineColumn("EmailCli", "EmailCli", "Flag1")}, "",
                         "SMS EMail file restructured. Please exit the program and reenter"};
  return u;
}

const Upgrade& QAlterRepName() {
  static const Upgrade u{"QAlterRepName", "", "RepName", {RedefineColumn("ReportFile", "ReportFile", "RepName")}, "",
                         ""};
  return u;
}

// Only exceptions derived from std::exception are turned into messages and outcomes; others pass
// through to the caller. Present is returned without touching the database.
ProbeOutcome ProbeAndUpgrade(SqlDatabase& db, const Upgrade& upgrade, const std::function<bool()>& openProbe,
                             const std::function<void(const std::string&)>& show) {
  bool present = false;
  bool opened = true;
  try {
    present = openProbe();
  } catch (const std::exception&) {
    opened = false;
    show(upgrade.notFoundText);
  }
  if (present) return ProbeOutcome::Present;
  // A probe that could not be opened has no field either: the upgrade is
  // tried, and its own failure is reported as well.
  try {
    for (const std::string& s : upgrade.statements) db.ExecSQL(s);
  } catch (const std::exception&) {
    show(upgrade.failedText);
    // Both cases mean the upgrade failed; the outcome tells whether the probe had opened. If the
    // probe failed but the statements worked, the result is Altered.
    return opened ? ProbeOutcome::AlterFailed : ProbeOutcome::ProbeFailed;
  }
  return ProbeOutcome::Altered;
}

// The catalogue's 64-bit fields pick the candidates, so a column newly declared ftLargeint is
// covered without a change here. Running it again is harmless: a column already widened reports
// ftLargeint and is skipped.
std::vector<std::string> WidenClientNumbers(
    SqlDatabase& db, const std::function<kdb::TFieldType(const std::string& table, const std::string& field)>& typeInFolder) {
  std::vector<std::string> widened;
  for (const TableSpec& t : Catalogue()) {
    if (t.store != Store::Data) continue;
    for (const FieldSpec& f : t.fields) {
      if (f.type != kdb::ftLargeint) continue;
      const kdb::TFieldType now = typeInFolder(t.name, f.name);
      // Only narrower integer types are widened. ftUnknown, the answer for a missing table or
      // field, falls out here too, so no ALTER is sent for it.
      if (now != kdb::ftInteger && now != kdb::ftSmallint && now != kdb::ftWord) continue;
      db.ExecSQL(RedefineColumn(t.name, t.name, f.name));
      widened.push_back(t.name + "." + f.name);
    }
  }
  return widened;
}

// The row is never posted, and Cancel runs on both the normal and the failing path. Append stands
// outside the try because there is no new row to cancel if it fails.
int TestValueWidth(kdb::TKDBTable& table, const std::string& field, const std::string& value) {
  table.Append();
  int width = 0;
  try {
    table.FieldByName(field).SetAsString(value);
    width = static_cast<int>(table.FieldByName(field).AsString().size());
  } catch (...) {
    table.Cancel();
    throw;
  }
  table.Cancel();
  return width;
}

bool WidenByTestValue(SqlDatabase& db, kdb::TKDBTable& table, const Upgrade& upgrade, int testLength) {
  std::string value;
  // Repeating digits from 1: a length of 12 gives "123456789012". No blanks occur, so trimming
  // cannot shorten what is read back.
  for (int i = 0; i < testLength; ++i) value += char('0' + (i + 1) % 10);
  if (TestValueWidth(table, upgrade.probeField, value) >= testLength) return false;
  // Closed before the ALTER statements, which restructure the table this component has open. It
  // stays closed afterwards, also when a statement throws, so the caller must reopen it; on a
  // false answer it is still open.
  table.Close();
  for (const std::string& s : upgrade.statements) db.ExecSQL(s);
  return true;
}

}  // namespace app
