/*
 * Builds and runs the form that edits the company row, the counters, the flag characters and the
 * INI file. The constructor makes the tables, binds the controls and wires the handlers; FormShow
 * then opens the tables, fills the boxes and sets canEdit_, on which the handlers rely. Changes to
 * the company row stay pending until they are posted or FormClose asks about them, whereas a
 * chosen printer or language is written to the INI file at once. While code sets controls itself,
 * setupcb and filling_ keep the handlers from taking that for the operator's choice. The last part
 * registers the sub-forms opened from the buttons.
 */
#include "app/settings_form.h"

#include <filesystem>

#include "app/field_checks.h"
#include "app/form_helpers.h"
#include "app/numbering.h"
#include "app/operator_words.h"
#include "app/kept_forms.h"
#include "app/maintenance_forms.h"
#include "app/scale_settings_forms.h"
#include "app/main_shell.h"
#include "app/main_window.h"
#include "app/menu_panel.h"
#include "app/settings.h"
#include "app/shared.h"
#include "app/trim.h"
#include "platform/cfg/ini_file.h"
#include "platform/devices/spooler.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace app {

namespace fs = std::filesystem;

// The printer lists offer the queues the spooler knows; with no spooler
// reachable the lists are empty and a queue name is typed.
std::function<std::vector<std::string>()> PrinterNames = [] {
  try {
    return devices::TheSpooler().Printers();
  } catch (const devices::SpoolError& e) {
    // Only a spooler error is turned into an empty list; any other exception goes on to the
    // caller.
    LogProgramError("printer list", e.what());
    return std::vector<std::string>{};
  }
};

namespace {

std::string Padded(std::string s) {
  // Missing positions are filled with dots, the mark for a flag that is off, so that a flag's
  // position can be indexed. A text already long enough is returned unchanged.
  if (s.size() < std::size_t(kFlagCount)) s.append(std::size_t(kFlagCount) - s.size(), '.');
  return s;
}

}  // namespace

const std::vector<FlagBox>& FlagBoxes() {
  // Each row gives the flag number, the caption, the page as an index into the constructor's pages
  // array (0 to 2) and whether the box is hidden. The order of the rows is the order of the boxes
  // from top to bottom on their page. A number that ToggleFlag does not handle would give a box
  // that changes nothing.
  static const std::vector<FlagBox> boxes = {
      {1, "Opr 3 Puede Hacer Rep Gerente", 2, false},
      {2, "Oper 3 puede Cambiar Menu Precio", 2, false},
      {3, "Oper 3 Abre Caja", 2, false},
      {6, "Preguntar en alteraciones", 1, false},
      {7, "Imprimir Recibo", 1, false},
      {8, "Oper 3 no  cambiar precios en fact", 2, false},
      {9, "Esconder # conveyor 9", 0, false},
      {10, "Esconder Precios en TM88", 1, false},
      {11, "Pago Targeta X comput", 0, false},
      {14, "Escoder # Telefono", 1, false},
      {16, "Factura adicional", 1, true},
      {18, "Imprimir Memo Alteracion", 1, false},
      {19, "Solicitar Correo Electronico", 0, false},
      {21, "2da Conrib =(total+tax1)xtax2", 0, false},
      {22, "Contrib incluido en 1pr Tax", 0, false},
      {26, "Forzar Colores Factura", 1, false},
      {31, "Balanza ultimo menu", 1, false},
      {35, "Contribucion x Departamento 35", 0, false},
      {45, "Tag adicionles en Tm220 Alteraciones", 1, true},
      {46, "Forzar Reconeccion Network", 0, false},
  };
  return boxes;
}

void ToggleFlag(std::string& invText9, std::string& invText6, int flag) {
  // Both texts are padded whatever the flag, so a caller has to store both again, not only the one
  // that holds the flag.
  invText9 = Padded(invText9);
  invText6 = Padded(invText6);
  if (flag >= 1 && flag <= kFlagCount) {
    char& c = invText9[std::size_t(flag - 1)];
    // Flag n sits at index n - 1 and is on only when its own character stands there. Any other
    // character counts as off and is replaced by that character, so a toggle always ends in one of
    // the two known states.
    c = c == FlagChar(flag) ? '.' : FlagChar(flag);
  } else if (flag == 45 || flag == 46) {
    // These two flags live in the second text: 45 is the character 5 at index 4, and 46 is the
    // character 6 at index 5.
    const char own = flag == 45 ? '5' : '6';
    char& c = invText6[std::size_t(flag == 45 ? 4 : 5)];
    c = c == own ? '.' : own;
  }
}

bool FlagShownOn(const std::string& invText9, const std::string& invText6, int flag) {
  // The stored text is not padded when it is only read, so its length is tested before indexing; a
  // text too short for the flag reads as off.
  if (flag == 45) return invText6.size() >= 5 && invText6[4] == '5';
  if (flag == 46) return invText6.size() >= 6 && invText6[5] == '6';
  return FlagOn(invText9, flag);
}

const std::vector<std::string>& InvoiceFormItems() {
  // Each entry is the shown text, a tab and the code stored in the row. D and d are separate
  // codes, so their case has to be kept. The code L also decides whether EdAddBlankLineTop is
  // shown.
  static const std::vector<std::string> items = {
      "N0      No Imprimir\tN", "D        Forma Doble\tD", "d        Forma doble sin warning\td",
      "P        Epson Thermal Adv Drv\tP", "8        Dot matrix  imprimiendo a 40 columnas\t8",
      "E       Printer TMu200 Epson\tE", "I        Inkjet\tI", "L       Lazer \tL", "T       Epson Simple Driver\tT",
      "Z       Zebra 2844 Forms\tZ", "F      Load From file\tF", "X      POSX Thermal espon emulation\tX",
      "O      Laser Double\tO", "X      Star TSP 100\tX", "R       Epson Route\tR"};
  return items;
}

const std::vector<std::string>& CashDrawerItems() {
  // Text, tab and stored code again, with S and s as separate codes. Choosing the entry with code
  // 2 reveals BtnCodigos.
  static const std::vector<std::string> items = {
      "Cash Drawer for Epson\tE", "Using  code 07\t3", "Cash Drawer Throug Default Epson POS 1st Cash\t1",
      "Cash Drawer Using Codes\t2", "Cash Drawer Throug Default Star Citicen printer\tP", "M-S USB Cash Drawer\tU",
      "Samsg 350 and Rongta\tS", "Samsumg 350 2nd Casdrawer\ts", "No Cash Drawer\tN", "Citizen\tC"};
  return items;
}

const std::vector<std::string>& TagSubrutineItems() {
  static const std::vector<std::string> items = {
      "No Imprima Tag\tN", "Imprime Tags 1/2'\tF", "Imprime Tags 1/2'  la mitad\t2", "Tags 1/2' Barcode\tB",
      "Lot System\tL", "Tags sheets\tT", "Tag en Tmu200\tR", "Tag en Tmu200 y saca el ultimo\tC", "Tags en SP500 \t5",
      "Imprime Tags  OKI420\t4", "Tm220 Advace Driver best for USB\tA", "Continous tag 7/8\tJ", "Tag 4 pcs\tP"};
  return items;
}

const std::vector<std::pair<std::string, std::string>>& LanguageItems() {
  // The first text is shown and the second is stored under [Lang] Lang. The empty code is shorter
  // than two characters, so start-up reads it as not English. LanguageChosen looks entries up by
  // their position in the list box, so the box must be filled in this same order.
  static const std::vector<std::pair<std::string, std::string>> items = {
      {"Ingles", "ENU"}, {"Espanol", ""}, {"Griego", "GR"}};
  return items;
}

TEnterSysTF::TEnterSysTF(TPosF* pos) : ui::Form("TEnterSysTF", "EnterSysTF"), pos_(pos) {
  // parts_ owns the tables and data sources made below. Tables borrowed from the data module do
  // not belong to it, and so the destructor leaves them alone.
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  auto table = [this](const char* name, const char* tableName) {
    auto* t = new kdb::TKDBTable(parts_.get());
    t->SetName(name);
    t->SetSessionName("KDBSession1_1");
    t->SetDatabaseName("vovovovav");
    t->SetTableName(tableName);
    return t;
  };
  auto source = [this](kdb::TDataSet* ds) {
    auto* s = new kdb::TDataSource(parts_.get());
    s->SetDataSet(ds);
    return s;
  };
  // The company row and the discounts always get tables of the form's own. The three counter
  // tables are the data module's when there is one, so an edit left open on them would also be
  // seen outside this form.
  wwTblsys = table("wwTblsys", "system.DAT");
  TblDisc = table("TblDisc", "Discount");
  TDM1* dm = pos ? pos->DM : nullptr;
  TblSystemINum = dm ? dm->TblSystemINum : table("TblSystemINum", "SysINum.Dat");
  wwTbliCNum = dm ? dm->wwTbliCNum : table("wwTbliCNum", "SysNum.Dat");
  TblInvNumF6 = dm ? dm->TblInvNumF6 : table("TblInvNumF6", "InvNumF6");
  // The sources need their tables, and the controls below need the sources, so these steps have to
  // stay in this order.
  wwDSSys = source(wwTblsys);
  DSDisc = source(TblDisc);
  DSSysINum = source(TblSystemINum);
  DSCliN = source(wwTbliCNum);
  DMInvNumF6 = source(TblInvNumF6);

  Caption = "Informacion del Sistema";
  SetBounds(10, 10, 1000, 700);
  PageControl1.SetBounds(4, 4, 660, 600);

  // Inf Compania
  struct Bound {
    ui::DBEdit* edit;
    const char* caption;
    const char* field;
    kdb::TDataSource* source;
    int width;
  };
  // A null edit marks a value that is not bound to its field: the two tax rates and the client
  // counter are plain boxes, filled in FormShow and written by TaxRateLeft and WriteClientCounter.
  const Bound page1[] = {
      {&EdName, "Nombre", "Name", wwDSSys, 260},           {&EdAdd1, "Dir1", "Add1", wwDSSys, 260},
      {&EdAdd2, "Dir2", "Add2", wwDSSys, 260},             {&EdAdd3, "Dir3", "Add3", wwDSSys, 260},
      {&EdInvText1, "Numero Impuesto", "Inv_Text1", wwDSSys, 260}, {&EdDueHour, "DueHour", "DueHour", wwDSSys, 100},
      {nullptr, "Impuesto1", "Tax1", wwDSSys, 100},        {nullptr, "Impuesto2", "Tax2", wwDSSys, 100},
      {&EdInvText2, "Impuesto1/ Impuesto2", "Inv_Text2", wwDSSys, 260},
      {&EdCashDrKeybOpen, "MosLineas ", "CashDrKeybOpen", wwDSSys, 60},
      {nullptr, "Num Clente", "ClientNum", DSCliN, 120},
  };
  int top = 8;
  for (const Bound& b : page1) {
    AddLabel(TabSheet1, b.caption, 8, top + 3);
    if (b.edit) {
      b.edit->SetBounds(170, top, b.width, 22);
      b.edit->SetDataSource(b.source);
      b.edit->SetDataField(b.field);
    } else if (std::string(b.field) == "ClientNum") {
      EdClientNum.SetBounds(170, top, b.width, 22);
    } else {
      // Any unbound row other than ClientNum and Tax1 ends up as the second tax box, so a further
      // unbound value would need a branch of its own here.
      const bool first = std::string(b.field) == "Tax1";
      (first ? EdTax1 : EdTax2).SetBounds(170, top, b.width, 22);
      (first ? LabTax1Unit : LabTax2Unit).SetBounds(274, top + 3, 20, 18);
    }
    top += 26;
  }
  // A rate is typed as a percentage and checked when its box is left; the
  // client counter is an ordinary whole number, written at closing.
  EdTax1.Hint = EdTax2.Hint = "Porcentaje: 7 es 7 %";
  EdTax1.ShowHint = EdTax2.ShowHint = true;
  EdTax1.OnExit = [this](ui::Component*) { TaxRateLeft(EdTax1, "Tax1", "Impuesto1"); };
  EdTax2.OnExit = [this](ui::Component*) { TaxRateLeft(EdTax2, "Tax2", "Impuesto2"); };
  // The upper limit is the largest signed 32-bit number. WriteClientCounter applies the same range
  // again before it writes, so the two must be changed together.
  GuardEdit(EdClientNum, IntegerField("Num Clente", 0, 2147483647));
  // A list that stores a code for each text it shows.
  auto mapped = [this](ui::TabSheet& page, ui::DBComboBox& combo, const char* caption,
                       const std::vector<std::string>& items, const char* field, int width, int& at) {
    // The position comes in by reference and is moved down one row at the end, so calls made one
    // after another stack their lists.
    AddLabel(page, caption, 8, at + 3);
    combo.SetBounds(170, at, width, 22);
    combo.Style = ui::ComboStyle::DropDownList;
    combo.MapList = true;
    combo.Items.Assign(items);
    combo.SetDataSource(wwDSSys);
    combo.SetDataField(field);
    at += 26;
  };
  // Ten digits is a telephone with its area code as the client's number;
  // the counter reads 10 as ten digits, as it reads 98 as eight.
  mapped(TabSheet1, CBAreaCode, "Numeros digitos en #Cliente", {"7 Digitos\t99", "8  Digitos\t98", "10 Digitos\t10"},
         "AreaCode", 160, top);
  mapped(TabSheet1, CBPrintInvOnTop, "Compartir Turnos", {"Turnos Inidividules\tY", "Turnos en todos los terminales\tN"},
         "PrintInvOnTop", 260, top);
  top += 4;
  GridDisc.SetBounds(8, top, 220, 150);
  GridDisc.Options = ui::dgEditing | ui::dgTitles | ui::dgTabs | ui::dgConfirmDelete;
  GridDisc.AddColumn("Key", "Key", 50);
  GridDisc.AddColumn("Desc", "Desc", 120);
  GridDisc.SetDataSource(DSDisc);
  // Below the page's flags; it sets the "?S" mark of the third address line.
  CBScreenReceipt.SetBounds(450, 254, 240, 22);
  CBScreenReceipt.Hint = "Los recibos se muestran en pantalla en vez de imprimirse (marca ?S en Dir3)";
  CBScreenReceipt.ShowHint = true;
  CBScreenReceipt.OnClick = [this](ui::Component*) { ScreenReceiptClick(); };
  BtnLang.SetBounds(450, 8, 190, 28);
  CBLang.SetBounds(450, 40, 190, 22);
  CBLang.Style = ui::ComboStyle::DropDownList;
  // Only the shown texts go into the box; the stored code is found again by index in
  // LanguageChosen.
  for (const auto& [shown, stored] : LanguageItems()) CBLang.Items.Add(shown);
  CBLang.Visible = false;
  BtnLang.OnClick = [this](ui::Component*) {
    CBLang.Visible = true;
    CBLang.DroppedDown = true;
    CBLang.FocusIfCan();
  };
  CBLang.OnSelect = [this](ui::Component*) { LanguageChosen(); };

  // Imprimir y Tags
  struct TypeList {
    ui::DBComboBox* combo;
    const char* caption;
    const char* field;
    const std::vector<std::string>* items;
    ui::ComboBox* printer;
    const char* printerCaption;
  };
  const TypeList lists[] = {
      {&CBInvoiceForm, "Tipo de Factura", "InvoiceForm", &InvoiceFormItems(), &CBInvoicePrinter, "Impresora Factura"},
      {&CBCashDrawer, "Tipo de Cash Drawer", "CashDrawer", &CashDrawerItems(), &CBDrawerPrinter, "Impresora  Cashdrw"},
      {&CBTagSubrutine, "Tipo de Rutina de Tags", "TagSubrutine", &TagSubrutineItems(), &CBTagPrinter,
       "Impresora Tags"},
  };
  top = 8;
  for (const TypeList& l : lists) {
    // The call moves top on by 26 for the type list; the printer list then takes the next row and
    // adds 30. The printer box keeps the editable style so that a queue name can be typed.
    mapped(TabSheet2, *l.combo, l.caption, *l.items, l.field, 300, top);
    AddLabel(TabSheet2, l.printerCaption, 8, top + 3);
    l.printer->SetBounds(170, top, 300, 22);
    l.printer->Style = ui::ComboStyle::DropDown;
    top += 30;
  }
  // A list that closes hands the focus on; the choice is written to the
  // row first, since the list's own write waits for the list to be left
  // after its selection handlers have run.
  auto chosen = [this](ui::DBComboBox& combo, const char* field) {
    // The code is taken from the chosen entry, not from the field, which does not hold it yet.
    // Edit is called only from the browse state, because a row already being edited needs no
    // second start. The code is returned so that the handler can act on it.
    const std::string v = combo.StoredValue(combo.ItemIndex());
    if (wwTblsys->State() == kdb::dsBrowse) wwTblsys->Edit();
    wwTblsys->FieldByName(field).SetAsString(v);
    return v;
  };
  // The handler keeps its own copy of chosen, since it runs long after the constructor's local
  // variables are gone.
  CBInvoiceForm.OnSelect = [this, chosen](ui::Component*) {
    EdAddBlankLineTop.Visible = chosen(CBInvoiceForm, "InvoiceForm") == "L";
    CBInvoicePrinter.FocusIfCan();
  };
  CBCashDrawer.OnSelect = [this, chosen](ui::Component*) {
    // Once shown, the codes button stays for the rest of the form's life.
    if (chosen(CBCashDrawer, "CashDrawer") == "2") BtnCodigos.Visible = true;
    CBDrawerPrinter.FocusIfCan();
  };
  CBTagSubrutine.OnSelect = [this, chosen](ui::Component*) {
    chosen(CBTagSubrutine, "TagSubrutine");
    CBTagPrinter.FocusIfCan();
    CBTagPrinter.DroppedDown = true;
  };
  for (ui::ComboBox* c : {&CBInvoicePrinter, &CBDrawerPrinter})
    c->OnEnter = [c](ui::Component*) { c->DroppedDown = true; };
  // A queue picked from the list is written at once; a typed one when the
  // list is left.
  CBInvoicePrinter.OnSelect = [this](ui::Component*) { InvoicePrinterChosen(); };
  CBDrawerPrinter.OnSelect = [this](ui::Component*) { DrawerPrinterChosen(); };
  CBTagPrinter.OnSelect = [this](ui::Component*) { TagPrinterChosen(); };
  // The text is compared with the one last shown or written. Leaving an untouched list therefore
  // writes nothing, and a queue just picked from the list is not written a second time.
  CBInvoicePrinter.OnExit = [this](ui::Component*) {
    if (CBInvoicePrinter.Text() != shownInvoicePrinter_) InvoicePrinterChosen();
  };
  CBDrawerPrinter.OnExit = [this](ui::Component*) {
    if (CBDrawerPrinter.Text() != shownDrawerPrinter_) DrawerPrinterChosen();
  };
  CBTagPrinter.OnExit = [this](ui::Component*) {
    if (CBTagPrinter.Text() != shownTagPrinter_) TagPrinterChosen();
  };
  AddLabel(TabSheet2, "# Factura F5", 8, top + 3);
  EdInvNumF5.SetBounds(170, top, 100, 22);
  EdInvNumF5.SetDataSource(DSSysINum);
  EdInvNumF5.SetDataField("InvNum");
  AddLabel(TabSheet2, "Numero Fac F6", 290, top + 3);
  EdInvNumF6.SetBounds(400, top, 70, 22);
  EdInvNumF6.SetDataSource(DMInvNumF6);
  EdInvNumF6.SetDataField("Num");
  top += 30;
  MemoDunning.SetBounds(8, top, 460, 70);
  MemoDunning.SetDataSource(wwDSSys);
  MemoDunning.SetDataField("InvoiceDunnig");
  EdAddBlankLineTop.SetBounds(480, 8, 40, 22);
  EdAddBlankLineTop.SetDataSource(wwDSSys);
  EdAddBlankLineTop.SetDataField("AddBlankLineTop");
  EdAddBlankLineTop.Visible = false;
  top += 76;
  LabSP500.SetBounds(8, top, 300, 20);
  top += 24;
  BtnCodigos.SetBounds(480, 60, 150, 28);
  BtnCodigos.Visible = false;
  BtnBalanza.SetBounds(480, 94, 150, 28);
  BtnCupon.SetBounds(480, 128, 150, 28);
  BtnAlmacenaje.SetBounds(480, 162, 150, 28);
  // The class names must match those given to RegisterSettingsSubForms, since the form is looked
  // up by this text.
  const std::pair<ui::Button*, const char*> subForms[] = {
      {&BtnCodigos, "TEnterCDrwCodeF"}, {&BtnBalanza, "TBalanceSetF"}, {&BtnCupon, "TCuponPromoF"},
      {&BtnAlmacenaje, "TStockingFeeF"}};
  for (const auto& [button, cls] : subForms) {
    // Button pointer and class name are copied for the handler, because the array they come from
    // ends with the constructor. The caption is read at the click, so the form gets whatever the
    // button shows then.
    ui::Button* b = button;
    const std::string className = cls;
    b->OnClick = [this, b, className](ui::Component*) {
      ShowForm(className, b->Caption(), FormContext{pos_, {}});
    };
  }

  // Operadores
  RGOper.SetBounds(8, 150, 240, 70);
  RGOper.Items.Assign({"Si", "No"});
  RGOper.OnClick = [this](ui::Component* s) { RGOperClick(s); };
  OperLab.SetBounds(260, 175, 380, 20);

  // The flag check boxes, placed on their pages in order.
  ui::TabSheet* pages[3] = {&TabSheet1, &TabSheet2, &TabSheet3};
  const int lefts[3] = {450, 8, 8};
  // The starting heights leave room for what is already on each page: the language controls on the
  // first, and on the second everything that moved top down. The third starts near its upper edge.
  int tops[3] = {80, top, 8};
  for (const FlagBox& f : FlagBoxes()) {
    auto& cb = pages[f.page]->Add<ui::CheckBox>("CBFlag" + std::to_string(f.flag), f.caption);
    // The tag carries the flag number, by which CBclkClick, SBsetflagsClick and FlagCheck tell the
    // boxes apart.
    cb.Tag = f.flag;
    cb.Visible = !f.hidden;
    cb.SetBounds(lefts[f.page], tops[f.page], 240, 22);
    // A hidden box does not move the position on, so the next visible one takes its place and no
    // gap shows. Hidden boxes still join FlagChecks and are set like the others.
    if (!f.hidden) tops[f.page] += 24;
    cb.OnClick = [this](ui::Component* s) { CBclkClick(s); };
    FlagChecks.push_back(&cb);
  }

  // Beside the pages
  MemoIni.SetBounds(670, 4, 324, 380);
  MemoIni.ShowHint = true;
  MemoIni.Hint =
      "Ini File .\r\nPara tener una configuracion  diferente \r\npara cada terminal en sistemas \r\nmultiusuarios (mas "
      "de una computadora) \r\ndebe alterar este archivo en cada \r\nterminal. Es importante realizar este "
      "\r\nprocediminto en el terminal que desea una \r\nconfiguracion diferente. En sistemas \r\nmultiusuarios cada "
      "terminal debe tener una \r\nconfiguracion diferente en el paramentro \r\nWSID. \r\nTiene que salir del programa "
      "para activar \r\nlos cambios.";
  MemoIni.OnEnter = [this](ui::Component*) { BtnSaveIniFile.Visible = canEdit_; };
  SBsetflags.SetBounds(670, 390, 60, 24);
  SBsetflags.OnClick = [this](ui::Component* s) { SBsetflagsClick(s); };
  BtnSaveIniFile.SetBounds(740, 390, 200, 26);
  BtnSaveIniFile.Visible = false;
  BtnSaveIniFile.OnClick = [this](ui::Component* s) { BtnSaveIniFileClick(s); };
  ListAreaCodes.SetBounds(670, 424, 120, 180);
  Logo.SetBounds(800, 424, 190, 120);
  Logo.Visible = false;
  Nav.SetBounds(4, 612, 60, 30);
  Nav.VisibleButtons = ui::NavButton(ui::nbPost);
  Nav.SetDataSource(wwDSSys);
  Nav.BeforeAction = [this](ui::Component*, ui::NavigateBtn) {
    if (!canEdit_) {
      ui::ShowMessage(kNotAuthorizedText);
      // The exception is what refuses the action; returning after the message would end the
      // handler as if the action had been allowed.
      throw std::runtime_error("not authorized");
    }
  };
  BtnClose.SetBounds(890, 660, 100, 32);
  BtnClose.ModalResult = ui::mrOk;
  LabFolder.SetBounds(4, 650, 600, 18);
  LabFlags9.SetBounds(70, 612, 400, 18);
  LabFlags6.SetBounds(70, 630, 400, 18);
  LabIniPath.SetBounds(670, 620, 320, 18);

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
}

TEnterSysTF::~TEnterSysTF() {
  // Only components of parts_ are visited, so tables shared with the data module stay open. A
  // pending edit is cancelled before closing, so that a form destroyed without FormClose does not
  // post half-made changes. Each table has an Ignored call of its own, because a destructor must
  // not let an exception out.
  for (int i = 0; i < parts_->ComponentCount(); ++i)
    if (auto* t = dynamic_cast<kdb::TDataSet*>(parts_->Components(i)))
      Ignored([&] {
        if (t->Active() && t->State() != kdb::dsBrowse) t->Cancel();
        t->Close();
      });
}

void TEnterSysTF::AddLabel(ui::Control& page, const std::string& caption, int left, int top) {
  // The number of components already on the page makes the label's name.
  auto& l = page.Add<ui::Label>("Lab" + std::to_string(page.Components().size()), caption);
  l.SetBounds(left, top, 160, 18);
}

ui::CheckBox* TEnterSysTF::FlagCheck(int flag) const {
  // Gives null when no box carries the flag, so a caller has to test the result.
  for (ui::CheckBox* c : FlagChecks)
    if (c->Tag() == flag) return c;
  return nullptr;
}

// This must stay the folder that the readers in settings.cpp search first, or the form would write
// a file that they do not find. Sys has to be set, which FormShow does before anything here is
// called.
std::string TEnterSysTF::CommonFolder() const { return Sys->CommonAppDataFolder() + "/Kalvo"; }

std::string TEnterSysTF::CommonCopy() const {
  auto p = FindFileNoCase(CommonFolder(), kIniName);
  return p ? *p : std::string();
}

std::string TEnterSysTF::SystemCopy() const { return SystemIniCopyPath(*Sys); }

// The INI file this form writes: the common folder's, made there when it
// is missing (never beside the program, where the README does not look
// first and which a shop's user may not be allowed to write).
std::string TEnterSysTF::CommonIni() const {
  // An existing file is used under the name it was found by, so one spelled in another letter case
  // is not joined by a second. When there is none the path is only built here; the writers make
  // the file.
  const std::string common = CommonCopy();
  return common.empty() ? CommonFolder() + "/" + kIniName : common;
}

// The program folder's INI, which the settings store reads when the common
// folder has none: a new common file starts from it, so nothing set there
// is lost.
std::string TEnterSysTF::ProgramIniCopy() const {
  auto p = FindFileNoCase(Sys->ProgramFolder(), kIniName);
  return p ? *p : std::string();
}

// A settings file that cannot be written loses what the operator typed:
// the operator is told which file and why.
bool TEnterSysTF::SaveMemo(const std::string& path) {
  return Shown("No se guardo la configuracion en \"" + path + "\"",
               "The settings were not saved in \"" + path + "\"", [&] {
                 std::error_code ec;
                 // The error code is not examined, because a folder that could not be made shows
                 // itself when the save on the next line fails.
                 fs::create_directories(fs::path(path).parent_path(), ec);
                 MemoIni.Lines.SaveToFile(path);
               });
}

void TEnterSysTF::ReloadMemo() {
  // A file not there yet reads as an empty text: a fresh installation is
  // configured from here.
  MemoIni.Lines.Clear();
  // The program folder's text is only shown here, not copied. It reaches the common file when the
  // memo is saved or when WriteIni makes that file.
  if (fs::exists(FileName)) MemoIni.Lines.LoadFromFile(FileName);
  else if (const std::string program = ProgramIniCopy(); !program.empty()) MemoIni.Lines.LoadFromFile(program);
}

void TEnterSysTF::WriteIni(const std::string& section, const std::string& key, const std::string& value) {
  std::error_code ec;
  fs::create_directories(fs::path(FileName).parent_path(), ec);
  // The copy has to come before the first key is written. Otherwise the new common file would hold
  // that one key, and since readers take it first, it would hide the settings beside the program.
  // copy_file throws on failure, which the caller has to expect.
  if (const std::string program = ProgramIniCopy(); !fs::exists(FileName) && !program.empty())
    fs::copy_file(program, FileName);
  cfg::IniFile ini(FileName);
  ini.WriteString(section, key, value);
}

bool TEnterSysTF::Refused() {
  // This shows a message when it refuses, so callers test setupcb or filling_ first; otherwise
  // filling the controls for a reader would bring up the message.
  if (canEdit_) return false;
  ui::ShowMessage(kNotAuthorizedText);
  return true;
}

namespace {
// The receipts go to the screen when the third address line holds "?S"
// past its first character (a line that begins with it still prints).
bool ScreenMarkOn(const std::string& add3) { return add3.find("?S", 1) != std::string::npos; }
}  // namespace

void TEnterSysTF::FormShow(ui::Component*) {
  // A system already set from outside is kept. Otherwise the window's is taken, and the form's own
  // only when the window has none. This comes first because the INI paths below are built from
  // Sys.
  if (!Sys) {
    ownSys_ = std::make_unique<RealSystem>();
    Sys = pos_ && pos_->System ? pos_->System : ownSys_.get();
  }
  // Decided once per showing and false without a window. The handlers and FormClose go by this
  // value, while RGOperClick asks for the rank again.
  canEdit_ = pos_ && pos_->Shell->SignedRank() >= 4;
  // 1.
  LabFolder.Caption = pos_ && pos_->DM ? pos_->DM->DataDir : (pos_ ? pos_->DataFolder : std::string());
  if (fs::exists("logo.jpg")) {
    Logo.Visible = true;
    Logo.Picture = "logo.jpg";
  }
  Guarded([&] {
    ListAreaCodes.Items.Clear();
    ListAreaCodes.Items.LoadFromFile("areacode.txt");
  });
  // 2. The client counter is read, never held: another workstation may
  // number clients while the form is open.
  Shown("No se pudo leer el contador de clientes", "The client counter could not be read", [&] {
    // The text is remembered so that WriteClientCounter can tell a number the operator typed from
    // one that was only shown.
    shownClientNum_ = std::to_string(ClientCounter(*wwTbliCNum));
  });
  EdClientNum.Text = shownClientNum_;
  TblDisc->Open();
  // A table that is already open is left on its row and in its state.
  if (!wwTblsys->Active()) {
    wwTblsys->Open();
    wwTblsys->First();
  }
  // TaxRateLeft turns the stored rate into text in the same way, so a box nobody touched compares
  // equal and writes nothing.
  EdTax1.Text = TaxRateText(wwTblsys->FieldByName("Tax1").AsFloat());
  EdTax2.Text = TaxRateText(wwTblsys->FieldByName("Tax2").AsFloat());
  // 3.
  SBsetflagsClick(nullptr);
  setupcb = true;
  // Assigning the check may run the click handler, which would write the address line; setupcb
  // makes it return at once.
  CBScreenReceipt.Checked = ScreenMarkOn(wwTblsys->FieldByName("Add3").AsString());
  setupcb = false;
  // 4.
  if (!TblSystemINum->Active()) TblSystemINum->Open();
  // The table may be the data module's, so an edit still pending on it is dropped before the move
  // to the first row.
  TblSystemINum->Cancel();
  TblSystemINum->First();
  if (!TblInvNumF6->Active()) TblInvNumF6->Open();
  TblInvNumF6->First();
  // The counters take whole numbers the series can go on from; the F6
  // column holds 16 bits.
  GuardField(*TblSystemINum, "InvNum", IntegerField("# Factura F5", 0, 2147483647));
  GuardField(*TblInvNumF6, "Num", IntegerField("Numero Fac F6", 0, kF6Limit));
  GuardField(*wwTblsys, "AddBlankLineTop", IntegerField("AddBlankLineTop", 0, 99));
  // 5.
  FileName = CommonIni();
  // FileName has to be set first, because the memo is loaded from it.
  ReloadMemo();
  // 6. Filling the lists writes nothing.
  filling_ = true;
  // While the list is hidden TagPrinterChosen returns at once, which guards it in addition to
  // filling_.
  CBTagPrinter.Visible = false;
  const std::vector<std::string> printers = PrinterNames ? PrinterNames() : std::vector<std::string>{};
  TVariablesStore* store = pos_ ? pos_->VariablesF : nullptr;
  const std::pair<ui::ComboBox*, std::string> shown[] = {
      {&CBTagPrinter, store ? store->TagPrinter : ""},
      {&CBInvoicePrinter, store ? store->InvoicePrinter : ""},
      {&CBDrawerPrinter, store ? store->CashDrawerPrinter : ""}};
  for (const auto& [combo, name] : shown) {
    combo->Items.Clear();
    for (const std::string& p : printers) combo->Items.Add(p);
    // The configured name is set after the list is filled and whether or not the spooler offers
    // it, so a queue that is out of reach still shows.
    combo->Text = name;
  }
  // The texts are read back from the boxes rather than taken from the store, so that the exit
  // handlers later compare like with like.
  shownTagPrinter_ = CBTagPrinter.Text();
  shownInvoicePrinter_ = CBInvoicePrinter.Text();
  shownDrawerPrinter_ = CBDrawerPrinter.Text();
  CBTagPrinter.Visible = true;
  filling_ = false;
  // 7.
  setupcb = true;
  // A value that begins with R selects the second entry, "No"; an empty or other value selects
  // "Si".
  RGOper.ItemIndex = wwTblsys->FieldByName("RepeateOperator").AsString().rfind("R", 0) == 0 ? 1 : 0;
  setupcb = false;
  // The click handler was held off by setupcb, so the label has to be brought up to date here.
  ShowOperChoice();
  EdAddBlankLineTop.Visible = wwTblsys->FieldByName("InvoiceForm").AsString().rfind("L", 0) == 0;
  // Below rank 4 the form is for reading.
  for (ui::CustomEdit* e : std::initializer_list<ui::CustomEdit*>{
           &EdName, &EdAdd1, &EdAdd2, &EdAdd3, &EdInvText1, &EdDueHour, &EdTax1, &EdTax2, &EdInvText2,
           &EdCashDrKeybOpen, &EdClientNum, &EdInvNumF5, &EdInvNumF6, &EdAddBlankLineTop})
    e->ReadOnly = !canEdit_;
  // Lists and buttons are disabled, while text boxes are made read-only. The flag boxes and RGOper
  // are in neither list: they can still be clicked, and their handlers refuse and show the stored
  // value again.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&CBAreaCode, &CBPrintInvOnTop, &CBInvoiceForm,
                                                            &CBCashDrawer, &CBTagSubrutine, &CBInvoicePrinter,
                                                            &CBDrawerPrinter, &CBTagPrinter, &CBLang, &BtnLang,
                                                            &CBScreenReceipt})
    c->Enabled = canEdit_;
  MemoIni.ReadOnly = !canEdit_;
  MemoDunning.ReadOnly = !canEdit_;
  GridDisc.ReadOnly = !canEdit_;
}

void TEnterSysTF::ShowOperChoice() {
  OperLab.Caption = RGOper.ItemIndex() == 1 ? "No Pida Codigo de Operador en cada Transaccion"
                                            : "Pida Codigo de Operador en cada Transaccion";
}

void TEnterSysTF::SBsetflagsClick(ui::Component*) {
  setupcb = true;
  // The boxes are set from the row's current texts, pending changes included. setupcb is false
  // again at the end, so calling this inside another setupcb stretch would end that stretch early;
  // FormShow calls it before starting its own.
  const std::string t9 = wwTblsys->FieldByName("Inv_Text9").AsString();
  const std::string t6 = wwTblsys->FieldByName("Inv_Text6").AsString();
  for (ui::CheckBox* c : FlagChecks) c->Checked = FlagShownOn(t9, t6, c->Tag());
  setupcb = false;
}

void TEnterSysTF::CBclkClick(ui::Component* Sender) {
  if (setupcb) return;
  auto* box = dynamic_cast<ui::CheckBox*>(Sender);
  if (!box) return;
  if (Refused()) {
    SBsetflagsClick(nullptr);  // the box shows the stored flag again
    return;
  }
  // The box's new check mark is not read: the stored character is flipped instead. Box and row
  // must therefore agree before the click, which is why a refused click sets the boxes again from
  // the row.
  const int flag = box->Tag();
  if (wwTblsys->State() == kdb::dsBrowse) wwTblsys->Edit();
  std::string t9 = wwTblsys->FieldByName("Inv_Text9").AsString();
  std::string t6 = wwTblsys->FieldByName("Inv_Text6").AsString();
  ToggleFlag(t9, t6, flag);
  // Both texts go back, since ToggleFlag may have padded the one that does not hold the flag.
  wwTblsys->FieldByName("Inv_Text9").SetAsString(t9);
  wwTblsys->FieldByName("Inv_Text6").SetAsString(t6);
  LabFlags9.Caption = std::to_string(flag) + " " + t9;
  LabFlags6.Caption = std::to_string(flag) + " " + t6;
}

void TEnterSysTF::ScreenReceiptClick() {
  if (setupcb) return;
  auto showStored = [this] {
    setupcb = true;
    CBScreenReceipt.Checked = ScreenMarkOn(wwTblsys->FieldByName("Add3").AsString());
    setupcb = false;
  };
  if (Refused()) return showStored();
  std::string add3 = wwTblsys->FieldByName("Add3").AsString();
  if (CBScreenReceipt.Checked()) {
    // A line that already carries the mark is left alone, so the mark is not added twice and the
    // row is not put into edit for nothing.
    if (ScreenMarkOn(add3)) return;
    // Blanks at the end are cut first so that they do not use up the room. The mark takes three
    // letters: in a field of 30, up to 27 letters of address fit. A field size of 0 is taken as no
    // limit.
    add3 = TrimRight(add3);
    add3 += " ?S";
    const int room = wwTblsys->FieldByName("Add3").Size();
    if (room > 0 && int(add3.size()) > room) {
      ui::ShowMessage(InScreenLanguage(
          "La tercera linea de direccion no tiene espacio para la marca \" ?S\" (" + std::to_string(room) +
              " letras); acortela primero.",
          "The third address line has no room for the \" ?S\" mark (" + std::to_string(room) +
              " letters); shorten it first."));
      return showStored();
    }
  } else {
    // Every mark past the first character goes, each with one blank before it. In "Apt 4 ?S" the
    // mark is found at 6 and the blank at 5, so three characters are erased from 5 and "Apt 4"
    // remains. The search starts at 1, so at - 1 is always a valid index.
    for (size_t at; (at = add3.find("?S", 1)) != std::string::npos;) {
      const size_t from = add3[at - 1] == ' ' ? at - 1 : at;
      add3.erase(from, at + 2 - from);
    }
  }
  // Editing starts only here, after the refusals above, so a refused click leaves the row's state
  // as it was.
  if (wwTblsys->State() == kdb::dsBrowse) wwTblsys->Edit();
  wwTblsys->FieldByName("Add3").SetAsString(add3);
}

void TEnterSysTF::RGOperClick(ui::Component*) {
  if (setupcb || PageControl1.ActivePage() != &TabSheet3) return;
  // Rank 3 and below is refused, the same limit as canEdit_, but asked at the moment of the click.
  if (!pos_ || pos_->Shell->SignedRank() <= 3) {
    ui::ShowMessage(kNotAuthorizedText);
    // The old choice is put back under setupcb, so that setting it does not run this handler again
    // and repeat the message.
    setupcb = true;
    RGOper.ItemIndex = wwTblsys->FieldByName("RepeateOperator").AsString().rfind("R", 0) == 0 ? 1 : 0;
    setupcb = false;
    return;
  }
  if (!wwTblsys->Active()) wwTblsys->Open();
  // The move to the first row is made only when nothing is being edited, so that it cannot disturb
  // a change already pending on the row.
  if (wwTblsys->State() == kdb::dsBrowse) {
    wwTblsys->First();
    wwTblsys->Edit();
  }
  wwTblsys->FieldByName("RepeateOperator").SetAsString(RGOper.ItemIndex() == 1 ? "R" : "");
  ShowOperChoice();
}

void TEnterSysTF::InvoicePrinterChosen() {
  if (filling_ || Refused()) return;
  const std::string name = CBInvoicePrinter.Text();
  // BtnSaveIniFileClick can leave FileName on the system copy, so the common file is chosen anew
  // before each write.
  FileName = CommonIni();
  try {
    WriteIni("Printers", "Invoice", name);
  } catch (const std::exception&) {
    ui::ShowMessage("please try again");
    BtnSaveIniFileClick(nullptr);
  }
  // The store is changed as well, so that its readers get the new printer without the INI file
  // being read again.
  if (pos_ && pos_->VariablesF) pos_->VariablesF->InvoicePrinter = name;
  shownInvoicePrinter_ = name;
  // The memo is read back so that it holds the new key. Otherwise a later save of its older text
  // would put the former printer back.
  ReloadMemo();
}

void TEnterSysTF::DrawerPrinterChosen() {
  if (filling_ || Refused()) return;
  const std::string name = CBDrawerPrinter.Text();
  FileName = CommonIni();
  // There is no catch here: if the write throws, the store and shownDrawerPrinter_ keep the old
  // name, and leaving the list finds a difference and tries again.
  WriteIni("Printers", "Cashdrawer", name);
  if (pos_ && pos_->VariablesF) pos_->VariablesF->CashDrawerPrinter = name;
  shownDrawerPrinter_ = name;
  ReloadMemo();
}

void TEnterSysTF::TagPrinterChosen() {
  if (filling_ || !CBTagPrinter.Visible() || Refused()) return;
  const std::string name = CBTagPrinter.Text();
  // The memo goes to the system copy before the new key is written, so that copy holds the
  // settings as they were before this choice.
  SaveMemo(SystemCopy());
  FileName = CommonIni();
  WriteIni("Printers", "Tags", name);
  if (pos_ && pos_->VariablesF) pos_->VariablesF->TagPrinter = name;
  shownTagPrinter_ = name;
  ReloadMemo();
}

void TEnterSysTF::LanguageChosen() {
  if (filling_ || Refused()) return;
  const int i = CBLang.ItemIndex();
  // The index is below zero when nothing is selected, and nothing is written then.
  if (i < 0 || i >= int(LanguageItems().size())) return;
  SaveMemo(SystemCopy());
  FileName = CommonIni();
  // What the operator typed in the memo is saved before the key is written, because the reload
  // below replaces the memo's text with the file's.
  SaveMemo(FileName);
  WriteIni("Lang", "Lang", LanguageItems()[std::size_t(i)].second);
  // Without this reload the save at the end would write the memo's older text over the language
  // just stored.
  ReloadMemo();
  MemoIni.FocusIfCan();
  BtnSaveIniFileClick(nullptr);
}

void TEnterSysTF::BtnSaveIniFileClick(ui::Component*) {
  // Returns without a message: the button is shown only to someone who may edit, and the other
  // callers have already checked.
  if (!canEdit_) return;
  LabIniPath.Caption = Sys->CommonAppDataFolder();
  BtnSaveIniFile.Visible = false;
  SaveMemo(SystemCopy());
  // FileName follows the last copy written. It moves on to the common file only when that save has
  // succeeded, so after a failure it still names the system copy.
  FileName = SystemCopy();
  TVariablesStore* store = pos_ ? pos_->VariablesF : nullptr;
  // The tag type is taken from the saved file rather than from the memo, so the store gets it as
  // the INI reader sees it. It is read again below once the common copy is written.
  if (store) store->TagType = cfg::IniFile(FileName).ReadString("Printers", "TagType", "");
  std::error_code ec;
  fs::create_directories(CommonFolder(), ec);
  const std::string common = CommonFolder() + "/" + kIniName;
  // The error code and the folder itself are both tested, so a plain file standing under the
  // folder's name is caught too.
  if (ec || !fs::is_directory(CommonFolder())) {
    ui::ShowMessage(InScreenLanguage("No se guardo la configuracion en \"" + common + "\": no se pudo crear la carpeta \"" +
                                         CommonFolder() + "\".",
                                     "The settings were not saved in \"" + common + "\": the folder \"" +
                                         CommonFolder() + "\" could not be made."));
    return;
  }
  // SaveMemo has already told the operator what failed, so nothing more is shown.
  if (!SaveMemo(common)) return;
  FileName = common;
  LabIniPath.Caption = "L6 " + common;
  if (store) Guarded([&] { store->TagType = cfg::IniFile(FileName).ReadString("Printers", "TagType", ""); });
}

void TEnterSysTF::FormClose(ui::Component*, ui::CloseAction&) {
  if (pos_) {
    // The reports get the printers as the boxes show them at closing, except the drawer report,
    // which takes the store's name. Both tag reports share one printer.
    pos_->ppReport1.PrinterName = CBInvoicePrinter.Text();
    pos_->ppReport2.PrinterName = CBTagPrinter.Text();
    pos_->ppReport3.PrinterName = CBTagPrinter.Text();
    if (pos_->VariablesF) pos_->ppReportCdrw.PrinterName = pos_->VariablesF->CashDrawerPrinter;
    Guarded([&] { pos_->SBSetCuponTriger.Click(); });
  }
  // A rate typed and not yet left is taken (or refused) as when its box is left.
  if (canEdit_ && wwTblsys->Active()) {
    // The results are not used: a refused rate shows its message, the field keeps its former value
    // and closing goes on. This has to come before the question about saving, so that a rate just
    // taken is part of what is posted.
    TaxRateLeft(EdTax1, "Tax1", "Impuesto1");
    TaxRateLeft(EdTax2, "Tax2", "Impuesto2");
  }
  // Nothing is posted for someone who may only read.
  if (canEdit_ && wwTblsys->Active() && wwTblsys->State() != kdb::dsBrowse && wwTblsys->Modified() &&
      ui::MessageDlg(kSaveChangesText, ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes)
    wwTblsys->Post();
  // The F5 counter is posted without a question, unlike the company row above and the F6 counter
  // below.
  if (canEdit_ && TblSystemINum->Active() && TblSystemINum->State() != kdb::dsBrowse) TblSystemINum->Post();
  Guarded([&] {
    // Whatever was not posted above, after a No for instance, is dropped here, so the table is
    // closed without a pending edit.
    if (wwTblsys->Active() && wwTblsys->State() != kdb::dsBrowse) wwTblsys->Cancel();
    if (wwTblsys->Active()) {
      wwTblsys->Refresh();
      wwTblsys->FlushBuffers();
    }
    wwTblsys->Close();
  });
  Guarded([&] { TblDisc->Close(); });
  // This table may be the data module's and is not closed here, so the edit has to end one way or
  // the other: posted after a Yes, cancelled otherwise.
  if (TblInvNumF6->Active() && TblInvNumF6->State() != kdb::dsBrowse) {
    if (canEdit_ && ui::MessageDlg(kSaveChangesText, ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes)
      TblInvNumF6->Post();
    else
      TblInvNumF6->Cancel();
  }
  // A client counter typed here is written now, not left pending in the
  // shared table: a row held in edit would lock out every workstation that
  // numbers a client, and a program ended first would lose the change.
  if (canEdit_) WriteClientCounter();
}

bool TEnterSysTF::TaxRateLeft(ui::Edit& box, const char* field, const char* caption) {
  const std::string typed = Trim(box.Text());
  // An unchanged text ends here, so merely passing through the box does not put the row into edit.
  // True means the box and the row agree; false means the text was refused and nothing was
  // written.
  if (typed == TaxRateText(wwTblsys->FieldByName(field).AsFloat())) return true;
  if (const std::string why = Refusal(TaxRateField(caption), typed); !why.empty()) {
    ui::ShowMessage(why);
    box.FocusIfCan();
    return false;
  }
  double percent = NumberTyped(typed);
  // A rate below one per cent is most often a fraction typed where the
  // percentage goes (0.07 for 7 %): asked, never guessed.
  if (percent > 0 && percent < 1) {
    // The typed number is given to TaxRateText as if it were a stored rate, which shows what it
    // means as a fraction. For 0.07 the question offers 7 %: Yes makes percent 7, anything else
    // keeps 0.07 per cent. Zero, and rates from 1 up, are not asked about.
    const std::string asPercent = TaxRateText(percent);
    if (ui::MessageDlg(InScreenLanguage(std::string(caption) + ": " + typed + " % es menos de uno por ciento. ¿Quiso decir " +
                                            asPercent + " %?",
                                        std::string(caption) + ": " + typed + " % is less than one per cent. Did you mean " +
                                            asPercent + " %?"),
                       ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes)
      percent *= 100;
  }
  if (wwTblsys->State() == kdb::dsBrowse) wwTblsys->Edit();
  wwTblsys->FieldByName(field).SetAsFloat(TaxRateStored(percent));
  // The box is filled from the field, so the next comparison finds them equal. FormClose can then
  // call this again without repeating the question.
  box.Text = TaxRateText(wwTblsys->FieldByName(field).AsFloat());
  return true;
}

bool TEnterSysTF::WriteClientCounter() {
  const std::string typed = Trim(EdClientNum.Text());
  // An emptied or unchanged box writes nothing. The number shown may be out of date by now, and
  // writing it back would undo the numbers other workstations have given out since.
  if (typed.empty() || typed == shownClientNum_) return true;
  if (const std::string why = Refusal(IntegerField("Num Clente", 0, 2147483647), typed); !why.empty()) {
    ui::ShowMessage(why + InScreenLanguage(" El contador de clientes sigue en " + shownClientNum_ + ".",
                                           " The client counter stays at " + shownClientNum_ + "."));
    return false;
  }
  // Another workstation numbering a client holds the row for a moment:
  // the manager is asked to try again rather than losing the number.
  for (;;) {
    try {
      // The text has passed the range check above, so the conversion fits. What can fail is the
      // write, and the loop goes round until it succeeds or the operator declines.
      SetClientCounter(*wwTbliCNum, std::stoll(typed));
      // Remembered only after the write has succeeded, so a second closing does not write the same
      // number again.
      shownClientNum_ = typed;
      return true;
    } catch (const std::exception& e) {
      if (ui::MessageDlg(InScreenLanguage("No se guardo el contador de clientes (" + typed + "): " + e.what() +
                                              "\n¿Intentar de nuevo?",
                                          "The client counter (" + typed + ") was not saved: " + e.what() +
                                              "\nTry again?"),
                         ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
        return false;
    }
  }
}

// ---- the settings' sub-forms ----

namespace {

// A table a sub-form works on, made before the form and let go after it.
struct SettingsSubFormTable {
  // This is a base class rather than a member of the form below because bases are built before
  // members, and F needs the table in its own constructor.
  std::unique_ptr<kdb::TKDBTable> table;
};

// The order of the two bases matters: the table is built first and destroyed last, so F can use it
// for its whole life. With the bases swapped, F would be given a table that does not exist yet.
template <class F>
class TSettingsSubFormOwning : private SettingsSubFormTable, public F {
 public:
  explicit TSettingsSubFormOwning(std::unique_ptr<kdb::TKDBTable> t)
      : SettingsSubFormTable{std::move(t)}, F(*table) {}
  ~TSettingsSubFormOwning() override {
    // The body runs before F and the table are taken down, so a pending edit can still be
    // cancelled here; the exception guard is needed because this is a destructor.
    Ignored([&] {
      if (table->Active() && table->State() != kdb::dsBrowse) table->Cancel();
    });
  }
};

// A table of the data folder (the database the window's tables use).
std::unique_ptr<kdb::TKDBTable> SettingsDataTable(TPosF& pos, const std::string& name) {
  kdb::TKDBDatabase& db = DataDatabase(pos);
  // The table has no owner component, so the returned pointer alone decides its life. It is handed
  // over without being opened.
  auto t = std::make_unique<kdb::TKDBTable>(nullptr);
  t->SetSessionName(db.SessionName());
  t->SetDatabaseName(db.DatabaseName());
  t->SetTableName(name);
  return t;
}

// The data module's table when there is one, else a table of the form's own.
template <class F>
std::unique_ptr<ui::Form> SettingsSubForm(const FormContext& c, kdb::TKDBTable* TDM1::*shared, const char* table) {
  // The member pointer names which of the data module's tables to use. That table may itself be
  // null, in which case the form gets one of its own. A shared table is passed by reference and is
  // not released with the form.
  if (c.pos->DM && c.pos->DM->*shared) return std::make_unique<F>(*(c.pos->DM->*shared));
  return std::make_unique<TSettingsSubFormOwning<F>>(SettingsDataTable(*c.pos, table));
}

}  // namespace

void RegisterSettingsSubForms(FormRegistry& r) {
  // These names are the ones the constructor's buttons ask for. The second text is the table
  // opened when the data module offers none.
  r.Register("TBalanceSetF", [](const FormContext& c) { return SettingsSubForm<TBalanceSetF>(c, &TDM1::TblBal, "Balance"); });
  // The stocking fee edits the price line of the data folder on a table of
  // its own: the window's price tables keep their place.
  r.Register("TStockingFeeF", [](const FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TSettingsSubFormOwning<TStockingFeeF>>(SettingsDataTable(*c.pos, "PriceL"));
  });
  r.Register("TEnterCDrwCodeF",
             [](const FormContext& c) { return SettingsSubForm<TEnterCDrwCodeF>(c, &TDM1::TblCdrwC, "CashDrwCode"); });
  // One drawer-code form for the run, on the data module's row.
  MarkLongLived("TEnterCDrwCodeF", [](const FormContext& c) { return c.pos && c.pos->DM; });
}

}  // namespace app
