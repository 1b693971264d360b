/*
 * Runs the dialog that turns a ticket's piece count into Tag rows. FormShow works out the tags
 * needed and shows them in LabNumT, which the later handlers read back as the number still to
 * write. The colour edit can narrow the pass to a typed count, and leaving the number edit checks
 * the first number and appends the rows. When tags are left over, the same handlers go round again
 * for them; otherwise Finish ends the dialog with mrOk.
 */
#include "payments/lot4_form.h"

#include "app/form_helpers.h"
#include "app/operator_words.h"
#include "payments/posting.h"
#include "platform/ui/dialogs.h"

namespace payments {

namespace {

// A whole number in 1..max, or 0.
int SmallCount(const std::string& text, int max) {
  if (text.empty() || text.size() > 2) return 0;
  for (char c : text)
    if (c < '0' || c > '9') return 0;
  const int n = std::stoi(text);
  return n >= 1 && n <= max ? n : 0;
}

}  // namespace

// Adding 3 before the whole division rounds up: 4 pieces give 1, 5 give (5 + 3) / 4 = 2.
int TagsNeeded(int pieces) { return pieces <= 0 ? 0 : (pieces + 3) / 4; }

TLot4F::TLot4F(app::TPosF& pos, int numPcs, int invNum)
    : ui::Form("TLot4F", "Lot4F"), NumPcs(numPcs), pos_(pos), invNum_(invNum) {
  Caption = "Boletos";
  SetBounds(300, 160, 420, 330);
  LabPcs.SetBounds(16, 12, 60, 20);
  Label2.SetBounds(90, 12, 140, 20);
  LabNumT.SetBounds(240, 12, 60, 20);
  Label3.SetBounds(300, 12, 60, 20);
  Label3.Visible = false;
  Label4.SetBounds(16, 44, 60, 20);
  wwDBEdit1.SetBounds(90, 40, 140, 28);
  Label5.SetBounds(16, 80, 60, 20);
  wwDBEdit2.SetBounds(90, 76, 140, 28);
  int i = 0;
  for (ui::SpeedButton* b : {&SpeedButton1, &SpeedButton2, &SpeedButton3, &SpeedButton5, &SpeedButton6,
                             &SpeedButton7, &SpeedButton9, &SpeedButton10, &SpeedButton11}) {
    b->SetBounds(16 + (i % 3) * 130, 120 + (i / 3) * 64, 124, 58);
    b->OnClick = [this](ui::Component* s) { ColorClick(s); };
    ++i;
  }
  OnShow = [this](ui::Component* s) { FormShow(s); };
  wwDBEdit1.OnChange = [this](ui::Component* s) { wwDBEdit1Change(s); };
  wwDBEdit1.OnEnter = [this](ui::Component*) {
    wwDBEdit1.Color = ui::clYellow;
    NumtagsInt2 = 0;
    countTyped_ = false;
  };
  wwDBEdit1.OnExit = [this](ui::Component* s) { wwDBEdit1Exit(s); };
  wwDBEdit2.OnEnter = [this](ui::Component*) { wwDBEdit2.Color = ui::clYellow; };
  wwDBEdit2.OnExit = [this](ui::Component* s) { wwDBEdit2Exit(s); };
  for (ui::Edit* e : {&wwDBEdit1, &wwDBEdit2})
    e->OnKeyPress = [this](ui::Component*, char32_t& k) {
      if (k == '\r') {
        k = 0;
        SelectNext();
      }
    };
}

void TLot4F::FormShow(ui::Component*) {
  wwDBEdit1.Color = ui::clYellow;
  wwDBEdit1.Text = "";
  wwDBEdit2.Text = "";
  NumtagsInt2 = 0;
  NumPcs2 = 0;
  countTyped_ = false;
  LabPcs.Caption = std::to_string(NumPcs);
  const int needed = TagsNeeded(NumPcs);
  LabNumT.Caption = std::to_string(needed);
  Label3.Caption = LabNumT.Caption();
  NumtagsInt = needed;
  // Nothing to count: no tag is written.
  if (needed == 0) {
    ModalResult = ui::mrOk;
    return;
  }
  SetActiveControl(&wwDBEdit1);
}

void TLot4F::ColorClick(ui::Component* Sender) {
  auto* b = dynamic_cast<ui::SpeedButton*>(Sender);
  if (!b) return;
  // A caption is no count, so a count typed before the click stays in force: 4, then RED, writes 4
  // red tags.
  wwDBEdit1.Text = b->Caption();
  wwDBEdit2.SetFocus();
}

void TLot4F::wwDBEdit1Change(ui::Component*) {
  const int n = SmallCount(wwDBEdit1.Text(), 99);
  if (n == 0) return;
  const int needed = std::atoi(LabNumT.Caption().c_str());
  // Only a count below the tags shown splits them: with 10 shown, typing 4 sets 4 for this pass
  // and 6 for the next.
  if (n >= needed) return;
  NumtagsInt2 = needed - n;
  NumtagsInt = n;
  countTyped_ = true;
}

void TLot4F::wwDBEdit1Exit(ui::Component*) {
  wwDBEdit1.Color = ui::clWindow;
  // A typed count limits this pass; otherwise every tag shown is written.
  if (!countTyped_) NumtagsInt = std::atoi(LabNumT.Caption().c_str());
  if (SmallCount(wwDBEdit1.Text(), 25) != 0 && FocusTarget() != &wwDBEdit2) wwDBEdit1.SetFocus();
}

void TLot4F::Finish() {
  wwDBEdit1.Text = "";
  wwDBEdit2.Text = "";
  LabPcs.Caption = "";
  LabNumT.Caption = "";
  ModalResult = ui::mrOk;
}

void TLot4F::wwDBEdit2Exit(ui::Component*) {
  wwDBEdit2.Color = ui::clWindow;
  // Finish empties LabPcs, so an exit that comes after it ends here and writes no second set of
  // rows.
  if (LabPcs.Caption().empty()) {
    Finish();
    return;
  }
  const std::string text = wwDBEdit2.Text();
  if (text.empty()) return;
  int start = 0;
  try {
    size_t used = 0;
    start = std::stoi(text, &used);
    if (used != text.size()) throw std::invalid_argument(text);
  } catch (const std::exception&) {
    ui::ShowMessage(app::InScreenLanguage("'" + text + "' no es un valor entero valido",
                                          "'" + text + "' is not a valid integer value"));
    wwDBEdit2.SetFocus();
    return;
  }
  // The last number of the pass must fit too: with 5 tags, 32763 is accepted and 32764 refused.
  // The sum is taken in long long because a start near the int limit would overflow.
  if (start < 0 || static_cast<long long>(start) + NumtagsInt - 1 > 32767) {
    ui::ShowMessage("Numero fuera de limite (32767)");
    wwDBEdit2.SetFocus();
    return;
  }
  std::string color = wwDBEdit1.Text();
  // A count left in the colour edit is no colour, so the rows get an empty one; otherwise the
  // first letter is stored, "RED" as "R".
  if (SmallCount(color, 99) != 0) color.clear();
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  app::OpenIfClosed(inv);
  kdb::TKDBDatabase& db = *inv.Database();
  auto tags = OpenTable(db, "Tag");
  kdb::TKDBTable& tag = *tags;
  // A transaction already open belongs to the caller: the rows join it, and commit or rollback is
  // left to that caller.
  const bool own = !db.InTransaction();
  if (own) db.StartTransaction({"Tag"});
  try {
    for (int i = 0; i < NumtagsInt; ++i) {
      tag.Append();
      tag.FieldByName("InvNum").SetAsInteger(invNum_);
      tag.FieldByName("Color").SetAsString(color.substr(0, 1));
      tag.FieldByName("TagNum").SetAsInteger(start + i);
      tag.FieldByName("LotNum").SetAsInteger(start + i);
      tag.FieldByName("Date").SetAsDateTime(app::TodayNumber());
      tag.Post();
    }
    if (own) db.Commit();
  } catch (...) {
    if (own) db.Rollback();
    throw;
  }
  if (NumtagsInt2 > 0) {
    LabNumT.Caption = std::to_string(NumtagsInt2);
    // The rest becomes the new pass before the focus moves, since entering the colour edit sets
    // NumtagsInt2 to 0.
    NumtagsInt = NumtagsInt2;
    NumtagsInt2 = 0;
    countTyped_ = false;
    wwDBEdit1.Text = "";
    wwDBEdit2.Text = "";
    wwDBEdit1.SetFocus();
    return;
  }
  Finish();
}

}  // namespace payments
