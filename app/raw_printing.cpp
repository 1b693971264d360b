#include "app/raw_printing.h"

#include <cstdio>

#include "engine/dataset/kdb_table.h"
#include "engine/dataset/kdb_text.h"
#include "platform/devices/spooler.h"

namespace app {

namespace {

constexpr const char* kDrawerDocument = "Cash Drawer POP";
constexpr const char* kTagDocument = "Tags TMu200";
constexpr const char* kStarTagDocument = "Tags SP500";
// Every tag line is padded so that the columns a mode sends exist.
constexpr const char* kTagPadding = "                      .";

// Length of the UTF-8 sequence led by `lead` (1 for a stray byte, which the
// conversion then refuses).
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::string FirstCharacter(const std::string& utf8) {
  if (utf8.empty()) return {};
  return utf8.substr(0, std::min(utf8.size(), SequenceLength(static_cast<unsigned char>(utf8[0]))));
}

// The bytes `from`..`to` (inclusive) of the text; zero bytes past its end.
std::string Columns(std::string_view text, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i <= to; ++i) out += i < text.size() ? text[i] : '\0';
  return out;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Sends one raw job, turning the spooler's failures into the two error
// kinds: a printer that is not there, or a job that failed (`raiseJob`).
void SendRaw(const std::string& printer, const std::string& bytes, const char* document,
             void (*raiseJob)()) {
  try {
    devices::TheSpooler().SendRaw(printer, bytes, document);
  } catch (const devices::SpoolError& e) {
    if (e.kind() == devices::SpoolError::QueueMissing)
      throw ERAWPrintErrorPrinterName("The printer \"" + printer + "\" is not available.");
    raiseJob();
  }
}

std::string TagPrinterOf(const TVariablesStore& settings) {
  return settings.TagPrinter.empty() ? DefaultPrinterName() : settings.TagPrinter;
}

}  // namespace

void RaiseDrawerPrintError() { throw ERAWPrintError("Error printing the document \"Epson Cash Drawer POP\"."); }
void RaiseTagPrintError() { throw ERAWPrintError("Error printing the document \"Tag print error\"."); }

std::string AnsiText(std::string_view utf8) {
  std::string out;
  if (kdb::TryToEngineText(utf8, out)) return out;
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    size_t n = std::min(utf8.size() - i, SequenceLength(static_cast<unsigned char>(utf8[i])));
    std::string one;
    out += kdb::TryToEngineText(utf8.substr(i, n), one) && one.size() == 1 ? one : "?";
    i += n;
  }
  return out;
}

std::string CashDrawerCode(const SystemSeams& sys, const std::string& systemCashDrawer) {
  std::optional<std::string> env = CashDrawerEnv(sys);
  if (env && !env->empty() && std::string_view("123EFNP").find((*env)[0]) != std::string_view::npos) return *env;
  return systemCashDrawer;
}

std::array<std::string, 4> CashDrwCodeRow(kdb::TKDBTable& table) {
  if (!table.Active()) {
    table.Open();
    table.First();
  }
  std::array<std::string, 4> out;
  for (int i = 0; i < 4; ++i) out[size_t(i)] = FirstCharacter(table.FieldByName("Str" + std::to_string(i + 1)).AsString());
  return out;
}

std::string KickBytes(const std::string& code, const std::function<std::array<std::string, 4>()>& userCode) {
  if (code == "P" || code == "3") return Bytes({0x07, 0x70, 0x00, 0x00, 0x00});
  if (code == "C") return Bytes({0x1B, 0x70, 0x00, 0x32, 0xFA});
  if (code == "S") return Bytes({0x1B, 0x70, 0x00, 0x22, 0x55});
  if (code == "T") return Bytes({0x1B, 0x7A, 0x31, 0x07, 0xF0});
  if (code == "s") return Bytes({0x1B, 0x70, 0x01, 0x19, 0xF0});
  if (code == "2") {
    std::string bytes = "\x1b";
    // An empty field has no character to send: a zero byte keeps the kick
    // five bytes long, as the printer expects.
    for (const std::string& c : userCode()) bytes += c.empty() ? std::string(1, '\0') : AnsiText(c).substr(0, 1);
    return bytes;
  }
  return Bytes({0x1B, 0x70, 0x30, 0x37, 0x79});
}

std::string DefaultPrinterName() {
  std::string name;
  try {
    name = devices::TheSpooler().DefaultPrinter();
  } catch (const devices::SpoolError& e) {
    // Said as no default printer below; the log keeps what the spooler said.
    std::fprintf(stderr, "kalvo: default printer: %s\n", e.what());
  }
  if (name.empty()) throw ERAWPrintErrorPrinterName("No default printer found.");
  return name;
}

bool PopCashDrawer(const std::string& printerName, const DrawerSource& source) {
  std::string code = CashDrawerCode(source.sys, source.systemCashDrawer);
  std::string bytes = KickBytes(code, [&] {
    if (!source.cashDrwCode) return std::array<std::string, 4>{};
    return CashDrwCodeRow(*source.cashDrwCode);
  });
  std::string printer = printerName.empty() ? DefaultPrinterName() : printerName;
  SendRaw(printer, bytes, kDrawerDocument, [] { RaiseDrawerPrintError(); });
  return true;
}

std::string TagBytes(const std::string& mode, std::string_view t) {
  if (mode == "1") return Bytes({0x00, 0x1B, 0x40, 0x1B, 0x50, 0x0D}) + Columns(t, 6, 36) + "\r\n";
  if (mode == "EP") return Bytes({0x1B, 0x40, 0x0D, 0x1B, 0x32, 0x12}) + Columns(t, 6, 36) + "\n\n";
  // The line feed that closes a double-size line: without it the initialise
  // command that starts the next line would discard the line on ESC/POS
  // printers.
  if (mode == "2") return Bytes({0x1B, 0x40, 0x00, 0x1B, 0x21, 0x30}) + Columns(t, 6, 22) + "\n";
  if (mode == "cut") return Bytes({0x1B, 0x40, 0x00, 0x1D, 0x56, 0x00});
  if (mode == "CRcut") return Bytes({0x1D, 0x56, 0x01, 0x31, 0x00, 0x00});
  if (mode == "cutT") return Bytes({0x1B, 0x40, 0x00, 0x00, 0x1B, 0x69});
  return {};
}

std::string TagBytesST(const std::string& mode, std::string_view t) {
  if (mode == "1") return Bytes({0x00, 0x1B, 0x40, 0x1B, 0x50, 0x0D}) + Columns(t, 6, 37);
  if (mode == "2") return Bytes({0x0E, 0x00, 0x00, 0x00, 0x00, 0x00}) + Columns(t, 6, 19) + std::string(18, '\0');
  if (mode == "cut") return Bytes({0x00, 0x1B, 0x64, 0x01, 0x00, 0x0D});
  if (mode == "CRcut") return Bytes({0x00, 0x1B, 0x64, 0x01, 0x00, 0x00});
  // The two bytes after the cut command are fill: zero bytes.
  if (mode == "Rev") return Bytes({0x1B, 0x64, 0x02, 0x32, 0x00, 0x00});
  return {};
}

bool PrintRawTag(const TVariablesStore& settings, const std::string&, const std::string& text,
                 const std::string& mode) {
  std::string bytes = TagBytes(mode, AnsiText(text + kTagPadding));
  SendRaw(TagPrinterOf(settings), bytes, kTagDocument, [] { RaiseTagPrintError(); });
  return true;
}

bool PrintRawTagST(const TVariablesStore& settings, const std::string&, const std::string& text,
                   const std::string& mode) {
  std::string bytes = TagBytesST(mode, AnsiText(text + kTagPadding));
  SendRaw(TagPrinterOf(settings), bytes, kStarTagDocument, [] { RaiseTagPrintError(); });
  return true;
}

bool PrintRawTagJob(const TVariablesStore& settings, const std::vector<RawTagPiece>& pieces) {
  std::string bytes;
  bool allStar = !pieces.empty();
  for (const RawTagPiece& p : pieces) {
    const std::string text = AnsiText(p.Text + kTagPadding);
    bytes += p.Star ? TagBytesST(p.Mode, text) : TagBytes(p.Mode, text);
    allStar = allStar && p.Star;
  }
  SendRaw(TagPrinterOf(settings), bytes, allStar ? kStarTagDocument : kTagDocument, [] { RaiseTagPrintError(); });
  return true;
}

devices::UsbDrawer& UsbDrawer() {
  static devices::UsbDrawer drawer(kUsbDrawerLibrary);
  return drawer;
}

void GetUSBDrawerHandle(const std::function<void(int)>& shown) { UsbDrawer().GetHandle(shown); }

void OpenUSBDrawer() { UsbDrawer().Open(); }

}  // namespace app
