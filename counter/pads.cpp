#include "counter/pads.h"

#include "app/enter_price.h"
#include "app/icons.h"

namespace counter {

TPads::TPads(app::TPosF& w)
    : ImageList3(w.Add<ui::ImageList>("ImageList3")),
      Upcharges(w, State, ImageList3),
      Categories(w, State, ImageList3),
      Switch(w, State, Categories) {
  for (const std::string& file : app::PadIconFiles()) ImageList3.Add(file);
  Categories.Switch = &Switch;
  Categories.Upcharges = &Upcharges;
  // The pads take the middle of the window: the ticket's lines move to the
  // right-hand column, above a shorter chart of the promised pieces.
  w.wwDBGrid1.SetBounds(708, 158, 312, 170);
  w.wwDBGrid1.Font.Size = 11;
  // The amounts first: a price of 9,999.99 and a total of 99,999.99 show
  // whole; the description gives way.
  const int widths[] = {28, 100, 78, 86};
  for (int i = 0; i < w.wwDBGrid1.ColumnCount() && i < 4; ++i) w.wwDBGrid1.Column(i).Width = widths[i];
  w.PanelChart.SetBounds(708, 330, 312, 80);
  // Under the client's strip (last payment, credit limit) at the panel's top.
  w.DBChart1.SetBounds(2, 24, 308, 54);
}

TPads& BindPads(app::TPosF& w) {
  auto pads = std::make_unique<TPads>(w);
  TPads& made = *pads;
  w.Controllers.push_back(std::move(pads));
  return made;
}

void BindPadsToEveryWindow() {
  static bool done = false;
  if (done) return;
  done = true;
  app::RegisterEnterPrice();
  app::TPosFBinders().push_back(
      [](app::TPosF& w) -> std::unique_ptr<app::TPosFController> { return std::make_unique<TPads>(w); });
}

}  // namespace counter
