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

namespace {

// Whether a queue has a driver, as the scheduler tells it: a queue made
// without a model prints bytes as they come; one with a model does not; a
// printer port has no driver; a queue that is not there is said to be so.
TEST_F(ReportPrintTest, AQueueWithoutADriverIsToldFromOneWithADriver) {
  devtest::RawPrinterListener pdf;
  ASSERT_TRUE(cupsd.AddDriverQueue("Laser", pdf.Port(), "lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd"));
  devices::Spooler& s = devices::TheSpooler();
  EXPECT_FALSE(s.HasDriver("Office"));
  EXPECT_FALSE(s.HasDriver("")) << "the default queue, Tags";
  EXPECT_TRUE(s.HasDriver("Laser"));
  try {
    s.HasDriver("Nowhere");
    FAIL() << "no error for a queue that is not there";
  } catch (const devices::SpoolError& e) {
    EXPECT_EQ(e.kind(), devices::SpoolError::QueueMissing);
  }
  EXPECT_FALSE(devices::DeviceSpooler("/dev/null").HasDriver(""));
}

rpt::Placed TextAt(double x, double y, double w, const std::string& text, rpt::Align a = rpt::Align::Left,
                   double h = 5) {
  rpt::Placed p;
  p.X = x;
  p.Y = y;
  p.Width = w;
  p.Height = h;
  p.Text = text;
  p.Alignment = a;
  return p;
}

// A laid-out page as plain text lines: 10 characters across a page 50 mm
// wide (5 mm each). Items of one row share a line at their columns, as
// aligned in their boxes; a memo gives a line per line; what does not fit
// its box is cut; pictures and rules give nothing; pages are parted by an
// empty line.
TEST(PlainTextLines, RowsColumnsAlignmentMemosAndPages) {
  rpt::Document doc;
  doc.Width = 50;
  rpt::Page one, two;
  rpt::Placed rule = TextAt(0, 2, 50, "");
  rule.Kind = rpt::ItemKind::Line;
  one.Items = {TextAt(0, 20, 25, "Total"), TextAt(25, 20.5, 25, "9.50", rpt::Align::Right),
               TextAt(0, 0, 50, "Caja", rpt::Align::Center), rule,
               TextAt(0, 10, 25, "Una\nDos", rpt::Align::Left, 8), TextAt(25, 30, 10, "Demasiado largo")};
  two.Items = {TextAt(5, 0, 45, "Mañana")};
  doc.Pages = {one, two};
  EXPECT_EQ(rpt::PlainTextLines(doc, 10), (std::vector<std::string>{"   Caja", "Una", "Dos", "Total 9.50",
                                                                    "     De", "", " Mañana"}));
}

}  // namespace
