/*
 * Runs a window's life: showing, hiding, ending a modal run, passing activation between forms,
 * moving the focus and routing keys. Assigning Visible or ModalResult leads to Changed, which
 * fires the handlers and tells the driver. The forms share g_activeForm, and each remembers in
 * activatedFrom_ whom it took activation from. Handlers can show, hide or refocus something, so
 * the activation and focus code updates its state before calling one and checks it again
 * afterwards. ShowModal sets modal_ around the driver's loop, and TryEndModal decides whether the
 * form may close.
 */
#include "platform/ui/form.h"

#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/localizer.h"
#include "platform/ui/menus.h"
#include "platform/ui/more_events.h"

namespace ui {

namespace {
Form* g_activeForm = nullptr;  // the form the user works in (last shown, not yet hidden)

// Compares addresses only and never reads through f, so it can be asked about a form that may
// already be destroyed.
bool IsLive(const Form* f) {
  const auto& all = App().Forms();
  return f != nullptr && std::find(all.begin(), all.end(), f) != all.end();
}
}  // namespace

Form::Form(std::string className, std::string name, Component* parent)
    : Control(parent, std::move(name)),
      ModalResult(this, Prop::ModalResult, mrNone),
      KeyPreview(this, Prop::Style, false),
      className_(std::move(className)) {
  Visible.SetSilently(false);
  Width.SetSilently(640);
  Height.SetSilently(480);
  App().FormMade(this);
}

Form::~Form() {
  if (g_activeForm == this) g_activeForm = nullptr;
  App().localizer().Forget(this);
  App().FormGone(this);
}

void Form::DoCreate() {
  if (created_) return;
  // Set before calling out, so a DoCreate made from OnCreate returns at once instead of firing the
  // event again.
  created_ = true;
  App().localizer().Apply(*this);
  if (OnCreate) OnCreate(this);
}

void Form::Show() {
  if (Visible()) {
    App().driver().FormShown(*this);  // brings it to the front
    if (g_activeForm != this) {
      TakeActivation();
      // Tested again because the previous form's OnDeactivate may have activated another form.
      // OnShow and the focus move are left out, as the form was already visible.
      if (g_activeForm == this && OnActivate) OnActivate(this);
    }
    return;
  }
  Visible = true;
}

void Form::Hide() { Visible = false; }

void Form::Changed(Prop id) {
  if (id == Prop::Visible) {
    if (Visible()) {
      if (OnShow) OnShow(this);
      if (!Visible()) return;  // the show handler hid it again
      App().driver().FormShown(*this);
      Activate();
    } else {
      // A modal form hidden directly has no result yet, so it counts as cancelled. The assignment
      // re-enters Changed and signals the driver.
      if (modal_ && ModalResult() == mrNone) ModalResult = mrCancel;
      if (OnHide) OnHide(this);
      App().driver().FormHidden(*this);
      GiveBackActivation();
    }
  } else if (id == Prop::ModalResult) {
    if (modal_ && ModalResult() != mrNone) App().driver().ModalResultSet(*this);
  }
}

void Form::TakeActivation() {
  Form* previous = g_activeForm;
  if (previous == this) return;
  activatedFrom_ = previous;
  // Switched before OnDeactivate runs, so a form shown by that handler stays the active one;
  // callers detect this by comparing g_activeForm with this.
  g_activeForm = this;
  if (IsLive(previous) && previous->OnDeactivate) previous->OnDeactivate(previous);
}

void Form::GiveBackActivation() {
  // Hiding a form in the background leaves the active one undisturbed.
  if (g_activeForm != this) return;
  g_activeForm = nullptr;
  if (OnDeactivate) OnDeactivate(this);
  Form* back = activatedFrom_;
  activatedFrom_ = nullptr;
  // Checked after OnDeactivate, whose handler may have shown another form or destroyed the earlier
  // one. If A showed B, hiding B reactivates A only while A still exists and is visible.
  if (g_activeForm != nullptr || !IsLive(back) || !back->Visible()) return;
  g_activeForm = back;
  if (back->OnActivate) back->OnActivate(back);
}

void Form::Activate() {
  TakeActivation();
  if (g_activeForm != this) return;  // a deactivation handler showed another form
  if (OnActivate) OnActivate(this);
  if (!Visible()) return;
  Control* first = active_;
  if (!first || !first->CanFocus()) first = FindNextControl(nullptr, true);
  // MoveFocus ignores a move to the control already in active_. Clearing it lets the remembered
  // control be entered afresh, with OnEnter, at each showing.
  active_ = nullptr;
  if (first) MoveFocus(first, true);
}

int Form::ShowModal() {
  if (Visible() || modal_) throw UiError("Cannot make a visible window modal");
  modal_ = true;
  // Drops the result of an earlier showing, which TryEndModal would take as a request to close.
  ModalResult = mrNone;
  App().ModalShowing();
  try {
    Show();
    App().driver().RunModal(*this);
  } catch (...) {
    // Cleared before hiding, so Changed does not turn the failure into an mrCancel result.
    modal_ = false;
    if (Visible()) Visible = false;
    throw;
  }
  modal_ = false;
  return ModalResult();
}

bool Form::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

bool Form::TryEndModal() {
  if (ModalResult() == mrNone) return !Visible();
  if (!CloseQuery()) {
    // A refusal puts the result back to mrNone, so a later button press counts as a new request;
    // silently, so that Changed does not react.
    ModalResult.SetSilently(mrNone);
    return false;
  }
  CloseAction action = CloseAction::caHide;
  if (OnClose) OnClose(this, action);
  lastClose_ = action;
  if (action == CloseAction::caNone) {
    ModalResult.SetSilently(mrNone);
    return false;
  }
  // An OnHide handler could overwrite ModalResult during the hiding, so the agreed value is kept
  // and put back.
  const int result = ModalResult();
  if (Visible()) Visible = false;
  ModalResult.SetSilently(result);
  if (action == CloseAction::caFree) App().Release(*this);
  return true;
}

void Form::Close() {
  if (modal_) {
    // Provisional: TryEndModal replaces it with the action OnClose chose. It comes before the
    // ModalResult assignment because that signals the driver at once.
    lastClose_ = CloseAction::caHide;
    ModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) {
    lastClose_ = CloseAction::caNone;
    return;
  }
  CloseAction action = CloseAction::caHide;
  if (OnClose) OnClose(this, action);
  lastClose_ = action;
  if (action == CloseAction::caNone) return;
  if (Visible()) Visible = false;
  // The main form takes this branch even with caFree, so it is not released here.
  if (App().MainForm == this) {
    App().Terminate();
  } else if (action == CloseAction::caFree) {
    App().Release(*this);
  }
}

// --- focus ---------------------------------------------------------------

void Form::SetActiveControl(Control* c) {
  if (!c) {
    active_ = nullptr;
    return;
  }
  if (Visible()) {
    c->SetFocus();
  } else {
    active_ = c;
  }
}

namespace {
// Walks depth first. TabOrder ranks only siblings, and ties keep the order of Components(). A
// panel at 0 holding two edits, followed by a button at 1, gives edit, edit, button. Nested forms
// are left out with all they contain.
void CollectTabOrder(const Component* container, std::vector<Control*>& out) {
  std::vector<Control*> kids;
  for (Component* c : container->Components())
    if (auto* ctl = dynamic_cast<Control*>(c); ctl && !dynamic_cast<Form*>(ctl))
      kids.push_back(ctl);
  std::stable_sort(kids.begin(), kids.end(),
                   [](Control* a, Control* b) { return a->TabOrder() < b->TabOrder(); });
  for (Control* c : kids) {
    if (c->Focusable() && c->TabStop()) out.push_back(c);
    CollectTabOrder(c, out);
  }
}
}  // namespace

Control* Form::FindNextControl(Control* from, bool forward) const {
  std::vector<Control*> all;
  CollectTabOrder(this, all);
  std::vector<Control*> list;
  // The starting control stays in the list even if it can no longer take the focus, since its
  // place decides which one is next.
  for (Control* c : all)
    if (c == from || c->CanFocus()) list.push_back(c);
  if (list.empty()) return nullptr;
  auto it = std::find(list.begin(), list.end(), from);
  const int n = int(list.size());
  int i;
  if (it == list.end()) {
    i = forward ? 0 : n - 1;
  } else {
    i = int(it - list.begin());
    // Adding n keeps the backward step from going negative: with n = 3 and i = 0, (0 + 3 - 1) % 3
    // = 2, the last control.
    i = forward ? (i + 1) % n : (i + n - 1) % n;
  }
  Control* c = list[std::size_t(i)];
  // Null when the starting control is the only candidate.
  return c == from || !c->CanFocus() ? nullptr : c;
}

void Form::SelectNext(bool forward) {
  if (Control* c = FindNextControl(active_, forward)) MoveFocus(c, true);
}

void Form::MoveFocus(Control* c, bool byKeyboard) {
  if (!c || c == this) return;
  if (!Visible()) {
    active_ = c;
    return;
  }
  // During exit handlers active_ is still the old control, so a move back to it is a real one: it
  // cancels the move under way.
  if (c == active_ && !leaving_) return;
  const unsigned move = ++focusMoves_;
  Control* const from = active_;
  // A move made from an exit handler does not run the exit handlers a second time.
  Control* const old = leaving_ ? nullptr : active_;
  target_ = c;
  if (old) {
    leaving_ = true;
    try {
      old->FocusLeaving();
    } catch (...) {
      leaving_ = false;
      target_ = nullptr;
      throw;
    }
    // A different count means a nested move took over and has finished the job, so this one must
    // touch nothing more.
    if (focusMoves_ != move) return;
    try {
      // Climbs from the old control and stops at the first container that also holds the new one,
      // since that container is not being left.
      for (Control* x = old; x && x != this && !x->Contains(c); x = x->ParentControl()) {
        if (x->OnExit) x->OnExit(x);
        if (focusMoves_ != move) return;  // an exit handler moved the focus itself
      }
    } catch (...) {
      // A failing exit handler keeps the focus where it was, and the next
      // move starts afresh.
      leaving_ = false;
      target_ = nullptr;
      throw;
    }
  }
  leaving_ = false;
  target_ = nullptr;
  // Containers already holding the focus are not entered again.
  std::vector<Control*> chain;
  // Collected innermost first and run in reverse below: moving into edit E on panel P from outside
  // P gives {E, P}, so P's OnEnter comes before E's.
  for (Control* x = c; x && x != this; x = x->ParentControl())
    if (x == c || !from || !x->Contains(from)) chain.push_back(x);
  active_ = c;
  c->FocusGained(byKeyboard);
  App().driver().FocusMoved(*this, c);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if ((*it)->OnEnter) (*it)->OnEnter(*it);
    if (focusMoves_ != move) return;
  }
}

// Contains is asked because hiding or removing a container takes the focus from a control inside
// it as well.
void Form::DropFocus(Control* c) {
  if (active_ && c->Contains(active_)) active_ = nullptr;
  if (target_ && c->Contains(target_)) target_ = nullptr;
}

// --- keyboard -------------------------------------------------------------

Button* Form::FindButton(bool defaultButton) const {
  std::vector<const Component*> stack{this};
  while (!stack.empty()) {
    const Component* c = stack.back();
    stack.pop_back();
    if (auto* b = dynamic_cast<Button*>(const_cast<Component*>(c)))
      if ((defaultButton ? b->Default() : b->Cancel()) && b->Showing() && b->EnabledChain())
        return b;
    // Pushed in reverse so the first child is popped first; with several matching buttons, the
    // first in creation order wins.
    for (auto it = c->Components().rbegin(); it != c->Components().rend(); ++it)
      stack.push_back(*it);
  }
  return nullptr;
}

bool Form::DialogKey(KeyCode key, ShiftState shift) {
  if (key == vk::Tab && !(shift & (ssCtrl | ssAlt)) && !(active_ && active_->WantTabs())) {
    SelectNext(!(shift & ssShift));
    // Tab counts as used even when there is no other control to go to.
    return true;
  }
  if (shift != ssNone) return false;
  if (key == vk::Return) {
    // A memo keeps Enter for itself, and a focused button is preferred to the Default one.
    if (dynamic_cast<Memo*>(active_)) return false;
    Button* b = dynamic_cast<Button*>(active_);
    if (!b) b = FindButton(true);
    if (b) {
      b->Click();
      return true;
    }
  } else if (key == vk::Escape) {
    if (Button* b = FindButton(false)) {
      b->Click();
      return true;
    }
  }
  return false;
}

bool Form::HandleKeyDown(KeyCode key, ShiftState shift) {
  if (Menu)
    if (MenuItem* item = Menu->FindShortCut(ShortCut{key, shift})) {
      item->Click();
      return true;
    }
  if (active_) {
    // KeyFirst works on a copy, so a change it makes does not reach the handlers further down.
    KeyCode first = key;
    if (active_->KeyFirst(first, shift)) return true;
  }
  if (DialogKey(key, shift)) return true;
  KeyCode k = key;
  // Held before the form's handler runs, so the key still goes to the control it was pressed in
  // even if that handler moves the focus.
  Control* c = active_;
  if (KeyPreview() && OnKeyDown) {
    OnKeyDown(this, k, shift);
    if (!k) return true;
  }
  if (c && c->OnKeyDown) {
    c->OnKeyDown(c, k, shift);
    if (!k) return true;
  }
  // The control's own action is skipped when a handler has moved the focus away.
  if (c && active_ == c) c->DefaultKeyDown(k, shift);
  return k == 0;
}

char32_t Form::HandleKeyPress(char32_t ch) {
  char32_t k = ch;
  if (KeyPreview() && OnKeyPress) {
    OnKeyPress(this, k);
    if (!k) return 0;
  }
  if (Control* c = active_; c && c->OnKeyPress) c->OnKeyPress(c, k);
  return k;
}

void Form::PressKey(KeyCode key, ShiftState shift) {
  if (!Visible()) throw UiError("keys go to a form that is not shown (" + Name() + ")");
  // A key used up here produces neither a character nor a key-up.
  if (HandleKeyDown(key, shift)) return;
  char32_t ch = 0;
  if (key == vk::Return) ch = 13;
  else if (key == vk::Escape) ch = 27;
  else if (key == vk::Back) ch = 8;
  else if (key == vk::Space) ch = ' ';
  // With Ctrl or Alt held, the key sends no character.
  if (ch && !(shift & (ssCtrl | ssAlt))) DispatchChar(ch);
  HandleKeyUp(*this, key, shift);
}

void Form::DispatchChar(char32_t ch) {
  Control* c = active_;  // the character belongs to the control it was typed in
  const char32_t k = HandleKeyPress(ch);
  if (k && c) c->DefaultChar(k);
}

void Form::TypeChar(char32_t ch) {
  switch (ch) {
    // These characters stand for whole keys and go through PressKey, so a tab moves the focus and
    // a line end can click the Default button.
    case '\r': case '\n': PressKey(vk::Return); return;
    case '\t': PressKey(vk::Tab); return;
    case '\b': PressKey(vk::Back); return;
    case 27: PressKey(vk::Escape); return;
    default: break;
  }
  if (!Visible()) throw UiError("keys go to a form that is not shown (" + Name() + ")");
  // Letters and digits have key codes of their own and go through key-down
  // first; other characters arrive as characters only.
  KeyCode k = 0;
  ShiftState shift = ssNone;
  // The key code is that of the capital letter: 'a' gives 'A' without shift, and 'A' gives the
  // same code with ssShift.
  if (ch >= 'a' && ch <= 'z') k = KeyCode(ch - 'a' + 'A');
  else if (ch >= 'A' && ch <= 'Z') k = KeyCode(ch), shift = ssShift;
  else if (ch >= '0' && ch <= '9') k = KeyCode(ch);
  else if (ch == ' ') k = vk::Space;
  const KeyCode code = k;  // what the key-up reports, whatever the handlers did to k
  if (k) {
    Control* c = active_;
    if (KeyPreview() && OnKeyDown) {
      OnKeyDown(this, k, shift);
      // Setting the key to 0 drops the character and the key-up too; changing it to another code
      // leaves the character as typed.
      if (!k) return;
    }
    if (c && c->OnKeyDown) {
      c->OnKeyDown(c, k, shift);
      if (!k) return;
    }
  }
  DispatchChar(ch);
  // A key of its own is released too, as on a keyboard.
  if (code) HandleKeyUp(*this, code, shift);
}

void Form::Type(const std::string& utf8) {
  // The focus can move midway: "ab<tab>c" may put "ab" in one control and "c" in the next.
  for (char32_t ch : Utf8Decode(utf8)) TypeChar(ch);
}

}  // namespace ui
