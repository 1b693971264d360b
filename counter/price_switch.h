#pragma once
// Price-change mode at the counter: the menu item "Cambio a Menu de
// Precios" turns it on and off for an operator of enough rank; while it is
// on, categories load without the ticket checks and an item press opens the
// price-menu editor on that item.

#include <functional>

#include "app/main_window.h"
#include "counter/pad_state.h"

namespace counter {

class TCategoryPads;

class TPriceSwitch {
 public:
  TPriceSwitch(app::TPosF& w, PadState& s, TCategoryPads& pads);

  bool PriceMode() const { return w_.CambioaMenudePreciios1.Checked(); }
  void CambioaMenudePreciios1Click(ui::Component* Sender);
  void ExitPriceSBClick(ui::Component* Sender);
  // Shows the price-menu editor modally on (menu, position); the editor's
  // work sets it. Without it an item press in this mode opens nothing.
  std::function<void(int menu, int position)> OpenEditor;
  // Reads back what the editor may have changed: department capacities and
  // category captions.
  void ReloadAfterEditor();

  ui::Panel* PanelExitPrc;
  ui::SpeedButton* ExitPriceSB;
  ui::Label* Label28;

 private:
  // "Escoje Operador", the operator buttons, belong to the highlighted
  // operator field: the mode's toggles show and hide that column.
  bool OperatorHighlighted() const { return w_.wwDBEOperator.Color() == ui::clYellow; }
  // The mode's hint whole and still at the foot (on), or the scrolling
  // strip as it was (off).
  void HintWhole(bool on);

  app::TPosF& w_;
  PadState& s_;
  TCategoryPads& pads_;
  bool hintWhole_ = false;  // the strip holds the mode's hint whole
  bool scrolling_ = true;   // the strip's timer ran before the mode
};

}  // namespace counter
