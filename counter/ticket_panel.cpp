#include "counter/ticket_panel.h"

#include "app/form_helpers.h"

namespace counter {

TTicketPanel::TTicketPanel(app::TPosF& pos) : pos_(pos) {
  routeCl_ = new kdb::TKDBTable(pos.parts_.get());
  routeCl_->SetName("panelRouteCl");
  routeCl_->SetSessionName("KDBSession1_1");
  routeCl_->SetDatabaseName("vovovovav");
  routeCl_->SetTableName("RouteCl");
  routeCl_->SetIndexName("ClientK");
  routeCl_->SetReadOnly(true);
  pos.PanRouteStore.SetBounds(440, 712, 250, 44);
  pos.SBRoute.SetBounds(0, 0, 90, 44);
  pos.CBRoute.SetBounds(94, 12, 20, 20);
  pos.SBStore.SetBounds(120, 0, 90, 44);
  pos.CBStore.SetBounds(214, 12, 20, 20);
  pos.CBStore.Checked = true;
  pos.SBRoute.OnClick = [this](ui::Component* s) { SBRouteClick(s); };
  pos.SBStore.OnClick = [this](ui::Component* s) { SBStoreClick(s); };
}

void TTicketPanel::Install() {
  app::TPosFBinders().push_back([](app::TPosF& pos) -> std::unique_ptr<app::TPosFController> {
    return std::make_unique<TTicketPanel>(pos);
  });
}

void TTicketPanel::SBRouteClick(ui::Component*) {
  pos_.CBRoute.Checked = true;
  pos_.CBStore.Checked = false;
  pos_.ROrder.clear();
  pos_.Croute.clear();
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  if (!pat.Active() || pat.IsEmpty()) return;
  app::Guarded([&] {
    app::OpenIfClosed(*routeCl_);
    routeCl_->Refresh();
    if (routeCl_->Locate("ClientNum;ClientNum2",
                         {kdb::TKDBVariant::Integer(pat.FieldByName("Num").AsInteger()),
                          kdb::TKDBVariant::Integer(pat.FieldByName("Num2").AsInteger())},
                         0)) {
      pos_.ROrder = routeCl_->FieldByName("Order").AsString();
      pos_.Croute = routeCl_->FieldByName("Num").AsString();
    }
  });
}

void TTicketPanel::SBStoreClick(ui::Component*) {
  pos_.CBRoute.Checked = false;
  pos_.CBStore.Checked = true;
  pos_.ROrder.clear();
  pos_.Croute.clear();
}

}  // namespace counter
