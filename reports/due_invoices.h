#pragma once
// `TDueInvF`: the active tickets due on a chosen day and not yet finished
// (no conveyor slot), so the workroom sees what is left to process; all of
// them or only those due at another hour than the shop's usual one, with
// or without tailoring; printed as a list or bar codes in one column
// (receipt paper) or three (a sheet), the tailoring due that day and from
// that day on, exported as a web page, and each ticket opened in the
// history form.

#include <memory>
#include <string>

#include "app/system_seams.h"
#include "engine/dataset/kdb_query.h"
#include "platform/report/template.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "reports/analysis_rules.h"
#include "reports/report_db.h"

namespace app {
class TPosF;
}

namespace reports {

// The printed list or bar-code sheet, in one column or three.
rpt::Template DueListTemplate(bool threeColumns, bool barcodes);

class TDueInvF : public ui::Form {
 public:
  TDueInvF(ReportDb db, app::TPosF* pos);
  ~TDueInvF() override;

  // The shop's usual due time ("hh:nn:ss"); tickets due at another are special.
  std::string deftimeo;
  const app::SystemSeams* System = nullptr;

  void FormShow(ui::Component*);
  // Steps 1 and 2: the statement on the chosen day; the filter stays.
  void RunList();
  // The check boxes: the list, then the tailoring filter.
  void CheckBoxClick(ui::Component*);
  void ListadoClick(ui::Component*);
  void BarcodesClick(ui::Component*);
  void SBPrintTClick(ui::Component*);
  void HtmlClick(ui::Component*);
  void wwDBGrid1Click(ui::Component*);

  ui::DateTimePicker FromDate{this, "FromDate"};
  ui::Button Busca{this, "Busca", "Busca"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Especiales Solamente"};
  ui::CheckBox CheckBox2{this, "CheckBox2", "Con Sastreria "};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::RadioGroup RadioGroup1{this, "RadioGroup1", "Imprime en"};
  ui::Button Listado{this, "Listado", "Listado"};
  ui::Button Barcodes{this, "Barcodes", "Barcodes"};
  ui::SpeedButton SBPrintT{this, "SBPrintT", "Sastreria"};
  ui::Button Html{this, "Html", "Exportar a Html"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

  std::unique_ptr<kdb::TKDBQuery> QList, QTailorDay, QTailorDate;
  std::unique_ptr<kdb::TDataSource> DSList;

 private:
  void PrintList(bool barcodes);
  ReportDb db_;
  app::TPosF* pos_;
};

}  // namespace reports
