/*
 * Maps class names to form makers and opens the forms modally. ShowForm first asks whether the
 * class is long-lived for this opening. If it is, the form kept for that class and main window is
 * shown, made at the first need; otherwise a fresh form is made and freed when ShowForm returns.
 * The application owns the kept forms through holders that are not shown, while a shared map only
 * points at them, so each holder takes its own entry out when it is destroyed.
 */
#include "app/form_registry.h"

#include "app/kept_forms.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace app {

void RegisterShellForms(FormRegistry& r);        // app/main_shell.cpp
void RegisterSettingsSubForms(FormRegistry& r);  // app/settings_form.cpp

void FormRegistry::Register(const std::string& className, FormMaker maker) { makers_[className] = std::move(maker); }

void FormRegistry::Unregister(const std::string& className) { makers_.erase(className); }

bool FormRegistry::Has(const std::string& className) const { return makers_.count(className) != 0; }

std::unique_ptr<ui::Form> FormRegistry::Make(const std::string& className, const FormContext& context) const {
  auto it = makers_.find(className);
  if (it == makers_.end()) return nullptr;
  return it->second(context);
}

std::vector<std::string> FormRegistry::ClassNames() const {
  std::vector<std::string> names;
  for (const auto& [name, maker] : makers_) names.push_back(name);
  return names;
}

namespace {

using KeptKey = std::pair<std::string, const TPosF*>;
using KeptMap = std::map<KeptKey, ui::Form*>;

std::map<std::string, std::function<bool(const FormContext&)>>& LongLivedClasses() {
  static std::map<std::string, std::function<bool(const FormContext&)>> classes;
  return classes;
}
// Shared with each kept form's holder, which takes the form out when it is
// freed, however that happens.
std::shared_ptr<KeptMap>& KeptForms() {
  static auto kept = std::make_shared<KeptMap>();
  return kept;
}

// Holds a kept form for the application, which frees its forms at the end
// of the run; never shown.
class TKeptFormHolder : public ui::Form {
 public:
  TKeptFormHolder(std::unique_ptr<ui::Form> form, KeptKey key)
      : ui::Form("TKeptFormHolder", "KeptFormHolder"), Kept(std::move(form)), key_(std::move(key)),
        map_(KeptForms()) {}
  ~TKeptFormHolder() override {
    // Let go and made again meanwhile: the entry is the new form's.
    if (auto map = map_.lock())
      if (auto it = map->find(key_); it != map->end() && it->second == Kept.get()) map->erase(it);
    // The entry is already out of the map here, so nothing that runs while the form is being
    // destroyed can get it back from KeptForm.
    Kept.reset();
  }
  std::unique_ptr<ui::Form> Kept;

 private:
  KeptKey key_;
  // Weak, because the map is a function static and may be destroyed before the application's last
  // forms; lock() then gives null and the destructor leaves the map alone.
  std::weak_ptr<KeptMap> map_;
};

}  // namespace

void MarkLongLived(const std::string& className, std::function<bool(const FormContext&)> when) {
  LongLivedClasses()[className] = std::move(when);
}

// A class marked without a condition is kept at every opening; a class not marked is never kept.
bool IsLongLived(const std::string& className, const FormContext& context) {
  auto it = LongLivedClasses().find(className);
  return it != LongLivedClasses().end() && (!it->second || it->second(context));
}

ui::Form* KeptForm(const std::string& className, const FormContext& context) {
  const KeptKey key{className, context.pos};
  KeptMap& kept = *KeptForms();
  if (auto it = kept.find(key); it != kept.end()) return it->second;
  std::unique_ptr<ui::Form> made = Forms().Make(className, context);
  if (!made) return nullptr;
  ui::Form* const mainForm = ui::App().MainForm;
  auto& holder = ui::App().CreateForm<TKeptFormHolder>(std::move(made), key);
  ui::App().MainForm = mainForm;  // a holder is never the main form
  kept[key] = holder.Kept.get();
  return holder.Kept.get();
}

void ForgetKept(const std::string& className) {
  KeptMap& kept = *KeptForms();
  for (auto it = kept.begin(); it != kept.end();) {
    if (it->first.first != className) {
      ++it;
      continue;
    }
    for (ui::Form* f : ui::App().Forms())
      if (auto* h = dynamic_cast<TKeptFormHolder*>(f); h && h->Kept.get() == it->second) ui::App().Release(*h);
    // This counts on Release freeing the holder later, not at once: the holder's destructor erases
    // the same entry, which would leave the iterator dangling.
    it = kept.erase(it);
  }
}

FormRegistry& Forms() {
  // The makers are registered on a local registry while the static is still being built, so
  // neither Register function may call Forms() itself: entering it again during its own
  // initialisation is undefined.
  static FormRegistry registry = [] {
    FormRegistry r;
    RegisterShellForms(r);
    RegisterSettingsSubForms(r);
    return r;
  }();
  return registry;
}

std::string NotInThisVersionText(const std::string& caption) {
  return "\"" + caption + "\": esta forma no esta en esta version del programa.";
}

int ShowForm(const std::string& className, const std::string& caption, const FormContext& context,
             const std::function<void(ui::Form&)>& setup) {
  // When KeptForm gives null the code goes on to the ordinary path, where a class without a maker
  // ends in the message.
  if (IsLongLived(className, context)) {
    if (ui::Form* kept = KeptForm(className, context)) {
      if (setup) setup(*kept);
      return kept->ShowModal();
    }
  }
  std::unique_ptr<ui::Form> form = Forms().Make(className, context);
  if (!form) {
    ui::ShowMessage(NotInThisVersionText(caption));
    return kNotInThisVersion;
  }
  if (setup) setup(*form);
  return form->ShowModal();
}

}  // namespace app
