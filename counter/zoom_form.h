#pragma once
// The promised-pieces window: the pieces promised per due date as bars,
// and the day the counter stands on split by department in a pie, with the
// shop's capacity of each department beside it.

#include <memory>

#include "app/main_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_chart.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace counter {

class TZoomGF : public ui::Form {
 public:
  // pos: the counter whose promised-pieces row (the due date chosen) the
  // window opens on; its capacities are shown beside the pieces.
  explicit TZoomGF(app::TPosF* pos);
  ~TZoomGF() override;

  void FormShow(ui::Component* Sender);
  // The current day of `from` (countpc, or countpcpo in the pressing view)
  // by department, one bar a department (names cut to 10).
  void FillDay(kdb::TKDBTable* from = nullptr);
  // "Todas Activasl" (0) or "Planchado Solo" (1).
  void RadioGroup1Click(ui::Component* Sender);
  // A day chosen in the calendar: that due date, when it has a row.
  void wwDBMonthCalendar1Change(ui::Component* Sender);
  // The pressing work alone, per due date, from the tickets of the last
  // fifteen days due today or later (price menus 13 to 15).
  void FillPressing();

  std::unique_ptr<kdb::TComponent> parts_;
  kdb::TKDBTable* countpc = nullptr;
  kdb::TDataSource* DSCountpc = nullptr;
  kdb::TKDBTable* countpcpo = nullptr;  // memory table of the pressing view
  kdb::TDataSource* DSCountpcpo = nullptr;
  kdb::TKDBQuery* QPressing = nullptr;

  ui::RadioGroup RadioGroup1{this, "RadioGroup1"};
  ui::Label Label1{this, "Label1"};
  ui::DBChart DBChart1{this, "DBChart1"};
  ui::ChartSeries Series1{&DBChart1, "Series1"};
  ui::DBChart DBChart3{this, "DBChart3"};
  ui::ChartSeries Series4{&DBChart3, "Series4"};
  ui::DateTimePicker wwDBMonthCalendar1{this, "wwDBMonthCalendar1"};
  ui::DBChart DBChart2{this, "DBChart2"};
  // The current due date split by department: a slice each, named (cut
  // to ten characters) and valued on its marks.
  ui::ChartSeries Series2{&DBChart2, "Series2", ui::SeriesKind::Pie};
  // The promised pieces per due date, a column a department.
  ui::DBGrid DBGrid1{this, "DBGrid1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "&Cerrar"};

  static void Register();

 private:
  std::string DepartmentName(int n);
  app::TPosF* pos_;
  bool filling_ = false;  // the pie is being refilled: row moves are ours
};

}  // namespace counter
