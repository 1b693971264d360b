// The data grid's widget in the bridge: a table view over the grid's window
// of rows (the rows shown, never the whole dataset), a scroll bar over the
// whole dataset that moves its current record, and a footer row.
#pragma once

#include <QWidget>

namespace ui {
class DBGrid;
namespace qt {

// The widget of a grid; the bridge puts it at the control's place.
QWidget* MakeGridWidget(DBGrid* grid, QWidget* parent);
// Copies the grid's rows, titles, footers, colours and current cell.
void ApplyGrid(DBGrid* grid, QWidget* widget);
// The table view of a grid widget (where keys and clicks arrive).
QWidget* GridTableView(QWidget* widget);

}  // namespace qt
}  // namespace ui
