// Reports from templates stored in the data folder: loading by name, the
// bands over a dataset, run-time changes by the form, named events, label
// columns, and the PDF read back with poppler's tools.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "platform/report/render.h"
#include "platform/report/report.h"
#include "platform/report/store.h"
#include "platform/report/sysvar.h"
#include "tests/platform/report_support.h"

namespace {

using rpttest::InfoValue;
using rpttest::PdfInfo;
using rpttest::PdfText;

// A ticket list: title, page header, a group per department with its sum,
// the lines, the summary and a page footer.
const char* kListJson = R"({
  "format": 1, "title": "Lines by department", "author": "Cleaners",
  "page": {"width": 100, "height": 120, "margins": [5, 5, 5, 5]},
  "bands": [
    {"kind": "title", "height": 10, "items": [
      {"kind": "text", "name": "Label3", "x": 0, "y": 0, "w": 90, "h": 8, "text": "Factura", "font": {"size": 14, "bold": true}}]},
    {"kind": "header", "name": "Header", "height": 6, "items": [
      {"kind": "text", "name": "HdrDesc", "x": 0, "y": 0, "w": 50, "h": 5, "text": "Desc"},
      {"kind": "line", "x": 0, "y": 5.5, "w": 90, "h": 0, "pen": 0.2}]},
    {"kind": "groupHeader", "name": "GroupHead", "group": "Dept", "height": 6, "items": [
      {"kind": "calc", "name": "ppVarDept", "x": 0, "y": 0, "w": 60, "h": 5, "event": "DeptCaption"}]},
    {"kind": "detail", "name": "Detail", "height": 6, "items": [
      {"kind": "field", "name": "DBDesc", "field": "Desc", "x": 0, "y": 0, "w": 50, "h": 5},
      {"kind": "field", "name": "DBChrg", "field": "Chrg", "format": "#,##0.00", "x": 55, "y": 0, "w": 30, "h": 5, "align": "right"}]},
    {"kind": "groupFooter", "name": "GroupFoot", "group": "Dept", "height": 6, "items": [
      {"kind": "text", "x": 0, "y": 0, "w": 30, "h": 5, "text": "Subtotal"},
      {"kind": "field", "field": "Dept", "x": 32, "y": 0, "w": 10, "h": 5},
      {"kind": "sum", "name": "SumDept", "field": "Chrg", "format": "#,##0.00", "x": 55, "y": 0, "w": 30, "h": 5, "align": "right"}]},
    {"kind": "summary", "name": "Summary", "height": 12, "items": [
      {"kind": "sum", "name": "SumAll", "field": "Chrg", "format": "#,##0.00", "x": 55, "y": 0, "w": 30, "h": 5, "align": "right"},
      {"kind": "memo", "name": "Memo1", "x": 0, "y": 5, "w": 90, "h": 7, "lines": ["Gracias"]}]},
    {"kind": "footer", "name": "Footer", "height": 6, "items": [
      {"kind": "text", "name": "FootText", "x": 0, "y": 0, "w": 90, "h": 5, "text": "Kalvo", "align": "center"}]}
  ]})";

class ReportTest : public rpttest::ReportFolderTest {
 protected:
  // The template goes through the table, so each test that uses this also covers storing and
  // loading. Storing under a name already there replaces the row, which allows repeated calls in
  // one test.
  rpt::Report Loaded(const std::string& name = "EInv40TMTiii") {
    rpt::StoreTemplate(Reports(), name, kListJson, "lines");
    rpt::Report r;
    r.LoadFromDatabase(Reports(), name);
    // The list's group header has a calc item that names this event, and printing with the event
    // unbound is an error. The handler captures nothing and reaches the dataset through its
    // argument, so the report can be returned by value.
    r.On("DeptCaption", [](rpt::EventContext& e) {
      e.Value = "Dept " + e.Report.DataSet()->FieldByName("Dept").AsString();
    });
    return r;
  }
  // The device and file name stay set on the report, so a later plain Print goes to the same file.
  std::string Pdf(rpt::Report& r, const std::string& file = "out.pdf") {
    r.DeviceType = rpt::Device::File;
    r.FileName = dir.File(file);
    r.Print();
    return r.FileName;
  }
};

TEST_F(ReportTest, TemplatesLoadByTheirWholeNameWithoutRegardToCase) {
  rpt::StoreTemplate(Reports(), "ETMT88SUMAR", kListJson);
  rpt::StoreTemplate(Reports(), "EInv40TMTiii", kListJson);
  rpt::StoreTemplate(Reports(), "Einv40generi", R"({"format": 1, "bands": []})");
  rpt::Report r;
  r.LoadFromDatabase(Reports(), "einv40tmtIII");
  // The report keeps the name as it was asked for, not as the row spells it.
  EXPECT_EQ(r.TemplateName(), "einv40tmtIII");
  // Seven bands mean that the full list was found and not the empty template, whose name also
  // starts with Einv40.
  EXPECT_EQ(r.Layout().Bands.size(), 7u);
  // The same report object is loaded again: the new layout takes the place of the old one, leaving
  // none of its bands.
  r.LoadFromDatabase(Reports(), "EINV40GENERI");
  EXPECT_TRUE(r.Layout().Bands.empty());
  // A name that only starts like a stored one is not that template.
  try {
    // Two stored names begin with these letters when case is ignored, so a search by partial key
    // would find a row here.
    r.LoadFromDatabase(Reports(), "EInv40");
    FAIL() << "a missing template loaded";
  } catch (const rpt::ReportError& e) {
    EXPECT_STREQ(e.what(), "Report template \"EInv40\" not found");
  }
  // Storing again replaces the row rather than adding one.
  rpt::StoreTemplate(Reports(), "etmt88sumar", R"({"format": 1, "bands": []})");
  EXPECT_EQ(Reports().RecordCount(), 3);
}

TEST_F(ReportTest, BadTemplatesAreRefusedNamingTheTemplate) {
  struct Case {
    const char* json;
    const char* message;
  };
  // The cases go from the outside in: text that is not JSON, JSON that is not an object, the
  // format number absent or too new, and then faults inside bands, items and the data set. Each
  // message is looked for as a part of the whole error text.
  const Case cases[] = {
      {"{\"format\": 1, \"bands\": [", "Report template \"BadOne\" is damaged"},
      {"[1, 2]", "Report template \"BadOne\" is damaged: not a template object"},
      {R"({"bands": []})", "no format version"},
      {R"({"format": 2, "bands": []})", "Report template \"BadOne\" has format 2, newer than this program reads (1)"},
      {R"({"format": 1, "bands": [{"kind": "middle"}]})", "unknown kind \"middle\""},
      {R"({"format": 1, "bands": [{"kind": "groupHeader", "height": 5}]})", "a group band without a group field"},
      {R"({"format": 1, "bands": [{"kind": "detail", "items": [{"kind": "calc"}]}]})", "without an event"},
      {R"({"format": 1, "bands": [{"kind": "detail", "items": [{"kind": "barcode", "symbology": "qr"}]}]})",
       "unknown symbology \"qr\""},
      {R"({"format": 1, "dataSet": "select * from inv", "bands": []})", "a data set that is not an object"},
  };
  for (const Case& c : cases) {
    // ADD_FAILURE does not leave the loop, so one template that is wrongly accepted does not hide
    // the results of the others.
    try {
      rpt::ParseTemplate(c.json, "BadOne");
      ADD_FAILURE() << c.json << " was read";
    } catch (const rpt::ReportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Nothing damaged reaches the table, and a name is never cut to fit.
  EXPECT_THROW(rpt::StoreTemplate(Reports(), "BadOne", cases[0].json), rpt::ReportError);
  // RepName is 20 characters wide in this table, so a name of 21 is one too long and must be
  // refused.
  EXPECT_THROW(rpt::StoreTemplate(Reports(), std::string(21, 'N'), kListJson), rpt::ReportError);
  EXPECT_EQ(Reports().RecordCount(), 0);
}

TEST_F(ReportTest, TheJsonTextReadsBackToTheSameTemplate) {
  const rpt::Template t = rpt::ParseTemplate(kListJson, "List");
  const rpt::Template back = rpt::ParseTemplate(rpt::TemplateToJson(t), "List");
  // Comparing the two texts covers whatever the writer puts out, but a property lost on the first
  // reading would be absent from both. The direct checks after it cover that for some; band 3 is
  // the detail and its item 1 the charge.
  EXPECT_EQ(rpt::TemplateToJson(back), rpt::TemplateToJson(t));
  EXPECT_EQ(back.Bands[3].Items[1].Format, "#,##0.00");
  EXPECT_EQ(back.Bands[3].Items[1].Alignment, rpt::Align::Right);
  EXPECT_EQ(back.Author, "Cleaners");
  EXPECT_EQ(back.DataSql, "") << "a template without a data set keeps none";
  EXPECT_EQ(rpt::TemplateToJson(back).find("dataSet"), std::string::npos);
  // A data set's SQL goes out and comes back whole, line breaks and quotes too.
  rpt::Template own = t;
  // Double quotes and a line break have to be escaped in JSON, so this text shows whether both
  // directions agree on it.
  own.DataSql = "select Num, \"Desc\"\nfrom invl where Desc <> 'a'";
  EXPECT_EQ(rpt::ParseTemplate(rpt::TemplateToJson(own), "List").DataSql, own.DataSql);
}

TEST_F(ReportTest, ThePdfHoldsTheBandsInOrderWithTitleAuthorAndPageSize) {
  // Two rows to a department: items 1 and 2 in the first, 3 and 4 in the second. Charges are 1.50
  // times the number, so the sums are 1.50 + 3.00 = 4.50 and 4.50 + 6.00 = 10.50, and the total
  // 15.00.
  kdb::TKDBTable& lines = Lines(4, 2);
  rpt::Report r = Loaded();
  r.SetDataSet(&lines);
  const std::string pdf = Pdf(r);
  const std::string info = PdfInfo(pdf);
  EXPECT_EQ(InfoValue(info, "Pages"), "1");
  EXPECT_EQ(InfoValue(info, "Title"), "Lines by department");
  EXPECT_EQ(InfoValue(info, "Author"), "Cleaners");
  const auto [w, h] = rpttest::PageSizeMm(info);
  // The size is read in points and turned back to millimetres; 0.2 mm leaves room for rounding by
  // half a point, about 0.18 mm.
  EXPECT_NEAR(w, 100, 0.2);
  EXPECT_NEAR(h, 120, 0.2);
  // Title, header, group 1 with its lines and sum, group 2, the total, the
  // memo. A group's footer shows that group's record, not the next one's.
  const std::string text = PdfText(pdf);
  // In this regex dialect [^] matches any character, line breaks included, which the dot does not.
  // The pattern therefore fixes the order of the bands whatever spacing the text tool puts between
  // them.
  const std::regex order(
      "Factura[^]*Desc[^]*Dept 1[^]*Item 1 +1\\.50[^]*Item 2 +3\\.00[^]*Subtotal +1 +4\\.50[^]*Dept 2[^]*"
      "Item 3 +4\\.50[^]*Item 4 +6\\.00[^]*Subtotal +2 +10\\.50[^]*15\\.00[^]*Gracias[^]*Kalvo");
  EXPECT_TRUE(std::regex_search(text, order)) << text;
}

// A long list is read in several windows of rows: every row comes out once
// and in order, and the groups that end where a window ends show their own
// records and sums.
TEST_F(ReportTest, AListLongerThanOneReadWindowLaysOutEveryRowInOrder) {
  // With 1000 rows to a department the groups are rows 1 to 1000, 1001 to 2000 and 2001 to 2500.
  // The first sum is 1.50 x 500,500 = 750,750.00.
  constexpr int kRows = 2500;
  kdb::TKDBTable& lines = Lines(kRows, 1000);
  // The cursor is moved off the first record so that the last check can tell a restored position
  // from a simple return to the start.
  lines.MoveBy(7);
  const int before = lines.FieldByName("Num").AsInteger();
  rpt::Report r = Loaded();
  r.SetDataSet(&lines);
  const rpt::Document doc = r.Build();
  std::vector<std::string> texts;
  for (const rpt::Page& page : doc.Pages)
    for (const rpt::Placed& item : page.Items) texts.push_back(item.Text);
  // The counter moves on only when the next expected row turns up, so it reaches 2501 only if all
  // rows are there in order. It would pass over a repeated row, which is why the rows are also
  // counted.
  int next = 1;
  for (const std::string& t : texts)
    if (t == "Item " + std::to_string(next)) ++next;
  EXPECT_EQ(next, kRows + 1);
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("Item ", 0) == 0; }),
            kRows);
  // Sums of 1.50 * the row number: rows 1-1000, 1001-2000, 2001-2500, all.
  for (const char* sum : {"750,750.00", "2,250,750.00", "1,687,875.00", "4,689,375.00"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), sum), texts.end()) << sum;
  for (const char* dept : {"Dept 1", "Dept 2", "Dept 3"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), dept), texts.end()) << dept;
  EXPECT_EQ(lines.FieldByName("Num").AsInteger(), before);
}

TEST_F(ReportTest, TheFormsRunTimeChangesReachThePage) {
  kdb::TKDBTable& lines = Lines(3);
  rpt::Report r = Loaded();
  r.SetDataSet(&lines);
  // Item names are found without regard to case: the template calls this one Label3.
  r.Component("label3").Caption = "Invoice";
  r.Component("Memo1").Lines = {"Linea uno", "Linea dos"};
  r.Component("FootText").Visible = false;
  r.BandNamed("GroupHead").Visible = false;
  r.BandNamed("Detail").Height = 40;  // two lines to a page of 120 mm
  r.SetPaperHeight(90);
  // This is the document's title, apart from the caption set on the label above; it is checked in
  // the PDF's properties.
  r.Title = "Invoice";
  const std::string pdf = Pdf(r);
  const std::string info = PdfInfo(pdf);
  EXPECT_NEAR(rpttest::PageSizeMm(info).second, 90, 0.2);
  EXPECT_EQ(InfoValue(info, "Title"), "Invoice");
  // 90 mm less margins (10), footer (6): title 10 + header 6 + 40 on the
  // first page; then header 6 + 40 each: three pages, the summary on the last.
  EXPECT_EQ(InfoValue(info, "Pages"), "3");
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Invoice"), std::string::npos);
  EXPECT_EQ(text.find("Factura"), std::string::npos);
  EXPECT_EQ(text.find("Kalvo"), std::string::npos);
  EXPECT_EQ(text.find("Dept 1"), std::string::npos);
  EXPECT_TRUE(std::regex_search(text, std::regex("Linea uno\\s+Linea dos"))) << text;
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  const rpt::RecordedJob& job = rpt::RecordedJobs()[0];
  ASSERT_EQ(job.Pages.size(), 3u);
  // The exact list also shows what is left out: the rule gives no text, and the hidden group
  // header and footer text give no entries.
  EXPECT_EQ(job.Pages[0], (std::vector<std::string>{"Invoice", "Desc", "Item 1", "1.50"}));
  // A memo is recorded as one entry with its lines joined by line breaks.
  EXPECT_EQ(job.Pages[2].back(), "Linea uno\nLinea dos");
  EXPECT_EQ(job.Device, "File");
  EXPECT_EQ(job.TemplateName, "EInv40TMTiii");
  // Unknown names are told, not ignored.
  EXPECT_THROW(r.Component("NoSuch"), rpt::ReportError);
  EXPECT_THROW(r.BandNamed("NoSuch"), rpt::ReportError);
}

TEST_F(ReportTest, EventsGiveValuesAndHideItemsRowByRow) {
  kdb::TKDBTable& lines = Lines(4);
  rpt::Report r = Loaded();
  r.SetDataSet(&lines);
  int calls = 0;
  // The event is attached to the item in the loaded layout, and the handler is bound under another
  // spelling, so event names too are matched without regard to case.
  r.Layout().FindItem("DBChrg")->OnPrint = "ChrgPrint";
  r.On("chrgprint", [&calls](rpt::EventContext& e) {
    ++calls;
    // Even lines hide their charge; the template's item stays as it was.
    if (e.Report.DataSet()->FieldByName("Num").AsInteger() % 2 == 0) e.CurrentItem->Visible = false;
  });
  // No preview is installed in this test, so the outcome is read from the recorded job.
  r.DeviceType = rpt::Device::Screen;
  r.Print();
  EXPECT_EQ(calls, 4);
  EXPECT_TRUE(r.Component("DBChrg").Visible);
  const std::string all = rpt::RecordedJobs().at(0).AllText();
  // A hidden charge leaves no empty entry behind: Item 2 is followed directly by Item 3.
  EXPECT_NE(all.find("Item 1\n1.50\nItem 2\nItem 3\n4.50\nItem 4\n"), std::string::npos) << all;
  // The dataset is left on the record the form had.
  EXPECT_EQ(lines.FieldByName("Num").AsInteger(), 1);
}

TEST_F(ReportTest, WhatIsWrongIsToldBeforeAnythingGoesOut) {
  kdb::TKDBTable& lines = Lines(2);
  // The name ends in .png but the contents are text, so a check of the extension would let it
  // through.
  rpttest::WriteFile(dir.File("logo.png"), "this is no picture");
  struct Case {
    const char* what;
    std::function<void(rpt::Report&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"field", [](rpt::Report& r) { r.Component("DBDesc").Field = "Descr"; },
       "Report \"EInv40TMTiii\": field \"Descr\" is not in the dataset"},
      {"event", [](rpt::Report& r) { r.On("DeptCaption", {}); }, "event \"DeptCaption\" is not bound"},
      {"picture",
       [this](rpt::Report& r) {
         rpt::Item logo;
         logo.Kind = rpt::ItemKind::Image;
         logo.File = dir.File("logo.png");
         r.BandNamed("Header").Items.push_back(logo);
       },
       "logo.png\" is not a BMP, JPEG or PNG picture"},
      {"missing picture",
       [this](rpt::Report& r) {
         rpt::Item logo;
         logo.Kind = rpt::ItemKind::Image;
         logo.File = dir.File("none.jpg");
         r.BandNamed("Header").Items.push_back(logo);
       },
       "none.jpg\" cannot be read"},
      {"bar code", [](rpt::Report& r) {
         rpt::Item bar;
         bar.Kind = rpt::ItemKind::Barcode;
         bar.Name = "Bar1";
         // Code 39 has no lower-case letters and no tilde, so this text cannot be encoded.
         bar.Caption = "lower-case ~";
         bar.Code = rpt::Symbology::Code39;
         // The item sits in the detail band, so this case concerns the rows and not the page
         // header, and the file must still not appear.
         r.BandNamed("Detail").Items.push_back(bar);
       },
       "bar code \"Bar1\""},
  };
  for (const Case& c : cases) {
    // Each case starts from a freshly loaded report, so the damage of one does not reach the next.
    rpt::Report r = Loaded();
    r.SetDataSet(&lines);
    c.spoil(r);
    r.DeviceType = rpt::Device::File;
    // Each case has its own file name, so the check that no file exists cannot be misled by
    // another case.
    r.FileName = dir.File(std::string(c.what) + ".pdf");
    try {
      r.Print();
      ADD_FAILURE() << c.what << ": printed";
    } catch (const rpt::ReportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(r.FileName)) << c.what;
  }
  EXPECT_TRUE(rpt::RecordedJobs().empty());
}

// Label sheets: three across (then down), or a list three columns down
// (then across); the pages fill before a new one starts.
TEST_F(ReportTest, ColumnsPlaceLabelsAcrossOrDown) {
  kdb::TKDBTable& lines = Lines(8);
  // The columns' order is a placeholder that is filled in before parsing, so both directions share
  // one layout. The 30 mm between the margins hold three rows of 10 mm, which makes nine labels to
  // a page.
  const char* json = R"({"format": 1, "page": {"width": 100, "height": 40, "margins": [5, 5, 5, 5]},
    "columns": {"count": 3, "width": 28, "gap": 3, "order": "%ORDER%"},
    "bands": [{"kind": "detail", "height": 10, "items": [
      {"kind": "field", "field": "Num", "x": 1, "y": 1, "w": 20, "h": 5}]}]})";
  struct Case {
    const char* order;
    // (x, y) of labels 1..8 on their pages, and the page of each.
    std::vector<std::array<double, 3>> at;
  };
  const Case cases[] = {
      {"across",
       {{6, 6, 0}, {37, 6, 0}, {68, 6, 0}, {6, 16, 0}, {37, 16, 0}, {68, 16, 0}, {6, 26, 0}, {37, 26, 0}}},
      {"down", {{6, 6, 0}, {6, 16, 0}, {6, 26, 0}, {37, 6, 0}, {37, 16, 0}, {37, 26, 0}, {68, 6, 0}, {68, 16, 0}}},
  };
  for (const Case& c : cases) {
    std::string t = json;
    // 7 is the length of the placeholder.
    t.replace(t.find("%ORDER%"), 7, c.order);
    rpt::Report r(rpt::ParseTemplate(t, "Avery"));
    r.SetDataSet(&lines);
    rpt::Document doc = r.Build();
    ASSERT_EQ(doc.Pages.size(), 1u) << c.order;
    // The count must be right before the loop indexes eight items, so this stops the test instead
    // of going on.
    ASSERT_EQ(doc.Pages[0].Items.size(), 8u) << c.order;
    for (std::size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(doc.Pages[0].Items[i].Text, std::to_string(i + 1));
      EXPECT_NEAR(doc.Pages[0].Items[i].X, c.at[i][0], 1e-6) << c.order << " label " << i + 1;
      EXPECT_NEAR(doc.Pages[0].Items[i].Y, c.at[i][1], 1e-6) << c.order << " label " << i + 1;
    }
  }
  // A tenth label starts a second page.
  kdb::TKDBTable& more = lines;
  // With records 9 and 10 the sheet of nine is full and one label is left over. The cursor ends on
  // the last record, yet the layout must still begin with the first.
  for (int n = 9; n <= 10; ++n) {
    more.Append();
    more.FieldByName("Num").SetAsInteger(n);
    more.Post();
  }
  std::string t = json;
  t.replace(t.find("%ORDER%"), 7, "across");
  rpt::Report r(rpt::ParseTemplate(t, "Avery"));
  r.SetDataSet(&more);
  rpt::Document doc = r.Build();
  ASSERT_EQ(doc.Pages.size(), 2u);
  EXPECT_EQ(doc.Pages[1].Items.at(0).Text, "10");
  // The new page starts again at its first place, 5 + 1 = 6 mm from the top.
  EXPECT_NEAR(doc.Pages[1].Items[0].Y, 6, 1e-6);
}

TEST(RecordedJobs, TheRecordKeepsTheNewestHundred) {
  // This test has no fixture to clear the shared record, so it does so itself, before and after.
  rpt::ClearRecordedJobs();
  for (int i = 1; i <= 150; ++i) {
    rpt::RecordedJob job;
    job.TemplateName = "T" + std::to_string(i);
    rpt::RecordJob(job);
  }
  ASSERT_EQ(rpt::RecordedJobs().size(), 100u);
  // Of 150 jobs the oldest 50 are dropped, which leaves T51 to T150 in the order they were
  // recorded.
  EXPECT_EQ(rpt::RecordedJobs().front().TemplateName, "T51");
  EXPECT_EQ(rpt::RecordedJobs().back().TemplateName, "T150");
  rpt::ClearRecordedJobs();
}

TEST(RtfText, ParagraphsStayAndControlsGo) {
  struct Case {
    const char* rtf;
    const char* text;
  };
  // The font table and the group marked with an asterisk give no text, and the last \par leaves no
  // line break at the end. Bytes written in hex come out as UTF-8: f1 is the n with a tilde, and
  // 80 is the euro sign, as in Windows-1252. Text that is not RTF comes back unchanged.
  const Case cases[] = {
      {R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs20 Promo\par 2x1 en camisas\par})", "Promo\n2x1 en camisas"},
      {R"({\rtf1 Ni\'f1o \{x\} \\ {\*\generator Tool;}fin})", "Ni\xC3\xB1o {x} \\ fin"},
      {R"({\rtf1 \'80 5\tab ok})", "\xE2\x82\xAC 5\tok"},
      {"plain text", "plain text"},
  };
  for (const Case& c : cases) EXPECT_EQ(rpt::RtfToText(c.rtf), c.text) << c.rtf;
}

TEST_F(ReportTest, RichTextComesFromItsFile) {
  rpttest::WriteFile(dir.File("promo1.rtf"), R"({\rtf1\ansi\f0 Promocion de la semana\par Dos por uno})");
  rpt::Report r(rpt::ParseTemplate(R"({"format": 1, "bands": [{"kind": "summary", "height": 30, "items": [
      {"kind": "richText", "name": "SB_Promo", "x": 0, "y": 0, "w": 150, "h": 20}]}]})",
                                   "Promo"));
  r.Component("SB_Promo").File = dir.File("promo1.rtf");
  // Pdf leaves the report set to print to a file, so the plain Print below needs only the changed
  // file name to reach the error for a file that is not there.
  const std::string text = PdfText(Pdf(r));
  EXPECT_TRUE(std::regex_search(text, std::regex("Promocion de la semana\\s+Dos por uno"))) << text;
  r.Component("SB_Promo").File = dir.File("promo2.rtf");
  EXPECT_THROW(r.Print(), rpt::ReportError);
}

// Page numbers and the page count in the footer and header, each page its
// own; the count is right on every page, the first one included. A sum in
// the page footer adds up the records of its own page.
TEST_F(ReportTest, SystemVariablesNumberThePagesAndPageFootersSumTheirPage) {
  // The raw string has its own delimiter because the JSON holds a closing bracket followed by a
  // quote, in (100%%)", which would end a plain raw string early.
  const char* json = R"js({
    "format": 1, "page": {"width": 100, "height": 60, "margins": [5, 5, 5, 5]},
    "bands": [
      {"kind": "header", "height": 6, "items": [
        {"kind": "sysvar", "name": "PgNo", "var": "PageNo", "format": "Hoja %d", "x": 0, "y": 0, "w": 40, "h": 5},
        {"kind": "sysvar", "name": "PgCount", "var": "PageCount", "x": 50, "y": 0, "w": 30, "h": 5}]},
      {"kind": "detail", "height": 6, "items": [
        {"kind": "field", "field": "Desc", "x": 0, "y": 0, "w": 50, "h": 5}]},
      {"kind": "footer", "height": 6, "items": [
        {"kind": "sysvar", "name": "PgDesc", "var": "PageNoDesc", "format": "Pagina %d de %d (100%%)",
         "x": 0, "y": 0, "w": 50, "h": 5},
        {"kind": "sum", "name": "PageSum", "field": "Chrg", "format": "#,##0.00", "x": 55, "y": 0, "w": 35, "h": 5,
         "align": "right"}]}
    ]})js";
  rpt::StoreTemplate(Reports(), "Paged", json);
  kdb::TKDBTable& lines = Lines(15);
  rpt::Report r;
  r.LoadFromDatabase(Reports(), "Paged");
  r.SetDataSet(&lines);
  const std::string pdf = Pdf(r);
  // Less margins, header and footer, 60 - 10 - 6 - 6 = 38 mm are left, so six rows of 6 mm fit and
  // 15 rows make pages of 6, 6 and 3.
  ASSERT_EQ(InfoValue(PdfInfo(pdf), "Pages"), "3");  // 38 mm of rows per page: 6 rows each
  const std::string text = PdfText(pdf);
  // The first page gives 1.50 x 21 = 31.50. A sum that ran on through the report would show 117.00
  // on the second page instead of 85.50.
  const char* pageSums[] = {"31.50", "85.50", "63.00"};  // rows 1-6, 7-12, 13-15 at 1.50 each
  for (int p = 1; p <= 3; ++p) {
    // The 3 after the page number is the separate page count item in the header. The doubled
    // percent sign of the format must come out as a single one.
    const std::regex page("Hoja " + std::to_string(p) + " +3[^]*Pagina " + std::to_string(p) +
                          " de 3 \\(100%\\) +" + pageSums[p - 1]);
    EXPECT_TRUE(std::regex_search(text, page)) << p << "\n" << text;
  }
  EXPECT_EQ(text.find("Pagina 4"), std::string::npos);
  // The page footer is placed first on its page, then the header.
  const std::vector<std::string> last = {"Pagina 3 de 3 (100%)", "63.00", "Hoja 3", "3",
                                         "Item 13",              "Item 14", "Item 15"};
  // The whole page is compared in the order in which its items were placed, which is not their
  // order from top to bottom.
  EXPECT_EQ(rpt::RecordedJobs().back().Pages[2], last);

  // The format text is never a printf format: stray marks stay as they are.
  EXPECT_EQ(rpt::SysVarText(rpt::SysVarKind::PageNo, "%s %d %d %n", 2, 9), "%s 2 %d %n");
  // An empty format falls back to a text of its own.
  EXPECT_EQ(rpt::SysVarText(rpt::SysVarKind::PageNoDesc, "", 2, 9), "Page 2 of 9");
  // The item reads back from its JSON, and one without its var is refused.
  const rpt::Template t = rpt::ParseTemplate(json, "Paged");
  rpt::Template back = rpt::ParseTemplate(rpt::TemplateToJson(t), "Paged");
  EXPECT_EQ(back.FindItem("PgDesc")->Kind, rpt::kSysVarItem);
  // The template's "var" is kept in the item's Field.
  EXPECT_EQ(back.FindItem("PgDesc")->Field, "PageNoDesc");
  EXPECT_EQ(back.FindItem("PgDesc")->Format, "Pagina %d de %d (100%%)");
  EXPECT_THROW(rpt::ParseTemplate(R"({"format": 1, "bands": [{"kind": "footer", "items": [{"kind": "sysvar"}]}]})", "X"),
               rpt::ReportError);
  // Naming a variable is not enough: one that is not known is refused while parsing, before any
  // page is made.
  EXPECT_THROW(rpt::ParseTemplate(
                   R"({"format": 1, "bands": [{"kind": "footer", "items": [{"kind": "sysvar", "var": "Date"}]}]})", "X"),
               rpt::ReportError);
}

}  // namespace
