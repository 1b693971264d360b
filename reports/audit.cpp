/*
 * Runs fixed audit statements over a date range, prints their rows as lists, and opens related
 * forms behind a rank gate. In TAuditF a range button only stores an audit's code in fromv and
 * fills the calendars; the print button then looks the code up, binds the dates, opens the query
 * and hands the rows to PrintAuditList. TIvuF lists the TransNi rows and ties clearing to
 * printing: the print records the rows' keys in printed_, and clearing deletes by those keys.
 * RegisterAuditForms binds the forms to their class names and takes the database and the
 * operator's rank from the form context.
 */
#include "reports/audit.h"

#include <chrono>

#include "app/data_module.h"
#include "app/main_window.h"
#include "app/operator_words.h"
#include "app/shop_date.h"
#include "app/transaction.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"
#include "platform/ui/dialogs.h"
#include "reports/designer.h"

namespace reports {

namespace {

// The table is built at the first call and lives until the program ends, so the pointers FindAudit
// gives out stay valid. Each statement must carry :dateF and :dateT, because BtnPrintReportClick
// binds both for whichever audit was chosen. The last list of an entry decides which columns print
// and in what order, whatever the select order is. For the down-charges, 3 pieces at a base of
// 2.50 charged 6.00 in all pass the test 6.00 < 7.50 and add -1.50 to the operator's sum.
const std::vector<AuditReport>& Audits() {
  static const std::vector<AuditReport> audits = {
      {"qch", "Invoice with Lower Totals",
       "select Num, Date, PatName, Total, TotalHL as FirstTot, Color as TimesChgs\nfrom hist\n"
       "where Date >= :dateF and Date <= :dateT\nand Total < TotalHL\nand Color > 0\norder by Num",
       "",
       {"Date", "FirstTot", "Num", "PatName", "TimesChgs", "Total"}},
      {"qDch", "Downcharges",
       "select H.Num, H.Oper, H.Date, H.PatName, HL.Ext as Chrg, (HL.numi * HL.ExtLUpch) as BasePrice\n"
       "from hist H, histl HL\nwhere H.Num = HL.Num\nand H.Date >= :dateF and H.Date <= :dateT\n"
       "and HL.Ext < (HL.numi * HL.ExtLUpch)\norder by H.Num",
       "",
       {"BasePrice", "Chrg", "Date", "Num", "Oper", "PatName"}},
      {"qDchO", "DownCharge by Oper",
       "select H.Oper, sum(HL.Ext - (HL.ExtLUpch * HL.numi)) as DownChrg\nfrom hist H, histl HL\n"
       "where H.Num = HL.Num\nand H.Date >= :dateF and H.Date <= :dateT\n"
       "and HL.Ext - (HL.ExtLUpch * HL.numi) < 0\ngroup by H.Oper\norder by H.Oper",
       "",
       {"DownChrg", "Oper"}},
      {"qhCh", "Changed Invoices",
       "select H.Oper Oper, Num, Patname, total from hist H\nwhere H.color > 0\n"
       "and H.Date >= :dateF and H.Date <= :dateT\norder by Num",
       "",
       {"Num", "Oper", "Patname", "total"}},
      {"qTD", "Discounts on payments",
       "select Date, InvNum, Disc, Discl from trans\nwhere Disc > 0\nand Date >= :dateF and Date <= :dateT\n"
       "order by Date, InvNum",
       "",
       {"Date", "Disc", "Discl", "InvNum"}},
      {"qL", "Log Report by Operators",
       "select Date, Oper, sum( if(Logcode='S',1,0)) Times\nfrom Log\nwhere Date >= :dateF and Date <= :dateT\n"
       "group by date, Oper\norder by date, Oper",
       "",
       {"Date", "Oper", "Times"}},
      {"qLL", "Open Drawer Report",
       "select Date, Oper, time, wsid, Shift, Logcode\nfrom Log\nwhere Date >= :dateF and Date <= :dateT\n"
       "order by date, Oper, time",
       "Oper",
       {"Date", "Logcode", "Shift", "time", "wsid"}},
  };
  return audits;
}

// The column heading of a field: "Log" stands for the log code.
std::string Heading(const std::string& field) { return rpt::SameName(field, "Logcode") ? "Log" : field; }

// Amounts get two decimals and a thousands separator, so 1234.5 prints as 1,234.50. Types other
// than currency, float and date get an empty format.
std::string FormatOf(kdb::TField& f) {
  switch (f.DataType()) {
    case kdb::ftCurrency:
    case kdb::ftFloat:
      return "#,##0.00";
    case kdb::ftDate:
      return app::kShopDateFormat;
    default:
      return {};
  }
}

// The height is fixed at 5. PrintAuditList also makes its data fields from this item by changing
// Kind and setting Field afterwards, and passes an empty text for those.
rpt::Item AuditTextItem(const std::string& name, double x, double y, double w, const std::string& text, double size,
                   bool bold) {
  rpt::Item i;
  i.Kind = rpt::ItemKind::Text;
  i.Name = name;
  i.X = x, i.Y = y, i.Width = w, i.Height = 5;
  i.Caption = text;
  i.TextFont.Size = size;
  i.TextFont.Bold = bold;
  return i;
}

// The items come by value and are moved into the band, so a caller passing a named vector keeps
// its own.
rpt::Band BandOf(rpt::BandKind kind, const std::string& name, double height, std::vector<rpt::Item> items) {
  rpt::Band b;
  b.Kind = kind;
  b.Name = name;
  b.Height = height;
  b.Items = std::move(items);
  return b;
}

// Used twice in PrintAuditList, for the footer band and for placing the page number by hand. Both
// must use the same height, or the number leaves the line of the print time.
constexpr double kFooterHeight = 7;

}  // namespace

// The match is exact, case included. An empty code, as fromv holds before a range button is
// pressed, gives null, and so does "1", since NotReportedAudit is not in the table.
const AuditReport* FindAudit(const std::string& code) {
  for (const AuditReport& a : Audits())
    if (a.Code == code) return &a;
  return nullptr;
}

// Stays out of Audits() because it binds :fdate and :today, while the print button binds :dateF
// and :dateT. SBNotReportedClick is its caller.
const AuditReport& NotReportedAudit() {
  // One row per ticket: a client looked up twice lists the ticket once. The
  // look-up's own columns come from one of that client's look-ups.
  static const AuditReport audit{
      "1", "Facturas NO recojidas por cliente",
      "select distinct i.num, i.ddate, c.date ,c.pat , c.pat2,c.wsid ,c.shift, c.time , c.oper\n"
      "from convvw as c, inv as i\nwhere c.pat = i.pat and c.pat2 = i.pat2\nand i.ddate <= :today\n"
      "and c.date >=:fdate\ngroup by i.num\norder by i.num",
      "",
      {"num", "ddate", "date", "pat", "pat2", "wsid", "shift", "time", "oper"}};
  return audit;
}

// Builds a template from the column names, lays it out over the rows, then writes the page numbers
// into the finished pages before printing. The rows must already be open, and they stay open for
// the caller to close.
void PrintAuditList(kdb::TDataSet& rows, const std::string& name, const std::string& title,
                    const std::vector<std::string>& columns, const std::string& group, const std::string& printer,
                    const std::vector<std::string>& headings) {
  rpt::Template t;
  t.Name = name;
  t.Title = title;
  t.Author = "Kalvo";
  const double width = t.PageWidth - t.MarginLeft - t.MarginRight;
  // The columns share the printable width equally, and each item is 1 narrower than its share to
  // leave a gap. With a width of 180 and six columns, they start 30 apart and are 29 wide.
  const double col = width / double(columns.size());
  std::vector<rpt::Item> heads, fields;
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string& c = columns[i];
    // Headings match the columns by position, and a shorter list falls back to the field name for
    // the rest. An empty string within the list counts as given, so that column prints without a
    // heading.
    heads.push_back(AuditTextItem("T" + c, i * col, 0, col - 1, i < headings.size() ? headings[i] : Heading(c), 8, true));
    rpt::Item f = AuditTextItem("DB" + c, i * col, 0, col - 1, {}, 8, false);
    f.Kind = rpt::ItemKind::Field;
    f.Field = c;
    // A column name that the rows do not have simply goes without a format here.
    if (kdb::TField* field = rows.FindField(c)) f.Format = FormatOf(*field);
    fields.push_back(f);
  }
  t.Bands.push_back(BandOf(rpt::BandKind::Title, "Title", 10,
                           {AuditTextItem("ppTitle", 0, 0, width * 0.7, title, 12, true),
                            AuditTextItem("ppDate", width * 0.7, 0, width * 0.3, ShortDate(Today()), 9, false)}));
  t.Bands.push_back(BandOf(rpt::BandKind::Header, "Header", 6, heads));
  // An empty group gives a plain list. Otherwise a change in the group field starts a group, so
  // the order of the statement matters: the drawer log sorts by date before operator, and an
  // operator can head several groups.
  if (!group.empty()) {
    rpt::Item g = AuditTextItem("DBGroup", 0, 0, width / 2, {}, 9, true);
    g.Kind = rpt::ItemKind::Field;
    g.Field = group;
    rpt::Band b = BandOf(rpt::BandKind::GroupHeader, "GroupHeader", 6, {g});
    b.GroupField = group;
    t.Bands.push_back(b);
  }
  t.Bands.push_back(BandOf(rpt::BandKind::Detail, "Detail", 5, fields));
  t.Bands.push_back(
      BandOf(rpt::BandKind::Footer, "Footer", kFooterHeight, {AuditTextItem("ppPrinted", 0, 1, width / 2, PrintedAt(true), 8, false)}));
  // The template is moved into the report, so t must not be read after this; the page measures
  // come from rep.Layout(), and width is a copy taken earlier.
  rpt::Report rep(std::move(t));
  rep.SetDataSet(&rows);
  rpt::Document doc = rep.Build();
  // The page count is known only once every page is laid out.
  const int n = int(doc.Pages.size());
  const rpt::Template& laid = rep.Layout();
  // The numbers are added to the built document, not to the template. With three pages, i = 0
  // gives "Page 1 of 3".
  for (int i = 0; i < n; ++i) {
    rpt::Placed p;
    p.Kind = rpt::ItemKind::Text;
    p.Name = "ppPage";
    p.X = laid.MarginLeft + width / 2;
    // A placed item is measured from the page's edge, so margins are added here, unlike in the
    // bands. On a page 297 high with a bottom margin of 10 this gives 297 - 10 - 7 + 1 = 281,
    // which is 1 below the footer's top, like the print time.
    p.Y = laid.PageHeight - laid.MarginBottom - kFooterHeight + 1;
    p.Width = width / 2, p.Height = 5;
    p.Text = "Page " + std::to_string(i + 1) + " of " + std::to_string(n);
    p.TextFont.Size = 8;
    p.Alignment = rpt::Align::Right;
    doc.Pages[size_t(i)].Items.push_back(p);
  }
  rpt::PrintDocument(doc, printer, 1);
}

// ---------------------------------------------------------------------------

TAuditF::TAuditF(ReportDb db, std::function<int()> operRank, app::FormContext context)
    : ui::Form("TAuditF", "AuditF"), db_(std::move(db)), operRank_(std::move(operRank)), context_(std::move(context)) {
  Caption = "Auditoria";
  SetBounds(60, 40, 900, 520);
  ui::SpeedButton* buttons[] = {&SBNotReported, &SBLowerTotal,   &SBDowncharges,    &SBOnStock,       &SBChanged,
                                &SBDiscounts,   &SBCheckouts,    &SBSequence,       &SBOrdersPickups, &SBDownchargeOper,
                                &SBInvoiceDetail, &SBDrawerLog,  &SBTaxNotSent};
  // Four buttons to a row, in the order of the array above. Button 6 stands in column 2 of row 1,
  // at 348, 92; button 12 is alone in row 3. The bound must follow the array's length.
  for (int i = 0; i < 13; ++i) buttons[i]->SetBounds(8 + (i % 4) * 170, 8 + (i / 4) * 84, 164, 78);
  LabFrom.SetBounds(700, 8, 80, 18);
  MCalendarF.SetBounds(700, 28, 180, 24);
  LabTo.SetBounds(700, 60, 80, 18);
  MCalendarT.SetBounds(700, 80, 180, 24);
  LabHint.SetBounds(700, 116, 190, 36);
  BtnPrintReport.SetBounds(700, 160, 180, 32);
  BitBtnClose.SetBounds(790, 470, 90, 30);
  BitBtnClose.ModalResult = ui::mrCancel;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  SBNotReported.OnClick = [this](ui::Component* s) { SBNotReportedClick(s); };
  // The number is how many days back the first calendar starts, and the flag shows or hides the
  // From and To labels. Neither limits the dates the user may then pick.
  SBLowerTotal.OnClick = [this](ui::Component*) { DateRangeClick("qch", 30, true); };
  SBDowncharges.OnClick = [this](ui::Component*) { DateRangeClick("qDch", 60, true); };
  // The last argument is the rank needed, and 0 opens the form for anybody.
  SBOnStock.OnClick = [this](ui::Component*) { OpenGated("TAuditInvByCF", SBOnStock.Caption(), 0); };
  SBChanged.OnClick = [this](ui::Component*) { DateRangeClick("qhCh", 30, true); };
  SBDiscounts.OnClick = [this](ui::Component*) { DateRangeClick("qTD", 30, false); };
  SBCheckouts.OnClick = [this](ui::Component*) { DateRangeClick("qL", 30, false); };
  SBSequence.OnClick = [this](ui::Component*) { OpenGated("TTrasRecnumF", SBSequence.Caption(), 4); };
  SBOrdersPickups.OnClick = [this](ui::Component*) { OpenGated("TDayIvPByWF", SBOrdersPickups.Caption(), 0); };
  SBDownchargeOper.OnClick = [this](ui::Component*) { DateRangeClick("qDchO", 60, false); };
  SBInvoiceDetail.OnClick = [this](ui::Component*) { OpenGated("THistInvF", SBInvoiceDetail.Caption(), 0); };
  SBDrawerLog.OnClick = [this](ui::Component*) { DateRangeClick("qLL", 30, false); };
  SBTaxNotSent.OnClick = [this](ui::Component*) { OpenGated("TIvuF", SBTaxNotSent.Caption(), 3); };
  BtnPrintReport.OnClick = [this](ui::Component* s) { BtnPrintReportClick(s); };
}

TAuditF::~TAuditF() = default;

// The query comes back closed and belongs to the caller, who must bind the parameters before
// opening it.
std::unique_ptr<kdb::TKDBQuery> TAuditF::QueryOf(const std::string& sql) {
  auto q = std::make_unique<kdb::TKDBQuery>();
  q->SetSessionName(db_.Session);
  q->SetDatabaseName(db_.Database);
  q->SetSQLText(sql);
  return q;
}

// The date controls stay hidden until DateRangeClick shows them, so printing needs an audit chosen
// first.
void TAuditF::FormShow(ui::Component*) {
  for (ui::Control* c : {static_cast<ui::Control*>(&MCalendarF), static_cast<ui::Control*>(&MCalendarT),
                         static_cast<ui::Control*>(&LabFrom), static_cast<ui::Control*>(&LabTo),
                         static_cast<ui::Control*>(&LabHint), static_cast<ui::Control*>(&BtnPrintReport)})
    c->Visible = false;
}

void TAuditF::SBNotReportedClick(ui::Component*) {
  // The calendars play no part: the look-ups of the last two days and today.
  const AuditReport& a = NotReportedAudit();
  auto q = QueryOf(a.Sql);
  // The bound is inclusive: run on the 10th, this takes look-ups dated the 8th, 9th and 10th.
  q->ParamByName("fdate").SetAsDate(DateNumber(Today() - std::chrono::days(2)));
  q->ParamByName("today").SetAsDate(DateNumber(Today()));
  q->Open();
  // The nine headings stand in the order of the audit's columns; a column added there needs its
  // heading at the same place here.
  PrintAuditList(*q, "AuditNotReported", a.Title, a.Columns, a.Group, Printer,
                 {"Factura", "Prometda", "Revisada", "Cliente", "Cli2", "Trmnl", "Turno", "Hora", "Oper"});
  q->Close();
}

// Prepares a range audit without running it. Pressing another range button replaces the code and
// resets both dates. With 30 days on 31 March the range starts on 1 March, both days included.
void TAuditF::DateRangeClick(const std::string& code, int days, bool showLabels) {
  MCalendarF.Visible = true;
  MCalendarT.Visible = true;
  LabHint.Visible = true;
  BtnPrintReport.Visible = true;
  LabFrom.Visible = showLabels;
  LabTo.Visible = showLabels;
  fromv = code;
  MCalendarF.DateTime = Today() - std::chrono::days(days);
  MCalendarT.DateTime = Today();
}

// Prints the audit named by fromv for the calendars' dates, then puts the date controls away, so
// the next print starts from a range button again.
void TAuditF::BtnPrintReportClick(ui::Component*) {
  LabFrom.Visible = false;
  LabTo.Visible = false;
  const AuditReport* a = FindAudit(fromv);
  if (a == nullptr) return;
  auto q = QueryOf(a->Sql);
  q->ParamByName("dateF").SetAsDate(DateNumber(MCalendarF.DateTime()));
  q->ParamByName("dateT").SetAsDate(DateNumber(MCalendarT.DateTime()));
  q->Open();
  // Hidden only after the query has opened; if opening throws, the calendars and the print button
  // stay for another try.
  MCalendarF.Visible = false;
  MCalendarT.Visible = false;
  PrintAuditList(*q, "Audit" + a->Code, a->Title, a->Columns, a->Group, Printer);
  q->Close();
  LabHint.Visible = false;
  BtnPrintReport.Visible = false;
}

// The rank is read at the click, so a change of operator since the form opened counts. Where a
// rank is needed, a form made without a rank function refuses.
void TAuditF::OpenGated(const std::string& className, const std::string& caption, int rank) {
  if (rank > 0 && (!operRank_ || operRank_() < rank)) {
    ui::ShowMessage("Operator not allowed");
    return;
  }
  app::ShowForm(className, caption, context_);
}

// ---------------------------------------------------------------------------

TIvuF::TIvuF(ReportDb db, std::function<int()> operRank)
    : ui::Form("TIvuF", "IvuF"), db_(std::move(db)), operRank_(std::move(operRank)) {
  Caption = "Tax not sent";
  SetBounds(60, 40, 900, 520);
  Query1 = std::make_unique<kdb::TKDBQuery>();
  Query1->SetSessionName(db_.Session);
  Query1->SetDatabaseName(db_.Database);
  // Taking all columns matters: RecNum is not shown in the grid, but ImprimirClick needs it for
  // the row's key.
  Query1->SetSQLText("select * from TransNi\nwhere date >= :DateF\nand date <= :DateT\norder by Date, RecNum");
  DS1 = std::make_unique<kdb::TDataSource>();
  DS1->SetDataSet(Query1.get());
  DateTF.SetBounds(8, 8, 120, 24);
  DateTT.SetBounds(136, 8, 120, 24);
  // The pickers start on the date the form was made with.
  DateTF.DateTime = ui::MakeDateTime(2012, 3, 23);
  DateTT.DateTime = ui::MakeDateTime(2012, 3, 23);
  wwDBGrid1.SetBounds(8, 40, 880, 420);
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize;
  wwDBGrid1.ReadOnly = true;
  for (const char* f : {"Date", "Time", "InvNum", "Pay", "Credit", "Tax1", "Tax2", "Oper", "Disc", "Cash", "Card",
                        "CardType", "Pat", "Pat2", "Discl", "Shift", "Wsid", "Type"})
    wwDBGrid1.AddColumn(f, f, 60);
  wwDBGrid1.SetDataSource(DS1.get());
  Imprimir.SetBounds(270, 8, 90, 26);
  Borrar.SetBounds(370, 8, 90, 26);
  BitBtnClose.SetBounds(790, 470, 90, 30);
  BitBtnClose.ModalResult = ui::mrCancel;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  // The handlers are set after the pickers' starting dates, so those assignments cannot run the
  // query before the form is shown.
  DateTF.OnChange = [this](ui::Component* s) { DateChange(s); };
  DateTT.OnChange = [this](ui::Component* s) { DateChange(s); };
  Imprimir.OnClick = [this](ui::Component* s) { ImprimirClick(s); };
  Borrar.OnClick = [this](ui::Component* s) { BorrarClick(s); };
}

// DS1 and Query1 are declared after the grid and so are destroyed before it; the grid must let go
// of the source first.
TIvuF::~TIvuF() {
  wwDBGrid1.SetDataSource(nullptr);
  Query1->Close();
}

// Closes and reopens the query so that the new dates take effect. Both ends are inclusive, so
// equal dates list that one day.
void TIvuF::Open() {
  Query1->Close();
  Query1->ParamByName("DateF").SetAsDate(DateNumber(DateTF.DateTime()));
  Query1->ParamByName("DateT").SetAsDate(DateNumber(DateTT.DateTime()));
  Query1->Open();
}

// Clearing is not offered until a print has been made.
void TIvuF::FormShow(ui::Component*) {
  Borrar.Visible = false;
  Open();
}

void TIvuF::DateChange(ui::Component*) {
  // What was printed is no longer what the grid shows: printing again is
  // the way to clearing.
  printed_.clear();
  Borrar.Visible = false;
  Open();
}

// The keys are taken from the same open rows that are then printed, without reopening the query
// between, so printed_ matches what the list was built from.
void TIvuF::ImprimirClick(ui::Component*) {
  printed_.clear();
  for (Query1->First(); !Query1->Eof(); Query1->Next())
    printed_.push_back({Query1->FieldByName("Date").AsFloat(), Query1->FieldByName("RecNum").AsInteger(),
                        Query1->FieldByName("InvNum").AsInteger()});
  // The loop leaves the query past its last row, so it goes back to the first before the list is
  // built.
  Query1->First();
  Borrar.Visible = true;
  // The last heading is empty on purpose of the call: CardType prints as a column without a title.
  PrintAuditList(*Query1, "EnviarIVU", "Enviar IVU", {"Date", "InvNum", "Pay", "Tax1", "Tax2", "CardType"}, "", Printer,
                 {"Date", "InvNum", "Pay", "Tax1", "Tax2", ""});
}

void TIvuF::BorrarClick(ui::Component*) {
  // Clearing the unsent sales rows cannot be undone: the operator's rank is
  // read again, the operator confirms, and only the rows the print held go
  // (a sale written since the print stays to be sent), all or none.
  if (!operRank_ || operRank_() < 3) {
    ui::ShowMessage("Operator not allowed");
    return;
  }
  // Printing an empty list also shows the button, so there may be no keys to clear.
  if (printed_.empty()) return;
  if (ui::MessageDlg(app::InScreenLanguage("Borrar las " + std::to_string(printed_.size()) +
                                              " lineas impresas de impuestos no enviados?",
                                          "Delete the " + std::to_string(printed_.size()) +
                                              " printed rows of taxes not sent?"),
                     ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
    return;
  kdb::TKDBTable t;
  t.SetSessionName(db_.Session);
  t.SetDatabaseName(db_.Database);
  t.SetTableName("TransNI");
  t.Open();
  // The key values go in the order date, record number, ticket number. A row that is no longer in
  // the table is not found and is passed over.
  app::InTransaction(*t.Database(), {"TransNI"}, [&] {
    for (const Key& k : printed_)
      if (t.FindKey({kdb::TKDBVariant::DateTime(k.date), kdb::TKDBVariant::Integer(k.recNum),
                     kdb::TKDBVariant::Integer(k.invNum)}))
        t.Delete();
  }, true);
  t.Close();
  // Reached only when the deletion did not throw; otherwise the keys and the button stay for
  // another try. Once emptied, clearing needs a new print.
  printed_.clear();
  Borrar.Visible = false;
}

// ---------------------------------------------------------------------------

TRepBuilderF::TRepBuilderF(std::function<int()> operRank, app::FormContext context)
    : ui::Form("TRepBuilderF", "RepBuilderF"), operRank_(std::move(operRank)), context_(std::move(context)) {
  Caption = app::InScreenLanguage("Generador de reportes", "Report Builder");
  SetBounds(200, 150, 420, 240);
  Memo1.SetBounds(8, 8, 400, 150);
  Memo1.ReadOnly = true;
  Memo1.Lines.Add("Press the launch button to display the Report Explorer.");
  Memo1.Lines.Add(app::InScreenLanguage("El explorador lista las plantillas de reportes de la tienda: copiarlas, "
                                        "renombrarlas, borrarlas, importarlas, exportarlas, verlas y cambiarlas.",
                                        "The explorer lists the shop's report templates: copy, rename, delete, import, "
                                        "export, preview and change them."));
  Launch.SetBounds(8, 170, 90, 30);
  BitBtnClose.SetBounds(318, 170, 90, 30);
  BitBtnClose.ModalResult = ui::mrCancel;
  Launch.OnClick = [this](ui::Component* s) { LaunchClick(s); };
}

// The rank is read again at the click, and a missing rank function refuses.
void TRepBuilderF::LaunchClick(ui::Component*) {
  if (!operRank_ || operRank_() < 4) {
    ui::ShowMessage("Operator not allowed");
    return;
  }
  app::ShowForm("TRepExplorerF", app::InScreenLanguage("Explorador de reportes", "Report Explorer"), context_);
}

namespace {

// Uses the session and database of the main window's ticket table when there is one, and otherwise
// an empty session name with the data database.
ReportDb AuditDbOf(const app::FormContext& c) {
  if (c.pos != nullptr && c.pos->wwTBLInv != nullptr)
    return ReportDb{c.pos->wwTBLInv->SessionName(), c.pos->wwTBLInv->DatabaseName()};
  return ReportDb{"", app::kDataDatabase};
}

// Captures the window pointer, not the context, which is only a reference here. The rank is read
// at each call, so the window must outlive the function. Without a window the rank is 0, below the
// gates of 3 and 4.
std::function<int()> RankOf(const app::FormContext& c) {
  app::TPosF* pos = c.pos;
  return [pos] { return pos ? pos->OperRank : 0; };
}

}  // namespace

// TAuditF and TRepBuilderF also receive the context itself because they open further forms with
// it; TIvuF opens none.
void RegisterAuditForms() {
  app::FormRegistry& forms = app::Forms();
  forms.Register("TAuditF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TAuditF>(AuditDbOf(c), RankOf(c), c);
  });
  forms.Register("TIvuF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TIvuF>(AuditDbOf(c), RankOf(c));
  });
  forms.Register("TRepBuilderF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TRepBuilderF>(RankOf(c), c);
  });
  RegisterDesignerForms();
}

}  // namespace reports
