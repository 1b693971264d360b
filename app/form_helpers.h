#pragma once
// Small steps the program's forms share: a step whose failure is ignored,
// a table opened when closed, and today's date and the time of day in the
// engine's numbers, read from the application's clock.

#include <chrono>
#include <exception>

#include "engine/dataset/kdb_table.h"
#include "platform/ui/application.h"
#include "platform/ui/clock.h"

namespace app {

// Runs a step whose error is ignored (the forms' guarded steps).
template <class F>
void Guarded(F f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

inline void OpenIfClosed(kdb::TKDBTable& t) {
  if (!t.Active()) t.Open();
}

// Days since 1899-12-30, as the engine keeps dates.
inline double TodayNumber() {
  const auto days = std::chrono::floor<std::chrono::days>(ui::App().clock().Now());
  return double(days.time_since_epoch().count()) + 25569.0;
}

// The time of day as the fraction of a day the engine's times are.
inline double NowTimeOfDay() {
  const auto now = ui::App().clock().Now();
  const auto day = std::chrono::floor<std::chrono::days>(now);
  return std::chrono::duration<double>(now - day).count() / 86400.0;
}

}  // namespace app
