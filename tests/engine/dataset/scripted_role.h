#pragma once
// What a test binary needs to play a workstation in a process of its own
// (kdbtest::ScriptedChild): the role run instead of the tests, and a death
// right before a chosen write on disk.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/storage/kdb_file.h"
#include "tests/support/kdb_test_support.h"

namespace kdbtest {

// Kills this process right before its k-th disk write, rename or removal
// from now on (0: never); DiskWritesSinceArmed counts them.
inline int& DiskWritesSinceArmed() {
  static int writes = 0;
  return writes;
}
inline void ArmKillAtDiskWrite(int k) {
  static int killAt = 0;
  DiskWritesSinceArmed() = 0;
  killAt = k;
  kdb::SetDiskWriteHook([](const std::string&) {
    if (++DiskWritesSinceArmed() == killAt) ::kill(::getpid(), SIGKILL);
  });
}

// Says "ready", then answers each line of standard input, "<verb> [<n>]",
// with one line, what answer gives, until the input ends.
inline void AnswerCommands(const std::function<std::string(const std::string& verb, int n)>& answer) {
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream cmd(line);
    std::string verb;
    int n = 0;
    cmd >> verb >> n;
    std::cout << answer(verb, n) << std::endl;
  }
}

// Started with roleFlag, this binary runs role in place of its tests, then
// ends. Declared at namespace scope, so that it is set up before main.
class RoleDispatch {
 public:
  RoleDispatch(const char* roleFlag, void (*role)()) {
    if (StartedAs(roleFlag)) ::testing::AddGlobalTestEnvironment(new Role(role));
  }

 private:
  class Role : public ::testing::Environment {
   public:
    explicit Role(void (*role)()) : FRole(role) {}
    void SetUp() override {
      FRole();
      std::cout.flush();
      ::_exit(0);
    }

   private:
    void (*FRole)();
  };
};

}  // namespace kdbtest
