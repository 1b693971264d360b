#pragma once
// The pictures of the price menus' buttons: 153 icons and 40 colour
// swatches of our own, drawn here as 28 by 28 pixel PNG files. Icon 0 is
// blank (a line without a picture).

#include <string>
#include <vector>

namespace app {

inline constexpr int kPadIconCount = 153;
// The picture of the eleventh category button while it sells by weight.
inline constexpr int kScaleIcon = 138;

// The icon files, by number, written once into a folder of the machine's
// temporary place and reused.
const std::vector<std::string>& PadIconFiles();

// The PNG bytes of icon n (RGBA, 28 by 28).
std::string PadIconPng(int n);

inline constexpr int kColourCount = 40;
// The colour swatches, by number, written the same way.
const std::vector<std::string>& ColourFiles();

}  // namespace app
