/*
 * Shows the open tickets whose clients have a stored card, charges them in one run, and gives
 * access to the stored cards themselves. The query qcc_ is shared by the grid, the charge run and
 * the printed list, so the filter set by the check boxes decides what all three cover. The run
 * sends one request at a time and posts each approval before going on to the next client.
 * TCardInfoF edits the card rows through bound controls, except for the token, which is shown
 * masked and written back only when the row is posted. After that view closes, the list is queried
 * again so that the run uses the new tokens.
 */
#include "payments/card_not_present_form.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/operator_words.h"
#include "payments/card_dialog.h"
#include "payments/card_gateway.h"
#include "payments/card_not_present.h"
#include "payments/cobro_bal_shared.h"
#include "payments/posting.h"
#include "platform/devices/device_log.h"
#include "platform/report/report.h"
#include "platform/ui/dialogs.h"

namespace payments {

namespace {

using app::Guarded;
using kdb::Currency;

// Parsed by SpeedButton8Click. The "field" entries must match column names of the form's query,
// the named text items in the title band are filled in by name there, and the "Card" calc item
// gets its value from the handler registered under that event name.
const char* const kListLayout = R"({"format": 1, "title": "Clients with * on token number won't be billed",
  "page": {"width": 215.9, "height": 279.4, "margins": [6.35, 6.35, 6.35, 6.35]},
  "bands": [
   {"kind": "title", "name": "Head", "height": 36, "items": [
    {"kind": "text", "name": "TitleText", "x": 0, "y": 0, "w": 203, "h": 7, "align": "center",
     "text": "Clients with * on token number won't be billed", "font": {"size": 13, "bold": true}},
    {"kind": "text", "name": "StoreName", "x": 0, "y": 8, "w": 120, "h": 6, "font": {"bold": true}},
    {"kind": "text", "name": "Add1", "x": 0, "y": 14, "w": 120, "h": 5},
    {"kind": "text", "name": "Add2", "x": 0, "y": 19, "w": 120, "h": 5},
    {"kind": "text", "name": "Add3", "x": 0, "y": 24, "w": 120, "h": 5},
    {"kind": "text", "name": "PrintDate", "x": 150, "y": 8, "w": 53, "h": 5, "align": "right"}]},
   {"kind": "header", "name": "Heads", "height": 6, "items": [
    {"kind": "text", "x": 0, "y": 0, "w": 18, "h": 5, "text": "Inv Num", "font": {"bold": true}},
    {"kind": "text", "x": 20, "y": 0, "w": 30, "h": 5, "text": "Client #", "font": {"bold": true}},
    {"kind": "text", "x": 100, "y": 0, "w": 12, "h": 5, "text": "Route", "font": {"bold": true}},
    {"kind": "text", "x": 114, "y": 0, "w": 20, "h": 5, "text": "Conveyor", "font": {"bold": true}},
    {"kind": "text", "x": 136, "y": 0, "w": 20, "h": 5, "text": "Balance", "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 158, "y": 0, "w": 18, "h": 5, "text": "Year/ month", "font": {"bold": true}},
    {"kind": "text", "x": 178, "y": 0, "w": 25, "h": 5, "text": "Token", "font": {"bold": true}}]},
   {"kind": "detail", "name": "Detail", "height": 5, "items": [
    {"kind": "field", "field": "Num", "x": 0, "y": 0, "w": 18, "h": 5},
    {"kind": "field", "field": "Pat", "x": 20, "y": 0, "w": 20, "h": 5},
    {"kind": "field", "field": "Pat2", "x": 41, "y": 0, "w": 6, "h": 5},
    {"kind": "field", "field": "Client", "x": 48, "y": 0, "w": 50, "h": 5},
    {"kind": "field", "field": "Route", "x": 100, "y": 0, "w": 12, "h": 5},
    {"kind": "field", "field": "Conv", "x": 114, "y": 0, "w": 20, "h": 5},
    {"kind": "field", "field": "Balance", "format": "#,##0.00", "x": 136, "y": 0, "w": 20, "h": 5, "align": "right"},
    {"kind": "field", "field": "Expyear", "x": 158, "y": 0, "w": 9, "h": 5},
    {"kind": "field", "field": "Expmonth", "x": 168, "y": 0, "w": 8, "h": 5},
    {"kind": "calc", "event": "Card", "x": 178, "y": 0, "w": 25, "h": 5}]}]})";

}  // namespace

TCCnotPF::TCCnotPF(app::TPosF& pos) : ui::Form("TCCnotPF", "CCnotPF"), pos_(pos) {
  Caption = "Cobro con tarjetas en archivo";
  SetBounds(20, 20, 980, 640);
  Label1.SetBounds(10, 12, 40, 20);
  wwDBEdit1.SetBounds(50, 8, 70, 26);
  CheckBox1.SetBounds(130, 10, 110, 22);
  CheckBox2.SetBounds(245, 10, 130, 22);
  SpeedButton7.SetBounds(390, 4, 150, 36);
  SpeedButton6.SetBounds(545, 4, 80, 36);
  SpeedButton8.SetBounds(630, 4, 80, 36);
  Label2.SetBounds(10, 44, 600, 20);
  Label3.SetBounds(720, 10, 240, 28);
  Label3.Font.Size = 16;
  // Label4 and Label5 are never shown: they hold the approved and declined texts that the charge
  // run copies into Label3.
  Label4.Visible = false;
  Label5.Visible = false;
  // These hidden boxes hold the current charge's working values. EditAmnt is more than a display:
  // its text is the amount sent to the gateway, so it must be set before the request is built.
  for (ui::Edit* e : {&Edit1, &EditAmnt, &EdtResponse}) e->Visible = false;
  wwDBGrid1.SetBounds(10, 70, 960, 520);
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGrid1.ReadOnly = true;
  // The card shows as its last four digits: the token itself is never shown.
  for (auto [field, title, width] : std::initializer_list<std::tuple<const char*, const char*, int>>{
           {"Sel", "Sel", 30}, {"Num", "Num", 70}, {"Pat", "Pat", 80}, {"Pat2", "Pat2", 35}, {"Client", "Client", 210},
           {"Route", "Route", 40}, {"Conv", "Conv", 90}, {"Balance", "Balance", 80}, {"Cardnum2", "Cardnum", 90},
           {"Expyear", "Expyear", 50}, {"Expmonth", "Expmonth", 55}})
    wwDBGrid1.AddColumn(field, title, width);
  BitBtn1.SetBounds(860, 600, 110, 32);
  BitBtn1.ModalResult = ui::mrOk;
  BitBtn1.Cancel = true;

  // Runs in the same session and database as the client table. The join keeps only tickets whose
  // client has a card row with a non-empty token, and the where clause only those with something
  // still owed. FormShow must supply the "today" parameter before the query is opened.
  qcc_ = std::make_unique<kdb::TKDBQuery>(nullptr);
  qcc_->SetSessionName(pos_.wwTBLPat->SessionName());
  qcc_->SetDatabaseName(pos_.wwTBLPat->DatabaseName());
  // The list's due date is the program's today (its clock), not the
  // engine's.
  qcc_->SetSQL({"select i.selected Sel, i.Num, i.Pat, i.Pat2,i.patname Client, i.Route,i.Conv, ",
                "i.total+i.tax1+i.tax2-i.deposit Balance, i.tax1 , i.tax2,i.ddate,",
                "c.Cardnum,c.Cardnum2, c.Expyear,c.Expmonth", "from inv i", "inner join patcc c",
                "on i.pat = c.num and i.pat2 = c.num2", "where (deposit < total+tax1+tax2) and (c.cardnum >'')",
                "and (i.ddate <= :today)", "order by i.pat"});
  source_.SetDataSet(qcc_.get());
  wwDBGrid1.SetDataSource(&source_);

  OnShow = [this](ui::Component* s) { FormShow(s); };
  CheckBox1.OnClick = [this](ui::Component* s) { CheckBoxClick(s); };
  CheckBox2.OnClick = [this](ui::Component* s) { CheckBoxClick(s); };
  // Changing the route unticks the box, so a half-typed route is not used as a filter; the new
  // text counts once the box is ticked again.
  wwDBEdit1.OnChange = [this](ui::Component*) { CheckBox1.Checked = false; };
  SpeedButton7.OnClick = [this](ui::Component* s) { SpeedButton7Click(s); };
  SpeedButton6.OnClick = [this](ui::Component* s) { SpeedButton6Click(s); };
  SpeedButton8.OnClick = [this](ui::Component* s) { SpeedButton8Click(s); };
}

// The links are cut by hand before the members are destroyed, so neither the grid nor the source
// is left pointing at a query that has gone, whatever order they are declared in.
TCCnotPF::~TCCnotPF() {
  wwDBGrid1.SetDataSource(nullptr);
  source_.SetDataSet(nullptr);
}

// Opens the client table if needed before asking it for its database, so callers need not care
// whether it was already open.
kdb::TKDBDatabase& TCCnotPF::Database() {
  app::OpenIfClosed(*pos_.wwTBLPat);
  return *pos_.wwTBLPat->Database();
}

void TCCnotPF::FormShow(ui::Component*) {
  Label3.Caption = "";
  // The result is not used; the call is made so that the client table is open before the query
  // runs.
  Database();
  // Closed first so that showing the form again runs the query afresh with the current day.
  qcc_->Close();
  qcc_->ParamByName("today").SetAsDate(app::TodayNumber());
  qcc_->Open();
  CheckBoxClick(this);
}

// Applies both boxes at once, and an empty filter text switches filtering off. It ends on the
// first row, so a caller that wants to keep its place must restore it afterwards. The query must
// be open.
void TCCnotPF::CheckBoxClick(ui::Component*) {
  const std::string filter = CardListFilter(CheckBox1.Checked(), wwDBEdit1.Text(), CheckBox2.Checked());
  qcc_->SetFilter(filter);
  qcc_->SetFiltered(!filter.empty());
  qcc_->First();
}

// Charges the listed tickets one by one, after checking the operator's rank and asking for
// confirmation. A declined card only moves the run on to the next client, while a connection
// failure, an HTTP error or a failed posting ends it, leaving the later tickets unsent. Charges
// already approved and posted stay as they are, since each is posted on its own.
void TCCnotPF::SpeedButton7Click(ui::Component*) {
  if (pos_.OperatorHolder().empty() || pos_.OperRank < kStoredCardRank) {
    ui::ShowMessage("Solo un operador de nivel " + std::to_string(kStoredCardRank) +
                    " o mas puede cobrar a las tarjetas en archivo");
    return;
  }
  if (ui::MessageDlg("Cobrar a las tarjetas en archivo las facturas de la lista?", ui::MsgType::Confirmation,
                     ui::mbYesNo) != ui::mrYes)
    return;
  kdb::TKDBDatabase& db = Database();
  // Both stay empty when the merchant table has no row; they are then passed on as they are to
  // GatewaySettingsFromIni.
  std::string login, key;
  Guarded([&] {
    auto m = OpenTable(db, "CCMrchnt");
    m->First();
    if (!m->Eof()) {
      login = m->FieldByName("LoginId").AsString();
      key = m->FieldByName("Athorization Code").AsString();
    }
  });
  const GatewaySettings settings = GatewaySettingsFromIni(pos_.VariablesF ? pos_.VariablesF->KalvoIni : std::string(),
                                                          GatewayKind::PayJunction, login, key);
  if (settings.BaseUrl.empty()) {
    ui::ShowMessage(CardReasonOnScreen("The card gateway is not configured."));
    return;
  }
  // Trailing slashes are dropped so that a base address ending in "/" or "//" still yields a
  // single slash before "quick_link".
  std::string url = settings.BaseUrl;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/quick_link";

  // Counts charges that were both approved and posted; it is raised only after the posting
  // succeeds.
  Charged = 0;
  std::int64_t lastPat = 0;
  int lastPat2 = 0;
  for (qcc_->First(); !qcc_->Eof(); qcc_->Next()) {
    const std::int64_t pat = qcc_->FieldByName("Pat").AsLargeInt();
    const int pat2 = qcc_->FieldByName("Pat2").AsInteger();
    // One ticket per client in a run: the first of that client in the list.
    if (pat < lastPat || (pat == lastPat && pat2 <= lastPat2)) continue;
    // Recorded before the tests below, so a client whose first ticket is passed over, for a marked
    // token or nothing owed, is not tried again on a later ticket in the same run.
    lastPat = pat;
    lastPat2 = pat2;
    const app::ClientKey client{pat, pat2};
    // A client no longer on file is passed over (looked up on a cursor of
    // its own: the window's client row may be held in edit).
    bool known = false;
    Guarded([&] { known = app::LocateClient(*OpenTable(db, "pat"), client); });
    if (!known) continue;
    const std::string token = qcc_->FieldByName("Cardnum").AsString();
    // An asterisk anywhere in the token counts as the mark, the same test CardShown uses to
    // display it.
    if (token.find('*') != std::string::npos) continue;
    const int invNum = qcc_->FieldByName("Num").AsInteger();
    // The balance as it stands now: the list may be older than a payment.
    Currency balance;
    // The list is not queried again after a run, so a ticket charged and posted earlier may still
    // appear in it. Its row has left inv by then, so the lookup returns false and it is not
    // charged again. Zero and negative balances are not sent either.
    if (!OpenTicketBalance(db, invNum, balance) || balance <= Currency()) continue;
    const std::string shown = CardShown(token, qcc_->FieldByName("Cardnum2").AsString());
    Edit1.Text = shown;
    EditAmnt.Text = QuickLinkAmount(balance);

    devices::HttpResponse reply;
    try {
      reply = devices::HttpsClient(settings.Https)
                  .Post(url, QuickLinkBody(token, login, key, EditAmnt.Text()), "application/x-www-form-urlencoded");
    } catch (const std::exception& e) {
      // The log line is built from the exception's text; the request body, which holds the token
      // and the password, is not added to it.
      devices::LogDeviceError(std::string("card gateway: ") + e.what());
      ui::ShowMessage(CardReasonOnScreen(std::string("Error: ") + e.what()));
      return;
    }
    if (!reply.Ok()) {
      ui::ShowMessage(
          CardReasonOnScreen("The card gateway answered with an error (HTTP " + std::to_string(reply.Status) + ")."));
      return;
    }
    EdtResponse.Text = reply.Body;
    const QuickLinkReply r = ReadQuickLinkReply(reply.Body);
    CcOption = r.CcOption;
    aprobado = r.aprobado;
    // A reply without a response code also ends up here, because Approved requires Readable. The
    // raw reply stays in EdtResponse after a decline and is cleared after an approval.
    if (!r.Approved) {
      Label3.Caption = Label5.Caption();
      Label3.Font.Color = ui::clRed;
      BitBtn1.Visible = true;
      continue;
    }
    Label3.Caption = Label4.Caption();
    Label3.Font.Color = ui::clYellow;
    AuthCode = r.AuthCode;
    RefNum = r.RefNum;
    EdtResponse.Text = "";

    CardNotPresentCharge in;
    in.InvNum = invNum;
    in.Client = client;
    in.Charged = balance;
    in.CardType = CcOption;
    in.Oper = pos_.OperatorHolder();
    in.Wsid = WorkstationOf(pos_);
    in.Shift = ShiftOf(pos_, db);
    // Visits are counted only when VariablesF exists and its LabelMinDisc reads "0"; without
    // VariablesF the client's ActivityCount stays as it is.
    in.CountActivity = pos_.VariablesF && pos_.VariablesF->LabelMinDisc == "0";
    in.Today = app::TodayNumber();
    in.TimeOfDay = app::NowTimeOfDay();
    try {
      // Called only once the gateway has approved. A failure here must stop the run, so that no
      // further card is charged while postings are failing.
      PostCardNotPresentCharge(db, in);
    } catch (const std::exception& e) {
      // The money was taken: the operator must record it by hand.
      ui::ShowMessage("Cargo aprobado a la factura " + std::to_string(invNum) + " por " + EditAmnt.Text() +
                      " (AUTH " + AuthCode + ") no se pudo guardar: " + e.what());
      return;
    }
    ++Charged;
    // The receipt gets the masked text built earlier, not the token.
    PrintCardReceipts(pos_, CardReceipt{SystemField(pos_, "Name"), SystemField(pos_, "Add1"),
                                        SystemField(pos_, "Add2"), std::to_string(pat), balance, shown, AuthCode,
                                        RefNum, std::to_string(invNum)});
  }
}

// Opens the card view on the current row's client. With an empty list the key stays zero, which
// the view takes as no client to look for. The view lives in an inner block, so it is destroyed,
// and its table unhooked, before the list is read again.
void TCCnotPF::SpeedButton6Click(ui::Component*) {
  if (pos_.OperRank < kStoredCardRank) {
    ui::ShowMessage("Solo un operador de nivel " + std::to_string(kStoredCardRank) + " o mas puede ver las tarjetas");
    return;
  }
  app::ClientKey client{};
  if (!qcc_->IsEmpty()) client = {qcc_->FieldByName("Pat").AsLargeInt(), qcc_->FieldByName("Pat2").AsInteger()};
  {
    auto view = ui::CreateForm<TCardInfoF>(pos_, client);
    view->ShowModal();
  }
  // The list is read again: a token changed or marked "*" in the view is
  // what the next charge sends or passes over.
  const kdb::TBookmark keep = qcc_->GetBookmark();
  qcc_->Close();
  qcc_->Open();
  CheckBoxClick(this);
  // Must come after CheckBoxClick, which moves to the first row. The bookmark is tested because
  // the row may have dropped out of the list, for instance if its token was emptied in the view.
  if (qcc_->BookmarkValid(keep)) qcc_->GotoBookmark(keep);
}

// ---- the stored cards' record view ----

TCardInfoF::TCardInfoF(app::TPosF& pos, const app::ClientKey& client) : ui::Form("TCardInfoF", "CardInfoF") {
  Caption = "Credit Card Info";
  SetBounds(200, 80, 460, 560);
  Nav.SetBounds(10, 10, 440, 30);
  Nav.VisibleButtons = ui::kDefaultNavButtons | ui::NavButton(ui::nbPriorPage) | ui::NavButton(ui::nbNextPage) |
                       ui::NavButton(ui::nbSaveBookmark) | ui::NavButton(ui::nbRestoreBookmark);
  LabSearch.SetBounds(10, 52, 110, 20);
  EdSearch.SetBounds(130, 48, 120, 26);
  // One entry per row of the form. The two entries with a null field are the token and the last
  // four digits: they are not bound to the table, because a bound box would show the stored token
  // whole. ShowToken fills them instead, and the dynamic_cast in the loop binds only the DBEdit
  // controls.
  struct Bound {
    ui::Label* label;
    ui::Control* edit;
    const char* field;
    int width;
  } bound[] = {{&LabNum, &EdNum, "Num", 120},           {&LabNum2, &EdNum2, "Num2", 50},
               {&LabFirstName, &EdFirstName, "FirstName", 200}, {&LabLastName, &EdLastName, "LastName", 200},
               {&LabEmail, &EdEmail, "Email", 300},      {&LabDescription, &EdDescription, "Description", 300},
               {&LabToken, &EdToken, nullptr, 160},      {&LabToken2, &EdCardNum2, nullptr, 60},
               {&LabExpMonth, &EdExpMonth, "ExpMonth", 50}, {&LabExpYear, &EdExpYear, "ExpYear", 70},
               {&LabChrg1, &EdChrg1, "Chrg1", 100},      {&LabChrg2, &EdChrg2, "Chrg2", 100},
               {&LabCurrency, &EdCurrency, "Currency", 70}};
  // Thirteen rows of 32 starting at 88 put the last one at 472, ending at 498, just above the
  // button at 510. Another row needs a taller form.
  int top = 88;
  for (const Bound& b : bound) {
    b.label->SetBounds(10, top + 4, 110, 20);
    b.edit->SetBounds(130, top, b.width, 26);
    if (auto* e = dynamic_cast<ui::DBEdit*>(b.edit)) {
      e->SetDataSource(&source_);
      e->SetDataField(b.field);
    }
    // Enter moves on to the next field.
    b.edit->OnKeyPress = [this](ui::Component*, char32_t& k) {
      if (k != '\r') return;
      k = 0;
      SelectNext();
    };
    top += 32;
  }
  EdCardNum2.ReadOnly = true;
  EdCardNum2.TabStop = false;
  EdCardNum2.Color = ui::clBtnFace;  // shown, not typed
  BitBtn1.SetBounds(350, 510, 100, 32);
  BitBtn1.ModalResult = ui::mrOk;
  BitBtn1.Cancel = true;

  app::OpenIfClosed(*pos.wwTBLPat);
  cards_ = OpenTable(*pos.wwTBLPat->Database(), "PatCC");
  source_.SetDataSet(cards_.get());
  Nav.SetDataSource(&source_);
  // Moving, cancelling and posting all redraw the masked token and clear tokenTyped_, so text
  // typed for one row cannot carry over to another.
  cards_->AfterScroll = [this](kdb::TDataSet&) { ShowToken(); };
  cards_->AfterCancel = [this](kdb::TDataSet&) { ShowToken(); };
  cards_->AfterPost = [this](kdb::TDataSet&) { ShowToken(); };
  cards_->AfterInsert = [this](kdb::TDataSet&) {
    before_ = RowValues();
    ShowToken();
  };
  // Unlike the other handlers, this one must not call ShowToken. Typing in the token box is itself
  // what starts the edit, and redrawing there would wipe the typed text and clear tokenTyped_.
  cards_->AfterEdit = [this](kdb::TDataSet&) { before_ = RowValues(); };
  // A caller may fill a new row before showing it (the client's numbers):
  // that is where the operator's change begins.
  OnShow = [this](ui::Component*) {
    if (cards_->State() == kdb::dsInsert || cards_->State() == kdb::dsEdit) before_ = RowValues();
  };
  cards_->BeforePost = [this](kdb::TDataSet& ds) {
    // An untouched box leaves the stored token alone. A typed text is turned into a token only
    // here, just before the row is written, and a refused one leaves CardNum as it was while the
    // other fields are still saved.
    if (!tokenTyped_) return;
    const TypedToken t =
        TokenFromTyped(EdToken.Text(), ds.FieldByName("CardNum").AsString(), ds.FieldByName("CardNum2").AsString());
    if (!t.Refused) ds.FieldByName("CardNum").SetAsString(t.Token);
  };
  EdToken.OnChange = [this](ui::Component*) {
    // ShowToken sets this box's text itself; without the guard, merely moving to another row would
    // count as typing and put that row in edit.
    if (showing_) return;
    tokenTyped_ = true;
    if (cards_->State() == kdb::dsBrowse && !cards_->IsEmpty()) cards_->Edit();
  };
  // A card number is refused as soon as the box is left: only tokens are
  // kept.
  EdToken.OnExit = [this](ui::Component*) {
    if (!tokenTyped_) return;
    if (!TokenFromTyped(EdToken.Text(), cards_->FieldByName("CardNum").AsString(),
                        cards_->FieldByName("CardNum2").AsString())
             .Refused)
      return;
    // Puts the stored card's masked text back and clears tokenTyped_, so the refused number does
    // not reach BeforePost.
    ShowToken();
    ui::ShowMessage(app::InScreenLanguage("Nunca se guarda un numero de tarjeta: entre el token del procesador.",
                                          "A card number is never kept: type the gateway's token."));
  };
  EdSearch.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k != '\r') return;
    k = 0;
    char* end = nullptr;
    const long num = std::strtol(EdSearch.Text().c_str(), &end, 10);
    if (end != EdSearch.Text().c_str() && *end == '\0')
      cards_->Locate("Num", kdb::TKDBVariant::Int64(num), 0);
  };
  Nav.BeforeAction = [this](ui::Component*, ui::NavigateBtn b) {
    // Only the cancel button is questioned. A refusal has to be thrown, since returning normally
    // would let the cancel go ahead.
    if (b != ui::nbCancel) return;
    if (ui::MessageDlg("Cancel changes?", ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
      throw std::runtime_error("The changes are kept.");
  };
  OnClose = [this](ui::Component*, ui::CloseAction&) {
    if (cards_->State() != kdb::dsEdit && cards_->State() != kdb::dsInsert) return;
    // Brings text still pending in the bound controls into the row, so it must run before the row
    // is compared with before_.
    cards_->UpdateRecord();
    // The typed token needs its own test because it is not in the row until BeforePost. Without
    // it, a change to the token alone would compare as equal and be cancelled without asking.
    if (!tokenTyped_ && RowValues() == before_) {
      cards_->Cancel();
      return;
    }
    if (ui::MessageDlg("Save changes?", ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes)
      cards_->Post();
    else
      cards_->Cancel();
  };
  if (client.Num != 0)
    cards_->Locate(app::kClientKeyFields, {kdb::TKDBVariant::Int64(client.Num), kdb::TKDBVariant::Integer(client.Num2)},
                   0);
  // Needed because the table was opened before AfterScroll was set: when no client is given,
  // nothing else has filled the token boxes yet.
  ShowToken();
}

// The table's handlers capture this form, so they are cleared along with the data links; otherwise
// closing the table during destruction could call ShowToken on controls that no longer exist.
TCardInfoF::~TCardInfoF() {
  Nav.SetDataSource(nullptr);
  for (ui::DBEdit* e : {&EdNum, &EdNum2, &EdFirstName, &EdLastName, &EdEmail, &EdDescription, &EdExpMonth, &EdExpYear, &EdChrg1, &EdChrg2, &EdCurrency})
    e->SetDataSource(nullptr);
  source_.SetDataSet(nullptr);
  if (cards_) {
    cards_->AfterScroll = nullptr;
    cards_->AfterCancel = nullptr;
    cards_->AfterPost = nullptr;
    cards_->AfterInsert = nullptr;
    cards_->AfterEdit = nullptr;
    cards_->BeforePost = nullptr;
  }
}

// Redraws the two unbound boxes from the current row. showing_ is raised around the assignments so
// that EdToken.OnChange ignores them, and tokenTyped_ is reset because the box again matches what
// is stored.
void TCardInfoF::ShowToken() {
  showing_ = true;
  tokenTyped_ = false;
  // A new row shows an empty token box even if the caller has already filled in other fields.
  const bool none = cards_->State() == kdb::dsInsert || cards_->IsEmpty();
  EdToken.Text = none ? std::string()
                      : CardShown(cards_->FieldByName("CardNum").AsString(), cards_->FieldByName("CardNum2").AsString());
  const std::string last4 = none ? std::string() : cards_->FieldByName("CardNum2").AsString();
  // The box shows the stored value only if it is exactly four digits; anything else, such as
  // "12a4", leaves it empty.
  const bool digits = last4.size() == 4 && std::all_of(last4.begin(), last4.end(), [](char c) { return c >= '0' && c <= '9'; });
  EdCardNum2.Text = digits ? last4 : std::string();
  showing_ = false;
}

// A snapshot of the row as text, in field order, compared on closing to see whether anything
// changed. Null and empty read the same, so a control that turns a null into an empty text does
// not count as a change.
std::vector<std::string> TCardInfoF::RowValues() {
  std::vector<std::string> v;
  for (kdb::TField* f : cards_->Fields()) v.push_back(f->IsNull() ? std::string() : f->AsString());
  return v;
}

// Prints the list as currently filtered, to the screen or, when ListFile is set, to that file.
void TCCnotPF::SpeedButton8Click(ui::Component*) {
  rpt::Report rep(rpt::ParseTemplate(kListLayout, "ppReport1"));
  for (const char* f : {"Add1", "Add2", "Add3"}) rep.Component(f).Caption = SystemField(pos_, f);
  rep.Component("StoreName").Caption = SystemField(pos_, "Name");
  rep.Component("PrintDate").Caption = DateTextOf(app::TodayNumber());
  // Reads the query's current row, which works because the report steps through that same query.
  // The masked text is computed here so that the whole token never reaches the page.
  rep.On("Card", [this](rpt::EventContext& e) {
    e.Value = CardShown(qcc_->FieldByName("Cardnum").AsString(), qcc_->FieldByName("Cardnum2").AsString());
  });
  // The grid is detached so that it does not follow the cursor while the report walks the rows. It
  // is attached again on both paths, since after a failed print it would otherwise stay blank.
  wwDBGrid1.SetDataSource(nullptr);
  rep.SetDataSet(qcc_.get());
  if (!ListFile.empty()) {
    rep.DeviceType = rpt::Device::File;
    rep.FileName = ListFile;
  } else {
    rep.DeviceType = rpt::Device::Screen;
  }
  try {
    rep.Print();
  } catch (...) {
    wwDBGrid1.SetDataSource(&source_);
    throw;
  }
  wwDBGrid1.SetDataSource(&source_);
}

// Makes the form available by name through the registry, so it must run before the form is first
// requested. The context's pos is dereferenced and must not be null.
void RegisterCardNotPresentForm() {
  app::Forms().Register("TCCnotPF", [](const app::FormContext& c) { return std::make_unique<TCCnotPF>(*c.pos); });
}

}  // namespace payments
