#include "counter/drawer.h"

#include "platform/devices/spooler.h"

namespace counter {

void SBCajaRegClick(const DrawerButton& b) {
  if (b.OperatorHolder.empty()) return;
  const std::string& code = b.CashDrawer;
  std::string printerType = b.InvoiceForm;
  if (printerType == "T" || printerType == "P") printerType = "E";
  if (code == "N") return;
  // Code "E" kicks too, whatever the ticket printer: the drawer opens
  // before its report prints.
  if (code == "1" || code == "2" || code == "3" || code == "P" || code == "E" || printerType == "E") {
    try {
      app::PopCashDrawer(b.CashDrawerPrinter, app::DrawerSource{b.sys, b.CashDrawer, b.TblCdrwC});
    } catch (const std::exception& e) {
      // The drawer is a convenience: the counter goes on without it.
      devices::LogDeviceError(std::string("cash drawer: ") + e.what());
    }
  }
  if (code == "E" && b.PrintDrawerReport) b.PrintDrawerReport();
  if (code == "U" && b.Usb) {
    b.Usb->GetHandle(b.ShowUsbHandle);
    b.Usb->Open();
  }
}

void OpenDrawer(const std::string& lpt2Device) {
  devices::DeviceSpooler(lpt2Device).SendRaw("", std::string("\x1bp\x00" "0\r\n", 6), "Cash Drawer POP");
}

}  // namespace counter
