// The Qt 6 bridge: shows the toolkit's forms as real windows.
//
// Each form gets a window when first shown (or pictured), with one widget
// per control at the control's place and size. Properties flow both ways:
// a property set in code moves its widget at once; what the user does in a
// widget (typing, clicking, choosing, moving the focus) goes through the
// model, so the forms' handlers fire in the same order as in the tests.
// ShowModal runs a local event loop until the form has a modal result.
//
// The program calls Install() once before making its forms; tests that want
// windows swap in MakeDriver() only and keep their scripted dialogs and clock.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QWidget;
class QAction;

namespace ui {
class Form;
class Control;
class MenuItem;
class Driver;
class Dialogs;
class Clock;
class Clipboard;
}  // namespace ui

namespace ui::qt {

// Makes the QApplication when there is none (it lives until the process ends).
void EnsureApplication();
std::unique_ptr<Driver> MakeDriver();
std::unique_ptr<Dialogs> MakeDialogs();
std::unique_ptr<Clock> MakeClock();
// The desktop's clipboard, for ui::SetClipboard.
std::unique_ptr<Clipboard> MakeClipboard();
// EnsureApplication, then the Qt driver, dialogs, clock and clipboard are installed,
// and the current visual style is applied.
void Install();

// From now until it is called again with nothing: when the display goes
// away (the X server ends or its connection breaks), the windows are left
// alone, `closeData` runs and the process ends with status 1.
void EndOnDisplayLoss(std::function<void()> closeData);

// The style sheet that stands for "Aqua Light Slate": light, slate accents.
const char* AquaLightSlateStyleSheet();

// The window of a form, built when first asked for (not shown).
QWidget* WindowOf(Form& form);
// The widget of a control, or null before its form has a window.
QWidget* WidgetOf(Control& control);
// The action of a menu item of a form's menu bar, or null before its form
// has a window.
QAction* ActionOf(MenuItem& item);
// Saves a picture of the form's window as PNG; the form need not be shown.
// Throws UiError when the picture cannot be made or written.
void SaveFormImage(Form& form, const std::string& path);

}  // namespace ui::qt
