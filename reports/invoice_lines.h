#pragma once
// `TinvlvF`: the history's ticket lines of a range of ticket dates and
// shifts, on four pages: the lines with quick filters (reductions,
// up-charges, tailoring, department), the totals by department with a pie
// chart, the totals by price-menu item, and a pie chart of those. A click
// on a line opens its ticket's history.

#include <memory>
#include <string>

#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_table.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_chart.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "reports/report_db.h"

namespace app {
class TPosF;
}

namespace reports {

// The line filter of the "Solo" choice (0 reductions, 1 up-charges,
// 2 tailoring, 3 all: none) and of the department list (item 0 takes
// departments 0 and 1; none chosen: department 0).
std::string LineChoiceFilter(int index);
std::string DepartmentFilter(int itemIndex);

class TinvlvF : public ui::Form {
 public:
  TinvlvF(ReportDb db, app::TPosF* pos, int operRank);
  ~TinvlvF() override;

  void FormShow(ui::Component*);
  void FormClose(ui::Component*, ui::CloseAction&);
  // The refresh of the current page; `fromEnter`: Enter in a date, which
  // leaves the department filter and the fourth page as they stand.
  void Refresh(bool fromEnter);
  void RadioGroup1Click(ui::Component*);  // "Solo"
  void ComboBox1CloseUp(ui::Component*);  // the department list
  void CheckBox1Click(ui::Component*);    // "By Department"
  void BitBtn1Click(ui::Component*);      // "Mas Especifico"
  void BitBtn2Click(ui::Component*);      // the promised-date filter
  void BitBtn5Click(ui::Component*);      // "Busca": the locate dialog on desc
  void wwDBGrid1MouseUp(ui::Component*);
  void BitBtn3Click(ui::Component*);      // the active tickets by department
  void SpeedButton1Click(ui::Component*);  // print, rank 4 and up
  void SpeedButton2Click(ui::Component*);  // export: through the print

  ui::PageControl PageControl1{this, "PageControl1"};
  ui::TabSheet TabSheet1{&PageControl1, "TabSheet1", "Lineas"};
  ui::TabSheet TabSheet2{&PageControl1, "TabSheet2", "Departamentos"};
  ui::TabSheet TabSheet3{&PageControl1, "TabSheet3", "Articulos"};
  ui::TabSheet TabSheet4{&PageControl1, "TabSheet4", "Grafica Articulos"};
  ui::DateTimePicker wwDBDateTF{this, "wwDBDateTF"};
  ui::DateTimePicker wwDBDateTT{this, "wwDBDateTT"};
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};  // shift from
  ui::Edit wwDBEdit2{this, "wwDBEdit2"};  // shift to
  ui::RadioGroup RadioGroup1{&TabSheet1, "RadioGroup1", "Solo"};
  ui::CheckBox CheckBox1{&TabSheet1, "CheckBox1", "By Department"};
  ui::ComboBox ComboBox1{&TabSheet1, "ComboBox1"};
  ui::BitBtn BitBtn1{&TabSheet1, "BitBtn1", "Mas Especifico"};
  ui::BitBtn BitBtn2{&TabSheet1, "BitBtn2", "Filtro por fecha prometida"};
  ui::DBGrid wwDBGrid1{&TabSheet1, "wwDBGrid1"};
  ui::DBGrid wwDBGrid2{&TabSheet2, "wwDBGrid2"};
  ui::DBChart DBChart1{&TabSheet2, "DBChart1"};
  ui::ChartSeries Series1{&DBChart1, "Series1", ui::SeriesKind::Pie};
  ui::DBGrid wwDBGrid3{&TabSheet3, "wwDBGrid3"};
  ui::DBChart DBChart2{&TabSheet4, "DBChart2"};
  ui::ChartSeries Series2{&DBChart2, "Series2", ui::SeriesKind::Pie};
  ui::BitBtn BitBtn3{this, "BitBtn3", "Report x Department \r\non  Active Invoices"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Imprimir"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Exportar"};
  ui::BitBtn BitBtn4{this, "BitBtn4", "Close"};
  ui::BitBtn BitBtn5{this, "BitBtn5", "Busca"};

  std::unique_ptr<kdb::TKDBQuery> Invlq, Query1, QmenuOpt;
  std::unique_ptr<kdb::TKDBTable> TblDeptTemp;
  std::unique_ptr<kdb::TDataSource> DSInvlq, DSQuery1, DSQmenuOpt;

 private:
  std::unique_ptr<kdb::TKDBQuery> Query(const std::string& sql);
  void Reload(kdb::TKDBQuery& q);
  void ApplyLineFilter(const std::string& text);
  void MakeDeptTemp();
  void DropDeptTemp();
  ReportDb db_;
  app::TPosF* pos_;
  int rank_;
};

}  // namespace reports
