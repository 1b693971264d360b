// The USB drawer through a library loaded at run time, as the drawer's
// maker ships it; and a library that is missing or lacks the functions.

#include "platform/devices/usb_drawer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "tests/support/kdb_test_support.h"

namespace {

std::string ReadDrawerFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(UsbDrawer, AsksForTheHandleThenOpensWithIt) {
  kdbtest::TempDir dir;
  setenv("KALVO_TEST_DRAWER_LOG", dir.File("calls").c_str(), 1);
  devices::UsbDrawer drawer(KDB_TEST_USB_DRAWER);
  int shown = 0;
  drawer.GetHandle([&](int h) { shown = h; });
  drawer.Open();
  EXPECT_EQ(shown, 4711);
  EXPECT_EQ(ReadDrawerFile(dir.File("calls")), "GetDrawerHandle 0\nOpenDrawer 4711\n");
  unsetenv("KALVO_TEST_DRAWER_LOG");
}

TEST(UsbDrawer, AMissingLibraryOrFunctionIsSwallowed) {
  for (const char* lib : {"/nonexistent/libdrawer.so", "libz.so.1"}) {
    devices::UsbDrawer drawer(lib);
    int shown = -1;
    EXPECT_NO_THROW(drawer.GetHandle([&](int h) { shown = h; }));
    EXPECT_NO_THROW(drawer.Open());
    EXPECT_EQ(shown, -1) << lib;
  }
}

}  // namespace
