#include "payments/posting.h"

#include <cmath>

#include <memory>

namespace payments {

namespace {

using kdb::Currency;
using kdb::TKDBVariant;

const Currency kCent = Currency::FromRaw(100);  // 0.01

// Cursors of the posting on one database, freed together.
class Tables {
 public:
  explicit Tables(kdb::TKDBDatabase& db) : db_(db) {}
  kdb::TKDBTable& Open(const std::string& table, const std::string& indexFields = {}) {
    tables_.push_back(OpenTable(db_, table));
    if (!indexFields.empty()) tables_.back()->SetIndexFieldNames(indexFields);
    return *tables_.back();
  }

 private:
  kdb::TKDBDatabase& db_;
  std::vector<std::unique_ptr<kdb::TKDBTable>> tables_;
};

// Runs `work` inside a transaction over the posting's tables (or inside
// the one already running), after moving the claims' locks into it.
template <class F>
void InTransaction(kdb::TKDBDatabase& db, const PaymentInput& in, F work) {
  const bool own = !db.InTransaction();
  if (own) db.StartTransaction(kTables);
  try {
    for (kdb::TKDBTable* c : in.claims)
      if (c && c->Active() && c->State() == kdb::dsEdit && !c->Modified()) c->Cancel();
    work();
    if (own) db.Commit();
  } catch (...) {
    if (own) db.Rollback();
    throw;
  }
}

Currency Money(const kdb::TKDBTable& t, const char* field) { return t.FieldByName(field).AsCurrency(); }
void AddMoney(kdb::TKDBTable& t, const char* field, Currency v) {
  t.FieldByName(field).SetAsCurrency(Money(t, field) + v);
}
void AddInt(kdb::TKDBTable& t, const char* field, int v) {
  t.FieldByName(field).SetAsInteger(t.FieldByName(field).AsInteger() + v);
}

// The open ticket, located and read; ETicketGone when it is not open.
kdb::TKDBTable& Ticket(Tables& tables, int num) {
  kdb::TKDBTable& inv = tables.Open("inv");
  if (!inv.Locate("Num", TKDBVariant::Integer(num), 0)) throw ETicketGone(num);
  return inv;
}

// The history's copy of the ticket row, field by field in column order
// (the two tables share it), edited or appended; left in edit.
kdb::TKDBTable& HistoryCopy(Tables& tables, kdb::TKDBTable& inv) {
  kdb::TKDBTable& hist = tables.Open("hist");
  if (hist.Locate("Num", TKDBVariant::Integer(inv.FieldByName("Num").AsInteger()), 0)) hist.Edit();
  else hist.Append();
  const int n = std::min(inv.FieldCount(), hist.FieldCount());
  for (int i = 0; i < n; ++i) hist.Fields()[i]->Assign(*inv.Fields()[i]);
  return hist;
}

void LocateOrAppendDay(kdb::TKDBTable& day, double date) {
  if (day.Locate("Date", TKDBVariant::DateTime(date), 0)) {
    day.Edit();
  } else {
    day.Append();
    day.FieldByName("Date").SetAsDateTime(date);
  }
}

bool LocateClientRow(kdb::TKDBTable& pat, const PaymentInput& in) {
  if (in.ClientKeyHasNum2) return app::LocateClient(pat, in.Client);
  return pat.Locate("Num", TKDBVariant::Int64(in.Client.Num), 0);
}

// Journal fields every posting fills alike.
void FillJournalHead(kdb::TKDBTable& trans, const PaymentInput& in, const kdb::TKDBTable& inv) {
  trans.FieldByName("Date").SetAsDateTime(in.Today);
  trans.FieldByName("InvNum").SetAsInteger(inv.FieldByName("Num").AsInteger());
  trans.FieldByName("Oper").SetAsString(in.Oper);
  trans.FieldByName("Pat").SetAsLargeInt(inv.FieldByName("Pat").AsLargeInt());
  trans.FieldByName("Pat2").SetAsInteger(inv.FieldByName("Pat2").AsInteger());
  trans.FieldByName("Time").SetAsDateTime(in.TimeOfDay);
  trans.FieldByName("Wsid").SetAsInteger(in.Wsid);
  trans.FieldByName("Shift").SetAsInteger(in.Shift);
}

void FillTender(kdb::TKDBTable& trans, const PaymentInput& in) {
  const int method = in.PayMethod < 0 ? kCash : in.PayMethod;
  if (method == kCash) {
    trans.FieldByName("Cash").SetAsCurrency(in.Paid);
  } else {
    trans.FieldByName("Card").SetAsCurrency(in.Paid);
    trans.FieldByName("CardType").SetAsInteger(CardTypeOf(method));
  }
}

// Appends to TransNI a copy of the journal's current row, field by field;
// TransNI has the journal's fields in the same order without Route.
void CopyToTransNI(Tables& tables, kdb::TKDBTable& trans) {
  kdb::TKDBTable& ni = tables.Open("TransNI");
  ni.Append();
  const int n = std::min(trans.FieldCount(), ni.FieldCount());
  for (int i = 0; i < n; ++i) {
    if (trans.Fields()[i]->FieldName() == "RecNum") continue;  // its own counter
    ni.Fields()[i]->Assign(*trans.Fields()[i]);
  }
  ni.Post();
}

void RefuseAboveOwed(const kdb::TKDBTable& inv, const PaymentInput& in, bool againstBalance) {
  const std::string why = PostingRefusal(TicketMoneyOf(inv), in.Paid, in.Discount, in.Balance, againstBalance);
  if (!why.empty()) throw EPaymentAboveOwed(in.InvNum, why);
}

// The client's row takes the payment: totals to date, last visit, visits.
void ClientTakesPayment(kdb::TKDBTable& pat, const PaymentInput& in) {
  pat.Edit();
  AddMoney(pat, "DollarToDate", in.Paid);
  AddMoney(pat, "DollarQuarter", in.Paid);
  pat.FieldByName("LastTrans").SetAsDateTime(in.Today);
  if (in.CountActivity) AddInt(pat, "ActivityCount", 1);
}

}  // namespace

const std::vector<std::string> kTables = {"inv", "invl", "hist", "histl", "trans", "TransNI", "ARLi", "pat", "day"};

ETicketGone::ETicketGone(int num)
    : std::runtime_error("Ticket " + std::to_string(num) + " is no longer open") {}

EPaymentAboveOwed::EPaymentAboveOwed(int num, Currency paid, Currency owed)
    : std::runtime_error("Pago mayor que el balance de la factura " + std::to_string(num) + ": " + paid.ToString() +
                         " / " + owed.ToString()) {}

EPaymentAboveOwed::EPaymentAboveOwed(int num, const std::string& why)
    : std::runtime_error("Factura " + std::to_string(num) + ": " + why) {}

TicketMoney TicketMoneyOf(const kdb::TKDBTable& inv) {
  return {Money(inv, "Total"), Money(inv, "Deposit"), Money(inv, "Tax1"), Money(inv, "Tax2")};
}

Currency RefundOwedOf(const TicketMoney& t) {
  if (!(t.Total < Currency())) return Currency();
  const Currency owes = -(t.Total - t.Deposit + t.Tax1 + t.Tax2);
  return owes < Currency() ? Currency() : owes;
}

std::string PostingRefusal(const TicketMoney& t, Currency paid, Currency discount, Currency balance, bool fullPayment) {
  if (t.Total < Currency()) {
    // A refund is money handed out: no more than it owes, and none taken.
    const Currency owes = RefundOwedOf(t);
    if (paid > Currency() || -paid > owes)
      return "Devolucion: se entrega hasta " + owes.ToString() + ", no " + paid.ToString();
    return {};
  }
  // A sale takes at most what it owes (the balance the form shows).
  Currency owed = t.Total - t.Deposit - discount + t.Tax1 + t.Tax2;
  if (owed < Currency()) owed = Currency();
  if (fullPayment && balance < owed) owed = balance < Currency() ? Currency() : balance;
  if (paid > owed) return "Pago mayor que el balance de la factura: " + paid.ToString() + " / " + owed.ToString();
  return {};
}

int CardTypeOf(int position) {
  switch (position) {
    case kDebit: return 5;
    case kCheck: return 1;
    case kAmex: case kMasterCard: case kVisa: case kCardPresent1: case kCardPresent2: return position;
    default: return 0;
  }
}

std::string FullPaymentBucketOf(int position) {
  if (position == kCash || position == kCheck || position < 0) return "Cash";
  if (position == kDebit) return "ATM";
  return "CreditCard";
}

std::string PrepaymentBucketOf(int position) { return FullPaymentBucketOf(position); }

int SettledDiscountCode(Currency discount, int code) {
  if (discount == Currency()) return 0;
  return code == 0 ? 1 : code;
}

PostedPayment PostFullPayment(kdb::TKDBDatabase& db, const PaymentInput& in) {
  PostedPayment out;
  InTransaction(db, in, [&] {
    Tables tables(db);
    kdb::TKDBTable& inv = Ticket(tables, in.InvNum);
    RefuseAboveOwed(inv, in, true);
    const Currency total = Money(inv, "Total");
    const bool refund = total < Currency();
    const Currency deposit = Money(inv, "Deposit");

    out.DiscountCode = SettledDiscountCode(in.Discount, in.DiscountCode);
    const bool noDiscount = in.Discount == Currency();
    out.Tax1 = noDiscount ? Money(inv, "Tax1") : in.CapturedTax1;
    out.Tax2 = noDiscount ? Money(inv, "Tax2") : in.CapturedTax2;
    // A discount without taxes (codes 1 to 4), or taxes already taken with
    // the deposit, leave the journal's taxes at 0.
    const bool taxesRecorded = !(out.DiscountCode >= 1 && out.DiscountCode <= 4) && deposit <= Currency();
    if (!taxesRecorded) out.Tax1 = out.Tax2 = Currency();

    // The journal row.
    kdb::TKDBTable& trans = tables.Open("trans");
    trans.Append();
    FillJournalHead(trans, in, inv);
    trans.FieldByName("Pay").SetAsCurrency(in.Paid);
    trans.FieldByName("Disc").SetAsCurrency(in.Discount);
    if (!refund) out.Credit = in.Balance - in.Paid + in.CreditAsDiscount;
    if (!refund) trans.FieldByName("Credit").SetAsCurrency(out.Credit);
    trans.FieldByName("Discl").SetAsInteger(out.DiscountCode);
    trans.FieldByName("Tax1").SetAsCurrency(out.Tax1);
    trans.FieldByName("Tax2").SetAsCurrency(out.Tax2);
    FillTender(trans, in);
    trans.FieldByName("Route").SetAsString(inv.FieldByName("Route").AsString());
    if (in.CopyToTransNI) CopyToTransNI(tables, trans);
    trans.Post();
    out.RecNum = trans.FieldByName("RecNum").AsInteger();

    // The client: a statement client's unpaid rest becomes an account line.
    kdb::TKDBTable& pat = tables.Open("pat");
    const bool clientFound = LocateClientRow(pat, in);
    // (the credit spent as the discount is no charge to bill)
    const Currency unpaid = out.Credit - in.CreditAsDiscount;
    if (clientFound && pat.FieldByName("Statement").AsString() == "S" && unpaid > kCent) {
      kdb::TKDBTable& ar = tables.Open("ARLi");
      ar.Append();
      ar.FieldByName("InvNum").SetAsInteger(in.InvNum);
      ar.FieldByName("Date").SetAsDateTime(in.Today);
      ar.FieldByName("RecNumT").SetAsInteger(out.RecNum);
      ar.FieldByName("Total").SetAsCurrency(unpaid);
      const std::int64_t whoP = inv.FieldByName("WhoP").AsLargeInt();
      ar.FieldByName("Client").SetAsLargeInt(whoP != 0 ? whoP : inv.FieldByName("Pat").AsLargeInt());
      ar.FieldByName("Toti").SetAsInteger(inv.FieldByName("Toti").AsInteger());
      ar.Post();
      out.AccountLine = true;
    }

    // The history copy, with the pick-up date.
    kdb::TKDBTable& hist = HistoryCopy(tables, inv);
    hist.FieldByName("DateP").SetAsDateTime(in.Today + in.TimeOfDay);
    hist.Post();

    // A ticket without amount keeps one history line so that the history
    // shows what it was.
    kdb::TKDBTable& invl = tables.Open("invl", "Num");
    if (total < kCent) {
      kdb::TKDBTable& histl = tables.Open("histl");
      if (!histl.Locate("Num", TKDBVariant::Integer(in.InvNum), 0)) {
        const bool line = invl.Locate("Num", TKDBVariant::Integer(in.InvNum), 0);
        histl.Append();
        if (line) {
          for (int i = 0; i < std::min(invl.FieldCount(), histl.FieldCount()); ++i)
            histl.Fields()[i]->Assign(*invl.Fields()[i]);
        } else {
          histl.FieldByName("Num").SetAsInteger(in.InvNum);
        }
        histl.Post();
      }
    }
    // Every line leaves with the ticket, a refund's too: the history keeps
    // them, and a line left under a number no ticket holds would show on
    // the conveyor's lists as nobody's garment.
    while (invl.Locate("Num", TKDBVariant::Integer(in.InvNum), 0)) invl.Delete();

    if (clientFound) {
      ClientTakesPayment(pat, in);
      if (!refund && in.Balance > in.Paid) AddMoney(pat, "Balance", in.Balance - in.Paid);
      if (!refund) AddMoney(pat, "Balance", in.CreditAsDiscount);
      pat.Post();
    }

    // The day row.
    kdb::TKDBTable& day = tables.Open("day");
    LocateOrAppendDay(day, in.Today);
    AddMoney(day, "TotDollarIn", in.Paid);
    AddInt(day, "Cntrout", inv.FieldByName("Toti").AsInteger());
    AddInt(day, "CliOut", 1);
    AddMoney(day, "Disc", in.Discount);
    if (!refund && in.Balance > in.Paid) AddMoney(day, "Credit", in.Balance - in.Paid);
    AddMoney(day, FullPaymentBucketOf(in.PayMethod).c_str(), in.Paid);
    if (taxesRecorded) {
      AddMoney(day, "Tax1", Money(inv, "Tax1"));
      AddMoney(day, "Tax2", Money(inv, "Tax2"));
    }
    day.Post();

    // Delivered: the ticket leaves the open tickets with its payment.
    inv.Delete();
  });
  return out;
}

PostedPayment PostPrepayment(kdb::TKDBDatabase& db, const PaymentInput& in) {
  PostedPayment out;
  InTransaction(db, in, [&] {
    Tables tables(db);
    kdb::TKDBTable& inv = Ticket(tables, in.InvNum);
    RefuseAboveOwed(inv, in, false);
    const Currency total = Money(inv, "Total");
    const Currency deposit = Money(inv, "Deposit");

    if (!in.Comment.empty()) {
      // A line of the ticket; a ticket saved before has a history copy that
      // keeps its lines as they are, and the comment goes there as well.
      const auto addComment = [&](const char* lines) {
        kdb::TKDBTable& l = tables.Open(lines);
        l.Append();
        l.FieldByName("Num").SetAsInteger(in.InvNum);
        l.FieldByName("Desc").SetAsString(in.Comment);
        l.Post();
      };
      addComment("invl");
      if (tables.Open("hist").Locate("Num", TKDBVariant::Integer(in.InvNum), 0)) addComment("histl");
    }

    out.DiscountCode = SettledDiscountCode(in.Discount, in.DiscountCode);
    // Taxes are taken with the first deposit only.
    if (deposit < kCent) {
      const bool noDiscount = in.Discount == Currency();
      out.Tax1 = noDiscount ? Money(inv, "Tax1") : in.CapturedTax1;
      out.Tax2 = noDiscount ? Money(inv, "Tax2") : in.CapturedTax2;
    }

    kdb::TKDBTable& pat = tables.Open("pat");
    if (in.UseClientCredit && LocateClientRow(pat, in) && Money(pat, "Balance") < kCent) {
      const Currency credit = -Money(pat, "Balance");
      out.CreditUsed = in.Balance <= credit + in.Paid ? in.Balance - in.Paid : credit;
      if (out.CreditUsed < Currency()) out.CreditUsed = Currency();
      out.Credit = -out.CreditUsed;
      ClientTakesPayment(pat, in);
      if (total >= Currency() && in.Balance > in.Paid) AddMoney(pat, "Balance", out.CreditUsed);
      pat.Post();
    }

    kdb::TKDBTable& trans = tables.Open("trans");
    trans.Append();
    FillJournalHead(trans, in, inv);
    trans.FieldByName("Pay").SetAsCurrency(in.Paid);
    trans.FieldByName("Disc").SetAsCurrency(in.Discount);
    if (in.UseClientCredit) trans.FieldByName("Credit").SetAsCurrency(out.Credit);
    trans.FieldByName("Discl").SetAsInteger(out.DiscountCode);
    trans.FieldByName("Tax1").SetAsCurrency(out.Tax1);
    trans.FieldByName("Tax2").SetAsCurrency(out.Tax2);
    FillTender(trans, in);
    trans.FieldByName("Type").SetAsString("PP");
    trans.Post();
    out.RecNum = trans.FieldByName("RecNum").AsInteger();

    kdb::TKDBTable& day = tables.Open("day");
    LocateOrAppendDay(day, in.Today);
    AddMoney(day, "Prepaid", in.Paid);
    AddMoney(day, "Tax1", out.Tax1);
    AddMoney(day, "Tax2", out.Tax2);
    AddMoney(day, PrepaymentBucketOf(in.PayMethod).c_str(), in.Paid);
    day.Post();

    // The ticket stays open with its new deposit, and its history copy
    // follows it. Change handed back is never part of the deposit.
    out.NewDeposit = in.Paid + deposit + out.CreditUsed;
    inv.Edit();
    inv.FieldByName("Deposit").SetAsCurrency(out.NewDeposit);
    inv.Post();
    HistoryCopy(tables, inv).Post();
  });
  return out;
}

void PostVoid(kdb::TKDBDatabase& db, const PaymentInput& in) {
  InTransaction(db, in, [&] {
    Tables tables(db);
    kdb::TKDBTable& inv = Ticket(tables, in.InvNum);
    const Currency total = Money(inv, "Total");

    kdb::TKDBTable& day = tables.Open("day");
    if (day.Locate("Date", TKDBVariant::DateTime(inv.FieldByName("Date").AsDateTime()), 0)) {
      day.Edit();
      AddMoney(day, "TotSale", -total);
      AddMoney(day, "Disc", total);
      AddInt(day, "ItemQty", -(inv.FieldByName("Toti").AsInteger() + inv.FieldByName("Toti2").AsInteger()));
      day.Post();
    }

    kdb::TKDBTable& trans = tables.Open("trans");
    trans.Append();
    FillJournalHead(trans, in, inv);
    trans.FieldByName("Pay").SetAsCurrency(Currency());
    trans.FieldByName("Disc").SetAsCurrency(total);
    trans.FieldByName("Type").SetAsString("V");
    trans.Post();

    kdb::TKDBTable& hist = tables.Open("hist");
    if (hist.Locate("Num", TKDBVariant::Integer(in.InvNum), 0)) {
      hist.Edit();
      std::string conv = "VOID " + hist.FieldByName("Conv").AsString();
      if (conv.size() > 32) conv.resize(32);
      hist.FieldByName("Conv").SetAsString(conv);
      hist.FieldByName("DateP").SetAsDateTime(in.Today);
      hist.Post();
    }

    // Every line of the ticket goes, wherever the line cursor stood.
    kdb::TKDBTable& invl = tables.Open("invl", "Num");
    while (invl.Locate("Num", TKDBVariant::Integer(in.InvNum), 0)) invl.Delete();
    inv.Delete();
  });
}

void ForgetUnsentCopies(kdb::TKDBDatabase& db, const app::ClientKey& client, double today, double timeOfDay) {
  PaymentInput none;
  InTransaction(db, none, [&] {
    Tables tables(db);
    kdb::TKDBTable& ni = tables.Open("TransNI");
    ni.First();
    while (!ni.Eof()) {
      // Times are kept to the millisecond: a posting's rows share its moment.
      const bool same = std::floor(ni.FieldByName("Date").AsDateTime()) == std::floor(today) &&
                        ni.FieldByName("Pat").AsLargeInt() == client.Num &&
                        ni.FieldByName("Pat2").AsInteger() == client.Num2 &&
                        std::fabs(ni.FieldByName("Time").AsDateTime() - timeOfDay) < 2e-8;
      if (same) ni.Delete();
      else ni.Next();
    }
  });
}

std::unique_ptr<kdb::TKDBTable> OpenTable(kdb::TKDBDatabase& db, const std::string& table) {
  auto t = std::make_unique<kdb::TKDBTable>(nullptr);
  t->SetSessionName(db.SessionName());
  t->SetDatabaseName(db.DatabaseName());
  t->SetTableName(table);
  t->Open();
  return t;
}


}  // namespace payments

namespace payments {

namespace {

using kdb::Currency;
using kdb::TKDBVariant;

// As InTransaction, for postings that claim rows by a list of cursors.
template <class F>
void InTransactionClaiming(kdb::TKDBDatabase& db, const std::vector<kdb::TKDBTable*>& claims, F work) {
  PaymentInput in;
  in.claims = claims;
  InTransaction(db, in, work);
}

Currency Max0(Currency c) { return c < Currency() ? Currency() : c; }

void AddDayBucket(kdb::TKDBTable& day, const std::string& bucket, Currency v) { AddMoney(day, bucket.c_str(), v); }

}  // namespace

int BalanceCardTypeOf(int position, int chargedCard) {
  if (position == kCardPresent1 || position == kCardPresent2) {
    // The card-present items stand for the card the reader gave; the day's
    // tender split knows only the card types, so the charged card's type
    // is recorded (Visa, the items' own value, when none was reported).
    if (chargedCard > 0 && chargedCard != kCheck && chargedCard < kCardPresent1) return CardTypeOf(chargedCard);
    return CardTypeOf(kVisa);
  }
  return CardTypeOf(position);
}

std::string BalanceBucketOf(int position) { return FullPaymentBucketOf(position); }

Currency CurrentBalance(kdb::TKDBDatabase& db, const app::ClientKey& client) {
  auto pat = OpenTable(db, "pat");
  if (!app::LocateClient(*pat, client))
    throw EBalanceAmount("Cliente " + std::to_string(client.Num) + " no existe");
  return pat->FieldByName("Balance").AsCurrency();
}

namespace {
// The checks of a balance payment, on the client's row as read.
std::string BalanceRefusalOf(const app::ClientKey& client, Currency paid, Currency discount, Currency balance) {
  if (paid < Currency() || discount < Currency()) return "El pago y el descuento no pueden ser negativos";
  if (paid + discount > Max0(balance))
    return "Pago mayor que el balance de " + std::to_string(client.Num) + ": " + balance.ToString();
  return "";
}
}  // namespace

std::string BalancePaymentRefusal(kdb::TKDBDatabase& db, const app::ClientKey& client, Currency paid,
                                  Currency discount) {
  auto pat = OpenTable(db, "pat");
  if (!app::LocateClient(*pat, client)) return "Cliente " + std::to_string(client.Num) + " no existe";
  return BalanceRefusalOf(client, paid, discount, pat->FieldByName("Balance").AsCurrency());
}

PostedBalancePayment PostBalancePayment(kdb::TKDBDatabase& db, const BalancePaymentInput& in) {
  if (in.Paid < Currency() || in.Discount < Currency())
    throw EBalanceAmount(BalanceRefusalOf(in.Client, in.Paid, in.Discount, Currency()));
  PostedBalancePayment out;
  InTransactionClaiming(db, in.claims, [&] {
    Tables tables(db);
    kdb::TKDBTable& pat = tables.Open("pat");
    if (!app::LocateClient(pat, in.Client))
      throw EBalanceAmount("Cliente " + std::to_string(in.Client.Num) + " no existe");
    pat.Edit();  // the client's row is held until the commit
    out.OldBalance = Money(pat, "Balance");
    if (std::string why = BalanceRefusalOf(in.Client, in.Paid, in.Discount, out.OldBalance); !why.empty()) {
      pat.Cancel();  // lets the row go with the refusal
      throw EBalanceAmount(why);
    }
    out.NewBalance = out.OldBalance - in.Paid - in.Discount;
    if (in.CountActivity) AddInt(pat, "ActivityCount", 1);
    pat.FieldByName("LastTrans").SetAsDateTime(in.Today);
    AddMoney(pat, "DollarToDate", in.Paid);
    if (in.CountQuarter) AddMoney(pat, "DollarQuarter", in.Paid);
    pat.FieldByName("Balance").SetAsCurrency(out.NewBalance);
    AddMoney(pat, "DiscountAmount", in.Discount);
    pat.Post();

    kdb::TKDBTable& trans = tables.Open("trans");
    trans.Append();
    trans.FieldByName("Date").SetAsDateTime(in.Today);
    trans.FieldByName("Time").SetAsDateTime(in.TimeOfDay);
    trans.FieldByName("InvNum").SetAsInteger(in.InvNum);
    trans.FieldByName("Pay").SetAsCurrency(in.Paid);
    trans.FieldByName("Disc").SetAsCurrency(in.Discount);
    trans.FieldByName("Oper").SetAsString(in.Oper.substr(0, 2));
    // The family member who paid, not only the head of the account.
    trans.FieldByName("Pat").SetAsLargeInt(in.Client.Num);
    trans.FieldByName("Pat2").SetAsInteger(in.Client.Num2);
    trans.FieldByName("Wsid").SetAsInteger(in.Wsid);
    trans.FieldByName("Shift").SetAsInteger(in.Shift);
    // A reason is recorded only with a discount.
    trans.FieldByName("Discl").SetAsInteger(in.Discount == Currency() ? 0 : in.DiscountCode);
    const int method = in.PayMethod < 0 ? kCash : in.PayMethod;
    if (method == kCash) {
      trans.FieldByName("Cash").SetAsCurrency(in.Paid);
    } else {
      trans.FieldByName("Card").SetAsCurrency(in.Paid);
      trans.FieldByName("CardType").SetAsInteger(BalanceCardTypeOf(method, in.ChargedCard));
    }
    trans.FieldByName("Type").SetAsString("Ba");  // "Bal", as the two-character column keeps it
    if (in.CopyToTransNI) CopyToTransNI(tables, trans);
    trans.Post();
    out.RecNum = trans.FieldByName("RecNum").AsInteger();

    kdb::TKDBTable& day = tables.Open("day");
    LocateOrAppendDay(day, in.Today);
    AddMoney(day, "PayToBal", in.Paid);
    AddMoney(day, "Disc", in.Discount);
    AddDayBucket(day, BalanceBucketOf(method), in.Paid);
    // A credit beyond what the client owed: only the credit itself counts
    // (never more than was given).
    if (in.Discount > out.NewBalance) {
      out.NonCashCredit = in.Discount - out.NewBalance;
      if (out.NonCashCredit > in.Discount) out.NonCashCredit = in.Discount;
      AddMoney(day, "NonCashCrd", out.NonCashCredit);
    }
    day.Post();
  });
  return out;
}

namespace {

// What a posting of a client's marked tickets writes ticket by ticket, as
// worked out before anything is written.
struct SelectionRow {
  int Num = 0;
  int Kind = 0;  // 0 picked up and paid, 1 paid in advance, 2 picked up on credit
  Currency Pay, Credit, Tax1, Tax2;
};
struct SelectionPlan {
  std::vector<SelectionRow> Rows;
  Currency PickedPaid, PrepaidPaid, CreditPaid;
  Currency CreditSum;       // what the journal rows leave owing (a refund's lowers it)
  Currency Tax1Sum, Tax2Sum;
  Currency RefundsOnAccount;  // refunds netted against the balance, nothing handed out
  std::string Refusal;      // "" when the posting takes the payment
};

const char* const kSelectionSteps[] = {"Post Error on Pick and pay", "Post Error on Prepaid", "Post Error on No Pay"};

// Works out every journal row of the payment from the client's marked
// tickets as `inv` holds them. The payment goes first to the tickets picked
// up and paid (up to the part of the amount to collect that is theirs),
// then to the prepaid tickets (up to the prepaid amount, or what is left of
// a smaller payment), then, when more was handed over than proposed, to the
// tickets picked up on credit. A refund (a ticket owing the client) counts
// as a negative payment: it is taken first in its kind, so that the room it
// makes is there for the sales after it; with nothing paid it stays owed to
// the client, lowering what the sales leave on the balance.
SelectionPlan PlanSelection(kdb::TKDBTable& inv, const SelectedPaymentInput& in) {
  SelectionPlan plan;
  const Currency zero;
  const Currency rest = Max0(in.TotalCharge - in.Prepaid);
  Currency prepaidBudget = in.Prepaid;
  if (prepaidBudget > zero && prepaidBudget + in.TotalCharge > in.Paid) prepaidBudget = Max0(in.Paid - rest);

  struct Marked {
    int num;
    Currency total, deposit, tax1, tax2;
    Currency Balance() const { return total - deposit + tax1 + tax2; }
  };
  auto marked = [&](bool post, bool tailor) {
    std::vector<Marked> refunds, sales;
    for (inv.First(); !inv.Eof(); inv.Next())
      if (inv.FieldByName("Pat").AsLargeInt() == in.Client.Num &&
          inv.FieldByName("Pat2").AsInteger() == in.Client.Num2 && inv.FieldByName("Post").AsBoolean() == post &&
          inv.FieldByName("Tailor").AsBoolean() == tailor) {
        Marked m{inv.FieldByName("Num").AsInteger(), Money(inv, "Total"), Money(inv, "Deposit"), Money(inv, "Tax1"),
                 Money(inv, "Tax2")};
        (m.Balance() < zero ? refunds : sales).push_back(m);
      }
    refunds.insert(refunds.end(), sales.begin(), sales.end());
    return refunds;
  };

  // Picked up and paid.
  {
    Currency available = in.Paid < rest ? in.Paid : rest;
    for (const Marked& t : marked(true, true)) {
      SelectionRow r{t.num, 0, {}, {}, {}, {}};
      if (t.deposit == zero) {
        r.Tax1 = t.tax1;
        r.Tax2 = t.tax2;
      }
      const Currency b = t.Balance();
      r.Pay = b <= available ? b : available;
      if (in.Paid == zero) r.Pay = zero;
      // A shortfall stays in the journal whatever its size, also when it
      // happens to equal the ticket's tax: the client's balance and the
      // day's credit carry it too. A refund not handed out is owed to the
      // client: a negative credit.
      r.Credit = b < zero ? b - r.Pay : Max0(b - r.Pay);
      if (b < zero && r.Credit != zero) plan.RefundsOnAccount -= r.Credit;
      available = Max0(available - r.Pay);
      plan.PickedPaid += r.Pay;
      plan.Rows.push_back(r);
    }
  }
  // Paid in advance: the garments stay, the deposit grows. The first
  // deposit carries the ticket's taxes, in the journal and in the day row
  // alike (as a deposit taken at the ticket's own payment does); a ticket
  // that takes nothing now keeps them for its pick-up.
  {
    Currency available = prepaidBudget < in.Paid - plan.PickedPaid ? prepaidBudget : Max0(in.Paid - plan.PickedPaid);
    for (const Marked& t : marked(false, true)) {
      SelectionRow r{t.num, 1, {}, {}, {}, {}};
      const Currency b = t.Balance();
      r.Pay = b <= available ? b : available;
      if (in.Paid == zero || r.Pay < zero) r.Pay = zero;
      if (r.Pay > zero && t.deposit == zero) {
        r.Tax1 = t.tax1;
        r.Tax2 = t.tax2;
      }
      available = Max0(available - r.Pay);
      plan.PrepaidPaid += r.Pay;
      plan.Rows.push_back(r);
    }
  }
  // Picked up on credit: the balance of each ticket owed, less what was
  // handed over beyond the other tickets. The ticket is delivered, so its
  // taxes are recorded now (unless a deposit took them). A refund taken on
  // credit is owed to the client.
  {
    Currency available = Max0(in.Paid - plan.PickedPaid - plan.PrepaidPaid);
    for (const Marked& t : marked(true, false)) {
      SelectionRow r{t.num, 2, {}, {}, {}, {}};
      if (t.deposit == zero) {
        r.Tax1 = t.tax1;
        r.Tax2 = t.tax2;
      }
      const Currency b = t.Balance();
      r.Pay = b <= available ? b : available;
      if (r.Pay < zero) r.Pay = zero;
      r.Credit = b < zero ? b : Max0(b - r.Pay);
      if (b < zero) plan.RefundsOnAccount -= b;
      available = Max0(available - r.Pay);
      plan.CreditPaid += r.Pay;
      plan.Rows.push_back(r);
    }
  }
  for (const SelectionRow& r : plan.Rows) {
    if (r.Kind != 1) plan.CreditSum += r.Credit;
    plan.Tax1Sum += r.Tax1;
    plan.Tax2Sum += r.Tax2;
  }
  // Money no ticket took would be in the drawer and the day row with no
  // journal row: refused, nothing is written.
  const Currency taken = plan.PickedPaid + plan.PrepaidPaid + plan.CreditPaid;
  if (taken != in.Paid)
    plan.Refusal = "PAGO  MAYOR QUE EL TOTAL A PAGARSE. FAVOR DE CORREGIR LA CANTIDAD A PAGAR. (" +
                   in.Paid.ToString() + " / " + taken.ToString() + ")";
  return plan;
}

}  // namespace

std::string SelectedPaymentRefusal(kdb::TKDBDatabase& db, const SelectedPaymentInput& in) {
  auto inv = OpenTable(db, "inv");
  return PlanSelection(*inv, in).Refusal;
}

kdb::Currency SelectedRefundsOnAccount(kdb::TKDBDatabase& db, const SelectedPaymentInput& in) {
  auto inv = OpenTable(db, "inv");
  return PlanSelection(*inv, in).RefundsOnAccount;
}

PostedSelection PostSelectedTickets(kdb::TKDBDatabase& db, const SelectedPaymentInput& in) {
  PostedSelection out;
  const Currency zero;
  const int method = in.PayMethod < 0 ? kCash : in.PayMethod;

  InTransactionClaiming(db, in.claims, [&] {
    Tables tables(db);
    kdb::TKDBTable& inv = tables.Open("inv", "Num");
    kdb::TKDBTable& trans = tables.Open("trans");
    // Every amount the day row, the client's balance and the tickets take
    // is the sum of what the journal rows say, so that they agree whatever
    // was paid; the check the forms ask before a card is charged is this
    // same plan's.
    const SelectionPlan plan = PlanSelection(inv, in);
    if (!plan.Refusal.empty()) throw std::runtime_error(plan.Refusal);

    auto locate = [&](int num) {
      if (!inv.Locate("Num", TKDBVariant::Integer(num), 0)) throw ETicketGone(num);
    };
    for (const SelectionRow& r : plan.Rows) {
      const char* failure = kSelectionSteps[r.Kind];
      try {
        locate(r.Num);
        trans.Append();
        trans.FieldByName("Wsid").SetAsInteger(in.Wsid);
        trans.FieldByName("Shift").SetAsInteger(in.Shift);
        trans.FieldByName("Oper").SetAsString(in.Oper.substr(0, 2));
        trans.FieldByName("InvNum").SetAsInteger(r.Num);
        const std::string route = r.Kind == 0 ? inv.FieldByName("Route").AsString()
                                  : r.Kind == 1 ? in.CurrentRoute
                                                : std::string();
        if (!route.empty()) trans.FieldByName("Route").SetAsString(route);
        if (r.Kind == 1) {
          inv.Edit();
          inv.FieldByName("Deposit").SetAsCurrency(Money(inv, "Deposit") + r.Pay);
          inv.Post();
          trans.FieldByName("Type").SetAsString("PP");
        }
        trans.FieldByName("Pay").SetAsCurrency(r.Pay);
        trans.FieldByName("Credit").SetAsCurrency(r.Kind == 1 ? zero : r.Credit);
        trans.FieldByName("Tax1").SetAsCurrency(r.Tax1);
        trans.FieldByName("Tax2").SetAsCurrency(r.Tax2);
        trans.FieldByName("Date").SetAsDateTime(in.Today);
        trans.FieldByName("Pat").SetAsLargeInt(in.Client.Num);
        trans.FieldByName("Pat2").SetAsInteger(in.Client.Num2);
        trans.FieldByName("Time").SetAsDateTime(in.TimeOfDay);
        if (method == kCash) {
          trans.FieldByName("Cash").SetAsCurrency(r.Pay);
        } else {
          trans.FieldByName("Card").SetAsCurrency(r.Pay);
          trans.FieldByName("CardType").SetAsInteger(BalanceCardTypeOf(method, -1));
        }
        if (in.CopyToTransNI) CopyToTransNI(tables, trans);
        trans.Post();
        kdb::TKDBTable& hist = HistoryCopy(tables, inv);
        if (r.Kind != 1) hist.FieldByName("DateP").SetAsDateTime(in.Today + in.TimeOfDay);
        hist.Post();
        if (r.Kind != 1) {
          out.Pieces += inv.FieldByName("Toti").AsInteger();
          out.Tickets += 1;
        }
        if (r.Kind != 2) out.InvList += ", " + std::to_string(r.Num);
      } catch (const std::exception& e) {
        out.FailedStep = failure;
        throw std::runtime_error(std::string(failure) + ": " + e.what());
      }
    }

    // The client: what the journal rows leave owing (a refund not handed
    // out lowers it).
    kdb::TKDBTable& pat = tables.Open("pat");
    if (app::LocateClient(pat, in.Client)) {
      pat.Edit();
      AddMoney(pat, "DollarToDate", in.Paid);
      AddMoney(pat, "DollarQuarter", in.Paid);
      pat.FieldByName("LastTrans").SetAsDateTime(in.Today);
      if (in.CountActivity) AddInt(pat, "ActivityCount", 1);
      if (plan.CreditSum != zero) {
        out.BalanceRaised = plan.CreditSum > zero;
        AddMoney(pat, "Balance", plan.CreditSum);
      }
      pat.Post();
    }

    // The day row.
    kdb::TKDBTable& day = tables.Open("day");
    LocateOrAppendDay(day, in.Today);
    AddMoney(day, "TotDollarIn", in.Paid - plan.PrepaidPaid);
    AddMoney(day, "Prepaid", plan.PrepaidPaid);
    AddInt(day, "Cntrout", out.Pieces);
    AddInt(day, "CliOut", out.Tickets);
    AddMoney(day, "Credit", plan.CreditSum);
    AddDayBucket(day, BalanceBucketOf(method), in.Paid);
    AddMoney(day, "Tax1", plan.Tax1Sum);
    AddMoney(day, "Tax2", plan.Tax2Sum);
    day.Post();

    // The picked-up tickets leave the open tickets with their lines.
    kdb::TKDBTable& invl = tables.Open("invl", "Num");
    for (const SelectionRow& r : plan.Rows) {
      if (r.Kind == 1) continue;
      while (invl.Locate("Num", TKDBVariant::Integer(r.Num), 0)) invl.Delete();
      locate(r.Num);
      inv.Delete();
    }
  });
  return out;
}

}  // namespace payments
