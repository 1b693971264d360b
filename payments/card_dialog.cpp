/*
 * Runs the card payment dialog: it takes a swiped, typed or stored card, sends it to a gateway and
 * hands the answer back to the payment form. RunCardDialog shows the form by its registered name,
 * while ChargeStoredCard drives the same handlers itself with batch set to "a". Load must run
 * before FormShow, which clears what an earlier charge left and keeps what the caller asked for.
 * SpeedButton1Click charges a swipe itself and passes typed and stored cards to SBCnpPClick; both
 * take their checks from NewRequest and report refusals through Denied. FormClose copies the
 * results out through Out and then wipes the card fields.
 */
#include "payments/card_dialog.h"

#include <cctype>

#include <cstdio>
#include <memory>
#include <cstdlib>

#include "app/operator_words.h"
#include "app/typed_money.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "payments/card_store.h"
#include "payments/cc_text.h"
#include "payments/cobro_bal_shared.h"
#include "payments/cobro1_form.h"
#include "payments/posting.h"
#include "platform/cfg/ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/more_events.h"

namespace payments {

namespace {

// An amount the gateways take: digits, at most one point and two decimals,
// above zero.
bool ValidAmount(const std::string& a) {
  return !a.empty() && a.find(' ') == std::string::npos && app::ReadTypedMoney(a, app::kPositiveMoney).Ok;
}

// An empty text passes, so callers check the length first, as SBCnpPClick does for the expiry and
// the verification value.
bool AllDigits(const std::string& s) {
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// 7.5 -> "7.50"; a text that does not read as a number stays as it is.
std::string CardTwoDecimals(const std::string& text) {
  const std::string t = cc::Trim(text);
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // strtod stops at the first character it cannot use, so anything left over means the text is no
  // plain number. The empty text needs its own test: it leaves nothing over and would otherwise
  // come out as "0.00".
  if (t.empty() || *end != '\0') return text;
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

}  // namespace

// The request values come from the dialog; the namespace and the certificate file come from the
// ini file's IvuLoto section.
LotteryInput LotteryInputOf(const CardDialogIn& v, const std::string& iniPath) {
  LotteryInput in;
  in.Endpoint = v.HttpSitev;
  in.MerchantId = v.MerchIDV;
  in.Password = v.IvuPasswV;
  in.TerminalId = v.PosIDv;
  in.Tender = v.PayWV;
  in.SubTotal = v.wwDBESubTot;
  in.Tax1 = v.wwDBETax1;
  in.Tax2 = v.wwDBETax2;
  in.Refund = v.CBRefund;
  app::Guarded([&] {
    // Without an ini path the namespace and the certificate file keep the defaults of
    // LotteryInput.
    if (iniPath.empty()) return;
    cfg::IniFile ini(iniPath);
    in.Namespace = ini.ReadString("IvuLoto", "Namespace", "");
    in.Https.CaFile = ini.ReadString("IvuLoto", "CaFile", "");
  });
  return in;
}

namespace {

// The last four digits behind asterisks: all a screen shows of a number.
std::string ScreenNumber(const std::string& digits) {
  // Four characters or fewer are hidden whole, since the last four would be the entire text. This
  // also keeps size() - 4 below from wrapping round, as size() is unsigned.
  if (digits.size() <= 4) return std::string(digits.size(), '*');
  return std::string(digits.size() - 4, '*') + digits.substr(digits.size() - 4);
}

// The hint of a refusal: the request as it was sent up to the end of its
// card part (its first "?") and the 60 characters from its amount, built
// from a copy that holds the card number masked (first six, last four), no
// track, no verification value, no stored-card reference and no key.
std::string DenialHint(GatewayKind kind, GatewaySettings s, ChargeRequest q) {
  // The number is looked for in the order typed, second track, first track. In a second track it
  // ends at "="; without one the whole track is taken.
  std::string number = q.CardNumber;
  if (number.empty()) {
    const std::string& t2 = q.Track2;
    number = t2.substr(0, t2.find('='));
    if (number.empty() && !q.Track1.empty()) {
      const std::size_t end = q.Track1.find('^');
      // Skips the leading format letter: in "B1234^LAST" the "^" is at 5, so substr(1, 4) gives
      // "1234". Without a "^" all after the letter is taken.
      number = q.Track1.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
  }
  const std::string masked = MaskCardNumber(number);
  // A typed number or a stored reference both count as typed here, and for them neither track is
  // put in the copy.
  const bool typed = !q.CardNumber.empty() || !q.Token.empty();
  // s and q are the function's own copies, so overwriting them leaves the caller's request whole.
  // The first track keeps only its "B" and "^" around the masked number, which drops the holder's
  // name and all that follows.
  q.Track1 = typed || q.Track1.empty() ? std::string() : "B" + masked + "^";
  q.Track2 = typed ? std::string() : masked;
  q.CardNumber = q.CardNumber.empty() ? std::string() : masked;
  q.Cvv.clear();
  if (!q.Token.empty()) q.Token = "****";
  s.Key = "****";
  std::string body;
  // A typed or stored card is shown in the PayJunction form whatever the kind says, because
  // SBCnpPClick sends such cards there.
  if (typed || kind == GatewayKind::PayJunction)
    body = typed ? PayJunctionCardNotPresentBody(s, q) : PayJunctionSwipeBody(s, q);
  else if (kind == GatewayKind::Sage)
    body = SageBody(s, q);
  else if (kind == GatewayKind::Mercury)
    body = MercuryBody(s, q);
  else
    body = AuthorizeNetBody(s, q);
  // Read as typed, not as encoded for the wire.
  std::string plain;
  // Decoding has to come before the searches below: a "?" written as "%3F" would not be found in
  // the encoded text.
  for (std::size_t i = 0; i < body.size(); ++i) {
    // The bound makes sure that both digits exist before they are read; a "%" without two hex
    // digits after it is copied as it stands.
    if (body[i] == '%' && i + 2 < body.size() && std::isxdigit(static_cast<unsigned char>(body[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(body[i + 2]))) {
      // "%3F" is read as hex 3F, which is 63, the character "?". Adding 2 to i, with the loop's
      // own step, passes all three characters.
      plain += char(std::stoi(body.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      plain += body[i] == '+' ? ' ' : body[i];
    }
  }
  body = plain;
  const std::size_t mark = body.find('?');
  std::string hint = mark == std::string::npos ? std::string() : body.substr(0, mark + 1);
  const std::size_t amount = body.find("amount");
  // Without a "?" the hint is just this part, and without the word "amount" just the card part.
  // substr stops at the end of a shorter body by itself.
  if (amount != std::string::npos) hint += body.substr(amount, 60);
  return hint;
}

}  // namespace

// Places the controls and ties their events to the methods below. Values that depend on the
// payment are left to Load and FormShow, since the form is built before it has any.
TCC_CpF::TCC_CpF(app::TPosF& pos) : ui::Form("TCC_CpF", "CC_CpF"), pos_(pos) {
  Caption = "Tarjeta de Credito";
  SetBounds(250, 120, 420, 350);
  KeyPreview = true;
  Label1.SetBounds(10, 8, 200, 16);
  // The real track fields lie under their masked copies, yellow on yellow.
  Edit1.SetBounds(12, 30, 20, 8);
  Edit2.SetBounds(12, 58, 20, 8);
  for (ui::Edit* e : {&Edit1, &Edit2}) {
    e->Color = ui::clYellow;
    e->Font.Color = ui::clYellow;
  }
  wwDBEdit1.SetBounds(10, 26, 260, 22);
  wwDBEdit2.SetBounds(10, 54, 260, 22);
  // These boxes only show the swipe as "#" signs. They take no typing and no tab stop; the text
  // that gets charged is read from Edit1 and Edit2.
  for (ui::Edit* e : {&wwDBEdit1, &wwDBEdit2}) {
    e->PasswordChar = "#";
    e->ReadOnly = true;
    e->TabStop = false;
  }
  Label2.SetBounds(10, 86, 70, 16);
  EditAmnt.SetBounds(80, 82, 90, 24);
  EditAmnt.Font.Size = 12;
  CheckToken.SetBounds(190, 84, 100, 20);
  CBPreauth.SetBounds(290, 84, 110, 20);
  SBCardNotP.SetBounds(290, 20, 110, 40);
  LabCC.SetBounds(10, 112, 40, 16);
  Edit3.SetBounds(50, 110, 160, 22);
  LabExp.SetBounds(215, 112, 40, 16);
  Edit4.SetBounds(255, 110, 50, 22);
  LabCvv.SetBounds(310, 112, 30, 16);
  Edit7.SetBounds(340, 110, 50, 22);
  Edit7.PasswordChar = "*";
  LabRef.SetBounds(10, 138, 70, 16);
  Edit9.SetBounds(80, 136, 150, 22);
  Edit8.SetBounds(240, 136, 80, 22);
  Edit8.Visible = false;
  SpeedButton1.SetBounds(10, 166, 200, 36);
  SpeedButton1.Font.Size = 12;
  Label3.SetBounds(220, 166, 180, 36);
  Label3.Font.Size = 16;
  Label4.Visible = false;
  Label5.Visible = false;
  LabRazDeneg.SetBounds(10, 206, 390, 16);
  LabRazDeneg.Font.Color = ui::clRed;
  CB2ndLine.SetBounds(10, 226, 110, 20);
  EditNameP.SetBounds(120, 226, 90, 22);
  EditLNameP.SetBounds(215, 226, 90, 22);
  EditCC.SetBounds(120, 250, 140, 22);
  EditExpP.SetBounds(265, 250, 90, 22);
  for (ui::Edit* e : {&EditNameP, &EditLNameP, &EditCC, &EditExpP}) e->ReadOnly = true;
  LabResp.SetBounds(10, 280, 70, 16);
  EdtResponse.SetBounds(80, 278, 250, 22);
  EdtResponse.ReadOnly = true;
  SpeedButton6.SetBounds(340, 278, 60, 22);
  BitBtn1.SetBounds(300, 306, 100, 30);
  BitBtn1.ModalResult = ui::mrCancel;
  BitBtn1.Cancel = true;
  SpeedButton5.SetBounds(10, 306, 40, 22);
  SpeedButton5.Flat = true;
  LabSub.SetBounds(10, 350, 60, 16);
  wwDBESubTot.SetBounds(70, 346, 70, 22);
  LabTax1.SetBounds(145, 350, 40, 16);
  wwDBETax1.SetBounds(185, 346, 60, 22);
  LabTax2.SetBounds(250, 350, 40, 16);
  wwDBETax2.SetBounds(290, 346, 60, 22);
  CBRefund.SetBounds(10, 376, 100, 20);
  SBIVUrq.SetBounds(120, 374, 100, 24);
  Edit10.SetBounds(10, 402, 390, 22);
  Edit10.ReadOnly = true;
  Memo1.Visible = false;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  OnKeyPress = [this](ui::Component* s, char32_t& k) { FormKeyPress(s, k); };
  Edit1.OnKeyPress = [this](ui::Component* s, char32_t& k) { Edit1KeyPress(s, k); };
  Edit2.OnKeyPress = [this](ui::Component* s, char32_t& k) { Edit2KeyPress(s, k); };
  wwDBEdit1.OnKeyPress = [this](ui::Component* s, char32_t& k) { MaskedKeyPress(s, k); };
  wwDBEdit2.OnKeyPress = [this](ui::Component* s, char32_t& k) { MaskedKeyPress(s, k); };
  EditAmnt.OnKeyPress = [this](ui::Component* s, char32_t& k) { EditAmntKeyPress(s, k); };
  // The masked boxes follow the real fields on each change, and entering one moves the focus to
  // its real field so that a swipe lands there.
  Edit1.OnChange = [this](ui::Component*) { wwDBEdit1.Text = Edit1.Text(); };
  Edit2.OnChange = [this](ui::Component*) { wwDBEdit2.Text = Edit2.Text(); };
  wwDBEdit1.OnEnter = [this](ui::Component*) { Edit1.SetFocus(); };
  wwDBEdit2.OnEnter = [this](ui::Component*) { Edit2.SetFocus(); };
  CheckToken.OnClick = [this](ui::Component* s) { CheckTokenClick(s); };
  CBPreauth.OnClick = [this](ui::Component*) { AllowV = CBPreauth.Checked() ? "Allow" : "NOT_Allow"; };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SBCardNotP.OnClick = [this](ui::Component* s) { SBCardNotPClick(s); };
  CB2ndLine.OnClick = [this](ui::Component* s) { CB2ndLineClick(s); };
  SpeedButton6.OnClick = [this](ui::Component* s) { SpeedButton6Click(s); };
  SBIVUrq.OnClick = [this](ui::Component* s) { SBIVUrqClick(s); };
  // The memo and the reply, too long for their boxes, read in full.
  Memo1.OnDblClick = [this](ui::Component*) { ui::ShowMessage(Memo1.Text()); };
  EdtResponse.OnDblClick = [this](ui::Component*) { ui::ShowMessage(EdtResponse.Text()); };
  LabRazDeneg.ShowHint = true;
  // The denial's hint, long as it is, stays up while the mouse rests on it.
  ui::OnMouseEnter(LabRazDeneg) = [this](ui::Component* s) { LabRazDenegMouseEnter(s); };
  ui::OnMouseLeave(LabRazDeneg) = [this](ui::Component* s) { LabRazDenegMouseLeave(s); };
  SpeedButton5.OnClick = [this](ui::Component* s) { SpeedButton5Click(s); };

  // The maintenance side, hidden until the small flat buttons show it.
  SBClear.SetBounds(60, 306, 16, 16);
  SpeedButton2.SetBounds(80, 306, 16, 16);
  SpeedButton4.SetBounds(100, 306, 50, 22);
  for (ui::SpeedButton* b : {&SBClear, &SpeedButton2, &SpeedButton4}) b->Flat = true;
  LabAuth.SetBounds(10, 432, 60, 16);
  Edit5.SetBounds(70, 430, 90, 22);
  LabAvs.SetBounds(165, 432, 30, 16);
  Edit6.SetBounds(195, 430, 90, 22);
  GroupBox1.SetBounds(420, 8, 310, 100);
  const std::pair<ui::SpeedButton*, const char*> codes[] = {
      {&SBSale, "Sale"},           {&SBReturn, "Return"},  {&SBVoid, "VoidSale"},      {&SBVoidR, "VoidReturn"},
      {&SBVoiceAuth, "VoiceAuth"}, {&SBAdjust, "Adjust"},  {&SBBatchS, "BatchSummary"}, {&SBBatchC, "BatchClose"}};
  int at = 0;
  for (const auto& [button, code] : codes) {
    // Four buttons to a row: the sixth (at = 5) has column 1 and row 1, so it sits at left 82, top
    // 56.
    button->SetBounds(6 + (at % 4) * 76, 20 + (at / 4) * 36, 72, 30);
    button->OnClick = [this, c = std::string(code)](ui::Component*) { TranCodeClick(c); };
    ++at;
  }
  EdAcqRefData.SetBounds(420, 116, 150, 22);
  EdProcessData.SetBounds(575, 116, 155, 22);
  SBVoidD.SetBounds(420, 142, 100, 24);
  wwDBGrid1.SetBounds(420, 170, 310, 140);
  wwDBGrid1.Options = ui::dgTitles;
  wwDBGrid1.ReadOnly = true;
  wwDBGrid1.AddColumn("Date", "Date", 70);
  wwDBGrid1.AddColumn("InvNum", "Inv", 50);
  wwDBGrid1.AddColumn("Amnt", "Amnt", 60);
  wwDBGrid1.AddColumn("Card", "Card", 40);
  wwDBGrid1.AddColumn("AuthNum", "Auth", 60);
  // logSource_ is created under logParts_ and kept as a plain pointer, so it must not be used once
  // logParts_ is gone. The destructor unhooks the grid for this reason.
  logParts_ = std::make_unique<kdb::TComponent>(nullptr);
  logSource_ = new kdb::TDataSource(logParts_.get());
  wwDBGrid1.SetDataSource(logSource_);
  SBClear.OnClick = [this](ui::Component* s) { SBClearClick(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  SpeedButton4.OnClick = [this](ui::Component* s) { SpeedButton4Click(s); };
  SBVoidD.OnClick = [this](ui::Component* s) { SBVoidDClick(s); };
}

// Wipes the card fields here too, for a form destroyed without FormClose having run. The log table
// is detached while the source and the grid still exist.
TCC_CpF::~TCC_CpF() {
  ForgetCardData();
  ShowLog(false);
  // The grid outlives the source it shows (members go in reverse order).
  wwDBGrid1.SetDataSource(nullptr);
}

// Takes over the caller's values and must run before FormShow, which reads CC_Comp, InvoiceNoV and
// refundAsked_ to set up the screen.
void TCC_CpF::Load(const CardDialogIn& in) {
  CC_Comp = in.CC_Comp;
  EditAmnt.Text = in.EditAmnt;
  InvoiceNoV = in.InvoiceNoV;
  OperV = in.OperV;
  patnum = in.patnum;
  pat2num = in.pat2num;
  CheckToken.Checked = in.CheckToken;
  // An empty lottery address is replaced by this text, which SBIVUrqClick then passes on as the
  // endpoint.
  HttpSitev = in.HttpSitev.empty() ? std::string("LabHttp") : in.HttpSitev;
  MerchIDV = in.MerchIDV;
  IvuPasswV = in.IvuPasswV;
  PosIDv = in.PosIDv;
  PayWV = in.PayWV;
  wwDBESubTot.Text = in.wwDBESubTot;
  wwDBETax1.Text = in.wwDBETax1;
  wwDBETax2.Text = in.wwDBETax2;
  // Kept apart from the tick box because FormShow unticks the box first and then restores it from
  // here.
  refundAsked_ = in.CBRefund;
  // The amount as the caller gave it. NewRequest measures a sale against it, so it must not follow
  // edits in the amount box.
  askedAmount_ = in.EditAmnt;
}

void TCC_CpF::ShowLottery(bool on) {
  for (ui::Control* c : std::initializer_list<ui::Control*>{&LabSub, &wwDBESubTot, &LabTax1, &wwDBETax1, &LabTax2,
                                                            &wwDBETax2, &SBIVUrq, &Edit10, &CBRefund})
    c->Visible = on;
  // The lottery controls start at top 346 and end at 424, so the height of 433 uncovers them and
  // 350 does not.
  Height = on ? 433 : 350;
}

// Starts each showing from a clean state, so that an approval, reference or lottery number of an
// earlier charge is not reported for this one.
void TCC_CpF::FormShow(ui::Component*) {
  LabRazDeneg.Caption = "";
  LabRazDeneg.Hint = "";
  ui::App().HintPause = 15000;
  CB2ndLine.Checked = false;
  CB2ndLine.Visible = true;
  EditNameP.Text = "Name";
  EditLNameP.Text = "LastName";
  EditCC.Text = "CC Num";
  EditExpP.Text = "MMYYVerfi";
  Edit10.Color = ui::clWhite;
  ivulotoNum.clear();
  AprobadoV.clear();
  AuthCode.clear();
  RefNum.clear();
  Reason.clear();
  // Results reports this flag as Approved, so it must be false before any charge is tried.
  charged_ = false;
  storedLast4_.clear();
  acqRefData_.clear();
  processData_.clear();
  ivulotoOK = ivulotoOK2 = "NO";
  CBRefund.Checked = false;
  SBCardNotP.Visible = CC_Comp == "p";
  for (ui::Edit* e : {&Edit3, &Edit4, &Edit7, &Edit9, &EdtResponse}) e->Clear();
  for (ui::Control* c : std::initializer_list<ui::Control*>{&Edit3, &Edit4, &Edit7, &Edit9, &LabCC, &LabExp, &LabCvv,
                                                            &LabRef})
    c->Visible = false;
  Edit8.Text = InvoiceNoV;
  for (ui::Edit* e : {&Edit5, &Edit6, &EdAcqRefData, &EdProcessData}) e->Clear();
  for (ui::Control* c : std::initializer_list<ui::Control*>{&LabAuth, &Edit5, &LabAvs, &Edit6, &GroupBox1, &Memo1})
    c->Visible = false;
  for (ui::Edit* e : {&Edit3, &Edit4, &Edit5}) e->Color = ui::clWhite;
  ShowLog(false);
  DebugLevel.clear();
  Width = 420;
  ShowLottery(TaxServiceConfigured());
  CBPreauth.Checked = CC_Comp == "m";
  CBPreauth.Visible = CC_Comp == "m";
  // A maintenance code picked in an earlier showing would otherwise still be in Salev and go out
  // with the next swipe.
  Salev = "Sale";
  GroupBox1.Caption = Salev;
  BitBtn1.Visible = false;
  Label3.Visible = false;
  // The caller's refund tick survives the reset: a refund is the caller's
  // to say, and the reset would otherwise send every refund as a sale.
  if (refundAsked_) CBRefund.Checked = true;
  // ChargeStoredCard calls this with no window on screen, so focus, track clearing and amount
  // formatting are left out for it.
  if (batch != "a") {
    Edit1.SetFocus();
    ClearTracks();
    EdtResponse.Clear();
    EditAmnt.Text = CardTwoDecimals(EditAmnt.Text());
  }
}

void TCC_CpF::ClearTracks() {
  Edit1.Clear();
  Edit2.Clear();
}

// Called by FormClose and by the destructor. The masked boxes are cleared by name along with the
// real fields, and EditCC goes back to its placeholder because CB2ndLineClick may have put the
// last four digits there.
void TCC_CpF::ForgetCardData() {
  for (ui::Edit* e : {&Edit1, &Edit2, &wwDBEdit1, &wwDBEdit2, &Edit3, &Edit4, &Edit7}) e->Clear();
  EditCC.Text = "CC Num";
}

void TCC_CpF::FormKeyPress(ui::Component*, char32_t& Key) {
  AllowV = "NOT_Allow";
  // The reader's second track starts with ";": wherever it lands, the track
  // goes to Edit2. The track fields and the amount place it themselves.
  if (Key != U';') return;
  const ui::Control* c = ActiveControl();
  for (const ui::Control* own : std::initializer_list<const ui::Control*>{&Edit1, &Edit2, &wwDBEdit1, &wwDBEdit2,
                                                                          &EditAmnt})
    if (c == own) return;
  // The ";" is swallowed, and the digits after it go to Edit2 because the focus has moved there.
  Key = 0;
  Edit2.Clear();
  Edit2.SetFocus();
}

// Handles the reader as a keyboard: "%" opens the first track, "?" ends a track and ";" opens the
// second. These marks are dropped, so the field keeps the bare track that the charge sends.
void TCC_CpF::Edit1KeyPress(ui::Component*, char32_t& Key) {
  const std::string text = Edit1.Text();
  // More than two characters already in the field is taken as a swipe. Unticking the stored card
  // makes SpeedButton1Click charge the swiped one.
  if (text.size() > 2) CheckToken.Checked = false;
  if (Key == U'%') {
    // Only a "%" near the start is the opening mark; with two or more characters before it, it is
    // left in the track.
    if (text.size() < 2) Key = 0;
  } else if (Key == U'?') {
    Key = 0;
    // A card without a name track: its one track is the second.
    if (text.find('^') == std::string::npos) Edit2.Text = text;
    SelectNext();
  } else if (Key == U'\r') {
    Key = 0;
    SelectNext();
  } else if (Key == U';') {
    Key = 0;
    Edit2.Clear();
    Edit2.SetFocus();
  }
}

// Neither Enter nor the closing "?" starts a charge; the operator presses the button. A "%" here
// means a fresh swipe, so both tracks are emptied before it goes to Edit1.
void TCC_CpF::Edit2KeyPress(ui::Component*, char32_t& Key) {
  if (Edit2.Text().size() > 2) CheckToken.Checked = false;
  if (Key == U'%') {
    Key = 0;
    ClearTracks();
    Edit1.SetFocus();
  } else if (Key == U'\r' || Key == U'?') {
    Key = 0;
  } else if (Key == U';') {
    Key = 0;
    Edit2.Clear();
  }
}

void TCC_CpF::MaskedKeyPress(ui::Component* Sender, char32_t& Key) {
  if (Key == U'%' && (Sender != &wwDBEdit1 || Edit1.Text().size() < 2)) {
    Key = 0;
    ClearTracks();
    Edit1.SetFocus();
  } else if (Key == U'\r') {
    Key = 0;
  } else if (Key == U';') {
    Key = 0;
    Edit2.Clear();
    Edit1.SetFocus();
  }
}

// A card swiped while the amount has the focus must not end up in the amount, so the opening mark
// of either track sends the rest to its own field.
void TCC_CpF::EditAmntKeyPress(ui::Component*, char32_t& Key) {
  if (Key == U'%') {
    Key = 0;
    ClearTracks();
    Edit1.SetFocus();
  } else if (Key == U';') {
    Key = 0;
    Edit2.Clear();
    Edit2.SetFocus();
  }
}

// A stored card and a swipe exclude each other: ticking the box drops the tracks, and a swipe
// unticks the box in Edit1KeyPress and Edit2KeyPress.
void TCC_CpF::CheckTokenClick(ui::Component*) {
  if (CheckToken.Checked()) ClearTracks();
}

std::string TCC_CpF::IniPath() const { return pos_.VariablesF ? pos_.VariablesF->KalvoIni : std::string(); }

// The login and key come from the first row of CCMrchnt, in the database the wwTBLInv table
// belongs to. With no row both go on empty to GatewaySettingsFromIni.
GatewaySettings TCC_CpF::Settings(GatewayKind kind) {
  std::string login, key;
  app::Guarded([&] {
    app::OpenIfClosed(*pos_.wwTBLInv);
    auto m = OpenTable(*pos_.wwTBLInv->Database(), "CCMrchnt");
    m->First();
    if (!m->Eof()) {
      login = m->FieldByName("LoginId").AsString();
      // The field is looked up by this exact spelling, so the text has to stay the same as the
      // table's column name.
      key = m->FieldByName("Athorization Code").AsString();
    }
  });
  return GatewaySettingsFromIni(IniPath(), kind, login, key);
}

// The checks shared by both ways of charging. When it returns false the reason is already on
// screen, and the caller must stop without sending anything.
bool TCC_CpF::NewRequest(ChargeRequest& q) {
  q.Amount = cc::Trim(EditAmnt.Text());
  if (!ValidAmount(q.Amount)) {
    ShowStatus(ui::clLime, "Enter Amount");
    return false;
  }
  // The payment form checked its amount against what is owed: a sale for
  // more than it asked (typed over in the amount box) would take money
  // the form never posts.
  if (Salev == "Sale" && ValidAmount(cc::Trim(askedAmount_)) &&
      std::strtod(q.Amount.c_str(), nullptr) > std::strtod(cc::Trim(askedAmount_).c_str(), nullptr) + 0.001) {
    // With 25.00 asked, 25.01 is above 25.001 and is refused, while 25.00 passes. The 0.001
    // absorbs binary rounding and is smaller than a cent. An asked amount that is blank or not
    // valid sets no limit.
    Denied(app::InScreenLanguage("La cantidad es mayor que la del cobro (" + cc::Trim(askedAmount_) + ")",
                                 "The amount is more than the payment's (" + cc::Trim(askedAmount_) + ")"),
           EditAmnt);
    return false;
  }
  q.Invoice = InvoiceNoV;
  q.Operator = OperV;
  return true;
}

// A client may have no card on file, so callers look at Found or at an empty Token before using
// the result.
StoredCard TCC_CpF::ClientsCard() {
  StoredCard stored;
  app::Guarded([&] {
    app::OpenIfClosed(*pos_.wwTBLInv);
    stored = ReadStoredCard(*pos_.wwTBLInv->Database(), patnum, pat2num);
  });
  return stored;
}

void TCC_CpF::ShowStatus(ui::Color color, const std::string& caption) {
  Label3.Color = color;
  Label3.Caption = caption;
  Label3.Visible = true;
}

// Turns a reason into the screen's language. The texts are compared letter by letter, so rewording
// an English one where it is produced also means changing it here.
std::string CardReasonOnScreen(const std::string& reason) {
  if (app::EnglishScreens()) return reason;
  static const std::pair<const char*, const char*> fixed[] = {
      {"The card gateway is not configured.", "El procesador de tarjetas no esta configurado."},
      {"The card gateway did not answer in time.", "El procesador de tarjetas no contesto a tiempo."},
      {"The gateway's reply could not be read.", "No se pudo leer la respuesta del procesador de tarjetas."},
      {"Error: the card gateway is not configured.", "Error: el procesador de tarjetas no esta configurado."}};
  // The fixed texts must be tried before the "Error: " prefix: the last of them starts with it too
  // and would otherwise be shown as a communication failure.
  for (const auto& [en, es] : fixed)
    if (reason == en) return es;
  // The connection's own words (a certificate, a refused port) are English
  // and already in the log.
  if (reason.rfind("Error: ", 0) == 0) return "Error: no se pudo comunicar con el procesador de tarjetas.";
  const std::string http = "The card gateway answered with an error (HTTP ";
  // Only the opening words are exchanged; the rest is kept, so "(HTTP 503)" still shows its
  // number.
  if (reason.rfind(http, 0) == 0)
    return "El procesador de tarjetas contesto con un error (HTTP " + reason.substr(http.size());
  return reason;
}

// Shows a refusal and leaves ModalResult alone, so the dialog stays open for another try. Reason
// keeps the text as received, for the caller, while the label gets the translated one.
void TCC_CpF::Denied(const std::string& reason, ui::Edit& select) {
  CB2ndLine.Visible = true;
  ShowStatus(ui::clRed, Label5.Caption());
  BitBtn1.Visible = true;
  LabRazDeneg.Caption = CardReasonOnScreen(reason);
  Reason = reason;
  // Focus is given only to a field that is on screen: the typed fields may be hidden, and
  // ChargeStoredCard has no window at all.
  if (select.Showing()) {
    select.SetFocus();
    select.SelectAll();
  }
}

// Charges the swiped card, or sends the maintenance code held in Salev. Only an approved sale sets
// charged_ and closes the dialog with mrOk.
void TCC_CpF::SpeedButton1Click(ui::Component*) {
  LabRazDeneg.Caption = "";
  // The visible number box is itself the switch for typed entry, so showing or hiding Edit3
  // changes which path a charge takes.
  if (Edit3.Visible() || CheckToken.Checked()) {
    SBCnpPClick(this);
    return;
  }
  ChargeRequest q;
  if (!NewRequest(q)) return;
  const bool sale = Salev == "Sale";
  // Asked after NewRequest, so that the question put to the operator names an amount that has
  // passed the checks.
  if (!sale && !MaintenanceAllowed(q.Amount)) return;
  q.Track1 = Edit1.Text();
  q.Track2 = Edit2.Text();
  q.TranCode = Salev;
  if (CBPreauth.Checked()) q.PartialAuth = AllowV;
  // A void names the invoice of the charge it undoes, which SBVoidDClick puts in Edit8, and not
  // the invoice of the payment at hand.
  if (Salev == "VoidSale") q.Invoice = cc::Trim(Edit8.Text());
  q.RefNo = cc::Trim(Edit9.Text());
  q.AuthCode = Edit5.Text();
  q.AcqRefData = EdAcqRefData.Text();
  q.ProcessData = EdProcessData.Text();
  const ChargeResult r = ChargeCard(GatewayOf(CC_Comp), Settings(GatewayOf(CC_Comp)), q);
  EdtResponse.Text = r.Reply;
  // Set before the answer is looked at, so a refusal and an approved maintenance code both leave
  // "N"; only the sale below turns it into "A".
  AprobadoV = "N";
  if (!r.IsApproved()) {
    Denied(r.Reason, Edit1);
    LabRazDeneg.Hint = DenialHint(GatewayOf(CC_Comp), Settings(GatewayOf(CC_Comp)), q);
    return;
  }
  if (!sale) {
    // Money going back (or the batch closed) is no charge of the payment
    // form's: the dialog stays open with the answer.
    ShowStatus(ui::clYellow, Label4.Caption());
    BitBtn1.Visible = true;
    AuthCode = r.AuthCode;
    RefNum = r.TransactionId;
    if (CC_Comp == "m") LogCharge(r, q.Amount);
    // An open log grid is refreshed so that the row just written shows.
    if (log_) log_->Refresh();
    return;
  }
  AprobadoV = "A";
  charged_ = true;
  ShowStatus(ui::clYellow, Label4.Caption());
  AuthCode = r.AuthCode;
  RefNum = r.TransactionId;
  acqRefData_ = r.AcqRefData;
  processData_ = r.ProcessData;
  // A partial approval can be for less than was asked, so the authorized amount takes the place of
  // the usual approval text.
  if (CC_Comp == "m" && CBPreauth.Checked() && !r.Authorized.empty()) Label3.Caption = r.Authorized;
  // Set before the lottery and the log, because the card is already charged: trouble in either
  // must not keep the approval from the caller. AprobadoV also has to be set by now, since
  // SBIVUrqClick reads it.
  ModalResult = ui::mrOk;
  if (TaxServiceConfigured()) SBIVUrqClick(this);
  if (CC_Comp == "m") LogCharge(r, q.Amount);
}

void TCC_CpF::LogCharge(const ChargeResult& r, const std::string& amount) {
  // The charge stands whatever happens here; a row that cannot be written
  // is said, so that the operator notes the approval by hand.
  try {
    app::OpenIfClosed(*pos_.wwTBLInv);
    auto log = OpenTable(*pos_.wwTBLInv->Database(), "CCLog");
    log->Append();
    // The inner try drops the half-filled row so that the table is not left in insert state, then
    // passes the error on to the outer one, which tells the operator.
    try {
      log->FieldByName("Date").SetAsDateTime(app::TodayNumber());
      log->FieldByName("Time").SetAsDateTime(app::NowTimeOfDay());
      log->FieldByName("AuthNum").SetAsString(r.AuthCode.substr(0, 20));
      log->FieldByName("RefNum").SetAsString(r.TransactionId.substr(0, 20));
      // AmntA is what the gateway authorized and Amnt what was asked: a request for 50.00 approved
      // for 30.00 is logged with AmntA 30.00 and Amnt 50.00.
      log->FieldByName("AmntA").SetAsCurrency(ParseMoney(r.Authorized));
      // atoi reads leading digits only: "123A" is logged as 123, and an invoice that starts with
      // no digit as 0.
      log->FieldByName("InvNum").SetAsInteger(std::atoi(InvoiceNoV.c_str()));
      log->FieldByName("Amnt").SetAsCurrency(ParseMoney(amount));
      // The card's last four digits (the characters before the track's end
      // are its discretionary data, not the card's).
      log->FieldByName("Card").SetAsString(r.Last4);
      log->FieldByName("CardType").SetAsString(r.CardType.substr(0, 5));
      log->FieldByName("AcqRefData").SetAsString(r.AcqRefData.substr(0, 20));
      log->FieldByName("ProcessData").SetAsString(r.ProcessData.substr(0, 90));
      log->Post();
    } catch (...) {
      log->Cancel();
      throw;
    }
  } catch (const std::exception& e) {
    ui::ShowMessage(app::InScreenLanguage("Tarjeta aprobada (" + r.AuthCode + ") pero no se pudo anotar en CCLog: ",
                                          "Card approved (" + r.AuthCode + ") but the card log could not be written: ") +
                    e.what());
  }
}

// Charges a card that was not swiped, by stored reference or typed number. It goes to PayJunction
// whatever CC_Comp says.
void TCC_CpF::SBCnpPClick(ui::Component*) {
  // With only a second track read, this copy also lets FormClose see that there was a swipe, since
  // it looks at Edit1.
  if (Edit1.Text().empty()) Edit1.Text = Edit2.Text();
  ChargeRequest q;
  if (!NewRequest(q)) return;
  // This request only ever charges: a return or void sent this way would
  // take the money a second time.
  if (Salev != "Sale") {
    Denied(Salev + " solo con la tarjeta pasada", Edit3);
    return;
  }
  if (CheckToken.Checked()) {
    // The stored card: only an operator of rank 4 or more may use it.
    if (pos_.OperRank < 4) {
      Denied("Nivel insuficiente para usar la tarjeta en archivo", Edit3);
      // With batch "a" there is no operator to press Cancel, so the result is set here and in the
      // other refusals that follow for the stored card.
      if (batch == "a") ModalResult = ui::mrCancel;
      return;
    }
    const StoredCard stored = ClientsCard();
    // A reference already in Edit9 wins over the one on file; the client's stored card only fills
    // an empty box.
    if (Edit9.Text().empty()) Edit9.Text = stored.Token;
    storedLast4_ = stored.Last4;
    q.Token = cc::Trim(Edit9.Text());
    if (q.Token.empty()) {
      Denied("Cliente sin tarjeta en archivo", Edit3);
      if (batch == "a") ModalResult = ui::mrCancel;
      return;
    }
  } else {
    q.CardNumber = cc::Trim(Edit3.Text());
    q.Expiry = cc::Trim(Edit4.Text());
    q.Cvv = cc::Trim(Edit7.Text());
    q.Token = cc::Trim(Edit9.Text());
    // The expiry must be exactly four digits. The verification value may be left out, but if given
    // it must be three or four digits.
    const bool cardOk = LooksLikeCardNumber(q.CardNumber) && q.Expiry.size() == 4 && AllDigits(q.Expiry) &&
                        (q.Cvv.empty() || ((q.Cvv.size() == 3 || q.Cvv.size() == 4) && AllDigits(q.Cvv)));
    // With no number typed a reference is enough; once a number is typed the card data must be
    // right, even if there is a reference. So an empty number with a reference passes, and a
    // number with expiry "129" is refused.
    if (q.CardNumber.empty() ? q.Token.empty() : !cardOk) {
      Denied("Datos de tarjeta no validos", Edit3);
      return;
    }
  }
  const ChargeResult r = ChargeCard(GatewayKind::PayJunction, Settings(GatewayKind::PayJunction), q);
  EdtResponse.Text = r.Reply;
  if (!r.IsApproved()) {
    Denied(r.Reason, Edit3);
    LabRazDeneg.Hint = DenialHint(GatewayKind::PayJunction, Settings(GatewayKind::PayJunction), q);
    if (batch == "a") ModalResult = ui::mrCancel;
    return;
  }
  charged_ = true;
  ShowStatus(ui::clYellow, Label4.Caption());
  AuthCode = r.AuthCode;
  RefNum = r.TransactionId;
  if (!q.CardNumber.empty()) {
    CCNun4 = r.Last4;
    // A kind of 0 means the number was not recognized, and CcOption then keeps its earlier value.
    if (const int kind = CardKindOf(q.CardNumber)) CcOption = kind;
  } else {
    // A charge by reference has no number to take digits from, so the last four come from the
    // client's stored card.
    CCNun4 = storedLast4_;
  }
  ModalResult = ui::mrOk;
}

// Works as a toggle. Hiding Edit3 also sends SpeedButton1Click back to the swiped path, and
// opening the fields clears the tracks so that two cards are not mixed.
void TCC_CpF::SBCardNotPClick(ui::Component*) {
  if (Edit3.Visible()) {
    SetBounds(Left(), Top(), 420, 347);
    for (ui::Control* c : std::initializer_list<ui::Control*>{&Edit3, &Edit4, &Edit7, &Edit9, &LabCC, &LabExp,
                                                              &LabCvv, &LabRef})
      c->Visible = false;
    Edit3.Clear();
    return;
  }
  EdtResponse.Clear();
  Label3.Caption = "";
  ClearTracks();
  for (ui::Edit* e : {&Edit3, &Edit4, &Edit7, &Edit9}) {
    e->Clear();
    e->Visible = true;
  }
  for (ui::Label* l : {&LabCC, &LabExp, &LabCvv, &LabRef}) l->Visible = true;
  Edit3.SetFocus();
  // The client's stored card reference, for an operator who may use it.
  if (pos_.OperRank >= 4) {
    // If the number is then left blank, SBCnpPClick charges this reference. Its last four digits
    // are kept because that charge reports them from storedLast4_.
    const StoredCard stored = ClientsCard();
    if (stored.Found) {
      Edit9.Text = stored.Token;
      storedLast4_ = stored.Last4;
    }
  }
}

// Takes the last four digits and the card kind from the second track. FormClose calls it, so it
// must run while Edit2 still holds the swipe.
void TCC_CpF::SBCCtypeClick(ui::Component*) {
  const std::string t2 = Edit2.Text();
  if (t2.empty()) return;
  const size_t eq = t2.find('=');
  // In "12345678=2512" the "=" is at 8, so substr(4, 4) gives "5678". Fewer than four characters
  // before it would make the start wrap round, hence the test.
  if (eq != std::string::npos && eq >= 4) CCNun4 = t2.substr(eq - 4, 4);
  const int kind = CardKindOf(t2);
  if (kind == 0) ui::ShowMessage("no integer on ccNum");
  else CcOption = kind;
}

void TCC_CpF::CB2ndLineClick(ui::Component*) {
  if (!CB2ndLine.Checked() || Edit1.Text().empty()) return;
  // One pass over the first track. "B1234^LAST/FIRST^2512" gives number 1234, last name LAST,
  // first name FIRST and the expiry text "1225Veri". The first character after the number that is
  // no digit only ends it and is not kept.
  enum { Start, Card, Last, First, Expiry, Done } state = Start;
  std::string number, last, first;
  const std::string t = Edit1.Text();
  for (size_t i = 0; i < t.size() && i < 255 && state != Done; ++i) {
    const char c = t[i];
    switch (state) {
      case Start:
        if (c == 'B') state = Card;
        break;
      case Card:
        if (c == 'B') break;
        if (std::isdigit(static_cast<unsigned char>(c))) number += c;
        else state = Last;
        break;
      case Last:
        // A name without "/" goes straight from the last name to the expiry, and the first name
        // stays empty.
        if (c == '/') state = First;
        else if (c == '^') state = Expiry;
        else last += c;
        break;
      case First:
        if (c == '^') state = Expiry;
        else first += c;
        break;
      case Expiry: {
        // YYMM after the "^": shown as MMYY.
        const std::string e = t.substr(i, 4);
        // The state changed on the "^", so i now stands on the first digit of the year. If only
        // the year is there, it is shown without a month.
        EditExpP.Text = (e.size() >= 4 ? e.substr(2, 2) : std::string()) + e.substr(0, std::min<size_t>(2, e.size())) +
                        "Veri";
        state = Done;
        break;
      }
      case Done: break;
    }
  }
  EditCC.Text = ScreenNumber(number);
  EditLNameP.Text = last;
  EditNameP.Text = first;
}

// An empty text means that the connection test had nothing to report, so silence is the good
// answer.
void TCC_CpF::SpeedButton6Click(ui::Component*) {
  const std::string error = TestGatewayConnection(Settings(GatewayKind::PayJunction));
  if (!error.empty()) ui::ShowMessage(CardReasonOnScreen(error));
}

void TCC_CpF::SpeedButton5Click(ui::Component*) { ShowLottery(true); }

// Asks for the lottery number with the amounts now on screen, which may differ from what Load put
// there. It is run by its button and, when the tax service is configured, after an approved sale.
void TCC_CpF::SBIVUrqClick(ui::Component*) {
  CardDialogIn values;
  values.HttpSitev = HttpSitev;
  values.MerchIDV = MerchIDV;
  values.IvuPasswV = IvuPasswV;
  values.PosIDv = PosIDv;
  values.PayWV = PayWV;
  values.wwDBESubTot = wwDBESubTot.Text();
  values.wwDBETax1 = wwDBETax1.Text();
  values.wwDBETax2 = wwDBETax2.Text();
  values.CBRefund = CBRefund.Checked();
  const LotteryInput in = LotteryInputOf(values, IniPath());
  const LotteryResult r = RequestIvuLoto(in, LocalMoment(ui::App().clock().Now()));
  totalV = r.totalV;
  // The outcomes are handled in the order of the exchange, and each early return leaves the later
  // members as they were. Nothing but the total is kept when the input is not valid.
  if (r.outcome == LotteryResult::NotValid) {
    ui::ShowMessage(r.Message);
    return;
  }
  txDateV = r.txDateV;
  printdate = r.printdate;
  Edit10.Text = r.Request;
  if (r.outcome == LotteryResult::PostFailed) {
    ui::ShowMessage(r.Message);
    return;
  }
  Memo1.SetText(r.Reply);
  if (r.outcome == LotteryResult::NoAnswer) {
    ivulotoOK = ivulotoOK2 = "NO";
    ui::ShowMessage(r.Message);
    Edit10.Color = ui::clRed;
    return;
  }
  Edit10.Color = ui::clWhite;
  ivulotoOK = ivulotoOK2 = "OK";
  ivulotoNum = r.ivulotoNum;
  IvuLControl = r.IvuLControl;
  IvulotoDrawNum = r.IvulotoDrawNum;
  // A refund leaves the draw date as it was.
  if (!in.Refund) IvulotoDrawDate = r.IvulotoDrawDate;
  // With "CREDIT" and a refused card (AprobadoV "N") the dialog stays open for another try; after
  // an approval mrOk is already set. An mrOk from here does not mean that a card was charged:
  // Approved tells that.
  if (PayWV != "CREDIT" || AprobadoV.empty()) ModalResult = ui::mrOk;
}

// Steps from empty to "1", "2" and "3" and stays there; FormShow empties it again.
void TCC_CpF::RaiseDebugLevel() {
  if (DebugLevel.empty()) DebugLevel = "1";
  else if (DebugLevel == "1") DebugLevel = "2";
  else DebugLevel = "3";
}

// Opens or closes the card log behind the grid. A second call with the same value does not open or
// close it again, since log_ tells whether it is open.
void TCC_CpF::ShowLog(bool on) {
  if (on && !log_) {
    app::Guarded([&] {
      app::OpenIfClosed(*pos_.wwTBLInv);
      log_ = OpenTable(*pos_.wwTBLInv->Database(), "CCLog");
      // The cursor starts on the last row, so SBVoidDClick takes that one unless the operator
      // picks another.
      log_->Last();
      logSource_->SetDataSet(log_.get());
    });
  } else if (!on && log_) {
    // The source must let go of the table before the table is destroyed, or the grid would read a
    // freed object.
    logSource_->SetDataSet(nullptr);
    log_.reset();
  }
  for (ui::Control* c : std::initializer_list<ui::Control*>{&wwDBGrid1, &EdAcqRefData, &EdProcessData, &SBVoidD})
    c->Visible = on;
}

// The maintenance controls start at left 420, so they come into view only at the width of 740.
void TCC_CpF::SpeedButton2Click(ui::Component*) {
  SetBounds(Left(), Top(), 740, 350);
  RaiseDebugLevel();
}

// Showing Edit3 also changes the route of a charge: SpeedButton1Click now hands over to
// SBCnpPClick, which accepts sales only.
void TCC_CpF::SpeedButton4Click(ui::Component*) {
  for (ui::Edit* e : {&Edit3, &Edit4, &Edit5, &Edit6, &Edit7, &Edit9}) {
    e->Clear();
    e->Visible = true;
  }
  for (ui::Label* l : {&LabCC, &LabExp, &LabAuth, &LabAvs, &LabCvv, &LabRef}) l->Visible = true;
  EditAmnt.ReadOnly = false;
  GroupBox1.Visible = true;
  Memo1.Visible = true;
}

void TCC_CpF::SBClearClick(ui::Component*) {
  Memo1.Visible = true;
  ShowLog(true);
  GroupBox1.Visible = true;
  SetBounds(Left(), Top(), 740, 350);
  EdtResponse.Clear();
  Label3.Caption = "";
  RaiseDebugLevel();
  // The entry fields open only once the level has reached "3", and again on each later click.
  if (DebugLevel == "3") SpeedButton4Click(this);
  ClearTracks();
  EdAcqRefData.Clear();
  EdProcessData.Clear();
  Edit1.SetFocus();
  // The first click only shows the invoice box; once it is showing, each further click counts up,
  // so "123" becomes "124". The test must come before the box is made visible below.
  if (Edit8.Visible()) Edit8.Text = std::to_string(std::atoi(Edit8.Text().c_str()) + 1);
  // NewRequest reads InvoiceNoV, so the next charge goes out under the number shown here.
  InvoiceNoV = Edit8.Text();
  Edit8.Visible = true;
}

// Only chooses what the next press of SpeedButton1 will send; nothing goes to the gateway here.
// AllowV is set to match the tick, which is on for a sale alone.
void TCC_CpF::TranCodeClick(const std::string& code) {
  Salev = code;
  GroupBox1.Caption = code;
  CBPreauth.Checked = code == "Sale";
  AllowV = CBPreauth.Checked() ? "Allow" : "NOT_Allow";
  const ui::Color c = code == "VoiceAuth" ? ui::clYellow : ui::clWhite;
  for (ui::Edit* e : {&Edit3, &Edit4, &Edit5}) e->Color = c;
}

// Fills the fields that SpeedButton1Click reads for a void from the log row under the cursor. The
// amount is not taken from the row, so the one in EditAmnt is sent.
void TCC_CpF::SBVoidDClick(ui::Component*) {
  // Both ends at once mean an empty table, with no row to read.
  if (!log_ || (log_->Eof() && log_->Bof())) return;
  TranCodeClick("VoidSale");
  Edit8.Text = log_->FieldByName("InvNum").AsString();
  EdAcqRefData.Text = log_->FieldByName("AcqRefData").AsString();
  EdProcessData.Text = log_->FieldByName("ProcessData").AsString();
  Edit5.Text = log_->FieldByName("AuthNum").AsString();
  Edit9.Text = log_->FieldByName("RefNum").AsString();
}

// Any code but a sale needs rank 4 and a yes from the operator. The rank is checked first, so a
// lower rank is refused without being asked.
bool TCC_CpF::MaintenanceAllowed(const std::string& amount) {
  if (pos_.OperRank < 4) {
    Denied("Nivel insuficiente para " + Salev, Edit1);
    return false;
  }
  return ui::MessageDlg("Enviar " + Salev + " por " + amount + "?", ui::MsgType::Confirmation, ui::mbYesNo) ==
         ui::mrYes;
}

// Approved comes from charged_, which both ways of charging set. AprobadoV is filled by the swiped
// path alone, so it stays empty after a typed or stored card.
CardDialogOut TCC_CpF::Results() const {
  CardDialogOut o;
  o.ModalResult = ModalResult();
  o.Approved = charged_;
  o.AprobadoV = AprobadoV;
  o.AuthCode = AuthCode;
  o.RefNum = RefNum;
  o.CcOption = CcOption;
  o.CCNun4 = CCNun4;
  o.AcqRefData = acqRefData_;
  o.ProcessData = processData_;
  o.EdtResponse = EdtResponse.Text();
  o.Reason = Reason;
  o.Label3 = Label3.Caption();
  o.CBPreauth = CBPreauth.Checked();
  o.ivulotoOK = ivulotoOK;
  o.ivulotoOK2 = ivulotoOK2;
  o.ivulotoNum = ivulotoNum;
  o.IvuLControl = IvuLControl;
  o.IvulotoDrawNum = IvulotoDrawNum;
  o.IvulotoDrawDate = IvulotoDrawDate;
  o.totalV = totalV;
  o.txDateV = txDateV;
  o.printdate = printdate;
  return o;
}

void TCC_CpF::LabRazDenegMouseEnter(ui::Component*) { ui::App().HintPause = 30000; }

void TCC_CpF::LabRazDenegMouseLeave(ui::Component*) { ui::App().HintPause = 2000; }

// The order matters: SBCCtypeClick needs the tracks and sets CCNun4 and CcOption, Results copies
// those, and only then may the card data be wiped.
void TCC_CpF::FormClose(ui::Component*, ui::CloseAction&) {
  // HintPause belongs to the application and not to this form, so the longer pause set in FormShow
  // must not stay behind.
  ui::App().HintPause = 2000;
  batch.clear();
  if (!Edit1.Text().empty()) SBCCtypeClick(this);
  // Out stays null for a form that was not bound to a caller, and the results then stay in the
  // form.
  if (Out) *Out = Results();
  ForgetCardData();
  ShowLog(false);
}

CardDialogOut RunCardDialog(app::TPosF& pos, const CardDialogIn& in) {
  CardDialogOut out;
  const int r = app::ShowForm("TCC_CpF", "Tarjeta de Credito", app::FormContext{&pos, {}},
                              [&](ui::Form& f) { BindCardDialog(f, in, out); });
  // What ShowForm returns replaces the value that FormClose copied, so the caller sees how the
  // showing really ended.
  out.ModalResult = r;
  if (r == app::kNotInThisVersion) out.Approved = false;
  return out;
}

// A form of another type is left alone. The form keeps a pointer to out, so out must live until
// FormClose has run.
void BindCardDialog(ui::Form& form, const CardDialogIn& in, CardDialogOut& out) {
  if (auto* d = dynamic_cast<TCC_CpF*>(&form)) {
    d->Load(in);
    d->Out = &out;
  }
}

// Charges the client's stored card with no window, by calling the handlers in the order a shown
// form would. The rank check in SBCnpPClick still applies.
CardDialogOut ChargeStoredCard(app::TPosF& pos, const CardDialogIn& in) {
  CardDialogOut out;
  TCC_CpF d(pos);
  d.Out = &out;
  d.batch = "a";
  d.Load(in);
  // This tick sends SpeedButton1Click down the stored card path, whatever the caller put in
  // CheckToken.
  d.CheckToken.Checked = true;
  d.FormShow(&d);
  d.batch = "a";
  d.EditAmnt.Text = in.EditAmnt;
  d.SpeedButton1Click(&d);
  ui::CloseAction action = ui::CloseAction::caHide;
  // No window closes here, so FormClose is called by hand; without it out would stay empty.
  d.FormClose(&d, action);
  return out;
}

// The name must be the one RunCardDialog asks for. The context's pos is dereferenced, so it must
// not be null.
void RegisterCardDialog() {
  app::Forms().Register("TCC_CpF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TCC_CpF>(*c.pos);
  });
}

}  // namespace payments
