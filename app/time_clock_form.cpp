#include "app/time_clock_form.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "app/operator_words.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/main_shell.h"
#include "app/operators.h"
#include "app/schema.h"
#include "app/shop_date.h"
#include "platform/report/export.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace app {

namespace {

std::unique_ptr<kdb::TKDBTable> TableOn(kdb::TKDBDatabase& db, const std::string& name, bool open = true) {
  auto t = std::make_unique<kdb::TKDBTable>(nullptr);
  t->SetSessionName(db.SessionName());
  t->SetDatabaseName(db.DatabaseName());
  t->SetTableName(name);
  if (open) t->Open();
  return t;
}

int ClockSignedRank(const TPosF& pos) { return pos.Shell ? pos.Shell->SignedRank() : 0; }

}  // namespace

kdb::TKDBDatabase& ShopDatabase(TPosF& pos) {
  OpenIfClosed(*pos.wwTblSys);
  return *pos.wwTblSys->Database();
}

double DayNumberOf(ui::DateTime t) {
  return double(std::chrono::floor<std::chrono::days>(t).time_since_epoch().count()) + 25569.0;
}

// ---- TTimeACliF ----

TTimeACliF::TTimeACliF(TPosF& pos) : ui::Form("TTimeACliF", "TimeACliF"), pos_(pos) {
  Caption = "Empleados";
  SetBounds(150, 100, 520, 360);
  wwDBGrid1.SetBounds(8, 8, 300, 300);
  // A name is corrected in the grid; the number stays as enrolled (the
  // punches carry it), and the password column is a hash: it is set with
  // "Cambia contrasena", never shown.
  wwDBGrid1.Options = ui::dgTitles | ui::dgEditing;
  wwDBGrid1.AddColumn("Employee", "Employee", 70).ReadOnly = true;
  wwDBGrid1.AddColumn("Name", "Name", 190);
  Label1.SetBounds(320, 10, 80, 16);
  EdNumber.SetBounds(400, 8, 100, 21);
  EdNumber.CharCase = ui::CharCase::Upper;
  EdNumber.MaxLength = 10;
  Label2.SetBounds(320, 38, 80, 16);
  EdName.SetBounds(400, 36, 100, 21);
  Label3.SetBounds(320, 66, 80, 16);
  EdPass.SetBounds(400, 64, 100, 21);
  EdPass.PasswordChar = "*";
  BtnNew.SetBounds(316, 100, 86, 27);
  // "Cambia contrasena" whole, inside the window and the button's padding.
  BtnPass.SetBounds(320, 134, 180, 27);
  BtnDelete.SetBounds(320, 168, 90, 27);
  BitBtn1.SetBounds(400, 310, 100, 30);
  BitBtn1.ModalResult = ui::mrCancel;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  BtnNew.OnClick = [this](ui::Component* s) { BtnNewClick(s); };
  BtnPass.OnClick = [this](ui::Component* s) { BtnPassClick(s); };
  BtnDelete.OnClick = [this](ui::Component* s) { BtnDeleteClick(s); };
  // A name typed into the grid is kept when the editor closes on it.
  OnClose = [this](ui::Component*, ui::CloseAction&) {
    wwDBGrid1.PostEditor();
    if (employee_ && (employee_->State() == kdb::dsEdit || employee_->State() == kdb::dsInsert)) employee_->Post();
  };
}

TTimeACliF::~TTimeACliF() { wwDBGrid1.SetDataSource(nullptr); }

void TTimeACliF::FormShow(ui::Component*) {
  employee_ = TableOn(ShopDatabase(pos_), "Employee");
  ds_.SetDataSet(employee_.get());
  wwDBGrid1.SetDataSource(&ds_);
}

void TTimeACliF::BtnNewClick(ui::Component*) {
  const std::string n = EdNumber.Text();
  if (n.empty() || EdPass.Text().empty()) return;
  switch (EnrolEmployee(*employee_, n, EdName.Text(), EdPass.Text(), EdPass.Text(),
                        ClockSignedRank(pos_) >= kManagerRank)) {
    case EnrolResult::Exists:
      ui::ShowMessage(InScreenLanguage("Empleado ya existe", "The employee already exists"));
      return;
    case EnrolResult::Manager:
      ui::ShowMessage(kNoAuthorizationText);
      return;
    default:
      break;
  }
  EdPass.Text = "";
}

void TTimeACliF::BtnDeleteClick(ui::Component*) {
  if (employee_->IsEmpty()) return;
  const std::string n = employee_->FieldByName("Employee").AsString();
  // Only a rank-5 operator removes the manager: the clock would otherwise
  // be left with nobody to correct it by a manager who signed in as such.
  if (n == kClockManager && ClockSignedRank(pos_) < kManagerRank) {
    ui::ShowMessage(kNoAuthorizationText);
    return;
  }
  if (ui::MessageDlg("Borrar empleado " + n + "?", ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes) return;
  employee_->Delete();
}

void TTimeACliF::BtnPassClick(ui::Component*) {
  if (employee_->IsEmpty() || EdPass.Text().empty()) return;
  SetEmployeePassword(*employee_, employee_->FieldByName("Employee").AsString(), EdPass.Text());
  EdPass.Text = "";
}

// ---- TTimeAttF ----

TTimeAttF::TTimeAttF(TPosF& pos) : ui::Form("TTimeAttF", "TimeAttF"), pos_(pos) {
  Caption = "Reloj Empleados";
  SetBounds(60, 40, 760, 560);
  LabClock.SetBounds(8, 8, 200, 30);
  LabClock.Font.Size = 18;
  // Wide enough for every day's short name, Sunday's too; the buttons
  // beside it keep to their column.
  Calendar.SetBounds(700, 232, 248, 160);
  Calendar.Enabled = false;
  Label1.SetBounds(8, 50, 100, 16);
  EdEmployee.SetBounds(110, 48, 180, 21);
  EdEmployee.MaxLength = 21;
  EdEmployee.CharCase = ui::CharCase::Upper;
  Label2.SetBounds(8, 78, 100, 16);
  EdPass.SetBounds(110, 76, 120, 21);
  EdPass.PasswordChar = "*";
  Label3.SetBounds(8, 106, 100, 16);
  EdName.SetBounds(110, 104, 180, 21);
  EdPass2.SetBounds(110, 132, 120, 21);
  EdPass2.PasswordChar = "*";
  BtnIn.SetBounds(300, 48, 260, 36);
  BtnOut.SetBounds(300, 90, 260, 36);
  BtnCancel.SetBounds(300, 132, 260, 28);
  PanelIn.SetBounds(580, 48, 360, 36);
  PanelIn.Color = ui::clLime;
  PanelOut.SetBounds(580, 90, 360, 36);
  PanelOut.Color = ui::clRed;
  wwDBGrid1.SetBounds(8, 200, 560, 340);
  for (auto [f, t] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Employee", "Empleado"}, {"Day", "Dia"}, {"TimeP", "Hora "}, {"InOut", "Tipo"},
           {"HoursWork", "Tot Horas"}, {"HourWDec", "Solo Horas"}, {"HourWDecT", "Solo Minutos"}})
    wwDBGrid1.AddColumn(f, t, std::string(f) == "Employee" || std::string(f) == "Day" ? 86 : 70);
  wwDBGrid1.ColumnByName("Day")->DisplayFormat = kShopDateFormat;
  wwDBGrid1.ColumnByName("TimeP")->DisplayFormat = "hh:nn";
  wwDBGrid1.ColumnByName("HoursWork")->DisplayFormat = "hh:nn";
  LabDesde.SetBounds(580, 184, 150, 16);
  Desde.SetBounds(580, 200, 150, 24);
  LabHasta.SetBounds(740, 184, 150, 16);
  Hasta.SetBounds(740, 200, 150, 24);
  BtnApply.SetBounds(580, 230, 114, 27);
  RGExport.SetBounds(580, 300, 114, 60);
  RGExport.Items = {"HTML", "CSV"};
  RGExport.ItemIndex = 1;
  BtnExport.SetBounds(580, 364, 114, 27);
  SBLimit.SetBounds(8, 168, 130, 26);
  SBCambios.SetBounds(142, 168, 100, 26);
  SBPurge.SetBounds(246, 168, 150, 26);
  SBReporte.SetBounds(400, 168, 90, 26);
  BitBtn1.SetBounds(580, 262, 114, 30);
  BitBtn1.ModalResult = ui::mrCancel;
  PanelKeys.SetBounds(580, 396, 368, 134);
  KeyEnter.SetBounds(4 + 7 * 36, 4 + 3 * 32, 104, 30);
  KeyEnter.OnClick = [this](ui::Component*) { TypeChar(U'\r'); };
  Width = 960;
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize;
  wwDBGrid1.ReadOnly = true;
  ExportFolder = pos.System ? (std::filesystem::path(pos.System->CommonAppDataFolder()) / "Kalvo" / "export").string()
                            : std::filesystem::temp_directory_path().string();

  OnShow = [this](ui::Component* s) { FormShow(s); };
  Timer1.OnTimer = [this](ui::Component*) {
    const double t = NowTimeOfDay();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(t * 24), int(t * 1440) % 60, int(t * 86400) % 60);
    LabClock.Caption = buf;
  };
  EdEmployee.OnEnter = [this](ui::Component* s) { EdEmployeeEnter(s); };
  EdEmployee.OnExit = [this](ui::Component* s) { EdEmployeeExit(s); };
  EdPass.OnEnter = [this](ui::Component* s) { EdPassEnter(s); };
  EdPass.OnExit = [this](ui::Component* s) { EdPassExit(s); };
  EdName.OnExit = [this](ui::Component* s) { EdNameExit(s); };
  EdPass2.OnExit = [this](ui::Component* s) { EdPass2Exit(s); };
  // A correction typed into the only row, or the last one, is kept when
  // the manager leaves the grid or the form, not only when the row changes
  // (the sign-out that follows would drop it unseen).
  wwDBGrid1.OnExit = [this](ui::Component*) { PostPendingCorrection(); };
  OnClose = [this](ui::Component*, ui::CloseAction&) { PostPendingCorrection(); };
  for (ui::Edit* e : {&EdEmployee, &EdName, &EdPass, &EdPass2})
    e->OnKeyPress = [this, e](ui::Component*, char32_t& k) {
      if (k != '\r') return;
      k = 0;
      if (e == &EdPass) EdEmployee.SetFocus();
      else EdPass.SetFocus();
    };
  BtnIn.OnClick = [this](ui::Component*) { PunchClick("I"); };
  BtnOut.OnClick = [this](ui::Component*) { PunchClick("O"); };
  BtnCancel.OnClick = [this](ui::Component* s) { CancelClick(s); };
  SBLimit.OnClick = [this](ui::Component* s) { LimitClick(s); };
  BtnApply.OnClick = [this](ui::Component* s) { ApplyClick(s); };
  SBCambios.OnClick = [this](ui::Component* s) { CambiosClick(s); };
  SBPurge.OnClick = [this](ui::Component* s) { PurgeClick(s); };
  SBReporte.OnClick = [this](ui::Component* s) { ReporteClick(s); };
  // Choosing either date applies the range at once.
  Desde.OnChange = [this](ui::Component* s) { ApplyClick(s); };
  Hasta.OnChange = [this](ui::Component* s) { ApplyClick(s); };
  BtnExport.OnClick = [this](ui::Component* s) { ExportClick(s); };
  // The menu: F1, F5 and F3 are its items' keys; the punch and manager
  // items are enabled once a password is accepted.
  Menu = &MainMenu1;
  Entrada1.OnClick = [this](ui::Component*) { PunchClick("I"); };
  Salida1.OnClick = [this](ui::Component*) { PunchClick("O"); };
  Cancela1.OnClick = [this](ui::Component* s) { CancelClick(s); };
  Cambios1.OnClick = [this](ui::Component* s) { CambiosClick(s); };
  BorrarData1.OnClick = [this](ui::Component* s) { PurgeClick(s); };
  LimitarFechas1.OnClick = [this](ui::Component* s) { LimitClick(s); };
  Reporte1.OnClick = [this](ui::Component* s) { ReporteClick(s); };
  BtnIn.Font.Color = ui::clGreen;
}

TTimeAttF::~TTimeAttF() {
  wwDBGrid1.SetDataSource(nullptr);
  if (report_) {
    try {
      report_->Close();
      report_->DeleteTable();
    } catch (const std::exception&) {
      // Ignored: the report's scratch table lives in memory and goes with
      // the session; a destructor has no one to tell.
    }
  }
}

kdb::TKDBDatabase& TTimeAttF::Db() { return ShopDatabase(pos_); }

void TTimeAttF::FormShow(ui::Component*) {
  kdb::TKDBDatabase& db = Db();
  employee_ = TableOn(db, "Employee", false);
  // Room for the password hashes before the first one is written.
  Guarded([&] { WidenEmployeePass(*employee_); });
  employee_->Open();
  attend_ = TableOn(db, "Attend");
  report_ = std::make_unique<kdb::TKDBTable>(nullptr);
  report_->SetSessionName(db.SessionName());
  report_->SetDatabaseName(DatabaseNameOf(Store::Memory));
  report_->SetTableName("Attend");
  Guarded([&] {
    if (report_->Exists()) report_->DeleteTable();
  });
  CreateTableFrom(TableOf("Attend", Store::Memory), *report_);
  report_->Open();
  // The grid shows a copy with the hours; the manager's changes to it go
  // to Attend (SaveCorrection), everyone else's are refused.
  report_->BeforeEdit = [this](kdb::TDataSet&) {
    if (!filling_ && !manager_) throw std::runtime_error(kNoAuthorizationText);
  };
  report_->BeforeInsert = [this](kdb::TDataSet&) {
    if (!filling_) throw std::runtime_error("Los ponches se marcan con Entrada y Salida.");
  };
  // A correction is written when the copy's row is posted; whatever
  // happens, the grid then shows Attend again, so a refused change does
  // not stay on the screen as if it were kept.
  auto refresh = [this, alive = std::weak_ptr<int>(alive_)] {
    ui::App().Post([this, alive] {
      // Not once the person signed out (a correction kept as the manager
      // left the grid): the grid would come back with every punch.
      if (alive.lock() && accepted_) ShowPunches();
    });
  };
  report_->AfterPost = [this, refresh](kdb::TDataSet&) {
    if (filling_) return;
    try {
      SaveCorrection();
    } catch (const std::exception& e) {
      ui::ShowMessage(e.what());
    }
    refresh();
  };
  report_->BeforeDelete = [this](kdb::TDataSet&) {
    if (filling_) return;
    if (!manager_) throw std::runtime_error(kNoAuthorizationText);
    const PunchRow* r = ShownRow();
    deleting_ = r ? *r : PunchRow{};
  };
  report_->AfterDelete = [this, refresh](kdb::TDataSet&) {
    if (filling_) return;
    try {
      DeletePunch(Db(), *attend_, deleting_);
    } catch (const std::exception& e) {
      ui::ShowMessage(e.what());
    }
    refresh();
  };
  ds_.SetDataSet(report_.get());
  wwDBGrid1.SetDataSource(&ds_);
  const ui::DateTime today = ui::App().clock().Now();
  Desde.DateTime = std::chrono::floor<std::chrono::days>(today);
  Hasta.DateTime = std::chrono::floor<std::chrono::days>(today);
  Calendar.DateTime = std::chrono::floor<std::chrono::days>(today);
  Timer1.OnTimer(&Timer1);  // the clock shows the time at once
  // A rank-5 operator signed in to the program reaches the employee
  // editor, where the manager is enrolled, without being the manager.
  EdEmployee.SetFocus();
  SBCambios.Visible = ProgramManager();
  Cambios1.Enabled = ProgramManager();
}

bool TTimeAttF::ProgramManager() const { return ClockSignedRank(pos_) >= kManagerRank; }

void TTimeAttF::PostPendingCorrection() {
  if (report_ && report_->Active() && report_->State() == kdb::dsEdit) report_->Post();
}

void TTimeAttF::HideActions() {
  for (ui::Control* c : std::initializer_list<ui::Control*>{&BtnIn, &BtnOut, &BtnCancel, &wwDBGrid1, &SBLimit,
                                                            &SBCambios, &SBPurge, &BtnExport, &RGExport, &Desde, &SBReporte,
                                                            &Hasta, &BtnApply, &LabDesde, &LabHasta})
    c->Visible = false;
  SBCambios.Visible = ProgramManager();
  for (ui::MenuItem* m : {&Entrada1, &Salida1, &Reporte1, &BorrarData1, &LimitarFechas1}) m->Enabled = false;
  Cambios1.Enabled = ProgramManager();
  EdName.Enabled = false;
  EdPass2.Enabled = false;
  wwDBGrid1.ReadOnly = true;
}

void TTimeAttF::EdEmployeeEnter(ui::Component*) {
  EdEmployee.Text = "";
  EdPass.Text = "";
  EdPass2.Text = "";
  EdName.Text = "";
  cntr1 = 0;
  newvar.clear();
  accepted_ = manager_ = badge_ = false;
  number_.clear();
  HideActions();
}

void TTimeAttF::EdPassEnter(ui::Component*) {
  if (EdEmployee.Text().size() <= 10) return;
  // A badge: the number and the password in one swipe. It only signs in;
  // it never changes a stored password.
  const Badge b = SplitBadge(EdEmployee.Text());
  EdEmployee.Text = b.Number;
  EdPass.Text = b.Password;
  EdPass2.Text = b.Password;
  badge_ = true;
  EdPass2.Enabled = true;
  // The move to the confirmation is the badge's, not a sign-in attempt.
  badgeMove_ = true;
  EdPass2.SetFocus();
  badgeMove_ = false;
}

void TTimeAttF::EdEmployeeExit(ui::Component*) {
  if (FocusTarget() == &Desde || FocusTarget() == &Hasta) return;
  PanelIn.Caption = "";
  PanelOut.Caption = "";
  const std::string n = EdEmployee.Text().substr(0, 10);
  if (n.empty() || n.size() > 10) return;
  if (employee_->Locate("Employee", kdb::TKDBVariant::String(n), 0)) {
    EdName.Text = employee_->FieldByName("Name").AsString();
    return;
  }
  // Anyone at the clock could claim the manager number: it is enrolled only
  // while a rank-5 operator is signed in to the program.
  if (UpperText(n) == kClockManager && !ProgramManager()) {
    ui::ShowMessage(kNoAuthorizationText);
    return;
  }
  EdName.Enabled = true;
  EdName.SetFocus();
}

void TTimeAttF::EdNameExit(ui::Component*) {
  if (!EdName.Enabled()) return;
  newvar.assign(1, '1');  // "1"; assign() keeps GCC 12 from a false overlap warning
  EdPass2.Enabled = true;
  EdPass.SetFocus();
}

void TTimeAttF::EdPassExit(ui::Component*) {
  if (newvar == "1") {
    EdPass2.SetFocus();
    return;
  }
  if (EdPass.Text().empty() || badgeMove_) return;
  // A move to the punch and manager buttons, the grid or the date pickers
  // acts on the person signed in; any other move counts.
  ui::Control* to = FocusTarget();
  for (ui::Control* c : std::initializer_list<ui::Control*>{&Desde, &Hasta, &wwDBGrid1, &BtnIn, &BtnOut, &BtnCancel,
                                                            &BtnExport, &BtnApply, &RGExport})
    if (to == c) return;
  if (cntr1++ > 0) {
    EdEmployee.SetFocus();
    return;
  }
  const std::string n = EdEmployee.Text();
  if (!CheckEmployee(*employee_, n, EdPass.Text())) return;  // no message
  accepted_ = true;
  number_ = UpperText(n);
  manager_ = number_ == kClockManager;
  EdName.Text = employee_->FieldByName("Name").AsString();
  BtnIn.Visible = BtnOut.Visible = BtnCancel.Visible = true;
  for (ui::Control* c : std::initializer_list<ui::Control*>{&SBLimit, &SBCambios, &SBPurge, &BtnExport, &RGExport,
                                                            &SBReporte})
    c->Visible = manager_;
  SBCambios.Visible = manager_ || ProgramManager();
  Entrada1.Enabled = Salida1.Enabled = true;
  for (ui::MenuItem* m : {&Reporte1, &BorrarData1, &LimitarFechas1}) m->Enabled = manager_;
  Cambios1.Enabled = manager_ || ProgramManager();
  // Only the manager corrects punches; an employee's grid is read-only.
  wwDBGrid1.ReadOnly = !manager_;
  wwDBGrid1.Options = manager_ ? ui::dgEditing | ui::dgTitles | ui::dgColumnResize | ui::dgConfirmDelete
                               : ui::dgTitles | ui::dgColumnResize;
  for (const char* f : {"Employee", "HoursWork", "HourWDec", "HourWDecT"})
    if (ui::GridColumn* c = wwDBGrid1.ColumnByName(f)) c->ReadOnly = true;
  ShowPunches();
  EdPass.SetFocus();
}

void TTimeAttF::EdPass2Exit(ui::Component*) {
  if (newvar != "1" || badge_) return;  // only a new employee stores a password here
  const EnrolResult r =
      EnrolEmployee(*employee_, EdEmployee.Text(), EdName.Text(), EdPass.Text(), EdPass2.Text(), ProgramManager());
  if (r == EnrolResult::Mismatch) {
    if (ui::MessageDlg("Verifique su contrasena. Desea continuar?", ui::MsgType::Confirmation, ui::mbYesNo) ==
        ui::mrYes)
      EdPass2.SetFocus();
    else
      EdEmployee.SetFocus();
    return;
  }
  newvar.clear();
  EdEmployee.SetFocus();
}

void TTimeAttF::ShowPunches() {
  const double from = Desde.Visible() ? DayNumberOf(Desde.DateTime()) : 0;
  const double to = Desde.Visible() ? DayNumberOf(Hasta.DateTime()) : 1e7;
  const auto rows = PunchesOf(*attend_, from, to, manager_ ? std::string() : number_);
  wwDBGrid1.SetDataSource(nullptr);
  if (report_->State() != kdb::dsBrowse) report_->Cancel();
  filling_ = true;
  struct Filled {
    bool& f;
    ~Filled() { f = false; }
  } filled{filling_};
  report_->First();
  while (!report_->IsEmpty()) report_->Delete();
  shown_ = rows;
  rowOf_.clear();
  for (const PunchRow& r : rows) {
    report_->Append();
    report_->FieldByName("Employee").SetAsString(r.Employee);
    report_->FieldByName("Day").SetAsDateTime(r.Day);
    report_->FieldByName("TimeP").SetAsDateTime(r.Time);
    report_->FieldByName("InOut").SetAsString(r.InOut);
    report_->FieldByName("HoursWork").SetAsDateTime((r.Hours * 60 + r.Minutes) / 1440.0);
    report_->FieldByName("HourWDec").SetAsFloat(r.Hours);
    report_->FieldByName("HourWDecT").SetAsFloat(r.Minutes);
    report_->Post();
    const std::size_t index = rowOf_.size();
    rowOf_[report_->GetBookmark()] = index;
  }
  wwDBGrid1.SetDataSource(&ds_);
  wwDBGrid1.Visible = true;
  // The last punch shown decides which button stands out.
  const bool lastIn = !rows.empty() && rows.back().InOut == "I";
  BtnIn.Font.Size = lastIn ? 18 : 6;
  BtnIn.Font.Bold = lastIn;
  BtnOut.Font.Size = lastIn ? 6 : 18;
}

const PunchRow* TTimeAttF::ShownRow() {
  auto it = rowOf_.find(report_->GetBookmark());
  return it == rowOf_.end() ? nullptr : &shown_.at(it->second);
}

void TTimeAttF::SaveCorrection() {
  if (!manager_) throw std::runtime_error(kNoAuthorizationText);
  const PunchRow* was = ShownRow();
  if (!was) throw std::runtime_error(kPunchChangedText);
  PunchRow now = *was;
  now.Day = std::floor(report_->FieldByName("Day").AsDateTime());
  now.Time = report_->FieldByName("TimeP").AsDateTime();
  now.InOut = UpperText(report_->FieldByName("InOut").AsString());
  if (now.InOut != "I" && now.InOut != "O") throw std::runtime_error("Tipo: I (entrada) u O (salida)");
  CorrectPunch(Db(), *attend_, *was, now);
}

void TTimeAttF::PunchClick(const std::string& inOut) {
  if (!accepted_) return;
  Punch(*attend_, number_, inOut, TodayNumber(), NowTimeOfDay());
  (inOut == "I" ? PanelIn : PanelOut).Caption = EdName.Text();
  ShowPunches();
  EdEmployee.SetFocus();
}

void TTimeAttF::CancelClick(ui::Component*) {
  EdPass.Text = "";
  EdPass2.Text = "";
  if (employee_->State() != kdb::dsBrowse) employee_->Cancel();
  EdEmployee.SetFocus();
}

void TTimeAttF::LimitClick(ui::Component*) {
  if (!manager_) return;
  Desde.Visible = Hasta.Visible = BtnApply.Visible = LabDesde.Visible = LabHasta.Visible = true;
  Desde.SetFocus();
}

void TTimeAttF::ApplyClick(ui::Component*) {
  if (manager_) ShowPunches();
}

void TTimeAttF::CambiosClick(ui::Component*) {
  if (!manager_ && !ProgramManager()) return;
  auto f = ui::CreateForm<TTimeACliF>(pos_);
  f->ShowModal();
  employee_->Refresh();
}

void TTimeAttF::PurgeClick(ui::Component*) {
  // Punches older than 60 days go only on the manager's confirmed word,
  // all of them or none.
  if (!manager_) return;
  if (ui::MessageDlg("Borrar data antigua?", ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes) return;
  kdb::TKDBDatabase& db = Db();
  const double cutoff = TodayNumber() - 60;
  const bool own = !db.InTransaction();
  if (own) db.StartTransaction({"Attend"});
  try {
    attend_->First();
    while (!attend_->Eof()) {
      if (!attend_->FieldByName("Day").IsNull() && attend_->FieldByName("Day").AsDateTime() < cutoff)
        attend_->Delete();
      else
        attend_->Next();
    }
    if (own) db.Commit();
  } catch (...) {
    if (own) db.Rollback();
    throw;
  }
  ShowPunches();
}

void TTimeAttF::ExportClick(ui::Component*) {
  if (!manager_) return;
  const std::filesystem::path dir(ExportFolder);
  try {
    std::filesystem::create_directories(dir);
    if (RGExport.ItemIndex() == 0) {
      // Written as "Rep.html" and opened under the name it was written.
      const std::string html = (dir / "Rep.html").string();
      rpt::ExportGridHtml(wwDBGrid1, html);
      if (pos_.System && !pos_.System->Open(html)) ui::ShowMessage(InScreenLanguage("No se pudo abrir ", "Could not open ") + html);
    } else {
      const double from = Desde.Visible() ? DayNumberOf(Desde.DateTime()) : 0;
      const double to = Desde.Visible() ? DayNumberOf(Hasta.DateTime()) : 1e7;
      ExportPunchesCsv(PunchesOf(*attend_, from, to), (dir / "PayR.txt").string());
    }
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

namespace {

// "Control de Tiempo": per employee (number and name) its punches, the
// hours and minutes on the rows that close a stretch, and the total hours.
constexpr const char* kTimeReport = R"({
  "format": 1, "title": "Control de Tiempo",
  "page": {"width": 215.9, "height": 279.4, "margins": [10, 10, 10, 10]},
  "bands": [
   {"kind": "title", "name": "Title", "height": 16, "items": [
    {"kind": "text", "x": 0, "y": 0, "w": 195, "h": 8, "text": "Control de Tiempo", "align": "center",
     "font": {"size": 14, "bold": true}},
    {"kind": "text", "name": "Range", "x": 0, "y": 9, "w": 195, "h": 5, "align": "center"}]},
   {"kind": "groupHeader", "name": "EmpHead", "group": "Employee", "height": 13, "items": [
    {"kind": "field", "field": "Employee", "x": 0, "y": 1, "w": 30, "h": 5, "font": {"bold": true}},
    {"kind": "field", "field": "Name", "x": 32, "y": 1, "w": 100, "h": 5, "font": {"bold": true}},
    {"kind": "text", "x": 10, "y": 7, "w": 30, "h": 5, "text": "Dia", "font": {"bold": true}},
    {"kind": "text", "x": 42, "y": 7, "w": 30, "h": 5, "text": "Ponche", "font": {"bold": true}},
    {"kind": "text", "x": 74, "y": 7, "w": 15, "h": 5, "text": "Tipo", "font": {"bold": true}},
    {"kind": "text", "x": 92, "y": 7, "w": 20, "h": 5, "text": "Horas", "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 114, "y": 7, "w": 22, "h": 5, "text": "Minutos", "align": "right", "font": {"bold": true}}]},
   {"kind": "detail", "name": "Detail", "height": 5, "items": [
    {"kind": "field", "field": "Dia", "x": 10, "y": 0, "w": 30, "h": 5},
    {"kind": "field", "field": "Ponche", "x": 42, "y": 0, "w": 30, "h": 5},
    {"kind": "field", "field": "Tipo", "x": 74, "y": 0, "w": 15, "h": 5},
    {"kind": "field", "field": "Horas", "x": 92, "y": 0, "w": 20, "h": 5, "align": "right"},
    {"kind": "field", "field": "Minutos", "x": 114, "y": 0, "w": 22, "h": 5, "align": "right"}]},
   {"kind": "groupFooter", "name": "EmpFoot", "group": "Employee", "height": 9, "items": [
    {"kind": "text", "x": 60, "y": 1, "w": 30, "h": 5, "text": "Total horas", "font": {"bold": true}},
    {"kind": "sum", "field": "HoursDec", "format": "####0.###", "x": 92, "y": 1, "w": 20, "h": 5, "align": "right",
     "font": {"bold": true}}]}
  ]
})";

std::string ClockText(double time) {
  const int minutes = int(std::lround(time * 1440)) % 1440;
  char t[16];
  std::snprintf(t, sizeof t, "%d:%02d %s", (minutes / 60 + 11) % 12 + 1, minutes % 60, minutes < 720 ? "AM" : "PM");
  return t;
}

}  // namespace

void TTimeAttF::ReporteClick(ui::Component*) {
  if (!manager_) return;
  const double from = DayNumberOf(Desde.DateTime()), to = DayNumberOf(Hasta.DateTime());
  const auto rows = PunchesOf(*attend_, from, to);
  kdb::TKDBDatabase& db = Db();
  kdb::TKDBTable t(nullptr);
  t.SetSessionName(db.SessionName());
  t.SetDatabaseName(DatabaseNameOf(Store::Memory));
  t.SetTableName("TimeRep");
  if (t.Exists()) t.DeleteTable();
  t.FieldDefs().Clear();
  for (const char* f : {"Employee", "Name", "Dia", "Ponche", "Tipo", "Horas", "Minutos"})
    t.FieldDefs().Add(f, kdb::ftString, 40, false, "");
  t.FieldDefs().Add("HoursDec", kdb::ftFloat, 0, false, "");
  t.CreateTable();
  struct Drop {
    kdb::TKDBTable& t;
    ~Drop() {
      Guarded([&] {
        t.Close();
        t.DeleteTable();
      });
    }
  } drop{t};
  t.Open();
  for (const PunchRow& r : rows) {
    std::string name;
    if (employee_->Locate("Employee", kdb::TKDBVariant::String(r.Employee), 0))
      name = employee_->FieldByName("Name").AsString();
    t.Append();
    t.FieldByName("Employee").SetAsString(r.Employee);
    t.FieldByName("Name").SetAsString(name.substr(0, 40));
    t.FieldByName("Dia").SetAsString(ShopDateText(r.Day));
    t.FieldByName("Ponche").SetAsString(ClockText(r.Time));
    t.FieldByName("Tipo").SetAsString(r.InOut);
    // Hours and minutes blank when zero.
    t.FieldByName("Horas").SetAsString(r.Hours ? std::to_string(r.Hours) : "");
    t.FieldByName("Minutos").SetAsString(r.Minutes ? std::to_string(r.Minutes) : "");
    t.FieldByName("HoursDec").SetAsFloat(r.Hours + r.Minutes / 60.0);
    t.Post();
  }
  t.First();
  rpt::Report rep(rpt::ParseTemplate(kTimeReport, "TimeAttRep"));
  rep.Component("Range").Caption = ShopDateText(from) + " - " + ShopDateText(to);
  rep.SetDataSet(&t);
  // Shown on the screen's preview, from which the manager prints it.
  rep.DeviceType = rpt::Device::Screen;
  rep.Print();
}

void RegisterTimeClockForms() {
  Forms().Register("TTimeAttF", [](const FormContext& c) { return std::make_unique<TTimeAttF>(*c.pos); });
  Forms().Register("TTimeACliF", [](const FormContext& c) { return std::make_unique<TTimeACliF>(*c.pos); });
}

}  // namespace app
