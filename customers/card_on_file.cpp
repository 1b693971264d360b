/*
 * Edits the card kept on file for the client in the main window, a task for operators of rank 4 or
 * more. Opening tests the operator and the client before the form is created, and the form tests
 * the rank again when shown and when saving. Loading fills the boxes from the store but keeps the
 * card's reference and last four digits in members, which a save reuses when no new number is
 * typed. A card swipe arrives as keystrokes ended by Enter; ReadSwipe splits it over the boxes and
 * leaves a mark in `deletestr`, by which the CV2 box knows that the rest of the swipe is still to
 * be dropped.
 */
#include "customers/card_on_file.h"

#include <cctype>
#include <cstdio>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/operator_words.h"
#include "customers/client_rules.h"
#include "payments/card_gateway.h"
#include "payments/card_store.h"
#include "payments/posting.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"

namespace customers {

namespace {

// The text is quoted as typed, so an empty box reads as '' in the message.
std::string NotAnInteger(const std::string& text) { return "'" + text + "' is not a valid integer value"; }

}  // namespace

// Sets only the layout and the handlers. No client data is read here; that waits for FormShow, so
// each showing starts from the client then in the main window.
TCCF::TCCF(app::TPosF& pos) : ui::Form("TCCF", "CCF"), pos_(pos) {
  Caption = "Credit Card Authroization";
  SetBounds(200, 100, 560, 470);
  GroupBox1.SetBounds(8, 8, 540, 84);
  Label1.SetBounds(8, 18, 200, 16);
  edtLoginID.SetBounds(220, 14, 160, 21);
  Label2.SetBounds(8, 40, 200, 16);
  edtMerchantEmail.SetBounds(220, 36, 200, 21);
  Label3.SetBounds(8, 62, 210, 16);
  edtReferrer.SetBounds(220, 58, 200, 21);
  // These three come from the merchant table and are for reading only; the save does not use them.
  for (ui::Edit* e : {&edtLoginID, &edtMerchantEmail, &edtReferrer}) e->Enabled = false;
  GroupBox2.SetBounds(8, 96, 540, 140);
  Label4.SetBounds(8, 18, 90, 16);
  edtFirstName.SetBounds(100, 14, 150, 21);
  Label5.SetBounds(260, 18, 80, 16);
  edtLastName.SetBounds(340, 14, 190, 21);
  Label6.SetBounds(8, 42, 90, 16);
  edtAddress.SetBounds(100, 38, 430, 21);
  Label7.SetBounds(8, 66, 90, 16);
  edtCity.SetBounds(100, 62, 200, 21);
  edtState.SetBounds(305, 62, 80, 21);
  edtZip.SetBounds(390, 62, 140, 21);
  Label8.SetBounds(8, 90, 90, 16);
  edtCountry.SetBounds(100, 86, 150, 21);
  Label9.SetBounds(260, 90, 80, 16);
  edtPhone.SetBounds(340, 86, 190, 21);
  Label10.SetBounds(8, 114, 90, 16);
  edtPurchaserEmail.SetBounds(100, 110, 430, 21);
  GroupBox3.SetBounds(8, 240, 540, 110);
  Label11.SetBounds(8, 18, 150, 16);
  edtAmount.SetBounds(170, 14, 100, 21);
  edtCurrency.SetBounds(275, 14, 80, 21);
  Label12.SetBounds(8, 42, 150, 16);
  edtDescription.SetBounds(170, 38, 360, 21);
  Label13.SetBounds(8, 66, 160, 16);
  edtCardNumber.SetBounds(170, 62, 200, 21);
  edtCV2.SetBounds(375, 62, 60, 21);
  Label14.SetBounds(8, 90, 160, 16);
  edtExpMonth.SetBounds(170, 86, 40, 21);
  edtExpYear.SetBounds(215, 86, 60, 21);
  Label17.SetBounds(285, 90, 80, 16);
  btnSubmit.SetBounds(400, 84, 130, 24);
  // Typed masked: the screen shows the last four digits only (Label17).
  edtCardNumber.PasswordChar = "*";
  edtCV2.PasswordChar = "*";
  GroupBox4.SetBounds(8, 354, 540, 50);
  Label15.SetBounds(8, 20, 70, 16);
  edtResponse.SetBounds(80, 16, 200, 21);
  Label16.SetBounds(290, 20, 120, 16);
  edtAuthorization.SetBounds(415, 16, 115, 21);
  SpeedButton1.SetBounds(8, 410, 120, 50);
  SpeedButton2.SetBounds(134, 410, 100, 50);
  SpeedButton3.SetBounds(240, 410, 20, 20);
  SBFill.SetBounds(266, 410, 150, 50);
  BitBtn1.SetBounds(440, 420, 100, 30);
  BitBtn1.ModalResult = ui::mrOk;

  // Tab order of the purchaser and transaction boxes as they are listed.
  int order = 0;
  for (ui::Edit* e : {&edtFirstName, &edtLastName, &edtAddress, &edtCity, &edtState, &edtZip, &edtCountry, &edtPhone,
                      &edtPurchaserEmail})
    e->TabOrder = order++;
  // The count starts again because these boxes sit in another group box, and tab order counts
  // within each one.
  order = 0;
  for (ui::Control* c : std::initializer_list<ui::Control*>{&edtAmount, &edtCurrency, &edtDescription, &edtCardNumber,
                                                            &edtCV2, &edtExpMonth, &edtExpYear, &btnSubmit})
    c->TabOrder = order++;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  btnSubmit.OnClick = [this](ui::Component* s) { btnSubmitClick(s); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  SpeedButton3.OnClick = [this](ui::Component* s) { SpeedButton3Click(s); };
  SBFill.OnClick = [this](ui::Component* s) { SBFillClick(s); };
  // Entering the number box drops the swipe mark, so that an Enter in CV2 after a number typed by
  // hand is not taken for the end of a swipe. ReadSwipe has to set its mark after moving the focus
  // here, or this would erase it.
  edtCardNumber.OnEnter = [this](ui::Component*) { deletestr.clear(); };
  edtCardNumber.OnKeyPress = [this](ui::Component* s, char32_t& k) { edtCardNumberKeyPress(s, k); };
  edtFirstName.OnKeyPress = [this](ui::Component* s, char32_t& k) { edtFirstNameKeyPress(s, k); };
  edtCV2.OnKeyPress = [this](ui::Component* s, char32_t& k) { edtCV2KeyPress(s, k); };
}

// Reads the rank at each call, so the save is judged by the operator's rank at that moment and not
// by the rank when the form opened. It shows the refusal itself; callers just return.
bool TCCF::Allowed() {
  if (pos_.OperRank >= 4) return true;
  ui::ShowMessage("Nivel 4 o mas para la tarjeta en archivo");
  return false;
}

// Gives "" when the client table is closed, so callers can treat a missing value and an empty one
// alike.
std::string TCCF::PatText(const char* field) {
  std::string v;
  app::Guarded([&] {
    if (pos_.wwTBLPat->Active()) v = pos_.wwTBLPat->FieldByName(field).AsString();
  });
  return v;
}

void TCCF::ClientNum2Text(std::string& text) {
  // The client panel's sub-number box; a window without the panel has
  // client pairs with sub-number 0 only.
  auto* e = pos_.Find<ui::Edit>("EdPatnum2");
  text = e ? e->Text() : std::string("0");
  // A blank box counts as sub-number 0, so client 305 with nothing typed beside it is looked up
  // and saved as the pair 305 and 0.
  if (text.empty()) text = "0";
}

// Fills the merchant boxes first, then the client's card. Each early return leaves the boxes not
// yet reached as they were, so a caller that needs them blank must clear them first, as FormShow
// does.
void TCCF::LoadRows() {
  kdb::TKDBDatabase* db = nullptr;
  app::Guarded([&] {
    app::OpenIfClosed(*pos_.wwTBLInv);
    db = pos_.wwTBLInv->Database();
  });
  if (!db) return;
  std::string currency;
  app::Guarded([&] {
    auto m = payments::OpenTable(*db, "CCMrchnt");
    m->First();
    // Leaves only the guarded block: without a merchant row the card is still looked up, with the
    // currency left empty.
    if (m->Eof()) return;
    edtLoginID.Text = m->FieldByName("LoginId").AsString();
    edtMerchantEmail.Text = m->FieldByName("MerchantEmail").AsString();
    edtReferrer.Text = m->FieldByName("AuthorizedReferrer").AsString();
    currency = m->FieldByName("Currency").AsString();
  });
  std::int64_t num = 0;  // a client number: ten digits with the area code
  int num2 = 0;
  std::string num2Text;
  ClientNum2Text(num2Text);
  if (!WholeNumber(pos_.wwDBECliNum.Text(), num)) return;
  if (!num2Text.empty() && !WholeNumber(num2Text, num2)) return;
  payments::StoredCard c;
  app::Guarded([&] { c = payments::ReadStoredCard(*db, num, num2); });
  if (!c.Found) return;
  edtFirstName.Text = c.FirstName;
  edtLastName.Text = c.LastName;
  edtAddress.Text = c.Address;
  edtCity.Text = c.City;
  edtState.Text = c.State;
  edtZip.Text = c.Zip;
  edtCountry.Text = c.Country;
  edtPhone.Text = c.Phone;
  edtPurchaserEmail.Text = c.Email;
  // The currency shown is the merchant's, not the one read with the card; a save then writes what
  // this box holds.
  edtCurrency.Text = currency;
  // The card itself stays off the screen: its reference is kept here, its
  // last four digits shown.
  storedToken_ = c.Token;
  storedLast4_ = c.Last4;
  Label17.Caption = c.Last4;
  // A zero month or year means that none is stored and shows as an empty box, not as "0".
  edtExpMonth.Text = c.ExpMonth ? std::to_string(c.ExpMonth) : std::string();
  edtExpYear.Text = c.ExpYear ? std::to_string(c.ExpYear) : std::string();
}

// A refused operator gets a cancelled form before any client data is read.
void TCCF::FormShow(ui::Component*) {
  if (!Allowed()) {
    ModalResult = ui::mrCancel;
    return;
  }
  Label17.Caption = "";
  // These must be cleared before loading. If the new client has no card, LoadRows returns early,
  // and a reference left from the client shown before would be saved under this one.
  storedToken_.clear();
  storedLast4_.clear();
  for (ui::Edit* e : {&edtLoginID, &edtMerchantEmail, &edtReferrer, &edtFirstName, &edtLastName, &edtAddress, &edtCity,
                      &edtState, &edtZip, &edtCountry, &edtPhone, &edtPurchaserEmail, &edtCurrency, &edtCardNumber,
                      &edtCV2, &edtExpMonth, &edtExpYear})
    e->Clear();
  LoadRows();
  // Offered only when no first name was loaded, since the button overwrites the boxes. This is
  // decided once, at showing, after the load.
  SBFill.Visible = edtFirstName.Text().empty();
}

void TCCF::btnSubmitClick(ui::Component*) { BitBtn1.SetFocus(); }

void TCCF::SpeedButton2Click(ui::Component*) { edtCardNumber.SetFocus(); }

// Puts the stored values back over what was typed when a card is found. The card number and CV2
// boxes are not touched.
void TCCF::SpeedButton3Click(ui::Component*) {
  LoadRows();
  edtAuthorization.Clear();
}

// Overwrites its boxes whether or not they hold text, and blanks those whose client field is
// empty. ReadSwipe differs: it fills only the empty ones.
void TCCF::SBFillClick(ui::Component*) {
  edtFirstName.Text = PatText("FirstName");
  edtLastName.Text = PatText("LastNames");
  edtAddress.Text = PatText("Addr1");
  edtCity.Text = PatText("Addr2");
  edtState.Text = PatText("Id1");
  edtZip.Text = PatText("Id2");
  edtPhone.Text = PatText("Telephone");
  edtPurchaserEmail.Text = PatText("Telephone2");
}

// Splits a swipe by its two carets. "%B1234^SURNAME/GIVEN^2712" gives number 1234, last name
// SURNAME, first name GIVEN, year 2027 and month 12. Callers must have checked that the text
// begins with "%B".
void TCCF::ReadSwipe(bool fromFirstName) {
  ui::Edit& box = fromFirstName ? edtFirstName : edtCardNumber;
  // Copied before anything else because the boxes, including the one that received the swipe, are
  // overwritten below.
  const std::string swipe = box.Text();
  // The order matters: entering the number box clears `deletestr`, so the mark is set after this
  // move.
  if (fromFirstName) edtCardNumber.SetFocus();
  deletestr = "a";
  // The number runs from "%B" to the first "^": 15, 16 or 19 digits.
  const size_t caret = swipe.find('^');
  std::string number;
  // Starts at 2 to skip "%B". Without a caret the bound is the end of the text, and characters
  // other than digits are dropped either way.
  for (size_t i = 2; i < swipe.size() && i < caret; ++i)
    if (std::isdigit(static_cast<unsigned char>(swipe[i]))) number += swipe[i];
  edtCardNumber.Text = number;
  edtCV2.SetFocus();
  edtCV2.Clear();
  // With no caret the rest is empty: both searches below fail, the expiry boxes keep their text
  // and both names become empty.
  const std::string rest = caret == std::string::npos ? std::string() : swipe.substr(caret + 1);
  const size_t a = rest.find('^');
  const size_t s = rest.find('/');
  if (a != std::string::npos) {
    // The year comes before the month here, two digits each. Starting at the very end of the text
    // gives an empty piece, but a start beyond it would throw, hence the length test for the
    // month.
    edtExpYear.Text = "20" + rest.substr(a + 1, 2);
    edtExpMonth.Text = a + 3 < rest.size() ? rest.substr(a + 3, 2) : std::string();
  }
  edtCV2.Clear();
  // A slash parts the names only when it stands before the second caret; a later one belongs to
  // other data. Without it the whole name goes to the last name, and the first name is emptied
  // because it may still hold the raw swipe.
  if (s != std::string::npos && (a == std::string::npos || s < a)) {
    edtFirstName.Text = rest.substr(s + 1, a == std::string::npos ? std::string::npos : a - s - 1);
    edtLastName.Text = rest.substr(0, s);
  } else {
    edtFirstName.Text = "";
    edtLastName.Text = rest.substr(0, a);
  }
  Label17.Caption = payments::LastFourOf(number);
  if (fromFirstName && edtCountry.Text().empty()) edtCountry.Text = "USA";
  // Keeps text already in the box; otherwise takes the client's field, and the fallback when that
  // is empty too. An empty address with an empty Addr1 becomes "No address".
  auto fill = [&](ui::Edit& e, const char* field, const std::string& fallback) {
    if (!e.Text().empty()) return;
    const std::string v = PatText(field);
    e.Text = v.empty() ? fallback : v;
  };
  fill(edtAddress, "Addr1", "No address");
  fill(edtCity, "Addr2", "No city");
  fill(edtState, "Addr2", "No State");
  fill(edtZip, "Addr2", "0000");
  // A client number can stand in for the phone because it is ten digits with the area code.
  fill(edtPhone, "Telephone", PatText("Num"));
  fill(edtPurchaserEmail, "Telephone2", kNoEmail);
}

// Setting the key to 0 swallows the Enter, so nothing else acts on it. Only text beginning with
// "%B" is split; a number typed by hand stays as it is.
void TCCF::edtCardNumberKeyPress(ui::Component*, char32_t& Key) {
  if (Key != U'\r') return;
  Key = 0;
  if (edtCardNumber.Text().rfind("%B", 0) == 0) ReadSwipe(false);
}

// Takes a swipe made while the cursor is in the first name box; `true` tells ReadSwipe to read
// that box and to move the focus off it.
void TCCF::edtFirstNameKeyPress(ui::Component*, char32_t& Key) {
  if (Key != U'\r') return;
  Key = 0;
  if (edtFirstName.Text().rfind("%B", 0) == 0) ReadSwipe(true);
}

// After a swipe, the first Enter here ends the leftover text and uses up the mark. The next Enter,
// or the first one after typing by hand, moves on to the next control.
void TCCF::edtCV2KeyPress(ui::Component*, char32_t& Key) {
  if (Key != U'\r') return;
  Key = 0;
  if (deletestr == "a") {
    // The tail of a swipe (its second track) is thrown away.
    edtCV2.Clear();
    deletestr.clear();
  } else {
    SelectNext();
  }
}

// Checks the rank and the numbers, builds the whole record, and only then writes it. The boxes and
// the remembered card change only after the store has succeeded.
void TCCF::SpeedButton1Click(ui::Component*) {
  if (!Allowed()) return;
  std::int64_t num = 0;  // a client number: ten digits with the area code
  int num2 = 0, month = 0, year = 0;
  std::string num2Text;
  ClientNum2Text(num2Text);
  if (!WholeNumber(pos_.wwDBECliNum.Text(), num)) {
    ui::ShowMessage(NotAnInteger(pos_.wwDBECliNum.Text()));
    return;
  }
  // Tests the sub-number, the month and the year in that order and stops at the first that is no
  // whole number, before anything is written.
  for (auto [text, out] : {std::pair<std::string, int*>{num2Text, &num2},
                           {edtExpMonth.Text(), &month}, {edtExpYear.Text(), &year}}) {
    if (!WholeNumber(text, *out)) {
      ui::ShowMessage(NotAnInteger(text));
      return;
    }
  }
  payments::StoredCard c;
  c.FirstName = edtFirstName.Text();
  c.LastName = edtLastName.Text();
  c.Address = edtAddress.Text();
  c.City = edtCity.Text();
  c.State = edtState.Text();
  c.Zip = edtZip.Text();
  c.Country = edtCountry.Text();
  c.Phone = edtPhone.Text();
  c.Email = edtPurchaserEmail.Text();
  c.Currency = edtCurrency.Text();
  c.ExpMonth = month;
  c.ExpYear = year;
  const std::string typed = edtCardNumber.Text();
  // An empty box keeps the remembered card, so an address can be changed without typing the card
  // again. With 1111 remembered, typing a card number ending in 4242 stores "4242" and an empty
  // reference; the full number is not put in the record. Other text replaces the reference and
  // keeps 1111.
  if (typed.empty()) {
    c.Token = storedToken_;
    c.Last4 = storedLast4_;
  } else if (payments::LooksLikeCardNumber(typed)) {
    // A new card: its last four digits; a reference of the old card would
    // charge the wrong one, so none is kept.
    c.Last4 = payments::LastFourOf(typed);
  } else {
    c.Token = typed;  // the gateway's reference, typed
    c.Last4 = storedLast4_;
  }
  kdb::TKDBDatabase* db = nullptr;
  app::Guarded([&] {
    app::OpenIfClosed(*pos_.wwTBLInv);
    db = pos_.wwTBLInv->Database();
  });
  if (!db) return;
  // On failure the message is shown and all boxes keep their text, so the clerk can correct it and
  // save again.
  try {
    payments::StoreCard(*db, num, num2, c);
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
    return;
  }
  // Kept in step with the store: a second save with an empty number box must repeat the card just
  // written, not the one loaded at first. The CV2 is wiped without having been part of the record.
  storedToken_ = c.Token;
  storedLast4_ = c.Last4;
  Label17.Caption = c.Last4;
  edtCardNumber.Clear();
  edtCV2.Clear();
  // The clerk is told what the client's row now holds: a card (its last
  // four digits and expiry only) or none.
  char expiry[16];
  // Pads the month to two digits: month 7 and year 2027 give "07/2027".
  std::snprintf(expiry, sizeof expiry, "%02d/%d", month, year);
  // Either part is enough to count as a card, since a newly typed number has last four digits but
  // no reference.
  const bool card = !c.Last4.empty() || !c.Token.empty();
  ui::ShowMessage(card ? app::InScreenLanguage("Tarjeta en archivo guardada: termina en " + c.Last4 + ", vence " + expiry + ".",
                                               "Card on file stored: ending in " + c.Last4 + ", expiring " + expiry + ".")
                       : app::InScreenLanguage("Datos guardados: el cliente no tiene tarjeta en archivo.",
                                               "Data stored: the client has no card on file."));
}

void OpenCardOnFile(app::TPosF& pos) {
  // The gate reads the operator signed in, never a label; it is tested
  // before anything is opened.
  if (pos.OperatorHolder_.empty() || pos.OperRank < 4) {
    ui::ShowMessage(app::InScreenLanguage("Nivel 4 o mas para la tarjeta en archivo",
                                          "Rank 4 or more for the card on file"));
    return;
  }
  // Loading and saving both find the card by this number, so the form is not opened without it.
  if (pos.wwDBECliNum.Text().empty()) {
    ui::ShowMessage(app::InScreenLanguage("Entre el cliente antes de su tarjeta en archivo.",
                                          "Enter the client before the card on file."));
    return;
  }
  // The form is created by name, so RegisterCardOnFile must have run before this.
  app::ShowForm("TCCF", "Credit Card Authroization", app::FormContext{&pos, {}});
}

// The menu handler keeps a reference to `pos`, which therefore has to outlive the menu item.
void AddCardOnFileOpener(app::TPosF& pos) {
  pos.Clientes1.AddItem("TarjetaArchivo1", "Tarjeta en Archivo", [&pos](ui::Component*) { OpenCardOnFile(pos); });
}

void RegisterCardOnFile() {
  // The factory uses the context's window pointer without a test; whoever opens this form must set
  // it, as OpenCardOnFile does.
  app::Forms().Register("TCCF", [](const app::FormContext& c) { return std::make_unique<TCCF>(*c.pos); });
}

}  // namespace customers
