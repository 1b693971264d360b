#pragma once
// The card step every payment form that takes a card goes through: the
// ticket's payment (Tcobro1F, the save dialog's deposit included), the
// payment on balance (TcobroBalf) and the payment of a client's selected
// tickets (TCobroTodasF). One rule for all of them:
//
//   - Whether the card dialog runs: option flag 11 ("b", "Pago Targeta X
//     comput") on, or the sales-tax service configured. Otherwise the
//     shop's own terminal took the card and the tender is recorded as the
//     operator entered it: the dialog never runs and nothing is asked of a
//     gateway.
//   - A card is never asked for more than the form may take now (Owed:
//     the ticket's balance, the selected tickets' total, the client's
//     balance), whichever control started the charge and wherever the
//     focus stood: an amount above it is refused with a message before
//     the gateway hears of it.
//   - Where it runs, only an approved charge is posted: a card tender
//     without an approval for the amount posted is charged at the posting,
//     and a refusal posts nothing.
//   - A partial authorisation (the "m" gateway may authorise less than
//     asked when the dialog allows it) is an approval for the amount
//     authorised, and says so: the form posts that amount by card and the
//     rest stays to be paid (another tender, or owed).
//   - An approval that is not used as charged (the tender switched to cash
//     or another amount, the form left without posting) is voided at the
//     gateway, with a message either way. A void that fails is said with the
//     charge's amount, authorisation and reference: a switched tender goes
//     back to the card charged, so that the operator posts the money that
//     was taken; a form left anyway leaves the operator told, and the
//     program's log holds it too.
//
// The sales-tax lottery hears of a sale only after its posting committed
// (AfterCommit): the posting keeps an unsent copy (TransNI) while a service
// is configured, and the copy is dropped once the service took the sale.
// A posting that fails sends nothing. The card dialog is therefore shown
// without the lottery inputs.
//
// Requires: the main window outlives the step.

#include <functional>
#include <string>

#include "app/main_window.h"
#include "payments/card_gateway.h"
#include "payments/cobro_bal_shared.h"
#include "payments/posting.h"

namespace payments {

// What a void of an approved charge came to.
struct VoidOutcome {
  bool Voided = false;
  std::string Reason;  // why not, safe to show
};
// Voids the approved charge `out` (made from `in`) at its gateway. Only a
// gateway whose void request this program knows (the "m" gateway's
// VoidSale) can be asked; for the others the answer says so.
VoidOutcome VoidCardCharge(app::TPosF& pos, const CardDialogIn& in, const CardDialogOut& out);

// The tender type the card dialog and the tax service take: "CASH" for
// cash and cheques (and none), "ATH" for debit, "CREDIT" for every card.
std::string PayWFor(int method);
// The card dialog's inputs for the ticket in hand (the main window's
// ticket row), charging `amount` by list position `method`.
CardDialogIn TicketDialogInput(app::TPosF& pos, kdb::Currency amount, int method);

// The sales-tax service is configured (its address is set).
bool TaxServiceConfigured(const app::TPosF& pos);

class CardStep {
 public:
  explicit CardStep(app::TPosF& pos) : pos_(pos) {}
  CardStep(const CardStep&) = delete;
  CardStep& operator=(const CardStep&) = delete;

  // A card tender: a pay-method list position other than cash, cheque or none.
  static bool IsCard(int method) { return method > kCash && method != kCheck; }

  // The card dialog runs for card tenders (flag b, or the tax service).
  bool DialogRuns() const;

  // A new showing of the form: the last answer is forgotten. Requires: no
  // approval standing (Abandon first).
  void Reset();

  // What the form may take now; unset, no limit. A card is never asked
  // for more.
  std::function<kdb::Currency()> Owed;
  // Every other check the form's posting makes of `amount` (a deposit
  // below the taxes, money handed out, a refund's limits...): the
  // refusal's text, or "". Asked with Owed, before the gateway hears of
  // the charge, so that no card is charged for an amount the posting
  // would then refuse. A card is never charged a negative amount.
  std::function<std::string(kdb::Currency)> Refusal;

  // Runs the card dialog for `in` (amount in in.EditAmnt, which the step
  // sets from `amount`) booked on list position `method`. True once the
  // card is approved for `amount`: an approval already standing for that
  // amount is not charged again; one for another amount is voided first
  // (a failed void refuses the new charge, with the message). An amount
  // above Owed is refused with a message and nothing is asked.
  bool Charge(CardDialogIn in, kdb::Currency amount, int method);
  // A change of what is owed (a discount) to `owedAfter` leaves room for
  // the standing approval; otherwise the operator is told and false: the
  // money taken must stay postable.
  bool LeavesRoomForCharge(kdb::Currency owedAfter);
  // The last Charge showed the card dialog (its answer is new).
  bool DialogShown() const { return shown_; }
  // The last Charge or ReadyToPost was refused as above Owed (or by
  // Refusal): the form sends the operator back to the amount.
  bool OverOwed() const { return overOwed_; }

  // Before a posting of `amount` by `method`: true when it may post. An
  // amount above Owed is refused (with a message) where a card is charged
  // or an approval stands. An approval standing for another tender or
  // amount is voided first; when the void fails, false, and `amount` and
  // `method` are the charge's own, so that the next posting takes the
  // money that was taken. A card tender the dialog runs for is charged now
  // through `in()` when not yet approved for `amount`; a refusal is said
  // and answers false.
  bool ReadyToPost(kdb::Currency& amount, int& method, const std::function<CardDialogIn()>& in);

  // The posting committed: the approval was used.
  void Committed() { approved_ = false; }
  // The form books the standing approval on another card position (the
  // card the reader reported).
  void Rebook(int method) {
    if (approved_ && IsCard(method)) method_ = method;
  }

  // The form is left without posting: a standing approval is voided, with
  // a message either way.
  void Abandon();

  // After a posting committed: the lottery request of the sale (values in
  // `sale`), when a service is configured. Taken: its receipt is handed
  // out and the posting's unsent copy dropped; not taken: the copy stays
  // for sending later (logged). The copy is the one of the journal rows of
  // `client` written at `today`, `timeOfDay`.
  void AfterCommit(const CardDialogIn& sale, const app::ClientKey& client, double today, double timeOfDay);

  // The approval step of the forms that print the card receipts at the
  // charge (balance, selected tickets): "si" when the dialog's answer
  // `last` approved a charge, whose two receipts `receipt` (the store's
  // name and address filled here) are then printed; the answer is used
  // once, so a second step finds nothing. Otherwise the reply's second
  // character, for the forms' focus rules only.
  std::string ApprovalStep(CardDialogOut& last, CardReceipt receipt);

  bool Approved() const { return approved_; }
  // What the standing approval covers: the amount authorised, which a
  // partial authorisation makes less than the amount asked.
  kdb::Currency ApprovedAmount() const { return amount_; }
  kdb::Currency AskedAmount() const { return asked_; }
  bool PartiallyAuthorised() const { return approved_ && amount_ < asked_; }
  // The list position of the card the standing (or last) approval is for.
  int ChargedOption() const;
  const CardDialogOut& Last() const { return last_; }
  const CardDialogIn& LastIn() const { return lastIn_; }

  // How the dialog is shown (RunCardDialog unless replaced).
  std::function<CardDialogOut(const CardDialogIn&)> Dialog;

 private:
  // Voids the standing approval, saying what came of it; true when voided.
  bool VoidStanding(const std::string& why);
  // `amount` is within Owed; otherwise the operator is told, false.
  bool WithinOwed(kdb::Currency amount);

  app::TPosF& pos_;
  CardDialogOut last_;   // the dialog's last answer
  CardDialogIn lastIn_;  // what it was asked
  bool approved_ = false;  // an approval stands, not yet posted nor voided
  kdb::Currency amount_;   // its amount (the amount authorised)
  kdb::Currency asked_;    // the amount asked for
  int method_ = -1;        // the list position it was booked on
  std::string voidReason_; // why the last void failed, as the operator reads it
  bool shown_ = false;     // the last Charge showed the dialog
  bool overOwed_ = false;  // the last Charge or ReadyToPost was above Owed
};

}  // namespace payments
