#pragma once
// Registers the analysis windows (departments, due tickets, weekly totals,
// lost clients, charges, client totals, piece statistics, the conveyor
// list) with the program's form registry by class name.

#include <functional>

#include "reports/report_db.h"

namespace app {
struct FormContext;
}

namespace reports {

// `dbOf` gives the database a window reads for its opener.
void RegisterAnalysisForms(const std::function<ReportDb(const app::FormContext&)>& dbOf);

}  // namespace reports
