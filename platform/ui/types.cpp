/*
 * Turns calendar parts into a DateTime, shortcut text into a key with shift bits and back, and
 * UTF-8 bytes into code points and back. Nothing here keeps state between calls. Both shortcut
 * directions search one table of key names, so its order decides which spelling is written. The
 * UTF-8 helpers rest on one fact: continuation bytes have the form 10xxxxxx, so any other byte
 * starts a character.
 */
#include "platform/ui/types.h"

#include <cctype>
#include <utility>

namespace ui {

// Only the calendar date is checked, so 30 February throws. The time parts are added as durations
// and carry over: hour 25 on 1 March gives 01:00 on 2 March.
DateTime MakeDateTime(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year(year), std::chrono::month(unsigned(month)),
                           std::chrono::day(unsigned(day))};
  if (!ymd.ok()) throw UiError("invalid date");
  return DateTime(local_days(ymd).time_since_epoch() + hours(hour) + minutes(minute) +
                  seconds(second));
}

namespace {

struct NamedKey {
  const char* name;
  KeyCode key;
};
// ShortCutToText takes the first entry with a matching key, so "Insert" and "Delete" must stay
// ahead of "Ins" and "Del", which are there for reading.
constexpr NamedKey kNamedKeys[] = {
    {"BkSp", vk::Back},  {"Tab", vk::Tab},     {"Enter", vk::Return}, {"Esc", vk::Escape},
    {"Space", vk::Space}, {"PgUp", vk::Prior}, {"PgDn", vk::Next},    {"End", vk::End},
    {"Home", vk::Home},  {"Left", vk::Left},   {"Up", vk::Up},        {"Right", vk::Right},
    {"Down", vk::Down},  {"Insert", vk::Insert}, {"Delete", vk::Delete}, {"Ins", vk::Insert},
    {"Del", vk::Delete},
};

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

ShortCut TextToShortCut(const std::string& text) {
  ShortCut sc;
  std::string rest = text;
  const std::pair<const char*, ShiftState> mods[] = {
      {"Shift+", ssShift}, {"Ctrl+", ssCtrl}, {"Alt+", ssAlt}};
  // Passes repeat until one strips nothing, so prefixes may come in any order: "Ctrl+Shift+F5"
  // loses "Ctrl+" in the first pass and "Shift+" in the second.
  for (bool again = true; again;) {
    again = false;
    for (auto& [prefix, bit] : mods) {
      const std::string p = prefix;
      // The strict comparison keeps a bare "Ctrl+" from being emptied; it reaches the throw
      // instead of returning a shortcut without a key.
      if (rest.size() > p.size() && SameText(rest.substr(0, p.size()), p)) {
        sc.shift = sc.shift | bit;
        rest = rest.substr(p.size());
        again = true;
      }
    }
  }
  if (rest.empty()) return ShortCut{};
  if (rest.size() >= 2 && (rest[0] == 'F' || rest[0] == 'f') &&
      std::isdigit(static_cast<unsigned char>(rest[1]))) {
    int n = std::stoi(rest.substr(1));
    if (n >= 1 && n <= 24) {
      // Function keys have consecutive codes: F12 is 112 + 12 - 1 = 123.
      sc.key = KeyCode(vk::F1 + n - 1);
      return sc;
    }
  }
  for (auto& k : kNamedKeys)
    if (SameText(rest, k.name)) {
      sc.key = k.key;
      return sc;
    }
  if (rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0]))) {
    sc.key = KeyCode(std::toupper(static_cast<unsigned char>(rest[0])));
    return sc;
  }
  throw UiError("unknown shortcut \"" + text + "\"");
}

// Prefixes come out in a fixed order whatever was typed: "Alt+Shift+a" returns as "Shift+Alt+A".
std::string ShortCutToText(ShortCut sc) {
  if (!sc) return {};
  std::string s;
  if (sc.shift & ssShift) s += "Shift+";
  if (sc.shift & ssCtrl) s += "Ctrl+";
  if (sc.shift & ssAlt) s += "Alt+";
  if (sc.key >= vk::F1 && sc.key < vk::F1 + 24) return s + "F" + std::to_string(sc.key - vk::F1 + 1);
  for (auto& k : kNamedKeys)
    if (k.key == sc.key) return s + k.name;
  return s + char(sc.key);
}

std::size_t Utf8Length(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void Utf8PopBack(std::string& s) {
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

// U+00E9, for example, takes the two-byte branch and becomes C3 A9.
void Utf8Append(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xF0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3F));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
}

std::u32string Utf8Decode(const std::string& s) {
  std::u32string out;
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t extra;
    char32_t v;
    if (c < 0x80) {
      extra = 0, v = c;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, v = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, v = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, v = c & 0x07;
    } else {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    // The whole sequence must lie inside the string before its continuation bytes are read.
    bool ok = i + extra < n;
    for (std::size_t k = 1; ok && k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) ok = false;
      v = (v << 6) | (d & 0x3F);
    }
    // Only the lead byte is skipped, so decoding resumes at the very next byte: a cut-off E2 82
    // yields two replacement characters.
    if (!ok) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    out += v;
    i += extra + 1;
  }
  return out;
}

}  // namespace ui
