// The tags a saved ticket prints, over the fixture shop with ticket 1001
// saved and the main window standing on it: the tag layouts of each
// method and their copies, the tag rows of methods A and 5, raw tags at a
// private CUPS queue, and a tag sheet read back with pdftotext and zbarimg.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/raw_printing.h"
#include "garments/raw_tags.h"
#include "platform/devices/spooler.h"
#include "tests/counter/forms/receipt_support.h"
#include "tests/platform/devices/support/private_cupsd.h"

namespace {

using receipttest::Row;
using receipttest::Rows;
using Texts = std::vector<std::string>;

class TagsAtSave : public receipttest::Shop {
 protected:
  void SetTicket(const Row& fields) {
    kdb::TKDBTable& inv = data.Open("inv");
    ASSERT_TRUE(inv.Locate("Num", kdb::TKDBVariant::Integer(1001), 0));
    inv.Edit();
    for (const auto& [f, v] : fields) inv.FieldByName(f).SetAsString(v);
    inv.Post();
    inv.Close();
  }
  // What the stage printed: layout and copies, in order.
  std::vector<std::pair<std::string, int>> Printed() const {
    std::vector<std::pair<std::string, int>> p;
    for (const auto& j : rpt::RecordedJobs()) p.push_back({j.TemplateName, j.Copies});
    return p;
  }
  // The tag rows of TblinvH: Wsid, Cat, Conv and whether the ticket was copied.
  Texts TagRows() {
    Texts rows;
    kdb::TKDBTable& t = *pos->TblinvH;
    t.First();
    for (; !t.Eof(); t.Next())
      rows.push_back(t.FieldByName("Wsid").AsString() + " " + t.FieldByName("Cat").AsString() + " " +
                     t.FieldByName("Conv").AsString() + " " + t.FieldByName("Num").AsString());
    return rows;
  }
};

TEST_F(TagsAtSave, EachMethodPrintsItsLayoutWithItsCopies) {
  h.dialogs.AcknowledgeMessages();
  MakeShop();
  Open();
  using P = std::vector<std::pair<std::string, int>>;
  struct Case {
    const char* method;
    const char* toti;
    int result;  // the save dialog's: 5 is "OK sin Tags"
    const char* add3;
    P printed;
  } cases[] = {
      {"F", "7", 1, "", {{"TagStrip", 7}}},
      {"F", "0", 1, "", {}},
      {"B", "5", 1, "", {{"TagStripB", 5}}},
      {"2", "5", 1, "", {}},
      {"4", "5", 1, "", {}},
      {"F", "7", 5, "", {}},
      {"J", "5", 1, "", {{"TagJ", 5}}},
      {"J", "5", 1, "a.,.", {{"TagJ", 3}}},
      {"J", "5", 5, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.toti + " " + std::to_string(c.result));
    SetSystem({{"TagSubrutine", c.method}, {"Add3", c.add3}});
    SetTicket({{"Toti", c.toti}});
    rpt::ClearRecordedJobs();
    pos->SavePrinting.PrintTags(c.result);
    EXPECT_EQ(Printed(), c.printed);
    for (const auto& j : rpt::RecordedJobs()) EXPECT_EQ(j.Printer, "Tags");
  }
}

TEST_F(TagsAtSave, RecalledAndQuickTicketsGetNoTagsButARecalledQuickTicketDoes) {
  MakeShop();
  Open();
  SetSystem({{"TagSubrutine", "F"}});
  pos->ChangeInv = "A";
  pos->SavePrinting.PrintTags(1);
  EXPECT_TRUE(rpt::RecordedJobs().empty());
  pos->FastTicket3 = "a";
  pos->SavePrinting.PrintTags(1);
  EXPECT_EQ(Printed(), (std::vector<std::pair<std::string, int>>{{"TagStrip", 3}}));
  EXPECT_EQ(pos->ChangeInv, "A");  // given back for the day totals
  pos->ChangeInv.clear();
  pos->FastTicket2 = "a";
  rpt::ClearRecordedJobs();
  pos->SavePrinting.PrintTags(1);
  EXPECT_TRUE(rpt::RecordedJobs().empty());
}

TEST_F(TagsAtSave, MethodABuildsOneRowPerPieceAndCountsThisTicketsPermanentCodes) {
  Rows lines = receipttest::TicketLines();
  // Another ticket's permanent-code pieces must not count for 1001.
  lines.push_back({{"Num", "1002"}, {"Numi", "4"}, {"Desc", "Uniforme"}, {"Totpc1", "1"}, {"Chrg", "2"},
                   {"MenuNum", "1"}, {"UpchMenu", "10005"}});
  MakeShop({{"invl", lines}});
  Open();
  SetSystem({{"TagSubrutine", "A"}});
  pos->SavePrinting.PrintTags(1);
  EXPECT_EQ(TagRows(), (Texts{"1 P P 1001", "2 P P 1001", "3 P P 1001", "4 P P ", "5 F F "}));
  EXPECT_EQ(Printed(), (std::vector<std::pair<std::string, int>>{{"TagList", 3}, {"TagBlank", 2}}));

  // The two shirts of this ticket carry permanent codes: two tag rows less.
  kdb::TKDBTable& invl = data.Open("invl");
  invl.First();
  invl.Edit();
  invl.FieldByName("UpchMenu").SetAsInteger(10001);
  invl.Post();
  invl.Close();
  rpt::ClearRecordedJobs();
  pos->SavePrinting.PrintTags(1);
  EXPECT_EQ(TagRows(), (Texts{"1 P P 1001", "2 P P ", "3 F F "}));
  EXPECT_EQ(Printed(), (std::vector<std::pair<std::string, int>>{{"TagList", 1}, {"TagBlank", 2}}));
  EXPECT_EQ(Receipts().addlines, 0);  // the receipt stage was not run
}

TEST_F(TagsAtSave, MethodFiveAndTheSmallLayouts) {
  MakeShop();
  Open();
  SetSystem({{"TagSubrutine", "5"}});
  SetTicket({{"Toti", "1"}});
  pos->SavePrinting.PrintTags(1);
  // A single piece adds one "P" row without text before the closing row.
  EXPECT_EQ(TagRows(), (Texts{"1 P P 1001", "2 P P ", "3 P  ", "4 F F "}));
  EXPECT_EQ(Printed(), (std::vector<std::pair<std::string, int>>{{"TagStar", 1}}));
  // "..," from position 4 of Add3: the shop's name on the tags and one more row; the small layout.
  SetSystem({{"Add3", "abc..,"}});
  SetTicket({{"Toti", "2"}});
  rpt::ClearRecordedJobs();
  pos->SavePrinting.PrintTags(1);
  EXPECT_EQ(TagRows(), (Texts{"1 P Tintoreria Kalvo 1001", "2 P Tintoreria Kalvo 1001", "3 P P ", "4 P  ", "5 F F "}));
  EXPECT_EQ(Printed(), (std::vector<std::pair<std::string, int>>{{"TagStarS", 1}}));
  // Method A with "z" at position 32 of Inv_Text9: tags without the text, the small layout.
  SetSystem({{"TagSubrutine", "A"}, {"Add3", ""}, {"Inv_Text9", std::string(31, '.') + "z"}});
  rpt::ClearRecordedJobs();
  pos->SavePrinting.PrintTags(1);
  EXPECT_EQ(TagRows(), (Texts{"1 P  1001", "2 P  1001", "3 P  ", "4   ", "5 F  "}));
  EXPECT_EQ(Printed(), (std::vector<std::pair<std::string, int>>{{"TagListSm", 1}}));
}

// A client number with its area code (ten digits) finds the client's
// starch code for the tag as a short one does.
TEST_F(TagsAtSave, ATenDigitClientsStarchCodeIsOnItsTags) {
  const Row ticket = {{"Num", "1001"},         {"Pat", "7875551234"},     {"PatName", "RIVERA ANA"},
                      {"Date", "2026-06-08"},  {"Ddate", "2026-06-12"},   {"Timeout", "17:00:00"},
                      {"Total", "20.50"},      {"Toti", "1"}};
  MakeShop({{"inv", {ticket}},
            {"pat", {{{"Num", "7875551234"}, {"Num2", "0"}, {"LastNames", "RIVERA"}, {"FirstName", "ANA"},
                      {"StarchCode", "L"}}}}});
  Open();
  SetSystem({{"TagSubrutine", "F"}});
  rpt::ClearRecordedJobs();
  pos->SavePrinting.PrintTags(1);
  ASSERT_FALSE(rpt::RecordedJobs().empty());
  ASSERT_FALSE(rpt::RecordedJobs().front().Pages.empty());
  const auto& page = rpt::RecordedJobs().front().Pages.front();
  EXPECT_NE(std::find(page.begin(), page.end(), "L"), page.end());
}

TEST_F(TagsAtSave, RawTagsGoToTheTagQueueByteForByte) {
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener tags;
  ASSERT_TRUE(cupsd.AddRawQueue("Tags", tags.Port()));
  devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  MakeShop();
  Open();
  SetSystem({{"TagSubrutine", "C"}});
  SetTicket({{"Toti", "1"}, {"Toti2", "1"}});
  pos->SavePrinting.PrintTags(1);
  // Two tags, then the blank tag, in one spooler job: the five pieces of
  // each tag one after another.
  const auto jobs = tags.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  std::string number = std::string("\x1b@\0\x1b!0", 6) + "1001    1001";
  number.resize(6 + 17, ' ');
  std::string detail = std::string("\0\x1b@\x1bP\r", 6) + "2  Vi  12 7001 RIVERA ANA";
  detail.resize(6 + 31, ' ');
  const std::string cut("\x1b@\0\x1dV\0", 6);
  const std::size_t tag = 24u + 39 * 3 + 6;
  ASSERT_EQ(jobs[0].size(), 3 * tag);
  const std::string first = jobs[0].substr(0, tag);
  EXPECT_EQ(first.substr(0, number.size() + 1 + detail.size() + 2), number + "\n" + detail + "\r\n");
  EXPECT_EQ(first.substr(tag - 6), cut);
  EXPECT_EQ(jobs[0].substr(tag, tag), first);
  EXPECT_EQ(jobs[0].substr(jobs[0].size() - 6), cut);
  EXPECT_TRUE(rpt::RecordedJobs().empty());

  // A ticket of 300 pieces: its 300 tags and the blank one, still one job.
  SetTicket({{"Toti", "300"}, {"Toti2", "0"}});
  pos->SavePrinting.PrintTags(1);
  const auto many = tags.WaitForJobs(2);
  ASSERT_EQ(many.size(), 2u);
  EXPECT_EQ(many[1].size(), 301 * tag);
  EXPECT_EQ(tags.WaitForJobs(3, std::chrono::milliseconds(1500)).size(), 2u) << "no job after it";

  // "OK sin Tags": none.
  pos->SavePrinting.PrintTags(5);
  EXPECT_EQ(tags.WaitForJobs(3, std::chrono::milliseconds(1500)).size(), 2u);

  // A tag queue that is not there: the operator is told once, with the
  // printer and the reason, and the stage ends.
  settings.TagPrinter = "Gone";
  h.dialogs.AcknowledgeMessages();
  EXPECT_NO_THROW(pos->SavePrinting.PrintTags(1));
  EXPECT_EQ(h.dialogs.Texts(), Texts{"No se imprimieron las etiquetas de la factura 1001 en la impresora \"Gone\": la "
                                     "impresora no existe o no responde. La factura quedo guardada."});
  devices::SetSpooler(nullptr);
}

TEST_F(TagsAtSave, TagSheetPdfReadsBack) {
  MakeShop();
  Open();
  SetSystem({{"TagSubrutine", "B"}});
  SetTicket({{"Toti", "1"}});
  pos->SavePrinting.PrintTags(1);
  ASSERT_EQ(pdfs.size(), 1u);
  const std::string pdf = data.Folder() + "/tag.pdf", png = data.Folder() + "/tag";
  std::ofstream(pdf, std::ios::binary) << pdfs[0];
  const std::string text = receipttest::Run("pdftotext -layout '" + pdf + "' -");
  for (const char* shown : {"1001", "Vi 12", "RIVERA ANA", "X"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  receipttest::Run("pdftoppm -r 200 -png -singlefile '" + pdf + "' '" + png + "'");
  EXPECT_EQ(receipttest::Run("zbarimg -q '" + png + ".png'"), "CODE-39:1001\n");
  if (const char* keep = std::getenv("KALVO_KEEP_PICTURES"))
    std::filesystem::copy_file(png + ".png", std::string(keep) + "/tag.png",
                               std::filesystem::copy_options::overwrite_existing);

  // The strip of method A: one tag row per piece, the weekday and day.
  SetSystem({{"TagSubrutine", "A"}});
  SetTicket({{"Toti", "2"}});
  pdfs.clear();
  pos->SavePrinting.PrintTags(1);
  ASSERT_GE(pdfs.size(), 1u);
  std::ofstream(pdf, std::ios::binary | std::ios::trunc) << pdfs[0];
  const std::string strip = receipttest::Run("pdftotext -layout '" + pdf + "' -");
  EXPECT_NE(strip.find("Vi 12"), std::string::npos) << strip;
  EXPECT_NE(strip.find("RIVERA ANA"), std::string::npos) << strip;
}

}  // namespace
