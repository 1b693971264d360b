#include "app/drawer.h"

#include "app/trim.h"
#include "platform/devices/device_log.h"
#include "platform/devices/spooler.h"

namespace counter {

void SBCajaRegClick(const DrawerButton& b) {
  if (b.OperatorHolder.empty()) return;
  const std::string code = app::TrimRight(b.CashDrawer);
  std::string printerType = app::TrimRight(b.InvoiceForm);
  if (printerType == "T" || printerType == "P") printerType = "E";
  if (code == "N") return;
  auto failed = [&](const std::exception& e) {
    if (b.Failed) b.Failed(b.CashDrawerPrinter, e);
    else devices::LogDeviceError(std::string("cash drawer: ") + e.what());
  };
  // Every code the settings offer for a drawer wired to a printer kicks
  // through it with its own bytes: the Epson code "E" too (its report alone
  // cannot reach a drawer behind a raw queue), and the kick codes of the
  // other printer makes, which otherwise would open nothing.
  static const char* const kKickCodes[] = {"1", "2", "3", "P", "E", "C", "S", "s", "T"};
  bool kick = printerType == "E";
  for (const char* k : kKickCodes) kick = kick || code == k;
  if (kick) {
    try {
      app::PopCashDrawer(b.CashDrawerPrinter, app::DrawerSource{b.sys, code, b.TblCdrwC});
    } catch (const std::exception& e) {
      failed(e);
    }
  }
  if (code == "E" && b.PrintDrawerReport) {
    try {
      b.PrintDrawerReport();
    } catch (const std::exception& e) {
      failed(e);
    }
  }
  if (code == "U" && b.Usb) {
    b.Usb->GetHandle(b.ShowUsbHandle);
    b.Usb->Open();
  }
  if (!kick && code != "U" && !code.empty()) failed(app::DrawerCodeUnknown(code));
}

void OpenDrawer(const std::string& lpt2Device) {
  devices::DeviceSpooler(lpt2Device).SendRaw("", std::string("\x1bp\x00" "0\r\n", 6), "Cash Drawer POP");
}

}  // namespace counter
