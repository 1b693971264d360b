// The page editor over a small template: the page drawn to scale with its
// bands stacked as they print, items moved and sized by dragging onto the
// grid, several chosen by Ctrl+click and by a rubber band, bands sized by
// their edge, the keyboard doing the same, and every change undone and
// redone. On the offscreen platform the mouse goes through the graphics
// view to the same model, and a picture of the page is written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsView>
#include <QImage>
#include <QMouseEvent>
#include <filesystem>

#include "platform/qt/qt_bridge.h"
#include "platform/report/template.h"
#include "platform/ui/application.h"
#include "platform/ui/localizer.h"
#include "platform/ui/page_editor.h"
#include "platform/ui/testing.h"

namespace page_editor_test {

rpt::Template Sample() {
  rpt::Template t;
  t.PageWidth = 100;
  t.PageHeight = 150;
  t.MarginLeft = t.MarginTop = t.MarginRight = t.MarginBottom = 5;
  rpt::Band title{rpt::BandKind::Title, "Title1", 20};
  rpt::Item a;
  a.Name = "A";
  a.Caption = "Hola";
  a.X = 5, a.Y = 5, a.Width = 20, a.Height = 5;
  rpt::Item b = a;
  b.Name = "B";
  b.Caption = "Chau";
  b.X = 40;
  title.Items = {a, b};
  rpt::Band detail{rpt::BandKind::Detail, "Detail1", 10};
  rpt::Item f;
  f.Kind = rpt::ItemKind::Field;
  f.Name = "F";
  f.Field = "Total";
  f.X = 0, f.Y = 0, f.Width = 30, f.Height = 5;
  detail.Items = {f};
  rpt::Band foot{rpt::BandKind::Footer, "Foot1", 10};
  t.Bands = {title, foot, detail};  // the page footer prints at the foot, wherever it is listed
  return t;
}

class TPageF : public ui::Form {
 public:
  TPageF() : ui::Form("TPageF", "PageF") {
    SetBounds(10, 10, 420, 520);
    Page.SetBounds(8, 8, 400, 500);
    Page.OnChange = [this](ui::Component*) { ++changes; };
    Page.OnSelect = [this](ui::Component*) { ++selects; };
  }
  ui::PageEditor Page{this, "Page"};
  int changes = 0, selects = 0;
};

class PageEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t = Sample();
    f = std::make_unique<TPageF>();
    f->Page.SetTemplate(&t);
    f->Show();
  }
  void TearDown() override {
    f.reset();
    for (auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  // The middle of an item on the page, in page pixels.
  std::pair<double, double> Mid(int band, int item) {
    const ui::PageRect r = f->Page.ItemRect(band, item);
    return {r.X + r.W / 2, r.Y + r.H / 2};
  }
  rpt::Item& Item(int band, int item) { return t.Bands[band].Items[item]; }

  ui::ScopedHeadless h;
  rpt::Template t;
  std::unique_ptr<TPageF> f;
};

TEST_F(PageEditorTest, ThePageIsDrawnToScaleWithTheBandsAsTheyPrint) {
  ui::PageEditor& p = f->Page;
  const double k = p.Scale;
  EXPECT_DOUBLE_EQ(p.PageBounds().W, 100 * k);
  EXPECT_DOUBLE_EQ(p.PageBounds().H, 150 * k);
  // Title at the top margin, the detail under it, the page footer at the foot.
  EXPECT_DOUBLE_EQ(p.BandRect(0).Y, 5 * k);
  EXPECT_DOUBLE_EQ(p.BandRect(2).Y, 25 * k);
  EXPECT_DOUBLE_EQ(p.BandRect(1).Y, (150 - 5 - 10) * k);
  EXPECT_DOUBLE_EQ(p.BandRect(0).W, 90 * k);
  // Items at their place on their band.
  EXPECT_DOUBLE_EQ(p.ItemRect(0, 1).X, (5 + 40) * k);
  EXPECT_DOUBLE_EQ(p.ItemRect(0, 1).Y, (5 + 5) * k);
  EXPECT_DOUBLE_EQ(p.ItemRect(2, 0).Y, 25 * k);
  EXPECT_DOUBLE_EQ(p.ItemRect(2, 0).W, 30 * k);
  // Bands taller than the paper make the page longer rather than overlap.
  t.Bands[2].Height = 200;
  p.Commit();
  EXPECT_GE(p.BandRect(1).Y, p.BandRect(2).Y + p.BandRect(2).H);
  EXPECT_GE(p.PageBounds().H, p.BandRect(1).Y + p.BandRect(1).H);
}

TEST_F(PageEditorTest, DraggingAnItemMovesItOnTheGridAndUndoRedoTakeItBackAndForth) {
  ui::PageEditor& p = f->Page;
  const double k = p.Scale;
  auto [x, y] = Mid(0, 0);
  // 12.6 mm right and 3.1 mm down: the place lands on the 2.5 mm grid.
  p.UserDrag(x, y, x + 12.6 * k, y + 3.1 * k);
  EXPECT_DOUBLE_EQ(Item(0, 0).X, 17.5);
  EXPECT_DOUBLE_EQ(Item(0, 0).Y, 7.5);
  EXPECT_EQ(f->changes, 1);
  EXPECT_TRUE(p.Focused());
  ASSERT_EQ(p.Selection().size(), 1u);
  EXPECT_EQ(p.Selection()[0], (ui::PageItemRef{0, 0}));
  // The item stays on its band: dragged far down, it stops at the band's foot.
  std::tie(x, y) = Mid(0, 0);
  p.UserDrag(x, y, x, y + 80 * k);
  EXPECT_DOUBLE_EQ(Item(0, 0).Y, 20 - 5);
  // A press and release on the spot changes nothing and makes no step.
  std::tie(x, y) = Mid(0, 0);
  p.UserDrag(x, y, x, y);
  EXPECT_EQ(f->changes, 2);
  p.Undo();
  EXPECT_DOUBLE_EQ(Item(0, 0).Y, 7.5);
  p.Undo();
  EXPECT_DOUBLE_EQ(Item(0, 0).X, 5);
  EXPECT_DOUBLE_EQ(Item(0, 0).Y, 5);
  EXPECT_FALSE(p.CanUndo());
  p.Redo();
  EXPECT_DOUBLE_EQ(Item(0, 0).X, 17.5);
  p.Redo();
  EXPECT_DOUBLE_EQ(Item(0, 0).Y, 15);
  EXPECT_FALSE(p.CanRedo());
  // A new change after an undo drops what could be redone.
  p.Undo();
  std::tie(x, y) = Mid(0, 1);
  p.UserDrag(x, y, x + 5 * k, y);
  EXPECT_FALSE(p.CanRedo());
  EXPECT_DOUBLE_EQ(Item(0, 1).X, 45);
}

// An item off the grid (placed by its boxes or an older template) clicked
// with the hand's usual tremor: chosen, not moved, no step; dragged, it
// lands on the grid.
TEST_F(PageEditorTest, AClickChoosesAnItemOffTheGridWithoutMovingIt) {
  ui::PageEditor& p = f->Page;
  Item(0, 0).X = 6.3;
  Item(0, 0).Y = 1.1;
  p.SetTemplate(&t);
  auto [x, y] = Mid(0, 0);
  p.UserMouseDown(x, y);
  p.UserMouseMove(x + 1, y + 1);
  p.UserMouseUp(x + 2, y + 1);
  EXPECT_DOUBLE_EQ(Item(0, 0).X, 6.3);
  EXPECT_DOUBLE_EQ(Item(0, 0).Y, 1.1);
  EXPECT_EQ(f->changes, 0);
  EXPECT_FALSE(p.CanUndo());
  ASSERT_EQ(p.Selection().size(), 1u);
  EXPECT_EQ(p.Selection()[0], (ui::PageItemRef{0, 0}));
  p.UserDrag(x, y, x + 10 * p.Scale, y);
  EXPECT_DOUBLE_EQ(Item(0, 0).X, 17.5);
  EXPECT_TRUE(p.CanUndo());
}

TEST_F(PageEditorTest, SeveralItemsChosenByCtrlClickAndRubberBandMoveTogether) {
  ui::PageEditor& p = f->Page;
  const double k = p.Scale;
  auto [ax, ay] = Mid(0, 0);
  auto [bx, by] = Mid(0, 1);
  p.UserDrag(ax, ay, ax, ay);
  p.UserDrag(bx, by, bx, by, ui::ssCtrl);
  ASSERT_EQ(p.Selection().size(), 2u);
  // Dragging one of them moves both, one step to undo.
  p.UserDrag(bx, by, bx + 5 * k, by + 2.5 * k);
  EXPECT_DOUBLE_EQ(Item(0, 0).X, 10);
  EXPECT_DOUBLE_EQ(Item(0, 1).X, 45);
  EXPECT_DOUBLE_EQ(Item(0, 1).Y, 7.5);
  p.Undo();
  EXPECT_DOUBLE_EQ(Item(0, 0).X, 5);
  EXPECT_DOUBLE_EQ(Item(0, 1).X, 40);
  // Ctrl+click on a chosen item takes it out of the choice.
  p.UserDrag(ax, ay, ax, ay, ui::ssCtrl);
  ASSERT_EQ(p.Selection().size(), 1u);
  EXPECT_EQ(p.Selection()[0], (ui::PageItemRef{0, 1}));
  // A rubber band from the empty title band over the first item only
  // (touching it), then over everything down to the detail.
  const ui::PageRect title = p.BandRect(0);
  p.UserDrag(title.X + 1, title.Y + 1, title.X + 12 * k, title.Y + 12 * k);
  ASSERT_EQ(p.Selection().size(), 1u);
  EXPECT_EQ(p.Selection()[0], (ui::PageItemRef{0, 0}));
  p.UserDrag(title.X + 1, title.Y + 1, title.X + 80 * k, p.BandRect(2).Y + 2 * k);
  EXPECT_EQ(p.Selection().size(), 3u);
  EXPECT_EQ(f->changes, 2);  // choosing changes nothing
}

TEST_F(PageEditorTest, ItemsAndBandsAreSizedByDragging) {
  ui::PageEditor& p = f->Page;
  const double k = p.Scale;
  auto [x, y] = Mid(0, 0);
  p.UserDrag(x, y, x, y);  // chosen: its sizing square shows
  const ui::PageRect hr = p.HandleRect(0, 0);
  const double hx = hr.X + hr.W / 2, hy = hr.Y + hr.H / 2;
  p.UserDrag(hx, hy, hx + 9 * k, hy + 2 * k);
  EXPECT_DOUBLE_EQ(Item(0, 0).X, 5);  // the place stays
  EXPECT_DOUBLE_EQ(Item(0, 0).Width, 30);
  EXPECT_DOUBLE_EQ(Item(0, 0).Height, 7.5);
  // Never smaller than one grid step.
  p.UserDrag(hx + 9 * k, hy + 2 * k, hx - 80 * k, hy - 80 * k);
  EXPECT_DOUBLE_EQ(Item(0, 0).Width, 2.5);
  EXPECT_DOUBLE_EQ(Item(0, 0).Height, 2.5);
  // The detail band's bottom edge, dragged 10 mm down.
  const ui::PageRect d = p.BandRect(2);
  p.UserDrag(d.X + 60 * k, d.Y + d.H, d.X + 60 * k, d.Y + d.H + 10 * k);
  EXPECT_DOUBLE_EQ(t.Bands[2].Height, 20);
  EXPECT_EQ(p.SelectedBand(), 2);
  p.Undo();
  EXPECT_DOUBLE_EQ(t.Bands[2].Height, 10);
}

TEST_F(PageEditorTest, TheKeyboardMovesSizesDeletesUndoesAndRedoes) {
  ui::PageEditor& p = f->Page;
  p.Select(0, 0);
  p.Select(0, 1, true);
  p.SetFocus();
  struct Case {
    ui::KeyCode key;
    ui::ShiftState shift;
    double ax, ay, aw, bx;
  } cases[] = {
      {ui::vk::Right, ui::ssNone, 7.5, 5, 20, 42.5},
      {ui::vk::Down, ui::ssNone, 7.5, 7.5, 20, 42.5},
      {ui::vk::Left, ui::ssNone, 5, 7.5, 20, 40},
      {ui::vk::Right, ui::ssShift, 5, 7.5, 22.5, 40},
      {'Z', ui::ssCtrl, 5, 7.5, 20, 40},
      {'Y', ui::ssCtrl, 5, 7.5, 22.5, 40},
      {'Z', ui::ssCtrl, 5, 7.5, 20, 40},
      {'Z', ui::ssCtrl | ui::ssShift, 5, 7.5, 22.5, 40},
  };
  for (const Case& c : cases) {
    f->PressKey(c.key, c.shift);
    SCOPED_TRACE(testing::Message() << "key " << c.key << " shift " << c.shift);
    EXPECT_DOUBLE_EQ(Item(0, 0).X, c.ax);
    EXPECT_DOUBLE_EQ(Item(0, 0).Y, c.ay);
    EXPECT_DOUBLE_EQ(Item(0, 0).Width, c.aw);
    EXPECT_DOUBLE_EQ(Item(0, 1).X, c.bx);
  }
  f->PressKey(ui::vk::Delete);
  EXPECT_TRUE(t.Bands[0].Items.empty());
  EXPECT_TRUE(p.Selection().empty());
  f->PressKey('Z', ui::ssCtrl);
  ASSERT_EQ(t.Bands[0].Items.size(), 2u);
  EXPECT_EQ(t.Bands[0].Items[1].Name, "B");
}

TEST_F(PageEditorTest, ChangesTheFormMakesAreUndoStepsToo) {
  ui::PageEditor& p = f->Page;
  p.Commit();  // nothing changed: no step
  EXPECT_FALSE(p.CanUndo());
  t.Bands[2].Items.clear();
  p.Select(2, 0);  // no such item: only the band is chosen
  EXPECT_TRUE(p.Selection().empty());
  p.Commit();
  ASSERT_TRUE(p.CanUndo());
  p.Undo();
  ASSERT_EQ(t.Bands[2].Items.size(), 1u);
  EXPECT_EQ(f->changes, 1);
}

// An item dropped on another band moves there with the others chosen,
// keeping their places to one another; the band it lands on keeps it
// inside; one step undoes it and redoes it.
TEST_F(PageEditorTest, ItemsDroppedOnAnotherBandMoveThereInOneStep) {
  ui::PageEditor& p = f->Page;
  const double k = p.Scale;
  const rpt::Template before = t;
  auto [ax, ay] = Mid(0, 0);
  auto [bx, by] = Mid(0, 1);
  p.UserMouseDown(ax, ay);
  p.UserMouseUp(ax, ay);
  p.UserMouseDown(bx, by, ui::ssCtrl);
  p.UserMouseUp(bx, by);
  ASSERT_EQ(p.Selection().size(), 2u);
  // The title's items (10 mm from the paper's top) go 15 mm down, onto the
  // detail band (25 mm to 35 mm): their tops land on its top.
  p.UserDrag(ax, ay, ax + 5 * k, ay + 15 * k);
  ASSERT_EQ(t.Bands[0].Items.size(), 0u);
  ASSERT_EQ(t.Bands[2].Items.size(), 3u);
  EXPECT_EQ(t.Bands[2].Items[1].Name, "A");
  EXPECT_EQ(t.Bands[2].Items[2].Name, "B");
  EXPECT_DOUBLE_EQ(t.Bands[2].Items[1].X, 10);
  EXPECT_DOUBLE_EQ(t.Bands[2].Items[1].Y, 0);
  EXPECT_DOUBLE_EQ(t.Bands[2].Items[2].X, 45);
  EXPECT_DOUBLE_EQ(t.Bands[2].Items[2].Y, 0);
  EXPECT_EQ(p.Selection(), (std::vector<ui::PageItemRef>{{2, 1}, {2, 2}}));
  EXPECT_EQ(p.SelectedBand(), 2);
  EXPECT_EQ(f->changes, 1);
  p.Undo();
  EXPECT_EQ(rpt::TemplateToJson(t), rpt::TemplateToJson(before));
  p.Redo();
  EXPECT_EQ(t.Bands[2].Items.size(), 3u);
  // Dropped low on a band, an item stays inside it: the field goes from the
  // detail to the page footer's last 5 mm.
  const ui::PageRect foot = p.BandRect(1);
  // (pressed on its left end, where A does not cover it)
  const double fx = p.ItemRect(2, 0).X + 2 * k, fy = p.ItemRect(2, 0).Y + 2 * k;
  p.UserDrag(fx, fy, fx, foot.Y + foot.H - 1);
  ASSERT_EQ(t.Bands[1].Items.size(), 1u);
  EXPECT_EQ(t.Bands[1].Items[0].Name, "F");
  EXPECT_DOUBLE_EQ(t.Bands[1].Items[0].Y, 5);
  // A drop off every band leaves things where the drag put them on their own band.
  auto [gx, gy] = Mid(1, 0);
  p.UserDrag(gx, gy, gx, p.PageBounds().H + 50);
  EXPECT_EQ(t.Bands[1].Items.size(), 1u);
}

// The columns a detail flows into are drawn on its band, as they print;
// the bands' names follow the screen's language.
TEST_F(PageEditorTest, TheDetailsColumnsAreDrawnAndTheBandsNamesFollowTheScreensLanguage) {
  ui::PageEditor& p = f->Page;
  const double k = p.Scale;
  EXPECT_TRUE(p.ColumnRects(2).empty()) << "one column: nothing drawn";
  t.Cols.Count = 3;
  t.Cols.Gap = 3;
  p.Commit();
  const std::vector<ui::PageRect> cols = p.ColumnRects(2);
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_DOUBLE_EQ(cols[0].X, 5 * k);
  EXPECT_DOUBLE_EQ(cols[0].W, 28 * k);
  EXPECT_DOUBLE_EQ(cols[2].X, (5 + 2 * 31) * k);
  EXPECT_DOUBLE_EQ(cols[1].Y, p.BandRect(2).Y);
  EXPECT_TRUE(p.ColumnRects(0).empty()) << "a title prints across the page";
  t.Cols.Width = 20;
  p.Commit();
  EXPECT_DOUBLE_EQ(p.ColumnRects(2)[1].X, (5 + 23) * k);
  // Its items stay inside the first column, as each record prints in one.
  auto [fx, fy] = Mid(2, 0);
  p.UserDrag(fx, fy, fx + 60 * k, fy);
  EXPECT_DOUBLE_EQ(t.Bands[2].Items[0].X, 0) << "20 mm wide, as the column: no room to move";
  t.Bands[2].Items[0].Width = 10;
  p.Commit();
  p.UserDrag(fx - 10 * k, fy, fx + 60 * k, fy);
  EXPECT_DOUBLE_EQ(t.Bands[2].Items[0].X, 10);
  EXPECT_EQ(p.BandLabel(2), "Detalle  Detail1");
  EXPECT_EQ(p.BandLabel(1), "Pie de pagina  Foot1");
  ui::App().localizer().SwitchToExt("ENU");
  EXPECT_EQ(p.BandLabel(2), "Detail  Detail1");
  EXPECT_EQ(p.BandLabel(1), "Page footer  Foot1");
  ui::App().localizer().SwitchToExt("ntv");
}

// The same page on the offscreen platform: a drag of the mouse through the
// graphics view's viewport, and the picture of the page.
TEST(PageEditorOnScreen, TheMouseDragsThroughTheViewAndThePageIsPictured) {
  ui::ScopedHeadless h;
  auto headless = ui::App().SetDriver(ui::qt::MakeDriver());
  ui::App().SetStyle(ui::kAquaLightSlate);
  rpt::Template t = Sample();
  {
    TPageF f;
    f.Page.SetTemplate(&t);
    f.Show();
    QCoreApplication::processEvents();
    auto* view = dynamic_cast<QGraphicsView*>(ui::qt::WidgetOf(f.Page));
    ASSERT_NE(view, nullptr);
    const double k = f.Page.Scale;
    const ui::PageRect r = f.Page.ItemRect(0, 1);
    const QPoint from = view->mapFromScene(QPointF(r.X + r.W / 2, r.Y + r.H / 2));
    const QPoint to = view->mapFromScene(QPointF(r.X + r.W / 2 + 10 * k, r.Y + r.H / 2 + 5 * k));
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
      QMouseEvent e(type, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                    Qt::NoModifier);
      QApplication::sendEvent(view->viewport(), &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_DOUBLE_EQ(t.Bands[0].Items[1].X, 50);
    EXPECT_DOUBLE_EQ(t.Bands[0].Items[1].Y, 10);
    EXPECT_EQ(f.changes, 1);
    EXPECT_TRUE(f.Page.IsSelected(0, 1));
    // Under the build folder (beside the test program), where a person looks.
    const std::string png = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/page_editor.png";
    ui::qt::SaveFormImage(f, png);
    QImage img(QString::fromStdString(png));
    ASSERT_FALSE(img.isNull());
    // The paper is white inside the grey desk around it.
    const QPoint paper = ui::qt::WidgetOf(f.Page)->mapTo(ui::qt::WidgetOf(f.Page)->window(),
                                                           view->mapFromScene(QPointF(2, 2 * k + 100)));
    EXPECT_EQ(img.pixelColor(paper).lightness(), 255) << png;
    // Dropped through the view onto the detail band, the item moves there.
    const ui::PageRect moved = f.Page.ItemRect(0, 1);
    const ui::PageRect detail = f.Page.BandRect(2);
    const QPoint grab = view->mapFromScene(QPointF(moved.X + moved.W / 2, moved.Y + moved.H / 2));
    const QPoint drop = view->mapFromScene(QPointF(moved.X + moved.W / 2, detail.Y + detail.H / 2));
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    send(QEvent::MouseMove, (grab + drop) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, drop, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, drop, Qt::NoButton);
    ASSERT_EQ(t.Bands[2].Items.size(), 2u);
    EXPECT_EQ(t.Bands[2].Items[1].Name, "B");
    EXPECT_EQ(f.changes, 2);
  }
  QCoreApplication::processEvents();
  ui::App().SetDriver(std::move(headless));
  for (auto& p : h.Problems()) ADD_FAILURE() << p;
}

}  // namespace page_editor_test
