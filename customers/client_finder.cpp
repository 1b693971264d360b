/*
 * Looks clients up for the counter window, hands the chosen number back to it, prints bag tags and
 * moves a client to a new number. The finder's grid shows one of two lists: the window's own
 * last-name table, narrowed by a range on last names and a filter on first names, or a telephone
 * query. Its handlers read whichever list is showing, so a new action should ask the grid for its
 * data set. Results travel by writing into the window's entries before ModalResult closes the
 * form. The window's tables are shared, so the code cancels pending edits before locating in them.
 */
#include "customers/client_finder.h"

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/field_checks.h"
#include "app/operator_words.h"
#include "app/trim.h"
#include "customers/client_panel.h"
#include "customers/client_record.h"
#include "customers/customer_forms.h"
#include "customers/client_rules.h"
#include "platform/report/report.h"
#include "platform/report/template.h"
#include "platform/ui/more_events.h"
#include "platform/ui/dialogs.h"

namespace customers {

using app::Guarded;
using app::OpenIfClosed;

// Takes the first controller of the window whose run-time type is TClientPanel. The pointer is
// borrowed from pos.Controllers, and it is null when the window has no such panel, so callers must
// test it as ChooseClient does.
TClientPanel* PanelOf(app::TPosF& pos) {
  for (const auto& c : pos.Controllers)
    if (auto* panel = dynamic_cast<TClientPanel*>(c.get())) return panel;
  return nullptr;
}

TKeybAF::TKeybAF(app::TPosF* pos) : ui::Form("TKeybAF", "KeybAF"), pos_(pos) {
  Caption = "Busca Cliente";
  SetBounds(100, 60, 820, 640);
  Label1.SetBounds(12, 12, 100, 20);
  Edit2.SetBounds(12, 34, 220, 32);
  Label2.SetBounds(244, 12, 100, 20);
  MaskEdit1.SetBounds(244, 34, 160, 32);
  Label3.SetBounds(416, 12, 100, 20);
  Edit3.SetBounds(416, 34, 160, 32);
  for (ui::CustomEdit* e : std::initializer_list<ui::CustomEdit*>{&Edit2, &MaskEdit1, &Edit3}) e->Font.Size = 14;
  Edit2.CharCase = ui::CharCase::Upper;
  MaskEdit1.CharCase = ui::CharCase::Upper;
  wwDBGrid1.SetBounds(12, 80, 696, 330);
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGrid1.ReadOnly = true;
  wwDBGrid1.DefaultRowHeight = 24;
  // The order of these AddColumn calls matters: the grid's click handler compares SelectedIndex
  // with kChangeColumn, so a column added or moved before the last one means changing that
  // constant too.
  wwDBGrid1.AddColumn("LastNames", "Apellido", 220);
  wwDBGrid1.AddColumn("FirstName", "Nombre", 140);
  wwDBGrid1.AddColumn("Num", "Num", 120);
  wwDBGrid1.AddColumn("Num2", "Num2", 60);
  // "Click para cambio": every row reads "Cambio Inf" (a format without
  // digits shows as it stands); a click there opens the client's record.
  ui::GridColumn& change = wwDBGrid1.AddColumn("Num2", "Click para cambio", 120);
  change.DisplayFormat = "Cambio Inf";
  change.Color = ui::clRed;
  BtnBagTag.SetBounds(12, 586, 100, 44);
  BtnBagTag.OnClick = [this](ui::Component* s) { BagTagClick(s); };
  OKBtn.SetBounds(648, 590, 80, 36);
  CancelBtn.SetBounds(734, 590, 80, 36);
  // The on-screen keys, in two rows of thirteen, and the three others.
  Letters.OnKey = [this](char32_t c) { LetterKeyClick(char(c)); };
  LetterKeys = Letters.Keys;
  BtnEspa.SetBounds(12, 522, 160, 48);
  BtnLimpia.SetBounds(180, 522, 120, 48);
  BtnBack.SetBounds(308, 522, 100, 48);
  // Does for the on-screen keys what a typed space does in MaskEdit1KeyPress: it filters the list
  // by the first name entered so far and adds no character to the entry. The filter text is set
  // before filtering is turned on.
  BtnEspa.OnClick = [this](ui::Component*) {
    if (!MaskEdit1.Focused()) return;
    TblPatxLast->SetFilter(FirstNameFilter(MaskEdit1.Text()));
    TblPatxLast->SetFiltered(true);
  };
  BtnLimpia.OnClick = [this](ui::Component*) {
    if (MaskEdit1.Focused()) {
      MaskEdit1.Text = std::string();
      return;
    }
    // The entry is emptied before the range is cancelled, because Edit2Change sets a range of its
    // own; in the other order a range for the empty text could be left on the list.
    Edit2.Text = std::string();
    Guarded([&] { TblPatxLast->CancelRange(); });
  };
  BtnBack.OnClick = [this](ui::Component*) {
    if (MaskEdit1.Focused()) {
      MaskEdit1.Text = std::string();
      return;
    }
    // Bytes of the form 10xxxxxx continue a UTF-8 letter, so the cut steps back over them to the
    // letter's first byte. "PEÑ" is 4 bytes: the cut starts at 3, finds a continuation byte, stops
    // at 2, and "PE" remains.
    std::string t = Edit2.Text();
    if (t.empty()) return;
    // The last character, not the last byte of a letter such as Ñ.
    std::size_t cut = t.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
    Edit2.Text = t.substr(0, cut);
  };
  // Rows not selected show the client's class.
  wwDBGrid1.OnCalcCellColors = [this](ui::Component*, kdb::TField*, bool highlight, ui::CellColors& colors) {
    // Asked for at each call, since ShowList may have switched the grid between the table and the
    // query. A list without a Class field is left in the grid's own colours, and so is a row whose
    // class is none of the four letters.
    kdb::TDataSet* list = wwDBGrid1.DataSet();
    // The "Click para cambio" cells keep their red.
    if (highlight || !list || colors.Background == ui::clRed) return;
    kdb::TField* cls = list->FindField("Class");
    if (!cls) return;
    // Trailing blanks are cut first, so a padded value such as "Y  " still matches "Y".
    const std::string c = app::TrimRight(cls->AsString());
    if (c == "Y") colors.Background = ui::clYellow;
    else if (c == "O") colors.Background = ui::clMoneyGreen;
    else if (c == "G") colors.Background = ui::clGreen;
    else if (c == "R") colors.Background = ui::clRed;
  };
  CancelBtn.ModalResult = ui::mrCancel;

  // The table belongs to the window and is borrowed here, which is why FormClose has to clear it
  // again. The query and both data sources are the finder's own.
  TblPatxLast = pos_->TblPatxLast;
  tableSource_ = std::make_unique<kdb::TDataSource>();
  tableSource_->SetDataSet(TblPatxLast);
  QLastNnNum = std::make_unique<kdb::TKDBQuery>();
  // The query takes the table's session and database names, so a telephone search reads the same
  // database as the list by name.
  QLastNnNum->SetSessionName(TblPatxLast->SessionName());
  QLastNnNum->SetDatabaseName(TblPatxLast->DatabaseName());
  querySource_ = std::make_unique<kdb::TDataSource>();
  querySource_->SetDataSet(QLastNnNum.get());

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  Edit2.OnEnter = [this](ui::Component*) {
    // Only a filter to remove: the row the finder opened on stays.
    Guarded([&] {
      if (TblPatxLast->Filtered()) TblPatxLast->SetFiltered(false);
    });
    Edit2.Color = ui::clYellow;
    Edit2.Text = std::string();
  };
  Edit2.OnExit = [this](ui::Component*) { Edit2.Color = ui::clWindow; };
  Edit2.OnChange = [this](ui::Component* s) { Edit2Change(s); };
  Edit2.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k != '\r') return;
    // Zeroing the key marks Enter as handled, so it is not also treated as a character of the
    // entry.
    k = 0;
    MaskEdit1.SetFocus();
  };
  MaskEdit1.OnChange = [this](ui::Component* s) { MaskEdit1Change(s); };
  MaskEdit1.OnKeyPress = [this](ui::Component* s, char32_t& k) { MaskEdit1KeyPress(s, k); };
  Edit3.OnChange = [this](ui::Component* s) { Edit3Change(s); };
  Edit3.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k != '\r') return;
    k = 0;
    ChooseClient();
  };
  OKBtn.OnClick = [this](ui::Component*) { ChooseClient(); };
  // The client's record, invoices, lists and transactions; moves through
  // the list; the counter's last client again; the new-client help.
  SpeedButton4.SetBounds(420, 522, 90, 48);
  BtnFacturas.SetBounds(118, 586, 150, 44);
  BtnListado.SetBounds(272, 586, 190, 44);
  BtnTransacciones.SetBounds(466, 586, 176, 44);
  BtnNuevo.SetBounds(516, 522, 90, 48);
  SpeedButton5.SetBounds(716, 418, 46, 48);
  SpeedButton1.SetBounds(766, 418, 46, 48);
  SpeedButton7.SetBounds(716, 470, 46, 48);
  SpeedButton6.SetBounds(766, 470, 46, 48);
  Edit1.SetBounds(588, 34, 120, 32);
  Edit1.ReadOnly = true;
  Edit1.Visible = false;
  SpeedButton2.SetBounds(716, 522, 96, 48);
  SpeedButton2.Visible = false;
  SpeedButton4.OnClick = [this](ui::Component* s) { SpeedButton4Click(s); };
  // The moves go through MoveBy, so they work on either list. Twelve rows is close to one gridful:
  // 330 high at 24 a row gives 13.75 lines, with the titles taking part of that.
  SpeedButton5.OnClick = [this](ui::Component*) { MoveBy(-1); };
  SpeedButton1.OnClick = [this](ui::Component*) { MoveBy(1); };
  SpeedButton7.OnClick = [this](ui::Component*) { MoveBy(-12); };
  SpeedButton6.OnClick = [this](ui::Component*) { MoveBy(12); };
  // Reads the key of the current row and returns false when there is no row to read. The handlers
  // below capture this lambda by value, because the local variable itself ends with the
  // constructor.
  auto rowNumbers = [this](std::string& num, std::string& num2) {
    kdb::TDataSet* list = wwDBGrid1.DataSet();
    if (!list || !list->Active() || list->IsEmpty()) return false;
    num = list->FieldByName("Num").AsString();
    num2 = list->FieldByName("Num2").AsString();
    // A row without a client number (a blank line of the list) has no
    // tickets or transactions to show.
    return !num.empty();
  };
  BtnFacturas.OnClick = [this, rowNumbers](ui::Component*) {
    std::string num, num2;
    // The rank is tested first, so an operator below rank 3 gets no form whatever row is current.
    // The transactions button further down has no such test.
    if (pos_->OperRank < 3 || !rowNumbers(num, num2)) return;
    app::ShowForm("TInvByCliF", BtnFacturas.Caption(), {pos_, {{"Patvar", num}, {"PatVar2", num2}}});
  };
  BtnListado.OnClick = [this](ui::Component*) {
    if (pos_->OperRank < 3) return;
    app::ShowForm("TClientf", BtnListado.Caption(), {pos_, {}});
  };
  BtnTransacciones.OnClick = [this, rowNumbers](ui::Component*) {
    std::string num, num2;
    if (!rowNumbers(num, num2)) return;
    ShowClientTransactions(*pos_, BtnTransacciones.Caption(), num, true);
  };
  BtnNuevo.OnClick = [this](ui::Component*) {
    {
      // The inner block destroys the help form before the finder closes. By then its FormClose has
      // already put any number typed there into the window's client entry.
      auto help = ui::CreateForm<TAboutNewClF>(pos_);
      help->ShowModal();
    }
    // Closes as a cancel because no row was chosen. The focus then goes to the client number, so
    // that leaving that field looks up the number the help form may have written.
    ModalResult = ui::mrCancel;
    pos_->wwDBECliNum.FocusIfCan();
  };
  SpeedButton2.OnClick = [this](ui::Component*) {
    pos_->wwDBECliNum.Text = pos_->NumCLHolder;
    ModalResult = ui::mrOk;
  };
  wwDBGrid1.OnDblClick = [this](ui::Component*) { ChooseClient(); };
  // A click on a row chooses the client; in "Click para cambio" it opens
  // the client's record instead.
  wwDBGrid1.OnClick = [this](ui::Component* s) {
    if (wwDBGrid1.SelectedIndex() == kChangeColumn) SpeedButton4Click(s);
    else ChooseClient();
  };
  // A right click on the grid opens the record of a client, as "Click para
  // cambio" does: the row under the pointer becomes the current one first,
  // as a list's right click does everywhere, so the record opened is the
  // one pointed at and never the row that happened to be current.
  ui::OnMouseDown(wwDBGrid1) = [this](ui::Component* s, ui::MouseButton b, ui::ShiftState, int, int y) {
    if (b != ui::MouseButton::Right) return;
    const int row = wwDBGrid1.RowAt(y);
    if (row >= 0 && !wwDBGrid1.GoToRow(row)) return;
    SpeedButton4Click(s);
  };
  wwDBGrid1.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k != '\r') return;
    k = 0;
    ChooseClient();
  };
}

// The grid lets go of its data source before the members that own the sources and the query are
// destroyed; otherwise it could still point at a source that is gone.
TKeybAF::~TKeybAF() {
  wwDBGrid1.SetDataSource(nullptr);
  Guarded([&] { QLastNnNum->Close(); });
}

// Points the grid at the query's source for the telephone search and at the table's source for
// anything else. The source is assigned only when it differs, so calling this on every keystroke
// does not reattach the grid.
void TKeybAF::ShowList(kdb::TDataSet* list) {
  kdb::TDataSource* wanted = list == QLastNnNum.get() ? querySource_.get() : tableSource_.get();
  if (wwDBGrid1.DataSource() != wanted) wwDBGrid1.SetDataSource(wanted);
}

// The letter goes to the first name when that entry has the focus and to the last name in every
// other case, even from the telephone entry. It is added at the end of the text, wherever the
// caret stands.
void TKeybAF::LetterKeyClick(char letter) {
  ui::CustomEdit& entry = MaskEdit1.Focused() ? static_cast<ui::CustomEdit&>(MaskEdit1) : Edit2;
  entry.Text = entry.Text() + std::string(1, letter);
}

// Clears what an earlier use left on the shared table, then chooses the way to search from the
// length of the window's number. Four characters are taken as the end of a telephone and passed to
// Edit3; anything else opens the list by name.
void TKeybAF::FormShow(ui::Component*) {
  Guarded([&] {
    TblPatxLast->Close();
    TblPatxLast->SetFiltered(false);
    TblPatxLast->SetFilter(std::string());
  });
  Edit3.Text = std::string();
  const std::string typed = pos_->wwDBECliNum.Text();
  if (typed.size() == 4) {
    Edit3.SetFocus();
    // Edit3Change is the handler that runs the telephone search and shows its rows, so this path
    // returns without opening the table.
    Edit3.Text = typed;
    return;
  }
  OpenIfClosed(*TblPatxLast);
  ShowList(TblPatxLast);
  std::int64_t number = 0;
  // A number that reads as whole places the list on that client; other text leaves the row it
  // opened on.
  if (WholeNumber(typed, number)) Guarded([&] { TblPatxLast->Locate("Num", kdb::TKDBVariant::Int64(number), 0); });
  // The counter's last client, to take again.
  const bool last = pos_->NumCLHolder > " .";
  // The test above is by text order: an empty or blank holder sorts before " .", while a digit
  // sorts after a blank. So "555" counts as a last client and "   " does not.
  Edit1.Visible = last;
  SpeedButton2.Visible = last;
  Edit1.Text = last ? pos_->NumCLHolder : std::string();
  Edit2.SetFocus();
}

void TKeybAF::FormClose(ui::Component*, ui::CloseAction&) {
  // Shown for four digits of a telephone, the finder never opens its list
  // by name (FormShow left it closed, its filter cleared): nothing to put
  // back, and a range cannot be cancelled on a closed table.
  if (!TblPatxLast->Active()) return;
  // The filter and range are removed while the table is still open, so the window gets back a
  // closed table with no restriction from this search.
  Guarded([&] {
    TblPatxLast->SetFiltered(false);
    TblPatxLast->SetFilter(std::string());
    TblPatxLast->CancelRange();
    TblPatxLast->Close();
  });
}

void TKeybAF::Edit2Change(ui::Component*) {
  OpenIfClosed(*TblPatxLast);
  ShowList(TblPatxLast);
  // Both ends of the range come from the typed start, so the list holds the last names between
  // that text and LastNameRangeEnd's bound. The table is opened first, because a range needs an
  // open table.
  const std::string start = Edit2.Text();
  TblPatxLast->SetRange({kdb::TKDBVariant::String(start)}, {kdb::TKDBVariant::String(LastNameRangeEnd(start))});
}

void TKeybAF::MaskEdit1Change(ui::Component*) {
  OpenIfClosed(*TblPatxLast);
  ShowList(TblPatxLast);
  if (MaskEdit1.Text().empty()) return;
  // The range already holds the last names typed: the first row of it whose
  // first name begins with the entry.
  const std::string want = MaskEdit1.Text();
  // Walks the rows of the range from the top and tests each first name at position 0 only: "MA"
  // matches "MARIA" but not "EMMA". The return leaves just the lambda, with the table on the
  // match; with no match the list goes back to its first row.
  Guarded([&] {
    for (TblPatxLast->First(); !TblPatxLast->Eof(); TblPatxLast->Next())
      if (TblPatxLast->FieldByName("FirstName").AsString().rfind(want, 0) == 0) return;
    TblPatxLast->First();
  });
}

void TKeybAF::MaskEdit1KeyPress(ui::Component*, char32_t& Key) {
  if (Key == '\r') {
    Key = 0;
    ChooseClient();
    return;
  }
  // Filtering starts at a space or once more than three bytes are in the entry, so a short start
  // merely moves the row through MaskEdit1Change. With "ANA" entered, a space filters on "ANA";
  // without a space, the filter waits until the entry holds four.
  if (Key == ' ' || MaskEdit1.Text().size() > 3) {
    TblPatxLast->SetFilter(FirstNameFilter(MaskEdit1.Text()));
    TblPatxLast->SetFiltered(true);
  }
}

void TKeybAF::Edit3Change(ui::Component*) {
  // Nothing is searched before the third character. From then on each change runs the query again,
  // with the last and first names entered so far as further conditions.
  if (Edit3.Text().size() <= 2) return;
  ShowList(QLastNnNum.get());
  RunTelephoneSearch(*QLastNnNum, Edit2.Text(), MaskEdit1.Text(), Edit3.Text());
}

void TKeybAF::MoveBy(int rows) {
  kdb::TDataSet* list = wwDBGrid1.DataSet();
  if (!list || !list->Active()) return;
  Guarded([&] { list->MoveBy(rows); });
}

// Opens the client's record for operators of rank 3 and above. It serves the button, the click on
// the change column and the right click alike, so its checks on rank and on an empty list cover
// all three.
void TKeybAF::SpeedButton4Click(ui::Component*) {
  if (pos_->OperRank <= 2) return;
  kdb::TDataSet* list = wwDBGrid1.DataSet();
  if (!list || !list->Active() || list->IsEmpty()) return;
  changev = "C";
  std::int64_t num = 0;
  WholeNumber(list->FieldByName("Num").AsString(), num);
  const int num2 = list->FieldByName("Num2").AsInteger();
  auto record = ui::CreateForm<TEnterClF>(pos_, num, num2, true);
  record->ShowModal();
  // The key is read from the record form's own table after it closes, since it may end on another
  // client than the one it opened on. It must be copied before reset() destroys the form and that
  // table.
  const std::int64_t shown = record->TblPat->FieldByName("Num").AsLargeInt();
  const int shown2 = record->TblPat->FieldByName("Num2").AsInteger();
  record.reset();
  Guarded([&] {
    // Refresh brings in what was changed in the record, and Locate then puts the list back on the
    // client last shown. Both key fields are needed because Num2 tells apart rows with the same
    // Num.
    TblPatxLast->Refresh();
    TblPatxLast->Locate("Num;Num2", {kdb::TKDBVariant::Int64(shown), kdb::TKDBVariant::Integer(shown2)}, 0);
  });
}

// Copies the current row's key to the window and closes with mrOk. With no row to read, both
// strings stay empty, so the window's number is cleared and the form still closes as chosen. The
// values are copied first because FormClose closes the table.
void TKeybAF::ChooseClient() {
  kdb::TDataSet* list = wwDBGrid1.DataSet();
  std::string num, num2;
  if (list && list->Active() && !list->IsEmpty()) {
    num = list->FieldByName("Num").AsString();
    num2 = list->FieldByName("Num2").AsString();
  }
  pos_->wwDBECliNum.Text = num;
  if (TClientPanel* panel = PanelOf(*pos_)) panel->EdPatnum2.Text = num2;
  ModalResult = ui::mrOk;
}

namespace {

// The bag tag: a page 215.9 mm by 88.9 mm with 6.35 mm margins.
constexpr const char* kBagTag = R"({
  "format": 1, "title": "Bag Tag",
  "page": {"width": 215.9, "height": 88.9, "margins": [6.35, 6.35, 6.35, 6.35]},
  "bands": [{"kind": "detail", "name": "Detail", "height": 70, "items": [
    {"kind": "text", "name": "Name", "x": 0, "y": 0, "w": 200, "h": 10, "font": {"size": 20, "bold": true}},
    {"kind": "text", "name": "Addr1", "x": 0, "y": 12, "w": 200, "h": 7, "font": {"size": 12}},
    {"kind": "text", "name": "Addr2", "x": 0, "y": 20, "w": 200, "h": 7, "font": {"size": 12}},
    {"kind": "text", "name": "NumText", "x": 0, "y": 29, "w": 100, "h": 9, "font": {"size": 18, "bold": true}},
    {"kind": "barcode", "name": "Bar1", "x": 0, "y": 40, "w": 150, "h": 26, "symbology": "code39",
     "showText": false}
  ]}]
})";

}  // namespace

void TKeybAF::BagTagClick(ui::Component*) {
  kdb::TDataSet* list = wwDBGrid1.DataSet();
  if (!list || !list->Active() || list->IsEmpty()) return;
  const std::int64_t num = list->FieldByName("Num").AsLargeInt();
  const int num2 = list->FieldByName("Num2").AsInteger();
  kdb::TKDBTable& pat = *pos_->wwTBLPat;
  // The tag is printed from the window's client table, not from the list. Cancel drops an edit in
  // progress there, Refresh gets the stored values, and the table is left on this client. If the
  // client is not found, nothing is printed.
  OpenIfClosed(pat);
  pat.Cancel();
  pat.Refresh();
  if (!pat.Locate("Num;Num2", {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(num2)}, 0)) return;
  // The names given to Component must match those in the template. Its items fit the page: the
  // margins leave 203.2 by 76.2 mm, the widest item takes 200, and the bar code ends at 40 + 26 =
  // 66 within the 70 mm band.
  rpt::Report rep(rpt::ParseTemplate(kBagTag, "ppBagRep"));
  const std::string last = app::TrimRight(pat.FieldByName("LastNames").AsString());
  rep.Component("Name").Caption = last + ", " + pat.FieldByName("FirstName").AsString();
  rep.Component("Addr1").Caption = pat.FieldByName("Addr1").AsString();
  rep.Component("Addr2").Caption = pat.FieldByName("Addr2").AsString();
  rep.Component("NumText").Caption = std::to_string(num);
  // The bar code carries the same digits as NumText, without Num2. Its own text is switched off in
  // the template, so the number is printed once.
  rep.Component("Bar1").Caption = std::to_string(num);
  rep.Print();
}

// Searches a table the caller owns, so that table must outlive the dialog and be in last-name
// order for FindNearest to work. With follow given, choosing a row also moves the window's client
// table to it; without it, the caller reads the chosen row from the list.
TPatLookDlg::TPatLookDlg(kdb::TKDBTable& list, const std::string& start, app::TPosF* follow)
    : ui::Form("TPatLookDlg", "wwPatLookDlg"), list_(list), source_(std::make_unique<kdb::TDataSource>()) {
  Caption = "Busca por Apellido";
  SetBounds(160, 100, 560, 460);
  EdSearch.SetBounds(12, 12, 300, 30);
  EdSearch.Font.Size = 14;
  EdSearch.CharCase = ui::CharCase::Upper;
  EdSearch.AutoSelect = false;  // the letter typed at the counter starts the name
  Grid.SetBounds(12, 50, 536, 350);
  Grid.Options = ui::dgTitles | ui::dgRowSelect;
  Grid.ReadOnly = true;
  Grid.AddColumn("LastNames", "Apellidos", 200);
  Grid.AddColumn("FirstName", "Nombre", 130);
  Grid.AddColumn("Num", "Num", 110);
  Grid.AddColumn("Num2", "Num2", 60);
  OKBtn.SetBounds(340, 412, 100, 34);
  OKBtn.ModalResult = ui::mrOk;
  OKBtn.Default = true;
  CancelBtn.SetBounds(448, 412, 100, 34);
  CancelBtn.ModalResult = ui::mrCancel;
  CancelBtn.Cancel = true;
  Guarded([&] {
    OpenIfClosed(list_);
    // A list left in edit or insert is put back to browsing, so the search does not start with a
    // change pending.
    if (list_.State() != kdb::dsBrowse) list_.Cancel();
  });
  source_->SetDataSet(&list_);
  Grid.SetDataSource(source_.get());
  // The typed start of the last names, located as it grows.
  EdSearch.OnChange = [this](ui::Component*) {
    const std::string typed = EdSearch.Text();
    if (typed.empty()) return;
    // The list is in last-name order: the nearest name at or after the
    // typed start.
    Guarded([&] { list_.FindNearest({kdb::TKDBVariant::String(typed)}); });
  };
  Grid.OnDblClick = [this](ui::Component*) { ModalResult = ui::mrOk; };
  if (follow)
    OnClose = [this, follow](ui::Component*, ui::CloseAction&) {
      if (ModalResult() != ui::mrOk || !list_.Active() || list_.IsEmpty()) return;
      // The key is copied before the window's table is touched. That table's filter is then turned
      // off, since it could hide the client that Locate has to find.
      const std::int64_t num = list_.FieldByName("Num").AsLargeInt();
      const int num2 = list_.FieldByName("Num2").AsInteger();
      Guarded([&] {
        kdb::TKDBTable& pat = *follow->wwTBLPat;
        OpenIfClosed(pat);
        pat.Cancel();
        pat.SetFiltered(false);
        pat.Locate("Num;Num2", {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(num2)}, 0);
      });
    };
  // Set last, when the change handler and the data source are in place, so that a starting letter
  // can already move the list.
  EdSearch.Text = start;
  SetActiveControl(&EdSearch);
}

TPatLookDlg::~TPatLookDlg() { Grid.SetDataSource(nullptr); }

TChangeCNF::TChangeCNF(app::TPosF* pos) : ui::Form("TChangeCNF", "ChangeCNF"), pos_(pos) {
  Caption = "Cambiar Numero Cliente";
  SetBounds(200, 150, 420, 260);
  Label1.SetBounds(12, 16, 120, 20);
  wwDBEdit1.SetBounds(140, 12, 150, 28);
  LabName.SetBounds(140, 44, 270, 20);
  Label2.SetBounds(12, 76, 120, 20);
  wwDBEdit2.SetBounds(140, 72, 150, 28);
  CheckBox1.SetBounds(12, 112, 160, 24);
  CheckBox1.Checked = true;
  Label3.SetBounds(180, 108, 140, 36);
  Edit1.SetBounds(330, 112, 60, 28);
  OKBtn.SetBounds(200, 200, 90, 36);
  OKBtn.Enabled = false;
  CancelBtn.SetBounds(300, 200, 90, 36);
  CancelBtn.ModalResult = ui::mrCancel;
  // Entering the old number disables OK, and wwDBEdit1Exit enables it again once the number is
  // found. This keeps OK tied to a number that was looked up.
  wwDBEdit1.OnEnter = [this](ui::Component*) { OKBtn.Enabled = false; };
  wwDBEdit1.OnExit = [this](ui::Component* s) { wwDBEdit1Exit(s); };
  CheckBox1.OnClick = [this](ui::Component*) {
    Edit1.Visible = CheckBox1.Checked();
    Label3.Visible = CheckBox1.Checked();
  };
  OKBtn.OnClick = [this](ui::Component* s) { OKBtnClick(s); };
  BtnBusca.SetBounds(300, 12, 110, 28);
  BtnBusca.OnClick = [this](ui::Component* s) { BuscaClick(s); };
  SetActiveControl(&wwDBEdit1);
}

TChangeCNF::~TChangeCNF() = default;

// Picks the old number from a separate table, so browsing does not move the window's own rows. The
// LastNK index is set before opening because the dialog searches by last name. The inner block
// ends the dialog while its table still exists.
void TChangeCNF::BuscaClick(ui::Component*) {
  auto list = SiblingTable(*pos_->wwTBLPat, "pat");
  list->SetIndexName("LastNK");
  Guarded([&] { list->Open(); });
  {
    TPatLookDlg dlg(*list, "");
    if (dlg.ShowModal() != ui::mrOk || !list->Active() || list->IsEmpty()) return;
  }
  wwDBEdit1.Text = list->FieldByName("Num").AsString();
  Guarded([&] {
    // wwDBEdit1Exit cancels this inserted row before it looks the number up.
    pos_->wwTblPatL->Cancel();
    pos_->wwTblPatL->Insert();
  });
  // The focus returns to the entry so that a picked number passes through the same check on
  // leaving as a typed one.
  wwDBEdit1.SetFocus();
}

void TChangeCNF::wwDBEdit1Exit(ui::Component*) {
  // Cancel must stay reachable: without this test, an empty or unknown number would pull the focus
  // back and the dialog could not be left by that button.
  if (FocusTarget() == &CancelBtn) return;
  if (wwDBEdit1.Text().empty()) {
    wwDBEdit1.SetFocus();
    return;
  }
  std::int64_t number = 0;  // a client number: ten digits with the area code
  const std::string t = wwDBEdit1.Text();
  bool found = false;
  kdb::TKDBTable& pat = *pos_->wwTblPatL;
  Guarded([&] {
    OpenIfClosed(pat);
    pat.Cancel();
    // Text that is not a whole number fails the first half, so no lookup is made. The search uses
    // Num alone, so the name shown is that of the row found for it, whatever its Num2.
    found = WholeNumber(t, number) && pat.Locate("Num", kdb::TKDBVariant::Int64(number), 0);
  });
  LabName.Caption = found ? pat.FieldByName("LastNames").AsString() + ", " + pat.FieldByName("FirstName").AsString()
                          : std::string();
  OKBtn.Enabled = found;
  if (!found) wwDBEdit1.SetFocus();
}

// Checks the new number, then the old one, then the renumbering rules, and changes data only when
// all three pass. Each refusal returns with the dialog still open; ModalResult is set only after
// RenumberClient has succeeded.
void TChangeCNF::OKBtnClick(ui::Component*) {
  // The new number is a client number like any other: as many digits as the
  // shop's setting gives them, refused whole (never cut) when it has more.
  int digits = 7;
  // Seven digits stand if the setting cannot be read; otherwise the shop's AreaCode value decides
  // the length.
  Guarded([&] {
    OpenIfClosed(*pos_->wwTblSys);
    digits = app::ClientNumberDigits(pos_->wwTblSys->FieldByName("AreaCode").AsInteger());
  });
  const app::FieldCheck check = app::ClientNumberField(Label2.Caption(), digits);
  std::string why = app::Refusal(check, wwDBEdit2.Text());
  std::int64_t oldNum = 0, newNum = 0;
  if (why.empty() && !WholeNumber(wwDBEdit2.Text(), newNum))
    why = Label2.Caption() + ": " + app::InScreenLanguage("escriba el numero nuevo del cliente.",
                                                         "type the client's new number.");
  if (!why.empty()) {
    ui::ShowMessage(why);
    if (wwDBEdit2.CanFocus()) wwDBEdit2.SetFocus();
    return;
  }
  if (!WholeNumber(wwDBEdit1.Text(), oldNum)) {
    // OK is enabled only once the old number was found; typed over since.
    OKBtn.Enabled = false;
    if (wwDBEdit1.CanFocus()) wwDBEdit1.SetFocus();
    return;
  }
  kdb::TKDBDatabase* db = pos_->wwTBLPat->Database();
  // Built from the text and not from newNum, so leading zeros are kept: "555" and "0123456" give
  // "555-0123456". With the box unticked it is empty.
  const std::string telephone = CheckBox1.Checked() ? Edit1.Text() + "-" + wwDBEdit2.Text() : std::string();
  // The window's tables let go of their rows while the numbers move.
  Guarded([&] {
    pos_->wwTBLPat->Cancel();
    pos_->wwTblPatL->Cancel();
    pos_->wwTBLInv->Cancel();
  });
  // The rules say why a renumbering is refused in the shop's words; the
  // screen says it in its language.
  const std::string refusal = db ? RenumberRefusal(*db, oldNum, newNum) : std::string();
  if (!refusal.empty()) {
    // The Spanish texts are matched whole against what RenumberRefusal returns, so a change of
    // wording there must be repeated here. A refusal with no match is shown as it came.
    const std::pair<const char*, const char*> english[] = {
        {"El numero nuevo es el mismo", "The new number is the same"},
        {"Cliente no existe", "No such client"},
        {"El numero nuevo ya es de otro cliente", "The new number is already another client's"}};
    std::string shown = refusal;
    for (const auto& [es, en] : english)
      if (refusal == es) shown = app::InScreenLanguage(es, en);
    ui::ShowMessage(shown);
    return;
  }
  try {
    // Without a database the rules above were skipped and gave no refusal, so the case is raised
    // here and reported by the same handler as a failed renumbering.
    if (!db) throw std::runtime_error("no database");
    RenumberClient(*db, oldNum, newNum, telephone);
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
    return;
  }
  Guarded([&] {
    // The rows on screen still hold the old number until both tables are read again.
    pos_->wwTBLPat->Refresh();
    pos_->wwTblPatL->Refresh();
  });
  ModalResult = ui::mrOk;
}

// ---- the new-client help ----

TAboutNewClF::TAboutNewClF(app::TPosF* pos) : ui::Form("TAboutNewClF", "AboutNewClF"), pos_(pos) {
  Caption = "About";
  SetBounds(200, 120, 460, 330);
  Memo1.SetBounds(12, 12, 430, 210);
  Memo1.ReadOnly = true;
  Memo1.TabStop = false;
  for (const char* line : {"Esto es solo una pantalla de Ayuda.",
                           "Para crear un cliente nuevo:",
                           "1. En la pantalla principal escriba el numero de",
                           "   telefono del cliente en el numero de cliente.",
                           "2. El sistema pregunta si desea crearlo;",
                           "   conteste que si y escriba sus datos.",
                           "3. Un cliente sin telefono: presione F5 en el",
                           "   numero de cliente para un numero nuevo.",
                           "El numero escrito abajo pasa al numero de",
                           "cliente de la pantalla principal al cerrar.",
                           "Use el numero de telefono del cliente."})
    Memo1.Lines.Add(line);
  MaskEdit1.SetBounds(12, 234, 160, 28);
  MaskEdit1.Font.Size = 14;
  BitBtn1.SetBounds(342, 250, 100, 36);
  BitBtn1.ModalResult = ui::mrOk;
  // Escape presses this button too. FormClose does not look at ModalResult, so a typed number is
  // passed on however the form is closed.
  BitBtn1.Cancel = true;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  MaskEdit1.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k != '\r') return;
    k = 0;
    ModalResult = ui::mrOk;
  };
}

void TAboutNewClF::FormShow(ui::Component*) { MaskEdit1.SetFocus(); }

void TAboutNewClF::FormClose(ui::Component*, ui::CloseAction&) {
  // Something typed in the first place (the entry keeps its blanks): the
  // number goes to the window, where leaving the field looks it up.
  const std::string typed = MaskEdit1.Text();
  // By text order, "7" and " 7" come after " .", but "  7" with two leading blanks comes before it
  // and is taken as nothing typed. The number is trimmed only after this test.
  if (typed > " .") pos_->wwDBECliNum.Text = app::Trim(typed);
}

}  // namespace customers
