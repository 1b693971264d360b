/*
 * Shows delivered and past tickets from the "hist" table with their lines, puts chosen ones back
 * into work, prints copies and receipts, and takes prepayments back. Moving in the history table
 * drives the screen: the data-change handler reloads the line query and decides the reinstate
 * button and the billed label. The reinstating handlers collect operator, workstation and options
 * into an input struct, let a database function do the writing, then go through Reopen to bring
 * the screen in line. Two hidden buttons serve as entry points for numbers typed with Enter. The
 * prepayment form works on its own, from an open ticket's journal rows.
 */
#include "garments/history_form.h"

#include "garments/invoice_dialogs.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/shifts.h"
#include "app/client_hold.h"
#include "app/shop_date.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/kept_forms.h"
#include "app/trim.h"
#include "garments/form_bits.h"
#include "garments/history.h"
#include "garments/tag_list.h"
#include "payments/posting.h"
#include "platform/report/report.h"
#include "platform/ui/dialogs.h"

namespace garments {

namespace {

// The payment receipt: one journal row.
const char* const kPaymentReceipt = R"({
  "format": 1, "title": "RECIBO",
  "page": {"width": 80, "height": 110, "margins": [3, 3, 3, 3]},
  "bands": [
    {"kind": "detail", "name": "Detail", "height": 60, "items": [
      {"kind": "text", "name": "ppLabel1", "x": 0, "y": 0, "w": 74, "h": 8, "text": "RECIBO", "align": "center",
       "font": {"size": 14, "bold": true}},
      {"kind": "text", "name": "TDate", "x": 0, "y": 10, "w": 28, "h": 6, "text": "Fecha"},
      {"kind": "field", "name": "ppDate", "field": "Date", "format": ")" KALVO_SHOP_DATE_FORMAT R"(", "x": 30, "y": 10, "w": 44, "h": 6},
      {"kind": "text", "name": "TInvNum", "x": 0, "y": 17, "w": 28, "h": 6, "text": "Num Fac"},
      {"kind": "field", "name": "ppInvNum", "field": "InvNum", "x": 30, "y": 17, "w": 44, "h": 6},
      {"kind": "text", "name": "TPay", "x": 0, "y": 24, "w": 28, "h": 6, "text": "Pagado"},
      {"kind": "field", "name": "ppPay", "field": "Pay", "format": "#,##0.00", "x": 30, "y": 24, "w": 44, "h": 6},
      {"kind": "text", "name": "TOper", "x": 0, "y": 31, "w": 28, "h": 6, "text": "Empleado"},
      {"kind": "field", "name": "ppOper", "field": "Oper", "x": 30, "y": 31, "w": 44, "h": 6},
      {"kind": "text", "name": "TPat", "x": 0, "y": 38, "w": 28, "h": 6, "text": "Cliente"},
      {"kind": "field", "name": "ppPat", "field": "Pat", "x": 30, "y": 38, "w": 44, "h": 6}
    ]}
  ]
})";

using kdb::Currency;
using kdb::TKDBVariant;

// The items with empty text are filled by name in SpeedButton8Click, and the "calc" items and the
// "onPrint" entry are matched by event name with its handlers. Renaming an item or event here
// therefore needs the same change there. The page height of 228.6 is overwritten before printing
// by one computed from the number of lines.
const char* const kCopyTemplate = R"({
  "format": 1, "title": "Invoice", "author": "Cleaners",
  "page": {"width": 80, "height": 228.6, "margins": [3, 3, 3, 3]},
  "bands": [
    {"kind": "title", "name": "Title", "height": 40, "items": [
      {"kind": "text", "name": "ppDBText21", "x": 0, "y": 0, "w": 74, "h": 7, "text": "",
       "font": {"size": 10, "bold": true}, "align": "center"},
      {"kind": "calc", "name": "ppVariable2", "event": "ppVariable2Calc", "x": 0, "y": 7, "w": 74, "h": 4,
       "align": "center", "font": {"size": 8}},
      {"kind": "calc", "name": "ppVariable3", "event": "ppVariable3Calc", "x": 0, "y": 11, "w": 74, "h": 4,
       "align": "center", "font": {"size": 8}},
      {"kind": "text", "name": "LabCopy", "x": 0, "y": 16, "w": 30, "h": 5, "text": "COPIA", "font": {"size": 9, "bold": true}},
      {"kind": "text", "name": "ppDBTextNum", "x": 34, "y": 16, "w": 40, "h": 6, "text": "", "align": "right",
       "font": {"size": 12, "bold": true}},
      {"kind": "text", "name": "ppDBTextName", "x": 0, "y": 23, "w": 74, "h": 5, "text": "", "font": {"size": 9}},
      {"kind": "text", "name": "ppDBTextDate", "x": 0, "y": 29, "w": 40, "h": 5, "text": "", "font": {"size": 8}},
      {"kind": "calc", "name": "ppVariable4", "event": "ppVariable4Calc", "x": 44, "y": 29, "w": 30, "h": 5,
       "align": "right", "font": {"size": 9, "bold": true}},
      {"kind": "line", "x": 0, "y": 36, "w": 74, "h": 0, "pen": 0.3}
    ]},
    {"kind": "detail", "name": "Detail", "height": 4.5, "items": [
      {"kind": "field", "name": "ppDBText18", "field": "Numi", "x": 0, "y": 0, "w": 8, "h": 4, "font": {"size": 8},
       "onPrint": "wwDSHistLDataChange"},
      {"kind": "field", "name": "ppDBTextDesc", "field": "Desc", "x": 9, "y": 0, "w": 45, "h": 4, "font": {"size": 8}},
      {"kind": "calc", "name": "ppVariable1", "event": "ppVariable1Calc", "x": 54, "y": 0, "w": 20, "h": 4,
       "align": "right", "font": {"size": 8}}
    ]},
    {"kind": "summary", "name": "Summary", "height": 24, "items": [
      {"kind": "line", "x": 0, "y": 1, "w": 74, "h": 0, "pen": 0.3},
      {"kind": "text", "name": "LabTotal", "x": 20, "y": 3, "w": 30, "h": 4, "text": "Total", "font": {"size": 8}},
      {"kind": "text", "name": "ppDBTextTotal", "x": 50, "y": 3, "w": 24, "h": 4, "text": "", "align": "right", "font": {"size": 8}},
      {"kind": "text", "name": "LabTax", "x": 20, "y": 7, "w": 30, "h": 4, "text": "Tax", "font": {"size": 8}},
      {"kind": "text", "name": "ppDBTextTax", "x": 50, "y": 7, "w": 24, "h": 4, "text": "", "align": "right", "font": {"size": 8}},
      {"kind": "text", "name": "LabDeposit", "x": 20, "y": 11, "w": 30, "h": 4, "text": "Deposito", "font": {"size": 8}},
      {"kind": "text", "name": "ppDBTextDeposit", "x": 50, "y": 11, "w": 24, "h": 4, "text": "", "align": "right", "font": {"size": 8}},
      {"kind": "text", "name": "LabBalance", "x": 20, "y": 15, "w": 30, "h": 5, "text": "Balance", "font": {"size": 9, "bold": true}},
      {"kind": "calc", "name": "ppVariable5", "event": "ppVariable5Calc", "x": 50, "y": 15, "w": 24, "h": 5,
       "align": "right", "font": {"size": 9, "bold": true}}
    ]}
  ]
})";

// The two tax captions of "Inv_Text2", as the receipts print them: the
// part before its first "/" and at most 35 characters after it; a text
// without "/" is the second caption alone.
std::pair<std::string, std::string> SplitAtSlash(const std::string& s) {
  // Just the first slash splits: "A/B/C" gives "A" and "B/C". With the slash as last character, p
  // + 1 equals the length, which substr accepts, so the second caption is empty.
  const size_t p = s.find('/');
  if (p == std::string::npos) return {{}, s};
  return {s.substr(0, p), s.substr(p + 1, 35)};
}

}  // namespace

namespace {
// Money given back that was taken by card (the journal row's card type,
// neither cash 0 nor cheque 1): the program writes the negative card row,
// but only the terminal gives the money back to the card, so the clerk is
// told to do it there.
void TellCardRefund(int cardType, Currency amount) {
  // The sign of the amount does not matter: a refund of -12.50 and one of 12.50 both tell the
  // clerk "12.50". A zero amount moved no money, so nothing is shown.
  if (cardType == 0 || cardType == 1 || amount == Currency()) return;
  const std::string a = CopyAmountText(amount < Currency() ? -amount : amount);
  ui::ShowMessage(app::InScreenLanguage(
      "Devuelva " + a + " a la tarjeta del cliente en el terminal: la devolucion quedo anotada, pero el programa no "
                        "acredita la tarjeta.",
      "Refund " + a + " to the client's card at the terminal: the refund is recorded, but the program does not credit "
                      "the card."));
}
}  // namespace

rpt::Template HistoryCopyTemplate() { return rpt::ParseTemplate(kCopyTemplate, "HistCopy"); }

// Digits are counted on the two-decimal text, without sign and point. 12345678.90 has 10 and stays
// as it is; 123456789.16 has 11, is printed again with ten significant digits and becomes
// "123456789.2".
std::string CopyAmountText(Currency value) {
  // Two decimals; a figure of more than 10 significant digits keeps 10.
  const double v = value.ToDouble();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  int digits = 0;
  for (char c : s) digits += (c >= '0' && c <= '9');
  if (digits > 10) {
    std::snprintf(buf, sizeof buf, "%.10g", v);
    s = buf;
  }
  return s;
}

// Gives a two-letter Spanish weekday and the day of the month. Day number 25569 is the first day
// of the system clock's count, so subtracting it gives days since then; floor drops the time of
// day. 25569 is a Thursday and prints "Ju 1", and 25572.75 prints "Do 4". kDays must start with
// Sunday because c_encoding counts from Sunday as 0.
std::string CopyDueDayText(double date) {
  static const char* const kDays[] = {"Do ", "Lu ", "Ma ", "Mi ", "Ju ", "Vi ", "Sa "};
  using namespace std::chrono;
  const sys_days sd{days{static_cast<long>(std::floor(date)) - 25569}};
  const weekday wd{sd};
  const year_month_day ymd{sd};
  return std::string(kDays[wd.c_encoding()]) + std::to_string(unsigned(ymd.day()));
}

// Six lines to the inch, two spare lines, and 7 inches for what is not a line. Ten lines give 12 /
// 6 + 7 = 9 inches; no lines still give about 7.33. The divisor is 6.0 so that a part of an inch
// is not cut off by integer division.
double CopyPaperInches(int lines) { return (lines + 2) / 6.0 + 7; }

// Makes the forms known under the names that ShowForm is called with. The context must carry a
// main window, since its pointer is dereferenced; a missing "Num" becomes an empty string, which
// FormShow takes as opening from the main window.
void RegisterHistoryForms() {
  RegisterTagList();
  app::Forms().Register("THistInvF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    auto it = c.args.find("Num");
    return std::make_unique<THistInvF>(*c.pos, it == c.args.end() ? std::string() : it->second);
  });
  // The main window's history (opened without a ticket) is one form for the
  // whole run, its menu checks as the operator left them; a caller's look
  // at one ticket has a form of its own.
  app::MarkLongLived("THistInvF", [](const app::FormContext& c) { return c.args.count("Num") == 0; });
  app::Forms().Register("TRemovePrepF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TRemovePrepF>(*c.pos);
  });
}

THistInvF::THistInvF(app::TPosF& pos, std::string drillDownNum)
    : ui::Form("THistInvF", "HistInvF"), pos_(pos), drillDown_(std::move(drillDownNum)) {
  Caption = "HistInvF";
  SetBounds(60, 40, 910, 600);
  // The tables, queries and data sources below are created with new and handed to this component
  // as their owner, so the raw pointers are not deleted by hand.
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  wwTblHist = new kdb::TKDBTable(parts_.get());
  wwTblHist->SetName("wwTblHist");
  wwTblHist->SetSessionName("KDBSession1_1");
  wwTblHist->SetDatabaseName("vovovovav");
  wwTblHist->SetTableName("hist");
  wwDSHist = new kdb::TDataSource(parts_.get());
  wwDSHist->SetDataSet(wwTblHist);
  // Acts just on changes reported without a field. A change that names a single field does not run
  // the line query again.
  wwDSHist->OnDataChange = [this](kdb::TDataSource&, kdb::TField* f) {
    if (f == nullptr) wwDSHistDataChange();
  };
  QHinvl = new kdb::TKDBQuery(parts_.get());
  QHinvl->SetName("QHinvl");
  QHinvl->SetSessionName("KDBSession1_1");
  QHinvl->SetDatabaseName("vovovovav");
  // The parameter gets its value in wwDSHistDataChange before each opening. SpeedButton8Click
  // copies this text for a query of its own and sets the same parameter, so a change here also
  // changes the printed copy.
  QHinvl->SetSQL({"select * from histl ", "where ", "num = :invnumVar", "order by RecNum"});
  wwDSHistL = new kdb::TDataSource(parts_.get());
  wwDSHistL->SetDataSet(QHinvl);

  Label1.SetBounds(8, 8, 70, 20);
  wwDBLookupCombo5.SetBounds(80, 6, 120, 24);
  Label2.SetBounds(216, 8, 60, 20);
  wwDBLookupCombo4.SetBounds(280, 6, 120, 24);
  Label3.SetBounds(416, 8, 50, 20);
  wwDBLookupCombo6.SetBounds(470, 6, 120, 24);
  wwDBGrid1.SetBounds(8, 40, 440, 300);
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize;
  wwDBGrid1.AddColumn("Num", "Num", 70);
  wwDBGrid1.AddColumn("PatName", "Cliente", 130);
  wwDBGrid1.AddColumn("Date", "Entrada", 80);
  wwDBGrid1.AddColumn("DateP", "Entregada", 80);
  wwDBGrid1.AddColumn("Total", "Total", 60).DisplayFormat = "#,##0.00";
  wwDBGrid1.SetDataSource(wwDSHist);

  struct Bound {
    ui::Label& label;
    ui::DBEdit& edit;
    const char* field;
  } bound[] = {{Label4, wwDBEdit1, "Num"},      {Label5, wwDBEdit2, "PatName"}, {Label6, wwDBEdit3, "Date"},
               {Label7, wwDBEdit4, "Ddate"},    {Label8, wwDBEdit5, "DateP"},   {Label9, wwDBEdit6, "Total"},
               {Label10, wwDBEdit7, "Toti"},    {Label11, wwDBEditConv, "Conv"}};
  // Rows are 30 apart, starting at 40. After the eight pairs y is 280, which puts the billed label
  // at 282, right below the last box; another pair in the table moves it down by itself.
  int y = 40;
  for (Bound& b : bound) {
    b.label.SetBounds(460, y + 2, 80, 20);
    b.edit.SetBounds(544, y, 200, 24);
    b.edit.SetDataSource(wwDSHist);
    b.edit.SetDataField(b.field);
    b.edit.ReadOnly = true;
    y += 30;
  }
  LabBilled.SetBounds(460, y + 2, 284, 20);
  LabBilled.Font.Color = ui::clRed;
  LabBilled.Visible = false;
  wwDBGrid2.SetBounds(8, 350, 736, 200);
  wwDBGrid2.Options = ui::dgTitles | ui::dgColumnResize;
  wwDBGrid2.AddColumn("Numi", "Cant", 50);
  wwDBGrid2.AddColumn("Desc", "Descripcion", 400);
  wwDBGrid2.AddColumn("Chrg", "Precio", 80).DisplayFormat = "#,##0.00";
  wwDBGrid2.AddColumn("Ext", "Total", 80).DisplayFormat = "#,##0.00";
  wwDBGrid2.SetDataSource(wwDSHistL);

  SpeedButton1.SetBounds(760, 40, 130, 40);
  SpeedButton10.SetBounds(760, 84, 20, 20);
  SpeedButton6.SetBounds(786, 84, 20, 20);
  Edit1.SetBounds(760, 110, 130, 24);
  // SpeedButton5 and SpeedButton4 have no size on screen but keep their click handlers:
  // Edit1KeyPress and wwDBLookupCombo5KeyPress call Click on them. Removing them as unseen would
  // break reinstating by typed number.
  SpeedButton5.SetBounds(0, 0, 0, 0);
  SpeedButton5.Visible = false;
  SpeedButton4.SetBounds(0, 0, 0, 0);
  SpeedButton4.Visible = false;
  SpeedButton3.SetBounds(760, 290, 130, 30);
  SpeedButton8.SetBounds(760, 330, 130, 30);
  SpeedButton2.SetBounds(812, 84, 20, 20);
  SpeedButton2.Hint = "Recibo del pago";
  SpeedButton2.ShowHint = true;
  SBPDF.SetBounds(0, 0, 0, 0);
  SBPDF.Visible = false;
  Button1.SetBounds(752, 370, 154, 40);
  Label12.SetBounds(760, 420, 130, 20);
  Edit2.SetBounds(760, 442, 130, 24);
  SpeedButton9.SetBounds(760, 470, 130, 30);

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SpeedButton10.OnClick = [this](ui::Component* s) { SpeedButton10Click(s); };
  ReinstalaSinPostear1.OnClick = [this](ui::Component* s) { ReinstalaSinPostear1Click(s); };
  Reinstalaalentrarnumero1.OnClick = [this](ui::Component* s) { Reinstalaalentrarnumero1Click(s); };
  Edit1.OnKeyPress = [this](ui::Component* s, char32_t& k) { Edit1KeyPress(s, k); };
  SpeedButton5.OnClick = [this](ui::Component* s) { SpeedButton5Click(s); };
  SpeedButton4.OnClick = [this](ui::Component* s) { SpeedButton4Click(s); };
  SpeedButton6.OnClick = [this](ui::Component* s) { SpeedButton6Click(s); };
  SpeedButton3.OnClick = [this](ui::Component* s) { SpeedButton3Click(s); };
  SpeedButton8.OnClick = [this](ui::Component* s) { SpeedButton8Click(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  SBPDF.OnClick = [this](ui::Component* s) { SBPDFClick(s); };
  Button1.OnClick = [this](ui::Component* s) { Button1Click(s); };
  SpeedButton7.SetBounds(760, 250, 130, 30);
  SpeedButton7.OnClick = [this](ui::Component* s) { SpeedButton7Click(s); };
  CancelaVoucher1.OnClick = [this](ui::Component* s) { CancelaVoucher1Click(s); };
  SpeedButton9.OnClick = [this](ui::Component* s) { SpeedButton9Click(s); };
  BitBtnClose.SetBounds(760, 520, 130, 36);
  BitBtnClose.Cancel = true;
  BitBtnClose.OnClick = [this](ui::Component*) { Close(); };
  wwDBLookupCombo5.OnKeyPress = [this](ui::Component* s, char32_t& k) { wwDBLookupCombo5KeyPress(s, k); };
  // The three searches: yellow while focused; each searches on its index.
  for (ui::Edit* e : {&wwDBLookupCombo5, &wwDBLookupCombo4, &wwDBLookupCombo6}) {
    // The pointer is captured by value, because the loop variable is gone by the time the box gets
    // the focus.
    e->OnEnter = [e](ui::Component*) { e->Color = ui::clYellow; };
    e->OnExit = [e](ui::Component*) { e->Color = ui::clWindow; };
  }
  // Client and date are searched at each change of their text, while the number box waits for
  // Enter, as Enter there can also start a reinstatement.
  wwDBLookupCombo4.OnChange = [this](ui::Component*) { Search(wwDBLookupCombo4, "Pat"); };
  wwDBLookupCombo6.OnChange = [this](ui::Component*) { Search(wwDBLookupCombo6, "Date"); };
}

THistInvF::~THistInvF() = default;

// The connection is taken from the history table, so that table is opened first. FormClose closes
// it, and callers should not count on finding it open.
kdb::TKDBDatabase& THistInvF::Database() {
  app::OpenIfClosed(*wwTblHist);
  return *wwTblHist->Database();
}

std::string THistInvF::SystemText(const char* field) { return SystemField(pos_, field); }

int THistInvF::WorkstationNumber() const { return SettingsWorkstation(pos_); }

// Clears the double-click latch and the origin mark, then takes one of two paths. With a ticket
// number given, the form goes to that ticket and leaves the main window's ticket alone; without
// one, it starts from the ticket on which the main window's history table stands.
void THistInvF::FormShow(ui::Component*) {
  stopdoble.clear();
  notfromqurn.clear();
  Edit1.Visible = false;
  for (ui::Control* c : std::initializer_list<ui::Control*>{&Label12, &Edit2, &SpeedButton9}) c->Visible = false;
  app::Guarded([&] {
    app::OpenIfClosed(*pos_.wwTblDay);
    pos_.wwTblDay->Refresh();
  });
  // Flag 9 hides the conveyor number until "Ver # Conveyor".
  const std::string flags = SystemText("Inv_Text9");
  // The number is hidden by painting it in the box's own background colour, so the value stays in
  // the box. The length is tested first because flags[8] is the ninth character and a shorter
  // setting has none.
  if (flags.size() >= 9 && flags[8] == '9') wwDBEditConv.Font.Color = wwDBEditConv.Color();
  if (!drillDown_.empty()) {
    // Read in FormClose: with "N" there, closing does not touch the main window's pending ticket.
    notfromqurn = "N";
    wwDBLookupCombo5.Text = drillDown_;
    app::Guarded([&] {
      app::OpenIfClosed(*wwTblHist);
      wwTblHist->Locate("Num", TKDBVariant::Integer(std::atoi(drillDown_.c_str())), 0);
    });
  } else {
    pos_.NumInvHolder = pos_.NumInvHolderT = 0;
    // Reinstating without posting is offered from rank 4 upward.
    ReinstalaSinPostear1.Visible = pos_.OperRank > 3;
    app::Guarded([&] {
      app::OpenIfClosed(*wwTblHist);
      kdb::TKDBTable& main = *pos_.wwTblHist;
      if (main.Active() && !main.IsEmpty())
        wwTblHist->Locate("Num", TKDBVariant::Integer(main.FieldByName("Num").AsInteger()), 0);
    });
  }
  // Called directly as well, so that the lines, the button and the label are set even if the steps
  // above reported no data change, for instance when no row was located.
  wwDSHistDataChange();
}

void THistInvF::FormClose(ui::Component*, ui::CloseAction&) {
  if (notfromqurn != "N")
    app::Guarded([&] {
      // The pending row has to be cancelled before Append starts the blank one; otherwise Append
      // would first have to deal with the edits still pending.
      pos_.wwTBLInv->Cancel();
      pos_.wwTBLInv->Append();
      // The blank ticket empties the operator box bound to it: as between
      // tickets, a shop that repeats the operator shows the one signed in.
      if (app::Trim(SystemText("RepeateOperator")) == "R") pos_.wwDBEOperator.Text = pos_.OperatorHolder_;
    });
  app::Guarded([&] { QHinvl->Close(); });
  app::Guarded([&] { wwTblHist->Close(); });
}

// Brings the form in line with the current history row. An empty table uses number 0, so the line
// query is still run again and does not keep showing the lines of the previous ticket.
void THistInvF::wwDSHistDataChange() {
  if (!wwTblHist->Active()) return;
  const int num = wwTblHist->IsEmpty() ? 0 : wwTblHist->FieldByName("Num").AsInteger();
  app::Guarded([&] {
    // Closing and opening again is what makes the query run with the new number; setting the
    // parameter on an open query would leave the old lines in place.
    QHinvl->Close();
    QHinvl->ParamByName("invnumVar").SetAsInteger(num);
    QHinvl->Open();
  });
  // Reinstating is offered for a ticket that has a DateP. SpeedButton10Click can show the button
  // regardless, until this method runs again on the next row change.
  SpeedButton1.Visible = !wwTblHist->IsEmpty() && !wwTblHist->FieldByName("DateP").IsNull();
  std::int64_t account = 0;
  // A ticket without a DateP is not looked up at all: account stays 0, which means not billed, and
  // the label stays hidden.
  if (SpeedButton1.Visible())
    app::Guarded([&] { account = BilledAccountOf(Database(), num, wwTblHist->FieldByName("DateP").AsDateTime()); });
  LabBilled.Caption = account == 0 ? std::string() : "Facturada a cuenta " + std::to_string(account);
  LabBilled.Visible = account != 0;
}

// Moves the history table to the row that matches the typed text, converting the text as the field
// needs. Empty text or a closed table does nothing, and the return statements inside the block
// leave just that block.
void THistInvF::Search(ui::Edit& e, const char* field) {
  if (e.Text().empty() || !wwTblHist->Active()) return;
  app::Guarded([&] {
    if (std::string(field) == "Date") {
      // typed day first, as the shop writes a day
      unsigned m = 0, d = 0;
      int y = 0;
      // Runs while the operator is still typing, so text that does not yet hold three numbers
      // separated by slashes is passed over without a message.
      if (std::sscanf(e.Text().c_str(), "%u/%u/%d", &d, &m, &y) != 3) return;
      using namespace std::chrono;
      const sys_days sd{year{y} / month{m} / day{d}};
      // The calendar day is turned back into the database's day number with the same 25569 as in
      // CopyDueDayText, here added instead of subtracted.
      wwTblHist->Locate("Date", TKDBVariant::DateTime(double(sd.time_since_epoch().count()) + 25569.0), 0);
    } else if (std::string(field) == "Pat") {
      // A client number is the telephone: ten digits do not fit an int.
      const std::string t = e.Text();
      // Both tests keep stoll from throwing. An 18-digit number is below the 64-bit limit, which
      // has 19 digits, and text made up of digits has no sign or letter to trip over.
      if (t.size() > 18 || t.find_first_not_of("0123456789") != std::string::npos) return;
      wwTblHist->Locate(field, TKDBVariant::Int64(std::stoll(t)), 0);
    } else {
      wwTblHist->Locate(field, TKDBVariant::Integer(std::atoi(e.Text().c_str())), 0);
    }
  });
}

void THistInvF::SpeedButton10Click(ui::Component*) { SpeedButton1.Visible = true; }

void THistInvF::ReinstalaSinPostear1Click(ui::Component*) {
  ReinstalaSinPostear1.Checked = !ReinstalaSinPostear1.Checked();
}

// Switches both checks together. Turning this one on also means no posting, and turning it off
// clears the no-posting check even if the operator had set that one separately.
void THistInvF::Reinstalaalentrarnumero1Click(ui::Component*) {
  const bool on = !Reinstalaalentrarnumero1.Checked();
  Edit1.Visible = on;
  Reinstalaalentrarnumero1.Checked = on;
  ReinstalaSinPostear1.Checked = on;
}

void THistInvF::Edit1KeyPress(ui::Component*, char32_t& Key) {
  if (Key != '\r' || !Reinstalaalentrarnumero1.Checked()) return;
  // A zero key marks Enter as used up, so the edit box does not handle it again.
  Key = 0;
  if (Edit1.Text().empty()) {
    // Enter on an empty number asks for it with the invoice-number dialog,
    // which says whose ticket it is, and whether it is open, in use at
    // another workstation or delivered, before anything is copied back.
    const InvoiceNumberAnswer a = AskInvoiceNumber(pos_, kReinstateCaption);
    if (a.ModalResult != ui::mrOk || a.Number.empty()) return;
    Edit1.Text = a.Number;
  }
  // SpeedButton5Click reads its number from Edit1, so the text must be in place before the click
  // and can be emptied only afterwards.
  SpeedButton5.Click();
  Edit1.Text = "";
}

void THistInvF::wwDBLookupCombo5KeyPress(ui::Component*, char32_t& Key) {
  if (Key != '\r') return;
  Key = 0;
  // The search has to come first: SpeedButton4Click takes its ticket from the current history row,
  // not from the text typed here.
  Search(wwDBLookupCombo5, "Num");
  if (Reinstalaalentrarnumero1.Checked()) {
    SpeedButton4.Click();
    wwDBLookupCombo5.Text = "";
    Edit1.Text = "";
  }
}

// The main window's working rows are given up before the reinstatement
// writes: its pending ticket and client are not to be posted over it.
void THistInvF::Reopen(int num) {
  // Callers come here once their database call has returned. Refresh lets the history table see
  // what was written, and Locate then puts it back on the given ticket. The closing call
  // recomputes button and label, so a caller that wants the button hidden must hide it after this
  // method.
  app::Guarded([&] { pos_.wwTBLInv->Cancel(); });
  app::Guarded([&] { pos_.wwTBLPat->Cancel(); });
  app::Guarded([&] {
    wwTblHist->Refresh();
    wwTblHist->Locate("Num", TKDBVariant::Integer(num), 0);
  });
  wwDSHistDataChange();
}

// Gathers what the form knows at this moment for Reinstate and VoidVoucher. The voucher path
// passes 0 as the number, because a voucher covers its own list of tickets.
ReinstateInput THistInvF::ReinstatingInput(int num) const {
  ReinstateInput in;
  in.InvNum = num;
  in.WithoutPosting = ReinstalaSinPostear1.Checked();
  in.Oper = pos_.OperatorHolder();
  in.Wsid = WorkstationNumber();
  // VariablesF may be missing, so it is tested before its label is read; without it the activity
  // is not counted.
  in.CountActivity = pos_.VariablesF && pos_.VariablesF->LabelMinDisc == "0";
  in.Today = app::TodayNumber();
  in.TimeOfDay = app::NowTimeOfDay();
  return in;
}

void THistInvF::SpeedButton7Click(ui::Component*) {
  // Rank 5 and upward. The form opened here tests the rank again before it removes a prepayment.
  if (pos_.OperRank <= 4) return;
  app::ShowForm("TRemovePrepF", "RemovePrepF", app::FormContext{&pos_, {}});
}

// ---------------------------------------------------------------- TRemovePrepF

TRemovePrepF::TRemovePrepF(app::TPosF& pos) : ui::Form("TRemovePrepF", "RemovePrepF"), pos_(pos) {
  Caption = "RemovePrepF";
  SetBounds(120, 90, 640, 420);
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  // Lists the prepayment rows of one invoice from a given day on. Both parameters are set in
  // BitBtn1Click, which also does the opening.
  QTrans = NewDataQuery(parts_.get(), "QTrans",
                        {"select * from trans", "where ", "invnum = :numv", "and ", "type ='PP'", "and", "date >= :datev"});
  DSTrans = new kdb::TDataSource(parts_.get());
  DSTrans->SetDataSet(QTrans);
  Tblinv = NewDataTable(parts_.get(), "Tblinv", "inv");
  Label1.SetBounds(8, 10, 90, 20);
  wwDBEdit1.SetBounds(100, 8, 120, 24);
  BitBtn1.SetBounds(232, 4, 90, 32);
  wwDBGrid1.SetBounds(8, 48, 616, 260);
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGrid1.AddColumn("Date", "Fecha", 90);
  wwDBGrid1.AddColumn("InvNum", "Factura", 80);
  wwDBGrid1.AddColumn("Pay", "Pago", 80).DisplayFormat = "#,##0.00";
  wwDBGrid1.AddColumn("CardType", "Tarjeta", 60);
  wwDBGrid1.AddColumn("Type", "Tipo", 40);
  wwDBGrid1.AddColumn("Oper", "Oper", 40);
  wwDBGrid1.SetDataSource(DSTrans);
  SpeedButton1.SetBounds(8, 316, 160, 36);
  Label2.SetBounds(180, 322, 440, 24);
  OnShow = [this](ui::Component* s) { FormShow(s); };
  BitBtn1.OnClick = [this](ui::Component* s) { BitBtn1Click(s); };
  wwDBEdit1.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k != '\r') return;
    k = 0;
    BitBtn1.Click();
  };
  // The remove button shows while the list has the focus. BitBtn1Click moves the focus to the list
  // after a successful search, and that is how the button appears.
  wwDBGrid1.OnEnter = [this](ui::Component*) { SpeedButton1.Visible = true; };
  wwDBGrid1.OnExit = [this](ui::Component*) { SpeedButton1.Visible = false; };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
}

TRemovePrepF::~TRemovePrepF() = default;

void TRemovePrepF::FormShow(ui::Component*) {
  SpeedButton1.Visible = false;
  wwDBEdit1.SetFocus();
}

void TRemovePrepF::BitBtn1Click(ui::Component*) {
  // Closed before the number is looked up, so after a failed search no rows of the previous
  // invoice remain and SpeedButton1Click finds nothing to remove.
  QTrans->Close();
  const int num = std::atoi(wwDBEdit1.Text().c_str());
  app::OpenIfClosed(*Tblinv);
  Tblinv->Refresh();
  kdb::TKDBTable* inv = Tblinv;
  // Empty or non-numeric text becomes 0 in atoi and is turned away together with numbers not found
  // among the tickets in "inv". The focus goes back to the box for another try.
  if (num == 0 || !inv->Locate("Num", TKDBVariant::Integer(num), 0)) {
    wwDBEdit1.SetFocus();
    return;
  }
  QTrans->ParamByName("numv").SetAsInteger(num);
  // The ticket's own date is the lower bound, so journal rows with this number from before the
  // ticket are not listed.
  QTrans->ParamByName("datev").SetAsDateTime(inv->FieldByName("Date").AsDateTime());
  QTrans->Open();
  wwDBGrid1.SetFocus();
}

// The reversal is written with the ticket's deposit and the day row, or not
// at all; the list is read again either way.
void TRemovePrepF::SpeedButton1Click(ui::Component*) {
  if (!QTrans->Active() || QTrans->IsEmpty()) return;
  if (pos_.OperRank <= 4) return;
  // A reversal has a negative amount and must not be reversed in turn; a row of zero is refused
  // the same way.
  if (QTrans->FieldByName("Pay").AsCurrency() <= Currency()) {
    ui::ShowMessage("Esta transaccion ya es una contra transaccion");
    return;
  }
  // Row number, card type and amount are copied out here, so the removal and the card message
  // below work with the same journal row.
  const int recNum = QTrans->FieldByName("RecNum").AsInteger();
  const int cardType = QTrans->FieldByName("CardType").AsInteger();
  const Currency pay = QTrans->FieldByName("Pay").AsCurrency();
  // Taken back before: said at once, nothing is asked.
  bool removed = false;
  app::Guarded([&] { removed = PrepaymentRemovedAlready(*Tblinv->Database(), recNum); });
  if (removed) {
    ui::ShowMessage(app::InScreenLanguage("Este prepago ya fue removido; no se cambio nada",
                                          "This prepayment was already removed; nothing changed"));
    return;
  }
  if (ui::MessageDlg("Remover el prepago de " + CopyAmountText(QTrans->FieldByName("Pay").AsCurrency()) +
                         " de la factura " + QTrans->FieldByName("InvNum").AsString() + "?",
                     ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
    return;
  // False covers two cases in one message: the prepayment was taken back in the meantime, or the
  // ticket is not open. The card message follows a successful removal only.
  if (!RemovePrepayment(*Tblinv->Database(), recNum, pos_.OperatorHolder(), SettingsWorkstation(pos_)))
    ui::ShowMessage("Este prepago ya fue removido o la factura no esta abierta; no se cambio nada");
  else
    TellCardRefund(cardType, pay);
  // Reopening runs the query again with the parameters still set from the search, so the list
  // shows the journal as it now stands.
  QTrans->Close();
  QTrans->Open();
}

void THistInvF::CancelaVoucher1Click(ui::Component*) {
  // These three controls are hidden at each FormShow and appear once voiding a voucher is chosen
  // from the menu.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&Label12, &Edit2, &SpeedButton9}) c->Visible = true;
  Edit2.SetFocus();
}

// Every ticket of the voucher is reinstated, also after one of them is
// found already open, and the voucher's totals are undone with them.
void THistInvF::SpeedButton9Click(ui::Component*) {
  const int voucher = std::atoi(Edit2.Text().c_str());
  if (Edit2.Text().empty() || pos_.OperRank <= 2) return;
  if (ui::MessageDlg("Anular el voucher " + std::to_string(voucher) + " y reinstalar sus facturas?",
                     ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
    return;
  // The lambda is called on the spot to limit the life of the hold: it ends as soon as VoidVoucher
  // returns, so it does not last while a message box waits for the clerk. The other reinstating
  // handlers do the same.
  const VoidedVoucher v = [&] {
    app::CounterClientHold hold(pos_);  // the clients' balances are written
    return VoidVoucher(Database(), voucher, ReinstatingInput(0));
  }();
  if (!v.Found) {
    ui::ShowMessage("No Voucher");
    return;
  }
  // The screen goes to the last ticket reinstated. The test is needed because back() on an empty
  // list is undefined.
  if (!v.Reinstated.empty()) Reopen(v.Reinstated.back());
}

void THistInvF::SpeedButton1Click(ui::Component*) {
  // Stops a second click from reinstating the same ticket again. The latch is released after a
  // posted reinstatement and after the refusal of a billed ticket; on the other ways out it stays
  // set until FormShow clears it.
  if (stopdoble == "a") return;
  stopdoble = "a";
  if (pos_.OperRank <= 2 || !wwTblHist->Active() || wwTblHist->IsEmpty()) return;
  const int num = wwTblHist->FieldByName("Num").AsInteger();
  const Reinstatement r = [&] {
    // The ticket's client may be the one the counter holds on screen.
    app::CounterClientHold hold(pos_);
    return Reinstate(Database(), ReinstatingInput(num));
  }();
  Reopen(num);
  if (r.result == Reopened::AlreadyOpen) {
    ui::ShowMessage("Factura Activa");
    return;
  }
  if (r.result == Reopened::BilledToAccount) {
    stopdoble.clear();
    ui::ShowMessage(BilledCopyRefusal(num));
    return;
  }
  // Without posting, no card row was written by this click, so there is no refund to announce.
  if (!r.Posted) return;
  // Must follow Reopen, which shows the button again for a ticket with a DateP.
  SpeedButton1.Visible = false;
  stopdoble.clear();
  TellCardRefund(r.CardType, r.Pay);
}

// Takes the ticket from the typed number, not from the current row, and has it copied back by
// CopyBack. No operator, workstation or posting option is passed, unlike in the other reinstating
// handlers.
void THistInvF::SpeedButton5Click(ui::Component*) {
  if (pos_.OperRank <= 2) return;
  const int num = std::atoi(Edit1.Text().c_str());
  const Reopened r = CopyBack(Database(), num);
  if (r == Reopened::AlreadyOpen) Edit1.Text = "";
  Reopen(num);
  if (r == Reopened::BilledToAccount) ui::ShowMessage(BilledCopyRefusal(num));
}

// Reinstates the current history row for the number-entry path. It differs from SpeedButton1Click
// in passing a shift, in taking the workstation from the environment, and in not using the
// double-click latch.
void THistInvF::SpeedButton4Click(ui::Component*) {
  if (pos_.OperRank <= 2 || !wwTblHist->Active() || wwTblHist->IsEmpty()) return;
  const int num = wwTblHist->FieldByName("Num").AsInteger();
  NumberEntryInput in;
  in.InvNum = num;
  in.WithoutPosting = ReinstalaSinPostear1.Checked();
  in.Oper = pos_.OperatorHolder();  // the operator signed in last
  // The workstation of the environment's WSID; not a number: 1.
  const char* env = std::getenv("WSID");
  // "3" gives 3, while "abc", "0", "-2" or an unset variable give 1.
  in.Wsid = env && std::atoi(env) > 0 ? std::atoi(env) : 1;
  // Needs in.Wsid, so it has to stay after the workstation is settled.
  app::Guarded([&] { in.Shift = app::WorkstationShift(Database(), app::ShiftsPerWorkstation(pos_), in.Wsid); });
  in.CountActivity = pos_.VariablesF && pos_.VariablesF->LabelMinDisc == "0";
  in.Today = app::TodayNumber();
  in.TimeOfDay = app::NowTimeOfDay();
  const Reinstatement r = [&] {
    app::CounterClientHold hold(pos_);
    return ReinstateByNumber(Database(), in);
  }();
  Reopen(num);
  if (r.result == Reopened::BilledToAccount) ui::ShowMessage(BilledCopyRefusal(num));
  if (r.Posted) TellCardRefund(r.CardType, r.Pay);
  wwDBLookupCombo5.Text = "";
}

void THistInvF::SpeedButton6Click(ui::Component*) {
  if (pos_.OperRank < 5 || !wwTblHist->Active() || wwTblHist->IsEmpty()) return;
  const int num = wwTblHist->FieldByName("Num").AsInteger();
  // An open ticket (a reinstated one) keeps its history copy: its lines and
  // its money are read from it at the pick-up.
  bool open = false;
  app::Guarded([&] { open = payments::OpenTable(Database(), "inv")->Locate("Num", kdb::TKDBVariant::Integer(num), 0); });
  if (open) {
    ui::ShowMessage("Factura Activa");
    return;
  }
  // A deleted history ticket cannot be brought back: the manager says so first.
  if (ui::MessageDlg("Borrar la factura " + std::to_string(num) + " del historial?", ui::MsgType::Confirmation,
                     ui::mbYesNo) != ui::mrYes)
    return;
  DeleteHistoryTicket(Database(), num);
  // The deleted row leaves the grid with the refresh; the call after it then loads the lines and
  // label of the row that is now current, or clears them if none is left.
  app::Guarded([&] { wwTblHist->Refresh(); });
  wwDSHistDataChange();
}

void THistInvF::Button1Click(ui::Component*) {
  // The number is left on the main window before the form is opened, as the context passed to it
  // carries no arguments.
  pos_.invhldpp = wwDBEdit1.Text();
  app::ShowForm("TTransFindF", "Transacciones de Factura", app::FormContext{&pos_, {}});
}

void THistInvF::SpeedButton3Click(ui::Component*) {
  // Undoes the hiding done in FormShow. The rest records the look in "ConvVw" with client,
  // operator, day, time, workstation and shift, one row for each click on a ticket.
  wwDBEditConv.Font.Color = ui::clWindowText;
  if (!wwTblHist->Active() || wwTblHist->IsEmpty()) return;
  wsidvar3 = WorkstationNumber();
  app::Guarded([&] {
    kdb::TKDBDatabase& db = Database();
    // Starts at 0, which is the shift written if the lookup sets none.
    int shift = 0;
    app::Guarded([&] { shift = app::WorkstationShift(db, app::ShiftsPerWorkstation(pos_), wsidvar3); });
    auto look = payments::OpenTable(db, "ConvVw");
    look->Append();
    look->FieldByName("Date").SetAsDateTime(app::TodayNumber());
    look->FieldByName("Pat").SetAsLargeInt(wwTblHist->FieldByName("Pat").AsLargeInt());
    look->FieldByName("Pat2").SetAsInteger(wwTblHist->FieldByName("Pat2").AsInteger());
    look->FieldByName("Oper").SetAsString(pos_.OperatorHolder());
    look->FieldByName("Time").SetAsDateTime(app::NowTimeOfDay());
    look->FieldByName("Wsid").SetAsInteger(wsidvar3);
    look->FieldByName("Shift").SetAsInteger(shift);
    look->Post();
  });
}

void THistInvF::SBPDFClick(ui::Component*) { toPdf_ = true; }

// Prints the receipt for a ticket that has a DateP; without one, or with no journal row on that
// day, nothing is printed.
void THistInvF::SpeedButton2Click(ui::Component*) {
  if (!wwTblHist->Active() || wwTblHist->IsEmpty() || wwTblHist->FieldByName("DateP").IsNull()) return;
  // The first journal row of the ticket on its paid date.
  kdb::TKDBQuery row(nullptr);
  row.SetSessionName("KDBSession1_1");
  row.SetDatabaseName("vovovovav");
  row.SetSQL({"select * from trans", "where InvNum = :n", "and Date = :d", "order by RecNum"});
  row.ParamByName("n").SetAsInteger(wwTblHist->FieldByName("Num").AsInteger());
  row.ParamByName("d").SetAsDate(wwTblHist->FieldByName("DateP").AsDateTime());
  row.Open();
  if (row.IsEmpty()) return;
  // The query may return several payments of the same day, and the detail band prints once per
  // row. The filter keeps just the first row, the one with the lowest RecNum, so a single receipt
  // comes out.
  row.SetFilter("RecNum = " + std::to_string(row.FieldByName("RecNum").AsInteger()));
  row.SetFiltered(true);
  rpt::Report rep(rpt::ParseTemplate(kPaymentReceipt, "HistRecibo"));
  rep.SetDataSet(&row);
  rep.DeviceType = rpt::Device::Printer;
  rep.PrinterName = pos_.VariablesF ? pos_.VariablesF->InvoicePrinter : std::string();
  rep.Print();
}

// Builds the copy from two sources: heading and totals are set once from the history row, while
// the detail band walks a query of its own. A separate query is used so that the filter and the
// walking do not disturb the grid on screen.
void THistInvF::SpeedButton8Click(ui::Component*) {
  if (!wwTblHist->Active() || wwTblHist->IsEmpty()) return;
  kdb::TKDBTable& h = *wwTblHist;
  const int num = h.FieldByName("Num").AsInteger();
  // The lines without the marker lines ("//*").
  kdb::TKDBQuery lines(nullptr);
  lines.SetSessionName("KDBSession1_1");
  lines.SetDatabaseName("vovovovav");
  lines.SetSQL(QHinvl->SQL());
  lines.ParamByName("invnumVar").SetAsInteger(num);
  lines.SetFilter("desc <> '//*'");
  lines.SetFiltered(true);
  lines.Open();
  int count = 0;
  // Walking the query counts the lines that pass the filter, so marker lines add no paper. The
  // First after it puts the query back at the start for the report.
  for (lines.First(); !lines.Eof(); lines.Next()) ++count;
  lines.First();

  rpt::Report rep(HistoryCopyTemplate());
  const std::string name = SystemText("Name");
  rep.Component("ppDBText21").Caption = name;
  if (name.size() > 20) rep.Component("ppDBText21").TextFont.Size = 14;
  rep.Component("ppDBTextNum").Caption = h.FieldByName("Num").AsString();
  rep.Component("ppDBTextName").Caption = h.FieldByName("PatName").AsString();
  rep.Component("ppDBTextDate").Caption = DayText(h.FieldByName("Date").AsDateTime());
  const Currency total = h.FieldByName("Total").AsCurrency(), tax1 = h.FieldByName("Tax1").AsCurrency(),
                 tax2 = h.FieldByName("Tax2").AsCurrency(), deposit = h.FieldByName("Deposit").AsCurrency();
  rep.Component("ppDBTextTotal").Caption = CopyAmountText(total);
  rep.Component("ppDBTextTax").Caption = CopyAmountText(tax1 + tax2);
  rep.Component("ppDBTextDeposit").Caption = CopyAmountText(deposit);
  const double due = h.FieldByName("Ddate").AsDateTime();
  const auto [before, after] = SplitAtSlash(SystemText("Inv_Text2"));
  // The handlers refer to the query itself because they need its current row at each line. It is
  // declared before the report and so outlives it.
  rep.On("ppVariable1Calc", [&lines](rpt::EventContext& e) {
    // Worked out from quantity and price, not read from "Ext": 3 pieces at 2.25 print 6.75.
    e.Value = CopyAmountText(Currency::FromDouble(lines.FieldByName("Numi").AsInteger() *
                                                  lines.FieldByName("Chrg").AsCurrency().ToDouble()));
  });
  // A line without pieces (an up-charge, a note) prints no quantity.
  rep.On("wwDSHistLDataChange", [&lines](rpt::EventContext& e) {
    // Set in both directions for each line, so a quantity hidden on a note comes back on the next
    // line that has pieces.
    if (e.CurrentItem) e.CurrentItem->Visible = lines.FieldByName("Totpc1").AsInteger() != 0;
  });
  rep.On("ppVariable2Calc", [b = before](rpt::EventContext& e) { e.Value = b; });
  rep.On("ppVariable3Calc", [a = after](rpt::EventContext& e) { e.Value = a; });
  // A due date of 0 means none and prints blank; passed on, it would come out as a real weekday.
  rep.On("ppVariable4Calc", [due](rpt::EventContext& e) { e.Value = due == 0 ? "" : CopyDueDayText(due); });
  // Total plus both taxes less the deposit: 20.00 with taxes of 1.00 and 0.50 and a deposit of
  // 5.00 leaves 16.50. The tax line above it shows the two taxes as one figure, 1.50.
  rep.On("ppVariable5Calc",
         [v = total + tax1 + tax2 - deposit](rpt::EventContext& e) { e.Value = CopyAmountText(v); });
  rep.SetDataSet(&lines);
  // Inches become millimetres here: ten lines need 9 inches, or 228.6. The height depends on the
  // count above and must be set before Print.
  rep.SetPaperHeight(CopyPaperInches(count) * 25.4);
  // The flag comes from SBPDFClick. The file name is fixed, so copies sent to a file share one
  // name; without the flag the copy goes to the screen.
  if (toPdf_) {
    rep.DeviceType = rpt::Device::File;
    rep.FileName = "Invoicef.pdf";
    rep.Author = "Cleaners";
    rep.Title = "Invoice";
  } else {
    rep.DeviceType = rpt::Device::Screen;
  }
  rep.Print();
}

}  // namespace garments
