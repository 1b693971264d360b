#pragma once
// The one registry of the forms the menus, the menu panel and the main
// window's buttons open, by class name. A form comes into the program by
// registering its maker here; until then its menu item is present and
// choosing it says plainly that the form is not in this version of the
// program (ShowForm), never a crash and never a silent nothing.
//
// Every opener tests its rank gate before it asks the registry (the gate
// table lives with the openers, app/main_shell.h), so a form registered
// later inherits the gate it always had.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/form.h"

namespace app {

class TPosF;

// What an opener hands the form before it is shown: the main window, and
// named values the form's own header documents ("deftimeo", "fromMenu",
// "userv", "printHidden"...).
struct FormContext {
  TPosF* pos = nullptr;
  std::map<std::string, std::string> args;
};
using FormMaker = std::function<std::unique_ptr<ui::Form>(const FormContext&)>;

class FormRegistry {
 public:
  void Register(const std::string& className, FormMaker maker);
  void Unregister(const std::string& className);
  bool Has(const std::string& className) const;
  // A new form of the class, or null when it is not in this version.
  std::unique_ptr<ui::Form> Make(const std::string& className, const FormContext& context) const;
  std::vector<std::string> ClassNames() const;

 private:
  std::map<std::string, FormMaker> makers_;
};

// The program's registry; the forms of this folder register themselves on
// first use.
FormRegistry& Forms();

// The message of a form that is not in this version.
std::string NotInThisVersionText(const std::string& caption);

// Makes the form, shows it modally and releases it; its modal result. A
// form not in this version shows NotInThisVersionText(caption) and answers
// kNotInThisVersion. `setup` runs on the form before it is shown.
inline constexpr int kNotInThisVersion = -1;
int ShowForm(const std::string& className, const std::string& caption, const FormContext& context,
             const std::function<void(ui::Form&)>& setup = {});

}  // namespace app
