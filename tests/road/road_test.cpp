// The shop's whole road on one main window with every controller installed
// as the program installs them: sign-in, client, lines from the pads, the
// save through its dialog (receipt printed), the pick-up by number with a
// cash payment and change, and every row the road wrote; a prepayment at
// save through the real payment form; a recalled ticket saved again; and
// the window's controls laid out without overlaps.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shop/counter_controllers.h"
#include "app/main_window.h"
#include "app/schema.h"
#include "counter/counter_payments.h"
#include "counter/invoice_numbering.h"
#include "counter/pads.h"
#include "counter/pickup.h"
#include "counter/quick_ticket.h"
#include "counter/receipt_printing.h"
#include "counter/receipt_templates.h"
#include "counter/save_ticket.h"
#include "counter/tag_printing.h"
#include "counter/ticket_entry.h"
#include "counter/ticket_panel.h"
#include "customers/client_panel.h"
#include "payments/cobro1_form.h"
#include "payments/lot4_form.h"
#include "payments/save_dialog.h"
#include "platform/qt/qt_bridge.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/shop_data.h"
#include "tests/payments/support/money_check.h"
#include "tests/road/road_support.h"

namespace {

using apptest::Row;
using apptest::Rows;
using roadtest::Fields;
using roadtest::InstallAsTheProgramDoes;
using roadtest::Only;

constexpr double kMonday = 46027;  // 2026-01-05, the test's day


Rows PriceLines() {
  auto line = [](const char* num, const char* pos, const char* desc, const char* price, const char* pieces,
                 const char* cls) {
    return Row{{"Num", num},       {"MenuPosition", pos}, {"Description", desc}, {"Price", price},
               {"Pieces", pieces}, {"Pieces2", "0"},      {"Class", cls},        {"DificultyRate", "1"},
               {"BasePrice", price}, {"Taxable", "No"}};
  };
  return {line("1", "1", "Camisa", "2.50", "1", "2"),        line("1", "2", "Camisa alm,,", "2.50", "1", "2"),
          line("1", "3", "Blusa", "4.00", "1", "2"),         line("1", "4", "Traje 2pz", "9.75", "2", "1"),
          line("3", "5", "Pantalon", "3.00", "1", "3"),
          line("50", "1", " Sin almidon", "0", "0", "0"),    line("50", "2", " Almidon ligero", "0.25", "0", "0"),
          line("50", "3", " Almidon fuerte", "0.50", "0", "0"),
          {{"Num", "11"}, {"MenuPosition", "36"}, {"Description", "Cupon 5"}, {"Price", "5"}, {"Pieces", "30"},
           {"Pieces2", "7"}, {"BasePrice", "150"}, {"UpchMenu", "60"}}};
}

class Road : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallAsTheProgramDoes();
    rpt::ClearRecordedJobs();
    rpt::SetPrinterSubmit([this](const std::string& queue, const std::string&, const std::string&, int copies) {
      printed.push_back(queue + " x" + std::to_string(copies));
    });
    std::map<std::string, Rows> rows;
    rows["system"] = {{{"Name", "Tintoreria Sol"}, {"Add1", "Calle 1"}, {"Add2", "San Juan"}, {"InvoiceLetter", "7"},
                       {"CashDrawer", "N"}, {"InvoiceForm", "T"}, {"TagSubrutine", "P"}, {"Tax1", "0.07"},
                       {"Tax2", "0"}, {"DueDays", "1"}, {"DueHour", "17:00:00"}, {"Inv_Text9", "."},
                       {"Inv_Text6", "."}}};
    rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}};
    rows["PriceT"] = {{{"Num", "1"}, {"Title", "Camisas"}}, {{"Num", "3"}, {"Title", "Pantalones"}},
                      {{"Num", "11"}, {"Title", "Descuentos"}},
                      {{"Num", "12"}, {"Title", "Cargos"}}, {{"Num", "50"}, {"Title", "Almidon"}}};
    rows["PriceL"] = PriceLines();
    rows["pat"] = {{{"Num", "5551234"}, {"Num2", "0"}, {"LastNames", "GARCIA"}, {"FirstName", "ANA"}, {"StarchCode", "L"},
                    {"Balance", "0"}, {"DollarToDate", "0"}, {"DollarQuarter", "0"}, {"ActivityCount", "0"}}};
    rows["Department"] = {{{"Num", "1"}, {"Name", "Lavado"}, {"Pieces", "10"}},
                          {{"Num", "2"}, {"Name", "Camisas"}, {"Pieces", "10"}},
                          {{"Num", "11"}, {"Name", "Total"}, {"Pieces", "100"}}};
    rows["SysINum"] = {{{"InvNum", "1000"}}};
    rows["SysNum"] = {{{"ClientNum", "7000"}}};
    rows["InvNumF6"] = {{{"Num", "500"}}};
    for (int i = 1; i <= 10; ++i) rows["Shift"].push_back({{"Number", std::to_string(i == 1 ? 3 : i)}});
    rows["Discount"] = {{{"Desc", "Empleado"}}, {{"Desc", "Sin Tax"}}, {{"Desc", "Promo"}}};
    roadtest::MakeShopTables(
        data,
        {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile", "pcProduc",
         "LotNum", "RouteDeliv", "Birthday", "trans", "TransNI", "ARLi", "Attend", "EmailCli", "Oper", "Department",
         "Loyalty", "countpc", "SysINum", "SysNum", "InvNumF6", "Shift", "Discount", "Tag", "ConvVw", "RouteCl",
         "PriceDTax"},
        rows);

    h.clock.Set(ui::MakeDateTime(2026, 1, 5, 9, 0));
    h.dialogs.AcknowledgeMessages();
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->DataFolder = data.Folder();
    settings.InvoicePrinter = "Receipts";
    settings.TagPrinter = "Tags";
    pos->VariablesF = &settings;
    pos->Show();
    for (const auto& c : pos->Controllers)
      if (auto* p = dynamic_cast<counter::TPads*>(c.get())) pads = p;
    ASSERT_NE(pads, nullptr);
  }
  void TearDown() override {
    ui::App().FreeForms();
    rpt::SetPrinterSubmit({});
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }

  std::string Focus() { return pos->ActiveControl() ? pos->ActiveControl()->Name() : "<none>"; }
  ui::SpeedButton& MB(int n) { return *pads->Categories.MB[std::size_t(n - 1)]; }
  counter::TTicketEntry* entry() {
    for (const auto& c : pos->Controllers)
      if (auto* e = dynamic_cast<counter::TTicketEntry*>(c.get())) return e;
    return nullptr;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const Fields& l : RowsOf("invl")) out.push_back(l.at("Numi") + "|" + l.at("Desc") + "|" + l.at("Chrg"));
    return out;
  }
  std::vector<Fields> Rows1001(const std::string& table) {
    std::vector<Fields> out;
    for (const Fields& r : RowsOf(table))
      if (r.at("Num") == "1001") out.push_back(r);
    return out;
  }

  // Operator AA by code and password, client 5551234, a number from the
  // number button, the proposed due date and its first time: the grid
  // takes the lines.
  void TicketUpToLines() {
    pos->wwDBEOperator.UserClick();
    pos->Type("AA");
    h.driver.OnModal("TOperPasswf", [](ui::Form& d) { d.Type("X\r"); });
    pos->Type("\r");
    ASSERT_EQ(pos->OperatorHolder_, "AA");
    ASSERT_EQ(Focus(), "wwDBECliNum");
    pos->Type("5551234\r");
    pos->wwDBEInvNum.UserClick();
    pos->SpeedButton24.UserClick();
    ASSERT_TRUE(pos->wwDbdatet.Focused()) << Focus();
    pos->Type("\r");
    ASSERT_TRUE(pos->wwDBComboBox2.Focused()) << Focus();
    pos->wwDBComboBox2.UserSelect(2);
    ASSERT_TRUE(pos->wwDBGrid1.Focused()) << Focus();
  }

  // Saves with F10, the save dialog answered with `button`.
  void SaveWith(ui::BitBtn payments::TSaveInvF::*button) {
    h.driver.OnModal("TSaveInvF", [button](ui::Form& f) { (static_cast<payments::TSaveInvF&>(f).*button).UserClick(); });
    pos->PressKey(ui::vk::F10);
  }

  std::vector<Fields> RowsOf(const std::string& table) { return roadtest::RowsOf(data, table); }

  ui::ScopedHeadless h;
  apptest::ShopData data;
  app::TVariablesStore settings;
  app::TPosF* pos = nullptr;
  counter::TPads* pads = nullptr;
  std::vector<std::string> printed;
};

TEST_F(Road, TakeATicketSaveItPrintItThenDeliverItForCash) {
  TicketUpToLines();
  pos->TMButtons[0]->UserClick();  // menu 1
  MB(2).UserClick();               // a shirt with the client's light starch
  MB(2).UserClick();               // and a second one
  entry()->wwDBENumi->UserClick();
  pos->Type("3");                  // three blouses
  MB(3).UserClick();
  MB(4).UserClick();               // a suit of two pieces
  ASSERT_EQ(Lines(), (std::vector<std::string>{"2|Ca Camisa alm Almidon ligero|2.75", "3|Ca Blusa|4",
                                               "1|Ca Traje 2pz|9.75"}));

  SaveWith(&payments::TSaveInvF::BitBtn1);  // "OK": receipt and tags
  EXPECT_TRUE(pos->wwDBEOperator.Focused()) << Focus();
  EXPECT_EQ(pos->wwTBLInv->State(), kdb::dsInsert) << "a blank ticket follows";
  ASSERT_FALSE(printed.empty()) << "the receipt went to its printer";
  EXPECT_EQ(printed.front(), "Receipts x1");

  // 2 x 2.75 + 3 x 4.00 + 9.75 = 27.25; tax 7 % = 1.9075 -> 1.91.
  // Pieces: 2 + 3 + 2 = 7, due the day the picker proposes.
  auto inv = Only(RowsOf("inv"), "Num", "1001");
  const Fields saved = {{"Pat", "5551234"}, {"Oper", "AA"}, {"Total", "27.25"}, {"Tax1", "1.91"},
                        {"Tax2", "0"},      {"Toti", "7"},  {"Date", "2026-01-05"}, {"Deposit", "0"}};
  for (const auto& [f, v] : saved) EXPECT_EQ(inv[f], v) << f;
  const std::string due = inv["Ddate"];
  auto hist = Only(RowsOf("hist"), "Num", "1001");
  EXPECT_EQ(hist["Total"], "27.25");
  EXPECT_EQ(hist["DateP"], "");
  EXPECT_EQ(RowsOf("histl").size(), 3u) << "the grid's empty row is no line";
  EXPECT_EQ(RowsOf("invl").size(), 3u);
  auto promised = RowsOf("countpc");
  ASSERT_EQ(promised.size(), 1u);
  // Promised on the due day by department: the suit (1) 2, shirts and
  // blouses (2) 5.
  EXPECT_EQ(promised[0]["DDate"].substr(0, 10), "2026-01-06");
  EXPECT_EQ(due.substr(0, 10), "2026-01-06");
  EXPECT_EQ(promised[0]["Pices1"], "2");
  EXPECT_EQ(promised[0]["Pices2"], "5");
  auto day = RowsOf("day");
  ASSERT_EQ(day.size(), 1u);
  // One client in, seven pieces, two starch up-charges of 0.25.
  const Fields dayAfterSave = {{"Date", "2026-01-05"}, {"TotSale", "27.25"}, {"ItemQty", "7"},
                               {"Cliin", "1"},         {"LineUpch", "0.5"}};
  for (const auto& [f, v] : dayAfterSave) EXPECT_EQ(day[0][f], v) << f;

  // Pick-up: the number in the invoice field; the 29.16 owed paid in cash,
  // 40.00 handed over, 10.84 change.
  h.clock.Set(ui::MakeDateTime(2026, 1, 7, 18, 0));
  printed.clear();
  bool paid = false;
  std::string change;
  h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::Tcobro1F&>(form);
    paid = true;
    EXPECT_EQ(f.ENpaid.Text(), "29.16") << "the amount owed is proposed";
    f.wwDBEdit1.SetFocus();
    f.Type("40");
    f.PressKey(ui::vk::Tab);
    change = f.ENChangeDue.Text();
    f.BitBtn1.UserClick();
  });
  pos->wwDBEOperator.UserClick();
  pos->Type("AA");
  pos->Type("\r");
  pos->wwDBEInvNum.UserClick();
  ASSERT_TRUE(pos->wwDBEInvNum.Focused()) << Focus();
  pos->Type("1001");
  pos->PressKey(ui::vk::Tab);
  ASSERT_TRUE(paid);
  EXPECT_EQ(change, "10.84");

  EXPECT_TRUE(Rows1001("inv").empty()) << "the ticket leaves the open tickets";
  hist = Only(RowsOf("hist"), "Num", "1001");
  EXPECT_EQ(hist["DateP"].substr(0, 10), "2026-01-07");
  EXPECT_TRUE(Rows1001("invl").empty()) << "nor its lines";
  EXPECT_EQ(RowsOf("histl").size(), 3u);
  EXPECT_TRUE(pos->wwDBEOperator.Focused()) << Focus();
  // The journal: 27.25 + 1.91 = 29.16 owed and paid in cash.
  auto trans = RowsOf("trans");
  ASSERT_EQ(trans.size(), 1u);
  const Fields journal = {{"InvNum", "1001"}, {"Pat", "5551234"}, {"Oper", "AA"},   {"Date", "2026-01-07"},
                          {"Cash", "29.16"},  {"Pay", "29.16"},   {"Credit", "0"}, {"Tax1", "1.91"},
                          {"Shift", "3"}};
  for (const auto& [f, v] : journal) EXPECT_EQ(trans[0][f], v) << f;
  // The pick-up day's row: one client out with seven pieces, the cash in.
  auto pickupDay = Only(RowsOf("day"), "Date", "2026-01-07");
  const Fields dayAfterPickup = {{"CliOut", "1"}, {"Cntrout", "7"}, {"Cash", "29.16"}, {"TotDollarIn", "29.16"},
                                 {"Tax1", "1.91"}};
  for (const auto& [f, v] : dayAfterPickup) EXPECT_EQ(pickupDay[f], v) << f;
  EXPECT_EQ(Only(RowsOf("day"), "Date", "2026-01-05")["TotSale"], "27.25") << "the save's day is left alone";
  auto client = Only(RowsOf("pat"), "Num", "5551234");
  EXPECT_EQ(client["Balance"], "0");
}

// "&Pago Adelanta" in the save dialog: the ticket is saved, then the real
// payment form takes a deposit that the ticket and its history both keep;
// the ticket stays open for its pick-up.
TEST_F(Road, APrepaymentAtTheSaveGoesThroughThePaymentForm) {
  TicketUpToLines();
  pos->TMButtons[0]->UserClick();
  MB(3).UserClick();  // a blouse, 4.00
  MB(4).UserClick();  // a suit, 9.75
  bool shown = false;
  h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::Tcobro1F&>(form);
    shown = true;
    EXPECT_TRUE(f.BitBtnPrepago.Visible()) << "opened for a prepayment";
    f.ENpaid.SetFocus();
    f.Type("10");
    f.BitBtnPrepago.UserClick();
  });
  // A shop that counts its tags by lots numbers them after the deposit.
  h.driver.OnModal("TLot4F", [](ui::Form& d) {
    static_cast<payments::TLot4F&>(d).SpeedButton1.UserClick();  // red
    d.Type("150\r");
  });
  SaveWith(&payments::TSaveInvF::BitBtn3);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(pos->wwDBEOperator.Focused()) << Focus();
  // 13.75 + 7 % = 0.9625 -> 0.96.
  auto inv = Only(RowsOf("inv"), "Num", "1001");
  EXPECT_EQ(inv["Total"], "13.75");
  EXPECT_EQ(inv["Tax1"], "0.96");
  EXPECT_EQ(inv["Deposit"], "10");
  auto hist = Only(RowsOf("hist"), "Num", "1001");
  EXPECT_EQ(hist["Deposit"], "10");
  EXPECT_EQ(hist["DateP"], "");
  auto trans = RowsOf("trans");
  ASSERT_EQ(trans.size(), 1u);
  EXPECT_EQ(trans[0]["InvNum"], "1001");
  EXPECT_EQ(trans[0]["Cash"], "10");
  EXPECT_FALSE(printed.empty()) << "the receipt still prints";
  auto tags = RowsOf("Tag");
  ASSERT_EQ(tags.size(), 1u) << "one tag for three pieces";
  EXPECT_EQ(tags[0]["InvNum"], "1001");
  EXPECT_EQ(tags[0]["TagNum"], "150");
}

// A card deposit at the save, in a shop whose own terminal takes cards
// (flag b off, no sales-tax service): no card dialog, the card recorded as
// the operator chose it, and the money adds up.
TEST_F(Road, ACardDepositAtTheSaveIsRecordedAsTheShopsTerminalTookIt) {
  TicketUpToLines();
  pos->TMButtons[0]->UserClick();
  MB(3).UserClick();  // a blouse, 4.00
  moneycheck::MoneyBaseline start;
  h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::Tcobro1F&>(form);
    start = moneycheck::TakeMoneyBaseline(data);  // the saved ticket, before its deposit
    f.ENpaid.SetFocus();
    f.Type("3");
    f.wwDBCBPayM.SetFocus();
    f.wwDBCBPayM.UserSelect(payments::kVisa);
    f.BitBtnPrepago.UserClick();
    EXPECT_NE(f.ModalResult(), 0) << "posted";
  });
  h.driver.OnModal("TLot4F", [](ui::Form& d) {
    static_cast<payments::TLot4F&>(d).SpeedButton1.UserClick();
    d.Type("150\r");
  });
  SaveWith(&payments::TSaveInvF::BitBtn3);
  for (const std::string& shown : h.driver.ModalLog()) EXPECT_NE(shown, "TCC_CpF") << "no card dialog";
  auto trans = RowsOf("trans");
  ASSERT_EQ(trans.size(), 1u);
  EXPECT_EQ(trans[0]["Card"], "3");
  EXPECT_EQ(trans[0]["CardType"], "4");
  EXPECT_EQ(trans[0]["Type"], "PP");
  EXPECT_EQ(Only(RowsOf("inv"), "Num", "1001")["Deposit"], "3");
  moneycheck::ExpectMoneyAddsUp(data, start);
}

// A quick ticket taken at the counter, recalled by its number, given its
// lines and saved again: the second save replaces the first one's amounts
// instead of adding to them.
TEST_F(Road, AQuickTicketRecalledByNumberIsCompletedAndSavedAgain) {
  pos->wwDBEOperator.UserClick();
  pos->Type("AA");
  h.driver.OnModal("TOperPasswf", [](ui::Form& d) { d.Type("X\r"); });
  pos->Type("\r");
  pos->Type("5551234\r");
  h.driver.OnModal("TFastTF", [](ui::Form& f) {
    auto& q = static_cast<counter::TFastTF&>(f);
    q.Type("3");  // pieces
    q.wwDBComboBox1.SetFocus();
    q.wwDBComboBox1.UserSelect(10);
    q.BitBtn1.UserClick();
  });
  pos->SpeedButton40.UserClick();
  auto inv = RowsOf("inv");
  ASSERT_EQ(inv.size(), 1u);
  const std::string num = inv[0]["Num"];
  EXPECT_EQ(inv[0]["Conv"], "FAST");

  // Recalled by its number: it opens for completion, no payment form.
  pos->wwDBEOperator.UserClick();
  pos->Type("AA\r");
  pos->wwDBEInvNum.UserClick();
  pos->Type(num);
  pos->PressKey(ui::vk::Tab);
  EXPECT_EQ(pos->ChangeInv, "A");
  EXPECT_EQ(h.driver.ModalLog().size(), 2u) << "no payment form for a quick ticket";
  ASSERT_TRUE(pos->wwDbdatet.Focused()) << Focus();
  pos->Type("\r");
  ASSERT_TRUE(pos->wwDBComboBox2.Focused()) << Focus();
  pos->wwDBComboBox2.UserSelect(2);
  ASSERT_TRUE(pos->wwDBGrid1.Focused()) << Focus();
  pos->TMButtons[0]->UserClick();
  MB(1).UserClick();
  MB(1).UserClick();
  MB(1).UserClick();  // three shirts, 2.50 each
  SaveWith(&payments::TSaveInvF::BitBtn1);
  inv = RowsOf("inv");
  ASSERT_EQ(inv.size(), 1u);
  // 3 x 2.50 = 7.50, tax 0.525 -> 0.53; the quick ticket's three pieces
  // are the three shirts now, not three more.
  const Fields saved = {{"Num", num},     {"Pat", "5551234"}, {"Total", "7.5"}, {"Tax1", "0.53"},
                        {"Toti", "3"},    {"Conv", ""},       {"Ddate", "2026-01-06"}};
  for (const auto& [f, v] : saved) EXPECT_EQ(inv[0][f], v) << f;
  auto hist = RowsOf("hist");
  ASSERT_EQ(hist.size(), 1u) << "one history row, rewritten";
  for (const char* f : {"Num", "Total", "Tax1", "Toti", "Ddate"}) EXPECT_EQ(hist[0][f], inv[0][f]) << f;
  auto day = RowsOf("day");
  ASSERT_EQ(day.size(), 1u);
  const Fields dayRow = {{"TotSale", "7.5"}, {"ItemQty", "3"}, {"Cliin", "1"}, {"ChgInv", "1"}};
  for (const auto& [f, v] : dayRow) EXPECT_EQ(day[0][f], v) << f;
  auto promised = RowsOf("countpc");
  ASSERT_EQ(promised.size(), 1u);
  EXPECT_EQ(promised[0]["Pices2"], "3");
  EXPECT_EQ(RowsOf("SysNum")[0]["ClientNum"], "7000") << "no client number was drawn for the quick ticket";
}

// The counter in the middle of a ticket with every controller's panels and
// buttons on it: no two controls showing side by side on one parent cover
// each other; its picture goes to docs/ when KALVO_DOCS_PNG names a file.
TEST_F(Road, NothingOnTheCounterOverlapsMidTicket) {
  TicketUpToLines();
  pos->TMButtons[0]->UserClick();
  MB(2).UserClick();
  MB(2).UserClick();
  MB(4).UserClick();
  apptest::QtPictures pictures("kalvo_road_");
  pos->Show();
  std::vector<std::string> overlaps;
  std::function<void(ui::Component&)> walk = [&](ui::Component& parent) {
    std::vector<ui::Control*> kids;
    for (ui::Component* c : parent.Components())
      if (auto* k = dynamic_cast<ui::Control*>(c); k && k->ParentControl() == dynamic_cast<ui::Control*>(&parent) &&
                                                   k->Showing() && k->Width() > 0 && k->Height() > 0)
        kids.push_back(k);
    const auto* box = dynamic_cast<ui::Control*>(&parent);
    for (ui::Control* k : kids)
      if (k->Left() < 0 || k->Top() < 0 || k->Left() + k->Width() > box->Width() ||
          k->Top() + k->Height() > box->Height())
        overlaps.push_back(k->Name() + " leaves " + box->Name());
    // A label with nothing to say draws nothing; the pads' count badge sits
    // on its button by design.
    std::erase_if(kids, [&](ui::Control* k) {
      auto* label = dynamic_cast<ui::Label*>(k);
      return (label && label->Caption().empty()) || k == pads->Categories.CntrLab;
    });
    for (std::size_t i = 0; i < kids.size(); ++i)
      for (std::size_t j = i + 1; j < kids.size(); ++j) {
        const ui::Control& a = *kids[i];
        const ui::Control& b = *kids[j];
        const bool apart = a.Left() + a.Width() <= b.Left() || b.Left() + b.Width() <= a.Left() ||
                           a.Top() + a.Height() <= b.Top() || b.Top() + b.Height() <= a.Top();
        if (!apart) overlaps.push_back(a.Name() + " / " + b.Name());
      }
    for (ui::Control* k : kids) walk(*k);
  };
  walk(*pos);
  EXPECT_TRUE(pos->SpeedButton40.Showing()) << "the quick-ticket button";
  EXPECT_EQ(pos->PanRouteStore.ParentControl(), &pos->Panel9) << "the route and store choice is on the ticket panel";
  for (const auto& o : overlaps) ADD_FAILURE() << o;
  const std::string path = pictures.Picture(*pos, "counter_road.png", 1024, 759);
  if (const char* docs = std::getenv("KALVO_DOCS_PNG"))
    std::filesystem::copy_file(path, docs, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
