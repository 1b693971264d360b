#pragma once
// The up-charge and colour pads beside the item pad: filling them from the
// up-charge and colour price menus, paging through the up-charge menus, the
// quick colour buttons and the press of an up-charge or colour button,
// which writes onto the ticket's lines.

#include <array>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "counter/pad_state.h"

namespace counter {

// The price table a client's, a hotel's or a typed code names: only a
// plain name, and only a folder beside the data folder, where the price
// editor makes them (app/price_tables.h); empty when the code names none.
std::string PriceFolderOf(const std::string& dataFolder, const std::string& code);

class TUpchargePads {
 public:
  TUpchargePads(app::TPosF& w, PadState& s, ui::ImageList& icons);

  void FillUpchClick(ui::Component* Sender);
  void SBupChLoadClick(ui::Component* Sender);
  void SBrefreshUpgClick(ui::Component* Sender);
  void SBARClick(ui::Component* Sender);
  void SBALClick(ui::Component* Sender);
  void FillColClick(ui::Component* Sender);
  void ToolbarButton9730Click(ui::Component* Sender);
  void ToolbarButton9719Click(ui::Component* Sender);
  // True while the ticket in hand has its lines open; else says so.
  bool LinesOpen(const char* what);
  void UP1Click(ui::Component* Sender);

  // The category load's end: the arrows and name label on show, and the
  // query left for the next item or opened on menu 50.
  void ShowArrows();
  void AfterCategoryLoad(int lastUpchMenu);

  // The price line of the item last chosen (the ticket-entry work keeps it
  // current); its Description and Class are read here.
  kdb::TKDBTable* PriceLine() const { return w_.TblPriceL; }

  ui::PageControl* PageControl1;
  ui::TabSheet *TabSheet5, *TabSheet4;
  std::array<ui::SpeedButton*, 24> UP{};   // UP1..UP12, Up13, Up14, UP15..UP24
  std::array<ui::SpeedButton*, 24> CLR{};  // Clr1, CLR2..CLR24 on the colour page
  std::array<ui::SpeedButton*, 14> Quick{};  // ToolbarButton9716..9729
  ui::SpeedButton *SBAL, *SBAR, *SBupChLoad, *SBrefreshUpg, *FillCol;
  ui::Label* LabUpchName;
  ui::Panel* Panel6b;

 private:
  // Reads menu `pnum` into the 24 texts, cents and icons.
  void ReadRows(int pnum);
  void FillUpcharges();
  void Step(bool next);
  // The line the press writes on: the one under the cursor, or the
  // ticket's last when the table stands on a new unsaved line.
  kdb::TKDBTable& CurrentLine();
  void AppendLine();
  void SetDesc(kdb::TKDBTable& l, const std::string& desc);
  void AddComment(bool upchargeLineGetsMarker, int maxFollow);

  std::array<std::unique_ptr<ui::TabSheet>, 2> sheets_;
  app::TPosF& w_;
  PadState& s_;
  ui::ImageList& icons_;
  std::array<std::string, 24> text_{};
  std::array<int, 24> cents_{}, icon_{};
};

}  // namespace counter
