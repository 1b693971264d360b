#pragma once
// Card-not-present charging of delivery clients' open tickets to the card
// each keeps on file, without a screen: the request sent to the gateway's
// "/quick_link" endpoint, the reading of its reply, the list's filter, and
// the posting of an approved charge. Free of Qt.
//
// The request is a form post whose values are encoded (a token or a
// password holding "&" or "=" stays one value). The stored token is sent,
// never shown whole nor logged: receipts and screens show the card's last
// four digits. A charge is approved only when the reply's response code is
// exactly "00" or "85"; an HTTP error, a failed connection or a reply
// without a response code never is.

#include <string>

#include "app/shared.h"
#include "engine/dataset/kdb_session_component.h"
#include "platform/devices/https_client.h"

namespace payments {

// The request body, fields in the gateway's order.
std::string QuickLinkBody(const std::string& token, const std::string& logon, const std::string& password,
                          const std::string& amount);
// An amount as the request writes it: fixed notation, two decimals
// ("21.50", "12345.00"), whatever its size.
std::string QuickLinkAmount(kdb::Currency amount);

struct QuickLinkReply {
  bool Approved = false;
  bool Readable = false;    // the reply carried a response code
  std::string ResponseCode;
  std::string AuthCode;     // dc_approval_code
  std::string RefNum;       // dc_transaction_id
  std::string Message;      // dc_response_message
  int CcOption = 2;         // the journal's card type: 4 Visa, 3 Master Card, 2 the others
  std::string aprobado;     // "si" when approved, else the reply's second character
};
// Reads the gateway's reply: "name=value" fields, each introduced by the
// byte 0x1C.
QuickLinkReply ReadQuickLinkReply(const std::string& reply);

// The list's filter text: "" (none), the route test, the finished test, or
// both joined as the list has always written them. The route box's text is
// quoted with its quotes doubled, so that it can only be compared.
std::string CardListFilter(bool onlyRoute, const std::string& routeBox, bool onlyFinished);

// What a receipt or a screen shows of a stored card: its last four digits
// (the card's, when stored, else the token's), "*" first when the token
// holds one.
std::string CardShown(const std::string& token, const std::string& last4);

// The token the card's record view stores after the operator typed `typed`
// in its "Client Token" box, which shows the card as CardShown does: the
// text shown unchanged keeps the token; "*" (alone or before the shown
// digits) marks it not to be charged and the shown digits without the mark
// unmark it, the token itself kept; anything else is a new token. A card
// number is refused: it is never stored.
struct TypedToken {
  bool Refused = false;
  std::string Token;
};
TypedToken TokenFromTyped(const std::string& typed, const std::string& stored, const std::string& last4);

struct CardNotPresentCharge {
  int InvNum = 0;
  app::ClientKey Client;
  kdb::Currency Charged;   // the amount the gateway approved
  int CardType = 2;        // the reply's CcOption
  std::string Oper;
  int Wsid = 1;
  int Shift = 0;
  bool CountActivity = false;
  double Today = 0;
  double TimeOfDay = 0;
};
struct PostedCardNotPresent {
  bool TicketMoved = false;  // the ticket went to the history (it was still open)
  kdb::Currency Tax1, Tax2;
};

// The ticket's balance (total and taxes less the deposit) as stored now;
// false when it is no longer open.
bool OpenTicketBalance(kdb::TKDBDatabase& db, int invNum, kdb::Currency& balance);

// Records an approved charge, in one transaction: the journal row (empty
// type, the charge as paid by card), the client's totals, the day row (the
// ticket's taxes, the payment to balance and the card total), and the
// ticket with its lines moved to the history as delivered now. The ticket is
// read again inside the transaction; when it has left the open tickets
// meanwhile the money taken is still recorded, without the move.
PostedCardNotPresent PostCardNotPresentCharge(kdb::TKDBDatabase& db, const CardNotPresentCharge& in);

}  // namespace payments
