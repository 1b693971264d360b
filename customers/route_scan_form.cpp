/*
 * Runs two small windows for delivery routes. In the first, a number ended with Enter is checked
 * against the client table and appended to the route's rows; a second field flips the mark on such
 * a row, and marked rows can then be deleted or used to flag orders as in the truck. The second
 * window looks up an open ticket as the operator leaves its number field, then writes the new
 * route to both ticket tables in one transaction.
 */
#include "customers/route_scan_form.h"

#include "app/trim.h"
#include "customers/client_rules.h"

#include <algorithm>
#include <cstdlib>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "customers/customer_forms.h"
#include "customers/route_form.h"
#include "customers/route_rules.h"
#include "engine/dataset/kdb_query.h"
#include "platform/ui/dialogs.h"

namespace customers {

using app::Guarded;
using kdb::TKDBVariant;

namespace {

// A refused scan stays on show in red until the next scan begins; its first
// key starts an empty field, so a scanner's digits are never glued onto the
// refused number (which would refuse every scan after it).
void StartScanAfterRefusal(ui::Edit& field, char32_t key) {
  // Enter is let through even on a red field: it submits what stands there, and clearing first
  // would submit an empty field.
  if (key == '\r' || field.Color() != ui::clRed) return;
  field.Text = "";
  field.Color = ui::clWindow;
}

std::unique_ptr<kdb::TKDBQuery> Statement(kdb::TKDBTable& on, const std::vector<std::string>& sql) {
  auto q = std::make_unique<kdb::TKDBQuery>(nullptr);
  q->SetSessionName(on.SessionName());
  q->SetDatabaseName(on.DatabaseName());
  q->SetSQL(sql);
  return q;
}

}  // namespace

// ---------------------------------------------------------------- truck scan

TRouteScanF::TRouteScanF(app::TPosF& pos, int route) : ui::Form("TRouteScanF", "RouteScanF"), routev(route), pos_(pos) {
  Caption = "Lee Bolsa";
  SetBounds(150, 60, 520, 560);
  Label1.SetBounds(10, 10, 160, 20);
  Edit1.SetBounds(10, 32, 200, 30);
  Edit1.Font.Size = 14;
  Label2.SetBounds(220, 38, 290, 20);
  wwDBEdit1.SetBounds(420, 6, 90, 26);
  wwDBEdit1.ReadOnly = true;
  wwDBEdit1.Text = std::to_string(route);
  wwDBGrid1.SetBounds(10, 72, 300, 420);
  wwDBGrid1.Options = ui::dgTitles;
  wwDBGrid1.ReadOnly = true;
  wwDBGrid1.AddColumn("Checked", "Checked", 70);
  wwDBGrid1.AddColumn("ClientNum", "ClientNum", 120);
  Label3.SetBounds(320, 72, 190, 20);
  wwDBEdit2.SetBounds(320, 94, 190, 30);
  wwDBEdit2.Font.Size = 14;
  SpeedButton1.SetBounds(320, 140, 120, 40);
  SpeedButton2.SetBounds(490, 500, 20, 20);
  SpeedButton2.Flat = true;
  CheckBox2.SetBounds(320, 200, 120, 22);
  CheckBox1.SetBounds(320, 226, 120, 22);
  BitBtn1.SetBounds(400, 500, 80, 32);
  BitBtn1.ModalResult = ui::mrOk;
  BitBtn1.Cancel = true;
  deliv_ = SiblingTable(*pos_.wwTBLPat, "RouteDeliv");
  pat_ = SiblingTable(*pos_.wwTBLPat, "pat");
  source_.SetDataSet(deliv_.get());
  wwDBGrid1.SetDataSource(&source_);

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  Edit1.OnKeyPress = [this](ui::Component* s, char32_t& k) { Edit1KeyPress(s, k); };
  wwDBEdit2.OnKeyPress = [this](ui::Component* s, char32_t& k) { wwDBEdit2KeyPress(s, k); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SpeedButton2.OnClick = [this](ui::Component*) {
    CheckBox1.Visible = true;
    CheckBox2.Visible = true;
  };
  CheckBox2.OnClick = [this](ui::Component*) {
    if (!CheckBox2.Checked()) return;
    CheckBox1.Checked = false;
    RunInTruck();  // the clients already marked go on the truck at once
  };
  SetActiveControl(&Edit1);
}

TRouteScanF::~TRouteScanF() {
  // Members are destroyed in reverse order of declaration, so source_ goes before the grid that
  // points at it. Unhooking first keeps the grid from reaching a dead source.
  wwDBGrid1.SetDataSource(nullptr);
  source_.SetDataSet(nullptr);
}

void TRouteScanF::FormShow(ui::Component*) {
  CheckBox1.Visible = false;
  CheckBox2.Visible = false;
  CheckBox1.Checked = false;
  CheckBox2.Checked = false;
  Label2.Caption = "";
  // The route is a number handed in, never typed text, so the filter
  // holds nothing but the comparison.
  deliv_->SetFilter("route = " + std::to_string(routev));
  deliv_->SetFiltered(true);
  deliv_->Open();
  pat_->SetIndexFieldNames("Num");
  pat_->Open();
}

void TRouteScanF::FormClose(ui::Component*, ui::CloseAction&) {
  Guarded([&] { deliv_->Close(); });
  Guarded([&] { pat_->Close(); });
}

// Looks up and stores on Enter only. A '?' lifts the route filter and shows the rows of other
// routes until the form is shown again. Setting Key to 0 swallows the key so that it does not
// reach the field.
void TRouteScanF::Edit1KeyPress(ui::Component*, char32_t& Key) {
  Label1.Caption = "";
  StartScanAfterRefusal(Edit1, Key);
  if (Key == '?') {
    Key = 0;
    deliv_->SetFiltered(false);
    return;
  }
  if (Key != '\r') return;
  Key = 0;
  std::int64_t num = 0;  // a client number: ten digits with the area code
  // The tests run left to right, so Locate is reached only with a positive whole number. The
  // 64-bit type matters: 9999999999 is above 2147483647, the most a 32-bit integer holds. A match
  // leaves pat_ on the client's row, from which the name is read below.
  if (!WholeNumber(app::Trim(Edit1.Text()), num) || num <= 0 || !pat_->Locate("Num", TKDBVariant::Int64(num), 0)) {
    Edit1.Color = ui::clRed;
    Label2.Caption = "";
    return;
  }
  deliv_->Append();
  deliv_->FieldByName("ClientNum").SetAsLargeInt(num);
  deliv_->FieldByName("Route").SetAsInteger(routev);
  deliv_->Post();
  Edit1.Color = ui::clMoneyGreen;
  Edit1.Text = "";
  Label2.Caption = pat_->FieldByName("FirstName").AsString() + " " + pat_->FieldByName("LastNames").AsString();
  deliv_->Refresh();
}

// Failures end in a message here and go no further, because any mark behind this call is already
// posted and stays. The table must be open before its database is asked for.
void TRouteScanF::RunInTruck() {
  try {
    app::OpenIfClosed(*pos_.wwTBLPat);
    FlagInTruck(*pos_.wwTBLPat->Database(), routev);
  } catch (const std::exception& e) {
    ui::ShowMessage(std::string("No se pudo marcar las ordenes en el camion: ") + e.what());
  }
}

void TRouteScanF::wwDBEdit2KeyPress(ui::Component*, char32_t& Key) {
  StartScanAfterRefusal(wwDBEdit2, Key);
  if (Key != '\r') return;
  Key = 0;
  std::int64_t num = 0;
  // The route is part of the search because '?' may have lifted the filter, and the same client
  // can then have a row under another route.
  if (!WholeNumber(app::Trim(wwDBEdit2.Text()), num) ||
      !deliv_->Locate("ClientNum;Route", {TKDBVariant::Int64(num), TKDBVariant::Integer(routev)}, 0)) {
    wwDBEdit2.Color = ui::clRed;
    return;
  }
  deliv_->Edit();
  // Locate left the table on the row found, so its own old mark decides the new one: a row at "Y"
  // becomes "N" and is then passed over by the delete in SpeedButton1Click.
  deliv_->FieldByName("Checked").SetAsString(ToggledMark(deliv_->FieldByName("Checked").AsString()));
  deliv_->Post();
  wwDBEdit2.Text = "";
  wwDBEdit2.Color = ui::clMoneyGreen;
  deliv_->Refresh();
  // Once per scan, not at every key: the marked clients' finished tickets.
  if (CheckBox2.Checked()) RunInTruck();
}

// The delete names its route itself and does not lean on the grid's filter, so marked rows of
// other routes stay even while they are on show. Rows without "Y" stay too.
void TRouteScanF::SpeedButton1Click(ui::Component*) {
  auto q = Statement(*deliv_, {"delete from routedeliv", "where", "route = :rv", "and checked ='Y'"});
  q->ParamByName("rv").SetAsInteger(routev);
  q->ExecSQL();
  deliv_->Refresh();
}

// ---------------------------------------------------------------- reassignment

TRouteReaF::TRouteReaF(app::TPosF& pos) : ui::Form("TRouteReaF", "RouteReaF"), pos_(pos) {
  Caption = "Reasignar o Remover Factura de Ruta";
  SetBounds(250, 150, 420, 200);
  Label1.SetBounds(10, 14, 80, 20);
  NumFacE.SetBounds(100, 10, 120, 26);
  Label2.SetBounds(10, 54, 80, 20);
  ComboBox1.SetBounds(100, 50, 200, 26);
  DBEdit1.SetBounds(310, 50, 90, 26);
  DBEdit1.Enabled = false;
  Button1.SetBounds(100, 100, 150, 32);
  Button1.Visible = false;
  BitBtn1.SetBounds(310, 150, 90, 32);
  BitBtn1.ModalResult = ui::mrOk;
  BitBtn1.Cancel = true;
  inv_ = SiblingTable(*pos_.wwTBLPat, "inv");
  hist_ = SiblingTable(*pos_.wwTBLPat, "hist");
  route_ = SiblingTable(*pos_.wwTBLPat, "Route");
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  NumFacE.OnEnter = [this](ui::Component*) { ComboBox1.DroppedDown = false; };
  NumFacE.OnExit = [this](ui::Component* s) { NumFacEExit(s); };
  // Entering the list goes back to its first entry, off the route, so a route has to be picked
  // after the focus arrives; saving without picking one takes the ticket off its route.
  ComboBox1.OnEnter = [this](ui::Component*) { ComboBox1.ItemIndex = 0; };
  auto enterMovesOn = [this](ui::Component*, char32_t& k) {
    if (k == '\r') {
      k = 0;
      SelectNext();
    }
  };
  NumFacE.OnKeyPress = enterMovesOn;
  ComboBox1.OnKeyPress = enterMovesOn;
  Button1.OnClick = [this](ui::Component* s) { Button1Click(s); };
  SetActiveControl(&NumFacE);
}

TRouteReaF::~TRouteReaF() = default;

void TRouteReaF::FormShow(ui::Component*) {
  app::OpenIfClosed(*hist_);
  app::OpenIfClosed(*inv_);
  app::OpenIfClosed(*route_);
  std::vector<int> routes;
  for (route_->First(); !route_->Eof(); route_->Next()) routes.push_back(route_->FieldByName("Num").AsInteger());
  // Sorted as numbers, so 2 comes before 10; sorted as text, 10 would come first. kOffRoute must
  // stay at index 0, where Button1Click looks for it.
  std::sort(routes.begin(), routes.end());
  ComboBox1.Items.Clear();
  ComboBox1.Items.Add(kOffRoute);
  for (int r : routes) ComboBox1.Items.Add(std::to_string(r));
  ComboBox1.DroppedDown = true;
}

void TRouteReaF::FormClose(ui::Component*, ui::CloseAction&) {
  Guarded([&] { hist_->Close(); });
  Guarded([&] { inv_->Close(); });
}

// ticket_ and the save button change together: set when the number is found in inv_, cleared
// otherwise. A bad number pulls the focus back, except when it is going to the Close button, or
// the operator could not leave the form.
void TRouteReaF::NumFacEExit(ui::Component*) {
  int num = 0;
  if (NumFacE.Text().empty() || !ParseRouteNumber(NumFacE.Text(), num)) {
    Button1.Visible = false;
    ticket_ = 0;
    if (FocusTarget() != &BitBtn1) NumFacE.SetFocus();
    return;
  }
  inv_->Refresh();
  if (inv_->Locate("Num", TKDBVariant::Integer(num), 0)) {
    ticket_ = num;
    Button1.Visible = true;
    DBEdit1.Text = inv_->FieldByName("Route").AsString();
    ComboBox1.DroppedDown = true;
  } else {
    ticket_ = 0;
    Button1.Visible = false;
    if (FocusTarget() != &BitBtn1) NumFacE.SetFocus();
  }
}

void TRouteReaF::Button1Click(ui::Component*) {
  if (ticket_ == 0) return;
  std::string route;
  if (ComboBox1.ItemIndex() != 0 && ComboBox1.Text() != kOffRoute) {
    int r = 0;
    // A typed route must be a route number that fits the ticket's field.
    if (!ParseRouteNumber(ComboBox1.Text(), r) || std::to_string(r).size() > 4) {
      ui::ShowMessage("Ruta no valida: " + ComboBox1.Text());
      return;
    }
    route = std::to_string(r);
  }
  kdb::TKDBDatabase& db = *inv_->Database();
  // A transaction already open is joined, and its commit or rollback is left to whoever started
  // it.
  const bool own = !db.InTransaction();
  if (own) db.StartTransaction({"inv", "hist"});
  try {
    // A ticket missing from hist is tolerated, but one missing from inv throws, which also undoes
    // the hist change just posted when the transaction is our own.
    if (hist_->Locate("Num", TKDBVariant::Integer(ticket_), 0)) {
      hist_->Edit();
      hist_->FieldByName("Route").SetAsString(route);
      hist_->Post();
    }
    if (!inv_->Locate("Num", TKDBVariant::Integer(ticket_), 0)) throw std::runtime_error("Factura " + std::to_string(ticket_) + " ya no esta activa");
    inv_->Edit();
    inv_->FieldByName("Route").SetAsString(route);
    inv_->Post();
    if (own) db.Commit(true);
  } catch (...) {
    // Half-made edits are cancelled before the rollback, and under a guard, so that trouble here
    // does not replace the error rethrown below.
    Guarded([&] {
      if (hist_->State() != kdb::dsBrowse) hist_->Cancel();
      if (inv_->State() != kdb::dsBrowse) inv_->Cancel();
    });
    if (own) db.Rollback();
    throw;
  }
  hist_->Refresh();
  inv_->Refresh();
  Button1.Visible = false;
  ticket_ = 0;
  NumFacE.Text = "";
  NumFacE.SetFocus();
}

// ---------------------------------------------------------------- registration

void RegisterRouteForms() {
  app::FormRegistry& forms = app::Forms();
  forms.Register("TRouteF", [](const app::FormContext& c) { return std::make_unique<TRouteF>(*c.pos); });
  forms.Register("TRouteScanF", [](const app::FormContext& c) {
    auto it = c.args.find("routev");
    // Without a routev argument, or with one that does not start with a number, the route is 0.
    return std::make_unique<TRouteScanF>(*c.pos, it == c.args.end() ? 0 : std::atoi(it->second.c_str()));
  });
  forms.Register("TRouteReaF", [](const app::FormContext& c) { return std::make_unique<TRouteReaF>(*c.pos); });
}

}  // namespace customers
