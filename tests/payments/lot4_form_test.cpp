// The tag and lot count dialog after a prepayment: tags needed per pieces,
// the rows written per pass, a split count, and the refusals.

#include <gtest/gtest.h>

#include "app/form_registry.h"
#include "payments/lot4_form.h"
#include "platform/ui/localizer.h"
#include "tests/payments/support/payment_shop.h"

namespace {

using payments::TLot4F;

// Drives the tag dialog through its own controls and reads the Tag table back as text to see what
// was written. Show registers the script before opening the form, because the modal call returns
// only once the dialog has closed. Tags renders each row as ticket, colour and tag/lot number, so
// one string comparison covers a whole run.
class Lot4 : public paytest::CounterTest {
 protected:
  // Shows the dialog for `pieces` of ticket 2001; `script` drives it.
  int Show(int pieces, std::function<void(TLot4F&)> script) {
    // Without a script no handler is registered; the zero-piece case relies on the dialog needing
    // no input.
    if (script) h.driver.OnModal("TLot4F", [script](ui::Form& f) { script(dynamic_cast<TLot4F&>(f)); });
    return app::ShowForm("TLot4F", "Boletos",
                         app::FormContext{pos, {{"NumPcs", std::to_string(pieces)}, {"InvNum", "2001"}}});
  }
  std::vector<std::string> Tags() {
    kdb::TKDBTable& t = data.Open("Tag");
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next())
      out.push_back(t.FieldByName("InvNum").AsString() + " " + t.FieldByName("Color").AsString() + " " +
                    t.FieldByName("TagNum").AsString() + "/" + t.FieldByName("LotNum").AsString());
    t.Close();
    return out;
  }
};

TEST_F(Lot4, OneTagPerFourPieces) {
  // The count rounds up: 8 pieces fill 2 tags, a ninth starts a third, and 0 pieces need none.
  const std::pair<int, int> cases[] = {{9, 3}, {8, 2}, {1, 1}, {0, 0}, {4, 1}, {5, 2}};
  for (const auto& [pieces, tags] : cases) EXPECT_EQ(payments::TagsNeeded(pieces), tags) << pieces;
}

TEST_F(Lot4, AColourAndAFirstNumberWriteTheTagsAndClose) {
  Open(paytest::Shop{});
  // Nine pieces need 3 tags, so a first number of 150 must give 150, 151 and 152, with tag and lot
  // number running together.
  EXPECT_EQ(Show(9, [](TLot4F& d) {
              EXPECT_EQ(d.LabNumT.Caption(), "3");
              EXPECT_EQ(d.Label3.Caption(), "3");
              EXPECT_FALSE(d.Label3.Visible()) << "the copy of the count is not shown";
              EXPECT_TRUE(d.wwDBEdit1.Focused());
              d.SpeedButton1.UserClick();  // RED
              EXPECT_TRUE(d.wwDBEdit2.Focused());
              d.Type("150\r");
            }),
            ui::mrOk);
  EXPECT_EQ(Tags(), (std::vector<std::string>{"2001 R 150/150", "2001 R 151/151", "2001 R 152/152"}));
}

TEST_F(Lot4, NoPiecesNoTags) {
  Open(paytest::Shop{});
  EXPECT_EQ(Show(0, nullptr), ui::mrOk);
  EXPECT_TRUE(Tags().empty());
}

TEST_F(Lot4, ASplitCountWritesEachTagOnce) {
  Open(paytest::Shop{});
  Show(9, [](TLot4F& d) {
    // Typed into the count cell, which has the focus on opening. It replaces the proposed 3,
    // leaving 3 - 2 = 1 tag for the next pass.
    d.Type("2");  // two tags of this colour
    d.SpeedButton2.UserClick();  // BLUE
    d.Type("10\r");
    EXPECT_EQ(d.ModalResult(), 0) << "a further pass for the rest";
    EXPECT_EQ(d.LabNumT.Caption(), "1");
    EXPECT_TRUE(d.wwDBEdit1.Focused());
    d.SpeedButton6.UserClick();  // BROWN
    d.Type("40\r");
  });
  // Both colours are stored as B, so only the numbers tell the two passes apart.
  EXPECT_EQ(Tags(), (std::vector<std::string>{"2001 B 10/10", "2001 B 11/11", "2001 B 40/40"}));
}

TEST_F(Lot4, AnEmptyOrTooLargeFirstNumberWritesNothing) {
  Open(paytest::Shop{});
  // Queued before the dialog opens, since the out-of-range message appears while the script is
  // still running.
  h.dialogs.Answer(ui::mrOk);
  Show(9, [](TLot4F& d) {
    d.SpeedButton1.UserClick();
    d.PressKey(ui::vk::Tab);  // empty: nothing, the dialog stays
    EXPECT_EQ(d.ModalResult(), 0);
    d.wwDBEdit2.SetFocus();
    d.Type("32767\r");  // 32767, 32768, 32769: past the lot numbers
    EXPECT_EQ(d.ModalResult(), 0);
    d.wwDBEdit2.Text = "";
    d.Type("32000\r");
  });
  EXPECT_EQ(h.dialogs.Texts().back(), "Numero fuera de limite (32767)");
  // Only 32000 to 32002 are stored; a row left by either failed attempt would raise the count.
  EXPECT_EQ(Tags().size(), 3u);
}

// A first number that is no number is refused in the screen's language,
// and the dialog waits for another.
TEST_F(Lot4, AFirstNumberThatIsNoNumberIsRefusedInTheScreensLanguage) {
  Open(paytest::Shop{});
  const std::pair<const char*, const char*> cases[] = {{"ntv", "'1x' no es un valor entero valido"},
                                                       {"ENU", "'1x' is not a valid integer value"}};
  // Both languages share one shop, and 4 pieces make one tag per round, hence 2 rows at the end.
  for (const auto& [ext, text] : cases) {
    ui::App().localizer().SwitchToExt(ext);
    h.dialogs.Answer(ui::mrOk);
    Show(4, [](TLot4F& d) {
      d.SpeedButton1.UserClick();
      d.Type("1x\r");
      EXPECT_EQ(d.ModalResult(), 0);
      EXPECT_TRUE(d.wwDBEdit2.Focused());
      d.wwDBEdit2.Text = "";
      d.Type("7\r");
    });
    EXPECT_EQ(h.dialogs.Texts().back(), text) << ext;
  }
  // The localizer belongs to the application, not to this fixture, so the language is put back for
  // the tests that follow.
  ui::App().localizer().SwitchToExt("ntv");
  EXPECT_EQ(Tags().size(), 2u);
}

}  // namespace
