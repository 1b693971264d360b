// An edit bound to a field that also searches a list as the user types:
// the lookup dataset moves to its first record whose LookupField starts
// with the text typed so far (without regard to case). What was typed
// stays in the edit and reaches the bound field as a DBEdit's text does,
// so a value the list does not hold yet can be typed as well; the caller
// takes the lookup dataset's current record when it wants the choice.
#pragma once

#include <string>

#include "platform/ui/db_controls.h"

namespace ui {

class DBLookupEdit : public DBEdit {
 public:
  using DBEdit::DBEdit;
  kdb::TDataSet* LookupTable = nullptr;  // not owned
  std::string LookupField;
  // The lookup table is a table whose current index leads with LookupField:
  // the search goes through the index to the nearest key.
  bool OrderedByLookupField = false;

  // The text typed since entering found a record (the lookup dataset
  // stands on it).
  bool Matched() const { return matched_; }

  void DefaultChar(char32_t ch) override;
  void FocusGained(bool byKeyboard) override;

 private:
  bool matched_ = false;
};

}  // namespace ui
