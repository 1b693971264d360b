/*
 * Puts up the screens from which an operator backs up, restores, repairs, optimises, purges and
 * rebuilds the tables of the data folder. The forms hold the screen state, the rank checks and the
 * confirmations, while the table work is handed to routines such as BackupTables, RestoreTables,
 * RepairWithReport, PurgeData and RebuildTable. A destructive click typically checks the signed-in
 * rank, asks a question, closes the data tables, runs the routine and turns an exception into a
 * message box. The forms share one database, the one DataDatabase picks from TPosF. The repair
 * form is also the way into the optimise, purge and SQL rebuild forms, which it opens by the names
 * registered at the end.
 */
#include "app/maintenance_forms.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>

#include "app/error_texts.h"
#include "app/operator_words.h"
#include "app/data_module.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/main_shell.h"
#include "app/maintenance.h"
#include "app/operators.h"
#include "app/schema_scripts.h"
#include "app/system_seams.h"
#include "app/time_clock_form.h"
#include "engine/dataset/kdb_table.h"
#include "platform/cfg/ini_file.h"
#include "platform/ui/dialogs.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// Without a main shell the rank counts as 0, so the checks for rank 4 and rank 5 refuse.
int SignedRankOf(TPosF& pos) { return pos.Shell ? pos.Shell->SignedRank() : 0; }

// Gives back a table that is bound to its folder and name but not yet opened; the caller opens it
// if it needs the rows. The unique_ptr owns it, so in a call such as
// DataTable(...)->OptimizeTable(...) the table object is gone at the end of that statement.
std::unique_ptr<kdb::TKDBTable> DataTable(TPosF& pos, const std::string& name) {
  kdb::TKDBDatabase& db = DataDatabase(pos);
  auto t = std::make_unique<kdb::TKDBTable>(nullptr);
  t->SetSessionName(db.SessionName());
  t->SetDatabaseName(ConfiguredDataFolder(pos));
  t->SetTableName(name);
  return t;
}

// Closes every table of the data folder's database: maintenance needs the
// tables to itself.
void CloseDataTables(TPosF& pos) {
  Guarded([&] { DataDatabase(pos).CloseDataSets(); });
}

// Flooring to whole days drops the time of day, so the result is the very start of a day. A
// negative count goes back: -65 gives the date 65 days ago.
ui::DateTime DaysFromToday(int days) {
  const auto today = std::chrono::floor<std::chrono::days>(ui::App().clock().Now());
  return ui::DateTime(today + std::chrono::days(days));
}

// A routine's failure as the screen says it: the routine's own failures in
// the screen's language (the engine's are put into it by every message box).
std::string ErrorText(const std::exception& e) {
  // Only a MaintenanceError carries a Spanish text. Other exceptions, and everything on English
  // screens, fall through to what().
  if (const auto* own = dynamic_cast<const MaintenanceError*>(&e); own && !EnglishScreens()) return own->Spanish();
  return e.what();
}

// What the backup form's label says of a routine that failed.
std::string NotFinishedText() { return InScreenLanguage("No terminado", "Not finished"); }

// A check list: one check box per caption, one under the other, in `panel`.
std::vector<ui::CheckBox*> MakeCheckList(ui::Panel& panel, const std::vector<std::string>& captions, int width,
                                         int rowHeight) {
  // The panel owns the boxes; the returned pointers are borrowed and are good only until the panel
  // frees them.
  std::vector<ui::CheckBox*> boxes;
  for (const std::string& caption : captions) {
    auto& box = panel.Add<ui::CheckBox>("Chk" + std::to_string(boxes.size()), caption);
    // The row comes from the number of boxes made so far: with a row height of 18 the third box,
    // made when two exist, stands at 36.
    box.SetBounds(4, int(boxes.size()) * rowHeight, width, rowHeight);
    boxes.push_back(&box);
  }
  return boxes;
}

// True, after showing the refusal, when the signed-in rank is below `minRank`.
bool RankRefused(TPosF& pos, int minRank) {
  if (SignedRankOf(pos) >= minRank) return false;
  ui::ShowMessage(kNoAuthorizationText);
  return true;
}

// The signed-in operator types their own password again; true when it is
// theirs and their rank is the manager's. There is no password of the
// program's own for these routines.
bool ManagerPasswordRetyped(TPosF& pos) {
  // Tested before the prompt, so somebody without the rank, or with nobody signed in, is turned
  // away without being asked for a password.
  if (pos.OperatorHolder_.empty() || SignedRankOf(pos) < kManagerRank) return false;
  std::string typed;
  if (!ui::PasswordQuery("Enter Password", "Password", typed)) return false;
  auto oper = DataTable(pos, "Oper");
  oper->Open();
  // The rank is read again from the operators' table, so the shell's rank alone is not enough. An
  // empty result means that the name and the typed password did not match.
  const std::optional<int> rank = CheckOperator(*oper, pos.OperatorHolder_, typed);
  oper->Close();
  return rank && *rank >= kManagerRank;
}

}  // namespace

std::string ConfiguredDataFolder(TPosF& pos) {
  // A folder set in TPosF wins; otherwise the folder is taken from the database in use.
  if (!pos.DataFolder.empty()) return pos.DataFolder;
  return DataFolderOf(DataDatabase(pos));
}

// Prefers the data module's database. Without one it falls back on the system table's, which has
// to be open before its Database() is dereferenced, so calling this may open that table. In that
// case wwTblSys must not be null.
kdb::TKDBDatabase& DataDatabase(TPosF& pos) {
  if (pos.DM && pos.DM->Database1) return *pos.DM->Database1;
  OpenIfClosed(*pos.wwTblSys);
  return *pos.wwTblSys->Database();
}

// Trailing separators are cut so that folders can be compared and shown in one form: "/opt/pos//"
// becomes "/opt/pos". A lone "/" stays, because the loop stops at one character.
std::string ProgramFolder(TPosF& pos) {
  std::string dir = pos.DM ? pos.DM->RunDir : fs::current_path().string();
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

// Under /media and /run/media the drives stand one level down, in a folder for each user; under
// /mnt they stand directly. A base folder that does not exist reports through the error code and
// gives an empty loop instead of an exception.
std::vector<std::string> RemovableMountPoints() {
  std::vector<std::string> points;
  std::error_code ec;
  for (const char* base : {"/media", "/run/media"})
    for (const auto& user : fs::directory_iterator(base, ec))
      for (const auto& m : fs::directory_iterator(user.path(), ec))
        if (m.is_directory()) points.push_back(m.path().string());
  for (const auto& m : fs::directory_iterator("/mnt", ec))
    if (m.is_directory()) points.push_back(m.path().string());
  // Directory order is unspecified, so sorting keeps the rows of the drive list in a steady order.
  std::sort(points.begin(), points.end());
  return points;
}

// ---- TBackupRestF ----

TBackupRestF::TBackupRestF(TPosF& pos) : ui::Form("TBackupRestF", "BackupRestF"), pos_(pos) {
  Caption = "Backup";
  SetBounds(120, 60, 720, 520);
  LabPre.SetBounds(8, 8, 700, 32);
  LabPre.WordWrap = true;
  // It says that tables are in use or damaged: shown when a copy has just
  // found it so, never on a folder where nothing stood in the way.
  LabPre.Visible = false;
  LabPre.Font.Color = ui::clRed;
  // The folders and files named at the top are full paths, each on a row
  // of the form's whole width.
  Label9.SetBounds(8, 44, 700, 16);
  Label10.SetBounds(8, 60, 700, 16);
  LabRunDir.SetBounds(8, 76, 700, 16);
  Label1.SetBounds(8, 92, 700, 16);
  Label2.SetBounds(8, 108, 700, 16);
  Label11.SetBounds(8, 124, 700, 16);
  FileListBox1.SetBounds(8, 140, 200, 300);
  RadioGroup1.SetBounds(220, 140, 230, 70);
  RadioGroup1.Items = {"Disco local (C:)", "Disco externo  (NO CD Rom)"};
  RadioGroup1.ItemIndex = 0;
  LabDrive.SetBounds(220, 216, 230, 16);
  JvDriveCombo1.SetBounds(220, 234, 230, 21);
  JvDriveCombo1.Style = ui::ComboStyle::DropDownList;
  CBRecent.SetBounds(220, 262, 300, 20);
  CBPrices.SetBounds(220, 284, 200, 20);
  BtnBackup.SetBounds(220, 310, 110, 30);
  BtnRestore.SetBounds(340, 310, 110, 30);
  BtnShowRecent.SetBounds(460, 310, 20, 20);
  // Under the restore buttons: the weekdays' group, shown while restoring,
  // stands on the right and covers nothing.
  BtnBackupDir.SetBounds(220, 430, 150, 30);
  LabFrom.SetBounds(590, 140, 120, 16);
  RGDay.SetBounds(590, 158, 110, 170);
  // RGDayClick passes these texts to FolderOfSpanishDay, so their spelling decides which backup
  // folder is found; they are not mere captions.
  RGDay.Items = {"Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado", "Domingo"};
  // The popup menu is a second way to pick a day: its entry "Day3" selects index 2, "Miercoles",
  // and runs the same handler as a click. The index is captured by value so that each entry keeps
  // its own.
  for (int i = 0; i < RGDay.Items.Count(); ++i)
    PopupMenu1.AddItem("Day" + std::to_string(i + 1), RGDay.Items[i], [this, i](ui::Component*) {
      RGDay.ItemIndex = i;
      RGDayClick(nullptr);
    });
  RGDay.PopupMenu = &PopupMenu1;
  BtnEmpty.SetBounds(470, 158, 110, 30);
  Label5.SetBounds(220, 341, 490, 16);  // the folder restored from: a full path, below the buttons
  LabMark.SetBounds(8, 140, 200, 16);
  CheckList.SetBounds(8, 158, 200, 300);
  LabWarn.SetBounds(220, 359, 480, 30);
  LabWarn.WordWrap = true;
  BtnSelectAll.SetBounds(220, 390, 150, 30);
  BtnRestoreMarked.SetBounds(380, 390, 160, 30);
  BtnRestorePrices.SetBounds(550, 390, 150, 30);
  BitBtn1.SetBounds(600, 470, 100, 30);
  BitBtn1.ModalResult = ui::mrOk;
  // The restore controls start hidden and come out in steps: RestablecerClick shows the day group
  // and the check list, a picked day shows the price button, and a ticked table shows the button
  // that restores.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&LabFrom, &RGDay, &BtnEmpty, &LabMark, &CheckList,
                                                            &BtnSelectAll, &BtnRestoreMarked, &BtnRestorePrices,
                                                            &LabWarn})
    c->Visible = false;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  RadioGroup1.OnClick = [this](ui::Component* s) { RadioGroup1Click(s); };
  JvDriveCombo1.OnChange = [this](ui::Component* s) { JvDriveCombo1Change(s); };
  BtnBackup.OnClick = [this](ui::Component* s) { BackupClick(s); };
  BtnRestore.OnClick = [this](ui::Component* s) { RestablecerClick(s); };
  BtnShowRecent.OnClick = [this](ui::Component*) { CBRecent.Visible = true; };
  BtnBackupDir.OnClick = [this](ui::Component* s) { BackupDirClick(s); };
  RGDay.OnClick = [this](ui::Component* s) { RGDayClick(s); };
  BtnEmpty.OnClick = [this](ui::Component* s) { EmptyClick(s); };
  BtnSelectAll.OnClick = [this](ui::Component* s) { SelectAllClick(s); };
  BtnRestoreMarked.OnClick = [this](ui::Component* s) { RestoreMarkedClick(s); };
  BtnRestorePrices.OnClick = [this](ui::Component* s) { RestorePricesClick(s); };
  Drives = RemovableMountPoints();
  // Without VariablesF the path stays as the class declares it.
  if (pos.VariablesF) IniPath = pos.VariablesF->KalvoIni;
  // A system object set in TPosF takes the place of the real one, here and in BackupDirClick. The
  // folder is one of the inputs from which LocalBackupRoot works out the backup root.
  UserDataFolder = pos.System ? pos.System->CommonAppDataFolder() : RealSystem().CommonAppDataFolder();
}

// Worked out anew at each call and not kept, so a change of IniPath or of the setting shows at the
// next use.
std::string TBackupRestF::LocalRoot() const {
  return LocalBackupRoot(IniPath, UserDataFolder, ProgramFolder(pos_), ConfiguredDataFolder(pos_));
}

void TBackupRestF::BackupDirClick(ui::Component*) {
  if (RankRefused(pos_, kManagerRank)) return;
  const std::optional<std::string> chosen = ui::FolderDialog("Carpeta de Backup", LocalRoot());
  if (!chosen) return;
  // The folder is checked before anything is written, so a refused choice leaves the settings file
  // as it was.
  if (!IsAcceptableBackupRoot(*chosen, ProgramFolder(pos_), ConfiguredDataFolder(pos_))) {
    ui::ShowMessage(InScreenLanguage("La carpeta de backup debe estar fuera de la carpeta del programa y de la de datos.",
                                      "The backup folder must be outside the program's folder and the data folder."));
    return;
  }
  try {
    // A workstation without a settings file gets one, where the settings
    // form makes it, as the first setting chosen here.
    const std::string ini = IniFileToWrite(pos_.System ? *pos_.System : static_cast<const SystemSeams&>(RealSystem()),
                                           IniPath);
    // The write comes first: if it throws, neither copy of the path has moved. Afterwards both
    // must change together, since LocalRoot works from IniPath while ShowSettingsFile prefers the
    // path held by VariablesF.
    cfg::IniFile(ini).WriteString(kBackupDirSection, kBackupDirKey, *chosen);
    IniPath = ini;
    if (pos_.VariablesF) pos_.VariablesF->KalvoIni = ini;
  } catch (const std::exception& e) {
    ui::ShowMessage(ErrorText(e));
    return;
  }
  ShowSettingsFile();  // the file may have been made just now
  Label11.Caption = (fs::path(LocalRoot()) / dayofbk).string();
}

// The settings file where it is; a workstation that has none yet runs on
// the defaults, and the label says so rather than naming a file that is
// not there.
void TBackupRestF::ShowSettingsFile() {
  const std::string ini = pos_.VariablesF ? pos_.VariablesF->KalvoIni : IniPath;
  std::error_code ec;
  // The error code keeps a path that cannot be examined from throwing; it then counts as no
  // settings file.
  Label10.Caption = !ini.empty() && fs::is_regular_file(ini, ec)
                        ? ini
                        : InScreenLanguage("Sin archivo de configuracion (Kalvo.ini): valores por defecto",
                                           "No settings file (Kalvo.ini): the defaults");
}

// Sets the form up afresh at each showing, according to the rank. Hiding a button is only for the
// screen: RestablecerClick, EmptyClick and BackupDirClick test the rank again themselves.
void TBackupRestF::FormShow(ui::Component*) {
  const int rank = SignedRankOf(pos_);
  if (pos_.VariablesF) {
    Label9.Caption = pos_.VariablesF->DerovAir;
    ShowSettingsFile();
  }
  LabPre.Visible = false;
  LabRunDir.Caption = ProgramFolder(pos_);
  drivesV.clear();
  BtnRestore.Visible = rank >= 4;
  BtnEmpty.Visible = false;
  FileListBox1.Items.Clear();
  // TablesIn gives bare table names. The extension is added for this list only; the restore check
  // list keeps the bare names because they are passed on to RestoreTables.
  for (const std::string& t : TablesIn(ConfiguredDataFolder(pos_))) FileListBox1.Items.Add(t + ".dat");
  Label1.Caption = ConfiguredDataFolder(pos_);
  Label11.Caption = (fs::path(LocalRoot()) / dayofbk).string();
  BtnBackupDir.Visible = rank >= kManagerRank;
  JvDriveCombo1.Items.Clear();
  // The empty first row stands for no drive chosen, so a drive's row is one more than its place in
  // Drives.
  JvDriveCombo1.Items.Add("");
  for (const std::string& d : Drives) JvDriveCombo1.Items.Add(d);
  JvDriveCombo1.ItemIndex = 0;
  JvDriveCombo1.Visible = false;
  LabDrive.Visible = false;
  CBRecent.Visible = true;
}

// Switching to the external disk hides the backup button until JvDriveCombo1Change sees a drive
// picked. Switching back forgets the drive, so backup and restore both return to the local root.
void TBackupRestF::RadioGroup1Click(ui::Component*) {
  const bool external = External();
  JvDriveCombo1.Visible = external;
  LabDrive.Visible = external;
  BtnBackup.Visible = !external;
  if (external) {
    JvDriveCombo1.SetFocus();
  } else {
    drivesV.clear();
    JvDriveCombo1.ItemIndex = 0;
  }
}

void TBackupRestF::JvDriveCombo1Change(ui::Component*) {
  const int i = JvDriveCombo1.ItemIndex();
  // Takes off the empty first row: index 2 gives Drives[1]. Index 0, no selection, or an index
  // beyond the list gives an empty text, which hides the backup button.
  drivesV = i > 0 && std::size_t(i) <= Drives.size() ? Drives[std::size_t(i - 1)] : std::string();
  BtnBackup.Visible = !drivesV.empty();
  Label11.Caption = drivesV;
}

void TBackupRestF::BackupClick(ui::Component*) {
  // What the labels said of an earlier routine goes with it.
  Label1.Color = ui::clWhite;
  Label1.Caption = "";
  Label2.Caption = "";
  LabPre.Visible = false;
  // A backup always goes to today's folder, whatever weekday was picked.
  dayofbk = WeekdayFolderName(WeekdayOf(TodayNumber()));
  // Both conditions are needed: with the external option on but no drive picked, the root is the
  // local one. RGDayClick makes the same choice, so a restore looks where a backup was written.
  const bool external = External() && !drivesV.empty();
  const std::string root = external ? drivesV : LocalRoot();
  try {
    // Stands inside the try so that an exception while making the folders is reported like a
    // failed copy.
    MakeWeekdayFolders(root);
    BackupOptions o;
    o.pricesOnly = CBPrices.Checked();
    o.recentOnly = !external && CBRecent.Checked();  // the 30-day filter is for local backups only
    o.today = TodayNumber();
    const std::string target = (fs::path(root) / dayofbk).string();
    CloseDataTables(pos_);
    // The callback puts each source and target into the labels as the copy goes on. After a
    // failure Label1 is overwritten with the unfinished text, while Label2 still shows the last
    // target reported.
    BackupTables(DataDatabase(pos_), target, o, [this](const std::string& from, const std::string& to) {
      Label1.Caption = from;
      Label2.Caption = to;
    });
    Label11.Caption = target;
  } catch (const std::exception& e) {
    LabPre.Visible = true;
    Label1.Caption = NotFinishedText();
    ui::ShowMessage(ErrorText(e));
    return;
  }
  Label1.Caption = "Terminado";
  Label1.Color = ui::clRed;
  Label11.Caption = "";
}

// Turns the form from its file list to the restore check list. No source folder is chosen here: on
// a fresh form restoreFolder_ is still empty, and RestoreMarkedClick does nothing until RGDayClick
// or EmptyClick has set it.
void TBackupRestF::RestablecerClick(ui::Component*) {
  if (RankRefused(pos_, 4)) return;
  BtnSelectAll.Visible = true;
  LabFrom.Visible = true;
  RGDay.Visible = true;
  BtnEmpty.Visible = SignedRankOf(pos_) == 5;
  FileListBox1.Visible = false;
  CheckList.Visible = true;
  // Until a day is picked the list shows the tables of the live data folder.
  FillRestoreList(ConfiguredDataFolder(pos_));
}

// The old boxes must be freed and their pointers dropped before new ones are made: MakeCheckList
// counts its names from "Chk0" again, and checks_ would otherwise point at freed controls. Ticks
// made for another folder are lost with them.
void TBackupRestF::FillRestoreList(const std::string& folder) {
  for (ui::CheckBox* c : checks_) CheckList.Free(*c);
  checks_.clear();
  checks_ = MakeCheckList(CheckList, TablesIn(folder), 190, 18);
  for (ui::CheckBox* c : checks_) c->OnClick = [this](ui::Component*) { BtnRestoreMarked.Visible = true; };
}

std::string TBackupRestF::RestoreFolder() const { return restoreFolder_; }

void TBackupRestF::RGDayClick(ui::Component*) {
  const int i = RGDay.ItemIndex();
  // A negative index means that no day is selected, so there is no folder to work out.
  if (i < 0) return;
  BtnRestorePrices.Visible = true;
  LabMark.Visible = true;
  // This also takes the form out of the empty-tables mode: once dayofbk is no longer
  // kEmptyTablesFolder, RestoreMarkedClick accepts rank 4 again.
  dayofbk = FolderOfSpanishDay(RGDay.Items[i]);
  // The same root the backup writes to.
  const std::string root = External() && !drivesV.empty() ? drivesV : LocalRoot();
  restoreFolder_ = (fs::path(root) / dayofbk).string();
  Label5.Caption = restoreFolder_;
  FillRestoreList(restoreFolder_);
}

void TBackupRestF::EmptyClick(ui::Component*) {
  // Asks for exactly rank 5, the same test that decides whether the button is shown.
  if (SignedRankOf(pos_) != 5) {
    ui::ShowMessage(kNoAuthorizationText);
    return;
  }
  // Besides naming the folder, this value marks the mode: RestoreMarkedClick compares dayofbk with
  // it and then demands rank 5.
  dayofbk = kEmptyTablesFolder;
  // The folder of empty tables is made here, so the list has its tables.
  try {
    MakeEmptyTablesFolder(DataDatabase(pos_), ConfiguredDataFolder(pos_));
  } catch (const std::exception& e) {
    ui::ShowMessage(ErrorText(e));
    return;
  }
  // The empty tables stand in a folder under the data folder itself, not under the backup root.
  restoreFolder_ = (fs::path(ConfiguredDataFolder(pos_)) / kEmptyTablesFolder).string();
  Label5.Caption = restoreFolder_;
  LabMark.Visible = true;
  FillRestoreList(restoreFolder_);
}

// With the prices-only box off this ticks the whole list, after a warning that stays on the form.
// With it on, only captions holding PRICE in either case are ticked: "pricel" and "PriceT" are,
// "pat" is not.
void TBackupRestF::SelectAllClick(ui::Component*) {
  if (!CBPrices.Checked()) {
    const std::string warning =
        "******Advertencia****  no ha sido seleccionado SOLO PRECIOS. \r\nTodos  los archivos marcados van a ser "
        "reemplazados.";
    ui::ShowMessage(warning);
    LabWarn.Caption = warning;
    LabWarn.Visible = true;
    // Locks the choice the warning spoke of, so the operator cannot change it between the warning
    // and the restore that reads it.
    CBPrices.Enabled = false;
  }
  // Adds ticks and removes none: a table the operator had already ticked stays ticked.
  for (ui::CheckBox* c : checks_)
    if (!CBPrices.Checked() || UpperText(c->Caption()).find("PRICE") != std::string::npos) c->Checked = true;
  BtnRestoreMarked.Visible = true;
}

void TBackupRestF::RestoreMarkedClick(ui::Component*) {
  const int rank = SignedRankOf(pos_);
  // Rank 4 may bring back a backup, but putting empty tables over the live ones takes rank 5. The
  // mode is read from dayofbk, which EmptyClick and RGDayClick set.
  if (rank < 4 || (dayofbk == kEmptyTablesFolder && rank != 5)) {
    ui::ShowMessage(kNoAuthorizationText);
    return;
  }
  // Empty until a day or the empty tables have been picked: there is nothing to restore from.
  if (restoreFolder_.empty()) return;
  std::vector<std::string> ticked;
  for (ui::CheckBox* c : checks_)
    if (c->Checked()) ticked.push_back(c->Caption());
  if (ticked.empty()) return;
  if (ui::MessageDlg("Se reemplazaran los archivos marcados con los de " + restoreFolder_ + ". Continuar?",
                     ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
    return;
  Label1.Color = ui::clWhite;
  // What the labels said of an earlier routine goes: only this one's end
  // may say "Terminado", and only this one's count stands beside it.
  Label1.Caption = "";
  Label2.Caption = "";
  LabPre.Visible = false;
  try {
    // The order matters: first the tables are closed, then the connection itself. A backup closes
    // only the tables, but a restore replaces their files.
    CloseDataTables(pos_);
    Guarded([&] { DataDatabase(pos_).Close(); });
    const RestoreResult r = RestoreTables(DataDatabase(pos_), restoreFolder_, ticked, CBPrices.Checked());
    // The count is of the tables RestoreTables reports as restored, which need not equal the
    // number ticked.
    Label2.Caption = std::to_string(r.restored.size());
  } catch (const std::exception& e) {
    Label1.Caption = NotFinishedText();
    ui::ShowMessage(ErrorText(e));
    return;
  }
  Label1.Caption = "Terminado";
  Label1.Color = ui::clRed;
}

// Chains the other two handlers. As the prices-only box is set first, SelectAllClick skips its
// warning and ticks only price tables; RestoreMarkedClick then does its own rank check, folder
// check and question.
void TBackupRestF::RestorePricesClick(ui::Component*) {
  CBPrices.Checked = true;
  SelectAllClick(nullptr);
  RestoreMarkedClick(nullptr);
}

// ---- TRepairF ----

const std::vector<std::string>& TRepairF::TableList() {
  // A fixed list, not a reading of the folder: a name without a file is passed over in
  // RepairAllClick, where the engine's missing-table error is not a repairable one.
  static const std::vector<std::string> tables = {
      "cash",   "Checks", "Clasif",  "Conv",   "day",     "Discount", "FormatV",   "Help",    "Hist",
      "histl",  "inv",    "Oper",    "pat",    "pricel",  "PriceT",   "Shift",     "SysINum", "SysNum",
      "system", "Trans",  "Oper",    "PriceT2", "PriceL2", "invl",    "week",      "Tag",     "ChageiInv",
      "countpc", "InvNumF6", "Employee", "Attend", "ARLi", "Log",     "Loyalty",   "FormatV"};
  return tables;
}

TRepairF::TRepairF(TPosF& pos) : ui::Form("TRepairF", "RepairF"), pos_(pos) {
  Caption = "Repara Archivos";
  SetBounds(100, 60, 640, 470);
  LabWarn.SetBounds(8, 8, 620, 34);
  LabWarn.WordWrap = true;
  RadioGroup1.SetBounds(8, 48, 200, 90);
  // The order is relied on elsewhere: RepairAllQuestion and RepairAllClick go by the index, 0 for
  // the quick check, 1 for the deep repair and 2 for optimising.
  RadioGroup1.Items = {"Rapido", "Mas profundo", "Optimizar"};
  RadioGroup1.ItemIndex = 0;
  RadioGroup1.Hint = "Si al correr REPARA TODO no se corrigio el error, de un click sobre Mas profundo un click sobre "
                     "REPARA TODO";
  RadioGroup1.ShowHint = true;
  BtnRepairAll.SetBounds(8, 146, 200, 40);
  BtnRepairAll.Font.Size = 12;
  Label3.SetBounds(8, 194, 200, 16);
  Label1.SetBounds(8, 214, 400, 18);
  Label1.Font.Size = 11;
  DirLab.SetBounds(8, 238, 400, 16);
  DirLabData.SetBounds(8, 256, 400, 16);
  FileListBox1.SetBounds(420, 48, 200, 230);
  LabTable.SetBounds(220, 48, 60, 16);
  Edit1.SetBounds(280, 46, 130, 21);
  LabIndex.SetBounds(220, 74, 60, 16);
  Edit2.SetBounds(280, 72, 130, 21);
  BtnRepairOne.SetBounds(220, 100, 190, 28);
  SBOptim.SetBounds(220, 134, 190, 26);
  BtnOptimPat.SetBounds(220, 164, 92, 26);
  BtnOptimInvl.SetBounds(318, 164, 92, 26);
  BtnDataFolder.SetBounds(220, 194, 190, 26);
  BtnOptimMain.SetBounds(8, 290, 200, 30);
  BorraData.SetBounds(220, 290, 190, 30);
  BtnRebuild.SetBounds(8, 330, 402, 30);
  BitBtn1.SetBounds(520, 410, 100, 40);
  BitBtn1.ModalResult = ui::mrOk;
  // Set on the application object, so it holds for the hints of other forms too, not just this
  // one.
  ui::App().HintPause = 7000;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  BtnRepairAll.OnClick = [this](ui::Component* s) { RepairAllClick(s); };
  BtnRepairOne.OnClick = [this](ui::Component* s) { RepairOneClick(s); };
  SBOptim.OnClick = [this](ui::Component* s) { SBOptimClick(s); };
  BtnOptimPat.OnClick = [this](ui::Component* s) { OptimPatClick(s); };
  BtnOptimInvl.OnClick = [this](ui::Component* s) { OptimInvlClick(s); };
  BtnDataFolder.OnClick = [this](ui::Component* s) { DataFolderClick(s); };
  BtnOptimMain.OnClick = [this](ui::Component* s) { OptimMainClick(s); };
  BorraData.OnClick = [this](ui::Component* s) { BorraDataClick(s); };
  BtnRebuild.OnClick = [this](ui::Component* s) { RebuildClick(s); };
  // Here the drives are further places to look for a backup of the operators' table, in
  // OperatorsWayBack.
  Drives = RemovableMountPoints();
  if (pos.VariablesF) IniPath = pos.VariablesF->KalvoIni;
  UserDataFolder = pos.System ? pos.System->CommonAppDataFolder() : RealSystem().CommonAppDataFolder();
}

bool TRepairF::Manager() const { return SignedRankOf(pos_) >= kManagerRank; }

// A rank below the manager's is let through when CanRestore is not empty. The refusal is shown
// here, so callers simply return on false.
bool TRepairF::MayRepair() {
  if (Manager() || !pos_.CanRestore.empty()) return true;
  ui::ShowMessage(kNoAuthorizationText);
  return false;
}

void TRepairF::FormShow(ui::Component*) {
  // Repairing and optimising need the tables to themselves, so they are closed as soon as the form
  // comes up.
  CloseDataTables(pos_);
  DirLab.Caption = ProgramFolder(pos_);
  DirLabData.Caption = ConfiguredDataFolder(pos_);
  BorraData.Visible = Manager();
  FileListBox1.Items.Clear();
  Guarded([&] {
    for (const std::string& t : TablesIn(ConfiguredDataFolder(pos_))) FileListBox1.Items.Add(t + ".dat");
  });
}

// Repairs one table and keeps what has to be said about it in Findings, so that a run over many
// tables is not halted by a message for each. The caller must end with TellFindings, or the texts
// wait for the next run.
RepairOutcome TRepairF::RepairTable(const std::string& name, bool forceIndexRebuild) {
  auto t = DataTable(pos_, name);
  RepairOutcome outcome = RepairWithReport(*t, forceIndexRebuild);
  // Follows the latest repair of the operators' table, in whatever case its name was given: a
  // repair that stopped sets the flag, a later one that went through clears it. TellFindings acts
  // on it.
  if (UpperText(name) == "OPER") operatorsUnrepaired_ = !outcome.stopped.empty();
  // What could not be mended, or was set aside, is said at the end.
  if (std::string text = RepairOutcomeText(name, outcome, EnglishScreens()); !text.empty()) Findings.push_back(text);
  return outcome;
}

void TRepairF::TellFindings() {
  if (!Findings.empty()) {
    std::string text;
    for (const std::string& f : Findings) text += (text.empty() ? "" : "\n\n") + f;
    // Emptied before the message is shown, so the same findings are not told again by a later run.
    Findings.clear();
    ui::ShowMessage(text);
  }
  if (operatorsUnrepaired_) OperatorsWayBack();
}

std::string OperatorsRestoreQuestion(const std::string& folder) {
  return InScreenLanguage(
      "Sin la tabla de operadores (Oper) nadie puede entrar al programa. Restablecerla de la copia de " + folder +
          "? Los operadores y sus contrasenas quedan como estaban en esa copia.",
      "Without the operators' table (Oper) nobody can sign in. Restore it from the copy in " + folder +
          "? The operators and their passwords are as they were in that copy.");
}

std::string OperatorsAnewQuestion() {
  return InScreenLanguage(
      "Sin la tabla de operadores (Oper) nadie puede entrar al programa, y ningun backup tiene una copia sana de ella. "
      "Hacerla de nuevo, vacia, y dar de alta el operador principal? Los archivos danados se guardan aparte.",
      "Without the operators' table (Oper) nobody can sign in, and no backup holds a sound copy of it. Make it anew, "
      "empty, and enter the main operator? The damaged files are kept aside.");
}

// Offers a way to get a usable operators' table when its repair stopped: first the newest backup
// copy, and only if there is none, a new empty table. Answering "No" to either question leaves the
// damaged table in place.
void TRepairF::OperatorsWayBack() {
  // Cleared at once, so the question comes once for a failed repair, whatever the answer.
  operatorsUnrepaired_ = false;
  kdb::TKDBDatabase& db = DataDatabase(pos_);
  // Only the shop's own backup folders: never a folder typed here.
  std::vector<std::string> roots = {LocalBackupRoot(IniPath, UserDataFolder, ProgramFolder(pos_),
                                                    ConfiguredDataFolder(pos_))};
  // The drives come after the local backup root in the list; NewestBackupOf is given them all
  // together.
  roots.insert(roots.end(), Drives.begin(), Drives.end());
  // An empty result means that no copy was found, and leads to the second offer below.
  const std::string from = NewestBackupOf(db, roots, "Oper");
  try {
    if (!from.empty()) {
      if (ui::MessageDlg(OperatorsRestoreQuestion(from), ui::MsgType::Warning, ui::mbYesNo) != ui::mrYes) return;
      CloseDataTables(pos_);
      // Restores this one table; the last argument is the prices-only switch, which must be off
      // for a table that holds no prices.
      RestoreTables(db, from, {"Oper"}, false);
      Label1.Caption = InScreenLanguage("Operadores restablecidos de " + from, "Operators restored from " + from);
      return;
    }
    if (ui::MessageDlg(OperatorsAnewQuestion(), ui::MsgType::Warning, ui::mbYesNo) != ui::mrYes) return;
    CloseDataTables(pos_);
    // Returns where the damaged files were put, which the label then tells the operator.
    const std::string aside = ReplaceByEmptyTable(db, "Oper");
    Label1.Caption = InScreenLanguage("Tabla de operadores nueva; la danada quedo en " + aside,
                                      "New operators' table; the damaged one was kept in " + aside);
    // As a new data folder: the first manager, or (cancelled) the start's
    // own set-up asks again, since the table has no operator.
    auto oper = DataTable(pos_, "Oper");
    oper->Open();
    EnsureFirstOperator(*oper);
    oper->Close();
  } catch (const std::exception& e) {
    ui::ShowMessage(ErrorText(e));
  }
}

std::vector<std::string> TRepairF::TablesToRepair() const {
  // The form's list, then any other table the start found damaged.
  std::vector<std::string> tables = TableList();
  // Names are compared without regard to case: a table reported as "PAT" is not added, because
  // "pat" is already in the list.
  if (pos_.DM)
    for (const DamagedTable& d : pos_.DM->DamagedAtStart)
      if (std::none_of(tables.begin(), tables.end(), [&](const std::string& t) { return UpperText(t) == UpperText(d.name); }))
        tables.push_back(d.name);
  return tables;
}

// The mode is the index in the form's radio group. The deep repair names no number because it goes
// through the tables found in the folder, not through the list that was counted.
std::string RepairAllQuestion(int mode, std::size_t tables) {
  const std::string n = std::to_string(tables);
  switch (mode) {
    case 1:
      return InScreenLanguage("Se van a reparar a fondo todas las tablas de la carpeta de datos, una por una. Continuar?",
                              "Every table of the data folder will be repaired in depth, one by one. Continue?");
    case 2:
      return InScreenLanguage("Se van a optimizar " + n + " tablas: sus archivos se escriben de nuevo. Continuar?",
                              n + " tables will be optimised: their files are written anew. Continue?");
    default:
      return InScreenLanguage("Se van a revisar " + n + " tablas y reparar las que esten danadas. Continuar?",
                              n + " tables will be checked and the damaged ones repaired. Continue?");
  }
}

void TRepairF::RepairAllClick(ui::Component*) {
  if (!MayRepair()) return;
  // Every table is rewritten or may be: the manager says so first, and "No"
  // leaves every table as it is.
  if (ui::MessageDlg(RepairAllQuestion(RadioGroup1.ItemIndex(), TablesToRepair().size()), ui::MsgType::Confirmation,
                     ui::mbYesNo) != ui::mrYes)
    return;
  ui::App().SetScreenCursor(ui::Cursor::HourGlass);
  // The deep repair takes its tables from the data folder; the other two modes go through
  // TablesToRepair.
  if (RadioGroup1.ItemIndex() == 1) {
    FileListRepair();
  } else {
    const bool optimise = RadioGroup1.ItemIndex() == 2;
    // The close button is out of reach while the loop runs. Both ways out of this branch, the end
    // and the catch, must bring it back.
    BitBtn1.Visible = false;
    int n = 0;
    try {
      for (const std::string& name : TablesToRepair()) {
        Label3.Caption = std::to_string(++n);
        Label1.Caption = "Probando: " + name;
        // The inner try belongs to one table, so an engine error in it does not keep the rest from
        // being examined. Other exceptions go to the outer catch and end the whole run.
        try {
          Label1.Caption = "Reparando: " + name;
          auto t = DataTable(pos_, name);
          if (optimise) {
            t->OptimizeTable("", false);
          } else {
            t->Open();
            t->First();  // a damaged index shows only once it is read
            t->Close();
          }
        } catch (const kdb::EKDBEngineError& e) {
          if (!RepairableEngineCode(e.ErrorCode())) continue;  // a missing table (11010) among others
          Label1.Caption = "Reparando: " + name;
          // Reached only after a repairable engine error. The indexes are rebuilt by force after
          // the quick check, but not when optimising. An exception thrown from here, inside a
          // handler, goes to the outer catch.
          RepairTable(name, !optimise);
        }
      }
    } catch (const std::exception& e) {
      ui::App().SetScreenCursor(ui::Cursor::Default);
      BitBtn1.Visible = true;
      // The run is cut short, but what was found in the tables already done is still told before
      // the error itself.
      TellFindings();
      ui::ShowMessage(ErrorText(e));
      return;
    }
  }
  ui::App().SetScreenCursor(ui::Cursor::Default);
  Label1.Caption = "Procedimento terminado.";
  BitBtn1.Visible = true;
  TellFindings();
  // The close button stays as it was drawn: grown to 170 by 140 it covered
  // the form's other controls and looked like part of the form.
}

void TRepairF::FileListRepair() {
  // The scratch-copy test looks for a 2 from the third character on: "inv2" has it at position 3
  // and is skipped, while a 2 among the first two characters does not count. A table that cannot
  // be made whole brings a message, and the loop then goes on.
  for (const std::string& name : TablesIn(ConfiguredDataFolder(pos_))) {
    // Scratch copies ("inv2", "Hist2", "PriceT2"...) are left alone.
    if (name.size() > 2 && name.find('2', 2) != std::string::npos) continue;
    Edit1.Text = name;
    Label1.Caption = "Reparando: " + name;
    if (!RepairTable(name, true).Whole()) ui::ShowMessage("Problem  reparing this file  Press enter to continue");
  }
}

void TRepairF::RepairOneClick(ui::Component*) {
  if (!MayRepair()) return;
  // Typed as the list spells it ("pat.dat") or without the extension.
  std::string name = Edit1.Text();
  // Traced for "pat.dat": seven characters, the last four match, and three are kept, "pat". A bare
  // ".dat" is left uncut and goes to the name check as it is.
  if (name.size() > 4 && UpperText(name.substr(name.size() - 4)) == ".DAT") name.resize(name.size() - 4);
  // The typed text becomes a table name in the data folder, so it must pass as a plain name first;
  // otherwise the click ends without a message.
  if (!IsPlainName(name)) return;
  CloseDataTables(pos_);
  ui::App().SetScreenCursor(ui::Cursor::HourGlass);
  const RepairOutcome outcome = RepairTable(name, true);
  // Three outcomes are told apart: the repair stopped, the table had been sound to begin with, or
  // it had been damaged and was dealt with.
  if (!outcome.stopped.empty())
    Label1.Caption = InScreenLanguage("No se pudo reparar", "Could not be repaired");
  else
    Label1.Caption = outcome.sound ? "Table was valid" : "Table was corrupted";
  ui::App().SetScreenCursor(ui::Cursor::Default);
  TellFindings();
}

void TRepairF::SBOptimClick(ui::Component*) {
  if (!MayRepair() || !IsPlainName(Edit1.Text())) return;
  // May be empty: the optimising run in RepairAllClick passes an empty index name too.
  const std::string index = Edit2.Text();
  DataTable(pos_, Edit1.Text())->OptimizeTable(index, false);
}

void TRepairF::OptimPatClick(ui::Component*) {
  if (!MayRepair()) return;
  // Two passes, each with a table object of its own.
  for (int i = 0; i < 2; ++i) DataTable(pos_, "pat")->OptimizeTable("Pat2K", false);
}

void TRepairF::OptimInvlClick(ui::Component*) {
  if (!MayRepair()) return;
  // The one OptimizeTable call among these forms that passes true as its second argument.
  DataTable(pos_, "invl")->OptimizeTable("num", true);
}

void TRepairF::DataFolderClick(ui::Component*) { Label1.Caption = ConfiguredDataFolder(pos_); }

void TRepairF::OptimMainClick(ui::Component*) {
  if (!MayRepair()) return;
  // The name must match the one given in RegisterMaintenanceForms, and the context must carry a
  // pos, since the registered makers dereference it.
  ShowForm("TOptimiF", BtnOptimMain.Caption(), FormContext{&pos_, {}});
}

void TRepairF::BorraDataClick(ui::Component*) {
  // No password of the program's own: the signed-in manager types their
  // own password again, and a wrong one opens nothing and says nothing.
  if (!Manager() || !ManagerPasswordRetyped(pos_)) return;
  ShowForm("TPurgeF", BorraData.Caption(), FormContext{&pos_, {}});
}

void TRepairF::RebuildClick(ui::Component*) {
  // The rank is enough to open the form. The manager's own password is asked for there, and only
  // for making the data anew.
  if (RankRefused(pos_, kManagerRank)) return;
  ShowForm("TRepSqlF", "Repara con SQL", FormContext{&pos_, {}});
}

// ---- TOptimiF ----

const std::vector<std::pair<std::string, std::string>>& TOptimiF::Pairs() {
  // Each pair is a table and the index to optimise it by, with an empty text where no index is
  // named. As "pat" stands twice and OptimizeStep makes two passes, it is optimised four times in
  // one run.
  static const std::vector<std::pair<std::string, std::string>> pairs = {
      {"pat", "Pat2K"}, {"pat", "Pat2K"}, {"inv", ""},    {"invl", "num"},
      {"hist", ""},     {"histl", "numK"}, {"trans", ""}, {"day", ""}};
  return pairs;
}

TOptimiF::TOptimiF(TPosF& pos) : ui::Form("TOptimiF", "OptimiF"), pos_(pos) {
  Caption = "Optimizar";
  SetBounds(160, 120, 420, 220);
  Label1.SetBounds(8, 8, 400, 16);
  Label2.SetBounds(8, 28, 400, 16);
  Edit1.SetBounds(8, 56, 180, 21);
  Edit2.SetBounds(200, 56, 180, 21);
  BtnOptimize.SetBounds(8, 90, 180, 30);
  BtnOptimPat.SetBounds(200, 90, 180, 30);
  BitBtn1.SetBounds(300, 170, 100, 30);
  BitBtn1.ModalResult = ui::mrOk;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  BtnOptimize.OnClick = [this](ui::Component* s) { OptimizeFilesClick(s); };
  BtnOptimPat.OnClick = [this](ui::Component* s) { OptimizePatClick(s); };
}

void TOptimiF::FormShow(ui::Component*) {
  CloseDataTables(pos_);
  Label1.Caption = ConfiguredDataFolder(pos_);
  Label2.Caption = ProgramFolder(pos_);
}

// Takes its table and index from the two edit boxes, so OptimizeFilesClick must fill them before
// each call; the boxes show the progress at the same time.
void TOptimiF::OptimizeStep() {
  for (int i = 0; i < 2; ++i) DataTable(pos_, Edit1.Text())->OptimizeTable(Edit2.Text(), false);
}

void TOptimiF::OptimizeFilesClick(ui::Component*) {
  // The rank is examined only when CanRestore is empty, so with a value there no refusal is shown.
  // This is the rule of TRepairF::MayRepair.
  if (pos_.CanRestore.empty() && RankRefused(pos_, kManagerRank)) return;
  for (const auto& [table, index] : Pairs()) {
    Edit1.Text = table;
    Edit2.Text = index;
    // Caught for each pair, so one table that cannot be optimised does not keep the following ones
    // from their turn.
    try {
      OptimizeStep();
    } catch (const std::exception&) {
      ui::ShowMessage(table + " file not optimized. Please repair or use backup");
    }
  }
  // Says that the list has been gone through, also when some of its tables failed and were
  // reported.
  Edit1.Text = "FINISH";
}

void TOptimiF::OptimizePatClick(ui::Component*) {
  if (pos_.CanRestore.empty() && RankRefused(pos_, kManagerRank)) return;
  DataTable(pos_, "pat")->OptimizeTable("Pat2K", false);
}

// ---- TPurgeF ----

std::string PurgeQuestion(const std::string& date, const std::set<PurgeItem>& items) {
  // Names only what is ticked: a question that always spoke of the open
  // tickets would warn of a loss that is not coming, or hide the one that is.
  std::string what;
  // A set runs in the order of the enum's values, so the question names the items in the order of
  // the check list, whatever order they were ticked in.
  for (PurgeItem i : items) {
    if (!what.empty()) what += ", ";
    what += PurgeCaptions()[std::size_t(i)];
  }
  return "Se borraran los datos anteriores a " + date + " de: " + what + ". Continuar?";
}

TPurgeF::TPurgeF(TPosF& pos) : ui::Form("TPurgeF", "PurgeF"), pos_(pos) {
  Caption = "Borra Data";
  SetBounds(160, 100, 480, 340);
  LabNote.SetBounds(8, 8, 460, 32);
  LabNote.WordWrap = true;
  DateTimePicker1.SetBounds(8, 48, 150, 21);
  CheckList.SetBounds(8, 80, 220, 150);
  // A box's place in the list is turned back into a PurgeItem in PurgeClick, so PurgeCaptions and
  // the enum must keep the same order and start at 0.
  Items = MakeCheckList(CheckList, PurgeCaptions(), 210, 20);
  BtnPurge.SetBounds(240, 80, 220, 40);
  // The two escapes are the UTF-8 bytes of the n with tilde. The second ends by itself because the
  // "o" after it is not a hexadecimal digit.
  BtnPurge.Hint = "Borra lo menor a fecha seleccionada.\r\nAdvertencia\r\nRevise bien el a\xC3\xB1o.";
  BtnPurge.ShowHint = true;
  DirLab.SetBounds(8, 240, 460, 16);
  DirLab2.SetBounds(8, 258, 460, 16);
  LabDone.SetBounds(240, 130, 200, 20);
  BitBtn1.SetBounds(360, 290, 100, 30);
  BitBtn1.ModalResult = ui::mrOk;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  BtnPurge.OnClick = [this](ui::Component* s) { PurgeClick(s); };
}

void TPurgeF::FormShow(ui::Component*) {
  // The proposed cut-off is 65 days back; after a purge PurgeClick sets it to 365 days back
  // instead.
  DateTimePicker1.DateTime = DaysFromToday(-65);
  // The cut-off date is the first thing asked: focused, its calendar open.
  if (DateTimePicker1.CanFocus()) {
    DateTimePicker1.SetFocus();
    DateTimePicker1.DroppedDown = true;
  }
  DirLab.Caption = UpperText(ProgramFolder(pos_));
  // Every purge runs on the configured data folder.
  DirLab2.Caption = ConfiguredDataFolder(pos_);
}

void TPurgeF::PurgeClick(ui::Component*) {
  if (RankRefused(pos_, kManagerRank)) return;
  std::set<PurgeItem> items;
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i]->Checked()) items.insert(PurgeItem(i));
  if (items.empty()) return;
  // The date becomes a day number here, and the same value serves the text of the question and the
  // purge, so the operator confirms the date that is really used.
  const double cutoff = DayNumberOf(DateTimePicker1.DateTime());
  std::string shown = PurgeDateLiteral(cutoff);
  // Takes off the literal's first and last characters, its delimiters, for the question: of twelve
  // characters the middle ten remain.
  shown = shown.substr(1, shown.size() - 2);
  if (ui::MessageDlg(PurgeQuestion(shown, items), ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes) return;
  ui::App().SetScreenCursor(ui::Cursor::HourGlass);
  try {
    CloseDataTables(pos_);
    // The repair form is opened with the data module's database closed, so
    // that nothing of the counter holds a table: the purge's transaction
    // needs it open for its length, and it is closed again after.
    kdb::TKDBDatabase& db = DataDatabase(pos_);
    const bool wasConnected = db.Connected();
    if (!wasConnected) db.Open();
    // Closes the database again on each way out of the block, but only if it was opened here. When
    // PurgeData throws, unwinding has closed it before the catch shows its message. Close runs
    // inside Ignored because an exception leaving a destructor would end the program.
    struct Reclose {
      kdb::TKDBDatabase& db;
      bool close;
      ~Reclose() {
        if (close) Ignored([&] { db.Close(); });
      }
    } reclose{db, !wasConnected};
    PurgeData(db, cutoff, items);
  } catch (const std::exception& e) {
    ui::App().SetScreenCursor(ui::Cursor::Default);
    ui::ShowMessage(ErrorText(e));
    return;
  }
  // Reached only after a purge that went through. The two tables are optimised outside the purge's
  // try, each under its own guard, as the deletion is already done by then.
  if (items.count(PurgeItem::OpenTickets)) {
    Guarded([&] { DataTable(pos_, "invl")->OptimizeTable("num", false); });
    Guarded([&] { DataTable(pos_, "inv")->OptimizeTable("", false); });
  }
  ui::App().SetScreenCursor(ui::Cursor::Default);
  CheckList.Visible = true;
  DateTimePicker1.DateTime = DaysFromToday(-365);
  LabDone.Caption = "FINISHED";
}

// ---- TRepSqlF ----

std::string RebuildQuestion(const std::string& table, int rows) {
  return "Al recrear " + table + " se perderan " + std::to_string(rows) +
         " filas fuera de rango (sin piezas, numero 0 o 1, fecha imposible). Continuar?";
}

TRepSqlF::TRepSqlF(TPosF& pos) : ui::Form("TRepSqlF", "RepSqlF"), pos_(pos) {
  Caption = "Repara con SQL";
  SetBounds(140, 80, 520, 380);
  Label2.SetBounds(8, 8, 500, 16);
  LabWarn.SetBounds(8, 28, 300, 64);
  LabWarn.WordWrap = true;
  CheckList.SetBounds(8, 100, 240, 210);
  // The positions are relied on: box 0 is "Todas", box i + 1 belongs to RebuildEntries()[i], and
  // the two price entries follow. With seven rebuilt tables the price entries are boxes 8 and 9. A
  // caption added before the entries would shift the pairing in RepairMarkedClick.
  std::vector<std::string> captions = {"Todas"};
  for (const RebuildEntry& e : RebuildEntries()) captions.push_back(e.caption);
  captions.push_back("Titulo Precio");
  captions.push_back("Lineas Precio");
  Items = MakeCheckList(CheckList, captions, 230, 20);
  // "Todas" ticks the seven rebuilt tables, never the price entries.
  Items[0]->OnClick = [this](ui::Component*) {
    // Works one way only: taking the tick off "Todas" leaves the other boxes as they are.
    if (!Items[0]->Checked()) return;
    for (std::size_t i = 1; i <= RebuildEntries().size(); ++i) Items[i]->Checked = true;
  };
  BtnRepair.SetBounds(260, 100, 240, 40);
  BtnShowFresh.SetBounds(490, 8, 16, 16);
  BtnFresh.SetBounds(8, 316, 385, 44);
  BtnFresh.Visible = false;
  Label1.SetBounds(260, 150, 250, 20);
  BitBtn1.SetBounds(400, 330, 100, 30);
  BitBtn1.ModalResult = ui::mrOk;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  BtnRepair.OnClick = [this](ui::Component* s) { RepairMarkedClick(s); };
  // The button for making the data anew stays hidden until this small one is pressed;
  // FreshDataClick makes its own checks all the same.
  BtnShowFresh.OnClick = [this](ui::Component*) { BtnFresh.Visible = true; };
  BtnFresh.OnClick = [this](ui::Component* s) { FreshDataClick(s); };
}

void TRepSqlF::FreshDataClick(ui::Component*) {
  // The gate before anything is touched: rank 5, then the operator's own
  // password, then the question.
  if (RankRefused(pos_, kManagerRank)) return;
  // Cancelling the prompt counts as a refusal too and brings the same message.
  if (!ManagerPasswordRetyped(pos_)) {
    ui::ShowMessage(kNoAuthorizationText);
    return;
  }
  if (ui::MessageDlg(kFreshDataQuestion, ui::MsgType::Warning, ui::mbYesNo) != ui::mrYes) return;
  RunBusy([&] {
    CloseDataTables(pos_);
    kdb::TKDBDatabase& db = DataDatabase(pos_);
    // The session is dereferenced just below, so its absence is turned into an error first.
    // RunBusy catches it and shows its text.
    if (db.Session() == nullptr) throw std::runtime_error("No session for " + ConfiguredDataFolder(pos_));
    // The script makes every new table before it swaps any: a failure
    // leaves the old tables, rows and all.
    RunCreationScript(*QuerySqlDatabase(*db.Session(), ConfiguredDataFolder(pos_)), CreateNewData());
  });
}

// Runs the work at once, before returning, which is why callers may capture their locals by
// reference. The cursor is set back before the error box appears, and the closing text is written
// only when nothing was thrown.
void TRepSqlF::RunBusy(const std::function<void()>& work) {
  ui::App().SetScreenCursor(ui::Cursor::HourGlass);
  try {
    work();
  } catch (const std::exception& e) {
    ui::App().SetScreenCursor(ui::Cursor::Default);
    ui::ShowMessage(ErrorText(e));
    return;
  }
  ui::App().SetScreenCursor(ui::Cursor::Default);
  Label1.Caption = "Procedimento terminado.";
}

void TRepSqlF::FormShow(ui::Component*) {
  CloseDataTables(pos_);
  Label2.Caption = ConfiguredDataFolder(pos_);
}

void TRepSqlF::RepairMarkedClick(ui::Component*) {
  if (RankRefused(pos_, kManagerRank)) return;
  kdb::TKDBDatabase& db = DataDatabase(pos_);
  RunBusy([&] {
    CloseDataTables(pos_);
    // The loop goes over the rebuild entries and not over the boxes, so "Todas" is not treated as
    // a table; its box only ticks the others.
    for (std::size_t i = 0; i < RebuildEntries().size(); ++i) {
      ui::CheckBox& box = *Items[i + 1];
      if (!box.Checked()) continue;
      const RebuildEntry& e = RebuildEntries()[i];
      Label1.Caption = e.working;
      // The repair comes first, so that the count of lost rows and the rebuild both read the table
      // as it stands afterwards.
      Shown("No se reparo la tabla " + e.table, "The table " + e.table + " was not repaired",
            [&] { DataTable(pos_, e.table)->RepairTable(true); });
      // Rows outside the kept ranges are shown before anything is dropped.
      const int drops = CountRebuildDrops(db, e);
      // With no rows to lose there is no question. Any answer but "Yes" skips this table, leaves
      // its box ticked and goes on to the next.
      if (drops > 0 && ui::MessageDlg(RebuildQuestion(e.table, drops), ui::MsgType::Warning, ui::mbYesNo) != ui::mrYes)
        continue;
      RebuildTable(db, e);
      // The tick is taken off only once the table is rebuilt, so if a later one throws, the boxes
      // still ticked show what remains to be done.
      box.Checked = false;
    }
  });
}

// Must run before any of these forms is opened by name. The context's pos is dereferenced without
// a test, so a caller has to supply it.
void RegisterMaintenanceForms() {
  Forms().Register("TRepSqlF", [](const FormContext& c) { return std::make_unique<TRepSqlF>(*c.pos); });
  Forms().Register("TBackupRestF", [](const FormContext& c) { return std::make_unique<TBackupRestF>(*c.pos); });
  Forms().Register("TRepairF", [](const FormContext& c) { return std::make_unique<TRepairF>(*c.pos); });
  Forms().Register("TOptimiF", [](const FormContext& c) { return std::make_unique<TOptimiF>(*c.pos); });
  Forms().Register("TPurgeF", [](const FormContext& c) { return std::make_unique<TPurgeF>(*c.pos); });
}

}  // namespace app
