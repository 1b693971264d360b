// The route print of history tickets with their lines, and the list of
// tickets a client left behind, over data folders built from the
// catalogue, driven through their controls; what they print is read from
// the recorded jobs.

#include <gtest/gtest.h>

#include "platform/report/report.h"
#include "platform/ui/testing.h"
#include "reports/history_prints.h"
#include "tests/app/support/shop_data.h"

namespace {

using reports::TAuditInvByCF;
using reports::TPrtInvlDF;

apptest::Row HistPrintRow(int num, const char* date, const char* name, const char* route, const char* total) {
  return {{"Num", std::to_string(num)}, {"Pat", "5551234"}, {"PatName", name}, {"Date", date},
          {"Route", route},            {"Total", total},   {"Tax1", "1.00"},  {"Toti", "2"}};
}

class HistoryPrints : public ::testing::Test {
 protected:
  void SetUp() override { rpt::ClearRecordedJobs(); }
  void TearDown() override { EXPECT_TRUE(h.Problems().empty()); }
  reports::ReportDb Db() { return {data.Table("hist").SessionName(), "vovovovav"}; }
  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 15, 9, 0)};
  apptest::ShopData data;
};

TEST_F(HistoryPrints, RoutePrintListsTheRangesTicketsWithTheirLinesAndTheRouteIsOneValue) {
  data.With("hist", {HistPrintRow(1, "2026-12-10", "GARCIA", "R1", "10.00"), HistPrintRow(2, "2026-12-11", "RIVERA", "O'R", "20.00"),
                     HistPrintRow(3, "2026-12-12", "SOTO", "R1", "30.00"), HistPrintRow(4, "2026-11-01", "VIEJO", "R1", "40.00")})
      .With("histl", {{{"Num", "1"}, {"Numi", "1"}, {"Desc", "Camisa"}, {"Totpc1", "1"}, {"Ext", "10.00"}},
                      {{"Num", "2"}, {"Numi", "1"}, {"Desc", "Saco"}, {"Totpc1", "2"}, {"Ext", "20.00"}}});
  TPrtInvlDF f(Db());
  f.Show();
  f.DateTimePicker1.UserSetDateTime(ui::MakeDateTime(2026, 12, 1));
  f.SpeedButton1.UserClick();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  std::string text = rpt::RecordedJobs().back().AllText();
  // Dates day first, as the counter shows them.
  for (const char* s : {"All Invoices", "01/12/2026", "15/12/2026", "GARCIA", "Camisa", "RIVERA", "Saco", "SOTO",
                        "60.00", "63.00", "15/12/26 9:00:00"})
    EXPECT_NE(text.find(s), std::string::npos) << s << " in\n" << text;
  EXPECT_EQ(text.find("VIEJO"), std::string::npos);

  f.Edit1.SetFocus();
  f.Type("O'R");
  f.SpeedButton1.UserClick();
  text = rpt::RecordedJobs().back().AllText();
  EXPECT_NE(text.find("RIVERA"), std::string::npos);
  EXPECT_EQ(text.find("GARCIA"), std::string::npos);
  EXPECT_NE(text.find("20.00"), std::string::npos);

  // A text that would close the quote and add a condition is only a name.
  f.Edit1.Text = "x' or route <> 'x";
  f.SpeedButton1.UserClick();
  text = rpt::RecordedJobs().back().AllText();
  EXPECT_EQ(text.find("GARCIA"), std::string::npos);
  EXPECT_EQ(text.find("RIVERA"), std::string::npos);
}

TEST_F(HistoryPrints, UncollectedListsTicketsPromisedBeforeTheClientsLastTransaction) {
  data.With("pat", {{{"Num", "100"}, {"LastNames", "GARCIA"}, {"LastTrans", "2026-12-05"}},
                    {{"Num", "200"}, {"LastNames", "RIVERA"}}})
      .With("inv", {{{"Num", "1"}, {"Pat", "100"}, {"PatName", "GARCIA ANA"}, {"Ddate", "2026-12-03"}, {"Total", "9.50"}},
                    {{"Num", "2"}, {"Pat", "100"}, {"PatName", "GARCIA ANA"}, {"Ddate", "2026-12-05"}, {"Total", "8.00"}},
                    {{"Num", "3"}, {"Pat", "200"}, {"PatName", "RIVERA"}, {"Ddate", "2026-12-01"}, {"Total", "7.00"}}});
  TAuditInvByCF f(Db());
  f.Show();
  ASSERT_EQ(f.wwDBGrid1.RowCount(), 1);
  const auto row = f.wwDBGrid1.RowTexts(0);
  EXPECT_EQ(row[0], "1");
  EXPECT_EQ(row[1], "100");         // the client number, in the narrow column
  EXPECT_EQ(row[3], "GARCIA ANA");  // the name, in the wide one
  EXPECT_LT(f.wwDBGrid1.Column(1).Width, f.wwDBGrid1.Column(3).Width);
  f.SpeedButton1.UserClick();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  const std::string text = rpt::RecordedJobs().back().AllText();
  EXPECT_NE(text.find("List of Invoices older than last payment by client"), std::string::npos);
  EXPECT_NE(text.find("GARCIA ANA"), std::string::npos);
  EXPECT_EQ(text.find("RIVERA"), std::string::npos);
}

}  // namespace
