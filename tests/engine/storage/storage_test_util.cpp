/*
 * Gives storage tests temporary folders, whole-file reads and writes, engine error codes, and a
 * second process that works on the same files. ChildProcess forks and runs this same binary again
 * with a marker argument, joined by two pipes. In that new process the static clientDispatch
 * object sees the marker and enters RunFileClient before main starts. Each Command call then sends
 * one line and waits for one line back, so requests and replies stay in step.
 */
#include "storage_test_util.h"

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

#include "engine/data/kdb_errors.h"
#include "engine/storage/kdb_file.h"

namespace kdbtest {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kdbstore.XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) std::abort();
  FPath = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

// Only EKDBEngineError becomes a code; an exception of another type passes through to the caller.
int EngineCodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const kdb::EKDBEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

ChildProcess::ChildProcess() {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
  FPid = ::fork();
  if (FPid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    const char* argv[] = {"storage-child", "--kdb-file-client", nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  FToChild = in[1];
  FFromChild = out[0];
}

ChildProcess::~ChildProcess() {
  // This must come before waitpid: the child leaves its loop only at end of input, so waiting
  // first would block forever.
  if (FToChild >= 0) ::close(FToChild);  // end of input: the child exits
  int status;
  if (FPid > 0) ::waitpid(FPid, &status, 0);
  if (FFromChild >= 0) ::close(FFromChild);
}

std::string ChildProcess::Command(const std::string& line) {
  std::string msg = line + "\n";
  if (::write(FToChild, msg.data(), msg.size()) != ssize_t(msg.size())) return "broken";
  std::string reply;
  char c;
  // Reading one byte at a time takes nothing past the newline, so no part of a later reply is
  // lost.
  while (::read(FFromChild, &c, 1) == 1) {
    if (c == '\n') return reply;
    reply += c;
  }
  return "broken";
}

namespace {

// The child's side: runs before main when the binary is started as a client.
void RunFileClient() {
  kdb::TKDBEngineFile file;
  std::string line;
  auto reply = [](const std::string& s) {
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
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // The length 18 counts the 17 characters and the NUL that ends each argument in cmdline, so a
    // longer argument that merely starts this way does not match.
    if (all.find(std::string("--kdb-file-client\0", 18)) != std::string::npos) {
      RunFileClient();
      // _exit runs no static destructors and flushes no streams, so the output is flushed by hand.
      std::cout.flush();
      ::_exit(0);
    }
  }
} clientDispatch;

}  // namespace

}  // namespace kdbtest
