#pragma once
// Ticket and client numbers at the counter: the "F5" series (SysINum, with
// a number kept in hand until the ticket is saved), the "F6" series
// (InvNumF6) and the client counter (SysNum), each taken under the row's
// record lock and flushed at once so that other workstations see it.
//
// A ticket's number is on no table until the ticket is saved (its lines
// only once the first one is entered), so each counter also holds the
// number of the ticket in hand: a one-byte lock at the number's offset in
// the data folder's "InvHeld.lck", taken when the number is drawn or typed
// and let go when the ticket is dropped. Another counter neither draws nor
// starts a ticket on a held number; a counter that dies lets go with its
// process.

#include <string>

#include "app/main_window.h"

namespace counter {

class TInvoiceNumbering : public app::TPosFController {
 public:
  // Binds the window's number buttons, menu items and the invoice-number
  // field's keys to this controller.
  explicit TInvoiceNumbering(app::TPosF& pos);

  // F5: a client number while the client field is being filled, otherwise
  // an invoice number of the series the system row chooses.
  void BtnCreaNClick(ui::Component* Sender);
  // F6: an "F6" number (F5's work while the client field is being filled).
  void SBCreaNF6Click(ui::Component* Sender);
  // A number for a ticket that has none, by the system row's series, never
  // one already used by a ticket; what the item pads call.
  void Button2Click(ui::Component* Sender);
  void wwDBEInvNumKeyPress(ui::Component* Sender, char32_t& Key);

  // Binds a controller to every main window made from now on.
  static void Install();

  // Holds `number` for the ticket in hand (letting go of the one held
  // before): false when another counter holds it.
  bool Hold(int number);
  // Holds `number` for a new ticket typed on it, as Hold does; lines left
  // on that number by a counter that died before saving (no live counter
  // holds it, no ticket carries it) belong to no ticket and are removed,
  // so that the new ticket starts with none of them.
  bool HoldForNewTicket(int number);
  // Lets go of `number` when it is the one held.
  void LetGo(int number);
  // A saved ticket, open or in the history, carries `number`.
  bool Saved(int number);

  ~TInvoiceNumbering() override;

 private:
  std::string InvoiceLetter();
  // A ticket, open, in the history or not yet saved (its lines entered, or
  // its number held by another counter), already carries the number.
  bool NumberTaken(int number);
  // Removes the lines of `number` when no ticket, open or in the history,
  // carries it; the caller holds the number.
  void DropOrphanLines(int number);
  // Draws F6 numbers until one no ticket carries; false when none could be
  // taken (the reason was shown).
  bool FreeF6Number();
  // True, with the ticket's number shown, when the ticket in hand already
  // has lines stored under its number: it keeps that number.
  bool KeepsItsNumber();
  // Posts (or drops, when untouched) the line left open in the grid; false
  // when it is refused and stays pending.
  bool SettlePendingLine();
  // The number in hand again, unless another counter took it meanwhile.
  bool OfferAgain(int number);
  void ShowInvoiceNumber(int number);
  void FocusDueDateAfterNumber();
  void ClientNumber();
  void F5Number();
  // Takes one "F6" number into the field; false when none could be taken
  // (the reason was shown).
  bool F6Number();

  app::TPosF& pos_;
  kdb::TKDBTable* sysINum_;
  kdb::TKDBTable* sysNum_;
  kdb::TKDBTable* invNumF6_;
  kdb::TKDBTable* histByNum_;
  kdb::TKDBTable* invByNum_;
  kdb::TKDBTable* invlByNum_;
  int holdFile_ = -1;
  int held_ = 0;
};

// The window's numbering controller, or null when none is bound.
TInvoiceNumbering* NumberingOf(app::TPosF& pos);

// A new client's fields are open (the operator agreed to create the client)
// and its row is not stored yet.
bool NewClientBeingTyped(app::TPosF& pos);
// Says so, and sends the operator back to the client's first name.
void BackToNewClient(app::TPosF& pos);

}  // namespace counter
