#pragma once
// The counter's category column and item pad: a category button loads one
// price menu into the 35 item buttons (captions, pictures, font sizes),
// pages to the menu after it, and the eleventh button loads menu 20 or
// sells by weight.

#include <array>
#include <functional>
#include <string>

#include "app/main_window.h"
#include "counter/pad_state.h"

namespace counter {

class TPriceSwitch;

// Whether position `position` of the system row's flag string holds `value`.
bool SystemFlag(const app::TPosF& w, int position, char value);
class TUpchargePads;

class TCategoryPads {
 public:
  TCategoryPads(app::TPosF& w, PadState& s, ui::ImageList& icons);

  void TM1Click(ui::Component* Sender);
  void TM11Click(ui::Component* Sender);
  // An item button's press: a ">>" button pages, price-change mode opens the
  // editor, any other press hands (menu, position) to AddItemLine.
  void MBClick(ui::Component* Sender);
  // Shows the menu on the pad again, as stored now (after the editor).
  void Reload() { Load(&w_); }
  // Adds the item at (menu, position) to the ticket; the ticket-entry work
  // sets it. Until then an item press adds nothing.
  std::function<void(int menu, int position)> AddItemLine;
  // Takes a new ticket number (the numbering work sets it).
  std::function<void()> TakeTicketNumber;
  // The scale form for sale by weight; answers the modal result and the
  // weight line's description tail and total.
  struct WeightSale {
    int result = 0;
    std::string weightText;
    double total = 0;
  };
  std::function<WeightSale(app::TPosF&)> ShowWeightForm;

  TPriceSwitch* Switch = nullptr;
  TUpchargePads* Upcharges = nullptr;

  ui::Panel* Panel2;
  std::array<ui::SpeedButton*, 35> MB{};  // MB1..MB35 at 0..34
  ui::Label* Label11;
  ui::CheckBox* CBShowPrice;
  ui::Panel* PanTai;
  ui::RadioGroup* RadioGroup1;
  ui::Label* CntrLab;
  ui::Label* Label25;

 private:
  bool MayLoad(ui::Component* Sender);
  void Load(ui::Component* Sender);
  bool Flag(int position, char value) const { return SystemFlag(w_, position, value); }

  app::TPosF& w_;
  PadState& s_;
  ui::ImageList& icons_;
};

}  // namespace counter
