#pragma once
// `TConvRF`: which active ticket hangs in which conveyor slot, by slot or
// by ticket number, narrowed with the filter dialog, printed in three
// columns, and a row opening its ticket in the history form. The list
// reveals every slot, so it shows only to an operator of rank 4 or more,
// as the invoice browser shows slots only from that rank.

#include <functional>
#include <memory>
#include <string>

#include "engine/dataset/kdb_query.h"
#include "platform/report/template.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "reports/report_db.h"

namespace app {
class TPosF;
}

namespace reports {

// "Conveyor Report": three columns 67.733 mm wide on Letter.
rpt::Template ConveyorReportTemplate();

class TConvRF : public ui::Form {
 public:
  TConvRF(ReportDb db, app::TPosF* pos, std::function<int()> operRank);
  ~TConvRF() override;

  void FormShow(ui::Component*);
  void FormClose(ui::Component*, ui::CloseAction&);
  void CovOrderClick(ui::Component*);
  void InvOrderClick(ui::Component*);
  void MasEspecificoClick(ui::Component*);
  void PrintClick(ui::Component*);
  void TitlesClick(ui::Component*);
  void wwDBGrid1Click(ui::Component*);

  // The list shown: by slot or by ticket number.
  kdb::TKDBQuery* Shown() const { return shown_; }

  ui::Button CovOrder{this, "CovOrder", "Cov Order"};
  ui::Button InvOrder{this, "InvOrder", "Inv Order"};
  ui::Button MasEspecifico{this, "MasEspecifico", "Mas Especifico"};
  ui::Button Imprime{this, "Imprime", "&Imprime"};
  ui::Button Titles{this, "Titles"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

  std::unique_ptr<kdb::TKDBQuery> QConv, QInv;
  std::unique_ptr<kdb::TDataSource> DS1;

 private:
  void ShowList(kdb::TKDBQuery* q);
  ReportDb db_;
  app::TPosF* pos_;
  std::function<int()> operRank_;
  kdb::TKDBQuery* shown_ = nullptr;
};

}  // namespace reports
