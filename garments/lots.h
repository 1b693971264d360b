#pragma once
// Lots of the washing floor: a numbered batch of at most a hundred
// positions (00 to 99) with a colour; each garment of a ticket takes one
// position and gets one Tag row, its tag number the lot number followed by
// the position as two digits (lot 5, position 3: 503; three digits for a
// position of 100 or more).
//
// The lot form TEnterLotF proposes the next free positions and hands back
// what the ticket's save writes in its one transaction: the lot line's
// summary (Label20, LabLotinfoS of the main window), the tags (TagRows), the
// lot suggestion's advance (LotDefAdvance) and the lot counter's hand-over
// fields (lotpost, LotNumNum1H, LotNumFrom1H). Nothing is written while the
// form is up, so a save the operator abandons leaves no tags behind.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/touch_keys.h"

namespace garments {

// The colour codes of the lot list, as it shows them (upper case).
const std::vector<std::string>& LotColours();
// The default colour name of a lot by the last digit of its number; the
// English names when the OK button's caption is exactly "LotOK".
std::string DefaultColourName(int lot, bool english);
// The tag number of position `position` of lot `lot`.
int TagNumber(int lot, int position);

// One Tag row to write.
struct TagRow {
  int InvNum = 0, TagNum = 0, NumP = 0, LotNum = 0;
  std::string Color;
};
// The lot suggestion after a lot was posted.
struct LotDefRow {
  std::string ColorL;
  int NumL = 0, StartL = 0;
};

// Writes what the lot form handed back: the tags and the suggestion's
// advance. Requires: inside the caller's transaction over Tag and LotDef.
void WriteLot(kdb::TKDBTable& tag, kdb::TKDBTable& lotDef, const std::vector<TagRow>& tags,
              const std::optional<LotDefRow>& advance, double today);

class TEnterLotF : public ui::Form {
 public:
  explicit TEnterLotF(app::TPosF& pos);
  ~TEnterLotF() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void wwDBComboBox1CloseUp(ui::Component* Sender);
  void wwDBEdit2Exit(ui::Component* Sender);
  void wwDBEdit3Exit(ui::Component* Sender);
  void wwDBEdit4Exit(ui::Component* Sender);
  void LotOKClick(ui::Component* Sender);
  void SBSaveLotDefClick(ui::Component* Sender);
  void SpeedButton2Click(ui::Component* Sender);
  void SpeedButton3Click(ui::Component* Sender);

  // ---- handed back (read by the save after the form closed) ----
  std::vector<TagRow> TagRows;
  std::optional<LotDefRow> LotDefAdvance;

  ui::Label Label1{this, "Label1", "Color"};
  ui::ComboBox wwDBComboBox1{this, "wwDBComboBox1"};
  ui::Label Label2{this, "Label2", "Lote #"};
  ui::Edit wwDBEdit2{this, "wwDBEdit2"};
  ui::Label Label3{this, "Label3", "Desde"};
  ui::Edit wwDBEdit3{this, "wwDBEdit3"};
  ui::Label Label4{this, "Label4", "Hasta"};
  ui::Edit wwDBEdit4{this, "wwDBEdit4"};
  ui::Label Label5{this, "Label5"};
  ui::Label LabLotInfS{this, "LabLotInfS"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Post Lot"};
  ui::BitBtn LotOK{this, "LotOK", "LotOK  F10"};
  // Shown only while "LotOK  F10" has the focus; takes the lot the same way.
  ui::BitBtn LotOk2{this, "LotOk2", "Lot Ok"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Usar sugerido"};
  ui::SpeedButton SpeedButton3{this, "SpeedButton3", "Usar Default"};
  ui::SpeedButton SBSaveLotDef{this, "SBSaveLotDef"};
  // The touch screen's digits, erase and Enter: each types into the field
  // that has the focus.
  ui::TouchKeys Keypad{this, "Key", {"1234567890\b\r"}, 8, 256, 32, 34, 3};

 private:
  void Summary();
  int Number(const ui::Edit& e) const;
  bool Filled(const ui::Edit& e) const { return !e.Text().empty(); }
  std::string RangeText(int lot, int first, int last) const;

  app::TPosF& pos_;
  std::unique_ptr<kdb::TComponent> parts_;  // the LotDef reader
  kdb::TKDBTable* lotDef_ = nullptr;
  LotDefRow suggestion_;  // LotDef as it stood when the form came up
  int TotPcs = 0, TotPcsInLot = 0, FirstInThisLot = 0, LastInThisLot = 0, DefaultLot = 0;
  std::string ColorV, ColorN;
};

}  // namespace garments
