/*
 * Swaps the texts of open forms between the native language and English. Switching to English
 * walks a form's registered table, saves the text each row finds and puts the English one in its
 * place; switching back walks the same table and restores what was saved. Get and Put share one
 * set of property names, so both directions reach the same text. Saved texts are kept by the
 * form's address, and a form must still show its native texts when it is turned to English,
 * because what it shows is what gets saved.
 */
#include "platform/ui/localizer.h"

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/menus.h"

namespace ui {

namespace {

// The text a translation addresses, read and written through the kind of
// component it names. Items are lines joined by "\n".
bool Get(Component& c, const std::string& prop, std::string& out) {
  auto* ctl = dynamic_cast<Control*>(&c);
  if (prop == "Caption") {
    // A MenuItem is a Component but not a Control, so it is asked for apart from ctl.
    if (auto* m = dynamic_cast<MenuItem*>(&c)) return out = m->Caption(), true;
    if (ctl) return out = ctl->Caption(), true;
  } else if (prop == "Hint") {
    if (auto* m = dynamic_cast<MenuItem*>(&c)) return out = m->Hint(), true;
    if (ctl) return out = ctl->Hint(), true;
  } else if (prop == "Text") {
    if (auto* e = dynamic_cast<CustomEdit*>(&c)) return out = e->Text(), true;
    if (auto* b = dynamic_cast<ComboBox*>(&c)) return out = b->Text(), true;
  } else if (prop == "Items") {
    const Strings* s = nullptr;
    if (auto* r = dynamic_cast<RadioGroup*>(&c)) s = &r->Items;
    else if (auto* b = dynamic_cast<ComboBox*>(&c)) s = &b->Items;
    else if (auto* l = dynamic_cast<ListBox*>(&c)) s = &l->Items;
    else if (auto* m = dynamic_cast<Memo*>(&c)) s = &m->Lines;
    // An empty list still answers true, with an empty text; false means the component has no such
    // property.
    if (s) {
      out.clear();
      for (int i = 0; i < s->Count(); ++i) out += (i ? "\n" : "") + (*s)[i];
      return true;
    }
  }
  return false;
}

void Put(Component& c, const std::string& prop, const std::string& text) {
  auto* ctl = dynamic_cast<Control*>(&c);
  if (prop == "Caption") {
    if (auto* m = dynamic_cast<MenuItem*>(&c)) m->Caption = text;
    else if (ctl) ctl->Caption = text;
  } else if (prop == "Hint") {
    if (auto* m = dynamic_cast<MenuItem*>(&c)) m->Hint = text;
    else if (ctl) ctl->Hint = text;
  } else if (prop == "Text") {
    if (auto* e = dynamic_cast<CustomEdit*>(&c)) e->Text = text;
    else if (auto* b = dynamic_cast<ComboBox*>(&c)) b->Text = text;
  } else if (prop == "Items") {
    std::vector<std::string> lines;
    std::string cur;
    for (char ch : text) {
      if (ch == '\n') lines.push_back(cur), cur.clear();
      else cur += ch;
    }
    // The last line has no break after it, so it is added here: "Uno\nDos" gives two lines.
    lines.push_back(cur);
    Strings* s = nullptr;
    // Read before the lines are replaced, so the choice does not depend on what the replacement
    // does to it. A Memo has no chosen item and leaves it at -1.
    int keep = -1;
    if (auto* r = dynamic_cast<RadioGroup*>(&c)) s = &r->Items, keep = r->ItemIndex();
    else if (auto* b = dynamic_cast<ComboBox*>(&c)) s = &b->Items, keep = b->ItemIndex();
    else if (auto* l = dynamic_cast<ListBox*>(&c)) s = &l->Items, keep = l->ItemIndex();
    else if (auto* m = dynamic_cast<Memo*>(&c)) s = &m->Lines;
    if (!s) return;
    *s = lines;
    // The chosen item stays chosen in the other language, without events.
    if (auto* r = dynamic_cast<RadioGroup*>(&c)) r->ItemIndex.SetSilently(keep), r->PropertyChanged(Prop::Items);
    else if (auto* b = dynamic_cast<ComboBox*>(&c); b && keep >= 0) b->ItemIndex = keep;
    else if (auto* l = dynamic_cast<ListBox*>(&c)) l->ItemIndex.SetSilently(keep), l->PropertyChanged(Prop::Items);
  }
}

Component* Target(Form& form, const std::string& name) {
  return name.empty() ? static_cast<Component*>(&form) : form.FindComponent(name);
}

}  // namespace

void Localizer::InitReg() {
  // Must come before saved_ is cleared, since ToNative takes the native texts from there.
  if (current_ != kNative)
    for (Form* f : App().Forms()) ToNative(*f);
  current_ = kNative;
  saved_.clear();
  App().driver().LanguageChanged(false);
}

void Localizer::Register(const std::string& formClass, std::vector<Translation> table) {
  tables_[formClass] = std::move(table);
}

void Localizer::SwitchToExt(const std::string& code) {
  if (code != kNative && code != kEnglish) throw UiError("unknown language \"" + code + "\"");
  if (code == current_) return;
  // Set before the driver and the forms are told: English() reads it, both for the driver's
  // argument and for the direction taken in the loop.
  current_ = code;
  App().driver().LanguageChanged(English());
  for (Form* f : App().Forms()) {
    if (English()) ToEnglish(*f);
    else ToNative(*f);
  }
}

void Localizer::Apply(Form& form) {
  if (English()) ToEnglish(form);
}

void Localizer::ToEnglish(Form& form) {
  auto it = tables_.find(form.ClassName());
  if (it == tables_.end()) return;
  auto& saved = saved_[&form];
  saved.clear();
  for (const Translation& t : it->second) {
    Component* c = Target(form, t.component);
    std::string native;
    if (!c || !Get(*c, t.property, native)) continue;
    // A row for the form itself has an empty component name, so its caption is kept under
    // ".Caption". ToNative builds the same key.
    saved[t.component + "." + t.property] = native;
    Put(*c, t.property, t.text);
  }
}

void Localizer::ToNative(Form& form) {
  auto it = tables_.find(form.ClassName());
  auto s = saved_.find(&form);
  if (it == tables_.end() || s == saved_.end()) return;
  for (const Translation& t : it->second) {
    Component* c = Target(form, t.component);
    auto n = s->second.find(t.component + "." + t.property);
    std::string now;
    if (!c || n == s->second.end() || !Get(*c, t.property, now)) continue;
    // A text the program has changed since the switch is its own.
    if (now == t.text) Put(*c, t.property, n->second);
  }
  // Dropped once used: a second call finds nothing to restore, and the next switch to English
  // saves afresh.
  saved_.erase(s);
}

void Localizer::PopulateMenu(MenuItem& item) {
  // Without this a second call would add both entries again.
  item.Clear();
  const std::pair<const char*, const char*> langs[] = {{kNative, "Español"}, {kEnglish, "English"}};
  for (auto& [code, caption] : langs) {
    // A string of its own for the click handler to keep. The handler also holds this Localizer,
    // which must outlive the entry.
    const std::string c = code;
    MenuItem& m = item.AddItem(item.Name() + "_" + c, caption,
                               [this, c](Component*) { SwitchToExt(c); });
    // Both entries keep GroupIndex 0, so checking one unchecks the other in MenuItem::Changed. A
    // click checks the entry first and then calls SwitchToExt.
    m.RadioItem = true;
    m.AutoCheck = true;
    m.Checked = current_ == c;
  }
}

}  // namespace ui
