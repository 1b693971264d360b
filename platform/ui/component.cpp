/*
 * Builds the component tree and the focus and click rules that rest on it. A component adds itself
 * to its parent's children_ when made and takes itself out when destroyed; owned_ holds just those
 * made with Add. A property change goes through PropertyChanged to the component's own Changed and
 * then to its view. Controls walk up their parents to learn whether they are showing and enabled,
 * and a user's click passes those checks and settles the focus before Click runs.
 */
#include "platform/ui/component.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/more_events.h"

namespace ui {

namespace {
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, which a plain char can hold
           // for non-ASCII bytes, hence the cast.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

Component::Component(Component* parent, std::string name)
    : Name(this, Prop::Name, std::move(name)), Tag(this, Prop::Tag, 0), parent_(parent) {
  if (parent_) parent_->children_.push_back(this);
}

Component::~Component() {
  if (view_) view_->Detach();
  view_ = nullptr;
  // Children made at run time go first, while this component is whole.
  while (!owned_.empty()) owned_.pop_back();
  if (parent_) std::erase(parent_->children_, this);
}

Form* Component::OwnerForm() const {
  for (const Component* c = this; c; c = c->parent_)
    if (auto* f = dynamic_cast<const Form*>(c)) return const_cast<Form*>(f);
  return nullptr;
}

Form* ParentForm(const Component* c) { return c ? c->OwnerForm() : nullptr; }

Component* Component::FindComponent(std::string_view name) const {
  // A child is checked before its subtree, and its subtree before the next sibling: with children
  // A and X, where A holds another X, a search for X returns the one inside A.
  for (Component* c : children_) {
    if (SameName(c->Name(), name)) return c;
    if (Component* d = c->FindComponent(name)) return d;
  }
  return nullptr;
}

void Component::Made(Component& child) {
  if (Form* f = OwnerForm(); f && f->View()) f->View()->ChildMade(child);
}

void Component::Free(Component& child) {
  auto it = std::find_if(owned_.begin(), owned_.end(),
                         [&](const std::unique_ptr<Component>& p) { return p.get() == &child; });
  if (it != owned_.end()) owned_.erase(it);
}

void Component::BringToFront() {
  if (!parent_) return;
  auto& kids = parent_->children_;
  auto it = std::find(kids.begin(), kids.end(), this);
  if (it == kids.end() || it + 1 == kids.end()) return;
  // Moves the later siblings down one place and puts this one last, keeping their order: a b c d
  // with b raised becomes a c d b.
  std::rotate(it, it + 1, kids.end());
  PropertyChanged(Prop::ZOrder);
}

void Component::PropertyChanged(Prop id) {
  Changed(id);
  if (view_) view_->Sync(id);
}

// ---------------------------------------------------------------------------

int Control::NextTabOrder(Component* parent) {
  if (!parent) return 0;
  int n = 0;
  for (Component* c : parent->Components())
    if (dynamic_cast<Control*>(c)) ++n;
  return n;
}

// The Component base has already added this control to the parent's children when TabOrder is
// worked out, so NextTabOrder counts it too and one is taken off: the third control on a parent
// gets 3 - 1 = 2. With no parent the result is -1.
Control::Control(Component* parent, std::string name)
    : Component(parent, std::move(name)),
      Left(this, Prop::Geometry, 0), Top(this, Prop::Geometry, 0),
      Width(this, Prop::Geometry, 0), Height(this, Prop::Geometry, 0),
      Visible(this, Prop::Visible, true), Enabled(this, Prop::Enabled, true),
      Caption(this, Prop::Caption), Color(this, Prop::Color, clBtnFace), Font(this),
      Hint(this, Prop::Hint), ShowHint(this, Prop::Hint, false), TabOrder(this, Prop::TabOrder, NextTabOrder(parent) - 1),
      TabStop(this, Prop::TabOrder, true) {}

Control::~Control() {
  ForgetMouseEvents(this);
  if (Form* f = OwnerForm(); f && f != this) f->DropFocus(this);
}

void Control::Changed(Prop id) {
  if ((id == Prop::Visible && !Visible()) || (id == Prop::Enabled && !Enabled()))
    if (Form* f = OwnerForm(); f && f != this) f->DropFocus(this);
}

void Control::SetBounds(int left, int top, int width, int height) {
  Left = left;
  Top = top;
  Width = width;
  Height = height;
}

bool Control::Showing() const {
  for (const Control* c = this; c; c = c->ParentControl()) {
    if (!c->Visible()) return false;
    // Only the active page of a page control is showing.
    if (auto* sheet = dynamic_cast<const TabSheet*>(c))
      if (sheet->Owner() && sheet->Owner()->ActivePage() != sheet) return false;
  }
  return true;
}

bool Control::EnabledChain() const {
  for (const Control* c = this; c; c = c->ParentControl())
    if (!c->Enabled()) return false;
  return true;
}

bool Control::CanFocus() const {
  Form* f = OwnerForm();
  return Focusable() && f && Showing() && EnabledChain();
}

bool Control::Focused() const {
  Form* f = OwnerForm();
  // Being the active control is not enough: on a hidden form no control counts as focused.
  return f && f->ActiveControl() == this && f->Visible();
}

void Control::SetFocus() {
  Form* f = OwnerForm();
  if (!CanFocus()) throw UiError("Cannot focus a disabled or invisible window (" + Name() + ")");
  f->MoveFocus(this, false);
}

bool Control::FocusIfCan() {
  if (!CanFocus()) return false;
  SetFocus();
  return true;
}

bool Control::Contains(const Control* c) const {
  for (; c; c = c->ParentControl())
    if (c == this) return true;
  return false;
}

void Control::Click() {
  if (OnClick) OnClick(this);
}

void Control::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

bool Control::FocusForClick() {
  if (!CanFocus() || Focused()) return true;
  // Comparing a running count catches even a message that was already closed when MoveFocus
  // returns: 4 before and 5 after means the click is lost.
  const unsigned long before = App().ModalsShown();
  OwnerForm()->MoveFocus(this, false);
  return App().ModalsShown() == before;
}

void Control::UserClick() {
  if (!Showing() || !EnabledChain()) return;
  if (!FocusForClick()) return;
  Click();
}

void Control::UserDblClick() {
  if (!Showing() || !EnabledChain()) return;
  UserClick();
  DblClick();
}

}  // namespace ui
