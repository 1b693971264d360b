// The sample forms through the Qt bridge on the offscreen platform: widgets
// at the controls' places, properties and events in step both ways, modal
// forms on a local event loop, and a PNG picture of a form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QAbstractItemView>
#include <QDateTimeEdit>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <set>
#include <unistd.h>

#include "platform/qt/qt_bridge.h"
#include "platform/ui/localizer.h"
#include "platform/ui/testing.h"
#include "tests/platform/qt_screen_fixture.h"
#include "tests/platform/sample_forms.h"

namespace fs = std::filesystem;

namespace {

class QtBridgeTest : public QtScreenTest {
 protected:
  static void Key(QWidget* w, int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
  }
};

TEST_F(QtBridgeTest, ControlsSitAtTheirPlacesAndFollowTheirProperties) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  auto* edit = qobject_cast<QLineEdit*>(ui::qt::WidgetOf(f.EdClient));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->geometry(), QRect(82, 8, 120, 21)) << "relative to its panel";
  EXPECT_EQ(edit->parentWidget(), ui::qt::WidgetOf(f.Panel1));
  f.EdClient.Text = "7875551234";
  f.EdClient.Left = 90;
  f.LabOper.Caption = "Operadora";
  f.BtnSave.Enabled = false;
  EXPECT_EQ(edit->text(), "7875551234");
  EXPECT_EQ(edit->x(), 90);
  EXPECT_EQ(qobject_cast<QLabel*>(ui::qt::WidgetOf(f.LabOper))->text(), "Operadora");
  EXPECT_FALSE(ui::qt::WidgetOf(f.BtnSave)->isEnabled());
  f.EdClient.Visible = false;
  EXPECT_TRUE(edit->isHidden());
  EXPECT_EQ(ui::qt::WindowOf(f)->windowTitle(), "Mostrador");
}

// A panel hidden when its window is built, with a key inside, under a
// later panel that covers it.
class THiddenPartsF : public ui::Form {
 public:
  THiddenPartsF() : ui::Form("THiddenPartsF", "HiddenPartsF") {
    SetBounds(10, 10, 300, 200);
    Keys.SetBounds(0, 0, 200, 100);
    Keys.Visible = false;
    Key1.SetBounds(5, 5, 50, 20);
    Key1.OnClick = [this](ui::Component*) { ++clicks; };
    Cover.SetBounds(0, 0, 300, 200);
  }
  int clicks = 0;
  ui::Panel Keys{this, "Keys"};
  ui::Button Key1{&Keys, "Key1", "1"};
  ui::Panel Cover{this, "Cover"};
};

TEST_F(QtBridgeTest, AHiddenControlIsBuiltWhenFirstShownWithWhatItHoldsInItsPlace) {
  auto& f = ui::App().CreateForm<THiddenPartsF>();
  f.Show();
  EXPECT_EQ(ui::qt::WidgetOf(f.Keys), nullptr) << "hidden at the window's making: not built";
  EXPECT_EQ(ui::qt::WidgetOf(f.Key1), nullptr);
  f.Key1.Caption = "A";  // changed while not built
  f.Keys.Visible = true;
  QWidget* keys = ui::qt::WidgetOf(f.Keys);
  auto* key = qobject_cast<QPushButton*>(ui::qt::WidgetOf(f.Key1));
  ASSERT_NE(keys, nullptr);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(keys->isVisible());
  EXPECT_EQ(key->parentWidget(), keys);
  EXPECT_EQ(key->text(), "A");
  EXPECT_EQ(key->geometry(), QRect(5, 5, 50, 20));
  const QObjectList stack = ui::qt::WidgetOf(f.Cover)->parentWidget()->children();
  EXPECT_LT(stack.indexOf(keys), stack.indexOf(ui::qt::WidgetOf(f.Cover))) << "under the panel made after it";
  key->click();
  EXPECT_EQ(f.clicks, 1);
  f.Keys.Visible = false;
  EXPECT_TRUE(keys->isHidden());
  f.Keys.Visible = true;
  EXPECT_EQ(ui::qt::WidgetOf(f.Keys), keys) << "built once";
}

// Two pages, the first one active, a button on each.
class TPagesF : public ui::Form {
 public:
  TPagesF() : ui::Form("TPagesF", "PagesF") {
    SetBounds(10, 10, 300, 200);
    Pages.SetBounds(0, 0, 300, 200);
    Second.SetBounds(10, 10, 80, 24);
    Second.OnClick = [this](ui::Component*) { ++clicks; };
    First.SetBounds(10, 10, 80, 24);
    Pages.ActivePage = &Page1;
  }
  int clicks = 0;
  ui::PageControl Pages{this, "Pages"};
  ui::TabSheet Page1{&Pages, "Page1", "Uno"};
  ui::TabSheet Page2{&Pages, "Page2", "Dos"};
  ui::Button First{&Page1, "First", "1"};
  ui::Button Second{&Page2, "Second", "2"};
};

TEST_F(QtBridgeTest, APagesControlsAreBuiltWhenThePageIsFirstActiveByTheModelOrByItsTab) {
  for (const bool byTab : {false, true}) {
    SCOPED_TRACE(byTab ? "its tab clicked" : "made active by the form");
    auto form = ui::CreateForm<TPagesF>();
    auto& f = *form;
    f.Show();
    auto* tabs = qobject_cast<QTabWidget*>(ui::qt::WidgetOf(f.Pages));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 2) << "every page has its tab";
    ASSERT_NE(ui::qt::WidgetOf(f.First), nullptr);
    EXPECT_EQ(ui::qt::WidgetOf(f.Second), nullptr) << "on a page never shown: not built";
    if (byTab) tabs->setCurrentIndex(1);
    else f.Pages.ActivePage = &f.Page2;
    EXPECT_EQ(f.Pages.ActivePage(), &f.Page2);
    auto* second = qobject_cast<QPushButton*>(ui::qt::WidgetOf(f.Second));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->parentWidget(), ui::qt::WidgetOf(f.Page2));
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->text(), "2");
    second->click();
    EXPECT_EQ(f.clicks, 1);
  }
}

TEST_F(QtBridgeTest, AClickOnATabGivesTheFocusToThePageControl) {
  auto form = ui::CreateForm<TPagesF>();
  auto& f = *form;
  f.Show();
  QApplication::setActiveWindow(ui::qt::WindowOf(f));
  f.First.SetFocus();
  auto* tabs = qobject_cast<QTabWidget*>(ui::qt::WidgetOf(f.Pages));
  ASSERT_NE(tabs, nullptr);
  QTabBar* bar = tabs->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  EXPECT_EQ(f.Pages.ActivePage(), &f.Page2);
  EXPECT_EQ(f.ActiveControl(), &f.Pages) << "the tabs' focus is the page control's";
}

// A window or a panel painted in a colour of its own and back (a window
// printed on white): the labels inside keep their own font, so their text
// still fits their boxes.
TEST_F(QtBridgeTest, APanelOrWindowRepaintedKeepsTheFontsInside) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.LabClient.Font.Size = 8;
  f.LabOper.Font.Size = 8;
  f.Show();
  auto size = [](ui::Control& c) { return ui::qt::WidgetOf(c)->font().pointSize(); };
  ASSERT_EQ(size(f.LabClient), 8);
  ASSERT_EQ(size(f.LabOper), 8);
  for (ui::Color c : {ui::clWhite, ui::clBtnFace}) {
    f.Panel1.Color = c;
    f.Color = c;
    QCoreApplication::processEvents();
    EXPECT_EQ(size(f.LabClient), 8) << "inside the panel";
    EXPECT_EQ(size(f.LabOper), 8) << "on the window";
  }
}

TEST_F(QtBridgeTest, KeysInTheWidgetRunTheModelsHandlersInOrder) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  f.log.clear();
  QWidget* oper = ui::qt::WidgetOf(f.EdOper);
  Key(oper, Qt::Key_4, "4");
  Key(oper, Qt::Key_Asterisk, "*");  // swallowed by the key-press handler
  EXPECT_EQ(f.log, (std::vector<std::string>{"EdOper.KeyDown 52", "EdOper.KeyPress 52", "EdOper.Change=4",
                                             "EdOper.KeyPress 42"}));
  EXPECT_EQ(qobject_cast<QLineEdit*>(oper)->text(), "4");
  f.log.clear();
  Key(oper, Qt::Key_Tab);
  EXPECT_EQ(f.ActiveControl(), &f.EdClient);
  EXPECT_EQ(f.log, (std::vector<std::string>{"exit EdOper", "enter Panel1", "enter EdClient"}));
  f.log.clear();
  int keyDowns = 0;
  f.EdClient.OnKeyDown = [&](ui::Component*, ui::KeyCode&, ui::ShiftState) { ++keyDowns; };
  Key(ui::qt::WidgetOf(f.EdClient), Qt::Key_F10);  // the edit ignores it; the window gets it too
  EXPECT_EQ(keyDowns, 1) << "the model sees each key once";
  Key(ui::qt::WidgetOf(f.EdClient), Qt::Key_A, "a");
  EXPECT_EQ(f.EdClient.Text(), "a");
  f.Guarda1.Enabled = true;
  Key(ui::qt::WidgetOf(f.EdClient), Qt::Key_F10);
  EXPECT_EQ(f.log, (std::vector<std::string>{"Guarda1"})) << "the menu shortcut";
}

// A click on a field whose move the model refuses (the field being left
// keeps the focus, or its exit handler fails) leaves the keys and the caret
// together in the field that kept the focus; once the move is allowed, the
// click gives the clicked field the keys.
TEST_F(QtBridgeTest, AClickGivesTheKeysToTheFieldTheModelFocuses) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  QApplication::setActiveWindow(ui::qt::WindowOf(f));
  f.EdClient.SetFocus();
  QWidget* client = ui::qt::WidgetOf(f.EdClient);
  QWidget* oper = ui::qt::WidgetOf(f.EdOper);
  ASSERT_EQ(QApplication::focusWidget(), client);
  std::string seen;
  ui::App().OnException = [&](const std::exception& e) { seen = e.what(); };
  const std::vector<std::pair<const char*, std::function<void()>>> refusals = {
      {"kept", [&] { f.EdClient.SetFocus(); }},
      {"failed", [] { throw std::runtime_error("'JM' is not a valid integer value"); }}};
  for (const auto& [name, refuse] : refusals) {
    SCOPED_TRACE(name);
    f.EdClient.OnExit = [&](ui::Component*) { refuse(); };
    oper->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(f.ActiveControl(), &f.EdClient);
    EXPECT_EQ(QApplication::focusWidget(), client) << "the caret is where the keys go";
    Key(QApplication::focusWidget(), Qt::Key_7, "7");
    EXPECT_EQ(f.EdOper.Text(), "");
  }
  EXPECT_EQ(seen, "'JM' is not a valid integer value");
  ui::App().OnException = nullptr;
  f.EdClient.OnExit = nullptr;
  oper->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(f.ActiveControl(), &f.EdOper);
  EXPECT_EQ(QApplication::focusWidget(), oper);
  Key(oper, Qt::Key_J, "J");
  EXPECT_EQ(f.EdOper.Text(), "J");
}

TEST_F(QtBridgeTest, ModalFormRunsALocalLoopUntilItHasAResult) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  QTimer::singleShot(0, [] {
    auto* dlg = dynamic_cast<sample::TPassDlgF*>(ui::App().FindForm("TPassDlgF"));
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(dlg->Visible());
    Key(ui::qt::WidgetOf(dlg->MaskEdit1), Qt::Key_X, "x");
    qobject_cast<QPushButton*>(ui::qt::WidgetOf(dlg->OKBtn))->click();
  });
  f.BtnSave.Click();
  EXPECT_EQ(f.log.back(), "password dialog 1 x");
}

TEST_F(QtBridgeTest, AnErrorInAHandlerIsHandledNotThrownThroughQt) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  f.BtnSave.OnClick = [](ui::Component*) { throw std::runtime_error("Impresora no responde"); };
  std::string seen;
  ui::App().OnException = [&](const std::exception& e) { seen = e.what(); };
  qobject_cast<QPushButton*>(ui::qt::WidgetOf(f.BtnSave))->click();
  ui::App().OnException = nullptr;
  EXPECT_EQ(seen, "Impresora no responde");
}

TEST_F(QtBridgeTest, FormClosedWithFreeIsReleasedOnTheNextTurnOfTheLoop) {
  ui::App().CreateForm<sample::TCounterF>();
  auto& dlg = ui::App().CreateForm<sample::TPassDlgF>();
  dlg.OnClose = [](ui::Component*, ui::CloseAction& a) { a = ui::CloseAction::caFree; };
  dlg.Show();
  ui::qt::WindowOf(dlg)->close();  // the window's close button
  EXPECT_NE(ui::App().FindForm("TPassDlgF"), nullptr) << "not while its handler may still run";
  QCoreApplication::processEvents();
  EXPECT_EQ(ui::App().FindForm("TPassDlgF"), nullptr);
}

// A main window that ends the program while it is being shown (a question
// answered at start that closes it) ends the run: the program must not go
// on with no window at all.
TEST_F(QtBridgeTest, AMainWindowClosedWhileShownEndsTheRun) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  ASSERT_EQ(ui::App().MainForm, &f);
  f.OnShow = [&f](ui::Component*) { f.Close(); };
  bool hung = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&hung] {
    hung = true;
    QCoreApplication::quit();
  });
  guard.start(3000);
  EXPECT_EQ(ui::App().Run(), 0);
  EXPECT_FALSE(hung) << "the loop ran on with no window";
  // The run frees its forms on the way out: the window is not read again.
}

TEST_F(QtBridgeTest, MenuActionsClickTheirItemsAndFollowThem) {
  ui::App().localizer().Register("TCounterF", {{"Facturas1", "Caption", "Invoices"}});
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  ui::App().localizer().PopulateMenu(f.Espanol1);  // items made while shown
  QCoreApplication::processEvents();
  auto* bar = ui::qt::WindowOf(f)->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  auto find = [&](const QString& text) -> QAction* {
    for (QAction* top : bar->actions()) {
      if (top->text() == text) return top;
      if (top->menu())
        for (QAction* a : top->menu()->actions())
          if (a->text() == text || a->text().startsWith(text + "\t")) return a;
    }
    return nullptr;
  };
  QAction* guarda = find("Guarda");
  ASSERT_NE(guarda, nullptr);
  EXPECT_EQ(guarda->text(), "Guarda\tF10");
  EXPECT_FALSE(guarda->isEnabled());
  f.Guarda1.Enabled = true;
  EXPECT_TRUE(guarda->isEnabled());
  guarda->trigger();
  EXPECT_EQ(f.log.back(), "Guarda1");
  QAction* english = find("English");
  ASSERT_NE(english, nullptr);
  english->trigger();  // switches the language from inside the menu's own action
  EXPECT_EQ(ui::App().localizer().Current(), "ENU");
  EXPECT_TRUE(english->isChecked());
  EXPECT_NE(find("Invoices"), nullptr);
  ui::App().localizer().SwitchToExt("ntv");
}

// A form that declares a main menu and says nothing more about it: the bar
// is on its window and its keys reach the items.
class TMenuOnlyF : public ui::Form {
 public:
  TMenuOnlyF() : ui::Form("TMenuOnlyF", "MenuOnlyF") {
    SetBounds(0, 0, 300, 200);
    Guardar1.OnClick = [this](ui::Component*) { ++saved; };
  }
  int saved = 0;
  ui::MainMenu MainMenu1{this, "MainMenu1"};
  ui::MenuItem Opciones1{&MainMenu1, "Opciones1", "Opciones"};
  ui::MenuItem Guardar1{&Opciones1, "Guardar1", "Guardar", "F10"};
  ui::MainMenu Spare{this, "Spare"};  // a second one is no bar
  ui::Edit Edit1{this, "Edit1"};
};

TEST_F(QtBridgeTest, AFormsMainMenuIsItsBarAndTakesItsKeys) {
  auto& f = ui::App().CreateForm<TMenuOnlyF>();
  EXPECT_EQ(f.Menu, &f.MainMenu1);
  f.Show();
  QCoreApplication::processEvents();
  auto* bar = ui::qt::WindowOf(f)->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->actions().size(), 1);
  EXPECT_EQ(bar->actions()[0]->text(), "Opciones");
  f.PressKey(ui::vk::F10);
  EXPECT_EQ(f.saved, 1);
}

TEST_F(QtBridgeTest, LanguageSwitchReachesTheWindow) {
  ui::App().localizer().Register("TCounterF", {{"LabOper", "Caption", "Operator"}, {"", "Caption", "Counter"}});
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  ui::App().localizer().SwitchToExt("ENU");
  EXPECT_EQ(qobject_cast<QLabel*>(ui::qt::WidgetOf(f.LabOper))->text(), "Operator");
  EXPECT_EQ(ui::qt::WindowOf(f)->windowTitle(), "Counter");
  ui::App().localizer().SwitchToExt("ntv");
  EXPECT_EQ(qobject_cast<QLabel*>(ui::qt::WidgetOf(f.LabOper))->text(), "Operador");
}

// A month calendar shows its date's month with the day marked; a click on
// a day picks it and runs OnChange.
TEST_F(QtBridgeTest, AMonthCalendarShowsItsDayAndAClickPicksAnother) {
  class TCalF : public ui::Form {
   public:
    TCalF() : ui::Form("TCalF", "CalF") {
      SetBounds(10, 10, 260, 200);
      Cal.SetBounds(8, 8, 220, 170);
    }
    ui::MonthCalendar Cal{this, "Cal"};
  };
  auto& f = ui::App().CreateForm<TCalF>();
  f.Cal.DateTime = ui::MakeDateTime(2026, 1, 5, 0, 0);
  int changes = 0;
  f.Cal.OnChange = [&](ui::Component*) { ++changes; };
  f.Show();
  auto* cal = qobject_cast<QCalendarWidget*>(ui::qt::WidgetOf(f.Cal));
  ASSERT_NE(cal, nullptr);
  EXPECT_EQ(cal->selectedDate(), QDate(2026, 1, 5));
  EXPECT_EQ(cal->locale().language(), QLocale::Spanish) << "the month's names in the screen's language";
  f.Cal.DateTime = ui::MakeDateTime(2026, 2, 14, 0, 0);
  EXPECT_EQ(cal->selectedDate(), QDate(2026, 2, 14));
  emit cal->clicked(QDate(2026, 2, 20));
  EXPECT_EQ(f.Cal.DateTime(), ui::MakeDateTime(2026, 2, 20, 0, 0));
  EXPECT_EQ(changes, 1);
}

// A form with two date boxes.
class TPickF : public ui::Form {
 public:
  TPickF() : ui::Form("TPickF", "PickF") {
    SetBounds(10, 10, 400, 100);
    From.SetBounds(8, 8, 150, 24);
    To.SetBounds(200, 8, 150, 24);
  }
  ui::DateTimePicker From{this, "From"};
  ui::DateTimePicker To{this, "To"};
};

// An ordinary date box's pop-up calendar names months and days in the
// screen's language: Spanish screens Spanish, the English interface English.
TEST_F(QtBridgeTest, ADatePickersCalendarSpeaksTheScreensLanguage) {
  auto& f = ui::App().CreateForm<TPickF>();
  f.From.DateTime = ui::MakeDateTime(2026, 3, 5, 0, 0);
  f.Show();
  auto* d = qobject_cast<QDateTimeEdit*>(ui::qt::WidgetOf(f.From));
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->calendarWidget(), nullptr);
  EXPECT_EQ(d->calendarWidget()->locale().language(), QLocale::Spanish);
  EXPECT_EQ(d->text(), "05/03/2026") << "day first";
  f.From.LongDate = true;
  EXPECT_EQ(d->text(), "jueves, 5 de marzo de 2026");
  f.From.LongDate = false;
  ui::App().localizer().SwitchToExt("ENU");
  f.From.DateTime = ui::MakeDateTime(2026, 3, 6, 0, 0);
  EXPECT_EQ(d->calendarWidget()->locale().language(), QLocale::English);
  ui::App().localizer().SwitchToExt("ntv");
  f.From.DateTime = ui::MakeDateTime(2026, 3, 7, 0, 0);
  EXPECT_EQ(d->calendarWidget()->locale().language(), QLocale::Spanish);
}

// A date box with no day yet is an empty box (not a day of 2000 nobody
// chose); its calendar opens on today's month, and the day picked there
// is the picker's.
TEST_F(QtBridgeTest, ADateBoxWithoutADayIsEmptyUntilADayIsPicked) {
  h.clock.Set(ui::MakeDateTime(2026, 12, 16, 9, 0));
  auto& f = ui::App().CreateForm<TPickF>();
  int changes = 0;
  f.From.OnChange = [&](ui::Component*) { ++changes; };
  f.Show();
  auto* d = qobject_cast<QDateTimeEdit*>(ui::qt::WidgetOf(f.From));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text().trimmed(), QString()) << d->text().toStdString();
  EXPECT_EQ(d->calendarWidget()->yearShown(), 2026);
  EXPECT_EQ(d->calendarWidget()->monthShown(), 12);
  EXPECT_EQ(changes, 0) << "showing it chose nothing";
  EXPECT_EQ(f.From.DateTime(), ui::DateTime{});
  d->setDate(QDate(2026, 12, 3));  // a day picked
  EXPECT_EQ(f.From.DateTime(), ui::MakeDateTime(2026, 12, 3, 0, 0));
  EXPECT_EQ(d->text(), "03/12/2026");
  EXPECT_EQ(changes, 1);
  f.From.DateTime = ui::DateTime{};  // emptied by the program
  EXPECT_EQ(d->text().trimmed(), QString());
  f.From.DateTime = ui::MakeDateTime(2026, 3, 5, 0, 0);
  EXPECT_EQ(d->text(), "05/03/2026");
}

// A date box dropped down by the program shows its calendar; the calendar
// opened and closed on screen is the picker dropped down and closed up.
TEST_F(QtBridgeTest, ADatePickersCalendarDropsDownAndClosesUpBothWays) {
  auto& f = ui::App().CreateForm<TPickF>();
  f.From.DateTime = ui::MakeDateTime(2026, 3, 5, 0, 0);
  std::string said;
  f.From.OnDropDown = [&](ui::Component*) { said += "down "; };
  f.From.OnCloseUp = [&](ui::Component*) { said += "up "; };
  f.Show();
  auto* d = qobject_cast<QDateTimeEdit*>(ui::qt::WidgetOf(f.From));
  ASSERT_NE(d, nullptr);
  QWidget* popup = d->calendarWidget()->window();
  ASSERT_NE(popup, d->window());
  EXPECT_FALSE(popup->isVisible());
  f.From.DroppedDown = true;
  QCoreApplication::processEvents();
  EXPECT_TRUE(popup->isVisible()) << "the program dropped it down";
  popup->hide();  // closed on screen
  EXPECT_FALSE(f.From.DroppedDown());
  popup->show();  // opened on screen
  EXPECT_TRUE(popup->isVisible());
  EXPECT_TRUE(f.From.DroppedDown());
  f.From.DroppedDown = false;
  EXPECT_FALSE(popup->isVisible()) << "the program closed it up";
  EXPECT_EQ(said, "down up down up ");
  // Dropped down while the form is hidden: the calendar comes up with it.
  f.Hide();
  f.From.DroppedDown = true;
  f.Show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(popup->isVisible());
}

// Two dates whose calendars drop down as each is entered: a click on the
// other date (focus moving to it) brings its calendar up.
TEST_F(QtBridgeTest, ADateEnteredByAClickDropsItsCalendar) {
  auto& f = ui::App().CreateForm<TPickF>();
  for (ui::DateTimePicker* p : {&f.From, &f.To}) p->OnEnter = [p](ui::Component*) { p->DroppedDown = true; };
  f.From.DateTime = f.To.DateTime = ui::MakeDateTime(2026, 3, 5, 0, 0);
  f.Show();
  QApplication::setActiveWindow(ui::qt::WindowOf(f));
  f.From.SetFocus();
  QCoreApplication::processEvents();
  auto* from = qobject_cast<QDateTimeEdit*>(ui::qt::WidgetOf(f.From));
  auto* to = qobject_cast<QDateTimeEdit*>(ui::qt::WidgetOf(f.To));
  QWidget* fromPopup = from->calendarWidget()->window();
  QWidget* toPopup = to->calendarWidget()->window();
  EXPECT_TRUE(f.From.Focused());
  EXPECT_TRUE(fromPopup->isVisible());
  fromPopup->hide();  // closed on screen
  EXPECT_FALSE(f.From.DroppedDown());
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 10), to->mapToGlobal(QPointF(20, 10)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(to, &press);
  to->setFocus(Qt::MouseFocusReason);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 10), to->mapToGlobal(QPointF(20, 10)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(to, &release);
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.To.Focused());
  EXPECT_TRUE(f.To.DroppedDown());
  EXPECT_TRUE(toPopup->isVisible());
}

// A date typed in a date box, key by key as on the keyboard, is the day
// typed: whole or in pieces, with or without the separators, with the box's
// calendar closed or open (as the purge's opens), day first as the box shows
// it. "|" stands for a pause longer than the calendar's own typing waits.
TEST_F(QtBridgeTest, ADateTypedKeyByKeyIsTheDayTyped) {
  struct Case {
    const char* keys;
    bool calendarOpen;
    QDate expected;
  };
  const Case cases[] = {
      {"19/12/2026", false, QDate(2026, 12, 19)},
      {"19122026", false, QDate(2026, 12, 19)},
      {"5/3/2027", false, QDate(2027, 3, 5)},
      {"1/3/2027", false, QDate(2027, 3, 1)},
      {"19|12|2026", false, QDate(2026, 12, 19)},
      {"19/12/2026", true, QDate(2026, 12, 19)},
      {"19|/12|/2026", true, QDate(2026, 12, 19)},
      {"02|06|2026", true, QDate(2026, 6, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + (c.calendarOpen ? " (calendar open)" : ""));
    auto& f = ui::App().CreateForm<TPickF>();
    f.From.DateTime = ui::MakeDateTime(2026, 10, 12, 0, 0);
    f.Show();
    QApplication::setActiveWindow(ui::qt::WindowOf(f));
    f.From.SetFocus();
    auto* d = qobject_cast<QDateTimeEdit*>(ui::qt::WidgetOf(f.From));
    ASSERT_NE(d, nullptr);
    // The calendar's own typing takes what it has after this pause.
    d->calendarWidget()->setDateEditAcceptDelay(20);
    if (c.calendarOpen) {
      f.From.DroppedDown = true;
      QCoreApplication::processEvents();
      ASSERT_TRUE(d->calendarWidget()->window()->isVisible());
    }
    for (const char* k = c.keys; *k; ++k) {
      if (*k == '|') {
        QTest::qWait(60);
        continue;
      }
      QTest::keyClick(QApplication::focusWidget(), *k);
      QCoreApplication::processEvents();
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(d->date(), c.expected) << d->text().toStdString();
    EXPECT_EQ(f.From.DateTime(), ui::MakeDateTime(c.expected.year(), c.expected.month(), c.expected.day()));
    f.Close();
    ui::App().FreeForms();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The real question box: its buttons in the screen's language, and the one
// pressed is the answer.
TEST_F(QtBridgeTest, AQuestionsButtonsSpeakTheScreensLanguage) {
  auto dialogs = ui::qt::MakeDialogs();
  struct Case {
    const char* language;
    ui::MsgButtons buttons;
    std::set<QString> shown;
    QString press;
    int result;
  };
  const Case cases[] = {
      {"ntv", ui::mbYesNo, {"Si", "No"}, "No", ui::mrNo},
      {"ntv", ui::mbYesNoCancel, {"Si", "No", "Cancelar"}, "Si", ui::mrYes},
      {"ntv", ui::mbOKCancel, {"Aceptar", "Cancelar"}, "Aceptar", ui::mrOk},
      {"ENU", ui::mbYesNo, {"Yes", "No"}, "Yes", ui::mrYes},
  };
  for (const Case& c : cases) {
    ui::App().localizer().SwitchToExt(c.language);
    std::set<QString> seen;
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box) return;
      for (auto* b : box->findChildren<QPushButton*>()) seen.insert(b->text().remove('&'));
      for (auto* b : box->findChildren<QPushButton*>())
        if (b->text().remove('&') == c.press) { b->click(); return; }
      box->close();
    });
    ui::DialogRequest r;
    r.kind = ui::DialogKind::Question;
    r.text = "Borrar?";
    r.type = ui::MsgType::Confirmation;
    r.buttons = c.buttons;
    EXPECT_EQ(dialogs->Show(r).result, c.result) << c.language << " " << c.press.toStdString();
    EXPECT_EQ(seen, c.shown) << c.language;
  }
  ui::App().localizer().SwitchToExt("ntv");
}

// A box or question raised while a full-screen form covers the main window
// shows on an X screen without a window manager only from a window with an
// alpha channel (one in the default visual stays black there); its surface
// is still opaque, the window colour under its text and buttons. The
// picture is left in the build folder.
TEST_F(QtBridgeTest, MessagesAndQuestionsComeInAWindowThatShowsOverAFullScreenForm) {
  auto dialogs = ui::qt::MakeDialogs();
  const ui::DialogKind kinds[] = {ui::DialogKind::Message, ui::DialogKind::Question, ui::DialogKind::Input};
  for (ui::DialogKind kind : kinds) {
    bool alpha = false, looked = false;
    int seeThrough = -1;
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box) return;
      looked = true;
      alpha = box->testAttribute(Qt::WA_TranslucentBackground);
      const QImage picture = box->grab().toImage();
      seeThrough = 0;
      for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) seeThrough += qAlpha(picture.pixel(x, y)) != 255;
      if (kind == ui::DialogKind::Message) {
        const fs::path out = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "pictures";
        fs::create_directories(out);
        picture.save(QString::fromStdString((out / "message_box.png").string()), "PNG");
      }
      box->close();
    });
    ui::DialogRequest r;
    r.kind = kind;
    r.text = "El campo no admite ese caracter";
    r.buttons = kind == ui::DialogKind::Question ? ui::mbYesNo : ui::mbOK;
    dialogs->Show(r);
    ASSERT_TRUE(looked) << int(kind);
    EXPECT_TRUE(alpha) << int(kind);
    EXPECT_EQ(seeThrough, 0) << int(kind);
  }
  // So does a form over the main window; the main window keeps the default
  // visual, the one that differs from theirs.
  auto& main = ui::App().CreateForm<sample::TCounterF>();
  auto& over = ui::App().CreateForm<sample::TCounterF>();
  ASSERT_EQ(ui::App().MainForm, &main);
  main.Show();
  over.Show();
  EXPECT_FALSE(ui::qt::WindowOf(main)->testAttribute(Qt::WA_TranslucentBackground));
  QWidget* window = ui::qt::WindowOf(over);
  EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
  const QImage picture = window->grab().toImage();
  int seeThrough = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) seeThrough += qAlpha(picture.pixel(x, y)) != 255;
  EXPECT_EQ(seeThrough, 0);
}

// Qt's own dialogs follow the screen: the print dialog's buttons and
// labels are Spanish in the Spanish screens and English in the English
// ones. A picture of the Spanish one is left in the build folder.
TEST_F(QtBridgeTest, QtsOwnPrintDialogSpeaksTheScreensLanguage) {
  auto dialogs = ui::qt::MakeDialogs();
  struct Case {
    const char* language;
    QString print, cancel;  // the dialog's two buttons
  };
  const Case cases[] = {{"ntv", "Imprimir", "Cancelar"}, {"ENU", "Print", "Cancel"}, {"ntv", "Imprimir", "Cancelar"}};
  for (const Case& c : cases) {
    ui::App().localizer().SwitchToExt(c.language);
    std::set<QString> buttons;
    bool pictured = false;
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box) return;
      for (auto* b : box->findChildren<QPushButton*>())
        if (b->isVisible()) buttons.insert(b->text().remove('&'));
      if (std::string(c.language) == "ntv") {
        const fs::path out = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "pictures";
        fs::create_directories(out);
        pictured = box->grab().save(QString::fromStdString((out / "print_dialog_es.png").string()), "PNG");
      }
      box->close();
    });
    ui::DialogRequest r;
    r.kind = ui::DialogKind::Print;
    r.copies = 1;
    dialogs->Show(r);
    EXPECT_TRUE(buttons.count(c.print)) << c.language << ": " << QStringList(buttons.begin(), buttons.end()).join(", ").toStdString();
    EXPECT_TRUE(buttons.count(c.cancel)) << c.language << ": " << QStringList(buttons.begin(), buttons.end()).join(", ").toStdString();
    if (std::string(c.language) == "ntv") EXPECT_TRUE(pictured);
  }
  ui::App().localizer().SwitchToExt("ntv");
}

TEST_F(QtBridgeTest, SavesAPictureOfAFormAsPng) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.EdOper.Text = "12";
  f.EdOper.Color = ui::clYellow;
  f.Memo1.Lines.Add("Sin almidon");
  f.CheckBox1.Checked = true;
  const fs::path dir = fs::temp_directory_path() / ("qt_png_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "counter.png").string();
  ui::qt::SaveFormImage(f, path);  // not shown: the picture is made all the same
  QImage img(QString::fromStdString(path));
  ASSERT_FALSE(img.isNull());
  EXPECT_GE(img.width(), 480);
  EXPECT_GE(img.height(), 340 + 15) << "the client area and the menu bar";
  std::set<QRgb> colours;
  for (int y = 0; y < img.height(); y += 3)
    for (int x = 0; x < img.width(); x += 3) colours.insert(img.pixel(x, y));
  EXPECT_GT(colours.size(), 20u) << "not a blank picture";
  // The yellow operator field is where the control says.
  const QWidget* oper = ui::qt::WidgetOf(f.EdOper);
  const QPoint inside = oper->mapTo(ui::qt::WindowOf(f), QPoint(oper->width() - 5, oper->height() / 2));
  EXPECT_EQ(QColor(img.pixel(inside)).name(), "#ffff00");
  fs::remove_all(dir);
  if (const char* keep = std::getenv("KALVO_KEEP_FORM_PNG")) ui::qt::SaveFormImage(f, keep);
}

}  // namespace

namespace {

// A box the program ticks itself and keeps from the operator's clicks
// (disabled) still shows whether it is ticked.
TEST_F(QtBridgeTest, ADisabledCheckBoxShowsWhetherItIsTicked) {
  auto& f = ui::App().CreateForm<sample::TCounterF>();
  f.Show();
  f.CheckBox1.Enabled = false;
  QWidget* box = ui::qt::WidgetOf(f.CheckBox1);
  ASSERT_NE(box, nullptr);
  auto picture = [&](bool ticked) {
    f.CheckBox1.Checked = ticked;
    QCoreApplication::processEvents();
    return box->grab().toImage();
  };
  // The middle of the square the box draws at its left, vertically centred.
  auto middle = [&](const QImage& img) { return QColor(img.pixel(7, img.height() / 2)).lightness(); };
  const QImage off = picture(false);
  const QImage on = picture(true);
  ASSERT_FALSE(off.isNull());
  EXPECT_GT(middle(off) - middle(on), 40) << "a ticked disabled box looks like an unticked one";
  f.CheckBox1.Enabled = true;
  QCoreApplication::processEvents();
  EXPECT_GT(middle(off) - middle(box->grab().toImage()), 40) << "enabled and ticked";
}

}  // namespace

namespace {

// A list that drops down when entered and gets a larger font while it has
// the focus, as the payment form's pay method does, beside a button.
class TDropListF : public ui::Form {
 public:
  TDropListF() : ui::Form("TDropListF", "DropListF") {
    SetBounds(100, 100, 320, 160);
    Edit1.SetBounds(10, 10, 120, 24);
    List1.SetBounds(10, 50, 120, 24);
    List1.Items.Assign({"Cash", "Debit", "Check"});
    List1.ItemIndex = 0;
    List1.OnEnter = [this](ui::Component*) {
      List1.Font.Size = 14;
      List1.DroppedDown = true;
    };
    List1.OnExit = [this](ui::Component*) { List1.Font.Size = 9; };
    Btn1.SetBounds(10, 100, 120, 30);
    Btn1.OnClick = [this](ui::Component*) { ++clicks; };
  }
  ui::Edit Edit1{this, "Edit1"};
  ui::ComboBox List1{this, "List1"};
  ui::Button Btn1{this, "Btn1", "Cobrar"};
  int clicks = 0;
};

// A list closed on screen without a choice (Escape) is closed for the
// program too: the next click on a button clicks it.
TEST_F(QtBridgeTest, AListClosedWithoutAChoiceLetsTheNextClickThrough) {
  auto& f = ui::App().CreateForm<TDropListF>();
  f.Show();
  QApplication::setActiveWindow(ui::qt::WindowOf(f));
  QCoreApplication::processEvents();
  auto* list = qobject_cast<QComboBox*>(ui::qt::WidgetOf(f.List1));
  ASSERT_NE(list, nullptr);
  ui::qt::WidgetOf(f.List1)->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  ASSERT_TRUE(f.List1.Focused());
  ASSERT_TRUE(list->view()->isVisible()) << "dropped down on entry";
  Key(list->view(), Qt::Key_Escape);
  QCoreApplication::processEvents();
  ASSERT_FALSE(list->view()->isVisible());
  EXPECT_FALSE(f.List1.DroppedDown()) << "the program still thinks the list is open";
  QWidget* button = ui::qt::WidgetOf(f.Btn1);
  const QPoint mid(button->width() / 2, button->height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(mid), QPointF(button->mapToGlobal(mid)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(button, &press);
  QCoreApplication::processEvents();
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(mid), QPointF(button->mapToGlobal(mid)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(button, &release);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.clicks, 1) << "the first click on the button was lost";
}

}  // namespace
