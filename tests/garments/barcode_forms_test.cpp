// Bar codes of garment tracking, driven through the forms: slot labels
// in Code 128 and, larger, Code 39; a ticket split into its garments and a
// permanent tag printed for a scanned code on the printer chosen among a
// private scheduler's queues. Every printed page is rasterised
// with pdftoppm and its bar codes decoded back with zbarimg.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

#include "app/form_registry.h"
#include "app/settings.h"
#include "garments/barcode_forms.h"
#include "garments/conveyor.h"
#include "garments/conveyor_form.h"
#include "platform/devices/sound.h"
#include "garments/send_out.h"
#include "platform/cfg/ini_file.h"
#include "platform/devices/spooler.h"
#include "platform/report/render.h"
#include "platform/report/report.h"
#include "platform/qt/qt_bridge.h"
#include "tests/garments/support/pieces.h"
#include "tests/garments/support/shell.h"
#include "tests/garments/support/ticket_holder.h"
#include "tests/support/kdb_test_support.h"
#include "tests/support/picture_path.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/reports/filter_script.h"
#include "tests/platform/devices/support/private_cupsd.h"

namespace {

using garments::TAssingBF;
using garments::TPrintBarcodef;

using garmtest::Shell;

class Barcodes : public paytest::CounterTest {
 protected:
  void SetUp() override {
    static bool once = false;
    if (!once) garments::RegisterBarcodeForms();
    once = true;
    garments::ForgetSendOutChoices();
    rpt::SetPrinterSubmit([this](const std::string& queue, const std::string& pdf, const std::string&, int) {
      queues.push_back(queue);
      pdfs.push_back(pdf);
    });
  }
  void TearDown() override {
    rpt::SetPrinterSubmit(nullptr);
    paytest::CounterTest::TearDown();
  }
  // The bar codes zbarimg reads on the first page of the printed PDF n.
  std::string Decoded(size_t n) {
    const std::string pdf = owned->Folder() + "/page.pdf", png = owned->Folder() + "/page";
    std::ofstream(pdf, std::ios::binary | std::ios::trunc) << pdfs.at(n);
    Shell("pdftoppm -r 300 -png -singlefile '" + pdf + "' '" + png + "'");
    return Shell("zbarimg -q '" + png + ".png' | sort");
  }
  std::vector<std::string> pdfs, queues;
};

TEST(SlotLabels, NumbersFromToAndTens) {
  EXPECT_EQ(garments::SlotLabelNumbers(1, 25, true), (std::vector<std::string>{"0010", "0020"}));
  EXPECT_EQ(garments::SlotLabelNumbers(7, 8, false), (std::vector<std::string>{"0007", "0008"}));
  EXPECT_EQ(garments::SlotLabelNumbers(12345, 12345, false), (std::vector<std::string>{"12345"}));
  EXPECT_TRUE(garments::SlotLabelNumbers(9, 3, false).empty());
}

TEST_F(Barcodes, SlotLabelsDecodeBackInBothSymbologies) {
  Open(paytest::ShopOf({}));
  struct Case {
    bool bigger;
    const char* decoded;
  } cases[] = {{false, "CODE-128:0010\nCODE-128:0020\n"}, {true, "CODE-39:0010\nCODE-39:0020\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bigger);
    h.driver.OnModal("TPrintBarcodef", [&](ui::Form& form) {
      auto& f = dynamic_cast<TPrintBarcodef&>(form);
      EXPECT_EQ(f.MaskEdit1.Text(), "1");
      EXPECT_EQ(f.MaskEdit2.Text(), "80");
      f.MaskEdit2.SetFocus();
      f.MaskEdit2.Text = "25";
      f.CheckBox1.UserClick();
      if (c.bigger) f.CheckBox2.UserClick();
      f.Button1.UserClick();
      f.ModalResult = ui::mrOk;
    });
    app::ShowForm("TPrintBarcodef", "Codigo de Barra", app::FormContext{pos, {}});
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(Decoded(0), c.decoded);
    pdfs.clear();
  }
}

// The three small buttons try the conveyor's sounds of the working folder;
// the third plays "3.wav", then the other two. The device's recording holds
// their samples in that order.
TEST_F(Barcodes, TheSoundButtonsPlayTheWorkingFoldersFiles) {
  Open(paytest::ShopOf({}));
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kalvo_barwav_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string recording = (dir / "out.wav").string();
  int hz = 300;
  for (const char* name : {"1", "2a", "3"}) {
    const std::string path = (dir / (std::string(name) + ".wav")).string();
    ASSERT_EQ(std::system(("sox -n -r 22050 -c 1 -b 16 '" + path + "' synth 0.05 sine " + std::to_string(hz)).c_str()), 0);
    hz += 200;
  }
  garments::SetConveyorPlayer(std::make_shared<devices::SoundPlayer>(
      "rec", "pcm.rec { type file slave.pcm { type null } file \"" + recording + "\" format \"wav\" }"));
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  h.driver.OnModal("TPrintBarcodef", [&](ui::Form& form) {
    dynamic_cast<TPrintBarcodef&>(form).SBWav3.UserClick();
    form.ModalResult = ui::mrOk;
  });
  app::ShowForm("TPrintBarcodef", "Codigo de Barra", app::FormContext{pos, {}});
  std::filesystem::current_path(old);
  garments::SetConveyorPlayer(nullptr);  // drains and closes the device
  devices::SoundClip out, one;
  std::string error;
  ASSERT_TRUE(devices::ReadWav(recording, out, error)) << error;
  std::vector<std::int16_t> expected;
  for (const char* name : {"3", "1", "2a"}) {
    ASSERT_TRUE(devices::ReadWav((dir / (std::string(name) + ".wav")).string(), one, error)) << error;
    expected.insert(expected.end(), one.samples.begin(), one.samples.end());
  }
  ASSERT_GE(out.samples.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.samples.begin()));
  std::filesystem::remove_all(dir);
}

TEST_F(Barcodes, TicketSplitIntoGarmentsAndAPermanentTagPrinted) {
  paytest::Ticket t = paytest::MakeTicket(1001, "30.00", "2.10");
  t.Lines = {paytest::Line{2, "Camisa", "5.00"}, paytest::Line{1, "Traje", "20.00", "0", 13}};
  paytest::Shop shop = paytest::ShopOf({t});
  Open(shop);
  // Camisa: 2 items of 3 pieces; Traje: 1 of 1 (menu 13: a pressing price).
  garmtest::SetLinePieces(*owned, "invl", "Camisa", 3, 1);
  // The permanent-tag printer is chosen among the queues of a private
  // scheduler and kept in the settings and their INI file.
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener printer;
  ASSERT_TRUE(cupsd.AddRawQueue("Oficina", printer.Port()));
  ASSERT_TRUE(cupsd.AddRawQueue("PermTags", printer.Port()));
  devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  app::TVariablesStore vars;
  vars.DerovAir = owned->Folder() + "/";
  pos->VariablesF = &vars;
  const garments::TDMA* module = nullptr;
  h.driver.OnModal("TAssingBF", [&](ui::Form& form) {
    auto& f = dynamic_cast<TAssingBF&>(form);
    module = &f.DMA;
    EXPECT_TRUE(f.CheckBox1.Checked());
    EXPECT_EQ(f.CBPrinter.Items.Count(), 2);
    EXPECT_EQ(f.CBPrinter.ItemIndex(), -1);
    f.Type("1001\r");
    EXPECT_EQ(f.LabName.Caption(), "Rivera, Ana");
    EXPECT_TRUE(f.wwDBGrid1.Focused());
    EXPECT_TRUE(f.LabScan.Visible());
    // The first piece scanned.
    f.wwDBGrid1.UserClickCell(0, 0);
    f.wwDBGrid1.UserEditCell("912345");
    f.wwDBGrid1.PostEditor();
    f.CheckBox1.UserClick();  // to the printer
    f.PrintTag.UserClick();   // none chosen yet: the list is offered
    EXPECT_TRUE(f.CBPrinter.Focused());
    f.CBPrinter.UserSelect(f.CBPrinter.Items.IndexOf("PermTags"));
    f.wwDBGrid1.UserClickCell(0, 0);
    f.PrintTag.UserClick();
    f.ModalResult = ui::mrOk;
  });
  app::ShowForm("TAssingBF", "Codigo Permanente", app::FormContext{pos, {}});
  EXPECT_EQ(paytest::CountRows(*owned, "pcProduc"), 7);
  auto traje = paytest::RowOf(*owned, "pcProduc", "Menu", 13, {"Price", "PricePO", "Cli", "Desc"});
  EXPECT_EQ(traje["PricePO"], "20");
  EXPECT_EQ(traje["Price"], "");
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_EQ(queues, (std::vector<std::string>{"PermTags"}));
  EXPECT_EQ(Decoded(0), "CODE-128:912345\n");
  const std::string pdf = owned->Folder() + "/page.pdf";
  const std::string text = Shell("pdftotext -layout '" + pdf + "' -");
  EXPECT_NE(text.find("5551234"), std::string::npos) << text;
  EXPECT_NE(text.find("Ana Rivera"), std::string::npos) << text;

  // A second split of the same ticket is refused.
  h.dialogs.Answer(ui::mrOk);
  h.driver.OnModal("TAssingBF", [&](ui::Form& form) {
    form.Type("1001\r");
    form.ModalResult = ui::mrOk;
  });
  app::ShowForm("TAssingBF", "Codigo Permanente", app::FormContext{pos, {}});
  EXPECT_EQ(h.dialogs.Texts().back(), "Invoice on file");
  EXPECT_EQ(paytest::CountRows(*owned, "pcProduc"), 7);
  // The second data module: the ticket's lines and pieces follow it, each
  // piece naming its client.
  {
    garments::TDMA dma;
    dma.Open();
    ASSERT_TRUE(dma.TblInv->Locate("Num", kdb::TKDBVariant::Integer(1001), 0));
    EXPECT_EQ(dma.Tblinvl->RecordCount(), 2);
    EXPECT_EQ(dma.TblPcProd->RecordCount(), 7);
    EXPECT_EQ(dma.TblPcProd->FieldByName("FullName").AsString(), "Ana Rivera");
  }
  // The choice stays for the next opening.
  EXPECT_EQ(vars.PermTagPrinter, "PermTags");
  EXPECT_EQ(cfg::IniFile(owned->Folder() + "/kalvo.ini").ReadString("Printers", "PermTag", ""), "PermTags");
  int shown = -2;
  h.driver.OnModal("TAssingBF", [&](ui::Form& form) {
    auto& f = dynamic_cast<TAssingBF&>(form);
    shown = f.CBPrinter.ItemIndex() < 0 ? -1 : f.CBPrinter.ItemIndex();
    EXPECT_EQ(f.CBPrinter.Text(), "PermTags");
    // The window's one module, made at the first opening, its tables open.
    EXPECT_EQ(&f.DMA, module);
    EXPECT_TRUE(f.DMA.TblPcProd->Active());
    form.ModalResult = ui::mrOk;
  });
  app::ShowForm("TAssingBF", "Codigo Permanente", app::FormContext{pos, {}});
  EXPECT_GE(shown, 0);
  pos->VariablesF = nullptr;
  devices::SetSpooler(nullptr);
}

}  // namespace

namespace {

// Pieces without a code take the counter plus 900000 in turn; the counter
// moves on and a piece without a pressing price takes its regular one.
TEST_F(Barcodes, GeneratedCodesComeFromTheCounter) {
  paytest::Ticket t = paytest::MakeTicket(1001, "10.00", "0.70");
  t.Lines = {paytest::Line{2, "Camisa", "5.00"}};
  paytest::Shop shop = paytest::ShopOf({t});
  Open(shop);
  {
    kdb::TKDBTable& l = owned->Open("invl");
    l.First();
    l.Edit();
    l.FieldByName("Totpc1").SetAsInteger(1);
    l.Post();
    l.Close();
  }
  owned->With("BarCodeCntr", {{{"Num", "41"}}});
  h.driver.OnModal("TAssingBF", [&](ui::Form& form) {
    auto& f = dynamic_cast<TAssingBF&>(form);
    f.Type("1001\r");
    f.wwDBGrid1.UserClickCell(0, 0);
    f.SBGenerate.UserClick();
    f.wwDBGrid1.UserClickCell(1, 0);
    f.SBGenerate.UserClick();
    f.ModalResult = ui::mrOk;
  });
  app::ShowForm("TAssingBF", "Codigo Permanente", app::FormContext{pos, {}});
  for (int code : {900041, 900042}) {
    SCOPED_TRACE(code);
    auto piece = paytest::RowOf(*owned, "pcProduc", "Num", code, {"InvNum", "Price", "PricePO"});
    EXPECT_EQ(piece["InvNum"], "1001");
    EXPECT_EQ(piece["PricePO"], piece["Price"]);
    EXPECT_NE(piece["PricePO"], "");
  }
  EXPECT_EQ(paytest::RowOf(*owned, "BarCodeCntr", "Num", 43, {"Num"})["Num"], "43");
  EXPECT_EQ(paytest::CountRows(*owned, "BarCodeCntr"), 1);
  // The counter's own field shows it; a number typed and Enter stores it
  // (digits only), and the next code comes from there.
  h.driver.OnModal("TAssingBF", [&](ui::Form& form) {
    auto& f = dynamic_cast<TAssingBF&>(form);
    EXPECT_EQ(f.EdCounter.Text(), "43");
    h.dialogs.Answer(ui::mrOk);
    f.Type("1001\r");  // already split: its pieces show
    f.wwDBGrid1.UserClickCell(0, 0);
    ui::UserReplaceText(f.EdCounter, "");
    f.EdCounter.SetFocus();
    f.Type("5x00\r");
    EXPECT_EQ(f.EdCounter.Text(), "500");
    f.wwDBGrid1.UserClickCell(0, 0);
    f.SBGenerate.UserClick();
    EXPECT_EQ(f.EdCounter.Text(), "501");
    ui::qt::SaveFormImage(f, kalvotest::PicturePath("permanent_code_form.png"));
    EXPECT_TRUE(std::filesystem::exists(kalvotest::PicturePath("permanent_code_form.png")));
    // Ctrl+Delete on a piece asks first: Cancel keeps it.
    h.dialogs.Answer(ui::mrCancel);
    f.wwDBGrid1.SetFocus();
    f.PressKey(ui::vk::Delete, ui::ssCtrl);
    EXPECT_EQ(h.dialogs.Texts().back(), ui::GridDeleteQuestion());
    f.ModalResult = ui::mrOk;
  });
  app::ShowForm("TAssingBF", "Codigo Permanente", app::FormContext{pos, {}});
  EXPECT_EQ(paytest::RowOf(*owned, "pcProduc", "Num", 900500, {"InvNum"})["InvNum"], "1001");
  EXPECT_EQ(paytest::RowOf(*owned, "BarCodeCntr", "Num", 501, {"Num"})["Num"], "501");
  EXPECT_EQ(paytest::CountRows(*owned, "pcProduc"), 2) << "no piece deleted";
}

}  // namespace

namespace {

// The floor count: numbers go in on Enter or at x characters, each once;
// "Calcula" lists the open tickets not counted and the counted ones not
// open, or the counted ones still open, and each list prints under its
// title; the count is cleared only when confirmed.
TEST_F(Barcodes, CrossCheckOfTheFloorCount) {
  paytest::Ticket a = paytest::MakeTicket(1001, "10.00", "0.70");
  paytest::Ticket b = paytest::MakeTicket(1002, "10.00", "0.70");
  b.Ddate = "2025-06-01";
  paytest::Ticket c = paytest::MakeTicket(1003, "10.00", "0.70");
  c.Ddate = "2099-01-01";  // promised for later: left out when asked
  Open(paytest::ShopOf({a, b, c}));
  owned->With("BarInv");
  auto nums = [](kdb::TDataSet& ds) {
    std::vector<int> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("num").AsInteger());
    return out;
  };
  h.driver.OnModal("TCrossrefF", [&](ui::Form& form) {
    auto& f = dynamic_cast<garments::TCrossrefF&>(form);
    EXPECT_EQ(f.EditX.Text(), "5");
    f.Type("1001\r");
    f.Type("99999");  // five characters: in without Enter
    EXPECT_EQ(f.EditNum.Text(), "");
    f.Type("1001\r");  // a repeat is dropped
    EXPECT_EQ(f.TblBarInv->RecordCount(), 2);
    f.BtnCalcula.UserClick();
    EXPECT_EQ(nums(*f.QFaltan), (std::vector<int>{1002, 1003}));
    EXPECT_EQ(nums(*f.QSobra), (std::vector<int>{99999}));
    rpt::ClearRecordedJobs();
    f.BtnRepFaltan.UserClick();
    f.BtnRepSobra.UserClick();
    ASSERT_EQ(rpt::RecordedJobs().size(), 2u);
    EXPECT_EQ(rpt::RecordedJobs()[0].AllText(), "No encontrada en el inventario\n1002\n1003\n");
    EXPECT_EQ(rpt::RecordedJobs()[1].AllText(), "No encontrada en computadora\n99999\n");
    // A number left in the box when the automatic length was shortened is
    // taken once a row of the missing list is chosen.
    f.EditNum.SetFocus();
    f.Type("777");
    EXPECT_EQ(f.TblBarInv->RecordCount(), 2);
    ui::UserReplaceText(f.EditX, "3");
    f.GridFaltan.SetFocus();
    f.PressKey(ui::vk::Down);
    EXPECT_EQ(f.EditNum.Text(), "");
    EXPECT_EQ(f.TblBarInv->RecordCount(), 3);
    f.PressKey(ui::vk::Up);
    EXPECT_EQ(f.TblBarInv->RecordCount(), 3) << "an empty box enters nothing";
    f.EditNum.SetFocus();
    f.Type("12");  // shorter than the length: left in the box
    f.GridFaltan.SetFocus();
    f.PressKey(ui::vk::Down);
    EXPECT_EQ(f.EditNum.Text(), "12");
    ui::UserReplaceText(f.EditNum, "");
    ui::UserReplaceText(f.EditX, "5");
    f.CheckBox1.UserClick();
    f.BtnCalcula.UserClick();
    EXPECT_EQ(nums(*f.QFaltan), (std::vector<int>{1002}));
    f.RadioGroup1.UserSelect(1);
    EXPECT_FALSE(f.GridSobra.Visible());
    f.BtnCalcula.UserClick();
    EXPECT_EQ(nums(*f.QFaltan), (std::vector<int>{1001}));
    EXPECT_FALSE(f.BtnRepSobra.Visible());
    f.BtnRepFaltan.UserClick();
    EXPECT_EQ(rpt::RecordedJobs().back().AllText(), "Todavia en inventario\n1001\n");
    for (int answer : {ui::mrNo, ui::mrYes}) {
      h.dialogs.Answer(answer);
      f.BtnBorrar.UserClick();
      EXPECT_EQ(f.TblBarInv->RecordCount(), answer == ui::mrYes ? 0 : 3);
    }
    // After the count is thrown away its list is worked out again before
    // it prints: with nothing counted, nothing is still on the floor.
    f.BtnRepFaltan.UserClick();
    EXPECT_EQ(rpt::RecordedJobs().back().AllText(), "Todavia en inventario\n");
    form.ModalResult = ui::mrOk;
  });
  app::ShowForm("TCrossrefF", "Cotejo de inventario", app::FormContext{pos, {}});
}

}  // namespace

namespace {

// "Buscar" narrows the bulk change to the pieces the filter dialog lets
// through: the other ticket's pieces keep their prices.
TEST_F(Barcodes, TheBulkChangeTakesOnlyThePiecesFound) {
  paytest::Shop shop = paytest::ShopOf({});
  shop.extra["pcProduc"] = {{{"Num", "900001"}, {"InvNum", "1001"}, {"Price", "10.00"}},
                            {{"Num", "900002"}, {"InvNum", "1002"}, {"Price", "10.00"}}};
  Open(shop);
  h.driver.OnModal("TEditBarcPcF", [&](ui::Form& form) {
    auto& f = dynamic_cast<garments::TEditBarcPcF&>(form);
    std::string offered;
    reptest::FillFilter(h.driver, "InvNum", "=", "1002", 0, &offered);
    f.BtnBuscar.UserClick();
    EXPECT_EQ(offered, "InvNum");
    EXPECT_EQ(f.wwDBGrid1.RowCount(), 1);
    f.EditCant.Text = "2";
    f.RGModifica.UserSelect(2);
    f.BtnEjecuta.UserClick();
    form.ModalResult = ui::mrOk;
  });
  app::ShowForm("TEditBarcPcF", "Editar", app::FormContext{pos, {}});
  EXPECT_EQ(paytest::RowOf(*owned, "pcProduc", "Num", 900001, {"Price"})["Price"], "10");
  EXPECT_EQ(paytest::RowOf(*owned, "pcProduc", "Num", 900002, {"Price"})["Price"], "12");
}

// "Borrar" deletes the pieces all or none: one held at another workstation
// stops it before any goes, and the operator is told.
TEST_F(Barcodes, BorrarDeletesEveryPieceOrNone) {
  paytest::Shop shop = paytest::ShopOf({paytest::MakeTicket(1001, "20.00", "1.40")});
  shop.extra["pcProduc"] = {{{"Num", "900001"}, {"InvNum", "1001"}, {"Price", "10.00"}},
                            {{"Num", "900002"}, {"InvNum", "1001"}, {"Price", "10.00"}},
                            {{"Num", "900003"}, {"InvNum", "1001"}, {"Price", "10.00"}}};
  Open(shop);
  auto other = garmtest::HoldRowElsewhere(owned->Folder(), "pcProduc", "Num", 900002);
  h.driver.OnModal("TEditBarcPcF", [&](ui::Form& form) {
    auto& f = dynamic_cast<garments::TEditBarcPcF&>(form);
    h.dialogs.AcknowledgeMessages();
    f.SBShowBorrar.UserClick();
    h.dialogs.Answer(ui::mrYes);
    f.SBBorrar.UserClick();
    EXPECT_EQ(h.dialogs.Texts().back().rfind("No se borro ninguna pieza: ", 0), 0u) << h.dialogs.Texts().back();
    EXPECT_EQ(f.TblPcProd->RecordCount(), 3);
    other.reset();
    h.dialogs.Answer(ui::mrYes);
    f.SBBorrar.UserClick();
    EXPECT_EQ(f.TblPcProd->RecordCount(), 0);
    form.ModalResult = ui::mrOk;
  });
  app::ShowForm("TEditBarcPcF", "Editar", app::FormContext{pos, {}});
  EXPECT_EQ(paytest::CountRows(*owned, "pcProduc"), 0);
}

// Bulk price changes of the pieces: 10.00 times 1.10 is 11.00, plus 2 is
// 13.00; the pressing price replaced on its own; the hidden "Borrar"
// deletes every piece once confirmed.
TEST_F(Barcodes, PiecePricesChangedInBulk) {
  paytest::Shop shop = paytest::ShopOf({});
  shop.extra["pcProduc"] = {{{"Num", "900001"}, {"InvNum", "1001"}, {"Price", "10.00"}},
                            {{"Num", "900002"}, {"InvNum", "1001"}, {"Price", "10.00"}, {"PricePO", "5.00"}}};
  Open(shop);
  h.driver.OnModal("TEditBarcPcF", [&](ui::Form& form) {
    auto& f = dynamic_cast<garments::TEditBarcPcF&>(form);
    f.EditCant.Text = "1.10";
    f.RGModifica.UserSelect(1);
    f.BtnEjecuta.UserClick();
    f.EditCant.Text = "2";
    f.RGModifica.UserSelect(2);
    f.BtnEjecuta.UserClick();
    f.EditCant.Text = "4";
    f.RGModifica.UserSelect(0);
    f.RGPrecio.UserSelect(1);
    f.BtnEjecuta.UserClick();
    EXPECT_FALSE(f.SBBorrar.Visible());
    f.SBShowBorrar.UserClick();
    for (int answer : {ui::mrNo, ui::mrYes}) {
      h.dialogs.Answer(answer);
      f.SBBorrar.UserClick();
      if (answer == ui::mrNo) {
        for (int num : {900001, 900002})
          EXPECT_EQ(paytest::RowOf(*owned, "pcProduc", "Num", num, {"Price", "PricePO"}),
                    (std::map<std::string, std::string>{{"Price", "13"}, {"PricePO", "4"}}))
              << num;
      }
    }
    form.ModalResult = ui::mrOk;
  });
  app::ShowForm("TEditBarcPcF", "Editar", app::FormContext{pos, {}});
  EXPECT_EQ(paytest::CountRows(*owned, "pcProduc"), 0);
}

}  // namespace

namespace {

// The send-out manifest: the filter of a destination and range, the typed
// bounds only ever numbers; tickets marked by scanning, and the manifest of
// one destination printed with its signature lines.
TEST(SendOut, ManifestAndRangeFilters) {
  struct Case {
    int destination;
    const char* from;
    const char* to;
    std::optional<std::string> filter;
  } const cases[] = {
      {3, "100", "200", "conv ='3'and num >= 100 and num <= 200"},
      {1, "", "", "conv ='1'"},
      {6, "", "", "conv <'   0'"},
      {2, "100", "", "conv ='2'and num >= 100 and num <= 99999999"},
      {2, "12a", "", std::nullopt},
      {2, "100", "1 or 1=1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(garments::ManifestFilter(c.destination, c.from, c.to), c.filter) << c.from;
  EXPECT_EQ(garments::RangeFilter("", ""), "num >= 0 and num <= 99999999");
  EXPECT_EQ(garments::RangeFilter("5", "x) or (1=1"), "num >= 5 and num <= 99999999");
}

TEST_F(Barcodes, SendOutMarksScannedTicketsAndPrintsTheManifest) {
  Open(paytest::ShopOf({paytest::MakeTicket(1001, "10.00", "0.70"), paytest::MakeTicket(1002, "20.00", "1.40"),
                        paytest::MakeTicket(1003, "30.00", "2.10")}));
  rpt::ClearRecordedJobs();
  h.driver.OnModal("TSendInvPF", [&](ui::Form& form) {
    auto& f = dynamic_cast<garments::TSendInvPF&>(form);
    EXPECT_EQ(f.Destination(), 1);
    f.SB3.UserClick();
    EXPECT_EQ(f.Destination(), 3);
    f.Type("1001\r");
    f.Type("1003\r");
    EXPECT_EQ(f.EditLeer.Text(), "");
    f.SB6.UserClick();
    f.Type("1002\r");
    f.SB3.UserClick();
    // Destination 3 from 1001 to 1002: ticket 1001 alone.
    f.EdDesde.SetFocus();
    f.Type("1001");
    f.EdHasta.SetFocus();
    f.Type("1002");
    f.BtnImprime.UserClick();
    EXPECT_FALSE(f.TblInv->Filtered()) << "the filter goes once printed";
    // Without taxes and without the range, both tickets of destination 3.
    f.CBNoTax.UserClick();
    f.EdDesde.Text = "";
    f.BtnImprime.UserClick();
    // A range start that is no number resets the range and prints nothing.
    f.EdDesde.Text = "1001'";
    f.BtnImprime.UserClick();
    EXPECT_EQ(f.EdDesde.Text(), "1");
    EXPECT_EQ(f.EdHasta.Text(), "999999999");
    form.ModalResult = ui::mrOk;
  });
  app::ShowForm("TSendInvPF", "Processar Fuera", app::FormContext{pos, {}});
  EXPECT_EQ(paytest::RowOf(*owned, "inv", "Num", 1001, {"Conv"})["Conv"], "3");
  EXPECT_EQ(paytest::RowOf(*owned, "inv", "Num", 1002, {"Conv"})["Conv"], "6");
  EXPECT_EQ(paytest::RowOf(*owned, "inv", "Num", 1003, {"Conv"})["Conv"], "3");
  ASSERT_EQ(rpt::RecordedJobs().size(), 2u);
  const std::string first = rpt::RecordedJobs()[0].AllText(), second = rpt::RecordedJobs()[1].AllText();
  for (const char* s : {"Tintoreria Sol", "Envio a preparar", "1001", "10.70", "Desde 1001", "Hasta 1002",
                        "Firma del Chofer", "Firma Recibido por Laundry", "Firma del Trabajo terminado"})
    EXPECT_NE(first.find(s), std::string::npos) << s << " in\n" << first;
  EXPECT_EQ(first.find("1003"), std::string::npos) << first;
  for (const char* s : {"1001", "1003", "10.00", "30.00", "40.00"})
    EXPECT_NE(second.find(s), std::string::npos) << s << " in\n" << second;
  EXPECT_EQ(second.find("1002"), std::string::npos) << second;
}

// The "Barcode" layout: each ticket of the manifest also as a Code 39 bar
// code that reads back as its number; without the box, no bar codes.
TEST_F(Barcodes, SendOutBarcodeManifestDecodesBack) {
  Open(paytest::ShopOf({paytest::MakeTicket(1001, "10.00", "0.70"), paytest::MakeTicket(1002, "20.00", "1.40"),
                        paytest::MakeTicket(1003, "30.00", "2.10")}));
  std::vector<std::shared_ptr<const rpt::Document>> shown;
  rpt::SetPreviewShow([&](rpt::Report&, std::shared_ptr<const rpt::Document> doc) { shown.push_back(doc); });
  h.driver.OnModal("TSendInvPF", [&](ui::Form& form) {
    auto& f = dynamic_cast<garments::TSendInvPF&>(form);
    f.SB2.UserClick();
    f.Type("1001\r");
    f.Type("1003\r");
    f.BtnImprime.UserClick();
    f.CBBarcode.UserClick();
    f.BtnImprime.UserClick();
    form.ModalResult = ui::mrOk;
  });
  app::ShowForm("TSendInvPF", "Processar Fuera", app::FormContext{pos, {}});
  rpt::SetPreviewShow({});
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& doc : shown) pdfs.push_back(rpt::RenderPdf(*doc));
  EXPECT_EQ(Decoded(0), "");
  EXPECT_EQ(Decoded(1), "CODE-39:1001\nCODE-39:1003\n");
  const std::string text = rpt::RecordedJobs().back().AllText();
  for (const char* s : {"Envio a preparar", "1001", "1003", "Firma del Chofer"})
    EXPECT_NE(text.find(s), std::string::npos) << s << " in\n" << text;
}

// The send-out form keeps its choices between openings for the whole run:
// the destination, the range (applied again on show) and the boxes.
TEST_F(Barcodes, SendOutKeepsItsChoicesBetweenOpenings) {
  Open(paytest::ShopOf({paytest::MakeTicket(1001, "10.00", "0.70"), paytest::MakeTicket(1002, "20.00", "1.40"),
                        paytest::MakeTicket(1003, "30.00", "2.10")}));
  const ui::Form* first = nullptr;
  h.driver.OnModal("TSendInvPF", [&](ui::Form& form) {
    auto& f = dynamic_cast<garments::TSendInvPF&>(form);
    first = &form;
    EXPECT_EQ(f.Destination(), 1);
    f.SB4.UserClick();
    f.EdDesde.SetFocus();
    f.Type("1001");
    f.EdHasta.SetFocus();
    f.Type("1002");
    f.CBLimitar.UserClick();
    f.CBNoTotal.UserClick();
    f.CBBarcode.UserClick();
    form.ModalResult = ui::mrOk;
  });
  app::ShowForm("TSendInvPF", "Processar Fuera", app::FormContext{pos, {}});
  h.driver.OnModal("TSendInvPF", [&](ui::Form& form) {
    auto& f = dynamic_cast<garments::TSendInvPF&>(form);
    EXPECT_EQ(&form, first) << "made once and shown again";
    EXPECT_EQ(f.Destination(), 4);
    EXPECT_FALSE(f.SB1.Down());
    EXPECT_EQ(f.EdDesde.Text(), "1001");
    EXPECT_EQ(f.EdHasta.Text(), "1002");
    EXPECT_TRUE(f.CBLimitar.Checked());
    EXPECT_TRUE(f.CBNoTotal.Checked());
    EXPECT_FALSE(f.CBNoTax.Checked());
    EXPECT_TRUE(f.CBBarcode.Checked());
    int rows = 0;
    for (f.TblInv->First(); !f.TblInv->Eof(); f.TblInv->Next()) ++rows;
    EXPECT_TRUE(f.TblInv->Filtered());
    EXPECT_EQ(rows, 2);
    form.ModalResult = ui::mrOk;
  });
  app::ShowForm("TSendInvPF", "Processar Fuera", app::FormContext{pos, {}});
  garments::ForgetSendOutChoices();
  h.driver.OnModal("TSendInvPF", [&](ui::Form& form) {
    auto& f = dynamic_cast<garments::TSendInvPF&>(form);
    EXPECT_EQ(f.Destination(), 1);
    EXPECT_FALSE(f.CBBarcode.Checked());
    EXPECT_FALSE(f.TblInv->Filtered());
    form.ModalResult = ui::mrOk;
  });
  app::ShowForm("TSendInvPF", "Processar Fuera", app::FormContext{pos, {}});
}

// The bulk price box is read by the one money rule: "12,50", "1e5" and the
// like change no price and are said; a minus only lowers by "Sumar"; no
// price is replaced by zero.
TEST_F(Barcodes, TheBulkPriceIsReadByTheMoneyRule) {
  paytest::Shop shop = paytest::ShopOf({});
  shop.extra["pcProduc"] = {{{"Num", "900001"}, {"InvNum", "1001"}, {"Price", "10.00"}}};
  Open(shop);
  h.dialogs.AcknowledgeMessages();
  h.driver.OnModal("TEditBarcPcF", [&](ui::Form& form) {
    auto& f = dynamic_cast<garments::TEditBarcPcF&>(form);
    struct Case {
      const char* typed;
      int how;            // 0 replace, 1 multiply, 2 add
      const char* price;  // after it
      bool said;
    } cases[] = {{"12,50", 0, "10", true}, {"1e5", 0, "10", true},  {"inf", 2, "10", true},
                 {"0", 0, "10", true},     {"-2", 0, "10", true},   {"1,5", 1, "10", true},
                 {"-2", 2, "8", false},    {"1.5", 1, "12", false}, {"12.50", 0, "12.5", false}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.typed) + " " + std::to_string(c.how));
      const size_t said = h.dialogs.Texts().size();
      f.EditCant.Text = c.typed;
      f.RGModifica.UserSelect(c.how);
      f.BtnEjecuta.UserClick();
      EXPECT_EQ(h.dialogs.Texts().size(), said + (c.said ? 1 : 0));
      EXPECT_EQ(paytest::RowOf(*owned, "pcProduc", "Num", 900001, {"Price"})["Price"], c.price);
    }
    form.ModalResult = ui::mrOk;
  });
  app::ShowForm("TEditBarcPcF", "Editar", app::FormContext{pos, {}});
}

}  // namespace
