#pragma once
// The promised-pieces window: the pieces promised per due date as bars,
// and the day the counter stands on split by department in a pie, with the
// shop's capacity of each department beside it.

#include <memory>

#include "app/main_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_chart.h"
#include "platform/ui/form.h"

namespace counter {

class TZoomGF : public ui::Form {
 public:
  // pos: the counter whose promised-pieces row (the due date chosen) the
  // window opens on; its capacities are shown beside the pieces.
  explicit TZoomGF(app::TPosF* pos);
  ~TZoomGF() override;

  void FormShow(ui::Component* Sender);
  // The pie of the current day, one slice a department (names cut to 10).
  void FillDay();

  std::unique_ptr<kdb::TComponent> parts_;
  kdb::TKDBTable* countpc = nullptr;
  kdb::TDataSource* DSCountpc = nullptr;

  ui::Label Label1{this, "Label1"};
  ui::DBChart DBChart1{this, "DBChart1"};
  ui::ChartSeries Series1{&DBChart1, "Series1"};
  ui::DBChart DBChart2{this, "DBChart2"};
  ui::ChartSeries Series2{&DBChart2, "Series2", ui::SeriesKind::Bar};
  ui::ChartSeries Series3{&DBChart2, "Series3", ui::SeriesKind::Bar};
  ui::BitBtn BitBtn1{this, "BitBtn1", "&Cerrar"};

  static void Register();

 private:
  app::TPosF* pos_;
};

}  // namespace counter
