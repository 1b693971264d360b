/*
 * Runs one serial line: Open sets speed, framing and modem lines on a device file and starts a
 * reader thread, Write sends from the caller's thread, and Close stops the reader and frees the
 * descriptors. The reader groups incoming bytes into deliveries and gives them to the poster,
 * which runs the handlers. A pipe carries the stop signal, because a thread asleep in poll has to
 * be woken through a descriptor. Port numbers are turned into device files by a separate map that
 * an INI file can fill.
 */
#include "platform/devices/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>

#include "platform/cfg/ini_file.h"
#include "platform/devices/device_log.h"

namespace devices {

std::string SerialPortMap::DeviceOf(int port) const {
  auto it = FMap.find(port);
  if (it != FMap.end()) return it->second;
  return "/dev/ttyS" + std::to_string(port - 1);
}

SerialPortMap SerialPortMap::FromIniFile(const std::string& path, const std::string& section) {
  SerialPortMap map;
  cfg::IniFile ini(path);
  for (int n = 1; n <= 99; ++n) {
    // The COM spelling is read second and wins: with both 3=/dev/ttyUSB0 and COM3=/dev/ttyUSB1,
    // port 3 gets /dev/ttyUSB1. An absent or empty value sets nothing, so DeviceOf keeps its
    // default for that port.
    for (const std::string& key : {std::to_string(n), "COM" + std::to_string(n)}) {
      std::string device = ini.ReadString(section, key, "");
      if (!device.empty()) map.Set(n, device);
    }
  }
  return map;
}

namespace {

// The classic speed table; false for a speed it has no constant for.
bool StandardSpeed(int baud, speed_t& speed) {
  switch (baud) {
    case 300: speed = B300; return true;
    case 600: speed = B600; return true;
    case 1200: speed = B1200; return true;
    case 2400: speed = B2400; return true;
    case 4800: speed = B4800; return true;
    case 9600: speed = B9600; return true;
    case 19200: speed = B19200; return true;
    case 38400: speed = B38400; return true;
    case 57600: speed = B57600; return true;
    case 115200: speed = B115200; return true;
    default: return false;
  }
}

}  // namespace

SerialPort::SerialPort(Poster post) : FPost(std::move(post)), FAlive(std::make_shared<SerialPort*>(this)) {}

SerialPort::~SerialPort() {
  // Dropped before the reader stops, so that a delivery still queued finds no port when it runs. A
  // plain Close does not do this: what was queued before it still reaches the handlers.
  FAlive.reset();
  Close();
}

void SerialPort::Open(const std::string& device, const LineSettings& s) {
  Close();
  // A line runs at the speed and with the stop bits asked for, or not at
  // all: never quietly at other ones.
  if (s.StopBits != 1 && s.StopBits != 2)
    throw SerialError("A serial line has 1 or 2 stop bits, not " + std::to_string(s.StopBits) + ".");
  if (s.Baud <= 0) throw SerialError("A serial line cannot run at " + std::to_string(s.Baud) + " baud.");
  // For a speed outside the table, B9600 just fills the termios fields until SetExactSerialSpeed
  // replaces it.
  speed_t speed = B9600;
  const bool standard = StandardSpeed(s.Baud, speed);
  // O_NONBLOCK keeps open from waiting for a carrier and gives Write and Reader EAGAIN instead of
  // a block. O_NOCTTY keeps the line from becoming the controlling terminal.
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw SerialError("The serial port \"" + device + "\" cannot be opened: " + strerror(errno) + ".");
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= (s.DataBits == 7 ? CS7 : CS8) | CLOCAL | CREAD;
    if (s.Parity == 'E') t.c_cflag |= PARENB;
    if (s.Parity == 'O') t.c_cflag |= PARENB | PARODD;
    if (s.StopBits == 2) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (tcsetattr(fd, TCSANOW, &t) != 0) LogDeviceError("serial " + device + ": line settings refused: " + strerror(errno));
  } else {
    LogDeviceError("serial " + device + ": not a terminal: " + strerror(errno));
  }
  if (!standard) {
    // Comes after tcsetattr, which would otherwise put the B9600 from above back on the line.
    const int took = SetExactSerialSpeed(fd, s.Baud);
    if (took != s.Baud) {
      close(fd);
      throw SerialError("The serial port \"" + device + "\" cannot run at " + std::to_string(s.Baud) + " baud" +
                        (took > 0 ? " (it offers " + std::to_string(took) + ")." : "."));
    }
  }
  // Modem lines: a pseudo-terminal has none, and says so; the port works
  // without them.
  int dtr = TIOCM_DTR, rts = TIOCM_RTS;
  if (ioctl(fd, s.Dtr ? TIOCMBIS : TIOCMBIC, &dtr) != 0 || ioctl(fd, s.Rts ? TIOCMBIS : TIOCMBIC, &rts) != 0)
    LogDeviceError("serial " + device + ": modem lines not set: " + strerror(errno));
  if (pipe2(FStop, O_CLOEXEC) != 0) {
    close(fd);
    throw SerialError("The serial port \"" + device + "\" cannot be watched.");
  }
  // The port counts as open from here, so the throws above leave it closed with their descriptor
  // released.
  FFd = fd;
  FDevice = device;
  // The thread works on copies, so a changed DeliveryGapMs takes effect at the next Open.
  FThread = std::thread([this, fd, stop = FStop[0], alive = std::weak_ptr<SerialPort*>(FAlive), gap = DeliveryGapMs] {
    Reader(fd, stop, alive, gap);
  });
}

void SerialPort::Close() {
  if (FFd < 0) return;
  (void)!write(FStop[1], "x", 1);
  // Joined before the descriptors close, or the reader could poll a number the system has already
  // given to another file.
  FThread.join();
  close(FFd);
  close(FStop[0]);
  close(FStop[1]);
  FFd = -1;
  FStop[0] = FStop[1] = -1;
}

void SerialPort::Write(std::string_view bytes) {
  if (FFd < 0) throw SerialError("The serial port is not open.");
  size_t done = 0;
  // The count covers the whole call and does not restart after progress: 1000 waits of 10 ms let a
  // stuck line hold the caller for about 10 seconds.
  for (int tries = 0; done < bytes.size() && tries < 1000;) {
    ssize_t w = write(FFd, bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += size_t(w);
    } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{FFd, POLLOUT, 0};
      poll(&p, 1, 10);
      ++tries;
    } else {
      break;
    }
  }
  if (done < bytes.size())
    throw SerialError("The serial port \"" + FDevice + "\" took " + std::to_string(done) + " of " +
                      std::to_string(bytes.size()) + " bytes.");
}

void SerialPort::Reader(int fd, int stopFd, std::weak_ptr<SerialPort*> alive, int gapMs) {
  char buf[4096];
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop pipe is looked at before the data, so a busy line cannot delay Close.
    if (p[1].revents) return;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      // A device writes one reply in pieces; the pieces that follow each
      // other closely make one delivery, ended early by a line end, so that
      // a reply is never handled as two half replies.
      std::string data(buf, size_t(n));
      // Only the last byte is tested: "12" followed in time by "34\r" becomes "1234\r", while
      // "A\rB" goes on waiting for more.
      while (data.size() < sizeof buf && data.back() != '\r' && data.back() != '\n') {
        pollfd more[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (poll(more, 2, gapMs) <= 0 || more[1].revents || !(more[0].revents & POLLIN)) break;
        // Reading no more than the room left caps a delivery at 4096 bytes.
        ssize_t m = read(fd, buf, sizeof buf - data.size());
        if (m <= 0) break;
        data.append(buf, size_t(m));
      }
      FPost([alive, data] {
        if (auto self = alive.lock())
          if ((*self)->OnData) (*self)->OnData(data);
      });
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    } else {
      // The line is gone (the other end hung up, the adapter was pulled):
      // say so once and stop reading.
      std::string what = n == 0 ? "the line was closed" : strerror(errno);
      // The descriptor stays open after this, so IsOpen remains true until Close is called.
      FPost([alive, what] {
        if (auto self = alive.lock())
          if ((*self)->OnLineError) (*self)->OnLineError(what);
      });
      return;
    }
  }
}

}  // namespace devices
