#pragma once
// Libraries the program opens on their first use instead of at its start.
//
// Mail and HTTPS (libcurl), the print spooler (CUPS), the system voice
// (espeak-ng), bar codes (zint) and operator passwords (libsodium) bring
// some fifty shared libraries with them; none is needed to show the main
// window, and loading and relocating them at every start cost the counter
// a noticeable part of its start. The program is not linked against them:
// late_bound.cpp defines each of their functions the program calls, and
// each opens its library on the first call and calls the library's own.
// The code that uses them includes their headers and calls them as usual.
//
// A library missing on the computer is said when the feature is used: the
// call throws `MissingLibrary`, whose text names the library and what it
// is for. Entry points that have an error type of their own (the spooler's,
// the reports') call `RequireLibrary` first and say it in their own type.

#include <stdexcept>
#include <string>

namespace devices {

struct LateLibrary {
  const char* file;     // the name the loader searches for, with its version
  const char* purpose;  // what it is for, in the operator's words
};

extern const LateLibrary kMailLibrary;      // libcurl: mail and HTTPS
extern const LateLibrary kSpoolerLibrary;   // CUPS: the print spooler
extern const LateLibrary kVoiceLibrary;     // espeak-ng: the system voice
extern const LateLibrary kBarcodeLibrary;   // zint: bar codes
extern const LateLibrary kPasswordLibrary;  // libsodium: operator passwords

class MissingLibrary : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opens the library once (the later calls find it open); throws
// MissingLibrary when it cannot be opened.
void RequireLibrary(const LateLibrary& lib);

// The address of one of the library's functions; throws MissingLibrary
// when the library or the function is missing.
void* LateSymbol(const LateLibrary& lib, const char* name);

// Whether this loader has opened the library.
bool LibraryLoaded(const LateLibrary& lib);

}  // namespace devices
