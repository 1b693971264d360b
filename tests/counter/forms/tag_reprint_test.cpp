// The "&Tags" button of the counter over the fixture shop with ticket 1001
// saved: the count dialog and the raw tags it prints, byte for byte at a
// private CUPS queue; the notice when no ticket number is typed, with the
// blank tag fed and cut; the layout tags of method F with the count as
// copies; and the rank the shop may ask for.

#include <gtest/gtest.h>

#include <iostream>

#include "counter/tag_reprint.h"
#include "platform/devices/spooler.h"
#include "platform/report/store.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/counter/forms/receipt_support.h"
#include "tests/platform/devices/support/private_cupsd.h"

namespace {

using receipttest::Row;

class TagReprint : public receipttest::Shop {
 protected:
  void SetUp() override {
    counter::TTagReprint::Install();
    receipttest::Shop::SetUp();
  }
  void OpenAt(const std::string& method, int rank = 1) {
    MakeShop();
    Open();
    SetSystem({{"TagSubrutine", method}});
    pos->OperatorHolder_ = "AA";
    pos->OperRank = rank;
    for (const auto& c : pos->Controllers)
      if (auto* r = dynamic_cast<counter::TTagReprint*>(c.get())) reprint = r;
    ASSERT_NE(reprint, nullptr);
    EXPECT_EQ(reprint->SBTags->Caption(), "&Tags");
  }
  void Count(const std::string& typed, bool ok = true) {
    h.driver.OnModal("TReprintTF", [typed, ok](ui::Form& f) {
      auto& d = dynamic_cast<counter::TReprintTF&>(f);
      EXPECT_TRUE(d.Edit1.Focused());
      d.Type(typed);
      (ok ? d.BitBtn1 : d.BitBtn3).UserClick();
    });
  }
  counter::TTagReprint* reprint = nullptr;
};

TEST_F(TagReprint, TheRawTagsOfATypedTicketComeOutAsManyAsAsked) {
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener tags;
  ASSERT_TRUE(cupsd.AddRawQueue("Tags", tags.Port()));
  devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  OpenAt("C");
  pos->wwDBEInvNum.Text = "1001";
  Count("2x");  // only digits reach the count
  reprint->SBTags->Click();
  EXPECT_EQ(pos->fromwhereflag, "tag");
  // Two tags, then the blank tag, in one spooler job: no other job can land
  // between the pieces of a tag, nor between the tags.
  const auto jobs = tags.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  std::string number = std::string("\x1b@\0\x1b!0", 6) + "1001    1001";
  number.resize(6 + 17, ' ');
  std::string detail = std::string("\0\x1b@\x1bP\r", 6) + "3  Vi  12 7001 RIVERA ANA";
  detail.resize(6 + 31, ' ');
  const std::size_t tag = 24u + 39 * 3 + 6;
  ASSERT_EQ(jobs[0].size(), 3 * tag);
  EXPECT_TRUE(jobs[0].starts_with(number + "\n" + detail + "\r\n")) << jobs[0];
  EXPECT_TRUE(jobs[0].substr(tag).starts_with(number + "\n")) << "the second tag";
  EXPECT_TRUE(jobs[0].ends_with(std::string("\x1b@\0\x1dV\0", 6))) << "the blank tag, cut";
  // Closed without a count: nothing more.
  Count("4", false);
  reprint->SBTags->Click();
  EXPECT_EQ(tags.WaitForJobs(2, std::chrono::milliseconds(1500)).size(), 1u);
  devices::SetSpooler(nullptr);
}

TEST_F(TagReprint, WithoutATicketTheNoticeFeedsAndCutsABlankTag) {
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener tags;
  ASSERT_TRUE(cupsd.AddRawQueue("Tags", tags.Port()));
  devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  OpenAt("C");
  pos->wwDBEInvNum.Text = "";
  h.driver.OnModal("TNoInvNDlgF", [](ui::Form& f) {
    auto& d = dynamic_cast<counter::TNoInvNDlgF&>(f);
    EXPECT_TRUE(d.BitBtn1.Focused());
    ASSERT_TRUE(d.BtnCorta.Visible());
    d.BtnCorta.UserClick();
  });
  reprint->SBTags->Click();
  // The feed and the cut are one job.
  const auto jobs = tags.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].starts_with(std::string("\x1b@\0", 3))) << "a blank tag line first";
  EXPECT_TRUE(jobs[0].ends_with(std::string("\x1b@\0\x1dV\0", 6))) << "fed, then cut";
  EXPECT_EQ(tags.WaitForJobs(2, std::chrono::milliseconds(1000)).size(), 1u);
  devices::SetSpooler(nullptr);
}

TEST_F(TagReprint, LayoutTagsTakeTheCountAsCopiesAndTheShopsRank) {
  OpenAt("F");
  pos->wwDBEInvNum.Text = "1001";
  Count("4");
  reprint->SBTags->Click();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  EXPECT_EQ(rpt::RecordedJobs()[0].TemplateName, "TagStrip");
  EXPECT_EQ(rpt::RecordedJobs()[0].Copies, 4);
  EXPECT_EQ(rpt::RecordedJobs()[0].Printer, "Tags");
  // "*," in the third address line: rank 3 and up only.
  SetSystem({{"Add3", "x*,"}});
  rpt::ClearRecordedJobs();
  reprint->SBTags->Click();  // rank 1: nothing asked, nothing printed
  EXPECT_TRUE(rpt::RecordedJobs().empty());
  pos->OperRank = 3;
  Count("1");
  reprint->SBTags->Click();
  EXPECT_EQ(rpt::RecordedJobs().size(), 1u);
  // The notice alone for another method: no "Corta tags".
  pos->wwDBEInvNum.Text = "";
  h.driver.OnModal("TNoInvNDlgF", [](ui::Form& f) {
    EXPECT_FALSE(dynamic_cast<counter::TNoInvNDlgF&>(f).BtnCorta.Visible());
    f.ModalResult = ui::mrCancel;
  });
  reprint->SBTags->Click();
}

// The report tags of "&Tags": one row per tag asked for, then the closing
// rows of the method and the shop's marks; the small tags ("z" at position
// 32 of Inv_Text9) carry the due day and end with an empty row.
TEST_F(TagReprint, ReportTagsTakeTheirRowsFromTheCountAndTheMarks) {
  const std::string z = std::string(31, '-') + "z";
  struct Case {
    const char* method;
    const char* invText9;
    const char* add3;
    std::vector<std::string> rows;  // Cat:Conv
  } cases[] = {
      {"A", "", "", {"P:P", "P:P", "P:P", "F:F"}},
      {"A", z.c_str(), "", {"P:Vi 12", "P:Vi 12", "P:", "F:", ":"}},
      {"R", z.c_str(), "", {"P:Vi 12", "P:Vi 12", "P:", "F:", ":"}},
      {"5", "", "", {"P:P", "P:P", "P:P", "F:F"}},
      {"5", "", "abc..,_.", {"P:P", "P:P", "P:", "P:", "P:P", "F:"}},
      {"5", "", "_...,", {"P:P", "P:P", "P:P", "F:F"}},  // marks too early count for nothing
  };
  OpenAt("A");
  for (const Case& c : cases) {
    SetSystem({{"TagSubrutine", c.method}, {"Inv_Text9", c.invText9}, {"Add3", c.add3}});
    pos->wwDBEInvNum.Text = "1001";
    Count("2");
    rpt::ClearRecordedJobs();
    reprint->SBTags->Click();
    EXPECT_FALSE(rpt::RecordedJobs().empty()) << c.method;
    std::vector<std::string> rows;
    kdb::TKDBTable& list = *pos->TblinvH;
    for (list.First(); !list.Eof(); list.Next())
      rows.push_back(list.FieldByName("Cat").AsString() + ":" + list.FieldByName("Conv").AsString());
    EXPECT_EQ(rows, c.rows) << c.method << " " << c.invText9 << " " << c.add3;
  }
}

// A shop's own star tag layout prints the shop's tag type on its cut line
// (its start event) and through the cut calculation.
TEST_F(TagReprint, AShopsStarLayoutPrintsTheTagType) {
  OpenAt("5");
  SetSystem({{"TagType", "m"}});
  rpt::Template t;
  t.Name = "TagStar";
  t.PageWidth = 80, t.PageHeight = 100;
  rpt::Band band;
  band.Kind = rpt::BandKind::Title;
  band.Height = 20;
  band.OnPrint = "ppReport4bkStartFirstPass";
  rpt::Item cut;
  cut.Name = "ppLabelcutg2", cut.Caption = "CORTE", cut.Width = 40, cut.Height = 5;
  band.Items.push_back(cut);
  rpt::Item calc;
  calc.Kind = rpt::ItemKind::Calc;
  calc.Name = "ccCut2", calc.Event = "ccCut2Calc", calc.Y = 8, calc.Width = 40, calc.Height = 5;
  band.Items.push_back(calc);
  t.Bands.push_back(band);
  kdb::TKDBTable& reports = data.Open("ReportFile");
  rpt::StoreTemplate(reports, t.Name, rpt::TemplateToJson(t));
  reports.Close();
  pos->TblReports->Close();
  pos->wwDBEInvNum.Text = "1001";
  Count("1");
  reprint->SBTags->Click();
  EXPECT_TRUE(h.dialogs.Texts().empty());
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  EXPECT_EQ(rpt::RecordedJobs()[0].Pages.at(0), (std::vector<std::string>{"m", "m"}));
}

// The tag strip prints on the paper the system row names.
TEST_F(TagReprint, TheTagStripTakesTheShopsPaper) {
  OpenAt("F");
  struct Case {
    const char* paper;
    double width, height;  // mm; 0: the layout's own
  } cases[] = {{"A6", 105, 148}, {"letter", 215.9, 279.4}, {"", 0, 0}, {"Papel raro", 0, 0}};
  rpt::ClearRecordedJobs();
  Count("1");
  pos->wwDBEInvNum.Text = "1001";
  reprint->SBTags->Click();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  const double ownWidth = rpt::RecordedJobs()[0].PaperWidth, ownHeight = rpt::RecordedJobs()[0].PaperHeight;
  for (const Case& c : cases) {
    SetSystem({{"Inv_Text4", c.paper}});
    rpt::ClearRecordedJobs();
    Count("1");
    pos->wwDBEInvNum.Text = "1001";
    testing::internal::CaptureStderr();
    reprint->SBTags->Click();
    const std::string log = testing::internal::GetCapturedStderr();
    // A paper the program does not know is noted in the log.
    EXPECT_EQ(log.find("tag paper \"Papel raro\"") != std::string::npos, std::string(c.paper) == "Papel raro")
        << c.paper << ": " << log;
    ASSERT_EQ(rpt::RecordedJobs().size(), 1u) << c.paper;
    EXPECT_NEAR(rpt::RecordedJobs()[0].PaperWidth, c.width ? c.width : ownWidth, 0.01) << c.paper;
    EXPECT_NEAR(rpt::RecordedJobs()[0].PaperHeight, c.height ? c.height : ownHeight, 0.01) << c.paper;
  }
}

// A counter without a keyboard touches the count on the dialog's keypad.
TEST_F(TagReprint, TheCountIsTouchedOnTheKeypad) {
  OpenAt("F");
  pos->wwDBEInvNum.Text = "1001";
  h.driver.OnModal("TReprintTF", [](ui::Form& f) {
    auto& d = dynamic_cast<counter::TReprintTF&>(f);
    ASSERT_TRUE(d.Edit1.Focused());
    for (char32_t k : {U'1', U'2', U'\b', U'3'}) d.Keypad.KeyOf(k)->UserClick();
    EXPECT_EQ(d.Edit1.Text(), "13");
    EXPECT_TRUE(d.Edit1.Focused()) << "a key never takes the focus";
    d.Keypad.KeyOf(U'\r')->UserClick();  // Enter: OK
  });
  reprint->SBTags->Click();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  EXPECT_EQ(rpt::RecordedJobs()[0].Copies, 13);
}

// "Reimprime Ultima factura" reprints the last ticket made; the reprint
// finds the client's order on the route for a ticket on one.
TEST_F(TagReprint, TheLastTicketIsReprintedWithItsRouteOrder) {
  MakeShop({{"inv", {{{"Num", "1001"}, {"Pat", "7001"}, {"PatName", "RIVERA ANA"}, {"Ddate", "2026-06-12"},
                      {"Timeout", "17:00:00"}, {"Total", "20.50"}, {"Toti", "3"}, {"Route", "12"}}}}});
  data.With("RouteCl", {{{"ClientNum", "7001"}, {"ClientNum2", "0"}, {"Num", "12"}, {"Order", "4"}}});
  Open();
  pos->OperatorHolder_ = "AA";
  pos->OperRank = 1;
  for (const auto& c : pos->Controllers)
    if (auto* r = dynamic_cast<counter::TTagReprint*>(c.get())) reprint = r;
  ASSERT_NE(reprint, nullptr);
  pos->lastinv = "1001";
  pos->wwDBEInvNum.Text = "";
  rpt::ClearRecordedJobs();
  reprint->SBReprintLastInv->Click();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  EXPECT_NE(rpt::RecordedJobs()[0].AllText().find("1001"), std::string::npos);
  EXPECT_EQ(pos->ROrder, "4");
  EXPECT_EQ(pos->Croute, "12");
}

// The count dialog with its keypad, for a person to look at.
TEST(TagCountPicture, TheDialogWithItsKeypad) {
  ui::ScopedHeadless h;
  apptest::QtPictures pictures{"kalvo-tagcount-"};
  auto& dialog = ui::App().CreateForm<counter::TReprintTF>();
  dialog.Show();
  std::cout << "picture: " << pictures.Picture(dialog, "tag_count_keypad.png", dialog.Width(), dialog.Height())
            << "\n";
}

}  // namespace
