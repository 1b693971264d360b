// Main and pop-up menus. A menu item can be clicked from code (Click), which,
// like a click of the user, does nothing while the item is disabled; this is
// how one form triggers another form's menu actions with their gates.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/component.h"

namespace ui {

class Form;

class MenuItem : public Component {
 public:
  MenuItem(Component* parent, std::string name, std::string caption = {},
           std::string shortcut = {});
  Property<std::string> Caption;  // "-" is a separator
  Property<bool> Enabled;
  Property<bool> Visible;
  Property<bool> Checked;
  Property<bool> RadioItem;
  Property<bool> AutoCheck;
  Property<int> GroupIndex;
  Property<ShortCut> Shortcut;
  Property<std::string> Hint;
  NotifyEvent OnClick;

  // Items directly below this one.
  std::vector<MenuItem*> Items() const;
  int Count() const { return int(Items().size()); }
  MenuItem* Item(int i) const { return Items().at(std::size_t(i)); }
  // An item made at run time and owned by this one.
  MenuItem& AddItem(std::string name, std::string caption, NotifyEvent onClick = {});
  void Clear();  // frees the items made at run time

  // Does nothing while disabled; checks an AutoCheck item; then OnClick.
  void Click();
  bool IsSeparator() const { return Caption() == "-"; }
  // Enabled with every item above it.
  bool EnabledChain() const;

 protected:
  void Changed(Prop id) override;
};

// The menu bar of a form (at most one), or a pop-up menu shown on request.
class Menu : public Component {
 public:
  Menu(Component* parent, std::string name) : Component(parent, std::move(name)) {}
  std::vector<MenuItem*> Items() const;
  MenuItem& AddItem(std::string name, std::string caption, NotifyEvent onClick = {});
  // The enabled item anywhere below with this shortcut, or null.
  MenuItem* FindShortCut(ShortCut sc) const;
};

// Made on a form, the first main menu becomes the form's menu bar: its
// window shows it and its shortcuts reach the items, so a form cannot
// declare a menu that stays out of sight.
class MainMenu : public Menu {
 public:
  MainMenu(Component* parent, std::string name);
  ~MainMenu() override;

 private:
  Form* form_ = nullptr;
};

class PopupMenu : public Menu {
 public:
  using Menu::Menu;
  NotifyEvent OnPopup;
  // Fires OnPopup, then shows the menu at screen position x, y (on screen
  // only; headless a test clicks the items it wants).
  void Popup(int x, int y);
};

}  // namespace ui
