#pragma once
// Trimming a text, one helper for the whole program: here, on the toolkit's
// lowest floor, so that every floor above uses the same one (the program's
// own `app/trim.h` hands these on).
//
// Two kinds of trimming, never mixed up: `Trim` takes off blanks (' ')
// only, as the engine pads its string fields and as typed values carry
// them, a tab or a line end being part of the text; `TrimSpace` takes off
// any white space (blank, tab, carriage return, line feed, form feed,
// vertical tab), as a line of a settings file or a typed filter value is
// read.

#include <string>
#include <string_view>

namespace cfg {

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

// The text without the white space at either end.
inline std::string TrimSpace(std::string_view s) {
  constexpr std::string_view space = " \t\r\n\f\v";
  const auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(space) - first + 1));
}

}  // namespace cfg
