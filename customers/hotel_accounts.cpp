/*
 * Computes voucher sums in whole-number arithmetic, builds the filter texts of the ticket and
 * voucher lists, and runs the postings behind them. PostVoucher and InvoiceVouchers take their
 * number, change the rows and write the records inside one app::InTransaction call, so an
 * exception thrown there gives the number back too. Inside it they open their tables on the
 * caller's database through OpenOn. Typed text passes the Parse functions first, and what does not
 * parse is left out of a condition.
 */
#include "customers/hotel_accounts.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <climits>
#include <memory>
#include <thread>

#include "app/trim.h"
#include "customers/accounts.h"
#include "app/transaction.h"
#include "engine/dataset/kdb_query.h"

namespace customers {

using kdb::TKDBVariant;

namespace {

std::unique_ptr<kdb::TKDBTable> OpenOn(kdb::TKDBDatabase& db, const std::string& name) {
  auto t = std::make_unique<kdb::TKDBTable>(nullptr);
  t->SetSessionName(db.SessionName());
  t->SetDatabaseName(db.DatabaseName());
  t->SetTableName(name);
  t->Open();
  return t;
}

std::unique_ptr<kdb::TKDBQuery> Sql(kdb::TKDBDatabase& db, const std::vector<std::string>& sql) {
  auto q = std::make_unique<kdb::TKDBQuery>(nullptr);
  q->SetSessionName(db.SessionName());
  q->SetDatabaseName(db.DatabaseName());
  q->SetSQL(sql);
  return q;
}

// a x b / divisor, rounded half away from zero to cents; a and b are raw
// currency (four decimals), divisor brings the product back to raw.
Currency RoundedProduct(std::int64_t a, std::int64_t b, __int128 divisor) {
  // The product of two raw 64-bit amounts can exceed 64 bits, hence __int128. 10.05 (raw 100500)
  // at 10 percent (raw 100000) with divisor 1000000 gives p = 10050000000 and d = 100000000, so q
  // = 100 and r = 50000000; twice r reaches d, q becomes 101 cents, and the result is 1.01.
  const __int128 p = __int128(a) * b;
  const __int128 d = divisor * 100;  // to cents
  __int128 q = p / d, r = p % d;
  // Division truncates toward zero and r takes the sign of p. Comparing its magnitude and stepping
  // q away from zero rounds -1.005 to -1.01, just as 1.005 goes to 1.01.
  if (r < 0) r = -r;
  if (2 * r >= d) q += p < 0 ? -1 : 1;
  return Currency::FromRaw(std::int64_t(q * 100));
}

bool AllDigits(const std::string& s, std::size_t max) {
  // Empty text is refused here, so ParsePercent tests its two parts for empty before calling. The
  // length limit also keeps the later stoll calls within range.
  if (s.empty() || s.size() > max) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}


bool LocateNum(kdb::TKDBTable& t, int num) { return t.Locate("Num", TKDBVariant::Integer(num), 0); }

void Add(kdb::TKDBTable& t, const char* field, Currency v) {
  // The table must be in Edit already. PostVoucher calls this after Edit has re-read the row under
  // its lock, so the sum builds on the stored value and not on an older copy.
  t.FieldByName(field).SetAsCurrency(t.FieldByName(field).AsCurrency() + v);
}
void Add(kdb::TKDBTable& t, const char* field, int v) {
  t.FieldByName(field).SetAsInteger(t.FieldByName(field).AsInteger() + v);
}

// Every field of `from` into the field of the same name of `to` (the
// history spells one money field TailorDollar); counters are the target's own.
void CopyByName(const kdb::TKDBTable& from, kdb::TKDBTable& to) {
  for (int i = 0; i < from.FieldCount(); ++i) {
    const kdb::TField& f = *from.Fields()[i];
    std::string name = f.FieldName();
    if (name == "TailoDollar") name = "TailorDollar";
    kdb::TField* t = to.FindField(name);
    // A field the target lacks is passed over, so tables with different layouts can be copied.
    if (!t || t->DataType() == kdb::ftAutoInc) continue;
    t->Assign(f);
  }
}

// The rows of `t` whose Num is `num`, as a filter (the table's own order).
void OnlyTicket(kdb::TKDBTable& t, int num) {
  t.SetFilter("Num = " + std::to_string(num));
  t.SetFiltered(true);
  t.First();
}

}  // namespace

// ---- sums ----

std::optional<Currency> ParsePercent(const std::string& typed) {
  const std::string s = app::Trim(typed);
  if (s.empty()) return Currency();
  std::size_t dot = s.find('.');
  const std::string whole = s.substr(0, dot);
  const std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
  // A lone "." leaves both parts empty and is refused, while "5." and ".5" are read. A sign, a
  // comma or a second dot fails AllDigits.
  if ((whole.empty() && frac.empty()) || (!whole.empty() && !AllDigits(whole, 6)) ||
      (!frac.empty() && !AllDigits(frac, 4)))
    return std::nullopt;
  std::int64_t raw = whole.empty() ? 0 : std::stoll(whole) * Currency::kScale;
  std::string f = frac;
  // Padding to four places turns the fraction into raw currency: "7.5" gives 70000 + 5000 = 75000,
  // and "7.05" gives 70000 + 500.
  f.resize(4, '0');
  raw += std::stoll(f);
  return Currency::FromRaw(raw);
}

Currency PercentOf(Currency amount, Currency percent) {
  return RoundedProduct(amount.Raw(), percent.Raw(), __int128(Currency::kScale) * 100);
}

namespace {
constexpr std::int64_t kRateScale = 100000000;  // rates are read to eight decimals, so 0.08875 is taken whole
// llround makes the rate a whole number of hundred-millionths: 0.08875 becomes 8875000, and on a
// net of 100.00 the tax of 8.875 rounds to 8.88.
Currency TaxOf(Currency net, double rate) { return RoundedProduct(net.Raw(), std::llround(rate * kRateScale), kRateScale); }
}  // namespace

VoucherSums VoucherMath(Currency subTotal, Currency percent, double rate1, double rate2, bool noTax,
                        Currency deposits) {
  // Both taxes are rounded separately on the discounted net. 200.00 at 10 percent with rates 0.06
  // and 0.01 and deposits of 50.00: discount 20.00, net 180.00, taxes 10.80 and 1.80, total
  // 192.60, due 142.60.
  VoucherSums s;
  s.SubTotal = subTotal;
  s.Discount = PercentOf(subTotal, percent);
  s.Net = subTotal - s.Discount;
  if (!noTax) {
    s.Tax1 = TaxOf(s.Net, rate1);
    s.Tax2 = TaxOf(s.Net, rate2);
  }
  s.Total = s.Net + s.Tax1 + s.Tax2;
  s.Deposits = deposits;
  s.Due = s.Total - deposits;
  return s;
}

// ---- texts ----

std::optional<std::int64_t> ParseAccountNumber(const std::string& typed) {
  const std::string s = app::Trim(typed);
  if (!AllDigits(s, 10)) return std::nullopt;
  return std::int64_t(std::stoll(s));
}

std::optional<std::string> ParseDepartment(const std::string& typed) {
  const std::string s = app::Trim(typed);
  if (!AllDigits(s, 4)) return std::nullopt;
  // The digits stay text with their leading zeros, since the conditions quote them: "03" asks for
  // route='03', not route='3'.
  return s;
}

std::string CutOffLiteral(int year, int month, int day) {
  return "'" + std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) + "'";
}

namespace {

std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    // Skipping empty parts before the separator is written keeps a stray "and" out of the filter.
    // With all parts empty the result is empty, which TARhEF::ApplyCondition takes as no filter.
    if (p.empty()) continue;
    if (!out.empty()) out += " and ";
    out += p;
  }
  return out;
}

std::string NumberPart(const char* field, const std::string& typed) {
  auto n = ParseAccountNumber(typed);
  // The parsed number is printed back in place of the typed text. Input that does not parse gives
  // an empty part, which widens the list and does not empty it.
  return n ? std::string(field) + "=" + std::to_string(*n) : std::string();
}

std::string DepartmentPart(const char* field, const std::string& typed) {
  auto d = ParseDepartment(typed);
  return d ? std::string(field) + "=" + QuotedText(*d) : std::string();
}

}  // namespace

std::string TicketCondition(const std::string& billTo, const std::string& department, bool onlyFinished) {
  return Joined({NumberPart("WhoP", billTo), DepartmentPart("route", department), onlyFinished ? "Conv<>''" : ""});
}

bool HasFinishedCondition(const std::string& condition) {
  std::string up = condition;
  for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
  // TARhEF::Button1Click uses this both to avoid adding the finished condition twice and to decide
  // whether a voucher may be posted.
  return up.find("CONV") != std::string::npos;
}

std::string VoucherCondition(const std::string& billTo, const std::string& department, const std::string& cutOff,
                             bool onlyNotInvoiced) {
  return Joined({NumberPart("company", billTo), DepartmentPart("Depart", department),
                 cutOff.empty() ? "" : "Date<=" + cutOff, onlyNotInvoiced ? "filler<>'A'" : ""});
}

// ---- numbers ----

int PeekNextNumber(kdb::TKDBTable& table, const std::string& field) {
  // The result is a forecast that another posting may overtake. An empty table gives 1, the number
  // TakeNextNumber also arrives at after appending a row holding 0.
  table.Cancel();
  table.Refresh();
  table.First();
  if (table.Eof()) return 1;
  const kdb::TField& f = table.FieldByName(field);
  return (f.IsNull() ? 0 : f.AsInteger()) + 1;
}

int TakeNextNumber(kdb::TKDBTable& table, const std::string& field, int waitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    // Each attempt starts from a dropped edit and a fresh read, so a retry does not work on the
    // row as it was before the conflict.
    table.Cancel();
    table.Refresh();
    table.First();
    try {
      if (table.Eof()) {
        table.Append();
        table.FieldByName(field).SetAsInteger(0);
      } else {
        table.Edit();  // re-reads the row under its lock
      }
    } catch (const kdb::EKDBEngineError& e) {
      // A row changed since it was read is retried like a locked one; other errors go up at once.
      // The deadline is tested after a failure, so even with waitMs 0 one attempt is made.
      const bool locked = e.ErrorCode() == kdb::kErrRecordLocked || e.ErrorCode() == kdb::kErrRecordChanged;
      if (!locked || std::chrono::steady_clock::now() >= until) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    kdb::TField& f = table.FieldByName(field);
    // The value is read while Edit holds the row, so two workstations cannot both start from the
    // same number. A null counts as 0 and gives 1.
    const int next = (f.IsNull() ? 0 : f.AsInteger()) + 1;
    f.SetAsInteger(next);
    table.Post();
    table.FlushBuffers();
    return next;
  }
}

// ---- posting ----

const std::vector<std::string> kVoucherPostingTables = {"CondNum", "Cond", "trans", "hist", "histl", "inv",
                                                        "invl",    "day",  "pat",   "voucherlog"};

PostedVoucher PostVoucher(kdb::TKDBDatabase& db, const VoucherPosting& in) {
  // The list covers each table the callback opens; a posting that writes one more table needs its
  // name added there.
  return app::InTransaction(db, kVoucherPostingTables, [&] {
    PostedVoucher out;
    auto condNum = OpenOn(db, "CondNum");
    out.Number = TakeNextNumber(*condNum, "ConduceNum");
    auto inv = OpenOn(db, "inv");
    auto invl = OpenOn(db, "invl");
    auto hist = OpenOn(db, "hist");
    auto histl = OpenOn(db, "histl");
    auto trans = OpenOn(db, "trans");
    auto log = OpenOn(db, "voucherlog");

    // The voucher's sums over the tickets still open, as they stand now.
    Currency subTotal, deposits;
    std::int64_t company = 0;
    std::string depart;
    std::vector<int> open;
    for (int num : in.Tickets) {
      if (!LocateNum(*inv, num)) continue;
      open.push_back(num);
      subTotal += inv->FieldByName("Total").AsCurrency();
      deposits += inv->FieldByName("Deposit").AsCurrency();
      if (open.size() == 1) {
        company = inv->FieldByName("WhoP").AsLargeInt();
        depart = inv->FieldByName("Route").AsString();
      }
    }
    // A voucher bills tickets: with none still open nothing is posted, and
    // the number taken above goes back with the transaction.
    if (open.empty()) throw std::runtime_error("El vale no tiene ordenes abiertas; no se guardo");
    out.Sums = VoucherMath(subTotal, in.Percent, in.Rate1, in.Rate2, in.NoTax, deposits);
    if (!app::Trim(in.AssignDepart).empty()) depart = app::Trim(in.AssignDepart);

    auto cond = OpenOn(db, "Cond");
    // The row stays in append until the ticket loop is over, because Filler2 takes the piece count
    // the loop adds up.
    cond->Append();
    cond->FieldByName("CondNum").SetAsInteger(out.Number);
    cond->FieldByName("Date").SetAsDateTime(in.Today);
    cond->FieldByName("Company").SetAsLargeInt(company);
    cond->FieldByName("Depart").SetAsString(depart.substr(0, 4));
    // What the company owes is the voucher's total less what the guests
    // already paid; the voucher row, the journal, the day and the balance
    // all take that one amount.
    cond->FieldByName("Total").SetAsCurrency(out.Sums.Due);

    // Each ticket's share: its total less its share of the discount, the
    // voucher's taxes on that, less its deposit. The last ticket takes what
    // the others leave, so the shares add up to the voucher to the cent.
    Currency netLeft = out.Sums.Net, tax1Left = out.Sums.Tax1, tax2Left = out.Sums.Tax2;
    for (std::size_t k = 0; k < open.size(); ++k) {
      const int num = open[k];
      // The first pass left the cursor on another row and each round deletes its ticket, so the
      // row is located again before it is read.
      LocateNum(*inv, num);
      const Currency total = inv->FieldByName("Total").AsCurrency();
      const bool last = k + 1 == open.size();
      // Two tickets of 10.05 at 10 percent: the voucher nets 20.10 - 2.01 = 18.09, the first
      // ticket takes 10.05 - 1.01 = 9.04, and the last takes the 9.05 that is left.
      const Currency net = last ? netLeft : total - PercentOf(total, in.Percent);
      const Currency tax1 = in.NoTax ? Currency() : last ? tax1Left : TaxOf(net, in.Rate1);
      const Currency tax2 = in.NoTax ? Currency() : last ? tax2Left : TaxOf(net, in.Rate2);
      netLeft -= net;
      tax1Left -= tax1;
      tax2Left -= tax2;
      const Currency deposit = inv->FieldByName("Deposit").AsCurrency();
      const Currency credit = net + tax1 + tax2 - deposit;
      const int pieces = inv->FieldByName("Toti").AsInteger();
      // The company's journal row, in the shift of the workstation posting it.
      trans->Append();
      trans->FieldByName("Oper").SetAsString("**");
      trans->FieldByName("InvNum").SetAsInteger(num);
      trans->FieldByName("Pay").SetAsCurrency(Currency());
      trans->FieldByName("Credit").SetAsCurrency(credit);
      if (!in.NoTax) {
        trans->FieldByName("Tax1").SetAsCurrency(tax1);
        trans->FieldByName("Tax2").SetAsCurrency(tax2);
      } else {
        trans->FieldByName("Tax1").Clear();
        trans->FieldByName("Tax2").Clear();
      }
      trans->FieldByName("Date").SetAsDateTime(in.Today);
      trans->FieldByName("Time").SetAsDateTime(in.Now);
      trans->FieldByName("Pat").SetAsLargeInt(inv->FieldByName("WhoP").AsLargeInt());
      trans->FieldByName("Type").SetAsString("A");
      trans->FieldByName("Shift").SetAsInteger(in.Shift);
      trans->FieldByName("Wsid").SetAsInteger(in.Wsid);
      trans->Post();
      // The history keeps the ticket, stamped with the voucher, and its
      // lines: a failure here undoes the whole voucher, never loses a ticket.
      if (LocateNum(*hist, num)) hist->Edit();
      else hist->Append();
      CopyByName(*inv, *hist);
      // Conv is stamped after the copy; the other way round CopyByName would put the ticket's own
      // Conv over the voucher number.
      hist->FieldByName("Conv").SetAsString(std::to_string(out.Number));
      hist->FieldByName("DateP").SetAsDateTime(in.Today);
      hist->Post();
      OnlyTicket(*histl, num);
      // Tested once, before copying: the first line appended would make the history look filled
      // and stop the rest from being copied.
      const bool historyHasLines = !histl->Eof();
      OnlyTicket(*invl, num);
      while (!invl->Eof()) {
        if (!historyHasLines) {
          histl->Append();
          CopyByName(*invl, *histl);
          histl->Post();
        }
        invl->Delete();
      }
      inv->Delete();
      out.Posted.push_back(num);
      out.Pieces += pieces;
      out.TicketCount += 1;
      out.Money += credit;
      // The voucher's log, its running totals on each row, so that voiding
      // the voucher takes back what it moved.
      log->Append();
      log->FieldByName("VoucherNum").SetAsInteger(out.Number);
      log->FieldByName("InvNum").SetAsInteger(num);
      // Money already includes this ticket: shares of 30.00 and 20.00 log 30.00 and then 50.00,
      // while the next field repeats the whole voucher's due on each row.
      log->FieldByName("TotalVoucher").SetAsCurrency(out.Money);
      log->FieldByName("NetToalVoucher").SetAsCurrency(out.Sums.Due);
      log->FieldByName("Date").SetAsDateTime(in.Today);
      log->FieldByName("PcOut").SetAsInteger(out.Pieces);
      log->FieldByName("CliOut").SetAsInteger(out.TicketCount);
      log->Post();
    }
    // Holds the piece count until MarkVouchersInvoiced replaces it with the invoice number.
    cond->FieldByName("Filler2").SetAsInteger(out.Pieces);
    cond->Post();

    auto day = OpenOn(db, "day");
    if (day->Locate("Date", TKDBVariant::DateTime(in.Today), 0)) {
      day->Edit();
      Add(*day, "Credit", out.Money);
      Add(*day, "Cntrout", out.Pieces);
      Add(*day, "CliOut", out.TicketCount);
      day->Post();
    }
    auto pat = OpenOn(db, "pat");
    if (pat->Locate("Num", TKDBVariant::Int64(in.BillTo), 0)) {
      pat->Edit();
      Add(*pat, "Balance", out.Money);
      pat->Post();
    }
    return out;
  });
}

int MarkVouchersInvoiced(kdb::TKDBDatabase& db, const std::vector<int>& vouchers, int invoiceNumber) {
  return app::InTransaction(db, {"Cond"}, [&] {
    auto cond = OpenOn(db, "Cond");
    int marked = 0;
    for (int v : vouchers) {
      // A voucher that is gone is passed over and not counted, so a result of 0 tells
      // InvoiceVouchers that there was nothing to bill.
      if (!cond->Locate("CondNum", TKDBVariant::Integer(v), 0)) continue;
      cond->Edit();
      cond->FieldByName("Filler").SetAsString("A");
      cond->FieldByName("Filler2").SetAsInteger(invoiceNumber);
      cond->Post();
      ++marked;
    }
    return marked;
  });
}

int InvoiceVouchers(kdb::TKDBDatabase& db, const std::vector<int>& vouchers, int printedNumber,
                    const HotelInvoiceRecord& record) {
  return app::InTransaction(db, {"ARnum", "Cond", "Arinv"}, [&] {
    auto arnum = OpenOn(db, "ARnum");
    // Taking the number before comparing makes the test hold at the moment of posting. On a
    // mismatch the exception undoes the step of the counter.
    const int next = TakeArInvoiceNumber(*arnum);
    arnum->Close();
    if (next != printedNumber) throw EArNumberTaken(printedNumber, next);
    const int marked = MarkVouchersInvoiced(db, vouchers, printedNumber);
    // An invoice bills vouchers: with none (left) to mark nothing is
    // recorded, and the number goes back with the transaction.
    if (marked == 0) throw std::runtime_error("La factura no tiene vales; no se guardo");
    auto arinv = OpenOn(db, "Arinv");
    arinv->Append();
    auto text = [&](const char* field, const std::string& v, std::size_t width) {
      arinv->FieldByName(field).SetAsString(v.substr(0, width));
    };
    arinv->FieldByName("NumFact").SetAsInteger(printedNumber);
    arinv->FieldByName("NumCliente").SetAsLargeInt(record.BillTo);
    text("Operador", record.Operator, 2);
    arinv->FieldByName("FechaFactura").SetAsDateTime(record.Date);
    text("Nombre Cliente", record.Name, 40);
    text("Dir1", record.Addr1, 30);
    text("Dir2", record.Addr2, 30);
    text("Rute", record.Department, 4);
    arinv->FieldByName("Total").SetAsCurrency(record.Total);
    arinv->FieldByName("Discount").SetAsCurrency(record.Discount);
    arinv->Post();
    arinv->Close();
    return marked;
  });
}

void ClearCompanyTicks(kdb::TKDBDatabase& db, std::int64_t fromCompany) {
  auto q = Sql(db, {"update inv set selected = 'No'", "where whop = :from"});
  q->ParamByName("from").SetAsLargeInt(fromCompany);
  q->ExecSQL();
}

int ChangeBillTo(kdb::TKDBDatabase& db, std::int64_t fromCompany, std::int64_t toCompany) {
  return app::InTransaction(db, {"inv", "hist"}, [&] {
    // The history goes first because its subquery finds the tickets by their old company in inv;
    // after the inv update nothing would match.
    auto h = Sql(db, {"update hist set whop = :to",
                      "where num in (select num from inv where whop = :from and selected = 'Yes')"});
    h->ParamByName("to").SetAsLargeInt(toCompany);
    h->ParamByName("from").SetAsLargeInt(fromCompany);
    h->ExecSQL();
    auto i = Sql(db, {"update inv set whop = :to", "where whop = :from and selected = 'Yes'"});
    i->ParamByName("to").SetAsLargeInt(toCompany);
    i->ParamByName("from").SetAsLargeInt(fromCompany);
    i->ExecSQL();
    return int(i->RowsAffected());
  });
}

std::optional<int> MonthPieces(kdb::TKDBDatabase& db, std::int64_t billTo, const std::string& department, double firstDay) {
  auto q = Sql(db, {"select route, sum(toti) as pcs from hist", "where date >= :FirstDayM", "and route = :Dep",
                    "and whoP = :BillTo", "group by route"});
  q->ParamByName("FirstDayM").SetAsDateTime(firstDay);
  q->ParamByName("Dep").SetAsString(department);
  q->ParamByName("BillTo").SetAsLargeInt(billTo);
  q->Open();
  std::optional<int> out;
  // One route gives at most one group, and no matching history gives no row, which is why the
  // answer is nullopt and not 0.
  if (!q->Eof() && !q->FieldByName("pcs").IsNull()) out = q->FieldByName("pcs").AsInteger();
  q->Close();
  return out;
}

}  // namespace customers
