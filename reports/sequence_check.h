#pragma once
// The journal's sequence check `TTrasRecnumF`: the highest record number
// written per day (grid and line chart), the journal rows of a range in
// key order (date, then record number), and a walk that reports each row
// whose record number is below the running expected number: a row written
// with another date than the day it was entered.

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

class TTrasRecnumF : public ui::Form {
 public:
  explicit TTrasRecnumF(ReportDb db);
  ~TTrasRecnumF() override;

  void FormShow(ui::Component*);
  void SpeedButton1Click(ui::Component*);  // Recalc
  void SpeedButton2Click(ui::Component*);  // Check for sequential errors
  void wwDBDateTFCloseUp(ui::Component*);
  void wwDBDateTTCloseUp(ui::Component*);
  void BitBtn1Click(ui::Component*);       // Print

  void SBfindMinvClick(ui::Component*);    // the ticket of the lower grid's row

  // The counter, for the ticket history a row opens (none: nothing opens).
  app::TPosF* Pos = nullptr;
  int missRN = 0;  // the record number the walk expects next
  int HOlder = 0;

  ui::DateTimePicker wwDBDateTF{this, "wwDBDateTF"};
  ui::DateTimePicker wwDBDateTT{this, "wwDBDateTT"};
  ui::Label Label1{this, "Label1", "Rumero de Record por dia"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::DBChart DBChart1{this, "DBChart1"};
  ui::ChartSeries Series1{&DBChart1, "Series1", ui::SeriesKind::Line};
  ui::DBGrid wwDBGrid2{this, "wwDBGrid2"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Recalc"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Check for sequential errors"};
  ui::SpeedButton SBNext{this, "SBNext", ">"};
  ui::SpeedButton SBfindMinv{this, "SBfindMinv"};
  ui::SpeedButton SpeedButton3{this, "SpeedButton3", "Find Trans"};
  ui::Label Label4{this, "Label4"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Print"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "Close"};

  std::unique_ptr<kdb::TKDBQuery> Q1;
  std::unique_ptr<kdb::TKDBTable> TblTrans;
  std::unique_ptr<kdb::TDataSource> DS1, DS2;

 private:
  void OpenQ1();
  ReportDb db_;
  int marked_ = -1;  // the record number shown with the marker while its message is up
};

}  // namespace reports
