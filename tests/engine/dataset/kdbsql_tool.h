#pragma once
// kdbsql, the SQL tool, run on a script as a process of its own (optionally
// as another user): what it printed, standard output and error together,
// and its exit status (-1 when it did not exit).

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/kdb_test_support.h"

namespace kdbtest {

struct ToolRun {
  int status = -1;
  std::string output;
};

// Writes the script to scriptPath and runs kdbsql on it and the folder;
// with asUser >= 0 the tool runs as that user and group.
inline ToolRun RunKdbsql(const std::string& script, const std::string& scriptPath, const std::string& folder,
                         int asUser = -1) {
  WriteWholeFile(scriptPath, std::vector<uint8_t>(script.begin(), script.end()));
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    if (asUser >= 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(asUser)) != 0 || ::setuid(uid_t(asUser)) != 0))
      ::_exit(126);
    ::execl(KDBSQL_PATH, "kdbsql", scriptPath.c_str(), folder.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ToolRun run;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) break;
    run.output.append(buffer, size_t(n));
  }
  ::close(out[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

}  // namespace kdbtest
