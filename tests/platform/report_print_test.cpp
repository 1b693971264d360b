// Reports printed through a private CUPS scheduler to queues whose device is
// a loopback listener: the bytes that reach the "printer" are the PDF with
// the report's text, on the queue named, the default one, with copies.

#include <gtest/gtest.h>

#include <regex>

#include "platform/devices/spooler.h"
#include "platform/report/report.h"
#include "tests/platform/devices/support/private_cupsd.h"
#include "tests/platform/report_support.h"

namespace {

class ReportPrintTest : public rpttest::ReportFolderTest {
 protected:
  void SetUp() override {
    rpttest::ReportFolderTest::SetUp();
    ASSERT_TRUE(cupsd.AddRawQueue("Office", office.Port()));
    ASSERT_TRUE(cupsd.AddRawQueue("Tags", tags.Port()));
    ASSERT_TRUE(cupsd.SetDefault("Tags"));
    devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
    rpt::SetPrinterSubmit({});  // the spooler
  }
  void TearDown() override {
    devices::SetSpooler(nullptr);
    rpttest::ReportFolderTest::TearDown();
  }
  rpt::Report Ticket(kdb::TDataSet& lines) {
    rpt::Report r(rpt::ParseTemplate(R"({"format": 1, "title": "Ticket 555",
        "page": {"width": 88.9, "height": 88.9, "margins": [3, 3, 3, 3]},
        "bands": [{"kind": "title", "height": 8, "items": [{"kind": "text", "name": "Label3", "w": 80, "h": 6, "text": "Recibo"}]},
                  {"kind": "detail", "height": 6, "items": [{"kind": "field", "field": "Desc", "w": 60, "h": 5}]}]})",
                                     "Eposx2"));
    r.SetDataSet(&lines);
    r.DeviceType = rpt::Device::Printer;
    return r;
  }
  std::string Text(const std::string& pdf, const std::string& name) {
    rpttest::WriteFile(dir.File(name), pdf);
    return rpttest::PdfText(dir.File(name));
  }

  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener office, tags;
};

TEST_F(ReportPrintTest, TheNamedQueueGetsThePdfOncePerCopy) {
  kdb::TKDBTable& lines = Lines(3);
  rpt::Report r = Ticket(lines);
  r.PrinterName = "Office";
  r.Copies = 2;
  r.Print();
  const std::string all = office.WaitForBytes(1);
  ASSERT_EQ(all.rfind("%PDF-", 0), 0u) << all.substr(0, 40);
  // The raw queue takes the document as it is; two copies are the PDF twice.
  const std::string::size_type second = all.find("%PDF-", 1);
  const std::string first = all.substr(0, second);
  const std::string text = Text(first, "office.pdf");
  EXPECT_TRUE(std::regex_search(text, std::regex("Recibo\\s+Item 1\\s+Item 2\\s+Item 3"))) << text;
  const std::string rest = office.WaitForBytes(2 * first.size()).substr(first.size());
  EXPECT_EQ(rest, first);
  EXPECT_TRUE(tags.Jobs().empty());
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  EXPECT_EQ(rpt::RecordedJobs()[0].Printer, "Office");
  EXPECT_EQ(rpt::RecordedJobs()[0].Copies, 2);
}

TEST_F(ReportPrintTest, NoNameGoesToTheDefaultQueue) {
  kdb::TKDBTable& lines = Lines(1);
  rpt::Report r = Ticket(lines);
  r.Print();
  const std::vector<std::string> jobs = tags.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(Text(jobs[0], "tags.pdf").find("Item 1"), std::string::npos);
  EXPECT_TRUE(office.Jobs().empty());
}

TEST_F(ReportPrintTest, AQueueThatDoesNotExistIsNamedAndNothingPrints) {
  kdb::TKDBTable& lines = Lines(1);
  rpt::Report r = Ticket(lines);
  r.PrinterName = "Cocina";
  try {
    r.Print();
    FAIL() << "printed on a missing queue";
  } catch (const rpt::ReportError& e) {
    EXPECT_STREQ(e.what(), "The printer \"Cocina\" is not available.");
  }
  EXPECT_TRUE(rpt::RecordedJobs().empty());
  EXPECT_TRUE(office.WaitForJobs(1, std::chrono::milliseconds(300)).empty());
  EXPECT_TRUE(tags.Jobs().empty());
}

}  // namespace
