// The counter's controls on the main window with every controller the
// program installs: ticket numbers held by a counter (two real processes),
// Enter in an invoice field a button waits on, the automatic discount of a
// ticket saved again, the sale by weight without a reading, the loyalty
// coupon printed, read back and redeemed, the drawer report at a private
// CUPS queue, the proposed due date, the promised-pieces rebuild and the
// stocking fee killed part-way, a client numbered by a ten-digit telephone
// from item to pick-up, and F4 between tickets beside another counter.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QWidget>
#include <unistd.h>
#include "shop/counter_controllers.h"
#include "app/main_window.h"
#include "app/schema.h"
#include "counter/by_pound_form.h"
#include "counter/counter_payments.h"
#include "counter/pickup.h"
#include "counter/quick_ticket.h"
#include "customers/client_finder.h"
#include "counter/pads.h"
#include "counter/receipt_templates.h"
#include "counter/ticket_entry.h"
#include "tests/payments/support/money_check.h"
#include "engine/dataset/kdb_engine_component.h"
#include "payments/choose_form.h"
#include "payments/cobro1_form.h"
#include "payments/save_dialog.h"
#include "platform/devices/spooler.h"
#include "platform/report/report.h"
#include "platform/report/store.h"
#include "platform/ui/application.h"
#include "tests/road/counter_window.h"
#include "tests/road/road_support.h"
#include "platform/ui/testing.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/shop_data.h"
#include "tests/platform/devices/support/private_cupsd.h"
#include "tests/support/kdb_test_support.h"

namespace {

using apptest::Row;
using apptest::Rows;
using Fields = std::map<std::string, std::string>;
using Tables = std::map<std::string, Rows>;

const char* kCounterB = "--kalvo-counter-b";

// The flags of the system row with `c` at `position` (1-based).
std::string FlagAt(int position, char c) {
  std::string f(std::size_t(position), ' ');
  f[0] = '.';
  f[std::size_t(position - 1)] = c;
  return f;
}

Tables ShopRows() {
  auto line = [](const char* num, const char* pos, const char* desc, const char* price, const char* pieces,
                 const char* cls) {
    return Row{{"Num", num},       {"MenuPosition", pos}, {"Description", desc}, {"Price", price},
               {"Pieces", pieces}, {"Pieces2", "0"},      {"Class", cls},        {"DificultyRate", "1"},
               {"BasePrice", price}, {"Taxable", "No"}};
  };
  Tables rows;
  rows["system"] = {{{"Name", "Tintoreria Sol"}, {"Add1", "Calle 1"}, {"Add2", "San Juan"}, {"InvoiceLetter", "7"},
                     {"CashDrawer", "N"}, {"InvoiceForm", "T"}, {"TagSubrutine", "P"}, {"Tax1", "0.07"},
                     {"Tax2", "0"}, {"DueDays", "1"}, {"DueHour", "17:00:00"}, {"Inv_Text9", "."},
                     {"Inv_Text6", "."}}};
  rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}};
  rows["PriceT"] = {{{"Num", "1"}, {"Title", "Camisas"}}, {{"Num", "3"}, {"Title", "Pantalones"}},
                    {{"Num", "11"}, {"Title", "Descuentos"}}, {{"Num", "12"}, {"Title", "Cargos"}},
                    {{"Num", "50"}, {"Title", "Almidon"}}};
  rows["PriceL"] = {line("1", "1", "Camisa", "2.50", "1", "2"),    line("1", "3", "Blusa", "4.00", "1", "2"),
                    line("1", "4", "Traje 2pz", "9.75", "2", "1"), line("3", "5", "Pantalon", "3.00", "1", "3"),
                    line("50", "1", " Sin almidon", "0", "0", "0"),
                    {{"Num", "11"}, {"MenuPosition", "36"}, {"Description", "Cupon 5"}, {"Price", "-5"},
                     {"Pieces", "30"}, {"Pieces2", "7"}, {"BasePrice", "150"}, {"UpchMenu", "60"}},
                    {{"Num", "12"}, {"MenuPosition", "36"}, {"Description", "Almacenaje"}, {"Price", "5"},
                     {"BasePrice", "0"}, {"Taxable", "Yes"}}};
  auto client = [](const char* num, const char* last, const char* discount, const char* visits) {
    return Row{{"Num", num},         {"Num2", "0"},         {"LastNames", last},     {"FirstName", "ANA"},
               {"Balance", "0"},     {"DollarToDate", "0"}, {"DollarQuarter", "0"}, {"ActivityCount", visits},
               {"DiscountPerc", discount}};
  };
  rows["pat"] = {client("5551234", "GARCIA", "0", "0"), client("5559999", "LOPEZ", "10", "0"),
                 client("5558888", "RUIZ", "10", "0"), client("5557777", "MORA", "0", "10"),
                 client("7875551234", "NIEVES", "0", "0")};
  rows["Department"] = {{{"Num", "1"}, {"Name", "Lavado"}, {"Pieces", "10"}},
                        {{"Num", "2"}, {"Name", "Camisas"}, {"Pieces", "10"}},
                        {{"Num", "11"}, {"Name", "Total"}, {"Pieces", "100"}}};
  rows["SysINum"] = {{{"InvNum", "1000"}}};
  rows["SysNum"] = {{{"ClientNum", "7000"}}};
  rows["InvNumF6"] = {{{"Num", "500"}}};
  for (int i = 1; i <= 10; ++i) rows["Shift"].push_back({{"Number", std::to_string(i == 1 ? 3 : i)}});
  rows["Discount"] = {{{"Desc", "Empleado"}}, {{"Desc", "Sin Tax"}}, {{"Desc", "Promo"}}};
  rows["Balance"] = {{{"Description", "Lavado x libra"}, {"MinimumWeight", "5"}, {"MinimumAmount", "8"},
                      {"AmntPerWeight1", "1.25"}, {"AmntPerWeight2", "1"}, {"AmntPerWeight3", "2"}, {"Com", "99"}}};
  return rows;
}

const std::vector<const char*> kTables = roadtest::CounterTables();

// One counter: the program's main window with every controller, on a data
// folder made from `rows` or on one another process made.
class Counter {
 public:
  explicit Counter(const Tables& rows, const std::string& existing = {},
                   ui::DateTime now = ui::MakeDateTime(2026, 1, 5, 9, 0))
      : h(now), data(existing.empty() ? std::make_unique<apptest::ShopData>()
                                      : std::make_unique<apptest::ShopData>(existing)) {
    app::InstallCounterControllers();
    rpt::ClearRecordedJobs();
    rpt::SetPrinterSubmit([this](const std::string& queue, const std::string& pdf, const std::string&, int) {
      printed.push_back(queue);
      pdfs.push_back(pdf);
    });
    if (existing.empty()) {
      roadtest::MakeShopTables(*data, kTables, rows);
    }
    h.dialogs.AcknowledgeMessages();
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->DataFolder = data->Folder();
    settings.InvoicePrinter = "Receipts";
    settings.TagPrinter = "Tags";
    settings.CashDrawerPrinter = "Drawer";
    if (!existing.empty()) {
      // A counter opening another's folder is another workstation: it does
      // not host the data (nor is it asked for the week's backups).
      hostIni_ = (std::filesystem::temp_directory_path() / ("kalvo_counter_" + std::to_string(::getpid()) + ".ini"))
                     .string();
      std::ofstream(hostIni_, std::ios::trunc) << "[MyDirs]\r\nHostsDataFolder=No\r\n";
      settings.KalvoIni = hostIni_;
    }
    pos->VariablesF = &settings;
    pos->Show();
    for (const auto& c : pos->Controllers) {
      if (auto* p = dynamic_cast<counter::TPads*>(c.get())) pads = p;
      if (auto* e = dynamic_cast<counter::TTicketEntry*>(c.get())) entry = e;
    }
  }
  ~Counter() {
    ui::App().FreeForms();
    rpt::SetPrinterSubmit({});
    if (!hostIni_.empty()) std::filesystem::remove(hostIni_);
  }

  std::string Focus() { return pos->ActiveControl() ? pos->ActiveControl()->Name() : "<none>"; }
  ui::SpeedButton& MB(int n) { return *pads->Categories.MB[std::size_t(n - 1)]; }
  std::vector<std::string> Messages() { return h.dialogs.Texts(); }

  // Drops the ticket in hand (F3, "Yes" when asked).
  void Drop() {
    if (pos->wwDBGrid1.Focused() || entry->wwDBENumi->Focused()) h.dialogs.Answer(ui::mrYes);
    pos->PressKey(ui::vk::F3);
  }
  // The operator, by code and password the first time; the menus the
  // ticket locked open again a moment later.
  void SignIn() {
    if (!pos->wwDBEOperator.Enabled()) Drop();
    roadtest::SignInAtCounter(*pos, h);
  }
  // "Recalcula Piezas Prometidas", once the menus are open.
  void Rebuild() {
    h.clock.Advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(pos->RecalculaPiezasPrometidas1.Enabled());
    pos->RecalculaPiezasPrometidas1.Click();
  }
  std::string AllMessages() { return ::testing::PrintToString(Messages()); }
  // Operator and client; the invoice field waits for a number.
  void UpToNumber(const std::string& client = "5551234") {
    SignIn();
    pos->wwDBECliNum.SetFocus();
    pos->Type(client + "\r");
    pos->wwDBEInvNum.UserClick();
  }
  // The due date proposed and its first time: the grid takes the lines.
  void UpToLines() {
    pos->Type("\r");
    pos->wwDBComboBox2.UserSelect(2);
  }
  // A ticket drawn with F5, `items` of menu 1 on it.
  void TicketWith(const std::vector<int>& items, const std::string& client = "5551234") {
    UpToNumber(client);
    pos->SpeedButton24.UserClick();
    UpToLines();
    pos->TMButtons[0]->UserClick();
    for (int i : items) MB(i).UserClick();
  }
  void SaveOk() {
    h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn1.UserClick(); });
    pos->PressKey(ui::vk::F10);
  }

  std::vector<Fields> RowsOf(const std::string& table) { return roadtest::RowsOf(*data, table); }
  std::vector<Fields> RowsWith(const std::string& table, const std::string& num) {
    std::vector<Fields> out;
    for (const Fields& r : RowsOf(table))
      if (r.at("Num") == num) out.push_back(r);
    return out;
  }

  ui::ScopedHeadless h;
  std::unique_ptr<apptest::ShopData> data;
  app::TVariablesStore settings;
  std::string hostIni_;  // the INI file of a second workstation
  app::TPosF* pos = nullptr;
  counter::TPads* pads = nullptr;
  counter::TTicketEntry* entry = nullptr;
  std::vector<std::string> printed, pdfs;
};

// ---- another counter, in a process of its own ----

// Kills this process at the `n`th row written to `table` (a workstation
// dying in the middle of a write).
void DieAtInsert(const std::string& table, int n) {
  static int seen = 0;
  seen = 0;
  auto die = [table, n](void*, kdb::TKDBSession*, kdb::TKDBDatabase*, const std::string& name,
                        kdb::dataset::TKDBRecord&) {
    std::string lower = name;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == table && ++seen >= n) ::raise(SIGKILL);
  };
  kdb::EngineInstance()->AfterInsertTrigger = die;
}

// Commands, one a line: "counts FOLDER" (the promised pieces stored there),
// "client N" (client N taken on a new ticket, held while it is),
// "open FOLDER [DAYS]" (the window on that folder,
// DAYS after the test's Monday), "typed N" (a ticket started on the typed
// number N with one line), "f5" (a number drawn), "die" (killed at once), "rebuild-dies" (the
// promised pieces rebuilt, dying part-way), "fee-dies" (the stocking fee,
// dying part-way).
void RunCounterB() {
  std::unique_ptr<Counter> c;
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream cmd(line);
    std::string verb, answer = "ok";
    cmd >> verb;
    try {
      if (verb == "open") {
        std::string folder;
        int days = 0;
        cmd >> folder >> days;
        c = std::make_unique<Counter>(Tables{}, folder, ui::MakeDateTime(2026, 1, 5, 9, 0) + std::chrono::days(days));
      } else if (verb == "typed") {
        std::string n;
        cmd >> n;
        // A counter with a ticket in hand types the next number over the
        // one its invoice field shows, as an operator overtypes it.
        if (c->pos->wwDBEInvNum.Text().empty()) {
          c->UpToNumber("5559999");
        } else {
          c->pos->wwDBEInvNum.UserClick();
          c->pos->wwDBEInvNum.Text = "";
        }
        c->pos->Type(n);
        c->pos->PressKey(ui::vk::Tab);
        const auto messages = c->Messages();
        if (!messages.empty()) {
          answer = "refused " + messages.back();
        } else {
          c->UpToLines();
          c->pos->TMButtons[0]->UserClick();
          c->MB(3).UserClick();  // a blouse: its line is posted under the typed number
          answer = "ok " + std::to_string(c->RowsWith("invl", n).size());
        }
      } else if (verb == "die") {
        // A counter that stops with a ticket in hand, its lines written out.
        for (int i = 0; i < c->pos->parts_->ComponentCount(); ++i)
          if (auto* t = dynamic_cast<kdb::TKDBTable*>(c->pos->parts_->Components(i)); t && t->Active())
            t->FlushBuffers();
        ::raise(SIGKILL);
      } else if (verb == "client") {
        std::string n;
        cmd >> n;
        c->UpToNumber(n);
        answer = c->pos->wwTBLPat->State() == kdb::dsEdit ? "ok held" : "not held " + c->AllMessages();
      } else if (verb == "f5") {
        c->UpToNumber("5559999");
        c->pos->SpeedButton24.UserClick();
        answer = "ok " + c->pos->wwDBEInvNum.Text();
      } else if (verb == "lines") {
        std::string folder, n;
        cmd >> folder >> n;
        apptest::ShopData data(folder);
        int count = 0;
        for (const Fields& r : roadtest::RowsOf(data, "invl")) count += r.at("Num") == n;
        answer = "ok " + std::to_string(count);
      } else if (verb == "counts") {
        // The promised pieces as the folder holds them, read without a
        // window (whose showing recounts them).
        std::string folder;
        cmd >> folder;
        apptest::ShopData data(folder);
        kdb::TKDBTable& t = data.Open("countpc");
        for (t.First(); !t.Eof(); t.Next())
          answer += " " + t.FieldByName("DDate").AsString().substr(0, 10) + "=" + t.FieldByName("Pices2").AsString();
        t.Close();
      } else if (verb == "rebuild-dies") {
        DieAtInsert("countpc", 1);
        c->Rebuild();
        answer = "not killed " + c->AllMessages();
      } else if (verb == "fee-dies") {
        DieAtInsert("histl", 1);
        c->pos->SBLCharge.UserClick();
        answer = "not killed " + c->AllMessages();
      } else {
        answer = "unknown";
      }
    } catch (const std::exception& e) {
      answer = std::string("error ") + e.what();
    }
    std::cout << answer << std::endl;
  }
  c.reset();
}

class CounterBEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RunCounterB();
    std::cout.flush();
    ::_exit(0);
  }
};

struct CounterBDispatch {
  CounterBDispatch() {
    if (kdbtest::StartedAs(kCounterB)) ::testing::AddGlobalTestEnvironment(new CounterBEnvironment);
  }
} counterBDispatch;

// ---- ticket numbers ----

TEST(CounterNumbers, ANumberHeldByOneCounterIsNeverHandedOutOrStartedByAnother) {
  Counter a(ShopRows());
  kdbtest::ScriptedChild b(kCounterB);
  kdbtest::WaitReady(b);
  ASSERT_EQ(b.Command("open " + a.data->Folder()), "ok");

  // B types the pre-printed 1001 and enters a line; A's F5 passes it over.
  ASSERT_EQ(b.Command("typed 1001"), "ok 1");
  a.UpToNumber();
  a.pos->SpeedButton24.UserClick();
  EXPECT_EQ(a.pos->wwDBEInvNum.Text(), "1002");
  // A's 1002 is held before any line is on it: B's F5 and B's typing pass
  // it over or refuse it.
  EXPECT_EQ(b.Command("f5"), "ok 1003");
  EXPECT_EQ(b.Command("typed 1002"),
            "refused Factura esta siendo usada por otro terminal. Favor de trabajar en otra factura.");

  // A typing the number B holds in hand is refused on A's screen too, and
  // A's ticket is not started on it.
  a.pos->wwDBEInvNum.UserClick();  // A overtypes the 1002 it holds
  a.pos->wwDBEInvNum.Text = "";
  a.pos->Type("1003");
  a.pos->PressKey(ui::vk::Tab);
  ASSERT_FALSE(a.Messages().empty());
  EXPECT_EQ(a.Messages().back(), "Factura esta siendo usada por otro terminal. Favor de trabajar en otra factura.");
  EXPECT_NE(a.pos->wwTBLInv->FieldByName("Num").AsInteger(), 1003);
  EXPECT_TRUE(a.h.Problems().empty()) << ::testing::PrintToString(a.h.Problems());
}

TEST(CounterNumbers, LinesLeftByADeadCounterNeverJoinANewTicketOnItsNumber) {
  Counter a(ShopRows());
  // The folder as a process opening it afresh reads it.
  kdbtest::ScriptedChild reader(kCounterB);
  kdbtest::WaitReady(reader);
  const std::string lines1001 = "lines " + a.data->Folder() + " 1001";
  {
    kdbtest::ScriptedChild b(kCounterB);
    kdbtest::WaitReady(b);
    ASSERT_EQ(b.Command("open " + a.data->Folder()), "ok");
    ASSERT_EQ(b.Command("typed 1001"), "ok 1");
    EXPECT_EQ(b.Command("die"), "broken");
  }
  ASSERT_EQ(reader.Command(lines1001), "ok 1") << "the dead counter's blouse is left behind";

  // A types the same pre-printed number: the ticket starts without the
  // blouse, takes its own shirt and saves with it alone.
  testing::internal::CaptureStderr();
  a.UpToNumber();
  a.pos->Type("1001");
  a.pos->PressKey(ui::vk::Tab);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(a.Messages().empty()) << a.AllMessages();
  EXPECT_EQ(reader.Command(lines1001), "ok 0");
  EXPECT_NE(log.find("ticket 1001: 1 line(s) of a ticket never saved were removed"),
            std::string::npos)
      << log;
  a.UpToLines();
  a.pos->TMButtons[0]->UserClick();
  a.MB(1).UserClick();
  a.SaveOk();
  EXPECT_EQ(reader.Command(lines1001), "ok 1");
  const auto saved = a.RowsWith("histl", "1001");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_NE(saved[0].at("Desc").find("Camisa"), std::string::npos) << saved[0].at("Desc");
}

// ---- Enter in an invoice field a button waits on ----

TEST(CounterWaitingField, EnterHandsTheNumberToTheButtonThatPaintedTheField) {
  Counter c(ShopRows());
  c.TicketWith({3});
  c.SaveOk();
  ASSERT_EQ(c.RowsWith("inv", "1001").size(), 1u);
  struct Case {
    const char* name;
    std::function<void()> paint;  // leaves the field waiting (or not)
    ui::Color color;
    bool reprinted;
    const char* paymentPage;  // "" no payment form, "deposit" or "full"
  } cases[] = {
      {"F7 on an empty field: reprint", [&] { c.pos->PressKey(ui::vk::F7); }, ui::clAqua, true, ""},
      {"F11 on an empty field: deposit", [&] { c.pos->PagoAdelantado1.Click(); }, ui::clSilver, false, "deposit"},
      {"a plain field: pick-up", [] {}, ui::clYellow, false, "full"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c.SignIn();
    c.pos->wwDBEInvNum.UserClick();
    k.paint();
    ASSERT_TRUE(c.pos->wwDBEInvNum.Focused()) << c.Focus();
    EXPECT_EQ(c.pos->wwDBEInvNum.Color(), k.color);
    rpt::ClearRecordedJobs();
    std::string page;
    c.h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
      auto& f = dynamic_cast<payments::Tcobro1F&>(form);
      page = f.BitBtnPrepago.Visible() ? "deposit" : "full";
      f.ModalResult = ui::mrCancel;
    });
    c.pos->Type("1001\r");
    bool reprint = false;
    for (const rpt::RecordedJob& j : rpt::RecordedJobs()) reprint = reprint || j.AllText().find("REIMPRESION") != std::string::npos;
    EXPECT_EQ(reprint, k.reprinted);
    EXPECT_EQ(page, k.paymentPage);
    EXPECT_EQ(c.RowsWith("inv", "1001").size(), 1u) << "the ticket stays open";
    c.pos->wwDBEOperator.SetFocus();
  }
}

// ---- a client numbered by a ten-digit telephone ----

// The whole number is the client everywhere on the ticket: the item pad
// takes it, the grid names it, a counter collecting its ticket meets
// another counter's hold on it, and the change of client types it whole.
TEST(CounterTenDigitClient, ItemsNameHoldAndChangeOfClientTakeTheWholeNumber) {
  Tables rows = ShopRows();
  rows["system"][0].push_back({"AreaCode", "10"});  // client numbers with their area code
  rows["RouteCl"] = {{{"ClientNum", "7875551234"}, {"ClientNum2", "0"}, {"Num", "4"}, {"Order", "3.5"}}};
  Counter a(rows);
  a.TicketWith({1, 3}, "7875551234");
  EXPECT_EQ(a.pos->wwTBLInv->FieldByName("PatName").AsString(), "NIEVES, ANA");
  a.SaveOk();
  ASSERT_EQ(a.RowsWith("histl", "1001").size(), 2u) << a.AllMessages();
  ASSERT_EQ(a.RowsWith("inv", "1001").size(), 1u);
  EXPECT_EQ(a.RowsWith("inv", "1001")[0].at("Pat"), "7875551234");

  {
    kdbtest::ScriptedChild b(kCounterB);
    kdbtest::WaitReady(b);
    ASSERT_EQ(b.Command("open " + a.data->Folder()), "ok");
    // Saved, the counter waits for the next operator and has let the client go.
    ASSERT_EQ(b.Command("client 7875551234"), "ok held");
    bool paymentShown = false;
    a.h.driver.OnModal("Tcobro1F", [&](ui::Form& f) {
      paymentShown = true;
      f.ModalResult = ui::mrCancel;
    });
    a.SignIn();
    a.pos->wwDBEInvNum.UserClick();
    a.pos->Type("1001");
    a.pos->PressKey(ui::vk::Tab);
    EXPECT_FALSE(paymentShown) << "the client another counter holds is left to it";
    ASSERT_FALSE(a.Messages().empty());
    EXPECT_EQ(a.Messages().back(), "Cliente es usado por otro terminal use otro cliente.006");
    EXPECT_TRUE(a.pos->wwDBEOperator.Focused()) << a.Focus();
    EXPECT_EQ(a.pos->wwTBLInv->State(), kdb::dsInsert) << "a blank ticket waits, not the refused one";
    EXPECT_EQ(a.pos->wwDBEOperator.Text(), "");
  }

  // F4 between tickets lists the client's open tickets.
  int listed = -1;
  a.h.driver.OnModal("TChooseF", [&](ui::Form& f) {
    listed = dynamic_cast<payments::TChooseF&>(f).wwTblinvbyP->RecordCount();
    f.ModalResult = ui::mrCancel;
  });
  a.SignIn();
  a.pos->wwDBECliNum.SetFocus();
  a.pos->Type("7875551234\r");
  a.pos->PressKey(ui::vk::F4);
  EXPECT_EQ(listed, 1);
  // "Ruta", on the ticket panel of the client's ticket, takes the client's
  // own stop.
  a.SignIn();
  a.pos->wwDBECliNum.SetFocus();
  a.pos->Type("7875551234\r");
  a.pos->wwDBEInvNum.UserClick();
  ASSERT_TRUE(a.pos->SBRoute.Showing()) << a.Focus();
  a.pos->SBRoute.UserClick();
  EXPECT_EQ(a.pos->ROrder, "3.5");
  EXPECT_EQ(a.pos->Croute, "4");

  // A shirt of GARCIA's goes to NIEVES, typed whole in the change dialog.
  a.TicketWith({1});
  a.SaveOk();
  ASSERT_EQ(a.RowsWith("inv", "1002").size(), 1u);
  a.h.driver.OnModal("TChangeInvFF", [&](ui::Form& form) {
    auto& d = dynamic_cast<counter::TChangeInvFF&>(form);
    d.wwDBEdit1.Text = "1002";
    d.PressKey(ui::vk::Return);
    d.Edit2.Text = "";
    d.Type("7875551234\r");
    EXPECT_EQ(d.Edit3.Text(), "NIEVES, ANA");
    EXPECT_TRUE(d.BitBtn1.Visible());
    d.BitBtn1.UserClick();
  });
  a.SignIn();
  a.pos->Cambia1.Click();
  EXPECT_EQ(a.pos->ChangeInv, "A");
  EXPECT_EQ(a.pos->wwTBLInv->FieldByName("Pat").AsLargeInt(), 7875551234);
}

// ---- the automatic discount ----

TEST(CounterDiscount, ATicketSavedAgainHasOneDiscountOnItsUndiscountedSum) {
  Counter c(ShopRows());
  int asked = 0;
  c.h.driver.OnModal("TDiscDlgF", [&](ui::Form& f) {
    ++asked;
    static_cast<payments::TDiscDlgF&>(f).OKBtn.UserClick();
  });
  c.TicketWith({3, 4}, "5559999");  // 4.00 + 9.75 = 13.75 for a client with 10 %
  c.SaveOk();
  auto discountOf = [&] {
    std::vector<std::string> out;
    for (const Fields& l : c.RowsWith("invl", "1001"))
      if (l.at("Dist") == "99") out.push_back(l.at("Chrg"));
    return out;
  };
  // 10 % of 13.75 = 1.375, to the next five cents: 1.40.
  EXPECT_EQ(c.RowsWith("inv", "1001")[0]["Total"], "12.35");
  EXPECT_EQ(discountOf(), std::vector<std::string>{"-1.4"});
  EXPECT_EQ(asked, 1);

  // The ticket goes to another client of 10 % and gets a shirt: the
  // discount is worked out again on 13.75 + 2.50 = 16.25, not added to.
  c.h.driver.OnModal("TPatLookDlg", [](ui::Form& f) {
    f.Type("RUIZ");
    static_cast<customers::TPatLookDlg&>(f).OKBtn.UserClick();
  });
  c.h.driver.OnModal("TChangeInvFF", [](ui::Form& form) {
    auto& d = static_cast<counter::TChangeInvFF&>(form);
    form.PressKey(ui::vk::Return);  // leaves the ticket number
    d.Button1.UserClick();          // "# Cliente": picked by last name
    EXPECT_EQ(d.Edit2.Text(), "5558888");
    EXPECT_EQ(d.Edit3.Text(), "RUIZ, ANA");
    ASSERT_TRUE(d.BitBtn1.Visible());
    d.BitBtn1.UserClick();
  });
  c.SignIn();
  c.pos->wwDBEInvNum.UserClick();
  c.pos->Type("1001");
  c.pos->Cambia1.Click();
  ASSERT_EQ(c.pos->ChangeInv, "A");
  ASSERT_TRUE(c.pos->wwDbdatet.Focused()) << c.Focus();
  c.UpToLines();
  c.pos->TMButtons[0]->UserClick();
  c.MB(1).UserClick();
  c.SaveOk();
  // 1.625 -> 1.65: 16.25 - 1.65 = 14.60 (a second discount on the
  // discounted 14.85 would give 13.35).
  EXPECT_EQ(c.RowsWith("inv", "1001")[0]["Total"], "14.6");
  EXPECT_EQ(discountOf(), std::vector<std::string>{"-1.65"});
  EXPECT_EQ(asked, 1) << "a discount once granted is not asked for again";
  auto day = c.RowsOf("day");
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0]["TotSale"], "14.6");
  EXPECT_EQ(day[0]["CupDisc"], "-1.65");
  auto hist = c.RowsWith("hist", "1001");
  ASSERT_EQ(hist.size(), 1u);
  EXPECT_EQ(hist[0]["Total"], "14.6");
}

// ---- sale by weight ----

TEST(CounterWeight, OkWithoutAReadingChargesNothingAndARateNeverGoesBelowTheMinimum) {
  Tables rows = ShopRows();
  rows["system"][0].push_back({"Inv_Text9", FlagAt(31, 'y')});
  rows["system"][0].erase(std::find_if(rows["system"][0].begin(), rows["system"][0].end(),
                                       [](const auto& f) { return f.first == "Inv_Text9"; }));
  Counter c(rows);
  c.TicketWith({});
  // First bag: 3 lb typed, below the minimum weight of 5: 5 x 1.25 = 6.25,
  // then the minimum charge 8.00; at the 1.00 rate still 8.00.
  std::vector<std::string> totals;
  c.h.driver.OnModal("TNoBalanceF", [](ui::Form& f) {
    // On the touch keypad: the "0" proposed goes, "3" comes, Enter.
    auto& keys = static_cast<counter::TNoBalanceF&>(f).TouchKeyboard1;
    keys.KeyOf("3")->UserClick();
    keys.KeyOf("Enter")->UserClick();
  });
  c.h.driver.OnModal("TByPoundF", [&](ui::Form& form) {
    auto& f = static_cast<counter::TByPoundF&>(form);
    totals.push_back(f.Label2.Caption());
    f.RadioGroup1.UserSelect(1);
    totals.push_back(f.Label2.Caption());
    f.BitBtn1.UserClick();
  });
  c.pos->TMButtons[10]->UserClick();
  EXPECT_EQ(totals, (std::vector<std::string>{"$8.00", "$8.00"}));

  // Second bag: the scale gives nothing (the typed weight left empty); OK
  // is refused with a word, and Cancel adds nothing.
  bool refused = false;
  c.h.driver.OnModal("TNoBalanceF", [](ui::Form& f) {
    static_cast<counter::TNoBalanceF&>(f).wwDBEdit1.Text = "";
    f.Type("\r");
  });
  c.h.driver.OnModal("TByPoundF", [&](ui::Form& form) {
    auto& f = static_cast<counter::TByPoundF&>(form);
    const std::size_t before = c.Messages().size();
    f.BitBtn1.UserClick();
    refused = c.Messages().size() == before + 1 && f.ModalResult() == ui::mrNone;
    EXPECT_EQ(f.Label2.Caption(), "") << "the last bag's price is gone";
    f.BitBtn2.UserClick();
  });
  c.pos->TMButtons[10]->UserClick();
  EXPECT_TRUE(refused);
  // "Configurar Balanza" on the typed-weight notice opens the scale settings.
  std::vector<std::string> opened;
  c.h.driver.OnModal("TBalanceSetF", [&](ui::Form& f) {
    opened.push_back(f.ClassName());
    f.ModalResult = ui::mrCancel;
  });
  c.h.driver.OnModal("TNoBalanceF", [](ui::Form& f) {
    static_cast<counter::TNoBalanceF&>(f).Button1.UserClick();
    f.ModalResult = ui::mrCancel;
  });
  c.h.driver.OnModal("TByPoundF", [](ui::Form& form) { static_cast<counter::TByPoundF&>(form).BitBtn2.UserClick(); });
  c.pos->TMButtons[10]->UserClick();
  EXPECT_EQ(opened, std::vector<std::string>{"TBalanceSetF"});
  std::vector<std::string> weighed;
  for (const Fields& l : c.RowsWith("invl", "1001"))
    if (l.at("Desc").rfind("Lavado x libra", 0) == 0) weighed.push_back(l.at("Desc") + "|" + l.at("Chrg"));
  EXPECT_EQ(weighed, std::vector<std::string>{"Lavado x libra 3|8"});
  // The bag is the ticket's only line: no empty line stored before it.
  EXPECT_EQ(c.RowsWith("invl", "1001").size(), 1u);
}

// The weight button weighs on a ticket whose lines are open, whatever pad
// was pressed last; before the lines it waits.
TEST(CounterWeight, TheWeightButtonWeighsAfterTheColourButtons) {
  Tables rows = ShopRows();
  rows["system"][0].erase(std::find_if(rows["system"][0].begin(), rows["system"][0].end(),
                                       [](const auto& f) { return f.first == "Inv_Text9"; }));
  rows["system"][0].push_back({"Inv_Text9", FlagAt(31, 'y')});
  struct Case {
    const char* name;
    const char* pressedBefore;  // "" none; else the button's name
    bool lines;                 // the ticket's lines opened
    bool weighed;
  } cases[] = {
      {"after \"Mas colores y patrones\"", "ToolbarButton9730", true, true},
      {"after a quick colour", "ToolbarButton9716", true, true},
      {"on the lines", "", true, true},
      {"before the lines", "", false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Counter c(rows);
    if (k.lines) c.TicketWith({3});
    else c.UpToNumber();
    if (*k.pressedBefore) c.pos->Find<ui::SpeedButton>(k.pressedBefore)->UserClick();
    int shown = 0;
    c.h.driver.OnModal("TNoBalanceF", [](ui::Form& f) { f.Type("4\r"); });
    c.h.driver.OnModal("TByPoundF", [&](ui::Form& form) {
      ++shown;
      static_cast<counter::TByPoundF&>(form).BitBtn1.UserClick();
    });
    c.pos->TMButtons[10]->UserClick();
    EXPECT_EQ(shown, k.weighed ? 1 : 0);
    if (!k.weighed) continue;
    bool bag = false;
    for (const Fields& l : c.RowsWith("invl", "1001")) bag = bag || l.at("Desc").rfind("Lavado x libra", 0) == 0;
    EXPECT_TRUE(bag) << "the bag's line is on the ticket";
  }
}

// ---- the loyalty coupon ----

std::string BarcodesOf(const std::string& pdf, const std::string& stem) {
  std::ofstream(stem + ".pdf", std::ios::binary) << pdf;
  auto run = [](const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    char buf[512];
    for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (p) ::pclose(p);
    return out;
  };
  run("pdftoppm -r 200 -png -singlefile '" + stem + ".pdf' '" + stem + "'");
  return run("zbarimg -q '" + stem + ".png'");
}

TEST(CounterCoupon, ThePrintedCouponIsRedeemedAtTheCounterEvenOnABlankFirstButton) {
  Tables rows = ShopRows();
  rows["system"][0].push_back({"Inv_Text5", "Gracias por su visita"});
  Counter c(rows);
  c.TicketWith({3}, "5557777");  // a client of 10 visits: above the 7 that earn a coupon
  c.SaveOk();
  const rpt::RecordedJob* job = nullptr;
  for (const rpt::RecordedJob& j : rpt::RecordedJobs())
    if (j.TemplateName == counter::kCouponTemplate) job = &j;
  ASSERT_NE(job, nullptr) << "a coupon printed at the save";
  // Today 2026-01-05 plus the coupon's 30 days.
  for (const char* text : {"Cupon 5", "Gracias por su visita", "04/02/2026", "Expira", "Tintoreria Sol"})
    EXPECT_NE(job->AllText().find(text), std::string::npos) << text << "\n" << job->AllText();
  // The printed pages read back: one of them carries the coupon's code.
  std::string read;
  for (std::size_t i = 0; i < c.pdfs.size(); ++i) {
    const std::string codes = BarcodesOf(c.pdfs[i], c.data->Folder() + "/printed" + std::to_string(i));
    if (codes.rfind("CODE-39:1136", 0) == 0) read = codes;
  }
  ASSERT_EQ(read, "CODE-39:113620260204\n");

  // The next visit: the code typed after "*" in the quantity box, with
  // the trouser menu showing (its first button blank).
  c.TicketWith({1});
  c.pos->TMButtons[1]->UserClick();
  ASSERT_EQ(c.MB(1).Caption(), "");
  const std::string code = read.substr(read.find(':') + 1, 12);
  struct Case {
    std::string typed, message;
    bool added;
  } cases[] = {
      {"*" + code, "", true},
      {"113620251231", "Cupon 113620251231 vencido.", false},
      {"12345", "Cupon 12345 no valido.", false},
      {"113520260204", "Cupon 113520260204 no existe en los menus de precios.", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    // The coupon's own messages, not the input box asking for it.
    const auto couponMessages = [&c] {
      std::vector<std::string> out;
      for (const auto& d : c.h.dialogs.Shown())
        if (d.caption != "Cupon" && d.text.rfind("Cupon", 0) == 0) out.push_back(d.text);
      return out;
    };
    const std::size_t before = couponMessages().size();
    c.h.dialogs.AnswerText(k.typed);
    c.entry->wwDBENumi->UserClick();
    c.pos->Type("*");
    std::vector<std::string> coupons;
    for (const Fields& l : c.RowsWith("invl", "1002"))
      if (l.at("Desc").find("Cupon 5") != std::string::npos) coupons.push_back(l.at("Chrg"));
    EXPECT_EQ(coupons.size(), 1u) << "added once";
    const std::vector<std::string> messages = couponMessages();
    SCOPED_TRACE(c.AllMessages());
    if (k.added) {
      EXPECT_EQ(messages.size(), before);
    } else {
      ASSERT_EQ(messages.size(), before + 1);
      EXPECT_EQ(messages.back(), k.message);
    }
  }
  EXPECT_TRUE(c.h.Problems().empty()) << ::testing::PrintToString(c.h.Problems());
}

// A coupon refused (expired, unreadable, or naming a menu or position the
// shop does not have) changes nothing: the next item press with a typed
// quantity adds the item the pads show, with that quantity, and no empty
// line is stored.
TEST(CounterCoupon, ARefusedCouponLeavesThePadsAndTheNewLineAsTheyWere) {
  Counter c(ShopRows());
  c.TicketWith({});
  struct Case {
    std::string typed, quantity;
    int item;
    std::string desc;
  } cases[] = {
      {"113620251231", "3", 3, "Ca Blusa"},      // expired
      {"12345", "2", 1, "Ca Camisa"},            // unreadable
      {"153620271231", "4", 4, "Ca Traje 2pz"},  // menu 15: none
      {"110920271231", "5", 3, "Ca Blusa"},      // menu 11 has no position 9
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    c.h.dialogs.AnswerText(k.typed);
    c.entry->wwDBENumi->UserClick();
    c.pos->Type("*");
    ASSERT_FALSE(c.Messages().empty());
    EXPECT_EQ(c.Messages().back().rfind("Cupon " + k.typed, 0), 0u) << c.AllMessages();
    c.entry->wwDBENumi->UserClick();
    c.pos->Type(k.quantity);
    c.MB(k.item).UserClick();
  }
  c.SaveOk();
  std::vector<std::string> lines;
  for (const Fields& l : c.RowsWith("invl", "1001")) lines.push_back(l.at("Numi") + " " + l.at("Desc"));
  EXPECT_EQ(lines, (std::vector<std::string>{"3 Ca Blusa", "2 Ca Camisa", "4 Ca Traje 2pz", "5 Ca Blusa"}));
}

// ---- the cash drawer ----

// The drawer's printer: a queue of a private CUPS server, raw (no driver)
// unless a driver's model is given, reached through the program's own
// spooler, and a shop whose drawer code is "E".
// The drawer report on a raw queue: its lines of text in the printer's code
// page, "Caja" centred across the slip (the shop's name above it is not
// filled on this slip, so no line).
const std::string kDrawerSlipText = std::string(19, ' ') + "Caja\r\n";

struct DrawerQueue {
  explicit DrawerQueue(const std::string& model = {}) {
    EXPECT_TRUE(model.empty() ? cupsd.AddRawQueue("Drawer", drawer.Port())
                              : cupsd.AddDriverQueue("Drawer", drawer.Port(), model));
    devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
    for (auto& f : rows["system"][0])
      if (f.first == "CashDrawer") f.second = "E";
  }
  ~DrawerQueue() { devices::SetSpooler(nullptr); }
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener drawer;
  Tables rows = ShopRows();
};

TEST(CounterDrawer, CodeEOpensTheDrawerAndPrintsItsReportWithEveryPrinterType) {
  DrawerQueue q;
  devtest::RawPrinterListener& drawer = q.drawer;
  Counter c(q.rows);
  rpt::SetPrinterSubmit({});  // the program's own way: the spooler
  c.SignIn();
  std::size_t jobs = 0;
  for (const char* type : {"T", "P", "E", "S", "A", "D"}) {
    SCOPED_TRACE(type);
    kdb::TKDBTable& sys = c.data->Open("system");
    sys.First();
    sys.Edit();
    sys.FieldByName("InvoiceForm").SetAsString(type);
    sys.Post();
    sys.Close();
    c.pos->wwTblSys->Refresh();
    c.pos->SBCajaReg.Click();
    jobs += 2;
    const auto got = drawer.WaitForJobs(jobs);
    ASSERT_EQ(got.size(), jobs) << "the kick and the drawer report";
    EXPECT_EQ(got[jobs - 2].substr(0, 2), "\x1bp") << "the kick first";
    EXPECT_EQ(got[jobs - 1], kDrawerSlipText) << "then the report, as text lines the raw queue prints";
  }
  // From the payment form: a cash payment opens the drawer the same way.
  c.TicketWith({3});
  c.SaveOk();
  const std::size_t before = drawer.Jobs().size();
  c.h.driver.OnModal("Tcobro1F", [](ui::Form& form) {
    auto& f = dynamic_cast<payments::Tcobro1F&>(form);
    f.wwDBEdit1.SetFocus();
    f.Type("10");
    f.PressKey(ui::vk::Tab);
    f.BitBtn1.UserClick();
  });
  c.SignIn();
  c.pos->wwDBEInvNum.UserClick();
  c.pos->Type("1001");
  c.pos->PressKey(ui::vk::Tab);
  const auto got = drawer.WaitForJobs(before + 2);
  ASSERT_GE(got.size(), before + 2);
  bool report = false;
  for (std::size_t i = before; i < got.size(); ++i) report = report || got[i] == kDrawerSlipText;
  EXPECT_TRUE(report) << "the drawer report from the payment form";
  moneycheck::ExpectMoneyAddsUp(*c.data);
}

// A drawer queue with a driver turns documents into the printer's own
// language: the drawer report goes to it as the PDF, the kick still as its
// bytes.
TEST(CounterDrawer, ADrawerQueueWithADriverGetsTheReportAsADocument) {
  DrawerQueue q("lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd");
  Counter c(q.rows);
  rpt::SetPrinterSubmit({});
  c.SignIn();
  c.pos->SBCajaReg.Click();
  const auto got = q.drawer.WaitForJobs(2);
  ASSERT_EQ(got.size(), 2u) << c.AllMessages();
  EXPECT_EQ(got[0].substr(0, 2), "\x1bp") << "the kick first";
  // The driver's printer language carries the document (a PDF printer's
  // wraps it in its job commands).
  EXPECT_NE(got[1].find("%PDF-"), std::string::npos) << "then the report as a document";
  EXPECT_EQ(got[1].find("Caja\r\n"), std::string::npos) << "not as text lines";
  EXPECT_TRUE(c.Messages().empty()) << c.AllMessages();
}

TEST(CounterDrawer, AFolderMadeBeforeTheDrawerReportShippedGetsItAtStartAndPrintsIt) {
  DrawerQueue q;
  devtest::RawPrinterListener& drawer = q.drawer;
  Counter c(q.rows);
  rpt::SetPrinterSubmit({});  // the program's own way: the spooler
  // An older folder: no drawer report, and a coupon layout of the shop's own.
  kdb::TKDBTable& reports = c.data->Open("ReportFile");
  ASSERT_TRUE(rpt::DeleteStoredTemplate(reports, counter::kDrawerTemplate));
  rpt::Template coupon = counter::ShippedTemplate(counter::kCouponTemplate);
  coupon.Title = "Cupon de la tienda";
  const std::string shopsCoupon = rpt::TemplateToJson(coupon);
  rpt::StoreTemplate(reports, counter::kCouponTemplate, shopsCoupon, coupon.Title);
  c.SignIn();
  c.pos->SBCajaReg.Click();
  ASSERT_EQ(drawer.WaitForJobs(1).size(), 1u) << "the kick";
  ASSERT_EQ(c.Messages().size(), 1u) << "without the layout the report cannot print";
  EXPECT_NE(c.Messages()[0].find("cashd"), std::string::npos) << c.Messages()[0];

  // The start's upgrade, as the program runs it on the folder.
  EXPECT_EQ(counter::StoreMissingShippedTemplates(reports), std::vector<std::string>{counter::kDrawerTemplate});
  EXPECT_TRUE(counter::StoreMissingShippedTemplates(reports).empty()) << "once only";
  EXPECT_EQ(rpt::StoredTemplateText(reports, counter::kCouponTemplate), shopsCoupon) << "the shop's own is kept";
  reports.Close();
  c.pos->TblReports->Refresh();
  c.pos->SBCajaReg.Click();
  const auto got = drawer.WaitForJobs(3);
  ASSERT_EQ(got.size(), 3u) << c.AllMessages();
  EXPECT_EQ(got[2], kDrawerSlipText) << "the drawer report";
  EXPECT_EQ(c.Messages().size(), 1u) << c.AllMessages();
}

// ---- the proposed due date ----

TEST(CounterDueDate, ThePickerProposesTheShopsDueDays) {
  struct Case {
    const char* dueDays;
    ui::DateTime now;
    const char* due;
  } cases[] = {
      {"0", ui::MakeDateTime(2026, 1, 5, 9, 0), "2026-01-06"},   // none set: tomorrow
      {"1", ui::MakeDateTime(2026, 1, 5, 9, 0), "2026-01-06"},
      {"2", ui::MakeDateTime(2026, 1, 5, 9, 0), "2026-01-07"},
      {"3", ui::MakeDateTime(2026, 1, 5, 9, 0), "2026-01-08"},
      {"1", ui::MakeDateTime(2026, 1, 10, 9, 0), "2026-01-12"},  // a Saturday: Monday, not Sunday
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.dueDays) + " due " + k.due);
    Tables rows = ShopRows();
    for (auto& f : rows["system"][0])
      if (f.first == "DueDays") f.second = k.dueDays;
    Counter c(rows, {}, k.now);
    c.TicketWith({3});
    c.SaveOk();
    const auto inv = c.RowsOf("inv");
    ASSERT_EQ(inv.size(), 1u);
    EXPECT_EQ(inv[0].at("Ddate").substr(0, 10), k.due);
  }
}

// ---- writes killed part-way ----

TEST(CounterKilled, APromisedPiecesRebuildKilledPartWayLeavesTheCountsAsTheyWere) {
  Counter a(ShopRows());
  a.TicketWith({3, 3, 3});  // three blouses due tomorrow
  a.SaveOk();
  {
    // Another counter dies in its rebuild once it has emptied the counts
    // and is writing them again.
    kdbtest::ScriptedChild b(kCounterB);
    kdbtest::WaitReady(b);
    ASSERT_EQ(b.Command("open " + a.data->Folder()), "ok");
    EXPECT_EQ(b.Command("rebuild-dies"), "broken");
  }
  {
    // The half-done rebuild is undone, as a process opening the folder
    // afresh sees it (a rebuild torn half-way leaves no count at all).
    kdbtest::ScriptedChild b(kCounterB);
    kdbtest::WaitReady(b);
    EXPECT_EQ(b.Command("counts " + a.data->Folder()), "ok 2026-01-06=3");
  }
  a.Rebuild();
  std::vector<std::string> counts;
  for (const Fields& r : a.RowsOf("countpc")) counts.push_back(r.at("DDate").substr(0, 10) + " " + r.at("Pices2"));
  EXPECT_EQ(counts, std::vector<std::string>{"2026-01-06 3"});
}

TEST(CounterPromisedPieces, TheRebuildCountsWhatTheSaveCounts) {
  // A blouse and a repair of menu 9, which the save leaves out of the
  // promised pieces: the rebuild leaves it out too.
  Tables rows = ShopRows();
  rows["PriceT"].push_back({{"Num", "9"}, {"Title", "Especiales"}});
  rows["PriceL"].push_back({{"Num", "9"}, {"MenuPosition", "1"}, {"Description", "Reparacion"}, {"Price", "6.00"},
                            {"Pieces", "1"}, {"Pieces2", "0"}, {"Class", "2"}, {"DificultyRate", "1"},
                            {"BasePrice", "6.00"}, {"Taxable", "No"}});
  Counter a(rows);
  a.TicketWith({3});
  a.pos->TMButtons[4]->UserClick();
  a.MB(1).UserClick();
  ASSERT_EQ(a.RowsOf("invl").size(), 2u) << a.AllMessages();
  a.SaveOk();
  auto counts = [&] {
    std::vector<std::string> out;
    for (const Fields& r : a.RowsOf("countpc")) out.push_back(r.at("DDate").substr(0, 10) + " " + r.at("Pices2"));
    return out;
  };
  EXPECT_EQ(counts(), std::vector<std::string>{"2026-01-06 1"}) << "as saved";
  a.Rebuild();
  EXPECT_EQ(counts(), std::vector<std::string>{"2026-01-06 1"}) << "as rebuilt";
}

TEST(CounterKilled, AStockingFeeKilledPartWayLeavesTheTicketAndItsCopyAsTheyWere) {
  Counter a(ShopRows());
  a.TicketWith({3});  // 4.00, tax 0.28, due tomorrow
  a.SaveOk();
  auto state = [&] {
    const Fields inv = a.RowsWith("inv", "1001").at(0), hist = a.RowsWith("hist", "1001").at(0);
    return inv.at("Total") + "/" + inv.at("Cat") + " lines " + std::to_string(a.RowsWith("invl", "1001").size()) +
           "; copy " + hist.at("Total") + "/" + hist.at("Cat") + " lines " +
           std::to_string(a.RowsWith("histl", "1001").size());
  };
  ASSERT_EQ(state(), "4/ lines 1; copy 4/ lines 1");
  {
    // 31 days after the due date, on another counter that dies mid-fee.
    kdbtest::ScriptedChild b(kCounterB);
    kdbtest::WaitReady(b);
    ASSERT_EQ(b.Command("open " + a.data->Folder() + " 32"), "ok");
    EXPECT_EQ(b.Command("fee-dies"), "broken");
  }
  EXPECT_EQ(state(), "4/ lines 1; copy 4/ lines 1");
  a.h.clock.Set(ui::MakeDateTime(2026, 2, 6, 9, 0));
  a.pos->SBLCharge.UserClick();
  EXPECT_EQ(state(), "9/2 lines 2; copy 9/2 lines 2") << "the fee, its line and the copy together";
}

// ---- a new client half typed ----

// The ticket-number field clicked while a new client is typed: the client
// is not dropped in silence. The operator is told and goes on typing; the
// client is stored at the end of its fields; only a cancel drops it.
TEST(CounterNewClient, TheTicketNumberWaitsForTheClientBeingTyped) {
  Counter c(ShopRows());
  c.SignIn();
  c.pos->wwDBECliNum.SetFocus();
  c.h.dialogs.Answer(ui::mrYes);  // "Cliente no existe desea crearlo?"
  c.pos->Type("5552468\r");
  ui::Control& first = *c.pos->Find<ui::Control>("wwDBENombre");
  ASSERT_TRUE(first.Focused()) << c.Focus();
  c.pos->Type("PEDRO\rPAZ\r");
  ASSERT_EQ(c.Focus(), "wwDBEdit3") << "the client's message";
  c.pos->Type("lava en seco");
  const std::size_t before = c.Messages().size();
  c.pos->wwDBEInvNum.UserClick();
  ASSERT_EQ(c.Messages().size(), before + 1) << c.AllMessages();
  EXPECT_EQ(c.Messages().back(), "Termine de entrar el cliente antes de la factura.");
  EXPECT_TRUE(first.Focused()) << c.Focus();
  EXPECT_EQ(c.pos->wwTBLPat->State(), kdb::dsInsert);
  EXPECT_EQ(c.pos->wwTBLPat->FieldByName("FirstName").AsString(), "PEDRO") << "what was typed stays";
  EXPECT_EQ(c.pos->wwTBLPat->FieldByName("LastNames").AsString(), "PAZ");
  EXPECT_EQ(c.pos->wwDBEInvNum.Text(), "") << "no number taken for a client not stored";
  // F5 neither: the number typed stays the client's.
  c.pos->PressKey(ui::vk::F5);
  EXPECT_EQ(c.Messages().back(), "Termine de entrar el cliente antes de la factura.");
  EXPECT_EQ(c.pos->wwDBECliNum.Text(), "5552468");
  EXPECT_EQ(c.RowsOf("SysNum").at(0).at("ClientNum"), "7000") << "no client number handed out";
  EXPECT_TRUE(first.Focused()) << c.Focus();
  // On through the client's fields to their end, where "Si" stores it.
  c.h.driver.OnModal("TNewClientCF", [](ui::Form& f) { f.PressKey(ui::vk::Return); });
  for (int i = 0; i < 12 && c.RowsOf("pat").size() == 5; ++i) c.pos->Type("\r");
  bool stored = false;
  for (const Fields& p : c.RowsOf("pat")) stored = stored || (p.at("Num") == "5552468" && p.at("FirstName") == "PEDRO");
  EXPECT_TRUE(stored) << "the client typed is stored";

  // Another new client, dropped by the operator's cancel: its fields close.
  c.SignIn();
  c.pos->wwDBECliNum.SetFocus();
  c.h.dialogs.Answer(ui::mrYes);
  c.pos->Type("5551357\r");
  ASSERT_TRUE(first.Focused()) << c.Focus();
  c.pos->Type("LUZ\rSOL\r");
  c.pos->PressKey(ui::vk::F3);
  EXPECT_FALSE(first.Enabled()) << "the next ticket starts with the client's fields closed";
  c.SignIn();
  c.pos->wwDBECliNum.SetFocus();
  c.pos->Type("5551234\r");
  const std::size_t said = c.Messages().size();
  c.pos->wwDBEInvNum.UserClick();
  EXPECT_EQ(c.Messages().size(), said) << c.AllMessages();
  EXPECT_TRUE(c.pos->wwDBEInvNum.Focused()) << c.Focus();
}

// F5 pressed in the family list takes the ticket's number: the client
// chosen keeps its own.
TEST(CounterNumbers, F5InTheFamilyListNumbersTheTicketNotTheClient) {
  Tables rows = ShopRows();
  for (const char* second : {"0", "1"})
    rows["pat"].push_back({{"Num", "5553333"}, {"Num2", second}, {"LastNames", "SOTO"}, {"FirstName", "EVA"},
                           {"Multiple", "True"}, {"Balance", "0"}, {"DollarToDate", "0"}, {"DollarQuarter", "0"},
                           {"ActivityCount", "0"}, {"DiscountPerc", "0"}});
  Counter c(rows);
  c.SignIn();
  c.pos->wwDBECliNum.SetFocus();
  c.pos->Type("5553333\r");
  ASSERT_EQ(c.Focus(), "wwDBGridPat2") << "the family list";
  c.pos->PressKey(ui::vk::F5);
  EXPECT_EQ(c.pos->wwDBECliNum.Text(), "5553333");
  EXPECT_EQ(c.pos->wwDBEInvNum.Text(), "1001");
  EXPECT_EQ(c.RowsOf("SysNum").at(0).at("ClientNum"), "7000") << "no client number handed out";
}

// F5 or F6 in the operator field, before anyone signed in for the ticket
// and with no client on it, numbers nothing: the operator is told to sign
// in and give the client first, and no counter moves. (After a ticket the
// client field's "Crea # Cliente" stays enabled, so F5 reaches the
// numbering from there.) The ticket then numbered in its place takes the
// first number.
TEST(CounterNumbers, F5InTheOperatorFieldNumbersNoTicketForNobody) {
  Counter c(ShopRows());
  c.SignIn();
  c.pos->wwDBECliNum.SetFocus();
  c.pos->Type("5551234\r");
  c.pos->PressKey(ui::vk::F3);
  ASSERT_TRUE(c.pos->wwDBEOperator.Focused()) << c.Focus();
  for (const ui::KeyCode key : {ui::vk::F5, ui::vk::F6}) {
    SCOPED_TRACE(key == ui::vk::F5 ? "F5" : "F6");
    const std::size_t before = c.Messages().size();
    c.pos->PressKey(key);
    if (key == ui::vk::F5) {  // F6's "Crea Otro #" waits for the ticket-number field
      ASSERT_EQ(c.Messages().size(), before + 1) << c.AllMessages();
      EXPECT_EQ(c.Messages().back(), "Entre el operador y el cliente antes de crear la factura.");
    }
    EXPECT_EQ(c.pos->wwDBEInvNum.Text(), "");
    EXPECT_TRUE(c.pos->wwDBEOperator.Focused()) << c.Focus();
  }
  EXPECT_EQ(c.RowsOf("SysINum").at(0).at("InvNum"), "1000");
  EXPECT_EQ(c.RowsOf("InvNumF6").at(0).at("Num"), "500");
  EXPECT_EQ(c.RowsOf("SysNum").at(0).at("ClientNum"), "7000");
  c.UpToNumber();
  c.pos->PressKey(ui::vk::F5);
  EXPECT_EQ(c.pos->wwDBEInvNum.Text(), "1001");
}

// A new ticket, after a save or a cancel, shows no client: not even the
// last client's birthday.
TEST(CounterNewTicket, TheLastClientsBirthdayGoesWithTheTicket) {
  Tables rows = ShopRows();
  rows["Birthday"] = {{{"Num", "5551234"}, {"Num2", "0"}, {"BMonth", "5"}, {"BDay", "12"}}};
  Counter c(rows);
  ui::DBEdit& month = *c.pos->Find<ui::DBEdit>("wwDBEdit7");
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "after a save" : "after a cancel");
    if (save) {
      c.TicketWith({1});
      ASSERT_EQ(month.Text(), "5") << "the client's birthday month";
      c.SaveOk();
    } else {
      c.UpToNumber();
      ASSERT_EQ(month.Text(), "5") << "the client's birthday month";
      c.pos->PressKey(ui::vk::F3);
    }
    ASSERT_TRUE(c.pos->wwDBEOperator.Focused()) << c.Focus();
    EXPECT_EQ(month.Text(), "");
    // The next client shows his own again.
    c.UpToNumber();
    EXPECT_EQ(month.Text(), "5");
    c.Drop();
  }
  EXPECT_EQ(c.RowsOf("Birthday").size(), 1u) << "no birthday row written";
}

// ---- the counter's own controls ----

// "Borra Linea": a click drops the pending new line or else deletes the
// current one; a double click deletes the current line.
TEST(CounterControls, BorraLineaByClickAndDoubleClick) {
  Counter c(ShopRows());
  c.TicketWith({3, 4});  // a blouse and a suit, and the pads' pending new line
  ui::SpeedButton& del = *c.pos->Find<ui::SpeedButton>("SBDeleteLine");
  ASSERT_TRUE(del.Showing() && del.Enabled());
  EXPECT_EQ(del.Caption(), "Borra Linea");
  auto lines = [&] {
    std::vector<std::string> out;
    for (const Fields& l : c.RowsWith("invl", "1001")) out.push_back(l.at("Desc"));
    return out;
  };
  ASSERT_EQ(lines().size(), 2u);
  del.UserDblClick();  // the pending line, then the suit
  EXPECT_EQ(lines(), std::vector<std::string>{"Ca Blusa"});
  c.pos->altmsgV = "Ruedo";
  del.UserClick();  // nothing pending: the blouse
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(c.pos->altmsgV, "") << "no line left: no alteration memo";
  // Between tickets it waits, disabled, and so does "Guardar F10".
  c.Drop();
  c.h.clock.Advance(std::chrono::milliseconds(200));
  EXPECT_FALSE(del.Enabled());
  EXPECT_FALSE(c.pos->Button2.Enabled()) << c.pos->Button2.Caption();
  EXPECT_FALSE(c.pos->Guarda1.Enabled());
  EXPECT_EQ(c.pos->wwTBLPat->State(), kdb::dsInsert) << "the dropped ticket's client area is blank";
}

// A line clicked in the grid while the pads' blank new line is pending is
// the line "Borra Linea" deletes: dropping the blank line moves the rows,
// and the click still lands on the line the operator saw.
TEST(CounterControls, BorraLineaDeletesTheLineClickedBelowOthers) {
  Counter c(ShopRows());
  c.TicketWith({1, 3, 4});  // a shirt, a blouse, a suit, and the pending new line
  ui::DBGrid& grid = c.pos->wwDBGrid1;
  int desc = 0;
  for (int i = 0; i < grid.ColumnCount(); ++i)
    if (grid.Column(i).FieldName == "Desc") desc = i;
  auto lines = [&] {
    std::vector<std::string> out;
    for (const Fields& l : c.RowsWith("invl", "1001")) out.push_back(l.at("Desc"));
    return out;
  };
  struct Case {
    std::string clicked;
    int nextItem;  // pressed afterwards: a new line, and a blank one pending
    std::vector<std::string> left;
  } cases[] = {
      {"Ca Blusa", 3, {"Ca Camisa", "Ca Traje 2pz"}},
      // the blouse pressed after the deletion came on a line of its own
      {"Ca Traje 2pz", 0, {"Ca Camisa", "Ca Blusa"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.clicked);
    ASSERT_EQ(c.pos->wwTblInvL->State(), kdb::dsInsert) << "a blank line pending";
    int row = -1;
    for (int r = 0; r < grid.RowCount(); ++r)
      if (grid.CellText(r, desc) == k.clicked) row = r;
    std::vector<std::string> shown;
    for (int r = 0; r < grid.RowCount(); ++r) shown.push_back(grid.CellText(r, desc));
    ASSERT_GE(row, 0) << ::testing::PrintToString(shown);
    grid.UserClickCell(row, desc);
    EXPECT_EQ(c.pos->wwTblInvL->FieldByName("Desc").AsString(), k.clicked);
    c.pos->Find<ui::SpeedButton>("SBDeleteLine")->UserClick();
    EXPECT_EQ(lines(), k.left);
    if (k.nextItem) c.MB(k.nextItem).UserClick();
  }
}

// "No" in the save dialog goes back to the lines with the cursor on the
// last garment; the next item press adds a line of its own.
TEST(CounterControls, AnItemAfterNoInTheSaveDialogGetsItsOwnLine) {
  Counter c(ShopRows());
  c.TicketWith({3});
  c.h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn2.UserClick(); });
  c.pos->PressKey(ui::vk::F10);
  ASSERT_TRUE(c.pos->wwDBGrid1.Focused());
  c.MB(1).UserClick();
  c.SaveOk();
  std::vector<std::string> lines;
  for (const Fields& l : c.RowsWith("invl", "1001")) lines.push_back(l.at("Desc"));
  EXPECT_EQ(lines, (std::vector<std::string>{"Ca Blusa", "Ca Camisa"}));
}

// After a save the blank ticket's line grid shows no totals: the screen
// is told the footers were emptied (a view that copies them at each
// change, as the real window does, sees them empty last).
TEST(CounterControls, TheNextTicketShowsNoTotalsOfTheLastOne) {
  Counter c(ShopRows());
  struct FooterView : ui::ComponentView {
    explicit FooterView(ui::DBGrid& g) : grid(g) {}
    void Sync(ui::Prop) override {
      shown.clear();
      for (int i = 0; i < grid.ColumnCount(); ++i) shown += grid.FooterText(i);
    }
    void Detach() override {}
    ui::DBGrid& grid;
    std::string shown;
  } view(c.pos->wwDBGrid1);
  c.pos->wwDBGrid1.SetView(&view);
  c.TicketWith({3});
  c.pos->wwDBGrid1.Invalidate();
  EXPECT_NE(view.shown, "") << "the ticket's totals";
  c.SaveOk();
  EXPECT_EQ(view.shown, "") << "the blank ticket's";
  c.pos->wwDBGrid1.SetView(nullptr);
}

// The settings ("Infomacion Compania") are closed while a ticket's lines
// are open and offered again with the next ticket, so a shop can switch on
// its scale after its first ticket of the day.
TEST(CounterControls, TheSettingsComeBackAfterATicket) {
  Counter c(ShopRows());
  c.SignIn();
  EXPECT_TRUE(c.pos->InfomacionCompania1.Enabled());
  c.TicketWith({3});
  EXPECT_FALSE(c.pos->InfomacionCompania1.Enabled()) << "not while lines are open";
  c.SaveOk();
  EXPECT_TRUE(c.pos->InfomacionCompania1.Enabled()) << "the next ticket";
  c.TicketWith({3});
  c.Drop();  // cancelled instead: the same
  c.h.clock.Advance(std::chrono::milliseconds(200));
  EXPECT_TRUE(c.pos->InfomacionCompania1.Enabled()) << "after a cancel";
}

// F4 between tickets picks the client's tickets to collect, but not those
// of a client another counter holds: here the operator turns from a client
// of its own (whose open tickets opened F4) to one the other counter has.
TEST(CounterControls, F4BetweenTicketsLeavesAClientAnotherCounterHolds) {
  Counter a(ShopRows());
  a.h.driver.OnModal("TDiscDlgF", [](ui::Form& f) { static_cast<payments::TDiscDlgF&>(f).OKBtn.UserClick(); });
  a.TicketWith({3}, "5559999");
  a.SaveOk();
  a.TicketWith({1}, "5551234");
  a.SaveOk();
  kdbtest::ScriptedChild b(kCounterB);
  kdbtest::WaitReady(b);
  ASSERT_EQ(b.Command("open " + a.data->Folder()), "ok");
  int chooser = 0;
  a.h.driver.OnModal("TChooseF", [&](ui::Form& f) {
    ++chooser;
    f.ModalResult = ui::mrCancel;
  });
  struct Case {
    const char* name;
    bool heldByB;
    int chooserShown;
    const char* message;  // "" none
  } cases[] = {
      {"a client of its own: the chooser", false, 1, ""},
      {"turned to a client the other counter holds: told", true, 0,
       "Cliente es usado por otro terminal use otro cliente.007"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    chooser = 0;
    a.SignIn();
    a.pos->wwDBECliNum.SetFocus();
    a.pos->Type("5551234\r");
    ASSERT_TRUE(a.pos->BorraLinea1.Enabled()) << "a client with open tickets opens F4";
    if (k.heldByB) {
      ASSERT_EQ(b.Command("client 5559999"), "ok held");
      a.pos->wwDBECliNum.UserClick();
      a.pos->wwDBECliNum.Text = "";
      a.pos->Type("5559999\r");
      ASSERT_EQ(a.Messages().back(), "Cliente usado por otro terminal, favor de trabajar con otro cliente");
    }
    const std::size_t said = a.Messages().size();
    a.pos->PressKey(ui::vk::F4);
    EXPECT_EQ(chooser, k.chooserShown);
    if (*k.message) {
      // (Leaving the client field for the operator's, the client field says
      // once more whose client it is.)
      const std::vector<std::string> all = a.Messages();
      const std::vector<std::string> after(all.begin() + std::ptrdiff_t(said), all.end());
      EXPECT_NE(std::find(after.begin(), after.end(), k.message), after.end()) << a.AllMessages();
    } else {
      EXPECT_EQ(a.Messages().size(), said) << a.AllMessages();
    }
  }
}

TEST(CounterControls, HelpNotesPanelCloseAndTheChargesItem) {
  Counter c(ShopRows());
  c.SignIn();
  std::vector<std::string> notes;
  for (const char* form : {"TAboutPickupF", "TAboutPickup2F"})
    c.h.driver.OnModal(form, [&](ui::Form& f) {
      notes.push_back(f.Caption());
      static_cast<counter::TAboutPickupF&>(f).BitBtn1.UserClick();
    });
  c.pos->ConNumeroFactura1.Click();
  EXPECT_TRUE(c.pos->wwDBEInvNum.Focused()) << c.Focus();
  c.pos->SinNumeroFactura1.Click();
  EXPECT_TRUE(c.pos->wwDBECliNum.Focused()) << c.Focus();
  EXPECT_EQ(notes, (std::vector<std::string>{"Informacion de como cobrar",
                                             "Informacion de como Cobrar sin n\u00famero de factura"}));
  // "Cargos Adicionales" does nothing, and says nothing.
  const std::size_t before = c.Messages().size();
  c.pos->CargosAdicionales1.Click();
  EXPECT_EQ(c.Messages().size(), before);
  // The ticket panel's "X" closes it.
  counter::TCounterPayments* pay = nullptr;
  for (const auto& k : c.pos->Controllers)
    if (auto* p = dynamic_cast<counter::TCounterPayments*>(k.get())) pay = p;
  ASSERT_NE(pay, nullptr);
  c.pos->wwDBEInvNum.UserClick();
  ASSERT_TRUE(pay->Panel9.Visible());
  pay->SpeedButton36.UserClick();
  EXPECT_FALSE(pay->Panel9.Visible());
  EXPECT_TRUE(c.h.Problems().empty()) << ::testing::PrintToString(c.h.Problems());
}

// The quick ticket's pieces on its keypad and its day on its calendar.
TEST(CounterControls, TheQuickTicketTakesPiecesOnTheKeypadAndTheDayOnTheCalendar) {
  Counter c(ShopRows());
  c.SignIn();
  c.pos->Type("5551234\r");
  c.h.driver.OnModal("TFastTF", [](ui::Form& form) {
    auto& q = static_cast<counter::TFastTF&>(form);
    q.TouchKeyboard1.KeyOf("1")->UserClick();
    q.TouchKeyboard1.KeyOf("2")->UserClick();
    EXPECT_EQ(q.wwDBEdit1.Text(), "12");
    EXPECT_EQ(q.CalendarView1.Title->Caption(), "Enero 2026");
    // Six weeks from Sunday 2025-12-28: Friday the 9th is the 13th button.
    ASSERT_EQ(q.CalendarView1.Days[12]->Caption(), "9");
    q.CalendarView1.Days[12]->UserClick();
    EXPECT_TRUE(q.wwDBComboBox1.Focused()) << "the due time follows the day";
    q.wwDBComboBox1.UserSelect(10);
    q.BitBtn1.UserClick();
  });
  c.pos->SpeedButton40.UserClick();
  const auto inv = c.RowsOf("inv");
  ASSERT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv[0].at("Conv"), "FAST");
  EXPECT_EQ(inv[0].at("Toti"), "12");
  EXPECT_EQ(inv[0].at("Ddate").substr(0, 10), "2026-01-09");
}

// A quick ticket completed when its number is typed again keeps the day
// and time it was promised for: the picker proposes that day, not the
// shop's usual one, and the itemised ticket is saved with it.
TEST(CounterControls, AQuickTicketCompletedByItsNumberKeepsItsPromisedDay) {
  Counter c(ShopRows());
  c.SignIn();
  c.pos->Type("5551234\r");
  c.h.driver.OnModal("TFastTF", [](ui::Form& form) {
    auto& q = static_cast<counter::TFastTF&>(form);
    q.TouchKeyboard1.KeyOf("2")->UserClick();
    ASSERT_EQ(q.CalendarView1.Days[12]->Caption(), "9");
    q.CalendarView1.Days[12]->UserClick();  // Friday 2026-01-09
    q.wwDBComboBox1.UserSelect(3);  // 11:00, not the shop's usual hour
    q.BitBtn1.UserClick();
  });
  c.pos->SpeedButton40.UserClick();
  auto inv = c.RowsOf("inv");
  ASSERT_EQ(inv.size(), 1u);
  const std::string num = inv[0].at("Num"), promised = inv[0].at("Timeout");
  ASSERT_EQ(inv[0].at("Ddate").substr(0, 10), "2026-01-09");
  // Back with the garments: the number, then the lines.
  c.UpToNumber();
  c.pos->Type(num + "\t");
  EXPECT_EQ(c.Focus(), "wwDbdatet");
  EXPECT_EQ(std::chrono::floor<std::chrono::days>(c.pos->wwDbdatet.DateTime()),
            std::chrono::floor<std::chrono::days>(ui::MakeDateTime(2026, 1, 9)))
      << "the day promised";
  c.pos->Type("\r");
  c.pos->TMButtons[0]->UserClick();
  c.MB(3).UserClick();
  c.SaveOk();
  inv = c.RowsOf("inv");
  ASSERT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv[0].at("Ddate").substr(0, 10), "2026-01-09");
  EXPECT_EQ(inv[0].at("Timeout"), promised);
  EXPECT_EQ(c.RowsWith("invl", num).size(), 1u) << "itemised";
}

// What the counter shows on a real screen: the drawer button hidden from
// the start, up-charge captions of three and four lines whole on their
// buttons, and the capacity grid's row captions whole in their column.
TEST(CounterControls, TheDrawerButtonStartsHiddenAndCaptionsFitTheirButtons) {
  Tables rows = ShopRows();
  rows["Department"].push_back({{"Num", "3"}, {"Name", "Planchado"}, {"Pieces", "10"}});
  auto upcharge = [](const char* pos, const char* desc, const char* price) {
    return Row{{"Num", "50"}, {"MenuPosition", pos}, {"Description", desc}, {"Price", price}};
  };
  for (const Row& r : {upcharge("2", "Almidon ligero", "0.25"), upcharge("3", "Quitar mancha", "1.50"),
                       upcharge("4", "Ruedo invisible", "12.00"), upcharge("5", "Boton", "0.50")})
    rows["PriceL"].push_back(r);
  Counter c(rows, {}, ui::MakeDateTime(2026, 12, 14, 9, 0));  // due the 15th of December
  EXPECT_FALSE(c.pos->SBCajaReg.Visible()) << "hidden before the first client";
  EXPECT_EQ(c.pos->SBCajaReg.Caption(), "Abre \r\nCaja");
  c.TicketWith({1});
  EXPECT_FALSE(c.pos->SBCajaReg.Visible());
  c.SaveOk();  // its due day comes into the capacity grid
  apptest::QtPictures pictures("kalvo_counter_fit_");
  c.pos->Show();
  QCoreApplication::processEvents();
  // What a control's content needs (Qt's own measure of its text and
  // picture) against the room it has.
  auto fits = [](ui::Control& control) {
    QWidget* w = ui::qt::WidgetOf(control);
    if (!w) return ::testing::AssertionFailure() << control.Name() << ": no widget";
    const QSize need = w->sizeHint();
    if (need.width() <= w->width() && need.height() <= w->height()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << control.Name() << " needs " << need.width() << "x" << need.height()
                                         << ", has " << w->width() << "x" << w->height();
  };
  auto& pads = c.pads->Upcharges;
  ASSERT_EQ(pads.UP[1]->Caption(), "Almidon \r\nligero  \r\n$0.25");
  pads.PageControl1->ActivePage = pads.TabSheet5;  // the up-charge page, as F12 shows it
  QCoreApplication::processEvents();
  // Three lines: the text whole (the picture goes); two lines keep theirs.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(fits(*pads.UP[std::size_t(i)])) << pads.UP[std::size_t(i)]->Caption();
  EXPECT_FALSE(pads.UP[4]->Glyph().empty()) << pads.UP[4]->Caption();
  pads.PageControl1->ActivePage = c.entry->TabSheet3.get();
  QCoreApplication::processEvents();
  for (int r : {3, 11, 12}) EXPECT_FALSE(c.entry->GridCells[0][std::size_t(r)]->Caption().empty()) << r;
  EXPECT_EQ(c.entry->GridCells[1][0]->Caption(), "15") << "the saved ticket's due day";
  for (const auto& column : c.entry->GridCells)
    for (ui::Label* cell : column)
      if (!cell->Caption().empty()) EXPECT_TRUE(fits(*cell)) << cell->Caption();
}

// Pictures for a person to look at, kept under the build folder: the
// counter mid-ticket with "Borra Linea", the typed-weight form and the quick
// ticket with their keypads.
TEST(CounterControls, PicturesOfTheCounterKeypadsAndDeleteButton) {
  Counter c(ShopRows());
  c.TicketWith({3, 4});
  const std::filesystem::path keep =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pictures";
  std::filesystem::create_directories(keep);
  apptest::QtPictures pictures("kalvo_counter_controls_");
  auto save = [&](ui::Form& form, const char* name, int w, int h) {
    const std::string path = pictures.Picture(form, name, w, h);
    std::filesystem::copy_file(path, keep / name, std::filesystem::copy_options::overwrite_existing);
  };
  c.pos->Show();
  save(*c.pos, "counter_borra_linea.png", 1024, 759);
  counter::TNoBalanceF weight;
  weight.Show();
  save(weight, "weight_keypad.png", 330, 470);
  weight.Hide();
  counter::TFastTF quick(*c.pos);
  quick.CalendarView1.ShowMonth(46031);  // 2026-01-09
  quick.Show();
  save(quick, "quick_ticket_keypad.png", 460, 420);
  quick.Hide();
}

}  // namespace
