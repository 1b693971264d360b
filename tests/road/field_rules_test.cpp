// What the counter refuses, on the main window with every controller the
// program installs, driven through its keys and clicks: a client number
// longer than the shop's numbers (never cut into another client's), a
// refused hand line and "Recalcula" that must leave the day's totals alone,
// a stored discount or tax rate that is no percentage; the day row and the
// tickets read back after each step.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/schema.h"
#include "app/settings_form.h"
#include "counter/receipt_templates.h"
#include "counter/ticket_entry.h"
#include "payments/cobro1_form.h"
#include "payments/save_dialog.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "shop/counter_controllers.h"
#include "tests/app/support/shop_data.h"
#include "tests/road/counter_window.h"
#include "tests/road/road_support.h"

// A namespace of its own: the road tests build as one unit.
namespace fieldrules {

using apptest::Row;
using apptest::Rows;
using Fields = std::map<std::string, std::string>;
using Tables = std::map<std::string, Rows>;

Tables RulesShop(const std::string& areaCode) { return roadtest::SmallShop(areaCode); }

const std::vector<const char*> kRuleTables = roadtest::CounterTables();

class CounterRules : public ::testing::Test {
 protected:
  void Open(Tables rows) {
    data.reset();  // the folder before goes first: one data folder at a time
    data = std::make_unique<apptest::ShopData>();
    app::InstallCounterControllers();
    rpt::ClearRecordedJobs();
    rpt::SetPrinterSubmit([](const std::string&, const std::string&, const std::string&, int) {});
    roadtest::MakeShopTables(*data, kRuleTables, rows);
    h.dialogs.AcknowledgeMessages();
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->DataFolder = data->Folder();
    settings.InvoicePrinter = "Receipts";
    settings.TagPrinter = "Tags";
    settings.CashDrawerPrinter = "Drawer";
    pos->VariablesF = &settings;
    pos->Show();
  }
  void TearDown() override {
    ui::App().FreeForms();
    rpt::SetPrinterSubmit({});
  }
  void SignIn() {
    roadtest::SignInAtCounter(*pos, h);
  }
  // A ticket for `client` numbered with F5, the due date taken, the grid
  // waiting for lines.
  void NewTicket(const std::string& client) {
    SignIn();
    roadtest::ClientNumberAndDay(*pos, client);
  }
  std::vector<Fields> RowsOf(const std::string& table) { return roadtest::RowsOf(*data, table); }
  Fields Today() {
    for (const Fields& r : RowsOf("day"))
      if (r.at("Date").rfind("2026-01-05", 0) == 0) return r;
    return {};
  }
  // What the operator is told by `act`: its error, or the last message shown.
  std::string Said(const std::function<void()>& act) {
    const std::size_t before = h.dialogs.Texts().size();
    try {
      act();
    } catch (const std::exception& e) {
      return e.what();
    }
    return h.dialogs.Texts().size() > before ? h.dialogs.Texts().back() : std::string();
  }
  std::string Messages() { return ::testing::PrintToString(h.dialogs.Texts()); }

  ui::ScopedHeadless h;
  std::unique_ptr<apptest::ShopData> data;
  app::TVariablesStore settings;
  app::TPosF* pos = nullptr;
};

// A ten-digit telephone typed where the shop's client numbers have seven
// (or eight) digits is refused with the reason: it never opens the client
// whose number is its last digits. With the ten-digit setting the whole
// telephone is the client's number.
TEST_F(CounterRules, AClientNumberLongerThanTheShopsIsRefusedNeverCut) {
  struct Case {
    const char* areaCode;
    const char* typed;
    const char* name;  // on the ticket; empty when refused
  } cases[] = {
      {"99", "7875551234", ""},
      {"98", "7875551234", ""},
      {"7", "78755512", ""},
      {"99", "5551234", "GARCIA, ANA"},
      {"10", "7875551234", "NIEVES, ANA"},
      {"10", "5559999", "LOPEZ, ANA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.areaCode) + " " + c.typed);
    Open(RulesShop(c.areaCode));
    SignIn();
    pos->wwDBECliNum.SetFocus();
    const std::size_t before = h.dialogs.Texts().size();
    try {
      pos->Type(std::string(c.typed) + "\r");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << " after " << Messages();
    }
    EXPECT_EQ(pos->wwTBLInv->FieldByName("PatName").AsString(), c.name) << Messages();
    if (*c.name == '\0') {
      ASSERT_GT(h.dialogs.Texts().size(), before);
      const std::string said = h.dialogs.Texts().back();
      EXPECT_NE(said.find(std::string("tiene ") + std::to_string(std::string(c.typed).size()) + " dígitos"),
                std::string::npos)
          << said;
      EXPECT_TRUE(pos->wwDBECliNum.Focused());
      EXPECT_TRUE(pos->wwTBLInv->FieldByName("Pat").IsNull()) << "no client kept on the ticket";
    } else {
      EXPECT_EQ(pos->wwTBLInv->FieldByName("Pat").AsString(), c.typed);
    }
    ui::App().FreeForms();
  }
}

// On a new ticket a hand line with a price of -5 is refused; "Recalcula"
// (the promised pieces rebuilt) does not move the ticket in hand onto
// another open ticket, and the save that follows neither counts that
// ticket again nor raises the day row for a ticket it did not save.
TEST_F(CounterRules, ARefusedLineAndRecalculaNeverRaiseTheDayRow) {
  Tables rows = RulesShop("99");
  // Ticket 900, open since yesterday: 6.50, two pieces, already in the day
  // row of its own day.
  rows["inv"] = {{{"Num", "900"}, {"Pat", "5559999"}, {"Pat2", "0"}, {"PatName", "LOPEZ, ANA"}, {"Date", "2026-01-04"},
                  {"Ddate", "2026-01-06"}, {"Total", "6.50"}, {"Toti", "2"}, {"Oper", "AA"}, {"Deposit", "0"},
                  {"Tax1", "0"}, {"Tax2", "0"}}};
  rows["invl"] = {{{"Num", "900"}, {"Numi", "2"}, {"Desc", "Camisa"}, {"Chrg", "3.25"}, {"Ext", "3.25"},
                   {"ExtLUpch", "3.25"}, {"MenuNum", "1"}, {"Dist", "1"}, {"Totpc1", "1"}}};
  rows["hist"] = rows["inv"];
  Open(rows);
  NewTicket("5551234");
  ASSERT_TRUE(pos->wwDBGrid1.Focused());
  const std::string number = pos->wwDBEInvNum.Text();
  ASSERT_EQ(number, "1001");
  const Fields dayBefore = Today();

  // The hand line: quantity, description, price -5; the line is refused.
  pos->Type("1\tArreglo\t-5");
  EXPECT_EQ(Said([&] { pos->PressKey(ui::vk::Return); }),
            "Precio: \"-5\" no cabe aquí: escriba una cantidad de 0 a 9999.99, con dos decimales a lo más (12.50).");
  // "Recalcula" leaves the ticket in hand where it is, and says why it
  // waits.
  EXPECT_EQ(Said([&] { pos->SpeedButton1.UserClick(); }),
            "Guarde o cancele la factura 1001 antes de recalcular las piezas prometidas.");
  EXPECT_EQ(pos->wwDBEInvNum.Text(), number) << "the invoice field stays on the ticket in hand";
  EXPECT_EQ(pos->wwTBLInv->FieldByName("Num").AsString(), number);
  // Esc, then F10 and Enter ("Pago Adelanta"), the payment form let go.
  Said([&] { pos->PressKey(ui::vk::Escape); });
  h.driver.OnModal("TSaveInvF", [](ui::Form& f) { f.PressKey(ui::vk::Return); });
  h.driver.OnModal("Tcobro1F", [](ui::Form& f) { f.PressKey(ui::vk::Escape); });
  Said([&] { pos->PressKey(ui::vk::F10); });

  // Ticket 900 is as it was; the day row counts the ticket saved, 1001,
  // and nothing else: no amount, no pieces, one client.
  const Fields other = roadtest::Only(RowsOf("inv"), "Num", "900");
  EXPECT_EQ(other.at("Total"), "6.5");
  EXPECT_EQ(other.at("Toti"), "2");
  const Fields saved = roadtest::Only(RowsOf("inv"), "Num", number);
  EXPECT_EQ(saved.at("Pat"), "5551234");
  EXPECT_EQ(saved.at("Total"), "0");
  const Fields day = Today();
  const Fields counted = {{"TotSale", "0"}, {"ItemQty", "0"}, {"Cliin", "1"}, {"TotDollarIn", "0"}};
  for (const auto& [f, v] : counted) EXPECT_EQ(day.count(f) ? day.at(f) : "", v) << f << " " << Messages();
  // The refused line is no line of any ticket.
  for (const Fields& l : RowsOf("invl")) EXPECT_NE(l.at("Desc"), "Arreglo") << l.at("Num");
}

// A standing discount outside 0 to 100 % (one stored before the client
// record checked it) is said at the save and not taken: a 20.00 ticket is
// never turned into a 50.00 credit. A discount that fits is offered as
// always.
TEST_F(CounterRules, AStoredDiscountThatIsNoPercentageIsNotTaken) {
  struct Case {
    const char* discount;
    const char* total;  // of the saved ticket
  } cases[] = {{"250", "19.5"}, {"10", "17.55"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.discount);
    Tables rows = RulesShop("99");
    for (auto& [field, value] : rows["pat"][1])  // LOPEZ, 5559999
      if (field == "DiscountPerc") value = c.discount;
    Open(rows);
    NewTicket("5559999");
    ASSERT_TRUE(pos->wwDBGrid1.Focused());
    pos->TMButtons[0]->UserClick();
    for (int i = 0; i < 6; ++i) pos->Find<ui::SpeedButton>("MB1")->UserClick();  // 6 x 3.25 = 19.50
    if (std::string(c.discount) != "250") h.driver.OnModal("TDiscDlgF", [](ui::Form& f) { f.ModalResult = ui::mrOk; });
    h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn1.UserClick(); });
    const std::size_t before = h.dialogs.Texts().size();
    Said([&] { pos->PressKey(ui::vk::F10); });
    const Fields saved = roadtest::Only(RowsOf("inv"), "Num", "1001");
    EXPECT_EQ(saved.count("Total") ? saved.at("Total") : "", c.total) << Messages();
    const auto said = h.dialogs.Texts();
    const bool told = std::any_of(said.begin() + long(before), said.end(), [](const std::string& t) {
      return t.rfind("El descuento del cliente (250 %) no es un porcentaje de 0 a 100", 0) == 0;
    });
    EXPECT_EQ(told, std::string(c.discount) == "250") << Messages();
    ui::App().FreeForms();
  }
}

// A rate stored as 7 (the 700 % the old settings box made of "7") never
// reaches a ticket: the save says so and writes nothing; the rate mended to
// 0.07 saves the ticket with its 7 %.
TEST_F(CounterRules, ATaxRateThatIsNoPercentageStopsTheSave) {
  Tables rows = RulesShop("99");
  for (auto& [field, value] : rows["system"][0])
    if (field == "Tax1") value = "7";
  Open(rows);
  NewTicket("5551234");
  pos->TMButtons[0]->UserClick();
  for (int i = 0; i < 2; ++i) pos->Find<ui::SpeedButton>("MB1")->UserClick();  // 6.50
  h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn1.UserClick(); });
  EXPECT_EQ(Said([&] { pos->PressKey(ui::vk::F10); }),
            "Impuesto1 es 700 %, que no es un porcentaje de 0 a 100: la factura no se guardo. Corrijalo en la "
            "informacion de la compania.");
  for (const Fields& r : RowsOf("inv")) EXPECT_NE(r.at("Num"), "1001") << "nothing written";
  EXPECT_EQ(pos->wwDBEInvNum.Text(), "1001") << "the ticket stays in hand";
  // Mended in the system row, the same ticket saves with 7 %.
  pos->wwTblSys->First();
  pos->wwTblSys->Edit();
  pos->wwTblSys->FieldByName("Tax1").SetAsFloat(0.07);
  pos->wwTblSys->Post();
  Said([&] { pos->PressKey(ui::vk::F10); });
  const Fields saved = roadtest::Only(RowsOf("inv"), "Num", "1001");
  EXPECT_EQ(saved.at("Total"), "6.5");
  EXPECT_EQ(saved.at("Tax1"), "0.46") << "7 % of 6.50, to the cent";
}

// The refusal of a ten-digit telephone names the setting that takes it;
// chosen in the settings ("10 Digitos"), it is kept when the form is opened
// again and the counter then takes the whole telephone as the client's
// number.
TEST_F(CounterRules, TheTenDigitSettingIsChosenInTheSettingsForm) {
  Open(RulesShop("99"));
  SignIn();
  pos->wwDBECliNum.SetFocus();
  EXPECT_NE(Said([&] { pos->Type("7875551234\r"); }).find("\"Numeros digitos en #Cliente\""), std::string::npos)
      << Messages();
  EXPECT_TRUE(pos->wwTBLInv->FieldByName("Pat").IsNull());
  auto settings = [&](const std::function<void(app::TEnterSysTF&)>& act) {
    bool shown = false;
    h.driver.OnModal("TEnterSysTF", [&](ui::Form& f) {
      act(static_cast<app::TEnterSysTF&>(f));
      shown = true;
      static_cast<app::TEnterSysTF&>(f).BtnClose.UserClick();
    });
    pos->InfomacionCompania1.Click();
    EXPECT_TRUE(shown) << Messages();
  };
  settings([&](app::TEnterSysTF& f) {
    EXPECT_EQ(f.CBAreaCode.Text(), "7 Digitos");
    h.dialogs.Answer(ui::mrYes);  // "Save changes?" at the close
    ASSERT_EQ(f.CBAreaCode.Items.Count(), 3);
    EXPECT_EQ(f.CBAreaCode.Items[2], "10 Digitos\t10");
    f.CBAreaCode.UserSelect(2);
  });
  EXPECT_EQ(RowsOf("system").at(0).at("AreaCode"), "10") << "stored as the counter reads it";
  settings([](app::TEnterSysTF& f) { EXPECT_EQ(f.CBAreaCode.Text(), "10 Digitos"); });
  pos->wwDBECliNum.SetFocus();
  pos->Type("7875551234\r");
  EXPECT_EQ(pos->wwTBLInv->FieldByName("PatName").AsString(), "NIEVES, ANA") << Messages();
  EXPECT_EQ(pos->wwTBLInv->FieldByName("Pat").AsString(), "7875551234");
}

}  // namespace fieldrules
