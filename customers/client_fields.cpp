// The client's fields on the counter: where they sit, the new-client
// chain (first name, last names, message, telephone, birthday month and
// day, each Enter moving on), the telephone derived from the number and
// the area code, what the panel shows for a client, and the question that
// ends the chain.

#include "app/data_module.h"
#include "app/field_checks.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/main_shell.h"
#include "app/shared.h"
#include "app/transaction.h"
#include "app/trim.h"
#include "customers/client_panel.h"
#include "customers/client_record.h"
#include "customers/client_rules.h"
#include "customers/customer_forms.h"
#include "customers/send_mail_form.h"
#include "customers/sms_list_form.h"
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
  // Left of the client's fields, pointing at the first name.
  Panel12.SetBounds(452, 505, 196, 24);
  Panel12.Color = ui::clYellow;
  Panel12.Visible = false;
  ALScrollingText3.SetBounds(652, 505, 44, 24);
  ALScrollingText3.Font.Size = 11;
  ALScrollingText3.Font.Color = ui::clYellow;
  ALScrollingText3.Color = ui::clBlack;
  ALScrollingText3.Visible = false;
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
  for (ui::DBEdit* e : std::initializer_list<ui::DBEdit*>{&wwDBENombre, &wwDBLookupCombo1, &wwDBEdit3, &wwDBEdit5, &wwDBEZip, &wwDBEdit7, &wwDBedit4})
    e->OnKeyPress = [this](ui::Component*, char32_t& k) {
      if (k != '\r') return;
      k = 0;
      pos.SelectNext();
    };
  wwDBEdit5.OnEnter = [this](ui::Component* s) { wwDBEdit5Enter(s); };
  pos.AreaCombo.OnEnter = [this](ui::Component* s) { AreaComboEnter(s); };
  pos.AreaCombo.OnExit = [this](ui::Component* s) { AreaComboExit(s); };
  wwDBedit4.OnExit = [this](ui::Component* s) { wwDBedit4Exit(s); };
  wwDBEdit7.OnExit = [this](ui::Component*) { BirthdayPartFits(wwDBEdit7, "BMonth", 12, "mes"); };
  wwDBLookupCombo1.LookupTable = pos.wwTblPatL;
  wwDBLookupCombo1.LookupField = "LastNames";
  wwDBLookupCombo1.OrderedByLookupField = true;  // ordered by last names, first name
  wwDBLookupCombo1.DisplayFields = "LastNames;FirstName;Num;Num2";
  wwDBLookupCombo1.DropDownCount = 15;
  wwDBLookupCombo1.OnExit = [this](ui::Component* s) { wwDBLookupCombo1Exit(s); };
  EnableClientFields(false);
}

void TClientPanel::EnableClientFields(bool on) {
  // The names, the message, the telephone, the starch preference and the
  // birthday's day; the month, the zip and the starch check box stay as
  // they are.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&wwDBENombre, &wwDBLookupCombo1, &wwDBEdit3, &wwDBedit4,
                                                            &wwDBEdit5, &StarchCombo})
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
                                 {kdb::TKDBVariant::Int64(pos.wwTBLPat->FieldByName("Num").AsLargeInt()),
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
           byClient.FieldByName("Pat").AsLargeInt() == pos.wwTBLPat->FieldByName("Num").AsLargeInt();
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
  const std::string telephone = NewClientTelephone(number, areaprefix, none);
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
  ClientReset();
  if (wwDBEdit5.CanFocus()) wwDBEdit5.SetFocus();
}

void TClientPanel::ClientReset() {
  newclientflag.clear();
  Guarded([&] {
    pos.wwTBLPat->Cancel();
    OpenIfClosed(*pos.wwTblPatL);
    if (!pos.wwTblPatL->IsEmpty() && pos.wwTblPatL->State() == kdb::dsBrowse)
      pos.wwTBLPat->Locate("Num;Num2",
                           {kdb::TKDBVariant::Int64(pos.wwTblPatL->FieldByName("Num").AsLargeInt()),
                            kdb::TKDBVariant::Integer(pos.wwTblPatL->FieldByName("Num2").AsInteger())},
                           0);
    pos.wwTblPatL->Cancel();
    pos.wwTblPatL->Insert();
  });
}

void TClientPanel::wwDBLookupCombo1Exit(ui::Component*) {
  ui::Control* target = pos.FocusTarget();
  if (target == &wwDBENombre) return;
  // The operator field prepares the next ticket (a cancel goes there too):
  // the client being typed is dropped with the ticket, and the keys go
  // where the operator asked, not on along the client's fields.
  if (target == &pos.wwDBEOperator) {
    newclientflag.clear();
    return;
  }
  if (newclientflag == "a") {
    if (target != &wwDBEdit3 && wwDBEdit3.CanFocus()) wwDBEdit3.SetFocus();
    return;
  }
  // A search by last name: the client the list stands on, looked up again
  // through the number field.
  std::int64_t number = 0;
  bool chosen = false;
  Guarded([&] {
    OpenIfClosed(*pos.wwTblPatL);
    chosen = pos.wwTblPatL->State() == kdb::dsBrowse && !pos.wwTblPatL->IsEmpty();
    if (chosen) number = pos.wwTblPatL->FieldByName("Num").AsLargeInt();
  });
  ClientReset();
  if (chosen) pos.wwDBECliNum.Text = std::to_string(number);
  ReturnToNumber();
}

void TClientPanel::ResetAfterField(std::initializer_list<ui::Control*> stays, ui::Control& next) {
  ui::Control* target = pos.FocusTarget();
  if (target == &wwDBENombre) return;
  for (ui::Control* c : stays)
    if (target == c) return;
  // A new client's fields are being typed: the chain goes on.
  if (newclientflag == "a") return;
  ClientReset();
  if (target != &next && next.CanFocus()) next.SetFocus();
}

void TClientPanel::ShowHelp(int row) {
  if (!pos.DM || !pos.DM->wwTblHelp) return;
  Guarded([&] {
    OpenIfClosed(*pos.DM->wwTblHelp);
    pos.DM->wwTblHelp->Locate("Num", kdb::TKDBVariant::Integer(row), 0);
  });
}

bool TClientPanel::BirthdayPartFits(ui::DBEdit& edit, const char* field, int last, const char* what) {
  // The same check as the client record's: a month 1 to 12, a day 1 to 31.
  const app::FieldCheck check = last == 12 ? app::MonthField(std::string("Cumpleaños, ") + what)
                                           : app::DayField(std::string("Cumpleaños, ") + what);
  std::string why;
  Guarded([&] {
    kdb::TField& f = pos.TblBirthday->FieldByName(field);
    if (!f.IsNull()) why = app::Refusal(check, f.AsString());
    if (!why.empty()) f.Clear();
  });
  if (why.empty()) return true;
  ui::ShowMessage(why);
  if (edit.CanFocus()) edit.SetFocus();
  return false;
}

void TClientPanel::wwDBedit4Exit(ui::Component*) {
  if (!BirthdayPartFits(wwDBedit4, "BDay", 31, "día")) return;
  ui::Control* target = pos.FocusTarget();
  for (ui::Control* c : std::initializer_list<ui::Control*>{&wwDBENombre, &wwDBLookupCombo1, &wwDBEdit3, &wwDBEdit5,
                                                            &StarchCombo})
    if (target == c) return;
  if (newclientflag != "a") {
    ClientReset();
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
  kdb::TKDBTable& day = *pos.wwTblDay;
  kdb::TKDBTable& b = *pos.TblBirthday;
  if (EdPatnum2.Text().empty()) EdPatnum2.Text = std::string("0");
  std::int64_t number = 0;  // a new client's telephone with its area code
  WholeNumber(app::Trim(pos.wwDBECliNum.Text()), number);
  const int second = NumberOf(EdPatnum2.Text());
  // The new client, its birthday row and the day's count of new clients are
  // one change: a client that could not be stored is neither counted nor
  // left without its birthday.
  // The row being written when a failure came: only the client's own row
  // says its number is taken.
  enum class Step { Day, Client, Birthday } step = Step::Day;
  try {
    OpenIfClosed(day);
    day.Refresh();
    app::InTransaction(*pat.Database(), {"day", "pat", "Birthday"}, [&] {
      const double today = app::TodayNumber();
      if (day.Locate("Date", kdb::TKDBVariant::DateTime(today), 0))
        day.Edit();
      else
        day.Append();
      day.FieldByName("Date").SetAsFloat(today);
      // A first name made only of digits is not a name.
      if (moreInformation || pat.FieldByName("FirstName").AsString() > "999999999999")
        day.FieldByName("NewCli").SetAsInteger(day.FieldByName("NewCli").AsInteger() + 1);
      day.Post();
      step = Step::Client;
      if (pat.State() == kdb::dsBrowse) pat.Edit();
      pat.FieldByName("Num2").SetAsInteger(second);
      pat.FieldByName("Num").SetAsLargeInt(number);
      pat.FieldByName("DateStart").SetAsFloat(app::TodayNumber());
      pat.Post();
      step = Step::Birthday;
      if (!moreInformation && (b.State() == kdb::dsInsert || b.State() == kdb::dsEdit)) {
        if (b.FieldByName("Num").AsLargeInt() == 0) {
          b.FieldByName("Num").SetAsLargeInt(number);
          b.FieldByName("Num2").SetAsInteger(second);
        }
        b.Post();
      }
    }, true);
  } catch (const std::exception& e) {
    // Said in the screen's language: a client that exists already (made
    // meanwhile at another workstation, or hidden by damage) is never made
    // a second time, and damage is named with its repair.
    const auto* engine = dynamic_cast<const kdb::EKDBEngineError*>(&e);
    const std::string n = std::to_string(number) + (second != 0 ? "-" + std::to_string(second) : std::string());
    const std::string folder = pos.DM != nullptr ? pos.DM->DataDir : pos.DataFolder;
    const std::string program = pos.DM != nullptr ? pos.DM->RunDir : pos.ProgramFolder;
    const bool exists = step == Step::Client && engine != nullptr && engine->ErrorCode() == kdb::kErrKeyViolation;
    // Its key is taken, yet the look-up that offered it as new found no
    // such client: made meanwhile elsewhere when it can be read now, else
    // hidden by damage, and then the table is named with its repair.
    bool readable = true;
    if (exists)
      app::Ignored([&] {
        kdb::TKDBTable& p = *pos.wwTBLPat;
        if (p.State() != kdb::dsBrowse) p.Cancel();
        p.Refresh();
        readable = second != 0 ? p.Locate("Num;Num2", {kdb::TKDBVariant::Int64(number), kdb::TKDBVariant::Integer(second)}, 0)
                               : p.Locate("Num", kdb::TKDBVariant::Int64(number), 0);
      });
    ui::ShowMessage(!exists     ? app::OperatorErrorText(e, folder, program)
                    : readable ? app::InScreenLanguage("El cliente " + n + " ya existe: no se creo otra vez.",
                                                        "Client " + n + " already exists: it was not made again.")
                               : app::TableProblemText("Pat", folder,
                                                       app::InScreenLanguage("el cliente " + n + " existe pero no se pudo leer",
                                                                             "client " + n + " exists but could not be read"),
                                                       program));
    for (kdb::TKDBTable* t : {&b, &day, &pat})
      app::Ignored([&] {
        if (t->State() != kdb::dsBrowse) t->Cancel();
        if (t->Active()) t->Refresh();
      });
    ReturnToNumber();
    return;
  }
  if (moreInformation) {
    Guarded([&] { pos.TblBirthday->Cancel(); });
    app::ShowForm("TEnterClF", pos.CambiaInformacion1.Caption(),
                  {&pos, {{"Num", std::to_string(number)}, {"Num2", std::to_string(second)}}});
  }
  EnableClientFields(false);
  ReturnToNumber();
  pos.SelectNext();
}

}  // namespace customers

namespace customers {

void TClientPanel::BindButtons() {
  // The chain's arrows beside the client fields.
  SpeedButton13.SetBounds(4, 434, 44, 44);
  SpeedButton13.Visible = false;
  SpeedButton5.SetBounds(52, 434, 44, 44);
  // The strip left of the ticket buttons, around the conveyor button
  // (160-200), the tailor's label (544-564) and the price switch (600-).
  struct Strip {
    ui::SpeedButton* button;
    int top, height;
  } strip[] = {{&SpeedButton30, 112, 44}, {&SpeedButton47, 204, 44}, {&SpeedButton48, 250, 44},
               {&SpeedButton51, 296, 44}, {&SpeedButton34, 342, 44}, {&SpeedButton35, 388, 44},
               {&SpeedButton7, 502, 40},  {&SpeedButton11, 566, 32}};
  for (const Strip& s : strip) s.button->SetBounds(4, s.top, 92, s.height);
  SpeedButton51.Visible = false;  // shown while SMS is on (a client's prompts)
  SpeedButton27.SetBounds(680, 320, 26, 54);
  SpeedButton28.SetBounds(680, 376, 26, 54);
  SpeedButton27.Visible = SpeedButton28.Visible = false;
  NumLockLab.SetBounds(4, 480, 92, 20);
  NumLockLab.Font.Color = ui::clRed;
  NumLockLab.Visible = false;
  DBEdit1.Visible = false;
  SpeedButton16.Visible = false;
  SpeedButton16.OnClick = [this](ui::Component* s) { SpeedButton16Click(s); };
  DBEdit1.SetDataSource(pos.wwDSPat);
  DBEdit1.SetDataField("Num");
  SpeedButton13.OnClick = [this](ui::Component* s) { SpeedButton13Click(s); };
  SpeedButton5.OnClick = [this](ui::Component* s) { SpeedButton5Click(s); };
  SpeedButton30.OnClick = [this](ui::Component* s) { SBBuscaCLClick(s); };
  SpeedButton47.OnClick = [this](ui::Component* s) { SpeedButton47Click(s); };
  SpeedButton48.OnClick = [this](ui::Component* s) { SpeedButton48Click(s); };
  SpeedButton51.OnClick = [this](ui::Component* s) { SpeedButton51Click(s); };
  SpeedButton27.OnClick = [this](ui::Component*) { FamilyStep(false); };
  SpeedButton34.OnClick = [this](ui::Component*) { FamilyStep(false); };
  SpeedButton28.OnClick = [this](ui::Component*) { FamilyStep(true); };
  SpeedButton35.OnClick = [this](ui::Component*) { FamilyStep(true); };
  SpeedButton7.OnClick = [this](ui::Component* s) { SpeedButton7Click(s); };
  SpeedButton11.OnClick = [this](ui::Component* s) { SpeedButton11Click(s); };
  // The chain's fields, yellow while entered; the first name also shows
  // where the chain begins.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&wwDBENombre, &wwDBLookupCombo1, &wwDBEdit3,
                                                            &StarchCombo, &wwDBEZip, &wwDBEdit7, &wwDBedit4}) {
    auto enter = c->OnEnter;
    c->OnEnter = [this, c, enter](ui::Component* s) {
      ChainFieldEnter(*c);
      if (enter) enter(s);
    };
    auto exit = c->OnExit;
    c->OnExit = [this, c, exit](ui::Component* s) {
      ChainFieldExit(*c);
      if (exit) exit(s);
    };
  }
  // The telephone colours itself on entry (its default); it shows the arrow too.
  auto telEnter = wwDBEdit5.OnEnter;
  wwDBEdit5.OnEnter = [this, telEnter](ui::Component* s) {
    SpeedButton13.Visible = true;
    if (telEnter) telEnter(s);
  };
  auto telExit = wwDBEdit5.OnExit;
  wwDBEdit5.OnExit = [this, telExit](ui::Component* s) {
    ChainFieldExit(wwDBEdit5);
    if (telExit) telExit(s);
  };
  // Up goes back along the chain, Down forward from the names.
  struct Arrow {
    ui::Control* field;
    ui::Control* up;
    ui::Control* down;
  } arrows[] = {{&wwDBENombre, nullptr, &wwDBLookupCombo1}, {&wwDBLookupCombo1, &wwDBENombre, &wwDBEdit3},
                {&wwDBEdit3, &wwDBLookupCombo1, nullptr},    {&pos.AreaCombo, &wwDBEdit3, nullptr},
                {&wwDBEdit5, &wwDBEdit3, nullptr},
                {&StarchCombo, &wwDBEdit5, nullptr},         {&wwDBEZip, &StarchCombo, nullptr},
                {&wwDBEdit7, &wwDBEdit5, nullptr},           {&wwDBedit4, &wwDBEdit5, nullptr}};
  for (const Arrow& a : arrows) {
    auto before = a.field->OnKeyDown;
    a.field->OnKeyDown = [a, before](ui::Component* s, ui::KeyCode& k, ui::ShiftState sh) {
      ui::Control* to = k == ui::vk::Up ? a.up : k == ui::vk::Down ? a.down : nullptr;
      if (to && to->CanFocus()) {
        k = 0;
        to->SetFocus();
        return;
      }
      if (before) before(s, k, sh);
    };
  }
  // The birthday's month and day move on by themselves when a key comes up
  // with two characters in the field.
  for (ui::DBEdit* e : {&wwDBEdit7, &wwDBedit4}) {
    auto before = e->OnKeyUp;
    e->OnKeyUp = [this, e, before](ui::Component* s, ui::KeyCode& k, ui::ShiftState sh) {
      if (before) before(s, k, sh);
      if (e->Focused() && ui::Utf8Length(e->Text()) == 2) pos.SelectNext();
    };
  }
  // Family arrows show with the family grid.
  auto gridExit = wwDBGridPat2.OnExit;
  wwDBGridPat2.OnExit = [this, gridExit](ui::Component* s) {
    if (gridExit) gridExit(s);
    SpeedButton27.Visible = SpeedButton28.Visible = wwDBGridPat2.Visible();
  };
}

void TClientPanel::ChainFieldEnter(ui::Control& field) {
  // The starch preference grows instead of turning yellow.
  if (&field != &StarchCombo) field.Color = ui::clYellow;
  SpeedButton13.Visible = true;
  if (&field == &wwDBENombre) {
    pos.fromwhereflag2 = "E";
    Panel12.Visible = true;
    ALScrollingText3.Visible = true;
    Guarded([&] { OpenIfClosed(*pos.wwTblPatL); });
    ShowHelp(7);
    pos.wwDBGrid3.Visible = false;
  } else if (&field == &wwDBLookupCombo1) {
    pos.fromwhereflag2 = "E";
    pos.wwDBGrid3.Visible = false;
    ShowHelp(8);
  }
}

void TClientPanel::ChainFieldExit(ui::Control& field) {
  if (&field != &StarchCombo) field.Color = ui::clWindow;
  if (&field == &wwDBENombre) {
    SpeedButton13.Visible = false;
    Panel12.Visible = false;
    ALScrollingText3.Visible = false;
    // The last names follow the first name wherever the focus was going,
    // but for the operator field: that prepares the next ticket (a cancel
    // goes there too), and the client being typed goes with this one.
    ui::Control* target = pos.FocusTarget();
    if (target == &pos.wwDBEOperator) {
      newclientflag.clear();
      return;
    }
    if (target != &wwDBLookupCombo1 && wwDBLookupCombo1.CanFocus()) wwDBLookupCombo1.SetFocus();
    return;
  }
  // Every field after the first name clears where the operator came from
  // and hides the "OK" that leads back to the number.
  pos.fromwhereflag2.clear();
  SpeedButton5.Visible = false;
  // Gone through again after the client was saved, the message and the
  // starch preference put the client row back on the last-names list's
  // row and move on.
  if (&field == &wwDBEdit3) ResetAfterField({&wwDBLookupCombo1, &StarchCombo}, pos.AreaCombo);
  if (&field == &StarchCombo) ResetAfterField({&wwDBLookupCombo1}, wwDBEdit7);
}

void TClientPanel::SpeedButton13Click(ui::Component*) {
  // A number waiting for its button goes first: aqua the reprint, silver
  // the advance payment.
  const ui::Color c = pos.wwDBEInvNum.Color();
  if (c == ui::clAqua || c == ui::clSilver) {
    (c == ui::clAqua ? pos.Reimprime1 : pos.PagoAdelantado1).Click();
    return;
  }
  pos.SelectNext();
}

void TClientPanel::SpeedButton5Click(ui::Component*) {
  ReturnToNumber();
  SpeedButton5.Visible = false;
}

bool TClientPanel::ClientButtonAllowed(std::string& number) {
  // The client's invoices and payments: rank 3 and above, and a client.
  if (pos.OperRank <= 2) return false;
  number = pos.wwDBECliNum.Text();
  if (!number.empty()) return true;
  ui::ShowMessage(pos.Label4.Caption() + " =0");
  return false;
}

void TClientPanel::SpeedButton47Click(ui::Component*) {
  std::string number;
  if (!ClientButtonAllowed(number)) return;
  if (EdPatnum2.Text().empty()) EdPatnum2.Text = std::string("0");
  app::ShowForm("TInvByCliF", "Facturas Cliente",
                {&pos, {{"Patvar", number}, {"PatVar2", EdPatnum2.Text()}}}, [](ui::Form& f) {
                  if (auto* newest = f.Find<ui::CheckBox>("CheckBox2")) newest->Checked = true;
                });
}

void TClientPanel::SpeedButton48Click(ui::Component*) {
  std::string number;
  if (!ClientButtonAllowed(number)) return;
  ShowClientTransactions(pos, "Transacciones", number, true);
}

void TClientPanel::SpeedButton51Click(ui::Component*) {
  // Switched off earlier: the button switches SMS back on; otherwise it
  // opens the mail and SMS form.
  if (SmsButtonSwitchesOn(WorkFolder.empty() ? std::string(".") : WorkFolder)) return;
  pos.smsformflag = "A";
  pos.SendEmailtoClients1.Click();
  pos.smsformflag.clear();
}

void TClientPanel::FamilyStep(bool forward) {
  if (!wwDBGridPat2.Visible()) return;
  wwDBGridPat2.SetFocus();
  Guarded([&] {
    kdb::TKDBTable& pat = *pos.wwTBLPat;
    if (pat.State() != kdb::dsBrowse) pat.Cancel();
    if (forward)
      pat.Next();
    else
      pat.Prior();
  });
}

void TClientPanel::SpeedButton16Click(ui::Component*) { pos.wwDBGrid1.BackgroundPicture = std::string(); }

void TClientPanel::SpeedButton7Click(ui::Component*) {
  // Whether another workstation has the clients open.
  // This window's own lists on the clients step aside for the test and
  // come back after it.
  kdb::TKDBTable& pat = *pos.wwTBLPat;
  std::vector<kdb::TKDBTable*> lists;
  for (kdb::TKDBTable* t : {pos.wwTblPatL, pos.TblPatxLast})
    if (t->Active()) {
      Guarded([&] { t->Cancel(); });
      t->Close();
      lists.push_back(t);
    }
  try {
    if (pat.Active()) pat.Close();
    pat.SetExclusive(true);
    pat.Open();
    pat.Close();
    pat.SetExclusive(false);
    pat.Open();
  } catch (const std::exception&) {
    Guarded([&] {
      if (pat.Active()) pat.Close();
    });
    pat.SetExclusive(false);
    ui::ShowMessage("clientes estaba abierto");
  }
  for (kdb::TKDBTable* t : lists) Guarded([&] { t->Open(); });
}

void TClientPanel::SpeedButton11Click(ui::Component*) {
  // Starting over without leaving the program: the ticket copy, the
  // database and the window's start-up run again. Not while a saved ticket
  // is open for changes: the copy and its changed lines are kept.
  if (!pos.Shell->MayStartOver()) return;
  pos.wwDBEOperator.FocusIfCan();
  Guarded([&] {
    if (pos.TblinvH->Active()) pos.TblinvH->Close();
    if (pos.TblinvH->Exists()) pos.TblinvH->DeleteTable();
  });
  pos.Shell->Reconnect();
}

}  // namespace customers
