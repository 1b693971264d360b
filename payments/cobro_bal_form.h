#pragma once
// The balance-payment form `TcobroBalf`: money from a client against the
// client's outstanding balance, away from any ticket. The client is the
// current row of the main window's client table. An amount paid in cash,
// by cheque or by card, with an optional discount or credit and a change
// calculator; "Cobro    F10" posts it (payments/posting.h,
// PostBalancePayment: one transaction), then the receipt and the drawer.
//
// Card side: a card charge goes through the card step (payments/card_step.h)
// and its card dialog: a swipe beginning in the discount, paid or tendered
// field or in the pay list starts it; a card tender chosen on the panel or
// posted goes through it where the dialog runs (flag b or the sales-tax
// service), and only an approved charge posts. The group view lists the clients who owe money and have
// a card on file; "Cobro de todos \r\nlos balances" charges each of them
// their balance as it stands at the charge, on their stored card
// (ChargeStoredCard), after a rank check and a confirmation.
//
// Opened by the main window's balance-payment button (app::ShowForm
// "TcobroBalf"); nobody signed in: the form answers cancel at once.

#include <string>
#include <vector>

#include "app/main_window.h"
#include "payments/card_gateway.h"
#include "payments/card_step.h"
#include "payments/money_cell.h"
#include "payments/money_out.h"
#include "payments/posting.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/touch_keys.h"

namespace payments {

class TcobroBalf : public ui::Form {
 public:
  explicit TcobroBalf(app::TPosF& pos);

  void FormShow(ui::Component* Sender);
  void ENDiscountEnter(ui::Component* Sender);
  void ENDiscountExit(ui::Component* Sender);
  void ENPaidEnter(ui::Component* Sender);
  void ENPaidExit(ui::Component* Sender);
  void wwDBCBPayMEnter(ui::Component* Sender);
  void wwDBCBPayMCloseUp(ui::Component* Sender);
  void wwDBCBPayMExit(ui::Component* Sender);
  void wwDBEdit3Enter(ui::Component* Sender);
  void wwDBEdit3Exit(ui::Component* Sender);
  void wwDBEdit3Change(ui::Component* Sender);
  void BitBtn1Click(ui::Component* Sender);
  void BitBtn2Click(ui::Component* Sender);
  void SpeedButton8Click(ui::Component* Sender);
  void SBMenudoClick(ui::Component* Sender);
  void SBCC_CPClick(ui::Component* Sender);
  void SBPrintCCClick(ui::Component* Sender);
  void CardCheck();
  void SpeedButton5Click(ui::Component* Sender);
  void SBSignatureClick(ui::Component* Sender);
  void SBCobroTodosClick(ui::Component* Sender);
  void QuickTenderClick(ui::Component* Sender);
  void CoinClick(kdb::Currency c);
  void BillClick(int bill);

  // ---- the money-entry record ----
  kdb::Currency Dollar1, Dollar2, Dollar3, Dollar5, Dollar7;
  int fromCobroB = 0;
  std::string descuentofrom, pagofrom, entregadofrom, flag11, flag12;
  std::string aprobado;
  CardDialogOut LastCard;  // the card dialog's answer of the last card step
  CardStep& Card() { return card_; }

  // A row of the group view: a client who owes money and has a card on file.
  struct GroupRow {
    std::int64_t num = 0;  // a client number: ten digits do not fit 32 bits
    int num2 = 0;
    std::string LastName, FirstName;
    kdb::Currency Balance;
  };
  const std::vector<GroupRow>& Group() const { return group_; }
  bool GroupOpen() const { return groupOpen_; }

  // ---- controls ----
  ui::Label Label1{this, "Label1", "Num Cliente"};
  ui::Edit DBEdit1{this, "DBEdit1"};
  ui::Label Label2{this, "Label2", "Deuda"};
  ui::Edit DBEdit2{this, "DBEdit2"};
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};  // last names
  ui::Edit wwDBEdit2{this, "wwDBEdit2"};  // first name
  ui::Label Label3{this, "Label3", "Descuento o \r\nCredito"};
  // The cells typed into take their keys through the form's model, so
  // that an amount selected on entering is replaced by what is typed, on
  // screen as headless.
  MoneyCell ENDiscount{this, "ENDiscount", kDiscountPicture};
  ui::ComboBox wwDBLookupCombo1{this, "wwDBLookupCombo1"};  // "Key Desc" of the reasons
  ui::Label Label4{this, "Label4", "Balance"};
  ui::Edit ENBalance{this, "ENBalance"};
  ui::Label Label5{this, "Label5", "Pago"};
  MoneyCell ENPaid{this, "ENPaid", kPaidPicture};
  ui::Label Label6{this, "Label6", "Metodo"};
  ui::ComboBox wwDBCBPayM{this, "wwDBCBPayM"};
  ui::Label Label7{this, "Label7", "Entregado"};
  MoneyCell wwDBEdit3{this, "wwDBEdit3", kPaidPicture};
  ui::Label Label8{this, "Label8", "Cambio"};
  ui::Edit ENChangeDue{this, "ENChangeDue"};
  ui::Label Label9{this, "Label9", "Cantidad - tax"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Label PayWarning{this, "PayWarning"};
  ui::Panel Panel1{this, "Panel1"};
  ui::SpeedButton SBdollar{&Panel1, "SBdollar", "Cash"}, SBVisa{&Panel1, "SBVisa", "Visa"},
      SBamx{&Panel1, "SBamx", "AMX"}, SBmc{&Panel1, "SBmc", "Master"}, SBChk{&Panel1, "SBChk", "Cheque"},
      SBdebit{&Panel1, "SBdebit", "Debit"};
  ui::SpeedButton Image7{&Panel1, "Image7"}, Image8{&Panel1, "Image8"}, Image9{&Panel1, "Image9"},
      Image10{&Panel1, "Image10"}, Image11{&Panel1, "Image11"}, Image12{&Panel1, "Image12"};
  ui::SpeedButton SBEdit8{this, "SBEdit8"}, SBEdit9{this, "SBEdit9"}, SBEdit5{this, "SBEdit5"},
      SBEdit7{this, "SBEdit7"};
  ui::SpeedButton SBone{this, "SBone", ".01"}, SBfive{this, "SBfive", ".05"}, SBten{this, "SBten", ".10"},
      SB25{this, "SB25", ".25"};
  ui::SpeedButton Image1{this, "Image1", "1"}, Image2{this, "Image2", "5"}, Image3{this, "Image3", "10"},
      Image4{this, "Image4", "20"}, Image5{this, "Image5", "50"}, Image6{this, "Image6", "100"};
  ui::RadioGroup RadioGroup2{this, "RadioGroup2", "Imprime Recibo"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cobro    F10"};
  ui::BitBtn BitBtn4{this, "BitBtn4", "&Cancel"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "Busca Cliente"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "OK"};
  ui::SpeedButton SpeedButton8{this, "SpeedButton8", "Transacciones del cliente"};
  ui::SpeedButton SpeedButton33{this, "SpeedButton33", "Abre \r\nNuevo \r\nKalvo"};
  ui::Label LabToken{this, "LabToken", "Token TrjCrd"};
  ui::SpeedButton SBToken{this, "SBToken"};
  ui::SpeedButton SpeedButton5{this, "SpeedButton5", "Cobros en\r\ngrupo usando\r\ntarjeta credito "};
  ui::SpeedButton SBSignature{this, "SBSignature", "Entrar Firma \r\nen Archivo"};
  ui::SpeedButton SBCobroTodos{this, "SBCobroTodos", "Cobro de todos \r\nlos balances"};
  // The touch screen's keys along the foot: each types into the field
  // that has the focus.
  ui::TouchKeys TouchKeys1{this, "TK", {"1234567890.-"}, 16, 590, 50, 44, 3};
  ui::ListBox wwDBGrid1{this, "wwDBGrid1"};
  ui::SpeedButton SBCC_CP{this, "SBCC_CP"};
  ui::SpeedButton SBPrintCC{this, "SBPrintCC"};

 private:
  kdb::TKDBTable& Pat() { return *pos_.wwTBLPat; }
  kdb::TKDBDatabase& Database();
  app::ClientKey Client();
  kdb::Currency ClientBalance();
  bool Flag(int position);
  void ShowCells();
  // The client's number, debt and names from the counter's client row.
  void ShowClientFields();
  void ReadCells();
  void ShowSuggestions(bool on);
  void ComputeSuggestions();
  void ShowWithoutTax(kdb::Currency v);
  int PayMethod();
  CardDialogIn CardIn(kdb::Currency amount);
  void SwipeStart(bool fromTendered);
  void OpenGroup();
  void PrintBalanceReceipt(const BalancePaymentInput& in, int recNum);

  app::TPosF& pos_;
  std::vector<GroupRow> group_;
  bool groupOpen_ = false;
  CardStep card_;  // the card charged in this showing, if any
  std::string receiptHanded_, receiptChange_;
};

}  // namespace payments
