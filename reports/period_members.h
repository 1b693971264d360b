#pragma once
// The period report family as data: each of the thirty-nine small report
// windows is one entry of a table (its class, statement, titles, grid
// columns, chart, default period, to-picker rule, focus, Enter keys and
// print path). One form class (period_forms.h) shows any of them, so a rule
// the windows share is written once.
//
// Statements read one table over the period, both ends counted: the row's
// `Date` between the parameters :Fdate and :Tdate. Bucketed statements sum a
// chain of nested `if`s over every bucket number the engine's EXTRACT gives
// (hours 0-23, weekdays 1-7, ISO weeks 1-53, months 1-12), so every row
// carries its own total: the hour 0 and the ISO week 53 too. Weeks and
// months of different years fall in one row.
//
// No Qt here: the sanitizer build tests the statements.

#include <string>
#include <utility>
#include <vector>

namespace reports {

// What closing the to picker checks before the query runs again.
//  A: a from date later than the to date is copied into the to picker.
//  B: as the from picker: an empty to date and a later from date both take
//     the from date.
//  C: nothing; a to date before the from date gives an empty result.
enum class ToCheck { A, B, C };

// Which keys of the pickers run the from picker's close-up.
enum class EnterKeys {
  BothPickers,   // Enter in either picker
  FromOnly,      // the to picker has no key handler
  None,          // no Enter handling
  WholeWindow,   // Enter anywhere in the window (the form sees keys first)
};

// How "Print" draws the window on the page.
enum class PrintKind {
  Picture900,  // the window's picture stretched to 900 x 1200 printer pixels
  FormScale,   // at its size on screen, scaled by printer dpi / 96
};

enum class ChartKind { None, Bar, HorizBar, MadeAndCollected };

struct PeriodColumn {
  PeriodColumn(std::string field, int width = 10, std::string title = {})
      : Field(std::move(field)), Width(width), Title(std::move(title)) {}
  std::string Field;
  int Width = 10;     // characters
  std::string Title;  // "" = the field's name
};

struct PeriodMember {
  std::string ClassName;  // "THistByOperF"
  std::string Caption;    // the window's caption
  std::string Table;      // the table read
  std::string Sql;        // with :Fdate and :Tdate
  std::string Label3, Label4;
  std::vector<PeriodColumn> Columns;  // empty: every field of the result
  ChartKind Chart = ChartKind::None;
  std::string ChartX;       // bar position field ("" = result order)
  std::string ChartLabels;  // bar label field
  std::string ChartY;       // bar height field
  bool ChartLegend = true;
  bool ChartMarks = true;
  int DefaultDays = 0;  // the period opens on today - N .. today
  ToCheck Check = ToCheck::A;
  bool FocusFrom = false;
  EnterKeys Enter = EnterKeys::BothPickers;
  PrintKind Print = PrintKind::Picture900;
  std::string Twin;           // the history report Button1 opens ("" = no Button1)
  bool HidesButton1 = false;  // printing hides Button1 too
  bool RedTextButton = false; // SpeedButton1 turns the grid's text red
  bool MadeAndCollected = false;  // Q2 footers and the recovery factor
  bool LongHints = false;     // hint pause 9000 ms while shown
};

// All thirty-nine members: the eighteen on inv, hist and trans, then the
// twenty-one on day.
const std::vector<PeriodMember>& PeriodMembers();
// The member of a class name (case as written), or null.
const PeriodMember* FindPeriodMember(const std::string& className);

// if(E between first and last, V, 0): the value when the bucket number is
// one of first..last, else 0. It answers as the chain
// if(E=first, V, if(E=first+1, V, ... if(E=last, V, 0)...)) does (the
// bucket is a whole number or NULL), with the bucket worked out once a row
// rather than once for each number below the row's.
std::string BucketValue(const std::string& bucket, int first, int last, const std::string& value);

// The second statement of the made-and-collected members: the period's
// invoices made and collected.
inline constexpr const char* kMadeCollectedTotalsSql =
    "select sum(CliIn) as Tot_Hechas, sum(CliOut) as Tot_cobradas from Day where Date >= :Fdate and Date <= :Tdate";

// The recovery factor's text: collected / made x 100 in the general format
// (up to 15 significant digits, no fixed decimals); "" when made is not
// more than 1 (the label then keeps what it showed).
std::string RecoveryFactorText(long long made, long long collected);

// The buttons of the transaction summary menu: caption and member.
struct SummaryButton {
  const char* Name;
  const char* Caption;
  const char* ClassName;
};
const std::vector<SummaryButton>& TransSummaryButtons();

}  // namespace reports
