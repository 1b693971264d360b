// Charts: bar, horizontal bar, line and pie series, each fed from the
// records of a dataset or from values the form adds.
//
// A series bound to a data source reads every record of its dataset: the
// value from YValues, the position on the x axis from XValues (the record's
// place when empty; dates count in days) and the label from XLabels. It
// reads them again whenever the dataset opens, closes, posts, deletes or is
// refreshed, never for a plain scroll, and leaves the dataset on the
// record the user had (no scroll event, no other control follows the
// reading). While a record is edited the series keeps what it had and
// reads again when the dataset is back to browsing.
//
// The series of a chart are components below it, made as members of the
// form after the chart (`ui::ChartSeries Series1{&DBChart1, "Series1"}`)
// or at run time with `DBChart1.Add<ui::ChartSeries>(name, kind)`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/kdb_dataset_layer.h"
#include "platform/ui/component.h"

namespace ui {

enum class SeriesKind { Bar, HorizBar, Line, Pie };

struct ChartPoint {
  double X = 0;
  double Y = 0;
  std::string Label;
  ui::Color Color = clDefault;  // clDefault: the series' colour (a pie slice: the palette's)
  bool Exploded = false;        // a pie slice pulled out of the pie
  bool operator==(const ChartPoint&) const = default;
};

class DBChart;

class ChartSeries : public Component {
 public:
  // `chart` is the DBChart the series belongs to.
  ChartSeries(Component* chart, std::string name, SeriesKind kind = SeriesKind::Bar);
  ~ChartSeries() override;

  SeriesKind Kind() const { return kind_; }
  void SetKind(SeriesKind kind);
  Property<std::string> Title;      // shown in the legend
  Property<ui::Color> SeriesColor;  // clDefault: the palette's colour for this series
  Property<bool> Active;            // shown
  Property<bool> ShowMarks;         // each point's value (a pie: label and value) drawn by it

  // ---- values from a dataset ----
  kdb::TDataSource* DataSource() const;
  void SetDataSource(kdb::TDataSource* source);
  // Field names; assigning them reads the dataset again.
  const std::string& XValues() const { return xField_; }
  const std::string& YValues() const { return yField_; }
  const std::string& XLabels() const { return labelField_; }
  void SetXValues(const std::string& field);
  void SetYValues(const std::string& field);
  void SetXLabels(const std::string& field);
  // Reads the dataset's records again (the points added by hand go).
  void CheckDataSource();

  // ---- values the form adds ----
  int Add(double y, const std::string& label = {}, ui::Color color = clDefault);
  int AddXY(double x, double y, const std::string& label = {}, ui::Color color = clDefault);
  void Delete(int index);
  void Clear();
  // Pulls point `index` out of the pie (the only one pulled out).
  void Explode(int index);

  int Count() const { return int(points_.size()); }
  const ChartPoint& Point(int i) const { return points_.at(std::size_t(i)); }
  const std::vector<ChartPoint>& Points() const { return points_; }
  DBChart& Chart() const { return *chart_; }

 protected:
  void Changed(Prop id) override;

 private:
  friend class DBChart;
  class Link;
  void Read();
  void Repaint();

  DBChart* chart_;  // null once the chart is being destroyed
  SeriesKind kind_;
  std::unique_ptr<Link> link_;
  std::string xField_, yField_, labelField_;
  std::vector<ChartPoint> points_;
};

class DBChart : public Control {
 public:
  DBChart(Component* parent, std::string name);
  ~DBChart() override;

  Strings Title;                  // the title's lines above the chart
  Property<bool> ShowLegend;
  // The x values of the line series are day numbers (dates): the axis
  // shows them as dates, never as the numbers.
  Property<bool> DateAxis;

  // The series below the chart, in the order they were made.
  std::vector<ChartSeries*> Series() const;
  int SeriesCount() const { return int(Series().size()); }
  ChartSeries& SeriesAt(int i) const { return *Series().at(std::size_t(i)); }

  // Every bound series reads its dataset again (what forms call "refresh
  // the chart").
  void RefreshData();

  // A click on a point of a series (a bar, a slice, a line's point).
  using ClickSeriesEvent = std::function<void(Component* Sender, ChartSeries* Series, int ValueIndex)>;
  ClickSeriesEvent OnClickSeries;
  // The user clicks point `index` of `series`: OnClickSeries, then OnClick.
  void UserClickSeries(ChartSeries& series, int index);

  // The widget, when there is one, draws the chart again.
  void Repaint();
  // Expires when the chart is destroyed (its widget may outlive it briefly).
  std::weak_ptr<const int> Lifetime() const { return lifetime_; }

 private:
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace ui
