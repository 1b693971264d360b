// The client through the whole counter, on the main window with every
// controller the program installs, driven by keys and clicks: a ten-digit
// client made at the counter keeps its whole telephone on the record and
// the receipt; "OK y nueva" keeps the client ticket after ticket; the
// pending pieces follow a delivery at once; a quantity no shop takes is
// asked about; the rows read back, and the money checked after each save.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/schema.h"
#include "counter/receipt_templates.h"
#include "counter/ticket_entry.h"
#include "counter/zoom_form.h"
#include "customers/client_panel.h"
#include "payments/cobro1_form.h"
#include "payments/save_dialog.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "shop/counter_controllers.h"
#include "tests/app/support/shop_data.h"
#include "tests/payments/support/money_check.h"
#include "tests/road/counter_window.h"
#include "tests/road/road_support.h"

// A namespace of its own: the road tests build as one unit.
namespace clientroad {

using apptest::Row;
using apptest::Rows;
using Fields = std::map<std::string, std::string>;
using Tables = std::map<std::string, Rows>;

Tables ClientShop(const std::string& areaCode) {
  Tables rows = roadtest::SmallShop(areaCode);
  rows["PriceT"].push_back({{"Num", "13"}, {"Title", "Planchado"}});
  rows["PriceL"].push_back({{"Num", "1"}, {"MenuPosition", "2"}, {"Description", "Traje 2pz"}, {"Price", "9.75"},
                            {"Pieces", "2"}, {"Pieces2", "0"}, {"Class", "1"}, {"DificultyRate", "1"},
                            {"BasePrice", "9.75"}, {"Taxable", "No"}});
  // Pressing priced before difficulty rates were set: rate 0.
  rows["PriceL"].push_back({{"Num", "13"}, {"MenuPosition", "1"}, {"Description", "Planchar"}, {"Price", "1.50"},
                            {"Pieces", "1"}, {"Pieces2", "0"}, {"Class", "1"}, {"DificultyRate", "0"},
                            {"BasePrice", "1.50"}, {"Taxable", "No"}});
  std::erase_if(rows["pat"], [](const Row& r) {
    return std::ranges::find(r, std::pair<std::string, std::string>{"LastNames", "LOPEZ"}) != r.end();
  });
  rows["Department"] = {{{"Num", "1"}, {"Name", "Lavado"}, {"Pieces", "100"}},
                        {{"Num", "11"}, {"Name", "Total"}, {"Pieces", "1000"}}};
  return rows;
}

const std::vector<const char*> kClientTables = roadtest::CounterTables({"Zip"});

class ClientRoad : public ::testing::Test {
 protected:
  void Open(Tables rows) {
    data.reset();
    data = std::make_unique<apptest::ShopData>();
    app::InstallCounterControllers();
    rpt::ClearRecordedJobs();
    rpt::SetPrinterSubmit([this](const std::string& queue, const std::string&, const std::string&, int copies) {
      printed.push_back(queue + " x" + std::to_string(copies));
    });
    roadtest::MakeShopTables(*data, kClientTables, rows);
    h.dialogs.AcknowledgeMessages();
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->DataFolder = data->Folder();
    settings.InvoicePrinter = "Receipts";
    settings.TagPrinter = "Tags";
    settings.CashDrawerPrinter = "Drawer";
    pos->VariablesF = &settings;
    pos->Show();
    panel = customers::PanelOf(*pos);
  }
  void TearDown() override {
    ui::App().FreeForms();
    rpt::SetPrinterSubmit({});
  }
  std::string Focus() { return pos->ActiveControl() ? pos->ActiveControl()->Name() : "<none>"; }
  void SignIn() {
    roadtest::SignInAtCounter(*pos, h);
  }
  // From the ticket-number field: a number from F5's button, the proposed
  // due date and its first time; the grid waits for lines.
  void NumberAndDueDate() {
    pos->wwDBEInvNum.UserClick();
    pos->SpeedButton24.UserClick();
    pos->Type("\r");
    pos->wwDBComboBox2.UserSelect(2);
  }
  void NewTicket(const std::string& client) {
    SignIn();
    roadtest::ClientNumberAndDay(*pos, client);
  }
  ui::SpeedButton& MB(int n) { return *pos->Find<ui::SpeedButton>("MB" + std::to_string(n)); }
  void SaveWith(ui::BitBtn payments::TSaveInvF::*button) {
    h.driver.OnModal("TSaveInvF", [button](ui::Form& f) { (static_cast<payments::TSaveInvF&>(f).*button).UserClick(); });
    pos->PressKey(ui::vk::F10);
  }
  std::vector<Fields> RowsOf(const std::string& table) { return roadtest::RowsOf(*data, table); }
  std::string Messages() { return ::testing::PrintToString(h.dialogs.Texts()); }
  std::string Printed() {
    std::string all;
    for (const rpt::RecordedJob& j : rpt::RecordedJobs()) all += j.AllText() + "\n";
    return all;
  }

  ui::ScopedHeadless h;
  std::unique_ptr<apptest::ShopData> data;
  app::TVariablesStore settings;
  app::TPosF* pos = nullptr;
  customers::TClientPanel* panel = nullptr;
  std::vector<std::string> printed;
};

// With ten-digit client numbers a new client made at the counter keeps its
// whole telephone: stored, shown in the client panel and printed on the
// receipt of its first ticket.
TEST_F(ClientRoad, ATenDigitClientKeepsItsWholeTelephoneOnRecordAndReceipt) {
  Open(ClientShop("10"));
  SignIn();
  ASSERT_EQ(Focus(), "wwDBECliNum");
  h.dialogs.Answer(ui::mrYes);  // "Cliente no existe desea crearlo?"
  pos->Type("7875559876\t");
  ASSERT_TRUE(panel->wwDBENombre.Focused()) << Focus() << Messages();
  h.driver.OnModal("TNewClientCF", [](ui::Form& f) { f.PressKey(ui::vk::Return); });
  pos->Type("ROSA\rvega\r\r");
  EXPECT_EQ(panel->wwDBEdit5.Text(), "787-555-9876");
  pos->Type("\r\r\r\r5\r12\r");
  const Fields client = roadtest::Only(RowsOf("pat"), "Num", "7875559876");
  EXPECT_EQ(client.at("Telephone"), "787-555-9876") << Messages();
  EXPECT_EQ(client.at("LastNames"), "VEGA");

  NumberAndDueDate();
  ASSERT_TRUE(pos->wwDBGrid1.Focused()) << Focus();
  pos->TMButtons[0]->UserClick();
  MB(1).UserClick();
  rpt::ClearRecordedJobs();
  SaveWith(&payments::TSaveInvF::BitBtn1);
  const Fields saved = roadtest::Only(RowsOf("inv"), "Num", "1001");
  EXPECT_EQ(saved.at("Pat"), "7875559876");
  const std::string receipt = Printed();
  EXPECT_NE(receipt.find("787-555-9876"), std::string::npos) << receipt;
  EXPECT_EQ(receipt.find("000-787-5559"), std::string::npos) << receipt;
  moneycheck::ExpectMoneyAddsUp(*data);
}

// "OK y nueva Fact con cliente" hands the client to the next ticket, and
// keeps doing so ticket after ticket: each save leaves the same operator
// signed in and the client waiting at the ticket-number field.
TEST_F(ClientRoad, OkAndNewKeepsTheClientAndTheOperatorTicketAfterTicket) {
  Open(ClientShop("99"));
  NewTicket("5551234");
  moneycheck::MoneyBaseline start = moneycheck::TakeMoneyBaseline(*data);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE("ticket " + std::to_string(n));
    ASSERT_TRUE(pos->wwDBGrid1.Focused()) << Focus() << Messages();
    pos->TMButtons[0]->UserClick();
    MB(1).UserClick();
    SaveWith(&payments::TSaveInvF::BitBtn5);
    h.clock.Advance(std::chrono::milliseconds(200));
    const Fields saved = roadtest::Only(RowsOf("inv"), "Num", std::to_string(1000 + n));
    EXPECT_EQ(saved.at("Pat"), "5551234");
    EXPECT_EQ(saved.at("Oper"), "AA");
    EXPECT_EQ(pos->OperatorHolder_, "AA") << "still signed in";
    EXPECT_EQ(pos->wwDBEOperator.Text(), "AA");
    EXPECT_EQ(pos->wwDBECliNum.Text(), "5551234") << "the client kept";
    EXPECT_TRUE(pos->wwDBEInvNum.Focused()) << Focus();
    moneycheck::ExpectMoneyAddsUp(*data, start);
    pos->SpeedButton24.UserClick();
    pos->Type("\r");
    pos->wwDBComboBox2.UserSelect(2);
    EXPECT_EQ(pos->wwTBLInv->FieldByName("Pat").AsString(), "5551234");
  }
}

// The pending pieces count the open tickets: a ticket delivered at the
// counter takes its pieces off its due date at once, while another open
// ticket of that day still counts.
TEST_F(ClientRoad, ADeliveredTicketLeavesThePendingPiecesAtOnce) {
  Open(ClientShop("99"));
  NewTicket("5551234");
  pos->TMButtons[0]->UserClick();
  MB(2).UserClick();  // a suit: 2 pieces
  SaveWith(&payments::TSaveInvF::BitBtn1);
  NewTicket("5551234");
  pos->TMButtons[0]->UserClick();
  for (int i = 0; i < 3; ++i) MB(1).UserClick();  // 3 shirts
  SaveWith(&payments::TSaveInvF::BitBtn1);
  auto pending = [&] {
    std::vector<std::string> rows;
    for (const Fields& r : RowsOf("countpc")) rows.push_back(r.at("DDate").substr(0, 10) + " " + r.at("Pices1"));
    return rows;
  };
  ASSERT_EQ(pending(), (std::vector<std::string>{"2026-01-06 5"}));
  moneycheck::MoneyBaseline start = moneycheck::TakeMoneyBaseline(*data);

  // Ticket 1001 picked up and paid in cash.
  h.driver.OnModal("Tcobro1F", [](ui::Form& form) {
    auto& f = dynamic_cast<payments::Tcobro1F&>(form);
    f.BitBtn1.UserClick();
  });
  SignIn();
  pos->wwDBEInvNum.UserClick();
  pos->Type("1001");
  pos->PressKey(ui::vk::Tab);
  ASSERT_FALSE(roadtest::Only(RowsOf("hist"), "Num", "1001").at("DateP").empty()) << Messages();
  moneycheck::ExpectMoneyAddsUp(*data, start);
  EXPECT_EQ(pending(), (std::vector<std::string>{"2026-01-06 3"})) << "only ticket 1002 is pending";
  pos->dmCountpc->First();
  EXPECT_EQ(pos->dmCountpc->FieldByName("TotalpcC").AsInteger(), 3) << "the chart's table shows it";
}

// A line whose difficulty rate is 0 counts as one piece of work per piece
// everywhere: in the promised pieces the save adds, in their rebuild, and
// in the pressing view.
TEST_F(ClientRoad, ALineWithoutADifficultyRateCountsItsPiecesEverywhere) {
  Open(ClientShop("99"));
  NewTicket("5551234");
  pos->TMButtons[6]->UserClick();  // menu 13, pressing
  for (int i = 0; i < 4; ++i) MB(1).UserClick();
  SaveWith(&payments::TSaveInvF::BitBtn1);
  auto promised = [&] {
    const std::vector<Fields> rows = RowsOf("countpc");
    return rows.size() == 1 ? rows[0].at("Pices1") : "rows: " + std::to_string(rows.size());
  };
  EXPECT_EQ(promised(), "4") << "as the save counts them";
  pos->SpeedButton1.UserClick();  // "Recalcula"
  EXPECT_EQ(promised(), "4") << "the rebuild counts them alike";
  int pressing = -1;
  h.driver.OnModal("TZoomGF", [&](ui::Form& f) {
    auto& zoom = static_cast<counter::TZoomGF&>(f);
    zoom.RadioGroup1.UserSelect(1);  // "Planchado Solo"
    zoom.countpcpo->First();
    if (!zoom.countpcpo->Eof()) pressing = zoom.countpcpo->FieldByName("Pices1").AsInteger();
    zoom.BitBtn1.UserClick();
  });
  pos->Find<ui::SpeedButton>("SpeedButton3")->UserClick();  // "&ZOOM"
  EXPECT_EQ(pressing, 4) << Messages();
}

// A quantity above a hundred is asked about before a line takes it, from
// the quantity box and from the grid's own cell alike: No leaves no line of
// it (every piece would become a tag at the save), Yes takes it.
TEST_F(ClientRoad, ALargeQuantityIsAskedAboutBeforeTheLineTakesIt) {
  Open(ClientShop("99"));
  NewTicket("5551234");
  counter::TTicketEntry* entry = nullptr;
  for (const auto& c : pos->Controllers)
    if (auto* e = dynamic_cast<counter::TTicketEntry*>(c.get())) entry = e;
  ASSERT_NE(entry, nullptr);
  auto lines = [&] {
    std::vector<std::string> out;
    for (const Fields& l : RowsOf("invl")) out.push_back(l.at("Numi") + "|" + l.at("Desc"));
    return out;
  };
  auto asked = [&](std::size_t before) {
    int n = 0;
    for (std::size_t i = before; i < h.dialogs.Texts().size(); ++i)
      n += h.dialogs.Texts()[i].rfind("Cantidad ", 0) == 0 &&
           h.dialogs.Texts()[i].find("es correcta?") != std::string::npos;
    return n;
  };
  // A hand line typed in the grid: quantity, description, price.
  ASSERT_TRUE(pos->wwDBGrid1.Focused()) << Focus();
  std::size_t before = h.dialogs.Texts().size();
  pos->Type("500\tArreglo\t2");
  h.dialogs.Answer(ui::mrNo);
  try {
    pos->PressKey(ui::vk::Return);
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cantidad 500 no aceptada: corrijala.");
  }
  EXPECT_EQ(asked(before), 1) << Messages();
  EXPECT_EQ(lines(), std::vector<std::string>{}) << "no line of 500";
  pos->PressKey(ui::vk::Escape);

  pos->TMButtons[0]->UserClick();
  before = h.dialogs.Texts().size();
  entry->wwDBENumi->UserClick();
  pos->Type("10000");
  h.dialogs.Answer(ui::mrNo);
  MB(2).UserClick();  // a suit of two pieces
  EXPECT_EQ(asked(before), 1) << Messages();
  EXPECT_EQ(lines(), std::vector<std::string>{}) << "no line of 10000 suits";
  EXPECT_EQ(entry->wwDBENumi->Text(), "");

  before = h.dialogs.Texts().size();
  entry->wwDBENumi->UserClick();
  pos->Type("150");
  h.dialogs.Answer(ui::mrYes);
  MB(2).UserClick();
  EXPECT_EQ(asked(before), 1) << "asked once, not again when the line is stored";
  EXPECT_EQ(lines(), std::vector<std::string>{"150|Ca Traje 2pz"}) << Messages();

  before = h.dialogs.Texts().size();
  entry->wwDBENumi->UserClick();
  pos->Type("3");
  MB(1).UserClick();  // three shirts: nothing asked
  EXPECT_EQ(asked(before), 0);
  moneycheck::ExpectMoneyAddsUp(*data);
}

}  // namespace clientroad
