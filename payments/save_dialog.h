#pragma once
// The save dialog TSaveInvF ("DESEA GUARDAR LA FACTURA?") and the discount
// question TDiscDlgF that the counter shows while saving a ticket.
//
// The save dialog's modal results are the ones the counter acts on:
//   1 (mrOk)     OK, and "OK  y nueva\r\nFact con cliente" after it has
//                prepared the next ticket for the same client
//   7 (mrNo)     No: the ticket is not saved
//   6 (mrYes)    "&Pago Adelanta": save and take a prepayment
//   5 (mrIgnore) "OK sin Tags": save without printing tags
// Its buttons, captions, check boxes and presets are the dialog's own; the
// counter reads one SaveChoice back (ChoiceOf).
//
// Fields of the main window written on close: printYN, printsolo1 and
// FastTicket ("a" when the box is ticked, "" when not); the "y nueva"
// button writes splitcli, Splitcli2, SplitTime, SplitDate and SplitOper.

#include <optional>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace app {
class TPosF;
}
namespace kdb {
class TField;
}

namespace payments {

// The follow-on ticket's due day and time travel in the main window's text
// fields SplitDate and SplitTime: written as the engine's day number in
// full (a date's own text, "2026-01-06", read back as a number is the year:
// day 2026, in 1905), "" for a field that holds nothing.
std::string HandOverDateTime(const kdb::TField& field);
// The day number handed over, or nothing when none was (or the text is not
// one of ours).
std::optional<double> HandedOverDateTime(const std::string& text);

inline constexpr int kSaveOk = 1, kSaveWithoutTags = 5, kSavePrepaid = 6, kSaveNo = 7;

// What crosses from the save dialog to the save.
struct SaveChoice {
  int Result = 0;             // the modal result, as above
  bool PrintInvoice = true;   // "Imprime Factura"
  bool PrintOnlyOne = false;  // "Imprime solo 1"
  bool SmallInvoice = false;  // "Factura Pequeña"
  bool NoTax = false;         // "Sin Impuesto"
  bool Route = false;         // "Ruta" chosen (else "Tienda")
};

class TSaveInvF : public ui::Form {
 public:
  // pos: the main window whose ticket is being saved (its system row,
  // client and hand-over fields); may be null in a picture.
  explicit TSaveInvF(app::TPosF* pos);

  void FormActivate(ui::Component* Sender);
  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void BitBtn5Click(ui::Component* Sender);

  // The choice after the dialog closed with `result`.
  SaveChoice ChoiceOf(int result) const;

  ui::Label Label1{this, "Label1", "DESEA GUARDAR LA FACTURA?"};
  ui::Label LabTotal{this, "LabTotal"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "OK"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "No"};
  ui::BitBtn BitBtn3{this, "BitBtn3", "&Pago Adelanta"};
  ui::BitBtn BitBtn4{this, "BitBtn4", "OK sin Tags"};
  ui::BitBtn BitBtn5{this, "BitBtn5", "OK  y nueva\r\nFact con cliente"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Imprime Factura"};
  ui::CheckBox Solo1CheckB{this, "Solo1CheckB", "Imprime solo 1"};
  ui::CheckBox FastTCheckBox{this, "FastTCheckBox", "Factura Pequeña"};
  ui::CheckBox NoTaxCheckB{this, "NoTaxCheckB", "Sin Impuesto"};
  ui::RadioGroup RGRoute{this, "RGRoute"};

 private:
  app::TPosF* pos_;
};

// The automatic-discount question: the caller shows one of the two
// captions. OK (default, focused) gives mrOk, Cancel mrCancel, No mrNo.
class TDiscDlgF : public ui::Form {
 public:
  TDiscDlgF();
  ui::Label DescAutoLab{this, "DescAutoLab", "Desea dar  Descuento Automatico?"};
  ui::Label PrepagoLab{this, "PrepagoLab", "Descuento Por Prepago?"};
  ui::BitBtn OKBtn{this, "OKBtn", "OK"};
  ui::BitBtn CancelBtn{this, "CancelBtn", "Cancel"};
  ui::BitBtn NoBtn{this, "NoBtn", "No"};
};

// Registers both dialogs by class name with the program's forms.
void RegisterSaveDialogs();

}  // namespace payments
