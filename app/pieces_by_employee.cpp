/*
 * Records the pieces employees press and reports them over a span of days, both on the shop's
 * PressPcs table. The entry form checks an employee code and a count, joins rate, date and time to
 * them, and hands the row to SavePressEntry. The report form reads by three routes: an open table
 * for the entries' grid and chart, two grouped queries for the other grids, and totals per day and
 * per employee for the remaining charts. Changing either date renews the last two. A printed list
 * is first copied to an in-memory table, which its layout reads by field name.
 */
#include "app/pieces_by_employee.h"

#include "app/field_checks.h"
#include "app/operator_words.h"
#include "app/trim.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/time_clock.h"
#include "app/schema.h"
#include "app/shop_date.h"
#include "app/system_seams.h"
#include "app/time_clock_form.h"
#include "platform/report/export.h"
#include "platform/report/report.h"
#include "platform/ui/filter_dialog.h"
#include "platform/ui/dialogs.h"

namespace app {

namespace {

// The minute a clock shows: 09:05:50 is still 09:05 (the entries' grid
// writes the same time the same way).
std::string TimeText(double t) {
  char buf[16];
  // Rounding to whole seconds comes before the cut to minutes: 09:05 kept as a fraction can come
  // back a hair under 32700 seconds, and cutting that directly would show 09:04. The remainder by
  // 1440 turns a full day, t = 1.0, into 00:00.
  const int m = int(std::lround(t * 86400) / 60) % 1440;
  std::snprintf(buf, sizeof buf, "%02d:%02d", m / 60, m % 60);
  return buf;
}

// "hh:mm" as a fraction of a day; nullopt for anything else.
std::optional<double> ParseTime(const std::string& text) {
  int h = 0, m = 0;
  char c = 0;
  // One digit is enough for the hour: "9:05" gives 545 / 1440 = 0.3785. "0905" is read as a single
  // number and fails, and "24:00" is out of range.
  if (std::sscanf(text.c_str(), "%d%c%d", &h, &c, &m) != 3 || c != ':' || h < 0 || h > 23 || m < 0 || m > 59)
    return std::nullopt;
  return (h * 60 + m) / 1440.0;
}

// Every entry of the period with its weighted pieces, and the totals.
constexpr const char* kEntryList = R"({
  "format": 1, "title": "Reporte de piezas por empleado",
  "page": {"width": 215.9, "height": 279.4, "margins": [10, 10, 10, 10]},
  "bands": [
   {"kind": "title", "name": "Title", "height": 16, "items": [
    {"kind": "text", "x": 0, "y": 0, "w": 195, "h": 8, "text": "Reporte de piezas por empleado", "align": "center",
     "font": {"size": 14, "bold": true}},
    {"kind": "text", "name": "Range", "x": 0, "y": 9, "w": 195, "h": 5, "align": "center"}]},
   {"kind": "header", "name": "Heads", "height": 6, "items": [
    {"kind": "text", "x": 0, "y": 0, "w": 30, "h": 5, "text": "Date", "font": {"bold": true}},
    {"kind": "text", "x": 32, "y": 0, "w": 25, "h": 5, "text": "Employee", "font": {"bold": true}},
    {"kind": "text", "x": 59, "y": 0, "w": 22, "h": 5, "text": "Time", "font": {"bold": true}},
    {"kind": "text", "x": 83, "y": 0, "w": 20, "h": 5, "text": "Pieces", "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 105, "y": 0, "w": 22, "h": 5, "text": "Dif Rate", "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 129, "y": 0, "w": 40, "h": 5, "text": "Pieces X Dif. rate", "align": "right",
     "font": {"bold": true}}]},
   {"kind": "detail", "name": "Detail", "height": 5, "items": [
    {"kind": "field", "field": "Dia", "x": 0, "y": 0, "w": 30, "h": 5},
    {"kind": "field", "field": "Employee", "x": 32, "y": 0, "w": 25, "h": 5},
    {"kind": "field", "field": "Hora", "x": 59, "y": 0, "w": 22, "h": 5},
    {"kind": "field", "field": "Pieces", "x": 83, "y": 0, "w": 20, "h": 5, "align": "right"},
    {"kind": "field", "field": "Dif", "format": "0.00", "x": 105, "y": 0, "w": 22, "h": 5, "align": "right"},
    {"kind": "field", "field": "PcsDif", "format": "#,##0.0", "x": 129, "y": 0, "w": 40, "h": 5, "align": "right"}]},
   {"kind": "summary", "name": "Sums", "height": 8, "items": [
    {"kind": "text", "x": 32, "y": 1, "w": 40, "h": 5, "text": "Total", "font": {"bold": true}},
    {"kind": "sum", "field": "Pieces", "x": 83, "y": 1, "w": 20, "h": 5, "align": "right", "font": {"bold": true}},
    {"kind": "sum", "field": "PcsDif", "format": "#,##0.0", "x": 129, "y": 1, "w": 40, "h": 5, "align": "right",
     "font": {"bold": true}}]}
  ]
})";

// The pieces per employee and day, with each employee's totals.
constexpr const char* kDayList = R"({
  "format": 1, "title": "Piezas por Empleado",
  "page": {"width": 215.9, "height": 279.4, "margins": [10, 10, 10, 10]},
  "bands": [
   {"kind": "title", "name": "Title", "height": 16, "items": [
    {"kind": "text", "x": 0, "y": 0, "w": 195, "h": 8, "text": "Piezas por Empleado", "align": "center",
     "font": {"size": 14, "bold": true}},
    {"kind": "text", "name": "Range", "x": 0, "y": 9, "w": 195, "h": 5, "align": "center"}]},
   {"kind": "groupHeader", "name": "EmpHead", "group": "employee", "height": 12, "items": [
    {"kind": "field", "field": "employee", "x": 0, "y": 1, "w": 40, "h": 5, "font": {"bold": true}},
    {"kind": "text", "x": 10, "y": 6, "w": 30, "h": 5, "text": "date", "font": {"bold": true}},
    {"kind": "text", "x": 42, "y": 6, "w": 25, "h": 5, "text": "TotalPcs", "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 69, "y": 6, "w": 40, "h": 5, "text": "Pcs with Dif Rate", "align": "right",
     "font": {"bold": true}}]},
   {"kind": "detail", "name": "Detail", "height": 5, "items": [
    {"kind": "field", "field": "Dia", "x": 10, "y": 0, "w": 30, "h": 5},
    {"kind": "field", "field": "TotalPcs", "x": 42, "y": 0, "w": 25, "h": 5, "align": "right"},
    {"kind": "field", "field": "PcsDif", "format": "#,##0.0", "x": 69, "y": 0, "w": 40, "h": 5, "align": "right"}]},
   {"kind": "groupFooter", "name": "EmpFoot", "group": "employee", "height": 8, "items": [
    {"kind": "sum", "field": "TotalPcs", "x": 42, "y": 1, "w": 25, "h": 5, "align": "right", "font": {"bold": true}},
    {"kind": "sum", "field": "PcsDif", "format": "#,##0.0", "x": 69, "y": 1, "w": 40, "h": 5, "align": "right",
     "font": {"bold": true}}]}
  ]
})";

// The PressPcs table of the shop's database, open.
std::unique_ptr<kdb::TKDBTable> PressTable(TPosF& pos) {
  // Each call opens a separate table object owned by the caller, so moving or closing one does not
  // disturb another. The session and database names come from the shop's database and must be set
  // before Open.
  kdb::TKDBDatabase& db = ShopDatabase(pos);
  auto press = std::make_unique<kdb::TKDBTable>(nullptr);
  press->SetSessionName(db.SessionName());
  press->SetDatabaseName(db.DatabaseName());
  press->SetTableName("PressPcs");
  press->Open();
  return press;
}

}  // namespace

// ---- TRepEmplPressF ----

TRepEmplPressF::TRepEmplPressF(TPosF& pos) : ui::Form("TRepEmplPressF", "RepEmplPressF"), pos_(pos) {
  Caption = "Piezas por Empleado";
  SetBounds(40, 20, 900, 680);
  Label1.SetBounds(8, 10, 50, 16);
  Desde.SetBounds(60, 6, 130, 24);
  Label2.SetBounds(200, 10, 50, 16);
  Hasta.SetBounds(250, 6, 130, 24);
  SBCalcula.SetBounds(400, 4, 130, 28);
  GridDays.SetBounds(8, 40, 330, 200);
  GridDays.AddColumn("employee", "employee", 64);
  GridDays.AddColumn("date", "date", 80).DisplayFormat = kShopDateFormat;
  GridDays.AddColumn("TotalPcs", "TotalPcs", 60);
  GridDays.AddColumn("PcsDif", "PcsDif", 70).DisplayFormat = "#,##0.0";
  SBFiltro.SetBounds(8, 244, 80, 24);
  GridTotals.SetBounds(8, 272, 200, 110);
  GridTotals.AddColumn("Empl", "Empl", 50);
  GridTotals.AddColumn("Totpc", "Totpc", 80);
  SBPie.SetBounds(214, 272, 30, 24);
  GridEntries.SetBounds(8, 390, 330, 210);
  GridEntries.AddColumn("Date", "Date", 80).DisplayFormat = kShopDateFormat;
  GridEntries.AddColumn("Time", "Time", 70).DisplayFormat = "hh:nn";
  GridEntries.AddColumn("Employee", "Employee", 56);
  GridEntries.AddColumn("Pieces", "Pieces", 60);
  GridEntries.AddColumn("Dif", "Dif", 36).DisplayFormat = "0.00";
  SBFiltros.SetBounds(8, 604, 80, 24);
  int x = 350;
  // CalculaGraficaClick fills these boxes in the order of Series1 to Series4, writing over
  // anything typed in them.
  for (ui::Edit* e : {&EdEmpl1, &EdEmpl2, &EdEmpl3, &EdEmpl4}) {
    e->SetBounds(x, 40, 60, 21);
    e->CharCase = ui::CharCase::Upper;
    x += 66;
  }
  DBChart1.SetBounds(350, 66, 540, 300);
  DBChart1.Title.Add("Piezas por dia");
  DBChart1.DateAxis = true;
  // The pie lies on the same rectangle as the daily lines, so only one of the two may be visible
  // at a time.
  DBChart3.SetBounds(350, 66, 540, 300);
  DBChart3.Title.Add("Piezas por empleado");
  DBChart3.Visible = false;
  SeriesPie.ShowMarks = true;
  DBChart2.SetBounds(350, 372, 540, 228);
  DBChart2.Title.Add("Entradas");
  DBChart2.DateAxis = true;
  DBChart2.ShowLegend = false;
  SeriesEntries.Title = "Pieces";
  // The series is bound now, though DSEntries has no table until FormShow. From then on it draws
  // from the same table as the entries' grid.
  SeriesEntries.SetDataSource(&DSEntries);
  SeriesEntries.SetXValues("Date");
  SeriesEntries.SetYValues("Pieces");
  SBPrintChart.SetBounds(760, 40, 130, 22);
  SBListEntries.SetBounds(220, 640, 130, 30);
  SBListDays.SetBounds(356, 640, 130, 30);
  SBShowButtons.SetBounds(492, 646, 24, 24);
  BitBtn1.SetBounds(780, 640, 110, 30);
  BitBtn1.ModalResult = ui::mrCancel;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  SBCalcula.OnClick = [this](ui::Component* s) { CalculaGraficaClick(s); };
  SBListEntries.OnClick = [this](ui::Component* s) { SBListEntriesClick(s); };
  SBListDays.OnClick = [this](ui::Component* s) { SBListDaysClick(s); };
  SBFiltro.OnClick = [this](ui::Component* s) { SBFiltroClick(s); };
  SBFiltros.OnClick = [this](ui::Component* s) { SBFiltrosClick(s); };
  SBPrintChart.OnClick = [this](ui::Component* s) { SBPrintChartClick(s); };
  SBPie.OnClick = [this](ui::Component*) {
    // DBChart3 is switched first and DBChart1 takes the opposite of its new state, so a click
    // cannot leave both shown or both hidden.
    DBChart3.Visible = !DBChart3.Visible();
    DBChart1.Visible = !DBChart3.Visible();
  };
  SBShowButtons.OnClick = [this](ui::Component*) {
    for (ui::SpeedButton* b : {&SBListEntries, &SBListDays, &SBPrintChart}) b->Visible = true;
  };
  // A new date at either end reruns the calculation, so the day list, which is made from QDays,
  // agrees with the dates printed in its title.
  Desde.OnChange = [this](ui::Component* s) { CalculaGraficaClick(s); };
  Hasta.OnChange = [this](ui::Component* s) { CalculaGraficaClick(s); };
  // Each date's calendar drops down as the date is entered.
  for (ui::DateTimePicker* p : {&Desde, &Hasta}) p->OnEnter = [p](ui::Component*) { p->DroppedDown = true; };
}

TRepEmplPressF::~TRepEmplPressF() {
  // Members are destroyed in reverse order of declaration, so the data sources go before the grids
  // and the series that point at them. Detaching here keeps those from being left with a source
  // that no longer exists.
  SeriesEntries.SetDataSource(nullptr);
  GridDays.SetDataSource(nullptr);
  GridTotals.SetDataSource(nullptr);
  GridEntries.SetDataSource(nullptr);
}

void TRepEmplPressF::FormShow(ui::Component*) {
  const auto today = std::chrono::floor<std::chrono::days>(ui::App().clock().Now());
  // Both ends belong to the period, so seven days back covers eight dates: on the 15th it runs
  // from the 8th to the 15th.
  Desde.DateTime = today - std::chrono::days(7);
  Hasta.DateTime = today;
  // Every entry, in date order, for the entries' grid and chart.
  TblEntries = PressTable(pos_);
  // PressTable hands the table over open; it is closed to take on the Date index and reopened
  // before it is attached. No dates limit it, so this grid and its chart also show entries outside
  // the period.
  TblEntries->Close();
  TblEntries->SetIndexName("Date");
  TblEntries->Open();
  DSEntries.SetDataSet(TblEntries.get());
  GridEntries.SetDataSource(&DSEntries);
  CalculaGraficaClick(nullptr);
}

void TRepEmplPressF::CalculaGraficaClick(ui::Component*) {
  kdb::TKDBDatabase& db = ShopDatabase(pos_);
  const double from = DayNumberOf(Desde.DateTime()), to = DayNumberOf(Hasta.DateTime());
  // The grids let go first, because assigning QDays and QTotals below destroys the queries whose
  // rows they are showing.
  GridDays.SetDataSource(nullptr);
  GridTotals.SetDataSource(nullptr);
  auto query = [&](std::vector<std::string> sql) {
    auto q = std::make_unique<kdb::TKDBQuery>(nullptr);
    q->SetSessionName(db.SessionName());
    q->SetDatabaseName(db.DatabaseName());
    q->SetSQL(sql);
    q->ParamByName("fdate").SetAsDate(from);
    q->ParamByName("tdate").SetAsDate(to);
    q->Open();
    return q;
  };
  // The weighting is summed entry by entry, since one day can mix rates: 10 pieces at 1.0 and 20
  // at 1.5 give TotalPcs 30 and PcsDif 40. The order by employee also serves the printed day list,
  // which is grouped by employee.
  QDays = query({"select employee,date, sum(pieces) TotalPcs, sum(pieces*dif) PcsDif", "from presspcs", "where",
                 "date >= :fdate", "and ", "date <= :tdate", "group by employee,date", "order by employee,date"});
  QTotals = query({"select  Sum(pieces) as Totpc, employee Empl ", "from presspcs", "where", " date >= :fdate",
                   " and date <= :tdate", "group by employee", "order by employee"});
  DSDays.SetDataSet(QDays.get());
  DSTotals.SetDataSet(QTotals.get());
  GridDays.SetDataSource(&DSDays);
  GridTotals.SetDataSource(&DSTotals);
  // The first four employees, one line each, every point at its own date;
  // nothing of an earlier period stays.
  auto press = PressTable(pos_);
  // The charts take their figures from these two calls and not from the queries above, so a filter
  // on the days' grid does not change them.
  const auto totals = PiecesPerEmployee(*press, from, to);
  const auto days = PiecesPerDay(*press, from, to);
  ui::Edit* boxes[4] = {&EdEmpl1, &EdEmpl2, &EdEmpl3, &EdEmpl4};
  ui::ChartSeries* series[4] = {&Series1, &Series2, &Series3, &Series4};
  for (int i = 0; i < 4; ++i) {
    // With only two employees, the third and fourth boxes are blanked and their series emptied and
    // switched off.
    boxes[i]->Text = i < int(totals.size()) ? totals[i].Employee : "";
    series[i]->Clear();
    series[i]->Title = boxes[i]->Text();
    series[i]->Active = !boxes[i]->Text().empty();
    // The days of different employees come in one list, so each series picks out its own. The x
    // value is the day itself: pieces on the 3rd and the 7th stand four days apart, and no point
    // is added for days without a row.
    for (const EmployeeDay& d : days)
      if (!boxes[i]->Text().empty() && d.Employee == boxes[i]->Text())
        series[i]->AddXY(d.Date, d.Pieces, ShopDateText(d.Date));
  }
  // Each employee's share of the period.
  SeriesPie.Clear();
  // Tot starts from zero because this method runs again on each date change and would otherwise
  // add one period to the next. Employees after the fourth count here too: they have no line but
  // do get a slice.
  Tot = 0;
  for (const auto& t : totals) {
    Tot += t.Pieces;
    SeriesPie.Add(t.Pieces, t.Employee);
  }
}

void TRepEmplPressF::SBFiltroClick(ui::Component*) {
  if (!QDays) return;
  // The old expression is offered only while it is in force. No answer from the dialog leaves the
  // grid as it was, whereas an empty expression is an answer and shows all rows again. The filter
  // is set on the QDays object, which the next calculation replaces.
  const auto filter = ui::AskFilter(*QDays, "employee", QDays->Filtered() ? QDays->Filter() : std::string());
  if (!filter) return;
  // Filtering is off while the expression is exchanged, and goes on again only if there is
  // something to filter by.
  QDays->SetFiltered(false);
  QDays->SetFilter(*filter);
  QDays->SetFiltered(!filter->empty());
}

void TRepEmplPressF::SBFiltrosClick(ui::Component*) {
  if (!TblEntries) return;
  const auto filter =
      ui::AskFilter(*TblEntries, "Employee", TblEntries->Filtered() ? TblEntries->Filter() : std::string());
  if (!filter) return;
  TblEntries->SetFiltered(false);
  TblEntries->SetFilter(*filter);
  TblEntries->SetFiltered(!filter->empty());
  // The entry chart shares TblEntries with the grid and has to be told to read it again.
  // SBFiltroClick needs no such call, since no chart is fed from QDays.
  DBChart2.RefreshData();
}

void TRepEmplPressF::SBPrintChartClick(ui::Component*) {
  std::string printer;
  int copies = 1;
  // The printer is asked for before anything is hidden, so declining leaves the form untouched.
  if (!ui::PrintDialog(printer, copies)) return;
  // The chart alone on the page: everything else is hidden while its
  // picture is taken, and shown again whatever happens.
  std::vector<std::pair<ui::Control*, bool>> hidden;
  for (ui::Component* c : Components())
    if (auto* k = dynamic_cast<ui::Control*>(c); k && k != &DBChart1) {
      // Each control's own state is kept, not just the fact that it was hidden here: DBChart3 may
      // already have been invisible and must not appear when the rest comes back.
      hidden.push_back({k, k->Visible()});
      k->Visible = false;
    }
  // The loop skips DBChart1, so its state is kept apart. While the pie is on view the line chart
  // is hidden, and it has to be shown for its picture.
  const bool chartShown = DBChart1.Visible();
  DBChart1.Visible = true;
  auto restore = [&] {
    for (auto& [k, was] : hidden) k->Visible = was;
    DBChart1.Visible = chartShown;
  };
  try {
    rpt::PrintFormImage(*this, printer, copies);
  } catch (...) {
    // The form has to be usable again before the error travels on to the caller.
    restore();
    throw;
  }
  restore();
}

void TRepEmplPressF::PrintList(const char* layout, const char* name, kdb::TDataSet& data) {
  rpt::Report rep(rpt::ParseTemplate(layout, name));
  // Range is the text item without words under the title in both layouts. The report gets only a
  // pointer to data, so the caller must keep it open until Print returns.
  rep.Component("Range").Caption =
      ShopDateText(DayNumberOf(Desde.DateTime())) + " - " + ShopDateText(DayNumberOf(Hasta.DateTime()));
  rep.SetDataSet(&data);
  // On the screen's preview, from which it prints or is kept where the
  // person chooses: never a file dropped in the current folder.
  rep.DeviceType = rpt::Device::Screen;
  rep.Print();
}

// The rows of a query with the day (and time) as the lists print them.
static std::unique_ptr<kdb::TKDBTable> ListRows(kdb::TKDBDatabase& db, kdb::TDataSet& from, bool withTime) {
  // The fields made below carry the names the two layouts ask for; renaming one means changing its
  // layout too. The caller owns the result and closes and deletes it after printing.
  auto t = std::make_unique<kdb::TKDBTable>(nullptr);
  t->SetSessionName(db.SessionName());
  t->SetDatabaseName(DatabaseNameOf(Store::Memory));
  t->SetTableName(withTime ? "PressList1" : "PressList2");
  // The table names are fixed, so one left by an earlier list must go before it can be created
  // again. The two lists have different columns and therefore a name each.
  if (t->Exists()) t->DeleteTable();
  t->FieldDefs().Clear();
  const std::vector<const char*> texts =
      withTime ? std::vector<const char*>{"Dia", "Hora", "Employee"} : std::vector<const char*>{"Dia", "employee"};
  for (const char* f : texts) t->FieldDefs().Add(f, kdb::ftString, 20, false, "");
  t->FieldDefs().Add(withTime ? "Pieces" : "TotalPcs", kdb::ftInteger, 0, false, "");
  if (withTime) t->FieldDefs().Add("Dif", kdb::ftFloat, 0, false, "");
  t->FieldDefs().Add("PcsDif", kdb::ftFloat, 0, false, "");
  t->CreateTable();
  t->Open();
  // The walk leaves the source at its end, which matters when a grid also shows it:
  // SBListDaysClick moves it back. A source without rows gives an empty table.
  for (from.First(); !from.Eof(); from.Next()) {
    t->Append();
    t->FieldByName("Dia").SetAsString(ShopDateText(from.FieldByName(withTime ? "Date" : "date").AsDateTime()));
    if (withTime) {
      t->FieldByName("Hora").SetAsString(TimeText(from.FieldByName("Time").AsDateTime()));
      t->FieldByName("Employee").SetAsString(from.FieldByName("Employee").AsString());
      t->FieldByName("Pieces").SetAsInteger(from.FieldByName("Pieces").AsInteger());
      t->FieldByName("Dif").SetAsFloat(from.FieldByName("Dif").AsFloat());
    } else {
      t->FieldByName("employee").SetAsString(from.FieldByName("employee").AsString());
      t->FieldByName("TotalPcs").SetAsInteger(from.FieldByName("TotalPcs").AsInteger());
    }
    // The weighted figure is copied as the query worked it out: 12 pieces at 1.25 arrive as 15,
    // and the layouts only format and sum it.
    t->FieldByName("PcsDif").SetAsFloat(from.FieldByName("PcsDif").AsFloat());
    t->Post();
  }
  t->First();
  return t;
}

void TRepEmplPressF::SBListEntriesClick(ui::Component*) {
  kdb::TKDBDatabase& db = ShopDatabase(pos_);
  kdb::TKDBQuery q(nullptr);
  q.SetSessionName(db.SessionName());
  q.SetDatabaseName(db.DatabaseName());
  // This list has its own query, so it keeps to the dates in the pickers and ignores the filter on
  // the entries' grid, which is not bound to those dates.
  q.SetSQL({"select Date, Employee, Time, Pieces, Dif, Pieces * Dif as PcsDif from presspcs",
            "where date >= :fdate and date <= :tdate", "order by Date, Time"});
  q.ParamByName("fdate").SetAsDate(DayNumberOf(Desde.DateTime()));
  q.ParamByName("tdate").SetAsDate(DayNumberOf(Hasta.DateTime()));
  q.Open();
  auto rows = ListRows(db, q, true);
  // The rows are copied by now, so the query can close before the preview. The copy has to last
  // until PrintList returns, and is deleted only then.
  q.Close();
  PrintList(kEntryList, "PressEntries", *rows);
  rows->Close();
  rows->DeleteTable();
}

void TRepEmplPressF::SBListDaysClick(ui::Component*) {
  if (!QDays) CalculaGraficaClick(nullptr);
  // ListRows steps through the very query this grid displays, so the grid is detached for the
  // walk. First brings the query back to its top before the grid is attached again, ahead of the
  // preview.
  GridDays.SetDataSource(nullptr);
  kdb::TKDBDatabase& db = ShopDatabase(pos_);
  auto rows = ListRows(db, *QDays, false);
  QDays->First();
  GridDays.SetDataSource(&DSDays);
  PrintList(kDayList, "PressDays", *rows);
  rows->Close();
  rows->DeleteTable();
}

// ---- TPiecesByEmplF ----

TPiecesByEmplF::TPiecesByEmplF(TPosF& pos) : ui::Form("TPiecesByEmplF", "PiecesByEmplF"), pos_(pos) {
  Caption = "Piezas por Empleado";
  SetBounds(100, 80, 580, 300);
  DateTimePicker1.SetBounds(8, 8, 260, 24);
  DateTimePicker1.LongDate = true;
  Label1.SetBounds(8, 44, 80, 16);
  EdEmployee.SetBounds(90, 40, 60, 21);
  // The limit matches EdEmployeeChange, which moves on to the pieces at the second character.
  EdEmployee.MaxLength = 2;
  EdEmployee.CharCase = ui::CharCase::Upper;
  Label2.SetBounds(8, 72, 80, 16);
  EdPieces.SetBounds(90, 68, 60, 21);
  Label3.SetBounds(8, 100, 80, 16);
  EdTime.SetBounds(90, 96, 60, 21);
  // Tab passes over the hour, because it fills itself in and is typed only when entries belong to
  // another time.
  EdTime.TabStop = false;
  RGGrade.SetBounds(180, 40, 220, 130);
  // The buttons follow the order of kDifficultyGrades, so GuardaClick can look up the rate by the
  // chosen index. A grade inserted before the fourth would also shift what the default index 3
  // means.
  for (const auto& g : kDifficultyGrades) RGGrade.Items.Add(g.first);
  RGGrade.Columns = 2;
  BtnGuarda.SetBounds(8, 190, 90, 30);
  BtnCancela.SetBounds(104, 190, 90, 30);
  SBReport.SetBounds(200, 190, 90, 30);
  BitBtn1.SetBounds(300, 240, 100, 30);
  BitBtn1.ModalResult = ui::mrCancel;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  EdEmployee.OnEnter = [this](ui::Component* s) { EdEmployeeEnter(s); };
  EdEmployee.OnChange = [this](ui::Component* s) { EdEmployeeChange(s); };
  EdTime.OnExit = [this](ui::Component* s) { EdTimeExit(s); };
  EdPieces.OnKeyPress = [](ui::Component*, char32_t& k) {
    // Setting k to 0 drops the key; digits, backspace and Enter pass. This looks at single keys
    // only, so the finished number is still checked in GuardaClick.
    if (k != '\b' && k != '\r' && (k < '0' || k > '9')) k = 0;
  };
  BtnGuarda.OnClick = [this](ui::Component* s) { GuardaClick(s); };
  BtnCancela.OnClick = [this](ui::Component* s) { CancelaClick(s); };
  SBReport.OnClick = [this](ui::Component* s) { ReportClick(s); };
  DateTimePicker1.OnChange = [this](ui::Component*) { SBReport.Visible = true; };
  DateTimePicker1.OnCloseUp = [this](ui::Component*) { SBReport.Visible = true; };
  PanelKeys.SetBounds(420, 8, 148, 180);
}

void TPiecesByEmplF::FormShow(ui::Component*) {
  DateTimePicker1.DateTime = std::chrono::floor<std::chrono::days>(ui::App().clock().Now());
  // The date's calendar opens with the form and is closed before anything
  // else is typed, so the report is reachable at once, on today's date or
  // on another one picked.
  SBReport.Visible = true;
  // A time held from an earlier showing is dropped before the focus moves, because EdEmployeeEnter
  // would take it up for the first entry.
  timeHld = 0;
  EdEmployee.SetFocus();
  DateTimePicker1.DroppedDown = true;
}

void TPiecesByEmplF::EdEmployeeEnter(ui::Component*) {
  // A grade chosen for one entry does not carry over: entering the employee field sets the default
  // again. A held time does carry over.
  RGGrade.ItemIndex = 3;  // "100%"
  rowTime = timeHld != 0 ? timeHld : NowTimeOfDay();
  EdTime.Text = TimeText(rowTime);
}

void TPiecesByEmplF::EdEmployeeChange(ui::Component*) {
  // The hour shown follows the clock as each entry is begun, the keyboard
  // staying in the field from one entry to the next.
  if (timeHld == 0 && EdEmployee.Text().size() == 1) {
    rowTime = NowTimeOfDay();
    EdTime.Text = TimeText(rowTime);
  }
  if (EdEmployee.Text().size() == 2) EdPieces.SetFocus();
}

void TPiecesByEmplF::EdTimeExit(ui::Component*) {
  // Only a time the operator typed is kept for the entries after it (a
  // sheet of an earlier hour being entered); leaving the field as it was
  // shown keeps each entry on its own time.
  if (EdTime.Text() == TimeText(rowTime)) return;
  if (const auto t = ParseTime(EdTime.Text())) {
    // Both are set: rowTime for the entry in hand, timeHld for those that follow. 17:30 becomes
    // 1050 / 1440 = 0.7292, and EdEmployeeEnter shows it again for the next employee.
    timeHld = rowTime = *t;
    return;
  }
  // A time that cannot be read is said, and the entry keeps the one shown.
  ui::ShowMessage(InScreenLanguage("\"" + EdTime.Text() + "\" no es una hora (hh:mm): la entrada queda a las " +
                                       TimeText(rowTime) + ".",
                                   "\"" + EdTime.Text() + "\" is no time (hh:mm): the entry stays at " +
                                       TimeText(rowTime) + "."));
  EdTime.Text = TimeText(rowTime);
}

void TPiecesByEmplF::GuardaClick(ui::Component*) {
  // Nothing is saved without its employee and its pieces, and the operator
  // hears which is missing; pieces are a whole number, never cut to fit.
  if (Trim(EdEmployee.Text()).empty()) {
    ui::ShowMessage(InScreenLanguage("Escriba el empleado.", "Type the employee."));
    EdEmployee.SetFocus();
    return;
  }
  // The count has to lie between 1 and 99999, so an entry of 0 pieces is refused. An empty field
  // gets its own message, once Refusal has found no objection to the text.
  const FieldCheck piecesCheck = IntegerField(Label2.Caption(), 1, 99999);
  std::string why = Refusal(piecesCheck, EdPieces.Text());
  if (why.empty() && Trim(EdPieces.Text()).empty()) why = Missing(piecesCheck);
  if (!why.empty()) {
    ui::ShowMessage(why);
    EdPieces.SetFocus();
    return;
  }
  // With no grade chosen the index is negative; the default is used, since a negative index would
  // read before the start of the table.
  const int grade = RGGrade.ItemIndex() < 0 ? 3 : RGGrade.ItemIndex();
  // Each entry carries the time it is saved at, unless a time was typed:
  // an entry saved at 20:30 is never stored with the first entry's 18:00.
  if (timeHld == 0) rowTime = NowTimeOfDay();
  auto press = PressTable(pos_);
  SavePressEntry(*press, EdEmployee.Text(), int(NumberTyped(EdPieces.Text())), kDifficultyGrades[grade].second,
                 DayNumberOf(DateTimePicker1.DateTime()), rowTime);
  // The date and a held time stay for the next entry. The focus returning to the employee field
  // lets EdEmployeeEnter set the grade and the hour shown.
  EdEmployee.Text = "";
  EdPieces.Text = "";
  EdEmployee.SetFocus();
}

void TPiecesByEmplF::CancelaClick(ui::Component*) {
  // Only the entry in hand is dropped: the date and a held time remain in force.
  EdEmployee.Text = "";
  EdPieces.Text = "";
  EdEmployee.SetFocus();
}

void TPiecesByEmplF::ReportClick(ui::Component*) {
  // The report opens on its own period, the days up to today set in its FormShow, whatever date is
  // picked here.
  auto f = ui::CreateForm<TRepEmplPressF>(pos_);
  f->ShowModal();
}

void RegisterPiecesForms() {
  // Both factories dereference c.pos, so the context must carry a TPosF. Each call builds a new
  // form, so no held time or filter comes over from an earlier one.
  Forms().Register("TPiecesByEmplF", [](const FormContext& c) { return std::make_unique<TPiecesByEmplF>(*c.pos); });
  Forms().Register("TRepEmplPressF", [](const FormContext& c) { return std::make_unique<TRepEmplPressF>(*c.pos); });
}

}  // namespace app
