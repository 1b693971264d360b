// The drawer button's dispatch and the printer-port kick, against a private
// CUPS scheduler printing to loopback and a real device file.

#include "counter/drawer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/devices/spooler.h"
#include "tests/app/support/fake_system.h"
#include "tests/platform/devices/support/private_cupsd.h"
#include "tests/support/kdb_test_support.h"

namespace {

class DrawerButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cupsd.AddRawQueue("Caja", printer.Port()));
    devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  }
  void TearDown() override { devices::SetSpooler(nullptr); }
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener printer;
  apptest::FakeSystem sys;
};

TEST_F(DrawerButtonTest, CodeAndPrinterTypeDecideWhatOpensTheDrawer) {
  struct Case {
    const char* oper;
    const char* code;
    const char* printerType;
    bool kick, report;
  } cases[] = {
      {"7", "N", "T", false, false},  // "N" is tested first
      {"7", "E", "E", true, true},    {"7", "", "P", true, false}, {"7", "", "R", false, false},
      {"7", "e", "R", false, false},  // codes compare exactly
      {"7", "1", "R", true, false},   {"7", "P", "", true, false},
      {"7", "E", "R", true, true},  // "E" kicks whatever the ticket printer, then its report
      {"", "1", "E", false, false},   // nobody signed in
  };
  size_t kicks = 0;
  for (const Case& c : cases) {
    int reports = 0;
    counter::DrawerButton b{sys, c.oper, c.code, c.printerType, "Caja", nullptr, [&] { ++reports; }, nullptr, {}};
    counter::SBCajaRegClick(b);
    if (c.kick) ++kicks;
    // A kick that should not come is seen by the next case's wait or by the
    // final count.
    EXPECT_EQ(printer.WaitForJobs(kicks).size(), kicks) << c.code << "/" << c.printerType;
    EXPECT_EQ(reports, c.report ? 1 : 0) << c.code << "/" << c.printerType;
  }
  usleep(300000);
  EXPECT_EQ(printer.Jobs().size(), kicks);
  for (const auto& j : printer.Jobs()) EXPECT_EQ(j.size(), 5u);
}

TEST_F(DrawerButtonTest, AMissingPrinterOrUsbLibraryLeavesTheCounterGoing) {
  devices::UsbDrawer usb("/nonexistent/libdrawer.so");
  int shown = -1;
  counter::DrawerButton b{sys, "7", "U", "E", "NoSuchPrinter", nullptr, {}, &usb, [&](int h) { shown = h; }};
  EXPECT_NO_THROW(counter::SBCajaRegClick(b));
  EXPECT_EQ(shown, -1);
  // And the drawer report's own errors reach the caller.
  counter::DrawerButton r{sys, "7", "E", "", "", nullptr, [] { throw std::runtime_error("report"); }, nullptr, {}};
  EXPECT_THROW(counter::SBCajaRegClick(r), std::runtime_error);
  EXPECT_TRUE(printer.Jobs().empty());
}

TEST(OpenDrawer, WritesTheKickToThePrinterPortAndFailsLoudlyWithoutOne) {
  kdbtest::TempDir dir;
  std::string port = dir.File("lp1");
  ASSERT_EQ(mkfifo(port.c_str(), 0600), 0);
  int reader = open(port.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  counter::OpenDrawer(port);
  char buf[16];
  ssize_t n = read(reader, buf, sizeof buf);
  close(reader);
  EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), std::string("\x1b\x70\x00\x30\x0d\x0a", 6));
  EXPECT_THROW(counter::OpenDrawer(dir.File("no-port")), devices::SpoolError);
}

}  // namespace
