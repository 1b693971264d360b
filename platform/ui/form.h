// Form: a window with its controls, the focus, the keyboard and the
// showing and closing rules of the forms.
//
// Writing a form: derive from Form, hold the controls as members (each
// made with its container as parent, containers declared first), set their
// places and texts and wire handlers in the constructor; create it with
// App().CreateForm<T>() or ui::CreateForm<T>(), which fire OnCreate.
//
// Order of events:
// - Show: the form becomes visible, OnShow, OnActivate, then the focus
//   enters ActiveControl (or the first control in tab order): OnEnter.
//   The form that was active before gets OnDeactivate first.
// - Hiding the active form (a modal form closing): OnHide, OnDeactivate,
//   then the form that was active when it was shown gets OnActivate again
//   (its focus stays where it was) if it is still shown.
// - Focus moves (SetFocus, Tab, a click): OnExit of the control left and of
//   each container being left, innermost first, then OnEnter of each
//   container being entered and of the control, outermost first. While the
//   exit handlers run, ActiveControl() is still the old control and
//   FocusTarget() the control receiving the focus. A handler that moves the
//   focus elsewhere ends the move it interrupted.
// - A key: menu shortcuts; then Tab moves the focus, Enter clicks the
//   Default button, Escape the Cancel button; then OnKeyDown of the form
//   (when KeyPreview) and of the focused control; then the character:
//   OnKeyPress of the form (when KeyPreview) and of the control, where
//   setting Key to 0 swallows it; then the control takes the character
//   (an edit's text changes: OnChange).
// - ShowModal returns when ModalResult becomes non-zero and the form
//   agrees to close (OnCloseQuery, then OnClose whose action caNone keeps
//   it open); the form is hidden (OnHide) and the result returned. Close()
//   on a modal form sets ModalResult to mrCancel.
// - Close on a modeless form: OnCloseQuery, OnClose (default caHide); caHide
//   hides, caFree hides and releases an application-owned form, caNone
//   keeps it. Closing the main form ends the application.
#pragma once

#include <string>

#include "platform/ui/component.h"

namespace ui {

class MainMenu;
class Button;

using CloseEvent = std::function<void(Component* Sender, CloseAction& Action)>;
using CloseQueryEvent = std::function<void(Component* Sender, bool& CanClose)>;

class Form : public Control {
 public:
  // className is the form's class as the program names it ("TPosF"); the
  // language table is chosen by it.
  Form(std::string className, std::string name, Component* parent = nullptr);
  ~Form() override;

  const std::string& ClassName() const { return className_; }

  Property<int> ModalResult;
  Property<bool> KeyPreview;
  MainMenu* Menu = nullptr;  // the form's menu bar, if any

  NotifyEvent OnCreate, OnShow, OnHide, OnActivate, OnDeactivate;
  CloseEvent OnClose;
  CloseQueryEvent OnCloseQuery;

  // Fires OnCreate once (after the language table is applied).
  void DoCreate();
  void Show();
  void Hide();
  int ShowModal();
  void Close();
  bool Modal() const { return modal_; }
  // The action the last Close() took.
  CloseAction LastCloseAction() const { return lastClose_; }

  // The control with the focus (while the form is hidden: the one that
  // gets it on showing).
  Control* ActiveControl() const { return active_; }
  void SetActiveControl(Control* c);
  Control* FocusTarget() const { return target_; }
  // Moves the focus to the next (or previous) control in tab order.
  void SelectNext(bool forward = true);
  Control* FindNextControl(Control* from, bool forward) const;

  // The keyboard, as a user would use it; all act on the focused control.
  void PressKey(KeyCode key, ShiftState shift = ssNone);
  void TypeChar(char32_t ch);
  void Type(const std::string& utf8);

  // The two halves of a key, for the bridge, which lets the real widget
  // take the character itself. HandleKeyDown runs shortcuts, dialog keys
  // and the key-down handlers and says whether the key was used up;
  // HandleKeyPress runs the key-press handlers and returns the character
  // left (0 when swallowed).
  bool HandleKeyDown(KeyCode key, ShiftState shift);
  char32_t HandleKeyPress(char32_t ch);

  // Used by the driver: ends a modal showing if the result and the close
  // handlers allow it; true when the form has closed.
  bool TryEndModal();
  // The bridge: the user moved the focus to c (a click or a real Tab).
  void FocusFromUser(Control* c) { MoveFocus(c, false); }
  void MoveFocus(Control* c, bool byKeyboard);
  // A control is hidden, disabled or going away: it loses the focus
  // without exit handlers, as the platform does.
  void DropFocus(Control* c);

 protected:
  void Changed(Prop id) override;

 private:
  bool CloseQuery();
  void Activate();
  // Activation moves between forms: the one losing it gets OnDeactivate;
  // a form hidden hands it back to the one it took it from.
  void TakeActivation();
  void GiveBackActivation();
  void DispatchChar(char32_t ch);
  bool DialogKey(KeyCode key, ShiftState shift);
  Button* FindButton(bool defaultButton) const;

  std::string className_;
  Control* active_ = nullptr;  // focused control
  Control* target_ = nullptr;  // control receiving the focus during a move
  unsigned focusMoves_ = 0;    // counts moves, so a nested move can end an outer one
  bool leaving_ = false;       // exit handlers of a move are running
  bool created_ = false;       // OnCreate has run
  bool modal_ = false;         // inside ShowModal
  Form* activatedFrom_ = nullptr;  // the active form when this one was shown (checked for life before use)
  CloseAction lastClose_ = CloseAction::caNone;
};

}  // namespace ui
