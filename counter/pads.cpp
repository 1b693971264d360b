#include "counter/pads.h"

#include "counter/pad_icons.h"

namespace counter {

TPads::TPads(app::TPosF& w)
    : ImageList3(w.Add<ui::ImageList>("ImageList3")),
      Upcharges(w, State, ImageList3),
      Categories(w, State, ImageList3),
      Switch(w, State, Categories) {
  for (const std::string& file : PadIconFiles()) ImageList3.Add(file);
  Categories.Switch = &Switch;
  Categories.Upcharges = &Upcharges;
}

TPads& BindPads(app::TPosF& w) {
  auto pads = std::make_shared<TPads>(w);
  w.Controllers.push_back(pads);
  return *pads;
}

void BindPadsToEveryWindow() {
  static bool done = false;
  if (done) return;
  done = true;
  app::TPosF::Binders().push_back([](app::TPosF& w) { BindPads(w); });
}

}  // namespace counter
