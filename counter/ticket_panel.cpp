#include "counter/ticket_panel.h"

#include "app/form_helpers.h"
#include "counter/counter_log.h"

namespace counter {

kdb::TKDBTable* OwnTable(app::TPosF& pos, const std::string& name, const std::string& table) {
  auto* t = new kdb::TKDBTable(pos.parts_.get());
  t->SetName(name);
  t->SetSessionName("KDBSession1_1");
  t->SetDatabaseName("vovovovav");
  t->SetTableName(table);
  return t;
}

void TakeClientStop(app::TPosF& pos, kdb::TKDBTable& routeCl) {
  pos.ROrder.clear();
  pos.Croute.clear();
  kdb::TKDBTable& pat = *pos.wwTBLPat;
  if (!pat.Active() || pat.IsEmpty()) return;
  Guarded([&] {
    app::OpenIfClosed(routeCl);
    routeCl.Refresh();
    if (routeCl.Locate("ClientNum;ClientNum2",
                       {kdb::TKDBVariant::Int64(pat.FieldByName("Num").AsLargeInt()),
                        kdb::TKDBVariant::Integer(pat.FieldByName("Num2").AsInteger())},
                       0)) {
      pos.ROrder = routeCl.FieldByName("Order").AsString();
      pos.Croute = routeCl.FieldByName("Num").AsString();
    }
  });
}

TTicketPanel::TTicketPanel(app::TPosF& pos) : pos_(pos) {
  routeCl_ = OwnTable(pos, "panelRouteCl", "RouteCl");
  routeCl_->SetIndexName("ClientK");
  routeCl_->SetReadOnly(true);
  // On the action panel, beside its buttons: the choice is made while the
  // ticket's number has the focus. The boxes only show the choice the
  // buttons make; a click on one would take the focus from the number
  // (and run its pick-up), so they take no clicks.
  pos.PanRouteStore.SetBounds(244, 2, 128, 66);
  pos.SBRoute.SetBounds(0, 0, 100, 32);
  pos.CBRoute.SetBounds(104, 6, 20, 20);
  pos.SBStore.SetBounds(0, 34, 100, 32);
  pos.CBStore.SetBounds(104, 40, 20, 20);
  pos.CBRoute.Enabled = false;
  pos.CBStore.Enabled = false;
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
  TakeClientStop(pos_, *routeCl_);
}

void TTicketPanel::SBStoreClick(ui::Component*) {
  pos_.CBRoute.Checked = false;
  pos_.CBStore.Checked = true;
  pos_.ROrder.clear();
  pos_.Croute.clear();
}

}  // namespace counter
