#pragma once
// Forms the program makes once per main window and shows again at each
// opening (ShowForm), keeping what they hold (the operator's choices, their
// tables) for the rest of the run. The application owns a kept form:
// freeing the application's forms (the end of the run) frees it, and the
// next opening makes it afresh. The context's arguments reach the form's
// maker at that first opening only. Classes not marked are made at each
// opening, as always.

#include <functional>
#include <string>

#include "app/form_registry.h"

namespace app {

// `when`, if given, picks the openings that take the kept form (the main
// window's own, say, and not a caller's look at one record, which has a
// form of its own as before).
void MarkLongLived(const std::string& className, std::function<bool(const FormContext&)> when = {});
bool IsLongLived(const std::string& className, const FormContext& context = {});
// The kept form of a long-lived class for context.pos, made (and kept) by
// the class's maker when there is none; null when the class is not in this
// version.
ui::Form* KeptForm(const std::string& className, const FormContext& context);
// Lets go of the kept forms of the class (the application frees them
// shortly): the next opening starts afresh.
void ForgetKept(const std::string& className);

}  // namespace app
