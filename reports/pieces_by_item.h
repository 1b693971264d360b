#pragma once
// Quantities, pieces and money by price-menu item over a range of ticket
// dates or of promised dates: `TTotPcF` on the active tickets, `TTotPcHF`
// on the history; a pie chart of the pieces and two printed lists.

#include <map>
#include <memory>
#include <string>

#include "engine/dataset/kdb_query.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_chart.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "reports/report_db.h"

namespace reports {

class TTotPcF : public ui::Form {
 public:
  // `history`: the TTotPcHF twin, on Hist and histl.
  TTotPcF(ReportDb db, bool history, int operRank);
  ~TTotPcF() override;

  void FormShow(ui::Component*);
  // Runs the view again: by ticket date, or by promised date (tickets
  // dated from 15 days before the start, promised within the range).
  void RadioGroup1Click(ui::Component*);
  void SpeedButton3Click(ui::Component*);  // the history by ticket date
  void SpeedButton1Click(ui::Component*);  // print with money
  void SpeedButton2Click(ui::Component*);  // print without money

  ui::DateTimePicker wwDBDateTF{this, "wwDBDateTF"};
  ui::DateTimePicker wwDBDateTT{this, "wwDBDateTT"};
  ui::RadioGroup RadioGroup1{this, "RadioGroup1", "Rep X Fecha de :"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::DBGrid wwDBGrid2{this, "wwDBGrid2"};
  ui::DBChart DBChart1{this, "DBChart1"};
  ui::ChartSeries Series1{&DBChart1, "Series1", ui::SeriesKind::Pie};
  ui::DBChart DBChart2{this, "DBChart2"};
  ui::ChartSeries Series2{&DBChart2, "Series2", ui::SeriesKind::Pie};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Imprime con $"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Imprime sin $"};
  ui::SpeedButton SpeedButton3{this, "SpeedButton3"};
  ui::Label Label1{this, "Label1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};

  std::unique_ptr<kdb::TKDBQuery> Q1a, Q2a, Q1H;
  std::unique_ptr<kdb::TDataSource> DS1, DS2;

 private:
  std::unique_ptr<kdb::TKDBQuery> Query(const std::string& from);
  void LoadPriceNames();
  void Run(kdb::TKDBQuery& q, bool promised);
  void Print(bool withMoney);
  ReportDb db_;
  bool history_;
  int rank_;
  kdb::TKDBQuery* printed_ = nullptr;  // the view the lists print
  std::map<int, std::string> titles_;                   // PriceT: Num -> Title
  std::map<std::pair<int, int>, std::string> descriptions_;  // PriceL: (Num, MenuPosition) -> Description
};

}  // namespace reports
