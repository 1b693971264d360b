/*
 * Draws a dataset as a window of rows and lets the user move, edit, select and delete through it.
 * The data source's notifications arrive through DBGrid::Link and end in ReadWindow or
 * RefreshCurrentRow, which cache texts, colours and bookmarks in rows_; painting and hit tests
 * work from that cache. row_ is the cursor's place in the window and has to match the dataset's
 * current record, so moves go through the dataset and come back as DataSetScrolled. Typed text
 * waits in editorText_ while editorModified_ is set, and must be written with PostEditor or
 * dropped with DiscardEditor before the row or column changes. Reading the window moves the
 * dataset itself, so a shared counter silences the grids' links meanwhile.
 */
#include "platform/ui/db_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/dataset/kdb_text.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/localizer.h"
#include "platform/ui/typed_input.h"

namespace ui {

namespace {

bool SameName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

// With no semicolon, find gives npos and substr returns the whole string, so a single value needs
// no special case.
std::string FirstOf(const std::string& values) { return values.substr(0, values.find(';')); }

// A check box editor's reading of a field: one of its checked values
// (without regard to case), or a true boolean.
int CheckStateOf(const kdb::TField* field, const DBCheckBox& box) {
  // A null counts as unchecked even when the box lists an empty string among its checked values.
  if (!field || field->IsNull()) return 0;
  if (field->DataType() == kdb::ftBoolean) return field->AsBoolean() ? 1 : 0;
  const std::string v = field->AsString();
  std::size_t start = 0;
  // Walks the semicolon-separated list: with "Y;S" the field text "s" fails against "Y", then
  // matches "S" and gives 1. On the last value end is npos, and substr cuts the oversized length
  // to what is left.
  for (;;) {
    const std::size_t end = box.ValueChecked.find(';', start);
    if (SameName(box.ValueChecked.substr(start, end - start), v)) return 1;
    if (end == std::string::npos) return 0;
    start = end + 1;
  }
}

// A map list's items are "shown<TAB>stored".
std::string ShownPart(const std::string& item) { return item.substr(0, item.find('\t')); }

DBComboBox* MapListOf(Control* editor) {
  auto* combo = dynamic_cast<DBComboBox*>(editor);
  return combo && combo->MapList ? combo : nullptr;
}

// Repeats the password character once per character, not per byte, so an accented letter in UTF-8
// does not lengthen the mask.
std::string Masked(const std::string& text, const std::string& passwordChar) {
  std::string out;
  for (std::size_t i = Utf8Length(text); i > 0; --i) out += passwordChar;
  return out;
}

bool IsNumberType(kdb::TFieldType t) {
  using namespace kdb;
  return t == ftSmallint || t == ftInteger || t == ftWord || t == ftFloat || t == ftCurrency ||
         t == ftBCD || t == ftLargeint || t == ftAutoInc;
}

}  // namespace

std::string GridDeleteQuestion() { return App().localizer().English() ? "Delete record?" : "Borrar el registro?"; }

// Splits the format into prefix, number picture and suffix, then builds the digits by hand.
// "#,##0.00" with -1234.5 has two decimals, one compulsory integer digit and grouping: the digits
// "1234.50" become "1,234.50" and the result is "-1,234.50".
std::string FormatDisplayNumber(double value, const std::string& format) {
  const auto isPart = [](char c) { return c == '0' || c == '#' || c == ',' || c == '.'; };
  const auto first = std::find_if(format.begin(), format.end(), isPart);
  // A format without any placeholder is plain text and is shown as it stands, whatever the value.
  if (first == format.end()) return format;
  // base() of the reverse search points one past the last placeholder, so body and suffix meet
  // without overlap or gap.
  const auto last = std::find_if(format.rbegin(), format.rend(), isPart).base();
  const std::string prefix(format.begin(), first), suffix(last, format.end());
  const std::string body(first, last);
  const auto dot = body.find('.');
  const std::string intPart = body.substr(0, dot);
  const std::string decPart = dot == std::string::npos ? std::string() : body.substr(dot + 1);
  // A '0' is a digit that must appear, a '#' one that may: "0.0##" gives a minimum of one decimal
  // and a maximum of three.
  const int minDecimals = int(std::count(decPart.begin(), decPart.end(), '0'));
  const int maxDecimals = int(std::count(decPart.begin(), decPart.end(), '0') +
                              std::count(decPart.begin(), decPart.end(), '#'));
  const int minInt = int(std::count(intPart.begin(), intPart.end(), '0'));
  const bool thousands = intPart.find(',') != std::string::npos;

  char buf[64];
  // Rounds to the most decimals allowed and works on the absolute value; the sign is decided at
  // the end, from the rounded digits.
  std::snprintf(buf, sizeof buf, "%.*f", maxDecimals, std::fabs(value));
  std::string digits(buf);
  std::string whole = digits.substr(0, digits.find('.'));
  std::string frac = maxDecimals > 0 ? digits.substr(digits.find('.') + 1) : std::string();
  while (int(frac.size()) > minDecimals && frac.back() == '0') frac.pop_back();
  // Without a '0' before the point a zero whole part disappears: 0.5 under "#.##" reads ".5", and
  // 0 reads as nothing.
  if (whole == "0" && minInt == 0) whole.clear();
  while (int(whole.size()) < minInt) whole.insert(whole.begin(), '0');
  if (thousands) {
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      // A comma goes in wherever the digits still to come are a multiple of three: for "1234567"
      // that is before index 1 and index 4, giving "1,234,567".
      if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
      grouped += whole[i];
    }
    whole = grouped;
  }
  std::string out = whole;
  if (!frac.empty()) out += "." + frac;
  // The minus needs a nonzero digit left after rounding: -0.004 under "0.00" reads "0.00", not
  // "-0.00".
  const bool negative = value < 0 && out.find_first_of("123456789") != std::string::npos;
  // The sign stands between the prefix and the digits, so -5 under "$0.00" reads "$-5.00".
  return prefix + (negative ? "-" : "") + out + suffix;
}

namespace {

// The column's own format wins for numbers, days and times; next comes a map list's shown text,
// and last the field's usual text. A stored value that no map item has falls through to that last
// case, so it stays visible.
std::string FieldText(const kdb::TField* field, const GridColumn& column) {
  if (!field || field->IsNull()) return {};
  if (!column.DisplayFormat.empty() && IsNumberType(field->DataType()))
    return FormatDisplayNumber(field->AsFloat(), column.DisplayFormat);
  // A day or a time shown in the column's own format ("dd/mm/yyyy", "hh:nn").
  if (!column.DisplayFormat.empty() && (field->DataType() == kdb::ftDate || field->DataType() == kdb::ftTime ||
                                        field->DataType() == kdb::ftDateTime))
    return FormatFieldText(*field, column.DisplayFormat);
  if (DBComboBox* combo = MapListOf(column.Editor)) {
    const std::string stored = field->AsString();
    for (int i = 0; i < combo->Items.Count(); ++i)
      if (SameName(combo->StoredValue(i), stored)) return ShownPart(combo->Items[i]);
  }
  // A day reads as the date boxes and pickers show it (day first), not in
  // the engine's stored text form; a time of day keeps its own text.
  return ShownFieldText(*field);
}

std::string PasswordCharOf(const GridColumn& column) {
  auto* edit = dynamic_cast<CustomEdit*>(column.Editor);
  return edit ? edit->PasswordChar() : std::string();
}

bool IsDayType(kdb::TFieldType t) { return t == kdb::ftDate || t == kdb::ftDateTime; }

}  // namespace

namespace {
// A counter rather than a flag, because reads can nest: an inner one that ends must not let the
// links speak while an outer one is still moving its dataset.
int drawingReads = 0;  // grids and charts reading their records now
}  // namespace

bool ReadingForDrawing() { return drawingReads > 0; }
// The constructor and destructor keep the count balanced, so a read that throws still releases it
// when the object goes out of scope.
DrawingRead::DrawingRead() { ++drawingReads; }
DrawingRead::~DrawingRead() { --drawingReads; }

// The grid's link to its data source: every notification goes to the grid,
// except those of a grid's own reading of its rows.
class DBGrid::Link : public kdb::TDataLink {
 public:
  explicit Link(DBGrid& grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override { if (Follow()) grid_.DataSetChanged(); }
  void DataSetChanged() override { if (Follow()) grid_.DataSetChanged(); }
  void DataSetScrolled(int distance) override { if (Follow()) grid_.DataSetScrolled(distance); }
  void RecordChanged(kdb::TField* field) override { if (Follow()) grid_.RecordChanged(field); }
  void EditingChanged() override { if (Follow()) grid_.StateChanged(); }
  void UpdateData() override { if (Follow()) grid_.WriteEditor(); }
  // Without this test the moves made in ReadWindow could come back as DataSetScrolled and start
  // another ReadWindow. The counter is shared, so the links of other grids stay quiet too.
  bool Follow() const { return !ReadingForDrawing(); }

 private:
  DBGrid& grid_;
};

DBGrid::DBGrid(Component* parent, std::string name)
    : Control(parent, std::move(name)), ReadOnly(this, Prop::ReadOnly, false),
      BackgroundPicture(this, Prop::Picture, std::string()),
      HorizontalScrollBar(this, Prop::Style, true), Border(this, Prop::Style, true),
      link_(std::make_unique<Link>(*this)) {
  Color.SetSilently(clWindow);
}

DBGrid::~DBGrid() = default;

kdb::TDataSource* DBGrid::DataSource() const { return link_->DataSource(); }

void DBGrid::SetDataSource(kdb::TDataSource* source) {
  // Typed text belongs to a field of the old source, so it is dropped, not written, before the
  // link changes.
  DiscardEditor();
  link_->SetDataSource(source);
  DataSetChanged();
}

kdb::TDataSet* DBGrid::DataSet() const { return link_->DataSet(); }

GridColumn& DBGrid::AddColumn(const std::string& fieldName, const std::string& title, int width) {
  GridColumn c;
  c.FieldName = fieldName;
  c.Title = title;
  c.Width = width;
  columns_.push_back(std::move(c));
  // The rows are read again at once so that their cells match the columns. This happens before the
  // caller can set an editor or format through the returned reference; those show from the next
  // read on.
  Invalidate();
  return columns_.back();
}

GridColumn* DBGrid::ColumnByName(const std::string& fieldName) {
  for (GridColumn& c : columns_)
    if (SameName(c.FieldName, fieldName)) return &c;
  return nullptr;
}

void DBGrid::ClearColumns() {
  // Has to come before the columns go: writing the text later would look up a column by col_.
  DiscardEditor();
  columns_.clear();
  col_ = 0;
  Invalidate();
}

kdb::TField* DBGrid::ColumnField(int i) const {
  // Null stands for a bad index, a closed dataset or, from FindField, an unknown name; callers
  // such as FieldText show that as an empty cell.
  if (i < 0 || i >= ColumnCount() || !link_->Active()) return nullptr;
  return DataSet()->FindField(columns_[std::size_t(i)].FieldName);
}

// Title and footer each take one row's height: 200 pixels with rows of 20 and both shown leave
// 160, so 8 rows. The result is at least 1, which keeps the clamps to VisibleRowCount() - 1 valid.
int DBGrid::VisibleRowCount() const {
  int h = Height();
  if (Options & dgTitles) h -= DefaultRowHeight;
  if (Options & dgShowFooter) h -= DefaultRowHeight;
  return std::max(1, h / std::max(1, DefaultRowHeight));
}

// With titles and rows of 20 pixels, y = 45 is (45 - 20) / 20 = row 1. The title bar and the space
// below the last filled row both give -1.
int DBGrid::RowAt(int y) const {
  const int top = (Options & dgTitles) ? DefaultRowHeight : 0;
  if (y < top) return -1;
  const int row = (y - top) / std::max(1, DefaultRowHeight);
  return row < std::min(RowCount(), VisibleRowCount()) ? row : -1;
}

bool DBGrid::GoToRow(int row) {
  if (!EnabledChain() || row < 0 || row >= RowCount()) return false;
  if (row != row_) MoveRow(row - row_);
  // MoveRow may drop a blank new row instead of moving, or the dataset may refuse, so success is
  // judged by where row_ ended up.
  return row == row_;
}

void DBGrid::SetSelectedIndex(int column) {
  if (column < 0 || column >= ColumnCount() || column == col_) return;
  // Must run before col_ changes, since WriteEditor finds its field through the selected column.
  // If the field refuses the value by throwing, the selection stays where it was.
  PostEditor();
  col_ = column;
  Repaint();
}

void DBGrid::SetSelectedField(const std::string& fieldName) {
  for (int i = 0; i < ColumnCount(); ++i)
    if (SameName(columns_[std::size_t(i)].FieldName, fieldName)) return SetSelectedIndex(i);
}

std::string DBGrid::TitleText(int column) const {
  const GridColumn& c = columns_.at(std::size_t(column));
  if (!c.Title.empty()) return c.Title;
  if (kdb::TField* f = ColumnField(column)) return f->DisplayLabel();
  return c.FieldName;
}

std::string DBGrid::CellText(int row, int column) const {
  // Text being typed covers the cached text of its cell, masked like the stored value, until it is
  // written or dropped.
  if (row == row_ && column == col_ && editorModified_) {
    const std::string mask = PasswordCharOf(columns_.at(std::size_t(column)));
    return mask.empty() ? editorText_ : Masked(editorText_, mask);
  }
  return rows_.at(std::size_t(row)).cells.at(std::size_t(column)).text;
}

CellColors DBGrid::CellColorsAt(int row, int column) const {
  return rows_.at(std::size_t(row)).cells.at(std::size_t(column)).colors;
}

int DBGrid::CellCheckState(int row, int column) const {
  return rows_.at(std::size_t(row)).cells.at(std::size_t(column)).check;
}

bool DBGrid::EditorShown() const {
  return Focused() && CanEditCell() && ((Options & dgAlwaysShowEditor) || editorModified_);
}

std::string DBGrid::ShownText(int column) const {
  const GridColumn& c = columns_.at(std::size_t(column));
  // Reads the current record's field directly, so neither the cached row nor text still being
  // typed plays a part.
  std::string text = FieldText(ColumnField(column), c);
  if (const std::string mask = PasswordCharOf(c); !mask.empty()) text = Masked(text, mask);
  return text;
}

std::vector<std::string> DBGrid::RowTexts(int row) const {
  std::vector<std::string> out;
  for (int c = 0; c < ColumnCount(); ++c) out.push_back(CellText(row, c));
  return out;
}

void DBGrid::Invalidate() { DataSetChanged(); }

// ---- reading the window ----

DBGrid::RowCells DBGrid::ReadCurrentRow(int rowIndex) {
  // Reads the record the dataset stands on now; rowIndex merely tells where it will be drawn, for
  // the stripes and the current cell test. The caller must have moved the dataset first.
  RowCells row;
  kdb::TDataSet* ds = DataSet();
  // A record being edited or inserted gets an empty bookmark, which the selection and click code
  // take as having no record to go back to.
  if (ds && ds->State() == kdb::dsBrowse) row.bookmark = ds->GetBookmark();
  const bool selected = !row.bookmark.empty() && Selected(row.bookmark);
  for (int i = 0; i < ColumnCount(); ++i) {
    kdb::TField* f = ColumnField(i);
    const GridColumn& column = columns_[std::size_t(i)];
    Cell cell;
    cell.text = FieldText(f, column);
    if (auto* box = dynamic_cast<DBCheckBox*>(column.Editor)) cell.check = CheckStateOf(f, *box);
    if (const std::string mask = PasswordCharOf(column); !mask.empty()) cell.text = Masked(cell.text, mask);
    cell.colors.Font = Font.Color();
    cell.colors.Bold = Font.Bold();
    cell.colors.Italic = Font.Italic();
    cell.colors.Underline = Font.Underline();
    // Colours are laid in rising priority: stripe or grid colour, column colour, selection, then
    // the handler, which has the last word. Stripes follow the place in the window, so a record's
    // stripe can change as the grid scrolls.
    cell.colors.Background =
        (rowIndex % 2 == 1 && AlternatingRowColor != clNone) ? AlternatingRowColor : Color();
    if (column.Color != clNone) cell.colors.Background = column.Color;
    if (selected) {
      cell.colors.Background = clHighlight;
      cell.colors.Font = clWhite;
    }
    if (OnCalcCellColors) OnCalcCellColors(this, f, selected || (rowIndex == row_ && i == col_), cell.colors);
    row.cells.push_back(std::move(cell));
  }
  return row;
}

// Refills rows_ around the current record and sets row_ to its place, keeping the cursor on the
// same screen row where it can. While a record is edited it falls back to the current row alone.
void DBGrid::ReadWindow() {
  kdb::TDataSet* ds = DataSet();
  if (!ds || !link_->Active() || ds->IsEmpty()) {
    rows_.clear();
    row_ = 0;
    return;
  }
  if (ds->State() != kdb::dsBrowse) {
    // The dataset cannot move while a record is edited: the other rows stay
    // as they were read, the current one is read live.
    RefreshCurrentRow();
    return;
  }
  const int visible = VisibleRowCount();
  // row_ may lie beyond the window after the grid became shorter, so it is brought back inside
  // before it serves as a distance.
  const int wanted = std::clamp(row_, 0, visible - 1);
  // The grid moves the dataset to read its neighbours and puts it back:
  // nobody else is told, and the scroll events stay quiet meanwhile.
  const kdb::TBookmark home = ds->GetBookmark();
  // The moves below change both end flags, so their values are kept here to be re-established once
  // the cursor is back.
  const bool wasBof = ds->Bof(), wasEof = ds->Eof();
  ++drawingReads;
  ds->DisableControls();
  auto before = std::move(ds->BeforeScroll);
  auto after = std::move(ds->AfterScroll);
  // A moved-from std::function is not guaranteed to be empty, so both are cleared explicitly.
  ds->BeforeScroll = nullptr;
  ds->AfterScroll = nullptr;
  // The handlers go back before EnableControls, and the counter drops after it, so notices sent on
  // enabling do not make the grids read again. The counter also drops when EnableControls throws;
  // otherwise every grid would stay deaf.
  const auto restore = [&] {
    ds->BeforeScroll = std::move(before);
    ds->AfterScroll = std::move(after);
    try {
      ds->EnableControls();
    } catch (...) {
      --drawingReads;
      throw;
    }
    --drawingReads;
  };
  try {
    // Where the window starts: `wanted` rows above the current one when
    // there are that many, more when too few rows follow to fill it.
    const int above = -ds->MoveBy(-wanted);
    // MoveBy's result is the signed number of records really moved. Take six records, the cursor
    // on the fifth, row_ 2 and five visible rows: above is 2, the dataset stands on record 3, and
    // three more follow, so count is 4.
    const int count = 1 + ds->MoveBy(visible - 1);
    int total = count;
    row_ = above;
    if (count < visible && above == wanted) {
      const int m = ds->MoveBy(-(visible - 1));
      // The same example continued: stepping back 4 from record 6 gives m = -4 and a window
      // starting at record 2. row_ becomes 2 - 3 + 4 = 3 and total 5, so record 5 is still the
      // current row.
      row_ = above - (count - 1) - m;
      total = 1 - m;
    } else {
      // The window is full, or the start of the data was reached, so the top found first stands;
      // go back to it for reading.
      ds->MoveBy(-(count - 1));
    }
    std::vector<RowCells> rows;
    for (int i = 0; i < total; ++i) {
      if (i > 0) ds->MoveBy(1);
      rows.push_back(ReadCurrentRow(i));
    }
    // Reading ended on the last row. With row_ 3 and total 5 this steps back one record, to the
    // one the user was on.
    ds->MoveBy(row_ - (total - 1));
    // Back on the record, the dataset says again whether it stands at an end.
    // (A step toward an end that finds no record sets its flag and clears
    // the other; one that moves is taken back.)
    if (ds->Eof() != wasEof && ds->MoveBy(wasEof ? 1 : -1) != 0) ds->MoveBy(wasEof ? -1 : 1);
    if (ds->Bof() != wasBof && ds->MoveBy(wasBof ? -1 : 1) != 0) ds->MoveBy(wasBof ? 1 : -1);
    rows_ = std::move(rows);
  } catch (...) {
    // A drawing handler that fails leaves the dataset where the user had it.
    try {
      ds->GotoBookmark(home);
    } catch (...) {
      // Ignored: the first failure is the one that goes on to the caller.
    }
    restore();
    throw;
  }
  restore();
}

void DBGrid::RefreshCurrentRow() {
  // An edit can be reported before any row was read, for instance a new record in an empty
  // dataset; there must be one row to hold it.
  if (rows_.empty()) rows_.push_back({});
  row_ = std::clamp(row_, 0, int(rows_.size()) - 1);
  rows_[std::size_t(row_)] = ReadCurrentRow(row_);
}

void DBGrid::UpdateFooter() {
  if (OnUpdateFooter && link_->Active()) OnUpdateFooter(this);
}

// ---- notifications ----

bool DBGrid::FollowInsert() {
  // Returns true when the dataset is inserting and the new row is already shown, false when the
  // caller must read the rows itself. inserting_ makes the row open once, although several
  // notifications can arrive for one insert.
  kdb::TDataSet* ds = DataSet();
  if (!ds || !link_->Active() || ds->State() != kdb::dsInsert) {
    inserting_ = false;
    return false;
  }
  if (!inserting_) {
    // A new record: a row of its own, at the cursor for an insert, after
    // the last row for an append.
    inserting_ = true;
    DiscardEditor();
    const int visible = VisibleRowCount();
    // At the end of the data the new row goes last, and a full window loses its top row. Otherwise
    // it takes the cursor's place: rows A, B, C with row_ 1 become A, new, B, C, and the bottom
    // row falls out if there are too many.
    if (ds->Eof()) {
      if (int(rows_.size()) >= visible) rows_.erase(rows_.begin());
      rows_.push_back({});
      row_ = int(rows_.size()) - 1;
    } else {
      row_ = std::clamp(row_, 0, int(rows_.size()));
      rows_.insert(rows_.begin() + row_, RowCells{});
      if (int(rows_.size()) > visible) rows_.pop_back();
    }
  }
  RefreshCurrentRow();
  return true;
}

void DBGrid::DataSetChanged() {
  // Bookmarks mean nothing once the dataset is closed, so the selection goes with it.
  if (!link_->Active()) selected_.clear();
  if (!FollowInsert()) ReadWindow();
  UpdateFooter();
  Repaint();
}

// Announces a change of content without reading anything; callers bring rows_ up to date first.
void DBGrid::Repaint() { PropertyChanged(Prop::Items); }

void DBGrid::DataSetScrolled(int distance) {
  DiscardEditor();
  // With 8 visible rows and row_ 6, a move of 5 gives 7: the cursor stops at the bottom row and
  // ReadWindow fills the window above it.
  row_ = std::clamp(row_ + distance, 0, VisibleRowCount() - 1);
  ReadWindow();
  Repaint();
}

void DBGrid::RecordChanged(kdb::TField* field) {
  (void)field;
  if (!link_->Active()) return;
  // Just the current row is read again, since a field change concerns the current record; a new
  // record takes the insert path instead.
  if (!FollowInsert()) RefreshCurrentRow();
  UpdateFooter();
  Repaint();
}

void DBGrid::StateChanged() {
  kdb::TDataSet* ds = DataSet();
  // Once the dataset has left editing, by cancel or post, text still in the cell has no record to
  // go to.
  if (!ds || !link_->Editing()) DiscardEditor();
  FollowInsert();
  Repaint();
}

void DBGrid::WriteEditor() {
  // Reached from PostEditor and from the link's UpdateData, so a second call after a successful
  // write finds nothing to do.
  if (!editorModified_) return;
  kdb::TField* f = SelectedField();
  if (!f) return DiscardEditor();
  StoreTyped(*f, StoredText(col_, editorText_));  // a refused value keeps the typed text
  editorModified_ = false;
  editorText_.clear();
}

// The reverse of the map list step in FieldText: an item "Yes<TAB>Y" turns typed "yes" into its
// stored value. Text that matches no shown part is passed on as typed, for the field to judge.
std::string DBGrid::StoredText(int column, const std::string& typed) const {
  if (DBComboBox* combo = MapListOf(columns_.at(std::size_t(column)).Editor))
    for (int i = 0; i < combo->Items.Count(); ++i)
      if (SameName(ShownPart(combo->Items[i]), typed)) return combo->StoredValue(i);
  return typed;
}

// ---- editing ----

bool DBGrid::CanEditCell() const {
  // Grid, link, column, field and dataset must all allow a change. Calculated fields are excluded
  // too, and an unknown field name counts as not editable.
  if (!(Options & dgEditing) || ReadOnly() || !link_->Active() || link_->ReadOnly()) return false;
  if (col_ < 0 || col_ >= ColumnCount() || columns_[std::size_t(col_)].ReadOnly) return false;
  kdb::TField* f = SelectedField();
  return f && !f->ReadOnly() && !f->Calculated() && DataSet()->CanModify();
}

bool DBGrid::StartEditing() {
  if (!CanEditCell()) return false;
  kdb::TDataSet* ds = DataSet();
  // An empty dataset has no record to edit, so typing in it starts a new one.
  if (ds->State() == kdb::dsBrowse && ds->IsEmpty()) ds->Append();
  if (ds->State() == kdb::dsEdit || ds->State() == kdb::dsInsert) return true;
  return link_->Edit();
}

void DBGrid::LoadEditor() {
  kdb::TField* f = SelectedField();
  // The value as typed, not as displayed (a map list's shown text, though,
  // and a day as it is typed back: day first, to the minute).
  const GridColumn& column = columns_[std::size_t(col_)];
  if (f && (MapListOf(column.Editor) || (IsDayType(f->DataType()) && column.DisplayFormat.empty())))
    editorText_ = FieldText(f, column);
  else editorText_ = f ? f->AsString() : std::string();
}

void DBGrid::DiscardEditor() {
  // Touches the typed text alone; the field and the dataset's state stay as they are.
  editorModified_ = false;
  editorText_.clear();
}

// Moves typed text into the field; it does not post the record. Outside edit and insert the field
// cannot take it, so it is dropped.
void DBGrid::PostEditor() {
  if (!editorModified_) return;
  kdb::TDataSet* ds = DataSet();
  if (!ds || (ds->State() != kdb::dsEdit && ds->State() != kdb::dsInsert)) return DiscardEditor();
  WriteEditor();
}

void DBGrid::UserEditCell(const std::string& text) {
  // Has to come before the text is set: starting an insert can notify the grid, and FollowInsert
  // and StateChanged may discard the editor.
  if (!StartEditing()) return;
  editorText_ = text;
  editorModified_ = true;
  Repaint();
}

void DBGrid::UserClickCell(int row, int column) { UserClickCell(row, column, ssNone); }

void DBGrid::UserClickCell(int row, int column, ShiftState shift) {
  if (!EnabledChain()) return;
  if (!FocusForClick()) return;
  kdb::TDataSet* ds = DataSet();
  // A copy, because Cancel below can make the grid read rows_ again. It stays empty for the
  // current row and for a row without a bookmark, and both take the distance path.
  const kdb::TBookmark clicked =
      row != row_ && row >= 0 && row < int(rows_.size()) ? rows_[std::size_t(row)].bookmark : kdb::TBookmark{};
  if (!clicked.empty() && ds && link_->Active() && ds->State() == kdb::dsInsert && !ds->Modified() &&
      !editorModified_) {
    // Leaving a blank new row for another: dropping it moves the rows
    // below it and scrolls the window, so the record clicked is found by
    // its bookmark, never by its distance from the new row.
    ds->Cancel();
    // The record may have gone meanwhile; then the click ends here rather than choosing a
    // neighbour.
    if (!ds->BookmarkValid(clicked)) return;
    ds->GotoBookmark(clicked);
  } else {
    if (row != row_) MoveRow(row - row_);
    if (row != row_) return;  // the move was refused or dropped a new row
  }
  SetSelectedIndex(column);
  if (Options & dgMultiSelect) {
    // Ctrl+click marks or unmarks the record and stops, so it neither toggles a check box nor
    // raises OnClick; a plain click drops the whole selection first.
    if (shift & ssCtrl) return ToggleRecord();
    if (!selected_.empty()) ClearSelection();
  }
  // SetSelectedIndex ignores a column outside the grid, so this comparison keeps such a click from
  // toggling the column that was selected before.
  if (column == col_ && dynamic_cast<DBCheckBox*>(columns_.at(std::size_t(col_)).Editor)) ToggleCheckCell();
  // The cell click of the forms: on the row and column just chosen.
  if (OnClick) OnClick(this);
}

void DBGrid::ToggleCheckCell() {
  auto* box = dynamic_cast<DBCheckBox*>(columns_.at(std::size_t(col_)).Editor);
  if (!box || !StartEditing()) return;
  kdb::TField* f = SelectedField();
  // Read after StartEditing, which may have appended a record; the state to reverse is that of the
  // record now being edited.
  const bool checked = CheckStateOf(f, *box) == 1;
  DiscardEditor();
  if (f->DataType() == kdb::ftBoolean) f->SetAsBoolean(!checked);
  else f->SetAsString(FirstOf(checked ? box->ValueUnchecked : box->ValueChecked));
  Repaint();
}

// ---- multi-select ----

bool DBGrid::Selected(const kdb::TBookmark& b) const {
  // Compares through the dataset, for which two bookmarks of one record count as equal when
  // CompareBookmarks gives 0, whatever their contents.
  kdb::TDataSet* ds = DataSet();
  if (!ds) return false;
  for (const kdb::TBookmark& s : selected_)
    if (ds->CompareBookmarks(s, b) == 0) return true;
  return false;
}

std::vector<kdb::TBookmark> DBGrid::SelectedRows() const {
  std::vector<kdb::TBookmark> out;
  kdb::TDataSet* ds = DataSet();
  if (!ds || !link_->Active()) return out;
  // Records that have gone since they were marked are left out of the result, though their
  // bookmarks stay in selected_.
  for (const kdb::TBookmark& b : selected_)
    if (ds->BookmarkValid(b)) out.push_back(b);
  return out;
}

bool DBGrid::IsRowSelected(int row) const {
  const kdb::TBookmark& b = rows_.at(std::size_t(row)).bookmark;
  return !b.empty() && Selected(b);
}

void DBGrid::SelectRecord() {
  kdb::TDataSet* ds = DataSet();
  if (!ds || !link_->Active() || ds->IsEmpty() || ds->State() != kdb::dsBrowse) return;
  kdb::TBookmark b = ds->GetBookmark();
  if (Selected(b)) return;
  selected_.push_back(std::move(b));
  // The highlight is part of the cached cell colours, so a repaint alone would still show the old
  // ones.
  ReadWindow();
  Repaint();
}

void DBGrid::UnselectRecord() {
  kdb::TDataSet* ds = DataSet();
  if (!ds || !link_->Active() || ds->IsEmpty() || ds->State() != kdb::dsBrowse) return;
  const kdb::TBookmark b = ds->GetBookmark();
  const auto was = selected_.size();
  // Matches by CompareBookmarks, as Selected does, so what one finds the other removes.
  std::erase_if(selected_, [&](const kdb::TBookmark& s) { return ds->CompareBookmarks(s, b) == 0; });
  if (selected_.size() == was) return;
  ReadWindow();
  Repaint();
}

void DBGrid::ToggleRecord() {
  kdb::TDataSet* ds = DataSet();
  if (!ds || !link_->Active() || ds->IsEmpty() || ds->State() != kdb::dsBrowse) return;
  if (Selected(ds->GetBookmark())) UnselectRecord();
  else SelectRecord();
}

void DBGrid::ClearSelection() {
  if (selected_.empty()) return;
  selected_.clear();
  ReadWindow();
  Repaint();
}

void DBGrid::MoveRow(int distance) {
  kdb::TDataSet* ds = DataSet();
  if (!ds || !link_->Active() || distance == 0) return;
  // The text must reach the field of the record it was typed in before the cursor leaves; a
  // refused value that throws stops the move.
  PostEditor();
  if (distance > 0 && ds->State() == kdb::dsInsert && !ds->Modified()) {
    ds->Cancel();  // a blank new row is dropped, not followed by another
    return;
  }
  const int moved = ds->MoveBy(distance);
  // Going down from the last record opens a new one, provided that the current cell may be edited.
  // A page down that moves at least one record does not.
  if (moved == 0 && distance > 0 && ds->Eof() && CanEditCell()) ds->Append();
}

// With four columns, Tab in column 3 gives c = 4, so the grid moves one row down and selects
// column 0; Shift+Tab in column 0 goes up a row and to column 3. Without wrapRows the cursor stops
// at the edge.
void DBGrid::MoveColumn(int distance, bool wrapRows) {
  if (ColumnCount() == 0) return;
  int c = col_ + distance;
  if (c < 0 || c >= ColumnCount()) {
    if (!wrapRows) return;
    PostEditor();
    MoveRow(c < 0 ? -1 : 1);
    c = c < 0 ? ColumnCount() - 1 : 0;
  }
  SetSelectedIndex(c);
}

void DBGrid::DeleteCurrent() {
  kdb::TDataSet* ds = DataSet();
  // An empty or read-only grid or dataset is turned away before the question, so the user is not
  // asked about a delete that cannot happen.
  if (!ds || !link_->Active() || ds->IsEmpty() || ReadOnly() || !ds->CanModify()) return;
  if (!(Options & dgEditing)) return;
  if ((Options & dgConfirmDelete) &&
      MessageDlg(GridDeleteQuestion(), MsgType::Confirmation, mbOKCancel) != mrOk)
    return;
  // DataSetChanged does not drop typed text, so it must go here, before another record takes this
  // row.
  DiscardEditor();
  ds->Delete();
}

void DBGrid::DefaultKeyDown(KeyCode& key, ShiftState shift) {
  kdb::TDataSet* ds = DataSet();
  // A case that breaks has used the key, which is then set to 0; one that returns leaves it for
  // others to handle.
  switch (key) {
    case vk::Up: MoveRow(-1); break;
    case vk::Down: MoveRow(1); break;
    case vk::Prior: MoveRow(-VisibleRowCount()); break;
    case vk::Next: MoveRow(VisibleRowCount()); break;
    case vk::Home:
    case vk::End:
      if (shift & ssCtrl) {  // the first or last record
        if (!ds || !link_->Active()) return;
        PostEditor();
        // A new row left blank is dropped before jumping, the same rule as in MoveRow.
        if (ds->State() == kdb::dsInsert && !ds->Modified()) ds->Cancel();
        if (key == vk::Home) ds->First();
        else ds->Last();
      } else {
        // The distances lead exactly to column 0 or the last column; when already there the
        // distance is 0 and SetSelectedIndex does nothing.
        MoveColumn(key == vk::Home ? -col_ : ColumnCount() - 1 - col_, false);
      }
      break;
    case vk::Left: MoveColumn(-1, false); break;
    case vk::Right: MoveColumn(1, false); break;
    case vk::Tab: MoveColumn((shift & ssShift) ? -1 : 1, true); break;
    case vk::Insert:
      if (!ds || !CanEditCell()) return;
      PostEditor();
      ds->Insert();
      break;
    case vk::Delete:
      if (!(shift & ssCtrl)) return;
      DeleteCurrent();
      break;
    case vk::Escape:
      // Escape works in two steps: the first press drops the typed text, the next cancels the
      // record's edit or insert.
      if (editorModified_) {
        DiscardEditor();
        Repaint();
      }
      else if (ds && link_->Active() && (ds->State() == kdb::dsEdit || ds->State() == kdb::dsInsert)) ds->Cancel();
      else return;  // nothing to throw away: the key is the form's (a Cancel button, or closing it)
      break;
    default: return;
  }
  key = 0;
}

// The column's editor control supplies rules, not the typing: its key handler, letter case and
// length limit are applied here to text the grid holds. False means the key is used up and nothing
// may be typed.
bool DBGrid::PassEditorKey(char32_t& ch) {
  Control* editor = columns_.empty() ? nullptr : columns_.at(std::size_t(col_)).Editor;
  if (!editor || !CanEditCell()) return true;
  if (editor->OnKeyPress) editor->OnKeyPress(editor, ch);
  if (ch == 0) return false;
  auto* edit = dynamic_cast<CustomEdit*>(editor);
  if (!edit || ch < 32) return true;
  if (edit->CharCase() == CharCase::Upper) ch = kdb::UpperCaseChar(ch);
  if (edit->CharCase() == CharCase::Lower) ch = kdb::LowerCaseChar(ch);
  // Before the first key the count is 0 whatever the field holds, because that key replaces the
  // old value instead of adding to it.
  const std::size_t typed = editorModified_ ? Utf8Length(editorText_) : 0;
  // The editor's own limit comes first, then the field's; 0 from both means no limit.
  std::size_t limit = edit->MaxLength() > 0 ? std::size_t(edit->MaxLength()) : 0;
  if (kdb::TField* f = SelectedField(); limit == 0 && f) limit = FieldTextLimit(*f);
  if (limit == 0 || typed < limit) return true;
  // One more than the cell holds: that key is refused and said; what was
  // typed in the cell stays.
  ShowMessage(FullFieldMessage(limit));
  return false;
}

void DBGrid::DefaultChar(char32_t ch) {
  if (!PassEditorKey(ch)) return;
  if (ColumnCount() > 0 && dynamic_cast<DBCheckBox*>(columns_.at(std::size_t(col_)).Editor)) {
    if (ch == ' ') ToggleCheckCell();  // a check box cell takes no text
    return;
  }
  if (ch == 13) {
    // Enter stores the typed text in the field and leaves the record in edit.
    PostEditor();
    return;
  }
  if (ch != 8 && ch < 32) return;
  if (!StartEditing()) return;
  if (ch == 8) {
    // Backspace works on the existing value, while a character replaces it: in a cell holding
    // "abc" the first gives "ab", and typing x gives "x". Later keys continue from the typed text.
    if (!editorModified_) LoadEditor();
    Utf8PopBack(editorText_);
  } else {
    if (!editorModified_) editorText_.clear();
    Utf8Append(editorText_, ch);
  }
  editorModified_ = true;
  Repaint();
}

void DBGrid::FocusLeaving() {
  kdb::TDataSet* ds = DataSet();
  if (!ds || !link_->Active()) return;
  PostEditor();  // a value the field refuses keeps the focus in the cell
  // Comes after PostEditor, so text just typed has reached the field before the new row is judged
  // blank.
  if ((Options & dgCancelOnExit) && ds->State() == kdb::dsInsert && !ds->Modified()) ds->Cancel();
  if (Options & dgAlwaysShowEditor) Repaint();  // the editor goes with the focus
}

void DBGrid::FocusGained(bool) {
  if (Options & dgAlwaysShowEditor) Repaint();
}

}  // namespace ui
