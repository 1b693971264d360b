#pragma once
// The words the program's own messages use: the screen's language, and a
// step whose failure does not stop a form but is noted in the log.

#include <cstdio>
#include <exception>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/localizer.h"

namespace app {

// The English interface speaks English; every other one Spanish.
inline bool EnglishScreens() { return ui::App().localizer().English(); }
inline std::string InScreenLanguage(const std::string& spanish, const std::string& english) {
  return EnglishScreens() ? english : spanish;
}

// The program's log is standard error: one line a failure, under the name
// of the step that failed.
inline void LogProgramError(const char* step, const std::string& what) {
  std::fprintf(stderr, "kalvo: %s: %s\n", step, what.c_str());
  std::fflush(stderr);
}

// Runs a step whose failure does not stop the form; the failure is noted
// in the program's log (standard error) under `step`, never lost.
template <class F>
bool Logged(const char* step, F f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    LogProgramError(step, e.what());
    return false;
  }
}

}  // namespace app
