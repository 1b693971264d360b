#pragma once
// The money side of saving a ticket: the client's automatic discount, the
// prepayment discount, the invoice's total, taxes and tailoring amount, and
// the press-only counter. Plain functions over the ticket's lines as the
// save reads them, so that every rule is tested without a window.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/dataset/kdb_dataset_layer.h"  // kdb::Currency
#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_table.h"

namespace counter {

using kdb::Currency;

// One line of a ticket, as the save reads it from invl.
struct TicketLine {
  int Numi = 0;
  Currency Chrg;
  Currency ExtLUpch;  // the charge before up-charges
  int MenuNum = 0;
  int Dist = 0;       // department
  int Totpc1 = 0, Totpc2 = 0;
  double DifRate = 1;
  bool Taxable = false;
};

// The footer sums of a ticket: charge (chrg*numi), pieces (totpc1*numi),
// second pieces (totpc2*numi) and pieces of the press-only menus 13 to 16.
struct TicketSums {
  Currency Charge;
  int Pieces = 0, Pieces2 = 0, PressOnly = 0;
};
TicketSums SumLines(const std::vector<TicketLine>& lines);

// A line's stored total, Ext: its quantity times its unit charge, Chrg,
// which carries the starch and the up-charges put on the item's price (a
// weighed bag's line is one unit charged the bag's price). Kept on the line
// whenever it is posted, so that the receipt's subtotal, the history's
// line totals and the account statements read the same amount as the
// ticket's total. A note line (no charge, no total) is left as it is.
void KeepLineTotal(kdb::TDataSet& line);

// The client's discount percent: the client's own, replaced by the shop's
// high or low loyalty percent for credit class "A" or "B", and by the high
// one for a client who first came less than 92 days ago while the low one
// is above 0. Dates are engine day numbers, 0 for none. A loyalty percent
// that is not a number throws std::invalid_argument.
double ClientDiscountPercent(double discountPerc, const std::string& creditStatus, double clientDateStart,
                             double listDateStart, double today, const std::string& maxDisc,
                             const std::string& minDisc);

// The automatic discount line's charge: percent of the ticket sum, taken
// toward zero to whole cents and then down to a multiple of five cents (a
// sale's discount grows to the next five cents, a refund's shrinks).
Currency AutoDiscountCharge(double percent, Currency ticketSum);

// The prepayment discount: percent of the ticket's total.
Currency PrepaymentDiscountCharge(int percent, Currency total);

// The system row's tax settings.
struct TaxSettings {
  double Tax1 = 0, Tax2 = 0;  // rates as fractions
  std::string Flags;          // Inv_Text9
  // Taxes by category (flag "C"): each department's (first tax, second
  // tax) flags from PriceDTax; a department without a row is in neither.
  std::map<int, std::pair<bool, bool>> Categories;
  bool FirstTaxOnPieces = false;  // Add2 holds ",,": the first tax by pieces
};
struct InvoiceTaxes {
  Currency Tax1, Tax2, TailoDollar;
};
// The invoice's taxes and tailoring amount at save. `previous` is what the
// invoice holds now: with both rates 0 it is kept (unless `noTax`).
InvoiceTaxes TaxesAtSave(const std::vector<TicketLine>& lines, const TaxSettings& settings, bool noTax,
                         const InvoiceTaxes& previous);

// The total with taxes by category shown in the save dialog: the charge of
// the lines with a category plus both taxes of them.
Currency CategoryTotalPreview(const std::vector<TicketLine>& lines, const TaxSettings& settings);

// Twice the pieces (first and second) of the press-only menus.
int PressOnlyCounter(const std::vector<TicketLine>& lines);

// The day-row amounts of a ticket's lines: coupons and discounts (menus 11
// and 12), up-charges and down-charges of the other lines against their
// charge before up-charges; tailoring (menus 9, 10) counts in neither.
struct LineAdjustments {
  Currency CupDisc, LineUpch, LineDownc;
};
LineAdjustments AdjustmentsOf(const std::vector<TicketLine>& lines);

// Promised pieces by department column (1..10) of a ticket's lines: each
// line not of menus 9 to 12 adds numi x totpc1 x rate (rate 1 when 0) to
// Pices1 for department 0 or 1, PicesN for department N up to 10; a line of
// a department above 10 adds nothing.
std::vector<int> PromisedPiecesOf(const std::vector<TicketLine>& lines);

// The statement that counts the promised pieces of the open tickets into
// countpc, one row per due date: tickets dated from :startdate on and due
// before :startdate2, their lines counted as the save counts them. With
// `oneDay` it counts the tickets due on :ddate only.
std::vector<std::string> PromisedPiecesStatement(bool oneDay);

// Counts again, from the open tickets, the promised pieces of each due date
// in `dates` that is not past (`today` on), in one transaction on countpc:
// a ticket delivered since its save no longer counts. `q` runs the count.
void RecountPromisedDays(kdb::TKDBTable& countpc, kdb::TKDBQuery& q, const std::vector<double>& dates, double today);

}  // namespace counter
