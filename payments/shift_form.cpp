/*
 * Lets the operator step a shift number up from the active one and confirms it only when it is
 * higher. The number lives as text in MaskEdit1, which FormShow must fill first, since the arrows,
 * the exit check and OK all parse it. OK stays hidden until an arrow is used, and its handler
 * decides whether the dialog may close.
 */
#include "payments/shift_form.h"

#include <cstdio>

#include "app/form_helpers.h"
#include "app/shared.h"
#include "payments/end_of_day.h"
#include "payments/end_of_day_form.h"

namespace payments {

TShiftDlgF::TShiftDlgF(app::TPosF& pos, int current)
    : ui::Form("TShiftDlgF", "ShiftDlgF"), Current(current), pos_(pos) {
  Caption = "Cambio de Turno";
  SetBounds(300, 200, 400, 190);
  Label1.SetBounds(8, 12, 100, 16);
  DBEdit1.SetBounds(120, 8, 70, 21);
  DBEdit1.ReadOnly = true;
  Label2.SetBounds(8, 42, 100, 16);
  MaskEdit1.SetBounds(120, 38, 70, 21);
  MaskEdit1.ReadOnly = true;  // changed with the arrows only
  UpDown1Up.SetBounds(192, 36, 22, 13);
  UpDown1Down.SetBounds(192, 50, 22, 13);
  Label3.SetBounds(220, 42, 175, 16);
  Edit1.SetBounds(120, 68, 70, 21);
  Edit1.Enabled = false;
  OKBtn.SetBounds(8, 110, 70, 27);
  OKBtn.Default = true;
  CancelBtn.SetBounds(84, 110, 70, 27);
  CancelBtn.ModalResult = ui::mrCancel;
  BitBtn2.SetBounds(160, 110, 75, 27);
  BitBtn2.ModalResult = ui::mrYes;
  BitBtn1.SetBounds(240, 110, 80, 27);
  OnShow = [this](ui::Component* s) { FormShow(s); };
  UpDown1Up.OnClick = [this](ui::Component*) { UpDown1Click(1); };
  UpDown1Down.OnClick = [this](ui::Component*) { UpDown1Click(-1); };
  MaskEdit1.OnExit = [this](ui::Component* s) { MaskEdit1Exit(s); };
  // The arrow keys in the number field work the arrows.
  MaskEdit1.OnKeyDown = [this](ui::Component*, ui::KeyCode& k, ui::ShiftState) {
    if (k != ui::vk::Up && k != ui::vk::Down) return;
    UpDown1Click(k == ui::vk::Up ? 1 : -1);
    // Clearing the key marks it as handled, so the edit field does not act on it as well.
    k = 0;
  };
  BitBtn1.OnClick = [this](ui::Component* s) { BitBtn1Click(s); };
  OKBtn.OnClick = [this](ui::Component*) {
    // OK takes only a number above the active shift.
    if (std::stoi(MaskEdit1.Text()) > Current) {
      ModalResult = ui::mrOk;
    } else {
      MaskEdit1.Text = std::to_string(Current);
      MaskEdit1.SetFocus();
    }
  };
}

void TShiftDlgF::FormShow(ui::Component*) {
  const bool manager = pos_.OperRank >= 5;
  BitBtn2.Visible = manager;
  BitBtn1.Visible = manager || (pos_.OperRank > 2 && app::FlagOn(dayend::SystemText(pos_, "Inv_Text9"), 3));
  OKBtn.Visible = false;
  DBEdit1.Text = std::to_string(Current);
  MaskEdit1.Text = std::to_string(Current);
  // The time is a fraction of a day, cut down to the minute: 0.53125 gives hour int(12.75) = 12
  // and minute 765 % 60 = 45, so "12:45".
  const double t = app::NowTimeOfDay();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", int(t * 24), int(t * 1440) % 60);
  Edit1.Text = buf;
  MaskEdit1.SetFocus();
}

void TShiftDlgF::UpDown1Click(int delta) {
  // Keeps the number between Current and 99999: with shift 3 active, a step down from 3 gives 2
  // and is put back to 3. OK appears even then, so its handler compares again.
  const int n = std::max(Current, std::min(99999, std::stoi(MaskEdit1.Text()) + delta));
  MaskEdit1.Text = std::to_string(n);
  OKBtn.Visible = true;
  Label3.Caption = "Use flechas para  cambiar";
  // Reaching 99 offers the reset whatever the operator's rank, and it stays on offer when the
  // number moves on.
  if (n == 99) BitBtn2.Visible = true;
}

void TShiftDlgF::MaskEdit1Exit(ui::Component*) {
  // Leaving for an arrow or Cancel is let through, as the number is still being changed or given
  // up; any other target needs a number above Current.
  ui::Control* to = FocusTarget();
  if (to == &UpDown1Up || to == &UpDown1Down || to == &CancelBtn) return;
  if (std::stoi(MaskEdit1.Text()) <= Current) {
    MaskEdit1.Text = std::to_string(Current);
    MaskEdit1.SetFocus();
  }
}

void TShiftDlgF::BitBtn1Click(ui::Component*) {
  if (pos_.OperRank < 5) return;
  // Logged before the drawer opens, so an exception from the log leaves the drawer shut.
  dayend::WriteLog(pos_, "D", app::TodayNumber());
  dayend::OpenDrawer(pos_);
}

}  // namespace payments
