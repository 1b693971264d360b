#include "platform/qt/qt_grid.h"
#include "platform/qt/qt_common.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/more_events.h"

namespace ui::qt {

namespace {


// System colours are the style's; the others are plain RGB.
QVariant ColorOf(Color c) {
  if (c == clHighlight) return QApplication::palette().color(QPalette::Highlight);  // selected rows
  if (c & kSystemColor) return {};
  return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF));
}

QString Css(Color c) {
  if (c & kSystemColor) return {};
  return QString("#%1").arg(c & 0xFFFFFF, 6, 16, QChar('0'));
}

// The grid's window as a Qt model: rows are the rows the grid shows.
class GridModel : public QAbstractTableModel {
 public:
  GridModel(DBGrid* grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid), life_(grid->Lifetime()) {}
  int rowCount(const QModelIndex& p) const override { return p.isValid() || Gone() ? 0 : grid_->RowCount(); }
  int columnCount(const QModelIndex& p) const override { return p.isValid() || Gone() ? 0 : grid_->ColumnCount(); }
  QVariant data(const QModelIndex& i, int role) const override {
    if (Gone() || !i.isValid() || i.row() >= grid_->RowCount() || i.column() >= grid_->ColumnCount()) return {};
    switch (role) {
      case Qt::DisplayRole:
        if (grid_->CellCheckState(i.row(), i.column()) >= 0) return {};  // a check box, no text
        return Q(grid_->CellText(i.row(), i.column()));
      case Qt::CheckStateRole: {
        const int check = grid_->CellCheckState(i.row(), i.column());
        if (check < 0) return {};
        return check ? Qt::Checked : Qt::Unchecked;
      }
      case Qt::BackgroundRole: return ColorOf(grid_->CellColorsAt(i.row(), i.column()).Background);
      case Qt::ForegroundRole: return ColorOf(grid_->CellColorsAt(i.row(), i.column()).Font);
      case Qt::FontRole: {
        const CellColors c = grid_->CellColorsAt(i.row(), i.column());
        if (!c.Bold && !c.Italic && !c.Underline) return {};
        QFont f;
        f.setBold(c.Bold);
        f.setItalic(c.Italic);
        f.setUnderline(c.Underline);
        return f;
      }
      default: return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (Gone() || o != Qt::Horizontal || role != Qt::DisplayRole || section >= grid_->ColumnCount()) return {};
    return Q(grid_->TitleText(section));
  }
  void Reload() {
    beginResetModel();
    endResetModel();
  }
  // The grid was destroyed before its widget (the window goes a moment later).
  bool Gone() const { return life_.expired(); }

 private:
  DBGrid* grid_;
  std::weak_ptr<const int> life_;
};

class GridWidget : public QFrame {
 public:
  GridWidget(DBGrid* grid, QWidget* parent) : QFrame(parent), grid_(grid) {
    setObjectName("dbgrid");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* top = new QHBoxLayout();
    top->setSpacing(0);
    view = new QTableView(this);
    model = new GridModel(grid, view);
    view->setModel(model);
    view->verticalHeader()->hide();
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);  // typing goes through the model
    bar = new QScrollBar(Qt::Vertical, this);
    top->addWidget(view);
    top->addWidget(bar);
    outer->addLayout(top);
    // The footer row: each total stands under its own column, as wide as
    // the column, and scrolls sideways with the grid.
    footer = new QWidget(this);
    footer->setObjectName("footer");
    footerCells = new QWidget(footer);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QObject::connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, footer,
                     [this](int) { PlaceFooter(); });
    outer->addWidget(footer);
    setFocusProxy(view);
    // The corner button, for a grid that has one: a narrow strip of row
    // markers makes room for it at the top left; its click is the grid's,
    // never Qt's select-all.
    if (HasIButton(*grid)) {
      view->verticalHeader()->show();
      view->verticalHeader()->setFixedWidth(16);
      view->setCornerButtonEnabled(true);
      if (auto* corner = view->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        QObject::disconnect(corner, &QAbstractButton::clicked, nullptr, nullptr);
        corner->setToolTip(Q(IButtonHint(*grid)));
        QObject::connect(corner, &QAbstractButton::clicked, view, [this] {
          if (!model->Gone()) Guard([&] { UserIButtonClick(*grid_); });
        });
      }
    }

    QObject::connect(view, &QTableView::clicked, view, [this](const QModelIndex& i) {
      if (model->Gone()) return;
      const bool ctrl = QApplication::keyboardModifiers() & Qt::ControlModifier;
      Guard([&] { grid_->UserClickCell(i.row(), i.column(), ctrl ? ssCtrl : ssNone); });
    });
    // A column the user widens or narrows keeps its width in the model.
    QObject::connect(view->horizontalHeader(), &QHeaderView::sectionResized, view,
                     [this](int section, int, int size) {
                       if (syncing || model->Gone() || section >= grid_->ColumnCount()) return;
                       grid_->Column(section).Width = size;
                       PlaceFooter();
                     });
    QObject::connect(bar, &QScrollBar::actionTriggered, bar, [this](int) {
      Guard([&] {
        if (syncing || model->Gone()) return;
        kdb::TDataSet* ds = grid_->DataSet();
        if (!ds || !ds->Active()) return;
        const int target = bar->sliderPosition() + 1;  // record numbers count from 1
        if (ds->RecNo() > 0 && target != ds->RecNo()) ds->MoveBy(target - ds->RecNo());
      });
    });
  }

  void Apply() {
    if (model->Gone()) return;
    syncing = true;
    model->Reload();
    const GridOptions o = grid_->Options;
    view->horizontalHeader()->setVisible((o & dgTitles) != 0);
    view->horizontalHeader()->setSectionResizeMode((o & dgColumnResize) ? QHeaderView::Interactive
                                                                       : QHeaderView::Fixed);
    view->setWordWrap((o & dgWordWrap) != 0);
    view->setHorizontalScrollBarPolicy(grid_->HorizontalScrollBar() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    view->setFrameShape(grid_->Border() ? QFrame::StyledPanel : QFrame::NoFrame);
    view->setSelectionBehavior((o & dgRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    // The cell being edited (always, with dgAlwaysShowEditor) looks like an
    // edit: the field's colours and the focus frame, no selection.
    view->setSelectionMode(grid_->EditorShown() ? QAbstractItemView::NoSelection
                                                : QAbstractItemView::SingleSelection);
    view->horizontalHeader()->setFixedHeight(grid_->DefaultRowHeight);
    view->verticalHeader()->setDefaultSectionSize(grid_->DefaultRowHeight);
    // Style sheets are set only when they change: setting one again, even
    // the same, polishes the widget and all it holds once more.
    const QString title = Css(grid_->TitleColor);
    const QString titleSheet = title.isEmpty() ? QString() : "QHeaderView::section { background: " + title + "; }";
    if (view->horizontalHeader()->styleSheet() != titleSheet) view->horizontalHeader()->setStyleSheet(titleSheet);
    // The background picture, tiled behind the rows.
    QString picture;
    if (!grid_->BackgroundPicture().empty()) {
      QString path = Q(grid_->BackgroundPicture());
      path.replace("\\", "/").replace("\"", "\\\"");
      picture = "QTableView { background-image: url(\"" + path + "\"); }";
    }
    if (view->styleSheet() != picture) view->setStyleSheet(picture);
    for (int c = 0; c < grid_->ColumnCount(); ++c) view->setColumnWidth(c, grid_->Column(c).Width);
    if (grid_->RowCount() > 0 && grid_->ColumnCount() > 0)
      view->setCurrentIndex(model->index(grid_->Row(), std::clamp(grid_->SelectedIndex(), 0, grid_->ColumnCount() - 1)));
    // The scroll bar spans the whole dataset; the view holds the window.
    kdb::TDataSet* ds = grid_->DataSet();
    const int count = ds && ds->Active() ? std::max(ds->RecordCount(), 0) : 0;
    bar->setRange(0, std::max(count - 1, 0));
    bar->setPageStep(std::max(grid_->VisibleRowCount(), 1));
    if (ds && ds->Active() && ds->RecNo() > 0) bar->setValue(ds->RecNo() - 1);
    // Footers, one cell per column.
    footer->setVisible((o & dgShowFooter) != 0);
    while (int(cells.size()) < grid_->ColumnCount()) {
      auto* l = new QLabel(footerCells);
      l->setFrameShape(QFrame::Panel);
      l->setFrameShadow(QFrame::Raised);
      cells.push_back(l);
    }
    const QString fc = Css(grid_->FooterColor);
    for (int c = 0; c < int(cells.size()); ++c) {
      QLabel* l = cells[std::size_t(c)];
      l->setVisible(c < grid_->ColumnCount());
      if (c >= grid_->ColumnCount()) continue;
      l->setText(Q(grid_->FooterText(c)));
      const QString footerSheet = fc.isEmpty() ? QString() : "QLabel { background: " + fc + "; }";
      if (l->styleSheet() != footerSheet) l->setStyleSheet(footerSheet);
    }
    footer->setFixedHeight(grid_->DefaultRowHeight);
    PlaceFooter();
    syncing = false;
  }

  // Each footer cell under its column, at the column's width, shifted as
  // far as the grid is scrolled sideways.
  void PlaceFooter() {
    if (model->Gone()) return;
    int x = view->frameWidth();
    for (int c = 0; c < int(cells.size()) && c < grid_->ColumnCount(); ++c) {
      const int w = view->isColumnHidden(c)                        ? 0
                    : view->horizontalHeader()->sectionSize(c) > 0 ? view->horizontalHeader()->sectionSize(c)
                                                                   : grid_->Column(c).Width;
      cells[std::size_t(c)]->setGeometry(x, 0, w, grid_->DefaultRowHeight);
      x += w;
    }
    footerCells->setGeometry(-view->horizontalScrollBar()->value(), 0, std::max(x, 1), grid_->DefaultRowHeight);
  }

  QTableView* view;

 private:
  template <class F>
  void Guard(F f) {
    try {
      f();
    } catch (const std::exception& e) {
      App().HandleException(e);
    }
  }

  DBGrid* grid_;
  GridModel* model;
  QScrollBar* bar;
  QWidget* footer;
  QWidget* footerCells;
  std::vector<QLabel*> cells;
  bool syncing = false;
};

}  // namespace

QWidget* MakeGridWidget(DBGrid* grid, QWidget* parent) { return new GridWidget(grid, parent); }

void ApplyGrid(DBGrid* grid, QWidget* widget) {
  (void)grid;
  if (auto* g = dynamic_cast<GridWidget*>(widget)) g->Apply();
}

QWidget* GridTableView(QWidget* widget) {
  auto* g = dynamic_cast<GridWidget*>(widget);
  return g ? g->view : nullptr;
}

}  // namespace ui::qt
