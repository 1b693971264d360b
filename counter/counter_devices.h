#pragma once
// The main window's device buttons: the cash drawer button and sale by
// weight on the eleventh category button (the scale's dialog, filled from
// the scale settings).

#include <memory>

#include "app/main_window.h"
#include "counter/by_pound_form.h"
#include "counter/category_pads.h"

namespace counter {

class TCounterDevices : public app::TPosFController {
 public:
  TCounterDevices(app::TPosF& pos, TCategoryPads* categories);
  ~TCounterDevices() override;

  void SBCajaRegClick(ui::Component* Sender);
  TCategoryPads::WeightSale ShowWeightForm();

  // The weight dialog, made at its first showing and kept for the run (its
  // port stays open between weighings).
  std::unique_ptr<TByPoundF> ByPoundF;

 private:
  app::TPosF& pos_;
  std::unique_ptr<app::SystemSeams> ownSystem_;
};

}  // namespace counter
