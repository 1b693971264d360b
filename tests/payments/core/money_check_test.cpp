// The money check itself: a folder whose tables agree passes, and each kind
// of disagreement is reported by name (so that a test calling it can fail).

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "payments/posting.h"
#include "tests/app/support/shop_data.h"
#include "tests/payments/support/money_check.h"

namespace {

using apptest::Rows;

// Gives a table of one ticket row. DateP is left out altogether when none is passed, which stands
// for a ticket not picked up yet.
Rows Ticket(int num, const char* total, const char* deposit = "0", const char* dateP = "") {
  apptest::Row r = {{"Num", std::to_string(num)}, {"Pat", "5551234"}, {"Pat2", "0"}, {"Total", total},
                    {"Deposit", deposit}, {"Date", "2026-01-02"}};
  if (*dateP) r.push_back({"DateP", dateP});
  return {r};
}

// Looks for a part of a message, so a case can name just the words that identify its disagreement.
bool Mentions(const std::vector<std::string>& found, const std::string& part) {
  for (const std::string& f : found)
    if (f.find(part) != std::string::npos) return true;
  return false;
}

TEST(MoneyCheck, ReportsEachDisagreementAndPassesWhatAgrees) {
  // Each case fills the five tables so that one thing is off. In the first all agrees: 10 in cash
  // and 5 on credit make the ticket's 15, and the client owes the 5. In the second the journal has
  // 10 on a card while the day row has it as cash, so the day's CreditCard did not move. The
  // balance payment of 20 fails because the client's balance stayed at 0. The billed ticket that
  // passes owes 10 + 0.70 tax = 10.70.
  struct Case {
    const char* name;
    Rows trans, day, pat, inv, hist;
    const char* expected;  // "" none
  } cases[] = {
      {"a cash payment that adds up",
       {{{"Date", "2026-01-05"}, {"InvNum", "1001"}, {"Pay", "10"}, {"Cash", "10"}, {"Credit", "5"}, {"Pat", "5551234"}}},
       {{{"Date", "2026-01-05"}, {"Cash", "10"}, {"TotDollarIn", "10"}}},
       {{{"Num", "5551234"}, {"Num2", "0"}, {"Balance", "5"}}},
       {},
       Ticket(1001, "15", "0", "2026-01-05"),
       ""},
      {"the day's tender split",
       {{{"Date", "2026-01-05"}, {"InvNum", "1001"}, {"Pay", "10"}, {"Card", "10"}, {"CardType", "4"}, {"Pat", "5551234"}}},
       {{{"Date", "2026-01-05"}, {"Cash", "10"}, {"TotDollarIn", "10"}}},
       {{{"Num", "5551234"}, {"Num2", "0"}}},
       {},
       Ticket(1001, "10", "0", "2026-01-05"),
       "CreditCard changed by 0"},
      {"a row paying more than its tenders",
       {{{"Date", "2026-01-05"}, {"InvNum", "1001"}, {"Pay", "12"}, {"Cash", "10"}, {"Pat", "5551234"}}},
       {{{"Date", "2026-01-05"}, {"Cash", "10"}, {"TotDollarIn", "12"}}},
       {{{"Num", "5551234"}, {"Num2", "0"}}},
       {},
       Ticket(1001, "12", "0", "2026-01-05"),
       "Pay 12"},
      {"a client's balance",
       {{{"Date", "2026-01-05"}, {"InvNum", "99999999"}, {"Pay", "20"}, {"Cash", "20"}, {"Type", "Ba"}, {"Pat", "5551234"}}},
       {{{"Date", "2026-01-05"}, {"Cash", "20"}, {"PayToBal", "20"}}},
       {{{"Num", "5551234"}, {"Num2", "0"}, {"Balance", "0"}}},
       {},
       {},
       "Balance changed by 0"},
      {"a paid ticket still open",
       {{{"Date", "2026-01-05"}, {"InvNum", "1001"}, {"Pay", "10"}, {"Cash", "10"}, {"Pat", "5551234"}}},
       {{{"Date", "2026-01-05"}, {"Cash", "10"}, {"TotDollarIn", "10"}}},
       {{{"Num", "5551234"}, {"Num2", "0"}}},
       Ticket(1001, "10"),
       Ticket(1001, "10"),
       "still open"},
      {"tickets billed to an account that add up",
       {{{"Date", "2026-01-05"}, {"InvNum", "1001"}, {"Credit", "10.70"}, {"Tax1", "0.70"}, {"Type", "A"},
         {"Pat", "5551234"}}},
       {{{"Date", "2026-01-05"}, {"Tax1", "0.70"}, {"Credit", "10.70"}}},
       {{{"Num", "5551234"}, {"Num2", "0"}, {"Balance", "10.70"}}},
       {},
       Ticket(1001, "10", "0", "2026-01-05"),
       ""},
      {"a billed ticket that never left the counter",
       {{{"Date", "2026-01-05"}, {"InvNum", "1001"}, {"Credit", "10"}, {"Type", "A"}, {"Pat", "5551234"}}},
       {{{"Date", "2026-01-05"}, {"Credit", "10"}}},
       {{{"Num", "5551234"}, {"Num2", "0"}, {"Balance", "10"}}},
       {},
       Ticket(1001, "10"),
       "yet its history copy has no pick-up date"},
      {"a billed ticket still open",
       {{{"Date", "2026-01-05"}, {"InvNum", "1001"}, {"Credit", "10"}, {"Type", "A"}, {"Pat", "5551234"}}},
       {},
       {{{"Num", "5551234"}, {"Num2", "0"}, {"Balance", "10"}}},
       Ticket(1001, "10"),
       Ticket(1001, "10"),
       "billed to its account, yet still open"},
      {"an account's balance not charged",
       {{{"Date", "2026-01-05"}, {"InvNum", "1001"}, {"Credit", "10"}, {"Type", "A"}, {"Pat", "5551234"}}},
       {},
       {{{"Num", "5551234"}, {"Num2", "0"}, {"Balance", "0"}}},
       {},
       Ticket(1001, "10"),
       "Balance changed by 0"},
      {"a deposit without its prepayment",
       {},
       {},
       {{{"Num", "5551234"}, {"Num2", "0"}}},
       Ticket(1001, "10", "4"),
       Ticket(1001, "10", "4"),
       "without a prepayment row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apptest::ShopData data;
    data.With("trans", c.trans).With("day", c.day).With("pat", c.pat).With("inv", c.inv).With("hist", c.hist);
    // With no baseline given, the stored figures count in full as changes, so the journal has to
    // explain all of them.
    const auto found = moneycheck::MoneyDisagreements(data.Database());
    // A case that should pass must yield no message at all. The others need one that matches, and
    // further messages are allowed: the billed ticket still open, for example, has no day row
    // either.
    if (!*c.expected) EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
    else EXPECT_TRUE(Mentions(found, c.expected)) << ::testing::PrintToString(found);
  }
}

// Every ticket line's stored total is its quantity times its unit charge
// (starch and up-charges are in the charge; a weighed bag is one unit at its
// price), and a ticket with lines is worth what they come to: the subtotal
// its receipt prints. Open tickets (inv/invl) and their history alike.
TEST(MoneyCheck, TicketLinesAndTheSubtotalTheyMake) {
  // An empty argument leaves the field out of the row instead of storing a zero, which is how a
  // note or a discount line without a total is made.
  auto line = [](const char* num, const char* numi, const char* chrg, const char* ext, const char* desc = "Ca Camisa") {
    apptest::Row r = {{"Num", num}, {"Desc", desc}};
    if (*numi) r.push_back({"Numi", numi});
    if (*chrg) r.push_back({"Chrg", chrg});
    if (*ext) r.push_back({"Ext", ext});
    return r;
  };
  // The first ticket adds up as 5.00 + 2.75 + 12.40 = 20.15, its note adding nothing. In the next
  // three cases a single line is wrong in itself: its stored total is not quantity times charge,
  // as with 2 x 2.50 kept as 2.50. A discount counts as a line with a negative charge, so leaving
  // its total out is reported too. The last case has a correct line of 5 under a ticket that says
  // 10.
  struct Case {
    const char* name;
    Rows lines;
    const char* total;
    const char* expected;  // "" none
  } cases[] = {
      {"two shirts typed, a 2.75 starch shirt, a weighed bag and a note",
       {line("1001", "2", "2.50", "5.00"), line("1001", "1", "2.75", "2.75", "Ca Camisa alm ligero"),
        line("1001", "1", "12.40", "12.40", "Lb 6.2 lb"), line("1001", "1", "", "", "Azul")},
       "20.15", ""},
      {"a quantity typed in the grid, the total left at one shirt",
       {line("1001", "2", "2.50", "2.50")}, "5.00", "total 2.5, yet 2 x 2.5 is 5"},
      {"a starch shirt whose total is the item's price",
       {line("1001", "1", "2.75", "2.50")}, "2.75", "total 2.5, yet 1 x 2.75 is 2.75"},
      {"a discount line with no total",
       {line("1001", "1", "2.50", "2.50"), line("1001", "1", "-0.25", "", "Discount")}, "2.25",
       "total 0, yet 1 x -0.25 is -0.25"},
      {"a note with a total", {line("1001", "", "", "3.00", "Azul")}, "0", "total 3, yet 0 x "},
      {"lines right, the ticket's total not theirs",
       {line("1001", "2", "2.50", "5.00")}, "10.00", "1001: Total 10, its lines' totals (the receipt's subtotal) come to 5"},
  };
  for (const Case& c : cases) {
    // The same lines are tried as open and as history, and the same message is expected both ways.
    for (const bool history : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (history ? " (history)" : " (open)"));
      apptest::ShopData data;
      data.With("trans").With("day").With("pat", {{{"Num", "5551234"}, {"Num2", "0"}}});
      const Rows ticket = Ticket(1001, c.total);
      data.With("inv", history ? Rows{} : ticket).With("invl", history ? Rows{} : c.lines);
      // The history copy is there in both passes, but in the open pass it has no lines. The
      // passing case then shows that a ticket without lines is not held to its Total.
      data.With("hist", ticket).With("histl", history ? c.lines : Rows{});
      const auto found = moneycheck::TicketLineDisagreements(data.Database());
      if (!*c.expected) EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
      else EXPECT_TRUE(Mentions(found, c.expected)) << ::testing::PrintToString(found);
      // The two checks are separate: wrong lines do not disturb the money check, as the journal,
      // the day and the client's balance are all empty here.
      EXPECT_TRUE(moneycheck::MoneyDisagreements(data.Database()).empty()) << "no money moved";
    }
  }
}

// The money check every test runs takes in the lines: a ticket whose lines
// do not make its Total fails it, a baseline taken after the seeding too.
TEST(MoneyCheck, TheMoneyCheckFailsATicketItsLinesDoNotMake) {
  apptest::ShopData data;
  data.With("trans").With("day").With("pat", {{{"Num", "5551234"}, {"Num2", "0"}}});
  // The line itself is right, 1 x 2.00 = 2.00; the fault is between it and the ticket's Total of
  // 10.
  data.With("inv").With("invl").With("hist", Ticket(1001, "10.00"))
      .With("histl", {{{"Num", "1001"}, {"Numi", "1"}, {"Desc", "Ca Camisa"}, {"Chrg", "2.00"}, {"Ext", "2.00"}}});
  // This has to hold first, so that the failure expected below can come from the lines alone.
  ASSERT_TRUE(moneycheck::MoneyDisagreements(data.Database()).empty()) << "no money moved";
  // Taken with the bad ticket already in the folder, to show that a baseline does not excuse it.
  const moneycheck::MoneyBaseline start = moneycheck::TakeMoneyBaseline(data);
  // This gtest macro catches the failure instead of letting it fail the test. It wants exactly one
  // non-fatal failure containing this text, so a second complaint from the check would break the
  // test.
  EXPECT_NONFATAL_FAILURE(moneycheck::ExpectMoneyAddsUp(data, start), "hist 1001: Total 10, its lines' totals");
}

// Measured from a baseline, only what changed since must come from the
// journal rows written since.
TEST(MoneyCheck, FromABaselineOnlyTheChangeCounts) {
  apptest::ShopData data;
  // The day's 100 and the client's 50 have no journal rows behind them, as in a folder whose past
  // is not in the journal. The plain check complains about them, and the check from a baseline
  // must not.
  data.With("trans").With("day", {{{"Date", "2026-01-05"}, {"Cash", "100"}}})
      .With("pat", {{{"Num", "5551234"}, {"Num2", "0"}, {"Balance", "50"}}})
      .With("inv").With("hist");
  for (const char* t : {"invl", "histl", "TransNI", "ARLi"}) data.With(t);
  EXPECT_FALSE(moneycheck::MoneyDisagreements(data.Database()).empty()) << "seeded figures, no journal";
  const moneycheck::MoneyBaseline start = moneycheck::TakeMoneyBaseline(data);
  // Nothing has been posted since the baseline, so the difference is zero everywhere and the
  // seeded figures drop out.
  EXPECT_TRUE(moneycheck::MoneyDisagreements(data.Database(), start).empty());
  payments::BalancePaymentInput in;
  in.Client = {5551234, 0};
  in.Paid = kdb::Currency::FromInt(15);
  // The date comes from the baseline's first day, the one day row seeded above, so the payment
  // lands on a row that already holds 100. Without that row begin() would have nothing to point
  // at.
  in.Today = start.Days.begin()->first;
  payments::PostBalancePayment(data.Database(), in);
  // The payment of 15 has to show alike in the journal, the day and the client's balance, each
  // measured against the figures before it.
  moneycheck::ExpectMoneyAddsUp(data, start);
}

}  // namespace
