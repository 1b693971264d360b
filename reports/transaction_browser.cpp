/*
 * Lists the journal's transactions for a period, totals and prints them, and opens the summary
 * windows. The date boxes and the radio group lead to Reopen, which reruns QTrans, and then to
 * SumTot, which writes the totals into the grid's footer. Filters act on the open QTrans, which
 * the grid, the journal list and the tax report share; the receipt and the tax summary run queries
 * of their own. Several actions ask operRank_ at the moment of the click and do nothing below 4.
 */
#include "reports/transaction_browser.h"

#include <cmath>
#include <cstdio>

#include "app/form_registry.h"
#include "engine/dataset/kdb_table.h"
#include "platform/report/export.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filter_dialog.h"
#include "reports/drill_down.h"
#include "reports/period_forms.h"
#include "reports/report_templates.h"
#include "reports/sequence_check.h"

namespace reports {

namespace {

// Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3, not
// 0.30000000000000004. Whole numbers print without decimals.
std::string General(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

std::string LongDate(ui::DateTime t) {
  static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
  const auto ymd = DayOf(t);
  // The calendar counts months from 1, the array from 0.
  return std::string(months[unsigned(ymd.month()) - 1]) + " " + std::to_string(unsigned(ymd.day())) + ", " +
         std::to_string(int(ymd.year()));
}

}  // namespace

// Works back from the taxes collected to the amount they were charged on. Taxes of 70 with rates
// 0.05 and 0.02 give 70 / 0.07, shown as "$1,000.00", and the formula line keeps the figures of
// the division readable.
TaxEstimate EstimateTaxable(double sumTaxes, double sumTax1, double sumTax2, double rate1, double rate2,
                            const std::string& invText2, const std::string& invText9) {
  TaxEstimate e;
  const double combined = rate1 + rate2;
  // Nothing to divide by: the summary prints with its labels as they stood.
  if (combined == 0) return e;
  e.Computed = true;
  e.Estimate = ui::FormatDisplayNumber(sumTaxes / combined, "$#,##0.00");
  e.Formula = "Estimado   " + General(sumTaxes) + "/(" + General(rate1) + " + " + General(rate2) + ")";
  // The twentieth character switches from one joint estimate to a base for each tax. The length is
  // tested first so that a shorter text is not read past its end.
  if (invText9.size() >= 20 && invText9[19] == 'k') {
    // Rounded to four decimals: 10 at a rate of 0.03 gives 333.3333. A zero rate gives 0 instead
    // of a division by zero, which can happen here because only the sum of the rates was tested
    // above.
    auto base = [](double sum, double rate) { return rate != 0 ? std::round(sum / rate * 10000) / 10000 : 0.0; };
    const std::size_t slash = invText2.find('/');
    // invText2 names the two taxes around a slash: "A/B" gives "A" and "B", the second cut to ten
    // characters. Without a slash the whole text is the first name and the second stays empty.
    const std::string n1 = invText2.substr(0, slash);
    const std::string n2 = slash == std::string::npos ? std::string() : invText2.substr(slash + 1, 10);
    e.Estimate = n1 + "  " + General(base(sumTax1, rate1)) + "  " + n2 + " " + General(base(sumTax2, rate2));
    e.Formula.clear();
  }
  return e;
}

TtransVF::TtransVF(ReportDb db, std::function<int()> operRank, std::string invoicePrinter)
    : ui::Form("TtransVF", "transVF"), db_(std::move(db)), operRank_(std::move(operRank)),
      invoicePrinter_(std::move(invoicePrinter)) {
  Caption = "Transacciones";
  SetBounds(30, 30, 1000, 620);
  Menu = &MainMenu1;
  // PayPlusTax is the payment less both taxes: 107 with taxes of 5 and 2 gives 100. The queries
  // are only prepared here; Reopen and SpeedButton6Click give them their dates and open them.
  QTrans = Query(
      "select trans.*, Pay - (Tax1 + Tax2) as PayPlusTax from Trans where trans.date >= :fdate and trans.date <= "
      ":tdate order by date,InvNum");
  QTaxSumbyday = Query(
      "select date,sum(tax1) as Tax1, sum(tax2) as Tax2 from trans where trans.date >= :datef and trans.date <= "
      ":datet group by date order by date");
  QSumTaxes = Query(
      "select sum(tax1+tax2) as SumTaxes, sum(tax1) as SumTax1, sum(tax2) as SumTax2 from trans where trans.date >= "
      ":datef and trans.date <= :datet");
  wwDSTrans = std::make_unique<kdb::TDataSource>();
  wwDSTrans->SetDataSet(QTrans.get());

  wwDBDateTF.SetBounds(8, 8, 110, 21);
  wwDBDateTT.SetBounds(124, 8, 110, 21);
  RadioGroup1.SetBounds(244, 0, 366, 36);
  RadioGroup1.Items = {"Hoy", "Ultimos 7 dias", "Ultimos 30 dias"};
  RadioGroup1.Columns = 3;
  // The three periods whole on one row, the terminal and exception
  // filters beside them.
  Label5.SetBounds(614, 10, 48, 16);
  Edit1.SetBounds(664, 8, 40, 21);
  SpeedButton2.SetBounds(708, 6, 92, 24);
  CheckBox1.SetBounds(804, 8, 118, 21);
  BitBtn3.SetBounds(924, 6, 70, 24);
  wwDBGrid1.SetBounds(8, 68, 984, 432);
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize | ui::dgShowFooter;
  wwDBGrid1.ReadOnly = true;
  // The order and the names both matter: wwDBGrid1MouseUp counts on InvNum being at index 1, and
  // SumTot finds its footers by field name and uses the result untested, so its six money fields
  // and Date must stay in this table.
  for (const auto& [field, title] : std::vector<std::pair<const char*, const char*>>{
           {"Date", "Fecha"},  {"InvNum", "Factura"}, {"Route", "Ruta"},   {"Pay", "Pagado"},  {"Disc", "Desc"},
           {"Credit", "Credito"}, {"Oper", "Oper"},   {"Pat", "Cli"},      {"Pat2", "Cli2"},   {"Time", "Hora"},
           {"Wsid", "Temin"},  {"Shift", "Turno"},    {"Discl", "Desc"},   {"Tax1", "Impu1"},  {"Tax2", "Inpue2"},
           {"Cash", "Efect"},  {"Card", "Tarje"},     {"CardType", "Trj"}, {"Type", "Tipo"},   {"RecNum", "NumRec"}}) {
    ui::GridColumn& c = wwDBGrid1.AddColumn(field, title, 56);
    const std::string f = field;
    if (f == "Pay" || f == "Disc" || f == "Credit" || f == "Tax1" || f == "Tax2" || f == "Cash" || f == "Card")
      c.DisplayFormat = "#,##0.00";
    if (f == "Date") c.Width = 80;
    if (f == "Pat") c.Width = 84;  // a client number of ten digits reads whole
  }
  wwDBGrid1.SetDataSource(wwDSTrans.get());
  BitBtn5.Font.Size = 7;  // "Busca Trans con # Factura" whole on its button
  Panel1.SetBounds(8, 506, 200, 76);
  Label1.SetBounds(4, 2, 190, 16);
  Label2.SetBounds(4, 20, 190, 16);
  Label3.SetBounds(4, 38, 190, 16);
  Label4.SetBounds(4, 56, 190, 16);
  int x = 216;
  for (ui::SpeedButton* b : {&SpeedButton1, &SpeedButton3, &SpeedButton4, &SpeedButton6}) {
    b->SetBounds(x, 510, 130, 28);
    x += 134;
  }
  Button1.SetBounds(216, 546, 180, 28);
  BitBtn2.SetBounds(402, 546, 180, 28);
  BitBtn4.SetBounds(900, 546, 90, 28);
  BitBtn4.ModalResult = ui::mrCancel;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component*, ui::CloseAction&) {
    try {
      QTrans->Close();
    } catch (const std::exception&) {
      // Ignored: closing a list that may never have opened.
    }
  };
  RadioGroup1.OnClick = [this](ui::Component* s) { RadioGroup1Click(s); };
  // OnCloseUp and OnChange share a handler, so a date picked from the calendar and one typed in
  // both rerun the list.
  wwDBDateTF.OnCloseUp = [this](ui::Component* s) { wwDBDateTFCloseUp(s); };
  wwDBDateTF.OnChange = [this](ui::Component* s) { wwDBDateTFCloseUp(s); };
  wwDBDateTT.OnCloseUp = [this](ui::Component* s) { wwDBDateTTCloseUp(s); };
  wwDBDateTT.OnChange = [this](ui::Component* s) { wwDBDateTTCloseUp(s); };
  // An empty date is filled on entering the box, so editing starts from a real day; the To box
  // starts from the From date.
  wwDBDateTF.OnEnter = [this](ui::Component*) {
    if (wwDBDateTF.DateTime() == ui::DateTime{}) wwDBDateTF.DateTime = Today();
  };
  wwDBDateTT.OnEnter = [this](ui::Component*) {
    if (wwDBDateTT.DateTime() == ui::DateTime{}) wwDBDateTT.DateTime = wwDBDateTF.DateTime();
    if (wwDBDateTF.DateTime() > wwDBDateTT.DateTime()) wwDBDateTT.DateTime = wwDBDateTF.DateTime();
  };
  wwDBDateTF.OnKeyDown = EnterRuns([this](ui::Component* s) { wwDBDateTFCloseUp(s); });
  wwDBDateTT.OnKeyDown = EnterRuns([this](ui::Component* s) { wwDBDateTTCloseUp(s); });
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  // Runs on each change of the text, so typing 12 filters on terminal 1 first and then on 12.
  Edit1.OnChange = [this](ui::Component* s) { SpeedButton2Click(s); };
  CheckBox1.OnClick = [this](ui::Component* s) { CheckBox1Click(s); };
  BitBtn3.OnClick = [this](ui::Component* s) { BitBtn3Click(s); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SpeedButton3.OnClick = [this](ui::Component* s) { SpeedButton3Click(s); };
  SpeedButton4.OnClick = [this](ui::Component* s) { SpeedButton4Click(s); };
  SpeedButton6.OnClick = [this](ui::Component* s) { SpeedButton6Click(s); };
  Button1.OnClick = [this](ui::Component* s) { Button1Click(s); };
  BitBtn2.OnClick = [this](ui::Component*) {
    if (operRank_() < 4) return;
    TTransSumGrF menu(db_, operRank_);
    menu.ShowModal();
  };
  const std::pair<ui::MenuItem*, const char*> summaries[] = {
      {&Cobros1, "TPaymtByOperF"}, {&DescuentosenCobro1, "TRepDiscByOperF"}, {&FacturasCambiadas1, "TInvChngByOperF"},
      {&Terminales1, "TRepByTermF"}, {&PorHora1, "TTransByHourF"},           {&DiadeSemana1, "TTransByWDF"},
      {&PorTurno1, "TTransByShiftF"}};
  for (const auto& [item, cls] : summaries) {
    // The handler runs long after this loop, so it holds its own copy of the class name.
    const std::string c = cls;
    item->OnClick = [this, c](ui::Component*) { OpenSummary(c); };
  }
  PorNumRec1.OnClick = [this](ui::Component*) {
    if (operRank_() < 4) return;
    TTrasRecnumF check(db_);
    // Set before ShowModal, which returns only once the window is closed; without it a click on a
    // row there opens no ticket.
    check.Pos = Pos;
    check.ShowModal();
  };
  wwDBGrid1.OnClick = [this](ui::Component* s) { wwDBGrid1MouseUp(s); };
  const std::pair<ui::BitBtn*, const char*> fieldFilters[] = {{&BitBtn1, "Date"}, {&BitBtn5, "InvNum"},
                                                              {&BitBtn6, "Pat"},  {&BitBtn7, "Oper"},
                                                              {&BitBtn8, "Shift"}, {&BitBtn9, "Type"}};
  // Six buttons of 156 every 160 from 8: the last starts at 808 and ends at 964, inside the grid's
  // width.
  int left = 8;
  for (const auto& [button, field] : fieldFilters) {
    const std::string f = field;
    button->SetBounds(left, 38, 156, 26);
    left += 160;
    button->OnClick = [this, f](ui::Component*) { FieldFilter(f); };
  }
}

void TtransVF::FieldFilter(const std::string& field) {
  // Without an answer the filter in force stays. The new filter replaces the old one, whichever
  // control had set it, since QTrans holds a single filter text.
  if (auto filter = ui::AskFilter(*QTrans, field, QTrans->Filtered() ? QTrans->Filter() : std::string())) {
    QTrans->SetFilter(*filter);
    QTrans->SetFiltered(true);
  }
  SumTot();
}

void TtransVF::wwDBGrid1MouseUp(ui::Component*) {
  // Only over the invoice number, the grid's second data column.
  if (wwDBGrid1.SelectedIndex() != 1 || !QTrans->Active() || QTrans->IsEmpty()) return;
  OpenTicketHistory(Pos, QTrans->FieldByName("InvNum").AsString());
}

TtransVF::~TtransVF() {
  // The grid lets go of its source before the queries behind it are closed.
  wwDBGrid1.SetDataSource(nullptr);
  for (auto* q : {QTrans.get(), QTaxSumbyday.get(), QSumTaxes.get()}) q->Close();
}

std::unique_ptr<kdb::TKDBQuery> TtransVF::Query(const std::string& sql) {
  auto q = std::make_unique<kdb::TKDBQuery>();
  q->SetSessionName(db_.Session);
  q->SetDatabaseName(db_.Database);
  q->SetSQLText(sql);
  return q;
}

void TtransVF::Reopen() {
  // Closed first so that the new dates take effect when the query opens again.
  QTrans->Close();
  QTrans->ParamByName("fdate").SetAsDate(DateNumber(wwDBDateTF.DateTime()));
  QTrans->ParamByName("tdate").SetAsDate(DateNumber(wwDBDateTT.DateTime()));
  // Turns filtering on for whatever text the query holds, so a filter set earlier also applies to
  // the new period.
  QTrans->SetFiltered(true);
  QTrans->Open();
}

void TtransVF::FormShow(ui::Component*) {
  wwDBDateTF.DateTime = Today();
  wwDBDateTT.DateTime = Today();
  // With the index already at 0 there is no change to react to, so the handler is called directly;
  // otherwise setting the index is left to bring it about.
  if (RadioGroup1.ItemIndex() == 0) RadioGroup1Click(&RadioGroup1);
  else RadioGroup1.ItemIndex = 0;
  // Has to follow the radio group's handler, which paints both boxes yellow.
  wwDBDateTF.Color = ui::clWhite;
  wwDBDateTT.Color = ui::clWhite;
  Reopen();
  SumTot();
  BitBtn3.SetFocus();
}

void TtransVF::RadioGroup1Click(ui::Component*) {
  const int back[] = {0, 7, 30};
  const ui::DateTime today = Today();
  wwDBDateTT.DateTime = today;
  // The clamp turns -1, no choice made, into today alone. Both ends count, so the second choice on
  // the 15th runs from the 8th to the 15th, eight dates.
  wwDBDateTF.DateTime = today - std::chrono::days(back[std::clamp(RadioGroup1.ItemIndex(), 0, 2)]);
  wwDBDateTF.Color = ui::clYellow;
  wwDBDateTT.Color = ui::clYellow;
  Reopen();
  SumTot();
}

void TtransVF::wwDBDateTFCloseUp(ui::Component*) {
  // Only an empty To is filled here. A From later than the To is evened out when the To box is
  // entered or changed.
  if (wwDBDateTT.DateTime() == ui::DateTime{}) wwDBDateTT.DateTime = wwDBDateTF.DateTime();
  Reopen();
  SumTot();
}

void TtransVF::wwDBDateTTCloseUp(ui::Component*) {
  // The From wins: choosing a To before it moves the To back up to the From.
  if (wwDBDateTF.DateTime() > wwDBDateTT.DateTime()) wwDBDateTT.DateTime = wwDBDateTF.DateTime();
  Reopen();
  SumTot();
}

void TtransVF::SpeedButton2Click(ui::Component*) {
  std::string text = Edit1.Text();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Zero stands for all terminals. It is tested before the check for digits, which it would pass,
  // and empties the filter text instead of asking for terminal 0.
  if (text == "0") {
    QTrans->SetFiltered(false);
    QTrans->SetFilter("");
  } else {
    // The terminal box is a spin box of whole numbers: any other text
    // (half typed, or typed to widen the filter) leaves the list as it is.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return;
    // Only digits get this far, so the text can be joined to the filter as it is: 7 gives "wsid
    // =7". Any filter set by another control is replaced.
    QTrans->SetFilter("wsid =" + text);
  }
  QTrans->SetFiltered(true);
}

void TtransVF::CheckBox1Click(ui::Component*) {
  if (CheckBox1.Checked()) {
    // In ASCII order letters and digits come after the point and a blank before it, so this keeps
    // rows that carry a type letter, plus those with a discount.
    QTrans->SetFilter("type >'.' or disc >0.00");
    QTrans->SetFiltered(true);
  } else {
    QTrans->SetFiltered(false);
  }
  SumTot();
}

void TtransVF::BitBtn3Click(ui::Component*) {
  // Switches the filter off but leaves its text in the query, where Reopen turns it on again.
  QTrans->SetFiltered(false);
  SumTot();
}

void TtransVF::SumTot() {
  // Below rank 4 the footers are left untouched. The test for an open query lets callers run this
  // without checking first.
  if (operRank_() < 4 || !QTrans->Active()) return;
  // The positions carry meaning: the net figure at the end takes Pay from 0 and the taxes from 2
  // and 3. Payments of 500 with taxes of 30 and 10 put $460.00 under Date.
  const char* fields[] = {"Pay", "Disc", "Tax1", "Tax2", "Cash", "Card"};
  double sums[6] = {};
  // The walk moves the query's own cursor, the one the grid shows, so the user's row is remembered
  // here.
  const kdb::TBookmark here = QTrans->GetBookmark();
  // Keeps the grid from following the cursor row by row during the walk.
  QTrans->DisableControls();
  const int count = QTrans->RecordCount();
  QTrans->First();
  for (int i = 0; i < count && !QTrans->Eof(); ++i, QTrans->Next())
    for (int f = 0; f < 6; ++f) sums[f] += QTrans->FieldByName(fields[f]).AsFloat();
  // Comes before the controls are enabled, so the grid wakes up on the user's row. An empty
  // bookmark means there is no row to go back to.
  if (!here.empty()) QTrans->GotoBookmark(here);
  QTrans->EnableControls();
  for (int f = 0; f < 6; ++f) wwDBGrid1.ColumnByName(fields[f])->FooterValue = ui::FormatDisplayNumber(sums[f], "$#,##0.00");
  // The payments net of both taxes.
  wwDBGrid1.ColumnByName("Date")->FooterValue = ui::FormatDisplayNumber(sums[0] - (sums[2] + sums[3]), "$#,##0.00");
}

// `rows` must be open and stay open until this returns, as the report reads it while printing.
void TtransVF::Print(rpt::Report& rep, kdb::TDataSet* rows) {
  rep.SetDataSet(rows);
  rep.Print();
}

void TtransVF::SpeedButton1Click(ui::Component*) {
  if (operRank_() < 4) return;
  // The report walks QTrans itself, so it prints the period and filter seen on the grid.
  rpt::Report rep(JournalListTemplate());
  rep.Component("LabDesde").Caption = "Desde " + ShortDate(wwDBDateTF.DateTime());
  rep.Component("LabHasta").Caption = "Hasta " + ShortDate(wwDBDateTT.DateTime());
  rep.Component("LabTurno").Caption = "Turno " + Edit1.Text();
  rep.Component("LabPrinted").Caption = LongDate(ui::App().clock().Now());
  rep.DeviceType = rpt::Device::Screen;
  Print(rep, QTrans.get());
}

void TtransVF::SpeedButton3Click(ui::Component*) {
  if (!QTrans->Active() || QTrans->IsEmpty()) return;
  // The current row alone.
  auto row = Query("select * from trans where RecNum = :r");
  // The list query cannot be used for the receipt, since the report would print all its rows; the
  // record number picks out the one.
  row->ParamByName("r").SetAsInteger(QTrans->FieldByName("RecNum").AsInteger());
  row->Open();
  rpt::Report rep(ReceiptTemplate());
  rep.DeviceType = rpt::Device::Printer;
  rep.PrinterName = invoicePrinter_;
  Print(rep, row.get());
  // Only after Print has returned, as the report reads from this query.
  row->Close();
}

void TtransVF::SpeedButton4Click(ui::Component*) {
  if (operRank_() < 4) return;
  rpt::Report rep(TaxReportTemplate());
  rep.Component("ppPrinted").Caption = PrintedAt(true);
  rep.DeviceType = rpt::Device::Screen;
  Print(rep, QTrans.get());
}

void TtransVF::SpeedButton6Click(ui::Component*) {
  // Both queries name their parameters alike, so one loop sets them and the daily rows and the
  // totals cover the same dates. The grid's filter plays no part here.
  for (kdb::TKDBQuery* q : {QTaxSumbyday.get(), QSumTaxes.get()}) {
    q->Close();
    q->ParamByName("datef").SetAsDate(DateNumber(wwDBDateTF.DateTime()));
    q->ParamByName("datet").SetAsDate(DateNumber(wwDBDateTT.DateTime()));
    q->Open();
  }
  kdb::TKDBTable sys;
  sys.SetSessionName(db_.Session);
  sys.SetDatabaseName(db_.Database);
  sys.SetTableName("system");
  sys.Open();
  sys.First();
  // A sum over no rows is null, not zero; an empty period therefore goes into the estimate as 0.
  auto value = [&](const char* f) { return QSumTaxes->FieldByName(f).IsNull() ? 0.0 : QSumTaxes->FieldByName(f).AsFloat(); };
  // The rates and both texts are read from the first row of the system table. The result holds its
  // own strings, so the table can be closed straight after.
  const TaxEstimate e = EstimateTaxable(value("SumTaxes"), value("SumTax1"), value("SumTax2"),
                                        sys.FieldByName("Tax1").AsFloat(), sys.FieldByName("Tax2").AsFloat(),
                                        sys.FieldByName("Inv_Text2").AsString(), sys.FieldByName("Inv_Text9").AsString());
  sys.Close();
  // The two labels are members and keep their wording between prints; they change only when an
  // estimate was worked out.
  if (e.Computed) {
    ppLabel47 = e.Estimate;
    ppLabel48 = e.Formula;
  }
  rpt::Report rep(TaxSummaryTemplate());
  rep.Component("ppLabel47").Caption = ppLabel47;
  rep.Component("ppLabel48").Caption = ppLabel48;
  rep.Component("ppPrinted").Caption = PrintedAt(true);
  rep.DeviceType = rpt::Device::Screen;
  Print(rep, QTaxSumbyday.get());
}

void TtransVF::Button1Click(ui::Component*) {
  if (operRank_() < 4) return;
  // A System set from outside is used as it is. Otherwise one is made on first use and owned by
  // ownSystem_, so later clicks find the pointer set and reuse it.
  if (System == nullptr) {
    ownSystem_ = std::make_unique<app::RealSystem>();
    System = ownSystem_.get();
  }
  // The name is fixed, so each export goes to the same file, which must be written before it is
  // opened.
  const std::string path = System->CurrentFolder() + "/rep.html";
  rpt::ExportGridHtml(wwDBGrid1, path);
  System->Open(path);
}

void TtransVF::OpenSummary(const std::string& className) {
  if (operRank_() < 4) return;
  // The result is dereferenced untested, so className must be one that FindPeriodMember knows; the
  // names come from the menu table in the constructor.
  TPeriodReportF summary(*FindPeriodMember(className), db_);
  summary.ShowModal();
}

}  // namespace reports
