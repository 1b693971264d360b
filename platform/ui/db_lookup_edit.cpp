/*
 * Searches a lookup dataset while the user types in a bound edit, and runs a drop-down list over
 * the same dataset. The dataset's current record is the shared state: typing, the list's keys and
 * clicks move it, while the list holds only texts, bookmarks and a highlight for the rows shown.
 * KeyFirst takes the list's keys and leaves letters to DefaultChar, which searches and then brings
 * an open list up to date. FillList builds rows and bookmarks together, so one index serves both.
 */
#include "platform/ui/db_lookup_edit.h"

#include <algorithm>
#include <cctype>

#include "engine/dataset/kdb_table.h"

namespace ui {

namespace {

// `text` begins with `prefix`, letters compared without regard to case.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  // Compared byte by byte. The casts matter because toupper is undefined for negative char values.
  // An empty prefix matches any text.
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

void DBLookupEdit::FocusGained(bool byKeyboard) {
  DBEdit::FocusGained(byKeyboard);
  // A match counts for one visit only, so entering the edit forgets the last one.
  matched_ = false;
}

void DBLookupEdit::FocusLeaving() {
  if (dropped_) CloseUp();
  DBEdit::FocusLeaving();
}

std::vector<std::string> DBLookupEdit::Shown() const {
  std::vector<std::string> names;
  std::string list = DisplayFields.empty() ? LookupField : DisplayFields;
  std::size_t from = 0;
  // The bound is <= because a trailing semicolon leaves `from` at the size, where substr still
  // gives an empty name. Empty names are skipped: "NAME;;CITY;" yields NAME and CITY.
  while (from <= list.size()) {
    const std::size_t semi = list.find(';', from);
    const std::string name = list.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
    if (!name.empty()) names.push_back(name);
    if (semi == std::string::npos) break;
    from = semi + 1;
  }
  return names;
}

void DBLookupEdit::FillList(const kdb::TBookmark& top) {
  kdb::TDataSet& ds = *LookupTable;
  // The reading below walks the dataset, so its own record is kept here and restored before the
  // controls are enabled again.
  const kdb::TBookmark at = ds.GetBookmark();
  const std::vector<std::string> names = Shown();
  rows_.clear();
  marks_.clear();
  index_ = -1;
  const int count = std::max(DropDownCount, 1);
  ds.DisableControls();
  try {
    kdb::TDataSetReadWindow window(ds);
    if (!top.empty() && ds.BookmarkValid(top))
      ds.GotoBookmark(top);
    else if (!at.empty())
      ds.GotoBookmark(at);
    // Near the end the list starts earlier, so that it stays full.
    int after = 0;
    // Counts the steps left from the starting record. With ten records, a count of eight and the
    // fifth as top, they run out early, so the list is built back from the last record and shows
    // the third to the tenth.
    for (; after < count && !ds.Eof(); ++after) ds.Next();
    if (after < count) {
      ds.Last();
      for (int i = 1; i < count && !ds.Bof(); ++i) ds.Prior();
      if (ds.Bof()) ds.First();
    } else {
      if (!top.empty() && ds.BookmarkValid(top)) ds.GotoBookmark(top);
      else ds.GotoBookmark(at);
    }
    for (int i = 0; i < count && !ds.Eof(); ++i, ds.Next()) {
      std::vector<std::string> cells;
      for (const std::string& n : names) {
        const kdb::TField* f = ds.FindField(n);
        cells.push_back(f ? f->AsString() : std::string());
      }
      rows_.push_back(std::move(cells));
      marks_.push_back(ds.GetBookmark());
      // The highlight stays -1 when the dataset's own record is not among the rows read.
      if (marks_.back() == at) index_ = int(rows_.size()) - 1;
    }
    if (!at.empty()) ds.GotoBookmark(at);
  } catch (...) {
    // The failing path must balance DisableControls too, or the dataset's controls would stay
    // disabled.
    ds.EnableControls();
    throw;
  }
  ds.EnableControls();
}

void DBLookupEdit::DropDown() {
  if (dropped_ || LookupTable == nullptr || !LookupTable->Active()) return;
  // Cancelled before the bookmark is taken, so that Escape returns to a record that is not a
  // pending insert.
  if (LookupTable->State() == kdb::dsInsert || LookupTable->State() == kdb::dsEdit) LookupTable->Cancel();
  if (LookupTable->IsEmpty()) return;
  openedOn_ = LookupTable->GetBookmark();
  dropped_ = true;
  FillList(openedOn_);
  if (OnDropDown) OnDropDown(this);
  PropertyChanged(Prop::DroppedDown);
}

void DBLookupEdit::CloseUp() {
  if (!dropped_) return;
  // Cleared before the handler runs, so a CloseUp called from within OnCloseUp returns at once.
  dropped_ = false;
  rows_.clear();
  marks_.clear();
  index_ = -1;
  if (OnCloseUp) OnCloseUp(this);
  PropertyChanged(Prop::DroppedDown);
}

void DBLookupEdit::MoveInList(int by) {
  kdb::TDataSet& ds = *LookupTable;
  ds.MoveBy(by);
  // The highlight follows the dataset; past either end of the rows shown
  // the list scrolls so the record leads or closes it.
  const kdb::TBookmark at = ds.GetBookmark();
  for (std::size_t i = 0; i < marks_.size(); ++i)
    if (marks_[i] == at) {
      index_ = int(i);
      PropertyChanged(Prop::DroppedDown);
      return;
    }
  // Going back, the new record leads the list, so its bookmark is the top.
  if (by < 0 || marks_.empty()) {
    FillList(at);
  } else {
    // Scrolled forward: the record becomes the last row shown.
    ds.DisableControls();
    kdb::TBookmark top;
    try {
      kdb::TDataSetReadWindow window(ds);
      // With eight rows showing records 1 to 8, Down moves to record 9; seven steps back give
      // record 2 as the top, and the list shows 2 to 9.
      for (int i = 1; i < std::max(DropDownCount, 1) && !ds.Bof(); ++i) ds.Prior();
      if (ds.Bof()) ds.First();
      top = ds.GetBookmark();
      ds.GotoBookmark(at);
    } catch (...) {
      ds.EnableControls();
      throw;
    }
    ds.EnableControls();
    FillList(top);
  }
  PropertyChanged(Prop::DroppedDown);
}

void DBLookupEdit::TakeListRow() {
  // Read before the list closes, since an OnCloseUp handler could move the dataset to another
  // record.
  const std::string value = LookupTable->FieldByName(LookupField).AsString();
  CloseUp();
  // The row taken reaches the bound field as typed text does.
  if (!ReadOnly() && DataLink().Edit()) {
    Text = value;
    DataLink().SetModified();
  }
  // Set even when the field could not be edited, because the dataset stands on the row taken
  // either way.
  matched_ = true;
}

void DBLookupEdit::UserDropDown() {
  if (!EnabledChain()) return;
  if (!Focused() && CanFocus()) SetFocus();
  // SetFocus may not succeed, and without the focus the list is not opened.
  if (!Focused()) return;
  if (dropped_)
    CloseUp();
  else
    DropDown();
}

void DBLookupEdit::UserClickListRow(int row) {
  if (!dropped_ || row < 0 || row >= int(marks_.size())) return;
  // The dataset must move first: TakeListRow reads the value from its current record, not from the
  // row's texts.
  LookupTable->GotoBookmark(marks_[std::size_t(row)]);
  TakeListRow();
}

bool DBLookupEdit::KeyFirst(KeyCode& key, ShiftState shift) {
  if (!dropped_) {
    if ((key == vk::Down && shift == ssAlt) || (key == vk::F4 && shift == ssNone)) {
      DropDown();
      // The key counts as taken only if the list opened; with an empty lookup dataset it goes on
      // to its usual handling.
      return dropped_;
    }
    return false;
  }
  // The dataset may have been closed while the list was open, and the keys below would then have
  // nothing to move.
  if (LookupTable == nullptr || !LookupTable->Active()) {
    CloseUp();
    return false;
  }
  const int page = std::max(DropDownCount, 1);
  switch (key) {
    case vk::Up: MoveInList(-1); return true;
    case vk::Down:
      if (shift == ssAlt) CloseUp();
      else MoveInList(1);
      return true;
    case vk::Prior: MoveInList(-page); return true;
    case vk::Next: MoveInList(page); return true;
    case vk::F4: CloseUp(); return true;
    case vk::Return: TakeListRow(); return true;
    case vk::Escape:
      if (!openedOn_.empty() && LookupTable->BookmarkValid(openedOn_)) LookupTable->GotoBookmark(openedOn_);
      CloseUp();
      return true;
    // Other keys are not taken, so typing still reaches DefaultChar with the list open.
    default: return false;
  }
}

void DBLookupEdit::DefaultChar(char32_t ch) {
  // The base class edits the text first; comparing before and after skips the search for a
  // character that changed nothing.
  const std::string before = Text();
  DBEdit::DefaultChar(ch);
  const std::string typed = Text();
  if (typed == before || LookupTable == nullptr || !LookupTable->Active() || LookupField.empty()) return;
  if (typed.empty()) {
    matched_ = false;
    return;
  }
  // A text that leads nowhere leaves the list where it stood. The list is
  // only searched, never written: a row pending on it is dropped first.
  try {
    if (LookupTable->State() == kdb::dsInsert || LookupTable->State() == kdb::dsEdit) LookupTable->Cancel();
    auto* table = dynamic_cast<kdb::TKDBTable*>(LookupTable);
    if (table && OrderedByLookupField) {
      // A list kept in the order of the field: the nearest key, when it
      // begins with the text.
      const kdb::TBookmark was = table->GetBookmark();
      table->FindNearest({kdb::TKDBVariant::String(typed)});
      // The nearest key need not begin with the text: for "Mil", landing on "Miller" is a match,
      // while landing on "Moore" is not and sends the table back to its former record.
      matched_ = !table->IsEmpty() && StartsWithNoCase(table->FieldByName(LookupField).AsString(), typed);
      if (!matched_ && !was.empty()) table->GotoBookmark(was);
    } else {
      matched_ = LookupTable->Locate(LookupField, kdb::TKDBVariant::String(typed),
                                     kdb::loCaseInsensitive | kdb::loPartialKey);
    }
  } catch (const std::exception&) {
    // A failed search counts as no match and does not interrupt typing; the text is already in the
    // edit.
    matched_ = false;
  }
  // An open list follows the search.
  if (dropped_ && LookupTable->Active() && !LookupTable->IsEmpty()) {
    const kdb::TBookmark at = LookupTable->GetBookmark();
    bool shown = false;
    // If the record found is already listed, only the highlight moves; otherwise the rows are read
    // again from that record.
    for (std::size_t i = 0; i < marks_.size() && !shown; ++i)
      if (marks_[i] == at) index_ = int(i), shown = true;
    if (!shown) FillList(at);
    PropertyChanged(Prop::DroppedDown);
  }
}

}  // namespace ui
