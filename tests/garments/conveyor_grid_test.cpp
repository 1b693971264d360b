// The client's open tickets on the counter window as the conveyor sees
// them: the slot cell's colours by slot and due time at the workstation's
// clock, hidden codes until "Ver # Conv" (logged), and the conveyor
// button's clean-up of delivered tickets (only on the host, for rank 4 and
// up, never a ticket another workstation holds).

#include <gtest/gtest.h>

#include <iostream>
#include <unistd.h>

#include "app/main_shell.h"
#include "garments/conveyor_form.h"
#include "garments/conveyor_grid.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/garments/support/ticket_holder.h"
#include "tests/support/kdb_test_support.h"

namespace {

using garments::ConvCell;
using garments::ConvCellColors;

// Calls the colour function directly, with no form or database. Each row fixes one rule: a cell
// without a slot follows the due moment, a digit slot turns late once overdue, a letter slot does
// not, and FAST has the late colour even when due three days ahead.
TEST(ConvColours, BySlotAndDueTime) {
  const double today = 46027;  // 5 January 2026
  // Times are fractions of a day, so 15:00 is 0.625 and 1.0 / 1440 is one minute. The first two
  // rows thus sit one minute either side of the due moment.
  const double at15 = 15.0 / 24;
  struct Case {
    const char* name;
    const char* conv;
    double due;
    double now;
    bool hidden;
    ui::Color background;
    ui::Color font;
  } cases[] = {
      {"no slot, due 15:00, at 14:59", "", today, at15 - 1.0 / 1440, false, garments::kConvWaiting, ui::clBlack},
      {"no slot, due 15:00, at 15:01", "", today, at15 + 1.0 / 1440, false, garments::kConvLate, ui::clBlack},
      {"no slot, due yesterday", "", today - 1, 0.1, false, garments::kConvLate, ui::clBlack},
      {"slot, hidden", "A12", today + 1, 0.5, true, ui::clWindow, ui::clWindow},
      {"slot, shown", "A12", today + 1, 0.5, false, ui::clWindow, ui::clBlack},
      {"FAST", "FAST", today + 3, 0.5, false, garments::kConvLate, ui::clBlack},
      {"FAST, hidden", "FAST", today + 3, 0.5, true, garments::kConvLate, garments::kConvLate},
      {"digit due yesterday", "7", today - 1, 0.5, false, garments::kConvLate, ui::clBlack},
      {"digit due later today", "7", today, at15 - 0.01, false, ui::clWindow, ui::clBlack},
      {"letter due yesterday", "A", today - 1, 0.5, false, ui::clWindow, ui::clBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled by position: slot column or not, code, due day, due time, today, time now, hidden.
    // The due time is 15:00 for all the rows, so a case varies the due day and the present time.
    ConvCell cell{true, c.conv, c.due, at15, today, c.now, c.hidden};
    const ui::CellColors got = ConvCellColors(cell, ui::CellColors{});
    EXPECT_EQ(got.Background, c.background);
    EXPECT_EQ(got.Font, c.font);
  }
  // Other columns only turn black.
  ConvCell other{false, "", today - 5, 0, today, 0.9, true};
  // Five days overdue and marked hidden, yet the font is black: neither lateness nor hiding
  // reaches a cell whose first field is false.
  EXPECT_EQ(ConvCellColors(other, ui::CellColors{ui::clRed, ui::clWindow}).Font, ui::clBlack);
}

class Conveyor : public paytest::CounterTest {
 protected:
  void SetUp() override {
    // The test framework builds a new fixture object for each test, so a static flag is what keeps
    // the two registrations to one run per process.
    static bool once = false;
    if (!once) {
      garments::TConveyorGrid::Install();
      garments::RegisterConveyorForms();
    }
    once = true;
  }
  static paytest::Ticket T(int num, const char* conv, const char* due) {
    paytest::Ticket t = paytest::MakeTicket(num, "10.00", "0.70");
    t.Conv = conv;
    t.Ddate = due;
    return t;
  }
  // Opens the counter with five tickets that cover the slot kinds: none, a letter with digits,
  // FAST, a bare digit and a bare letter. The flags are read by position, so a 9 in the ninth
  // place is the switch for hidden codes.
  void OpenGrid(const char* flags) {
    paytest::Shop shop = paytest::ShopOf({T(2001, "", "2026-01-05"), T(2002, "A12", "2026-01-06"),
                                          T(2003, "FAST", "2026-01-08"), T(2004, "7", "2026-01-04"),
                                          T(2005, "A", "2026-01-04")});
    // The pairs are bound by reference, so the flags change in the shop itself; this has to happen
    // before Open uses it.
    for (auto& [k, v] : shop.system)
      if (k == "Inv_Text9") v = flags;
    Open(shop);
    owned->With("ConvVw");
    // The client chosen at the counter: the grid lists its open tickets.
    ASSERT_TRUE(pos->wwTBLPat->Locate("Num", kdb::TKDBVariant::Integer(5551234), 0));
    pos->wwTBLInv->FieldByName("Pat").SetAsInteger(5551234);
    pos->wwDBGrid3.Visible = true;
    pos->wwDBGrid3.Height = 300;
    pos->wwDBGrid3.Invalidate();
    // All five tickets must be listed before colours are read, since the look-up below goes by
    // ticket number.
    ASSERT_EQ(pos->wwDBGrid3.RowCount(), 5);
  }
  // Finds the row by its Num text and the column by field name, so the result does not depend on
  // column order or sorting. The grid is invalidated first because callers move the clock or
  // reveal codes between calls.
  ui::CellColors ConvColoursOf(int num) {
    ui::DBGrid& g = pos->wwDBGrid3;
    g.Invalidate();
    int numCol = -1, convCol = -1;
    for (int i = 0; i < g.ColumnCount(); ++i) {
      if (g.Column(i).FieldName == "Num") numCol = i;
      if (g.Column(i).FieldName == "Conv") convCol = i;
    }
    for (int r = 0; r < g.RowCount(); ++r)
      if (g.CellText(r, numCol) == std::to_string(num)) return g.CellColorsAt(r, convCol);
    // A fatal assertion cannot be used in a function that returns a value, so a missing ticket
    // records a failure and yields default colours.
    ADD_FAILURE() << num << " not in the grid";
    return {};
  }
};

TEST_F(Conveyor, GridColoursFollowTheClockAndCodesShowWhenAsked) {
  OpenGrid("........9................");
  h.clock.Set(ui::MakeDateTime(2026, 1, 5, 14, 59));
  EXPECT_EQ(ConvColoursOf(2001).Background, garments::kConvWaiting);
  h.clock.Set(ui::MakeDateTime(2026, 1, 5, 17, 1));  // the tickets are due at 17:00
  EXPECT_EQ(ConvColoursOf(2001).Background, garments::kConvLate);
  EXPECT_EQ(ConvColoursOf(2004).Background, garments::kConvLate);
  EXPECT_EQ(ConvColoursOf(2003).Background, garments::kConvLate);
  // Ticket 2002 is due on the 6th, so it is not late; its code is hidden by drawing the font in
  // the background's colour.
  const ui::CellColors hidden = ConvColoursOf(2002);
  EXPECT_EQ(hidden.Font, hidden.Background) << "the code cannot be read";
  EXPECT_TRUE(pos->SBShowConv.Visible());
  // One click does both things checked below: the codes turn black and a row is written to ConvVw
  // under the client's number.
  pos->SBShowConv.UserClick();
  EXPECT_EQ(ConvColoursOf(2002).Font, ui::clBlack);
  EXPECT_EQ(ConvColoursOf(2005).Font, ui::clBlack);
  auto look = paytest::RowOf(*owned, "ConvVw", "Pat", 5551234, {"Oper", "Wsid", "Shift", "Date"});
  EXPECT_EQ(look["Oper"], "AA");
  EXPECT_EQ(look["Wsid"], "1");
  EXPECT_EQ(look["Shift"], "3");
  EXPECT_EQ(look["Date"], "2026-01-05");
}

TEST_F(Conveyor, InventoryGridColumnsInTheCountersOrder) {
  OpenGrid(".........................");
  std::vector<std::string> titles;
  for (int i = 0; i < pos->wwDBGrid3.ColumnCount(); ++i) titles.push_back(pos->wwDBGrid3.TitleText(i));
  // The client panel's calculated due day and balance are not installed here.
  const std::vector<std::string> first = {"Cobra?", "Num",   "Fam",  "Fecha",   "Pcs",    "Conv",  "Oper",  "Total",
                                          "Wsid",   "Shift", "Deposit", "TimeIn", "Route", "Toti2", "TotTailor"};
  // Guards the range built on the next line, which takes the first 15 titles. Further columns may
  // follow them without failing the test.
  ASSERT_GE(titles.size(), first.size());
  EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + long(first.size())), first);
  EXPECT_EQ(pos->wwDBGrid3.CellText(0, 1), "2001");
}

// Starts from five columns on a bare grid and expects 18: the missing ones are created, the given
// ones are moved. Ddate has no fixed place, so it goes last, at index 17, and keeps its own title,
// while DueDCalc at index 4 is retitled from "Para".
TEST_F(Conveyor, CalculatedColumnsTakeTheirPlaceAndOtherColumnsFollow) {
  ui::Form f("TGridHost", "GridHost");
  ui::DBGrid g(&f, "g");
  g.AddColumn("Num", "Factura", 90);
  g.AddColumn("Ddate", "Entrega", 110);
  g.AddColumn("Total", "Total", 100).DisplayFormat = "#,##0.00";
  g.AddColumn("DueDCalc", "Para", 110);
  g.AddColumn("BalanceCalc", "Balance", 90);
  garments::ArrangeInventoryColumns(g);
  std::vector<std::string> fields;
  for (int i = 0; i < g.ColumnCount(); ++i) fields.push_back(g.Column(i).FieldName);
  EXPECT_EQ(fields, (std::vector<std::string>{"Selected", "Num", "Pat2", "Date", "DueDCalc", "Toti", "Conv",
                                              "BalanceCalc", "Oper", "Total", "Wsid", "Shift", "Deposit", "TimeIn",
                                              "Route", "Toti2", "TotTailor", "Ddate"}));
  EXPECT_EQ(g.Column(4).Title, "Prometida");
  EXPECT_EQ(g.ColumnByName("Total")->DisplayFormat, "#,##0.00");
  EXPECT_EQ(g.Column(17).Title, "Entrega");
}

TEST_F(Conveyor, CodesStayReadableWithoutFlagNine) {
  OpenGrid(".........................");
  EXPECT_EQ(ConvColoursOf(2002).Font, ui::clBlack);
  EXPECT_FALSE(pos->SBShowConv.Visible());
}

// ---- the clean-up ----

using garmtest::kTicketHolderRole;

// A ticket is cleaned up when it is still open but its history row has a pick-up date. Of the
// three, 3003 has no such date and 3002 is held, so the allowed case removes just 3001 and leaves
// 2.
TEST_F(Conveyor, CleanUpOnlyOnTheHostForAManagerAndNeverAHeldTicket) {
  struct Case {
    const char* name;
    bool host;
    int rank;
    int left;  // open tickets left of the three
  } cases[] = {{"not the host", false, 5, 3}, {"host, rank 3", true, 3, 3}, {"host, rank 4", true, 4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // 3001 and 3002 open with a pick-up date in the history; 3003 open.
    paytest::Shop shop = paytest::ShopOf({paytest::MakeTicket(3001, "10", "0"), paytest::MakeTicket(3002, "10", "0"),
                                          paytest::MakeTicket(3003, "10", "0")});
    Open(shop, "AA", c.rank);
    {
      kdb::TKDBTable& hist = owned->Open("hist");
      for (int n : {3001, 3002}) {
        ASSERT_TRUE(hist.Locate("Num", kdb::TKDBVariant::Integer(n), 0));
        hist.Edit();
        // Day 46026 is 4 January 2026.
        hist.FieldByName("DateP").SetAsDateTime(46026);
        hist.Post();
      }
      hist.Close();
    }
    if (pos->Shell) pos->Shell->HostsDataFolder = c.host;
    ASSERT_TRUE(pos->Shell != nullptr);
    // A second process plays the other workstation. It must hold 3002 before the button is
    // clicked, and it stays in scope until the counts are read.
    kdbtest::ScriptedChild other(kTicketHolderRole);
    kdbtest::WaitReady(other, owned->Folder());
    ASSERT_EQ(other.Command("hold 3002"), "held");
    h.driver.OnModal("TConvVF", [](ui::Form& f) {
      EXPECT_TRUE(dynamic_cast<garments::TConvVF&>(f).CBSinSonido.Checked()) << "flag 25 is off: no sound";
      f.ModalResult = ui::mrOk;
    });
    // The form's handler and this No are set up before the click, because the dialogs open while
    // the click is being handled.
    h.dialogs.Answer(ui::mrNo);
    auto* grid = paytest::ControllerOf<garments::TConveyorGrid>(*pos);
    ASSERT_NE(grid, nullptr);
    // The button shares the operator buttons' column: hidden while they
    // show, so it never covers one; a sign-in hides them and shows it.
    EXPECT_FALSE(grid->SBConv->Visible());
    pos->ShowOperatorColumn(false);
    ASSERT_TRUE(grid->SBConv->Visible());
    // The button is visible in all three cases, so host and rank are not enforced by hiding it;
    // their effect shows in the number of tickets left.
    grid->SBConv->UserClick();
    ASSERT_FALSE(h.dialogs.Texts().empty());
    EXPECT_EQ(h.dialogs.Texts().back(), "Recalcula") << "the recount button's caption as it reads";
    EXPECT_EQ(paytest::CountRows(*owned, "inv"), c.left);
    EXPECT_FALSE(paytest::RowOf(*owned, "inv", "Num", 3002, {"Num"}).empty()) << "held elsewhere";
  }
}

}  // namespace
