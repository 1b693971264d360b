#pragma once
// The payment form of a client's marked tickets, `TCobroTodasF`: one
// payment for every ticket of the client that the ticket chooser marked,
// posted ticket by ticket in three passes (picked up and paid, paid in
// advance, picked up on credit) with the client and day rows, then the
// picked-up tickets leave the open tickets (payments/posting.h,
// PostSelectedTickets: one transaction). The drawer and the receipt follow.
//
// The chooser sets on the main window before showing it by class name:
// totalchrg, totPrepV, totupch, creditvar (and the settings' InvNumList).
// Nobody signed in: the form answers cancel at once.

#include <string>

#include "app/main_window.h"
#include "payments/card_gateway.h"
#include "payments/card_step.h"
#include "payments/money_cell.h"
#include "payments/money_out.h"
#include "payments/posting.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace payments {

class TCobroTodasF : public ui::Form {
 public:
  explicit TCobroTodasF(app::TPosF& pos);

  void FormShow(ui::Component* Sender);
  void ENPaidEnter(ui::Component* Sender);
  void ENPaidExit(ui::Component* Sender);
  void wwDBEdit1Enter(ui::Component* Sender);
  void wwDBEdit1Exit(ui::Component* Sender);
  void wwDBEdit1Change(ui::Component* Sender);
  void wwDBCBPayMEnter(ui::Component* Sender);
  void wwDBCBPayMCloseUp(ui::Component* Sender);
  void wwDBCBPayMExit(ui::Component* Sender);
  void BitBtn1Enter(ui::Component* Sender);
  void BitBtn1Click(ui::Component* Sender);
  void SBPreppercClick(ui::Component* Sender);
  void SBCC_CPClick(ui::Component* Sender);
  // A card approved for less than the paid cell holds (a partial
  // authorisation): the paid cell takes the amount authorised.
  void TakeAuthorisedAmount();
  void SBPrintCCClick(ui::Component* Sender);
  void QuickTenderClick(ui::Component* Sender);
  void CoinClick(kdb::Currency c);
  void BillClick(int bill);

  kdb::Currency Dollar1, Dollar2, Dollar3, Dollar5, Dollar7;
  std::string aprobado, invList, cobravar, Pagofrom, Entregadofrom, flag11, flag12;
  int fromcobrot = 0;
  CardDialogOut LastCard;
  PostedSelection Posted;  // what the posting did
  CardStep& Card() { return card_; }

  // ---- controls ----
  ui::Label Label1{this, "Label1", "Total"};
  ui::Edit ENTotal{this, "ENTotal"};
  ui::Label Label3{this, "Label3", "Deposito"};
  ui::Edit ENDeposit{this, "ENDeposit"};
  ui::Label Label4{this, "Label4", "Pago"};
  // The cells typed into take their keys through the form's model, so
  // that an amount selected on entering is replaced by what is typed, on
  // screen as headless.
  MoneyCell ENPaid{this, "ENPaid", kPaidOrReturnPicture};
  ui::Label Label5{this, "Label5", "Metodo"};
  ui::ComboBox wwDBCBPayM{this, "wwDBCBPayM"};
  ui::Label Label6{this, "Label6", "$ Entregado"};
  MoneyCell wwDBEdit1{this, "wwDBEdit1", kPaidPicture};
  ui::Label Label7{this, "Label7", "Cambio"};
  ui::Edit ENChangeDue{this, "ENChangeDue"};
  ui::Label Label8{this, "Label8", "Bal No Tax"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Label Label2{this, "Label2", "PAGO  MAYOR QUE EL TOTAL A PAGARSE. FAVOR DE CORREGIR LA CANTIDAD A PAGAR."};
  ui::Label PayWarning{this, "PayWarning"};
  ui::Label LabInvList{this, "LabInvList"};
  ui::Label LabFlagNOdobleP{this, "LabFlagNOdobleP"};
  ui::Panel Panel1{this, "Panel1"};
  ui::SpeedButton SBdollar{&Panel1, "SBdollar", "Cash"}, SBChk{&Panel1, "SBChk", "Check"},
      SBamx{&Panel1, "SBamx", "AMX"}, SBmc{&Panel1, "SBmc", "MC"}, SBVisa{&Panel1, "SBVisa", "Visa"},
      SBdebit{&Panel1, "SBdebit", "Debit"};
  ui::SpeedButton Image7{&Panel1, "Image7", "$"}, Image12{&Panel1, "Image12", "ATH"}, Image9{&Panel1, "Image9", "AMEX"},
      Image11{&Panel1, "Image11", "MC"}, Image8{&Panel1, "Image8", "VISA"}, Image10{&Panel1, "Image10", "CHK"};
  ui::SpeedButton SBEdit8{this, "SBEdit8"}, SBEdit9{this, "SBEdit9"}, SBEdit5{this, "SBEdit5"},
      SBEdit7{this, "SBEdit7"};
  ui::SpeedButton SBone{this, "SBone", ".01"}, SBfive{this, "SBfive", ".05"}, SBten{this, "SBten", ".10"},
      SB25{this, "SB25", ".25"};
  ui::SpeedButton Image1{this, "Image1", "1"}, Image2{this, "Image2", "5"}, Image3{this, "Image3", "10"},
      Image4{this, "Image4", "20"}, Image5{this, "Image5", "50"}, Image6{this, "Image6", "100"};
  ui::RadioGroup RadioGroup2{this, "RadioGroup2", "Imprime Recibo"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cobro   F10"};
  ui::BitBtn BitBtn4{this, "BitBtn4", "&Cancel"};
  ui::Label LabToken{this, "LabToken", "Token TrjCrd"};
  ui::SpeedButton SBToken{this, "SBToken"};
  ui::SpeedButton SBPrepperc{this, "SBPrepperc", "% Calc"};
  ui::SpeedButton SpeedButton33{this, "SpeedButton33", "Abre \r\nNuevo \r\nKalvo"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "OK"}, SpeedButton2{this, "SpeedButton2", "OK"};
  ui::SpeedButton SBCC_CP{this, "SBCC_CP"}, SBPrintCC{this, "SBPrintCC"};

 private:
  kdb::TKDBDatabase& Database();
  bool Flag(int position);
  // The money-out rule's view of posting `paid`.
  MoneyOut MoneyOutOf(kdb::Currency paid);
  // The posting's input for a payment of `paid` (without the stamps).
  SelectedPaymentInput SelectionInput(kdb::Currency paid);
  // Every refusal of a posting of `paid` (money handed out, the posting's
  // own checks): its text, or "".
  std::string PostingRefusalOf(kdb::Currency paid);
  // Refunds left on the client's balance instead of handed out: asked.
  bool RefundsOnAccountAgreed(kdb::Currency paid);
  int PayMethod();
  void ShowCells();
  void SetQuickTenders();
  bool OverLimit();
  void SwipeStart();
  CardDialogIn CardIn();

  app::TPosF& pos_;
  app::ClientKey client_;
  kdb::Currency totPrepV_, totalchrg_, totupch_, creditvar_;
  kdb::Currency subTotal_, tax1_, tax2_;  // QsumIvu of the picked-up tickets without deposit
  std::string receiptHanded_, receiptChange_;
  CardStep card_;  // the card charged in this showing, if any
};

}  // namespace payments
