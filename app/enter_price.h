#pragma once
// The price-menu editor `TEnterPriceF`: menus (PriceT) and their lines
// (PriceL) with the position rule, the up-charge panel of the current
// line's up-charge menu, duplicating a menu onto another number and
// deleting a menu; and the duplicate dialog `TDuplicarf`. On closing, the
// main window's fromPT takes the menu shown.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/price_tables.h"
#include "engine/dataset/kdb_table.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace app {

class TPosF;

// The data folder's path: the window's, or the folder of a table of the
// data folder's database.
std::string DataFolderPath(const TPosF* pos, const kdb::TKDBTable& dataTable);

class TDuplicarf : public ui::Form {
 public:
  TDuplicarf();
  ui::Label Label1{this, "Label1", "Nuevo # Menu"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Button BitBtn1{this, "BitBtn1", "OK"};
  ui::Button BitBtn2{this, "BitBtn2", "Cancel"};
};

// The picture pickers: `TIconsF` offers the 153 icons in 9 columns,
// `TIconsCF` the 40 colours in 8. A click on a choice puts its number in
// PLicon and closes with OK; "Sin Grafica" gives -1; "&Close" closes with
// No. The caller sets PLicon to 39 first, and a picker closed any other
// way leaves it so.
class TIconsF : public ui::Form {
 public:
  explicit TIconsF(bool colours = false);
  int PLicon = 39;
  std::vector<ui::SpeedButton*> Choices;
  ui::Label Label1{this, "Label1"};
  ui::Button BtnNone{this, "BtnNone", "Sin Grafica"};
  ui::Button BtnClose{this, "BtnClose", "&Close"};
};

class TEnterPriceF : public ui::Form {
 public:
  explicit TEnterPriceF(TPosF* pos);
  ~TEnterPriceF() override;

  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void Button1Click(ui::Component* Sender);  // "Duplicar Archivo"
  void Button2Click(ui::Component* Sender);  // "Borra Archivo"
  void VerMenuClick(ui::Component* Sender);
  // Puts the editor on menu `menu` and its line at `position` (1 to 36;
  // 0: the menu only), making what is missing: a menu without its row gets
  // one (the title is typed first), an empty position a new line in that
  // place (its description is typed first). Call before showing.
  void StartOn(int menu, int position);
  // Duplicates the current menu's lines onto menu `target`, replacing its
  // lines and its menu row, in one transaction: whole or not at all.
  void DuplicateTo(int target);
  // True when menu `menu` has a menu row or lines.
  bool MenuInUse(int menu);
  // Runs a change of the lines (on `linesDb`) and of the menu rows as one
  // transaction; on failure the grids show the tables again and the error
  // goes on.
  void LinesAndMenuRow(kdb::TKDBDatabase& linesDb, const std::function<void()>& lines,
                       const std::function<void()>& menuRow);

  std::unique_ptr<kdb::TComponent> parts_;
  kdb::TKDBTable *wwTblPriceT, *wwTblPriceL, *wwTblUpch;
  kdb::TDataSource *DSPriceT, *DSPriceL, *DSUpch;

  ui::Label LabMenus{this, "LabMenus", "Menus"};
  ui::DBGrid wwDBGrid2{this, "wwDBGrid2"};   // menus
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};   // lines of the menu
  ui::Label LabUpch{this, "LabUpch", "Cargos Adicionales"};
  ui::DBGrid wwDBGrid3{this, "wwDBGrid3"};   // the up-charge menu's lines
  ui::Button Button1{this, "Button1", "Duplicar Archivo"};
  ui::Button Button2{this, "Button2", "Borra Archivo"};
  ui::Button BtnVerMenu{this, "BtnVerMenu", "Ver Menu"};
  ui::Button BitBtn1{this, "BitBtn1", "&Close"};
  ui::SpeedButton SBIcon{this, "SBIcon"};  // the current line's picture; a click picks another
  // Picks the current line's picture: colours for menu 51, icons otherwise.
  void SBIconClick(ui::Component* Sender);

  // ---- enter_price_tools.cpp ----
  // The line grid's department column: every department but the total
  // row (11), by name, storing its place in number order.
  ui::DBComboBox CBClass{this, "CBClass"};
  ui::DBComboBox CBDCWA{this, "CBDCWA"};
  ui::DBCheckBox CBTaxable{this, "CBTaxable"};  // "No~Trib": "Yes" when ticked
  ui::DBCheckBox CBTax1{this, "CBTax1"}, CBTax2{this, "CBTax2"};
  // The up-charge menu of a line is chosen among the menus above 49.
  ui::DBComboBox CBUpchMenu{this, "CBUpchMenu"};
  // The up-charge menu shown in the panel: its number and its title.
  ui::Label LabUpchNum{this, "LabUpchNum"};
  ui::DBEdit EdUpchTitle{this, "EdUpchTitle"};
  // Picks the current up-charge line's picture (always an icon).
  ui::SpeedButton SBUpchIcon{this, "SBUpchIcon"};
  kdb::TKDBTable* wwTblUpchT = nullptr;
  kdb::TDataSource* DSUpchT = nullptr;
  // Departments with their daily pieces and two tax flags, edited in one
  // grid and written through to Department and PriceDTax.
  ui::Label LabDept{this, "LabDept", "Departamentos"};
  ui::DBGrid wwDBGrid4{this, "wwDBGrid4"};
  ui::Label LabDeptNote{this, "LabDeptNote",
                        "Articulos en departamentos mas altos que 10 no van a ser contados en reporte de piezas"};
  kdb::TKDBTable *DeptTax = nullptr, *TblDepartment = nullptr, *TblPriceDTax = nullptr, *TblClasif = nullptr;
  kdb::TDataSource* DSDeptTax = nullptr;
  // The department chooser and its button.
  ui::ComboBox CBDept{this, "CBDept"};
  std::vector<int> CBDeptNums;  // the department number of each chooser item
  ui::Button BtnSetDept{this, "BtnSetDept", "Set all items\r\nfrom this menu \r\nto department #"};
  ui::Button BtnBasePrc{this, "BtnBasePrc", "Set Base Prc= Prc"};
  ui::Button BtnBorraGraf{this, "BtnBorraGraf", "Borra graficass en \r\ncargos addicionales"};
  ui::Button BtnImprime{this, "BtnImprime", "Imprime Precios"};
  ui::Button BtnBalanza{this, "BtnBalanza", "Balanza"};
  ui::Button BtnCodigos{this, "BtnCodigos", "Codigos en \r\ndescripcion \r\nde articulos"};
  ui::Memo MemoCodigos{this, "MemoCodigos"};
  ui::SpeedButton SBOper{this, "SBOper", "Oper"};
  ui::SpeedButton SBKeys{this, "SBKeys"};    // lets the line grid insert and delete lines
  ui::SpeedButton SBKeys2{this, "SBKeys2"};  // BasePrice = Price on the menu's lines
  ui::Label LabProgress{this, "LabProgress"};
  // Price-table folders.
  ui::Label LabFolder{this, "LabFolder", "Tabla de precios"};
  ui::Edit EdPriceFolder{this, "EdPriceFolder"};  // the folder the lines come from
  ui::Button BtnNewPT{this, "BtnNewPT", "New Price Table"};
  ui::Edit EdNewPT{this, "EdNewPT"};
  ui::Button BtnChangePT{this, "BtnChangePT", "Change to price table"};
  ui::ComboBox CBPriceTables{this, "CBPriceTables"};
  ui::Label LabWorkDir{this, "LabWorkDir"};
  std::string pt1, fromcb1_flag;

  void FormShow(ui::Component* Sender);
  void BtnSetDeptClick(ui::Component* Sender);
  void BtnBasePrcClick(ui::Component* Sender);
  void BtnBorraGrafClick(ui::Component* Sender);
  void BtnImprimeClick(ui::Component* Sender);
  void BtnBalanzaClick(ui::Component* Sender);
  void BtnNewPTClick(ui::Component* Sender);
  void BtnChangePTClick(ui::Component* Sender);
  // Makes price table `name` beside the data folder with a copy of the
  // data folder's lines (and menus when `withMenus`); false after
  // "Cannot create price directory".
  bool CreatePriceTable(const std::string& name, bool withMenus);
  // Switches the lines, the up-charge panel and the price list to price
  // table `name`; false after "Price table dont exist".
  bool SwitchPriceTable(const std::string& name);
  // The folder the lines are read from now.
  std::string LinesFolder() const;
  // The data folder.
  std::string DataFolder() const;

 private:
  void MakeTools();
  void FillDepartmentLists();
  void LoadDepartments();
  void WriteDepartmentRow();
  void SetLinesFolder(const std::string& folder);
  // Puts the checks of the price and piece fields on the line tables once
  // they are open (opening makes their fields anew).
  void GuardLines();
  void FollowUpchargeMenu();
  void FollowStarchOptions();
  void FillUpchargeMenus();
  void ShowUpchargeTitle(int menu);
  TPosF* pos_;
  int newMenu_ = 0;  // the menu StartOn made, whose title is typed first
  // A line is kept only at a button position (1 to 36): a line posted
  // elsewhere, or without one, is taken back and the operator told.
  struct LineUndo {
    // The line as it was before its edit.
    std::vector<std::pair<std::string, std::optional<std::string>>> before;
    bool pending = false, insert = false;  // a change to take back, and whether it was a new line
    int menu = 0;                          // the menu of the line to take back
    std::optional<int> position;           // its position (none: left empty)
    bool restoring = false;                // the line is being given back what it held
  };
  static void RememberLine(kdb::TDataSet& ds, LineUndo& u);
  static void CheckLinePosition(kdb::TDataSet& ds, LineUndo& u);
  static void TakeLineBack(kdb::TDataSet& ds, LineUndo& u);
  LineUndo lineUndo_, upchUndo_;  // the line grid's and the up-charge panel's
};

// Registers the editor's opener ("TEnterPriceF") in the form registry.
void RegisterEnterPrice();

}  // namespace app
