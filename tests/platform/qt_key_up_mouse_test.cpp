// Key releases and the mouse coming onto and off controls, through the Qt
// bridge on the offscreen platform: each press's release runs the same
// key-up handlers, with the same key code and shift state, as the
// headless keyboard does; the pointer's enter and leave reach the
// control's handlers, once per widget of the control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <string>
#include <vector>

#include "platform/qt/qt_bridge.h"
#include "platform/ui/controls.h"
#include "platform/ui/more_events.h"
#include "platform/ui/testing.h"

namespace {

// Two edits, a combo and a label; every key-up and every pointer move is
// logged with what the control held then.
class TKeysF : public ui::Form {
 public:
  TKeysF() : ui::Form("TKeysF", "KeysF") {
    Caption = "Teclas";
    SetBounds(100, 100, 320, 160);
    KeyPreview = true;
    Edit1.SetBounds(10, 10, 120, 21);
    Edit2.SetBounds(10, 40, 120, 21);
    Combo1.SetBounds(10, 70, 120, 21);
    Label1.SetBounds(150, 10, 150, 16);
    Label2.SetBounds(150, 40, 150, 16);
    OnKeyUp = [this](ui::Component*, ui::KeyCode& k, ui::ShiftState sh) { Log("form up", k, sh); };
    for (ui::Control* c : std::initializer_list<ui::Control*>{&Edit1, &Edit2, &Combo1})
      c->OnKeyUp = [this, c](ui::Component*, ui::KeyCode& k, ui::ShiftState sh) {
        Log(c->Name() + " up", k, sh);
        if (auto* e = dynamic_cast<ui::Edit*>(c)) log.back() += " \"" + e->Text() + "\"";
      };
    for (ui::Control* c : std::initializer_list<ui::Control*>{&Edit1, &Edit2, &Combo1, &Label1, &Label2, this}) {
      ui::OnMouseEnter(*c) = [this](ui::Component* s) { log.push_back("enter " + s->Name()); };
      ui::OnMouseLeave(*c) = [this](ui::Component* s) { log.push_back("leave " + s->Name()); };
    }
    // Enter moves on from the first edit: its release is the next one's.
    Edit1.OnKeyPress = [this](ui::Component*, char32_t& k) {
      if (k != '\r') return;
      k = 0;
      SelectNext();
    };
  }
  void Log(const std::string& what, ui::KeyCode k, ui::ShiftState sh) {
    log.push_back(what + " " + std::to_string(k) + (sh & ui::ssShift ? " shift" : ""));
  }

  ui::Edit Edit1{this, "Edit1"};
  ui::Edit Edit2{this, "Edit2"};
  ui::ComboBox Combo1{this, "Combo1"};
  ui::Label Label1{this, "Label1", "Razon"};
  ui::Label Label2{this, "Label2", "Oculta"};
  std::vector<std::string> log;
};

class QtKeyUpMouseTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ui::App().FreeForms();
    QCoreApplication::processEvents();
    if (headless_) ui::App().SetDriver(std::move(headless_));
    for (auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  void UseQt() { headless_ = ui::App().SetDriver(ui::qt::MakeDriver()); }
  static void Send(QWidget* w, QEvent::Type type, int key, const QString& text = {},
                   Qt::KeyboardModifiers mods = Qt::NoModifier, bool autoRepeat = false) {
    QKeyEvent e(type, key, mods, text, autoRepeat);
    QApplication::sendEvent(w, &e);
  }
  static void Enter(QWidget* w) {
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(w, &e);
  }
  static void Leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
  }

  ui::ScopedHeadless h;
  std::unique_ptr<ui::Driver> headless_;
};

// What the keys below give: the edit holds the typed character by its
// release; the shift state is the key-down's; Tab, used up by the focus
// move, has no release; Enter's release goes to the edit it moved on to.
const std::vector<std::string> kKeyUps = {
    "form up 53", "Edit1 up 53 \"5\"", "form up 65 shift", "Edit1 up 65 shift \"5A\"",
    "form up 13", "Edit2 up 13 \"\"",  "form up 66",       "Edit2 up 66 \"b\""};

TEST_F(QtKeyUpMouseTest, EachPressesReleaseRunsTheKeyUpHandlersAsHeadless) {
  {
    auto& f = ui::App().CreateForm<TKeysF>();
    f.Show();
    f.Type("5A");
    f.PressKey(ui::vk::Tab, ui::ssShift);  // round the three and back to the first
    f.PressKey(ui::vk::Tab, ui::ssShift);
    f.PressKey(ui::vk::Tab, ui::ssShift);
    f.Type("\rb");
    EXPECT_EQ(f.log, kKeyUps) << "headless";
    ui::App().FreeForms();
  }
  UseQt();
  auto& f = ui::App().CreateForm<TKeysF>();
  f.Show();
  QWidget* edit1 = ui::qt::WidgetOf(f.Edit1);
  QWidget* edit2 = ui::qt::WidgetOf(f.Edit2);
  Send(edit1, QEvent::KeyPress, Qt::Key_5, "5");
  Send(edit1, QEvent::KeyRelease, Qt::Key_5, "5");
  // A held key repeats its press (and, on some systems, its release): one
  // key-up when it really comes up, with the shift it went down with.
  Send(edit1, QEvent::KeyPress, Qt::Key_A, "A", Qt::ShiftModifier);
  Send(edit1, QEvent::KeyRelease, Qt::Key_A, "A", Qt::ShiftModifier, true);
  Send(edit1, QEvent::KeyPress, Qt::Key_A, "A", Qt::ShiftModifier, true);
  EXPECT_EQ(f.Edit1.Text(), "5AA");
  f.Edit1.Text = "5A";
  Send(edit1, QEvent::KeyRelease, Qt::Key_A, "a");
  // Tab moves the focus in the key-down: its release runs nothing.
  for (int i = 0; i < 3; ++i) {
    QWidget* at = ui::qt::WidgetOf(*f.ActiveControl());
    Send(at, QEvent::KeyPress, Qt::Key_Backtab, {}, Qt::ShiftModifier);
    Send(ui::qt::WidgetOf(*f.ActiveControl()), QEvent::KeyRelease, Qt::Key_Backtab, {}, Qt::ShiftModifier);
  }
  ASSERT_EQ(f.ActiveControl(), &f.Edit1);
  Send(edit1, QEvent::KeyPress, Qt::Key_Return, "\r");
  ASSERT_EQ(f.ActiveControl(), &f.Edit2);
  Send(edit2, QEvent::KeyRelease, Qt::Key_Return, "\r");
  Send(edit2, QEvent::KeyPress, Qt::Key_B, "b");
  Send(edit2, QEvent::KeyRelease, Qt::Key_B, "b");
  // A release with no press seen here (the key went down in another window).
  Send(edit2, QEvent::KeyRelease, Qt::Key_C, "c");
  EXPECT_EQ(f.log, kKeyUps) << "through the widgets";
  // The combo's edit is the combo: one key-up there too.
  f.log.clear();
  f.Combo1.SetFocus();
  QWidget* inner = qobject_cast<QComboBox*>(ui::qt::WidgetOf(f.Combo1))->lineEdit();
  Send(inner, QEvent::KeyPress, Qt::Key_7, "7");
  Send(inner, QEvent::KeyRelease, Qt::Key_7, "7");
  EXPECT_EQ(f.log, (std::vector<std::string>{"form up 55", "Combo1 up 55"}));
}

// Ctrl pressed alone is a key-down of its own, with the Ctrl shift state,
// as headless: a field acting on the Ctrl key itself sees it.
TEST_F(QtKeyUpMouseTest, CtrlAloneRunsTheKeyDownHandlersAsHeadless) {
  std::vector<std::string> downs;
  auto logDowns = [&](TKeysF& f) {
    f.Edit1.OnKeyDown = [&downs](ui::Component*, ui::KeyCode& k, ui::ShiftState sh) {
      downs.push_back(std::to_string(k) + (sh == ui::ssCtrl ? " ctrl" : ""));
    };
  };
  {
    auto& f = ui::App().CreateForm<TKeysF>();
    logDowns(f);
    f.Show();
    f.PressKey(ui::vk::Control, ui::ssCtrl);
    EXPECT_EQ(downs, std::vector<std::string>{"17 ctrl"}) << "headless";
    ui::App().FreeForms();
  }
  downs.clear();
  UseQt();
  auto& f = ui::App().CreateForm<TKeysF>();
  logDowns(f);
  f.Show();
  QWidget* edit1 = ui::qt::WidgetOf(f.Edit1);
  // (The system sends the modifiers held before the press; the event adds
  // the pressed Ctrl itself.)
  Send(edit1, QEvent::KeyPress, Qt::Key_Control, {}, Qt::NoModifier);
  Send(edit1, QEvent::KeyRelease, Qt::Key_Control, {}, Qt::ControlModifier);
  EXPECT_EQ(downs, std::vector<std::string>{"17 ctrl"}) << "through the widgets";
  EXPECT_EQ(f.Edit1.Text(), "");
}

TEST_F(QtKeyUpMouseTest, ThePointerComingOntoAndOffAControlRunsItsHandlers) {
  UseQt();
  auto& f = ui::App().CreateForm<TKeysF>();
  f.Show();
  f.Edit2.Enabled = false;  // hints show on disabled controls: so do these
  Enter(ui::qt::WindowOf(f));
  Enter(ui::qt::WidgetOf(f.Label1));
  Leave(ui::qt::WidgetOf(f.Label1));
  Enter(ui::qt::WidgetOf(f.Edit2));
  Leave(ui::qt::WidgetOf(f.Edit2));
  // The combo's inner edit is part of the combo: only the combo's own widget counts.
  auto* combo = qobject_cast<QComboBox*>(ui::qt::WidgetOf(f.Combo1));
  Enter(combo);
  Enter(combo->lineEdit());
  Leave(combo->lineEdit());
  Leave(combo);
  Leave(ui::qt::WindowOf(f));
  EXPECT_EQ(f.log, (std::vector<std::string>{"enter KeysF", "enter Label1", "leave Label1", "enter Edit2", "leave Edit2",
                                             "enter Combo1", "leave Combo1", "leave KeysF"}));
  // Headless, the hands do the same; a hidden control is never entered,
  // but one hidden under the pointer is still left.
  f.log.clear();
  ui::UserMouseEnter(f.Label1);
  f.Label2.Visible = false;
  ui::UserMouseEnter(f.Label2);
  f.Label1.Visible = false;
  ui::UserMouseLeave(f.Label1);
  EXPECT_EQ(f.log, (std::vector<std::string>{"enter Label1", "leave Label1"}));
}

}  // namespace
