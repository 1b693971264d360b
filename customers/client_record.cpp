#include "customers/client_record.h"

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/shared.h"
#include "customers/client_rules.h"
#include "platform/ui/dialogs.h"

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

}  // namespace

TEnterClF::TEnterClF(app::TPosF* pos, std::int64_t Num, int Num2, bool located)
    : ui::Form("TEnterClF", "EnterClF"), pos_(pos), startNum_(Num), startNum2_(Num2), located_(located) {
  Caption = "Informacion del Cliente";
  SetBounds(120, 60, 620, 470);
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
      {&LSms, &EditSms, DSMail, "Flag1", 12, 264, 300},        {&LEnvia, &EditEnvia, DSMail, "Flag2", 12, 300, 40},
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
  EditBDay.SetBounds(512, 84, 40, 28);
  EditBDay.SetDataSource(DSBirth);
  EditBDay.SetDataField("BDay");
  EditLast.CharCase = ui::CharCase::Upper;
  EditFirst.CharCase = ui::CharCase::Upper;
  BtnGuardar.SetBounds(12, 410, 120, 40);
  BtnZip.SetBounds(144, 410, 120, 40);
  BtnCard.SetBounds(276, 410, 140, 40);
  BtnClose.SetBounds(488, 410, 120, 40);
  BtnCard.Visible = pos_->OperRank > 3;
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

void TEnterClF::FormShow(ui::Component*) {
  OpenIfClosed(*TblPat);
  TblPat->Cancel();
  OpenIfClosed(*TblBirthD);
  OpenIfClosed(*TblMailEcli);
  // The window shows no client while its record is open here.
  Guarded([&] {
    pos_->wwTBLPat->Cancel();
    pos_->wwTBLPat->Insert();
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

void TEnterClF::EditNumExit(ui::Component*) {
  std::int64_t typed = 0;
  if (!WholeNumber(Trimmed(EditNum.Text()), typed) || typed == 0) return;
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
  if (Editing(*TblPat)) {
    if (TblPat->FieldByName("LastNames").AsString().empty()) {
      TblPat->Cancel();
      ui::ShowMessage("LastName error");
      return false;
    }
    const std::string folder = TblPat->FieldByName("PTable").AsString();
    if (!folder.empty() && !IsPlainPriceFolder(folder)) {
      ui::ShowMessage("TPrecio: solo letras y numeros (hasta 3)");
      EditPTable.SetFocus();
      return false;
    }
  }
  const std::int64_t num = TblPat->FieldByName("Num").AsLargeInt();
  const int num2 = TblPat->FieldByName("Num2").AsInteger();
  if (num == 0) return false;
  if (Editing(*TblPat)) TblPat->Post();
  for (kdb::TKDBTable* t : {TblMailEcli, TblBirthD})
    Guarded([&] {
      if (!Editing(*t)) return;
      t->FieldByName("Num").SetAsLargeInt(num);
      t->FieldByName("Num2").SetAsInteger(num2);
      t->Post();
    });
  return true;
}

void TEnterClF::GuardarClick(ui::Component*) {
  if (EditNum2.Text().empty()) EditNum2.Text = std::string("0");
  if (!PostClient()) return;
  TblPat->Append();
  FollowDetails();
  EditNum.SetFocus();
}

void TEnterClF::FormClose(ui::Component*, ui::CloseAction&) {
  if (TblPat->FieldByName("Num").AsLargeInt() != 0 && (TblPat->Modified() || TblMailEcli->Modified() ||
                                                      TblBirthD->Modified()))
    if (ui::MessageDlg("Save changes?", ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes) PostClient();
  Guarded([&] { TblPat->FlushBuffers(); });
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
    token = Trimmed(token);
    // The view works on its own cursor: the client's row is still current.
    if (TblPat->State() == kdb::dsBrowse) TblPat->Edit();
    TblPat->FieldByName("Statement").SetAsString(token.empty() || token == "0" ? "F" : "T");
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
