#pragma once
// Account clients: the statement arithmetic over the journal, and the
// accounts-receivable invoice numbers and posting. No forms and no Qt here,
// so the engine's tests (and the sanitizer build) reach every rule.
//
// Statement: the journal rows of the period go to the run's work table
// TraSt, the rows after it (up to today) to TraSt2; a client's end-of-period
// balance is walked back from the current balance by what came after, and
// the opening balance from that by what happened in the period.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dataset/kdb_dataset_layer.h"
#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"

namespace customers {

using kdb::Currency;

// ---- statements ----

// The journal rows of [from, to] into TraSt and those after `to` up to
// `today` into TraSt2 (both emptied first, and made when missing), with
// Pay and Disc cleared on every row that carries a charge and is not a
// payment on the balance. Every row that moved the balance is taken, the
// reversals ("R") of charges too: the opening balance is the balance the
// journal gives at the start of the period. Dates are day numbers of the engine's date time. The work
// tables are the run's own, in its in-memory database: two workstations
// printing statements at once never mix their rows.
void FillStatementWork(kdb::TKDBDatabase& db, double from, double to, double today);
// TraSt as a statement names it (the run's own table).
std::string StatementWorkTable();

struct StatementSums {
  Currency Charges;        // C: charges of the period less those taken back ("Tot Debt")
  Currency FromBalance;    // CB: credits taken from the balance, prepayments' included ("Paid From Bal")
  Currency Discounts;      // D ("Credit & Disc.")
  Currency Paid;           // P: payments on the balance ("Paid To Balance")
  Currency LaterCharges;   // C2 (a prepayment's spent credit raised the balance)
  Currency LaterDiscounts; // D2
  Currency LaterPaid;      // P2
  Currency End;            // "Balance Actual": Balance - C2 + P2 + D2
  Currency Opening;        // "Balance Inicial": End - C - CB + P + D, a prepayment's credit taken the other way
};

// The sums of one client over the work tables FillStatementWork made.
StatementSums StatementOf(kdb::TKDBDatabase& db, std::int64_t num, int num2, Currency balance);

// A balance counts as pending when the whole number nearest to it is not
// 0, a half going to the even neighbour: 0.50 is none, 1.50 is pending.
bool PendingBalance(Currency balance);

// The e-mail address a statement may go to: "@" at the 4th character or
// later (the address trimmed); empty when there is none.
std::string StatementAddress(const std::string& email);

// ---- accounts receivable ----

// The next AR invoice number: ARnum's only row (made when the table is
// empty) is re-read and edited, which takes its record lock; a lock held
// by another workstation is waited for (up to `waitMs`, then the engine's
// lock error goes up); the number is advanced, posted and flushed before
// the lock goes. `arnum` is an open table on ARnum. No two callers ever
// get the same number.
int TakeArInvoiceNumber(kdb::TKDBTable& arnum, int waitMs = 20000);

// The AR invoice number the next posting will take (ARnum's value + 1),
// read without a lock: what a printed invoice shows before it is posted.
int PeekArInvoiceNumber(kdb::TKDBTable& arnum);

// The number printed on an invoice was taken by another workstation before
// this one posted it: nothing was posted.
struct EArNumberTaken : std::runtime_error {
  EArNumberTaken(int printed, int next);
  int Printed, Next;
};

// What an open ticket owes on an AR invoice: its total and both taxes less
// what was paid on it (the deposit holds the taxes it paid). The invoice
// bills the taxes, or they would never be billed: the ticket leaves the
// open tickets when it is billed.
Currency ArTicketOwes(Currency total, Currency tax1, Currency tax2, Currency deposit);
// The invoice's discount: `percent` of the sum, to cents.
Currency ArDiscount(Currency sum, int percent);

// When and where an AR invoice is posted: the journal rows' day, time,
// workstation and shift.
struct ArPostingAt {
  double Today = 0;  // day number
  double Now = 0;    // time of day (fraction of a day)
  int Wsid = 0, Shift = 0;
};

// Posts AR invoice `numFact`: the AR number is taken (ARnum advanced under
// its record lock) and must be `numFact`, else EArNumberTaken; its ARmde
// row is copied to Arinv and removed; the billed tickets (`tickets`) and
// their lines replace their history copies (the counter's save leaves one),
// delivered on the day billed (DateP), before they leave inv and invl, and
// their ArInvNum rows are removed.
// The money follows the tickets: the Arinv row holds what they owe (Total,
// taxes included, Tax1, Tax2) and the discount at the invoice's percentage;
// per ticket a journal row of type "A" charges the AR client its share of
// the net (what it owes less its share of the discount; the last ticket
// takes what rounding leaves, so the rows add up to the invoice), with the
// ticket's taxes when no deposit recorded them yet; the client's balance
// and today's day row (credit, taxes, pieces and tickets out) take the
// same amounts. All in one engine transaction: a failure part-way leaves
// every table, the AR number too, as it was. A ticket is billed once, to
// its own account: when a ticket of `tickets` is no longer open or not
// listed in ArInvNum for the invoice's client (billed meanwhile, delivered,
// another client's), or there is none, nothing is posted (the exception
// names them). The Arinv row carries the posting's stamp (ArPostingStamp)
// in its spare FillerStr column. Returns how many tickets were billed.
int PostArInvoice(kdb::TKDBDatabase& db, int numFact, const std::vector<int>& tickets, const ArPostingAt& at);

// The stamp an AR invoice's posting leaves on its issued row (Arinv's
// spare FillerStr): the posting's moment, to the millisecond, which the
// journal's "A" rows of its tickets carry as their Date and Time. It ties
// a billed ticket to the invoice that billed it.
std::string ArPostingStamp(double day, double timeOfDay);

// A billed ticket's charge was taken back (the ticket reinstated): the
// issued invoice that billed it (found by the charge's client `client`
// and the "A" row's `day` and `timeOfDay`) no longer bills it: its Total,
// taxes and discount drop by the ticket's part (`owes` billed, of which
// `credit` was charged after the discount), so that the invoice shows
// what it still bills, as the journal does. Runs in the caller's
// transaction, which must hold Arinv. False: no issued invoice carries
// that stamp (a voucher, or one issued before invoices were stamped).
bool TakeBackFromArInvoice(kdb::TKDBDatabase& db, std::int64_t client, double day, double timeOfDay, Currency owes,
                           Currency credit, Currency tax1, Currency tax2);

// The filter texts of the AR invoice form: "InvDate <='2024-3-5'" (no
// leading zeros), appended to an existing filter with "and" and no blank
// before it; the department filter quotes its code (quotes doubled).
std::string ArDateFilter(const std::string& existing, int year, int month, int day);
std::string ArDepartmentFilter(const std::string& code);

// Text as a quoted literal of a filter or SQL text: in single quotes, a
// quote inside doubled.
std::string QuotedText(const std::string& text);

// A query or a table of the database's own session and folder (not opened).
std::unique_ptr<kdb::TKDBQuery> QueryOn(kdb::TKDBDatabase& db, const std::vector<std::string>& sql);
std::unique_ptr<kdb::TKDBTable> TableOn(kdb::TKDBDatabase& db, const std::string& name);

}  // namespace customers
