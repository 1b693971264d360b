/*
 * Prepares a delivery route's data: it renumbers stops, selects the stops and tickets of a day,
 * words the sheet's texts and records what a truck scan found. A chosen day first becomes a
 * DaySelection, and BindDay writes that into the one condition both route queries share. The
 * functions keep no state of their own between calls; results pass through the tables.
 * RouteDeliv's scan rows feed both NumberTruckOrder and FlagInTruck, and the "Truck" prefix that
 * FlagInTruck writes is what keeps a ticket out of the next OpenRouteInvoiceQuery.
 */
#include "customers/route_rules.h"

#include <algorithm>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/schema.h"
#include "app/shop_date.h"
#include "app/transaction.h"
#include "app/trim.h"
#include "customers/accounts.h"

namespace customers {

namespace {


// The day selection's condition on the stop "r" (and its parameters).
const char* const kDayCondition =
    "and (r.monday = :vmonday or r.tuesday = :vtuesday or r.wednesday = :vwednesday or r.thursday = :vthursday "
    "or r.friday = :vfriday or r.saturday = :vsaturday or r.sunday = :vsunday or r.visitday = :vdate "
    "or :vall = 1";

// Fills all nine parameters of kDayCondition, so a query built with that text must pass through
// here before Open. The condition leaves its parenthesis open, and each query closes it after
// adding any alternative of its own.
void BindDay(kdb::TKDBQuery& q, const DaySelection& day) {
  static const char* names[] = {"vmonday", "vtuesday", "vwednesday", "vthursday", "vfriday", "vsaturday", "vsunday"};
  for (int i = 0; i < 7; ++i) q.ParamByName(names[i]).SetAsString(day.Weekdays[std::size_t(i)]);
  q.ParamByName("vdate").SetAsDate(day.VDate);
  q.ParamByName("vall").SetAsInteger(day.AllStops ? 1 : 0);
}

std::chrono::year_month_day DateOf(double day) {
  return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days(long(std::floor(day)) - 25569)}};
}

}  // namespace

// Day 25569 maps to 1970-01-01, a Thursday, so it gives 4. The floor drops a time of day, so
// 25569.9 gives 4 as well.
int WeekdayOf(double day) {
  const std::chrono::weekday w{std::chrono::sys_days{std::chrono::days(long(std::floor(day)) - 25569)}};
  return int(w.iso_encoding());
}

DaySelection SelectDay(double day, double vdate, bool onlyClientsDay) {
  DaySelection s;
  if (!onlyClientsDay) {
    // The seven "T" flags alone would still miss a stop with no visit day set; AllStops, bound as
    // :vall = 1, brings that one in.
    s.AllStops = true;
    s.Weekdays.fill("T");
  }
  s.DOWv = WeekdayOf(day);
  // Weekdays counts from 0 and DOWv from 1, so a Wednesday (3) sets entry 2. With onlyClientsDay
  // the other six keep ",".
  s.Weekdays[std::size_t(s.DOWv - 1)] = "T";
  s.VDate = vdate;
  return s;
}

// Works in two steps: the sorted copy receives its counter values, then the update joins back on
// both client numbers. Stops with orders 2, 5 and 9 become 1, 2 and 3.
void RenumberStops(kdb::TKDBDatabase& db, kdb::TKDBTable& memory, int route) {
  if (!memory.Exists()) app::CreateTableFrom(app::TableOf("RouteClO", app::Store::Memory), memory);
  // Rows left from an earlier route would join in the update below and hand their numbers to
  // clients of this route.
  memory.EmptyTable();
  // The engine reads a name after the target table as the target's alias,
  // so "from" here names the copy.
  auto copy = QueryOn(db, {"insert into \"memory\\RouteClO\" from select * from RouteCl RR", "where rr.num = :routen",
                         "order by RR.order"});
  copy->ParamByName("routen").SetAsInteger(route);
  app::InTransaction(db, {"RouteCl"}, [&] {
    copy->ExecSQL();
    // The join finds a client's stops on any route; the where clause on Routecl.num keeps the
    // update to this one.
    auto update = QueryOn(db, {"UPDATE Routecl Set", "Routecl.order=Rclo.autoincV", "FROM RouteCL", "INNER JOIN",
                             "\"memory\\RouteCLo\" Rclo", "on", "Routecl.ClientNum=Rclo.ClientNum", "and",
                             "Routecl.ClientNum2=Rclo.ClientNum2", "where Routecl.num = :routen"});
    update->ParamByName("routen").SetAsInteger(route);
    update->ExecSQL();
  }, true);
}

// The inner joins drop a stop whose client or route record is not found, while the left join on
// inv keeps a stop without tickets. Sorting by client after stop order keeps one stop's ticket
// rows together for the sheet.
std::unique_ptr<kdb::TKDBQuery> OpenRouteSheetQuery(kdb::TKDBDatabase& db, int route, const DaySelection& day) {
  auto q = QueryOn(db, {"select r.order, r.num, rt.name, r.MapNum as order2, r.telephone1, r.address1, r.address2,",
                      "r.comments, r.monday, r.tuesday, r.wednesday, r.thursday, r.friday, r.saturday, r.sunday,",
                      "r.visitDay, r.Flag1, c.balance, c.num as Cnum, c.num2 as Cnum2,",
                      "c.lastnames+', '+c.firstname as ClientName, c.message1, c.message2, c.class, c.Addr1, c.Addr2,",
                      "c.CredLimit, c.lastTrans, i.num as InvNum, i.conv, i.route as InvRoute, i.toti, i.deposit,",
                      "i.total + i.tax1 + i.tax2 as TotalT, i.total + i.tax1 + i.tax2 - i.deposit as Owed",
                      "from RouteCl r", "inner join pat c on c.num = r.clientnum and c.num2 = r.clientnum2",
                      "inner join Route rt on rt.num = r.num",
                      "left outer join inv i on i.pat = c.num and i.pat2 = c.num2", "where r.num = :routefile",
                      std::string(kDayCondition) + ")", "order by r.order, c.num, c.num2, i.num"});
  q->ParamByName("routefile").SetAsInteger(route);
  BindDay(*q, day);
  q->Open();
  return q;
}

// Starts from the tickets, so a stop without any gives no row. The "FAST" alternative goes inside
// the parenthesis kDayCondition left open; outside it, the "or" would let in tickets of other
// routes, of later dates or already on the truck.
std::unique_ptr<kdb::TKDBQuery> OpenRouteInvoiceQuery(kdb::TKDBDatabase& db, int route, const DaySelection& day,
                                                      double today) {
  auto q = QueryOn(db, {"select i.patname, i.toti, i.total, i.deposit, i.conv, i.total + i.tax1+i.tax2 -deposit as totalT,",
                      "i.num as invnum, r.order, r.num, rt.name, r.MapNum as order2, r.telephone1, r.address1,",
                      "r.address2, r.comments, i.ddate, r.monday, r.tuesday, r.wednesday, r.thursday, r.friday,",
                      "r.saturday, r.sunday, c.balance, c.num as Cnum, c.num2 as Cnum2",
                      "from inv i", "inner join RouteCl r on r.clientnum = i.pat and r.clientnum2 = i.pat2",
                      "inner join Route rt on rt.num = r.num",
                      "inner join pat c on c.num = i.pat and c.num2 = i.pat2",
                      "where r.num = :RouteFile", "and i.ddate <= :today",
                      // A ticket without a conveyor value is not on the truck either;
                      // one on the truck reads "Truck" and its slot.
                      "and (i.conv is null or not (i.conv like 'Truck%'))",
                      std::string(kDayCondition) + " or (i.ddate = :vdate and i.conv = 'FAST'))", "order by r.order"});
  q->ParamByName("RouteFile").SetAsInteger(route);
  q->ParamByName("today").SetAsDate(today);
  BindDay(*q, day);
  q->Open();
  return q;
}

// Needs an open query and leaves it at its end. A client with three tickets contributes three
// numbers.
std::vector<int> TicketsToMail(kdb::TKDBDatabase& db, kdb::TKDBQuery& routeInvoices) {
  std::vector<int> out;
  auto mail = TableOn(db, "EmailCli");
  mail->Open();
  for (routeInvoices.First(); !routeInvoices.Eof(); routeInvoices.Next()) {
    const std::int64_t num = routeInvoices.FieldByName("Cnum").AsLargeInt();
    const int num2 = routeInvoices.FieldByName("Cnum2").AsInteger();
    // Both client numbers must match, since Num alone does not tell apart clients that differ in
    // Num2.
    if (mail->Locate("Num;Num2", {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(num2)}, 0) &&
        mail->FieldByName("Email").AsString().size() > 2)
      out.push_back(routeInvoices.FieldByName("invnum").AsInteger());
  }
  return out;
}

// A comment of blanks only also sorts before that text, so it too gives way to message2.
std::string StopNote(const std::string& comments, const std::string& message1, const std::string& message2) {
  // An empty comment sorts before five blanks and a point.
  std::string note = comments < "     ." ? message2 : comments;
  // This form replaces the note chosen above and shows both texts: ">>Ring<< x" with comment
  // "Back" and message2 "Gate" gives ">>Ring<<Back Gate".
  if (message1.rfind(">>", 0) == 0) {
    const size_t end = message1.find("<<");
    const std::string lead = end == std::string::npos ? message1.substr(0, 1) : message1.substr(0, end + 2);
    note = lead + comments + " " + message2;
  }
  return note;
}

int StopNoteSize(const std::string& note) { return note.size() < 11 ? 12 : 10; }

// Only an exact "T" shows the day; an empty flag reads as "*", like "F". Monday and Wednesday give
// "Lu * Mi * * * *".
std::string VisitDaysText(const std::array<std::string, 7>& flags) {
  static const char* slots[] = {"Lu", "Ma", "Mi", "Ju", "Vi", "Sa", "Do"};
  std::string out;
  for (int i = 0; i < 7; ++i) {
    if (i) out += " ";
    out += flags[std::size_t(i)] == "T" ? slots[i] : "*";
  }
  return out;
}

std::string ExtraVisitText(double sheetDay, double visitDay) {
  // Whole days are compared, so a sheet made late on the day of the extra visit still announces
  // it.
  if (visitDay < 1 || std::floor(sheetDay) > std::floor(visitDay)) return "";
  return "VISITAR " + ShortDate(visitDay);
}

// A balance above the limit shows in parentheses: limit 50 and balance 80 give "($30.00)".
std::string CreditAvailableText(double credLimit, double balance) {
  if (credLimit < 0.01) return "";
  return SheetMoney(credLimit - balance);
}

std::string ConveyorText(const std::string& conv, const std::string& route) {
  // An empty route sorts before three blanks and a point.
  if (route < "   .") return conv.empty() ? "TiendPendie" : "TiendaLista";
  return conv;
}

std::string RouteMark(const std::string& route) { return route > " " ? "R" : ""; }

std::string SheetMoney(double v) {
  // Rounding to whole cents before the split carries correctly: 0.999 becomes 100 cents and
  // "$1.00", not "$0.100".
  const long long cents = std::llround(std::fabs(v) * 100);
  std::string whole = std::to_string(cents / 100);
  // Works from the right, so earlier insertions do not shift later positions: "1234567" becomes
  // "1234,567", then "1,234,567".
  for (int at = int(whole.size()) - 3; at > 0; at -= 3) whole.insert(std::size_t(at), ",");
  char frac[4];
  std::snprintf(frac, sizeof frac, "%02lld", cents % 100);
  const std::string text = "$" + whole + "." + frac;
  // The cents test keeps -0.004 from printing as "($0.00)".
  return v < 0 && cents != 0 ? "(" + text + ")" : text;
}

std::string ShortDate(double day) { return app::ShopDateText(day); }

std::string WeekdayName(double day) {
  static const char* names[] = {"Domingo", "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado"};
  // Sunday is 7 in WeekdayOf but comes first in this list; the remainder turns it into 0.
  return names[WeekdayOf(day) % 7];
}

// Only MapNum and OrderOnRoute change; the stop's own order is just read. If the first, third and
// fourth stops have scanned clients, they get 1, 2 and 3.
int NumberTruckOrder(kdb::TKDBDatabase& db, int route) {
  auto stops = QueryOn(db, {"select  * from routeCl", "where num = :routeN",
                          "and ClientNum in (select ClientNum from routedeliv where route = :routeN)",
                          "order by order"});
  stops->ParamByName("routeN").SetAsInteger(route);
  int numbered = 0;
  app::InTransaction(db, {"RouteCl", "RouteDeliv"}, [&] {
    stops->Open();
    // The clients are gathered and the query closed before the edits start, so posting to RouteCl
    // cannot disturb the rows being read.
    std::vector<std::pair<std::int64_t, int>> clients;
    for (stops->First(); !stops->Eof(); stops->Next())
      clients.push_back({stops->FieldByName("ClientNum").AsLargeInt(), stops->FieldByName("ClientNum2").AsInteger()});
    stops->Close();
    auto deliv = TableOn(db, "RouteDeliv");
    auto cl = TableOn(db, "RouteCl");
    deliv->Open();
    cl->Open();
    for (const auto& [num, num2] : clients) {
      ++numbered;
      if (deliv->Locate("ClientNum;Route", {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(route)}, 0)) {
        deliv->Edit();
        deliv->FieldByName("OrderOnRoute").SetAsInteger(numbered);
        deliv->Post();
      }
      if (cl->Locate("ClientNum;ClientNum2;Num", {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(num2),
                                                  kdb::TKDBVariant::Integer(route)},
                     0)) {
        cl->Edit();
        cl->FieldByName("MapNum").SetAsFloat(numbered);
        cl->Post();
      }
    }
  }, true);
  return numbered;
}

// The prefix must stand at the very start, as in the e-mail query's 'Truck%' test; change both
// together with the text FlagInTruck writes.
bool OnTruck(const std::string& conv) { return conv.rfind("Truck", 0) == 0; }

int FlagInTruck(kdb::TKDBDatabase& db, int route) {
  int flagged = 0;
  app::InTransaction(db, {"inv"}, [&] {
    std::vector<std::int64_t> marked;
    {
      auto q = QueryOn(db, {"select clientnum from routedeliv", "where checked = 'Y' and route = :rv"});
      q->ParamByName("rv").SetAsInteger(route);
      q->Open();
      for (q->First(); !q->Eof(); q->Next()) marked.push_back(q->FieldByName("clientnum").AsLargeInt());
      q->Close();
    }
    auto inv = TableOn(db, "inv");
    inv->Open();
    for (inv->First(); !inv->Eof(); inv->Next()) {
      const std::int64_t pat = inv->FieldByName("Pat").AsLargeInt();
      if (std::find(marked.begin(), marked.end(), pat) == marked.end()) continue;
      const std::string conv = app::Trim(inv->FieldByName("Conv").AsString());
      // Skipping tickets already flagged makes a second run harmless: "Truck A-12" does not become
      // "Truck Truck A-12".
      if (conv.empty() || conv == "FAST" || OnTruck(conv)) continue;
      inv->Edit();
      // The result is cut to 32 characters; the prefix uses six, leaving 26 for the slot.
      inv->FieldByName("Conv").SetAsString(("Truck " + conv).substr(0, 32));
      inv->Post();
      ++flagged;
    }
    inv->Close();
  }, true);
  return flagged;
}

std::string ToggledMark(const std::string& checked) { return checked == "Y" ? "N" : "Y"; }

// Blanks around the number are ignored, but tabs are not. On failure `route` keeps its old value.
bool ParseRouteNumber(const std::string& text, int& route) {
  size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  if (b == std::string::npos) return false;
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  int v = 0;
  auto [p, ec] = std::from_chars(first, last, v);
  // The first test catches text without a number and one too large for int; the second rejects
  // leftovers, as in "12a".
  if (ec != std::errc() || p != last) return false;
  route = v;
  return true;
}

}  // namespace customers
