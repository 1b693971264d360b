#include "shop/startup.h"

#include "app/error_texts.h"
#include "app/missing_tables.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "counter/pads.h"
#include "counter/receipt_templates.h"
#include "reports/report_templates.h"
#include "payments/dayend_templates.h"
#include "engine/dataset/kdb_table.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/localizer.h"

namespace app {

namespace fs = std::filesystem;

TDM1* DM1 = nullptr;
TPosF* PosF = nullptr;
TOperPasswf* OperPasswf = nullptr;
TVariablesStore* VariablesF = nullptr;

namespace {

std::unique_ptr<TDM1> ownedDM1;
std::unique_ptr<TVariablesStore> ownedVariablesF;

bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  const fs::path pa = fs::weakly_canonical(fs::path(a), ec1).lexically_normal();
  const fs::path pb = fs::weakly_canonical(fs::path(b), ec2).lexically_normal();
  auto text = [](const fs::path& p) {
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  return !ec1 && !ec2 && text(pa) == text(pb);
}

std::vector<LongLivedForm> BuildForms() {
  return {
      {1, "DM1", "TDM1",
       [](StartupContext& c) {
         ownedDM1 = std::make_unique<TDM1>(c.sys, c.args, c.sql);
         DM1 = ownedDM1.get();
         DM1->DataModuleCreate();
         // A folder made before some of the counter's layouts shipped (the
         // drawer report, say) gets them now; the shop's own stay as kept.
         try {
           // A damaged template table waits for its repair.
           if (DM1->TblReports != nullptr && !DM1->IsDamaged(DM1->TblReports->TableName())) {
             if (!DM1->TblReports->Active()) DM1->TblReports->Open();
             for (const std::string& name : counter::StoreMissingShippedTemplates(*DM1->TblReports))
               std::cerr << "kalvo: layout \"" << name << "\" added to " << DM1->DataDir << std::endl;
           }
         } catch (const std::exception& e) {
           std::cerr << "kalvo: the shipped layouts could not be added to " << DM1->DataDir << ": " << e.what()
                     << std::endl;
         }
       }},
      {2, "PosF", "TPosF",
       [](StartupContext& c) {
         // The window is the main window even when an error escapes its
         // creation; what it is told about the folders is set either way.
         struct Told {
           StartupContext& c;
           ~Told() {
             PosF = dynamic_cast<TPosF*>(ui::App().MainForm);
             if (PosF == nullptr) return;
             PosF->ProgramFolder = c.sys.ProgramFolder();
             PosF->System = &c.sys;
             if (DM1 != nullptr) {
               PosF->DataFolder = DM1->DataDir;
               PosF->LocalDefaultFolder = SameFolder(DM1->DataDir, DM1->DefaultDataDir);
             }
           }
         } told{c};
         counter::BindPadsToEveryWindow();
         ui::App().CreateForm<TPosF>(DM1);
       }},
      {4, "OperPasswf", "TOperPasswf",
       [](StartupContext&) {
         OperPasswf = &ui::App().CreateForm<TOperPasswf>();
         if (PosF != nullptr) OperPasswf->SetHost(PosF);
       }},
      {33, "VariablesF", "TVariablesF",
       [](StartupContext& c) {
         ownedVariablesF = std::make_unique<TVariablesStore>();
         VariablesF = ownedVariablesF.get();
         VariablesF->FormCreate(c.sys);
         // The mail account of the data folder the data module opened.
         if (DM1 != nullptr && DM1->Database1 != nullptr) VariablesF->SBEmailConfClick(*DM1->Database1);
         // The main window's showing fills the store further.
         if (PosF != nullptr) PosF->VariablesF = VariablesF;
       }},
  };
}

bool HoldsTableFile(const std::string& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string ext = it->path().extension().string();
    for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == ".dat") return true;
  }
  return false;
}

// The program's pointers to the forms the application has freed.
void ForgetFreedForms() {
  PosF = nullptr;
  OperPasswf = nullptr;
}

}  // namespace

const std::vector<LongLivedForm>& LongLivedForms() {
  static const std::vector<LongLivedForm> forms = BuildForms();
  return forms;
}

TSplashF::TSplashF() : ui::Form("TSplashF", "SplashF") {
  Caption = "Kalvo";
  SetBounds(300, 200, 360, 160);
  // The whole width of the window, and a second line when a screen's font
  // is wider than ours: the text is never cut off.
  Label1.SetBounds(8, 50, 344, 48);
  Label1.Alignment = ui::Alignment::Center;
  Label1.WordWrap = true;
}

void RegisterEnglishTexts() {
  // The texts the program has in both languages. The receipt's English
  // templates are chosen by the ticket-number label reading "Invoice".
  ui::App().localizer().Register("TPosF", {{"Label3", "Caption", "Invoice"}});
}

int MainBlock(StartupContext& ctx, const std::vector<LongLivedForm>& forms) {
  // Errors that reach the screen from the forms are said in the screen's
  // words: damage with its repair, lock waits that gave up, a lock file
  // gone from under the program, and any other engine error.
  app::InstallErrorWording();
  if (!ui::App().OnException)
    ui::App().OnException = [](const std::exception& e) {
      try {
        ui::ShowMessage(DM1 != nullptr ? OperatorErrorText(e, DM1->DataDir, DM1->RunDir) : OperatorErrorText(e));
      } catch (const std::exception& again) {
        std::cerr << e.what() << "\n(while showing: " << again.what() << ")\n";
      }
    };
  ui::App().localizer().InitReg();
  RegisterEnglishTexts();
  auto splash = ui::CreateForm<TSplashF>();
  splash->Show();
  ui::App().ProcessMessages();
  ui::App().SetStyle(ui::kAquaLightSlate);
  ui::App().Title = "Corvane";
  std::ostream& out = ctx.out != nullptr ? *ctx.out : std::cout;
  for (const LongLivedForm& f : forms) {
    try {
      f.create(ctx);
    } catch (const EStartStopped& e) {
      // Said on the screen and on the output, for a start from a terminal
      // or a script as much as for the person at the counter.
      ui::App().HandleException(e);
      out << e.what() << "\nThe program ends here.\n";
      return kFailedStart;
    } catch (const std::exception& e) {
      ui::App().HandleException(e);
    }
  }
  splash->Hide();
  splash.reset();
  if (ui::App().MainForm == nullptr) {
    out << "Start-up is done";
    if (DM1 != nullptr) out << " on the data folder " << DM1->DataDir;
    out << ". The main window could not be made, so the program ends here.\n";
    return kFailedStart;
  }
  const int code = ui::App().Run();
  // A run that ended the program ("Salir") freed its forms: nothing may
  // reach them through the program's pointers afterwards.
  if (ui::App().MainForm == nullptr) ForgetFreedForms();
  return code;
}

void EndMainBlock() {
  // The forms use the data module's tables: they go first.
  ui::App().FreeForms();
  ForgetFreedForms();
  VariablesF = nullptr;
  ownedVariablesF.reset();
  DM1 = nullptr;
  ownedDM1.reset();
  kdb::FinalizeDefaultComponents();
}

const std::vector<std::string>& OneRowTables() { return OneRowSettingsTables(); }

namespace {

// The rows a new shop's counter reads from its first start, each with the
// catalogue's defaults but for what names it (the one-row settings tables
// get theirs from SetOneRowDefaults):
// - the coupon line (price menu 11, position 36): the automatic coupon
//   reads it at every start and after the settings form; with no thresholds
//   set the coupon is off until the shop sets one;
// - the department total (department 11) with a day's capacity, and its
//   tax row so the editor's department grid shows it: the due-date check
//   compares the day's promised pieces with it. The shop's own departments
//   are made in the price-menu editor.
void StarterRows(const std::string& table, kdb::TKDBTable& t) {
  auto append = [&](const std::vector<std::pair<const char*, std::string>>& values) {
    if (!t.Active()) t.Open();
    t.Append();
    for (const auto& [field, value] : values) t.FieldByName(field).SetAsString(value);
    t.Post();
  };
  // Its thresholds (visits, spending, ticket total) at 0: no coupon.
  if (table == "PriceL")
    append({{"Num", "11"}, {"MenuPosition", "36"}, {"Description", "Cupon"}, {"Pieces", "30"}, {"Pieces2", "0"},
            {"BasePrice", "0"}, {"UpchMenu", "0"}, {"Price", "0"}});
  if (table == "Department") append({{"Num", "11"}, {"Name", "Total"}, {"Pieces", "1000"}});
  if (table == "PriceDTax") append({{"Num", "11"}});
  if (t.Active()) t.Close();
}

}  // namespace

void MakeStarterDataFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder)) throw std::runtime_error("Cannot create the data folder " + folder);
  if (HoldsTableFile(folder))
    throw std::runtime_error("The folder " + folder + " already holds tables; nothing was changed");

  std::string lockFile;
  {
    kdb::TComponent module(nullptr);
    module.BeginLoading();
    auto* engine = new kdb::TKDBEngine(&module);
    engine->SetActive(true);
    lockFile = engine->Instance().LockFileName();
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
      bool oneRow = false;
      for (const std::string& t : OneRowTables()) oneRow = oneRow || t == spec.name;
      if (oneRow) {
        table.Open();
        table.Append();
        SetOneRowDefaults(spec.name, table);
        table.Post();
        table.Close();
      }
      StarterRows(spec.name, table);
      if (spec.name == "ReportFile") {
        // The receipts, work tickets, tags and coupons the program ships.
        table.Open();
        counter::StoreShippedTemplates(table);
        reports::StoreShippedReportTemplates(table);
        payments::StoreDayEndReportTemplates(table);
        table.Close();
      }
    }
    db->Close();
  }
  // The folder's table list was made when the database opened the empty
  // folder; a table gets its entry only when it is first opened, each such
  // entry written and flushed to the disk by itself, so the first start
  // would pay a flush for every table it opens (most of its time on a busy
  // disk). With the list gone, the first start makes it whole from the
  // folder's tables in one write. Nobody else holds it: the folder held no
  // table until now, and everything above is closed.
  if (!lockFile.empty() && !fs::remove(fs::path(folder) / lockFile, ec) && ec)
    throw std::runtime_error("Cannot remove " + (fs::path(folder) / lockFile).string() + ": " + ec.message());
}

}  // namespace app
