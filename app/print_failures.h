#pragma once
// What the operator is told when a receipt, a tag or the cash drawer did not
// print: which job, on which printer, and why, in the screen's language.
// A print job never undoes what was saved, but it is never lost in silence
// either: the first failure of a run of jobs is shown, the ones after it
// (the same dead printer, most likely) go to the log.

#include <exception>
#include <string>

#include "app/operator_words.h"
#include "app/raw_printing.h"
#include "platform/devices/device_log.h"
#include "platform/devices/spooler.h"
#include "platform/ui/dialogs.h"

namespace app {

// The layout a report asked for by name and did not find in the report
// table (the report layer says: Report template "NAME" not found); "" for
// any other error.
inline std::string MissingLayout(const std::exception& e) {
  const std::string what = e.what();
  const std::string head = "Report template \"", tail = "\" not found";
  if (what.size() <= head.size() + tail.size() || what.compare(0, head.size(), head) != 0 ||
      what.compare(what.size() - tail.size(), tail.size(), tail) != 0)
    return {};
  return what.substr(head.size(), what.size() - head.size() - tail.size());
}

// Why a print job failed, in the operator's words. The spooler's and the
// report layer's own texts are English; the kinds they report are named
// here, and anything else is shown as it came.
inline std::string PrintFailureReason(const std::exception& e) {
  const bool en = EnglishScreens();
  const std::string missing = en ? "the printer is not available" : "la impresora no existe o no responde";
  auto failed = [&](const char* what) {
    return (en ? "the print job failed (" : "el trabajo de impresion fallo (") + std::string(what) + ")";
  };
  if (const std::string layout = MissingLayout(e); !layout.empty())
    return en ? "the layout \"" + layout + "\" is missing from the report table"
              : "falta el formato \"" + layout + "\" en la tabla de formatos";
  if (dynamic_cast<const ERAWPrintErrorPrinterName*>(&e)) return missing;
  if (dynamic_cast<const ERAWPrintError*>(&e)) return failed(e.what());
  if (auto* s = dynamic_cast<const devices::SpoolError*>(&e))
    return s->kind() == devices::SpoolError::QueueMissing ? missing : failed(s->what());
  // A report that reached the spooler carries the spooler's error inside.
  try {
    std::rethrow_if_nested(e);
  } catch (const devices::SpoolError& s) {
    return s.kind() == devices::SpoolError::QueueMissing ? missing : failed(s.what());
  } catch (...) {
  }
  return e.what();
}

// "No se imprimio el recibo de la factura 1001 en la impresora "Recibos":
// la impresora no existe o no responde. La factura quedo guardada."
// `headEs` / `headEn` say what did not happen ("No se imprimio el recibo",
// "The receipt was not printed"); `ticket` may be empty (the drawer); an
// empty printer is the default printer.
inline std::string PrintFailureText(const std::string& headEs, const std::string& headEn, const std::string& ticket,
                                    const std::string& printer, const std::exception& e) {
  const bool en = EnglishScreens();
  const std::string where = printer.empty() ? (en ? "the default printer" : "la impresora predeterminada")
                                            : (en ? "the printer \"" : "la impresora \"") + printer + "\"";
  std::string text = en ? headEn + (ticket.empty() ? "" : " for ticket " + ticket) + " on " + where
                        : headEs + (ticket.empty() ? "" : " de la factura " + ticket) + " en " + where;
  std::string reason = PrintFailureReason(e);
  while (!reason.empty() && reason.back() == '.') reason.pop_back();
  text += ": " + reason + ".";
  if (!ticket.empty()) text += en ? " The ticket is saved." : " La factura quedo guardada.";
  return text;
}

// Why the cash drawer did not open: the printer and the reason, or the
// code that opens no drawer and the codes that do.
inline std::string DrawerFailureText(const std::string& printer, const std::exception& e) {
  if (auto* c = dynamic_cast<const DrawerCodeUnknown*>(&e))
    return InScreenLanguage(
        "La caja no se abre con el codigo de caja \"" + c->Code +
            "\": los codigos son N, 1, 2, 3, P, E, U, C, S, s y T (Sistema, Tipo de Cash Drawer).",
        "The cash drawer does not open with drawer code \"" + c->Code +
            "\": the codes are N, 1, 2, 3, P, E, U, C, S, s and T (System, drawer type).");
  return PrintFailureText("No se abrio la caja", "The cash drawer did not open", "", printer, e);
}

// Tells the first failure of a run of print jobs and logs the rest.
class PrintFailures {
 public:
  void Failed(const std::string& headEs, const std::string& headEn, const std::string& ticket,
              const std::string& printer, const std::exception& e) {
    const std::string text = PrintFailureText(headEs, headEn, ticket, printer, e);
    if (told_) {
      devices::LogDeviceError(text);
      return;
    }
    told_ = true;
    ui::ShowMessage(text);
  }
  void Reset() { told_ = false; }

 private:
  bool told_ = false;
};

}  // namespace app
