/*
 * Builds menus as trees of components: the items of a menu or of an item are those of its child
 * components that are MenuItems, looked up afresh at each call. Shortcuts are found by walking
 * that tree downwards, while whether an item is enabled is settled by walking upwards. A main menu
 * also ties itself to its form when made and unties itself when destroyed.
 */
#include "platform/ui/menus.h"

#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace ui {

namespace {
std::vector<MenuItem*> ItemsOf(const Component& c) {
  std::vector<MenuItem*> out;
  for (Component* k : c.Components())
    if (auto* m = dynamic_cast<MenuItem*>(k)) out.push_back(m);
  return out;
}

// Searches depth first. A hidden item is skipped with everything below it; a match that is
// disabled does not end the search, so a later item with the same shortcut can still answer.
MenuItem* FindIn(const Component& c, ShortCut sc) {
  for (MenuItem* m : ItemsOf(c)) {
    if (!m->Visible()) continue;
    if (m->Shortcut() == sc && m->EnabledChain()) return m;
    if (MenuItem* d = FindIn(*m, sc)) return d;
  }
  return nullptr;
}
}  // namespace

MenuItem::MenuItem(Component* parent, std::string name, std::string caption, std::string shortcut)
    : Component(parent, std::move(name)), Caption(this, Prop::Caption, std::move(caption)),
      Enabled(this, Prop::Enabled, true), Visible(this, Prop::Visible, true),
      Checked(this, Prop::Checked, false), RadioItem(this, Prop::Checked, false),
      AutoCheck(this, Prop::Checked, false), GroupIndex(this, Prop::GroupIndex, 0),
      Shortcut(this, Prop::ShortCut, TextToShortCut(shortcut)), Hint(this, Prop::Hint) {}

std::vector<MenuItem*> MenuItem::Items() const { return ItemsOf(*this); }

MenuItem& MenuItem::AddItem(std::string name, std::string caption, NotifyEvent onClick) {
  MenuItem& m = Add<MenuItem>(std::move(name), std::move(caption));
  m.OnClick = std::move(onClick);
  PropertyChanged(Prop::Items);
  return m;
}

void MenuItem::Clear() {
  // Items() returns a list of its own, so freeing children does not disturb the loop.
  for (MenuItem* m : Items()) Free(*m);
  PropertyChanged(Prop::Items);
}

bool MenuItem::EnabledChain() const {
  for (const Component* c = this; c; c = c->Parent()) {
    auto* m = dynamic_cast<const MenuItem*>(c);
    if (!m) break;
    if (!m->Enabled()) return false;
  }
  return true;
}

// RadioItem reports as Prop::Checked too, so turning a checked item into a radio item also clears
// its group.
void MenuItem::Changed(Prop id) {
  // A checked radio item unchecks the others of its group beside it.
  if (id == Prop::Checked && Checked() && RadioItem() && Parent())
    for (MenuItem* m : ItemsOf(*Parent()))
      if (m != this && m->RadioItem() && m->GroupIndex() == GroupIndex()) m->Checked = false;
}

void MenuItem::Click() {
  if (!Enabled()) return;
  // Done before OnClick, so the handler sees the new state. Clicking a checked radio item leaves
  // it checked.
  if (AutoCheck()) Checked = RadioItem() ? true : !Checked();
  if (OnClick) OnClick(this);
}

std::vector<MenuItem*> Menu::Items() const { return ItemsOf(*this); }

MenuItem& Menu::AddItem(std::string name, std::string caption, NotifyEvent onClick) {
  MenuItem& m = Add<MenuItem>(std::move(name), std::move(caption));
  m.OnClick = std::move(onClick);
  PropertyChanged(Prop::Items);
  return m;
}

MainMenu::MainMenu(Component* parent, std::string name) : Menu(parent, std::move(name)) {
  // A later main menu on the same form leaves form_ null, so its destructor does not touch the
  // form.
  if (auto* form = dynamic_cast<Form*>(parent); form && !form->Menu) {
    form->Menu = this;
    form_ = form;
  }
}

MainMenu::~MainMenu() {
  if (form_ && form_->Menu == this) form_->Menu = nullptr;
}

// Zero is turned away here, or it would match an item whose Shortcut is 0.
MenuItem* Menu::FindShortCut(ShortCut sc) const { return sc ? FindIn(*this, sc) : nullptr; }

void PopupMenu::Popup(int x, int y) {
  // Runs first, so the handler can still change the items about to be shown.
  if (OnPopup) OnPopup(this);
  App().driver().Popup(*this, x, y);
}

}  // namespace ui
