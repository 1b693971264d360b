// What the clerk did, as the walk of sequences did it, and the checks of the
// stored rows against it: the books may agree with each other while a
// ticket carries another client, a line sits under no ticket, a row names
// no operator or the shift of another workstation, or an amount typed as
// "12,50" is stored as 1,250.00. Each check reads the folder and the model
// alone, so a test can hand it a wrong state and see it report the fault.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/dataset/kdb_table.h"

namespace clerkcheck {

// The workstation number as the program reduces it for the shift rows and
// the card and cash-out stamps: above 10 the last digit, 0 taken as 1.
inline int ReducedWorkstation(int w) {
  if (w > 10) w %= 10;
  return w <= 0 ? 1 : w;
}

// A ticket the walk started: the client typed, the due time chosen (minutes
// of the day, -1 not chosen), whether the screen may move that time while
// the ticket is in hand, and the lines pressed for it.
struct StartedTicket {
  std::int64_t client = 0;
  int dueMinutes = -1;
  bool timeFromScreen = true;  // the time list shown is what the clerk chose
  std::string how;             // "new ticket", "OK y nueva, Enter through"
  std::vector<std::string> pressed;  // the items pressed, as named on their pads
  int step = 0;
};

struct Model {
  std::string oper = "AA";  // the operator signed in
  int workstation = 1;      // as the settings give it (1 to 20)
  std::set<int> shifts;     // the workstation's shift row, at the step's start and end
  std::map<int, StartedTicket> tickets;  // by number
  std::set<int> inHand;                  // the ticket being made: its lines wait under it
  // The amounts the paid-out form showed when it could save (its amount
  // field's text), during this step.
  std::vector<std::string> paidOutShown;
  // The card charges the gateway approved during this step (the amount as
  // the request carried it), each to be found as one card posting.
  struct CardCharge {
    std::string amount;  // the request's amount, as sent
    std::string how;     // "selected tickets, Visa, the amount shown"
    int step = 0;
  };
  std::vector<CardCharge> cardCharges;
  // Money the clerk gave back on the history's buttons during this step:
  // a prepayment removed from an open ticket, or a delivered ticket
  // reinstated, with the amount the form showed and whether the question
  // was answered Si.
  struct GivenBack {
    enum Kind { Prepayment, Reinstatement } kind = Prepayment;
    int ticket = 0;
    std::int64_t cents = 0;         // the amount shown; -1 not known (then only the ticket is checked)
    std::int64_t depositBefore = 0;  // the open ticket's deposit, for a prepayment
    bool agreed = true;
    int step = 0;
  };
  std::vector<GivenBack> givenBack;
};

// The rows already checked, by table: a key (the ticket's number, the
// journal's RecNum, else the whole row) and what was checked of it.
struct Seen {
  std::map<std::string, std::map<std::string, std::string>> rows;
};

// ---- reading the folder ----

inline std::unique_ptr<kdb::TKDBTable> OpenIn(kdb::TKDBDatabase& db, const std::string& name) {
  auto t = std::make_unique<kdb::TKDBTable>(nullptr);
  t->SetSessionName(db.SessionName());
  t->SetDatabaseName(db.DatabaseName());
  t->SetTableName(name);
  try {
    t->Open();
  } catch (const std::exception&) {
    return nullptr;  // not in this folder
  }
  return t;
}

inline std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

inline std::string RowText(kdb::TKDBTable& t) {
  std::string s;
  kdb::TFields& f = t.Fields();
  for (int i = 0; i < f.Count(); ++i) s += f[i]->FieldName() + "=" + f[i]->AsString() + ";";
  return s;
}

inline int MinutesOf(double dayFraction) {
  const double frac = dayFraction - std::floor(dayFraction);
  return int(std::lround(frac * 24 * 60)) % (24 * 60);
}
// "10:00", "17:00:00": minutes of the day, -1 when it is no time.
inline int MinutesOfText(const std::string& s) {
  int h = 0, m = 0;
  if (std::sscanf(s.c_str(), "%d:%d", &h, &m) != 2 || h < 0 || h > 23 || m < 0 || m > 59) return -1;
  return h * 60 + m;
}
inline std::string HourText(int minutes) {
  if (minutes < 0) return "none";
  char b[16];
  std::snprintf(b, sizeof b, "%02d:%02d", minutes / 60, minutes % 60);
  return b;
}

// ---- the operator, the workstation and the shift of every row written ----

// The tables whose rows are stamped, and what their workstation column
// holds: the journal, the tickets and the conveyor view the number as set;
// the card log and the paid-outs the reduced one; elsewhere (the log rows
// of the shift dialog among them) either.
// An issued account invoice carries its operator only (its shift and
// workstation columns are never written); the invoice being made (ARmde)
// is the form's scratch row, checked once issued.
struct StampedTable {
  const char* name;
  const char* key;  // the column naming a row, "" the whole row
  enum { Set, Reduced, Either, OperatorOnly } wsid;
};
inline const std::vector<StampedTable>& StampedTables() {
  static const std::vector<StampedTable> t = {
      {"inv", "Num", StampedTable::Set},       {"hist", "Num", StampedTable::Set},
      {"trans", "RecNum", StampedTable::Set},  {"Log", "", StampedTable::Either},
      {"ConvVw", "", StampedTable::Set},       {"Conv", "", StampedTable::Either},
      {"ConvOverw", "", StampedTable::Either}, {"CashOut", "", StampedTable::Reduced},
      {"CCLog", "RecNumCC", StampedTable::Reduced}, {"Arinv", "NumFact", StampedTable::OperatorOnly},
  };
  return t;
}

inline std::string ShiftsText(const std::set<int>& s) {
  std::string out;
  for (int v : s) out += (out.empty() ? "" : " or ") + std::to_string(v);
  return out.empty() ? "none" : out;
}

// Every row written since `seen` (or whose stamp changed) names the
// operator signed in, this workstation and its shift.
inline std::vector<std::string> StampDisagreements(kdb::TKDBDatabase& db, const Model& m, Seen& seen) {
  std::vector<std::string> out;
  const int reduced = ReducedWorkstation(m.workstation);
  for (const StampedTable& st : StampedTables()) {
    auto t = OpenIn(db, st.name);
    if (!t) continue;
    kdb::TField* oper = nullptr;
    for (const char* n : {"Oper", "Operador", "Operator"})
      if (!oper) oper = t->FindField(n);
    const bool operOnly = st.wsid == StampedTable::OperatorOnly;
    kdb::TField* wsid = operOnly ? nullptr : t->FindField("Wsid");
    kdb::TField* shift = operOnly ? nullptr : t->FindField("Shift");
    kdb::TField* key = *st.key ? t->FindField(st.key) : nullptr;
    kdb::TField* type = t->FindField("Type");
    if (!oper && !wsid && !shift) continue;
    auto& rows = seen.rows[st.name];
    for (t->First(); !t->Eof(); t->Next()) {
      const std::string k = key ? key->AsString() : RowText(*t);
      const std::string stamp = (oper ? Trimmed(oper->AsString()) : "") + "|" + (wsid ? wsid->AsString() : "") + "|" +
                                (shift ? shift->AsString() : "");
      auto it = rows.find(k);
      if (it != rows.end() && it->second == stamp) continue;
      rows[k] = stamp;
      const std::string who = std::string(st.name) + " " + (key ? std::string(st.key) + " " + k : "row") +
                              (type ? " (Type \"" + Trimmed(type->AsString()) + "\")" : "");
      if (oper) {
        const std::string o = Trimmed(oper->AsString());
        // A voucher's charge names no clerk: it is the company's ("**").
        const bool voucher = std::string(st.name) == "trans" && type && Trimmed(type->AsString()) == "A" && o == "**";
        if (o != m.oper && !voucher)
          out.push_back(who + ": operator " + (o.empty() ? std::string("missing") : "\"" + o + "\"") + ", signed in " +
                        m.oper);
      }
      if (wsid) {
        const int w = wsid->IsNull() ? -1 : wsid->AsInteger();
        const bool ok = st.wsid == StampedTable::Set       ? w == m.workstation
                        : st.wsid == StampedTable::Reduced ? w == reduced
                                                           : (w == m.workstation || w == reduced);
        if (!ok)
          out.push_back(who + ": workstation " + (wsid->IsNull() ? std::string("missing") : std::to_string(w)) +
                        ", this one is " + std::to_string(m.workstation));
      }
      if (shift && !m.shifts.empty()) {
        const int s = shift->IsNull() ? -1 : shift->AsInteger();
        if (!m.shifts.count(s))
          out.push_back(who + ": shift " + (shift->IsNull() ? std::string("missing") : std::to_string(s)) +
                        ", workstation " + std::to_string(m.workstation) + " is on shift " + ShiftsText(m.shifts));
      }
    }
  }
  return out;
}

// ---- the tickets and their lines ----

// No line stored under a number that is neither a saved ticket nor the
// ticket in hand; a saved ticket the walk started carries the client typed
// and the due time chosen (checked when the ticket is first seen saved).
inline std::vector<std::string> TicketDisagreements(kdb::TKDBDatabase& db, const Model& m, Seen& seen) {
  std::vector<std::string> out;
  std::set<int> saved;
  if (auto inv = OpenIn(db, "inv")) {
    auto& rows = seen.rows["inv:model"];
    for (inv->First(); !inv->Eof(); inv->Next()) {
      const int num = inv->FieldByName("Num").AsInteger();
      saved.insert(num);
      if (rows.count(std::to_string(num))) continue;
      rows[std::to_string(num)] = "";
      auto it = m.tickets.find(num);
      if (it == m.tickets.end()) continue;
      const StartedTicket& t = it->second;
      const std::int64_t client = inv->FieldByName("Pat").AsLargeInt();
      if (client != t.client)
        out.push_back("ticket " + std::to_string(num) + " (" + t.how + " at step " + std::to_string(t.step) +
                      ") saved for client " + std::to_string(client) + ", typed " + std::to_string(t.client));
      const kdb::TField& timeout = inv->FieldByName("Timeout");
      const int minutes = timeout.IsNull() ? -1 : MinutesOf(timeout.AsDateTime());
      if (t.dueMinutes >= 0 && minutes != t.dueMinutes)
        out.push_back("ticket " + std::to_string(num) + " (" + t.how + " at step " + std::to_string(t.step) +
                      ") saved due at " + HourText(minutes) + ", chosen " + HourText(t.dueMinutes));
    }
  }
  if (auto l = OpenIn(db, "invl")) {
    std::map<int, std::vector<std::string>> stray;
    for (l->First(); !l->Eof(); l->Next()) {
      const int num = l->FieldByName("Num").AsInteger();
      if (saved.count(num) || m.inHand.count(num)) continue;
      stray[num].push_back(Trimmed(l->FieldByName("Desc").AsString()));
    }
    for (const auto& [num, descs] : stray) {
      std::string names;
      for (const std::string& d : descs) names += (names.empty() ? "\"" : ", \"") + d + "\"";
      auto it = m.tickets.find(num);
      out.push_back(std::to_string(descs.size()) + " line(s) stored under " +
                    (num == 0 ? std::string("no ticket number") : "number " + std::to_string(num)) +
                    ", neither a saved ticket nor the ticket in hand: " + names +
                    (it != m.tickets.end() ? " (started at step " + std::to_string(it->second.step) + " for client " +
                                                 std::to_string(it->second.client) + ")"
                                           : ""));
    }
  }
  return out;
}

// A ticket the walk started that is neither in hand nor saved was dropped:
// its number may be given again, to a ticket the walk did not start.
inline void ForgetDropped(kdb::TKDBDatabase& db, Model& m) {
  std::set<int> saved;
  if (auto inv = OpenIn(db, "inv"))
    for (inv->First(); !inv->Eof(); inv->Next()) saved.insert(inv->FieldByName("Num").AsInteger());
  for (auto it = m.tickets.begin(); it != m.tickets.end();)
    it = !m.inHand.count(it->first) && !saved.count(it->first) ? m.tickets.erase(it) : std::next(it);
}

// Lines already under a number the counter has just given a new ticket.
inline std::vector<std::string> LinesUnder(kdb::TKDBDatabase& db, int num) {
  std::vector<std::string> out;
  if (auto l = OpenIn(db, "invl"))
    for (l->First(); !l->Eof(); l->Next())
      if (l->FieldByName("Num").AsInteger() == num) out.push_back(Trimmed(l->FieldByName("Desc").AsString()));
  return out;
}

// ---- amounts typed ----

// An amount as the screen reads it: digits with at most one point and two
// decimals, above zero; anything else (a comma, a minus, an exponent, a
// letter) is no amount, and the form must refuse it. In cents.
inline std::optional<std::int64_t> ScreenAmount(const std::string& typed) {
  const std::string s = Trimmed(typed);
  std::int64_t whole = 0, cents = 0;
  int digits = 0, decimals = -1;
  for (char c : s) {
    if (c == '.') {
      if (decimals >= 0) return std::nullopt;
      decimals = 0;
    } else if (c >= '0' && c <= '9') {
      if (decimals >= 0) {
        if (++decimals > 2) return std::nullopt;
        cents = cents * 10 + (c - '0');
      } else {
        if (++digits > 9) return std::nullopt;
        whole = whole * 10 + (c - '0');
      }
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 && decimals <= 0) return std::nullopt;
  if (decimals == 1) cents *= 10;
  const std::int64_t v = whole * 100 + cents;
  if (v <= 0) return std::nullopt;
  return v;
}

inline std::string CentsText(std::int64_t c) {
  char b[48];
  std::snprintf(b, sizeof b, "%s%lld.%02lld", c < 0 ? "-" : "", static_cast<long long>(std::llabs(c) / 100),
                static_cast<long long>(std::llabs(c) % 100));
  return b;
}

// Each paid-out stored since `seen` is an amount the form showed when it
// could save, read as the screen reads it.
inline std::vector<std::string> AmountDisagreements(kdb::TKDBDatabase& db, const Model& m, Seen& seen) {
  std::vector<std::string> out;
  auto t = OpenIn(db, "CashOut");
  if (!t) return out;
  auto& rows = seen.rows["CashOut:amount"];
  for (t->First(); !t->Eof(); t->Next()) {
    const std::string k = RowText(*t);
    if (!rows.emplace(k, "").second) continue;
    const kdb::TField& a = t->FieldByName("Amount");
    const std::int64_t stored = a.IsNull() ? 0 : a.AsCurrency().Raw() / 100;  // the engine keeps 4 decimals
    bool typed = false;
    std::string shown;
    for (const std::string& s : m.paidOutShown) {
      shown += (shown.empty() ? "\"" : ", \"") + s + "\"";
      if (auto v = ScreenAmount(s); v && *v == stored) typed = true;
    }
    if (!typed)
      out.push_back("paid-out \"" + Trimmed(t->FieldByName("Description").AsString()) + "\" stored as " +
                    CentsText(stored) + (shown.empty() ? std::string(", no amount typed") : ", typed " + shown) +
                    " (no amount the screen reads as that)");
  }
  return out;
}

// The shift the workstation is on: its own row of the shift table (the row
// numbered as the reduced workstation) when shifts are kept per
// workstation (the system row's PrintInvOnTop "Y"), else the first row; 0
// when there is none.
inline int ShiftNow(kdb::TKDBDatabase& db, int workstation) {
  bool perWorkstation = false;
  if (auto sys = OpenIn(db, "system")) {
    sys->First();
    if (!sys->Eof()) perWorkstation = Trimmed(sys->FieldByName("PrintInvOnTop").AsString()).rfind("Y", 0) == 0;
  }
  auto t = OpenIn(db, "Shift");
  if (!t) return 0;
  for (t->First(); !t->Eof(); t->Next())
    if (!perWorkstation || t->FieldByName("RecNum").AsInteger() == ReducedWorkstation(workstation))
      return t->FieldByName("Number").AsInteger();
  return 0;
}

// ---- card charges ----

// The amount a card gateway request carries ("dc_transaction_amount=10.70"
// in a form-encoded body), "" when it names none.
inline std::string RequestedAmount(const std::string& body) {
  const std::string key = "dc_transaction_amount=";
  std::size_t at = 0;
  while ((at = body.find(key, at)) != std::string::npos) {
    if (at == 0 || body[at - 1] == '&') {
      const std::size_t from = at + key.size();
      const std::size_t end = body.find('&', from);
      std::string v = body.substr(from, end == std::string::npos ? std::string::npos : end - from);
      for (std::size_t i = 0; (i = v.find("%2D", i)) != std::string::npos;) v.replace(i, 3, "-");
      for (std::size_t i = 0; (i = v.find("%2d", i)) != std::string::npos;) v.replace(i, 3, "-");
      return v;
    }
    at += key.size();
  }
  return "";
}

// Each card charge the gateway approved during the step is one posting of
// the same amount in the journal: the rows one payment wrote (one day, one
// time, one client) whose card column adds up to it. A charge with no such
// posting is money taken from a card that the books do not hold (the
// posting refused the amount after the card was charged, or the form was
// left); a charge of no plain amount is one no card should be asked for.
// The step's charges are taken from the model as they are checked.
inline std::vector<std::string> CardDisagreements(kdb::TKDBDatabase& db, Model& m, Seen& seen) {
  std::vector<std::string> out;
  std::map<std::string, std::int64_t> postings;  // "date time client" -> card cents
  if (auto t = OpenIn(db, "trans")) {
    auto& rows = seen.rows["trans:card"];
    kdb::TField* card = t->FindField("Card");
    for (t->First(); card && !t->Eof(); t->Next()) {
      if (!rows.emplace(t->FieldByName("RecNum").AsString(), "").second) continue;
      if (card->IsNull()) continue;
      const std::int64_t cents = card->AsCurrency().Raw() / 100;
      if (cents == 0) continue;
      postings[t->FieldByName("Date").AsString() + " " + t->FieldByName("Time").AsString() + " client " +
               t->FieldByName("Pat").AsString()] += cents;
    }
  }
  for (const Model::CardCharge& c : m.cardCharges) {
    const std::string who = "card charged \"" + c.amount + "\" at the gateway (" + c.how + ", step " +
                            std::to_string(c.step) + ")";
    const auto v = ScreenAmount(c.amount);
    if (!v) {
      out.push_back(who + ": no amount a card is charged");
      continue;
    }
    auto it = postings.begin();
    while (it != postings.end() && it->second != *v) ++it;
    if (it != postings.end()) {
      postings.erase(it);
      continue;
    }
    std::string stored;
    for (const auto& [k, cents] : postings) stored += (stored.empty() ? "" : ", ") + CentsText(cents) + " (" + k + ")";
    out.push_back(who + ": no card posting of that amount stored" +
                  (stored.empty() ? std::string(", no card row written") : ", card rows written: " + stored));
  }
  m.cardCharges.clear();
  return out;
}

// ---- money given back ----

// The journal rows written since `seen` for each ticket the clerk gave
// money back on: a prepayment removed is one "PP" row of minus the amount
// shown and the ticket's deposit lowered by as much; a reinstatement is a
// reversal ("R") of minus the amount the ticket was paid, and the ticket
// open again. A question answered No gives nothing back and writes no row.
inline std::vector<std::string> GivenBackDisagreements(kdb::TKDBDatabase& db, Model& m, Seen& seen) {
  std::vector<std::string> out;
  struct Written {
    std::int64_t prepaid = 0, reversed = 0;
    int rows = 0;
  };
  std::map<int, Written> written;
  if (auto t = OpenIn(db, "trans")) {
    auto& rows = seen.rows["trans:back"];
    for (t->First(); !t->Eof(); t->Next()) {
      if (!rows.emplace(t->FieldByName("RecNum").AsString(), "").second) continue;
      const std::string type = Trimmed(t->FieldByName("Type").AsString());
      const kdb::TField& pay = t->FieldByName("Pay");
      const std::int64_t cents = pay.IsNull() ? 0 : pay.AsCurrency().Raw() / 100;
      Written& w = written[t->FieldByName("InvNum").AsInteger()];
      if (type == "PP" && cents < 0) w.prepaid += cents;
      else if (type == "R") w.reversed += cents;
      else continue;
      ++w.rows;
    }
  }
  auto inv = OpenIn(db, "inv");
  for (const Model::GivenBack& g : m.givenBack) {
    const bool prepayment = g.kind == Model::GivenBack::Prepayment;
    const std::string who = std::string(prepayment ? "prepayment of " : "reinstatement of ") +
                            (g.cents >= 0 ? CentsText(g.cents) : std::string("an amount not known")) +
                            " on ticket " + std::to_string(g.ticket) + " (step " + std::to_string(g.step) + ", " +
                            (g.agreed ? "Si" : "No") + ")";
    const Written w = written.count(g.ticket) ? written[g.ticket] : Written{};
    const std::int64_t back = prepayment ? w.prepaid : w.reversed;
    if (!g.agreed) {
      if (w.rows > 0) out.push_back(who + ": answered No, yet " + CentsText(back) + " written back");
      continue;
    }
    if (g.cents >= 0 && back != -g.cents)
      out.push_back(who + ": the journal gives back " + CentsText(-back) + (w.rows ? "" : " (no row)"));
    const bool open = inv && inv->Locate("Num", kdb::TKDBVariant::Integer(g.ticket), 0);
    if (prepayment && open) {
      const kdb::TField& d = inv->FieldByName("Deposit");
      const std::int64_t deposit = d.IsNull() ? 0 : d.AsCurrency().Raw() / 100;
      if (deposit != g.depositBefore - g.cents)
        out.push_back(who + ": the ticket's deposit went from " + CentsText(g.depositBefore) + " to " +
                      CentsText(deposit));
    }
    if (!prepayment && !open) out.push_back(who + ": the ticket is not open again");
  }
  m.givenBack.clear();
  return out;
}

// Every check against the clerk's model, in one list.
inline std::vector<std::string> ClerkDisagreements(kdb::TKDBDatabase& db, Model& m, Seen& seen) {
  std::vector<std::string> out = StampDisagreements(db, m, seen);
  for (std::string& s : TicketDisagreements(db, m, seen)) out.push_back(std::move(s));
  for (std::string& s : AmountDisagreements(db, m, seen)) out.push_back(std::move(s));
  for (std::string& s : CardDisagreements(db, m, seen)) out.push_back(std::move(s));
  for (std::string& s : GivenBackDisagreements(db, m, seen)) out.push_back(std::move(s));
  return out;
}

}  // namespace clerkcheck
