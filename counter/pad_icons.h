#pragma once
// The pictures of the item, up-charge and colour buttons: 153 icons of our
// own, drawn here as 28 by 28 pixel PNG files. Icon 0 is blank (a line
// without a picture).

#include <string>
#include <vector>

namespace counter {

inline constexpr int kPadIconCount = 153;

// The icon files, by number, written once into a folder of the machine's
// temporary place and reused.
const std::vector<std::string>& PadIconFiles();

// The PNG bytes of icon n (RGBA, 28 by 28).
std::string PadIconPng(int n);

}  // namespace counter
