#pragma once
// Pieces pressed per employee: the entry form `TPiecesByEmplF` (an
// employee code, the pieces and a difficulty grade per entry; each entry
// carries the time it is saved at, or the time typed for it and the
// entries after it) and the
// report form `TRepEmplPressF` (per day and per employee over a period,
// with the first four employees' daily pieces as lines of a chart). The
// rules are app/time_clock.h's.

#include <memory>
#include <string>

#include "app/main_window.h"
#include "engine/dataset/kdb_query.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_chart.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/touch_keys.h"

namespace app {

class TRepEmplPressF : public ui::Form {
 public:
  explicit TRepEmplPressF(TPosF& pos);
  ~TRepEmplPressF() override;
  void FormShow(ui::Component*);
  void CalculaGraficaClick(ui::Component*);
  // The printed lists of the period, shown in the preview: every entry
  // ("Reporte de piezas por empleado") and the pieces per employee and
  // day ("Piezas por Empleado").
  void SBListEntriesClick(ui::Component*);
  void SBListDaysClick(ui::Component*);
  // "Filtro" on the days' grid, "Filtros" on the entries' grid (the entry
  // chart follows the entries shown).
  void SBFiltroClick(ui::Component*);
  void SBFiltrosClick(ui::Component*);
  // Prints the employees' chart on the printer chosen.
  void SBPrintChartClick(ui::Component*);

  ui::Label Label1{this, "Label1", "Desde"};
  ui::DateTimePicker Desde{this, "Desde"};
  ui::Label Label2{this, "Label2", "Hasta"};
  ui::DateTimePicker Hasta{this, "Hasta"};
  ui::SpeedButton SBCalcula{this, "SBCalcula", "Calcula Grafica"};
  ui::DBGrid GridDays{this, "GridDays"};
  ui::SpeedButton SBFiltro{this, "SBFiltro", "Filtro"};
  ui::DBGrid GridTotals{this, "GridTotals"};
  ui::SpeedButton SBPie{this, "SBPie", "%"};
  ui::DBGrid GridEntries{this, "GridEntries"};
  ui::SpeedButton SBFiltros{this, "SBFiltros", "Filtros"};
  ui::Edit EdEmpl1{this, "EdEmpl1"}, EdEmpl2{this, "EdEmpl2"}, EdEmpl3{this, "EdEmpl3"}, EdEmpl4{this, "EdEmpl4"};
  // The first four employees' pieces per day, placed by date.
  ui::DBChart DBChart1{this, "DBChart1"};
  ui::ChartSeries Series1{&DBChart1, "Series1", ui::SeriesKind::Line};
  ui::ChartSeries Series2{&DBChart1, "Series2", ui::SeriesKind::Line};
  ui::ChartSeries Series3{&DBChart1, "Series3", ui::SeriesKind::Line};
  ui::ChartSeries Series4{&DBChart1, "Series4", ui::SeriesKind::Line};
  // Every entry shown in the entries' grid, by its date.
  ui::DBChart DBChart2{this, "DBChart2"};
  ui::ChartSeries SeriesEntries{&DBChart2, "SeriesEntries", ui::SeriesKind::Line};
  // Each employee's share of the period's pieces (hidden until asked).
  ui::DBChart DBChart3{this, "DBChart3"};
  ui::ChartSeries SeriesPie{&DBChart3, "SeriesPie", ui::SeriesKind::Pie};
  ui::SpeedButton SBPrintChart{this, "SBPrintChart", "Imprime Grafica"};
  ui::SpeedButton SBListEntries{this, "SBListEntries", "Lista de entradas"};
  ui::SpeedButton SBListDays{this, "SBListDays", "Lista por dia"};
  ui::SpeedButton SBShowButtons{this, "SBShowButtons", "..."};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};
  int Tot = 0;  // the period's pieces, the pie's whole

 private:
  void PrintList(const char* layout, const char* name, kdb::TDataSet& data);
  TPosF& pos_;
  std::unique_ptr<kdb::TKDBQuery> QDays, QTotals;
  std::unique_ptr<kdb::TKDBTable> TblEntries;
  kdb::TDataSource DSDays{nullptr}, DSTotals{nullptr}, DSEntries{nullptr};
};

class TPiecesByEmplF : public ui::Form {
 public:
  explicit TPiecesByEmplF(TPosF& pos);
  void FormShow(ui::Component*);
  void EdEmployeeEnter(ui::Component*);
  void EdEmployeeChange(ui::Component*);
  void EdTimeExit(ui::Component*);
  void GuardaClick(ui::Component*);
  void CancelaClick(ui::Component*);
  void ReportClick(ui::Component*);

  ui::DateTimePicker DateTimePicker1{this, "DateTimePicker1"};
  ui::Label Label1{this, "Label1", "Empleado"};
  ui::Edit EdEmployee{this, "EdEmployee"};
  ui::Label Label2{this, "Label2", "Piezas"};
  ui::Edit EdPieces{this, "EdPieces"};
  ui::Label Label3{this, "Label3", "Hora"};
  ui::Edit EdTime{this, "EdTime"};
  ui::RadioGroup RGGrade{this, "RGGrade", "Grado Dificultad"};
  ui::Button BtnGuarda{this, "BtnGuarda", "Guarda"};
  ui::Button BtnCancela{this, "BtnCancela", "Cancela"};
  ui::SpeedButton SBReport{this, "SBReport", "Reporte"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};
  // The numbers on the screen, typed into the field that has the focus.
  ui::Panel PanelKeys{this, "PanelKeys"};
  ui::TouchKeys Keypad{&PanelKeys, "Key", {"789", "456", "123", "0"}, 4, 4, 44, 40};

 private:
  TPosF& pos_;
  double timeHld = 0;  // a time typed for the entries from then on (0: each its own)
  double rowTime = 0;  // the time of the entry being made
};

void RegisterPiecesForms();

}  // namespace app
