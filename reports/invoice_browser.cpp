/*
 * Runs the ticket browser: a mode and a date range choose a base query, on inv for active tickets
 * or hist for history, and one data source shows it in the grid. Filter handlers reload that list,
 * in many cases through BitBtn10Click, and lay a filter text over it, while the ordering buttons
 * swap in another prepared query with the same range. SumTot walks the list on show to fill the
 * footers. The member frombtn remembers which list was last run so that a change of dates can
 * repeat it, and printing hands a data set to a template stored in the database.
 */
#include "reports/invoice_browser.h"

#include "platform/ui/filter_dialog.h"
#include "reports/drill_down.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "app/form_registry.h"
#include "app/main_window.h"
#include "customers/client_rules.h"
#include "platform/report/export.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "reports/period_forms.h"
#include "reports/pieces_by_item.h"
#include "reports/report_templates.h"

namespace reports {

namespace {

const char* kTicketColumns =
    "num, pat, pat2, patname, date, ddate, oper, wsid, shift, datep, whop, whop2, post, tailor, color, total, "
    "totalhl, tax2, deposit, tax1, timein, timeout, cat, route, conv, toti, toti2, tottailor, credit, selected";

const char* kNotPickedUpText =
    "Las siguentes facturas tienen mas de 30 dias en inventario pero no mas de 180 dias  en inventario. Se presume "
    "que la las facturas de mas de 180 dias en un inventario muerto.";

const char* kFinishedHint =
    "Una factura con numero de transportador se considera terminada. Escoja si quiere ver solo las que no tienen "
    "numero, solo las que lo tienen o todas.";

// Brings a time to two-digit parts, because BitBtn17Click compares it as quoted text. Missing
// parts count as zero and large ones wrap: "9:5" gives "09:05:00" and "25:61" gives "01:01:00".
// Text that does not start with a number gives "00:00:00".
std::string TimeText(const std::string& typed) {
  int h = 0, m = 0, s = 0;
  if (std::sscanf(typed.c_str(), "%d:%d:%d", &h, &m, &s) < 1) h = m = s = 0;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h % 24, m % 60, s % 60);
  return buf;
}

}  // namespace

// Index 2, or no choice at all, gives an empty text; callers that add another condition test for
// that before joining with "and".
std::string ConvFilterText(int index) {
  if (index == 0) return "Conv=''";
  if (index == 1) return "Conv>'      .'";
  return {};
}

// Month and day are written without a leading zero, so March is 3 and not 03.
std::string FilterDateText(ui::DateTime date) {
  const auto ymd = DayOf(date);
  return "'" + std::to_string(int(ymd.year())) + "-" + std::to_string(unsigned(ymd.month())) + "-" +
         std::to_string(unsigned(ymd.day())) + "'";
}

// Returns the trimmed text as typed, not the parsed value, because it goes unquoted into a filter.
// It must read as a number to its last character: " 7 " gives "7", while an empty box, "12x",
// "1,5" and "+5" throw with the box's name in the message.
std::string FilterNumber(const std::string& typed, const std::string& box) {
  std::string t = typed;
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  while (!t.empty() && t.back() == ' ') t.pop_back();
  double value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // Comparing the end pointer catches text that starts as a number and goes on with something
  // else, which from_chars alone accepts.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size())
    throw std::invalid_argument("'" + typed + "' is not a number (" + box + ")");
  return t;
}

TInvvF::TInvvF(ReportDb db, app::TPosF* pos, int operRank, const std::string& mode, const std::string& dueTime)
    : ui::Form("TInvvF", "InvvF"), fromMenu(mode), deftimeo(TimeText(dueTime)), db_(std::move(db)), pos_(pos),
      rank_(operRank) {
  Caption = "Facturas";
  SetBounds(20, 20, 1000, 640);
  Menu = &MainMenu1;
  Label1.Visible = mode != "H";
  Label2.Visible = mode == "H";
  // Without a main window System is left for SpeedButton8Click to supply on first use.
  if (pos != nullptr) System = pos->System;

  // The two ranges name their parameters differently, and SetRange tells a history query by
  // finding ":fdateH" in its text. A new query must keep to one of these fragments or its dates
  // will not be set.
  const std::string range = " where  inv.date >= :fdate and inv.date <= :tdate ";
  const std::string rangeH = " where hist.date >= :fdateH and hist.date <= :tdateH ";
  KDBQuery1 = Query("select inv.*, Total + Tax1 + Tax2 as totptax from inv" + range + "Order by date,num");
  KDBQuery2 = Query("select hist.*, Total + Tax1 + Tax2 as totptax from hist" + rangeH + "order by date,num");
  KDBQuery5 = Query("select * from inv" + range + "Order by pat,num");
  KDBQuery6 = Query("select * from Hist" + rangeH + "Order by pat,num");
  KDBQuery9 = Query("select * from inv" + range + "Order by  conv,num");
  KDBQuery10 = Query("select * from Hist" + rangeH + "Order by conv,num");
  // The first letter of the name is made a column so that the list can be ordered by it, and by
  // ticket number within a letter.
  KDBQuery13 = Query(std::string("select substring(patname from 1 for 1) as Alfa, ") + kTicketColumns +
                     ", tailodollar from inv" + range + "Order by  Alfa,num");
  KDBQuery12 = Query(std::string("select ") + kTicketColumns +
                     ", tailordollar, substring( patname from 1 for 1) as LN from hist" + rangeH + "Order by  LN,num");
  DSQ = std::make_unique<kdb::TDataSource>();
  // Starts on the active list whatever the mode; the first BitBtn10Click, run from FormShow, moves
  // it to the query of the mode.
  DSQ->SetDataSet(KDBQuery1.get());

  Label1.SetBounds(8, 4, 200, 18);
  Label2.SetBounds(8, 4, 240, 18);
  G1.Visible = false;
  wwDBDateTF.SetBounds(8, 26, 110, 21);
  wwDBDateTT.SetBounds(124, 26, 110, 21);
  SpeedButton9.SetBounds(240, 26, 50, 21);
  SpeedButton2.SetBounds(240, 2, 22, 21);
  SpeedButton7.SetBounds(264, 2, 22, 21);
  SpeedButton13.SetBounds(288, 2, 22, 21);
  // Two columns each, so every choice reads whole beside the buttons.
  RadioGroup3.SetBounds(316, 0, 300, 52);
  RadioGroup3.Items = {"Hoy", "Ultimos 7 dias", "Ultimos 30 dias"};
  RadioGroup3.Columns = 2;
  RadioGroup2.SetBounds(622, 0, 370, 52);
  RadioGroup2.Items = {"&Solo sin # Conv", "Solo con # Conv", "Todas"};
  RadioGroup2.Columns = 2;
  // Set before OnClick is connected further down, so no filter runs while the form is still being
  // built.
  RadioGroup2.ItemIndex = 2;
  RadioGroup2.ShowHint = true;
  RadioGroup2.Hint = kFinishedHint;

  wwDBGrid1.SetBounds(8, 54, 780, 470);
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize | ui::dgShowFooter;
  wwDBGrid1.ReadOnly = true;
  wwDBGrid1.AlternatingRowColor = ui::clMoneyGreen;
  // This box serves only as the editor of the Conv column and starts masked; FormShow clears the
  // mask for rank 4 and above.
  wwDBEdit7.Visible = false;
  wwDBEdit7.PasswordChar = "*";
  for (const char* f : {"Num", "Pat", "Pat2", "PatName", "Date", "Ddate", "Oper", "Total", "Tax1", "Tax2", "Toti",
                        "Toti2", "Wsid", "DateP", "Shift", "Color", "Deposit", "TimeIn", "TotalHL", "Timeout", "Cat",
                        "Route", "Conv", "TotTailor", "Credit", "Selected", "TailoDollar", "WhoP", "WhoP2", "Post",
                        "Tailor"}) {
    // A date reads whole ("2026-12-15"); the name takes the most room.
    const std::string name = f;
    const int width = name == "PatName" ? 180 : name == "Date" || name == "Ddate" || name == "DateP" ? 84 : 64;
    ui::GridColumn& c = wwDBGrid1.AddColumn(f, f, width);
    if (std::string(f) == "Conv") c.Editor = &wwDBEdit7;
    if (std::string(f) == "Total" || std::string(f) == "Tax1" || std::string(f) == "Tax2" ||
        std::string(f) == "Deposit" || std::string(f) == "TotalHL")
      c.DisplayFormat = "#,##0.00";
  }
  wwDBGrid1.SetDataSource(DSQ.get());

  // The filter and list buttons down the right side.
  int y = 54;
  // Captures y by reference, so each call moves the next button down by its height plus 2. The 24
  // buttons of height 22 start at 54 and the last one at 606, which ends at 628 within the form's
  // 640. A further button would not fit.
  auto place = [&](ui::Control& c, int h = 26) {
    c.SetBounds(796, y, 196, h);
    y += h + 2;
  };
  for (ui::Control* c : std::initializer_list<ui::Control*>{
           &BitBtn10, &BitBtn2, &BitBtn7, &BitBtn17, &BitBtn16, &BitBtn18, &BitBtn19, &BitBtn20, &BitBtn21,
           &Button1, &Button3, &Button5, &Button4, &Button2, &BitBtn3, &BitBtn6, &BitBtn5, &BitBtn11, &BitBtn12,
           &BitBtn13, &BitBtn15, &BitBtn9, &BitBtn8, &BitBtn14})
    place(*c, 22);
  Button3.Font.Size = 7;  // the longest caption of the column
  int x = 8;
  for (ui::SpeedButton* b : {&SpeedButton1, &SpeedButton3, &SpeedButton4, &SpeedButton5, &SpeedButton14,
                             &SpeedButton6, &SpeedButton8}) {
    b->SetBounds(x, 560, 100, 28);
    x += 104;
  }
  // The shift, terminal and amount boxes share one spot, so HideBoxes must run before one of them
  // is shown.
  wwDBEdit1.SetBounds(8, 530, 60, 21);
  wwDBEdit2.SetBounds(8, 530, 60, 21);
  wwDBEdit3.SetBounds(8, 530, 80, 21);
  wwDBEdit5.SetBounds(96, 530, 60, 21);
  wwDBEdit5.CharCase = ui::CharCase::Upper;
  wwDBEdit6.SetBounds(164, 530, 60, 21);
  Label8.SetBounds(240, 532, 70, 18);
  PickDueDate.SetBounds(310, 530, 110, 21);
  SpeedButton10.SetBounds(424, 530, 50, 21);
  for (ui::Control* c : std::initializer_list<ui::Control*>{&wwDBEdit1, &wwDBEdit2, &wwDBEdit3, &wwDBEdit5,
                                                            &wwDBEdit6, &Label8, &PickDueDate, &SpeedButton10,
                                                            &SpeedButton9})
    c->Visible = false;
  // This second set of buttons waits until Button2Click swaps it in for the first.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&BitBtn3, &BitBtn6, &BitBtn8, &BitBtn5, &BitBtn11,
                                                            &BitBtn12, &BitBtn13, &BitBtn15, &BitBtn9, &BitBtn14})
    c->Visible = false;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  BitBtn10.OnClick = [this](ui::Component* s) { BitBtn10Click(s); };
  RadioGroup2.OnClick = [this](ui::Component* s) { RadioGroup2Click(s); };
  RadioGroup3.OnClick = [this](ui::Component* s) { RadioGroup3Click(s); };
  BitBtn12.OnClick = [this](ui::Component* s) { BitBtn12Click(s); };
  BitBtn13.OnClick = [this](ui::Component* s) { BitBtn13Click(s); };
  BitBtn5.OnClick = [this](ui::Component* s) { BitBtn5Click(s); };
  BitBtn11.OnClick = [this](ui::Component* s) { BitBtn11Click(s); };
  BitBtn18.OnClick = [this](ui::Component* s) { BitBtn18Click(s); };
  BitBtn19.OnClick = [this](ui::Component* s) { BitBtn19Click(s); };
  BitBtn21.OnClick = [this](ui::Component* s) { BitBtn21Click(s); };
  BitBtn6.OnClick = [this](ui::Component* s) { BitBtn6Click(s); };
  BitBtn3.OnClick = [this](ui::Component* s) { BitBtn3Click(s); };
  BitBtn9.OnClick = [this](ui::Component* s) { BitBtn9Click(s); };
  BitBtn14.OnClick = [this](ui::Component* s) { BitBtn14Click(s); };
  BitBtn8.OnClick = [this](ui::Component* s) { BitBtn8Click(s); };
  BitBtn15.OnClick = [this](ui::Component* s) { BitBtn15Click(s); };
  Button2.OnClick = [this](ui::Component* s) { Button2Click(s); };
  BitBtn7.OnClick = [this](ui::Component* s) { BitBtn7Click(s); };
  BitBtn2.OnClick = [this](ui::Component* s) { BitBtn2Click(s); };
  BitBtn17.OnClick = [this](ui::Component* s) { BitBtn17Click(s); };
  SpeedButton10.OnClick = [this](ui::Component* s) { SpeedButton10Click(s); };
  PickDueDate.OnCloseUp = [this](ui::Component* s) { PickDueDateCloseUp(s); };
  // A changed due day brings up the search button beside it, and entering the picker again hides
  // it.
  PickDueDate.OnChange = [this](ui::Component*) { SpeedButton10.Visible = true; };
  PickDueDate.OnEnter = [this](ui::Component*) { SpeedButton10.Visible = false; };
  // Ranges by age in days: from 1000 to 30, from 180 to 30 and from 2240 to 180 days ago.
  Button1.OnClick = [this](ui::Component*) { QuickRange(1000, 30); };
  Button3.OnClick = [this](ui::Component*) { QuickRange(180, 30); };
  Button5.OnClick = [this](ui::Component*) { QuickRange(2240, 180); };
  wwDBDateTF.OnCloseUp = [this](ui::Component* s) { wwDBDateTFCloseUp(s); };
  SpeedButton9.OnClick = [this](ui::Component* s) { wwDBDateTFCloseUp(s); };
  wwDBDateTT.OnCloseUp = [this](ui::Component* s) { wwDBDateTTCloseUp(s); };
  wwDBDateTF.OnChange = [this](ui::Component* s) { DateChange(s); };
  wwDBDateTT.OnChange = [this](ui::Component* s) { DateChange(s); };
  wwDBDateTF.OnKeyDown = EnterRuns([this](ui::Component* s) { wwDBDateTFCloseUp(s); });
  wwDBDateTT.OnKeyDown = EnterRuns([this](ui::Component* s) { wwDBDateTTCloseUp(s); });
  // Makes Enter in a box press its button. The key is zeroed before the handler runs, so it is
  // consumed even when the handler throws on a mistyped number.
  auto enterRuns = [](ui::Edit& box, std::function<void()> run) {
    box.OnKeyPress = [run](ui::Component*, char32_t& k) {
      if (k != '\r') return;
      k = 0;
      run();
    };
  };
  enterRuns(wwDBEdit2, [this] { BitBtn12Click(nullptr); });
  enterRuns(wwDBEdit1, [this] { BitBtn13Click(nullptr); });
  enterRuns(wwDBEdit3, [this] { BitBtn5Click(nullptr); });
  enterRuns(wwDBEdit5, [this] { BitBtn18Click(nullptr); });
  enterRuns(wwDBEdit6, [this] { BitBtn19Click(nullptr); });
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SpeedButton3.OnClick = [this](ui::Component*) { PrintList(ActiveMode() ? "ERepinv4" : "ERepinvt4", ListShown()); };
  // The list is reordered first and ListShown is asked afterwards, so the report gets the new
  // query. The grid keeps that order once the report is closed.
  SpeedButton4.OnClick = [this](ui::Component*) {
    ReorderedList(ActiveMode() ? *KDBQuery5 : *KDBQuery6);
    PrintList("Econvrxc", ListShown());
  };
  SpeedButton5.OnClick = [this](ui::Component*) {
    ReorderedList(ActiveMode() ? *KDBQuery9 : *KDBQuery10);
    PrintList("EConvrxL", ListShown());
  };
  SpeedButton14.OnClick = [this](ui::Component*) {
    ReorderedList(ActiveMode() ? *KDBQuery13 : *KDBQuery12);
    PrintList(ActiveMode() ? "ERepinv4" : "ERepinvt4", ListShown());
  };
  SpeedButton6.OnClick = [this](ui::Component*) { PrintList("ERepinv4bc", ListShown(), !ActiveMode()); };
  SpeedButton2.OnClick = [this](ui::Component*) { ReorderedList(ActiveMode() ? *KDBQuery5 : *KDBQuery6); };
  SpeedButton7.OnClick = [this](ui::Component*) { ReorderedList(ActiveMode() ? *KDBQuery9 : *KDBQuery10); };
  SpeedButton13.OnClick = [this](ui::Component*) { ReorderedList(ActiveMode() ? *KDBQuery13 : *KDBQuery12); };
  SpeedButton8.ShowHint = true;
  SpeedButton8.Hint = "Exporta a REP.HTML";
  SpeedButton8.OnClick = [this](ui::Component* s) { SpeedButton8Click(s); };
  Button4.OnClick = [this](ui::Component* s) { Button4Click(s); };
  BitBtn16.OnClick = [this](ui::Component*) { OpenForm("TKeybAF", BitBtn16.Caption()); };
  BitBtn20.OnClick = [this](ui::Component*) { OpenForm("TAuditInvByCF", BitBtn20.Caption()); };
  wwDBGrid1.OnClick = [this](ui::Component* s) { wwDBGrid1MouseUp(s); };
  const std::pair<ui::MenuItem*, const char*> summaries[] = {{&PorOperador1, "OperF"}, {&PorTerminal1, "TermF"},
                                                             {&PorTurno1, "ShiftF"},   {&PorHora1, "HourF"},
                                                             {&PorDiadeSemana1, "WDF"}};
  // The mode is read at the click and completes the class name: "OperF" becomes TInvByOperF for
  // active tickets and THistByOperF for history.
  for (const auto& [item, suffix] : summaries) {
    const std::string s = suffix;
    item->OnClick = [this, s](ui::Component*) { OpenSummary(std::string(ActiveMode() ? "TInvBy" : "THistBy") + s); };
  }
  Rebajatotales1.OnClick = [this](ui::Component*) { OpenSummary("THistByChanginvF"); };
}

TInvvF::~TInvvF() {
  // Detached first, so the grid no longer looks at a query when the loop closes it.
  wwDBGrid1.SetDataSource(nullptr);
  for (auto* q : {KDBQuery1.get(), KDBQuery2.get(), KDBQuery5.get(), KDBQuery6.get(), KDBQuery9.get(),
                  KDBQuery10.get(), KDBQuery12.get(), KDBQuery13.get()})
    if (q) q->Close();
}

// Prepares a query on the form's database without opening it; SetRange has to fill its dates
// before it opens.
std::unique_ptr<kdb::TKDBQuery> TInvvF::Query(const std::string& sql) {
  auto q = std::make_unique<kdb::TKDBQuery>();
  q->SetSessionName(db_.Session);
  q->SetDatabaseName(db_.Database);
  q->SetSQLText(sql);
  return q;
}

kdb::TDataSet* TInvvF::ListShown() const { return DSQ->DataSet(); }

// Works for each list the constructor prepares, and for the joined print query, by looking at the
// statement itself rather than at the mode.
void TInvvF::SetRange(kdb::TKDBQuery& q) {
  const bool history = q.SQLText().find(":fdateH") != std::string::npos;
  q.ParamByName(history ? "fdateH" : "fdate").SetAsDate(DateNumber(wwDBDateTF.DateTime()));
  q.ParamByName(history ? "tdateH" : "tdate").SetAsDate(DateNumber(wwDBDateTT.DateTime()));
}

void TInvvF::ShowList(kdb::TKDBQuery& q) {
  // Rebinding is skipped when the query is already on show.
  if (DSQ->DataSet() != &q) DSQ->SetDataSet(&q);
}

void TInvvF::FormShow(ui::Component*) {
  G1.Visible = false;
  RadioGroup2.Hint = ui::WrapText(kFinishedHint, "\r\n", "\t -.", 42);
  PickDueDate.DateTime = Today();
  if (rank_ >= 4) wwDBEdit7.PasswordChar = "";
  BitBtn3.Enabled = ActiveMode();
  BitBtn10.SetFocus();
  BitBtn8.Enabled = false;
  // Either way the form starts on the last 7 days: when that choice already stands, the handler is
  // called by hand, because assigning the same index changes nothing.
  if (RadioGroup3.ItemIndex() == 1) RadioGroup3Click(&RadioGroup3);
  else RadioGroup3.ItemIndex = 1;
  BitBtn10Click(nullptr);
  wwDBGrid1.Visible = true;
  ColorRadioGroup2();
}

void TInvvF::FormClose(ui::Component*, ui::CloseAction&) {
  KDBQuery1->Close();
  KDBQuery2->Close();
}

// The base load on which the filter handlers build: it shows the mode's query, reads it again for
// the dates in the pickers and switches its filter off. It also writes 1 to frombtn, so a handler
// that wants another value to last must set it after this call.
void TInvvF::BitBtn10Click(ui::Component*) {
  SpeedButton9.Visible = false;
  frombtn = 1;
  wwDBDateTF.Visible = true;
  wwDBDateTT.Visible = true;
  kdb::TKDBQuery& q = ModeQuery();
  ShowList(q);
  // Closed before the dates are set, so that Open runs the statement again with the new range.
  q.Close();
  SetRange(q);
  q.SetFiltered(false);
  q.Open();
  // History is ordered by date, so the last row is the newest ticket.
  if (!ActiveMode()) q.Last();
  HideBoxes();
  wwDBGrid1.Visible = true;
  SumTot();
}

void TInvvF::HideBoxes() {
  wwDBEdit1.Visible = false;
  wwDBEdit2.Visible = false;
  wwDBEdit3.Visible = false;
}

void TInvvF::ColorRadioGroup2() {
  const int i = RadioGroup2.ItemIndex();
  RadioGroup2.Color = i == 0 ? ui::clYellow : i == 1 ? ui::clBlue : ui::clLime;
}

void TInvvF::RadioGroup2Click(ui::Component*) {
  // The filter goes on the list being shown, which may be a reordered one, and not necessarily on
  // the mode's base query.
  kdb::TDataSet* q = ListShown();
  if (q == nullptr) return;
  if (!(wwDBEdit3.Visible() && wwDBEdit2.Visible())) {
    q->SetFiltered(false);
    q->SetFilter(ConvFilterText(RadioGroup2.ItemIndex()));
    ColorRadioGroup2();
  }
  q->SetFiltered(true);
  SumTot();
  // The new filter carries no due day, so the due-day controls are put away with it.
  Label8.Visible = false;
  PickDueDate.DroppedDown = false;
  PickDueDate.Visible = false;
  SpeedButton10.Visible = false;
}

void TInvvF::RadioGroup3Click(ui::Component*) {
  const int i = RadioGroup3.ItemIndex();
  // Both ends of the range count: choice 1 runs from 7 days ago through today, eight calendar
  // days. An index other than 0 or 1 falls to 30 days.
  QuickRange(i == 0 ? 0 : i == 1 ? 7 : 30, 0);
}

// Both arguments are days back from today, and the first must not be the smaller or the range is
// empty. QuickRange(180, 30) covers 151 days with both ends counted.
void TInvvF::QuickRange(int fromDays, int toDays) {
  const ui::DateTime today = Today();
  wwDBDateTF.DateTime = today - std::chrono::days(fromDays);
  wwDBDateTT.DateTime = today - std::chrono::days(toDays);
  BitBtn10Click(nullptr);
}

// Comes before ApplyFilter, since reloading the list switches the filter off. It also hides the
// shared boxes, so a handler that uses one has to show it again afterwards.
void TInvvF::Preamble() {
  BitBtn10Click(nullptr);
  HideBoxes();
  RadioGroup2.Visible = false;
  RadioGroup2.ItemIndex = 1;
  ColorRadioGroup2();
}

// Changes the text only while the filter is off, then turns it on. It works on the mode's query,
// which Preamble has just put on show.
void TInvvF::ApplyFilter(const std::string& text) {
  kdb::TKDBQuery& q = ModeQuery();
  q.SetFiltered(false);
  q.SetFilter(text);
  q.SetFiltered(true);
}

void TInvvF::NumberFilter(ui::Edit& box, const std::string& field, const std::string& name) {
  Preamble();
  wwDBGrid1.Visible = true;
  // An empty box is taken as 1, so the first press already gives a list; with 3 in the terminal
  // box the text is "wsid =3".
  if (box.Text().empty()) box.Text = "1";
  ApplyFilter(field + " =" + FilterNumber(box.Text(), name));
  box.Visible = true;
  box.SetFocus();
  SumTot();
}

void TInvvF::BitBtn12Click(ui::Component*) { NumberFilter(wwDBEdit2, "wsid", "terminal"); }
void TInvvF::BitBtn13Click(ui::Component*) { NumberFilter(wwDBEdit1, "shift", "turno"); }

void TInvvF::BitBtn5Click(ui::Component*) {
  // The first press only offers 0.00 and shows the box; the next press, or Enter, filters. The
  // value 9 brings a change of dates back to this handler.
  if (wwDBEdit3.Text().empty()) {
    frombtn = 9;
    wwDBEdit3.Text = "0.00";
    wwDBEdit3.Visible = true;
    return;
  }
  // Checked before Preamble, so a mistyped amount throws while the current list still stands.
  const std::string amount = FilterNumber(wwDBEdit3.Text(), "total");
  Preamble();
  ApplyFilter("total >=" + amount);
  wwDBEdit3.Visible = true;
  wwDBEdit3.SetFocus();
  SumTot();
}

void TInvvF::BitBtn11Click(ui::Component*) {
  Preamble();
  ApplyFilter("total < totalhl");
  SumTot();
}

void TInvvF::NameFilter(ui::Edit& box, const std::string& field) {
  // The first press shows the box; the next ones filter on its text, one
  // quoted value whatever it holds.
  if (!box.Visible()) {
    box.Visible = true;
    box.SetFocus();
    return;
  }
  // HideBoxes leaves the operator and route boxes alone, so this box stays visible, can take the
  // focus below and counts as already shown at the next press.
  Preamble();
  ApplyFilter(field + " =" + customers::QuotedFilterText(box.Text()));
  box.SetFocus();
  SumTot();
}

void TInvvF::BitBtn18Click(ui::Component*) { NameFilter(wwDBEdit5, "oper"); }
void TInvvF::BitBtn19Click(ui::Component*) { NameFilter(wwDBEdit6, "route"); }

void TInvvF::BitBtn21Click(ui::Component*) {
  Preamble();
  ApplyFilter(ActiveMode() ? "tailor = true" : "tailor =true");
  SumTot();
}

// Loads the list itself instead of going through Preamble. The filter is in place before the query
// opens, and frombtn is set to 6 so that a change of dates repeats this list.
void TInvvF::BitBtn6Click(ui::Component*) {
  HideBoxes();
  RadioGroup2.Visible = false;
  RadioGroup2.ItemIndex = 1;
  ColorRadioGroup2();
  kdb::TKDBQuery& q = ModeQuery();
  ShowList(q);
  q.Close();
  SetRange(q);
  q.SetFilter("deposit > 0.01");
  q.SetFiltered(true);
  q.Open();
  if (!ActiveMode()) SumTot();
  wwDBGrid1.Visible = true;
  frombtn = 6;
}

void TInvvF::BitBtn3Click(ui::Component*) {
  Preamble();
  wwDBGrid1.Visible = true;
  // Preamble has already loaded the list for the old dates, so after setting the new range the
  // query must be closed and opened once more. The active query is named outright because FormShow
  // enables this button only in active mode.
  const ui::DateTime today = Today();
  wwDBDateTF.DateTime = today - std::chrono::days(180);
  wwDBDateTT.DateTime = today - std::chrono::days(30);
  ui::ShowMessage(kNotPickedUpText);
  kdb::TKDBQuery& q = *KDBQuery1;
  ShowList(q);
  q.Close();
  SetRange(q);
  q.Open();
  SumTot();
}

void TInvvF::BitBtn9Click(ui::Component*) {
  frombtn = 8;
  OpenForm("TinvlvF", BitBtn9.Caption());
  SumTot();
}

void TInvvF::BitBtn15Click(ui::Component*) {
  frombtn = 14;
  // The window lives only for this modal call; its second argument is true when the browser is on
  // history.
  TTotPcF pieces(db_, !ActiveMode(), rank_);
  pieces.ShowModal();
  SumTot();
}

void TInvvF::AskListFilter(const std::string& defaultField) {
  BitBtn10Click(nullptr);
  kdb::TKDBQuery& q = ModeQuery();
  // A dialog that returns no value leaves the full list just loaded by BitBtn10Click.
  if (auto filter = ui::AskFilter(q, defaultField, q.Filtered() ? q.Filter() : std::string())) {
    q.SetFilter(*filter);
    q.SetFiltered(true);
  }
  SumTot();
}

void TInvvF::BitBtn14Click(ui::Component*) { AskListFilter("Num"); }

void TInvvF::BitBtn8Click(ui::Component*) { AskListFilter("DateP"); }

void TInvvF::Button2Click(ui::Component*) {
  for (ui::Control* c : std::initializer_list<ui::Control*>{&BitBtn3, &BitBtn6, &BitBtn8, &BitBtn5, &BitBtn11,
                                                            &BitBtn12, &BitBtn13, &BitBtn15, &BitBtn9, &BitBtn14})
    c->Visible = true;
  for (ui::Control* c : std::initializer_list<ui::Control*>{&Button2, &Button1, &Button3, &Button4, &Button5, &Label8,
                                                            &PickDueDate, &SpeedButton10})
    c->Visible = false;
}

void TInvvF::BitBtn7Click(ui::Component*) {
  Label8.Visible = true;
  // The first press only opens the calendar; the filter runs when it closes or at the next press.
  if (!PickDueDate.Visible()) {
    PickDueDate.Visible = true;
    PickDueDate.DroppedDown = true;
    SpeedButton10.Visible = true;
    return;
  }
  DueDateList(false);
}

// Filters on the due day within the range of ticket dates, keeping the conveyor choice. When both
// range dates are equal the start moves back 8 days, so from the 20th to the 20th becomes from the
// 12th to the 20th, and tickets taken earlier but due on the chosen day can appear.
void TInvvF::DueDateList(bool fromBusca) {
  if (wwDBDateTF.DateTime() == wwDBDateTT.DateTime()) {
    if (fromBusca) BitBtn10Click(nullptr);
    wwDBDateTF.DateTime = wwDBDateTF.DateTime() - std::chrono::days(8);
  }
  BitBtn10Click(nullptr);
  HideBoxes();
  kdb::TKDBQuery& q = ModeQuery();
  q.SetFiltered(false);
  // With the choice at Todas this is empty and the due day stands alone; otherwise the two
  // conditions are joined.
  std::string text = ConvFilterText(RadioGroup2.ItemIndex());
  ColorRadioGroup2();
  if (PickDueDate.Visible()) {
    // Written on as the shop's filters always were: "and" follows the
    // closing quote directly, which the filter language reads alike.
    const std::string due = "ddate= " + FilterDateText(PickDueDate.DateTime());
    text = text.empty() ? due : text + "and " + due;
  }
  q.SetFilter(text);
  q.SetFiltered(true);
  wwDBGrid1.Visible = true;
  SumTot();
}

void TInvvF::SpeedButton10Click(ui::Component*) { DueDateList(true); }

void TInvvF::PickDueDateCloseUp(ui::Component*) {
  // A picker that has been hidden must not start the filter when its calendar closes.
  if (PickDueDate.Visible()) DueDateList(false);
}

void TInvvF::BitBtn2Click(ui::Component*) {
  // Set first, because DueDateList takes the conveyor condition from this group.
  RadioGroup2.ItemIndex = 0;
  BitBtn7Click(nullptr);
  ColorRadioGroup2();
}

void TInvvF::BitBtn17Click(ui::Component*) {
  BitBtn10Click(nullptr);
  HideBoxes();
  kdb::TKDBQuery& q = ModeQuery();
  q.SetFiltered(false);
  std::string text = ConvFilterText(RadioGroup2.ItemIndex());
  ColorRadioGroup2();
  // Compared as text against the padded form that TimeText made: with a usual time of 17:00:00 the
  // condition is timeout <>'17:00:00'.
  const std::string time = "timeout <>'" + deftimeo + "'";
  text = text.empty() ? time : text + "and " + time;
  // By now the text holds at least the time condition, so the due day can be joined without
  // testing for an empty text.
  if (PickDueDate.Visible()) text += " and ddate= " + FilterDateText(PickDueDate.DateTime());
  q.SetFilter(text);
  q.SetFiltered(true);
  wwDBGrid1.Visible = true;
}

// Keeps the range in order before the list is run again: an empty end takes the start date, and a
// start of the 20th with an end of the 15th moves the end to the 20th and opens its calendar for a
// new choice.
void TInvvF::wwDBDateTFCloseUp(ui::Component*) {
  SpeedButton9.Visible = false;
  if (wwDBDateTT.DateTime() == ui::DateTime{}) wwDBDateTT.DateTime = wwDBDateTF.DateTime();
  if (wwDBDateTF.DateTime() > wwDBDateTT.DateTime()) {
    wwDBDateTT.DateTime = wwDBDateTF.DateTime();
    wwDBDateTT.SetFocus();
    wwDBDateTT.DroppedDown = true;
  }
  Rerun();
}

void TInvvF::wwDBDateTTCloseUp(ui::Component*) { Rerun(); }

// The list no longer matches the dates in the pickers, so the search button appears and the
// due-day controls go until a list is run.
void TInvvF::DateChange(ui::Component*) {
  SpeedButton9.Visible = true;
  Label8.Visible = false;
  PickDueDate.Visible = false;
  SpeedButton10.Visible = false;
}

// The numbers are the ones the handlers write to frombtn. A new list that should survive a change
// of dates needs its own number and a case here; any other value does nothing.
void TInvvF::Rerun() {
  switch (frombtn) {
    case 1: BitBtn10Click(nullptr); break;
    case 6: BitBtn6Click(nullptr); break;
    case 8: BitBtn9Click(nullptr); break;
    case 9: BitBtn5Click(nullptr); break;
    case 14: BitBtn15Click(nullptr); break;
    default: break;
  }
}

// Totals the rows of the list on show, filter included, and returns the cursor to where it was. A
// closed list, or a hidden print button, leaves the footers as they are.
void TInvvF::SumTot() {
  if (!SpeedButton1.Visible()) return;
  kdb::TDataSet* q = ListShown();
  if (q == nullptr || !q->Active()) return;
  double money = 0;
  long long pieces = 0, tailoring = 0;
  const kdb::TBookmark here = q->GetBookmark();
  // Keeps the grid from following the cursor through the whole list. Each way out must call
  // EnableControls, hence the catch that enables and throws again.
  q->DisableControls();
  try {
    const int count = q->RecordCount();
    q->First();
    for (int i = 0; i < count && !q->Eof(); ++i, q->Next()) {
      pieces += q->FieldByName("toti").AsInteger();
      money += q->FieldByName("Total").AsFloat();
      tailoring += q->FieldByName("totTailor").AsInteger();
    }
    // An empty bookmark means there was no row to return to.
    if (!here.empty()) q->GotoBookmark(here);
  } catch (...) {
    q->EnableControls();
    throw;
  }
  q->EnableControls();
  // The names must stay among the columns the constructor adds, since each result is used at once.
  // With 12 pieces of which 3 are tailoring, the footers show 12, 3 and, under Conv, 9.
  wwDBGrid1.ColumnByName("Total")->FooterValue = ui::FormatDisplayNumber(money, "$#,##0.00");
  wwDBGrid1.ColumnByName("Toti")->FooterValue = std::to_string(pieces);
  wwDBGrid1.ColumnByName("TotTailor")->FooterValue = std::to_string(tailoring);
  // The pieces that go on the conveyor: all less the tailoring ones.
  wwDBGrid1.ColumnByName("Conv")->FooterValue = std::to_string(pieces - tailoring);
}

// Puts another ordering of the same range on show, with empty dates taken as today. The filter is
// switched off, so the list, and a print that follows, covers the whole range.
void TInvvF::ReorderedList(kdb::TKDBQuery& q) {
  if (wwDBDateTF.DateTime() == ui::DateTime{}) wwDBDateTF.DateTime = Today();
  if (wwDBDateTT.DateTime() == ui::DateTime{}) wwDBDateTT.DateTime = Today();
  ShowList(q);
  q.Close();
  SetRange(q);
  q.SetFiltered(false);
  q.Open();
}

// Loads the named template from the ReportFile table and prints the given rows to the screen. The
// rows belong to the caller, who opens them beforehand and keeps them afterwards.
void TInvvF::PrintList(const std::string& templateName, kdb::TDataSet* rows, bool histLabel,
                       const std::function<void(rpt::Report&)>& setup) {
  kdb::TKDBTable reportFile;
  reportFile.SetSessionName(db_.Session);
  reportFile.SetDatabaseName(db_.Database);
  reportFile.SetTableName("ReportFile");
  reportFile.Open();
  rpt::Report rep;
  try {
    rep.LoadFromDatabase(reportFile, templateName);
  } catch (...) {
    // The table is closed on failure too, before the error goes on to the caller.
    reportFile.Close();
    throw;
  }
  reportFile.Close();
  if (histLabel) rep.Component("pplabel1").Caption = rep.Component("pplabel1").Caption + "  Hist";
  // Runs once the template's components exist and before the data is attached, so it can set
  // captions and events.
  if (setup) setup(rep);
  rep.SetDataSet(rows);
  rep.DeviceType = rpt::Device::Screen;
  rep.Print();
}

void TInvvF::PrintListWithLines() {
  // Each ticket of the list (its filter kept) with its lines.
  auto q = Query(
      "select inv.*, Total + Tax1 + Tax2 as totptax, invl.Numi, invl.Desc, invl.Totpc1, invl.Ext from inv left "
      "outer join invl on invl.Num = inv.Num where inv.date >= :fdate and inv.date <= :tdate order by inv.date, "
      "inv.num, invl.Numi");
  SetRange(*q);
  kdb::TDataSet* list = ListShown();
  // The same filter text fits the joined query because inv.* brings the ticket fields along.
  if (list != nullptr && list->Filtered() && !list->Filter().empty()) {
    q->SetFilter(list->Filter());
    q->SetFiltered(true);
  }
  q->Open();
  double withTax = 0, total = 0;
  long long pieces = 0;
  // The sums walk the ticket list, one row per ticket, since the joined query repeats a ticket's
  // amounts for each of its lines. With no open list they stay at zero.
  if (list != nullptr && list->Active()) {
    const kdb::TBookmark here = list->GetBookmark();
    list->DisableControls();
    for (list->First(); !list->Eof(); list->Next()) {
      const double t = list->FieldByName("Total").AsFloat();
      total += t;
      withTax += t + list->FieldByName("Tax1").AsFloat() + list->FieldByName("Tax2").AsFloat();
      pieces += list->FieldByName("Toti").AsInteger();
    }
    if (!here.empty()) list->GotoBookmark(here);
    list->EnableControls();
  }
  // The setup may capture by reference because PrintList runs it before returning, while the
  // events inside take copies of the sums.
  PrintList("InvLinesWD", q.get(), false, [&](rpt::Report& rep) {
    rep.Component("ppLabel12").Caption = Label1.Caption();
    rep.On(kLinesTotalWithTax, [=](rpt::EventContext& e) { e.Value = ui::FormatDisplayNumber(withTax, "#,##0.00"); });
    rep.On(kLinesTotal, [=](rpt::EventContext& e) { e.Value = ui::FormatDisplayNumber(total, "#,##0.00"); });
    rep.On(kLinesPieces, [=](rpt::EventContext& e) { e.Value = std::to_string(pieces); });
  });
  q->Close();
}

void TInvvF::SpeedButton1Click(ui::Component*) {
  const int answer = ui::MessageDlgPos("Con Detalle", ui::MsgType::Confirmation, ui::mbYesNo, 100, 100);
  // An answer other than Yes prints the list without lines.
  if (answer != ui::mrYes) {
    PrintList(SpeedButton1.Caption() == "&Imprime" ? "repinv" : "Erepinv", ListShown());
    return;
  }
  if (fromMenu == "A") {
    PrintListWithLines();
    return;
  }
  // Outside active mode the detail print is left to its own form, which receives the range as day
  // numbers written as text.
  OpenForm("TPrtInvlDF", "TPrtInvlDF",
           {{"from", std::to_string(DateNumber(wwDBDateTF.DateTime()))},
            {"to", std::to_string(DateNumber(wwDBDateTT.DateTime()))}});
}

void TInvvF::SpeedButton8Click(ui::Component*) {
  if (System == nullptr) {
    // Held by a member because System is a plain pointer and must stay valid for later exports.
    ownSystem_ = std::make_unique<app::RealSystem>();
    System = ownSystem_.get();
  }
  const std::string path = System->CurrentFolder() + "/Rep.html";
  rpt::ExportGridHtml(wwDBGrid1, path);
  System->Open(path);
}

void TInvvF::Button4Click(ui::Component*) {
  if (!SpeedButton1.Visible()) return;
  OpenForm("TDepartRepF", Button4.Caption());
}

void TInvvF::wwDBGrid1MouseUp(ui::Component*) {
  kdb::TDataSet* q = ListShown();
  // A click on an empty or closed list has no ticket to open.
  if (q == nullptr || !q->Active() || q->IsEmpty()) return;
  OpenTicketHistory(pos_, q->FieldByName("Num").AsString());
}

void TInvvF::OpenSummary(const std::string& className) {
  // On the browser's own database, made for the occasion and released.
  TPeriodReportF summary(*FindPeriodMember(className), db_);
  summary.ShowModal();
}

// Opens a form by its class name, so this code needs no type for it; the main window and the
// arguments travel in the context.
void TInvvF::OpenForm(const std::string& className, const std::string& caption,
                      std::map<std::string, std::string> args) {
  app::ShowForm(className, caption, app::FormContext{pos_, std::move(args)});
}

}  // namespace reports
