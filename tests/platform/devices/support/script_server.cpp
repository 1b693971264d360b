/*
 * Starts a Python script as a child process and learns its port from the first line it prints,
 * then kills it when the object goes. The constructor returns only once a positive port has been
 * read. MakeCertificate stands apart and runs openssl to completion.
 */
#include "tests/platform/devices/support/script_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace devtest {

namespace {

// Runs a program (never through a shell) and waits; its exit status.
int RunProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ScriptServer::ScriptServer(const std::string& script, const std::vector<std::string>& args) {
  // Debian's own interpreter, which has the packaged modules (aiosmtpd).
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  FPid = fork();
  if (FPid == 0) {
    // dup2 clears close-on-exec on the copy, so standard output survives the exec while both
    // original pipe ends close.
    dup2(out[1], 1);
    execv(cargs[0], cargs.data());
    _exit(127);
  }
  // With the parent's write end closed, a script that dies gives end of file at once instead of a
  // 20 s wait.
  close(out[1]);
  std::string line;
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    char ch;
    if (read(out[0], &ch, 1) != 1 || ch == '\n') break;
    line += ch;
  }
  close(out[0]);
  // atoi gives 0 for an empty line or for text such as an error message, so a timeout and an early
  // exit both end in the failure below.
  FPort = std::atoi(line.c_str());
  if (FPort <= 0) {
    // The destructor does not run when a constructor throws, so the child is ended and reaped
    // here.
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
    throw std::runtime_error("the test server did not start: \"" + line + "\"");
  }
}

ScriptServer::~ScriptServer() {
  if (FPid > 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
}

std::string MakeCertificate(const std::string& folder, const std::string& altName, const std::string& stem) {
  // The stem "cert" gives cert.pem and cert-key.pem; only the first path is returned.
  std::string cert = folder + "/" + stem + ".pem", key = folder + "/" + stem + "-key.pem";
  int rc = RunProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                       "-days", "1", "-subj", "/CN=kalvo-test", "-addext", "subjectAltName=" + altName});
  if (rc != 0) throw std::runtime_error("openssl could not make a certificate");
  return cert;
}

}  // namespace devtest
