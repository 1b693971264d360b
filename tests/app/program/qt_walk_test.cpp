// The program walk on screen: the same walk as the headless one (every
// opener, every form, every button down to the fifth form, the Spanish
// screens), through the Qt layer on the offscreen platform. Buttons, tabs
// and keys are Qt's own mouse and key events on the real widgets, menu items
// their real actions; each modal form runs its own event loop and the walk
// acts inside it, so focus, modal messages and widget lifetimes are the real
// program's. A backup made and restored runs end to end.
//
// The walk fails on a crash (or a sanitizer report), on a form larger than
// the counter's 1024x768 screen, and on a caption, label or button text
// wider than its control at the control's font.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/maintenance_forms.h"
#include "app/menu_panel.h"
#include "platform/qt/qt_bridge.h"
#include "tests/app/program/screen_walk.h"
#include "tests/app/program/walk_support.h"

namespace {

using namespace walk;

// What the walk's checks found and counted.
struct Findings {
  std::map<std::string, std::string> found;  // key -> what is wrong
  std::set<std::string> forms;
  std::set<const QWidget*> widgets;
  std::size_t texts = 0;
  std::vector<std::string> offScreen;  // buttons showing in the program with no widget to click
};

std::string Shown(const QString& s) { return s.toStdString(); }

// The text's widest line at the widget's font.
int WidestLine(const QWidget* w, QString text) {
  text.remove('\r');
  const QFontMetrics fm(w->font());
  int widest = 0;
  for (const QString& line : text.split('\n')) widest = std::max(widest, fm.horizontalAdvance(line));
  return widest;
}

// Without the mnemonic marks a button shows underlined.
QString WithoutMarks(QString s) {
  s.replace("&&", QString(QChar(1)));
  s.remove('&');
  s.replace(QChar(1), "&");
  return s;
}

// Each form as it comes up and after its buttons: its window within the
// screen, and every text shown on it within its control.
void Check(ui::Form& form, Findings& f) {
  QWidget* win = ui::qt::WindowOf(form);
  const std::string name = form.ClassName();
  f.forms.insert(name);
  if (win->width() > 1024 || win->height() > 768)
    f.found[name] = "the window is " + std::to_string(win->width()) + "x" + std::to_string(win->height());
  for (QWidget* w : win->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->width() <= 0) continue;
    QString text;
    int room = w->contentsRect().width();
    if (auto* l = qobject_cast<QLabel*>(w)) {
      if (!l->pixmap().isNull() || l->text().isEmpty()) continue;
      text = l->text();
      if (l->wordWrap()) {
        // Lines break between words: each word must fit.
        QString longest;
        for (const QString& word : text.split(QRegularExpression("\\s+")))
          if (WidestLine(w, word) > WidestLine(w, longest)) longest = word;
        text = longest;
      }
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      text = WithoutMarks(b->text());
      if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        room -= w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
      } else if (!b->icon().isNull() && qobject_cast<QPushButton*>(w)) {
        room -= b->iconSize().width() + 4;
      }
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      text = WithoutMarks(g->title());
      room -= 16;
    } else {
      continue;
    }
    if (text.trimmed().isEmpty()) continue;
    f.widgets.insert(w);
    ++f.texts;
    const int needs = WidestLine(w, text);
    if (needs <= room) continue;
    // The control the widget stands for (or the one it is part of).
    std::string who = Shown(w->objectName());
    ui::Control* owner = nullptr;
    for (ui::Component* c = &form; c;) {
      bool deeper = false;
      for (ui::Component* child : c->Components())
        if (auto* ctl = dynamic_cast<ui::Control*>(child); ctl && ui::qt::WidgetOf(*ctl) &&
                                                           (ui::qt::WidgetOf(*ctl) == w || ui::qt::WidgetOf(*ctl)->isAncestorOf(w))) {
          who = ctl->Name();
          c = owner = ctl;
          deeper = true;
          break;
        }
      if (!deeper) break;
    }
    // A label that sizes itself to its text on screen shows all of it.
    if (auto* l = dynamic_cast<ui::Label*>(owner); l && ui::qt::WidgetOf(*l) == w && l->AutoSize() && !l->WordWrap())
      continue;
    f.found[name + "/" + who] = "\"" + Shown(text.simplified()) + "\" needs " + std::to_string(needs) + " px, has " +
                                std::to_string(room);
  }
}

// The hands of a person at the screen.
WalkedProgram::Hands ScreenHands(Findings& found) {
  WalkedProgram::Hands hands;
  hands.press = [&found](ui::Control& c) {
    QWidget* w = ui::qt::WidgetOf(c);
    if (!w || !w->isVisible()) {
      found.offScreen.push_back(c.OwnerForm()->ClassName() + "/" + c.Name());
      return;
    }
    ScreenWalkDriver::Activate(*c.OwnerForm());
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  };
  hands.choose = [](ui::MenuItem& m) {
    if (QAction* a = ui::qt::ActionOf(m); a && a->isEnabled() && a->isVisible()) a->trigger();
  };
  hands.type = [](ui::Form& f, const std::string& keys) {
    ScreenWalkDriver::Activate(f);
    for (char k : keys) {
      QWidget* w = QApplication::focusWidget();
      if (!w || w->window() != ui::qt::WindowOf(f)) w = ui::qt::WindowOf(f);
      if (k == '\r') QTest::keyClick(w, Qt::Key_Return);
      else QTest::keyClick(w, k);
    }
  };
  hands.page = [](ui::PageControl& pc, ui::TabSheet& sheet) {
    auto* tabs = qobject_cast<QTabWidget*>(ui::qt::WidgetOf(pc));
    const int i = tabs ? tabs->indexOf(ui::qt::WidgetOf(sheet)) : -1;
    if (i < 0 || !tabs->isVisible() || !tabs->isTabVisible(i)) return pc.UserSelectPage(sheet);
    ScreenWalkDriver::Activate(*pc.OwnerForm());
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
  };
  return hands;
}

// The program started on screen, the manager signed in.
struct ScreenProgram {
  explicit ScreenProgram(const std::function<void(const std::string&)>& fill = {})
      : p(fill, std::make_unique<ScreenWalkDriver>(), ScreenHands(findings)) {}
  // Once the program has ended (its forms freed): the windows it let go
  // are deleted, as the end of its process would take them.
  struct WindowsGone {
    ~WindowsGone() {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      for (QWidget* w : QApplication::topLevelWidgets()) delete w;
    }
  } windowsGone;
  Findings findings;
  WalkedProgram p;
};

void ExpectNothingFound(const Findings& f) {
  for (const auto& [key, what] : f.found) std::cout << "does not fit: " << key << ": " << what << "\n";
  std::cout << f.forms.size() << " forms, " << f.widgets.size() << " controls, " << f.texts << " texts checked\n";
  for (const std::string& b : f.offScreen) std::cout << "no widget to click: " << b << "\n";
  EXPECT_TRUE(f.found.empty()) << "forms larger than the screen or texts cut off (listed above)";
}

void WalkOnScreen(bool yes) {
  ScreenProgram s;
  WalkedProgram& p = s.p;
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn()) << ::testing::PrintToString(p.dialogs->said);
  p.dialogs->yesToAll = yes;
  // What the walk's clicks changed in the report designer is never saved:
  // it closes without saving.
  p.dialogs->yesTo.insert("Cerrar sin guardar los cambios?");
  if (yes) {
    p.dialogs->filesFolder = p.sys.root + "/recorrido";
    fs::create_directories(p.dialogs->filesFolder);
  }
  Check(*p.pos, s.findings);
  WalkDownToTheFifthForm(p, [&](ui::Form& f) { Check(f, s.findings); });
  if (app::PosF == p.pos) Check(*p.pos, s.findings);
  EXPECT_GT(s.findings.forms.size(), 60u) << "the walk reached the forms";
  EXPECT_GT(p.clicked.size(), 150u);
  ExpectOnlyListedOpenNothing(p);
  if (!yes) {
    EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
  }
  ExpectNothingFound(s.findings);
}

TEST(ProgramWalkOnScreen, EveryFormFitsAndShowsItsTexts) { WalkOnScreen(false); }

TEST(ProgramWalkOnScreen, EveryFormFitsAndShowsItsTextsBehindEveryYes) { WalkOnScreen(true); }

// The client's name as the data folder holds it.
std::string ClientName(const std::string& folder) {
  kdb::TKDBTable pat(nullptr);
  pat.SetDatabaseName(folder);
  pat.SetTableName("pat");
  pat.Open();
  pat.First();
  const std::string name = pat.FieldByName("LastNames").AsString();
  pat.Close();
  return name;
}

void RenameClient(const std::string& folder, const std::string& name) {
  kdb::TKDBTable pat(nullptr);
  pat.SetDatabaseName(folder);
  pat.SetTableName("pat");
  pat.Open();
  pat.First();
  pat.Edit();
  pat.FieldByName("LastNames").SetAsString(name);
  pat.Post();
  pat.Close();
}

// The backup form's buttons pressed on screen: a backup of today's
// weekday, the client renamed afterwards, then the restore of that
// weekday's tables ("Selccionar Todas", "Restablecer las marcadas") brings
// the client's name back, and so does a second restore in the same run.
TEST(ProgramWalkOnScreen, ABackupMadeIsRestoredOnScreen) {
  ScreenProgram s([](const std::string& folder) {
    kdb::TKDBTable pat(nullptr);
    pat.SetDatabaseName(folder);
    pat.SetTableName("pat");
    pat.Open();
    pat.Append();
    pat.FieldByName("Num").SetAsString("5551234");
    pat.FieldByName("Num2").SetAsString("0");
    pat.FieldByName("LastNames").SetAsString("GARCIA");
    pat.Post();
    pat.Close();
  });
  WalkedProgram& p = s.p;
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  p.dialogs->yesToAll = true;  // the restore's warning and its "Continuar?"
  std::vector<std::string> steps;
  std::string restoredFrom;
  std::size_t listed = 0;
  p.driver->scripts["TBackupRestF"] = [&](ui::Form& f) {
    Check(f, s.findings);
    auto press = [&](const char* name) {
      auto* c = f.Find<ui::Control>(name);
      ASSERT_NE(c, nullptr) << name;
      ASSERT_TRUE(c->Showing()) << name;
      p.hands.press(*c);
      steps.push_back(name);
    };
    press("BtnBackup");
    RenameClient(p.data, "CAMBIADO");
    press("BtnRestore");
    // The weekday of the backup (the walk's today is a Monday) in the
    // day group: its radio button on screen.
    auto* days = ui::qt::WidgetOf(*f.Find<ui::Control>("RGDay"));
    ASSERT_NE(days, nullptr);
    QRadioButton* monday = nullptr;
    for (auto* r : days->findChildren<QRadioButton*>())
      if (r->text() == "Lunes") monday = r;
    ASSERT_NE(monday, nullptr);
    QTest::mouseClick(monday, Qt::LeftButton, {}, monday->rect().center());
    // The list filled again: its boxes, on screen, one per table backed up.
    auto& form = static_cast<app::TBackupRestF&>(f);
    restoredFrom = form.RestoreFolder();
    listed = form.RestoreList().size();
    for (ui::CheckBox* b : form.RestoreList()) {
      QWidget* w = ui::qt::WidgetOf(*b);
      ASSERT_NE(w, nullptr) << b->Caption();
      EXPECT_TRUE(w->isVisible()) << b->Caption();
    }
    Check(f, s.findings);
    press("BtnSelectAll");
    press("BtnRestoreMarked");
    EXPECT_EQ(f.Find<ui::Label>("Label1")->Caption(), "Terminado");
    // A second restore in the same run (the folder the first one staged
    // in is gone, the engine still knew it): done as the first.
    RenameClient(p.data, "OTRA VEZ");
    press("BtnRestoreMarked");
    EXPECT_EQ(f.Find<ui::Label>("Label1")->Caption(), "Terminado") << ::testing::PrintToString(p.dialogs->said);
    EXPECT_EQ(ClientName(p.data), "GARCIA") << "the second restore's row is back";
    Check(f, s.findings);
    press("BitBtn1");
  };
  p.Click("menu:Procesos/Backups", [&] { p.hands.choose(p.pos->Backups1); });
  EXPECT_EQ(steps, (std::vector<std::string>{"BtnBackup", "BtnRestore", "BtnSelectAll", "BtnRestoreMarked",
                                             "BtnRestoreMarked", "BitBtn1"}));
  EXPECT_GT(listed, 10u) << "the weekday's tables listed";
  EXPECT_TRUE(fs::exists(restoredFrom)) << restoredFrom;
  EXPECT_EQ(ClientName(p.data), "GARCIA") << "the backup's row is back" << ::testing::PrintToString(p.dialogs->said);
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
  EXPECT_TRUE(p.driver->stuck.empty());
  ExpectNothingFound(s.findings);
}

// The openers that end the run (the main window closes behind their form),
// each on a program of its own: the menu item chosen, or the menu panel's
// button pressed on its page.
TEST(ProgramWalkOnScreen, OpenersThatEndTheRunReachTheirForms) {
  struct Case {
    const char* label;
    const char* form;
    const char* menuItem;  // or the panel's button caption
    const char* button;
  };
  const Case cases[] = {
      {"menu:Procesos/Repara Archivos", "TRepairF", "ReparaArchivos1", nullptr},
      {"panel:Repara Archivos", "TRepairF", nullptr, "Repara Archivos"},
      {"panel:Guardar Data", "TBackupRestF", nullptr, "Guardar Data"},
  };
  for (const Case& c : cases) {
    ScreenProgram s;
    WalkedProgram& p = s.p;
    ASSERT_TRUE(p.started) << c.label << p.out.str();
    ASSERT_TRUE(p.SignIn()) << c.label;
    p.driver->everyForm = [&](ui::Form& f) { Check(f, s.findings); };
    std::unique_ptr<app::TMenuF> panel;
    p.Click(c.label, [&] {
      if (c.menuItem) return p.hands.choose(*p.pos->Find<ui::MenuItem>(c.menuItem));
      panel = ui::CreateForm<app::TMenuF>(*p.pos);
      panel->Show();
      ui::SpeedButton* b = panel->ButtonByCaption(c.button);
      ASSERT_NE(b, nullptr) << c.button;
      if (auto* sheet = dynamic_cast<ui::TabSheet*>(b->Parent()); sheet && !sheet->Showing())
        p.hands.page(panel->PageControl1, *sheet);
      p.hands.press(*b);
    });
    EXPECT_NE(std::find(p.driver->opened.begin(), p.driver->opened.end(), c.form), p.driver->opened.end())
        << c.label << " opened " << ::testing::PrintToString(p.driver->opened);
    EXPECT_TRUE(s.findings.offScreen.empty()) << c.label << ::testing::PrintToString(s.findings.offScreen);
    ExpectOnlyListedOpenNothing(p);
    EXPECT_TRUE(p.escaped.empty()) << c.label << ::testing::PrintToString(p.escaped);
    ExpectNothingFound(s.findings);
    panel.reset();
  }
}

}  // namespace
