#pragma once
// Does the money add up? After a payment, a posting, a void, a correction
// or a day close, the journal (trans) must agree with the tickets (inv and
// their history copies), the clients' balances (pat) and the day rows
// (day). This helper reads those tables through the real engine and
// reports every disagreement it finds, one line each, naming the table,
// the row and both figures.
//
//   moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);  // optional
//   ... drive the forms ...
//   moneycheck::ExpectMoneyAddsUp(data);            // the whole folder, from nothing
//   moneycheck::ExpectMoneyAddsUp(data, before);    // what changed since `before`
//
// Without a baseline the folder is checked from an empty start: every
// balance, deposit and day figure must come from journal rows. A fixture
// that seeds balances, deposits or day figures takes a baseline first;
// then only the change since the baseline must come from the journal rows
// written since (RecNum above the baseline's highest).
//
// The rules, as the postings write the tables:
//   journal row (every row but a void "V"): Pay = Cash + Card; a row pays in
//     cash or by card, not both; a card amount has a CardType, cash has none.
//   day row of each date, change = sum of that date's new journal rows:
//     Cash       = Cash + Card of CardType 1 (cheques lie in the drawer)
//     ATM        = Card of CardType 5 (debit)
//     CreditCard = Card of every other CardType
//     Tax1, Tax2 = Tax1, Tax2 (but a voucher's, below)
//     Prepaid    = Pay of "PP" rows
//     TotDollarIn + PayToBal = Pay of rows of Type "", "Ba" and "R"
//   client (pat.Balance), change = Credit of Type "" and "R" rows (a
//     reinstatement's reversal carries the payment's Credit negated), minus Credit of
//     "PP" rows (a deposit taken from the client's credit), minus Pay and
//     Disc of "Ba" rows (payments on balance), plus Credit of "A" rows
//     (tickets billed to the client's account).
//   voucher (an "A" row by operator "**", one per ticket, naming the company
//     the tickets were listed under): its Credit charges the company's
//     balance (found by the number alone) and the day's credit, not the
//     day's taxes; a reinstatement's reversal of it ("R") gives the Credit
//     back to the company and leaves the day's taxes alone too.
//   ticket: an open ticket (inv) has a history copy with the same Deposit and
//     no pick-up date; its Deposit changed by Pay - Credit of its "PP" rows;
//     a ticket paid in full (Type "" row, positive Total) or voided is no
//     longer open and its history copy carries the pick-up date, unless a
//     later reversal ("R") reinstated it; a ticket billed to an account or
//     put on a voucher ("A" row) is no longer open and keeps its history
//     copy, with the day it left as its pick-up date, unless a later
//     reversal ("R") reinstated it.
// A table the folder does not hold counts as empty.
//
// The ticket lines, which ExpectMoneyAddsUp checks as well (a baseline
// does not spare them: a seeded ticket holds lines that make its Total, as
// a real shop's do):
//   ticket line (invl and histl): its stored total Ext is Numi x Chrg (the
//     unit charge carries the starch and the up-charges; a weighed bag is one
//     unit at the bag's price); a line without a charge has no total.
//   ticket with lines (inv and hist): its Total is what its lines' Ext come
//     to, the subtotal its receipt prints. (A ticket without lines, a quick
//     one, is left alone.)
//
// Free of Qt and of the program's folders above the engine: any test binary
// that links the engine and GoogleTest may use it.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/dataset/kdb_session_component.h"
#include "tests/app/support/shop_data.h"

namespace moneycheck {

// The figures a later check measures change against.
struct MoneyBaseline {
  int LastRecNum = 0;  // the journal's highest RecNum
  std::map<std::tuple<std::int64_t, int>, std::int64_t> Balances;  // (Num, Num2) -> pat.Balance, raw units
  std::map<int, std::int64_t> Deposits;                             // open ticket -> inv.Deposit, raw units
  std::map<double, std::map<std::string, std::int64_t>> Days;       // date -> day field -> raw units
};

MoneyBaseline TakeMoneyBaseline(kdb::TKDBDatabase& db);
inline MoneyBaseline TakeMoneyBaseline(apptest::ShopData& data) { return TakeMoneyBaseline(data.Database()); }

// Every disagreement, as text ("" none): for callers that want to look.
std::vector<std::string> MoneyDisagreements(kdb::TKDBDatabase& db, const MoneyBaseline& since = {});

// A GoogleTest failure for each disagreement, the ticket lines' too (the
// test goes on).
void ExpectMoneyAddsUp(kdb::TKDBDatabase& db, const MoneyBaseline& since = {});
inline void ExpectMoneyAddsUp(apptest::ShopData& data, const MoneyBaseline& since = {}) {
  ExpectMoneyAddsUp(data.Database(), since);
}

// The ticket lines and the totals they make, as above ("" none).
std::vector<std::string> TicketLineDisagreements(kdb::TKDBDatabase& db);
void ExpectTicketLinesAddUp(kdb::TKDBDatabase& db);
inline void ExpectTicketLinesAddUp(apptest::ShopData& data) { ExpectTicketLinesAddUp(data.Database()); }

}  // namespace moneycheck
