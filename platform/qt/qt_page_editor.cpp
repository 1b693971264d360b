/*
 * Draws a report template as a page in a graphics scene and hands the left mouse button's actions
 * to the page editor. The editor holds the state: template, selection, scale and rubber band.
 * Apply rebuilds the scene from that state, while the mouse handlers only report positions and
 * draw nothing, so a change shows at the next Apply. Items added later lie over earlier ones,
 * which makes the order of the drawing calls the stacking order.
 */
#include "platform/qt/qt_page_editor.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QMouseEvent>
#include <algorithm>

#include "platform/qt/qt_common.h"
#include "platform/ui/application.h"
#include "platform/ui/page_editor.h"

namespace ui::qt {

namespace {

// What an item shows on the page while it is designed.
QString PageItemText(const rpt::Item& it) {
  // Data items show a placeholder, not data: a field Total reads "[Total]". Lines and shapes have
  // no text because DrawItem draws them from their rectangle.
  switch (it.Kind) {
    case rpt::ItemKind::Text: return Q(it.Caption);
    case rpt::ItemKind::Field: return "[" + Q(it.Field) + "]";
    case rpt::ItemKind::Calc: return "{" + Q(it.Name) + "}";
    case rpt::ItemKind::Sum: return QString::fromUtf8("\u03a3 ") + Q(it.Field);
    case rpt::ItemKind::Memo: return it.Lines.empty() ? Q(it.Name) : Q(it.Lines.front());
    case rpt::ItemKind::RichText: return Q(it.Name);
    case rpt::ItemKind::Image: return Q(it.Name);
    // The field wins over the caption: with field Code the text is "||||| [Code]", without a field
    // the caption follows the bars.
    case rpt::ItemKind::Barcode: return "||||| " + Q(it.Field.empty() ? it.Caption : "[" + it.Field + "]");
    case rpt::ItemKind::Line:
    case rpt::ItemKind::Shape: return {};
  }
  return {};
}

QRectF PageQRect(const PageRect& r) { return QRectF(r.X, r.Y, r.W, r.H); }

// The editor may be destroyed before this widget, so editor_ may be used only after life_ is found
// not expired. Apply and the mouse handlers each check it first.
class PageView : public QGraphicsView {
 public:
  PageView(PageEditor* editor, QWidget* parent)
      : QGraphicsView(parent), editor_(editor), life_(editor->Lifetime()) {
    setObjectName("pageeditor");
    setScene(new QGraphicsScene(this));
    setBackgroundBrush(QColor(0xA0, 0xA8, 0xB0));
    setRenderHint(QPainter::Antialiasing);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }

  void Apply() {
    if (life_.expired()) return;
    QGraphicsScene* s = scene();
    // This deletes the items of the last drawing, so no pointer to a scene item may be kept
    // between calls. With no template the view stays empty.
    s->clear();
    const rpt::Template* t = editor_->Template();
    if (!t) return;
    const double k = editor_->Scale;
    const PageRect page = editor_->PageBounds();
    s->setSceneRect(PageQRect(page).adjusted(-10, -10, 10, 10));
    // The shadow goes in before the page, which then covers all of it but a strip of 3 at the
    // right and bottom.
    s->addRect(PageQRect(page).translated(3, 3), Qt::NoPen, QColor(0x60, 0x60, 0x60));
    // A pen of width 0 is cosmetic in Qt: one pixel wide whatever the view's zoom.
    s->addRect(PageQRect(page), QPen(Qt::black, 0), Qt::white);
    // The grid, inside the margins.
    const QRectF inner(t->MarginLeft * k, t->MarginTop * k, (t->PageWidth - t->MarginLeft - t->MarginRight) * k,
                       page.H - (t->MarginTop + t->MarginBottom) * k);
    const QPen grid(QColor(0xE4, 0xE8, 0xEE), 0);
    // The lower limit of 0.5 keeps the step above zero for a grid of 0, or the loops below would
    // not end. With a grid of 5 and a scale of 4 the lines stand 40 apart.
    const double step = std::max(editor_->Grid, 0.5) * k * 2;  // every second grid step, to keep it light
    for (double x = inner.left(); x <= inner.right(); x += step) s->addLine(x, inner.top(), x, inner.bottom(), grid);
    for (double y = inner.top(); y <= inner.bottom(); y += step) s->addLine(inner.left(), y, inner.right(), y, grid);
    s->addRect(inner, QPen(QColor(0x9A, 0xB0, 0xD0), 0, Qt::DashLine));
    QFont small("DejaVu Sans");
    small.setPixelSize(9);
    for (int b = 0; b < int(t->Bands.size()); ++b) {
      const rpt::Band& band = t->Bands[std::size_t(b)];
      const QRectF br = PageQRect(editor_->BandRect(b));
      const bool chosen = editor_->SelectedBand() == b;
      // Both fills are translucent, so the grid still shows through the band.
      s->addRect(br, QPen(chosen ? QColor(0x30, 0x60, 0xC0) : QColor(0xB0, 0xB0, 0xB0), 0),
                 chosen ? QColor(0xD8, 0xE4, 0xFF, 0x70) : QColor(0xF0, 0xF0, 0xF0, 0x60));
      // The columns the band flows into, each edge dashed.
      for (const PageRect& col : editor_->ColumnRects(b))
        s->addRect(PageQRect(col), QPen(QColor(0x40, 0x90, 0x60), 0, Qt::DashDotLine));
      auto* name = s->addSimpleText(Q(editor_->BandLabel(b)), small);
      name->setBrush(QColor(0x80, 0x80, 0x90));
      // The label is measured first, then set against the band's bottom right corner.
      name->setPos(br.right() - name->boundingRect().width() - 2, br.bottom() - name->boundingRect().height());
      s->addLine(br.left(), br.bottom(), br.right(), br.bottom(), QPen(QColor(0x50, 0x70, 0xA0), 0));
      // Items follow their band's background so that they lie on top of it. The two indexes are
      // how the editor is asked for an item's rectangle and selection.
      for (int i = 0; i < int(band.Items.size()); ++i) DrawItem(s, band.Items[std::size_t(i)], b, i, k);
    }
    PageRect rubber;
    if (editor_->Rubber(rubber))
      s->addRect(PageQRect(rubber), QPen(QColor(0x30, 0x60, 0xC0), 0, Qt::DashLine), QColor(0x30, 0x60, 0xC0, 0x30));
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || life_.expired()) return QGraphicsView::mousePressEvent(e);
    // Mapping to the scene takes scrolling into account and gives the same coordinates the
    // editor's rectangles are drawn in.
    const QPointF p = mapToScene(e->position().toPoint());
    unsigned shift = ssNone;
    if (e->modifiers() & Qt::ShiftModifier) shift |= ssShift;
    if (e->modifiers() & Qt::ControlModifier) shift |= ssCtrl;
    Guard([&] { editor_->UserMouseDown(p.x(), p.y(), ShiftState(shift)); });
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // A move event carries no single button, so the held buttons are tested: only a drag with the
    // left one reaches the editor.
    if (!(e->buttons() & Qt::LeftButton) || life_.expired()) return QGraphicsView::mouseMoveEvent(e);
    const QPointF p = mapToScene(e->position().toPoint());
    Guard([&] { editor_->UserMouseMove(p.x(), p.y()); });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || life_.expired()) return QGraphicsView::mouseReleaseEvent(e);
    const QPointF p = mapToScene(e->position().toPoint());
    Guard([&] { editor_->UserMouseUp(p.x(), p.y()); });
  }

 private:
  void DrawItem(QGraphicsScene* s, const rpt::Item& it, int b, int i, double k) {
    const QRectF r = PageQRect(editor_->ItemRect(b, i));
    const bool chosen = editor_->IsSelected(b, i);
    // An item that will not be visible is still drawn while designing, in grey.
    const QColor ink = it.Visible ? QColor(Qt::black) : QColor(0xA0, 0xA0, 0xA0);
    switch (it.Kind) {
      case rpt::ItemKind::Line:
        // The line runs from the top left to the bottom right corner, so a rectangle of no height
        // gives a level line. The pen is at least 1 wide: 0.1 at a scale of 4 would be 0.4.
        s->addLine(r.left(), r.top(), r.right(), r.bottom(), QPen(ink, std::max(it.Pen * k, 1.0)));
        break;
      case rpt::ItemKind::Shape:
        if (it.Shape == rpt::ShapeKind::Ellipse) s->addEllipse(r, QPen(ink, std::max(it.Pen * k, 1.0)));
        else s->addRect(r, QPen(ink, std::max(it.Pen * k, 1.0)), it.Fill ? QBrush(QColor(0xD0, 0xD0, 0xD0)) : QBrush());
        break;
      default: {
        s->addRect(r, QPen(QColor(0xC8, 0xC8, 0xD8), 0, Qt::DotLine));
        QFont f(Q(it.TextFont.Family));
        // A 10 point font at a scale of 4 gives 14 pixels; small results are raised to 6, as Qt
        // needs a pixel size above zero.
        f.setPixelSize(std::max(6, int(it.TextFont.Size * 0.3528 * k)));  // points to millimetres to pixels
        f.setBold(it.TextFont.Bold);
        f.setItalic(it.TextFont.Italic);
        auto* text = s->addSimpleText(PageItemText(it), f);
        text->setBrush(it.Kind == rpt::ItemKind::Text ? ink : QColor(0x20, 0x40, 0x90));
        text->setPos(r.topLeft());
        // The text stays inside its item, as it prints.
        auto* clip = s->addRect(r, Qt::NoPen);
        // The flag clips only child items, so the text must become a child of this rectangle. The
        // rectangle item itself stays at the scene's origin, so the text's position means the same
        // after the change of parent.
        clip->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
        text->setParentItem(clip);
        text->setPos(r.topLeft());
      }
    }
    // The frame and handle come after the item's own drawing so that it does not hide them.
    if (chosen) {
      s->addRect(r, QPen(QColor(0x30, 0x60, 0xC0), 0, Qt::DashLine));
      s->addRect(PageQRect(editor_->HandleRect(b, i)), QPen(QColor(0x30, 0x60, 0xC0), 0), QColor(0x30, 0x60, 0xC0));
    }
  }

  PageEditor* editor_;
  std::weak_ptr<const int> life_;
};

}  // namespace

QWidget* MakePageEditorWidget(PageEditor* editor, QWidget* parent) { return new PageView(editor, parent); }

void ApplyPageEditor(PageEditor*, QWidget* widget) {
  // A null widget or one of another class is ignored.
  if (auto* v = dynamic_cast<PageView*>(widget)) v->Apply();
}

}  // namespace ui::qt
