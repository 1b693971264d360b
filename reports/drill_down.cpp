/*
 * Passes a ticket number to the invoice history form through the "Num" entry of its context.
 */
#include "reports/drill_down.h"

#include "app/form_registry.h"

namespace reports {

void OpenTicketHistory(app::TPosF* pos, const std::string& num) {
  if (pos == nullptr || num.empty()) return;
  app::ShowForm("THistInvF", "THistInvF", app::FormContext{pos, {{"Num", num}}});
}

}  // namespace reports
