/*
 * Builds, wires and refreshes the widgets of data-bound controls. MakeBoundWidget creates the
 * special ones, WireBoundWidget sends what the user does to the model, and ApplyBoundWidget copies
 * the model's state back to the screen. All three pick their branch by the control's dynamic type,
 * and the last two then cast the widget without checking it, so a control must come with the
 * widget kind made for it. A change the model refuses is followed by refresh(), which puts the
 * model's own value back in the widget.
 */
#include "platform/qt/qt_db_controls.h"
#include "platform/qt/qt_common.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QHeaderView>
#include <QStyle>
#include <QToolButton>
#include <exception>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/db_lookup_edit.h"

namespace ui::qt {

namespace {




// The lookup combo's list: the shown field of every lookup record, read
// when the list drops down (the lookup dataset is put back where it was).
class LookupComboWidget : public QComboBox {
 public:
  LookupComboWidget(DBLookupCombo* combo, QWidget* parent) : QComboBox(parent), combo_(combo) {}
  static constexpr int kMaxItems = 5000;  // a list longer than this is no use to pick from

  // Gathers the texts first and touches the box only afterwards, so a dataset that throws midway
  // leaves the old items in place. With no active dataset, or a field that is not found, the list
  // comes out empty.
  void FillList() {
    kdb::TDataSet* ds = combo_->LookupTable();
    QStringList items;
    if (ds != nullptr && ds->Active()) {
      // Of several names parted by semicolons the first is shown: "NAME;CITY" gives "NAME".
      // Without a semicolon find returns npos and substr keeps the whole string.
      std::string shown = combo_->DisplayFields.substr(0, combo_->DisplayFields.find(';'));
      if (shown.empty()) shown = combo_->LookupField;
      if (kdb::TField* f = ds->FindField(shown)) {
        // The loop below moves the dataset's current record, so its controls are held off
        // meanwhile. Both the normal end and the catch must call EnableControls, or they would
        // stay held off.
        ds->DisableControls();
        const kdb::TBookmark at = ds->GetBookmark();
        try {
          kdb::TDataSetReadWindow window(*ds);
          for (ds->First(); !ds->Eof() && items.size() < kMaxItems; ds->Next()) items << Q(f->AsString());
          if (!at.empty() && ds->BookmarkValid(at)) ds->GotoBookmark(at);
        } catch (...) {
          ds->EnableControls();
          throw;
        }
        ds->EnableControls();
      }
    }
    clear();
    addItems(items);
    // indexOf gives -1 for a text that is not in the list (say, one past the first 5000 records),
    // which leaves nothing chosen. These changes by code do not emit activated, so the model does
    // not take them for the user's choice.
    setCurrentIndex(int(items.indexOf(Q(combo_->Text()))));
  }
  void showPopup() override {
    // An error while reading goes to the application here instead of unwinding into Qt; the popup
    // then opens with the items the box already had.
    Guard([this] { FillList(); });
    QComboBox::showPopup();
  }

 private:
  DBLookupCombo* combo_;
};

// The row of buttons that moves through and edits a dataset. The buttons are made once and hidden
// or shown later; no resize handler exists here, so Layout must run again after a change of size.
class NavigatorWidget : public QFrame {
 public:
  // Indexed by NavigateBtn, like kGlyphs and buttons; a change in the order of the enum must be
  // made in both tables too.
  static constexpr const char* kHints[nbCount] = {
      "First record", "Prior page", "Prior record", "Next record", "Next page", "Last record", "Insert record",
      "Delete record", "Edit record", "Post edit", "Cancel edit", "Refresh data", "Set bookmark",
      "Go to bookmark"};
  NavigatorWidget(DBNavigator* nav, QWidget* parent) : QFrame(parent), nav_(nav) {
    setObjectName("navigator");
    static const char* const kGlyphs[nbCount] = {"|\u25C0", "\u25C0\u25C0", "\u25C0", "\u25B6", "\u25B6\u25B6",
                                                 "\u25B6|", "+", "\u2212", "\u25B2", "\u2713", "\u2715",
                                                 "\u21BB", "\u2606", "\u2605"};
    for (int b = 0; b < nbCount; ++b) {
      auto* t = new QToolButton(this);
      t->setObjectName(QString("nav%1").arg(b));
      t->setText(QString::fromUtf8(kGlyphs[b]));
      t->setToolTip(kHints[b]);
      // Without focus of their own, the buttons leave the keyboard in the control the user was
      // typing in.
      t->setFocusPolicy(Qt::NoFocus);
      buttons.push_back(t);
    }
  }
  void Layout() {
    // A navigator given a hint of its own (a form that shows one button per
    // navigator) shows it on its buttons in place of their own.
    const bool own = nav_->ShowHint() && !nav_->Hint().empty();
    std::vector<QToolButton*> shown;
    for (int b = 0; b < nbCount; ++b) {
      buttons[std::size_t(b)]->setToolTip(own ? QString::fromStdString(nav_->Hint()) : kHints[b]);
      const bool visible = nav_->ButtonVisible(NavigateBtn(b));
      buttons[std::size_t(b)]->setVisible(visible);
      buttons[std::size_t(b)]->setEnabled(nav_->ButtonEnabled(NavigateBtn(b)));
      if (visible) shown.push_back(buttons[std::size_t(b)]);
    }
    const int n = int(shown.size());
    for (int i = 0; i < n; ++i) {
      // Multiplying before dividing shares out the odd pixels without gaps: three buttons in 100
      // pixels start at 0, 33 and 66, and the last ends at exactly 100. With no visible button the
      // loop does not run, so n is never a zero divisor.
      const int x0 = width() * i / n, x1 = width() * (i + 1) / n;
      shown[std::size_t(i)]->setGeometry(x0, 0, x1 - x0, height());
    }
  }
  std::vector<QToolButton*> buttons;  // by NavigateBtn

 private:
  DBNavigator* nav_;
};

// Text the user put in a bound edit by the widget's own editing (a paste,
// a cut): the dataset goes into edit first; refused, the field shows again.
bool TakeEditText(DBEdit* edit, const QString& text) {
  // The read-only test comes first, so a read-only edit does not put the dataset into edit. A
  // false result from here on tells the caller to show the field again.
  if (edit->ReadOnly() || !edit->DataLink().Edit()) return false;
  if (auto* mask = dynamic_cast<DBMaskEdit*>(edit); mask && !mask->Picture().empty() &&
                                                    !PictureAllows(mask->Picture(), S(text)))
    return false;
  return edit->UserSetText(S(text));
}

// The drop-down list of a lookup edit: a table laid over the form's
// client area below the edit (so pictures of the form show it), made when
// the list first opens; a click on a row takes it.
void SyncLookupList(DBLookupEdit* edit, QWidget* w) {
  auto* line = qobject_cast<QLineEdit*>(w);
  // This function runs at every apply; the property marks an edit that already has its arrow,
  // which would otherwise be added again each time.
  if (line != nullptr && !line->property("kalvoDropButton").toBool()) {
    line->setProperty("kalvoDropButton", true);
    QAction* drop = line->addAction(line->style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    QObject::connect(drop, &QAction::triggered, line, [edit] { Guard([&] { edit->UserDropDown(); }); });
  }
  // The list made earlier is remembered in a property of the edit's widget. Before the first
  // opening the property is unset and the cast gives null.
  auto* list = qobject_cast<QTableWidget*>(w->property("kalvoDropList").value<QObject*>());
  if (!edit->DroppedDown()) {
    if (list) list->hide();
    return;
  }
  // Climbs to the nearest ancestor named "client", or to the topmost widget when there is none. It
  // becomes the list's parent, so it owns the list, and the positions below are in its
  // coordinates.
  QWidget* client = w;
  while (client->parentWidget() && client->objectName() != "client") client = client->parentWidget();
  if (list == nullptr) {
    list = new QTableWidget(client);
    list->setObjectName("droplist");
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->horizontalHeader()->hide();
    list->verticalHeader()->hide();
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFrameShape(QFrame::Box);
    QObject::connect(list, &QTableWidget::cellClicked, list, [edit](int row, int) {
      Guard([&] { edit->UserClickListRow(row); });
    });
    w->setProperty("kalvoDropList", QVariant::fromValue<QObject*>(list));
  }
  const auto& rows = edit->ListRows();
  // The first row sets the column count for all of them, so no row may be shorter than the first:
  // the loop below indexes each one up to that count.
  const int columns = rows.empty() ? 0 : int(rows.front().size());
  list->setFont(w->font());
  list->setRowCount(int(rows.size()));
  list->setColumnCount(columns);
  for (int r = 0; r < int(rows.size()); ++r)
    for (int c = 0; c < columns; ++c) {
      auto* item = list->item(r, c);
      // Cells from an earlier opening are reused and only their text changes; a new item belongs
      // to the table once it is set.
      if (item == nullptr) list->setItem(r, c, item = new QTableWidgetItem());
      item->setText(Q(rows[std::size_t(r)][std::size_t(c)]));
    }
  list->resizeColumnsToContents();
  list->resizeRowsToContents();
  if (edit->ListIndex() >= 0) list->selectRow(edit->ListIndex());
  else list->clearSelection();
  // The frame counts on both sides: with a frame of 1 and columns of 80 and 60 the width is 142,
  // then widened to the edit's width if that is larger. Scroll bars are off, so the size must hold
  // every row and column.
  int width = 2 * list->frameWidth(), height = 2 * list->frameWidth();
  for (int c = 0; c < columns; ++c) width += list->columnWidth(c);
  for (int r = 0; r < int(rows.size()); ++r) height += list->rowHeight(r);
  width = std::max(width, w->width());
  // Starts right under the edit. For an edit at y 250, 20 high, in a client area 300 high, a list
  // of 100 would end at 370, so it moves to 270 - 20 - 100 = 150 and ends at the edit's top.
  QPoint at = w->mapTo(client, QPoint(0, w->height()));
  // Kept inside the client area: above the edit when there is no room below.
  if (at.y() + height > client->height()) at.setY(std::max(0, at.y() - w->height() - height));
  // A list 150 wide at x 300 in a client area of 400 moves left to 250; one wider than the client
  // area starts at 0.
  if (at.x() + width > client->width()) at.setX(std::max(0, client->width() - width));
  list->setGeometry(at.x(), at.y(), width, height);
  list->show();
  list->raise();
}

}  // namespace

// Null means the control has no special widget here and the caller must supply one.
// WireBoundWidget then expects the matching Qt class, such as a QLineEdit for a DBEdit or a
// QPlainTextEdit for a DBMemo.
QWidget* MakeBoundWidget(Control* c, QWidget* parent) {
  if (auto* lookup = dynamic_cast<DBLookupCombo*>(c)) return new LookupComboWidget(lookup, parent);
  if (auto* nav = dynamic_cast<DBNavigator*>(c)) return new NavigatorWidget(nav, parent);
  if (dynamic_cast<DBImage*>(c)) {
    auto* l = new QLabel(parent);
    l->setObjectName("dbimage");
    l->setFrameShape(QFrame::StyledPanel);
    return l;
  }
  return nullptr;
}

// Returns whether the control is of a kind handled here. The handlers hold plain pointers to the
// control, so each asks live() before using them; the widget is the context of each connection,
// which therefore ends with it.
bool WireBoundWidget(Control* c, QWidget* w, std::function<bool()> live, std::function<void()> refresh) {
  if (auto* edit = dynamic_cast<DBEdit*>(c)) {
    auto* e = qobject_cast<QLineEdit*>(w);
    // textEdited is not emitted for text set by code, so a refresh that rewrites the line does not
    // come back here as typing.
    QObject::connect(e, &QLineEdit::textEdited, e, [=](const QString& t) {
      Guard([&] {
        if (live() && !TakeEditText(edit, t)) refresh();
      });
    });
    return true;
  }
  if (auto* memo = dynamic_cast<DBMemo*>(c)) {
    auto* m = qobject_cast<QPlainTextEdit*>(w);
    // Unlike textEdited, textChanged also fires for text set by code, so writing to the memo runs
    // this handler too unless its signals are blocked or live() says no.
    QObject::connect(m, &QPlainTextEdit::textChanged, m, [=] {
      Guard([&] {
        if (live() && !memo->UserSetText(S(m->toPlainText()))) refresh();
      });
    });
    return true;
  }
  if (auto* check = dynamic_cast<DBCheckBox*>(c)) {
    auto* k = qobject_cast<QCheckBox*>(w);
    // Qt has already toggled the box when clicked arrives; the refresh afterwards makes it show
    // what the model decided.
    QObject::connect(k, &QCheckBox::clicked, k, [=] {
      Guard([&] {
        if (!live()) return;
        check->UserClick();
        refresh();
      });
    });
    return true;
  }
  if (auto* lookup = dynamic_cast<DBLookupCombo*>(c)) {
    auto* q = static_cast<LookupComboWidget*>(w);
    QObject::connect(q, &QComboBox::activated, q, [=](int i) {
      Guard([&] {
        if (!live()) return;
        if (i >= 0) lookup->UserChoose(S(q->itemText(i)));
        refresh();
      });
    });
    return true;
  }
  if (auto* combo = dynamic_cast<DBComboBox*>(c)) {
    auto* q = qobject_cast<QComboBox*>(w);
    // The index can be passed on as it is because ApplyBoundWidget fills the box from Items in the
    // same order. The shown text would not do: with MapList it is only a part of the item.
    QObject::connect(q, &QComboBox::activated, q, [=](int i) {
      Guard([&] {
        if (!live()) return;
        combo->UserSelect(i);
        refresh();
      });
    });
    // The list closed on screen without a choice (Escape, a click
    // elsewhere) is closed for the program too: one it still thought open
    // would open again at the next repaint and swallow the click that
    // closed it, the clerk's next press.
    q->view()->window()->installEventFilter(new PickerPopupWatch(q, [=](bool shown) {
      Guard([&] {
        if (live() && combo->DroppedDown() != shown) combo->DroppedDown = shown;
      });
    }));
    if (QLineEdit* line = q->lineEdit()) {
      QObject::connect(line, &QLineEdit::textEdited, q, [=](const QString& t) {
        Guard([&] {
          if (!live()) return;
          // The dataset must accept editing before the text is stored; if it refuses, the typed
          // text is replaced by the model's. OnChange comes last, so its handler sees the new text
          // already marked as modified.
          if (!combo->DataLink().Edit()) {
            refresh();
            return;
          }
          combo->Text = S(t);
          combo->DataLink().SetModified();
          if (combo->OnChange) combo->OnChange(combo);
        });
      });
    }
    return true;
  }
  if (auto* picker = dynamic_cast<DBDateTimePicker*>(c)) {
    auto* d = qobject_cast<QDateTimeEdit*>(w);
    QObject::connect(d, &QDateTimeEdit::dateTimeChanged, d, [=](const QDateTime& q) {
      Guard([&] {
        if (!live()) return;
        picker->UserSetDateTime(FromQt(q));
        refresh();  // a refused or clamped value shows the model's
      });
    });
    return true;
  }
  if (auto* nav = dynamic_cast<DBNavigator*>(c)) {
    auto* n = static_cast<NavigatorWidget*>(w);
    for (int b = 0; b < nbCount; ++b) {
      QObject::connect(n->buttons[std::size_t(b)], &QToolButton::clicked, n, [=] {
        Guard([&] {
          if (!live()) return;
          nav->UserPress(NavigateBtn(b));
          refresh();
        });
      });
    }
    return true;
  }
  return dynamic_cast<DBImage*>(c) != nullptr;  // shows only
}

// True means the widget's state was fully set here; false leaves it to the caller, as for a lookup
// edit, where only the drop-down list is brought up to date.
bool ApplyBoundWidget(Control* c, QWidget* w) {
  if (auto* lookupEdit = dynamic_cast<DBLookupEdit*>(c)) {
    SyncLookupList(lookupEdit, w);
    return false;  // the edit itself is the bridge's
  }
  if (auto* lookup = dynamic_cast<DBLookupCombo*>(c)) {
    auto* q = static_cast<LookupComboWidget*>(w);
    q->setEditable(false);
    // An open list is not refilled, since that would reset it under the user; only the chosen row
    // follows the model.
    if (q->view()->isVisible()) {
      q->setCurrentIndex(q->findText(Q(lookup->Text())));
      return true;
    }
    // Closed, the list holds the one text shown; it is filled on dropping down.
    if (q->count() != 1 || q->itemText(0) != Q(lookup->Text())) {
      q->clear();
      q->addItem(Q(lookup->Text()));
    }
    q->setCurrentIndex(0);
    return true;
  }
  if (auto* combo = dynamic_cast<DBComboBox*>(c)) {
    auto* q = qobject_cast<QComboBox*>(w);
    QStringList items;
    // With MapList an item holds the shown text, a tab and more: "Spain\tES" shows "Spain". An
    // item without a tab is shown whole.
    for (const std::string& item : combo->Items()) items << Q(combo->MapList ? item.substr(0, item.find('\t')) : item);
    ShowComboState(q, items, combo->Style() == ComboStyle::DropDown, combo->ItemIndex(), Q(combo->Text()),
                   combo->DroppedDown());
    return true;
  }
  if (auto* picker = dynamic_cast<DBDateTimePicker*>(c)) {
    auto* d = qobject_cast<QDateTimeEdit*>(w);
    const DateTime none{};
    const kdb::TField* f = picker->Field();
    const bool withTime = f != nullptr && f->DataType() == kdb::ftDateTime;
    DateBoxState state;
    state.format = picker->Kind() == DateTimeKind::Time ? "HH:mm:ss" : withTime ? "dd/MM/yyyy HH:mm" : "dd/MM/yyyy";
    state.popup = picker->Kind() == DateTimeKind::Date;
    SpeakScreenLanguage(*d);
    // Only what differs is set: the box echoes each key typed in it (see
    // ShowDateBoxState).
    if (picker->DateTime() == none) {
      // No value: the lowest date stands for it and shows as blank.
      const QDateTime blank(QDate(1900, 1, 1), QTime(0, 0));
      state.max = picker->MaxDate() != none ? ToQt(picker->MaxDate()) : QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59));
      // Qt shows the special text only while the value equals the minimum, so both are set to the
      // same date. The text is a space because an empty one would turn the feature off.
      state.min = blank;
      state.blank = " ";
      state.value = blank;
      ShowDateBoxState(*d, state);
      return true;
    }
    // Here state.blank stays empty, which removes the special text left by an earlier empty value;
    // otherwise a real date equal to the minimum would show as blank.
    if (picker->MinDate() != none) state.min = ToQt(picker->MinDate());
    if (picker->MaxDate() != none) state.max = ToQt(picker->MaxDate());
    state.value = ToQt(picker->DateTime());
    ShowDateBoxState(*d, state);
    return true;
  }
  if (auto* image = dynamic_cast<DBImage*>(c)) {
    auto* l = static_cast<QLabel*>(w);
    QPixmap pm;
    if (!image->PictureData().empty())
      pm.loadFromData(reinterpret_cast<const uchar*>(image->PictureData().data()), uint(image->PictureData().size()));
    // A 400x200 picture in a 100x100 label becomes 100x50 when proportional and 100x100 when not.
    // Missing or unreadable data leaves the pixmap null, which skips the scaling and clears the
    // label.
    if (!pm.isNull() && image->Stretch())
      pm = pm.scaled(w->size(), image->Proportional() ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio,
                     Qt::SmoothTransformation);
    l->setPixmap(pm);
    l->setAlignment(image->Center() ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    return true;
  }
  if (auto* nav = dynamic_cast<DBNavigator*>(c)) {
    (void)nav;
    // Runs at each apply, so the buttons follow the dataset's state and the widget's present size.
    static_cast<NavigatorWidget*>(w)->Layout();
    return true;
  }
  return false;
}

// Decided by type alone; a null control gives false.
bool TypesThroughModel(const Control* c) { return dynamic_cast<const DBLookupCombo*>(c) != nullptr; }

}  // namespace ui::qt
