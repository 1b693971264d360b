/*
 * Opens a cash drawer through a vendor library loaded at run time. GetHandle fetches a drawer
 * handle and stores it, and Open passes the stored handle on, so GetHandle belongs first. Both
 * find their function through Symbol, which loads the library on first use; failures are logged
 * and not thrown.
 */
#include "platform/devices/usb_drawer.h"

#include <dlfcn.h>

#include <cstdio>
#include <exception>

namespace devices {

void LogDeviceError(const std::string& what) { std::fprintf(stderr, "kalvo: device: %s\n", what.c_str()); }

UsbDrawer::UsbDrawer(std::string library) : FLibrary(std::move(library)) {}

UsbDrawer::~UsbDrawer() {
  if (FLib) dlclose(FLib);
}

void* UsbDrawer::Symbol(const char* name) {
  // A failed load leaves FLib null, so each later call tries, and logs, again. RTLD_NOW makes
  // unresolved functions show up here and not in the middle of a call.
  if (!FLib) FLib = dlopen(FLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!FLib) {
    const char* e = dlerror();
    LogDeviceError("USB drawer library \"" + FLibrary + "\" cannot be loaded: " + (e ? e : "unknown error"));
    return nullptr;
  }
  void* s = dlsym(FLib, name);
  if (!s) LogDeviceError("USB drawer library \"" + FLibrary + "\" has no " + name);
  return s;
}

void UsbDrawer::GetHandle(const std::function<void(int)>& shown) {
  try {
    auto get = reinterpret_cast<int (*)(int)>(Symbol("GetDrawerHandle"));
    if (!get) return;
    FHandle = get(0);
    // Runs inside the try, so an exception from the callback is logged too.
    if (shown) shown(FHandle);
  } catch (const std::exception& e) {
    LogDeviceError(std::string("USB drawer: ") + e.what());
  } catch (...) {
    LogDeviceError("USB drawer: unknown failure");
  }
}

void UsbDrawer::Open() {
  try {
    auto open = reinterpret_cast<void (*)(int)>(Symbol("OpenDrawer"));
    if (open) open(FHandle);
  } catch (const std::exception& e) {
    LogDeviceError(std::string("USB drawer: ") + e.what());
  } catch (...) {
    LogDeviceError("USB drawer: unknown failure");
  }
}

}  // namespace devices
