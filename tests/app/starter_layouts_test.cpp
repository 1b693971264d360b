// A starter data folder carries the receipt, work-ticket, tag and coupon
// layouts the program ships, each readable by the report layer under the
// names the receipt printer letters ask for.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "shop/startup.h"
#include "counter/receipt_templates.h"
#include "payments/dayend_templates.h"
#include "platform/report/report.h"
#include "reports/report_templates.h"
#include "tests/app/support/shop_data.h"

namespace {

TEST(StarterFolder, HoldsEveryShippedLayout) {
  char pattern[] = "/tmp/kalvo-starter-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = std::string(pattern) + "/data";
  app::MakeStarterDataFolder(folder);
  {
    apptest::ShopData data(folder);
    kdb::TKDBTable& reports = data.Open("ReportFile");
    EXPECT_EQ(reports.RecordCount(),
              int(counter::ShippedTemplates().size() + ::reports::ShippedReportTemplates().size() +
                  payments::DayEndReportTemplates().size()));
    for (const char* name : {"Inv40TMT", "ETMT88SUMAR", "EInv40TMTiii", "Einv40generi", "Lazer_5/16", "WorkTicket",
                             "TagList", "Coupon", "repinv", "InvLinesWD", "Trans40w", "ETrans40w", "Cuadre"}) {
      rpt::Report r;
      EXPECT_NO_THROW(r.LoadFromDatabase(reports, name)) << name;
      EXPECT_TRUE(rpt::SameName(r.TemplateName(), name)) << name;
    }
    reports.Close();
  }
  std::filesystem::remove_all(pattern);
}

// The rows a first start reads: the coupon line (the automatic coupon off),
// the department total with its tax row, the 80 mm receipt and no drawer.
TEST(StarterFolder, HoldsWhatTheFirstStartReads) {
  char pattern[] = "/tmp/kalvo-starter-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = std::string(pattern) + "/data";
  app::MakeStarterDataFolder(folder);
  {
    apptest::ShopData data(folder);
    auto rows = [&](const std::string& table, const std::vector<std::string>& fields) {
      std::vector<std::string> out;
      kdb::TKDBTable& t = data.Open(table);
      for (t.First(); !t.Eof(); t.Next()) {
        std::string row;
        for (const std::string& f : fields) row += (row.empty() ? "" : " ") + f + "=" + t.FieldByName(f).AsString();
        out.push_back(row);
      }
      t.Close();
      return out;
    };
    EXPECT_EQ(rows("PriceL", {"Num", "MenuPosition", "Description", "Pieces2", "BasePrice", "UpchMenu"}),
              std::vector<std::string>{"Num=11 MenuPosition=36 Description=Cupon Pieces2=0 BasePrice=0 UpchMenu=0"});
    EXPECT_TRUE(rows("PriceT", {"Num"}).empty()) << "the shop makes its own menus";
    EXPECT_EQ(rows("Department", {"Num", "Name", "Pieces"}),
              std::vector<std::string>{"Num=11 Name=Total Pieces=1000"});
    EXPECT_EQ(rows("PriceDTax", {"Num"}), std::vector<std::string>{"Num=11"});
    EXPECT_EQ(rows("system", {"InvoiceForm", "CashDrawer"}),
              std::vector<std::string>{"InvoiceForm=T CashDrawer=N"});
  }
  std::filesystem::remove_all(pattern);
}

// The folder's table list, which every workstation shares, names every
// table of a starter folder from the first open on: a table missing from it
// gets its entry written and flushed to the disk by itself when it is first
// opened, once for each table a first start opens.
TEST(StarterFolder, TheFirstOpenListsEveryTableAtOnce) {
  char pattern[] = "/tmp/kalvo-starter-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = std::string(pattern) + "/data";
  app::MakeStarterDataFolder(folder);
  // Names compare without regard to case, as the list compares them.
  const auto upper = [](std::string name) {
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
  };
  std::set<std::string> tables;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".dat") tables.insert(upper(entry.path().stem().string()));
  ASSERT_GT(tables.size(), 50u);
  {
    apptest::ShopData data(folder);
    data.Open("system").Close();
  }
  // The list: update count, size, then each name after its length byte.
  std::ifstream in(std::filesystem::path(folder) / "kdb.lck", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 8u);
  std::set<std::string> listed;
  for (size_t at = 8; at < bytes.size(); at += 1 + size_t(uint8_t(bytes[at])))
    listed.insert(upper(bytes.substr(at + 1, size_t(uint8_t(bytes[at])))));
  EXPECT_EQ(listed, tables);
  std::filesystem::remove_all(pattern);
}

}  // namespace
