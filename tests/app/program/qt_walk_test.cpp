// The program walk on screen: the same walk as the headless one (every
// opener, every form, every button down to the fifth form, the Spanish
// screens), through the Qt layer on the offscreen platform. Buttons, tabs
// and keys are Qt's own mouse and key events on the real widgets, menu items
// their real actions; each modal form runs its own event loop and the walk
// acts inside it, so focus, modal messages and widget lifetimes are the real
// program's. A backup made and restored runs end to end.
//
// The screen is the counter's: 1024x768 with no window manager. The walk
// fails on a crash (or a sanitizer report), on a form larger than that
// screen or placed past its edges, on a caption, label or button text wider
// than its control at the control's font, on a window titled with its
// class's name, on a modal form that lets a click through to the main
// window behind it, on a window that neither Escape nor a button of its own
// closes, and on a form of the program's registry the walk never reached.
// A real process of the program ends on "Salir" with a form open.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QThread>
#include <QWindow>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/maintenance_forms.h"
#include "app/menu_panel.h"
#include "customers/client_panel.h"
#include "platform/qt/qt_bridge.h"
#include "tests/app/forms/text_fit.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/app/program/screen_walk.h"
#include "tests/app/program/walk_support.h"

namespace {

using namespace walk;

// The counter's screen, made before the first window: the offscreen
// platform's screen is 800x600 with window frames unless told otherwise.
struct CounterScreen {
  CounterScreen() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && std::string(platform) != "offscreen") return;
    file = fs::temp_directory_path() / ("kalvo_walk_screen_" + std::to_string(getpid()) + ".json");
    std::ofstream(file) << R"({"windowFrameMargins": false, "screens": [{"name": "counter", "x": 0, "y": 0,)"
                        << R"( "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file.string()).c_str(), 1);
  }
  ~CounterScreen() {
    std::error_code ignored;  // a file left in the temporary folder harms nothing
    if (!file.empty()) fs::remove(file, ignored);
  }
  fs::path file;
} counterScreen;
const QRect kScreen(0, 0, 1024, 768);

// What the walk's checks found and counted.
struct Findings {
  std::map<std::string, std::string> found;  // key -> what is wrong
  std::set<std::string> forms;
  std::set<const QWidget*> widgets;
  std::size_t texts = 0;
  std::vector<std::string> offScreen;  // buttons showing in the program with no widget to click
  std::map<std::string, std::string> titles;  // class -> its window's title
  std::size_t blockedClicks = 0, closedByEscape = 0, closedByButton = 0, closedWithQuestion = 0;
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

// A month calendar's day names, each within its column (a name wider than
// its column is cut to its first letter and dots).
void CheckDayNames(ui::Form& form, Findings& f) {
  QWidget* win = ui::qt::WindowOf(form);
  for (QCalendarWidget* cal : win->findChildren<QCalendarWidget*>()) {
    auto* days = cal->findChild<QTableView*>();
    if (!cal->isVisible() || !days || !days->model()) continue;
    const int margin = days->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, days) + 1;
    for (int c = 0; c < days->model()->columnCount(); ++c) {
      const QModelIndex at = days->model()->index(0, c);
      const QString name = at.data(Qt::DisplayRole).toString();
      const QVariant font = at.data(Qt::FontRole);
      const QFontMetrics fm(font.isValid() ? font.value<QFont>() : days->font());
      const int needs = fm.horizontalAdvance(name) + 2 * margin;
      if (!name.isEmpty() && needs > days->columnWidth(c))
        f.found[form.ClassName() + "/" + cal->objectName().toStdString() + "/" + Shown(name)] =
            "the day's name needs " + std::to_string(needs) + " px, has " + std::to_string(days->columnWidth(c));
    }
  }
}

// Texts found cut on forms this walk does not mend (their folders' own
// work), each with what is wrong; a text cut anywhere else fails the walk.
const std::map<std::string, std::string> kKnownCut = {
};

// Each form as it comes up and after its buttons: its window within the
// screen, and every text shown on it within its control.
// `lookAgainAt`: a control whose texts are looked at again (its text
// changed since the form came up).
void Check(ui::Form& form, Findings& f, const std::string& lookAgainAt = {}) {
  QWidget* win = ui::qt::WindowOf(form);
  const std::string name = form.ClassName();
  const bool first = f.forms.insert(name).second;
  if ((win->width() > kScreen.width() || win->height() > kScreen.height()) && !kKnownCut.count(name))
    f.found[name] = "the window is " + std::to_string(win->width()) + "x" + std::to_string(win->height());
  else if (win->isVisible() && !kScreen.contains(win->frameGeometry()) && !kKnownCut.count(name))
    f.found[name + "/place"] = "the window at " + std::to_string(win->x()) + "," + std::to_string(win->y()) + " size " +
                               std::to_string(win->width()) + "x" + std::to_string(win->height()) +
                               " reaches past the screen";
  f.titles[name] = Shown(win->windowTitle());
  // Pictures of the forms as they come up, for a person to look at, where
  // asked (a folder under the build folder).
  if (const char* pictures = std::getenv("KALVO_WALK_PICTURES"); pictures && first && win->isVisible())
    win->grab().save(QString::fromStdString((fs::path(pictures) / (name + ".png")).string()));
  // Texts cut by what they lie on, covered by another control, in an edit,
  // a combo box's list or a grid's titles, as the form comes up (the walk's
  // buttons bring up keypads and panels over it on purpose).
  if (first && win->isVisible()) CheckDayNames(form, f);
  if ((first || !lookAgainAt.empty()) && win->isVisible())
    for (const std::string& hidden : apptest::HiddenTexts(form, false)) {
      const std::string control = hidden.substr(0, hidden.find(':'));
      const std::string key = name + "/" + control;
      if (!first && control != lookAgainAt) continue;
      // A control wholly past the window's edge is not on screen at all
      // (forms narrowed to keep a part for later place it there: the SMS
      // list's area codes, the balance payment's group charge): nothing of
      // its text shows cut.
      if (auto* c = form.Find<ui::Control>(control); c && ui::qt::WidgetOf(*c)) {
        QWidget* cw = ui::qt::WidgetOf(*c);
        if (!QRect(cw->mapTo(win, QPoint(0, 0)), cw->size()).intersects(win->rect())) continue;
      }
      if (!kKnownCut.count(key)) f.found[key] = hidden.substr(hidden.find(':') + 2);
    }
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
    if (kKnownCut.count(name + "/" + who)) continue;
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

// A real click of the mouse on a control of the main window, delivered as
// the window system delivers it (so that a modal window blocks it).
void ClickThroughTheScreen(ui::Control& c) {
  QWidget* w = ui::qt::WidgetOf(c);
  QWidget* top = w->window();
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
  QCoreApplication::processEvents();
}

// Words of a button that closes its form.
bool ClosesItsForm(const ui::Control& c) {
  if (auto* b = dynamic_cast<const ui::Button*>(&c); b && (b->ModalResult() != ui::mrNone || b->Cancel())) return true;
  std::string caption;
  if (auto* b = dynamic_cast<const ui::Button*>(&c)) caption = b->Caption();
  if (auto* sb = dynamic_cast<const ui::SpeedButton*>(&c)) caption = sb->Caption();
  caption = OneLine(caption);
  std::transform(caption.begin(), caption.end(), caption.begin(), [](unsigned char ch) { return std::tolower(ch); });
  static const std::set<std::string> words = {"cerrar", "close", "salir", "exit", "cancelar", "cancel",
                                              "ok", "aceptar", "terminar", "regresar", "done"};
  return words.count(caption) != 0;
}

// What a person does last with a form: with the main window behind a modal
// form, clicks its "Salir" (nothing must happen), then closes the form with
// Escape, or else with a button of its own that closes it.
void CloseByHand(WalkedProgram& p, ui::Form& form, Findings& f) {
  // A form its script already answered (the password typed, its result
  // given) is left to close: Escape would take the answer back.
  if (form.Modal() && form.ModalResult() != ui::mrNone && p.driver->scripts.count(form.ClassName())) return;
  const std::string name = form.ClassName();
  QWidget* win = ui::qt::WindowOf(form);
  if (form.Modal() && p.pos && &form != p.pos && p.pos->Visible() && p.pos->SBExit.Showing()) {
    const std::size_t said = p.dialogs->said.size();
    const std::size_t opened = p.driver->opened.size();
    ClickThroughTheScreen(p.pos->SBExit);
    ++f.blockedClicks;
    if (p.dialogs->said.size() != said || p.driver->opened.size() != opened)
      f.found[name + "/modal"] = "a click on the main window behind it went through";
    if (!form.Visible()) return;
  }
  const std::size_t said = p.dialogs->said.size();
  ScreenWalkDriver::Activate(form);
  QTest::keyClick(win, Qt::Key_Escape);
  if (!form.Visible() || form.ModalResult() != ui::mrNone) {
    ++f.closedByEscape;
    return;
  }
  // A form that asked first (keep the changes?) answered the request.
  if (p.dialogs->said.size() != said) {
    ++f.closedWithQuestion;
    return;
  }
  std::vector<ui::Control*> closers;
  std::function<void(ui::Component&)> collect = [&](ui::Component& c) {
    for (ui::Component* child : c.Components()) {
      auto* ctl = dynamic_cast<ui::Control*>(child);
      if (ctl && (dynamic_cast<ui::Button*>(ctl) || dynamic_cast<ui::SpeedButton*>(ctl)) && ctl->Showing() &&
          ctl->EnabledChain() && ClosesItsForm(*ctl))
        closers.push_back(ctl);
      collect(*child);
    }
  };
  collect(form);
  for (ui::Control* c : closers) {
    p.hands.press(*c);
    if (!form.Visible() || form.ModalResult() != ui::mrNone) {
      ++f.closedByButton;
      return;
    }
  }
  f.found[name + "/close"] = "neither Escape nor a button of its own closes it";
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
  for (const auto& [key, what] : f.found) std::cout << "found: " << key << ": " << what << "\n";
  std::cout << f.forms.size() << " forms, " << f.widgets.size() << " controls, " << f.texts << " texts checked; "
            << f.blockedClicks << " clicks behind modal forms; closed by Escape " << f.closedByEscape
            << ", by a button " << f.closedByButton << ", after a question " << f.closedWithQuestion << "\n";
  for (const std::string& b : f.offScreen) std::cout << "no widget to click: " << b << "\n";
  EXPECT_TRUE(f.found.empty()) << "forms larger than the screen or past its edges, texts cut off, clicks let "
                                  "through or forms that do not close (listed above)";
}

// Forms of the registry the walks reach only in a test of their own (they
// end the run).
const std::set<std::string> kReachedByRunEnders = {"TRepairF", "TBackupRestF"};

// The shop the payment forms' openers need: a client with two tickets
// saved before today and still open, and the tag routine that counts a
// deposit's tags when the payment form closes.
void FillForThePayments(const std::string& folder) {
  AppendRows(folder, "pat", {{{"Num", "5551234"}, {"Num2", "0"}, {"LastNames", "GARCIA"}, {"FirstName", "ANA"},
                  {"Telephone", "787 555-1234"}, {"Balance", "0"}}});
  apptest::Rows inv, invl;
  for (paytest::Ticket t : {paytest::MakeTicket(1001, "20.00", "1.40"), paytest::MakeTicket(1002, "12.50", "0.88")}) {
    t.PatName = "GARCIA, ANA";
    inv.push_back(paytest::TicketRow(t));
    for (const paytest::Line& l : paytest::LinesOf(t)) invl.push_back(paytest::LineRow(t.Num, l));
  }
  AppendRows(folder, "inv", inv);
  AppendRows(folder, "invl", invl);
  SetOnlyRow(folder, "system", {{"TagSubrutine", "P"}});
}

// A field of a form clicked, its text chosen and `keys` typed over it.
void TypeInto(WalkedProgram& p, ui::Control& field, const std::string& keys) {
  QWidget* w = ui::qt::WidgetOf(field);
  ASSERT_TRUE(w && w->isVisible()) << field.Name();
  ScreenWalkDriver::Activate(*field.OwnerForm());
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
  p.hands.type(*field.OwnerForm(), keys);
}

// The forms that open only in a state a person brings about at the counter,
// each through its own opener: the client typed in while SMS is on (the
// carrier list in the working folder), that client's card on file, the
// client's open tickets chosen and paid together, a ticket typed in to be
// paid and left with a deposit (the tag count follows), and the SQL console
// on the menu panel.
void ReachThroughTheirOpeners(WalkedProgram& p, Findings& f) {
  app::TPosF& pos = *p.pos;
  WalkDriver& d = *p.driver;
  d.everyForm = [&](ui::Form& form) { Check(form, f); };
  d.closing = [&](ui::Form& form) { CloseByHand(p, form, f); };
  auto press = [&](ui::Form& form, const std::string& name) {
    auto* c = form.Find<ui::Control>(name);
    ASSERT_NE(c, nullptr) << form.ClassName() << "/" << name;
    ASSERT_TRUE(c->Showing()) << form.ClassName() << "/" << name;
    p.hands.press(*c);
  };
  // Each payment signs the clerk out: the clerk signs in at the operator
  // field before the next.
  const fs::path sms = fs::current_path() / "sms.txt", areas = fs::current_path() / "areacode.txt";
  std::ofstream(sms) << "NO\nMovil@sms.movil.example\n";
  std::ofstream(areas) << "787\n939\n";
  TypeInto(p, pos.wwDBEOperator, "AA\r");
  p.Click("client:5551234", [&] { TypeInto(p, pos.wwDBECliNum, "5551234\r"); });
  fs::remove(sms);
  fs::remove(areas);
  p.Click("menu:Clientes/Tarjeta en Archivo", [&] { p.hands.choose(*pos.Find<ui::MenuItem>("TarjetaArchivo1")); });
  d.scripts["TChooseF"] = [&](ui::Form& form) { press(form, "Cobra"); };
  auto* panel = paytest::ControllerOf<customers::TClientPanel>(pos);
  ASSERT_NE(panel, nullptr);
  p.Click("client panel:Seleccione del listado", [&] { p.hands.press(panel->SpeedButton26); });
  d.scripts.erase("TChooseF");
  d.scripts["Tcobro1F"] = [&](ui::Form& form) { press(form, "SpeedButton5"); };
  TypeInto(p, pos.wwDBEOperator, "AA\r");
  p.Click("ticket:1002", [&] { TypeInto(p, pos.wwDBEInvNum, "1002\r"); });
  d.scripts.erase("Tcobro1F");
  d.scripts["TMenuF"] = [&](ui::Form& form) {
    ui::SpeedButton* b = static_cast<app::TMenuF&>(form).ButtonByCaption("SQL Reports");
    ASSERT_NE(b, nullptr);
    if (auto* sheet = dynamic_cast<ui::TabSheet*>(b->Parent()); sheet && !sheet->Showing())
      p.hands.page(static_cast<app::TMenuF&>(form).PageControl1, *sheet);
    p.hands.press(*b);
  };
  p.SignIn();
  p.Click("shell:" + OneLine(pos.SBMenu.Caption()), [&] { p.hands.press(pos.SBMenu); });
  d.scripts.erase("TMenuF");
  d.everyForm = nullptr;
  d.closing = nullptr;
}

// Every form class of the program's registry is seen on screen: those the
// clicks did not reach are opened through the registry on the main window
// and looked at and closed as the others (their buttons are not pressed).
// A form that still never shows fails the walk by name.
void ReachEveryForm(WalkedProgram& p, Findings& f) {
  const std::size_t byClicks = f.forms.size();
  std::size_t registered = 0, opened = 0;
  for (const std::string& name : app::Forms().ClassNames()) {
    ++registered;
    if (f.forms.count(name) || kReachedByRunEnders.count(name)) continue;
    p.SignIn();
    ++opened;
    p.Click("registry:" + name, [&] { app::ShowForm(name, name, app::FormContext{p.pos, {}}); });
    if (!f.forms.count(name)) ADD_FAILURE() << "the walk never reached the form " << name;
  }
  std::cout << registered << " forms in the registry: " << byClicks << " reached by the clicks, " << opened
            << " opened through the registry, " << f.forms.size() << " seen on screen\n";
}

// A window shows its form's caption, never the class's name. (Many forms
// are given their name without the "T" as their caption, the report
// families' and "ARmiF", "HistInvF", "ChangeInvFF" among them: those are
// their own texts and stay.)
void ExpectOwnTitles(const Findings& f) {
  for (const auto& [name, title] : f.titles)
    if (title.empty() || title == name) ADD_FAILURE() << "the window of " << name << " is titled \"" << title << "\"";
}

void WalkOnScreen(bool yes) {
  ScreenProgram s(FillForThePayments);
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
  p.driver->closing = [&](ui::Form& f) { CloseByHand(p, f, s.findings); };
  WalkDownToTheFifthForm(p, [&](ui::Form& f) { Check(f, s.findings); });
  EXPECT_GT(s.findings.forms.size(), 60u) << "the walk reached the forms";
  ReachThroughTheirOpeners(p, s.findings);
  p.driver->everyForm = [&](ui::Form& f) { Check(f, s.findings); };
  ReachEveryForm(p, s.findings);
  p.driver->everyForm = nullptr;
  p.driver->closing = nullptr;
  if (app::PosF == p.pos) Check(*p.pos, s.findings);
  ExpectOwnTitles(s.findings);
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
    // The folder restored from, named whole.
    Check(f, s.findings, "Label5");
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

// ---- "Salir" with a form open, in a real process of the program ----

// The program as it runs at the counter: the Qt driver in full (the event
// loop, each modal form's own loop, the end of the run); a form with a
// script of the walk's gets it once its loop runs.
class ProgramDriver : public ScreenWalkDriver {
 public:
  int Run(ui::Form& main) override { return screen_->Run(main); }
  void Terminate() override { screen_->Terminate(); }
  // A form without a script (one the start-up shows) is closed at once,
  // as the walk closes it.
  void RunModal(ui::Form& form) override {
    auto it = scripts.find(form.ClassName());
    if (it == scripts.end()) return WalkDriver::RunModal(form);
    opened.push_back(form.ClassName());
    QObject inThisLoop;
    QTimer::singleShot(0, &inThisLoop, [&form, script = it->second] {
      try {
        script(form);
      } catch (const std::exception& e) {
        std::cout << "script failed: " << e.what() << std::endl;
      }
    });
    screen_->RunModal(form);
  }
};

constexpr const char* kSalirChildFlag = "--kalvo-walk-salir-child";

// The child's part: the program started, its main block running the
// program's own loop; in that loop the report launcher is opened from the
// main window, and while it is open a real click on the main window's
// "Salir" (blocked), then "Salir" as its handler runs, answered Yes. The
// main block must return, its forms closed and its data let go.
int SalirWithAFormOpen() {
  int status = 1;
  {
    auto driver = std::make_unique<ProgramDriver>();
    driver->scripts["TRepBuilderF"] = [](ui::Form& launcher) {
      std::cout << "open: " << launcher.ClassName() << std::endl;
      auto& dialogs = dynamic_cast<WalkDialogs&>(ui::App().dialogs());
      const std::size_t said = dialogs.said.size();
      ClickThroughTheScreen(app::PosF->SBExit);
      std::cout << (dialogs.said.size() == said ? "the click behind it was blocked" : "the click went through")
                << std::endl;
      dialogs.yesTo.insert(app::kExitQuestionText);
      app::PosF->SBExit.Click();
      std::cout << "salir answered yes" << std::endl;
    };
    // Once the program's own loop runs (the main block runs it to the end).
    auto* opener = new QTimer(qApp);
    QObject::connect(opener, &QTimer::timeout, qApp, [opener] {
      if (app::PosF == nullptr || !app::PosF->Visible() || QThread::currentThread()->loopLevel() != 1) return;
      opener->stop();
      app::ShowForm("TRepBuilderF", "Reportes", app::FormContext{app::PosF, {}});
      std::cout << "the launcher closed" << std::endl;
    });
    opener->start(50);
    WalkedProgram p({}, std::move(driver));
    std::cout << "the run ended, forms open: " << (QApplication::activeModalWidget() ? "yes" : "none") << std::endl;
    // The run ends inside the program's start: its main window is gone.
    status = p.ended ? 0 : 3;
  }
  std::cout << "data closed" << std::endl;
  return status;
}

struct SalirChild : ::testing::Environment {
  void SetUp() override {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), {});
    if (all.find(kSalirChildFlag) == std::string::npos) return;
    int status = 4;
    try {
      status = SalirWithAFormOpen();
    } catch (const std::exception& e) {
      std::cout << "failed: " << e.what() << std::endl;
    }
    std::cout.flush();
    std::_Exit(status);
  }
};
[[maybe_unused]] ::testing::Environment* const salirChild = ::testing::AddGlobalTestEnvironment(new SalirChild);

// "Salir" answered Yes with the report launcher open ends the process of
// the program (its forms closed, its data folder let go) within a bound,
// instead of hiding the windows and running on.
TEST(ProgramWalkOnScreen, SalirEndsTheProgramWithAFormOpen) {
  const fs::path out = fs::temp_directory_path() / ("kalvo_salir_child_" + std::to_string(getpid()) + ".txt");
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execl(exe.c_str(), exe.c_str(), "--gtest_filter=ProgramWalkOnScreen.SalirEndsTheProgramWithAFormOpen", kSalirChildFlag,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The child is this binary again, its environment set-up (above) taking
  // the child's part before any test. A start takes a second or two; a
  // program left running never ends.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  std::ifstream in(out);
  const std::string said((std::istreambuf_iterator<char>(in)), {});
  std::error_code ignored;
  fs::remove(out, ignored);
  ASSERT_NE(done, 0) << "the program still ran a minute after \"Salir\":\n" << said;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  EXPECT_NE(said.find("open: TRepBuilderF"), std::string::npos) << said;
  EXPECT_NE(said.find("the click behind it was blocked"), std::string::npos) << said;
  EXPECT_NE(said.find("the launcher closed"), std::string::npos) << said;
  EXPECT_NE(said.find("the run ended, forms open: none"), std::string::npos) << said;
  EXPECT_NE(said.find("data closed"), std::string::npos) << said;
}

}  // namespace
