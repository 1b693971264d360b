#pragma once
// The list reports of the day's close and of the drawer count, as stored in
// the data folder's ReportFile under their names: "DaySummary", "Trans40w"
// and its English twin "ETrans40w", "PayByOper", "SalesByOper", "Journal",
// "Reducidas", "Turnos" (the end of the day) and "Cuadre", "DetalleTrans", "Cards", "Retiros", "ContadoSolo"
// (the count prints). A stored layout holds the title line "LabTitle", the
// column titles, the detail fields C0, C1, .. and the summary band; the
// heading and closing lines of figures are placed under the title and in
// the summary when the report is laid out. A shop may restyle them; the
// forms only load them by name.

#include <string>
#include <vector>

#include "platform/report/template.h"

namespace kdb {
class TDataSet;
}

namespace payments {

struct ListReport;

// The report of that name with its columns and paper width set (nothing
// else); throws std::out_of_range for a name that is none of the above.
ListReport ListShape(const std::string& name);

// A text item of the list layouts (9 points; mm).
rpt::Item ListText(const std::string& name, const std::string& text, double x, double y, double w, double h,
                   double size = 9, bool bold = false, bool right = false);

// The layout of a list report without its heading and closing lines.
rpt::Template ListTemplate(const ListReport& r);

std::vector<rpt::Template> DayEndReportTemplates();
// Writes them into the open ReportFile dataset, replacing rows of the same name.
void StoreDayEndReportTemplates(kdb::TDataSet& reportFile);

}  // namespace payments
