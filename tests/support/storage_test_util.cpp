/*
 * Turns the test binary into a file client when it is started with "--kdb-file-client". The
 * constructor of a static object checks the flag, serves commands from standard input until it
 * closes, and exits before main, so no test runs in the child. One engine file object lives
 * through the whole loop, so lock, write and close act on the file an earlier open or create
 * named.
 */
#include "tests/support/storage_test_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_file.h"

namespace kdbtest {

namespace {

// The child's side: runs before main when the binary is started as a client.
void RunFileClient() {
  kdb::TKDBEngineFile file;
  std::string line;
  auto reply = [](const std::string& s) {
    // endl flushes, which matters because the parent blocks until the line arrives.
    std::cout << s << std::endl;
  };
  while (std::getline(std::cin, line)) {
    std::istringstream cmd(line);
    std::string verb;
    cmd >> verb;
    if (verb == "open" || verb == "create") {
      std::string path, mode;
      cmd >> path >> mode;
      file.SetFileName(path);
      // A create command without a mode leaves the word empty and so is not exclusive.
      file.SetExclusive(mode == "exclusive");
      int code = EngineCodeOf([&] {
        if (verb == "open")
          file.OpenFile();
        else
          file.CreateFile();
      });
      reply(code ? "fail " + std::to_string(code) : "ok");
    } else if (verb == "lock" || verb == "unlock") {
      int64_t off, len;
      cmd >> off >> len;
      reply(file.LockRegion(off, len, verb == "lock") ? "ok" : "fail");
    } else if (verb == "write") {
      int64_t off;
      int byte, count;
      cmd >> off >> byte >> count;
      // "write 10 65 3" puts the bytes AAA at offset 10.
      std::string data(size_t(count), static_cast<char>(byte));
      file.Seek(off, kdb::kdbFromBeginning);
      file.Write(data.data(), count);
      reply("ok");
    } else if (verb == "close") {
      file.CloseFile();
      reply("ok");
    } else {
      reply("unknown");
    }
  }
}

struct ClientDispatch {
  ClientDispatch() {
    if (StartedAs("--kdb-file-client")) {
      RunFileClient();
      std::cout.flush();
      ::_exit(0);
    }
  }
} clientDispatch;

}  // namespace

}  // namespace kdbtest
