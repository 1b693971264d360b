#pragma once
// Hotel and company accounts: the voucher arithmetic, the list conditions
// of the voucher and hotel invoice forms, and the postings that move money
// and tickets. No forms and no Qt here, so the engine's tests (and the
// sanitizer build) reach every rule.
//
// Voucher and invoice numbers are taken inside engine transactions under
// their row's record lock and are never handed out twice, also when
// several workstations post at once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"
#include "engine/dataset/kdb_dataset_layer.h"

namespace customers {

using kdb::Currency;

// ---- the voucher's sums ----

struct VoucherSums {
  Currency SubTotal;  // S: the listed tickets' totals
  Currency Discount;  // D = S x percentage / 100, to cents
  Currency Net;       // N = S - D
  Currency Tax1, Tax2;  // N x each rate, to cents; 0 without taxes
  Currency Total;     // N + tax 1 + tax 2
  Currency Deposits;  // what the guests already paid on the tickets
  Currency Due;       // Total - Deposits: what the company owes for the voucher
};

// A percentage as typed: empty counts as 0; a plain decimal number (up to
// four decimals) is read; anything else is nullopt.
std::optional<Currency> ParsePercent(const std::string& text);
// Amount x percentage / 100, rounded half away from zero to cents.
Currency PercentOf(Currency amount, Currency percent);
// The voucher's sums; every rounding is half away from zero to cents.
VoucherSums VoucherMath(Currency subTotal, Currency percent, double rate1, double rate2, bool noTax,
                        Currency deposits = Currency());

// ---- texts of the lists ----

// A bill-to or client number as typed: digits only, at most 10 (a telephone
// with its area code); nullopt otherwise (an 11-digit box can hold more).
std::optional<std::int64_t> ParseAccountNumber(const std::string& text);
// A department as typed: digits only, at most 4 (the tickets' Route); nullopt otherwise.
std::optional<std::string> ParseDepartment(const std::string& text);
// The cut-off literal: '2024-3-5' (no leading zeros, in quotes).
std::string CutOffLiteral(int year, int month, int day);
// The tickets of the voucher form: "WhoP=500 and route='3'", either part
// alone, or empty; with `onlyFinished` the finished condition is added.
// Numbers and departments that are not plain are left out of the text.
std::string TicketCondition(const std::string& billTo, const std::string& department, bool onlyFinished);
// Whether a ticket condition holds the finished condition (the text "CONV").
bool HasFinishedCondition(const std::string& condition);
// The vouchers of the hotel invoice: company and department as above
// ("company=500 and Depart='3'"), the cut-off date when given, and
// "filler<>'A'" when only vouchers not yet invoiced are wanted.
std::string VoucherCondition(const std::string& billTo, const std::string& department,
                             const std::string& cutOff, bool onlyNotInvoiced);

// ---- numbers ----

// The number the next one would be (the stored value + 1), read without a
// lock: what a voucher shows before it is posted.
int PeekNextNumber(kdb::TKDBTable& table, const std::string& field);
// Takes the next number: the table's only row (made when empty) is re-read
// under its record lock, advanced, posted and flushed; a lock held
// elsewhere is waited for up to `waitMs`, then the engine's error goes up.
int TakeNextNumber(kdb::TKDBTable& table, const std::string& field, int waitMs = 20000);

// ---- posting a voucher ----

struct VoucherPosting {
  std::vector<int> Tickets;  // the listed tickets, in list order
  std::int64_t BillTo = 0;
  Currency Percent;
  double Rate1 = 0, Rate2 = 0;  // the system row's tax rates (fractions)
  bool NoTax = false;
  std::string AssignDepart;  // recorded instead of the first ticket's department when not empty
  double Today = 0;          // day number
  double Now = 0;            // time of day (fraction of a day)
  int Shift = 0;             // the shift the journal rows belong to
  int Wsid = 0;              // the workstation posting the voucher
};

struct PostedVoucher {
  int Number = 0;
  VoucherSums Sums;
  int Pieces = 0, TicketCount = 0;
  Currency Money;  // what the day's credit and the company's balance took: Sums.Due
  std::vector<int> Posted;  // the tickets that went, in order
};

// Posts a voucher in one engine transaction: the next voucher number from
// CondNum; a Cond row whose Total is what the company owes (the voucher's
// total less the deposits); per ticket a journal row of type "A" crediting
// the ticket's share of that amount (its total less its share of the
// discount, its share of the voucher's taxes, less its deposit; the last
// ticket takes what rounding leaves, so the rows add up to the voucher),
// its history row (updated or appended, stamped with the voucher number and
// today; its lines copied when the history has none), a voucherlog row, and
// the ticket and all its lines removed from the open tickets; today's day
// row (credit, pieces, one client per ticket) and the company's balance
// take the same amount. A failure part-way leaves every table as it was. A
// ticket no longer open is passed over; with none open nothing is posted
// (the voucher number stays unused).
PostedVoucher PostVoucher(kdb::TKDBDatabase& db, const VoucherPosting& in);
extern const std::vector<std::string> kVoucherPostingTables;

// ---- the hotel invoice and the bill-to change ----

// Marks the vouchers invoiced (Filler "A", Filler2 = the invoice number),
// in one transaction; returns how many were marked.
int MarkVouchersInvoiced(kdb::TKDBDatabase& db, const std::vector<int>& vouchers, int invoiceNumber);
// What a hotel invoice records among the issued AR invoices (Arinv), so the
// number it used is not a gap there and the company's invoices list it.
struct HotelInvoiceRecord {
  std::int64_t BillTo = 0;
  std::string Name, Addr1, Addr2;  // the invoice's "Bill to Info"
  std::string Department;          // the department typed, or empty
  double Date = 0;                 // the invoice date (day number)
  Currency Total, Discount;        // the vouchers' sum and the discount on it
  std::string Operator;            // the operator signed in
};
// The hotel invoice confirmed as printed: the AR number is taken (ARnum
// advanced under its lock) and must be the printed one, else
// EArNumberTaken; the vouchers are marked with it and the invoice is
// recorded in Arinv, stamped with the operator. One transaction, so an
// invoice answered "not printed correctly", one with no voucher left to
// mark, or one that fails, uses no number and records nothing.
// Returns how many vouchers were marked.
int InvoiceVouchers(kdb::TKDBDatabase& db, const std::vector<int>& vouchers, int printedNumber,
                    const HotelInvoiceRecord& record);

// The ticks of the bill-to change live in inv.Selected, which the pick-up
// and payment forms use too: only the tickets of the company being changed
// are cleared, and only those of that company move, so another
// workstation's marks are never touched.
void ClearCompanyTicks(kdb::TKDBDatabase& db, std::int64_t fromCompany);
// Moves the ticked tickets of `fromCompany` (their history rows first) to
// `toCompany` in one transaction; returns how many open tickets moved.
int ChangeBillTo(kdb::TKDBDatabase& db, std::int64_t fromCompany, std::int64_t toCompany);

// Pieces of this month of a department for a bill-to client (the history
// from `firstDay` on); nullopt when there is no such history.
std::optional<int> MonthPieces(kdb::TKDBDatabase& db, std::int64_t billTo, const std::string& department, double firstDay);

}  // namespace customers
