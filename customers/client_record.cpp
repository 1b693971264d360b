#include "customers/client_record.h"

#include <algorithm>
#include <cctype>

#include "app/field_checks.h"
#include "app/form_helpers.h"
#include "app/operator_words.h"
#include "app/form_registry.h"
#include "app/shared.h"
#include "app/transaction.h"
#include "app/trim.h"
#include "customers/client_finder.h"
#include "customers/client_rules.h"
#include "customers/customer_forms.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/typed_input.h"

namespace customers {

using app::Guarded;
using app::OpenIfClosed;

namespace {

kdb::TKDBTable* TableLike(kdb::TComponent* owner, const kdb::TKDBTable& like, const std::string& table) {
  auto* t = new kdb::TKDBTable(owner);
  t->SetSessionName(like.SessionName());
  t->SetDatabaseName(like.DatabaseName());
  t->SetTableName(table);
  return t;
}

kdb::TDataSource* SourceOf(kdb::TComponent* owner, kdb::TDataSet* ds) {
  auto* s = new kdb::TDataSource(owner);
  s->SetDataSet(ds);
  return s;
}

bool Editing(const kdb::TDataSet& ds) { return ds.State() == kdb::dsEdit || ds.State() == kdb::dsInsert; }

// A save refused because the client's mail or birthday row was stored
// meanwhile (by another workstation, or another window of this one) is
// said plainly with what to do: the other writer's row is never written
// over, and the engine's words would tell the operator nothing. Empty for
// any other failure.
std::string StoredMeanwhile(const std::exception& e) {
  const auto* engine = dynamic_cast<const kdb::EKDBEngineError*>(&e);
  if (engine == nullptr || engine->ErrorCode() != kdb::kErrKeyViolation) return {};
  std::string table = engine->ErrorTableName();
  std::transform(table.begin(), table.end(), table.begin(), [](unsigned char c) { return std::tolower(c); });
  const char *es = nullptr, *en = nullptr;
  if (table == "emailcli") es = "el correo o SMS de este cliente", en = "this client's e-mail or SMS";
  else if (table == "birthday") es = "el cumpleaños de este cliente", en = "this client's birthday";
  else return {};
  return app::InScreenLanguage(
      std::string("El cliente no se guardo: ") + es +
          " se guardo mientras tanto desde otra ventana o estacion. Lo escrito sigue en la pantalla: guarde otra "
          "vez.",
      std::string("The client was not saved: ") + en +
          " was stored meanwhile from another window or workstation. What you typed is still on the screen: save "
          "again.");
}

// What the operator typed in one row of the record: the fields changed
// (an edited row) or given (a new row), to be put back when a save fails
// or onto the row another window stored meanwhile.
struct TypedRow {
  kdb::TDataSetState State = kdb::dsBrowse;
  std::vector<std::pair<std::string, kdb::TKDBVariant>> Values;
};

TypedRow TypedOf(kdb::TKDBTable& t) {
  TypedRow r;
  if (!t.Active() || !Editing(t)) return r;
  r.State = t.State();
  for (int i = 0; i < t.FieldCount(); ++i) {
    kdb::TField& f = *t.Fields()[i];
    if (f.FieldKind() != kdb::fkData) continue;
    const bool typed = r.State == kdb::dsInsert ? !f.IsNull() : !(f.Value() == f.OldValue());
    if (typed) r.Values.push_back({f.FieldName(), f.Value()});
  }
  return r;
}

// Puts the typed values back on the client's row of `t`: a new row again
// (`asNew`), or the stored row of (num, num2) when there is one.
void PutBack(kdb::TKDBTable& t, const TypedRow& r, std::int64_t num, int num2, bool asNew) {
  if (r.State == kdb::dsBrowse) return;
  if (Editing(t)) t.Cancel();
  t.Refresh();
  if (!asNew && t.Locate("Num;Num2", {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(num2)}, 0)) {
    t.Edit();
  } else {
    t.Append();
    t.FieldByName("Num").SetAsLargeInt(num);
    t.FieldByName("Num2").SetAsInteger(num2);
  }
  for (const auto& [name, value] : r.Values) t.FieldByName(name).SetValue(value);
}

bool StoredRowOf(const kdb::TKDBTable& like, std::int64_t num, int num2) {
  kdb::TComponent owner(nullptr);
  kdb::TKDBTable* t = TableLike(&owner, like, like.TableName());
  t->Open();
  const bool found = t->Locate("Num;Num2", {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(num2)}, 0);
  t->Close();
  return found;
}

}  // namespace

TEnterClF::TEnterClF(app::TPosF* pos, std::int64_t Num, int Num2, bool located)
    : ui::Form("TEnterClF", "EnterClF"), pos_(pos), startNum_(Num), startNum2_(Num2), located_(located) {
  Caption = "Informacion del Cliente";

  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  TblPat = TableLike(parts_.get(), *pos_->wwTBLPat, "pat");
  TblPat->SetIndexFieldNames("Num;Num2");
  TblMailEcli = TableLike(parts_.get(), *pos_->wwTBLPat, "EmailCli");
  TblBirthD = TableLike(parts_.get(), *pos_->wwTBLPat, "Birthday");
  DSPat = SourceOf(parts_.get(), TblPat);
  DSMail = SourceOf(parts_.get(), TblMailEcli);
  DSBirth = SourceOf(parts_.get(), TblBirthD);
  struct Bound {
    ui::Label* label;
    ui::DBEdit* edit;
    kdb::TDataSource* source;
    const char* field;
    int left, top, width;
  } bound[] = {
      {&LNum, &EditNum, DSPat, "Num", 12, 12, 120},           {&LNum2, &EditNum2, DSPat, "Num2", 356, 12, 60},
      {&LApellidos, &EditLast, DSPat, "LastNames", 12, 48, 220}, {&LNombre, &EditFirst, DSPat, "FirstName", 356, 48, 140},
      {&LTelefono, &EditTel, DSPat, "Telephone", 12, 84, 160}, {&LCumple, &EditBMonth, DSBirth, "BMonth", 356, 84, 40},
      {&LDir1, &EditAddr1, DSPat, "Addr1", 12, 120, 260},      {&LDir2, &EditAddr2, DSPat, "Addr2", 12, 156, 260},
      {&LZip, &EditZip, DSPat, "Id2", 12, 192, 160},           {&LEmail, &EditEmail, DSMail, "Email", 12, 228, 300},
      {&LSms, &EditSms, DSMail, "Flag1", 12, 264, 300},
      {&LPrecio, &EditPTable, DSPat, "PTable", 356, 300, 60},
  };

  for (const Bound& b : bound) {
    b.label->SetBounds(b.left, b.top + 4, 110, 20);
    b.edit->SetBounds(b.left + 112, b.top, b.width, 28);
    b.edit->SetDataSource(b.source);
    b.edit->SetDataField(b.field);
    b.edit->OnKeyPress = [this](ui::Component*, char32_t& k) {
      if (k != '\r') return;
      k = 0;
      SelectNext();
    };
  }
  // The rest of the client's row, right of the first column; the sums of
  // what the client bought and owes below, read-only.
  struct More {
    ui::Label* label;
    ui::DBEdit* edit;
    const char* field;
    int left, top, width;
    bool readOnly;
  } more[] = {
      {&LDir3, &EditId1, "Id1", 12, 336, 260, false},
      {&LFacturaA, &EditPassports, "Passports", 640, 12, 110, false},
      {&LDescuento, &EditDiscountPerc, "DiscountPerc", 640, 84, 60, false},
      {&LLimite, &EditCredLimit, "CredLimit", 640, 120, 90, false},
      {&LClase, &EditClass, "Class", 640, 156, 50, false},
      {&LRuta, &EditRute, "Rute", 640, 192, 70, false},
      {&LCaja, &EditBox, "Box", 640, 228, 30, false},
      {&LMsg1, &EditMessage1, "Message1", 640, 264, 260, false},
      {&LMsg2, &EditMessage2, "Message2", 640, 300, 260, false},
      {&LComprado, &EditDollarToDate, "DollarToDate", 12, 380, 90, true},
      {&LComenzo, &EditDateStart, "DateStart", 236, 380, 90, true},
      {&LUltima, &EditLastTrans, "LastTrans", 460, 380, 90, true},
      {&LVeces, &EditActivity, "ActivityCount", 684, 380, 60, true},
      {&LCanceladas, &EditVoidActivity, "VoidActivity", 12, 414, 60, true},
      {&LCantCancel, &EditVoidAmount, "VoidAmount", 236, 414, 90, true},
      {&LCupones, &EditCuponAmount, "CuponAmount", 460, 414, 90, true},
      {&LDescuentos, &EditDiscountAmount, "DiscountAmount", 684, 414, 90, true},
      {&LAdeudado, &EditBalance, "Balance", 12, 448, 90, true},
  };
  for (const More& m : more) {
    m.label->SetBounds(m.left, m.top + 4, 110, 20);
    m.edit->SetBounds(m.left + 112, m.top, m.width, 28);
    m.edit->SetDataSource(DSPat);
    m.edit->SetDataField(m.field);
    m.edit->ReadOnly = m.readOnly;
    if (m.readOnly) m.edit->TabStop = false;
    m.edit->OnKeyPress = [this](ui::Component*, char32_t& k) {
      if (k != '\r') return;
      k = 0;
      SelectNext();
    };
  }
  EditClass.Hint = "Grupos de clientes y el color del aviso en la pantalla: R rojo, Y amarillo, O verde claro, G verde";
  EditClass.CharCase = ui::CharCase::Upper;
  LEnvia.SetBounds(12, 304, 110, 20);
  CBEnvia.SetBounds(124, 300, 80, 28);
  CBEnvia.Style = ui::ComboStyle::DropDownList;
  CBEnvia.MapList = true;
  for (const char* item : {"Si\tS", "No\tN"}) CBEnvia.Items.Add(item);
  CBEnvia.SetDataSource(DSMail);
  CBEnvia.SetDataField("Flag2");
  LCredito.SetBounds(640, 52, 110, 20);
  CBStatement.SetBounds(752, 48, 140, 28);
  CBStatement.MapList = true;
  for (const char* item : {"No  estado\t", "Estado \tS", "Hotel\tH"}) CBStatement.Items.Add(item);
  CBStatement.SetDataSource(DSPat);
  CBStatement.SetDataField("Statement");
  CheckNonTaxable.SetBounds(880, 16, 130, 24);
  CheckNonTaxable.SetDataSource(DSPat);
  CheckNonTaxable.SetDataField("NonTaxable");
  CheckMultiple.SetBounds(800, 232, 100, 24);
  CheckMultiple.SetDataSource(DSPat);
  CheckMultiple.SetDataField("Multiple");
  CheckMultiple.OnExit = [this](ui::Component*) { CheckMultiple.Color = ui::clBtnFace; };
  LAlmidon.SetBounds(640, 340, 110, 20);
  CBStarch.SetBounds(752, 336, 150, 28);
  CBStarch.MapList = true;
  for (const char* item : {"No usar codigo\t*", "No Almidon\tN", "Liviano\tL", "Mediano/Fuerte\tX"})
    CBStarch.Items.Add(item);
  CBStarch.SetDataSource(DSPat);
  CBStarch.SetDataField("StarchCode");
  // The card-on-file mark, shown only: the card button sets it.
  CheckToken.SetBounds(420, 336, 140, 24);
  CheckToken.SetDataSource(DSPat);
  CheckToken.SetDataField("Statement");
  CheckToken.ValueChecked = "T";
  CheckToken.ValueUnchecked = "F";
  CheckToken.Enabled = false;
  EditBDay.SetBounds(512, 84, 40, 28);
  EditBDay.SetDataSource(DSBirth);
  EditBDay.SetDataField("BDay");
  EditLast.CharCase = ui::CharCase::Upper;
  EditFirst.CharCase = ui::CharCase::Upper;
  // The whole record and its keys on the counter's 1024x768 screen.
  SetBounds(0, 0, 1024, 748);
  BtnGuardar.SetBounds(12, 490, 120, 40);
  BtnZip.SetBounds(138, 490, 110, 40);
  BtnCard.SetBounds(254, 490, 140, 40);
  BtnBusca.SetBounds(400, 490, 120, 40);
  BtnReportes.SetBounds(526, 490, 100, 40);
  BtnFacturas.SetBounds(632, 490, 160, 40);
  BtnTrans.SetBounds(798, 490, 140, 40);
  BtnClose.SetBounds(898, 540, 120, 40);
  // Previous, next, add, then delete and save (the record's own handlers,
  // not the dataset's bare delete and post), then cancel: one button each,
  // so that each shows its own hint.
  const struct {
    ui::DBNavigator* nav;
    ui::NavigateBtn button;
    int left;
    const char* hint;
  } navs[] = {{&NavPrior, ui::nbPrior, 12, "Cliente Anterior"},
              {&NavNext, ui::nbNext, 62, "Proximo Ciente"},
              {&NavInsert, ui::nbInsert, 112, "Agregar Cliente"},
              {&NavCancel, ui::nbCancel, 262, "Cancelar Cambios"}};
  for (const auto& n : navs) {
    n.nav->SetBounds(n.left, 540, 50, 32);
    n.nav->SetDataSource(DSPat);
    n.nav->VisibleButtons = ui::NavButton(n.button);
    n.nav->Hint = n.hint;
    n.nav->ShowHint = true;
    n.nav->BeforeAction = [this](ui::Component*, ui::NavigateBtn) {
      if (EditNum2.Text().empty() && Editing(*TblPat)) TblPat->FieldByName("Num2").SetAsInteger(0);
    };
    n.nav->OnClick = [this](ui::Component*, ui::NavigateBtn) { FollowDetails(); };
  }
  NavBorrar.SetBounds(162, 540, 50, 32);
  NavGuardar.SetBounds(212, 540, 50, 32);
  const std::pair<ui::Control*, const char*> hints[] = {{&NavBorrar, "Borrar Cliente"}, {&NavGuardar, "Guardar Cambios"}};
  for (const auto& [c, hint] : hints) {
    c->Hint = hint;
    c->ShowHint = true;
  }
  NavBorrar.OnClick = [this](ui::Component* s) { BorraClick(s); };
  NavGuardar.OnClick = [this](ui::Component* s) { GuardarClick(s); };
  BtnCard.Visible = pos_->OperRank > 3;
  BtnFacturas.Visible = pos_->OperRank >= 3;
  Guardar1.OnClick = [this](ui::Component* s) { GuardarClick(s); };
  BuscaCliente1.OnClick = [this](ui::Component* s) { BuscaClick(s); };
  BtnBusca.OnClick = [this](ui::Component* s) { BuscaClick(s); };
  Cancela1.OnClick = [this](ui::Component* s) { CancelaClick(s); };
  Borra1.OnClick = [this](ui::Component* s) { BorraClick(s); };
  Proximo1.OnClick = [this](ui::Component*) { Step(true); };
  Anterior1.OnClick = [this](ui::Component*) { Step(false); };
  BtnReportes.OnClick = [this](ui::Component*) { app::ShowForm("TClientf", BtnReportes.Caption(), {pos_, {}}); };
  BtnFacturas.OnClick = [this](ui::Component*) {
    if (pos_->OperRank < 3) return;
    app::ShowForm("TInvByCliF", BtnFacturas.Caption(),
                  {pos_, {{"Patvar", TblPat->FieldByName("Num").AsString()},
                          {"PatVar2", TblPat->FieldByName("Num2").AsString()}}});
  };
  BtnTrans.OnClick = [this](ui::Component*) {
    const std::string number = TblPat->FieldByName("Num").AsString();
    ShowClientTransactions(*pos_, BtnTrans.Caption(), number, true);
  };
  EditNum.OnExit = [this](ui::Component* s) { EditNumExit(s); };
  EditNum2.OnExit = [this](ui::Component* s) { EditNum2Exit(s); };
  BtnGuardar.OnClick = [this](ui::Component* s) { GuardarClick(s); };
  BtnCard.OnClick = [this](ui::Component* s) { CreditCardClick(s); };
  BtnZip.OnClick = [this](ui::Component* s) { ZipCodesClick(s); };
  BtnClose.OnClick = [this](ui::Component*) { Close(); };
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  SetActiveControl(&EditNum);
}

TEnterClF::~TEnterClF() {
  for (kdb::TKDBTable* t : {TblMailEcli, TblBirthD, TblPat})
    Guarded([&] {
      if (Editing(*t)) t->Cancel();
      t->Close();
    });
}

void TEnterClF::GuardFields() {
  int digits = 7;
  Guarded([&] {
    OpenIfClosed(*pos_->wwTblSys);
    digits = app::ClientNumberDigits(pos_->wwTblSys->FieldByName("AreaCode").AsInteger());
  });
  app::GuardField(*TblPat, "Num", app::ClientNumberField("Num", digits));
  app::GuardField(*TblPat, "Num2", app::IntegerField("Num2", 0, 2147483647));
  // The account invoiced may be a company's number, which takes eleven digits.
  app::GuardField(*TblPat, "Passports", app::ClientNumberField("Factura A:", 11));
  app::GuardField(*TblPat, "DiscountPerc", app::PercentField("% Descuento", 0, 100));
  app::GuardField(*TblPat, "CredLimit", app::MoneyField("Limite Credito", 0, 999999999));
  app::GuardField(*TblBirthD, "BMonth", app::MonthField("Cumpleano mm"));
  app::GuardField(*TblBirthD, "BDay", app::DayField("Cumpleano dd"));
  app::GuardField(*TblMailEcli, "Flag2", app::YesNoField("EnviaFac"));
}

void TEnterClF::FormShow(ui::Component*) {
  OpenIfClosed(*TblPat);
  TblPat->Cancel();
  OpenIfClosed(*TblBirthD);
  OpenIfClosed(*TblMailEcli);
  GuardFields();
  // The window shows no client while its record is open here, and lets go
  // of that client's birthday and mail rows too: this form edits them.
  Guarded([&] {
    pos_->wwTBLPat->Cancel();
    pos_->wwTBLPat->Insert();
  });
  for (kdb::TKDBTable* t : {pos_->TblBirthday, pos_->TblMailEcli})
    Guarded([&] {
      if (t->Active() && t->State() == kdb::dsEdit) t->Cancel();
    });
  bool found = false;
  if (located_)
    found = TblPat->Locate("Num;Num2",
                           {kdb::TKDBVariant::Int64(startNum_), kdb::TKDBVariant::Integer(startNum2_)}, 0);
  if (!found) TblPat->Append();
  FollowDetails();
  EditNum.SetFocus();
}

void TEnterClF::FollowDetails() {
  const std::int64_t num = TblPat->FieldByName("Num").AsLargeInt();
  const int num2 = TblPat->FieldByName("Num2").AsInteger();
  for (kdb::TKDBTable* t : {TblMailEcli, TblBirthD}) {
    t->Cancel();
    if (num == 0 ||
        !t->Locate("Num;Num2", {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(num2)}, 0)) {
      t->Append();
    } else {
      t->Edit();
    }
  }
}

bool TEnterClF::ChangesBesidesTheNumber() {
  // A stored client's fields typed over, or its mail or birthday typed.
  if (TblPat->State() == kdb::dsEdit)
    for (const auto& [name, value] : TypedOf(*TblPat).Values)
      if (name != "Num" && name != "Num2") return true;
  for (kdb::TKDBTable* t : {TblMailEcli, TblBirthD})
    if (t->Active() && Editing(*t) && t->Modified()) return true;
  return false;
}

void TEnterClF::EditNumExit(ui::Component*) {
  std::int64_t typed = 0;
  if (!WholeNumber(app::Trim(EditNum.Text()), typed) || typed == 0) return;
  if (Editing(*TblPat)) {
    try {
      TblPat->UpdateRecord();
    } catch (const ui::InputRefused&) {
      return;  // the field says why; the number is mended there
    }
  }
  if (TblPat->State() == kdb::dsEdit) {
    // The number of the client shown, before it was typed over.
    const kdb::TKDBVariant shownNum = TblPat->FieldByName("Num").OldValue();
    const kdb::TKDBVariant shownNum2 = TblPat->FieldByName("Num2").OldValue();
    const std::int64_t shown = shownNum.IsNull() ? 0 : shownNum.ToInt64();
    if (typed == shown) return;  // the same client: nothing to look up
    // What was typed for the client shown is never dropped without a
    // word: saved first, or let go because the operator says so.
    if (ChangesBesidesTheNumber()) {
      const std::string question = "El cliente " + std::to_string(shown) + "-" +
                                   std::to_string(shownNum2.IsNull() ? 0 : shownNum2.ToInt64()) +
                                   " tiene cambios sin guardar. ¿Guardarlos antes de ir al cliente " +
                                   std::to_string(typed) + "? (No: se descartan)";
      if (ui::MessageDlg(question, ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes) {
        // Saved under its own number; refused, the record stays on it.
        TblPat->FieldByName("Num").SetValue(shownNum);
        TblPat->FieldByName("Num2").SetValue(shownNum2);
        if (!PostClient()) return;
      }
    }
  } else if (TblPat->State() == kdb::dsInsert && !StoredRowOf(*TblPat, typed, 0)) {
    // A new client takes the number with whatever was typed for it.
    TblPat->FieldByName("Num").SetAsLargeInt(typed);
    if (TblPat->FieldByName("Num2").IsNull()) TblPat->FieldByName("Num2").SetAsInteger(0);
    for (kdb::TKDBTable* t : {TblMailEcli, TblBirthD})
      if (t->Active() && Editing(*t) && t->Modified()) return;
    FollowDetails();
    return;
  }
  TblPat->Cancel();
  if (!TblPat->Locate("Num", kdb::TKDBVariant::Int64(typed), 0)) {
    TblPat->Append();
    TblPat->FieldByName("Num").SetAsLargeInt(typed);
    TblPat->FieldByName("Num2").SetAsInteger(0);
  }
  FollowDetails();
}

void TEnterClF::EditNum2Exit(ui::Component*) {
  const std::int64_t num = TblPat->FieldByName("Num").AsLargeInt();
  if (EditNum2.Text().empty()) {
    if (!Editing(*TblPat)) TblPat->Edit();
    TblPat->FieldByName("Num2").SetAsInteger(0);
    return;
  }
  const int num2 = NumberOf(EditNum2.Text());
  if (num2 == 0) return;
  TblPat->Cancel();
  if (!TblPat->Locate("Num;Num2", {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(num2)}, 0)) {
    TblPat->Append();
    TblPat->FieldByName("Num").SetAsLargeInt(num);
    TblPat->FieldByName("Num2").SetAsInteger(num2);
  }
  FollowDetails();
}

bool TEnterClF::PostClient() {
  refusedToMend_ = false;
  // A number typed over a stored client's is a lookup, as leaving the
  // number field makes it: the record never gives a client another number
  // (that is "Cambia # Cliente", which moves the client's tickets with it).
  if (TblPat->State() == kdb::dsEdit) {
    TblPat->UpdateRecord();
    const auto typedOver = [&](const char* name) {
      kdb::TField& f = TblPat->FieldByName(name);
      return !(f.Value() == f.OldValue());
    };
    if (typedOver("Num")) {
      EditNumExit(nullptr);
      return false;
    }
    if (typedOver("Num2")) {
      EditNum2Exit(nullptr);
      return false;
    }
  }
  if (Editing(*TblPat)) {
    if (TblPat->FieldByName("LastNames").AsString().empty()) {
      // A new client refused goes with the mail and birthday rows begun
      // for it: the form shows again the client it held before, and that
      // client's own rows, or a later save would give it the refused
      // client's rows (or a second mail row of its number).
      const bool refusedNew = TblPat->State() == kdb::dsInsert;
      TblPat->Cancel();
      if (refusedNew) FollowDetails();
      ui::ShowMessage("LastName error");
      return false;
    }
    const std::string folder = TblPat->FieldByName("PTable").AsString();
    if (!folder.empty() && !IsPlainPriceFolder(folder)) {
      ui::ShowMessage("TPrecio: solo letras y numeros (hasta 3)");
      EditPTable.FocusIfCan();
      refusedToMend_ = true;
      return false;
    }
  }
  const std::int64_t num = TblPat->FieldByName("Num").AsLargeInt();
  const int num2 = TblPat->FieldByName("Num2").AsInteger();
  if (num == 0) return false;
  // What was typed, kept to be put back should the save fail.
  const TypedRow typedPat = TypedOf(*TblPat), typedMail = TypedOf(*TblMailEcli), typedBirth = TypedOf(*TblBirthD);
  // The client's row, its mail row and its birthday row are one record:
  // written together or none of them.
  const bool family = Editing(*TblPat) && num2 > 0;
  try {
    // A mail or birthday row begun here that another window (the mail form
    // opened from this one) or workstation stored meanwhile: what was typed
    // here goes onto the stored row, whose other fields stay as stored.
    if (typedMail.State == kdb::dsInsert && StoredRowOf(*TblMailEcli, num, num2))
      PutBack(*TblMailEcli, typedMail, num, num2, false);
    if (typedBirth.State == kdb::dsInsert && StoredRowOf(*TblBirthD, num, num2))
      PutBack(*TblBirthD, typedBirth, num, num2, false);
    app::InTransaction(*TblPat->Database(), {"pat", "EmailCli", "Birthday"}, [&] {
      if (Editing(*TblPat)) TblPat->Post();
      for (kdb::TKDBTable* t : {TblMailEcli, TblBirthD}) {
        if (!Editing(*t)) continue;
        t->FieldByName("Num").SetAsLargeInt(num);
        t->FieldByName("Num2").SetAsInteger(num2);
        t->Post();
      }
    }, true);
  } catch (const std::exception& e) {
    // Nothing was saved; what was typed stays on the screen to be saved
    // again, and the operator is told why.
    for (kdb::TKDBTable* t : {TblMailEcli, TblBirthD, TblPat})
      app::Ignored([&] {
        if (Editing(*t)) t->Cancel();
        t->Refresh();
      });
    bool kept = true;
    app::Ignored([&] {
      kept = false;
      if (typedPat.State != kdb::dsBrowse) PutBack(*TblPat, typedPat, num, num2, typedPat.State == kdb::dsInsert);
      else TblPat->Locate("Num;Num2", {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(num2)}, 0);
      FollowDetails();
      PutBack(*TblMailEcli, typedMail, num, num2, false);
      PutBack(*TblBirthD, typedBirth, num, num2, false);
      kept = true;
    });
    const std::string meanwhile = StoredMeanwhile(e);
    std::string why = !meanwhile.empty()
                          ? meanwhile
                          : app::InScreenLanguage("El cliente no se guardo", "The client was not saved") + ": " + e.what() +
                                (kept ? "\n" + app::InScreenLanguage("Lo escrito sigue en la pantalla.",
                                                                     "What was typed is still on the screen.")
                                      : std::string());
    if (!kept)
      why += "\n" + app::InScreenLanguage("Lo escrito no pudo quedar en la pantalla.",
                                          "What was typed could not stay on the screen.");
    ui::ShowMessage(why);
    return false;
  }
  if (family && std::find(families_.begin(), families_.end(), num) == families_.end()) families_.push_back(num);
  return true;
}

void TEnterClF::GuardarClick(ui::Component*) {
  if (EditNum2.Text().empty()) EditNum2.Text = std::string("0");
  if (!PostClient()) return;
  TblPat->Append();
  FollowDetails();
  EditNum.SetFocus();
}

bool TEnterClF::TakeTyped() {
  for (kdb::TKDBTable* t : {TblPat, TblMailEcli, TblBirthD}) {
    try {
      if (t->Active() && Editing(*t)) t->UpdateRecord();
    } catch (const ui::InputRefused& e) {
      if (ui::MessageDlg(std::string(e.what()) + "\n" +
                             app::InScreenLanguage("¿Cerrar sin guardar los cambios de este cliente? (No: corregirlo)",
                                                   "Close without saving this client's changes? (No: mend it)"),
                         ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
        return false;
      for (kdb::TKDBTable* c : {TblMailEcli, TblBirthD, TblPat})
        Guarded([&] {
          if (c->Active() && Editing(*c)) c->Cancel();
        });
      return true;
    }
  }
  return true;
}

void TEnterClF::FormClose(ui::Component*, ui::CloseAction& Action) {
  if (!TakeTyped()) {
    Action = ui::CloseAction::caNone;
    return;
  }
  if (TblPat->FieldByName("Num").AsLargeInt() != 0 && (TblPat->Modified() || TblMailEcli->Modified() ||
                                                      TblBirthD->Modified())) {
    if (ui::MessageDlg("Save changes?", ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes) {
      if (!PostClient() && refusedToMend_) {
        // The save was asked for and refused for a value to mend: the form
        // stays for it, or is closed again with No.
        Action = ui::CloseAction::caNone;
        return;
      }
    } else {
      // No: the changes go, and are not asked about again.
      for (kdb::TKDBTable* t : {TblMailEcli, TblBirthD, TblPat})
        Guarded([&] {
          if (t->Active() && Editing(*t)) t->Cancel();
        });
    }
  }
  Guarded([&] { TblPat->FlushBuffers(); });
  MarkFamilyHeads();
}

void TEnterClF::MarkFamilyHeads() {
  if (families_.empty()) return;
  try {
    if (Editing(*TblPat)) TblPat->Cancel();
    TblPat->Refresh();
    for (std::int64_t num : families_) {
      if (!TblPat->Locate("Num;Num2", {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(0)}, 0) &&
          !TblPat->Locate("Num", kdb::TKDBVariant::Int64(num), 0))
        continue;
      if (TblPat->FieldByName("Multiple").AsBoolean()) continue;
      TblPat->Edit();
      TblPat->FieldByName("Multiple").SetAsBoolean(true);
      TblPat->Post();
    }
    families_.clear();
  } catch (const std::exception& e) {
    // Another workstation holds the head's row: the family shows once it is marked.
    Guarded([&] { TblPat->Cancel(); });
    ui::ShowMessage("No se pudo marcar la familia del cliente: " + std::string(e.what()));
  }
}

void TEnterClF::BuscaClick(ui::Component*) {
  if (Editing(*TblPat)) TblPat->Cancel();
  TblPat->SetIndexName("LastNK");
  {
    // The record's finder also shows the starch code, under the title the
    // shops know it by.
    TPatLookDlg dlg(*TblPat, "");
    dlg.SetBounds(160, 100, 680, 460);
    dlg.Grid.SetBounds(12, 50, 656, 350);
    dlg.Grid.AddColumn("StarchCode", "Birth Date Number", 116);
    dlg.ShowModal();
  }
  TblPat->SetIndexFieldNames("Num;Num2");
  FollowDetails();
}

void TEnterClF::CancelaClick(ui::Component*) {
  for (kdb::TKDBTable* t : {TblMailEcli, TblBirthD, TblPat})
    if (Editing(*t)) t->Cancel();
  TblPat->Append();
  FollowDetails();
  EditNum.SetFocus();
}

void TEnterClF::BorraClick(ui::Component*) {
  if (pos_->OperRank < kClientDeleteRank) {
    ui::ShowMessage("Solo un operador de nivel " + std::to_string(kClientDeleteRank) + " o mas puede borrar clientes");
    return;
  }
  if (Editing(*TblPat)) TblPat->Cancel();
  if (TblPat->IsEmpty() || TblPat->FieldByName("Num").AsLargeInt() == 0) return;
  const std::int64_t num = TblPat->FieldByName("Num").AsLargeInt();
  const int num2 = TblPat->FieldByName("Num2").AsInteger();
  // A client with open tickets keeps its row: the tickets would point at nobody.
  bool open = false;
  Guarded([&] {
    kdb::TComponent owner(nullptr);
    kdb::TKDBTable* inv = TableLike(&owner, *TblPat, "inv");
    inv->Open();
    open = app::LocateClient(*inv, {num, num2}, app::kTicketClientFields);
    inv->Close();
  });
  if (open) {
    ui::ShowMessage("El cliente tiene ordenes abiertas; no se borra");
    return;
  }
  if (ui::MessageDlg("Borrar el cliente " + std::to_string(num) + "-" + std::to_string(num2) + "?",
                     ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
    return;
  TblPat->Delete();
  TblPat->Append();
  FollowDetails();
  EditNum.SetFocus();
}

void TEnterClF::Step(bool forward) {
  if (Editing(*TblPat) && !PostClient()) return;
  if (forward) TblPat->Next();
  else TblPat->Prior();
  FollowDetails();
}

void TEnterClF::CreditCardClick(ui::Component*) {
  if (pos_->OperRank <= 3) return;
  const std::int64_t num = TblPat->FieldByName("Num").AsLargeInt();
  const int num2 = TblPat->FieldByName("Num2").AsInteger();
  if (num == 0) return;
  if (app::ShowForm("TCardInfoF", BtnCard.Caption(),
                    {pos_, {{"Num", std::to_string(num)}, {"Num2", std::to_string(num2)}, {"Insert", "1"}}}) ==
      app::kNotInThisVersion)
    return;
  // The client is marked as one with a token on file ("T") or not ("F"),
  // from what the card row holds now.
  Guarded([&] {
    std::string token;
    {
      kdb::TComponent owner(nullptr);
      kdb::TKDBTable* cards = TableLike(&owner, *pos_->wwTBLPat, "PatCC");
      cards->Open();
      if (app::LocateClient(*cards, {num, num2})) token = cards->FieldByName("CardNum").AsString();
      cards->Close();
    }
    token = app::Trim(token);
    // The mark shares its column with the statement and hotel codes: a
    // statement ("S") or hotel ("H") account keeps its code (the card row
    // itself says whether a token is on file), any other client is marked.
    const std::string code = app::Trim(TblPat->FieldByName("Statement").AsString());
    if (code == "S" || code == "H") return;
    const std::string mark = token.empty() || token == "0" ? "F" : "T";
    if (code == mark) return;
    // The view works on its own cursor: the client's row is still current.
    // A client being typed (new, or with changes not saved) takes the mark
    // with the rest and is stored by the record's own save, which requires
    // the last names and writes the mail and birthday rows with it; a
    // client as stored is marked at once.
    if (Editing(*TblPat)) {
      TblPat->FieldByName("Statement").SetAsString(mark);
      return;
    }
    TblPat->Edit();
    TblPat->FieldByName("Statement").SetAsString(mark);
    TblPat->Post();
  });
}

void TEnterClF::ZipCodesClick(ui::Component*) {
  TZipF zip(pos_);
  zip.ShowModal();
}

TZipF::TZipF(app::TPosF* pos) : ui::Form("TZipF", "ZipF") {
  Caption = "Zip Codes";
  SetBounds(200, 150, 400, 230);
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  TblZip = TableLike(parts_.get(), *pos->wwTBLPat, "Zip");
  DSZip = SourceOf(parts_.get(), TblZip);
  struct Bound {
    ui::Label* label;
    ui::DBEdit* edit;
    const char* field;
    int top, width;
  } bound[] = {{&L1, &EditZip, "Zip", 12, 120},
               {&L2, &EditCity, "City", 48, 260},
               {&L3, &EditState, "State", 84, 200},
               {&L4, &EditInit, "StateInit", 120, 50}};
  for (const Bound& b : bound) {
    b.label->SetBounds(12, b.top + 4, 100, 20);
    b.edit->SetBounds(120, b.top, b.width, 28);
    b.edit->SetDataSource(DSZip);
    b.edit->SetDataField(b.field);
  }
  BtnSave.SetBounds(120, 170, 100, 36);
  BtnClose.SetBounds(230, 170, 100, 36);
  BtnClose.ModalResult = ui::mrCancel;
  BtnSave.OnClick = [this](ui::Component*) {
    if (TblZip->State() == kdb::dsEdit || TblZip->State() == kdb::dsInsert) TblZip->Post();
    ModalResult = ui::mrOk;
  };
  OnShow = [this](ui::Component*) {
    OpenIfClosed(*TblZip);
    if (!zipvar.empty() && TblZip->Locate("Zip", kdb::TKDBVariant::String(zipvar), 0)) {
      TblZip->Edit();
      EditCity.SetFocus();
    } else {
      TblZip->Append();
    }
  };
}

TZipF::~TZipF() {
  Guarded([&] {
    if (TblZip->State() != kdb::dsBrowse) TblZip->Cancel();
    TblZip->Close();
  });
}

}  // namespace customers
