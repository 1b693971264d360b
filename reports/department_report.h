#pragma once
// `TDepartRepF`: what the delivered tickets of a range of ticket dates
// brought in per department: money, pieces, pieces weighted by their
// difficulty (all per ticket date) or weighted pieces per promised date
// with the part already finished, on all price menus or the pressing menus
// (13 to 16) only; a pie of the range's sales by department; the money and
// piece tables printed, and the window printed as a picture.

#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_table.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_chart.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "reports/analysis_rules.h"
#include "reports/report_db.h"

namespace app {
class TPosF;
}

namespace reports {

class TDepartRepF : public ui::Form {
 public:
  explicit TDepartRepF(ReportDb db, app::TPosF* pos = nullptr);
  ~TDepartRepF() override;

  void FormShow(ui::Component*);
  // A picker changed: the pie, then the view.
  void DateChange(ui::Component*);
  // A radio group clicked: the view again.
  void RunView(ui::Component*);
  void RunPie();
  void CheckBox1Click(ui::Component*);   // value marks
  void SpeedButton1Click(ui::Component*);  // the table's report
  void BitBtn1Click(ui::Component*);     // the window's picture
  void SpeedButton10Click(ui::Component*);  // active tickets by department

  ui::Label Label1{this, "Label1", "Desde"};
  ui::DateTimePicker FromDatePick{this, "FromDatePick"};
  ui::Label Label2{this, "Label2", "Hasta"};
  ui::DateTimePicker ToDatePick{this, "ToDatePick"};
  ui::RadioGroup wwRadioGroup1{this, "wwRadioGroup1"};
  ui::RadioGroup wwRadioGroup2{this, "wwRadioGroup2"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Ver Valores"};
  ui::DBGrid DBGrid1{this, "DBGrid1"};
  ui::DBChart DBChart1{this, "DBChart1"};
  ui::ChartSeries Series1{&DBChart1, "Series1"};
  ui::ChartSeries Series2{&DBChart1, "Series2"};
  ui::DBChart DBChart2{this, "DBChart2"};
  ui::ChartSeries Series3{&DBChart2, "Series3"};
  ui::DBChart DBChart3{this, "DBChart3"};
  ui::ChartSeries Series4{&DBChart3, "Series4"};
  ui::DBChart DBChart4{this, "DBChart4"};
  ui::ChartSeries Series5{&DBChart4, "Series5"};
  ui::ChartSeries Series6{&DBChart4, "Series6"};
  ui::DBChart DBChart5{this, "DBChart5"};
  ui::ChartSeries Series7{&DBChart5, "Series7", ui::SeriesKind::Pie};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Imprime Pantalla"};
  ui::CheckBox CheckBox2{this, "CheckBox2", "Imprime mas grande"};
  ui::SpeedButton SpeedButton10{this, "SpeedButton10", "Report x Department \r\non  Active Invoices"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "Cerrar"};
  ui::ListBox ListBox1{this, "ListBox1"};  // hidden: the printed headings

  std::unique_ptr<kdb::TKDBQuery> QView[3];  // views 0 to 2
  std::unique_ptr<kdb::TKDBQuery> QM1;       // view 3: fills m1
  std::unique_ptr<kdb::TKDBTable> TblM1;
  std::unique_ptr<kdb::TKDBQuery> QPie;
  std::unique_ptr<kdb::TDataSource> DSQ;

  // The dataset the current view shows.
  kdb::TDataSet* Shown() const { return DSQ->DataSet(); }

 private:
  void SetColumnTitles();
  void FillM1(bool pressingOnly);
  ReportDb db_;
  app::TPosF* pos_;
  bool showing_ = false;  // settings made while showing run nothing
};

}  // namespace reports
