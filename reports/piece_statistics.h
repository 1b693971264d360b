#pragma once
// `TPcsInfoF`: the pieces that came in per day (per week over ranges longer
// than 31 days) in total, for departments 0-5, 6-10 and each department, on
// the price menus that count pieces; the tailoring sales per day; and four
// printed reports: pieces by department and day, pieces by menu item,
// taxes by day and sales by ticket with their averages.

#include <memory>
#include <string>

#include "engine/dataset/kdb_query.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_chart.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "reports/analysis_common.h"
#include "reports/report_db.h"

namespace app {
class TPosF;
}

namespace reports {

class TPcsInfoF : public ui::Form {
 public:
  TPcsInfoF(ReportDb db, app::TPosF* pos);
  ~TPcsInfoF() override;

  std::string userv;    // "a": a restricted operator, one day at a time
  std::string fromEOD;  // "a": opened from the day's close

  void FormShow(ui::Component*);
  void FormClose(ui::Component*, ui::CloseAction&);
  void FromCloseUp(ui::Component*);
  void ToCloseUp(ui::Component*);
  void PromisedClick(ui::Component*);   // "Piezas Prometidas"
  void ByMenuClick(ui::Component*);     // "Piezas por  Menu"
  void TaxClick(ui::Component*);        // "Tax por Historico"
  void SalesClick(ui::Component*);      // "Venta dia"
  void ByDepartmentClick(ui::Component*);  // the top-left print

  bool Weekly() const { return DBChart3.Visible(); }

  ui::SpeedButton SBPrint{this, "SBPrint"};
  ui::DateTimePicker wwDBDateTimePicker1{this, "wwDBDateTimePicker1"};
  ui::DateTimePicker wwDBDateTimePicker2{this, "wwDBDateTimePicker2"};
  ui::Label Label1{this, "Label1", "Piezas Entran  por Dia"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::DBChart DBChart1{this, "DBChart1"};
  ui::DBChart DBChart3{this, "DBChart3"};
  ui::DBChart DBChart2{this, "DBChart2"};
  ui::ChartSeries Tailoring{&DBChart2, "Series27"};
  ui::Button Promised{this, "Promised", "Piezas Prometidas"};
  ui::Button ByMenu{this, "ByMenu", "Piezas por  Menu"};
  ui::Button Tax{this, "Tax", "Tax por Historico"};
  ui::Button Sales{this, "Sales", "Venta dia"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

  std::unique_ptr<kdb::TKDBQuery> QDaily, QWeekly, QTailor, QMenu, QTax, QSales, QSalesTot;
  std::unique_ptr<kdb::TDataSource> DSDaily, DSWeekly, DSTailor;

 private:
  void OpenRange(kdb::TKDBQuery& q, double from, double to);
  // The picker range on `q`, and a printed table named and titled, the
  // two dates under its title.
  TableLayout RangeReport(kdb::TKDBQuery& q, const std::string& name, const std::string& title);
  void Reload(bool fromPicker);
  // Binds the grid to the daily or the weekly dataset, its first column on
  // the day or the week.
  void BindGrid(bool weekly);
  ReportDb db_;
  app::TPosF* pos_;
  // The averages of "Venta dia" keep their text when a division stops them.
  std::string avgInv_, avgChrg_, avgPcs_;
};

}  // namespace reports
