// The data grid: the records of a dataset in rows, one column per field.
//
// The record under the grid's cursor is always the dataset's current
// record: moving between rows scrolls the dataset, and the grid follows
// every scroll, edit, insert, post, cancel, delete and refresh made
// elsewhere. The grid holds the texts and colours of the rows it shows
// only (a window over the dataset, never a copy of it), read afresh when
// the dataset changes around the current record; the current row is read
// live while it is being edited.
//
// Typing in a cell puts the dataset into edit (through the data source's
// AutoEdit) and keeps the typed text in the cell until the cell is left,
// the row changes or the dataset posts; the text is then written to the
// field. Leaving the row posts a changed record (and drops an unchanged
// insert). Keys: Up and Down move between rows (Down on the last row
// appends one when editing is allowed), Ctrl+Home and Ctrl+End to the
// first and last record, Left and Right (and Tab with dgTabs) between
// columns, Home and End to the first and last column, Insert inserts, Ctrl+Delete deletes (asking
// first with dgConfirmDelete), Escape throws the typed text away and
// cancels the record's changes.
//
// Footers: OnUpdateFooter fires whenever the grid redraws after the data
// changed; the form sets each column's FooterValue in it. Colours and
// fonts: OnCalcCellColors fires for each cell drawn, with the dataset
// standing on that cell's record, so the handler reads the row's fields as
// usual.
//
// Attached editors: a column may name a control of the form as its
// editor (the form keeps it hidden; the grid draws and edits the cell
// through it). An edit gives the cell its key-press handler, maximum
// length, character case and password character; a bound check box makes
// the cell a check box (Space or a click toggles it between the box's
// checked and unchecked values); a bound combo box with a map list shows
// the shown part of the stored value and writes the stored value of the
// text typed.
//
// Multi-select (dgMultiSelect): Ctrl+click or Ctrl+Space toggles the
// current record in the selection, a plain click clears it; the selection
// is a list of bookmarks and survives scrolling.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/kdb_dataset_layer.h"
#include "platform/ui/component.h"

namespace ui {

// What a grid allows and shows, a bit set.
enum GridOption : unsigned {
  dgEditing = 1, dgAlwaysShowEditor = 2, dgTitles = 4, dgColumnResize = 8, dgTabs = 16,
  dgConfirmDelete = 32, dgCancelOnExit = 64, dgWordWrap = 128, dgShowFooter = 256,
  dgRowSelect = 512, dgMultiSelect = 1024
};
using GridOptions = unsigned;

// The question asked before a delete from the grid.
// The question before a grid or a navigator deletes a row, in the
// screen's language.
std::string GridDeleteQuestion();

class GridColumn {
 public:
  std::string FieldName;
  std::string Title;          // "" = the field's display label
  int Width = 64;             // pixels
  bool ReadOnly = false;
  // Numbers: "#,##0.00", "0.0 kg"... ('0' a digit always shown, '#' one
  // shown when needed, ',' thousands, '.' the decimals; text around kept).
  std::string DisplayFormat;
  std::string FooterValue;    // set by the form in OnUpdateFooter
  ui::Color Color = clNone;   // the cells' background when not selected; clNone = the grid's
  Control* Editor = nullptr;  // the attached editor (not owned), or none
};

// The colours and font style of one cell as drawn.
struct CellColors {
  Color Font = clWindowText;
  Color Background = clWindow;
  bool Bold = false, Italic = false, Underline = false;
  bool operator==(const CellColors&) const = default;
};

// Grids and charts move a dataset to read the records they draw and put it
// back where it was. The change the dataset announces when it is given back
// leaves every record as it was, so no control that draws follows it (two
// of them on one source would otherwise read each other's reads).
bool ReadingForDrawing();
class DrawingRead {
 public:
  DrawingRead();
  ~DrawingRead();
  DrawingRead(const DrawingRead&) = delete;
  DrawingRead& operator=(const DrawingRead&) = delete;
};

// A number in a display format: '0' a digit always shown, '#' one shown
// when needed, ',' thousands separators, '.' the decimals; the text before
// and after the digits stays as it is.
std::string FormatDisplayNumber(double value, const std::string& format);

class DBGrid : public Control {
 public:
  DBGrid(Component* parent, std::string name);
  ~DBGrid() override;

  // ---- binding and layout ----
  kdb::TDataSource* DataSource() const;
  void SetDataSource(kdb::TDataSource* source);
  kdb::TDataSet* DataSet() const;
  GridColumn& AddColumn(const std::string& fieldName, const std::string& title = {}, int width = 64);
  int ColumnCount() const { return int(columns_.size()); }
  GridColumn& Column(int i) { return columns_.at(std::size_t(i)); }
  GridColumn* ColumnByName(const std::string& fieldName);  // case-insensitive
  void ClearColumns();
  // The field of column i in the open dataset (null when closed or absent).
  kdb::TField* ColumnField(int i) const;

  GridOptions Options = dgEditing | dgTitles | dgColumnResize | dgConfirmDelete | dgCancelOnExit;
  int DefaultRowHeight = 18;
  ui::Color TitleColor = clBtnFace;
  ui::Color FooterColor = clBtnFace;
  ui::Color AlternatingRowColor = clNone;  // every other row; clNone = the grid's colour
  Property<bool> ReadOnly;
  // A picture file drawn behind the rows ("" = none); cells of the
  // window's colour let it show through.
  Property<std::string> BackgroundPicture;
  // The horizontal scroll bar under the rows (shown when the columns are
  // wider than the grid); off, the columns beyond the grid stay out of view.
  Property<bool> HorizontalScrollBar;
  // The frame around the grid; off, the rows sit flat on the window (a
  // window printed as a picture).
  Property<bool> Border;

  // ---- the cursor ----
  // Rows shown (the height less the title and footer rows).
  int VisibleRowCount() const;
  // Rows holding records in the window now, and the current record's row.
  int RowCount() const { return int(rows_.size()); }
  int Row() const { return row_; }
  // The window's row under a point at height y inside the grid (as a mouse
  // press gives it): -1 over the titles, the footer, or where no record is.
  int RowAt(int y) const;
  // The window's row `row` becomes the current record (the dataset scrolls
  // there), as a press on it does, without the focus or a click: what a
  // right press answered by the form does first, so that the form acts on
  // the row pointed at. False when no record is there or the move was
  // refused.
  bool GoToRow(int row);
  int SelectedIndex() const { return col_; }
  void SetSelectedIndex(int column);
  kdb::TField* SelectedField() const { return ColumnField(col_); }
  // The column whose field is named becomes the selected one.
  void SetSelectedField(const std::string& fieldName);
  // Text typed in the current cell and not yet written to the field.
  bool EditorModified() const { return editorModified_; }
  const std::string& EditorText() const { return editorText_; }

  // ---- what is drawn ----
  std::string TitleText(int column) const;
  std::string CellText(int row, int column) const;
  CellColors CellColorsAt(int row, int column) const;
  // A check box cell: 1 checked, 0 unchecked; -1 for any other cell.
  int CellCheckState(int row, int column) const;
  // The current cell shows its editor: the grid has the focus and the cell
  // can be edited, and the editor is always shown or text was typed.
  bool EditorShown() const;
  std::string FooterText(int column) const { return columns_.at(std::size_t(column)).FooterValue; }
  // The row's texts, column by column.
  std::vector<std::string> RowTexts(int row) const;
  // The text column `column` shows for the dataset's current record (its
  // format, a map list's shown words, a password column masked): what an
  // export of the grid writes.
  std::string ShownText(int column) const;
  // The window read again from the dataset, footers asked again.
  void Invalidate();

  // ---- events ----
  NotifyEvent OnUpdateFooter;
  using CalcCellColorsEvent =
      std::function<void(Component* Sender, kdb::TField* Field, bool Highlight, CellColors& Colors)>;
  CalcCellColorsEvent OnCalcCellColors;

  // ---- the user's hands ----
  // A click on a cell of the window: the focus, the row (the dataset
  // scrolls), then the column, then OnClick.
  void UserClickCell(int row, int column);
  // Replaces the current cell's text as if typed; written to the field
  // when the cell is left or the record posted.
  void UserEditCell(const std::string& text);
  // Writes the typed text to the field now (what leaving the cell does).
  void PostEditor();
  // A click with the keys held (Ctrl toggles the row in a multi-select grid).
  void UserClickCell(int row, int column, ShiftState shift);

  // ---- multi-select ----
  // The selected records, in the order they were selected (records deleted
  // since are left out).
  std::vector<kdb::TBookmark> SelectedRows() const;
  int SelectedCount() const { return int(SelectedRows().size()); }
  bool IsRowSelected(int row) const;
  // The current record joins, leaves or toggles its place in the selection.
  void SelectRecord();
  void UnselectRecord();
  void ToggleRecord();
  void ClearSelection();

  // Expires when the grid is destroyed (its widget may outlive it briefly).
  std::weak_ptr<const int> Lifetime() const { return lifetime_; }

  bool Focusable() const override { return true; }
  bool WantTabs() const override { return (Options & dgTabs) != 0; }
  void DefaultKeyDown(KeyCode& key, ShiftState shift) override;
  void DefaultChar(char32_t ch) override;
  void FocusLeaving() override;
  void FocusGained(bool byKeyboard) override;

 private:
  class Link;
  struct Cell {
    std::string text;
    CellColors colors;
    int check = -1;
  };
  struct RowCells {
    std::vector<Cell> cells;
    kdb::TBookmark bookmark;  // the row's record, for the selection
  };

  bool CanEditCell() const;
  bool StartEditing();
  void DiscardEditor();
  void LoadEditor();
  void MoveRow(int distance);
  void MoveColumn(int distance, bool wrapRows);
  void DeleteCurrent();
  RowCells ReadCurrentRow(int rowIndex);
  void ReadWindow();
  void RefreshCurrentRow();
  // Gives a new record its row; false when the dataset is not inserting.
  bool FollowInsert();
  void UpdateFooter();
  // Tells the widget, when there is one, to draw the grid again.
  void Repaint();
  // Link notifications.
  void DataSetChanged();
  void DataSetScrolled(int distance);
  void RecordChanged(kdb::TField* field);
  void StateChanged();
  void WriteEditor();
  // The value the typed text stands for (a map list's stored value).
  std::string StoredText(int column, const std::string& typed) const;
  // Text typed into a cell goes through the column's attached edit.
  bool PassEditorKey(char32_t& ch);
  void ToggleCheckCell();
  bool Selected(const kdb::TBookmark& b) const;

  std::unique_ptr<Link> link_;
  std::vector<GridColumn> columns_;
  std::vector<RowCells> rows_;  // the window: the rows shown, texts and colours
  int row_ = 0;                 // the current record's row in the window
  int col_ = 0;
  std::string editorText_;
  bool editorModified_ = false;
  bool inserting_ = false;      // the window holds a row for a new record
  std::vector<kdb::TBookmark> selected_;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace ui
