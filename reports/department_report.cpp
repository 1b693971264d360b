/*
 * Shows per-department totals for a range of dates as a grid, a bar chart and a pie. RunView runs
 * the chosen view's statement, hangs the result on the shared DSQ and lets the grid and that
 * view's series read from there; the fourth view goes through the m1 table, which FillM1 fills.
 * RunPie reads the same dates with its own query and ignores both radio groups. Grid and series
 * let go of DSQ before its dataset changes, and the printed table takes whatever dataset DSQ then
 * holds.
 */
#include "reports/department_report.h"

#include <chrono>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "reports/analysis_common.h"
#include "reports/window_print.h"

namespace reports {

TDepartRepF::TDepartRepF(ReportDb db, app::TPosF* pos)
    : ui::Form("TDepartRepF", "DepartRepF"), db_(std::move(db)), pos_(pos) {
  Caption = "Reporte por Departamento";
  SetBounds(4, 30, 1016, 700);
  for (auto& q : QView) q = NewQuery(db_);
  QM1 = NewQuery(db_);
  QPie = NewQuery(db_);
  QPie->SetSQLText(
      "select sum(HL.ext) SUMTOT, HL.dist Dep\nfrom Hist H, Histl HL\nwhere H.num = HL.num\n"
      "and H.date >= :DateF and H.date <= :DateT\ngroup by HL.dist");
  TblM1 = std::make_unique<kdb::TKDBTable>(nullptr);
  TblM1->SetSessionName(db_.Session);
  TblM1->SetDatabaseName("Memory");
  TblM1->SetTableName("m1");
  DSQ = std::make_unique<kdb::TDataSource>();

  Label1.SetBounds(8, 8, 40, 16);
  FromDatePick.SetBounds(50, 6, 110, 21);
  Label2.SetBounds(170, 8, 40, 16);
  ToDatePick.SetBounds(212, 6, 110, 21);
  wwRadioGroup1.SetBounds(330, 0, 350, 94);
  wwRadioGroup1.Items = {"Dinero X Fecha de Factura", "Piezas X Fecha de Factura",
                         "Piezas X Fecha Fac. con grado de dificultad",
                         "Piezas X Fecha Prometida con grado de difucultad"};
  wwRadioGroup1.Columns = 1;
  wwRadioGroup1.ItemIndex = 0;
  wwRadioGroup2.SetBounds(688, 0, 136, 56);
  wwRadioGroup2.Items = {"Todas", "Planchado solo"};
  wwRadioGroup2.ItemIndex = 0;
  CheckBox1.SetBounds(8, 36, 100, 20);
  CheckBox1.Checked = true;
  for (ui::DBChart* c : {&DBChart1, &DBChart2, &DBChart3, &DBChart4}) {
    c->SetBounds(8, 100, 640, 264);
    c->ShowLegend = false;
    c->Visible = c == &DBChart1;
  }
  const struct {
    ui::ChartSeries* s;
    ui::Color color;
    const char* x;
    const char* y;
  } bars[] = {{&Series1, ui::clRed, "Date", "Totalpc"},  {&Series2, ui::clLime, "Date", "TotCompl"},
              {&Series3, ui::clRed, "Date", "TotPcs"},   {&Series4, ui::clRed, "Date", "TotPcs"},
              {&Series5, ui::clRed, "Prom", "Totalpc"},  {&Series6, ui::clGreen, "Prom", "Done"}};
  for (const auto& b : bars) {
    b.s->SeriesColor = b.color;
    // The same four series that CheckBox1Click switches, so the marks agree with CheckBox1, which
    // starts checked. Series2 and Series6 stay without marks.
    b.s->ShowMarks = b.s == &Series1 || b.s == &Series3 || b.s == &Series4 || b.s == &Series5;
    b.s->SetXValues(b.x);
    b.s->SetXLabels(b.x);
    b.s->SetYValues(b.y);
  }
  DBChart5.SetBounds(656, 100, 352, 264);
  // The slices' marks carry each department's name and value; a legend of
  // ten names beside them left the pie no room to name its slices.
  DBChart5.ShowLegend = false;
  Series7.ShowMarks = true;
  DBGrid1.SetBounds(8, 372, 1000, 270);
  DBGrid1.Options = ui::dgTitles | ui::dgColumnResize;
  DBGrid1.ReadOnly = true;
  DBGrid1.SetDataSource(DSQ.get());
  SpeedButton1.SetBounds(8, 650, 80, 40);
  SpeedButton1.Caption = "Imprime";
  BitBtn1.SetBounds(96, 650, 140, 40);
  CheckBox2.SetBounds(244, 660, 150, 20);
  SpeedButton10.SetBounds(410, 650, 200, 40);
  BitBtn2.SetBounds(908, 650, 100, 40);
  BitBtn2.ModalResult = ui::mrCancel;
  ListBox1.Visible = false;

  // The handlers are bound last, so none of them can run a query while the constructor is still
  // setting indexes and check marks.
  OnShow = [this](ui::Component* s) { FormShow(s); };
  for (ui::DateTimePicker* p : {&FromDatePick, &ToDatePick}) p->OnChange = [this](ui::Component* s) { DateChange(s); };
  wwRadioGroup1.OnClick = [this](ui::Component* s) { RunView(s); };
  wwRadioGroup2.OnClick = [this](ui::Component* s) { RunView(s); };
  CheckBox1.OnClick = [this](ui::Component* s) { CheckBox1Click(s); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  BitBtn1.OnClick = [this](ui::Component* s) { BitBtn1Click(s); };
  SpeedButton10.OnClick = [this](ui::Component* s) { SpeedButton10Click(s); };
}

TDepartRepF::~TDepartRepF() {
  // DSQ is declared after the grid and the series and is therefore destroyed before them; they
  // drop their pointer to it here, ahead of the datasets closing.
  DBGrid1.SetDataSource(nullptr);
  for (ui::ChartSeries* s : {&Series1, &Series2, &Series3, &Series4, &Series5, &Series6}) s->SetDataSource(nullptr);
  for (auto& q : QView) app::Guarded([&] { q->Close(); });
  app::Guarded([&] { QPie->Close(); });
  app::Guarded([&] { TblM1->Close(); });
}

void TDepartRepF::FormShow(ui::Component*) {
  // With showing_ set, DateChange and RunView return at once, so no query runs with one picker set
  // and the other not. It must be cleared before the RunView below, or the form would open empty.
  showing_ = true;
  // Both ends count in the pie's statement: shown on the 20th, the range is the 6th to the 20th,
  // fifteen dates.
  FromDatePick.DateTime = Today() - std::chrono::days(14);
  ToDatePick.DateTime = Today();
  showing_ = false;
  RunView(nullptr);
  RunPie();
}

void TDepartRepF::DateChange(ui::Component*) {
  if (showing_) return;
  RunPie();
  RunView(nullptr);
}

void TDepartRepF::SetColumnTitles() {
  // The printed headings, by department number like the grid's titles: a
  // heading taken by position from the first ten rows would put the next
  // department's name over a column whose department has no row.
  if (ListBox1.Items.Count() == 0)
    for (int k = 1; k <= 10; ++k) ListBox1.Items.Add(DepartmentName(db_, k));
  const bool promised = wwRadioGroup1.ItemIndex() == 3;
  // The columns are built anew for each view: the date, ten departments and Totalpc, twelve in
  // all, plus TotCompl in the money view or Done in the promised-date view.
  DBGrid1.ClearColumns();
  DBGrid1.AddColumn(promised ? "Prom" : "Date", promised ? "Prom" : "Date", 80);
  for (int k = 1; k <= 10; ++k) {
    const std::string name = DepartmentName(db_, k);
    // A department without a name keeps its field name as the title, such as "Pices7", so the
    // column can still be told apart.
    DBGrid1.AddColumn("Pices" + std::to_string(k), name.empty() ? "Pices" + std::to_string(k) : name, 70);
  }
  if (wwRadioGroup1.ItemIndex() == 0) DBGrid1.AddColumn("TotCompl", "TotCompl", 80);
  DBGrid1.AddColumn("Totalpc", "Totalpc", 80);
  if (promised) DBGrid1.AddColumn("Done", "Done", 80);
}

void TDepartRepF::RunView(ui::Component*) {
  if (showing_) return;
  // No button chosen (-1) counts as the first view, which keeps the index inside charts and QView.
  const int view = wwRadioGroup1.ItemIndex() < 0 ? 0 : wwRadioGroup1.ItemIndex();
  const bool pressing = wwRadioGroup2.ItemIndex() == 1;
  ui::DBChart* charts[] = {&DBChart1, &DBChart2, &DBChart3, &DBChart4};
  for (int i = 0; i < 4; ++i) charts[i]->Visible = i == view;
  // Series and grid are detached first, since the query or table they read is about to be closed
  // and filled again.
  for (ui::ChartSeries* s : {&Series1, &Series2, &Series3, &Series4, &Series5, &Series6}) s->SetDataSource(nullptr);
  DBGrid1.SetDataSource(nullptr);
  app::Guarded([&] {
    if (view == 3) {
      FillM1(pressing);
      DSQ->SetDataSet(TblM1.get());
      Series5.SetDataSource(DSQ.get());
      Series6.SetDataSource(DSQ.get());
    } else {
      kdb::TKDBQuery& q = *QView[view];
      // Each of the first three views has its own query, but its text depends on the pressing
      // choice too, so the statement is set again on each run and the dates are bound after it.
      q.Close();
      q.SetSQLText(DepartmentViewStatement(view, pressing));
      ReopenWaiting(q, [&](kdb::TKDBQuery& x) {
        x.ParamByName("fdate").SetAsDate(DateNumber(FromDatePick.DateTime()));
        x.ParamByName("tdate").SetAsDate(DateNumber(ToDatePick.DateTime()));
      });
      DSQ->SetDataSet(&q);
      if (view == 0) {
        Series1.SetDataSource(DSQ.get());
        Series2.SetDataSource(DSQ.get());
      } else {
        (view == 1 ? Series3 : Series4).SetDataSource(DSQ.get());
      }
    }
  });
  SetColumnTitles();
  DBGrid1.SetDataSource(DSQ.get());
  // SpeedButton1Click prints only these two views, so the button is hidden for the others.
  SpeedButton1.Visible = view == 0 || view == 1;
}

void TDepartRepF::FillM1(bool pressingOnly) {
  // The m1 table left by the last run is closed and then deleted, because the statement fills it
  // again from nothing.
  if (TblM1->Active()) TblM1->Close();
  if (TblM1->Exists()) TblM1->DeleteTable();
  const double from = DateNumber(FromDatePick.DateTime());
  kdb::TKDBQuery& q = *QM1;
  q.Close();
  q.SetSQLText(DepartmentViewStatement(3, pressingOnly));
  // A ticket taken up to a week before the range may be promised inside it.
  q.ParamByName("fdate").SetAsDate(from - 7);
  // The statement names the lower date twice, as fdate and fdate2; both must get the same day or
  // its parts would cover different tickets.
  q.ParamByName("fdate2").SetAsDate(from - 7);
  q.ParamByName("tdate").SetAsDate(DateNumber(ToDatePick.DateTime()));
  const ui::Cursor was = ui::App().ScreenCursor();
  ui::App().SetScreenCursor(ui::Cursor::SQLWait);
  try {
    q.ExecSQL();
  } catch (...) {
    // The wait cursor is put back on the failing path too, and the error goes on to RunView's
    // Guarded call.
    ui::App().SetScreenCursor(was);
    throw;
  }
  ui::App().SetScreenCursor(was);
  q.Close();
  // Delete leaves the table on the following record, so the loop below has no Next. With a range
  // from the 20th, rows promised on the 15th and 18th go and the first row of the 20th ends it.
  TblM1->Open();
  // Promised dates before the range go; the rows are in promised-date order.
  TblM1->First();
  while (!TblM1->Eof() && TblM1->FieldByName("Prom").AsFloat() < from) TblM1->Delete();
}

void TDepartRepF::RunPie() {
  // Cleared before the query runs, so a failed query leaves an empty pie and not the slices of the
  // former dates.
  Series7.Clear();
  app::Guarded([&] {
    ReopenWaiting(*QPie, [&](kdb::TKDBQuery& q) {
      q.ParamByName("DateF").SetAsDate(DateNumber(FromDatePick.DateTime()));
      q.ParamByName("DateT").SetAsDate(DateNumber(ToDatePick.DateTime()));
    });
    for (QPie->First(); !QPie->Eof(); QPie->Next())
      Series7.Add(QPie->FieldByName("SUMTOT").AsFloat(), DepartmentName(db_, QPie->FieldByName("Dep").AsInteger()));
    // The department that sold most stands out of the pie.
    int biggest = -1;
    // The comparison is strict, so the first of equal slices wins: 120, 300, 300 pulls out index
    // 1. Without slices biggest stays -1 and nothing is pulled out.
    for (int i = 0; i < Series7.Count(); ++i)
      if (biggest < 0 || Series7.Point(i).Y > Series7.Point(biggest).Y) biggest = i;
    if (biggest >= 0) Series7.Explode(biggest);
  });
}

void TDepartRepF::CheckBox1Click(ui::Component*) {
  for (ui::ChartSeries* s : {&Series1, &Series3, &Series4, &Series5}) s->ShowMarks = CheckBox1.Checked();
}

void TDepartRepF::SpeedButton1Click(ui::Component*) {
  const int view = wwRadioGroup1.ItemIndex();
  if (view != 0 && view != 1) return;
  const bool money = view == 0;
  const std::string fmt = money ? "#,0.00" : "#,0.##";
  TableLayout layout;
  layout.Name = money ? "ppReport1" : "ppReport2";
  layout.Title = "Dep Rep";
  layout.Landscape = true;
  layout.Columns.push_back({"Date", "Date", 20});
  // Here k counts from 0 while the fields count from 1: k = 0 pairs field Pices1 with the first
  // heading in ListBox1. A missing heading prints blank.
  for (int k = 0; k < 10; ++k)
    layout.Columns.push_back({"Pices" + std::to_string(k + 1),
                              k < ListBox1.Items.Count() ? ListBox1.Items[k] : std::string(), 20, fmt, true,
                              rpt::Align::Right});
  layout.Columns.push_back({"Totalpc", "Total", 22, fmt, true, rpt::Align::Right});
  rpt::Report rep(TableTemplate(layout));
  // The report reads the dataset already on screen; no query is run again, so paper and grid hold
  // the same records.
  rep.SetDataSet(Shown());
  PreviewReport(rep);
}

void TDepartRepF::BitBtn1Click(ui::Component*) {
  PrintWindowWithoutButtons(*this, {&BitBtn1}, StretchedPictureSize(CheckBox2.Checked(), kPrinterDpi));
}

void TDepartRepF::SpeedButton10Click(ui::Component*) {
  app::ShowForm("TByDepF", SpeedButton10.Caption(), app::FormContext{pos_, {}});
}

}  // namespace reports
