/*
 * Composes the SQL the analysis windows run and does the arithmetic around it: money and time
 * texts, a filter on totals, and day figures added up into weeks. The statement functions only
 * return text; their callers bind the named parameters, and which ones exist depends on the
 * arguments. DepartmentSums is the shared piece, spliced into the department and piece statements.
 * BuildWeeks works on rows already read and touches no database.
 */
#include "reports/analysis_rules.h"
#include "app/piece_rules.h"
#include "app/trim.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace reports {


// Writes one conditional sum for each department from 1 to 10, and department 1 also takes rows
// numbered 0. The text ends with a comma, so the caller must put at least one more column after
// it.
std::string DepartmentSums(const std::string& measure, const std::string& distField, const std::string& prefix) {
  std::string s;
  for (int k = 1; k <= 10; ++k) {
    const std::string test = k == 1 ? distField + "=0 or " + distField + "=1" : distField + "=" + std::to_string(k);
    s += "sum(if(" + test + " then " + measure + " else 0)) as " + prefix + std::to_string(k) + ",\n";
  }
  return s;
}

std::string CurrencyText(double v) {
  // Rounding to whole cents comes first, so the dollars and the two decimals agree: 1.999 becomes
  // 200 cents and prints as $2.00.
  const long long cents = std::llround(std::fabs(v) * 100);
  std::string whole = std::to_string(cents / 100);
  // Commas go in from the right, which leaves the positions still to come unchanged: 1234567
  // becomes 1234,567 and then 1,234,567.
  for (int i = int(whole.size()) - 3; i > 0; i -= 3) whole.insert(std::size_t(i), ",");
  char rest[8];
  std::snprintf(rest, sizeof rest, ".%02lld", cents % 100);
  // The sign depends on the rounded cents too, so -0.004 prints as $0.00 without a minus.
  return std::string(v < 0 && cents != 0 ? "-$" : "$") + whole + rest;
}

// Only the part after the whole day counts: 2.75 is 1080 minutes, or 6:00 PM. The remainder by a
// full day catches rounding up to midnight: 0.9999 rounds to 1440 minutes, wraps to 0 and prints
// as 12:00 AM.
std::string AmPmTime(double dayFraction) {
  const double fraction = dayFraction - std::floor(dayFraction);
  const int minutes = int(std::lround(fraction * 24 * 60)) % (24 * 60);
  const int h = minutes / 60, m = minutes % 60;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d:%02d %s", h % 12 == 0 ? 12 : h % 12, m, h < 12 ? "AM" : "PM");
  return buf;
}

namespace {

// Pieces weighted by difficulty, as the counter counts them.
const std::string kWeighted = app::LinePiecesSql("il0");
// Starts with "and" and ends with a newline, so it can only follow an existing where condition.
const char* kPressingMenus = "and il0.menunum >= 13 and il0.menunum <= 16\n";

std::string Integer(const std::string& e) { return "cast(" + e + " as integer)"; }

}  // namespace

// View 0 sums money, views 1 and 2 weighted pieces, all by ticket date; any other value gives the
// promised-date view. That last one needs :fdate2 bound besides :fdate and :tdate.
std::string DepartmentViewStatement(int view, bool pressingOnly) {
  const std::string from =
      "from hist as i0 inner join histl as il0 on (i0.num=il0.num)\n"
      "where i0.date >= :fdate and i0.date <= :tdate\n";
  const std::string menus = pressingOnly ? kPressingMenus : "";
  if (view == 0) {
    const std::string m = pressingOnly ? "il0.ext" : "(il0.chrg*il0.numi)";
    return "select i0.date,\n" + DepartmentSums(m) + "sum(if(i0.conv > '' then " + m + " else 0)) as TotCompl,\n" +
           "sum(" + m + ") as Totalpc,\nsum(" + m + ") as TotPcs\n" + from + menus +
           "group by i0.date\norder by i0.date";
  }
  if (view == 1) {
    // Departments 2 to 10 sum the weighted pieces as they are; column 1 and
    // the total take each line's pieces as a whole number.
    std::string sums = DepartmentSums(kWeighted);
    // Must match DepartmentSums' text for department 1 character for character. If the two drift
    // apart, find returns npos and replace throws std::out_of_range.
    const std::string first = "sum(if(il0.dist=0 or il0.dist=1 then " + kWeighted + " else 0)) as Pices1";
    sums.replace(sums.find(first), first.size(),
                 "sum(if(il0.dist=0 or il0.dist=1 then " + Integer(kWeighted) + " else 0)) as Pices1");
    return "select i0.date,\n" + sums + "sum(" + Integer(kWeighted) + ") as Totalpc,\n" + "sum(" +
           Integer(kWeighted) + ") as TotPcs\n" + from + menus + "group by i0.date\norder by i0.date";
  }
  if (view == 2)
    return "select i0.date,\n" + DepartmentSums(kWeighted) + "sum(" + kWeighted + ") as Totalpc,\nsum(" + kWeighted +
           ") as TotPcs\n" + from + menus + "group by i0.date\norder by i0.date";
  // View 3: by promised date, into the memory table; the ticket-date range
  // is widened a week back by the caller, and the promised dates start at
  // the same bound (two parameters, one value).
  const std::string total = pressingOnly ? Integer(kWeighted) : std::string(kWeighted);
  return "select i0.ddate as Prom,\n" + DepartmentSums(kWeighted) + "cast(sum(" + total + ") as float) as Totalpc,\n" +
         "cast(sum(if(i0.conv > '' then " + kWeighted + " else 0)) as float) as Done\n" +
         "into \"memory\\m1\"\n" + from + "and i0.ddate >= :fdate2\n" + menus + "group by i0.ddate\norder by i0.ddate";
}

// Grouping by ticket number gives one row a ticket: lines with menu numbers 905 and 910 and
// quantities 2 and 1 give taylor = 3. The :DefTO parameter exists only when `specialOnly` is set,
// so bind it only then.
std::string DueListStatement(bool specialOnly) {
  return std::string(
             "select i.num, i.date, i.ddate, i.timeout, i.toti, il.num as num_1,\n"
             "sum(if(menunum >= 900 and menunum <= 999 then numi else 0)) taylor,\n"
             "sum(if(menunum = 9 and Totpc1 =0 then 1 else 0)) TayP\n"
             "from inv as i , invl as il\n"
             "where i.num=il.num\nand i.date > :fromdate\nand i.ddate = :fromdate2\nand conv =''\n"
             "and numi is not null\n") +
         (specialOnly ? "and i.timeout <> :DefTO\n" : "") + "group by il.num\norder by num";
}

// The view number holds two choices. Even views keep lines charged above their base, odd ones
// those below; 0 and 1 list single lines, 2 and 3 group by description, higher ones by operator.
// View 3 is thus undercharged lines by description.
std::string ChargeViewStatement(int view) {
  const bool up = view % 2 == 0;
  const std::string where =
      "from Histl, Hist\nwhere Histl.num=Hist.num\nand numi >=1\nand (numi*chrg) " + std::string(up ? ">" : "<") +
      " (numi*extlupch)\nand Hist.date >=:datefv\nand Hist.date<=:dateTv\n";
  const std::string sums =
      "sum(numi) as Qty, sum(numi*chrg) as Invoiced, sum(extlupch) as Base, sum((numi*chrg)-(numi*extlupch)) as Upcharges\n";
  if (view < 2)
    return "select Hist.num, desc, numi, (numi*chrg) as Invoiced, ((numi*chrg)-(numi*extlupch)) as Amount\n" + where +
           "order by num";
  if (view < 4) return "select desc, " + sums + where + "group by desc\norder by desc";
  return "select oper, " + sums + where + "group by oper\norder by oper";
}

namespace {

const char* kPieceMenus = "(1,2,3,4,5,6,7,8,13,14,15,16,17,18,19,20,21)";
const char* kPieces = "hl.numi *hl.totpc1";

}  // namespace

// First5D starts at 0 because Dep1 also takes department 0, so it equals Dep1 to Dep5 added
// together. Weekly rows group by year as well, since week numbers repeat every year.
std::string PiecesStatement(bool weekly) {
  const std::string key = weekly ? "EXTRACT(WEEK FROM h.DATE) as InvWeek, EXTRACT(year FROM h.DATE) as InvYear,\n"
                                 : "h.date as InvDate,\n";
  std::string s = "select " + key + "sum(if(hl.dist >= 0 and hl.dist <= 5 then " + kPieces + " else 0)) as First5D,\n" +
                  "sum(if(hl.dist >= 6 and hl.dist <= 10 then " + kPieces + " else 0)) as Last5D,\n" +
                  DepartmentSums(kPieces, "hl.dist", "Dep") + "sum(" + kPieces + ") as Total\n" +
                  "from hist h, histl hl\nwhere h.num = hl.num\nand h.date >= :fdate and h.date <= :tdate\n" +
                  "and hl.menunum in " + kPieceMenus + "\n";
  return s + (weekly ? "group by InvWeek, InvYear\norder by InvYear, InvWeek" : "group by h.date\norder by InvDate");
}

// The subquery drops clients with a ticket after :LastD. With :fromD at 1 January and :LastD at 1
// June, a client last seen in March is listed and one seen in July is not.
std::string LostClientsStatement() {
  return "select h.pat,h.pat2,Lastnames, firstname, sum(total ) as total, Max(H.Date) as Last  ,addr1,addr2,id1,"
         "id2 as zip  from hist as H, pat as p\n"
         "where h.date > :fromD\nand h.pat=p.num and h.pat2 = p.num2\n"
         "and h.pat not in (select h.pat from hist as h where h.date > :LastD)\n"
         "group by h.pat,h.pat2\norder by total DESC";
}

std::optional<std::string> TotalFilterText(const std::string& typed) {
  const std::string t = app::Trim(typed);
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The number must use up the whole trimmed text, so "12abc" and an empty entry give no filter.
  // The filter is printed from the parsed value, not the typed text: "50" becomes "total >
  // 50.0000".
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  char buf[48];
  std::snprintf(buf, sizeof buf, "total > %.4f", v);
  return std::string(buf);
}

namespace {

// 18 February 1982: older day rows are left out.
constexpr double kOldestDay = 30000;

bool IsMonday(double date) {
  // Day 2 after the engine's day zero (30 December 1899) was a Monday.
  return (static_cast<long long>(date) - 2) % 7 == 0;
}

}  // namespace

// Expects `days` in ascending date order, because the index only moves forward. Days before the
// first Monday are left out, and without a Monday to start from the result is empty.
std::vector<WeekRow> BuildWeeks(const std::vector<DayFigures>& days) {
  std::vector<WeekRow> weeks;
  std::size_t i = 0;
  if (i < days.size() && days[i].Date == 0) ++i;
  while (i < days.size() && days[i].Date < kOldestDay) ++i;
  while (i < days.size() && !IsMonday(days[i].Date)) ++i;
  if (i == days.size()) return weeks;
  weeks.push_back(WeekRow{days[i].Date});
  while (true) {
    // A week runs from its Monday up to, but not including, the next one; several rows of the same
    // day simply add up.
    while (i < days.size() && days[i].Date < weeks.back().Date + 7) {
      WeekRow& w = weeks.back();
      w.TotSale += days[i].TotSale;
      w.TotDollarIn += days[i].TotDollarIn;
      w.Prepaid += days[i].Prepaid;
      w.PayToBal += days[i].PayToBal;
      ++i;
    }
    // Leaving here once the days run out keeps the lines below from reading past the end.
    if (i == days.size()) break;
    // Moving on in sevens from the previous start keeps every row's date on a Monday.
    WeekRow next{weeks.back().Date + 7};
    while (next.Date + 7 < days[i].Date) next.Date += 7;
    weeks.push_back(next);
  }
  return weeks;
}

}  // namespace reports
