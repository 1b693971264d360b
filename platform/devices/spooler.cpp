/*
 * Sends raw bytes or document files to a printer, either through CUPS or straight to a device
 * file. Each CUPS call opens its own connection, settles the queue name, does its work and turns a
 * failure into a SpoolError whose kind tells a missing queue from a failed job. The device version
 * skips queues and writes to its one path. A global slot behind a mutex holds the spooler in use
 * and is filled with a CUPS one on first need.
 */
#include "platform/devices/spooler.h"

#include <cups/cups.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace devices {

namespace {

// One connection per call: the spooler is asked rarely and a kept
// connection would outlive a scheduler restart.
class Connection {
 public:
  explicit Connection(const std::string& server) {
    const char* host = server.empty() ? cupsServer() : server.c_str();
    // Gives up after 30000 ms, so an unreachable server holds the caller for a limited time.
    FHttp = httpConnect2(host, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!FHttp)
      throw SpoolError(SpoolError::QueueMissing, std::string("The print spooler at \"") + host + "\" cannot be reached.");
  }
  ~Connection() { httpClose(FHttp); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  http_t* get() const { return FHttp; }

 private:
  http_t* FHttp = nullptr;
};

// Reads the status CUPS keeps from its latest call, so it has to run before any other CUPS request
// replaces that status.
SpoolError LastError(const std::string& queue) {
  ipp_status_t st = cupsLastError();
  if (st == IPP_STATUS_ERROR_NOT_FOUND)
    return SpoolError(SpoolError::QueueMissing, "The printer \"" + queue + "\" is not available.");
  const char* text = cupsLastErrorString();
  return SpoolError(SpoolError::JobFailed, std::string("The print job on \"") + queue + "\" failed: " +
                                               (text ? text : "unknown error") + ".");
}

std::string DefaultOn(http_t* http) {
  // A null name asks CUPS for the default destination.
  cups_dest_t* dest = cupsGetNamedDest(http, nullptr, nullptr);
  if (!dest) return {};
  // Copied before cupsFreeDests releases the memory it points into.
  std::string name = dest->name;
  cupsFreeDests(1, dest);
  return name;
}

// Gives back a queue name that CUPS has just confirmed, or throws QueueMissing; callers can rely
// on a non-empty name.
std::string QueueOrDefault(http_t* http, const std::string& queue) {
  if (!queue.empty()) {
    // Asked first, so that a name that is no queue is told apart from a
    // job that failed.
    cups_dest_t* dest = cupsGetNamedDest(http, queue.c_str(), nullptr);
    if (!dest) throw SpoolError(SpoolError::QueueMissing, "The printer \"" + queue + "\" is not available.");
    cupsFreeDests(1, dest);
    return queue;
  }
  std::string name = DefaultOn(http);
  if (name.empty()) throw SpoolError(SpoolError::QueueMissing, "No default printer found.");
  return name;
}

}  // namespace

CupsSpooler::CupsSpooler(std::string server) : FServer(std::move(server)) {}

void CupsSpooler::SendRaw(const std::string& queue, std::string_view bytes, const std::string& title) {
  Connection c(FServer);
  // Runs before the test for empty bytes, so a missing queue is reported even when there is
  // nothing to print.
  std::string name = QueueOrDefault(c.get(), queue);
  // The scheduler refuses a document without data; the printer would get
  // nothing from it anyway.
  if (bytes.empty()) return;
  int job = cupsCreateJob(c.get(), name.c_str(), title.c_str(), 0, nullptr);
  if (job <= 0) throw LastError(name);
  // A job whose bytes did not all go is cancelled, so that no half of it
  // reaches the printer.
  bool ok = cupsStartDocument(c.get(), name.c_str(), job, title.c_str(), CUPS_FORMAT_RAW, 1) == HTTP_STATUS_CONTINUE &&
            cupsWriteRequestData(c.get(), bytes.data(), bytes.size()) == HTTP_STATUS_CONTINUE;
  if (!ok) {
    // The error is taken before the cancel, whose own result would overwrite it.
    SpoolError e = LastError(name);
    cupsCancelJob2(c.get(), name.c_str(), job, 0);
    throw e;
  }
  // The scheduler gives its verdict on the document here, so a job can still fail after all its
  // bytes went out.
  if (cupsFinishDocument(c.get(), name.c_str()) != IPP_STATUS_OK) {
    SpoolError e = LastError(name);
    cupsCancelJob2(c.get(), name.c_str(), job, 0);
    throw e;
  }
}

void CupsSpooler::PrintFile(const std::string& queue, const std::string& path, int copies, const std::string& title) {
  // Zero or a negative number prints one copy.
  if (copies < 1) copies = 1;
  // Checked before connecting, so that an unreadable file gets its own message and not a general
  // job failure.
  if (access(path.c_str(), R_OK) != 0)
    throw SpoolError(SpoolError::JobFailed, "The document \"" + path + "\" cannot be read.");
  Connection c(FServer);
  std::string name = QueueOrDefault(c.get(), queue);
  cups_option_t* options = nullptr;
  // Returns the new number of options, which the print call and cupsFreeOptions both need.
  int n = cupsAddOption("copies", std::to_string(copies).c_str(), 0, &options);
  int job = cupsPrintFile2(c.get(), name.c_str(), path.c_str(), title.c_str(), n, options);
  cupsFreeOptions(n, options);
  if (job <= 0) throw LastError(name);
}

std::string CupsSpooler::DefaultPrinter() {
  Connection c(FServer);
  return DefaultOn(c.get());
}

std::vector<std::string> CupsSpooler::Printers() {
  Connection c(FServer);
  cups_dest_t* dests = nullptr;
  int n = cupsGetDests2(c.get(), &dests);
  // No destinations can mean an empty list or a failed request; the status tells them apart, and
  // values up to this one are successes.
  if (n == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
    throw SpoolError(SpoolError::JobFailed, std::string("The printers cannot be listed: ") + cupsLastErrorString());
  std::vector<std::string> names;
  // An instance such as "office/draft" is a saved set of options for the queue "office"; listing
  // it would repeat that name.
  for (int i = 0; i < n; ++i)
    if (!dests[i].instance) names.push_back(dests[i].name);
  cupsFreeDests(n, dests);
  return names;
}

bool CupsSpooler::HasDriver(const std::string& queue) {
  Connection c(FServer);
  const std::string name = QueueOrDefault(c.get(), queue);
  // Asked again because QueueOrDefault hands back just the name, and the options are needed here.
  // The queue may have gone in between, hence the second check.
  cups_dest_t* dest = cupsGetNamedDest(c.get(), name.c_str(), nullptr);
  if (!dest) throw SpoolError(SpoolError::QueueMissing, "The printer \"" + name + "\" is not available.");
  // The scheduler names a queue made without a driver (no model, no PPD)
  // "Local Raw Printer"; every queue with a driver carries its model's name.
  bool raw = false;
  // A queue that does not report this option counts as having a driver.
  for (int i = 0; i < dest->num_options; ++i)
    if (std::strcmp(dest->options[i].name, "printer-make-and-model") == 0)
      raw = std::strcmp(dest->options[i].value, "Local Raw Printer") == 0;
  cupsFreeDests(1, dest);
  return !raw;
}

DeviceSpooler::DeviceSpooler(std::string devicePath) : FDevice(std::move(devicePath)) {}

// The queue and title are ignored. Empty bytes still open the device, so a missing printer is
// reported as it is with CUPS.
void DeviceSpooler::SendRaw(const std::string&, std::string_view bytes, const std::string&) {
  int fd = open(FDevice.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw SpoolError(SpoolError::QueueMissing, "The printer \"" + FDevice + "\" is not available.");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    // A signal before any byte went is no failure, so the same bytes are tried again. A short
    // write moves done forward and the loop sends the rest.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += size_t(w);
  }
  // Checked as well, since a device may report a failed write as late as close.
  int closed = close(fd);
  if (done < bytes.size() || closed != 0)
    throw SpoolError(SpoolError::JobFailed, "The printer \"" + FDevice + "\" took " + std::to_string(done) + " of " +
                                                std::to_string(bytes.size()) + " bytes.");
}

void DeviceSpooler::PrintFile(const std::string&, const std::string&, int, const std::string&) {
  throw SpoolError(SpoolError::JobFailed,
                   "The printer \"" + FDevice + "\" is a raw device and cannot print documents.");
}

namespace {
std::mutex gSpoolerLock;
std::unique_ptr<Spooler> gSpooler;
}  // namespace

// The lock covers the lookup, not the use of the result. The reference is good until the next
// SetSpooler, which destroys the old spooler, so fetch it for each use and do not keep it.
Spooler& TheSpooler() {
  std::lock_guard<std::mutex> g(gSpoolerLock);
  if (!gSpooler) gSpooler = std::make_unique<CupsSpooler>();
  return *gSpooler;
}

void SetSpooler(std::unique_ptr<Spooler> spooler) {
  std::lock_guard<std::mutex> g(gSpoolerLock);
  // A null pointer empties the slot, and the next TheSpooler call builds the CUPS spooler again.
  gSpooler = std::move(spooler);
}

}  // namespace devices
