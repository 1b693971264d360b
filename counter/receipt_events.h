#pragma once
// What the receipt, work-ticket and tag layouts compute while they print:
// the named events a layout refers to, bound to one ticket's values. A
// layout names an event; binding gives it the ticket's figures (taxes,
// balance, tax captions, due day, short ticket number, starch, credit...).

#include <map>
#include <string>
#include <utility>

#include "engine/dataset/kdb_dataset.h"
#include "platform/report/report.h"

namespace counter {

// The values the events read, taken from the printed ticket, its client,
// the system row and the window when printing starts.
struct ReceiptContext {
  // the printed ticket (inv)
  std::string Num;
  std::string Pat, PatName;
  double Ddate = 0;
  double Timeout = 0;  // time of day, as a fraction of a day
  kdb::Currency Total, Tax1, Tax2, Deposit;
  int Toti = 0;
  // its client (pat)
  std::string Telephone, Message2, StarchCode;
  int ActivityCount = 0;
  kdb::Currency ClientBalance;
  // the system row
  double TaxRate = 0;    // Tax1, a fraction
  double DueHour = 0;    // a time of day, as a fraction of a day
  std::string InvText1, InvText2, InvText6, InvText9, TagSubrutine, TagType;
  // the window and the settings store
  std::string Label9 = "Especial";  // the special-hour caption
  std::string Label20;              // lot information
  std::string LotInfoText;
  std::string HotelNameS;
  std::string ChangeInv;            // "A": a recalled ticket
  bool FastTicket = false;
  std::string Invnum18;
  int POCntr = -1;                  // pressing-only pieces: tags left to mark "P" (minus one)
  double LabelMinDisc = 0;
  std::string TemplateName;         // the layout loaded
  // the client's route and messages as the window keeps them
  std::string CMsg2;                // the message kept when the client was looked up
  std::string ROrder, Croute;       // the client's order on the route and the route
  std::string RouteAddress;         // the route client's Address1, Address2 and City
  std::string OrderOnDeliv;         // RouteDeliv's order on delivery of the ticket's client ("" none)
  std::string LabLotinfoS;          // the lot information of the window's label
  int POVCntr = 0;                  // tag variables printed
  // The "S" receipt's summary of the ticket by department and price menu:
  // what the lines of each group come to, keyed by (Dist, MenuNum).
  struct SummaryGroup {
    long long Qty = 0, Pieces = 0;
    kdb::Currency Amount;
  };
  std::map<std::pair<long long, long long>, SummaryGroup> Groups;
};

// The character at `position` (1-based) of a text, or 0 past its end.
char CharAt(const std::string& text, int position);
// Money with thousands separators and two decimals ("1,234.50").
std::string MoneyText(kdb::Currency amount);
// The tax line: Tax1 rounded to cents; prices that include tax (Inv_Text9
// position 23 "n"): Total - Total / (1 + rate), rounded to cents.
kdb::Currency TaxTotal(const ReceiptContext& c);
// Tax1 and Tax2 rounded to cents, plus Total, less the deposit.
kdb::Currency BalanceDue(const ReceiptContext& c);
// The two tax captions of Inv_Text2 ("IVU/MUN"): before the first "/"
// (empty without one) and up to 35 characters after it (all without one).
std::string TaxCaption1(const std::string& invText2);
std::string TaxCaption2(const std::string& invText2);
// A tax line of the receipt as printed: caption and amount (1: Tax1 as
// TaxTotal gives it, 2: Tax2), both blank for a tax without a name that
// comes to nothing; a tax without a name that charges something is printed
// as "Impuesto1" or "Impuesto2".
struct PrintedTaxLine {
  std::string Caption, Amount;
};
PrintedTaxLine TaxLine(const ReceiptContext& c, int which);
// The short ticket number (its last four characters) and the digits before them.
std::string ShortNumber(const std::string& num);
std::string LeadingNumber(const std::string& num);

// Binds every event the shipped layouts name to the context. `line` is the
// dataset of the detail band (the ticket's lines), or null. The context
// must outlive the report's printing.
void BindReceiptEvents(rpt::Report& report, ReceiptContext& context, kdb::TDataSet* line);

}  // namespace counter
