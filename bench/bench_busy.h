#pragma once
// A busy machine on demand: processes that keep a processor busy each
// (spinning) on the cores the benchmark itself may run on, for as long as
// the benchmark runs, so that its figures can be taken under a known load
// as well as on a quiet machine.

#include <sched.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

class TBusyLoad {
 public:
  TBusyLoad() = default;
  TBusyLoad(const TBusyLoad&) = delete;
  TBusyLoad& operator=(const TBusyLoad&) = delete;
  ~TBusyLoad() { Stop(); }

  // Starts n spinning processes on this process's cores (taskset or
  // sched_setaffinity before the start chooses them), so they compete for
  // exactly the processors the benchmark runs on. Each is held to one core,
  // dealt round the cores in turn: left to roam, three runnable processes on
  // two cores leave one core to whichever the scheduler puts there alone,
  // and the side it happens to favour gets a whole core where the other got
  // half. Held evenly, every core has the same load whichever side runs.
  // False when a process could not be started (the ones started are
  // stopped again).
  bool Start(int n) {
    const std::vector<int> cores = CoreList();
    for (int i = 0; i < n; ++i) {
      const pid_t pid = ::fork();
      if (pid < 0) {
        Stop();
        return false;
      }
      if (pid == 0) {
        // Never returns: the parent ends it with SIGKILL, and so does the
        // system when the parent dies first.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() == 1) ::_exit(0);
        if (!cores.empty()) {
          cpu_set_t one;
          CPU_ZERO(&one);
          CPU_SET(cores[size_t(i) % cores.size()], &one);
          ::sched_setaffinity(0, sizeof one, &one);
        }
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      FChildren.push_back(pid);
    }
    return true;
  }

  void Stop() {
    for (pid_t pid : FChildren) ::kill(pid, SIGKILL);
    for (pid_t pid : FChildren) ::waitpid(pid, nullptr, 0);
    FChildren.clear();
  }

  int Count() const { return int(FChildren.size()); }

  // The cores this process may run on, as a list ("0-1,4").
  static std::string Cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return "unknown";
    std::string out;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (!CPU_ISSET(c, &set)) continue;
      int last = c;
      while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
      if (!out.empty()) out += ",";
      out += std::to_string(c);
      if (last > c) out += "-" + std::to_string(last);
      c = last;
    }
    return out;
  }

  // What the output says of the load the benchmark added (n spinners, or
  // none), ending with when they spin ("all through the runs").
  static void PrintLoad(int n, const char* when) {
    if (n > 0)
      std::printf("busy machine: %d process%s kept spinning on this benchmark's cores (%s, %d core%s),\n"
                  "              each held to one core, dealt round them in turn, %s\n",
                  n, n == 1 ? "" : "es", Cores().c_str(), CoreCount(), CoreCount() == 1 ? "" : "s", when);
    else
      std::printf("no load of its own added (cores %s)\n", Cores().c_str());
  }

  static std::vector<int> CoreList() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> out;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return out;
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) out.push_back(c);
    return out;
  }

  static int CoreCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set);
  }

 private:
  std::vector<pid_t> FChildren;
};

}  // namespace bench
