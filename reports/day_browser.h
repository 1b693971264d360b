#pragma once
// The day browser `TDayVF`: the day table's rows of a period (one per
// business day) with footer totals of sales, total paid, net received and
// pieces; the landscape day report with the sums of every column (rank 4
// and up); the HTML export; and the menu of the twenty-one day reports.

#include <memory>
#include <string>

#include "app/system_seams.h"
#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_table.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"
#include "reports/report_db.h"

namespace reports {

class TDayVF : public ui::Form {
 public:
  TDayVF(ReportDb db, std::function<int()> operRank);
  ~TDayVF() override;

  void FormShow(ui::Component*);
  void FormClose(ui::Component*, ui::CloseAction&);
  void RadioGroup1Click(ui::Component*);
  void wwDBDateTFEnter(ui::Component*);
  void wwDBDateTTEnter(ui::Component*);
  void wwDBDateTFCloseUp(ui::Component*);
  void wwDBDateTTCloseUp(ui::Component*);
  void wwTable1FilterRecord(kdb::TDataSet& ds, bool& accept);
  void wwTable1CalcFields(kdb::TDataSet& ds);
  void SumDayClick(ui::Component*);
  void SpeedButton1Click(ui::Component*);
  void SpeedButton2Click(ui::Component*);
  void SpeedButton3Click(ui::Component*);
  void BitBtn1Click(ui::Component*);  // more specific: the filter dialog on the days

  std::string NOsum;  // "N" once a custom filter was confirmed: the footers stay empty
  // The machine's places and opener (the real one when not set).
  const app::SystemSeams* System = nullptr;

  ui::Label Label1{this, "Label1", "Desde"};
  ui::DateTimePicker wwDBDateTF{this, "wwDBDateTF"};
  ui::Label Label2{this, "Label2", "Hasta"};
  ui::DateTimePicker wwDBDateTT{this, "wwDBDateTT"};
  ui::RadioGroup RadioGroup1{this, "RadioGroup1"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::SpeedButton SumDay{this, "SumDay"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Mas Especifico"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "&Imprime"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Exportar Data"};
  ui::SpeedButton SpeedButton3{this, "SpeedButton3", "Graficas y Resumenes"};
  ui::Label Label3{this, "Label3", "Favor de usar el menu extremo izquierdo superior"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "Close"};
  ui::MainMenu MainMenu1{this, "MainMenu1"};
  ui::MenuItem ResumenesyGraficas1{&MainMenu1, "ResumenesyGraficas1", "Resumenes y Graficas"};
  ui::MenuItem PorDiadeSemanas1{&ResumenesyGraficas1, "PorDiadeSemanas1", "Por Dia de Semanas"};
  ui::MenuItem PorSemanas1{&ResumenesyGraficas1, "PorSemanas1", "Por Semanas"};
  ui::MenuItem PorMes1{&ResumenesyGraficas1, "PorMes1", "Por Mes"};

  std::unique_ptr<kdb::TKDBTable> wwTable1;
  std::unique_ptr<kdb::TKDBQuery> SumQ;
  std::unique_ptr<kdb::TDataSource> wwDataSource1;

 private:
  void OpenDayReport(const std::string& className);
  ReportDb db_;
  std::function<int()> operRank_;
  std::unique_ptr<app::RealSystem> ownSystem_;
  std::string lastNet_;  // the net under the date column, kept once sums stop
};

}  // namespace reports
