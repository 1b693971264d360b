#pragma once
// Helpers every engine test suite shares: a temporary folder per test, the
// engine code of a raised error, whole-file reads and writes, and another
// process running the same test binary in a scripted role.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kdbtest {

// A fresh folder under the system's temporary folder, removed with its files
// (its permissions restored first, for tests that take them away).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

// The engine error code `fn` raised, or 0 when it raised nothing.
int EngineCodeOf(const std::function<void()>& fn);

std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Another process running this test binary with `roleFlag` (and `argument`,
// when not empty) as its arguments.
// The child reads one command per line on its standard input and answers
// each with one line; closing its input ends it.
class ScriptedChild {
 public:
  explicit ScriptedChild(const char* roleFlag, const std::string& argument = {});
  ~ScriptedChild();  // closes the child's input, then reaps it
  ScriptedChild(const ScriptedChild&) = delete;
  ScriptedChild& operator=(const ScriptedChild&) = delete;
  // One command and its answer; "broken" when the child is gone.
  std::string Command(const std::string& line);
  // Command in two halves, so that several processes can be set going at once.
  void Send(const std::string& line);
  std::string Receive();

 private:
  bool TrySend(const std::string& line);
  int FPid = -1;
  int FToChild = -1;
  int FFromChild = -1;
};

// True when this process was started with `roleFlag` (as a scripted child).
bool StartedAs(const char* roleFlag);

// When this process was started with `roleFlag` followed by an argument (a
// test program run again by its test as another workstation), runs `role`
// with that argument and ends the process there; otherwise returns.
void RunRoleIfStartedAs(const char* roleFlag, const std::function<void(const char*)>& role);

// Hands the child `firstLine` (when not empty, e.g. the data folder) and
// waits for its "ready"; should the child stop first, the test fails with
// what it said before.
void WaitReady(ScriptedChild& child, const std::string& firstLine = {});

// The numbers of a child's answer "ok 1 2 3"; none when the answer is
// anything else.
std::vector<int> NumbersOf(const std::string& answer);

// The message of the exception `f` throws, or "no error".
std::string ErrorOf(const std::function<void()>& f);

}  // namespace kdbtest
