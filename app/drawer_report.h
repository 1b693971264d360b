#pragma once
// The cash drawer's report: the stored "cashd" layout printed on the
// drawer's printer (the window's ppReportCdrw printer, else the settings'
// CashDrawerPrinter, else "cashdrw"), whose printing opens the drawer. The
// counter's drawer button and the payment forms print it for drawer code
// "E"; its errors reach the caller.

#include "app/main_window.h"

namespace app {

void PrintDrawerReport(TPosF& pos);

}  // namespace app
