#pragma once
// The route form `TRouteF`: a shop's delivery routes and their stops (one
// client per stop, with his address, phones, visit weekdays and place on
// the route); the route sheet of a day, with the stops' open tickets and
// their Code 39 codes; the day's route clients handed to the mail form
// ("Routeemail.eml"); the card batch, the truck scan and the route entry
// mode of the counter. And the small calendar `TChooseDateF` of the route
// e-mail, the record view of a route `TRouteRecF` and the look-up list
// `TRouteLookupF` the form picks routes and clients from.
//
// Opened by class name, app::ShowForm("TRouteF", ...); made, shown modally
// and released each time. It hands on by class name: "TSendInv1F" (list,
// route, from-date), "TCCnotPF" (its route box "wwDBEdit1"), "TRouteScanF"
// (args "routev"), "TRouteReaF".
//
// On the main window it reads and writes `RouteDef` (the counter's route
// entry mode) and sets the window's caption and colour when it closes.

#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "customers/route_rules.h"
#include "engine/dataset/kdb_query.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace customers {

// A list to pick one row from: a grid over the dataset handed in; OK (or
// Enter, or a double click) chooses the current row. `OnScroll` runs
// whenever the current row changes.
class TRouteLookupF : public ui::Form {
 public:
  TRouteLookupF(const std::string& caption, kdb::TDataSet& data,
                const std::vector<std::pair<std::string, std::string>>& columns);
  ~TRouteLookupF() override;
  std::function<void()> OnScroll;

  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Button OKBtn{this, "OKBtn", "OK"};
  ui::Button CancelBtn{this, "CancelBtn", "Cancela"};

 private:
  kdb::TDataSource source_;
};

// The record view of the routes: number, name, description and a navigator.
class TRouteRecF : public ui::Form {
 public:
  explicit TRouteRecF(kdb::TDataSource& routes);
  ~TRouteRecF() override;
  ui::Label Label1{this, "Label1", "Num"};
  ui::DBEdit EdNum{this, "EdNum"};
  ui::Label Label2{this, "Label2", "Name"};
  ui::DBEdit EdName{this, "EdName"};
  ui::Label Label3{this, "Label3", "Description"};
  ui::DBEdit EdDescription{this, "EdDescription"};
  ui::DBNavigator wwDBNavigator1{this, "wwDBNavigator1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};
};

// The calendar of the route e-mail: a click on a day closes it.
class TChooseDateF : public ui::Form {
 public:
  TChooseDateF();
  ui::DateTimePicker wwDBMonthCalendar1{this, "wwDBMonthCalendar1"};
};

class TRouteF : public ui::Form {
 public:
  explicit TRouteF(app::TPosF& pos);
  ~TRouteF() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void SpeedButton7Click(ui::Component* Sender);   // "Busca Ruta"
  void SpeedButton4Click(ui::Component* Sender);   // the route's record view
  void SpeedButton5Click(ui::Component* Sender);   // "Busca Cliente"
  void SpeedButton3Click(ui::Component* Sender);   // "Anadir Cli a Ruta"
  void SpeedButton6Click(ui::Component* Sender);   // "Remover Cliente de Ruta"
  void SpeedButton15Click(ui::Component* Sender);  // "Reasignar Parada"
  void BitBtn3Click(ui::Component* Sender);        // the route sheet
  void SpeedButton9Click(ui::Component* Sender);   // "EMail"
  void SpeedButton10Click(ui::Component* Sender);  // the card batch
  void SpeedButton11Click(ui::Component* Sender);  // "Lee Bolsa"
  void SpeedButton12Click(ui::Component* Sender);  // invoice reassignment
  void SpeedButton1Click(ui::Component* Sender);   // route entry mode
  void wwDBEdit2KeyPress(ui::Component* Sender, char32_t& Key);
  void wwDBEdit2Exit(ui::Component* Sender);
  void DBNavigator1Exit(ui::Component* Sender);
  void SpeedButton8Click(ui::Component* Sender);

  int DOWv = 1;  // the weekday the sheet or the e-mail last used, 1 Monday ... 7 Sunday
  // Where "Routeemail.eml" is written; the working folder when empty.
  std::string WorkFolder;
  // The sheet goes to this PDF file instead of the screen (tests; "" none).
  std::string SheetFile;

  // ---- controls ----
  ui::Label Label1{this, "Label1", "Ruta"};
  ui::Edit wwDBEdit2{this, "wwDBEdit2"};
  ui::Edit wwDBEdit3{this, "wwDBEdit3"};
  ui::Edit wwDBEditDesc{this, "wwDBEditDesc"};
  ui::SpeedButton SpeedButton7{this, "SpeedButton7", "Busca Ruta"};
  ui::SpeedButton SpeedButton4{this, "SpeedButton4", "Agregar\r\nModificar Ruta"};
  ui::SpeedButton SpeedButton5{this, "SpeedButton5", "Busca Cliente"};
  ui::SpeedButton SpeedButton14{this, "SpeedButton14", "Busca Cliente"};
  ui::CheckBox CheckBox2{this, "CheckBox2", "Solo con facturas activas en ruta"};
  ui::SpeedButton SpeedButton3{this, "SpeedButton3", "Anadir Cli a Ruta"};
  ui::SpeedButton SpeedButton6{this, "SpeedButton6", "Remover Cliente de Ruta"};
  ui::SpeedButton SpeedButton15{this, "SpeedButton15", "Reasignar Parada"};
  ui::DateTimePicker DateTimePicker1{this, "DateTimePicker1"};
  ui::CheckBox CheckBoxDW{this, "CheckBoxDW", "Solo con Dia de semana del cliente"};
  ui::BitBtn BitBtn3{this, "BitBtn3"};
  ui::SpeedButton SpeedButton9{this, "SpeedButton9", "EMail"};
  ui::SpeedButton SpeedButton10{this, "SpeedButton10", "Procesa\r\nTargeta\r\nCredito"};
  ui::SpeedButton SpeedButton11{this, "SpeedButton11", "Lee Bolsa"};
  ui::SpeedButton SpeedButton12{this, "SpeedButton12", "Reasignar o Remover\r\nFactura de Ruta"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Entre\r\nFactura\r\nen Ruta"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Repite Operador"};
  ui::ListBox ListBox1{this, "ListBox1"};  // the e-mail's ticket list
  ui::Label LabEdit{this, "LabEdit", "<<Editar Clients en Ruta"};
  ui::Label LabAdd{this, "LabAdd", "<<A\xc3\xb1" "adir Cliente a Ruta"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};  // the route's stops, in order
  ui::GroupBox wwDataInspector1{this, "wwDataInspector1", "Parada"};
  ui::GroupBox wwDataInspector2{this, "wwDataInspector2", "Cliente"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};
  ui::DBNavigator DBNavigator1{this, "DBNavigator1"};  // the stop navigator
  ui::SpeedButton SpeedButton8{this, "SpeedButton8"};  // the filter of the route-invoice query
  ui::DBCheckBox GridDayBox{this, "GridDayBox"};       // hidden: draws the grid's weekday cells as check boxes

  // The filter SpeedButton8 made; the route e-mail's invoice query runs with it.
  std::string InvoiceFilter;

  // The inspector's editors of the current stop, by field name.
  ui::DBEdit& StopEdit(const std::string& field);
  ui::DBCheckBox& StopDay(int weekday);  // 1 Monday ... 7 Sunday
  ui::DBDateTimePicker& StopTimePicker(int n);  // the picker of "Hora Envio1" (1) or "Hora Envio2" (2)

  // The current stop and client (tests read them).
  kdb::TKDBTable& Stops() { return *stops_; }
  kdb::TKDBTable& Client() { return *pat_; }

 private:
  kdb::TKDBDatabase& Database();
  bool RouteNumber(int& route);
  void ShowRoute();
  void ReloadStops();
  void FollowClient();
  void SaveEditedStop();
  DaySelection DaySelected(double day);
  void PrintSheet(int route, const DaySelection& day);

  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBTable> route_, stops_, allStops_, pat_, memory_;
  std::unique_ptr<kdb::TKDBQuery> stopList_;
  kdb::TDataSource routeSource_, stopSource_, stopListSource_, patSource_;
  std::vector<std::pair<std::string, ui::DBEdit*>> stopEdits_;
  std::vector<ui::DBCheckBox*> stopDays_;
  std::vector<ui::DBDateTimePicker*> stopTimes_;
  std::vector<std::pair<std::string, ui::Edit*>> clientEdits_;
  bool following_ = false;  // the stop list is being moved to follow the client
};

void RegisterRouteForms();

}  // namespace customers
