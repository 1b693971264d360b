// Events that came to the controls after their first cut: the mouse pointer
// coming onto a control and going off it, and the key-up half of a key for
// the bridge. They live beside the controls rather than in them, so that
// forms written before them are untouched; a form wires them as it wires
// any handler:
//
//   ui::OnMouseEnter(LabRazDeneg) = [this](ui::Component* s) { LabRazDenegMouseEnter(s); };
//   ui::OnMouseLeave(LabRazDeneg) = [this](ui::Component* s) { LabRazDenegMouseLeave(s); };
//
// Tests move the pointer with UserMouseEnter(control) / UserMouseLeave(control);
// on screen the Qt bridge fires them from the widgets' enter and leave.
//
// A mouse button pressed on a control (any button; a right press also
// brings the control's pop-up menu, when it has one) and a grid's corner
// button (the small button at the top left, above the row markers, which a
// grid shows once its handler is set) live here too:
//
//   ui::OnMouseDown(wwDBGrid1) = [this](ui::Component* s, ui::MouseButton b, ui::ShiftState, int, int) { ... };
//   ui::OnIButtonClick(wwDBGrid3) = [this](ui::Component* s) { wwDBGrid3IButtonClick(s); };
//   ui::IButtonHint(wwDBGrid3) = "Quita este listado";
//
// Tests press with UserMouseDown(control, button) and UserIButtonClick(grid).
#pragma once

#include <string>

#include "platform/ui/form.h"

namespace ui {

class DBGrid;

enum class MouseButton { Left, Right, Middle };
using MouseEvent = std::function<void(Component* Sender, MouseButton Button, ShiftState Shift, int X, int Y)>;

// The control's handlers (empty until set); they go with the control.
NotifyEvent& OnMouseEnter(Control& c);
NotifyEvent& OnMouseLeave(Control& c);

// The pointer onto a showing control (disabled ones too: their hints still
// show): OnMouseEnter. Off it again: OnMouseLeave, even for a control
// hidden under the pointer, so that what entering set up is undone.
void UserMouseEnter(Control& c);
void UserMouseLeave(Control& c);

// The key's release (not for a key the key-down used up): OnKeyUp of the
// form (when KeyPreview) and of the control that has the focus by then,
// with the key-down's code and shift state. Form::PressKey and Form::Type
// end with it; the bridge calls it on a real release.
void HandleKeyUp(Form& f, KeyCode key, ShiftState shift);

// A button pressed on the control (x, y inside it), before the click a left
// press may make: OnMouseDown, on a showing and enabled control only.
MouseEvent& OnMouseDown(Control& c);
void UserMouseDown(Control& c, MouseButton button, int x = 0, int y = 0, ShiftState shift = ssNone);
bool HasMouseDown(const Control& c);

// The grid's corner button: shown while its handler is set; a click on it
// (on a showing, enabled grid) fires the handler. Its hint says what it does.
NotifyEvent& OnIButtonClick(DBGrid& g);
std::string& IButtonHint(DBGrid& g);
bool HasIButton(const DBGrid& g);
void UserIButtonClick(DBGrid& g);

// Used by Control's destructor: the control's handlers go with it.
void ForgetMouseEvents(const Control* c);

}  // namespace ui
