#pragma once
// Blanks trimmed from a text: the engine keeps string fields padded with
// blanks, and typed or stored settings may carry them at either end. Only
// the blank (' ') is trimmed; a tab or a line end is part of the text.

#include <string>
#include <string_view>

namespace app {

// The text without the blanks at either end ("" when it is all blanks).
inline std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

// The text without the blanks at its end, its leading blanks kept.
inline std::string TrimRight(std::string_view s) {
  const auto last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(s.substr(0, last + 1));
}

}  // namespace app
