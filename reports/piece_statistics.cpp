/*
 * Runs the piece statistics window: line charts and a grid of pieces by day or by week, a chart of
 * tailoring sales, and printed reports for the chosen period. The constructor prepares the queries
 * and ties charts to them through data sources; showing the form opens the last thirty days.
 * Closing a date picker goes through Reload, which opens the daily figures and, for a longer span,
 * replaces them with the weekly ones. The menu, tax and sales reports each reopen a query of their
 * own on the picker dates, while the department report prints the daily dataset the screen uses.
 */
#include "reports/piece_statistics.h"

#include <chrono>
#include <cstdio>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "platform/report/report.h"
#include "reports/analysis_common.h"

namespace reports {

namespace {


// Two decimals at all times: 2.5 gives "2.50". snprintf cuts a longer number to fit the buffer and
// never writes past it.
std::string Fixed2(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

// Prepares queries, sources, controls and handlers but opens no dataset; that waits for FormShow.
// The db argument has been moved from by the time the body runs, so the body must use db_.
TPcsInfoF::TPcsInfoF(ReportDb db, app::TPosF* pos) : ui::Form("TPcsInfoF", "PcsInfoF"), db_(std::move(db)), pos_(pos) {
  Caption = "Piezas";
  SetBounds(4, 30, 1016, 700);
  auto query = [&](const std::string& sql) { return NewQuery(db_, sql); };
  QDaily = query(PiecesStatement(false));
  QWeekly = query(PiecesStatement(true));
  // Amount of the ticket lines with menu numbers 900 to 999, both included, summed by ticket date.
  // InvDate and Total are the names the Tailoring series reads.
  QTailor = query(
      "select h.date as InvDate, sum(hl.numi *hl.chrg) as Total\nfrom hist h, histl hl\nwhere h.num = hl.num\n"
      "and h.date >= :fdate and h.date <= :tdate\nand hl.menunum between 900 and 999\ngroup by h.date\norder by InvDate");
  // A ticket line joins its price row by menu number and position together; a line with no such
  // price row drops out of the sums.
  QMenu = query(
      "select pl.num, pl.menuposition mp,description, sum(numi) SumItems, sum(numi*totpc1) SumPcs1,\n"
      "sum(numi*totpc2) Sumpcs2, sum(numi*chrg) SumChrg, pl.price\nfrom histl, hist, pricel pl\n"
      "where histl.num = hist.num\nand histl.menunum = pl.num and histl.menuopt = pl.menuposition\n"
      "and hist.date >= :fdate and hist.date <= :tdate\ngroup by pl.num, mp\norder by pl.num, mp");
  QTax = query(
      "select date,sum(Total) Total, Sum( tax1) Stax1,sum(tax2) STax2 from hist\n"
      "where date >= :fdate and date <= :tdate\ngroup by date\norder by date");
  QSales = query(
      "select date, num, total+tax1+tax2 as InvTotal, deposit as PaidToInv, toti+toti2 as Pcs, timein as Time,\n"
      "Pat as Client, Oper\nfrom hist\nwhere date >= :fdate and date <= :tdate\norder by num");
  // Has the same date condition as QSales, so the totals cover the same tickets as the printed
  // list. With no group by it gives one row even for an empty period, with a count of 0.
  QSalesTot = query(
      "select sum(toti+toti2) pcs, sum(total+tax1+tax2) totapt, sum(deposit) PP, count(*) CntInv\nfrom hist\n"
      "where date >= :fdate and date <= :tdate");
  DSDaily = std::make_unique<kdb::TDataSource>();
  DSDaily->SetDataSet(QDaily.get());
  DSWeekly = std::make_unique<kdb::TDataSource>();
  DSWeekly->SetDataSet(QWeekly.get());
  DSTailor = std::make_unique<kdb::TDataSource>();
  DSTailor->SetDataSet(QTailor.get());

  SBPrint.SetBounds(8, 8, 60, 28);
  SBPrint.Caption = "Imprime";
  wwDBDateTimePicker1.SetBounds(76, 10, 110, 21);
  wwDBDateTimePicker2.SetBounds(194, 10, 110, 21);
  Label1.SetBounds(320, 12, 200, 16);
  struct Line {
    const char* daily;
    const char* weekly;
    ui::Color color;
  };
  // The order counts: three totals first, then the ten departments. FormShow finds a department's
  // line by its place here.
  const Line lines[] = {{"Total", "Total", ui::clRed},     {"First5D", "First5D", ui::clGreen},
                        {"Last5D", "Last5D", ui::clYellow}, {"Dep1", "Dep1", ui::clBlue},
                        {"Dep2", "Dep2", ui::clWhite},      {"Dep3", "Dep3", ui::clGray},
                        {"Dep4", "Dep4", ui::clFuchsia},    {"Dep5", "Dep5", ui::clTeal},
                        {"Dep6", "Dep6", ui::clNavy},       {"Dep7", "Dep7", ui::clMaroon},
                        {"Dep8", "Dep8", ui::clLime},       {"Dep9", "Dep9", ui::clOlive},
                        {"Dep10", "Dep10", ui::clPurple}};
  const char* titles[] = {"Total", "D1_5", "D6_10"};
  int i = 0;
  for (const Line& l : lines) {
    // Each entry makes one line on the daily chart and one on the weekly chart, with the same
    // title and color.
    for (ui::DBChart* chart : {&DBChart1, &DBChart3}) {
      const bool weekly = chart == &DBChart3;
      // The thirteen daily lines are named Series1 to Series13 and the weekly ones Series14 to
      // Series26, so no name occurs twice.
      auto& s = chart->Add<ui::ChartSeries>("Series" + std::to_string(i + (weekly ? 14 : 1)), ui::SeriesKind::Line);
      // The first three take their title from the list; after that i = 3 gives "D1" and i = 12
      // gives "D10".
      s.Title = i < 3 ? titles[i] : "D" + std::to_string(i - 2);
      s.SeriesColor = l.color;
      s.SetXValues(weekly ? "InvWeek" : "InvDate");
      s.SetXLabels(weekly ? "InvWeek" : "InvDate");
      s.SetYValues(weekly ? l.weekly : l.daily);
      s.SetDataSource(weekly ? DSWeekly.get() : DSDaily.get());
    }
    ++i;
  }
  for (ui::DBChart* c : {&DBChart1, &DBChart3}) {
    c->SetBounds(8, 40, 660, 330);
    c->Title.Assign({"PCS"});
    c->ShowLegend = true;
  }
  // The daily and weekly charts have the same bounds, so wherever one is shown the other has to be
  // hidden.
  DBChart3.Visible = false;
  // The daily lines and the tailoring sales stand at their ticket dates,
  // named as dates on the axis (the weekly chart counts ISO weeks).
  DBChart1.DateAxis = true;
  DBChart2.DateAxis = true;
  DBChart2.SetBounds(676, 40, 332, 330);
  DBChart2.Title.Assign({"Sastreria"});
  DBChart2.ShowLegend = false;
  Tailoring.SeriesColor = ui::clRed;
  Tailoring.SetXValues("InvDate");
  Tailoring.SetXLabels("InvDate");
  Tailoring.SetYValues("Total");
  Tailoring.SetDataSource(DSTailor.get());
  wwDBGrid1.SetBounds(8, 378, 1000, 260);
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize;
  wwDBGrid1.ReadOnly = true;
  // The day (or the week) with its piece figures; the first column follows
  // the dataset bound (see BindGrid).
  wwDBGrid1.AddColumn("InvDate", "InvDate", 90);
  for (const char* f : {"First5D", "Last5D", "Total"}) wwDBGrid1.AddColumn(f, f, 70);
  // These names exist in both the daily and the weekly figures, so only the first column changes
  // when the grid is bound to the other dataset.
  for (int k = 1; k <= 10; ++k) wwDBGrid1.AddColumn("Dep" + std::to_string(k), "Dep" + std::to_string(k), 60);
  Promised.SetBounds(8, 650, 140, 36);
  ByMenu.SetBounds(156, 650, 140, 36);
  Tax.SetBounds(304, 650, 140, 36);
  Sales.SetBounds(452, 650, 140, 36);
  BitBtn1.SetBounds(908, 650, 100, 36);
  BitBtn1.ModalResult = ui::mrCancel;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  wwDBDateTimePicker1.OnCloseUp = [this](ui::Component* s) { FromCloseUp(s); };
  wwDBDateTimePicker2.OnCloseUp = [this](ui::Component* s) { ToCloseUp(s); };
  Promised.OnClick = [this](ui::Component* s) { PromisedClick(s); };
  ByMenu.OnClick = [this](ui::Component* s) { ByMenuClick(s); };
  Tax.OnClick = [this](ui::Component* s) { TaxClick(s); };
  Sales.OnClick = [this](ui::Component* s) { SalesClick(s); };
  // The print button gives the report by department; the other reports have buttons of their own.
  SBPrint.OnClick = [this](ui::Component* s) { ByDepartmentClick(s); };
}

// Takes the grid and every chart line off their data sources before closing the queries, so that
// no control follows a dataset while it closes or keeps a pointer to a source about to be
// destroyed.
TPcsInfoF::~TPcsInfoF() {
  wwDBGrid1.SetDataSource(nullptr);
  for (ui::DBChart* c : {&DBChart1, &DBChart2, &DBChart3})
    for (ui::ChartSeries* s : c->Series()) s->SetDataSource(nullptr);
  // Each Close has its own guard, so the queries are closed one by one and not as a single step.
  for (auto* q : {QDaily.get(), QWeekly.get(), QTailor.get(), QMenu.get(), QTax.get(), QSales.get(), QSalesTot.get()})
    app::Guarded([&] { q->Close(); });
}

// Opens a query again for a period given as day numbers. The statement must have parameters named
// fdate and tdate. Nothing is returned about the outcome.
void TPcsInfoF::OpenRange(kdb::TKDBQuery& q, double from, double to) {
  app::Guarded([&] {
    ReopenWaiting(q, [&](kdb::TKDBQuery& x) {
      x.ParamByName("fdate").SetAsDate(from);
      x.ParamByName("tdate").SetAsDate(to);
    });
  });
}

void TPcsInfoF::FormShow(ui::Component*) {
  // The English screen says so in its label.
  if (Label1.Caption().find("Piezas") == std::string::npos) DBChart2.Title.Assign({"Tailoring"});
  for (int k = 1; k <= 10; ++k) {
    const std::string name = DepartmentName(db_, k);
    if (!name.empty()) DBChart1.SeriesAt(k + 2).Title = name;
  }
  const double today = DateNumber(Today());
  // With fromEOD set to "a" the from picker shows today; otherwise it shows the date thirty days
  // back.
  wwDBDateTimePicker1.DateTime = fromEOD == "a" ? Today() : Today() - std::chrono::days(30);
  wwDBDateTimePicker2.DateTime = Today();
  // The last thirty days, whatever the from picker shows.
  OpenRange(*QDaily, today - 30, today);
  app::Guarded([&] { QDaily->Last(); });
  DBChart1.Visible = true;
  DBChart3.Visible = false;
  BindGrid(false);
  OpenRange(*QTailor, today - 30, today);
}

// Points the grid at the daily or the weekly dataset. The source is taken off first, because the
// first column's field changes between InvDate and InvWeek and each name belongs to only one of
// the two.
void TPcsInfoF::BindGrid(bool weekly) {
  wwDBGrid1.SetDataSource(nullptr);
  const char* key = weekly ? "InvWeek" : "InvDate";
  wwDBGrid1.Column(0).FieldName = key;
  wwDBGrid1.Column(0).Title = key;
  wwDBGrid1.SetDataSource(weekly ? DSWeekly.get() : DSDaily.get());
}

// Forgets the start mode, so it holds for one showing and has to be set again before the next.
void TPcsInfoF::FormClose(ui::Component*, ui::CloseAction&) { fromEOD.clear(); }

// Runs after either picker closes. The daily figures are opened first in every case, and a long
// span then swaps in the weekly ones. The grid is bound again only after the from picker; after
// the to picker it keeps the dataset it had.
void TPcsInfoF::Reload(bool fromPicker) {
  // Measured before the next line may copy the from date into the to picker, so the choice between
  // days and weeks follows the dates as they were picked.
  const double span = DateNumber(wwDBDateTimePicker2.DateTime()) - DateNumber(wwDBDateTimePicker1.DateTime());
  if (userv == "a") wwDBDateTimePicker2.DateTime = wwDBDateTimePicker1.DateTime();
  const double from = DateNumber(wwDBDateTimePicker1.DateTime()), to = DateNumber(wwDBDateTimePicker2.DateTime());
  OpenRange(*QDaily, from, to);
  DBChart1.Visible = true;
  DBChart3.Visible = false;
  if (fromPicker) BindGrid(false);
  // A span of exactly 31, such as 1 January to 1 February, stays daily; 2 February makes it 32 and
  // weekly. A to date before the from date gives a negative span and stays daily.
  if (span > 31) {
    app::Guarded([&] { QDaily->Close(); });
    OpenRange(*QWeekly, from, to);
    DBChart3.Visible = true;
    DBChart1.Visible = false;
    if (fromPicker) BindGrid(true);
  }
  // Opened for the same dates in both cases, so the tailoring chart covers the period of the piece
  // chart beside it.
  OpenRange(*QTailor, from, to);
}

void TPcsInfoF::FromCloseUp(ui::Component*) { Reload(true); }
void TPcsInfoF::ToCloseUp(ui::Component*) { Reload(false); }

// Reads the due hour from the system table and hands it to the TDueInvF form as deftimeo. If the
// table has no row, due stays empty and the form is still opened.
void TPcsInfoF::PromisedClick(ui::Component*) {
  std::string due;
  app::Guarded([&] {
    kdb::TKDBQuery q;
    q.SetSessionName(db_.Session);
    q.SetDatabaseName(db_.Database);
    q.SetSQLText("select DueHour from system");
    q.Open();
    if (!q.IsEmpty()) due = q.FieldByName("DueHour").AsString();
  });
  app::ShowForm("TDueInvF", Promised.Caption(), app::FormContext{pos_, {{"deftimeo", due}}});
}

// Common start of the menu, tax and sales reports: opens the query on the dates now in the pickers
// and returns a layout with name, title and period line. The caller still has to add the columns
// and bind the same query to the report.
TableLayout TPcsInfoF::RangeReport(kdb::TKDBQuery& q, const std::string& name, const std::string& title) {
  OpenRange(q, DateNumber(wwDBDateTimePicker1.DateTime()), DateNumber(wwDBDateTimePicker2.DateTime()));
  TableLayout layout;
  layout.Name = name;
  layout.Title = title;
  // The report's two date labels.
  layout.Notes = {ShortDate(wwDBDateTimePicker1.DateTime()) + "  " + ShortDate(wwDBDateTimePicker2.DateTime())};
  return layout;
}

// The column fields are the aliases in QMenu's statement, so a renamed alias has to be changed
// here as well. The tax and sales reports depend on their statements in the same way.
void TPcsInfoF::ByMenuClick(ui::Component*) {
  TableLayout layout = RangeReport(*QMenu, "SummaryByMenu", "Summary by  menu");
  layout.Columns = {{"description", "Description", 60},
                    {"mp", "Mp", 10, "", false, rpt::Align::Right},
                    {"num", "Num", 10, "", false, rpt::Align::Right},
                    {"SumChrg", "Chrg", 25, "#,0.00;-#,0.00", true, rpt::Align::Right},
                    {"SumItems", "Items", 18, "", true, rpt::Align::Right},
                    {"SumPcs1", "Pcs", 18, "", true, rpt::Align::Right},
                    {"price", "Price", 20, "#,0.00", false, rpt::Align::Right}};
  rpt::Report rep(TableTemplate(layout));
  rep.SetDataSet(QMenu.get());
  PreviewReport(rep);
}

void TPcsInfoF::TaxClick(ui::Component*) {
  TableLayout layout = RangeReport(*QTax, "TaxByHistory", "Taxes By Hitory File");
  layout.Columns = {{"date", "Date", 25},
                    {"Stax1", "Tax1", 25, "#,0.00", true, rpt::Align::Right},
                    {"STax2", "Tax2", 25, "#,0.00", true, rpt::Align::Right},
                    {"Total", "Total", 30, "#,0.00", true, rpt::Align::Right}};
  rpt::Report rep(TableTemplate(layout));
  rep.SetDataSet(QTax.get());
  PreviewReport(rep);
}

// Prints the ticket list from QSales with a block of totals from QSalesTot, both opened for the
// same dates. The three averages are members of the form, so their text lasts from one print to
// the next.
void TPcsInfoF::SalesClick(ui::Component*) {
  TableLayout layout = RangeReport(*QSales, "SalesByInvNum", "Sales by Inv Num");
  OpenRange(*QSalesTot, DateNumber(wwDBDateTimePicker1.DateTime()), DateNumber(wwDBDateTimePicker2.DateTime()));
  const double pcs = QSalesTot->FieldByName("pcs").AsFloat(), total = QSalesTot->FieldByName("totapt").AsFloat();
  const double count = QSalesTot->FieldByName("CntInv").AsFloat();
  // In this order; a division by zero stops here, and the averages not yet
  // computed keep the text they had.
  if (count != 0) {
    // With 4 tickets, a total of 200 and 10 pieces, the average ticket is 50, the average charge
    // for a piece 20 and the pieces per ticket "2.50". With 0 pieces only the first is renewed.
    avgInv_ = CurrencyText(total / count);
    if (pcs != 0) {
      avgChrg_ = CurrencyText(total / pcs);
      avgPcs_ = Fixed2(pcs / count);
    }
  }
  layout.Columns = {{"num", "InvNum", 18},
                    {"InvTotal", "InvTotal", 22, "#,0.00", true, rpt::Align::Right},
                    {"PaidToInv", "PaidToInv", 22, "#,0.00", true, rpt::Align::Right},
                    {"Pcs", "Pcs", 12, "", true, rpt::Align::Right},
                    {"Time", "Time", 20},
                    {"Client", "Client", 25},
                    {"Oper", "Oper", 10}};
  // The counts were read as floating point; the cast drops the fraction so that 12 prints as "12"
  // and not "12.000000".
  const std::pair<const char*, std::string> figures[] = {
      {"InvCntr", std::to_string(static_cast<long long>(count))},
      {"Tot Sale", CurrencyText(total)},
      {"Prepaid", CurrencyText(QSalesTot->FieldByName("PP").AsFloat())},
      {"Pcs", std::to_string(static_cast<long long>(pcs))},
      {"AvgInv", avgInv_},
      {"AvgChrg", avgChrg_},
      {"AvgPcs", avgPcs_}};
  double x = 0;
  // Each figure is a label with its value below it, 26 wide and 27 apart, so the seven start at 0,
  // 27 and so on up to 162.
  for (const auto& [title, value] : figures) {
    layout.Summary.push_back(TextItem(std::string("Lab") + title, x, 12, 26, title, 8, true));
    layout.Summary.push_back(TextItem(std::string("Val") + title, x, 17, 26, value, 8));
    x += 27;
  }
  rpt::Report rep(TableTemplate(layout));
  rep.SetDataSet(QSales.get());
  PreviewReport(rep);
  // Closed only after the preview, because the report reads its rows from QSales.
  app::Guarded([&] {
    QSales->Close();
    QSalesTot->Close();
  });
}

// Prints QDaily as it stands, with no reopening and no period line, unlike the reports that go
// through RangeReport. The fourteen columns add up to a width of 230, hence the landscape page.
void TPcsInfoF::ByDepartmentClick(ui::Component*) {
  TableLayout layout;
  layout.Name = "PcsDepDay";
  layout.Title = "Pcs x Dep x Day";
  layout.Landscape = true;
  layout.Columns = {{"InvDate", "InvDate", 22},
                    {"Total", "Total", 16, "", true, rpt::Align::Right},
                    {"First5D", "D1_5", 16, "", true, rpt::Align::Right},
                    {"Last5D", "D6_10", 16, "", true, rpt::Align::Right}};
  for (int k = 1; k <= 10; ++k)
    layout.Columns.push_back({"Dep" + std::to_string(k), "D" + std::to_string(k), 16, "", true, rpt::Align::Right});
  rpt::Report rep(TableTemplate(layout));
  rep.SetDataSet(QDaily.get());
  PreviewReport(rep);
}

}  // namespace reports
