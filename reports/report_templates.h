#pragma once
// The invoice lists the browsers print, as the program ships them, stored
// in the data folder's ReportFile under the names the browsers load
// ("repinv", "Erepinv", "ERepinv4", "ERepinvt4", "Econvrxc", "EConvrxL",
// "ERepinv4bc", and "InvLinesWD", the list with each ticket's lines). A
// shop may replace any of them; the browsers only load them by name.

#include <string>
#include <vector>

#include "platform/report/template.h"

namespace kdb {
class TDataSet;
}
namespace rpt {
class Report;
}

namespace reports {

std::vector<rpt::Template> ShippedReportTemplates();
// Tickets each followed by its lines, with the sums the form gives through
// the events below; `withTax` names the field of the total with taxes.
rpt::Template TicketsWithLines(const std::string& name, const std::string& title, const std::string& withTax);
// The uncollected tickets' list, a Code 39 bar code of each number.
rpt::Template UncollectedTemplate();

// The transaction browser's prints: the journal list, the payment receipt
// ("RECIBO"), the tax report and the tax summary by day.
rpt::Template JournalListTemplate();
rpt::Template ReceiptTemplate();
rpt::Template TaxReportTemplate();
rpt::Template TaxSummaryTemplate();

// The pieces by price-menu item, with or without the money column.
rpt::Template PiecesByItemTemplate(bool withMoney);

// The history lines of `TinvlvF`, with the sums of the money invoiced,
// the pieces and the times charged.
rpt::Template InvoiceLinesTemplate();

// The active tickets' lines grouped by department, at the base price
// (`Cost`) or as invoiced (`ext`, under the same heading "Cost").
rpt::Template ByDepartmentTemplate(bool basePrice);

// The day browser's report, built into the window (not stored).
rpt::Template DayReportTemplate();

// Puts `folder`'s logo.jpg into the report's picture "ppImage1" of the
// templates above that have one; without that file the picture stays hidden.
void ShowLogo(rpt::Report& report, const std::string& folder);

// Writes them into the open ReportFile dataset, replacing rows of the same name.
void StoreShippedReportTemplates(kdb::TDataSet& reportFile);

// The named events of the list with lines: the sums of the whole list.
inline constexpr const char* kLinesTotalWithTax = "ppVarTotPtax";
inline constexpr const char* kLinesTotal = "ppVarTotal";
inline constexpr const char* kLinesPieces = "ppVarToti";

}  // namespace reports
