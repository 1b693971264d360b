#include "app/scale_settings_forms.h"

#include "app/field_checks.h"
#include "app/form_helpers.h"
#include "app/operator_words.h"

#include <cstdio>

#include "engine/dataset/kdb_text.h"
#include "platform/ui/dialogs.h"

namespace app {

namespace {

std::string Fixed2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string Currency2(double v) { return "$" + Fixed2(v); }

void Bind(ui::DBEdit& e, kdb::TDataSource* ds, const char* field) {
  e.SetDataSource(ds);
  e.SetDataField(field);
}

// Enter moves to the next field; the key goes no further.
void EnterMovesOn(ui::Form& f, char32_t& key) {
  if (key == '\r') {
    key = 0;
    f.SelectNext();
  }
}

bool Editing(const kdb::TKDBTable& t) { return t.State() == kdb::dsEdit || t.State() == kdb::dsInsert; }

// Opens the one-row table when closed, moves to its first row (which saves
// a row left in edit mode elsewhere) and edits it, making it when the table
// is empty.
void EditFirstRow(kdb::TKDBTable& t) {
  if (!t.Active()) t.Open();
  t.First();
  if (Editing(t)) return;
  if (t.IsEmpty()) t.Append();
  else t.Edit();
}

// Closing lets go of the shared row: what was typed is saved now, an
// untouched edit is dropped. Nothing waits in edit for the next showing,
// holding the row's lock against every other workstation, or for a program
// ended first to lose it.
void ReleaseRow(kdb::TKDBTable& t) {
  if (!t.Active() || !Editing(t)) return;
  try {
    t.UpdateRecord();  // what a control still holds
    if (t.Modified()) t.Post();
    else t.Cancel();
  } catch (const std::exception& e) {
    Ignored([&] { t.Cancel(); });
    ui::ShowMessage(InScreenLanguage("No se guardaron los cambios: ", "The changes were not saved: ") + e.what());
  }
}

}  // namespace

// ---- scale settings ----

TBalanceSetF::TBalanceSetF(kdb::TKDBTable& balance)
    : ui::Form("TBalanceSetF", "BalanceSetF"), Balance(balance), DSBal(std::make_unique<kdb::TDataSource>()) {
  Caption = "Balanza";
  SetBounds(250, 150, 520, 420);
  KeyPreview = true;
  DSBal->SetDataSet(&Balance);
  Bind(DBEDescription, DSBal.get(), "Description");
  Bind(DBEAmnt1, DSBal.get(), "AmntPerWeight1");
  Bind(DBEAmnt2, DSBal.get(), "AmntPerWeight2");
  Bind(DBEAmnt3, DSBal.get(), "AmntPerWeight3");
  Bind(DBEMinAmount, DSBal.get(), "MinimumAmount");
  Bind(DBEMinWeight, DSBal.get(), "MinimumWeight");
  DBCBCom.SetDataSource(DSBal.get());
  DBCBCom.SetDataField("Com");
  DBCBBoud.SetDataSource(DSBal.get());
  DBCBBoud.SetDataField("BoudtRate");
  DBCBBit.SetDataSource(DSBal.get());
  DBCBBit.SetDataField("StopBit");
  for (const char* c : {"99", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}) DBCBCom.Items.Add(c);
  for (const char* b : {"300", "1299", "2400", "9600", "19200", "38400", "56000"}) DBCBBoud.Items.Add(b);
  // A serial line has one stop bit or two; there is no line of none.
  for (const char* b : {"1", "2"}) DBCBBit.Items.Add(b);
  int y = 10;
  for (auto [l, c] : std::initializer_list<std::pair<ui::Control*, ui::Control*>>{
           {&Label1, &DBEDescription}, {&Label2, &DBEAmnt1}, {&Label3, &DBEAmnt2}, {&Label4, &DBEAmnt3},
           {&Label5, &DBEMinAmount}, {&Label6, &DBEMinWeight}, {&Label7, &DBCBCom}, {&Label8, &DBCBBoud},
           {&Label9, &DBCBBit}}) {
    l->SetBounds(10, y + 3, 120, 17);
    c->SetBounds(135, y, 150, 21);
    y += 28;
  }
  LabMinAmountWeight.SetBounds(295, DBEMinAmount.Top(), 100, 17);
  LabMinWeightAmount.SetBounds(295, DBEMinWeight.Top(), 100, 17);
  Label10.SetBounds(300, 10, 200, 17);
  Label11.SetBounds(300, 30, 200, 17);
  Label12.SetBounds(10, y + 4, 490, 60);
  Label12.WordWrap = true;
  SBGuarda.SetBounds(210, y + 70, 90, 27);
  DSBal->OnDataChange = [this](kdb::TDataSource&, kdb::TField*) { ShowDerived(); };
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component*, ui::CloseAction&) { ReleaseRow(Balance); };
  OnKeyPress = [this](ui::Component* s, char32_t& k) { FormKeyPress(s, k); };
  SBGuarda.OnClick = [this](ui::Component* s) { SBGuardaClick(s); };
  // Closing leaves the main window's coupon fields alone: this form never
  // reads the coupon line, so it has nothing to set them from.
}

TBalanceSetF::~TBalanceSetF() = default;

void TBalanceSetF::FormShow(ui::Component*) {
  EditFirstRow(Balance);
  // Prices per weight and the minimum charge are amounts; the port, its
  // speed and stop bits whole numbers a serial line can take.
  for (const char* f : {"AmntPerWeight1", "AmntPerWeight2", "AmntPerWeight3"})
    GuardField(Balance, f, MoneyField(f, 0, 99999));
  GuardField(Balance, "MinimumAmount", MoneyField("Cargo Minimo $", 0, 99999));
  GuardField(Balance, "Com", IntegerField("Com", 0, 99));
  GuardField(Balance, "BoudtRate", IntegerField("Boud", 300, 115200));
  GuardField(Balance, "StopBit", IntegerField("Bit", 1, 2));
  ShowDerived();
}

void TBalanceSetF::ShowDerived() {
  if (!Balance.Active()) return;
  double first = Balance.FieldByName("AmntPerWeight1").AsFloat();
  if (first == 0) return;
  LabMinAmountWeight.Caption = Fixed2(Balance.FieldByName("MinimumAmount").AsFloat() / first);
  LabMinWeightAmount.Caption = Currency2(Balance.FieldByName("MinimumWeight").AsFloat() * first);
}

void TBalanceSetF::FormKeyPress(ui::Component*, char32_t& Key) { EnterMovesOn(*this, Key); }

void TBalanceSetF::SBGuardaClick(ui::Component*) {
  try {
    Balance.Post();
  } catch (const std::exception& e) {
    // The row stays in edit mode; the manager can correct it and save again.
    ui::ShowMessage(e.what());
  }
  SelectNext();
}

// ---- stocking fee ----

TStockingFeeF::TStockingFeeF(kdb::TKDBTable& priceLines)
    : ui::Form("TStockingFeeF", "StockingFeeF"), PriceL(priceLines), DSFee(std::make_unique<kdb::TDataSource>()) {
  Caption = "Cargo Almacenaje";
  SetBounds(300, 200, 330, 190);
  KeyPreview = true;
  Label1.SetBounds(10, 13, 120, 17);
  DBEDescription.SetBounds(135, 10, 170, 21);
  Label2.SetBounds(10, 41, 120, 17);
  DBEPrice.SetBounds(135, 38, 90, 21);
  Label3.SetBounds(10, 66, 120, 34);
  DBEBasePrice.SetBounds(135, 70, 90, 21);
  SBGuarda.SetBounds(120, 115, 90, 27);
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnKeyPress = [this](ui::Component* s, char32_t& k) { FormKeyPress(s, k); };
  SBGuarda.OnClick = [this](ui::Component* s) { SBGuardaClick(s); };
}

TStockingFeeF::~TStockingFeeF() {
  // A proposed line the manager did not save is never left for the next
  // move of the table to post.
  if (newLine_ && PriceL.Active() && PriceL.State() == kdb::dsInsert) PriceL.Cancel();
  for (const FieldGuard& g : guarded_)
    if (PriceL.Active() && PriceL.FindField(g.field->FieldName()) == g.field) g.field->OnValidate = g.before;
}

void TStockingFeeF::FormShow(ui::Component*) {
  if (!PriceL.Active()) PriceL.Open();
  const bool found = PriceL.Locate("Num;MenuPosition",
                                   std::vector<kdb::TKDBVariant>{kdb::TKDBVariant::Integer(12), kdb::TKDBVariant::Integer(36)}, {});
  // Without the reserved line the fee could be set nowhere: the form
  // proposes it, and it is written only when saved with an amount (a fee
  // of nothing would add empty lines to every late ticket).
  if (!found) {
    PriceL.Append();
    PriceL.FieldByName("Num").SetAsInteger(12);
    PriceL.FieldByName("MenuPosition").SetAsInteger(36);
    PriceL.FieldByName("Description").SetAsString("Almacenaje");
    newLine_ = true;
  }
  DSFee->SetDataSet(&PriceL);
  Bind(DBEDescription, DSFee.get(), "Description");
  Bind(DBEPrice, DSFee.get(), "Price");
  Bind(DBEBasePrice, DSFee.get(), "BasePrice");
  // The fee is an amount in cents; it starts after a whole number of days.
  if (guarded_.empty()) {
    for (const char* f : {"Price", "BasePrice"})
      if (kdb::TField* field = PriceL.FindField(f)) guarded_.push_back({field, field->OnValidate});
    GuardField(PriceL, "Price", MoneyField(Label2.Caption(), 0, 9999.99));
    GuardField(PriceL, "BasePrice", IntegerField(InScreenLanguage("Comenzando despues de x dias", "Starting after x days"), 0, 9999));
  }
}

void TStockingFeeF::FormKeyPress(ui::Component*, char32_t& Key) { EnterMovesOn(*this, Key); }

void TStockingFeeF::SBGuardaClick(ui::Component*) {
  if (Editing(PriceL)) {
    if (newLine_ && !(PriceL.FieldByName("Price").AsFloat() > 0)) {
      // A new fee line is written only with an amount to charge.
      ui::ShowMessage(Missing(MoneyField(Label2.Caption(), 0, 9999.99)));
      DBEPrice.SetFocus();
      return;
    }
    PriceL.Post();
    newLine_ = false;
  }
  SelectNext();
}

// ---- drawer code ----

TEnterCDrwCodeF::TEnterCDrwCodeF(kdb::TKDBTable& cashDrwCode)
    : ui::Form("TEnterCDrwCodeF", "EnterCDrwCodeF"), TblCdrwC(cashDrwCode),
      DScdrwc(std::make_unique<kdb::TDataSource>()) {
  Caption = "Cash drawer code";
  SetBounds(250, 150, 470, 400);
  DScdrwc->SetDataSet(&TblCdrwC);
  Label1.SetBounds(10, 10, 90, 17);
  Label27.SetBounds(105, 10, 20, 17);
  for (int i = 0; i < 4; ++i) {
    EdActive[size_t(i)] = &Add<ui::Edit>("EdActive" + std::to_string(i + 1));
    EdActive[size_t(i)]->SetBounds(130 + 45 * i, 7, 40, 21);
    EdActive[size_t(i)]->ReadOnly = true;
    EdActive[size_t(i)]->TabStop = false;
  }
  Label2.SetBounds(10, 45, 90, 17);
  Bind(DBECashdrwName, DScdrwc.get(), "CashdrwName");
  DBECashdrwName.SetBounds(105, 42, 120, 21);
  for (int i = 0; i < 7; ++i) {
    DBEStr[size_t(i)] = &Add<ui::DBEdit>("DBEStr" + std::to_string(i + 1));
    Bind(*DBEStr[size_t(i)], DScdrwc.get(), ("Str" + std::to_string(i + 1)).c_str());
    DBEStr[size_t(i)]->SetBounds(105 + 45 * i, 72, 40, 21);
  }
  Label3.SetBounds(10, 110, 20, 17);
  for (int i = 0; i < 4; ++i) {
    EdNum[size_t(i)] = &Add<ui::Edit>("EdNum" + std::to_string(i + 1));
    EdNum[size_t(i)]->SetBounds(35 + 45 * i, 107, 40, 21);
    EdNum[size_t(i)]->MaxLength = 3;
  }
  SBSaveNum.SetBounds(220, 107, 30, 21);
  LabFill.SetBounds(260, 110, 180, 17);
  LabFill.Visible = false;
  MemoNote.SetBounds(10, 140, 440, 170);
  MemoNote.ReadOnly = true;
  MemoNote.TabStop = false;
  MemoNote.SetText(InScreenLanguage(
      "Entre el codigo de la gaveta sin el 27 del principio, un caracter por campo empezando por Str1. "
      "Escriba cada caracter como Alt mas su numero decimal en el teclado numerico; para un codigo 0 escriba el "
      "digito 0.\r\nEjemplo: el codigo #27,112,25,50,50 se entra como Alt+112, Alt+25, Alt+50, Alt+50.\r\n"
      "O escriba los cuatro numeros en las cajas despues del 27 y oprima el boton al lado.\r\n"
      "Los codigos de gaveta de las impresoras estan en los manuales de sus fabricantes.",
      "Enter the drawer code without the leading 27, one character per field starting with Str1. "
      "Type each character as Alt plus its decimal number on the numeric keypad; for a code 0 type the "
      "digit 0.\r\nExample: code #27,112,25,50,50 is entered as Alt+112, Alt+25, Alt+50, Alt+50.\r\n"
      "Or type the four numbers in the boxes after 27 and press the button beside them.\r\n"
      "The drawer codes of the printers are listed in their makers' manuals."));
  BtnGuardar.SetBounds(130, 325, 90, 27);
  BtnClose.SetBounds(240, 325, 90, 27);
  BtnClose.ModalResult = ui::mrOk;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component*, ui::CloseAction&) { ReleaseRow(TblCdrwC); };
  SBSaveNum.OnClick = [this](ui::Component* s) { SBSaveNumClick(s); };
  BtnGuardar.OnClick = [this](ui::Component* s) { BtnGuardarClick(s); };
  DScdrwc->OnDataChange = [this](kdb::TDataSource&, kdb::TField*) { ShowActiveCode(); };
}

TEnterCDrwCodeF::~TEnterCDrwCodeF() = default;

void TEnterCDrwCodeF::FormShow(ui::Component*) {
  // Moving to the first row saves what was typed in the row last time.
  EditFirstRow(TblCdrwC);
  ShowActiveCode();
}

void TEnterCDrwCodeF::ShowActiveCode() {
  if (!TblCdrwC.Active()) return;
  for (int i = 0; i < 4; ++i) {
    std::string text = kdb::ToEngineText(TblCdrwC.FieldByName("Str" + std::to_string(i + 1)).AsString());
    EdActive[size_t(i)]->Text = text.empty() ? "00" : std::to_string(static_cast<unsigned char>(text[0]));
  }
}

void TEnterCDrwCodeF::SBSaveNumClick(ui::Component*) {
  if (Editing(TblCdrwC)) TblCdrwC.Cancel();
  EditFirstRow(TblCdrwC);
  LabFill.Visible = true;
  std::array<int, 4> codes{};
  for (int i = 0; i < 4; ++i) {
    const std::string t = EdNum[size_t(i)]->Text();
    if (t.empty()) return;
    // Each code is one byte.
    if (const std::string why = Refusal(IntegerField("27 " + std::to_string(i + 1), 0, 255), t); !why.empty()) {
      ui::ShowMessage(why);
      return;
    }
    codes[size_t(i)] = std::stoi(t);
  }
  LabFill.Visible = false;
  for (int i = 0; i < 4; ++i) {
    // A code 0 cannot be kept in a text field: it is written as "0".
    std::string ch = codes[size_t(i)] == 0 ? "0" : kdb::FromEngineText(std::string(1, char(codes[size_t(i)])));
    TblCdrwC.FieldByName("Str" + std::to_string(i + 1)).SetAsString(ch);
  }
  TblCdrwC.Post();
  ShowActiveCode();
}

void TEnterCDrwCodeF::BtnGuardarClick(ui::Component*) {
  // Saves what was typed in the bound fields at once.
  if (Editing(TblCdrwC)) TblCdrwC.Post();
  ShowActiveCode();
}

// ---- the inert form ----

TKLVVarF::TKLVVarF() : ui::Form("TKLVVarF", "KLVVarF") {
  SetBounds(200, 200, 200, 90);
  Label1.SetBounds(10, 10, 40, 17);
  Edit1.SetBounds(60, 8, 120, 21);
  Edit1.ReadOnly = true;
}

}  // namespace app
