// The owner's audits over a generated fixture, their printed figures
// compared with figures computed here from the same rows; the gates; and
// the taxes not sent, printed and cleared. The fixture's seed comes from
// KDB_TEST_SEED (fixed by default) and is printed on failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "app/form_registry.h"
#include "platform/report/report.h"
#include "platform/ui/testing.h"
#include "reports/audit.h"
#include "tests/app/support/shop_data.h"

namespace {

using reports::TAuditF;
using reports::TIvuF;

// strtoul yields 0 for text that does not start with a number, so a mistyped seed runs as seed 0
// and not as the default.
unsigned Seed() {
  const char* s = std::getenv("KDB_TEST_SEED");
  return s ? unsigned(std::strtoul(s, nullptr, 10)) : 20261215u;
}

// Takes the sign from the whole amount and prints both parts from its absolute value. Integer
// division alone would lose the minus of small amounts: -25 / 100 is 0, yet this gives "-0.25";
// 1205 gives "12.05".
std::string Money(long cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%ld.%02ld", cents < 0 ? "-" : "", std::labs(cents) / 100, std::labs(cents) % 100);
  return buf;
}
// "2026-12-05" for days before 2026-12-15.
std::string Day(int daysBefore) {
  // Subtracting on sys_days carries over month ends: Day(45) is "2026-10-31". A negative count
  // gives a later date, so Day(-2) is "2026-12-17".
  const auto d = std::chrono::year_month_day{std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} -
                                             std::chrono::days(daysBefore)};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
  return buf;
}
// As the list prints a date.
std::string Printed(int daysBefore) {
  const std::string d = Day(daysBefore);
  // Cuts the fixed-width text of Day by position: "2026-12-05" becomes "05/12/2026".
  return d.substr(8, 2) + "/" + d.substr(5, 2) + "/" + d.substr(0, 4);  // the shop's day first
}

// The test's own copy of a generated ticket. The rows written to hist and histl and the expected
// figures both come from it, so a field changed here must change in both places.
struct Ticket {
  int num, age;          // days before today
  // total is the sum of the lines' ext and goes to the Total column. first goes to TotalHL, and a
  // ticket counts as lowered when total is below it.
  long total, first;     // cents
  // The expectations treat any value above 0 as a changed ticket.
  int color;
  std::string oper;
  struct Line {
    int qty;
    long ext, base;  // cents: the line's amount and the item's base unit price
  };
  std::vector<Line> lines;
};

// Holds one set of shop rows, one form and the recorded print jobs. A test writes its rows first,
// then opens the form, then presses its buttons and reads the texts of the last job.
class Audits : public ::testing::Test {
 protected:
  void SetUp() override {
    h.dialogs.AcknowledgeMessages();
    // The recorded jobs are kept outside the fixture, so a job of an earlier test would otherwise
    // be the one Texts() reads.
    rpt::ClearRecordedJobs();
    // The submit hook does nothing, so a print under test ends in the recorded job. TearDown puts
    // an empty hook back for the tests that follow.
    rpt::SetPrinterSubmit([](const std::string&, const std::string&, const std::string&, int) {});
  }
  void TearDown() override {
    rpt::SetPrinterSubmit({});
    EXPECT_TRUE(h.Problems().empty()) << "seed " << seed;
  }
  // Uses the session of the fixture's own tables, so the forms read the rows the test has written.
  reports::ReportDb Db() { return {data.Table("hist").SessionName(), "vovovovav"}; }

  // Tickets of the last 90 days; lines priced below, at or above their base.
  void MakeHistory() {
    // All choices come from this one generator in a fixed sequence, so an added or moved pick
    // changes every later ticket of the same seed. The distribution's algorithm is left to the
    // standard library, so a seed repeats the same tickets only under the same library.
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    apptest::Rows hist, histl;
    for (int n = 0; n < 60; ++n) {
      // The picks for age, color and operator run in this order because a braced list is evaluated
      // from left to right. total and first start at 0 and are filled in below.
      Ticket t{7001 + n, pick(0, 90), 0, 0, pick(0, 2), pick(0, 1) ? "A1" : "B2", {}};
      for (int l = pick(1, 3); l > 0; --l) {
        const int qty = pick(0, 3);
        const long base = 100L * pick(2, 9);
        const int how = pick(0, 2);  // below, at, above the base
        // A line below its base loses 25 to 200 cents: 2 pieces at 500 with a pick of 4 give 1000
        // - 100 = 900. With quantity 0 the same case gives a negative amount, which still counts
        // as a down-charge because it is below 0 * base.
        const long ext = qty * base + (how == 0 ? -25L * pick(1, 8) : how == 1 ? 0 : 50);
        t.lines.push_back({qty, ext, base});
        t.total += ext;
        histl.push_back({{"Num", std::to_string(t.num)}, {"Numi", std::to_string(qty)},
                         {"Ext", Money(ext)},           {"ExtLUpch", Money(base)}, {"Desc", "Camisa"}});
      }
      // Half the draws put the first total 1 to 5 dollars above the present one, a lowered ticket.
      // The rest put it 0 to 2 dollars below, and the 0 gives equal totals, which must not be
      // listed as lowered.
      t.first = t.total + (pick(0, 1) ? 100L * pick(1, 5) : -100L * pick(0, 2));
      hist.push_back({{"Num", std::to_string(t.num)}, {"Pat", "5551234"}, {"PatName", "CLIENTE " + std::to_string(n)},
                      {"Date", Day(t.age)}, {"Oper", t.oper}, {"Total", Money(t.total)}, {"TotalHL", Money(t.first)},
                      {"Color", std::to_string(t.color)}});
      tickets.push_back(t);
    }
    data.With("hist", hist).With("histl", histl);
  }

  TAuditF& Form(int rank = 4) {
    // The form asks for the rank through the callback each time, so the value lives in a member
    // that outlasts this call.
    rank_ = rank;
    form = std::make_unique<TAuditF>(Db(), [this] { return rank_; });
    form->Show();
    return *form;
  }
  // Chooses a date-range audit and prints it over its default range.
  std::vector<std::string> PrintRange(ui::SpeedButton& button) {
    // Choosing the audit brings up the print button and printing hides it again, so each call has
    // to choose anew. The calendars are left alone, which is what makes the audit's default range
    // apply.
    button.UserClick();
    EXPECT_TRUE(form->BtnPrintReport.Visible());
    form->BtnPrintReport.UserClick();
    EXPECT_FALSE(form->BtnPrintReport.Visible());
    return Texts();
  }
  static std::vector<std::string> Texts() {
    // An ASSERT cannot be used in a function that returns a value. The EXPECT records the failure
    // and the early return below keeps back() from being called on an empty list.
    EXPECT_FALSE(rpt::RecordedJobs().empty());
    std::vector<std::string> all;
    if (rpt::RecordedJobs().empty()) return all;
    // Joins the pages of the last job only, in printed order, so neighbouring texts stay
    // neighbours. The checks on amounts and counts depend on that.
    for (const auto& page : rpt::RecordedJobs().back().Pages) all.insert(all.end(), page.begin(), page.end());
    return all;
  }
  // Counts whole texts that are equal to s, not parts of them, so a ticket number inside a longer
  // text does not count.
  static int Count(const std::vector<std::string>& texts, const std::string& s) {
    return int(std::count(texts.begin(), texts.end(), s));
  }

  unsigned seed = Seed();
  // The clock is fixed on the day that Day() counts back from. The two dates must change together,
  // or each age would fall on the wrong side of a range.
  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 15, 9, 0)};
  apptest::ShopData data;
  std::vector<Ticket> tickets;
  std::unique_ptr<TAuditF> form;
  int rank_ = 4;
};

TEST_F(Audits, LoweredAndChangedTicketsAreListedAsComputedFromTheHistory) {
  MakeHistory();
  Form();
  const std::vector<std::string> lowered = PrintRange(form->SBLowerTotal);
  EXPECT_EQ(form->fromv, "qch");
  EXPECT_EQ(Count(lowered, "Invoice with Lower Totals"), 1);
  const std::vector<std::string> changed = PrintRange(form->SBChanged);
  EXPECT_EQ(Count(changed, "Changed Invoices"), 1);
  int listedLowered = 0, listedChanged = 0;
  for (const Ticket& t : tickets) {
    SCOPED_TRACE("ticket " + std::to_string(t.num) + ", seed " + std::to_string(seed));
    // The default range of these two audits reaches 30 days back with the 30th day included. No
    // upper check is needed, as the generated ages start at 0.
    const bool inRange = t.age <= 30;
    // A ticket with color 1, total 900 and first 1200 belongs in both lists. With color 0 it is in
    // neither, and with first 900 it is only among the changed.
    const bool isLowered = inRange && t.color > 0 && t.total < t.first;
    const bool isChanged = inRange && t.color > 0;
    EXPECT_EQ(Count(lowered, std::to_string(t.num)), isLowered ? 1 : 0);
    EXPECT_EQ(Count(changed, std::to_string(t.num)), isChanged ? 1 : 0);
    listedLowered += isLowered;
    listedChanged += isChanged;
  }
  // Guards against an empty success: with no lowered ticket in the fixture the loop above would
  // check nothing but absences.
  EXPECT_GT(listedLowered, 0);
  EXPECT_GT(listedChanged, listedLowered);  // changed without being lowered: only in the list of changes
}

TEST_F(Audits, DownchargesListOnlyLinesBelowQuantityTimesBaseAndSumByOperator) {
  MakeHistory();
  Form();
  const std::vector<std::string> lines = PrintRange(form->SBDowncharges);
  EXPECT_EQ(form->fromv, "qDch");
  int expectedLines = 0;
  std::map<std::string, long> byOper;
  // This audit reaches 60 days back, not 30. A line of 2 pieces at 500 charged 900 counts with
  // -100, while a line at or above 1000 does not count.
  for (const Ticket& t : tickets)
    for (const Ticket::Line& l : t.lines)
      if (t.age <= 60 && l.ext < l.qty * l.base) {
        ++expectedLines;
        byOper[t.oper] += l.ext - l.qty * l.base;
      }
  // One line of the list per down-charged line: its base price heads it.
  int listed = 0;
  // A ticket with two down-charged lines is printed twice, so only the sum over all tickets can be
  // compared with the number of lines.
  for (const Ticket& t : tickets) listed += Count(lines, std::to_string(t.num));
  EXPECT_EQ(listed, expectedLines) << "seed " << seed;

  const std::vector<std::string> sums = PrintRange(form->SBDownchargeOper);
  EXPECT_EQ(Count(sums, "DownCharge by Oper"), 1);
  for (const auto& [oper, cents] : byOper) {
    auto at = std::find(sums.begin(), sums.end(), oper);
    ASSERT_NE(at, sums.end()) << oper;
    // The list prints an operator's sum just before the name, so the name must not be the first
    // text or at - 1 would point before the list.
    ASSERT_NE(at, sums.begin());
    EXPECT_EQ(*(at - 1), Money(cents)) << oper << ", seed " << seed;
  }
}

TEST_F(Audits, CheckoutsCountOnlySRowsAndOperatorsWithOtherRowsShowZero) {
  // Mixes codes, operators and days: A1 has two S rows and one D yesterday, B2 only a D yesterday
  // but an S the day before, and C3 lies outside the range.
  data.With("Log", {{{"Date", Day(1)}, {"Oper", "A1"}, {"LogCode", "S"}, {"Time", "09:00:00"}},
                    {{"Date", Day(1)}, {"Oper", "A1"}, {"LogCode", "S"}, {"Time", "10:00:00"}},
                    {{"Date", Day(1)}, {"Oper", "A1"}, {"LogCode", "D"}, {"Time", "11:00:00"}},
                    {{"Date", Day(1)}, {"Oper", "B2"}, {"LogCode", "D"}, {"Time", "12:00:00"}},
                    {{"Date", Day(2)}, {"Oper", "B2"}, {"LogCode", "S"}, {"Time", "08:00:00"}},
                    {{"Date", Day(45)}, {"Oper", "C3"}, {"LogCode", "S"}, {"Time", "08:00:00"}}});
  Form();
  const std::vector<std::string> texts = PrintRange(form->SBCheckouts);
  auto row = [&](int age, const std::string& oper) {
    // Looks for date, operator and count as three neighbouring texts. Writing the bound as i + 2 <
    // size() keeps it right for short lists, where size() - 2 would wrap around.
    for (size_t i = 0; i + 2 < texts.size(); ++i)
      if (texts[i] == Printed(age) && texts[i + 1] == oper) return texts[i + 2];
    // Kept apart from "0", so that a row that is absent and a row with no checkouts cannot be
    // confused.
    return std::string("(none)");
  };
  EXPECT_EQ(row(1, "A1"), "2");
  EXPECT_EQ(row(1, "B2"), "0");
  EXPECT_EQ(row(2, "B2"), "1");
  EXPECT_EQ(row(45, "C3"), "(none)");  // before the range

  // The drawer log lists every row of the range, grouped by operator.
  const std::vector<std::string> drawer = PrintRange(form->SBDrawerLog);
  EXPECT_EQ(Count(drawer, "Open Drawer Report"), 1);
  EXPECT_EQ(Count(drawer, "D"), 2);
  // Two of A1 yesterday and one of B2 the day before; the S of C3 is too old.
  EXPECT_EQ(Count(drawer, "S"), 3);
  // A heading each time the operator changes in date order: B2 two days
  // ago, then A1 and B2 yesterday.
  EXPECT_EQ(Count(drawer, "A1"), 1);
  EXPECT_EQ(Count(drawer, "B2"), 2);
  EXPECT_EQ(Count(drawer, "C3"), 0);
}

TEST_F(Audits, DiscountsAtPickUpAreThePaymentsOfTheRangeWithADiscount) {
  // Each row that must be missing fails for one reason only: 9102 is in the range but has no
  // discount, and 9103 has a discount but is 40 days old.
  data.With("trans", {{{"Date", Day(3)}, {"InvNum", "9101"}, {"Disc", "2.50"}, {"Discl", "1"}},
                      {{"Date", Day(4)}, {"InvNum", "9102"}, {"Disc", "0"}},
                      {{"Date", Day(40)}, {"InvNum", "9103"}, {"Disc", "4.00"}}});
  Form();
  const std::vector<std::string> texts = PrintRange(form->SBDiscounts);
  EXPECT_EQ(Count(texts, "9101"), 1);
  EXPECT_EQ(Count(texts, "2.50"), 1);
  EXPECT_EQ(Count(texts, "9102"), 0);
  EXPECT_EQ(Count(texts, "9103"), 0);
}

TEST_F(Audits, NotReportedCoversLookUpsSinceTwoDaysAgoWhateverTheCalendarsShow) {
  // A ticket is expected when its Pat and Pat2 both match a look-up and its Ddate has come. 8003
  // is due today and already counts, while 8002 is due on the 17th.
  data.With("ConvVw", {{{"Date", Day(1)}, {"Pat", "100"}, {"Pat2", "0"}, {"Oper", "A1"}, {"Time", "10:00:00"}},
                       {{"Date", Day(0)}, {"Pat", "100"}, {"Pat2", "0"}, {"Oper", "A1"}, {"Time", "11:00:00"}},
                       {{"Date", Day(2)}, {"Pat", "200"}, {"Pat2", "1"}, {"Oper", "B2"}, {"Time", "09:00:00"}},
                       {{"Date", Day(3)}, {"Pat", "300"}, {"Pat2", "0"}, {"Oper", "B2"}, {"Time", "09:00:00"}}})
      .With("inv", {{{"Num", "8001"}, {"Pat", "100"}, {"Pat2", "0"}, {"Ddate", Day(1)}},
                    {{"Num", "8002"}, {"Pat", "100"}, {"Pat2", "0"}, {"Ddate", Day(-2)}},  // not due yet
                    {{"Num", "8003"}, {"Pat", "200"}, {"Pat2", "1"}, {"Ddate", Day(0)}},
                    {{"Num", "8004"}, {"Pat", "200"}, {"Pat2", "0"}, {"Ddate", Day(5)}},  // another family member
                    {{"Num", "8005"}, {"Pat", "300"}, {"Pat2", "0"}, {"Ddate", Day(5)}}});  // looked up too long ago
  Form();
  form->SBLowerTotal.UserClick();  // calendars set to another range: no effect
  form->MCalendarF.UserSetDateTime(ui::MakeDateTime(2026, 1, 1));
  // This audit prints straight from its own button, without the separate print button that
  // PrintRange presses.
  form->SBNotReported.UserClick();
  const std::vector<std::string> texts = Texts();
  EXPECT_EQ(Count(texts, "Facturas NO recojidas por cliente"), 1);
  EXPECT_EQ(Count(texts, "8001"), 1);  // looked up twice, listed once
  EXPECT_EQ(Count(texts, "8003"), 1);
  for (const char* n : {"8002", "8004", "8005"}) EXPECT_EQ(Count(texts, n), 0) << n;
  // The headings are compared letter for letter with what is printed, including "Prometda".
  for (const char* s : {"Factura", "Prometda", "Revisada", "Cliente", "Cli2", "Trmnl", "Turno", "Hora", "Oper",
                        "Page 1 of 1"})
    EXPECT_EQ(Count(texts, s), 1) << s;
}

TEST_F(Audits, ARankBelowAButtonsGateIsToldAndNothingOpens) {
  // An empty form stands in under the class name, so the test sees whether the button opens it
  // without needing the data of the real one.
  app::Forms().Register("TTrasRecnumF", [](const app::FormContext&) {
    auto f = std::make_unique<ui::Form>("TTrasRecnumF", "TrasRecnumF");
    return f;
  });
  struct Case {
    int rank;
    // A pointer to member names the button before any form exists; each case builds its own form
    // and applies the pointer to it.
    ui::SpeedButton TAuditF::*button;
    bool opens;
  };
  const Case cases[] = {{3, &TAuditF::SBSequence, false}, {4, &TAuditF::SBSequence, true},
                        {2, &TAuditF::SBTaxNotSent, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    Form(c.rank);
    // Messages and modal forms pile up over the cases, so each case compares with the count taken
    // just before its click.
    const size_t shown = h.dialogs.Texts().size();
    if (c.opens) h.driver.OnModal("TTrasRecnumF", [](ui::Form& f) { f.ModalResult = ui::mrCancel; });
    const size_t before = h.driver.ModalLog().size();
    (form.get()->*c.button).UserClick();
    EXPECT_EQ(h.driver.ModalLog().size(), before + (c.opens ? 1 : 0));
    const std::vector<std::string> texts = h.dialogs.Texts();
    // An ASSERT, because back() below needs at least one text.
    ASSERT_EQ(texts.size(), shown + (c.opens ? 0 : 1));
    if (!c.opens) {
      EXPECT_EQ(texts.back(), "Operator not allowed");
    }
  }
  app::Forms().Unregister("TTrasRecnumF");
}

TEST(AuditForms, TheShellReachesThemByClassName) {
  reports::RegisterAuditForms();
  for (const char* name : {"TAuditF", "TIvuF", "TRepBuilderF", "TRepExplorerF"}) EXPECT_TRUE(app::Forms().Has(name)) << name;
}

TEST_F(Audits, TheLauncherOpensTheExplorerOnlyFromRankFour) {
  // The explorer itself stands in: the launcher's gate is what is tested.
  app::Forms().Register("TRepExplorerF", [](const app::FormContext&) {
    return std::make_unique<ui::Form>("TRepExplorerF", "RepExplorerF");
  });
  for (int rank : {3, 4}) {
    SCOPED_TRACE(rank);
    // A new launcher for each rank, with the rank copied into its callback.
    reports::TRepBuilderF f([rank] { return rank; });
    f.Show();
    EXPECT_EQ(f.Memo1.Lines[0], "Press the launch button to display the Report Explorer.");
    const size_t before = h.driver.ModalLog().size();
    if (rank >= 4) h.driver.OnModal("TRepExplorerF", [](ui::Form& e) { e.ModalResult = ui::mrCancel; });
    f.Launch.UserClick();
    EXPECT_EQ(h.driver.ModalLog().size(), before + (rank >= 4 ? 1 : 0));
  }
  // One message for both rounds together: rank 3 is refused and rank 4 adds none.
  EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{"Operator not allowed"});
  reports::RegisterAuditForms();
}

// ---------------------------------------------------------------------------

class TaxesNotSent : public Audits {
 protected:
  static apptest::Row Sale(int age, int inv, const char* pay) {
    return {{"Date", Day(age)}, {"InvNum", std::to_string(inv)}, {"Pay", pay}, {"Tax1", "0.70"}, {"Oper", "A1"}};
  }
  // Counts the whole table and not just the form's period, so rows outside the range that went
  // missing would show too.
  int Rows() {
    kdb::TKDBTable& t = data.Open("TransNI");
    const int n = t.RecordCount();
    t.Close();
    return n;
  }
  // From 1 to 15 December: sales of 1 or 2 days ago are inside, one of 30 days ago (15 November)
  // is not.
  void Range(TIvuF& f) {
    f.DateTF.UserSetDateTime(ui::MakeDateTime(2026, 12, 1));
    f.DateTT.UserSetDateTime(ui::MakeDateTime(2026, 12, 15));
  }
};

TEST_F(TaxesNotSent, ClearingConfirmsAndTakesOnlyThePrintedRowsAllAtOnce) {
  data.With("TransNI", {Sale(1, 9201, "10.00"), Sale(2, 9202, "20.00"), Sale(30, 9203, "30.00")});
  TIvuF f(Db(), [] { return 3; });
  f.Show();
  EXPECT_FALSE(f.Borrar.Visible());
  Range(f);
  EXPECT_EQ(f.wwDBGrid1.RowCount(), 2);
  f.Imprimir.UserClick();
  const std::vector<std::string> texts = Texts();
  for (const char* s : {"Enviar IVU", "9201", "9202", "10.00", "20.00", "Page 1 of 1"})
    EXPECT_EQ(Count(texts, s), 1) << s;
  ASSERT_TRUE(f.Borrar.Visible());

  // A sale written after the print: it was never seen, so it stays.
  {
    kdb::TKDBTable& t = data.Open("TransNI");
    // Dated today and so inside the chosen period; only the memory of what was printed can keep
    // this row from being cleared.
    apptest::ShopData::Append(t, Sale(0, 9204, "40.00"));
    t.Close();
  }
  h.dialogs.Answer(ui::mrNo);
  f.Borrar.UserClick();
  // Three rows from the start and the one added later: answering no removes nothing.
  EXPECT_EQ(Rows(), 4);
  h.dialogs.Answer(ui::mrYes);
  f.Borrar.UserClick();
  ASSERT_EQ(h.dialogs.Texts().size(), 2u);
  // The question counts the 2 printed rows, although 3 now lie in the period.
  EXPECT_EQ(h.dialogs.Texts()[1], "Borrar las 2 lineas impresas de impuestos no enviados?");
  EXPECT_EQ(Rows(), 2);
  kdb::TKDBTable& t = data.Open("TransNI");
  std::set<int> left;
  for (t.First(); !t.Eof(); t.Next()) left.insert(t.FieldByName("InvNum").AsInteger());
  EXPECT_EQ(left, (std::set<int>{9203, 9204}));
  t.Close();
  EXPECT_FALSE(f.Borrar.Visible());
}

TEST_F(TaxesNotSent, ClearingBelowRankThreeIsRefusedAndAPickerChangeAsksForANewPrint) {
  data.With("TransNI", {Sale(1, 9201, "10.00")});
  int rank = 2;
  // The rank is captured by reference, so raising it below takes effect in the form already open.
  TIvuF f(Db(), [&] { return rank; });
  f.Show();
  Range(f);
  f.Imprimir.UserClick();
  f.Borrar.UserClick();
  // The refusal is the only message, so the question whether to clear was not asked.
  EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{"Operator not allowed"});
  EXPECT_EQ(Rows(), 1);
  rank = 3;
  // Changing a date makes the printed rows differ from the chosen period, so clearing is withdrawn
  // even though the rank would now allow it.
  f.DateTF.UserSetDateTime(ui::MakeDateTime(2026, 11, 30));
  EXPECT_FALSE(f.Borrar.Visible());
}

}  // namespace
