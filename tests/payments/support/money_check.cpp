#include "tests/payments/support/money_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "engine/dataset/kdb_table.h"

namespace moneycheck {

namespace {

using Key = std::tuple<std::int64_t, int>;

std::string Money(std::int64_t raw) { return kdb::Currency::FromRaw(raw).ToString(); }

// The table on its own cursor, or null when the folder does not hold it.
std::unique_ptr<kdb::TKDBTable> Open(kdb::TKDBDatabase& db, const std::string& name) {
  auto t = std::make_unique<kdb::TKDBTable>(nullptr);
  t->SetSessionName(db.SessionName());
  t->SetDatabaseName(db.DatabaseName());
  t->SetTableName(name);
  try {
    t->Open();
  } catch (const std::exception&) {
    return nullptr;  // not in this folder: counts as empty
  }
  return t;
}

std::int64_t Raw(kdb::TKDBTable& t, const char* field) { return t.FieldByName(field).AsCurrency().Raw(); }

const char* kDayFields[] = {"Cash", "ATM", "CreditCard", "Tax1", "Tax2", "Prepaid", "TotDollarIn", "PayToBal"};

struct JournalRow {
  int RecNum = 0, InvNum = 0, CardType = 0;
  double Date = 0;
  std::string Type, Oper;
  Key Client;
  std::int64_t Pay = 0, Disc = 0, Credit = 0, Cash = 0, Card = 0, Tax1 = 0, Tax2 = 0;
};

std::string DateText(double d) {
  char b[32];
  std::snprintf(b, sizeof b, "day %.0f", d);
  return b;
}

// The ticket lines of `lines` against their tickets in `tickets`: each
// line's stored total is its quantity times its unit charge (the charge
// carries the starch and the up-charges on the item's price; a weighed bag
// is one unit at the bag's price), a line without a charge is a note with
// no total; and a ticket with lines is worth what its lines' totals come
// to, which is the subtotal its receipt prints.
void LinesOfTickets(kdb::TKDBDatabase& db, const char* lines, const char* tickets, std::vector<std::string>& out) {
  std::map<int, std::int64_t> sums;
  if (auto l = Open(db, lines))
    for (l->First(); !l->Eof(); l->Next()) {
      const int num = l->FieldByName("Num").AsInteger();
      const kdb::TField& chrg = l->FieldByName("Chrg");
      const kdb::TField& ext = l->FieldByName("Ext");
      const std::int64_t stored = ext.IsNull() ? 0 : ext.AsCurrency().Raw();
      const std::int64_t numi = l->FieldByName("Numi").IsNull() ? 0 : l->FieldByName("Numi").AsLargeInt();
      const std::int64_t total = chrg.IsNull() ? 0 : chrg.AsCurrency().Raw() * numi;
      if (stored != total)
        out.push_back(std::string(lines) + " RecNum " + l->FieldByName("RecNum").AsString() + " (ticket " +
                      std::to_string(num) + ", \"" + l->FieldByName("Desc").AsString() + "\"): total " +
                      Money(stored) + ", yet " + std::to_string(numi) + " x " +
                      (chrg.IsNull() ? std::string("no charge") : Money(chrg.AsCurrency().Raw())) + " is " +
                      Money(total));
      sums[num] += stored;
    }
  if (auto t = Open(db, tickets))
    for (t->First(); !t->Eof(); t->Next()) {
      const int num = t->FieldByName("Num").AsInteger();
      auto it = sums.find(num);
      if (it == sums.end()) continue;  // a ticket without lines (a quick one) has no subtotal to agree with
      const std::int64_t total = Raw(*t, "Total");
      if (total != it->second)
        out.push_back(std::string(tickets) + " " + std::to_string(num) + ": Total " + Money(total) +
                      ", its lines' totals (the receipt's subtotal) come to " + Money(it->second));
    }
}

}  // namespace

MoneyBaseline TakeMoneyBaseline(kdb::TKDBDatabase& db) {
  MoneyBaseline b;
  if (auto t = Open(db, "trans"))
    for (t->First(); !t->Eof(); t->Next()) b.LastRecNum = std::max(b.LastRecNum, t->FieldByName("RecNum").AsInteger());
  if (auto p = Open(db, "pat"))
    for (p->First(); !p->Eof(); p->Next())
      b.Balances[{p->FieldByName("Num").AsLargeInt(), p->FieldByName("Num2").AsInteger()}] = Raw(*p, "Balance");
  if (auto i = Open(db, "inv"))
    for (i->First(); !i->Eof(); i->Next()) b.Deposits[i->FieldByName("Num").AsInteger()] = Raw(*i, "Deposit");
  if (auto d = Open(db, "day"))
    for (d->First(); !d->Eof(); d->Next())
      for (const char* f : kDayFields) b.Days[std::floor(d->FieldByName("Date").AsDateTime())][f] = Raw(*d, f);
  return b;
}

std::vector<std::string> MoneyDisagreements(kdb::TKDBDatabase& db, const MoneyBaseline& since) {
  std::vector<std::string> out;
  std::vector<JournalRow> rows;
  if (auto t = Open(db, "trans"))
    for (t->First(); !t->Eof(); t->Next()) {
      JournalRow r;
      r.RecNum = t->FieldByName("RecNum").AsInteger();
      if (r.RecNum <= since.LastRecNum) continue;
      r.InvNum = t->FieldByName("InvNum").AsInteger();
      r.CardType = t->FieldByName("CardType").AsInteger();
      r.Date = std::floor(t->FieldByName("Date").AsDateTime());
      r.Type = t->FieldByName("Type").AsString();
      while (!r.Type.empty() && r.Type.back() == ' ') r.Type.pop_back();
      r.Oper = t->FieldByName("Oper").AsString();
      while (!r.Oper.empty() && r.Oper.back() == ' ') r.Oper.pop_back();
      r.Client = {t->FieldByName("Pat").AsLargeInt(), t->FieldByName("Pat2").AsInteger()};
      r.Pay = Raw(*t, "Pay");
      r.Disc = Raw(*t, "Disc");
      r.Credit = Raw(*t, "Credit");
      r.Cash = Raw(*t, "Cash");
      r.Card = Raw(*t, "Card");
      r.Tax1 = Raw(*t, "Tax1");
      r.Tax2 = Raw(*t, "Tax2");
      rows.push_back(r);
    }
  // In the order they were written: a reinstatement follows its payment.
  std::sort(rows.begin(), rows.end(), [](const JournalRow& a, const JournalRow& b) { return a.RecNum < b.RecNum; });

  // A voucher's charge ("A" row by operator "**") and the reinstatement
  // that reverses it: the voucher charges the company's account and the
  // day's credit only, so their taxes never reach the day's figures. The
  // account the charge goes to is the company's, found by its number alone
  // (the row names it without a second number).
  std::set<int> voucherRows;  // RecNum
  {
    std::map<int, bool> lastWasVoucher;  // ticket -> its last charge was a voucher's
    for (JournalRow& r : rows) {
      if (r.Type == "A") lastWasVoucher[r.InvNum] = r.Oper == "**";
      else if (r.Type == "R") {
        if (lastWasVoucher[r.InvNum]) voucherRows.insert(r.RecNum);
        lastWasVoucher.erase(r.InvNum);
        if (voucherRows.count(r.RecNum)) std::get<1>(r.Client) = 0;
      } else if (r.Type != "PP") lastWasVoucher.erase(r.InvNum);
      if (r.Type == "A" && r.Oper == "**") {
        voucherRows.insert(r.RecNum);
        std::get<1>(r.Client) = 0;
      }
    }
  }

  // Each journal row on its own.
  for (const JournalRow& r : rows) {
    if (r.Type == "V") continue;
    const std::string who = "trans RecNum " + std::to_string(r.RecNum) + " (ticket " + std::to_string(r.InvNum) + ")";
    if (r.Pay != r.Cash + r.Card)
      out.push_back(who + ": Pay " + Money(r.Pay) + " is not Cash " + Money(r.Cash) + " + Card " + Money(r.Card));
    if (r.Cash != 0 && r.Card != 0) out.push_back(who + ": paid both in cash and by card");
    if (r.Card != 0 && r.CardType == 0) out.push_back(who + ": card amount " + Money(r.Card) + " without a CardType");
    if (r.Cash != 0 && r.CardType != 0)
      out.push_back(who + ": cash amount " + Money(r.Cash) + " with CardType " + std::to_string(r.CardType));
  }

  // The day rows against the journal.
  std::map<double, std::map<std::string, std::int64_t>> expected;
  for (const JournalRow& r : rows) {
    if (r.Type == "V") continue;
    auto& e = expected[r.Date];
    e["Cash"] += r.Cash + (r.CardType == 1 ? r.Card : 0);
    e["ATM"] += r.CardType == 5 ? r.Card : 0;
    e["CreditCard"] += r.CardType != 1 && r.CardType != 5 ? r.Card : 0;
    if (!voucherRows.count(r.RecNum)) {
      e["Tax1"] += r.Tax1;
      e["Tax2"] += r.Tax2;
    }
    e["Prepaid"] += r.Type == "PP" ? r.Pay : 0;
    // A reinstatement's reversal ("R") gives its payment back on the day.
    e["TotDollarIn+PayToBal"] += r.Type.empty() || r.Type == "Ba" || r.Type == "R" ? r.Pay : 0;
  }
  std::map<double, std::map<std::string, std::int64_t>> now;
  if (auto d = Open(db, "day"))
    for (d->First(); !d->Eof(); d->Next()) {
      const double date = std::floor(d->FieldByName("Date").AsDateTime());
      if (now.count(date)) out.push_back("day: two rows for " + DateText(date));
      for (const char* f : kDayFields) now[date][f] = Raw(*d, f);
    }
  std::set<double> dates;
  for (const auto& [d, _] : expected) dates.insert(d);
  for (const auto& [d, _] : now) dates.insert(d);
  for (const auto& [d, _] : since.Days) dates.insert(d);
  for (double d : dates) {
    auto change = [&](const std::string& f) {
      std::int64_t v = 0, b = 0;
      if (auto it = now.find(d); it != now.end()) v = it->second[f];
      if (auto it = since.Days.find(d); it != since.Days.end())
        if (auto jt = it->second.find(f); jt != it->second.end()) b = jt->second;
      return v - b;
    };
    auto& e = expected[d];
    for (const char* f : {"Cash", "ATM", "CreditCard", "Tax1", "Tax2", "Prepaid"})
      if (change(f) != e[f])
        out.push_back("day " + DateText(d) + ": " + f + " changed by " + Money(change(f)) + ", the journal says " +
                      Money(e[f]));
    const std::int64_t in = change("TotDollarIn") + change("PayToBal");
    if (in != e["TotDollarIn+PayToBal"])
      out.push_back("day " + DateText(d) + ": TotDollarIn + PayToBal changed by " + Money(in) +
                    ", the journal's payments say " + Money(e["TotDollarIn+PayToBal"]));
  }

  // The clients' balances against the journal.
  std::map<Key, std::int64_t> balanceChange;
  for (const JournalRow& r : rows) {
    if (r.Type.empty() || r.Type == "R") balanceChange[r.Client] += r.Credit;
    else if (r.Type == "PP") balanceChange[r.Client] -= r.Credit;
    else if (r.Type == "Ba") balanceChange[r.Client] -= r.Pay + r.Disc;
    else if (r.Type == "A") balanceChange[r.Client] += r.Credit;  // billed to the account
  }
  if (auto p = Open(db, "pat"))
    for (p->First(); !p->Eof(); p->Next()) {
      const Key k{p->FieldByName("Num").AsLargeInt(), p->FieldByName("Num2").AsInteger()};
      std::int64_t before = 0;
      if (auto it = since.Balances.find(k); it != since.Balances.end()) before = it->second;
      const std::int64_t change = Raw(*p, "Balance") - before;
      const std::int64_t e = balanceChange.count(k) ? balanceChange[k] : 0;
      if (change != e)
        out.push_back("pat " + std::to_string(std::get<0>(k)) + "/" + std::to_string(std::get<1>(k)) +
                      ": Balance changed by " + Money(change) + ", the journal says " + Money(e));
    }

  // The tickets against the journal and their history copies.
  std::map<int, std::int64_t> deposits;  // open tickets
  if (auto i = Open(db, "inv"))
    for (i->First(); !i->Eof(); i->Next()) {
      deposits[i->FieldByName("Num").AsInteger()] = Raw(*i, "Deposit");
    }
  std::map<int, std::pair<std::int64_t, bool>> history;  // Deposit, has a pick-up date
  if (auto h = Open(db, "hist"))
    for (h->First(); !h->Eof(); h->Next())
      history[h->FieldByName("Num").AsInteger()] = {Raw(*h, "Deposit"), !h->FieldByName("DateP").IsNull()};
  for (const auto& [num, deposit] : deposits) {
    const std::string who = "ticket " + std::to_string(num);
    auto h = history.find(num);
    if (h == history.end()) {
      out.push_back(who + ": open without a history copy");
      continue;
    }
    if (h->second.first != deposit)
      out.push_back(who + ": Deposit " + Money(deposit) + " open, " + Money(h->second.first) + " in the history");
    if (h->second.second) out.push_back(who + ": open, yet its history copy has a pick-up date");
  }
  std::map<int, std::int64_t> depositChange;
  std::set<int> closed, billed;
  for (const JournalRow& r : rows) {
    if (r.Type == "A") billed.insert(r.InvNum);
    if (r.Type == "R") billed.erase(r.InvNum);  // a reinstatement opens a billed ticket again
    if (r.Type == "PP") depositChange[r.InvNum] += r.Pay - r.Credit;
    // A full payment delivers the ticket (a refund too); a void deletes it;
    // a reinstatement ("R") opens it again.
    if (r.Type.empty() || r.Type == "V") closed.insert(r.InvNum);
    if (r.Type == "R") closed.erase(r.InvNum);
  }
  for (const auto& [num, change] : depositChange) {
    auto it = deposits.find(num);
    if (it == deposits.end()) continue;  // delivered since: its deposit went with it
    std::int64_t before = 0;
    if (auto b = since.Deposits.find(num); b != since.Deposits.end()) before = b->second;
    if (it->second - before != change)
      out.push_back("ticket " + std::to_string(num) + ": Deposit changed by " + Money(it->second - before) +
                    ", its prepayments say " + Money(change));
  }
  for (const auto& [num, deposit] : deposits)
    if (!depositChange.count(num)) {
      auto b = since.Deposits.find(num);
      const std::int64_t before = b == since.Deposits.end() ? 0 : b->second;
      if (deposit != before)
        out.push_back("ticket " + std::to_string(num) + ": Deposit " + Money(deposit) + " without a prepayment row");
    }
  for (int num : closed) {
    if (!history.count(num)) continue;  // a payment on balance or a batch row: no ticket
    if (deposits.count(num))
      out.push_back("ticket " + std::to_string(num) + ": paid or voided in the journal, yet still open");
    else if (!history[num].second)
      out.push_back("ticket " + std::to_string(num) + ": paid or voided, yet its history copy has no pick-up date");
  }
  for (int num : billed) {
    if (deposits.count(num))
      out.push_back("ticket " + std::to_string(num) + ": billed to its account, yet still open");
    else if (!history.count(num))
      out.push_back("ticket " + std::to_string(num) + ": billed to its account without a history copy");
    else if (!history[num].second)
      out.push_back("ticket " + std::to_string(num) + ": billed to its account, yet its history copy has no pick-up date");
  }
  return out;
}

std::vector<std::string> TicketLineDisagreements(kdb::TKDBDatabase& db) {
  std::vector<std::string> out;
  LinesOfTickets(db, "invl", "inv", out);
  LinesOfTickets(db, "histl", "hist", out);
  return out;
}

void ExpectTicketLinesAddUp(kdb::TKDBDatabase& db) {
  for (const std::string& d : TicketLineDisagreements(db)) ADD_FAILURE() << "ticket lines do not add up: " << d;
}

void ExpectMoneyAddsUp(kdb::TKDBDatabase& db, const MoneyBaseline& since) {
  for (const std::string& d : MoneyDisagreements(db, since)) ADD_FAILURE() << "money does not add up: " << d;
  ExpectTicketLinesAddUp(db);
}

}  // namespace moneycheck
