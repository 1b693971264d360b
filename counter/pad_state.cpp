/*
 * Stateless text helpers for the pads: each returns a new string and leaves its arguments
 * unchanged.
 */
#include "counter/pad_state.h"

#include "platform/ui/types.h"

namespace counter {

std::string WrapPad(const std::string& text, int cols, const std::string& breakChars) {
  return ui::WrapText(text, "\r\n", breakChars, cols);
}

std::string TextBeforeSign(const std::string& caption, const std::string& sign) {
  // An empty sign would be found at 0 and blank the caption, so it counts as absent.
  const std::size_t at = sign.empty() ? std::string::npos : caption.find(sign);
  return at == std::string::npos ? caption : caption.substr(0, at);
}

std::string PromoFlagOf(const std::string& text, const std::string& current) {
  std::string flag = current;
  // Longer runs contain the shorter ones, so they are tested last: "...." passes all three tests
  // and ends as "c".
  if (text.find("..") != std::string::npos) flag = "a";
  if (text.find("...") != std::string::npos) flag = "b";
  if (text.find("....") != std::string::npos) flag = "c";
  return flag;
}

}  // namespace counter
