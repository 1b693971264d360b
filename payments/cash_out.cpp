/*
 * Checks a paid-out and appends it as one CashOut row, and builds the text that filters the list
 * by day. The checks run before a transaction is started, so a refused entry leaves the table
 * untouched.
 */
#include "payments/cash_out.h"

#include <cctype>
#include <stdexcept>

#include "payments/posting.h"

namespace payments {

namespace {
std::string Upper(std::string s, std::size_t max) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s.substr(0, max);
}
}  // namespace

void PostCashOut(kdb::TKDBDatabase& db, const CashOutEntry& e) {
  if (e.Oper.find_first_not_of(' ') == std::string::npos) throw ENoOperator();
  // Money taken out of the drawer: never nothing, never money put in.
  if (!(e.Amount > kdb::Currency()))
    throw std::invalid_argument("La cantidad de la salida de caja debe ser mayor que cero (" + e.Amount.ToString() + ").");
  // Inside a caller's transaction this function neither commits nor rolls back: the error is
  // passed on and the caller decides.
  const bool own = !db.InTransaction();
  if (own) db.StartTransaction({"CashOut"});
  try {
    auto t = OpenTable(db, "CashOut");
    t->Append();
    t->FieldByName("Date").SetAsDateTime(e.Date);
    t->FieldByName("Time").SetAsDateTime(e.Time);
    t->FieldByName("Wsid").SetAsInteger(e.Wsid);
    t->FieldByName("Shift").SetAsInteger(e.Shift);
    t->FieldByName("Oper").SetAsString(e.Oper);
    t->FieldByName("Description").SetAsString(Upper(e.Description, 25));
    t->FieldByName("Amount").SetAsCurrency(e.Amount);
    t->FieldByName("Type").SetAsString(Upper(e.Type, 2));
    t->Post();
    // The commit stands inside the try, so one that throws is followed by the rollback.
    if (own) db.Commit();
  } catch (...) {
    if (own) db.Rollback();
    throw;
  }
}

std::string CashOutDayFilter(double date) { return "date = '" + DateYmdText(date) + "'"; }

}  // namespace payments
