// The creation scripts and upgrades made from the catalogue: their text, and
// the order in which a script replaces tables so that it never loses one.

#include "app/schema_scripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "engine/dataset/kdb_query.h"

namespace {

using app::CreationScript;

// A database that understands just the statements a script's runner sends
// (create, drop, rename) and keeps, per table, a tag for its contents, so a
// test can see whether the old rows survived. A statement holding `failOn`
// fails without any effect.
class TableShelf : public app::SqlDatabase {
 public:
  std::map<std::string, std::string> tables;  // name -> contents tag
  std::vector<std::string> log;               // statements run
  // Matched as a substring anywhere in the statement; left empty, nothing is refused.
  std::string failOn;

  void ExecSQL(const std::string& text) override {
    // Logged before the refusal check, so a refused statement still counts in the log. The probe
    // test relies on this when it expects one statement run for a refused ALTER.
    log.push_back(text);
    if (!failOn.empty() && text.find(failOn) != std::string::npos) throw std::runtime_error("refused: " + failOn);
    std::smatch m;
    static const std::regex create(R"re(^CREATE TABLE (?:IF NOT EXISTS )?"([^"]+)")re");
    static const std::regex index(R"re(^CREATE (?:UNIQUE )?(?:NOCASE )?INDEX "[^"]+" ON "([^"]+)")re");
    static const std::regex drop(R"re(^DROP TABLE IF EXISTS "([^"]+)")re");
    static const std::regex rename(R"re(^RENAME TABLE "([^"]+)" TO "([^"]+)")re");
    if (std::regex_search(text, m, create)) {
      // Stricter than SQL: an existing table is an error even when the statement says IF NOT
      // EXISTS, so a creation that would silently keep an old table shows up as a failure.
      if (tables.count(m[1])) throw std::runtime_error("exists");
      tables[m[1]] = "empty";
    } else if (std::regex_search(text, m, index)) {
      if (!tables.count(m[1])) throw std::runtime_error("no table for index");
    } else if (std::regex_search(text, m, drop)) {
      // Erasing a name that is not there does nothing, which matches IF EXISTS.
      tables.erase(m[1]);
    } else if (std::regex_search(text, m, rename)) {
      // The source must exist and the target must be free. A swap that renamed a new table over an
      // old one still in place would therefore throw instead of quietly losing the old rows.
      if (!tables.count(m[1]) || tables.count(m[2])) throw std::runtime_error("cannot rename");
      // The contents tag travels with the table, so "old rows" stays traceable through "Hist" to
      // "Hist__old" and back.
      tables[m[2]] = tables[m[1]];
      tables.erase(m[1]);
    } else if (text.rfind("ALTER TABLE ", 0) != 0) {
      // ALTER TABLE is accepted without any effect on the shelf; a statement of any other unknown
      // form throws, so a change in what the runner sends cannot pass unnoticed.
      throw std::runtime_error("unexpected statement: " + text);
    }
  }
  // Names are compared exactly, with case, so these tests must spell tables as the scripts do:
  // "inv" but "Hist".
  bool TableExists(const std::string& t) override { return tables.count(t) > 0; }
};

TEST(CreationScriptText, FollowsTheScriptConventions) {
  const std::string text = app::FindScript("CreateHsql")->Text();
  // rfind with position 0 can match only at the very start, so a result of 0 means the text begins
  // with this header.
  EXPECT_EQ(text.rfind("DROP TABLE IF EXISTS \"Hist\";\nCREATE TABLE IF NOT EXISTS \"Hist\"\n(\n  \"Num\" INTEGER,\n", 0),
            0u)
      << text;
  // Each expected piece starts with a line break, which ties it to the start of a line and keeps
  // it from matching in the middle of another definition.
  for (const char* line :
       {"\n  \"PatName\" CHARACTER(30),\n", "\n  \"Total\" MONEY DEFAULT '0',\n", "\n  \"DCWA\" VARCHAR(1),\n",
        "\nPRIMARY KEY (\"Num\") COMPRESS FULL\nLOCALE \"ANSI Standard\"\n);\n",
        "\nCREATE NOCASE INDEX \"Patk\" ON \"Hist\" (\"Pat\",\"Pat2\") COMPRESS FULL;\n",
        "\nCREATE NOCASE INDEX \"Datek\" ON \"Hist\" (\"Date\") COMPRESS FULL;\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
  EXPECT_EQ(text.find("USER MAJOR VERSION"), std::string::npos);
  // The engine's dialect takes neither a double-quoted default nor LANGUAGE.
  EXPECT_EQ(text.find("DEFAULT \""), std::string::npos);
  EXPECT_EQ(text.find("LANGUAGE"), std::string::npos);
}

TEST(CreationScriptText, EveryScriptHoldsItsTablesInOrderWithTheCatalogueLayouts) {
  struct Case {
    const char* component;
    std::vector<std::string> tables;
    bool comment;
  };
  const Case cases[] = {
      {"CreateNewData", {"Conv", "day", "Hist", "histl", "inv", "Invl", "Tag", "Trans"}, true},
      {"QCreateDept", {"Department"}, false},
      {"CreateEFilesQ", {"EmailCli", "EmailConf"}, true},
      {"CreatePricel", {"pricel"}, true},
      {"CreateTrans", {"Trans"}, false},
  };
  for (const Case& c : cases) {
    const CreationScript* s = app::FindScript(c.component);
    // ASSERT rather than EXPECT, because the pointer is dereferenced just below.
    ASSERT_NE(s, nullptr) << c.component;
    std::vector<std::string> names;
    for (const auto& t : s->tables) names.push_back(t.name);
    EXPECT_EQ(names, c.tables) << c.component;
    // The prefix test gives a bool that is compared with the expected one, so a script that gains
    // the comment fails just as one that loses it.
    EXPECT_EQ(s->Text().rfind(app::kScriptComment, 0) == 0, c.comment) << c.component;
  }
  EXPECT_EQ(app::RebuildScripts().size(), 18u);

  // The layouts the old scripts left out come from the catalogue.
  const std::string newData = app::CreateNewData().Text();
  EXPECT_NE(newData.find("\"Route\" CHARACTER(10)"), std::string::npos);
  EXPECT_NE(newData.find("\"LotNum\" SMALLINT"), std::string::npos);
  EXPECT_NE(app::FindScript("CreatePat")->Text().find("\"CredLimit\" MONEY DEFAULT '0'"), std::string::npos);
  // The pat2 layout does without CredLimit although pat has it, so the column must not spread from
  // one script to the other.
  EXPECT_EQ(app::FindScript("CreatePat2")->Text().find("CredLimit"), std::string::npos);
  const std::string dept = app::QCreateDept().Text();
  // A table with a user version gets its clause after LOCALE, while the Hist script above, which
  // has none, must omit the clause altogether.
  EXPECT_NE(dept.find("PRIMARY KEY (\"Num\") COMPRESS NONE\nLOCALE \"ANSI Standard\"\nUSER MAJOR VERSION 1\n);"),
            std::string::npos)
      << dept;
}

TEST(CreationScriptText, EveryCatalogueColumnAppearsOnceInItsScript) {
  for (const CreationScript& s : app::RebuildScripts())
    for (const auto& t : s.tables) {
      const std::string create = app::CreateTableStatement(*t.spec, t.name, t.userVersion);
      for (const auto& f : t.spec->fields) {
        // The closing quote after the name keeps "Pat" from matching the line of "Pat2" or
        // "PatName".
        const std::string line = "\n  \"" + f.name + "\" " + app::SqlTypeOf(f);
        const size_t at = create.find(line);
        EXPECT_NE(at, std::string::npos) << s.component << " " << f.name;
        // Looks for a second occurrence past the first. If the first search found nothing, npos +
        // 1 wraps to 0 and the whole text is searched again with the same result, so a missing
        // column is reported only once.
        EXPECT_EQ(create.find(line, at + 1), std::string::npos) << s.component << " " << f.name;
      }
    }
}

TEST(RunCreationScript, ReplacesOldTablesOnlyOnceEveryNewTableExists) {
  TableShelf db;
  db.tables = {{"Hist", "old rows"}, {"inv", "old rows"}, {"pat", "clients"}};
  app::RunCreationScript(db, app::CreateNewData());
  // operator[] adds a missing table with an empty tag, which differs from "empty", so a table that
  // was not created fails here.
  for (const char* t : {"Conv", "day", "Hist", "histl", "inv", "Invl", "Tag", "Trans"}) EXPECT_EQ(db.tables[t], "empty") << t;
  EXPECT_EQ(db.tables["pat"], "clients");
  const auto after = db.tables;
  // The script's eight tables plus the untouched pat. The count also shows that no table with a
  // temporary name was left behind.
  EXPECT_EQ(after.size(), 9u);

  // A second run leaves the same tables.
  app::RunCreationScript(db, app::CreateNewData());
  EXPECT_EQ(db.tables, after);

  // No old table is dropped before the last new one was created.
  size_t lastCreate = 0, firstRenameOfOld = db.log.size();
  for (size_t i = 0; i < db.log.size(); ++i) {
    if (db.log[i].find("CREATE TABLE \"Trans__new\"") == 0) lastCreate = i;
    // Conv is the script's first table and Trans its last. Conv did not exist before the first run
    // and the shelf refuses to rename a missing table, so the rename found here belongs to the
    // second run; lastCreate likewise keeps the latest match.
    if (db.log[i].find("RENAME TABLE \"Conv\" TO") == 0 && firstRenameOfOld == db.log.size()) firstRenameOfOld = i;
  }
  EXPECT_LT(lastCreate, firstRenameOfOld);
}

TEST(RunCreationScript, AFailingStepLeavesEveryOldTableAndItsRows) {
  // A column the engine refuses, an index, and a table held open elsewhere
  // (its rename refused) after other tables were already moved aside.
  for (const char* failOn : {"CREATE TABLE \"Tag__new\"", "CREATE NOCASE INDEX \"Patk\" ON \"inv__new\"",
                             "RENAME TABLE \"Trans\" TO"}) {
    TableShelf db;
    db.tables = {{"Hist", "old history"}, {"Trans", "old journal"}, {"Conv", "slots"}};
    const auto before = db.tables;
    // The closing quote matters: "Trans" TO refuses moving the old table aside, but not renaming
    // "Trans__new" or putting "Trans__old" back.
    db.failOn = failOn;
    EXPECT_THROW(app::RunCreationScript(db, app::CreateNewData()), std::runtime_error) << failOn;
    // Comparing the whole map checks the old tags and also that no new table, such as day, and no
    // temporary name remains.
    EXPECT_EQ(db.tables, before) << failOn;
  }
}

TEST(RunCreationScript, PutsBackATableAnInterruptedSwapLeftAside) {
  TableShelf db;
  // The state between the two renames of a swap: the real name is gone, the rows exist only under
  // __old, and the replacement is still empty. Recovery must prefer the old table and discard the
  // new one.
  db.tables = {{"Department__old", "departments"}, {"Department__new", "empty"}};
  app::RecoverInterruptedSwap(db, "Department");
  EXPECT_EQ(db.tables, (std::map<std::string, std::string>{{"Department", "departments"}}));
}

TEST(Upgrades, AddTheCatalogueColumnsThatOldFoldersLack) {
  EXPECT_EQ(app::QAlterTra().statements, std::vector<std::string>{"ALTER TABLE \"Trans\" ADD \"Route\" CHARACTER(10);"});
  EXPECT_EQ(app::QAlterPat().statements,
            std::vector<std::string>{"ALTER TABLE \"Pat\" ADD \"CredLimit\" MONEY DEFAULT '0';"});
  EXPECT_EQ(app::QAlterTag().statements, std::vector<std::string>{"ALTER TABLE \"Tag\" ADD \"LotNum\" SMALLINT;"});
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_EQ(app::QAlterEConf().statements,
            (std::vector<std::string>{"ALTER TABLE \"EmailConf\" REDEFINE \"From\" VARCHAR(50);",
                                      "ALTER TABLE \"EmailConf\" REDEFINE \"UserName\" VARCHAR(50);",
                                      "ALTER TABLE \"EmailConf\" REDEFINE \"Password\" VARCHAR(20);"}));
}

// A probe that throws does not stop the upgrade: the ALTER is still tried, and if it is refused
// too, both messages are shown in that order while the outcome stays ProbeFailed.
TEST(Upgrades, ProbeRunsTheAlterOnlyWhenTheFieldIsMissingAndReportsFailures) {
  struct Case {
    const char* name;
    int probe;  // 1 present, 0 missing, -1 cannot open
    bool alterFails;
    app::ProbeOutcome outcome;
    std::vector<std::string> shown;
    size_t statementsRun;
  };
  const Case cases[] = {
      {"present", 1, false, app::ProbeOutcome::Present, {}, 0},
      {"missing", 0, false, app::ProbeOutcome::Altered, {}, 1},
      {"missing, alter refused", 0, true, app::ProbeOutcome::AlterFailed, {"Problem on restructure Trans file"}, 1},
      {"no table",
       -1,
       true,
       app::ProbeOutcome::ProbeFailed,
       {"could not find trans to restructure", "Problem on restructure Trans file"},
       1},
  };
  for (const Case& c : cases) {
    TableShelf db;
    if (c.alterFails) db.failOn = "ALTER";
    std::vector<std::string> shown;
    const auto outcome = app::ProbeAndUpgrade(
        db, app::QAlterTra(),
        [&] {
          // Stands for a table that cannot be opened; the probe reports that by throwing, not by
          // returning false.
          if (c.probe < 0) throw std::runtime_error("11010");
          return c.probe == 1;
        },
        [&](const std::string& s) { shown.push_back(s); });
    EXPECT_EQ(outcome, c.outcome) << c.name;
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(db.log.size(), c.statementsRun) << c.name;
  }
}

}  // namespace

// ---- the scripts through the engine's SQL ----

#include "tests/app/support/shop_data.h"
#include "tests/app/support/sql_log.h"

namespace {

// The layout the engine reports for a table, as text: one line per field
// (name, type, size, default) and per index (name, fields, options,
// compression), the primary index unnamed.
std::string LayoutOf(kdb::TKDBTable& t) {
  // Both definition lists are refreshed from the table first, so the text does not describe a
  // layout from before a script or an ALTER ran.
  t.FieldDefs().Update();
  t.IndexDefs().Update();
  std::ostringstream out;
  for (int i = 0; i < t.FieldDefs().Count(); ++i) {
    const kdb::TKDBFieldDef& f = *t.FieldDefs().FieldDefs(i);
    out << f.Name() << " " << int(f.DataType()) << " " << f.Size() << " '" << f.DefaultValue() << "'\n";
  }
  for (int i = 0; i < t.IndexDefs().Count(); ++i) {
    const kdb::TKDBIndexDef& x = *t.IndexDefs().IndexDefs(i);
    const bool primary = (x.Options() & kdb::SetOf(kdb::ixPrimary)) != 0;
    // The primary index's name is left blank so that two tables differing only in that name
    // compare equal; its fields, options and compression still count.
    out << "index " << (primary ? std::string() : x.Name()) << " (" << x.Fields() << ") " << int(x.Options()) << " "
        << int(x.Compression()) << "\n";
  }
  return out.str();
}

std::vector<const CreationScript*> AllScripts() {
  std::vector<const CreationScript*> all;
  // Keeps the addresses of the elements, so the list must outlive the returned vector; a
  // RebuildScripts that returned a temporary would leave these pointers dangling.
  for (const CreationScript& s : app::RebuildScripts()) all.push_back(&s);
  for (const CreationScript* s : {&app::CreateNewData(), &app::QCreateDept(), &app::CreateEFilesQ()}) all.push_back(s);
  return all;
}

TEST(CreationScriptsThroughSql, EveryScriptRunsTwiceAndLeavesTheCatalogueLayouts) {
  apptest::ShopData data;
  auto sql = app::QuerySqlDatabase(*data.Database().Session(), "vovovovav");
  for (const CreationScript* s : AllScripts()) {
    // The second run has to replace the tables the first one made, which exercises the swap as
    // well as plain creation.
    for (int run = 0; run < 2; ++run) ASSERT_NO_THROW(app::RunCreationScript(*sql, *s)) << s->component;
    for (const auto& t : s->tables) {
      // The same layout made by the table component, for comparison.
      kdb::TKDBTable& reference = data.Table("ref_" + t.name);
      // Some tables belong to more than one script, Trans for example, so the reference may
      // already have been made by an earlier round.
      if (!reference.Exists()) app::CreateTableFrom(*t.spec, reference);
      kdb::TKDBTable& made = data.Open(t.name);
      EXPECT_EQ(made.RecordCount(), 0) << s->component;
      // Closed before the next script runs, since a table held open cannot be moved aside when a
      // later script replaces it.
      made.Close();
      EXPECT_EQ(LayoutOf(made), LayoutOf(reference)) << s->component << " " << t.name;
      EXPECT_FALSE(sql->TableExists(t.name + app::kNewSuffix)) << t.name;
      EXPECT_FALSE(sql->TableExists(t.name + app::kOldSuffix)) << t.name;
    }
  }
}

TEST(CreationScriptsThroughSql, TheConventionalTextRunsAsItStands) {
  apptest::ShopData data;
  for (const CreationScript* s : AllScripts()) {
    kdb::TKDBQuery q(&data.Module());
    q.SetDatabaseName("vovovovav");
    // The whole text, with its several statements, goes to the engine in one call, without the
    // runner's temporary names and renames.
    q.SetSQLText(s->Text());
    EXPECT_NO_THROW(q.ExecSQL()) << s->component;
  }
}

TEST(CreationScriptsThroughSql, AFailingCreationLeavesTheOldTableAndItsRows) {
  apptest::ShopData data;
  data.With("hist", {{{"Num", "1"}, {"Pat", "5551234"}}, {{"Num", "2"}, {"Pat", "5551234"}}})
      .With("trans", {{{"Date", "2026-01-05"}, {"InvNum", "1"}}});
  std::vector<std::string> log;
  for (const char* failOn : {"CREATE NOCASE INDEX \"Datek\" ON \"Hist__new\"", "CREATE TABLE \"Tag__new\""}) {
    apptest::LoggedSql sql(app::QuerySqlDatabase(*data.Database().Session(), "vovovovav"), &log, failOn);
    EXPECT_THROW(app::RunCreationScript(sql, app::CreateNewData()), std::runtime_error) << failOn;
    EXPECT_EQ(data.Open("hist").RecordCount(), 2) << failOn;
    EXPECT_EQ(data.Open("trans").RecordCount(), 1) << failOn;
    EXPECT_FALSE(sql.TableExists("Hist__new")) << failOn;
    // Conv is the first table of the script, so its absence shows that nothing was swapped in
    // before all creations had succeeded.
    EXPECT_FALSE(sql.TableExists("Conv")) << failOn << ": no table of the script was made";
  }
}

TEST(CreationScriptsThroughSql, ATableAnotherWorkstationHoldsOpenIsLeftWithItsRows) {
  apptest::ShopData data;
  data.With("hist", {{{"Num", "1"}}}).With("trans", {{{"Date", "2026-01-05"}, {"InvNum", "1"}}});
  kdb::TKDBSession other(nullptr);
  other.SetSessionName("OtherWorkstation");
  other.Open();
  kdb::TKDBTable held(nullptr);
  held.SetSessionName("OtherWorkstation");
  // The second session reaches the same files through the folder path.
  held.SetDatabaseName(data.Folder());
  held.SetTableName("trans");
  held.Open();
  std::vector<std::string> log;
  apptest::LoggedSql sql(app::QuerySqlDatabase(*data.Database().Session(), "vovovovav"), &log);
  EXPECT_ANY_THROW(app::RunCreationScript(sql, app::CreateNewData()));
  // Held just for the length of the run, and released before the tables are reopened and counted.
  held.Close();
  // The refusal came when the held table was to be moved aside.
  EXPECT_NE(std::find(log.begin(), log.end(), "RENAME TABLE \"Trans\" TO \"Trans__old\";"), log.end());
  // Hist precedes Trans in the script, so it had already been moved aside when Trans was refused
  // and had to be renamed back.
  EXPECT_EQ(data.Open("hist").RecordCount(), 1) << "tables moved aside before the refusal are back";
  EXPECT_EQ(data.Open("trans").RecordCount(), 1);
  for (const char* t : {"Hist__old", "Hist__new", "Trans__new", "Conv"}) EXPECT_FALSE(sql.TableExists(t)) << t;
}

TEST(UpgradesThroughSql, AddAndWidenTheColumnsOfOldTables) {
  apptest::ShopData data;
  auto sql = app::QuerySqlDatabase(*data.Database().Session(), "vovovovav");
  struct Case {
    const char* table;
    const app::Upgrade& upgrade;
  };
  for (const Case& c : {Case{"trans", app::QAlterTra()}, Case{"pat", app::QAlterPat()}, Case{"Tag", app::QAlterTag()}}) {
    app::TableSpec old = app::TableOf(c.table);
    // Works on a copy, so the catalogue keeps the full layout for the reference table below.
    old.fields.pop_back();  // the column the upgrade adds is the last
    kdb::TKDBTable& t = data.Table(c.table);
    app::CreateTableFrom(old, t);
    for (const std::string& s : c.upgrade.statements) ASSERT_NO_THROW(sql->ExecSQL(s)) << s;
    kdb::TKDBTable& reference = data.Table(std::string("ref_") + c.table);
    app::CreateTableFrom(app::TableOf(c.table), reference);
    // The comparison depends on column order, so the added column must land at the end, where the
    // catalogue has it.
    EXPECT_EQ(LayoutOf(t), LayoutOf(reference)) << c.table;
  }
  app::TableSpec narrow = app::TableOf("EmailConf");
  // Size 10 is below each width the upgrade sets (50, 50 and 20), so all three REDEFINE statements
  // have something to change.
  for (auto& f : narrow.fields)
    if (f.name == "From" || f.name == "UserName" || f.name == "Password") f.size = 10;
  kdb::TKDBTable& conf = data.Table("EmailConf");
  app::CreateTableFrom(narrow, conf);
  for (const std::string& s : app::QAlterEConf().statements) ASSERT_NO_THROW(sql->ExecSQL(s)) << s;
  kdb::TKDBTable& reference = data.Table("ref_EmailConf");
  app::CreateTableFrom(app::TableOf("EmailConf"), reference);
  EXPECT_EQ(LayoutOf(conf), LayoutOf(reference));
}

}  // namespace
