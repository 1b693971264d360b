#pragma once
// The card-payment dialog `TCC_CpF`: reads a swipe from a magnetic-stripe
// reader that types into the focused field (track one into Edit1, track
// two into Edit2, each shown masked), or takes a typed card, or the
// client's stored card, sends the charge to the configured gateway
// (payments/card_gateway.h) and, after an approval, the sales-tax lottery
// request (payments/lottery.h). Payment forms open it through
// RunCardDialog or app::ShowForm("TCC_CpF", ...) with BindCardDialog.
//
// Card data lives in the dialog's fields only while it is shown: closing
// empties the tracks, the typed number and the verification value.
// Nothing is written to a file; the gateway's key and the tax service's
// password are never shown. Charging the stored card needs an operator of
// rank 4 or more.
//
// The maintenance view (the two small flat buttons, "Manual") sends the
// gateway's returns, voids, voice authorisations, adjustments and batch
// requests, a logged charge marked for a void from the CCLog grid. Each
// moves money back or closes the day's card batch: it needs an operator of
// rank 4 or more and the operator's confirmation, and an approval of one is
// never read by the payment form as a charge of its own.
//
// Settings (the workstation's settings file): [CardGateway] as
// card_gateway.h says; [IvuLoto] Namespace (the tax service's namespace)
// and CaFile (a CA file trusted in place of the system's store).

#include <memory>
#include <string>

#include "app/main_window.h"
#include "payments/card_gateway.h"
#include "payments/card_store.h"
#include "payments/lottery.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace payments {

class TCC_CpF : public ui::Form {
 public:
  explicit TCC_CpF(app::TPosF& pos);
  ~TCC_CpF() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void FormKeyPress(ui::Component* Sender, char32_t& Key);
  void Edit1KeyPress(ui::Component* Sender, char32_t& Key);
  void Edit2KeyPress(ui::Component* Sender, char32_t& Key);
  void MaskedKeyPress(ui::Component* Sender, char32_t& Key);
  void EditAmntKeyPress(ui::Component* Sender, char32_t& Key);
  void CheckTokenClick(ui::Component* Sender);
  void SpeedButton1Click(ui::Component* Sender);
  void SBCardNotPClick(ui::Component* Sender);
  void SBCnpPClick(ui::Component* Sender);
  void SBCCtypeClick(ui::Component* Sender);
  void CB2ndLineClick(ui::Component* Sender);
  void SpeedButton6Click(ui::Component* Sender);
  void SBIVUrqClick(ui::Component* Sender);
  void SpeedButton5Click(ui::Component* Sender);
  void LabRazDenegMouseEnter(ui::Component* Sender);
  void LabRazDenegMouseLeave(ui::Component* Sender);
  // The maintenance side.
  void SBClearClick(ui::Component* Sender);
  void SpeedButton2Click(ui::Component* Sender);
  void SpeedButton4Click(ui::Component* Sender);
  void TranCodeClick(const std::string& code);  // SBSaleClick, SBReturnClick, ...
  void SBVoidDClick(ui::Component* Sender);

  // Fills the public fields from `in` (before showing).
  void Load(const CardDialogIn& in);
  // The results as the callers read them.
  CardDialogOut Results() const;
  // Where the results go when the dialog closes (BindCardDialog).
  CardDialogOut* Out = nullptr;

  // ---- public fields ----
  std::string CC_Comp, InvoiceNoV, OperV, batch;
  std::int64_t patnum = 0;  // a client number: ten digits do not fit 32 bits
  int pat2num = 0;
  std::string HttpSitev = "LabHttp", MerchIDV, IvuPasswV, PosIDv, PayWV;
  std::string Salev = "Sale", AllowV = "NOT_Allow", AprobadoV, AuthCode, RefNum, CCNun4, Reason;
  int CcOption = 1;
  std::string ivulotoOK = "NO", ivulotoOK2 = "NO", ivulotoNum, IvuLControl, IvulotoDrawNum, IvulotoDrawDate, totalV,
              txDateV, printdate;

  // ---- controls ----
  ui::Label Label1{this, "Label1", "Pase la tarjeta"};
  ui::Edit Edit1{this, "Edit1"};  // track one (under its masked copy)
  ui::Edit Edit2{this, "Edit2"};  // track two (under its masked copy)
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  ui::Edit wwDBEdit2{this, "wwDBEdit2"};
  ui::Label Label2{this, "Label2", "Cantidad"};
  ui::Edit EditAmnt{this, "EditAmnt"};
  ui::CheckBox CheckToken{this, "CheckToken", "Usar Token"};
  ui::CheckBox CBPreauth{this, "CBPreauth", "Partial Auth"};
  ui::SpeedButton SBCardNotP{this, "SBCardNotP", "Card Not\r\nPresent "};
  ui::Label LabCC{this, "LabCC", "CC #"};
  ui::Edit Edit3{this, "Edit3"};
  ui::Label LabExp{this, "LabExp", "MMYY"};
  ui::Edit Edit4{this, "Edit4"};
  ui::Label LabCvv{this, "LabCvv", "CVV"};
  ui::Edit Edit7{this, "Edit7"};
  ui::Label LabRef{this, "LabRef", "Ref#/Token"};
  ui::Edit Edit9{this, "Edit9"};
  ui::Edit Edit8{this, "Edit8"};  // invoice number
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", " Someter Transaccion"};
  ui::Label Label3{this, "Label3"};
  ui::Label Label4{this, "Label4", "Aprobado"};
  ui::Label Label5{this, "Label5", "Denegado"};
  ui::Label LabRazDeneg{this, "LabRazDeneg"};
  ui::CheckBox CB2ndLine{this, "CB2ndLine", "Manual Entry"};
  ui::Edit EditNameP{this, "EditNameP", "Name"};
  ui::Edit EditLNameP{this, "EditLNameP", "LastName"};
  ui::Edit EditCC{this, "EditCC", "CC Num"};
  ui::Edit EditExpP{this, "EditExpP", "MMYYVerfi"};
  ui::Label LabResp{this, "LabResp", "Respuesta"};
  ui::Edit EdtResponse{this, "EdtResponse"};
  ui::SpeedButton SpeedButton6{this, "SpeedButton6", "Test"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};
  // the sales-tax lottery
  ui::SpeedButton SpeedButton5{this, "SpeedButton5", "IVU"};
  ui::Label LabSub{this, "LabSub", "SubTotal"};
  ui::Edit wwDBESubTot{this, "wwDBESubTot"};
  ui::Label LabTax1{this, "LabTax1", "Tax 1"};
  ui::Edit wwDBETax1{this, "wwDBETax1"};
  ui::Label LabTax2{this, "LabTax2", "Tax 2"};
  ui::Edit wwDBETax2{this, "wwDBETax2"};
  ui::CheckBox CBRefund{this, "CBRefund", "ReFund IVU"};
  ui::SpeedButton SBIVUrq{this, "SBIVUrq", "Someter IVU"};
  ui::Edit Edit10{this, "Edit10"};
  ui::Memo Memo1{this, "Memo1"};
  // the maintenance side
  ui::SpeedButton SBClear{this, "SBClear"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2"};
  ui::SpeedButton SpeedButton4{this, "SpeedButton4", "Manual"};
  ui::Label LabAuth{this, "LabAuth", "AuthCode"};
  ui::Edit Edit5{this, "Edit5"};
  ui::Label LabAvs{this, "LabAvs", "AVS"};
  ui::Edit Edit6{this, "Edit6"};
  ui::GroupBox GroupBox1{this, "GroupBox1", "Sale"};
  ui::SpeedButton SBSale{&GroupBox1, "SBSale", "Sale"};
  ui::SpeedButton SBReturn{&GroupBox1, "SBReturn", "Return"};
  ui::SpeedButton SBVoid{&GroupBox1, "SBVoid", "Void"};
  ui::SpeedButton SBVoidR{&GroupBox1, "SBVoidR", "Void Return"};
  ui::SpeedButton SBVoiceAuth{&GroupBox1, "SBVoiceAuth", "VoiceAuth"};
  ui::SpeedButton SBAdjust{&GroupBox1, "SBAdjust", "Adjust"};
  ui::SpeedButton SBBatchS{&GroupBox1, "SBBatchS", "Batch Summary"};
  ui::SpeedButton SBBatchC{&GroupBox1, "SBBatchC", "Batch Close"};
  ui::Edit EdAcqRefData{this, "EdAcqRefData"};
  ui::Edit EdProcessData{this, "EdProcessData"};
  ui::SpeedButton SBVoidD{this, "SBVoidD", "Mark to Void"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  std::string DebugLevel;  // "", "1", "2", "3": raised by the small flat buttons

 private:
  bool TaxServiceConfigured() const { return !HttpSitev.empty() && HttpSitev != "LabHttp"; }
  void ShowLottery(bool on);
  void ClearTracks();
  void Denied(const std::string& reason, ui::Edit& select);
  void ShowStatus(ui::Color color, const std::string& caption);
  StoredCard ClientsCard();
  // A request with the amount, invoice and operator; false (and "Enter
  // Amount" shown) when the amount is not one to charge.
  bool NewRequest(ChargeRequest& q);
  std::string IniPath() const;
  GatewaySettings Settings(GatewayKind kind);
  void ForgetCardData();
  void LogCharge(const ChargeResult& r, const std::string& amount);
  void RaiseDebugLevel();
  void ShowLog(bool on);
  // A return, void, adjustment or batch request: rank and confirmation.
  bool MaintenanceAllowed(const std::string& amount);

  app::TPosF& pos_;
  bool charged_ = false;     // a charge was approved in this showing
  bool refundAsked_ = false; // the caller asked for a refund
  // The amount the payment form asked to charge: a sale is never sent for
  // more (the amount box is editable in the dialog's manual view).
  std::string askedAmount_;
  std::string storedLast4_;  // last four digits of the stored card charged
  std::string acqRefData_, processData_;  // the approved charge's gateway data (its void needs them)
  std::unique_ptr<kdb::TComponent> logParts_;  // the CCLog grid's source
  kdb::TDataSource* logSource_ = nullptr;
  std::unique_ptr<kdb::TKDBTable> log_;
};

// Why a charge was not approved, as the operator reads it: the gateway
// layer's own fixed texts in the screen's language, a gateway's own
// words (its refusal text) as they came.
std::string CardReasonOnScreen(const std::string& reason);

// The sales-tax lottery request of the dialog's values; the service's
// namespace and CA file from the settings file's [IvuLoto].
LotteryInput LotteryInputOf(const CardDialogIn& values, const std::string& iniPath);

// Registers TCC_CpF by class name.
void RegisterCardDialog();

}  // namespace payments
