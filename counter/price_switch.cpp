#include "counter/price_switch.h"

#include "app/operator_words.h"
#include "app/enter_price.h"
#include "app/form_registry.h"
#include "counter/category_pads.h"
#include "counter/counter_log.h"
#include "counter/ticket_entry.h"
#include "platform/ui/dialogs.h"

namespace counter {

TPriceSwitch::TPriceSwitch(app::TPosF& w, PadState& s, TCategoryPads& pads) : w_(w), s_(s), pads_(pads) {
  PanelExitPrc = &w.Add<ui::Panel>("PanelExitPrc");
  PanelExitPrc->Color = ui::clRed;
  // As wide as the column beside the pads: "Salir Cambio" shows whole.
  PanelExitPrc->SetBounds(0, 600, 100, 46);
  PanelExitPrc->Visible = false;
  ExitPriceSB = &PanelExitPrc->Add<ui::SpeedButton>("ExitPriceSB", "Salir Cambio Precio");
  ExitPriceSB->SetBounds(2, 2, 96, 42);
  ExitPriceSB->Font.Bold = true;
  ExitPriceSB->Visible = false;
  ExitPriceSB->OnClick = [this](ui::Component* c) { ExitPriceSBClick(c); };
  Label28 = &w.Add<ui::Label>(
      "Label28",
      "Pulse el boton con icono del articulo que desea modificar el precio o agregar articulos en su menu.");
  Label28->Visible = false;
  w.CambioaMenudePreciios1.OnClick = [this](ui::Component* c) { CambioaMenudePreciios1Click(c); };
  // The editor, positioned on the item's menu and line.
  OpenEditor = [this](int menu, int position) {
    if (!app::Forms().Has("TEnterPriceF")) app::RegisterEnterPrice();
    app::ShowForm("TEnterPriceF", w_.CambioaMenudePreciios1.Caption(), app::FormContext{&w_, {}}, [&](ui::Form& f) {
      static_cast<app::TEnterPriceF&>(f).StartOn(menu, position);
    });
    // What the editor stored is what the counter shows next.
    for (kdb::TKDBTable* t : {w_.TblpriceT, w_.TblPriceL})
      try {
        if (t->Active()) t->Refresh();
      } catch (const std::exception& ex) {
        ui::ShowMessage(ex.what());
      }
  };
}

void TPriceSwitch::CambioaMenudePreciios1Click(ui::Component* Sender) {
  // 1.
  ExitPriceSB->Caption = WrapPad("Salir Cambio Precio", 15, "\t -.");
  // 2. the rank: the signed-in operator's, never the label that shows it
  const int rank = w_.OperRank;
  if (rank == 3 && SystemFlag(w_, 1, '1')) {
    // allowed
  } else if (rank < 4) {
    ui::ShowMessage(app::InScreenLanguage("Entre de nuevo con un operador de rango 5", "Log In again with operator 5"));
    return;
  } else if (rank == 4 && w_.ActiveControl() != &w_.wwDBGrid1) {
    return;
  }
  // 3. the toggle
  if (!dynamic_cast<ui::SpeedButton*>(Sender)) {
    if (PriceMode()) {
      w_.CambioaMenudePreciios1.Checked = false;
      PanelExitPrc->Visible = false;
      ExitPriceSB->Visible = false;
      pads_.CBShowPrice->Visible = false;
      if (OperatorHighlighted()) w_.ShowOperatorColumn(true);
      HintWhole(false);
    } else {
      w_.CambioaMenudePreciios1.Checked = true;
      PanelExitPrc->Visible = true;
      ExitPriceSB->Visible = true;
      pads_.CBShowPrice->Visible = true;
      if (OperatorHighlighted()) w_.ShowOperatorColumn(false);
      if (!w_.wwTBLPat->Active()) w_.wwTBLPat->Open();
      if (w_.wwTBLPat->RecordCount() < 200) {
        w_.ALScrollingText1.Visible = true;
        w_.ALScrollingText1.Caption = Label28->Caption();
        HintWhole(true);
      }
    }
    return;
  }
  // 4. an item in price-change mode: the editor on it
  const int pos = std::atoi(Sender->Name().substr(2, 2).c_str());
  if (PriceMode() && OpenEditor) {
    // The title before the operator field names the item while its editor
    // is open, and is the field's own title again afterwards.
    const std::string title = w_.Label2.Caption();
    w_.Label2.Caption = w_.TblPriceL->Active() &&
                                w_.TblPriceL->Locate("MenuPosition", kdb::TKDBVariant::Integer(pos), 0)
                            ? w_.TblPriceL->FieldByName("Description").AsString()
                            : std::string();
    OpenEditor(s_.NUMV, pos);
    w_.Label2.Caption = title;
    ReloadAfterEditor();
    // The pad shows what the editor stored (a new item on a blank button).
    try {
      pads_.Reload();
    } catch (const std::exception& ex) {
      ui::ShowMessage(ex.what());
    }
    return;
  }
  ReloadAfterEditor();
}

void TPriceSwitch::ReloadAfterEditor() {
  // The departments made or renamed in the editor: their pieces a day and
  // the capacity grid's captions, shown at once.
  w_.LoadDepartmentCapacity();
  for (const auto& c : w_.Controllers)
    if (auto* entry = dynamic_cast<TTicketEntry*>(c.get())) entry->SBFillGridClick(nullptr);
  try {
    if (!w_.TblpriceT->Active()) w_.TblpriceT->Open();
    const int nums[] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21};
    for (int i = 0; i < 11; ++i) {
      ui::SpeedButton& b = *w_.TMButtons[std::size_t(i)];
      b.Caption = w_.TblpriceT->Locate("Num", kdb::TKDBVariant::Integer(nums[i]), 0)
                      ? w_.TblpriceT->FieldByName("Title").AsString()
                      : std::string();
      // Sized to its button as at start, or a longer title is cut off.
      app::TPosF::FitCaption(b);
    }
  } catch (const std::exception& e) {
    // The editor's changes are stored either way; the captions catch up at
    // the next showing.
    LogCounterError(std::string("category captions after the price editor: ") + e.what());
  }
  try {
    if (w_.wwQuery1->Active()) w_.wwQuery1->Refresh();
  } catch (const std::exception& e) {
    LogCounterError(std::string("item pad after the price editor: ") + e.what());
  }
}

void TPriceSwitch::HintWhole(bool on) {
  // The scrolling strip shows some twenty characters and rotates them, so
  // the mode's hint of a hundred was never read whole: while the mode is
  // on it stands still in the free corner at the foot (left of the quick
  // ticket's button), on three lines.
  ui::Label& hint = w_.ALScrollingText1;
  if (on == hintWhole_) return;
  hintWhole_ = on;
  if (on) {
    scrolling_ = w_.TimerScrolTxt.Enabled();
    w_.TimerScrolTxt.Enabled = false;
    hint.SetBounds(100, 697, 240, 43);
    hint.Font.Size = 8;
    hint.WordWrap = true;
  } else {
    hint.SetBounds(100, 716, 152, 22);
    hint.Font.Size = 12;
    hint.WordWrap = false;
    w_.TimerScrolTxt.Enabled = scrolling_;
  }
}

void TPriceSwitch::ExitPriceSBClick(ui::Component*) {
  HintWhole(false);
  w_.CambioaMenudePreciios1.Checked = false;
  w_.ALScrollingText1.Visible = false;
  PanelExitPrc->Visible = false;
  ExitPriceSB->Visible = false;
  pads_.CBShowPrice->Visible = false;
  pads_.CBShowPrice->Checked = false;
  if (OperatorHighlighted()) w_.ShowOperatorColumn(true);
}

}  // namespace counter
