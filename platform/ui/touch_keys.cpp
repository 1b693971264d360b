/*
 * Builds a grid of speed buttons, one per character, and sends each click to OnKey or, when that
 * is not set, to the form that holds the parent. Keys and chars_ grow together, so one index means
 * the same key in both, which KeyOf() relies on.
 */
#include "platform/ui/touch_keys.h"

#include "platform/ui/form.h"
#include "platform/ui/types.h"

namespace ui {

namespace {

// A name part for a key: letters and digits as they are, others by code.
std::string NamePart(char32_t ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) return std::string(1, char(ch));
  return "U" + std::to_string(static_cast<unsigned>(ch));
}

}  // namespace

TouchKeys::TouchKeys(Component* parent, const std::string& name, const std::vector<std::string>& rows, int left,
                     int top, int keyWidth, int keyHeight, int gap)
    : parent_(parent) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::u32string row = Utf8Decode(rows[r]);
    for (std::size_t i = 0; i < row.size(); ++i) {
      const char32_t ch = row[i];
      std::string caption;
      Utf8Append(caption, ch);
      auto& key = parent_->Add<SpeedButton>(name + NamePart(ch), caption);
      // With the default sizes, the third key of the second row lies at left + 106, top + 51.
      key.SetBounds(left + int(i) * (keyWidth + gap), top + int(r) * (keyHeight + gap), keyWidth, keyHeight);
      key.Font.Size = 16;
      // OnKey is looked up at each click, so it may be set after construction. The handler holds
      // this, so the object must stay where it is while its buttons can be clicked.
      key.OnClick = [this, ch](Component*) {
        if (OnKey) {
          OnKey(ch);
          return;
        }
        if (Form* f = ParentForm(parent_)) f->TypeChar(ch);
      };
      Keys.push_back(&key);
      chars_.push_back(ch);
    }
  }
}

SpeedButton* TouchKeys::KeyOf(char32_t ch) const {
  for (std::size_t i = 0; i < chars_.size(); ++i)
    if (chars_[i] == ch) return Keys[i];
  return nullptr;
}

void TouchKeys::SetVisible(bool on) {
  for (SpeedButton* k : Keys) k->Visible = on;
}

}  // namespace ui
