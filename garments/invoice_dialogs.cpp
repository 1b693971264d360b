/*
 * Runs two dialogs over the ticket tables: one takes a ticket number and checks it against the
 * open and delivered tickets, the other lists journal rows for a ticket or a client and prints
 * them. Both are created through the form registry and work on the main window's state, reading
 * `invhldpp` and moving its tables. The number dialog takes its mode from its caption, so the
 * caption must be set before the number is checked. The finder fixes its mode when it is shown and
 * then routes button and date events to the query of that mode; grid, photo and printout all read
 * `DataSource1`, so they follow the query attached last.
 */
#include "garments/invoice_dialogs.h"

#include <cstdint>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "app/shop_date.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "garments/form_bits.h"
#include "platform/report/report.h"
#include "platform/ui/dialogs.h"

namespace garments {

namespace {

using kdb::Currency;
using kdb::TKDBVariant;

// A whole number as the searches take it; anything else is the class
// library's conversion error.
// Ticket and client numbers alike: a client's number may be a ten-digit
// telephone.
std::int64_t WholeNumber(const std::string& text) {
  // Stays 0 unless `stoll` succeeds, so empty text, letters and numbers too large for 64 bits end
  // in the same error. The comparison with the text's length also refuses trailing characters:
  // "125" gives 125, while "125a" stops after 3 of 4 characters and throws.
  size_t used = 0;
  std::int64_t v = 0;
  try {
    v = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) throw std::invalid_argument("'" + text + "' is not a valid integer value");
  return v;
}

// A money figure as a plain number text: "12.5", "20".
std::string NumberText(Currency c) {
  char buf[64];
  // Four decimals are written first and then cut back. The zero stripping stops at the point, so
  // zeros of the whole part survive: "20.0000" becomes "20." and then "20", and "12.5000" becomes
  // "12.5".
  std::snprintf(buf, sizeof buf, "%.4f", c.ToDouble());
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// The named items are filled in by `SpeedButton2Click`, so their names must match there; the
// "field" entries name columns of the `trans` rows. The raw string is closed and reopened around
// `KALVO_SHOP_DATE_FORMAT` so that the macro expands and is joined in as a neighbouring literal.
const char* const kTransListTemplate = R"({
  "format": 1, "title": "Transacciones",
  "bands": [
    {"kind": "title", "name": "Title", "height": 26, "items": [
      {"kind": "image", "name": "ppImage1", "x": 0, "y": 0, "w": 30, "h": 20, "visible": false},
      {"kind": "text", "name": "ppLabelName", "x": 34, "y": 0, "w": 120, "h": 7, "text": "", "font": {"size": 12, "bold": true}},
      {"kind": "text", "name": "ppLabelNum", "x": 34, "y": 8, "w": 60, "h": 5, "text": ""},
      {"kind": "text", "name": "ppLabelFrom", "x": 34, "y": 14, "w": 40, "h": 5, "text": ""},
      {"kind": "text", "name": "ppLabelTo", "x": 80, "y": 14, "w": 40, "h": 5, "text": ""}
    ]},
    {"kind": "header", "name": "Header", "height": 6, "items": [
      {"kind": "text", "x": 0, "y": 0, "w": 25, "h": 5, "text": "Fecha", "font": {"bold": true}},
      {"kind": "text", "x": 26, "y": 0, "w": 20, "h": 5, "text": "Factura", "font": {"bold": true}},
      {"kind": "text", "x": 48, "y": 0, "w": 12, "h": 5, "text": "Tipo", "font": {"bold": true}},
      {"kind": "text", "x": 62, "y": 0, "w": 25, "h": 5, "text": "Pago", "font": {"bold": true}, "align": "right"},
      {"kind": "text", "x": 90, "y": 0, "w": 25, "h": 5, "text": "Credito", "font": {"bold": true}, "align": "right"},
      {"kind": "text", "x": 118, "y": 0, "w": 12, "h": 5, "text": "Oper", "font": {"bold": true}}
    ]},
    {"kind": "detail", "name": "Detail", "height": 5, "items": [
      {"kind": "field", "field": "Date", "x": 0, "y": 0, "w": 25, "h": 5, "format": ")" KALVO_SHOP_DATE_FORMAT R"("},
      {"kind": "field", "field": "InvNum", "x": 26, "y": 0, "w": 20, "h": 5},
      {"kind": "field", "field": "Type", "x": 48, "y": 0, "w": 12, "h": 5},
      {"kind": "field", "field": "Pay", "x": 62, "y": 0, "w": 25, "h": 5, "format": "#,##0.00", "align": "right"},
      {"kind": "field", "field": "Credit", "x": 90, "y": 0, "w": 25, "h": 5, "format": "#,##0.00", "align": "right"},
      {"kind": "field", "field": "Oper", "x": 118, "y": 0, "w": 12, "h": 5}
    ]}
  ]
})";

}  // namespace

// ---------------------------------------------------------------- TChangeInvF

TChangeInvF::TChangeInvF(app::TPosF& pos) : ui::Form("TChangeInvF", "ChangeInvF"), pos_(pos) {
  // Only the default mode: `AskInvoiceNumber` replaces the caption, and `EditN1Exit` and
  // `EditN1KeyPress` compare it with the constants to choose their branch.
  Caption = kChangeCaption;
  SetBounds(300, 200, 360, 200);
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  wwTblinv = NewDataTable(parts_.get(), "wwTblinv", "Inv.Dat");
  wwTblHist = NewDataTable(parts_.get(), "wwTblHist", "Hist.Dat");
  EditN1.SetBounds(16, 16, 140, 28);
  EditN1.Font.Size = 14;
  EditN1.CharCase = ui::CharCase::Upper;
  EditN1.Hint = "Doble Click para ultima\r\nfactura hecha.";
  EditN1.ShowHint = true;
  // Shown only while the number has the focus: `EditN1Enter` turns it on and `EditN1Exit` turns it
  // off.
  SpeedButton1.SetBounds(164, 16, 50, 28);
  SpeedButton1.Visible = false;
  Label1.SetBounds(16, 56, 330, 20);
  Label2.SetBounds(16, 80, 200, 20);
  Label3.SetBounds(16, 104, 250, 20);
  BitBtn1.SetBounds(60, 140, 100, 40);
  BitBtn1.ModalResult = ui::mrOk;
  BitBtn2.SetBounds(190, 140, 100, 40);
  BitBtn2.ModalResult = ui::mrCancel;
  BitBtn2.Cancel = true;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  EditN1.OnEnter = [this](ui::Component* s) { EditN1Enter(s); };
  EditN1.OnExit = [this](ui::Component* s) { EditN1Exit(s); };
  EditN1.OnKeyPress = [this](ui::Component* s, char32_t& k) { EditN1KeyPress(s, k); };
  EditN1.OnKeyDown = [this](ui::Component* s, ui::KeyCode& k, ui::ShiftState sh) { EditN1KeyDown(s, k, sh); };
  EditN1.OnDblClick = [this](ui::Component* s) { Label3Click(s); };
  Label3.OnClick = [this](ui::Component* s) { Label3Click(s); };
  // Runs the same check as leaving the number.
  SpeedButton1.OnClick = [this](ui::Component* s) { EditN1Exit(s); };
  BitBtn1.OnEnter = [this](ui::Component*) { BitBtn1.Font.Color = ui::clRed; };
  BitBtn1.OnExit = [this](ui::Component*) { BitBtn1.Font.Color = ui::clWindowText; };
}

TChangeInvF::~TChangeInvF() = default;

// Starts from fresh data: the dialog's own two tables are opened if needed and refreshed, so
// tickets changed elsewhere since the last showing are seen.
void TChangeInvF::FormShow(ui::Component*) {
  app::OpenIfClosed(*wwTblinv);
  app::OpenIfClosed(*wwTblHist);
  wwTblinv->Refresh();
  wwTblHist->Refresh();
  app::Guarded([&] {
    // Drops whatever edit was pending on the main window's ticket table and leaves it on a new,
    // empty record.
    pos_.wwTBLInv->Cancel();
    pos_.wwTBLInv->Append();
  });
  Label1.Caption = "";
  Label2.Caption = "";
  // OK stays off until a number has been entered and looked up.
  BitBtn1.Enabled = false;
  EditN1.Text = pos_.invhldpp;
  EditN1.SetFocus();
}

void TChangeInvF::FormClose(ui::Component*, ui::CloseAction&) {
  // With no number left, the main window goes back to a new, empty record. With a number in place
  // its table is left alone, because the caller goes on with that ticket.
  if (EditN1.Text().empty())
    app::Guarded([&] {
      pos_.wwTBLInv->Cancel();
      pos_.wwTBLInv->Append();
    });
  app::Guarded([&] { wwTblinv->Cancel(); });
  app::Guarded([&] { wwTblinv->Close(); });
  app::Guarded([&] { wwTblHist->Close(); });
}

void TChangeInvF::EditN1Enter(ui::Component*) {
  EditN1.SelectAll();
  SpeedButton1.Visible = true;
}

// Clearing the text also matters to the callers: an empty number makes `EditN1KeyPress` switch OK
// off again and `FormClose` treat the dialog as unanswered.
void TChangeInvF::NotFound() {
  Label1.Caption = EditN1.Text() + "  Not found";
  EditN1.Text = "";
  EditN1.SetFocus();
}

bool TChangeInvF::FreeToTake() {
  try {
    // `Edit` is a probe for the record lock and `Cancel` gives it back at once, so a true answer
    // holds only for this moment. It tests the current record, so the ticket must have been
    // located in `wwTblinv` first. Any exception here counts as "in use".
    wwTblinv->Edit();
    wwTblinv->Cancel();
    return true;
  } catch (const std::exception&) {
    app::Guarded([&] { wwTblinv->Cancel(); });
    ui::ShowMessage(kInUseText);
    EditN1.Text = "";
    return false;
  }
}

void TChangeInvF::EditN1Exit(ui::Component*) {
  SpeedButton1.Visible = false;
  app::Guarded([&] { pos_.wwTBLInv->Cancel(); });
  Label2.Visible = Caption() != kChangeCaption;
  const std::string text = EditN1.Text();
  // A text comparison, not a numeric one: digits sort after ".", so "125" passes, while an empty
  // text or one starting with a space or "-" does not. Letters pass too, and `atoi` then turns
  // them into 0.
  const bool number = text > ".";
  auto locate = [&](kdb::TKDBTable& t) {
    return number && t.Locate("Num", TKDBVariant::Integer(std::atoi(text.c_str())), 0);
  };
  if (Caption() == kReinstateCaption) {
    if (text.empty()) return;
    // Open tickets are looked up before the history, so a number still open is reported as active
    // and the history is not searched.
    if (number && locate(*wwTblinv)) {
      if (FreeToTake()) Label1.Caption = "Factura Activa";
      return;
    }
    if (locate(*wwTblHist)) {
      Label1.Caption = wwTblHist->FieldByName("PatName").AsString();
      app::Guarded([&] {
        app::OpenIfClosed(*pos_.wwTblHist);
        // Puts the main window's own history table on the same ticket; the dialog's `wwTblHist` is
        // a separate table with its own position.
        pos_.wwTblHist->Locate("Num", TKDBVariant::Integer(std::atoi(text.c_str())), 0);
      });
      BitBtn1.Enabled = true;
    } else {
      NotFound();
    }
    return;
  }
  // Outside the reinstating mode, leaving the field without a number is allowed and gives no
  // message.
  if (!number) return;
  if (locate(*wwTblinv)) {
    Label1.Caption = wwTblinv->FieldByName("PatName").AsString();
    // The balance still owed: a total of 20 with a deposit of 7.5 shows "12.5".
    Label2.Caption = NumberText(wwTblinv->FieldByName("Total").AsCurrency() - wwTblinv->FieldByName("Deposit").AsCurrency());
    BitBtn1.Enabled = true;
    BitBtn1.SetFocus();
  } else {
    NotFound();
  }
}

void TChangeInvF::EditN1KeyPress(ui::Component*, char32_t& Key) {
  if (Key != '\r') return;
  // Clears the key so that Enter is not processed further as a typed character.
  Key = 0;
  // In the reinstating mode a delivered ticket is what is asked for: Enter
  // runs the same check as leaving the number.
  if (Caption() == kReinstateCaption) {
    // OK has to be enabled before it can take the focus. Moving the focus fires `EditN1Exit`,
    // which does the lookup and may clear the number; the empty text is then the sign to disable
    // OK again.
    BitBtn1.Enabled = true;
    BitBtn1.SetFocus();
    if (EditN1.Text().empty()) BitBtn1.Enabled = false;
    return;
  }
  const std::string text = EditN1.Text();
  // Looks only at open tickets. On success the focus change lets `EditN1Exit` fill in the client's
  // name and the balance.
  if (text > "." && wwTblinv->Locate("Num", TKDBVariant::Integer(std::atoi(text.c_str())), 0)) {
    BitBtn1.Enabled = true;
    BitBtn1.SetFocus();
  } else {
    Label1.Caption = text + "  Not found";
    EditN1.Text = "";
  }
}

void TChangeInvF::EditN1KeyDown(ui::Component*, ui::KeyCode& Key, ui::ShiftState) {
  if (Key == ui::vk::Insert) EditN1.Text = std::to_string(pos_.NumInvHolder2);
}

void TChangeInvF::Label3Click(ui::Component*) {
  if (EditN1.Text().empty()) return;
  BitBtn1.Enabled = true;
  // Replaces what was typed with the number in `NumInvHolder2`; `SelectNext` then moves the focus
  // on, and leaving the field starts the usual check. Nothing happens while the field is empty.
  EditN1.Text = std::to_string(pos_.NumInvHolder2);
  SelectNext();
}

InvoiceNumberAnswer AskInvoiceNumber(app::TPosF& pos, const std::string& caption) {
  InvoiceNumberAnswer a;
  a.ModalResult = app::ShowForm("TChangeInvF", caption, app::FormContext{&pos, {}}, [&](ui::Form& f) {
    f.Caption = caption;
    // Casting to a reference throws if the registry returns some other form under this name.
    auto& d = dynamic_cast<TChangeInvF&>(f);
    // The number is read back as the dialog closes.
    auto close = d.OnClose;
    // Wraps the handler set by the constructor: the number is copied first, then the form's own
    // closing runs. The number is filled in after Cancel as well, so a caller has to look at
    // `ModalResult` before using it.
    d.OnClose = [&a, &d, close](ui::Component* s, ui::CloseAction& act) {
      a.Number = d.EditN1.Text();
      if (close) close(s, act);
    };
  });
  return a;
}

// ---------------------------------------------------------------- TTransFindF

rpt::Template TransListTemplate() { return rpt::ParseTemplate(kTransListTemplate, "TransList"); }

TTransFindF::TTransFindF(app::TPosF& pos) : ui::Form("TTransFindF", "TransFindF"), pos_(pos) {
  Caption = "Transacciones";
  SetBounds(80, 60, 820, 560);
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  // Both dates are inclusive. The parameter names here and in `KDBQuery2` must match those set in
  // `RunTicketQuery` and `SbClientSearchClick`.
  KDBQuery1 = NewDataQuery(parts_.get(), "KDBQuery1",
                       {"select * ", "from trans", "where invnum = :invnum",
                        "and trans.date >= :FromDate and trans.date <= :ToDate"});
  KDBQuery2 = NewDataQuery(parts_.get(), "KDBQuery2",
                       {"select * ", "from trans", "where pat = :Patnum", "and pat2 = :Pat2num",
                        "and trans.date >= :FromDate and trans.date <= :ToDate"});
  DataSource1 = new kdb::TDataSource(parts_.get());
  DataSource1->SetDataSet(KDBQuery1);

  Label1.SetBounds(8, 10, 70, 20);
  EditINVNUM.SetBounds(80, 8, 100, 24);
  // The client label and field lie exactly over the ticket ones, and `CheckBox1` shares its place
  // with `Label4`; each mode shows one of the pair and hides the other.
  Label5.SetBounds(8, 10, 70, 20);
  Label5.Visible = false;
  EditCliNUM.SetBounds(80, 8, 100, 24);
  EditCliNUM.Visible = false;
  Label2.SetBounds(196, 10, 50, 20);
  FromDate.SetBounds(250, 8, 120, 24);
  Label3.SetBounds(380, 10, 50, 20);
  ToDate.SetBounds(430, 8, 120, 24);
  Button1.SetBounds(560, 6, 90, 28);
  CheckBox1.SetBounds(8, 40, 300, 24);
  Label4.SetBounds(8, 40, 720, 36);
  Label4.WordWrap = true;
  wwDBGrid1.SetBounds(8, 80, 800, 420);
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize;
  wwDBGrid1.AddColumn("Date", "Fecha", 90);
  wwDBGrid1.AddColumn("InvNum", "Factura", 80);
  wwDBGrid1.AddColumn("Type", "Tipo", 40);
  wwDBGrid1.AddColumn("Pay", "Pago", 80).DisplayFormat = "#,##0.00";
  wwDBGrid1.AddColumn("Credit", "Credito", 80).DisplayFormat = "#,##0.00";
  wwDBGrid1.AddColumn("Disc", "Desc", 70).DisplayFormat = "#,##0.00";
  wwDBGrid1.AddColumn("CardType", "Tarjeta", 50);
  wwDBGrid1.AddColumn("Oper", "Oper", 40);
  wwDBGrid1.AddColumn("Wsid", "Est", 40);
  wwDBGrid1.SetDataSource(DataSource1);
  SpeedButton2.SetBounds(660, 6, 70, 28);
  SpeedButton3.SetBounds(736, 6, 70, 28);
  // Never shown: these two buttons only carry the client mode's actions, started from code with
  // `Click()`.
  SbClient.Visible = false;
  SbClientSearch.Visible = false;
  TblPickupPh = NewDataTable(parts_.get(), "TblPickupPh", "Pickupphoto");
  // `FollowPhoto` sets its range on the ticket number, which needs this index to be the active
  // one.
  TblPickupPh->SetIndexName("InvNum");
  DSPickupPh = new kdb::TDataSource(parts_.get());
  DSPickupPh->SetDataSet(TblPickupPh);
  // Under the print buttons: "Busca" stays in sight.
  SpeedButton1.SetBounds(736, 44, 74, 28);
  DBImage1.SetBounds(560, 80, 248, 248);
  DBImage1.ReadOnly = true;
  DBImage1.Stretch = true;
  DBImage1.Proportional = true;
  DBImage1.SetDataSource(DSPickupPh);
  DBImage1.SetDataField("Photo");
  DBImage1.Visible = false;
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  // Fires as the selected row changes, which keeps the photo on the ticket of that row.
  DataSource1->OnDataChange = [this](kdb::TDataSource&, kdb::TField*) { FollowPhoto(); };

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  Button1.OnClick = [this](ui::Component* s) { Button1Click(s); };
  FromDate.OnCloseUp = [this](ui::Component* s) { Button1Click(s); };
  FromDate.OnChange = [this](ui::Component* s) {
    // `follow_` is set only by a finished ticket search, so filling in the first date during
    // `FormShow` does not start one. In client mode it stays false, and the list is renewed by
    // closing the calendar, by Enter or by "Busca".
    if (follow_) Button1Click(s);
  };
  ToDate.OnChange = [this](ui::Component* s) { Button1Click(s); };
  for (ui::DateTimePicker* p : {&FromDate, &ToDate})
    p->OnKeyDown = [this](ui::Component* s, ui::KeyCode& k, ui::ShiftState) {
      if (k == ui::vk::Return) Button1Click(s);
    };
  CheckBox1.OnClick = [this](ui::Component* s) { Button1Click(s); };
  SbClient.OnClick = [this](ui::Component* s) { SbClientClick(s); };
  SbClientSearch.OnClick = [this](ui::Component* s) { SbClientSearchClick(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  SpeedButton3.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
}

TTransFindF::~TTransFindF() = default;

double TTransFindF::EngineDate(const ui::DateTimePicker& p) const {
  const auto days = std::chrono::floor<std::chrono::days>(p.DateTime());
  // Day numbers in which 1970-01-01 is 25569; the time of day is dropped. 2000-01-01 is 10957 days
  // after 1970-01-01 and gives 36526.
  return double(days.time_since_epoch().count()) + 25569.0;
}

void TTransFindF::SetPicker(ui::DateTimePicker& p, double engineDate) {
  // The reverse of `EngineDate`: 36526.75 is floored to 36526, less 25569 leaves 10957 days, which
  // is 2000-01-01 at midnight.
  p.DateTime = ui::DateTime{std::chrono::days{static_cast<long>(std::floor(engineDate)) - 25569}};
}

void TTransFindF::FormShow(ui::Component*) {
  CheckBox1.Visible = false;
  // The mode is read from what the caller did before showing the form: a visible `EditCliNUM`
  // means client mode.
  clientMode_ = EditCliNUM.Visible();
  follow_ = false;
  if (clientMode_) {
    SbClient.Click();
    return;
  }
  Label1.Visible = true;
  EditINVNUM.Visible = true;
  EditINVNUM.Text = pos_.invhldpp;
  kdb::TKDBTable* hist = NewDataTable(parts_.get(), "TblHist", "Hist");
  hist->Open();
  const int num = std::atoi(pos_.invhldpp.c_str());
  // An empty or non-numeric `invhldpp` gives 0 and skips the search, as does a ticket not found in
  // the history; the window then opens without a list.
  if (num != 0 && hist->Locate("Num", TKDBVariant::Integer(num), 0)) {
    const double due = hist->FieldByName("Ddate").AsDateTime();
    // A ticket without a paid date counts as 0, so the due date wins the comparison below.
    const double paid = hist->FieldByName("DateP").IsNull() ? 0 : std::floor(hist->FieldByName("DateP").AsDateTime());
    SetPicker(FromDate, hist->FieldByName("Date").AsDateTime());
    // The span ends 60 days after the later of the two dates: due on 45000 and paid on 45010 gives
    // 45070.
    SetPicker(ToDate, (paid > due ? paid : due) + 60);
    RunTicketQuery();
  }
  hist->Close();
}

void TTransFindF::FormClose(ui::Component*, ui::CloseAction&) {
  // The next showing starts in ticket mode unless the caller makes the client field visible again.
  EditCliNUM.Visible = false;
  app::Guarded([&] { TblPickupPh->Close(); });
}

void TTransFindF::SpeedButton1Click(ui::Component*) {
  // Opening the table is what switches the photo on: until then `FollowPhoto` returns at once and
  // no photos are looked up while browsing.
  app::OpenIfClosed(*TblPickupPh);
  DBImage1.Visible = true;
  FollowPhoto();
}

void TTransFindF::FollowPhoto() {
  if (!TblPickupPh->Active()) return;
  kdb::TDataSet* rows = DataSource1->DataSet();
  // With no row selected the range is set to -1, so the photo of the previous ticket does not stay
  // on screen.
  const int num = rows && rows->Active() && !rows->IsEmpty() ? rows->FieldByName("InvNum").AsInteger() : -1;
  TblPickupPh->SetRange({TKDBVariant::Integer(num)}, {TKDBVariant::Integer(num)});
  TblPickupPh->First();
}

void TTransFindF::RunTicketQuery() {
  DataSource1->SetDataSet(KDBQuery1);
  // Closed before the number is checked, so an invalid number leaves an empty list and not the
  // rows of the previous search.
  KDBQuery1->Close();
  const std::int64_t ticket = WholeNumber(EditINVNUM.Text());
  // The ticket parameter is a 32-bit integer. 3000000000 passes `WholeNumber` but is above
  // 2147483647, and without this test the cast would turn it into another number.
  if (ticket < INT32_MIN || ticket > INT32_MAX)
    throw std::invalid_argument("'" + EditINVNUM.Text() + "' is not a valid integer value");
  KDBQuery1->ParamByName("invnum").SetAsInteger(int(ticket));
  KDBQuery1->ParamByName("FromDate").SetAsDateTime(EngineDate(FromDate));
  KDBQuery1->ParamByName("ToDate").SetAsDateTime(EngineDate(ToDate));
  KDBQuery1->Open();
  // Reached only if the query opened; from here on a change of the first date repeats the search.
  follow_ = true;
}

void TTransFindF::Button1Click(ui::Component*) {
  // The date pickers call this on change, also when code sets them, so nothing is searched while
  // the form is not visible.
  if (!Visible()) return;
  if (clientMode_) {
    SbClientSearch.Click();
    return;
  }
  RunTicketQuery();
}

void TTransFindF::SbClientClick(ui::Component*) {
  Label1.Visible = false;
  EditINVNUM.Visible = false;
  Label4.Visible = false;
  Label5.Visible = true;
  EditCliNUM.Visible = true;
  CheckBox1.Visible = true;
  const auto now = ui::App().clock().Now();
  const double today = double(std::chrono::floor<std::chrono::days>(now).time_since_epoch().count()) + 25569.0;
  // Client mode starts with the last 90 days up to today, taken from the application's clock; the
  // dates must be set before the search below reads them.
  SetPicker(FromDate, today - 90);
  SetPicker(ToDate, today);
  SbClientSearch.Click();
}

void TTransFindF::SbClientSearchClick(ui::Component*) {
  // No client number typed yet: nothing to look for.
  if (EditCliNUM.Text().find_first_not_of(' ') == std::string::npos) return;
  DataSource1->SetDataSet(KDBQuery2);
  KDBQuery2->Close();
  // A 64-bit parameter, because a client number may be a ten-digit telephone that does not fit in
  // 32 bits.
  KDBQuery2->ParamByName("Patnum").SetAsLargeInt(WholeNumber(EditCliNUM.Text()));
  // Fixed at 0, so rows of this client with another `pat2` are not listed.
  KDBQuery2->ParamByName("Pat2num").SetAsInteger(0);
  KDBQuery2->ParamByName("FromDate").SetAsDateTime(EngineDate(FromDate));
  KDBQuery2->ParamByName("ToDate").SetAsDateTime(EngineDate(ToDate));
  // Debts and their payments: a credit, or a type beginning with "B".
  KDBQuery2->SetFilterOptions(0);
  KDBQuery2->SetFilter("credit >0.01 or type = 'B*'");
  // The filter text is set on each search but takes effect only while the box is ticked; ticking
  // or clearing it runs the search again.
  KDBQuery2->SetFiltered(CheckBox1.Checked());
  KDBQuery2->Open();
}

void TTransFindF::SpeedButton2Click(ui::Component*) {
  // Prints the rows of whichever query is attached, and does nothing if no search has opened it
  // yet.
  kdb::TDataSet* ds = DataSource1->DataSet();
  if (!ds || !ds->Active()) return;
  rpt::Report rep(TransListTemplate());
  std::string name;
  app::Guarded([&] {
    // The name comes from the current row of the main window's client table, not from the listed
    // rows; it stays blank if that table is closed or empty.
    kdb::TKDBTable& pat = *pos_.wwTblPatL;
    if (pat.Active() && !pat.IsEmpty())
      name = pat.FieldByName("FirstName").AsString() + " " + pat.FieldByName("LastNames").AsString();
  });
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  rep.Component("ppLabelName").Caption = name;
  rep.Component("ppLabelNum").Caption = EditCliNUM.Text();
  rep.Component("ppLabelFrom").Caption = DayText(EngineDate(FromDate));
  rep.Component("ppLabelTo").Caption = DayText(EngineDate(ToDate));
  // A relative path, so the logo is looked for in the working directory. Without the file the
  // image keeps the template's hidden state.
  if (std::filesystem::exists("logo.jpg")) {
    rep.Component("ppImage1").File = "logo.jpg";
    rep.Component("ppImage1").Visible = true;
  }
  rep.SetDataSet(ds);
  rep.DeviceType = rpt::Device::Screen;
  rep.Print();
}

// Must run before the dialogs are asked for by name, and the names must match those passed to
// `ShowForm`. The context's `pos` is dereferenced unchecked, so each caller has to supply it.
void RegisterInvoiceDialogs() {
  app::Forms().Register("TChangeInvF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TChangeInvF>(*c.pos);
  });
  app::Forms().Register("TTransFindF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TTransFindF>(*c.pos);
  });
}

}  // namespace garments
