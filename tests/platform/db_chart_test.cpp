// Charts over real tables of a temporary data folder: series read every
// record quietly, follow posts, deletes, refreshes and closes but not
// scrolls, keep their points while a record is edited; values added by
// the form; clicks on points.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dataset/kdb_table.h"
#include "platform/ui/application.h"
#include "platform/ui/db_chart.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/testing.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "tests/support/kdb_test_support.h"

namespace {

class TChartF : public ui::Form {
 public:
  explicit TChartF(kdb::TDataSet* days) : ui::Form("TChartF", "ChartF") {
    SetBounds(100, 100, 500, 400);
    DBChart1.SetBounds(8, 8, 480, 300);
    DBChart1.Title.Add("Piezas Prometidas");
    Series1.Title = "Total";
    Series1.SeriesColor = ui::clRed;
    DS.SetDataSet(days);
    Series1.SetYValues("Pieces");
    Series1.SetXLabels("Label");
    Series1.SetXValues("DDate");
    Series1.SetDataSource(&DS);
  }
  kdb::TDataSource DS{nullptr};
  ui::DBChart DBChart1{this, "DBChart1"};
  ui::ChartSeries Series1{&DBChart1, "Series1", ui::SeriesKind::Bar};
};

class DBChartTest : public kdb::DataModuleTest {
 protected:
  void SetUp() override { MakeDataModule(dir.Path()); }
  void TearDown() override {
    form.reset();
    for (auto& p : h.Problems()) ADD_FAILURE() << p;
    DataModuleTest::TearDown();
  }
  // Due dates with their pieces; a calculated field counts the records read.
  kdb::TKDBTable* Days(int n) {
    auto* t = new kdb::TKDBTable(module);
    t->SetDatabaseName("vovovovav");
    t->SetTableName("countpc");
    t->FieldDefs().Add("DDate", kdb::ftDate);
    t->FieldDefs().Add("Label", kdb::ftString, 5);
    t->FieldDefs().Add("Pieces", kdb::ftInteger);
    t->CreateTable();
    t->AddField("Calc", kdb::ftInteger, 0, kdb::fkCalculated);
    t->OnCalcFields = [this](kdb::TDataSet&) { ++recordsRead; };
    t->Open();
    for (int i = 1; i <= n; ++i) {
      t->Append();
      t->FieldByName("DDate").SetAsDateTime(46000 + i);
      t->FieldByName("Label").SetAsString("D" + std::to_string(i));
      t->FieldByName("Pieces").SetAsInteger(i * 10);
      t->Post();
    }
    t->First();
    return t;
  }
  static std::vector<double> Ys(const ui::ChartSeries& s) {
    std::vector<double> out;
    for (const ui::ChartPoint& p : s.Points()) out.push_back(p.Y);
    return out;
  }

  ui::ScopedHeadless h;
  kdbtest::TempDir dir;
  std::unique_ptr<TChartF> form;
  int recordsRead = 0;
};

// A point whose label is empty (the promised pieces' rows carry none), or
// a series without labels, is named by where the point stands: its date or
// its number, never by its place in the series.
TEST_F(DBChartTest, APointWithoutALabelIsNamedByWhereItStands) {
  kdb::TKDBTable* days = Days(3);
  days->Next();
  days->Edit();
  days->FieldByName("Label").SetAsString("");
  days->Post();
  days->First();
  form = ui::CreateForm<TChartF>(days);
  ASSERT_EQ(form->Series1.Count(), 3);
  EXPECT_EQ(form->Series1.Point(0).Label, "D1");
  EXPECT_EQ(form->Series1.Point(1).Label, "11/12");  // day 46002: 2025-12-11
  EXPECT_EQ(form->Series1.Point(2).Label, "D3");
  // Bars over a number (a week) without labels are named by that number.
  form->Series1.SetXLabels("");
  form->Series1.SetXValues("Pieces");
  form->DBChart1.RefreshData();
  ASSERT_EQ(form->Series1.Count(), 3);
  EXPECT_EQ(form->Series1.Point(0).Label, "10");
  EXPECT_EQ(form->Series1.Point(2).Label, "30");
}

TEST_F(DBChartTest, ABoundSeriesFollowsTheDataNotTheScrolls) {
  kdb::TKDBTable* days = Days(5);
  days->MoveBy(2);
  int scrolls = 0;
  days->AfterScroll = [&](kdb::TDataSet&) { ++scrolls; };
  form = ui::CreateForm<TChartF>(days);
  ui::ChartSeries& s = form->Series1;
  ASSERT_EQ(s.Count(), 5);
  EXPECT_EQ(s.Point(0), (ui::ChartPoint{46001, 10, "D1"}));
  EXPECT_EQ(Ys(s), (std::vector<double>{10, 20, 30, 40, 50}));
  EXPECT_EQ(days->FieldByName("Label").AsString(), "D3") << "the reading leaves the user's record";
  EXPECT_EQ(scrolls, 0) << "reading is no scroll";
  EXPECT_EQ(form->DBChart1.SeriesCount(), 1);

  recordsRead = 0;
  days->Next();
  days->Prior();
  EXPECT_LT(recordsRead, 5) << "a scroll reads no series again";

  // A record being edited: the chart keeps what it had until the post.
  days->Edit();
  days->FieldByName("Pieces").SetAsInteger(99);
  EXPECT_EQ(Ys(s)[2], 30);
  days->Post();
  EXPECT_EQ(Ys(s)[2], 99);
  days->Edit();
  days->FieldByName("Pieces").SetAsInteger(1);
  days->Cancel();
  EXPECT_EQ(Ys(s)[2], 99);

  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<double> ys;
  };
  kdb::TKDBTable* other = new kdb::TKDBTable(module);  // another workstation's view
  other->SetDatabaseName("vovovovav");
  other->SetTableName("countpc");
  other->Open();
  const Step steps[] = {
      {"append",
       [&] {
         days->Append();
         days->FieldByName("Pieces").SetAsInteger(5);
         days->Post();
       },
       {10, 20, 99, 40, 50, 5}},
      {"delete", [&] { days->First(); days->Delete(); }, {20, 99, 40, 50, 5}},
      {"another's change, refreshed",
       [&] {
         other->Last();
         other->Delete();
         days->Refresh();
       },
       {20, 99, 40, 50}},
      {"close", [&] { days->Close(); }, {}},
      {"open", [&] { days->Open(); }, {20, 99, 40, 50}},
  };
  for (const Step& st : steps) {
    st.act();
    EXPECT_EQ(Ys(s), st.ys) << st.what;
  }
  scrolls = 0;
  form->DBChart1.RefreshData();
  EXPECT_EQ(scrolls, 0);
}

TEST_F(DBChartTest, AGridAndAChartOnOneSourceDoNotReadEachOthersReads) {
  kdb::TKDBTable* days = Days(30);
  form = ui::CreateForm<TChartF>(days);
  ui::DBGrid grid(form.get(), "DBGrid1");
  grid.SetBounds(8, 310, 300, 18 * 5);
  grid.AddColumn("Label");
  int footers = 0;
  grid.OnUpdateFooter = [&](ui::Component*) { ++footers; };
  grid.SetDataSource(&form->DS);
  // Scrolls read the grid's window, never the chart's whole table: the
  // same records are read with the chart unbound.
  const auto scrollReads = [&] {
    recordsRead = 0;
    for (int i = 0; i < 10; ++i) days->Next();
    for (int i = 0; i < 10; ++i) days->Prior();
    return recordsRead;
  };
  const int withChart = scrollReads();
  form->Series1.SetDataSource(nullptr);
  EXPECT_EQ(form->Series1.Count(), 5 * 6) << "unbound, the series keeps its points";
  EXPECT_EQ(scrollReads(), withChart);
  form->Series1.SetDataSource(&form->DS);
  for (int i = 0; i < 10; ++i) days->Next();
  footers = 0;
  form->DBChart1.RefreshData();
  EXPECT_EQ(footers, 0) << "the chart's reading is no change of the data";
  EXPECT_EQ(days->FieldByName("Label").AsString(), "D11");
  EXPECT_EQ(grid.CellText(grid.Row(), 0), "D11");
}

TEST_F(DBChartTest, ValuesAddedByTheFormAndClicks) {
  ui::Form f("TPieF", "PieF");
  ui::DBChart chart(&f, "DBChart2");
  f.Show();
  auto& pie = chart.Add<ui::ChartSeries>("Series1", ui::SeriesKind::Pie);
  auto& line = chart.Add<ui::ChartSeries>("Series2", ui::SeriesKind::Line);
  EXPECT_EQ(pie.Add(30, "Camisas", ui::clRed), 0);
  EXPECT_EQ(pie.Add(70, "Trajes"), 1);
  line.AddXY(46001, 4);
  line.AddXY(46003, 8, "x");
  EXPECT_EQ(line.Point(1), (ui::ChartPoint{46003, 8, "x"}));
  EXPECT_EQ(pie.Point(0).Color, ui::clRed);
  EXPECT_EQ(pie.Point(1).Color, ui::clDefault);
  EXPECT_THROW(pie.Delete(2), ui::UiError);
  pie.Delete(0);
  EXPECT_EQ(pie.Point(0).Label, "Trajes");
  chart.RefreshData();  // unbound series keep the form's values
  EXPECT_EQ(pie.Count(), 1);
  EXPECT_EQ(line.Count(), 2);
  EXPECT_EQ(chart.SeriesCount(), 2);

  std::vector<std::string> log;
  chart.OnClickSeries = [&](ui::Component* sender, ui::ChartSeries* s, int i) {
    EXPECT_EQ(sender, &chart);
    log.push_back(s->Name() + ":" + std::to_string(i));
  };
  chart.OnClick = [&](ui::Component*) { log.push_back("click"); };
  chart.UserClickSeries(line, 1);
  chart.UserClickSeries(line, 2);  // no such point
  chart.UserClick();
  EXPECT_EQ(log, (std::vector<std::string>{"Series2:1", "click", "click"}));
  EXPECT_THROW(ui::ChartSeries(&line, "bad"), ui::UiError) << "a series belongs to a chart";
}

}  // namespace
