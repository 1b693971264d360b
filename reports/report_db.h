#pragma once
// Where the report windows read (the session and the database standing for
// the data folder), the dates as they handle and print them, and their
// Enter key on a date picker.

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "app/shop_date.h"
#include "platform/ui/application.h"
#include "platform/ui/clock.h"
#include "platform/ui/component.h"

namespace reports {

struct ReportDb {
  std::string Session;   // "" = the default session
  std::string Database;  // the data folder's database name
};

// Days since 1899-12-30 of a picker's date, as the engine keeps dates.
inline double DateNumber(ui::DateTime t) {
  const auto days = std::chrono::floor<std::chrono::days>(t);
  return double(days.time_since_epoch().count()) + 25569.0;
}
inline ui::DateTime DateOfNumber(double n) {
  return ui::DateTime(std::chrono::days(static_cast<long long>(n) - 25569));
}
// Today, from the application's clock, at midnight.
inline ui::DateTime Today() {
  return std::chrono::time_point_cast<std::chrono::milliseconds>(
      std::chrono::floor<std::chrono::days>(ui::App().clock().Now()));
}

inline std::chrono::year_month_day DayOf(ui::DateTime t) {
  return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(t.time_since_epoch()) +
                                     std::chrono::sys_days{}};
}
// The short date of every report: day, month and year, "15/12/2026", the
// order and digits the counter's date boxes show, so a date reads the same
// on paper as on the screen.
inline std::string ShortDate(ui::DateTime t) {
  return app::ShopDateText(double(std::chrono::floor<std::chrono::days>(t.time_since_epoch()).count()) + 25569.0);
}
// The print time from the application's clock: "dd/mm/yy h:nn:ss", or with
// the year in four digits.
inline std::string PrintedAt(bool fourDigitYear = false) {
  const ui::DateTime now = ui::App().clock().Now();
  const auto ymd = DayOf(now);
  const std::chrono::hh_mm_ss hms{std::chrono::floor<std::chrono::seconds>(now - std::chrono::floor<std::chrono::days>(now))};
  char buf[40];
  std::snprintf(buf, sizeof buf, fourDigitYear ? "%02u/%02u/%04d %d:%02d:%02d" : "%02u/%02u/%02d %d:%02d:%02d",
                unsigned(ymd.day()), unsigned(ymd.month()), fourDigitYear ? int(ymd.year()) : int(ymd.year()) % 100,
                int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count()));
  return buf;
}

// A picker's key handler: Enter is consumed and runs `run`.
inline ui::KeyEvent EnterRuns(std::function<void(ui::Component*)> run) {
  return [run = std::move(run)](ui::Component* sender, ui::KeyCode& key, ui::ShiftState) {
    if (key != ui::vk::Return) return;
    key = 0;
    run(sender);
  };
}

}  // namespace reports
