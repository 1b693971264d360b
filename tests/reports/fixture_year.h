/*
 * Draws random tickets, journal rows and day rows in the constructor, keeps them as plain structs
 * and turns them into text rows when WriteTo fills a data folder. Amounts stay in whole cents
 * until Money formats them, so sums made from the structs are exact. The draws share one generator
 * in a fixed order: adding, removing or moving one changes the values drawn after it. The date
 * helpers give tests their own ISO week, weekday and month to group by.
 */
#pragma once
// A year of a small shop for the report tests: tickets active and in the
// history, journal rows and one day row per day of 2026 (a year with an
// ISO week 53), plus rows just outside it, made from a seed. The same rows
// are written to a data folder and kept here, so a test can aggregate them
// in plain C++ and compare with what a report window shows.

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/app/support/shop_data.h"

namespace reportstest {

using namespace std::chrono;

// Total and TotalHL are equal for most tickets; where they differ, TotalHL is the larger.
struct Ticket {
  sys_days Date;
  int Hour = 0, Minute = 0;
  std::string Oper;
  int Wsid = 1, Shift = 1, Num = 0, Toti = 0;
  long long Total = 0, TotalHL = 0;  // cents
};
struct Journal {
  sys_days Date;
  int Hour = 0, Minute = 0;
  std::string Oper, Type;
  int Wsid = 1, Shift = 1;
  long long Pay = 0, Tax1 = 0, Tax2 = 0, Disc = 0;  // cents
};
struct DayRow {
  sys_days Date;
  long long TotSale = 0, TotDollarIn = 0, Prepaid = 0, PayToBal = 0;  // cents
  int ItemQty = 0, Cntrout = 0, Cliin = 0, CliOut = 0;
};

inline std::string DateText(sys_days d) {
  const year_month_day ymd{d};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return buf;
}
// Expects an amount of zero or more: 1205 gives 12.05 and 7 gives 0.07. A negative remainder would
// bring a second minus sign after the point.
inline std::string Money(long long cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", cents / 100, cents % 100);
  return buf;
}
inline std::string TimeText(int h, int m) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:00", h, m);
  return buf;
}
inline int IsoWeekday(sys_days d) { return int(weekday{d}.iso_encoding()); }
// An ISO week belongs to the year its Thursday falls in. Friday 2027-01-01 goes back to Thursday
// 2026-12-31, which is 364 days after January 1: 364 / 7 + 1 = 53.
inline int IsoWeek(sys_days d) {
  const sys_days thursday = d + days(4 - IsoWeekday(d));
  const year y = year_month_day{thursday}.year();
  return int((thursday - sys_days{y / January / 1}).count() / 7 + 1);
}
inline int Month(sys_days d) { return int(unsigned(year_month_day{d}.month())); }

struct FixtureYear {
  std::vector<Ticket> Inv, Hist;
  std::vector<Journal> Trans;
  std::vector<DayRow> Day;
  sys_days From = sys_days{year{2026} / January / 1}, To = sys_days{year{2026} / December / 31};

  // The default counts give 300 history tickets, 150 active ones and 400 journal rows.
  explicit FixtureYear(unsigned seed, int tickets = 300, int journal = 400) {
    std::mt19937 rng(seed);
    // Both bounds are included, so pick(0, 3) can reach the last of four array entries.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Operators with a quote in the code: the windows group by it as it is.
    const char* opers[] = {"AA", "B'", "CC", "D"};
    // 364 for 2026, so a random offset from 0 to span covers both January 1 and December 31.
    const int span = int((To - From).count());
    auto ticket = [&](int num) {
      Ticket t;
      // A few days on either side of the year, and both ends of it.
      const int r = pick(0, 40);
      // Of the 41 values of r, 0 and 1 fall just outside the year and 2 and 3 on its ends, so
      // boundary mistakes in a report's range show up. The other 37 draw a second number for the
      // day.
      t.Date = r == 0 ? From - days(1) : r == 1 ? To + days(1) : r == 2 ? From : r == 3 ? To : From + days(pick(0, span));
      t.Hour = pick(0, 23);
      t.Minute = pick(0, 59);
      t.Oper = opers[pick(0, 3)];
      t.Wsid = pick(1, 3);
      t.Shift = pick(1, 4);
      t.Num = num;
      t.Toti = pick(1, 12);
      t.Total = pick(100, 9999);
      // About one ticket in four gets a TotalHL 1 to 500 cents above Total.
      t.TotalHL = t.Total + (pick(0, 3) == 0 ? pick(1, 500) : 0);
      return t;
    };
    // History numbers start at 1000 and active ones at 5000, so the two sets stay apart up to 4000
    // history tickets.
    for (int i = 0; i < tickets; ++i) Hist.push_back(ticket(1000 + i));
    for (int i = 0; i < tickets / 2; ++i) Inv.push_back(ticket(5000 + i));
    const char* types[] = {"P", "C", "", "A"};
    for (int i = 0; i < journal; ++i) {
      Journal j;
      // A throwaway ticket supplies the date, time, operator, terminal and shift, so journal rows
      // get the same spread and the same edge days. Its number and totals are not used.
      const Ticket t = ticket(0);
      j.Date = t.Date;
      j.Hour = t.Hour;
      j.Minute = t.Minute;
      j.Oper = t.Oper;
      j.Wsid = t.Wsid;
      j.Shift = t.Shift;
      j.Type = types[pick(0, 3)];
      j.Pay = pick(0, 8000);
      // Integer division drops the fraction of a cent: a Pay of 999 gives 69 here and 39 for Tax2.
      j.Tax1 = j.Pay * 7 / 100;
      j.Tax2 = j.Pay * 4 / 100;
      j.Disc = pick(0, 2) == 0 ? pick(1, 300) : 0;
      Trans.push_back(j);
    }
    // Three extra days on each side make 371 rows, of which 365 belong to the year.
    for (sys_days d = From - days(3); d <= To + days(3); d += days(1)) {
      DayRow r;
      r.Date = d;
      r.TotSale = pick(0, 200000);
      r.TotDollarIn = pick(0, 150000);
      r.Prepaid = pick(0, 20000);
      r.PayToBal = pick(0, 10000);
      r.ItemQty = pick(0, 300);
      r.Cntrout = pick(0, 300);
      r.Cliin = pick(0, 60);
      r.CliOut = pick(0, 60);
      Day.push_back(r);
    }
  }

  static apptest::Rows TicketRows(const std::vector<Ticket>& v) {
    apptest::Rows rows;
    for (const Ticket& t : v)
      rows.push_back({{"Num", std::to_string(t.Num)}, {"Pat", "5551234"}, {"Date", DateText(t.Date)},
                      {"Oper", t.Oper}, {"Wsid", std::to_string(t.Wsid)}, {"Shift", std::to_string(t.Shift)},
                      {"Total", Money(t.Total)}, {"TotalHL", Money(t.TotalHL)}, {"Toti", std::to_string(t.Toti)},
                      {"TimeIn", TimeText(t.Hour, t.Minute)}});
    return rows;
  }
  apptest::Rows TransRows() const {
    apptest::Rows rows;
    // Numbers run from 1 in journal order and are not tied to the Num of a ticket.
    int inv = 1;
    for (const Journal& j : Trans)
      rows.push_back({{"Date", DateText(j.Date)}, {"InvNum", std::to_string(inv++)}, {"Pay", Money(j.Pay)},
                      {"Disc", Money(j.Disc)}, {"Oper", j.Oper}, {"Pat", "5551234"},
                      {"Time", TimeText(j.Hour, j.Minute)}, {"Wsid", std::to_string(j.Wsid)},
                      {"Shift", std::to_string(j.Shift)}, {"Tax1", Money(j.Tax1)}, {"Tax2", Money(j.Tax2)},
                      {"Type", j.Type}});
    return rows;
  }
  apptest::Rows DayRows() const {
    apptest::Rows rows;
    for (const DayRow& r : Day)
      rows.push_back({{"Date", DateText(r.Date)}, {"TotSale", Money(r.TotSale)},
                      {"TotDollarIn", Money(r.TotDollarIn)}, {"Prepaid", Money(r.Prepaid)},
                      {"PayToBal", Money(r.PayToBal)}, {"ItemQty", std::to_string(r.ItemQty)},
                      {"Cntrout", std::to_string(r.Cntrout)}, {"Cliin", std::to_string(r.Cliin)},
                      {"CliOut", std::to_string(r.CliOut)}});
    return rows;
  }
  void WriteTo(apptest::ShopData& data) const {
    data.With("inv", TicketRows(Inv)).With("hist", TicketRows(Hist)).With("trans", TransRows()).With("day", DayRows());
  }
};

}  // namespace reportstest
