#pragma once
// Runs a function when a scope ends, also on an exception; a failure of the
// function itself is swallowed (it runs while another error may be on its
// way out). Release() keeps it from running.

#include <functional>
#include <utility>

namespace kdb {

class TKDBScopeExit {
 public:
  explicit TKDBScopeExit(std::function<void()> f) : FFunction(std::move(f)) {}
  ~TKDBScopeExit() {
    if (FFunction) try {
        FFunction();
      } catch (...) {
      }
  }
  TKDBScopeExit(const TKDBScopeExit&) = delete;
  TKDBScopeExit& operator=(const TKDBScopeExit&) = delete;
  void Release() { FFunction = nullptr; }

 private:
  std::function<void()> FFunction;
};

}  // namespace kdb
