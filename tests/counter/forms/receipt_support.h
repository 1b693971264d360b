/*
 * Lets a test build a shop on disk, open the main window on one ticket, run the receipt stages and
 * read back what was printed. MakeShop comes before Open, since Open looks the ticket up in the
 * inv table MakeShop fills, and Receipts and SaveStages need the window Open stored in pos. Output
 * shows up in two places: the recorded jobs, which Templates reduces to template names, and queues
 * and pdfs, which the submit hook set in SetUp fills.
 */
#pragma once
// A fixture shop for the receipt and tag tests: the window's tables with
// the shipped layouts in ReportFile, ticket 1001 saved as a save leaves it
// (inv, invl, hist rows), its client, and the main window standing on it.
// Printed PDFs are kept in memory unless a test sends them to a printer.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/schema.h"
#include "counter/pads.h"
#include "counter/receipt_printing.h"
#include "counter/receipt_templates.h"
#include "counter/tag_printing.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/counter/forms/controllers.h"

namespace receipttest {

using apptest::Row;
using apptest::Rows;

// Returns the command's standard output. A failed popen and a command that prints nothing both
// give an empty string, and the exit status is dropped. The redirect goes at the end of the text,
// so in a pipeline it silences the last command only.
inline std::string Run(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

inline void Install() {
  counter::TReceiptPrinting::Install();
  counter::TTagPrinting::Install();
  countertest::OwnControllers::AddPads();  // the pads hold the warning and promotion flags
}

// Fields in extra win over the defaults: SystemRow({{"Tax1", "0"}}) turns 0.07 into 0 in place,
// while a field with no default is appended.
inline Row SystemRow(Row extra = {}) {
  Row r = {{"Name", "Tintoreria Kalvo"}, {"Add1", "Calle Luna 5"},     {"Add2", "San Juan"},
           {"InvoiceForm", "T"},         {"Inv_Text1", "Gracias por su visita"}, {"Inv_Text2", "IVU/MUN"},
           {"TagSubrutine", "F"},        {"Tax1", "0.07"},           {"DueHour", "17:00:00"},
           {"InvoiceLetter", "7"}};
  for (const auto& [f, v] : extra) {
    bool replaced = false;
    for (auto& [rf, rv] : r)
      if (rf == f) rv = v, replaced = true;
    if (!replaced) r.push_back({f, v});
  }
  return r;
}

// The lines add up to the default inv row of MakeShop: Ext 7 + 12 + 1.50 is its Total of 20.50,
// and Numi times Totpc1, 2 + 1 + 0, is its Toti of 3. Change them together.
inline Rows TicketLines(int num = 1001) {
  const std::string n = std::to_string(num);
  return {
      {{"Num", n}, {"Numi", "2"}, {"Desc", "Camisa"}, {"Totpc1", "1"}, {"Ext", "7"}, {"Chrg", "3.50"},
       {"MenuNum", "1"}, {"UpchMenu", "15"}, {"Dist", "1"}},
      {{"Num", n}, {"Numi", "1"}, {"Desc", "Vestido de novia con cola larga"}, {"Totpc1", "1"}, {"Ext", "12"},
       {"Chrg", "12"}, {"MenuNum", "3"}, {"UpchMenu", "15"}, {"Dist", "2"}},
      {{"Num", n}, {"Numi", "1"}, {"Desc", "Almidon extra"}, {"Totpc1", "0"}, {"Ext", "1.50"}, {"Chrg", "1.50"},
       {"MenuNum", "9"}, {"UpchMenu", "15"}, {"Dist", "1"}},
  };
}

class Shop : public ::testing::Test {
 protected:
  void SetUp() override {
    Install();
    rpt::ClearRecordedJobs();
    // The hook captures this fixture, so TearDown has to replace it before the fixture is gone.
    rpt::SetPrinterSubmit([this](const std::string& queue, const std::string& pdf, const std::string&, int) {
      queues.push_back(queue);
      pdfs.push_back(pdf);
    });
  }
  void TearDown() override {
    // The window points at settings through VariablesF, so it is freed while the members still
    // exist.
    ui::App().FreeForms();
    rpt::SetPrinterSubmit({});
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }

  // The folder: tables as given over the defaults, the shipped layouts.
  void MakeShop(std::map<std::string, Rows> rows = {}) {
    // A table the caller names is taken as it is, even with no rows; the default steps in only
    // when the key is absent.
    if (!rows.count("system")) rows["system"] = {SystemRow()};
    if (!rows.count("SysINum")) rows["SysINum"] = {{{"InvNum", "1000"}}};
    if (!rows.count("SysNum")) rows["SysNum"] = {{{"ClientNum", "7000"}}};
    if (!rows.count("InvNumF6")) rows["InvNumF6"] = {{{"Num", "500"}}};
    if (!rows.count("Oper")) rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}};
    // Tax1 is 7 % of 20.50, or 1.435, as the default system row's rate gives; Tax2 is 1 %, or
    // 0.205.
    if (!rows.count("inv"))
      rows["inv"] = {{{"Num", "1001"}, {"Pat", "7001"}, {"PatName", "RIVERA ANA"}, {"Date", "2026-06-08"},
                      {"Ddate", "2026-06-12"}, {"Timeout", "17:00:00"}, {"Total", "20.50"}, {"Tax1", "1.435"},
                      {"Tax2", "0.205"}, {"Deposit", "5"}, {"Toti", "3"}, {"Oper", "AA"}}};
    // Comes after the inv default because it copies the first inv row; a caller passing an empty
    // inv gives hist too.
    if (!rows.count("hist")) rows["hist"] = {rows["inv"].front()};
    if (!rows.count("invl")) rows["invl"] = TicketLines();
    if (!rows.count("Department"))
      rows["Department"] = {{{"Num", "1"}, {"Name", "Lavado"}}, {{"Num", "2"}, {"Name", "Planchado"}}};
    if (!rows.count("PriceT")) rows["PriceT"] = {{{"Num", "1"}, {"Title", "Camisas"}}, {{"Num", "3"}, {"Title", "Vestidos"}}};
    if (!rows.count("pat"))
      rows["pat"] = {{{"Num", "7001"}, {"Num2", "0"}, {"LastNames", "RIVERA"}, {"FirstName", "ANA"},
                      {"Telephone", "787-555-1234"}, {"Addr1", "Calle Sol 12"}, {"Addr2", "Ponce"}, {"Id1", "ID-44"},
                      {"Message2", "Sin almidon"}, {"ActivityCount", "3"}, {"StarchCode", "X"},
                      {"DollarQuarter", "0"}, {"Balance", "0"}}};
    for (const char* name : {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile",
                             "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Oper",
                             "Department", "Loyalty", "countpc", "SysINum", "SysNum", "InvNumF6", "Shift"}) {
      const app::TableSpec& t = app::TableOf(name);
      // Keys must match the catalogue's own spelling; rows for a table outside this list are not
      // written.
      auto it = rows.find(t.name);
      data.With(t.name, it == rows.end() ? Rows{} : it->second);
    }
    kdb::TKDBTable& reports = data.Open("ReportFile");
    counter::StoreShippedTemplates(reports);
    reports.Close();
  }

  // The window, shown, standing on ticket `num`.
  app::TPosF& Open(int num = 1001) {
    pos = &ui::App().CreateForm<app::TPosF>();
    settings.InvoicePrinter = "Receipts";
    settings.TagPrinter = "Tags";
    pos->VariablesF = &settings;
    pos->Show();
    pos->printYN = "True";
    pos->OperRank = 1;
    if (!pos->wwTBLInv->Active()) pos->wwTBLInv->Open();
    // Drops a ticket row the window may have begun on showing, so the move to num starts from a
    // row that is not being edited.
    pos->wwTBLInv->Cancel();
    EXPECT_TRUE(pos->wwTBLInv->Locate("Num", kdb::TKDBVariant::Integer(num), 0));
    return *pos;
  }

  // Needs Open first, as it searches the open window's controllers; it throws when none matches.
  counter::TReceiptPrinting& Receipts() {
    for (const auto& c : pos->Controllers)
      if (auto* r = dynamic_cast<counter::TReceiptPrinting*>(c.get())) return *r;
    throw std::runtime_error("no receipt printing");
  }

  // Changes fields of the system row, as the settings forms would.
  void SetSystem(const Row& fields) {
    kdb::TKDBTable& sys = data.Open("system");
    sys.First();
    sys.Edit();
    for (const auto& [f, v] : fields) sys.FieldByName(f).SetAsString(v);
    sys.Post();
    sys.Close();
  }

  // The save's receipt stages for the ticket the window stands on.
  void SaveStages() {
    pos->SavePrinting.PrepareReceipt();
    pos->SavePrinting.PrintReceipt();
  }

  std::vector<std::string> Templates() const {
    std::vector<std::string> t;
    for (const auto& j : rpt::RecordedJobs()) t.push_back(j.TemplateName);
    return t;
  }

  countertest::OwnControllers controllers;  // first in, last out
  ui::ScopedHeadless h;
  apptest::ShopData data;
  app::TVariablesStore settings;
  app::TPosF* pos = nullptr;
  // Filled in step: the same index in both belongs to one submission.
  std::vector<std::string> queues, pdfs;
};

}  // namespace receipttest
