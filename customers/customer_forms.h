#pragma once
// Small steps the client mail, list and account forms share: dates in the
// engine's day numbers and as the forms write them, a table beside the
// window's client table, and the store's name and address on a report.

#include <memory>
#include <string>

#include "app/main_window.h"
#include "engine/dataset/kdb_table.h"
#include "platform/report/report.h"
#include "platform/ui/types.h"

namespace customers {

// Days since 1899-12-30 (the engine's dates) of the picked day.
double DayNumberOf(ui::DateTime t);
// The picked day as the shop writes a day, "dd/mm/yyyy".
std::string DateText(ui::DateTime t);
// A closed table `name` on the session and database of `like`.
std::unique_ptr<kdb::TKDBTable> SiblingTable(const kdb::TKDBTable& like, const std::string& name);
// The report's items StoreName, Add1, Add2 and Add3 take the system row's
// Name, Add1, Add2 and Add3 (left as they are when the row cannot be read).
void FillStoreHeader(rpt::Report& rep, kdb::TKDBTable& sys);
// Whether the mail server's certificate is checked: always, unless the
// shop's settings turned that off (the mail connection says so each time).
bool VerifyMailCertificate(const app::TPosF& pos);
// The transaction finder on one client: its client-number entry shown and
// holding `number`; with `allDays` its "today only" box is unticked.
void ShowClientTransactions(app::TPosF& pos, const std::string& caption, const std::string& number, bool allDays);

}  // namespace customers
