#pragma once
// The time clock `TTimeAttF` and its employee editor `TTimeACliF`; the
// rules are app/time_clock.h's. An employee types the number (or swipes a
// badge), then the password; once it is accepted the punch buttons show.
// The manager number sees every punch and reaches the manager functions.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/time_clock.h"
#include "platform/ui/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"
#include "platform/ui/touch_keys.h"

namespace app {

// The database of the window's shared tables (the system row's), open.
kdb::TKDBDatabase& ShopDatabase(TPosF& pos);
// The engine's date number of the day of `t`.
double DayNumberOf(ui::DateTime t);

// The employee editor: the clock's manager, or a rank-5 operator signed in
// to the program, adds employees (the manager number only with rank 5),
// sets a password and removes an employee who left.
class TTimeACliF : public ui::Form {
 public:
  explicit TTimeACliF(TPosF& pos);
  ~TTimeACliF() override;
  void FormShow(ui::Component*);
  void BtnPassClick(ui::Component*);
  void BtnNewClick(ui::Component*);
  void BtnDeleteClick(ui::Component*);

  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Label Label1{this, "Label1", "Empleado"};
  ui::Edit EdNumber{this, "EdNumber"};
  ui::Label Label2{this, "Label2", "Nombre"};
  ui::Edit EdName{this, "EdName"};
  ui::Label Label3{this, "Label3", "Contrasena"};
  ui::Edit EdPass{this, "EdPass"};
  ui::Button BtnNew{this, "BtnNew", "Nuevo"};
  ui::Button BtnPass{this, "BtnPass", "Cambia contrasena"};
  ui::Button BtnDelete{this, "BtnDelete", "Borrar"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  TPosF& pos_;
  std::unique_ptr<kdb::TKDBTable> employee_;
  kdb::TDataSource ds_{nullptr};
};

class TTimeAttF : public ui::Form {
 public:
  explicit TTimeAttF(TPosF& pos);
  ~TTimeAttF() override;

  void FormShow(ui::Component*);
  void EdEmployeeEnter(ui::Component*);
  void EdEmployeeExit(ui::Component*);
  void EdPassEnter(ui::Component*);
  void EdPassExit(ui::Component*);
  void EdNameExit(ui::Component*);
  void EdPass2Exit(ui::Component*);
  void PunchClick(const std::string& inOut);
  void CancelClick(ui::Component*);
  void LimitClick(ui::Component*);
  void ApplyClick(ui::Component*);
  void CambiosClick(ui::Component*);
  void PurgeClick(ui::Component*);
  void ExportClick(ui::Component*);
  // "Reporte": the punches of the date range as "Control de Tiempo", by
  // employee with each one's total hours, on the report preview.
  void ReporteClick(ui::Component*);

  // Where "Rep.html" and "PayR.txt" go: "export" in the user's data
  // folder, never the program's folder.
  std::string ExportFolder;
  bool Manager() const { return manager_; }

  ui::MainMenu MainMenu1{this, "MainMenu1"};
  ui::MenuItem Menu1{&MainMenu1, "Menu1", "&Menu"};
  ui::MenuItem Entrada1{&Menu1, "Entrada1", "&Entrada", "F1"};
  ui::MenuItem Salida1{&Menu1, "Salida1", "&Salida", "F5"};
  ui::MenuItem Cancela1{&Menu1, "Cancela1", "Cancela", "F3"};
  ui::MenuItem Empleados1{&MainMenu1, "Empleados1", "Empleados"};
  ui::MenuItem Cambios1{&Empleados1, "Cambios1", "Cambios"};
  ui::MenuItem BorrarData1{&Empleados1, "BorrarData1", "Borrar data antigua"};
  ui::MenuItem ReporteM{&MainMenu1, "ReporteM", "Reporte"};
  ui::MenuItem LimitarFechas1{&ReporteM, "LimitarFechas1", "Limitar a Fechas"};
  ui::MenuItem Reporte1{&ReporteM, "Reporte1", "Reporte"};

  ui::Label LabClock{this, "LabClock"};
  ui::Timer Timer1{this, "Timer1", 1000, true};
  ui::MonthCalendar Calendar{this, "MonthCalendar1"};  // the month of today, read-only
  ui::Label Label1{this, "Label1", "Num Empleado"};
  ui::Edit EdEmployee{this, "EdEmployee"};
  ui::Label Label2{this, "Label2", "Contrasena"};
  ui::Edit EdPass{this, "EdPass"};
  ui::Label Label3{this, "Label3", "Nombre"};
  ui::Edit EdName{this, "EdName"};
  ui::Edit EdPass2{this, "EdPass2"};
  ui::Button BtnIn{this, "BtnIn", "&Entrada     F1"};
  ui::Button BtnOut{this, "BtnOut", "Salida      F5"};
  ui::Button BtnCancel{this, "BtnCancel", "&Cancela   F3"};
  ui::Panel PanelIn{this, "PanelIn"};
  ui::Panel PanelOut{this, "PanelOut"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Label LabDesde{this, "LabDesde", "Desde"};
  ui::DateTimePicker Desde{this, "Desde"};
  ui::Label LabHasta{this, "LabHasta", "Hasta"};
  ui::DateTimePicker Hasta{this, "Hasta"};
  ui::Button BtnApply{this, "BtnApply", "Aplica fechas"};
  ui::RadioGroup RGExport{this, "RGExport", ""};
  ui::Button BtnExport{this, "BtnExport", "Export"};
  ui::SpeedButton SBLimit{this, "SBLimit", "Limitar a Fechas"};
  ui::SpeedButton SBCambios{this, "SBCambios", "Cambios"};
  ui::SpeedButton SBPurge{this, "SBPurge", "Borrar data antigua"};
  ui::SpeedButton SBReporte{this, "SBReporte", "Reporte"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};
  ui::Panel PanelKeys{this, "PanelKeys"};
  // The on-screen keyboard: its keys type into the focused box.
  ui::TouchKeys Keys{&PanelKeys, "Key", {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"}, 4, 4, 34, 30, 2};
  ui::SpeedButton KeyEnter{&PanelKeys, "KeyEnter", "Enter"};

 private:
  void ShowPunches();
  void HideActions();
  // A rank-5 operator is signed in to the program.
  bool ProgramManager() const;
  // The manager's change of a row of the grid, written to Attend.
  void SaveCorrection();
  void PostPendingCorrection();
  const PunchRow* ShownRow();
  kdb::TKDBDatabase& Db();

  TPosF& pos_;
  std::unique_ptr<kdb::TKDBTable> employee_, attend_, report_;  // report_: the in-memory copy with hours
  kdb::TDataSource ds_{nullptr};
  std::string number_;      // the employee whose password was accepted
  std::string newvar;       // "1" while a new employee is entered
  int cntr1 = 0;            // password field left since the number was entered
  bool accepted_ = false;
  bool manager_ = false;
  bool badge_ = false;      // the password came from a badge
  bool badgeMove_ = false;  // the badge is moving the focus to the confirmation
  bool filling_ = false;    // the grid's copy is being filled
  std::vector<PunchRow> shown_;                 // the rows of the grid's copy
  std::map<kdb::TBookmark, std::size_t> rowOf_;  // copy's row -> shown_
  PunchRow deleting_;                           // the row the manager is deleting
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for work posted to later
};

void RegisterTimeClockForms();

}  // namespace app
