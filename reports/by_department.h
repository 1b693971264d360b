#pragma once
// `TByDepF`: the active tickets' lines by department for a range of ticket
// dates and departments, all of them or only those of tickets on the rack
// (a conveyor slot filled) or not, with two printed lists grouped by
// department (at the base price, or as invoiced).

#include <memory>
#include <string>

#include "engine/dataset/kdb_query.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "reports/report_db.h"

namespace reports {

// The rack choice's filter: 0 "On Rack" a slot filled, 1 "Not on Rack" an
// empty slot; 2 "All" none (the text is kept but not applied).
std::string RackFilterText(int index);

class TByDepF : public ui::Form {
 public:
  explicit TByDepF(ReportDb db);
  ~TByDepF() override;

  void FormShow(ui::Component*);
  void Search(ui::Component*);
  void BitBtn2Click(ui::Component*);  // print

  ui::DateTimePicker wwDBDateTF{this, "wwDBDateTF"};
  ui::DateTimePicker wwDBDateTT{this, "wwDBDateTT"};
  ui::Edit Edit1{this, "Edit1"};  // department from
  ui::Edit Edit2{this, "Edit2"};  // department to
  ui::RadioGroup RadioGroup1{this, "RadioGroup1", "Rack"};
  ui::RadioGroup RadioGroup2{this, "RadioGroup2", "Report by"};
  ui::Button Button1{this, "Button1", "Search"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "Print"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};

  std::unique_ptr<kdb::TKDBQuery> KDBQuery1;
  std::unique_ptr<kdb::TDataSource> DS1;

 private:
  ReportDb db_;
  bool showing_ = false;  // settings made while showing run the search once at the end
};

}  // namespace reports
