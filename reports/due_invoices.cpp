/*
 * Lists the tickets due up to a chosen day in a grid and prints them as lists, bar code sheets or
 * tailoring reports. Picking a day or clicking a check box reruns QList, whose rows feed the grid,
 * the two printed lists and the ticket opened by a click. The tailoring reports run two queries of
 * their own instead, with the day read from FromDate at that moment. The radio group chooses
 * between thermal and ink layouts for these printouts.
 */
#include "reports/due_invoices.h"

#include <charconv>
#include <chrono>

#include "app/form_helpers.h"
#include "platform/report/report.h"
#include "reports/analysis_common.h"
#include "reports/drill_down.h"

namespace reports {

namespace {

// "hh:nn[:ss]" as a fraction of a day; anything else is midnight.
double TimeFraction(const std::string& text) {
  // Parts not given stay 0, so "10:30" becomes (10 * 3600 + 30 * 60) / 86400 = 0.4375. A part that
  // is no number, or overflows an int, makes the whole result 0.
  int part[3] = {0, 0, 0};
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < 3 && p < end; ++i) {
    auto [next, ec] = std::from_chars(p, end, part[i]);
    if (ec != std::errc()) return 0;
    // A character other than ":" after a number ends the reading and keeps the parts read so far.
    p = next < end && *next == ':' ? next + 1 : end;
  }
  return (part[0] % 24 * 3600 + part[1] % 60 * 60 + part[2] % 60) / 86400.0;
}

// Column starts of the sheets: 6.35, 74.082 and 141.814 mm.
constexpr double kSheetColumn = 67.732;
constexpr double kThermalWidth = 88.9, kInkWidth = 215.9;  // 3.5 and 8.5 inches

}  // namespace

// The day's note is second in the plain list, after the remark, but first on the bar code sheet;
// PrintList relies on this when it sets LabNote2 or LabNote1.
rpt::Template DueListTemplate(bool threeColumns, bool barcodes) {
  TableLayout layout;
  layout.Name = std::string(barcodes ? "DueBars" : "DueList") + (threeColumns ? "3" : "1");
  layout.Title = "Facturas por Procesar";
  if (!barcodes) layout.Notes.push_back("Estos numeros son sin  el factor de dificultad");
  layout.Notes.push_back("");  // the chosen day, set before printing
  if (threeColumns) {
    layout.ColumnCount = 3;
    layout.ColumnWidth = kSheetColumn;
  }
  if (barcodes) {
    layout.Columns.push_back({"num", "Num", 20});
    layout.LineHeight = 20;
  } else {
    layout.Columns = {{"num", "Num", 12}, {"date", "Fecha", 15}, {"toti", "Pcs", 7, "", true, rpt::Align::Right},
                      {"=ppHora", "Hora", 15}};
    // The blank to write on shrinks and TayP is dropped for three columns: 12 + 15 + 7 + 15 + 10 +
    // 5 = 64 stays under the 67.732 of kSheetColumn, while the single-column widths add up to 75.
    layout.Columns.push_back({threeColumns ? "_______" : "___________", "", threeColumns ? 10.0 : 16.0});
    layout.Columns.push_back({"taylor", "Sas", 5, "", false, rpt::Align::Right});
    if (!threeColumns) layout.Columns.push_back({"TayP", "", 5, "", false, rpt::Align::Right});
  }
  rpt::Template t = TableTemplate(layout);
  if (barcodes) {
    rpt::Item bar = TextItem("BarNum", 22, 1, 40, "");
    bar.Kind = rpt::ItemKind::Barcode;
    bar.Field = "num";
    bar.Code = rpt::Symbology::Code39;
    // Kept below the line height of 20 set above, so the bars of consecutive tickets do not touch.
    bar.Height = 16;
    t.FindBand("Detail")->Items.push_back(bar);
  }
  return t;
}

TDueInvF::TDueInvF(ReportDb db, app::TPosF* pos) : ui::Form("TDueInvF", "DueInvF"), db_(std::move(db)), pos_(pos) {
  Caption = "Facturas por Procesar";
  SetBounds(60, 40, 560, 560);
  // The queries are made from db_ because the parameter db has already been moved from.
  QList = NewQuery(db_);
  QTailorDay = NewQuery(db_);
  // Ordering by num keeps a ticket's lines together for the group on num in SBPrintTClick. All its
  // lines are fetched; the menunum test comes only at printing.
  QTailorDay->SetSQLText(
      "select il.num, i.ddate, i.patname, i.conv, il.desc, il.numi, il.menunum, il.recnum\nfrom invl il, inv i\n"
      "where i.num = il.num\nand i.ddate = :duedateV\norder by num, recnum");
  QTailorDate = NewQuery(db_);
  // The conv test binds to the 900 to 999 range alone; lines with menunum 9 come whatever their
  // conv. Ordering by ddate first serves the outer group on that field.
  QTailorDate->SetSQLText(
      "select i.num,  i.ddate, il.numi, il.desc,  il.recnum, i.patname\nfrom inv i\nleft join invl il on (i.num = il.num)\n"
      "where i.ddate >= :ddatev\n"
      "and (( il.menunum =9 )or ( ( il.menunum >= 900 ) and   (il.menunum <= 999))  and conv =''   )\n"
      "order by ddate, recnum");
  DSList = std::make_unique<kdb::TDataSource>();
  DSList->SetDataSet(QList.get());

  FromDate.SetBounds(8, 8, 120, 21);
  Busca.SetBounds(134, 6, 70, 25);
  Busca.Visible = false;
  CheckBox1.SetBounds(214, 4, 160, 20);
  CheckBox2.SetBounds(214, 26, 160, 20);
  wwDBGrid1.SetBounds(8, 52, 544, 380);
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGrid1.ReadOnly = true;
  wwDBGrid1.AddColumn("num", "Num Fac", 70);
  wwDBGrid1.AddColumn("date", "Fecha", 100);
  wwDBGrid1.AddColumn("ddate", "Prometida", 100);
  wwDBGrid1.AddColumn("toti", "Piezas", 70);
  wwDBGrid1.AddColumn("taylor", "Sast", 40);
  wwDBGrid1.SetDataSource(DSList.get());
  RadioGroup1.SetBounds(8, 440, 260, 64);
  RadioGroup1.Items = {"Termal (1 columna)", "Tinta    (Varias columnas)"};
  // Index 1 is ink: PrintList then asks for three columns and SBPrintTClick for the wider page.
  RadioGroup1.ItemIndex = 0;
  Listado.SetBounds(280, 444, 80, 28);
  Barcodes.SetBounds(368, 444, 80, 28);
  SBPrintT.SetBounds(456, 444, 90, 28);
  Html.SetBounds(280, 480, 120, 28);
  BitBtn1.SetBounds(456, 516, 90, 32);
  BitBtn1.ModalResult = ui::mrCancel;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component*, ui::CloseAction&) {
    for (auto* q : {QList.get(), QTailorDay.get(), QTailorDate.get()}) app::Guarded([&] { q->Close(); });
  };
  // A day chosen from the calendar runs at once; a typed one waits for "Busca".
  FromDate.OnCloseUp = [this](ui::Component*) { RunList(); };
  // Changes made while the calendar is open are skipped, since closing it runs the list.
  FromDate.OnChange = [this](ui::Component*) {
    if (!FromDate.DroppedDown()) Busca.Visible = true;
  };
  FromDate.OnEnter = [this](ui::Component*) { Busca.Visible = false; };
  Busca.OnClick = [this](ui::Component*) { RunList(); };
  CheckBox1.OnClick = [this](ui::Component* s) { CheckBoxClick(s); };
  CheckBox2.OnClick = [this](ui::Component* s) { CheckBoxClick(s); };
  Listado.OnClick = [this](ui::Component* s) { ListadoClick(s); };
  Barcodes.OnClick = [this](ui::Component* s) { BarcodesClick(s); };
  SBPrintT.OnClick = [this](ui::Component* s) { SBPrintTClick(s); };
  Html.OnClick = [this](ui::Component* s) { HtmlClick(s); };
  wwDBGrid1.OnClick = [this](ui::Component* s) { wwDBGrid1Click(s); };
}

// Detaches the grid first, so it no longer refers to DSList when the queries close and the members
// are destroyed.
TDueInvF::~TDueInvF() {
  wwDBGrid1.SetDataSource(nullptr);
  for (auto* q : {QList.get(), QTailorDay.get(), QTailorDate.get()}) app::Guarded([&] { q->Close(); });
}

void TDueInvF::FormShow(ui::Component*) {
  FromDate.DateTime = Today();
  // Goes through the check box handler rather than RunList so that the filter is set on first
  // showing too.
  CheckBoxClick(nullptr);
}

// The statement depends on CheckBox1, and DefTO is bound only for its special form. The two dates
// span 20 days: for March 31 they are March 11 and March 31.
void TDueInvF::RunList() {
  const bool special = CheckBox1.Checked();
  const double day = DateNumber(FromDate.DateTime());
  app::Guarded([&] {
    QList->Close();
    QList->SetSQLText(DueListStatement(special));
    ReopenWaiting(*QList, [&](kdb::TKDBQuery& q) {
      if (special) q.ParamByName("DefTO").SetAsTime(TimeFraction(deftimeo));
      q.ParamByName("fromdate").SetAsDate(day - 20);
      q.ParamByName("fromdate2").SetAsDate(day);
    });
  });
}

void TDueInvF::CheckBoxClick(ui::Component*) {
  RunList();
  app::Guarded([&] {
    // The filter is switched off while its text changes, then on again only if CheckBox2 is
    // checked. As it sits on QList, it narrows the printed lists as well as the grid.
    QList->SetFiltered(false);
    QList->SetFilter(CheckBox2.Checked() ? "taylor<>0" : "");
    QList->SetFiltered(CheckBox2.Checked());
  });
}

// Prints from QList as it stands, without running it again. The ppHora handler reads the query's
// current record, so it gives the time of the row being printed.
void TDueInvF::PrintList(bool barcodes) {
  rpt::Report rep(DueListTemplate(RadioGroup1.ItemIndex() == 1, barcodes));
  rep.Component(barcodes ? "LabNote1" : "LabNote2").Caption = ShortDate(FromDate.DateTime());
  kdb::TKDBQuery* q = QList.get();
  if (!barcodes)
    rep.On("ppHora", [q](rpt::EventContext& e) { e.Value = AmPmTime(q->FieldByName("timeout").AsFloat()); });
  rep.SetDataSet(q);
  PreviewReport(rep);
}

void TDueInvF::ListadoClick(ui::Component*) { PrintList(false); }
void TDueInvF::BarcodesClick(ui::Component*) { PrintList(true); }

// Shows two previews in turn: the tickets due on the day itself, then the alterations due from
// that day on.
void TDueInvF::SBPrintTClick(ui::Component*) {
  const double width = RadioGroup1.ItemIndex() == 1 ? kInkWidth : kThermalWidth;
  const double day = DateNumber(FromDate.DateTime());
  // Every active ticket due that day, each followed by its tailoring lines.
  ReopenWaiting(*QTailorDay, [&](kdb::TKDBQuery& q) { q.ParamByName("duedateV").SetAsDate(day); });
  {
    TableLayout layout;
    layout.Name = "Sastreria";
    layout.Title = "Sastreria";
    layout.Notes = {FromDate.DateTime() == ui::DateTime{} ? std::string() : ShortDate(FromDate.DateTime())};
    layout.Columns = {{"desc", "", 50}, {"numi", "", 10, "", false, rpt::Align::Right}};
    rpt::Template t = TableTemplate(layout);
    t.PageWidth = width;
    t.Bands.insert(t.Bands.begin() + 2, FieldGroup("Ticket", "num", {"num", "patname", "conv"}, 0, 25));
    // Looked up after the insert, because inserting into the vector can move the bands.
    t.FindBand("Detail")->OnPrint = "ppTailorLine";
    rpt::Report rep(t);
    kdb::TKDBQuery* q = QTailorDay.get();
    rep.On("ppTailorLine", [q](rpt::EventContext& e) {
      const int menu = q->FieldByName("menunum").AsInteger();
      // Set both ways for every line, so a hidden line does not hide the next. Lines with menunum
      // 9 or 950 print; one with 1000 does not.
      e.CurrentBand->Visible = menu == 9 || (menu > 899 && menu < 1000);
    });
    rep.SetDataSet(q);
    PreviewReport(rep);
  }
  ReopenWaiting(*QTailorDate, [&](kdb::TKDBQuery& q) { q.ParamByName("ddatev").SetAsDate(day); });
  TableLayout layout;
  layout.Name = "AlterByDate";
  layout.Title = "Alter. by Date";
  layout.Columns = {{"desc", "desc", 50}, {"numi", "numi", 10, "", false, rpt::Align::Right}};
  rpt::Template t = TableTemplate(layout);
  t.PageWidth = width;
  t.Bands.insert(t.Bands.begin() + 2, FieldGroup("Ticket", "num", {"num", "patname"}, 4, 35));
  // Inserted at the same position after the Ticket group, which puts Due ahead of it and makes the
  // day the outer group.
  t.Bands.insert(t.Bands.begin() + 2, FieldGroup("Due", "ddate", {"ddate"}, 0, 35));
  rpt::Report rep(t);
  rep.SetDataSet(QTailorDate.get());
  PreviewReport(rep);
}

void TDueInvF::HtmlClick(ui::Component*) { ExportGridAndOpen(wwDBGrid1, System); }

void TDueInvF::wwDBGrid1Click(ui::Component*) {
  // A closed or empty list has no current row to take a ticket number from.
  if (!QList->Active() || QList->IsEmpty()) return;
  OpenTicketHistory(pos_, QList->FieldByName("num").AsString());
}

}  // namespace reports
