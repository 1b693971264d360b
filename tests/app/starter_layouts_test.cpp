// A starter data folder carries the receipt, work-ticket, tag and coupon
// layouts the program ships, each readable by the report layer under the
// names the receipt printer letters ask for.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/startup.h"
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

}  // namespace
