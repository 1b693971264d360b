// The client at the whole counter (every controller the program installs),
// in sequences: what one ticket left in the client fields never changes
// which client the next ticket finds.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/form_registry.h"
#include "app/main_window.h"
#include "app/menu_panel.h"
#include "customers/client_panel.h"
#include "customers/client_record.h"
#include "garments/history_form.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/road/road_support.h"

// A namespace of its own: the road tests build as one unit.
namespace counterclient {

const std::vector<const char*> kTables = {
    "inv",     "invl",    "pat",       "hist",       "histl",    "system", "day",     "PriceT",   "PriceL",
    "ReportFile", "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans",  "TransNI", "ARLi",     "Attend",
    "EmailCli", "Oper",    "Department", "Loyalty",   "countpc",  "SysINum", "SysNum", "InvNumF6", "Shift",
    "Discount", "Tag",     "ConvVw",    "RouteCl",    "PriceDTax", "Balance", "CashDrwCode", "Zip"};

class CounterClient : public ::testing::Test {
 protected:
  void SetUp() override {
    roadtest::InstallAsTheProgramDoes();
    auto rows = roadtest::SmallShop("99");
    // A family: the head and one member.
    rows["pat"].push_back({{"Num", "5551234"}, {"Num2", "1"}, {"LastNames", "GARCIA"}, {"FirstName", "LUIS"}});
    rows["Birthday"] = {{{"Num", "5551234"}, {"Num2", "0"}, {"BMonth", "3"}, {"BDay", "14"}}};
    // Ticket 1001 of the head, delivered and paid in cash this morning.
    rows["hist"] = {{{"Num", "1001"}, {"Pat", "5551234"}, {"Pat2", "0"}, {"PatName", "GARCIA, ANA"},
                     {"Date", "2026-01-02"}, {"Ddate", "2026-01-03"}, {"DateP", "2026-01-05"}, {"Total", "10.00"},
                     {"Tax1", "0"}, {"Toti", "1"}, {"Oper", "AA"}}};
    rows["histl"] = {{{"Num", "1001"}, {"Numi", "1"}, {"Desc", "Camisa"}, {"Chrg", "10.00"}, {"Ext", "10.00"}}};
    rows["trans"] = {{{"InvNum", "1001"}, {"Date", "2026-01-05"}, {"Pay", "10.00"}, {"Cash", "10.00"},
                      {"Pat", "5551234"}, {"Oper", "AA"}}};
    for (auto& [field, value] : rows["pat"][0])
      if (field == "DollarToDate") value = "10.00";
    roadtest::MakeShopTables(data, kTables, rows);
    h.dialogs.AcknowledgeMessages();
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->DataFolder = data.Folder();
    pos->VariablesF = &settings;
    pos->Show();
    panel = customers::PanelOf(*pos);
    ASSERT_NE(panel, nullptr);
  }
  void TearDown() override { ui::App().FreeForms(); }
  void SignIn() {
    roadtest::SignInAtCounter(*pos, h);
  }
  // Signed in, the head of the family 5551234 taken at the number field.
  void TakeHead() {
    SignIn();
    pos->Type("5551234\r");
    if (panel->wwDBGridPat2.Focused()) pos->PressKey(ui::vk::Return);
  }
  std::string TicketName() { return pos->wwTBLInv->FieldByName("PatName").AsString(); }
  std::string Messages() { return ::testing::PrintToString(h.dialogs.Texts()); }

  ui::ScopedHeadless h;
  apptest::ShopData data;
  app::TVariablesStore settings;
  app::TPosF* pos = nullptr;
  customers::TClientPanel* panel = nullptr;
};

// A second number typed for one ticket (a family member, or digits that
// went to that field by mistake) goes with that ticket: after the cancel
// the next client typed is found as the head of the family, never asked
// about as a new client.
TEST_F(CounterClient, ASecondNumberLeftByACancelledTicketIsNotTheNextClients) {
  for (const char* second : {"1", "5553333"}) {
    SignIn();
    ASSERT_TRUE(pos->wwDBECliNum.Focused());
    panel->EdPatnum2.UserClick();
    pos->Type(second);
    pos->PressKey(ui::vk::F3);
    SignIn();
    ASSERT_TRUE(pos->wwDBECliNum.Focused()) << second;
    // No question: "Cliente no existe desea crearlo?" would be one.
    EXPECT_NO_THROW(pos->Type("5551234\r")) << second << Messages();
    EXPECT_EQ(pos->wwDBECliNum.Text(), "5551234") << second;
    if (panel->wwDBGridPat2.Focused()) pos->PressKey(ui::vk::Return);
    EXPECT_EQ(TicketName(), "GARCIA, ANA") << second;
    pos->PressKey(ui::vk::F3);
  }
}

// The counter holds the client on screen while its ticket is taken. The
// history's "Reinstalar" of that client's delivered ticket writes the
// client's row all the same: the payment is taken back from the client.
TEST_F(CounterClient, ReinstalarWritesTheClientTheCounterHolds) {
  TakeHead();
  ASSERT_EQ(pos->wwTBLPat->State(), kdb::dsEdit) << "the counter holds its client";
  const std::size_t before = h.dialogs.Texts().size();
  h.driver.OnModal("THistInvF", [](ui::Form& f) {
    auto& hist = dynamic_cast<garments::THistInvF&>(f);
    hist.SpeedButton1.UserClick();
    f.ModalResult = ui::mrOk;
  });
  app::ShowForm("THistInvF", "Historial de Facturas", app::FormContext{pos, {{"Num", "1001"}}});
  EXPECT_EQ(h.dialogs.Texts().size(), before) << Messages();
  for (const roadtest::Fields& client : roadtest::RowsOf(data, "pat"))
    if (client.at("Num") == "5551234" && client.at("Num2") == "0")
      EXPECT_EQ(client.at("DollarToDate"), "0") << "the payment taken back from the client";
  EXPECT_EQ(roadtest::RowsOf(data, "inv").size(), 1u) << "ticket 1001 open again";
}

// The menu panel's client classes, computed while the counter holds its
// client: every row is written, that one too, and the counter holds it
// again afterwards.
TEST_F(CounterClient, ClientClassesWriteTheClientTheCounterHolds) {
  TakeHead();
  ASSERT_EQ(pos->wwTBLPat->State(), kdb::dsEdit) << "the counter holds its client";
  const std::size_t before = h.dialogs.Texts().size();
  h.driver.OnModal("TMenuF", [](ui::Form& f) {
    auto& menu = dynamic_cast<app::TMenuF&>(f);
    menu.ButtonByCaption("Clientes")->UserClick();
    menu.ButtonByCaption("Calcular\r\nPromedio \r\ntardanza de \r\nCliente")->UserClick();
    f.ModalResult = ui::mrOk;
  });
  app::ShowForm("TMenuF", "Menu", app::FormContext{pos, {}});
  const std::vector<std::string> all = h.dialogs.Texts();
  EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), std::vector<std::string>{"Done"});
  EXPECT_EQ(pos->wwTBLPat->State(), kdb::dsEdit) << "held again";
}

// "Cambio Inf. Cliente" while the counter edits the client's birthday: the
// record form edits that birthday row itself, with no lock error.
TEST_F(CounterClient, TheRecordFormOpensOnTheBirthdayTheCounterIsEditing) {
  TakeHead();
  // Back on the number field (the ticket not begun), then the birthday's month.
  pos->wwDBECliNum.UserClick();
  panel->wwDBEdit7.UserClick();
  pos->Type("4");  // the month, typed and not yet stored
  ASSERT_EQ(pos->TblBirthday->State(), kdb::dsEdit) << "the counter edits the birthday";
  const std::size_t before = h.dialogs.Texts().size();
  std::string month;
  h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
    auto& record = dynamic_cast<customers::TEnterClF&>(f);
    month = record.EditBMonth.Text();
    record.BtnClose.UserClick();
  });
  panel->EnterCliBtn.UserClick();
  EXPECT_EQ(h.dialogs.Texts().size(), before) << Messages();
  EXPECT_EQ(month, "3") << "the stored birthday";
}

}  // namespace counterclient
