#pragma once
// The day's figures and the closing of the day: the journal of one date
// read and split by tender, the day row's tender fields posted from it, the
// day's sales re-posted from the history, the shifts of every workstation
// set back to 1 with a shift row in the journal, and the event log. Free of
// Qt; every write runs in one engine transaction, so a failure part-way
// leaves the data folder as it was.
//
// Requires: the database is open and holds the tables each call names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"

namespace payments {

using kdb::Currency;

// Journal payment types (trans.CardType).
enum CardType : int { kTypeCash = 0, kTypeCheck = 1, kTypeAmex = 2, kTypeMC = 3, kTypeVisa = 4, kTypeDebit = 5 };
// The printed name of a payment type: 0 "Cash", 1 "Check", 2 "AX", 3 "MC",
// 4 "Visa", 5 "ATM", 6 and 7 "CC"; "" for any other.
std::string PayTypeName(int cardType);

// A number typed into a filter box: blanks around it are dropped, an empty
// box is 0; anything but digits is refused (nullopt), so that a box can
// never add a condition of its own to a filter or a statement.
std::optional<int> ParseFilterNumber(const std::string& text);

// Which journal rows a list or a report takes: 0 = every terminal / shift,
// an empty operator = every operator.
struct JournalFilter {
  int Wsid = 0;
  int Shift = 0;
  std::string Oper;
};

struct JournalRow {
  int RecNum = 0, InvNum = 0;
  // The client number is the telephone: ten digits do not fit an int.
  std::int64_t Pat = 0;
  int Pat2 = 0, Wsid = 0, Shift = 0, Discl = 0, CardType = 0;
  Currency Pay, Disc, Credit, Tax1, Tax2, Cash, Card;
  std::string Oper, Type, Route;
  double Date = 0, Time = 0;
};

// The journal rows of `date` that pass the filter, in stored order.
std::vector<JournalRow> JournalOf(kdb::TKDBDatabase& db, double date, const JournalFilter& filter = {});

// The journal's money by tender. Card-present payments (types 6 and 7)
// are card money like types 2 to 4: they count in CreditCard, so the tender
// fields of the day row always add up to what the journal took.
struct TenderSplit {
  Currency Cash, Check, Cards, Debit, CardPresent, Other, Prepaid, Tax1, Tax2, Total;
  Currency DrawerCash() const { return Cash + Check; }
  Currency CreditCard() const { return Cards + CardPresent; }
};
TenderSplit SplitOf(const std::vector<JournalRow>& rows);

// The screen figures of the day (nothing is written): J = every payment,
// P = prepayments ("PP"), A = payments on balance ("Ba"), C = credit.
struct DayFigures {
  Currency Cobrado, Prepagado, PagoABal, TotPagado, NoCobrado;
};
DayFigures RecalculateDay(kdb::TKDBDatabase& db, double date);

// Writes the journal's split of `date` into that date's day row (created
// when missing; no other row changes): Cash = cash + cheques, ATM = debit,
// CreditCard = cards, Prepaid, Tax1, Tax2. Returns the split.
//
// The journal is read inside the transaction that writes the row, which
// holds the journal too: a payment another workstation posts meanwhile
// waits, so its addition to the day row is never overwritten by a sum
// read before it.
TenderSplit PostPaymentSplit(kdb::TKDBDatabase& db, double date);

// "Postea a Total del dia": writes the recalculated figures of `date` into
// its day row (created when missing; no other row changes), in one
// transaction that holds the journal as above: TotDollarIn = what was
// collected for tickets (J - P - A), Prepaid = P, PayToBal = A, Credit =
// C. The other fields keep what the day's postings wrote. Returns the
// figures written.
DayFigures PostDayFigures(kdb::TKDBDatabase& db, double date);

// TotSale of the day rows of the last 30 days before and up to `today`
// set to the history's totals of their date. Returns the days written.
int RepostSales(kdb::TKDBDatabase& db, double today);

// Stores `number` as the workstation's shift (its row, or the first row
// when shifts are not per workstation). Returns false when there is no row.
bool SetWorkstationShift(kdb::TKDBDatabase& db, bool perWorkstation, int workstation, int number);

// Sets Number = 1 on every row of Shift (ten workstations, not the first
// few) and appends the journal's shift row (InvNum 9999999, Type "S", the
// old shift of the workstation). Returns the old shift. The question after
// the day's reports resets the numbers only (`journalRow` false).
int ResetShifts(kdb::TKDBDatabase& db, bool perWorkstation, int workstation, const std::string& oper, double today,
                double timeOfDay, bool journalRow = true);

// One row of the event log. Codes: "D" the drawer opened by hand, "S" a
// count printed or a paid-out's drawer opened.
struct LogEntry {
  double Date = 0, Time = 0;
  std::string Oper, Code;
  int Wsid = 0, Shift = 0;
};
void AppendLog(kdb::TKDBDatabase& db, const LogEntry& e);
// The log's rows, oldest first. Printing the log deletes nothing: it is the
// drawer's audit trail.
std::vector<LogEntry> LogRows(kdb::TKDBDatabase& db);

// Per-operator sums of the journal rows.
struct OperatorPayments {
  std::string Oper;
  Currency Pay, Disc, Credit;
};
std::vector<OperatorPayments> PaymentsByOperator(const std::vector<JournalRow>& rows);

// Per-operator sales of the history tickets of `date`.
struct OperatorSales {
  std::string Oper;
  Currency Total;
  int Pieces = 0;
};
std::vector<OperatorSales> SalesByOperator(kdb::TKDBDatabase& db, double date);

// Sums of the history tickets of `date`.
struct HistorySums {
  Currency Total, Tax1, Tax2;
  int Pieces = 0;
};
HistorySums HistoryOf(kdb::TKDBDatabase& db, double date);

// Changed tickets of `date` whose history total went below the initial one.
struct ReducedInvoice {
  int InvNum = 0, Wsid = 0;
  std::string PatName, Oper;
  Currency Total, InitTotal, Reduced;
  double Time = 0;
};
std::vector<ReducedInvoice> ReducedInvoices(kdb::TKDBDatabase& db, double date);

// The day row of `date` as text by field name; empty when there is none.
std::vector<std::pair<std::string, std::string>> DayRowOf(kdb::TKDBDatabase& db, double date);

// Date texts of an engine date number: "2026-1-5" (the paid-out filter's
// form, no leading zeros) and the shop's day-first "05/01/2026".
std::string DateYmdText(double date);
std::string DateText(double date);
// Money with two decimals and thousands separators: "1,234.50", "-3.00".
std::string AmountText(Currency v);

}  // namespace payments
