#include "garments/history.h"

#include <cmath>
#include <map>
#include <memory>

#include "app/shared.h"
#include "app/transaction.h"
#include "app/trim.h"
#include "customers/accounts.h"
#include "engine/dataset/kdb_query.h"
#include "payments/posting.h"

namespace garments {

namespace {

using kdb::Currency;
using kdb::TKDBVariant;

// Cursors of one call on one database, freed together.
class Tables {
 public:
  explicit Tables(kdb::TKDBDatabase& db) : db_(db) {}
  kdb::TKDBDatabase& Db() { return db_; }
  kdb::TKDBTable& Open(const std::string& table) {
    tables_.push_back(payments::OpenTable(db_, table));
    return *tables_.back();
  }

 private:
  kdb::TKDBDatabase& db_;
  std::vector<std::unique_ptr<kdb::TKDBTable>> tables_;
};

Currency Money(const kdb::TKDBTable& t, const char* field) { return t.FieldByName(field).AsCurrency(); }
void AddMoney(kdb::TKDBTable& t, const std::string& field, Currency v) {
  t.FieldByName(field).SetAsCurrency(t.FieldByName(field).AsCurrency() + v);
}
void AddInt(kdb::TKDBTable& t, const char* field, int v) {
  t.FieldByName(field).SetAsInteger(t.FieldByName(field).AsInteger() + v);
}
bool LocateNum(kdb::TKDBTable& t, int num) { return t.Locate("Num", TKDBVariant::Integer(num), 0); }

// The ticket row and its lines copied from the history into the open
// tickets, column by column (the tables share their layout). The lines
// take new line numbers of the open lines' counter, in their history order.
void CopyTicketBack(Tables& tables, kdb::TKDBTable& hist, kdb::TKDBTable& inv) {
  const int num = hist.FieldByName("Num").AsInteger();
  inv.Append();
  for (int i = 0; i < std::min(inv.FieldCount(), hist.FieldCount()); ++i) inv.Fields()[i]->Assign(*hist.Fields()[i]);
  inv.Post();
  kdb::TKDBTable& histl = tables.Open("histl");
  kdb::TKDBTable& invl = tables.Open("invl");
  for (histl.First(); !histl.Eof(); histl.Next()) {
    if (histl.FieldByName("Num").AsInteger() != num) continue;
    invl.Append();
    for (int i = 0; i < std::min(invl.FieldCount(), histl.FieldCount()); ++i) {
      if (histl.Fields()[i]->FieldName() == "RecNum") continue;
      invl.Fields()[i]->Assign(*histl.Fields()[i]);
    }
    invl.Post();
  }
}

// The day of the journal row that delivered the ticket last: its last row
// that paid or charged it (neither a prepayment nor a reversal), unless a
// reversal since reopened it; 0 when there is none.
double DeliveryDay(kdb::TKDBTable& trans, int num) {
  std::map<int, std::pair<std::string, double>> rows;  // RecNum -> Type, day
  for (trans.First(); !trans.Eof(); trans.Next())
    if (trans.FieldByName("InvNum").AsInteger() == num)
      rows[trans.FieldByName("RecNum").AsInteger()] = {app::Trim(trans.FieldByName("Type").AsString()),
                                                        std::floor(trans.FieldByName("Date").AsDateTime())};
  double day = 0;
  for (const auto& [recNum, row] : rows) {
    if (row.first == "R") day = 0;
    else if (row.first != "PP") day = row.second;
  }
  return day;
}

// The day the ticket left the counter: its paid date; a ticket billed to an
// account before billing kept that date has the day of the charge that
// delivered it instead. 0 when neither says (never delivered).
double PaidDay(Tables& tables, kdb::TKDBTable& hist) {
  const kdb::TField& f = hist.FieldByName("DateP");
  if (!f.IsNull() && f.AsDateTime() >= 1) return std::floor(f.AsDateTime());
  return DeliveryDay(tables.Open("trans"), hist.FieldByName("Num").AsInteger());
}

// Opens the ticket again in both tables: the paid date is cleared on the
// open copy and on the history row.
void ClearPaidDate(kdb::TKDBTable& hist, kdb::TKDBTable& inv) {
  inv.Edit();
  inv.FieldByName("DateP").Clear();
  inv.Post();
  hist.Edit();
  hist.FieldByName("DateP").Clear();
  hist.Post();
}

bool LocateOrAppendDay(kdb::TKDBTable& day, double date, bool append) {
  if (day.Locate("Date", TKDBVariant::DateTime(date), 0)) {
    day.Edit();
    return true;
  }
  if (!append) return false;
  day.Append();
  day.FieldByName("Date").SetAsDateTime(date);
  return true;
}

// The client of the ticket, by its full key (a client number can carry
// several sub-clients).
bool LocateClientOf(kdb::TKDBTable& pat, const kdb::TKDBTable& ticket) {
  return app::LocateClient(pat, app::ClientKey{ticket.FieldByName("Pat").AsLargeInt(),
                                               ticket.FieldByName("Pat2").AsInteger()});
}

void ClientLosesPayment(Tables& tables, const kdb::TKDBTable& ticket, Currency pay, const ReinstateInput& in,
                        Currency owed = Currency()) {
  kdb::TKDBTable& pat = tables.Open("pat");
  if (!LocateClientOf(pat, ticket)) return;
  pat.Edit();
  AddMoney(pat, "DollarToDate", pay);
  AddMoney(pat, "Balance", owed);  // what the payment left owing goes with it
  pat.FieldByName("LastTrans").SetAsDateTime(in.Today);
  if (in.CountActivity) AddInt(pat, "ActivityCount", -1);
  pat.Post();
}

// The RecNum of the ticket's last journal row of `date` that is neither a
// prepayment nor a reversal; 0 when there is none.
int LastPayment(kdb::TKDBTable& trans, int num, double date) {
  int last = 0;
  for (trans.First(); !trans.Eof(); trans.Next()) {
    if (trans.FieldByName("InvNum").AsInteger() != num) continue;
    if (std::floor(trans.FieldByName("Date").AsDateTime()) != date) continue;
    const std::string type = trans.FieldByName("Type").AsString();
    if (type == "PP" || type == "R") continue;
    last = std::max(last, trans.FieldByName("RecNum").AsInteger());
  }
  return last;
}

// The account line (ARLi) a statement client's pick-up left for what it
// did not pay goes with the payment's reversal: the ticket, open again, is
// owed at the counter and must not be billed on the statement as well.
void DropAccountLine(Tables& tables, int num, int paymentRecNum) {
  kdb::TKDBTable& ar = tables.Open("ARLi");
  for (ar.First(); !ar.Eof();) {
    if (ar.FieldByName("InvNum").AsInteger() == num && ar.FieldByName("RecNumT").AsInteger() == paymentRecNum)
      ar.Delete();
    else
      ar.Next();
  }
}

// How a voucher's charge of ticket `num` to `company` on `date` stands in
// the journal: the "A" rows that charged it and the reversals ("R" rows
// without money, to the company) that gave it back since.
struct VoucherCharge {
  int Charges = 0, Reversals = 0;
  bool GivenBack() const { return Reversals > 0 && Reversals >= Charges; }
};
VoucherCharge VoucherChargeOf(kdb::TKDBTable& trans, int num, double date, std::int64_t company) {
  VoucherCharge out;
  for (trans.First(); !trans.Eof(); trans.Next()) {
    if (trans.FieldByName("InvNum").AsInteger() != num) continue;
    if (std::floor(trans.FieldByName("Date").AsDateTime()) != date) continue;
    if (trans.FieldByName("Pat").AsLargeInt() != company) continue;
    const std::string type = trans.FieldByName("Type").AsString();
    if (type == "A") ++out.Charges;
    else if (type == "R" && Money(trans, "Pay") == Currency()) ++out.Reversals;
  }
  return out;
}

// A hotel voucher's charge of a ticket to its company: an "A" row the
// voucher posting writes under the operator "**" (an account invoice's "A"
// rows carry the operator who billed them).
bool IsVoucherCharge(const kdb::TKDBTable& trans) {
  return trans.FieldByName("Type").AsString() == "A" && app::Trim(trans.FieldByName("Oper").AsString()) == "**";
}

// Locates the delivered ticket and refuses an open one; nullptr with the
// answer in `result` when there is nothing to do.
struct Found {
  kdb::TKDBTable* hist = nullptr;
  kdb::TKDBTable* inv = nullptr;
};
Found FindDelivered(Tables& tables, int num, Reopened& result) {
  kdb::TKDBTable& inv = tables.Open("inv");
  if (LocateNum(inv, num)) {
    result = Reopened::AlreadyOpen;
    return {};
  }
  kdb::TKDBTable& hist = tables.Open("hist");
  if (!LocateNum(hist, num)) {
    result = Reopened::NotInHistory;
    return {};
  }
  result = Reopened::Reinstated;
  return {&hist, &inv};
}

// The account whose charge of ticket `num` on `paidDay` stands: the last
// row of that day that paid or charged it is an "A" row (an account
// invoice's or a voucher's) and no reversal came since; 0 otherwise.
std::int64_t StandingAccountCharge(kdb::TKDBTable& trans, int num, double paidDay) {
  std::map<int, std::pair<std::string, std::int64_t>> rows;  // RecNum -> Type, Pat
  for (trans.First(); !trans.Eof(); trans.Next())
    if (trans.FieldByName("InvNum").AsInteger() == num && std::floor(trans.FieldByName("Date").AsDateTime()) == paidDay)
      rows[trans.FieldByName("RecNum").AsInteger()] = {app::Trim(trans.FieldByName("Type").AsString()),
                                                        trans.FieldByName("Pat").AsLargeInt()};
  std::int64_t account = 0;
  for (const auto& [recNum, row] : rows) {
    if (row.first == "PP") continue;
    account = row.first == "A" ? row.second : 0;
  }
  return account;
}

// A copy without posting never reopens a ticket an account still carries.
bool CopyOfBilledTicket(Tables& tables, kdb::TKDBTable& hist, const ReinstateInput& in) {
  if (!in.WithoutPosting) return false;
  const double day = PaidDay(tables, hist);
  return day >= 1 && StandingAccountCharge(tables.Open("trans"), in.InvNum, day) != 0;
}

// An account invoice's charge taken back: its issued invoice no longer
// bills the ticket (a voucher keeps its own record).
void TakeBackFromInvoice(kdb::TKDBDatabase& db, const kdb::TKDBTable& charge, const kdb::TKDBTable& hist) {
  if (charge.FieldByName("Type").AsString() != "A" || IsVoucherCharge(charge)) return;
  const Currency tax1 = Money(hist, "Tax1"), tax2 = Money(hist, "Tax2");
  const Currency owes = Money(hist, "Total") + tax1 + tax2 - Money(hist, "Deposit");
  customers::TakeBackFromArInvoice(db, charge.FieldByName("Pat").AsLargeInt(), charge.FieldByName("Date").AsDateTime(),
                                   charge.FieldByName("Time").AsDateTime(), owes, Money(charge, "Credit"), tax1, tax2);
}

Reinstatement ReinstateInside(Tables& tables, const ReinstateInput& in) {
  Reinstatement out;
  Found f = FindDelivered(tables, in.InvNum, out.result);
  if (!f.hist) return out;
  kdb::TKDBTable& hist = *f.hist;
  kdb::TKDBTable& inv = *f.inv;
  if (CopyOfBilledTicket(tables, hist, in)) {
    out.result = Reopened::BilledToAccount;
    return out;
  }
  CopyTicketBack(tables, hist, inv);
  if (in.WithoutPosting) return out;

  out.PaidDate = PaidDay(tables, hist);
  ClearPaidDate(hist, inv);
  out.Posted = true;
  kdb::TKDBTable& trans = tables.Open("trans");
  const int paymentRow = LastPayment(trans, in.InvNum, out.PaidDate);
  if (paymentRow == 0) return out;  // nothing was taken that day: nothing to undo
  trans.Locate("RecNum", TKDBVariant::Integer(paymentRow), 0);

  // The reversal: the payment row with its money negated.
  kdb::TKDBTable& reversal = tables.Open("trans");
  reversal.Append();
  for (int i = 0; i < std::min(trans.FieldCount(), reversal.FieldCount()); ++i) {
    const std::string& name = trans.Fields()[i]->FieldName();
    if (name == "RecNum" || name == "Date") continue;
    reversal.Fields()[i]->Assign(*trans.Fields()[i]);
  }
  // The whole of the payment is undone: what it left owing on the client's
  // account and the discount it gave too, or the ticket, open again, would
  // be owed twice (its rest on the balance and again at its next pick-up)
  // and discounted twice.
  for (const char* f : {"Cash", "Card", "Pay", "Tax1", "Tax2", "Credit", "Disc"})
    reversal.FieldByName(f).SetAsCurrency(-Money(trans, f));
  reversal.FieldByName("Oper").SetAsString(in.Oper);
  reversal.FieldByName("Type").SetAsString("R");
  reversal.FieldByName("Wsid").SetAsInteger(in.Wsid);
  reversal.FieldByName("Date").SetAsDateTime(out.PaidDate);
  reversal.FieldByName("Time").SetAsDateTime(in.TimeOfDay);
  reversal.Post();
  out.ReversalRecNum = reversal.FieldByName("RecNum").AsInteger();
  DropAccountLine(tables, in.InvNum, paymentRow);
  out.Pay = Money(reversal, "Pay");
  out.CardType = reversal.FieldByName("CardType").AsInteger();

  kdb::TKDBTable& day = tables.Open("day");
  if (LocateOrAppendDay(day, out.PaidDate, false)) {
    AddMoney(day, "TotDollarIn", out.Pay);
    // A voucher put its taxes on the company's charge, never on the day:
    // the day gives back only what it took.
    if (!IsVoucherCharge(trans)) {
      AddMoney(day, "Tax1", Money(reversal, "Tax1"));
      AddMoney(day, "Tax2", Money(reversal, "Tax2"));
    }
    AddMoney(day, FullPaymentBucketOfCardType(out.CardType), out.Pay);
    // (a payment added its rest to the day's credit only when it left one)
    if (Money(reversal, "Credit") < Currency()) AddMoney(day, "Credit", Money(reversal, "Credit"));
    AddMoney(day, "Disc", Money(reversal, "Disc"));
    AddInt(day, "Cntrout", -hist.FieldByName("Toti").AsInteger());
    AddInt(day, "CliOut", -1);
    AddInt(day, "ReinstInv", 1);
    day.Post();
  }
  const Currency owed = Money(reversal, "Credit");
  out.Pieces = hist.FieldByName("Toti").AsInteger();
  if (trans.FieldByName("Type").AsString() == "A") {
    // A voucher or an account invoice charged the ticket to an account (the
    // row's client), not to the ticket's own client: that account gives the
    // charge back.
    out.FromAccount = true;
    out.AccountCredit = -owed;
    TakeBackFromInvoice(tables.Db(), trans, hist);
    // Nor did the ticket's client come to the counter for it: a charge to
    // an account counted no visit, so none is taken off.
    ReinstateInput noVisit = in;
    noVisit.CountActivity = false;
    ClientLosesPayment(tables, hist, out.Pay, noVisit);
    kdb::TKDBTable& pat = tables.Open("pat");
    if (owed != Currency() &&
        app::LocateClient(pat, app::ClientKey{reversal.FieldByName("Pat").AsLargeInt(), 0})) {
      pat.Edit();
      AddMoney(pat, "Balance", owed);
      pat.Post();
    }
    return out;
  }
  ClientLosesPayment(tables, hist, out.Pay, in, owed < Currency() ? owed : Currency());
  return out;
}

}  // namespace

const std::vector<std::string> kHistoryTables = {"inv", "invl", "hist", "histl", "trans", "pat", "day", "ARLi"};

namespace {
// The tables a reinstatement writes: the history's, and the issued AR
// invoices where the folder keeps them (a reinstated billed ticket leaves
// its invoice).
std::vector<std::string> ReinstatingTables(kdb::TKDBDatabase& db) {
  std::vector<std::string> out = kHistoryTables;
  auto arinv = std::make_unique<kdb::TKDBTable>(nullptr);
  arinv->SetSessionName(db.SessionName());
  arinv->SetDatabaseName(db.DatabaseName());
  arinv->SetTableName("Arinv");
  if (arinv->Exists()) out.push_back("Arinv");
  return out;
}
}  // namespace

std::string BilledCopyRefusal(int invNum) {
  return "La factura " + std::to_string(invNum) +
         " esta facturada a una cuenta: abierta sin postear se cobraria dos veces. Reinstale con posteo, que devuelve "
         "el cargo a la cuenta.";
}

std::string FullPaymentBucketOfCardType(int cardType) {
  if (cardType == 0 || cardType == 1) return "Cash";
  if (cardType == 5) return "ATM";
  return "CreditCard";
}

// A prepayment's reversal comes off the bucket the prepayment went to,
// which is the full payment's (a cheque counts with the cash).
std::string PrepaymentBucketOfCardType(int cardType) { return FullPaymentBucketOfCardType(cardType); }

Reinstatement Reinstate(kdb::TKDBDatabase& db, const ReinstateInput& in) {
  return app::InTransaction(db, ReinstatingTables(db), [&] {
    Tables tables(db);
    return ReinstateInside(tables, in);
  });
}

const std::vector<std::string> kVoucherTables = {"inv",  "invl", "hist", "histl",     "trans",
                                                 "pat",  "day",  "ARLi", "Cond", "voucherlog"};

VoidedVoucher VoidVoucher(kdb::TKDBDatabase& db, int voucherNum, const ReinstateInput& in) {
  return app::InTransaction(db, kVoucherTables, [&] {
    VoidedVoucher out;
    Tables tables(db);
    kdb::TKDBTable& cond = tables.Open("Cond");
    if (!cond.Locate("CondNum", TKDBVariant::Integer(voucherNum), 0)) return out;
    kdb::TKDBTable& log = tables.Open("voucherlog");
    log.SetFilter("VoucherNum = " + std::to_string(voucherNum));
    log.SetFiltered(true);
    log.First();
    if (log.Eof()) return out;
    out.Found = true;
    const std::int64_t company = cond.FieldByName("Company").AsLargeInt();
    // The log's rows carry the voucher's running totals in the order its
    // tickets were posted: each ticket's share of the charge, its pieces and
    // its client are its row's step.
    struct Share {
      int Num = 0;
      double Date = 0;
      Currency Credit;
      int Pieces = 0, Clients = 0;
    };
    std::vector<Share> shares;
    {
      Currency total;
      int pieces = 0, clients = 0;
      for (; !log.Eof(); log.Next()) {
        Share s;
        s.Num = log.FieldByName("InvNum").AsInteger();
        s.Date = std::floor(log.FieldByName("Date").AsDateTime());
        s.Credit = Money(log, "TotalVoucher") - total;
        s.Pieces = log.FieldByName("PcOut").AsInteger() - pieces;
        s.Clients = log.FieldByName("CliOut").AsInteger() - clients;
        total = Money(log, "TotalVoucher");
        pieces = log.FieldByName("PcOut").AsInteger();
        clients = log.FieldByName("CliOut").AsInteger();
        shares.push_back(s);
      }
    }
    // Every share the company gets back is a journal row: the reversal of a
    // ticket's reinstatement, or, for a ticket that cannot come back with
    // it (gone from the history, opened again without posting, delivered
    // since by other means), a reversal of the charge alone. A ticket whose
    // charge a reinstatement of its own gave back already is passed over.
    // The voucher's own figures are never taken off the balance or the day
    // beside the journal.
    for (const Share& s : shares) {
      kdb::TKDBTable& trans = tables.Open("trans");
      if (VoucherChargeOf(trans, s.Num, s.Date, company).GivenBack()) continue;
      ReinstateInput one = in;
      one.InvNum = s.Num;
      one.WithoutPosting = false;  // a voided voucher always takes its money back
      bool delivered = false;
      {
        kdb::TKDBTable& inv = tables.Open("inv");
        kdb::TKDBTable& hist = tables.Open("hist");
        if (!LocateNum(inv, s.Num) && LocateNum(hist, s.Num)) {
          const double paid = PaidDay(tables, hist);
          const int row = paid < 1 ? 0 : LastPayment(trans, s.Num, paid);
          delivered = row != 0 && trans.Locate("RecNum", TKDBVariant::Integer(row), 0) && IsVoucherCharge(trans) &&
                      trans.FieldByName("Pat").AsLargeInt() == company;
        }
      }
      if (delivered) {
        if (ReinstateInside(tables, one).result == Reopened::Reinstated) out.Reinstated.push_back(s.Num);
        continue;
      }
      {
        // Opened again without posting, it still carried its pick-up date:
        // with its charge given back it is an open ticket like any other.
        kdb::TKDBTable& inv = tables.Open("inv");
        kdb::TKDBTable& hist = tables.Open("hist");
        if (LocateNum(inv, s.Num) && !inv.FieldByName("DateP").IsNull()) {
          inv.Edit();
          inv.FieldByName("DateP").Clear();
          inv.Post();
          if (LocateNum(hist, s.Num)) {
            hist.Edit();
            hist.FieldByName("DateP").Clear();
            hist.Post();
          }
        }
      }
      if (s.Credit != Currency()) {
        kdb::TKDBTable& rev = tables.Open("trans");
        rev.Append();
        rev.FieldByName("Date").SetAsDateTime(s.Date);
        rev.FieldByName("Time").SetAsDateTime(in.TimeOfDay);
        rev.FieldByName("InvNum").SetAsInteger(s.Num);
        rev.FieldByName("Pat").SetAsLargeInt(company);
        rev.FieldByName("Pat2").SetAsInteger(0);
        rev.FieldByName("Oper").SetAsString(in.Oper);
        rev.FieldByName("Wsid").SetAsInteger(in.Wsid);
        for (const char* f : {"Pay", "Cash", "Card", "Tax1", "Tax2", "Disc"}) rev.FieldByName(f).SetAsCurrency(Currency());
        rev.FieldByName("Credit").SetAsCurrency(-s.Credit);
        rev.FieldByName("CardType").SetAsInteger(0);
        rev.FieldByName("Type").SetAsString("R");
        rev.Post();
        kdb::TKDBTable& pat = tables.Open("pat");
        if (app::LocateClient(pat, app::ClientKey{company, 0})) {
          pat.Edit();
          AddMoney(pat, "Balance", -s.Credit);
          pat.Post();
        }
      }
      kdb::TKDBTable& day = tables.Open("day");
      if (LocateOrAppendDay(day, s.Date, false)) {
        AddMoney(day, "Credit", -s.Credit);
        AddInt(day, "Cntrout", -s.Pieces);
        AddInt(day, "CliOut", -s.Clients);
        day.Post();
      }
    }
    cond.Delete();
    return out;
  });
}

Reinstatement ReinstateByNumber(kdb::TKDBDatabase& db, const NumberEntryInput& in) {
  return app::InTransaction(db, ReinstatingTables(db), [&] {
    Tables tables(db);
    Reinstatement out;
    Found f = FindDelivered(tables, in.InvNum, out.result);
    if (!f.hist) return out;
    kdb::TKDBTable& hist = *f.hist;
    kdb::TKDBTable& inv = *f.inv;
    if (CopyOfBilledTicket(tables, hist, in)) {
      out.result = Reopened::BilledToAccount;
      return out;
    }
    CopyTicketBack(tables, hist, inv);
    if (in.WithoutPosting) return out;
    out.PaidDate = PaidDay(tables, hist);
    ClearPaidDate(hist, inv);
    // A ticket that never left the counter took nothing: there is no day
    // to give anything back on.
    if (out.PaidDate < 1) return out;
    out.Posted = true;
    Currency a = Money(hist, "Total") + Money(hist, "Tax1") + Money(hist, "Tax2") - Money(hist, "Deposit");
    Currency tax1 = Money(hist, "Tax1"), tax2 = Money(hist, "Tax2"), owed, disc;
    std::int64_t chargedTo = 0;  // the company of a voucher's charge
    bool dayHasTaxes = true;     // a voucher's taxes never reached the day
    out.CardType = hist.FieldByName("Color").AsInteger();
    // The ticket's balance, in the ticket's tender, is what a pick-up paid in
    // full took. When the pick-up's journal row is there, what it says is
    // given back instead: a ticket taken on credit or paid in part took less
    // and left the rest on the client's balance, which goes with it, so that
    // the ticket, open again, is owed once and the drawer gives back only
    // what came in.
    {
      kdb::TKDBTable& paid = tables.Open("trans");
      const int row = LastPayment(paid, in.InvNum, out.PaidDate);
      if (row != 0 && paid.Locate("RecNum", TKDBVariant::Integer(row), 0)) {
        DropAccountLine(tables, in.InvNum, row);
        a = Money(paid, "Pay");
        tax1 = Money(paid, "Tax1");
        tax2 = Money(paid, "Tax2");
        owed = Money(paid, "Credit");
        disc = Money(paid, "Disc");
        if (a != Currency()) out.CardType = paid.FieldByName("CardType").AsInteger();
        // A voucher charged the ticket to its company: the company gets it back.
        if (paid.FieldByName("Type").AsString() == "A") chargedTo = paid.FieldByName("Pat").AsLargeInt();
        TakeBackFromInvoice(db, paid, hist);
        dayHasTaxes = !IsVoucherCharge(paid);
      }
    }
    out.Pay = -a;

    kdb::TKDBTable& day = tables.Open("day");
    LocateOrAppendDay(day, out.PaidDate, true);
    AddMoney(day, "TotDollarIn", -a);
    AddMoney(day, FullPaymentBucketOfCardType(out.CardType), -a);
    if (dayHasTaxes) {
      AddMoney(day, "Tax1", -tax1);
      AddMoney(day, "Tax2", -tax2);
    }
    if (owed > Currency()) AddMoney(day, "Credit", -owed);
    AddMoney(day, "Disc", -disc);
    AddInt(day, "Cntrout", -hist.FieldByName("Toti").AsInteger());
    AddInt(day, "CliOut", -1);
    AddInt(day, "ReinstInv", 1);
    day.Post();

    kdb::TKDBTable& trans = tables.Open("trans");
    auto head = [&](double date) {
      trans.Append();
      trans.FieldByName("Shift").SetAsInteger(in.Shift);
      trans.FieldByName("Oper").SetAsString(in.Oper);
      trans.FieldByName("Wsid").SetAsInteger(in.Wsid);
      trans.FieldByName("InvNum").SetAsInteger(in.InvNum);
      trans.FieldByName("Date").SetAsDateTime(date);
      trans.FieldByName("Pat").SetAsLargeInt(chargedTo != 0 ? chargedTo : hist.FieldByName("Pat").AsLargeInt());
      trans.FieldByName("Pat2").SetAsInteger(chargedTo != 0 ? 0 : hist.FieldByName("Pat2").AsInteger());
      trans.FieldByName("Time").SetAsDateTime(in.TimeOfDay);
      trans.FieldByName("CardType").SetAsInteger(out.CardType);
      trans.FieldByName("Type").SetAsString("R");
    };
    head(out.PaidDate);
    trans.FieldByName("Pay").SetAsCurrency(-a);
    trans.FieldByName("Tax1").SetAsCurrency(-tax1);
    trans.FieldByName("Tax2").SetAsCurrency(-tax2);
    trans.FieldByName("Credit").SetAsCurrency(-owed);
    trans.FieldByName("Disc").SetAsCurrency(-disc);
    trans.FieldByName(out.CardType != 0 ? "Card" : "Cash").SetAsCurrency(-a);
    trans.Post();
    out.ReversalRecNum = trans.FieldByName("RecNum").AsInteger();
    if (out.PaidDate != in.Today) {
      head(in.Today);
      trans.Post();
    }
    if (chargedTo != 0) {
      ReinstateInput noVisit = in;  // a charge to an account counted no visit
      noVisit.CountActivity = false;
      ClientLosesPayment(tables, hist, -a, noVisit);
      kdb::TKDBTable& pat = tables.Open("pat");
      if (owed > Currency() && app::LocateClient(pat, app::ClientKey{chargedTo, 0})) {
        pat.Edit();
        AddMoney(pat, "Balance", -owed);
        pat.Post();
      }
    } else {
      ClientLosesPayment(tables, hist, -a, in, owed > Currency() ? -owed : Currency());
    }
    LocateOrAppendDay(day, in.Today, true);
    AddInt(day, "Cntrout", -1);
    day.Post();
    return out;
  });
}

Reopened CopyBack(kdb::TKDBDatabase& db, int invNum) {
  ReinstateInput in;
  in.InvNum = invNum;
  in.WithoutPosting = true;
  return Reinstate(db, in).result;
}

std::int64_t BilledAccountOf(kdb::TKDBDatabase& db, int invNum, double paidDay) {
  kdb::TKDBQuery q(nullptr);
  q.SetSessionName(db.SessionName());
  q.SetDatabaseName(db.DatabaseName());
  q.SetSQL({"select RecNum, Type, Pat from trans", "where Date = :d", "and InvNum = :n", "order by RecNum"});
  q.ParamByName("d").SetAsDate(std::floor(paidDay));
  q.ParamByName("n").SetAsInteger(invNum);
  q.Open();
  std::int64_t account = 0;
  for (q.First(); !q.Eof(); q.Next()) {
    const std::string type = app::Trim(q.FieldByName("Type").AsString());
    if (type == "PP") continue;
    account = type == "A" ? q.FieldByName("Pat").AsLargeInt() : 0;
  }
  return account;
}

bool DeleteHistoryTicket(kdb::TKDBDatabase& db, int invNum) {
  return app::InTransaction(db, kHistoryTables, [&] {
    Tables tables(db);
    kdb::TKDBTable& hist = tables.Open("hist");
    if (!LocateNum(hist, invNum)) return false;
    kdb::TKDBTable& histl = tables.Open("histl");
    while (LocateNum(histl, invNum)) histl.Delete();
    hist.Delete();
    return true;
  });
}

namespace {
// A prepayment (the row `trans` stands on) is reversed once: its reversal is
// the row of the same ticket, date and time with the amount negated. As
// many reversals as there are such prepayments means each has been taken
// back already.
bool ReversedAlready(const kdb::TKDBTable& trans, kdb::TKDBTable& others) {
  const int num = trans.FieldByName("InvNum").AsInteger();
  const double when = trans.FieldByName("Date").AsDateTime(), at = trans.FieldByName("Time").AsDateTime();
  const Currency pay = Money(trans, "Pay");
  int prepayments = 0, reversals = 0;
  for (others.First(); !others.Eof(); others.Next()) {
    if (others.FieldByName("InvNum").AsInteger() != num || others.FieldByName("Type").AsString() != "PP" ||
        others.FieldByName("Date").AsDateTime() != when || others.FieldByName("Time").AsDateTime() != at)
      continue;
    if (Money(others, "Pay") == pay) ++prepayments;
    if (Money(others, "Pay") == -pay) ++reversals;
  }
  return reversals >= prepayments;
}
}  // namespace

bool PrepaymentRemovedAlready(kdb::TKDBDatabase& db, int recNum) {
  auto trans = payments::OpenTable(db, "trans");
  if (!trans->Locate("RecNum", TKDBVariant::Integer(recNum), 0) || trans->FieldByName("Type").AsString() != "PP" ||
      Money(*trans, "Pay") <= Currency())
    return false;
  auto others = payments::OpenTable(db, "trans");
  return ReversedAlready(*trans, *others);
}

bool RemovePrepayment(kdb::TKDBDatabase& db, int recNum, const std::string& oper, int wsid) {
  return app::InTransaction(db, kHistoryTables, [&] {
    Tables tables(db);
    kdb::TKDBTable& trans = tables.Open("trans");
    // Only a prepayment itself is reversed, never a reversal (a negative row).
    if (!trans.Locate("RecNum", TKDBVariant::Integer(recNum), 0) || trans.FieldByName("Type").AsString() != "PP" ||
        Money(trans, "Pay") <= Currency())
      return false;
    if (ReversedAlready(trans, tables.Open("trans"))) return false;
    kdb::TKDBTable& inv = tables.Open("inv");
    if (!LocateNum(inv, trans.FieldByName("InvNum").AsInteger())) return false;
    kdb::TKDBTable& day = tables.Open("day");
    const double date = std::floor(trans.FieldByName("Date").AsDateTime());
    // Deposit, journal and day row go together or not at all.
    if (!LocateOrAppendDay(day, date, false)) return false;
    kdb::TKDBTable& rev = tables.Open("trans");
    rev.Append();
    for (int i = 0; i < std::min(trans.FieldCount(), rev.FieldCount()); ++i) {
      if (trans.Fields()[i]->FieldName() == "RecNum") continue;
      rev.Fields()[i]->Assign(*trans.Fields()[i]);
    }
    // The whole prepayment is taken back: a deposit that spent the
    // client's credit (its Credit, negative) gives that credit back too, so
    // that the deposit, the client's balance and the journal agree.
    for (const char* f : {"Cash", "Card", "Pay", "Tax1", "Tax2", "Credit"})
      rev.FieldByName(f).SetAsCurrency(-Money(trans, f));
    rev.FieldByName("Oper").SetAsString(oper);
    rev.FieldByName("Type").SetAsString("PP");
    rev.FieldByName("Wsid").SetAsInteger(wsid);
    const Currency pay = Money(rev, "Pay");
    const Currency creditBack = Money(rev, "Credit");  // the credit the deposit spent
    inv.Edit();
    AddMoney(inv, "Deposit", pay - creditBack);
    inv.Post();
    // The history copy follows the open ticket's deposit.
    kdb::TKDBTable& hist = tables.Open("hist");
    if (LocateNum(hist, inv.FieldByName("Num").AsInteger())) {
      hist.Edit();
      hist.FieldByName("Deposit").SetAsCurrency(Money(inv, "Deposit"));
      hist.Post();
    }
    if (creditBack != Currency()) {
      kdb::TKDBTable& pat = tables.Open("pat");
      if (LocateClientOf(pat, inv)) {
        pat.Edit();
        AddMoney(pat, "Balance", -creditBack);
        pat.Post();
      }
    }
    AddMoney(day, "Prepaid", pay);
    AddMoney(day, "Tax1", Money(rev, "Tax1"));
    AddMoney(day, "Tax2", Money(rev, "Tax2"));
    AddMoney(day, PrepaymentBucketOfCardType(rev.FieldByName("CardType").AsInteger()), pay);
    day.Post();
    rev.Post();
    return true;
  });
}

}  // namespace garments
