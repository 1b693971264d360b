#include "platform/qt/qt_chart.h"

#include <optional>
#include <QFontMetrics>
#include "platform/qt/qt_common.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QHorizontalBarSeries>
#include <QLineSeries>
#include <QMouseEvent>
#include <QShowEvent>
#include <QPieSeries>
#include <QPieSlice>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

#include "platform/ui/application.h"
#include "platform/ui/db_chart.h"

namespace ui::qt {

namespace {


bool IsRgb(Color c) { return !(c & kSystemColor); }
QColor ToQ(Color c) { return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)); }

// A day number (days since 1899-12-30, the fraction the time of day) as the
// date axis counts: milliseconds of the local clock.
double DayToAxis(double day) {
  const double whole = std::floor(day);
  const QDateTime midnight(QDate(1899, 12, 30).addDays(qint64(whole)), QTime(0, 0));
  return double(midnight.toMSecsSinceEpoch()) + (day - whole) * 86400000.0;
}


class ChartWidget : public QChartView {
 public:
  ChartWidget(DBChart* chart, QWidget* parent) : QChartView(parent), chart_(chart), life_(chart->Lifetime()) {
    setObjectName("dbchart");
    setRenderHint(QPainter::Antialiasing);
    setChart(new QChart());
  }

  void Apply() {
    if (life_.expired()) return;
    // A chart not on the screen is made when it shows (or is pictured):
    // a window's start changes what its charts show several times before
    // they first show.
    if (!isVisible()) {
      makePending_ = true;
      return;
    }
    Make();
  }

  // Makes a chart whose making waited for it to show.
  void MakePending() {
    if (makePending_) Make();
  }

 private:
  void Make() {
    makePending_ = false;
    if (life_.expired()) return;
    // The window applies the control's every property change (and all of
    // them at its showing); a chart that would look the same is not made
    // again: making one is what a form's start spends most on.
    Look look = LookNow();
    if (shown_ && *shown_ == look) return;
    shown_ = std::move(look);
    // A fresh chart each time: axes taken off a chart leave their labels
    // on the scene until the next event loop turn.
    QChart* c = new QChart();
    c->setAnimationOptions(QChart::NoAnimation);
    QStringList lines;
    for (const std::string& l : chart_->Title()) lines << Q(l).toHtmlEscaped();
    c->setTitle(lines.join("<br>"));
    c->legend()->setVisible(chart_->ShowLegend());
    c->setBackgroundBrush(IsRgb(chart_->Color()) ? QBrush(ToQ(chart_->Color())) : QBrush(Qt::white));
    if (height() < 150) {
      // A strip of a chart: its plot keeps the room the usual margins
      // would take.
      c->setMargins(QMargins(2, 0, 2, 0));
      if (c->layout()) c->layout()->setContentsMargins(0, 0, 0, 0);
    }

    auto* bars = new QBarSeries();
    auto* hbars = new QHorizontalBarSeries();
    QStringList categories;
    QValueAxis* y = nullptr;
    QValueAxis* x = nullptr;
    QDateTimeAxis* dates = nullptr;  // the line series' x axis when it counts days
    const bool dateAxis = chart_->DateAxis();
    double low = 0, high = 0, left = 0, right = 0;
    bool anyXY = false;
    for (ChartSeries* s : chart_->Series()) {
      if (!s->Active()) continue;
      const auto& pts = s->Points();
      for (const ChartPoint& p : pts) {
        low = std::min(low, p.Y);
        high = std::max(high, p.Y);
      }
      switch (s->Kind()) {
        case SeriesKind::Bar:
        case SeriesKind::HorizBar: {
          auto* set = new QBarSet(Q(s->Title()));
          if (IsRgb(s->SeriesColor())) set->setColor(ToQ(s->SeriesColor()));
          for (const ChartPoint& p : pts) *set << p.Y;
          if (categories.isEmpty())
            for (std::size_t i = 0; i < pts.size(); ++i)
              categories << (pts[i].Label.empty() ? QString::number(i + 1) : Q(pts[i].Label));
          QObject::connect(set, &QBarSet::clicked, this, [this, s](int i) { ClickPoint(s, i); });
          if (s->Kind() == SeriesKind::Bar) bars->append(set);
          else hbars->append(set);
          if (s->ShowMarks()) (s->Kind() == SeriesKind::Bar ? static_cast<QAbstractBarSeries*>(bars) : hbars)->setLabelsVisible(true);
          break;
        }
        case SeriesKind::Line: {
          auto* line = new QLineSeries();
          line->setName(Q(s->Title()));
          if (IsRgb(s->SeriesColor())) line->setColor(ToQ(s->SeriesColor()));
          for (const ChartPoint& p : pts) {
            const double px = dateAxis ? DayToAxis(p.X) : p.X;
            line->append(px, p.Y);
            left = anyXY ? std::min(left, px) : px;
            right = anyXY ? std::max(right, px) : px;
            anyXY = true;
          }
          // A line through one point draws nothing: a lone point is drawn as a point.
          line->setPointsVisible(s->ShowMarks() || pts.size() == 1);
          line->setPointLabelsVisible(s->ShowMarks());
          QObject::connect(line, &QLineSeries::clicked, this, [this, s, dateAxis](const QPointF& at) {
            int best = -1;
            auto axisX = [s, dateAxis](int i) { return dateAxis ? DayToAxis(s->Point(i).X) : s->Point(i).X; };
            for (int i = 0; i < s->Count(); ++i)
              if (best < 0 || std::fabs(axisX(i) - at.x()) < std::fabs(axisX(best) - at.x())) best = i;
            ClickPoint(s, best);
          });
          c->addSeries(line);
          if (dateAxis) {
            if (!dates) {
              dates = new QDateTimeAxis();
              dates->setFormat("d/M/yy");
              c->addAxis(dates, Qt::AlignBottom);
            }
          } else if (!x) {
            x = new QValueAxis();
            c->addAxis(x, Qt::AlignBottom);
          }
          if (!y) {
            y = new QValueAxis();
            c->addAxis(y, Qt::AlignLeft);
          }
          if (dateAxis)
            line->attachAxis(dates);
          else
            line->attachAxis(x);
          line->attachAxis(y);
          break;
        }
        case SeriesKind::Pie: {
          auto* pie = new QPieSeries();
          pie->setName(Q(s->Title()));
          // Room around the pie for the marks' names and values.
          if (s->ShowMarks()) pie->setPieSize(0.6);
          for (const ChartPoint& p : pts) {
            QPieSlice* slice = pie->append(Q(p.Label) + (s->ShowMarks() ? " " + QString::number(p.Y) : QString()),
                                           std::max(p.Y, 0.0));
            // A slice of nothing has no place on the pie: its mark would
            // only pile up over the marks of the empty slices beside it.
            slice->setLabelVisible(s->ShowMarks() && p.Y > 0);
            if (IsRgb(p.Color)) slice->setColor(ToQ(p.Color));
            slice->setExploded(p.Exploded);
          }
          QObject::connect(pie, &QPieSeries::clicked, this, [this, s, pie](QPieSlice* slice) {
            ClickPoint(s, int(pie->slices().indexOf(slice)));
          });
          c->addSeries(pie);
          break;
        }
      }
    }
    for (QAbstractBarSeries* b : {static_cast<QAbstractBarSeries*>(bars), static_cast<QAbstractBarSeries*>(hbars)}) {
      if (b->count() == 0) {
        delete b;
        continue;
      }
      c->addSeries(b);
      const bool vertical = b == bars;
      auto* cat = new QBarCategoryAxis();
      cat->append(categories);
      if (vertical && !categories.isEmpty()) {
        // Labels wider than a bar's slot (dates under many bars) are turned
        // upright, so each reads whole instead of being cut to "20...".
        const QFontMetrics fm(cat->labelsFont());
        int widest = 0;
        for (const QString& l : categories) widest = std::max(widest, fm.horizontalAdvance(l));
        const int slot = std::max(1, (width() - 80) / int(categories.size()));
        if (widest + 6 > slot) {
          cat->setLabelsAngle(-90);
          cat->setTruncateLabels(false);
        }
      }
      // Value marks above their bars, in a colour that reads on the
      // chart's background, never cut by a narrow bar.
      if (b->isLabelsVisible()) {
        b->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
        for (QBarSet* set : b->barSets()) set->setLabelColor(Qt::black);
      }
      c->addAxis(cat, vertical ? Qt::AlignBottom : Qt::AlignLeft);
      b->attachAxis(cat);
      auto* values = vertical ? y : x;
      if (!values) {
        values = new QValueAxis();
        c->addAxis(values, vertical ? Qt::AlignLeft : Qt::AlignBottom);
        (vertical ? y : x) = values;
      }
      b->attachAxis(values);
    }
    if (y) {
      y->setRange(low, high > low ? high * 1.05 : low + 1);
      // Round steps (0, 10, 20 ... rather than 9.2, 18.4 ...): counts read
      // as counts.
      y->applyNiceNumbers();
    }
    if (x && anyXY && right > left) x->setRange(left, right);
    if (dates && anyXY) {
      // A day on either side, so the first and last days' points are drawn
      // whole. For up to a week of points, the ticks fall on each whole day, so no date
      // is written twice.
      constexpr double kDayMs = 86400000.0;
      const double pad = kDayMs;
      const int days = std::max(1, int(std::lround((right - left + 2 * pad) / kDayMs)));
      // Ticks a whole number of days apart, as many as the dates' width
      // lets the axis write whole (a date cut to "10/1..." reads as none):
      // every day while they fit, every second or third day beyond.
      const QFontMetrics fm(dates->labelsFont());
      const int slot = fm.horizontalAdvance(QStringLiteral("30/12/26")) + 8;
      const int room = std::max(1, (std::max(60, width() - 70)) / slot);
      const int step = (days + room - 1) / room;
      const int intervals = (days + step - 1) / step;
      dates->setRange(QDateTime::fromMSecsSinceEpoch(qint64(left - pad)),
                      QDateTime::fromMSecsSinceEpoch(qint64(left - pad + double(intervals) * step * kDayMs)));
      dates->setTickCount(intervals + 1);
    }
    if (height() < 150) {
      // A strip of a chart: the bars and their marks over the categories,
      // under a smaller title; the value scale would only show "...".
      QFont f = c->titleFont();
      f.setPointSize(std::min(f.pointSize() > 0 ? f.pointSize() : 9, 9));
      c->setTitleFont(f);
      if (y) y->setLabelsVisible(false);
      for (QAbstractAxis* a : c->axes(Qt::Horizontal)) {
        QFont small = a->labelsFont();
        small.setPointSize(7);
        a->setLabelsFont(small);
      }
    }
    // Lay the chart out now: a picture taken before the next event loop
    // turn shows the new axes, not the old ones.
    QChart* old = chart();
    setChart(c);
    c->resize(viewport()->size());
    if (c->layout()) c->layout()->activate();
    delete old;
  }

 protected:
  void showEvent(QShowEvent* e) override {
    QChartView::showEvent(e);
    Guard([&] { MakePending(); });
  }
  void mousePressEvent(QMouseEvent* e) override {
    pointClicked_ = false;
    QChartView::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    QChartView::mouseReleaseEvent(e);
    // A click beside the series is the chart's plain click.
    if (!pointClicked_ && e->button() == Qt::LeftButton && !life_.expired()) Guard([&] { chart_->UserClick(); });
    pointClicked_ = false;
  }

 private:
  // What the chart shows: everything Apply reads of the model and of the
  // widget's size.
  struct SeriesLook {
    const ChartSeries* series;
    SeriesKind kind;
    std::string title;
    ui::Color color;
    bool marks;
    std::vector<ChartPoint> points;
    bool operator==(const SeriesLook&) const = default;
  };
  struct Look {
    std::vector<std::string> title;
    bool legend;
    ui::Color color;
    bool dateAxis;
    QSize size, viewportSize;
    std::vector<SeriesLook> series;  // the active ones
    bool operator==(const Look&) const = default;
  };
  Look LookNow() const {
    Look l{{}, chart_->ShowLegend(), chart_->Color(), chart_->DateAxis(), size(), viewport()->size(), {}};
    for (const std::string& line : chart_->Title()) l.title.push_back(line);
    for (const ChartSeries* s : chart_->Series())
      if (s->Active()) l.series.push_back({s, s->Kind(), s->Title(), s->SeriesColor(), s->ShowMarks(), s->Points()});
    return l;
  }

  void ClickPoint(ChartSeries* s, int index) {
    pointClicked_ = true;
    if (life_.expired()) return;
    Guard([&] { chart_->UserClickSeries(*s, index); });
  }

  DBChart* chart_;
  std::weak_ptr<const int> life_;  // the chart was destroyed before its widget when expired
  bool pointClicked_ = false;
  std::optional<Look> shown_;  // what the chart was last made from
  bool makePending_ = false;    // changed while not on the screen
};

}  // namespace

QWidget* MakeChartWidget(DBChart* chart, QWidget* parent) { return new ChartWidget(chart, parent); }

void ApplyChart(DBChart*, QWidget* widget) {
  if (auto* c = dynamic_cast<ChartWidget*>(widget)) c->Apply();
}

void MakePendingCharts(QWidget* window) {
  for (ChartWidget* c : window->findChildren<ChartWidget*>()) c->MakePending();
}

}  // namespace ui::qt
