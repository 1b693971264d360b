// What a person sees of a form shown through the Qt bridge: the texts of
// its labels, buttons, check boxes and single-line edits measured at the
// widget's own font against the room the widget gives them, and the place
// of each control against the form's client area. A clipped text is listed
// as "Name: 'text' needs N px, has M px". HiddenTexts looks further: a
// text cut by the edge of the panel or window it lies on, or covered by a
// control standing over it; a combo box's chosen text; a grid's column
// titles.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/qt/qt_bridge.h"
#include "platform/ui/component.h"
#include "platform/ui/form.h"

namespace apptest {

namespace textfit_detail {

inline void Walk(const ui::Component& c, std::vector<ui::Control*>& out) {
  for (ui::Component* k : c.Components()) {
    auto* ctl = dynamic_cast<ui::Control*>(k);
    if (!ctl || dynamic_cast<ui::Form*>(ctl)) continue;
    out.push_back(ctl);
    Walk(*ctl, out);
  }
}

// The widest line of a text as drawn ("&" marks a mnemonic and is not drawn).
inline int Widest(const QFontMetrics& fm, QString text, bool mnemonics) {
  if (mnemonics) text.replace("&&", "\x01").remove('&').replace("\x01", "&");
  int widest = 0;
  for (const QString& line : text.split('\n')) widest = std::max(widest, fm.horizontalAdvance(line.trimmed()));
  return widest;
}

}  // namespace textfit_detail

// Every control of the form (and of its containers), in creation order.
inline std::vector<ui::Control*> ControlsOf(const ui::Form& form) {
  std::vector<ui::Control*> out;
  textfit_detail::Walk(form, out);
  return out;
}

// The texts of the showing controls that their widgets cut off. The form
// must be shown through the Qt bridge.
inline std::vector<std::string> ClippedTexts(ui::Form& form) {
  std::vector<std::string> out;
  for (ui::Control* c : ControlsOf(form)) {
    if (!c->Showing()) continue;
    QWidget* w = ui::qt::WidgetOf(*c);
    if (!w || !w->isVisible()) continue;
    int need = 0, room = 0;
    QString text;
    if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->wordWrap() || l->text().isEmpty() || !l->pixmap().isNull()) continue;
      text = l->text();
      need = textfit_detail::Widest(l->fontMetrics(), text, false);
      room = l->contentsRect().width() - 2 * l->margin() - 2 * l->indent() * (l->indent() > 0);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      if (b->text().isEmpty()) continue;
      text = b->text();
      need = textfit_detail::Widest(b->fontMetrics(), text, true);
      room = b->contentsRect().width() - 4;  // the frame's own padding
      if (qobject_cast<QCheckBox*>(b)) room -= 20;  // the box and its gap
      else if (!b->icon().isNull()) room -= b->iconSize().width() + 4;
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      if (e->text().isEmpty() || e->echoMode() != QLineEdit::Normal) continue;
      text = e->text();
      need = e->fontMetrics().horizontalAdvance(text);
      const QMargins m = e->textMargins();
      room = e->contentsRect().width() - m.left() - m.right() - 4;  // the edit's inner margin
    } else {
      continue;
    }
    if (need > room)
      out.push_back(c->Name() + ": '" + text.toStdString() + "' needs " + std::to_string(need) + " px, has " +
                    std::to_string(room) + " px");
  }
  return out;
}

// The part of `w`'s rectangle `r` (in w's coordinates) that shows: inside
// every widget it lies on, and not under a sibling (of it or of a widget it
// lies on) standing over it.
inline QRegion ShowingPart(const QWidget* w, const QRect& r) {
  QRegion shown(r.translated(w->mapTo(w->window(), QPoint(0, 0))));
  for (const QWidget* at = w; at && !at->isWindow(); at = at->parentWidget()) {
    const QWidget* parent = at->parentWidget();
    if (!parent) break;
    const QPoint origin = parent->mapTo(parent->window(), QPoint(0, 0));
    shown &= QRegion(parent->rect().translated(origin));
    // Siblings made after it are drawn over it (raised ones come last).
    const QObjectList& kids = parent->children();
    const qsizetype mine = kids.indexOf(const_cast<QWidget*>(at));
    for (qsizetype i = mine + 1; i < kids.size(); ++i)
      if (auto* over = qobject_cast<QWidget*>(kids[i]); over && over->isVisible() && !over->isWindow())
        shown -= QRegion(over->geometry().translated(origin));
  }
  return shown;
}

// Texts a person cannot read whole: those ClippedTexts finds, then labels,
// buttons and edits whose text is cut by what they lie on or covered by a
// control standing over them, the items of a combo box's list, and a
// grid's column titles. The form must be shown through the Qt bridge.
inline std::vector<std::string> HiddenTexts(ui::Form& form, bool gridTitles = true) {
  std::vector<std::string> out = ClippedTexts(form);
  auto say = [&](const ui::Control* c, const QString& text, const std::string& what) {
    out.push_back(c->Name() + ": '" + text.simplified().toStdString() + "' " + what);
  };
  for (ui::Control* c : ControlsOf(form)) {
    if (!c->Showing()) continue;
    QWidget* w = ui::qt::WidgetOf(*c);
    if (!w || !w->isVisible()) continue;
    if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty() && l->pixmap().isNull() && !l->wordWrap()) {
      // Where the text is drawn: its width, placed as the label aligns it,
      // its lines' height in the middle.
      const QFontMetrics fm = l->fontMetrics();
      const QRect room = l->contentsRect();
      const int lines = int(l->text().count('\n')) + 1;
      const int need = std::min(textfit_detail::Widest(fm, l->text(), false), room.width());
      const int high = std::min(fm.height() * lines, room.height());
      int x = room.left();
      if (l->alignment() & Qt::AlignRight) x = room.right() + 1 - need;
      else if (l->alignment() & Qt::AlignHCenter) x = room.left() + (room.width() - need) / 2;
      int y = room.top() + (room.height() - high) / 2;
      if (l->alignment() & Qt::AlignTop) y = room.top();
      else if (l->alignment() & Qt::AlignBottom) y = room.bottom() + 1 - high;
      const QRect drawn(x, y, need, high);
      const QRegion shown = ShowingPart(l, drawn);
      if (shown != QRegion(drawn.translated(l->mapTo(l->window(), QPoint(0, 0)))))
        say(c, l->text(), "is cut or covered: " + std::to_string(shown.boundingRect().width()) + " of " +
                              std::to_string(need) + " px show");
    } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
      const QRect all = b->rect();
      const QRegion shown = ShowingPart(b, all);
      if (shown.boundingRect().width() < all.width() * 3 / 4 || shown.boundingRect().height() < all.height() / 2)
        say(c, b->text(), "is cut or covered: " + std::to_string(shown.boundingRect().width()) + " of " +
                              std::to_string(all.width()) + " px show");
    } else if (auto* e = qobject_cast<QLineEdit*>(w); e && !e->text().isEmpty()) {
      const QRect all = e->rect();
      const QRegion shown = ShowingPart(e, all);
      if (shown != QRegion(all.translated(e->mapTo(e->window(), QPoint(0, 0)))))
        say(c, e->text(), "is cut or covered: " + std::to_string(shown.boundingRect().width()) + " of " +
                              std::to_string(all.width()) + " px show");
    } else if (auto* box = qobject_cast<QComboBox*>(w); box && box->count() > 0) {
      // Any item of the list may be the one chosen.
      QStyleOptionComboBox opt;
      opt.initFrom(box);
      opt.editable = box->isEditable();
      opt.frame = box->hasFrame();
      const int room = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box).width();
      QString widest;
      for (int i = 0; i < box->count(); ++i)
        if (box->fontMetrics().horizontalAdvance(box->itemText(i)) > box->fontMetrics().horizontalAdvance(widest))
          widest = box->itemText(i);
      const int need = box->fontMetrics().horizontalAdvance(widest) + (box->isEditable() ? 4 : 0);
      if (need > room)
        say(c, widest, "(an item of its list) needs " + std::to_string(need) + " px, has " + std::to_string(room) + " px");
    } else if (auto* view = gridTitles ? w->findChild<QTableView*>() : nullptr; view && view->horizontalHeader()->isVisible()) {
      const QHeaderView* head = view->horizontalHeader();
      const QFontMetrics fm = head->fontMetrics();
      const int margin = head->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, head);
      for (int i = 0; i < head->count(); ++i) {
        if (head->isSectionHidden(i) || head->sectionSize(i) <= 0) continue;
        const QString title = view->model()->headerData(i, Qt::Horizontal).toString();
        const int need = textfit_detail::Widest(fm, title, false) + 2 * margin;
        if (!title.trimmed().isEmpty() && need > head->sectionSize(i))
          say(c, title, "(a column's title) needs " + std::to_string(need) + " px, has " +
                            std::to_string(head->sectionSize(i)) + " px");
      }
    }
  }
  return out;
}

// The showing controls that stand out of the form's client area, or out of
// the container they lie on.
inline std::vector<std::string> ControlsOutside(const ui::Form& form) {
  std::vector<std::string> out;
  for (ui::Control* c : ControlsOf(form)) {
    if (!c->Visible()) continue;
    const ui::Control* parent = c->ParentControl();
    const int w = parent ? parent->Width() : 0, h = parent ? parent->Height() : 0;
    if (c->Left() < 0 || c->Top() < 0 || c->Left() + c->Width() > w || c->Top() + c->Height() > h)
      out.push_back(c->Name() + " at " + std::to_string(c->Left()) + "," + std::to_string(c->Top()) + " size " +
                    std::to_string(c->Width()) + "x" + std::to_string(c->Height()) + " on " +
                    std::to_string(w) + "x" + std::to_string(h));
  }
  return out;
}

}  // namespace apptest
