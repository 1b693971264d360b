/*
 * Enrols and checks employees, records and corrects their clock punches, and sums pressed pieces,
 * working on tables the caller passes in. State between steps is the table's current row: Find
 * moves it, and the edits and reads that follow act on whatever row it left current. Punches go in
 * through Punch and come out through PunchesOf as sorted copies, each with a bookmark to its table
 * row. CorrectPunch and DeletePunch need such a copy, because they compare it with the stored row
 * before writing. TotalHours and ExportPunchesCsv work on the copies alone.
 */
#include "app/time_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <tuple>

#include "app/operators.h"
#include "app/trim.h"

namespace app {

namespace {

// On success the table stays on the employee's row, which callers then edit or read. The number is
// upper-cased but not trimmed here.
bool Find(kdb::TKDBTable& employee, const std::string& number) {
  return employee.Locate("Employee", kdb::TKDBVariant::String(UpperText(number)), 0);
}

// A null field reads as 0, so a punch with no time counts as midnight.
double Num(const kdb::TKDBTable& t, const char* f) {
  return t.FieldByName(f).IsNull() ? 0 : t.FieldByName(f).AsDateTime();
}

std::string Ymd(double day) {
  using namespace std::chrono;
  // 25569 is the day number of 1970-01-01, where sys_days starts counting, so 25570 gives
  // 1970-01-02.
  const year_month_day ymd{sys_days{days{static_cast<int>(std::floor(day)) - 25569}}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return buf;
}

}  // namespace

bool WidenEmployeePass(kdb::TKDBTable& employee) {
  employee.FieldDefs().Update();
  kdb::TKDBFieldDef* pass = employee.FieldDefs().Find("Pass");
  // A missing or already wide column is left alone, so calling this on each start is harmless.
  if (!pass || pass->Size() >= kEmployeePassWidth) return false;
  employee.IndexDefs().Update();
  pass->SetSize(kEmployeePassWidth);
  employee.AlterTable();
  return true;
}

Badge SplitBadge(const std::string& typed) {
  // "0000000042secret" splits into number "0000000042" and password "secret"; anything past
  // character 20 is dropped.
  if (typed.size() <= 10) return Badge{typed, ""};
  return Badge{typed.substr(0, 10), typed.substr(10, 10)};
}

EnrolResult EnrolEmployee(kdb::TKDBTable& employee, const std::string& number, const std::string& name,
                          const std::string& password, const std::string& confirm, bool mayEnrolManager) {
  // Trimming comes before the manager comparison, so " 99" is still recognised as the manager
  // number.
  const std::string n = Trim(UpperText(number));
  if (n.empty() || password.empty()) return EnrolResult::Empty;
  // Tested before Exists, so without the permission the manager number gives Manager whether or
  // not it is enrolled.
  if (n == kClockManager && !mayEnrolManager) return EnrolResult::Manager;
  if (Find(employee, n)) return EnrolResult::Exists;
  // Both sides are upper-cased, so a difference in case alone is not a mismatch.
  if (UpperText(password) != UpperText(confirm)) return EnrolResult::Mismatch;
  employee.Append();
  employee.FieldByName("Employee").SetAsString(n);
  employee.FieldByName("Name").SetAsString(name);
  employee.FieldByName("Pass").SetAsString(HashOperPassword(password));
  employee.Post();
  return EnrolResult::Ok;
}

void SetEmployeePassword(kdb::TKDBTable& employee, const std::string& number, const std::string& password) {
  if (!Find(employee, number)) throw std::invalid_argument("employee " + number + " not found");
  employee.Edit();
  employee.FieldByName("Pass").SetAsString(HashOperPassword(password));
  employee.Post();
}

bool CheckEmployee(kdb::TKDBTable& employee, const std::string& number, const std::string& typed) {
  // After a true result the table is on this employee's row, and the clock form reads Name from
  // it.
  if (typed.empty() || !Find(employee, number)) return false;
  const PasswordMatch m = MatchOperPassword(employee.FieldByName("Pass").AsString(), typed);
  // A clear password is replaced only when the column can hold a hash; in a narrower one it still
  // signs in and stays as it was.
  if (m == PasswordMatch::Clear && employee.FieldByName("Pass").Size() >= kEmployeePassWidth) {
    try {
      employee.Edit();
      employee.FieldByName("Pass").SetAsString(HashOperPassword(typed));
      employee.Post();
    } catch (const std::exception&) {
      // Failing to store the hash does not refuse the sign-in: the pending edit is dropped and m
      // still decides the result.
      if (employee.State() != kdb::dsBrowse) employee.Cancel();
    }
  }
  return m != PasswordMatch::No;
}

void Punch(kdb::TKDBTable& attend, const std::string& number, const std::string& inOut, double day, double time) {
  attend.Append();
  attend.FieldByName("Employee").SetAsString(UpperText(number));
  attend.FieldByName("Day").SetAsDateTime(std::floor(day));
  attend.FieldByName("TimeP").SetAsDateTime(time);
  attend.FieldByName("InOut").SetAsString(inOut);
  attend.Post();
}

std::vector<PunchRow> PunchesOf(kdb::TKDBTable& attend, double from, double to, const std::string& employee) {
  std::vector<PunchRow> rows;
  const std::string only = Trim(UpperText(employee));
  for (attend.First(); !attend.Eof(); attend.Next()) {
    PunchRow r{Trim(attend.FieldByName("Employee").AsString()), std::floor(Num(attend, "Day")), Num(attend, "TimeP"),
               Trim(attend.FieldByName("InOut").AsString())};
    // Taken while the row is current, since the sort below loses the table's order; GoToPunch uses
    // it to return.
    r.Source = attend.GetBookmark();
    // Both ends are floored and inclusive, so a time of day in from or to does not cut off
    // punches.
    if (r.Day < std::floor(from) || r.Day > std::floor(to)) continue;
    if (!only.empty() && r.Employee != only) continue;
    rows.push_back(r);
  }
  // Stable, so punches with equal employee, day and time keep the order in which the table gave
  // them.
  std::stable_sort(rows.begin(), rows.end(), [](const PunchRow& a, const PunchRow& b) {
    return std::tie(a.Employee, a.Day, a.Time) < std::tie(b.Employee, b.Day, b.Time);
  });
  // Each "I" takes the hours to the same employee's next "O" of that day.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].InOut != "I") continue;
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      if (rows[j].Employee != rows[i].Employee || rows[j].Day != rows[i].Day || rows[j].InOut == "I") break;
      // A day has 1440 minutes; rounding absorbs floating-point error, so 0.145833 of a day gives
      // 210 minutes, stored as 3 and 30.
      const int minutes = int(std::lround((rows[j].Time - rows[i].Time) * 1440));
      rows[i].Hours = minutes / 60;
      rows[i].Minutes = minutes % 60;
      break;
    }
  }
  return rows;
}

namespace {

// Puts `attend` on the row `was` came from, when it still holds what was
// read; otherwise raises kPunchChangedText.
void GoToPunch(kdb::TKDBTable& attend, const PunchRow& was) {
  // A default PunchRow has an empty Source and ends here, which is how the form's delete of an
  // unknown row is refused.
  if (was.Source.empty() || !attend.BookmarkValid(was.Source)) throw std::runtime_error(kPunchChangedText);
  attend.GotoBookmark(was.Source);
  // The bookmark may still be valid after the row's contents changed, so the values are compared
  // too, trimmed and floored as PunchesOf read them. Times are compared in whole seconds to ignore
  // floating-point noise.
  const bool same = Trim(attend.FieldByName("Employee").AsString()) == was.Employee &&
                    std::floor(Num(attend, "Day")) == was.Day &&
                    std::lround(Num(attend, "TimeP") * 86400) == std::lround(was.Time * 86400) &&
                    Trim(attend.FieldByName("InOut").AsString()) == was.InOut;
  if (!same) throw std::runtime_error(kPunchChangedText);
}

// Runs `change` in a transaction of `db` on Attend (or in the caller's),
// undoing it on any error.
template <class F>
void InAttendTransaction(kdb::TKDBDatabase& db, kdb::TKDBTable& attend, F change) {
  // Inside a caller's transaction, commit and rollback are left to the caller, who learns of a
  // failure from the rethrown exception.
  const bool own = !db.InTransaction();
  if (own) db.StartTransaction({attend.TableName()});
  try {
    change();
    if (own) db.Commit();
  } catch (...) {
    // A half-made edit is cancelled before the rollback, so the table is not left in edit state.
    if (attend.State() != kdb::dsBrowse) attend.Cancel();
    if (own) db.Rollback();
    throw;
  }
}

}  // namespace

void CorrectPunch(kdb::TKDBDatabase& db, kdb::TKDBTable& attend, const PunchRow& was, const PunchRow& now) {
  if (now.InOut != "I" && now.InOut != "O") throw std::invalid_argument("Tipo: I o O");
  InAttendTransaction(db, attend, [&] {
    GoToPunch(attend, was);
    attend.Edit();
    attend.FieldByName("Day").SetAsDateTime(std::floor(now.Day));
    // Keeps only the time of day, since the day has its own field: 45000.5 is stored as 0.5.
    attend.FieldByName("TimeP").SetAsDateTime(now.Time - std::floor(now.Time));
    attend.FieldByName("InOut").SetAsString(now.InOut);
    attend.Post();
  });
}

void DeletePunch(kdb::TKDBDatabase& db, kdb::TKDBTable& attend, const PunchRow& was) {
  InAttendTransaction(db, attend, [&] {
    GoToPunch(attend, was);
    attend.Delete();
  });
}

double TotalHours(const std::vector<PunchRow>& rows) {
  double minutes = 0, hours = 0;
  for (const PunchRow& r : rows) {
    hours += r.Hours;
    minutes += r.Minutes;
  }
  // Minutes are summed apart and may pass 60: 3:30 and 4:45 give 7 hours and 75 minutes, so 8.25.
  return minutes / 60 + hours;
}

void ExportPunchesCsv(const std::vector<PunchRow>& rows, const std::string& path) {
  // Binary mode keeps the "\r\n" written below from becoming "\r\r\n" on Windows.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("Cannot write " + path);
  for (const PunchRow& r : rows) {
    const long ms = std::lround(r.Time * 86400000.0);
    const int h = int(ms / 3600000), m = int(ms / 60000 % 60), s = int(ms / 1000 % 60), z = int(ms % 1000);
    char time[32], worked[16];
    // 0.5625 of a day is 48600000 ms, so h is 13 and the text "01:30:00.000 PM"; hour 0 prints as
    // 12 AM.
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d %s", h % 12 == 0 ? 12 : h % 12, m, s, z, h < 12 ? "AM" : "PM");
    std::snprintf(worked, sizeof worked, "%02d:%02d", r.Hours, r.Minutes);
    f << r.Employee << ',' << Ymd(r.Day) << ',' << time << ',' << r.InOut << ',' << worked << ',' << r.Hours << ','
      << r.Minutes << "\r\n";
  }
  // Flushing here brings out write errors that buffering would otherwise hide until the stream
  // closes.
  if (!f.flush()) throw std::runtime_error("Cannot write " + path);
}

const std::vector<std::pair<std::string, double>> kDifficultyGrades = {
    {"10%", 0.1}, {"25%", 0.25}, {"50%", 0.5}, {"100%", 1.0}, {"125%", 1.25}, {"150%", 1.5}, {"200%", 2.0}};

void SavePressEntry(kdb::TKDBTable& press, const std::string& employee, int pieces, double dif, double date,
                    double time) {
  press.Append();
  press.FieldByName("Date").SetAsDateTime(std::floor(date));
  press.FieldByName("Time").SetAsDateTime(time);
  press.FieldByName("Employee").SetAsString(UpperText(employee));
  press.FieldByName("Pieces").SetAsInteger(pieces);
  // Takes the factor, such as 1.25, not its label, because Sum multiplies by it directly.
  press.FieldByName("Dif").SetAsFloat(dif);
  press.Post();
}

namespace {
std::vector<EmployeeDay> Sum(kdb::TKDBTable& press, double from, double to, bool perDay) {
  std::map<std::pair<std::string, double>, EmployeeDay> by;
  for (press.First(); !press.Eof(); press.Next()) {
    const double d = std::floor(Num(press, "Date"));
    if (d < std::floor(from) || d > std::floor(to)) continue;
    const std::string e = Trim(press.FieldByName("Employee").AsString());
    // Without perDay the date part of the key is 0, so all of an employee's days fall into one
    // entry.
    EmployeeDay& x = by[{e, perDay ? d : 0}];
    x.Employee = e;
    x.Date = perDay ? d : 0;
    const int pieces = press.FieldByName("Pieces").IsNull() ? 0 : press.FieldByName("Pieces").AsInteger();
    x.Pieces += pieces;
    // 40 pieces at 1.25 add 50; a null Dif adds nothing here, though its pieces still count above.
    x.Weighted += pieces * (press.FieldByName("Dif").IsNull() ? 0 : press.FieldByName("Dif").AsFloat());
  }
  std::vector<EmployeeDay> out;
  // The map's key order gives the result its order by employee, then date.
  for (auto& [k, v] : by) out.push_back(v);
  return out;
}
}  // namespace

std::vector<EmployeeDay> PiecesPerDay(kdb::TKDBTable& press, double from, double to) {
  return Sum(press, from, to, true);
}
std::vector<EmployeeDay> PiecesPerEmployee(kdb::TKDBTable& press, double from, double to) {
  return Sum(press, from, to, false);
}

}  // namespace app
