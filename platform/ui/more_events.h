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
#pragma once

#include "platform/ui/form.h"

namespace ui {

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

// Used by Control's destructor: the control's handlers go with it.
void ForgetMouseEvents(const Control* c);

}  // namespace ui
