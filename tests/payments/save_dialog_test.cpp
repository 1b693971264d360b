// The save dialog over a main window on a data folder built from the
// catalogue: its presets by the system row, the client and the ticket, the
// modal results of its buttons (Enter, the default), the print options it
// hands back, the "y nueva" button's next-ticket fields, and its picture.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "app/schema.h"
#include "payments/save_dialog.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/shop_data.h"

namespace {

using apptest::Rows;

// Builds the smallest shop the dialog needs: one system row with the tag routine and two flag
// strings, one client, one operator. The remaining tables are added with no rows given. The client
// number is the one the button test later types into the client box.
void MakeShop(apptest::ShopData& data, const std::string& tagSub, const std::string& text9,
              const std::string& text6, bool nonTaxable) {
  data.With("system", {{{"TagSubrutine", tagSub}, {"Inv_Text9", text9}, {"Inv_Text6", text6}}})
      .With("pat", {{{"Num", "7871234"}, {"NonTaxable", nonTaxable ? "True" : "False"}}})
      .With("Oper", {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}});
  for (const char* name : {"inv", "invl", "hist", "histl", "day", "PriceT", "PriceL", "ReportFile", "pcProduc",
                           "LotNum", "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Department",
                           "Loyalty", "countpc"})
    data.With(app::TableOf(name).name);
}

// Makes a 35-character string of dots with letters at 1-based positions: Flags({{12, 'c'}}) puts
// 'c' at index 11. Positions must lie between 1 and 35, since the write isn't checked.
std::string Flags(std::map<int, char> on) {
  std::string f(35, '.');
  for (auto [p, c] : on) f[size_t(p - 1)] = c;
  return f;
}

// The dialog's state as read while it is up. The cases fill it by position, so reordering the
// fields would silently change what they expect.
struct Shown {
  bool ok, withoutTags, noTax, small, solo1, print;
  std::string focused;
};

// Shows the dialog once over pos, answers it with Enter and returns the state seen just before.
// The modal result goes out through result.
Shown ShowOnce(app::TPosF& pos, ui::ScopedHeadless& h, int* result) {
  Shown s{};
  // Registered before ShowModal, which doesn't return until the dialog is closed. The handler
  // writes to s by reference.
  h.driver.OnModal("TSaveInvF", [&](ui::Form& f) {
    auto& d = static_cast<payments::TSaveInvF&>(f);
    // Read before the key press, because Enter ends the dialog.
    s = {d.BitBtn1.Visible(), d.BitBtn4.Visible(), d.NoTaxCheckB.Checked(), d.FastTCheckBox.Checked(),
         d.Solo1CheckB.Checked(), d.CheckBox1.Checked(),
         d.ActiveControl() ? d.ActiveControl()->Name() : std::string()};
    // No button is named here, so the result shows which one Enter reaches: mrOk with BitBtn1
    // focused, mrYes with BitBtn3.
    d.PressKey(ui::vk::Return);
  });
  payments::TSaveInvF dlg(&pos);
  *result = dlg.ShowModal();
  return s;
}

TEST(SaveDialog, PresetsFollowTheSystemRowTheClientAndTheTicket) {
  struct Case {
    std::string name, tagSub, text9, text6, changeInv, fastTicket3;
    bool nonTaxable;
    Shown expected;
    int enterResult;
  } cases[] = {
      {"tags by the dialog", "P", ".", ".", "", "", false, {true, true, false, false, false, true, "BitBtn1"}, ui::mrOk},
      {"other tag routine: Enter prepays", "T", ".", ".", "", "", false,
       {false, false, false, false, false, true, "BitBtn3"}, ui::mrYes},
      {"non-taxable client", "P", ".", ".", "", "", true, {true, true, true, false, false, true, "BitBtn1"}, ui::mrOk},
      {"small invoice", "P", Flags({{12, 'c'}}), ".", "", "", false,
       {true, true, false, true, false, true, "BitBtn1"}, ui::mrOk},
      {"small invoice, not for a changed ticket", "P", Flags({{12, 'c'}}), ".", "A", "", false,
       {true, true, false, false, false, true, "BitBtn1"}, ui::mrOk},
      {"print one copy", "P", Flags({{33, 'A'}}), ".", "", "", false,
       {true, true, false, false, true, true, "BitBtn1"}, ui::mrOk},
      {"a quick ticket prints one", "P", ".", ".", "", "a", false,
       {true, true, false, false, true, true, "BitBtn1"}, ui::mrOk},
      {"unless the shop says so", "P", ".", Flags({{10, 'a'}}), "", "a", false,
       {true, true, false, false, false, true, "BitBtn1"}, ui::mrOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything is made anew for each case, so flags left on the main window by one case can't
    // reach the next.
    ui::ScopedHeadless h;
    apptest::ShopData data;
    MakeShop(data, c.tagSub, c.text9, c.text6, c.nonTaxable);
    auto& pos = ui::App().CreateForm<app::TPosF>();
    pos.Show();
    // Set before ShowOnce constructs the dialog, so the presets can depend on them. With 'c' at
    // position 12 of Inv_Text9, a ChangeInv of "A" turns the small preset from ticked to unticked.
    pos.ChangeInv = c.changeInv;
    pos.FastTicket3 = c.fastTicket3;
    // Starts non-empty so that finding it empty afterwards proves the dialog cleared it.
    pos.pagoFlag = "x";
    int result = 0;
    const Shown s = ShowOnce(pos, h, &result);
    EXPECT_EQ(s.ok, c.expected.ok);
    EXPECT_EQ(s.withoutTags, c.expected.withoutTags);
    EXPECT_EQ(s.noTax, c.expected.noTax);
    EXPECT_EQ(s.small, c.expected.small);
    EXPECT_EQ(s.solo1, c.expected.solo1);
    EXPECT_EQ(s.print, c.expected.print);
    EXPECT_EQ(s.focused, c.expected.focused);
    EXPECT_EQ(result, c.enterResult);
    EXPECT_EQ(pos.pagoFlag, "") << "emptied when the dialog comes up";
    EXPECT_EQ(pos.printYN, "a");
    EXPECT_EQ(pos.printsolo1, c.expected.solo1 ? "a" : "");
    EXPECT_EQ(pos.FastTicket, c.expected.small ? "a" : "");
    // The forms are freed before the problems are read, so one recorded while they are torn down
    // fails the case too.
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
}

TEST(SaveDialog, EachButtonGivesItsResultAndTheChoiceCarriesTheBoxes) {
  ui::ScopedHeadless h;
  apptest::ShopData data;
  MakeShop(data, "P", ".", ".", false);
  auto& pos = ui::App().CreateForm<app::TPosF>();
  pos.Show();
  pos.wwTBLInv->Append();
  pos.wwTBLInv->FieldByName("Pat2").SetAsInteger(0);
  pos.wwTBLInv->FieldByName("Ddate").SetAsString("2026-01-07");
  pos.wwTBLInv->FieldByName("Timeout").SetAsString("17:00:00");
  pos.wwDBECliNum.Text = "7871234";
  // The box shows the ticket's own operator; AA is signed in.
  pos.wwDBEOperator.Text = "JM";
  // Box and holder differ on purpose: SplitOper coming out as "AA" shows that the signed-in
  // operator is handed on, not the box's "JM".
  pos.OperatorHolder_ = "AA";
  struct Case {
    // A pointer to member, because each pass builds its own dialog and the button exists only
    // then.
    ui::BitBtn payments::TSaveInvF::*button;
    int result;
  } cases[] = {{&payments::TSaveInvF::BitBtn1, payments::kSaveOk},
               {&payments::TSaveInvF::BitBtn2, payments::kSaveNo},
               {&payments::TSaveInvF::BitBtn3, payments::kSavePrepaid},
               {&payments::TSaveInvF::BitBtn4, payments::kSaveWithoutTags},
               {&payments::TSaveInvF::BitBtn5, payments::kSaveOk}};
  for (const Case& c : cases) {
    payments::TSaveInvF dlg(&pos);
    h.driver.OnModal("TSaveInvF", [&](ui::Form& f) {
      auto& d = static_cast<payments::TSaveInvF&>(f);
      // Clicks toggle the presets. This client is taxable, so NoTax goes from off to on, while the
      // print box goes from on to off, which leaves printYN empty.
      d.NoTaxCheckB.UserClick();
      d.CheckBox1.UserClick();
      d.RGRoute.Visible = true;
      d.RGRoute.UserSelect(0);
      (d.*c.button).UserClick();
    });
    const int r = dlg.ShowModal();
    EXPECT_EQ(r, c.result);
    const payments::SaveChoice choice = dlg.ChoiceOf(r);
    EXPECT_TRUE(choice.NoTax);
    EXPECT_FALSE(choice.PrintInvoice);
    EXPECT_TRUE(choice.Route);
    EXPECT_EQ(pos.printYN, "");
  }
  // Checked once after the loop, whose last pass presses BitBtn5. The values come from the client
  // box and the appended row.
  EXPECT_EQ(pos.splitcli, "7871234");
  EXPECT_EQ(pos.Splitcli2, "0");
  // The due day and time travel as the day numbers they are, so the
  // follow-on ticket reads back the same moment.
  EXPECT_EQ(payments::HandedOverDateTime(pos.SplitDate), std::optional<double>(46029.0));  // 2026-01-07
  // The time is a fraction of a day: 17:00 is 17/24, about 0.7083, hence the comparison with a
  // tolerance.
  const std::optional<double> time = payments::HandedOverDateTime(pos.SplitTime);
  ASSERT_TRUE(time.has_value());
  EXPECT_NEAR(*time, 17.0 / 24.0, 1e-9);
  EXPECT_EQ(pos.SplitOper, "AA");
  ui::App().FreeForms();
  for (const auto& p : h.Problems()) ADD_FAILURE() << p;
}

// Uses a non-taxable client so that the picture has the no-tax box ticked. The total is set by
// hand, as no ticket is entered.
TEST(SaveDialog, Picture) {
  ui::ScopedHeadless h;
  apptest::ShopData data;
  MakeShop(data, "P", ".", ".", true);
  apptest::QtPictures pictures("save_dialog");
  auto& pos = ui::App().CreateForm<app::TPosF>();
  payments::TSaveInvF dlg(&pos);
  dlg.LabTotal.Caption = "$44.91";
  dlg.RGRoute.Visible = true;
  // Show rather than ShowModal, so control comes back while the dialog is still up to be pictured.
  dlg.Show();
  pictures.Picture(dlg, "save_dialog.png", 470, 300);
  dlg.Hide();
}

}  // namespace
