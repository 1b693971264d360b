/*
 * Adds random but repeatable details and lines to generated tickets, then turns them into text
 * rows for a test database. The constructor does all the drawing: each ticket gets one TicketMore
 * at its own position and one to four Lines tied to it by number. WriteTo hands the rows over as
 * tables, while tests can total the same structs in whole cents. One generator serves all draws,
 * so adding, dropping or reordering a pick changes the data drawn after it.
 */
#pragma once
// The fixture year (fixture_year.h) with what the analysis windows read
// besides: each ticket's promised date, due time, conveyor slot, client
// pair and name, taxes and deposit, and its lines (department, price menu,
// quantity, pieces, difficulty, prices), made from the same seed. Rows are
// kept here so a test can compute each figure in plain C++.

#include <random>
#include <string>
#include <vector>

#include "tests/reports/fixture_year.h"

namespace reportstest {

struct Line {
  int Num = 0, Numi = 0, Totpc1 = 0, Totpc2 = 0, Dist = 0, Menu = 0, Opt = 1, RecNum = 0;
  double DifRate = 1;
  long long Chrg = 0, ExtLUpch = 0;  // cents
  std::string Desc;
  // Whole cents keep the product exact; a line with quantity 0 comes to 0 whatever its charge.
  long long Ext() const { return Chrg * Numi; }
};
struct TicketMore {
  sys_days DDate;
  int DueHour = 17;
  std::string Conv;
  int Pat = 0, Pat2 = 0;
  std::string PatName;
  long long Tax1 = 0, Tax2 = 0, Deposit = 0;
  int Toti2 = 0;
};

struct AnalysisYear {
  FixtureYear Year;
  std::vector<TicketMore> HistMore, InvMore;  // by position in Year.Hist and Year.Inv
  std::vector<Line> HistLines, InvLines;

  explicit AnalysisYear(unsigned seed) : Year(seed) {
    std::mt19937 rng(seed + 1);
    // Both ends are included, so a pick used as an index must stop at the array's length minus
    // one.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char* descs[] = {"Camisa", "Pantalon", "Traje", "Ruedo", "Vestido", "Cortina"};
    const char* names[] = {"Rivera", "O'Neil", "Diaz", "Cruz <b>", "Soto"};
    // The count runs on from the history lines into the active ones, so no RecNum appears twice
    // across the two lists.
    int rec = 1;
    auto more = [&](const Ticket& t, bool active) {
      TicketMore m;
      m.DDate = t.Date + days(pick(0, 9));
      m.DueHour = pick(0, 3) == 0 ? 12 : 17;
      m.Conv = pick(0, 2) == 0 ? std::string() : "A" + std::to_string(pick(1, 400));
      // About a third of active tickets keep a slot: two in three get one, then half of those lose
      // it. For history tickets the test stops at `active` and uses up no draw.
      if (active && pick(0, 1) == 0) m.Conv.clear();
      m.Pat = 5550000 + pick(0, 14);
      m.Pat2 = pick(0, 3) == 0 ? 1 : 0;
      // The name is computed from the pair, not drawn, so a pair has the same name on all its
      // tickets. Different pairs can share one: 5550002 with 1 and 5550003 with 0 both give index
      // 3.
      m.PatName = names[(m.Pat + m.Pat2) % 5];
      // Fractions of a cent are dropped: a total of 1050 gives 73, not 73.5, and 42 on the next
      // line.
      m.Tax1 = t.Total * 7 / 100;
      m.Tax2 = t.Total * 4 / 100;
      // A deposit can equal the total but not pass it. The draw needs a total that is not negative
      // and fits an int.
      m.Deposit = pick(0, 2) == 0 ? pick(0, int(t.Total)) : 0;
      m.Toti2 = pick(0, 3);
      return m;
    };
    auto lines = [&](const Ticket& t, std::vector<Line>& out) {
      const int n = pick(1, 4);
      for (int i = 0; i < n; ++i) {
        Line l;
        l.Num = t.Num;
        l.RecNum = rec++;
        l.Numi = pick(0, 9) == 0 ? 0 : pick(1, 4);
        l.Totpc1 = pick(0, 3);
        l.Totpc2 = pick(0, 2);
        const int d = pick(0, 14);
        l.Dist = d == 13 ? -1 : d;  // 11, 12 and -1: in no department column
        const int menus[] = {1, 2, 5, 8, 9, 10, 12, 13, 14, 15, 16, 17, 21, 22, 900, 955, 999, 1000};
        l.Menu = menus[pick(0, 17)];
        l.Opt = pick(1, 3);
        const double rates[] = {0, 1, 1.5, 2};
        l.DifRate = rates[pick(0, 3)];
        l.ExtLUpch = pick(100, 2000);
        const int r = pick(0, 3);
        // A quarter of the lines charge more than ExtLUpch, a quarter less and half the same.
        // ExtLUpch is at least 100 and the cut at most 99, so the charge stays at 1 cent or more.
        l.Chrg = r == 0 ? l.ExtLUpch + pick(1, 300) : r == 1 ? l.ExtLUpch - pick(1, 99) : l.ExtLUpch;
        l.Desc = descs[pick(0, 5)];
        out.push_back(l);
      }
    };
    for (const Ticket& t : Year.Hist) {
      HistMore.push_back(more(t, false));
      lines(t, HistLines);
    }
    for (const Ticket& t : Year.Inv) {
      InvMore.push_back(more(t, true));
      lines(t, InvLines);
    }
  }

  static apptest::Rows TicketRows(const std::vector<Ticket>& v, const std::vector<TicketMore>& m) {
    apptest::Rows rows = FixtureYear::TicketRows(v);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Rows and details are matched by index alone, so m must be in the same order as v.
      const TicketMore& x = m[i];
      rows[i].insert(rows[i].end(), {{"Ddate", DateText(x.DDate)}, {"Timeout", TimeText(x.DueHour, 0)},
                                     {"Conv", x.Conv}, {"PatName", x.PatName}, {"Tax1", Money(x.Tax1)},
                                     {"Tax2", Money(x.Tax2)}, {"Deposit", Money(x.Deposit)},
                                     {"Toti2", std::to_string(x.Toti2)}, {"Pat2", std::to_string(x.Pat2)}});
      // Pat is overwritten where the fixture's row holds it, not appended, so the field doesn't
      // appear twice.
      for (auto& [f, val] : rows[i])
        if (f == "Pat") val = std::to_string(x.Pat);
    }
    return rows;
  }
  static apptest::Rows LineRows(const std::vector<Line>& v) {
    apptest::Rows rows;
    char rate[16];
    for (const Line& l : v) {
      // %g drops trailing zeros, so the rates come out as 0, 1, 1.5 and 2.
      std::snprintf(rate, sizeof rate, "%g", l.DifRate);
      rows.push_back({{"Num", std::to_string(l.Num)}, {"Numi", std::to_string(l.Numi)}, {"Desc", l.Desc},
                      {"Totpc1", std::to_string(l.Totpc1)}, {"Totpc2", std::to_string(l.Totpc2)},
                      {"Dist", std::to_string(l.Dist)}, {"MenuNum", std::to_string(l.Menu)},
                      {"MenuOpt", std::to_string(l.Opt)}, {"DifRate", rate}, {"Chrg", Money(l.Chrg)},
                      {"ExtLUpch", Money(l.ExtLUpch)}, {"Ext", Money(l.Ext())}});
    }
    return rows;
  }
  void WriteTo(apptest::ShopData& data) const {
    data.With("inv", TicketRows(Year.Inv, InvMore))
        .With("hist", TicketRows(Year.Hist, HistMore))
        .With("invl", LineRows(InvLines))
        .With("histl", LineRows(HistLines))
        .With("day", Year.DayRows());
  }
  // The ticket of a history line.
  const Ticket& HistTicket(int num, const TicketMore** m = nullptr) const {
    for (std::size_t i = 0; i < Year.Hist.size(); ++i)
      if (Year.Hist[i].Num == num) {
        // The pointer and the returned reference point into this object's vectors and last only as
        // long as those stay unchanged.
        if (m) *m = &HistMore[i];
        return Year.Hist[i];
      }
    throw std::out_of_range("no ticket " + std::to_string(num));
  }
};

}  // namespace reportstest
