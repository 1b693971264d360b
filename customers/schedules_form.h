#pragma once
// The route visit schedule of one client `TScheduleRF` (its route stops:
// weekday boxes, visit day and comment edited in place), opened from the
// main window's "Forzar Visita Ruta"; and the clients-by-date form
// `TCliByDateF`, whose in-memory table of the days' clients starts empty
// every time it shows.
//
// The client numbers enter the route filter as parsed integers, never as
// typed text.

#include <memory>
#include <cstdint>
#include <string>

#include "app/main_window.h"
#include "engine/dataset/kdb_table.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace customers {

// The route filter of client `num`;`num2` ("clientnum = 12 and clientnum2 = 0").
std::string RouteClientFilter(std::int64_t num, int num2);

class TScheduleRF : public ui::Form {
 public:
  explicit TScheduleRF(app::TPosF& pos);
  ~TScheduleRF() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);

  // The client whose stops are shown; the second number "0" when empty.
  std::string ClientNum, ClientNum2;

  kdb::TKDBTable& TblRouteCL() { return *route_; }

  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};

 private:
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBTable> route_;
  std::unique_ptr<kdb::TDataSource> source_;
  std::vector<std::unique_ptr<ui::DBCheckBox>> boxes_;
};

// "Forzar Visita Ruta": the schedule of the client on the ticket, only when
// the client number and the ticket's client name are both given.
void ForzarVisitaRutaClick(app::TPosF& pos);

class TCliByDateF : public ui::Form {
 public:
  explicit TCliByDateF(app::TPosF& pos);
  ~TCliByDateF() override;

  void FormShow(ui::Component* Sender);
  // Fills the table with the days, clients and second numbers of the
  // history between the two dates (day numbers of the engine).
  void Fill(double fromDate, double toDate);

  kdb::TKDBTable& CliByDate() { return *mem_; }

 private:
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBTable> mem_;
};

// Registers both forms and wires "Forzar Visita Ruta" on every main window.
void RegisterScheduleForms();

}  // namespace customers
