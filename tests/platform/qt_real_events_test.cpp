// The Qt bridge driven by Qt's own mouse and key events. Controls made and
// freed while their form is on screen: a control made at run time gets its
// widget at once, a freed one takes its widget with it, and no event of the
// window reaches a freed control. Clicks: the headless click and the
// screen's click do the same (focus first; a message raised by leaving a
// field takes the click; a picture button leaves the focus where it is).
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
#include "tests/platform/qt_screen_fixture.h"

namespace {

class QtRealEventsTest : public QtScreenTest {
 protected:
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

TEST_F(QtRealEventsTest, FreedControlsTakeTheirWidgetsAndTheWindowsEventsWithThem) {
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

TEST_F(QtRealEventsTest, ControlsMadeWhileTheFormShowsGetTheirWidgetsAtOnce) {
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

// A payment: the amount paid is checked when the field is left (more than
// the balance is refused with a message and the focus goes back); a button
// and a picture button charge, a box asks for a receipt. The second field
// refuses silently (its exit sends the focus back without a word).
class TPayF : public ui::Form {
 public:
  TPayF() : ui::Form("TPayF", "PayF") {
    SetBounds(30, 30, 360, 200);
    EdPaid.SetBounds(8, 8, 100, 21);
    EdPaid.OnExit = [this](ui::Component*) {
      if (EdPaid.Text() == "50.00") {
        ui::ShowMessage("El pago excede el balance");
        EdPaid.SetFocus();
      }
    };
    EdNote.SetBounds(8, 40, 100, 21);
    EdNote.OnExit = [this](ui::Component*) {
      if (EdNote.Text() == "x") EdNote.SetFocus();
    };
    BtnCharge.SetBounds(200, 8, 100, 25);
    BtnCharge.OnClick = [this](ui::Component*) { ++charged; };
    SBCard.SetBounds(200, 40, 100, 40);
    SBCard.OnClick = [this](ui::Component*) { ++charged; };
    CBReceipt.SetBounds(200, 90, 100, 20);
  }
  int charged = 0;
  ui::Edit EdPaid{this, "EdPaid"};
  ui::Edit EdNote{this, "EdNote"};
  ui::Button BtnCharge{this, "BtnCharge", "Cobrar"};
  ui::SpeedButton SBCard{this, "SBCard", "Tarjeta"};
  ui::CheckBox CBReceipt{this, "CBReceipt", "Recibo"};
};

struct ClickCase {
  const char* what;
  const char* field;    // focused and typed into first
  const char* typed;
  const char* clicked;
  int charged;          // what the click charged
  bool receipt;         // the box ticked
  const char* focused;  // where the focus is after
  int messages;
};

const ClickCase kClickCases[] = {
    {"a button after an amount refused", "EdPaid", "50.00", "BtnCharge", 0, false, "EdPaid", 1},
    {"a button after a good amount", "EdPaid", "10.00", "BtnCharge", 1, false, "BtnCharge", 0},
    {"a box after an amount refused", "EdPaid", "50.00", "CBReceipt", 0, false, "EdPaid", 1},
    {"a box after a good amount", "EdPaid", "10.00", "CBReceipt", 0, true, "CBReceipt", 0},
    {"a picture button takes no focus", "EdPaid", "50.00", "SBCard", 1, false, "EdPaid", 0},
    {"a silent refusal lets the click through", "EdNote", "x", "BtnCharge", 1, false, "EdNote", 0},
};

// The same clicks headless and on the screen, with the same outcome.
TEST(HeadlessClick, GoesAsTheScreensClick) {
  for (const ClickCase& c : kClickCases) {
    ui::ScopedHeadless h;
    h.dialogs.AcknowledgeMessages();
    auto& f = ui::App().CreateForm<TPayF>();
    f.Show();
    f.Find<ui::Control>(c.field)->SetFocus();
    f.Type(c.typed);
    f.Find<ui::Control>(c.clicked)->UserClick();
    EXPECT_EQ(f.charged, c.charged) << c.what;
    EXPECT_EQ(f.CBReceipt.Checked(), c.receipt) << c.what;
    EXPECT_TRUE(f.Find<ui::Control>(c.focused)->Focused()) << c.what;
    EXPECT_EQ(h.dialogs.Shown().size(), std::size_t(c.messages)) << c.what;
    for (auto& p : h.Problems()) ADD_FAILURE() << c.what << ": " << p;
  }
}

TEST_F(QtRealEventsTest, TheScreensClickGoesAsTheHeadlessClick) {
  h.dialogs.AcknowledgeMessages();
  for (const ClickCase& c : kClickCases) {
    auto f = ui::CreateForm<TPayF>();
    QWidget* win = OnScreen(*f);
    QApplication::setActiveWindow(win);
    ASSERT_TRUE(QTest::qWaitForWindowActive(win)) << c.what;
    const std::size_t said = h.dialogs.Shown().size();
    auto* edit = f->Find<ui::Edit>(c.field);
    QWidget* field = ui::qt::WidgetOf(*edit);
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(edit->Focused()) << c.what;
    QTest::keyClicks(field, c.typed);
    ASSERT_EQ(edit->Text(), c.typed) << c.what;
    QTest::mouseClick(ui::qt::WidgetOf(*f->Find<ui::Control>(c.clicked)), Qt::LeftButton);
    EXPECT_EQ(f->charged, c.charged) << c.what;
    EXPECT_EQ(f->CBReceipt.Checked(), c.receipt) << c.what;
    EXPECT_TRUE(f->Find<ui::Control>(c.focused)->Focused()) << c.what;
    EXPECT_EQ(h.dialogs.Shown().size() - said, std::size_t(c.messages)) << c.what;
    f.reset();
    QCoreApplication::processEvents();
  }
}

}  // namespace
