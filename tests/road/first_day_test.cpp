// A new shop's first day on the main window with every controller the
// program installs, from a starter data folder made as `kalvo
// --make-data-folder` makes it: the first price menu, its department and
// its first item made in the price-menu editor from price-change mode, a
// new client, a ticket numbered with F5, its lines, F10, the receipt at a
// private CUPS queue, and the pick-up paid in cash with change. The steps
// are the README's walk-through, driven by keys and clicks; each step's
// picture is written under the build folder (walkthrough/), and copied to
// the folder KALVO_WALKTHROUGH_DOCS names when that is set (the README's
// pictures are made that way, on purpose, never by a plain run).
//
// Also: F10 pressed twice in one burst saves once, and a save dialog
// answered after its ticket changed saves nothing.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shop/counter_controllers.h"
#include "app/enter_price.h"
#include "app/main_window.h"
#include "app/operators.h"
#include "shop/startup.h"
#include "counter/pads.h"
#include "counter/ticket_entry.h"
#include "customers/client_panel.h"
#include "payments/cobro1_form.h"
#include "payments/save_dialog.h"
#include "platform/devices/spooler.h"
#include "platform/qt/qt_bridge.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/payments/support/money_check.h"
#include "tests/road/road_support.h"
#include "tests/platform/devices/support/private_cupsd.h"

namespace {

namespace fs = std::filesystem;
using roadtest::Fields;
using roadtest::InstallAsTheProgramDoes;
using roadtest::Only;



// Where the walk-through's pictures go: beside the test program, in the
// build folder.
fs::path PictureFolder() {
  const fs::path dir = fs::read_symlink("/proc/self/exe").parent_path() / "walkthrough";
  fs::create_directories(dir);
  return dir;
}

class FirstDay : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallAsTheProgramDoes();
    folder = (fs::temp_directory_path() / ("kalvo-first-day-" + std::to_string(getpid()))).string();
    fs::remove_all(folder);
    app::MakeStarterDataFolder(folder);
    kdb::FinalizeDefaultComponents();
    data = std::make_unique<apptest::ShopData>(folder);
    // The manager run.sh asks for on a folder without operators.
    kdb::TKDBTable& oper = data->Open("Oper");
    ASSERT_EQ(app::StoreFirstOperator(oper, "AA", "clave1"), app::FirstOperatorResult::Stored);
    oper.Close();

    ASSERT_TRUE(cupsd.AddRawQueue("Recibos", printer.Port()));
    devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
    rpt::SetPrinterSubmit({});
    rpt::ClearRecordedJobs();
    h.clock.Set(ui::MakeDateTime(2026, 1, 5, 9, 0));
  }
  // The main window on the folder, as the program shows it.
  void Open() {
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->DataFolder = folder;
    settings.InvoicePrinter = "Recibos";
    pos->VariablesF = &settings;
    pos->Show();
    for (const auto& c : pos->Controllers)
      if (auto* p = dynamic_cast<counter::TPads*>(c.get())) pads = p;
    ASSERT_NE(pads, nullptr);
  }
  // What the walk-through makes, stored directly: a menu with one item in
  // department 1, a client, and a second operator.
  void AddShop() {
    auto add = [&](const std::string& table, const apptest::Row& row) {
      kdb::TKDBTable& t = data->Open(table);
      apptest::ShopData::Append(t, row);
      t.Close();
    };
    add("PriceT", {{"Num", "1"}, {"Title", "Camisas"}});
    add("PriceL", {{"Num", "1"}, {"MenuPosition", "1"}, {"Description", "Camisa"}, {"Price", "2.50"},
                   {"Pieces", "1"}, {"Class", "1"}, {"BasePrice", "0"}});
    add("Department", {{"Num", "1"}, {"Name", "Lavado"}, {"Pieces", "100"}});
    add("pat", {{"Num", "5551234"}, {"Num2", "0"}, {"LastNames", "GARCIA"}, {"FirstName", "ANA"}});
    kdb::TKDBTable& oper = data->Open("Oper");
    oper.Append();
    oper.FieldByName("Code").SetAsString("JM");
    oper.FieldByName("Password").SetAsString(app::HashOperPassword("clave2"));
    oper.FieldByName("Number").SetAsInteger(3);
    oper.Post();
    oper.Close();
  }
  void TearDown() override {
    ui::App().FreeForms();
    devices::SetSpooler(nullptr);
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
    data.reset();
    kdb::FinalizeDefaultComponents();
    fs::remove_all(folder);
  }

  std::string Focus() { return pos->ActiveControl() ? pos->ActiveControl()->Name() : "<none>"; }
  static std::string FocusOf(ui::Form& f) { return f.ActiveControl() ? f.ActiveControl()->Name() : "<none>"; }
  ui::SpeedButton& MB(int n) { return *pads->Categories.MB[std::size_t(n - 1)]; }
  std::vector<std::string> Messages() { return h.dialogs.Texts(); }

  std::vector<Fields> RowsOf(const std::string& table) { return roadtest::RowsOf(*data, table); }

  // A picture of a form for the walk-through.
  void Picture(ui::Form& form, const std::string& name) {
    const fs::path path = PictureFolder() / name;
    ui::qt::SaveFormImage(form, path.string());
    ASSERT_TRUE(fs::exists(path)) << path;
    if (const char* docs = std::getenv("KALVO_WALKTHROUGH_DOCS"))
      fs::copy_file(path, fs::path(docs) / name, fs::copy_options::overwrite_existing);
  }

  void SignIn(const std::string& code = "AA", const std::string& password = "clave1") {
    pos->wwDBEOperator.UserClick();
    ASSERT_TRUE(pos->wwDBEOperator.Focused()) << Focus();
    pos->Type(code);
    h.driver.OnModal("TOperPasswf", [password](ui::Form& d) { d.Type(password + "\r"); });
    pos->Type("\r");
    ASSERT_EQ(pos->OperatorHolder_, code);
  }
  // A known client's number, F5, the proposed due date and its first time:
  // the grid takes the lines; then `shirts` shirts from the first pad.
  void TicketFor(const std::string& client, int shirts) {
    ASSERT_EQ(Focus(), "wwDBECliNum");
    pos->Type(client + "\r");
    ASSERT_EQ(Focus(), "wwDBEInvNum") << "the client's Enter moves on to the ticket number";
    pos->PressKey(ui::vk::F5);
    ASSERT_EQ(Focus(), "wwDbdatet");
    pos->Type("\r");
    pos->wwDBComboBox2.UserSelect(9);
    ASSERT_EQ(Focus(), "wwDBGrid1");
    pos->TMButtons[0]->UserClick();
    for (int i = 0; i < shirts; ++i) MB(1).UserClick();
  }

  // The pick-up: the operator signs in, types the ticket's number and Tab
  // opens the payment form.
  void PickUp(const std::string& ticket) {
    pos->wwDBEOperator.UserClick();
    pos->Type("AA\r");
    pos->wwDBEInvNum.UserClick();
    pos->Type(ticket);
    pos->PressKey(ui::vk::Tab);
  }

  ui::ScopedHeadless h;
  std::string folder;
  std::unique_ptr<apptest::ShopData> data;
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener printer;
  app::TVariablesStore settings;
  app::TPosF* pos = nullptr;
  counter::TPads* pads = nullptr;
};

// The README's walk-through, step by step.
TEST_F(FirstDay, FromAStarterFolderToAPaidTicket) {
  Open();
  EXPECT_TRUE(Messages().empty()) << "a starter folder opens without a message: " << Messages().front();
  SignIn();
  EXPECT_EQ(Focus(), "wwDBECliNum");
  Picture(*pos, "first_counter.png");

  // 1. The first price menu: "Inf. Sistema", "Cambio a Menu de Precios";
  // the first category button, blank, opens the editor on menu 1, its
  // title first; then its department.
  pos->CambioaMenudePreciios1.Click();
  ASSERT_TRUE(pos->CambioaMenudePreciios1.Checked());
  EXPECT_TRUE(pos->ALScrollingText1.Visible()) << "the price-mode hint";
  // ... in front of nothing, so nothing hides it.
  const ui::Control& hint = pos->ALScrollingText1;
  for (ui::Component* c : pos->Components()) {
    auto* k = dynamic_cast<ui::Control*>(c);
    if (!k || k == &hint || k->ParentControl() != pos || !k->Showing() || dynamic_cast<ui::Label*>(k)) continue;
    const bool apart = k->Left() + k->Width() <= hint.Left() || hint.Left() + hint.Width() <= k->Left() ||
                       k->Top() + k->Height() <= hint.Top() || hint.Top() + hint.Height() <= k->Top();
    EXPECT_TRUE(apart) << k->Name() << " covers the hint";
  }
  EXPECT_FALSE(pos->PanelOper.Visible());
  h.driver.OnModal("TEnterPriceF", [&](ui::Form& f) {
    auto& e = static_cast<app::TEnterPriceF&>(f);
    EXPECT_LE(e.Width(), 1024);
    EXPECT_LE(e.Height(), 720) << "the editor fits the 1024x768 counter";
    EXPECT_EQ(e.ActiveControl(), &e.wwDBGrid2);
    EXPECT_EQ(e.wwDBGrid2.SelectedIndex(), 1) << "the title is typed first";
    e.Type("Camisas\r");
    // The department: a new row under the shop's total, its number, name
    // and the pieces it takes a day.
    e.wwDBGrid4.UserClickCell(0, 0);
    e.PressKey(ui::vk::Down);
    e.Type("1\tLavado\t100");
    e.PressKey(ui::vk::Down);
    Picture(e, "first_menu_editor.png");
    e.BitBtn1.UserClick();
  });
  pos->TMButtons[0]->UserClick();
  EXPECT_EQ(pos->TMButtons[0]->Caption(), "Camisas");
  EXPECT_EQ(Only(RowsOf("PriceT"), "Num", "1")["Title"], "Camisas");
  EXPECT_EQ(Only(RowsOf("Department"), "Num", "1")["Name"], "Lavado");
  // The capacity grid names the new department at once, not after F5 or
  // the next start.
  counter::TTicketEntry* entry = nullptr;
  for (const auto& c : pos->Controllers)
    if (auto* e = dynamic_cast<counter::TTicketEntry*>(c.get())) entry = e;
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->GridCells[0][1]->Caption(), "Lavado");
  EXPECT_EQ(Only(RowsOf("PriceDTax"), "Num", "1")["Tax1"], "False");

  // 2. Its first item: the first blank pad opens the editor on a new line
  // at that position, its description first.
  h.driver.OnModal("TEnterPriceF", [&](ui::Form& f) {
    auto& e = static_cast<app::TEnterPriceF&>(f);
    EXPECT_EQ(e.ActiveControl(), &e.wwDBGrid1);
    EXPECT_EQ(e.wwDBGrid1.SelectedIndex(), 1);
    e.Type("Camisa\t2.50\t");
    e.wwDBGrid1.UserClickCell(0, 5);  // "Piezas"
    e.Type("1");
    e.wwDBGrid1.UserClickCell(0, 9);  // "Dep."
    e.Type("Lavado\r");
    Picture(e, "first_item_editor.png");
    e.BitBtn1.UserClick();
  });
  const std::string title = pos->Label2.Caption();
  MB(1).UserClick();
  EXPECT_EQ(pos->Label2.Caption(), title) << "the operator field's title comes back";
  EXPECT_EQ(MB(1).Caption(), "Camisa");
  const Fields item = Only(RowsOf("PriceL"), "Description", "Camisa");
  const Fields stored = {{"Num", "1"}, {"MenuPosition", "1"}, {"Price", "2.5"}, {"Pieces", "1"}, {"Class", "1"}};
  for (const auto& [f, v] : stored) EXPECT_EQ(item.at(f), v) << f;
  pos->Find<ui::SpeedButton>("ExitPriceSB")->UserClick();
  EXPECT_FALSE(pos->CambioaMenudePreciios1.Checked());
  EXPECT_FALSE(pos->ALScrollingText1.Visible());
  EXPECT_FALSE(pos->PanelOper.Visible()) << "no operator column over a signed-in counter";

  // 3. The client: a number the shop does not know is a new client; the
  // fields follow one another with Enter, then "&SI" saves the client.
  h.dialogs.Answer(ui::mrYes);  // "Cliente no existe desea crearlo?"
  pos->wwDBECliNum.UserClick();
  pos->Type("5551234\r");
  ASSERT_EQ(Focus(), "wwDBENombre");
  h.driver.OnModal("TNewClientCF", [](ui::Form& f) { f.PressKey(ui::vk::Return); });  // "&SI"
  pos->Type("Ana\rGarcia\r");
  const std::vector<std::string> chain = {"wwDBEdit3", "wwDBEdit5", "DBCheckBox1", "StarchCombo",
                                          "wwDBEZip",  "wwDBEdit7", "wwDBedit4"};
  for (const std::string& field : chain) {
    EXPECT_EQ(Focus(), field);
    pos->Type("\r");
  }
  EXPECT_EQ(Focus(), "wwDBEInvNum");
  EXPECT_EQ(Only(RowsOf("pat"), "Num", "5551234")["LastNames"], "GARCIA");

  // 4. F5 takes the ticket's number; Enter keeps the proposed due date; a
  // due time opens the line grid. 5. Two shirts from the pad.
  pos->PressKey(ui::vk::F5);
  EXPECT_EQ(pos->wwDBEInvNum.Text(), "1");
  ASSERT_EQ(Focus(), "wwDbdatet");
  pos->Type("\r");
  ASSERT_EQ(Focus(), "wwDBComboBox2");
  pos->wwDBComboBox2.UserSelect(9);
  ASSERT_EQ(Focus(), "wwDBGrid1");
  pos->TMButtons[0]->UserClick();
  MB(1).UserClick();
  MB(1).UserClick();
  Picture(*pos, "first_ticket_lines.png");

  // 6. F10: a new shop's save dialog offers "&Pago Adelanta" first (no
  // "OK" without the tag routine "P", no total without its flag); Enter
  // saves and opens the payment form for a deposit; Esc takes none.
  bool prepayment = false;
  h.driver.OnModal("TSaveInvF", [&](ui::Form& f) {
    auto& d = static_cast<payments::TSaveInvF&>(f);
    EXPECT_EQ(FocusOf(d), "BitBtn3");
    EXPECT_FALSE(d.BitBtn1.Visible());
    EXPECT_FALSE(d.BitBtn4.Visible());
    EXPECT_TRUE(d.BitBtn5.Visible());
    EXPECT_EQ(d.LabTotal.Caption(), "");
    Picture(d, "first_save_dialog.png");
    d.PressKey(ui::vk::Return);
  });
  h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::Tcobro1F&>(form);
    prepayment = f.BitBtnPrepago.Visible();
    f.PressKey(ui::vk::Escape);
  });
  pos->PressKey(ui::vk::F10);
  EXPECT_TRUE(prepayment);
  EXPECT_EQ(Focus(), "wwDBEOperator") << "a blank ticket waits at the operator field";
  const Fields saved = {{"Num", "1"}, {"Pat", "5551234"}, {"Oper", "AA"}, {"Total", "5"}, {"Deposit", "0"},
                        {"Toti", "2"}, {"Date", "2026-01-05"}};
  const Fields inv = Only(RowsOf("inv"), "Num", "1");
  for (const auto& [f, v] : saved) EXPECT_EQ(inv.at(f), v) << f;
  EXPECT_EQ(Only(RowsOf("hist"), "Num", "1")["Total"], "5");
  EXPECT_EQ(Only(RowsOf("day"), "Date", "2026-01-05")["TotSale"], "5");
  // The receipt, the shop's copy and the client's, at the receipt queue.
  ASSERT_EQ(rpt::RecordedJobs().size(), 2u);
  for (const auto& job : rpt::RecordedJobs()) {
    EXPECT_EQ(job.TemplateName, "Inv40TMT");
    EXPECT_EQ(job.Printer, "Recibos");
  }
  const auto receipts = printer.WaitForJobs(2);
  ASSERT_EQ(receipts.size(), 2u);
  for (const auto& bytes : receipts) EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);

  // 7. The pick-up two days later: sign in, the ticket's number in the
  // invoice field, Tab; the payment form proposes what is owed; 20.00 in
  // cash gives 15.00 change.
  h.clock.Set(ui::MakeDateTime(2026, 1, 7, 18, 0));
  std::string proposed, change;
  int printReceipt = -1;
  h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::Tcobro1F&>(form);
    printReceipt = f.RadioGroup2.ItemIndex();  // "Imprime Recibo"
    proposed = f.ENpaid.Text();
    f.wwDBEdit1.UserClick();
    f.Type("20");
    f.PressKey(ui::vk::Tab);
    change = f.ENChangeDue.Text();
    Picture(f, "first_payment.png");
    h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
    f.BitBtn1.UserClick();
  });
  PickUp("1");
  EXPECT_EQ(proposed, "5.00");
  EXPECT_EQ(change, "15.00");
  EXPECT_EQ(printReceipt, 0) << "\"Imprime Recibo\" starts at No";
  EXPECT_EQ(rpt::RecordedJobs().size(), 2u) << "no payment receipt: only the save's two";
  EXPECT_EQ(Focus(), "wwDBEOperator");
  EXPECT_TRUE(RowsOf("inv").empty()) << "the ticket leaves the open tickets";
  EXPECT_EQ(Only(RowsOf("hist"), "Num", "1")["DateP"], "2026-01-07");
  const Fields trans = Only(RowsOf("trans"), "InvNum", "1");
  const Fields journal = {{"Pat", "5551234"}, {"Oper", "AA"}, {"Cash", "5"}, {"Pay", "5"}, {"Date", "2026-01-07"}};
  for (const auto& [f, v] : journal) EXPECT_EQ(trans.at(f), v) << f;
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Cliente no existe desea crearlo?", "Presione Enter para continuar"}));
}

// F10 pressed twice in one burst: the second key reaches the window while
// the save dialog is open, a third after the save has run. One save, one
// history row, the day's sale counted once, one pair of receipts.
TEST_F(FirstDay, F10TwiceInABurstSavesOnce) {
  AddShop();
  Open();
  SignIn();
  TicketFor("5551234", 2);
  int dialogs = 0;
  h.driver.OnModal("TSaveInvF", [&](ui::Form& f) {
    ++dialogs;
    pos->PressKey(ui::vk::F10);  // the burst's second key
    static_cast<payments::TSaveInvF&>(f).BitBtn5.UserClick();  // "OK  y nueva / Fact con cliente"
  });
  pos->PressKey(ui::vk::F10);
  pos->PressKey(ui::vk::F10);  // after the save: the blank ticket has nothing to save
  EXPECT_EQ(dialogs, 1);
  const auto inv = RowsOf("inv");
  ASSERT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv[0].at("Num"), "1");
  EXPECT_EQ(inv[0].at("Pat"), "5551234");
  const auto hist = RowsOf("hist");
  ASSERT_EQ(hist.size(), 1u);
  EXPECT_EQ(hist[0].at("Num"), "1");
  EXPECT_EQ(hist[0].at("Total"), "5");
  const Fields day = Only(RowsOf("day"), "Date", "2026-01-05");
  EXPECT_EQ(day.at("TotSale"), "5");
  EXPECT_EQ(day.at("Cliin"), "1");
  EXPECT_EQ(rpt::RecordedJobs().size(), 2u);
}

// A save dialog answered after the ticket it was opened on was cancelled
// saves nothing and says so.
TEST_F(FirstDay, ASaveDialogAnsweredAfterItsTicketChangedSavesNothing) {
  AddShop();
  Open();
  SignIn();
  TicketFor("5551234", 1);
  h.driver.OnModal("TSaveInvF", [&](ui::Form& f) {
    h.dialogs.Answer(ui::mrYes);  // "Cancelar la Factura?"
    pos->PressKey(ui::vk::F3);
    h.dialogs.Answer(ui::mrOk);  // the save's message
    static_cast<payments::TSaveInvF&>(f).BitBtn5.UserClick();
  });
  pos->PressKey(ui::vk::F10);
  EXPECT_TRUE(RowsOf("inv").empty());
  EXPECT_TRUE(RowsOf("hist").empty());
  EXPECT_TRUE(RowsOf("day").empty());
  EXPECT_TRUE(rpt::RecordedJobs().empty());
  EXPECT_EQ(Messages().back(), "La factura cambio mientras se preguntaba; no se guardo.");
}

// "OK  y nueva Fact con cliente": the next ticket is the same client's,
// waiting for its number; going back to the operator field drops it, and
// another operator signs in and takes another client.
TEST_F(FirstDay, AFollowOnTicketLeavesTheCounterFreeForTheNextOperator) {
  AddShop();
  Open();
  SignIn();
  TicketFor("5551234", 1);
  h.driver.OnModal("TSaveInvF",
                   [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn5.UserClick(); });
  pos->PressKey(ui::vk::F10);
  EXPECT_EQ(pos->wwDBEOperator.Text(), "AA");
  EXPECT_EQ(pos->wwDBECliNum.Text(), "5551234");
  EXPECT_EQ(Focus(), "wwDBEInvNum") << "the follow-on ticket waits for its number";
  // Another operator instead: the click gives the operator field the keys.
  SignIn("JM", "clave2");
  EXPECT_EQ(Focus(), "wwDBECliNum");
  EXPECT_EQ(pos->wwDBECliNum.Text(), "");
  EXPECT_TRUE(pos->SplitOper.empty());
  pos->Type("5551234\r");
  EXPECT_EQ(Focus(), "wwDBEInvNum");
  EXPECT_EQ(pos->wwTBLInv->FieldByName("Pat").AsString(), "5551234");
}

// Price-change mode turned on and off while a new ticket waits at the
// operator field: the operator buttons come back with the field and go
// with the sign-in; nothing is left over the client field.
TEST_F(FirstDay, NoOperatorSquareStaysOverTheClientAfterPriceMode) {
  AddShop();
  Open();
  SignIn();
  pos->wwDBEOperator.UserClick();  // the next ticket, the field highlighted
  ASSERT_TRUE(pos->PanelOper.Showing());
  pos->CambioaMenudePreciios1.Click();
  ASSERT_TRUE(pos->CambioaMenudePreciios1.Checked());
  EXPECT_FALSE(pos->PanelOper.Showing()) << "the pads are for prices now";
  pos->Find<ui::SpeedButton>("ExitPriceSB")->UserClick();
  EXPECT_TRUE(pos->PanelOper.Showing());
  pos->Type("AA\r");
  EXPECT_EQ(Focus(), "wwDBECliNum");
  EXPECT_FALSE(pos->PanelOper.Showing());
  for (ui::Component* c : pos->Components())
    if (auto* p = dynamic_cast<ui::Panel*>(c); p && p->Showing())
      EXPECT_NE(p->Caption(), "Escoje Operador") << p->Name();
}

// A deposit taken by cheque at the save, the rest by cheque at the
// pick-up: the payment form asks only for what is still owed, and the
// ticket, its history row, the journal and both days agree on the money;
// the cheques count with the cash on both days, as the drawer holds them.
TEST_F(FirstDay, ADepositByChequeAtTheSaveAndTheRestByChequeAtThePickUp) {
  AddShop();
  Open();
  SignIn();
  TicketFor("5551234", 2);  // 5.00
  h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn3.UserClick(); });
  h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::Tcobro1F&>(form);
    f.ENpaid.SetFocus();
    f.Type("2");
    f.Image10.UserClick();  // "Check"
    h.dialogs.AnswerText("Entregar el viernes");  // "Comentario adicional en factura"
    h.dialogs.Answer(ui::mrOk);  // "Presione Enter para continuar"
    f.BitBtnPrepago.UserClick();
  });
  pos->PressKey(ui::vk::F10);
  EXPECT_EQ(Only(RowsOf("inv"), "Num", "1")["Deposit"], "2");
  EXPECT_EQ(Only(RowsOf("hist"), "Num", "1")["Deposit"], "2");
  // The comment is a line of the ticket, in its history copy as well.
  for (const char* lines : {"invl", "histl"})
    EXPECT_EQ(Only(RowsOf(lines), "Desc", "Entregar el viernes")["Num"], "1") << lines;
  // The comment box says its question on the box itself, not only in a
  // title bar that a screen without a window manager does not draw.
  bool asked = false;
  for (const auto& d : h.dialogs.Shown())
    if (d.caption == "Comentario adicional en factura") {
      asked = true;
      EXPECT_EQ(d.text, "Comentario adicional en factura");
    }
  EXPECT_TRUE(asked);

  h.clock.Set(ui::MakeDateTime(2026, 1, 6, 17, 0));
  std::string proposed, deposit;
  h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::Tcobro1F&>(form);
    proposed = f.ENpaid.Text();
    deposit = f.ENDeposit.Text();
    f.Image10.UserClick();  // "Check"
    h.dialogs.Answer(ui::mrOk);  // "Presione Enter para continuar"
    f.BitBtn1.UserClick();
  });
  PickUp("1");
  EXPECT_EQ(proposed, "3.00");
  EXPECT_EQ(deposit, "2.00");
  EXPECT_TRUE(RowsOf("inv").empty());
  EXPECT_EQ(Only(RowsOf("histl"), "Desc", "Entregar el viernes")["Num"], "1") << "once, after the pick-up";
  const Fields hist = Only(RowsOf("hist"), "Num", "1");
  EXPECT_EQ(hist.at("DateP"), "2026-01-06");
  EXPECT_EQ(hist.at("Total"), "5");
  EXPECT_EQ(hist.at("Deposit"), "2");
  const auto trans = RowsOf("trans");
  ASSERT_EQ(trans.size(), 2u);
  const Fields pre = {{"Type", "PP"}, {"Pay", "2"}, {"Card", "2"}, {"CardType", "1"}, {"Date", "2026-01-05"}};
  const Fields rest = {{"Type", ""}, {"Pay", "3"}, {"Card", "3"}, {"CardType", "1"}, {"Date", "2026-01-06"}};
  for (const auto& [f, v] : pre) EXPECT_EQ(trans[0].at(f), v) << "deposit " << f;
  for (const auto& [f, v] : rest) EXPECT_EQ(trans[1].at(f), v) << "pick-up " << f;
  const Fields saleDay = Only(RowsOf("day"), "Date", "2026-01-05");
  const Fields payDay = Only(RowsOf("day"), "Date", "2026-01-06");
  const Fields sale = {{"TotSale", "5"}, {"Prepaid", "2"}, {"Cash", "2"}, {"CreditCard", "0"}};
  const Fields pay = {{"TotDollarIn", "3"}, {"Cash", "3"}, {"CreditCard", "0"}, {"CliOut", "1"}};
  for (const auto& [f, v] : sale) EXPECT_EQ(saleDay.at(f), v) << "sale day " << f;
  for (const auto& [f, v] : pay) EXPECT_EQ(payDay.at(f), v) << "pick-up day " << f;
}

// The comment the deposit asks for becomes a line of the ticket: the
// history's copy has it too, so the ticket looked up there is the one in
// the open tickets, and delivered it keeps what the clerk wrote.
TEST_F(FirstDay, TheDepositsCommentIsALineOfTheTicketAndOfItsHistory) {
  AddShop();
  Open();
  SignIn();
  const moneycheck::MoneyBaseline start = moneycheck::TakeMoneyBaseline(*data);
  TicketFor("5551234", 1);  // 2.50
  h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn3.UserClick(); });
  h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::Tcobro1F&>(form);
    f.ENpaid.SetFocus();
    f.Type("1");
    h.dialogs.AnswerText("Sin almidon");  // "Comentario adicional en factura"
    h.dialogs.Answer(ui::mrOk);           // "Presione Enter para continuar"
    f.BitBtnPrepago.UserClick();
  });
  pos->PressKey(ui::vk::F10);
  ASSERT_EQ(Only(RowsOf("inv"), "Num", "1")["Deposit"], "1");
  auto descs = [&](const std::string& table) {
    std::vector<std::string> d;
    for (const Fields& r : RowsOf(table))
      if (r.at("Num") == "1") d.push_back(r.at("Desc"));
    return d;
  };
  const std::vector<std::string> lines = descs("invl");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Sin almidon");
  EXPECT_EQ(descs("histl"), lines);
  moneycheck::ExpectMoneyAddsUp(*data, start);
}

// A quick operator's F5 reaching the counter while it asks whether to keep
// a new client: the client is kept under the number typed, never under the
// ticket number F5 puts in the field.
TEST_F(FirstDay, F5WhileANewClientIsAskedForKeepsTheTypedNumber) {
  AddShop();
  Open();
  SignIn();
  h.dialogs.Answer(ui::mrYes);  // "Cliente no existe desea crearlo?"
  pos->Type("5552222\r");
  ASSERT_EQ(Focus(), "wwDBENombre");
  h.driver.OnModal("TNewClientCF", [&](ui::Form& f) {
    h.dialogs.Answer(ui::mrOk);  // F5 is told the client comes first
    pos->PressKey(ui::vk::F5);
    f.PressKey(ui::vk::Return);  // "&SI"
  });
  pos->Type("Luis\rPerez\r");
  for (int i = 0; i < 7 && Focus() != "wwDBEInvNum"; ++i) pos->Type("\r");
  EXPECT_EQ(pos->wwDBECliNum.Text(), "5552222");
  EXPECT_EQ(Messages().back(), "Termine de entrar el cliente antes de la factura.");
  const auto clients = RowsOf("pat");
  Only(clients, "Num", "5552222");
  for (const auto& c : clients) EXPECT_NE(c.at("Num"), "1");
}

// F5 in the empty client field of a new shop: the number it hands out is
// one the counter takes, so the new client is asked for, not refused.
TEST_F(FirstDay, F5InTheClientFieldOfANewShopGivesANumberTheCounterTakes) {
  AddShop();
  Open();
  SignIn();
  ASSERT_EQ(Focus(), "wwDBECliNum");
  h.dialogs.Answer(ui::mrNo);  // "Cliente no existe desea crearlo?"
  pos->PressKey(ui::vk::F5);
  EXPECT_TRUE(pos->wwDBECliNum.Focused()) << "declined, the field waits for another number";
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Cliente no existe desea crearlo?"}));
  EXPECT_EQ(RowsOf("SysNum").at(0).at("ClientNum"), "10");
}

// A ticket voided from the payment form at its pick-up: it leaves the open
// tickets with its lines, its history row says so, the journal has the
// void, and its day no longer counts the sale.
TEST_F(FirstDay, AVoidFromThePickUpTakesTheSaleOutOfItsDay) {
  AddShop();
  Open();
  SignIn();
  TicketFor("5551234", 2);  // 5.00
  h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn5.UserClick(); });
  pos->PressKey(ui::vk::F10);
  ASSERT_EQ(Only(RowsOf("day"), "Date", "2026-01-05")["TotSale"], "5");
  bool voidShown = false;
  h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::Tcobro1F&>(form);
    voidShown = f.SBVoid.Visible();
    h.dialogs.Answer(ui::mrYes);  // "Anular la factura 1?"
    f.SBVoid.UserClick();
  });
  PickUp("1");
  EXPECT_TRUE(voidShown) << "the first operator is a manager";
  EXPECT_TRUE(RowsOf("inv").empty());
  EXPECT_TRUE(RowsOf("invl").empty());
  const Fields hist = Only(RowsOf("hist"), "Num", "1");
  EXPECT_EQ(hist.at("Conv").rfind("VOID", 0), 0u) << hist.at("Conv");
  EXPECT_EQ(hist.at("DateP"), "2026-01-05");
  const Fields v = Only(RowsOf("trans"), "Type", "V");
  EXPECT_EQ(v.at("InvNum"), "1");
  EXPECT_EQ(v.at("Disc"), "5");
  const Fields day = Only(RowsOf("day"), "Date", "2026-01-05");
  EXPECT_EQ(day.at("TotSale"), "0");
  EXPECT_EQ(day.at("ItemQty"), "0");
  EXPECT_EQ(day.at("Disc"), "5");
}

}  // namespace
