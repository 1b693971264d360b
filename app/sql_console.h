#pragma once
// The SQL console `TSQLF1`: a manager types statements of the engine's SQL,
// runs them against the data folder, sees the result in a grid (editable
// when asked), and exports it as an HTML page or comma-separated text.
//
// It is a manager's tool that can change any table, so it is gated at rank
// 5 (the signed-in rank, read when the form shows and again before every
// run), and every statement is written to the `Log` table (LogCode "Q",
// the operator, the text) before it runs: a run that cannot be logged does
// not run. Exports are written only inside the export folder: a typed file
// name keeps its last part alone.

#include <memory>
#include <string>

#include "app/main_window.h"
#include "engine/dataset/kdb_query.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"

namespace app {

// The console's canned statements.
std::string CannedStatement1();
std::string CannedStatement2();
// The canned export's query, with the parameters fD, tD (dates) and invn.
std::string ZippyStatement();
// The rank the console needs.
inline constexpr int kSqlConsoleRank = 5;
inline constexpr const char* kCreatedFileText = "Se creo archivo  :  ";

class TSQLF1 : public ui::Form {
 public:
  explicit TSQLF1(TPosF& pos);
  ~TSQLF1() override;
  void FormShow(ui::Component*);
  void ExecClick(ui::Component*);     // "Executar Sql"
  void ExportClick(ui::Component*);   // "Exportar"
  void LiveClick(ui::Component*);     // editable result
  void Canned1Click(ui::Component*);
  void Canned2Click(ui::Component*);
  void ZippyClick(ui::Component*);    // the canned export of tickets with client names
  void LoadClick(ui::Component*);     // the editor's menu: load a statement file
  void SaveClick(ui::Component*);     // and save one

  // Where "Rep.html" and the CSV files go (made when missing): "export" in
  // the user's data folder ("Kalvo/export"), unless a test gives another.
  std::string ExportFolder;
  kdb::TKDBQuery& Query() { return *Q1; }

  ui::Label Label1{this, "Label1",
                   "De un click con boton de la derecha\r\nsobre el texto para editar o guardar el \r\ntexto del "
                   "comando SQL"};
  ui::Memo RichEdit1{this, "RichEdit1"};
  ui::Button BtnExec{this, "BtnExec", "Executar Sql"};
  ui::Button BtnMenu{this, "BtnMenu", "Guarda/Carga "};
  ui::PopupMenu PopupMenu1{this, "PopupMenu1"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::RadioGroup RGExport{this, "RGExport", ""};
  ui::CheckBox CBTitulo{this, "CBTitulo", "Titulo"};
  ui::Button BtnExport{this, "BtnExport", "Exportar"};
  ui::Button BtnLive{this, "BtnLive", "Editar resultado"};
  ui::Button BtnCanned1{this, "BtnCanned1", "Facturas con pagos"};
  ui::Button BtnCanned2{this, "BtnCanned2", "Pagos de hoy"};
  ui::Label LabCreated{this, "LabCreated"};
  ui::Button BtnZippy{this, "BtnZippy", "Exportar facturas"};
  ui::DateTimePicker DTFrom{this, "DTFrom"};
  ui::DateTimePicker DTTo{this, "DTTo"};
  ui::Edit EdInvn{this, "EdInvn"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  bool Allowed();
  std::string ExportDir();

  TPosF& pos_;
  // Writes what the query shows to the export file the operator named
  // (kept inside the export folder), shows its text and where it went;
  // "" when the name is refused.
  std::string ExportCsv(kdb::TKDBQuery& query, const std::string& typed, bool titles);

  std::unique_ptr<kdb::TKDBQuery> Q1;
  std::unique_ptr<kdb::TKDBQuery> Qzippy;
  kdb::TDataSource DataSource1{nullptr};
  bool live_ = false;
};

void RegisterSqlConsoleForms();

}  // namespace app
