// Small conversions and the error guard every widget file of the bridge
// uses: text between the model (UTF-8) and Qt, the model's date-times, and
// handlers run from Qt's signals (an error must not unwind through Qt, so it
// is handled as an unguarded failure of the program).
#pragma once

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QEvent>
#include <QObject>
#include <QLineEdit>
#include <QLocale>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/localizer.h"
#include "platform/ui/types.h"

namespace ui::qt {

// Tells when a pop-up (a date box's calendar, a combo box's list) comes up
// or goes away, whoever opened or closed it.
class PickerPopupWatch : public QObject {
 public:
  PickerPopupWatch(QObject* parent, std::function<void(bool)> shown) : QObject(parent), shown_(std::move(shown)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show) shown_(true);
    if (e->type() == QEvent::Hide) shown_(false);
    return false;
  }

 private:
  std::function<void(bool)> shown_;
};

inline QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string S(const QString& s) { return s.toUtf8().toStdString(); }

template <class F>
void Guard(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    App().HandleException(e);
  }
}

// Shows a model combo box's state on its Qt box: the list (rebuilt only
// when it changed, so an open list is not reset), the style, the chosen
// item, the typed text and whether the list is dropped down.
inline void ShowComboState(QComboBox* q, const QStringList& items, bool editable, int index, const QString& text,
                           bool droppedDown) {
  QStringList have;
  for (int i = 0; i < q->count(); ++i) have << q->itemText(i);
  if (have != items) {
    q->clear();
    q->addItems(items);
  }
  q->setEditable(editable);
  q->setCurrentIndex(index);
  if (q->isEditable() && q->lineEdit()->text() != text) q->lineEdit()->setText(text);
  if (droppedDown && q->isVisible() && !q->view()->isVisible()) q->showPopup();
  if (!droppedDown && q->view()->isVisible()) q->hidePopup();
}

// The program's own screens are Spanish unless the English interface is on;
// the toolkit's words (calendar names, dialog buttons) follow them, not the
// machine's locale.
inline bool ScreenInEnglish() { return App().localizer().English(); }
inline QLocale ScreenLocale() { return QLocale(ScreenInEnglish() ? QLocale::English : QLocale::Spanish); }

// A date box and its pop-up calendar in the screen's language.
inline void SpeakScreenLanguage(QDateTimeEdit& d) {
  const QLocale words = ScreenLocale();
  if (d.locale() != words) d.setLocale(words);
  if (QCalendarWidget* cal = d.calendarWidget(); cal && cal->locale() != words) cal->setLocale(words);
}

inline QDateTime ToQt(DateTime t) {
  using namespace std::chrono;
  const auto days = floor<std::chrono::days>(t);
  const year_month_day ymd{local_days(days.time_since_epoch())};
  const auto ms = duration_cast<milliseconds>(t - days).count();
  return QDateTime(QDate(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))),
                   QTime(0, 0).addMSecs(int(ms)));
}

inline DateTime FromQt(const QDateTime& q) {
  const QDate d = q.date();
  const QTime t = q.time();
  return MakeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()) +
         std::chrono::milliseconds(t.msec());
}

// What a date box shows of its model: the format, whether its calendar
// pops up, the text that stands for "no day" (empty: none), its range
// (none: the toolkit's own) and its value (none: left as it is).
struct DateBoxState {
  QString format;
  bool popup = true;
  QString blank;
  std::optional<QDateTime> min, max;
  std::optional<QDateTime> value;
};

// Puts the model's state on a date box, touching only what differs. Each
// setter rewrites the box's text and sends the cursor back to the first
// section, even with the value it already has; the model echoes every key
// the user types in the box (a changed day is a change of the model), so
// setting them again would scatter the keys of a date typed after the first
// one across the sections ("19/12/2026" read as 02/02/2026).
inline void ShowDateBoxState(QDateTimeEdit& d, const DateBoxState& s) {
  static const std::pair<QDateTime, QDateTime> toolkitRange = [] {
    QDateTimeEdit probe;
    probe.clearMinimumDateTime();
    probe.clearMaximumDateTime();
    return std::pair{probe.minimumDateTime(), probe.maximumDateTime()};
  }();
  if (d.displayFormat() != s.format) d.setDisplayFormat(s.format);
  if (d.calendarPopup() != s.popup) d.setCalendarPopup(s.popup);
  const QDateTime min = s.min.value_or(toolkitRange.first), max = s.max.value_or(toolkitRange.second);
  if (d.minimumDateTime() != min) d.setMinimumDateTime(min);
  if (d.maximumDateTime() != max) d.setMaximumDateTime(max);
  if (d.specialValueText() != s.blank) d.setSpecialValueText(s.blank);
  if (s.value && d.dateTime() != *s.value) d.setDateTime(*s.value);
}

// The counter's X screen has no window manager: there, a window mapped in
// the default visual while one of the program's windows lies wholly under
// another in the same visual (the main window under a full-screen form)
// never shows what Qt draws into it (it stays black, though Qt paints and
// flushes it). A window with an alpha channel takes another visual and
// shows: every window the program opens over its main window (forms, boxes,
// questions) gets one, its surface painted opaque in its window colour
// before it draws itself.
void ShowOverCoveredWindows(QWidget& window);

}  // namespace ui::qt
