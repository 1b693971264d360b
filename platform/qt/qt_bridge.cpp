// The Qt driver, the form windows and the adapters between controls and
// widgets. Model to widget: every property change of a control re-applies
// that control's state to its widget (Apply). Widget to model: signals and
// an event filter turn what the user does into the model's own calls (key
// phases, focus moves, user clicks and choices), so the handlers fire in
// the model's order; `syncing` keeps the widget's echo of a model change
// from coming back as a user action.
#include "platform/qt/qt_bridge.h"
#include "platform/qt/qt_common.h"
#include "platform/ui/clipboard.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QComboBox>
#include <QCalendarWidget>
#include <QLibraryInfo>
#include <QLocale>
#include <QDateTimeEdit>
#include <QEventLoop>
#include <QFocusEvent>
#include <QGroupBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QWindow>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTranslator>
#include <QToolButton>
#include <QVBoxLayout>
#include <set>
#include <functional>
#include <iostream>
#include <cstdlib>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_chart.h"
#include "platform/ui/page_editor.h"
#include "platform/ui/db_grid.h"
#include "platform/qt/qt_db_controls.h"
#include "platform/qt/qt_chart.h"
#include "platform/qt/qt_page_editor.h"
#include "platform/qt/qt_grid.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/localizer.h"
#include "platform/ui/menus.h"
#include "platform/ui/more_events.h"

namespace ui::qt {

namespace {


// Handlers run from Qt's signals and events; an error must not unwind
// through Qt, so it is handled here as an unguarded failure of the program.
template <class F>
auto Safe(F fn) {
  return [fn](auto&&... args) {
    try {
      if constexpr (std::is_invocable_v<F, decltype(args)...>)
        fn(std::forward<decltype(args)>(args)...);
      else
        fn();  // a handler that ignores the signal's arguments
    } catch (const std::exception& e) {
      App().HandleException(e);
    }
  };
}

// Colours of the model as style-sheet text; system colours are left to the style.
QString CssColor(Color c) {
  if (c & kSystemColor) return {};
  return QString("#%1").arg(c & 0xFFFFFF, 6, 16, QChar('0'));
}


KeyCode ToKeyCode(int key) {
  switch (key) {
    case Qt::Key_Tab: case Qt::Key_Backtab: return vk::Tab;
    case Qt::Key_Return: case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_Backspace: return vk::Back;
    case Qt::Key_Delete: return vk::Delete;
    case Qt::Key_Insert: return vk::Insert;
    case Qt::Key_Home: return vk::Home;
    case Qt::Key_End: return vk::End;
    case Qt::Key_PageUp: return vk::Prior;
    case Qt::Key_PageDown: return vk::Next;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_NumLock: return vk::NumLock;
    // Ctrl pressed alone reaches key-down handlers (with ssCtrl), as a
    // counter field that acts on the Ctrl key itself expects.
    case Qt::Key_Control: return vk::Control;
    default: break;
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return KeyCode(vk::F1 + (key - Qt::Key_F1));
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return KeyCode(key);
  return 0;
}

class FormWindow;

// The adapter between one component and what stands for it on screen.
struct View : ComponentView {
  FormWindow* win = nullptr;
  Component* comp = nullptr;     // null once the component is gone
  QWidget* widget = nullptr;     // controls (and the form's client area)
  QPointer<QObject> extra;       // menus: the QAction (gone with its menu)
  void Sync(Prop id) override;
  void Detach() override;
  void ChildMade(Component& child) override;
};

// Stands for a control that was hidden when its window was built: it has no
// widget (ViewOf finds none) until it is first shown, when its window builds
// it and its controls. A window opens sooner without building what it hides
// (the touch keyboard, the buttons of features turned off).
struct PendingView : ComponentView {
  FormWindow* win = nullptr;
  Component* comp = nullptr;  // null once the component is gone or built
  void Sync(Prop id) override;
  void Detach() override { comp = nullptr; }
};


// A date typed while the box's calendar is open goes into the box, day
// first as the box shows it: the first digit closes the calendar and starts
// the day. The calendar's own typing reads a date in the locale's short
// form and takes what it has after a pause, so a date typed with a pause
// between its parts ("19", then "12", then "2026") became a day nobody typed.
class CalendarKeysToBox : public QObject {
 public:
  CalendarKeysToBox(QDateTimeEdit* box, QWidget* popup) : QObject(box), box_(box), popup_(popup) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->text().isEmpty() || !k->text().at(0).isDigit() || (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
      return false;
    popup_->hide();
    box_->setFocus(Qt::OtherFocusReason);
    const bool hasDay = box_->displayedSections() & QDateTimeEdit::DaySection;
    box_->setSelectedSection(hasDay ? QDateTimeEdit::DaySection : box_->sectionAt(0));
    QKeyEvent again(QEvent::KeyPress, k->key(), k->modifiers(), k->text());
    QApplication::sendEvent(box_, &again);
    return true;
  }

 private:
  QDateTimeEdit* box_;
  QWidget* popup_;
};

// A date typed in the box, day first as it shows: a part the box takes as
// whole moves on to the next part by itself ("19" or "5" of a day, "12" or
// "3" of a month), so the separator typed after it would skip a part too
// ("19/12/2026" read as 19/10 of the year 12...). That separator is taken
// as typed and dropped; after a part left open ("1/"), it moves on as ever.
class TypedDateSeparators : public QObject {
 public:
  explicit TypedDateSeparators(QDateTimeEdit* box) : QObject(box), box_(box) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::MouseButtonPress) digitFrom_ = -1;
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    const QString text = k->text();
    const bool digit = text.size() == 1 && text.at(0).isDigit();
    const bool separator = text.size() == 1 && (text == "/" || text == "-" || text == "." || text == " ");
    const int from = digitFrom_;
    digitFrom_ = digit ? box_->currentSectionIndex() : -1;
    // The digit before moved the box on to the next part by itself.
    return separator && from >= 0 && box_->currentSectionIndex() != from;
  }

 private:
  QDateTimeEdit* box_;
  int digitFrom_ = -1;  // the part the last key, a digit, was typed in
};

// The pop-up window of a date box's calendar, made on first use.
QWidget* PickerPopup(QDateTimeEdit* d) {
  QCalendarWidget* cal = d->calendarPopup() ? d->calendarWidget() : nullptr;
  return cal && cal->window() != d->window() ? cal->window() : nullptr;
}

// Brings a dropped-down picker's calendar up once the event at hand is done
// and no mouse button is down: the release of the click that focused the
// box would otherwise close it again at once. The view lives with the
// window (and the box); its picker may be gone by then.
void ShowPickerPopupLater(View* view, QDateTimeEdit* d, QWidget* popup) {
  QTimer::singleShot(0, d, [view, d, popup] {
    auto* now = dynamic_cast<DateTimePicker*>(view->comp);
    if (!now || !now->DroppedDown() || !d->isVisible() || popup->isVisible()) return;
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
      QTimer::singleShot(20, d, [view, d, popup] { ShowPickerPopupLater(view, d, popup); });
      return;
    }
    d->calendarWidget()->setSelectedDate(d->date());
    popup->move(d->mapToGlobal(QPoint(0, d->height())));
    popup->show();
    // The keys go to the calendar's days, as when the box's own arrow
    // opens it: the arrows move the day and Enter takes it.
    d->calendarWidget()->setFocus(Qt::PopupFocusReason);
  });
}

class ShapeWidget : public QWidget {
 public:
  explicit ShapeWidget(QWidget* parent) : QWidget(parent) {}
  Shape* shape = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!shape) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Color b = shape->BrushColor(), pen = shape->PenColor();
    p.setBrush(b & kSystemColor ? QColor(Qt::white) : QColor(QRgb(b)));
    p.setPen(QPen(pen & kSystemColor ? QColor(Qt::black) : QColor(QRgb(pen)), shape->PenWidth()));
    const int w = shape->PenWidth();
    QRect r = rect().adjusted(w / 2, w / 2, -(w + 1) / 2, -(w + 1) / 2);
    const ShapeType k = shape->Kind();
    if (k == ShapeType::Square || k == ShapeType::Circle || k == ShapeType::RoundSquare) {
      const int side = std::min(r.width(), r.height());
      r = QRect(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
    }
    switch (k) {
      case ShapeType::Ellipse: case ShapeType::Circle: p.drawEllipse(r); break;
      case ShapeType::RoundRect: case ShapeType::RoundSquare: p.drawRoundedRect(r, 8, 8); break;
      default: p.drawRect(r); break;
    }
  }
};

// A form's top-level window: its menu bar and a client area where the
// controls sit at their own coordinates.
class FormWindow : public QWidget {
 public:
  explicit FormWindow(Form& form);
  ~FormWindow() override;

  Form* form;                      // null once the form is gone
  QWidget* client;                 // where the form's controls sit
  QMenuBar* menuBar = nullptr;
  bool syncing = false;            // applying the model: widget signals are echoes
  std::vector<std::unique_ptr<View>> views;
  std::vector<std::unique_ptr<PendingView>> pending;  // hidden controls not built yet
  QEventLoop* modalLoop = nullptr; // the loop of ShowModal, while it runs

  // Views for the components that have none yet but for hidden ones, which
  // are built when first shown; then applies the model to every view, or
  // only to the new ones.
  void BuildMissing(bool applyAll = true);
  void Apply(View& v);
  void ReapplyInside(QWidget* container);
  void FocusWidget(Control* c);
  // The control of `v` is gone: its widget goes too, and nothing of the
  // window points at the control any more.
  void Forget(View& v, Component* gone);
  void RebuildMenu();
  void ScheduleMenuRebuild() {
    if (menuPending_) return;
    menuPending_ = true;
    QTimer::singleShot(0, this, [this] {
      menuPending_ = false;
      RebuildMenu();
    });
  }

 protected:
  // Qt's own request to close the window (the window manager's close
  // button, Qt giving the application up) goes the form's own way: its
  // close handlers decide, and the window closes when the form did. A
  // window that refused every request would make Qt give up a quit.
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (!form) return e->accept();
    Safe([this] {
      Form* f = form;
      f->Close();
      // A modal form's showing ends here and now, not when its loop next
      // looks: the request is answered while it is asked.
      if (form == f && f->Modal() && f->Visible() && f->ModalResult() != mrNone) f->TryEndModal();
    })();
    if (!form || !form->Visible()) e->accept();
  }
  // Moves the window inside the screen's free area when it reaches past an edge.
  void KeepOnScreen();
  bool eventFilter(QObject* obj, QEvent* ev) override {
    bool used = false;
    Safe([&] { used = Filter(obj, ev); })();
    return used;
  }
  bool Filter(QObject* obj, QEvent* ev);

 private:
  void Build(Component* c, QWidget* parentWidget);
  View& AddView(Component* c, QWidget* w);
  QWidget* Make(Control* c, QWidget* parent);
  void Listen(View& v);
  void Wire(Control* c, QWidget* w, View& view);
  void BuildMenuItems(QMenu* menu, const std::vector<MenuItem*>& items);
  View& ViewForMenuItem(MenuItem* item);
  // Widget -> the view of its control, for the event filter. Views live as
  // long as the window and say when their control is gone, so an event for
  // a widget never reaches a freed control.
  std::map<QObject*, View*> byWidget_;
  // The key press the model has seen, travelling on to the containers. Qt
  // builds each key event in the same place, so the address alone would
  // take the next press (a letter after its Shift key, both held) for the
  // one before and let it past the model: the key and its text tell them
  // apart.
  struct SeenKey {
    const QEvent* event = nullptr;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
    bool operator==(const SeenKey&) const = default;
  };
  static SeenKey SeenOf(const QKeyEvent* e) { return {e, e->key(), e->modifiers(), e->text()}; }
  SeenKey handledKey_;
  // Keys pressed in this window whose key-down the model did not use up,
  // with the shift state they went down with: their release is the key-up.
  std::map<KeyCode, ShiftState> keysDown_;
  bool menuPending_ = false;               // a menu rebuild is scheduled
  View* clickTaken_ = nullptr;             // its next press was taken by a message its focus raised
  View* releaseTaken_ = nullptr;           // and the release of that press
  std::set<const Component*> unbuiltPages_;  // pages not yet active, their controls not built
  bool PageUnbuilt(const TabSheet* page) const { return page != nullptr && unbuiltPages_.count(page) != 0; }
};

View* ViewOf(Component* c) { return dynamic_cast<View*>(c ? c->View() : nullptr); }

// The display went away under the running program: the windows are left
// as they are (their display is gone), while the program closes its data.
bool& ScreenGone() {
  static bool gone = false;
  return gone;
}
// What closes the program's data when the display goes away; empty when
// the program is not running (before its start, after its end).
std::function<void()>& DataCloser() {
  static std::function<void()> close;
  return close;
}

void View::Sync(Prop id) {
  if (!comp || !win || ScreenGone()) return;
  if (dynamic_cast<Form*>(comp) && id == Prop::Visible) return;  // the driver shows and hides
  if (id == Prop::ZOrder) {
    if (widget && !dynamic_cast<Form*>(comp)) widget->raise();
    return;
  }
  if (id == Prop::Items && (dynamic_cast<MenuItem*>(comp) || dynamic_cast<Menu*>(comp))) {
    // Not at once: the change may come from a handler of one of the
    // actions a rebuild would delete.
    win->ScheduleMenuRebuild();
    return;
  }
  if (auto* item = dynamic_cast<MenuItem*>(comp)) {
    if (auto* a = qobject_cast<QAction*>(extra)) {
      QString text = Q(item->Caption());
      if (item->Shortcut() && item->Items().empty()) text += "\t" + Q(ShortCutToText(item->Shortcut()));
      a->setText(text);
      a->setEnabled(item->Enabled());
      a->setVisible(item->Visible());
      a->setCheckable(item->Checked() || item->AutoCheck() || item->RadioItem());
      a->setChecked(item->Checked());
    }
    return;
  }
  win->Apply(*this);
}

void View::Detach() {
  Component* c = comp;
  comp = nullptr;
  if (!win || ScreenGone()) return;
  if (win->form == c) {
    win->form = nullptr;
    FormWindow* w = win;
    for (auto& v : w->views) v->win = nullptr, v->comp = nullptr;
    for (auto& p : w->pending) p->win = nullptr;
    w->hide();
    w->deleteLater();
    return;
  }
  win->Forget(*this, c);
}

void View::ChildMade(Component&) {
  if (win && win->form && comp == win->form) win->BuildMissing(false);
}

void FormWindow::Forget(View& v, Component* gone) {
  std::erase_if(byWidget_, [&](const auto& entry) { return entry.second == &v; });
  unbuiltPages_.erase(gone);
  QWidget* w = v.widget;
  v.widget = nullptr;
  if (!w) return;
  // Hiding the focused widget hands Qt's focus on: an echo, not the user.
  const bool was = syncing;
  syncing = true;
  w->removeEventFilter(this);
  w->hide();
  syncing = was;
  // Later: the widget may be the one whose click freed its control, still
  // inside its own signal.
  w->deleteLater();
}

FormWindow::FormWindow(Form& f) : QWidget(nullptr), form(&f) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (f.Menu) {
    menuBar = new QMenuBar(this);
    // The form's width decides the window's: a long menu folds its last
    // items behind the bar's arrow instead of widening the window.
    menuBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(menuBar);
  }
  client = new QWidget(this);
  client->setObjectName("client");
  layout->addWidget(client);
  installEventFilter(this);
  // The main window keeps the default visual: the windows over it show
  // while it lies wholly under a form only when theirs differs.
  if (&f != App().MainForm) ShowOverCoveredWindows(*this);
  View& v = AddView(&f, client);
  (void)v;
  BuildMissing();
  RebuildMenu();
}

void FormWindow::KeepOnScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // The counter's screen has no window manager to move a window that
  // reaches past its edge: the window is moved in until it lies inside the
  // screen's free area (the forms are laid out to fit it; one that does
  // not keeps its top left corner on the screen).
  const QRect free = screen->availableGeometry();
  // The place is the frame's (a window manager's border, where there is one).
  const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  const int wide = width() + frame.left() + frame.right(), high = height() + frame.top() + frame.bottom();
  const int x = std::max(free.left(), std::min(this->x(), free.right() + 1 - wide));
  const int y = std::max(free.top(), std::min(this->y(), free.bottom() + 1 - high));
  if (x != this->x() || y != this->y()) move(x, y);
}

FormWindow::~FormWindow() {
  for (auto& v : views)
    if (v->comp) v->comp->SetView(nullptr);
  for (auto& p : pending)
    if (p->comp) p->comp->SetView(nullptr);
}

View& FormWindow::AddView(Component* c, QWidget* w) {
  auto v = std::make_unique<View>();
  v->win = this;
  v->comp = c;
  v->widget = w;
  c->SetView(v.get());
  views.push_back(std::move(v));
  return *views.back();
}

void FormWindow::BuildMissing(bool applyAll) {
  const bool was = syncing;
  syncing = true;  // new widgets announce their first state: no user action
  const std::size_t built = views.size();
  Build(form, client);
  for (std::size_t i = applyAll ? 0 : built; i < views.size(); ++i)
    if (View& v = *views[i]; v.comp && v.widget) Apply(v);
  std::erase_if(pending, [](const std::unique_ptr<PendingView>& p) { return p->comp == nullptr; });
  syncing = was;
}

void FormWindow::Build(Component* c, QWidget* parentWidget) {
  const std::vector<Component*> kids = c->Components();
  for (std::size_t i = 0; i < kids.size(); ++i) {
    auto* ctl = dynamic_cast<Control*>(kids[i]);
    if (!ctl || dynamic_cast<Form*>(ctl)) continue;
    QWidget* w = nullptr;
    if (View* v = ViewOf(ctl)) {
      w = v->widget;
    } else if (!ctl->Visible() && !dynamic_cast<TabSheet*>(ctl)) {
      // Built when first shown; a page of a page control is its tab and
      // stays built.
      if (!dynamic_cast<PendingView*>(ctl->View())) {
        auto p = std::make_unique<PendingView>();
        p->win = this;
        p->comp = ctl;
        ctl->SetView(p.get());
        pending.push_back(std::move(p));
      }
      continue;
    } else {
      if (auto* p = dynamic_cast<PendingView*>(ctl->View())) p->comp = nullptr;
      w = Make(ctl, parentWidget);
      View& made = AddView(ctl, w);
      Listen(made);
      Wire(ctl, w, made);
      // Built after its later siblings: it goes under them, where it would
      // have stood had it been built with them.
      for (std::size_t j = i + 1; j < kids.size(); ++j)
        if (View* later = ViewOf(kids[j]); later && later->widget && later->widget->parentWidget() == parentWidget &&
                                           !dynamic_cast<TabSheet*>(kids[j])) {
          w->stackUnder(later->widget);
          break;
        }
    }
    // A page that is not its page control's active one: what it holds is
    // built when it first becomes the active page.
    if (auto* sheet = dynamic_cast<TabSheet*>(ctl);
        sheet && sheet->Owner() && sheet->Owner()->ActivePage() && sheet->Owner()->ActivePage() != sheet) {
      unbuiltPages_.insert(sheet);
      continue;
    }
    if (auto* sheet = dynamic_cast<TabSheet*>(ctl)) unbuiltPages_.erase(sheet);
    Build(ctl, w);
  }
}

void PendingView::Sync(Prop id) {
  if (id != Prop::Visible || !comp || !win || !win->form || !static_cast<Control*>(comp)->Visible()) return;
  win->BuildMissing(false);  // builds it (this view goes) and what it holds
}

QWidget* FormWindow::Make(Control* c, QWidget* parent) {
  if (auto* sheet = dynamic_cast<TabSheet*>(c)) {
    auto* tabs = qobject_cast<QTabWidget*>(parent);
    auto* page = new QWidget();
    if (tabs) tabs->insertTab(sheet->PageIndex(), page, Q(sheet->Caption()));
    return page;
  }
  QWidget* w;
  if ((w = MakeBoundWidget(c, parent))) {
    // lookup combos, images and navigators
  } else if (dynamic_cast<Label*>(c)) w = new QLabel(parent);
  else if (dynamic_cast<CustomEdit*>(c)) w = new QLineEdit(parent);
  else if (dynamic_cast<Memo*>(c)) w = new QPlainTextEdit(parent);
  else if (dynamic_cast<Button*>(c)) w = new QPushButton(parent);
  else if (dynamic_cast<SpeedButton*>(c)) w = new QToolButton(parent);
  else if (dynamic_cast<CheckBox*>(c)) w = new QCheckBox(parent);
  else if (dynamic_cast<RadioButton*>(c)) {
    auto* r = new QRadioButton(parent);
    r->setAutoExclusive(false);  // the model keeps one checked per container
    w = r;
  } else if (dynamic_cast<RadioGroup*>(c) || dynamic_cast<GroupBox*>(c)) w = new QGroupBox(parent);
  else if (dynamic_cast<ComboBox*>(c)) w = new QComboBox(parent);
  else if (dynamic_cast<ListBox*>(c)) w = new QListWidget(parent);
  else if (dynamic_cast<PageControl*>(c)) w = new QTabWidget(parent);
  else if (dynamic_cast<Image*>(c)) w = new QLabel(parent);
  else if (auto* s = dynamic_cast<Shape*>(c)) {
    auto* sw = new ShapeWidget(parent);
    sw->shape = s;
    w = sw;
  } else if (dynamic_cast<MonthCalendar*>(c)) {
    auto* cal = new QCalendarWidget(parent);
    cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    w = cal;
  } else if (dynamic_cast<DateTimePicker*>(c)) {
    auto* d = new QDateTimeEdit(parent);
    d->setCalendarPopup(true);
    w = d;
  } else if (auto* g = dynamic_cast<DBGrid*>(c)) w = MakeGridWidget(g, parent);
  else if (auto* ch = dynamic_cast<DBChart*>(c)) w = MakeChartWidget(ch, parent);
  else if (auto* pe = dynamic_cast<PageEditor*>(c)) w = MakePageEditorWidget(pe, parent);
  else if (dynamic_cast<ProgressBar*>(c)) w = new QProgressBar(parent);
  else if (dynamic_cast<StatusBar*>(c)) {
    auto* f = new QFrame(parent);
    f->setObjectName("statusbar");
    w = f;
  } else {
    auto* f = new QFrame(parent);  // panels and any container of our own
    f->setObjectName("panel");
    auto* cap = new QLabel(f);
    cap->setObjectName("caption");
    cap->setAlignment(Qt::AlignCenter);
    cap->setAttribute(Qt::WA_TransparentForMouseEvents);
    w = f;
  }
  w->setFocusPolicy(c->Focusable() ? Qt::StrongFocus : Qt::NoFocus);
  if (auto* combo = qobject_cast<QComboBox*>(w)) combo->setEditable(true);
  return w;
}

// The event filter hears the widget of `v` (and the parts of it that take
// the events: a combo's edit, a memo's page, a grid's table).
void FormWindow::Listen(View& v) {
  QWidget* w = v.widget;
  w->installEventFilter(this);
  byWidget_[w] = &v;
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    byWidget_[combo->lineEdit()] = &v;
    combo->lineEdit()->installEventFilter(this);
  }
  if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) byWidget_[memo->viewport()] = &v;
  // A page control's tabs take the focus in a bar of their own; that focus
  // is the page control's (see Filter).
  if (auto* tabs = qobject_cast<QTabWidget*>(w)) tabs->tabBar()->installEventFilter(this);
  if (QWidget* view = GridTableView(w)) {
    for (QWidget* x : {view, static_cast<QAbstractScrollArea*>(view)->viewport()}) {
      byWidget_[x] = &v;
      x->installEventFilter(this);
    }
  }
}

// Widget signals become the model's user actions.
// The handlers hold the control's view, never the bare control: the view
// says when the control is gone (a handler may free it).
void FormWindow::Wire(Control* c, QWidget* w, View& view) {
  View* const vc = &view;
  auto live = [this, vc]() { return !syncing && form && vc->comp; };
  // The calendar opened or closed on screen is the picker dropped down or
  // closed up (its OnDropDown and OnCloseUp run), bound to a field or not.
  if (auto* d = qobject_cast<QDateTimeEdit*>(w)) {
    d->installEventFilter(new TypedDateSeparators(d));
    if (QWidget* popup = PickerPopup(d)) {
      if (auto* days = d->calendarWidget()->findChild<QAbstractItemView*>())
        days->installEventFilter(new CalendarKeysToBox(d, popup));
      popup->installEventFilter(new PickerPopupWatch(d, [=](bool shown) {
        Safe([=] {
          // A calendar can still go away after its form is freed: nothing
          // of the picker is touched then, not even to cast it.
          if (!live()) return;
          auto* p = static_cast<DateTimePicker*>(c);
          if (p->DroppedDown() != shown) p->DroppedDown = shown;
        })();
      }));
    }
  }
  if (WireBoundWidget(c, w, live, [this, vc] {
        if (vc->comp) Apply(*vc);
      }))
    return;
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    auto* edit = static_cast<CustomEdit*>(c);
    QObject::connect(e, &QLineEdit::textEdited, e, Safe([=, this](const QString& t) {
      if (live() && !edit->UserSetText(S(t)) && vc->comp)
        Apply(*vc);  // refused: the widget shows the model's text again
    }));
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
    auto* memo = static_cast<Memo*>(c);
    QObject::connect(m, &QPlainTextEdit::textChanged, m, Safe([=]() {
      if (live()) memo->SetText(S(m->toPlainText()));
    }));
  } else if (auto* b = qobject_cast<QPushButton*>(w)) {
    QObject::connect(b, &QPushButton::clicked, b, Safe([=]() {
      if (live()) c->Click();
    }));
  } else if (auto* t = qobject_cast<QToolButton*>(w)) {
    QObject::connect(t, &QToolButton::clicked, t, Safe([=, this]() {
      if (!live()) return;
      c->UserClick();
      if (vc->comp) Apply(*vc);  // the button shows the model's down state
    }));
  } else if (auto* k = qobject_cast<QCheckBox*>(w)) {
    QObject::connect(k, &QCheckBox::clicked, k, Safe([=](bool on) {
      if (live()) static_cast<CheckBox*>(c)->Checked = on;
    }));
  } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
    QObject::connect(r, &QRadioButton::clicked, r, Safe([=, this]() {
      if (!live()) return;
      static_cast<RadioButton*>(c)->Checked = true;
      if (vc->comp) Apply(*vc);
    }));
  } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
    auto* combo = static_cast<ComboBox*>(c);
    QObject::connect(cb, &QComboBox::activated, cb, Safe([=](int i) {
      if (live()) combo->UserSelect(i);
    }));
    // The list opened or closed on screen without a choice (its arrow,
    // Escape, a click elsewhere) is the box dropped down or closed up for
    // the program too: a list the program still thought open would open
    // again at the next repaint and swallow the click that closed it.
    cb->view()->window()->installEventFilter(new PickerPopupWatch(cb, [=](bool shown) {
      Safe([=] {
        if (live() && combo->DroppedDown() != shown) combo->DroppedDown = shown;
      })();
    }));
    QObject::connect(cb->lineEdit(), &QLineEdit::textEdited, cb, Safe([=](const QString& t) {
      if (!live()) return;
      combo->Text = S(t);
      if (combo->OnChange) combo->OnChange(combo);
    }));
  } else if (auto* l = qobject_cast<QListWidget*>(w)) {
    QObject::connect(l, &QListWidget::currentRowChanged, l, Safe([=](int row) {
      if (live()) static_cast<ListBox*>(c)->UserSelect(row);
    }));
  } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
    auto* pc = static_cast<PageControl*>(c);
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, Safe([=, this](int i) {
      if (!live()) return;
      const auto pages = pc->Pages();
      if (i >= 0 && i < int(pages.size())) pc->UserSelectPage(*pages[std::size_t(i)]);
      if (vc->comp) Apply(*vc);  // a refused change goes back
    }));
  } else if (auto* cal = qobject_cast<QCalendarWidget*>(w)) {
    QObject::connect(cal, &QCalendarWidget::clicked, cal, Safe([=](QDate day) {
      if (live()) static_cast<DateTimePicker*>(c)->UserSetDateTime(FromQt(day.startOfDay()));
    }));
  } else if (auto* d = qobject_cast<QDateTimeEdit*>(w)) {
    QObject::connect(d, &QDateTimeEdit::dateTimeChanged, d, Safe([=](const QDateTime& q) {
      if (live()) static_cast<DateTimePicker*>(c)->UserSetDateTime(FromQt(q));
    }));
    // Dropped down before the box was on screen: the calendar comes up with it.
    d->installEventFilter(new PickerPopupWatch(d, [=, this](bool shown) {
      if (shown && live() && static_cast<DateTimePicker*>(c)->DroppedDown()) Apply(*vc);
    }));
  }
}

// A style sheet set on a container, or taken from it, restyles every
// widget inside it in the style sheet's own font: each control inside gets
// its own font (and the rest of its look) back.
void FormWindow::ReapplyInside(QWidget* container) {
  std::vector<View*> inside;
  for (QWidget* child : container->findChildren<QWidget*>()) {
    auto it = byWidget_.find(child);
    if (it != byWidget_.end() && it->second->widget == child) inside.push_back(it->second);
  }
  for (View* v : inside)
    if (v->comp && v->widget) Apply(*v);
}

// The font a control's own properties give it.
QFont FontOf(const Control& c) {
  QFont font(Q(c.Font.Name()));
  font.setPointSize(std::max(c.Font.Size(), 1));
  font.setBold(c.Font.Bold());
  font.setItalic(c.Font.Italic());
  font.setUnderline(c.Font.Underline());
  return font;
}

void FormWindow::Apply(View& v) {
  auto* c = dynamic_cast<Control*>(v.comp);
  if (!c || !v.widget) return;
  const bool was = syncing;
  syncing = true;
  QWidget* w = v.widget;

  if (c == form) {
    setWindowTitle(Q(form->Caption()));
    client->setFixedSize(std::max(form->Width(), 1), std::max(form->Height(), 1));
    move(form->Left(), form->Top());
    adjustSize();
    KeepOnScreen();
    QString css;
    if (!CssColor(form->Color()).isEmpty()) css = "QWidget#client { background: " + CssColor(form->Color()) + "; }";
    if (client->styleSheet() != css) {
      client->setStyleSheet(css);
      ReapplyInside(client);
    }
    syncing = was;
    return;
  }

  if (!dynamic_cast<TabSheet*>(c)) {
    w->setGeometry(c->Left(), c->Top(), std::max(c->Width(), 0), std::max(c->Height(), 0));
    w->setVisible(c->Visible());
  }
  w->setEnabled(c->Enabled());
  bool hints = false;
  for (const Control* k = c; k && !hints; k = k->ParentControl()) hints = k->ShowHint();
  w->setToolTip(hints ? Q(c->Hint()) : QString());
  w->setFont(FontOf(*c));
  QString css;
  const bool transparent = dynamic_cast<Label*>(c) && static_cast<Label*>(c)->Transparent();
  if (!transparent && !CssColor(c->Color()).isEmpty()) css += "background-color: " + CssColor(c->Color()) + ";";
  if (!CssColor(c->Font.Color()).isEmpty()) css += "color: " + CssColor(c->Font.Color()) + ";";
  if (!css.isEmpty()) css = QString(w->metaObject()->className()) + " { " + css + " }";
  if (w->styleSheet() != css) {
    w->setStyleSheet(css);
    if (dynamic_cast<Panel*>(c)) ReapplyInside(w);
  }

  if (ApplyBoundWidget(c, w)) {
    // what a bound control shows, its own way
  } else if (auto* label = dynamic_cast<Label*>(c)) {
    auto* l = static_cast<QLabel*>(w);
    l->setText(Q(label->Caption()));
    l->setWordWrap(label->WordWrap());
    const auto a = label->Alignment();
    l->setAlignment((a == Alignment::Center ? Qt::AlignHCenter : a == Alignment::Right ? Qt::AlignRight : Qt::AlignLeft) |
                    Qt::AlignTop);
    if (label->AutoSize() && !label->WordWrap()) {
      l->adjustSize();
    }
  } else if (auto* edit = dynamic_cast<CustomEdit*>(c)) {
    auto* e = static_cast<QLineEdit*>(w);
    if (e->text() != Q(edit->Text())) e->setText(Q(edit->Text()));
    e->setReadOnly(edit->ReadOnly());
    // The model decides what fits (and says so); the widget never cuts a paste.
    // Set only when it differs: setting it again puts the text back and
    // drops what the user chose in it.
    if (e->maxLength() != 32767) e->setMaxLength(32767);
    e->setEchoMode(edit->PasswordChar().empty() ? QLineEdit::Normal : QLineEdit::Password);
  } else if (auto* memo = dynamic_cast<Memo*>(c)) {
    auto* m = static_cast<QPlainTextEdit*>(w);
    std::string t;
    for (int i = 0; i < memo->Lines.Count(); ++i) t += (i ? "\n" : "") + memo->Lines[i];
    if (m->toPlainText() != Q(t)) m->setPlainText(Q(t));
    m->setReadOnly(memo->ReadOnly());
    m->setLineWrapMode(memo->WordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  } else if (auto* b = dynamic_cast<Button*>(c)) {
    auto* p = static_cast<QPushButton*>(w);
    p->setText(Q(b->Caption()));
    if (auto* bb = dynamic_cast<BitBtn*>(c)) p->setIcon(bb->Glyph().empty() ? QIcon() : QIcon(Q(bb->Glyph())));
  } else if (auto* sb = dynamic_cast<SpeedButton*>(c)) {
    auto* t = static_cast<QToolButton*>(w);
    t->setText(Q(sb->Caption()));
    t->setIcon(sb->Glyph().empty() ? QIcon() : QIcon(Q(sb->Glyph())));
    t->setToolButtonStyle(sb->Glyph().empty() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextUnderIcon);
    t->setCheckable(sb->GroupIndex() > 0);
    t->setChecked(sb->Down());
    t->setAutoRaise(sb->Flat());
  } else if (auto* cb = dynamic_cast<CheckBox*>(c)) {
    auto* k = static_cast<QCheckBox*>(w);
    k->setText(Q(cb->Caption()));
    k->setChecked(cb->Checked());
  } else if (auto* rb = dynamic_cast<RadioButton*>(c)) {
    auto* r = static_cast<QRadioButton*>(w);
    r->setText(Q(rb->Caption()));
    r->setChecked(rb->Checked());
  } else if (auto* rg = dynamic_cast<RadioGroup*>(c)) {
    auto* g = static_cast<QGroupBox*>(w);
    g->setTitle(Q(rg->Caption()));
    auto buttons = g->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (int(buttons.size()) != rg->Items.Count()) {
      for (auto* old : buttons) delete old;
      buttons.clear();
      for (int i = 0; i < rg->Items.Count(); ++i) {
        auto* r = new QRadioButton(g);
        r->setAutoExclusive(false);
        r->setFocusPolicy(Qt::NoFocus);
        QObject::connect(r, &QRadioButton::clicked, r, Safe([this, vc = &v, i]() {
          if (syncing || !form || !vc->comp) return;
          static_cast<RadioGroup*>(vc->comp)->UserSelect(i);
          if (vc->comp) Apply(*vc);
        }));
        r->show();
        buttons.push_back(r);
      }
    }
    const int cols = std::max(rg->Columns(), 1);
    const int rows = std::max((rg->Items.Count() + cols - 1) / cols, 1);
    const int top = 18, h = std::max((c->Height() - top - 4) / rows, 16);
    const int colW = std::max((c->Width() - 16) / cols, 20);
    for (int i = 0; i < int(buttons.size()); ++i) {
      buttons[i]->setText(Q(rg->Items[i]));
      buttons[i]->setChecked(i == rg->ItemIndex());
      buttons[i]->setGeometry(8 + (i / rows) * colW, top + (i % rows) * h, colW, h);
    }
  } else if (auto* gb = dynamic_cast<GroupBox*>(c)) {
    static_cast<QGroupBox*>(w)->setTitle(Q(gb->Caption()));
  } else if (auto* combo = dynamic_cast<ComboBox*>(c)) {
    auto* q = static_cast<QComboBox*>(w);
    QStringList items;
    for (int i = 0; i < combo->Items.Count(); ++i) items << Q(combo->Items[i]);
    ShowComboState(q, items, combo->Style() == ComboStyle::DropDown, combo->ItemIndex(), Q(combo->Text()),
                   combo->DroppedDown());
  } else if (auto* lb = dynamic_cast<ListBox*>(c)) {
    auto* l = static_cast<QListWidget*>(w);
    QStringList items;
    for (int i = 0; i < lb->Items.Count(); ++i) items << Q(lb->Items[i]);
    QStringList have;
    for (int i = 0; i < l->count(); ++i) have << l->item(i)->text();
    if (have != items) {
      l->clear();
      l->addItems(items);
    }
    l->setCurrentRow(lb->ItemIndex());
  } else if (auto* pc = dynamic_cast<PageControl*>(c)) {
    auto* tabs = static_cast<QTabWidget*>(w);
    if (PageUnbuilt(pc->ActivePage())) BuildMissing(false);  // first shown now
    const auto pages = pc->Pages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (int(i) >= tabs->count()) break;
      tabs->setTabText(int(i), Q(pages[i]->Caption()));
      tabs->setTabVisible(int(i), pages[i]->TabVisible());
    }
    if (pc->ActivePageIndex() >= 0) tabs->setCurrentIndex(pc->ActivePageIndex());
  } else if (auto* sheet = dynamic_cast<TabSheet*>(c)) {
    if (auto* pv = ViewOf(sheet->Owner())) {
      syncing = was;
      Apply(*pv);
      return;
    }
  } else if (auto* img = dynamic_cast<Image*>(c)) {
    auto* l = static_cast<QLabel*>(w);
    QPixmap pm;
    if (!img->Picture().empty()) pm.load(Q(img->Picture()));
    if (!pm.isNull() && img->Stretch())
      pm = pm.scaled(w->size(), img->Proportional() ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio,
                     Qt::SmoothTransformation);
    l->setPixmap(pm);
    l->setAlignment(img->Center() ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
  } else if (dynamic_cast<Shape*>(c)) {
    w->update();
  } else if (auto* mc = dynamic_cast<MonthCalendar*>(c)) {
    auto* cal = static_cast<QCalendarWidget*>(w);
    // Month and day names in the screen's language.
    const QLocale words = ScreenLocale();
    if (cal->locale() != words) cal->setLocale(words);
    const DateTime none{};
    if (mc->MinDate() != none) cal->setMinimumDate(ToQt(mc->MinDate()).date());
    if (mc->MaxDate() != none) cal->setMaximumDate(ToQt(mc->MaxDate()).date());
    if (mc->DateTime() != none) cal->setSelectedDate(ToQt(mc->DateTime()).date());
  } else if (auto* dp = dynamic_cast<DateTimePicker*>(c)) {
    auto* d = static_cast<QDateTimeEdit*>(w);
    const DateTime none{};
    // A long date in the screen's language: "jueves, 5 de marzo de 2026".
    const QString longDate = ScreenInEnglish() ? "dddd, MMMM d, yyyy" : "dddd, d 'de' MMMM 'de' yyyy";
    DateBoxState state;
    state.format = dp->Kind() == DateTimeKind::Time ? "HH:mm:ss" : dp->LongDate() ? longDate : "dd/MM/yyyy";
    state.popup = dp->Kind() == DateTimeKind::Date;
    if (dp->MinDate() != none) state.min = ToQt(dp->MinDate());
    if (dp->MaxDate() != none) state.max = ToQt(dp->MaxDate());
    SpeakScreenLanguage(*d);
    // Dropped down by the program: the calendar comes up below the box, on
    // the box's day, as the box's own arrow brings it.
    if (QWidget* popup = PickerPopup(d)) {
      if (dp->DroppedDown() && !popup->isVisible()) {
        ShowPickerPopupLater(&v, d, popup);
      } else if (!dp->DroppedDown() && popup->isVisible()) {
        popup->hide();
      }
    }
    if (dp->DateTime() != none) {
      state.value = ToQt(dp->DateTime());
      ShowDateBoxState(*d, state);
    } else if (dp->MinDate() == none && dp->Kind() == DateTimeKind::Date) {
      // No day yet: the box is empty (the edit's own lowest day stands for
      // "none" and reads blank), not some day of 2000 that was never
      // chosen; its calendar opens on this month.
      state.blank = QStringLiteral(" ");
      ShowDateBoxState(*d, state);
      if (d->dateTime() != d->minimumDateTime()) d->setDateTime(d->minimumDateTime());
      if (QCalendarWidget* cal = d->calendarWidget()) {
        const QDate today = ToQt(ui::App().clock().Now()).date();
        cal->setCurrentPage(today.year(), today.month());
      }
    } else {
      ShowDateBoxState(*d, state);
    }
  } else if (auto* pb = dynamic_cast<ProgressBar*>(c)) {
    auto* p = static_cast<QProgressBar*>(w);
    p->setRange(pb->Min(), pb->Max());
    p->setValue(pb->Position());
    p->setTextVisible(false);
  } else if (auto* st = dynamic_cast<StatusBar*>(c)) {
    for (auto* old : w->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    int x = 0;
    const int n = st->SimplePanel() ? 1 : st->PanelCount();
    for (int i = 0; i < n; ++i) {
      auto* l = new QLabel(w);
      const bool last = i == n - 1;
      const int width = st->SimplePanel() || last ? std::max(c->Width() - x, 0) : st->Panel(i).Width();
      l->setText(Q(st->SimplePanel() ? st->SimpleText() : st->Panel(i).Text()));
      l->setGeometry(x, 0, width, c->Height());
      l->show();
      x += width;
    }
  } else if (auto* grid = dynamic_cast<DBGrid*>(c)) {
    ApplyGrid(grid, w);
  } else if (auto* chart = dynamic_cast<DBChart*>(c)) {
    ApplyChart(chart, w);
  } else if (auto* pe = dynamic_cast<PageEditor*>(c)) {
    ApplyPageEditor(pe, w);
  } else if (auto* panel = dynamic_cast<Panel*>(c)) {
    if (auto* cap = w->findChild<QLabel*>("caption", Qt::FindDirectChildrenOnly)) {
      cap->setText(Q(panel->Caption()));
      cap->setGeometry(0, 0, c->Width(), c->Height());
      cap->lower();
    }
    auto* f = static_cast<QFrame*>(w);
    f->setFrameShape(panel->BevelOuter() == Bevel::None ? QFrame::NoFrame : QFrame::StyledPanel);
    f->setAutoFillBackground(true);
  }
  syncing = was;
}

void FormWindow::FocusWidget(Control* c) {
  View* v = ViewOf(c);
  if (!v || !v->widget) return;
  const bool was = syncing;
  syncing = true;
  v->widget->setFocus(Qt::OtherFocusReason);
  syncing = was;
}

View& FormWindow::ViewForMenuItem(MenuItem* item) {
  if (View* v = ViewOf(item)) return *v;
  return AddView(item, nullptr);
}

void FormWindow::BuildMenuItems(QMenu* menu, const std::vector<MenuItem*>& items) {
  for (MenuItem* item : items) {
    View& v = ViewForMenuItem(item);
    QAction* a;
    const auto kids = item->Items();
    if (!kids.empty()) {
      QMenu* sub = menu->addMenu(Q(item->Caption()));
      BuildMenuItems(sub, kids);
      a = sub->menuAction();
    } else if (item->IsSeparator()) {
      a = menu->addSeparator();
    } else {
      QString text = Q(item->Caption());
      if (item->Shortcut()) text += "\t" + Q(ShortCutToText(item->Shortcut()));
      a = menu->addAction(text);
      QObject::connect(a, &QAction::triggered, a, Safe([this, vi = &v]() {
        if (form && vi->comp) static_cast<MenuItem*>(vi->comp)->Click();
      }));
    }
    a->setEnabled(item->Enabled());
    a->setVisible(item->Visible());
    a->setCheckable(item->Checked() || item->AutoCheck() || item->RadioItem());
    a->setChecked(item->Checked());
    v.extra = a;
  }
}

void FormWindow::RebuildMenu() {
  if (!menuBar || !form || !form->Menu) return;
  menuBar->clear();
  if (!ViewOf(form->Menu)) AddView(form->Menu, nullptr);
  for (MenuItem* item : form->Menu->Items()) {
    View& v = ViewForMenuItem(item);
    const auto kids = item->Items();
    QAction* a;
    if (kids.empty()) {
      a = menuBar->addAction(Q(item->Caption()));
      QObject::connect(a, &QAction::triggered, a, Safe([this, vi = &v]() {
        if (form && vi->comp) static_cast<MenuItem*>(vi->comp)->Click();
      }));
    } else {
      QMenu* m = menuBar->addMenu(Q(item->Caption()));
      BuildMenuItems(m, kids);
      a = m->menuAction();
    }
    a->setEnabled(item->Enabled());
    a->setVisible(item->Visible());
    v.extra = a;
  }
}

bool FormWindow::Filter(QObject* obj, QEvent* ev) {
  if (!form) return false;
  auto it = byWidget_.find(obj);
  Control* c = it == byWidget_.end() || !it->second->comp ? nullptr : static_cast<Control*>(it->second->comp);
  // A hint stays up as long as the program's hint pause says, taken when
  // it is about to show (the pause changes while the program runs).
  if (ev->type() == QEvent::ToolTip)
    if (auto* w = qobject_cast<QWidget*>(obj)) w->setToolTipDuration(std::max(ui::App().HintPause, 1));
  switch (ev->type()) {
    case QEvent::FocusIn:
      // A click on a tab gives the focus to the tab bar inside the page
      // control: the model's focus goes to the page control itself.
      if (!c)
        if (auto* bar = qobject_cast<QTabBar*>(obj))
          if (auto owner = byWidget_.find(bar->parentWidget()); owner != byWidget_.end() && owner->second->comp) {
            it = owner;
            c = static_cast<Control*>(owner->second->comp);
          }
      if (c && !syncing && form->ActiveControl() != c && c->CanFocus()) {
        // The keys go where the model's focus is: when the move is refused
        // (an exit handler keeps the focus, or fails), the widget of the
        // control that kept it takes the focus back, so no caret shows in
        // a field the keys do not reach.
        struct Resync {
          FormWindow* window;
          Control* clicked;
          ~Resync() {
            Control* kept = window->form ? window->form->ActiveControl() : nullptr;
            if (kept && kept != clicked) window->FocusWidget(kept);
          }
        } resync{this, c};
        const unsigned long modals = App().ModalsShown();
        const bool byMouse = static_cast<QFocusEvent*>(ev)->reason() == Qt::MouseFocusReason;
        form->FocusFromUser(c);
        // A message or form that came up while the click moved the focus
        // took the click: the press Qt still delivers once it is gone
        // clicks nothing (the release went to that window).
        if (byMouse && App().ModalsShown() != modals) clickTaken_ = it->second;
      }
      return false;
    case QEvent::WindowDeactivate:
      // Keys still down go up in another window (a dialog a key opened):
      // their releases are not this form's.
      if (obj == this) keysDown_.clear();
      return false;
    case QEvent::KeyRelease: {
      handledKey_ = SeenKey();
      if (obj != this && !c) return false;
      // One key-up per press: a held key's repeated releases are not the
      // key coming up, and the release travelling on to the containers
      // finds its key already taken off.
      auto* ke = static_cast<QKeyEvent*>(ev);
      if (ke->isAutoRepeat()) return false;
      const auto down = keysDown_.find(ToKeyCode(ke->key()));
      if (down == keysDown_.end()) return false;
      const auto [key, shift] = *down;
      keysDown_.erase(down);
      HandleKeyUp(*form, key, shift);
      return false;
    }
    case QEvent::KeyPress: {
      if (obj != this && !c) return false;
      // A key a control did not take travels on to its containers and the
      // window; it has been through the model once already.
      auto* ke = static_cast<QKeyEvent*>(ev);
      if (SeenOf(ke) == handledKey_) return false;
      handledKey_ = SeenOf(ke);
      unsigned shift = ssNone;
      if (ke->modifiers() & Qt::ShiftModifier) shift |= ssShift;
      if (ke->modifiers() & Qt::ControlModifier) shift |= ssCtrl;
      if (ke->modifiers() & Qt::AltModifier) shift |= ssAlt;
      const KeyCode key = ToKeyCode(ke->key());
      if (key) keysDown_.erase(key);
      if (key && form->HandleKeyDown(key, ShiftState(shift))) return true;
      if (key) keysDown_[key] = ShiftState(shift);
      if (key == vk::Tab) return true;  // focus moves only through the model
      const QString text = ke->text();
      if (text.isEmpty() || (shift & (ssCtrl | ssAlt))) return false;
      const char32_t ch = text.toUcs4().value(0);
      if (ch < 32 && ch != 8 && ch != 13 && ch != 27) return false;
      Control* target = form->ActiveControl();
      const char32_t left = form->HandleKeyPress(ch);
      if (!left) return true;
      if (left == 27 && key == vk::Escape && shift == ssNone && form && form != App().MainForm && form->Visible()) {
        // Escape that nothing on the form wanted closes it, the way the
        // close button of a window manager would: the counter's screen has
        // none, and a form without a close button of its own would stay.
        form->Close();
        return true;
      }
      // Plain edits take an unchanged character themselves (so the caret
      // and selection work); masks, case rules and changed characters go
      // through the model.
      const bool plain = (dynamic_cast<Edit*>(target) &&
                          static_cast<Edit*>(target)->CharCase() == CharCase::Normal) ||
                         dynamic_cast<Memo*>(target) || dynamic_cast<ComboBox*>(target);
      if (left == ch && (plain || !dynamic_cast<CustomEdit*>(target)) && !dynamic_cast<DBGrid*>(target) &&
          !TypesThroughModel(target))
        return false;
      // A text chosen whole on screen (dragged over, Ctrl+A, Shift+Home) is
      // replaced by the key, as it shows: the model would type after it.
      if (auto* edit = dynamic_cast<CustomEdit*>(target); edit && ViewOf(target))
        if (auto* e = qobject_cast<QLineEdit*>(ViewOf(target)->widget);
            e && !e->text().isEmpty() && e->selectedText() == e->text())
          edit->SelectAll();
      if (target) target->DefaultChar(left);
      return true;
    }
    case QEvent::Enter:
    case QEvent::Leave: {
      // The window stands for the form; a control answers for its own
      // widget only, not for the parts inside it (a combo's edit).
      Control* over = obj == this ? form : c && it->second->widget == obj ? c : nullptr;
      if (!over) return false;
      if (ev->type() == QEvent::Enter) UserMouseEnter(*over);
      else UserMouseLeave(*over);
      return false;
    }
    case QEvent::MouseButtonPress:
      if (clickTaken_) {
        View* taken = std::exchange(clickTaken_, nullptr);
        if (it != byWidget_.end() && it->second == taken) {
          releaseTaken_ = taken;
          return true;
        }
      }
      // A control that asks for the buttons pressed on it hears each one. A
      // right press it answers is its own: the widget does not move its
      // current row or the focus for it.
      if (c && HasMouseDown(*c) && c->EnabledChain()) {
        auto* me = static_cast<QMouseEvent*>(ev);
        const MouseButton b = me->button() == Qt::RightButton ? MouseButton::Right
                              : me->button() == Qt::MiddleButton ? MouseButton::Middle
                                                                 : MouseButton::Left;
        unsigned shift = ssNone;
        if (me->modifiers() & Qt::ShiftModifier) shift |= ssShift;
        if (me->modifiers() & Qt::ControlModifier) shift |= ssCtrl;
        if (me->modifiers() & Qt::AltModifier) shift |= ssAlt;
        // The point inside the control, as the model counts it: a press
        // on a part inside the widget (a grid's rows under its titles) is
        // moved to the widget's own corner.
        QPoint at = me->position().toPoint();
        if (auto* part = qobject_cast<QWidget*>(obj); part && part != ViewOf(c)->widget &&
                                                     ViewOf(c)->widget->isAncestorOf(part))
          at = part->mapTo(ViewOf(c)->widget, at);
        UserMouseDown(*c, b, at.x(), at.y(), ShiftState(shift));
        return b == MouseButton::Right;
      }
      return false;
    case QEvent::MouseButtonRelease:
      if (releaseTaken_ && it != byWidget_.end() && it->second == releaseTaken_) {
        releaseTaken_ = nullptr;
        return true;
      }
      // Widgets without a click of their own (labels, pictures, panels);
      // the click stops here so that the container does not click too.
      if (c && !c->Focusable() && !dynamic_cast<SpeedButton*>(c) && c->EnabledChain()) {
        c->Click();
        return true;
      }
      return false;
    case QEvent::MouseButtonDblClick:
      if (c && c->EnabledChain()) {
        c->DblClick();
        return !c->Focusable();
      }
      return false;
    case QEvent::ContextMenu:
      if (c && c->PopupMenu) {
        c->PopupMenu->Popup(static_cast<QContextMenuEvent*>(ev)->globalPos().x(),
                            static_cast<QContextMenuEvent*>(ev)->globalPos().y());
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Paints a window's whole surface in its window colour before it draws
// itself: with an alpha channel it would show through where nothing is drawn.
class OpaqueSurface : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (ev->type() == QEvent::Paint) {
      auto* w = static_cast<QWidget*>(obj);
      QPainter p(w);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.fillRect(static_cast<QPaintEvent*>(ev)->rect(), w->palette().window());
    }
    return false;
  }
};

// --- driver ------------------------------------------------------------------

std::map<Form*, FormWindow*>& Windows() {
  static std::map<Form*, FormWindow*> w;
  return w;
}

FormWindow* EnsureWindow(Form& f) {
  EnsureApplication();
  if (View* v = ViewOf(&f); v && v->win) {
    v->win->BuildMissing();
    return v->win;
  }
  auto* w = new FormWindow(f);
  QObject::connect(w, &QObject::destroyed, Safe([fp = &f]() { Windows().erase(fp); }));
  Windows()[&f] = w;
  return w;
}

FormWindow* Existing(Form& f) {
  View* v = ViewOf(&f);
  return v ? v->win : nullptr;
}

// Items of a pop-up menu; each action clicks its item when chosen.
void AddItems(QMenu* menu, const std::vector<MenuItem*>& items) {
  for (MenuItem* item : items) {
    if (!item->Visible()) continue;
    if (item->IsSeparator()) {
      menu->addSeparator();
      continue;
    }
    QAction* a;
    if (const auto kids = item->Items(); !kids.empty()) {
      QMenu* sub = menu->addMenu(Q(item->Caption()));
      AddItems(sub, kids);
      a = sub->menuAction();
    } else {
      a = menu->addAction(Q(item->Caption()));
      QObject::connect(a, &QAction::triggered, a, Safe([item](bool) { item->Click(); }));
    }
    a->setEnabled(item->Enabled());
    a->setCheckable(item->Checked() || item->AutoCheck() || item->RadioItem());
    a->setChecked(item->Checked());
  }
}

// Qt's own texts (standard buttons, the print and file dialogs, the
// calendar's tips) speak Spanish while the screen does, from the system's
// translations of Qt. Without them installed those texts stay English: said
// once on the error output, since the screens themselves still work.
void QtTextsInSpanish(bool on) {
  static QTranslator* spanish = nullptr;
  static bool loaded = false;
  if (spanish == nullptr) {
    spanish = new QTranslator(qApp);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    loaded = spanish->load(QLocale(QLocale::Spanish), "qt", "_", folder);
    if (!loaded)
      std::cerr << "Qt's Spanish texts were not found in " << folder.toStdString()
                << "; Qt's own dialogs will speak English.\n";
  }
  if (!loaded) return;
  if (on) QCoreApplication::installTranslator(spanish);
  else QCoreApplication::removeTranslator(spanish);
}

class QtDriver : public ui::Driver {
 public:
  void FormShown(Form& f) override {
    FormWindow* w = EnsureWindow(f);
    // Qt takes a window's modality only while it is hidden: set once it
    // shows, a modal form would leave the windows behind it open to clicks.
    if (!w->isVisible()) w->setWindowModality(f.Modal() ? Qt::ApplicationModal : Qt::NonModal);
    w->show();
    w->raise();
    w->activateWindow();
  }
  void FormHidden(Form& f) override {
    if (ScreenGone()) return;
    if (FormWindow* w = Existing(f)) {
      w->hide();
      if (w->modalLoop) w->modalLoop->quit();
    }
  }
  void FocusMoved(Form& f, Control* c) override {
    if (ScreenGone()) return;
    if (FormWindow* w = Existing(f)) w->FocusWidget(c);
  }
  void ModalResultSet(Form& f) override {
    if (FormWindow* w = Existing(f); w && w->modalLoop) w->modalLoop->quit();
  }
  void RunModal(Form& f) override {
    FormWindow* w = EnsureWindow(f);
    if (f.Visible() && !w->isVisible()) {
      w->setWindowModality(Qt::ApplicationModal);
      w->show();
    }
    modals_.push_back(&f);
    while (!terminated_ && !f.TryEndModal()) {
      QEventLoop loop;
      w->modalLoop = &loop;
      if (f.ModalResult() == mrNone && f.Visible()) loop.exec(QEventLoop::DialogExec);
      w->modalLoop = nullptr;
    }
    // The program is ending: the form closes, and when its handlers would
    // keep it open, it goes anyway.
    if (terminated_ && f.Visible()) {
      if (f.ModalResult() == mrNone) f.ModalResult.SetSilently(mrCancel);
      try {
        if (!f.TryEndModal() && f.Visible()) f.Visible = false;
      } catch (const std::exception& e) {
        if (f.Visible()) f.Visible = false;
        modals_.pop_back();
        throw;
      }
    }
    modals_.pop_back();
    if (!w->isVisible()) w->setWindowModality(Qt::NonModal);
  }
  void ProcessMessages() override { QCoreApplication::processEvents(); }
  void Posted() override {
    QMetaObject::invokeMethod(qApp, [] { App().RunPosted(); }, Qt::QueuedConnection);
  }
  void CursorChanged(Cursor c) override {
    if (ScreenGone()) return;
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (c) {
      case Cursor::Default: case Cursor::Arrow: return;
      case Cursor::HourGlass: case Cursor::SQLWait: shape = Qt::WaitCursor; break;
      case Cursor::Cross: shape = Qt::CrossCursor; break;
      case Cursor::No: shape = Qt::ForbiddenCursor; break;
      case Cursor::VSplit: shape = Qt::SplitVCursor; break;
      case Cursor::HSplit: shape = Qt::SplitHCursor; break;
      case Cursor::HandPoint: shape = Qt::PointingHandCursor; break;
      case Cursor::IBeam: shape = Qt::IBeamCursor; break;
    }
    QApplication::setOverrideCursor(QCursor(shape));
  }
  void ReleasePending() override {
    QTimer::singleShot(0, qApp, [] { App().FreeReleased(); });
  }
  void Popup(PopupMenu& menu, int x, int y) override {
    QMenu m;
    AddItems(&m, menu.Items());
    m.exec(QPoint(x, y));
  }
  int Run(Form& main) override {
    terminated_ = false;
    main.Show();
    // Closed while it was being shown (its show handler ended the program):
    // Qt forgets a quit asked before its loop runs, and the program would
    // go on with no window.
    if (terminated_) return 0;
    running_ = true;
    const int code = QApplication::exec();
    running_ = false;
    return code;
  }
  void LanguageChanged(bool english) override { QtTextsInSpanish(!english); }
  // The main form closed: the program ends whatever else is open. Each
  // modal form still showing is closed, the innermost first, as its loop
  // unwinds; every loop is told to end (Qt's quit would ask each window
  // first, and one that stays open would keep the program running with
  // its main window gone).
  void Terminate() override {
    terminated_ = true;
    for (auto it = modals_.rbegin(); it != modals_.rend(); ++it)
      if (Form* f = *it; f->Visible() && f->ModalResult() == mrNone) f->ModalResult = mrCancel;
    // Only the program's own loop is told: told before it runs, Qt would
    // end every loop of the process from then on.
    if (running_) QCoreApplication::exit(0);
  }
  // Qt's restyling resets the fonts of the widgets it polishes again: each
  // window's controls then take their forms' fonts once more, or a text
  // that fitted its control would come out cut after the style changed.
  void StyleChanged(const std::string& name) override {
    if (auto* style = QStyleFactory::create("Fusion")) QApplication::setStyle(style);
    qApp->setStyleSheet(name == kAquaLightSlate ? AquaLightSlateStyleSheet() : "");
    for (auto& [form, win] : Windows())
      for (auto& v : win->views)
        if (auto* c = dynamic_cast<Control*>(v->comp); c && v->widget && c != form) v->widget->setFont(FontOf(*c));
  }

 private:
  bool terminated_ = false;
  bool running_ = false;       // the program's own loop runs
  std::vector<Form*> modals_;  // the forms whose modal loops run, the innermost last
};

// System time; each running timer has a QTimer on the event loop.
class QtClock : public SystemClock {
 public:
  void TimerChanged(Timer& t) override {
    auto& q = timers_[&t];
    if (!q) {
      q = std::make_unique<QTimer>();
      QObject::connect(q.get(), &QTimer::timeout, q.get(), Safe([&t]() { t.Fire(); }));
    }
    if (t.Running()) q->start(t.Interval());
    else q->stop();
  }
  void TimerGone(Timer& t) override { timers_.erase(&t); }

 private:
  std::map<Timer*, std::unique_ptr<QTimer>> timers_;  // one per timer ever started
};

}  // namespace

void ShowOverCoveredWindows(QWidget& window) {
  window.setAttribute(Qt::WA_TranslucentBackground);
  window.installEventFilter(new OpaqueSurface(&window));
}

void EnsureApplication() {
  if (QApplication::instance()) return;
  // With no display at all, windows are drawn off screen rather than the
  // process ending on a missing display.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "kalvo";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the process ends
}

std::unique_ptr<Driver> MakeDriver() {
  EnsureApplication();
  return std::make_unique<QtDriver>();
}

std::unique_ptr<Clock> MakeClock() {
  EnsureApplication();
  return std::make_unique<QtClock>();
}

void Install() {
  EnsureApplication();
  App().SetDriver(MakeDriver());
  App().SetDialogs(MakeDialogs());
  App().SetClock(MakeClock());
  SetClipboard(MakeClipboard());
  App().SetStyle(App().StyleName().empty() ? std::string(kAquaLightSlate) : App().StyleName());
  QtTextsInSpanish(!App().localizer().English());
}

QWidget* WindowOf(Form& form) { return EnsureWindow(form); }

QWidget* WidgetOf(Control& control) {
  View* v = ViewOf(&control);
  return v ? v->widget : nullptr;
}

void EndOnDisplayLoss(std::function<void()> closeData) {
  DataCloser() = std::move(closeData);
  static bool registered = false;
  if (registered) return;
  registered = true;
  // Qt's X11 platform ends the process with exit(1) from inside an event
  // loop (the program's, or a question's at its start) when the connection
  // to the display breaks. Left to the usual end, the forms would go on
  // touching windows whose display is gone and the data would never be
  // closed. Here the windows are left alone, the data is closed, and the
  // process ends at once with that status.
  std::atexit([] {
    const std::function<void()> close = std::exchange(DataCloser(), nullptr);
    if (!close) return;
    ScreenGone() = true;
    std::cerr << "The display went away: the program closes its data and ends.\n";
    try {
      close();
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
    }
    std::cerr.flush();
    std::_Exit(1);
  });
}

QAction* ActionOf(MenuItem& item) {
  View* v = ViewOf(&item);
  return v ? qobject_cast<QAction*>(v->extra) : nullptr;
}

void SaveFormImage(Form& form, const std::string& path) {
  FormWindow* w = EnsureWindow(form);
  w->ensurePolished();
  w->adjustSize();
  MakePendingCharts(w);
  const QPixmap pm = w->grab();
  if (pm.isNull()) throw UiError("cannot make a picture of " + form.Name());
  if (!pm.save(Q(path), "PNG")) throw UiError("cannot write \"" + path + "\"");
}

}  // namespace ui::qt
