/*
 * Compares what was counted in a drawer with what the journal recorded. The arithmetic on plain
 * values is kept apart from the functions that read tables: CountJournal totals the journal and
 * the paid-outs, ComputeCount the bills and coins, SumVouchers the vouchers, and CountCells turns
 * the three results into report figures. One CountScope narrows both the journal rows and the
 * paid-outs. RecordCountPrint also adds a log entry, and ClearStaleConveyorLookups deletes look-up
 * rows.
 */
#include "payments/count.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "app/transaction.h"
#include "payments/posting.h"

namespace payments {

namespace {
// Raw units are ten-thousandths, so cents are scaled by 100: C(25) gives raw 2500, which is 0.25.
Currency C(std::int64_t cents) { return Currency::FromRaw(cents * 100); }
}  // namespace

// The index carries meaning: ComputeCount takes 0 to 7 as bills, and the form's labels follow the
// same order.
const std::array<Currency, 13> kDenominations = {C(100000), C(50000), C(10000), C(5000), C(2000), C(1000), C(500),
                                                 C(100),    C(50),    C(25),    C(10),   C(5),    C(1)};

// Characters other than digits are skipped, so "1.5" reads as 15. No more digits are taken once n
// has nine of them, which caps the result at 999,999,999 and keeps the products in ComputeCount
// within 64 bits.
long long CountOf(const std::string& box) {
  long long n = 0;
  for (char c : box)
    if (c >= '0' && c <= '9' && n < 100000000) n = n * 10 + (c - '0');
  return n;
}

CountTotals ComputeCount(const std::array<long long, 13>& counts, Currency I, Currency R, Currency L) {
  CountTotals t;
  for (int i = 0; i < 13; ++i) {
    t.Amounts[i] = kDenominations[i] * std::int64_t(counts[i]);
    (i < 8 ? t.Bills : t.Coins) += t.Amounts[i];
  }
  t.K = t.Bills + t.Coins;
  // With 300.00 counted, R 200.00, I 100.00 and L zero, Total is 500.00 and Neto 400.00.
  t.Total = R + t.K + L;
  t.Neto = t.Total - I;
  return t;
}

VoucherSums SumVouchers(const std::vector<Voucher>& vouchers) {
  VoucherSums s;
  for (const Voucher& v : vouchers) {
    s.S += v.TotalP;
    // A cheque is in both sums, so S - Sq is what remains for the other types.
    if (v.PayW == 1) s.Sq += v.TotalP;
  }
  return s;
}

std::vector<Voucher> VouchersOf(kdb::TKDBDatabase& db) {
  std::vector<Voucher> out;
  auto cc = OpenTable(db, "CountCC");
  for (cc->First(); !cc->Eof(); cc->Next())
    out.push_back(Voucher{cc->FieldByName("TotalP").IsNull() ? Currency() : cc->FieldByName("TotalP").AsCurrency(),
                          cc->FieldByName("PayW").IsNull() ? 0 : cc->FieldByName("PayW").AsInteger()});
  return out;
}

bool InScope(const JournalRow& r, const CountScope& scope) {
  if (scope.OperatorPrint && r.Oper != scope.Oper) return false;
  if (r.Shift < scope.ShiftFrom || r.Shift > scope.ShiftTo || r.Wsid < scope.WsidFrom || r.Wsid > scope.WsidTo)
    return false;
  return scope.OperatorPrint || (r.Route >= scope.RouteFrom && r.Route <= scope.RouteTo);
}

std::vector<CashOutRow> CashOutsOf(kdb::TKDBDatabase& db, double date, const CountScope& scope) {
  std::vector<CashOutRow> rows;
  auto out = OpenTable(db, "CashOut");
  for (out->First(); !out->Eof(); out->Next()) {
    if (out->FieldByName("Date").IsNull() || std::floor(out->FieldByName("Date").AsDateTime()) != std::floor(date))
      continue;
    const int shift = out->FieldByName("Shift").AsInteger(), wsid = out->FieldByName("Wsid").AsInteger();
    // The route range is not applied to paid-outs, even in the all-operators print.
    if (shift < scope.ShiftFrom || shift > scope.ShiftTo || wsid < scope.WsidFrom || wsid > scope.WsidTo) continue;
    if (scope.OperatorPrint && out->FieldByName("Oper").AsString() != scope.Oper) continue;
    rows.push_back({out->FieldByName("Description").AsString(), out->FieldByName("Type").AsString(),
                    out->FieldByName("Amount").AsCurrency()});
  }
  return rows;
}

JournalSums CountJournal(kdb::TKDBDatabase& db, double date, const CountScope& scope) {
  JournalSums s;
  for (const JournalRow& r : JournalOf(db, date)) {
    // T is taken before the scope test, so it covers every operator and shift of this workstation.
    if (r.Wsid == scope.Workstation) s.T += r.Pay;
    if (!InScope(r, scope)) continue;
    switch (r.CardType) {
      case kTypeCash: s.Jc += r.Pay; break;
      case kTypeCheck: s.Jq += r.Pay; break;
      case kTypeAmex: case kTypeMC: case kTypeVisa: case 6: case 7: s.Jk += r.Pay; break;
      case kTypeDebit: s.Jd += r.Pay; break;
      default: break;
    }
    // A type that no case names still counts here, so Jt can exceed the four sums by type.
    s.Jt += r.Pay;
  }
  for (const CashOutRow& o : CashOutsOf(db, date, scope)) s.W += o.Amount;
  return s;
}

CountReportFigures CountCells(const JournalSums& j, const CountTotals& k, Currency I, Currency R, Currency L,
                              const VoucherSums& v, bool operatorPrint) {
  CountReportFigures f;
  // With K 550.00, I 100.00, Jc 500.00 and W 50.00, both sides are 450.00. CashOverShort reaches
  // the same zero by adding R (50.00) to the drawer instead of taking W from the journal.
  const Currency cashDrawer = k.K - I;
  const Currency cashComputer = j.Jc - j.W;
  // The operator print counts every voucher under "Tarjeta"; its cheque
  // line shows the counted cheques as the all-operators print does.
  const Currency cards = operatorPrint ? v.S : v.S - v.Sq;
  const Currency drawerTotal = operatorPrint ? R + k.K + L - I : R + v.S + k.K - I;
  // With 500.00 expected and 480.00 counted, the operator print shows 20.00 and the other -20.00;
  // CashOverShort and OverShort are counted less expected in both.
  auto line = [&](const char* name, Currency comp, Currency drawer) {
    // The operator print shows what the computer expects less what was
    // counted; the all-operators print the other way round.
    f.Lines.push_back(CountLine{name, comp, drawer, operatorPrint ? comp - drawer : drawer - comp});
  };
  line("Retiro", j.W, R);
  line("Efectivo", cashComputer, cashDrawer);
  line("Tarjeta", j.Jd + j.Jk, cards);
  line("Cheques", j.Jq, v.Sq);
  line("Totals", j.Jt, drawerTotal);
  f.CashLessInitial = cashDrawer;
  f.CashAndWithdrawals = R + k.K - I;
  f.CashOverShort = f.CashAndWithdrawals - j.Jc;
  f.TotalCounted = v.S + R + k.K - I;
  f.OverShort = f.TotalCounted - j.Jt;
  f.Vouchers = v.S;
  f.NonCashComputer = j.Jt - j.Jc;
  // The all-operators print sets the vouchers against the journal's
  // non-cash payments; the operator print, which has no such figure of its
  // own, sets everything counted against the whole journal.
  f.VoucherOverShort = operatorPrint ? f.TotalCounted - j.Jt : v.S - f.NonCashComputer;
  f.Withdrawals = R;
  f.CashComputer = j.Jc;
  f.JournalTotal = j.Jt;
  f.TerminalDiffers = operatorPrint && j.T != j.Jt;
  return f;
}

int RecordCountPrint(kdb::TKDBDatabase& db, double countDate, const std::string& oper, int wsid, int shift,
                     double timeOfDay) {
  // Appended before the loop so that this print is counted too; prints from other shifts and
  // workstations count as well.
  AppendLog(db, LogEntry{std::floor(countDate), timeOfDay, oper, "S", wsid, shift});
  int n = 0;
  for (const LogEntry& e : LogRows(db))
    if (e.Code == "S" && std::floor(e.Date) == std::floor(countDate) && e.Oper == oper) ++n;
  return n;
}

int ConveyorLookupsOf(kdb::TKDBDatabase& db, double date) {
  const double day = std::floor(date);
  auto inv = OpenTable(db, "inv");
  auto looks = OpenTable(db, "ConvVw");
  std::vector<std::pair<std::int64_t, std::int64_t>> seen;  // the clients looked up from `date` on
  for (looks->First(); !looks->Eof(); looks->Next()) {
    if (looks->FieldByName("Date").IsNull() || std::floor(looks->FieldByName("Date").AsDateTime()) < day) continue;
    seen.emplace_back(looks->FieldByName("Pat").AsLargeInt(), looks->FieldByName("Pat2").AsLargeInt());
  }
  int n = 0;
  for (inv->First(); !inv->Eof(); inv->Next()) {
    if (inv->FieldByName("Ddate").IsNull() || std::floor(inv->FieldByName("Ddate").AsDateTime()) > day) continue;
    const std::pair<std::int64_t, std::int64_t> client{inv->FieldByName("Pat").AsLargeInt(),
                                                       inv->FieldByName("Pat2").AsLargeInt()};
    // This counts tickets, not clients: two due tickets of one looked-up client add 2.
    if (std::find(seen.begin(), seen.end(), client) != seen.end()) ++n;
  }
  return n;
}

int ClearStaleConveyorLookups(kdb::TKDBDatabase& db) {
  int removed = 0;
  app::InTransaction(db, {"ConvVw"}, [&] {
    std::set<std::pair<std::int64_t, std::int64_t>> open;  // the clients with an open ticket
    {
      auto inv = OpenTable(db, "inv");
      for (inv->First(); !inv->Eof(); inv->Next())
        open.emplace(inv->FieldByName("Pat").AsLargeInt(), inv->FieldByName("Pat2").AsLargeInt());
    }
    auto looks = OpenTable(db, "ConvVw");
    looks->First();
    // Delete leaves the cursor on the row that followed, so Next is called only for rows that
    // stay; after a delete it would skip one.
    while (!looks->Eof()) {
      if (open.count({looks->FieldByName("Pat").AsLargeInt(), looks->FieldByName("Pat2").AsLargeInt()})) {
        looks->Next();
        continue;
      }
      looks->Delete();
      ++removed;
    }
  });
  return removed;
}

int ChecksRowsOf(kdb::TKDBDatabase& db, const std::string& oper) {
  auto trim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // For an empty string find_first_not_of returns npos, which substr would reject with an
    // exception; the min turns it into the string's own length.
    return s.substr(std::min(s.size(), s.find_first_not_of(' ')));
  };
  auto t = OpenTable(db, "Checks");
  int n = 0;
  for (t->First(); !t->Eof(); t->Next())
    if (trim(t->FieldByName("Operator").AsString()) == trim(oper)) ++n;
  return n;
}

double OperatorPrintInches(bool boxShown, const std::string& boxText, bool narrowPaper, int checksRows) {
  double inches = 0;
  if (boxShown) {
    // Only a plain number of inches; anything else keeps the page's height.
    char* end = nullptr;
    const double v = std::strtod(boxText.c_str(), &end);
    // "14" is accepted, while "14in" leaves end on the "i" and inches stays 0.
    if (!boxText.empty() && end && *end == '\0' && v > 0 && v < 1000) inches = v;
  }
  if (narrowPaper) inches = checksRows / 6.0 + 11;
  return inches;
}

}  // namespace payments
