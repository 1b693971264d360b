#include "platform/ui/db_lookup_edit.h"

#include <cctype>

#include "engine/dataset/kdb_table.h"

namespace ui {

namespace {

// `text` begins with `prefix`, letters compared without regard to case.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

void DBLookupEdit::FocusGained(bool byKeyboard) {
  DBEdit::FocusGained(byKeyboard);
  matched_ = false;
}

void DBLookupEdit::DefaultChar(char32_t ch) {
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
      matched_ = !table->IsEmpty() && StartsWithNoCase(table->FieldByName(LookupField).AsString(), typed);
      if (!matched_ && !was.empty()) table->GotoBookmark(was);
    } else {
      matched_ = LookupTable->Locate(LookupField, kdb::TKDBVariant::String(typed),
                                     kdb::loCaseInsensitive | kdb::loPartialKey);
    }
  } catch (const std::exception&) {
    matched_ = false;
  }
}

}  // namespace ui
