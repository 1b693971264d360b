#pragma once
// `TWeekTotF`: the day rows turned into one row per week (Monday to
// Sunday) in the memory table `week`, charted as sales against money taken
// in, with last year's weeks (`week2`, moved 365 days on) for comparison,
// and the totals of the shown weeks with the ratio of money in to sales.
// It writes nothing to disk: the two memory tables live while it is open.

#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/kdb_table.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_chart.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "reports/analysis_rules.h"
#include "reports/report_db.h"

namespace reports {

class TWeekTotF : public ui::Form {
 public:
  explicit TWeekTotF(ReportDb db);
  ~TWeekTotF() override;

  void FormShow(ui::Component*);
  void FormClose(ui::Component*, ui::CloseAction&);
  // "Posteo a Week": the weeks, their totals and last year's copy.
  void PostToWeek();
  // A picker closed (or Enter in one): the range on both tables and the totals.
  void ApplyRange(bool fromPicker);
  void SinAnoClick(ui::Component*);
  void PrintClick(ui::Component*);

  ui::Label Label1{this, "Label1", "Desde"};
  ui::DateTimePicker wwDBDateTF{this, "wwDBDateTF"};
  ui::Label Label2{this, "Label2", "Hasta"};
  ui::DateTimePicker wwDBDateTT{this, "wwDBDateTT"};
  ui::DBChart DBChart1{this, "DBChart1"};
  ui::ChartSeries Series1{&DBChart1, "Series1", ui::SeriesKind::Line};
  ui::ChartSeries Series2{&DBChart1, "Series2", ui::SeriesKind::Line};
  ui::ChartSeries Series3{&DBChart1, "Series3", ui::SeriesKind::Line};
  ui::DBGrid DBGrid1{this, "DBGrid1"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Edit Edit2{this, "Edit2"};
  ui::Edit Edit3{this, "Edit3"};
  ui::Edit Edit4{this, "Edit4"};
  ui::Label Label3{this, "Label3", "%"};
  ui::Button SinAno{this, "SinAno", "Sin A\u00f1o anterior"};
  ui::Button Print{this, "Print", "Print"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Imprime mas grande"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

  std::unique_ptr<kdb::TKDBTable> day, week, week2;
  std::unique_ptr<kdb::TDataSource> DSWeek, DSWeek2;

 private:
  void ShowTotals(double sales, double in, bool withRatio);
  bool InRange(kdb::TDataSet& ds, bool lastYear) const;
  ReportDb db_;
  bool filtered_ = false;
};

}  // namespace reports
