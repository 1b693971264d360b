#pragma once
// `TUpchDownF`: the history lines of a range of ticket dates charged above
// their base price (up-charges) or below it (down-charges), line by line,
// by article description or by operator, each view printable from rank 4.
// `TClientOrdersF`: each client's tickets, pieces and total over a range,
// biggest first, exportable as a web page.

#include <functional>
#include <memory>
#include <string>

#include "app/system_seams.h"
#include "engine/dataset/kdb_query.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "reports/analysis_rules.h"
#include "reports/report_db.h"

namespace reports {

class TUpchDownF : public ui::Form {
 public:
  TUpchDownF(ReportDb db, std::function<int()> operRank);
  ~TUpchDownF() override;

  void FormShow(ui::Component*);
  void RunView();
  void PrintClick(ui::Component*);

  ui::Label Label1{this, "Label1", "Desde"};
  ui::DateTimePicker DateF{this, "DateF"};
  ui::Label Label2{this, "Label2", "Hasta"};
  ui::DateTimePicker DateT{this, "DateT"};
  ui::RadioGroup RadioGroup1{this, "RadioGroup1"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};  // lines
  ui::DBGrid wwDBGrid2{this, "wwDBGrid2"};  // by description
  ui::DBGrid wwDBGrid3{this, "wwDBGrid3"};  // by operator
  ui::SpeedButton SBPrint{this, "SBPrint", "Imprime"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

  std::unique_ptr<kdb::TKDBQuery> Q[6];
  std::unique_ptr<kdb::TDataSource> DS[6];

  int View() const { return RadioGroup1.ItemIndex() < 0 ? 0 : RadioGroup1.ItemIndex(); }

 private:
  ReportDb db_;
  std::function<int()> operRank_;
};

class TClientOrdersF : public ui::Form {
 public:
  explicit TClientOrdersF(ReportDb db);
  ~TClientOrdersF() override;

  const app::SystemSeams* System = nullptr;

  void FormShow(ui::Component*);
  void RunList();
  void HtmlClick(ui::Component*);

  ui::DateTimePicker DateTimePicker1{this, "DateTimePicker1"};
  ui::DateTimePicker DateTimePicker2{this, "DateTimePicker2"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Button Html{this, "Html", "Exportar a HTML"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

  std::unique_ptr<kdb::TKDBQuery> Query1;
  std::unique_ptr<kdb::TDataSource> DS1;

 private:
  ReportDb db_;
  bool showing_ = false;
};

}  // namespace reports
