// The program's start on a starter data folder: from the moment the program
// is started to the first paint of its main window. Each run starts the
// built program as a new process on a fresh copy of one starter folder,
// with a fresh private settings folder (HOME and XDG_DATA_HOME), the Qt
// platform named below and the working folder at the data folder, as
// run.sh starts it. Questions on the way (a starter folder asks for its
// first operator) are cancelled by the program as soon as they show, and
// named in the output. One run first, not counted, warms the
// disk cache for the program's libraries, as a second start at a counter
// finds them.
//
// Usage: program_start [runs] [--program PATH] [--busy N]   (runs default 9)
//   --busy N   keep N processes spinning on this benchmark's own cores (the
//              program's too: it inherits them) for all the runs, the
//              warm-up included, for a start on a busy machine;
//              `taskset -c 6-7 program_start --busy 4` puts two spinners on
//              each of two cores.
// Prints the medians of: start to main() (loading the libraries and their
// relocations, static set-up), main() to the first paint of the main window,
// and the whole; the goal for the whole is 0.5 s.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_busy.h"
#include "bench/bench_stats.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

int64_t NowNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Runs the program and waits for its end; its output and error output go
// to `output`.
int RunAndWait(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const fs::path& workDir, const fs::path& output,
               int64_t* started, double* cpu = nullptr) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& mine : env) replaced = replaced || mine.compare(0, key.size() + 1, key + "=") == 0;
    if (!replaced) envText.push_back(entry);
  }
  for (const std::string& mine : env) envText.push_back(mine);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  const fs::path here = fs::current_path();
  fs::current_path(workDir);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = 0;
  if (started != nullptr) *started = NowNanoseconds();
  const int rc = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  fs::current_path(here);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  rusage used{};
  wait4(pid, &status, 0, &used);
  if (cpu != nullptr)
    *cpu = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
           double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) * 1e-6;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Times {
  double toMain = 0, toShown = 0, whole = 0;
  double cpu = 0;  // processor time of the whole run, its close included
  std::string questions;  // the questions the program cancelled, one a line
};

Times OneStart(const std::string& program, const fs::path& starter, const fs::path& runDir) {
  fs::remove_all(runDir);
  const fs::path data = runDir / "data";
  const fs::path home = runDir / "home";
  fs::create_directories(home);
  fs::copy(starter, data, fs::copy_options::recursive);
  const fs::path timesFile = runDir / "times.txt";
  int64_t started = 0;
  double cpu = 0;
  const int rc = RunAndWait(program, {},
                            {"KALVO_DATA=" + data.string(), "HOME=" + home.string(),
                             "XDG_DATA_HOME=" + (home / ".local/share").string(),
                             "XDG_CONFIG_HOME=" + (home / ".config").string(),
                             "KALVO_START_TIMES=" + timesFile.string()},
                            data, runDir / "output.txt", &started, &cpu);
  std::ifstream in(timesFile);
  std::string mainWord, shownWord;
  int64_t mainAt = 0, shownAt = 0;
  if (!(in >> mainWord >> mainAt >> shownWord >> shownAt) || rc != 0)
    throw std::runtime_error("the program showed no main window (exit " + std::to_string(rc) + ")");
  Times t{double(mainAt - started) * 1e-9, double(shownAt - mainAt) * 1e-9,
          double(shownAt - started) * 1e-9, cpu, {}};
  std::ifstream said(runDir / "output.txt");
  for (std::string line; std::getline(said, line);)
    if (line.rfind("Cancelled: ", 0) == 0) t.questions += "  " + line + "\n";
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 9;
  int busy = 0;
  std::string program = KALVO_PROGRAM;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--program" && i + 1 < argc) program = argv[++i];
    else if (a == "--busy" && i + 1 < argc) {
      busy = std::atoi(argv[++i]);
      if (busy < 1 || busy > 256) {
        std::fprintf(stderr, "usage: program_start [runs] [--program PATH] [--busy N (1-256)]\n");
        return 2;
      }
    } else runs = std::max(1, std::atoi(a.c_str()));
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform == nullptr || *platform == '\0') setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const fs::path root = fs::temp_directory_path() / ("kalvo-start-" + std::to_string(::getpid()));
  const fs::path starter = root / "starter";
  fs::create_directories(root);
  try {
    if (RunAndWait(program, {"--make-data-folder", starter.string()}, {}, root, root / "made.txt", nullptr) != 0)
      throw std::runtime_error("the starter folder could not be made");
    std::printf("Program start to the first paint of its main window: %s\n", program.c_str());
    std::printf("set-up: a fresh copy of one starter data folder and a fresh settings folder per run,\n"
                "        Qt platform %s, one uncounted warm-up run, then the median of %d runs\n",
                std::getenv("QT_QPA_PLATFORM"), runs);
    std::printf("load at start %s\n", bench::LoadAverage().c_str());
    bench::TBusyLoad::PrintLoad(busy, "all through the runs");
    bench::TBusyLoad spinners;
    if (busy > 0 && !spinners.Start(busy)) throw std::runtime_error("cannot start the spinning processes");
    const Times warm = OneStart(program, starter, root / "run");
    std::printf("questions cancelled as they showed (their time counts, no answer's):\n%s",
                warm.questions.empty() ? "  none\n" : warm.questions.c_str());
    std::vector<double> toMain, toShown, whole, cpu;
    for (int r = 0; r < runs; ++r) {
      const Times t = OneStart(program, starter, root / "run");
      toMain.push_back(t.toMain);
      toShown.push_back(t.toShown);
      whole.push_back(t.whole);
      cpu.push_back(t.cpu);
    }
    std::printf("%-34s %9s %8s\n", "phase", "median s", "spread");
    std::printf("%-34s %9.3f %7.0f%%\n", "start to main()", bench::Median(toMain), bench::Spread(toMain));
    std::printf("%-34s %9.3f %7.0f%%\n", "main() to the main window shown", bench::Median(toShown),
                bench::Spread(toShown));
    std::printf("%-34s %9.3f %7.0f%%   goal 0.500\n", "whole start", bench::Median(whole), bench::Spread(whole));
    std::printf("%-34s %9.3f %7.0f%%   (steadier than the wall times on a loaded machine)\n",
                "processor time, start to exit", bench::Median(cpu), bench::Spread(cpu));
    std::printf("load at end %s\n", bench::LoadAverage().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "program_start: %s\n", e.what());
    fs::remove_all(root);
    return 1;
  }
  fs::remove_all(root);
  return 0;
}
