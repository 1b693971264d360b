#pragma once
// Shared helpers of the storage tests: a temporary folder per test, the engine
// code of a raised error, and child processes that run this test binary again
// in a scripted role (see child_process.cpp).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/storage/kdb_file.h"

namespace kdbtest {

// A fresh folder under the system's temporary folder, removed with its files.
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

// Another process running this binary as a file client.  It reads one command
// per line and answers each with one line:
//   open <path> shared|exclusive   -> "ok" or "fail <code>"
//   create <path>                  -> "ok" or "fail <code>"
//   lock <offset> <length>         -> "ok" or "fail"
//   unlock <offset> <length>       -> "ok" or "fail"
//   write <offset> <byte> <count>  -> "ok"  (writes count copies of byte)
//   close                          -> "ok"
class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();  // asks the child to exit and reaps it
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  std::string Command(const std::string& line);

 private:
  int FPid = -1;
  int FToChild = -1;
  int FFromChild = -1;
};

}  // namespace kdbtest
