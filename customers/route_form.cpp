/*
 * Lets the operator choose a route, edit its stops, add clients to it and print or mail its work
 * for a day. The route number typed in wwDBEdit2 is the shared key: handlers parse it through
 * RouteNumber, and ShowRoute and ReloadStops bring the tables and the list to it. Stops are held
 * twice, in stops_ for editing and in stopList_ for the ordered list, so a change is posted first
 * and ReloadStops follows. FormShow opens the tables the handlers rely on, and FormClose settles a
 * stop still being edited and marks the main form with the route taken.
 */
#include "customers/route_form.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/shop_date.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/schema.h"
#include "app/shared.h"
#include "app/transaction.h"
#include "app/trim.h"
#include "customers/customer_forms.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filter_dialog.h"

namespace customers {

namespace fs = std::filesystem;
using app::Guarded;
using kdb::TKDBVariant;

namespace {


// The route sheet: a block per stop (its client, codes and notes) with the
// client's open tickets under it and their sums.
const char* const kSheetLayout = R"({"format": 1, "title": "Ruta",
  "page": {"width": 215.9, "height": 279.4, "margins": [6.35, 6.35, 6.35, 6.35]},
  "bands": [
   {"kind": "title", "name": "Head", "height": 12, "items": [
    {"kind": "text", "name": "TitleText", "x": 0, "y": 0, "w": 150, "h": 8, "font": {"size": 14, "bold": true}},
    {"kind": "text", "name": "DayName", "x": 150, "y": 0, "w": 53, "h": 8, "align": "right",
     "font": {"size": 14, "bold": true}}]},
   {"kind": "header", "name": "PageHead", "height": 7, "items": [
    {"kind": "text", "name": "RouteDesc", "x": 0, "y": 0, "w": 100, "h": 5},
    {"kind": "text", "name": "LabCred", "x": 150, "y": 0, "w": 40, "h": 5, "text": "Cred.Disp"}]},
   {"kind": "groupHeader", "name": "StopNum", "group": "Cnum", "height": 0, "items": []},
   {"kind": "groupHeader", "name": "Stop", "group": "Cnum2", "height": 40, "items": [
    {"kind": "line", "x": 0, "y": 0.5, "w": 203, "h": 0, "pen": 0.4},
    {"kind": "text", "x": 0, "y": 1, "w": 12, "h": 5, "text": "Deuda"},
    {"kind": "field", "field": "balance", "format": "#,##0.00", "x": 12, "y": 1, "w": 22, "h": 5},
    {"kind": "field", "field": "class", "x": 36, "y": 1, "w": 8, "h": 5},
    {"kind": "field", "field": "ClientName", "x": 46, "y": 1, "w": 80, "h": 5, "font": {"size": 11, "bold": true}},
    {"kind": "text", "x": 128, "y": 1, "w": 10, "h": 5, "text": "Ruta"},
    {"kind": "field", "field": "num", "x": 138, "y": 1, "w": 10, "h": 5},
    {"kind": "field", "field": "order", "x": 150, "y": 1, "w": 10, "h": 5},
    {"kind": "calc", "event": "CreditText", "x": 163, "y": 1, "w": 40, "h": 5, "align": "right"},
    {"kind": "barcode", "name": "ClientCode", "field": "Cnum", "x": 0, "y": 7, "w": 50, "h": 12,
     "symbology": "code39", "showText": true},
    {"kind": "field", "field": "Cnum2", "x": 52, "y": 7, "w": 10, "h": 5},
    {"kind": "field", "field": "telephone1", "x": 64, "y": 7, "w": 35, "h": 5},
    {"kind": "field", "field": "Addr1", "x": 100, "y": 7, "w": 60, "h": 5},
    {"kind": "field", "field": "Addr2", "x": 100, "y": 12, "w": 60, "h": 5},
    {"kind": "text", "x": 162, "y": 7, "w": 18, "h": 5, "text": "Ultimo pg"},
    {"kind": "field", "field": "lastTrans", "format": ")" KALVO_SHOP_DATE_FORMAT R"(", "x": 180, "y": 7, "w": 23, "h": 5},
    {"kind": "calc", "name": "Note", "event": "NoteText", "onPrint": "NoteSize", "x": 64, "y": 13, "w": 96, "h": 6},
    {"kind": "calc", "event": "VisitDays", "x": 0, "y": 21, "w": 60, "h": 5},
    {"kind": "calc", "event": "VisitText", "x": 64, "y": 21, "w": 60, "h": 5, "font": {"bold": true}},
    {"kind": "text", "x": 0, "y": 28, "w": 22, "h": 5, "text": "Conv", "font": {"bold": true}},
    {"kind": "text", "x": 24, "y": 28, "w": 18, "h": 5, "text": "Pagado", "font": {"bold": true}},
    {"kind": "text", "x": 44, "y": 28, "w": 10, "h": 5, "text": "Pza", "font": {"bold": true}},
    {"kind": "text", "x": 56, "y": 28, "w": 40, "h": 5, "text": "num", "font": {"bold": true}},
    {"kind": "text", "x": 100, "y": 28, "w": 22, "h": 5, "text": "Total", "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 124, "y": 28, "w": 22, "h": 5, "text": "Balance", "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 150, "y": 28, "w": 14, "h": 5, "text": "Truck", "font": {"bold": true}},
    {"kind": "text", "x": 168, "y": 28, "w": 20, "h": 5, "text": "Delivered", "font": {"bold": true}}]},
   {"kind": "detail", "name": "Ticket", "onPrint": "TicketBand", "height": 13, "items": [
    {"kind": "calc", "event": "ConvText", "x": 0, "y": 1, "w": 22, "h": 5},
    {"kind": "field", "field": "deposit", "format": "#,##0.00", "x": 24, "y": 1, "w": 18, "h": 5},
    {"kind": "field", "field": "toti", "x": 44, "y": 1, "w": 10, "h": 5},
    {"kind": "barcode", "name": "TicketCode", "field": "InvNum", "x": 56, "y": 0, "w": 40, "h": 12,
     "symbology": "code39", "showText": true},
    {"kind": "field", "field": "TotalT", "format": "#,##0.00", "x": 100, "y": 1, "w": 22, "h": 5, "align": "right"},
    {"kind": "field", "field": "Owed", "format": "#,##0.00", "x": 124, "y": 1, "w": 22, "h": 5, "align": "right"},
    {"kind": "shape", "x": 152, "y": 1, "w": 5, "h": 5},
    {"kind": "shape", "x": 172, "y": 1, "w": 5, "h": 5},
    {"kind": "calc", "event": "RouteMark", "x": 190, "y": 1, "w": 8, "h": 5}]},
   {"kind": "groupFooter", "name": "StopSums", "group": "Cnum2", "height": 7, "items": [
    {"kind": "calc", "event": "SumDeposit", "x": 14, "y": 0, "w": 28, "h": 5},
    {"kind": "calc", "event": "SumPieces", "x": 44, "y": 0, "w": 10, "h": 5},
    {"kind": "calc", "event": "SumTotal", "x": 96, "y": 0, "w": 26, "h": 5, "align": "right"},
    {"kind": "calc", "event": "SumOwed", "x": 120, "y": 0, "w": 26, "h": 5, "align": "right"}]},
   {"kind": "groupFooter", "name": "StopNumEnd", "group": "Cnum", "height": 0, "items": []},
   {"kind": "footer", "name": "PageFoot", "height": 6, "items": [
    {"kind": "text", "name": "PrintedAt", "x": 0, "y": 0, "w": 100, "h": 5},
    {"kind": "sysvar", "name": "PageOf", "var": "PageNoDesc", "format": "Pagina %d de %d", "x": 150, "y": 0, "w": 53,
     "h": 5, "align": "right"}]}]})";

// A null counts as zero. SQL's sum over no rows is null, so the sums of a client without tickets
// come out as 0 through here.
double FieldNumber(kdb::TDataSet& d, const char* name) {
  const kdb::TField& f = d.FieldByName(name);
  return f.IsNull() ? 0.0 : f.AsFloat();
}

}  // namespace

// ---------------------------------------------------------------- look-up

TRouteLookupF::TRouteLookupF(const std::string& caption, kdb::TDataSet& data,
                             const std::vector<std::pair<std::string, std::string>>& columns)
    : ui::Form("TRouteLookupF", "RouteLookupF") {
  // The rows stay the caller's: the data set is only pointed at, so it must outlive the form. The
  // callers here declare the query before the form, which destroys the form first, and read the
  // chosen row from the query's position once ShowModal returns.
  Caption = caption;
  SetBounds(200, 100, 520, 420);
  wwDBGrid1.SetBounds(8, 8, 504, 340);
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGrid1.ReadOnly = true;
  for (const auto& [field, title] : columns) wwDBGrid1.AddColumn(field, title, 110);
  OKBtn.SetBounds(300, 360, 100, 30);
  OKBtn.ModalResult = ui::mrOk;
  OKBtn.Default = true;
  CancelBtn.SetBounds(410, 360, 100, 30);
  CancelBtn.ModalResult = ui::mrCancel;
  CancelBtn.Cancel = true;
  source_.SetDataSet(&data);
  // A null field means that the record changed and not a single value, so OnScroll runs as the
  // operator moves through the rows. It stays empty unless the caller sets it, as
  // SpeedButton5Click does.
  source_.OnDataChange = [this](kdb::TDataSource&, kdb::TField* field) {
    if (!field && OnScroll) OnScroll();
  };
  wwDBGrid1.SetDataSource(&source_);
  // A double click chooses the row, the same as OK.
  wwDBGrid1.OnDblClick = [this](ui::Component*) { ModalResult = ui::mrOk; };
  SetActiveControl(&wwDBGrid1);
}

// Grid and source let go before the members are destroyed, so the caller's data set, which lives
// on, keeps no link to a source that is gone.
TRouteLookupF::~TRouteLookupF() {
  wwDBGrid1.SetDataSource(nullptr);
  source_.SetDataSet(nullptr);
}

// Edits the route table directly through the caller's data source. Closing the form posts nothing;
// SpeedButton4Click posts a pending change afterwards.
TRouteRecF::TRouteRecF(kdb::TDataSource& routes) : ui::Form("TRouteRecF", "RouteRecF") {
  Caption = "Ruta";
  SetBounds(250, 150, 360, 200);
  int y = 10;
  // Each pass moves y down by 32, so the editors sit at 10, 42 and 74 and y ends at 106, which
  // puts the navigator and the button at 110.
  for (auto [label, edit, field] : {std::tuple{&Label1, &EdNum, "Num"}, std::tuple{&Label2, &EdName, "Name"},
                                    std::tuple{&Label3, &EdDescription, "Description"}}) {
    label->SetBounds(10, y + 3, 90, 20);
    edit->SetBounds(100, y, 200, 24);
    edit->SetDataSource(&routes);
    edit->SetDataField(field);
    y += 32;
  }
  wwDBNavigator1.SetBounds(10, y + 4, 250, 28);
  wwDBNavigator1.SetDataSource(&routes);
  BitBtn1.SetBounds(270, y + 4, 80, 28);
  BitBtn1.ModalResult = ui::mrOk;
  // Esc presses this button too, so it closes the form like a click, and SpeedButton4Click still
  // posts what was typed. Esc is no undo here.
  BitBtn1.Cancel = true;
}

TRouteRecF::~TRouteRecF() {
  for (ui::DBEdit* e : {&EdNum, &EdName, &EdDescription}) e->SetDataSource(nullptr);
  wwDBNavigator1.SetDataSource(nullptr);
}

TChooseDateF::TChooseDateF() : ui::Form("TChooseDateF", "ChooseDateF") {
  Caption = "Escoja el dia";
  SetBounds(300, 200, 320, 80);
  wwDBMonthCalendar1.SetBounds(10, 10, 300, 40);
  wwDBMonthCalendar1.Font.Size = 14;
  // A click on a day chooses it, the day already shown included.
  wwDBMonthCalendar1.OnChange = [this](ui::Component*) { ModalResult = ui::mrOk; };
  wwDBMonthCalendar1.OnClick = [this](ui::Component*) { ModalResult = ui::mrOk; };
}

// ---------------------------------------------------------------- the form

TRouteF::TRouteF(app::TPosF& pos) : ui::Form("TRouteF", "RouteF"), pos_(pos) {
  Caption = "Rutas";
  SetBounds(10, 10, 1000, 690);
  Label1.SetBounds(10, 12, 40, 20);
  wwDBEdit2.SetBounds(50, 8, 70, 26);
  wwDBEdit2.Font.Size = 12;
  wwDBEdit3.SetBounds(125, 8, 130, 26);
  wwDBEditDesc.SetBounds(260, 8, 90, 26);
  // Name and description are for show only; ShowRoute fills them from the route it finds.
  wwDBEdit3.Enabled = false;
  wwDBEditDesc.Enabled = false;
  SpeedButton7.SetBounds(355, 4, 90, 34);
  SpeedButton4.SetBounds(450, 4, 110, 34);
  SpeedButton5.SetBounds(10, 44, 110, 34);
  SpeedButton14.Visible = false;  // a second opener of the same look-up
  CheckBox2.SetBounds(125, 50, 240, 22);
  SpeedButton3.SetBounds(370, 44, 150, 34);
  SpeedButton6.SetBounds(525, 44, 150, 34);
  SpeedButton15.SetBounds(680, 44, 120, 34);
  DateTimePicker1.SetBounds(802, 8, 110, 26);
  CheckBoxDW.SetBounds(564, 10, 236, 22);
  BitBtn3.SetBounds(914, 4, 80, 34);  // wide enough for "Imprime"
  BitBtn3.Caption = "Imprime";
  // The two hidden labels just hold the captions that SpeedButton5Click gives SpeedButton3,
  // depending on whether the client already has a stop on the route.
  LabEdit.Visible = false;
  LabAdd.Visible = false;
  wwDBGrid1.SetBounds(10, 86, 560, 420);
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGrid1.ReadOnly = true;
  for (auto [field, title, width] : std::initializer_list<std::tuple<const char*, const char*, int>>{
           {"Order", "Prd", 40}, {"ClientName", "Nombre", 160}, {"ClientNum", "NumCli", 80}, {"ClientNum2", "N2", 30},
           {"Num", "Ruta", 40}, {"Monday", "L", 24}, {"Tuesday", "M", 24}, {"Wednesday", "M", 24},
           {"Thursday", "J", 24}, {"Friday", "V", 24}, {"Saturday", "S", 24}, {"Sunday", "D", 24}})
    wwDBGrid1.AddColumn(field, title, width);
  GridDayBox.Visible = false;
  GridDayBox.ValueChecked = "T";
  GridDayBox.ValueUnchecked = "F";
  // Ties the weekday columns to the "T"/"F" check box. ColumnByName looks up what the loop above
  // added, so this has to come after it, and the field names there must agree with kStopWeekdays.
  for (const char* day : kStopWeekdays) wwDBGrid1.ColumnByName(day)->Editor = &GridDayBox;

  // The stop inspector: one editor per field, a check box per weekday.
  wwDataInspector1.SetBounds(580, 86, 410, 420);
  const std::pair<const char*, const char*> stopFields[] = {
      {"Num", "Num"},          {"Order", "Orden"},       {"ClientNum", "Num Cli"},     {"ClientNum2", "Num2 Cli"},
      {"ClientName", "NombreCli"}, {"Comments", "Comentarios"}, {"Address1", "Dir1"}, {"Address2", "Dir2"},
      {"City", "Ciudad"},      {"Zip", "Zip"},           {"Telephone1", "Telefono1"}, {"Telephone2", "Telefono2"},
      {"DeliveryTime1", "Hora Envio1"}, {"DeliveryTime2", "Hora Envio2"}, {"VisitDay", "VisitDay"}, {"Flag1", "Flag1"}};
  // Rows are 22 apart from 18 on, so the sixteenth and last field starts at 348 and ends at 368,
  // inside the inspector's height of 420.
  int y = 18;
  for (auto [field, caption] : stopFields) {
    auto& l = wwDataInspector1.Add<ui::Label>(std::string("LabS") + field, caption);
    l.SetBounds(6, y + 2, 90, 18);
    const bool time = std::string_view(field).starts_with("DeliveryTime");
    ui::DBEdit* edit = nullptr;
    if (time) {
      // The delivery times: typed to the picture, or picked.
      auto& m = wwDataInspector1.Add<ui::DBMaskEdit>(std::string("EdS") + field);
      m.Picture = "#[#]:#[#] {AM,PM}";
      m.SetBounds(100, y, 120, 20);
      auto& picker = wwDataInspector1.Add<ui::DBDateTimePicker>(std::string("DtS") + field);
      picker.Kind = ui::DateTimeKind::Time;
      picker.SetBounds(224, y, 76, 20);
      picker.SetDataSource(&stopSource_);
      picker.SetDataField(field);
      // Kept in field order, since StopTimePicker counts from 1: DeliveryTime1 is 1 and
      // DeliveryTime2 is 2.
      stopTimes_.push_back(&picker);
      edit = &m;
    } else {
      edit = &wwDataInspector1.Add<ui::DBEdit>(std::string("EdS") + field);
      edit->SetBounds(100, y, 200, 20);
    }
    auto& e = *edit;
    e.SetDataSource(&stopSource_);
    e.SetDataField(field);
    // StopEdit finds an editor by this field name, but SpeedButton7Click takes the second entry,
    // "Order", by position. Reordering stopFields would send the focus to another editor.
    stopEdits_.push_back({field, &e});
    y += 22;
  }
  static const char* dayCaptions[] = {"Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado", "Domingo"};
  // Captions and kStopWeekdays are paired by index, so both must run in the same order, from Lunes
  // on. The boxes land in stopDays_ in that order too, and StopDay counts by it.
  for (int d = 0; d < 7; ++d) {
    auto& c = wwDataInspector1.Add<ui::DBCheckBox>(std::string("CbS") + kStopWeekdays[std::size_t(d)], dayCaptions[d]);
    c.SetBounds(306, 18 + d * 22, 100, 20);
    c.ValueChecked = "T";
    c.ValueUnchecked = "F";
    c.SetDataSource(&stopSource_);
    c.SetDataField(kStopWeekdays[std::size_t(d)]);
    stopDays_.push_back(&c);
  }
  // The client inspector.
  wwDataInspector2.SetBounds(10, 512, 560, 130);
  const std::pair<const char*, const char*> clientFields[] = {
      {"Num", "Num"},           {"Num2", "Num2"},         {"LastNames", "Apellidos"}, {"FirstName", "Nombre"},
      {"Telephone", "Telefono"}, {"Telephone2", "Telefono"}, {"Addr1", "Direcc1"},   {"Addr2", "Dirrec2"},
      {"Id1", "Id1"},           {"Id2", "Id2"},           {"Rute", "Ruta"}};
  int i = 0;
  for (auto [field, caption] : clientFields) {
    // Three columns 185 wide, filled row by row: i = 4 is column 1 of row 1, so x = 191 and yy =
    // 44. The eleven fields take four rows, the last at yy = 96.
    const int x = 6 + (i % 3) * 185, yy = 18 + (i / 3) * 26;
    auto& l = wwDataInspector2.Add<ui::Label>(std::string("LabC") + field + std::to_string(i), caption);
    l.SetBounds(x, yy + 2, 60, 18);
    auto& e = wwDataInspector2.Add<ui::Edit>(std::string("EdC") + field + std::to_string(i));
    e.SetBounds(x + 62, yy, 115, 20);
    // These are plain editors without a data source; the patSource_ handler copies the text in.
    // Anything typed would reach no field, hence read-only.
    e.ReadOnly = true;
    clientEdits_.push_back({field, &e});
    ++i;
  }
  SpeedButton9.SetBounds(580, 512, 100, 40);
  SpeedButton10.SetBounds(685, 512, 100, 60);
  SpeedButton11.SetBounds(790, 512, 100, 40);
  SpeedButton12.SetBounds(580, 580, 150, 50);
  SpeedButton1.SetBounds(735, 580, 100, 60);
  CheckBox1.SetBounds(845, 580, 140, 22);
  CheckBox1.Enabled = false;  // it shows the system's setting
  ListBox1.SetBounds(895, 512, 95, 60);
  BitBtn1.SetBounds(880, 650, 110, 32);
  BitBtn1.ModalResult = ui::mrOk;
  BitBtn1.Cancel = true;
  DBNavigator1.SetBounds(10, 650, 300, 30);
  DBNavigator1.SetDataSource(&stopSource_);
  SpeedButton8.SetBounds(972, 44, 22, 22);
  SpeedButton8.Flat = true;

  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  route_ = SiblingTable(pat, "Route");
  stops_ = SiblingTable(pat, "RouteCl");
  // SetRange works on the current index, so Num has to be the index for ReloadStops to limit
  // stops_ to one route.
  stops_->SetIndexFieldNames("Num");
  // RouteCl is opened a second time because stops_ is kept to one route's range and may be in the
  // middle of an edit. allStops_ has no range and is only read, which lets SpeedButton5Click check
  // for a client's stop without disturbing stops_.
  allStops_ = SiblingTable(pat, "RouteCl");
  allStops_->SetIndexFieldNames("ClientNum;ClientNum2");
  pat_ = SiblingTable(pat, "pat");
  memory_ = SiblingTable(pat, "RouteClO");
  // This table is in the "Memory" database, not beside the others, and is there to be handed to
  // RenumberStops.
  memory_->SetDatabaseName("Memory");
  stopList_ = std::make_unique<kdb::TKDBQuery>(nullptr);
  stopList_->SetSessionName(pos_.wwTBLPat->SessionName());
  stopList_->SetDatabaseName(pat.DatabaseName());
  // A query and not a table, so that the list runs by Order whatever index stops_ needs for its
  // range. ReloadStops sets the parameter before each Open.
  stopList_->SetSQL({"select * from RouteCl where Num = :routen order by Order"});
  routeSource_.SetDataSet(route_.get());
  stopSource_.SetDataSet(stops_.get());
  stopListSource_.SetDataSet(stopList_.get());
  patSource_.SetDataSet(pat_.get());
  wwDBGrid1.SetDataSource(&stopListSource_);
  // The inspector follows the stop chosen in the list.
  stopListSource_.OnDataChange = [this](kdb::TDataSource&, kdb::TField* field) {
    // Passes over changes of a single field, the client search (following_ is set then) and a
    // closed or empty list, which has no row to follow.
    if (field || following_ || !stopList_->Active() || stopList_->IsEmpty()) return;
    Guarded([&] {
      // A half-edited stop is dropped when the list moves to another row, so code that means to
      // keep it calls SaveEditedStop first.
      if (stops_->State() != kdb::dsBrowse) stops_->Cancel();
      stops_->Locate("ClientNum;ClientNum2;Num",
                     {TKDBVariant::Int64(stopList_->FieldByName("ClientNum").AsLargeInt()),
                      TKDBVariant::Integer(stopList_->FieldByName("ClientNum2").AsInteger()),
                      TKDBVariant::Integer(stopList_->FieldByName("Num").AsInteger())},
                     0);
    });
  };
  patSource_.OnDataChange = [this](kdb::TDataSource&, kdb::TField*) {
    // Each field is read under its own Guarded and the text starts empty, so a field that can't be
    // read leaves its editor blank while the rest still fill. With no client the whole inspector
    // is blanked.
    for (auto& [field, edit] : clientEdits_) {
      std::string v;
      Guarded([&] {
        if (pat_->Active() && !pat_->IsEmpty()) v = pat_->FieldByName(field).AsString();
      });
      edit->Text = v;
    }
  };

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  SpeedButton7.OnClick = [this](ui::Component* s) { SpeedButton7Click(s); };
  SpeedButton4.OnClick = [this](ui::Component* s) { SpeedButton4Click(s); };
  SpeedButton5.OnClick = [this](ui::Component* s) { SpeedButton5Click(s); };
  SpeedButton14.OnClick = [this](ui::Component* s) { SpeedButton5Click(s); };
  SpeedButton3.OnClick = [this](ui::Component* s) { SpeedButton3Click(s); };
  SpeedButton6.OnClick = [this](ui::Component* s) { SpeedButton6Click(s); };
  SpeedButton15.OnClick = [this](ui::Component* s) { SpeedButton15Click(s); };
  BitBtn3.OnClick = [this](ui::Component* s) { BitBtn3Click(s); };
  SpeedButton9.OnClick = [this](ui::Component* s) { SpeedButton9Click(s); };
  SpeedButton10.OnClick = [this](ui::Component* s) { SpeedButton10Click(s); };
  SpeedButton11.OnClick = [this](ui::Component* s) { SpeedButton11Click(s); };
  SpeedButton12.OnClick = [this](ui::Component* s) { SpeedButton12Click(s); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  wwDBEdit2.OnKeyPress = [this](ui::Component* s, char32_t& k) { wwDBEdit2KeyPress(s, k); };
  wwDBEdit2.OnExit = [this](ui::Component* s) { wwDBEdit2Exit(s); };
  DBNavigator1.OnExit = [this](ui::Component* s) { DBNavigator1Exit(s); };
  SpeedButton8.OnClick = [this](ui::Component* s) { SpeedButton8Click(s); };
  // Typing a route number ends adding clients until the form closes.
  wwDBEdit2.OnEnter = [this](ui::Component*) { SpeedButton3.Enabled = false; };
}

// The controls let go of the sources first, then the handlers are cleared, and only then do the
// sources drop their data sets. A change signalled by that last step finds no handler that would
// reach into the tables or editors.
TRouteF::~TRouteF() {
  wwDBGrid1.SetDataSource(nullptr);
  for (auto& [f, e] : stopEdits_) e->SetDataSource(nullptr);
  for (ui::DBCheckBox* c : stopDays_) c->SetDataSource(nullptr);
  for (ui::DBDateTimePicker* p : stopTimes_) p->SetDataSource(nullptr);
  DBNavigator1.SetDataSource(nullptr);
  stopListSource_.OnDataChange = nullptr;
  patSource_.OnDataChange = nullptr;
  for (kdb::TDataSource* s : {&routeSource_, &stopSource_, &stopListSource_, &patSource_}) s->SetDataSet(nullptr);
}

// Opens the main form's client table first, because the connection is taken from that table and
// then dereferenced.
kdb::TKDBDatabase& TRouteF::Database() {
  app::OpenIfClosed(*pos_.wwTBLPat);
  return *pos_.wwTBLPat->Database();
}

// The field must be one of the names in stopFields; any other throws, so callers never get a null
// editor to check for.
ui::DBEdit& TRouteF::StopEdit(const std::string& field) {
  for (auto& [f, e] : stopEdits_)
    if (f == field) return *e;
  throw std::out_of_range("no stop editor " + field);
}

// Weekdays count from 1, the same way as DOWv. A 0 wraps to a huge index, so at() throws for it
// just as it does for 8.
ui::DBCheckBox& TRouteF::StopDay(int weekday) { return *stopDays_.at(std::size_t(weekday - 1)); }

ui::DBDateTimePicker& TRouteF::StopTimePicker(int n) { return *stopTimes_.at(std::size_t(n - 1)); }

// Leaving the stop navigator looks the route up again; what goes wrong
// there leaves the form as it was.
void TRouteF::DBNavigator1Exit(ui::Component* Sender) {
  Guarded([&] { SpeedButton7Click(Sender); });
}

// The filter over the route-invoice query of the sheet's day; the route
// e-mail runs the query with it. The dialog quotes what is typed, so it
// can only be compared with a field.
void TRouteF::SpeedButton8Click(ui::Component*) {
  int route = 0;
  RouteNumber(route);
  auto q = OpenRouteInvoiceQuery(Database(), route, DaySelected(DayNumberOf(DateTimePicker1.DateTime())),
                                 app::TodayNumber());
  // If the dialog returns nothing, the former filter stays in force for SpeedButton9Click.
  if (auto filter = ui::AskFilter(*q, "patname", InvoiceFilter)) InvoiceFilter = *filter;
}

bool TRouteF::RouteNumber(int& route) { return ParseRouteNumber(wwDBEdit2.Text(), route); }

void TRouteF::FormShow(ui::Component*) {
  // Cut to midnight, so the picker starts on a plain day without a time.
  DateTimePicker1.DateTime = ui::DateTime(std::chrono::floor<std::chrono::days>(ui::App().clock().Now()));
  CheckBoxDW.Checked = true;
  // Opening this form ends the route set by SpeedButton1Click. RouteDef is cleared so that closing
  // without taking a route again gives the main form its plain caption and colour.
  if (!pos_.RouteDef.empty()) ui::ShowMessage("Termina Rutina de Ruta");
  pos_.RouteDef.clear();
  Database();
  route_->Open();
  stops_->Open();
  allStops_->Open();
  pat_->Open();
  std::string repeat;
  // The setting isn't needed for the form to work: if it can't be read, repeat stays empty,
  // CheckBox1 is left unticked and the opening goes on.
  Guarded([&] {
    app::OpenIfClosed(*pos_.wwTblSys);
    pos_.wwTblSys->First();
    repeat = pos_.wwTblSys->FieldByName("RepeateOperator").AsString();
  });
  CheckBox1.Checked = repeat == "R";
  // A stop left on route 0 (the route of no route) goes first.
  Guarded([&] {
    auto routes = std::make_unique<kdb::TKDBQuery>(nullptr);
    routes->SetSessionName(route_->SessionName());
    routes->SetDatabaseName(route_->DatabaseName());
    routes->SetSQL({"select min(Num) as Low from Route"});
    routes->Open();
    // min is null when there are no routes at all, so that case is ruled out before the number is
    // compared with 0.
    if (!routes->FieldByName("Low").IsNull() && routes->FieldByName("Low").AsInteger() == 0) {
      stops_->SetRange({TKDBVariant::Integer(0)}, {TKDBVariant::Integer(0)});
      stops_->First();
      if (!stops_->IsEmpty()) stops_->Delete();
    }
  });
  // The look-up comes last because a choice in it runs ShowRoute, which needs route_, stops_ and
  // allStops_ open.
  SpeedButton7Click(this);
}

void TRouteF::FormClose(ui::Component*, ui::CloseAction&) {
  Guarded([&] {
    if (stops_->Active() && stops_->State() != kdb::dsBrowse) {
      // An edited stop with a client number above 1 is kept. A row still being inserted, such as
      // the blank one FollowClient appends, is dropped, and so is an edit whose number is 1 or
      // less.
      if (stops_->FieldByName("ClientNum").AsLargeInt() > 1 && stops_->State() == kdb::dsEdit) stops_->Post();
      else stops_->Cancel();
    }
  });
  // Flushed under a guard of its own, so a post that fails above doesn't keep earlier changes from
  // being written out.
  Guarded([&] {
    if (stops_->Active()) stops_->FlushBuffers();
  });
  pos_.Caption = "Kalvo";
  pos_.Color = ui::clSkyBlue;
  // FormShow cleared RouteDef and in this form only SpeedButton1Click sets it, so closing any
  // other way leaves the plain caption and blue set above.
  if (!pos_.RouteDef.empty()) {
    pos_.Caption = "Kalvo Route " + pos_.RouteDef + " " + wwDBEdit3.Text() + " " + wwDBEditDesc.Text();
    pos_.Color = ui::clGreen;
  }
}

// ---- routes ----

void TRouteF::SpeedButton7Click(ui::Component*) {
  // A query of its own, so scrolling in the look-up doesn't move route_. Cancelling, or having no
  // routes to choose from, leaves the form on the route it showed.
  auto routes = std::make_unique<kdb::TKDBQuery>(nullptr);
  routes->SetSessionName(route_->SessionName());
  routes->SetDatabaseName(route_->DatabaseName());
  routes->SetSQL({"select Num, Name, Description from Route order by Num"});
  routes->Open();
  TRouteLookupF look("Busca Ruta", *routes, {{"Num", "Num"}, {"Name", "Name"}, {"Description", "Description"}});
  if (look.ShowModal() != ui::mrOk || routes->IsEmpty()) return;
  wwDBEdit2.Text = routes->FieldByName("Num").AsString();
  ShowRoute();
  if (!stopEdits_.empty()) stopEdits_[1].second->SetFocus();
}

void TRouteF::SpeedButton4Click(ui::Component*) {
  int route = 0;
  // Puts the route editor on the typed route; if the number is unreadable or not in the table, the
  // editor opens wherever route_ stands.
  if (RouteNumber(route)) route_->Locate("Num", TKDBVariant::Integer(route), 0);
  TRouteRecF rec(routeSource_);
  rec.ShowModal();
  // A change left unposted in the editor is saved before ShowRoute reads the name and description
  // back.
  Guarded([&] {
    if (route_->State() != kdb::dsBrowse) route_->Post();
  });
  // The navigator may have moved to another route or added one, so the number is taken back from
  // the table and the form goes along with it.
  if (!route_->IsEmpty()) wwDBEdit2.Text = route_->FieldByName("Num").AsString();
  ShowRoute();
}

void TRouteF::wwDBEdit2KeyPress(ui::Component*, char32_t& Key) {
  if (Key == '\r') {
    // Enter is swallowed and only moves the focus on. It is leaving the box, through
    // wwDBEdit2Exit, that loads the route, so Enter and Tab end in the same place.
    Key = 0;
    SelectNext();
  }
}

void TRouteF::wwDBEdit2Exit(ui::Component*) { ShowRoute(); }

void TRouteF::ShowRoute() {
  int route = 0;
  // A number not found in Route blanks the name and description, but the stops are loaded all the
  // same, since they are searched by the number and not through the route's row.
  const bool known = RouteNumber(route) && route_->Locate("Num", TKDBVariant::Integer(route), 0);
  wwDBEdit3.Text = known ? route_->FieldByName("Name").AsString() : std::string();
  wwDBEditDesc.Text = known ? route_->FieldByName("Description").AsString() : std::string();
  ReloadStops();
}

void TRouteF::ReloadStops() {
  int route = 0;
  // Text that is no route number loads route -1, so the former route's stops don't stay on show
  // under it.
  if (!RouteNumber(route)) route = -1;
  // Drops an unposted stop before the range moves. Callers that want to keep an edit must post it
  // before they come here.
  if (stops_->State() != kdb::dsBrowse) stops_->Cancel();
  stops_->SetRange({TKDBVariant::Integer(route)}, {TKDBVariant::Integer(route)});
  allStops_->Refresh();
  // The list is a result fetched on Open, so it doesn't see stops posted or deleted through the
  // tables until it is closed and opened again.
  stopList_->Close();
  stopList_->ParamByName("routen").SetAsInteger(route);
  stopList_->Open();
  stopList_->First();
}

// ---- clients and stops ----

void TRouteF::SpeedButton5Click(ui::Component*) {
  int route = 0;
  if (!RouteNumber(route)) route = -1;
  auto clients = std::make_unique<kdb::TKDBQuery>(nullptr);
  clients->SetSessionName(pat_->SessionName());
  clients->SetDatabaseName(pat_->DatabaseName());
  // When ticked, the list holds only clients with an invoice on this route. The route is passed to
  // the query as text here, unlike the integer used for RouteCl.
  if (CheckBox2.Checked()) {
    clients->SetSQL({"select * from pat ", "where ", "num in (select pat from inv where route = :rutev)",
                     "order by Lastnames"});
    clients->ParamByName("rutev").SetAsString(std::to_string(route));
  } else {
    clients->SetSQL({"select Num, Num2, LastNames, FirstName from pat order by LastNames, FirstName"});
  }
  clients->Open();
  TRouteLookupF look("Busca Cliente", *clients,
                     {{"Num", "Num"}, {"Num2", "Num2"}, {"LastNames", "Apellidos"}, {"FirstName", "Nombre"}});
  // The stop list follows the client while the operator scrolls.
  auto follow = [&] {
    if (clients->IsEmpty()) return;
    // pat_ has to be on the same client, found by both numbers, before FollowClient runs, because
    // that method reads the client from pat_ and not from this query.
    if (app::LocateClient(*pat_, app::ClientKey{clients->FieldByName("Num").AsLargeInt(),
                                                clients->FieldByName("Num2").AsInteger()}))
      FollowClient();
  };
  look.OnScroll = follow;
  const int result = look.ShowModal();
  // OK may come without any scrolling, so the chosen client is followed once more. After a cancel
  // pat_ stays on the last client scrolled to, and the caption set below speaks for that one.
  if (result == ui::mrOk) follow();
  // Whether the client has a stop on this route already.
  bool has = false;
  Guarded([&] {
    allStops_->Refresh();
    // Looked up in allStops_ because stops_ may be holding the blank row FollowClient appended,
    // and a search there would disturb it.
    has = allStops_->Locate("ClientNum;ClientNum2;Num",
                            {TKDBVariant::Int64(pat_->FieldByName("Num").AsLargeInt()),
                             TKDBVariant::Integer(pat_->FieldByName("Num2").AsInteger()), TKDBVariant::Integer(route)},
                            0);
  });
  SpeedButton3.Caption = has ? LabEdit.Caption() : LabAdd.Caption();
}

void TRouteF::FollowClient() {
  int route = 0;
  if (!RouteNumber(route)) return;
  // While this is set, the list's handler leaves stops_ alone, so it can't cancel or move away
  // from the row found or appended here.
  following_ = true;
  Guarded([&] {
    if (stops_->State() != kdb::dsBrowse) stops_->Cancel();
    // A client with no stop on the route gets a new unposted row, so the inspector doesn't go on
    // showing another client's stop. SpeedButton3Click cancels that row and appends its own, and
    // FormClose drops it.
    if (!stops_->Locate("ClientNum;ClientNum2;Num",
                        {TKDBVariant::Int64(pat_->FieldByName("Num").AsLargeInt()),
                         TKDBVariant::Integer(pat_->FieldByName("Num2").AsInteger()), TKDBVariant::Integer(route)},
                        0))
      stops_->Append();
  });
  following_ = false;
}

void TRouteF::SpeedButton3Click(ui::Component*) {
  // Without a current client that has a positive number, or without a readable route, the click
  // does nothing.
  if (pat_->IsEmpty() || pat_->FieldByName("Num").AsLargeInt() <= 0) return;
  int route = 0;
  if (!RouteNumber(route)) return;
  // Both numbers are copied now because the stop is searched for again at the end, after pat_ has
  // been edited and possibly cancelled.
  const std::int64_t num = pat_->FieldByName("Num").AsLargeInt();
  const int num2 = pat_->FieldByName("Num2").AsInteger();
  std::string name = app::Trim(pat_->FieldByName("LastNames").AsString()) + ", " +
                     pat_->FieldByName("FirstName").AsString();
  name = name.substr(0, 25);
  // The stop and the client's route are one change: both or neither, and
  // a stop not added (the client's row held at another workstation, say)
  // is said.
  app::Shown("No se agrego el cliente a la ruta", "The client was not added to the route", [&] {
    try {
      app::InTransaction(*stops_->Database(), {"RouteCl", "pat"}, [&] {
        // Ends the row FollowClient may have left in insert, so the search below decides between
        // changing a stored stop and adding one. A client thus doesn't get a second stop on the
        // same route this way.
        if (stops_->State() != kdb::dsBrowse) stops_->Cancel();
        if (stops_->Locate("ClientNum;ClientNum2;Num",
                           {TKDBVariant::Int64(num), TKDBVariant::Integer(num2), TKDBVariant::Integer(route)}, 0))
          stops_->Edit();
        else
          stops_->Append();
        stops_->FieldByName("ClientNum").SetAsLargeInt(num);
        // Order goes to 0 for a stop that already existed too, so it sorts ahead of those with
        // positive numbers until the route is renumbered.
        stops_->FieldByName("Order").SetAsFloat(0);
        stops_->FieldByName("ClientNum2").SetAsInteger(num2);
        // Last name, comma and first name share 20 characters: a last name of 18 leaves room for
        // the comma and blank but nothing of the first name.
        stops_->FieldByName("ClientName").SetAsString(name.substr(0, 20));
        stops_->FieldByName("Address1").SetAsString(pat_->FieldByName("Addr1").AsString().substr(0, 15));
        stops_->FieldByName("Address2").SetAsString(pat_->FieldByName("Addr2").AsString().substr(0, 15));
        stops_->FieldByName("City").SetAsString(pat_->FieldByName("Id1").AsString().substr(0, 10));
        stops_->FieldByName("Zip").SetAsString(pat_->FieldByName("Id2").AsString().substr(0, 10));
        stops_->FieldByName("Telephone1").SetAsString(pat_->FieldByName("Telephone").AsString().substr(0, 15));
        stops_->FieldByName("Telephone2").SetAsString(pat_->FieldByName("Telephone2").AsString().substr(0, 10));
        stops_->FieldByName("Num").SetAsInteger(route);
        stops_->Post();
        pat_->Edit();
        // The client's record keeps one route, the one added to last; stops the client has on
        // other routes are not touched.
        pat_->FieldByName("Rute").SetAsString(std::to_string(route));
        pat_->Post();
      }, true);
    } catch (...) {
      // The failure may have come between Edit or Append and Post, so both tables are taken out of
      // that state before the error goes on to Shown. Ignored keeps a failing Cancel from
      // replacing the first error.
      for (kdb::TKDBTable* t : {stops_.get(), pat_.get()})
        app::Ignored([&] {
          if (t->State() != kdb::dsBrowse) t->Cancel();
        });
      throw;
    }
  });
  Guarded([&] {
    route_->Refresh();
    allStops_->Refresh();
  });
  Guarded([&] {
    if (pat_->State() != kdb::dsBrowse) pat_->Cancel();
  });
  ReloadStops();
  // ReloadStops sends the list to its first row and the inspector follows it there, so the
  // client's stop is searched for again to show it.
  Guarded([&] {
    stops_->Locate("ClientNum;ClientNum2;Num",
                   {TKDBVariant::Int64(num), TKDBVariant::Integer(num2), TKDBVariant::Integer(route)}, 0);
  });
}

void TRouteF::SpeedButton6Click(ui::Component*) {
  // A row not yet posted has nothing stored to delete, so cancelling is enough, and the list needs
  // no reload because it never held the row.
  if (stops_->State() == kdb::dsInsert) {
    stops_->Cancel();
    return;
  }
  // The stored stop is what gets deleted, so changes typed into it are dropped first, not posted.
  if (stops_->State() == kdb::dsEdit) stops_->Cancel();
  if (stops_->IsEmpty()) return;
  stops_->Delete();
  ReloadStops();
}

// Posts an edit only; a row still being inserted is left to the caller. The reload also sends the
// list back to its first row, so the inspector may leave the stop just saved.
void TRouteF::SaveEditedStop() {
  if (stops_->State() == kdb::dsEdit) {
    stops_->Post();
    ReloadStops();
  }
}

void TRouteF::SpeedButton15Click(ui::Component*) {
  wwDBGrid1.SetFocus();
  int route = 0;
  if (!RouteNumber(route)) return;
  SaveEditedStop();
  // A half-entered new stop is discarded before RenumberStops works on the route through the
  // database connection. The reload afterwards brings stops_ and the list up to the new order.
  if (stops_->State() == kdb::dsInsert) stops_->Cancel();
  RenumberStops(Database(), *memory_, route);
  ReloadStops();
}

// ---- the day's sheet and mail ----

DaySelection TRouteF::DaySelected(double day) {
  const double vdate = DayNumberOf(DateTimePicker1.DateTime());
  DaySelection s = SelectDay(day, vdate, CheckBoxDW.Checked());
  DOWv = s.DOWv;
  // The day's queries are opened with the result of this method, so an edited stop is posted here
  // and they read it as changed. It also means that asking for the day can reload the list.
  if (stops_->State() == kdb::dsEdit) SaveEditedStop();
  return s;
}

void TRouteF::BitBtn3Click(ui::Component*) {
  int route = 0;
  if (!RouteNumber(route)) return;
  const DaySelection day = DaySelected(DayNumberOf(DateTimePicker1.DateTime()));
  PrintSheet(route, day);
  // The stop list moves to the first stop visited that weekday.
  stopList_->First();
  // DOWv counts from 1 and must lie in 1 to 7 here: 3 reads kStopWeekdays[2]. With the box
  // unticked the day doesn't matter and the list stays on its first stop.
  if (CheckBoxDW.Checked())
    while (!stopList_->Eof() && stopList_->FieldByName(kStopWeekdays[std::size_t(day.DOWv - 1)]).AsString() != "T")
      stopList_->Next();
  // With no stop on that weekday the search runs off the end, so the list goes back to the top.
  if (stopList_->Eof()) stopList_->First();
}

void TRouteF::PrintSheet(int route, const DaySelection& day) {
  // Declared before the report so that it outlives it. The handlers below hold references to this
  // query and to other locals, so the report has to be printed before this method returns.
  auto q = OpenRouteSheetQuery(Database(), route, day);
  rpt::Report rep(rpt::ParseTemplate(kSheetLayout, "ppRoute"));
  const double sheetDay = DayNumberOf(DateTimePicker1.DateTime());
  rep.Component("TitleText").Caption =
      "Ruta " + std::to_string(route) + " " + wwDBEdit3.Text() + " " + ShortDate(sheetDay);
  rep.Component("DayName").Caption = WeekdayName(sheetDay);
  rep.Component("RouteDesc").Caption = wwDBEditDesc.Text();
  const ui::DateTime now = ui::App().clock().Now();
  rep.Component("PrintedAt").Caption = ShortDate(DayNumberOf(now)) + " " + [&] {
    // The time since midnight split into hours and minutes with leading zeros, so five past nine
    // prints as "09:05".
    const auto t = std::chrono::hh_mm_ss(now - std::chrono::floor<std::chrono::days>(now));
    char b[16];
    std::snprintf(b, sizeof b, "%02d:%02d", int(t.hours().count()), int(t.minutes().count()));
    return std::string(b);
  }();
  kdb::TKDBQuery& d = *q;
  auto text = [&](const char* f) { return d.FieldByName(f).AsString(); };
  // The names given to On must match the "event" and "onPrint" names in kSheetLayout. Handlers
  // take no row argument: they read whichever row of d is current while the report prints.
  rep.On("CreditText", [&](rpt::EventContext& e) {
    e.Value = CreditAvailableText(FieldNumber(d, "CredLimit"), FieldNumber(d, "balance"));
  });
  rep.On("NoteText", [&](rpt::EventContext& e) { e.Value = StopNote(text("comments"), text("message1"), text("message2")); });
  // The size depends on the length or content of the finished note, so this builds the note from
  // the same three fields as NoteText; change one and the other must follow.
  rep.On("NoteSize", [&](rpt::EventContext& e) {
    if (e.CurrentItem)
      e.CurrentItem->TextFont.Size = StopNoteSize(StopNote(text("comments"), text("message1"), text("message2")));
  });
  rep.On("VisitDays", [&](rpt::EventContext& e) {
    std::array<std::string, 7> flags;
    for (int i = 0; i < 7; ++i) flags[std::size_t(i)] = text(kStopWeekdays[std::size_t(i)]);
    e.Value = VisitDaysText(flags);
  });
  rep.On("VisitText", [&](rpt::EventContext& e) {
    const kdb::TField& v = d.FieldByName("visitDay");
    e.Value = v.IsNull() ? std::string() : ExtraVisitText(sheetDay, v.AsDateTime());
  });
  // A stop without open tickets prints its block only.
  rep.On("TicketBand", [&](rpt::EventContext& e) {
    if (e.CurrentBand) e.CurrentBand->Visible = !d.FieldByName("InvNum").IsNull();
  });
  rep.On("ConvText", [&](rpt::EventContext& e) { e.Value = ConveyorText(text("conv"), text("InvRoute")); });
  rep.On("RouteMark", [&](rpt::EventContext& e) { e.Value = RouteMark(text("InvRoute")); });
  // The stop's sums, over its tickets.
  struct Sums {
    double deposit = 0, pieces = 0, total = 0, owed = 0;
  };
  Sums sums;
  std::int64_t lastNum = 0;  // a client number: ten digits with the area code
  int lastNum2 = -1;
  auto stopSums = [&]() -> Sums& {
    // The footer is placed while the stop's last row is current.
    const std::int64_t n = d.FieldByName("Cnum").AsLargeInt();
    const int n2 = d.FieldByName("Cnum2").AsInteger();
    // Four footer items ask for the sums, so the query runs only when either client number changes
    // and the others reuse the result. Starting lastNum2 at -1 makes the first client count as new
    // even if both its numbers were 0.
    if (n != lastNum || n2 != lastNum2) {
      sums = {};
      lastNum = n;
      lastNum2 = n2;
      auto tickets = std::make_unique<kdb::TKDBQuery>(nullptr);
      tickets->SetSessionName(d.SessionName());
      tickets->SetDatabaseName(d.DatabaseName());
      // What is owed on an invoice is its total plus both taxes less the deposit: 100 + 8 + 2 - 30
      // gives 80. For a client without invoices the sums are null, which FieldNumber turns into 0.
      tickets->SetSQL({"select sum(deposit) as dep, sum(toti) as pcs, sum(total + tax1 + tax2) as tot,",
                       "sum(total + tax1 + tax2 - deposit) as owed from inv where pat = :p and pat2 = :p2"});
      tickets->ParamByName("p").SetAsLargeInt(n);
      tickets->ParamByName("p2").SetAsInteger(n2);
      tickets->Open();
      sums = {FieldNumber(*tickets, "dep"), FieldNumber(*tickets, "pcs"), FieldNumber(*tickets, "tot"),
              FieldNumber(*tickets, "owed")};
    }
    return sums;
  };
  rep.On("SumDeposit", [&](rpt::EventContext& e) { e.Value = SheetMoney(stopSums().deposit); });
  // Pieces print as a whole number with any fraction cut off, so 3.7 shows as 3.
  rep.On("SumPieces", [&](rpt::EventContext& e) { e.Value = std::to_string(int(stopSums().pieces)); });
  rep.On("SumTotal", [&](rpt::EventContext& e) { e.Value = SheetMoney(stopSums().total); });
  rep.On("SumOwed", [&](rpt::EventContext& e) { e.Value = SheetMoney(stopSums().owed); });
  rep.SetDataSet(q.get());
  // With SheetFile set the sheet is written to that file; otherwise it opens on the screen.
  if (!SheetFile.empty()) {
    rep.DeviceType = rpt::Device::File;
    rep.FileName = SheetFile;
  } else {
    rep.DeviceType = rpt::Device::Screen;
  }
  rep.Print();
}

void TRouteF::SpeedButton9Click(ui::Component*) {
  int route = 0;
  if (!RouteNumber(route)) return;
  TChooseDateF choose;
  choose.wwDBMonthCalendar1.DateTime = DateTimePicker1.DateTime();
  choose.ShowModal();
  const DaySelection day = DaySelected(DayNumberOf(choose.wwDBMonthCalendar1.DateTime()));
  const double today = app::TodayNumber();
  auto q = OpenRouteInvoiceQuery(Database(), route, day, today);
  if (!InvoiceFilter.empty()) {
    // The filter chosen through SpeedButton8Click has to be on before TicketsToMail goes through
    // the rows, so that tickets it leaves out are not mailed.
    q->SetFilter(InvoiceFilter);
    q->SetFiltered(true);
  }
  const std::vector<int> tickets = TicketsToMail(Database(), *q);
  ListBox1.Items.Clear();
  for (int t : tickets) ListBox1.Items.Add(std::to_string(t));
  // The ticket numbers travel to the send form through a file, which is why the list is saved
  // before ShowForm and loaded inside its callback. Without a WorkFolder it goes to the current
  // directory, and each run writes over the last one.
  const fs::path folder = WorkFolder.empty() ? fs::current_path() : fs::path(WorkFolder);
  const std::string file = (folder / "Routeemail.eml").string();
  ListBox1.Items.SaveToFile(file);
  const ui::DateTime from =
      ui::DateTime(std::chrono::floor<std::chrono::days>(ui::App().clock().Now()) - std::chrono::days(30));
  app::FormContext context{&pos_, {}};
  // The form is opened by its registered name and its controls are looked up by theirs, so
  // renaming one there breaks the hand-off without a compile error; a control not found is simply
  // left unfilled.
  app::ShowForm("TSendInv1F", "EMail", context, [&](ui::Form& f) {
    if (auto* list = f.Find<ui::ListBox>("ListAddr")) list->Items.LoadFromFile(file);
    if (auto* edit = f.Find<ui::Edit>("Edit1")) edit->Text = std::to_string(route);
    if (auto* picker = f.Find<ui::DateTimePicker>("wwDBDateTimePicker1")) picker->DateTime = from;
  });
}

// ---- hand-offs ----

void TRouteF::SpeedButton10Click(ui::Component*) {
  // The text goes over as typed, without the RouteNumber check the other hand-offs make.
  const std::string route = wwDBEdit2.Text();
  app::ShowForm("TCCnotPF", "Procesa Targeta Credito", app::FormContext{&pos_, {}}, [&](ui::Form& f) {
    if (auto* edit = f.Find<ui::Edit>("wwDBEdit1")) edit->Text = route;
  });
}

void TRouteF::SpeedButton11Click(ui::Component*) {
  int route = 0;
  if (!RouteNumber(route)) return;
  app::ShowForm("TRouteScanF", "Lee Bolsa", app::FormContext{&pos_, {{"routev", std::to_string(route)}}});
  // An edited stop is posted before NumberTruckOrder works on the route, since ReloadStops, which
  // comes last to show the result, would drop it.
  SaveEditedStop();
  NumberTruckOrder(Database(), route);
  ReloadStops();
}

void TRouteF::SpeedButton12Click(ui::Component*) {
  app::ShowForm("TRouteReaF", "Reasignar o Remover Factura de Ruta", app::FormContext{&pos_, {}});
}

void TRouteF::SpeedButton1Click(ui::Component*) {
  int route = 0;
  if (!RouteNumber(route)) return;
  // FormClose reads RouteDef to give the main form its route caption and green colour, so it has
  // to be set before the form ends.
  pos_.RouteDef = std::to_string(route);
  ModalResult = ui::mrOk;
}

}  // namespace customers
