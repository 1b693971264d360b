#pragma once
// The shift dialog `TShiftDlgF`: the new shift number is moved with the
// arrows only and must be above the active shift; OK hands it to the main
// window, "Turno =1" (Yes) asks for the reset to 1, Cancel changes
// nothing. "Abre Caja" logs "D" and opens the drawer, for a manager only.
// Opened by class name with the argument "current" (the active shift).

#include <string>

#include "app/main_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace payments {

class TShiftDlgF : public ui::Form {
 public:
  TShiftDlgF(app::TPosF& pos, int current);

  void FormShow(ui::Component*);
  void UpDown1Click(int delta);
  void MaskEdit1Exit(ui::Component*);
  void BitBtn1Click(ui::Component*);  // "Abre Caja"

  int Current = 0;  // the active shift

  ui::Label Label1{this, "Label1", "Turno Activo :"};
  ui::Edit DBEdit1{this, "DBEdit1"};
  ui::Label Label2{this, "Label2", "Nuevo Turno:"};
  ui::Edit MaskEdit1{this, "MaskEdit1"};
  ui::SpeedButton UpDown1Up{this, "UpDown1Up", "+"};
  ui::SpeedButton UpDown1Down{this, "UpDown1Down", "-"};
  ui::Label Label3{this, "Label3", ""};
  ui::Edit Edit1{this, "Edit1"};
  ui::Button OKBtn{this, "OKBtn", "OK"};
  ui::Button CancelBtn{this, "CancelBtn", "Cancel"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "Turno =1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Abre Caja"};

 private:
  app::TPosF& pos_;
};

}  // namespace payments
