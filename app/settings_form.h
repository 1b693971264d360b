#pragma once
// The settings form `TEnterSysTF`: the system row's fields and its two flag
// strings, the client and ticket number series, the discount choices, and
// the workstation's INI file (its three printers, its language, its whole
// text). Three pages: "Inf Compania", "Imprimir y Tags", "Operadores".
//
// Who may change what. The form opens for viewing to whoever the menu item
// admits; tax rates, counters, flags (some of which give rank 3 more
// rights), the operator choice and the INI file are changed only by a
// signed-in operator of rank 4 or more. Below that every control is read
// only and a flag or choice clicked says "Operador no autorizado ".
//
// INI copies (app/settings.h): the form shows and writes `FileName`, first
// the common copy when it exists, else the program folder's; its save
// action writes the memo's text to the system-folder copy and to the
// common copy, where the settings store reads it at the next start. A
// missing file shows as an empty text, so a fresh installation is
// configured from here.
//
// Printer lists: the names of the installed queues come from
// `PrinterNames` (the devices' queue list plugs in there); until then the
// list is empty and the queue name is typed.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/system_seams.h"
#include "engine/dataset/kdb_table.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace app {

class TPosF;

// Flags with a check box: number, caption, page (0..2), hidden.
struct FlagBox {
  int flag;
  const char* caption;
  int page;
  bool hidden;
};
const std::vector<FlagBox>& FlagBoxes();

// The toggle of flag n on the two strings: both padded with "." to 35, then
// flag n's stored character flipped (45 and 46 in Inv_Text6 at 5 and 6).
void ToggleFlag(std::string& invText9, std::string& invText6, int flag);
// Whether flag n is on in the strings.
bool FlagShownOn(const std::string& invText9, const std::string& invText6, int flag);

// The lists of the three type fields and the language ("shown\tstored").
const std::vector<std::string>& InvoiceFormItems();
const std::vector<std::string>& CashDrawerItems();
const std::vector<std::string>& TagSubrutineItems();
const std::vector<std::pair<std::string, std::string>>& LanguageItems();

// The installed printers' names; empty until a queue list is plugged in.
extern std::function<std::vector<std::string>()> PrinterNames;

inline constexpr const char* kSaveChangesText = "Save changes?";

class TEnterSysTF : public ui::Form {
 public:
  explicit TEnterSysTF(TPosF* pos);
  ~TEnterSysTF() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void SBsetflagsClick(ui::Component* Sender);
  void CBclkClick(ui::Component* Sender);
  void RGOperClick(ui::Component* Sender);
  void BtnSaveIniFileClick(ui::Component* Sender);
  void InvoicePrinterChosen();
  void DrawerPrinterChosen();
  void TagPrinterChosen();
  void LanguageChosen();

  std::string FileName;  // the INI file shown and written
  const SystemSeams* Sys = nullptr;
  bool CanEdit() const { return canEdit_; }
  TPosF* pos() const { return pos_; }

  std::unique_ptr<kdb::TComponent> parts_;
  kdb::TKDBTable *wwTblsys = nullptr, *TblDisc = nullptr, *TblSystemINum = nullptr, *wwTbliCNum = nullptr,
                 *TblInvNumF6 = nullptr;
  kdb::TDataSource *wwDSSys = nullptr, *DSDisc = nullptr, *DSSysINum = nullptr, *DSCliN = nullptr,
                   *DMInvNumF6 = nullptr;

  ui::PageControl PageControl1{this, "PageControl1"};
  ui::TabSheet TabSheet1{&PageControl1, "TabSheet1", "Inf Compania"};
  ui::TabSheet TabSheet2{&PageControl1, "TabSheet2", "Imprimir y Tags"};
  ui::TabSheet TabSheet3{&PageControl1, "TabSheet3", "Operadores"};
  // Inf Compania
  ui::DBEdit EdName{&TabSheet1, "EdName"}, EdAdd1{&TabSheet1, "EdAdd1"}, EdAdd2{&TabSheet1, "EdAdd2"},
      EdAdd3{&TabSheet1, "EdAdd3"}, EdInvText1{&TabSheet1, "EdInvText1"}, EdDueHour{&TabSheet1, "EdDueHour"},
      EdInvText2{&TabSheet1, "EdInvText2"}, EdCashDrKeybOpen{&TabSheet1, "EdCashDrKeybOpen"};
  // The tax rates, shown and typed as percentages (7 is 7 %) and stored in
  // the system row as the fractions the save computes with (0.07); each
  // written to the row when its box is left, kept pending with the row.
  ui::Edit EdTax1{&TabSheet1, "EdTax1"}, EdTax2{&TabSheet1, "EdTax2"};
  ui::Label LabTax1Unit{&TabSheet1, "LabTax1Unit", "%"}, LabTax2Unit{&TabSheet1, "LabTax2Unit", "%"};
  // The client counter: shown when the form opens, written (under the
  // row's lock for that moment only) when the form closes with another
  // value typed. The row is never held while the form is open.
  ui::Edit EdClientNum{&TabSheet1, "EdClientNum"};
  ui::DBComboBox CBAreaCode{&TabSheet1, "CBAreaCode"};
  ui::DBComboBox CBPrintInvOnTop{&TabSheet1, "CBPrintInvOnTop"};
  ui::DBGrid GridDisc{&TabSheet1, "GridDisc"};
  ui::Button BtnLang{&TabSheet1, "BtnLang", "Lenguaje del programa"};
  ui::ComboBox CBLang{&TabSheet1, "CBLang"};
  // The receipt shown on the screen instead of printed: the "?S" mark the
  // printing reads in the third address line, set and cleared here.
  ui::CheckBox CBScreenReceipt{&TabSheet1, "CBScreenReceipt", "Recibo en pantalla (vista previa)"};
  // Imprimir y Tags
  ui::DBComboBox CBInvoiceForm{&TabSheet2, "CBInvoiceForm"};
  ui::ComboBox CBInvoicePrinter{&TabSheet2, "CBInvoicePrinter"};
  ui::DBComboBox CBCashDrawer{&TabSheet2, "CBCashDrawer"};
  ui::ComboBox CBDrawerPrinter{&TabSheet2, "CBDrawerPrinter"};
  ui::DBComboBox CBTagSubrutine{&TabSheet2, "CBTagSubrutine"};
  ui::ComboBox CBTagPrinter{&TabSheet2, "CBTagPrinter"};
  ui::DBEdit EdInvNumF5{&TabSheet2, "EdInvNumF5"}, EdInvNumF6{&TabSheet2, "EdInvNumF6"},
      EdAddBlankLineTop{&TabSheet2, "EdAddBlankLineTop"};
  ui::DBMemo MemoDunning{&TabSheet2, "MemoDunning"};
  ui::Label LabSP500{&TabSheet2, "LabSP500", "EL SP500 debe usar Star Emulation"};
  ui::Button BtnCodigos{&TabSheet2, "BtnCodigos", "Codigos"};
  ui::Button BtnBalanza{&TabSheet2, "BtnBalanza", "Precios Balanza "};
  ui::Button BtnCupon{&TabSheet2, "BtnCupon", "Cupon Automatico"};
  ui::Button BtnAlmacenaje{&TabSheet2, "BtnAlmacenaje", "Cargo Almacenaje"};
  // Operadores
  ui::RadioGroup RGOper{&TabSheet3, "RGOper", "Mas de 1 Oper."};
  ui::Label OperLab{&TabSheet3, "OperLab"};
  // Beside the pages
  ui::Memo MemoIni{this, "MemoIni"};
  ui::SpeedButton SBsetflags{this, "SBsetflags", "Flags"};
  ui::Button BtnSaveIniFile{this, "BtnSaveIniFile", "Guarda Cambio en IniFile"};
  ui::ListBox ListAreaCodes{this, "ListAreaCodes"};
  ui::DBNavigator Nav{this, "Nav"};
  ui::Button BtnClose{this, "BtnClose", "Cerrar"};
  ui::Label LabFolder{this, "LabFolder"};
  ui::Label LabFlags9{this, "LabFlags9"};
  ui::Label LabFlags6{this, "LabFlags6"};
  ui::Label LabIniPath{this, "LabIniPath"};
  ui::Image Logo{this, "Logo"};
  // The flag check boxes, the flag number as their tag.
  std::vector<ui::CheckBox*> FlagChecks;
  ui::CheckBox* FlagCheck(int flag) const;

 private:
  void AddLabel(ui::Control& page, const std::string& caption, int left, int top);
  std::string CommonCopy() const;     // "" when it does not exist
  std::string CommonFolder() const;   // <common>/Kalvo
  std::string SystemCopy() const;
  std::string CommonIni() const;
  std::string ProgramIniCopy() const;
  bool SaveMemo(const std::string& path);
  void ReloadMemo();
  void WriteIni(const std::string& section, const std::string& key, const std::string& value);
  bool Refused();
  void ShowOperChoice();
  void ScreenReceiptClick();

  TPosF* pos_;
  std::unique_ptr<SystemSeams> ownSys_;
  bool setupcb = false;
  bool filling_ = false;  // the printer and language lists are being filled
  bool canEdit_ = false;
  std::string shownClientNum_;  // the client counter as shown on opening
  // Takes a tax rate box's text into the system row (asked first when it
  // reads below 1 %); false when it was refused.
  bool TaxRateLeft(ui::Edit& box, const char* field, const char* caption);
  // Writes a changed client counter; false when it could not be written
  // (the reason was shown).
  bool WriteClientCounter();
  std::string shownInvoicePrinter_, shownDrawerPrinter_, shownTagPrinter_;
};

class FormRegistry;
// Registers the forms the settings form opens: the scale settings
// "TBalanceSetF", the stocking fee "TStockingFeeF" and the drawer code
// "TEnterCDrwCodeF" (kept for the run when there is a data module).
void RegisterSettingsSubForms(FormRegistry& r);

}  // namespace app
