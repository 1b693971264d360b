#pragma once
// Shared helpers of the storage tests: a temporary folder per test, the engine
// code of a raised error, and child processes that run this test binary again
// in a scripted role (see child_process.cpp).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/storage/kdb_file.h"
#include "tests/support/kdb_test_support.h"

namespace kdbtest {



// Another process running this binary as a file client.  It reads one command
// per line and answers each with one line:
//   open <path> shared|exclusive   -> "ok" or "fail <code>"
//   create <path>                  -> "ok" or "fail <code>"
//   lock <offset> <length>         -> "ok" or "fail"
//   unlock <offset> <length>       -> "ok" or "fail"
//   write <offset> <byte> <count>  -> "ok"  (writes count copies of byte)
//   close                          -> "ok"
class ChildProcess : public ScriptedChild {
 public:
  ChildProcess() : ScriptedChild("--kdb-file-client") {}
};

}  // namespace kdbtest
