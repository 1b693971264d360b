// The visual style of the program: one style sheet of our own, light
// surfaces with slate accents, applied when "Aqua Light Slate" is chosen.
#include "platform/qt/qt_bridge.h"

namespace ui::qt {

// Holds the look of the widgets as one string literal and hands out a pointer to it. The literal
// has static storage, so the pointer stays valid for the whole run and must not be freed. Rules
// match by widget class, which in Qt includes subclasses; the frames "panel" and "statusbar" are
// matched by object name instead, so renaming those objects drops their borders.
const char* AquaLightSlateStyleSheet() {
  // The QWidget rule paints a background on labels and check boxes too, so these are set back to
  // transparent; otherwise a label on the #e4e9ef status bar would show as a #f3f5f8 patch. The
  // selected tab's bottom border has the pane's colour #f8f9fb, which makes the two look joined. A
  // radio indicator is 12px plus a 1px border on both sides, 14px across, so a radius of 7px gives
  // a circle; change these together.
  return R"(
QWidget { background: #f3f5f8; color: #1f2933; }
QMenuBar { background: #e4e9ef; border-bottom: 1px solid #c3ccd6; }
QMenuBar::item:selected, QMenu::item:selected { background: #5b6f86; color: #ffffff; }
QMenu { background: #ffffff; border: 1px solid #9aa8b7; }
QMenu::item:disabled { color: #9aa5b1; }
QLabel { background: transparent; }
QLineEdit, QPlainTextEdit, QComboBox, QDateTimeEdit, QListWidget {
  background: #ffffff; border: 1px solid #a7b3c0; border-radius: 3px; padding: 1px 3px;
  selection-background-color: #5b6f86; selection-color: #ffffff;
}
QLineEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QDateTimeEdit:focus, QListWidget:focus {
  border: 1px solid #3e5770;
}
QLineEdit:disabled, QComboBox:disabled, QDateTimeEdit:disabled { background: #e8ecf0; color: #8a96a3; }
QPushButton, QToolButton {
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfdfe, stop:1 #dfe5eb);
  border: 1px solid #8797a8; border-radius: 4px; padding: 2px 6px;
}
QPushButton:hover, QToolButton:hover { border-color: #4f6478; }
QPushButton:pressed, QToolButton:pressed, QToolButton:checked {
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #c9d3dd, stop:1 #e6ebf0);
}
QPushButton:focus { border: 2px solid #4f6478; }
QPushButton:disabled, QToolButton:disabled { color: #9aa5b1; border-color: #c3ccd6; }
QGroupBox { border: 1px solid #b4bfcb; border-radius: 4px; margin-top: 6px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; color: #3e5770; }
QFrame#panel { border: 1px solid #b4bfcb; border-radius: 3px; }
QTabWidget::pane { border: 1px solid #a7b3c0; background: #f8f9fb; }
QTabBar::tab { background: #e1e7ed; border: 1px solid #a7b3c0; padding: 3px 10px; margin-right: 1px; }
QTabBar::tab:selected { background: #f8f9fb; color: #2f4356; border-bottom-color: #f8f9fb; }
QProgressBar { border: 1px solid #8797a8; border-radius: 3px; background: #ffffff; text-align: center; }
QProgressBar::chunk { background: #5b6f86; }
QFrame#statusbar { background: #e4e9ef; border-top: 1px solid #c3ccd6; }
QFrame#statusbar QLabel { border-right: 1px solid #c3ccd6; padding: 0 4px; }
QCheckBox, QRadioButton { background: transparent; spacing: 5px; }
QCheckBox::indicator, QRadioButton::indicator {
  width: 12px; height: 12px; border: 1px solid #6b7c8f; background: #ffffff;
}
QCheckBox::indicator { border-radius: 2px; }
QRadioButton::indicator { border-radius: 7px; }
QCheckBox::indicator:checked, QRadioButton::indicator:checked { background: #5b6f86; border-color: #3e5770; }
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { background: #e8ecf0; }
QCheckBox::indicator:checked:disabled, QRadioButton::indicator:checked:disabled {
  background: #97a6b6; border-color: #8a96a3;
}
)";
}

}  // namespace ui::qt
