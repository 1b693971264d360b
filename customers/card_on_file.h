#pragma once
// The card on file of the client on the main window, `TCCF` ("Credit Card
// Authroization"): shows the merchant account, the purchaser's data and
// the client's stored card, reads a swipe from a reader typing track one
// and Enter into the card-number or first-name box, fills the purchaser
// from the client, and stores the card in `PatCC`. It sends nothing.
//
// What is stored is what charging the card again needs (payments/
// card_store.h): the gateway's reference when one is typed, the last four
// digits and the expiry; never the number, never the verification value.
// The number and the verification value are typed masked and the screen
// shows the last four digits only. Opening the form and storing need an
// operator of rank 4 or more.
//
// Opened by class name, app::ShowForm("TCCF", ...); on the counter by the
// client menu's "Tarjeta en Archivo" (OpenCardOnFile below).

#include <string>

#include "app/main_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace customers {

// The placeholder e-mail of a client without one.
inline constexpr const char* kNoEmail = "sin-correo@correo.invalid";

class TCCF : public ui::Form {
 public:
  explicit TCCF(app::TPosF& pos);

  void FormShow(ui::Component* Sender);
  void btnSubmitClick(ui::Component* Sender);
  void SpeedButton1Click(ui::Component* Sender);
  void SpeedButton2Click(ui::Component* Sender);
  void SpeedButton3Click(ui::Component* Sender);
  void SBFillClick(ui::Component* Sender);
  void edtCardNumberKeyPress(ui::Component* Sender, char32_t& Key);
  void edtFirstNameKeyPress(ui::Component* Sender, char32_t& Key);
  void edtCV2KeyPress(ui::Component* Sender, char32_t& Key);

  ui::GroupBox GroupBox1{this, "GroupBox1", "CC Data:"};
  ui::Label Label1{&GroupBox1, "Label1", "Authorize.Net Login ID:"};
  ui::Edit edtLoginID{&GroupBox1, "edtLoginID"};
  ui::Label Label2{&GroupBox1, "Label2", "Merchant Email Address:"};
  ui::Edit edtMerchantEmail{&GroupBox1, "edtMerchantEmail"};
  ui::Label Label3{&GroupBox1, "Label3", "Authorize.Net Authorized Referrer:"};
  ui::Edit edtReferrer{&GroupBox1, "edtReferrer"};
  ui::GroupBox GroupBox2{this, "GroupBox2", "Purchaser Info:"};
  ui::Label Label4{&GroupBox2, "Label4", "First Name:"};
  ui::Edit edtFirstName{&GroupBox2, "edtFirstName"};
  ui::Label Label5{&GroupBox2, "Label5", "Last Name:"};
  ui::Edit edtLastName{&GroupBox2, "edtLastName"};
  ui::Label Label6{&GroupBox2, "Label6", "Address:"};
  ui::Edit edtAddress{&GroupBox2, "edtAddress"};
  ui::Label Label7{&GroupBox2, "Label7", "City/State/Zip:"};
  ui::Edit edtCity{&GroupBox2, "edtCity"};
  ui::Edit edtState{&GroupBox2, "edtState"};
  ui::Edit edtZip{&GroupBox2, "edtZip"};
  ui::Label Label8{&GroupBox2, "Label8", "Country:"};
  ui::Edit edtCountry{&GroupBox2, "edtCountry"};
  ui::Label Label9{&GroupBox2, "Label9", "Phone:"};
  ui::Edit edtPhone{&GroupBox2, "edtPhone"};
  ui::Label Label10{&GroupBox2, "Label10", "Email:"};
  ui::Edit edtPurchaserEmail{&GroupBox2, "edtPurchaserEmail"};
  ui::GroupBox GroupBox3{this, "GroupBox3", "Transaction:"};
  ui::Label Label11{&GroupBox3, "Label11", "Amount / Currency:"};
  ui::Edit edtAmount{&GroupBox3, "edtAmount"};
  ui::Edit edtCurrency{&GroupBox3, "edtCurrency"};
  ui::Label Label12{&GroupBox3, "Label12", "Description:"};
  ui::Edit edtDescription{&GroupBox3, "edtDescription"};
  ui::Label Label13{&GroupBox3, "Label13", "Card Number / CV2 Code:"};
  ui::Edit edtCardNumber{&GroupBox3, "edtCardNumber"};
  ui::Edit edtCV2{&GroupBox3, "edtCV2"};
  ui::Label Label14{&GroupBox3, "Label14", "Expiration Month / Year:"};
  ui::Edit edtExpMonth{&GroupBox3, "edtExpMonth"};
  ui::Edit edtExpYear{&GroupBox3, "edtExpYear"};
  ui::Label Label17{&GroupBox3, "Label17"};
  ui::Button btnSubmit{&GroupBox3, "btnSubmit", "Submit Transaction"};
  ui::GroupBox GroupBox4{this, "GroupBox4", "Response:"};
  ui::Label Label15{&GroupBox4, "Label15", "Response:"};
  ui::Edit edtResponse{&GroupBox4, "edtResponse"};
  ui::Label Label16{&GroupBox4, "Label16", "Authorization Code:"};
  ui::Edit edtAuthorization{&GroupBox4, "edtAuthorization"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Save Client's \r\nCredit Card data"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Click to \r\nScan Card"};
  ui::SpeedButton SpeedButton3{this, "SpeedButton3"};
  ui::SpeedButton SBFill{this, "SBFill", "Click Here to\r\nuse Client's Data to \r\nfill Purchaser Info"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};

 private:
  bool Allowed();
  void ReadSwipe(bool fromFirstName);
  void LoadRows();
  std::string PatText(const char* field);
  void ClientNum2Text(std::string& text);

  app::TPosF& pos_;
  std::string deletestr;    // "a" from a swipe until the rest of it is thrown away
  std::string storedToken_; // the reference of the card shown, as stored
  std::string storedLast4_;
};

void RegisterCardOnFile();

// The opener of the card on file: the item "Tarjeta en Archivo" of the
// window's client menu, for an operator of rank 4 or more signed in, on the
// client in the number field (a message says what is missing otherwise).
void OpenCardOnFile(app::TPosF& pos);
void AddCardOnFileOpener(app::TPosF& pos);

}  // namespace customers
