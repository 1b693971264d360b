#pragma once
// Saving a ticket: the handler `e` of the main window's "&Guardar F10"
// button (Button2) and of the menu item Guarda1 (F10).
//
// The ticket in hand (wwTBLInv and its lines) is finished in this order:
// the piece limit, the automatic discount question, the save dialog, then
// ONE engine transaction over every table the save writes (the discount and
// prepayment-discount lines, the invoice row, the journal row of a changed
// ticket, the day row, the history copy and the promised pieces), and only
// after its commit the prepayment form, the receipt and the tags. A failure
// anywhere inside (another workstation holding a row longer than the
// engine's lock waits, a value that does not convert, the process killed)
// leaves the data folder as it was before the save and the ticket in hand
// as it was; the step marker in Label19 tells where it stopped:
//   "a" dialogs asked, "b" transaction started, "c" invoice row filled,
//   "t1".."t3","d" journal row of a changed ticket, "e" prepayment discount,
//   "f" taxes, "g" invoice posted, "cc","aaa","ee","ff","gg","hh" day row,
//   "II","jj" history, "h" committed, "k" printing, "kk","ll" next ticket.
//
// Nothing is written before the transaction: the discount line, the lot
// line and the lot's tags wait until the save dialog said to save, so "No"
// leaves the ticket exactly as it was.

#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "counter/save_totals.h"

namespace payments {
struct SaveChoice;
}

namespace counter {

class TSaveTicket : public app::TPosFController {
 public:
  explicit TSaveTicket(app::TPosF& pos);
  ~TSaveTicket() override;

  // The save (F10, the button, the quick ticket and the recall click it).
  void e(ui::Component* Sender);

  // Binds a controller to every main window made from now on.
  static void Install();

  // The tables the save writes, in one transaction.
  static const std::vector<std::string>& SavedTables();

  // The client number of the ticket last saved, for the operator to see.
  ui::Label* LastClient = nullptr;

 private:
  struct NewLine;
  struct Ticket;

  std::vector<TicketLine> ReadLines(int num);
  void AppendLine(int num, const NewLine& line);
  // Removes the automatic discount line a previous save of the ticket
  // wrote, for the one worked out again.
  void DeleteAutoDiscount(int num);
  // Steps inside the transaction.
  void CompleteInvoice(Ticket& t, const payments::SaveChoice& choice);
  void WriteJournalRow(int num);
  void UpdateDayRows(const Ticket& t, const std::vector<TicketLine>& lines);
  void CopyToHistory(int num);
  void UpdatePromisedPieces(int num, double ddate, const std::vector<TicketLine>& lines);
  // False when the ticket left the open ones in the payment form.
  bool Prepayment(Ticket& t);
  // paymentShown: this save showed the payment form (its refund mark counts).
  void ResetForNextTicket(bool paymentShown);
  TaxSettings TaxSettingsOf();
  // True when an operator is signed in, asking for one when nobody is.
  bool OperatorForSave();
  void BackToTicket();
  void Marker(const char* m);
  double Today() const;
  int Workstation() const;
  int ShiftNumber();
  void ShowChoiceRoute(const payments::SaveChoice& choice);

  app::TPosF& pos_;
  bool saving_ = false;      // a save is running (its dialog open, writing or printing)
  kdb::TKDBTable* invl_;     // the lines, by ticket number
  kdb::TKDBTable* hist_;     // the history rows
  kdb::TKDBTable* histl_;    // the history lines
  kdb::TKDBTable* day_;      // the day rows
  kdb::TKDBTable* countpc_;  // the promised pieces
  kdb::TKDBTable* routeCl_;  // the route clients
  kdb::TKDBTable* tag_;      // the garments' tags
  kdb::TKDBTable* lotDef_;   // the next lot's suggestion
  kdb::TKDBTable* priceDTax_;  // the tax categories by department
  kdb::TKDBTable* oper_;       // the operators, for a sign-in at the save
};

}  // namespace counter
