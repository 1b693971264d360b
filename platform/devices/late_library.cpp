/*
 * Opens shared libraries by file name on demand and finds functions in them. RequireLibrary and
 * LateSymbol both go through LateHandle, which fills one map kept under a mutex. LibraryLoaded
 * only reads that map, so asking opens nothing. Failures leave as MissingLibrary with a text meant
 * for the operator.
 */
#include "platform/devices/late_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

// The file names with their versions come from the build, which reads them
// from the development libraries it was configured with.
#ifndef KDB_LATE_CURL
#define KDB_LATE_CURL "libcurl.so.4"
#endif
#ifndef KDB_LATE_CUPS
#define KDB_LATE_CUPS "libcups.so.2"
#endif
#ifndef KDB_LATE_ESPEAKNG
#define KDB_LATE_ESPEAKNG "libespeak-ng.so.1"
#endif
#ifndef KDB_LATE_ZINT
#define KDB_LATE_ZINT "libzint.so.2.11"
#endif
#ifndef KDB_LATE_SODIUM
#define KDB_LATE_SODIUM "libsodium.so.23"
#endif

namespace devices {

const LateLibrary kMailLibrary{KDB_LATE_CURL, "mail and secure web requests"};
const LateLibrary kSpoolerLibrary{KDB_LATE_CUPS, "printing through the print spooler"};
const LateLibrary kVoiceLibrary{KDB_LATE_ESPEAKNG, "the spoken messages"};
const LateLibrary kBarcodeLibrary{KDB_LATE_ZINT, "bar codes"};
const LateLibrary kPasswordLibrary{KDB_LATE_SODIUM, "operator passwords"};

namespace {

std::mutex lateLibraryMutex;

// Open libraries by file name; never closed (their functions stay in use).
std::map<std::string, void*>& LateHandles() {
  // Callers hold lateLibraryMutex for as long as they use the map.
  static std::map<std::string, void*> handles;
  return handles;
}

void* LateHandle(const LateLibrary& lib) {
  std::lock_guard<std::mutex> lock(lateLibraryMutex);
  // The lookup adds a null entry, which stays when dlopen fails. The next call then tries again,
  // and LibraryLoaded has to test the pointer too.
  void*& handle = LateHandles()[lib.file];
  if (handle == nullptr) {
    // RTLD_NOW makes an unresolved function fail here, not in the middle of a later call.
    handle = dlopen(lib.file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      throw MissingLibrary(std::string("The library ") + lib.file + ", needed for " + lib.purpose +
                           ", cannot be loaded on this computer" + (why != nullptr ? std::string(": ") + why : "") +
                           ". Install it, or ask whoever looks after this computer to.");
    }
  }
  return handle;
}

}  // namespace

void RequireLibrary(const LateLibrary& lib) { (void)LateHandle(lib); }

void* LateSymbol(const LateLibrary& lib, const char* name) {
  // Comes before the lock: LateHandle takes the same mutex, which is not recursive, so the other
  // order would deadlock.
  void* handle = LateHandle(lib);
  std::lock_guard<std::mutex> lock(lateLibraryMutex);
  dlerror();
  void* fn = dlsym(handle, name);
  if (fn == nullptr)
    throw MissingLibrary(std::string("The library ") + lib.file + ", needed for " + lib.purpose + ", has no " + name +
                         "; it is not the version this program was built for.");
  return fn;
}

bool LibraryLoaded(const LateLibrary& lib) {
  std::lock_guard<std::mutex> lock(lateLibraryMutex);
  const auto it = LateHandles().find(lib.file);
  return it != LateHandles().end() && it->second != nullptr;
}

}  // namespace devices
