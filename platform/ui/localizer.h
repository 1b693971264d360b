// The language switch. The forms are written with their Spanish texts; each
// form class may register one table of English texts, by component name
// and property. Switching to "ENU" puts the English texts on every open
// form (and on forms made later); switching to "ntv" puts the Spanish texts
// back. A text the program changed after the switch is left as it is.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ui {

class Form;
class MenuItem;

struct Translation {
  std::string component;  // component name on the form; "" = the form itself
  std::string property;   // "Caption", "Text", "Hint" or "Items" (lines joined by "\n")
  std::string text;       // the English text
};

class Localizer {
 public:
  static constexpr const char* kNative = "ntv";
  static constexpr const char* kEnglish = "ENU";

  // Starts in the native language with no change pending.
  void InitReg();
  void Register(const std::string& formClass, std::vector<Translation> table);
  // "ENU" or "ntv"; any other code is refused with UiError.
  void SwitchToExt(const std::string& code);
  const std::string& Current() const { return current_; }
  bool English() const { return current_ == kEnglish; }
  // Brings one form to the current language (done when a form is made).
  void Apply(Form& form);
  // Fills a menu item with one entry per language; the current one checked.
  void PopulateMenu(MenuItem& item);
  void Forget(Form* form) { saved_.erase(form); }

 private:
  void ToEnglish(Form& form);
  void ToNative(Form& form);

  std::string current_ = kNative;
  std::map<std::string, std::vector<Translation>> tables_;  // by form class
  // Per form: "component.property" -> the native text it replaced.
  std::map<Form*, std::map<std::string, std::string>> saved_;
};

}  // namespace ui
