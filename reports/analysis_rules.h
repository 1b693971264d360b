#pragma once
// The analysis windows' rules that need no screen: their statements, the
// weeks made of the day rows, the amount filter read as a number, and the
// texts money and times print as. Kept apart from the windows so that the
// sanitizer build tests them.

#include <optional>
#include <string>
#include <vector>

namespace reports {

// "sum(if(<dept test> then <measure> else 0)) as <prefix>k" for k = 1..10,
// each followed by a comma: column 1 takes departments 0 and 1, column k
// department k; any other department number is in none of them.
std::string DepartmentSums(const std::string& measure, const std::string& distField = "il0.dist",
                           const std::string& prefix = "Pices");

// The department report's statement of a view (0 money, 1 pieces, 2
// weighted pieces, 3 weighted pieces by promised date into the memory table
// m1) on all menus or on the pressing menus (13 to 16) only. Parameters
// fdate and tdate; view 3 also fdate2 (the promised-date bound, given the
// same value as fdate: a name bound once per place).
std::string DepartmentViewStatement(int view, bool pressingOnly);

// The due tickets' list; with `specialOnly` the tickets due at another
// time than the parameter DefTO. Parameters fromdate (day - 20, excluded)
// and fromdate2 (the day).
std::string DueListStatement(bool specialOnly);

// The charge views 0 to 5 (even: up-charges, odd: down-charges; 0-1 lines,
// 2-3 by description, 4-5 by operator). Parameters datefv, dateTv.
std::string ChargeViewStatement(int view);

// The piece statistics by ticket date, or by ISO week and year, on the
// price menus that count pieces. Parameters fdate and tdate.
std::string PiecesStatement(bool weekly);

// The lost clients: parameters fromD (tickets after it count) and LastD (a
// ticket after it means the client still comes).
std::string LostClientsStatement();
// The row filter for a typed amount: "total > <number>" with the number
// read, never the typed text; nothing when the text is not a number.
std::optional<std::string> TotalFilterText(const std::string& typed);

// One week of the day rows: the Monday that starts it and its sums.
struct WeekRow {
  double Date = 0;  // engine date number
  double TotSale = 0, TotDollarIn = 0, Prepaid = 0, PayToBal = 0;
};
struct DayFigures {
  double Date = 0;  // 0: no date
  double TotSale = 0, TotDollarIn = 0, Prepaid = 0, PayToBal = 0;
};
// The weeks of `days` (in date order): rows before 18 February 1982 and
// before the first Monday belong to none; a week without day rows gets no
// row, except the one just before a day row falling on a Monday after such
// a gap, which keeps an empty row.
std::vector<WeekRow> BuildWeeks(const std::vector<DayFigures>& days);

// Money as currency with two decimals: "$1,234.56", "-$12.30".
std::string CurrencyText(double v);
// A time of day as "h:nn AM/PM" (5:00 PM, 12:30 AM).
std::string AmPmTime(double dayFraction);

}  // namespace reports
