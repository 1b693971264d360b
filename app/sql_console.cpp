/*
 * Builds an SQL console form, fills its editor with typed, loaded or canned text, and exports
 * results. Statements run through Q1, which feeds the grid by way of DataSource1; the canned
 * ticket export uses a second query, Qzippy, and leaves the grid's result alone. FormShow ties Q1
 * to the data database, so it has to run before ExecClick. The live_ flag links LiveClick to the
 * next run, and both CSV routes end in ExportCsv, whose empty result means that nothing was
 * written.
 */
#include "app/sql_console.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/main_shell.h"
#include "app/maintenance.h"
#include "app/maintenance_forms.h"
#include "app/settings.h"
#include "app/time_clock_form.h"
#include "platform/report/export.h"
#include "platform/ui/dialogs.h"

namespace app {

namespace fs = std::filesystem;

// Selects tickets with at least one payment row dated after 2010-01-01 whose type is neither PP
// nor CC. The comparison is strict, so a row dated 2010-01-01 itself does not count. The text only
// fills the editor, where it can be changed before it is run.
std::string CannedStatement1() {
  return std::string("select * from inv where num in (select invnum from trans  where date >") + "'2010-01-01'" +
         " and type <> " + "'PP'" + "and type <>" + "'CC'" + ")";
}

// The engine works out current_date when the statement runs, so the text needs no date put into
// it.
std::string CannedStatement2() {
  return "select * from trans where invnum in(select num from inv)and (date = current_date)";
}

// Both parts of the client key are joined, pat with num and pat2 with num2; with one alone,
// clients sharing that part would mix. TOTALPT adds both taxes to the total: 100 with taxes of 5
// and 8 gives 113. Both dates are inclusive.
std::string ZippyStatement() {
  return "select  p.firstname FNAME, p.lastnames LNAME, i.pat CLNUM, i.num INVNum, i.total +i.tax1 +i.tax2 TOTALPT\n"
         "from inv i, pat p\nwhere \ni.pat= p.num\nand\ni.pat2 = p.num2\nand\ni.date >= :fD\nand\n"
         "date <= :tD \nand \ni.num >= :invn";
}

TSQLF1::TSQLF1(TPosF& pos) : ui::Form("TSQLF1", "SQLF1"), pos_(pos), Q1(std::make_unique<kdb::TKDBQuery>(nullptr)) {
  Caption = "SQL";
  SetBounds(1, 1, 820, 576);
  Label1.SetBounds(8, 8, 300, 48);
  RichEdit1.SetBounds(8, 60, 520, 120);
  BtnExec.SetBounds(540, 60, 130, 30);
  BtnMenu.SetBounds(540, 96, 130, 26);
  BtnLive.SetBounds(540, 128, 130, 26);
  BtnCanned1.SetBounds(680, 60, 130, 26);
  BtnCanned2.SetBounds(680, 92, 130, 26);
  wwDBGrid1.SetBounds(8, 190, 800, 300);
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize | ui::dgTabs;
  RGExport.SetBounds(8, 500, 160, 44);
  RGExport.Items = {"HTML", "CSV"};
  RGExport.Columns = 2;
  RGExport.ItemIndex = 0;
  CBTitulo.SetBounds(176, 510, 80, 20);
  CBTitulo.Visible = false;
  BtnExport.SetBounds(264, 504, 110, 30);
  // A line of its own under the export row: the file's path is long and
  // would run under "Cerrar".
  LabCreated.SetBounds(8, 550, 800, 20);
  LabCreated.AutoSize = false;
  BitBtn1.SetBounds(708, 504, 100, 30);
  BtnZippy.SetBounds(680, 124, 130, 26);
  DTFrom.SetBounds(680, 152, 64, 21);
  DTTo.SetBounds(746, 152, 64, 21);
  EdInvn.SetBounds(540, 160, 130, 21);
  // These three stay hidden until the first click on BtnZippy; ZippyClick reads DTFrom's
  // visibility to tell its first click from its second.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&DTFrom, &DTTo, &EdInvn}) c->Visible = false;
  BtnZippy.OnClick = [this](ui::Component* s) { ZippyClick(s); };
  BitBtn1.ModalResult = ui::mrOk;
  // Results start out read-only; ExecClick sets this again from live_ before each run.
  Q1->SetReadOnly(true);
  DataSource1.SetDataSet(Q1.get());
  wwDBGrid1.SetDataSource(&DataSource1);
  PopupMenu1.AddItem("Cargar1", "Cargar", [this](ui::Component* s) { LoadClick(s); });
  PopupMenu1.AddItem("Guardar1", "Guardar", [this](ui::Component* s) { SaveClick(s); });

  OnShow = [this](ui::Component* s) { FormShow(s); };
  BtnExec.OnClick = [this](ui::Component* s) { ExecClick(s); };
  BtnMenu.OnClick = [this](ui::Component*) { PopupMenu1.Popup(100, 50); };
  BtnExport.OnClick = [this](ui::Component* s) { ExportClick(s); };
  BtnLive.OnClick = [this](ui::Component* s) { LiveClick(s); };
  BtnCanned1.OnClick = [this](ui::Component* s) { Canned1Click(s); };
  BtnCanned2.OnClick = [this](ui::Component* s) { Canned2Click(s); };
  // Column titles are a choice for CSV alone, which is index 1 of RGExport; the HTML export takes
  // no such option.
  RGExport.OnClick = [this](ui::Component*) { CBTitulo.Visible = RGExport.ItemIndex() == 1; };
  // The user's data folder, as the time clock's exports: the program's own
  // folder may not take a file, and a rebuild or an update empties it.
  ExportFolder = pos_.System ? (fs::path(pos_.System->CommonAppDataFolder()) / "Kalvo" / "export").string()
                             : (fs::path(ProgramFolder(pos_)) / "export").string();
}

// DataSource1 and Q1 are declared after the grid, so they are destroyed before it. Unhooking both
// links first keeps the grid from holding a pointer to a source that is gone, and the source from
// holding one to a dead query.
TSQLF1::~TSQLF1() {
  wwDBGrid1.SetDataSource(nullptr);
  DataSource1.SetDataSet(nullptr);
}

// A missing shell counts as no rank and is refused. The message is shown here, so callers just
// return.
bool TSQLF1::Allowed() {
  if (pos_.Shell && pos_.Shell->SignedRank() >= kSqlConsoleRank) return true;
  ui::ShowMessage(kNoAuthorizationText);
  return false;
}

// A refused rank sets ModalResult to cancel and leaves before Q1 is given a session or database.
void TSQLF1::FormShow(ui::Component*) {
  if (!Allowed()) {
    ModalResult = ui::mrCancel;
    return;
  }
  // Moves the form to the top left corner but keeps its present size.
  SetBounds(1, 1, Width(), Height());
  LabCreated.Visible = false;
  kdb::TKDBDatabase& db = DataDatabase(pos_);
  Q1->SetSessionName(db.SessionName());
  Q1->SetDatabaseName(db.DatabaseName());
}

// Logs the editor's text statement by statement, then runs it as one script. Logging sits in the
// same try block as the run, so an exception from it jumps past ExecSQL to the message.
void TSQLF1::ExecClick(ui::Component*) {
  if (!Allowed()) return;
  kdb::TKDBDatabase& db = DataDatabase(pos_);
  const std::string text = RichEdit1.Lines.Text();
  // The earlier result is let go before the read-only and live settings and the text change, as
  // those belong to a closed query.
  Q1->Close();
  Q1->UnPrepare();
  try {
    // Every statement is on record before anything runs.
    EnsureLogDetail(db);
    // Without the settings store the log rows carry workstation 0.
    const int wsid = pos_.VariablesF ? std::atoi(pos_.VariablesF->WSIDLab.c_str()) : 0;
    for (const std::string& s : SplitStatements(text))
      LogStatement(db, pos_.OperatorHolder_, wsid, s, TodayNumber(), NowTimeOfDay());
    Q1->SetReadOnly(!live_);
    Q1->SetRequestLive(live_);
    Q1->SetSQLText(text);
    Q1->ExecSQL();
    // The grid shows whatever fields the last statement gave.
    wwDBGrid1.ClearColumns();
    // A script whose last statement gives no rows leaves Q1 inactive, and the grid then stays
    // without columns.
    if (Q1->Active())
      for (int i = 0; i < Q1->FieldCount(); ++i) {
        const std::string name = Q1->Fields()[i]->FieldName();
        wwDBGrid1.AddColumn(name, name, 90);
      }
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

std::string TSQLF1::ExportDir() {
  fs::create_directories(ExportFolder);
  return ExportFolder;
}

void TSQLF1::ExportClick(ui::Component*) {
  // Only an open result can be exported, so a statement that returned no rows set ends here.
  if (!Allowed() || !Q1->Active()) return;
  try {
    if (RGExport.ItemIndex() == 0) {
      const std::string path = (fs::path(ExportDir()) / "Rep.html").string();
      rpt::ExportGridHtml(wwDBGrid1, path);
      if (pos_.Shell) pos_.Shell->Launch(pos_.Shell->Opener, {path});
      return;
    }
    const std::string typed = ui::InputBox("Export", "Export to:", (fs::path(ExportFolder) / "rep.csv").string());
    if (typed.empty()) return;
    ExportCsv(*Q1, typed, CBTitulo.Checked());
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

// Shared by the grid's export and the canned one, which is why the query is passed in. The path
// comes from ExportPathIn, not straight from the typed text, and an empty one stops the export
// before any file is written.
std::string TSQLF1::ExportCsv(kdb::TKDBQuery& query, const std::string& typed, bool titles) {
  const std::string path = ExportPathIn(ExportDir(), typed);
  if (path.empty()) {
    ui::ShowMessage("Export to: " + ExportFolder);
    return {};
  }
  query.ExportTable(path, ',', titles, {}, "yyyy-mm-dd", "hh:mm:ss.zzz ampm", '.');
  // The finished file is read back whole, so the operator sees what was really written rather than
  // what the grid held.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ui::ShowMessage(text.str());
  LabCreated.Caption = kCreatedFileText + path;
  LabCreated.Visible = true;
  ui::ShowMessage(kCreatedFileText + path);
  return path;
}

// Works in two clicks: the first shows the date and number fields, filled with today and 0, and
// the second runs the query with whatever they then hold.
void TSQLF1::ZippyClick(ui::Component*) {
  if (!Allowed()) return;
  if (!DTFrom.Visible()) {
    DTFrom.DateTime = ui::App().clock().Now();
    DTTo.DateTime = ui::App().clock().Now();
    EdInvn.Text = "0";
    for (ui::Control* c : std::initializer_list<ui::Control*>{&DTFrom, &DTTo, &EdInvn}) c->Visible = true;
    return;
  }
  try {
    kdb::TKDBDatabase& db = DataDatabase(pos_);
    // A fresh query for each export, so no parameters or open result carry over from the last one.
    Qzippy = std::make_unique<kdb::TKDBQuery>(nullptr);
    Qzippy->SetSessionName(db.SessionName());
    Qzippy->SetDatabaseName(db.DatabaseName());
    Qzippy->SetReadOnly(true);
    Qzippy->SetSQLText(ZippyStatement());
    Qzippy->ParamByName("fD").SetAsDate(DayNumberOf(DTFrom.DateTime()));
    Qzippy->ParamByName("tD").SetAsDate(DayNumberOf(DTTo.DateTime()));
    // An empty or unreadable number counts as 0: every ticket of the dates.
    Qzippy->ParamByName("invn").SetAsInteger(std::atoi(EdInvn.Text().c_str()));
    const int wsid = pos_.VariablesF ? std::atoi(pos_.VariablesF->WSIDLab.c_str()) : 0;
    EnsureLogDetail(db);
    // The text is logged with its parameter names, before the query opens; if logging throws, no
    // export is made.
    LogStatement(db, pos_.OperatorHolder_, wsid, ZippyStatement(), TodayNumber(), NowTimeOfDay());
    Qzippy->Open();
    // The file name is asked for only after the query has opened, so a failing query is reported
    // first. Cancelling leaves the console open.
    const auto file = ui::SaveFileDialog("Export", "CSV (*.csv)|*.csv", ExportDir(), "rep.csv");
    if (!file) return;
    if (ExportCsv(*Qzippy, *file, true).empty()) return;
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
    return;
  }
  // The export done, the program ends.
  ModalResult = ui::mrOk;
  // Reached only after a file was written; a cancelled dialog, a refused name or an exception has
  // returned earlier and the program goes on.
  ui::App().Terminate();
}

// Opens the grid for editing at once, but the query itself becomes live only when ExecClick next
// runs. Nothing here sets live_ back, so it lasts as long as the form.
void TSQLF1::LiveClick(ui::Component*) {
  if (!Allowed()) return;
  live_ = true;
  wwDBGrid1.ReadOnly = false;
  wwDBGrid1.Options |= ui::dgEditing;
}

void TSQLF1::Canned1Click(ui::Component*) { RichEdit1.SetText(CannedStatement1()); }

void TSQLF1::Canned2Click(ui::Component*) { RichEdit1.SetText(CannedStatement2()); }

// Loading only replaces the editor's text; nothing runs until ExecClick.
void TSQLF1::LoadClick(ui::Component*) {
  const auto file = ui::OpenFileDialog("Cargar", "SQL (*.sql)|*.sql|Archivos de texto (*.txt)|*.txt", ExportFolder);
  if (!file) return;
  RichEdit1.Lines.LoadFromFile(*file);
}

void TSQLF1::SaveClick(ui::Component*) {
  const auto file = ui::SaveFileDialog("Guardar", "SQL (*.sql)|*.sql", ExportFolder, "consulta.sql");
  if (!file) return;
  // The picked name goes through the same ExportPathIn step as a CSV name, so the dialog's folder
  // does not decide where the file lands.
  const std::string path = ExportPathIn(ExportDir(), *file);
  if (path.empty()) return;
  RichEdit1.Lines.SaveToFile(path);
}

// The factory dereferences the context's pos, so whoever creates this form must supply one.
void RegisterSqlConsoleForms() {
  Forms().Register("TSQLF1", [](const FormContext& c) { return std::make_unique<TSQLF1>(*c.pos); });
}

}  // namespace app
