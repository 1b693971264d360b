// A hotel order entered at the counter: the main window with every
// controller the program installs, put into hotel mode through its "Hotel"
// button (bill-to 500, department 3), then a guest's ticket taken and saved
// as at any counter: the ticket is billed to the hotel, filed under its
// department, priced from the hotel's own price list and named after the
// department. Then the voucher form turns it into a posted voucher.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "shop/counter_controllers.h"
#include "app/main_window.h"
#include "app/schema.h"
#include "counter/pads.h"
#include "counter/receipt_templates.h"
#include "counter/ticket_entry.h"
#include "customers/ar_billing_form.h"
#include "customers/client_record.h"
#include "customers/hotel_forms.h"
#include "payments/card_dialog.h"
#include "payments/card_not_present_form.h"
#include "payments/save_dialog.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/payments/support/money_check.h"
#include "tests/app/support/shop_data.h"
#include "tests/customers/customers_support.h"

namespace {

namespace fs = std::filesystem;
using apptest::Row;
using apptest::Rows;
using Fields = std::map<std::string, std::string>;

Row PriceLine(const char* num, const char* pos, const char* desc, const char* price) {
  return Row{{"Num", num},       {"MenuPosition", pos}, {"Description", desc}, {"Price", price},
             {"Pieces", "1"},    {"Pieces2", "0"},      {"Class", "2"},        {"DificultyRate", "1"},
             {"BasePrice", price}, {"Taxable", "No"}};
}

class HotelCounter : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool installed = false;
    if (!installed) app::InstallCounterControllers();
    installed = true;
    rpt::ClearRecordedJobs();
    rpt::SetPrinterSubmit([](const std::string&, const std::string&, const std::string&, int) {});
    std::map<std::string, Rows> rows;
    rows["system"] = {{{"Name", "Tintoreria Sol"}, {"Add1", "Calle 1"}, {"InvoiceLetter", "7"}, {"CashDrawer", "N"},
                       {"InvoiceForm", "T"}, {"TagSubrutine", "P"}, {"Tax1", "0.07"}, {"Tax2", "0.04"},
                       {"DueDays", "2"}, {"DueHour", "17:00:00"}, {"Inv_Text9", "."}, {"Inv_Text6", "."},
                       {"Inv_Text2", "IVU/Municipal"}}};
    rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}};
    rows["PriceT"] = {{{"Num", "1"}, {"Title", "Camisas"}}};
    rows["PriceL"] = {PriceLine("1", "1", "Camisa", "2.50")};
    rows["pat"] = {{{"Num", "5551234"}, {"Num2", "0"}, {"LastNames", "GARCIA"}, {"FirstName", "ANA"},
                    {"Balance", "0"}, {"DollarToDate", "0"}, {"DollarQuarter", "0"}, {"ActivityCount", "0"}},
                   {{"Num", "500"}, {"Num2", "0"}, {"LastNames", "SOL"}, {"FirstName", "HOTEL"}, {"PTable", "H01"},
                    {"Statement", "H"}, {"Balance", "0"}, {"DollarToDate", "0"}, {"DollarQuarter", "0"},
                    {"ActivityCount", "0"}}};
    rows["Department"] = {{{"Num", "2"}, {"Name", "Camisas"}, {"Pieces", "10"}},
                          {{"Num", "11"}, {"Name", "Total"}, {"Pieces", "100"}}};
    rows["SysINum"] = {{{"InvNum", "1000"}}};
    rows["SysNum"] = {{{"ClientNum", "7000"}}};
    rows["InvNumF6"] = {{{"Num", "500"}}};
    for (int i = 1; i <= 10; ++i) rows["Shift"].push_back({{"Number", std::to_string(i == 1 ? 3 : i)}});
    rows["HDepartment"] = {{{"Num", "3"}, {"Department", "Restaurante"}, {"DeptN", "0"}}};
    rows["CondNum"] = {{{"ConduceNum", "41"}}};
    rows["ARnum"] = {{{"Invnum", "40"}}};
    for (const char* name :
         {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile", "pcProduc",
          "LotNum", "RouteDeliv", "Birthday", "trans", "TransNI", "ARLi", "Attend", "EmailCli", "Oper", "Department",
          "Loyalty", "countpc", "SysINum", "SysNum", "InvNumF6", "Shift", "Discount", "Tag", "ConvVw", "RouteCl",
          "PriceDTax", "HDepartment", "CondNum", "Cond", "voucherlog", "PatCC", "Zip", "ArInvNum", "ARmde", "Arinv",
          "ARnum"}) {
      const app::TableSpec& t = app::TableOf(name);
      auto it = rows.find(t.name);
      if (it == rows.end()) it = rows.find(name);
      data.With(t.name, it == rows.end() ? Rows{} : it->second);
    }
    // The hotel's own price list, in its folder beside the shop's: a shirt costs 2.00 there.
    const fs::path hotel = fs::path(data.Folder()).parent_path() / "H01";
    fs::create_directory(hotel);
    {
      kdb::TKDBTable prices(nullptr);
      prices.SetDatabaseName(hotel.string());
      prices.SetTableName("PriceL");
      app::CreateTableFrom(app::TableOf("PriceL"), prices);
      prices.Open();
      prices.Append();
      for (const auto& [f, v] : PriceLine("1", "1", "Camisa", "2.00")) prices.FieldByName(f).SetAsString(v);
      prices.Post();
      prices.Close();
    }
    kdb::TKDBTable& reports = data.Open("ReportFile");
    counter::StoreShippedTemplates(reports);
    reports.Close();
    h.clock.Set(ui::MakeDateTime(2026, 3, 16, 9, 0));
    h.dialogs.AcknowledgeMessages();
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->DataFolder = data.Folder();
    settings.InvoicePrinter = "Receipts";
    settings.TagPrinter = "Tags";
    pos->VariablesF = &settings;
    pos->Show();
  }
  void TearDown() override {
    ui::App().FreeForms();
    rpt::SetPrinterSubmit({});
    ui::App().SetStyle(ui::kAquaLightSlate);
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  std::string Focus() { return pos->ActiveControl() ? pos->ActiveControl()->Name() : "<none>"; }
  // A ticket of `shirts` shirts for `client` taken and saved as at any
  // counter (signed in, client typed, number, due date, pads, F10); the
  // save leaves its history row and lines. Returns the ticket's number.
  // The password is asked only of the first ticket: the operator stays signed in.
  std::string SaveAtCounter(const std::string& client, int shirts, bool signIn = true) {
    const size_t before = RowsOf("inv").size();
    pos->wwDBEOperator.UserClick();
    pos->Type("AA");
    if (signIn) h.driver.OnModal("TOperPasswf", [](ui::Form& d) { d.Type("X\r"); });
    pos->Type("\r");
    EXPECT_EQ(Focus(), "wwDBECliNum");
    pos->Type(client + "\r");
    pos->wwDBEInvNum.UserClick();
    pos->SpeedButton24.UserClick();
    EXPECT_TRUE(pos->wwDbdatet.Focused()) << Focus();
    pos->Type("\r");
    pos->wwDBComboBox2.UserSelect(2);
    counter::TPads* pads = nullptr;
    for (const auto& c : pos->Controllers)
      if (auto* p = dynamic_cast<counter::TPads*>(c.get())) pads = p;
    EXPECT_NE(pads, nullptr);
    if (!pads) return {};
    pos->TMButtons[0]->UserClick();
    for (int i = 0; i < shirts; ++i) pads->Categories.MB[0]->UserClick();
    h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn1.UserClick(); });
    pos->PressKey(ui::vk::F10);
    const auto inv = RowsOf("inv");
    EXPECT_EQ(inv.size(), before + 1) << "the ticket was not saved";
    std::string num;
    for (const Fields& r : inv) num = std::max(num, r.at("Num"));
    return num;
  }
  std::vector<Fields> RowsOf(const std::string& table) { return custtest::RowsOf(data, table); }

  ui::ScopedHeadless h;
  // The shop's data folder "datos" inside a folder of the test's own: the
  // hotel's price table beside it stays the test's.
  struct Root {
    Root() {
      std::string pattern = (fs::temp_directory_path() / "kalvo-hotel-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
      path = pattern;
      fs::create_directory(path + "/datos");
    }
    ~Root() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
    std::string path;
  } root;
  apptest::ShopData data{root.path + "/datos"};
  app::TVariablesStore settings;
  app::TPosF* pos = nullptr;
};

TEST_F(HotelCounter, AGuestsTicketIsBilledToTheHotelAndGoesOnItsVoucher) {
  h.driver.OnModal("THotelF", [](ui::Form& form) {
    auto& f = dynamic_cast<customers::THotelF&>(form);
    f.Type("500\r");
    ui::UserReplaceText(f.wwDBEdit3, "3");
    f.BitBtn1.UserClick();
  });
  pos->SpeedButton41.UserClick();
  ASSERT_EQ(pos->billto, 500);
  EXPECT_EQ(pos->Caption(), "Kalvo Hotel HOTELSOL  3");

  // The guest's ticket, as at any counter.
  pos->wwDBEOperator.UserClick();
  pos->Type("AA");
  h.driver.OnModal("TOperPasswf", [](ui::Form& d) { d.Type("X\r"); });
  pos->Type("\r");
  ASSERT_EQ(Focus(), "wwDBECliNum");
  // The ticket's name leads on to the department it is charged to.
  h.driver.OnModal("TDepartF", [](ui::Form& list) { list.PressKey(ui::vk::Return); });
  pos->Type("5551234\r");
  pos->wwDBEInvNum.UserClick();
  pos->SpeedButton24.UserClick();
  ASSERT_TRUE(pos->wwDbdatet.Focused()) << Focus();
  pos->Type("\r");
  pos->wwDBComboBox2.UserSelect(2);
  ASSERT_TRUE(pos->wwDBGrid1.Focused()) << Focus();
  counter::TPads* pads = nullptr;
  for (const auto& c : pos->Controllers)
    if (auto* p = dynamic_cast<counter::TPads*>(c.get())) pads = p;
  ASSERT_NE(pads, nullptr);
  pos->TMButtons[0]->UserClick();
  pads->Categories.MB[0]->UserClick();  // a shirt
  pads->Categories.MB[0]->UserClick();  // and another
  h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn1.UserClick(); });
  pos->PressKey(ui::vk::F10);

  const auto inv = RowsOf("inv");
  ASSERT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv[0].at("WhoP"), "500") << "billed to the hotel";
  EXPECT_EQ(inv[0].at("Route"), "3") << "filed under the department";
  EXPECT_EQ(inv[0].at("PatName").rfind("Restaurante ", 0), 0u) << inv[0].at("PatName");
  EXPECT_EQ(inv[0].at("Total"), "4") << "two shirts at the hotel's 2.00";

  // The voucher: 4.00, 7 % and 4 %: 0.28 and 0.16, 4.44 in all.
  const std::string num = inv[0].at("Num");
  {
    kdb::TKDBTable& t = data.Open("inv");
    t.First();
    t.Edit();
    t.FieldByName("Conv").SetAsString("21");  // finished on the conveyor
    t.Post();
    t.Close();
  }
  pos->OperRank = 5;
  settings.WSIDLab = "2";  // the voucher is posted at workstation 2
  auto dayCredit = [&] {
    const auto day = RowsOf("day");
    return day.empty() ? std::string("?") : day[0].at("Credit") + "|" + day[0].at("CliOut");
  };
  const std::string dayBefore = dayCredit();
  const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);
  h.driver.OnModal("TARhEF", [&](ui::Form& form) {
    auto& f = dynamic_cast<customers::TARhEF&>(form);
    f.Type("500");
    ui::UserReplaceText(f.Depart, "3");
    h.dialogs.Answer(ui::mrYes).Answer(ui::mrYes);
    f.Button1.UserClick();
    EXPECT_EQ(f.total1.ToString(), "4.44");
    f.BitBtn1.UserClick();
  });
  h.driver.OnModal("TAR_HotelF", [](ui::Form& form) {
    dynamic_cast<customers::TAR_HotelF&>(form).BtnVouchers.UserClick();
    form.ModalResult = ui::mrCancel;
  });
  pos->ARHotelbatchentry1.Click();
  moneycheck::ExpectMoneyAddsUp(data, before);
  EXPECT_TRUE(RowsOf("inv").empty());
  const auto cond = RowsOf("Cond");
  ASSERT_EQ(cond.size(), 1u);
  EXPECT_EQ(cond[0].at("CondNum"), "42");
  EXPECT_EQ(cond[0].at("Total"), "4.44");
  const auto hist = RowsOf("hist");
  ASSERT_EQ(hist.size(), 1u);
  EXPECT_EQ(hist[0].at("Num"), num);
  EXPECT_EQ(hist[0].at("Conv"), "42");
  // The voucher's 4.44 in the journal, the hotel's balance and the day.
  int charged = 0;
  for (const Fields& t : RowsOf("trans"))
    if (t.at("Type") == "A") {
      ++charged;
      EXPECT_EQ(t.at("Credit"), "4.44");
      EXPECT_EQ(t.at("Shift"), "3") << "the counter's shift";
      EXPECT_EQ(t.at("Wsid"), "2") << "the workstation posting the voucher";
      EXPECT_EQ(t.at("Pat"), "500");
    }
  EXPECT_EQ(charged, 1);
  for (const Fields& p : RowsOf("pat"))
    if (p.at("Num") == "500") EXPECT_EQ(p.at("Balance"), "4.44");
  ASSERT_NE(dayBefore, "?");
  const auto bar = dayBefore.find('|');
  auto number = [](const std::string& s) { return s.empty() ? 0.0 : std::stod(s); };
  const auto day = RowsOf("day");
  EXPECT_NEAR(number(day[0].at("Credit")) - number(dayBefore.substr(0, bar)), 4.44, 1e-9);
  EXPECT_EQ(number(day[0].at("CliOut")) - number(dayBefore.substr(bar + 1)), 1);
}

// AR billing of tickets the counter saved: each already has its history
// row and lines, which the billing replaces instead of copying a second
// time; the AR number is taken with the posting.
TEST_F(HotelCounter, ArBillingPostsTicketsTheCounterSaved) {
  const std::string first = SaveAtCounter("5551234", 2);
  const std::string second = SaveAtCounter("5551234", 3, false);
  ASSERT_NE(first, second);
  ASSERT_EQ(RowsOf("hist").size(), 2u) << "the counter's save keeps its history copy";
  ASSERT_EQ(RowsOf("histl").size(), RowsOf("invl").size());
  const size_t lines = RowsOf("invl").size();
  {
    kdb::TKDBTable& marks = data.Open("ArInvNum");
    for (const std::string& n : {first, second})
      apptest::ShopData::Append(marks, {{"ARClient", "5551234"}, {"InvNum", n}, {"Department", "G"}, {"Select", "No"}});
    marks.Close();
  }
  pos->OperRank = 4;
  auto form = ui::CreateForm<customers::TARmiF>(*pos);
  h.dialogs.AnswerPrinter("", 1).Answer(ui::mrYes);
  h.driver.OnModal("TARmiF", [&](ui::Form& f) {
    form->EdNumCliente.UserClick();
    f.Type("5551234\t");
    form->BtnSelectAll.UserClick();
    form->BtnImprime.UserClick();
    EXPECT_EQ(form->NumFact, 41);
    ASSERT_TRUE(form->BtnGuardar.Visible());
    form->BtnGuardar.UserClick();
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
  EXPECT_TRUE(RowsOf("inv").empty());
  EXPECT_TRUE(RowsOf("invl").empty());
  EXPECT_TRUE(RowsOf("ArInvNum").empty());
  std::vector<std::string> histNums;
  for (const Fields& r : RowsOf("hist")) histNums.push_back(r.at("Num"));
  std::sort(histNums.begin(), histNums.end());
  EXPECT_EQ(histNums, (std::vector<std::string>{first, second})) << "one history row each";
  EXPECT_EQ(RowsOf("histl").size(), lines);
  const auto arinv = RowsOf("Arinv");
  ASSERT_EQ(arinv.size(), 1u);
  EXPECT_EQ(arinv[0].at("NumFact"), "41");
  EXPECT_EQ(RowsOf("ARnum")[0].at("Invnum"), "41");
}

// A hotel whose price table is not beside the data folder: the guest's
// ticket is priced from the shop's table, and the operator is told so once,
// as the hotel's table, never as the client's.
TEST_F(HotelCounter, AHotelsMissingPriceTableIsSaidOnceAsTheHotels) {
  fs::remove_all(fs::path(data.Folder()).parent_path() / "H01");
  h.driver.OnModal("THotelF", [](ui::Form& form) {
    auto& f = dynamic_cast<customers::THotelF&>(form);
    f.Type("500\r");
    ui::UserReplaceText(f.wwDBEdit3, "3");
    f.BitBtn1.UserClick();
  });
  pos->SpeedButton41.UserClick();
  ASSERT_EQ(pos->HotelPL, "H01");
  const size_t before = h.dialogs.Texts().size();
  h.driver.OnModal("TDepartF", [](ui::Form& list) { list.PressKey(ui::vk::Return); });
  SaveAtCounter("5551234", 1);
  const auto texts = h.dialogs.Texts();
  std::vector<std::string> price;
  for (auto t = texts.begin() + long(before); t != texts.end(); ++t)
    if (t->find("abla de precios") != std::string::npos || t->find("rice table") != std::string::npos)
      price.push_back(*t);
  EXPECT_EQ(price, std::vector<std::string>{"No se encontro la tabla de precios del hotel"});
  const auto inv = RowsOf("inv");
  ASSERT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv[0].at("Total"), "2.5") << "the shop's price";
  moneycheck::ExpectMoneyAddsUp(data);
}

// The department chosen from the list shows by name over the ticket's name
// until the next ticket is started.
TEST_F(HotelCounter, TheDepartmentLabelShowsTheChosenDepartmentUntilTheNextTicket) {
  EXPECT_EQ(pos->LabDep.Caption(), "");
  EXPECT_TRUE(pos->LabDep.Visible());
  pos->wwDBEOperator.UserClick();
  pos->Type("AA");
  h.driver.OnModal("TOperPasswf", [](ui::Form& d) { d.Type("X\r"); });
  pos->Type("\r");
  ASSERT_EQ(Focus(), "wwDBECliNum");
  h.driver.OnModal("THotelF", [&](ui::Form& form) {
    auto& f = dynamic_cast<customers::THotelF&>(form);
    f.Type("500\r");
    h.driver.OnModal("TDepartF", [](ui::Form& list) { list.PressKey(ui::vk::Return); });
    f.SpeedButton1.UserClick();
    EXPECT_EQ(f.Edit2.Text(), "Restaurante");
    f.BitBtn1.UserClick();
  });
  pos->SpeedButton41.UserClick();
  EXPECT_EQ(pos->HDepart, 3);
  EXPECT_EQ(pos->LabDep.Caption(), "Restaurante");
  pos->Button3.UserClick();  // "Cancela F3": the next ticket
  EXPECT_EQ(Focus(), "wwDBEOperator");
  EXPECT_EQ(pos->LabDep.Caption(), "") << "a new ticket starts without a department";
}

// An account client's ticket: entering its name edit chooses the department
// the ticket is charged to, and names the ticket after it and the client.
TEST_F(HotelCounter, AnAccountClientsTicketNameLeadsToTheDepartmentChoice) {
  pos->wwDBEOperator.UserClick();
  pos->Type("AA");
  h.driver.OnModal("TOperPasswf", [](ui::Form& d) { d.Type("X\r"); });
  pos->Type("\r");
  ASSERT_EQ(Focus(), "wwDBECliNum");
  int lists = 0;
  h.driver.OnModal("TDepartF", [&](ui::Form& list) {
    ++lists;
    list.PressKey(ui::vk::Return);  // the first row: 3 Restaurante
  });
  pos->Type("500\r");
  if (Focus() != "EdPatName") pos->EdPatName.UserClick();
  EXPECT_FALSE(pos->EdPatName.ReadOnly()) << "open for an account client";
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(pos->HDepart, 3);
  EXPECT_EQ(pos->LabDep.Caption(), "Restaurante");
  EXPECT_EQ(pos->wwTBLInv->FieldByName("PatName").AsString(), "Restaurante SOL, HOTEL");
}

// The client record's "Credit Card Info": the client's own card row, a new
// one when there is none (kept only when saved), and afterwards the client
// is marked as one with a token on file or not.
// The card dialog is handed the client by number; a ten-digit client (the
// telephone with its area code) finds its stored card.
TEST_F(HotelCounter, TheCardDialogFindsATenDigitClientsStoredCard) {
  {
    kdb::TKDBTable& cards = data.Open("PatCC");
    for (const char* num : {"5551234", "7875551234"}) {
      cards.Append();
      cards.FieldByName("Num").SetAsString(num);
      cards.FieldByName("Num2").SetAsInteger(0);
      cards.FieldByName("CardNum").SetAsString(std::string("tok-") + num);
      cards.FieldByName("CardNum2").SetAsString("4242");
      cards.Post();
    }
    cards.Close();
  }
  pos->OperRank = 5;
  for (const std::int64_t num : {std::int64_t(5551234), std::int64_t(7875551234)}) {
    payments::CardDialogIn in;
    in.CC_Comp = "p";  // the gateway whose dialog takes a card not present
    in.EditAmnt = "10.00";
    in.patnum = num;
    std::string reference;
    h.driver.OnModal("TCC_CpF", [&](ui::Form& form) {
      auto& d = dynamic_cast<payments::TCC_CpF&>(form);
      d.SBCardNotP.UserClick();
      reference = d.Edit9.Text();
      d.ModalResult = ui::mrCancel;  // nothing charged
    });
    payments::RunCardDialog(*pos, in);
    EXPECT_EQ(reference, "tok-" + std::to_string(num));
  }
}

TEST_F(HotelCounter, TheClientRecordsCardButtonOpensTheClientsCardAndMarksTheClient) {
  pos->OperRank = 5;
  auto statement = [&] {
    for (const Fields& r : RowsOf("pat"))
      if (r.at("Num") == "5551234") return r.at("Statement");
    return std::string("?");
  };
  int shown = 0;
  std::string token;  // typed in the view; empty: leave without saving
  auto view = [&](ui::Form& form) {
    auto& v = dynamic_cast<payments::TCardInfoF&>(form);
    ++shown;
    EXPECT_EQ(v.EdNum.Text(), "5551234");
    EXPECT_EQ(v.Cards().State(), kdb::dsInsert) << "a client without a card starts on a new row";
    if (!token.empty()) {
      ui::UserReplaceText(v.EdToken, token);
      v.Nav.UserPress(ui::nbPost);
    }
    // A new row left as it came goes without a question.
    v.BitBtn1.UserClick();
  };
  h.driver.OnModal("TCardInfoF", view);
  {
    auto record = ui::CreateForm<customers::TEnterClF>(pos, 5551234, 0, true);
    record->Show();
    record->BtnCard.UserClick();
    record->Hide();
  }
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(RowsOf("PatCC").empty()) << "nothing saved, no card row";
  EXPECT_EQ(statement(), "F");
  token = "tok-77";
  h.driver.OnModal("TCardInfoF", view);
  {
    auto record = ui::CreateForm<customers::TEnterClF>(pos, 5551234, 0, true);
    record->Show();
    record->BtnCard.UserClick();
    record->Hide();
  }
  EXPECT_EQ(shown, 2);
  const auto cards = RowsOf("PatCC");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].at("Num"), "5551234");
  EXPECT_EQ(cards[0].at("CardNum"), "tok-77");
  EXPECT_EQ(statement(), "T");
  // A hotel account left without a card stays a hotel account.
  h.driver.OnModal("TCardInfoF", [&](ui::Form& form) {
    auto& v = dynamic_cast<payments::TCardInfoF&>(form);
    v.BitBtn1.UserClick();
  });
  {
    auto record = ui::CreateForm<customers::TEnterClF>(pos, 500, 0, true);
    record->Show();
    record->BtnCard.UserClick();
    record->Hide();
  }
  for (const Fields& r : RowsOf("pat"))
    if (r.at("Num") == "500") EXPECT_EQ(r.at("Statement"), "H") << "the card button never unmakes a hotel";
}

// The card button of a client being typed marks the client with the rest
// of what is typed: the client is stored by the record's own save, with its
// last names required and its mail and birthday rows, never by the button.
TEST_F(HotelCounter, TheCardButtonLeavesAClientBeingTypedToTheRecordsSave) {
  pos->OperRank = 5;
  h.dialogs.AcknowledgeMessages();
  auto client = [&] {
    std::vector<std::string> out;
    for (const Fields& r : RowsOf("pat"))
      if (r.at("Num") == "5550777") out.push_back(r.at("LastNames") + " " + r.at("FirstName") + " " + r.at("Statement"));
    return out;
  };
  auto record = ui::CreateForm<customers::TEnterClF>(pos, 0, 0, false);
  record->Show();
  record->EditNum.UserClick();
  record->Type("5550777\t");
  record->EditFirst.UserClick();
  record->Type("RITA");
  record->EditEmail.UserClick();
  record->Type("rita@example.org");
  for (int time = 1; time <= 2; ++time) {
    SCOPED_TRACE(time);
    h.driver.OnModal("TCardInfoF", [&](ui::Form& form) { dynamic_cast<payments::TCardInfoF&>(form).BitBtn1.UserClick(); });
    record->BtnCard.UserClick();
    EXPECT_TRUE(client().empty()) << "not stored by the card button: " << ::testing::PrintToString(client());
    EXPECT_EQ(record->EditFirst.Text(), "RITA");
  }
  record->BtnGuardar.UserClick();
  EXPECT_EQ(h.dialogs.Texts().back(), "LastName error");
  EXPECT_TRUE(client().empty());
  record->EditNum.UserClick();
  ui::UserReplaceText(record->EditNum, "5550777");
  record->Type("\t");
  record->EditLast.UserClick();
  record->Type("PEREZ");
  h.driver.OnModal("TCardInfoF", [&](ui::Form& form) { dynamic_cast<payments::TCardInfoF&>(form).BitBtn1.UserClick(); });
  record->BtnCard.UserClick();
  record->BtnGuardar.UserClick();
  record->Hide();
  EXPECT_EQ(client(), std::vector<std::string>{"PEREZ  F"});
  std::vector<std::string> mail;
  for (const Fields& r : RowsOf("EmailCli")) mail.push_back(r.at("Num") + " " + r.at("Email"));
  EXPECT_EQ(mail, std::vector<std::string>{"5550777 "}) << "stored with the client; the refused client's address gone";
}

}  // namespace
