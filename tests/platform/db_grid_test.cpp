// The data grid over real tables of a temporary data folder: a ticket's
// lines appended, edited and deleted through the grid with the footer
// totals and the row colours of the form's events; the grid's window
// following the dataset; a pending insert dropped when the grid is left;
// refused values and Escape.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dataset/kdb_table.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/report/export.h"
#include "platform/ui/testing.h"
#include "platform/ui/typed_input.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "tests/support/kdb_test_support.h"

namespace {

using Texts = std::vector<std::string>;

// A ticket's lines: a grid over them, a button to leave the grid to, the
// footer and colour handlers as the shop's ticket form has them.
class TLinesF : public ui::Form {
 public:
  explicit TLinesF(kdb::TKDBTable* lines, kdb::TKDBTable* sums)
      : ui::Form("TLinesF", "LinesF"), sums_(sums) {
    SetBounds(100, 100, 500, 300);
    Grid.SetBounds(8, 8, 480, 18 * 6);  // titles, footer and four rows
    Grid.Options = ui::dgEditing | ui::dgTitles | ui::dgTabs | ui::dgConfirmDelete |
                   ui::dgCancelOnExit | ui::dgShowFooter;
    Grid.AddColumn("Numi", "Cnt", 40);
    Grid.AddColumn("Desc", "Desc", 200);
    Grid.AddColumn("Chrg", "Precio", 60).DisplayFormat = "#,##0.00";
    Grid.AddColumn("ExtCalc", "Total", 70).DisplayFormat = "#,##0.00";
    Grid.AddColumn("Num", "", 60);
    OkBtn.SetBounds(8, 250, 75, 25);
    Grid.OnUpdateFooter = [this](ui::Component*) { UpdateFooter(); };
    Grid.OnCalcCellColors = [this](ui::Component*, kdb::TField* f, bool, ui::CellColors& c) {
      if (!f) return;
      // The whole row by a value of the record: dear lines on yellow.
      if (f->DataSet()->FieldByName("Chrg").AsFloat() > 1000) c.Background = ui::clYellow;
      if (f->FieldName() == "Desc" && f->AsString().rfind("--", 0) == 0) c.Font = ui::clRed;
      if (f->FieldName() == "Num") c.Background = ui::clRed;
    };
    DS.SetDataSet(lines);
    Grid.SetDataSource(&DS);
  }

  // Totals of the posted lines, read through a table of their own (the
  // grid's dataset stays where the user is).
  void UpdateFooter() {
    ++footerAsks;
    double total = 0;
    int pieces = 0;
    sums_->Refresh();
    for (sums_->First(); !sums_->Eof(); sums_->Next()) {
      total += sums_->FieldByName("Numi").AsInteger() * sums_->FieldByName("Chrg").AsFloat();
      pieces += sums_->FieldByName("Numi").AsInteger();
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", total);
    Grid.ColumnByName("ExtCalc")->FooterValue = buf;
    Grid.ColumnByName("Desc")->FooterValue = std::to_string(pieces);
  }

  kdb::TDataSource DS{nullptr};
  ui::DBGrid Grid{this, "wwDBGrid1"};
  ui::Button OkBtn{this, "OkBtn", "OK"};
  int footerAsks = 0;

 private:
  kdb::TKDBTable* sums_;
};

// A client's open tickets: a check box column storing "Yes"/"No", the
// payment type through a map list, the conveyor slot drawn through a
// password edit and a quantity edited through an attached edit.
class TTicketsF : public ui::Form {
 public:
  explicit TTicketsF(kdb::TDataSet* tickets) : ui::Form("TTicketsF", "TicketsF") {
    SetBounds(100, 100, 500, 300);
    Grid.SetBounds(8, 8, 480, 18 * 5);  // titles and four rows
    Grid.Options = ui::dgEditing | ui::dgTitles | ui::dgMultiSelect;
    SelEd.ValueChecked = "Yes;Y";
    SelEd.ValueUnchecked = "No";
    TypeEd.MapList = true;
    TypeEd.Items.Add("Visa\tVI");
    TypeEd.Items.Add("Efectivo\tCA");
    ConvEd.PasswordChar = "*";
    QtyEd.MaxLength = 3;
    QtyEd.CharCase = ui::CharCase::Upper;
    for (ui::Control* c : std::initializer_list<ui::Control*>{&SelEd, &TypeEd, &ConvEd, &QtyEd}) c->Visible = false;
    Grid.AddColumn("Selected", "Cobra?", 40).Editor = &SelEd;
    Grid.AddColumn("CardType", "FP", 60).Editor = &TypeEd;
    Grid.AddColumn("Conv", "Conv", 60).Editor = &ConvEd;
    Grid.AddColumn("Qty", "Cnt", 40).Editor = &QtyEd;
    Grid.AddColumn("Num", "Num", 60);
    QtyEd.OnKeyPress = [this](ui::Component* s, char32_t& k) {
      keysSeen += char(k);
      EXPECT_EQ(s, &QtyEd);
      if (k == '#') k = 0;
    };
    Grid.OnCalcCellColors = [](ui::Component*, kdb::TField* f, bool, ui::CellColors& c) {
      if (f && f->FieldName() == "Conv" && f->AsString() == "FAST") c.Bold = true;
    };
    DS.SetDataSet(tickets);
    Grid.SetDataSource(&DS);
  }
  kdb::TDataSource DS{nullptr};
  ui::DBCheckBox SelEd{this, "SelEd"};
  ui::DBComboBox TypeEd{this, "TypeEd"};
  ui::DBEdit ConvEd{this, "wwDBEdit7"};
  ui::DBEdit QtyEd{this, "wwDBENumi"};
  ui::DBGrid Grid{this, "wwDBGrid3"};
  std::string keysSeen;
};

class DBGridTest : public kdb::DataModuleTest {
 protected:
  void SetUp() override { MakeDataModule(dir.Path()); }
  void TearDown() override {
    form.reset();
    for (auto& p : h.Problems()) ADD_FAILURE() << p;
    DataModuleTest::TearDown();
  }
  kdb::TKDBTable* Table(const std::string& name) {
    auto* t = new kdb::TKDBTable(module);
    t->SetDatabaseName("vovovovav");
    t->SetTableName(name);
    return t;
  }
  // "visits": a day "Day" and a day and time "Stamp", then `more`, with
  // one row: 15 December 2026 at 09:05 and the values of `more`.
  struct VisitField {
    const char* name;
    kdb::TFieldType type;
    const char* value;
  };
  kdb::TKDBTable* VisitsTable(const std::vector<VisitField>& more) {
    kdb::TKDBTable* t = Table("visits");
    t->FieldDefs().Add("Day", kdb::ftDate);
    t->FieldDefs().Add("Stamp", kdb::ftDateTime);
    for (const VisitField& f : more)
      if (f.type == kdb::ftString) t->FieldDefs().Add(f.name, f.type, 10);
      else t->FieldDefs().Add(f.name, f.type);
    t->CreateTable();
    t->Open();
    t->Append();
    t->FieldByName("Day").SetAsString("2026-12-15");
    t->FieldByName("Stamp").SetAsString("2026-12-15 09:05:00");
    for (const VisitField& f : more) t->FieldByName(f.name).SetAsString(f.value);
    t->Post();
    return t;
  }
  // "invl": Num (the ticket), Numi (quantity), Desc, Chrg (unit charge),
  // and the calculated ExtCalc = Numi x Chrg.
  kdb::TKDBTable* Lines() {
    kdb::TKDBTable* t = Table("invl");
    t->FieldDefs().Add("Num", kdb::ftInteger);
    t->FieldDefs().Add("Numi", kdb::ftInteger);
    t->FieldDefs().Add("Desc", kdb::ftString, 30);
    t->FieldDefs().Add("Chrg", kdb::ftCurrency);
    t->CreateTable();
    t->AddField("ExtCalc", kdb::ftCurrency, 0, kdb::fkCalculated);
    t->OnCalcFields = [](kdb::TDataSet& d) {
      d.FieldByName("ExtCalc").SetAsFloat(d.FieldByName("Numi").AsInteger() * d.FieldByName("Chrg").AsFloat());
    };
    t->OnNewRecord = [](kdb::TDataSet& d) { d.FieldByName("Num").SetAsInteger(7); };
    t->Open();
    return t;
  }
  static void AddLine(kdb::TDataSet& t, int numi, const std::string& desc, double chrg) {
    t.Append();
    t.FieldByName("Numi").SetAsInteger(numi);
    t.FieldByName("Desc").SetAsString(desc);
    t.FieldByName("Chrg").SetAsFloat(chrg);
    t.Post();
  }
  TLinesF& MakeForm(kdb::TKDBTable* lines) {
    kdb::TKDBTable* sums = Table("invl");
    sums->Open();
    form = ui::CreateForm<TLinesF>(lines, sums);
    form->Show();
    return *form;
  }
  static Texts Column(ui::DBGrid& g, int column) {
    Texts out;
    for (int r = 0; r < g.RowCount(); ++r) out.push_back(g.CellText(r, column));
    return out;
  }

  ui::ScopedHeadless h;
  kdbtest::TempDir dir;
  std::unique_ptr<TLinesF> form;
};

TEST_F(DBGridTest, TicketLinesAppendedEditedAndDeletedWithFootersAndColours) {
  kdb::TKDBTable* lines = Lines();
  TLinesF& f = MakeForm(lines);
  ui::DBGrid& g = f.Grid;
  EXPECT_EQ(g.RowCount(), 0);
  EXPECT_EQ(g.TitleText(1), "Desc");
  EXPECT_EQ(g.TitleText(4), "Num") << "a column without a title shows the field's label";

  // Typing into the empty grid starts the first line; Tab writes the cell.
  g.SetFocus();
  f.Type("2\t");
  EXPECT_EQ(lines->State(), kdb::dsInsert);
  f.Type("Camisa\t");
  f.Type("3.5");
  EXPECT_EQ(g.CellText(0, 2), "3.5") << "the typed text shows until the cell is left";
  EXPECT_EQ(g.FooterText(3), "0.00") << "nothing posted yet";
  // Down on the last row posts the line and appends the next one.
  f.PressKey(ui::vk::Down);
  EXPECT_EQ(lines->State(), kdb::dsInsert);
  EXPECT_EQ(lines->RecordCount(), 1);
  EXPECT_EQ(g.RowTexts(0), (Texts{"2", "Camisa", "3.50", "7.00", "7"}));
  EXPECT_EQ(g.FooterText(3), "7.00");
  g.SetSelectedIndex(0);
  g.UserEditCell("1");
  g.SetSelectedIndex(1);
  g.UserEditCell("--Nota");
  g.SetSelectedIndex(2);
  g.UserEditCell("1234.5");
  f.PressKey(ui::vk::Up);  // posts the second line
  EXPECT_EQ(lines->State(), kdb::dsBrowse);
  ASSERT_EQ(g.RowCount(), 2);
  EXPECT_EQ(g.Row(), 0);
  EXPECT_EQ(lines->FieldByName("Desc").AsString(), "Camisa") << "the grid's row is the dataset's record";
  EXPECT_EQ(Column(g, 3), (Texts{"7.00", "1,234.50"}));
  EXPECT_EQ(g.FooterText(3), "1241.50");
  EXPECT_EQ(g.FooterText(1), "3");

  // Colours from the drawing event, each row by its own values.
  EXPECT_EQ(g.CellColorsAt(0, 1).Font, ui::clWindowText);
  EXPECT_EQ(g.CellColorsAt(1, 1).Font, ui::clRed);
  EXPECT_EQ(g.CellColorsAt(1, 4).Background, ui::clRed);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(g.CellColorsAt(1, c).Background, ui::clYellow) << c;
    EXPECT_EQ(g.CellColorsAt(0, c).Background, ui::clWindow) << c;
  }

  // Editing a posted line: the edit starts with the typing, posts on the row change.
  g.UserClickCell(0, 0);
  f.Type("5");
  EXPECT_EQ(lines->State(), kdb::dsEdit);
  f.PressKey(ui::vk::Down);
  EXPECT_EQ(lines->State(), kdb::dsBrowse);
  EXPECT_EQ(Column(g, 3), (Texts{"17.50", "1,234.50"}));
  EXPECT_EQ(g.FooterText(3), "1252.00");

  // Delete asks first: Cancel keeps the line, OK deletes it.
  h.dialogs.Answer(ui::mrCancel).Answer(ui::mrOk);
  f.PressKey(ui::vk::Delete, ui::ssCtrl);
  EXPECT_EQ(lines->RecordCount(), 2);
  f.PressKey(ui::vk::Delete, ui::ssCtrl);
  EXPECT_EQ(h.dialogs.Texts(), (Texts{"Borrar el registro?", "Borrar el registro?"}));
  EXPECT_EQ(lines->RecordCount(), 1);
  EXPECT_EQ(Column(g, 1), (Texts{"Camisa"}));
  EXPECT_EQ(g.FooterText(3), "17.50");
  EXPECT_EQ(g.FooterText(1), "5");
}

TEST_F(DBGridTest, TheWindowFollowsTheDatasetAndReadsQuietly) {
  kdb::TKDBTable* lines = Lines();
  for (int i = 1; i <= 10; ++i) AddLine(*lines, i, "L" + std::to_string(i), 1);
  lines->First();
  int scrolls = 0, changes = 0;
  lines->AfterScroll = [&](kdb::TDataSet&) { ++scrolls; };
  TLinesF& f = MakeForm(lines);
  ui::DBGrid& g = f.Grid;
  ASSERT_EQ(g.VisibleRowCount(), 4);
  EXPECT_EQ(Column(g, 0), (Texts{"1", "2", "3", "4"})) << "only the rows shown are read";
  EXPECT_EQ(scrolls, 0) << "reading the window is no scroll of the form's";

  kdb::TFunctionDataLink other;  // another control on the same data source
  other.OnDataSetScrolled = [&](int) { ++changes; };
  other.SetDataSource(&f.DS);

  struct Step {
    const char* what;
    std::function<void()> act;
    Texts shown;
    int row;
  };
  const std::vector<Step> steps = {
      {"Last", [&] { lines->Last(); }, {"7", "8", "9", "10"}, 3},
      {"Prior inside", [&] { lines->Prior(); }, {"7", "8", "9", "10"}, 2},
      {"MoveBy -5", [&] { lines->MoveBy(-5); }, {"4", "5", "6", "7"}, 0},
      {"grid Down", [&] { f.PressKey(ui::vk::Down); }, {"4", "5", "6", "7"}, 1},
      {"grid PageDown", [&] { f.PressKey(ui::vk::Next); }, {"6", "7", "8", "9"}, 3},
      {"First", [&] { lines->First(); }, {"1", "2", "3", "4"}, 0},
      {"click row 2", [&] { g.UserClickCell(2, 1); }, {"1", "2", "3", "4"}, 2},
      {"grid Ctrl+End", [&] { f.PressKey(ui::vk::End, ui::ssCtrl); }, {"7", "8", "9", "10"}, 3},
      {"grid Ctrl+Home", [&] { f.PressKey(ui::vk::Home, ui::ssCtrl); }, {"1", "2", "3", "4"}, 0},
  };
  g.SetFocus();
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(Column(g, 0), s.shown) << s.what;
    EXPECT_EQ(g.Row(), s.row) << s.what;
    EXPECT_EQ(g.CellText(g.Row(), 0), lines->FieldByName("Numi").AsString()) << s.what;
  }
  f.PressKey(ui::vk::End);
  EXPECT_EQ(g.SelectedIndex(), g.ColumnCount() - 1);
  f.PressKey(ui::vk::Home);
  EXPECT_EQ(g.SelectedIndex(), 0);
  EXPECT_EQ(scrolls, int(steps.size())) << "one scroll event per move, none for the grid's reading";
  EXPECT_GT(changes, 0);
  // Another process's lines show when the dataset is refreshed.
  kdb::TKDBTable* other_ = Table("invl");
  other_->Open();
  other_->First();
  other_->Edit();
  other_->FieldByName("Desc").SetAsString("X");
  other_->Post();
  lines->Refresh();
  EXPECT_EQ(g.CellText(0, 1), "X");
}

TEST_F(DBGridTest, ReadingTheWindowKeepsTheEndsOfTheDataset) {
  kdb::TKDBTable* lines = Lines();
  for (int i = 1; i <= 6; ++i) AddLine(*lines, i, "L" + std::to_string(i), 1);
  MakeForm(lines);
  struct Case {
    const char* what;
    std::function<void()> act;
    bool bof, eof;
    int numi;
  };
  const Case cases[] = {
      {"First", [&] { lines->First(); }, true, false, 1},
      {"Last", [&] { lines->Last(); }, false, true, 6},
      {"Next past the end", [&] { lines->Last(); lines->Next(); }, false, true, 6},
      {"Prior past the start", [&] { lines->First(); lines->Prior(); }, true, false, 1},
      {"middle", [&] { lines->First(); lines->MoveBy(2); }, false, false, 3},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(lines->Bof(), c.bof) << c.what;
    EXPECT_EQ(lines->Eof(), c.eof) << c.what;
    EXPECT_EQ(lines->FieldByName("Numi").AsInteger(), c.numi) << c.what;
  }
  // One record: the window's probe past it must not leave the dataset at its end.
  lines->First();
  while (lines->RecordCount() > 1) lines->Delete();
  lines->First();
  EXPECT_TRUE(lines->Bof());
  EXPECT_FALSE(lines->Eof());
}

TEST_F(DBGridTest, TwoGridsOnOneSourceStayInStep) {
  kdb::TKDBTable* lines = Lines();
  for (int i = 1; i <= 6; ++i) AddLine(*lines, i, "L" + std::to_string(i), 1);
  lines->First();
  TLinesF& f = MakeForm(lines);
  ui::DBGrid second(&f, "Grid2");
  second.SetBounds(8, 120, 300, 18 * 4);  // titles and three rows
  second.Options = ui::dgTitles;
  second.AddColumn("Desc");
  second.SetDataSource(&f.DS);
  int asks = f.footerAsks;
  lines->Last();
  EXPECT_EQ(Column(f.Grid, 0), (Texts{"3", "4", "5", "6"}));
  EXPECT_EQ(Column(second, 0), (Texts{"L4", "L5", "L6"}));
  lines->MoveBy(-4);
  EXPECT_EQ(f.Grid.Row(), 0);
  EXPECT_EQ(second.Row(), 0);
  EXPECT_EQ(Column(second, 0), (Texts{"L2", "L3", "L4"}));
  EXPECT_EQ(f.footerAsks - asks, 1) << "one footer per change, none for the other grid's reading";
}

TEST_F(DBGridTest, AFailingDrawingHandlerLeavesTheRecordWhereItWas) {
  kdb::TKDBTable* lines = Lines();
  for (int i = 1; i <= 6; ++i) AddLine(*lines, i, "L" + std::to_string(i), 1);
  lines->First();
  TLinesF& f = MakeForm(lines);
  f.Grid.OnCalcCellColors = [](ui::Component*, kdb::TField* fld, bool, ui::CellColors&) {
    if (fld && fld->FieldName() == "Desc" && fld->AsString() == "L4") throw std::runtime_error("paint");
  };
  EXPECT_THROW(lines->Last(), std::runtime_error);
  EXPECT_EQ(lines->FieldByName("Desc").AsString(), "L6");
  EXPECT_FALSE(lines->ControlsDisabled());
}

TEST_F(DBGridTest, LeavingTheGridDropsAnUntouchedNewLineOnly) {
  kdb::TKDBTable* lines = Lines();
  AddLine(*lines, 1, "A", 1);
  TLinesF& f = MakeForm(lines);
  ui::DBGrid& g = f.Grid;
  g.SetFocus();
  f.PressKey(ui::vk::Down);  // a new line after the last
  EXPECT_EQ(lines->State(), kdb::dsInsert);
  EXPECT_EQ(g.RowCount(), 2);
  f.OkBtn.SetFocus();
  EXPECT_EQ(lines->State(), kdb::dsBrowse);
  EXPECT_EQ(g.RowCount(), 1);
  EXPECT_EQ(lines->RecordCount(), 1);

  g.SetFocus();
  f.PressKey(ui::vk::Insert);
  g.SetSelectedField("Desc");
  f.Type("B");
  f.OkBtn.SetFocus();  // typed: the cell is written, the line stays pending
  EXPECT_EQ(lines->State(), kdb::dsInsert);
  EXPECT_EQ(lines->FieldByName("Desc").AsString(), "B");
  lines->Post();
  EXPECT_EQ(lines->RecordCount(), 2);
}

TEST_F(DBGridTest, RefusedTextStaysAndEscapeUndoes) {
  kdb::TKDBTable* lines = Lines();
  AddLine(*lines, 1, "A", 1);
  AddLine(*lines, 2, "B", 1);
  lines->First();
  TLinesF& f = MakeForm(lines);
  ui::DBGrid& g = f.Grid;
  g.SetFocus();
  f.Type("x");  // quantity column: no number
  EXPECT_ANY_THROW(f.PressKey(ui::vk::Down));
  EXPECT_EQ(g.Row(), 0);
  EXPECT_EQ(g.CellText(0, 0), "x") << "a refused value keeps the typed text";
  EXPECT_EQ(lines->FieldByName("Numi").AsInteger(), 1);
  EXPECT_ANY_THROW(f.OkBtn.SetFocus());
  EXPECT_TRUE(g.Focused()) << "the focus stays with the refused text";

  f.PressKey(ui::vk::Escape);  // the typed text goes
  EXPECT_EQ(g.CellText(0, 0), "1");
  EXPECT_EQ(lines->State(), kdb::dsEdit);
  f.PressKey(ui::vk::Escape);  // then the record's changes
  EXPECT_EQ(lines->State(), kdb::dsBrowse);

  g.ReadOnly = true;
  f.Type("9");
  EXPECT_EQ(lines->State(), kdb::dsBrowse);
  g.ReadOnly = false;
  g.SetSelectedField("ExtCalc");
  f.Type("9");
  EXPECT_EQ(lines->State(), kdb::dsBrowse) << "a calculated column takes no typing";
}

TEST_F(DBGridTest, AttachedEditorsShapeTheCells) {
  kdb::TKDBTable* t = Table("tickets");
  t->FieldDefs().Add("Selected", kdb::ftString, 3);
  t->FieldDefs().Add("CardType", kdb::ftString, 2);
  t->FieldDefs().Add("Conv", kdb::ftString, 6);
  t->FieldDefs().Add("Qty", kdb::ftString, 6);
  t->FieldDefs().Add("Num", kdb::ftInteger);
  t->CreateTable();
  t->Open();
  const struct {
    const char *sel, *type, *conv;
  } rows[] = {{"Yes", "VI", "FAST"}, {"no", "CA", "A12"}, {"y", "XX", ""}};
  for (const auto& r : rows) {
    t->Append();
    t->FieldByName("Selected").SetAsString(r.sel);
    t->FieldByName("CardType").SetAsString(r.type);
    t->FieldByName("Conv").SetAsString(r.conv);
    t->Post();
  }
  t->First();
  auto form = ui::CreateForm<TTicketsF>(t);
  form->Show();
  ui::DBGrid& g = form->Grid;
  ASSERT_EQ(g.RowCount(), 3);

  // Drawn through the editors: check boxes (either checked value, any case),
  // the map list's shown text (a value it lacks as it stands), masked slots.
  EXPECT_EQ(Column(g, 1), (Texts{"Visa", "Efectivo", "XX"}));
  EXPECT_EQ(Column(g, 2), (Texts{"****", "***", ""}));
  EXPECT_EQ(g.CellCheckState(0, 0), 1);
  EXPECT_EQ(g.CellCheckState(1, 0), 0);
  EXPECT_EQ(g.CellCheckState(2, 0), 1);
  EXPECT_EQ(g.CellCheckState(0, 1), -1);
  EXPECT_TRUE(g.CellColorsAt(0, 2).Bold);
  EXPECT_FALSE(g.CellColorsAt(1, 2).Bold);

  // A click on a check box cell toggles it to the first value of the other side.
  g.UserClickCell(1, 0);
  EXPECT_EQ(t->FieldByName("Selected").AsString(), "Yes");
  EXPECT_EQ(g.CellCheckState(1, 0), 1);
  form->Type(" ");  // Space toggles back
  EXPECT_EQ(t->FieldByName("Selected").AsString(), "No");
  form->Type("x");
  EXPECT_EQ(t->FieldByName("Selected").AsString(), "No") << "a check box cell takes no text";

  // The map list: the shown text typed stores its value; the editor starts
  // from the shown text.
  g.SetSelectedIndex(1);
  form->Type("visa");
  g.SetSelectedIndex(2);
  EXPECT_EQ(t->FieldByName("CardType").AsString(), "VI");
  EXPECT_EQ(g.CellText(1, 1), "Visa");
  g.SetSelectedIndex(1);
  form->Type("\b");
  EXPECT_EQ(g.CellText(1, 1), "Vis");
  form->PressKey(ui::vk::Escape);

  // The attached edit: its key-press handler sees every key first and may
  // swallow it; its length and case hold in the cell (one more is said and
  // refused, and what was typed stays). The password edit masks what is typed.
  g.SetSelectedIndex(3);
  form->Type("#ab#c");
  EXPECT_EQ(form->keysSeen, "#ab#c");
  EXPECT_EQ(g.CellText(1, 3), "ABC");
  h.dialogs.Answer(ui::mrOk);
  form->Type("d");
  EXPECT_EQ(h.dialogs.Texts().back(), "Este campo admite 3 caracteres: el caracter tecleado no se ha tomado.");
  EXPECT_EQ(g.CellText(1, 3), "ABC");
  g.SetSelectedIndex(2);
  EXPECT_EQ(t->FieldByName("Qty").AsString(), "ABC");
  form->Type("B7");
  EXPECT_EQ(g.CellText(1, 2), "**");
  g.SetSelectedIndex(4);
  EXPECT_EQ(t->FieldByName("Conv").AsString(), "B7");
  t->Post();
}

TEST_F(DBGridTest, MultiSelectKeepsBookmarksAcrossScrolls) {
  kdb::TKDBTable* t = Table("tickets");
  t->FieldDefs().Add("Selected", kdb::ftString, 3);
  t->FieldDefs().Add("CardType", kdb::ftString, 2);
  t->FieldDefs().Add("Conv", kdb::ftString, 6);
  t->FieldDefs().Add("Qty", kdb::ftString, 6);
  t->FieldDefs().Add("Num", kdb::ftInteger);
  t->CreateTable();
  t->Open();
  for (int i = 1; i <= 8; ++i) {
    t->Append();
    t->FieldByName("Num").SetAsInteger(i);
    t->Post();
  }
  t->First();
  auto form = ui::CreateForm<TTicketsF>(t);
  form->Show();
  ui::DBGrid& g = form->Grid;
  ASSERT_EQ(g.VisibleRowCount(), 4);
  g.UserClickCell(0, 4, ui::ssCtrl);
  g.UserClickCell(2, 4, ui::ssCtrl);
  EXPECT_EQ(g.SelectedCount(), 2);
  EXPECT_TRUE(g.IsRowSelected(0));
  EXPECT_FALSE(g.IsRowSelected(1));
  EXPECT_EQ(g.CellColorsAt(2, 4).Background, ui::clHighlight);
  EXPECT_EQ(g.CellColorsAt(1, 4).Background, ui::clWindow);

  t->Last();  // scrolled out of the window and back: still selected
  g.UserClickCell(g.Row(), 4, ui::ssCtrl);
  t->First();
  EXPECT_TRUE(g.IsRowSelected(0));
  EXPECT_TRUE(g.IsRowSelected(2));
  g.UserClickCell(0, 4, ui::ssCtrl);  // Ctrl+click again: out
  EXPECT_FALSE(g.IsRowSelected(0));

  // The selection read back through the bookmarks: records 3 and 8; one deleted drops out.
  auto nums = [&] {
    std::vector<int> out;
    for (const kdb::TBookmark& b : g.SelectedRows()) {
      t->GotoBookmark(b);
      out.push_back(t->FieldByName("Num").AsInteger());
    }
    return out;
  };
  EXPECT_EQ(nums(), (std::vector<int>{3, 8}));
  t->Last();
  t->Delete();
  EXPECT_EQ(nums(), (std::vector<int>{3}));
  t->First();
  g.UserClickCell(1, 4);  // a plain click clears the selection
  EXPECT_EQ(g.SelectedCount(), 0);
  EXPECT_EQ(g.CellColorsAt(2, 4).Background, ui::clWindow);
}

// A form with a grid over a table, as the day tests show it.
struct VisitsView {
  explicit VisitsView(kdb::TKDBTable* t) {
    ds.SetDataSet(t);
    f.SetBounds(100, 100, 500, 200);
    grid.SetBounds(8, 8, 480, 18 * 4);
  }
  kdb::TDataSource ds{nullptr};
  ui::Form f{"TVisitsF", "VisitsF"};
  ui::DBGrid grid{&f, "wwDBGrid1"};
};

TEST_F(DBGridTest, DatesReadDayFirstAsThePickersShowThem) {
  kdb::TKDBTable* t = VisitsTable({{"Hour", kdb::ftTime, "14:30:00"}, {"Due", kdb::ftDate, "2027-01-02"}});
  t->Append();  // a row without dates shows blank cells
  t->Post();
  VisitsView view(t);
  kdb::TDataSource& ds = view.ds;
  ui::Form& f = view.f;
  ui::DBGrid& grid = view.grid;
  grid.Options = ui::dgTitles;
  for (const char* name : {"Day", "Stamp", "Hour"}) grid.AddColumn(name, name, 90);
  grid.AddColumn("Due", "Due", 90).DisplayFormat = "dd-mm-yy";  // a column's own format still holds
  grid.SetDataSource(&ds);
  f.Show();
  t->First();
  ASSERT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.RowTexts(0), (Texts{"15/12/2026", "15/12/2026 09:05", "14:30", "02-01-27"}));
  EXPECT_EQ(grid.RowTexts(1), (Texts{"", "", "", ""}));
  // Only what is shown changes: the stored values keep their form.
  EXPECT_EQ(t->FieldByName("Day").AsString(), "2026-12-15");
  grid.SetDataSource(nullptr);
}

// A day typed into a cell reads day first, as the cells and the pickers
// show it; the export of the grid writes each cell as it is shown.
TEST_F(DBGridTest, DaysTypedIntoCellsAndExportedReadDayFirst) {
  kdb::TKDBTable* t = VisitsTable({{"Code", kdb::ftString, "KEY1"}});
  VisitsView view(t);
  kdb::TDataSource& ds = view.ds;
  ui::Form& f = view.f;
  ui::DBGrid& grid = view.grid;
  grid.Options = ui::dgEditing | ui::dgTitles | ui::dgTabs;
  grid.AddColumn("Day", "Dia", 90);
  grid.AddColumn("Stamp", "Hora", 120);
  ui::Edit secret(&f, "EdSecret");
  secret.PasswordChar = "*";
  grid.AddColumn("Code", "Clave", 60).Editor = &secret;
  grid.SetDataSource(&ds);
  f.Show();
  t->First();
  grid.SetFocus();

  struct Case {
    int column;
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {0, "05/01/2027", "2027-01-05"},   // 5 January, not 1 May
      {0, "3/2/2027", "2027-02-03"},     // without the zeros
      {0, "2027-03-04", "2027-03-04"},   // the stored form still reads
      {1, "01/02/2027 14:30", "2027-02-01 14:30"},
  };
  for (const Case& c : cases) {
    grid.SetSelectedIndex(c.column);
    f.Type(std::string(c.typed) + "\r");
    EXPECT_EQ(t->FieldByName(c.column == 0 ? "Day" : "Stamp").AsString().substr(0, std::string(c.stored).size()),
              c.stored)
        << c.typed;
    t->Post();
  }
  // A day the calendar does not have is refused, the field kept.
  grid.SetSelectedIndex(0);
  f.Type("13/13/2027");
  EXPECT_THROW(f.Type("\r"), ui::InputRefused);
  f.PressKey(ui::vk::Escape);
  f.PressKey(ui::vk::Escape);
  EXPECT_EQ(t->FieldByName("Day").AsString(), "2027-03-04");
  // Backspace in a day cell starts from the day as shown, not its stored text.
  f.Type("\b");
  EXPECT_EQ(grid.EditorText(), "04/03/202");
  f.PressKey(ui::vk::Escape);
  f.PressKey(ui::vk::Escape);

  kdbtest::TempDir out;
  rpt::ExportGridHtml(grid, out.File("rep.html"));
  std::ifstream in(out.File("rep.html"));
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(html.find("<td>04/03/2027</td><td>01/02/2027 14:30</td><td>****</td>"), std::string::npos) << html;
  EXPECT_EQ(html.find("2027-03-04"), std::string::npos) << html;
  EXPECT_EQ(html.find("KEY1"), std::string::npos) << "a password column is never written out: " << html;
  EXPECT_EQ(t->FieldByName("Code").AsString(), "KEY1");

  // A box bound to the day shows and reads it the same way.
  ui::DBEdit box(&f, "EdDay");
  box.SetBounds(8, 120, 100, 21);
  box.SetDataSource(&ds);
  box.SetDataField("Day");
  EXPECT_EQ(box.Text(), "04/03/2027");
  box.SetFocus();
  box.SelectAll();
  f.Type("05/06/2027\t");
  t->Post();
  EXPECT_EQ(t->FieldByName("Day").AsString(), "2027-06-05");
  EXPECT_EQ(box.Text(), "05/06/2027");
  grid.SetDataSource(nullptr);
  box.SetDataSource(nullptr);
}

TEST(DBGridFormat, NumbersInDisplayFormats) {
  // Checked through a grid without data: the format is the column's.
  struct Case {
    double value;
    const char* format;
    const char* text;
  } cases[] = {
      {1234.5, "#,##0.00", "1,234.50"}, {-1234567.891, "#,##0.00", "-1,234,567.89"},
      {0.5, "#.##", ".5"},              {0.5, "0.0 kg", "0.5 kg"},
      {7, "$ 0.00", "$ 7.00"},          {-0.001, "0.00", "0.00"},
      {12, "000", "012"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::FormatDisplayNumber(c.value, c.format), c.text) << c.format;
}

}  // namespace
