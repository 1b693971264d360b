#pragma once
// Delivered tickets brought back: the history keeps every delivered ticket
// (hist, histl); a reinstatement copies one back into the open tickets (inv,
// invl) and, unless told not to post, clears the paid date on both copies
// and undoes the pick-up's money: a reversing journal row (Type "R"), the
// day row's takings, pieces and clients, and the client's totals.
//
// Each call runs inside one engine transaction over the tables it writes,
// so that a reinstatement is whole or absent, and two workstations
// reinstating the same ticket at once reopen it once: the second finds it
// open ("Factura Activa") when its transaction starts.
//
// Requires: the database is open and holds the tables of kHistoryTables.

#include <string>
#include <vector>

#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"

namespace garments {

extern const std::vector<std::string> kHistoryTables;

enum class Reopened {
  Reinstated,    // copied back (and posted, unless without posting)
  AlreadyOpen,   // "Factura Activa": the ticket is an open ticket; nothing copied
  NotInHistory,  // no such delivered ticket; nothing copied
  // A copy without posting of a ticket billed to an account (an account
  // invoice or a voucher) whose charge stands: refused, nothing copied. Open
  // again while the account still carries it, the ticket would be collected
  // twice; a posted reinstatement takes the charge back first.
  BilledToAccount,
};

// What the operator reads when a copy without posting is refused.
std::string BilledCopyRefusal(int invNum);

struct ReinstateInput {
  int InvNum = 0;
  bool WithoutPosting = false;  // "Reinstala Sin Postear": copy only
  std::string Oper;             // the signed-in operator (the reversal's Oper)
  int Wsid = 1;                 // the reversal's workstation
  bool CountActivity = false;   // the loyalty minimum discount reads 0: visits go down
  double Today = 0;             // engine date number
  double TimeOfDay = 0;         // fraction of a day
};

struct Reinstatement {
  Reopened result = Reopened::NotInHistory;
  bool Posted = false;       // the money was undone
  int ReversalRecNum = 0;    // the reversing journal row (0: none)
  kdb::Currency Pay;         // the reversal's Pay (negative)
  int CardType = 0;
  double PaidDate = 0;       // the delivered ticket's paid date (date part)
  // The reversed row charged the ticket to an account ("A": an account
  // invoice or a voucher): what the reversal took back from that account's
  // balance and the day's credit, and the pieces the day lost with it.
  bool FromAccount = false;
  kdb::Currency AccountCredit;
  int Pieces = 0;
};

// The day row's tender total that a journal card type posts to at a full
// payment: "Cash" for cash (0) and cheque (1), "ATM" for debit (5),
// "CreditCard" for the credit cards.
std::string FullPaymentBucketOfCardType(int cardType);
// The same for a prepayment: a cheque goes to "CreditCard".
std::string PrepaymentBucketOfCardType(int cardType);

// "Reinstalar": the ticket and its lines copied back; posted, the ticket's
// last payment of its paid day (neither a prepayment nor a reversal) is
// reversed in the journal, the day row of that payment and the client.
// A ticket with no such payment is reopened without journal, day or client
// changes.
Reinstatement Reinstate(kdb::TKDBDatabase& db, const ReinstateInput& in);

// The number-entry reinstatement: the ticket copied back; posted, the
// balance A = Total + Tax1 + Tax2 - Deposit comes off the paid day's row
// (created when missing) in the tender of the ticket's Color, which is also
// the reversal's CardType; the reversal (Pay -A) is dated the paid day, a
// second row without amounts is dated today when that is another day, and
// today's row loses one piece count.
struct NumberEntryInput : ReinstateInput {
  int Shift = 0;  // the journal's shift number
};
Reinstatement ReinstateByNumber(kdb::TKDBDatabase& db, const NumberEntryInput& in);

// The copy-only reinstatement of a typed number: an open ticket copies
// nothing (AlreadyOpen), a history ticket is copied back without posting.
Reopened CopyBack(kdb::TKDBDatabase& db, int invNum);

// Voids an account voucher: each ticket of its log (voucherlog) that the
// voucher delivered and that is still in the history is reinstated as
// "Reinstalar" does, which gives its share back to the company (Cond's
// Company) and the day; a ticket that cannot come back with its share (gone
// from the history, opened again without posting, delivered since by other
// means) has its share given back on a reversing journal row of its own;
// a ticket whose share a reinstatement gave back before is passed over.
// Every change to the company's balance has its journal row. The Cond row
// goes. All in one transaction. False ("No Voucher"): no Cond row or no log
// rows; nothing changes.
struct VoidedVoucher {
  bool Found = false;
  std::vector<int> Reinstated;  // the tickets reopened, in log order
};
extern const std::vector<std::string> kVoucherTables;
VoidedVoucher VoidVoucher(kdb::TKDBDatabase& db, int voucherNum, const ReinstateInput& in);

// The account a delivered ticket was charged to on its paid day `paidDay`
// (the client of an account invoice's or a voucher's "A" row), unless a
// reversal since opened it again; 0 when a payment delivered it that day,
// or nothing did.
std::int64_t BilledAccountOf(kdb::TKDBDatabase& db, int invNum, double paidDay);

// Deletes a history ticket: its lines, then its row. False: not there.
bool DeleteHistoryTicket(kdb::TKDBDatabase& db, int invNum);

// The prepayment reversal: a negative copy of the prepayment row `recNum`
// (Type "PP", the prepayment's date), the open ticket's deposit and the day
// row of that date, all three or none. False: the row, the ticket or the
// day row is missing, or the prepayment was reversed already; nothing
// changes.
bool RemovePrepayment(kdb::TKDBDatabase& db, int recNum, const std::string& oper, int wsid);
// The prepayment row `recNum` has been reversed already (asked before the
// question, so that nothing is asked for nothing).
bool PrepaymentRemovedAlready(kdb::TKDBDatabase& db, int recNum);


}  // namespace garments
