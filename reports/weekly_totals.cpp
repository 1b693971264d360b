/*
 * Folds the rows of the day table into weekly rows held in two Memory tables and shows them as a
 * chart, a grid and four totals. FormShow opens the day table, builds `week` and `week2` and runs
 * PostToWeek, which fills the first row by row and the second by SQL. A date picker leads to
 * ApplyRange, which sets the shared flag `filtered_` and puts both tables through InRange again.
 * Both paths end in ShowTotals. FormClose unbinds the controls before it deletes the tables, and
 * the destructor runs it too.
 */
#include "reports/weekly_totals.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/form_helpers.h"
#include "app/schema.h"
#include "engine/dataset/kdb_query.h"
#include "reports/analysis_common.h"
#include "reports/window_print.h"

namespace reports {

namespace {

// The general number format: up to fifteen significant digits.
std::string General(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Rounds to four decimals, so that binary residue does not build up in sums: 12.34567 becomes
// 123456.7, then 123457, then 12.3457.
double Cents4(double v) { return std::round(v * 10000) / 10000; }

// Fills the calculated fields of both week tables. Only `week` has SaleVsIncome, hence the
// FindField test. With 900 taken in, 50 prepaid and 30 paid to balance, DayTotal is 980; against
// sales of 1000, SaleVsIncome is -20.
void DayTotals(kdb::TDataSet& ds) {
  const double in = ds.FieldByName("TotDollarIn").AsFloat() + ds.FieldByName("Prepaid").AsFloat() +
                    ds.FieldByName("PayToBal").AsFloat();
  ds.FieldByName("DayTotal").SetAsFloat(in);
  if (ds.FindField("SaleVsIncome") != nullptr)
    ds.FieldByName("SaleVsIncome").SetAsFloat(in - ds.FieldByName("TotSale").AsFloat());
}

std::unique_ptr<kdb::TKDBTable> WeekTable(const ReportDb& db, const std::string& name, bool withSaleVsIncome) {
  auto t = std::make_unique<kdb::TKDBTable>(nullptr);
  t->SetSessionName(db.Session);
  t->SetDatabaseName("Memory");
  t->SetTableName(name);
  // A table still standing under this name is dropped first, so the weeks start from no rows and
  // from the layout below.
  if (t->Exists()) t->DeleteTable();
  // The day table's layout, without its key: one row a week, in the order built.
  app::TableSpec spec = app::TableOf("day");
  spec.name = name;
  spec.store = app::Store::Memory;
  spec.indexes.clear();
  app::CreateTableFrom(spec, *t);
  // The calculated fields are added while the table is still closed; FormShow opens it afterwards.
  t->AddField("DayTotal", kdb::ftFloat, 0, kdb::fkCalculated);
  if (withSaleVsIncome) t->AddField("SaleVsIncome", kdb::ftFloat, 0, kdb::fkCalculated);
  t->OnCalcFields = DayTotals;
  return t;
}

}  // namespace

// Sets up layout, bindings by field name and handlers only. The day table is named here but not
// opened until FormShow.
TWeekTotF::TWeekTotF(ReportDb db) : ui::Form("TWeekTotF", "weektotF"), db_(std::move(db)) {
  Caption = "Ventas e Ingresos por Semana";
  SetBounds(40, 30, 1000, 680);
  day = std::make_unique<kdb::TKDBTable>(nullptr);
  day->SetSessionName(db_.Session);
  day->SetDatabaseName(db_.Database);
  day->SetTableName("day");
  DSWeek = std::make_unique<kdb::TDataSource>();
  DSWeek2 = std::make_unique<kdb::TDataSource>();

  Label1.SetBounds(8, 10, 40, 16);
  wwDBDateTF.SetBounds(50, 8, 110, 21);
  Label2.SetBounds(170, 10, 40, 16);
  wwDBDateTT.SetBounds(212, 8, 110, 21);
  // An empty DateTime stands for "no date"; ApplyRange compares against it to tell whether a range
  // was given.
  wwDBDateTF.DateTime = ui::DateTime{};
  wwDBDateTT.DateTime = ui::DateTime{};
  DBChart1.SetBounds(8, 40, 984, 300);
  DBChart1.Title.Assign({"Ventas e Ingresos"});
  // The weeks stand at their Mondays, named as dates on the axis.
  DBChart1.DateAxis = true;
  DBChart1.ShowLegend = true;
  const struct {
    ui::ChartSeries* s;
    const char* title;
    ui::Color color;
    const char* y;
  } lines[] = {{&Series1, "Venta", ui::clRed, "TotSale"},
               {&Series2, "Cobrado", ui::clGreen, "TotDollarIn"},
               {&Series3, "A\u00f1o Antes", ui::clAqua, "DayTotal"}};
  for (const auto& l : lines) {
    l.s->Title = l.title;
    l.s->SeriesColor = l.color;
    l.s->SetXValues("Date");
    l.s->SetYValues(l.y);
  }
  DBGrid1.SetBounds(8, 348, 984, 240);
  DBGrid1.Options = ui::dgTitles | ui::dgColumnResize;
  DBGrid1.ReadOnly = true;
  DBGrid1.AddColumn("Date", "Fecha", 90);
  DBGrid1.AddColumn("TotSale", "TotVenta", 100).DisplayFormat = "#,##0.00";
  DBGrid1.AddColumn("DayTotal", "TotalDia", 100).DisplayFormat = "#,##0.00";
  DBGrid1.AddColumn("TotDollarIn", "TotCobro", 100).DisplayFormat = "#,##0.00";
  DBGrid1.AddColumn("Prepaid", "Prepago", 90).DisplayFormat = "#,##0.00";
  DBGrid1.AddColumn("PayToBal", "PagoBal", 90).DisplayFormat = "#,##0.00";
  DBGrid1.AddColumn("SaleVsIncome", "FacturasVsIngresos", 140).DisplayFormat = "#,##0.00";
  DBGrid1.OnCalcCellColors = [](ui::Component*, kdb::TField* f, bool, ui::CellColors& c) {
    if (f == nullptr) return;
    if (f->FieldName() == "TotSale") c.Background = ui::clRed, c.Font = ui::clWhite;
    if (f->FieldName() == "DayTotal") c.Background = ui::clGreen, c.Font = ui::clWhite;
    if (f->FieldName() == "SaleVsIncome") c.Background = ui::clYellow;
  };
  int x = 8;
  for (ui::Edit* e : {&Edit1, &Edit2, &Edit3, &Edit4}) {
    e->SetBounds(x, 600, 130, 21);
    e->ReadOnly = true;
    x += 138;
  }
  // After four boxes x is 8 + 4 * 138 = 560, so the percent sign lands just right of the ratio in
  // Edit4.
  Label3.SetBounds(x, 602, 16, 16);
  SinAno.SetBounds(600, 596, 130, 28);
  Print.SetBounds(740, 596, 80, 28);
  CheckBox1.SetBounds(740, 630, 150, 20);
  BitBtn1.SetBounds(900, 596, 90, 32);
  BitBtn1.ModalResult = ui::mrCancel;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  wwDBDateTF.OnCloseUp = [this](ui::Component*) { ApplyRange(true); };
  wwDBDateTT.OnCloseUp = [this](ui::Component*) { ApplyRange(false); };
  // Enter in either picker always acts as a change of the from date.
  for (ui::DateTimePicker* p : {&wwDBDateTF, &wwDBDateTT})
    p->OnKeyDown = EnterRuns([this](ui::Component*) { ApplyRange(true); });
  SinAno.OnClick = [this](ui::Component* s) { SinAnoClick(s); };
  Print.OnClick = [this](ui::Component* s) { PrintClick(s); };
}

// Covers a form destroyed without being closed. After a normal close `week` and `week2` are
// already null, and FormClose skips them.
TWeekTotF::~TWeekTotF() {
  ui::CloseAction a = ui::CloseAction::caHide;
  FormClose(nullptr, a);
}

// The week tables must be open before PostToWeek appends to them. The series and the grid are
// bound last, so they do not follow the cursor while the rows are being written.
void TWeekTotF::FormShow(ui::Component*) {
  app::Guarded([&] {
    day->Open();
    week = WeekTable(db_, "week", true);
    week2 = WeekTable(db_, "week2", false);
    week->Open();
    week2->Open();
    for (kdb::TKDBTable* t : {week.get(), week2.get()})
      t->SetOnFilterRecord([this, t](kdb::TDataSet& ds, bool& accept) { accept = InRange(ds, t == week2.get()); });
    DSWeek->SetDataSet(week.get());
    DSWeek2->SetDataSet(week2.get());
    const ui::Cursor was = ui::App().ScreenCursor();
    ui::App().SetScreenCursor(ui::Cursor::HourGlass);
    PostToWeek();
    ui::App().SetScreenCursor(was);
  });
  Series1.SetDataSource(DSWeek.get());
  Series2.SetDataSource(DSWeek.get());
  Series3.SetDataSource(DSWeek2.get());
  DBGrid1.SetDataSource(DSWeek.get());
}

// Reads the whole day table into memory, lets BuildWeeks group it, and stores the result. The
// steps depend on their order: `week2` is copied from `week`, so `week` must be complete first.
void TWeekTotF::PostToWeek() {
  std::vector<DayFigures> days;
  for (day->First(); !day->Eof(); day->Next()) {
    kdb::TField& date = day->FieldByName("Date");
    // A null date is handed on as 0, so the row still reaches BuildWeeks.
    days.push_back({date.IsNull() ? 0 : date.AsFloat(), day->FieldByName("TotSale").AsFloat(),
                    day->FieldByName("TotDollarIn").AsFloat(), day->FieldByName("Prepaid").AsFloat(),
                    day->FieldByName("PayToBal").AsFloat()});
  }
  for (const WeekRow& w : BuildWeeks(days)) {
    week->Append();
    week->FieldByName("Date").SetAsDateTime(w.Date);
    week->FieldByName("TotSale").SetAsFloat(Cents4(w.TotSale));
    week->FieldByName("TotDollarIn").SetAsFloat(Cents4(w.TotDollarIn));
    week->FieldByName("Prepaid").SetAsFloat(Cents4(w.Prepaid));
    week->FieldByName("PayToBal").SetAsFloat(Cents4(w.PayToBal));
    week->Post();
  }
  // The totals cover every stored week, the last one included: a week
  // still being summed when the boxes were filled would be missing from
  // totals that claim to be the whole table's.
  kdb::TKDBQuery q;
  q.SetSessionName(db_.Session);
  q.SetDatabaseName("Memory");
  q.SetSQLText(
      "select sum(totSale) s1,sum(TotDollarIn +Prepaid+paytoBal) s2,sum(TotDollarIn +Prepaid+paytoBal -  totSale) s3\n"
      "from \"memory\\week\"");
  q.Open();
  const double sales = q.FieldByName("s1").AsFloat();
  // The ratio is asked for only with sales above zero, which keeps ShowTotals from dividing by
  // zero.
  ShowTotals(sales, q.FieldByName("s2").AsFloat(), sales > 0);
  q.Close();
  // Last year's weeks line up with this year's.
  q.SetSQLText("insert into \"memory\\Week2\"\nselect * from \"memory\\week\"");
  // The copy comes before the update, so only the rows of `week2` are moved and `week` keeps its
  // dates. As 365 days are 52 weeks and one day, a Monday lands on a Tuesday: 2 January 2023
  // becomes 2 January 2024.
  q.ExecSQL();
  q.SetSQLText("update \"memory\\week2\" LY\nset LY.date = LY.date+365");
  q.ExecSQL();
  // The SQL wrote to `week2` through a separate query, so the open table has to be refreshed to
  // show the new rows.
  week2->Refresh();
  week->First();
  DBChart1.RefreshData();
}

// Sales of 2000 and 1900 taken in give a difference of -100 and a ratio of 95. The caller decides
// through `withRatio` whether the division may be done.
void TWeekTotF::ShowTotals(double sales, double in, bool withRatio) {
  Edit1.Text = CurrencyText(sales);
  Edit2.Text = CurrencyText(in);
  Edit3.Text = CurrencyText(in - sales);
  // Without sales there is no ratio: an earlier range's must not stay
  // beside these totals.
  Edit4.Text = withRatio ? General(in / sales * 100) : std::string();
}

// Both ends of the range count. A week is judged by its stored date alone, so a range starting on
// a Wednesday leaves out the week that began two days earlier.
bool TWeekTotF::InRange(kdb::TDataSet& ds, bool lastYear) const {
  if (!filtered_) return true;
  const double date = ds.FieldByName("Date").AsFloat();
  const double from = DateNumber(wwDBDateTF.DateTime()), to = DateNumber(wwDBDateTT.DateTime());
  // The last-year line runs two months past the range.
  return date >= from && date <= to + (lastYear ? 60 : 0);
}

// Applies the pickers' dates to both tables and sums the weeks that remain. The pickers can fire
// while no week table exists, before FormShow or after FormClose, hence the first test.
void TWeekTotF::ApplyRange(bool fromPicker) {
  if (!week || !week->Active()) return;
  const bool noFrom = wwDBDateTF.DateTime() == ui::DateTime{};
  // Only a change of the from date fills an empty to date, with the present time.
  if (fromPicker && wwDBDateTT.DateTime() == ui::DateTime{}) wwDBDateTT.DateTime = ui::App().clock().Now();
  // The from date alone switches the range on: without it InRange accepts every row, whatever the
  // to date says.
  filtered_ = !noFrom;
  for (kdb::TKDBTable* t : {week.get(), week2.get()}) {
    // The filter function stays the same and only the dates it reads have changed, so the filter
    // is turned off and on to have the rows tested again.
    t->SetFiltered(false);
    t->SetFiltered(true);
  }
  DBChart1.RefreshData();
  // Summed to four decimals, as the money columns hold them.
  double sales = 0, in = 0;
  // The walk meets only rows the filter accepts, so these totals belong to the shown weeks, while
  // PostToWeek sums the whole table in SQL.
  for (week->First(); !week->Eof(); week->Next()) {
    sales = Cents4(sales + week->FieldByName("TotSale").AsFloat());
    in = Cents4(in + week->FieldByName("DayTotal").AsFloat());
  }
  week->First();
  ShowTotals(sales, in, sales != 0);
}

// Clears the points of the line only; the rows of `week2` stay.
void TWeekTotF::SinAnoClick(ui::Component*) { Series3.Clear(); }

void TWeekTotF::PrintClick(ui::Component*) {
  // The list of buttons is empty, so the picture shows the window with its buttons. The check box
  // picks 1800 x 2400 printer pixels over 900 x 1200.
  PrintWindowWithoutButtons(*this, {}, StretchedPictureSize(CheckBox1.Checked(), kPrinterDpi));
}

// Controls let go of their data sources before the tables behind them are deleted. The day table
// is only closed, since the constructor made it and FormShow opens it again, while the week tables
// are reset and built anew.
void TWeekTotF::FormClose(ui::Component*, ui::CloseAction&) {
  DBGrid1.SetDataSource(nullptr);
  for (ui::ChartSeries* s : {&Series1, &Series2, &Series3}) s->SetDataSource(nullptr);
  app::Guarded([&] { day->Close(); });
  for (auto* t : {&week, &week2})
    if (*t) {
      app::Guarded([&] {
        (*t)->Close();
        (*t)->DeleteTable();
      });
      t->reset();
    }
}

}  // namespace reports
