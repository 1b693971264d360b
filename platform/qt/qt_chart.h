// The chart's widget in the bridge: a chart view drawing the chart's series
// (bars side by side per label, horizontal bars, lines, pies), its title
// lines and legend; clicks on a bar, slice or point go to the model.
#pragma once

#include <QWidget>

namespace ui {
class DBChart;
namespace qt {

// The widget of a chart; the bridge puts it at the control's place.
QWidget* MakeChartWidget(DBChart* chart, QWidget* parent);
// Draws the chart's series, titles and colours again; a chart not on the
// screen is drawn when it shows.
void ApplyChart(DBChart* chart, QWidget* widget);
// Draws the charts inside `window` that wait for their showing, for a
// picture of a window that is not on the screen.
void MakePendingCharts(QWidget* window);

}  // namespace qt
}  // namespace ui
