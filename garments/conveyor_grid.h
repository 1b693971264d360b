#pragma once
// The client's open tickets on the counter window (`wwDBGrid3`) as the
// conveyor sees them: each ticket's slot cell coloured by readiness and due
// time, slot codes hidden under flag 9 until "Ver # Conv" (each look logged
// in ConvVw), a click on the grid collecting several tickets (TChooseF),
// and the "Con&veyor" button: the delivered-ticket clean-up, the conveyor
// form, the recount question and the pieces still to process today.
//
// The clean-up of tickets already delivered (open rows whose history copy
// bears a pick-up date) runs only on the workstation that hosts the data
// folder, for an operator of rank 4 or more, and never removes a ticket
// that another workstation holds.

#include "app/main_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"

namespace garments {

// The colours of the slot cell: aqua, not on the conveyor yet; red, late.
inline constexpr ui::Color kConvWaiting = ui::clAqua;
inline constexpr ui::Color kConvLate = ui::clRed;

// The colours of one cell of the grid. conv, due (date number), dueTime
// (fraction of a day): the ticket's; today and nowTime: the workstation's.
struct ConvCell {
  bool isConv = false;  // the cell is the slot column's
  std::string conv;
  double due = 0, dueTime = 0, today = 0, nowTime = 0;
  bool hidden = false;  // flag 9 on and the codes not asked for
};
ui::CellColors ConvCellColors(const ConvCell& c, ui::CellColors base);

// Deletes the open tickets whose history copy bears a pick-up date, leaving
// those another workstation holds. Answers how many went.
int DeleteDeliveredOpenTickets(kdb::TKDBDatabase& db);

// The counter's inventory grid in its order of columns with their titles;
// columns not among them stay after them.
void ArrangeInventoryColumns(ui::DBGrid& grid);

class TConveyorGrid : public app::TPosFController {
 public:
  explicit TConveyorGrid(app::TPosF& pos);
  static void Install();

  void wwDBGrid3CalcCellColors(ui::Component* Sender, kdb::TField* Field, bool Highlight, ui::CellColors& Colors);
  void SBShowConvClick(ui::Component* Sender);
  void wwDBGrid3MouseDown(ui::Component* Sender);
  // The grid's corner button ("Quita este listado"): hides the grid.
  void wwDBGrid3IButtonClick(ui::Component* Sender);
  void SBConvClick(ui::Component* Sender);

  ui::SpeedButton* SBConv = nullptr;  // "Con&veyor", made on the window's button panel

 private:
  std::string SystemText(const char* field);
  app::TPosF& pos_;
};

}  // namespace garments
