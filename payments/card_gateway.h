#pragma once
// Charging a card through the shop's card gateway, and what the payment
// forms hand the card dialog `TCC_CpF` and read back from it. Free of Qt.
//
// Four gateways, chosen by the one-letter code of the system row's
// `InvoiceLetter` ("p", "s", "m", anything else). Each is reached over HTTPS
// only (devices::HttpsClient: TLS verified, time-outs); its base address
// comes from the workstation's settings and its log-on and key from the
// merchant table `CCMrchnt`. Nothing about a test log-on or a test card is
// built in.
//
// A charge is approved only when the gateway's reply, read by that
// gateway's own format, says approved. An HTTP error, a time-out, a refused
// connection or a reply the format does not recognise is a failure, never
// an approval.
//
// How a payment form charges a card interactively:
//
//   payments::CardDialogIn in;   // amount, gateway letter, client, lottery inputs...
//   payments::CardDialogOut out = payments::RunCardDialog(pos, in);
//   if (out.Approved) ... out.AuthCode, out.RefNum, out.CcOption, out.CCNun4 ...
//
// RunCardDialog opens the dialog with app::ShowForm("TCC_CpF", ...) and
// copies its results out before the dialog is released. A caller that opens
// it by class name itself binds the same structures with BindCardDialog in
// ShowForm's set-up step.
//
// Batch mode (charging a client's stored card without showing the dialog):
// ChargeStoredCard. It never asks the operator anything: the caller
// confirms before it charges. The stored card is used only for a signed-in
// operator of rank 4 or more; below that nothing is sent.

#include <memory>
#include <cstdint>
#include <string>

#include "platform/devices/https_client.h"

namespace app {
class TPosF;
}
namespace ui {
class Form;
}

namespace payments {

// ---------------------------------------------------------------- gateways

enum class GatewayKind { PayJunction, Sage, Mercury, AuthorizeNet };
// "p", "s", "m"; any other letter (the empty one included) is AuthorizeNet.
GatewayKind GatewayOf(const std::string& letter);

// Where and as whom a gateway is reached.
struct GatewaySettings {
  std::string BaseUrl;        // "https://host[:port]" without the path; empty: not configured
  std::string LoginId;        // CCMrchnt.LoginId
  std::string Key;            // CCMrchnt."Athorization Code": never shown, logged or written
  std::string SoapNamespace;  // the "m" gateway's SOAP namespace
  devices::HttpsOptions Https;
};

// One charge. Exactly one of: a swipe (Track2, Track1 optional), a typed
// card (CardNumber, Expiry, Cvv), or a stored card reference (Token).
struct ChargeRequest {
  std::string Amount;      // "7.50": digits, one point, two decimals
  std::string Track1;      // first track without its sentinels ("%", "?")
  std::string Track2;      // second track without its sentinels (";", "?")
  std::string CardNumber;  // typed card number
  std::string Expiry;      // typed expiry "MMYY"
  std::string Cvv;         // typed verification value; sent, never kept
  std::string Token;       // the gateway's reference of a stored card
  std::string Invoice;     // invoice number (text)
  std::string Operator;    // operator code
  // "m" only: the transaction code ("Sale" when empty) and the partial
  // authorisation switch ("Allow", "NOT_Allow"; "" sends none).
  std::string TranCode;
  std::string PartialAuth;
  // "m" only, for a void, return, voice authorisation or adjustment: the
  // reference sent ("" sends the invoice), and the earlier transaction's
  // authorisation code and gateway data (sent when AuthCode is given).
  std::string RefNo;
  std::string AuthCode, AcqRefData, ProcessData;
};

struct ChargeResult {
  enum Outcome { Approved, Refused, Failed };
  Outcome outcome = Failed;
  std::string AuthCode;       // authorisation code
  std::string TransactionId;  // the gateway's reference (RefNum)
  std::string Last4;          // last four digits of the card charged ("" for a stored card)
  std::string Token;          // a card reference the gateway gave for storing ("" none)
  std::string Authorized;     // "m": the amount authorised, as the reply writes it
  std::string CardType, AcqRefData, ProcessData;  // "m": for its log and a later void
  std::string Reason;         // refusal or failure text, safe to show (no card data)
  std::string Reply;          // the gateway's reply body ("" when none came)
  bool IsApproved() const { return outcome == Approved; }
};

// Sends one charge and reads the reply by the gateway's format. Never
// throws for a network or reply problem: that is a Failed result.
ChargeResult ChargeCard(GatewayKind kind, const GatewaySettings& settings, const ChargeRequest& request);

// The connection test: an empty form post to the gateway. "" when the
// gateway answered at all, else "Error: " and the reason.
std::string TestGatewayConnection(const GatewaySettings& settings);

// The request bodies, as sent (tests compare them byte for byte).
std::string AuthorizeNetBody(const GatewaySettings& s, const ChargeRequest& q);
std::string SageBody(const GatewaySettings& s, const ChargeRequest& q);
std::string MercuryBody(const GatewaySettings& s, const ChargeRequest& q);
std::string PayJunctionSwipeBody(const GatewaySettings& s, const ChargeRequest& q);
std::string PayJunctionCardNotPresentBody(const GatewaySettings& s, const ChargeRequest& q);
// The memo the "m" requests carry: the program and its version.
inline constexpr const char* kCardMemo = "KalvoPro 1.0";

// The gateway settings of this workstation: the settings file's section
// [CardGateway] (keys "p", "s", "m" and "a" the base addresses of the four
// gateways, "Namespace" the "m" SOAP namespace, "CaFile" a CA file trusted in
// place of the system's store) and the log-on and key of the merchant row.
GatewaySettings GatewaySettingsFromIni(const std::string& iniPath, GatewayKind kind, const std::string& loginId,
                                       const std::string& key);

// The card kind for the payment forms' pay-method list from the first
// digit of a card number or second track: 1 debit or unknown, 2 American
// Express group, 3 Master Card, 4 Visa; 0 when it does not begin with a
// digit.
int CardKindOf(const std::string& numberOrTrack2);
// The last four digits of the card number of a second track or a number.
std::string LastFourOf(const std::string& numberOrTrack2);
// A card number for a log line: the first six and the last four digits,
// the others "*" (shorter numbers are masked whole).
std::string MaskCardNumber(const std::string& number);

// ------------------------------------------------------ the card dialog

// What a payment form fills before the card dialog is shown.
struct CardDialogIn {
  std::string CC_Comp;    // gateway letter (system row's InvoiceLetter)
  std::string EditAmnt;   // amount to charge, "7.5" or "7.50"
  std::string InvoiceNoV; // invoice number
  std::string OperV;      // operator code
  std::int64_t patnum = 0;  // a client number: ten digits do not fit 32 bits
  int pat2num = 0;  // the client: key of the stored card in PatCC
  bool CheckToken = false;      // charge the client's stored card
  // Sales-tax lottery inputs; HttpSitev empty or "LabHttp": no service.
  std::string HttpSitev, MerchIDV, IvuPasswV, PosIDv;
  std::string PayWV;      // "CASH", "ATH" or "CREDIT"
  std::string wwDBESubTot, wwDBETax1, wwDBETax2;
  bool CBRefund = false;
};

// What the payment form reads back after the dialog closed.
struct CardDialogOut {
  int ModalResult = 0;
  bool Approved = false;       // a card charge was approved in this showing
  std::string AprobadoV;       // "", "N" (a reply came), "A" (approved)
  std::string AuthCode, RefNum;
  int CcOption = 1;            // card kind (CardKindOf)
  std::string CCNun4;          // last four digits of the card charged
  std::string AcqRefData, ProcessData;  // "m": the gateway's data of the charge, for its void
  std::string EdtResponse;     // the gateway's reply
  std::string Reason;          // why a charge was refused or failed
  std::string Label3;          // the status text: with partial authorisation, the amount authorised
  bool CBPreauth = false;      // partial authorisation was asked for
  // Sales-tax lottery results.
  std::string ivulotoOK = "NO", ivulotoOK2 = "NO";
  std::string ivulotoNum, IvuLControl, IvulotoDrawNum, IvulotoDrawDate;
  std::string totalV, txDateV, printdate;
};

// Shows `TCC_CpF` modally (app::ShowForm) filled from `in`; its results.
// A program without the dialog registered answers ModalResult
// app::kNotInThisVersion and no approval.
CardDialogOut RunCardDialog(app::TPosF& pos, const CardDialogIn& in);
// For ShowForm's set-up step: fills the dialog `form` (a TCC_CpF) from `in`
// and has it write its results to `out` when it closes.
void BindCardDialog(ui::Form& form, const CardDialogIn& in, CardDialogOut& out);
// Batch mode: charges the client's stored card (PatCC of in.patnum,
// in.pat2num) for in.EditAmnt without showing anything.
CardDialogOut ChargeStoredCard(app::TPosF& pos, const CardDialogIn& in);

}  // namespace payments
