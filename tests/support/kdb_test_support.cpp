/*
 * Gives tests a scratch folder, error capture, whole-file access and a second process to talk to.
 * ScriptedChild forks and executes the running binary again with a role flag, joined to it by two
 * pipes; in the new process StartedAs or RunRoleIfStartedAs recognises the flag from the command
 * line. From then on the two sides exchange single lines, and a lost child shows up as the answer
 * "broken".
 */
#include "tests/support/kdb_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "engine/lib/kdb_errors.h"

namespace kdbtest {

TempDir::TempDir() {
  // mkdtemp overwrites the X characters in place, hence the writable copy with its own terminating
  // zero.
  std::string tmpl = (std::filesystem::temp_directory_path() / "kdbtest.XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) std::abort();
  FPath = buf.data();
}

TempDir::~TempDir() {
  // Errors go into ec, so a failed clean-up does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(FPath, ec);
}

// Other exception types are not caught here and pass through to the test.
int EngineCodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const kdb::EKDBEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

ScriptedChild::ScriptedChild(const char* roleFlag, const std::string& argument) {
  int in[2], out[2];
  // Close-on-exec: a child started later must not hold this one's input
  // open, or this one would never see the end of it.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
  FPid = ::fork();
  // The copies dup2 makes on 0 and 1 do not inherit close-on-exec, so they alone of the pipe ends
  // survive execv.
  if (FPid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    // With an empty argument the third entry is already the null that ends the list.
    const char* argv[] = {"kdb-test-child", roleFlag, argument.empty() ? nullptr : argument.c_str(),
                          nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  FToChild = in[1];
  FFromChild = out[0];
}

ScriptedChild::~ScriptedChild() {
  // The input must be closed before waitpid; a child still waiting for a command would otherwise
  // never exit, and neither would this call.
  if (FToChild >= 0) ::close(FToChild);  // end of input: the child exits
  int status;
  if (FPid > 0) ::waitpid(FPid, &status, 0);
  if (FFromChild >= 0) ::close(FFromChild);
}

bool ScriptedChild::TrySend(const std::string& line) {
  const std::string msg = line + "\n";
  return ::write(FToChild, msg.data(), msg.size()) == ssize_t(msg.size());
}

void ScriptedChild::Send(const std::string& line) {
  if (!TrySend(line)) std::abort();
}

std::string ScriptedChild::Receive() {
  std::string reply;
  char c;
  // Reading byte by byte takes nothing beyond the newline, so the next call starts at the next
  // answer. If the pipe ends in mid-line, the partial text is dropped.
  while (::read(FFromChild, &c, 1) == 1) {
    if (c == '\n') return reply;
    reply += c;
  }
  return "broken";
}

std::string ScriptedChild::Command(const std::string& line) {
  if (!TrySend(line)) return "broken";
  return Receive();
}

std::vector<int> NumbersOf(const std::string& answer) {
  std::istringstream in(answer);
  std::string word;
  std::vector<int> numbers;
  // "ok 4 7" gives 4 and 7, while "fail 3" gives an empty list.
  if (!(in >> word) || word != "ok") return numbers;
  for (int n = 0; in >> n;) numbers.push_back(n);
  return numbers;
}

bool StartedAs(const char* roleFlag) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  // Arguments in cmdline each end in a zero byte; including it in the search keeps "--role" from
  // matching "--role2".
  return all.find(std::string(roleFlag) + '\0') != std::string::npos;
}

void RunRoleIfStartedAs(const char* roleFlag, const std::function<void(const char*)>& role) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  const std::string flag = std::string(roleFlag) + '\0';
  const auto at = all.find(flag);
  if (at == std::string::npos) return;
  // c_str() makes the role see the text up to the next zero byte, which is just the one argument
  // after the flag.
  role(all.substr(at + flag.size()).c_str());
  // _exit does not flush streams, so buffered answers would be lost without this.
  std::cout.flush();
  ::_exit(0);
}

void WaitReady(ScriptedChild& child, const std::string& firstLine) {
  if (!firstLine.empty()) child.Send(firstLine);
  std::string said;
  for (std::string l; l != "ready";) {
    l = child.Receive();
    // The assertion returns from this function only; the calling test runs on unless it checks for
    // the failure.
    ASSERT_NE(l, "broken") << said;
    said += l + "\n";
  }
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace kdbtest
