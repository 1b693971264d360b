#pragma once
// Small steps the program's forms share: the three kinds of step whose
// failure does not stop a form (logged, shown, ignored), a table opened
// when closed, and today's date and the time of day in the
// engine's numbers, read from the application's clock.

#include <chrono>
#include <exception>

#include "app/operator_words.h"
#include "engine/dataset/kdb_table.h"
#include "platform/ui/application.h"
#include "platform/ui/clock.h"
#include "platform/ui/dialogs.h"

namespace app {

// Runs a step whose failure does not stop the form (a refresh, a read for
// the screen, a default filled in): the failure is written to the
// program's log, so that nothing is dropped without a word.
template <class F>
void Guarded(F f) {
  Logged("form", f);
}

// Runs a step whose failure loses what the operator did (a setting, a
// price, a printed report): the form goes on, and the operator is told in
// the screen's language what was not done and why. Says whether it ran.
template <class F>
bool Shown(const std::string& spanish, const std::string& english, F f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    std::string why = e.what();
    while (!why.empty() && why.back() == '.') why.pop_back();
    ui::ShowMessage(InScreenLanguage(spanish, english) + ": " + why + ".");
    return false;
  }
}

// Runs a step whose failure cannot matter and is ignored on purpose:
// letting go of what may already be let go (closing a table that may be
// closed, unlocking what may be unlocked, removing a work file).
template <class F>
void Ignored(F f) {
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
