#pragma once
// The ticket panel's route choice: whether the ticket goes out on the
// client's delivery route ("Ruta") or is picked up at the store ("Tienda").
// "Ruta" takes the client's own stop from the route clients (its order and
// route number, for the receipt), or none when the client has no stop: the
// route table is never read where another client's lookup left it. The
// save's dialog starts on the choice made here.

#include "app/main_window.h"

namespace counter {

class TTicketPanel : public app::TPosFController {
 public:
  explicit TTicketPanel(app::TPosF& pos);
  void SBRouteClick(ui::Component* Sender);
  void SBStoreClick(ui::Component* Sender);
  static void Install();

 private:
  app::TPosF& pos_;
  kdb::TKDBTable* routeCl_;  // the route clients, by client
};

}  // namespace counter
