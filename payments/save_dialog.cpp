/*
 * Asks how a ticket is to be saved and carries the answers back by two routes. Showing the save
 * dialog presets its boxes from the main window's tables; closing it writes three of them into the
 * window's text flags, and ChoiceOf gives the caller the whole answer. The follow-on button first
 * leaves client, due time and operator in the window, then ends the dialog as a plain OK.
 */
#include "payments/save_dialog.h"

#include <cstdio>
#include <cstdlib>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/main_window.h"
#include "app/shared.h"
#include "platform/ui/dialogs.h"

namespace payments {

namespace {

// Reads one field of the system table, opening the table if needed. It moves to the first row only
// while browsing, so a row under edit stays current. A browsed table at its end gives an empty
// text.
std::string SysText(app::TPosF& pos, const char* field) {
  kdb::TKDBTable& sys = *pos.wwTblSys;
  app::OpenIfClosed(sys);
  if (sys.State() == kdb::dsBrowse) sys.First();
  return sys.Eof() && sys.State() == kdb::dsBrowse ? std::string() : sys.FieldByName(field).AsString();
}

std::string Mark(bool on) { return on ? "a" : ""; }

}  // namespace

// Seventeen significant digits bring a double back exactly: 45000.25 travels as "45000.25" and is
// read back as the same day and time.
std::string HandOverDateTime(const kdb::TField& field) {
  if (field.IsNull()) return {};
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", field.AsDateTime());
  return text;
}

std::optional<double> HandedOverDateTime(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The number must take up the whole text: "2026-01-06" stops at the first dash and is refused,
  // not taken as day 2026.
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return v;
}

TSaveInvF::TSaveInvF(app::TPosF* pos) : ui::Form("TSaveInvF", "SaveInvF"), pos_(pos) {
  Caption = "Guardar Factura";
  SetBounds(250, 160, 470, 300);
  Label1.SetBounds(20, 12, 430, 24);
  Label1.Font.Size = 14;
  Label1.Font.Bold = true;
  LabTotal.SetBounds(20, 42, 200, 24);
  LabTotal.Font.Size = 14;
  BitBtn1.SetBounds(20, 80, 130, 40);
  BitBtn1.ModalResult = ui::mrOk;
  BitBtn2.SetBounds(170, 80, 130, 40);
  BitBtn2.ModalResult = ui::mrNo;
  BitBtn3.SetBounds(320, 80, 130, 40);
  BitBtn3.ModalResult = ui::mrYes;
  BitBtn4.SetBounds(20, 130, 130, 40);
  BitBtn4.ModalResult = kSaveWithoutTags;
  BitBtn4.Default = true;
  BitBtn5.SetBounds(170, 130, 130, 40);
  BitBtn5.Hint = "Nueva factura  para \r\nmisma fecha y hora";
  BitBtn5.ShowHint = true;
  RGRoute.SetBounds(320, 130, 130, 60);
  // ChoiceOf tests for index 0, so the order of these two items matters; the preset index 1 gives
  // Route = false.
  RGRoute.Items.Add("Ruta");
  RGRoute.Items.Add("Tienda");
  RGRoute.ItemIndex = 1;
  CheckBox1.SetBounds(20, 190, 200, 20);
  Solo1CheckB.SetBounds(20, 214, 200, 20);
  FastTCheckBox.SetBounds(240, 190, 200, 20);
  NoTaxCheckB.SetBounds(240, 214, 200, 20);
  OnActivate = [this](ui::Component* s) { FormActivate(s); };
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  BitBtn5.OnClick = [this](ui::Component* s) { BitBtn5Click(s); };
}

void TSaveInvF::FormActivate(ui::Component*) {
  if (pos_) pos_->pagoFlag.clear();
}

void TSaveInvF::FormShow(ui::Component*) {
  if (!pos_) return;
  // Any text but "P", or an empty table, hides both OK and OK without tags; the focus then goes to
  // BitBtn3 because BitBtn1 is hidden.
  const bool plain = SysText(*pos_, "TagSubrutine") == "P";
  BitBtn1.Visible = plain;
  BitBtn4.Visible = plain;
  if (plain) BitBtn1.SetFocus();
  else BitBtn3.SetFocus();
  // A failure here is only reported: boxes already preset keep their new state, the later ones
  // their old one.
  try {
    kdb::TKDBTable& pat = *pos_->wwTBLPat;
    NoTaxCheckB.Checked = pat.Active() && !pat.IsEmpty() && pat.FieldByName("NonTaxable").AsBoolean();
    const std::string text9 = SysText(*pos_, "Inv_Text9"), text6 = SysText(*pos_, "Inv_Text6");
    FastTCheckBox.Checked = app::FlagOn(text9, 12) && pos_->ChangeInv != "A";
    Solo1CheckB.Checked = app::FlagOn(text9, 33) || (pos_->FastTicket3 == "a" && !app::FlagOn(text6, 10));
    CheckBox1.Checked = true;
  } catch (const std::exception&) {
    ui::ShowMessage("debug message save inv show stage");
  }
}

// Runs whichever button closed the dialog, No included, so the flags follow the boxes even when
// the ticket is not saved.
void TSaveInvF::FormClose(ui::Component*, ui::CloseAction&) {
  if (!pos_) return;
  pos_->printYN = Mark(CheckBox1.Checked());
  pos_->printsolo1 = Mark(Solo1CheckB.Checked());
  pos_->FastTicket = Mark(FastTCheckBox.Checked());
}

void TSaveInvF::BitBtn5Click(ui::Component*) {
  if (pos_) {
    pos_->splitcli = pos_->wwDBECliNum.Text();
    kdb::TKDBTable& inv = *pos_->wwTBLInv;
    if (inv.Active()) {
      pos_->Splitcli2 = inv.FieldByName("Pat2").AsString();
      pos_->SplitTime = HandOverDateTime(inv.FieldByName("Timeout"));
      pos_->SplitDate = HandOverDateTime(inv.FieldByName("Ddate"));
    }
    // The follow-on ticket goes on under the operator signed in. The box
    // shows the ticket's own operator (a quick ticket another operator
    // wrote): taken from there, the next ticket would sign that operator
    // in without a password, with this one's rank.
    pos_->SplitOper = pos_->OperatorHolder_;
  }
  // BitBtn5 has no modal result of its own; this click gives BitBtn1's mrOk, so the hand-over
  // fields must be filled before it.
  BitBtn1.Click();
}

// Reads the controls as they stand, so the form must still exist when the caller asks.
SaveChoice TSaveInvF::ChoiceOf(int result) const {
  SaveChoice c;
  c.Result = result;
  c.PrintInvoice = CheckBox1.Checked();
  c.PrintOnlyOne = Solo1CheckB.Checked();
  c.SmallInvoice = FastTCheckBox.Checked();
  c.NoTax = NoTaxCheckB.Checked();
  c.Route = RGRoute.ItemIndex() == 0;
  return c;
}

TDiscDlgF::TDiscDlgF() : ui::Form("TDiscDlgF", "DiscDlgF") {
  Caption = "Descuento";
  SetBounds(300, 220, 360, 150);
  DescAutoLab.SetBounds(20, 16, 320, 24);
  DescAutoLab.Font.Size = 12;
  // Both captions lie on the same spot, so a caller that shows this one must hide DescAutoLab.
  PrepagoLab.SetBounds(20, 16, 320, 24);
  PrepagoLab.Font.Size = 12;
  PrepagoLab.Visible = false;
  OKBtn.SetBounds(20, 70, 90, 32);
  OKBtn.ModalResult = ui::mrOk;
  OKBtn.Default = true;
  CancelBtn.SetBounds(130, 70, 90, 32);
  CancelBtn.ModalResult = ui::mrCancel;
  CancelBtn.Cancel = true;
  NoBtn.SetBounds(240, 70, 90, 32);
  NoBtn.ModalResult = ui::mrNo;
  OnShow = [this](ui::Component*) { OKBtn.SetFocus(); };
}

void RegisterSaveDialogs() {
  app::Forms().Register("TSaveInvF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TSaveInvF>(c.pos);
  });
  app::Forms().Register("TDiscDlgF", [](const app::FormContext&) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TDiscDlgF>();
  });
}

}  // namespace payments
