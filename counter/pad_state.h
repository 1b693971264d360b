#pragma once
// What the counter's pads share: the state the category, item, up-charge
// and colour buttons hand to one another, and the wrap rule of their
// narrow captions.

#include <string>

namespace counter {

struct PadState {
  int NUMV = 1;             // the menu on the item pad, or the one about to load
  int upchargeMenu = 0;     // the up-charge menu in use
  int UPchrM = 50;          // the menu the up-charge pad opens
  std::string AltProc = "   ";  // text an up-charge appends to an alteration line
  std::string NextPageFlag;     // "a": the next load takes the menu after NUMV
  std::string NeedColor;        // "a": the last item waits for its colour
  int LastItemMenu = 0, LastItemPos = 0;
  std::string WarningFlag, PromoFlag;
  // The shop's claims text from "warning.txt", printed on the claims paper
  // after a marked ticket; "" keeps the layout's own text.
  std::string WarningText;
};

// A caption broken with CR LF so that no line passes `cols` columns where a
// break character allows (the item pad and up-charges at 11 columns, the
// price-mode exit button at 15).
std::string WrapPad(const std::string& text, int cols, const std::string& breakChars);
inline constexpr const char* kPadBreaks = "\t -";

// The text of an up-charge caption before the currency sign (all of it when
// the sign is not there).
std::string TextBeforeSign(const std::string& caption, const std::string& sign);
// The promotional printout a text selects: "c" for "....", "b" for "...",
// "a" for "..", else `current`.
std::string PromoFlagOf(const std::string& text, const std::string& current);

}  // namespace counter
