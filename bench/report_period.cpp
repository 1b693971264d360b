// The period report family over a year of a busy shop: each of the 39
// report windows made and shown headless (statement run, grid and chart
// filled), on its default period and on the whole year.
//
//   report_period [--small] [--runs N] [--only CLASS] [--busy N]
//     --only: that member alone, for a profile; --busy N: N processes kept
//     spinning on this benchmark's own cores while the members run (after
//     the set-up), for the figures of a busy machine
//
// Set-up: one data folder built from the catalogue and opened shared (as
// every workstation opens it), holding 100,000 history tickets, 100,000
// active tickets, 1,000,000 history lines, 300,000 journal rows and the 365
// day rows of 2026, dates spread over the year (--small: 2,000 / 2,000 /
// 20,000 / 6,000 / 365, to check that it runs). The clock stands on
// 2026-12-31. Every member is measured alike: the time from making the
// window to its grid and chart filled ("open", its default period), and
// the time to run again over 2026-01-01..2026-12-31 and fill both
// ("year"). Then the browsers' first screen: the invoice browser (active
// and history, last 7 days, footers of a rank-4 operator) and the day
// browser (last 365 days), made and shown until the grid holds its rows.
// Medians of N runs after one warm-up, with the load average: the machine
// is shared. Goals: each member ready in under 1 s, each browser's first
// screen in under 0.5 s.

#include <time.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_busy.h"
#include "bench/bench_stats.h"
#include "platform/ui/testing.h"
#include "reports/day_browser.h"
#include "reports/invoice_browser.h"
#include "reports/period_forms.h"
#include "tests/app/support/shop_data.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

std::string DateText(int dayOfYear) {
  std::chrono::sys_days d = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1} + std::chrono::days(dayOfYear);
  const std::chrono::year_month_day ymd{d};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return buf;
}

void Fill(apptest::ShopData& data, int tickets, int lines, int journal) {
  std::mt19937 rng(2026);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char* opers[] = {"AA", "BB", "CC", "DD", "EE", "FF"};
  std::vector<std::string> dates;
  for (int i = 0; i < 365; ++i) dates.push_back(DateText(i));
  char time[16];
  for (const char* name : {"hist", "inv"}) {
    kdb::TKDBTable& t = data.Table(name);
    t.SetExclusive(true);
    t.Open();
    for (int n = 1; n <= tickets; ++n) {
      t.Append();
      t.FieldByName("Num").SetAsInteger(n);
      t.FieldByName("Pat").SetAsInteger(7870000 + n % 5000);
      t.FieldByName("Date").SetAsString(dates[std::size_t(pick(0, 364))]);
      std::snprintf(time, sizeof time, "%02d:%02d:00", pick(6, 20), pick(0, 59));
      t.FieldByName("TimeIn").SetAsString(time);
      t.FieldByName("Oper").SetAsString(opers[pick(0, 5)]);
      t.FieldByName("Wsid").SetAsInteger(pick(1, 4));
      t.FieldByName("Shift").SetAsInteger(pick(1, 3));
      t.FieldByName("Total").SetAsString(std::to_string(pick(5, 80)) + ".50");
      t.FieldByName("TotalHL").SetAsString("90.00");
      t.FieldByName("Toti").SetAsInteger(pick(1, 10));
      t.Post();
    }
    t.Close();
  }
  {
    kdb::TKDBTable& t = data.Table("histl");
    t.SetExclusive(true);
    t.Open();
    for (int i = 0; i < lines; ++i) {
      t.Append();
      t.FieldByName("Num").SetAsInteger(1 + i % tickets);
      t.FieldByName("Numi").SetAsInteger(1);
      t.FieldByName("Desc").SetAsString("Camisa");
      t.FieldByName("Chrg").SetAsString("2.55");
      t.FieldByName("MenuNum").SetAsInteger(1);
      t.Post();
    }
    t.Close();
  }
  {
    kdb::TKDBTable& t = data.Table("trans");
    t.SetExclusive(true);
    t.Open();
    const char* types[] = {"P", "P", "P", "C"};
    for (int i = 0; i < journal; ++i) {
      t.Append();
      t.FieldByName("Date").SetAsString(dates[std::size_t(pick(0, 364))]);
      t.FieldByName("InvNum").SetAsInteger(1 + i % tickets);
      t.FieldByName("Pay").SetAsString(std::to_string(pick(5, 80)) + ".25");
      t.FieldByName("Tax1").SetAsString("1.40");
      t.FieldByName("Tax2").SetAsString("0.80");
      t.FieldByName("Disc").SetAsString(pick(0, 5) == 0 ? "1.00" : "0");
      t.FieldByName("Oper").SetAsString(opers[pick(0, 5)]);
      std::snprintf(time, sizeof time, "%02d:%02d:00", pick(6, 20), pick(0, 59));
      t.FieldByName("Time").SetAsString(time);
      t.FieldByName("Wsid").SetAsInteger(pick(1, 4));
      t.FieldByName("Shift").SetAsInteger(pick(1, 3));
      t.FieldByName("Type").SetAsString(types[pick(0, 3)]);
      t.Post();
    }
    t.Close();
  }
  {
    kdb::TKDBTable& t = data.Table("day");
    t.SetExclusive(true);
    t.Open();
    for (const std::string& d : dates) {
      t.Append();
      t.FieldByName("Date").SetAsString(d);
      t.FieldByName("TotSale").SetAsString(std::to_string(pick(500, 3000)));
      t.FieldByName("TotDollarIn").SetAsString(std::to_string(pick(500, 3000)));
      t.FieldByName("ItemQty").SetAsInteger(pick(50, 500));
      t.FieldByName("Cntrout").SetAsInteger(pick(50, 500));
      t.FieldByName("Cliin").SetAsInteger(pick(20, 120));
      t.FieldByName("CliOut").SetAsInteger(pick(20, 120));
      t.Post();
    }
    t.Close();
  }
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The process's processor time so far: on a busy machine steadier than the
// wall clock, which also counts the waits for a core.
double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  bool small = false;
  int runs = 5;
  std::string only;
  int busy = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--small") small = true;
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--busy" && i + 1 < argc) busy = std::max(0, std::atoi(argv[++i]));
  }
  const int tickets = small ? 2000 : 100000, lines = small ? 20000 : 1000000, journal = small ? 6000 : 300000;
  ui::ScopedHeadless h(ui::MakeDateTime(2026, 12, 31, 18, 0));
  apptest::ShopData data;
  for (const char* name : {"inv", "hist", "histl", "trans", "day"}) data.With(name);
  const auto fillStart = Clock::now();
  Fill(data, tickets, lines, journal);
  std::printf("set-up: data folder from the catalogue, opened shared; %d history tickets, %d active tickets, %d history "
              "lines, %d journal rows, 365 day rows (filled in %.1f s)\n",
              tickets, tickets, lines, journal, Ms(Clock::now() - fillStart) / 1000);
  std::printf("each member alike: made, shown headless, statement run, grid and chart filled; medians of %d runs after "
              "one warm-up\n",
              runs);
  std::printf("load average at start: %s\n", LoadAverage().c_str());
  bench::TBusyLoad::PrintLoad(busy, "while the members run");
  std::printf("\n");
  bench::TBusyLoad spinners;
  if (busy > 0 && !spinners.Start(busy)) {
    std::fprintf(stderr, "cannot start the spinning processes\n");
    return 1;
  }
  std::printf("%-18s %12s %12s %8s %12s %12s\n", "member", "open", "year", "rows", "open CPU", "year CPU");
  const reports::ReportDb db{data.Table("day").SessionName(), "vovovovav"};
  int withinGoal = 0, measured = 0;
  double worst = 0;
  for (const reports::PeriodMember& m : reports::PeriodMembers()) {
    if (!only.empty() && m.ClassName != only) continue;
    std::vector<double> open, year, openCpu, yearCpu;
    int rows = 0;
    for (int r = 0; r <= runs; ++r) {
      const auto t0 = Clock::now();
      const double c0 = CpuMs();
      auto form = std::make_unique<reports::TPeriodReportF>(m, db);
      form->Show();
      const auto t1 = Clock::now();
      const double c1 = CpuMs();
      form->wwDBDateTF.DateTime = ui::MakeDateTime(2026, 1, 1);
      form->wwDBDateTT.DateTime = ui::MakeDateTime(2026, 12, 31);
      form->Reopen();
      const auto t2 = Clock::now();
      const double c2 = CpuMs();
      rows = form->Q1->RecordCount();
      if (m.Chart != reports::ChartKind::None && form->Series1.Count() != rows) {
        std::fprintf(stderr, "%s: %d bars for %d rows\n", m.ClassName.c_str(), form->Series1.Count(), rows);
        return 1;
      }
      if (r == 0) continue;  // warm-up
      open.push_back(Ms(t1 - t0));
      year.push_back(Ms(t2 - t1));
      openCpu.push_back(c1 - c0);
      yearCpu.push_back(c2 - c1);
    }
    ++measured;
    const double o = bench::Median(open), y = bench::Median(year);
    worst = std::max({worst, o, y});
    if (o < 1000 && y < 1000) ++withinGoal;
    std::printf("%-18s %9.2f ms %9.2f ms %8d %9.2f ms %9.2f ms\n", m.ClassName.c_str(), o, y, rows,
                bench::Median(openCpu), bench::Median(yearCpu));
    std::fflush(stdout);
  }
  std::printf("\ngoal each member under 1000 ms (open and year): %d of %d, slowest median %.2f ms\n", withinGoal,
              measured, worst);

  // The browsers' first screen: made, shown (default period, footers of a
  // rank-4 operator) until the grid holds its rows.
  std::printf("\n%-18s %12s %8s\n", "browser", "first", "rows");
  struct Browser {
    const char* Name;
    std::function<std::unique_ptr<ui::Form>()> Make;
    std::function<int(ui::Form&)> Rows;
  };
  const Browser browsers[] = {
      {"TInvvF active", [&] { return std::make_unique<reports::TInvvF>(db, nullptr, 4, "A", "17:00"); },
       [](ui::Form& f) { return dynamic_cast<reports::TInvvF&>(f).ListShown()->RecordCount(); }},
      {"TInvvF history", [&] { return std::make_unique<reports::TInvvF>(db, nullptr, 4, "H", "17:00"); },
       [](ui::Form& f) { return dynamic_cast<reports::TInvvF&>(f).ListShown()->RecordCount(); }},
      {"TDayVF", [&] { return std::make_unique<reports::TDayVF>(db, [] { return 4; }); },
       [](ui::Form& f) { return dynamic_cast<reports::TDayVF&>(f).wwTable1->RecordCount(); }},
  };
  int browsersWithin = 0;
  for (const Browser& b : browsers) {
    std::vector<double> first;
    int rows = 0;
    for (int r = 0; r <= runs; ++r) {
      const auto t0 = Clock::now();
      std::unique_ptr<ui::Form> form = b.Make();
      form->Show();
      const auto t1 = Clock::now();
      rows = b.Rows(*form);
      if (r > 0) first.push_back(Ms(t1 - t0));
    }
    const double m = bench::Median(first);
    if (m < 500) ++browsersWithin;
    std::printf("%-18s %9.2f ms %8d\n", b.Name, m, rows);
    std::fflush(stdout);
  }
  std::printf("goal each browser's first screen under 500 ms: %d of 3\n", browsersWithin);
  std::printf("load average at end: %s\n", LoadAverage().c_str());
  return 0;
}
