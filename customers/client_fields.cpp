// The client's fields on the counter: where they sit, the new-client
// chain (first name, last names, message, telephone, birthday month and
// day, each Enter moving on), the telephone derived from the number and
// the area code, what the panel shows for a client, and the question that
// ends the chain.

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "customers/client_panel.h"
#include "customers/client_record.h"
#include "customers/client_rules.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace customers {

using app::Guarded;
using app::OpenIfClosed;

void TClientPanel::Layout() {
  // Below the ticket buttons and above the shell's row, right of the lines.
  PanelCli.SetBounds(700, 505, 324, 160);
  PanelCli.BevelOuter = ui::Bevel::None;
  struct Row {
    ui::Label* label;
    ui::Control* edit;
    int top, labelLeft, labelWidth, left, width;
  } rows[] = {{&LabNombre, &wwDBENombre, 0, 4, 90, 96, 224},         {&LabApellidos, &wwDBLookupCombo1, 26, 4, 90, 96, 224},
              {&LabMensaje, &wwDBEdit3, 52, 4, 90, 96, 224},         {&LabTel, &wwDBEdit5, 78, 4, 90, 96, 224},
              {&LabCumple, &wwDBEdit7, 104, 4, 110, 116, 36},        {&LabNum2, &EdPatnum2, 104, 204, 40, 248, 72}};
  for (const Row& r : rows) {
    r.label->SetBounds(r.labelLeft, r.top + 4, r.labelWidth, 20);
    r.edit->SetBounds(r.left, r.top, r.width, 24);
    r.edit->Font.Size = 11;
  }
  wwDBedit4.SetBounds(156, 104, 36, 24);
  wwDBedit4.Font.Size = 11;
  LabRInfo.SetBounds(560, 720, 220, 22);
  LabRInfo.Font.Size = 11;
  BuscaCliBtn.SetBounds(4, 130, 100, 28);
  EnterCliBtn.SetBounds(108, 130, 124, 28);
  RepiteBtn.SetBounds(236, 130, 84, 28);
  RepiteBtn.Visible = false;
  wwDBENombre.CharCase = ui::CharCase::Upper;
  wwDBLookupCombo1.CharCase = ui::CharCase::Upper;
}

void TClientPanel::BindFields() {
  struct Bound {
    ui::DBEdit* edit;
    const char* field;
  } bound[] = {{&wwDBENombre, "FirstName"}, {&wwDBLookupCombo1, "LastNames"}, {&wwDBEdit3, "Message1"},
               {&wwDBEdit5, "Telephone"}};
  for (const Bound& b : bound) {
    b.edit->SetDataSource(pos.wwDSPat);
    b.edit->SetDataField(b.field);
  }
  birthdaySource_ = std::make_unique<kdb::TDataSource>();
  birthdaySource_->SetDataSet(pos.TblBirthday);
  wwDBEdit7.SetDataSource(birthdaySource_.get());
  wwDBEdit7.SetDataField("BMonth");
  wwDBedit4.SetDataSource(birthdaySource_.get());
  wwDBedit4.SetDataField("BDay");
  // Enter moves along the chain.
  // The zip and address follow the telephone.
  wwDBEZip.TabOrder = wwDBEdit5.TabOrder();
  for (ui::DBEdit* e : {&wwDBENombre, &wwDBLookupCombo1, &wwDBEdit3, &wwDBEdit5, &wwDBEZip, &wwDBEdit7, &wwDBedit4})
    e->OnKeyPress = [this](ui::Component*, char32_t& k) {
      if (k != '\r') return;
      k = 0;
      pos.SelectNext();
    };
  wwDBEdit5.OnEnter = [this](ui::Component* s) { wwDBEdit5Enter(s); };
  pos.AreaCombo.OnEnter = [this](ui::Component* s) { AreaComboEnter(s); };
  pos.AreaCombo.OnExit = [this](ui::Component* s) { AreaComboExit(s); };
  wwDBedit4.OnExit = [this](ui::Component* s) { wwDBedit4Exit(s); };
  EnableClientFields(false);
}

void TClientPanel::EnableClientFields(bool on) {
  for (ui::Control* c : std::initializer_list<ui::Control*>{&wwDBENombre, &wwDBLookupCombo1, &wwDBEdit3, &wwDBEdit5,
                                                            &DBCheckBox1, &StarchCombo, &wwDBEZip, &wwDBEdit7,
                                                            &wwDBedit4})
    c->Enabled = on;
}

void TClientPanel::StartNewClient() {
  EnableClientFields(true);
  newclientflag = "a";
  if (!Areacode3.empty()) pos.AreaCombo.Text = Areacode3;
  Guarded([&] {
    pos.wwTBLPat->Cancel();
    pos.wwTBLPat->Append();
    OpenIfClosed(*pos.TblBirthday);
    pos.TblBirthday->Cancel();
    pos.TblBirthday->Append();
  });
  wwDBENombre.SetFocus();
}

void TClientPanel::ShowClient() {
  const std::string message = pos.wwTBLPat->FieldByName("Message1").AsString();
  pos.ALScrollingText1.Caption = message;
  pos.TimerScrolTxt.Enabled = !message.empty();
  Guarded([&] {
    OpenIfClosed(*pos.TblBirthday);
    if (!pos.TblBirthday->Locate("Num;Num2",
                                 {kdb::TKDBVariant::Integer(pos.wwTBLPat->FieldByName("Num").AsInteger()),
                                  kdb::TKDBVariant::Integer(pos.wwTBLPat->FieldByName("Num2").AsInteger())},
                                 0))
      pos.TblBirthday->First();
  });
  pos.FollowChosenClient();
  // The client's open tickets, when there are any.
  bool open = false;
  Guarded([&] {
    kdb::TKDBTable& byClient = *pos.wwTblInvbyCL;
    OpenIfClosed(byClient);
    byClient.Refresh();
    open = !byClient.IsEmpty() &&
           byClient.FieldByName("Pat").AsInteger() == pos.wwTBLPat->FieldByName("Num").AsInteger();
  });
  pos.wwDBGrid3.Visible = open && pos.FocusTarget() != &wwDBENombre;
  if (open) pos.BorraLinea1.Enabled = true;
}

void TClientPanel::wwDBEdit5Enter(ui::Component*) {
  if (newclientflag != "a") return;
  std::string format;
  Guarded([&] {
    OpenIfClosed(*pos.wwTblSys);
    format = pos.wwTblSys->FieldByName("Inv_Text7").AsString();
  });
  const bool none = format == "none";
  const std::string combo = pos.AreaCombo.Text();
  if (!combo.empty()) areaprefix = none ? combo : combo + "-";
  if (areaprefix.empty()) areaprefix = "000-";
  const std::string number = pos.wwDBECliNum.Text();
  const std::string telephone =
      none || number.size() < 4 ? areaprefix + number : areaprefix + number.substr(0, 3) + "-" + number.substr(3, 4);
  Guarded([&] {
    if (pos.wwTBLPat->State() == kdb::dsBrowse) pos.wwTBLPat->Edit();
    pos.wwTBLPat->FieldByName("Telephone").SetAsString(telephone);
  });
  wwDBEdit5.Color = ui::clYellow;
  wwDBEdit5.SelectAll();
}

void TClientPanel::AreaComboEnter(ui::Component*) {
  // Large while it is chosen, the area code split off the typed number
  // offered first.
  pos.AreaCombo.Width = 90;
  pos.AreaCombo.Font.Size = 34;
  if (!Areacode3.empty()) pos.AreaCombo.Text = Areacode3;
  pos.AreaCombo.DroppedDown = true;
}

void TClientPanel::AreaComboExit(ui::Component*) {
  pos.AreaCombo.DroppedDown = false;
  pos.AreaCombo.Width = 57;
  pos.AreaCombo.Font.Size = 8;
  pos.fromwhereflag2.clear();
  wwDBEdit3.Color = ui::clWindow;
  ui::Control* target = pos.FocusTarget();
  if (target == &wwDBENombre || target == &wwDBLookupCombo1) return;
  // Only while the client's fields are open to typing.
  if (newclientflag == "a" || !wwDBEdit5.Enabled()) return;
  // Going through the fields again after the client was saved: the client
  // row goes back to the one the last-names list stands on.
  newclientflag.clear();
  Guarded([&] {
    pos.wwTBLPat->Cancel();
    OpenIfClosed(*pos.wwTblPatL);
    if (!pos.wwTblPatL->IsEmpty())
      pos.wwTBLPat->Locate("Num;Num2",
                           {kdb::TKDBVariant::Integer(pos.wwTblPatL->FieldByName("Num").AsInteger()),
                            kdb::TKDBVariant::Integer(pos.wwTblPatL->FieldByName("Num2").AsInteger())},
                           0);
    pos.wwTblPatL->Cancel();
    pos.wwTblPatL->Insert();
  });
  if (wwDBEdit5.CanFocus()) wwDBEdit5.SetFocus();
}

void TClientPanel::wwDBedit4Exit(ui::Component*) {
  ui::Control* target = pos.FocusTarget();
  for (ui::Control* c : std::initializer_list<ui::Control*>{&wwDBENombre, &wwDBLookupCombo1, &wwDBEdit3, &wwDBEdit5,
                                                            &wwDBEdit7})
    if (target == c) return;
  if (newclientflag != "a") {
    if (target != &wwDBENombre) ReturnToNumber();
    return;
  }
  newclientflag.clear();
  TNewClientCF question;
  const int answer = question.ShowModal();
  if (answer == ui::mrYes || answer == ui::mrRetry) {
    SaveNewClient(answer == ui::mrRetry);
    return;
  }
  Guarded([&] {
    pos.wwTBLPat->Cancel();
    pos.wwTBLPat->Insert();
    pos.TblBirthday->Cancel();
  });
  EnableClientFields(false);
  ReturnToNumber();
}

void TClientPanel::SaveNewClient(bool moreInformation) {
  kdb::TKDBTable& pat = *pos.wwTBLPat;
  // The day's count of new clients: a first name made only of digits is not a name.
  Guarded([&] {
    kdb::TKDBTable& day = *pos.wwTblDay;
    OpenIfClosed(day);
    day.Refresh();
    const double today = app::TodayNumber();
    if (day.Locate("Date", kdb::TKDBVariant::DateTime(today), 0))
      day.Edit();
    else
      day.Append();
    day.FieldByName("Date").SetAsFloat(today);
    if (moreInformation || pat.FieldByName("FirstName").AsString() > "999999999999")
      day.FieldByName("NewCli").SetAsInteger(day.FieldByName("NewCli").AsInteger() + 1);
    day.Post();
    day.FlushBuffers();
  });
  if (EdPatnum2.Text().empty()) EdPatnum2.Text = std::string("0");
  const int number = NumberOf(pos.wwDBECliNum.Text());
  const int second = NumberOf(EdPatnum2.Text());
  try {
    if (pat.State() == kdb::dsBrowse) pat.Edit();
    pat.FieldByName("Num2").SetAsInteger(second);
    pat.FieldByName("Num").SetAsInteger(number);
    pat.FieldByName("DateStart").SetAsFloat(app::TodayNumber());
    pat.Post();
    pat.FlushBuffers();
  } catch (const std::exception&) {
    ui::ShowMessage("Error on Pat.dat");
    Guarded([&] { pat.Cancel(); });
    ReturnToNumber();
    return;
  }
  if (!moreInformation) {
    Guarded([&] {
      kdb::TKDBTable& b = *pos.TblBirthday;
      if (b.State() == kdb::dsInsert || b.State() == kdb::dsEdit) {
        if (b.FieldByName("Num").AsInteger() == 0) {
          b.FieldByName("Num").SetAsInteger(number);
          b.FieldByName("Num2").SetAsInteger(second);
        }
        b.Post();
      }
    });
  } else {
    Guarded([&] { pos.TblBirthday->Cancel(); });
    app::ShowForm("TEnterClF", pos.CambiaInformacion1.Caption(),
                  {&pos, {{"Num", std::to_string(number)}, {"Num2", std::to_string(second)}}});
  }
  EnableClientFields(false);
  ReturnToNumber();
  pos.SelectNext();
}

}  // namespace customers
