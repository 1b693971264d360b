// Pieces by price-menu item over active tickets and lines built from the
// catalogue: by ticket date and by promised date (tickets from 15 days
// before the start), the names from the price tables (none for a missing
// item), and the printed list with money.

#include <gtest/gtest.h>

#include "platform/report/report.h"
#include "platform/ui/testing.h"
#include "reports/pieces_by_item.h"
#include "tests/app/support/shop_data.h"

namespace {

apptest::Row Inv(int num, const char* date, const char* due) {
  return {{"Num", std::to_string(num)}, {"Pat", "1"}, {"Date", date}, {"Ddate", due}};
}
apptest::Row Line(int num, int menu, int opt, int numi, int pcs, const char* ext) {
  return {{"Num", std::to_string(num)}, {"MenuNum", std::to_string(menu)}, {"MenuOpt", std::to_string(opt)},
          {"Numi", std::to_string(numi)}, {"Totpc1", std::to_string(pcs)}, {"Ext", ext}};
}

class PiecesByItem : public ::testing::Test {
 protected:
  void SetUp() override {
    data.With("inv", {Inv(1, "2026-12-10", "2026-12-10"), Inv(2, "2026-11-25", "2026-12-11"),
                      Inv(3, "2026-11-24", "2026-12-11"), Inv(4, "2026-12-12", "2026-12-20")})
        .With("invl", {Line(1, 1, 1, 2, 1, "10.00"), Line(1, 1, 2, 1, 3, "8.00"), Line(2, 1, 1, 1, 1, "5.00"),
                       Line(3, 1, 1, 4, 1, "20.00"), Line(4, 7, 7, 1, 2, "9.00")})
        .With("hist")
        .With("histl")
        .With("PriceT", {{{"Num", "1"}, {"Title", "Lavado"}}})
        .With("PriceL", {{{"Num", "1"}, {"MenuPosition", "1"}, {"Description", "Camisa"}},
                         {{"Num", "1"}, {"MenuPosition", "2"}, {"Description", "Traje"}}});
    rpt::ClearRecordedJobs();
  }
  std::vector<std::vector<std::string>> Rows(ui::DBGrid& g) {
    std::vector<std::vector<std::string>> v;
    for (int i = 0; i < g.RowCount(); ++i) v.push_back(g.RowTexts(i));
    return v;
  }
  void Pick(reports::TTotPcF& f, ui::DateTimePicker& p, int d) {
    p.SetFocus();
    f.PressKey(ui::vk::F4);
    p.UserSetDateTime(ui::MakeDateTime(2026, 12, d));
    f.PressKey(ui::vk::F4);
  }
  void TearDown() override { EXPECT_TRUE(h.Problems().empty()); }
  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 12, 9, 0)};
  apptest::ShopData data;
};

using Grid = std::vector<std::vector<std::string>>;

TEST_F(PiecesByItem, ByTicketDateAndByPromisedDateFromFifteenDaysBefore) {
  reports::TTotPcF f({data.Table("inv").SessionName(), "vovovovav"}, false, 4);
  f.Show();
  // Today only: ticket 4, an item missing from the price tables.
  EXPECT_EQ(Rows(f.wwDBGrid1), (Grid{{"", "7", "", "7", "1", "2", "9.00"}}));
  Pick(f, f.wwDBDateTF, 10);
  EXPECT_EQ(Rows(f.wwDBGrid1), (Grid{{"Lavado", "1", "Camisa", "1", "2", "2", "10.00"},
                                     {"Lavado", "1", "Traje", "2", "1", "3", "8.00"},
                                     {"", "7", "", "7", "1", "2", "9.00"}}));
  EXPECT_EQ(f.Series1.Count(), 3);
  // Promised from the 10th to the 12th: tickets dated from the 25th of
  // November count (ticket 2), the 24th does not (ticket 3).
  f.RadioGroup1.UserSelect(1);
  EXPECT_TRUE(f.wwDBGrid2.Visible());
  EXPECT_FALSE(f.wwDBGrid1.Visible());
  EXPECT_EQ(Rows(f.wwDBGrid2), (Grid{{"Lavado", "1", "Camisa", "1", "3", "3", "15.00"},
                                     {"Lavado", "1", "Traje", "2", "1", "3", "8.00"}}));
  f.SpeedButton1.UserClick();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  const std::string text = rpt::RecordedJobs().back().AllText();
  EXPECT_NE(text.find("23.00"), std::string::npos) << text;
  EXPECT_NE(text.find("Traje"), std::string::npos);
}

TEST_F(PiecesByItem, MoneyListOnlyFromRankFour) {
  reports::TTotPcF f({data.Table("inv").SessionName(), "vovovovav"}, false, 3);
  f.Show();
  EXPECT_FALSE(f.SpeedButton1.Visible());
  EXPECT_TRUE(f.SpeedButton2.Visible());
}

}  // namespace
