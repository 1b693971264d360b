// Component and Control: the base of every form, control, menu and timer.
//
// Components form a tree. Each names its parent when it is made; a form's
// controls are normally members of the form class (declared after the
// container they sit in, so that containers outlive their children), and a
// component made at run time with Add<T>() is owned by its parent. Names
// are looked up without regard to case, as the forms' texts name them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/property.h"
#include "platform/ui/types.h"

namespace ui {

class Form;
class Control;
class PopupMenu;

using NotifyEvent = std::function<void(Component* Sender)>;
using KeyEvent = std::function<void(Component* Sender, KeyCode& Key, ShiftState Shift)>;
using KeyPressEvent = std::function<void(Component* Sender, char32_t& Key)>;

// What a real window puts behind a component (the Qt bridge); the model
// tells it of every property change and of its own end.
class ComponentView {
 public:
  virtual ~ComponentView() = default;
  virtual void Sync(Prop id) = 0;
  virtual void Detach() = 0;  // the component is going away
  // A component was made at run time somewhere below this one (a form's
  // view hears of every one made on its form): it is put on screen now.
  virtual void ChildMade(Component& /*child*/) {}
};

class Component : public PropertyOwner {
 public:
  Component(Component* parent, std::string name);
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  Property<std::string> Name;
  Property<int> Tag;

  Component* Parent() const { return parent_; }
  // Direct children in the order they were made.
  const std::vector<Component*>& Components() const { return children_; }
  // The form this component sits on (a form answers itself).
  Form* OwnerForm() const;
  // Depth-first search of the subtree below this component.
  Component* FindComponent(std::string_view name) const;
  template <class T>
  T* Find(std::string_view name) const {
    return dynamic_cast<T*>(FindComponent(name));
  }
  // Makes a child owned by this component: T(this, args...).
  template <class T, class... A>
  T& Add(A&&... args) {
    auto p = std::make_unique<T>(this, std::forward<A>(args)...);
    T& ref = *p;
    owned_.push_back(std::move(p));
    Made(ref);
    return ref;
  }
  // Frees a child made with Add<T>() (does nothing for member children);
  // its window parts go with it.
  void Free(Component& child);
  // Moves this component after its siblings, so it is drawn above them.
  void BringToFront();

  void SetView(ComponentView* v) { view_ = v; }
  ComponentView* View() const { return view_; }

  void PropertyChanged(Prop id) final;

 protected:
  // The component's own reaction to a change (events, group rules),
  // before the view copies the value.
  virtual void Changed(Prop) {}

 private:
  // Tells the view of the form below which `child` was made at run time.
  void Made(Component& child);

  Component* parent_;                             // the container or menu above
  std::vector<Component*> children_;              // every child, members included
  std::vector<std::unique_ptr<Component>> owned_;  // children made with Add<T>()
  ComponentView* view_ = nullptr;                  // the real widget's adapter, if shown
};

// Font of a control, each part a property of the control.
class FontProps {
 public:
  explicit FontProps(PropertyOwner* owner)
      : Name(owner, Prop::Font, "Tahoma"), Size(owner, Prop::Font, 8),
        Color(owner, Prop::Font, clWindowText), Bold(owner, Prop::Font, false),
        Italic(owner, Prop::Font, false), Underline(owner, Prop::Font, false) {}
  Property<std::string> Name;
  Property<int> Size;  // points
  Property<ui::Color> Color;
  Property<bool> Bold;
  Property<bool> Italic;
  Property<bool> Underline;
};

// A visible control with a place on its parent. Controls that take the
// focus (edits, buttons, lists...) answer Focusable(); labels, speed
// buttons, images and shapes never hold the focus.
class Control : public Component {
 public:
  Control(Component* parent, std::string name);
  ~Control() override;

  Property<int> Left, Top, Width, Height;
  Property<bool> Visible;
  Property<bool> Enabled;
  Property<std::string> Caption;
  Property<ui::Color> Color;
  FontProps Font;
  Property<std::string> Hint;
  // Hints show when this control or a container above it says so.
  Property<bool> ShowHint;
  Property<int> TabOrder;  // order among the focusable siblings
  Property<bool> TabStop;  // Tab stops here
  ui::PopupMenu* PopupMenu = nullptr;  // shown on a right click

  NotifyEvent OnClick, OnDblClick, OnEnter, OnExit;
  KeyEvent OnKeyDown, OnKeyUp;
  KeyPressEvent OnKeyPress;

  void SetBounds(int left, int top, int width, int height);
  Control* ParentControl() const { return dynamic_cast<Control*>(Parent()); }

  virtual bool Focusable() const { return false; }
  // Visible with every container above it (the form included).
  bool Showing() const;
  // Enabled with every container above it.
  bool EnabledChain() const;
  // Focusable, showing and enabled, on a form that is shown.
  bool CanFocus() const;
  bool Focused() const;
  // Moves the form's focus here, firing exit and enter handlers; throws
  // UiError when the control cannot take the focus.
  void SetFocus();
  // SetFocus when the control can take the focus; otherwise the focus stays
  // where it is. For handlers whose field a state of the form (a ticket in
  // hand, a form just closed) may have disabled. Says whether it moved.
  bool FocusIfCan();
  bool Contains(const Control* c) const;  // c is this control or below it

  // What code calls: the control's click behaviour and OnClick.
  virtual void Click();
  void DblClick();
  // What a mouse click does: nothing on a disabled control; focus for a
  // control that takes it, then the control's own click. A control that
  // takes no focus leaves it where it was.
  virtual void UserClick();
  // The focus moved here by a mouse click (for a control that takes it);
  // false when a message or a modal form came up while the focus moved (a
  // field's exit check): on the screen that window takes the click, so the
  // control's own click does not happen.
  bool FocusForClick();
  void UserDblClick();

  // Default handling of a key nobody's handler consumed (the form calls these).
  virtual void DefaultKeyDown(KeyCode& /*key*/, ShiftState) {}
  virtual void DefaultChar(char32_t /*ch*/) {}
  // Called by the form when the control gets the focus.
  virtual void FocusGained(bool /*byKeyboard*/) {}
  // Called by the form when the focus is about to leave the control, before
  // its OnExit. Throwing keeps the focus here (a bound control whose value
  // the field refuses).
  virtual void FocusLeaving() {}
  // Tab stays in the control (a grid moving between its cells) rather than
  // moving the focus.
  virtual bool WantTabs() const { return false; }
  // A key the focused control takes before the form's keys and handlers
  // (a list dropped down from it); true when it used the key up.
  virtual bool KeyFirst(KeyCode& /*key*/, ShiftState) { return false; }

 protected:
  void Changed(Prop id) override;

 private:
  static int NextTabOrder(Component* parent);
};

// Finds the form of a control, or null.
Form* ParentForm(const Component* c);

}  // namespace ui
