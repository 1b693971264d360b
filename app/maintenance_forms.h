#pragma once
// The maintenance forms: backup and restore `TBackupRestF`, repair
// `TRepairF`, optimise `TOptimiF` and purge `TPurgeF`. The work itself is
// app/maintenance.h's; these forms gate it, show it and report it.
//
// Gates. Every routine that rewrites tables reads the signed-in rank
// (TMainShell::SignedRank) before it touches anything: repair and optimise
// need rank 5, or the start-up's mark that a table failed to open
// (`CanRestore`) for the repair buttons alone; the purge needs rank 5 and
// the signed-in operator's own password typed again (there is no purge
// password of the program's own); a restore needs rank 4, and the restore
// of empty tables rank 5. A refused routine shows the shell's "no
// authorization" text and does nothing.
//
// Folders. The data folder is always the configured one (the window's
// `DataFolder`, else the shop database's folder), never the current
// directory. Backups go to one root, the local backup folder (the one the
// shop chose, else "Kalvo/Backups" in the user's data folder: never the
// program's folder, which a new installation replaces) or the chosen
// drive's mount point, in the weekday folders "Monday" to "Sunday"; the
// restore reads the same weekday folder under the same root.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/maintenance.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"

namespace app {

// The folder of the shop's data tables, as configured.
std::string ConfiguredDataFolder(TPosF& pos);
// The database component of the data folder (closed or not).
kdb::TKDBDatabase& DataDatabase(TPosF& pos);
// The program folder, without a trailing separator.
std::string ProgramFolder(TPosF& pos);
// Mount points where a removable drive shows up (each folder under
// /media/<user>, /run/media/<user> and /mnt), in name order.
std::vector<std::string> RemovableMountPoints();

class TBackupRestF : public ui::Form {
 public:
  explicit TBackupRestF(TPosF& pos);
  void FormShow(ui::Component*);
  void RadioGroup1Click(ui::Component*);   // "De donde y a donde"
  void JvDriveCombo1Change(ui::Component*);
  void BackupClick(ui::Component*);
  void RestablecerClick(ui::Component*);
  void RGDayClick(ui::Component*);
  void EmptyClick(ui::Component*);
  void SelectAllClick(ui::Component*);
  void RestoreMarkedClick(ui::Component*);
  void RestorePricesClick(ui::Component*);
  // "Carpeta de Backup": a rank-5 operator chooses the local backup folder,
  // kept in this workstation's INI file.
  void BackupDirClick(ui::Component*);
  // The local backup folder now.
  std::string LocalRoot() const;
  void ShowSettingsFile();

  std::string dayofbk;  // the weekday folder name, or "EmptyD"
  // The workstation's INI file and the user's data folder (from the
  // settings store and the machine; tests give their own).
  std::string IniPath, UserDataFolder;
  std::string drivesV;  // the chosen drive's mount point, "" for the local disk
  // The drive list's mount points (the list shows "" first); tests give their own.
  std::vector<std::string> Drives;
  // The folder restored from (set by the weekday group or the empty-table button).
  std::string RestoreFolder() const;
  // The check boxes of the restore list, one per table of the backup folder.
  std::vector<ui::CheckBox*> RestoreList() const { return checks_; }

  ui::Label LabPre{this, "LabPre",
                   "Para usar esta  rutina de debe cerrar todos los demas programas de Kalvo. Actualmente hay "
                   "archivos usandose o hay un archivo danado. No puede usar esta rutina para hacer backup"};
  ui::Label Label1{this, "Label1"};
  ui::Label Label2{this, "Label2"};
  ui::Label Label5{this, "Label5"};
  ui::Label Label9{this, "Label9"};
  ui::Label Label10{this, "Label10"};
  ui::Label Label11{this, "Label11"};
  ui::Label LabRunDir{this, "LabRunDir"};
  ui::ListBox FileListBox1{this, "FileListBox1"};
  ui::RadioGroup RadioGroup1{this, "RadioGroup1", "De donde y a donde"};
  ui::Label LabDrive{this, "LabDrive", "Seleccione Disco Externo"};
  ui::ComboBox JvDriveCombo1{this, "JvDriveCombo1"};
  ui::CheckBox CBRecent{this, "CBRecent", "Solo las modificadas hace 30 dias o menos"};
  ui::CheckBox CBPrices{this, "CBPrices", "Solo Precios"};
  ui::Button BtnBackup{this, "BtnBackup", "Backup"};
  ui::Button BtnRestore{this, "BtnRestore", "Restablecer "};
  ui::Button BtnShowRecent{this, "BtnShowRecent", ""};
  ui::Button BtnBackupDir{this, "BtnBackupDir", "Carpeta de Backup"};
  ui::Label LabFrom{this, "LabFrom", "Restablescer de"};
  ui::RadioGroup RGDay{this, "RGDay", ""};
  // The weekdays again, on the group's right click.
  ui::PopupMenu PopupMenu1{this, "PopupMenu1"};
  ui::Button BtnEmpty{this, "BtnEmpty", "Tablas vacias"};
  ui::Label LabMark{this, "LabMark", "Marque los archivos a Restablecer"};
  ui::Label LabWarn{this, "LabWarn"};
  ui::Panel CheckList{this, "CheckListBox1"};
  ui::Button BtnSelectAll{this, "BtnSelectAll", "Selccionar Todas"};
  ui::Button BtnRestoreMarked{this, "BtnRestoreMarked", "Restablecer las marcadas"};
  ui::Button BtnRestorePrices{this, "BtnRestorePrices", "Restableser Precios"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  bool External() const { return RadioGroup1.ItemIndex() == 1; }
  void FillRestoreList(const std::string& folder);

  TPosF& pos_;
  std::vector<ui::CheckBox*> checks_;
  std::string restoreFolder_;
};

class TRepairF : public ui::Form {
 public:
  explicit TRepairF(TPosF& pos);
  void FormShow(ui::Component*);
  void RepairAllClick(ui::Component*);    // "REPARA TODOS"
  void RepairOneClick(ui::Component*);    // "Repara este archivo"
  void SBOptimClick(ui::Component*);
  void OptimPatClick(ui::Component*);
  void OptimInvlClick(ui::Component*);
  void DataFolderClick(ui::Component*);
  void OptimMainClick(ui::Component*);    // "Optimize main Tables"
  void BorraDataClick(ui::Component*);
  void RebuildClick(ui::Component*);

  // The tables "REPARA TODOS" goes through, in order.
  static const std::vector<std::string>& TableList();

  // Where the local backups are (the workstation's INI file and the user's
  // data folder, as the backup form finds them) and the removable drives'
  // mount points: the way back of the operators' table looks there. Tests
  // give their own.
  std::string IniPath, UserDataFolder;
  std::vector<std::string> Drives;

  ui::Label LabWarn{this, "LabWarn",
                    "Para usar esta rutina, tiene que salir del programa de lavanderia en todos los terminales.  "
                    "Favor de cotejar que no hay otros programas Kalvo activos."};
  ui::RadioGroup RadioGroup1{this, "RadioGroup1", ""};
  ui::Button BtnRepairAll{this, "BtnRepairAll", "REPARA TODOS"};
  ui::Label Label1{this, "Label1"};
  ui::Label Label3{this, "Label3"};
  ui::Label DirLab{this, "DirLab"};
  ui::Label DirLabData{this, "DirLabData"};
  ui::ListBox FileListBox1{this, "FileListBox1"};
  ui::Label LabTable{this, "LabTable", "Archivo"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Label LabIndex{this, "LabIndex", "Indice"};
  ui::Edit Edit2{this, "Edit2"};
  ui::Button BtnRepairOne{this, "BtnRepairOne", "Repara este archivo"};
  ui::SpeedButton SBOptim{this, "SBOptim", "Optimiza"};
  ui::Button BtnOptimPat{this, "BtnOptimPat", "Optimiza pat"};
  ui::Button BtnOptimInvl{this, "BtnOptimInvl", "Optimiza invl"};
  ui::Button BtnDataFolder{this, "BtnDataFolder", "Carpeta de datos"};
  ui::Button BtnOptimMain{this, "BtnOptimMain", "Optimize main Tables"};
  ui::Button BorraData{this, "BorraData", "Borra Data"};
  ui::Button BtnRebuild{this, "BtnRebuild", "Si no funciona lo anterior  de click aqui"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  // Rank 5, or the repair-only way in; shows the refusal otherwise.
  bool MayRepair();
  bool Manager() const;
  // Repairs one table of the data folder, noting in Findings what it
  // could not mend or set aside.
  RepairOutcome RepairTable(const std::string& name, bool forceIndexRebuild);
  // Shows the findings noted, in one message, and forgets them.
  void TellFindings();
  // "REPARA TODOS"'s tables: the list, then the others found damaged at start.
  std::vector<std::string> TablesToRepair() const;
  void FileListRepair();
  // The operators' table could not be repaired, so nobody could sign in
  // again to reach the backups: offered at once, here, where the start's
  // mark of a damaged table lets the shop in without signing in. Its newest
  // sound backup copy replaces it; with none, a new empty table gets the
  // first manager as a new data folder does. Only a table whose repair has
  // just failed is ever replaced, so it opens no way in that signing in
  // would not.
  void OperatorsWayBack();
  std::vector<std::string> Findings;
  bool operatorsUnrepaired_ = false;

  TPosF& pos_;
};

class TOptimiF : public ui::Form {
 public:
  explicit TOptimiF(TPosF& pos);
  void FormShow(ui::Component*);
  void OptimizeFilesClick(ui::Component*);  // "Optimize FIles"
  void OptimizePatClick(ui::Component*);
  // The pairs "Optimize FIles" runs, in order: table and index ("" the primary).
  static const std::vector<std::pair<std::string, std::string>>& Pairs();

  ui::Label Label1{this, "Label1"};
  ui::Label Label2{this, "Label2"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Edit Edit2{this, "Edit2"};
  ui::Button BtnOptimize{this, "BtnOptimize", "Optimize FIles"};
  ui::Button BtnOptimPat{this, "BtnOptimPat", "Optimiza pat"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  // Optimises the table of Edit1 by the index of Edit2, twice, keeping backups.
  void OptimizeStep();

  TPosF& pos_;
};

class TPurgeF : public ui::Form {
 public:
  explicit TPurgeF(TPosF& pos);
  void FormShow(ui::Component*);
  void PurgeClick(ui::Component*);  // "Borra Inf de las seleccionadas"

  ui::Label LabNote{this, "LabNote", "La fecha seleccionada no se borra. LA FECHA PREDEFINIDA ES RETNER SOLO 2 MESES"};
  ui::DateTimePicker DateTimePicker1{this, "DateTimePicker1"};
  ui::Panel CheckList{this, "CheckListBox1"};
  std::vector<ui::CheckBox*> Items;  // one per purge item, in order
  ui::Button BtnPurge{this, "BtnPurge", "Borra Inf de las seleccionadas"};
  ui::Label DirLab{this, "DirLab"};
  ui::Label DirLab2{this, "DirLab2"};
  ui::Label LabDone{this, "LabDone"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  TPosF& pos_;
};

// The rebuild `TRepSqlF`: each ticked table is repaired, then the rows it
// cannot keep are counted and shown, and only on the manager's yes dropped
// (in one transaction) before the table is rewritten.
class TRepSqlF : public ui::Form {
 public:
  explicit TRepSqlF(TPosF& pos);
  void FormShow(ui::Component*);
  void RepairMarkedClick(ui::Component*);  // "Repara las marcadas"
  // The fresh-data reset: new empty tickets, lines, payments, day rows,
  // tags and conveyor; clients and prices stay. Rank 5, the operator's own
  // password typed again and a confirmation first; all of it or nothing.
  void FreshDataClick(ui::Component*);

  ui::Label Label2{this, "Label2"};
  ui::Label LabWarn{this, "LabWarn",
                    "Haga una copia de sus archivos\r\nantes de usar esta rutina. \r\nEsta rutina borra informacion para "
                    "recrearla.\r\n Tome precauciones"};
  ui::Panel CheckList{this, "CheckListBox1"};
  std::vector<ui::CheckBox*> Items;  // "Todas", then one per table, then the two price entries
  ui::Button BtnRepair{this, "BtnRepair", "Repara las marcadas"};
  ui::Button BtnShowFresh{this, "BtnShowFresh", ""};  // shows BtnFresh
  ui::Button BtnFresh{this, "BtnFresh",
                      "Click aqui para BORRAR  Facturas, Pagos, Resumenes de Dia.\r\nEsta rutina no borra Clientes ni "
                      "Precios"};  // on two lines: on one it is wider than the form
  ui::Label Label1{this, "Label1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  // Runs `work` under the hour-glass; an error is shown, success says
  // "Procedimento terminado.".
  void RunBusy(const std::function<void()>& work);
  TPosF& pos_;
};

// The question "REPARA TODOS" asks before it touches any table, for the
// chosen mode (0 "Rapido", 1 "Mas profundo", 2 "Optimizar") and the number
// of tables it goes through.
std::string RepairAllQuestion(int mode, std::size_t tables);

// The questions of the operators' table's way back: restore it from the
// backup copy in `folder`, or make it anew for a first manager.
std::string OperatorsRestoreQuestion(const std::string& folder);
std::string OperatorsAnewQuestion();

// The question a rebuild asks when it would drop rows.
std::string RebuildQuestion(const std::string& table, int rows);

// The question the fresh-data reset asks before it replaces anything.
inline constexpr const char* kFreshDataQuestion =
    "Se borraran TODAS las facturas, lineas, pagos, resumenes de dia y tags. Clientes y precios se quedan. "
    "Continuar?";

// The question a purge asks before it deletes anything: the date and the
// ticked items.
std::string PurgeQuestion(const std::string& date, const std::set<PurgeItem>& items);

void RegisterMaintenanceForms();

}  // namespace app
