// The spooler seam against a private CUPS scheduler whose raw queues print
// to a listener on loopback: what the listener receives is what a printer
// would have received.

#include "platform/devices/spooler.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "tests/platform/devices/support/private_cupsd.h"
#include "tests/support/kdb_test_support.h"

namespace {

// The order of the members matters. The scheduler is built first because the spooler's initializer
// reads its socket path, and it is destroyed last, after the spooler and both listeners. Each test
// gets its own set, so no queue, default or job carries over.
class CupsSpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The kernel picks the listener's port, so it is asked for here. A failed ASSERT in SetUp
    // keeps the test body from running.
    ASSERT_TRUE(cupsd.AddRawQueue("Tags", tags.Port()));
    ASSERT_TRUE(cupsd.AddRawQueue("Receipts", receipts.Port()));
  }
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener tags, receipts;
  devices::CupsSpooler spooler{cupsd.Socket()};
};

TEST_F(CupsSpoolerTest, RawJobsArriveByteForByteOnTheQueueNamed) {
  // Control bytes, NUL and bytes above 127 pass unchanged; each call is one job.
  const std::vector<std::string> jobs = {
      std::string("\x1b\x70\x30\x37\x79", 5),
      std::string("\x07\x70\x00\x00\x00", 5),
      std::string("\x1b@\x00\x1b!0CAMISA \xc1\xe9\xf1\x0a", 16),
      std::string(5000, '\xfa'),
  };
  for (const auto& j : jobs) spooler.SendRaw("Tags", j, "Cash Drawer POP");
  // The wait returns whatever has come when time runs out, so the count is checked before the
  // contents.
  auto got = tags.WaitForJobs(jobs.size());
  ASSERT_EQ(got.size(), jobs.size());
  // The scheduler may run jobs in any order when several are queued.
  std::multiset<std::string> want(jobs.begin(), jobs.end()), have(got.begin(), got.end());
  EXPECT_EQ(want, have);
  EXPECT_TRUE(receipts.Jobs().empty());
}

TEST_F(CupsSpoolerTest, EmptyQueueNameMeansTheDefaultQueue) {
  // SetUp adds two queues but makes neither the default.
  EXPECT_EQ(spooler.DefaultPrinter(), "");
  // The inner catch checks the kind and the text, then rethrows so that EXPECT_THROW still sees
  // the exception. A call that throws nothing fails there.
  EXPECT_THROW(
      {
        try {
          spooler.SendRaw("", "x", "t");
        } catch (const devices::SpoolError& e) {
          EXPECT_EQ(e.kind(), devices::SpoolError::QueueMissing);
          EXPECT_STREQ(e.what(), "No default printer found.");
          throw;
        }
      },
      devices::SpoolError);
  ASSERT_TRUE(cupsd.SetDefault("Receipts"));
  EXPECT_EQ(spooler.DefaultPrinter(), "Receipts");
  spooler.SendRaw("", "\x1bp07y", "Cash Drawer POP");
  auto got = receipts.WaitForJobs(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "\x1bp07y");
}

TEST_F(CupsSpoolerTest, ListsTheInstalledQueues) {
  auto names = spooler.Printers();
  // Sorting keeps the test independent of the order in which the queues are listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Receipts", "Tags"}));
}

TEST_F(CupsSpoolerTest, AMissingQueueIsReportedAndPrintsNothing) {
  try {
    spooler.SendRaw("NoSuchPrinter", "\x1bp07y", "Cash Drawer POP");
    FAIL() << "a job on a missing queue was accepted";
  } catch (const devices::SpoolError& e) {
    EXPECT_EQ(e.kind(), devices::SpoolError::QueueMissing);
    EXPECT_STREQ(e.what(), "The printer \"NoSuchPrinter\" is not available.");
  }
  EXPECT_THROW(spooler.PrintFile("NoSuchPrinter", "/etc/hostname", 1, "x"), devices::SpoolError);
  // The spooler is still usable after the failure.
  spooler.SendRaw("Tags", "ok", "t");
  // The whole list is compared, so a job left by the failed calls and received before "ok" would
  // show up here.
  EXPECT_EQ(tags.WaitForJobs(1), std::vector<std::string>{"ok"});
  EXPECT_TRUE(receipts.Jobs().empty());
}

TEST_F(CupsSpoolerTest, DocumentFilesPrintWithTheirCopyCount) {
  kdbtest::TempDir dir;
  // A raw queue passes the document through untouched, so the listener
  // sees the file itself once per copy.
  std::string pdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
  { std::ofstream(dir.File("ticket.pdf"), std::ios::binary) << pdf; }
  // The temporary stream above closes at the end of its statement, so the file is complete before
  // it is printed.
  spooler.PrintFile("Receipts", dir.File("ticket.pdf"), 2, "Ticket");
  // The document has 45 bytes, so the wait is for 90. Jobs are joined before comparing, so the
  // copies may come over one connection or two.
  EXPECT_EQ(receipts.WaitForBytes(2 * pdf.size()), pdf + pdf);
  EXPECT_THROW(spooler.PrintFile("Receipts", dir.File("missing.pdf"), 1, "x"), devices::SpoolError);
}

TEST(CupsSpoolerDown, ASchedulerThatIsNotRunningIsAnError) {
  kdbtest::TempDir dir;
  // The constructor stands outside the EXPECT_THROW checks: the error must come from the calls,
  // not from building the spooler.
  devices::CupsSpooler spooler(dir.File("no.sock"));
  EXPECT_THROW(spooler.SendRaw("Tags", "x", "t"), devices::SpoolError);
  EXPECT_THROW(spooler.Printers(), devices::SpoolError);
}

TEST(DeviceSpooler, WritesStraightToTheDeviceAndReportsOneThatCannotOpen) {
  kdbtest::TempDir dir;
  std::string fifo = dir.File("lp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reading end is opened first, without blocking, since a FIFO opened for writing would
  // otherwise wait for a reader.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  devices::DeviceSpooler lpt(fifo);
  lpt.SendRaw("", std::string("\x1bp\x00\x32\xfa", 5), "Cash Drawer POP");
  char buf[16];
  ssize_t n = read(reader, buf, sizeof buf);
  close(reader);
  // A failed read gives -1, which is turned into an empty string and so into a plain mismatch.
  EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), std::string("\x1bp\x00\x32\xfa", 5));
  // The parent folder does not exist, so the path can be neither opened nor created.
  devices::DeviceSpooler missing(dir.File("nothing/here"));
  try {
    missing.SendRaw("", "x", "t");
    FAIL();
  } catch (const devices::SpoolError& e) {
    EXPECT_EQ(e.kind(), devices::SpoolError::QueueMissing);
  }
}

}  // namespace
