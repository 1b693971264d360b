#pragma once
// Runs a release step when a scope ends, also on an exception; a failure of
// the step itself is swallowed (it runs while another error may be on its
// way out). Release() keeps it from running.
//
//   TKDBScopeExit unlock([&] { WriteUnlockTable(); });

#include <utility>

namespace kdb {

template <class F>
class TKDBScopeExit {
 public:
  explicit TKDBScopeExit(F f) : FFunction(std::move(f)) {}
  ~TKDBScopeExit() {
    if (FActive) try {
        FFunction();
      } catch (...) {
      }
  }
  TKDBScopeExit(const TKDBScopeExit&) = delete;
  TKDBScopeExit& operator=(const TKDBScopeExit&) = delete;
  void Release() { FActive = false; }

 private:
  F FFunction;
  bool FActive = true;
};

}  // namespace kdb
