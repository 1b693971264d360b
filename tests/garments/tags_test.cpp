// Typed tags: a ticket saved with the tag layout "T" through the main
// window; the tags typed in the tag form are written with the ticket, and
// the running list becomes the ticket's tag line.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/schema.h"
#include "counter/save_ticket.h"
#include "garments/tags.h"
#include "payments/save_dialog.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/counter/forms/save_test_rows.h"

namespace {

using savetest::RowsOf;

// One click on Button2 runs both the tag form and the save dialog to their end, so the two scripts
// are registered before it. The tables are read back only after the forms have been freed.
TEST(TypedTags, TheTagsTypedAreSavedWithTheTicketAndListedOnItsTagLine) {
  ui::ScopedHeadless h;
  apptest::ShopData data;
  data.With("system", {{{"Name", "Tintoreria"}, {"TagSubrutine", "T"}}})
      .With("pat", {{{"Num", "7871234"}, {"LastNames", "Rivera"}}})
      .With("Oper", {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}});
  for (const char* name : {"inv", "invl", "hist", "histl", "day", "PriceT", "PriceL", "ReportFile", "pcProduc",
                           "LotNum", "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Department", "Loyalty",
                           "countpc", "Shift", "RouteCl", "Tag"})
    data.With(app::TableOf(name).name);
  // The flag belongs to the process, not to the test: a repeated run in the same process must not
  // install the save controller twice.
  static bool installed = false;
  if (!installed) counter::TSaveTicket::Install();
  installed = true;
  auto& pos = ui::App().CreateForm<app::TPosF>();
  pos.Show();
  pos.OperatorHolder_ = "AA";
  pos.wwTBLPat->First();
  pos.wwTBLInv->Append();
  pos.wwTBLInv->FieldByName("Num").SetAsInteger(1001);
  pos.wwTBLInv->FieldByName("Toti").SetAsInteger(3);  // as the grid's footer leaves it
  pos.wwDBECliNum.Text = "7871234";
  pos.wwDBEInvNum.Text = "1001";
  pos.wwDbdatet.DateTime = ui::MakeDateTime(2026, 1, 7);
  pos.Button2.Enabled = true;
  h.driver.OnModal("TEnterTgF", [](ui::Form& f) {
    auto& t = static_cast<garments::TEnterTgF&>(f);
    EXPECT_TRUE(t.wwDBEdit2.Focused());
    t.wwDBEdit1.SetFocus();
    // The letter and the digits are split: "a3555" is stored as Color "A" with TagNum "3555" and
    // listed as "A3 555". Enter takes the tag and moves on to the next one.
    t.Type("a3555\r");
    EXPECT_TRUE(t.wwDBEdit2.Focused()) << "the next tag";
    // A letter that is not in front is dropped: "2x12" is stored as TagNum "212" with an empty
    // Color and listed as "2 12".
    t.Type("2x12\r");
    t.BitBtn1.UserClick();
  });
  h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn5.UserClick(); });
  pos.Button2.UserClick();
  EXPECT_EQ(pos.Label19.Caption(), "ll");
  // Each tag is preceded by three spaces, the first one too, and the same text must come back
  // unchanged as the Desc of the ticket's only line below.
  EXPECT_EQ(pos.LastLotText, "   A3 555   2 12");
  ui::App().FreeForms();
  auto tags = RowsOf(data, "Tag");
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0]["TagNum"], "3555");
  EXPECT_EQ(tags[0]["Color"], "A");
  EXPECT_EQ(tags[0]["InvNum"], "1001");
  EXPECT_EQ(tags[0]["NumP"], "3");
  EXPECT_EQ(tags[1]["TagNum"], "212");
  EXPECT_EQ(tags[1]["Color"], "");
  auto lines = RowsOf(data, "invl");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["Desc"], "   A3 555   2 12");
  for (const auto& p : h.Problems()) ADD_FAILURE() << p;
}

}  // namespace
