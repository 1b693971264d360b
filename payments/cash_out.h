#pragma once
// Paid-outs: money taken out of the drawer for expenses, one CashOut row
// each, stamped with date, time, workstation, shift and operator. Free of Qt.

#include <stdexcept>
#include <string>

#include "payments/end_of_day.h"

namespace payments {

struct CashOutEntry {
  std::string Description;  // kept in upper case, 25 characters
  Currency Amount;
  std::string Type;         // kept in upper case, 2 characters
  std::string Oper;         // the signed-in operator; required
  int Wsid = 1, Shift = 0;
  double Date = 0, Time = 0;
};

// Nobody signed in: a paid-out needs an operator to answer for it.
class ENoOperator : public std::runtime_error {
 public:
  ENoOperator() : std::runtime_error("No tiene autorizacion para esta rutina") {}
};

// Appends the paid-out in one transaction. Throws ENoOperator when the
// operator is empty.
void PostCashOut(kdb::TKDBDatabase& db, const CashOutEntry& e);

// The day filter of the paid-out list: "date = '2026-1-5'".
std::string CashOutDayFilter(double date);

}  // namespace payments
