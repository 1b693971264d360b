// The receipt a saved ticket prints and the ticket reprint, over a fixture
// shop with ticket 1001 saved and the main window standing on it: the
// layout, printer, copies and paper each receipt letter and language give,
// the copies and work tickets the flags add, coupons, the reprint on screen
// and at a private CUPS queue, and the PDFs read back with pdftotext and
// zbarimg.

#include <gtest/gtest.h>

#include <sstream>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/data_module.h"
#include "counter/pads.h"
#include "counter/receipt_events.h"
#include "counter/save_ticket.h"
#include "payments/save_dialog.h"
#include "platform/devices/spooler.h"
#include "platform/report/render.h"
#include "platform/report/store.h"
#include "tests/app/support/fake_system.h"
#include "tests/counter/forms/receipt_support.h"
#include "tests/platform/devices/support/private_cupsd.h"

namespace {

using receipttest::Row;
using receipttest::Rows;
using Texts = std::vector<std::string>;

bool Contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

class ReceiptAtSave : public receipttest::Shop {};

// Ticket 1001 has 3 lines, one longer than 27 characters: n = 3 + (1 + 1) = 5.
TEST_F(ReceiptAtSave, EveryLetterAndLanguagePrintsItsLayoutOnItsPaper) {
  struct Case {
    const char* letter;
    bool english;
    const char* layout;
    double inches;  // 0: the layout's own
    int copies;
  } cases[] = {
      {"8", false, "inv40generic", 5 / 6.0 + 8, 1},  {"8", true, "Einv40generi", 5 / 6.0 + 8, 1},
      {"E", false, "Inv40TM2", 5 / 6.0 + 6, 1},      {"E", true, "Einv40TM2", 5 / 6.0 + 6, 1},
      {"T", false, "Inv40TMT", 5 / 5.0 + 7.1, 1},    {"T", true, "Einv40TMT", 5 / 5.0 + 7.1, 1},
      {"P", false, "88iiiA", 5 / 5.0 + 7.1, 1},      {"P", true, "E88iiiA", 5 / 5.0 + 7.1, 1},
      {"X", false, "posx", 5 / 5.0 + 7.1, 1},        {"X", true, "Eposx", 5 / 5.0 + 7.1, 1},
      {"R", false, "88IIIMX", 5 / 6.0 + 8, 1},       {"R", true, "E88IIIMX", 5 / 6.0 + 8, 1},
      // The summary's own paper: 2 groups, 3 lines, no dunning text.
      {"S", false, "TMT88SUMAR", 2 / 6.0 + 7 + 3 / 8.0, 1},  {"S", true, "ETMT88SUMAR", 2 / 6.0 + 7 + 3 / 8.0, 1},
      {"I", false, "inv40TMi", 5 / 6.0 + 6.1, 2},    {"I", true, "Einv40TMi", 5 / 6.0 + 6.1, 2},
      {"Z", false, "zebra", 5.625, 2},               {"Z", true, "zebra", 5.625, 2},
      {"L", false, "Lazer", 5 / 6.0 + 6.1, 1},       {"L", true, "ELazer", 5 / 6.0 + 6.1, 1},
      {"F", false, "Dot80", 5 / 6.0 + 6, 1},         {"F", true, "Dot80", 5 / 6.0 + 6, 1},
      {"D", false, "Dobleind", 0, 1},                {"D", true, "Edobleind", 0, 1},
      {"d", false, "dot80", 0, 1},                   {"d", true, "Edot80", 0, 1},
      {"O", false, "ELazerF", 0, 1},                 {"O", true, "ELazerF", 0, 1},
  };
  MakeShop();
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.letter) + (c.english ? " English" : " Spanish"));
    SetSystem({{"InvoiceForm", c.letter}});
    pos->Label3.Caption = c.english ? "Invoice" : "Factura";
    pos->ReceiptKind.clear();
    Receipts().InvoiceFormAFlag.clear();
    rpt::ClearRecordedJobs();
    SaveStages();
    ASSERT_FALSE(rpt::RecordedJobs().empty());
    const rpt::RecordedJob& job = rpt::RecordedJobs().front();
    EXPECT_TRUE(rpt::SameName(job.TemplateName, c.layout)) << job.TemplateName;
    EXPECT_EQ(job.Printer, "Receipts");
    EXPECT_EQ(job.Device, "Printer");
    EXPECT_EQ(job.Copies, c.copies);
    const double expected = c.inches > 0 ? c.inches * 25.4 : counter::ShippedTemplate(c.layout).PageHeight;
    EXPECT_NEAR(job.PaperHeight, expected, 0.01);
    const std::string text = job.AllText();
    for (const char* placed : {"Tintoreria Kalvo", "1001", "RIVERA ANA", "Vi 12", "Camisa", "Gracias por su visita"})
      EXPECT_TRUE(Contains(text, placed)) << placed << "\n" << text;
    const bool englishLayout = c.layout[0] == 'E' && std::string(c.layout) != "E";
    EXPECT_TRUE(Contains(text, englishLayout ? "INVOICE" : "FACTURA")) << text;
  }
}

TEST_F(ReceiptAtSave, TheFiguresTheLayoutComputes) {
  MakeShop();
  Open();
  SaveStages();
  const std::string text = rpt::RecordedJobs().front().AllText();
  // Lines: 2 x 3.50; taxes 1.435 and 0.205 rounded half away from zero;
  // balance 1.44 + 20.50 + 0.21 - 5 = 17.15; captions of "IVU/MUN".
  for (const char* placed : {"7.00", "12.00", "1.44", "0.21", "17.15", "IVU", "MUN", "X", "787-555-1234"})
    EXPECT_TRUE(Contains(text, placed)) << placed << "\n" << text;
  EXPECT_FALSE(Contains(text, "REIMPRESION"));

  // The pure rules behind them.
  counter::ReceiptContext c;
  c.Total = kdb::Currency::FromDouble(107), c.TaxRate = 0.07, c.InvText9 = std::string(22, '.') + "n";
  EXPECT_EQ(counter::MoneyText(counter::TaxTotal(c)), "7.00");
  EXPECT_EQ(counter::TaxCaption1("IVU"), "");
  EXPECT_EQ(counter::TaxCaption2("IVU"), "IVU");
  EXPECT_EQ(counter::ShortNumber("1234567"), "4567");
  EXPECT_EQ(counter::LeadingNumber("1234567"), "123");
  EXPECT_EQ(counter::ShortNumber("987"), "987");
  EXPECT_EQ(counter::LeadingNumber("987"), "");
  EXPECT_EQ(counter::MoneyText(kdb::Currency::FromDouble(1234567.005)), "1,234,567.01");
  EXPECT_EQ(counter::MoneyText(kdb::Currency::FromDouble(-0.125)), "-0.13");
}

// Letter S: the ticket's lines under their department and price menu, each
// group closed by what it comes to, then the ticket's summary; a line of no
// pieces prints no piece count. The lines come from the in-memory copy of
// the ticket, where a coupon line counts at its charge.
TEST_F(ReceiptAtSave, LetterSPrintsTheLinesByDepartmentWithTheirSummary) {
  receipttest::Rows lines = receipttest::TicketLines();
  lines.push_back({{"Num", "1001"}, {"Numi", "1"}, {"Desc", "Bolsa"}, {"Totpc1", "0"}, {"Ext", "0.50"},
                   {"Chrg", "0.50"}, {"MenuNum", "1"}, {"UpchMenu", "15"}, {"Dist", "1"}});
  lines.push_back({{"Num", "1001"}, {"Numi", "1"}, {"Desc", "Cupon"}, {"Totpc1", "0"}, {"Ext", "0"},
                   {"Chrg", "-2"}, {"MenuNum", "11"}, {"UpchMenu", "15"}, {"Dist", "2"}});
  MakeShop({{"invl", lines},
            {"PriceT", {{{"Num", "1"}, {"Title", "Camisas"}}, {{"Num", "3"}, {"Title", "Vestidos"}},
                        {{"Num", "11"}, {"Title", "Cupones"}}}}});
  Open();
  SetSystem({{"InvoiceForm", "S"}, {"InvoiceDunnig", std::string(110, 'x')}});
  SaveStages();
  ASSERT_FALSE(rpt::RecordedJobs().empty());
  const rpt::RecordedJob& job = rpt::RecordedJobs().front();
  EXPECT_EQ(job.TemplateName, "TMT88SUMAR");
  // The summary prints on its own paper, which counts its groups: 3
  // groups, 5 lines in the copy, a dunning text of 110 characters (not the
  // per-line height of the other receipts, 7 / 5 + 7.6, which cut it short).
  EXPECT_NEAR(counter::SummaryPaperInches(3, 5, 110), 3 / 6.0 + 7 + 5 / 8.0 + 0.2, 1e-9);
  EXPECT_NEAR(job.PaperHeight, counter::SummaryPaperInches(3, 5, 110) * 25.4, 0.01);

  // Read back from the PDF that went to the printer.
  ASSERT_FALSE(pdfs.empty());
  const std::string pdf = data.Folder() + "/summary.pdf";
  std::ofstream(pdf, std::ios::binary) << pdfs.front();
  const std::string text = receipttest::Run("pdftotext -layout '" + pdf + "' -");
  // The page that printed is as tall as the summary's formula says.
  {
    const std::string info = receipttest::Run("pdfinfo '" + pdf + "'");
    const size_t at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info;
    double w = 0, hPts = 0;
    ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &hPts), 2) << info;
    EXPECT_NEAR(hPts, counter::SummaryPaperInches(3, 5, 110) * 72, 1.0) << info;
  }
  std::vector<std::string> rows;
  {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
      std::string squeezed;
      for (char ch : l)
        if (ch != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += ch;
      while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
      if (!squeezed.empty()) rows.push_back(squeezed);
    }
  }
  auto row = [&](const std::string& start) {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].rfind(start, 0) == 0) return i;
    return rows.size();
  };
  const std::string all = text;
  // Washing: the shirts and the bag (no piece count); the group comes to
  // 3 items, 2 pieces, 7.50.
  const size_t washing = row("Lavado"), shirts = row("Camisas"), shirt = row("2 Camisa"), bag = row("1 Bolsa");
  ASSERT_LT(bag, rows.size()) << all;
  EXPECT_TRUE(washing < shirts && shirts < shirt && shirt < bag) << all;
  EXPECT_EQ(rows[shirt], "2 Camisa 1 7.00") << all;
  EXPECT_EQ(rows[bag], "1 Bolsa 0.50") << "no piece count on a line of no pieces\n" << all;
  EXPECT_EQ(rows[bag + 1], "3 Subtotal 2 7.50") << all;
  // Pressing: the dress, then the coupon under its own menu.
  const size_t pressing = row("Planchado"), dress = row("1 Vestido de novia");
  ASSERT_LT(dress, rows.size()) << all;
  EXPECT_TRUE(bag < pressing && pressing < dress) << all;
  EXPECT_EQ(rows[dress + 2], "1 Subtotal 1 12.00") << "under the wrapped description\n" << all;
  const size_t coupons = row("Cupones"), coupon = row("1 Cupon");
  ASSERT_LT(coupon, rows.size()) << all;
  EXPECT_EQ(rows[coupon], "1 Cupon -2.00") << all;
  EXPECT_EQ(rows[coupon + 1], "1 Subtotal 0 -2.00") << "the coupon at its charge\n" << all;
  EXPECT_TRUE(dress < coupons) << all;
  // The starch (menu 9) is no group's and does not print.
  EXPECT_FALSE(Contains(all, "Almidon")) << all;
  // The ticket's summary: three groups, three pieces, 17.50, as the lines
  // come to.
  EXPECT_NE(row("Grupos 3"), rows.size()) << all;
  EXPECT_NE(row("Piezas 3"), rows.size()) << all;
  EXPECT_NE(row("Total 17.50"), rows.size()) << all;
  EXPECT_NE(row("Piezas 3 Subtotal 17.50"), rows.size()) << all;

  // The in-memory copy holds the ticket's lines, the coupon at its charge.
  kdb::TKDBTable copy(nullptr);
  copy.SetSessionName("KDBSession1_1");
  copy.SetDatabaseName("Memory");
  copy.SetTableName("invlmem2");
  copy.Open();
  EXPECT_EQ(copy.RecordCount(), 5);
  ASSERT_TRUE(copy.Locate("MenuNum", kdb::TKDBVariant::Integer(11), 0));
  EXPECT_EQ(copy.FieldByName("Ext").AsString(), "-2");
  EXPECT_EQ(copy.FieldByName("ExtLUpch").AsString(), "-2");
  copy.Close();

  // The shop's flag keeps the piece counts on every line.
  SetSystem({{"Inv_Text6", "...4"}});
  rpt::ClearRecordedJobs();
  SaveStages();
  ASSERT_FALSE(rpt::RecordedJobs().empty());
  const std::vector<std::string>& page = rpt::RecordedJobs().front().Pages.at(0);
  const auto bagAt = std::find(page.begin(), page.end(), "Bolsa");
  ASSERT_NE(bagAt, page.end());
  EXPECT_EQ(*(bagAt + 1), "0") << "the bag's piece count";
}

// Any receipt layout of the shop that shows a line's pieces under the
// names the lines' event knows prints no count on a line of no pieces.
TEST_F(ReceiptAtSave, TheLinesEventHidesTheCountOfALineOfNoPiecesInAnyLayout) {
  MakeShop({{"invl", {receipttest::TicketLines()[0],
                      {{"Num", "1001"}, {"Numi", "1"}, {"Desc", "Bolsa"}, {"Totpc1", "0"}, {"Ext", "0.50"},
                       {"Chrg", "0.50"}, {"MenuNum", "1"}, {"UpchMenu", "15"}, {"Dist", "1"}}}}});
  rpt::Template own = counter::ShippedTemplate("Inv40TMT");
  for (rpt::Band& b : own.Bands)
    for (rpt::Item& i : b.Items)
      if (i.Name == "ppDBText16") {
        i.Name = "ppDBText42";
        i.OnPrint.clear();
      }
  kdb::TKDBTable& reports = data.Open("ReportFile");
  rpt::StoreTemplate(reports, "Inv40TMT", rpt::TemplateToJson(own));
  reports.Close();
  Open();
  SaveStages();
  ASSERT_FALSE(rpt::RecordedJobs().empty());
  const std::vector<std::string>& page = rpt::RecordedJobs().front().Pages.at(0);
  const auto shirt = std::find(page.begin(), page.end(), "Camisa");
  const auto bag = std::find(page.begin(), page.end(), "Bolsa");
  ASSERT_NE(bag, page.end());
  EXPECT_EQ(*(shirt + 1), "1") << "the shirt's piece";
  EXPECT_NE(*(bag + 1), "0") << "no count for the bag";
}

// A summary layout a shop stored before the lines printed (one row per
// group, the group query's columns) still prints its groups.
TEST_F(ReceiptAtSave, AnOlderSummaryLayoutStillPrintsItsGroups) {
  MakeShop();
  rpt::Template old = counter::ShippedTemplate("TMT88SUMAR");
  for (rpt::Band& b : old.Bands) {
    if (b.Kind == rpt::BandKind::Detail) {
      b.OnPrint.clear();
      b.Items.clear();
      rpt::Item name;
      name.Kind = rpt::ItemKind::Field;
      name.Name = "ppDBTextDept";
      name.Field = "name";
      name.Width = 30, name.Height = 4.5;
      rpt::Item qty = name;
      qty.Name = "ppDBTextQty";
      qty.Field = "qty";
      qty.X = 40;
      b.Items = {name, qty};
    }
    for (rpt::Item& i : b.Items)
      if (i.Kind == rpt::ItemKind::Sum) i.Field = "Sum Of ext";
  }
  old.Bands.erase(std::remove_if(old.Bands.begin(), old.Bands.end(),
                                 [](const rpt::Band& b) {
                                   return b.Name == "ppGroupHeaderDept" || b.Name == "ppGroupHeaderMenu" ||
                                          b.Name == "ppGroupFooterMenu";
                                 }),
                  old.Bands.end());
  kdb::TKDBTable& reports = data.Open("ReportFile");
  rpt::StoreTemplate(reports, "TMT88SUMAR", rpt::TemplateToJson(old));
  reports.Close();
  Open();
  SetSystem({{"InvoiceForm", "S"}});
  h.dialogs.AcknowledgeMessages();
  SaveStages();
  EXPECT_TRUE(h.dialogs.Texts().empty()) << h.dialogs.Texts().front();
  ASSERT_FALSE(rpt::RecordedJobs().empty());
  const std::vector<std::string>& page = rpt::RecordedJobs().front().Pages.at(0);
  const auto at = [&](const std::string& text) { return std::find(page.begin(), page.end(), text) - page.begin(); };
  EXPECT_EQ(at("2"), at("Lavado") + 1);
  EXPECT_EQ(at("1"), at("Planchado") + 1);
}

TEST_F(ReceiptAtSave, FlagsAddCopiesAndWorkTickets) {
  MakeShop({{"inv", {{{"Num", "1001"}, {"Pat", "7001"}, {"PatName", "RIVERA ANA"}, {"Ddate", "2026-06-12"},
                      {"Total", "20.50"}, {"Toti", "9"}}}}});
  Open();
  const std::string work = counter::kWorkTicketTemplate;
  struct Case {
    std::string flags;  // Inv_Text9
    std::string solo;
    Texts layouts;
  } cases[] = {
      // Letter T: the receipt and the shop copy.
      {"", "", {"Inv40TMT", "Inv40TMT"}},
      // "g": a second copy; "d": copies on the work ticket.
      {"...............g", "", {"Inv40TMT", "Inv40TMT", "Inv40TMT"}},
      {"............d..g", "", {"Inv40TMT", work, work}},
      // "t": one work ticket per four pieces above four (9 pieces: 2 copies in one job).
      {"............................t", "", {"Inv40TMT", "Inv40TMT", work}},
      // "f": a work ticket per department that has pieces (menus 1-2 and 3-4; menu 9 has a line).
      {"..............f", "", {"Inv40TMT", work, work, work, "Inv40TMT"}},
      // "Imprime solo 1": no copies, and department groups 1-3 left out.
      {"..............fg............t", "True", {"Inv40TMT", work}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    SetSystem({{"Inv_Text9", c.flags}});
    pos->printsolo1 = c.solo;
    rpt::ClearRecordedJobs();
    SaveStages();
    EXPECT_EQ(Templates(), c.layouts);
  }
  SetSystem({{"Inv_Text9", "............................t"}});
  pos->printsolo1.clear();
  rpt::ClearRecordedJobs();
  SaveStages();
  EXPECT_EQ(rpt::RecordedJobs().back().Copies, 2);
  EXPECT_EQ(counter::PerFourWorkTickets(4), 0);
  EXPECT_EQ(counter::PerFourWorkTickets(5), 1);
  EXPECT_EQ(counter::PerFourWorkTickets(9), 2);
}

TEST_F(ReceiptAtSave, QuickTicketRunAndAlternativeMessage) {
  MakeShop();
  Open();
  // A quick-ticket run: two work tickets, no receipt and no further copies.
  pos->MRFastTicket = "a";
  pos->printYN = "False";
  SaveStages();
  ASSERT_EQ(Templates(), Texts{counter::kWorkTicketTemplate});
  EXPECT_EQ(rpt::RecordedJobs().front().Copies, 2);
  EXPECT_EQ(pos->printsolo1, "True");
  // "i" at position 18: the alternative message prints whatever was printed, then is cleared.
  pos->MRFastTicket.clear();
  pos->printsolo1.clear();
  pos->printYN = "True";
  SetSystem({{"Inv_Text9", ".................i"}});
  pos->altmsgV = "Cliente pide entrega en casa\r\nLlamar antes";
  rpt::ClearRecordedJobs();
  SaveStages();
  ASSERT_EQ(Templates(), (Texts{"Inv40TMT", "Inv40TMT", counter::kAltMsgTemplate}));
  EXPECT_TRUE(Contains(rpt::RecordedJobs().back().AllText(), "1001\nCliente pide entrega en casa\nLlamar antes"))
      << rpt::RecordedJobs().back().AllText();
  EXPECT_TRUE(pos->altmsgV.empty());
}

TEST_F(ReceiptAtSave, ScreenOnlyWhenTheMarkIsPastTheFirstPosition) {
  MakeShop();
  Open();
  for (const auto& [add3, device] : std::vector<std::pair<std::string, std::string>>{
           {"?S", "Printer"}, {"x?S", "Screen"}, {"", "Printer"}}) {
    SetSystem({{"Add3", add3}});
    rpt::ClearRecordedJobs();
    SaveStages();
    EXPECT_EQ(rpt::RecordedJobs().front().Device, device) << add3;
  }
}

TEST_F(ReceiptAtSave, UnknownLetterPrintsTheDefaultReceiptAndSaysSoOnce) {
  h.dialogs.AcknowledgeMessages();
  MakeShop();
  Open();
  for (const char* letter : {"Q", "Q", "A"}) {
    SetSystem({{"InvoiceForm", letter}});
    rpt::ClearRecordedJobs();
    SaveStages();
    ASSERT_FALSE(rpt::RecordedJobs().empty()) << letter;
    EXPECT_EQ(rpt::RecordedJobs().front().TemplateName, "88iiiA") << letter;
  }
  const Texts said = h.dialogs.Texts();
  ASSERT_EQ(said.size(), 2u);  // once for "Q", once for "A"
  EXPECT_TRUE(Contains(said[0], "\"Q\"")) << said[0];
  EXPECT_TRUE(Contains(said[0], "88iiiA")) << said[0];
  // And a later "T" in the same run keeps the "A" family.
  SetSystem({{"InvoiceForm", "T"}});
  rpt::ClearRecordedJobs();
  SaveStages();
  EXPECT_EQ(rpt::RecordedJobs().front().TemplateName, "88iiiA");
}

TEST_F(ReceiptAtSave, WithoutImprimeFacturaNothingPrints) {
  MakeShop();
  Open();
  pos->printYN = "False";
  pos->CuponTriger = "1";
  SaveStages();
  EXPECT_TRUE(rpt::RecordedJobs().empty());
}

TEST_F(ReceiptAtSave, CouponsPrintTheLoadedAmountAndResetTheirCounters) {
  MakeShop({{"PriceL", {{{"Num", "11"}, {"MenuPosition", "36"}, {"Description", "Cupon"}, {"Price", "5"}}}},
            {"pat", {{{"Num", "7001"}, {"Num2", "0"}, {"LastNames", "RIVERA"}, {"ActivityCount", "10"},
                      {"DollarQuarter", "80"}}}}});
  Open();
  pos->CuponTriger = "5";     // visits
  pos->CuponTriger2 = "50";   // dollars this quarter
  pos->CuponTriger3 = "100";  // the ticket's total (20.50): no coupon
  SetSystem({{"Add3", "PR 00901"}});
  SaveStages();
  int coupons = 0;
  for (const auto& j : rpt::RecordedJobs())
    if (j.TemplateName == counter::kCouponTemplate) {
      ++coupons;
      EXPECT_TRUE(Contains(j.AllText(), "5.00")) << j.AllText();
      // The shop's name over its three address lines.
      for (const char* line : {"Tintoreria Kalvo", "Calle Luna 5", "San Juan", "PR 00901"})
        EXPECT_TRUE(Contains(j.AllText(), line)) << line << " in " << j.AllText();
      EXPECT_FALSE(Contains(j.AllText(), "99.99"));
    }
  EXPECT_EQ(coupons, 2);
  kdb::TKDBTable& pat = data.Open("pat");
  pat.First();
  EXPECT_EQ(pat.FieldByName("ActivityCount").AsInteger(), 0);
  EXPECT_EQ(pat.FieldByName("DollarQuarter").AsCurrency(), kdb::Currency());
  pat.Close();

  // "NO" in Inv_Text5: no coupons.
  SetSystem({{"Inv_Text5", "NO"}});
  rpt::ClearRecordedJobs();
  SaveStages();
  for (const auto& j : rpt::RecordedJobs()) EXPECT_NE(j.TemplateName, counter::kCouponTemplate);
}

TEST_F(ReceiptAtSave, ClientAddressBlockLeavesTheSystemRowAlone) {
  MakeShop();
  Open();
  SetSystem({{"TagType", "r"}, {"InvoiceDunnig", "Pase a recoger en 30 dias"}});
  SaveStages();
  const std::string text = rpt::RecordedJobs().front().AllText();
  for (const char* placed : {"Calle Sol 12", "Ponce", "ID-44", "Pase a recoger en 30 dias"})
    EXPECT_TRUE(Contains(text, placed)) << placed;
  // No memo of the shared system row is left in edit on this workstation.
  EXPECT_NE(pos->TblMemSys->State(), kdb::dsEdit);
  // Another workstation can change the row at once.
  kdb::TKDBTable& sys = data.Open("system");
  sys.First();
  EXPECT_NO_THROW({
    sys.Edit();
    sys.FieldByName("InvoiceDunnig").SetAsString("Otro aviso");
    sys.Post();
  });
  EXPECT_EQ(sys.FieldByName("InvoiceDunnig").AsString(), "Otro aviso");
  sys.Close();
}

// The receipt prints after the save's commit: what cannot print is told
// once, in the screen's language, naming the printer and the reason.
TEST_F(ReceiptAtSave, AMissingLayoutIsToldAndTheStageGoesOn) {
  MakeShop();
  Open();
  SetSystem({{"InvoiceForm", "E"}});
  kdb::TKDBTable& reports = data.Open("ReportFile");
  ASSERT_TRUE(reports.Locate("RepName", kdb::TKDBVariant::String("INV40TM2"), kdb::loCaseInsensitive));
  reports.Delete();
  reports.Close();
  pos->TblReports->Close();
  h.dialogs.AcknowledgeMessages();
  EXPECT_NO_THROW(SaveStages());
  EXPECT_EQ(h.dialogs.Texts(), Texts{"No se imprimio el recibo de la factura 1001 en la impresora \"Receipts\": falta "
                                     "el formato \"Inv40TM2\" en la tabla de formatos. La factura quedo guardada."});
  EXPECT_TRUE(rpt::RecordedJobs().empty());
}

TEST_F(ReceiptAtSave, APrinterThatIsNotThereIsToldOnceAtAPrivateSpooler) {
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener receipts;
  ASSERT_TRUE(cupsd.AddRawQueue("Receipts", receipts.Port()));
  devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  rpt::SetPrinterSubmit({});  // the PDFs go to the spooler
  MakeShop();
  Open();
  // A second copy, work tickets and the shop copy are asked for too: the
  // dead printer is still told once.
  SetSystem({{"Inv_Text9", "..............fg"}});
  settings.InvoicePrinter = "Gone";
  h.dialogs.AcknowledgeMessages();
  EXPECT_NO_THROW(SaveStages());
  EXPECT_EQ(h.dialogs.Texts(), Texts{"No se imprimio el recibo de la factura 1001 en la impresora \"Gone\": la "
                                     "impresora no existe o no responde. La factura quedo guardada."});

  // In English.
  ui::App().localizer().SwitchToExt("ENU");
  EXPECT_NO_THROW(SaveStages());
  ui::App().localizer().SwitchToExt("ntv");
  ASSERT_EQ(h.dialogs.Texts().size(), 2u);
  EXPECT_EQ(h.dialogs.Texts()[1], "The receipt was not printed for ticket 1001 on the printer \"Gone\": the printer "
                                  "is not available. The ticket is saved.");

  // The queue that is there prints.
  settings.InvoicePrinter = "Receipts";
  SaveStages();
  EXPECT_EQ(h.dialogs.Texts().size(), 2u) << "nothing more to tell";
  EXPECT_GE(receipts.WaitForJobs(1).size(), 1u);
  devices::SetSpooler(nullptr);
}

TEST_F(ReceiptAtSave, AfterTheFirstFailureTheRestGoToTheLog) {
  MakeShop();
  Open();
  SetSystem({{"Inv_Text9", "...............g"}});  // a second copy, then the shop copy
  int submitted = 0;
  rpt::SetPrinterSubmit([&](const std::string& q, const std::string&, const std::string&, int) {
    if (++submitted > 1) throw rpt::ReportError("The printer \"" + q + "\" ran out of paper.");
  });
  h.dialogs.AcknowledgeMessages();
  testing::internal::CaptureStderr();
  SaveStages();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(submitted, 3);
  EXPECT_EQ(h.dialogs.Texts(), Texts{"No se imprimio una copia del recibo de la factura 1001 en la impresora "
                                     "\"Receipts\": The printer \"Receipts\" ran out of paper. La factura quedo "
                                     "guardada."});
  EXPECT_NE(log.find("No se imprimio una copia del recibo de la factura 1001"), std::string::npos) << log;
}

// The alteration comments typed on the up-charge pad are kept as rows of
// the messages table; a save through F10 prints them after the receipt, on
// the receipt printer, under the saved ticket's number, and empties the
// table, so the next ticket's messages start afresh.
TEST_F(ReceiptAtSave, StoredAlterationMessagesPrintUnderTheSavedTicketAtTheSpooler) {
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener receipts;
  ASSERT_TRUE(cupsd.AddRawQueue("Receipts", receipts.Port()));
  devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  rpt::SetPrinterSubmit({});  // the PDFs go to the spooler
  counter::TSaveTicket::Install();
  // Flag 18 "i": a comment is asked after an alteration; "5" at the fifth
  // place of Inv_Text6: the stored messages print at the save.
  MakeShop({{"system",
             {receipttest::SystemRow({{"Inv_Text9", ".................i"}, {"Inv_Text6", "....5"},
                                      {"BarCodeLastLet", "T"}, {"TagSubrutine", "P"}})}},
            {"PriceT", {{{"Num", "1"}, {"Title", "Camisas"}}, {{"Num", "9"}, {"Title", "Satreria"}},
                        {{"Num", "900"}, {"Title", "Arreglos"}}}},
            {"PriceL", {{{"Num", "1"}, {"MenuPosition", "1"}, {"Description", "Camisa"}, {"Price", "3"}},
                        {{"Num", "9"}, {"MenuPosition", "1"}, {"Description", "Basta"}, {"Price", "8"}},
                        {{"Num", "900"}, {"MenuPosition", "1"}, {"Description", "Ruedo"}, {"Price", "7"}}}}});
  Open();
  // The data module's messages table, a memory table as the window makes it.
  apptest::FakeSystem machine;
  app::TDM1 dm(machine, {}, app::QuerySqlDatabase);
  if (!dm.TblAltMsg->Exists()) app::CreateTableFrom(app::TableOf("AltMsg", app::Store::Memory), *dm.TblAltMsg);
  dm.TblAltMsg->Open();
  pos->DM = &dm;
  struct Unset {
    app::TPosF* pos;
    ~Unset() { pos->DM = nullptr; }
  } unset{pos};
  counter::TPads* pads = nullptr;
  for (const auto& c : pos->Controllers)
    if (auto* p = dynamic_cast<counter::TPads*>(c.get())) pads = p;
  ASSERT_NE(pads, nullptr);

  // Ticket 1002 in hand for Ana Rivera: a pair of trousers, then two
  // alterations, each with its comment.
  kdb::TKDBTable& inv = *pos->wwTBLInv;
  inv.Append();
  inv.FieldByName("Num").SetAsInteger(1002);
  inv.FieldByName("PatName").SetAsString("RIVERA ANA");
  pos->OperatorHolder_ = "AA";
  pos->wwDBEOperator.Text = "AA";
  pos->wwTBLPat->First();
  pos->wwDBECliNum.Text = "7001";
  pos->wwDBEInvNum.Text = "1002";
  pos->TMButtons[0]->UserClick();
  pos->TMButtons[4]->UserClick();  // the alterations: menu 900 on the up-charge pad
  kdb::TKDBTable& l = *pos->wwTblInvL;
  l.Append();
  l.FieldByName("Num").SetAsInteger(1002);
  l.FieldByName("Numi").SetAsInteger(1);
  l.FieldByName("Desc").SetAsString("PANTALON");
  l.FieldByName("Chrg").SetAsFloat(5);
  l.FieldByName("Ext").SetAsFloat(5);
  l.FieldByName("MenuNum").SetAsInteger(1);
  l.FieldByName("Totpc1").SetAsInteger(1);
  l.Post();
  l.Append();
  ui::SpeedButton& ruedo = *pads->Upcharges.UP[0];
  ASSERT_EQ(ruedo.Caption().substr(0, 5), "Ruedo");
  for (const char* comment : {"Ruedo corto 2 cm", "Entallar cintura"}) {
    h.dialogs.AnswerText(comment);
    ruedo.UserClick();
  }
  if (l.State() == kdb::dsInsert) l.Cancel();
  for (l.First(); !l.Eof(); l.Next())
    if (l.FieldByName("Num").AsInteger() == 0) {
      l.Edit();
      l.FieldByName("Num").SetAsInteger(1002);
      l.Post();
    }
  kdb::TKDBTable& stored = *pos->DM->TblAltMsg;
  ASSERT_EQ(stored.RecordCount(), 2);

  pos->wwDbdatet.DateTime = ui::MakeDateTime(2026, 6, 12);
  pos->Button2.Enabled = true;
  h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn4.UserClick(); });
  h.dialogs.AcknowledgeMessages();
  const size_t asked = h.dialogs.Texts().size();  // the two comments
  pos->Button2.UserClick();  // "&Guardar F10"
  ASSERT_EQ(pos->lastinv, "1002") << "the ticket was saved";
  for (size_t i = asked; i < h.dialogs.Texts().size(); ++i) ADD_FAILURE() << "said: " << h.dialogs.Texts()[i];

  // The receipt and its copy, the comments as typed, then the stored
  // messages: four jobs at the receipt queue, the last one with both rows
  // under 1002.
  EXPECT_EQ(Templates(), (Texts{"Inv40TMT", "Inv40TMT", counter::kAltMsgTemplate, counter::kAltMsgTemplate}));
  const auto jobs = receipts.WaitForJobs(4);
  ASSERT_EQ(jobs.size(), 4u);
  const std::string pdf = data.Folder() + "/messages.pdf";
  std::ofstream(pdf, std::ios::binary) << jobs[3];
  const std::string text = receipttest::Run("pdftotext -layout '" + pdf + "' -");
  const size_t number = text.find("1002"), first = text.find("Ruedo corto 2 cm"),
               second = text.find("Entallar cintura");
  EXPECT_NE(number, std::string::npos) << text;
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(second, std::string::npos) << text;
  EXPECT_TRUE(number < first && first < second) << text;
  EXPECT_EQ(stored.RecordCount(), 0) << "emptied for the next ticket";
  devices::SetSpooler(nullptr);
}

// ---- the PDFs a person reads ----

// The zebra receipt carries the shop's "logoprt.bmp" from the working
// folder; without one it prints none, and a file that is no picture is
// logged and never stops the receipt.
TEST_F(ReceiptAtSave, TheZebraReceiptPrintsTheShopsLogo) {
  struct Case {
    const char* file;  // "" none, "bmp" a picture, "bad" not one
    int images;
    bool logged;
  } cases[] = {{"", 0, false}, {"bmp", 1, false}, {"bad", 0, true}};
  MakeShop();
  Open();
  SetSystem({{"InvoiceForm", "Z"}});
  const std::filesystem::path before = std::filesystem::current_path();
  std::string dir = receipttest::Run("mktemp -d");
  while (!dir.empty() && dir.back() == '\n') dir.pop_back();
  ASSERT_FALSE(dir.empty());
  const std::filesystem::path work = dir;
  std::filesystem::current_path(work);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove(work / "logoprt.bmp");
    if (std::string(c.file) == "bmp") {
      QImage logo(40, 24, QImage::Format_RGB32);
      logo.fill(Qt::red);
      ASSERT_TRUE(logo.save(QString::fromStdString((work / "logoprt.bmp").string()), "BMP"));
    } else if (std::string(c.file) == "bad") {
      std::ofstream(work / "logoprt.bmp") << "not a picture";
    }
    std::vector<std::string> pdfs;
    rpt::SetPrinterSubmit([&](const std::string&, const std::string& pdf, const std::string&, int) { pdfs.push_back(pdf); });
    testing::internal::CaptureStderr();
    SaveStages();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(pdfs.empty());
    std::ofstream(work / "receipt.pdf", std::ios::binary) << pdfs.front();
    const std::string list = receipttest::Run("pdfimages -list '" + (work / "receipt.pdf").string() + "'");
    // Two heading lines, then one line per picture.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n') - 2, c.images) << list;
    EXPECT_EQ(log.find("receipt logo") != std::string::npos, c.logged) << log;
  }
  std::filesystem::current_path(before);
  std::filesystem::remove_all(work);
}

std::string PdfText(const std::string& path) { return receipttest::Run("pdftotext -layout '" + path + "' -"); }
std::string Barcodes(const std::string& pdf, const std::string& png) {
  receipttest::Run("pdftoppm -r 200 -png -singlefile '" + pdf + "' '" + png + "'");
  return receipttest::Run("zbarimg -q '" + png + ".png'");
}
void KeepPicture(const std::string& png, const char* name) {
  if (const char* keep = std::getenv("KALVO_KEEP_PICTURES"))
    std::filesystem::copy_file(png + ".png", std::string(keep) + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
}

TEST_F(ReceiptAtSave, ReceiptAndWorkTicketPdfsReadBack) {
  MakeShop();
  Open();
  SetSystem({{"Inv_Text9", "............d..g"}});
  SaveStages();
  ASSERT_GE(pdfs.size(), 3u);
  const std::string dir = data.Folder();
  for (const auto& [index, name] : std::vector<std::pair<size_t, std::string>>{{0, "receipt"}, {1, "work_ticket"}}) {
    const std::string pdf = dir + "/" + name + ".pdf";
    std::ofstream(pdf, std::ios::binary) << pdfs[index];
    const std::string text = PdfText(pdf);
    EXPECT_TRUE(Contains(text, "RIVERA ANA")) << text;
    EXPECT_TRUE(Contains(text, "1001")) << text;
    EXPECT_TRUE(Contains(text, name == "receipt" ? "FACTURA" : "ORDEN DE TRABAJO")) << text;
    EXPECT_EQ(Barcodes(pdf, dir + "/" + name), "CODE-39:1001\n");
    KeepPicture(dir + "/" + name, (name + ".png").c_str());
  }
}

// ---- the reprint ----

class Reprint : public receipttest::Shop {};

TEST_F(Reprint, F7PrintsTheTypedTicketAtTheReceiptQueue) {
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener printer;
  ASSERT_TRUE(cupsd.AddRawQueue("Receipts", printer.Port()));
  devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  rpt::SetPrinterSubmit({});  // the program's own way: the spooler
  MakeShop();
  Open();
  pos->wwDBEInvNum.Text = "1001";
  pos->PressKey(ui::vk::F7);
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  const rpt::RecordedJob& job = rpt::RecordedJobs().front();
  EXPECT_EQ(job.TemplateName, "Inv40TMT");
  EXPECT_EQ(job.Device, "Printer");
  EXPECT_NEAR(job.PaperHeight, (5 / 5.0 + 7.1) * 25.4, 0.01);
  EXPECT_TRUE(Contains(job.AllText(), "REIMPRESION"));
  const auto jobs = printer.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].rfind("%PDF-", 0), 0u);
  devices::SetSpooler(nullptr);

  // A number that is no open ticket, or 0, prints nothing and says so
  // (it said nothing), at F7 and at "Reimprime Ultima factura".
  h.dialogs.AcknowledgeMessages();
  for (const char* typed : {"4242", "0"}) {
    SCOPED_TRACE(typed);
    rpt::ClearRecordedJobs();
    const std::size_t said = h.dialogs.Texts().size();
    pos->wwDBEInvNum.Text = std::string(typed);
    pos->Reimprime1.Click();
    EXPECT_TRUE(rpt::RecordedJobs().empty());
    ASSERT_EQ(h.dialogs.Texts().size(), said + 1) << ::testing::PrintToString(h.dialogs.Texts());
    EXPECT_EQ(h.dialogs.Texts().back(), "La factura " + std::string(typed) + " no es una factura abierta: no se reimprimio.");
  }
}

// F7 with letter S reprints the lines by department at the receipt queue
// of a private scheduler: read back from the bytes the printer received.
TEST_F(Reprint, LetterSReprintsTheLinesByDepartmentAtTheReceiptQueue) {
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener printer;
  ASSERT_TRUE(cupsd.AddRawQueue("Receipts", printer.Port()));
  devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  rpt::SetPrinterSubmit({});
  MakeShop();
  Open();
  SetSystem({{"InvoiceForm", "S"}});
  pos->wwDBEInvNum.Text = "1001";
  pos->PressKey(ui::vk::F7);
  const auto jobs = printer.WaitForJobs(1);
  devices::SetSpooler(nullptr);
  ASSERT_EQ(jobs.size(), 1u);
  const std::string pdf = data.Folder() + "/reprint.pdf";
  std::ofstream(pdf, std::ios::binary) << jobs[0];
  std::string text = receipttest::Run("pdftotext -layout '" + pdf + "' -");
  // One blank between words, so that the columns read as one line each.
  std::string squeezed;
  for (char ch : text)
    if (ch != ' ' || (!squeezed.empty() && squeezed.back() != ' ' && squeezed.back() != '\n')) squeezed += ch;
  for (const char* line : {"REIMPRESION", "Lavado\n", "Camisas\n", "2 Camisa 1 7.00", "2 Subtotal 2 7.00",
                           "Planchado\n", "Vestidos\n", "1 Subtotal 1 12.00", "Grupos 2", "Piezas 3", "Total 19.00"})
    EXPECT_NE(squeezed.find(line), std::string::npos) << line << "\n" << squeezed;
  EXPECT_EQ(squeezed.find("Almidon"), std::string::npos) << squeezed;
}

// "Resumen x Departamento" in the tickets' menu prints the department
// summary of the ticket typed, whatever the shop's receipt letter, at the
// receipt queue of a private scheduler, on the summary's own paper: read
// back from the bytes the printer received. The item then names the
// ticket; without a ticket it says what it needs; nobody signed in, nothing.
TEST_F(Reprint, TheSummaryItemPrintsTheTicketByDepartmentOnItsOwnPaper) {
  devtest::PrivateCupsd cupsd;
  devtest::RawPrinterListener printer;
  ASSERT_TRUE(cupsd.AddRawQueue("Receipts", printer.Port()));
  devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  rpt::SetPrinterSubmit({});
  MakeShop();
  Open();
  SetSystem({{"InvoiceForm", "T"}});
  ASSERT_NE(Receipts().SBRepInvS, nullptr);
  const auto items = pos->Facturas1.Items();
  EXPECT_NE(std::find(items.begin(), items.end(), Receipts().SBRepInvS), items.end()) << "in the tickets' menu";
  pos->wwDBEInvNum.Text = "1001";
  Receipts().SBRepInvS->Click();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  const rpt::RecordedJob& job = rpt::RecordedJobs().front();
  EXPECT_EQ(job.TemplateName, "TMT88SUMAR");
  EXPECT_EQ(job.Device, "Printer");
  EXPECT_NEAR(job.PaperHeight, counter::SummaryPaperInches(2, 3, 0) * 25.4, 0.01);
  EXPECT_EQ(Receipts().SBRepInvS->Caption(), "Resumen x Departamento 1001");
  const auto jobs = printer.WaitForJobs(1);
  devices::SetSpooler(nullptr);
  ASSERT_EQ(jobs.size(), 1u);
  const std::string pdf = data.Folder() + "/summary-item.pdf";
  std::ofstream(pdf, std::ios::binary) << jobs[0];
  std::string text = receipttest::Run("pdftotext -layout '" + pdf + "' -");
  std::string squeezed;
  for (char ch : text)
    if (ch != ' ' || (!squeezed.empty() && squeezed.back() != ' ' && squeezed.back() != '\n')) squeezed += ch;
  for (const char* line : {"Lavado\n", "2 Camisa 1 7.00", "2 Subtotal 2 7.00", "Grupos 2", "Total 19.00"})
    EXPECT_NE(squeezed.find(line), std::string::npos) << line << "\n" << squeezed;
  EXPECT_EQ(squeezed.find("REIMPRESION"), std::string::npos) << "a summary, not a reprint\n" << squeezed;
  const std::string info = receipttest::Run("pdfinfo '" + pdf + "'");
  double w = 0, hPts = 0;
  const size_t at = info.find("Page size:");
  ASSERT_NE(at, std::string::npos) << info;
  ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &hPts), 2) << info;
  EXPECT_NEAR(hPts, counter::SummaryPaperInches(2, 3, 0) * 72, 1.0) << info;

  rpt::ClearRecordedJobs();
  h.dialogs.AcknowledgeMessages();
  pos->wwDBEInvNum.Text = "4242";
  Receipts().SBRepInvS->Click();
  EXPECT_TRUE(rpt::RecordedJobs().empty());
  ASSERT_FALSE(h.dialogs.Texts().empty());
  EXPECT_EQ(h.dialogs.Texts().back(), "Entre el numero de una factura abierta para imprimir su resumen");
  pos->OperRank = 0;
  pos->wwDBEInvNum.Text = "1001";
  Receipts().SBRepInvS->Click();
  EXPECT_TRUE(rpt::RecordedJobs().empty());
}

TEST_F(Reprint, OnScreenWithTheMarkAndTheReprintTable) {
  MakeShop();
  Open();
  SetSystem({{"Add3", "x?S"}, {"InvoiceForm", "S"}});
  pos->wwDBEInvNum.Text = "1001";
  pos->Reimprime1.Click();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  EXPECT_EQ(rpt::RecordedJobs().front().Device, "Screen");
  EXPECT_EQ(rpt::RecordedJobs().front().TemplateName, "TMT88SUMAR");
  // The summary's own paper, as at the save: 2 groups, 3 lines.
  EXPECT_NEAR(rpt::RecordedJobs().front().PaperHeight, counter::SummaryPaperInches(2, 3, 0) * 25.4, 0.01);

  struct Case {
    const char* letter;
    bool english;
    const char* layout;
  } cases[] = {{"8", false, "inv40eps"}, {"d", true, "Edoblein"}, {"d", false, "Dobleind1"}, {"t", true, ""},
               {"A", false, "88iiiA"},   {"T", false, "88iiiA"},  {"O", false, ""},          {"F", false, ""}};
  SetSystem({{"Add3", ""}});
  for (const Case& c : cases) {
    SetSystem({{"InvoiceForm", c.letter}});
    pos->Label3.Caption = c.english ? "Invoice" : "Factura";
    rpt::ClearRecordedJobs();
    pos->wwDBEInvNum.Text = "1001";
    if (*c.layout == 0) h.dialogs.Answer(ui::mrOk);
    pos->Reimprime1.Click();
    if (*c.layout == 0) {
      // A form with no reprint prints nothing, and says so.
      EXPECT_TRUE(rpt::RecordedJobs().empty()) << c.letter;
      ASSERT_FALSE(h.dialogs.Texts().empty()) << c.letter;
      EXPECT_NE(h.dialogs.Texts().back().find("no tiene reimpresion"), std::string::npos) << c.letter;
    } else {
      ASSERT_EQ(rpt::RecordedJobs().size(), 1u) << c.letter;
      EXPECT_EQ(rpt::RecordedJobs().front().TemplateName, c.layout) << c.letter;
    }
  }
  // Nobody signed in: nothing.
  pos->OperRank = 0;
  rpt::ClearRecordedJobs();
  pos->Reimprime1.Click();
  EXPECT_TRUE(rpt::RecordedJobs().empty());
}

// A reprint on the 80 mm receipt carries one mark, in the layout's
// language: the layout's own "REIMPRESION" (or "REPRINT"), never a second
// mark printed over it. Its page is kept as a picture under the build
// folder, where a person looks at it.
TEST_F(Reprint, OneReprintMarkOnThe80mmReceipt) {
  MakeShop();
  Open();
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english ? "English" : "Spanish");
    pos->Label3.Caption = english ? "Invoice" : "Factura";
    rpt::ClearRecordedJobs();
    pdfs.clear();
    pos->wwDBEInvNum.Text = "1001";
    pos->PressKey(ui::vk::F7);
    ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
    const rpt::RecordedJob& job = rpt::RecordedJobs().front();
    EXPECT_NEAR(job.PaperWidth, 80, 0.01) << job.TemplateName;
    int reimpresion = 0, reprint = 0;
    for (const auto& page : job.Pages)
      for (const std::string& t : page) reimpresion += t == "REIMPRESION", reprint += t == "REPRINT";
    EXPECT_EQ(reimpresion, english ? 0 : 1) << job.AllText();
    EXPECT_EQ(reprint, english ? 1 : 0) << job.AllText();
    ASSERT_EQ(pdfs.size(), 1u);
    const std::filesystem::path dir =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pictures";
    std::filesystem::create_directories(dir);
    const std::string stem = (dir / (english ? "reprint_80mm_en" : "reprint_80mm")).string();
    std::ofstream(stem + ".pdf", std::ios::binary) << pdfs.front();
    receipttest::Run("pdftoppm -r 150 -png -singlefile '" + stem + ".pdf' '" + stem + "'");
    EXPECT_FALSE(QImage(QString::fromStdString(stem + ".png")).isNull()) << stem;
    pos->wwTBLInv->Cancel();
  }
}

// The tax lines between the subtotal and the deposit: a tax the shop has
// not named and that comes to nothing prints neither caption nor 0.00; one
// not named that charges something prints under the settings' name for it.
TEST_F(ReceiptAtSave, AnUnnamedTaxPrintsOnlyWhenItCharges) {
  struct Case {
    const char* names;  // Inv_Text2
    const char *tax1, *tax2;
    std::vector<std::string> shown;   // texts that must be placed
    std::vector<std::string> absent;  // texts that must not
  } cases[] = {
      {"", "0", "0", {"Subtotal", "Abono"}, {"0.00", "Impuesto1", "Impuesto2"}},
      {"", "1.435", "0", {"Impuesto1", "1.44"}, {"0.00", "Impuesto2"}},
      {"IVU/MUN", "0", "0", {"IVU", "MUN", "0.00"}, {"Impuesto1"}},
  };
  MakeShop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names + std::string(" ") + c.tax1 + " " + c.tax2);
    SetSystem({{"Inv_Text2", c.names}});
    kdb::TKDBTable& inv = data.Open("inv");
    ASSERT_TRUE(inv.Locate("Num", kdb::TKDBVariant::Integer(1001), 0));
    inv.Edit();
    inv.FieldByName("Tax1").SetAsString(c.tax1);
    inv.FieldByName("Tax2").SetAsString(c.tax2);
    inv.Post();
    inv.Close();
    Open();
    rpt::ClearRecordedJobs();
    SaveStages();
    ASSERT_FALSE(rpt::RecordedJobs().empty());
    std::vector<std::string> placed = rpt::RecordedJobs().front().Pages.front();
    auto has = [&](const std::string& t) { return std::find(placed.begin(), placed.end(), t) != placed.end(); };
    for (const std::string& t : c.shown) EXPECT_TRUE(has(t)) << t << "\n" << rpt::RecordedJobs().front().AllText();
    for (const std::string& t : c.absent) EXPECT_FALSE(has(t)) << t << "\n" << rpt::RecordedJobs().front().AllText();
    ui::App().FreeForms();
  }
}

// Lines marked "--*" are left out of a reprint only while the window says so.
TEST_F(Reprint, MarkedLinesAreLeftOutWhenTheWindowHidesThem) {
  Rows lines = receipttest::TicketLines();
  lines.push_back({{"Num", "1001"}, {"Numi", "1"}, {"Desc", "--*"}, {"Totpc1", "0"}, {"Ext", "0"}, {"Chrg", "0"},
                   {"MenuNum", "1"}, {"UpchMenu", "15"}, {"Dist", "1"}});
  MakeShop({{"invl", lines}});
  Open();
  counter::TReceiptPrinting* printing = nullptr;
  for (const auto& k : pos->Controllers)
    if (auto* p = dynamic_cast<counter::TReceiptPrinting*>(k.get())) printing = p;
  ASSERT_NE(printing, nullptr);
  for (const char* flag : {"", "n"}) {
    printing->flagnc = flag;
    rpt::ClearRecordedJobs();
    pos->wwDBEInvNum.Text = "1001";
    pos->Reimprime1.Click();
    ASSERT_EQ(rpt::RecordedJobs().size(), 1u) << flag;
    const std::string text = rpt::RecordedJobs().front().AllText();
    EXPECT_TRUE(Contains(text, "Camisa")) << text;
    EXPECT_EQ(Contains(text, "--*"), *flag == 0) << flag << "\n" << text;
  }
}

TEST_F(Reprint, LotInformationAskedAndAFailedPrintSaid) {
  MakeShop();
  Open();
  SetSystem({{"TagSubrutine", "L"}});
  h.dialogs.AnswerText("Lote 55 al 57");
  pos->wwDBEInvNum.Text = "1001";
  pos->Reimprime1.Click();
  ASSERT_EQ(h.dialogs.Shown().size(), 1u);
  EXPECT_EQ(h.dialogs.Shown()[0].caption, "Lot System");
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  EXPECT_TRUE(Contains(rpt::RecordedJobs().front().AllText(), "Lote 55 al 57"));

  SetSystem({{"TagSubrutine", "F"}});
  rpt::SetPrinterSubmit([](const std::string& q, const std::string&, const std::string&, int) {
    throw rpt::ReportError("The printer \"" + q + "\" is not available.");
  });
  h.dialogs.AcknowledgeMessages();
  pos->wwDBEInvNum.Text = "1001";  // the reprint left the window on a new ticket
  pos->Reimprime1.Click();
  EXPECT_EQ(h.dialogs.Texts().back(),
            "No se reimprimio el recibo de la factura 1001 en la impresora \"Receipts\": "
            "The printer \"Receipts\" is not available.");
}

// After a reprint the window stands on a new empty ticket, whatever the
// letter printed; the letters I, Z and L put the client's visit count on
// the window's label.
TEST_F(Reprint, TheWindowIsReadyForANewTicketAfterward) {
  MakeShop();
  Open();
  auto* label23 = dynamic_cast<ui::Label*>(pos->FindComponent("Label23"));
  ASSERT_NE(label23, nullptr);
  struct Case {
    const char* letter;
    bool prints;
    const char* visits;
  } cases[] = {{"T", true, ""}, {"O", false, ""}, {"t", false, ""}, {"I", true, "3"}, {"Z", true, "3"}, {"L", true, "3"}};
  for (const Case& c : cases) {
    SetSystem({{"InvoiceForm", c.letter}});
    label23->Caption = "";
    kdb::TKDBTable& inv = *pos->wwTBLInv;
    inv.Cancel();
    ASSERT_TRUE(inv.Locate("Num", kdb::TKDBVariant::Integer(1001), 0));
    rpt::ClearRecordedJobs();
    pos->wwDBEInvNum.Text = "1001";
    if (!c.prints) h.dialogs.Answer(ui::mrOk);  // the form has no reprint: said
    pos->PressKey(ui::vk::F7);
    EXPECT_EQ(rpt::RecordedJobs().size(), c.prints ? 1u : 0u) << c.letter;
    EXPECT_EQ(h.dialogs.Pending(), 0u) << c.letter;
    EXPECT_EQ(inv.State(), kdb::dsInsert) << c.letter;
    EXPECT_TRUE(inv.FieldByName("Num").IsNull()) << c.letter;
    EXPECT_EQ(pos->wwDBEInvNum.Text(), "") << c.letter;
    EXPECT_EQ(label23->Caption(), c.visits) << c.letter;
  }
  // The saved ticket is still there.
  pos->wwTBLInv->Cancel();
  EXPECT_TRUE(pos->wwTBLInv->Locate("Num", kdb::TKDBVariant::Integer(1001), 0));
}

// A shop's own receipt layout naming each of the window's print events:
// F7 prints it (an event the window does not bind fails the whole print)
// and the event does what it is for.
TEST_F(Reprint, AShopsLayoutNamingEachPrintEventPrints) {
  Rows inv = {{{"Num", "1001"}, {"Pat", "7001"}, {"PatName", "RIVERA ANA"}, {"Date", "2026-06-08"},
               {"Ddate", "2026-06-12"}, {"Timeout", "17:00:00"}, {"Total", "20.50"}, {"Toti", "3"}, {"Oper", "AA"}},
              {{"Num", "1002"}, {"Pat", "7001"}, {"PatName", "R"}, {"Date", "2026-06-08"},
               {"Ddate", "2026-06-12"}, {"Timeout", "17:00:00"}, {"Total", "4"}, {"Toti", "1"}, {"Oper", "AA"}}};
  MakeShop({{"inv", inv}, {"hist", inv}});
  Open();
  SetSystem({{"TagType", "m"}});
  struct Case {
    const char* event;
    bool calc;             // a calc item's event, else the band's print event
    const char* ticket;
    const char* shows;     // a text the print holds ("" none)
    const char* hides;     // a text it must not hold ("" none)
    const char* minDisc = "";  // the settings' loyalty minimum
  } cases[] = {
      {"ReprintLabPrint", false, "1001", "REIMPRESO-2", ""},
      {"ppReport4bkStartFirstPass", false, "1001", "", "CORTE"},
      {"ppTitleBand3BeforeGenerate", false, "1001", "sonda", ""},
      {"ppTitleBand3AfterGenerate", false, "1001", "sonda", ""},
      {"ppReport5StartFirstPass", false, "1001", "sonda", ""},
      {"ppRepPrintInv2BeforeOpenDataPipelines", false, "1001", "sonda", ""},
      // A tag with no client prints neither its number nor its due day.
      {"ppVarNum2Calc", true, "1002", "sonda", "Vi 12"},
      {"ppVarNum2Calc", true, "1001", "Vi 12", ""},
      // The client's visit count, while the loyalty minimum is above 0.
      {"ppVarInkActvCCalc", true, "1001", "sonda\n3\n", "", "5"},
      {"ppVarInkActvCCalc", true, "1001", "", "sonda\n3\n", "0"},
      {"ppVarInkActvCCalc", true, "1001", "", "sonda\n3\n", "cinco"},
  };
  for (const Case& c : cases) {
    rpt::Template t;
    t.Name = "Inv40TMT";
    t.PageWidth = 80, t.PageHeight = 150;
    rpt::Band band;
    band.Kind = rpt::BandKind::Title;
    band.Name = "ppTitleBand3";
    band.Height = 60;
    auto text = [&](const char* name, const char* caption, double y, bool visible) {
      rpt::Item i;
      i.Name = name, i.Caption = caption, i.Y = y, i.Width = 60, i.Height = 5, i.Visible = visible;
      band.Items.push_back(i);
    };
    text("probe", "sonda", 0, true);
    if (c.calc) {
      rpt::Item i;
      i.Kind = rpt::ItemKind::Calc;
      i.Name = "ppVarNum2", i.Event = c.event, i.Y = 6, i.Width = 30, i.Height = 5;
      band.Items.push_back(i);
    } else {
      band.OnPrint = c.event;
    }
    text("ppLabDdateDOW", "Vi 12", 12, true);
    text("ReprintLab2", "REIMPRESO-2", 18, false);
    text("ppLabelcutg2", "CORTE", 24, true);
    t.Bands.push_back(band);
    kdb::TKDBTable& reports = data.Open("ReportFile");
    rpt::StoreTemplate(reports, t.Name, rpt::TemplateToJson(t));
    reports.Close();
    pos->TblReports->Close();
    rpt::ClearRecordedJobs();
    h.dialogs.AcknowledgeMessages();
    settings.LabelMinDisc = c.minDisc;
    pos->wwDBEInvNum.Text = c.ticket;
    pos->PressKey(ui::vk::F7);
    EXPECT_TRUE(h.dialogs.Texts().empty()) << c.event;
    ASSERT_EQ(rpt::RecordedJobs().size(), 1u) << c.event;
    const std::string printed = rpt::RecordedJobs().front().AllText();
    EXPECT_TRUE(Contains(printed, "sonda")) << c.event;
    if (*c.shows) EXPECT_TRUE(Contains(printed, c.shows)) << c.event << "\n" << printed;
    if (*c.hides) EXPECT_FALSE(Contains(printed, c.hides)) << c.event << "\n" << printed;
  }
}

TEST(ShippedLayouts, EveryNameTheLettersAskForIsShippedAndLaysOut) {
  std::set<std::string> names;
  for (const rpt::Template& t : counter::ShippedTemplates()) {
    EXPECT_LE(t.Name.size(), 20u);
    std::string upper;
    for (char ch : t.Name) upper += char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(names.insert(upper).second) << "twice: " << t.Name;
    // Read back from its JSON text as ReportFile keeps it.
    EXPECT_NO_THROW(rpt::ParseTemplate(rpt::TemplateToJson(t), t.Name)) << t.Name;
  }
  EXPECT_GE(names.size(), 35u);
  for (const char* letter : {"8", "E", "T", "P", "X", "R", "S", "I", "Z", "L", "F", "D", "d", "O", "Q"})
    for (bool fast : {false, true})
      for (const char* label : {"Factura", "Invoice"}) {
        const auto c = counter::ChooseSaveReceipt(letter, label, false, "", "", "", fast);
        EXPECT_NO_THROW(counter::ShippedTemplate(c.TemplateName)) << letter << " " << c.TemplateName;
      }
  for (const char* letter : {"P", "8", "E", "T", "t", "I", "Z", "X", "S", "R", "L", "D", "d"})
    for (const char* label : {"Factura", "Invoice"})
      EXPECT_NO_THROW(counter::ShippedTemplate(counter::ReprintTemplateName(letter, label, false, "", "")))
          << letter;
  EXPECT_EQ(counter::ChooseSaveReceipt("X", "Factura", false, "a**", "", "", false).TemplateName, "Eposx2");
  EXPECT_EQ(counter::ChooseSaveReceipt("Z", "Factura", false, "", "a...", "", false).TemplateName, "EZEBRAshort");
  EXPECT_EQ(counter::ChooseSaveReceipt("E", "Factura", false, "", "", "", true).TemplateName, "FastTu200");
  EXPECT_EQ(counter::ChooseSaveReceipt("T", "Invoice", true, "", "", "", true).TemplateName, "EFastT_A");
  EXPECT_NEAR(counter::SavePaper("S", 13, false).Inches, 10.2, 1e-9);
  EXPECT_NEAR(counter::ReprintPaper("S", 15), 10.6, 1e-9);
  EXPECT_NEAR(counter::ReprintPaper("8", 15), 8.5, 1e-9);
  EXPECT_EQ(counter::AddLines(2, 160), 3);
  EXPECT_EQ(counter::AddLines(0, 161), 3);
  EXPECT_EQ(counter::AddLines(0, 601), 9);
}

}  // namespace

namespace {

// The working folder of the program while a test runs in it.
class InFolder {
 public:
  explicit InFolder(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

counter::PadState& Pads(app::TPosF& pos) {
  for (const auto& c : pos.Controllers)
    if (auto* p = dynamic_cast<counter::TPads*>(c.get())) return p->State;
  throw std::runtime_error("no pads");
}

TEST_F(ReceiptAtSave, WarningAndPromotionDocumentsAreReadAsText) {
  MakeShop();
  Open();
  InFolder here(data.Folder());
  std::ofstream("warning.rtf") << "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 No respondemos por botones\\par "
                                  "despues de 30 d\\'edas}";
  std::ofstream("promo2.rtf") << "{\\rtf1\\ansi {\\*\\generator x;}\\b 2x1\\b0  en camisas\\par hasta el 30}";
  Pads(*pos).WarningFlag = "a";
  Pads(*pos).PromoFlag = "b";
  SaveStages();
  std::string warning, promo;
  for (const auto& j : rpt::RecordedJobs()) {
    if (j.TemplateName == counter::kWarningTemplate) warning = j.AllText();
    if (j.TemplateName == counter::kPromoTemplate) promo = j.AllText();
  }
  EXPECT_TRUE(Contains(warning, "No respondemos por botones\ndespues de 30 d\xC3\xAD" "as")) << warning;
  EXPECT_TRUE(Contains(warning, "Normas de reclamacion")) << "the document's title";
  EXPECT_TRUE(Contains(promo, "2x1 en camisas\nhasta el 30")) << promo;
  EXPECT_FALSE(Contains(promo, "rtf1"));
  EXPECT_FALSE(Contains(promo, "generator"));

  // The warning is read once a run: a later change of the file is not seen.
  std::ofstream("warning.rtf", std::ios::trunc) << "otro texto";
  rpt::ClearRecordedJobs();
  SaveStages();
  int warnings = 0;
  for (const auto& j : rpt::RecordedJobs()) {
    if (j.TemplateName != counter::kWarningTemplate) continue;
    ++warnings;
    EXPECT_TRUE(Contains(j.AllText(), "No respondemos"));
  }
  EXPECT_EQ(warnings, 1);

  // A promotion letter without a file of its own prints the coupon's own text.
  Pads(*pos).PromoFlag = "x";
  Pads(*pos).WarningFlag.clear();
  rpt::ClearRecordedJobs();
  SaveStages();
  EXPECT_EQ(Templates(), (Texts{"Inv40TMT", "Inv40TMT", counter::kPromoTemplate}));
}

}  // namespace

namespace {

// Each named event a layout uses, placed in a band of its own items.
TEST(ReceiptEvents, EveryNameTheLayoutsUseIsBoundAndComputes) {
  counter::ReceiptContext c;
  c.Num = "1234567", c.PatName = "RIVERA ANA", c.Ddate = 46187 /* Sunday 14 June 2026 */;
  c.StarchCode = "X", c.POCntr = 2, c.Toti = 3, c.TagType = "m", c.TagSubrutine = "P", c.Label20 = "Lot 5";
  rpt::Template t;
  t.Name = "events";
  rpt::Band band;
  band.Kind = rpt::BandKind::Title;
  band.Height = 100;
  for (const std::string& name : counter::ReceiptEventNames()) {
    if (name.find("Calc") == std::string::npos) continue;  // print events are bound too, checked by laying out
    rpt::Item i;
    i.Kind = rpt::ItemKind::Calc;
    i.Name = name;
    i.Event = name;
    band.Items.push_back(i);
  }
  for (int k = 0; k < 3; ++k) {  // three more tags: the countdown of pressing-only pieces
    rpt::Item i;
    i.Kind = rpt::ItemKind::Calc;
    i.Name = "po" + std::to_string(k);
    i.Event = "ppVarPOCalc";
    band.Items.push_back(i);
  }
  t.Bands.push_back(band);
  rpt::Report r(t);
  counter::BindReceiptEvents(r, c, nullptr);
  const rpt::Document doc = r.Build();
  std::map<std::string, std::string> value;
  std::vector<std::string> po;
  for (const rpt::Placed& p : doc.Pages.at(0).Items) {
    value[p.Name] = p.Text;
    if (p.Name == "ppVarPOCalc" || p.Name.rfind("po", 0) == 0) po.push_back(p.Text);
  }
  EXPECT_EQ(value["ppVariable4Calc"], "Do 14");
  EXPECT_EQ(value["ppVariable2Calc"], "Do 14");
  EXPECT_EQ(value["ppVarStarchCalc"], "X");
  EXPECT_EQ(value["ppVarNum2Calc"], "4567");
  EXPECT_EQ(value["ppVarNum1Calc"], "123");
  EXPECT_EQ(value["ppVarReprintCalc"], "");
  EXPECT_EQ(value["ppVariable9Calc"], "Lot 5");
  EXPECT_EQ(value["ccCut2Calc"], "m");
  EXPECT_EQ(value["ppVarCreditLCalc"], "");
  EXPECT_EQ(po, (Texts{"P", "P", "P", ""}));

  // A starch code other than L, X, N prints nothing; a credit prints both texts.
  c.StarchCode = "*", c.ClientBalance = kdb::Currency::FromDouble(-12.5), c.ChangeInv = "A";
  rpt::Report again(t);
  counter::BindReceiptEvents(again, c, nullptr);
  const rpt::Document second = again.Build();
  for (const rpt::Placed& p : second.Pages.at(0).Items) value[p.Name] = p.Text;
  EXPECT_EQ(value["ppVarStarchCalc"], "");
  EXPECT_EQ(value["ppVarCreditLCalc"], "Client Credits");
  EXPECT_EQ(value["ppVarCreditCalc"], "12.50");
  EXPECT_EQ(value["ppVarReprintCalc"], "REPRINT");
}

// The names shops' own layouts use for figures the shipped layouts name
// otherwise: a layout with each of them prints (an unbound name fails the
// whole print) and shows the figure.
TEST(ReceiptEvents, TheNamesOfTheShopsOwnLayoutsPrint) {
  counter::ReceiptContext c;
  c.Num = "1001", c.PatName = "RIVERA ANA";
  c.Tax2 = kdb::Currency::FromDouble(0.205), c.InvText2 = "IVU/MUN";
  c.Timeout = 17.0 / 24, c.DueHour = 18.0 / 24, c.Label9 = "Especial";
  c.TagSubrutine = "L", c.LabLotinfoS = "Lote 7";
  c.CMsg2 = "Llamar antes", c.ROrder = "12", c.Croute = "Norte";
  c.RouteAddress = "Calle 1 Apt 2 Ponce", c.OrderOnDeliv = "4";
  const std::map<std::string, std::string> expected = {
      {"ppVariableTax2Calc", "0.21"}, {"ppVariable30Calc", "0.21"},     {"ppVTax1TxtCalc", "IVU"},
      {"ppVariabletax2tCalc", "MUN"}, {"ppEspecialCalc", "Especial"},   {"ppEspecial2Calc", "Especial"},
      {"ppVarLotinfoSCalc", "Lote 7"}, {"ppVariCMess2Calc", "Llamar antes"}, {"ppVariaROCalc", "12"},
      {"ppVariaRoutNCalc", "Norte"},  {"ppVaribCaddrCalc", "Calle 1 Apt 2 Ponce"}, {"ppVarROrderCalc", "4"},
      {"ppVariable21Calc", ""},       {"ppVariable22Calc", ""},          {"VarDepCalc", ""}};
  rpt::Template t;
  t.Name = "tienda";
  rpt::Band band;
  band.Kind = rpt::BandKind::Title;
  band.Height = 120;
  for (const auto& [name, value] : expected) {
    rpt::Item i;
    i.Kind = rpt::ItemKind::Calc;
    i.Name = name;
    i.Event = name;
    band.Items.push_back(i);
  }
  // Print and text events: two counted tag variables, a price shown again.
  for (const char* onPrint : {"ppVariable22Print", "ppVariable26Print", "ppDBText10Print", "ppDBText14GetText"}) {
    rpt::Item i;
    i.Kind = rpt::ItemKind::Text;
    i.Name = std::string("text-") + onPrint;
    i.Caption = onPrint;
    i.OnPrint = onPrint;
    i.Visible = std::string(onPrint) != "ppDBText10Print";
    band.Items.push_back(i);
  }
  t.Bands.push_back(band);
  // Every name the shops' layouts may use is in the window's list.
  for (const auto& [name, value] : expected)
    EXPECT_NE(std::find(counter::ReceiptEventNames().begin(), counter::ReceiptEventNames().end(), name),
              counter::ReceiptEventNames().end())
        << name;
  rpt::Report r(t);
  counter::BindReceiptEvents(r, c, nullptr);
  const rpt::Document doc = r.Build();
  std::map<std::string, std::string> value;
  for (const rpt::Placed& p : doc.Pages.at(0).Items) value[p.Name] = p.Text;
  for (const auto& [name, text] : expected) EXPECT_EQ(value[name], text) << name;
  EXPECT_EQ(value["text-ppDBText10Print"], "ppDBText10Print") << "shown again";
  EXPECT_EQ(c.POVCntr, 2);
  // Another tag routine empties the lot line; the due hour says no special.
  c.TagSubrutine = "P", c.Timeout = c.DueHour;
  rpt::Report again(t);
  counter::BindReceiptEvents(again, c, nullptr);
  const rpt::Document second = again.Build();
  for (const rpt::Placed& p : second.Pages.at(0).Items) value[p.Name] = p.Text;
  EXPECT_EQ(value["ppVarLotinfoSCalc"], "");
  EXPECT_EQ(value["ppEspecialCalc"], "");
}

}  // namespace
