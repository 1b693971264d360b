// The history's ticket lines by date and shift, driven through the form's
// controls: the pieces of a tailoring line, the quick line filters and the
// department list, the shift range, the totals by department and by
// price-menu item against sums done here, the filter dialog on the lines,
// the work table's life and the ticket a line opens.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/ui/testing.h"
#include "reports/invoice_lines.h"
#include "tests/app/support/shop_data.h"
#include "tests/reports/filter_script.h"
#include "tests/reports/history_spy.h"

namespace {

using reports::TinvlvF;
using List = std::vector<std::string>;

apptest::Row Line(int num, const char* desc, int numi, int pc1, int pc2, int dist, int menu, int opt,
                  const char* chrg, const char* extl) {
  const double ext = numi * std::stod(chrg);
  return {{"Num", std::to_string(num)},     {"Numi", std::to_string(numi)}, {"Desc", desc},
          {"Totpc1", std::to_string(pc1)},  {"Totpc2", std::to_string(pc2)}, {"Dist", std::to_string(dist)},
          {"MenuNum", std::to_string(menu)}, {"MenuOpt", std::to_string(opt)}, {"Chrg", chrg},
          {"ExtLUpch", extl},                {"Ext", std::to_string(ext)}};
}

apptest::Row Ticket(int num, const char* date, int shift) {
  return {{"Num", std::to_string(num)}, {"Date", date}, {"Ddate", date}, {"Shift", std::to_string(shift)}};
}

class InvoiceLines : public ::testing::Test {
 protected:
  void SetUp() override {
    data.With("hist", {Ticket(301, "2026-12-15", 1), Ticket(302, "2026-12-15", 2), Ticket(303, "2026-12-10", 1)})
        .With("histl", {Line(301, "Camisa", 2, 1, 0, 1, 1, 1, "5.00", "5.00"),
                        Line(301, "Traje", 1, 2, 1, 2, 2, 3, "12.00", "15.00"),   // reduced by 3
                        Line(302, "Ruedo", 3, 2, 0, 4, 9, 1, "4.00", "3.00"),     // tailoring, up-charged
                        Line(303, "Viejo", 1, 1, 0, 1, 1, 1, "5.00", "5.00")})
        .With("Department", {{{"Num", "1"}, {"Name", "LAVADO"}}, {{"Num", "2"}, {"Name", "SECO"}},
                             {{"Num", "4"}, {"Name", "SASTRE"}}})
        .With("PriceL", {{{"Num", "1"}, {"MenuPosition", "1"}, {"Description", "Camisa"}},
                         {{"Num", "2"}, {"MenuPosition", "3"}, {"Description", "Traje"}},
                         {{"Num", "9"}, {"MenuPosition", "1"}, {"Description", "Ruedo"}}});
  }
  void Open(app::TPosF* pos = nullptr) {
    form = std::make_unique<TinvlvF>(reports::ReportDb{data.Table("hist").SessionName(), "vovovovav"}, pos);
    form->Show();
  }
  List Column(kdb::TDataSet& q, const char* field) {
    List v;
    for (q.First(); !q.Eof(); q.Next()) v.push_back(q.FieldByName(field).AsString());
    return v;
  }
  List Lines() { return Column(*form->Invlq, "desc"); }
  void TearDown() override {
    form.reset();
    EXPECT_TRUE(h.Problems().empty());
  }
  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 15, 9, 0)};
  apptest::ShopData data;
  std::unique_ptr<TinvlvF> form;
};

TEST_F(InvoiceLines, OpensOnTodaysLinesAndATailoringLineCountsOnePiecePerUnit) {
  Open();
  ASSERT_EQ(Lines(), (List{"Camisa", "Traje", "Ruedo"}));
  EXPECT_EQ(form->wwDBEdit2.Text(), "30000");
  EXPECT_EQ(Column(*form->Invlq, "toti"), (List{"2", "2", "3"}));  // Ruedo: 3 units, not 3 x 2
  EXPECT_EQ(Column(*form->Invlq, "toti2"), (List{"0", "1", "0"}));
  EXPECT_EQ(Column(*form->Invlq, "upch"), (List{"0", "-3", "3"}));
  EXPECT_EQ(Column(*form->Invlq, "totchrg"), (List{"10", "12", "12"}));
}

TEST_F(InvoiceLines, QuickFiltersAndTheDepartmentList) {
  Open();
  const std::pair<int, List> choices[] = {{0, {"Traje"}}, {1, {"Ruedo"}}, {2, {"Ruedo"}}, {3, {"Camisa", "Traje", "Ruedo"}}};
  for (const auto& [i, lines] : choices) {
    form->RadioGroup1.UserSelect(i);
    EXPECT_EQ(Lines(), lines) << i;
  }
  form->CheckBox1.UserClick();
  ASSERT_TRUE(form->ComboBox1.Visible());
  ASSERT_EQ(form->ComboBox1.Items.Count(), 10);
  EXPECT_EQ(form->ComboBox1.Items[0], "LAVADO\t1");
  EXPECT_EQ(form->ComboBox1.Items[3], "SASTRE\t4");
  form->ComboBox1.UserSelect(3);
  EXPECT_EQ(Lines(), (List{"Ruedo"}));
  form->ComboBox1.UserSelect(0);  // departments 0 and 1 together
  EXPECT_EQ(Lines(), (List{"Camisa"}));
}

TEST_F(InvoiceLines, TheShiftRangeAndTheDatesBoundEveryPage) {
  Open();
  form->wwDBEdit1.Text = "2";
  form->wwDBDateTF.SetFocus();
  form->PressKey(ui::vk::Return);
  EXPECT_EQ(Lines(), (List{"Ruedo"}));
  form->wwDBEdit1.Text = "0";
  form->wwDBDateTF.UserSetDateTime(ui::MakeDateTime(2026, 12, 1));
  form->wwDBDateTF.DroppedDown = true;
  form->wwDBDateTF.DroppedDown = false;
  List all = Lines();
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (List{"Camisa", "Ruedo", "Traje", "Viejo"}));
}

TEST_F(InvoiceLines, TotalsByDepartmentAndByItem) {
  Open();
  form->PageControl1.UserSelectPage(form->TabSheet2);
  EXPECT_EQ(Column(*form->Query1, "Dept"), (List{"LAVADO", "SECO", "SASTRE"}));
  EXPECT_EQ(Column(*form->Query1, "Pieces1"), (List{"2", "2", "3"}));
  EXPECT_EQ(Column(*form->Query1, "Invoiced"), (List{"10", "12", "12"}));
  form->PageControl1.UserSelectPage(form->TabSheet3);
  EXPECT_EQ(Column(*form->QmenuOpt, "Description"), (List{"Camisa", "Traje", "Ruedo"}));
  EXPECT_EQ(Column(*form->QmenuOpt, "Numitems"), (List{"2", "1", "3"}));
  EXPECT_EQ(Column(*form->QmenuOpt, "Ext"), (List{"10", "12", "12"}));
}

TEST_F(InvoiceLines, MasEspecificoFiltersTheLinesFromTheStartOfTheText) {
  Open();
  reptest::FillFilter(h.driver, "desc", "Empieza con", "Tr");
  form->BitBtn1.UserClick();
  EXPECT_EQ(Lines(), (List{"Traje"}));
}

TEST_F(InvoiceLines, TheWorkTableLivesWhileTheFormShowsAndALineOpensItsTicket) {
  reptest::HistorySpy spy;
  Open(spy.pos);
  const auto work = std::filesystem::path(data.Folder());
  auto hasWorkTable = [&] {
    for (const auto& e : std::filesystem::directory_iterator(work))
      if (e.path().stem().string() == "DeptTemp") return true;
    return false;
  };
  EXPECT_TRUE(hasWorkTable());
  EXPECT_EQ(form->TblDeptTemp->RecordCount(), 10);
  form->wwDBGrid1.UserClickCell(2, 0);
  EXPECT_EQ(spy.opened, (List{"302"}));
  form->Close();
  EXPECT_FALSE(hasWorkTable());
}

}  // namespace
