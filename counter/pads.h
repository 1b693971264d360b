#pragma once
// The counter's pads bound to the main window: one state they share, the
// picture list their buttons take icons from, and the three controllers.

#include <memory>

#include "counter/category_pads.h"
#include "counter/pad_state.h"
#include "counter/price_switch.h"
#include "counter/upcharge_pads.h"

namespace counter {

struct TPads : app::TPosFController {
  explicit TPads(app::TPosF& w);
  PadState State;
  ui::ImageList& ImageList3;
  TUpchargePads Upcharges;
  TCategoryPads Categories;
  TPriceSwitch Switch;
};

// Makes the pads on the window; the window keeps them for its lifetime.
TPads& BindPads(app::TPosF& w);
// Every main window made from now on gets its pads at creation.
void BindPadsToEveryWindow();

}  // namespace counter
