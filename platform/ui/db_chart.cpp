#include "platform/ui/db_chart.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/ui/db_grid.h"

namespace ui {

// The series' link to its data source: the data changed, the series reads
// it again; scrolls change nothing it draws.
class ChartSeries::Link : public kdb::TDataLink {
 public:
  explicit Link(ChartSeries& s) : s_(s) {}
  bool stale = false;  // a read was put off while a record was edited

 protected:
  void ActiveChanged() override { Follow(); }
  void DataSetChanged() override { Follow(); }
  void DataSetScrolled(int) override {}
  void LayoutChanged() override { Follow(); }
  void RecordChanged(kdb::TField*) override {}
  void EditingChanged() override {
    if (stale) Follow();
  }

 private:
  void Follow() {
    if (!ReadingForDrawing()) s_.Read();
  }
  ChartSeries& s_;
};

namespace {
DBChart& ChartOf(Component* parent) {
  auto* chart = dynamic_cast<DBChart*>(parent);
  if (!chart) throw UiError("A series belongs to a chart");
  return *chart;
}
// "16/12": the day and month of a day number (days since 1899-12-30).
std::string DayMonthText(double day) {
  const std::chrono::sys_days d{std::chrono::days(static_cast<long long>(std::floor(day)) - 25569)};
  const std::chrono::year_month_day ymd{d};
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u/%02u", unsigned(ymd.day()), unsigned(ymd.month()));
  return buf;
}
}  // namespace

ChartSeries::ChartSeries(Component* chart, std::string name, SeriesKind kind)
    : Component(&ChartOf(chart), std::move(name)), Title(this, Prop::Caption, ""),
      SeriesColor(this, Prop::Color, clDefault), Active(this, Prop::Visible, true),
      ShowMarks(this, Prop::Checked, false), chart_(&ChartOf(chart)), kind_(kind), link_(std::make_unique<Link>(*this)) {}

ChartSeries::~ChartSeries() {
  link_.reset();  // no notification reaches a series being taken apart
  // Drawn no more: the chart's widget lets go of it at once.
  Active.SetSilently(false);
  if (chart_) chart_->Repaint();
}

void ChartSeries::SetKind(SeriesKind kind) {
  if (kind == kind_) return;
  kind_ = kind;
  Repaint();
}

kdb::TDataSource* ChartSeries::DataSource() const { return link_->DataSource(); }

void ChartSeries::SetDataSource(kdb::TDataSource* source) {
  link_->SetDataSource(source);
  Read();
}

void ChartSeries::SetXValues(const std::string& field) {
  xField_ = field;
  Read();
}

void ChartSeries::SetYValues(const std::string& field) {
  yField_ = field;
  Read();
}

void ChartSeries::SetXLabels(const std::string& field) {
  labelField_ = field;
  Read();
}

void ChartSeries::CheckDataSource() { Read(); }

int ChartSeries::Add(double y, const std::string& label, ui::Color color) {
  return AddXY(double(points_.size()), y, label, color);
}

int ChartSeries::AddXY(double x, double y, const std::string& label, ui::Color color) {
  points_.push_back({x, y, label, color});
  Repaint();
  return int(points_.size()) - 1;
}

void ChartSeries::Delete(int index) {
  if (index < 0 || index >= Count()) throw UiError("List index out of bounds (" + std::to_string(index) + ")");
  points_.erase(points_.begin() + index);
  Repaint();
}

void ChartSeries::Clear() {
  if (points_.empty()) return;
  points_.clear();
  Repaint();
}

void ChartSeries::Explode(int index) {
  if (index < 0 || index >= Count()) throw UiError("List index out of bounds (" + std::to_string(index) + ")");
  for (int i = 0; i < Count(); ++i) points_[std::size_t(i)].Exploded = i == index;
  Repaint();
}

void ChartSeries::Changed(Prop) { Repaint(); }

void ChartSeries::Repaint() {
  if (chart_) chart_->Repaint();
}

void ChartSeries::Read() {
  kdb::TDataSet* ds = link_->DataSet();
  if (!ds || !link_->Active() || yField_.empty()) {
    // A bound series over a closed dataset shows nothing; the values of an
    // unbound one are the form's.
    link_->stale = false;
    if (link_->DataSource()) Clear();
    return;
  }
  if (ds->State() != kdb::dsBrowse) {
    link_->stale = true;  // the dataset cannot move while a record is edited
    return;
  }
  link_->stale = false;
  kdb::TField& y = ds->FieldByName(yField_);
  kdb::TField* x = xField_.empty() ? nullptr : &ds->FieldByName(xField_);
  kdb::TField* label = labelField_.empty() ? nullptr : &ds->FieldByName(labelField_);
  std::vector<ChartPoint> points;
  if (!ds->IsEmpty()) {
    const kdb::TBookmark home = ds->GetBookmark();
    const bool wasBof = ds->Bof(), wasEof = ds->Eof();
    DrawingRead reading;
    ds->DisableControls();
    auto before = std::move(ds->BeforeScroll);
    auto after = std::move(ds->AfterScroll);
    ds->BeforeScroll = nullptr;
    ds->AfterScroll = nullptr;
    const auto restore = [&] {
      ds->BeforeScroll = std::move(before);
      ds->AfterScroll = std::move(after);
      ds->EnableControls();
    };
    try {
      // The series is one window of rows: read together.
      kdb::TDataSetReadWindow window(*ds);
      for (ds->First(); !ds->Eof(); ds->Next()) {
        ChartPoint p;
        p.X = x ? (x->IsNull() ? 0 : (x->DataType() == kdb::ftDate || x->DataType() == kdb::ftDateTime ||
                                              x->DataType() == kdb::ftTime
                                          ? x->AsDateTime()
                                          : x->AsFloat()))
                : double(points.size());
        p.Y = y.IsNull() ? 0 : y.AsFloat();
        if (label) p.Label = label->AsString();
        // A point without a label of its own is named by where it stands:
        // its date ("16/12") or its value on the axis (the week 51), never
        // by its place in the series.
        if (p.Label.empty() && x && !x->IsNull())
          p.Label = x->DataType() == kdb::ftDate || x->DataType() == kdb::ftDateTime ? DayMonthText(p.X)
                                                                                       : x->AsString();
        points.push_back(std::move(p));
      }
      ds->GotoBookmark(home);
      // Back on the record, the dataset says again whether it stood at an end.
      // (A step toward an end that finds no record sets its flag and clears
      // the other; one that moves is taken back.)
      if (ds->Eof() != wasEof && ds->MoveBy(wasEof ? 1 : -1) != 0) ds->MoveBy(wasEof ? -1 : 1);
      if (ds->Bof() != wasBof && ds->MoveBy(wasBof ? -1 : 1) != 0) ds->MoveBy(wasBof ? 1 : -1);
    } catch (...) {
      try {
        ds->GotoBookmark(home);
      } catch (...) {
        // Ignored: the first failure is the one that goes on to the caller.
      }
      restore();
      throw;
    }
    restore();
  }
  points_ = std::move(points);
  Repaint();
}

DBChart::DBChart(Component* parent, std::string name)
    : Control(parent, std::move(name)), Title(this, Prop::Lines), ShowLegend(this, Prop::Style, true),
      DateAxis(this, Prop::Style, false) {
  Color.SetSilently(clWhite);
}

DBChart::~DBChart() {
  // Series made with Add<>() go after the chart: they repaint it no more.
  for (ChartSeries* s : Series()) s->chart_ = nullptr;
}

std::vector<ChartSeries*> DBChart::Series() const {
  std::vector<ChartSeries*> out;
  for (Component* c : Components())
    if (auto* s = dynamic_cast<ChartSeries*>(c)) out.push_back(s);
  return out;
}

void DBChart::RefreshData() {
  for (ChartSeries* s : Series()) s->CheckDataSource();
}

void DBChart::UserClickSeries(ChartSeries& series, int index) {
  if (!EnabledChain() || index < 0 || index >= series.Count()) return;
  if (OnClickSeries) OnClickSeries(this, &series, index);
  Click();
}

void DBChart::Repaint() { PropertyChanged(Prop::Items); }

}  // namespace ui
