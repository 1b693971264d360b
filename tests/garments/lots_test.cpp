// Lots: tag numbers and colour names, the lot form's proposals and what its
// OK hands back, and a ticket saved with lots through the main window: the
// tags, the lot line and the lot suggestion written with the save (none of
// them when the save dialog says "No"), the hundred-piece stop, and the lot
// form's picture.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/schema.h"
#include "counter/save_ticket.h"
#include "garments/lots.h"
#include "payments/save_dialog.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/shop_data.h"
#include "tests/counter/forms/save_test_rows.h"

namespace {

using savetest::RowsOf;

using apptest::Rows;

// Tests the lot form in two settings: alone, on a ticket put together by hand, and as one step of
// a save started from the main window. The form tests build the shop tables first, then the main
// window, then the lot form, whose script is queued before it is shown. The form's OK leaves its
// results in memory, as tag rows, labels and an optional advance of the suggestion; the save
// writes them once the save dialog agrees. The save tests free the forms before reading the tables
// back.
void MakeShop(apptest::ShopData& data, Rows lotDef, const std::string& receiptPort = "0", Rows lotNum = {}) {
  data.With("system", {{{"Name", "Tintoreria"}, {"TagSubrutine", "L"}, {"PrtPortRecipt", receiptPort}}})
      .With("pat", {{{"Num", "7871234"}, {"LastNames", "Rivera"}}})
      .With("Oper", {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}})
      .With("LotDef", lotDef)
      .With("LotNum", lotNum);
  // These tables start without rows, so a row found later in inv, invl, Tag or histl comes from
  // the test's own ticket or from the save.
  for (const char* name : {"inv", "invl", "hist", "histl", "day", "PriceT", "PriceL", "ReportFile", "pcProduc",
                           "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Department", "Loyalty", "countpc",
                           "Shift", "RouteCl", "Tag"})
    data.With(app::TableOf(name).name);
}

void InstallOnce() {
  // Static, so that the save is installed once per process however many tests open a main window.
  static bool installed = false;
  if (!installed) counter::TSaveTicket::Install();
  installed = true;
}

// A ticket in hand with `pieces` shirts, numbered 1001.
void TicketInHand(app::TPosF& pos, int pieces) {
  pos.OperatorHolder_ = "AA";
  pos.wwTBLPat->First();
  kdb::TKDBTable& inv = *pos.wwTBLInv;
  // The main window may already be inserting a ticket, so Append is called only when it is not.
  // The row is left unposted for the save to finish.
  if (inv.State() != kdb::dsInsert) inv.Append();
  inv.FieldByName("Num").SetAsInteger(1001);
  pos.wwDBECliNum.Text = "7871234";
  pos.wwDBEInvNum.Text = "1001";
  kdb::TKDBTable& invl = *pos.wwTblInvL;
  invl.Append();
  invl.FieldByName("Num").SetAsInteger(1001);
  invl.FieldByName("Numi").SetAsInteger(pieces);
  invl.FieldByName("Desc").SetAsString("Camisa");
  invl.FieldByName("Chrg").SetAsString("2.00");
  invl.FieldByName("ExtLUpch").SetAsString("2.00");
  invl.FieldByName("MenuNum").SetAsInteger(1);
  invl.FieldByName("Dist").SetAsInteger(2);
  invl.FieldByName("Totpc1").SetAsInteger(1);
  // Unlike the ticket row, the line is posted at once, so it stays in invl even when the save is
  // refused.
  invl.Post();
  pos.wwDbdatet.DateTime = ui::MakeDateTime(2026, 1, 7);
  pos.Button2.Enabled = true;
}

TEST(Lots, TagNumbersAndColourNames) {
  // The position takes at least two digits after the lot: 5 * 100 + 3 = 503. For position 101 the
  // lot moves up three digits, 5 * 1000 + 101 = 5101; a fixed factor of 100 would give 601, the
  // same tag as lot 6, position 1.
  EXPECT_EQ(garments::TagNumber(5, 3), 503);
  EXPECT_EQ(garments::TagNumber(555, 3), 55503);
  EXPECT_EQ(garments::TagNumber(12, 45), 1245);
  EXPECT_EQ(garments::TagNumber(5, 101), 5101) << "three position digits past 99";
  EXPECT_EQ(garments::DefaultColourName(12, false), "Vi");
  EXPECT_EQ(garments::DefaultColourName(17, true), "O");
  EXPECT_EQ(garments::LotColours()[10], "RUSH");
  EXPECT_EQ(garments::LotColours().size(), 13u);
}

// Keeps the lot form in a member after its modal showing ends, so that a test can read fields and
// tag rows through the reference Show returns. Tests that call Show in a loop free both forms
// themselves, before that round's ShopData goes out of scope.
class LotForm : public ::testing::Test {
 protected:
  // The lot form on the ticket in hand, the user's script run on it.
  garments::TEnterLotF& Show(int pieces, const std::function<void(garments::TEnterLotF&)>& script) {
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->Show();
    TicketInHand(*pos, pieces);
    // The form works out its last position from this piece count.
    pos->wwTBLInv->FieldByName("Toti").SetAsInteger(pieces);
    form = std::make_unique<garments::TEnterLotF>(*pos);
    h.driver.OnModal("TEnterLotF", [&, script](ui::Form& f) { script(static_cast<garments::TEnterLotF&>(f)); });
    form->ShowModal();
    return *form;
  }
  void TearDown() override {
    // The lot form was built on the main window, so it goes first.
    form.reset();
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  ui::ScopedHeadless h;
  app::TPosF* pos = nullptr;
  std::unique_ptr<garments::TEnterLotF> form;
};

// Twelve pieces from 90 would end at 101, so the default moves to lot 13, positions 0 to 11; from
// 10 they end at 21 and stay in lot 12. After lot 9999 the number goes back to 0. The suggestion
// on the other button keeps the stored lot and start, even when they run past the end.
TEST_F(LotForm, TheDefaultStartsANewLotWhenTheTicketDoesNotFit) {
  struct Case {
    int startL, numL, pieces;
    std::string dflt, suggested;
  } cases[] = {{90, 12, 12, "Am-13-0-11", "AM-12-90-101"}, {10, 12, 12, "Vi-12-10-21", "AM-12-10-21"},
               {90, 9999, 12, "B-0-0-11", "AM-9999-90-101"}};
  for (const Case& c : cases) {
    apptest::ShopData data;
    MakeShop(data, {{{"ColorL", "AM"}, {"NumL", std::to_string(c.numL)}, {"StartL", std::to_string(c.startL)}}});
    auto& f = Show(c.pieces, [](garments::TEnterLotF& f) {
      EXPECT_TRUE(f.wwDBComboBox1.Focused());
      EXPECT_TRUE(f.wwDBComboBox1.DroppedDown());
      f.SpeedButton3.Click();
      f.ModalResult = ui::mrCancel;
    });
    EXPECT_EQ(f.SpeedButton3.Caption(), c.dflt);
    EXPECT_EQ(f.SpeedButton2.Caption(), c.suggested);
    form.reset();
    ui::App().FreeForms();
  }
}

TEST_F(LotForm, OkHandsBackTheTagsTheSummaryAndTheNextSuggestion) {
  struct Case {
    std::string colour;
    int first, toti;
    std::string lastTyped;
    bool advances;
    int startL;
  } cases[] = {{"VI", 3, 5, "", true, 8},       // 3..7
               {"RUSH", 3, 5, "", false, 0},    // a rush lot does not move the suggestion
               {"VI", 94, 5, "", true, 0},      // last 98: the lot is full
               {"VI", 93, 3, "95", false, 0}};  // StartL 96 kept for tickets of 5 pieces or more
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour + " " + std::to_string(c.first));
    apptest::ShopData data;
    MakeShop(data, {{{"ColorL", "AM"}, {"NumL", "12"}, {"StartL", "3"}}});
    auto& f = Show(c.toti, [&](garments::TEnterLotF& f) {
      const auto& items = f.wwDBComboBox1.Items;
      f.wwDBComboBox1.UserSelect(items.IndexOf(c.colour));
      EXPECT_TRUE(f.wwDBEdit2.Focused()) << "closing the list moves on";
      // The first Enter accepts lot 12; the second accepts the first position and has the last one
      // filled in, 3 + 5 - 1 = 7.
      f.Type("12\r" + std::to_string(c.first) + "\r");
      if (!c.lastTyped.empty()) {
        // Set after the typing, because Enter on the first position fills this field itself.
        f.wwDBEdit4.Text = c.lastTyped;
      }
      f.LotOK.UserClick();
    });
    const int last = c.lastTyped.empty() ? c.first + c.toti - 1 : std::stoi(c.lastTyped);
    ASSERT_EQ(f.TagRows.size(), size_t(last - c.first + 1));
    EXPECT_EQ(f.TagRows.front().TagNum, 1200 + c.first);
    EXPECT_EQ(f.TagRows.back().TagNum, 1200 + last);
    // NumP carries the size of the whole lot, 5 for positions 3 to 7.
    EXPECT_EQ(f.TagRows.front().NumP, last - c.first + 1);
    EXPECT_EQ(f.TagRows.front().InvNum, 1001);
    // Label20 pads the first position to two digits but not the last, as in "VI 12   03- 7"; the
    // "Lot Num" text pads neither.
    const std::string first = (c.first < 10 ? "0" : "") + std::to_string(c.first);
    EXPECT_EQ(pos->Label20.Caption(), c.colour + " 12   " + first + "- " + std::to_string(last));
    EXPECT_EQ(pos->LabLotinfoS.Caption(), "Lot Num: 12-" + std::to_string(c.first) + " through 12-" + std::to_string(last));
    EXPECT_EQ(f.LotDefAdvance.has_value(), c.advances);
    if (f.LotDefAdvance) {
      EXPECT_EQ(f.LotDefAdvance->StartL, c.startL);
    }
    // lotpost goes by the colour, not by the advance: the lot from 93 to 95 has no advance and
    // still gives "P".
    EXPECT_EQ(pos->lotpost, c.colour == "RUSH" ? "" : "P");
    EXPECT_TRUE(RowsOf(data, "Tag").empty()) << "nothing is written by the form";
    form.reset();
    ui::App().FreeForms();
  }
}

TEST_F(LotForm, AFirstPositionPastTheLotWarns) {
  apptest::ShopData data;
  MakeShop(data, {{{"ColorL", "AM"}, {"NumL", "12"}, {"StartL", "3"}}});
  // Queued ahead, since the warning comes up in the middle of the typing.
  h.dialogs.Answer(ui::mrOk);
  auto& f = Show(12, [](garments::TEnterLotF& f) {
    f.wwDBComboBox1.UserSelect(0);
    f.Type("12\r95\r");
    EXPECT_TRUE(f.wwDBComboBox1.Focused()) << "back to the colour";
    f.LotOK.UserClick();
  });
  EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{"ADVERTENCIA Lote > 100"});
  // Twelve pieces from 95 end at 106. The field keeps that figure, while the summary and the two
  // holders carry the excess into the next lot: 106 - 100 = 6 in lot 13. The warning does not keep
  // OK from taking the lot.
  EXPECT_EQ(f.wwDBEdit4.Text(), "106");
  EXPECT_EQ(pos->LabLotinfoS.Caption(), "Lot Num: 12-95 through 13-6");
  EXPECT_EQ(pos->LotNumNum1H, 13);
  EXPECT_EQ(pos->LotNumFrom1H, 6);
}

// The OK button's caption promises F10: it takes the lot once the last
// position is filled, and does nothing before.
TEST_F(LotForm, F10TakesTheLotOnceTheLastPositionIsFilled) {
  apptest::ShopData data;
  MakeShop(data, {{{"ColorL", "AM"}, {"NumL", "12"}, {"StartL", "3"}}});
  auto& f = Show(5, [](garments::TEnterLotF& f) {
    // Entry 2 of the colour list is VI, as Label20 shows at the end.
    f.wwDBComboBox1.UserSelect(2);
    f.PressKey(ui::vk::F10);
    EXPECT_EQ(f.ModalResult(), 0) << "no last position yet";
    f.Type("12\r3\r");
    EXPECT_EQ(f.wwDBEdit4.Text(), "7");
    f.PressKey(ui::vk::F10);
    EXPECT_EQ(f.ModalResult(), ui::mrOk);
  });
  ASSERT_EQ(f.TagRows.size(), 5u);
  EXPECT_EQ(f.TagRows.front().TagNum, 1203);
  EXPECT_EQ(pos->Label20.Caption(), "VI 12   03- 7");
}

// "Lot Ok" shows only while "LotOK  F10" holds the focus, and takes the
// lot as it does.
TEST_F(LotForm, TheSecondLotOkShowsOnlyWhileLotOkHasTheFocus) {
  apptest::ShopData data;
  MakeShop(data, {{{"ColorL", "AM"}, {"NumL", "12"}, {"StartL", "3"}}});
  auto& f = Show(5, [](garments::TEnterLotF& f) {
    EXPECT_FALSE(f.LotOk2.Visible());
    f.wwDBComboBox1.UserSelect(2);
    f.Type("12\r3\r");
    EXPECT_FALSE(f.LotOk2.Visible());
    f.LotOK.SetFocus();
    EXPECT_TRUE(f.LotOk2.Visible());
    f.wwDBEdit2.SetFocus();
    EXPECT_FALSE(f.LotOk2.Visible());
    // LotOk2 went away when the focus moved to the lot number, so LotOK needs the focus again
    // before the click.
    f.LotOK.SetFocus();
    f.LotOk2.UserClick();
  });
  EXPECT_EQ(f.ModalResult(), ui::mrOk);
  ASSERT_EQ(f.TagRows.size(), 5u);
  EXPECT_EQ(f.TagRows.back().TagNum, 1207);
  EXPECT_EQ(pos->Label20.Caption(), "VI 12   03- 7");
}

// On a touch screen the keypad types the numbers and Enter moves on.
TEST_F(LotForm, TheKeypadTypesTheLotAndPositions) {
  apptest::ShopData data;
  MakeShop(data, {{{"ColorL", "AM"}, {"NumL", "12"}, {"StartL", "3"}}});
  Show(5, [](garments::TEnterLotF& f) {
    f.wwDBComboBox1.UserSelect(2);
    ASSERT_TRUE(f.wwDBEdit2.Focused());
    // The backspace takes the 9 off again and leaves 12. The u32string matters to the loop:
    // ranging over the bare literal would also deliver its terminating zero.
    for (char32_t k : std::u32string(U"129\b\r3\r")) f.Keypad.KeyOf(k)->UserClick();
    EXPECT_EQ(f.wwDBEdit2.Text(), "12");
    EXPECT_EQ(f.wwDBEdit3.Text(), "3");
    EXPECT_EQ(f.wwDBEdit4.Text(), "7");
    f.LotOK.UserClick();
  });
  EXPECT_EQ(pos->Label20.Caption(), "VI 12   03- 7");
}

// Starts from the main window, so that the lot form and the save dialog come up as steps of one
// click on Button2. Toti is not set by hand here, unlike in the lot form tests.
class LotSave : public ::testing::Test {
 protected:
  app::TPosF& Open(int pieces) {
    InstallOnce();
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->Show();
    TicketInHand(*pos, pieces);
    return *pos;
  }
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  ui::ScopedHeadless h;
  app::TPosF* pos = nullptr;
};

TEST_F(LotSave, TheTagsTheLotLineAndTheSuggestionAreWrittenWithTheSaveAndNotOnNo) {
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "saved" : "No");
    apptest::ShopData data;
    MakeShop(data, {{{"ColorL", "AM"}, {"NumL", "12"}, {"StartL", "3"}}});
    Open(4);
    // SpeedButton2 takes the suggestion as it stands: AM, lot 12 from 3, which four pieces fill up
    // to 6.
    h.driver.OnModal("TEnterLotF", [](ui::Form& f) { static_cast<garments::TEnterLotF&>(f).SpeedButton2.Click(),
                                                     static_cast<garments::TEnterLotF&>(f).LotOK.UserClick(); });
    h.driver.OnModal("TSaveInvF", [save](ui::Form& f) {
      auto& d = static_cast<payments::TSaveInvF&>(f);
      EXPECT_FALSE(d.BitBtn1.Visible()) << "with lots the plain OK is not offered";
      (save ? d.BitBtn5 : d.BitBtn2).UserClick();
    });
    pos->Button2.UserClick();
    // Checked in both rounds: the text of the last lot is set even when the save is then refused.
    EXPECT_EQ(pos->LastLotText, "AM 12   03- 6");
    ui::App().FreeForms();
    auto tags = RowsOf(data, "Tag");
    auto lines = RowsOf(data, "invl");
    auto lotDef = RowsOf(data, "LotDef");
    if (!save) {
      EXPECT_TRUE(tags.empty());
      // The one line left is the shirt that TicketInHand posted; the lot line was not added.
      EXPECT_EQ(lines.size(), 1u);
      EXPECT_EQ(lotDef[0]["StartL"], "3");
      continue;
    }
    ASSERT_EQ(tags.size(), 4u);
    for (size_t i = 0; i < tags.size(); ++i) {
      EXPECT_EQ(tags[i]["TagNum"], std::to_string(1203 + i));
      EXPECT_EQ(tags[i]["InvNum"], "1001");
      // The tag keeps only the first letter of AM, and its date is 5 January, not the 7 January
      // put in wwDbdatet.
      EXPECT_EQ(tags[i]["Color"], "A");
      EXPECT_EQ(tags[i]["NumP"], "4");
      EXPECT_EQ(tags[i]["LotNum"], "12");
      EXPECT_EQ(tags[i]["Date"], "2026-01-05");
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["Desc"], "Lot Num: 12-3 through 12-6");
    // Positions 3 to 6 are used up, so the next ticket is offered 7.
    EXPECT_EQ(lotDef[0]["StartL"], "7");
    EXPECT_EQ(RowsOf(data, "histl").size(), 2u);
  }
}

TEST_F(LotSave, MoreThanAHundredPiecesStopTheSaveUnlessTheLotCounterNumbersThem) {
  struct Case {
    int pieces;
    std::string port;
    bool stops;
    size_t tags;
  } cases[] = {{101, "0", true, 0}, {100, "0", false, 100}, {101, "1", false, 101}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pieces) + " port " + c.port);
    apptest::ShopData data;
    // With StartL 0, a hundred pieces fill positions 0 to 99 exactly. Port "1" leaves the
    // numbering to the LotNum row, which runs on into the next lot, so 101 pieces pass there.
    MakeShop(data, {{{"ColorL", "AM"}, {"NumL", "12"}, {"StartL", "0"}}}, c.port, {{{"Num1", "40"}, {"From1", "0"}}});
    Open(c.pieces);
    // The stopped case scripts neither form: the error ends the save before the lot form is shown.
    if (c.stops) {
      h.dialogs.Answer(ui::mrOk);
    } else {
      h.driver.OnModal("TEnterLotF", [port = c.port](ui::Form& f) {
        auto& lot = static_cast<garments::TEnterLotF&>(f);
        if (port == "0") lot.SpeedButton2.Click();  // the lot counter fills nothing
        lot.LotOK.UserClick();
      });
      h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn5.UserClick(); });
    }
    pos->Button2.UserClick();
    if (c.stops) {
      EXPECT_EQ(h.dialogs.Texts().back(), "ERROR Lot >100");
    }
    ui::App().FreeForms();
    // A stopped save leaves no ticket, because the row in hand was only being inserted and was
    // never posted.
    EXPECT_EQ(RowsOf(data, "inv").size(), c.stops ? 0u : 1u);
    EXPECT_EQ(RowsOf(data, "Tag").size(), c.tags);
    if (c.port == "1") {
      auto lotNum = RowsOf(data, "LotNum");
      EXPECT_EQ(lotNum[0]["Num1"], "41") << "positions 0 to 100 of lot 40 end at 41-0";
      EXPECT_EQ(lotNum[0]["From1"], "1");
    }
  }
}

TEST(LotPictures, LotForm) {
  ui::ScopedHeadless h;
  apptest::ShopData data;
  MakeShop(data, {{{"ColorL", "AM"}, {"NumL", "12"}, {"StartL", "3"}}});
  apptest::QtPictures pictures("lot_form");
  auto& pos = ui::App().CreateForm<app::TPosF>();
  // The main window is not shown here, so the test opens the ticket table and starts the row
  // itself.
  pos.wwTBLInv->Open();
  pos.wwTBLInv->Append();
  pos.wwTBLInv->FieldByName("Toti").SetAsInteger(4);
  garments::TEnterLotF form(pos);
  // Show returns at once, unlike ShowModal, so the picture can be taken without a script.
  form.Show();
  // The colour list drops down as the form opens and is closed to keep it out of the picture.
  form.wwDBComboBox1.DroppedDown = false;
  form.SpeedButton2.Click();
  pictures.Picture(form, "lot_form.png", 460, 300);
  form.Hide();
}

}  // namespace
