// The money rules of saving a ticket: the client's discount percent, the
// automatic and prepayment discount lines, the taxes with their flags, the
// day row's line adjustments and the promised pieces by department.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "counter/save_totals.h"

namespace {

using counter::Currency;
using counter::TicketLine;

// Inputs and expected amounts both pass through the same double conversion, so they can be
// compared exactly. std::stod throws on text that does not start with a number.
Currency C(const char* text) { return Currency::FromDouble(std::stod(text)); }

// Sets only the rates and flags. A test that needs Categories or FirstTaxOnPieces fills them in on
// the returned value.
counter::TaxSettings Settings(double r1, double r2, const std::string& flags) {
  counter::TaxSettings t;
  t.Tax1 = r1, t.Tax2 = r2, t.Flags = flags;
  return t;
}

// The value in before goes to ExtLUpch, which the day adjustments compare with Chrg. Its default
// of 0 marks a line whose price nobody changed.
TicketLine Line(int numi, const char* chrg, int menu = 1, bool taxable = false, const char* before = "0") {
  TicketLine l;
  l.Numi = numi;
  l.Chrg = C(chrg);
  l.ExtLUpch = C(before);
  l.MenuNum = menu;
  l.Taxable = taxable;
  return l;
}

// The charge has the opposite sign to the sum. 10 % of 12.34 is 1.234: a sale is charged -1.25,
// but a refund only 1.20, so the two do not cancel. 10 % of 0.56 is 0.056 and gives -0.05, while
// 0.004 gives 0.
TEST(SaveTotals, TheAutomaticDiscountGoesToFiveCentsAwayFromTheSale) {
  struct Case {
    double percent;
    const char* sum;
    const char* charge;
  } cases[] = {{10, "12.34", "-1.25"}, {10, "-12.34", "1.20"}, {15, "100", "-15"}, {1.5, "10", "-0.15"},
               {10, "0.56", "-0.05"}, {10, "0.04", "0"}};
  for (const Case& c : cases)
    EXPECT_EQ(counter::AutoDiscountCharge(c.percent, C(c.sum)), C(c.charge)) << c.percent << " of " << c.sum;
}

TEST(SaveTotals, TheClientsPercentFollowsCreditClassAndFirstVisit) {
  // Dates are day numbers, so a start of 0 is a client from long ago and today - 10 one from ten
  // days back.
  const double today = 46027;
  struct Case {
    double own;
    const char* credit;
    double start;
    const char* max;
    const char* min;
    double expected;
  } cases[] = {
      {4, "", 0, "15", "5", 4},               // own percent
      {4, "A", 0, "15", "5", 15},             // class A: the high one
      {4, "B", 0, "15", "5", 5},              // class B: the low one
      {4, "B", today - 10, "15", "5", 15},    // a new client: the high one
      {4, "B", today - 92, "15", "5", 5},     // 92 days is no longer new
      {4, "", today - 10, "15", "0", 4},      // no low percent: no new-client rule
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(counter::ClientDiscountPercent(c.own, c.credit, c.start, c.start, today, c.max, c.min), c.expected)
        << c.credit << " " << c.start;
  // The high and low percents come as text. Class A needs the high one, and text that is no number
  // must throw rather than pass as some percent.
  EXPECT_THROW(counter::ClientDiscountPercent(4, "A", 0, 0, today, "x1", "5"), std::invalid_argument);
}

TEST(SaveTotals, TaxesFollowTheFlagsAndSinImpuesto) {
  const std::string none = ".";
  // Builds the 35-place flag string with each flag's own character at its 1-based place, so 20
  // sets k and 30 sets x. The index is unchecked: places must stay within 1 to 35.
  auto flags = [](std::vector<int> on) {
    std::string f(35, '.');
    const char* chars = "123456789abcdefghijklmnopqrstxyzABC";
    for (int p : on) f[size_t(p - 1)] = chars[p - 1];
    return f;
  };
  // A shirt 10.05 (untaxed-flag line: in the base), a tailoring line 5.00,
  // a sale item 2.00 and a line marked taxable 100.00 (out of the base).
  const std::vector<TicketLine> lines = {Line(1, "10.05"), Line(1, "5.00", 9), Line(1, "2.00", 17),
                                         Line(1, "100", 1, true)};
  struct Case {
    std::string name, flags;
    double r1, r2;
    bool noTax;
    const char *tax1, *tax2, *tailo;
  } cases[] = {
      {"plain", none, 0.07, 0, false, "1.19", "0", "17.05"},
      {"x: tailoring free of the first tax", flags({30}), 0.07, 0, false, "0.84", "0", "17.05"},
      {"second tax", none, 0.07, 0.01, false, "1.19", "0.17", "17.05"},
      {"k: second tax on tailoring", flags({20}), 0.07, 0.01, false, "1.19", "0.05", "17.05"},
      {"l: second tax on tax", flags({21}), 0.07, 0.01, false, "1.19", "0.18", "17.05"},
      {"k and l", flags({20, 21}), 0.07, 0.01, false, "1.19", "0.07", "17.05"},
      {"n: no taxes", flags({23}), 0.07, 0.01, false, "0", "0", "17.05"},
      {"Sin Impuesto", none, 0.07, 0.01, true, "0", "0", "0"},
      {"both rates 0 keep the previous", none, 0, 0, false, "9.99", "8.88", "7.77"},
  };
  // Amounts no case could compute, so a kept value is easy to tell from a calculated one. Sin
  // Impuesto clears all three, whereas flag n leaves the base of 17.05 in TailoDollar.
  const counter::InvoiceTaxes previous{C("9.99"), C("8.88"), C("7.77")};
  for (const Case& c : cases) {
    // The plain base is 10.05 + 5.00 + 2.00 = 17.05, and 7 % of it is 1.1935, so 1.19. Flag x
    // drops the 5.00: 7 % of 12.05 gives 0.84. With l the second tax is 1 % of 17.05 + 1.19, so
    // 0.18.
    const auto t = counter::TaxesAtSave(lines, Settings(c.r1, c.r2, c.flags), c.noTax, previous);
    EXPECT_EQ(t.Tax1, C(c.tax1)) << c.name;
    EXPECT_EQ(t.Tax2, C(c.tax2)) << c.name;
    EXPECT_EQ(t.TailoDollar, C(c.tailo)) << c.name;
  }
  // A refund gets the sale's cents, negated.
  EXPECT_EQ(counter::TaxesAtSave({Line(1, "-10.05")}, Settings(0.07, 0, none), false, {}).Tax1, C("-0.70"));
  EXPECT_EQ(counter::TaxesAtSave({Line(1, "10.05")}, Settings(0.07, 0, none), false, {}).Tax1, C("0.70"));
}

TEST(SaveTotals, TaxesByCategoryFollowTheDepartmentsFlags) {
  std::string flags(35, '.');
  // Place 35 switches the taxes to the department categories.
  flags[34] = 'C';
  auto line = [](int dist, const char* chrg, int pieces, bool taxable) {
    TicketLine l = Line(1, chrg, 1, taxable);
    l.Dist = dist;
    l.Totpc1 = pieces;
    return l;
  };
  // Department 2 takes the first tax, 3 both, 5 has no category; the
  // Taxable mark plays no part here.
  const std::vector<TicketLine> lines = {line(2, "10.00", 2, false), line(3, "5.00", 1, true),
                                         line(5, "100.00", 1, false)};
  counter::TaxSettings s = Settings(0.07, 0.01, flags);
  s.Categories = {{2, {true, false}}, {3, {true, true}}};
  auto t = counter::TaxesAtSave(lines, s, false, {});
  EXPECT_EQ(t.Tax1, C("1.05"));
  EXPECT_EQ(t.Tax2, C("0.05"));
  // Departments 2 and 3 with their taxes: 15.00 + 1.05 + 0.05. The 100.00 of department 5, which
  // has no category, is left out.
  EXPECT_EQ(counter::CategoryTotalPreview(lines, s), C("16.10"));
  s.FirstTaxOnPieces = true;
  EXPECT_EQ(counter::TaxesAtSave(lines, s, false, {}).Tax1, C("0.21")) << "7 % of 3 pieces";
}

TEST(SaveTotals, DayAdjustmentsAndPromisedPiecesByLineKind) {
  // A changed price counts once per Numi: up gives (12.00 - 10.00) x 2 = 4.00, down gives 8.00 -
  // 10.00 = -2.00. The tailoring line adds nothing although its price rose, and plain has no
  // earlier price to compare.
  TicketLine up = Line(2, "12.00", 3, false, "10.00"), down = Line(1, "8.00", 3, false, "10.00"),
             disc = Line(1, "-1.25", 11), tailor = Line(1, "9.00", 9, false, "5.00"), plain = Line(1, "3.00", 1);
  const auto a = counter::AdjustmentsOf({up, down, disc, tailor, plain});
  EXPECT_EQ(a.LineUpch, C("4.00"));
  EXPECT_EQ(a.LineDownc, C("-2.00"));
  EXPECT_EQ(a.CupDisc, C("-1.25"));

  auto piece = [](int numi, int dist, int pieces, double rate, int menu = 1) {
    TicketLine l;
    l.Numi = numi, l.Dist = dist, l.Totpc1 = pieces, l.DifRate = rate, l.MenuNum = menu;
    return l;
  };
  // A line adds Numi x pieces x rate to its department's column, so the first gives 3 x 1 x 1 in
  // column 2.
  const auto cols = counter::PromisedPiecesOf({piece(3, 2, 1, 1), piece(1, 0, 2, 0), piece(1, 1, 1, 2),
                                               piece(1, 99, 1, 1, 11), piece(1, 11, 5, 1), piece(1, 10, 1, 1),
                                               piece(2, 4, 1, 1, 9)});
  // Two pieces at rate 0 give 2, and one piece at rate 2 gives another 2.
  EXPECT_EQ(cols[1], 4) << "department 0 and 1, rate 0 counts 1, rate 2 doubles";
  EXPECT_EQ(cols[2], 3);
  EXPECT_EQ(cols[4], 0) << "tailoring counts nothing";
  // The five pieces of department 11 must not spill into the column of department 10.
  EXPECT_EQ(cols[10], 1);
  EXPECT_EQ(counter::PressOnlyCounter({piece(2, 1, 1, 1, 13), piece(1, 1, 3, 1, 16), piece(1, 1, 4, 1, 17)}), 10);
  EXPECT_EQ(counter::PrepaymentDiscountCharge(10, C("41.50")), C("-4.15"));
}

}  // namespace
