#pragma once
// The delivery truck's two small forms, opened from the route form:
//   - the truck scan `TRouteScanF`: each client number scanned into the
//     truck adds a row to `RouteDeliv` for the route; a second scan field
//     marks and unmarks rows ("" -> "Y" <-> "N"); "Complete" removes the
//     route's marked rows. With "In Truck" the marked clients' open tickets
//     are flagged as on the truck.
//   - the route reassignment `TRouteReaF`: moves one open ticket to another
//     route, or off its route, in `inv` and in `hist` (one transaction).
//
// Opened by class name: app::ShowForm("TRouteScanF", ..., {{"routev", "12"}})
// and app::ShowForm("TRouteReaF", ...).

#include <memory>
#include <string>

#include "app/main_window.h"
#include "engine/dataset/kdb_table.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace customers {

class TRouteScanF : public ui::Form {
 public:
  TRouteScanF(app::TPosF& pos, int route);
  ~TRouteScanF() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void Edit1KeyPress(ui::Component* Sender, char32_t& Key);
  void wwDBEdit2KeyPress(ui::Component* Sender, char32_t& Key);
  void SpeedButton1Click(ui::Component* Sender);  // "Complete"

  int routev = 0;  // the route scanned

  ui::Label Label1{this, "Label1", "Scan Client"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Label Label2{this, "Label2"};
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Label Label3{this, "Label3", "Scan to mark/Unmark"};
  ui::Edit wwDBEdit2{this, "wwDBEdit2"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Complete"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2"};
  ui::CheckBox CheckBox2{this, "CheckBox2", "In Truck"};
  // Kept for its place on the form: marking a bag changes nothing else
  // while it is checked.
  ui::CheckBox CheckBox1{this, "CheckBox1", "Delete Inv"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};

  kdb::TKDBTable& Rows() { return *deliv_; }

 private:
  void RunInTruck();
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBTable> deliv_, pat_;
  kdb::TDataSource source_;
};

class TRouteReaF : public ui::Form {
 public:
  explicit TRouteReaF(app::TPosF& pos);
  ~TRouteReaF() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void NumFacEExit(ui::Component* Sender);
  void Button1Click(ui::Component* Sender);  // "Guarda Cambio"

  ui::Label Label1{this, "Label1", "Num Fac"};
  ui::Edit NumFacE{this, "NumFacE"};
  ui::Label Label2{this, "Label2", "Ruta"};
  ui::ComboBox ComboBox1{this, "ComboBox1"};
  ui::Button Button1{this, "Button1", "Guarda Cambio"};
  ui::Edit DBEdit1{this, "DBEdit1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};

 private:
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBTable> inv_, hist_, route_;
  int ticket_ = 0;  // the open ticket found (0 none)
};

// The first entry of the reassignment's route list: off the route.
inline constexpr const char* kOffRoute = "     Remover de ruta";

}  // namespace customers
