// The drawer button's dispatch and the printer-port kick, against a private
// CUPS scheduler printing to loopback and a real device file.

#include "counter/drawer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/raw_printing.h"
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

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += char(b);
  return s;
}

// Every drawer code the settings offer, with a drawer queue set: the kick
// that reaches the queue, the drawer report, or what the operator is told.
TEST_F(DrawerButtonTest, EveryCodeOpensTheDrawerOrSaysWhyNot) {
  const std::string epson = Bytes({0x1B, 0x70, 0x30, 0x37, 0x79});
  struct Case {
    const char* oper;
    const char* code;
    const char* printerType;
    std::string kick;  // the bytes at the queue; empty: none
    bool report;
    const char* told;  // the code named as opening nothing; empty: nothing told
  } cases[] = {
      {"7", "N", "T", "", false, ""},  // "N" is tested first
      {"7", "1", "R", epson, false, ""},
      {"7", "1 ", "R", epson, false, ""},  // the stored field's trailing blank
      {"7", "3", "R", Bytes({0x07, 0x70, 0x00, 0x00, 0x00}), false, ""},
      {"7", "P", "", Bytes({0x07, 0x70, 0x00, 0x00, 0x00}), false, ""},
      {"7", "2", "R", Bytes({0x1B, 0x00, 0x00, 0x00, 0x00}), false, ""},  // no code row: zero bytes
      {"7", "E", "R", epson, true, ""},  // the Epson code kicks and prints its report
      {"7", "E", "E", epson, true, ""},
      {"7", "C", "R", Bytes({0x1B, 0x70, 0x00, 0x32, 0xFA}), false, ""},
      {"7", "S", "R", Bytes({0x1B, 0x70, 0x00, 0x22, 0x55}), false, ""},
      {"7", "s", "R", Bytes({0x1B, 0x70, 0x01, 0x19, 0xF0}), false, ""},
      {"7", "T", "R", Bytes({0x1B, 0x7A, 0x31, 0x07, 0xF0}), false, ""},
      {"7", "", "P", epson, false, ""},  // a printer that carries the drawer
      {"7", "", "R", "", false, ""},     // no drawer
      {"7", "e", "R", "", false, "e"},   // codes compare exactly: said
      {"7", "X", "R", "", false, "X"},
      {"", "1", "E", "", false, ""},  // nobody signed in
  };
  size_t kicks = 0;
  for (const Case& c : cases) {
    int reports = 0;
    std::vector<std::string> told;
    counter::DrawerButton b{sys,      c.oper,  c.code, c.printerType, "Caja", nullptr, [&] { ++reports; },
                            nullptr,  {},      [&](const std::string&, const std::exception& e) {
                              auto* unknown = dynamic_cast<const app::DrawerCodeUnknown*>(&e);
                              told.push_back(unknown ? unknown->Code : std::string("error: ") + e.what());
                            }};
    counter::SBCajaRegClick(b);
    if (!c.kick.empty()) ++kicks;
    // A kick that should not come is seen by the next case's wait or by the
    // final count.
    const auto jobs = printer.WaitForJobs(kicks);
    ASSERT_EQ(jobs.size(), kicks) << c.code << "/" << c.printerType;
    if (!c.kick.empty()) EXPECT_EQ(jobs.back(), c.kick) << c.code << "/" << c.printerType;
    EXPECT_EQ(reports, c.report ? 1 : 0) << c.code << "/" << c.printerType;
    EXPECT_EQ(told, *c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{})
        << c.code << "/" << c.printerType;
  }
  usleep(300000);
  EXPECT_EQ(printer.Jobs().size(), kicks);
}

TEST_F(DrawerButtonTest, AMissingPrinterOrAFailedReportIsTold) {
  std::vector<std::string> told;
  auto failed = [&](const std::string& p, const std::exception& e) { told.push_back(p + ": " + e.what()); };
  counter::DrawerButton b{sys, "7", "1", "R", "NoSuchPrinter", nullptr, {}, nullptr, {}, failed};
  EXPECT_NO_THROW(counter::SBCajaRegClick(b));
  EXPECT_EQ(told, std::vector<std::string>{"NoSuchPrinter: The printer \"NoSuchPrinter\" is not available."});
  told.clear();
  counter::DrawerButton r{sys, "7", "E", "R", "Caja", nullptr, [] { throw std::runtime_error("report"); },
                          nullptr, {}, failed};
  EXPECT_NO_THROW(counter::SBCajaRegClick(r));
  EXPECT_EQ(told, std::vector<std::string>{"Caja: report"});
  EXPECT_EQ(printer.WaitForJobs(1).size(), 1u);  // the kick went out all the same
}

TEST_F(DrawerButtonTest, AMissingUsbLibraryIsLoggedAndTheCounterGoesOn) {
  devices::UsbDrawer usb("/nonexistent/libdrawer.so");
  int shown = -1;
  counter::DrawerButton b{sys, "7", "U", "R", "Caja", nullptr, {}, &usb, [&](int h) { shown = h; }};
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(counter::SBCajaRegClick(b));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(shown, -1);
  EXPECT_NE(log.find("/nonexistent/libdrawer.so"), std::string::npos) << log;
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
