#pragma once
// The employee time clock and the pressers' piece counts: the rules behind
// the forms `TTimeAttF`, `TTimeACliF`, `TPiecesByEmplF` and
// `TRepEmplPressF`, on the tables Employee, Attend and PressPcs.
//
// Passwords. Employees' passwords are kept as operators' are
// (app/operators.h): a salted slow hash of the upper-cased text, never the
// text. A folder from before holds them in clear; a clear one is accepted
// once and replaced by its hash. The column is widened to hold the hash.
//
// The manager number opens every punch and the employee editor. Anyone at
// the clock could claim it through the new-employee path, so it is enrolled
// only while an operator of the manager rank (5) is signed in to the
// program: at the clock itself or in the employee editor, which that
// operator may open without being the clock's manager.

#include <optional>
#include <string>
#include <vector>

#include "engine/dataset/kdb_table.h"

namespace app {

// The time clock's manager number.
inline constexpr const char* kClockManager = "99";
// Width of Employee.Pass: room for the hash.
inline constexpr int kEmployeePassWidth = 128;

// Makes room for a hash in Employee.Pass (an older, 10 wide column), keeping
// the rows. The table must be closed. Returns whether it changed.
bool WidenEmployeePass(kdb::TKDBTable& employee);

// A badge read as the employee number: characters 1 to 10 are the number,
// 11 to 20 the password. A shorter text is a number with no password.
struct Badge {
  std::string Number, Password;
};
Badge SplitBadge(const std::string& typed);

enum class EnrolResult { Ok, Exists, Manager, Mismatch, Empty };
// The clock's new-employee path: a number not yet in the table, a name and
// a password typed twice. The manager number is refused unless
// `mayEnrolManager` (a rank-5 operator is signed in). On Ok the row is
// posted with the password's hash.
EnrolResult EnrolEmployee(kdb::TKDBTable& employee, const std::string& number, const std::string& name,
                          const std::string& password, const std::string& confirm, bool mayEnrolManager = false);
// The employee editor's password change (by the manager or a rank-5
// operator): stores the hash of `password` on the employee's row.
void SetEmployeePassword(kdb::TKDBTable& employee, const std::string& number, const std::string& password);
// Whether the typed password is the employee's (a clear one that matches
// is replaced by its hash).
bool CheckEmployee(kdb::TKDBTable& employee, const std::string& number, const std::string& typed);

// One punch, with the hours it closes.
struct PunchRow {
  std::string Employee;
  double Day = 0, Time = 0;  // date number; fraction of a day
  std::string InOut;         // "I" or "O"
  int Hours = 0, Minutes = 0;  // on the "I" row: the time to the employee's next "O" that day
  kdb::TBookmark Source;       // the Attend row it was read from
};
// Appends a punch ("I" or "O") to the open Attend table.
void Punch(kdb::TKDBTable& attend, const std::string& number, const std::string& inOut, double day, double time);
// The punches of [from, to] (every employee when `employee` is empty), in
// employee, day and time order, each "I" paired with the same employee's
// next "O" of the same day, never with another employee's.
std::vector<PunchRow> PunchesOf(kdb::TKDBTable& attend, double from, double to, const std::string& employee = {});
// The manager's correction of one punch: the Attend row `was` was read
// from takes the day, time and kind of `now`, in one transaction. When the
// row is no longer what `was` says (another workstation changed or purged
// it) nothing is written and std::runtime_error says so.
void CorrectPunch(kdb::TKDBDatabase& db, kdb::TKDBTable& attend, const PunchRow& was, const PunchRow& now);
// The manager's removal of one punch, under the same rule.
void DeletePunch(kdb::TKDBDatabase& db, kdb::TKDBTable& attend, const PunchRow& was);
inline constexpr const char* kPunchChangedText =
    "Este ponche fue cambiado en otro terminal. Vuelva a mostrar los ponches.";
// Total hours of the rows (hours + minutes / 60).
double TotalHours(const std::vector<PunchRow>& rows);
// The punches as "PayR.txt" writes them: Employee, Day (yyyy-mm-dd), TimeP
// (hh:mm:ss.zzz AM/PM), InOut, hours, whole hours, minutes; "," between,
// no title line. Throws std::runtime_error when the file cannot be written.
void ExportPunchesCsv(const std::vector<PunchRow>& rows, const std::string& path);

// ---- pieces pressed ----

// The difficulty grades "10%" .. "200%" and their factors.
extern const std::vector<std::pair<std::string, double>> kDifficultyGrades;
// Appends one entry to the open PressPcs table (the code upper-cased).
void SavePressEntry(kdb::TKDBTable& press, const std::string& employee, int pieces, double dif, double date,
                    double time);
struct EmployeeDay {
  std::string Employee;
  double Date = 0;
  int Pieces = 0;
  double Weighted = 0;  // pieces x difficulty
};
// Per employee and day within [from, to], ordered by employee and date.
std::vector<EmployeeDay> PiecesPerDay(kdb::TKDBTable& press, double from, double to);
// Per employee within [from, to], ordered by employee.
std::vector<EmployeeDay> PiecesPerEmployee(kdb::TKDBTable& press, double from, double to);

}  // namespace app
