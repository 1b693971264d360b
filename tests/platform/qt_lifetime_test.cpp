// Controls made and freed while their form is on screen, through the Qt
// bridge with Qt's own mouse events: a control made at run time gets its
// widget at once, a freed one takes its widget with it, and no event of the
// window reaches a freed control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "platform/qt/qt_bridge.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/testing.h"

namespace {

class QtLifetimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_ = ui::App().SetDriver(ui::qt::MakeDriver());
    ui::App().SetStyle(ui::kAquaLightSlate);
  }
  void TearDown() override {
    ui::App().FreeForms();
    QCoreApplication::processEvents();
    ui::App().SetDriver(std::move(headless_));
    for (auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  // Shows the form's window and waits until Qt draws it.
  static QWidget* OnScreen(ui::Form& f) {
    f.Show();
    QWidget* w = ui::qt::WindowOf(f);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return w;
  }
  // A click of the mouse at `at` in the window: on the widget Qt finds
  // there, as the screen delivers it.
  static void ClickAt(QWidget* win, QPoint at) {
    QWidget* target = win->childAt(at);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(win, at));
  }
  // Widgets whose deletion was put off run their deletion now.
  static void DeletePutOff() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  ui::ScopedHeadless h;
  std::unique_ptr<ui::Driver> headless_;
};

// A list of check boxes made again at every fill (as a form lists the files
// of a folder): the old boxes are freed, new ones made in their places.
class TFileListF : public ui::Form {
 public:
  TFileListF() : ui::Form("TFileListF", "FileListF") {
    SetBounds(20, 20, 320, 260);
    List.SetBounds(8, 8, 200, 200);
    Refill.SetBounds(216, 8, 90, 25);
    Refill.OnClick = [this](ui::Component*) { Fill(count); };
  }
  void Fill(int n) {
    for (ui::CheckBox* b : boxes) List.Free(*b);
    boxes.clear();
    ++fills;
    for (int i = 0; i < n; ++i) {
      auto& b = List.Add<ui::CheckBox>("Chk" + std::to_string(i), "Tabla " + std::to_string(fills) + "." + std::to_string(i));
      b.SetBounds(4, 4 + i * 22, 180, 20);
      b.OnClick = [this](ui::Component*) { ++ticks; };
      boxes.push_back(&b);
    }
  }
  int count = 3, fills = 0, ticks = 0;
  std::vector<ui::CheckBox*> boxes;
  ui::Panel List{this, "List"};
  ui::Button Refill{this, "Refill", "Otra vez"};
};

TEST_F(QtLifetimeTest, FreedControlsTakeTheirWidgetsAndTheWindowsEventsWithThem) {
  auto& f = ui::App().CreateForm<TFileListF>();
  f.Fill(3);
  QWidget* win = OnScreen(f);
  QPointer<QWidget> old = ui::qt::WidgetOf(*f.boxes[0]);
  ASSERT_FALSE(old.isNull());
  const QPoint at = old->mapTo(win, QPoint(10, old->height() / 2));

  QTest::mouseClick(ui::qt::WidgetOf(f.Refill), Qt::LeftButton);
  ASSERT_EQ(f.fills, 2);
  EXPECT_TRUE(old.isNull() || old->isHidden()) << "the freed box's widget still shows";

  // A click where the freed box was reaches the box made in its place.
  ClickAt(win, at);
  EXPECT_TRUE(f.boxes[0]->Checked());
  EXPECT_EQ(f.ticks, 1);
  QTest::mouseMove(win, at + QPoint(0, 22));
  QTest::keyClick(win, Qt::Key_Space);
  DeletePutOff();
  EXPECT_TRUE(old.isNull()) << "a widget outlived its control";
}

TEST_F(QtLifetimeTest, ControlsMadeWhileTheFormShowsGetTheirWidgetsAtOnce) {
  auto& f = ui::App().CreateForm<TFileListF>();
  QWidget* win = OnScreen(f);
  f.count = 4;
  QTest::mouseClick(ui::qt::WidgetOf(f.Refill), Qt::LeftButton);
  ASSERT_EQ(f.boxes.size(), 4u);
  for (ui::CheckBox* b : f.boxes) {
    auto* box = qobject_cast<QCheckBox*>(ui::qt::WidgetOf(*b));
    ASSERT_NE(box, nullptr) << b->Name() << " has no widget";
    EXPECT_TRUE(box->isVisible()) << b->Name();
    EXPECT_EQ(box->parentWidget(), ui::qt::WidgetOf(f.List));
    EXPECT_EQ(box->geometry(), QRect(b->Left(), b->Top(), b->Width(), b->Height()));
    EXPECT_EQ(box->text().toStdString(), b->Caption());
  }
  QWidget* last = ui::qt::WidgetOf(*f.boxes[3]);
  ClickAt(win, last->mapTo(win, QPoint(8, last->height() / 2)));
  EXPECT_TRUE(f.boxes[3]->Checked());
  EXPECT_EQ(f.ticks, 1);
  // Freed without a new fill: nothing of them is left on screen.
  std::vector<QPointer<QWidget>> widgets;
  for (ui::CheckBox* b : f.boxes) widgets.emplace_back(ui::qt::WidgetOf(*b));
  for (ui::CheckBox* b : f.boxes) f.List.Free(*b);
  f.boxes.clear();
  DeletePutOff();
  for (const auto& w : widgets) EXPECT_TRUE(w.isNull());
  EXPECT_TRUE(ui::qt::WidgetOf(f.List)->findChildren<QCheckBox*>().isEmpty());
}

}  // namespace
