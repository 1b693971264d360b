/*
 * Backs two dialogs whose queries come from one helper that ties them to the report session and
 * database. The date-range form opens two queries per press with the same parameters: one row per
 * ticket is summed in memory, while the joined rows feed the report, whose total events hand back
 * those ready sums. The audit form keeps a single query, reopened at each show and shared by grid
 * and printout, so its print button relies on FormShow having run first.
 */
#include "reports/history_prints.h"

#include <cstdio>

#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "reports/report_templates.h"

namespace reports {

namespace {

// Only prepares the query; the caller sets the parameters and opens it.
std::unique_ptr<kdb::TKDBQuery> MakeQuery(const ReportDb& db, const std::string& sql) {
  auto q = std::make_unique<kdb::TKDBQuery>();
  q->SetSessionName(db.Session);
  q->SetDatabaseName(db.Database);
  q->SetSQLText(sql);
  return q;
}

}  // namespace

TPrtInvlDF::TPrtInvlDF(ReportDb db) : ui::Form("TPrtInvlDF", "PrtInvlDF"), db_(std::move(db)) {
  Caption = "Route";
  SetBounds(200, 160, 360, 130);
  DateTimePicker1.SetBounds(8, 8, 110, 21);
  DateTimePicker2.SetBounds(128, 8, 110, 21);
  DateTimePicker1.DateTime = Today();
  DateTimePicker2.DateTime = Today();
  Label1.SetBounds(8, 44, 40, 16);
  Edit1.SetBounds(56, 40, 100, 21);
  SpeedButton1.SetBounds(8, 80, 100, 28);
  BitBtn1.SetBounds(250, 80, 90, 28);
  BitBtn1.ModalResult = ui::mrCancel;
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
}

TPrtInvlDF::~TPrtInvlDF() {
  // Qhist stays null until the first print, so a form closed unused has nothing to close.
  if (Qhist) Qhist->Close();
}

void TPrtInvlDF::SpeedButton1Click(ui::Component*) {
  const bool byRoute = !Edit1.Text().empty();
  // The clause and its parameter follow the same flag: an empty box leaves both out and takes the
  // tickets of every route.
  const std::string route = byRoute ? " and hist.route = :route" : "";
  // The tickets, for the sums; and the tickets with their lines, printed.
  Qhist = MakeQuery(db_, "select * from hist where  date >= :Fdate and date <= :tdate" + route);
  // The left join keeps a ticket that has no lines, and ordering by number first keeps the lines
  // of one ticket together.
  auto lines = MakeQuery(db_,
                         "select hist.*, Total + Tax1 + Tax2 as TotPt, histl.Numi, histl.Desc, histl.Totpc1, "
                         "histl.Ext from hist left outer join histl on histl.Num = hist.Num where hist.date >= :Fdate "
                         "and hist.date <= :tdate" +
                             route + " order by hist.num, histl.Numi");
  for (kdb::TKDBQuery* q : {Qhist.get(), lines.get()}) {
    q->ParamByName("Fdate").SetAsDate(DateNumber(DateTimePicker1.DateTime()));
    q->ParamByName("tdate").SetAsDate(DateNumber(DateTimePicker2.DateTime()));
    if (byRoute) q->ParamByName("route").SetAsString(Edit1.Text());
    q->Open();
  }
  // The sums come from Qhist because the joined rows repeat the ticket's amounts on each line: a
  // ticket of 10.00 with three lines would add 30.00.
  double total = 0, withTax = 0;
  long long pieces = 0;
  for (Qhist->First(); !Qhist->Eof(); Qhist->Next()) {
    const double t = Qhist->FieldByName("Total").AsFloat();
    total += t;
    withTax += t + Qhist->FieldByName("Tax1").AsFloat() + Qhist->FieldByName("Tax2").AsFloat();
    pieces += Qhist->FieldByName("Toti").AsInteger();
  }
  rpt::Report rep(TicketsWithLines("PrtInvlD", "All Invoices", "TotPt"));
  rep.Component("ppLabelFrom").Caption = ShortDate(DateTimePicker1.DateTime());
  rep.Component("ppLabelTo").Caption = ShortDate(DateTimePicker2.DateTime());
  rep.Component("ppPrinted").Caption = PrintedAt();
  rep.On(kLinesTotalWithTax, [=](rpt::EventContext& e) { e.Value = ui::FormatDisplayNumber(withTax, "#,##0.00"); });
  rep.On(kLinesTotal, [=](rpt::EventContext& e) { e.Value = ui::FormatDisplayNumber(total, "#,##0.00"); });
  rep.On(kLinesPieces, [=](rpt::EventContext& e) { e.Value = std::to_string(pieces); });
  rep.SetDataSet(lines.get());
  rep.DeviceType = rpt::Device::Screen;
  rep.Print();
  lines->Close();
}

TAuditInvByCF::TAuditInvByCF(ReportDb db) : ui::Form("TAuditInvByCF", "AuditInvByCF"), db_(std::move(db)) {
  Caption = "AuditInvByCF";
  SetBounds(120, 100, 760, 480);
  Label1.SetBounds(8, 8, 400, 18);
  // Both halves of the client key must match, and a ticket without a matching client drops out of
  // the inner join.
  KDBQuery1 = MakeQuery(db_,
                        "select i.Num, i.Pat as Cli, i.Pat2 as Cli2, i.PatName as Cli, i. total,ddate as DueDate, "
                        "p.lasttrans as LastPmnt,i.conv\nfrom inv as i, pat as p\nwhere\ni.pat = p.num and\n"
                        "i.pat2 = p.num2 and\ni.ddate < p.lasttrans\norder by i.num");
  DataSource1 = std::make_unique<kdb::TDataSource>();
  DataSource1->SetDataSet(KDBQuery1.get());
  wwDBGrid1.SetBounds(8, 30, 744, 400);
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize | ui::dgRowSelect;
  wwDBGrid1.ReadOnly = true;
  wwDBGrid1.SetDataSource(DataSource1.get());
  SpeedButton1.SetBounds(8, 440, 100, 30);
  BitBtn1.SetBounds(660, 440, 90, 30);
  BitBtn1.ModalResult = ui::mrCancel;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
}

TAuditInvByCF::~TAuditInvByCF() {
  // The grid lets go of the data source before the query behind it closes.
  wwDBGrid1.SetDataSource(nullptr);
  KDBQuery1->Close();
}

// Tied to the select list in the constructor: a column added ahead of i.Pat or i.PatName shifts
// these positions.
std::string TAuditInvByCF::NumberField() const { return KDBQuery1->Fields()[1]->FieldName(); }
std::string TAuditInvByCF::NameField() const { return KDBQuery1->Fields()[3]->FieldName(); }

void TAuditInvByCF::FormShow(ui::Component*) {
  KDBQuery1->Close();
  // Opened before the columns are built, because two of them take their field names from the
  // result.
  KDBQuery1->Open();
  wwDBGrid1.ClearColumns();
  wwDBGrid1.AddColumn("Num", "Num", 60);
  wwDBGrid1.AddColumn(NumberField(), "Cli", 80);
  wwDBGrid1.AddColumn("Cli2", "Cli2", 40);
  wwDBGrid1.AddColumn(NameField(), "Cli", 240);
  wwDBGrid1.AddColumn("total", "total", 80).DisplayFormat = "#,##0.00";
  wwDBGrid1.AddColumn("DueDate", "DueDate", 90);
  wwDBGrid1.AddColumn("LastPmnt", "LastPmnt", 90);
}

void TAuditInvByCF::SpeedButton1Click(ui::Component*) {
  rpt::Report rep(UncollectedTemplate());
  // The template's fields are bound to the same position-based names as the grid columns.
  rep.Component("DBClientNumber").Field = NumberField();
  rep.Component("DBClientName").Field = NameField();
  rep.Component("ppPrinted").Caption = PrintedAt();
  rep.SetDataSet(KDBQuery1.get());
  rep.DeviceType = rpt::Device::Screen;
  rep.Print();
}

}  // namespace reports
