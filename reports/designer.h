#pragma once
// The report explorer and the template editor. The shop's templates are
// the JSON texts of the data folder's ReportFile (platform/report); the
// explorer files them in folders (rbFolder) through items (rbItem: one row
// per template filed, naming it), lists them, copies, renames, deletes,
// imports and exports them as files, and previews them; the editor changes
// a template's bands and items (add, move, resize, text, field, bar code,
// picture) and stores it through StoreTemplate, which refuses a damaged one.
//
// Names: a template name becomes a file name only on export, as the file
// suggested; every name typed is checked as a plain name first (letters,
// digits, "_" and "-", at most 20), so no name can point a file elsewhere.
// Files go where the user chose in the file dialog, and nowhere else.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/form_registry.h"
#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"
#include "platform/report/report.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/page_editor.h"
#include "reports/report_db.h"

namespace reports {


// Letters, digits, "_" and "-", 1 to 20 characters.
bool IsPlainTemplateName(const std::string& name);

struct TemplateFolder {
  int Id = 0;
  std::string Name;
  int ParentId = 0;  // 0: at the top
  int Depth = 0;     // folders above it
};

struct TemplateEntry {
  std::string Name, Description;
  int FolderId = 0;  // 0: at the top
  int Size = 0;      // bytes of its text
};

// The templates of one data folder. Every change that touches ReportFile
// and rbItem runs in one transaction: it happens whole or not at all.
// Throws rpt::ReportError with a text for the user.
class TemplateLibrary {
 public:
  explicit TemplateLibrary(ReportDb db);
  ~TemplateLibrary();
  TemplateLibrary(const TemplateLibrary&) = delete;
  TemplateLibrary& operator=(const TemplateLibrary&) = delete;

  // Every folder, each followed by the folders inside it (by name).
  std::vector<TemplateFolder> Folders();
  // A folder inside `parentId` (0: at the top); its name is unique there.
  int AddFolder(const std::string& name, int parentId = 0);
  // The templates of a folder (0: those at the top), by name; all with -1.
  std::vector<TemplateEntry> Templates(int folderId = -1);
  bool Exists(const std::string& name);
  std::string Text(const std::string& name);
  rpt::Template Load(const std::string& name);

  // Stores `t` under `name` (in the folder given when it is new).
  void Save(const std::string& name, const rpt::Template& t, int folderId = 0);
  void Copy(const std::string& from, const std::string& to);
  void Rename(const std::string& from, const std::string& to);
  void Remove(const std::string& name);
  void MoveTo(const std::string& name, int folderId);
  // Reads the template file at `path` and stores it under `name` (replacing
  // one of that name); a file that is not a template is refused.
  void Import(const std::string& path, const std::string& name, int folderId = 0);
  // Writes the template's text to `path` (through a temporary file beside it).
  void Export(const std::string& name, const std::string& path);

  kdb::TKDBTable& ReportFile() { return *reportFile_; }
  const ReportDb& Db() const { return db_; }

 private:
  template <class F>
  void Whole(F work);
  void CheckName(const std::string& name) const;
  void FileItem(const std::string& name, int folderId, int size);

  ReportDb db_;
  std::unique_ptr<kdb::TKDBTable> reportFile_, folders_, items_;
};

// A template's own data set is SQL typed by the shop and run against the
// shop's data, so it may only read: one statement, as the engine's own
// scanner splits a text into statements, that the engine's parser takes for
// a SELECT, and without the word INTO anywhere (a SELECT ... INTO writes its
// rows into a table). The query is opened read-only, without a live result.
// Throws rpt::ReportError with a text for the user; nothing runs then.
void OpenDataSetQuery(kdb::TKDBQuery& q, const ReportDb& db, const std::string& sql);
// The rank that changes a template's data set (the rank that reaches the
// explorer).
inline constexpr int kDataSetRank = 4;
// The laid-out preview of a template with the rows of its own data set:
// fields, sums, bar codes and the calculations' own formulas from the rows;
// a calculation the program's event gives is empty (no form binds it here).
// A template without a data set previews as PreviewDocument.
rpt::Document DataPreviewDocument(const rpt::Template& t, const ReportDb& db);

// The template as a designer shows it without data: fields and sums show
// their name in brackets, a calculation's own formula is worked out over a
// sample record of empty fields and shows that value in its format, one the
// program's event gives is empty, field pictures are left out and bar codes
// show a sample number, so any template previews.
rpt::Template DesignView(rpt::Template t);
// The laid-out preview of a template (DesignView).
rpt::Document PreviewDocument(const rpt::Template& t);

class TRepDesignerF;

class TRepExplorerF : public ui::Form {
 public:
  // `operRank` reads the signed-in operator's rank (none: 0).
  explicit TRepExplorerF(ReportDb db, std::function<int()> operRank = {});
  ~TRepExplorerF() override;

  void FormShow(ui::Component*);
  void LBFoldersClick(ui::Component*);
  void LBItemsClick(ui::Component*);
  void SBNewFolderClick(ui::Component*);
  void SBMoveClick(ui::Component*);
  void SBCopyClick(ui::Component*);
  void SBRenameClick(ui::Component*);
  void SBDeleteClick(ui::Component*);
  void SBImportClick(ui::Component*);
  void SBExportClick(ui::Component*);
  void SBPreviewClick(ui::Component*);
  void SBDesignClick(ui::Component*);

  // The template chosen in the list ("" when none).
  std::string Selected() const;
  // Fills the lists again, keeping the folder and choosing `name`.
  void Reload(const std::string& name = {});
  TemplateLibrary& Library() { return *library_; }

  ui::Label LabFolders{this, "LabFolders", "Carpetas"};
  ui::ListBox LBFolders{this, "LBFolders"};
  ui::Label LabItems{this, "LabItems", "Plantillas"};
  ui::ListBox LBItems{this, "LBItems"};
  ui::Panel ToolBar{this, "ToolBar"};
  ui::SpeedButton SBNewFolder{&ToolBar, "SBNewFolder", "Nueva carpeta"};
  ui::SpeedButton SBMove{&ToolBar, "SBMove", "Mover"};
  ui::SpeedButton SBCopy{&ToolBar, "SBCopy", "Copiar"};
  ui::SpeedButton SBRename{&ToolBar, "SBRename", "Renombrar"};
  ui::SpeedButton SBDelete{&ToolBar, "SBDelete", "Borrar"};
  ui::SpeedButton SBImport{&ToolBar, "SBImport", "Importar"};
  ui::SpeedButton SBExport{&ToolBar, "SBExport", "Exportar"};
  ui::SpeedButton SBPreview{&ToolBar, "SBPreview", "Vista previa"};
  ui::SpeedButton SBDesign{&ToolBar, "SBDesign", "Disenar"};
  ui::Label LabInfo{this, "LabInfo"};
  ui::Image PageImage{this, "PageImage"};
  ui::BitBtn BitBtnClose{this, "BitBtnClose", "Cerrar"};

 private:
  void ShowPicture();
  bool AskName(const std::string& caption, std::string& name);

  std::unique_ptr<TemplateLibrary> library_;
  std::vector<TemplateFolder> folders_;  // as LBFolders lists them, after "(todas)" and "(sin carpeta)"
  std::vector<TemplateEntry> entries_;   // as LBItems lists them
  std::string pictureFolder_;            // a private folder for the page picture
  ReportDb db_;
  std::function<int()> operRank_;        // the signed-in operator's rank
};

// The data dictionary: the tables the data folder holds, by name, and the
// fields of one of them as the folder has them.
std::vector<std::string> DictionaryTables(const ReportDb& db);
std::vector<std::string> DictionaryFields(const ReportDb& db, const std::string& table);

// The editor of one template: its bands (groups added as a header and a
// footer on a field), the items of the band chosen, and the chosen item's
// place, size, text, field, calculation, lines and picture; beside them the
// data dictionary, whose field chosen goes into the item's field; below,
// the SQL of the template's own data set (rank kDataSetRank to change it).
// On the right, the page itself (Page): the bands and items drawn to scale,
// moved and sized with the mouse or the arrow keys; what is chosen there is
// chosen in the lists and boxes, and back. Every change, made on the page or
// through the boxes, is a step that Undo and Redo (Ctrl+Z, Ctrl+Y on the
// page) take back and forth.
class TRepDesignerF : public ui::Form {
 public:
  TRepDesignerF(TemplateLibrary& library, const std::string& name, std::function<int()> operRank = {});
  ~TRepDesignerF() override;

  void LBBandsClick(ui::Component*);
  void LBItemsClick(ui::Component*);
  void SBAddClick(ui::Component*);       // an item of the kind in CBKind
  void SBDeleteItemClick(ui::Component*);
  void SBApplyClick(ui::Component*);     // place, size, text, field of the item chosen
  void SBPictureClick(ui::Component*);   // the picture file of an image item
  void SBSaveClick(ui::Component*);
  void SBPreviewClick(ui::Component*);
  void SBBandHeightClick(ui::Component*);  // the height of the band chosen
  // A band of the kind in CBBandKind; a group is a header before the
  // detail and a footer after it, on the field in EdGroupField.
  void SBAddBandClick(ui::Component*);
  void SBDeleteBandClick(ui::Component*);  // the band chosen (a group: both its bands)
  void CBTableChange(ui::Component*);      // the dictionary's fields of the table chosen
  void LBFieldsClick(ui::Component*);      // the field chosen becomes the item's field
  // The SQL typed becomes the template's data set once it runs read-only;
  // its fields then fill the field list. An empty text takes the data set
  // away (the form that prints the template gives the records).
  void SBDataSqlClick(ui::Component*);
  void PageChange(ui::Component*);  // a drag, a key, undo or redo on the page
  void PageSelect(ui::Component*);  // what is chosen on the page
  void SBUndoClick(ui::Component*);
  void SBRedoClick(ui::Component*);
  // The columns the detail and group bands flow into: their count, their
  // width (0: the printable width shared), the gap between them and their
  // order (down each column, or across as labels).
  void SBColumnsClick(ui::Component*);

  const rpt::Template& Layout() const { return t_; }
  // The template differs from the one last loaded or saved (changes all
  // undone leave nothing to save).
  bool Modified() const { return rpt::TemplateToJson(t_) != saved_; }

  ui::Label LabBands{this, "LabBands", "Bandas"};
  ui::ListBox LBBands{this, "LBBands"};
  ui::Label LabBandH{this, "LabBandH", "Alto de banda"};
  ui::Edit EdBandH{this, "EdBandH"};
  ui::SpeedButton SBBandHeight{this, "SBBandHeight", "Aplicar"};
  ui::Label LabItems{this, "LabItems", "Elementos"};
  ui::ListBox LBItems{this, "LBItems"};
  ui::ComboBox CBKind{this, "CBKind"};
  ui::SpeedButton SBAdd{this, "SBAdd", "Agregar"};
  ui::SpeedButton SBDeleteItem{this, "SBDeleteItem", "Quitar"};
  ui::Label LabX{this, "LabX", "X (mm)"};
  ui::Edit EdX{this, "EdX"};
  ui::Label LabY{this, "LabY", "Y (mm)"};
  ui::Edit EdY{this, "EdY"};
  ui::Label LabW{this, "LabW", "Ancho"};
  ui::Edit EdW{this, "EdW"};
  ui::Label LabH{this, "LabH", "Alto"};
  ui::Edit EdH{this, "EdH"};
  ui::Label LabText{this, "LabText", "Texto"};
  ui::Edit EdText{this, "EdText"};
  ui::Label LabFormula{this, "LabFormula", "Formula"};
  ui::Edit EdFormula{this, "EdFormula"};  // a calculation's own formula over the record's fields
  ui::Label LabField{this, "LabField", "Campo"};
  ui::Edit EdField{this, "EdField"};
  ui::Label LabSize{this, "LabSize", "Letra (pt)"};
  ui::Edit EdFontSize{this, "EdFontSize"};
  ui::CheckBox CBBold{this, "CBBold", "Negrita"};
  ui::Label LabMemo{this, "LabMemo", "Lineas"};
  ui::Memo MemoLines{this, "MemoLines"};
  ui::Label LabBandKind{this, "LabBandKind", "Nueva banda"};
  ui::ComboBox CBBandKind{this, "CBBandKind"};
  ui::Label LabGroup{this, "LabGroup", "Campo del grupo"};
  ui::Edit EdGroupField{this, "EdGroupField"};
  ui::SpeedButton SBAddBand{this, "SBAddBand", "Agregar banda"};
  ui::SpeedButton SBDeleteBand{this, "SBDeleteBand", "Quitar banda"};
  ui::Label LabDict{this, "LabDict", "Diccionario de datos"};
  ui::ComboBox CBTable{this, "CBTable"};
  ui::ListBox LBFields{this, "LBFields"};
  ui::Label LabSql{this, "LabSql", "Datos del reporte (SQL, solo SELECT)"};
  ui::Memo MemoSql{this, "MemoSql"};
  ui::SpeedButton SBDataSql{this, "SBDataSql", "Usar SQL"};
  ui::Label LabSqlInfo{this, "LabSqlInfo"};
  ui::Label LabPicture{this, "LabPicture"};
  ui::SpeedButton SBPicture{this, "SBPicture", "Imagen..."};
  ui::SpeedButton SBApply{this, "SBApply", "Aplicar"};
  ui::SpeedButton SBPreview{this, "SBPreview", "Vista previa"};
  ui::SpeedButton SBSave{this, "SBSave", "Guardar"};
  ui::BitBtn BitBtnClose{this, "BitBtnClose", "Cerrar"};
  ui::PageEditor Page{this, "Page"};
  ui::SpeedButton SBUndo{this, "SBUndo", "Deshacer"};
  ui::SpeedButton SBRedo{this, "SBRedo", "Rehacer"};
  ui::Label LabCols{this, "LabCols", "Columnas"};
  ui::Edit EdColCount{this, "EdColCount"};
  ui::Label LabColWidth{this, "LabColWidth", "Ancho"};
  ui::Edit EdColWidth{this, "EdColWidth"};
  ui::Label LabColGap{this, "LabColGap", "Separacion"};
  ui::Edit EdColGap{this, "EdColGap"};
  ui::ComboBox CBColOrder{this, "CBColOrder"};
  ui::SpeedButton SBColumns{this, "SBColumns", "Aplicar columnas"};

 private:
  void Touched();  // the boxes changed the template: a step on the page
  void ShowUndo();
  void ShowColumns();
  rpt::Band* Band();
  rpt::Item* Item();
  void ListItems();
  void ShowItem();
  void ListBands(int choose);

  TemplateLibrary& library_;
  std::function<int()> operRank_;  // the signed-in operator's rank
  std::string name_;
  rpt::Template t_;
  std::string saved_;  // the template as last loaded or saved, as its text
  bool syncing_ = false;  // the lists follow the page: they do not choose on it
};

// Registers TRepExplorerF with the program's forms.
void RegisterDesignerForms();

}  // namespace reports
