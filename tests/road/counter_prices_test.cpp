// Price tables, fees and papers on the main window with every controller
// the program installs, driven by keys and clicks: a client's price list
// made in the price editor from price-change mode and charged at the
// counter (a missing one said), "New Price Table" over one that is there
// (No keeps it, Yes replaces it), the stocking fee every 30 days past due,
// pieces entries saved at different times, and the claims paper with the
// shop's "warning.txt" read back from a private CUPS queue.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/enter_price.h"
#include "app/main_window.h"
#include "app/pieces_by_employee.h"
#include "counter/pads.h"
#include "counter/receipt_templates.h"
#include "counter/ticket_entry.h"
#include "payments/save_dialog.h"
#include "platform/devices/spooler.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/fake_system.h"
#include "tests/app/support/shop_data.h"
#include "tests/platform/devices/support/private_cupsd.h"
#include "tests/road/counter_window.h"
#include "tests/road/road_support.h"

// A namespace of its own: the road tests are built as one unit.
namespace counterprices {

namespace fs = std::filesystem;
using apptest::Row;
using apptest::Rows;
using roadtest::Fields;

std::map<std::string, Rows> ShopRows() {
  auto line = [](const char* num, const char* pos, const char* desc, const char* price) {
    return Row{{"Num", num},      {"MenuPosition", pos}, {"Description", desc}, {"Price", price},
               {"Pieces", "1"},   {"Pieces2", "0"},      {"Class", "1"},        {"DificultyRate", "1"},
               {"BasePrice", "0"}, {"Taxable", "No"}};
  };
  std::map<std::string, Rows> rows;
  rows["system"] = {{{"Name", "Tintoreria Sol"}, {"Add1", "Calle 1"}, {"InvoiceLetter", "7"}, {"CashDrawer", "N"},
                     {"InvoiceForm", "T"}, {"TagSubrutine", "P"}, {"Tax1", "0.07"}, {"Tax2", "0"}, {"DueDays", "1"},
                     {"DueHour", "17:00:00"}, {"Inv_Text9", "."}, {"Inv_Text6", "."}}};
  rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}};
  rows["PriceT"] = {{{"Num", "1"}, {"Title", "Camisas"}}, {{"Num", "12"}, {"Title", "Cargos"}},
                    {{"Num", "50"}, {"Title", "Almidon"}}};
  rows["PriceL"] = {line("1", "1", "Camisa", "2.50"), line("1", "2", "Seda_delicada", "6.00"),
                    line("1", "3", "Blusa", "4.00"), line("50", "1", " Sin almidon", "0"),
                    {{"Num", "12"}, {"MenuPosition", "36"}, {"Description", "Almacenaje"}, {"Price", "5"},
                     {"BasePrice", "0"}, {"Taxable", "Yes"}}};
  auto client = [](const char* num, const char* last, const char* table) {
    return Row{{"Num", num},          {"Num2", "0"},          {"LastNames", last}, {"FirstName", "ANA"},
               {"Balance", "0"},      {"DollarToDate", "0"},  {"DollarQuarter", "0"}, {"ActivityCount", "0"},
               {"PTable", table}};
  };
  rows["pat"] = {client("5551234", "HOTEL SOL", "H1"), client("5559999", "LOPEZ", "H2"),
                 client("5558888", "RUIZ", "")};
  roadtest::AddSeries(rows);
  return rows;
}

const std::vector<const char*> kTables = roadtest::CounterTables({"Clasif", "PressPcs"});

// The text of a PDF, by pdftotext.
std::string PdfText(const std::string& pdf, const std::string& file) {
  std::ofstream(file, std::ios::binary) << pdf;
  std::string out;
  FILE* p = ::popen(("pdftotext -layout '" + file + "' - 2>/dev/null").c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

// One counter on a data folder "datos" inside a folder of the test's own,
// so that the price tables beside it stay the test's.
class Prices : public ::testing::Test {
 protected:
  void SetUp() override {
    roadtest::InstallAsTheProgramDoes();
    std::string pattern = (fs::temp_directory_path() / "kalvo-prices-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directory(root + "/datos");
    data = std::make_unique<apptest::ShopData>(root + "/datos");
    const auto rows = ShopRows();
    roadtest::MakeShopTables(*data, kTables, rows);
    rpt::ClearRecordedJobs();
    rpt::SetPrinterSubmit([](const std::string&, const std::string&, const std::string&, int) {});
    h.dialogs.AcknowledgeMessages();
  }
  // The main window on the folder, shown as the program shows it.
  void Open() {
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->DataFolder = data->Folder();
    pos->System = &machine;
    settings.InvoicePrinter = "Receipts";
    settings.TagPrinter = "Tags";
    settings.KalvoIni = machine.root + "/Kalvo.ini";
    std::ofstream(settings.KalvoIni, std::ios::trunc) << "[MyDirs]\r\nHostsDataFolder=No\r\n";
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
    data.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  std::string Focus() { return pos->ActiveControl() ? pos->ActiveControl()->Name() : "<none>"; }
  ui::SpeedButton& MB(int n) { return *pads->Categories.MB[std::size_t(n - 1)]; }
  std::vector<Fields> RowsOf(const std::string& table) { return roadtest::RowsOf(*data, table); }

  void SignIn() {
    if (!pos->wwDBEOperator.Enabled()) Drop();
    roadtest::SignInAtCounter(*pos, h);
  }
  // Drops the ticket in hand (F3, "Yes" when asked).
  void Drop() {
    if (pos->wwDBGrid1.Focused()) h.dialogs.Answer(ui::mrYes);
    pos->PressKey(ui::vk::F3);
  }
  // A ticket drawn with F5 for `client`, the item at `item` of menu 1 on it.
  void TicketWith(const std::string& client, int item) {
    SignIn();
    roadtest::ClientNumberAndDay(*pos, client);
    ASSERT_EQ(Focus(), "wwDBGrid1");
    pos->TMButtons[0]->UserClick();
    MB(item).UserClick();
  }
  void SaveOk() {
    h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn1.UserClick(); });
    pos->PressKey(ui::vk::F10);
  }
  // What the last line of the ticket in hand charges.
  std::string LastCharge() {
    const auto lines = RowsOf("invl");
    return lines.empty() ? "<none>" : lines.back().at("Desc") + " " + lines.back().at("Chrg");
  }
  // The price of `item` in the price table `folder`.
  std::string PriceIn(const std::string& folder, const std::string& item) {
    kdb::TKDBTable t(&data->Module());
    t.SetSessionName(data->Database().SessionName());
    t.SetDatabaseName(folder);
    t.SetTableName("PriceL");
    t.Open();
    std::string p = "<none>";
    for (t.First(); !t.Eof(); t.Next())
      if (t.FieldByName("Description").AsString() == item) p = t.FieldByName("Price").AsString();
    t.Close();
    return p;
  }
  // The price editor opened from price-change mode on the first item, with
  // `inside` run in it before it closes.
  void InTheEditor(const std::function<void(app::TEnterPriceF&)>& inside) {
    bool opened = false;
    h.driver.OnModal("TEnterPriceF", [&](ui::Form& f) {
      opened = true;
      inside(static_cast<app::TEnterPriceF&>(f));
      static_cast<app::TEnterPriceF&>(f).BitBtn1.UserClick();
    });
    pos->CambioaMenudePreciios1.Click();
    ASSERT_TRUE(pos->CambioaMenudePreciios1.Checked());
    pos->TMButtons[0]->UserClick();
    MB(1).UserClick();
    pos->Find<ui::SpeedButton>("ExitPriceSB")->UserClick();
    ASSERT_TRUE(opened);
  }
  // "New Price Table" with `name` typed, `answer` given if asked.
  static void NewPriceTable(app::TEnterPriceF& e, const std::string& name) {
    if (!e.EdNewPT.Visible()) e.BtnNewPT.UserClick();
    e.EdNewPT.SetFocus();
    e.Type("\b\b\b\b" + name);
    e.BtnNewPT.UserClick();
  }
  // The shirt's price typed in the line grid of the table the editor shows.
  static void ShirtAt(app::TEnterPriceF& e, const std::string& price) {
    ui::DBGrid& g = e.wwDBGrid1;
    int row = -1;
    for (int r = 0; r < g.RowCount(); ++r)
      if (g.CellText(r, 1) == "Camisa") row = r;
    ASSERT_GE(row, 0);
    g.UserClickCell(row, 2);
    g.UserEditCell(price);
    e.PressKey(ui::vk::Down);
  }

  ui::ScopedHeadless h;
  std::string root;
  std::unique_ptr<apptest::ShopData> data;
  apptest::FakeSystem machine;
  app::TVariablesStore settings;
  app::TPosF* pos = nullptr;
  counter::TPads* pads = nullptr;
};

// The hotel's price list made in the editor from the counter: "New Price
// Table" H1, switched to, its shirt at 9.99. A shirt for the hotel is then
// charged 9.99; for a client whose table H2 is not there, the shop's 2.50,
// and the counter says so; a client with no table of its own pays 2.50.
// "New Price Table" H1 again asks first: "No" keeps 9.99, "Yes" puts the
// shop's 2.50 back.
TEST_F(Prices, AClientsPriceListMadeInTheEditorIsChargedAtTheCounter) {
  Open();
  SignIn();
  const std::string h1 = root + "/H1";
  InTheEditor([&](app::TEnterPriceF& e) {
    NewPriceTable(e, "H1");
    ASSERT_TRUE(fs::is_directory(h1)) << ::testing::PrintToString(h.dialogs.Texts());
    e.BtnChangePT.UserClick();
    ASSERT_EQ(e.CBPriceTables.Items.Count(), 1);
    e.CBPriceTables.UserSelect(0);
    ASSERT_EQ(e.EdPriceFolder.Text(), "H1");
    ShirtAt(e, "9.99");
  });
  EXPECT_EQ(PriceIn(h1, "Camisa"), "9.99");
  EXPECT_EQ(PriceIn(data->Folder(), "Camisa"), "2.5") << "the shop's own price stays";

  struct Case {
    const char* client;
    const char* charged;
    const char* said;
  } cases[] = {
      {"5551234", "Ca Camisa 9.99", ""},
      {"5559999", "Ca Camisa 2.5",
       "No se encontro la tabla de precios \"H2\" del cliente: se cobran los precios de la tienda."},
      {"5558888", "Ca Camisa 2.5", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    const std::size_t before = h.dialogs.Texts().size();
    TicketWith(c.client, 1);
    EXPECT_EQ(LastCharge(), c.charged);
    const auto all = h.dialogs.Texts();
    const std::vector<std::string> said(all.begin() + long(before), all.end());
    EXPECT_EQ(said, *c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{});
    Drop();
  }

  // Over the table that is there: asked, and "No" leaves it as it was.
  const std::string asked = "La tabla de precios \"H1\" ya existe. ¿Desea reemplazar sus precios con los de la tienda?";
  for (int answer : {ui::mrNo, ui::mrYes}) {
    SCOPED_TRACE(answer == ui::mrYes ? "Yes" : "No");
    SignIn();
    const std::size_t before = h.dialogs.Shown().size();
    InTheEditor([&](app::TEnterPriceF& e) {
      h.dialogs.Answer(answer);
      NewPriceTable(e, "H1");
    });
    ASSERT_EQ(h.dialogs.Shown().size(), before + 1) << ::testing::PrintToString(h.dialogs.Texts());
    EXPECT_EQ(h.dialogs.Shown()[before].text, asked);
    EXPECT_EQ(PriceIn(h1, "Camisa"), answer == ui::mrYes ? "2.5" : "9.99");
    TicketWith("5551234", 1);
    EXPECT_EQ(LastCharge(), answer == ui::mrYes ? "Ca Camisa 2.5" : "Ca Camisa 9.99");
    Drop();
  }
}

// A ticket saved at the counter and left uncollected: the stocking fee
// comes with every whole 30 days past its due date, at 30, 60, 90, 120 and
// 150 days, once each, whatever the days between.
TEST_F(Prices, TheStockingFeeComesEveryThirtyDaysPastDue) {
  Open();
  TicketWith("5558888", 3);  // a blouse, 4.00, due tomorrow
  SaveOk();
  ASSERT_EQ(RowsOf("inv").size(), 1u);
  const std::string num = RowsOf("inv")[0].at("Num");
  const auto due = std::chrono::sys_days(std::chrono::year(2026) / 1 / 6);
  auto at = [&](int days) {
    const std::chrono::year_month_day d{due + std::chrono::days(days)};
    return ui::MakeDateTime(int(d.year()), int(unsigned(d.month())), int(unsigned(d.day())), 9, 0);
  };
  struct Case {
    int days;
    int fees;  // fee lines on the ticket afterwards
    const char* cat;
    const char* total;
  } cases[] = {{29, 0, "", "4"},  {30, 1, "2", "9"},   {31, 1, "2", "9"},   {59, 1, "2", "9"},
               {60, 2, "3", "14"}, {89, 2, "3", "14"},  {90, 3, "4", "19"},  {120, 4, "5", "24"},
               {150, 5, "6", "29"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.days) + " days past due");
    h.clock.Set(at(c.days));
    pos->SBLCharge.UserClick();
    pos->SBLCharge.UserClick();  // the same period is never charged twice
    int fees = 0;
    for (const Fields& l : RowsOf("invl"))
      if (l.at("Num") == num && l.at("Dist") == "97") ++fees;
    EXPECT_EQ(fees, c.fees);
    const Fields inv = RowsOf("inv").at(0);
    EXPECT_EQ(inv.at("Cat"), c.cat);
    EXPECT_EQ(inv.at("Total"), c.total);
  }
}

// The pieces form opened from the main window's menu: entries saved while
// it stays open each carry the time they were saved at.
TEST_F(Prices, PiecesEntriesSavedAtDifferentTimesKeepTheirOwnTimes) {
  Open();
  h.clock.Set(ui::MakeDateTime(2026, 1, 5, 18, 0));
  h.driver.OnModal("TPiecesByEmplF", [&](ui::Form& form) {
    auto& f = static_cast<app::TPiecesByEmplF&>(form);
    f.DateTimePicker1.DroppedDown = false;
    for (const char* entry : {"JO40", "AL12", "JO7"}) {
      f.Type(entry);
      f.BtnGuarda.UserClick();
      h.clock.Advance(std::chrono::minutes(75));
    }
    f.BitBtn1.UserClick();
  });
  pos->EmployeePcs1.Click();
  std::vector<std::string> entries;
  for (const Fields& r : RowsOf("PressPcs")) entries.push_back(r.at("Employee") + " " + r.at("Pieces"));
  EXPECT_EQ(entries, (std::vector<std::string>{"JO 40", "AL 12", "JO 7"}));
  // 18:00, 19:15 and 20:30, each its own.
  kdb::TKDBTable& p = data->Open("PressPcs");
  std::vector<int> minutes;
  for (p.First(); !p.Eof(); p.Next())
    minutes.push_back(int(std::lround(p.FieldByName("Time").AsDateTime() * 1440)) % 1440);
  p.Close();
  EXPECT_EQ(minutes, (std::vector<int>{18 * 60, 19 * 60 + 15, 20 * 60 + 30}));
}

// A ticket holding an item marked "_" prints the claims paper after its
// receipt: its title, the ticket's number and the shop's claims rules from
// "warning.txt" in the working folder, read back from the printed job.
TEST_F(Prices, TheClaimsPaperPrintsTheShopsWarningText) {
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener receipts;
  ASSERT_TRUE(cupsd.AddRawQueue("Receipts", receipts.Port()));
  devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  rpt::SetPrinterSubmit({});  // the PDFs go to the spooler
  struct Unset {
    ~Unset() { devices::SetSpooler(nullptr); }
  } unset;
  std::ofstream(machine.CurrentFolder() + "/warning.txt") << "Reclamaciones dentro de 30 dias con este recibo.";
  std::ofstream(machine.ProgramFolder() + "/warning.txt") << "Texto del programa.";
  Open();
  TicketWith("5558888", 2);  // "Seda_delicada"
  SaveOk();
  ASSERT_EQ(RowsOf("inv").size(), 1u) << ::testing::PrintToString(h.dialogs.Texts());
  const std::string num = RowsOf("inv")[0].at("Num");
  std::vector<std::string> templates;
  for (const auto& j : rpt::RecordedJobs())
    if (j.Printer == "Receipts") templates.push_back(j.TemplateName);
  const auto jobs = receipts.WaitForJobs(templates.size());
  ASSERT_EQ(jobs.size(), templates.size()) << ::testing::PrintToString(templates);
  std::string claims;
  for (std::size_t i = 0; i < jobs.size(); ++i)
    if (templates[i] == counter::kWarningTemplate) claims = PdfText(jobs[i], data->Folder() + "/claims.pdf");
  ASSERT_FALSE(claims.empty()) << ::testing::PrintToString(templates);
  EXPECT_NE(claims.find("Normas de reclamacion"), std::string::npos) << claims;
  EXPECT_NE(claims.find(num), std::string::npos) << claims;
  // The text as the paper wraps it.
  EXPECT_NE(claims.find("Reclamaciones dentro de 30 dias"), std::string::npos) << claims;
  EXPECT_NE(claims.find("este recibo."), std::string::npos) << claims;
  EXPECT_EQ(claims.find("Texto del programa"), std::string::npos) << claims;
}

}  // namespace counterprices
