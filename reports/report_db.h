#pragma once
// Where the report windows read: the session and the database standing for
// the data folder, and the operator's rank where a window gates by it.

#include <string>
#include <utility>

#include "platform/ui/application.h"
#include "platform/ui/clock.h"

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

}  // namespace reports
