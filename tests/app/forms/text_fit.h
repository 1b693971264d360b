// What a person sees of a form shown through the Qt bridge: the texts of
// its labels, buttons, check boxes and single-line edits measured at the
// widget's own font against the room the widget gives them, and the place
// of each control against the form's client area. A clipped text is listed
// as "Name: 'text' needs N px, has M px".
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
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
