#pragma once
// Where the counter notes what failed and was let pass (a refresh that did
// not happen, a step the operator need not act on, lines a dead counter
// left behind): the program's error log, standard error. A failure the
// operator must act on is shown on the screen instead.

#include <cstdio>
#include <exception>
#include <string>

namespace counter {

inline void LogCounterError(const std::string& what) {
  std::fprintf(stderr, "kalvo: counter: %s\n", what.c_str());
  std::fflush(stderr);
}

// Runs a step whose failure does not stop the counter; the failure goes to
// the log, so that nothing is dropped without a word.
template <class F>
void Guarded(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    LogCounterError(e.what());
  }
}

}  // namespace counter
