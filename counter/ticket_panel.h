#pragma once
// The ticket panel's route choice: whether the ticket goes out on the
// client's delivery route ("Ruta") or is picked up at the store ("Tienda").
// "Ruta" takes the client's own stop from the route clients (its order and
// route number, for the receipt), or none when the client has no stop: the
// route table is never read where another client's lookup left it. The
// save's dialog starts on the choice made here.

#include "app/main_window.h"

namespace counter {

// A table component of the window's own on the data folder's `table`
// (session and database as the window's working tables).
kdb::TKDBTable* OwnTable(app::TPosF& pos, const std::string& name, const std::string& table);

// ROrder and Croute of the window := the client's own stop (its order and
// route number), or empty when the client in hand has none.
void TakeClientStop(app::TPosF& pos, kdb::TKDBTable& routeCl);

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
