#pragma once
// Short byte strings sent straight to a printer as raw jobs, past any
// driver: the five-byte kick that opens a cash drawer wired to a receipt
// printer, and the lines and cuts of garment tags on an impact tag printer.
// Jobs go through the spooler seam (devices::TheSpooler()).
//
// Drawer codes (one character) and the kick each sends:
//   any code not below ("1" among them)  1B 70 30 37 79
//   "P" or "3"                           07 70 00 00 00
//   "C"                                  1B 70 00 32 FA
//   "S"                                  1B 70 00 22 55
//   "T"                                  1B 7A 31 07 F0
//   "s"                                  1B 70 01 19 F0
//   "2"                                  1B and the first characters of Str1..Str4
//                                        of the CashDrwCode row (an empty field: 00)
// Codes compare exactly ("S" and "s" differ).

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "app/system_seams.h"
#include "platform/devices/usb_drawer.h"

namespace kdb {
class TKDBTable;
}

namespace app {

// A raw job that failed.
class ERAWPrintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A printer that cannot be found or opened; no default printer.
class ERAWPrintErrorPrinterName : public ERAWPrintError {
 public:
  using ERAWPrintError::ERAWPrintError;
};

// A drawer code that no way of opening the drawer takes.
class DrawerCodeUnknown : public std::runtime_error {
 public:
  explicit DrawerCodeUnknown(const std::string& code)
      : std::runtime_error("The drawer code \"" + code + "\" opens no drawer."), Code(code) {}
  std::string Code;
};

[[noreturn]] void RaiseDrawerPrintError();
[[noreturn]] void RaiseTagPrintError();

// UTF-8 text in the printers' ANSI code page (the engine's CP1252); a
// character the code page has not becomes "?".
std::string AnsiText(std::string_view utf8);

// The drawer code the kick follows: the "cashdrw" environment value when
// its first character is one of 1 2 3 E F N P (the whole value then),
// else the system row's CashDrawer.
std::string CashDrawerCode(const SystemSeams& sys, const std::string& systemCashDrawer);

// The first characters of Str1..Str4 of the CashDrwCode row (opened when
// closed and moved to its first row); empty fields give empty texts.
std::array<std::string, 4> CashDrwCodeRow(kdb::TKDBTable& table);

// The five kick bytes of a code; `userCode` is asked only for code "2".
std::string KickBytes(const std::string& code, const std::function<std::array<std::string, 4>()>& userCode);

// The spooler's default printer. ERAWPrintErrorPrinterName "No default
// printer found." when there is none or the spooler cannot be asked.
std::string DefaultPrinterName();

// Where a drawer's code and user code come from.
struct DrawerSource {
  const SystemSeams& sys;
  std::string systemCashDrawer;          // the system row's CashDrawer
  kdb::TKDBTable* cashDrwCode = nullptr; // the data module's CashDrwCode table (code "2")
};

// Sends the kick of the current drawer code to `printerName` (the default
// printer when empty) as one raw job "Cash Drawer POP". True on success;
// every failure raises (ERAWPrintErrorPrinterName for the printer,
// ERAWPrintError for the job), and nothing half-sent prints.
bool PopCashDrawer(const std::string& printerName, const DrawerSource& source);

// The bytes of one tag piece. `ansiText` is the tag text already padded and
// converted; a position past its end gives a zero byte. An unknown mode
// gives no bytes.
std::string TagBytes(const std::string& mode, std::string_view ansiText);     // the TMu200 routine
std::string TagBytesST(const std::string& mode, std::string_view ansiText);   // the Star routine

// Sends one tag piece (a line: "1", "EP", "2"; a trailer: "cut", "CRcut",
// "cutT") to the tag printer of the settings store (the default printer
// when that is empty) as one raw job "Tags TMu200". `printerName` is not
// used: tags always go to the tag printer. An unknown mode spools an empty
// job. True on success; every failure raises (the job error "Tag print
// error").
bool PrintRawTag(const TVariablesStore& settings, const std::string& printerName, const std::string& text,
                 const std::string& mode);
// The same for the Star tag printer ("Tags SP500"; modes "1", "2", "cut",
// "CRcut", "Rev").
bool PrintRawTagST(const TVariablesStore& settings, const std::string& printerName, const std::string& text,
                   const std::string& mode);

// One piece of a raw tag: the routine (the Star one or not), its mode and
// the text it gets.
struct RawTagPiece {
  bool Star = false;
  std::string Mode;
  std::string Text;
  bool operator==(const RawTagPiece&) const = default;
};
// Sends the pieces of one tag, their bytes one after another, as one raw
// job to the tag printer ("Tags SP500" when every piece is a Star piece,
// else "Tags TMu200"), so that no other job can land between the lines of
// a tag. True on success; every failure raises as PrintRawTag does.
bool PrintRawTagJob(const TVariablesStore& settings, const std::vector<RawTagPiece>& pieces);

// The USB cash drawer: its maker's library, loaded at run time from the
// system's library path. Every failure is logged and swallowed.
inline constexpr const char* kUsbDrawerLibrary = "libMSPOS_USB.so";
devices::UsbDrawer& UsbDrawer();
// Asks the library for the drawer's handle (argument 0) and keeps it;
// `shown` puts it in the drawer form's label when that form exists.
void GetUSBDrawerHandle(const std::function<void(int)>& shown = {});
// Opens the drawer with the kept handle. Call GetUSBDrawerHandle first.
void OpenUSBDrawer();

}  // namespace app
