// What a person meets on a screen with no window manager (the counter's):
// a modal form blocks the windows behind it, a window comes up inside the
// screen, Escape or the window's close request closes a form through its
// own close handlers, and the end of the run closes every form still open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "platform/qt/qt_bridge.h"
#include "platform/ui/testing.h"
#include "tests/platform/qt_screen_fixture.h"
#include "tests/platform/sample_forms.h"

namespace {

using QtScreenRulesTest = QtScreenTest;

// A click delivered as the window system delivers it, so that modality
// applies (a widget's own event would reach it whatever is open).
void ClickThroughTheScreen(ui::Control& c) {
  QWidget* w = ui::qt::WidgetOf(c);
  ASSERT_NE(w, nullptr);
  QWidget* top = w->window();
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
  QCoreApplication::processEvents();
}

// A small form with nothing that answers Escape.
class TNoteF : public ui::Form {
 public:
  TNoteF() : ui::Form("TNoteF", "NoteF") {
    Caption = "Nota";
    SetBounds(100, 100, 200, 80);
    Label1.SetBounds(8, 8, 180, 16);
  }
  ui::Label Label1{this, "Label1", "Nada que cerrar"};
};

TEST_F(QtScreenRulesTest, AModalFormBlocksClicksOnTheWindowsBehindIt) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  f.SBRush.OnClick = [&f](ui::Component*) { f.log.push_back("rush"); };
  auto dlg = ui::CreateForm<sample::TPassDlgF>();
  QTimer::singleShot(0, [&] {
    ClickThroughTheScreen(f.SBRush);
    dlg->CancelBtn.Click();
  });
  EXPECT_EQ(dlg->ShowModal(), ui::mrCancel);
  EXPECT_TRUE(f.log.empty() || f.log.back() != "rush") << "the click went through to the window behind";
  ClickThroughTheScreen(f.SBRush);
  ASSERT_FALSE(f.log.empty());
  EXPECT_EQ(f.log.back(), "rush") << "once the modal form is closed the window takes clicks again";
}

TEST_F(QtScreenRulesTest, EscapeClosesAFormThatHasNoUseForItButNeverTheMainWindow) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  auto note = ui::CreateForm<TNoteF>();
  bool asked = false;
  note->OnCloseQuery = [&asked](ui::Component*, bool&) { asked = true; };
  QTimer::singleShot(0, [&] { QTest::keyClick(ui::qt::WindowOf(*note), Qt::Key_Escape); });
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&note] { note->ModalResult = ui::mrAbort; });
  guard.start(3000);
  EXPECT_EQ(note->ShowModal(), ui::mrCancel) << "Escape did not close it";
  EXPECT_TRUE(asked) << "it closed through its own close handlers";
  // A form with a Cancel button: Escape is that button's.
  auto dlg = ui::CreateForm<sample::TPassDlgF>();
  int cancels = 0;
  dlg->CancelBtn.OnClick = [&cancels](ui::Component*) { ++cancels; };
  QTimer::singleShot(0, [&] { QTest::keyClick(ui::qt::WindowOf(*dlg), Qt::Key_Escape); });
  EXPECT_EQ(dlg->ShowModal(), ui::mrCancel);
  EXPECT_EQ(cancels, 1);
  QTest::keyClick(ui::qt::WindowOf(f), Qt::Key_Escape);
  EXPECT_TRUE(f.Visible()) << "the main window ends the program only through its own exit";
}

TEST_F(QtScreenRulesTest, TheWindowsCloseRequestGoesThroughTheFormsOwnClose) {
  ui::App().CreateForm<sample::TCounterF>().Show();
  auto dlg = ui::CreateForm<sample::TPassDlgF>();
  bool keep = true;
  std::vector<bool> answers;
  dlg->OnCloseQuery = [&keep](ui::Component*, bool& can) { can = !keep; };
  QTimer::singleShot(0, [&] {
    answers.push_back(ui::qt::WindowOf(*dlg)->close());  // refused by the form
    answers.push_back(dlg->Visible());
    keep = false;
    answers.push_back(ui::qt::WindowOf(*dlg)->close());
  });
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    keep = false;
    dlg->ModalResult = ui::mrAbort;
  });
  guard.start(3000);
  EXPECT_EQ(dlg->ShowModal(), ui::mrCancel);
  EXPECT_EQ(answers, (std::vector<bool>{false, true, true}));
  EXPECT_FALSE(ui::qt::WindowOf(*dlg)->isVisible());
}

TEST_F(QtScreenRulesTest, AWindowPlacedPastTheScreensEdgeComesInsideIt) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.SetBounds(screen.width() - 100, screen.height() - 50, 480, 340);
  f.Show();
  QWidget* w = ui::qt::WindowOf(f);
  EXPECT_TRUE(screen.contains(w->frameGeometry())) << w->x() << "," << w->y() << " " << w->width() << "x" << w->height();
  // Moved later by the program: still inside.
  f.Left = screen.width() + 20;
  EXPECT_TRUE(screen.contains(w->frameGeometry())) << w->x();
  f.Left = 10;
  EXPECT_EQ(w->x(), screen.left() + 10) << "a window inside keeps its place";
}

// The main window closed while a modal form is open (an exit reached with
// a form up): the run ends, the modal form closed on the way.
TEST_F(QtScreenRulesTest, TheEndOfTheRunClosesTheModalFormsStillOpen) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  std::vector<std::string> closed;
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] {
      auto* dlg = ui::App().FindForm("TPassDlgF");
      ASSERT_NE(dlg, nullptr);
      dlg->OnClose = [&closed](ui::Component*, ui::CloseAction&) { closed.push_back("dialog"); };
      f.Close();
    });
    f.BtnSaveClick();
    closed.push_back(f.log.back());  // the form goes with the end of the run
  });
  bool hung = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&hung] {
    hung = true;
    QCoreApplication::exit(1);
  });
  guard.start(5000);
  ui::App().Run();
  EXPECT_FALSE(hung) << "the run went on after its main window closed";
  EXPECT_EQ(closed, (std::vector<std::string>{"dialog", "password dialog 2 "}));
}

// The style applied again while the program runs (the hotel mode's end, a
// payment form's close): every control keeps the font its form gave it, so
// no text that fitted is cut afterwards.
TEST_F(QtScreenRulesTest, AStyleAppliedAgainKeepsEachControlsOwnFont) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.BtnSave.Font.Size = 16;
  f.BtnSave.Font.Bold = true;
  f.LabClient.Font.Size = 7;
  f.Show();
  QCoreApplication::processEvents();
  for (const char* style : {ui::kAquaLightSlate, "Otro", ui::kAquaLightSlate}) {
    ui::App().SetStyle(style);
    QCoreApplication::processEvents();
    const QFont save = ui::qt::WidgetOf(f.BtnSave)->font(), label = ui::qt::WidgetOf(f.LabClient)->font();
    EXPECT_EQ(save.pointSize(), 16) << "after " << style;
    EXPECT_TRUE(save.bold()) << "after " << style;
    EXPECT_EQ(label.pointSize(), 7) << "after " << style;
  }
}

}  // namespace
