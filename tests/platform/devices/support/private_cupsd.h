#pragma once
// A private CUPS scheduler for tests, and the loopback "printer" its raw
// queues print to. Nothing system-wide is touched: the scheduler runs in the
// foreground with every file in a temporary folder, listens only on a local
// socket, and is ended by its own process id.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devtest {

// A listener on 127.0.0.1 standing for a network printer: each connection
// the scheduler's socket backend makes is one job; its bytes are kept.
class RawPrinterListener {
 public:
  RawPrinterListener();
  ~RawPrinterListener();
  RawPrinterListener(const RawPrinterListener&) = delete;
  RawPrinterListener& operator=(const RawPrinterListener&) = delete;
  int Port() const { return FPort; }
  // The bytes of the first `count` jobs, waiting up to `timeout` for them;
  // fewer when they did not come.
  std::vector<std::string> WaitForJobs(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // All bytes of the jobs received, once at least `total` have come or
  // `timeout` has passed.
  std::string WaitForBytes(size_t total, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The jobs received so far.
  std::vector<std::string> Jobs();

 private:
  void Run();
  int FSocket = -1;
  int FStopPipe[2] = {-1, -1};
  int FPort = 0;
  std::mutex FLock;
  std::condition_variable FArrived;
  std::vector<std::string> FJobs;
  std::thread FThread;
};

class PrivateCupsd {
 public:
  PrivateCupsd();   // starts the scheduler and waits for its socket
  ~PrivateCupsd();  // ends it by its pid and removes its folder
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;
  // The scheduler's local socket: the server name for the CUPS client.
  const std::string& Socket() const { return FSocket; }
  // Adds a raw queue printing to socket://127.0.0.1:port. True on success.
  bool AddRawQueue(const std::string& name, int port);
  // Adds a queue with a driver (`model`, as lpinfo -m lists it) printing to
  // socket://127.0.0.1:port. True on success.
  bool AddDriverQueue(const std::string& name, int port, const std::string& model);
  bool SetDefault(const std::string& name);
  // Runs a CUPS command-line tool against this scheduler; its exit status.
  int Run(const std::vector<std::string>& argv);

 private:
  std::string FDir;
  std::string FSocket;
  pid_t FPid = -1;
};

}  // namespace devtest
