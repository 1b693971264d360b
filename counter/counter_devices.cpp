/*
 * Connects two controls of the main window to their devices. A drawer press collects settings from
 * the system table and the window into one DrawerButton, which the free SBCajaRegClick acts on. A
 * sale by weight starts in the category pad, whose callback leads here: the first scale row fills
 * a dialog, the dialog runs modally, and its outcome goes back as a WeightSale. Both handlers
 * capture this object, so it must outlive their last call.
 */
#include "counter/counter_devices.h"

#include <cstdio>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/drawer_report.h"
#include "app/print_failures.h"
#include "counter/counter_log.h"
#include "app/drawer.h"
#include "platform/ui/dialogs.h"

namespace counter {

using app::OpenIfClosed;

TCounterDevices::TCounterDevices(app::TPosF& pos, TCategoryPads* categories) : pos_(pos) {
  pos.SBCajaReg.OnClick = [this](ui::Component* s) { SBCajaRegClick(s); };
  if (categories) categories->ShowWeightForm = [this](app::TPosF&) { return ShowWeightForm(); };
}

TCounterDevices::~TCounterDevices() = default;

void TCounterDevices::SBCajaRegClick(ui::Component*) {
  const app::SystemSeams* sys = pos_.System;
  if (!sys) {
    if (!ownSystem_) ownSystem_ = std::make_unique<app::RealSystem>();
    sys = ownSystem_.get();
  }
  std::string code, form;
  // A failed read is logged and the press goes on with what was read; with both strings still
  // empty, the free function opens nothing.
  Guarded([&] {
    OpenIfClosed(*pos_.wwTblSys);
    pos_.wwTblSys->First();
    code = pos_.wwTblSys->FieldByName("CashDrawer").AsString();
    form = pos_.wwTblSys->FieldByName("InvoiceForm").AsString();
  });
  const DrawerButton b{*sys,
                       pos_.OperatorHolder_,
                       code,
                       form,
                       pos_.VariablesF ? pos_.VariablesF->CashDrawerPrinter : std::string(),
                       pos_.DM ? pos_.DM->TblCdrwC : nullptr,
                       [this] { app::PrintDrawerReport(pos_); },
                       &app::UsbDrawer(),
                       {},
                       [](const std::string& printer, const std::exception& e) {
                         ui::ShowMessage(app::DrawerFailureText(printer, e));
                       }};
  // The qualifier is needed: inside this class the bare name finds the member, which hides the
  // free function.
  counter::SBCajaRegClick(b);
}

TCategoryPads::WeightSale TCounterDevices::ShowWeightForm() {
  TCategoryPads::WeightSale sale;
  kdb::TKDBTable* bal = pos_.DM ? pos_.DM->TblBal : nullptr;
  // Declared outside the block so that a table made here lives until the return, as bal points
  // into it.
  std::unique_ptr<kdb::TKDBTable> own;
  if (!bal) {
    own = std::make_unique<kdb::TKDBTable>(nullptr);
    own->SetSessionName("KDBSession1_1");
    own->SetDatabaseName("vovovovav");
    own->SetTableName("Balance");
    bal = own.get();
  }
  if (!ByPoundF) ByPoundF = ui::CreateForm<TByPoundF>();
  TByPoundF& f = *ByPoundF;
  // "Configurar Balanza" of the typed-weight notice opens the scale settings.
  f.ShowScaleSettings = [this] { app::ShowForm("TBalanceSetF", "Configurar Balanza", app::FormContext{&pos_, {}}); };
  std::string description;
  // If a read throws, the operator sees the message and the caller gets the untouched sale: result
  // 0, empty text, total 0.
  try {
    OpenIfClosed(*bal);
    bal->First();
    description = bal->FieldByName("Description").AsString();
    f.MinimunAmount = bal->FieldByName("MinimumAmount").AsFloat();
    f.baseprice = bal->FieldByName("AmntPerWeight1").AsFloat();
    f.baseWeight = f.MiniWeight = bal->FieldByName("MinimumWeight").AsFloat();
    f.UnitPrice = bal->FieldByName("AmntPerWeight1").AsFloat();
    f.UnitPrice1 = bal->FieldByName("AmntPerWeight2").AsFloat();
    f.UnitPrice2 = bal->FieldByName("AmntPerWeight3").AsFloat();
    f.comportnum = bal->FieldByName("Com").AsInteger();
    // A row whose stop bits were never set (a new shop's) has the usual one.
    const kdb::TField& stop = bal->FieldByName("StopBit");
    f.Line = ScaleLine(bal->FieldByName("BoudtRate").AsInteger(), bal->FieldByName("Parity").AsString(),
                       stop.IsNull() ? 1 : stop.AsInteger());
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
    return sale;
  }
  // The dialog is kept between sales, so without this the three prices would pile up at each
  // showing.
  f.RadioGroup1.Items.Clear();
  for (double v : {f.UnitPrice, f.UnitPrice1, f.UnitPrice2}) {
    char text[32];
    // %g drops trailing zeros: 2.50 is listed as "2.5" and 3.00 as "3".
    std::snprintf(text, sizeof text, "%g", v);
    f.RadioGroup1.Items.Add(text);
  }
  f.RadioGroup1.ItemIndex = 0;
  // With nobody signed in the dialog gets rank 0, whatever OperRank still holds.
  f.OperRank = pos_.OperatorHolder_.empty() ? 0 : pos_.OperRank;
  f.Label1.Caption = "0000.00";
  f.ModalResult = ui::mrNone;
  sale.result = f.ShowModal();
  sale.weightText = description + " " + f.Label1.Caption();
  sale.total = f.Total;
  return sale;
}

}  // namespace counter
