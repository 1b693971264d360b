#pragma once
// What the balance-payment form and the payment form of a client's marked
// tickets share: the card dialog as they reach it, the approval step's
// reading of its answer, the card receipt, the drawer and raw receipts.

#include <exception>
#include <functional>
#include <string>

#include "app/main_window.h"
#include "payments/card_gateway.h"
#include "platform/ui/controls.h"

namespace payments {

// The approval step's reading of the card dialog's answer: "si" for an
// approved charge, otherwise the second character of the reply (kept for
// the forms' focus rules only). Approval itself is the gateway's reading of
// its own reply format, never a single character of the text.
std::string AprobadoOf(const CardDialogOut& out);

// The card receipt of an approved charge, as printed twice (the first with
// "Client Copy"). `amount` is the amount charged.
struct CardReceipt {
  std::string Name, Add1, Add2;
  std::string Client;
  kdb::Currency Amount;
  std::string Last4, AuthCode, RefNum;
  std::string InvList;  // the paid tickets ("" none)
};
std::string CardReceiptText(const CardReceipt& r, bool clientCopy, double now);
// The amount a card receipt shows: the amount the gateway authorised when
// partial authorisation was asked for and the reply named one, else the
// paid amount `paidText`.
kdb::Currency ReceiptAmount(const CardDialogOut& out, const std::string& paidText);
// Prints both copies on the invoice printer; a failure is told once (the
// second copy's goes to the log), never raised.
// `posted`: the payment is already written (else the slip prints at the
// approval, before the posting, and a failure says so).
void PrintCardReceipts(app::TPosF& pos, const CardReceipt& r, bool posted = true);

// A text to the settings' invoice printer, raw; errors logged, never raised.
void PrintOnInvoicePrinter(app::TPosF& pos, const std::string& text, const std::string& title);

// A paper of a payment did not print: what did not print (`headEs` /
// `headEn`), on which printer and why, and where the payment stands:
// written ("El pago quedo registrado."), or, for a card slip printed at the
// approval (`posted` false), approved and not yet written.
std::string PaymentNotPrintedText(const std::string& headEs, const std::string& headEn, const std::string& printer,
                                  const std::exception& e, bool posted = true);
// Tells the operator so through the dialog service, and logs it.
void TellPaymentNotPrinted(const std::string& headEs, const std::string& headEn, const std::string& printer,
                           const std::exception& e, bool posted = true);

// A payment's receipt, raw on the settings' invoice printer; a failure is
// told (the payment stands), never raised.
void PrintPaymentReceipt(app::TPosF& pos, const std::string& text);

// A day number as the shop writes a day on its papers, "dd/mm/yyyy".
std::string DateTextOf(double day);

// The first system row's field (empty when there is none).
std::string SystemField(app::TPosF& pos, const char* field);

// The drawer opens after a payment of more than a cent unless the system
// row's code is "N"; errors are logged, never raised.
void OpenDrawerAfterPayment(app::TPosF& pos, kdb::Currency paid);

// The workstation as written, and the journal's shift number for it.
int WorkstationOf(app::TPosF& pos);
int ShiftOf(app::TPosF& pos, kdb::TKDBDatabase& db);

// An unsent sales-tax copy is kept when a tax service is configured and the
// card dialog's lottery call did not succeed.
bool KeepUnsentCopy(app::TPosF& pos, const std::string& ivulotoOK);

// The four suggestions of the amount handed over (exact, next whole, next
// multiple of 5, next multiple of 10), written in the shortest form.
struct Suggestions {
  ui::SpeedButton* b[4];
  void For(kdb::Currency paid);
  // Coins typed into the handed-over cell (its value read as cents, up to
  // 0.99) are added to the whole part of each suggestion; the exact one
  // only when they exceed the paid amount's cents.
  void TypedCents(kdb::Currency typed, kdb::Currency paid);
  // A coin button: the first coin replaces the cents of the amount handed
  // over and of each suggestion, later ones add. The new amount.
  kdb::Currency Coin(kdb::Currency handed, kdb::Currency coin, bool first);
};

// Places and wires the tender pad of a payment form: the four suggestions
// in a row at (left, top), the coins .01, .05, .10, .25 beneath them, and
// the bills 1, 5, 10, 20, 50, 100 in two rows of three at (billsLeft,
// billsTop).
void LayOutTenderPad(ui::SpeedButton* const (&suggestions)[4], ui::SpeedButton* const (&coins)[4],
                     ui::SpeedButton* const (&bills)[6], int left, int top, int billsLeft, int billsTop,
                     const std::function<void(ui::Component*)>& onSuggestion,
                     const std::function<void(kdb::Currency)>& onCoin, const std::function<void(int)>& onBill);

// The shortest general form of an amount (12.3, not 12.30).
std::string GeneralText(kdb::Currency v);

// The sales-tax lottery receipt of the card dialog's answer (printed after
// a successful lottery request).
std::string LotteryReceiptText(app::TPosF& pos, const CardDialogIn& in, const CardDialogOut& out);
// Hands the lottery receipt out: on the screen (the report preview) when
// the settings' LabPrintS is "S", else on the invoice printer. A failure is
// told (the payment stands) and logged, never raised.
void HandOutLotteryReceipt(app::TPosF& pos, const std::string& text);

}  // namespace payments
