#include "platform/ui/touch_keys.h"

#include "platform/ui/form.h"

namespace ui {

namespace {

// The characters of a UTF-8 text.
std::vector<char32_t> CharsOf(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t ch = n == 1 ? c : c & (0xFF >> (n + 1));
    for (int k = 1; k < n && i + k < s.size(); ++k) ch = (ch << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(ch);
    i += n;
  }
  return out;
}

std::string Utf8Of(char32_t ch) {
  std::string out;
  if (ch < 0x80) {
    out += char(ch);
  } else if (ch < 0x800) {
    out += char(0xC0 | (ch >> 6));
    out += char(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += char(0xE0 | (ch >> 12));
    out += char(0x80 | ((ch >> 6) & 0x3F));
    out += char(0x80 | (ch & 0x3F));
  } else {
    out += char(0xF0 | (ch >> 18));
    out += char(0x80 | ((ch >> 12) & 0x3F));
    out += char(0x80 | ((ch >> 6) & 0x3F));
    out += char(0x80 | (ch & 0x3F));
  }
  return out;
}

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
    const std::vector<char32_t> row = CharsOf(rows[r]);
    for (std::size_t i = 0; i < row.size(); ++i) {
      const char32_t ch = row[i];
      auto& key = parent_->Add<SpeedButton>(name + NamePart(ch), Utf8Of(ch));
      key.SetBounds(left + int(i) * (keyWidth + gap), top + int(r) * (keyHeight + gap), keyWidth, keyHeight);
      key.Font.Size = 16;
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
