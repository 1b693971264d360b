/*
 * Stands in for an SQL server by recognizing the text of a statement and doing the matching work
 * on engine tables. ExecSQL tries the known forms in a fixed order, passes what is left to the
 * catalogue's upgrades, and raises an error for a text that none of them takes. Each operation
 * builds its own table object from the stored session and database names, so the effect of one
 * statement reaches the next through the tables themselves.
 */
#pragma once
// The statements the program's start-up and creation scripts send, carried
// out through the table components of the real engine: table creation from
// the catalogue, rename, drop, the catalogue's ALTER upgrades and the
// orphan-line clean-up. Every statement is logged; one holding `failOn`
// fails. For start-up tests that need the statements' effect on real tables.

#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/schema.h"
#include "app/schema_scripts.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"

namespace apptest {

class ComponentSql : public app::SqlDatabase {
 public:
  // The log stays the caller's and must outlive this object; null means no log. An empty failOn
  // refuses nothing.
  ComponentSql(std::string session, std::string database, std::vector<std::string>* log = nullptr,
               std::string failOn = {})
      : session_(std::move(session)), database_(std::move(database)), log_(log), failOn_(std::move(failOn)) {}

  void ExecSQL(const std::string& text) override {
    // Logged before the refusal is checked, so a refused statement is in the log too.
    if (log_ != nullptr) log_->push_back(text);
    if (!failOn_.empty() && text.find(failOn_) != std::string::npos) throw std::runtime_error("refused: " + failOn_);
    std::smatch m;
    static const std::regex create(R"re(^CREATE TABLE (?:IF NOT EXISTS )?"([^"]+)")re");
    static const std::regex drop(R"re(^DROP TABLE IF EXISTS "([^"]+)")re");
    static const std::regex rename(R"re(^RENAME TABLE "([^"]+)" TO "([^"]+)")re");
    if (std::regex_search(text, m, create)) {
      std::string name = m[1];
      std::string base = name;
      // A table with the suffix is created under its full name but takes its columns from the
      // catalogue entry without it.
      if (base.size() > 5 && base.substr(base.size() - 5) == app::kNewSuffix) base.resize(base.size() - 5);
      auto t = Table(name);
      app::CreateTableFrom(app::TableOf(base), *t);
    } else if (text.rfind("CREATE ", 0) == 0) {
      // Indexes: the creation from the catalogue made them.
    } else if (std::regex_search(text, m, drop)) {
      auto t = Table(m[1]);
      if (t->Exists()) t->DeleteTable();
    } else if (std::regex_search(text, m, rename)) {
      Table(m[1])->RenameTable(m[2]);
    } else if (text.find("delete") == 0 && text.find("from invl") != std::string::npos) {
      PurgeOrphanLines();
    } else if (!Alter(text)) {
      throw std::runtime_error("statement not understood: " + text);
    }
  }

  bool TableExists(const std::string& name) override { return Table(name)->Exists(); }

 private:
  // The table has no owner component, so the returned pointer alone frees it. It comes back
  // unopened.
  std::unique_ptr<kdb::TKDBTable> Table(const std::string& name) {
    auto t = std::make_unique<kdb::TKDBTable>(nullptr);
    t->SetSessionName(session_);
    t->SetDatabaseName(database_);
    t->SetTableName(name);
    return t;
  }

  // The catalogue's upgrades: ADD appends the catalogue column, REDEFINE
  // gives the column its catalogue size.
  bool Alter(const std::string& text) {
    struct Known {
      const app::Upgrade& u;
      const char* table;
    };
    for (const Known& k : {Known{app::QAlterTra(), "trans"}, Known{app::QAlterPat(), "pat"},
                           Known{app::QAlterTag(), "Tag"}, Known{app::QAlterEConf(), "EmailConf"},
                           Known{app::QAlterEmail(), "EmailCli"}, Known{app::QAlterEmailSMS(), "EmailCli"}}) {
      for (const std::string& s : k.u.statements) {
        // The text must equal a catalogue statement exactly; a differently spelled ALTER ends as
        // not understood.
        if (s != text) continue;
        static const std::regex column(R"re((ADD|REDEFINE) "([^"]+)")re");
        std::smatch m;
        std::regex_search(s, m, column);
        const app::FieldSpec& f = *app::TableOf(k.table).Field(m[2]);
        auto t = Table(k.table);
        // The present columns and indexes are loaded first, so that the change is made on top of
        // them.
        t->FieldDefs().Update();
        t->IndexDefs().Update();
        if (m[1] == "ADD") {
          // Adding a column twice fails, so a script that repeats an upgrade sees an error.
          if (t->FieldDefs().IndexOf(f.name) >= 0) throw std::runtime_error("column exists");
          t->FieldDefs().Add(f.name, f.type, f.size, false, f.def);
        } else {
          t->FieldDefs().Find(f.name)->SetSize(f.size);
        }
        t->AlterTable();
        return true;
      }
    }
    return false;
  }

  void PurgeOrphanLines() {
    auto inv = Table("inv");
    inv->Open();
    std::set<int> tickets;
    for (inv->First(); !inv->Eof(); inv->Next()) tickets.insert(inv->FieldByName("Num").AsInteger());
    auto invl = Table("invl");
    invl->Open();
    invl->First();
    while (!invl->Eof()) {
      if (tickets.count(invl->FieldByName("Num").AsInteger()) == 0) invl->Delete();
      else invl->Next();
    }
  }

  std::string session_, database_;
  std::vector<std::string>* log_;
  std::string failOn_;
};

}  // namespace apptest
