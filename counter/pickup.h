#pragma once
// Pick-up at the counter: the invoice-number field of the main window is
// the door to a saved ticket. Leaving it with a number
//   - of an open ticket: claims the ticket and its client (their rows held
//     in edit) and shows the payment form `Tcobro1F`; a ticket paid and
//     delivered has left the open tickets inside the payment's own
//     transaction, so it is never paid and still open;
//   - of an open quick ticket, or while the ticket's client is being
//     changed: reopens the ticket for completion;
//   - of a delivered ticket (only in the history): shows the history form;
//   - found nowhere: starts a new ticket with that number.
// A ticket or client held by another workstation is left with the message
// the counter always gave. Taking money needs a signed-in operator.
//
// The footers of the client's ticket grid show the client's open-ticket
// sums when the field is entered.

#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/operator_words.h"
#include "app/shared.h"

namespace counter {

// The client's open-ticket sums the inventory grid's footers show.
struct OpenTicketSums {
  kdb::Currency Total;    // sum of Total (before taxes)
  kdb::Currency Deposit;  // sum of Deposit
  kdb::Currency Balance;  // sum of Total + Tax1 + Tax2 - Deposit
};
OpenTicketSums SumOpenTickets(kdb::TKDBDatabase& db, const app::ClientKey& client);

// A price-table name the operator may type: letters, digits and "_", at
// most 10; anything else could name a folder outside the data folder.
bool ValidPriceTableName(const std::string& name);

// The price table typed for the ticket in hand (Ctrl in the invoice
// field): asked only of an operator of rank kPriceTableRank or above, and
// kept only when it is a plain name.
inline constexpr int kPriceTableRank = 4;
inline std::string PriceTableRankText() {
  return app::InScreenLanguage("Cambio de tabla de precios: solo operador nivel 4 o mas",
                               "Price table change: operators of rank 4 or more only");
}
void AskPriceTable(app::TPosF& pos);

// The two help notes of "Cobrar Fact.": how to collect a ticket by its
// number (TAboutPickupF) and without it (TAboutPickup2F).
class TAboutPickupF : public ui::Form {
 public:
  TAboutPickupF(const std::string& className, const std::string& caption, const std::vector<std::string>& lines);
  ui::Label Label1{this, "Label1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "OK"};
};

class TPickup : public app::TPosFController {
 public:
  explicit TPickup(app::TPosF& pos);

  void wwDBEInvNumEnter(ui::Component* Sender);
  void wwDBEInvNumExit(ui::Component* Sender);
  void wwDBEInvNumKeyDown(ui::Component* Sender, ui::KeyCode& Key, ui::ShiftState Shift);
  void EntreNumFactura1Click(ui::Component* Sender);
  void ConNumeroFactura1Click(ui::Component* Sender);
  void SinNumeroFactura1Click(ui::Component* Sender);

  // The last footer sums shown (the grid's footers hold their texts).
  OpenTicketSums Footers;

  static void Install();

 private:
  // Puts `t` in edit, false (after the message) when another workstation
  // holds its row.
  bool Claim(kdb::TKDBTable& t, const std::string& message, bool retryOnce);
  bool ClaimClient(const app::ClientKey& client, const std::string& message);
  void BlankTicket();
  void Collect(int n);
  // Counts the pending pieces of these due dates again from the open tickets.
  void RecountPending(const std::vector<double>& dues);

  app::TPosF& pos_;
  kdb::TKDBTable* histByNum_;  // finds delivered numbers without moving the window's history
};

}  // namespace counter
