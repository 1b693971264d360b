// The ticket panel's route choice and the save dialog it presets: "Ruta"
// takes the client's own stop or none, "Tienda" empties the route texts, and
// the save carries the choice to the receipt's fields.

#include <gtest/gtest.h>

#include <string>

#include "app/main_window.h"
#include "app/schema.h"
#include "counter/save_ticket.h"
#include "counter/ticket_panel.h"
#include "payments/save_dialog.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/counter/forms/controllers.h"

namespace {

using apptest::Rows;

// The first RouteCl row belongs to a client that is not in this pat table, so a lookup that fails
// and stays on the first record would show up as order 12 on route 4. Client 7875555 has no stop
// at all, and the 3.5 of 7871234 shows a fractional order surviving as text.
void MakePanelShop(apptest::ShopData& data) {
  data.With("system", {{{"Name", "Tintoreria"}, {"TagSubrutine", "P"}}})
      .With("pat", {{{"Num", "7871234"}, {"LastNames", "Rivera"}, {"Message2", "Portón azul"}},
                    {{"Num", "7875555"}, {"LastNames", "Soto"}}})
      .With("Oper", {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}})
      .With("RouteCl", {{{"ClientNum", "7879999"}, {"ClientNum2", "0"}, {"Num", "4"}, {"Order", "12"}},
                        {{"ClientNum", "7871234"}, {"ClientNum2", "0"}, {"Num", "7"}, {"Order", "3.5"}}});
  for (const char* name : {"inv", "invl", "hist", "histl", "day", "PriceT", "PriceL", "ReportFile", "pcProduc",
                           "LotNum", "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Department", "Loyalty",
                           "countpc", "Shift"})
    data.With(app::TableOf(name).name);
}

void InstallPanel() {
  counter::TSaveTicket::Install();
  counter::TTicketPanel::Install();
}

class TicketPanel : public ::testing::Test {
 protected:
  void SetUp() override { InstallPanel(); }
  // Moves the client table to the client, begins a ticket and enables the save button by hand,
  // since no pads run here. The client text must start with digits, or std::stoi throws.
  app::TPosF& Open(const std::string& client) {
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->Show();
    pos->wwTBLPat->Locate("Num", {kdb::TKDBVariant::Integer(std::stoi(client))}, 0);
    pos->OperatorHolder_ = "AA";
    if (pos->wwTBLInv->State() != kdb::dsInsert) pos->wwTBLInv->Append();
    // Set by hand because InstallPanel installs no numbering.
    pos->wwTBLInv->FieldByName("Num").SetAsInteger(1001);
    pos->wwDBECliNum.Text = client;
    pos->wwDbdatet.DateTime = ui::MakeDateTime(2026, 1, 7);
    pos->Button2.Enabled = true;
    return *pos;
  }
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  countertest::OwnControllers controllers;
  ui::ScopedHeadless h;
  app::TPosF* pos = nullptr;
};

TEST_F(TicketPanel, RouteTakesTheClientsOwnStopOrNoneAndStoreEmptiesIt) {
  struct Case {
    std::string client, order, route;
  } cases[] = {{"7871234", "3.5", "7"}, {"7875555", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    apptest::ShopData data;
    MakePanelShop(data);
    Open(c.client);
    pos->SBRoute.UserClick();
    EXPECT_TRUE(pos->CBRoute.Checked());
    EXPECT_FALSE(pos->CBStore.Checked());
    EXPECT_EQ(pos->ROrder, c.order) << "never another client's stop";
    EXPECT_EQ(pos->Croute, c.route);
    // Store is clicked after Route on the same window, so for 7871234 it has 3.5 and 7 to empty;
    // for 7875555 the texts were empty already.
    pos->SBStore.UserClick();
    EXPECT_FALSE(pos->CBRoute.Checked());
    EXPECT_TRUE(pos->CBStore.Checked());
    EXPECT_EQ(pos->ROrder, "");
    EXPECT_EQ(pos->Croute, "");
    ui::App().FreeForms();
  }
}

TEST_F(TicketPanel, TheSaveDialogStartsOnThePanelsChoiceAndTheSaveKeepsTheStopForTheReceipt) {
  // Choosing the route for 7875555 still counts as a route, with empty order and route texts. The
  // third case uses the client that has both a stop and a message, so the empty texts there come
  // from the store choice and not from missing data.
  struct Case {
    std::string client;
    bool route;
    std::string order, route2, msg2;
  } cases[] = {{"7871234", true, "3.5", "7", "Portón azul"}, {"7875555", true, "", "", ""},
               {"7871234", false, "", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client + (c.route ? " ruta" : " tienda"));
    apptest::ShopData data;
    MakePanelShop(data);
    Open(c.client);
    (c.route ? pos->SBRoute : pos->SBStore).UserClick();
    bool shown = false;
    // No case expects -1, so a dialog that never opened fails the index check even where shown is
    // rightly false.
    int index = -1;
    h.driver.OnModal("TSaveInvF", [&](ui::Form& f) {
      auto& d = static_cast<payments::TSaveInvF&>(f);
      shown = d.RGRoute.Visible();
      index = d.RGRoute.ItemIndex();
      d.BitBtn1.UserClick();
    });
    pos->Button2.UserClick();
    EXPECT_EQ(shown, c.route);
    // Item 0 is the route and item 1 the store; the group itself shows only when the route was
    // chosen.
    EXPECT_EQ(index, c.route ? 0 : 1);
    // Checked after the save, because the receipt takes these texts and the save must not clear
    // them.
    EXPECT_EQ(pos->ROrder, c.order);
    EXPECT_EQ(pos->Croute, c.route2);
    EXPECT_EQ(pos->CMsg2, c.msg2);
    EXPECT_EQ(pos->Label19.Caption(), "ll");
    ui::App().FreeForms();
  }
}

}  // namespace
