/*
 * Brings the program up and down, and can make a new data folder. MainBlock runs the creation
 * steps of the long-lived objects in list order behind a splash window, then enters the main loop
 * if a main form exists. The objects are held by private owners and reached through the global
 * pointers DM1 and VariablesF, which EndMainBlock clears. MakeStarterDataFolder stands apart from
 * this and uses an engine, session and database of its own.
 */
#include "app/startup.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "engine/dataset/kdb_table.h"
#include "platform/ui/application.h"
#include "platform/ui/localizer.h"

namespace app {

namespace fs = std::filesystem;

// Non-owning views of the two owners below: null until the creation step has run, and null again
// after EndMainBlock.
TDM1* DM1 = nullptr;
TVariablesStore* VariablesF = nullptr;

namespace {

std::unique_ptr<TDM1> ownedDM1;
std::unique_ptr<TVariablesStore> ownedVariablesF;

std::vector<LongLivedForm> BuildForms() {
  return {
      {1, "DM1", "TDM1",
       [](StartupContext& c) {
         // The global is set before DataModuleCreate runs, so code called from there can already
         // reach DM1. If that call throws, the object stays in place.
         ownedDM1 = std::make_unique<TDM1>(c.sys, c.args, c.sql);
         DM1 = ownedDM1.get();
         DM1->DataModuleCreate();
       }},
      {33, "VariablesF", "TVariablesF",
       [](StartupContext& c) {
         ownedVariablesF = std::make_unique<TVariablesStore>();
         VariablesF = ownedVariablesF.get();
         VariablesF->FormCreate(c.sys);
       }},
  };
}

// The extension is compared in lower case, so "INV.DAT" counts as well as "inv.dat". A folder that
// cannot be listed gives false.
bool HoldsTableFile(const std::string& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string ext = it->path().extension().string();
    for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == ".dat") return true;
  }
  return false;
}

}  // namespace

const std::vector<LongLivedForm>& LongLivedForms() {
  static const std::vector<LongLivedForm> forms = BuildForms();
  return forms;
}

TSplashF::TSplashF() : ui::Form("TSplashF", "SplashF") {
  Caption = "Kalvo";
  SetBounds(300, 200, 360, 160);
  Label1.SetBounds(40, 60, 280, 24);
}

int MainBlock(StartupContext& ctx, const std::vector<LongLivedForm>& forms) {
  ui::App().localizer().InitReg();
  auto splash = ui::CreateForm<TSplashF>();
  splash->Show();
  ui::App().ProcessMessages();
  ui::App().SetStyle(ui::kAquaLightSlate);
  ui::App().Title = "Corvane";
  for (const LongLivedForm& f : forms) {
    // Each step has its own try block, so one that fails is reported and the following ones still
    // run.
    try {
      f.create(ctx);
    } catch (const std::exception& e) {
      ui::App().HandleException(e);
    }
  }
  splash->Hide();
  splash.reset();
  // With no main form there is no loop to enter; the outcome is printed to the context's stream,
  // or to standard output when none is given, and the result is 0.
  if (ui::App().MainForm == nullptr) {
    std::ostream& out = ctx.out != nullptr ? *ctx.out : std::cout;
    out << "Start-up is done";
    if (DM1 != nullptr) out << " on the data folder " << DM1->DataDir;
    out << ". The main window is not part of this build yet, so the program ends here.\n";
    return 0;
  }
  return ui::App().Run();
}

// Takes things down in the reverse of their creation. Each global is cleared before its object is
// destroyed, so nothing can reach a half-destroyed object through it; the engine's default
// components go last, after the data module.
void EndMainBlock() {
  VariablesF = nullptr;
  ownedVariablesF.reset();
  DM1 = nullptr;
  ownedDM1.reset();
  kdb::FinalizeDefaultComponents();
}

const std::vector<std::string>& OneRowTables() {
  static const std::vector<std::string> tables = {"system", "SysNum", "SysINum", "InvNumF6", "Balance"};
  return tables;
}

// Refuses a folder that already holds a table file, before any engine object exists, so existing
// data is not touched.
void MakeStarterDataFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The error code of the creation is not looked at; whether a folder is there now decides, which
  // also accepts one that existed before.
  if (!fs::is_directory(folder)) throw std::runtime_error("Cannot create the data folder " + folder);
  if (HoldsTableFile(folder))
    throw std::runtime_error("The folder " + folder + " already holds tables; nothing was changed");

  kdb::TComponent module(nullptr);
  module.BeginLoading();
  auto* engine = new kdb::TKDBEngine(&module);
  engine->SetActive(true);
  auto* session = new kdb::TKDBSession(&module);
  session->SetName("StarterSession");
  session->SetAutoSessionName(true);
  auto* db = new kdb::TKDBDatabase(&module);
  db->SetDatabaseName("starter");
  for (kdb::TComponent* c : {static_cast<kdb::TComponent*>(engine), static_cast<kdb::TComponent*>(session),
                             static_cast<kdb::TComponent*>(db)})
    c->Loaded();
  module.Loaded();
  db->SetDirectory(folder);
  db->Open();
  for (const TableSpec& spec : Catalogue()) {
    if (spec.store != Store::Data) continue;
    kdb::TKDBTable table(nullptr);
    table.SetSessionName(session->SessionName());
    table.SetDatabaseName("starter");
    table.SetTableName(spec.name);
    CreateTableFrom(spec, table);
    // A table named in OneRowTables, such as "SysNum", gets a single row with no field set here;
    // the others stay empty. The names are compared with case, so they must match the catalogue's
    // spelling.
    bool oneRow = false;
    for (const std::string& t : OneRowTables()) oneRow = oneRow || t == spec.name;
    if (oneRow) {
      table.Open();
      table.Append();
      table.Post();
      table.Close();
    }
  }
  db->Close();
}

}  // namespace app
