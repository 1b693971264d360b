// Delivery routes without a screen, over a data folder built from the
// catalogue: renumbering a route's stops through the memory copy (other
// routes untouched, the copy's counter starting again at 1 each time), the
// truck order after a scan (another route's scan rows untouched), and the
// route sheet's texts as a table.

#include <gtest/gtest.h>

#include "customers/route_rules.h"
#include "tests/app/support/shop_data.h"

namespace {

using apptest::Row;
using kdb::TKDBVariant;

// Calls the route rules directly on tables, with no form involved. The two RouteStops tests fill
// RouteCl with a few stops, run a rule for route 4 and read the numbers back through OrderOf, with
// stops of route 5 present to show that they stay as they were. OrderOf opens and closes the table
// for each read. The last test passes plain values to the text and parsing helpers and needs no
// data folder.
Row Stop(int client, int route, const char* order) {
  return {{"ClientNum", std::to_string(client)}, {"ClientNum2", "0"}, {"Num", std::to_string(route)}, {"Order", order}};
}

// Looks up client and route together, since one client can have stops on two routes. A blank field
// comes back as -1, which keeps it apart from a real order of 0.
double OrderOf(apptest::ShopData& data, int client, int route, const char* field = "Order") {
  kdb::TKDBTable& t = data.Open("RouteCl");
  EXPECT_TRUE(t.Locate("ClientNum;Num", {TKDBVariant::Integer(client), TKDBVariant::Integer(route)}, 0));
  const double v = t.FieldByName(field).IsNull() ? -1 : t.FieldByName(field).AsFloat();
  t.Close();
  return v;
}

TEST(RouteStops, RenumberingKeepsTheSequenceAndLeavesOtherRoutes) {
  apptest::ShopData data;
  // Orders may be fractions or 0: 2.5 sits between 2 and 3, and client 15, stored after the
  // route's other stops, comes first with 0.
  data.With("RouteCl", {Stop(11, 4, "1"), Stop(12, 4, "2"), Stop(13, 4, "2.5"), Stop(14, 4, "3"), Stop(15, 4, "0"),
                        Stop(11, 5, "9"), Stop(16, 5, "7")});
  kdb::TKDBTable& memory = data.Table("RouteClO", app::Store::Memory);
  customers::RenumberStops(data.Database(), memory, 4);
  // Sorted by the old order, 0, 1, 2, 2.5, 3 gives clients 15, 11, 12, 13, 14, numbered 1 to 5.
  const std::pair<int, double> expected[] = {{15, 1}, {11, 2}, {12, 3}, {13, 4}, {14, 5}};
  for (auto [client, order] : expected) EXPECT_EQ(OrderOf(data, client, 4), order) << client;
  EXPECT_EQ(OrderOf(data, 11, 5), 9);
  EXPECT_EQ(OrderOf(data, 16, 5), 7);
  // Again, after moving a stop: the copy is emptied and counts from 1.
  {
    kdb::TKDBTable& t = data.Open("RouteCl");
    ASSERT_TRUE(t.Locate("ClientNum;Num", {TKDBVariant::Integer(14), TKDBVariant::Integer(4)}, 0));
    t.Edit();
    // Client 15 now holds 1, so 0.5 puts client 14 ahead of him.
    t.FieldByName("Order").SetAsFloat(0.5);
    t.Post();
    t.Close();
  }
  memory.Close();
  customers::RenumberStops(data.Database(), memory, 4);
  // A counter that went on from the first run would start at 6 here.
  const std::pair<int, double> again[] = {{14, 1}, {15, 2}, {11, 3}, {12, 4}, {13, 5}};
  for (auto [client, order] : again) EXPECT_EQ(OrderOf(data, client, 4), order) << client;
  customers::RenumberStops(data.Database(), memory, 99);  // a route without stops changes nothing
  EXPECT_EQ(OrderOf(data, 16, 5), 7);
}

TEST(RouteStops, TruckOrderNumbersThisRoutesLoadedStopsOnly) {
  apptest::ShopData data;
  data.With("RouteCl", {Stop(11, 4, "1"), Stop(12, 4, "2"), Stop(13, 4, "3"), Stop(12, 5, "1")});
  // Client 12's row for route 5 stands first, so a search by client alone would number the wrong
  // row.
  data.With("RouteDeliv", {{{"ClientNum", "12"}, {"Route", "5"}, {"OrderOnRoute", "8"}},
                           {{"ClientNum", "13"}, {"Route", "4"}},
                           {{"ClientNum", "12"}, {"Route", "4"}},
                           {{"ClientNum", "12"}, {"Route", "4"}}});
  // Counts stops, not scans: route 4 has three scan rows but only two loaded clients.
  EXPECT_EQ(customers::NumberTruckOrder(data.Database(), 4), 2);
  EXPECT_EQ(OrderOf(data, 11, 4, "MapNum"), -1) << "not loaded";
  // Numbers follow the stop order, not the scan order: 13 was scanned before 12 but comes second.
  // Client 11 is not loaded and uses up no number.
  EXPECT_EQ(OrderOf(data, 12, 4, "MapNum"), 1);
  EXPECT_EQ(OrderOf(data, 13, 4, "MapNum"), 2);
  kdb::TKDBTable& d = data.Open("RouteDeliv");
  std::vector<std::string> rows;
  for (d.First(); !d.Eof(); d.Next())
    rows.push_back(d.FieldByName("ClientNum").AsString() + "/" + d.FieldByName("Route").AsString() + "/" +
                   d.FieldByName("OrderOnRoute").AsString());
  d.Close();
  // The other route's row keeps its route and place; the client's first row
  // of this route takes the number.
  EXPECT_EQ(rows, (std::vector<std::string>{"12/5/8", "13/4/2", "12/4/1", "12/4/"}));
}

TEST(RouteSheetTexts, NotesVisitsCreditAndConveyor) {
  using namespace customers;
  struct NoteCase {
    const char* comments;
    const char* m1;
    const char* m2;
    const char* note;
  } notes[] = {{"Porton azul", "", "m2", "Porton azul"},
               {"", "", "Llamar antes", "Llamar antes"},
               {"    ", "", "Llamar", "Llamar"},
               {"Porton", ">>VIP<< resto", "m2", ">>VIP<<Porton m2"},
               {"Porton", ">>sin cierre", "m2", ">Porton m2"}};
  // The comments win over m2 unless they are blank, spaces included. When m1 opens with >> the
  // note joins the marked part, the comments and m2; without a closing << only one > is left of
  // the mark.
  for (const auto& c : notes) EXPECT_EQ(StopNote(c.comments, c.m1, c.m2), c.note) << c.comments << c.m1;
  // Up to ten characters get size 12; the eleventh brings it down to 10.
  EXPECT_EQ(StopNoteSize("0123456789"), 12);
  EXPECT_EQ(StopNoteSize("0123456789A"), 10);
  const double monday = 45355;  // 2024-03-04
  EXPECT_EQ(WeekdayOf(monday), 1);
  EXPECT_EQ(WeekdayName(monday), "Lunes");
  EXPECT_EQ(WeekdayName(monday - 1), "Domingo");
  EXPECT_EQ(ExtraVisitText(monday, monday), "VISITAR 04/03/2024");
  EXPECT_EQ(ExtraVisitText(monday, monday + 2), "VISITAR 06/03/2024");
  // A visit date before the sheet's day gives no text, and neither does 0, which stands for no
  // date.
  EXPECT_EQ(ExtraVisitText(monday + 1, monday), "");
  EXPECT_EQ(ExtraVisitText(monday, 0), "");
  EXPECT_EQ(CreditAvailableText(100, 30), "$70.00");
  EXPECT_EQ(CreditAvailableText(0, 30), "");
  // 100 - 1300.50 is -1200.50, and a negative amount is shown in parentheses.
  EXPECT_EQ(CreditAvailableText(100, 1300.5), "($1,200.50)");
  // The slot itself is shown only when the second argument is filled; otherwise the text just
  // tells whether there is a slot.
  EXPECT_EQ(ConveyorText("12", ""), "TiendaLista");
  EXPECT_EQ(ConveyorText("", ""), "TiendPendie");
  EXPECT_EQ(ConveyorText("12", "4"), "12");
  EXPECT_EQ(RouteMark("4"), "R");
  EXPECT_EQ(RouteMark(""), "");
  EXPECT_EQ(VisitDaysText({"T", "F", "T", "F", "F", "F", "T"}), "Lu * Mi * * * Do");
  const DaySelection only = SelectDay(monday + 2, monday, true);
  EXPECT_EQ(only.DOWv, 3);
  EXPECT_FALSE(only.AllStops);
  // DOWv counts from 1 and the array from 0, so Wednesday, day 3, is entry 2. The days not chosen
  // hold a comma, not F.
  EXPECT_EQ(only.Weekdays, (std::array<std::string, 7>{",", ",", "T", ",", ",", ",", ","}));
  const DaySelection every = SelectDay(monday, monday, false);
  EXPECT_TRUE(every.AllStops);
  EXPECT_EQ(every.Weekdays[6], "T");
  int route = 0;
  EXPECT_TRUE(ParseRouteNumber(" 12 ", route));
  EXPECT_EQ(route, 12);
  // The whole text must be one number that fits an int: outer spaces pass, but empty text,
  // trailing characters and 99999999999 are refused.
  for (const char* bad : {"", "1 or 1=1", "12'", "99999999999"}) EXPECT_FALSE(ParseRouteNumber(bad, route)) << bad;
  // A blank mark counts as not marked, so the first toggle gives Y.
  EXPECT_EQ(ToggledMark(""), "Y");
  EXPECT_EQ(ToggledMark("Y"), "N");
  EXPECT_EQ(ToggledMark("N"), "Y");
}

}  // namespace
