// A workstation numbered above 10 (15, whose shift row is 5) through a
// whole day at the counter: tickets saved, a deposit in cash, pick-ups by
// cheque and by card (the card dialog and the gateway code talking to an
// HTTPS stub on loopback), a payment on a client's balance and a look at a
// ticket's conveyor slot. Every row written carries the workstation as the
// settings give it (15) and the shift of its row (2), never shift 0 or
// another row's shift.

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/form_helpers.h"
#include "app/main_window.h"
#include "app/shifts.h"
#include "counter/counter_payments.h"
#include "counter/pads.h"
#include "payments/card_dialog.h"
#include "payments/cobro1_form.h"
#include "payments/cobro_bal_form.h"
#include "payments/posting.h"
#include "payments/save_dialog.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/payments/support/gateway_stub.h"
#include "tests/road/road_support.h"
#include "tests/support/kdb_test_support.h"

namespace {

namespace fs = std::filesystem;
using roadtest::Fields;

const std::string kShiftFs(1, char(28));
const std::string kShiftSwipe =
    "%B4000000000000000006^RIVERA/ANA^2601101000000?;4000000000000000006=2601101000000?\r";

std::string ShiftCardApproval() {
  return "dc_transaction_id=T1" + kShiftFs + "dc_approval_code=AP55" + kShiftFs + "dc_response_code=00" + kShiftFs +
         "dc_response_message=APPROVAL";
}

TEST(ShiftRows, AWorkstationAboveTenHasTheRowOfItsNumberReducedByTen) {
  const std::map<int, int> rows = {{1, 1}, {5, 5}, {10, 10}, {11, 1}, {15, 5}, {19, 9}, {20, 1}, {0, 1}, {-3, 1}};
  for (const auto& [ws, row] : rows) EXPECT_EQ(app::ShiftRowOf(ws), row) << ws;
  EXPECT_EQ(app::WorkstationNumberOf("15"), 15);
  EXPECT_EQ(app::WorkstationNumberOf(""), 1);
  EXPECT_EQ(app::WorkstationNumberOf("A"), 1);
}

class WorkstationFifteen : public ::testing::Test {
 protected:
  void SetUp() override {
    roadtest::InstallAsTheProgramDoes();
    rpt::ClearRecordedJobs();
    rpt::SetPrinterSubmit([](const std::string&, const std::string&, const std::string&, int) {});
    old_ = fs::current_path();
    fs::current_path(work_.Path());
    auto rows = roadtest::SmallShop("");
    // Shifts kept per workstation; card dispatch on (flag b) through the
    // "p" gateway. Each shift row holds another number, so a row read by
    // the unreduced number (none), the first row or a neighbour shows.
    auto set = [](apptest::Row& row, const std::string& field, const std::string& value) {
      for (auto& [k, v] : row)
        if (k == field) return void(v = value);
      row.emplace_back(field, value);
    };
    apptest::Row& sys = rows["system"][0];
    set(sys, "PrintInvOnTop", "Y");
    set(sys, "InvoiceLetter", "p");
    set(sys, "Inv_Text9", "........9.b");  // and "Ver # Conv" (flag 9)
    set(sys, "TagSubrutine", "");
    rows["Shift"].clear();
    for (int i = 1; i <= 10; ++i) rows["Shift"].push_back({{"Number", i == 5 ? "2" : std::to_string(20 + i)}});
    set(rows["pat"][1], "Balance", "10");  // LOPEZ owes 10.00
    rows["CCMrchnt"] = {{{"LoginId", "login1"}, {"Athorization Code", "key1"}}};
    roadtest::MakeShopTables(
        data,
        {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile", "pcProduc", "LotNum",
         "RouteDeliv", "Birthday", "trans", "TransNI", "ARLi", "Attend", "EmailCli", "Oper", "Department", "Loyalty",
         "countpc", "SysINum", "SysNum", "InvNumF6", "Shift", "Discount", "Tag", "ConvVw", "RouteCl", "PriceDTax",
         "CCMrchnt", "PatCC", "CCLog"},
        rows);
    std::ofstream(ini_) << "[CardGateway]\np=" << stub.Url() << "\nNamespace=urn:test-gateway\nCaFile=" << stub.CaFile()
                        << "\n";
    settings.KalvoIni = ini_;
    settings.WSIDLab = "15";
    settings.WSIDLab2 = "5";
    settings.LabMerchID = "M1";
    settings.LabPassw = "pw";
    settings.LabHttp = "LabHttp";  // no sales-tax service
    h.dialogs.AcknowledgeMessages();
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->DataFolder = data.Folder();
    pos->VariablesF = &settings;
    pos->Show();
    for (const auto& c : pos->Controllers) {
      if (auto* p = dynamic_cast<counter::TPads*>(c.get())) pads = p;
      if (auto* p = dynamic_cast<counter::TCounterPayments*>(c.get())) payments = p;
    }
    ASSERT_NE(pads, nullptr);
    ASSERT_NE(payments, nullptr);
  }
  void TearDown() override {
    ui::App().FreeForms();
    rpt::SetPrinterSubmit({});
    fs::current_path(old_);
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }

  std::string Focus() { return pos->ActiveControl() ? pos->ActiveControl()->Name() : "<none>"; }

  // A ticket of one shirt for `client`, numbered with F5; returns its number.
  std::string Ticket(const std::string& client) {
    pos->wwDBEOperator.UserClick();
    pos->Type("AA");
    if (pos->OperatorHolder_.empty()) h.driver.OnModal("TOperPasswf", [](ui::Form& d) { d.Type("X\r"); });
    pos->Type("\r");
    h.clock.Advance(std::chrono::milliseconds(200));
    EXPECT_EQ(Focus(), "wwDBECliNum");
    pos->Type(client + "\r");
    pos->PressKey(ui::vk::F5);
    const std::string num = pos->wwDBEInvNum.Text();
    EXPECT_EQ(Focus(), "wwDbdatet");
    pos->Type("\r");
    pos->wwDBComboBox2.UserSelect(9);
    EXPECT_EQ(Focus(), "wwDBGrid1");
    pos->TMButtons[0]->UserClick();
    pads->Categories.MB[0]->UserClick();
    return num;
  }
  // F10 and the save dialog's "OK  y nueva" (no deposit).
  void SavePlain() {
    h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn5.UserClick(); });
    pos->PressKey(ui::vk::F10);
  }
  // The pick-up of `ticket`: sign in, its number, Tab; `pay` on the form.
  void PickUp(const std::string& ticket, const std::function<void(payments::Tcobro1F&)>& pay) {
    h.driver.OnModal("Tcobro1F", [&](ui::Form& f) { pay(dynamic_cast<payments::Tcobro1F&>(f)); });
    pos->wwDBEOperator.UserClick();
    pos->Type("AA\r");
    pos->wwDBEInvNum.UserClick();
    pos->Type(ticket);
    pos->PressKey(ui::vk::Tab);
  }
  // Every row of `table` carries workstation 15 and shift 2.
  void ExpectWorkstationAndShift(const std::string& table, size_t atLeast) {
    const auto rows = roadtest::RowsOf(data, table);
    EXPECT_GE(rows.size(), atLeast) << table;
    for (const Fields& r : rows) {
      const std::string what = table + " row " + (r.count("Num") ? r.at("Num") : r.count("InvNum") ? r.at("InvNum") : "");
      EXPECT_EQ(r.at("Wsid"), "15") << what;
      EXPECT_EQ(r.at("Shift"), "2") << what;
    }
  }

  ui::ScopedHeadless h;
  apptest::ShopData data;
  cardtest::GatewayStub stub;
  kdbtest::TempDir work_;
  fs::path old_;
  std::string ini_ = work_.File("Kalvo.ini");
  app::TVariablesStore settings;
  app::TPosF* pos = nullptr;
  counter::TPads* pads = nullptr;
  counter::TCounterPayments* payments = nullptr;
};

TEST_F(WorkstationFifteen, EveryRowOfTheDayCarriesTheWorkstationAndItsShift) {
  EXPECT_EQ(app::WorkstationShift(*pos), 2);

  // A ticket with a deposit of 1.00 in cash at the save.
  const std::string a = Ticket("5551234");
  h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn3.UserClick(); });
  h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::Tcobro1F&>(form);
    f.ENpaid.SetFocus();
    f.Type("1");
    h.dialogs.AnswerText("");  // "Comentario adicional en factura": none
    f.BitBtnPrepago.UserClick();
  });
  pos->PressKey(ui::vk::F10);
  ASSERT_EQ(roadtest::Only(roadtest::RowsOf(data, "inv"), "Num", a)["Deposit"], "1");
  ExpectWorkstationAndShift("inv", 1);

  // Two more tickets, saved without money, and one left open at the end.
  const std::string b = Ticket("5551234");
  SavePlain();
  const std::string c = Ticket("5551234");
  SavePlain();
  const std::string open = Ticket("5551234");
  SavePlain();
  ExpectWorkstationAndShift("inv", 4);
  ExpectWorkstationAndShift("hist", 4);

  // The first picked up by cheque, after a look at its conveyor slot.
  PickUp(a, [&](payments::Tcobro1F& f) {
    f.SBShowCnv.UserClick();
    f.Image10.UserClick();  // "Check"
    f.BitBtn1.UserClick();
  });
  // The second by card: the dialog takes a swiped card, the stub approves.
  stub.Reply(200, ShiftCardApproval());
  h.driver.OnModal("TCC_CpF", [](ui::Form& form) {
    auto& d = dynamic_cast<payments::TCC_CpF&>(form);
    d.Type(kShiftSwipe);
    d.SpeedButton1.UserClick();
  });
  PickUp(b, [&](payments::Tcobro1F& f) {
    f.wwDBCBPayM.SetFocus();
    f.wwDBCBPayM.UserSelect(payments::kVisa);
    f.BitBtn1.UserClick();
  });
  EXPECT_FALSE(stub.Requests().empty()) << "the card went to the gateway";
  // The third in cash.
  PickUp(c, [&](payments::Tcobro1F& f) {
    f.wwDBCBPayM.SetFocus();
    f.wwDBCBPayM.UserSelect(payments::kCash);
    f.BitBtn1.UserClick();
  });
  // LOPEZ pays 4.00 on the balance of the account.
  app::OpenIfClosed(*pos->wwTBLPat);
  ASSERT_TRUE(pos->wwTBLPat->Locate("Num", kdb::TKDBVariant::Integer(5559999), 0));
  h.driver.OnModal("TcobroBalf", [](ui::Form& form) {
    auto& f = dynamic_cast<payments::TcobroBalf&>(form);
    f.PressKey(ui::vk::Tab);
    f.Type("4");
    f.PressKey(ui::vk::Tab);
    f.wwDBCBPayM.UserSelect(payments::kCash);
    f.BitBtn1.UserClick();
  });
  payments->SBPagoBClick(nullptr);

  // What the clerk did, row by row.
  const auto inv = roadtest::RowsOf(data, "inv");
  ASSERT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv[0].at("Num"), open);
  for (const std::string& t : {a, b, c}) EXPECT_NE(roadtest::Only(roadtest::RowsOf(data, "hist"), "Num", t)["DateP"], "") << t;
  const auto trans = roadtest::RowsOf(data, "trans");
  const Fields deposit = roadtest::Only(trans, "Type", "PP");
  EXPECT_EQ(deposit.at("InvNum"), a);
  EXPECT_EQ(deposit.at("Pay"), "1");
  auto payOf = [&](const std::string& ticket) {
    for (const Fields& r : trans)
      if (r.at("InvNum") == ticket && r.at("Type").empty()) return r;
    ADD_FAILURE() << "no payment of ticket " << ticket;
    return Fields{};
  };
  EXPECT_EQ(payOf(a)["Pay"], "2.48");
  EXPECT_EQ(payOf(b)["CardType"], std::to_string(payments::kVisa));
  EXPECT_EQ(payOf(c)["CardType"], std::to_string(payments::kCash));
  EXPECT_EQ(roadtest::Only(trans, "Type", "Ba")["Pay"], "4");
  ExpectWorkstationAndShift("inv", 1);
  ExpectWorkstationAndShift("hist", 4);
  ExpectWorkstationAndShift("trans", 5);
  ExpectWorkstationAndShift("ConvVw", 1);
  EXPECT_EQ(roadtest::Only(roadtest::RowsOf(data, "ConvVw"), "Pat", "5551234")["Oper"], "AA");
}

}  // namespace
