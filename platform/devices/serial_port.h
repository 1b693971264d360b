#pragma once
// A serial port (termios) with a reader thread. What the thread reads is
// handed over in deliveries (bytes arriving close together, up to a line
// end), handed to the UI thread through the poster the
// port is given (ui::App().Post in the program), so that the data handler
// runs on the UI thread, one delivery at a time, like any other event.
// Free of Qt.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace devices {

class SerialError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Port numbers ("COM3") to device files. A number without an entry is
// /dev/ttyS<n-1>; a shop with a USB adapter maps its number to
// /dev/ttyUSB0, say.
class SerialPortMap {
 public:
  void Set(int port, std::string device) { FMap[port] = std::move(device); }
  std::string DeviceOf(int port) const;
  // Reads the entries of an INI file's section: "3=/dev/ttyUSB0" lines,
  // keys being port numbers (a "COM" before the number is allowed).
  static SerialPortMap FromIniFile(const std::string& path, const std::string& section = "SerialPorts");

 private:
  std::map<int, std::string> FMap;
};

// Sets `fd`'s line to exactly `baud`, a speed the classic table may lack;
// returns the speed the device then reports, -1 when it refused.
int SetExactSerialSpeed(int fd, int baud);
// The output speed `fd`'s line runs at, in baud; -1 when it has none.
int SerialSpeedOf(int fd);

struct LineSettings {
  int Baud = 9600;
  int DataBits = 8;
  char Parity = 'N';  // N, E or O
  int StopBits = 1;
  bool Dtr = false;
  bool Rts = true;
};

class SerialPort {
 public:
  using Poster = std::function<void(std::function<void()>)>;
  explicit SerialPort(Poster post);
  ~SerialPort();  // stops the reader and closes the device
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device and applies the line settings. A device that cannot
  // be opened, stop bits other than 1 or 2, or a speed the device does not
  // run at (any speed is asked for as given) throw SerialError; a modem
  // line the device does not have (a pseudo-terminal has none) is logged
  // and tolerated.
  void Open(const std::string& device, const LineSettings& settings = {});
  void Close();
  bool IsOpen() const { return FFd >= 0; }
  const std::string& Device() const { return FDevice; }
  // Writes all the bytes; SerialError when they cannot all go.
  void Write(std::string_view bytes);

  // Bytes that follow within this many milliseconds join one delivery
  // (which a line end closes at once).
  int DeliveryGapMs = 100;
  // On the UI thread: each delivery, and a read error of the line.
  std::function<void(const std::string&)> OnData;
  std::function<void(const std::string&)> OnLineError;

 private:
  void Reader(int fd, int stopFd, std::weak_ptr<SerialPort*> alive, int gapMs);
  Poster FPost;
  int FFd = -1;
  int FStop[2] = {-1, -1};
  std::string FDevice;
  std::thread FThread;
  // Deliveries still queued when the port goes are dropped: they hold only
  // a weak reference to it.
  std::shared_ptr<SerialPort*> FAlive;
};

}  // namespace devices
