// An edit bound to a field that also searches a list as the user types:
// the lookup dataset moves to its first record whose LookupField starts
// with the text typed so far (without regard to case). What was typed
// stays in the edit and reaches the bound field as a DBEdit's text does,
// so a value the list does not hold yet can be typed as well; the caller
// takes the lookup dataset's current record when it wants the choice.
//
// Its drop-down list shows DropDownCount rows of the lookup dataset from
// the record it stands on, each with the fields of DisplayFields. It
// opens with Alt+Down or F4 (or the drop button on screen); while it is
// open the control takes the keys first: Up and Down (PageUp, PageDown a
// list's length) move the lookup dataset and the highlight with it,
// letters go on searching, Enter or a click on a row takes that row's
// lookup field as the edit's text, Escape closes the list and puts the
// lookup dataset back. Leaving the control closes the list where it
// stands.
#pragma once

#include <string>
#include <vector>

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
  void FocusLeaving() override;

  // ---- the drop-down list ----
  std::string DisplayFields;  // ";"-separated; the lookup field when empty
  int DropDownCount = 8;
  NotifyEvent OnDropDown, OnCloseUp;
  bool DroppedDown() const { return dropped_; }
  // Opens the list on the lookup dataset's record (nothing without an
  // active lookup dataset) or closes it, the dataset left where it stands.
  void DropDown();
  void CloseUp();
  // The rows shown, each the texts of DisplayFields, and the highlighted
  // one (the lookup dataset's record); empty while closed.
  const std::vector<std::vector<std::string>>& ListRows() const { return rows_; }
  int ListIndex() const { return index_; }
  // The user's hands: the drop button (focus, then the list opens or
  // closes) and a click on a row of the open list (taken).
  void UserDropDown();
  void UserClickListRow(int row);
  bool KeyFirst(KeyCode& key, ShiftState shift) override;

 private:
  // Reads the rows shown from `top` on; the highlight on the dataset's record.
  void FillList(const kdb::TBookmark& top);
  void MoveInList(int by);
  void TakeListRow();
  std::vector<std::string> Shown() const;
  bool matched_ = false;
  bool dropped_ = false;
  std::vector<std::vector<std::string>> rows_;
  std::vector<kdb::TBookmark> marks_;  // of rows_
  int index_ = -1;
  kdb::TBookmark openedOn_;  // where Escape puts the dataset back
};

}  // namespace ui
