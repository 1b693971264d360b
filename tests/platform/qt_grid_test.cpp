// The data grid's widget on the offscreen platform: a table view holding
// the grid's window of rows with their titles, colours and footers, keys in
// the view moving the dataset, and a picture of the form.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "engine/dataset/kdb_table.h"
#include "platform/qt/qt_bridge.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/more_events.h"
#include "platform/ui/testing.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "tests/platform/qt_form_fixture.h"
#include "tests/support/kdb_test_support.h"

namespace fs = std::filesystem;

namespace {

class TGridF : public ui::Form {
 public:
  explicit TGridF(kdb::TDataSet* items) : ui::Form("TGridF", "GridF") {
    SetBounds(100, 100, 400, 200);
    Grid.SetBounds(8, 8, 380, 18 * 6);  // titles, four rows, footer
    Grid.Options = ui::dgEditing | ui::dgTitles | ui::dgShowFooter;
    Grid.TitleColor = ui::clYellow;
    Grid.FooterColor = ui::clRed;
    Grid.AddColumn("Num", "Num", 60);
    Grid.AddColumn("Desc", "Desc", 200);
    Grid.OnCalcCellColors = [](ui::Component*, kdb::TField* f, bool, ui::CellColors& c) {
      if (f && f->FieldName() == "Num" && f->AsInteger() % 2 == 0) c.Background = ui::clSkyBlue;
      if (f && f->FieldName() == "Desc" && f->DataSet()->FieldByName("Num").AsInteger() == 3) c.Bold = true;
    };
    Grid.OnUpdateFooter = [this](ui::Component*) { Grid.ColumnByName("Desc")->FooterValue = "10 lines"; };
    DS.SetDataSet(items);
    Grid.SetDataSource(&DS);
  }
  kdb::TDataSource DS{nullptr};
  ui::DBGrid Grid{this, "Grid"};
};

class QtGridTest : public QtFormTest<TGridF> {
 protected:
  kdb::TKDBTable* Items(int n) {
    kdb::TKDBTable* t = Table("items");
    t->FieldDefs().Add("Num", kdb::ftInteger);
    t->FieldDefs().Add("Desc", kdb::ftString, 20);
    t->CreateTable();
    t->Open();
    for (int i = 1; i <= n; ++i) {
      t->Append();
      t->FieldByName("Num").SetAsInteger(i);
      t->FieldByName("Desc").SetAsString("Item " + std::to_string(i));
      t->Post();
    }
    t->First();
    return t;
  }
};

// Columns wider together than the grid: each footer total keeps its
// column's width, stands under its column and scrolls sideways with it.
TEST_F(QtGridTest, EachFooterStandsUnderItsColumnAndScrollsWithIt) {
  kdb::TKDBTable* items = Items(4);
  form = ui::CreateForm<TGridF>(items);
  form->Grid.Column(0).Width = 250;
  form->Grid.Column(1).Width = 300;
  form->Grid.OnUpdateFooter = [this](ui::Component*) {
    form->Grid.ColumnByName("Num")->FooterValue = "$467.50";
    form->Grid.ColumnByName("Desc")->FooterValue = "10 lines";
  };
  form->Show();
  form->Grid.Invalidate();
  QWidget* grid = ui::qt::WidgetOf(form->Grid);
  auto* view = grid->findChild<QTableView*>();
  ASSERT_NE(view, nullptr);
  QApplication::processEvents();
  auto cellOf = [&](const QString& text) -> QLabel* {
    for (QLabel* l : grid->findChildren<QLabel*>())
      if (l->text() == text) return l;
    return nullptr;
  };
  QLabel* num = cellOf("$467.50");
  QLabel* desc = cellOf("10 lines");
  ASSERT_NE(num, nullptr);
  ASSERT_NE(desc, nullptr);
  auto left = [&](QWidget* w) { return w->mapTo(grid, QPoint(0, 0)).x(); };
  auto columnLeft = [&](int c) {
    return view->viewport()->mapTo(grid, QPoint(view->columnViewportPosition(c), 0)).x();
  };
  EXPECT_EQ(num->width(), 250);
  EXPECT_EQ(desc->width(), 300);
  EXPECT_EQ(left(num), columnLeft(0));
  EXPECT_EQ(left(desc), columnLeft(1));
  view->horizontalScrollBar()->setValue(120);
  QApplication::processEvents();
  EXPECT_EQ(left(desc), columnLeft(1)) << "the footer scrolls with its column";
}

// A right press on a row hands the form a point inside the grid (not
// inside the view's row area): the grid finds the row pressed from it, and
// the press does not move the row by itself.
TEST_F(QtGridTest, ARightPressOnARowGivesThePointOfThatRow) {
  kdb::TKDBTable* items = Items(10);
  form = ui::CreateForm<TGridF>(items);
  int pressedRow = -2;
  ui::OnMouseDown(form->Grid) = [&](ui::Component*, ui::MouseButton b, ui::ShiftState, int, int y) {
    if (b == ui::MouseButton::Right) pressedRow = form->Grid.RowAt(y);
  };
  form->Show();
  auto* view = ui::qt::WidgetOf(form->Grid)->findChild<QTableView*>();
  ASSERT_NE(view, nullptr);
  for (int row : {2, 0, 3}) {
    const QPoint at = view->visualRect(view->model()->index(row, 1)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    EXPECT_EQ(pressedRow, row);
    EXPECT_EQ(form->Grid.Row(), 0);
  }
}

TEST_F(QtGridTest, TheViewShowsTheWindowAndKeysMoveTheDataset) {
  kdb::TKDBTable* items = Items(10);
  form = ui::CreateForm<TGridF>(items);
  form->Show();
  auto* view = ui::qt::WidgetOf(form->Grid)->findChild<QTableView*>();
  ASSERT_NE(view, nullptr);
  QAbstractItemModel* m = view->model();
  EXPECT_EQ(m->rowCount(), 4) << "the rows shown, not the table";
  EXPECT_EQ(m->columnCount(), 2);
  EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Desc");
  EXPECT_EQ(m->index(3, 1).data().toString(), "Item 4");
  EXPECT_EQ(m->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0xA6, 0xCA, 0xF0));
  const auto labels = ui::qt::WidgetOf(form->Grid)->findChildren<QLabel*>();
  bool footer = false;
  for (QLabel* l : labels) footer = footer || l->text() == "10 lines";
  EXPECT_TRUE(footer);

  view->setFocus();
  for (int i = 0; i < 5; ++i) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(view, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(view, &up);
  }
  EXPECT_EQ(items->FieldByName("Num").AsInteger(), 6);
  EXPECT_EQ(m->index(3, 1).data().toString(), "Item 6");
  EXPECT_EQ(view->currentIndex().row(), 3);
  EXPECT_EQ(m->index(0, 0).data().toString(), "3");
  EXPECT_TRUE(m->index(0, 1).data(Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(m->index(1, 1).data(Qt::FontRole).isValid());

  // With the editor always shown the current cell is not drawn selected.
  EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
  form->Grid.Options = form->Grid.Options | ui::dgAlwaysShowEditor;
  form->Grid.Invalidate();
  EXPECT_TRUE(form->Grid.EditorShown());
  EXPECT_EQ(view->selectionMode(), QAbstractItemView::NoSelection);

  // The user widens a column: the model keeps the width.
  view->horizontalHeader()->resizeSection(1, 230);
  EXPECT_EQ(form->Grid.Column(1).Width, 230);

  // A Ctrl+click in a multi-select grid: the row is drawn in the highlight colour.
  form->Grid.Options = form->Grid.Options | ui::dgMultiSelect;
  form->Grid.UserClickCell(1, 1, ui::ssCtrl);
  ASSERT_EQ(form->Grid.Row(), 1);
  ASSERT_TRUE(form->Grid.IsRowSelected(1)) << form->Grid.SelectedCount();
  ASSERT_EQ(form->Grid.CellColorsAt(1, 1).Background, ui::clHighlight);
  EXPECT_EQ(m->index(1, 1).data(Qt::BackgroundRole).value<QColor>(),
            QApplication::palette().color(QPalette::Highlight));
  EXPECT_FALSE(m->index(2, 1).data(Qt::BackgroundRole).isValid());

  const fs::path pics = fs::temp_directory_path() / ("qt_grid_png_" + std::to_string(getpid()));
  fs::create_directories(pics);
  const std::string path = (pics / "grid.png").string();
  ui::qt::SaveFormImage(*form, path);
  QImage img(QString::fromStdString(path));
  ASSERT_FALSE(img.isNull());
  std::set<QRgb> colours;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2) colours.insert(img.pixel(x, y));
  EXPECT_GT(colours.size(), 10u) << "not a blank picture";
  fs::remove_all(pics);
}

}  // namespace

namespace {

// A background picture shows behind the rows, through the cells of the
// grid's own colour, and goes when the property is emptied.
TEST_F(QtGridTest, BackgroundPictureShowsBehindTheRowsUntilTakenOff) {
  kdb::TKDBTable* items = Items(1);
  form = std::make_unique<TGridF>(items);
  form->Grid.OnCalcCellColors = nullptr;
  const std::string picture = dir.Path() + "/back.png";
  QImage red(16, 16, QImage::Format_RGB32);
  red.fill(QColor(200, 0, 0));
  ASSERT_TRUE(red.save(QString::fromStdString(picture)));
  form->Show();
  auto redAt = [&](const std::string& shot, QPoint p) {
    ui::qt::SaveFormImage(*form, shot);
    return QImage(QString::fromStdString(shot)).pixelColor(p) == QColor(200, 0, 0);
  };
  // Below the one row, inside the grid.
  const QPoint empty(8 + 100, 8 + 18 * 4);
  EXPECT_FALSE(redAt(dir.Path() + "/none.png", empty));
  form->Grid.BackgroundPicture = picture;
  EXPECT_TRUE(redAt(dir.Path() + "/with.png", empty));
  form->Grid.BackgroundPicture = std::string();
  EXPECT_FALSE(redAt(dir.Path() + "/gone.png", empty));
}

// The horizontal scroll bar follows the grid's setting: shown when the
// columns are wider than the grid, never when switched off.
TEST_F(QtGridTest, TheHorizontalScrollBarComesAndGoesWithItsSetting) {
  kdb::TKDBTable* items = Items(3);
  form = ui::CreateForm<TGridF>(items);
  form->Grid.Column(1).Width = 900;  // far wider than the grid
  form->Show();
  auto* view = ui::qt::WidgetOf(form->Grid)->findChild<QTableView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  form->Grid.HorizontalScrollBar = false;
  EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  form->Grid.HorizontalScrollBar = true;
  EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

// Letters typed with Shift held reach the cell like any others, as they
// come from a keyboard: the Shift key's own press first, then the letter
// with the Shift modifier, then both releases. Caps Lock gives the capital
// with no modifier.
TEST_F(QtGridTest, ShiftLettersAndCapsLockReachTheCell) {
  kdb::TKDBTable* items = Items(2);
  form = ui::CreateForm<TGridF>(items);
  form->Show();
  auto* view = ui::qt::WidgetOf(form->Grid)->findChild<QTableView*>();
  ASSERT_NE(view, nullptr);
  view->setFocus();
  form->Grid.SetFocus();
  form->Grid.UserClickCell(0, 1);
  auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text) {
    QKeyEvent e(type, key, mods, text);
    QApplication::sendEvent(view, &e);
  };
  auto type = [&](const std::string& keys) {
    for (char ch : keys) {
      const bool upper = ch >= 'A' && ch <= 'Z';
      const int key = Qt::Key_A + (std::toupper(static_cast<unsigned char>(ch)) - 'A');
      if (upper) send(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, QString());
      send(QEvent::KeyPress, key, upper ? Qt::ShiftModifier : Qt::NoModifier, QString(QChar(ch)));
      send(QEvent::KeyRelease, key, upper ? Qt::ShiftModifier : Qt::NoModifier, QString(QChar(ch)));
      if (upper) send(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, QString());
    }
  };
  type("xYZ");
  form->Grid.PostEditor();
  EXPECT_EQ(items->FieldByName("Desc").AsString(), "xYZ");
  items->Post();
  form->Grid.UserClickCell(1, 1);
  type("Lavado");
  // Caps Lock: capitals with no modifier at all.
  send(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, "S");
  send(QEvent::KeyRelease, Qt::Key_S, Qt::NoModifier, "S");
  form->Grid.PostEditor();
  EXPECT_EQ(items->FieldByName("Desc").AsString(), "LavadoS");
}

}  // namespace
