#pragma once
// The three postings of the payment form: a full payment at pick-up, a
// prepayment (deposit) and the void of a ticket. Each writes every table it
// touches (journal, unsent tax transactions, account lines, history, ticket
// and its lines, client, day row) inside one engine transaction, so that a
// failure part-way leaves the data folder as it was: a ticket is never paid
// and still open, nor deleted and unpaid. Printing and the drawer are the
// caller's, after the posting returned.
//
// The tables are reached through cursors of their own on the given
// database. The window that claimed the ticket and its client by holding
// their rows in edit hands those cursors in as `claims`: once the
// transaction has started their edits are cancelled, which moves the record
// locks into the transaction (still held against other workstations until
// it ends), so that the posting's own cursors may write the rows.
//
// Requires: the database is open and holds the tables named by kTables.
// When the database is already in a transaction (a posting made from inside
// the ticket save), the posting joins it: the owner commits or rolls back.

#include <memory>
#include <string>
#include <vector>

#include "app/shared.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"

namespace payments {

// The pay-method list, by position.
enum PayMethod : int { kCash = 0, kDebit = 1, kAmex = 2, kMasterCard = 3, kVisa = 4, kCheck = 5, kCardPresent1 = 6, kCardPresent2 = 7 };
// The journal's card type of a list position: the position, except Debit
// (5) and Check (1); 0 for Cash (and for no selection).
int CardTypeOf(int position);
// Where a full payment's amount goes in the day row: "Cash" for Cash and
// Check, "ATM" for Debit, "CreditCard" for every other method. A prepayment
// takes the same buckets: a cheque taken as a deposit lies in the drawer
// beside the cheques taken at pick-ups, so the day counts them together.
std::string FullPaymentBucketOf(int position);
std::string PrepaymentBucketOf(int position);

// The tables a posting writes.
extern const std::vector<std::string> kTables;

struct PaymentInput {
  int InvNum = 0;
  kdb::Currency Paid;      // Dollar1
  kdb::Currency Discount;  // Dollar2
  kdb::Currency Balance;   // Dollar3: balance due after the discount
  int PayMethod = kCash;   // list position; -1 (none) counts as Cash
  int DiscountCode = 0;    // the journal's Discl before it is settled
  // The taxes captured when the discount was entered (used when there is a
  // discount).
  kdb::Currency CapturedTax1, CapturedTax2;
  std::string Oper;        // the journal's operator
  int Wsid = 1;
  int Shift = 0;
  app::ClientKey Client;   // the main window's client fields
  bool ClientKeyHasNum2 = true;  // false: located by Num alone
  bool CountActivity = false;    // the settings' LabelMinDisc reads 0
  bool UseClientCredit = false;  // prepayment: "Pagar del Balance" answered "Si"
  // Full payment: the part of the discount that is the client's credit,
  // spent here: the client's balance takes it (the journal's Credit carries
  // it), so that the credit is not also kept for later.
  kdb::Currency CreditAsDiscount;
  std::string Comment;           // prepayment: a comment line for the ticket ("" none)
  bool CopyToTransNI = false;    // the sales-tax seam asks for an unsent copy
  double Today = 0;              // engine date number
  double TimeOfDay = 0;          // fraction of a day
  std::vector<kdb::TKDBTable*> claims;  // cursors holding the ticket's or the client's row in edit
};

struct PostedPayment {
  int RecNum = 0;               // the journal row's RecNum
  kdb::Currency Credit;         // the journal row's Credit
  kdb::Currency Tax1, Tax2;     // the journal row's taxes
  int DiscountCode = 0;         // as settled
  bool AccountLine = false;     // an ARLi line was written
  kdb::Currency NewDeposit;     // prepayment: the ticket's deposit now
  kdb::Currency CreditUsed;     // prepayment: the client's credit taken
};

// The ticket could not be posted because it is no longer open (another
// workstation delivered or voided it meanwhile).
class ETicketGone : public std::runtime_error {
 public:
  explicit ETicketGone(int num);
};

// The amount paid is above what the ticket owes (its total less the
// deposit and the discount, with its taxes): refused, nothing written. The
// forms check it too; the posting never relies on that.
class EPaymentAboveOwed : public std::runtime_error {
 public:
  EPaymentAboveOwed(int num, kdb::Currency paid, kdb::Currency owed);
  EPaymentAboveOwed(int num, const std::string& why);
};

// The amounts of an open ticket a payment on it is checked against.
struct TicketMoney {
  kdb::Currency Total, Deposit, Tax1, Tax2;
};
TicketMoney TicketMoneyOf(const kdb::TKDBTable& inv);
// What a refund ticket (negative total) owes the client, not negative; 0
// for a sale.
kdb::Currency RefundOwedOf(const TicketMoney& t);
// Every check a posting of `paid` on the ticket makes, as the posting
// makes it: the refusal's text, or "" when it posts. A sale takes at most
// what it owes (its total less the deposit and `discount`, with its taxes;
// a full payment also no more than `balance`, the balance it is posted
// against); a refund hands out at most what it owes the client and takes
// nothing in. A form asks this before a card is charged, so that no card
// is charged for an amount the posting would refuse.
std::string PostingRefusal(const TicketMoney& t, kdb::Currency paid, kdb::Currency discount, kdb::Currency balance,
                           bool fullPayment);

// The discount code as the journal takes it: a discount with code 0 gets 1,
// no discount gets 0.
int SettledDiscountCode(kdb::Currency discount, int code);

// Both refuse (EPaymentAboveOwed) what PostingRefusal refuses; a refund
// ticket (negative total) hands money out, at most what it owes.
PostedPayment PostFullPayment(kdb::TKDBDatabase& db, const PaymentInput& in);
PostedPayment PostPrepayment(kdb::TKDBDatabase& db, const PaymentInput& in);
// operatorHolder: the signed-in operator (the void's journal Oper).
void PostVoid(kdb::TKDBDatabase& db, const PaymentInput& in);

// Drops the unsent sales-tax copies (TransNI) of the journal rows a posting
// wrote for `client` on `today` at `timeOfDay`, once the tax service took
// the sale; one transaction.
void ForgetUnsentCopies(kdb::TKDBDatabase& db, const app::ClientKey& client, double today, double timeOfDay);

// A new cursor on `table` of the database, opened.
std::unique_ptr<kdb::TKDBTable> OpenTable(kdb::TKDBDatabase& db, const std::string& table);

}  // namespace payments

namespace payments {

// ---- Payments on a client's balance, away from any ticket ----

// The journal's ticket number of a payment on balance, and of one charged
// to the stored card by the batch.
inline constexpr int kBalanceInvNum = 99999999;
inline constexpr int kBatchBalanceInvNum = 999989;

struct BalancePaymentInput {
  app::ClientKey Client;
  kdb::Currency Paid;       // Dollar1
  kdb::Currency Discount;   // Dollar2: a discount or a credit given
  int PayMethod = kCash;    // list position
  // The card type the card dialog reported for the charged card (its
  // CcOption as a list position), or -1: a card-present item records the
  // card actually charged, so that the day's tender split finds it.
  int ChargedCard = -1;
  int DiscountCode = 0;     // Key of the chosen reason (the first when none)
  int InvNum = kBalanceInvNum;
  bool CountQuarter = true;      // the batch leaves DollarQuarter alone
  std::string Oper;
  int Wsid = 1;
  int Shift = 0;
  bool CountActivity = false;
  bool CopyToTransNI = false;
  double Today = 0;
  double TimeOfDay = 0;
  std::vector<kdb::TKDBTable*> claims;
};

struct PostedBalancePayment {
  int RecNum = 0;
  kdb::Currency OldBalance, NewBalance;
  kdb::Currency NonCashCredit;  // what went to the day row's NonCashCrd
};

// The amounts of a payment on balance were refused: nothing was written.
class EBalanceAmount : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The journal's card type of a balance payment (card-present items take
// the charged card's type, or Visa, the items' own value).
int BalanceCardTypeOf(int position, int chargedCard);
// The day row's tender bucket of a balance payment: Cash and Check to
// "Cash", Debit to "ATM", every card to "CreditCard".
std::string BalanceBucketOf(int position);

// Lowers the client's balance by the payment and the discount, appends the
// journal row (and its unsent copy), adds to the day row; one transaction.
// Refused (EBalanceAmount) when the paid amount or the discount is negative
// or when together they exceed the client's balance as it stands now
// (another workstation may have taken it): a card charged for it is the
// form's to void or to tell of, never a balance below zero.
PostedBalancePayment PostBalancePayment(kdb::TKDBDatabase& db, const BalancePaymentInput& in);

// Every check PostBalancePayment makes of a payment of `paid` with
// `discount` on `client`, on the balance stored now: the refusal's text, or
// "" when it posts. Asked before a card is charged.
std::string BalancePaymentRefusal(kdb::TKDBDatabase& db, const app::ClientKey& client, kdb::Currency paid,
                                  kdb::Currency discount);

// The client's balance as stored now; throws when the client is missing.
kdb::Currency CurrentBalance(kdb::TKDBDatabase& db, const app::ClientKey& client);

// ---- Payment of a client's selected tickets ----

struct SelectedPaymentInput {
  app::ClientKey Client;
  kdb::Currency Paid;        // Dollar1
  kdb::Currency Total;       // Dollar3: the selection's total
  kdb::Currency TotalCharge; // totalchrg
  kdb::Currency Prepaid;     // totPrepV
  kdb::Currency CreditVar;   // creditvar
  std::string CurrentRoute;  // the route of the window's current ticket
  int PayMethod = kCash;
  std::string Oper;
  int Wsid = 1;
  int Shift = 0;
  bool CountActivity = false;
  bool CopyToTransNI = false;
  double Today = 0;
  double TimeOfDay = 0;
  std::vector<kdb::TKDBTable*> claims;  // cursors holding the client's or a ticket's row in edit
};

struct PostedSelection {
  std::string InvList;       // ", n1, n2" of the paid tickets
  int Pieces = 0;            // pieces picked up
  int Tickets = 0;           // tickets picked up
  bool BalanceRaised = false;  // part of the selection went to the balance
  std::string FailedStep;    // the step's message when the posting failed
};

// Posts the marked tickets of the client in three passes (picked up and
// paid, paid in advance, picked up on credit), the client row and the day
// row, then deletes the picked-up tickets and their lines; one
// transaction, so that a failure leaves nothing half-posted (the failing
// step's message is in the exception).
PostedSelection PostSelectedTickets(kdb::TKDBDatabase& db, const SelectedPaymentInput& in);

// Every check PostSelectedTickets makes of `in`, as it makes it, on the
// tickets as stored now: the refusal's text, or "" when it posts. A form
// asks this before a card is charged, so that no card is charged for an
// amount the posting would refuse.
std::string SelectedPaymentRefusal(kdb::TKDBDatabase& db, const SelectedPaymentInput& in);
// What the marked refunds leave owed to the client instead of handed out
// (not negative): with nothing paid, a refund is netted on the client's
// balance; the form asks before it posts so.
kdb::Currency SelectedRefundsOnAccount(kdb::TKDBDatabase& db, const SelectedPaymentInput& in);

}  // namespace payments
