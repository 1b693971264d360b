#include "customers/accounts.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "app/schema.h"
#include "app/transaction.h"
#include "customers/hotel_accounts.h"
#include "engine/dataset/kdb_query.h"

namespace customers {

std::unique_ptr<kdb::TKDBQuery> QueryOn(kdb::TKDBDatabase& db, const std::vector<std::string>& sql) {
  auto q = std::make_unique<kdb::TKDBQuery>(nullptr);
  q->SetSessionName(db.SessionName());
  q->SetDatabaseName(db.DatabaseName());
  q->SetSQL(sql);
  return q;
}

std::unique_ptr<kdb::TKDBTable> TableOn(kdb::TKDBDatabase& db, const std::string& name) {
  auto t = std::make_unique<kdb::TKDBTable>(nullptr);
  t->SetSessionName(db.SessionName());
  t->SetDatabaseName(db.DatabaseName());
  t->SetTableName(name);
  return t;
}

namespace {

// The statement work tables of this run: in the process's own in-memory
// database, so that two workstations printing statements at once never
// see each other's rows (tables in the shared data folder would mix them).
constexpr const char* kTraSt = "\"memory\\TraSt\"";
constexpr const char* kTraSt2 = "\"memory\\TraSt2\"";

void EnsureWorkTable(kdb::TKDBDatabase& db, const std::string& name) {
  kdb::TKDBTable t(nullptr);
  t.SetSessionName(db.SessionName());
  t.SetDatabaseName(app::DatabaseNameOf(app::Store::Memory));
  t.SetTableName(name);
  if (t.Exists()) return;
  app::TableSpec spec = app::TableOf(name);
  spec.store = app::Store::Memory;
  app::CreateTableFrom(spec, t);
}


Currency SumOf(kdb::TKDBQuery& q, const char* field) {
  const kdb::TField& f = q.FieldByName(field);
  return f.IsNull() ? Currency() : f.AsCurrency();
}

}  // namespace

void FillStatementWork(kdb::TKDBDatabase& db, double from, double to, double today) {
  EnsureWorkTable(db, "TraSt");
  EnsureWorkTable(db, "TraSt2");
  for (const char* name : {kTraSt, kTraSt2}) {
    auto q = QueryOn(db, {std::string("delete from ") + name});
    q->ExecSQL();
  }
  const std::vector<std::string> head = {std::string("insert into ") + kTraSt, "select * from trans as t", "where ",
                                         "t.date >= :startdate", "and t.date <= :endDate"};
  auto period = [&](std::vector<std::string> tail) {
    std::vector<std::string> sql = head;
    sql.insert(sql.end(), tail.begin(), tail.end());
    auto q = QueryOn(db, sql);
    // The prepayments of the period too take the start of the period:
    // an unset start would leave their rows to chance.
    q->ParamByName("startdate").SetAsDate(from);
    q->ParamByName("endDate").SetAsDate(to);
    q->ExecSQL();
  };
  // Every row that moved the balance: a charge of any size, a credit, a
  // charge taken back (the reversal "R" carries the charge negated), and
  // the payments on the balance. A row left out here would leave the
  // opening balance off by its amount.
  period({"and ( t.credit <> 0 )", "and t.Type <>'PP'", "and t.Type <>'Ba'"});
  period({"and (t.type ='Ba' )"});
  period({"and (t.type ='PP' )", "AND", "credit <> 0"});
  {
    // "Up to today" is the program's today, the one its clock gives.
    auto q = QueryOn(db, {std::string("insert into ") + kTraSt2, "select * from trans as t", "where ",
                          "t.date > :EndDate", "and t.date <= :Today", "and ( t.credit <> 0 or t.type ='Ba' )"});
    q->ParamByName("EndDate").SetAsDate(to);
    q->ParamByName("Today").SetAsDate(today);
    q->ExecSQL();
  }
  // Only the payments on the balance pay it or discount it: what a charge
  // row was paid or discounted at the counter never reached the balance.
  for (const char* name : {kTraSt, kTraSt2}) {
    auto q = QueryOn(db, {std::string("update ") + name, "set pay =0, disc =0 ", "where credit <> 0", "and type <> 'Ba'"});
    q->ExecSQL();
  }
}

std::string StatementWorkTable() { return kTraSt; }

StatementSums StatementOf(kdb::TKDBDatabase& db, std::int64_t num, int num2, Currency balance) {
  StatementSums s;
  Currency fromBalance, spentCredit;
  {
    // A prepayment's credit is the client's credit it spent: the balance
    // rose by it (and a prepayment taken back lowers it again).
    auto q = QueryOn(db, {"select Pat, pat2, sum(disc) as Tot_Disc, "
                          "sum(if(type='PP' then 0 - credit else credit)) as Tot_Credit, "
                          "sum(if(type='Ba' then Pay else 0))  as Tot_Paid",
                          std::string("from ") + kTraSt2, "where pat  = :Clientv", "and pat2 = :Clientv2", "group by Pat,pat2"});
    q->ParamByName("Clientv").SetAsLargeInt(num);
    q->ParamByName("Clientv2").SetAsInteger(num2);
    q->Open();
    if (!q->IsEmpty()) {
      s.LaterDiscounts = SumOf(*q, "Tot_Disc");
      s.LaterCharges = SumOf(*q, "Tot_Credit");
      s.LaterPaid = SumOf(*q, "Tot_Paid");
    }
    q->Close();
  }
  {
    auto q = QueryOn(db, {"select Pat, pat2, sum(disc) as Tot_Disc, sum(if(credit >0 or type='R' then credit else 0))  as "
                          "Tot_Credit , sum(if(credit <0 and type<>'R' and type<>'PP' then credit else 0))  as Tot_CreditB  , "
                          "sum(if(type='PP' then credit else 0))  as Tot_CreditPP  , "
                          "sum(if(type='Ba' then Pay else 0))  as Tot_Paid",
                          std::string("from ") + kTraSt, "where pat  = :Clientv", "and pat2 = :Clientv2", "group by Pat,pat2"});
    q->ParamByName("Clientv").SetAsLargeInt(num);
    q->ParamByName("Clientv2").SetAsInteger(num2);
    q->Open();
    if (!q->IsEmpty()) {
      s.Discounts = SumOf(*q, "Tot_Disc");
      s.Charges = SumOf(*q, "Tot_Credit");
      fromBalance = SumOf(*q, "Tot_CreditB");
      spentCredit = SumOf(*q, "Tot_CreditPP");
      s.Paid = SumOf(*q, "Tot_Paid");
    }
    q->Close();
  }
  // Both kinds of credit show as taken from the balance; a prepayment's
  // raised it (the client's credit spent), the others lowered it.
  s.FromBalance = fromBalance + spentCredit;
  s.End = balance - s.LaterCharges + s.LaterPaid + s.LaterDiscounts;
  s.Opening = s.End - s.Charges - fromBalance + spentCredit + s.Paid + s.Discounts;
  return s;
}

bool PendingBalance(Currency balance) {
  const std::int64_t raw = balance.Raw();
  const std::int64_t scale = Currency::kScale;
  std::int64_t whole = raw / scale;
  const std::int64_t rest = raw % scale;  // same sign as raw
  const std::int64_t twice = 2 * (rest < 0 ? -rest : rest);
  if (twice > scale || (twice == scale && whole % 2 != 0)) whole += raw < 0 ? -1 : 1;
  return whole != 0;
}

std::string StatementAddress(const std::string& email) {
  const size_t b = email.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  const std::string t = email.substr(b, email.find_last_not_of(' ') - b + 1);
  const size_t at = t.find('@');
  return at != std::string::npos && at >= 3 ? t : std::string();
}

int TakeArInvoiceNumber(kdb::TKDBTable& arnum, int waitMs) { return TakeNextNumber(arnum, "Invnum", waitMs); }
int PeekArInvoiceNumber(kdb::TKDBTable& arnum) { return PeekNextNumber(arnum, "Invnum"); }

EArNumberTaken::EArNumberTaken(int printed, int next)
    : std::runtime_error("La factura " + std::to_string(printed) + " ya fue usada por otro terminal; imprima la factura otra vez (numero " +
                         std::to_string(next) + ")"),
      Printed(printed),
      Next(next) {}

Currency ArTicketOwes(Currency total, Currency tax1, Currency tax2, Currency deposit) {
  return total + tax1 + tax2 - deposit;
}

Currency ArDiscount(Currency sum, int percent) { return (sum * percent / 100).RoundToCents(); }

namespace {

struct BilledTicket {
  int Num = 0;
  Currency Owes, Tax1, Tax2;
  bool TaxesRecorded = false;  // a deposit took the taxes into the journal already
  int Pieces = 0;
};

void AddTo(kdb::TKDBTable& t, const char* field, Currency v) {
  t.FieldByName(field).SetAsCurrency(t.FieldByName(field).AsCurrency() + v);
}
void AddTo(kdb::TKDBTable& t, const char* field, int v) {
  t.FieldByName(field).SetAsInteger(t.FieldByName(field).AsInteger() + v);
}

}  // namespace

int PostArInvoice(kdb::TKDBDatabase& db, int numFact, const std::vector<int>& tickets, const ArPostingAt& at) {
  int billed = 0;
  app::InTransaction(db, {"ARnum", "ARmde", "Arinv", "inv", "invl", "hist", "histl", "ArInvNum", "trans", "pat", "day"}, [&] {
    // The number is advanced with the posting itself, so a posting that
    // fails leaves it unused; the printed invoice carries the number this
    // takes, or nothing is posted.
    {
      auto arnum = TableOn(db, "ARnum");
      arnum->Open();
      const int next = TakeArInvoiceNumber(*arnum);
      arnum->Close();
      if (next != numFact) throw EArNumberTaken(numFact, next);
    }
    // The invoice's head: whom it bills, by whom, at what discount.
    std::int64_t client = 0;
    int percent = 0;
    std::string oper;
    {
      auto q = QueryOn(db, {"select NumCliente, PorcDesc, Operador from ARmde where numfact = :invnum"});
      q->ParamByName("invnum").SetAsInteger(numFact);
      q->Open();
      if (!q->IsEmpty()) {
        client = q->FieldByName("NumCliente").AsLargeInt();
        percent = q->FieldByName("PorcDesc").AsInteger();
        oper = q->FieldByName("Operador").AsString();
      }
      q->Close();
    }
    // A ticket is billed once, to its own account: every ticket of the
    // invoice is open and listed for the invoice's client, or nothing is
    // posted (the list in hand is stale: another workstation billed or
    // delivered a ticket, or the list shows another client's).
    if (tickets.empty()) throw std::runtime_error("La factura no tiene ordenes");
    {
      std::string wrong;
      auto marks = TableOn(db, "ArInvNum");
      auto inv = TableOn(db, "inv");
      marks->Open();
      inv->Open();
      for (int ticket : tickets) {
        bool listed = false;
        for (marks->First(); !marks->Eof(); marks->Next())
          if (marks->FieldByName("InvNum").AsInteger() == ticket && marks->FieldByName("ARClient").AsLargeInt() == client)
            listed = true;
        if (!listed || !inv->Locate("Num", kdb::TKDBVariant::Integer(ticket), 0)) wrong += " " + std::to_string(ticket);
      }
      marks->Close();
      inv->Close();
      if (!wrong.empty())
        throw std::runtime_error("las ordenes" + wrong + " no estan abiertas a la cuenta " + std::to_string(client) +
                                 " (facturadas, entregadas o de otra cuenta)");
    }
    // What each ticket owes, as it stands now.
    std::vector<BilledTicket> open;
    {
      auto inv = TableOn(db, "inv");
      inv->Open();
      for (int ticket : tickets) {
        if (!inv->Locate("Num", kdb::TKDBVariant::Integer(ticket), 0)) continue;
        BilledTicket b;
        b.Num = ticket;
        b.Tax1 = inv->FieldByName("Tax1").AsCurrency();
        b.Tax2 = inv->FieldByName("Tax2").AsCurrency();
        const Currency deposit = inv->FieldByName("Deposit").AsCurrency();
        b.Owes = ArTicketOwes(inv->FieldByName("Total").AsCurrency(), b.Tax1, b.Tax2, deposit);
        b.TaxesRecorded = deposit > Currency();
        b.Pieces = inv->FieldByName("Toti").AsInteger();
        open.push_back(b);
      }
      inv->Close();
    }
    Currency sum, tax1, tax2;
    for (const BilledTicket& b : open) {
      sum += b.Owes;
      tax1 += b.Tax1;
      tax2 += b.Tax2;
    }
    const Currency discount = ArDiscount(sum, percent);
    {
      auto q = QueryOn(db, {"insert into Arinv", "select * ", "from ARmde ", "where ARMde.numfact = :invnum"});
      q->ParamByName("invnum").SetAsInteger(numFact);
      q->ExecSQL();
    }
    {
      // The issued invoice holds what was billed: the tickets as they stood
      // when it was posted, and the posting's stamp that ties them to it.
      auto q = QueryOn(db, {"update Arinv set Total = :t, Discount = :d, Tax1 = :t1, Tax2 = :t2, FillerStr = :stamp",
                            "where numfact = :invnum"});
      q->ParamByName("stamp").SetAsString(ArPostingStamp(at.Today, at.Now));
      q->ParamByName("t").SetAsCurrency(sum.ToDouble());
      q->ParamByName("d").SetAsCurrency(discount.ToDouble());
      q->ParamByName("t1").SetAsCurrency(tax1.ToDouble());
      q->ParamByName("t2").SetAsCurrency(tax2.ToDouble());
      q->ParamByName("invnum").SetAsInteger(numFact);
      q->ExecSQL();
    }
    // The AR client is charged the net, one journal row per ticket; the
    // last row takes what the rounding of the shares leaves.
    Currency charged, discountLeft = discount, dayTax1, dayTax2;
    int pieces = 0;
    auto trans = TableOn(db, "trans");
    trans->Open();
    for (std::size_t k = 0; k < open.size(); ++k) {
      const BilledTicket& b = open[k];
      const Currency share = k + 1 == open.size() ? discountLeft : ArDiscount(b.Owes, percent);
      discountLeft -= share;
      const Currency credit = b.Owes - share;
      trans->Append();
      trans->FieldByName("Date").SetAsDateTime(at.Today);
      trans->FieldByName("Time").SetAsDateTime(at.Now);
      trans->FieldByName("InvNum").SetAsInteger(b.Num);
      trans->FieldByName("Oper").SetAsString(oper.substr(0, 2));
      trans->FieldByName("Pat").SetAsLargeInt(client);
      trans->FieldByName("Pat2").SetAsInteger(0);
      trans->FieldByName("Pay").SetAsCurrency(Currency());
      trans->FieldByName("Credit").SetAsCurrency(credit);
      // A deposit already put the ticket's taxes in the journal.
      const Currency t1 = b.TaxesRecorded ? Currency() : b.Tax1, t2 = b.TaxesRecorded ? Currency() : b.Tax2;
      trans->FieldByName("Tax1").SetAsCurrency(t1);
      trans->FieldByName("Tax2").SetAsCurrency(t2);
      trans->FieldByName("Wsid").SetAsInteger(at.Wsid);
      trans->FieldByName("Shift").SetAsInteger(at.Shift);
      trans->FieldByName("Type").SetAsString("A");
      trans->Post();
      charged += credit;
      dayTax1 += t1;
      dayTax2 += t2;
      pieces += b.Pieces;
    }
    trans->Close();
    for (int ticket : tickets) {
      auto count = QueryOn(db, {"select count(*) as n from inv where num = :n"});
      count->ParamByName("n").SetAsInteger(ticket);
      count->Open();
      const bool isOpen = count->FieldByName("n").AsInteger() > 0;
      count->Close();
      if (isOpen) {
        // The billed orders keep their place in the history: the ticket
        // and its lines replace the copy the counter's save left there
        // (or go there for the first time) before they leave the open
        // tables. A billed ticket has left the counter as a delivered one
        // does: its history copy carries the day it was billed as its
        // pick-up date, the day of its charge, so that the history shows it
        // delivered and a reinstatement finds the charge to take back.
        for (const std::vector<std::string>& sql :
             {std::vector<std::string>{"delete from histl where num = :n"},
              std::vector<std::string>{"delete from hist where num = :n"},
              std::vector<std::string>{"insert into hist", "select * from inv where num = :n"},
              std::vector<std::string>{"update hist set DateP = :billed where num = :n"},
              std::vector<std::string>{"insert into histl", "select * from invl where num = :n"},
              std::vector<std::string>{"delete from invl where num = :n"},
              std::vector<std::string>{"delete from inv where num = :n"}}) {
          auto q = QueryOn(db, sql);
          q->ParamByName("n").SetAsInteger(ticket);
          if (sql[0].rfind("update", 0) == 0) q->ParamByName("billed").SetAsDate(at.Today);
          q->ExecSQL();
        }
        ++billed;
      }
      auto q = QueryOn(db, {"delete from ARinvnum", "where Arinvnum.InvNum = :n"});
      q->ParamByName("n").SetAsInteger(ticket);
      q->ExecSQL();
    }
    auto q = QueryOn(db, {"delete from ARmde where numfact = :invnum"});
    q->ParamByName("invnum").SetAsInteger(numFact);
    q->ExecSQL();
    if (open.empty()) return;
    // The client's balance and the day take what the journal charged.
    {
      auto pat = TableOn(db, "pat");
      pat->Open();
      if (!pat->Locate("Num;Num2", {kdb::TKDBVariant::Int64(client), kdb::TKDBVariant::Integer(0)}, 0) &&
          !pat->Locate("Num", kdb::TKDBVariant::Int64(client), 0))
        throw std::runtime_error("El cliente " + std::to_string(client) + " no existe; la factura no fue guardada");
      pat->Edit();
      AddTo(*pat, "Balance", charged);
      pat->Post();
      pat->Close();
    }
    {
      auto day = TableOn(db, "day");
      day->Open();
      if (day->Locate("Date", kdb::TKDBVariant::DateTime(at.Today), 0)) {
        day->Edit();
      } else {
        day->Append();
        day->FieldByName("Date").SetAsDateTime(at.Today);
      }
      AddTo(*day, "Credit", charged);
      AddTo(*day, "Tax1", dayTax1);
      AddTo(*day, "Tax2", dayTax2);
      AddTo(*day, "Cntrout", pieces);
      AddTo(*day, "CliOut", int(open.size()));
      day->Post();
      day->Close();
    }
  }, true);
  return billed;
}

std::string ArPostingStamp(double day, double timeOfDay) {
  // Milliseconds since the engine's day 0, in base 36: ten characters hold
  // them for thousands of years.
  long long ms = std::llround((std::floor(day) + timeOfDay) * 86400000.0);
  if (ms <= 0) return "0";
  std::string out;
  for (; ms > 0; ms /= 36) out.insert(out.begin(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[ms % 36]);
  return out;
}

bool TakeBackFromArInvoice(kdb::TKDBDatabase& db, std::int64_t client, double day, double timeOfDay, Currency owes,
                           Currency credit, Currency tax1, Currency tax2) {
  const std::string stamp = ArPostingStamp(day, timeOfDay);
  auto arinv = TableOn(db, "Arinv");
  if (!arinv->Exists()) return false;
  arinv->Open();
  for (arinv->First(); !arinv->Eof(); arinv->Next()) {
    if (arinv->FieldByName("NumCliente").AsLargeInt() != client ||
        arinv->FieldByName("FillerStr").AsString() != stamp)
      continue;
    arinv->Edit();
    AddTo(*arinv, "Total", -owes);
    AddTo(*arinv, "Discount", -(owes - credit));
    AddTo(*arinv, "Tax1", -tax1);
    AddTo(*arinv, "Tax2", -tax2);
    arinv->Post();
    arinv->Close();
    return true;
  }
  arinv->Close();
  return false;
}

std::string QuotedText(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string ArDateFilter(const std::string& existing, int year, int month, int day) {
  const std::string date =
      QuotedText(std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day));
  return existing.empty() ? "InvDate <=" + date : existing + "and InvDate <=" + date;
}

std::string ArDepartmentFilter(const std::string& code) {
  return code.empty() ? std::string() : "Department =" + QuotedText(code);
}

}  // namespace customers
