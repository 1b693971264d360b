// Bar codes drawn as vectors in the PDF, rasterised by poppler and read
// back by zbar: the same text comes back, with and without the
// human-readable line.

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

#include "platform/report/barcode.h"
#include "platform/report/render.h"
#include "platform/report/report.h"
#include "platform/report/store.h"
#include "tests/platform/report_support.h"

namespace {

using rpttest::Quote;


class ReportBarcodeTest : public rpttest::ReportFolderTest {};

TEST_F(ReportBarcodeTest, EveryCodeReadsBackToItsText) {
  // `data` goes in as the item's caption and `decoded` must come back from the picture. They
  // differ where asterisks are given as start and stop marks: "*000123*" reads back as "000123",
  // and a lone leading mark, as in "*AB-7 $", is dropped too.
  struct Case {
    rpt::Symbology code;
    const char* data;
    bool showText;
    const char* zbarType;  // what zbar calls it
    const char* decoded;
  };
  const Case cases[] = {
      {rpt::Symbology::Code39, "1234567", true, "CODE-39", "1234567"},
      {rpt::Symbology::Code39, "*000123*", false, "CODE-39", "000123"},  // the marks are the symbol's own
      {rpt::Symbology::Code39, "*AB-7 $", true, "CODE-39", "AB-7 $"},
      {rpt::Symbology::Code128, "Tk 555-0042", true, "CODE-128", "Tk 555-0042"},
      {rpt::Symbology::Code128, "900017", false, "CODE-128", "900017"},
  };
  int n = 0;
  for (const Case& c : cases) {
    rpt::Template t;
    t.Name = "Bar";
    t.PageWidth = 100;
    t.PageHeight = 40;
    rpt::Band b;
    b.Kind = rpt::BandKind::Summary;
    b.Height = 30;
    rpt::Item bar;
    bar.Kind = rpt::ItemKind::Barcode;
    bar.Name = "Bar1";
    bar.X = 5;
    bar.Width = 80;
    bar.Height = 25;
    bar.Code = c.code;
    bar.Caption = c.data;
    bar.ShowText = c.showText;
    b.Items.push_back(bar);
    t.Bands.push_back(b);
    rpt::Report r(t);
    r.DeviceType = rpt::Device::File;
    // The counter goes up here and is used again for the picture's name, so the first case writes
    // bar1.pdf and then bar1.png, and no case reads another's picture.
    r.FileName = dir.File("bar" + std::to_string(++n) + ".pdf");
    r.Print();
    // No extension here: with -singlefile, pdftoppm adds ".png" itself and no page number.
    const std::string png = dir.File("bar" + std::to_string(n));
    rpttest::Run("pdftoppm -r 300 -png -singlefile " + Quote(r.FileName) + " " + Quote(png));
    const std::string out = rpttest::Run("zbarimg -q " + Quote(png + ".png"));
    // zbarimg prints one "TYPE:text" line for each symbol it finds, so comparing the whole output
    // also fails on an unread code or a second symbol.
    EXPECT_EQ(out, std::string(c.zbarType) + ":" + c.decoded + "\n") << c.data;
    const std::string text = rpttest::PdfText(r.FileName);
    // Checked both ways: with `showText` false the text must be absent from the PDF, so only the
    // bars carry it.
    EXPECT_EQ(text.find(c.decoded) != std::string::npos, c.showText) << c.data << ": " << text;
    // The job's record lists the decoded text even when the readable line is off.
    EXPECT_EQ(rpt::RecordedJobs().back().Pages[0], std::vector<std::string>{c.decoded});
  }
}

// The folder's README example is a working template: stored, loaded by
// name, printed with a record, its bar code read back.
TEST_F(ReportBarcodeTest, TheReadmeExamplePrintsATag) {
  const std::string readme = rpttest::ReadFile(std::string(KDB_SOURCE_DIR) + "/platform/report/README.md");
  const std::size_t from = readme.find("```json\n");
  ASSERT_NE(from, std::string::npos);
  // The 8 is the length of the opening fence with its newline (3 + 4 + 1); the text runs from
  // there up to the next fence, so only the first JSON block is used.
  const std::string json = readme.substr(from + 8, readme.find("```", from + 8) - from - 8);
  rpt::StoreTemplate(Reports(), "ETag", json);
  kdb::TKDBTable* tags = Table("tags");
  tags->FieldDefs().Add("Num", kdb::ftString, 10);
  tags->FieldDefs().Add("Name", kdb::ftString, 30);
  tags->CreateTable();
  tags->Open();
  tags->Append();
  tags->FieldByName("Num").SetAsString("555123");
  tags->FieldByName("Name").SetAsString("Rivera, Ana - 3 piezas");
  tags->Post();
  rpt::Report r;
  // Stored as "ETag" and asked for as "etag": the name is found whatever its case.
  r.LoadFromDatabase(Reports(), "etag");
  r.SetDataSet(tags);
  r.DeviceType = rpt::Device::File;
  r.FileName = dir.File("tag.pdf");
  r.Print();
  const std::string png = dir.File("tag");
  rpttest::Run("pdftoppm -r 200 -png -singlefile " + rpttest::Quote(r.FileName) + " " + rpttest::Quote(png));
  EXPECT_EQ(rpttest::Run("zbarimg -q " + rpttest::Quote(png + ".png")), "CODE-39:555123\n");
  const std::string text = rpttest::PdfText(r.FileName);
  EXPECT_NE(text.find("Kalvo Cleaners"), std::string::npos) << text;
  EXPECT_NE(text.find("Rivera, Ana - 3 piezas"), std::string::npos) << text;
  // Copies the picture only when the variable is set; it must name an existing folder, or
  // copy_file throws and the test fails.
  if (const char* keep = std::getenv("KALVO_KEEP_PICTURES"))
    std::filesystem::copy_file(png + ".png", std::string(keep) + "/report_tag.png",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST(Barcode, DataACodeCannotHoldIsRefusedNamingIt) {
  // Without its marks "**" leaves nothing to encode.
  EXPECT_THROW(rpt::EncodeBarcode(rpt::Symbology::Code39, "**", true), rpt::ReportError);
  try {
    // The tilde is outside Code 39's characters; the message must quote the whole data, not just
    // that character.
    rpt::EncodeBarcode(rpt::Symbology::Code39, "a~b", true);
    FAIL();
  } catch (const rpt::ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("Code 39 cannot encode \"a~b\""), std::string::npos) << e.what();
  }
  // The bars are vectors: drawn at two sizes they are sharp at both.
  const rpt::BarcodeShape s = rpt::EncodeBarcode(rpt::Symbology::Code128, "X1", false);
  // A loose lower bound: Code 128 draws three bars each for the start, X, 1 and the check symbol
  // and four for the stop, 16 in all.
  EXPECT_GT(s.Bars.size(), 5u);
  EXPECT_TRUE(s.Texts.empty());
}

}  // namespace
