#pragma once
// The payment form of the ticket in hand, `Tcobro1F`: shows the ticket's
// amounts, takes a discount with its code, the amount paid, the pay method
// and the amount handed over, works out the change, and posts a full
// payment ("Cobro  F10"), a prepayment ("Cobrar Prepago") or the void of the
// ticket ("Void Inv") through payments/posting.h, one transaction each.
// The receipt and the drawer follow the commit.
//
// What the caller sets on the main window before showing (by class name,
// app::ShowForm("Tcobro1F", ...)): InvVar1 (the ticket's number; the form
// relocates the ticket table when it stands elsewhere), fromwhereflag
// ("SBPagoAd": prepayment mode), justone2 ("P": prepayment mode),
// justonenopay ("a": paid starts at 0). What it reads back: the modal result
// (1 paid and delivered, 6 prepayment posted, 2 cancelled), PrepaidAmnt (the
// ticket's deposit after a prepayment, already written to the ticket and
// its history copy), VoidF ("V" after a void), justone ("C" after Cancel),
// Label18 and Label19 (handed over and change).
//
// Nobody signed in (no operator code on the window): the form shows nothing
// and answers cancel; money is never taken in no one's name.
//
// A card tender goes through the card step (payments/card_step.h): the
// card dialog runs only where option flag b is on or the sales-tax service
// is configured (elsewhere the shop's own terminal took the card and the
// tender is recorded as entered), and where it runs a card tender is
// posted only on an approval for the amount posted. An approval left
// unused (the tender switched, the form closed without posting) is voided
// or said. The sales-tax lottery hears of the sale once the posting has
// committed.

#include <functional>
#include <string>

#include "app/main_window.h"
#include "payments/card_step.h"
#include "payments/money_cell.h"
#include "payments/money_out.h"
#include "payments/posting.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"
#include "platform/ui/touch_keys.h"

namespace payments {

// Money as the form's cells show it: two decimals, "-" for negatives.
std::string MoneyText(kdb::Currency c);

// Opens the cash drawer as the system row's code says ("N": never), once
// money is written: a device failure is logged, never raised.
void OpenCashDrawer(app::TPosF& pos, const std::string& code, const std::string& invoiceForm);
// The amount in a money cell, read by the one money rule (app/typed_money.h);
// 0 when empty or no amount.
kdb::Currency ParseMoney(const std::string& text);

// An amount handed over no counter takes (the limit is in the .cpp, with
// its reason): the clerk is told and the posting waits for a real one.
bool TenderRefused(kdb::Currency handedOver);

// The quick-tender captions for the amount paid `v`: v itself, the next
// whole amount, the next multiple of 5 and the next multiple of 10 above it.
struct QuickTenders {
  kdb::Currency Exact, Whole, Five, Ten;
};
QuickTenders QuickTendersFor(kdb::Currency v);

// The due-date discount: p percent of the balance, in cents raised to a
// multiple of 5.
kdb::Currency DueDateDiscount(double percent, kdb::Currency balance);

class Tcobro1F : public ui::Form {
 public:
  explicit Tcobro1F(app::TPosF& pos);

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void ENDiscountEnter(ui::Component* Sender);
  void ENDiscountExit(ui::Component* Sender);
  void ENpaidEnter(ui::Component* Sender);
  void ENpaidExit(ui::Component* Sender);
  void wwDBCBPayMEnter(ui::Component* Sender);
  void wwDBCBPayMCloseUp(ui::Component* Sender);
  void wwDBCBPayMExit(ui::Component* Sender);
  void wwDBEdit1Enter(ui::Component* Sender);
  void wwDBEdit1Exit(ui::Component* Sender);
  void BitBtn1Enter(ui::Component* Sender);
  void BitBtn1Click(ui::Component* Sender);
  void BitBtnPrepagoClick(ui::Component* Sender);
  void SBVoidClick(ui::Component* Sender);
  void BitBtn4Click(ui::Component* Sender);
  void SpeedButton5Click(ui::Component* Sender);
  void SBPrepPercentClick(ui::Component* Sender);
  void SpeedButton10Click(ui::Component* Sender);
  void QuickTenderClick(ui::Component* Sender);
  void CoinClick(kdb::Currency c);
  void BillClick(int bill);
  void PayPictureClick(int method);  // a pay-method picture chooses its method
  // A card swiped while the paid cell, the handed-over cell or the
  // pay-method list has the focus (its first character "%" or ";").
  void SwipeStart(bool fromList);
  void SBShowCnvClick(ui::Component* Sender);     // "Ver # Conv"
  void SpeedButton4Click(ui::Component* Sender);  // "Imprime #Conv"
  void SBTokenClick(ui::Component* Sender);       // "Token Trj Cred"
  void SpeedButton3Click(ui::Component* Sender);  // the amount paid to the clipboard

  // The card step of this form (its approval, its dialog).
  CardStep& Card() { return card_; }

  // ---- the money cells ----
  kdb::Currency Dollar1, Dollar2, Dollar3, Dollar4, Dollar5, Dollar7;
  bool PrepaymentMode() const { return BitBtnPrepago.Visible(); }

  // ---- controls ----
  ui::Label Label1{this, "Label1", "Total"};
  ui::Edit ENTotal{this, "ENTotal"};
  ui::Label Label4{this, "Label4", "SubTotal"};
  ui::Edit Edit4{this, "Edit4"};
  ui::Label Label5{this, "Label5", "Tax"};
  ui::Edit Edit2{this, "Edit2"};
  ui::Label Label6{this, "Label6", "Non Tax"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Label Label7{this, "Label7", "Taxable"};
  ui::Edit Edit3{this, "Edit3"};
  ui::Label Label9{this, "Label9", "PrePagado"};
  ui::Edit Edit6{this, "Edit6"};
  ui::Label Label10{this, "Label10", "Pago -Tax"};
  ui::Edit Edit5{this, "Edit5"};
  // The three cells typed into take their keys through the form's model,
  // so that an amount selected on entering (by a key, a click or the form
  // itself) is replaced by what is typed, on screen as headless.
  ui::Label Label2{this, "Label2", "Descuento"};
  MoneyCell ENDiscount{this, "ENDiscount", kDiscountPicture};
  ui::Label LabelCode{this, "LabelCode", "Codigo"};
  ui::ComboBox wwDBLookupCombo1{this, "wwDBLookupCombo1"};  // discount code: "Key Desc"
  ui::Label Label3{this, "Label3", "Balance"};
  ui::Edit ENBalance{this, "ENBalance"};
  ui::Label LabelDeposit{this, "LabelDeposit", "Deposito"};
  ui::Edit ENDeposit{this, "ENDeposit"};
  ui::Label Label11{this, "Label11", "Pago"};
  MoneyCell ENpaid{this, "ENpaid", kPaidOrReturnPicture};
  ui::Label Label12{this, "Label12", "Metodo"};
  ui::ComboBox wwDBCBPayM{this, "wwDBCBPayM"};
  ui::Label Label13{this, "Label13", "Entregado"};
  MoneyCell wwDBEdit1{this, "wwDBEdit1", kPaidPicture};
  ui::Label Label14{this, "Label14", "Cambio"};
  ui::Edit ENChangeDue{this, "ENChangeDue"};
  ui::Panel Panel1{this, "Panel1"};
  ui::SpeedButton SBEdit8{&Panel1, "SBEdit8"}, SBEdit9{&Panel1, "SBEdit9"}, SBEdit5{&Panel1, "SBEdit5"},
      SBEdit7{&Panel1, "SBEdit7"};
  ui::SpeedButton SBone{&Panel1, "SBone", ".01"}, SBfive{&Panel1, "SBfive", ".05"}, SBten{&Panel1, "SBten", ".10"},
      SB25{&Panel1, "SB25", ".25"};
  // The pay-method pictures: Cash, Visa, American Express, Master Card,
  // Debit and Check.
  ui::SpeedButton Image7{&Panel1, "Image7", "Cash"}, Image8{&Panel1, "Image8", "Visa"},
      Image9{&Panel1, "Image9", "AmEx"}, Image11{&Panel1, "Image11", "MC"}, Image12{&Panel1, "Image12", "Debit"},
      Image10{&Panel1, "Image10", "Check"};
  ui::SpeedButton Bill1{this, "Image1", "1"}, Bill5{this, "Image2", "5"}, Bill10{this, "Image3", "10"},
      Bill20{this, "Image4", "20"}, Bill50{this, "Image5", "50"}, Bill100{this, "Image6", "100"};
  ui::RadioGroup RadioGroup2{this, "RadioGroup2", "Imprime Recibo"};
  ui::RadioGroup RGPayBal{this, "RGPayBal", "Pagar del Balance"};
  ui::Edit wwDBEdit2{this, "wwDBEdit2"};  // the ticket's conveyor slot
  ui::Label OtraFacst{this, "OtraFacst", "<<Otra Factura Click Cancel y de Click en listado"};
  ui::Label Label15{this, "Label15"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cobro  F10"};
  ui::BitBtn BitBtnPrepago{this, "BitBtnPrepago", "Cobrar Prepago"};
  ui::BitBtn BitBtn4{this, "BitBtn4", "Cancel       Esc"};
  ui::SpeedButton SBVoid{this, "SBVoid", "Void Inv"};
  ui::SpeedButton SpeedButton5{this, "SpeedButton5", "Pagos\r\nAdelantados"};
  ui::SpeedButton SBPrepPercent{this, "SBPrepPercent", "% calc"};
  ui::SpeedButton SpeedButton6{this, "SpeedButton6", "Cambia \r\nFactura"};
  ui::SpeedButton SpeedButton10{this, "SpeedButton10"};
  ui::SpeedButton SBShowCnv{this, "SBShowCnv", "Ver # Conv"};
  ui::SpeedButton SpeedButton4{this, "SpeedButton4", "Imprime #Conv"};
  ui::SpeedButton SBToken{this, "SBToken", "Token Trj Cred"};
  ui::SpeedButton SpeedButton33{this, "SpeedButton33", "Abre \r\nNuevo \r\nKalvo"};  // the window's own button
  ui::SpeedButton SpeedButton7{this, "SpeedButton7", "Foto de \r\nTransaccion"};     // no action
  ui::SpeedButton SpeedButton3{this, "SpeedButton3"};    // copies the amount paid to the clipboard
  ui::SpeedButton SpeedButton11{this, "SpeedButton11"};  // shows the picture Image16
  ui::Image Image16{this, "Image16"};
  // The touch keyboard: its keys type into whichever cell has the focus.
  ui::TouchKeys Keyboard1{this, "Keyboard1", {"1234567890.-\b"}, 16, 574, 52, 44, 3};
  ui::MainMenu MainMenu1{this, "MainMenu1"};
  ui::MenuItem Cobro1{&MainMenu1, "Cobro1", "&Cobro", "F10"};
  ui::MenuItem Pagado1{&MainMenu1, "Pagado1", "Pagado", "F8"};
  ui::MenuItem Entregado1{&MainMenu1, "Entregado1", "Entregado", "F9"};
  ui::MenuItem CobraMultipleXFactura1{&MainMenu1, "CobraMultipleXFactura1", "Cobra Multiple X # Factura", "F12"};

 private:
  kdb::TKDBTable& Inv() { return *pos_.wwTBLInv; }
  kdb::Currency InvMoney(const char* field) { return Inv().FieldByName(field).AsCurrency(); }
  std::string SystemText(const char* field);
  bool Flag(int position);
  kdb::TKDBDatabase& Database();
  void ShowCells();
  void ApplyClientCredit();
  void SetQuickTenders();
  void RecomputeAfterDiscount();
  PaymentInput Input(bool keepUnsentCopy = true);
  // The dispatch when the pay method is chosen: a card tender goes through
  // the card dialog where it runs; true unless a charge was refused.
  bool DispatchCard(kdb::Currency amount, int method);
  // Before a posting: the card step's word (a switched tender restored to
  // the card charged); false: nothing posts.
  bool CardReady(kdb::Currency amount);
  // The amount handed over is one no counter takes: said, and the cell
  // focused to be corrected.
  bool HandedOverRefused();
  // A card approved for less than the paid cell holds (a partial
  // authorisation): the paid cell takes the amount authorised.
  void TakeAuthorisedAmount();
  // After the commit: the charge voucher and the lottery of the sale.
  void AfterPosting(const PaymentInput& in, const CardDialogIn& sale);
  void AfterCommit(bool prepayment);
  void PrintReceipt(bool prepayment, const PostedPayment& posted);
  void OpenDrawer();
  // The money-out rule's view of posting `paid` on this ticket now.
  MoneyOut MoneyOutOf(kdb::Currency paid);
  // Money out the rule refuses (a minus flag 7 and the rank refuse, a
  // negative deposit, more than a refund owes): says so, back to the cell.
  bool NegativeRefused();
  // A deposit below the ticket's taxes (the form's own rule).
  bool BelowTaxes(kdb::Currency paid);
  // Every check the posting of `paid` meets (the money-out rule, the
  // taxes' rule of a deposit, the posting's own): its text, or "". The
  // card step asks it before a card is charged.
  std::string PostingRefusalOf(kdb::Currency paid);
  // Cash handed over below `paid`: says so, focuses the handed-over cell.
  bool CashShort(kdb::Currency paid);

  app::TPosF& pos_;
  std::string cobravar;       // set by the first posting press: one posting per showing
  bool taxRefused_ = false;   // a deposit below the taxes left the posting buttons inert
  int fromCobro1 = 0;         // which cell the bills feed: 1 discount, 2 paid, 3 handed over
  bool firstTouchDiscount = true, firstTouchPaid = true, firstTouchHanded = true;
  bool flag12 = false;        // a coin was used since the handed-over cell was entered
  kdb::Currency tax1v, tax2v; // the taxes captured with the discount
  kdb::Currency clientBalance;
  kdb::Currency creditAsDiscount;  // the client's credit taken as the discount ("credit as discount")
  CardStep card_;  // the card approved in this showing, if any
  std::string receiptHanded, receiptChange;
};

// Registers Tcobro1F and the other payment forms by class name.
void RegisterPaymentForms();

}  // namespace payments
