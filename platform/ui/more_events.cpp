#include "platform/ui/more_events.h"

#include "platform/ui/db_grid.h"

#include <map>
#include <utility>

namespace ui {

namespace {

struct MouseHandlers {
  NotifyEvent enter, leave;
  MouseEvent down;
  NotifyEvent ibutton;     // a grid's corner button
  std::string ibuttonHint;
};

// By control, while it lives (its destructor takes its entry away, so an
// address used again never finds an old handler).
// Never freed: controls of forms that live to the process's end still
// reach it from their destructors.
std::map<const Control*, MouseHandlers>& Table() {
  static auto* t = new std::map<const Control*, MouseHandlers>;
  return *t;
}

const MouseHandlers* Find(const Control& c) {
  const auto it = Table().find(&c);
  return it == Table().end() ? nullptr : &it->second;
}

}  // namespace

NotifyEvent& OnMouseEnter(Control& c) { return Table()[&c].enter; }
NotifyEvent& OnMouseLeave(Control& c) { return Table()[&c].leave; }

void UserMouseEnter(Control& c) {
  if (!c.Showing()) return;
  if (const MouseHandlers* h = Find(c); h && h->enter) {
    const NotifyEvent fn = h->enter;  // the handler may replace itself
    fn(&c);
  }
}

void UserMouseLeave(Control& c) {
  if (const MouseHandlers* h = Find(c); h && h->leave) {
    const NotifyEvent fn = h->leave;
    fn(&c);
  }
}

MouseEvent& OnMouseDown(Control& c) { return Table()[&c].down; }

void UserMouseDown(Control& c, MouseButton button, int x, int y, ShiftState shift) {
  if (!c.Showing() || !c.EnabledChain()) return;
  if (const MouseHandlers* h = Find(c); h && h->down) {
    const MouseEvent fn = h->down;
    fn(&c, button, shift, x, y);
  }
}

bool HasMouseDown(const Control& c) {
  const MouseHandlers* h = Find(c);
  return h && h->down;
}

NotifyEvent& OnIButtonClick(DBGrid& g) { return Table()[&g].ibutton; }
std::string& IButtonHint(DBGrid& g) { return Table()[&g].ibuttonHint; }

bool HasIButton(const DBGrid& g) {
  const MouseHandlers* h = Find(g);
  return h && h->ibutton;
}

void UserIButtonClick(DBGrid& g) {
  if (!g.Showing() || !g.EnabledChain()) return;
  if (const MouseHandlers* h = Find(g); h && h->ibutton) {
    const NotifyEvent fn = h->ibutton;
    fn(&g);
  }
}

void HandleKeyUp(Form& f, KeyCode key, ShiftState shift) {
  KeyCode up = key;
  if (f.KeyPreview() && f.OnKeyUp) f.OnKeyUp(&f, up, shift);
  Control* c = f.ActiveControl();
  if (up && c && c->OnKeyUp) c->OnKeyUp(c, up, shift);
}

void ForgetMouseEvents(const Control* c) { Table().erase(c); }

}  // namespace ui
