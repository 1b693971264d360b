#pragma once
// The card-not-present batch `TCCnotPF`: every open ticket due by today and
// not fully paid whose client keeps a card on file, narrowed to one route
// and to finished tickets; "Cobrar a tarjetas" charges one ticket per
// client (the first listed) to the stored card at the gateway's
// "/quick_link" (payments/card_not_present.h). An approved charge is
// recorded (journal, client, day row, the ticket to the history as
// delivered) and two card receipts print with the card's last four digits.
//
// Charging needs a signed-in operator of rank 4 or more and a confirmation;
// each ticket's balance is read again just before its charge, so a ticket
// paid or delivered since the list was read is passed over. An HTTP error
// stops the run; what was charged before it stays recorded.
//
// Opened by class name, app::ShowForm("TCCnotPF", ...); the opener fills
// the route box `wwDBEdit1`.

#include <memory>
#include <string>

#include "app/main_window.h"
#include "app/shared.h"
#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_table.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace payments {

// Rank needed to charge the stored cards or see a card's record.
inline constexpr int kStoredCardRank = 4;

class TCCnotPF : public ui::Form {
 public:
  explicit TCCnotPF(app::TPosF& pos);
  ~TCCnotPF() override;

  void FormShow(ui::Component* Sender);
  void CheckBoxClick(ui::Component* Sender);      // both filters
  void SpeedButton7Click(ui::Component* Sender);  // "Cobrar a tarjetas"
  void SpeedButton6Click(ui::Component* Sender);  // the card's record
  void SpeedButton8Click(ui::Component* Sender);  // the list report

  std::string aprobado;  // "si" after an approved charge, else the reply's second character
  int CcOption = 2;      // the journal's card type of the last reply
  std::string AuthCode, RefNum;
  int Charged = 0;       // tickets charged in the last run
  // The list report goes to this PDF file instead of the screen (tests).
  std::string ListFile;

  ui::Label Label1{this, "Label1", "Ruta"};
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Solo Ruta"};
  ui::CheckBox CheckBox2{this, "CheckBox2", "Solo terminadas"};
  ui::SpeedButton SpeedButton7{this, "SpeedButton7", "Cobrar a tarjetas"};
  ui::SpeedButton SpeedButton6{this, "SpeedButton6", "Token\r\nInfo."};
  ui::SpeedButton SpeedButton8{this, "SpeedButton8", "Imprime"};
  ui::Label Label2{this, "Label2", "Clientes con un * en el numero de token no seran procesados."};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Label Label3{this, "Label3"};
  ui::Label Label4{this, "Label4", "Aprobado"};
  ui::Label Label5{this, "Label5", "Denegado"};
  ui::Edit Edit1{this, "Edit1"};          // "# Token": the card being charged, as shown
  ui::Edit EditAmnt{this, "EditAmnt"};    // "Cantidad"
  ui::Edit EdtResponse{this, "EdtResponse"};  // "Respuesta"
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};

  kdb::TKDBQuery& QCC() { return *qcc_; }

 private:
  kdb::TKDBDatabase& Database();
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBQuery> qcc_;
  kdb::TDataSource source_;
};

// The record view "Credit Card Info" on the stored cards (`PatCC`), opened
// by "Token Info." at the listed client's card: every card can be browsed,
// added, changed and deleted with the navigator, or found by client number
// in "Search". Enter moves from field to field; cancelling changes asks
// first. The token is never shown: "Client Token" shows the card as the list
// does and takes a new token, or the "*" mark (payments::TokenFromTyped); a
// card number typed there is refused.
class TCardInfoF : public ui::Form {
 public:
  TCardInfoF(app::TPosF& pos, const app::ClientKey& client);
  ~TCardInfoF() override;

  kdb::TKDBTable& Cards() { return *cards_; }

  ui::DBNavigator Nav{this, "Nav"};
  ui::Label LabSearch{this, "LabSearch", "Search"};
  ui::Edit EdSearch{this, "EdSearch"};
  ui::Label LabNum{this, "LabNum", "Num"};
  ui::DBEdit EdNum{this, "EdNum"};
  ui::Label LabNum2{this, "LabNum2", "Num2"};
  ui::DBEdit EdNum2{this, "EdNum2"};
  ui::Label LabFirstName{this, "LabFirstName", "FirstName"};
  ui::DBEdit EdFirstName{this, "EdFirstName"};
  ui::Label LabLastName{this, "LabLastName", "LastName"};
  ui::DBEdit EdLastName{this, "EdLastName"};
  ui::Label LabEmail{this, "LabEmail", "Email"};
  ui::DBEdit EdEmail{this, "EdEmail"};
  ui::Label LabDescription{this, "LabDescription", "Description"};
  ui::DBEdit EdDescription{this, "EdDescription"};
  ui::Label LabToken{this, "LabToken", "Client Token"};
  ui::Edit EdToken{this, "EdToken"};
  ui::Label LabToken2{this, "LabToken2", "Token2"};
  // The card's last four digits, as the gateway gave them: shown, never
  // typed (an older row's second field may hold a security code, which
  // never shows).
  ui::Edit EdCardNum2{this, "EdCardNum2"};
  ui::Label LabExpMonth{this, "LabExpMonth", "ExpMonth"};
  ui::DBEdit EdExpMonth{this, "EdExpMonth"};
  ui::Label LabExpYear{this, "LabExpYear", "ExpYear"};
  ui::DBEdit EdExpYear{this, "EdExpYear"};
  ui::Label LabChrg1{this, "LabChrg1", "Chrg1"};
  ui::DBEdit EdChrg1{this, "EdChrg1"};
  ui::Label LabChrg2{this, "LabChrg2", "Chrg2"};
  ui::DBEdit EdChrg2{this, "EdChrg2"};
  ui::Label LabCurrency{this, "LabCurrency", "Currency"};
  ui::DBEdit EdCurrency{this, "EdCurrency"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};

 private:
  void ShowToken();
  std::unique_ptr<kdb::TKDBTable> cards_;
  kdb::TDataSource source_;
  bool showing_ = false;     // the box is being filled, not typed in
  bool tokenTyped_ = false;  // the operator typed in "Client Token"
  // The row as it stood when its change began: a row left as it was is
  // dropped on closing without a question.
  std::vector<std::string> before_;
  std::vector<std::string> RowValues();
};

void RegisterCardNotPresentForm();

}  // namespace payments
