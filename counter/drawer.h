#pragma once
// The counter's cash-drawer button and the direct kick through a printer
// port. The main window binds its drawer button to SBCajaRegClick with a
// DrawerButton filled from its own state.

#include <functional>
#include <string>

#include "app/raw_printing.h"
#include "platform/devices/usb_drawer.h"

namespace counter {

struct DrawerButton {
  const app::SystemSeams& sys;
  std::string OperatorHolder;     // the signed-in operator's code; empty: nobody
  std::string CashDrawer;         // the system row's CashDrawer
  std::string InvoiceForm;        // the system row's InvoiceForm (ticket printer type)
  std::string CashDrawerPrinter;  // the settings store's CashDrawerPrinter
  kdb::TKDBTable* TblCdrwC = nullptr;          // the data module's CashDrwCode table
  std::function<void()> PrintDrawerReport;     // prints ppReportCdrw ("cashd")
  devices::UsbDrawer* Usb = &app::UsbDrawer();  // the USB drawer
  std::function<void(int)> ShowUsbHandle;      // the drawer form's label, when it exists
  // Why the drawer did not open: the printer asked (empty: the default
  // printer) and the error, a app::DrawerCodeUnknown for a code that opens
  // nothing. The forms tell the operator; left empty, it is logged.
  std::function<void(const std::string& printer, const std::exception& e)> Failed;
};


// Opens the drawer by the system row's code:
//   "N": nothing (tested first);
//   "1", "2", "3", "P", "E", the kick codes "C", "S", "s", "T", or a ticket
//       printer of type "E", "T" or "P": the raw kick to CashDrawerPrinter,
//       with the code's own bytes;
//   "E": also the drawer report;
//   "U": the USB drawer (its errors logged and swallowed).
// The tests after "N" run one after another, so a printer type that
// carries the drawer with code "E" or "U" does both. Codes compare exactly
// (trailing blanks of the stored field aside). A kick or a report that
// fails, and a code that opens nothing, go to `Failed`; an empty code
// means no drawer. Nothing happens while no operator is signed in.
void SBCajaRegClick(const DrawerButton& b);

// The device file that stands for the second printer port ("lpt2"), which
// a shop's setting names.
inline constexpr const char* kDefaultLpt2Device = "/dev/lp1";

// Writes ESC "p" NUL "0" CR LF (1B 70 00 30 0D 0A) to the printer port
// device. A device that cannot be opened or written raises
// devices::SpoolError.
void OpenDrawer(const std::string& lpt2Device = kDefaultLpt2Device);

}  // namespace counter
