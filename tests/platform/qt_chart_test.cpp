// A form with a grid, a lookup combo and a bar chart over real rows, shown
// on the offscreen platform: the chart view holds the series' values, a
// click on a bar reaches the form, and the form's picture shows the bars
// and the grid's coloured titles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHelpEvent>
#include <QImage>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QFontMetrics>
#include <QValueAxis>
#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "engine/dataset/kdb_table.h"
#include "platform/qt/qt_bridge.h"
#include "platform/ui/db_chart.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/testing.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "tests/platform/qt_form_fixture.h"
#include "tests/support/kdb_test_support.h"

namespace fs = std::filesystem;

namespace {

// Member order matters: Bars and Pie take &Chart in their initializers, so Chart is declared
// before them and is destroyed after them. DS comes first, so the controls bound to it are gone
// before it is.
class TSalesF : public ui::Form {
 public:
  // The sales rows reach the grid, the combo and the bars through the one DS, so all three follow
  // the same dataset. The opers dataset is only the combo's lookup list: the combo matches the
  // sales row's Oper against Code and shows Name.
  TSalesF(kdb::TDataSet* sales, kdb::TDataSet* opers) : ui::Form("TSalesF", "SalesF") {
    SetBounds(100, 100, 640, 420);
    // Seven bands of 18 pixels, 126 in all. The picture checks rely on this height: they look for
    // yellow in the first band and for no red in the first six, which leaves the last band out.
    Grid.SetBounds(8, 8, 300, 18 * 7);
    Grid.Options = ui::dgTitles | ui::dgShowFooter;
    Grid.TitleColor = ui::clYellow;
    // The same red as the bars, so a count of red pixels over the grid has to stop short of the
    // footer.
    Grid.FooterColor = ui::clRed;
    Grid.AddColumn("Day", "Dia", 80);
    Grid.AddColumn("Total", "Total", 80).DisplayFormat = "#,##0.00";
    Grid.AddColumn("Oper", "Oper", 60);
    // The footer text is set when the grid asks for it, on the column found by its field name.
    Grid.OnUpdateFooter = [this](ui::Component*) { Grid.ColumnByName("Total")->FooterValue = "total"; };
    Oper.SetBounds(8, 150, 200, 21);
    Oper.SetLookupTable(opers);
    Oper.LookupField = "Code";
    Oper.DisplayFields = "Name";
    Chart.SetBounds(320, 8, 310, 300);
    Chart.Title.Add("Ventas");
    Chart.ShowLegend = false;
    Bars.SeriesColor = ui::clRed;
    // One bar for each sales row: its height comes from Total and its label on the axis from Day.
    Bars.SetYValues("Total");
    Bars.SetXLabels("Day");
    DS.SetDataSet(sales);
    Grid.SetDataSource(&DS);
    Oper.SetDataSource(&DS);
    Oper.SetDataField("Oper");
    Bars.SetDataSource(&DS);
    // Keeps only the index of the bar, so a test can tell which one the click was reported for.
    Chart.OnClickSeries = [this](ui::Component*, ui::ChartSeries*, int i) { clicked = i; };
  }
  kdb::TDataSource DS{nullptr};
  ui::DBGrid Grid{this, "wwDBGrid1"};
  ui::DBLookupCombo Oper{this, "wwDBLookupCombo1"};
  ui::DBChart Chart{this, "DBChart1"};
  ui::ChartSeries Bars{&Chart, "Series1", ui::SeriesKind::Bar};
  ui::ChartSeries Pie{&Chart, "Series2", ui::SeriesKind::Pie};
  // No click yet; -1 can't be mistaken for a bar, as those count from 0.
  int clicked = -1;
};

// Ties the form fixture to TSalesF. The test makes the form itself, once its tables have been
// filled.
class QtChartTest : public QtFormTest<TSalesF> {
 protected:
};

// The steps build on each other: tables first, then the form over them, then the chart's Qt
// objects, a repeated refresh, a posted row, a click, the picture, and last the switch from bars
// to pie.
TEST_F(QtChartTest, AFormWithAGridALookupAndABarChartFromRealRows) {
  kdb::TKDBTable* opers = Table("oper");
  opers->FieldDefs().Add("Code", kdb::ftString, 4);
  opers->FieldDefs().Add("Name", kdb::ftString, 20);
  // The fields are all defined before the table is created from them, and the table is created
  // before it is opened.
  opers->CreateTable();
  opers->Open();
  const struct {
    const char *code, *name;
  } rows[] = {{"A1", "Ana"}, {"B2", "Beto"}};
  for (const auto& o : rows) {
    opers->Append();
    opers->FieldByName("Code").SetAsString(o.code);
    opers->FieldByName("Name").SetAsString(o.name);
    opers->Post();
  }
  kdb::TKDBTable* sales = Table("sales");
  sales->FieldDefs().Add("Day", kdb::ftString, 3);
  sales->FieldDefs().Add("Total", kdb::ftCurrency);
  sales->FieldDefs().Add("Oper", kdb::ftString, 4);
  sales->CreateTable();
  sales->Open();
  const double totals[] = {120, 340, 80, 510, 260};
  const char* days[] = {"Lun", "Mar", "Mie", "Jue", "Vie"};
  for (int i = 0; i < 5; ++i) {
    sales->Append();
    sales->FieldByName("Day").SetAsString(days[i]);
    sales->FieldByName("Total").SetAsFloat(totals[i]);
    // Rows 0, 2 and 4 get A1, rows 1 and 3 get B2, so both codes have a match in the lookup table.
    sales->FieldByName("Oper").SetAsString(i % 2 ? "B2" : "A1");
    sales->Post();
  }
  // Appending leaves the cursor on the last row; the form starts from the first, whose code A1 the
  // combo shows as Ana.
  sales->First();
  form = std::make_unique<TSalesF>(sales, opers);
  // The pie is filled by hand, not from the dataset. It is made inactive before the form shows, so
  // that the bars are the only series drawn at first.
  form->Pie.Add(3, "Camisas", ui::clBlue);
  form->Pie.Add(1, "Trajes", ui::clYellow);
  form->Pie.Active = false;
  form->Show();
  EXPECT_EQ(form->Oper.Text(), "Ana");

  // findChild looks only below the widget, never at the widget itself, so the second try covers a
  // control whose own widget is the chart view.
  auto* view = ui::qt::WidgetOf(form->Chart)->findChild<QChartView*>(QString(), Qt::FindDirectChildrenOnly);
  if (!view) view = qobject_cast<QChartView*>(ui::qt::WidgetOf(form->Chart));
  ASSERT_NE(view, nullptr);
  auto series = view->chart()->series();
  ASSERT_EQ(series.size(), 1) << "the inactive pie is not drawn";
  auto* bars = qobject_cast<QBarSeries*>(series[0]);
  ASSERT_NE(bars, nullptr);
  ASSERT_EQ(bars->count(), 1);
  QBarSet* set = bars->barSets()[0];
  ASSERT_EQ(set->count(), 5);
  // Index 3 is Jue, the fourth row, with 510.
  EXPECT_EQ(set->at(3), 510);
  EXPECT_EQ(set->color(), QColor(255, 0, 0));

  // What leaves the chart looking the same (the control's font, its hint,
  // the series read again unchanged) does not make it again.
  QChart* made = view->chart();
  // The pointer to the QChart is what is compared: a chart made again would be another object,
  // even if it looked the same.
  form->Chart.Font.Size = 11;
  form->Chart.Hint = "Ventas de la semana";
  form->Chart.RefreshData();
  EXPECT_EQ(view->chart(), made);

  // A new day posted: the view follows.
  sales->Append();
  sales->FieldByName("Day").SetAsString("Sab");
  sales->FieldByName("Total").SetAsFloat(90);
  sales->Post();
  // The series is fetched again from the view, since the posted row may have replaced it; the bars
  // and set pointers taken earlier are not to be used past this point.
  bars = qobject_cast<QBarSeries*>(view->chart()->series()[0]);
  ASSERT_NE(bars, nullptr);
  EXPECT_EQ(bars->barSets()[0]->count(), 6);
  auto axes = view->chart()->axes(Qt::Horizontal);
  ASSERT_EQ(axes.size(), 1);
  auto* cats = qobject_cast<QBarCategoryAxis*>(axes[0]);
  ASSERT_NE(cats, nullptr);
  EXPECT_EQ(cats->categories(), (QStringList{"Lun", "Mar", "Mie", "Jue", "Vie", "Sab"}));
  // The signal is emitted directly, so no mouse position has to be worked out. It also shows that
  // the set drawn after the new row is still connected to the form's handler.
  emit bars->barSets()[0]->clicked(2);
  EXPECT_EQ(form->clicked, 2);

  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  const fs::path pics = fs::temp_directory_path() / ("qt_chart_png_" + std::to_string(getpid()));
  fs::create_directories(pics);
  const std::string path = (pics / "sales.png").string();
  ui::qt::SaveFormImage(*form, path);
  QImage img(QString::fromStdString(path));
  ASSERT_FALSE(img.isNull());
  // The bars are red inside the chart; the grid's titles yellow.
  const auto count = [&](QRect r, QColor c, int near = 40) {
    // Counts the pixels of r whose red, green and blue each differ from c by less than near. For
    // pure red and 40, that means red above 215 with green and blue below 40. QRect's bottom and
    // right are the last pixels inside it, hence <=; the other bounds keep the reading within the
    // picture.
    int n = 0;
    for (int y = r.top(); y <= r.bottom() && y < img.height(); ++y)
      for (int x = r.left(); x <= r.right() && x < img.width(); ++x) {
        const QColor p(img.pixel(x, y));  // near the colour: style gradients shade it a little
        n += std::abs(p.red() - c.red()) < near && std::abs(p.green() - c.green()) < near &&
             std::abs(p.blue() - c.blue()) < near;
      }
    return n;
  };
  // The controls' corners are taken in the window's coordinates, which are then used as pixel
  // positions in the form's picture.
  const QPoint chartAt = ui::qt::WidgetOf(form->Chart)->mapTo(ui::qt::WindowOf(*form), QPoint(0, 0));
  const QPoint gridAt = ui::qt::WidgetOf(form->Grid)->mapTo(ui::qt::WindowOf(*form), QPoint(0, 0));
  EXPECT_GT(count(QRect(chartAt, QSize(310, 300)), QColor(255, 0, 0)), 500) << "red bars in the chart";
  // The tolerance is wider here: with 100, red and green may drop to 156 and blue may rise to 99.
  // The band holds 300 x 18 = 5400 pixels, so text and uncoloured parts leave ample room over the
  // 300 asked for.
  EXPECT_GT(count(QRect(gridAt, QSize(300, 18)), QColor(255, 255, 0), 100), 300) << "yellow grid titles";
  // The first 108 of the grid's 126 pixels, which stops above the red footer.
  EXPECT_EQ(count(QRect(gridAt, QSize(300, 18 * 6)), QColor(255, 0, 0)), 0) << "the chart stays in its place";
  // Setting KEEP_PNG to anything, even to nothing, keeps the picture for a look by eye.
  if (!getenv("KEEP_PNG")) fs::remove_all(pics);

  // The pie shown, the bars hidden: one pie with the form's slices.
  form->Pie.Active = true;
  form->Bars.Active = false;
  // Read again after both switches, as the list fetched before still describes the bars.
  series = view->chart()->series();
  ASSERT_EQ(series.size(), 1);
  auto* pie = qobject_cast<QPieSeries*>(series[0]);
  ASSERT_NE(pie, nullptr);
  ASSERT_EQ(pie->count(), 2);
  EXPECT_EQ(pie->slices()[0]->color(), QColor(0, 0, 255));
}

}  // namespace

namespace {

// Each kind of series in its Qt series, and a click on each reaching the form.
TEST(QtChartKinds, EachKindDrawsAndClicks) {
  ui::ScopedHeadless h;
  // SetDriver hands back the driver it replaces. It is held here and put back at the end, after
  // the inner block has destroyed the form and its chart under the Qt driver they were built with.
  auto headless = ui::App().SetDriver(ui::qt::MakeDriver());
  {
    ui::Form f("TKindsF", "KindsF");
    f.SetBounds(0, 0, 400, 300);
    ui::DBChart chart(&f, "DBChart1");
    chart.SetBounds(0, 0, 400, 300);
    // Each click is kept as the series' name and the point's index, such as SBar:1, so a click
    // credited to the wrong series shows up too.
    std::vector<std::string> clicks;
    chart.OnClickSeries = [&](ui::Component*, ui::ChartSeries* s, int i) {
      clicks.push_back(s->Name() + ":" + std::to_string(i));
    };
    struct Case {
      ui::SeriesKind kind;
      const char* qtClass;
      QAbstractSeries::SeriesType type;
    } cases[] = {{ui::SeriesKind::Bar, "Bar", QAbstractSeries::SeriesTypeBar},
                 {ui::SeriesKind::HorizBar, "HorizBar", QAbstractSeries::SeriesTypeHorizontalBar},
                 {ui::SeriesKind::Line, "Line", QAbstractSeries::SeriesTypeLine},
                 {ui::SeriesKind::Pie, "Pie", QAbstractSeries::SeriesTypePie}};
    // The form is shown with an empty chart, so every series below is added to a chart already on
    // the screen.
    f.Show();
    auto* view = qobject_cast<QChartView*>(ui::qt::WidgetOf(chart));
    ASSERT_NE(view, nullptr);
    for (const Case& c : cases) {
      const std::string name = std::string("S") + c.qtClass;
      auto& s = chart.Add<ui::ChartSeries>(name, c.kind);
      s.AddXY(1, 10, "a");
      s.AddXY(2, 30, "b");
      s.AddXY(3, 20, "c");
      auto series = view->chart()->series();
      ASSERT_EQ(series.size(), 1) << c.qtClass;
      QAbstractSeries* q = series[0];
      EXPECT_EQ(q->type(), c.type) << c.qtClass;
      // The common base of the vertical and horizontal bar series, so this branch serves both
      // kinds.
      if (auto* bars = qobject_cast<QAbstractBarSeries*>(q)) {
        ASSERT_EQ(bars->barSets()[0]->count(), 3);
        emit bars->barSets()[0]->clicked(1);
      } else if (auto* line = qobject_cast<QLineSeries*>(q)) {
        ASSERT_EQ(line->count(), 3);
        EXPECT_EQ(line->at(2), QPointF(3, 20));
        // A line's click carries a position, not an index. (2.1, 29) lies on no point exactly, but
        // is closest to (2, 30), so index 1 is expected.
        emit line->clicked(QPointF(2.1, 29));
      } else if (auto* pie = qobject_cast<QPieSeries*>(q)) {
        ASSERT_EQ(pie->count(), 3);
        EXPECT_EQ(pie->slices()[1]->value(), 30);
        emit pie->clicked(pie->slices()[1]);
      }
      // Every branch clicks the second point, so the index is 1 for all the kinds.
      EXPECT_EQ(clicks.back(), name + ":1") << c.qtClass;
      chart.Free(s);  // the next kind alone
    }
    EXPECT_EQ(clicks.size(), 4u);
    EXPECT_TRUE(view->chart()->series().isEmpty()) << "a freed series is drawn no more";
  }
  // Events still queued by Qt are handled while its driver is in place.
  QCoreApplication::processEvents();
  ui::App().SetDriver(std::move(headless));
  for (auto& p : h.Problems()) ADD_FAILURE() << p;
}

// A chart changed while its window is off the screen is made once, from
// what it shows by then, when the window shows or is pictured; on the
// screen, a change shows at once.
TEST(QtChartKinds, AChartOffTheScreenIsMadeWhenItShowsOrIsPictured) {
  ui::ScopedHeadless h;
  auto headless = ui::App().SetDriver(ui::qt::MakeDriver());
  const fs::path pics = fs::temp_directory_path() / ("qt_chart_hidden_" + std::to_string(getpid()));
  fs::create_directories(pics);
  // Each pass has a form of its own, so the second pass has never been on the screen when its
  // picture is taken.
  for (const bool show : {true, false}) {
    SCOPED_TRACE(show ? "shown" : "pictured, never shown");
    ui::Form f("THiddenF", "HiddenF");
    f.SetBounds(0, 0, 400, 300);
    ui::DBChart chart(&f, "DBChart1");
    chart.SetBounds(0, 0, 400, 300);
    auto& s = chart.Add<ui::ChartSeries>("S", ui::SeriesKind::Bar);
    ui::qt::WindowOf(f);  // built, not shown
    auto* view = qobject_cast<QChartView*>(ui::qt::WidgetOf(chart));
    ASSERT_NE(view, nullptr);
    s.AddXY(1, 10, "a");
    s.AddXY(2, 30, "b");
    if (show)
      f.Show();
    else
      ui::qt::SaveFormImage(f, (pics / "hidden.png").string());
    // Gives the bar set only when the chart holds exactly one bar series with one set, otherwise
    // null. It looks it up afresh at each call, because a change to the series may replace the Qt
    // objects.
    auto bars = [&]() -> QBarSet* {
      const auto series = view->chart()->series();
      auto* b = series.size() == 1 ? qobject_cast<QBarSeries*>(series[0]) : nullptr;
      return b != nullptr && b->count() == 1 ? b->barSets()[0] : nullptr;
    };
    ASSERT_NE(bars(), nullptr);
    EXPECT_EQ(bars()->count(), 2);
    EXPECT_EQ(bars()->at(1), 30);
    // Only the shown pass can test this: the third bar has to be there without another Show or
    // picture.
    if (show) {
      s.AddXY(3, 20, "c");
      ASSERT_NE(bars(), nullptr);
      EXPECT_EQ(bars()->count(), 3);
    }
  }
  fs::remove_all(pics);
  QCoreApplication::processEvents();
  ui::App().SetDriver(std::move(headless));
  for (auto& p : h.Problems()) ADD_FAILURE() << p;
}

// Days on a date axis are dates, not day numbers; a pie's slice pulled
// out stands out; a hint stays up as long as the program's hint pause.
TEST(QtChartKinds, DatesOnTheAxisTheSlicePulledOutAndTheHintPause) {
  ui::ScopedHeadless h;
  auto headless = ui::App().SetDriver(ui::qt::MakeDriver());
  // HintPause belongs to the application, not to the form, so it is saved here and restored for
  // the tests that follow.
  const int pause = ui::App().HintPause;
  {
    ui::Form f("TDatesF", "DatesF");
    f.SetBounds(0, 0, 400, 600);
    ui::DBChart days(&f, "Days");
    days.SetBounds(0, 0, 400, 300);
    days.DateAxis = true;
    days.Hint = "Piezas por dia";
    days.ShowHint = true;
    auto& line = days.Add<ui::ChartSeries>("Line", ui::SeriesKind::Line);
    line.AddXY(46023, 5, "1/1/2026");  // 2026-01-01
    // Day numbers go up by one a day: 46026 is three after 46023, so 4 January.
    line.AddXY(46026, 12, "1/4/2026");
    ui::DBChart share(&f, "Share");
    share.SetBounds(0, 300, 400, 300);
    auto& pie = share.Add<ui::ChartSeries>("Pie", ui::SeriesKind::Pie);
    pie.Add(17, "AL");
    pie.Add(77, "JO");
    // Counts from 0, so this pulls out JO and leaves AL in place.
    pie.Explode(1);
    f.Show();
    auto* view = qobject_cast<QChartView*>(ui::qt::WidgetOf(days));
    ASSERT_NE(view, nullptr);
    auto axes = view->chart()->axes(Qt::Horizontal);
    ASSERT_EQ(axes.size(), 1);
    auto* dates = qobject_cast<QDateTimeAxis*>(axes[0]);
    ASSERT_NE(dates, nullptr) << "the x axis counts dates";
    // The axis leaves a day free on each side: 46023 - 1 is 31 December and 46026 + 1 is 5
    // January.
    EXPECT_EQ(dates->min().date(), QDate(2025, 12, 31)) << "a day before the first";
    EXPECT_EQ(dates->max().date(), QDate(2026, 1, 5)) << "a day after the last";
    auto* q = qobject_cast<QLineSeries*>(view->chart()->series()[0]);
    ASSERT_NE(q, nullptr);
    // Qt's date axis works in milliseconds since 1970, so the series' x values must be converted
    // from day numbers as well, or the points would not match the axis.
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(qint64(q->at(1).x())).date(), QDate(2026, 1, 4));
    auto* pieView = qobject_cast<QChartView*>(ui::qt::WidgetOf(share));
    auto* slices = qobject_cast<QPieSeries*>(pieView->chart()->series()[0]);
    ASSERT_NE(slices, nullptr);
    EXPECT_FALSE(slices->slices()[0]->isExploded());
    EXPECT_TRUE(slices->slices()[1]->isExploded());
    // The pause as it stands when the hint comes up.
    ui::App().HintPause = 9000;
    // The tooltip event is sent straight to the view and handled before sendEvent returns, so the
    // duration can be read on the next line. The pause was changed after the form was shown, so a
    // value copied at that time would fail.
    QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(view, &tip);
    EXPECT_EQ(view->toolTipDuration(), 9000);
  }
  ui::App().HintPause = pause;
  QCoreApplication::processEvents();
  ui::App().SetDriver(std::move(headless));
  for (auto& p : h.Problems()) ADD_FAILURE() << p;
}

// A week and more of days on a chart of the pieces report's width: the
// ticks fall on whole days, as many as the dates fit whole between them.
TEST(QtChartKinds, DatesOnANarrowAxisAreWrittenWholeOnWholeDays) {
  ui::ScopedHeadless h;
  auto headless = ui::App().SetDriver(ui::qt::MakeDriver());
  {
    for (int width : {540, 300, 900}) {
      ui::Form f("TWeekF", "WeekF");
      f.SetBounds(0, 0, width + 20, 300);
      ui::DBChart days(&f, "Days");
      days.SetBounds(0, 0, width, 300);
      days.DateAxis = true;
      auto& line = days.Add<ui::ChartSeries>("Line", ui::SeriesKind::Line);
      // Eight points, 46023 to 46030, with values from 10 to 17.
      for (int d = 0; d <= 7; ++d) line.AddXY(46023 + d, 10 + d, "");  // 1 to 8 January 2026
      f.Show();
      auto* view = qobject_cast<QChartView*>(ui::qt::WidgetOf(days));
      ASSERT_NE(view, nullptr);
      auto* dates = qobject_cast<QDateTimeAxis*>(view->chart()->axes(Qt::Horizontal)[0]);
      ASSERT_NE(dates, nullptr);
      EXPECT_EQ(dates->min().date(), QDate(2025, 12, 31)) << width;
      // The end may lie past 9 January: from 31 December that is 9 days, which ticks two days
      // apart can't divide evenly, while 10 days give five intervals.
      EXPECT_GE(dates->max().date(), QDate(2026, 1, 9)) << width;
      const qint64 span = dates->min().msecsTo(dates->max());
      const int intervals = dates->tickCount() - 1;
      ASSERT_GT(intervals, 0);
      // A day has 86400000 milliseconds. Nine days in 9 intervals leave no remainder; in 4 they
      // would, as each tick would be 2.25 days from the last.
      EXPECT_EQ(span % (qint64(86400000) * intervals), 0) << width << ": ticks on whole days";
      const QFontMetrics fm(dates->labelsFont());
      // The width in pixels between two ticks, compared with a sample date measured in the font
      // the axis really uses.
      const double slot = double(view->chart()->plotArea().width()) / intervals;
      EXPECT_GT(slot, fm.horizontalAdvance(QStringLiteral("31/12/25"))) << width << ": a date fits its slot";
      // 31 December to 9 January is 9 days, so one interval each and ten ticks.
      if (width == 900) EXPECT_EQ(intervals, 9) << "every day while they fit";
      // Counts on the value axis go up in round steps.
      auto* values = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Vertical)[0]);
      ASSERT_NE(values, nullptr);
      // The step between ticks equals its own rounding only when it is a whole number: 8 to 18
      // with six ticks gives 2 and passes, 10 to 17 with five gives 1.75 and fails.
      const double tick = (values->max() - values->min()) / (values->tickCount() - 1);
      EXPECT_DOUBLE_EQ(tick, std::round(tick)) << width;
    }
  }
  QCoreApplication::processEvents();
  ui::App().SetDriver(std::move(headless));
  for (auto& p : h.Problems()) ADD_FAILURE() << p;
}

// One employee's one day: the point is drawn, and the axis writes each day
// once (ticks on whole days, a day on either side of the points).
TEST(QtChartKinds, ALonePointOnADateAxisIsDrawnAndNoDateRepeats) {
  ui::ScopedHeadless h;
  auto headless = ui::App().SetDriver(ui::qt::MakeDriver());
  {
    ui::Form f("TOneF", "OneF");
    f.SetBounds(0, 0, 400, 300);
    ui::DBChart days(&f, "Days");
    days.SetBounds(0, 0, 400, 300);
    days.DateAxis = true;
    auto& line = days.Add<ui::ChartSeries>("Line", ui::SeriesKind::Line);
    line.AddXY(46023, 40, "1/1/2026");
    f.Show();
    auto* view = qobject_cast<QChartView*>(ui::qt::WidgetOf(days));
    ASSERT_NE(view, nullptr);
    auto* q = qobject_cast<QLineSeries*>(view->chart()->series()[0]);
    ASSERT_NE(q, nullptr);
    // A line needs two points to have anything to draw, so a lone one is seen only if the points
    // themselves are made visible.
    EXPECT_TRUE(q->pointsVisible());
    auto* dates = qobject_cast<QDateTimeAxis*>(view->chart()->axes(Qt::Horizontal)[0]);
    ASSERT_NE(dates, nullptr);
    EXPECT_EQ(dates->min().date(), QDate(2025, 12, 31));
    EXPECT_EQ(dates->max().date(), QDate(2026, 1, 2));
    // 31 December, 1 January and 2 January: three ticks a day apart. More ticks over these two
    // days would write some date twice.
    EXPECT_EQ(dates->tickCount(), 3);
    // Two points: drawn as a line, a tick on each day from the day before
    // the first to the day after the last.
    line.AddXY(46026, 12, "1/4/2026");
    // Both are fetched again, since the added point may have replaced the objects behind the old
    // pointers.
    q = qobject_cast<QLineSeries*>(view->chart()->series()[0]);
    dates = qobject_cast<QDateTimeAxis*>(view->chart()->axes(Qt::Horizontal)[0]);
    EXPECT_FALSE(q->pointsVisible());
    // 31 December to 5 January, both included.
    EXPECT_EQ(dates->tickCount(), 6);
  }
  QCoreApplication::processEvents();
  ui::App().SetDriver(std::move(headless));
  // Whatever problems the headless scope has gathered are reported as failures, so the test can
  // fail even when all its own checks hold.
  for (auto& p : h.Problems()) ADD_FAILURE() << p;
}

}  // namespace
