/*
 * Shows one client's tickets over a date range and turns that list into a chart, an HTML export,
 * printed summaries or a mailed PDF. Patvar, PatVar2 and the two date pickers are the shared
 * state: RunList, FillChart and Summary read them on each run, so they must be set before any of
 * these is called. FormShow picks the range and calls RunList, which fills list_, binds the grid
 * and redraws the chart. Summary builds a JSON layout, chooses list_ or a joined query of its own
 * as the data, and sends the report to the printer or to a file. AllClientsClick drives the same
 * RunList and Summary pair once per marked client.
 */
#include "customers/inv_by_client_form.h"

#include <chrono>
#include <filesystem>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "customers/customer_forms.h"
#include "customers/mail_account.h"
#include "platform/devices/mail.h"
#include "platform/report/export.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace customers {

namespace fs = std::filesystem;
using app::Guarded;
using app::OpenIfClosed;

namespace {

// The order summary: the header, each ticket (with "Detallada" its lines
// under it; the journal summary its journal rows; the lines summary its
// lines with their charges), the sums at the end. Kinds: 0 plain,
// 1 detailed, 2 journal, 3 lines.
std::string SummaryLayout(int kind) {
  // The JSON is put together from pieces: this opening part leaves the bands array open after a
  // comma, and each branch below must add its own bands and then close the array and the root
  // object. A stray or lacking comma between pieces breaks the whole template.
  std::string s = R"({"format": 1, "title": "Resumen de Ordenes",
  "page": {"width": 215.9, "height": 279.4, "margins": [6.35, 6.35, 6.35, 6.35]},
  "bands": [
   {"kind": "title", "name": "Head", "height": 50, "items": [
    {"kind": "text", "name": "StoreName", "x": 0, "y": 0, "w": 120, "h": 7, "font": {"size": 14, "bold": true}},
    {"kind": "text", "name": "Add1", "x": 0, "y": 7, "w": 120, "h": 5},
    {"kind": "text", "name": "Add2", "x": 0, "y": 12, "w": 120, "h": 5},
    {"kind": "text", "name": "Add3", "x": 0, "y": 17, "w": 120, "h": 5},
    {"kind": "text", "name": "Text1", "x": 0, "y": 22, "w": 120, "h": 5},
    {"kind": "image", "name": "Logo", "x": 150, "y": 0, "w": 50, "h": 20, "visible": false},
    {"kind": "text", "name": "TitleText", "x": 0, "y": 28, "w": 203, "h": 8, "align": "center",
     "font": {"size": 13, "bold": true}},
    {"kind": "text", "name": "Client", "x": 0, "y": 37, "w": 120, "h": 5},
    {"kind": "text", "name": "CAddr", "x": 0, "y": 42, "w": 120, "h": 5},
    {"kind": "text", "name": "Range", "x": 125, "y": 37, "w": 78, "h": 5, "align": "right"},
    {"kind": "text", "name": "PrintDate", "x": 125, "y": 42, "w": 78, "h": 5, "align": "right"}]},
   {"kind": "header", "name": "Heads", "height": 6, "items": [
    {"kind": "text", "x": 0, "y": 0, "w": 25, "h": 5, "text": "Num", "font": {"bold": true}},
    {"kind": "text", "x": 27, "y": 0, "w": 45, "h": 5, "text": "Fecha", "font": {"bold": true}},
    {"kind": "text", "x": 110, "y": 0, "w": 30, "h": 5, "text": "Total", "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 145, "y": 0, "w": 25, "h": 5, "text": "Piezas", "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 175, "y": 0, "w": 25, "h": 5, "text": "Piez2", "align": "right", "font": {"bold": true}}]},)";
  // The ticket row shared by all four kinds: it is the detail band of the plain summary and the
  // top of the group header in the others. It has no trailing comma, so callers add one when more
  // items follow. Every data set given to the report must supply Num, Date and the fields named
  // here.
  const std::string ticket = R"(
    {"kind": "field", "field": "Num", "x": 0, "y": 0, "w": 25, "h": 5},
    {"kind": "calc", "event": "LongDate", "x": 27, "y": 0, "w": 45, "h": 5},
    {"kind": "field", "field": "TotPTax", "format": "#,##0.00", "x": 110, "y": 0, "w": 30, "h": 5, "align": "right"},
    {"kind": "field", "field": "Toti", "x": 145, "y": 0, "w": 25, "h": 5, "align": "right"},
    {"kind": "field", "field": "Toti2", "x": 175, "y": 0, "w": 25, "h": 5, "align": "right"})";
  // Column titles sit at y 5, just under the ticket row, which takes y 0 to 5; that is why the
  // group headers using them are 11 high and not 6. The text goes into the JSON unescaped, so it
  // must hold no quotes or backslashes.
  auto head = [](const char* text, int x, int w, bool right) {
    return std::string(R"({"kind": "text", "x": )") + std::to_string(x) + R"(, "y": 5, "w": )" + std::to_string(w) +
           R"(, "h": 5, "text": ")" + text + R"(", "font": {"size": 8, "bold": true})" +
           (right ? R"(, "align": "right"})" : "}");
  };
  // The format also decides the alignment: a non-empty one gives a formatted, right-aligned
  // number, an empty one plain left-aligned text.
  auto field = [](const char* name, int x, int w, const char* format) {
    return std::string(R"({"kind": "field", "field": ")") + name + R"(", "x": )" + std::to_string(x) +
           R"(, "y": 0, "w": )" + std::to_string(w) + R"(, "h": 5, "font": {"size": 8})" +
           (*format ? std::string(R"(, "format": ")") + format + R"(", "align": "right"})" : "}");
  };
  // The grouped kinds start a new header when Num changes, so their queries must deliver the rows
  // of one ticket next to each other; the "order by h.date, h.Num" in Summary sees to that.
  if (kind == 1) {
    s += R"({"kind": "groupHeader", "name": "Ticket", "group": "Num", "height": 6, "items": [)" + ticket + "]},";
    s += R"({"kind": "detail", "name": "Detail", "height": 5, "items": [
    {"kind": "field", "field": "Desc", "x": 10, "y": 0, "w": 70, "h": 5, "font": {"size": 8}},
    {"kind": "field", "field": "Numi", "x": 82, "y": 0, "w": 12, "h": 5, "align": "right", "font": {"size": 8}},
    {"kind": "field", "field": "Totpc1", "x": 96, "y": 0, "w": 12, "h": 5, "align": "right", "font": {"size": 8}},
    {"kind": "field", "field": "Totpc2", "x": 110, "y": 0, "w": 12, "h": 5, "align": "right", "font": {"size": 8}},
    {"kind": "field", "field": "chrgT", "format": "#,##0.00", "x": 124, "y": 0, "w": 20, "h": 5, "align": "right",
     "font": {"size": 8}}]},
   {"kind": "summary", "name": "Sums", "height": 12, "items": [
    {"kind": "sum", "field": "chrgT", "format": "$#,##0.00", "x": 110, "y": 1, "w": 34, "h": 5, "align": "right"},
    {"kind": "sum", "field": "PcsXNumi", "x": 145, "y": 1, "w": 25, "h": 5, "align": "right"}]}]})";
  } else if (kind == 2) {
    // The sums are wider than their columns but share the right edge, so the figures line up: Pay
    // is at 37 with width 22 and its sum at 25 with width 34, and both end at 59. Move a column
    // and its sum has to move too.
    s += R"({"kind": "groupHeader", "name": "Ticket", "group": "Num", "height": 11, "items": [)" + ticket + "," +
         head("Fecha", 10, 25, false) + "," + head("Pay", 37, 22, true) + "," + head("Disc", 61, 22, true) + "," +
         head("Credit", 85, 22, true) + "," + head("Hora", 110, 20, false) + "," + head("Tarjeta", 132, 25, false) +
         "]},";
    s += R"({"kind": "detail", "name": "Detail", "height": 5, "items": [)" + field("TDate", 10, 25, "") + "," +
         field("Pay", 37, 22, "#,##0.00") + "," + field("Disc", 61, 22, "#,##0.00") + "," +
         field("Credit", 85, 22, "#,##0.00") + "," + field("Time", 110, 20, "") + "," + field("CardType", 132, 25, "") +
         R"(]},
   {"kind": "summary", "name": "Sums", "height": 12, "items": [
    {"kind": "sum", "field": "Pay", "format": "$#,##0.00", "x": 25, "y": 1, "w": 34, "h": 5, "align": "right"},
    {"kind": "sum", "field": "Disc", "format": "$#,##0.00", "x": 61, "y": 1, "w": 22, "h": 5, "align": "right"},
    {"kind": "sum", "field": "Credit", "format": "$#,##0.00", "x": 85, "y": 1, "w": 22, "h": 5, "align": "right"}]}]})";
  } else if (kind == 3) {
    // Here the Ext column ends at 119 + 22 = 141, and so does its sum at 107 + 34.
    s += R"({"kind": "groupHeader", "name": "Ticket", "group": "Num", "height": 11, "items": [)" + ticket + "," +
         head("Numi", 10, 12, true) + "," + head("Desc", 25, 60, false) + "," + head("Totpc1", 87, 14, true) + "," +
         head("Totpc2", 103, 14, true) + "," + head("Ext", 119, 22, true) + "," + head("Chrg", 143, 22, true) +
         "]},";
    s += R"({"kind": "detail", "name": "Detail", "height": 5, "items": [)" + field("Numi", 10, 12, "0") + "," +
         R"({"kind": "field", "field": "Desc", "x": 25, "y": 0, "w": 60, "h": 5, "font": {"size": 8}},)" +
         field("Totpc1", 87, 14, "0") + "," + field("Totpc2", 103, 14, "0") + "," + field("Ext", 119, 22, "#,##0.00") +
         "," + field("Chrg", 143, 22, "#,##0.00") + R"(]},
   {"kind": "summary", "name": "Sums", "height": 12, "items": [
    {"kind": "sum", "field": "Ext", "format": "$#,##0.00", "x": 107, "y": 1, "w": 34, "h": 5, "align": "right"}]}]})";
  } else {
    // One row per ticket, without a group, so each ticket's total and piece counts enter the sums
    // once. The joined kinds repeat those ticket values on every row, which is why they sum line
    // or journal fields instead.
    s += R"({"kind": "detail", "name": "Detail", "height": 5, "items": [)" + ticket + R"(]},
   {"kind": "summary", "name": "Sums", "height": 12, "items": [
    {"kind": "sum", "field": "TotPTax", "format": "$#,##0.00", "x": 100, "y": 1, "w": 40, "h": 5, "align": "right",
     "font": {"bold": true}},
    {"kind": "sum", "field": "Toti", "x": 145, "y": 1, "w": 25, "h": 5, "align": "right"},
    {"kind": "sum", "field": "Toti2", "x": 175, "y": 1, "w": 25, "h": 5, "align": "right"}]}]})";
  }
  return s;
}

}  // namespace

// The larger limit has to be tested first, or 601 tickets would stop at the 90-day case. Both
// limits are exclusive: 300 tickets still give 365 days, 301 give 90, 600 give 90 and 601 give 30.
int DaysBackFor(int ticketsInYear) {
  if (ticketsInYear > 600) return 30;
  if (ticketsInYear > 300) return 90;
  return 365;
}

// Sets up the controls, the query and the handlers but reads no tickets; the first list is run by
// FormShow, so the client number can still be set after construction. The form keeps a reference
// to pos, which must outlive it.
TInvByCliF::TInvByCliF(app::TPosF& pos) : ui::Form("TInvByCliF", "InvByCliF"), pos_(pos) {
  Caption = "Facturas por Cliente";
  SetBounds(40, 30, 1010, 680);
  Label1.SetBounds(12, 14, 50, 20);
  DateF.SetBounds(60, 10, 120, 24);
  Label2.SetBounds(190, 14, 50, 20);
  DateT.SetBounds(240, 10, 120, 24);
  CheckBox1.SetBounds(380, 10, 140, 22);
  CheckBox2.SetBounds(530, 10, 140, 22);
  CheckBox3.SetBounds(680, 10, 120, 22);
  BtnBusca.SetBounds(820, 6, 130, 30);
  wwDBGrid1.SetBounds(12, 44, 986, 420);
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGrid1.ReadOnly = true;
  // Each entry is field name, column title and width. TotPtax is not a stored column: RunList
  // computes it in its select under this name, so the two must stay the same.
  for (auto [f, t, w] : std::initializer_list<std::tuple<const char*, const char*, int>>{
           {"Num", "Num", 70}, {"Pat", "Cli #", 110}, {"Pat2", "Cli2", 40}, {"PatName", "Nombre Cliente", 150},
           {"Date", "Fecha", 80}, {"Ddate", "A entregar", 80}, {"Route", "Rt", 40}, {"Oper", "Oper", 40},
           {"Wsid", "Compu", 50}, {"Shift", "Turno", 50}, {"DateP", "Pagada", 80}, {"Total", "Total", 70},
           {"Deposit", "Deposito", 70}, {"Tax1", "Tax", 60}, {"TotPtax", "TotPtax", 80}, {"Toti", "Piezas", 50},
           {"Toti2", "Piez2", 50}, {"Conv", "Transp", 60}})
    wwDBGrid1.AddColumn(f, t, w);
  DBChart2.SetBounds(728, 472, 272, 185);
  DBChart2.Title = std::vector<std::string>{"Departamentos"};
  BtnZoom.SetBounds(12, 476, 120, 30);
  BtnExport.SetBounds(140, 476, 120, 30);
  BtnImprime.SetBounds(12, 516, 120, 30);
  BtnAll.SetBounds(140, 516, 200, 44);
  BtnEmail.SetBounds(350, 516, 100, 30);
  SpeedButton1.SetBounds(460, 516, 40, 30);
  SpeedButton2.SetBounds(506, 516, 40, 30);
  BitBtn1.SetBounds(600, 620, 100, 32);
  BitBtn1.ModalResult = ui::mrClose;
  // The query borrows the session and database names of the main window's client table, and every
  // other query and table in this form copies them from list_. The grid is not bound here; RunList
  // does that once the query is open.
  list_ = std::make_unique<kdb::TKDBQuery>(nullptr);
  list_->SetSessionName(pos.wwTBLPat->SessionName());
  list_->SetDatabaseName(pos.wwTBLPat->DatabaseName());
  source_ = std::make_unique<kdb::TDataSource>();
  source_->SetDataSet(list_.get());
  OnShow = [this](ui::Component* s) { FormShow(s); };
  BtnBusca.OnClick = [this](ui::Component* s) { BuscaClick(s); };
  CheckBox1.OnClick = [this](ui::Component* s) { BuscaClick(s); };
  CheckBox2.OnClick = [this](ui::Component* s) { BuscaClick(s); };
  // A changed date does not rerun the list; it only brings the search button back in red, to show
  // that the list no longer matches the dates. The two check boxes above do rerun it at once.
  auto changed = [this](ui::Component*) {
    BtnBusca.Visible = true;
    BtnBusca.Font.Color = ui::clRed;
  };
  DateF.OnChange = changed;
  DateT.OnChange = changed;
  DateF.OnEnter = [this](ui::Component*) { BtnBusca.Visible = false; };
  BtnZoom.OnClick = [this](ui::Component* s) { ZoomClick(s); };
  BtnExport.OnClick = [this](ui::Component* s) { ExportClick(s); };
  BtnImprime.OnClick = [this](ui::Component* s) { ImprimeClick(s); };
  BtnAll.OnClick = [this](ui::Component* s) { AllClientsClick(s); };
  BtnEmail.OnClick = [this](ui::Component* s) { EmailClick(s); };
  SpeedButton1.OnClick = [this](ui::Component* s) { JournalClick(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { LinesClick(s); };
  wwDBGrid1.OnClick = [this](ui::Component* s) { wwDBGrid1Click(s); };
}

// The grid is declared before source_ and list_, so it is destroyed after them. Unbinding it first
// keeps it from holding a source that is already gone.
TInvByCliF::~TInvByCliF() {
  wwDBGrid1.SetDataSource(nullptr);
  Guarded([&] { list_->Close(); });
}

void TInvByCliF::FormShow(ui::Component*) {
  // Cut to whole days, so the range limits carry no time of day.
  const auto today = std::chrono::floor<std::chrono::days>(ui::App().clock().Now());
  DateT.DateTime = ui::DateTime(today);
  // The first list then reads hist, the same table the count below is taken from.
  CheckBox1.Checked = false;
  // Stays 0 unless the query sets it, and 0 selects the full 365 days.
  int count = 0;
  Guarded([&] {
    kdb::TKDBQuery q(nullptr);
    q.SetSessionName(list_->SessionName());
    q.SetDatabaseName(list_->DatabaseName());
    q.SetSQL({"select count(*) as n from hist", "where date >= :fdate and date <= :tdate",
              "and Pat = :patv and Pat2 = :pat2v"});
    q.ParamByName("fdate").SetAsDate(DayNumberOf(ui::DateTime(today - std::chrono::days(365))));
    q.ParamByName("tdate").SetAsDate(DayNumberOf(ui::DateTime(today)));
    q.ParamByName("patv").SetAsLargeInt(Patvar);
    q.ParamByName("pat2v").SetAsInteger(PatVar2);
    q.Open();
    count = q.FieldByName("n").AsInteger();
    q.Close();
  });
  // The start date must be in place before RunList, which reads both pickers. A client with 450
  // tickets in the past year, for example, opens with the last 90 days.
  DateF.DateTime = ui::DateTime(today - std::chrono::days(DaysBackFor(count)));
  RunList();
  // List and dates agree now, so the button stays away until a date is changed.
  BtnBusca.Visible = false;
  DBChart2.SetBounds(728, 472, 272, 185);
}

// Reruns the list for the current client, dates and check boxes. The grid is unbound while the
// query is closed, rewritten and reopened, and bound again only when rows are there to show.
void TInvByCliF::RunList() {
  wwDBGrid1.SetDataSource(nullptr);
  list_->Close();
  const bool open = CheckBox1.Checked();
  // CheckBox1 picks the table, CheckBox2 the date order. Num as the last sort key keeps tickets of
  // the same day in a steady order. Both date limits are inclusive.
  list_->SetSQL({"select *, Total + Tax1 + Tax2 as TotPtax", open ? "from inv" : "from hist",
                 "where date >= :fdate and date <= :tdate", "and Pat=  :patv", "and Pat2=  :pat2v",
                 CheckBox2.Checked() ? "order by pat,date desc,num" : "order by pat,date asc,num"});
  list_->ParamByName("fdate").SetAsDate(DayNumberOf(DateF.DateTime()));
  list_->ParamByName("tdate").SetAsDate(DayNumberOf(DateT.DateTime()));
  list_->ParamByName("patv").SetAsLargeInt(Patvar);
  list_->ParamByName("pat2v").SetAsInteger(PatVar2);
  list_->Open();
  wwDBGrid1.SetDataSource(source_.get());
  FillChart();
}

// Rebuilds the pie with one slice per department, from the line amounts of the history tickets in
// the range. It uses its own query and table, so the current row of list_ does not move.
void TInvByCliF::FillChart() {
  Series1.Clear();
  kdb::TKDBQuery q(nullptr);
  q.SetSessionName(list_->SessionName());
  q.SetDatabaseName(list_->DatabaseName());
  q.SetSQL({"select sum(HL.ext) SUMTOT, HL.dist Dep", "from Hist as H, Histl as HL", "where", "HL.Num=H.num", "and",
            "H.date >= :fdate and H.date <= :tdate", "and", "H.pat =  :patv", "and", "H.pat2 = :pat2v",
            "group by HL.dist"});
  q.ParamByName("fdate").SetAsDate(DayNumberOf(DateF.DateTime()));
  q.ParamByName("tdate").SetAsDate(DayNumberOf(DateT.DateTime()));
  q.ParamByName("patv").SetAsLargeInt(Patvar);
  q.ParamByName("pat2v").SetAsInteger(PatVar2);
  kdb::TKDBTable dept(nullptr);
  dept.SetSessionName(list_->SessionName());
  dept.SetDatabaseName(list_->DatabaseName());
  dept.SetTableName("Department");
  // The names are optional: the loop checks that the table is active before each lookup, and
  // without it the slices carry department numbers.
  Guarded([&] { dept.Open(); });
  q.Open();
  for (q.First(); !q.Eof(); q.Next()) {
    const int d = q.FieldByName("Dep").AsInteger();
    // A department missing from the table shows its number, never
    // another department's name.
    std::string name = std::to_string(d);
    if (dept.Active() && dept.Locate("Num", kdb::TKDBVariant::Integer(d), 0)) name = Trim(dept.FieldByName("Name").AsString());
    Series1.Add(q.FieldByName("SUMTOT").AsCurrency().ToDouble(), name);
  }
  q.Close();
  Guarded([&] { dept.Close(); });
}

void TInvByCliF::BuscaClick(ui::Component*) { RunList(); }

// The chart's Top is the only record of the zoom state: 104 means enlarged, anything else means
// small. The 104 in the test and in the enlarged bounds must change together, or the second click
// no longer shrinks the chart.
void TInvByCliF::ZoomClick(ui::Component*) {
  if (DBChart2.Top() == 104)
    DBChart2.SetBounds(728, 472, 272, 185);
  else
    DBChart2.SetBounds(400, 104, 600, 553);
}

void TInvByCliF::ExportClick(ui::Component*) {
  const fs::path folder = WorkFolder.empty() ? fs::current_path() : fs::path(WorkFolder);
  const std::string file = (folder / "rep.html").string();
  rpt::ExportGridHtml(wwDBGrid1, file);
  // System may be null; the file is then written but not opened.
  if (pos_.System) pos_.System->Open(file);
}

// CheckBox3 chooses only between plain and detailed; the journal and lines kinds are reached
// through their own buttons.
void TInvByCliF::Summary(const std::string& pdf) {
  Summary(pdf, CheckBox3.Checked() ? Kind::Detailed : Kind::Plain);
}

// Builds and runs one report. An empty pdf means the printer, anything else is the path of the
// file to write. The header texts come from the form's state, so the client, dates and title must
// be set beforehand.
void TInvByCliF::Summary(const std::string& pdf, Kind kind) {
  // The enum value is passed on as the layout number, so the order Plain, Detailed, Journal, Lines
  // has to match 0 to 3 in SummaryLayout.
  rpt::Report rep(rpt::ParseTemplate(SummaryLayout(int(kind)), kind == Kind::Plain      ? "ppInvByCli"
                                                               : kind == Kind::Detailed ? "ppInvByCliD"
                                                               : kind == Kind::Journal  ? "ppInvByCliT"
                                                                                        : "ppInvByCliL"));
  FillStoreHeader(rep, *pos_.wwTblSys);
  Guarded([&] { rep.Component("Text1").Caption = pos_.wwTblSys->FieldByName("Inv_Text1").AsString(); });
  const fs::path folder = WorkFolder.empty() ? fs::current_path() : fs::path(WorkFolder);
  // The layout holds the logo invisible; it is switched on only when the picture exists in the
  // work folder.
  if (fs::exists(folder / "logo.jpg")) {
    rep.Component("Logo").File = (folder / "logo.jpg").string();
    rep.Component("Logo").Visible = true;
  }
  std::string name;
  // All rows belong to one client, so the first one gives the name. With an empty list the Client
  // line shows just the number.
  if (!list_->IsEmpty()) {
    list_->First();
    name = list_->FieldByName("PatName").AsString();
  }
  rep.Component("TitleText").Caption = Title;
  rep.Component("Client").Caption = std::to_string(Patvar) + " " + name;
  // The address parts are filled only during AllClientsClick; at other times just the joining
  // blanks are left for Trim.
  rep.Component("CAddr").Caption = Trim(addr1_ + " " + addr2_ + " " + addr3_);
  rep.Component("Range").Caption = DateText(DateF.DateTime()) + " - " + DateText(DateT.DateTime());
  rep.Component("PrintDate").Caption = DateText(ui::App().clock().Now());
  std::unique_ptr<kdb::TKDBQuery> lines;
  // The plain kind prints the rows of list_ itself; the other kinds replace this pointer with
  // their joined query below.
  kdb::TDataSet* data = list_.get();
  const char* tickets = CheckBox1.Checked() ? "inv" : "hist";
  if (kind == Kind::Detailed || kind == Kind::Lines) {
    lines = std::make_unique<kdb::TKDBQuery>(nullptr);
    lines->SetSessionName(list_->SessionName());
    lines->SetDatabaseName(list_->DatabaseName());
    // One row per ticket line, the ticket's own columns repeated on each. A line with Numi 3, Chrg
    // 2.50 and Totpc1 2 gives chrgT 7.50 and PcsXNumi 6. The join is an inner one, so a ticket
    // without lines does not appear.
    lines->SetSQL({"select h.Num, h.Date, h.Total + h.Tax1 + h.Tax2 as TotPTax, h.Toti, h.Toti2, l.Desc, l.Numi,",
                   "l.Totpc1, l.Totpc2, l.Numi * l.Chrg as chrgT, l.Totpc1 * l.Numi as PcsXNumi, l.Ext, l.Chrg",
                   CheckBox1.Checked() ? "from inv h, invl l" : "from hist h, histl l",
                   "where l.Num = h.Num and h.date >= :fdate and h.date <= :tdate",
                   "and h.Pat = :patv and h.Pat2 = :pat2v", "order by h.date, h.Num"});
  } else if (kind == Kind::Journal) {
    // Each ticket with its journal rows, payments up to 20 days after the
    // range included; a ticket without rows keeps its own line.
    lines = std::make_unique<kdb::TKDBQuery>(nullptr);
    lines->SetSessionName(list_->SessionName());
    lines->SetDatabaseName(list_->DatabaseName());
    // The date limits on t belong in the join condition: in the where clause they would reject the
    // null row that the left join makes for a ticket without payments, and the ticket would
    // vanish.
    lines->SetSQL({"select h.Num, h.Date, h.Total + h.Tax1 + h.Tax2 as TotPTax, h.Toti, h.Toti2,",
                   "t.Date as TDate, t.Pay, t.Disc, t.Credit, t.Time, t.CardType",
                   std::string("from ") + tickets + " h left join trans t",
                   "on t.InvNum = h.Num and t.Date >= :fdate and t.Date <= :tdateTr",
                   "where h.date >= :fdate and h.date <= :tdate",
                   "and h.Pat = :patv and h.Pat2 = :pat2v", "order by h.date, h.Num, t.Date"});
    // A range ending on 10 March takes in journal rows up to 30 March, while the tickets
    // themselves still stop at tdate.
    lines->ParamByName("tdateTr").SetAsDate(DayNumberOf(DateT.DateTime()) + 20);
  }
  // Both joined queries use the same four parameter names, so they are bound in one place; fdate
  // serves the tickets and, in the journal kind, the payments as well.
  if (lines) {
    lines->ParamByName("fdate").SetAsDate(DayNumberOf(DateF.DateTime()));
    lines->ParamByName("tdate").SetAsDate(DayNumberOf(DateT.DateTime()));
    lines->ParamByName("patv").SetAsLargeInt(Patvar);
    lines->ParamByName("pat2v").SetAsInteger(PatVar2);
    lines->Open();
    data = lines.get();
  }
  // "mmmm d, yyyy" dates.
  rep.On("LongDate", [data](rpt::EventContext& e) {
    static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
    // The field gives a day count in which 25569 is 1 January 1970, the day sys_days counts from.
    // The cast drops the time of day. For 45000 the result is day 19431, printed as "March 15,
    // 2023".
    const double v = data->FieldByName("Date").AsDateTime();
    const std::chrono::sys_days day{std::chrono::days(static_cast<long>(v) - 25569)};
    const std::chrono::year_month_day d{day};
    e.Value = std::string(months[unsigned(d.month()) - 1]) + " " + std::to_string(unsigned(d.day())) + ", " +
              std::to_string(int(d.year()));
  });
  // The plain report walks list_, the very data set the grid shows, so the grid is unbound for the
  // run and does not follow every row.
  wwDBGrid1.SetDataSource(nullptr);
  rep.SetDataSet(data);
  if (!pdf.empty()) {
    rep.DeviceType = rpt::Device::File;
    rep.FileName = pdf;
  } else {
    rep.DeviceType = rpt::Device::Printer;
    rep.PrinterName = PrinterName;
  }
  // The grid has to be bound again whether printing works or fails; the exception is passed on so
  // that the caller, such as EmailClick, can report it.
  try {
    rep.Print();
  } catch (...) {
    wwDBGrid1.SetDataSource(source_.get());
    throw;
  }
  wwDBGrid1.SetDataSource(source_.get());
}

// The question edits a copy, so a cancelled dialog leaves Title as it was. An accepted title stays
// for later prints and mails.
void TInvByCliF::AskTitle() {
  if (Dontask1 == "N") return;
  std::string t = Title;
  if (ui::InputQuery("Titulo", "Titulo", t)) Title = t;
}

// Nothing is printed while FromEmail is "E", the mark EmailClick holds during its run.
void TInvByCliF::ImprimeClick(ui::Component*) {
  AskTitle();
  if (FromEmail != "E") Summary("");
}

void TInvByCliF::JournalClick(ui::Component*) {
  FillChart();
  Summary("", Kind::Journal);
}

void TInvByCliF::LinesClick(ui::Component*) { Summary("", Kind::Lines); }

void TInvByCliF::wwDBGrid1Click(ui::Component*) {
  // A closed or empty list has no current row to take Num from.
  if (!list_->Active() || list_->IsEmpty()) return;
  app::ShowForm("THistInvF", "Historial de Facturas",
                app::FormContext{&pos_, {{"Num", list_->FieldByName("Num").AsString()}}});
}

// Prints a summary for every client whose Statement is 'S', with the dates and check boxes as they
// stand. The title is asked once, ahead of the loop, and used for all of them.
void TInvByCliF::AllClientsClick(ui::Component*) {
  std::string t = Title;
  if (ui::InputQuery("Titulo", "Titulo", t)) Title = t;
  Dontask1 = "N";
  kdb::TKDBQuery clients(nullptr);
  clients.SetSessionName(list_->SessionName());
  clients.SetDatabaseName(list_->DatabaseName());
  clients.SetSQL({"select num,num2,Addr1,Addr2,ID1,Id2 from pat", "where Statement = 'S' "});
  clients.Open();
  for (clients.First(); !clients.Eof(); clients.Next()) {
    // RunList and Summary take the client from these members, so they are overwritten on each pass
    // and must be set before the two calls.
    Patvar = clients.FieldByName("num").AsLargeInt();
    PatVar2 = clients.FieldByName("num2").AsInteger();
    addr1_ = clients.FieldByName("Addr1").AsString();
    addr2_ = clients.FieldByName("Addr2").AsString();
    addr3_ = clients.FieldByName("ID1").AsString() + " " + clients.FieldByName("Id2").AsString();
    RunList();
    // A client without tickets in the range gets no page.
    if (!list_->IsEmpty()) Summary("");
  }
  clients.Close();
  // Cleared so that a later single print does not carry the last client's address.
  addr1_.clear();
  addr2_.clear();
  addr3_.clear();
  Dontask1.clear();
  Dontask2.clear();
}

// Writes the summary to a PDF and mails it to the client's address. The address is looked up
// first, so a client without one costs no report run.
void TInvByCliF::EmailClick(ui::Component*) {
  FromEmail = "E";
  kdb::TKDBTable mail(nullptr);
  mail.SetSessionName(list_->SessionName());
  mail.SetDatabaseName(list_->DatabaseName());
  mail.SetTableName("EmailCli");
  std::string to;
  // A client without a row and a row with a blank address both leave this string empty and end in
  // the same message.
  Guarded([&] {
    mail.Open();
    if (mail.Locate("Num;Num2", {kdb::TKDBVariant::Int64(Patvar), kdb::TKDBVariant::Integer(PatVar2)}, 0))
      to = Trim(mail.FieldByName("Email").AsString());
    mail.Close();
  });
  if (to.empty()) {
    ui::ShowMessage("No Email");
    FromEmail.clear();
    return;
  }
  const fs::path folder = WorkFolder.empty() ? fs::current_path() : fs::path(WorkFolder);
  const std::string pdf = (folder / "InvByCli.pdf").string();
  // Report, mail settings and sending share one try block, so a failure in any of them shows the
  // same message with its own reason. The PDF must be finished before it is attached.
  try {
    Summary(pdf);
    kdb::TKDBTable conf(nullptr);
    conf.SetSessionName(list_->SessionName());
    conf.SetDatabaseName(list_->DatabaseName());
    conf.SetTableName("EmailConf");
    const ShopMail account = ShopMailOf(conf, MailCaFile, VerifyMailCertificate(pos_));
    conf.Close();
    devices::MailMessage m;
    m.From = account.From;
    m.To = {to};
    m.Subject = CheckBox3.Checked() ? "Cleaners Info" : "CleanersInfo";
    m.Body = Title + "\n";
    m.Attachments.push_back({pdf, "InvByCli.pdf", "application/pdf"});
    devices::SendMail(account.Server, m);
  } catch (const std::exception& e) {
    ui::ShowMessage(std::string("No se envio el correo: ") + e.what());
  }
  // Reached after success and after a reported failure alike, so ImprimeClick can print again.
  FromEmail.clear();
}

}  // namespace customers
