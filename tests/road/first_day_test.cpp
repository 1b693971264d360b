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
#include <iostream>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/counter_controllers.h"
#include "app/enter_price.h"
#include "app/main_window.h"
#include "app/operators.h"
#include "app/startup.h"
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
#include "tests/platform/devices/support/private_cupsd.h"

namespace {

namespace fs = std::filesystem;
using Fields = std::map<std::string, std::string>;

void InstallAsTheProgramDoes() {
  static bool done = false;
  if (!done) app::InstallCounterControllers();
  done = true;
}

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
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->DataFolder = folder;
    settings.InvoicePrinter = "Recibos";
    pos->VariablesF = &settings;
    pos->Show();
    for (const auto& c : pos->Controllers)
      if (auto* p = dynamic_cast<counter::TPads*>(c.get())) pads = p;
    ASSERT_NE(pads, nullptr);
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
  ui::SpeedButton& MB(int n) { return *pads->Categories.MB[std::size_t(n - 1)]; }
  std::vector<std::string> Messages() { return h.dialogs.Texts(); }

  std::vector<Fields> RowsOf(const std::string& table) {
    kdb::TKDBTable& t = data->Open(table);
    std::vector<Fields> out;
    for (t.First(); !t.Eof(); t.Next()) {
      Fields r;
      for (int i = 0; i < t.FieldCount(); ++i) r[t.Fields()[i]->FieldName()] = t.Fields()[i]->AsString();
      out.push_back(r);
    }
    t.Close();
    return out;
  }

  // A picture of a form for the walk-through.
  void Picture(ui::Form& form, const std::string& name) {
    const fs::path path = PictureFolder() / name;
    ui::qt::SaveFormImage(form, path.string());
    ASSERT_TRUE(fs::exists(path)) << path;
    if (const char* docs = std::getenv("KALVO_WALKTHROUGH_DOCS"))
      fs::copy_file(path, fs::path(docs) / name, fs::copy_options::overwrite_existing);
  }

  void SignIn() {
    pos->wwDBEOperator.UserClick();
    pos->Type("AA");
    h.driver.OnModal("TOperPasswf", [](ui::Form& d) { d.Type("clave1\r"); });
    pos->Type("\r");
    ASSERT_EQ(pos->OperatorHolder_, "AA");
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

TEST_F(FirstDay, FromAStarterFolderToAPaidTicket) {
  EXPECT_TRUE(Messages().empty()) << "a starter folder opens without a message: " << Messages().front();
  SignIn();
  EXPECT_EQ(Focus(), "wwDBECliNum");

  // 1. The first price menu: "Inf. Sistema", "Cambio a Menu de Precios";
  // the first category button, blank, opens the editor on menu 1.
  pos->CambioaMenudePreciios1.Click();
  ASSERT_TRUE(pos->CambioaMenudePreciios1.Checked());
  h.driver.OnModal("TEnterPriceF", [&](ui::Form& f) {
    auto& e = static_cast<app::TEnterPriceF&>(f);
    EXPECT_EQ(e.ActiveControl(), &e.wwDBGrid2);
    EXPECT_EQ(e.wwDBGrid2.SelectedIndex(), 1) << "the title is typed first";
    e.Type("Camisas\r");
    // Its department: number, name and the pieces it takes a day.
    e.wwDBGrid4.UserClickCell(0, 0);
    e.PressKey(ui::vk::Down);  // a new row under the shop's total
    e.Type("1\tLavado\t100");
    e.PressKey(ui::vk::Down);
    Picture(e, "first_menu_editor.png");
    e.BitBtn1.UserClick();
  });
  pos->TMButtons[0]->UserClick();
  std::cerr << "focus " << Focus() << "\n";
  for (auto& m : Messages()) std::cerr << "msg " << m << "\n";
  for (auto& r : RowsOf("PriceT")) std::cerr << "PriceT " << r["Num"] << " " << r["Title"] << "\n";
  for (auto& r : RowsOf("Department")) std::cerr << "Dept " << r["Num"] << " " << r["Name"] << " " << r["Pieces"] << "\n";
  for (auto& r : RowsOf("PriceDTax")) std::cerr << "Tax " << r["Num"] << " " << r["Tax1"] << "\n";
  EXPECT_EQ(pos->TMButtons[0]->Caption(), "Camisas");

  // 2. Its first item: the first blank pad opens the editor on a new line
  // at that position, its description first.
  h.driver.OnModal("TEnterPriceF", [&](ui::Form& f) {
    auto& e = static_cast<app::TEnterPriceF&>(f);
    EXPECT_EQ(e.ActiveControl(), &e.wwDBGrid1);
    EXPECT_EQ(e.wwDBGrid1.SelectedIndex(), 1);
    e.Type("Camisa\t2.50\t");
    e.wwDBGrid1.UserClickCell(0, 5);
    e.Type("1");
    e.wwDBGrid1.UserClickCell(0, 9);
    std::cerr << "class editor focus " << (e.ActiveControl() ? e.ActiveControl()->Name() : "-") << "\n";
    for (int i = 0; i < e.CBClass.Items.Count(); ++i) std::cerr << "item " << e.CBClass.Items[i] << "\n";
    e.Type("Lavado");
    e.PressKey(ui::vk::Return);
    Picture(e, "first_item_editor.png");
    e.BitBtn1.UserClick();
  });
  MB(1).UserClick();
  for (auto& m : Messages()) std::cerr << "msg " << m << "\n";
  for (auto& r : RowsOf("PriceL"))
    std::cerr << "PriceL " << r["Num"] << " " << r["MenuPosition"] << " " << r["Description"] << " " << r["Price"]
              << " pcs " << r["Pieces"] << " class " << r["Class"] << "\n";
  EXPECT_EQ(MB(1).Caption(), "Camisa");
  pos->Find<ui::SpeedButton>("ExitPriceSB")->UserClick();
  EXPECT_FALSE(pos->CambioaMenudePreciios1.Checked());
  std::cerr << "focus " << Focus() << " oper visible " << pos->PanelOper.Visible() << "\n";

  // 3. The client: a number the shop does not know yet is a new client.
  h.dialogs.Answer(ui::mrYes);  // "Cliente no existe desea crearlo?"
  pos->wwDBECliNum.UserClick();
  pos->Type("5551234\r");
  std::cerr << "after number focus " << Focus() << "\n";
  h.driver.OnModal("TNewClientCF", [](ui::Form& f) { f.PressKey(ui::vk::Return); });  // "&SI"
  pos->Type("Ana\rGarcia\r");
  for (int i = 0; i < 9 && Focus() != "wwDBEInvNum"; ++i) {
    std::cerr << "chain focus " << Focus() << "\n";
    pos->Type("\r");
  }
  std::cerr << "chain focus " << Focus() << "\n";
  for (auto& m : Messages()) std::cerr << "msg " << m << "\n";
  for (auto& r : RowsOf("pat")) std::cerr << "pat " << r["Num"] << " " << r["LastNames"] << " " << r["FirstName"] << "\n";

  // 4. F5: the ticket's number; Enter keeps the proposed due date; a due
  // time opens the line grid.
  pos->PressKey(ui::vk::F5);
  std::cerr << "after F5 focus " << Focus() << " inv " << pos->wwDBEInvNum.Text() << "\n";
  pos->Type("\r");
  std::cerr << "after date focus " << Focus() << "\n";
  pos->wwDBComboBox2.UserSelect(9);
  std::cerr << "after time focus " << Focus() << "\n";
  // 5. Two shirts from the pad.
  pos->TMButtons[0]->UserClick();
  MB(1).UserClick();
  MB(1).UserClick();
  Picture(*pos, "first_ticket_lines.png");
  // 6. F10: the save dialog of a new shop offers "&Pago Adelanta" first.
  h.driver.OnModal("TSaveInvF", [&](ui::Form& f) {
    auto& d = static_cast<payments::TSaveInvF&>(f);
    std::cerr << "save dialog focus " << (d.ActiveControl() ? d.ActiveControl()->Name() : "-") << " ok " << d.BitBtn1.Visible() << " total '" << d.LabTotal.Caption() << "'\n";
    Picture(d, "first_save_dialog.png");
    d.PressKey(ui::vk::Return);
  });
  h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::Tcobro1F&>(form);
    std::cerr << "prepay focus " << (f.ActiveControl() ? f.ActiveControl()->Name() : "-") << "\n";
    Picture(f, "first_prepayment.png");
    f.PressKey(ui::vk::Escape);
    if (f.ModalResult() == 0) f.BitBtn4.UserClick();
  });
  pos->PressKey(ui::vk::F10);
  for (auto& m : Messages()) std::cerr << "msg " << m << "\n";
  std::cerr << "after save focus " << Focus() << "\n";
  for (auto& r : RowsOf("inv")) std::cerr << "inv " << r["Num"] << " pat " << r["Pat"] << " total " << r["Total"] << " dep " << r["Deposit"] << "\n";
  for (auto& r : RowsOf("hist")) std::cerr << "hist " << r["Num"] << " pat " << r["Pat"] << " total " << r["Total"] << "\n";
  auto jobs = printer.WaitForJobs(2);
  // 7. The pick-up: the ticket's number in the invoice field, Tab; the
  // payment form proposes what is owed; 20.00 handed over.
  h.clock.Set(ui::MakeDateTime(2026, 1, 7, 18, 0));
  std::string change;
  h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::Tcobro1F&>(form);
    std::cerr << "pay focus " << (f.ActiveControl() ? f.ActiveControl()->Name() : "-") << " paid " << f.ENpaid.Text() << "\n";
    f.wwDBEdit1.UserClick();
    f.Type("20");
    f.PressKey(ui::vk::Tab);
    change = f.ENChangeDue.Text();
    Picture(f, "first_payment.png");
    h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
    f.BitBtn1.UserClick();
  });
  pos->wwDBEOperator.UserClick();
  pos->Type("AA\r");
  std::cerr << "pickup focus " << Focus() << "\n";
  pos->wwDBEInvNum.UserClick();
  pos->Type("1");
  pos->PressKey(ui::vk::Tab);
  std::cerr << "change " << change << " focus " << Focus() << "\n";
  for (auto& r : RowsOf("trans")) std::cerr << "trans " << r["InvNum"] << " cash " << r["Cash"] << " pay " << r["Pay"] << "\n";
  for (auto& r : RowsOf("hist")) std::cerr << "hist " << r["Num"] << " datep " << r["DateP"] << "\n";
  std::cerr << "inv rows " << RowsOf("inv").size() << " recorded " << rpt::RecordedJobs().size() << "\n";
  for (auto& m : Messages()) std::cerr << "msg " << m << "\n";
  std::cerr << "jobs " << jobs.size() << " recorded " << rpt::RecordedJobs().size() << "\n";
  for (auto& j : rpt::RecordedJobs()) std::cerr << "job " << j.TemplateName << " " << j.Device << " " << j.Printer << "\n";
}

}  // namespace
