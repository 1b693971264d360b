#pragma once
// Keys typed on the screen: key presses and releases sent to a control's
// Qt widget, as the window system delivers them, so that what the widget
// does with its own text and selection is what is tested.

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/qt/qt_bridge.h"

namespace paytest {

// Digits, ".", "-" and letters into the control's widget (its form's
// window is built).
inline void TypeOnScreen(ui::Control& control, const char* text) {
  QWidget* w = ui::qt::WidgetOf(control);
  ASSERT_NE(w, nullptr) << "no window for " << control.Name();
  for (const char* p = text; *p; ++p) {
    int key = Qt::Key_0 + (*p - '0');
    if (*p == '.') key = Qt::Key_Period;
    if (*p == '-') key = Qt::Key_Minus;
    if (*p >= 'a' && *p <= 'z') key = Qt::Key_A + (*p - 'a');
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(*p)));
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(QChar(*p)));
    QApplication::sendEvent(w, &up);
  }
}

}  // namespace paytest
