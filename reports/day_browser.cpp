/*
 * Browses the day table for a period and adds up its footers. Two sources run side by side: the
 * grid shows wwTable1, narrowed row by row by a filter handler that reads the date pickers, while
 * the footers come from SumQ, a separate sum query given the same dates. A preset or a changed
 * date leads to the close-up handlers, which refresh the table and then call SumDayClick. Once a
 * custom filter is confirmed, NOsum stops the sums, because SumQ knows only the dates. Printing
 * walks the filtered rows for total paid but takes the net from lastNet_.
 */
#include "reports/day_browser.h"

#include <filesystem>

#include "platform/report/export.h"
#include "platform/report/report.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filter_dialog.h"
#include "reports/period_forms.h"
#include "reports/report_templates.h"

namespace reports {

namespace {

const char* kGridHint =
    "Los totales de cada columna estan en el reporte impreso, que puede ver en la pantalla sin imprimirlo.";

// One grid column: the field it shows, its width in characters, and its heading, where "~" marks a
// line break.
struct DayColumn {
  const char* Field;
  int Width;
  const char* Title;
};
// Field names must exist in the day table, except ToTPaid, which the form calculates. SumDayClick
// looks up TotSale, ToTPaid, Date, ItemQty and Cntrout here by name without a check, so those five
// have to stay.
const DayColumn kColumns[] = {
    {"Date", 7, "Fecha"},         {"TotSale", 9, "Venta"},           {"TotDollarIn", 10, "TotRecibido"},
    {"Prepaid", 10, "Prepago"},   {"PayToBal", 10, "PagoBal"},       {"ToTPaid", 10, "Total~Pagos"},
    {"Cntrout", 6, "FacturasPiezas~Entregadas"}, {"ItemQty", 7, "Piezas~Recibida"}, {"Cliin", 5, "Client~entran"},
    {"CliOut", 5, "Client~Salen"}, {"NewCli", 5, "Nuev~Cli"},         {"Credit", 10, "Credito"},
    {"Disc", 10, "Descu~en Pago"}, {"ReinstInv", 6, "Reinstal~Facura"}, {"ChgInv", 6, "Cambio~Fact"},
    {"Tax1", 10, "Impuesto1"},    {"Tax2", 10, "Impuesto2"},         {"CupDisc", 10, "Descuen~En Fact"},
    {"LineUpch", 10, "CargAdic"}, {"LineDownc", 10, "Rebaja~en pieza"}, {"CreditCard", 10, "TargCred"},
    {"ATM", 10, "Deposi~Directo"}, {"Cash", 10, "Efect &~Cheque"},
};

// Turns "Total~Pagos" into a heading of two lines.
std::string Title(const char* t) {
  std::string s = t;
  for (char& c : s)
    if (c == '~') c = '\n';
  return s;
}

// Formats footer and report amounts alike, so 1234.5 reads "$1,234.50".
std::string Money(double v) { return ui::FormatDisplayNumber(v, "$#,##0.00"); }

}  // namespace

TDayVF::TDayVF(ReportDb db, std::function<int()> operRank)
    : ui::Form("TDayVF", "DayVF"), db_(std::move(db)), operRank_(std::move(operRank)) {
  Caption = "DayVF";
  SetBounds(40, 40, 980, 600);
  Menu = &MainMenu1;
  wwTable1 = std::make_unique<kdb::TKDBTable>();
  wwTable1->SetSessionName(db_.Session);
  wwTable1->SetDatabaseName(db_.Database);
  wwTable1->SetTableName("day");
  // ToTPaid is not stored in the day table; wwTable1CalcFields fills it for each row.
  wwTable1->AddField("ToTPaid", kdb::ftCurrency, 0, kdb::fkCalculated);
  wwTable1->OnCalcFields = [this](kdb::TDataSet& ds) { wwTable1CalcFields(ds); };
  wwTable1->SetOnFilterRecord([this](kdb::TDataSet& ds, bool& accept) { wwTable1FilterRecord(ds, accept); });
  wwDataSource1 = std::make_unique<kdb::TDataSource>();
  wwDataSource1->SetDataSet(wwTable1.get());
  SumQ = std::make_unique<kdb::TKDBQuery>();
  SumQ->SetSessionName(db_.Session);
  SumQ->SetDatabaseName(db_.Database);
  // TotPaid adds the same three amounts as the calculated column, and Netin takes both taxes off
  // it. With 100 received, 20 prepaid, 5 paid to balance and taxes of 7 and 3, TotPaid is 125 and
  // Netin 115. Both end dates are included, as in the row filter, so footers and rows cover the
  // same days.
  SumQ->SetSQLText(
      "select sum(totSale) as TotSaleS, sum(TotdollarIn+Prepaid+PayToBal) as TotPaid, sum(ItemQty) as TotPcin, "
      "sum(cntrout) as TotpcOut, sum(TotdollarIn+Prepaid+PayToBal-tax1-tax2) as Netin from day where day.date >= "
      ":FromDate and day.date <= :ToDate");

  Label1.SetBounds(8, 10, 40, 16);
  wwDBDateTF.SetBounds(50, 6, 110, 21);
  Label2.SetBounds(170, 10, 40, 16);
  wwDBDateTT.SetBounds(212, 6, 110, 21);
  RadioGroup1.SetBounds(336, 0, 400, 36);  // the three periods whole
  RadioGroup1.Items = {"Ultimos  365 idas", "Ultimos  30 das", "Ultimos  7 das"};
  RadioGroup1.Columns = 3;
  SumDay.SetBounds(744, 6, 24, 24);
  BitBtn1.SetBounds(776, 6, 110, 24);
  wwDBGrid1.SetBounds(8, 44, 964, 480);
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize | ui::dgShowFooter;
  wwDBGrid1.ReadOnly = true;
  wwDBGrid1.FooterColor = ui::clRed;
  wwDBGrid1.AlternatingRowColor = ui::clMoneyGreen;
  wwDBGrid1.ShowHint = true;
  wwDBGrid1.Hint = kGridHint;
  // A character counts as 8 pixels, so TotSale with 9 is 72 wide. Date would get only 56 and has a
  // fixed 84 instead.
  for (const DayColumn& c : kColumns) {
    const std::string f = c.Field;
    // The date reads whole ("2026-12-15"), and so does the net under it.
    ui::GridColumn& col = wwDBGrid1.AddColumn(c.Field, Title(c.Title), f == "Date" ? 84 : c.Width * 8);
    // The date and the seven count columns stay without the two-decimal format; the rest are
    // amounts.
    if (f != "Date" && f != "Cntrout" && f != "ItemQty" && f != "Cliin" && f != "CliOut" && f != "NewCli" &&
        f != "ReinstInv" && f != "ChgInv")
      col.DisplayFormat = "#,##0.00";
  }
  // A highlighted cell returns early and keeps its selection colours.
  wwDBGrid1.OnCalcCellColors = [](ui::Component*, kdb::TField* f, bool highlighted, ui::CellColors& c) {
    if (f == nullptr || highlighted) return;
    if (f->FieldName() == "ToTPaid") {
      c.Font = ui::clRed;
      c.Background = ui::clYellow;
    } else if (f->FieldName() == "TotSale") {
      c.Background = ui::clAqua;
    }
  };
  wwDBGrid1.SetDataSource(wwDataSource1.get());
  SpeedButton1.SetBounds(8, 534, 110, 28);
  SpeedButton1.ShowHint = true;
  SpeedButton1.Hint = kGridHint;
  SpeedButton2.SetBounds(124, 534, 110, 28);
  SpeedButton2.ShowHint = true;
  SpeedButton2.Hint = "Exporta a archivo REP.HTML puede leer el reporte con explorer";
  SpeedButton3.SetBounds(240, 534, 160, 28);
  // The label is never displayed; it only holds the text that SpeedButton3Click shows as a
  // message.
  Label3.Visible = false;
  BitBtn2.SetBounds(880, 534, 90, 28);
  BitBtn2.ModalResult = ui::mrCancel;

  // Each entry pairs a caption with the class name that OpenDayReport looks up, so a name added
  // here must also be known to FindPeriodMember.
  const std::pair<ui::MenuItem*, std::vector<std::pair<const char*, const char*>>> menus[] = {
      {&PorDiadeSemanas1,
       {{"Ventas por Dia de Semana", "TSalesByWDF"}, {"Cobros por Dia de Semana", "TDayPByWDF"},
        {"Piezas Facturadas por Dia de Semana", "TDayPcByWDF"}, {"Piezas Entregadas por Dia de Semana", "TDayPcOByWDF"},
        {"Facturas hechas por Dia de Semana", "TDayInvByWDF"}, {"Facturas Entregadas Por Dia de Semana", "TDayInvPByWDF"},
        {"Comparacion entre Hechas y cobradas", "TDayIvPByWDF"}}},
      {&PorSemanas1,
       {{"Ventas $", "TSalesByWF"}, {"Cobros $", "TDayPByWF"}, {"Piezas Entraron", "TDayPcByWF"},
        {"Piezas Entregadas", "TDayPcOByWF"}, {"Facturas Hechas", "TDayInvByWF"}, {"Facturas Cobradas", "TDayInvPByWF"},
        {"Reporte Comparativo", "TDayIvPByWF"}}},
      {&PorMes1,
       {{"Ventas$", "TSalesByMF"}, {"Cobros $", "TDayPByMF"}, {"Piezas facturadas", "TDayPcByMF"},
        {"Piezas Entregadas", "TDayPcOByMF"}, {"Facturas Hechas", "TDayInvByMF"}, {"Facturas Cobradas", "TDayInvPByMF"},
        {"Reporte Comparativo", "TDayIvPByMF"}}},
  };
  for (const auto& [menu, items] : menus)
    for (const auto& [caption, cls] : items) {
      const std::string c = cls;
      // The item's component name drops the leading "T" and gains a "1": "TSalesByWF" becomes
      // "SalesByWF1". The handler holds its own copy of the class name, as the loop variables are
      // gone when it runs.
      menu->AddItem(std::string(cls).substr(1) + "1", caption, [this, c](ui::Component*) { OpenDayReport(c); });
    }

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  RadioGroup1.OnClick = [this](ui::Component* s) { RadioGroup1Click(s); };
  wwDBDateTF.OnEnter = [this](ui::Component* s) { wwDBDateTFEnter(s); };
  wwDBDateTT.OnEnter = [this](ui::Component* s) { wwDBDateTTEnter(s); };
  wwDBDateTF.OnCloseUp = [this](ui::Component* s) { wwDBDateTFCloseUp(s); };
  wwDBDateTF.OnChange = [this](ui::Component* s) { wwDBDateTFCloseUp(s); };
  wwDBDateTT.OnCloseUp = [this](ui::Component* s) { wwDBDateTTCloseUp(s); };
  wwDBDateTT.OnChange = [this](ui::Component* s) { wwDBDateTTCloseUp(s); };
  // Enter in either picker uses the "from" handler, which does the work of the "to" handler and
  // also fills an empty "to" date.
  auto enter = EnterRuns([this](ui::Component* s) { wwDBDateTFCloseUp(s); });
  wwDBDateTF.OnKeyDown = enter;
  wwDBDateTT.OnKeyDown = enter;
  SumDay.OnClick = [this](ui::Component* s) { SumDayClick(s); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  SpeedButton3.OnClick = [this](ui::Component* s) { SpeedButton3Click(s); };
  BitBtn1.OnClick = [this](ui::Component* s) { BitBtn1Click(s); };
}

// The data source is destroyed before the grid, so the grid is detached first.
TDayVF::~TDayVF() {
  wwDBGrid1.SetDataSource(nullptr);
  SumQ->Close();
  wwTable1->Close();
}

// The table is opened before the period is set, since the close-up handlers do nothing on a closed
// table. A group already at 0 gets its handler called directly, because assigning the same index
// changes nothing. The white comes last, as the preset paints both pickers yellow.
void TDayVF::FormShow(ui::Component*) {
  wwTable1->Close();
  wwTable1->Open();
  if (RadioGroup1.ItemIndex() == 0) RadioGroup1Click(&RadioGroup1);
  else RadioGroup1.ItemIndex = 0;
  wwDBDateTFCloseUp(nullptr);
  wwDBDateTF.Color = ui::clWhite;
  wwDBDateTT.Color = ui::clWhite;
}

void TDayVF::FormClose(ui::Component*, ui::CloseAction&) { wwTable1->Close(); }

// Sets the period from the chosen preset, ending today; index 2 covers today and the seven days
// before it. The clamp turns "nothing selected" (-1) into the 365-day preset.
void TDayVF::RadioGroup1Click(ui::Component*) {
  const int back[] = {365, 30, 7};
  const int i = std::clamp(RadioGroup1.ItemIndex(), 0, 2);
  const ui::DateTime today = Today();
  wwDBDateTT.DateTime = today;
  wwDBDateTF.DateTime = today - std::chrono::days(back[i]);
  wwDBDateTF.Color = ui::clYellow;
  wwDBDateTT.Color = ui::clYellow;
  wwDBDateTFCloseUp(nullptr);
  // The close-up handler returns early on a closed table, before its own sums; SumQ does not
  // depend on that table, so the footers are still brought up to date here.
  SumDayClick(nullptr);
}

// An empty picker holds the zero DateTime. It is set to today before the calendar drops down.
void TDayVF::wwDBDateTFEnter(ui::Component*) {
  if (wwDBDateTF.DateTime() == ui::DateTime{}) wwDBDateTF.DateTime = Today();
  wwDBDateTF.DroppedDown = true;
}

void TDayVF::wwDBDateTTEnter(ui::Component*) {
  if (wwDBDateTT.DateTime() == ui::DateTime{}) wwDBDateTT.DateTime = Today();
}

// An empty "to" date takes the "from" date, which narrows the period to a single day.
void TDayVF::wwDBDateTFCloseUp(ui::Component*) {
  if (wwDBDateTT.DateTime() == ui::DateTime{}) wwDBDateTT.DateTime = wwDBDateTF.DateTime();
  if (!wwTable1->Active()) return;
  wwTable1->SetFiltered(true);
  // Filtering may already be on, with only the dates changed, so the refresh is what has the rows
  // tested again.
  wwTable1->Refresh();
  SumDayClick(nullptr);
}

void TDayVF::wwDBDateTTCloseUp(ui::Component*) {
  if (!wwTable1->Active()) return;
  wwTable1->SetFiltered(true);
  wwTable1->Refresh();
  SumDayClick(nullptr);
}

// Only ever rejects a row, leaving accept alone otherwise. Both ends are included, and an empty
// picker leaves its side of the period open.
void TDayVF::wwTable1FilterRecord(kdb::TDataSet& ds, bool& accept) {
  const double date = ds.FieldByName("Date").AsDateTime();
  const ui::DateTime none{};
  if (wwDBDateTF.DateTime() != none && date < DateNumber(wwDBDateTF.DateTime())) accept = false;
  if (wwDBDateTT.DateTime() != none && date > DateNumber(wwDBDateTT.DateTime())) accept = false;
}

// Total paid is defined here, in SumQ's statement and in the print loop of SpeedButton1Click; a
// change to its parts has to be made in all three.
void TDayVF::wwTable1CalcFields(kdb::TDataSet& ds) {
  ds.FieldByName("ToTPaid").SetAsCurrency(ds.FieldByName("TotDollarIn").AsCurrency() +
                                          ds.FieldByName("Prepaid").AsCurrency() +
                                          ds.FieldByName("PayToBal").AsCurrency());
}

// Fills the footers from SumQ, or empties them once NOsum is "N". In that case the date column's
// footer and lastNet_ keep the last net worked out.
void TDayVF::SumDayClick(ui::Component*) {
  // Returns a reference to the column's footer text, so the calls below can assign to it.
  auto footer = [&](const char* field) -> std::string& { return wwDBGrid1.ColumnByName(field)->FooterValue; };
  if (NOsum == "N") {
    for (const char* f : {"TotSale", "ToTPaid", "ItemQty", "Cntrout"}) footer(f).clear();
    return;
  }
  // Closed first so that opening it again runs the statement with the new dates.
  SumQ->Close();
  SumQ->ParamByName("FromDate").SetAsDate(DateNumber(wwDBDateTF.DateTime()));
  SumQ->ParamByName("ToDate").SetAsDate(DateNumber(wwDBDateTT.DateTime()));
  SumQ->Open();
  // A sum over no rows is null in SQL, so a period without days shows "$0.00" and, in the counts,
  // "0". Counts arrive as floating point and lose any fraction.
  auto money = [&](const char* f) { return Money(SumQ->FieldByName(f).IsNull() ? 0.0 : SumQ->FieldByName(f).AsFloat()); };
  auto count = [&](const char* f) {
    return std::to_string(SumQ->FieldByName(f).IsNull() ? 0LL : static_cast<long long>(SumQ->FieldByName(f).AsFloat()));
  };
  footer("TotSale") = money("TotSaleS");
  footer("ToTPaid") = money("TotPaid");
  footer("Date") = lastNet_ = money("Netin");
  footer("ItemQty") = count("TotPcin");
  footer("Cntrout") = count("TotpcOut");
}

// Previews the day report on screen for rank 4 and up; a lower rank or a missing rank function
// returns without a message.
void TDayVF::SpeedButton1Click(ui::Component*) {
  if (!operRank_ || operRank_() <= 3) return;
  rpt::Report rep(DayReportTemplate());
  const std::string folder = System ? System->CurrentFolder() : std::filesystem::current_path().string();
  ShowLogo(rep, folder);
  // The shop's name and address from the system row.
  kdb::TKDBTable sys;
  sys.SetSessionName(db_.Session);
  sys.SetDatabaseName(db_.Database);
  sys.SetTableName("system");
  try {
    sys.Open();
    sys.First();
    rep.Component("Name").Caption = sys.FieldByName("Name").AsString();
    rep.Component("Add1").Caption = sys.FieldByName("Add1").AsString();
    rep.Component("Add2").Caption = sys.FieldByName("Add2").AsString();
    sys.Close();
  } catch (const std::exception&) {
    // A shop without its system row prints the report without its name.
  }
  // The total paid of the shown rows, and the net of the footer query.
  double paid = 0;
  // Walking the rows moves the table's cursor, so the place is remembered and restored, and the
  // controls are disabled to keep the grid from following along. An empty bookmark means there is
  // no place to return to.
  const kdb::TBookmark here = wwTable1->GetBookmark();
  wwTable1->DisableControls();
  for (wwTable1->First(); !wwTable1->Eof(); wwTable1->Next())
    paid += wwTable1->FieldByName("Prepaid").AsFloat() + wwTable1->FieldByName("TotDollarIn").AsFloat() +
            wwTable1->FieldByName("PayToBal").AsFloat();
  if (!here.empty()) wwTable1->GotoBookmark(here);
  wwTable1->EnableControls();
  const std::string net = lastNet_;
  // The event names must match those in DayReportTemplate. Both values are copied into the
  // handlers.
  rep.On("ppVariable1Calc", [paid](rpt::EventContext& e) { e.Value = Money(paid); });
  rep.On("ppVariable2Calc", [net](rpt::EventContext& e) { e.Value = net; });
  rep.SetDataSet(wwTable1.get());
  rep.DeviceType = rpt::Device::Screen;
  rep.Print();
}

void TDayVF::SpeedButton2Click(ui::Component*) {
  if (System == nullptr) {
    // Made on first use when the creator supplied none. ownSystem_ keeps it alive for as long as
    // System points at it, and SpeedButton1Click then takes its folder from it too.
    ownSystem_ = std::make_unique<app::RealSystem>();
    System = ownSystem_.get();
  }
  const std::string path = System->CurrentFolder() + "/rep.html";
  // The file has to be written before it is opened.
  rpt::ExportGridHtml(wwDBGrid1, path);
  System->Open(path);
}

// Shows the hint, then opens the summaries menu on the user's behalf.
void TDayVF::SpeedButton3Click(ui::Component*) {
  ui::ShowMessage(Label3.Caption());
  ResumenesyGraficas1.Click();
}

void TDayVF::OpenDayReport(const std::string& className) {
  // On the browser's database, with the report's own default period.
  TPeriodReportF report(*FindPeriodMember(className), db_);
  report.ShowModal();
}

void TDayVF::BitBtn1Click(ui::Component*) {
  // The pickers go out of sight but keep bounding the rows.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&Label1, &Label2, &wwDBDateTF, &wwDBDateTT})
    c->Visible = false;
  auto filter = ui::AskFilter(*wwTable1, "Date", wwTable1->Filter());
  if (!filter) return;
  // The text condition works together with wwTable1FilterRecord, so a row has to pass both.
  wwTable1->SetFilter(*filter);
  wwTable1->SetFiltered(true);
  // The footers add up the dates, not the conditions: they stay empty now.
  NOsum = "N";
  SumDayClick(nullptr);
}

}  // namespace reports
