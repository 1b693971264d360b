#pragma once
// The print spooler seam: raw byte jobs and document files sent to a named
// print queue, the default queue and the list of queues. Free of Qt, so the
// program's core and its sanitizer build can use it.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace devices {

// A spooler failure. `QueueMissing` when the queue named does not exist or
// cannot be reached; `JobFailed` when a step of the job failed (nothing of
// the job is left to print then).
class SpoolError : public std::runtime_error {
 public:
  enum Kind { QueueMissing, JobFailed };
  SpoolError(Kind kind, const std::string& what) : std::runtime_error(what), FKind(kind) {}
  Kind kind() const { return FKind; }

 private:
  Kind FKind;
};

class Spooler {
 public:
  virtual ~Spooler() = default;
  // Sends `bytes` unchanged as one job called `title` to `queue` (the default
  // queue when empty). No bytes: the queue is checked, no job is made.
  // Throws SpoolError.
  virtual void SendRaw(const std::string& queue, std::string_view bytes, const std::string& title) = 0;
  // Prints the document file at `path` (a PDF, say) `copies` times on `queue`
  // (the default queue when empty). Throws SpoolError.
  virtual void PrintFile(const std::string& queue, const std::string& path, int copies,
                         const std::string& title) = 0;
  // The default queue's name; empty when there is none. Throws SpoolError
  // when the spooler cannot be asked.
  virtual std::string DefaultPrinter() = 0;
  // The names of the installed queues. Throws SpoolError when the spooler
  // cannot be asked.
  virtual std::vector<std::string> Printers() = 0;
  // False when `queue` (the default queue when empty) has no driver: it
  // hands the printer every job's bytes as they are, so a document file
  // reaches the paper as its raw bytes. Throws SpoolError when the spooler
  // cannot be asked or the queue is not there.
  virtual bool HasDriver(const std::string& queue) {
    (void)queue;
    return true;
  }
};

// The CUPS spooler. `server` is a host name or a local socket path; empty
// takes the client's own setting (CUPS_SERVER, client.conf, the local
// scheduler).
class CupsSpooler : public Spooler {
 public:
  explicit CupsSpooler(std::string server = {});
  void SendRaw(const std::string& queue, std::string_view bytes, const std::string& title) override;
  void PrintFile(const std::string& queue, const std::string& path, int copies, const std::string& title) override;
  std::string DefaultPrinter() override;
  std::vector<std::string> Printers() override;
  bool HasDriver(const std::string& queue) override;

 private:
  std::string FServer;
};

// A printer reached as a device file the shop's settings name (a parallel
// or USB printer port such as /dev/usb/lp1). Raw bytes are written straight
// to it; there is no queue list and no default.
class DeviceSpooler : public Spooler {
 public:
  explicit DeviceSpooler(std::string devicePath);
  void SendRaw(const std::string& queue, std::string_view bytes, const std::string& title) override;
  void PrintFile(const std::string& queue, const std::string& path, int copies, const std::string& title) override;
  std::string DefaultPrinter() override { return FDevice; }
  std::vector<std::string> Printers() override { return {FDevice}; }
  bool HasDriver(const std::string&) override { return false; }

 private:
  std::string FDevice;
};

// The spooler the program prints through: CUPS unless a test or the start-up
// put another in place. SetSpooler(nullptr) restores CUPS.
Spooler& TheSpooler();
void SetSpooler(std::unique_ptr<Spooler> spooler);

}  // namespace devices
