#pragma once
// A cash drawer on USB, driven by its maker's library loaded at run time.
// The library exports `int GetDrawerHandle(int)` and `void OpenDrawer(int)`.
// A drawer is a convenience, never a reason to stop the counter: every
// failure (no library, a missing function, a failing call) is logged and
// swallowed, and the drawer simply stays shut.

#include <functional>
#include <string>

#include "platform/devices/device_log.h"

namespace devices {

class UsbDrawer {
 public:
  // `library`: a path, or a name looked up on the system's library path.
  explicit UsbDrawer(std::string library);
  ~UsbDrawer();
  UsbDrawer(const UsbDrawer&) = delete;
  UsbDrawer& operator=(const UsbDrawer&) = delete;
  // Asks the library for the drawer's handle (argument 0) and keeps it;
  // `shown` receives it. Logs and swallows every failure.
  void GetHandle(const std::function<void(int)>& shown = {});
  // Opens the drawer with the kept handle. Logs and swallows every failure.
  void Open();
  int Handle() const { return FHandle; }

 private:
  void* Symbol(const char* name);
  std::string FLibrary;
  void* FLib = nullptr;
  int FHandle = 0;
};

}  // namespace devices
