// The bound controls' widgets in the bridge. Edits, memos, check boxes,
// radio groups, combo boxes and date pickers bound to fields use the plain
// controls' widgets, with their user actions sent through the bound
// control (which puts the dataset into edit, or refuses and shows the
// field again); lookup combos, images and navigators have widgets of their
// own.
#pragma once

#include <functional>

class QWidget;

namespace ui {
class Control;
namespace qt {

// The widget of a bound control that needs one of its own (a lookup combo,
// an image, a navigator); null for every other control.
QWidget* MakeBoundWidget(Control* c, QWidget* parent);
// Connects what the user does in the widget of a bound control to the
// control; false for a control that is not bound (the bridge wires it).
// `live` tells the user's signals from the echoes of the model's changes;
// `refresh` copies the control's state to its widget again (after a refusal).
bool WireBoundWidget(Control* c, QWidget* w, std::function<bool()> live, std::function<void()> refresh);
// Copies what a bound control shows to its widget (after the place, font
// and colours, which the bridge sets); false when the bridge's own copy for
// the control's kind does.
bool ApplyBoundWidget(Control* c, QWidget* w);
// Typed characters reach the control through the model only (its widget
// would otherwise take them itself): the lookup combo's incremental search.
bool TypesThroughModel(const Control* c);

}  // namespace qt
}  // namespace ui
