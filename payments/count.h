#pragma once
// The drawer count: what was counted (bills and coins by denomination, the
// cheque and card vouchers, the withdrawals) against what the journal says
// the drawer should hold for an operator, shift, terminal and route. Free
// of Qt; the count form and its prints take their figures from here.

#include <array>
#include <string>
#include <vector>

#include "payments/end_of_day.h"

namespace payments {

// The 13 denominations, largest first: 1,000.00 down to 0.01; 0 to 7 are
// bills, 8 to 12 coins.
extern const std::array<Currency, 13> kDenominations;

struct CountTotals {
  std::array<Currency, 13> Amounts{};
  Currency Bills, Coins, K;   // K = bills + coins
  Currency Total, Neto;       // R + K + L, and the same less I
};
// counts: the count boxes (an empty box counts 0); I the drawer's initial
// balance, R the withdrawals counted, L the operator's old voucher sum.
CountTotals ComputeCount(const std::array<long long, 13>& counts, Currency I, Currency R, Currency L);
// A count box's text as a count: empty is 0; only digits are taken.
long long CountOf(const std::string& box);

// A counted voucher of CountCC: its amount and payment type (1 to 5).
struct Voucher {
  Currency TotalP;
  int PayW = 0;
};
// S: every voucher; Sq: the cheque vouchers (type 1). A group of type 0
// ahead is skipped, as the per-type list shows it.
struct VoucherSums {
  Currency S, Sq;
};
VoucherSums SumVouchers(const std::vector<Voucher>& vouchers);
std::vector<Voucher> VouchersOf(kdb::TKDBDatabase& db);

// Which journal rows a count print takes.
struct CountScope {
  bool OperatorPrint = true;   // the signed-in operator's rows only
  std::string Oper;
  int ShiftFrom = 0, ShiftTo = 10000;
  int WsidFrom = 0, WsidTo = 10000;
  std::string RouteFrom, RouteTo = "ZZZZZZ";  // all-operators print; a blank route reads as ""
  int Workstation = 1;                        // for T
};

// Whether a journal row is in the scope (operator, shift, terminal; the
// route in the all-operators print).
bool InScope(const JournalRow& r, const CountScope& scope);
// The paid-outs of the date in the scope (operator, shift, terminal).
struct CashOutRow {
  std::string Description, Type;
  Currency Amount;
};
std::vector<CashOutRow> CashOutsOf(kdb::TKDBDatabase& db, double date, const CountScope& scope);

// Journal sums of the count (see the count print): Jc cash, Jq cheques,
// Jk cards 2-4 (and card present), Jd debit, Jt everything, W paid-outs,
// T this workstation's journal, every operator.
struct JournalSums {
  Currency Jc, Jq, Jk, Jd, Jt, W, T;
};
JournalSums CountJournal(kdb::TKDBDatabase& db, double date, const CountScope& scope);

// The cells of the count report, "Computadora", "Caja" and the difference
// of each line, and the summary figures.
struct CountLine {
  std::string Name;
  Currency Computer, Drawer, Difference;
};
struct CountReportFigures {
  std::vector<CountLine> Lines;  // "Retiro", "Efectivo", "Tarjeta", "Cheques", "Totals"
  Currency CashLessInitial;      // "Efect.-Bal Inic": K - I
  Currency CashAndWithdrawals;   // "Efect. + Retiro Cont": R + K - I
  Currency CashOverShort;        // (R + K - I) - Jc
  Currency TotalCounted;         // "Tot contado": S + R + K - I
  Currency OverShort;            // (S + R + K - I) - Jt
  // The vouchers' summary: "Caja Chk & Tarj" S, "Total x Trans Comp"
  // (what the journal holds besides cash, Jt - Jc) and their "Sobra/Falta".
  Currency Vouchers, NonCashComputer, VoucherOverShort;
  Currency Withdrawals;          // "Retiro contado": R
  Currency CashComputer;         // "Efect.+Ret x Computer": Jc
  Currency JournalTotal;         // "Total Trans.x Comp": Jt
  bool TerminalDiffers = false;  // operator print: T differs from Jt
};
CountReportFigures CountCells(const JournalSums& j, const CountTotals& k, Currency I, Currency R, Currency L,
                              const VoucherSums& v, bool operatorPrint);

// How many open tickets had their conveyor slot looked up on or after
// `date` while due on or before it.
int ConveyorLookupsOf(kdb::TKDBDatabase& db, double date);

// Removes the conveyor look-ups of every client (number and family member)
// who has no open ticket, in one transaction, and returns how many went.
// A look-up is read only against the open tickets of the same client, so
// such a row can no longer be reported: kept, it would later flag a new
// ticket of that client as one whose slot was looked up, days before the
// ticket existed.
int ClearStaleConveyorLookups(kdb::TKDBDatabase& db);

// The operator's rows of the voucher sheet `Checks`.
int ChecksRowsOf(kdb::TKDBDatabase& db, const std::string& oper);
// The operator print's paper height in inches: the number typed in the
// paper-height box when the box has been shown, then, on 3.5-inch paper,
// checksRows / 6 + 11, which wins; 0 keeps the page's own height.
double OperatorPrintInches(bool boxShown, const std::string& boxText, bool narrowPaper, int checksRows);

// Records a count print in the event log (code "S", dated the count date)
// and returns how many count prints the operator has on that date, this
// one included ("Veces Impreso").
int RecordCountPrint(kdb::TKDBDatabase& db, double countDate, const std::string& oper, int wsid, int shift,
                     double timeOfDay);

}  // namespace payments
