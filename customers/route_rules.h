#pragma once
// Delivery routes without a screen: a route's stops renumbered, the day a
// route sheet or route e-mail selects, the sheet's and the e-mail's
// queries, the texts the route sheet computes for each stop and ticket,
// the truck order after a truck scan, and the truck scan's rows. Free of Qt.
//
// Route numbers reach every statement as parameters, never as text pasted
// into SQL: the route box is typed by the operator.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_table.h"

namespace customers {

// The weekday texts of a stop: "T" the truck visits that day, "F" it does
// not. Monday first.
inline constexpr std::array<const char*, 7> kStopWeekdays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                             "Friday", "Saturday", "Sunday"};

// The days a route sheet or the route e-mail selects.
struct DaySelection {
  // "T" selects the stops visited on that weekday, "," none (no stop flag
  // is ever ","). Monday first.
  std::array<std::string, 7> Weekdays = {",", ",", ",", ",", ",", ",", ","};
  double VDate = 0;   // an extra visit on this day is selected too
  // Every stop, whatever its flags. An explicit switch: a client number
  // can never decide it.
  bool AllStops = false;
  int DOWv = 1;       // weekday of the chosen day, 1 Monday ... 7 Sunday
};
// The selection for `day` (engine day number): only the stops visited that
// weekday (or on VDate) when `onlyClientsDay`, else every stop.
DaySelection SelectDay(double day, double vdate, bool onlyClientsDay);
// 1 Monday ... 7 Sunday.
int WeekdayOf(double day);

// Copies the route's stops into the memory table "RouteClO" (made when the
// run has none, emptied first) in their order, so that its counter numbers
// them 1, 2, 3 ..., then gives each stop of this route its copy's number
// as its new order; one engine transaction over the stops. Stops of the
// same client on other routes keep their order.
// Requires: `memory` is the memory database's table component "RouteClO"
// (closed), `db` the data database.
void RenumberStops(kdb::TKDBDatabase& db, kdb::TKDBTable& memory, int route);

// The stop query of the route sheet: the route's selected stops, each row
// a stop with its client, and one of its client's open tickets (a stop
// without tickets has one row whose ticket fields are null), by stop
// order, then ticket number. Opened.
std::unique_ptr<kdb::TKDBQuery> OpenRouteSheetQuery(kdb::TKDBDatabase& db, int route, const DaySelection& day);
// The route-invoice query of the route e-mail: the open tickets due by
// today and not on the truck, of the route's selected stops (or due on
// VDate as "FAST"), by stop order. Opened.
std::unique_ptr<kdb::TKDBQuery> OpenRouteInvoiceQuery(kdb::TKDBDatabase& db, int route, const DaySelection& day,
                                                      double today);
// The ticket numbers of the route-invoice query's rows whose client has an
// e-mail address of more than two characters, in the query's order.
std::vector<int> TicketsToMail(kdb::TKDBDatabase& db, kdb::TKDBQuery& routeInvoices);

// ---- texts of the route sheet ----

// The stop's note: its comment, or the client's second message when the
// comment is empty; a first message starting ">>" leads, up to its "<<".
std::string StopNote(const std::string& comments, const std::string& message1, const std::string& message2);
// The note's font size: 12 points when it is short, else 10.
int StopNoteSize(const std::string& note);
// "Lu Ma Mi Ju Vi Sa Do", "*" in place of a day the truck does not visit.
std::string VisitDaysText(const std::array<std::string, 7>& flags);
// "VISITAR" and the extra visit's date when the sheet's day is on or
// before it; "" otherwise (and without an extra visit). Days are engine
// day numbers, 0 for none.
std::string ExtraVisitText(double sheetDay, double visitDay);
// The credit left ("$70.00"); "" without a credit limit.
std::string CreditAvailableText(double credLimit, double balance);
// The ticket's conveyor text: its conveyor, or for a ticket without route
// "TiendaLista" (in a slot) or "TiendPendie".
std::string ConveyorText(const std::string& conv, const std::string& route);
// "R" for a ticket on a route.
std::string RouteMark(const std::string& route);
// Money as the sheet's sums write it: "$1,234.50", "($3.00)".
std::string SheetMoney(double v);
// The day as the shop writes it, "dd/mm/yyyy".
std::string ShortDate(double day);
// The name of the day's weekday, Sunday "Domingo" ... Saturday "Sabado".
std::string WeekdayName(double day);

// ---- the truck ----

// After a truck scan: the stops of the route whose client has a scan row
// on this route, in stop order, are numbered 1, 2, 3 ...; the client's
// first scan row of this route takes the number, and the stop takes it as
// its truck place (MapNum). Another route's scan rows are left as they
// are. One transaction. The number of stops numbered.
int NumberTruckOrder(kdb::TKDBDatabase& db, int route);

// "In Truck": the finished tickets (in a slot) of the clients marked "Y" on
// this route's scan rows are flagged as on the truck. The slot stays
// readable after the flag ("A-12" becomes "Truck A-12"), so the garments
// can still be found; a ticket not finished, one already flagged, a quick
// ticket ("FAST") and the clients marked on other routes are left alone.
// One transaction. The number of tickets flagged.
int FlagInTruck(kdb::TKDBDatabase& db, int route);
// Whether a conveyor value says the ticket is on the truck.
bool OnTruck(const std::string& conv);

// The value a mark scan gives a row's `Checked`: "Y" unless it was "Y".
std::string ToggledMark(const std::string& checked);

// A route number typed by the operator: digits only (an optional sign),
// within an integer; false for anything else.
bool ParseRouteNumber(const std::string& text, int& route);

}  // namespace customers
