#pragma once
// Quick password hashes while one lives, for tests whose checks are about
// something else than the hash: a sign-in, the first manager two
// workstations write. The hash's own tests keep the full cost.

#include "app/operators.h"

namespace apptest {

class QuickPasswordHashes {
 public:
  QuickPasswordHashes() : before_(app::CurrentPasswordHashCost()) {
    app::SetPasswordHashCost(app::PasswordHashCost::QuickForTests);
  }
  ~QuickPasswordHashes() { app::SetPasswordHashCost(before_); }
  QuickPasswordHashes(const QuickPasswordHashes&) = delete;
  QuickPasswordHashes& operator=(const QuickPasswordHashes&) = delete;

 private:
  app::PasswordHashCost before_;
};

}  // namespace apptest
