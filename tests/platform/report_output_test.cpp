// Pictures on report pages (files and BLOB fields, each format), the
// grid's HTML and CSV exports, the preview form headless and on screen,
// and printing a window's picture.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QImage>

#include <filesystem>

#include "platform/qt/qt_bridge.h"
#include "platform/report/export.h"
#include "platform/report/preview.h"
#include "platform/report/render.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/testing.h"
#include "tests/platform/report_support.h"

namespace {

// The 40 by 20 pixel picture has the same 2:1 shape as the 40 by 20 mm boxes it is later put in.
// QBuffer must be open for writing before save can use it, and toStdString keeps zero bytes, so
// the result serves both as a file and as a BLOB value.
std::string PictureBytes(const char* format, QColor colour) {
  QImage img(40, 20, QImage::Format_RGB32);
  img.fill(colour);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, format);
  return bytes.toStdString();
}

// Each channel may differ by up to 39, which leaves room for JPEG loss and for scaling, while the
// colours used here stay apart from each other and from white.
bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// Pixels of the picture that are not white.
int Inked(const QImage& img) {
  // Lightness runs from 0 to 255, and 200 or more counts as paper, so pale grey does not add to
  // the sum. The alpha of a pixel is ignored, and a picture that failed to load has no rows and
  // gives 0.
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (QColor(img.pixel(x, y)).lightness() < 200) ++n;
  return n;
}

// Real windows (offscreen) for one test, the headless driver back after.
struct QtWindows {
  // SetDriver hands back the driver it replaces, which is kept here until the destructor returns
  // it.
  QtWindows() : headless(ui::App().SetDriver(ui::qt::MakeDriver())) {}
  ~QtWindows() {
    // Events still waiting belong to the Qt windows, so they are delivered while the Qt driver is
    // in place. Declare QtWindows before any form in a test: locals die in reverse order, so the
    // form goes first.
    QCoreApplication::processEvents();
    ui::App().SetDriver(std::move(headless));
  }
  std::unique_ptr<ui::Driver> headless;
};

class ReportOutputTest : public rpttest::ReportFolderTest {
 protected:
  // The hooks are cleared because their lambdas may hold references to locals of the test body,
  // which are gone by now. ADD_FAILURE does not return, so each problem is reported and the base
  // class still clears its own hooks and closes the data module.
  void TearDown() override {
    rpt::SetPreviewShow({});
    rpt::SetMailSend({});
    for (auto& p : h.Problems()) ADD_FAILURE() << p;
    rpttest::ReportFolderTest::TearDown();
  }
  // As a member it is built before SetUp runs and is still alive in TearDown, where its problems
  // are read.
  ui::ScopedHeadless h;
};

TEST_F(ReportOutputTest, PicturesComeFromFilesAndBlobFieldsInEachFormat) {
  // The fixture runs on the headless driver, so the test itself asks for the Qt application before
  // it draws pages.
  ui::qt::EnsureApplication();
  kdb::TKDBTable& lines = Lines(1);
  const struct {
    const char* format;
    QColor colour;
  } cases[] = {{"PNG", QColor(220, 0, 0)}, {"JPEG", QColor(0, 160, 0)}, {"BMP", QColor(0, 0, 220)}};
  for (const auto& c : cases) {
    // The file name has no extension, so the format can be told from the contents alone.
    rpttest::WriteFile(dir.File("logo"), PictureBytes(c.format, c.colour));
    lines.Edit();
    lines.FieldByName("Photo").SetAsString(PictureBytes(c.format, c.colour));
    lines.Post();
    // With no margins, the item positions are page positions in millimetres: the file's picture
    // covers x 10 to 50, the field's 55 to 95, and both y 10 to 30.
    rpt::Report r(rpt::ParseTemplate(R"({"format": 1, "page": {"width": 100, "height": 60, "margins": [0, 0, 0, 0]},
        "bands": [{"kind": "detail", "height": 50, "items": [
          {"kind": "image", "name": "Logo", "x": 10, "y": 10, "w": 40, "h": 20},
          {"kind": "image", "name": "Photo", "field": "Photo", "x": 55, "y": 10, "w": 40, "h": 20}]}]})",
                                     "Pictures"));
    r.Component("Logo").File = dir.File("logo");
    r.SetDataSet(&lines);
    const rpt::Document doc = r.Build();
    const QImage page = rpt::RenderPageImage(doc, 0, 1.0);
    // Pixels per millimetre at 96 dpi and scale 1, about 3.78. The centre of the first picture, 30
    // by 20 mm, is pixel 113, 75; x = 52 mm falls in the gap between the two and must stay white.
    const double k = 96 / 25.4;
    EXPECT_TRUE(Near(page.pixelColor(int(30 * k), int(20 * k)), c.colour)) << c.format << " file";
    EXPECT_TRUE(Near(page.pixelColor(int(75 * k), int(20 * k)), c.colour)) << c.format << " field";
    EXPECT_TRUE(Near(page.pixelColor(int(52 * k), int(20 * k)), Qt::white)) << c.format;
  }
  // A field holding bytes that are no picture is told, naming the field.
  lines.Edit();
  lines.FieldByName("Photo").SetAsString("GIF89a not ours");
  lines.Post();
  rpt::Report r(rpt::ParseTemplate(R"({"format": 1, "bands": [{"kind": "detail", "height": 50, "items": [
      {"kind": "image", "field": "Photo", "w": 40, "h": 20}]}]})",
                                   "Pictures"));
  r.SetDataSet(&lines);
  try {
    r.Build();
    FAIL();
  } catch (const rpt::ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("field \"Photo\" holds no BMP, JPEG or PNG picture"), std::string::npos);
  }
}

TEST_F(ReportOutputTest, LinesAndShapesAreDrawnWhereTheySay) {
  ui::qt::EnsureApplication();
  // No dataset is set: the summary band is laid out without one.
  rpt::Report r(rpt::ParseTemplate(R"({"format": 1, "page": {"width": 100, "height": 60, "margins": [0, 0, 0, 0]},
      "bands": [{"kind": "summary", "height": 60, "items": [
        {"kind": "line", "x": 5, "y": 5, "w": 90, "h": 0, "pen": 0.5},
        {"kind": "shape", "x": 5, "y": 10, "w": 20, "h": 20, "fill": true},
        {"kind": "shape", "x": 30, "y": 10, "w": 20, "h": 20, "pen": 0.5},
        {"kind": "shape", "shape": "ellipse", "x": 55, "y": 10, "w": 20, "h": 20, "fill": true}]}]})",
                                   "Shapes"));
  const QImage page = rpt::RenderPageImage(r.Build(), 0, 2.0);
  // Scale 2 gives about 7.56 pixels per millimetre, so a 0.5 mm pen is nearly 4 pixels wide and
  // cutting the position to a whole pixel still lands on ink.
  const double k = 2 * 96 / 25.4;
  auto at = [&](double x, double y) { return page.pixelColor(int(x * k), int(y * k)); };
  // The last point tells an ellipse from a filled box: from the centre 65, 20 with radius 10, the
  // point 56, 11 gives 0.81 + 0.81 = 1.62, more than 1 and so outside, though the box starts at
  // 55, 10.
  const struct {
    double x, y;
    bool ink;
    const char* what;
  } cases[] = {{50, 5, true, "line"},           {50, 7, false, "below the line"},
               {15, 20, true, "filled square"},  {40, 20, false, "inside an empty square"},
               {30, 20, true, "its left side"},  {65, 20, true, "ellipse centre"},
               {56, 11, false, "outside the ellipse, inside its box"}};
  for (const auto& c : cases)
    EXPECT_EQ(Near(at(c.x, c.y), Qt::black), c.ink) << c.what;
}

class TGridF : public ui::Form {
 public:
  // The second column's caption carries markup so that header cells are put to the test as well as
  // data cells. The form keeps no ownership of the dataset, which has to outlive it.
  explicit TGridF(kdb::TDataSet* ds) : ui::Form("TGridF", "GridF") {
    SetBounds(10, 10, 400, 200);
    Grid.SetBounds(0, 0, 400, 200);
    Grid.AddColumn("Num", "Num", 40);
    Grid.AddColumn("Desc", "Desc <b>", 120);
    Grid.AddColumn("Chrg", "Precio", 60).DisplayFormat = "#,##0.00";
    DS.SetDataSet(ds);
    Grid.SetDataSource(&DS);
  }
  // Declared before the grid, so it is destroyed after it; the grid is given its address.
  kdb::TDataSource DS{nullptr};
  ui::DBGrid Grid{this, "wwDBGrid1"};
};

TEST_F(ReportOutputTest, GridExportsEscapeEveryCell) {
  kdb::TKDBTable& lines = Lines(3);
  lines.Edit();
  // The text holds the five characters that HTML escapes, and also the comma and double quote that
  // force quoting in CSV.
  lines.FieldByName("Desc").SetAsString("<script>&\"x\",'y'");
  lines.FieldByName("Chrg").SetAsFloat(1234.5);
  lines.Post();
  // The cursor is put on record 3, away from the start, so that the later check can show that the
  // exports walk all the rows and then come back.
  lines.Last();
  auto form = ui::CreateForm<TGridF>(&lines);
  form->Show();
  rpt::ExportGridHtml(form->Grid, dir.File("rep.html"));
  const std::string html = rpttest::ReadFile(dir.File("rep.html"));
  EXPECT_NE(html.find("<th>Desc &lt;b&gt;</th>"), std::string::npos) << html;
  EXPECT_NE(html.find("<td>&lt;script&gt;&amp;&quot;x&quot;,&#39;y&#39;</td><td>1,234.50</td>"), std::string::npos)
      << html;
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("<td>3</td><td>Item 3</td><td>4.50</td>"), std::string::npos);
  rpt::ExportGridCsv(form->Grid, dir.File("rep.csv"));
  // Rows end in CR LF. A cell is quoted when it holds a comma or a quote, with inner quotes
  // doubled: 1,234.50 is quoted for its thousands comma, while the caption with angle brackets
  // goes out as it is.
  EXPECT_EQ(rpttest::ReadFile(dir.File("rep.csv")),
            "Num,Desc <b>,Precio\r\n1,\"<script>&\"\"x\"\",'y'\",\"1,234.50\"\r\n2,Item 2,3.00\r\n3,Item 3,4.50\r\n");
  // The form's record stays where the user had it.
  EXPECT_EQ(lines.FieldByName("Num").AsInteger(), 3);
  // A folder that cannot take the file: told, naming it.
  EXPECT_THROW(rpt::ExportGridHtml(form->Grid, dir.File("no/such/rep.html")), rpt::ReportError);
}

TEST_F(ReportOutputTest, ThePreviewPagesThroughZoomsSavesAndMails) {
  kdb::TKDBTable& lines = Lines(30);
  rpt::Report r(rpt::ParseTemplate(R"({"format": 1, "title": "Lista", "page": {"width": 100, "height": 80, "margins": [5, 5, 5, 5]},
      "bands": [{"kind": "detail", "height": 10, "items": [{"kind": "field", "field": "Desc", "w": 50, "h": 6}]}]})",
                                   "Lista"));
  r.SetDataSet(&lines);
  r.DeviceType = rpt::Device::Screen;
  rpt::InstallPreview();
  rpt::MailRequest mailed;
  rpt::SetMailSend([&mailed](const rpt::MailRequest& m) { mailed = m; });
  // The clicks happen inside Print, so the answers for the file and printer dialogs must be in
  // place before it is called.
  h.dialogs.AnswerFile(dir.File("saved.pdf"));
  h.dialogs.AnswerPrinter("Office", 3);
  std::string printedOn;
  int printedCopies = 0;
  rpt::SetPrinterSubmit([&](const std::string& q, const std::string&, const std::string&, int c) {
    printedOn = q;
    printedCopies = c;
  });
  // This only registers the handler; it runs when Print opens the preview below. Its last click
  // closes the window, which lets Print return.
  h.driver.OnModal("TReportPreviewF", [&](ui::Form& f) {
    auto& p = dynamic_cast<rpt::TReportPreviewF&>(f);
    EXPECT_EQ(p.PageCount(), 5);  // seven lines to a page of 70 mm
    EXPECT_EQ(std::string(p.LabPage.Caption), "Pagina 1 de 5");
    EXPECT_FALSE(p.SBPrior.Enabled);
    const int w100 = p.PageImage.Width;
    p.SBLast.UserClick();
    EXPECT_EQ(p.PageIndex(), 4);
    EXPECT_FALSE(p.SBNext.Enabled);
    p.SBPrior.UserClick();
    EXPECT_EQ(std::string(p.LabPage.Caption), "Pagina 4 de 5");
    // Index 4 is 200% in the plain list of 50, 75, 100, 150 and 200.
    p.CBZoom.UserSelect(4);  // 200%
    EXPECT_NEAR(p.PageImage.Width, 2 * w100, 2);
    // The page file is as wide as the control, so the page was drawn again for the new zoom rather
    // than stretched.
    EXPECT_EQ(QImage(QString::fromStdString(p.PageFile())).width(), int(p.PageImage.Width));
    p.SBPdf.UserClick();
    p.SBMail.UserClick();
    p.SBPrint.UserClick();
    p.SBClose.UserClick();
  });
  r.Print();
  EXPECT_EQ(rpttest::InfoValue(rpttest::PdfInfo(dir.File("saved.pdf")), "Pages"), "5");
  EXPECT_EQ(mailed.Subject, "Lista");
  EXPECT_EQ(mailed.PdfName, "Lista.pdf");
  EXPECT_EQ(mailed.PdfBytes.rfind("%PDF-", 0), 0u);
  EXPECT_EQ(printedOn, "Office");
  EXPECT_EQ(printedCopies, 3);
  // The screen job comes first, as it is recorded before the preview's print button adds the
  // second. Four full pages take 28 rows, which leaves items 29 and 30 for the fifth.
  ASSERT_EQ(rpt::RecordedJobs().size(), 2u);
  EXPECT_EQ(rpt::RecordedJobs()[0].Device, "Screen");
  EXPECT_EQ(rpt::RecordedJobs()[0].Pages[4], (std::vector<std::string>{"Item 29", "Item 30"}));
  EXPECT_EQ(rpt::RecordedJobs()[1].Device, "Printer");  // from the preview
  EXPECT_EQ(rpt::RecordedJobs()[1].Copies, 3);
  EXPECT_EQ(rpt::RecordedJobs()[1].Pages, rpt::RecordedJobs()[0].Pages);
}

// A report may say where its preview starts: a zoom that is not in the
// list joins it in order, and the window keeps the size asked for on
// every page and zoom; without it the preview starts at 100 %.
TEST_F(ReportOutputTest, ThePreviewStartsAtTheReportsZoomAndSize) {
  kdb::TKDBTable& lines = Lines(30);
  rpt::Report r(rpt::ParseTemplate(R"({"format": 1, "page": {"width": 100, "height": 80, "margins": [5, 5, 5, 5]},
      "bands": [{"kind": "detail", "height": 10, "items": [{"kind": "field", "field": "Desc", "w": 50, "h": 6}]}]})",
                                   "Lista"));
  r.SetDataSet(&lines);
  r.DeviceType = rpt::Device::Screen;
  rpt::InstallPreview();
  struct Seen {
    std::string zoomText;
    double zoom = 0;
    int imageWidth = 0, width = 0, height = 0;
    std::vector<std::string> items;
  };
  std::vector<Seen> seen;
  // One handler is registered for each of the three Print calls below.
  for (int i = 0; i < 3; ++i)
    h.driver.OnModal("TReportPreviewF", [&seen](ui::Form& f) {
      auto& p = dynamic_cast<rpt::TReportPreviewF&>(f);
      const int i = p.CBZoom.ItemIndex;
      // The state is noted before any click, so it is what the window opened with. The inner i is
      // the chosen entry of the zoom list, not the loop counter.
      seen.push_back({p.CBZoom.Items[i], p.Zoom(), p.PageImage.Width, p.Width, p.Height, p.CBZoom.Items()});
      // The entry was just added, so a size of 2 means the second opening, the one that asked for
      // 600 by 600.
      if (seen.size() == 2) {
        // Paging and another zoom keep the window's size.
        p.SBNext.UserClick();
        // The entry is looked up by its text because the added 80% moves 200% from index 4 to 5.
        p.CBZoom.UserSelect(p.CBZoom.Items.IndexOf("200%"));
        EXPECT_NEAR(p.Zoom(), 2.0, 1e-9);
        EXPECT_EQ(int(p.Width), 600);
        EXPECT_EQ(int(p.Height), 600);
      }
      p.SBClose.UserClick();
    });
  r.Print();  // the preview's own start
  r.PreviewZoom = 0.8;
  r.PreviewWidth = r.PreviewHeight = 600;
  r.Print();
  r.PreviewWidth = r.PreviewHeight = 0;
  r.PreviewZoom = 1.5;  // in the list already: chosen, not added
  r.Print();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].zoomText, "100%");
  EXPECT_NEAR(seen[0].zoom, 1.0, 1e-9);
  EXPECT_EQ(seen[1].zoomText, "80%");
  EXPECT_NEAR(seen[1].zoom, 0.8, 1e-9);
  EXPECT_EQ(seen[1].items, (std::vector<std::string>{"50%", "75%", "80%", "100%", "150%", "200%"}));
  EXPECT_NEAR(seen[1].imageWidth, 0.8 * seen[0].imageWidth, 2);
  EXPECT_EQ(seen[1].width, 600);
  EXPECT_EQ(seen[1].height, 600);
  EXPECT_NE(seen[0].width, 600);
  EXPECT_EQ(seen[2].zoomText, "150%");
  // Five entries show that 150% was matched to the one in the list, and that the 80% of the run
  // before did not stay.
  EXPECT_EQ(seen[2].items.size(), 5u);
  EXPECT_NEAR(seen[2].imageWidth, 1.5 * seen[0].imageWidth, 2);
}

TEST_F(ReportOutputTest, ThePreviewOnScreenShowsThePage) {
  QtWindows windows;
  kdb::TKDBTable& lines = Lines(5);
  rpt::Report r(rpt::ParseTemplate(R"({"format": 1, "page": {"width": 100, "height": 60, "margins": [5, 5, 5, 5]},
      "bands": [{"kind": "detail", "height": 8, "items": [{"kind": "field", "field": "Desc", "w": 50, "h": 6,
      "font": {"size": 14}}]}]})",
                                   "Lista"));
  r.SetDataSet(&lines);
  // The form is built straight on a laid-out document, without Print, so it is shown without a
  // modal loop and the test goes on while it is open.
  auto form = ui::CreateForm<rpt::TReportPreviewF>(std::make_shared<const rpt::Document>(r.Build()));
  form->Show();
  const std::string png = dir.File("preview.png");
  ui::qt::SaveFormImage(*form, png);
  const QImage shot(QString::fromStdString(png));
  ASSERT_FALSE(shot.isNull());
  // The page's text is drawn where the page picture sits, under the tool bar.
  const QImage pageArea = shot.copy(0, 40, shot.width(), shot.height() - 40);
  EXPECT_GT(Inked(pageArea), 200);
  // When the variable is set, the picture is also copied to that folder for a person to look at.
  // The folder has to exist, since this form of copy_file throws on failure.
  if (const char* keep = std::getenv("KALVO_KEEP_PICTURES"))
    std::filesystem::copy_file(png, std::string(keep) + "/preview.png",
                               std::filesystem::copy_options::overwrite_existing);
  form->Hide();
}

TEST_F(ReportOutputTest, AWindowPrintsAsItsPicture) {
  QtWindows windows;
  kdb::TKDBTable& lines = Lines(3);
  auto form = ui::CreateForm<TGridF>(&lines);
  form->Show();
  std::string pdf, queue;
  int copies = 0;
  // The second argument holds the PDF's bytes; they are kept so that the PDF tools can read them
  // from a file afterwards.
  rpt::SetPrinterSubmit([&](const std::string& q, const std::string& bytes, const std::string&, int c) {
    pdf = bytes;
    queue = q;
    copies = c;
  });
  rpt::PrintFormImage(*form, "office", 2);
  EXPECT_EQ(queue, "office");
  EXPECT_EQ(copies, 2);
  rpttest::WriteFile(dir.File("window.pdf"), pdf);
  EXPECT_EQ(rpttest::InfoValue(rpttest::PdfInfo(dir.File("window.pdf")), "Pages"), "1");
  // With -singlefile the tool writes window.png with no page number in the name, which is the name
  // read next.
  rpttest::Run("pdftoppm -r 50 -png -singlefile " + rpttest::Quote(dir.File("window.pdf")) + " " +
               rpttest::Quote(dir.File("window")));
  EXPECT_GT(Inked(QImage(QString::fromStdString(dir.File("window.png")))), 100);
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  EXPECT_EQ(rpt::RecordedJobs()[0].TemplateName, "Window: GridF");
  form->Hide();
}

}  // namespace
