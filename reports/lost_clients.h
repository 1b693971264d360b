#pragma once
// `TCliBestF`: the clients who used to bring work and have stopped: tickets
// in the history since a start date, none since a cut-off date (for the same
// main client number, whatever the second), and more than a chosen amount
// spent. Biggest spenders first; printed as a list or on address labels,
// exported as a web page, handed to the client mail form as an address
// list, and a client number opens that client's tickets.

#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "app/system_seams.h"
#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_table.h"
#include "platform/report/template.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "reports/analysis_rules.h"
#include "reports/report_db.h"

namespace app {
class TPosF;
}

namespace reports {

// The address labels: Letter sheets of two columns, ten labels each.
rpt::Template AveryLabelsTemplate();

class TCliBestF : public ui::Form {
 public:
  TCliBestF(ReportDb db, app::TPosF* pos, std::function<int()> operRank);
  ~TCliBestF() override;

  const app::SystemSeams* System = nullptr;

  void FormShow(ui::Component*);
  void FormClose(ui::Component*, ui::CloseAction&);
  void JvValidateEdit1Change(ui::Component*);
  void LastDateChange(ui::Component*);
  void BuscaClick(ui::Component*);
  void wwDBGrid1Click(ui::Component*);
  void PrintClick(ui::Component*);
  void LabelsClick(ui::Component*);
  void HtmlClick(ui::Component*);
  // "Envia Email" / "Envia Msg Texto": the addresses into ListBox1, then the mail form.
  void CollectAddresses(bool textMessages);
  void SendClick(bool textMessages);

  ui::Label Label1{this, "Label1", "Busca informacion desde"};
  ui::DateTimePicker FromDate{this, "FromDate"};
  ui::Label Label2{this, "Label2", "Dias que No ha venido:"};
  ui::Edit JvValidateEdit1{this, "JvValidateEdit1"};
  ui::DateTimePicker LastDate{this, "LastDate"};
  ui::Label Label3{this, "Label3", "Consume mas de :"};
  ui::DBEdit DBEdit1{this, "DBEdit1"};
  ui::Button Busca{this, "Busca", "Busca"};
  ui::Label LabHint{this, "LabHint"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::SpeedButton SBPrint{this, "SBPrint", "Imprime"};
  ui::Button Labels{this, "Labels", "Etiqueta 5162 Avery"};
  ui::Button Html{this, "Html", "Exportar a Html"};
  ui::Button Email{this, "Email", "Envia Email"};
  ui::Button TextMsg{this, "TextMsg", "Envia Msg Texto"};
  ui::ListBox ListBox1{this, "ListBox1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

  std::unique_ptr<kdb::TKDBQuery> Query1;
  std::unique_ptr<kdb::TKDBTable> Formatv2;
  std::unique_ptr<kdb::TDataSource> DS1, DSFormat;

 private:
  ReportDb db_;
  app::TPosF* pos_;
  std::function<int()> operRank_;
  bool syncing_ = false;  // the days box and the cut-off picker set each other
};

}  // namespace reports
