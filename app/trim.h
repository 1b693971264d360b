#pragma once
// Blanks trimmed from a text: the engine keeps string fields padded with
// blanks, and typed or stored settings may carry them at either end. Only
// the blank (' ') is trimmed; a tab or a line end is part of the text.
// The one trimming helper lives on the toolkit's floor (the toolkit trims
// too); the program's folders reach it here.

#include "platform/cfg/trim.h"

namespace app {

using cfg::Trim;       // the text without the blanks at either end
using cfg::TrimRight;  // the text without the blanks at its end

}  // namespace app
