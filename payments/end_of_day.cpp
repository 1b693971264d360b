/*
 * Computes the day's figures from the journal (trans) and the ticket history (hist), and writes
 * them to the day, Shift, trans and Log tables. JournalOf is the shared journal reader: the tender
 * split, the day figures and the reduced tickets start from its rows. The writers run inside
 * app::InTransaction, naming the tables they hold, and overwrite day fields with fresh sums
 * instead of adding to them, so posting an unchanged day twice gives the same row. Dates are
 * numbers whose whole part is the day, and null numbers, amounts and dates read as zero.
 */
#include "payments/end_of_day.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "app/shifts.h"
#include "app/shop_date.h"
#include "app/transaction.h"
#include "app/trim.h"
#include "payments/posting.h"

namespace payments {

namespace {

using kdb::TKDBVariant;

using app::Trim;

// A null amount counts as zero, so the sums below need no null checks of their own.
Currency EodMoney(const kdb::TKDBTable& t, const char* f) {
  const kdb::TField& field = t.FieldByName(f);
  return field.IsNull() ? Currency() : field.AsCurrency();
}
int Int(const kdb::TKDBTable& t, const char* f) {
  const kdb::TField& field = t.FieldByName(f);
  return field.IsNull() ? 0 : field.AsInteger();
}
std::int64_t EodBigInt(const kdb::TKDBTable& t, const char* f) {
  const kdb::TField& field = t.FieldByName(f);
  return field.IsNull() ? 0 : field.AsLargeInt();
}
// A null date becomes day 0, which keeps undated rows out of any ordinary day's figures.
double DateOf(const kdb::TKDBTable& t, const char* f) {
  const kdb::TField& field = t.FieldByName(f);
  return field.IsNull() ? 0 : field.AsDateTime();
}


// The day row of `date`, in edit (appended when missing).
void EditDayRow(kdb::TKDBTable& day, double date) {
  // Either branch leaves the row open for changes: the caller must set its fields and then call
  // Post.
  if (day.Locate("Date", TKDBVariant::DateTime(date), 0)) {
    day.Edit();
  } else {
    day.Append();
    day.FieldByName("Date").SetAsDateTime(date);
  }
}

// Only the whole part is compared, so 45000.25 and 45000.90 are the same day.
bool SameDay(double a, double b) { return std::floor(a) == std::floor(b); }

}  // namespace

std::string PayTypeName(int cardType) {
  static const char* const names[] = {"Cash", "Check", "AX", "MC", "Visa", "ATM", "CC", "CC"};
  // The range is tested before the table is indexed, so an unknown type from the journal cannot
  // read outside it.
  return cardType >= 0 && cardType < 8 ? names[cardType] : "";
}

std::optional<int> ParseFilterNumber(const std::string& text) {
  const std::string t = cfg::TrimSpace(text);
  if (t.empty()) return 0;
  // Nine digits at most, 999999999, fit an int, so the loop below cannot overflow. Leading zeros
  // count towards the nine.
  if (t.size() > 9) return std::nullopt;
  int v = 0;
  for (char c : t) {
    // A sign, a decimal point or an inner blank also refuses the whole text; " 042 " passes and
    // gives 42.
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::vector<JournalRow> JournalOf(kdb::TKDBDatabase& db, double date, const JournalFilter& filter) {
  std::vector<JournalRow> out;
  auto trans = OpenTable(db, "trans");
  // The filter's operator and the row's are both trimmed, so padding does not stop a match, and an
  // operator of blanks only means every operator.
  const std::string oper = Trim(filter.Oper);
  for (trans->First(); !trans->Eof(); trans->Next()) {
    // The table is read from end to end; testing the date first spares reading the other fields of
    // rows from other days.
    if (!SameDay(DateOf(*trans, "Date"), date)) continue;
    JournalRow r;
    r.Date = DateOf(*trans, "Date");
    r.RecNum = Int(*trans, "RecNum");
    r.InvNum = Int(*trans, "InvNum");
    r.Pat = EodBigInt(*trans, "Pat");
    r.Pat2 = Int(*trans, "Pat2");
    r.Wsid = Int(*trans, "Wsid");
    r.Shift = Int(*trans, "Shift");
    r.Discl = Int(*trans, "Discl");
    r.CardType = Int(*trans, "CardType");
    r.Pay = EodMoney(*trans, "Pay");
    r.Disc = EodMoney(*trans, "Disc");
    r.Credit = EodMoney(*trans, "Credit");
    r.Tax1 = EodMoney(*trans, "Tax1");
    r.Tax2 = EodMoney(*trans, "Tax2");
    r.Cash = EodMoney(*trans, "Cash");
    r.Card = EodMoney(*trans, "Card");
    r.Oper = Trim(trans->FieldByName("Oper").AsString());
    r.Type = Trim(trans->FieldByName("Type").AsString());
    // A row without a route is a shop row: the route reads as blank.
    r.Route = trans->FieldByName("Route").IsNull() ? "" : Trim(trans->FieldByName("Route").AsString());
    r.Time = DateOf(*trans, "Time");
    if (filter.Wsid != 0 && r.Wsid != filter.Wsid) continue;
    if (filter.Shift != 0 && r.Shift != filter.Shift) continue;
    if (!oper.empty() && r.Oper != oper) continue;
    out.push_back(r);
  }
  return out;
}

// Each row lands in exactly one tender, with unknown types in Other, so the six tenders add up to
// Total. Prepaid cuts across them: a "PP" row of 20.00 paid by cheque adds 20.00 to Check, to
// Prepaid and to Total, so Prepaid must not be added to the tenders again.
TenderSplit SplitOf(const std::vector<JournalRow>& rows) {
  TenderSplit s;
  for (const JournalRow& r : rows) {
    switch (r.CardType) {
      case kTypeCash: s.Cash += r.Pay; break;
      case kTypeCheck: s.Check += r.Pay; break;
      case kTypeAmex: case kTypeMC: case kTypeVisa: s.Cards += r.Pay; break;
      case kTypeDebit: s.Debit += r.Pay; break;
      case 6: case 7: s.CardPresent += r.Pay; break;
      default: s.Other += r.Pay; break;
    }
    if (r.Type == "PP") s.Prepaid += r.Pay;
    s.Tax1 += r.Tax1;
    s.Tax2 += r.Tax2;
    s.Total += r.Pay;
  }
  return s;
}

DayFigures RecalculateDay(kdb::TKDBDatabase& db, double date) {
  Currency j, p, a, c;
  for (const JournalRow& r : JournalOf(db, date)) {
    j += r.Pay;
    c += r.Credit;
    if (r.Type == "PP") p += r.Pay;
    if (r.Type == "Ba") a += r.Pay;
  }
  // The values follow the declaration order of DayFigures. With payments of 50.00 for a ticket,
  // 20.00 "PP" and 10.00 "Ba", j is 80.00 and the first figure, Cobrado, is 80 - 20 - 10 = 50.00.
  return DayFigures{j - p - a, p, a, j, c};
}

TenderSplit PostPaymentSplit(kdb::TKDBDatabase& db, double date) {
  TenderSplit s;
  app::InTransaction(db, {"trans", "day"}, [&] {
    // The split is kept in the outer variable so that it can be returned once the transaction is
    // over.
    s = SplitOf(JournalOf(db, date));
    auto day = OpenTable(db, "day");
    EditDayRow(*day, date);
    day->FieldByName("Cash").SetAsCurrency(s.DrawerCash());
    day->FieldByName("ATM").SetAsCurrency(s.Debit);
    day->FieldByName("CreditCard").SetAsCurrency(s.CreditCard());
    day->FieldByName("Prepaid").SetAsCurrency(s.Prepaid);
    day->FieldByName("Tax1").SetAsCurrency(s.Tax1);
    day->FieldByName("Tax2").SetAsCurrency(s.Tax2);
    day->Post();
  });
  return s;
}

DayFigures PostDayFigures(kdb::TKDBDatabase& db, double date) {
  DayFigures f;
  app::InTransaction(db, {"trans", "day"}, [&] {
    f = RecalculateDay(db, date);
    auto day = OpenTable(db, "day");
    EditDayRow(*day, date);
    day->FieldByName("TotDollarIn").SetAsCurrency(f.Cobrado);
    // PostPaymentSplit writes this field too, from the same "PP" sum; a change to the rule must be
    // made in both places.
    day->FieldByName("Prepaid").SetAsCurrency(f.Prepagado);
    day->FieldByName("PayToBal").SetAsCurrency(f.PagoABal);
    day->FieldByName("Credit").SetAsCurrency(f.NoCobrado);
    day->Post();
  });
  return f;
}

int RepostSales(kdb::TKDBDatabase& db, double today) {
  // Keyed by the whole day number, so tickets of one date sum together whatever their time.
  std::map<double, Currency> sales;
  {
    auto hist = OpenTable(db, "hist");
    for (hist->First(); !hist->Eof(); hist->Next()) {
      const double d = std::floor(DateOf(*hist, "Date"));
      // Both ends count: for day 45000 the window is 44970 to 45000, 31 dates. A date without
      // tickets gets no entry, so its day row is left alone and it is not in the returned count.
      if (d >= std::floor(today) - 30 && d <= std::floor(today)) sales[d] += EodMoney(*hist, "Total");
    }
  }
  app::InTransaction(db, {"day"}, [&] {
    auto day = OpenTable(db, "day");
    for (const auto& [d, total] : sales) {
      EditDayRow(*day, d);
      day->FieldByName("TotSale").SetAsCurrency(total);
      day->Post();
    }
  });
  return int(sales.size());
}

bool SetWorkstationShift(kdb::TKDBDatabase& db, bool perWorkstation, int workstation, int number) {
  bool found = false;
  app::InTransaction(db, {"Shift"}, [&] {
    auto shift = OpenTable(db, "Shift");
    shift->First();
    found = app::LocateWorkstationShift(*shift, perWorkstation, workstation);
    // This leaves only the callback; with no row found nothing is edited and the function returns
    // false.
    if (!found) return;
    shift->Edit();
    shift->FieldByName("Number").SetAsInteger(number);
    shift->Post();
  });
  return found;
}

int ResetShifts(kdb::TKDBDatabase& db, bool perWorkstation, int workstation, const std::string& oper, double today,
                double timeOfDay, bool journalRow) {
  // The old number has to be read before the loop sets the rows to 1, or the journal row would
  // record shift 1.
  const int old = app::WorkstationShift(db, perWorkstation, workstation);
  app::InTransaction(db, {"Shift", "trans"}, [&] {
    auto shift = OpenTable(db, "Shift");
    for (shift->First(); !shift->Eof(); shift->Next()) {
      // Rows already at 1 are not rewritten. A null number reads as 0 and is therefore set to 1.
      if (Int(*shift, "Number") == 1) continue;
      shift->Edit();
      shift->FieldByName("Number").SetAsInteger(1);
      shift->Post();
    }
    // Returning here ends the callback normally, with the shift numbers already reset and no
    // journal row added.
    if (!journalRow) return;
    auto trans = OpenTable(db, "trans");
    trans->Append();
    trans->FieldByName("InvNum").SetAsInteger(9999999);
    trans->FieldByName("Date").SetAsDateTime(today);
    trans->FieldByName("Oper").SetAsString(oper);
    trans->FieldByName("Time").SetAsDateTime(timeOfDay);
    trans->FieldByName("Type").SetAsString("S");
    trans->FieldByName("Shift").SetAsInteger(old);
    trans->FieldByName("Wsid").SetAsInteger(workstation);
    trans->Post();
  });
  return old;
}

void AppendLog(kdb::TKDBDatabase& db, const LogEntry& e) {
  app::InTransaction(db, {"Log"}, [&] {
    auto log = OpenTable(db, "Log");
    log->Append();
    log->FieldByName("Date").SetAsDateTime(e.Date);
    log->FieldByName("Time").SetAsDateTime(e.Time);
    log->FieldByName("Oper").SetAsString(e.Oper);
    log->FieldByName("LogCode").SetAsString(e.Code);
    log->FieldByName("Wsid").SetAsInteger(e.Wsid);
    log->FieldByName("Shift").SetAsInteger(e.Shift);
    log->Post();
  });
}

// Rows come in stored order, and the values must follow the declaration order of LogEntry.
std::vector<LogEntry> LogRows(kdb::TKDBDatabase& db) {
  std::vector<LogEntry> out;
  auto log = OpenTable(db, "Log");
  for (log->First(); !log->Eof(); log->Next())
    out.push_back(LogEntry{DateOf(*log, "Date"), DateOf(*log, "Time"), Trim(log->FieldByName("Oper").AsString()),
                           Trim(log->FieldByName("LogCode").AsString()), Int(*log, "Wsid"), Int(*log, "Shift")});
  return out;
}

std::vector<OperatorPayments> PaymentsByOperator(const std::vector<JournalRow>& rows) {
  // The map creates an operator's zero sums at the first row and keeps the result sorted by
  // operator. Rows with a blank operator form a group of their own.
  std::map<std::string, OperatorPayments> by;
  for (const JournalRow& r : rows) {
    OperatorPayments& o = by[r.Oper];
    o.Oper = r.Oper;
    o.Pay += r.Pay;
    o.Disc += r.Disc;
    o.Credit += r.Credit;
  }
  std::vector<OperatorPayments> out;
  for (auto& [k, v] : by) out.push_back(v);
  return out;
}

std::vector<OperatorSales> SalesByOperator(kdb::TKDBDatabase& db, double date) {
  std::map<std::string, OperatorSales> by;
  auto hist = OpenTable(db, "hist");
  for (hist->First(); !hist->Eof(); hist->Next()) {
    // Takes sales from the history tickets, not from the journal, so these operators need not be
    // the ones in PaymentsByOperator.
    if (!SameDay(DateOf(*hist, "Date"), date)) continue;
    const std::string oper = Trim(hist->FieldByName("Oper").AsString());
    OperatorSales& o = by[oper];
    o.Oper = oper;
    o.Total += EodMoney(*hist, "Total");
    o.Pieces += Int(*hist, "Toti");
  }
  std::vector<OperatorSales> out;
  for (auto& [k, v] : by) out.push_back(v);
  return out;
}

HistorySums HistoryOf(kdb::TKDBDatabase& db, double date) {
  HistorySums s;
  auto hist = OpenTable(db, "hist");
  for (hist->First(); !hist->Eof(); hist->Next()) {
    if (!SameDay(DateOf(*hist, "Date"), date)) continue;
    s.Total += EodMoney(*hist, "Total");
    s.Tax1 += EodMoney(*hist, "Tax1");
    s.Tax2 += EodMoney(*hist, "Tax2");
    s.Pieces += Int(*hist, "Toti");
  }
  return s;
}

std::vector<ReducedInvoice> ReducedInvoices(kdb::TKDBDatabase& db, double date) {
  std::vector<ReducedInvoice> out;
  auto hist = OpenTable(db, "hist");
  for (const JournalRow& r : JournalOf(db, date)) {
    // Locate also moves hist to the ticket, and the reads below depend on that position. A change
    // whose ticket is not in the history is skipped, and a ticket changed twice that day is listed
    // twice.
    if (r.Type != "C" || !hist->Locate("Num", TKDBVariant::Integer(r.InvNum), 0)) continue;
    const Currency total = EodMoney(*hist, "Total"), init = EodMoney(*hist, "TotalHL");
    // Initial 30.00 and total 22.50 give a reduction of 7.50; an equal or higher total is left
    // out. Operator, terminal and time are those of the journal's change row, not of the ticket.
    if (!(init > total)) continue;
    out.push_back(ReducedInvoice{r.InvNum, r.Wsid, Trim(hist->FieldByName("PatName").AsString()), r.Oper, total, init,
                                 total - init, r.Time});
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> DayRowOf(kdb::TKDBDatabase& db, double date) {
  std::vector<std::pair<std::string, std::string>> out;
  auto day = OpenTable(db, "day");
  // No day row gives an empty list, while a null field in an existing row is listed with empty
  // text.
  if (!day->Locate("Date", TKDBVariant::DateTime(date), 0)) return out;
  for (kdb::TField* f : day->Fields()) out.emplace_back(f->FieldName(), f->IsNull() ? "" : f->AsString());
  return out;
}

std::string DateYmdText(double date) {
  using namespace std::chrono;
  // sys_days counts from 1 January 1970, which is 25569 as an engine date number. The time of day
  // is dropped first, so 25570.75 gives "1970-1-2".
  const year_month_day ymd{sys_days{days{static_cast<int>(std::floor(date)) - 25569}}};
  return std::to_string(int(ymd.year())) + "-" + std::to_string(unsigned(ymd.month())) + "-" +
         std::to_string(unsigned(ymd.day()));
}

std::string DateText(double date) { return app::ShopDateText(date); }

std::string AmountText(Currency v) {
  // Raw counts ten-thousandths, so 1234.50 is 12345000 and gives 123450 cents. The sign is tested
  // after rounding, so an amount that rounds to zero prints without a minus.
  const std::int64_t raw = v.RoundToCents().Raw();
  const std::int64_t cents = (raw < 0 ? -raw : raw) / 100;
  std::string whole = std::to_string(cents / 100);
  // Works from the right so that earlier insertions do not shift later positions: "1234567"
  // becomes "1234,567" and then "1,234,567". Three digits or fewer get no comma.
  for (int i = int(whole.size()) - 3; i > 0; i -= 3) whole.insert(std::size_t(i), ",");
  char frac[4];
  std::snprintf(frac, sizeof frac, "%02d", int(cents % 100));
  // The minus is put back from raw because the whole part alone would lose it: -0.50 has whole
  // part "0".
  return (raw < 0 ? "-" : "") + whole + "." + frac;
}

}  // namespace payments
