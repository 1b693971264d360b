// What the user types or pastes into a field, checked before it is kept.
//
// A text a field cannot hold is refused whole, with a message in the
// screen's language: never cut to the column's width, never turned into
// another number, never stored half. Edits, bound edits and grid cells all
// come through here, so the rule and its words are the same everywhere.
#pragma once

#include <cstddef>
#include <string>

#include "platform/ui/types.h"

namespace kdb {
class TField;
}

namespace ui {

// A typed or pasted value that was refused; what() is the message shown.
class InputRefused : public UiError {
 public:
  using UiError::UiError;
};

// "The text has 25 characters; this field holds 20." in the screen's language.
std::string TooLongMessage(std::size_t length, std::size_t limit);
// A key typed into a full field: that character is refused, what was typed
// stays.
std::string FullFieldMessage(std::size_t limit);

// Characters a field holds when typed into: a string field's size, 0 for
// other fields (their text is checked as a value instead).
std::size_t FieldTextLimit(const kdb::TField& field);

// Empty when text fits the field; otherwise the reason, ready to show:
// longer than a string field, not a whole number (or out of the field's
// range) for an integer field, not a number for a float or money field.
std::string RefusalFor(const kdb::TField& field, const std::string& text);

// A day typed day first, "d/m/yyyy" (with a time "h:nn[:ss]" after a
// blank), as the engine's text of the same day ("yyyy-mm-dd ..."); any
// other text as it stands (the field takes or refuses it).
std::string DayFirstToStored(const std::string& typed);

// Stores text the user typed into the field (empty clears it; a day reads
// day first, as the screens show it); throws
// InputRefused with RefusalFor's message, leaving the field as it was.
void StoreTyped(kdb::TField& field, const std::string& text);

}  // namespace ui
