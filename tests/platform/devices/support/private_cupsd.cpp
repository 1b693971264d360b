/*
 * Runs a throwaway CUPS scheduler as a child process, and a loopback listener that records what
 * its queues send. The listener's thread turns each connection into one entry of FJobs under FLock
 * and wakes the waiting test, which gets a copy. The scheduler reads two generated files and is
 * reached by its socket path, which the lpadmin calls receive through CUPS_SERVER. A listener must
 * exist before its queue is added, because the queue's address contains its port.
 */
#include "tests/platform/devices/support/private_cupsd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace devtest {

RawPrinterListener::RawPrinterListener() {
  FSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the kernel picks a free one; getsockname then writes it back into this
  // structure.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (FSocket < 0 || bind(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(FSocket, 8) != 0 ||
      getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe2(FStopPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("the loopback printer cannot listen");
  FPort = ntohs(a.sin_port);
  // The thread starts last because Run uses both the socket and the pipe.
  FThread = std::thread([this] { Run(); });
}

// The byte is never read out, so the pipe stays readable and ends whichever poll the thread is in.
// The descriptors are closed only after the join, when nothing uses them.
RawPrinterListener::~RawPrinterListener() {
  (void)!write(FStopPipe[1], "x", 1);
  FThread.join();
  close(FSocket);
  close(FStopPipe[0]);
  close(FStopPipe[1]);
}

// Connections are served one at a time; a second one waits in the listen backlog until the first
// has closed.
void RawPrinterListener::Run() {
  for (;;) {
    pollfd p[2] = {{FSocket, POLLIN, 0}, {FStopPipe[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents) return;
    int c = accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string job;
    char buf[4096];
    for (;;) {
      // The stop pipe is watched here too, or a sender that keeps its connection open would block
      // the destructor's join. The unfinished job is then dropped.
      pollfd q[2] = {{c, POLLIN, 0}, {FStopPipe[0], POLLIN, 0}};
      if (poll(q, 2, -1) < 0) continue;
      if (q[1].revents) {
        close(c);
        return;
      }
      ssize_t n = read(c, buf, sizeof buf);
      // The sender closing the connection marks the end of the job. A connection that sent nothing
      // still counts as an empty job.
      if (n <= 0) break;
      job.append(buf, size_t(n));
    }
    close(c);
    // The lock is taken only once the job is complete, so a slow sender does not hold up Jobs().
    std::lock_guard<std::mutex> g(FLock);
    FJobs.push_back(job);
    FArrived.notify_all();
  }
}

std::vector<std::string> RawPrinterListener::WaitForJobs(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> g(FLock);
  // The predicate also covers jobs that came before the call. The whole list is returned: with a
  // count of 1 and three jobs stored, all three come back.
  FArrived.wait_for(g, timeout, [&] { return FJobs.size() >= count; });
  return FJobs;
}

std::string RawPrinterListener::WaitForBytes(size_t total, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> g(FLock);
  auto all = [&] {
    std::string s;
    for (auto& j : FJobs) s += j;
    return s;
  };
  // Only finished connections count towards the total, since a job enters FJobs when its
  // connection closes.
  FArrived.wait_for(g, timeout, [&] { return all().size() >= total; });
  return all();
}

std::vector<std::string> RawPrinterListener::Jobs() {
  std::lock_guard<std::mutex> g(FLock);
  return FJobs;
}

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
}

}  // namespace

PrivateCupsd::PrivateCupsd() {
  // mkdtemp fills in the X's in place, so this must be a writable array.
  char tmpl[] = "/tmp/kalvo-cupsd-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("no temporary folder for the scheduler");
  FDir = tmpl;
  chmod(FDir.c_str(), 0755);  // the backends run as lp and must reach the spool
  passwd* lp = getpwnam("lp");
  for (const char* sub : {"spool", "cache", "log", "state"}) {
    std::string d = FDir + "/" + sub;
    mkdir(d.c_str(), 0755);
    if (lp && chown(d.c_str(), lp->pw_uid, lp->pw_gid) != 0) {
    }
  }
  FSocket = FDir + "/cups.sock";
  WriteFile(FDir + "/cupsd.conf",
            "Listen " + FSocket +
                "\nLogLevel warn\nBrowsing No\nWebInterface No\n"
                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n");
  WriteFile(FDir + "/cups-files.conf",
            "ServerRoot " + FDir + "\nRequestRoot " + FDir + "/spool\nCacheDir " + FDir + "/cache\nStateDir " + FDir +
                "/state\nErrorLog " + FDir + "/log/error_log\nAccessLog " + FDir + "/log/access_log\nPageLog " +
                FDir + "/log/page_log\nTempDir " + FDir +
                "/spool\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                "User lp\nGroup lp\nSystemGroup root\n");
  std::string conf = FDir + "/cupsd.conf", files = FDir + "/cups-files.conf";
  FPid = fork();
  if (FPid == 0) {
    // With -f the scheduler stays in the foreground, so FPid is the scheduler itself and can be
    // signalled and waited for.
    execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The socket file appearing is the sign of readiness. 200 tries 50 ms apart allow about 10 s; a
  // child that has already exited ends the wait early.
  for (int i = 0; i < 200; ++i) {
    struct stat st;
    if (stat(FSocket.c_str(), &st) == 0) return;
    int status;
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
      FPid = -1;
      break;
    }
    usleep(50000);
  }
  throw std::runtime_error("the private scheduler did not start (is cups-daemon installed?)");
}

PrivateCupsd::~PrivateCupsd() {
  if (FPid > 0) {
    kill(FPid, SIGTERM);
    int status;
    // SIGTERM gets about 5 s (100 times 50 ms). If this loop reaps the child, the next waitpid
    // returns -1 rather than 0, so SIGKILL is skipped.
    for (int i = 0; i < 100 && waitpid(FPid, &status, WNOHANG) == 0; ++i) usleep(50000);
    if (waitpid(FPid, &status, WNOHANG) == 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, &status, 0);
    }
  }
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(FDir, ec);
}

int PrivateCupsd::Run(const std::vector<std::string>& argv) {
  // Everything the child needs is made before the fork: the test process
  // may have threads.
  std::vector<std::string> env;
  // An inherited CUPS_SERVER is left out, so the tool finds just the private socket added below.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 12) != "CUPS_SERVER=") env.emplace_back(*e);
  env.push_back("CUPS_SERVER=" + FSocket);
  std::vector<char*> envp, args;
  // These pointers refer into env, which must not grow or change from here on.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) {
    // lpadmin warns that raw queues are deprecated; keep the test log clean.
    dup2(devnull, 2);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(devnull);
  int status = 0;
  waitpid(pid, &status, 0);
  // A failed exec gives 127 and a death by signal gives -1, so neither passes for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PrivateCupsd::AddRawQueue(const std::string& name, int port) {
  // Placed after -p, -E enables the queue and makes it accept jobs.
  return Run({"lpadmin", "-p", name, "-v", "socket://127.0.0.1:" + std::to_string(port), "-E"}) == 0;
}

bool PrivateCupsd::AddDriverQueue(const std::string& name, int port, const std::string& model) {
  return Run({"lpadmin", "-p", name, "-v", "socket://127.0.0.1:" + std::to_string(port), "-m", model, "-E"}) == 0;
}

bool PrivateCupsd::SetDefault(const std::string& name) { return Run({"lpadmin", "-d", name}) == 0; }

}  // namespace devtest
