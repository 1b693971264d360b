#pragma once
// The ticket behind a report row: the invoice history form on that ticket,
// made for the occasion, shown modally and released.

#include <string>

namespace app {
class TPosF;
}

namespace reports {

// Opens the history form with `num` in its ticket box. The form reads the
// counter's tables, so without a counter (`pos` null) or a ticket number
// there is nothing to show and nothing opens.
void OpenTicketHistory(app::TPosF* pos, const std::string& num);

}  // namespace reports
