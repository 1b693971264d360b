#pragma once
// The tag and lot count dialog `TLot4F`: after a prepayment in a shop that
// counts its tags by lots, the operator picks a tag colour and types the
// first tag number; the dialog writes one Tag row per four pieces of the
// ticket, numbered from it. A count typed into the colour edit (1 to 99)
// splits the tags into passes: that many in this pass, the rest in the
// next, so that no tag is written twice.
//
// The rows go to the shared database's Tag table (the configured data
// folder), all of a pass or none: a first number that would carry a lot
// number past 32767 writes nothing.
//
// Opened by class name with the arguments "NumPcs" (the ticket's pieces)
// and "InvNum" (its number).

#include <string>

#include "app/main_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace payments {

// One tag per four pieces, rounded up.
int TagsNeeded(int pieces);

class TLot4F : public ui::Form {
 public:
  TLot4F(app::TPosF& pos, int numPcs, int invNum);

  void FormShow(ui::Component* Sender);
  void ColorClick(ui::Component* Sender);
  void wwDBEdit1Change(ui::Component* Sender);
  void wwDBEdit1Exit(ui::Component* Sender);
  void wwDBEdit2Exit(ui::Component* Sender);

  int NumPcs = 0;
  int NumPcs2 = 0;

  ui::Label LabPcs{this, "LabPcs"};
  ui::Label Label2{this, "Label2", "Necesita boletos"};
  ui::Label LabNumT{this, "LabNumT"};
  ui::Label Label3{this, "Label3"};  // hidden: the tags needed when the dialog showed
  ui::Label Label4{this, "Label4", "Color"};
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  ui::Label Label5{this, "Label5", "Numero"};
  ui::Edit wwDBEdit2{this, "wwDBEdit2"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "RED"}, SpeedButton2{this, "SpeedButton2", "BLUE"},
      SpeedButton3{this, "SpeedButton3", "ORANGE"}, SpeedButton5{this, "SpeedButton5", "WHITE"},
      SpeedButton6{this, "SpeedButton6", "BROWN"}, SpeedButton7{this, "SpeedButton7", "VIOLET"},
      SpeedButton9{this, "SpeedButton9", "PINK"}, SpeedButton10{this, "SpeedButton10", "GREEN"},
      SpeedButton11{this, "SpeedButton11", "YELLOW"};

 private:
  void Finish();
  app::TPosF& pos_;
  int invNum_ = 0;
  int NumtagsInt = 0;   // rows of this pass
  int NumtagsInt2 = 0;  // tags left for a further pass
  bool countTyped_ = false;  // a count was typed for this pass
};

}  // namespace payments
