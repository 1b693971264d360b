#include "app/form_registry.h"

#include "platform/ui/dialogs.h"

namespace app {

void RegisterShellForms(FormRegistry& r);  // app/main_shell.cpp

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

FormRegistry& Forms() {
  static FormRegistry registry = [] {
    FormRegistry r;
    RegisterShellForms(r);
    return r;
  }();
  return registry;
}

std::string NotInThisVersionText(const std::string& caption) {
  return "\"" + caption + "\": esta forma no esta en esta version del programa.";
}

int ShowForm(const std::string& className, const std::string& caption, const FormContext& context,
             const std::function<void(ui::Form&)>& setup) {
  std::unique_ptr<ui::Form> form = Forms().Make(className, context);
  if (!form) {
    ui::ShowMessage(NotInThisVersionText(caption));
    return kNotInThisVersion;
  }
  if (setup) setup(*form);
  return form->ShowModal();
}

}  // namespace app
