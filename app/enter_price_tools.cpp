// The price-menu editor's tools around the menus and lines: the departments
// with their taxes, the department and DCWA lists of the line grid, the
// buttons that change every line of a menu, the printed price list, the
// scale settings and operators, and the price-table folders.

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/enter_price.h"
#include "app/form_helpers.h"
#include "app/main_shell.h"
#include "app/main_window.h"
#include "app/print_failures.h"
#include "app/scale_settings_forms.h"
#include "app/schema.h"
#include "app/transaction.h"
#include "app/trim.h"
#include "engine/dataset/kdb_query.h"
#include "platform/report/report.h"
#include "platform/report/template.h"
#include "platform/ui/dialogs.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// Points a table component of the editor's session at a table of a folder
// (or of the data folder's database).
void PointAt(kdb::TKDBTable& t, const std::string& database, const std::string& table) {
  t.SetSessionName("KDBSession1_1");
  t.SetDatabaseName(database);
  t.SetTableName(table);
}

// The table comes back closed and belongs to `owner`. The code that uses it opens it when it is
// needed, often through OpenIfClosed.
kdb::TKDBTable* NewTable(kdb::TComponent* owner, const std::string& name, const std::string& database,
                         const std::string& table) {
  auto* t = new kdb::TKDBTable(owner);
  t->SetName(name);
  PointAt(*t, database, table);
  return t;
}

// The grid's working copy of the departments and their taxes.
TableSpec DeptTaxSpec(const std::string& name) {
  TableSpec t;
  t.name = name;
  t.store = Store::Memory;
  auto field = [](const char* name, kdb::TFieldType type, int size = 0) {
    FieldSpec f;
    f.name = name;
    f.type = type;
    f.size = size;
    return f;
  };
  // The names match the column names of the query in LoadDepartments, which copies its values
  // across by field name. Renaming a field here means renaming it there, in WriteDepartmentRow and
  // in the grid's columns.
  t.fields = {field("Num", kdb::ftSmallint), field("Department", kdb::ftString, 15), field("Pieces", kdb::ftSmallint),
              field("Tax1", kdb::ftBoolean), field("Tax2", kdb::ftBoolean)};
  return t;
}

// The price lists: the short one (position, description, price, menu and
// its title) and the full one with every figure of the line.
std::string PriceListTemplate(bool shortList) {
  struct Col {
    const char* field;
    const char* title;
    double w;
    bool money;
  };
  const std::vector<Col> cols =
      shortList ? std::vector<Col>{{"MenuPosition", "Pos", 14, false},
                                   {"Description", "Descripcion", 50, false},
                                   {"Price", "Precio", 24, true},
                                   {"Num", "Menu", 16, false},
                                   {"MenuTitle", "Titulo", 40, false}}
                : std::vector<Col>{{"MenuPosition", "Pos", 9, false},       {"Description", "Descripcion", 34, false},
                                   {"Price", "Precio", 15, true},           {"BasePrice", "P.Base", 15, true},
                                   {"Num", "Menu", 10, false},              {"Pieces", "Pzs", 9, false},
                                   {"Pieces2", "Pzs2", 9, false},           {"UpchMenu", "M.Adic", 11, false},
                                   {"ColorMenu", "M.Color", 12, false},     {"Class", "Dep", 8, false},
                                   {"DificultyRate", "Fact", 10, false},    {"MenuTitle", "Titulo", 30, false}};
  // Titles and values are built in one pass, so a column's header and its detail item share the
  // same x and width and stay aligned.
  std::string header, detail;
  double x = 0;
  for (const Col& c : cols) {
    const std::string at = "\"x\": " + std::to_string(x) + ", \"y\": 0, \"w\": " + std::to_string(c.w) + ", \"h\": 5";
    // The comma goes in front of an item once the list already holds one, which leaves no trailing
    // comma to break the JSON.
    if (!header.empty()) header += ",";
    header += "{\"kind\": \"text\", \"text\": \"" + std::string(c.title) + "\", " + at +
              ", \"font\": {\"size\": 8, \"bold\": true}}";
    if (!detail.empty()) detail += ",";
    // The menu's title is not a field of the line. It is a calculated item that raises the
    // "MenuTitle" event, which BtnImprimeClick answers by looking up the line's menu number.
    if (std::string(c.field) == "MenuTitle")
      detail += "{\"kind\": \"calc\", \"name\": \"MenuTitle\", \"event\": \"MenuTitle\", " + at +
                ", \"font\": {\"size\": 8}}";
    else
      detail += "{\"kind\": \"field\", \"field\": \"" + std::string(c.field) + "\", " + at +
                (c.money ? ", \"format\": \"#,##0.00\", \"align\": \"right\"" : "") + ", \"font\": {\"size\": 8}}";
    // One unit of space separates the columns. In the full list "Pos" starts at 0, "Descripcion"
    // at 0 + 9 + 1 = 10 and "Precio" at 10 + 34 + 1 = 45; the last column ends at 183.
    x += c.w + 1;
  }
  // The column texts are pasted into the JSON as they are, without escaping, so a title or field
  // name in `cols` must hold no quote or backslash.
  return R"({"format": 1, "title": "Lista de Precios", "bands": [
    {"kind": "title", "height": 10, "items": [{"kind": "text", "text": "Lista de Precios", "x": 0, "y": 0,
      "w": 120, "h": 8, "font": {"size": 14, "bold": true}}]},
    {"kind": "header", "height": 6, "items": [)" +
         header + R"(]},
    {"kind": "detail", "name": "Detail", "height": 5, "items": [)" +
         detail + "]}]}";
}

}  // namespace

std::string DataFolderPath(const TPosF* pos, const kdb::TKDBTable& dataTable) {
  // The window's folder wins when it is set. Without a window, or with its folder empty, the
  // table's database is asked, and the result is empty when there is no database either.
  if (pos && !pos->DataFolder.empty()) return pos->DataFolder;
  kdb::TKDBDatabase* db = dataTable.Database();
  // The engine keeps folder names with backslashes.
  std::string folder = db ? db->Directory() : std::string();
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return folder;
}

std::string TEnterPriceF::DataFolder() const { return DataFolderPath(pos_, *wwTblPriceT); }

std::string TEnterPriceF::LinesFolder() const {
  std::string name = wwTblPriceL->DatabaseName();
  // "vovovovav" is the name under which the data folder's database is opened, not a path, so it is
  // turned into the real folder. Other names come from SetLinesFolder and are folder paths
  // already.
  if (name == "vovovovav") return DataFolder();
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Runs once the line tables, the grids and the line grid's columns exist: it hooks events on
// wwTblUpch and uses the results of ColumnByName directly, so the columns Class, DCWA, UpchMenu,
// Upch and Taxable must be there.
void TEnterPriceF::MakeTools() {
  const std::string memoryName = "EnterPriceDept";
  DeptTax = NewTable(parts_.get(), "DeptTax", "Memory", memoryName);
  TblDepartment = NewTable(parts_.get(), "TblDepartment", "vovovovav", "Department");
  TblPriceDTax = NewTable(parts_.get(), "TblPriceDTax", "vovovovav", "PriceDTax");
  TblClasif = NewTable(parts_.get(), "TblClasif", "vovovovav", "Clasif");
  // A second cursor on PriceT beside wwTblPriceT. Looking up the up-charge menu's title moves this
  // one and leaves the menu grid on its own row.
  wwTblUpchT = NewTable(parts_.get(), "wwTblUpchT", "vovovovav", "PriceT");
  wwTblUpchT->SetIndexName("NumK");
  DSUpchT = new kdb::TDataSource(parts_.get());
  DSUpchT->SetDataSet(wwTblUpchT);
  DSDeptTax = new kdb::TDataSource(parts_.get());
  DSDeptTax->SetDataSet(DeptTax);

  // The counter's screen is 1024 by 768: the editor fits it whole.
  SetBounds(0, 0, 1016, 700);
  LabProgress.SetBounds(184, 8, 400, 18);
  SBOper.SetBounds(968, 4, 44, 22);
  // Departments.
  LabDept.SetBounds(552, 338, 200, 20);
  wwDBGrid4.SetBounds(552, 358, 282, 256);  // a shop's dozen departments at once
  wwDBGrid4.Options = ui::dgEditing | ui::dgTitles | ui::dgTabs;
  wwDBGrid4.AddColumn("Num", "Num", 36);
  wwDBGrid4.AddColumn("Department", "Department", 96);
  wwDBGrid4.AddColumn("Pieces", "Pieces", 50);
  wwDBGrid4.AddColumn("Tax1", "Tax1", 38);
  wwDBGrid4.AddColumn("Tax2", "Tax2", 38);
  wwDBGrid4.SetDataSource(DSDeptTax);
  LabDeptNote.SetBounds(552, 616, 282, 32);
  LabDeptNote.WordWrap = true;
  CBDept.SetBounds(552, 652, 140, 24);
  // No free text can be typed, so the chooser's ItemIndex is enough to find the department in
  // CBDeptNums.
  CBDept.Style = ui::ComboStyle::DropDownList;
  BtnSetDept.SetBounds(696, 650, 138, 48);
  BtnBorraGraf.SetBounds(8, 548, 170, 44);
  BtnCodigos.SetBounds(8, 598, 170, 56);
  // Menu buttons.
  BtnBasePrc.SetBounds(842, 472, 170, 34);
  BtnImprime.SetBounds(842, 510, 170, 34);
  BtnBalanza.SetBounds(842, 548, 170, 34);
  SBKeys.SetBounds(890, 606, 22, 22);
  SBKeys2.SetBounds(916, 606, 22, 22);
  SBKeys2.Visible = false;
  MemoCodigos.SetBounds(184, 596, 360, 100);
  MemoCodigos.ReadOnly = true;
  MemoCodigos.Visible = false;
  MemoCodigos.Lines.Assign({",,  Le aplican cargos almidon", "_  warning.rft", "..  Documento promo1.rft",
                            "...  Documento promo2.rft", "....  Documento promo3.rft",
                            "--  Si empieza con -- en descripcion NO imprime linea",
                            "---  Igual pero tambien en la copia de la tienda"});
  // Price-table folders.
  LabFolder.SetBounds(8, 338, 170, 18);
  EdPriceFolder.SetBounds(8, 358, 170, 24);
  EdPriceFolder.ReadOnly = true;
  BtnNewPT.SetBounds(8, 390, 170, 30);
  EdNewPT.SetBounds(8, 424, 170, 26);
  BtnChangePT.SetBounds(8, 458, 170, 30);
  CBPriceTables.SetBounds(8, 492, 170, 26);
  LabWorkDir.SetBounds(8, 522, 170, 18);

  // The line grid's lists: departments by name, DCWA by its word.
  CBClass.MapList = true;
  CBClass.Visible = false;
  wwDBGrid1.ColumnByName("Class")->Editor = &CBClass;
  wwDBGrid1.ColumnByName("Class")->Width = 76;
  CBDCWA.MapList = true;
  CBDCWA.Visible = false;
  // Picking "WASH" stores "W" in the line's DCWA field, and a line holding "A" is shown as
  // "ALTER".
  CBDCWA.Items.Assign({"DC\tD", "WASH\tW", "ALTER\tA"});
  wwDBGrid1.ColumnByName("DCWA")->Editor = &CBDCWA;
  CBUpchMenu.MapList = true;
  CBUpchMenu.Visible = false;
  wwDBGrid1.ColumnByName("UpchMenu")->Editor = &CBUpchMenu;
  wwDBGrid1.ColumnByName("UpchMenu")->Width = 114;  // its list, and its title whole
  wwDBGrid1.ColumnByName("Upch")->ReadOnly = true;
  // The list is read again on entering the grid, so menus added or retitled since the last visit
  // are offered under their present titles.
  wwDBGrid1.OnEnter = [this](ui::Component*) { FillUpchargeMenus(); };
  LabUpch.SetBounds(184, 338, 130, 20);
  LabUpchNum.SetBounds(316, 338, 40, 20);
  EdUpchTitle.SetBounds(358, 334, 186, 24);
  EdUpchTitle.MaxLength = 15;
  EdUpchTitle.SetDataSource(DSUpchT);
  EdUpchTitle.SetDataField("Title");
  SBUpchIcon.SetBounds(520, 566, 24, 24);
  SBUpchIcon.Hint = "Icono";
  SBUpchIcon.OnClick = [this](ui::Component*) {
    if (!wwTblUpch->Active() || wwTblUpch->IsEmpty()) return;
    TIconsF picker(false);
    picker.PLicon = 39;
    // "&Close" is the answer that leaves the line untouched. Any other result goes on to store
    // PLicon, including -1 for "Sin Grafica".
    if (picker.ShowModal() == ui::mrNo) return;
    // A line already being edited is not put in edit again; what was typed in it is saved by the
    // Post below together with the picture.
    if (wwTblUpch->State() == kdb::dsBrowse) wwTblUpch->Edit();
    wwTblUpch->FieldByName("AddDay").SetAsInteger(picker.PLicon);
    wwTblUpch->Post();
  };
  CBTaxable.ValueChecked = "Yes";
  CBTaxable.ValueUnchecked = "No";
  CBTaxable.Visible = false;
  wwDBGrid1.ColumnByName("Taxable")->Editor = &CBTaxable;
  CBTax1.Visible = false;
  CBTax2.Visible = false;
  wwDBGrid4.ColumnByName("Tax1")->Editor = &CBTax1;
  wwDBGrid4.ColumnByName("Tax2")->Editor = &CBTax2;

  // Posting a row of the working copy is what saves it: the handler carries the row on to
  // Department and PriceDTax. LoadDepartments takes the handler off while it fills the copy.
  DeptTax->AfterPost = [this](kdb::TDataSet&) { WriteDepartmentRow(); };
  wwTblUpch->AfterPost = [this](kdb::TDataSet& ds) {
    // A line refused for its position is taken back first, so the starch options are followed from
    // the lines that remain.
    TakeLineBack(ds, upchUndo_);
    FollowStarchOptions();
  };
  // Leaving the grid posts a row still being edited, which writes it through, and then rebuilds
  // the department lists so that a changed name appears in them.
  wwDBGrid4.OnExit = [this](ui::Component*) {
    Shown("No se guardaron los impuestos del departamento", "The department's taxes were not saved", [&] {
      if (DeptTax->Active() && DeptTax->State() != kdb::dsBrowse) DeptTax->Post();
    });
    FillDepartmentLists();
  };
  wwDBGrid1.OnExit = [this](ui::Component*) {
    Shown("No se guardo la clasificacion", "The classification was not saved", [&] {
      if (TblClasif->Active() && TblClasif->State() != kdb::dsBrowse) TblClasif->Post();
    });
  };
  CBDept.OnEnter = [this](ui::Component*) { CBDept.DroppedDown = true; };
  BtnSetDept.OnClick = [this](ui::Component* s) { BtnSetDeptClick(s); };
  BtnBasePrc.OnClick = [this](ui::Component* s) { BtnBasePrcClick(s); };
  SBKeys2.OnClick = [this](ui::Component* s) { BtnBasePrcClick(s); };
  SBKeys.OnClick = [this](ui::Component*) {
    wwDBGrid1.Options = wwDBGrid1.Options | ui::dgConfirmDelete;
    SBKeys2.Visible = true;
  };
  BtnBorraGraf.OnClick = [this](ui::Component* s) { BtnBorraGrafClick(s); };
  BtnImprime.OnClick = [this](ui::Component* s) { BtnImprimeClick(s); };
  BtnBalanza.OnClick = [this](ui::Component* s) { BtnBalanzaClick(s); };
  BtnCodigos.OnClick = [this](ui::Component*) { MemoCodigos.Visible = !MemoCodigos.Visible(); };
  SBOper.OnClick = [this](ui::Component*) {
    // The operators are for a signed-in manager, who proves who they are
    // again (the editor can make managers), the same way as from the menu.
    if (!pos_ || pos_->OperRank < 5 || !pos_->Shell) return;
    pos_->Shell->Operadores1Click(nullptr);
  };
  BtnNewPT.OnClick = [this](ui::Component* s) { BtnNewPTClick(s); };
  EdNewPT.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k != '\r') return;
    // The Enter key is used up here, so the edit box does not go on to handle it as a character.
    k = 0;
    // Enter copies the menus as well as the lines, while the "New Price Table" button copies the
    // lines alone. The box stays open when the table was not made, so the name can be corrected.
    if (CreatePriceTable(Trim(EdNewPT.Text()), true)) EdNewPT.Visible = false;
  };
  BtnChangePT.OnClick = [this](ui::Component* s) { BtnChangePTClick(s); };
  CBPriceTables.OnSelect = [this](ui::Component*) {
    const int i = CBPriceTables.ItemIndex();
    if (i < 0 || i >= CBPriceTables.Items.Count()) return;
    fromcb1_flag = "T";
    pt1 = CBPriceTables.Items[i];
    SwitchPriceTable(pt1);
    fromcb1_flag.clear();
  };
  OnShow = [this](ui::Component* s) { FormShow(s); };
}

// ---- showing ----

void TEnterPriceF::FormShow(ui::Component*) {
  // The caption moves through .a., .b., .h. and .11. as the steps are done, so it shows how far
  // the opening has come. The last mark carries the current line's position.
  LabProgress.Caption = " .a. ";
  Guarded([&] {
    OpenIfClosed(*TblClasif);
    TblClasif->First();
  });
  Guarded([&] { OpenIfClosed(*TblPriceDTax); });
  EdPriceFolder.Visible = false;
  EdNewPT.Visible = false;
  CBPriceTables.Visible = false;
  // A shop billing companies keeps each one's prices in a price table of
  // its own, named by the client's second number.
  std::string flags;
  Guarded([&] {
    if (pos_) {
      OpenIfClosed(*pos_->wwTblSys);
      flags = pos_->wwTblSys->FieldByName("Inv_Text9").AsString();
    }
  });
  // The setting is the fifth character, so at least five are needed before it can be read: a text
  // of four characters leaves the block out, one with '5' in fifth place enters it.
  if (pos_ && flags.size() > 4 && flags[4] == '5') {
    auto* second = pos_->Find<ui::Edit>("EdPatnum2");
    const std::string name = second ? Trim(second->Text()) : std::string();
    const auto folder = PriceTableFolder(DataFolder(), name);
    bool switched = false;
    if (folder && fs::is_directory(*folder)) {
      // SetLinesFolder can fail after it has already changed the tables' database name, so success
      // is recorded separately and not judged by the name.
      switched = Logged("price table folder", [&] {
        SetLinesFolder(*folder);
        EdPriceFolder.Text = name;
        EdPriceFolder.Visible = true;
      });
    }
    // Brings the lines back to the data folder when the client has no price table, or when its
    // table could not be opened and the line table was left pointing at it.
    if (!switched && wwTblPriceL->DatabaseName() != "vovovovav") Guarded([&] { SetLinesFolder("vovovovav"); });
  }
  BtnVerMenu.Hint = "Ver el menu. Ayuda al diseño de menus y hace mas \r\nfacil localizar el articulo deseado.";
  LabProgress.Caption = " .b. ";
  // A department numbered 0 is no department.
  Guarded([&] {
    // The search starts afresh after a delete until no row 0 is left. This must come before the
    // lists are filled: FillDepartmentLists counts rows in number order, so a row 0 would take
    // place 1 and shift the stored place of all the others.
    OpenIfClosed(*TblDepartment);
    while (TblDepartment->Locate("Num", kdb::TKDBVariant::Integer(0), 0)) TblDepartment->Delete();
  });
  LoadDepartments();
  FillDepartmentLists();
  LabProgress.Caption = " .h. ";
  // A line without a button position is no line.
  Guarded([&] {
    // The test looks at the line the cursor stands on, not at the whole menu.
    if (wwTblPriceL->Active() && !wwTblPriceL->IsEmpty() &&
        wwTblPriceL->FieldByName("MenuPosition").AsInteger() < 1)
      wwTblPriceL->Delete();
  });
  const std::string position =
      wwTblPriceL->Active() && !wwTblPriceL->IsEmpty() ? wwTblPriceL->FieldByName("MenuPosition").AsString() : "";
  LabProgress.Caption = " .11. " + position;
}

// ---- up-charge menus ----

void TEnterPriceF::FillUpchargeMenus() {
  std::vector<std::string> items;
  Guarded([&] {
    kdb::TKDBQuery q(parts_.get());
    q.SetSessionName("KDBSession1_1");
    q.SetDatabaseName("vovovovav");
    q.SetSQL({"select * from pricet", "where Num >49", "order by num"});
    q.Open();
    // Menu 52 titled "Camisas" becomes "52  Camisas", a tab and "52": the operator sees number and
    // title, and the line stores 52.
    for (q.First(); !q.Eof(); q.Next())
      items.push_back(q.FieldByName("Num").AsString() + "  " + Trim(q.FieldByName("Title").AsString()) + "\t" +
                      q.FieldByName("Num").AsString());
    q.Close();
  });
  CBUpchMenu.Items.Assign(items);
  // Cells of the UpchMenu column are shown through this list, so the grid is repainted when the
  // list changes.
  wwDBGrid1.Invalidate();
}

// Moves the title box to the row of menu `menu`. Zero or less means the line has no up-charge
// menu: the number is blanked and the box disabled.
void TEnterPriceF::ShowUpchargeTitle(int menu) {
  LabUpchNum.Caption = menu > 0 ? std::to_string(menu) : std::string();
  Guarded([&] {
    OpenIfClosed(*wwTblUpchT);
    // A title still being typed is saved to the menu it belongs to before the cursor moves to
    // another row.
    if (wwTblUpchT->State() != kdb::dsBrowse) wwTblUpchT->Post();
    const bool found = menu > 0 && wwTblUpchT->Locate("Num", kdb::TKDBVariant::Integer(menu), 0);
    // When the menu has no row the cursor is not on it, so the box is disabled to keep typing from
    // landing on some other menu's title.
    EdUpchTitle.Enabled = found;
  });
}

// ---- departments ----

void TEnterPriceF::LoadDepartments() {
  Guarded([&] {
    // The table has to be closed before exclusive use can be set, and exclusive use is needed to
    // empty it.
    if (DeptTax->Active()) DeptTax->Close();
    if (!DeptTax->Exists()) CreateTableFrom(DeptTaxSpec(DeptTax->TableName()), *DeptTax);
    DeptTax->SetExclusive(true);  // the editor's own working copy
    DeptTax->Open();
    // The memory table may still hold the rows of an earlier showing; without this the departments
    // would be listed twice.
    DeptTax->EmptyTable();
    kdb::TKDBQuery q(parts_.get());
    q.SetSessionName("KDBSession1_1");
    q.SetDatabaseName("vovovovav");
    // The inner join shows a department in the grid when it has a row in both Department and
    // PriceDTax.
    q.SetSQL({"select num Num,  name Department,Pieces, pt.Tax1, pt.Tax2 ", "from department d",
                    "INNER JOIN priceDTax pt", "on  d.num= pt.num", "order by d.num"});
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
      DeptTax->Append();
      // Values travel as text, which serves the numbers, the name and the tax flags alike. A null
      // is skipped and so stays null in the copy.
      for (const char* f : {"Num", "Department", "Pieces", "Tax1", "Tax2"})
        if (!q.FieldByName(f).IsNull()) DeptTax->FieldByName(f).SetAsString(q.FieldByName(f).AsString());
      // Loading is not an edit: nothing is written back.
      auto after = std::move(DeptTax->AfterPost);
      DeptTax->Post();
      // The handler goes back on after the row is posted, so an edit made later in the grid is
      // written through again.
      DeptTax->AfterPost = std::move(after);
    }
    q.Close();
    DeptTax->First();
  });
}

// Runs after a row of DeptTax is posted and copies it to the two real tables, matching by
// department number.
void TEnterPriceF::WriteDepartmentRow() {
  kdb::TKDBTable& d = *DeptTax;
  // A row without a number cannot be matched to any department, so it stays in the working copy.
  if (d.FieldByName("Num").IsNull()) return;
  const int num = d.FieldByName("Num").AsInteger();
  // The row of the department in a table: found, or appended with its number.
  auto rowOf = [num](kdb::TKDBTable& t) {
    // Leaves the table in edit or insert state on the department's row; the caller sets the
    // remaining fields and posts.
    OpenIfClosed(t);
    if (t.Locate("Num", kdb::TKDBVariant::Integer(num), 0)) {
      t.Edit();
    } else {
      t.Append();
      t.FieldByName("Num").SetAsInteger(num);
    }
  };
  // A department's name, pieces and taxes are one change: both rows are
  // written or neither.
  Guarded([&] {
    try {
      // Opened ahead of the transaction, because the transaction is started on this table's
      // database. PriceDTax is pointed at the same database, so one transaction covers both.
      OpenIfClosed(*TblDepartment);
      InTransaction(*TblDepartment->Database(), {"Department", "PriceDTax"}, [&] {
        rowOf(*TblDepartment);
        TblDepartment->FieldByName("Name").SetAsString(d.FieldByName("Department").AsString());
        TblDepartment->FieldByName("Pieces").SetAsInteger(d.FieldByName("Pieces").AsInteger());
        TblDepartment->Post();
        rowOf(*TblPriceDTax);
        TblPriceDTax->FieldByName("Tax1").SetAsBoolean(d.FieldByName("Tax1").AsBoolean());
        TblPriceDTax->FieldByName("Tax2").SetAsBoolean(d.FieldByName("Tax2").AsBoolean());
        TblPriceDTax->Post();
      });
    } catch (...) {
      // A failure can leave either table in the middle of an edit or insert. Both are returned to
      // browse, separately, so that trouble with one does not keep the other from being cancelled,
      // and the next row starts from a clean state.
      for (kdb::TKDBTable* t : {TblDepartment, TblPriceDTax})
        Ignored([&] {
          if (t->State() != kdb::dsBrowse) t->Cancel();
        });
      throw;
    }
  });
}

// One reading of Department feeds two lists that lead to different values: CBClass stores a
// department's place in number order, while CBDept leads to its number through CBDeptNums.
void TEnterPriceF::FillDepartmentLists() {
  std::vector<std::pair<int, std::string>> depts;
  Guarded([&] {
    OpenIfClosed(*TblDepartment);
    TblDepartment->Refresh();
    for (TblDepartment->First(); !TblDepartment->Eof(); TblDepartment->Next())
      depts.push_back({TblDepartment->FieldByName("Num").AsInteger(),
                       Trim(TblDepartment->FieldByName("Name").AsString())});
  });
  // Places are counted below, so the order must be by number whatever order the table gives its
  // rows in.
  std::sort(depts.begin(), depts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The line's department is stored as its place in number order, the
  // total row (11) counted but never offered.
  std::vector<std::string> items;
  int place = 0;
  for (const auto& [num, name] : depts) {
    // With departments 1, 2, 11 and 12 the places are 1, 2, 3 and 4. Number 11 uses up place 3
    // without being offered, so a line in department 12 stores 4.
    ++place;
    if (num == 11) continue;
    items.push_back(name + "\t" + std::to_string(place));
  }
  CBClass.Items.Assign(items);
  std::vector<std::string> chooser;
  // CBDeptNums and the chooser's items are filled together and must keep the same length and
  // order, since BtnSetDeptClick uses the item's index in this vector.
  CBDeptNums.clear();
  for (const auto& [num, name] : depts)
    if (num >= 1 && num <= 15 && num != 11) {
      // A department without a name is offered by its number, so the item is not blank.
      chooser.push_back(name.empty() ? std::to_string(num) : name);
      CBDeptNums.push_back(num);
    }
  CBDept.Items.Assign(chooser);
  wwDBGrid1.Invalidate();
}

// ---- menu-wide changes ----

namespace {

// Runs `change` on every line of the current menu, each line saved, the
// whole menu in one transaction: a failure part-way leaves every line as it
// was.
template <class F>
void EachLine(kdb::TKDBTable& lines, F change) {
  if (!lines.Active()) return;
  // An edit already under way is saved first, outside the transaction, so it stays even if the
  // menu-wide change is undone.
  if (lines.State() != kdb::dsBrowse) lines.Post();
  try {
    InTransaction(*lines.Database(), {"PriceL"}, [&] {
      // `change` must leave alone the fields that order the lines or tie them to the menu: a
      // posted line that moves in the index could be skipped or met twice.
      for (lines.First(); !lines.Eof(); lines.Next()) {
        lines.Edit();
        change(lines);
        lines.Post();
      }
    }, true);
  } catch (...) {
    // The unfinished line is cancelled before the refresh, which then shows the rows as the undone
    // transaction left them. Errors here are ignored so that the first one is the one passed on.
    Ignored([&] {
      if (lines.State() != kdb::dsBrowse) lines.Cancel();
      lines.Refresh();
    });
    throw;
  }
  lines.First();
}

}  // namespace

void TEnterPriceF::BtnBasePrcClick(ui::Component*) {
  EachLine(*wwTblPriceL,
           [](kdb::TKDBTable& l) { l.FieldByName("BasePrice").SetAsFloat(l.FieldByName("Price").AsFloat()); });
}

void TEnterPriceF::BtnSetDeptClick(ui::Component*) {
  const int i = CBDept.ItemIndex();
  // The index is -1 while no department has been chosen, and the button then does nothing.
  if (i < 0 || i >= int(CBDeptNums.size())) return;
  const int dept = CBDeptNums[std::size_t(i)];
  EachLine(*wwTblPriceL, [dept](kdb::TKDBTable& l) { l.FieldByName("Class").SetAsInteger(dept); });
}

void TEnterPriceF::BtnBorraGrafClick(ui::Component*) {
  if (ui::MessageDlg("¿Desea borrar TODAS las graficas de cargos adicionales?", ui::MsgType::Confirmation,
                     ui::mbYesNo) != ui::mrYes)
    return;
  // An edit left open would still hold the line's old picture and could write it back after the
  // update.
  if (wwTblPriceL->State() != kdb::dsBrowse) wwTblPriceL->Post();
  kdb::TKDBQuery q(parts_.get());
  q.SetSessionName("KDBSession1_1");
  q.SetDatabaseName("vovovovav");
  q.SetSQL({"UPDATE PRICEL", "SET AddDay = -1", "WHERE NUM > 25"});
  q.ExecSQL();
  // The update goes straight to the table, past the two open line tables, so both are read again
  // to show the pictures gone.
  wwTblPriceL->Refresh();
  wwTblUpch->Refresh();
}

void TEnterPriceF::BtnImprimeClick(ui::Component*) {
  const bool shortList = ui::MessageDlg("Solo los precios?", ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes;
  std::map<int, std::string> titles;
  Guarded([&] {
    kdb::TKDBTable t(parts_.get());
    PointAt(t, "vovovovav", "PriceT");
    t.Open();
    // Titles are collected before printing, so the report finds a line's title by menu number
    // without a search in the table. A menu without a row prints an empty title.
    for (t.First(); !t.Eof(); t.Next()) titles[t.FieldByName("Num").AsInteger()] = t.FieldByName("Title").AsString();
    t.Close();
  });
  // Every line of every menu of the table worked on, but the unnamed ones.
  kdb::TKDBTable lines(parts_.get());
  PointAt(lines, wwTblPriceL->DatabaseName(), "PriceL");
  // The list runs menu by menu, and by button position within a menu.
  lines.SetIndexFieldNames("Num;MenuPosition");
  lines.SetOnFilterRecord([](kdb::TDataSet& ds, bool& accept) {
    accept = !Trim(ds.FieldByName("Description").AsString()).empty();
  });
  lines.SetFiltered(true);
  lines.Open();
  rpt::Report rep(rpt::ParseTemplate(PriceListTemplate(shortList), shortList ? "PriceList" : "PriceListFull"));
  rep.SetDataSet(&lines);
  // The report moves through `lines` as it prints, so the number read here is that of the line
  // being printed.
  rep.On("MenuTitle", [&](rpt::EventContext& e) { e.Value = titles[lines.FieldByName("Num").AsInteger()]; });
  rep.DeviceType = rpt::Device::Printer;
  try {
    rep.Print();
  } catch (const std::exception& e) {
    // The printing layer's own text is English: said in the screen's words.
    ui::ShowMessage(PrintFailureText("No se imprimio la lista de precios", "The price list was not printed", "",
                                     rep.PrinterName, e));
  }
  lines.Close();
}

void TEnterPriceF::BtnBalanzaClick(ui::Component*) {
  if (wwTblPriceL->State() != kdb::dsBrowse) wwTblPriceL->Post();
  kdb::TKDBTable balance(parts_.get());
  PointAt(balance, "vovovovav", "Balance");
  try {
    balance.Open();
  } catch (const std::exception&) {
    ui::ShowMessage("Error opening Balance");
    return;
  }
  auto form = ui::CreateForm<TBalanceSetF>(balance);
  form->ShowModal();
  // The form works on `balance`, so it is destroyed before the table is closed.
  form.reset();
  balance.Close();
}

// ---- price-table folders ----

void TEnterPriceF::SetLinesFolder(const std::string& folder) {
  // The line grid and the up-charge panel change folder together, so both show lines of the same
  // price table. `folder` may be a path or "vovovovav".
  for (kdb::TKDBTable* t : {wwTblPriceL, wwTblUpch}) {
    if (t->Active()) {
      // A line in the middle of an edit is dropped, not saved: callers that want it kept must post
      // it first.
      if (t->State() != kdb::dsBrowse) t->Cancel();
      t->Close();
    }
    t->SetDatabaseName(folder);
  }
  // An error in opening goes to the caller with both tables already pointed at the new folder,
  // which is why callers fall back to "vovovovav".
  wwTblPriceL->Open();
  wwTblUpch->Open();
  // These two steps need both tables open. The panel has to be put on the current line's up-charge
  // menu again, and the field checks were lost when the tables were closed.
  FollowUpchargeMenu();
  GuardLines();
}

bool TEnterPriceF::CreatePriceTable(const std::string& name, bool withMenus) {
  // A price table is made to be given to clients: its name must fit the
  // client's record, or no client could ever be charged from it.
  if (!IsPriceTableName(name)) {
    const std::string width = std::to_string(PriceTableNameWidth());
    ui::ShowMessage(InScreenLanguage(
        "El nombre de la tabla de precios debe ser de 1 a " + width +
            " letras o numeros, como lo guarda la ficha del cliente.",
        "A price table's name must be 1 to " + width + " letters or digits, as a client's record holds it."));
    return false;
  }
  const auto folder = PriceTableFolder(DataFolder(), name);
  std::error_code ec;
  // A folder that exists already is accepted. For a missing one the first test may leave an error
  // in `ec`, but create_directory sets it anew, so the last test judges the call that ran last.
  if (!folder || (!fs::is_directory(*folder, ec) && !fs::create_directory(*folder, ec)) || ec) {
    ui::ShowMessage("Cannot create price directory");
    return false;
  }
  std::vector<std::string> tables = {"PriceL"};
  if (withMenus) tables.push_back("PriceT");
  // A price table already there holds a client's or a hotel's own prices:
  // it is replaced only when the operator says so.
  bool there = false;
  for (const std::string& table : tables) {
    kdb::TKDBTable probe(parts_.get());
    PointAt(probe, *folder, table);
    // One of the tables being there is enough to ask the operator, and once one is found the other
    // is not looked up.
    Guarded([&] { there = there || probe.Exists(); });
  }
  if (there && ui::MessageDlg(InScreenLanguage("La tabla de precios \"" + name +
                                                   "\" ya existe. ¿Desea reemplazar sus precios con los de la tienda?",
                                               "The price table \"" + name +
                                                   "\" already exists. Replace its prices with the shop's?"),
                              ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
    return false;
  const auto on = [&](const std::string& database) {
    std::string d = database;
    std::replace(d.begin(), d.end(), '\\', '/');  // the engine keeps folders with backslashes
    // The comparison is of the normalized text of the paths, without looking at the disk, so
    // "a/./b" and "a/b" count as the same folder.
    return fs::path(d).lexically_normal() == fs::path(*folder).lexically_normal();
  };
  // The editor lets go of a price table it is showing while it is replaced,
  // and shows it again afterwards.
  const bool showing = on(LinesFolder());
  // Moving to the data folder closes the tables on the price table, so they can be deleted and
  // renamed below.
  if (showing) SetLinesFolder("vovovovav");
  // So does the counter's price list when a ticket's client is charged
  // from that table: it reads the new prices when the table is back.
  kdb::TKDBTable* counterLines = nullptr;
  if (pos_ && pos_->TblPriceL && pos_->TblPriceL->Active() && on(pos_->TblPriceL->DatabaseName())) {
    // Set just when the counter's table was open on this folder and is closed here, so a table
    // that was closed before is not opened afterwards.
    counterLines = pos_->TblPriceL;
    counterLines->Close();
  }
  if (pos_ && pos_->wwQuery1 && on(pos_->wwQuery1->DatabaseName()))
    Guarded([&] { pos_->wwQuery1->Close(); });  // opened again by the next up-charge pad it fills
  struct ShowAgain {
    TEnterPriceF* e;
    bool on;
    std::string folder;
    kdb::TKDBTable* counter;
    // Runs on all ways out from here on, the failure return included. The object is declared
    // before the loop, so the tables used for copying are gone by then. Errors must stay inside,
    // because a destructor may not throw.
    ~ShowAgain() {
      if (on) Guarded([&] { e->SetLinesFolder(folder); });
      if (counter)
        Shown("No se abrio la tabla de precios del mostrador", "The counter's price table was not opened",
              [&] { counter->Open(); });
    }
  } showAgain{this, showing, *folder, counterLines};
  for (const std::string& table : tables) {
    kdb::TKDBTable from(parts_.get());
    PointAt(from, "vovovovav", table);
    if (!from.Exists()) continue;
    // The copy is made whole under a name of its own and only then takes
    // the table's place: a copy that fails part-way leaves the price table
    // as it was.
    const std::string fresh = table + "New";
    kdb::TKDBTable to(parts_.get()), old(parts_.get());
    PointAt(to, *folder, fresh);
    PointAt(old, *folder, table);
    bool oldGone = false;  // past this, the fresh copy is the only one: it is kept
    try {
      // For PriceL the leftover would be named "PriceLNew". It has to go before the new copy can
      // be created under that name.
      if (to.Exists()) to.DeleteTable();  // a copy a failure left behind
      CreateTableFrom(TableOf(table), to);
      to.SetExclusive(true);
      to.Open();
      from.Open();
      // Values are matched by field position, not by name, so the shop's table must have its
      // fields in the order that TableOf gives.
      for (from.First(); !from.Eof(); from.Next()) CopyRowByPosition(from, to);
      // Both tables are closed before the swap, since an open table cannot be renamed or deleted.
      from.Close();
      to.Close();
      if (old.Exists()) old.DeleteTable();
      // Set between the delete and the rename: if the rename fails, the new lines exist nowhere
      // but under the "New" name, and the handler below must not delete them.
      oldGone = true;
      to.RenameTable(table);
    } catch (const std::exception& e) {
      // The tables may have failed while open, and the copy must be closed before it can be
      // deleted.
      Ignored([&] { from.Close(); });
      Ignored([&] { to.Close(); });
      if (!oldGone) Guarded([&] {
          if (to.Exists()) to.DeleteTable();
        });
      ui::ShowMessage(InScreenLanguage("No se hizo la tabla de precios \"" + name + "\": ",
                                       "The price table \"" + name + "\" was not made: ") +
                      e.what());
      return false;
    }
  }
  return true;
}

// On success the lines and the panel are on the named table. If it fails while opening, the editor
// ends on the data folder, not on the table shown before.
bool TEnterPriceF::SwitchPriceTable(const std::string& name) {
  const auto folder = PriceTableFolder(DataFolder(), name);
  if (!folder || !fs::is_directory(*folder)) {
    ui::ShowMessage("Price table dont exist");
    return false;
  }
  try {
    SetLinesFolder(*folder);
  } catch (const std::exception&) {
    Guarded([&] { SetLinesFolder("vovovovav"); });
    ui::ShowMessage("Price table dont exist");
    return false;
  }
  EdPriceFolder.Text = name;
  EdPriceFolder.Visible = true;
  return true;
}

void TEnterPriceF::BtnNewPTClick(ui::Component*) {
  // The first click opens the box for the name; a later click, with the box showing, makes the
  // table.
  if (!EdNewPT.Visible()) {
    EdNewPT.Text = std::string();
    EdNewPT.Visible = true;
    EdNewPT.SetFocus();
    return;
  }
  const std::string name = Trim(EdNewPT.Text());
  if (name.empty()) return;
  if (CreatePriceTable(name, false)) EdNewPT.Visible = false;
}

void TEnterPriceF::BtnChangePTClick(ui::Component*) {
  const fs::path data = fs::path(DataFolder()).lexically_normal();
  // A path ending in a slash has no file name, so the slash is removed first. Both "/shop/data"
  // and "/shop/data/" give "/shop"; without this step the second would give "/shop/data".
  const fs::path parent = (data.has_filename() ? data : data.parent_path()).parent_path();
  LabWorkDir.Caption = parent.string();
  // The first click fills and shows the list; a later click takes the name in the box.
  if (!CBPriceTables.Visible()) {
    // The price tables are the folders beside the data folder that hold
    // price lines of their own.
    std::vector<std::string> names;
    // With an error code a parent folder that cannot be read gives an empty list and not an
    // exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(parent, ec)) {
      const std::string n = entry.path().filename().string();
      const auto folder = PriceTableFolder(DataFolder(), n);
      // Leaves out names that cannot be a price table's, plain files, and the data folder itself,
      // which holds a PriceL of its own.
      if (!folder || !entry.is_directory(ec) || fs::equivalent(entry.path(), data, ec)) continue;
      kdb::TKDBTable probe(parts_.get());
      PointAt(probe, *folder, "PriceL");
      bool has = false;
      Guarded([&] { has = probe.Exists(); });
      if (has) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    CBPriceTables.Items.Assign(names);
    // No item is chosen at first, so picking the first table in the list also counts as a
    // selection.
    CBPriceTables.ItemIndex = -1;
    CBPriceTables.Visible = true;
    CBPriceTables.SetFocus();
    return;
  }
  const std::string name = Trim(CBPriceTables.Text());
  if (!name.empty()) SwitchPriceTable(name);
}

}  // namespace app
