/*
 * Provides the forms that print conveyor slot labels and permanent piece tags, change or delete
 * piece prices in bulk, and reconcile scanned ticket numbers with the invoices on file. Printing
 * follows one path: a JSON layout is parsed into a template, a report takes it with a data set,
 * and the layout's field names must exist in that data set. TAssingBF works on tables of a TDMA
 * that belongs to the main window and outlives the form, while the other forms own their tables
 * through parts_. RegisterBarcodeForms has to run before a form can be opened by name.
 */
#include "garments/barcode_forms.h"

#include <cstdlib>

#include "app/typed_money.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/operator_words.h"
#include "app/schema.h"
#include "app/settings.h"
#include "app/settings_form.h"
#include "garments/conveyor.h"
#include "garments/conveyor_form.h"
#include "garments/form_bits.h"
#include "garments/send_out.h"
#include "app/transaction.h"
#include "payments/posting.h"
#include "platform/cfg/ini_file.h"
#include "platform/report/report.h"
#include "platform/ui/dialogs.h"

namespace garments {

namespace {

using kdb::TKDBVariant;

const char* const kSmallLabels = R"({
  "format": 1, "title": "Conveyor",
  "columns": {"count": 4, "gap": 3, "order": "across"},
  "bands": [
    {"kind": "detail", "name": "Detail", "height": 25.4, "items": [
      {"kind": "barcode", "name": "ppDBBarCode1", "field": "Num", "x": 2, "y": 2, "w": 42, "h": 18,
       "symbology": "code128", "showText": true}
    ]}
  ]
})";

const char* const kLargeLabels = R"({
  "format": 1, "title": "Conveyor",
  "columns": {"count": 3, "gap": 4, "order": "across"},
  "bands": [
    {"kind": "detail", "name": "Detail", "height": 38, "items": [
      {"kind": "barcode", "name": "ppDBBarCode1", "field": "Num", "x": 2, "y": 2, "w": 60, "h": 30,
       "symbology": "code39", "showText": true}
    ]}
  ]
})";

// AlfaNum and FullName are not stored in pcProduc: they are calculated fields made by
// TDMA::AddPieceFields, so a table printed with this layout needs that call first.
const char* const kPermTag = R"({
  "format": 1, "title": "PermTag",
  "page": {"width": 76.2, "height": 38.1, "margins": [2, 2, 2, 2]},
  "bands": [
    {"kind": "detail", "name": "Detail", "height": 34, "items": [
      {"kind": "barcode", "name": "ppDBBarCode1", "field": "AlfaNum", "x": 2, "y": 0, "w": 68, "h": 20,
       "symbology": "code128", "showText": true},
      {"kind": "field", "name": "ppDBTextCli", "field": "Cli", "x": 0, "y": 23, "w": 22, "h": 5},
      {"kind": "field", "name": "ppDBTextName", "field": "FullName", "x": 24, "y": 23, "w": 48, "h": 5}
    ]}
  ]
})";

// The count's lists: one ticket number a line under the list's title.
const char* const kCountList = R"({
  "format": 1, "title": "Cotejo",
  "bands": [
    {"kind": "title", "name": "Title", "height": 14, "items": [
      {"kind": "text", "name": "ppTitle", "x": 0, "y": 0, "w": 180, "h": 8, "text": "", "font": {"size": 14, "bold": true}}
    ]},
    {"kind": "detail", "name": "Detail", "height": 6, "items": [
      {"kind": "field", "name": "ppNum", "field": "num", "x": 0, "y": 0, "w": 40, "h": 5}
    ]}
  ]
})";

// Num is text because SlotLabelNumbers delivers the labels as strings. The table lives in the
// memory store and exists only between FormShow and FormClose.
app::TableSpec BarAlfaSpec() {
  app::TableSpec t;
  t.name = "BarAlfa";
  t.store = app::Store::Memory;
  app::FieldSpec f;
  f.name = "Num";
  f.type = kdb::ftString;
  f.size = 5;
  t.fields = {f};
  return t;
}

}  // namespace

// Both layouts read the one field Num, so the size can be switched without touching the rows.
rpt::Template SlotLabelTemplate(bool bigger) {
  return rpt::ParseTemplate(bigger ? kLargeLabels : kSmallLabels, "SlotLabels");
}

rpt::Template PermanentTagTemplate() { return rpt::ParseTemplate(kPermTag, "PermTag"); }

// ---------------------------------------------------------------- TPrintBarcodef

TPrintBarcodef::TPrintBarcodef(app::TPosF& pos) : ui::Form("TPrintBarcodef", "PrintBarcodef"), pos_(pos) {
  Caption = "Codigo de Barra para trasportador";
  SetBounds(200, 150, 380, 220);
  // parts_ owns the table created below; BarAlfa is a plain pointer that is valid as long as
  // parts_ is.
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  BarAlfa = new kdb::TKDBTable(parts_.get());
  BarAlfa->SetName("BarAlfa");
  BarAlfa->SetSessionName("KDBSession1_1");
  BarAlfa->SetDatabaseName(app::DatabaseNameOf(app::Store::Memory));
  BarAlfa->SetTableName("BarAlfa");
  Label1.SetBounds(16, 16, 180, 20);
  MaskEdit1.SetBounds(200, 14, 100, 24);
  MaskEdit1.EditMask = "999999;0; ";
  Label2.SetBounds(16, 48, 180, 20);
  MaskEdit2.SetBounds(200, 46, 100, 24);
  MaskEdit2.EditMask = "99999;0; ";
  CheckBox1.SetBounds(16, 80, 200, 24);
  CheckBox2.SetBounds(16, 106, 200, 24);
  Button1.SetBounds(16, 140, 140, 40);
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  Button1.OnClick = [this](ui::Component* s) { Button1Click(s); };
  // A sound that cannot be played is lost, never the form's work.
  SBWav1.SetBounds(300, 150, 18, 18);
  SBWav1.OnClick = [](ui::Component*) { ConveyorPlayer().Play("1.wav"); };
  SBWav2.SetBounds(322, 150, 18, 18);
  SBWav2.OnClick = [](ui::Component*) { ConveyorPlayer().Play("2a.wav"); };
  SBWav3.SetBounds(344, 150, 18, 18);
  // Plays its own sound and then runs the other two buttons' handlers, so a change to either of
  // those is heard here as well.
  SBWav3.OnClick = [this](ui::Component*) {
    ConveyorPlayer().Play("3.wav");
    SBWav1.Click();
    SBWav2.Click();
  };
}

TPrintBarcodef::~TPrintBarcodef() = default;

void TPrintBarcodef::FormShow(ui::Component*) {
  MaskEdit1.Text = "1";
  MaskEdit2.Text = "80";
  // The table may still be open from an earlier show, and it is about to be created again under
  // the same name.
  app::Guarded([&] { BarAlfa->Close(); });
  app::CreateTableFrom(BarAlfaSpec(), *BarAlfa);
  BarAlfa->Open();
}

// Counterpart of FormShow: the table is closed before it is deleted, and the next show creates it
// anew.
void TPrintBarcodef::FormClose(ui::Component*, ui::CloseAction&) {
  app::Guarded([&] {
    BarAlfa->Close();
    BarAlfa->DeleteTable();
  });
}

// Rebuilds the label rows from the two boxes on each click, so labels of an earlier print do not
// come out again.
void TPrintBarcodef::Button1Click(ui::Component*) {
  app::OpenIfClosed(*BarAlfa);
  BarAlfa->First();
  while (!BarAlfa->IsEmpty()) BarAlfa->Delete();
  // A blank box goes in as 0, which is what atoi gives for text without digits.
  for (const std::string& n :
       SlotLabelNumbers(std::atoi(MaskEdit1.Text().c_str()), std::atoi(MaskEdit2.Text().c_str()), CheckBox1.Checked())) {
    BarAlfa->Append();
    BarAlfa->FieldByName("Num").SetAsString(n);
    BarAlfa->Post();
  }
  BarAlfa->First();
  rpt::Report rep(SlotLabelTemplate(CheckBox2.Checked()));
  rep.SetDataSet(BarAlfa);
  rep.DeviceType = rpt::Device::Printer;
  // VariablesF may be null; the report then gets an empty printer name.
  rep.PrinterName = pos_.VariablesF ? pos_.VariablesF->ReportPrinter : std::string();
  rep.Print();
}

// ---------------------------------------------------------------- TAssingBF

TDMA::TDMA() : owner_(std::make_unique<kdb::TComponent>(nullptr)) {
  TblPat = NewDataTable(owner_.get(), "TblPat", "pat");
  TblInv = NewDataTable(owner_.get(), "TblInv", "inv");
  DSInv = NewDataSource(owner_.get(), TblInv);
  Tblinvl = NewDetailTable(owner_.get(), "Tblinvl", "invl", "Num", DSInv, "Num");
  TblPcProd = NewDetailTable(owner_.get(), "TblPcProd", "pcProduc", "InvNum", DSInv, "Num");
  // A second view of pcProduc without a master, so its rows do not follow TblInv. TAssingBF shows
  // this one and picks an invoice's pieces by a range.
  Tblpcprodxn = NewDataTable(owner_.get(), "Tblpcprodxn", "pcProduc");
  // ShowPieces sets its range on the active index, so this has to be the one on the invoice
  // number.
  Tblpcprodxn->SetIndexName("InvNum");
  AddPieceFields(*TblPcProd);
  AddPieceFields(*Tblpcprodxn);
}

// Closes in the reverse of the order in Open, so details go before their master and TblPat, the
// source of the lookups, goes last. This body runs before owner_ lets go of the tables.
TDMA::~TDMA() {
  for (kdb::TKDBTable* t : {Tblpcprodxn, TblPcProd, Tblinvl, TblInv, TblPat}) app::Guarded([&] { t->Close(); });
}

// Gives a pcProduc table the client's name and the code as text, neither of which it stores.
// Callers add the fields before they open the table, and TblPat must be open for the names to be
// found.
void TDMA::AddPieceFields(kdb::TKDBTable& pieces) {
  for (const auto& [name, result] : {std::pair{"CLName", "FirstName"}, {"CLLname", "LastNames"}}) {
    kdb::TField* f = pieces.AddField(name, kdb::ftString, 30, kdb::fkLookup);
    // The piece's Cli is matched with Num in pat: CLName takes that client's FirstName and CLLname
    // the LastNames.
    f->KeyFields = "Cli";
    f->LookupKeyFields = "Num";
    f->LookupResultField = result;
    f->SetLookupDataSet(TblPat);
  }
  pieces.AddField("FullName", kdb::ftString, 25, kdb::fkCalculated);
  pieces.AddField("AlfaNum", kdb::ftString, 10, kdb::fkCalculated);
  pieces.OnCalcFields = [](kdb::TDataSet& ds) {
    // Trailing blanks go before the cut to 25, the size of FullName. "ANA" and "PEREZ" give "ANA
    // PEREZ"; a client without either name leaves a lone blank, which is trimmed to empty.
    std::string name = ds.FieldByName("CLName").AsString() + " " + ds.FieldByName("CLLname").AsString();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    ds.FieldByName("FullName").SetAsString(name.substr(0, 25));
    ds.FieldByName("AlfaNum").SetAsString(ds.FieldByName("Num").AsString().substr(0, 10));
  };
}

namespace {

// Holds the window's TDMA as one of the window's components, so it goes
// with the window.
class DataModuleHolder : public ui::Component {
 public:
  explicit DataModuleHolder(ui::Component* parent) : ui::Component(parent, "DMA") {}
  TDMA Module;
};

}  // namespace

// Finds the module by its type among the window's components and adds it on the first call. Later
// calls get the same tables, with whatever range or position they were left in; the reference
// holds as long as pos keeps the component.
TDMA& DataModuleA(app::TPosF& pos) {
  for (ui::Component* c : pos.Components())
    if (auto* h = dynamic_cast<DataModuleHolder*>(c)) return h->Module;
  return pos.Add<DataModuleHolder>().Module;
}

// Masters are opened before their details. Tables already open are left alone, so TAssingBF can
// call this at every show.
void TDMA::Open() {
  for (kdb::TKDBTable* t : {TblPat, TblInv, Tblinvl, TblPcProd, Tblpcprodxn}) app::OpenIfClosed(*t);
}

TAssingBF::TAssingBF(app::TPosF& pos) : ui::Form("TAssingBF", "AssingBF"), DMA(DataModuleA(pos)), pos_(pos) {
  Caption = "Imprime Codigo Barrra Permanente";
  SetBounds(120, 80, 720, 480);
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  // Borrowed from the shared module, not owned by parts_; only the data source made next belongs
  // to this form.
  TblPcProd = DMA.Tblpcprodxn;
  DSPcProd = new kdb::TDataSource(parts_.get());
  DSPcProd->SetDataSet(TblPcProd);
  Label1.SetBounds(16, 16, 120, 20);
  EditInv.SetBounds(140, 12, 140, 28);
  LabName.SetBounds(300, 16, 200, 20);
  CBPrinter.SetBounds(510, 12, 190, 24);
  CBPrinter.Style = ui::ComboStyle::DropDownList;
  CBPrinter.Hint = "Impresora de etiquetas permanentes";
  CBPrinter.ShowHint = true;
  CBPrinter.OnSelect = [this](ui::Component* s) { CBPrinterSelect(s); };
  wwDBGrid1.SetBounds(16, 56, 680, 300);
  // A piece goes with Ctrl+Delete only when the operator confirms it.
  wwDBGrid1.Options = ui::dgEditing | ui::dgTitles | ui::dgConfirmDelete | ui::dgCancelOnExit;
  wwDBGrid1.AddColumn("Num", "Codigo", 90);
  wwDBGrid1.AddColumn("Desc", "Descripcion", 300).ReadOnly = true;
  // Both prices are read-only in the grid; they are changed through the Editar button.
  for (const auto& [field, title] : {std::pair{"Price", "Precio"}, {"PricePO", "Planchado"}}) {
    auto& money = wwDBGrid1.AddColumn(field, title, 80);
    money.ReadOnly = true;
    money.DisplayFormat = "#,##0.00";
  }
  wwDBGrid1.SetDataSource(DSPcProd);
  LabScan.SetBounds(16, 362, 680, 36);
  LabScan.WordWrap = true;
  LabScan.Visible = false;
  CheckBox1.SetBounds(16, 410, 160, 24);
  PrintTag.SetBounds(200, 404, 180, 44);
  OnShow = [this](ui::Component* s) { FormShow(s); };
  EditInv.OnKeyPress = [this](ui::Component* s, char32_t& k) { EditInvKeyPress(s, k); };
  // The scan hint shows only while the grid has the focus, when a scanned code would land in it.
  wwDBGrid1.OnEnter = [this](ui::Component*) { LabScan.Visible = true; };
  wwDBGrid1.OnExit = [this](ui::Component*) { LabScan.Visible = false; };
  PrintTag.OnClick = [this](ui::Component* s) { PrintTagClick(s); };
  SBGenerate.SetBounds(400, 404, 200, 44);
  SBGenerate.OnClick = [this](ui::Component* s) { SBGenerateClick(s); };
  LabCounter.SetBounds(16, 440, 70, 20);
  EdCounter.SetBounds(90, 436, 100, 26);
  EdCounter.OnKeyPress = [this](ui::Component* s, char32_t& k) { EdCounterKeyPress(s, k); };
  BtnEditar.SetBounds(610, 404, 90, 44);
  BtnEditar.OnClick = [this](ui::Component*) {
    // The price form changes pcProduc through a table of its own, so the rows here are read again
    // once the call returns.
    app::ShowForm("TEditBarcPcF", "Editar", app::FormContext{&pos_, {}});
    app::Guarded([&] { TblPcProd->Refresh(); });
  };
}

TAssingBF::~TAssingBF() {
  // The module stays; a piece left half-edited in the grid is given up.
  app::Guarded([&] { TblPcProd->Cancel(); });
}

void TAssingBF::FormShow(ui::Component*) {
  // Checked means the tag goes to the screen, so each show starts with a preview instead of a
  // printed tag.
  CheckBox1.Checked = true;
  DMA.Open();
  CBPrinter.Items.Clear();
  for (const std::string& name : app::PrinterNames()) CBPrinter.Items.Add(name);
  // With no settings store nothing is selected, and PrintTagClick refuses to go on until a printer
  // is chosen.
  CBPrinter.ItemIndex = pos_.VariablesF ? CBPrinter.Items.IndexOf(pos_.VariablesF->PermTagPrinter) : -1;
  app::Logged("permanent-code counter", [&] { ShowCounter(); });
  EditInv.SetFocus();
}

void TAssingBF::CBPrinterSelect(ui::Component*) {
  if (CBPrinter.ItemIndex() < 0 || !pos_.VariablesF) return;
  app::TVariablesStore& v = *pos_.VariablesF;
  const std::string name = CBPrinter.Text();
  // The file is written first: if that throws, PermTagPrinter keeps the old name and still agrees
  // with the file.
  cfg::IniFile(v.DerovAir + "kalvo.ini").WriteString("Printers", "PermTag", name);
  v.PermTagPrinter = name;
}

// The refresh comes first so that pieces just written through other tables are seen. Low and high
// end of the range are the same number, so invoice 1234 shows just the rows whose InvNum is 1234.
void TAssingBF::ShowPieces(int invNum) {
  TblPcProd->Refresh();
  TblPcProd->SetRange({TKDBVariant::Integer(invNum)}, {TKDBVariant::Integer(invNum)});
  TblPcProd->First();
  wwDBGrid1.Visible = true;
}

// Runs on Enter: splits the invoice into pieces, looks the invoice up in inv, and shows its
// pieces. SplitIntoPieces reports through onFile, which decides between the message and the normal
// path.
void TAssingBF::EditInvKeyPress(ui::Component*, char32_t& Key) {
  if (Key != '\r') return;
  // Clearing the key keeps the Enter from being handled any further.
  Key = 0;
  const int num = std::atoi(EditInv.Text().c_str());
  kdb::TKDBDatabase& db = *TblPcProd->Database();
  bool onFile = false;
  const int written = SplitIntoPieces(db, num, onFile);
  std::string name;
  bool open = false;
  // The test on num comes before Locate, so a blank or non-numeric box, read as 0, is never
  // searched for.
  if (auto inv = payments::OpenTable(db, "inv"); num > 0 && inv->Locate("Num", TKDBVariant::Integer(num), 0)) {
    open = true;
    name = inv->FieldByName("PatName").AsString();
  }
  if (onFile) {
    ui::ShowMessage("Invoice on file");
    // The grid is shown only if the invoice was found in inv; otherwise it is hidden, so the
    // pieces of an earlier invoice do not stay under this number.
    wwDBGrid1.Visible = open;
    if (open) ShowPieces(num);
    return;
  }
  LabName.Caption = name;
  // A number that is not in inv has just cleared the name; the grid stays as it was.
  if (!open) return;
  ShowPieces(num);
  (void)written;
  // With the focus in the grid the operator can scan a code straight into the first piece.
  wwDBGrid1.SetFocus();
}

// Prints the tag of the selected piece through a second table, so that filtering it down to one
// row leaves the grid's range and position alone.
void TAssingBF::PrintTagClick(ui::Component*) {
  if (!TblPcProd->Active() || TblPcProd->IsEmpty()) return;
  // A printer is required for the screen preview too; without one the focus moves to the list and
  // nothing is printed.
  if (CBPrinter.ItemIndex() < 0) {
    CBPrinter.SetFocus();
    return;
  }
  // The second table reads stored rows, so a code still being typed must be posted or the tag
  // would show the old one.
  if (TblPcProd->State() != kdb::dsBrowse) TblPcProd->Post();
  rpt::Report rep(PermanentTagTemplate());
  // The current piece alone, with its client's name and its code as text.
  kdb::TKDBTable one(nullptr);
  one.SetSessionName("KDBSession1_1");
  one.SetDatabaseName("vovovovav");
  one.SetTableName("pcProduc");
  DMA.AddPieceFields(one);
  one.Open();
  // Code and invoice together pick the piece, for example "Num = 900012 and InvNum = 1234".
  one.SetFilter("Num = " + std::to_string(TblPcProd->FieldByName("Num").AsInteger()) +
                " and InvNum = " + std::to_string(TblPcProd->FieldByName("InvNum").AsInteger()));
  one.SetFiltered(true);
  rep.SetDataSet(&one);
  rep.DeviceType = CheckBox1.Checked() ? rpt::Device::Screen : rpt::Device::Printer;
  rep.PrinterName = CBPrinter.Text();
  rep.Print();
  // Moves on so that repeated clicks print the invoice's tags one after another.
  TblPcProd->Next();
}

// An empty table shows as 0, the same starting value StoreCounter assumes.
void TAssingBF::ShowCounter() {
  auto counter = payments::OpenTable(*TblPcProd->Database(), "BarCodeCntr");
  counter->First();
  EdCounter.Text = counter->IsEmpty() ? std::string("0") : counter->FieldByName("Num").AsString();
}

// Serves two callers. Without next the counter goes up by one; with next it is set to that number.
// Only with code does the selected piece get a new code, but in both cases its empty ironing price
// is filled in. With the counter at 12, SBGenerateClick gives the piece 900012 and leaves 13.
void TAssingBF::StoreCounter(std::optional<int> next, bool code) {
  kdb::TKDBDatabase& db = *TblPcProd->Database();
  const bool piece = TblPcProd->Active() && !TblPcProd->IsEmpty();
  // Counter and piece change together, so two workstations never hand out
  // the same code and a code is never skipped.
  app::InTransaction(db, {"BarCodeCntr", "pcProduc"}, [&] {
    // Opened and read inside the transaction; a number read earlier could have been used by
    // another workstation in the meantime.
    auto counter = payments::OpenTable(db, "BarCodeCntr");
    counter->First();
    const bool fresh = counter->IsEmpty();
    // An empty table counts as 0: the first piece gets 900000 and the row appended below holds 1.
    const int n = fresh ? 0 : counter->FieldByName("Num").AsInteger();
    if (piece) {
      // A row the operator is already editing is carried on as it is, so what was typed there is
      // posted along.
      if (TblPcProd->State() == kdb::dsBrowse) TblPcProd->Edit();
      if (code) TblPcProd->FieldByName("Num").SetAsInteger(n + 900000);
      // Only a missing value is filled from Price; a zero that was stored counts as a price and
      // stays.
      if (TblPcProd->FieldByName("PricePO").IsNull())
        TblPcProd->FieldByName("PricePO").SetAsCurrency(TblPcProd->FieldByName("Price").AsCurrency());
      TblPcProd->Post();
    }
    if (fresh) counter->Append();
    else counter->Edit();
    counter->FieldByName("Num").SetAsInteger(next.value_or(n + 1));
    counter->Post();
    return 0;
  });
  // Read back after the transaction, so the box shows what is stored and not what was typed.
  ShowCounter();
}

void TAssingBF::SBGenerateClick(ui::Component*) {
  // Without a piece to take the code the counter must not move, or a code would be lost.
  if (!TblPcProd->Active() || TblPcProd->IsEmpty()) return;
  StoreCounter(std::nullopt, true);
}

void TAssingBF::EdCounterKeyPress(ui::Component*, char32_t& Key) {
  // Characters below the space pass, since Backspace and Enter arrive that way; of the rest only
  // digits do.
  if (Key >= ' ' && (Key < '0' || Key > '9')) Key = 0;
  if (Key != '\r') return;
  Key = 0;
  const std::string typed = EdCounter.Text();
  // Nine digits at most keep std::stoi within an int, and adding 900000 later still fits:
  // 999999999 becomes 1000899999.
  if (typed.empty() || typed.size() > 9) return;
  StoreCounter(std::stoi(typed), false);
}

// ---------------------------------------------------------------- TEditBarcPcF

TEditBarcPcF::TEditBarcPcF(app::TPosF& pos) : ui::Form("TEditBarcPcF", "EditBarcPcF"), pos_(pos) {
  Caption = "Edita precios de piezas";
  SetBounds(100, 80, 760, 520);
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  // A table apart from the one in TAssingBF, so a filter set here does not narrow the pieces shown
  // there.
  TblPcProd = NewDataTable(parts_.get(), "TblPcProd", "pcProduc");
  DSPcProd = new kdb::TDataSource(parts_.get());
  DSPcProd->SetDataSet(TblPcProd);
  wwDBGrid1.SetBounds(8, 8, 740, 330);
  // Without dgEditing the cells cannot be typed into; prices change through BtnEjecuta.
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize;
  wwDBGrid1.SetDataSource(DSPcProd);
  Label1.SetBounds(8, 350, 70, 20);
  EditCant.SetBounds(80, 346, 100, 24);
  RGModifica.SetBounds(200, 344, 160, 96);
  // The order counts: EjecutaClick reads index 1 as multiply, 2 as add and anything else as
  // replace.
  RGModifica.Items = std::vector<std::string>{"Substituye", "Multiplica", "Suma"};
  RGPrecio.SetBounds(370, 344, 200, 70);
  RGPrecio.Items = std::vector<std::string>{"Precio Regular", "Planchado Solamente"};
  BtnEjecuta.SetBounds(590, 350, 120, 40);
  BtnBuscar.SetBounds(590, 396, 120, 34);
  // The filter chosen here does more than narrow the grid: EjecutaClick and SBBorrarClick apply it
  // to the rows they change or delete.
  BtnBuscar.OnClick = [this](ui::Component*) { AskFilterOn(*TblPcProd, "InvNum"); };
  SBShowBorrar.SetBounds(730, 480, 16, 16);
  SBBorrar.SetBounds(590, 440, 120, 34);
  // The delete button appears only after a click on the small SBShowBorrar, and FormShow does not
  // hide it again.
  SBBorrar.Visible = false;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  BtnEjecuta.OnClick = [this](ui::Component* s) { EjecutaClick(s); };
  SBShowBorrar.OnClick = [this](ui::Component*) { SBBorrar.Visible = true; };
  SBBorrar.OnClick = [this](ui::Component* s) { SBBorrarClick(s); };
}

TEditBarcPcF::~TEditBarcPcF() = default;

void TEditBarcPcF::FormShow(ui::Component*) {
  RGModifica.ItemIndex = 0;
  RGPrecio.ItemIndex = 0;
  app::OpenIfClosed(*TblPcProd);
}

// Reads the amount by the rule of the chosen change, then lets ChangePiecePrices work on the
// stored rows. Bad input ends in a message with the focus back in the box, before anything is
// written.
void TEditBarcPcF::EjecutaClick(ui::Component*) {
  const PriceChange how = RGModifica.ItemIndex() == 1   ? PriceChange::Multiply
                          : RGModifica.ItemIndex() == 2 ? PriceChange::Add
                                                        : PriceChange::Replace;
  kdb::Currency amount;
  if (how == PriceChange::Multiply) {
    // A factor, not money: digits and one point, above zero.
    const std::string t = EditCant.Text();
    // "1.5" passes. "1.2.3" fails because its first and last point differ, "." because it has no
    // digit, and "-2" and "1e3" because of characters outside the set.
    const bool shape = !t.empty() && t.find_first_not_of("0123456789.") == std::string::npos &&
                       t.find('.') == t.rfind('.') && t.find_first_of("0123456789") != std::string::npos;
    const double factor = shape ? std::strtod(t.c_str(), nullptr) : 0;
    if (!(factor > 0)) {
      ui::ShowMessage(app::InScreenLanguage("El factor \"" + t + "\" no es un numero mayor que cero. Corrijalo.",
                                            "The factor \"" + t + "\" is not a number above zero. Correct it."));
      EditCant.SetFocus();
      return;
    }
    // The factor travels as Currency, which keeps four decimals, so the three kinds of change
    // share one parameter.
    amount = kdb::Currency::FromDouble(factor);
  } else {
    // The amount by the one money rule: an amount added may lower the
    // prices (a minus); no price is replaced by zero or less.
    const app::TypedMoney typed =
        app::ReadTypedMoney(EditCant.Text(), how == PriceChange::Add ? app::kSignedMoney : app::kPositiveMoney);
    if (!typed.Ok) {
      ui::ShowMessage(typed.Why);
      EditCant.SetFocus();
      return;
    }
    amount = typed.Value;
  }
  // An open edit is stored first, because the change below goes through the database and not
  // through this table.
  if (TblPcProd->State() != kdb::dsBrowse) TblPcProd->Post();
  // A filter that is set but switched off is passed as an empty text.
  ChangePiecePrices(*TblPcProd->Database(), TblPcProd->Filtered() ? TblPcProd->Filter() : std::string(), how,
                    RGPrecio.ItemIndex() == 1, amount);
  TblPcProd->Refresh();
}

// Every piece goes, so the operator confirms it first.
// All of them or none: a piece held at another workstation stops the delete
// before any goes, and the operator is told.
void TEditBarcPcF::SBBorrarClick(ui::Component*) {
  if (ui::MessageDlg("Borrar todas las piezas?", ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes) return;
  // Unlike in EjecutaClick a pending edit is dropped, as the row is about to go.
  if (TblPcProd->State() != kdb::dsBrowse) TblPcProd->Cancel();
  // Read before this table closes and set again on the one inside the transaction, so with a
  // filter on, only the pieces listed in the grid are deleted.
  const std::string filter = TblPcProd->Filtered() ? TblPcProd->Filter() : std::string();
  kdb::TKDBDatabase& db = *TblPcProd->Database();
  TblPcProd->Close();
  try {
    app::InTransaction(db, {"pcProduc"}, [&] {
      auto pieces = payments::OpenTable(db, "pcProduc");
      if (!filter.empty()) {
        pieces->SetFilter(filter);
        pieces->SetFiltered(true);
      }
      // Delete leaves the cursor on the following row, so the loop has no Next; one would skip
      // every second piece.
      pieces->First();
      while (!pieces->Eof()) pieces->Delete();
      return 0;
    });
  } catch (const std::exception& e) {
    ui::ShowMessage(std::string("No se borro ninguna pieza: ") + e.what());
  }
  // Reached after a failed delete too, since the catch shows the message and does not rethrow; the
  // grid gets its rows back either way.
  TblPcProd->Open();
}

// ---------------------------------------------------------------- TCrossrefF

TCrossrefF::TCrossrefF(app::TPosF& pos) : ui::Form("TCrossrefF", "CrossrefF"), pos_(pos) {
  Caption = "Reconciliacion de inventario";
  SetBounds(120, 80, 620, 520);
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  TblBarInv = NewDataTable(parts_.get(), "TblBarInv", "BarInv");
  // Has no text yet, because CalculaClick writes its query according to the mode. QSobra always
  // asks the same: scanned numbers that are not in inv.
  QFaltan = NewDataQuery(parts_.get(), "QFaltan", {});
  QSobra = NewDataQuery(parts_.get(), "QSobra", {"select num ", "from Barinv ", "where num NOT IN (select num from inv)"});
  DSFaltan = new kdb::TDataSource(parts_.get());
  DSFaltan->SetDataSet(QFaltan);
  DSSobra = new kdb::TDataSource(parts_.get());
  DSSobra->SetDataSet(QSobra);
  Label1.SetBounds(8, 8, 150, 36);
  Label1.WordWrap = true;
  EditX.SetBounds(160, 12, 30, 24);
  Label2.SetBounds(8, 52, 120, 20);
  EditNum.SetBounds(130, 48, 140, 28);
  RadioGroup1.SetBounds(290, 8, 310, 70);
  RadioGroup1.Items.Add("Tomadas en inventario");
  RadioGroup1.Items.Add("Facturas cobradas en el dia ");
  CheckBox1.SetBounds(8, 86, 300, 24);
  BtnCalcula.SetBounds(320, 84, 100, 30);
  LabFaltan.SetBounds(8, 120, 120, 20);
  GridFaltan.SetBounds(8, 142, 280, 300);
  GridFaltan.Options = ui::dgTitles;
  GridFaltan.AddColumn("num", "Factura", 120);
  GridFaltan.SetDataSource(DSFaltan);
  LabSobra.SetBounds(300, 120, 120, 20);
  GridSobra.SetBounds(300, 142, 280, 300);
  GridSobra.Options = ui::dgTitles;
  GridSobra.AddColumn("num", "Factura", 120);
  GridSobra.SetDataSource(DSSobra);
  BtnBorrar.SetBounds(8, 452, 140, 34);
  BtnRepFaltan.SetBounds(300, 452, 140, 34);
  BtnRepSobra.SetBounds(450, 452, 140, 34);
  BtnRepFaltan.OnClick = [this](ui::Component*) {
    // The same list means opposite things in the two modes: invoices not scanned when counting,
    // scanned ones still in inv otherwise. The title is therefore chosen at the click.
    PrintList(*QFaltan, Counting() ? "No encontrada en el inventario" : "Todavia en inventario");
  };
  BtnRepSobra.OnClick = [this](ui::Component*) { PrintList(*QSobra, "No encontrada en computadora"); };
  OnShow = [this](ui::Component* s) { FormShow(s); };
  EditNum.OnChange = [this](ui::Component* s) { EditNumChange(s); };
  EditNum.OnKeyPress = [this](ui::Component* s, char32_t& k) { EditNumKeyPress(s, k); };
  BtnCalcula.OnClick = [this](ui::Component* s) { CalculaClick(s); };
  BtnBorrar.OnClick = [this](ui::Component* s) { BorrarClick(s); };
  RadioGroup1.OnClick = [this](ui::Component* s) { RadioGroup1Click(s); };
  // Moving in the missing list takes a number already as long as the
  // automatic length (left in the box when that length was changed), and
  // leaves the box empty for the next scan.
  QFaltan->AfterScroll = [this](kdb::TDataSet&) {
    // Opening QFaltan can raise this event as well; without the test CalculaClick would enter
    // whatever stands in the box.
    if (calculating_) return;
    const int x = std::atoi(EditX.Text().c_str());
    const std::string t = EditNum.Text();
    if (x > 0 && int(t.size()) >= x && t.find_first_not_of("0123456789") == std::string::npos) EnterNumber();
  };
}

TCrossrefF::~TCrossrefF() = default;

void TCrossrefF::FormShow(ui::Component*) {
  // The length at which EditNumChange takes a number without Enter.
  EditX.Text = "5";
  app::OpenIfClosed(*TblBarInv);
  RadioGroup1.ItemIndex = 0;
  // Called directly, so the visibility is right even if setting the index raises no click.
  RadioGroup1Click(&RadioGroup1);
  EditNum.SetFocus();
}

// Outside counting CalculaClick never opens QSobra, so its list, its print button and the date
// option are hidden.
void TCrossrefF::RadioGroup1Click(ui::Component*) {
  LabSobra.Visible = Counting();
  GridSobra.Visible = Counting();
  CheckBox1.Visible = Counting();
  BtnRepSobra.Visible = Counting();
}

// The list as the queries last gave it; when none was worked out yet, or
// the count was thrown away since, it is worked out first (a closed list
// has no rows to print from).
void TCrossrefF::PrintList(kdb::TKDBQuery& list, const std::string& title) {
  if (!list.Active()) CalculaClick(nullptr);
  // Still closed after the calculation if the list is QSobra and the mode is not counting; then
  // there is nothing to print.
  if (!list.Active()) return;
  rpt::Report rep(rpt::ParseTemplate(kCountList, "Cotejo"));
  rep.Component("ppTitle").Caption = title;
  rep.Title = title;
  rep.SetDataSet(&list);
  rep.DeviceType = rpt::Device::Screen;
  rep.Print();
}

// A scanned number counts once: a repeat is dropped without a word.
void TCrossrefF::EnterNumber() {
  const std::string text = EditNum.Text();
  // Emptied before any check, so a rejected number does not run into the next scan. The change
  // event this raises finds no characters and does nothing.
  EditNum.Text = "";
  const int num = std::atoi(text.c_str());
  // Text that does not start with a number reads as 0 and is dropped here.
  if (text.empty() || num <= 0) return;
  app::OpenIfClosed(*TblBarInv);
  if (TblBarInv->Locate("Num", TKDBVariant::Integer(num), 0)) return;
  TblBarInv->Append();
  TblBarInv->FieldByName("Num").SetAsInteger(num);
  TblBarInv->Post();
}

// Enters a scan as soon as it reaches the length in EditX: with 5, "12345" goes in at its fifth
// character. A blank or zero length switches this off, and numbers then need Enter.
void TCrossrefF::EditNumChange(ui::Component*) {
  const int x = std::atoi(EditX.Text().c_str());
  if (x > 0 && int(EditNum.Text().size()) >= x) EnterNumber();
}

// Enter takes a number shorter than the automatic length, such as "987" when that is 5.
void TCrossrefF::EditNumKeyPress(ui::Component*, char32_t& Key) {
  if (Key != '\r') return;
  Key = 0;
  EnterNumber();
}

// Works the lists out again from the stored count. When counting, both queries run, one for each
// direction of the difference; otherwise QFaltan alone lists the scanned numbers that are still in
// inv.
void TCrossrefF::CalculaClick(ui::Component*) {
  calculating_ = true;
  // Resets the flag on the early return and when a query throws. Left set, it would keep the
  // AfterScroll handler from taking numbers.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{calculating_};
  // Both are closed up front, so the text of QFaltan can be replaced and QSobra does not keep rows
  // from an earlier count.
  QFaltan->Close();
  QSobra->Close();
  if (!Counting()) {
    QFaltan->SetSQL({"select num ", "from inv ", "where inv.num IN (select num from barinv)"});
    QFaltan->Open();
    return;
  }
  // The option leaves invoices with a ddate of today or later out of the missing list.
  if (CheckBox1.Checked())
    QFaltan->SetSQL({"select num ", "from inv ", "where num NOT IN (select num from barinv)",
                     "and inv.ddate < CURRENT_date", "order by num"});
  else
    QFaltan->SetSQL({"select num ", "from inv ", "where num NOT IN (select num from barinv)", "order by num"});
  QFaltan->Open();
  QSobra->Open();
}

// The count is thrown away only when the operator confirms it.
void TCrossrefF::BorrarClick(ui::Component*) {
  if (ui::MessageDlg("Borrar todas las facturas contadas?", ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
    return;
  // The form's own table is closed while the statement deletes its rows, and opened again
  // afterwards on the empty table.
  app::Guarded([&] { TblBarInv->Close(); });
  kdb::TKDBQuery del(nullptr);
  del.SetSessionName("KDBSession1_1");
  del.SetDatabaseName("vovovovav");
  del.SetSQL({"delete from BarInv"});
  del.ExecSQL();
  TblBarInv->Open();
  // Both lists were worked out from the count that is now gone. Closed, they make PrintList
  // calculate afresh.
  QFaltan->Close();
  QSobra->Close();
}

// The names are the keys by which forms are opened; "TEditBarcPcF" must match the one used by the
// Editar button in TAssingBF. The factories dereference c.pos, so a context without it must not be
// used for these forms.
void RegisterBarcodeForms() {
  app::Forms().Register("TPrintBarcodef", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TPrintBarcodef>(*c.pos);
  });
  app::Forms().Register("TAssingBF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TAssingBF>(*c.pos);
  });
  app::Forms().Register("TEditBarcPcF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TEditBarcPcF>(*c.pos);
  });
  app::Forms().Register("TCrossrefF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TCrossrefF>(*c.pos);
  });
  RegisterSendOutForm();
}

}  // namespace garments
