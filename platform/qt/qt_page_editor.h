// The page editor's widget in the bridge: a graphics view whose scene is the
// page in page pixels (the paper, the margins, the grid, the bands and their
// items, the selection and the rubber band); presses, moves and releases of
// the left button go to the model, which does the editing.
#pragma once

#include <QWidget>

namespace ui {
class PageEditor;
namespace qt {

QWidget* MakePageEditorWidget(PageEditor* editor, QWidget* parent);
// Draws the page again from the model.
void ApplyPageEditor(PageEditor* editor, QWidget* widget);

}  // namespace qt
}  // namespace ui
