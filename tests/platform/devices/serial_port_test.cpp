// The serial port against a scale simulated on a pseudo-terminal. What the
// reader thread hands over is posted to a queue the test drains, as the UI
// loop would.

#include "platform/devices/serial_port.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "tests/platform/devices/support/pty_scale.h"
#include "tests/support/kdb_test_support.h"

namespace {

class PostedQueue {
 public:
  devices::SerialPort::Poster Poster() {
    return [this](std::function<void()> fn) {
      std::lock_guard<std::mutex> g(lock_);
      queue_.push_back(std::move(fn));
    };
  }
  // Runs what was posted (on the test's thread) until `done` or 5 s.
  template <class P>
  bool RunUntil(P done) {
    for (int i = 0; i < 500; ++i) {
      std::vector<std::function<void()>> batch;
      {
        std::lock_guard<std::mutex> g(lock_);
        batch.swap(queue_);
      }
      for (auto& fn : batch) fn();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::mutex lock_;
  std::vector<std::function<void()>> queue_;
};

TEST(SerialPort, WritesTheRequestAndDeliversWholeRepliesOnThePostingThread) {
  devtest::PtyScale scale;
  PostedQueue ui;
  devices::SerialPort port(ui.Poster());
  std::vector<std::string> got;
  std::thread::id uiThread = std::this_thread::get_id(), seenOn;
  port.OnData = [&](const std::string& d) {
    got.push_back(d);
    seenOn = std::this_thread::get_id();
  };
  // The modem lines a pseudo-terminal has not are tolerated.
  ASSERT_NO_THROW(port.Open(scale.Device()));
  // 9600 baud, 8 data bits, no parity, one stop bit, raw.
  int probe = open(scale.Device().c_str(), O_RDONLY | O_NOCTTY);
  termios t{};
  ASSERT_EQ(tcgetattr(probe, &t), 0);
  close(probe);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
  port.Write("P\r\x02W\r");
  EXPECT_EQ(scale.ReadRequest(5), "P\r\x02W\r");
  struct Case {
    std::vector<std::string> pieces;
    std::string delivery;
  } cases[] = {
      {{"+  0012.50 lb\r\n"}, "+  0012.50 lb\r\n"},
      // A reply written in two pieces is still one delivery.
      {{"+  00", "12.50 lb\r\n"}, "+  0012.50 lb\r\n"},
      {{"\x02", "3.2"}, "\x02" "3.2"},
  };
  for (const auto& c : cases) {
    got.clear();
    scale.Answer(c.pieces);
    ASSERT_TRUE(ui.RunUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<std::string>{c.delivery});
    EXPECT_EQ(seenOn, uiThread);
  }
}

// The line runs at the speed asked for, one of the classic table or not
// (1299 and 56000 are in the shop's list), and with the stop bits asked
// for; stop bits a line cannot have are refused, never run as one.
TEST(SerialPort, TheLineRunsAtTheSpeedAskedForOrNotAtAll) {
  devtest::PtyScale scale;
  PostedQueue ui;
  devices::SerialPort port(ui.Poster());
  for (int baud : {1299, 56000, 4800, 57600}) {
    devices::LineSettings line;
    line.Baud = baud;
    line.StopBits = 2;
    ASSERT_NO_THROW(port.Open(scale.Device(), line)) << baud;
    int probe = open(scale.Device().c_str(), O_RDONLY | O_NOCTTY);
    EXPECT_EQ(devices::SerialSpeedOf(probe), baud);
    termios t{};
    ASSERT_EQ(tcgetattr(probe, &t), 0);
    close(probe);
    EXPECT_TRUE(t.c_cflag & CSTOPB) << baud;
    port.Write("P");
    EXPECT_EQ(scale.ReadRequest(1), "P") << baud;
  }
  for (int stop : {0, 3}) {
    devices::LineSettings line;
    line.StopBits = stop;
    EXPECT_THROW(port.Open(scale.Device(), line), devices::SerialError) << stop;
    EXPECT_FALSE(port.IsOpen()) << stop;
  }
  devices::LineSettings none;
  none.Baud = 0;
  EXPECT_THROW(port.Open(scale.Device(), none), devices::SerialError);
}

TEST(SerialPort, AClosedPortDropsWhatWasStillQueuedAndAMissingDeviceIsAnError) {
  PostedQueue ui;
  int calls = 0;
  {
    devtest::PtyScale scale;
    devices::SerialPort port(ui.Poster());
    port.OnData = [&](const std::string&) { ++calls; };
    port.Open(scale.Device());
    scale.Answer({"1.0\r"});
    usleep(200000);
  }
  ui.RunUntil([] { return true; });
  EXPECT_EQ(calls, 0);
  devices::SerialPort port(ui.Poster());
  EXPECT_THROW(port.Open("/dev/nonexistent-tty"), devices::SerialError);
  EXPECT_THROW(port.Write("x"), devices::SerialError);
}

TEST(SerialPortMap, NumbersMapToTheFirstPortsUnlessTheSettingsSayOtherwise) {
  kdbtest::TempDir dir;
  {
    FILE* f = fopen(dir.File("k.ini").c_str(), "w");
    fputs("[SerialPorts]\r\n3=/dev/ttyUSB0\r\nCOM4=/dev/ttyACM1\r\n", f);
    fclose(f);
  }
  auto map = devices::SerialPortMap::FromIniFile(dir.File("k.ini"));
  EXPECT_EQ(map.DeviceOf(1), "/dev/ttyS0");
  EXPECT_EQ(map.DeviceOf(6), "/dev/ttyS5");
  EXPECT_EQ(map.DeviceOf(3), "/dev/ttyUSB0");
  EXPECT_EQ(map.DeviceOf(4), "/dev/ttyACM1");
}

}  // namespace
